/*
 * Does the pixel arithmetic for rectangles, points, sizes and 2D transforms, and builds on it to
 * fit content into boxes, cut a rectangle into nine parts and share a length among items. Several
 * static rectangle functions copy their argument and run the in-place helper method on the copy,
 * so the in-place version holds the actual rule. The persistent size and rectangle classes wrap
 * one value each: their setters lead to SetValue, which validates, compares, stores and then
 * notifies, in that order. The auto-size calculator needs its items added first; Calculate then
 * rewrites their sizes against the available length.
 */
#include "VYR.Geometry.h"
#include "System.Math.h"
#include "VYR.Utils.Strings.h"

#include <cmath>
#include <numbers>
#include <numeric>

VYR_IMPLEMENT_CLASS(TVYRAutoSizeItem, TObject)
VYR_IMPLEMENT_CLASS(TVYRSize, TVYRUnknownPersistent)

VYR_PUBLISHED_BEGIN(TVYRSize)
  VYR_PROPERTY(All).NoStored(),
  VYR_PROPERTY(Height).Stored<&TVYRSize::IsHeightStored>(),
  VYR_PROPERTY(Width).Stored<&TVYRSize::IsWidthStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRRect, TVYRUnknownPersistent)

VYR_PUBLISHED_BEGIN(TVYRRect)
  VYR_PROPERTY(All).NoStored(),
  VYR_PROPERTY_INDEXED_RW(Left, GetSide, &TVYRRect::SetSide, 0).Stored<&TVYRRect::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Top, GetSide, &TVYRRect::SetSide, 1).Stored<&TVYRRect::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Right, GetSide, &TVYRRect::SetSide, 2).Stored<&TVYRRect::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Bottom, GetSide, &TVYRRect::SetSide, 3).Stored<&TVYRRect::IsSideStored>(),
VYR_PUBLISHED_END

