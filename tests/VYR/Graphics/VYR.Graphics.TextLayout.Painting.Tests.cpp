#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Graphics.h"

#include <vector>

namespace
{
constexpr TColor Marker = 0x00FF00; // lime: what drawing must not touch

// A surface painted with an opaque colour, freed on leave.
struct TSurface
{
  TVYRDib* D;
  TSurface(int32_t AWidth, int32_t AHeight, TColor AColor = Marker) : D(New<TVYRDib>(AWidth, AHeight))
  {
    GdipInit(); // as the host does before painting
    Fill(AColor);
  }
  ~TSurface() { D->Free(); }
  TVYRDib* operator->() const { return D; }
  TCanvas* Canvas() const { return D->Canvas(); }
  void Fill(TColor AColor) const
  {
    GdiFlush();
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = TVYRPixel32::Create(AColor, 255);
  }
  TVYRPixel32 Pixel(int32_t X, int32_t Y) const
  {
    GdiFlush();
    return D->GetPixel(X, Y);
  }
  TColor At(int32_t X, int32_t Y) const { return Pixel(X, Y).ToColor(); }
  int32_t Count(TColor AColor) const
  {
    int32_t result = 0;
    for (int32_t y = 0; y < D->Height(); ++y)
      for (int32_t x = 0; x < D->Width(); ++x)
        result += At(x, y) == AColor;
    return result;
  }
  // The bounds of the pixels that differ from the colour.
  TRect InkBounds(TColor ABackground) const
  {
    TRect r(D->Width(), D->Height(), 0, 0);
    for (int32_t y = 0; y < D->Height(); ++y)
      for (int32_t x = 0; x < D->Width(); ++x)
        if (At(x, y) != ABackground)
          r = TRect(std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1));
    return r;
  }
};

// Tahoma at 12 pixels draws without grey edges under Wine.
void UseTestFont(TFont* AFont, TColor AColor = clBlack)
{
  AFont->SetName(L"Tahoma");
  AFont->SetHeight(-12);
  AFont->SetColor(AColor);
}

// Which pixels of a bitmap carry any alpha, row by row.
struct TMask
{
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<bool> Bits;

  static TMask Of(TVYRDib* ABitmap)
  {
    GdiFlush();
    TMask result;
    result.Width = ABitmap->Width();
    result.Height = ABitmap->Height();
    for (int32_t i = 0; i < ABitmap->ColorCount(); ++i)
      result.Bits.push_back(ABitmap->Colors()[i].A != 0);
    return result;
  }
  bool At(int32_t X, int32_t Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height && Bits[Y * Width + X]; }
  int32_t Count() const { return static_cast<int32_t>(std::count(Bits.begin(), Bits.end(), true)); }
};

