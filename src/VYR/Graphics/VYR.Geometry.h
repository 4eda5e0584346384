// Integer rectangle arithmetic shared by every layout and drawing routine: operations on points,
// sizes, rectangles, floating-point rectangles and world transforms, the nine-part split of a
// rectangle by margins, fitting a picture into a box, the sharing of a length among items with
// limits, and the persistent size and rectangle properties of controls' options.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Types.h"
#include "System.TypInfo.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"

#include <array>

enum TVYRBorder : uint8_t { mLeft, mTop, mRight, mBottom };
using TVYRBorders = TSet<TVYRBorder, 4>;

enum TVYRFitMode : uint8_t { afmNormal, afmStretch, afmProportionalStretch, afmFit, afmFill };

enum TVYRStretchMode : uint8_t { isStretch, isTile, isCenter };

enum TVYRMarginPart : uint8_t { mzLeftTop, mzLeft, mzLeftBottom, mzTop, mzBottom, mzRight, mzRightTop, mzRightBottom, mzClient };
using TVYRMarginParts = TSet<TVYRMarginPart, 9>;
using TVYRMarginPartBounds = std::array<TRect, 9>;

// ---------------------------------------------------------------------------------------------
// Operations on the class library's records. A helper works on the record it was made for
// ("in place"); the operations that return a record leave it as it is.

class VYR_API TVYRRectHelper
{
public:
  explicit TVYRRectHelper(TRect& ARect) : FRect(ARect) {}

  // (0, 0, width, height).
  static TRect Create(const TSize& ASize);
  static TRect Create(const TPoint& AOrigin, const TSize& ASize);
  static TRect CreateMargins(int32_t AValue);
  // The margins between an outer rectangle and an inner one inside it.
  static TRect CreateMargins(const TRect& AOuter, const TRect& AInner);

  // Copy forms for a rectangle that cannot change (a constant, a parameter, a property's
  // value): each returns what the in-place operation of the same meaning would make of a copy.
  // ARect centred to ASize, as Center.
  static TRect CenterTo(const TRect& ARect, const TSize& ASize);
  // ARect grown by the value on every side, or by ADeltaX and ADeltaY (negative values shrink).
  static TRect InflateTo(const TRect& ARect, int32_t AValue);
  static TRect InflateTo(const TRect& ARect, int32_t ADeltaX, int32_t ADeltaY);
  // ARect with each side moved outwards by its margin, as Inflate (margins).
  static TRect InflateTo(const TRect& ARect, const TRect& AMargins);
  // ARect with each side moved inwards by its margin, as Content (margins).
  static TRect Split(const TRect& ARect, const TRect& AMargins);

  // The strip of AHeight across ARect, centred vertically: its top is ARect.Top plus half the
  // height left over, rounded towards zero. A strip lower than ARect by an odd amount has the
  // extra pixel below it, as with CenterVert; one taller than ARect by an odd amount sticks out
  // one pixel more at the bottom, where CenterVert (which rounds down) puts it at the top.
  static TRect CenterVertStrip(const TRect& ARect, int32_t AHeight);
  // The part of ARect inside ABounds. Where the two do not overlap the result is empty but
  // stays where they meet (Right not left of Left, Bottom not above Top), so its top-left
  // corner still places what it holds; TRect::Intersect gives the all-zero rectangle instead.
  static TRect ClipTo(const TRect& ARect, const TRect& ABounds);

