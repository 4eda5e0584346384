/*
 * Checks how a progress bar turns its value and its waiting animation into pixel rectangles, and
 * how it treats its range, disabling, DPI and painting. A probe subclass opens the protected
 * layout and animation members, and a form fixture owns the bar for the length of one test. Tests
 * set values through the public setters, then compare the left and right edges of the computed
 * rectangles as text. The waiting animation is driven two ways: by direct timer steps where exact
 * positions matter, and by pumping messages where the real timer matters. No form is shown, so
 * painting is checked in a bitmap.
 */
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "Vcl.Forms.h"

#include <limits>

namespace
{
// A bar whose layout and animation the tests can reach.
class TProbeBar : public TVYRProgressBar
{
  VYR_CLASS(TProbeBar, TVYRProgressBar)
public:
  using TVYRProgressBar::TVYRProgressBar;
  using TVYRProgressBar::AnimationPosition;
  using TVYRProgressBar::GetProgressAreaRect;
  std::pair<TRect, TRect> Rects()
  {
    std::pair<TRect, TRect> result;
    CalculateProgressRect(result.first, result.second);
    return result;
  }
  // Runs one animation step directly, so a test can count steps without waiting for the timer.
  void Tick() { DoTimer(nullptr); }
};
VYR_IMPLEMENT_CLASS(TProbeBar, TVYRProgressBar)

struct TBarForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeBar* Bar;
  explicit TBarForm(int32_t AWidth)
  {
    Form->SetBounds(20, 20, 400, 200);
    Bar = New<TProbeBar>(Form);
    Bar->SetBounds(0, 0, AWidth, 18);
    Bar->SetParent(Form);
  }
  ~TBarForm() { Form->Free(); }
  TBarForm(const TBarForm&) = delete;
  TBarForm& operator=(const TBarForm&) = delete;
};

std::string Span(const TRect& R)
{
  return std::to_string(R.Left) + ".." + std::to_string(R.Right);
}
} // namespace

TEST(ProgressBar, FillFollowsTheRangeAndStaysInTheArea)
{
  TBarForm f(202);
  // The 202-pixel bar leaves 200 pixels from 1 to 201, so each percent is 2 pixels and 50 % ends
  // at 101.
  EXPECT_EQ(Span(TRect(1, 0, 201, 18)), Span(f.Bar->GetProgressAreaRect()));
  f.Bar->SetProgress(50);
  EXPECT_EQ("1..101", Span(f.Bar->Rects().first)) << "Min and Max 0: a range of 100";
  EXPECT_EQ(Text(TRect()), Text(f.Bar->Rects().second));

  struct TCase
  {
    float Min, Max, Progress;
    std::string Fill;
  } cases[] = {
      {0, 10, 5, "1..101"},
      {10, 20, 15, "1..101"},
      {0, 10, 25, "1..201"},      // above Max: held to the area
      {10, 20, 5, "1..1"},        // below Min: nothing
      {0, 10, 1e30f, "1..201"},   // no integer overflow on the way
      {0, 10, -1e30f, "1..1"},
      {0, 10, std::numeric_limits<float>::infinity(), "1..201"},
      {5, 5, 5, "0..0"},          // an empty range draws nothing
  };
  for (const TCase& c : cases)
  {
    // Min goes to 0 before Max, and then Max is raised before Min, so no setter here has to move
    // the other bound.
    f.Bar->SetMin(0);
    f.Bar->SetMax(0);
    f.Bar->SetMax(c.Max);
    f.Bar->SetMin(c.Min);
    f.Bar->SetProgress(c.Progress);
    EXPECT_EQ(c.Fill, Span(f.Bar->Rects().first)) << c.Min << " " << c.Max << " " << c.Progress;
  }

  // The order of Min and Max is repaired, not refused.
  f.Bar->SetMin(20);
  f.Bar->SetMax(30);
  // A Max below Min pulls Min down with it, 20 to 10; below, a Min above Max pushes Max up, 10 to
  // 30.
  f.Bar->SetMax(10);
  EXPECT_EQ(10, f.Bar->Min());
  EXPECT_EQ(10, f.Bar->Max());
  f.Bar->SetMin(30);
  EXPECT_EQ(30, f.Bar->Max());
}

