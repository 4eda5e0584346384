// Test resource: desktop
#include "TestSurface.h"
#include "System.Classes.Filer.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.ColorPalette.h"
#include "Vcl.Forms.h"

#include <cmath>

namespace
{
TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// A form holding one palette laid out at the given width.
struct TPaletteForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRColorPalette* Palette;
  // The width is only what the layout starts from; the palette then takes the size of its
  // swatches, so 200 becomes 192 in the classic style. The form owns the palette, and freeing the
  // form frees both, which is why copying is ruled out.
  explicit TPaletteForm(int32_t AWidth = 400)
  {
    Form->SetBounds(60, 60, 600, 400);
    Palette = New<TVYRColorPalette>(Form);
    Palette->SetParent(Form);
    Palette->SetBounds(0, 0, AWidth, 300);
  }
  ~TPaletteForm() { Form->Free(); }
  TPaletteForm(const TPaletteForm&) = delete;
  TPaletteForm& operator=(const TPaletteForm&) = delete;

  TSize Size() const { return TSize(Palette->Width(), Palette->Height()); }
  // The centre of the first swatch with the colour.
  TPoint At(TAlphaColor AColor) const
  {
    for (TVYRColorPaletteItemViewInfo* item : *Palette->ViewInfo()->Items())
      if (item->Color() == AColor)
        return Center(item->Bounds());
    // ADD_FAILURE does not stop the test: the caller goes on with the point 0, 0 after the failure
    // is recorded.
    ADD_FAILURE() << "no swatch of the colour";
    return TPoint();
  }
};

// Takes red, green and blue from an AARRGGBB value and ignores alpha. The result runs from 0 to 1,
// the scale of the expected values in the tint test.
double Lightness(TAlphaColor AColor)
{
  double h, s, l;
  TVYRColors::RGBtoHSL(uint8_t(AColor >> 16), uint8_t(AColor >> 8), uint8_t(AColor), h, s, l);
  return l;
}

// Compares the three colour bytes one by one and allows a difference of 1 in each, for rounding in
// drawing and conversion. The top byte is not compared.
bool Near(TColor A, TColor B)
{
  for (int32_t shift : {0, 8, 16})
    if (std::abs(((A >> shift) & 0xFF) - ((B >> shift) & 0xFF)) > 1)
      return false;
  return true;
}
} // namespace

TEST(ColorPalette, OfficeLayoutTakesTheExtentOfItsSwatches)
{
  TPaletteForm f;
  EXPECT_EQ(15, f.Palette->Items()->Count());
  EXPECT_EQ(0xFF0000FFu, f.Palette->Items()->Items(0)->Color());
  EXPECT_EQ(0xFF000000u, f.Palette->Items()->Items(14)->Color());
  // Width: 15 cells of 16 and 14 gaps of 11 make 240 + 154 = 394. Height: the base swatch 16, a
  // gap of 11, then five tints of 16 less four overlaps of 2, which is 72, make 99.
  EXPECT_EQ(Text(TRect(0, 0, 394, 99)), Text(TRect(0, 0, f.Size().cx, f.Size().cy)))
      << "cell 16, automatic spacing 11, five tints overlapping by 2";
  EXPECT_EQ(15 * 6, f.Palette->ViewInfo()->Items()->Count());

  // The same sums with a gap of 2: 240 + 28 = 268 wide and 16 + 2 + 72 = 90 high.
  f.Palette->OptionsView()->SetCellSpacing(2);
  EXPECT_EQ(268, f.Palette->Width());
  EXPECT_EQ(90, f.Palette->Height());
  // Without items the content is 0 wide, not minus one spacing.
  f.Palette->Items()->Clear();
  EXPECT_EQ(0, f.Palette->ViewInfo()->ContentWidth());
  EXPECT_EQ(0, f.Palette->Width());
  f.Palette->Items()->Populate(cpsOffice);
  f.Palette->OptionsView()->SetCellSpacing(-7);
  EXPECT_EQ(-1, f.Palette->OptionsView()->CellSpacing()) << "any negative spacing is automatic";
  f.Palette->OptionsView()->SetCellSize(0);
  EXPECT_EQ(1, f.Palette->OptionsView()->CellSize());
}

TEST(ColorPalette, DoubleBufferedIsPublishedWithTheDefaultOn)
{
  // What a form stream keeps of the palette: double buffering only when it was turned off.
  auto written = [](bool ADoubleBuffered) {
    // Streams the whole form into memory and searches the raw bytes for the property name.
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    TPaletteForm f;
    f.Palette->SetName(L"Palette");
    EXPECT_TRUE(f.Palette->DoubleBuffered()) << "on from the start";
    f.Palette->SetDoubleBuffered(ADoubleBuffered);
    TWriter writer(stream.Get());
    writer.WriteRootComponent(f.Form);
    // Built with an explicit size because the binary stream may contain zero bytes, which would
    // end a plain C string early.
    const std::string bytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
    // The property's name ends with its length byte's text; "ParentDoubleBuffered" is another.
    return bytes.find("\x0E" "DoubleBuffered") != std::string::npos;
  };
  EXPECT_FALSE(written(true));
  EXPECT_TRUE(written(false));
}

