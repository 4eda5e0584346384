// Test resource: desktop
#include "TestUtils.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.UI.Controls.ColorPicker.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// A shown picker on a form, at 96 DPI; the mouse and the keys come as posted messages.
struct TPickerForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRColorPicker* Picker;
  explicit TPickerForm(bool AAllowEditAlpha = true)
  {
    Form->SetBounds(40, 40, 700, 560);
    Picker = New<TVYRColorPicker>(Form);
    Picker->Options()->SetAllowEditAlpha(AAllowEditAlpha);
    Picker->SetParent(Form);
    Picker->SetBounds(10, 10, Picker->Width(), Picker->Height());
    Form->Show();
    SetForegroundWindow(Form->Handle());
    // Not an editor: a focused editor is not rewritten from the colour.
    Picker->SetFocus();
    Application->ProcessMessages();
  }
  ~TPickerForm() { Form->Free(); }
  TPickerForm(const TPickerForm&) = delete;
  TPickerForm& operator=(const TPickerForm&) = delete;

  TVYRColorPickerSubClass* SubClass() const { return Picker->SubClass(); }
  TVYRColorPickerViewInfo* View() const { return SubClass()->PickerViewInfo(); }
  TVYRColorPickerColorInfo* Info() const { return SubClass()->ColorInfo(); }
  int32_t Spin(TVYRColorPickerColorComponent AComponent) const
  {
    return View()->SpinEditCells(AComponent)->SpinEdit()->Value().AsInteger();
  }
  String Hex() const { return View()->HexCodeCell()->HexEdit()->Text(); }

  void Post(UINT AMessage, WPARAM AKeys, const TPoint& P)
  {
    PostMessageW(Picker->Handle(), AMessage, AKeys, MAKELPARAM(P.X, P.Y));
    Application->ProcessMessages();
  }
  void Press(const TPoint& P)
  {
    Post(WM_MOUSEMOVE, 0, P);
    Post(WM_LBUTTONDOWN, MK_LBUTTON, P);
  }
  void Release(const TPoint& P) { Post(WM_LBUTTONUP, 0, P); }
  void Click(const TPoint& P)
  {
    Press(P);
    Release(P);
  }
  // A press at AFrom, a move past the drag threshold and on to ATo; the button stays down.
  void DragTo(const TPoint& AFrom, const TPoint& ATo)
  {
    Press(AFrom);
    Post(WM_MOUSEMOVE, MK_LBUTTON, TPoint(AFrom.X, AFrom.Y + (ATo.Y >= AFrom.Y ? 12 : -12)));
    Post(WM_MOUSEMOVE, MK_LBUTTON, ATo);
  }
  // Types into the editor as a user would, into the focused editor: a window of another program
  // may have taken the focus since (the suite runs beside other tests), so it is given back first.
  void Type(TVYRCustomEdit* AEdit, const String& AText)
  {
    if (GetFocus() != AEdit->InnerEditor()->Handle())
    {
      SetForegroundWindow(Form->Handle());
      AEdit->SetFocus();
      Application->ProcessMessages();
    }
    HWND inner = AEdit->InnerEditor()->Handle();
    for (Char c : AText)
      PostMessageW(inner, WM_CHAR, c, 1);
    Application->ProcessMessages();
  }
};

TRect ContentOf(TVYRColorPickerVisualColorModifierCell* ACell)
{
  return ACell->GetContentRect();
}

// A lightness slider whose arrow stands 3 pixels further left.
class TMovedArrowCell : public TVYRColorPickerLightnessSliderCell
{
  VYR_CLASS(TMovedArrowCell, TVYRColorPickerLightnessSliderCell)
public:
  using TVYRColorPickerLightnessSliderCell::TVYRColorPickerLightnessSliderCell;
  TRect GetCursorRect() override
  {
    TRect r = TVYRColorPickerLightnessSliderCell::GetCursorRect();
    return TRect(r.Left - 3, r.Top, r.Right - 3, r.Bottom);
  }
};
VYR_IMPLEMENT_CLASS(TMovedArrowCell, TVYRColorPickerLightnessSliderCell)