  // Union with ARect (empty rectangles count like any other).
  void Add(const TRect& ARect);
  void Center(const TSize& ASize);
  void CenterHorz(int32_t AWidth);
  void CenterVert(int32_t AHeight);
  TRect CenterTo(int32_t AWidth, int32_t AHeight) const;
  TRect CenterTo(const TSize& ASize) const;
  // Moves each side inwards by its margin (only the sides in ABorders).
  void Content(const TRect& AMargins);
  void Content(const TRect& AMargins, TVYRBorders ABorders);
  void Content(int32_t AValue, TVYRBorders ABorders);
  // Grows by AValue on every side.
  void Inflate(int32_t AValue);
  // Moves each side outwards by its margin (only the sides in ABorders).
  void Inflate(const TRect& AMargins);
  void Inflate(const TRect& AMargins, TVYRBorders ABorders);
  TRect InflateTo(int32_t AValue) const;
  TRect InflateTo(int32_t ADeltaX, int32_t ADeltaY) const;
  TRect OffsetTo(int32_t ADeltaX, int32_t ADeltaY) const;
  bool EqualSizes(const TRect& ARect) const;
  bool IsZero() const;
  void MarginsAdd(int32_t AValue);
  void MarginsAdd(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  void MarginsAdd(const TRect& AMargins);
  int32_t MarginsWidth() const { return FRect.Left + FRect.Right; }
  int32_t MarginsHeight() const { return FRect.Top + FRect.Bottom; }
  // Mirrors horizontally inside ARect, keeping the width.
  void Mirror(const TRect& ARect);
  // Swaps the axes: Left with Top, Right with Bottom.
  void Rotate();
  // Each field through MulDiv.
  void Scale(int32_t ANumerator, int32_t ADenominator);
  TRect ScaleTo(int32_t ANumerator, int32_t ADenominator) const;
  // The strip of ASize along the chosen side.
  TRect Split(TSplitRectType AType, int32_t ASize) const;
  // A strip of ASize across the rectangle that starts (srLeft, srTop) or ends (srRight,
  // srBottom) at APosition.
  TRect Split(TSplitRectType AType, int32_t APosition, int32_t ASize) const;
  TRect Split(const TRect& AMargins) const;

private:
  TRect& FRect;
};

VYR_API TRect operator+(const TRect& ARect, const TPoint& AOffset);
VYR_API TRect operator-(const TRect& ARect, const TPoint& AOffset);
// Margins that keep only the sides in ABorders.
VYR_API TRect operator*(const TRect& AMargins, TVYRBorders ABorders);
// Each field multiplied and rounded to nearest, halves to even.
VYR_API TRect operator*(const TRect& ARect, float AFactor);
VYR_API TRectF operator*(const TRectF& ARect, float AFactor);
VYR_API TPoint operator*(const TPoint& APoint, float AFactor);

class VYR_API TVYRRectFHelper
{
public:
  explicit TVYRRectFHelper(TRectF& ARect) : FRect(ARect) {}
  void Scale(float AFactor) { FRect = FRect * AFactor; }

private:
  TRectF& FRect;
};

class VYR_API TVYRPointHelper
{
public:
  explicit TVYRPointHelper(TPoint& APoint) : FPoint(APoint) {}
  void Scale(int32_t ANumerator, int32_t ADenominator);
  TPoint ScaleTo(int32_t ANumerator, int32_t ADenominator) const;

private:
  TPoint& FPoint;
};

class VYR_API TVYRSizeHelper
{
public:
  explicit TVYRSizeHelper(TSize& ASize) : FSize(ASize) {}
  static TSize Create(int32_t AValue) { return TSize(AValue, AValue); }
  bool IsEmpty() const { return FSize.cx <= 0 || FSize.cy <= 0; }
  void Scale(int32_t ANumerator, int32_t ADenominator);
  TSize ScaleTo(int32_t ANumerator, int32_t ADenominator) const;

private:
  TSize& FSize;
};

// The system's world transform (eM11, eM12, eM21, eM22, eDx, eDy).
class VYR_API TVYRXFormHelper
{
public:
  explicit TVYRXFormHelper(XFORM& AForm) : FForm(AForm) {}

  static XFORM CreateMatrix(float AM11, float AM12, float AM21, float AM22, float ADx, float ADy);
  static XFORM CreateIdentityMatrix();
  static XFORM CreateScaleMatrix(float AScale);
  static XFORM CreateScaleMatrix(float AScaleX, float AScaleY);
  static XFORM CreateTranslateMatrix(float ADx, float ADy);
  // Counter-clockwise on screen for positive angles (the y axis points down).
  static XFORM CreateRotationMatrix(float AAngleInDegrees);
  // Mirrors about the point (AX, AY) along the axes that flip.
  static XFORM CreateFlip(bool AHorizontally, bool AVertically, float AX, float AY);
  // A, then B.
  static XFORM Combine(const XFORM& A, const XFORM& B);
  // Every field equal within max(min(|a|, |b|) * 0.0001, 0.0001).
  static bool IsEqual(const XFORM& A, const XFORM& B);

