/*
 * Checks how a palette is drawn from a picture: pixels are sampled, quantised into swatches of
 * hue, saturation, lightness and population, and the swatches are then given roles such as
 * dominant, vibrant or background. The pictures hold one to three flat colours in unequal amounts,
 * so a population alone tells which swatch took a role. Some tests go through Generate with a
 * surface, a bitmap or a handle. Others enter later, at GenerateCore, QuantizeColors or the static
 * selection rules, which keeps sampling out of the result.
 */
#include "TestUtils.h"
#include "VYR.Graphics.Palette.h"

#include <vector>

namespace
{
// The full set of roles, for checks that a palette has nothing left in it. A swatch type missing
// here would go unchecked after the empty rectangle.
constexpr TVYRPaletteSwatchType AllTypes[] = {pstDominant, pstBackground, pstForeground, pstLightVibrant, pstVibrant,
    pstDarkVibrant, pstLightMuted, pstMuted, pstDarkMuted};

// An opaque pixel.
TVYRPixel32 Rgb(uint8_t R, uint8_t G, uint8_t B)
{
  return TVYRPixel32::Create(255, R, G, B);
}

// AOne repeated ACountOne times, then ATwo ACountTwo times.
std::vector<TVYRPixel32> Pixels(const TVYRPixel32& AOne, int ACountOne, const TVYRPixel32& ATwo = {}, int ACountTwo = 0)
{
  // With the default count of 0 for the second colour the result is a run of one colour.
  std::vector<TVYRPixel32> result(ACountOne, AOne);
  result.insert(result.end(), ACountTwo, ATwo);
  return result;
}

// A pixel of full saturation and lightness 128 whose hue (TVYRColors' scale) is exactly AHue.
TVYRPixel32 PixelOfHue(uint8_t AHue)
{
  // With red at 0 and green at 255, a rising blue moves the hue from green to cyan, so hues
  // outside that stretch are not found. The 100 to 102 that the callers ask for lie within it.
  for (int b = 0; b < 256; ++b)
  {
    uint8_t h, s, l;
    TVYRColors::RGBtoHSLi(0, 255, uint8_t(b), h, s, l);
    if (h == AHue)
      return Rgb(0, 255, uint8_t(b));
  }
  // A nonfatal failure, because the ASSERT macros cannot be used in a function that returns a
  // value. The caller goes on with a zero pixel in a test that has already failed.
  ADD_FAILURE() << "no pixel of hue " << int(AHue);
  return {};
}

// A surface freed on leave, filled with one opaque colour.
struct TFilledDib
{
  TVYRDib* D;
  TFilledDib(int32_t AWidth, int32_t AHeight, const TVYRPixel32& AColor) : D(New<TVYRDib>(AWidth, AHeight))
  {
    // The pixels are written straight into the surface, so exactly width x height of them have the
    // colour and populations can be foretold.
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = AColor;
  }
  ~TFilledDib() { D->Free(); }
};
} // namespace

TEST(PaletteSwatches, BlackPictureHasOneSwatchInFourRoles)
{
  TFilledDib black(8, 8, Rgb(0, 0, 0));
  auto* palette = New<TVYRPalette>();
  TFreeGuard<TVYRPalette> guard(palette);
  palette->Generate(black.D);
  // 8 x 8 pixels make the population 64. Black counts as dark and muted, and without a rival the
  // same swatch also serves as background and foreground.
  const TVYRPaletteSwatch expected{0, 0, 0, 64};
  for (TVYRPaletteSwatchType type : {pstDominant, pstBackground, pstDarkMuted, pstForeground})
  {
    EXPECT_TRUE(expected == palette->GetSwatch(type)) << type;
    EXPECT_EQ(0, palette->GetColor(type)) << type;
  }
  for (TVYRPaletteSwatchType type : {pstLightVibrant, pstVibrant, pstDarkVibrant, pstLightMuted, pstMuted})
  {
    // A role that found no swatch answers with population 0 and the default colour instead of
    // raising.
    EXPECT_EQ(0, palette->GetSwatch(type).Population) << type;
    EXPECT_EQ(0x20000000, palette->GetColor(type)) << type;
  }

  // An empty rectangle leaves nothing of the last picture.
  palette->Generate(black.D->Handle(), TRect(2, 2, 2, 6));
  for (TVYRPaletteSwatchType type : AllTypes)
    EXPECT_EQ(clDefault, palette->GetColor(type)) << type;
}