// A cell drawn alone on a surface of the picker's size, filled with fuchsia first.
TVYRDib* DrawnCell(TVYRCompoundControlCustomViewInfo* ACell, TVYRColorPicker* APicker)
{
  TVYRDib* dib = New<TVYRDib>(APicker->Width(), APicker->Height());
  dib->Canvas()->Brush()->SetColor(clFuchsia);
  dib->Canvas()->FillRect(TRect(0, 0, dib->Width(), dib->Height()));
  ACell->Draw(dib->Canvas());
  GdiFlush();
  return dib;
}

// The shared painter of a test: it writes down the two colours of every gradient it fills.
class TRecordingPainter : public TVYRGdiplusPaintCanvas
{
  VYR_CLASS(TRecordingPainter, TVYRGdiplusPaintCanvas)
public:
  std::vector<std::pair<TAlphaColor, TAlphaColor>> Gradients;
  void FillRectangleByGradient(const TRect& R, TAlphaColor A, TAlphaColor B, bool AVertical) override
  {
    Gradients.emplace_back(A, B);
    TVYRGdiplusPaintCanvas::FillRectangleByGradient(R, A, B, AVertical);
  }
};
VYR_IMPLEMENT_CLASS(TRecordingPainter, TVYRGdiplusPaintCanvas)

bool SameRGB(const TVYRPixel32& P, TColor AColor)
{
  const TColor rgb = ColorToRGB(AColor);
  return P.R == GetRValue(rgb) && P.G == GetGValue(rgb) && P.B == GetBValue(rgb);
}
} // namespace

TEST(ColorPickerState, ColoursShowInEveryEditor)
{
  TPickerForm f;
  f.Picker->SetColor(0x80FF0000);
  EXPECT_EQ(0x80FF0000u, f.Picker->Color());
  struct
  {
    TVYRColorPickerColorComponent Component;
    int32_t Value;
  } const expected[] = {{cpccA, 128}, {cpccR, 255}, {cpccG, 0}, {cpccB, 0}, {cpccH, 0}, {cpccS, 255}, {cpccL, 128}};
  for (const auto& e : expected)
    EXPECT_EQ(e.Value, f.Spin(e.Component)) << f.View()->SpinEditCells(e.Component)->GetCaption();
  EXPECT_EQ("80FF0000", U8(f.Hex()));

  // None: black at alpha 0, and 0 whether alpha may be edited or not.
  f.Picker->SetColor(0);
  EXPECT_EQ(0.0f, f.Info()->H());
  EXPECT_EQ(0.0f, f.Info()->S());
  EXPECT_EQ(0.0f, f.Info()->L());
  EXPECT_EQ(0, f.Info()->Alpha());
  EXPECT_EQ(0u, f.Picker->Color());
  EXPECT_EQ("00000000", U8(f.Hex()));
  f.Picker->Options()->SetAllowEditAlpha(false);
  EXPECT_EQ(0u, f.Picker->Color());
  EXPECT_EQ("000000", U8(f.Hex()));
}

TEST(ColorPickerState, ColorChangedFiresOncePerEffectiveChangeWithTheStateAsSender)
{
  TPickerForm f;
  std::vector<TObject*> senders;
  f.Picker->SetOnColorChanged([&](TObject* Sender) { senders.push_back(Sender); });
  f.Picker->SetColor(0xFF336699);
  ASSERT_EQ(1u, senders.size());
  EXPECT_EQ(f.Info(), senders[0]);
  f.Picker->SetColor(0xFF336699);
  EXPECT_EQ(1u, senders.size()) << "an equal colour changes nothing";
  f.Info()->SetL(f.Info()->L());
  EXPECT_EQ(1u, senders.size());

  // A gamut press that moves both hue and saturation reports each.
  senders.clear();
  const TRect c = ContentOf(f.View()->GamutCell());
  f.Click(TPoint(c.Left + c.Width() / 4, c.Top + c.Height() / 4));
  EXPECT_EQ(2u, senders.size());
  EXPECT_NEAR(0.25, f.Info()->H(), 0.01);
  EXPECT_NEAR(0.75, f.Info()->S(), 0.01);
}