  bool IsIdentity() const;
  TPointF Transform(const TPointF& APoint) const;
  // Rounded to nearest, halves to even.
  TPoint Transform(const TPoint& APoint) const;

private:
  XFORM& FForm;
};

// ---------------------------------------------------------------------------------------------
// Routines

// The nine parts of ABounds cut by AMargins. With isCenter the margins are first adjusted so
// that the centre part keeps the size it has in ASource.
VYR_API void vyCalcPartBounds(TVYRMarginPartBounds& AParts, const TRect& AMargins, const TRect& ABounds,
    const TRect& ASource, TVYRStretchMode AStretchMode);
// How many patterns of APattern cover ALength; 0 when ALength <= 0 or APattern is 0.
VYR_API int32_t vyCalcPatternCount(int32_t ALength, int32_t APattern);
// The points of the ellipse around (ACenterX, ACenterY) at the two angles (radians,
// counter-clockwise, the y axis pointing down); AP2 is AP1 for equal angles, and both are the
// centre for a flat ellipse.
VYR_API void vyCalcArcSegment(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AAngle1,
    float AAngle2, TPointF& AP1, TPointF& AP2);
// Divides both by their common factors.
VYR_API void vyReduceFraction(int32_t& A, int32_t& B);
// Half the value rounded down (-3 gives -2).
VYR_API int32_t vyHalfCoordinate(int32_t AValue);
VYR_API TSize Max(const TSize& A, const TSize& B);
VYR_API TSize Min(const TSize& A, const TSize& B);

// Fits a content of AContentWidth x AContentHeight into the box AWidth x AHeight, which gets
// the result; a content narrower or lower than 1 gives 0 x 0.
VYR_API void vyFitSize(int32_t& AWidth, int32_t& AHeight, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode);
VYR_API TSize vyFitSize(const TSize& ABox, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode);
VYR_API TSize vyFitSize(const TSize& ABox, const TSize& AContentSize, TVYRFitMode AFitMode);
// The content fitted into ARect: centred in it, or at its top-left corner.
VYR_API TRect vyFitRect(const TRect& ARect, int32_t AContentWidth, int32_t AContentHeight, TVYRFitMode AFitMode, bool ACenter = true);
VYR_API TRect vyFitRect(const TRect& ARect, const TSize& AContentSize, TVYRFitMode AFitMode, bool ACenter = true);

// ---------------------------------------------------------------------------------------------
// Types

struct VYR_API TVYRRange
{
  int32_t First = 0;
  int32_t Second = 0;

  static constexpr TVYRRange Create(int32_t AFirst, int32_t ASecond) { return TVYRRange{AFirst, ASecond}; }
  constexpr bool operator==(const TVYRRange&) const = default;
};

class VYR_API TVYRAutoSizeItem : public TObject
{
  VYR_CLASS(TVYRAutoSizeItem, TObject)
public:
  int32_t Size = 0;
  int32_t MinSize = 0;
  int32_t MaxSize = 0;
};

// Shares AvailableSize among its items: first in proportion to their sizes, then pixel by pixel
// from the last item, each within its limits.
class VYR_API TVYRAutoSizeCalculator : public TVYRObjectListOf<TVYRAutoSizeItem>
{
  VYR_TEMPLATE_CLASS(TVYRAutoSizeCalculator, TVYRObjectListOf<TVYRAutoSizeItem>, L"TVYRAutoSizeCalculator")
public:
  using TVYRObjectListOf<TVYRAutoSizeItem>::Add;

  TVYRAutoSizeCalculator() : TVYRObjectListOf<TVYRAutoSizeItem>(true) {}

  // An item of at least AMinSize; AMaxSize 0 means no limit; an item that is not resizable
  // keeps its minimum as its maximum.
  TVYRAutoSizeItem* Add(int32_t ASize, int32_t AMinSize, int32_t AMaxSize, bool AResizable);
  TVYRAutoSizeItem* Add(int32_t ASize, int32_t AMaxSize, bool AResizable) { return Add(ASize, ASize, AMaxSize, AResizable); }
  void Calculate();

  int32_t AvailableSize() const { return FAvailableSize; }
  void SetAvailableSize(int32_t AValue) { FAvailableSize = AValue; }

private:
  int64_t Delta() const;

