// Test resource: desktop
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.HexView.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
bool IsEmpty(const TRect& R)
{
  return R.Right <= R.Left || R.Bottom <= R.Top;
}

// A set whose "A" shows as nothing.
class TGapSet : public TVYRHexViewCharacterSet
{
  VYR_CLASS(TGapSet, TVYRHexViewCharacterSet)
protected:
  String CreateData(uint8_t AByte) override { return AByte == 'A' ? String() : TVYRHexViewCharacterSet::CreateData(AByte); }
};
VYR_IMPLEMENT_CLASS(TGapSet, TVYRHexViewCharacterSet)

// A stream of ASize bytes (byte i is i mod 251) that holds nothing in memory and counts what is
// read from it.
class TCountingStream : public TStream
{
  VYR_CLASS(TCountingStream, TStream)
public:
  explicit TCountingStream(int64_t ASize) : FSize(ASize) {}
  int64_t BytesRead = 0;
  int32_t Reads = 0;

  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(ACount, FSize - FPosition)));
    auto* p = static_cast<uint8_t*>(ABuffer);
    for (int32_t i = 0; i < n; ++i)
      p[i] = static_cast<uint8_t>((FPosition + i) % 251);
    FPosition += n;
    BytesRead += n;
    ++Reads;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    FPosition = AOrigin == soBeginning ? AOffset : AOrigin == soCurrent ? FPosition + AOffset : FSize + AOffset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }

private:
  int64_t FSize;
  int64_t FPosition = 0;
};
VYR_IMPLEMENT_CLASS(TCountingStream, TStream)

// A shown form with a 400 x 300 hex view.
struct THexViewForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRHexView* View;
  TMemoryStream* Stream = New<TMemoryStream>();

  THexViewForm()
  {
    Form->SetBounds(100, 100, 500, 400);
    View = New<TVYRHexView>(Form);
    View->SetBounds(10, 10, 400, 300);
    View->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~THexViewForm()
  {
    ReleaseCapture();
    Form->Free();
    Stream->Free();
  }
  THexViewForm(const THexViewForm&) = delete;
  THexViewForm& operator=(const THexViewForm&) = delete;

  TVYRHexViewSubClass* Engine() const { return View->SubClass(); }
  TVYRHexViewViewInfo* ViewInfo() const { return Engine()->HexViewInfo(); }
  void Load(const std::vector<uint8_t>& ABytes)
  {
    Stream->SetSize(0);
    if (!ABytes.empty())
      Stream->Write(ABytes.data(), static_cast<int32_t>(ABytes.size()));
    View->SetData(Stream);
  }
  void LoadCount(int32_t ACount)
  {
    std::vector<uint8_t> bytes(static_cast<size_t>(ACount));
    for (int32_t i = 0; i < ACount; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    Load(bytes);
  }
  // The key as the control hands it to its engine; answers what is left of it.
  uint16_t Key(uint16_t AKey, TShiftState AShift = TShiftState())
  {
    Engine()->KeyDown(AKey, AShift);
    return AKey;
  }
  // The centre of a byte's cell in a pane, client coordinates (the byte must show).
  TPoint CellCentre(int64_t APosition, bool ATextPane = false)
  {
    TVYRHexViewSelectionViewInfo* selection = ATextPane ? ViewInfo()->TextSelection() : ViewInfo()->HexSelection();
    const TRect cell = selection->CalculateCharBounds(APosition, false);
    const TRect area = ViewInfo()->GetRowsArea();
    return TPoint(area.Left + (cell.Left + cell.Right) / 2, area.Top + (cell.Top + cell.Bottom) / 2);
  }
  std::pair<int64_t, int64_t> Selection() const { return {View->SelStart(), View->SelLength()}; }
};

using TSel = std::pair<int64_t, int64_t>;
} // namespace