TEST(ColorPickerState, WithoutAlphaThereIsNoAlphaSliderNoARowAndSixHexDigits)
{
  TPickerForm f;
  const int32_t width = f.Picker->Width(), height = f.Picker->Height();
  const int32_t aRow = f.View()->SpinEditCells(cpccA)->Bounds().Height();
  ASSERT_NE(nullptr, f.View()->AlphaSliderCell());
  EXPECT_EQ(8, f.View()->HexCodeCell()->HexEdit()->MaxLength());

  f.Picker->SetColor(0x80336699);
  f.Picker->Options()->SetAllowEditAlpha(false);
  EXPECT_EQ(nullptr, f.View()->AlphaSliderCell());
  EXPECT_EQ(nullptr, f.View()->SpinEditCells(cpccA));
  EXPECT_EQ(6, f.View()->HexCodeCell()->HexEdit()->MaxLength());
  EXPECT_EQ(0xFF336699u, f.Picker->Color()) << "read with alpha 255";
  EXPECT_EQ("336699", U8(f.Hex()));
  // The A row with its two indents leaves the column, and the gamut's side follows the column's
  // height; the alpha slider and its indent leave the width.
  EXPECT_EQ(aRow + 12, height - f.Picker->Height());
  EXPECT_EQ(20 + 6 + (aRow + 12), width - f.Picker->Width());

  f.Picker->Options()->SetAllowEditAlpha(true);
  EXPECT_EQ(width, f.Picker->Width());
  EXPECT_EQ(height, f.Picker->Height());
}

TEST(ColorPickerLayout, ColumnsAndGroupsAt96Dpi)
{
  TPickerForm f;
  TVYRColorPickerViewInfo* view = f.View();
  const TSize column = view->MeasureEditsAreaSize();
  // The gamut's side is its measured square: the column's height here.
  const int32_t side = view->GamutCell()->Bounds().Height();
  EXPECT_EQ(column.cy, side);
  // At 96 DPI with alpha the control is 20 + 20 + the editor column width + the gamut side
  // + 6 x 6 pixels wide: each of the four parts adds itself and an indent, two indents frame them.
  EXPECT_EQ(20 + 20 + column.cx + side + 6 * 6, view->Bounds().Width());
  // The layout then gives the gamut what remains left of the sliders: the indent the size counted
  // after the last part widens it by 6 beyond its height.
  EXPECT_EQ(side + 6, view->GamutCell()->Bounds().Width());
  EXPECT_EQ(column.cy + 12, view->Bounds().Height());

  // From the left: gamut, lightness, alpha, the editor column, 6 apart.
  EXPECT_EQ(view->Bounds().Left + 6, view->GamutCell()->Bounds().Left);
  EXPECT_EQ(view->GamutCell()->Bounds().Right + 6, view->LightnessSliderCell()->Bounds().Left);
  EXPECT_EQ(view->LightnessSliderCell()->Bounds().Right + 6, view->AlphaSliderCell()->Bounds().Left);
  EXPECT_EQ(view->AlphaSliderCell()->Bounds().Right + 6, view->PreviewCell()->Bounds().Left);
  EXPECT_EQ(view->GamutCell()->Bounds().Top - 3, view->LightnessSliderCell()->Bounds().Top);

  // A | R G B | H S L | #: an extra 6 px after A, B and L.
  std::vector<TVYRColorPickerColorModifierCell*> rows;
  for (int32_t i = cpccA; i <= cpccL; ++i)
    rows.push_back(view->SpinEditCells(static_cast<TVYRColorPickerColorComponent>(i)));
  rows.push_back(view->HexCodeCell());
  EXPECT_EQ(view->PreviewCell()->Bounds().Bottom + 6, rows[0]->Bounds().Top);
  const int32_t gaps[] = {12, 6, 6, 12, 6, 6, 12};
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    EXPECT_EQ(gaps[i], rows[i + 1]->Bounds().Top - rows[i]->Bounds().Bottom) << "after row " << i;
  // The editors stand at the right of their rows.
  TVYRColorPickerSpinEditCell* r = view->SpinEditCells(cpccR);
  EXPECT_EQ(r->Bounds().Right, r->Edit()->BoundsRect().Right);
  EXPECT_EQ(r->GetEditWidth(), r->Edit()->Width());
}