  int32_t FAvailableSize = 0;
};

// ---------------------------------------------------------------------------------------------
// Persistent size and rectangle properties. The owner passes its change handler; a property is
// stored only while it differs from the default.

using TVYRSizeValidateEvent = std::function<void(TObject* ASender, TSize& AValue)>;
using TVYRRectValidateEvent = std::function<void(TObject* ASender, TRect& AValue)>;

class VYR_API TVYRSize : public TVYRUnknownPersistent
{
  VYR_CLASS(TVYRSize, TVYRUnknownPersistent)
public:
  explicit TVYRSize(TNotifyEvent AChangeEvent);
  TVYRSize(TNotifyEvent AChangeEvent, const TSize& ADefaultValue);

  // Copies the current size of another TVYRSize; anything else is ignored.
  void Assign(TPersistent* ASource) override;
  bool IsEmpty() const { return FValue.cx == 0 || FValue.cy == 0; }
  void Reset() { SetValue(FDefaultValue); }
  String ToString() const override;

  const TSize& Value() const { return FValue; }
  void SetValue(const TSize& AValue);
  const TSize& DefaultValue() const { return FDefaultValue; }
  const TVYRSizeValidateEvent& OnValidate() const { return FOnValidate; }
  void SetOnValidate(TVYRSizeValidateEvent AValue) { FOnValidate = std::move(AValue); }

  // Published: All (never stored), Height, Width.
  int32_t All();
  void SetAll(int32_t AValue) { SetValue(TSize(AValue, AValue)); }
  int32_t Height() { return GetHeight(); }
  void SetHeight(int32_t AValue);
  int32_t Width() { return GetWidth(); }
  void SetWidth(int32_t AValue);
  bool IsHeightStored() const { return FValue.cy != FDefaultValue.cy; }
  bool IsWidthStored() const { return FValue.cx != FDefaultValue.cx; }

  VYR_PUBLISHED(TVYRSize)

protected:
  virtual void Changed();
  virtual int32_t GetHeight() { return FValue.cy; }
  virtual int32_t GetWidth() { return FValue.cx; }
  // Negative sides become 0; then OnValidate has its say.
  virtual void ValidateValue(TSize& AValue);

private:
  TSize FDefaultValue;
  TSize FValue;
  TNotifyEvent FChangeEvent;
  TVYRSizeValidateEvent FOnValidate;
};

class VYR_API TVYRRect : public TVYRUnknownPersistent
{
  VYR_CLASS(TVYRRect, TVYRUnknownPersistent)
public:
  explicit TVYRRect(TNotifyEvent AChangeEvent);
  TVYRRect(TNotifyEvent AChangeEvent, const TRect& ADefaultValue);

  // Copies the current rectangle of another TVYRRect; anything else is ignored.
  void Assign(TPersistent* ASource) override;
  void Reset() { SetValue(FDefaultValue); }
  String ToString() const override;

  const TRect& Value() const { return FValue; }
  void SetValue(const TRect& AValue);
  const TRect& DefaultValue() const { return FDefaultValue; }
  const TVYRRectValidateEvent& OnValidate() const { return FOnValidate; }
  void SetOnValidate(TVYRRectValidateEvent AValue) { FOnValidate = std::move(AValue); }

  // Sides by index: 0 Left, 1 Top, 2 Right, 3 Bottom.
  int32_t GetSide(int32_t AIndex) const;
  void SetSide(int32_t AIndex, int32_t AValue);
  bool IsSideStored(int32_t AIndex) const;

  // Published: All (never stored), Left, Top, Right, Bottom.
  int32_t All() const;
  void SetAll(int32_t AValue) { SetValue(TRect(AValue, AValue, AValue, AValue)); }
  int32_t Left() const { return GetSide(0); }
  void SetLeft(int32_t AValue) { SetSide(0, AValue); }
  int32_t Top() const { return GetSide(1); }
  void SetTop(int32_t AValue) { SetSide(1, AValue); }
  int32_t Right() const { return GetSide(2); }
  void SetRight(int32_t AValue) { SetSide(2, AValue); }
  int32_t Bottom() const { return GetSide(3); }
  void SetBottom(int32_t AValue) { SetSide(3, AValue); }

  VYR_PUBLISHED(TVYRRect)

protected:
  virtual void Changed();
  virtual void ValidateValue(TRect& AValue);

private:
  TRect FDefaultValue;
  TRect FValue;
  TNotifyEvent FChangeEvent;
  TVYRRectValidateEvent FOnValidate;
};