TEST(HexView, FormatHexPairsTheBytes)
{
  const struct
  {
    std::vector<uint8_t> Bytes;
    const wchar_t* Expected;
  } cases[] = {
      {{}, L""},
      {{0x0A}, L"0A"},
      {{0x0A, 0xFF, 0x00}, L"0A FF 00"},
      {{0xAB, 0xCD, 0xEF, 0x10}, L"AB CD EF 10"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(String(c.Expected), FormatHex(c.Bytes));
}

TEST(HexView, SeventeenBytesMakeTwoRows)
{
  THexViewForm f;
  f.LoadCount(17);
  TVYRHexViewViewInfo* info = f.ViewInfo();
  ASSERT_GT(info->RowHeight(), 0);
  EXPECT_EQ(info->HeaderHeight() + 2 * info->RowHeight(), info->ContentHeight());
  EXPECT_EQ(17, info->BufferCount());
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(400, 300));
  f.Engine()->Draw(dib->Canvas());
  EXPECT_EQ(String(L"00000010"), info->Row()->OffsetText()) << "the last row drawn is the second";

  // The hex pane's cells are 4 pixels apart at 96 DPI, the character pane's touch.
  EXPECT_EQ(4, info->Row()->HexPane()->Spacing());
  EXPECT_EQ(0, info->Row()->TextPane()->Spacing());
  // A click on a cell selects its byte; a click past the second row's only byte, in either
  // pane, selects that last byte. (Wide enough for the character pane to show.)
  f.Form->SetWidth(900);
  f.View->SetWidth(800);
  Application->ProcessMessages();
  const struct
  {
    int64_t Cell;
    bool TextPane;
    TSel Expected;
  } clicks[] = {{3, false, {3, 1}}, {20, false, {16, 1}}, {3, true, {3, 1}}, {31, true, {16, 1}}};
  for (const auto& c : clicks)
  {
    const TPoint p = f.CellCentre(c.Cell, c.TextPane);
    f.Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, p.X, p.Y);
    f.Engine()->MouseUp(mbLeft, TShiftState(), p.X, p.Y);
    EXPECT_EQ(c.Expected, f.Selection()) << "cell " << c.Cell << (c.TextPane ? " of the text pane" : "");
    EXPECT_EQ(c.Expected.first, f.Engine()->Cursor());
  }
}

TEST(HexView, CopiesFromEitherPane)
{
  THexViewForm f;
  f.Load({0x0A, 0xFF, 0x00});
  f.View->SelectAll();
  EXPECT_EQ(TSel(0, 3), f.Selection());
  EXPECT_EQ((TBytes{0x0A, 0xFF, 0x00}), f.View->GetSelectedBytes());
  f.View->CopyToClipboard();
  EXPECT_EQ(String(L"0A FF 00"), Clipboard()->AsText());

  // A click in the character pane focuses it: the bytes go as code units, the zero included.
  const TPoint p = f.CellCentre(1, true);
  f.Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, p.X, p.Y);
  f.Engine()->MouseUp(mbLeft, TShiftState(), p.X, p.Y);
  EXPECT_EQ(TVYRHexViewViewInfo::pText, f.ViewInfo()->FocusedPane());
  EXPECT_TRUE(f.ViewInfo()->TextSelection()->Active());
  EXPECT_FALSE(f.ViewInfo()->HexSelection()->Active());
  f.View->SelectAll();
  f.View->CopyToClipboard();
  Clipboard()->Open();
  {
    TLeaveGuard close([] { Clipboard()->Close(); });
    HANDLE h = Clipboard()->GetAsHandle(CF_UNICODETEXT);
    ASSERT_NE(nullptr, h);
    ASSERT_GE(GlobalSize(h), 3 * sizeof(wchar_t));
    const auto* text = static_cast<const wchar_t*>(GlobalLock(h));
    EXPECT_EQ(0x000A, text[0]);
    EXPECT_EQ(0x00FF, text[1]);
    EXPECT_EQ(0x0000, text[2]);
    GlobalUnlock(h);
  }

  // A conversion that fails copies nothing.
  f.View->SetSelection(1, 1);
  f.View->CopyToClipboard(TEncoding::UTF8());
  EXPECT_EQ(String(), Clipboard()->AsText());
  // Without stream the selection is no bytes.
  f.View->SetData(nullptr);
  EXPECT_TRUE(f.View->GetSelectedBytes().empty());
}

