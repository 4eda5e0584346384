/*
 * Checks text shadows, shadowed fonts, alpha text, text layouts and the drawing routines by
 * measuring them and by reading back the pixels they leave. Two helpers do the looking: DrawCore
 * turns the bitmaps handed to its callback into TMask values, and TPainted joins a font, a layout
 * and a white TSurface so that a test can draw markup, then ask for a word's rectangle and count
 * colours inside it. Many tests draw the same text with and without the feature and compare pixel
 * by pixel, so both drawings must share font, size and position. Objects made with New are
 * released by a guard or by TPainted's destructor.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "TestSurface.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Graphics.h"

#include <vector>

namespace
{
// Tahoma at 12 pixels draws without grey edges under Wine.
void UseTestFont(TFont* AFont, TColor AColor = clBlack)
{
  AFont->SetName(L"Tahoma");
  // A negative height asks for 12 pixels of character height; a positive one would mean the cell
  // height including internal leading.
  AFont->SetHeight(-12);
  AFont->SetColor(AColor);
}

// Which pixels of a bitmap carry any alpha, row by row.
struct TMask
{
  int32_t Width = 0;
  int32_t Height = 0;
  // One flag per pixel; the pixel at X, Y has index Y * Width + X, so in a mask 24 wide the pixel
  // (3, 2) is entry 51.
  std::vector<bool> Bits;

  static TMask Of(TVYRDib* ABitmap)
  {
    // GDI may still hold batched drawing calls, and the loop below reads the bitmap's memory
    // directly. Without the flush, recent drawing could be absent from the mask.
    GdiFlush();
    TMask result;
    result.Width = ABitmap->Width();
    result.Height = ABitmap->Height();
    for (int32_t i = 0; i < ABitmap->ColorCount(); ++i)
      result.Bits.push_back(ABitmap->Colors()[i].A != 0);
    return result;
  }
  // Coordinates outside the mask count as empty. The shadow test relies on this when it looks up a
  // pixel shifted by an offset and lands beyond an edge.
  bool At(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height && Bits[Y * Width + X]; }
  int32_t Count() const { return static_cast<int32_t>(std::count(Bits.begin(), Bits.end(), true)); }
};

// The masks DrawText32Core hands out, in order.
std::vector<TMask> DrawCore(const String& AText, TVYRFont* AFont, int32_t AWidth, int32_t AHeight,
    const TPoint& AOrigin, int32_t ADuplicate = 0)
{
  std::vector<TMask> result;
  // The lambda appends to a local vector by reference, so this depends on the callback running
  // before DrawText32Core returns. The flags are copied out, which lets a mask be used after its
  // bitmap is finished with.
  DrawText32Core(AText.data(), static_cast<int32_t>(AText.size()), AWidth, AHeight, AFont, AOrigin, ADuplicate,
      [&](TVYRDib* ABitmap) { result.push_back(TMask::Of(ABitmap)); });
  return result;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Shadows

TEST(TextLayoutPaintingShadow, ExtentsFollowDirectionSizeAndBlur)
{
  struct TCase
  {
    TVYRMarginPart Direction;
    int32_t Size, Blur, BlurSize, Iterations;
    TRect Extents; // left, top, right, bottom
  };
  // In these rows the blur size is a tenth of the blur, rounded up, and the iterations equal the
  // size, or twice the size for mzClient. Without blur the sides the shadow points to grow by the
  // size. With blur, all four sides get the blur size and the pointed sides twice the size on top:
  // mzTop with size 3 and blur 1 gives 1 + 2 * 3 = 7 at the top and 1 elsewhere.
  const TCase cases[] = {
      {mzRightBottom, 1, 0, 0, 1, TRect(0, 0, 1, 1)},
      {mzRightBottom, 1, 15, 2, 1, TRect(2, 2, 4, 4)},
      {mzClient, 2, 0, 0, 4, TRect(2, 2, 2, 2)},
      {mzLeftTop, 1, 10, 1, 1, TRect(3, 3, 1, 1)},
      {mzTop, 3, 1, 1, 3, TRect(1, 7, 1, 1)},
      {mzRight, 2, 50, 5, 2, TRect(5, 5, 9, 5)},
  };
  TVYRFontShadow* shadow = New<TVYRFontShadow>();
  TFreeGuard<TVYRFontShadow> shadowGuard(shadow);
  EXPECT_FALSE(shadow->GetAssigned()); // no colour yet
  // The default size is 1, yet a shadow without a colour reports no iterations at all.
  EXPECT_EQ(0, shadow->GetDrawIterations());
  for (const TCase& c : cases)
  {
    // Reset drops the colour too, so it has to be set again in each pass before the shadow counts
    // as assigned.
    shadow->Reset();
    shadow->SetColor(0x80000000);
    shadow->SetDirection(c.Direction);
    shadow->SetSize(c.Size);
    shadow->SetBlur(c.Blur);
    EXPECT_TRUE(shadow->GetAssigned());
    EXPECT_EQ(c.BlurSize, shadow->GetBlurSize()) << c.Blur;
    EXPECT_EQ(c.Iterations, shadow->GetDrawIterations()) << c.Direction;
    EXPECT_EQ(Text(c.Extents), Text(shadow->GetTextExtends())) << c.Direction << " " << c.Size << " " << c.Blur;
  }
  // "Default" is no valid colour: no shadow, no extents.
  shadow->SetColor(TAlphaColorConstants::Default);
  EXPECT_FALSE(shadow->GetAssigned());
  EXPECT_EQ(Text(NullRect), Text(shadow->GetTextExtends()));
}

// A running counter proves which setters raise the event. Size 7 is cut to 3, blur 80 to 50 and
// blur -3 to 0, which makes three changes; colour and direction are then set twice each but add
// one each, giving five.
TEST(TextLayoutPaintingShadow, SettersClampAndNotifyOnlyOnChange)
{
  int32_t changes = 0;
  TVYRFontShadow* shadow = New<TVYRFontShadow>([&](TObject*) { ++changes; });
  TFreeGuard<TVYRFontShadow> shadowGuard(shadow);
  shadow->SetSize(0);
  EXPECT_EQ(1, shadow->GetSize());
  // The 0 is raised to 1 before it is compared with the current value, so a clamped value that
  // equals the old one stays silent.
  EXPECT_EQ(0, changes); // 1 already
  shadow->SetSize(7);
  EXPECT_EQ(3, shadow->GetSize());
  shadow->SetBlur(80);
  EXPECT_EQ(50, shadow->GetBlur());
  EXPECT_EQ(5, shadow->GetBlurSize());
  shadow->SetBlur(-3);
  EXPECT_EQ(0, shadow->GetBlur());
  EXPECT_EQ(0, shadow->GetBlurSize());
  EXPECT_EQ(3, changes);
  shadow->SetColor(0xFF000000);
  shadow->SetColor(0xFF000000);
  shadow->SetDirection(mzClient);
  shadow->SetDirection(mzClient);
  EXPECT_EQ(5, changes);

  TVYRFontShadow* other = New<TVYRFontShadow>();
  TFreeGuard<TVYRFontShadow> otherGuard(other);
  EXPECT_FALSE(other->Equals(shadow));
  other->Assign(shadow);
  EXPECT_TRUE(other->Equals(shadow));
  EXPECT_EQ(mzClient, other->GetDirection());
  EXPECT_EQ(3, other->GetSize());
  // A difference in blur alone is enough to make two shadows unequal.
  other->SetBlur(5);
  EXPECT_FALSE(other->Equals(shadow));

  shadow->Reset();
  EXPECT_EQ(6, changes); // Reset always tells
  EXPECT_EQ(TAlphaColorConstants::None, shadow->GetColor());
  EXPECT_EQ(mzRightBottom, shadow->GetDirection());
  EXPECT_EQ(1, shadow->GetSize());
  EXPECT_EQ(0, shadow->GetBlur());
}

// ---------------------------------------------------------------------------------------------
// Fonts with an alpha colour and a shadow

TEST(TextLayoutPaintingFont, AlphaColorAndShadowChangeTheFont)
{
  TVYRFont* font = New<TVYRFont>();
  TFreeGuard<TVYRFont> fontGuard(font);
  int32_t changes = 0;
  font->SetOnChange([&](TObject*) { ++changes; });
  EXPECT_EQ(255, font->ColorAlpha());
  EXPECT_FALSE(font->Shadow()->GetAssigned());

  font->SetAlphaColor(0x80102030);
  // The alpha colour is ordered alpha, red, green, blue, while TColor keeps red in the lowest
  // byte: 0x80102030 splits into alpha 0x80 and the colour 0x302010.
  EXPECT_EQ(0x302010, font->Color());
  EXPECT_EQ(0x80, font->ColorAlpha());
  EXPECT_EQ(0x80102030u, font->GetAlphaColor());
  font->SetAlphaColor(TAlphaColorConstants::Default); // counts as alpha 255
  EXPECT_EQ(clDefault, font->Color());
  EXPECT_EQ(255, font->ColorAlpha());
  EXPECT_EQ(TAlphaColorConstants::Default, font->GetAlphaColor());

  // The colour changes above may already have raised events, so the count starts afresh here.
  changes = 0;
  // The alpha is 255 already after the Default colour, so this assignment must stay silent.
  font->SetColorAlpha(255);
  EXPECT_EQ(0, changes);
  font->SetColorAlpha(10);
  EXPECT_EQ(1, changes);
  font->Shadow()->SetColor(0xFF000000);
  EXPECT_EQ(2, changes); // the shadow's change is the font's

  TVYRFontShadow* shadow = New<TVYRFontShadow>();
  TFreeGuard<TVYRFontShadow> shadowGuard(shadow);
  shadow->SetColor(0x40FFFFFF);
  shadow->SetSize(2);
  font->SetShadow(shadow);
  EXPECT_TRUE(font->Shadow()->Equals(shadow));
  EXPECT_NE(shadow, font->Shadow()); // values taken, not the object
}

TEST(TextLayoutPaintingFont, AssignAndCloneCarryAlphaAndShadow)
{
  TVYRFont* source = New<TVYRFont>();
  TFreeGuard<TVYRFont> sourceGuard(source);
  UseTestFont(source, clRed);
  source->SetColorAlpha(77);
  source->Shadow()->SetColor(0xFF0000FF);
  source->Shadow()->SetDirection(mzLeft);
  source->Shadow()->SetBlur(12);

  TVYRFont* target = New<TVYRFont>();
  TFreeGuard<TVYRFont> targetGuard(target);
  int32_t changes = 0;
  target->SetOnChange([&](TObject*) { ++changes; });
  // The target differs in name, height, colour, alpha and shadow, and still a single event is
  // expected. A handler that repaints or measures anew therefore runs once per Assign.
  target->Assign(source);
  EXPECT_EQ(1, changes); // one event for font, alpha and shadow together
  EXPECT_EQ(clRed, target->Color());
  EXPECT_EQ(77, target->ColorAlpha());
  EXPECT_TRUE(target->Shadow()->Equals(source->Shadow()));
  target->Assign(source);
  EXPECT_EQ(1, changes); // nothing changed

  // The caller owns the clone, hence the guard.
  TVYRFont* clone = source->Clone();
  TFreeGuard<TVYRFont> cloneGuard(clone);
  EXPECT_TRUE(clone->InheritsFrom(TVYRFont::StaticClass()));
  EXPECT_EQ(L"Tahoma", clone->Name());
  EXPECT_EQ(77, clone->ColorAlpha());
  EXPECT_TRUE(clone->Shadow()->Equals(source->Shadow()));

  // A plain font takes the font's part only; a TVYRFont from a plain font keeps its own alpha.
  TFont* plain = New<TFont>();
  TFreeGuard<TFont> plainGuard(plain);
  plain->Assign(source);
  EXPECT_EQ(clRed, plain->Color());
  plain->SetColor(clBlue);
  target->Assign(plain);
  EXPECT_EQ(clBlue, target->Color());
  EXPECT_EQ(77, target->ColorAlpha());
}

// Measures a text first without and then with a shadow. The extents (2, 2, 4, 4) add left plus
// right to the width and top plus bottom to the height, 6 pixels each way.
TEST(TextLayoutPaintingFont, MeasuresWithTheShadowExtents)
{
  TVYRFont* font = New<TVYRFont>();
  TFreeGuard<TVYRFont> fontGuard(font);
  UseTestFont(font);
  TSize plain = vyTextSize(static_cast<TFont*>(font), L"Shadow");
  EXPECT_EQ(Text(TRect(0, 0, plain.cx, plain.cy)), Text(TRect(0, 0, font->MeasureSize(L"Shadow").cx, font->MeasureSize(L"Shadow").cy)));
  font->Shadow()->SetColor(0xFF000000);
  font->Shadow()->SetBlur(15); // extents (2, 2, 4, 4)
  TSize shadowed = font->MeasureSize(L"Shadow");
  EXPECT_EQ(plain.cx + 6, shadowed.cx);
  EXPECT_EQ(plain.cy + 6, shadowed.cy);
  // The second argument limits how many characters are measured: six of "Shadow!" leave out the
  // exclamation mark.
  EXPECT_EQ(shadowed, font->MeasureSize(L"Shadow!", 6));

  // A size with an empty side stays as it is.
  TSize empty(0, 20);
  font->AppendTextExtends(empty);
  // Adding the extents here would turn an empty text into one that takes up room for its shadow.
  EXPECT_EQ(TSize(0, 20), empty);
  EXPECT_EQ(TSize(0, 0), font->MeasureSize(L""));
}

// ---------------------------------------------------------------------------------------------
// Alpha text

TEST(TextLayoutPaintingAlphaText, TintTurnsWhiteCoverageIntoPremultipliedAlpha)
{
  // Create takes its values in the order alpha, red, green, blue.
  TVYRDib* bitmap = New<TVYRDib>(4, 1);
  TFreeGuard<TVYRDib> bitmapGuard(bitmap);
  bitmap->SetPixel(0, 0, TVYRPixel32::Create(0, 255, 255, 255)); // a solid glyph pixel (GDI leaves alpha 0)
  bitmap->SetPixel(1, 0, TVYRPixel32::Create(0, 128, 128, 128)); // a grey edge
  bitmap->SetPixel(2, 0, TVYRPixel32::Create(99, 0, 0, 0));      // no ink: transparent whatever its alpha
  bitmap->SetPixel(3, 0, TVYRPixel32::Create(0, 255, 0, 0));     // red counts 77 of 256 parts
  vyTintTextBitmap(bitmap, TVYRPixel32::Create(255, 255, 255, 255));
  EXPECT_EQ(254, bitmap->GetPixel(0, 0).A);
  // Half grey ends at 95 where a proportional scale would give about 127, so coverage does not
  // follow the grey level in a straight line.
  EXPECT_EQ(95, bitmap->GetPixel(1, 0).A);
  EXPECT_EQ(TVYRPixel32(), bitmap->GetPixel(2, 0));
  // 255 * 77 / 256 is 76.7, cut to 76.
  EXPECT_EQ(76, bitmap->GetPixel(3, 0).A);

  // The colour's alpha scales the coverage; the pixels are premultiplied in the colour.
  bitmap->SetPixel(0, 0, TVYRPixel32::Create(0, 255, 255, 255));
  vyTintTextBitmap(bitmap, TVYRPixel32::Create(128, 255, 0, 100));
  // Full coverage of 254 scaled by alpha 128 of 255 gives 127. The channels are then scaled by
  // that alpha: red 255 becomes 127, green stays 0 and blue 100 becomes 50.
  EXPECT_EQ(TVYRPixel32::Create(127, 127, 0, 50), bitmap->GetPixel(0, 0));
}

// Takes the mask of the text without a shadow as a stencil and predicts the shadow as that stencil
// moved by each offset, all copies laid over one another. The real shadow must match the
// prediction at every pixel of the 24 by 22 bitmap, so a missing copy and a surplus one both fail.
TEST(TextLayoutPaintingAlphaText, ShadowsAreDrawnAtTheirOffsets)
{
  TVYRFont* font = New<TVYRFont>();
  TFreeGuard<TVYRFont> fontGuard(font);
  UseTestFont(font, clWhite);
  const TPoint origin(4, 4);
  // The origin leaves 4 pixels free at the left and top, more than the largest offset of 3, so
  // shifted copies are not cut off there.
  std::vector<TMask> plain = DrawCore(L"Il", font, 24, 22, origin);
  ASSERT_EQ(1u, plain.size());
  ASSERT_GT(plain[0].Count(), 10);

  struct TCase
  {
    TVYRMarginPart Direction;
    int32_t Size;
    std::vector<TPoint> Offsets;
  };
  const TCase cases[] = {
      {mzClient, 1, {TPoint(-1, 0), TPoint(-1, 1), TPoint(0, -1), TPoint(0, 1), TPoint(1, -1), TPoint(1, 0)}},
      {mzRightBottom, 2, {TPoint(1, 1), TPoint(2, 2)}},
      {mzLeft, 3, {TPoint(-1, 0), TPoint(-2, 0), TPoint(-3, 0)}},
      {mzRightTop, 1, {TPoint(1, -1)}},
  };
  // With text alpha 0 the text's own bitmap is left out, which is why a single mask is expected
  // per case below.
  font->SetColorAlpha(0); // the shadow alone
  for (const TCase& c : cases)
  {
    font->Shadow()->Reset();
    font->Shadow()->SetColor(0xFF000000);
    font->Shadow()->SetDirection(c.Direction);
    font->Shadow()->SetSize(c.Size);
    std::vector<TMask> drawn = DrawCore(L"Il", font, 24, 22, origin);
    ASSERT_EQ(1u, drawn.size()) << c.Direction;
    for (int32_t y = 0; y < 22; ++y)
      for (int32_t x = 0; x < 24; ++x)
      {
        bool expected = false;
        // A pixel is expected when some offset leads back to a glyph pixel. For offset (1, -1),
        // the shadow at (10, 5) comes from the glyph pixel at (9, 6).
        for (const TPoint& offset : c.Offsets)
          expected = expected || plain[0].At(x - offset.X, y - offset.Y);
        ASSERT_EQ(expected, drawn[0].At(x, y)) << "direction " << c.Direction << " at " << x << ", " << y;
      }
  }

  // A blur spreads the shadow; shadow and text come as two bitmaps, the shadow first.
  font->SetColorAlpha(255);
  font->Shadow()->SetBlur(20);
  std::vector<TMask> both = DrawCore(L"Il", font, 24, 22, origin);
  ASSERT_EQ(2u, both.size());
  EXPECT_GT(both[0].Count(), plain[0].Count() * 2);
  // The shadow must not move or alter the text's own mask.
  EXPECT_EQ(plain[0].Bits, both[1].Bits);

  // Nothing for an empty size; nothing at all for a colourless font without shadow.
  EXPECT_TRUE(DrawCore(L"Il", font, 0, 22, origin).empty());
  // Both steps are needed for an empty result: a remaining shadow or a remaining text colour would
  // each give a bitmap.
  font->Shadow()->Reset();
  font->SetColor(clNone);
  EXPECT_TRUE(DrawCore(L"Il", font, 24, 22, origin).empty());
}

TEST(TextLayoutPaintingAlphaText, DrawsInTheColourAndLeavesTheRestUntouched)
{
  TSurface surface(80, 30, clWhite);
  TVYRFont* font = New<TVYRFont>();
  TFreeGuard<TVYRFont> fontGuard(font);
  UseTestFont(font, clRed);
  DrawText32(surface.Canvas(), TRect(10, 5, 70, 25), L"HIH", font);

  // The same text by GDI on a second surface shows which pixels the glyphs cover.
  TSurface reference(80, 30, clWhite);
  reference.Canvas()->Font()->Assign(font);
  // A clear brush keeps TextOut from painting a background box, so whatever is not white on this
  // surface is a glyph pixel.
  reference.Canvas()->Brush()->SetStyle(bsClear);
  vyTextOut(reference.Canvas(), 10, 5, L"HIH");
  int32_t glyphPixels = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 80; ++x)
    {
      TVYRPixel32 p = surface.Pixel(x, y);
      if (reference.At(x, y) == clWhite)
        ASSERT_EQ(clWhite, p.ToColor()) << x << ", " << y;
      else
      {
        ++glyphPixels;
        // Alpha 254 over white: red stays, green and blue keep 1 of 255.
        ASSERT_EQ(255, p.R) << x << ", " << y;
        ASSERT_LE(p.G, 2) << x << ", " << y;
        ASSERT_LE(p.B, 2) << x << ", " << y;
      }
    }
  // Guards against an empty reference: with no glyph pixels the loop would have compared white
  // with white and passed.
  EXPECT_GT(glyphPixels, 20);

  // At colour alpha 0 without a shadow nothing is drawn.
  surface.Fill(clWhite);
  font->SetColorAlpha(0);
  DrawText32(surface.Canvas(), TRect(10, 5, 70, 25), L"HIH", font);
  EXPECT_EQ(80 * 30, surface.Count(clWhite));

  // With a shadow only the shadow is: blue, one pixel right and down of the glyphs.
  font->Shadow()->SetColor(0xFF0000FF);
  DrawText32(surface.Canvas(), TRect(10, 5, 70, 25), L"HIH", font);
  int32_t shadowPixels = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 80; ++x)
    {
      TColor c = surface.At(x, y);
      // The default shadow lies at offset (1, 1), so the glyph pixel that casts the shadow at x, y
      // is one to the left and one up.
      bool shadow = reference.IsInk(x - 1, y - 1);
      if (!shadow)
        ASSERT_EQ(clWhite, c) << x << ", " << y;
      else
      {
        ++shadowPixels;
        ASSERT_GE(GetBValue(c), 254) << x << ", " << y;
        ASSERT_LE(GetRValue(c), 2) << x << ", " << y;
      }
    }
  // The counts agree because the text sits well inside the surface, and moving it by one pixel
  // loses nothing at the edges.
  EXPECT_EQ(glyphPixels, shadowPixels);
}

TEST(TextLayoutPaintingAlphaText, AlignsShortensAndDuplicates)
{
  TVYRFont* font = New<TVYRFont>();
  TFreeGuard<TVYRFont> fontGuard(font);
  UseTestFont(font, clBlack);
  TSurface surface(120, 40, clWhite);
  const TRect box(10, 5, 110, 35);

  // Right and bottom alignment: the text ends near the box's right and bottom edges.
  DrawText32(surface.Canvas(), box, L"Wide", font, taRightJustify, taAlignBottom);
  TRect ink = surface.InkBounds(clWhite);
  TSize size = vyTextSize(static_cast<TFont*>(font), L"Wide");
  EXPECT_GE(ink.Left, box.Right - size.cx) << Text(ink);
  EXPECT_LE(ink.Right, box.Right) << Text(ink);
  EXPECT_GE(ink.Top, box.Bottom - size.cy) << Text(ink);
  // Left-aligned text would start near x = 10, so this bound shows that the alignment took effect
  // and not just that the ink fits the box.
  EXPECT_GT(ink.Left, 50) << Text(ink);

  // Nothing outside a visible part, nothing for an empty rect.
  surface.Fill(clWhite);
  // This rect lies to the right of the 120 pixel wide surface; the next one has no width.
  DrawText32(surface.Canvas(), TRect(200, 0, 300, 20), L"Wide", font);
  DrawText32(surface.Canvas(), TRect(10, 5, 10, 35), L"Wide", font);
  EXPECT_EQ(120 * 40, surface.Count(clWhite));

  // An end ellipsis keeps the text inside a narrow box.
  const TRect narrow(10, 5, 40, 25);
  DrawText32(surface.Canvas(), narrow, L"MMMMMMMMMM", font, taLeftJustify, taAlignTop, true);
  ink = surface.InkBounds(clWhite);
  EXPECT_LE(ink.Right, narrow.Right) << Text(ink);
  EXPECT_GE(ink.Left, narrow.Left) << Text(ink);

  // Duplicated: the same glyphs again further right, at the offset inside the rect.
  TSurface single(120, 40, clWhite);
  // A duplicate distance of 0 gives the single drawing that serves as the measure for the second
  // one.
  DrawText32Duplicated(single.Canvas(), box, L"l", TPoint(3, 2), 0, font);
  TRect one = single.InkBounds(clWhite);
  single.Fill(clWhite);
  DrawText32Duplicated(single.Canvas(), box, L"l", TPoint(3, 2), 4, font);
  TRect two = single.InkBounds(clWhite);
  EXPECT_EQ(one.Left, two.Left);
  // With distance 4 the left and top edges stay and the right edge moves by exactly 4, so the copy
  // is added beside the original, which keeps its place.
  EXPECT_EQ(one.Right + 4, two.Right);
  EXPECT_EQ(one.Top, two.Top);
  EXPECT_GE(one.Left, box.Left + 3);
}

// ---------------------------------------------------------------------------------------------
// Painting layouts

namespace
{
// The channels are red 40, green 85 and blue 160. The tests compare pixels with this value
// exactly.
constexpr TColor LinkColorOfBlack = 40 | (85 << 8) | (160 << 16);

// A layout of a class over a Tahoma font (black unless said otherwise) on a white surface.
template <class TLayout = TVYRTextLayout, class TLayoutFont = TFont>
struct TPainted
{
  TSurface Surface;
  TLayoutFont* Font;
  TLayout* Layout;

  // Surface is declared before the two pointers, so it exists before the body creates the font and
  // then the layout that is built over it.
  explicit TPainted(int32_t AWidth = 160, int32_t AHeight = 40) : Surface(AWidth, AHeight, clWhite)
  {
    Font = New<TLayoutFont>();
    UseTestFont(Font);
    Layout = New<TLayout>(Font);
  }
  ~TPainted()
  {
    // The layout was created over the font, so it goes first; the other order would leave it with
    // a freed font during its own destruction.
    Layout->Free();
    Font->Free();
  }
  // Goes through text, bounds and options before drawing. Options fall back to 0 on a call that
  // names none, and the surface is not cleared, so tests that draw twice fill it with white in
  // between.
  void Draw(const String& AText, const TRect& ABounds, TVYRTextLayoutOptions AOptions = 0)
  {
    Layout->SetText(AText, TVYRTextFormatSettings::Formatted());
    Layout->SetBounds(ABounds);
    Layout->SetOptions(AOptions);
    Layout->Draw(Surface.Canvas());
  }
  // The first text block of the rows with exactly that text.
  TVYRTextLayoutBlockText* Block(const String& AText) const
  {
    // The rows are walked in order and other block kinds are skipped, so a text that occurs twice
    // yields its first block. Rows come from laying out the text, so the tests look blocks up
    // after Draw.
    for (TVYRTextLayoutRow* row : *Layout->Rows())
      for (TVYRTextLayoutBlock* block : *row)
        if (block->InheritsFrom(TVYRTextLayoutBlockText::StaticClass()) && block->ToString() == AText)
          return static_cast<TVYRTextLayoutBlockText*>(block);
    // Records a failure and lets the test run on; the fatal ASSERT macros need a function that
    // returns void.
    ADD_FAILURE() << "no block " << U8(AText);
    return nullptr;
  }
  TRect Bounds(const String& AText) const
  {
    TVYRTextLayoutBlockText* block = Block(AText);
    // An unknown text gives an empty rect, so the counts that follow find no pixels and do not run
    // into a null block.
    return block ? block->Bounds() : TRect();
  }
  // How many pixels inside the rect have the colour.
  int32_t Count(TColor AColor, const TRect& ARect) const
  {
    int32_t result = 0;
    // Right and bottom are exclusive, matching Width() * Height() as the number of pixels visited.
    for (int32_t y = ARect.Top; y < ARect.Bottom; ++y)
      for (int32_t x = ARect.Left; x < ARect.Right; ++x)
        result += Surface.At(x, y) == AColor;
    return result;
  }
};

// The pixels that differ from white.
std::vector<bool> Ink(const TSurface& ASurface)
{
  std::vector<bool> result;
  // The arrow reaches the object behind the surface for its size, while the dot uses the surface's
  // own pixel access. Entries go row by row, so entry i lies in column i % width.
  for (int32_t y = 0; y < ASurface->Height(); ++y)
    for (int32_t x = 0; x < ASurface->Width(); ++x)
      result.push_back(ASurface.At(x, y) != clWhite);
  return result;
}
} // namespace

TEST(TextLayoutPaintingLayout, LinksArePaintedInTheLinkColourAndUnderlined)
{
  TPainted<> painted;
  EXPECT_EQ(LinkColorOfBlack, painted.Layout->GetDefaultHyperLinkColor());

  painted.Draw(L"[url=a]link[/url]", TRect(4, 4, 150, 36));
  TRect link = painted.Bounds(L"link");
  int32_t linkPixels = painted.Count(LinkColorOfBlack, link);
  EXPECT_GT(linkPixels, 20);
  // The two counts add up to the whole rectangle only if the text has no grey edges, which is why
  // the test font matters here.
  EXPECT_EQ(link.Width() * link.Height(), linkPixels + painted.Count(clWhite, link)) << "only link colour and white";
  EXPECT_EQ(painted.Surface.Count(clWhite) + linkPixels, 160 * 40) << "nothing outside the link's text";
  // The underline: a row of the text's cells in the link colour from end to end.
  int32_t fullRows = 0;
  for (int32_t y = link.Top; y < link.Bottom; ++y)
    fullRows += painted.Count(LinkColorOfBlack, TRect(link.Left, y, link.Right, y + 1)) == link.Width();
  EXPECT_GE(fullRows, 1);

  // A colour inside a link applies to its text; after it the link colour returns, and the
  // underline runs on across the spaces.
  painted.Surface.Fill(clWhite);
  painted.Draw(L"[url=a]ab [color=red]x[/color] cd[/url]", TRect(4, 4, 150, 36));
  TRect ab = painted.Bounds(L"ab"), x = painted.Bounds(L"x"), cd = painted.Bounds(L"cd");
  EXPECT_GT(painted.Count(LinkColorOfBlack, ab), 10);
  EXPECT_GT(painted.Count(clRed, x), 5);
  // The underline beneath "x" must take the inner colour as well, since a single pixel in the link
  // colour would fail this.
  EXPECT_EQ(0, painted.Count(LinkColorOfBlack, x));
  EXPECT_GT(painted.Count(LinkColorOfBlack, cd), 10);
  EXPECT_EQ(0, painted.Count(clRed, cd));
  int32_t underlines = 0;
  for (int32_t y = ab.Top; y < ab.Bottom; ++y)
  {
    // A row counts as underline when the link colour fills it from end to end of "ab". The same
    // row is then followed through the gap up to "x", where each pixel of the space must carry
    // that colour too.
    if (painted.Count(LinkColorOfBlack, TRect(ab.Left, y, ab.Right, y + 1)) != ab.Width())
      continue;
    ++underlines;
    EXPECT_EQ(x.Left - ab.Right, painted.Count(LinkColorOfBlack, TRect(ab.Right, y, x.Left, y + 1))) << "space underlined";
  }
  EXPECT_GE(underlines, 1);
}

// Draws one text three ways: the plain layout fills words and the space between them,
// TVYRTextLayout32 fills the space but not the words, and with a shadow the 32-bit layout fills
// behind the words as well.
TEST(TextLayoutPaintingLayout, BackgroundsFillWordCellsOnTheCanvasOnly)
{
  const String text = L"[backcolor=yellow]a b[/backcolor] c";
  {
    TPainted<> painted;
    painted.Draw(text, TRect(4, 4, 150, 36));
    TRect a = painted.Bounds(L"a"), b = painted.Bounds(L"b"), c = painted.Bounds(L"c");
    int32_t cells = a.Width() * a.Height();
    // Yellow and black together must make up the whole cell, so neither white nor a mixed colour
    // may remain.
    EXPECT_EQ(cells, painted.Count(clYellow, a) + painted.Count(clBlack, a)) << "the cell of a is yellow";
    EXPECT_GT(painted.Count(clYellow, b), 10);
    EXPECT_EQ((b.Left - a.Right) * a.Height(), painted.Count(clYellow, TRect(a.Right, a.Top, b.Left, a.Bottom)));
    EXPECT_EQ(0, painted.Count(clYellow, c));
  }
  {
    TPainted<TVYRTextLayout32> painted;
    painted.Draw(text, TRect(4, 4, 150, 36));
    TRect a = painted.Bounds(L"a"), b = painted.Bounds(L"b");
    EXPECT_EQ(0, painted.Count(clYellow, a)) << "words stay unfilled";
    EXPECT_EQ(0, painted.Count(clYellow, b));
    EXPECT_GT(painted.Count(clWhite, a), 10);
    // The space between them is filled.
    EXPECT_EQ((b.Left - a.Right) * a.Height(), painted.Count(clYellow, TRect(a.Right, a.Top, b.Left, a.Bottom)));
  }
  {
    // With a shadow the background pass fills behind the words too.
    TPainted<TVYRTextLayout32, TVYRFont> painted;
    painted.Font->Shadow()->SetColor(0xFF0000FF);
    painted.Draw(text, TRect(4, 4, 150, 36));
    TRect a = painted.Bounds(L"a");
    // Black glyphs and the blue shadow cover part of the cell, so a third of it in yellow is
    // enough. The next check rules out white that was left unfilled.
    EXPECT_GT(painted.Count(clYellow, a), a.Width() * a.Height() / 3);
    EXPECT_EQ(0, painted.Count(clWhite, a));
  }
}

// Draws the same layout without and with a shadow and sorts each pixel by the plain drawing:
// glyph, shadow of a glyph, or untouched. Runs for both layout classes.
TEST(TextLayoutPaintingLayout, ShadowsArePaintedUnderTheText)
{
  for (bool alpha : {false, true})
  {
    TSurface plain(120, 30, clWhite);
    TSurface shadowed(120, 30, clWhite);
    TVYRFont* font = New<TVYRFont>();
    TFreeGuard<TVYRFont> fontGuard(font);
    UseTestFont(font);
    TVYRTextLayout* layout = alpha ? New<TVYRTextLayout32>(font) : New<TVYRTextLayout>(font);
    // Guards are destroyed in reverse order, so the layout is released before the font it was
    // created over.
    TFreeGuard<TVYRTextLayout> layoutGuard(layout);
    layout->SetText(L"Shade [b]me[/b]", TVYRTextFormatSettings::Formatted());
    layout->SetBounds(TRect(4, 4, 116, 28));
    layout->Draw(plain.Canvas());
    font->Shadow()->SetColor(0xFF0000FF); // blue, size 1, right and down
    // The font gained a shadow after the layout had measured its text, so the values worked out
    // before are dropped ahead of the second drawing. This shadow has extents of 0 at left and
    // top, so the glyphs keep their places and both surfaces can be compared.
    layout->FlushCalculatedValues();
    layout->Draw(shadowed.Canvas());

    int32_t glyphs = 0, shadows = 0;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 120; ++x)
      {
        TColor c = shadowed.At(x, y);
        if (plain.At(x, y) != clWhite)
        {
          ++glyphs;
          ASSERT_LE(GetRValue(c) + GetGValue(c), 4) << alpha << " glyph at " << x << ", " << y; // black on top
        }
        else if (plain.IsInk(x - 1, y - 1))
        {
          ++shadows;
          // Nearly opaque blue: the 32-bit render's white is itself alpha text, a little weaker.
          ASSERT_GE(GetBValue(c), 254) << alpha << " shadow at " << x << ", " << y;
          ASSERT_LE(GetRValue(c), 4) << alpha << " shadow at " << x << ", " << y;
        }
        else
          ASSERT_EQ(clWhite, c) << alpha << " untouched at " << x << ", " << y;
      }
    EXPECT_GT(glyphs, 30);
    EXPECT_GT(shadows, 10);
  }
}

TEST(TextLayoutPaintingLayout, DrawingClipsToTheBoundsAndRestoresTheCanvas)
{
  TPainted<> painted(100, 40);
  painted.Layout->SetText(L"Clipped text", TVYRTextFormatSettings::Formatted());
  painted.Layout->SetBounds(TRect(0, 0, 40, 20));
  // An unbounded width lets the row run past the 40 pixel wide bounds, so it takes the clip to
  // keep the ink inside.
  painted.Layout->SetOptions(tloUnboundedWidth);
  painted.Layout->Draw(painted.Surface.Canvas());
  TRect ink = painted.Surface.InkBounds(clWhite);
  EXPECT_LE(ink.Right, 40) << Text(ink);
  // The clip set for drawing must be gone afterwards, or later drawing on this canvas would be cut
  // off as well.
  EXPECT_EQ(nullptr, vySaveClipRegion(painted.Surface->Handle()));

  // Without clipping the whole row shows.
  painted.Surface.Fill(clWhite);
  painted.Layout->SetOptions(tloUnboundedWidth | tloNoClip);
  painted.Layout->Draw(painted.Surface.Canvas());
  // Also proves that the text really is wider than 40 pixels, without which the clipped case above
  // would show nothing.
  EXPECT_GT(painted.Surface.InkBounds(clWhite).Right, 40);

  // DrawTo moves the drawing by the point and gives the origin back.
  painted.Surface.Fill(clWhite);
  painted.Layout->SetOptions(0);
  painted.Layout->DrawTo(painted.Surface.Canvas(), TRect(0, 0, 40, 20), TPoint(30, 15));
  ink = painted.Surface.InkBounds(clWhite);
  EXPECT_GE(ink.Left, 30) << Text(ink);
  EXPECT_GE(ink.Top, 15) << Text(ink);
  // The 40 pixel wide bounds moved by 30 end at 70, so the clip has to move along with the text.
  EXPECT_LE(ink.Right, 70) << Text(ink);
  // Starting at -1 makes the checks fail if the call leaves the point unset, where zeros would
  // pass unnoticed.
  POINT origin = {-1, -1};
  GetWindowOrgEx(painted.Surface->Handle(), &origin);
  EXPECT_EQ(0, origin.x);
  EXPECT_EQ(0, origin.y);
}

TEST(TextLayoutPaintingLayout, ToStringOfACutLayoutIsTheWholeText)
{
  TPainted<> painted;
  painted.Layout->SetText(L"first row\r\nsecond row", TVYRTextFormatSettings::Formatted());
  // A height of 16 has room for one row of this font. With whole rows only, the second row is
  // dropped and the ellipsis marks the cut.
  painted.Layout->SetBounds(TRect(0, 0, 150, 16));
  painted.Layout->SetOptions(tloWholeRowsOnly | tloEndEllipsis);
  painted.Layout->Draw(painted.Surface.Canvas());
  ASSERT_EQ(1, painted.Layout->GetRowCount());
  EXPECT_TRUE(painted.Layout->Truncated());
  ASSERT_NE(nullptr, painted.Layout->Rows()->Items(0)->EndEllipsis());
  EXPECT_EQ(L"first row\r\nsecond row", painted.Layout->ToString());
}

// ---------------------------------------------------------------------------------------------
// Convenience routines

TEST(TextLayoutPaintingRoutines, AdvDrawTextMeasuresWithCalcRect)
{
  TSurface surface(200, 60, clWhite);
  UseTestFont(surface.Canvas()->Font());
  // Measuring keeps the left and top and pulls in the right and bottom, so the generous size given
  // here is not a result.
  TRect r(10, 20, 400, 300);
  vyAdvDrawText(surface.Canvas(), L"Hello [b]world[/b]", r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(10, r.Left);
  EXPECT_EQ(20, r.Top);
  SIZE hello = {}, space = {};
  surface.Canvas()->TextExtent(L"x"); // selects the font
  GetTextExtentPoint32W(surface.Canvas()->Handle(), L"Hello", 5, &hello);
  GetTextExtentPoint32W(surface.Canvas()->Handle(), L" ", 1, &space);
  EXPECT_GT(r.Width(), hello.cx + space.cx);  // "world" is bold and follows
  EXPECT_LT(r.Width(), 3 * (hello.cx + space.cx));
  TEXTMETRICW metrics = {};
  GetTextMetricsW(surface.Canvas()->Handle(), &metrics);
  EXPECT_EQ(metrics.tmHeight + metrics.tmExternalLeading, r.Height()); // one row: the line height
  EXPECT_EQ(200 * 60, surface.Count(clWhite)) << "nothing drawn";

  // Word wrap in a narrow rect gives two rows.
  TRect narrow(0, 0, hello.cx + 4, 0);
  vyAdvDrawText(surface.Canvas(), L"Hello Hello", narrow, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(narrow.Height(), 2 * hello.cy);
  EXPECT_LT(narrow.Height(), 3 * hello.cy);
}

TEST(TextLayoutPaintingRoutines, AdvDrawTextUnderlinesThePrefix)
{
  // Each call paints on a fresh surface and returns its ink, so results can be compared entry by
  // entry.
  auto draw = [](const String& AText, UINT AFlags) {
    TSurface surface(80, 24, clWhite);
    UseTestFont(surface.Canvas()->Font());
    TRect r(4, 4, 76, 20);
    vyAdvDrawText(surface.Canvas(), AText, r, AFlags);
    EXPECT_TRUE(surface.Canvas()->Font()->Style().IsEmpty()) << "the canvas keeps its font";
    return Ink(surface);
  };
  std::vector<bool> plain = draw(L"File", 0);
  std::vector<bool> prefixed = draw(L"&File", 0);
  int32_t extra = 0;
  for (size_t i = 0; i < plain.size(); ++i)
  {
    // The prefix may add ink but not remove it, which means the letters stay where they are
    // without the ampersand.
    ASSERT_FALSE(plain[i] && !prefixed[i]) << i;
    if (prefixed[i] && !plain[i])
    {
      ++extra;
      // The surface is 80 wide, so i % 80 is the column. The text starts at 4, and 9 further
      // pixels are the room granted to the F.
      EXPECT_LT(int32_t(i % 80), 4 + 9) << "the underline stays under the F";
    }
  }
  EXPECT_GE(extra, 4);
  EXPECT_EQ(plain, draw(L"&File", DT_HIDEPREFIX));
  EXPECT_NE(plain, draw(L"&File", DT_NOPREFIX)); // "&File" literally
  // A doubled ampersand stands for a literal one, so it looks the same as a single one with
  // prefixes switched off.
  EXPECT_EQ(draw(L"&&File", 0), draw(L"&File", DT_NOPREFIX));
}

TEST(TextLayoutPaintingRoutines, AdvDrawTextAligns)
{
  TSurface surface(120, 40, clWhite);
  UseTestFont(surface.Canvas()->Font());
  TRect r(0, 0, 120, 40);
  // DrawText in GDI honours DT_BOTTOM and DT_VCENTER together with DT_SINGLELINE; here they must
  // work without it.
  vyAdvDrawText(surface.Canvas(), L"Hi", r, DT_RIGHT | DT_BOTTOM);
  TRect ink = surface.InkBounds(clWhite);
  EXPECT_GT(ink.Left, 100) << Text(ink);
  EXPECT_GT(ink.Top, 20) << Text(ink);
  surface.Fill(clWhite);
  vyAdvDrawText(surface.Canvas(), L"Hi", r, DT_CENTER | DT_VCENTER);
  ink = surface.InkBounds(clWhite);
  EXPECT_NEAR(60, (ink.Left + ink.Right) / 2, 4) << Text(ink);
  EXPECT_NEAR(20, (ink.Top + ink.Bottom) / 2, 4) << Text(ink);

  // Tags left open stay in the text: the canvas gets its own font back, for drawing and for
  // measuring alike.
  for (UINT flags : {UINT(0), UINT(DT_CALCRECT)})
  {
    // Measuring writes its result into the rect, so each pass works on a copy and r keeps its
    // size.
    TRect bounds = r;
    vyAdvDrawText(surface.Canvas(), L"[b][size=20][color=red]Hi", bounds, flags);
    EXPECT_TRUE(surface.Canvas()->Font()->Style().IsEmpty()) << flags;
    EXPECT_EQ(-12, surface.Canvas()->Font()->Height()) << flags;
    EXPECT_EQ(clBlack, surface.Canvas()->Font()->Color()) << flags;
  }
}

TEST(TextLayoutPaintingRoutines, DrawFormattedTextKeepsTheCanvasFont)
{
  TSurface surface(160, 50, clWhite);
  UseTestFont(surface.Canvas()->Font(), clRed);
  // The doubled backslash puts a backslash and an n into the string, not a line break; the routine
  // has to turn the pair into one itself.
  vyDrawFormattedText(surface.Canvas(), L"one\\ntwo [url=x]three[/url]", TRect(4, 4, 156, 46), taLeftJustify, taAlignTop, false);
  TRect ink = surface.InkBounds(clWhite);
  EXPECT_GT(ink.Height(), 16) << "the escaped line break makes two rows: " << Text(ink);
  EXPECT_GT(surface.Count(clRed), 10);
  EXPECT_EQ(clRed, surface.Canvas()->Font()->Color());
  // The link's underline and colour must not stay behind in the canvas font once the text is
  // drawn.
  EXPECT_FALSE(surface.Canvas()->Font()->Style().Contains(fsUnderline));
  EXPECT_EQ(-12, surface.Canvas()->Font()->Height());

  // Nothing for an empty text or a rect out of sight.
  surface.Fill(clWhite);
  vyDrawFormattedText(surface.Canvas(), L"", TRect(4, 4, 156, 46), taLeftJustify, taAlignTop, false);
  vyDrawFormattedText(surface.Canvas(), L"text", TRect(200, 4, 300, 46), taLeftJustify, taAlignTop, false);
  EXPECT_EQ(160 * 50, surface.Count(clWhite));
}
