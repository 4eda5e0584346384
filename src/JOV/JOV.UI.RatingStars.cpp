/*
 * Prepares one five-star bitmap per frame of a skin picture and draws a rating as clipped layers
 * of these bitmaps, all placed at the same centred rectangle. The pictures must be initialised
 * before drawing, since the strip size comes from the first bitmap. A separate calculation turns a
 * click position into a whole rating.
 */
#include "JOV.UI.RatingStars.h"
#include "VYR.Geometry.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TJOVRatingStars, TObject)

namespace
{
constexpr int32_t StarCount = 5;
}

TJOVRatingStars::TJOVRatingStars()
{
  FStrips = New<TVYRObjectListOf<TVYRDib>>(true);
}

TJOVRatingStars::~TJOVRatingStars()
{
  FreeAndNil(FStrips);
}

void TJOVRatingStars::Intialize(TVYRSkinImage* AImage)
{
  FStrips->Clear();
  const TSize star = AImage->FrameSize();
  for (int32_t k = 0; k < AImage->FrameCount(); ++k)
  {
    // The guard owns the bitmap until the list takes it over, so a failing draw does not leak it.
    TFreeGuard<TVYRDib> strip(New<TVYRDib>(StarCount * star.cx, star.cy));
    // The place of frame 0 serves as the first star's cell for every look; only k selects the
    // picture.
    TRect r = AImage->FrameRect(0);
    for (int32_t i = 0; i < StarCount; ++i)
    {
      AImage->Draw(strip->Canvas(), r, k, 255);
      r = TRect(r.Left + star.cx, r.Top, r.Right + star.cx, r.Bottom);
    }
    FStrips->Add(strip.Release());
  }
}

TSize TJOVRatingStars::GetSize() const
{
  return FStrips->Items(0)->Size();
}

TVYRDib* TJOVRatingStars::Strip(int32_t ALook) const
{
  return FStrips->Items(std::min(ALook, FStrips->Count() - 1));
}

void TJOVRatingStars::Draw(TCanvas* ACanvas, const TRect& ARect, float ARating, int32_t AFilledLook, int32_t AEmptyLook)
{
  Draw(ACanvas, ARect, ARating, AFilledLook, AEmptyLook, AEmptyLook);
}

void TJOVRatingStars::Draw(TCanvas* ACanvas, const TRect& ARect, float ARating, int32_t AFilledLook, int32_t AEmptyLook,
    int32_t APartialLook)
{
  const TSize size = GetSize();
  TRect strip = ARect;
  TVYRRectHelper(strip).Center(size);
  const TRect filled = SplitRect(strip, srLeft, ARating / StarCount);
  TRect empty(filled.Right, strip.Top, strip.Right, strip.Bottom);
  if (APartialLook >= GetCount())
    APartialLook = AEmptyLook;
  TRect partial;
  if (AEmptyLook != APartialLook && ARating != std::trunc(ARating))
  {
    // For 3.5 on an 80 pixel strip the whole stars take 3/5, or 48 pixels; the partial look covers
    // 48 to 64 and the empty look starts at 64.
    const TRect whole = SplitRect(strip, srLeft, std::trunc(ARating) / StarCount);
    const int32_t star = size.cx / StarCount;
    partial = TRect(whole.Right, filled.Top, whole.Right + star, filled.Bottom);
    empty.Left = whole.Right + star;
  }
  DrawLayer(ACanvas, strip, AEmptyLook, empty);
  DrawLayer(ACanvas, strip, APartialLook, partial);
  // Drawn last, since it must cover the left part of the partial star.
  DrawLayer(ACanvas, strip, AFilledLook, filled);
}

void TJOVRatingStars::DrawLayer(TCanvas* ACanvas, const TRect& AStripRect, int32_t ALook, const TRect& AClip) const
{
  TVYRDib* strip = Strip(ALook);
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(ACanvas->Handle(), AClip, saved))
    return;
  // Puts the canvas's clip region back even when the drawing raises.
  TLeaveGuard restore([&] { vyRestoreClipRegion(ACanvas->Handle(), saved); });
  strip->DrawBlend(ACanvas, AStripRect, 255, false);
}

int32_t TJOVRatingStars::CalculateRatingOnClick(int32_t X, int32_t AWidth)
{
  // The zero test also guards the division below. At width 100 a third of a star is about 6.7, so
  // X = 6 gives 0 and X = 7 gives 1; X = 41 gives ceil(2.05) = 3.
  if (AWidth == 0 || X < static_cast<float>(AWidth) / StarCount / 3)
    return 0;
  return std::clamp(static_cast<int32_t>(std::ceil(static_cast<double>(StarCount) * X / AWidth)), 0, StarCount);
}