TEST(ColorPalette, TintCountIsClampedAndASingleTintIsFramedAllRound)
{
  TPaletteForm f;
  TVYRColorPaletteOptionsView* options = f.Palette->OptionsView();
  // The tint count is held between 1 and 10: 12 becomes 10 and 0 becomes 1.
  options->SetStyleOfficeTintCount(12);
  EXPECT_EQ(10, options->StyleOfficeTintCount());
  options->SetStyleOfficeTintCount(0);
  EXPECT_EQ(1, options->StyleOfficeTintCount());

  auto* items = f.Palette->ViewInfo()->Items();
  // Fifteen colours with one tint each: 15 * 2 view items. Each colour's own swatch comes first,
  // its tints right after it, so index 1 is the first colour's tint.
  ASSERT_EQ(30, items->Count());
  const TVYRBorders all{mLeft, mTop, mRight, mBottom};
  EXPECT_TRUE(items->Items(1)->Borders() == all) << "the single tint under the first colour";

  // Three tints: top open below, middle open both ways, last closed at the bottom.
  options->SetStyleOfficeTintCount(3);
  EXPECT_TRUE(items->Items(1)->Borders() == (TVYRBorders{mLeft, mTop, mRight}));
  EXPECT_TRUE(items->Items(2)->Borders() == (TVYRBorders{mLeft, mRight}));
  EXPECT_TRUE(items->Items(3)->Borders() == (TVYRBorders{mLeft, mRight, mBottom}));
  EXPECT_EQ(items->Items(1)->Bounds().Bottom - 2, items->Items(2)->Bounds().Top) << "neighbouring tints overlap";
}

TEST(ColorPalette, ClassicLayoutTakesTheWidestRowAndKeepsItsSize)
{
  // A row takes as many whole cells as fit: 200 / 16 gives 12, so 20 swatches make rows of 12 and
  // 8, 192 by 32 pixels.
  TPaletteForm f(200);
  f.Palette->OptionsView()->SetStyle(cpsClassic);
  EXPECT_EQ(15, f.Palette->Items()->Count()) << "changing the look does not refill the items";
  f.Palette->Items()->Populate(cpsClassic);
  ASSERT_EQ(20, f.Palette->Items()->Count()) << "the stock default palette";
  EXPECT_EQ(0xFF000000u, f.Palette->Items()->Items(0)->Color()) << "opaque entries in palette order";
  EXPECT_EQ(0xFFFFFFFFu, f.Palette->Items()->Items(19)->Color());

  f.Palette->SetBounds(0, 0, 200, 100);
  // 12 swatches in the first row, 8 in the second: the first row's width.
  for (int32_t layout = 0; layout < 3; ++layout)
  {
    EXPECT_EQ(192, f.Palette->Width()) << "layout " << layout;
    EXPECT_EQ(32, f.Palette->Height()) << "layout " << layout;
    f.Palette->FullRefresh();
  }
  // No whole cell fits into 10 pixels, but a row keeps at least one: 20 rows of 16 make 320.
  f.Palette->SetBounds(0, 0, 10, 10);
  EXPECT_EQ(16, f.Palette->Width()) << "narrower than a cell: one swatch per row";
  EXPECT_EQ(320, f.Palette->Height());
}

TEST(ColorPalette, ItemChangesShowAtOnce)
{
  TPaletteForm f;
  f.Palette->Items()->Items(0)->SetColor(0xFF123456);
  EXPECT_EQ(0xFF123456u, f.Palette->ViewInfo()->Items()->Items(0)->Color());
  // The colourless swatch itself stays and only its five tints go, leaving 85 of 90 view items.
  f.Palette->Items()->Items(0)->SetColor(0);
  EXPECT_EQ(15 * 6 - 5, f.Palette->ViewInfo()->Items()->Count()) << "no tints under a colour of none";
  f.Palette->Items()->Add(0xFF445566);
  EXPECT_EQ(16, f.Palette->Items()->Count());
  EXPECT_EQ(f.Palette->ViewInfo()->ContentWidth(), f.Palette->Width());
}

