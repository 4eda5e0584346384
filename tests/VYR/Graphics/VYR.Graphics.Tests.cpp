#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "Vcl.Graphics.h"

#include <cmath>

namespace
{
using C = TVYRColors;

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
  TVYRColorSchema Received = TVYRColorSchema::Create(1, 1);
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables and premultiplication

TEST(ColorTables, FilledByTheClassConstructor)
{
  EXPECT_EQ(128, C::UnpremultiplyTable[200][100]);
  EXPECT_EQ(128, C::UnpremultiplyTable[50][100]);
  EXPECT_EQ(255, C::UnpremultiplyTable[100][100]);
  EXPECT_EQ(0, C::UnpremultiplyTable[0][100]);
  EXPECT_EQ(0, C::UnpremultiplyTable[100][0]);
  EXPECT_EQ(128, C::PremultiplyTable[255][128]);
  EXPECT_EQ(64, C::PremultiplyTable[128][128]); // 64.25
  EXPECT_EQ(1, C::PremultiplyTable[1][128]);    // 0.502 rounds up
  EXPECT_EQ(0, C::PremultiplyTable[1][127]);    // 0.498 rounds down
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j)
      ASSERT_EQ(C::PremultiplyTable[i][j], C::PremultiplyTable[j][i]) << i << ", " << j;
}

TEST(ColorTables, PremultiplyAndBack)
{
  TVYRPixel32 p = TVYRPixel32::Create(128, 255, 100, 1);
  C::Premultiply(p);
  EXPECT_EQ(TVYRPixel32::Create(128, 128, 50, 1), p);
  EXPECT_TRUE(C::ArePremultiplied(&p, 1));
  C::Unpremultiply(p);
  EXPECT_EQ(TVYRPixel32::Create(128, 255, 100, 2), p);

  TVYRPixel32 clear = TVYRPixel32::Create(0, 10, 20, 30);
  TVYRPixel32 kept = clear;
  C::Premultiply(clear);
  EXPECT_EQ(C::NullPixel, clear);
  C::Unpremultiply(kept);
  EXPECT_EQ(TVYRPixel32::Create(0, 10, 20, 30), kept);
  EXPECT_FALSE(C::ArePremultiplied(&kept, 1));

  TVYRPixel32 row[3] = {TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(51, 255, 0, 255), TVYRPixel32::Create(0, 9, 9, 9)};
  C::Premultiply(row, 3);
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), row[0]);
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
  EXPECT_EQ(TVYRPixel32::Create(160, 96, 64, 0), target);

  TColor color = clWhite;
  C::AlphaBlend(color, clBlack, 128);
  EXPECT_EQ(0x7F7F7F, color);
}

// The system's AlphaBlend of one premultiplied pixel over another.
static uint32_t SystemBlend(uint32_t ATarget, uint32_t ASource, uint8_t AAlpha)
{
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
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  EXPECT_TRUE(::AlphaBlend(dc[0], 0, 0, 1, 1, dc[1], 0, 0, 1, 1, blend));
  GdiFlush();
  uint32_t result = *static_cast<uint32_t*>(bits[0]);
  for (int i = 0; i < 2; ++i)
  {
    DeleteDC(dc[i]);
    DeleteObject(bitmap[i]);
  }
  return result;
}

TEST(ColorPixels, AlphaBlendAgreesWithTheSystem)
{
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
  EXPECT_EQ(0x7F808080u, m.Value());

  TVYRPixel32 blue[2] = {TVYRPixel32::Create(255, 0, 0, 255), TVYRPixel32::Create(255, 0, 0, 255)};
  C::Tint(blue, 1, TVYRPixel32::Create(TAlphaColor(0x80FF0000)));
  EXPECT_EQ(TVYRPixel32::Create(255, 128, 0, 127), blue[0]);
  C::Tint(blue + 1, 1, TVYRPixel32::Create(255, 1, 2, 3));
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), blue[1]);
  C::Tint(blue + 1, 1, TVYRPixel32::Create(0, 200, 200, 200));
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), blue[1]);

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
  TVYRPixel32 mask = TVYRPixel32::Create(255, 255, 0, 255);
  C::MakeDisabled(mask);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 255), mask);
  C::MakeDisabled(mask, true);
  EXPECT_EQ(128, mask.A);
}