TEST(ProgressBar, ValuesSetWhileDisabledAreDropped)
{
  TBarForm f(202);
  f.Bar->SetMax(10);
  f.Bar->SetProgress(2);
  f.Bar->SetEnabled(false);
  f.Bar->SetProgress(7);
  f.Bar->SetMax(50);
  f.Bar->SetWaitingMode(true);
  f.Bar->SetEnabled(true);
  // Enabling again does not replay the 7 and the 50: the values from before the disabling stand.
  EXPECT_EQ(2, f.Bar->Progress());
  EXPECT_EQ(10, f.Bar->Max());
  EXPECT_TRUE(f.Bar->WaitingMode()) << "the mode is no value";
}

TEST(ProgressBar, WaitingModeRunsAndWraps)
{
  TBarForm f(200);
  f.Bar->SetWaitingMode(true);
  f.Bar->SetProgress(0);
  EXPECT_TRUE(f.Bar->WaitingMode()) << "0 is no progress";
  f.Bar->Tick();
  f.Bar->Tick();
  // Each step is 5 pixels. The block reaches 30 pixels to either side of the position, so at 10 it
  // spans -20 to 40, and its twin lies one bar width of 200 further right.
  ASSERT_EQ(10, f.Bar->AnimationPosition());
  const auto rects = f.Bar->Rects();
  EXPECT_EQ("-20..40", Span(rects.first));
  EXPECT_EQ("180..240", Span(rects.second)) << "the part that wrapped to the right end";
  EXPECT_EQ(Span(TRect(1, 0, 199, 18)), Span(f.Bar->GetProgressAreaRect())) << "both clipped to it";

  // 38 more steps of 5 take the position from 10 to exactly 200, the last one before the wrap.
  for (int32_t i = 0; i < 38; ++i)
    f.Bar->Tick();
  EXPECT_EQ(200, f.Bar->AnimationPosition());
  EXPECT_EQ("170..230", Span(f.Bar->Rects().first));
  EXPECT_EQ("-30..30", Span(f.Bar->Rects().second)) << "the part that wrapped to the left end";
  f.Bar->Tick();
  EXPECT_EQ(0, f.Bar->AnimationPosition()) << "past the width it starts again";

  f.Bar->SetProgress(0.5f);
  EXPECT_FALSE(f.Bar->WaitingMode());
  EXPECT_EQ(0, f.Bar->AnimationPosition());
}

TEST(ProgressBar, WaitingModeRunsOnItsTimerUntilItEnds)
{
  TBarForm f(200);
  f.Bar->SetWaitingMode(true);
  EXPECT_TRUE(PumpUntil([&] { return f.Bar->AnimationPosition() >= 15; }, 5000));
  f.Bar->SetWaitingMode(false);
  const int32_t stopped = f.Bar->AnimationPosition();
  // Long enough for a timer that was still running to show itself by moving the position.
  PumpFor(150);
  EXPECT_EQ(stopped, f.Bar->AnimationPosition()) << "no tick after the mode ended";
}

TEST(ProgressBar, FixedHeightAtTheControlsDpi)
{
  TBarForm f(100);
  EXPECT_EQ(18, f.Bar->Height());
  f.Bar->SetBounds(0, 0, 100, 40);
  EXPECT_EQ(18, f.Bar->Height());
  f.Bar->SetCurrentPPI(144);
  f.Bar->SetBounds(0, 0, 100, 40);
  // 18 pixels at 96 DPI become 18 * 144 / 96 = 27; the width is taken as given.
  EXPECT_EQ(27, f.Bar->Height());
  EXPECT_EQ(100, f.Bar->Width());
}

TEST(ProgressBar, PaintsTheFillOnlyWhileEnabled)
{
  TBarForm f(202);
  f.Bar->SetProgress(50);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(202, 18);
  // The white fill wipes the previous paint, so the second call cannot pass or fail on leftover
  // pixels.
  auto paint = [&] {
    bitmap->Canvas()->Brush()->SetColor(clWhite);
    bitmap->Canvas()->FillRect(TRect(0, 0, 202, 18));
    f.Bar->PaintTo(bitmap->Canvas(), 0, 0);
  };
  auto at = [&](int32_t X) { return GetPixel(bitmap->Canvas()->Handle(), X, 9); };
  paint();
  EXPECT_NE(at(50), at(150)) << "fill and background differ";
  const COLORREF fill = at(50), background = at(150);
  // The fill ends at 101; 99 and 103 keep a little clear of that edge on either side.
  EXPECT_EQ(fill, at(99));
  EXPECT_EQ(background, at(103));
  f.Bar->SetEnabled(false);
  paint();
  EXPECT_EQ(at(50), at(150)) << "a disabled bar shows no fill";
  EXPECT_NE(fill, at(50));
}