TEST(ColorPickerPointer, GamutAndSlidersMapTheirEdges)
{
  TPickerForm f;
  f.Picker->SetColor(0xFF808080);
  TVYRColorPickerGamutCell* gamut = f.View()->GamutCell();
  const TRect g = ContentOf(gamut);
  struct
  {
    TPoint At;
    float H, S;
  } const presses[] = {
      {TPoint(g.Left, g.Top), 0, 1},
      {TPoint(g.Right, g.Bottom), 1, 0},
      // Inside the cell, outside its content: the nearest edge.
      {TPoint(gamut->Bounds().Left, gamut->Bounds().Bottom - 1), 0, 0},
      {TPoint(gamut->Bounds().Right - 1, gamut->Bounds().Top), 1, 1},
  };
  for (const auto& p : presses)
  {
    f.Click(p.At);
    EXPECT_FLOAT_EQ(p.H, f.Info()->H()) << p.At.X << "," << p.At.Y;
    EXPECT_FLOAT_EQ(p.S, f.Info()->S()) << p.At.X << "," << p.At.Y;
  }

  const TRect l = ContentOf(f.View()->LightnessSliderCell());
  f.Click(TPoint(l.Left + 2, l.Top));
  EXPECT_FLOAT_EQ(1, f.Info()->L());
  f.Click(TPoint(l.Left + 2, l.Bottom));
  EXPECT_FLOAT_EQ(0, f.Info()->L());

  TVYRColorPickerAlphaSliderCell* alpha = f.View()->AlphaSliderCell();
  const TRect a = ContentOf(alpha);
  f.Click(TPoint(a.Left + 2, a.Top));
  EXPECT_EQ(0, f.Info()->Alpha());
  f.Click(TPoint(a.Left + 2, a.Bottom));
  EXPECT_EQ(255, f.Info()->Alpha());
  // A drag to a point between two alpha steps: the arrow stays at the mouse.
  const int32_t y = a.Height() / 3;
  f.DragTo(TPoint(a.Left + 2, a.Bottom), TPoint(a.Left + 2, a.Top + y));
  EXPECT_EQ(y, alpha->CursorPosition().Y);
  EXPECT_EQ(static_cast<int32_t>(std::nearbyint(y * 255.0 / a.Height())), f.Info()->Alpha());
  f.Release(TPoint(a.Left + 2, a.Top + y));
}

TEST(ColorPickerPointer, EditorChangesMoveTheCursorsExceptTheDraggedOne)
{
  TPickerForm f;
  f.Picker->SetColor(0xFF808080);
  TVYRColorPickerGamutCell* gamut = f.View()->GamutCell();
  TVYRColorPickerLightnessSliderCell* lightness = f.View()->LightnessSliderCell();
  const TRect g = ContentOf(gamut);

  // From an editor: the cross-hair and the arrows follow.
  f.View()->SpinEditCells(cpccR)->SpinEdit()->SetValue(Variant(255));
  EXPECT_EQ(gamut->CalculateCursorPosition(), gamut->CursorPosition());
  EXPECT_EQ(lightness->CalculateCursorPosition(), lightness->CursorPosition());
  EXPECT_NE(g.Height(), gamut->CursorPosition().Y) << "red is saturated";

  // Held in the gamut: an editor change leaves the cross-hair where the mouse is.
  const TPoint at(g.Left + g.Width() / 2, g.Top + g.Height() / 2);
  f.Press(at);
  const TPoint held = gamut->CursorPosition();
  EXPECT_EQ(TPoint(g.Width() / 2, g.Height() / 2), held);
  f.View()->SpinEditCells(cpccL)->SpinEdit()->SetValue(Variant(40));
  f.View()->SpinEditCells(cpccH)->SpinEdit()->SetValue(Variant(10));
  EXPECT_EQ(held, gamut->CursorPosition());
  EXPECT_EQ(lightness->CalculateCursorPosition(), lightness->CursorPosition());
  f.Release(at);
}

