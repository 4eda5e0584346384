// Scroll-bar painting: 200 styled scroll bars (textures blended into each bar's buffer) against
// 200 system "SCROLLBAR" windows of the same sizes and ranges, each set in a panel of its own on
// one shown form, repainted 100 times with all children at once (RedrawWindow with
// RDW_ALLCHILDREN and RDW_UPDATENOW).
#include "BenchCommon.h"
#include "BenchPaint.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "Vcl.Forms.h"

namespace
{
constexpr int32_t Bars = 200, Repaints = 100;

// The size and place of bar AIndex: 100 horizontal bars (200 x 15) in four columns, then 100
// vertical ones (15 x 100) in four rows below them.
TRect BarBounds(int32_t AIndex)
{
  if (AIndex < Bars / 2)
  {
    const int32_t column = AIndex % 4, row = AIndex / 4;
    return TRect(8 + column * 205, 8 + row * 17, 8 + column * 205 + 200, 8 + row * 17 + 15);
  }
  const int32_t column = (AIndex - Bars / 2) % 25, row = (AIndex - Bars / 2) / 25;
  return TRect(8 + column * 20, 440 + row * 105, 8 + column * 20 + 15, 440 + row * 105 + 100);
}
} // namespace

BENCH(ScrollBarPaint)
{
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(0, 0, 1700, 900);
  TCustomControl* styled = NewPanel(form, 0, 830, 860);
  TCustomControl* system = NewPanel(form, 840, 830, 860);
  form->Show();
  for (int32_t i = 0; i < Bars; ++i)
  {
    const TRect r = BarBounds(i);
    const bool vertical = i >= Bars / 2;
    const int32_t position = (i * 7) % 90;
    TVYRScrollBar* bar = New<TVYRScrollBar>(styled);
    bar->SetKind(vertical ? sbVertical : sbHorizontal);
    bar->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    bar->SetScrollParams(0, 99, position, 10);
    bar->SetParent(styled);

    HWND window = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | (vertical ? SBS_VERT : SBS_HORZ),
        r.Left, r.Top, r.Width(), r.Height(), system->Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 99, 10, position, 0};
    SetScrollInfo(window, SB_CTL, &info, FALSE);
  }
  Application->ProcessMessages();
  // One timing of the 100 rounds each: under Wine a round of the system's bars alone takes
  // seconds, so best-of-three would make this one benchmark run for many minutes.
  const double lib = TimeMs([&] { RepaintAll(styled->Handle(), Repaints); }, 1);
  const double ref = TimeMs([&] { RepaintAll(system->Handle(), Repaints); }, 1);
  Report("200 TVYRScrollBar x 100 repaints / system SCROLLBAR", lib, ref);
  form->Free();
}