namespace
{
// Rounds to nearest with halves to even (the processor's default rounding).
int32_t RoundEven(double AValue)
{
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. MulDiv, used by the Scale methods,
  // rounds ties away from zero instead, so the two ways of scaling can differ by a pixel.
  return static_cast<int32_t>(std::nearbyint(AValue));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRRectHelper

TRect TVYRRectHelper::Create(const TSize& ASize)
{
  return TRect(0, 0, ASize.cx, ASize.cy);
}

TRect TVYRRectHelper::Create(const TPoint& AOrigin, const TSize& ASize)
{
  return TRect(AOrigin.X, AOrigin.Y, AOrigin.X + ASize.cx, AOrigin.Y + ASize.cy);
}

TRect TVYRRectHelper::CreateMargins(int32_t AValue)
{
  return TRect(AValue, AValue, AValue, AValue);
}

TRect TVYRRectHelper::CreateMargins(const TRect& AOuter, const TRect& AInner)
{
  // Right and bottom are measured inwards from the outer edge, which makes this the inverse of
  // Content. Outer (0, 0, 100, 50) with inner (10, 5, 80, 45) gives margins (10, 5, 20, 5).
  return TRect(AInner.Left - AOuter.Left, AInner.Top - AOuter.Top, AOuter.Right - AInner.Right, AOuter.Bottom - AInner.Bottom);
}

TRect TVYRRectHelper::CenterTo(const TRect& ARect, const TSize& ASize)
{
  TRect result = ARect;
  // The temporary helper edits result itself, so the centred rectangle is in result once the call
  // ends. InflateTo, Split and ScaleTo depend on the same thing.
  TVYRRectHelper(result).Center(ASize);
  return result;
}

TRect TVYRRectHelper::InflateTo(const TRect& ARect, int32_t AValue)
{
  return InflateTo(ARect, AValue, AValue);
}

TRect TVYRRectHelper::InflateTo(const TRect& ARect, int32_t ADeltaX, int32_t ADeltaY)
{
  return TRect(ARect.Left - ADeltaX, ARect.Top - ADeltaY, ARect.Right + ADeltaX, ARect.Bottom + ADeltaY);
}

TRect TVYRRectHelper::InflateTo(const TRect& ARect, const TRect& AMargins)
{
  TRect result = ARect;
  TVYRRectHelper(result).Inflate(AMargins);
  return result;
}

TRect TVYRRectHelper::Split(const TRect& ARect, const TRect& AMargins)
{
  TRect result = ARect;
  TVYRRectHelper(result).Content(AMargins);
  return result;
}

TRect TVYRRectHelper::CenterVertStrip(const TRect& ARect, int32_t AHeight)
{
  // The division truncates towards zero, whereas CenterVert rounds down. The two part ways when
  // the strip is taller by an odd amount: height 10 with a strip of 13 puts top at -1 here and at
  // -2 in CenterVert, for a rectangle starting at 0.
  const int32_t top = ARect.Top + (ARect.Height() - AHeight) / 2;
  return TRect(ARect.Left, top, ARect.Right, top + AHeight);
}

TRect TVYRRectHelper::ClipTo(const TRect& ARect, const TRect& ABounds)
{
  TRect result(std::max(ARect.Left, ABounds.Left), std::max(ARect.Top, ABounds.Top), std::min(ARect.Right, ABounds.Right),
      std::min(ARect.Bottom, ABounds.Bottom));
  // Rectangles that do not meet would come out with right before left. Clipping 0..10 to 20..30
  // gives left 20 and right 10, and this raises right to 20, so the result is empty rather than
  // inverted.
  result.Right = std::max(result.Right, result.Left);
  result.Bottom = std::max(result.Bottom, result.Top);
  return result;
}

void TVYRRectHelper::Add(const TRect& ARect)
{
  // An empty rectangle is not skipped: its corners count too. Starting from (0, 0, 0, 0) therefore
  // stretches the union to the origin, so start from the first real rectangle.
  FRect.Left = std::min(FRect.Left, ARect.Left);
  FRect.Top = std::min(FRect.Top, ARect.Top);
  FRect.Right = std::max(FRect.Right, ARect.Right);
  FRect.Bottom = std::max(FRect.Bottom, ARect.Bottom);
}

void TVYRRectHelper::Center(const TSize& ASize)
{
  CenterHorz(ASize.cx);
  CenterVert(ASize.cy);
}

void TVYRRectHelper::CenterHorz(int32_t AWidth)
{
  // Left + Right - AWidth is twice the new left edge. For 10..21 and a width of 4 that is 27,
  // halved down to 13, and the right edge becomes 17. Deriving Right from the new Left keeps the
  // width exact despite the rounding.
  FRect.Left = vyHalfCoordinate(FRect.Left + FRect.Right - AWidth);
  FRect.Right = FRect.Left + AWidth;
}

void TVYRRectHelper::CenterVert(int32_t AHeight)
{
  FRect.Top = vyHalfCoordinate(FRect.Top + FRect.Bottom - AHeight);
  FRect.Bottom = FRect.Top + AHeight;
}

TRect TVYRRectHelper::CenterTo(int32_t AWidth, int32_t AHeight) const
{
  return CenterTo(TSize(AWidth, AHeight));
}

TRect TVYRRectHelper::CenterTo(const TSize& ASize) const
{
  return CenterTo(FRect, ASize);
}

void TVYRRectHelper::Content(const TRect& AMargins)
{
  FRect.Left += AMargins.Left;
  FRect.Top += AMargins.Top;
  FRect.Right -= AMargins.Right;
  FRect.Bottom -= AMargins.Bottom;
}

void TVYRRectHelper::Content(const TRect& AMargins, TVYRBorders ABorders)
{
  // Multiplying by the border set zeroes the margins of the sides that are not in it, so those
  // edges stay where they are.
  Content(AMargins * ABorders);
}

void TVYRRectHelper::Content(int32_t AValue, TVYRBorders ABorders)
{
  Content(CreateMargins(AValue), ABorders);
}

void TVYRRectHelper::Inflate(int32_t AValue)
{
  FRect = InflateTo(AValue, AValue);
}

void TVYRRectHelper::Inflate(const TRect& AMargins)
{
  FRect.Left -= AMargins.Left;
  FRect.Top -= AMargins.Top;
  FRect.Right += AMargins.Right;
  FRect.Bottom += AMargins.Bottom;
}

void TVYRRectHelper::Inflate(const TRect& AMargins, TVYRBorders ABorders)
{
  Inflate(AMargins * ABorders);
}

TRect TVYRRectHelper::InflateTo(int32_t AValue) const
{
  return InflateTo(AValue, AValue);
}

TRect TVYRRectHelper::InflateTo(int32_t ADeltaX, int32_t ADeltaY) const
{
  return InflateTo(FRect, ADeltaX, ADeltaY);
}

TRect TVYRRectHelper::OffsetTo(int32_t ADeltaX, int32_t ADeltaY) const
{
  return FRect + TPoint(ADeltaX, ADeltaY);
}

bool TVYRRectHelper::EqualSizes(const TRect& ARect) const
{
  return FRect.Width() == ARect.Width() && FRect.Height() == ARect.Height();
}

bool TVYRRectHelper::IsZero() const
{
  return FRect == TRect();
}

void TVYRRectHelper::MarginsAdd(int32_t AValue)
{
  MarginsAdd(AValue, AValue, AValue, AValue);
}

void TVYRRectHelper::MarginsAdd(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
{
  // Here the rectangle holds four margin widths, not a position, so positive values enlarge all
  // four fields. Inflate would subtract from Left and Top.
  FRect.Left += ALeft;
  FRect.Top += ATop;
  FRect.Right += ARight;
  FRect.Bottom += ABottom;
}

void TVYRRectHelper::MarginsAdd(const TRect& AMargins)
{
  MarginsAdd(AMargins.Left, AMargins.Top, AMargins.Right, AMargins.Bottom);
}

void TVYRRectHelper::Mirror(const TRect& ARect)
{
  // The width has to be read before Left changes, because Right is rebuilt from it. Within 0..100,
  // a rectangle at 10..30 moves to 70..90.
  int32_t width = FRect.Width();
  FRect.Left = ARect.Left + ARect.Right - FRect.Right;
  FRect.Right = FRect.Left + width;
}

void TVYRRectHelper::Rotate()
{
  // Exchanges the two axes rather than turning about a centre: (10, 20, 30, 40) becomes (20, 10,
  // 40, 30), so width and height trade places along with the position.
  std::swap(FRect.Left, FRect.Top);
  std::swap(FRect.Right, FRect.Bottom);
}

void TVYRRectHelper::Scale(int32_t ANumerator, int32_t ADenominator)
{
  // Each edge is scaled and rounded by itself, so rectangles that share an edge still share it
  // afterwards. The width may differ from a scaled width: 1..2 at 3/2 becomes 2..3, one pixel
  // wide, while a width of 1 scaled alone gives 2.
  FRect.Left = MulDiv(FRect.Left, ANumerator, ADenominator);
  FRect.Top = MulDiv(FRect.Top, ANumerator, ADenominator);
  FRect.Right = MulDiv(FRect.Right, ANumerator, ADenominator);
  FRect.Bottom = MulDiv(FRect.Bottom, ANumerator, ADenominator);
}

TRect TVYRRectHelper::ScaleTo(int32_t ANumerator, int32_t ADenominator) const
{
  TRect result = FRect;
  TVYRRectHelper(result).Scale(ANumerator, ADenominator);
  return result;
}

TRect TVYRRectHelper::Split(TSplitRectType AType, int32_t ASize) const
{
  TRect result = FRect;
  // The strip lies along the named side and ASize is not limited to the rectangle, so a larger
  // size reaches beyond the opposite edge. A type without a case here returns the whole rectangle.
  switch (AType)
  {
    case srLeft: result.Right = result.Left + ASize; break;
    case srRight: result.Left = result.Right - ASize; break;
    case srTop: result.Bottom = result.Top + ASize; break;
    case srBottom: result.Top = result.Bottom - ASize; break;
  }
  return result;
}

TRect TVYRRectHelper::Split(TSplitRectType AType, int32_t APosition, int32_t ASize) const
{
  TRect result = FRect;
  // APosition replaces the rectangle's own edge on the split axis. Left and top strips start at
  // it, right and bottom strips end at it: position 50 and size 10 give 50..60 for srLeft and
  // 40..50 for srRight. The other axis keeps the rectangle's extent.
  switch (AType)
  {
    case srLeft:
      result.Left = APosition;
      result.Right = APosition + ASize;
      break;
    case srRight:
      result.Left = APosition - ASize;
      result.Right = APosition;
      break;
    case srTop:
      result.Top = APosition;
      result.Bottom = APosition + ASize;
      break;
    case srBottom:
      result.Top = APosition - ASize;
      result.Bottom = APosition;
      break;
  }
  return result;
}

TRect TVYRRectHelper::Split(const TRect& AMargins) const
{
  return Split(FRect, AMargins);
}

TRect operator+(const TRect& ARect, const TPoint& AOffset)
{
  return TRect(ARect.Left + AOffset.X, ARect.Top + AOffset.Y, ARect.Right + AOffset.X, ARect.Bottom + AOffset.Y);
}

TRect operator-(const TRect& ARect, const TPoint& AOffset)
{
  return ARect + TPoint(-AOffset.X, -AOffset.Y);
}

TRect operator*(const TRect& AMargins, TVYRBorders ABorders)
{
  return TRect(ABorders.Contains(mLeft) ? AMargins.Left : 0, ABorders.Contains(mTop) ? AMargins.Top : 0,
      ABorders.Contains(mRight) ? AMargins.Right : 0, ABorders.Contains(mBottom) ? AMargins.Bottom : 0);
}

TRect operator*(const TRect& ARect, float AFactor)
{
  return TRect(RoundEven(ARect.Left * AFactor), RoundEven(ARect.Top * AFactor), RoundEven(ARect.Right * AFactor),
      RoundEven(ARect.Bottom * AFactor));
}

TRectF operator*(const TRectF& ARect, float AFactor)
{
  return TRectF(ARect.Left * AFactor, ARect.Top * AFactor, ARect.Right * AFactor, ARect.Bottom * AFactor);
}

TPoint operator*(const TPoint& APoint, float AFactor)
{
  return TPoint(RoundEven(APoint.X * AFactor), RoundEven(APoint.Y * AFactor));
}

// ---------------------------------------------------------------------------------------------
// Points, sizes and transforms

void TVYRPointHelper::Scale(int32_t ANumerator, int32_t ADenominator)
{
  FPoint = ScaleTo(ANumerator, ADenominator);
}

TPoint TVYRPointHelper::ScaleTo(int32_t ANumerator, int32_t ADenominator) const
{
  return TPoint(MulDiv(FPoint.X, ANumerator, ADenominator), MulDiv(FPoint.Y, ANumerator, ADenominator));
}

void TVYRSizeHelper::Scale(int32_t ANumerator, int32_t ADenominator)
{
  FSize = ScaleTo(ANumerator, ADenominator);
}

TSize TVYRSizeHelper::ScaleTo(int32_t ANumerator, int32_t ADenominator) const
{
  return TSize(MulDiv(FSize.cx, ANumerator, ADenominator), MulDiv(FSize.cy, ANumerator, ADenominator));
}

XFORM TVYRXFormHelper::CreateMatrix(float AM11, float AM12, float AM21, float AM22, float ADx, float ADy)
{
  XFORM result;
  result.eM11 = AM11;
  result.eM12 = AM12;
  result.eM21 = AM21;
  result.eM22 = AM22;
  result.eDx = ADx;
  result.eDy = ADy;
  return result;
}

XFORM TVYRXFormHelper::CreateIdentityMatrix()
{
  return CreateMatrix(1, 0, 0, 1, 0, 0);
}

XFORM TVYRXFormHelper::CreateScaleMatrix(float AScale)
{
  return CreateScaleMatrix(AScale, AScale);
}

XFORM TVYRXFormHelper::CreateScaleMatrix(float AScaleX, float AScaleY)
{
  return CreateMatrix(AScaleX, 0, 0, AScaleY, 0, 0);
}

XFORM TVYRXFormHelper::CreateTranslateMatrix(float ADx, float ADy)
{
  return CreateMatrix(1, 0, 0, 1, ADx, ADy);
}

XFORM TVYRXFormHelper::CreateRotationMatrix(float AAngleInDegrees)
{
  float angle = AAngleInDegrees * std::numbers::pi_v<float> / 180.0f;
  float c = std::cos(angle);
  float s = std::sin(angle);
  // This order of terms sends (1, 0) to (c, s). At 90 degrees that is (0, 1), a clockwise turn on
  // a surface where y grows downwards.
  return CreateMatrix(c, s, -s, c, 0, 0);
}

XFORM TVYRXFormHelper::CreateFlip(bool AHorizontally, bool AVertically, float AX, float AY)
{
  // Mirroring about AX maps x to 2 * AX - x, hence the doubled offset: about 50, the point 10
  // lands on 90. An axis that is not flipped keeps scale 1 and offset 0.
  return CreateMatrix(AHorizontally ? -1.0f : 1.0f, 0, 0, AVertically ? -1.0f : 1.0f, AHorizontally ? 2 * AX : 0,
      AVertically ? 2 * AY : 0);
}

XFORM TVYRXFormHelper::Combine(const XFORM& A, const XFORM& B)
{
  XFORM result;
  // The combined matrix applies A first and B second. Swapping them changes the result, for
  // example when one scales and the other translates.
  CombineTransform(&result, &A, &B);
  return result;
}

bool TVYRXFormHelper::IsEqual(const XFORM& A, const XFORM& B)
{
  auto same = [](float a, float b) {
    // The tolerance is a ten-thousandth of the smaller magnitude but at least 0.0001, so values
    // near zero can still match. 1000 and 1000.05 count as the same, because the tolerance there
    // is 0.1.
    float tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 0.0001f, 0.0001f);
    return std::fabs(a - b) <= tolerance;
  };
  return same(A.eM11, B.eM11) && same(A.eM12, B.eM12) && same(A.eM21, B.eM21) && same(A.eM22, B.eM22) &&
      same(A.eDx, B.eDx) && same(A.eDy, B.eDy);
}

bool TVYRXFormHelper::IsIdentity() const
{
  // Compares exactly, unlike IsEqual, so a matrix that only comes close to identity through
  // rounding is not reported as one.
  return FForm.eM11 == 1 && FForm.eM12 == 0 && FForm.eM21 == 0 && FForm.eM22 == 1 && FForm.eDx == 0 && FForm.eDy == 0;
}

TPointF TVYRXFormHelper::Transform(const TPointF& APoint) const
{
  // The point is a row vector multiplied from the left, so eM21 feeds y into the new x and eM12
  // feeds x into the new y.
  return TPointF(APoint.X * FForm.eM11 + APoint.Y * FForm.eM21 + FForm.eDx, APoint.X * FForm.eM12 + APoint.Y * FForm.eM22 + FForm.eDy);
}

TPoint TVYRXFormHelper::Transform(const TPoint& APoint) const
{
  TPointF p = Transform(TPointF(APoint));
  return TPoint(RoundEven(p.X), RoundEven(p.Y));
}

// ---------------------------------------------------------------------------------------------
// Routines

void vyCalcPartBounds(TVYRMarginPartBounds& AParts, const TRect& AMargins, const TRect& ABounds, const TRect& ASource,
    TVYRStretchMode AStretchMode)
{
  TRect m = AMargins;
  if (AStretchMode == isCenter)
  {
    const TRect source = TVYRRectHelper::Split(ASource, AMargins);
    // The margins grow or shrink in their own proportion; a pair that cancels out has no
    // proportion and stays as it is.
    if ((m.Left || m.Right) && m.Left + m.Right != 0)
    {
      // d is the width left for both margins once the centre keeps its source size. With margins
      // 10 and 30, a source 100 wide has a centre of 60; bounds of 200 leave 140, split into 35
      // and 105. Bounds narrower than the centre make d negative, and the centre then extends past
      // them.
      int32_t d = ABounds.Width() - source.Width();
      m.Left = MulDiv(m.Left, d, m.Left + m.Right);
      // The remainder goes to the right margin, so rounding in MulDiv cannot change the width of
      // the centre.
      m.Right = d - m.Left;
    }
    if ((m.Top || m.Bottom) && m.Top + m.Bottom != 0)
    {
      int32_t d = ABounds.Height() - source.Height();
      m.Top = MulDiv(m.Top, d, m.Top + m.Bottom);
      m.Bottom = d - m.Top;
    }
  }
  TRect inner = ABounds;
  TVYRRectHelper(inner).Content(m);

  // Takes both horizontal edges before the vertical ones, which is not the order of TRect. The
  // parts below share edges taken from ABounds and inner, so neighbours meet without gaps.
  auto part = [&](TVYRMarginPart APart, int32_t ALeft, int32_t ARight, int32_t ATop, int32_t ABottom) {
    AParts[APart] = TRect(ALeft, ATop, ARight, ABottom);
  };
  part(mzLeftTop, ABounds.Left, inner.Left, ABounds.Top, inner.Top);
  part(mzLeft, ABounds.Left, inner.Left, inner.Top, inner.Bottom);
  part(mzLeftBottom, ABounds.Left, inner.Left, inner.Bottom, ABounds.Bottom);
  part(mzTop, inner.Left, inner.Right, ABounds.Top, inner.Top);
  part(mzBottom, inner.Left, inner.Right, inner.Bottom, ABounds.Bottom);
  part(mzRight, inner.Right, ABounds.Right, inner.Top, inner.Bottom);
  part(mzRightTop, inner.Right, ABounds.Right, ABounds.Top, inner.Top);
  part(mzRightBottom, inner.Right, ABounds.Right, inner.Bottom, ABounds.Bottom);
  AParts[mzClient] = inner;
}

int32_t vyCalcPatternCount(int32_t ALength, int32_t APattern)
{
  if (ALength <= 0 || APattern == 0)
    return 0;
  // Rounds up so that a partly shown pattern counts as well: a length of 10 with a pattern of 3
  // needs 4.
  return ALength / APattern + (ALength % APattern != 0 ? 1 : 0);
}

void vyCalcArcSegment(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AAngle1, float AAngle2,
    TPointF& AP1, TPointF& AP2)
{
  // A radius of nearly zero could make the square root below zero and the division invalid, so
  // both ends collapse to the centre.
  if (std::fabs(ARadiusX) < 0.0001f || std::fabs(ARadiusY) < 0.0001f)
  {
    AP1 = TPointF(ACenterX, ACenterY);
    AP2 = AP1;
    return;
  }
  auto pointAt = [&](float AAngle) {
    float s = std::sin(AAngle);
    float c = std::cos(AAngle);
    // Distance from the centre to the ellipse in the direction of the angle, so the angle is the
    // one seen, not the ellipse's parameter. Radii 20 and 10 give 20 at angle 0 and 10 at a
    // quarter turn. The angles are in radians, and subtracting r * s makes positive ones go up
    // where y grows downwards.
    float r = ARadiusX * ARadiusY / std::sqrt(ARadiusX * ARadiusX * s * s + ARadiusY * ARadiusY * c * c);
    return TPointF(ACenterX + r * c, ACenterY - r * s);
  };
  AP1 = pointAt(AAngle1);
  AP2 = SameValue(AAngle1, AAngle2) ? AP1 : pointAt(AAngle2);
}

void vyReduceFraction(int32_t& A, int32_t& B)
{
  // Dividing out every common factor is dividing by the greatest common divisor; values below
  // 2 have no factor to share.
  if (A < 2 || B < 2)
    return;
  int32_t divisor = std::gcd(A, B);
  A /= divisor;
  B /= divisor;
}

int32_t vyHalfCoordinate(int32_t AValue)
{
  // Taking off the low bit first rounds down for negative values too: -3 becomes -4 and then -2,
  // where plain division gives -1. Centring therefore rounds the same way on both sides of zero.
  return (AValue - (AValue & 1)) / 2;
}

TSize Max(const TSize& A, const TSize& B)
{
  // Each dimension is chosen by itself, so the result may equal neither argument: 10 x 1 and 2 x 5
  // give 10 x 5.
  return TSize(std::max(A.cx, B.cx), std::max(A.cy, B.cy));
}

TSize Min(const TSize& A, const TSize& B)
{
  return TSize(std::min(A.cx, B.cx), std::min(A.cy, B.cy));
}

void vyFitSize(int32_t& AWidth, int32_t& AHeight, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode)
{
  // Checked before the divisions below, and for every mode: empty content yields a zero size even
  // with afmStretch.
  if (AContentWidth < 1 || AContentHeight < 1)
  {
    AWidth = 0;
    AHeight = 0;
    return;
  }
  // AWidth and AHeight come in as the box and go out as the fitted size, so both ratios are taken
  // before either is overwritten.
  const double fx = static_cast<double>(AWidth) / AContentWidth;
  const double fy = static_cast<double>(AHeight) / AContentHeight;
  switch (AFitMode)
  {
    case afmNormal:
      AWidth = AContentWidth;
      AHeight = AContentHeight;
      break;
    case afmStretch:
      break;
    case afmProportionalStretch:
      // The smaller ratio decides, and the dimension it came from keeps the box size. Content 200
      // x 200 in a box of 100 x 50 has ratios 0.5 and 0.25, so the width becomes 50 and the height
      // stays 50.
      if (fy < fx)
        AWidth = RoundEven(AContentWidth * fy);
      else
        AHeight = RoundEven(AContentHeight * fx);
      break;
    case afmFill:
      // The larger ratio decides, so the box is covered and one dimension may stick out. The same
      // 200 x 200 content in 100 x 50 becomes 100 x 100.
      if (fy < fx)
        AHeight = RoundEven(AContentHeight * fx);
      else
        AWidth = RoundEven(AContentWidth * fy);
      break;
    case afmFit:
      // Only shrinks: content too large in either direction is scaled down in proportion, and
      // content that fits keeps its own size.
      if (std::min(fx, fy) < 1)
      {
        if (fx < fy)
          AHeight = RoundEven(AContentHeight * fx);
        else
          AWidth = RoundEven(AContentWidth * fy);
      }
      else
      {
        AWidth = AContentWidth;
        AHeight = AContentHeight;
      }
      break;
  }
}

TSize vyFitSize(const TSize& ABox, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode)
{
  TSize result = ABox;
  vyFitSize(result.cx, result.cy, AContentWidth, AContentHeight, AFitMode);
  return result;
}

TSize vyFitSize(const TSize& ABox, const TSize& AContentSize, TVYRFitMode AFitMode)
{
  return vyFitSize(ABox, AContentSize.cx, AContentSize.cy, AFitMode);
}

TRect vyFitRect(const TRect& ARect, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode, bool ACenter)
{
  TSize size = vyFitSize(TSize(ARect.Width(), ARect.Height()), AContentWidth, AContentHeight, AFitMode);
  TRect result = ARect;
  // Centring spreads an overhang, as afmFill can produce, over both sides. Without it the top left
  // corner stays fixed and the overhang goes right and down.
  if (ACenter)
    TVYRRectHelper(result).Center(size);
  else
  {
    result.Right = result.Left + size.cx;
    result.Bottom = result.Top + size.cy;
  }
  return result;
}

TRect vyFitRect(const TRect& ARect, const TSize& AContentSize, TVYRFitMode AFitMode, bool ACenter)
{
  return vyFitRect(ARect, AContentSize.cx, AContentSize.cy, AFitMode, ACenter);
}

// ---------------------------------------------------------------------------------------------
// TVYRAutoSizeCalculator

TVYRAutoSizeItem* TVYRAutoSizeCalculator::Add(int32_t ASize, int32_t AMinSize, int32_t AMaxSize, bool AResizable)
{
  TVYRAutoSizeItem* item = New<TVYRAutoSizeItem>();
  // The starting size is raised to the minimum but not cut to the maximum here. A maximum of 0
  // stands for no limit, and a fixed item gets its minimum as its maximum.
  item->Size = std::max(ASize, AMinSize);
  item->MinSize = AMinSize;
  if (!AResizable)
    item->MaxSize = AMinSize;
  else
    item->MaxSize = AMaxSize == 0 ? INT32_MAX : AMaxSize;
  Add(item);
  return item;
}

int64_t TVYRAutoSizeCalculator::Delta() const
{
  // Summed in 64 bits because several large item sizes can exceed 32. A positive result is length
  // still to hand out, a negative one is length to take back.
  int64_t sum = 0;
  for (TVYRAutoSizeItem* item : *this)
    sum += item->Size;
  return FAvailableSize - sum;
}

void TVYRAutoSizeCalculator::Calculate()
{
  // Proportional phase. It shares AvailableSize by the items' own sizes, so it has nothing to
  // share by when the length is 0 or less, and an item without a positive size has no share.
  int64_t delta = Delta();
  if (FAvailableSize > 0)
  {
    // Runs only while there is at least one pixel per item to give; shrinking is left to the pixel
    // phase. With 100 available and sizes 10 and 30, delta is 60 and the first round adds 6 and
    // 18, the next 6 and 17, and so on.
    while (delta != 0 && delta >= Count())
    {
      for (TVYRAutoSizeItem* item : *this)
        if (item->Size > 0)
        {
          int64_t size = item->Size + static_cast<int64_t>(MulDiv(item->Size, static_cast<int32_t>(std::min<int64_t>(delta, INT32_MAX)), FAvailableSize));
          item->Size = static_cast<int32_t>(std::min<int64_t>(size, item->MaxSize));
        }
      // Measured again because maximums and rounding make the amount handed out differ from delta.
      // Sizes 50, 17 and 30 in 100 grow to 52, 18 and 31, so delta turns from 3 to -1 and the
      // pixel phase takes the extra back. An unchanged delta means no further progress, and the
      // loop must end.
      int64_t next = Delta();
      if (next == delta)
        break;
      delta = next;
    }
  }

  // Pixel phase: one pixel at a time from the last item to the first, each within its limits.
  // Whole rounds in which every movable item moves are taken at once; that gives the same sizes
  // as taking them one by one. An item moves only to a size inside MinSize .. MaxSize, so one
  // that stands outside its limits (a fixed item added larger than its minimum) stays.
  auto room = [](const TVYRAutoSizeItem* AItem, int32_t AStep) -> int64_t {
    // The step is added in 64 bits, as an item at INT32_MAX would overflow in 32.
    const int64_t next = static_cast<int64_t>(AItem->Size) + AStep;
    if (next < AItem->MinSize || next > AItem->MaxSize)
      return 0;
    return AStep > 0 ? static_cast<int64_t>(AItem->MaxSize) - AItem->Size : static_cast<int64_t>(AItem->Size) - AItem->MinSize;
  };
  while (delta != 0)
  {
    const int32_t s = delta > 0 ? 1 : -1;
    int64_t movable = 0;
    int64_t least = INT64_MAX;
    for (TVYRAutoSizeItem* item : *this)
    {
      const int64_t r = room(item, s);
      if (r > 0)
      {
        ++movable;
        least = std::min(least, r);
      }
    }
    // With no item able to move, the loop ends with delta still not zero, so the sizes need not
    // add up to the available length.
    if (movable == 0)
      break;
    // Limited by the nearest limit so that no item passes it. With delta 10, three movable items
    // and a least room of 2, two rounds are taken at once and delta drops to 4.
    const int64_t rounds = std::min(std::abs(delta) / movable, least);
    if (rounds > 0)
    {
      for (TVYRAutoSizeItem* item : *this)
      {
        if (room(item, s) > 0)
          item->Size += static_cast<int32_t>(s * rounds);
      }
      delta -= s * rounds * movable;
      // Starts over because an item may just have reached its limit, which changes both movable
      // and least.
      continue;
    }
    const int64_t before = delta;
    // Reached when fewer pixels remain than there are movable items. A delta of 2 over three
    // movable items gives one pixel each to the last two.
    for (int32_t i = Count() - 1; i >= 0 && delta != 0; --i)
    {
      TVYRAutoSizeItem* item = Items(i);
      int64_t size = static_cast<int64_t>(item->Size) + s;
      if (size >= item->MinSize && size <= item->MaxSize)
      {
        item->Size = static_cast<int32_t>(size);
        delta -= s;
      }
    }
    if (delta == before)
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRSize

TVYRSize::TVYRSize(TNotifyEvent AChangeEvent) : TVYRSize(std::move(AChangeEvent), TSize()) {}

TVYRSize::TVYRSize(TNotifyEvent AChangeEvent, const TSize& ADefaultValue)
    : FDefaultValue(ADefaultValue), FChangeEvent(std::move(AChangeEvent))
{
}

void TVYRSize::Assign(TPersistent* ASource)
{
  // A null source or one of another class is ignored without an error. Only the value is taken
  // over, and it passes through validation and notification like any other change.
  if (auto source = dynamic_cast<TVYRSize*>(ASource))
    SetValue(source->FValue);
}

String TVYRSize::ToString() const
{
  return vySizeToString(FValue);
}

void TVYRSize::SetValue(const TSize& AValue)
{
  TSize value = AValue;
  ValidateValue(value);
  // Compared after validation, so a value corrected back to the current one raises no event. With
  // 0 x 5 stored, setting -3 x 5 is clamped to 0 x 5 and nothing happens.
  if (value == FValue)
    return;
  // Stored before Changed so that a handler reading the object sees the new value.
  FValue = value;
  Changed();
}

int32_t TVYRSize::All()
{
  // Zero means either that the sides differ or that both are zero; a caller cannot tell which from
  // this result.
  return Width() == Height() ? Width() : 0;
}

void TVYRSize::SetHeight(int32_t AValue)
{
  if (AValue != FValue.cy)
    SetValue(TSize(FValue.cx, AValue));
}

void TVYRSize::SetWidth(int32_t AValue)
{
  if (AValue != FValue.cx)
    SetValue(TSize(AValue, FValue.cy));
}

void TVYRSize::Changed()
{
  if (FChangeEvent)
    FChangeEvent(this);
}

void TVYRSize::ValidateValue(TSize& AValue)
{
  // The clamp comes first, so the handler is given no negative dimension. Nothing clamps the value
  // again after the handler has run.
  AValue.cx = std::max(AValue.cx, 0);
  AValue.cy = std::max(AValue.cy, 0);
  if (FOnValidate)
    FOnValidate(this, AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRRect

TVYRRect::TVYRRect(TNotifyEvent AChangeEvent) : TVYRRect(std::move(AChangeEvent), TRect()) {}

TVYRRect::TVYRRect(TNotifyEvent AChangeEvent, const TRect& ADefaultValue)
    : FDefaultValue(ADefaultValue), FChangeEvent(std::move(AChangeEvent))
{
}

void TVYRRect::Assign(TPersistent* ASource)
{
  if (auto source = dynamic_cast<TVYRRect*>(ASource))
    SetValue(source->FValue);
}

String TVYRRect::ToString() const
{
  return vyRectToString(FValue);
}

void TVYRRect::SetValue(const TRect& AValue)
{
  TRect value = AValue;
  ValidateValue(value);
  if (value == FValue)
    return;
  FValue = value;
  Changed();
}

namespace
{
// A side of a rectangle, changeable or not as the rectangle is.
template <typename TSideRect>
auto& Side(TSideRect& ARect, int32_t AIndex)
{
  // The indexes match those of the published Left, Top, Right and Bottom properties. Returning a
  // reference lets one function serve both reading and writing; another index throws, as there is
  // no side to refer to.
  switch (AIndex)
  {
    case 0: return ARect.Left;
    case 1: return ARect.Top;
    case 2: return ARect.Right;
    case 3: return ARect.Bottom;
  }
  throw EArgumentOutOfRangeException(L"Argument out of range");
}
} // namespace

int32_t TVYRRect::GetSide(int32_t AIndex) const
{
  return Side(FValue, AIndex);
}

void TVYRRect::SetSide(int32_t AIndex, int32_t AValue)
{
  // GetSide also rejects a bad index here, before anything has changed.
  if (GetSide(AIndex) == AValue)
    return;
  // The side is changed in a copy, because SetValue compares against FValue. Writing to FValue
  // directly would make the two equal and skip the change event.
  TRect value = FValue;
  Side(value, AIndex) = AValue;
  SetValue(value);
}

bool TVYRRect::IsSideStored(int32_t AIndex) const
{
  return GetSide(AIndex) != Side(FDefaultValue, AIndex);
}

int32_t TVYRRect::All() const
{
  // Gives the common value only if all four sides agree: (5, 5, 5, 5) gives 5 and (5, 5, 5, 6)
  // gives 0.
  return FValue.Left == FValue.Top && FValue.Top == FValue.Right && FValue.Right == FValue.Bottom ? FValue.Left : 0;
}

void TVYRRect::Changed()
{
  if (FChangeEvent)
    FChangeEvent(this);
}

void TVYRRect::ValidateValue(TRect& AValue)
{
  // Unlike TVYRSize, nothing is clamped here, so negative sides are kept unless a handler is set
  // that deals with them.
  if (FOnValidate)
    FOnValidate(this, AValue);
}