TEST(ColorPickerPointer, PicturesFollowTheSizeAndTheColour)
{
  TPickerForm f;
  TVYRColorPickerGamutCell* gamut = f.View()->GamutCell();
  TVYRColorPickerLightnessSliderCell* lightness = f.View()->LightnessSliderCell();
  f.Picker->Repaint();
  ASSERT_NE(nullptr, gamut->Cache());
  ASSERT_NE(nullptr, lightness->Cache());

  f.Picker->SetAutoSize(false);
  f.Picker->SetBounds(10, 10, f.Picker->Width() + 60, f.Picker->Height() + 40);
  f.Picker->Repaint();
  ASSERT_NE(nullptr, gamut->Cache());
  EXPECT_EQ(ContentOf(gamut).Width(), gamut->Cache()->Width());
  EXPECT_EQ(ContentOf(gamut).Height(), gamut->Cache()->Height());
  EXPECT_EQ(ContentOf(lightness).Height(), lightness->Cache()->Height());

  // The gamut's pixels: full hue at the top left, grey at the bottom.
  const TVYRPixel32 top = gamut->Cache()->GetPixel(0, 0);
  EXPECT_EQ(255, top.R);
  EXPECT_EQ(0, top.G);
  const TVYRPixel32 bottom = gamut->Cache()->GetPixel(gamut->Cache()->Width() / 2, gamut->Cache()->Height() - 1);
  EXPECT_NEAR(128, bottom.R, 1);
  EXPECT_NEAR(128, bottom.B, 1);

  // A colour change paints the lightness picture again, at the same size.
  TVYRDib* before = lightness->Cache();
  const int32_t height = before->Height();
  f.Picker->SetColor(0xFF00FF00);
  f.Picker->Repaint();
  ASSERT_NE(nullptr, lightness->Cache());
  EXPECT_EQ(height, lightness->Cache()->Height());
  const TVYRPixel32 middle = lightness->Cache()->GetPixel(1, height / 2);
  EXPECT_GT(middle.G, 200) << "the new hue at the middle";
  EXPECT_LT(middle.R, 60);
}

TEST(ColorPickerPointer, CellsWithoutContentIgnoreTheMouse)
{
  TPickerForm f;
  f.Picker->SetColor(0xFF336699);
  f.Picker->SetAutoSize(false);
  f.Picker->SetBounds(10, 10, 30, 12);
  Application->ProcessMessages();
  TVYRColorPickerViewInfo* view = f.View();
  for (TVYRColorPickerVisualColorModifierCell* cell :
      {static_cast<TVYRColorPickerVisualColorModifierCell*>(view->GamutCell()),
          static_cast<TVYRColorPickerVisualColorModifierCell*>(view->LightnessSliderCell()),
          static_cast<TVYRColorPickerVisualColorModifierCell*>(view->AlphaSliderCell())})
  {
    const TRect c = ContentOf(cell);
    ASSERT_TRUE(c.Width() <= 0 || c.Height() <= 0);
    cell->DragMove(c.Left, c.Top);
    cell->DragMove(c.Right + 5, c.Bottom + 5);
  }
  for (int32_t x = 0; x < 30; x += 3)
    f.Click(TPoint(x, x % 12));
  EXPECT_EQ(0xFF336699u, f.Picker->Color());
}

TEST(ColorPickerEditors, CaptionsTakeTheTextColourOfThePickersState)
{
  TPickerForm f;
  TVYRStyleContent* style = f.SubClass()->Style();
  ASSERT_NE(style->GetTextColor(true), style->GetTextColor(false));
  // Pixels of the caption "R:" (left of the editor) in exactly one of the two text colours.
  auto count = [](TVYRDib* ADib, const TRect& R, TColor AColor) {
    const TColor rgb = ColorToRGB(AColor);
    int32_t n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x)
      {
        const TVYRPixel32 p = ADib->GetPixel(x, y);
        n += p.R == GetRValue(rgb) && p.G == GetGValue(rgb) && p.B == GetBValue(rgb);
      }
    return n;
  };
  for (bool enabled : {true, false})
  {
    f.Picker->SetEnabled(enabled);
    TVYRColorPickerSpinEditCell* cell = f.View()->SpinEditCells(cpccR);
    TFreeGuard<TVYRDib> dib(New<TVYRDib>(f.Picker->Width(), f.Picker->Height()));
    // A background in neither text colour.
    dib->Canvas()->Brush()->SetColor(clFuchsia);
    dib->Canvas()->FillRect(TRect(0, 0, dib->Width(), dib->Height()));
    cell->Draw(dib->Canvas());
    const TRect caption(cell->Bounds().Left, cell->Bounds().Top, cell->Edit()->Left(), cell->Bounds().Bottom);
    EXPECT_GT(count(dib.Get(), caption, style->GetTextColor(enabled)), 0) << (enabled ? "enabled" : "disabled");
    EXPECT_EQ(0, count(dib.Get(), caption, style->GetTextColor(!enabled))) << (enabled ? "enabled" : "disabled");
  }
}