// The masks DrawText32Core hands out, in order.
std::vector<TMask> DrawCore(const String& AText, TVYRFont* AFont, int32_t AWidth, int32_t AHeight,
    const TPoint& AOrigin, int32_t ADuplicate = 0)
{
  std::vector<TMask> result;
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
  const TCase cases[] = {
      {mzRightBottom, 1, 0, 0, 1, TRect(0, 0, 1, 1)},
      {mzRightBottom, 1, 15, 2, 1, TRect(2, 2, 4, 4)},
      {mzClient, 2, 0, 0, 4, TRect(2, 2, 2, 2)},
      {mzLeftTop, 1, 10, 1, 1, TRect(3, 3, 1, 1)},
      {mzTop, 3, 1, 1, 3, TRect(1, 7, 1, 1)},
      {mzRight, 2, 50, 5, 2, TRect(5, 5, 9, 5)},
  };
  TFreeGuard<TVYRFontShadow> shadow(New<TVYRFontShadow>());
  EXPECT_FALSE(shadow->GetAssigned()); // no colour yet
  EXPECT_EQ(0, shadow->GetDrawIterations());
  for (const TCase& c : cases)
  {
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

TEST(TextLayoutPaintingShadow, SettersClampAndNotifyOnlyOnChange)
{
  int32_t changes = 0;
  TFreeGuard<TVYRFontShadow> shadow(New<TVYRFontShadow>([&](TObject*) { ++changes; }));
  shadow->SetSize(0);
  EXPECT_EQ(1, shadow->GetSize());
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

  TFreeGuard<TVYRFontShadow> other(New<TVYRFontShadow>());
  EXPECT_FALSE(other->Equals(shadow));
  other->Assign(shadow);
  EXPECT_TRUE(other->Equals(shadow));
  EXPECT_EQ(mzClient, other->GetDirection());
  EXPECT_EQ(3, other->GetSize());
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
  TFreeGuard<TVYRFont> font(New<TVYRFont>());
  int32_t changes = 0;
  font->SetOnChange([&](TObject*) { ++changes; });
  EXPECT_EQ(255, font->ColorAlpha());
  EXPECT_FALSE(font->Shadow()->GetAssigned());

  font->SetAlphaColor(0x80102030);
  EXPECT_EQ(0x302010, font->Color());
  EXPECT_EQ(0x80, font->ColorAlpha());
  EXPECT_EQ(0x80102030u, font->GetAlphaColor());
  font->SetAlphaColor(TAlphaColorConstants::Default); // counts as alpha 255
  EXPECT_EQ(clDefault, font->Color());
  EXPECT_EQ(255, font->ColorAlpha());
  EXPECT_EQ(TAlphaColorConstants::Default, font->GetAlphaColor());

  changes = 0;
  font->SetColorAlpha(255);
  EXPECT_EQ(0, changes);
  font->SetColorAlpha(10);
  EXPECT_EQ(1, changes);
  font->Shadow()->SetColor(0xFF000000);
  EXPECT_EQ(2, changes); // the shadow's change is the font's

  TFreeGuard<TVYRFontShadow> shadow(New<TVYRFontShadow>());
  shadow->SetColor(0x40FFFFFF);
  shadow->SetSize(2);
  font->SetShadow(shadow);
  EXPECT_TRUE(font->Shadow()->Equals(shadow));
  EXPECT_NE(shadow.Get(), font->Shadow()); // values taken, not the object
}

TEST(TextLayoutPaintingFont, AssignAndCloneCarryAlphaAndShadow)
{
  TFreeGuard<TVYRFont> source(New<TVYRFont>());
  UseTestFont(source, clRed);
  source->SetColorAlpha(77);
  source->Shadow()->SetColor(0xFF0000FF);
  source->Shadow()->SetDirection(mzLeft);
  source->Shadow()->SetBlur(12);

  TFreeGuard<TVYRFont> target(New<TVYRFont>());
  int32_t changes = 0;
  target->SetOnChange([&](TObject*) { ++changes; });
  target->Assign(source);
  EXPECT_EQ(1, changes); // one event for font, alpha and shadow together
  EXPECT_EQ(clRed, target->Color());
  EXPECT_EQ(77, target->ColorAlpha());
  EXPECT_TRUE(target->Shadow()->Equals(source->Shadow()));
  target->Assign(source);
  EXPECT_EQ(1, changes); // nothing changed

  TFreeGuard<TVYRFont> clone(source->Clone());
  EXPECT_TRUE(clone->InheritsFrom(TVYRFont::StaticClass()));
  EXPECT_EQ(L"Tahoma", clone->Name());
  EXPECT_EQ(77, clone->ColorAlpha());
  EXPECT_TRUE(clone->Shadow()->Equals(source->Shadow()));

  // A plain font takes the font's part only; a TVYRFont from a plain font keeps its own alpha.
  TFreeGuard<TFont> plain(New<TFont>());
  plain->Assign(source);
  EXPECT_EQ(clRed, plain->Color());
  plain->SetColor(clBlue);
  target->Assign(plain);
  EXPECT_EQ(clBlue, target->Color());
  EXPECT_EQ(77, target->ColorAlpha());
}

TEST(TextLayoutPaintingFont, MeasuresWithTheShadowExtents)
{
  TFreeGuard<TVYRFont> font(New<TVYRFont>());
  UseTestFont(font);
  TSize plain = vyTextSize(static_cast<TFont*>(font), L"Shadow");
  EXPECT_EQ(Text(TRect(0, 0, plain.cx, plain.cy)), Text(TRect(0, 0, font->MeasureSize(L"Shadow").cx, font->MeasureSize(L"Shadow").cy)));
  font->Shadow()->SetColor(0xFF000000);
  font->Shadow()->SetBlur(15); // extents (2, 2, 4, 4)
  TSize shadowed = font->MeasureSize(L"Shadow");
  EXPECT_EQ(plain.cx + 6, shadowed.cx);
  EXPECT_EQ(plain.cy + 6, shadowed.cy);
  EXPECT_EQ(shadowed, font->MeasureSize(L"Shadow!", 6));

  // A size with an empty side stays as it is.
  TSize empty(0, 20);
  font->AppendTextExtends(empty);
  EXPECT_EQ(TSize(0, 20), empty);
  EXPECT_EQ(TSize(0, 0), font->MeasureSize(L""));
}

// ---------------------------------------------------------------------------------------------
// Alpha text

TEST(TextLayoutPaintingAlphaText, TintTurnsWhiteCoverageIntoPremultipliedAlpha)
{
  TFreeGuard<TVYRDib> bitmap(New<TVYRDib>(4, 1));
  bitmap->SetPixel(0, 0, TVYRPixel32::Create(0, 255, 255, 255)); // a solid glyph pixel (GDI leaves alpha 0)
  bitmap->SetPixel(1, 0, TVYRPixel32::Create(0, 128, 128, 128)); // a grey edge
  bitmap->SetPixel(2, 0, TVYRPixel32::Create(99, 0, 0, 0));      // no ink: transparent whatever its alpha
  bitmap->SetPixel(3, 0, TVYRPixel32::Create(0, 255, 0, 0));     // red counts 77 of 256
  vyTintTextBitmap(bitmap, TVYRPixel32::Create(255, 255, 255, 255));
  EXPECT_EQ(254, bitmap->GetPixel(0, 0).A);
  EXPECT_EQ(95, bitmap->GetPixel(1, 0).A);
  EXPECT_EQ(TVYRPixel32(), bitmap->GetPixel(2, 0));
  EXPECT_EQ(77, bitmap->GetPixel(3, 0).A);

  // The colour's alpha scales the coverage; the pixels are premultiplied in the colour.
  bitmap->SetPixel(0, 0, TVYRPixel32::Create(0, 255, 255, 255));
  vyTintTextBitmap(bitmap, TVYRPixel32::Create(128, 255, 0, 100));
  EXPECT_EQ(TVYRPixel32::Create(127, 127, 0, 50), bitmap->GetPixel(0, 0));
}

TEST(TextLayoutPaintingAlphaText, ShadowsAreDrawnAtTheirOffsets)
{
  TFreeGuard<TVYRFont> font(New<TVYRFont>());
  UseTestFont(font, clWhite);
  const TPoint origin(4, 4);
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
  EXPECT_EQ(plain[0].Bits, both[1].Bits);

  // Nothing for an empty size; nothing at all for a colourless font without shadow.
  EXPECT_TRUE(DrawCore(L"Il", font, 0, 22, origin).empty());
  font->Shadow()->Reset();
  font->SetColor(clNone);
  EXPECT_TRUE(DrawCore(L"Il", font, 24, 22, origin).empty());
}

TEST(TextLayoutPaintingAlphaText, DrawsInTheColourAndLeavesTheRestUntouched)
{
  TSurface surface(80, 30, clWhite);
  TFreeGuard<TVYRFont> font(New<TVYRFont>());
  UseTestFont(font, clRed);
  DrawText32(surface.Canvas(), TRect(10, 5, 70, 25), L"HIH", font);

  // The same text by GDI on a second surface shows which pixels the glyphs cover.
  TSurface reference(80, 30, clWhite);
  reference.Canvas()->Font()->Assign(font);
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
      bool shadow = reference.At(x - 1, y - 1) != clWhite;
      if (!shadow)
        ASSERT_EQ(clWhite, c) << x << ", " << y;
      else
      {
        ++shadowPixels;
        ASSERT_GE(GetBValue(c), 254) << x << ", " << y;
        ASSERT_LE(GetRValue(c), 2) << x << ", " << y;
      }
    }
  EXPECT_EQ(glyphPixels, shadowPixels);
}

TEST(TextLayoutPaintingAlphaText, AlignsShortensAndDuplicates)
{
  TFreeGuard<TVYRFont> font(New<TVYRFont>());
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
  EXPECT_GT(ink.Left, 50) << Text(ink);

  // Nothing outside a visible part, nothing for an empty rect.
  surface.Fill(clWhite);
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
  DrawText32Duplicated(single.Canvas(), box, L"l", TPoint(3, 2), 0, font);
  TRect one = single.InkBounds(clWhite);
  single.Fill(clWhite);
  DrawText32Duplicated(single.Canvas(), box, L"l", TPoint(3, 2), 4, font);
  TRect two = single.InkBounds(clWhite);
  EXPECT_EQ(one.Left, two.Left);
  EXPECT_EQ(one.Right + 4, two.Right);
  EXPECT_EQ(one.Top, two.Top);
  EXPECT_GE(one.Left, box.Left + 3);
}
