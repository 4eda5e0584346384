/*
 * Tests an indicator that paints a row of five squares beside its caption: how much width the row
 * adds, where the squares and the highlighted one are drawn, and how the caption wraps under a
 * width limit. TProbeIndicator re-exports the drawing and measuring methods as public, so that a
 * test can paint into a bitmap and read single pixels back through At. The highlight is timed
 * against the real clock, so that test has to pump messages while it waits.
 */
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.ActivityIndicator.h"
#include "Vcl.Forms.h"

namespace
{
class TProbeIndicator : public TVYRActivityIndicator
{
  VYR_CLASS(TProbeIndicator, TVYRActivityIndicator)
public:
  using TVYRActivityIndicator::TVYRActivityIndicator;
  using TVYRActivityIndicator::DrawBackground;
  using TVYRActivityIndicator::MeasureSize;
};
VYR_IMPLEMENT_CLASS_F(TProbeIndicator, TVYRActivityIndicator, &ComponentFactory<TProbeIndicator>)

uint32_t At(TVYRDib* ADib, int32_t X, int32_t Y)
{
  return reinterpret_cast<const uint32_t*>(ADib->Colors())[Y * ADib->Width() + X];
}
} // namespace

TEST(ActivityIndicator, TheRowAddsItsWidthAtEachDpi)
{
  for (int32_t dpi : {96, 144})
  {
    TFreeGuard<TVYRLabel> label(New<TVYRLabel>(nullptr));
    TFreeGuard<TVYRActivityIndicator> indicator(New<TVYRActivityIndicator>(nullptr));
    for (TVYRLabel* l : {label.Get(), static_cast<TVYRLabel*>(indicator.Get())})
    {
      l->SetCaption(L"Waiting");
      l->SetAutoSize(true);
      if (dpi != 96)
        l->ScaleForPPI(dpi);
      l->AdjustSize();
    }
    EXPECT_TRUE(indicator->AutoSize());
    // Five squares and five gaps, the fifth gap parting the row from the caption: 5 * 7 + 5 * 5 =
    // 60 at 96 DPI. At 144 DPI 10.5 and 7.5 round up to 11 and 8, so 5 * 11 + 5 * 8 = 95.
    EXPECT_EQ(dpi == 96 ? 60 : 95, indicator->Width() - label->Width()) << dpi;
    EXPECT_GE(indicator->Height(), dpi == 96 ? 7 : 11);
  }
}

TEST(ActivityIndicator, SquaresAndTheStepOfTheHighlight)
{
  TFreeGuard<TProbeIndicator> indicator(New<TProbeIndicator>(nullptr));
  indicator->SetAutoSize(false);
  indicator->SetBounds(0, 0, 100, 20);
  auto draw = [&] {
    TFreeGuard<TVYRDib> dib(New<TVYRDib>(100, 20));
    dib->Reset();
    indicator->DrawBackground(dib->Canvas());
    // GDI may still hold batched drawing, which has to be finished before At reads the pixel
    // memory directly.
    GdiFlush();
    return dib.Release();
  };
  // Square i's centre at 96 DPI: 7-pixel squares, 5-pixel gaps, the last one at the right edge.
  auto centre = [](int32_t I) { return 100 - 7 - (4 - I) * 12 + 3; };
  const int32_t y = (20 - 7) / 2 + 3;
  {
    TFreeGuard<TVYRDib> dib(draw());
    EXPECT_EQ(0xFFEF6800u, At(dib.Get(), centre(0), y)) << "an inactive indicator highlights the first";
    EXPECT_EQ(0xFFEF6800u, At(dib.Get(), centre(0) - 3, y - 3)) << "the highlight fills the whole square";
    for (int32_t i = 1; i < 5; ++i)
    {
      EXPECT_EQ(0xFFB2B2B2u, At(dib.Get(), centre(i), y)) << i;
      EXPECT_EQ(0u, At(dib.Get(), centre(i) - 3, y - 3)) << "the others are inset by 2: " << i;
    }
  }

  indicator->SetActive(true);
  EXPECT_TRUE(indicator->Active());
  const DWORD start = GetTickCount();
  while (indicator->ActiveIndex() == 0 && GetTickCount() - start < 5000)
  {
    Application->ProcessMessages();
    Sleep(2);
  }
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(1, indicator->ActiveIndex());
  // The tick count moves in coarse steps and starts after the activation, so 20 ms of slack are
  // granted against the 500 ms step.
  EXPECT_GE(elapsed + 20, 500u);
  {
    TFreeGuard<TVYRDib> dib(draw());
    EXPECT_EQ(0xFFEF6800u, At(dib.Get(), centre(1), y));
    EXPECT_EQ(0xFFB2B2B2u, At(dib.Get(), centre(0), y));
  }
  // Active again restarts at the first square.
  indicator->SetActive(true);
  EXPECT_EQ(0, indicator->ActiveIndex());
  indicator->SetActive(false);
  EXPECT_FALSE(indicator->Active());
}

TEST(ActivityIndicator, ALimitNarrowerThanTheSquaresStillWrapsTheCaption)
{
  TFreeGuard<TProbeIndicator> indicator(New<TProbeIndicator>(nullptr));
  indicator->SetCaption(L"one two three");
  indicator->Style()->SetWordWrap(true);
  const TSize free = indicator->MeasureSize(0);
  struct TCase
  {
    // Zero means no limit. The squares take 60 pixels, so 61 leaves one for the caption and 30
    // leaves less than none; neither may turn into "no limit".
    int32_t Limit;
    bool Wraps;
  } cases[] = {{0, false}, {1000, false}, {61, true}, {30, true}};
  for (const TCase& c : cases)
  {
    const TSize size = indicator->MeasureSize(c.Limit);
    EXPECT_EQ(c.Wraps, size.cy > free.cy) << "limit " << c.Limit;
    EXPECT_EQ(c.Wraps, size.cx < free.cx) << "limit " << c.Limit;
  }
}