TEST(ColorPickerEditors, HexEditorTakesOnlyHexDigitsAndKeepsWhatIsTyped)
{
  TPickerForm f(false);
  f.Picker->SetColor(0xFF0000FF);
  TVYREdit* hex = f.View()->HexCodeCell()->HexEdit();
  hex->SetFocus();
  Application->ProcessMessages();
  hex->SelectAll();
  f.Type(hex, L"FF");
  EXPECT_EQ(0xFFFF0000u, f.Picker->Color()) << "padded to FF0000";
  EXPECT_EQ("FF", U8(hex->Text())) << "the focused editor is not rewritten";
  EXPECT_EQ(255, f.Spin(cpccR));

  f.Type(hex, L"G");
  EXPECT_EQ("FF", U8(hex->Text()));
  f.Type(hex, L"c");
  EXPECT_EQ("FFc", U8(hex->Text()));
  EXPECT_EQ(0xFFFFC000u, f.Picker->Color());
}

TEST(ColorPickerEditors, SpinEditorsWriteTheirComponent)
{
  TPickerForm f;
  f.Picker->SetColor(0xFF000000);
  struct
  {
    TVYRColorPickerColorComponent Component;
    int32_t Value;
    TAlphaColor Expected;
  } const cases[] = {
      {cpccR, 255, 0xFFFF0000}, {cpccG, 128, 0xFFFF8000}, {cpccA, 64, 0x40FF8000}, {cpccB, 255, 0x40FF80FF},
  };
  for (const auto& c : cases)
  {
    f.View()->SpinEditCells(c.Component)->SpinEdit()->SetValue(Variant(c.Value));
    const TAlphaColor color = f.Picker->Color();
    // RGB passes through HSL: off by one at most.
    for (int32_t shift : {0, 8, 16, 24})
      EXPECT_NEAR(int32_t((c.Expected >> shift) & 0xFF), int32_t((color >> shift) & 0xFF), 1)
          << f.View()->SpinEditCells(c.Component)->GetCaption() << " " << std::hex << color;
  }
  f.View()->SpinEditCells(cpccL)->SpinEdit()->SetValue(Variant(255));
  EXPECT_EQ(0x40FFFFFFu, f.Picker->Color());
}