TEST(HexView, EmptyStreamAndNoStream)
{
  THexViewForm f;
  EXPECT_TRUE(IsEmpty(f.ViewInfo()->HexSelection()->CursorRect()))
      << "no cursor cell without a stream";
  f.Load({});
  EXPECT_EQ(TSel(0, 0), f.Selection());
  EXPECT_EQ(0, f.Engine()->Cursor());
  EXPECT_FALSE(IsEmpty(f.ViewInfo()->HexSelection()->CursorRect()))
      << "the cursor cell of position 0 shows";
  for (uint16_t key : {uint16_t(VK_RIGHT), uint16_t(VK_LEFT), uint16_t(VK_DOWN), uint16_t(VK_NEXT), uint16_t(VK_END)})
  {
    f.Key(key);
    f.Key(key, TShiftState{ssShift});
    f.Key(key, TShiftState{ssCtrl});
    EXPECT_EQ(TSel(0, 0), f.Selection()) << key;
    EXPECT_EQ(0, f.Engine()->Cursor()) << key;
  }
}

TEST(HexView, KeysMoveTheCursorAndTheSelection)
{
  THexViewForm f;
  f.LoadCount(40); // rows of 16, 16 and 8 bytes
  // Each case: a start selection (a single byte), the key, the selection after it.
  const struct
  {
    int64_t From;
    uint16_t Key;
    TShiftState Shift;
    TSel Expected;
  } cases[] = {
      {39, VK_RIGHT, {}, {39, 1}},             // the last byte: ignored
      {5, VK_LEFT, {}, {4, 1}},
      {0, VK_LEFT, {}, {0, 1}},                // before the first byte: ignored
      {35, VK_DOWN, {}, {35, 1}},              // the last row: lowered back by a row
      {30, VK_DOWN, {}, {30, 1}},              // 46 is past the end: lowered back
      {20, VK_DOWN, {}, {36, 1}},
      {20, VK_UP, {}, {4, 1}},
      {3, VK_UP, {}, {3, 1}},
      {20, VK_HOME, {}, {16, 1}},
      {20, VK_END, {}, {31, 1}},
      {20, VK_HOME, {ssCtrl}, {0, 1}},
      {3, VK_END, {ssCtrl}, {39, 1}},          // the size, clamped to the last byte
      {3, VK_NEXT, {}, {35, 1}},
  };
  for (const auto& c : cases)
  {
    f.View->SetSelection(c.From, 1);
    f.Engine()->SetCursor(c.From);
    f.Key(c.Key, c.Shift);
    EXPECT_EQ(c.Expected, f.Selection()) << "from " << c.From << " key " << c.Key;
    EXPECT_EQ(c.Expected.first, f.Engine()->Cursor()) << "from " << c.From << " key " << c.Key;
  }

  // Shift goes down while byte 5 alone is selected: two Shift+Right select 5 to 7. Shift itself
  // sets the anchor and is consumed like every key of the view's table.
  f.View->SetSelection(5, 1);
  EXPECT_EQ(0, f.Key(VK_SHIFT, TShiftState{ssShift}));
  f.Key(VK_RIGHT, TShiftState{ssShift});
  f.Key(VK_RIGHT, TShiftState{ssShift});
  EXPECT_EQ(TSel(5, 3), f.Selection());
  EXPECT_EQ(7, f.Engine()->Cursor());
  // Shift+Left back past the anchor selects towards the other side.
  for (int i = 0; i < 4; ++i)
    f.Key(VK_LEFT, TShiftState{ssShift});
  EXPECT_EQ(TSel(3, 3), f.Selection());
  EXPECT_EQ(3, f.Engine()->Cursor());

  // Ctrl+A selects all; A alone is consumed and changes nothing; other keys pass on.
  int32_t selects = 0;
  f.View->SetOnSelect([&](TObject*) { ++selects; });
  EXPECT_EQ(0, f.Key('A', TShiftState{ssCtrl}));
  EXPECT_EQ(TSel(0, 40), f.Selection());
  EXPECT_EQ(1, selects);
  EXPECT_EQ(0, f.Key('A'));
  EXPECT_EQ(TSel(0, 40), f.Selection());
  EXPECT_EQ(uint16_t('B'), f.Key('B'));
  EXPECT_EQ(1, selects);
  // Every key of the table is consumed, Shift itself included, whether it moves anything or not.
  for (uint16_t key : {uint16_t(VK_SHIFT), uint16_t(VK_LEFT), uint16_t(VK_RIGHT), uint16_t(VK_UP), uint16_t(VK_DOWN),
           uint16_t(VK_PRIOR), uint16_t(VK_NEXT), uint16_t(VK_HOME), uint16_t(VK_END), uint16_t('A')})
    for (const TShiftState& shift : {TShiftState(), TShiftState{ssShift}, TShiftState{ssCtrl}})
      EXPECT_EQ(0, f.Key(key, shift)) << "key " << key;
  EXPECT_EQ(LRESULT(DLGC_WANTARROWS), f.View->Perform(WM_GETDLGCODE, 0, 0));
}