TEST(ColorPalette, TintsRunThroughTheLightnessRangeOfTheirBase)
{
  // The tints spread over a range chosen by the base's lightness. White uses 0.8 to 1: 0.8 + 0.2 *
  // 5/6 = 0.967. Red uses 0.5 to 1: 0.5 + 0.5 * 1/6 = 0.583. The dark base starts from 0, so its
  // lowest tint is a fifth of its highest.
  const struct
  {
    TAlphaColor Base;
    double Top, Bottom;
  } cases[] = {
      {0xFFFFFFFF, 0.967, 0.833}, // light: 0.8 and above
      {0xFFFF0000, 0.917, 0.583}, // medium: 0.5 and above
      {0xFF000080, 0.408, 0.082}, // dark
  };
  for (const auto& c : cases)
  {
    const TAlphaColor top = TVYRColorPaletteViewInfo::AdjustColor(c.Base, 5.0 / 6);
    const TAlphaColor bottom = TVYRColorPaletteViewInfo::AdjustColor(c.Base, 1.0 / 6);
    EXPECT_NEAR(c.Top, Lightness(top), 0.005) << std::hex << c.Base;
    EXPECT_NEAR(c.Bottom, Lightness(bottom), 0.005) << std::hex << c.Base;
  }
  EXPECT_EQ(0x80u, TVYRColorPaletteViewInfo::AdjustColor(0x80FF0000, 0.5) >> 24) << "alpha kept";

  // The laid-out column under white runs from the top tint down.
  TPaletteForm f;
  auto* items = f.Palette->ViewInfo()->Items();
  // White is item 12 of the Office colours, and each colour before it takes six view items: itself
  // and five tints.
  const int32_t white = 12 * 6;
  ASSERT_EQ(0xFFFFFFFFu, items->Items(white)->Color());
  EXPECT_NEAR(0.967, Lightness(items->Items(white + 1)->Color()), 0.005);
  EXPECT_NEAR(0.833, Lightness(items->Items(white + 5)->Color()), 0.005);
}

TEST(ColorPalette, MouseSelectsAndPointingSetsTheHint)
{
  TPaletteForm f;
  f.Form->Show();
  int32_t changes = 0;
  f.Palette->OnColorChanged = [&](TObject*) { ++changes; };

  const TPoint white = f.At(0xFFFFFFFF);
  // Perform hands the message straight to the control, so nothing has to be posted or pumped.
  f.Palette->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(white.X, white.Y));
  f.Palette->Perform(WM_RBUTTONUP, 0, MAKELPARAM(white.X, white.Y));
  EXPECT_EQ(0xFFFFFFFFu, f.Palette->Color()) << "the right button selects as well";
  EXPECT_EQ(1, changes);
  f.Palette->SetColor(0xFFFFFFFF);
  EXPECT_EQ(1, changes) << "an unchanged colour raises nothing";

  const TPoint navy = f.At(0xFF000080);
  f.Palette->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(navy.X, navy.Y));
  EXPECT_EQ(String(L"FF000080"), f.Palette->Hint());
  // Row 20 lies in the gap between the base swatches, which end at 16, and the tints, which start
  // at 27.
  f.Palette->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(f.Palette->Width() - 1, 20));
  EXPECT_EQ(String(L""), f.Palette->Hint()) << "between swatches";
  f.Palette->Items()->Items(0)->SetColor(0);
  // The bounds are read after the colour change, since that change lays the swatches out again.
  const TPoint none = Center(f.Palette->ViewInfo()->Items()->Items(0)->Bounds());
  f.Palette->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(none.X, none.Y));
  EXPECT_EQ(String(L"None"), f.Palette->Hint());
}

TEST(ColorPalette, SelectedFrameIsNotCoveredByTheOverlappingTint)
{
  TPaletteForm f;
  // With no spacing the base swatch takes rows 0 to 15, the selected tint 16 to 31, and the next
  // tint starts at 30. The column of four ends at 60, inside the 80-pixel surface.
  f.Palette->OptionsView()->SetCellSpacing(0);
  f.Palette->OptionsView()->SetStyleOfficeTintCount(3);
  // Groups the clearing and the adding into one update.
  f.Palette->Items()->BeginUpdate();
  f.Palette->Items()->Clear();
  f.Palette->Items()->Add(0xFFFF0000);
  f.Palette->Items()->EndUpdate();
  auto* items = f.Palette->ViewInfo()->Items();
  ASSERT_EQ(4, items->Count());
  // This pointer is used again after SetColor, so the test relies on a selection change keeping
  // the view items.
  TVYRColorPaletteItemViewInfo* selected = items->Items(1);
  f.Palette->SetColor(selected->Color());

  TSurface s(64, 80, clWhite);
  f.Palette->ViewInfo()->Draw(s.Canvas());
  const TRect r = selected->Bounds();
  // The middle column stays clear of the left and right borders, so only horizontal edges are
  // sampled.
  const int32_t x = (r.Left + r.Right) / 2;
  const TColor outer = f.Palette->Style()->ColorSelectedBorder1()->AsColor();
  const TColor inner = f.Palette->Style()->ColorSelectedBorder2()->AsColor();
  // The next tint starts 2 pixels above the selected one's bottom.
  EXPECT_TRUE(Near(outer, s.At(x, r.Bottom - 1))) << std::hex << s.At(x, r.Bottom - 1);
  EXPECT_TRUE(Near(inner, s.At(x, r.Bottom - 2))) << std::hex << s.At(x, r.Bottom - 2);
  EXPECT_TRUE(Near(outer, s.At(x, r.Top))) << "the selection frame on the top too";
  // A plain tint below is drawn where it does not overlap.
  TAlphaColor below = items->Items(2)->Color();
  // Row 36 is past the overlap and inside the next tint, which ends at 46. The alpha colour is
  // converted first because a TColor keeps its red and blue bytes the other way round.
  EXPECT_TRUE(Near(TAlphaColorHelper(below).ToColor(), s.At(x, r.Bottom + 4)));
}
