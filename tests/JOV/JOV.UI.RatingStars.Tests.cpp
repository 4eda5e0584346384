/*
 * The tests check how a rating is drawn as a strip of five stars and how a click is turned into a
 * rating. The skin gives each look one solid colour, so the colour of a pixel tells which look was
 * drawn there. The fixture builds the strips from three looks, and the tests then draw onto a
 * surface and read single columns back. The click calculation is static and needs no strips.
 */
#include "TestSurface.h"
#include "JOV.UI.RatingStars.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "TestUtils.h"

namespace
{
// Looks 0, 1 and 2 of 10 x 10 stars, each one colour.
const TColor Looks[] = {clRed, clBlue, clYellow};

// Frames lie side by side in the horizontal layout and below each other in the vertical one.
// AFrames may not exceed the three entries of Looks, and the caller owns the returned skin.
TVYRSkinImage* NewSkin(TVYRSkinImageLayout ALayout, int32_t AFrames = 3)
{
  const bool vertical = ALayout == ilVertical;
  const int32_t width = vertical ? 10 : 10 * AFrames, height = vertical ? 10 * AFrames : 10;
  std::vector<TVYRPixel32> pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] = TVYRPixel32::Create(Looks[(vertical ? y : x) / 10], 255);
  auto* skin = New<TVYRSkinImage>();
  skin->LoadFromBits(pixels.data(), width, height);
  skin->SetLayout(ALayout);
  skin->SetFrameCount(AFrames);
  return skin;
}

class JOVRatingStars : public ::testing::Test
{
protected:
  void SetUp() override
  {
    GdipInit();
    // The skin is freed at the end of SetUp while the tests draw later, so the strips must not
    // depend on it.
    TFreeGuard<TVYRSkinImage> skin(NewSkin(ilHorizontal));
    Stars->Intialize(skin.Get());
  }
  void TearDown() override { Stars->Free(); }
  TJOVRatingStars* Stars = New<TJOVRatingStars>();
};
} // namespace

TEST_F(JOVRatingStars, MakesOneStripOfFiveStarsPerFrameOfEitherLayout)
{
  EXPECT_EQ(3, Stars->GetCount());
  // Five stars of 10 x 10 side by side.
  EXPECT_EQ(TSize(50, 10), Stars->GetSize());
  // Another picture replaces the strips.
  TFreeGuard<TVYRSkinImage> skin(NewSkin(ilVertical, 2));
  Stars->Intialize(skin.Get());
  EXPECT_EQ(2, Stars->GetCount());
  EXPECT_EQ(TSize(50, 10), Stars->GetSize());
  TSurface surface(50, 10);
  Stars->Draw(surface.Canvas(), TRect(0, 0, 50, 10), 2, 1, 0);
  // Rating 2 fills two stars, columns 0 to 19, with look 1; the rest shows look 0.
  for (int32_t x = 0; x < 50; ++x)
    EXPECT_EQ(Looks[x < 20 ? 1 : 0], surface.At(x, 5)) << x;
}

TEST_F(JOVRatingStars, DrawsTheLooksMeetingAtTheRating)
{
  struct TCase
  {
    float Rating;
    int32_t Filled, Empty, Partial;
    // The strip's columns: the first look up to the first end, the second up to the second end,
    // the third to the strip's end.
    int32_t Looks[3];
    // Exclusive ends: the rating times 10, then the end of the star it falls in. Rating 1.4 gives
    // 14 and 20. Both are equal when no partial star shows.
    int32_t Ends[2];
  };
  const TCase cases[] = {
      {2.5f, 1, 0, 2, {1, 2, 0}, {25, 30}}, // the half star in look 2 from column 25 to 29
      {2.5f, 1, 0, 0, {1, 2, 0}, {25, 25}},
      {2.5f, 1, 0, 3, {1, 2, 0}, {25, 25}}, // no look 3: the empty look
      {3.0f, 1, 0, 2, {1, 2, 0}, {30, 30}}, // no fraction, no partial star
      {0.0f, 1, 0, 2, {1, 2, 0}, {0, 0}},
      {5.0f, 1, 0, 2, {1, 2, 0}, {50, 50}},
      {1.4f, 1, 0, 2, {1, 2, 0}, {14, 20}},
      {2.5f, 7, 0, 1, {2, 1, 0}, {25, 30}}, // a look past the last strip is the last strip
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Rating << " looks " << c.Filled << c.Empty << c.Partial);
    std::string expected;
    for (int32_t x = 0; x < 50; ++x)
      expected += char('0' + c.Looks[x < c.Ends[0] ? 0 : x < c.Ends[1] ? 1 : 2]);
    // The strip is centred: columns 10 to 59, rows 2 to 11.
    TSurface surface(70, 14);
    Stars->Draw(surface.Canvas(), TRect(0, 0, 70, 14), c.Rating, c.Filled, c.Empty, c.Partial);
    std::string seen;
    for (int32_t x = 10; x < 60; ++x)
    {
      // The top and the bottom row must show the same look; otherwise the question mark stays and
      // the strings differ at that column.
      char digit = '?';
      for (int32_t look = 0; look < 3; ++look)
        if (surface.At(x, 2) == Looks[look] && surface.At(x, 11) == Looks[look])
          digit = char('0' + look);
      seen += digit;
    }
    EXPECT_EQ(expected, seen);
    // Outside the strip the surface keeps its marker colour: 980 - 500 = 480 pixels.
    EXPECT_EQ(70 * 14 - 50 * 10, surface.Count(Marker));
  }
}

TEST_F(JOVRatingStars, WithoutStripsOrWithANegativeLookRaises)
{
  // Never initialised, so it has no strips at all.
  TFreeGuard<TJOVRatingStars> empty(New<TJOVRatingStars>());
  TSurface surface(50, 10);
  const String message = L"Argument out of range";
  ExpectRaises<EArgumentOutOfRangeException>([&] { empty->GetSize(); }, message);
  ExpectRaises<EArgumentOutOfRangeException>([&] { empty->Draw(surface.Canvas(), TRect(0, 0, 50, 10), 2, 1, 0); }, message);
  // A look past the last strip is clamped, but a negative one raises.
  ExpectRaises<EArgumentOutOfRangeException>([&] { Stars->Draw(surface.Canvas(), TRect(0, 0, 50, 10), 2, -1, 0); }, message);
}

TEST_F(JOVRatingStars, AClickChoosesTheStarUnderItFromAThirdOfTheFirst)
{
  // At a width of 100 a star is 20 wide and a third of the first ends at 6.67, so 6 gives 0 and 7
  // gives 1. A border column belongs to the star on its left: 20 gives 1 and 21 gives 2. Clicks
  // beyond the width stay at 5.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {6, 0}, {7, 1}, {20, 1}, {21, 2}, {99, 5}, {100, 5}, {150, 5}};
  for (const auto& [x, rating] : cases)
    EXPECT_EQ(rating, TJOVRatingStars::CalculateRatingOnClick(x, 100)) << x;
  // A control without width gives 0 and must not divide by it.
  EXPECT_EQ(0, TJOVRatingStars::CalculateRatingOnClick(50, 0));
}