// A cursor move that leaves the view scrolls the cursor's row into it within the same layout:
// the bar shows the new position, the layout is reported once, and the hit test names the byte
// that is now under a resting mouse.
TEST(HexView, CursorMovesScrollTheCursorIntoView)
{
  THexViewForm f;
  f.LoadCount(16 * 1000);
  TVYRHexViewViewInfo* info = f.ViewInfo();
  const int32_t rowHeight = info->RowHeight();
  ASSERT_GT(rowHeight, 0);
  int32_t calculated = 0;
  f.Engine()->OnCalculated = [&](TObject*) { ++calculated; };
  // The mouse rests over the third column of the third visible row.
  const TPoint at = f.CellCentre(2 * 16 + 2);
  const TPoint screen = f.View->ClientToScreen(at);
  SetCursorPos(screen.X, screen.Y);
  f.View->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(at.X, at.Y));
  ASSERT_TRUE(f.View->MouseInControl());

  const struct
  {
    uint16_t Key;
    TShiftState Shift;
    int32_t Times;
  } steps[] = {
      {VK_NEXT, {}, 3},
      {VK_DOWN, {}, 45}, // past the bottom row, a row at a time
      {VK_END, {ssCtrl}, 1},
      {VK_PRIOR, {}, 2},
      {VK_UP, {}, 45},
      {VK_HOME, {ssCtrl}, 1},
  };
  int32_t scrolls = 0;
  for (const auto& step : steps)
    for (int32_t i = 0; i < step.Times; ++i)
    {
      const int32_t before = info->ViewportY();
      calculated = 0;
      f.Key(step.Key, step.Shift);
      scrolls += info->ViewportY() != before ? 1 : 0;
      const TRect clip = info->GetRowsAreaClipRect();
      const TRect area = info->GetRowsArea();
      const TRect& cell = info->HexSelection()->CursorRect();
      EXPECT_GE(cell.Top + area.Top, clip.Top) << "key " << step.Key << " #" << i;
      EXPECT_LE(cell.Bottom + area.Top, clip.Bottom) << "key " << step.Key << " #" << i;
      EXPECT_EQ(info->ViewportY(), info->ScrollBarVert()->ScrollInfo().Position) << "key " << step.Key << " #" << i;
      EXPECT_EQ(1, calculated) << "key " << step.Key << " #" << i;
      // The byte under the mouse: its row from the top of the content, its column as before.
      const int64_t row = (at.Y - area.Top) / rowHeight;
      ASSERT_EQ(info->Row()->HexPane(), f.Engine()->HitTest()->HitObject()) << "key " << step.Key << " #" << i;
      const int64_t offset = reinterpret_cast<intptr_t>(f.Engine()->HitTest()->HitObjectData(L"DataOffset"));
      EXPECT_EQ(row * 16 + 2, offset) << "key " << step.Key << " #" << i;
    }
  EXPECT_GT(scrolls, 10);
  EXPECT_EQ(0, info->ViewportY());
}