TEST(PaletteSwatches, SaturatedPictureIsDominantVibrantBackgroundAndForeground)
{
  auto* bitmap = New<TBitmap>();
  TFreeGuard<TBitmap> bitmapGuard(bitmap);
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(20, 10);
  bitmap->Canvas()->Brush()->SetColor(clRed);
  bitmap->Canvas()->FillRect(TRect(0, 0, 20, 10));
  auto* palette = New<TVYRPalette>();
  TFreeGuard<TVYRPalette> guard(palette);
  palette->Generate(bitmap);
  // Red is hue 0, saturation 255 (240 quantised), lightness 128.
  const TVYRPaletteSwatch red{0, 240, 128, 200};
  for (TVYRPaletteSwatchType type : {pstDominant, pstVibrant, pstBackground, pstForeground})
    EXPECT_TRUE(red == palette->GetSwatch(type)) << type;
  // The colour is built back from the quantised swatch, not taken from a pixel of the picture, so
  // saturation 240 goes into it and not 255.
  EXPECT_EQ(TVYRColors::HSLtoRGBi(0, 240, 128), palette->GetColor(pstVibrant));
  for (TVYRPaletteSwatchType type : {pstLightVibrant, pstDarkVibrant, pstLightMuted, pstMuted, pstDarkMuted})
    EXPECT_EQ(clDefault, palette->GetColor(type)) << type;
}

TEST(PaletteSwatches, PictureIsSampledAtMost112PixelsASide)
{
  struct TCase
  {
    int32_t Width;
    int32_t Height;
    int32_t Sampled;
  };
  // Each side is capped by itself, without keeping the proportions: 400 x 100 is sampled as 112 x
  // 100, giving 11200, while 50 x 30 is under the cap on both sides and counts in full. The single
  // flat colour puts the samples into one swatch, whose population is then the sample count.
  const TCase cases[] = {{400, 100, 112 * 100}, {100, 400, 100 * 112}, {300, 300, 112 * 112}, {50, 30, 50 * 30}};
  for (const TCase& c : cases)
  {
    TFilledDib picture(c.Width, c.Height, Rgb(0, 0, 255));
    auto* palette = New<TVYRPalette>();
    TFreeGuard<TVYRPalette> guard(palette);
    palette->Generate(picture.D);
    EXPECT_EQ(c.Sampled, palette->GetSwatch(pstDominant).Population) << c.Width << "x" << c.Height;
  }
}

TEST(PaletteQuantizing, HuesFallIntoSwatchesOfTwo)
{
  struct TCase
  {
    uint8_t HueA;
    uint8_t HueB;
    int32_t Swatches;
  };
  // A swatch starts at an even hue. 100 and 101 share one, while 101 and 102 are just as close but
  // fall on either side of a border.
  const TCase cases[] = {{100, 101, 1}, {100, 102, 2}, {101, 102, 2}};
  for (const TCase& c : cases)
  {
    std::vector<TVYRPixel32> pixels = Pixels(PixelOfHue(c.HueA), 3, PixelOfHue(c.HueB), 2);
    // The caller owns the returned list and has to free it.
    TVYRPaletteSwatches* swatches = TVYRPalette::QuantizeColors(pixels.data(), int32_t(pixels.size()));
    TFreeGuard<TVYRPaletteSwatches> guard(swatches);
    EXPECT_EQ(c.Swatches, swatches->Count()) << int(c.HueA) << " and " << int(c.HueB);
    // Merging two hues must not lose pixels: 3 + 2 stay 5 whether they end in one swatch or two.
    int32_t total = 0;
    for (const TVYRPaletteSwatch& swatch : swatches->ToArray())
      total += swatch.Population;
    EXPECT_EQ(5, total);
  }
}

TEST(PaletteQuantizing, PopulationStopsAtItsLargestValue)
{
  auto* swatches = New<TVYRPaletteSwatches>();
  TFreeGuard<TVYRPaletteSwatches> guard(swatches);
  // 70000 is past the 16-bit range. A counter that wrapped would show 4464 here, and a very common
  // colour would look rare.
  for (int i = 0; i < 70000; ++i)
    swatches->Add(10, 20, 30);
  std::vector<TVYRPaletteSwatch> all = swatches->ToArray();
  ASSERT_EQ(1u, all.size());
  EXPECT_TRUE((TVYRPaletteSwatch{10, 20, 30, 65535} == all[0]));
}