TEST(ColorPixels, HueSchemaAndColourChangesKeepTheColourKey)
{
  TVYRPixel32 pixels[2] = {TVYRPixel32::Create(255, 255, 0, 255), TVYRPixel32::Create(255, 255, 0, 0)};
  C::ChangeHue(pixels, 2, 85);
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 255), pixels[0]);
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 255, 0), pixels[1]);

  const TVYRColorSchema green = TVYRColorSchema::Create(85, 100);
  TVYRPixel32 mask = C::MaskPixel;
  mask.A = 255;
  C::ApplyColorSchema(mask, green);
  EXPECT_TRUE(C::IsMask(mask));
  C::ApplyColorSchema(&mask, 1, green);
  EXPECT_TRUE(C::IsMask(mask));
  TColor magenta = clFuchsia;
  C::ApplyColorSchema(magenta, green);
  EXPECT_EQ(clFuchsia, magenta);
  TAlphaColor magentaAlpha = 0xFFFF00FF;
  C::ApplyColorSchema(magentaAlpha, green);
  EXPECT_EQ(0xFFFF00FFu, magentaAlpha);

  TColor red = clRed;
  C::ApplyColorSchema(red, green);
  EXPECT_EQ(clLime, red);
  TAlphaColor none = TAlphaColorHelper::None, def = TAlphaColorHelper::Default, halfRed = 0x80FF0000;
  C::ApplyColorSchema(none, green);
  C::ApplyColorSchema(def, green);
  C::ApplyColorSchema(halfRed, TVYRColorSchema::Default());
  EXPECT_EQ(TAlphaColorHelper::None, none);
  EXPECT_EQ(TAlphaColorHelper::Default, def);
  EXPECT_EQ(0x80FF0000u, halfRed);
  EXPECT_EQ(0x8000FF00u, TAlphaColorHelper(halfRed).ApplyColorSchema(green));

  // ChangeColor: the colour's hue and saturation at each pixel's lightness.
  TVYRPixel32 shades[2] = {TVYRPixel32::Create(255, 255, 255, 255), TVYRPixel32::Create(255, 0, 0, 0)};
  C::ChangeColor(shades, 2, TVYRPixel32::Create(255, 0, 0, 255));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 255, 255), shades[0]);
  EXPECT_EQ(TVYRPixel32::Create(255, 0, 0, 0), shades[1]);
}

TEST(ColorPixels, OpaqueTransparentSwapFlipAndClone)
{
  TVYRPixel32 px[4] = {Pixel(0x00112233), Pixel(0x80445566), Pixel(0x10112233), Pixel(0x00000000)};
  C::MakeTransparent(px, 4, Pixel(0xFF112233));
  EXPECT_EQ(0u, px[0].Value());
  EXPECT_EQ(0xFF445566u, px[1].Value());
  EXPECT_EQ(0u, px[2].Value());
  EXPECT_EQ(0xFF000000u, px[3].Value());
  C::BGRAtoRGBA(px + 1, 1);
  EXPECT_EQ(0xFF665544u, px[1].Value());
  C::MakeOpaque(px, 1);
  EXPECT_EQ(0xFF000000u, px[0].Value());

  // 3 x 2: rows swap first, then each row reverses.
  TVYRPixel32 image[6];
  for (uint32_t i = 0; i < 6; ++i)
    image[i] = Pixel(i);
  C::Flip(image, 3, 2, false, true);
  EXPECT_EQ(3u, image[0].Value());
  EXPECT_EQ(2u, image[5].Value());
  C::Flip(image, 3, 2, true, false);
  EXPECT_EQ(5u, image[0].Value());
  EXPECT_EQ(0u, image[5].Value());

  TVYRPixel32* copy = image;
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
  EXPECT_NEAR(5.0 / 6, h, 1e-12);
  for (TColor color : {clRed, clBlue, clOlive, clTeal, clSkyBlue, clCream, TColor(0x123456), clBlack, clWhite})
  {
    C::RGBtoHSL(color, h, s, l);
    EXPECT_EQ(color, C::HSLtoRGB(h, s, l)) << std::hex << color;
    double v;
    C::RGBtoHSV(color, h, s, v);
    EXPECT_EQ(color, C::HSVtoRGB(h, s, v)) << std::hex << color;
  }
  C::RGBtoHSV(clBlue, h, s, l);
  EXPECT_DOUBLE_EQ(240, h);
  // The top of the hue range is red again.
  EXPECT_EQ(clRed, C::HSVtoRGB(360, 1, 1));
  EXPECT_EQ(clYellow, C::HSVtoRGB(60, 1, 1));

  EXPECT_TRUE(C::IsDark(clBlack));
  EXPECT_FALSE(C::IsDark(clWhite));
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

  TAlphaColor none = 0, def = 0x00010203, color = 0x0A0B0C0D;
  EXPECT_EQ("None", U8(TAlphaColorHelper(none).ToString()));
  EXPECT_EQ("Default", U8(TAlphaColorHelper(def).ToString()));
  EXPECT_EQ("0A0B0C0D", U8(TAlphaColorHelper(color).ToString()));
  EXPECT_EQ(clNone, TAlphaColorHelper(none).ToColor());
  EXPECT_EQ(clDefault, TAlphaColorHelper(def).ToColor());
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
  EXPECT_EQ(0x44, h.GetComponent(0));
  EXPECT_EQ(0x11, h.GetComponent(3));
  h.SetComponent(2, 0xAB);
  EXPECT_EQ(0x11AB3344u, c);
  EXPECT_EQ(0x11, h.GetAlpha());
  ExpectRaises<EArgumentOutOfRangeException>([&] { h.SetComponent(4, 0); }, L"Argument out of range");

  TAlphaColor def = TAlphaColorHelper::Default;
  EXPECT_EQ(TVYRPixel32::Create(255, 1, 2, 3), TVYRPixel32::Create(def));
  EXPECT_EQ(TVYRPixel32::Create(0x11, 0xAB, 0x33, 0x44), h.ToPixel());
  EXPECT_EQ(c, TAlphaColorHelper::FromColor(h.ToPixel()));
  EXPECT_EQ(TAlphaColorHelper::Default, TAlphaColorHelper::FromColor(clDefault));
  EXPECT_EQ(TAlphaColorHelper::None, TAlphaColorHelper::FromColor(clNone, 10));
  EXPECT_EQ(0x80FF0000u, TAlphaColorHelper::FromColor(clRed, 0x80));
  const uint32_t window = ColorToRGB(clWindow);
  EXPECT_EQ(0xFF000000u | ((window & 0xFF) << 16) | (window & 0xFF00) | ((window >> 16) & 0xFF), TAlphaColorHelper::FromColor(clWindow));
  EXPECT_EQ(clBlue, TVYRPixel32::Create(clBlue, 7).ToColor());
  RGBQUAD quad = TVYRPixel32::Create(4, 3, 2, 1);
  EXPECT_EQ(1, quad.rgbBlue);
  EXPECT_EQ(4, quad.rgbReserved);
  EXPECT_EQ(TVYRPixel32::Create(4, 3, 2, 1), TVYRPixel32(quad));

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
  TColor expected = clRed;
  TVYRColors::ApplyColorSchema(expected, TVYRColorSchema::Create(85, 100));
  EXPECT_NE(clRed, expected);
  EXPECT_EQ(expected, font->Color());
}