TEST(HexView, EscapeDuringADragRestoresTheSelection)
{
  THexViewForm f;
  f.LoadCount(64);
  f.View->SetSelection(40, 2);
  const TPoint a = f.CellCentre(2), b = f.CellCentre(21);
  TVYRHexViewSubClass* engine = f.Engine();
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, a.X, a.Y);
  engine->MouseMove(TShiftState{ssLeft}, a.X + 10, a.Y);
  engine->MouseMove(TShiftState{ssLeft}, b.X, b.Y);
  ASSERT_TRUE(engine->DragAndDropController()->IsActive());
  EXPECT_EQ(TSel(2, 20), f.Selection()) << "the drag selects from its anchor";
  f.Key(VK_ESCAPE);
  EXPECT_FALSE(engine->DragAndDropController()->IsActive());
  EXPECT_EQ(TSel(40, 2), f.Selection());
  engine->MouseUp(mbLeft, TShiftState(), b.X, b.Y);

  // A drag that ends keeps its selection.
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, b.X, b.Y);
  engine->MouseMove(TShiftState{ssLeft}, b.X + 10, b.Y);
  engine->MouseMove(TShiftState{ssLeft}, a.X, a.Y);
  engine->MouseUp(mbLeft, TShiftState(), a.X, a.Y);
  EXPECT_EQ(TSel(2, 20), f.Selection());
}

// A view narrower than its rows, scrolled fully right: the rows answer clicks and drags where
// they show, up to the view's right edge, and not under the header.
TEST(HexView, HitsAndDragsAnswerWhereTheRowsShow)
{
  THexViewForm f;
  f.LoadCount(16 * 100);
  TVYRHexViewViewInfo* info = f.ViewInfo();
  TVYRHexViewSubClass* engine = f.Engine();
  ASSERT_GT(info->ContentSize().cx, info->ClientBounds().Width()) << "narrower than a row";
  info->SetViewportX(info->ContentSize().cx);
  Application->ProcessMessages();
  ASSERT_GT(info->ViewportX(), 0);
  const TRect clip = info->GetRowsAreaClipRect();
  auto click = [&](const TPoint& P) {
    engine->MouseDown(mbLeft, TShiftState{ssLeft}, P.X, P.Y);
    engine->MouseUp(mbLeft, TShiftState(), P.X, P.Y);
  };

  // The last character cell of a row, at the right edge.
  const TPoint last = f.CellCentre(15, true);
  ASSERT_LT(last.X, clip.Right);
  click(last);
  EXPECT_EQ(TSel(15, 1), f.Selection()) << "the last visible cell";

  // Scrolled down by half a row, the first row stands partly under the header: the header's
  // lower edge selects nothing, the row's visible part selects its byte.
  info->SetViewportY(info->RowHeight() / 2);
  Application->ProcessMessages();
  ASSERT_LT(info->GetRowsArea().Top, clip.Top);
  f.View->SetSelection(40, 1);
  click(TPoint(last.X, clip.Top - 1));
  EXPECT_EQ(TSel(40, 1), f.Selection()) << "under the header";
  click(TPoint(last.X, clip.Top + 1));
  EXPECT_EQ(TSel(15, 1), f.Selection()) << "the row's visible part";

  // A drag from the last cell of the third row to the left of the view reaches the first cell
  // that shows there (of the hex pane), not the offset column scrolled out of sight.
  const TPoint from = f.CellCentre(47, true);
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, from.X, from.Y);
  engine->MouseMove(TShiftState{ssLeft}, from.X - 10, from.Y);
  engine->MouseMove(TShiftState{ssLeft}, clip.Left - 50, from.Y);
  engine->MouseUp(mbLeft, TShiftState(), clip.Left - 50, from.Y);
  EXPECT_GT(f.View->SelStart(), 32);
  EXPECT_LT(f.View->SelStart(), 47);
  EXPECT_EQ(48, f.View->SelStart() + f.View->SelLength());
}

TEST(HexView, TheSameStreamKeepsTheSelection)
{
  THexViewForm f;
  f.LoadCount(64);
  f.View->SetSelection(10, 5);
  f.View->SetData(f.Stream);
  EXPECT_EQ(TSel(10, 5), f.Selection());
  TFreeGuard<TMemoryStream> other(New<TMemoryStream>());
  const uint8_t bytes[20] = {};
  other->Write(bytes, 20);
  f.View->SetData(other.Get());
  EXPECT_EQ(TSel(0, 1), f.Selection());
  EXPECT_EQ(0, f.Engine()->Cursor());
  f.View->SetData(nullptr);
}