TEST(PaletteRoles, BackgroundLeavesBlackOrWhiteOnlyForAPopulousColour)
{
  // Black is dominant; the blue takes the background unless black outnumbers it by over 2.5.
  struct TCase
  {
    int Black;
    int Blue;
    bool BlueBackground;
  };
  // The limit itself still favours blue: 50 / 20 is exactly 2.5, 51 / 20 is 2.55 and leaves the
  // background black.
  const TCase cases[] = {{60, 40, true}, {50, 20, true}, {51, 20, false}, {80, 20, false}};
  for (const TCase& c : cases)
  {
    std::vector<TVYRPixel32> pixels = Pixels(Rgb(0, 0, 0), c.Black, Rgb(0, 0, 255), c.Blue);
    auto* palette = New<TVYRPalette>();
    TFreeGuard<TVYRPalette> guard(palette);
    palette->GenerateCore(pixels.data(), int32_t(pixels.size()));
    EXPECT_EQ(c.Black, palette->GetSwatch(pstDominant).Population);
    EXPECT_EQ(c.BlueBackground ? c.Blue : c.Black, palette->GetSwatch(pstBackground).Population)
        << c.Black << "/" << c.Blue;
  }
}

TEST(PaletteRoles, CandidateSelection)
{
  // The four differ in hue, so comparing swatches tells which one was returned even where their
  // populations are equal.
  const TVYRPaletteSwatch none{10, 200, 100, 0};
  const TVYRPaletteSwatch small{20, 200, 100, 5};
  const TVYRPaletteSwatch large{30, 100, 100, 50};
  const TVYRPaletteSwatch equal{40, 100, 100, 5};
  EXPECT_TRUE(TVYRPalette::HasEnoughPopulation(small));
  EXPECT_FALSE(TVYRPalette::HasEnoughPopulation(none));

  // Vibrant: the larger population, the first on a tie; an empty first gives the second, unless
  // the second is empty too.
  const TVYRPaletteSwatch otherNone{50, 10, 10, 0};
  // Saturation has no say for vibrant: the large one wins by 50 to 5 although its saturation is
  // half as high.
  EXPECT_TRUE(large == TVYRPalette::SelectVibrantCandidate(small, large));
  EXPECT_TRUE(large == TVYRPalette::SelectVibrantCandidate(large, small));
  EXPECT_TRUE(small == TVYRPalette::SelectVibrantCandidate(small, equal));
  EXPECT_TRUE(small == TVYRPalette::SelectVibrantCandidate(none, small));
  EXPECT_TRUE(small == TVYRPalette::SelectVibrantCandidate(small, none));
  EXPECT_TRUE(none == TVYRPalette::SelectVibrantCandidate(none, otherNone));
  // Muted: the larger saturation x population, the second on a tie; an empty first gives the second.
  EXPECT_TRUE(large == TVYRPalette::SelectMutedCandidate(small, large)); // 1000 < 5000
  EXPECT_TRUE(large == TVYRPalette::SelectMutedCandidate(large, small));
  const TVYRPaletteSwatch saturated{1, 200, 1, 5}, populous{1, 100, 1, 10};
  // A tie by product, not by population: 200 x 5 and 100 x 10 are both 1000, so the second is
  // taken.
  EXPECT_TRUE(populous == TVYRPalette::SelectMutedCandidate(saturated, populous));
  EXPECT_TRUE(small == TVYRPalette::SelectMutedCandidate(small, none));
  EXPECT_TRUE(none == TVYRPalette::SelectMutedCandidate(none, none));
}

TEST(PaletteRoles, ForegroundGivesWayToAFarMorePopulousContrastingColour)
{
  // A greyish red background, a greyish second colour and a few dark red pixels: the dark
  // vibrant red is the foreground unless the second colour outnumbers it over a hundredfold and
  // its hue lies above 48.
  const TVYRPixel32 background = Rgb(120, 100, 100); // hue 0, muted
  struct TCase
  {
    TVYRPixel32 Second;
    int DarkRed;
    bool SecondWins;
  };
  const TCase cases[] = {
      {Rgb(100, 120, 100), 10, true},  // hue 84: 3000 x 0.01 > 10
      {Rgb(100, 120, 100), 40, false}, // 30 is not above 40
      {Rgb(120, 110, 100), 10, false}, // hue 20
  };
  for (const TCase& c : cases)
  {
    std::vector<TVYRPixel32> pixels = Pixels(background, 5000, c.Second, 3000);
    // The counts 5000, 3000 and 10 or 40 are far apart on purpose: they keep the background fixed
    // and let the checks below name a swatch by its population.
    pixels.insert(pixels.end(), c.DarkRed, Rgb(128, 0, 0));
    auto* palette = New<TVYRPalette>();
    TFreeGuard<TVYRPalette> guard(palette);
    palette->GenerateCore(pixels.data(), int32_t(pixels.size()));
    EXPECT_EQ(5000, palette->GetSwatch(pstBackground).Population);
    EXPECT_EQ(c.DarkRed, palette->GetSwatch(pstDarkVibrant).Population);
    EXPECT_EQ(c.SecondWins ? 3000 : c.DarkRed, palette->GetSwatch(pstForeground).Population) << c.DarkRed;
  }
}