TEST(AlphaColors, SchemasFromColoursAndObjects)
{
  TVYRColorSchema red = TVYRColorSchema::CreateFromColor(0xFFFF0000);
  EXPECT_EQ(0, red.Hue);
  EXPECT_FALSE(red.IsAssigned());
  TVYRColorSchema green = TVYRColorSchema::CreateFromColor(0xFF00FF00);
  EXPECT_EQ(85, green.Hue);
  EXPECT_EQ(100, green.Saturation);
  EXPECT_TRUE(green.IsAssigned());
  EXPECT_EQ(TVYRColorSchema::Default(), TVYRColorSchema::CreateFromColor(TAlphaColorHelper::Default));
  EXPECT_EQ(TVYRColorSchema::Default(), TVYRColorSchema::CreateFromColor(TAlphaColorHelper::None));
  EXPECT_EQ(50, TVYRColorSchema::CreateFromColor(0xFF40BF40).Saturation);
  EXPECT_NE(green, TVYRColorSchema::Create(85, 99));

  TRecolorable* object = New<TRecolorable>();
  TFreeGuard<TRecolorable> guard(object);
  vyApplyColorSchema(object, green);
  EXPECT_EQ(green, object->Received);
  TObject* plain = New<TObject>();
  TFreeGuard<TObject> plainGuard(plain);
  vyApplyColorSchema(plain, green); // nothing to do
  vyApplyColorSchema(nullptr, green);
}

TEST(AlphaColors, ColorStringsAndPalette)
{
  EXPECT_EQ(clRed, StringToColor(L"Red"));
  EXPECT_EQ(clRed, StringToColor(L"clred"));
  EXPECT_EQ(clBtnFace, StringToColor(L"BtnFace"));
  EXPECT_EQ(0x00BC0A, StringToColor(L"#abc"));
  EXPECT_EQ(0x563412, StringToColor(L"#12-34-56-78"));
  EXPECT_EQ(0, StringToColor(L""));
  EXPECT_EQ(0x0F, StringToColor(L"xyzF")); // "0f" after the odd digit count

  EXPECT_EQ("Default", U8(ColorToString(clDefault)));
  EXPECT_EQ("None", U8(ColorToString(clNone)));
  EXPECT_EQ("0A0B0C", U8(ColorToString(0x0C0B0A)));
  EXPECT_EQ("0F0000", U8(ColorToString(clBtnFace)));
  EXPECT_EQ(0x0C0B0A, StringToColor(ColorToString(0x0C0B0A)));

  TVYRColorList* list = New<TVYRColorList>();
  TFreeGuard<TVYRColorList> guard(list);
  list->Add(clBlack);
  vyBuildColorPalette(list, clRed);
  ASSERT_EQ(21, list->Count());
  EXPECT_EQ(0xFF5700, list->Items(0));
  // Rows: the colour's lightness, darker, lighter; the same hue in each row.
  double h0, s0, l0, h1, s1, l1, h2, s2, l2;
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
  EXPECT_NEAR(0.4, s0, 0.01);
}