TEST(HexView, AByteOfNoWidthShowsADot)
{
  TFreeGuard<TFont> font(New<TFont>());
  TFreeGuard<TVYRHexViewCharacterSet> set(New<TGapSet>());
  set->SetFont(font.Get());
  EXPECT_EQ(String(L"."), set->GetView('A')->ViewText());
  EXPECT_EQ(String(L"B"), set->GetView('B')->ViewText());
  EXPECT_EQ(String(L"."), set->GetView(7)->ViewText());
  EXPECT_EQ(String(L"\u00E9"), set->GetView(0xE9)->ViewText()) << "Latin-1 widening";
  EXPECT_GT(set->CellSize().cx, 0);
  TFreeGuard<TVYRHexViewCharacterSet> hex(New<TVYRHexViewHexCharacterSet>());
  hex->SetFont(font.Get());
  EXPECT_EQ(String(L"0F"), hex->GetView(0x0F)->ViewText());
  EXPECT_GE(hex->CellSize().cx, set->CellSize().cx);
}

// A row's text paints its characters only, whatever fill came before it (the cursor cell's
// leaves the context opaque): an opaque run paints its whole extent, and the run of the hex
// pane's second colour then wiped out the bytes of the first.
TEST(HexView, RowsLeaveTheBackgroundBetweenCharacters)
{
  THexViewForm f;
  f.LoadCount(64);
  TVYRHexViewViewInfo* info = f.ViewInfo();
  TVYRHexViewChararterSetViewViewInfo* hexPane = info->Row()->HexPane();
  ASSERT_NE(hexPane->ColorFirst(), hexPane->ColorSecond()) << "the colours take turns";
  ASSERT_GT(hexPane->Spacing(), 1);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetSize(400, 300);
  const HDC dc = bitmap->Canvas()->Handle();
  vyFillRect(bitmap->Canvas(), TRect(0, 0, 400, 300), clWhite);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 0, 0));
  f.Engine()->Draw(bitmap->Canvas());
  // Row 2 holds neither the cursor nor a selection: between its hex cells and in the gap
  // between the panes the background shows.
  const TRect area = info->GetRowsArea();
  const int32_t y = area.Top + 2 * info->RowHeight() + info->RowHeight() / 2;
  for (int32_t column = 1; column < 16; ++column)
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, area.Left + hexPane->CellBounds(column).Left, y)) << "column " << column;
  const int32_t gap = area.Left + (hexPane->Bounds().Right + info->Row()->TextPane()->Bounds().Left) / 2;
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, gap, y));
}

TEST(HexView, MarginAndGapFollowTheDpi)
{
  THexViewForm f;
  f.LoadCount(32);
  const struct
  {
    int32_t Dpi, Margin, Gap, Spacing;
  } cases[] = {{96, 6, 16, 4}, {192, 12, 32, 8}};
  for (const auto& c : cases)
  {
    f.View->ScaleForPPI(c.Dpi);
    ASSERT_EQ(c.Dpi, f.Engine()->CurrentDpi());
    TVYRHexViewViewInfo* info = f.ViewInfo();
    EXPECT_EQ(c.Margin, info->GetClientArea().Left - info->Bounds().Left) << c.Dpi;
    EXPECT_EQ(c.Margin, info->GetClientArea().Top - info->Bounds().Top) << c.Dpi;
    EXPECT_EQ(c.Gap, info->Row()->Gap()) << c.Dpi;
    EXPECT_EQ(c.Gap, info->Row()->HexPane()->Bounds().Left - info->Row()->OffsetRect().Right) << c.Dpi;
    EXPECT_EQ(c.Spacing, info->Row()->HexPane()->Spacing()) << c.Dpi;
  }
}