// The drawn parts at 96 DPI, read back pixel by pixel.
TEST(ColorPickerPaint, CrossHairArrowPreviewAndAlphaGradient)
{
  TPickerForm f;
  TVYRColorPickerViewInfo* view = f.View();
  f.Info()->SetH(0.5f);
  f.Info()->SetS(0.5f);
  f.Info()->SetL(0.5f);
  f.Info()->SetAlpha(128);
  Application->ProcessMessages();

  // The gamut's cross-hair: four black arms of 5 x 3 round a 9 x 9 gap, in a square of 19 x 19
  // centred on the cursor; nothing else of the grey-to-hue field is black.
  {
    TVYRColorPickerGamutCell* gamut = view->GamutCell();
    TFreeGuard<TVYRDib> dib(DrawnCell(gamut, f.Picker));
    const TRect c = ContentOf(gamut);
    const TPoint square(c.Left + gamut->CursorPosition().X - 9, c.Top + gamut->CursorPosition().Y - 9);
    const TRect arms[] = {{0, 8, 5, 11}, {14, 8, 19, 11}, {8, 0, 11, 5}, {8, 14, 11, 19}};
    int32_t black = 0;
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 19; ++x)
      {
        const bool isBlack = SameRGB(dib->GetPixel(square.X + x, square.Y + y), clBlack);
        bool onArm = false;
        for (const TRect& arm : arms)
          onArm = onArm || arm.Contains(TPoint(x, y));
        EXPECT_EQ(onArm, isBlack) << x << ", " << y;
        black += isBlack;
      }
    EXPECT_EQ(4 * 15, black);
  }

  // The slider's arrow in the lane at its right: columns of 9, 7, 5, 3 and 1 pixels from the
  // right, centred on the cursor rectangle's middle row, in the content style's text colour.
  {
    TVYRColorPickerLightnessSliderCell* slider = view->LightnessSliderCell();
    TFreeGuard<TVYRDib> dib(DrawnCell(slider, f.Picker));
    const TRect arrow = slider->GetCursorRect();
    ASSERT_EQ(5, arrow.Width());
    ASSERT_EQ(9, arrow.Height());
    const TColor text = f.SubClass()->Style()->ColorText()->AsColor();
    const int32_t heights[] = {1, 3, 5, 7, 9};
    for (int32_t i = 0; i < 5; ++i)
    {
      const int32_t x = arrow.Left + i;
      for (int32_t y = arrow.Top; y < arrow.Bottom; ++y)
      {
        const bool inColumn = std::abs(y - (arrow.Top + 4)) <= heights[i] / 2;
        EXPECT_EQ(inColumn, SameRGB(dib->GetPixel(x, y), text)) << "column " << i << ", row " << y - arrow.Top;
      }
    }
    // The gradient ends 4 pixels left of the arrow's lane, also for an arrow placed elsewhere.
    EXPECT_EQ(arrow.Left - 4, ContentOf(slider).Right);
    TFreeGuard<TMovedArrowCell> moved(New<TMovedArrowCell>(f.SubClass()));
    moved->Calculate(slider->Bounds(), TVYRCompoundControlChanges{});
    EXPECT_EQ(moved->GetCursorRect().Left - 4, ContentOf(moved.Get()).Right);
  }

  // The preview: the checkerboard, then the colour at alpha 128 blended over it.
  {
    TVYRColorPickerPreviewCell* preview = view->PreviewCell();
    const TRect inner(preview->Bounds().Left + 2, preview->Bounds().Top + 2, preview->Bounds().Right - 2, preview->Bounds().Bottom - 2);
    f.Info()->SetAlpha(0);
    TFreeGuard<TVYRDib> checker(DrawnCell(preview, f.Picker));
    f.Info()->SetAlpha(128);
    TFreeGuard<TVYRDib> blended(DrawnCell(preview, f.Picker));
    const TColor colour = f.Info()->Color();
    const TVYRPixel32 light = checker->GetPixel(inner.Left, inner.Top), dark = checker->GetPixel(inner.Left + 2, inner.Top);
    EXPECT_NE(light.R, dark.R) << "two checker colours side by side";
    for (const TPoint& p : {TPoint(inner.Left, inner.Top), TPoint(inner.Left + 2, inner.Top)})
    {
      const TVYRPixel32 under = checker->GetPixel(p.X, p.Y), over = blended->GetPixel(p.X, p.Y);
      EXPECT_NEAR((GetRValue(colour) * 128 + under.R * 127) / 255, over.R, 2);
      EXPECT_NEAR((GetGValue(colour) * 128 + under.G * 127) / 255, over.G, 2);
      EXPECT_NEAR((GetBValue(colour) * 128 + under.B * 127) / 255, over.B, 2);
    }
  }

  // The alpha slider's gradient runs from nothing (0) at the top to the opaque colour. (Wine's
  // painter blends premultiplied, where both transparent ends look alike: the test reads the
  // colours the painter is given.)
  f.Picker->SetColor(0x80FF0000);
  Application->ProcessMessages();
  TVYRColorPickerAlphaSliderCell* alpha = view->AlphaSliderCell();
  TVYRGdiplusPaintCanvas* painter = ExPainter;
  TFreeGuard<TRecordingPainter> recorder(New<TRecordingPainter>());
  ExPainter = recorder.Get();
  TLeaveGuard restore([painter] { ExPainter = painter; });
  alpha->FreeCache();
  TFreeGuard<TVYRDib> dib(DrawnCell(alpha, f.Picker));
  ASSERT_EQ(1u, recorder->Gradients.size());
  EXPECT_EQ(0u, recorder->Gradients[0].first);
  EXPECT_EQ(0xFFFF0000u, recorder->Gradients[0].second);
}
