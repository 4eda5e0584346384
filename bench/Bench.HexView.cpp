// The hex view over a 100 MB memory stream in an 800 x 600 control: 1,000 Page Downs, each
// painted into a DIB, near the start and near the end of the stream (the time per page must not
// grow with the position), against drawing the same pages' text with one ExtTextOutW per row on
// the same DIB (the floor: the bytes formatted by hand into offset, hex and character columns).
// Then GetSelectedBytes of all 100 MB against one memcpy of them into a new block.
#include "BenchCommon.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.HexView.h"
#include "Vcl.Forms.h"

#include <cstdlib>

namespace
{
constexpr int64_t StreamSize = int64_t(100) * 1000 * 1000;
constexpr int32_t Pages = 1000;
constexpr int32_t ViewWidth = 800, ViewHeight = 600;

// Page Downs from APosition, each followed by a paint of the whole control into the DIB.
double PageDowns(TVYRHexView* AView, TVYRDib* ADib, int64_t APosition)
{
  TVYRHexViewSubClass* engine = AView->SubClass();
  AView->SetSelection(APosition, 1);
  engine->SetCursor(APosition);
  engine->Draw(ADib->Canvas());
  return TimeMs([&] {
    for (int32_t i = 0; i < Pages; ++i)
    {
      uint16_t key = VK_NEXT;
      engine->KeyDown(key, TShiftState());
      engine->Draw(ADib->Canvas());
    }
  }, 1);
}

// The floor: the rows of the same pages formatted and drawn with one call each.
double PlainRows(TVYRHexView* AView, TVYRDib* ADib, const uint8_t* AData, int64_t APosition)
{
  TVYRHexViewViewInfo* info = AView->SubClass()->HexViewInfo();
  const int32_t rows = info->GetVisibleRowCount() + 1;
  const int32_t rowHeight = info->RowHeight();
  const int64_t page = int64_t(16) * info->GetVisibleRowCount();
  TCanvas* canvas = ADib->Canvas();
  canvas->Font()->Assign(AView->Font());
  canvas->Brush()->SetStyle(bsClear);
  const HDC dc = canvas->Handle();
  static const wchar_t digits[] = L"0123456789ABCDEF";
  wchar_t line[128];
  return TimeMs([&] {
    int64_t top = APosition - APosition % 16;
    for (int32_t p = 0; p < Pages; ++p)
    {
      top += page;
      for (int32_t r = 0; r < rows; ++r)
      {
        const int64_t offset = top + int64_t(r) * 16;
        if (offset >= StreamSize)
          break;
        int32_t n = 0;
        for (int32_t shift = 28; shift >= 0; shift -= 4)
          line[n++] = digits[(offset >> shift) & 15];
        line[n++] = L' ';
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(16, StreamSize - offset));
        for (int32_t i = 0; i < count; ++i)
        {
          const uint8_t b = AData[offset + i];
          line[n++] = L' ';
          line[n++] = digits[b >> 4];
          line[n++] = digits[b & 15];
        }
        line[n++] = L' ';
        for (int32_t i = 0; i < count; ++i)
        {
          const uint8_t b = AData[offset + i];
          line[n++] = b >= 32 ? wchar_t(b) : L'.';
        }
        ExtTextOutW(dc, 6, 40 + r * rowHeight, 0, nullptr, line, static_cast<UINT>(n), nullptr);
      }
    }
  }, 1);
}
} // namespace

BENCH(HexView)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, ViewWidth + 40, ViewHeight + 60);
  TVYRHexView* view = New<TVYRHexView>(form);
  view->SetBounds(0, 0, ViewWidth, ViewHeight);
  view->SetParent(form);
  // Not shown: each page is painted into the DIB only, not also to the screen.
  view->HandleNeeded();

  TMemoryStream* stream = New<TMemoryStream>();
  stream->SetSize(StreamSize);
  auto* data = static_cast<uint8_t*>(stream->Memory());
  for (int64_t i = 0; i < StreamSize; ++i)
    data[i] = static_cast<uint8_t>((i * 7 + (i >> 8)) & 0xFF);
  view->SetData(stream);
  TVYRDib* dib = New<TVYRDib>(ViewWidth, ViewHeight);

  const int64_t page = int64_t(16) * view->SubClass()->HexViewInfo()->GetVisibleRowCount();
  const int64_t nearEnd = StreamSize - page * (Pages + 2);
  const double start = PageDowns(view, dib, 0);
  const double end = PageDowns(view, dib, nearEnd);
  const double floorStart = PlainRows(view, dib, data, 0);
  const double floorEnd = PlainRows(view, dib, data, nearEnd);
  std::printf("hex view: %.3f ms per page near the start, %.3f near the end (%lld bytes per page)\n", start / Pages,
      end / Pages, static_cast<long long>(page));
  Report("HexView 1,000 pages near the end / near the start", end, start);
  Report("HexView 1,000 pages / ExtTextOutW per row (start)", start, floorStart);
  Report("HexView 1,000 pages / ExtTextOutW per row (end)", end, floorEnd);

  // All 100 MB at once, against one copy into a new block.
  view->SelectAll();
  size_t copied = 0;
  const double selected = TimeMs([&] {
    const TBytes bytes = view->GetSelectedBytes();
    copied += bytes.size();
  });
  const double copy = TimeMs([&] {
    void* block = std::malloc(static_cast<size_t>(StreamSize));
    std::memcpy(block, data, static_cast<size_t>(StreamSize));
    KeepAlive(block);
    std::free(block);
  });
  Report("HexView GetSelectedBytes 100 MB / memcpy", selected, copy);
  KeepAlive(copied);

  view->SetData(nullptr);
  dib->Free();
  stream->Free();
  form->Free();
}