TEST(HexView, ScrollingReadsOnlyTheRowsThatShow)
{
  THexViewForm f;
  TFreeGuard<TCountingStream> stream(New<TCountingStream>(1000000));
  f.View->SetData(stream.Get());
  TVYRHexViewViewInfo* info = f.ViewInfo();
  const int32_t rowHeight = info->RowHeight();
  ASSERT_GT(rowHeight, 0);
  const int32_t capacity = (info->Bounds().Height() / rowHeight + 2) * 16;
  EXPECT_EQ(capacity, info->Buffer()->Size());

  // Half a row keeps the buffer and moves the rows up by that half; the header stays.
  const TRect rowsBefore = info->GetRowsArea();
  stream->BytesRead = 0;
  info->SetViewportY(rowHeight / 2);
  EXPECT_EQ(0, info->BufferPosition());
  EXPECT_EQ(0, stream->BytesRead);
  EXPECT_EQ(rowsBefore.Top - rowHeight / 2, info->GetRowsArea().Top);
  EXPECT_EQ(info->GetClientArea().Top + info->HeaderHeight(), info->GetRowsAreaClipRect().Top);

  // A page move reads one buffer's worth at most.
  for (int i = 0; i < 4; ++i)
  {
    stream->BytesRead = 0;
    f.Key(VK_NEXT);
    EXPECT_EQ(0, info->BufferPosition() % 16);
    EXPECT_LE(stream->BytesRead, capacity);
  }
  EXPECT_GT(info->BufferPosition(), 0);
  // A selection that starts above the buffered window is drawn from its first byte.
  f.View->SetSelection(0, info->BufferPosition() + 20);
  const TRect first = info->HexSelection()->SelectionRect(0);
  EXPECT_EQ(info->HexSelection()->CalculateCharBounds(info->BufferPosition(), false).Top, first.Top);
  f.View->SetData(nullptr);
}

TEST(HexView, StreamsBeyondTheScrollRangeStayUsable)
{
  THexViewForm f;
  const int64_t size = int64_t(6) << 30; // 6 GiB that are never held
  TFreeGuard<TCountingStream> stream(New<TCountingStream>(size));
  f.View->SetData(stream.Get());
  TVYRHexViewViewInfo* info = f.ViewInfo();
  const int64_t rows = size / 16;
  EXPECT_EQ(info->HeaderHeight() + rows * info->RowHeight(), info->ContentHeight()) << "counted in 64 bits";
  EXPECT_GT(info->ContentSize().cy, info->GetClientArea().Height());
  TVYRCompoundControlScrollContainerViewInfo::TVYRScrollInfo scroll;
  ASSERT_TRUE(info->GetScrollInfo(sbVertical, scroll));
  EXPECT_GT(scroll.Max, 0);
  EXPECT_GT(scroll.Range(), scroll.Page);

  // To the bottom and a page further: the range never wraps back to the top.
  info->ScrollVertically(scBottom);
  const int32_t bottom = info->ViewportY();
  EXPECT_GT(bottom, 0);
  info->ScrollVertically(scPageDown);
  info->ScrollVertically(scLineDown);
  EXPECT_EQ(bottom, info->ViewportY());
  EXPECT_EQ(int64_t(bottom / info->RowHeight()) * 16, info->BufferPosition());
  EXPECT_GT(info->BufferCount(), 0);

  // The last byte is reachable by keys; a cursor far from the window does not overflow.
  f.Key(VK_END, TShiftState{ssCtrl});
  EXPECT_EQ(TSel(size - 1, 1), f.Selection());
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(400, 300));
  f.Engine()->Draw(dib->Canvas());

  // Copying all of it fails clearly and leaves the clipboard alone.
  Clipboard()->SetAsText(L"kept");
  f.View->SelectAll();
  stream->BytesRead = 0;
  const String message = L"The selection of " + std::to_wstring(size) + L" bytes is too large to copy (at most " +
      std::to_wstring(HexViewMaxCopySize) + L" bytes)";
  ExpectRaises<EOutOfMemory>([&] { f.View->CopyToClipboard(); }, message);
  ExpectRaises<EOutOfMemory>([&] { f.View->GetSelectedBytes(); }, message);
  EXPECT_EQ(0, stream->BytesRead);
  EXPECT_EQ(String(L"kept"), Clipboard()->AsText());
  f.View->SetData(nullptr);
}

TEST(HexView, AHundredMegabytesStillCopy)
{
  THexViewForm f;
  const int64_t size = int64_t(100) * 1000 * 1000;
  TFreeGuard<TCountingStream> stream(New<TCountingStream>(size));
  f.View->SetData(stream.Get());
  f.View->SelectAll();
  const TBytes bytes = f.View->GetSelectedBytes();
  ASSERT_EQ(size_t(size), bytes.size());
  EXPECT_EQ(uint8_t((size - 1) % 251), bytes.back());
  f.View->SetData(nullptr);
}
