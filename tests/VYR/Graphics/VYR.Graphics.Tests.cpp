/*
 * Checks the drawing layer against known numbers: colour tables and blending, HSL and HSV
 * conversions, colour texts, GDI blits, shapes, regions, clipping, text and fonts, and the shared
 * GDI+ painter. Most drawing tests paint on a memory surface filled with a marker colour or white,
 * then read single pixels, count colours or measure the bounds of the ink, so a stray pixel shows
 * up as a wrong count. Expected values are worked out by hand, or asked of the system where fonts
 * and system colours vary. The measuring canvas, the screen canvas, the region cache and the
 * painter are shared by the whole process, so tests set up the state they need and hand back what
 * they took.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "TestSurface.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Graphics.h"

#include <cmath>
#include <set>
#include <thread>

namespace
{
using C = TVYRColors;

// Splits a word written as 0xAARRGGBB, so 0x80FF0000 becomes alpha 128, red 255, green 0 and blue
// 0. The cases below can then be compared with Value() as plain hexadecimal.
TVYRPixel32 Pixel(uint32_t AWord)
{
  return TVYRPixel32::Create(uint8_t(AWord >> 24), uint8_t(AWord >> 16), uint8_t(AWord >> 8), uint8_t(AWord));
}

// A recolourable object, as a style is.
class TRecolorable : public TVYRUnknownObject, public IVYRColorSchema
{
public:
  using inherited = TVYRUnknownObject;
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  void ApplyColorSchema(const TVYRColorSchema& AValue) override { Received = AValue; }
  // Starts with a schema the test does not send, so finding the sent one here shows that the call
  // arrived.
  TVYRColorSchema Received = TVYRColorSchema::Create(1, 1);
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables and premultiplication

TEST(ColorTables, FilledByTheClassConstructor)
{
  // This table gives the same answer for either order of its indexes: 100 * 255 / 200 and 50 * 255
  // / 100 are both 127.5, which rounds to 128. A zero on either side gives 0, so there is no
  // division by zero.
  EXPECT_EQ(128, C::UnpremultiplyTable[200][100]);
  EXPECT_EQ(128, C::UnpremultiplyTable[50][100]);
  EXPECT_EQ(255, C::UnpremultiplyTable[100][100]);
  EXPECT_EQ(0, C::UnpremultiplyTable[0][100]);
  EXPECT_EQ(0, C::UnpremultiplyTable[100][0]);
  EXPECT_EQ(128, C::PremultiplyTable[255][128]);
  EXPECT_EQ(64, C::PremultiplyTable[128][128]); // 64.25
  EXPECT_EQ(1, C::PremultiplyTable[1][128]);    // 0.502 rounds up
  EXPECT_EQ(0, C::PremultiplyTable[1][127]);    // 0.498 rounds down
  // Premultiplying is a product, so swapping the indexes must not matter. ASSERT ends the test at
  // the first bad pair instead of reporting up to 65536 of them.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j)
      ASSERT_EQ(C::PremultiplyTable[i][j], C::PremultiplyTable[j][i]) << i << ", " << j;
}

TEST(ColorTables, PremultiplyAndBack)
{
  TVYRPixel32 p = TVYRPixel32::Create(128, 255, 100, 1);
  C::Premultiply(p);
  // At alpha 128, red 255 becomes 128, green 100 * 128 / 255 = 50.2 becomes 50, and blue 0.502
  // becomes 1.
  EXPECT_EQ(TVYRPixel32::Create(128, 128, 50, 1), p);
  EXPECT_TRUE(C::ArePremultiplied(&p, 1));
  C::Unpremultiply(p);
  // The way back is not exact for small values: blue 1 * 255 / 128 = 1.99 rounds to 2, although it
  // started as 1.
  EXPECT_EQ(TVYRPixel32::Create(128, 255, 100, 2), p);

  // With alpha 0 the two directions differ. Premultiplying clears the colour to the null pixel,
  // while unpremultiplying leaves the pixel alone, since the colour cannot be recovered from
  // nothing.
  TVYRPixel32 clear = TVYRPixel32::Create(0, 10, 20, 30);
  TVYRPixel32 kept = clear;
  C::Premultiply(clear);
  EXPECT_EQ(C::NullPixel, clear);
  C::Unpremultiply(kept);
  EXPECT_EQ(TVYRPixel32::Create(0, 10, 20, 30), kept);
  // A premultiplied channel cannot exceed its alpha, and 10, 20 and 30 are above 0.
  EXPECT_FALSE(C::ArePremultiplied(&kept, 1));

  TVYRPixel32 row[3] = {TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(51, 255, 0, 255), TVYRPixel32::Create(0, 9, 9, 9)};
  C::Premultiply(row, 3);
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), row[0]);
  // Alpha 51 is a fifth of 255, so a full channel becomes exactly 51.
  EXPECT_EQ(TVYRPixel32::Create(51, 51, 0, 51), row[1]);
  EXPECT_EQ(C::NullPixel, row[2]);
  C::Premultiply(row, 0); // nothing
  C::Premultiply(row, -1);
}

// ---------------------------------------------------------------------------------------------
// Blending and per-pixel operations

TEST(ColorPixels, AlphaBlendOverOpaqueWhite)
{
  const TVYRPixel32 source = TVYRPixel32::Create(128, 128, 0, 0);
  // At alpha 255 the source keeps 128, and white contributes 255 - 128 = 127, so green and blue
  // are 0x7F. At alpha 128 the source shrinks to 64, white contributes 191, and they are 0xBF. Red
  // stays 255 in both, as the two parts add up again.
  struct TCase
  {
    uint8_t Alpha;
    uint32_t Expected;
  } cases[] = {{255, 0xFFFF7F7F}, {128, 0xFFFFBFBF}, {0, 0xFFFFFFFF}};
  for (const TCase& c : cases)
  {
    TVYRPixel32 target = Pixel(0xFFFFFFFF);
    C::AlphaBlend(target, source, c.Alpha);
    EXPECT_EQ(c.Expected, target.Value()) << int(c.Alpha);
  }
  // An opaque source at full alpha replaces the target.
  TVYRPixel32 target = Pixel(0x80402010);
  C::AlphaBlend(target, Pixel(0xFF123456));
  EXPECT_EQ(0xFF123456u, target.Value());
  // Two translucent pixels stay premultiplied.
  target = Pixel(0x80800000);
  C::AlphaBlend(target, Pixel(0x40004000));
  // The source alpha is 64, so 191/255 of the target remains: 128 becomes 96. Alpha is 64 + 96 =
  // 160, red 96 and green 64, and no channel exceeds the alpha.
  EXPECT_EQ(TVYRPixel32::Create(160, 96, 64, 0), target);

  TColor color = clWhite;
  C::AlphaBlend(color, clBlack, 128);
  // Black at 128 leaves 127/255 of white, which is 0x7F in each channel.
  EXPECT_EQ(0x7F7F7F, color);
}

// The system's AlphaBlend of one premultiplied pixel over another.
static uint32_t SystemBlend(uint32_t ATarget, uint32_t ASource, uint8_t AAlpha)
{
  // Both pixels live in 32-bit sections of one pixel each, because the system's blend reads a
  // source alpha only from a 32-bit bitmap.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 1;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits[2];
  HDC dc[2];
  HBITMAP bitmap[2];
  for (int i = 0; i < 2; ++i)
  {
    dc[i] = CreateCompatibleDC(nullptr);
    bitmap[i] = CreateDIBSection(dc[i], &info, DIB_RGB_COLORS, &bits[i], nullptr, 0);
    SelectObject(dc[i], bitmap[i]);
  }
  *static_cast<uint32_t*>(bits[0]) = ATarget;
  *static_cast<uint32_t*>(bits[1]) = ASource;
  // AC_SRC_ALPHA makes the system use the source's own alpha and expect premultiplied channels;
  // AAlpha is multiplied on top of it.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  EXPECT_TRUE(::AlphaBlend(dc[0], 0, 0, 1, 1, dc[1], 0, 0, 1, 1, blend));
  // GDI may still hold the blend in its batch. Without the flush, the section's memory could be
  // read before the result is there.
  GdiFlush();
  // Copied out first, because the memory behind bits goes away with the bitmaps below.
  uint32_t result = *static_cast<uint32_t*>(bits[0]);
  for (int i = 0; i < 2; ++i)
  {
    // The context goes before the bitmap: a bitmap that is still selected into a device context
    // cannot be deleted.
    DeleteDC(dc[i]);
    DeleteObject(bitmap[i]);
  }
  return result;
}

TEST(ColorPixels, AlphaBlendAgreesWithTheSystem)
{
  // The words are already premultiplied, as both blends require: no colour channel exceeds the
  // alpha in its word.
  struct TCase
  {
    uint32_t Target, Source;
    uint8_t Alpha;
  } cases[] = {{0xFFFFFFFF, 0x80800000, 255}, {0xFFFFFFFF, 0x80800000, 128}, {0x80800000, 0x40004000, 255},
      {0x40102030, 0xC0806040, 200}, {0xFF204060, 0xFF0000FF, 255}, {0xFF204060, 0x00000000, 77}};
  for (const TCase& c : cases)
  {
    TVYRPixel32 ours = Pixel(c.Target);
    C::AlphaBlend(ours, Pixel(c.Source), c.Alpha);
    TVYRPixel32 system = Pixel(SystemBlend(c.Target, c.Source, c.Alpha));
    // The system rounds on its own: one step either way.
    for (auto channel : {&TVYRPixel32::B, &TVYRPixel32::G, &TVYRPixel32::R, &TVYRPixel32::A})
      EXPECT_NEAR(system.*channel, ours.*channel, 1) << std::hex << c.Target << " " << c.Source << " " << int(c.Alpha);
  }
  // Exactly the same words in the exact cases: an opaque or a transparent source.
  TVYRPixel32 ours = Pixel(0xFF204060);
  C::AlphaBlend(ours, Pixel(0xFF0000FF));
  EXPECT_EQ(SystemBlend(0xFF204060, 0xFF0000FF, 255), ours.Value());
  ours = Pixel(0xFF204060);
  C::AlphaBlend(ours, Pixel(0), 90);
  EXPECT_EQ(SystemBlend(0xFF204060, 0, 90), ours.Value());
}

TEST(ColorPixels, MixTintGrayscaleAndDisabled)
{
  TVYRPixel32 m = Pixel(0xFF000000);
  C::Mix(m, Pixel(0x00FFFFFF), 128);
  // The last argument is the share of the second pixel, and alpha is mixed like the colours: 255 *
  // 127 / 255 = 127 for alpha, and 255 * 128 / 255 = 128 for the channels.
  EXPECT_EQ(0x7F808080u, m.Value());

  TVYRPixel32 blue[2] = {TVYRPixel32::Create(255, 0, 0, 255), TVYRPixel32::Create(255, 0, 0, 255)};
  C::Tint(blue, 1, TVYRPixel32::Create(TAlphaColor(0x80FF0000)));
  // The tint's alpha is its share: 128 parts of red join 127 parts of the blue that was there, and
  // the pixel's own alpha stays 255. At alpha 255 the tint replaces the colour, and at 0 it
  // changes nothing, as the next two calls show.
  EXPECT_EQ(TVYRPixel32::Create(255, 128, 0, 127), blue[0]);
  C::Tint(blue + 1, 1, TVYRPixel32::Create(255, 1, 2, 3));
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), blue[1]);
  C::Tint(blue + 1, 1, TVYRPixel32::Create(0, 200, 200, 200));
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), blue[1]);

  // The greys follow the usual luma weights: 0.299 * 255 gives 76 for red and 0.114 * 255 gives 29
  // for blue.
  struct TCase
  {
    uint32_t Pixel, Gray, Disabled;
  } cases[] = {
      {0xFFFF0000, 0xFF4C4C4C, 0x800E0E0E}, // red: grey 76; disabled alpha 128, grey 14
      {0xFF0000FF, 0xFF1D1D1D, 0x80272727}, // blue: grey 29; disabled grey 39
      {0x00000000, 0x00000000, 0x00000000}, // transparent: disabled leaves it
  };
  for (const TCase& c : cases)
  {
    TVYRPixel32 g = Pixel(c.Pixel), d = Pixel(c.Pixel);
    C::Grayscale(g);
    C::MakeDisabled(d);
    EXPECT_EQ(c.Gray, g.Value()) << std::hex << c.Pixel;
    EXPECT_EQ(c.Disabled, d.Value()) << std::hex << c.Pixel;
  }
  // Opaque magenta serves as the colour key, so it is passed over unless the second argument asks
  // for it to be treated like any other pixel.
  TVYRPixel32 mask = TVYRPixel32::Create(255, 255, 0, 255);
  C::MakeDisabled(mask);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 255), mask);
  C::MakeDisabled(mask, true);
  EXPECT_EQ(128, mask.A);
}

TEST(ColorPixels, HueSchemaAndColourChangesKeepTheColourKey)
{
  TVYRPixel32 pixels[2] = {TVYRPixel32::Create(255, 255, 0, 255), TVYRPixel32::Create(255, 255, 0, 0)};
  // Hue is on a byte scale here: 85 of 255 is a third of the circle, which turns red into green.
  // The magenta pixel is the colour key and stays.
  C::ChangeHue(pixels, 2, 85);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 255), pixels[0]);
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 255, 0), pixels[1]);

  const TVYRColorSchema green = TVYRColorSchema::Create(85, 100);
  TVYRPixel32 mask = C::MaskPixel;
  // Given full alpha, so the key has to be recognised in its opaque form too, both by the form for
  // one pixel and by the one for an array.
  mask.A = 255;
  C::ApplyColorSchema(mask, green);
  EXPECT_TRUE(C::IsMask(mask));
  C::ApplyColorSchema(&mask, 1, green);
  EXPECT_TRUE(C::IsMask(mask));
  TColor magenta = clFuchsia;
  C::ApplyColorSchema(magenta, green);
  // Magenta reads the same in both byte orders, so the TColor and the alpha colour forms keep the
  // same key.
  EXPECT_EQ(clFuchsia, magenta);
  TAlphaColor magentaAlpha = 0xFFFF00FF;
  C::ApplyColorSchema(magentaAlpha, green);
  EXPECT_EQ(0xFFFF00FFu, magentaAlpha);

  TColor red = clRed;
  C::ApplyColorSchema(red, green);
  // Hue 85 at full saturation moves pure red to pure green and leaves its lightness as it was.
  EXPECT_EQ(clLime, red);
  TAlphaColor none = TAlphaColorHelper::None, def = TAlphaColorHelper::Default, halfRed = 0x80FF0000;
  C::ApplyColorSchema(none, green);
  C::ApplyColorSchema(def, green);
  C::ApplyColorSchema(halfRed, TVYRColorSchema::Default());
  EXPECT_EQ(TAlphaColorHelper::None, none);
  EXPECT_EQ(TAlphaColorHelper::Default, def);
  EXPECT_EQ(0x80FF0000u, halfRed);
  // The colour turns green while its alpha of 0x80 is kept.
  EXPECT_EQ(0x8000FF00u, TAlphaColorHelper(halfRed).ApplyColorSchema(green));
  // The TColor and font forms leave their two special values alone, as the alpha form does.
  TFreeGuard<TFont> font(New<TFont>());
  for (TColor special : {clNone, clDefault})
  {
    TColor color = special;
    C::ApplyColorSchema(color, green);
    EXPECT_EQ(special, color);
    font->SetColor(special);
    C::ApplyColorSchema(font.Get(), green);
    EXPECT_EQ(special, font->Color());
  }

  // ChangeColor: the colour's hue and saturation at each pixel's lightness.
  TVYRPixel32 shades[2] = {TVYRPixel32::Create(255, 255, 255, 255), TVYRPixel32::Create(255, 0, 0, 0)};
  // At the two ends of the lightness scale hue and saturation do not show, so blue leaves white
  // white and black black.
  C::ChangeColor(shades, 2, TVYRPixel32::Create(255, 0, 0, 255));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), shades[0]);
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 0), shades[1]);
}

TEST(ColorPixels, OpaqueTransparentSwapFlipAndClone)
{
  TVYRPixel32 px[4] = {Pixel(0x00112233), Pixel(0x80445566), Pixel(0x10112233), Pixel(0x00000000)};
  // Only red, green and blue are compared with the key, so pixels 0 and 2 match in spite of their
  // alphas and become 0. The others are made opaque: 0x80445566 becomes 0xFF445566, and the
  // all-zero pixel becomes opaque black.
  C::MakeTransparent(px, 4, Pixel(0xFF112233));
  EXPECT_EQ(0u, px[0].Value());
  EXPECT_EQ(0xFF445566u, px[1].Value());
  EXPECT_EQ(0u, px[2].Value());
  EXPECT_EQ(0xFF000000u, px[3].Value());
  // Red and blue trade places, 0x445566 becoming 0x665544; green and alpha stay.
  C::BGRAtoRGBA(px + 1, 1);
  EXPECT_EQ(0xFF665544u, px[1].Value());
  C::MakeOpaque(px, 1);
  EXPECT_EQ(0xFF000000u, px[0].Value());

  // 3 x 2: rows swap first, then each row reverses.
  TVYRPixel32 image[6];
  for (uint32_t i = 0; i < 6; ++i)
    image[i] = Pixel(i);
  // The rows 0 1 2 and 3 4 5 become 3 4 5 and 0 1 2; after the second call they read 5 4 3 and 2 1
  // 0.
  C::Flip(image, 3, 2, false, true);
  EXPECT_EQ(3u, image[0].Value());
  EXPECT_EQ(2u, image[5].Value());
  C::Flip(image, 3, 2, true, false);
  EXPECT_EQ(5u, image[0].Value());
  EXPECT_EQ(0u, image[5].Value());

  TVYRPixel32* copy = image;
  // The pointer is passed by reference and comes back pointing to a new block, which the caller
  // releases with FreeMem. That is why a separate variable is used for the stack array.
  C::Clone(copy, 3, 2);
  ASSERT_NE(copy, image);
  EXPECT_EQ(0, memcmp(copy, image, sizeof(image)));
  FreeMem(copy);
  TVYRPixel32 f = Pixel(0x12345678);
  C::Flush(f);
  EXPECT_EQ(C::NullPixel, f);
}

// ---------------------------------------------------------------------------------------------
// HSL and HSV

TEST(ColorSpaces, ByteHslOfPrimariesAndBack)
{
  // All three parts are scaled to bytes: blue's hue is 2/3 of 255 = 170, and a lightness of one
  // half is 127.5, rounded to 128. A grey has no hue, so hue and saturation are 0.
  struct TCase
  {
    TColor Color;
    uint8_t H, S, L;
  } cases[] = {{clBlue, 170, 255, 128}, {clRed, 0, 255, 128}, {clLime, 85, 255, 128}, {clGray, 0, 0, 128}, {clWhite, 0, 0, 255}};
  for (const TCase& c : cases)
  {
    uint8_t h, s, l;
    C::RGBtoHSLi(c.Color, h, s, l);
    EXPECT_EQ(c.H, h) << std::hex << c.Color;
    EXPECT_EQ(c.S, s) << std::hex << c.Color;
    EXPECT_EQ(c.L, l) << std::hex << c.Color;
    // The rounded bytes still have to give back the exact colour, although 128 is slightly more
    // than half of 255.
    EXPECT_EQ(c.Color, C::HSLtoRGBi(h, s, l)) << std::hex << c.Color;
  }
}

TEST(ColorSpaces, FloatHslAndHsvRoundTrip)
{
  double h, s, l;
  C::RGBtoHSL(clLime, h, s, l);
  EXPECT_NEAR(1.0 / 3, h, 1e-12);
  EXPECT_DOUBLE_EQ(1, s);
  EXPECT_DOUBLE_EQ(0.5, l);
  C::RGBtoHSL(0x00FF00FF, h, s, l); // magenta: red is tested first, its hue wraps
  // In the red branch the hue is (0 - 1) / 6 = -1/6, and adding a full turn gives 5/6.
  EXPECT_NEAR(5.0 / 6, h, 1e-12);
  // Covers the primaries, mixed colours, one with three different channels, and both ends of the
  // lightness scale, where hue and saturation are undefined.
  for (TColor color : {clRed, clBlue, clOlive, clTeal, clSkyBlue, clCream, TColor(0x123456), clBlack, clWhite})
  {
    C::RGBtoHSL(color, h, s, l);
    EXPECT_EQ(color, C::HSLtoRGB(h, s, l)) << std::hex << color;
    double v;
    C::RGBtoHSV(color, h, s, v);
    EXPECT_EQ(color, C::HSVtoRGB(h, s, v)) << std::hex << color;
  }
  C::RGBtoHSV(clBlue, h, s, l);
  // The HSV hue is in degrees, unlike the HSL hue above, which runs from 0 to 1. The variables s
  // and l merely take the other two results here.
  EXPECT_DOUBLE_EQ(240, h);
  // The top of the hue range is red again.
  EXPECT_EQ(clRed, C::HSVtoRGB(360, 1, 1));
  EXPECT_EQ(clYellow, C::HSVtoRGB(60, 1, 1));

  EXPECT_TRUE(C::IsDark(clBlack));
  EXPECT_FALSE(C::IsDark(clWhite));
  // These two greys close in on the limit from both sides: 112 / 255 is still dark and 115 / 255
  // no longer is.
  EXPECT_TRUE(C::IsDark(0x707070));  // lightness 0.439
  EXPECT_FALSE(C::IsDark(0x737373)); // 0.451
  EXPECT_DOUBLE_EQ(2.0 / 3, C::Hue(clBlue));
  // System colours are resolved first.
  EXPECT_DOUBLE_EQ(C::Lightness(ColorToRGB(clBtnFace)), C::Lightness(clBtnFace));
}

// ---------------------------------------------------------------------------------------------
// Alpha colours, schemas and text forms

TEST(AlphaColors, TextForms)
{
  // Six digits are a colour that gets full alpha. A lone F is filled up on the right to F00000
  // before that, while seven digits get a zero in front and are read with alpha. Of ten digits the
  // first eight count, and the pair zz reads as 0.
  struct TCase
  {
    const wchar_t* Text;
    TAlphaColor Value;
  } reads[] = {
      {L"80FF0000", 0x80FF0000}, {L"FF0000", 0xFFFF0000}, {L"F", 0xFFF00000}, {L"", TAlphaColorHelper::Default},
      {L"None", 0xFF000000}, {L"1234567", 0x01234567}, {L"aabbccddee", 0xAABBCCDD}, {L"zz00ff00", 0x0000FF00},
  };
  for (const auto& r : reads)
    EXPECT_EQ(r.Value, TAlphaColorHelper::FromString(r.Text)) << U8(r.Text);

  // The helper wraps a variable, so each value needs one. The value 0 stands for None and
  // 0x00010203 for Default, and both are written as words instead of digits.
  TAlphaColor none = 0, def = 0x00010203, color = 0x0A0B0C0D;
  EXPECT_EQ("None", U8(TAlphaColorHelper(none).ToString()));
  EXPECT_EQ("Default", U8(TAlphaColorHelper(def).ToString()));
  EXPECT_EQ("0A0B0C0D", U8(TAlphaColorHelper(color).ToString()));
  EXPECT_EQ(clNone, TAlphaColorHelper(none).ToColor());
  EXPECT_EQ(clDefault, TAlphaColorHelper(def).ToColor());
  // A TColor holds blue in the high byte, so 0B, 0C, 0D come out reversed and the alpha 0A is
  // dropped.
  EXPECT_EQ(0x0D0C0B, TAlphaColorHelper(color).ToColor());
  EXPECT_FALSE(TAlphaColorHelper(none).IsValid());
  EXPECT_FALSE(TAlphaColorHelper(def).IsValid());
  EXPECT_TRUE(TAlphaColorHelper(def).IsDefault());
  EXPECT_TRUE(TAlphaColorHelper(color).IsValid());
}

TEST(AlphaColors, ComponentsPixelsAndConversions)
{
  TAlphaColor c = TAlphaColorHelper::FromARGB(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(0x11223344u, c);
  TAlphaColorHelper h(c);
  // Components are counted from the low byte: 0 is blue and 3 is alpha.
  EXPECT_EQ(0x44, h.GetComponent(0));
  EXPECT_EQ(0x11, h.GetComponent(3));
  h.SetComponent(2, 0xAB);
  // The helper works on the variable it was given, so the change shows in c itself.
  EXPECT_EQ(0x11AB3344u, c);
  EXPECT_EQ(0x11, h.GetAlpha());
  ExpectRaises<EArgumentOutOfRangeException>([&] { h.SetComponent(4, 0); }, L"Argument out of range");

  TAlphaColor def = TAlphaColorHelper::Default;
  // The Default value has a zero alpha byte but turns into an opaque pixel with the channels 1, 2
  // and 3.
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(def));
  EXPECT_EQ(TVYRPixel32::Create(0x11, 0xAB, 0x33, 0x44), h.ToPixel());
  EXPECT_EQ(c, TAlphaColorHelper::FromColor(h.ToPixel()));
  EXPECT_EQ(TAlphaColorHelper::Default, TAlphaColorHelper::FromColor(clDefault));
  // The special colours map to the special alpha colours; the alpha of 10 is not used for clNone.
  EXPECT_EQ(TAlphaColorHelper::None, TAlphaColorHelper::FromColor(clNone, 10));
  EXPECT_EQ(0x80FF0000u, TAlphaColorHelper::FromColor(clRed, 0x80));
  const uint32_t window = ColorToRGB(clWindow);
  // The system's window colour varies, so it is worked out here: ColorToRGB has red in the low
  // byte, and the shifts swap red and blue under full alpha.
  EXPECT_EQ(0xFF000000u | ((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF), TAlphaColorHelper::FromColor(clWindow));
  EXPECT_EQ(clBlue, TVYRPixel32::Create(clBlue, 7).ToColor());
  RGBQUAD quad = TVYRPixel32::Create(4, 3, 2, 1);
  EXPECT_EQ(1, quad.rgbBlue);
  EXPECT_EQ(4, quad.rgbReserved);
  EXPECT_EQ(TVYRPixel32::Create(4, 3, 2, 1), TVYRPixel32(quad));

  // The fallback replaces the Default value and nothing else: a set colour is returned as it is,
  // and so is clNone below.
  EXPECT_EQ(TAlphaColor(0x12), vyGetActualColor(TAlphaColorHelper::Default, TAlphaColor(0x12)));
  EXPECT_EQ(TAlphaColor(0x34), vyGetActualColor(TAlphaColor(0x34), TAlphaColor(0x12)));
  EXPECT_EQ(clRed, vyGetActualColor(clDefault, clRed));
  EXPECT_EQ(clNone, vyGetActualColor(clNone, clRed));

  // The font forms: the font's colour, recoloured by a schema.
  TFreeGuard<TFont> font(New<TFont>());
  font->SetColor(clDefault);
  EXPECT_EQ(clRed, vyGetActualColor(font.Get(), clRed));
  font->SetColor(clRed);
  EXPECT_EQ(clRed, vyGetActualColor(font.Get(), clBlue));
  TVYRColors::ApplyColorSchema(font.Get(), TVYRColorSchema::Default());
  EXPECT_EQ(clRed, font->Color());
  TVYRColors::ApplyColorSchema(font.Get(), TVYRColorSchema::Create(85, 100));
  // The expected colour comes from the TColor form, so this checks that the two forms agree. The
  // check that it differs from red rules out that both did nothing.
  TColor expected = clRed;
  TVYRColors::ApplyColorSchema(expected, TVYRColorSchema::Create(85, 100));
  EXPECT_NE(clRed, expected);
  EXPECT_EQ(expected, font->Color());
}

TEST(AlphaColors, SchemasFromColoursAndObjects)
{
  TVYRColorSchema red = TVYRColorSchema::CreateFromColor(0xFFFF0000);
  EXPECT_EQ(0, red.Hue);
  // A hue of 0 counts as no recolouring, so pure red gives a schema that is not assigned.
  EXPECT_FALSE(red.IsAssigned());
  TVYRColorSchema green = TVYRColorSchema::CreateFromColor(0xFF00FF00);
  EXPECT_EQ(85, green.Hue);
  EXPECT_EQ(100, green.Saturation);
  EXPECT_TRUE(green.IsAssigned());
  EXPECT_EQ(TVYRColorSchema::Default(), TVYRColorSchema::CreateFromColor(TAlphaColorHelper::Default));
  EXPECT_EQ(TVYRColorSchema::Default(), TVYRColorSchema::CreateFromColor(TAlphaColorHelper::None));
  // The channels run from 64 to 191: a spread of 127 at half lightness is a saturation of 127 /
  // 255, about 50 percent.
  EXPECT_EQ(50, TVYRColorSchema::CreateFromColor(0xFF40BF40).Saturation);
  EXPECT_NE(green, TVYRColorSchema::Create(85, 99));

  TRecolorable* object = New<TRecolorable>();
  TFreeGuard<TRecolorable> guard(object);
  vyApplyColorSchema(object, green);
  EXPECT_EQ(green, object->Received);
  // A plain object has no interface for schemas and is passed over, as is a null pointer.
  TObject* plain = New<TObject>();
  TFreeGuard<TObject> plainGuard(plain);
  vyApplyColorSchema(plain, green); // nothing to do
  vyApplyColorSchema(nullptr, green);
}

TEST(AlphaColors, ColorStringsAndPalette)
{
  // Colour names are found without their prefix and in any case; a system colour's name gives the
  // system colour, not its current RGB.
  EXPECT_EQ(clRed, StringToColor(L"Red"));
  EXPECT_EQ(clRed, StringToColor(L"clred"));
  EXPECT_EQ(clBtnFace, StringToColor(L"BtnFace"));
  // Three digits are an odd count, so a zero goes in front: 0A is red, BC green, and blue stays 0.
  EXPECT_EQ(0x00BC0A, StringToColor(L"#abc"));
  // The dashes are skipped, the first three pairs are red, green and blue, and the fourth pair is
  // dropped.
  EXPECT_EQ(0x563412, StringToColor(L"#12-34-56-78"));
  EXPECT_EQ(0, StringToColor(L""));
  EXPECT_EQ(0x0F, StringToColor(L"xyzF")); // "0f" after the odd digit count

  EXPECT_EQ("Default", U8(ColorToString(clDefault)));
  EXPECT_EQ("None", U8(ColorToString(clNone)));
  EXPECT_EQ("0A0B0C", U8(ColorToString(0x0C0B0A)));
  // A system colour is not resolved: its index 15 sits in the low byte and is written as the red
  // pair. Going to text and back therefore fits plain RGB colours, as in the next check.
  EXPECT_EQ("0F0000", U8(ColorToString(clBtnFace)));
  EXPECT_EQ(0x0C0B0A, StringToColor(ColorToString(0x0C0B0A)));

  TVYRColorList* list = New<TVYRColorList>();
  TFreeGuard<TVYRColorList> guard(list);
  // The list starts with an entry, so the count of 21, three rows of seven, also shows that it is
  // emptied first.
  list->Add(clBlack);
  vyBuildColorPalette(list, clRed);
  ASSERT_EQ(21, list->Count());
  EXPECT_EQ(0xFF5700, list->Items(0));
  // Rows: the colour's lightness, darker, lighter; the same hue in each row.
  double h0, s0, l0, h1, s1, l1, h2, s2, l2;
  // Entries 0, 7 and 14 stand in the same column of the three rows.
  C::RGBtoHSL(list->Items(0), h0, s0, l0);
  C::RGBtoHSL(list->Items(7), h1, s1, l1);
  C::RGBtoHSL(list->Items(14), h2, s2, l2);
  EXPECT_NEAR(0.5, l0, 0.003);
  EXPECT_NEAR(0.35, l1, 0.003);
  EXPECT_NEAR(0.65, l2, 0.003);
  EXPECT_NEAR(h0, h1, 0.01);
  EXPECT_NEAR(h0, h2, 0.01);
  // A grey is given a saturation of at least 0.4.
  vyBuildColorPalette(list, clGray);
  C::RGBtoHSL(list->Items(0), h0, s0, l0);
  // The grey itself has saturation 0, from which no different hues could be made.
  EXPECT_NEAR(0.4, s0, 0.01);
}

// ---------------------------------------------------------------------------------------------
// GDI drawing on surfaces

namespace
{
// Rectangles, points and sizes are compared as text, so a failed check prints readable values.
std::string Text(const TSize& ASize)
{
  return std::to_string(ASize.cx) + " x " + std::to_string(ASize.cy);
}

TRect ClipBox(HDC DC)
{
  // GetClipBox answers in logical coordinates, so a moved window origin shows in the result.
  RECT r = {};
  GetClipBox(DC, &r);
  return r;
}

// Tahoma at 12 pixels draws without grey edges under Wine.
void UseTestFont(TCanvas* ACanvas, TColor AColor = clBlack)
{
  ACanvas->Font()->SetName(L"Tahoma");
  ACanvas->Font()->SetHeight(-12);
  ACanvas->Font()->SetColor(AColor);
  // A clear brush keeps the text from painting a background, which would upset the checks that
  // count colours and measure ink.
  ACanvas->Brush()->SetStyle(bsClear);
}

// The plain system extent, without the padding that vyTextSize adds, as a base for the expected
// sizes.
SIZE SystemExtent(TCanvas* ACanvas, const String& AText)
{
  ACanvas->TextExtent(L"x"); // selects the font
  SIZE size = {};
  GetTextExtentPoint32W(ACanvas->Handle(), AText.data(), static_cast<int>(AText.size()), &size);
  return size;
}

// Half of this width is the padding expected from vyTextSize.
int32_t AverageCharWidth(TCanvas* ACanvas)
{
  ACanvas->TextExtent(L"x");
  TEXTMETRICW metrics = {};
  GetTextMetricsW(ACanvas->Handle(), &metrics);
  return metrics.tmAveCharWidth;
}

const TVYRBorders AllBorders = {mLeft, mTop, mRight, mBottom};

// The device context's clipping as a region object sees it (its bounds) and as region data does
// (count and bounding box).
std::string ClipInLogicalCoordinates(HDC DC)
{
  // Two objects read the same clipping by different ways, so a shift applied in only one of them
  // would make the two parts of the text differ.
  TFreeGuard<TVYRRegion> region(New<TVYRRegion>(DC));
  TFreeGuard<TVYRRegionData> data(New<TVYRRegionData>(DC));
  return Text(region->GetBounds()) + "; " + std::to_string(data->Count()) + " in " + Text(data->BoundingBox());
}
} // namespace

TEST(GdiBlits, TilesRepeatTheSourceFromTheTopLeftAndStopAtTheTarget)
{
  TSurface source(10, 10);
  // Each source pixel gets a colour of its own, so a tile that starts at the wrong place cannot
  // pass. The largest value is 9 * 20 = 180, which fits a byte.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      source->SetPixel(x, y, TVYRPixel32::Create(255, uint8_t(x * 20), uint8_t(y * 20), 100));
  TSurface target(30, 12);
  // The target is 25 wide and the source 10, which makes two whole tiles and one of 5 columns.
  vyTileBlt(target.DC(), source.DC(), TRect(0, 1, 25, 11), TRect(0, 0, 10, 10));
  GdiFlush();
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 30; ++x)
    {
      bool inside = x < 25 && y >= 1 && y < 11;
      // The tiles start at the target's top, y = 1, so row y shows the source's row y - 1. Pixels
      // outside must still hold the marker.
      TVYRPixel32 expected = inside ? source->GetPixel(x % 10, y - 1) : TVYRPixel32::Create(Marker, 255);
      ASSERT_EQ(expected, target->GetPixel(x, y)) << x << ", " << y;
    }
  // Column 24 is the source's column 4: the third tile cut after 5 columns.
  EXPECT_EQ(source->GetPixel(4, 3), target->GetPixel(24, 4));
  // The clipping is back as it was.
  EXPECT_EQ(nullptr, vySaveClipRegion(target.DC()));

  // Empty rectangles and a target outside the clipping draw nothing.
  TSurface other(30, 12);
  vyTileBlt(other.DC(), source.DC(), TRect(0, 0, 0, 10), TRect(0, 0, 10, 10));
  vyTileBlt(other.DC(), source.DC(), TRect(0, 0, 25, 10), TRect(0, 0, 10, 0));
  // This target starts at x = 40, beyond the surface's 30 columns.
  vyTileBlt(other.DC(), source.DC(), TRect(40, 0, 60, 10), TRect(0, 0, 10, 10));
  EXPECT_EQ(30 * 12, other.Count(Marker));
}

TEST(GdiBlits, CopiesStretchesAndBitmapSources)
{
  TSurface source(4, 4, clRed);
  source->SetPixel(1, 2, TVYRPixel32::Create(clBlue, 255));
  TSurface target(10, 10);
  // The last point is where reading starts in the source: the blue pixel at (1, 2) lands at (5 +
  // 0, 5 + 1).
  vyBitBlt(target.DC(), source.DC(), TRect(5, 5, 7, 7), TPoint(1, 1));
  EXPECT_EQ(clRed, target.At(5, 5));
  EXPECT_EQ(clBlue, target.At(5, 6));
  EXPECT_EQ(Marker, target.At(7, 7));
  EXPECT_EQ(4, target.Count(clRed) + target.Count(clBlue));

  target.Fill(Marker);
  // Doubling the size turns each pixel into a block of 2 x 2, so blue covers (2, 4) to (3, 5) and
  // 64 - 4 = 60 pixels are red.
  vyStretchDraw(target.DC(), source.DC(), TRect(0, 0, 8, 8), TRect(0, 0, 4, 4), isStretch);
  EXPECT_EQ(clBlue, target.At(2, 4));
  EXPECT_EQ(clBlue, target.At(3, 5));
  EXPECT_EQ(60, target.Count(clRed));
  target.Fill(Marker);
  vyStretchDraw(target.DC(), source.DC(), TRect(0, 0, 8, 8), TRect(0, 0, 4, 4), isTile);
  // Tiling makes four copies with one blue pixel each, again leaving 60 red. This is the copy at
  // offset (4, 4).
  EXPECT_EQ(clBlue, target.At(5, 6));
  EXPECT_EQ(60, target.Count(clRed));

  TVYRBitmap* bitmap = New<TVYRBitmap>(3, 2, pf32bit);
  TFreeGuard<TVYRBitmap> guard(bitmap);
  bitmap->Canvas()->SetPixels(2, 1, clYellow);
  target.Fill(Marker);
  vyBitBlt(target.DC(), bitmap, TPoint(1, 1));
  EXPECT_EQ(clYellow, target.At(3, 2));
  // A new bitmap is black, so five of its six pixels are black beside the yellow one.
  EXPECT_EQ(5, target.Count(clBlack));
  target.Fill(Marker);
  vyBitBlt(target.DC(), bitmap, TRect(0, 0, 1, 1), TPoint(2, 1));
  EXPECT_EQ(clYellow, target.At(0, 0));
  EXPECT_EQ(99, target.Count(Marker));
}

TEST(GdiShapes, ArrowsAreLinesOfOneThreeAndFivePixelsAt96Dpi)
{
  EXPECT_EQ(Text(TSize(3, 5)), Text(vyGetArrowSize(makLeft, 96)));
  EXPECT_EQ(Text(TSize(3, 5)), Text(vyGetArrowSize(makRight, 96)));
  // The sizes at 96 DPI grow by 1.5: 5 x 3 would be 7.5 x 4.5, and the result is 7 x 4.
  EXPECT_EQ(Text(TSize(7, 4)), Text(vyGetArrowSize(makTop, 144)));
  EXPECT_EQ(Text(TSize(7, 4)), Text(vyGetArrowSize(makBottom, 144)));

  struct TCase
  {
    TVYRArrowKind Kind;
    bool Columns;                  // lines are columns (left, right) or rows (top, bottom)
    std::vector<int32_t> Lengths;  // along the axis, from left or top
  };
  const TCase cases[] = {
      {makLeft, true, {1, 3, 5}},
      {makRight, true, {5, 3, 1}},
      {makTop, false, {1, 3, 5}},
      {makBottom, false, {5, 3, 1}},
  };
  for (const TCase& c : cases)
  {
    TSurface s(20, 20);
    vyDrawArrow(s.Canvas(), TRect(0, 0, 20, 20), clRed, c.Kind, 96);
    // Three lines of 1, 3 and 5 pixels make 9.
    EXPECT_EQ(9, s.Count(clRed)) << c.Kind;
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < 20; ++i)
    {
      // Counts one strip, a pixel wide or high, across the direction in which the arrow points.
      // Strips without ink are skipped, so the lengths do not depend on where the arrow lies.
      int32_t n = s.Count(clRed, c.Columns ? TRect(i, 0, i + 1, 20) : TRect(0, i, 20, i + 1));
      if (n)
        lengths.push_back(n);
    }
    EXPECT_EQ(c.Lengths, lengths) << c.Kind;
    // Centred: the lines are centred on the rect's middle row or column.
    TRect ink = s.InkBounds(Marker);
    // The longest line has 5 pixels, and (20 - 5) / 2 = 7.5 is cut to 7.
    EXPECT_EQ(7, c.Columns ? ink.Top : ink.Left) << c.Kind;
  }
  TSurface none(20, 20);
  vyDrawArrow(none.Canvas(), TRect(0, 0, 20, 20), clNone, makLeft, 96);
  EXPECT_EQ(400, none.Count(Marker));
}

TEST(GdiShapes, FramesFillOnlyTheirSidesAndLeaveTheClippingAsItWas)
{
  TSurface s(10, 10);
  // Width 0 and clNone draw nothing.
  vyDrawFrameEx(s.Canvas(), TRect(1, 1, 9, 9), clRed, AllBorders, 0);
  vyDrawFrameEx(s.Canvas(), TRect(1, 1, 9, 9), clNone, AllBorders, 2);
  vyDrawFrame(s.Canvas(), TRect(1, 1, 9, 9), clNone, 3);
  EXPECT_EQ(100, s.Count(Marker));

  // With the left and top sides alone, two pixels wide, the frame is columns 1 and 2 and rows 1
  // and 2 of the rect; the right and bottom edges stay open.
  vyDrawFrameEx(s.Canvas(), TRect(1, 1, 9, 9), clRed, TVYRBorders{mLeft, mTop}, 2);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
    {
      bool frame = x >= 1 && x < 9 && y >= 1 && y < 9 && (x < 3 || y < 3);
      ASSERT_EQ(frame ? clRed : Marker, s.At(x, y)) << x << ", " << y;
    }
  // A null region means the context has no clipping, as before the drawing.
  EXPECT_EQ(nullptr, vySaveClipRegion(s.DC()));

  // A frame of a clipped canvas keeps that clipping.
  s.Fill(Marker);
  IntersectClipRect(s.DC(), 0, 0, 5, 10);
  vyDrawFrame(s.Canvas(), TRect(0, 0, 10, 10), clBlue, 1);
  EXPECT_EQ(Text(TRect(0, 0, 5, 10)), Text(ClipBox(s.DC())));
  // In the visible left half there are 5 pixels of the top side, 5 of the bottom and the 8 in
  // between on the left; the right side is clipped away.
  EXPECT_EQ(5 + 5 + 8, s.Count(clBlue));
  SelectClipRgn(s.DC(), nullptr);

  // Sides wider than the rect leave no inside: the whole rect is frame.
  s.Fill(Marker);
  vyDrawFrame(s.Canvas(), TRect(1, 1, 9, 9), clRed, 6);
  // Two sides of 6 exceed the width of 8, so the whole 8 x 8 rect is painted.
  EXPECT_EQ(64, s.Count(clRed));

  s.Fill(Marker);
  vyDrawComplexFrame(s.Canvas(), TRect(0, 0, 10, 10), clRed, clBlue, AllBorders);
  // The outer outline of 10 x 10 has 36 pixels, and the inner one of 8 x 8 has 28.
  EXPECT_EQ(36, s.Count(clRed));
  EXPECT_EQ(28, s.Count(clBlue));
  EXPECT_EQ(clBlue, s.At(1, 1));
  EXPECT_EQ(Marker, s.At(2, 2));
}

TEST(GdiShapes, SmallShapes)
{
  TSurface s(20, 20);
  // A drop arrow of 7 x 3 centred in (0, 0, 20, 20): the triangle (6, 8), (13, 8), (9, 12).
  vyDrawDropArrow(s.DC(), TRect(0, 0, 20, 20), clRed);
  EXPECT_EQ(clRed, s.At(9, 8));
  EXPECT_EQ(clRed, s.At(9, 10));
  EXPECT_EQ(Marker, s.At(9, 13));
  EXPECT_EQ(Marker, s.At(5, 8));
  EXPECT_EQ(s.InkBounds(Marker).Top, 8);
  s.Fill(Marker);
  // A rect without width leaves the surface alone.
  vyDrawDropArrow(s.DC(), TRect(5, 5, 5, 20), clRed);
  EXPECT_EQ(400, s.Count(Marker));

  // Dots every 3 pixels: (7 - 1) div 3 + 1 = 3 dots.
  vyDrawDotsLineH(s.DC(), 1, 7, 2, clBlue);
  // Both ends are included: the dots are at 0, 3, 6 and 9. On the horizontal line they are at 1, 4
  // and 7.
  vyDrawDotsLineV(s.DC(), 15, 0, 9, clYellow);
  EXPECT_EQ(3, s.Count(clBlue));
  EXPECT_EQ(clBlue, s.At(7, 2));
  EXPECT_EQ(4, s.Count(clYellow));
  EXPECT_EQ(clYellow, s.At(15, 9));

  // Expand buttons: a frame inside the rect and a minus or a plus inside that.
  s.Fill(Marker);
  vyDrawExpandButton(s.Canvas(), TRect(0, 0, 11, 11), clGray, clBlack, false);
  // The frame is 9 x 9, one pixel inside the rect on each side: 4 * 8 = 32 pixels.
  EXPECT_EQ(32, s.Count(clGray));
  // A plus has two bars of 5 that share the centre pixel, hence 5 + 4. Passing true below leaves
  // the horizontal bar only.
  EXPECT_EQ(5 + 4, s.Count(clBlack));
  EXPECT_EQ(clBlack, s.At(5, 5));
  EXPECT_EQ(clBlack, s.At(3, 5));
  EXPECT_EQ(clBlack, s.At(5, 3));
  s.Fill(Marker);
  vyDrawExpandButton(s.Canvas(), TRect(0, 0, 11, 11), clGray, clBlack, true);
  EXPECT_EQ(5, s.Count(clBlack));

  // Fills: clNone draws nothing; a reset makes zero pixels.
  s.Fill(Marker);
  vyFillRect(s.Canvas(), TRect(0, 0, 20, 20), clNone);
  EXPECT_EQ(400, s.Count(Marker));
  vyResetRect(s.DC(), TRect(2, 2, 4, 4));
  // The pixel is read straight from memory next, so pending GDI work has to be finished first.
  GdiFlush();
  // Compared as a whole pixel, since a reset also clears the alpha, which a colour alone would not
  // show.
  EXPECT_EQ(TVYRPixel32(), s->GetPixel(3, 3));
  EXPECT_EQ(396, s.Count(Marker));

  // Shadows: the colour darkened to 200/255 in two strips.
  s.Fill(Marker);
  vyDrawShadow(s.Canvas(), TRect(0, 0, 10, 10), clWhite, 2);
  EXPECT_EQ(0xC8C8C8, s.At(9, 9));
  EXPECT_EQ(0xC8C8C8, s.At(2, 8));
  EXPECT_EQ(Marker, s.At(1, 8));
  EXPECT_EQ(Marker, s.At(8, 1));
  // The bottom strip starts 2 pixels in and covers 8 x 2 = 16; the right one starts 2 pixels down
  // and adds 2 x 6 = 12 above it, so the corner is counted once.
  EXPECT_EQ(16 + 12, s.Count(0xC8C8C8));
}

TEST(GdiShapes, HatchesAndHueBars)
{
  // The pattern is one period of the hatch: 4 x 4 pixels for squares of 2, with the second colour
  // in the top-left square.
  TBitmap* pattern = vyHatchCreatePattern(2, clWhite, clBlack);
  TFreeGuard<TBitmap> guard(pattern);
  EXPECT_EQ(pf24bit, pattern->PixelFormat());
  EXPECT_EQ(4, pattern->Width());
  EXPECT_EQ(clBlack, pattern->Canvas()->Pixels(0, 0));
  EXPECT_EQ(clWhite, pattern->Canvas()->Pixels(2, 0));
  EXPECT_EQ(clBlack, pattern->Canvas()->Pixels(3, 3));

  // The squares start at the rect's top-left, also with a moved window origin.
  TSurface s(20, 20);
  // Returns the former origin, which has to be given back to vyRestoreWindowOrg. Drawing now lands
  // 3 pixels right and 1 down.
  TPoint origin = vyMoveWindowOrg(s.DC(), 3, 1);
  vyDrawHatch(s.DC(), TRect(2, 2, 12, 12), clRed, clBlue, 4);
  vyRestoreWindowOrg(s.DC(), origin);
  // The rect's corner (2, 2) lands at (5, 3). Squares of 4 then run from x = 5, 9 and 13, and each
  // next row of squares, from y = 7 and 11, starts with the other colour.
  EXPECT_EQ(clBlue, s.At(5, 3));
  EXPECT_EQ(clBlue, s.At(8, 6));
  EXPECT_EQ(clRed, s.At(9, 3));
  EXPECT_EQ(clBlue, s.At(13, 3));
  EXPECT_EQ(clRed, s.At(13, 7));
  EXPECT_EQ(clBlue, s.At(12, 10));
  EXPECT_EQ(Marker, s.At(4, 2));
  // The whole 10 x 10 rect is covered, the cut squares at its right and bottom included.
  EXPECT_EQ(100, 400 - s.Count(Marker));

  s.Fill(Marker);
  vyDrawHueColorBar(s.Canvas(), TRect(0, 0, 10, 2));
  EXPECT_EQ(clRed, s.At(0, 0));
  // Column 5 of 10 is half way round the hue circle.
  EXPECT_EQ(TVYRColors::HSLtoRGB(0.5, 1, 0.5), s.At(5, 1));
  EXPECT_EQ(clRed, s.At(10, 0)); // one column more than the width: the circle closes
  EXPECT_EQ(Marker, s.At(0, 2));
  s.Fill(Marker);
  vyDrawHueIntensityBar(s.Canvas(), TRect(0, 0, 10, 2), 0);
  // The bar goes from saturation 0, a medium grey, to the full colour of the given hue, here red,
  // in column 10.
  EXPECT_EQ(0x808080, s.At(0, 0));
  EXPECT_EQ(clRed, s.At(10, 1));
}

TEST(GdiRegions, RegionFromBitmapLeavesTheKeyColourOut)
{
  TSurface s(4, 3, clFuchsia);
  // When no pixel is left, the result is a null handle and not an empty region, so callers have to
  // check for it.
  EXPECT_EQ(nullptr, vyRegionFromBitmap(s.D));
  // Only blue, green and red are compared.
  s->SetPixel(0, 0, TVYRPixel32::Create(0, 255, 0, 255));
  EXPECT_EQ(nullptr, vyRegionFromBitmap(s.D));
  EXPECT_EQ(nullptr, vyRegionFromBitmap(s->Colors(), 0, 3, clFuchsia));

  s->SetPixel(1, 1, TVYRPixel32::Create(clBlue, 255));
  s->SetPixel(2, 1, TVYRPixel32::Create(clBlue, 255));
  // This pixel has alpha 0 but is not the key colour, so it belongs to the region.
  s->SetPixel(3, 2, TVYRPixel32::Create(clGreen, 0));
  // The object takes the handle over, so freeing the object is all the cleanup needed.
  TVYRRegion* region = New<TVYRRegion>(vyRegionFromBitmap(s.D));
  TFreeGuard<TVYRRegion> guard(region);
  EXPECT_EQ(Text(TRect(1, 1, 4, 3)), Text(region->GetBounds()));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ((y == 1 && (x == 1 || x == 2)) || (y == 2 && x == 3), region->Contains(TPoint(x, y))) << x << ", " << y;

  // Any other key and many runs (more than one block of rectangles).
  // Even columns in the first row, odd ones in the second: no band repeats the one above it.
  std::vector<TVYRPixel32> stripes(3000 * 2);
  // The row number is compared with the parity of the column: each row gets 1500 single white
  // pixels. The others stay zero, which matches the black key.
  for (size_t i = 0; i < stripes.size(); ++i)
    if ((i % 3000) % 2 == i / 3000)
      stripes[i] = TVYRPixel32::Create(clWhite, 255);
  HRGN many = vyRegionFromBitmap(stripes.data(), 3000, 2, clBlack);
  // Reading the data does not take the handle over: it is still tested below and then freed there.
  TVYRRegionData* data = New<TVYRRegionData>(many);
  TFreeGuard<TVYRRegionData> dataGuard(data);
  EXPECT_EQ(3000, data->Count());
  EXPECT_TRUE(PtInRegion(many, 2998, 0));
  EXPECT_TRUE(PtInRegion(many, 2999, 1));
  EXPECT_FALSE(PtInRegion(many, 2998, 1));
  vyRegionFree(many);
  // vyRegionFree also clears the variable it is given, so the stale handle cannot be used again by
  // mistake.
  EXPECT_EQ(nullptr, many);
}

TEST(GdiRegions, RegionObjects)
{
  TVYRRegion* region = New<TVYRRegion>(TRect(0, 0, 10, 10));
  TFreeGuard<TVYRRegion> guard(region);
  EXPECT_FALSE(region->GetIsEmpty());
  // Subtracting the right half leaves (0, 0, 5, 10).
  region->Combine(TRect(5, 0, 10, 10), rcmDiff);
  EXPECT_EQ(Text(TRect(0, 0, 5, 10)), Text(region->GetBounds()));
  // The last argument hands the temporary region over to Combine; nothing here frees it.
  region->Combine(New<TVYRRegion>(TRect(20, 0, 25, 5)), rcmOr, true);
  EXPECT_EQ(Text(TRect(0, 0, 25, 10)), Text(region->GetBounds()));
  EXPECT_TRUE(region->Contains(TPoint(22, 2)));
  EXPECT_FALSE(region->Contains(TPoint(7, 2)));
  // For a rect, one shared pixel is enough. This one reaches column 20 of the right part, while
  // the next ends at 19, inside the gap between the parts.
  EXPECT_TRUE(region->Contains(TRect(6, 0, 21, 1)));
  EXPECT_FALSE(region->Contains(TRect(6, 0, 19, 1)));
  region->Offset(1, 2);
  EXPECT_EQ(Text(TRect(1, 2, 26, 12)), Text(region->GetBounds()));

  // The clone is a handle of its own that the caller has to free or hand on; it is handed on to
  // SetHandle further down.
  HRGN copy = region->Clone();
  EXPECT_TRUE(EqualRgn(copy, region->Handle()));
  TVYRRegionData* data = New<TVYRRegionData>(copy);
  TFreeGuard<TVYRRegionData> dataGuard(data);
  // After the offset the rows 2 to 7 hold both parts and the rows 7 to 12 only the left one.
  EXPECT_EQ(3, data->Count()); // two bands, the first with two rectangles
  EXPECT_EQ(Text(TRect(1, 2, 26, 12)), Text(data->BoundingBox()));
  HRGN rebuilt = data->CreateHandle(data->BoundingBox());
  EXPECT_TRUE(EqualRgn(rebuilt, copy));
  vyRegionFree(rebuilt);

  // The handle is replaced (and the old one deleted) only by another non-zero handle.
  HRGN old = region->Handle();
  region->SetHandle(nullptr);
  // Setting the handle it already has must not delete it, or the object would be left with a dead
  // handle.
  region->SetHandle(old);
  EXPECT_EQ(old, region->Handle());
  // From here on the region object owns the copy, so the test does not free it.
  region->SetHandle(copy);
  EXPECT_EQ(copy, region->Handle());
  // GetObjectType answers 0 for a handle that no longer exists, which shows that the old region
  // was deleted.
  EXPECT_EQ(0u, GetObjectType(old));
  region->Combine(TRect(3, 3, 4, 4), rcmCopy);
  EXPECT_EQ(Text(TRect(3, 3, 4, 4)), Text(region->GetBounds()));
  EXPECT_EQ(0u, GetObjectType(copy));
  region->Reset();
  EXPECT_TRUE(region->GetIsEmpty());
  EXPECT_EQ(Text(TRect()), Text(region->GetBounds()));
  // Afterwards there is no handle at all, and yet the object reports empty and a later Combine has
  // to create one.
  region->FreeHandle();
  EXPECT_TRUE(region->GetIsEmpty());
  region->Combine(TRect(1, 1, 2, 2), rcmOr);
  EXPECT_EQ(Text(TRect(1, 1, 2, 2)), Text(region->GetBounds()));

  // Region data of a given count, and counts changed.
  TVYRRegionData* blank = New<TVYRRegionData>(2);
  TFreeGuard<TVYRRegionData> blankGuard(blank);
  // Each rectangle takes 16 bytes, and 36 is the size of RGNDATA: a header of 32 and a one-byte
  // buffer padded to 4. The dwSize field holds the header's 32 alone.
  EXPECT_EQ(2 * 16 + 36, blank->DataSize());
  EXPECT_EQ(32u, blank->Data()->rdh.dwSize);
  EXPECT_EQ(2u, blank->Data()->rdh.nCount);
  blank->Rects()[0] = TRect(0, 0, 2, 2);
  blank->Rects()[1] = TRect(4, 0, 6, 2);
  // The bounds passed in enclose both rectangles; the gap between them, at x = 3, is still outside
  // the region.
  HRGN two = blank->CreateHandle(TRect(0, 0, 6, 2));
  EXPECT_TRUE(PtInRegion(two, 5, 1));
  EXPECT_FALSE(PtInRegion(two, 3, 1));
  vyRegionFree(two);
  // Counts whose block would not fit the system's 32-bit size are refused; the data stays.
  ExpectRaises<EOutOfMemory>([&] { blank->SetCount(200000000); }, L"Out of memory");
  // That count would need 200000000 * 16 = 3200000000 bytes, more than a signed 32-bit size can
  // hold.
  EXPECT_EQ(2, blank->Count());
  EXPECT_EQ(Text(TRect(4, 0, 6, 2)), Text(blank->Rects()[1]));
  // A negative count is taken as 0.
  blank->SetCount(-3);
  EXPECT_EQ(0, blank->Count());
  EXPECT_EQ(Text(TRect()), Text(blank->BoundingBox()));
  HRGN empty = blank->CreateHandle(TRect(0, 0, 6, 2));
  // Zero rectangles give a valid handle to an empty region, which GetRgnBox reports as NULLREGION,
  // and that handle has to be freed like any other.
  RECT box;
  EXPECT_EQ(NULLREGION, GetRgnBox(empty, &box));
  vyRegionFree(empty);
}

TEST(GdiRegions, WindowShapes)
{
  TTestWindow window(TRect(10, 10, 60, 40));
  TVYRRegion* region = New<TVYRRegion>(TRect(0, 0, 20, 20));
  TFreeGuard<TVYRRegion> guard(region);
  // Windows takes ownership of a region set to a window. The object's own handle is still used
  // below, so the window has to get a copy.
  region->SetToWindow(window.Handle(), false);
  // GetWindowRgn copies into a region that must exist already, so an empty one is made for it.
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(SIMPLEREGION, GetWindowRgn(window.Handle(), shape));
  EXPECT_TRUE(EqualRgn(shape, region->Handle()));
  // Here the raw handle is given away to the window, so the test does not delete it.
  vyRegionSetToWindow(window.Handle(), CreateRectRgn(0, 0, 5, 5), false);
  EXPECT_EQ(SIMPLEREGION, GetWindowRgn(window.Handle(), shape));
  RECT box;
  GetRgnBox(shape, &box);
  EXPECT_EQ(Text(TRect(0, 0, 5, 5)), Text(TRect(box)));
  DeleteObject(shape);
}

TEST(GdiClipping, SaveNarrowAndRestore)
{
  TSurface s(20, 20);
  HDC dc = s.DC();
  EXPECT_EQ(nullptr, vySaveClipRegion(dc));
  // An unclipped device context: its region covers (0, 0, 30000, 30000), its data is empty.
  EXPECT_EQ("(0, 0, 30000, 30000); 0 in (0, 0, 0, 0)", ClipInLogicalCoordinates(dc));

  IntersectClipRect(dc, 0, 0, 10, 10);
  HRGN saved = nullptr;
  // When nothing of the rect is visible, the answer is false, the clipping stays and no region is
  // saved, so there is nothing to restore.
  EXPECT_FALSE(vyStartClippedDraw(dc, TRect(12, 12, 15, 15), saved));
  EXPECT_EQ(nullptr, saved);
  EXPECT_FALSE(vyStartClippedDraw(dc, TRect(5, 5, 5, 8), saved));
  EXPECT_EQ(Text(TRect(0, 0, 10, 10)), Text(ClipBox(dc)));
  // On true the clipping is narrowed and saved holds the earlier one, which has to be passed to
  // vyRestoreClipRegion.
  ASSERT_TRUE(vyStartClippedDraw(dc, TRect(5, 5, 15, 15), saved));
  EXPECT_NE(nullptr, saved);
  EXPECT_EQ(Text(TRect(5, 5, 10, 10)), Text(ClipBox(dc)));
  vyFillRect(s.Canvas(), TRect(0, 0, 20, 20), clRed);
  vyRestoreClipRegion(dc, saved);
  EXPECT_EQ(Text(TRect(0, 0, 10, 10)), Text(ClipBox(dc)));
  // The fill covered the whole surface, but only the visible 5 x 5 pixels took the colour.
  EXPECT_EQ(25, s.Count(clRed));
  // Right and bottom edges are exclusive: column 10 is just outside a clipping that ends at 10.
  // The third check shares the single pixel (9, 9) and is visible.
  EXPECT_FALSE(vyRectVisible(s.Canvas(), TRect(10, 0, 20, 10)));
  EXPECT_FALSE(vyRectVisible(s.Canvas(), TRect(5, 5, 5, 6)));
  EXPECT_TRUE(vyRectVisible(s.Canvas(), TRect(9, 9, 20, 20)));

  // The clip region in logical coordinates: moved by the window origin.
  TPoint origin = vyMoveWindowOrg(dc, -10, 0);
  EXPECT_EQ(Text(TPoint(0, 0)), Text(origin));
  // The clipping is kept in device coordinates. With the origin moved by -10, device column 0 is
  // logical column 10, and both objects must report it so.
  EXPECT_EQ("(10, 0, 20, 10); 1 in (10, 0, 20, 10)", ClipInLogicalCoordinates(dc));
  vyRestoreWindowOrg(dc, origin);

  // Restoring 0 removes the clipping; narrowing to nothing answers false.
  HRGN kept = vySaveClipRegion(dc);
  EXPECT_NE(nullptr, kept);
  vyRestoreClipRegion(dc, nullptr);
  EXPECT_EQ(nullptr, vySaveClipRegion(dc));
  EXPECT_TRUE(vyIntersectClipRegion(dc, TRect(0, 0, 4, 4)));
  // The clipping is already down to (0, 0, 4, 4), which shares nothing with this rect.
  EXPECT_FALSE(vyIntersectClipRegion(dc, TRect(5, 5, 8, 8)));
  vyRestoreClipRegion(dc, kept);
  EXPECT_EQ(Text(TRect(0, 0, 10, 10)), Text(ClipBox(dc)));
  vyExcludeFromClipRegion(dc, TRect(0, 0, 10, 5));
  // Taking away the top half leaves the lower one, which is again a single rectangle.
  EXPECT_EQ(Text(TRect(0, 5, 10, 10)), Text(ClipBox(dc)));
  SelectClipRgn(dc, nullptr);
}

TEST(GdiClipping, RegionsCombineWithAnUnclippedDeviceContextAsWithTheWholeSurface)
{
  TSurface s(20, 10);
  HDC dc = s.DC();
  // Drawing lands 5 pixels further right; the region is in logical coordinates.
  TPoint origin = vyMoveWindowOrg(dc, 5, 0);
  HRGN hole = CreateRectRgn(0, 0, 5, 10);
  // The hole is given in logical coordinates, as the last argument says, and lies at device
  // columns 5 to 9. An unclipped context has no region to subtract from, so the whole surface has
  // to serve as the start.
  EXPECT_TRUE(vyExcludeFromClipRegion(dc, hole, true));
  RECT box;
  GetRgnBox(hole, &box);
  EXPECT_EQ(Text(TRect(0, 0, 5, 10)), Text(TRect(box))) << "the region is moved back";
  // Logical -5 to 15 is device 0 to 20, the full width of the surface.
  vyFillRect(s.Canvas(), TRect(-5, 0, 15, 10), clRed);
  vyRestoreWindowOrg(dc, origin);
  for (int32_t x = 0; x < 20; ++x)
    EXPECT_EQ(x >= 5 && x < 10 ? Marker : clRed, s.At(x, 3)) << x;
  SelectClipRgn(dc, nullptr);

  // Intersecting keeps only the region; intersecting with nothing answers false.
  s.Fill(Marker);
  EXPECT_TRUE(vyIntersectClipRegion(dc, hole, false));
  vyFillRect(s.Canvas(), TRect(0, 0, 20, 10), clBlue);
  // The region covers 5 x 10 pixels, and nothing outside it is painted.
  EXPECT_EQ(50, s.Count(clBlue));
  HRGN away = CreateRectRgn(10, 0, 12, 10);
  EXPECT_FALSE(vyIntersectClipRegion(dc, away, false));
  SelectClipRgn(dc, nullptr);

  // vyRegionMoveToWindowOrg takes logical coordinates to device ones.
  vyMoveWindowOrg(dc, 0, -3);
  vyRegionMoveToWindowOrg(dc, away);
  GetRgnBox(away, &box);
  // With the origin moved up by 3, logical row 0 is device row -3.
  EXPECT_EQ(Text(TRect(10, -3, 12, 7)), Text(TRect(box)));
  // The variable still holds the unmoved origin from the first move, so this also undoes the
  // second one.
  vyRestoreWindowOrg(dc, origin);

  HRGN copy = vyRegionClone(hole);
  // Columns 0 to 4 and 8 to 9 do not touch, so the result takes two rectangles. Combined with
  // itself by exclusive or, a region then becomes empty.
  EXPECT_EQ(COMPLEXREGION, vyRegionCombine(copy, TRect(8, 0, 10, 10), RGN_OR));
  EXPECT_EQ(NULLREGION, vyRegionCombine(copy, copy, RGN_XOR));
  vyRegionFree(copy);
  vyRegionFree(away);
  vyRegionFree(hole);
}

TEST(GdiClipping, TheRegionCacheKeepsEightSpareHandles)
{
  // Empty the cache first.
  for (int32_t i = 0; i < 8; ++i)
    DeleteObject(TVYRRegionManager::Get());

  // One more than the cache holds, so exactly one has to be given up.
  HRGN handles[9];
  for (HRGN& h : handles)
    h = CreateRectRgn(0, 0, 1, 1);
  for (HRGN h : handles)
  {
    // Release clears the variable it is given. Working on a copy leaves the handle values in the
    // array for the checks below.
    HRGN variable = h;
    TVYRRegionManager::Release(variable);
    EXPECT_EQ(nullptr, variable);
  }
  // The first one released was pushed out and deleted.
  EXPECT_EQ(0u, GetObjectType(handles[0]));
  std::set<HRGN> kept(handles + 1, handles + 9);
  std::set<HRGN> got;
  // Eight of the nine come from the cache and the last has to be newly made; a set shows that no
  // handle is given out twice.
  for (int32_t i = 0; i < 9; ++i)
    got.insert(TVYRRegionManager::Get());
  int32_t fresh = 0;
  for (HRGN h : got)
  {
    EXPECT_EQ(static_cast<DWORD>(OBJ_REGION), GetObjectType(h));
    fresh += !kept.count(h);
    // Deleted and not released, so the cache is left empty.
    DeleteObject(h);
  }
  EXPECT_EQ(9u, got.size());
  EXPECT_EQ(1, fresh);
  // Releasing a null handle has to be harmless.
  HRGN nothing = nullptr;
  TVYRRegionManager::Release(nothing);
}

TEST(GdiText, SizesMeasureTheSystemExtentWithWinesPadding)
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  // There is one measuring canvas, and its font stays as the last user left it, so each test sets
  // the font before it measures.
  EXPECT_EQ(canvas, MeasureCanvas());
  UseTestFont(canvas);
  const String text = L"Hello, world";
  SIZE extent = SystemExtent(canvas, text);
  // Under Wine half an average character is added to the width. The next check makes sure the
  // average is above 1, or that half would be 0 and prove nothing.
  int32_t padding = IsWine() ? AverageCharWidth(canvas) / 2 : 0;
  EXPECT_GT(AverageCharWidth(canvas), 1);
  EXPECT_EQ(Text(TSize(extent.cx + padding, extent.cy)), Text(vyTextSize(canvas, text)));
  // Empty text measures 0 x 0, without padding and without a line height.
  EXPECT_EQ(Text(TSize(0, 0)), Text(vyTextSize(canvas, L"")));
  EXPECT_EQ(Text(TSize(0, 0)), Text(vyTextSize(canvas, text.data(), 0)));
  EXPECT_EQ(Text(TSize(SystemExtent(canvas, L"Hel").cx + padding, extent.cy)), Text(vyTextSize(canvas, text.data(), 3)));
  EXPECT_EQ(extent.cy, vyFontHeight(canvas));

  // Italic fonts are padded everywhere.
  canvas->Font()->SetStyle(TFontStyles{fsItalic});
  // The expected extent is taken again, as the italic face can have other widths than the upright
  // one.
  SIZE italic = SystemExtent(canvas, text);
  EXPECT_EQ(italic.cx + AverageCharWidth(canvas) / 2, vyTextSize(canvas, text).cx);
  canvas->Font()->SetStyle(TFontStyles());

  // The font forms measure on MeasureCanvas with the font's pixel height.
  TFont* font = New<TFont>();
  TFreeGuard<TFont> guard(font);
  font->SetName(L"Tahoma");
  // The font has twice the usual 96 pixels per inch but a fixed pixel height. Keeping its point
  // size instead would make the text smaller on a canvas of another resolution.
  font->SetPixelsPerInch(192);
  font->SetHeight(-12);
  // Resets the canvas to upright 12-pixel Tahoma, so the two measurements below differ in nothing
  // but the way the font is passed.
  UseTestFont(canvas);
  TSize onCanvas = vyTextSize(canvas, text);
  EXPECT_EQ(Text(onCanvas), Text(vyTextSize(font, text)));
  EXPECT_EQ(extent.cy, vyFontHeight(font));
  EXPECT_EQ(-12, canvas->Font()->Height());

  // Word-broken text grows downwards; the calculated width is padded like single lines.
  TSize one = vyTextSizeMultiline(canvas, L"word", 0);
  EXPECT_EQ(Text(vyTextSize(canvas, L"word")), Text(one));
  // The width has room for one word and 2 pixels, too little for a second word, so each word gets
  // its own line.
  TSize three = vyTextSizeMultiline(canvas, L"word word word", vyTextSize(canvas, L"word").cx + 2);
  EXPECT_EQ(3 * one.cy, three.cy);
}

TEST(GdiText, EllipsizeAndFitFileName)
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  UseTestFont(canvas);
  String text = L"Hello world";
  TSize size = vyTextSize(canvas, text);
  TSize kept = size;
  // Returns how many characters of the text are kept. At exactly the available width all 11 stay,
  // and text and size are left as they were.
  EXPECT_EQ(11, vyTextEllipsize(canvas, text, size, size.cx));
  EXPECT_EQ("Hello world", U8(text));
  EXPECT_EQ(Text(kept), Text(size));

  int32_t ellipsis = SystemExtent(canvas, vyEndEllipsis).cx;
  // Even when the ellipsis does not fit, it is what remains of the text, and the size is updated
  // to match it.
  EXPECT_EQ(0, vyTextEllipsize(canvas, text, size, ellipsis - 1));
  EXPECT_EQ(U8(vyEndEllipsis), U8(text));
  EXPECT_EQ(Text(vyTextSize(canvas, text)), Text(size));

  // The call above replaced both variables, so text and size are set up again.
  text = L"Hello world";
  size = vyTextSize(canvas, text);
  // Exactly wide enough for five characters and the ellipsis, which checks the edge: one pixel
  // less would cost the last letter.
  int32_t width = SystemExtent(canvas, L"Hello").cx + ellipsis;
  EXPECT_EQ(5, vyTextEllipsize(canvas, text, size, width));
  EXPECT_EQ(U8(String(L"Hello") + vyEndEllipsis), U8(text));

  String path = L"C:\\a\\b\\file.txt";
  // A width of 1 cannot be met, so this shows the shortest form: drive, dots and file name stay
  // even if they are too wide.
  vyFitFileName(canvas, 1, path);
  EXPECT_EQ("C:\\...\\file.txt", U8(path));
  path = L"C:\\folder one\\folder two\\file.txt";
  // Folders are dropped from the left, one at a time, until the rest fits; the folder next to the
  // file goes last.
  vyFitFileName(canvas, canvas->TextWidth(L"C:\\...\\folder two\\file.txt"), path);
  EXPECT_EQ("C:\\...\\folder two\\file.txt", U8(path));
  path = L"C:\\a\\b\\file.txt";
  vyFitFileName(canvas, 1000, path);
  EXPECT_EQ("C:\\a\\b\\file.txt", U8(path));
  path = L"file name without folders.txt";
  // Without a folder there is nothing to leave out, so the name stays whole although it is too
  // wide.
  vyFitFileName(canvas, 1, path);
  EXPECT_EQ("file name without folders.txt", U8(path));
  path = L"\\\\server\\share\\x\\y.txt";
  vyFitFileName(canvas, 1, path);
  // A network path has no drive to keep, so server and share are dropped along with the folder.
  EXPECT_EQ("\\...\\y.txt", U8(path));
}

TEST(GdiText, AlignmentAndDrawing)
{
  const TRect r(10, 10, 50, 30);
  const TSize size(20, 6);
  EXPECT_EQ(Text(TPoint(10, 10)), Text(vyTextAlign(r, size, taLeftJustify, taAlignTop)));
  // Right and bottom: 50 - 20 = 30 and 30 - 6 = 24. Centred, in the next check: 10 + (40 - 20) / 2
  // = 20 and 10 + (20 - 6) / 2 = 17.
  EXPECT_EQ(Text(TPoint(30, 24)), Text(vyTextAlign(r, size, taRightJustify, taAlignBottom)));
  EXPECT_EQ(Text(TPoint(20, 17)), Text(vyTextAlign(r, size, taCenter, taVerticalCenter)));
  // Text larger than the rect sticks out equally on both sides: 10 + (40 - 50) / 2 = 5. The extra
  // argument in the next check holds it at the top-left corner.
  EXPECT_EQ(Text(TPoint(5, 5)), Text(vyTextAlign(r, TSize(50, 30), taCenter, taVerticalCenter)));
  EXPECT_EQ(Text(TPoint(10, 10)), Text(vyTextAlign(r, TSize(50, 30), taCenter, taVerticalCenter, true)));

  TSurface s(120, 40, clWhite);
  UseTestFont(s.Canvas());
  int32_t line = vyFontHeight(s.Canvas());
  // One line, clipped to the rect.
  vyTextDraw(s.Canvas(), L"Ab Cd", TRect(0, 0, 120, 40));
  TRect ink = s.InkBounds(clWhite);
  // The rect is higher than the text, but the ink stays within the first line.
  EXPECT_LT(ink.Bottom, line + 1);
  EXPECT_GT(ink.Width(), 10);
  s.Fill(clWhite);
  vyTextDraw(s.Canvas(), L"Ab Cd", TRect(0, 0, 8, 40));
  EXPECT_LE(s.InkBounds(clWhite).Right, 8);
  // Right alignment puts the ink at the rect's right.
  s.Fill(clWhite);
  vyTextDraw(s.Canvas(), L"Ab", TRect(0, 0, 120, 40), taRightJustify, taAlignBottom);
  ink = s.InkBounds(clWhite);
  EXPECT_GT(ink.Left, 90);
  EXPECT_GE(ink.Top, 40 - line);
  // A carriage return goes to the system's multi-line drawing.
  s.Fill(clWhite);
  vyTextDraw(s.Canvas(), L"Ab\r\nCd", TRect(0, 0, 120, 40));
  ink = s.InkBounds(clWhite);
  EXPECT_GT(ink.Bottom, line + 2);
  // With the two parts below each other, the ink is narrower than both on one line.
  EXPECT_LT(ink.Width(), SystemExtent(s.Canvas(), L"Ab Cd").cx);
  // Nothing for an empty text or an invisible rect.
  s.Fill(clWhite);
  vyTextDraw(s.Canvas(), L"", TRect(0, 0, 120, 40));
  vyTextDraw(s.Canvas(), L"Ab", TRect(0, 0, 0, 40));
  vyTextDraw(s.Canvas(), L"Ab", TRect(200, 0, 300, 40));
  // These three calls cover empty text, a rect without width and a rect beyond the surface.
  EXPECT_EQ(120 * 40, s.Count(clWhite));
  // An end ellipsis keeps the text inside.
  vyTextDraw(s.Canvas(), L"A long long text", TRect(0, 0, 40, 20), taLeftJustify, taAlignTop, true);
  EXPECT_LE(s.InkBounds(clWhite).Right, 40);
  // The lower limit shows that text was drawn at all, and not merely that nothing crossed the
  // edge.
  EXPECT_GT(s.InkBounds(clWhite).Right, 20);
}

// Lines the system draws (word-wrapped, or broken at a carriage return) stand as one block
// where the vertical alignment asks: the top-aligned drawing moved down by the free space, or
// by half of it, so a centred block has equal space above and below; a block taller than the
// rect starts at its top whatever the alignment.
TEST(GdiText, MultiLineTextIsPlacedAsABlock)
{
  // The rect is 80 x 108 and does not start at 0, so an offset that is forgotten shows up. The
  // last case is only 14 high, less than its wrapped text needs.
  const TRect rect(10, 6, 90, 114);
  const struct
  {
    const wchar_t* Text;
    bool WordWrap;
    TRect Rect;
  } texts[] = {
      {L"Waiting for the answer of the service", true, rect},
      {L"Ab\r\nCd\r\nEf", false, rect},
      {L"Ab\rCd", false, rect},
      {L"Waiting for the answer of the service", true, TRect(10, 6, 90, 20)},
  };
  TSurface s(100, 120, clWhite);
  UseTestFont(s.Canvas());
  const int32_t line = vyFontHeight(s.Canvas());
  for (const auto& t : texts)
  {
    const std::string name = StringToUTF8(t.Text) + (t.WordWrap ? " (wrapped)" : "") + " in " + Text(t.Rect);
    s.Fill(clWhite);
    vyTextDraw(s.Canvas(), t.Text, t.Rect, taCenter, taAlignTop, false, false, t.WordWrap);
    // The top-aligned drawing is the reference; the other two alignments are compared with it and
    // not with fixed numbers, which would depend on the font.
    const TRect top = s.InkBounds(clWhite);
    TRect block(0, 0, t.Rect.Width(), 0);
    // DT_CALCRECT draws nothing and writes the height of the broken lines into block, whose width
    // has to be that of the rect for the same breaks.
    vySysDrawText(s.Canvas(), block, t.Text, DT_CENTER | DT_CALCRECT | (t.WordWrap ? DT_WORDBREAK : 0));
    ASSERT_GT(block.Height(), line) << name << ": more than one line";
    // Cut off at 0, so text that is too tall is expected at the top and not above the rect.
    const int32_t space = std::max(t.Rect.Height() - block.Height(), 0);
    for (const TVerticalAlignment vert : {taVerticalCenter, taAlignBottom})
    {
      s.Fill(clWhite);
      vyTextDraw(s.Canvas(), t.Text, t.Rect, taCenter, vert, false, false, t.WordWrap);
      const TRect ink = s.InkBounds(clWhite);
      const int32_t shift = vert == taAlignBottom ? space : space / 2;
      const std::string what = name + (vert == taAlignBottom ? ", bottom" : ", centred");
      EXPECT_EQ(top.Left, ink.Left) << what;
      EXPECT_EQ(top.Top + shift, ink.Top) << what;
      if (space == 0)
        continue;
      // Measured on the ink, which is smaller than the block because letters do not fill their
      // line. That is why the gaps may differ by up to a line.
      const int32_t above = ink.Top - t.Rect.Top, below = t.Rect.Bottom - ink.Bottom;
      if (vert == taVerticalCenter)
        EXPECT_LE(std::abs(above - below), line) << what << ": " << above << " above, " << below << " below";
      else
        EXPECT_LT(below, line) << what;
    }
  }
}

TEST(GdiText, HighlightedAndVerticalText)
{
  TSurface s(100, 20, clWhite);
  UseTestFont(s.Canvas());
  // The numbers 0 and 5 are the first highlighted character and how many there are.
  vyTextDrawHighlight(s.Canvas(), L"Hello world", TRect(0, 0, 100, 20), taLeftJustify, taAlignTop, false, 0, 5,
      clRed, clWhite);
  int32_t hello = SystemExtent(s.Canvas(), L"Hello").cx;
  // The highlight spans the rect's height over the first five characters.
  EXPECT_EQ(clRed, s.At(0, 19));
  // Row 19 lies below the letters, so it shows the highlight's exact end: the last red column is
  // hello - 1.
  EXPECT_EQ(clRed, s.At(hello - 1, 19));
  EXPECT_EQ(clWhite, s.At(hello, 19));
  // Red and white make up the whole highlighted part, so none of the black text shows through
  // under the highlight.
  EXPECT_EQ(hello * 20, s.Count(clRed, TRect(0, 0, hello, 20)) + s.Count(clWhite, TRect(0, 0, hello, 20)));
  EXPECT_GT(s.Count(clWhite, TRect(0, 0, hello, 20)), 0); // the text in the highlight colour
  EXPECT_GT(s.Count(clBlack, TRect(hello, 0, 100, 20)), 0); // the rest as it was
  // The font colour and the clipping are changed while drawing and have to be put back.
  EXPECT_EQ(clBlack, s.Canvas()->Font()->Color());
  EXPECT_EQ(nullptr, vySaveClipRegion(s.DC()));

  // Vertical text runs upwards: taller than wide, and the font turns back afterwards.
  TSurface v(30, 100, clWhite);
  UseTestFont(v.Canvas());
  vyTextDrawVertical(v.Canvas(), L"Hello", TRect(0, 0, 30, 100), taLeftJustify, taAlignTop, false);
  TRect ink = v.InkBounds(clWhite);
  // Upright text of this word would be wider than tall, so the ratio shows the rotation.
  EXPECT_GT(ink.Height(), 2 * ink.Width());
  EXPECT_GT(ink.Bottom, 80); // left alignment: from the bottom
  EXPECT_LT(ink.Right, 16);  // top alignment: at the left
  EXPECT_EQ(0, v.Canvas()->Font()->Orientation());
}

TEST(FontHelpers, HeightsAcrossDpi)
{
  TFont* source = New<TFont>();
  TFreeGuard<TFont> sourceGuard(source);
  TFont* target = New<TFont>();
  TFreeGuard<TFont> targetGuard(target);
  source->SetName(L"Tahoma");
  source->SetHeight(-12);
  source->SetStyle(TFontStyles{fsBold});
  TFontHelper(target).Assign(source, 96, 144);
  // The pixel height follows the DPI: -12 * 144 / 96 = -18. With equal DPIs, below, it stays -12.
  EXPECT_EQ(-18, target->Height());
  EXPECT_EQ("Tahoma", U8(target->Name()));
  EXPECT_TRUE(target->Style().Contains(fsBold));
  TFontHelper(target).Assign(source, 120, 120);
  EXPECT_EQ(-12, target->Height());

  source->SetPixelsPerInch(144);
  TFont* clone = TFontHelper(source).Clone();
  TFreeGuard<TFont> cloneGuard(clone);
  // The copy is made with the same class, and resolution, pixel height and system handle agree as
  // well.
  EXPECT_EQ(source->ClassType(), clone->ClassType());
  EXPECT_EQ(144, clone->PixelsPerInch());
  EXPECT_EQ(-12, clone->Height());
  EXPECT_EQ(source->Handle(), clone->Handle());

  // SetSize: the point size that gives the pixels of 9 points at 144 DPI.
  target->SetPixelsPerInch(96);
  TFontHelper(target).SetSize(9, 144);
  // 9 points at 144 DPI are 18 pixels, and 18 pixels at 96 DPI are 13.5 points, rounded to 14.
  EXPECT_EQ(14, target->Size());

  // The canvas keeps the pixel height, where a plain Assign keeps the point size.
  TSurface s(4, 4);
  s.Canvas()->Font()->SetPixelsPerInch(96);
  s.Canvas()->Font()->Assign(source);
  // A plain Assign keeps the point size: -12 * 96 / 144 = -8. SetScaledFont below keeps the -12
  // pixels.
  EXPECT_EQ(-8, s.Canvas()->Font()->Height());
  s->Canvas()->SetScaledFont(source);
  EXPECT_EQ(-12, s.Canvas()->Font()->Height());

  // A height of 0 becomes the character height of the system's font.
  target->SetHeight(0);
  TFontHelper(target).ResolveHeight();
  int32_t resolved = target->Height();
  EXPECT_LT(resolved, 0);
  // A height that is already set is left alone, so resolving twice gives the same value.
  TFontHelper(target).ResolveHeight();
  EXPECT_EQ(resolved, target->Height());

  target->SetColor(clRed);
  target->SetOrientation(900);
  vyResetFont(target);
  TFont* fresh = New<TFont>();
  TFreeGuard<TFont> freshGuard(fresh);
  // Compared with a newly created font, as the default colour and name are not fixed here.
  EXPECT_EQ(fresh->Color(), target->Color());
  EXPECT_EQ(0, target->Orientation());
  EXPECT_EQ(U8(fresh->Name()), U8(target->Name()));
}

TEST(SharedCanvases, MeasureAndScreenCanvases)
{
  HDC dc = MeasureCanvas()->Handle();
  // Measuring needs a device context but no visible surface, so a memory context with a bitmap of
  // a single 32-bit pixel is enough.
  EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(dc));
  BITMAP bitmap = {};
  ASSERT_TRUE(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof(bitmap), &bitmap));
  EXPECT_EQ(1, bitmap.bmWidth);
  EXPECT_EQ(1, bitmap.bmHeight);
  EXPECT_EQ(32, bitmap.bmBitsPixel);

  TVYRScreenCanvas* screen = ScreenCanvas();
  EXPECT_EQ(screen, ScreenCanvas());
  HDC screenDC = screen->Handle();
  EXPECT_EQ(GetDeviceCaps(screenDC, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  screen->Lock();
  // While the canvas is locked, Release has to leave the handle alone, since its user may still be
  // drawing; after Unlock the same call gives it up.
  screen->Release();
  EXPECT_TRUE(screen->HandleAllocated());
  screen->Unlock();
  screen->Release();
  EXPECT_FALSE(screen->HandleAllocated());
  // Taken again when needed.
  UseTestFont(screen);
  EXPECT_GT(vyTextSize(screen, L"Screen").cx, 0);
  // Gives the screen's device context back, so the test leaves none taken.
  screen->Release();
}

TEST(SharedCanvases, BitmapBitsMoveThroughTheMeasureCanvasOrOffTheMainThreadThroughTheirOwn)
{
  TVYRBitmap* bitmap = New<TVYRBitmap>(3, 2, pf32bit);
  TFreeGuard<TVYRBitmap> guard(bitmap);
  TVYRPixel32DynArray pixels(6, TVYRPixel32::Create(255, 1, 2, 3));
  // One translucent pixel, to show that alpha and channels pass through unchanged in both
  // directions.
  pixels[5] = TVYRPixel32::Create(128, 4, 5, 6);
  vySetBitmapBits(bitmap, pixels);
  EXPECT_TRUE(pixels == vyGetBitmapBits(bitmap));
  EXPECT_TRUE(MeasureCanvas()->HandleAllocated());

  // Another thread must not use the main thread's canvas: it reads and writes on its own.
  TVYRPixel32DynArray read;
  // Written by the worker and read here only after join, which makes the result visible to this
  // thread without a lock.
  std::thread worker([&] {
    TVYRPixel32DynArray changed = pixels;
    changed[0] = TVYRPixel32::Create(255, 9, 9, 9);
    vySetBitmapBits(bitmap, changed);
    read = vyGetBitmapBits(bitmap);
  });
  worker.join();
  // ASSERT, because the next lines index into the array.
  ASSERT_EQ(6u, read.size());
  EXPECT_EQ(TVYRPixel32::Create(255, 9, 9, 9), read[0]);
  EXPECT_EQ(pixels[5], read[5]);
  // The worker wrote to the same bitmap, so its change has to be visible from the main thread too.
  EXPECT_TRUE(read == vyGetBitmapBits(bitmap));
}

// ---------------------------------------------------------------------------------------------
// The shared painter and the alpha drawing routines

namespace
{
// An opaque white surface.
TVYRDib* WhiteDib(int32_t AWidth, int32_t AHeight)
{
  // The caller owns the result. Alpha is set to 255 as well, so drawn pixels can be compared
  // whole.
  TVYRDib* result = New<TVYRDib>(AWidth, AHeight);
  for (int32_t i = 0; i < result->ColorCount(); ++i)
    result->Colors()[i] = TVYRPixel32::Create(255, 255, 255, 255);
  return result;
}

TVYRPixel32 PixelAt(TVYRDib* ADib, int32_t AX, int32_t AY)
{
  // The pixel is read from memory, so GDI work that is still queued has to be finished before.
  GdiFlush();
  return ADib->GetPixel(AX, AY);
}
} // namespace

TEST(ExPainterNesting, ADeviceContextIsRequired)
{
  GdipInit();
  // The painter is there only after GdipInit, so each of these tests calls that first.
  ASSERT_NE(nullptr, ExPainter);
  ExpectRaises<EInvalidArgument>([] { ExPainter->BeginPaint(HDC(nullptr)); }, L"TVYRGdiplusPaintCanvas.BeginPaint(0)");
  // Nothing was left taken: another thread paints at once.
  TFreeGuard<TVYRDib> dib(WhiteDib(4, 4));
  // If the failed call had kept the painter's lock, this thread would wait for ever and the test
  // would hang at join.
  std::thread([&] {
    ExPainter->BeginPaint(dib->Handle());
    ExPainter->EndPaint();
  }).join();
}

TEST(ExPainterNesting, DrawingAfterAnInnerPaintLandsOnTheOuterTarget)
{
  GdipInit();
  TFreeGuard<TVYRDib> a(WhiteDib(10, 10));
  TFreeGuard<TVYRDib> b(WhiteDib(10, 10));
  ExPainter->BeginPaint(a->Handle());
  ExPainter->BeginPaint(b->Handle());
  ExPainter->EndPaint();
  // After the inner EndPaint the painter has to draw on the first surface again; a painter that
  // kept the last target would colour the second one.
  ExPainter->FillRectangle(TRect(0, 0, 10, 10), 0xFFFF0000u);
  ExPainter->EndPaint();
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 0), PixelAt(a.Get(), 5, 5));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(b.Get(), 5, 5));
  // With the outermost paint ended there is no current graphics object.
  EXPECT_EQ(nullptr, ExPainter->Graphics());
}

TEST(ExPainterNesting, OnlyThePaintingThreadEndsItsPaint)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(WhiteDib(4, 4));
  ExPainter->BeginPaint(dib->Handle());
  // Remembered, to show later that the failed call from the other thread did not replace or end
  // this paint.
  GpGraphics* current = ExPainter->Graphics();
  String message;
  // The exception is caught inside the thread, as one that leaves a std::thread ends the process.
  // Its message is carried out in a variable of the test.
  std::thread([&] {
    try
    {
      ExPainter->EndPaint();
    }
    catch (const EInvalidOperation& e)
    {
      message = e.Message();
    }
  }).join();
  // The number in the message is the thread that owns the painter, here the main one; when nobody
  // paints it is 0.
  EXPECT_EQ(Format(L"Section is not owned (%d)", {static_cast<uint32_t>(GetCurrentThreadId())}), message);
  // The paint of this thread was not touched.
  EXPECT_EQ(current, ExPainter->Graphics());
  ExPainter->EndPaint();
  // One EndPaint too many on a thread that no longer paints.
  ExpectRaises<EInvalidOperation>([] { ExPainter->EndPaint(); }, L"Section is not owned (0)");
}

TEST(ExPainterNesting, AnotherThreadWaitsForTheOutermostEndPaint)
{
  GdipInit();
  TFreeGuard<TVYRDib> mine(WhiteDib(4, 4));
  TFreeGuard<TVYRDib> theirs(WhiteDib(4, 4));
  // Both flags are shared between running threads, so they are atomic.
  std::atomic<bool> asking{false}, entered{false};
  // Begun twice on one thread, so two EndPaint calls are needed before another thread can get in.
  ExPainter->BeginPaint(mine->Handle());
  ExPainter->BeginPaint(mine->Handle());
  std::thread other([&] {
    asking = true;
    ExPainter->BeginPaint(theirs->Handle());
    entered = true;
    ExPainter->FillRectangle(TRect(0, 0, 4, 4), 0xFF0000FFu);
    ExPainter->EndPaint();
  });
  // The other thread asks for the painter, and is given a while to get it if it could.
  for (DWORD start = GetTickCount(); !asking && GetTickCount() - start < 10000;)
    Sleep(1);
  // EXPECT and not ASSERT while the other thread runs: an early return would destroy a thread that
  // was not joined, which ends the process.
  EXPECT_TRUE(asking.load());
  // Waiting cannot prove that the other thread is blocked, but one that could get in would very
  // likely do so within 200 ms.
  Sleep(200);
  EXPECT_FALSE(entered.load());
  ExPainter->EndPaint();
  Sleep(200);
  // One of the two paints is still open, so the other thread has to go on waiting.
  EXPECT_FALSE(entered.load());
  ExPainter->EndPaint();
  other.join();
  EXPECT_TRUE(entered.load());
  // The other thread's fill landed on its own surface and left the first one white.
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 255), PixelAt(theirs.Get(), 2, 2));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(mine.Get(), 2, 2));
}

TEST(AlphaDrawing, SelectionIsATranslucentFillInAnOpaqueFrame)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(WhiteDib(12, 12));
  vyDrawSelectionRect(dib->Canvas(), TRect(1, 1, 11, 11), 0x200000FFu);
  // The frame is the opaque colour whatever the colour's own alpha.
  for (TPoint p : {TPoint(1, 1), TPoint(10, 5), TPoint(5, 10), TPoint(1, 10)})
    EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 255), PixelAt(dib.Get(), p.X, p.Y)) << p.X << "," << p.Y;
  // Inside, blue at alpha 100 over white.
  TVYRPixel32 inside = PixelAt(dib.Get(), 5, 5);
  // White keeps 255 - 100 = 155 in red and green, while blue is full in both colours and stays
  // 255.
  EXPECT_NEAR(155, inside.R, 1);
  EXPECT_NEAR(155, inside.G, 1);
  EXPECT_EQ(255, inside.B);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(dib.Get(), 0, 0));
  // An empty rect draws nothing.
  vyDrawSelectionRect(dib->Canvas(), TRect(3, 3, 3, 8), 0xFF000000u);
  // The pixel lies on the left edge of the empty rect and still has the colour of the first
  // selection.
  EXPECT_EQ(inside, PixelAt(dib.Get(), 3, 4));
}

TEST(AlphaDrawing, FillsFramesAndGradients)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(WhiteDib(20, 20));
  TCanvas* canvas = dib->Canvas();
  // "None" and "Default" draw nothing.
  vyFillRect(canvas, TRect(0, 0, 20, 20), TAlphaColor(0));
  vyFillRect(canvas, TRect(0, 0, 20, 20), TAlphaColorConstants::Default);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(dib.Get(), 10, 10));
  // Half-transparent black over white.
  vyFillRect(canvas, TRect(0, 0, 10, 10), 0x80000000u);
  // Alpha 128 leaves 127/255 of the white; one step either way is allowed for rounding.
  EXPECT_NEAR(127, PixelAt(dib.Get(), 5, 5).R, 1);
  // A rounded fill leaves its corners out and covers its middle.
  vyFillRect(canvas, TRect(10, 10, 20, 20), 0xFF00FF00u, 4);
  // With a radius of 4 the centre is fully covered, while the corner pixel (10, 10) lies outside
  // the curve.
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 255, 0), PixelAt(dib.Get(), 15, 15));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(dib.Get(), 10, 10));

  // A frame two pixels wide leaves its inside alone.
  TFreeGuard<TVYRDib> framed(WhiteDib(20, 20));
  vyDrawFrame(framed->Canvas(), TRect(2, 2, 18, 18), 0xFFFF0000u, 2);
  // The left side covers columns 2 and 3 and the bottom side rows 16 and 17, so these are the
  // innermost pixels of the frame.
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 0), PixelAt(framed.Get(), 3, 10));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 0), PixelAt(framed.Get(), 10, 16));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(framed.Get(), 10, 10));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(framed.Get(), 1, 10));

  // A vertical gradient darkens from top to bottom; equal colours fill plainly.
  TFreeGuard<TVYRDib> gradient(WhiteDib(4, 50));
  vyDrawGradient(gradient->Canvas(), TRect(0, 0, 4, 50), TColor(clWhite), TColor(clBlack), true);
  // Three rows in order show the direction without depending on the exact steps of the gradient.
  EXPECT_GT(PixelAt(gradient.Get(), 2, 5).R, PixelAt(gradient.Get(), 2, 25).R);
  EXPECT_GT(PixelAt(gradient.Get(), 2, 25).R, PixelAt(gradient.Get(), 2, 45).R);
  vyDrawGradient(gradient->Canvas(), TRect(0, 0, 4, 50), TColor(clNone), TColor(clRed), true);
  // With one colour missing the other fills the rect. ToColor drops the alpha, so only the colour
  // is compared.
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 0).ToColor(), PixelAt(gradient.Get(), 2, 45).ToColor());
}

TEST(AlphaDrawing, FocusRectanglesAreDottedOutlines)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(WhiteDib(20, 20));
  vyDrawFocusRect(dib->Canvas(), TRect(0, 0, 20, 20), clNone);
  // clNone leaves the surface white, so the dots counted below come from the second call.
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(dib.Get(), 0, 0));
  vyDrawFocusRect(dib->Canvas(), TRect(0, 0, 20, 20), TColor(clBlack));
  int32_t inked = 0;
  // The last column is left out, as it belongs to the right side of the outline.
  for (int32_t x = 0; x < 19; ++x)
    inked += PixelAt(dib.Get(), x, 0).R < 128;
  // Dots: some of the top row, not all of it; the inside stays white.
  EXPECT_GT(inked, 3);
  EXPECT_LT(inked, 17);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), PixelAt(dib.Get(), 10, 10));
}

TEST(AlphaDrawing, ColorPreviewShowsTheColourOverAHatch)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(WhiteDib(20, 20));
  vyDrawColorPreview(dib->Canvas(), TRect(0, 0, 20, 20), 0xFF0000FFu);
  // From the outside in there is a grey border, a white line and then the colour. The colour is
  // opaque, so it hides the hatch.
  EXPECT_EQ(TColor(clGray), PixelAt(dib.Get(), 0, 10).ToColor());
  EXPECT_EQ(TColor(clWhite), PixelAt(dib.Get(), 1, 10).ToColor());
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 255).ToColor(), PixelAt(dib.Get(), 10, 10).ToColor());
  // The preview is excluded from the canvas's clipping afterwards.
  vyFillRect(dib->Canvas(), TRect(0, 0, 20, 20), TColor(clBlack));
  // The black fill covers the whole surface but cannot reach the preview. Code that paints a
  // background afterwards relies on this.
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 255).ToColor(), PixelAt(dib.Get(), 10, 10).ToColor());
}
