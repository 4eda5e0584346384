// Point, size and rectangle records of the class library. They have the layout of the system's
// POINT, SIZE and RECT, so they can be handed to Windows calls as they are.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include <cmath>
#include <cstddef>

struct VYR_API TPoint
{
  int32_t X = 0;
  int32_t Y = 0;

  constexpr TPoint() = default;
  constexpr TPoint(int32_t AX, int32_t AY) : X(AX), Y(AY) {}
  constexpr TPoint(const POINT& P) : X(P.x), Y(P.y) {}
  constexpr operator POINT() const { return {X, Y}; }
  constexpr bool operator==(const TPoint&) const = default;
  POINT* AsPOINT() { return reinterpret_cast<POINT*>(this); }
};

struct VYR_API TSize
{
  int32_t cx = 0;
  int32_t cy = 0;

  constexpr TSize() = default;
  constexpr TSize(int32_t AWidth, int32_t AHeight) : cx(AWidth), cy(AHeight) {}
  constexpr TSize(const SIZE& S) : cx(S.cx), cy(S.cy) {}
  constexpr operator SIZE() const { return {cx, cy}; }
  constexpr bool operator==(const TSize&) const = default;
  constexpr int32_t Width() const { return cx; }
  constexpr int32_t Height() const { return cy; }
  SIZE* AsSIZE() { return reinterpret_cast<SIZE*>(this); }
};

struct VYR_API TRect
{
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr TRect() = default;
  constexpr TRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
      : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom)
  {
  }
  constexpr TRect(const RECT& R) : Left(R.left), Top(R.top), Right(R.right), Bottom(R.bottom) {}
  constexpr operator RECT() const { return {Left, Top, Right, Bottom}; }
  constexpr bool operator==(const TRect&) const = default;
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  // No area: an inverted rectangle is empty too.
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Right and bottom edges are outside, as for PtInRect.
  constexpr bool Contains(const TPoint& P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
  // Whether the two share an area, as IntersectRect answers.
  constexpr bool IntersectsWith(const TRect& R) const
  {
    return (Left > R.Left ? Left : R.Left) < (Right < R.Right ? Right : R.Right) &&
        (Top > R.Top ? Top : R.Top) < (Bottom < R.Bottom ? Bottom : R.Bottom);
  }
  // The middle, rounded towards zero.
  constexpr TPoint CenterPoint() const { return {(Left + Right) / 2, (Top + Bottom) / 2}; }
  // In place: moves the rectangle.
  constexpr void Offset(int32_t DX, int32_t DY) { Left += DX; Top += DY; Right += DX; Bottom += DY; }
  constexpr void Offset(const TPoint& P) { Offset(P.X, P.Y); }
  // In place: each side moves outwards by DX or DY (inwards when negative), as InflateRect.
  constexpr void Inflate(int32_t DX, int32_t DY) { Left -= DX; Top -= DY; Right += DX; Bottom += DY; }
  // The area both share; the empty (all zero) rectangle when they share none, as IntersectRect.
  static constexpr TRect Intersect(const TRect& A, const TRect& B)
  {
    return A.IntersectsWith(B) ? TRect(A.Left > B.Left ? A.Left : B.Left, A.Top > B.Top ? A.Top : B.Top,
                                       A.Right < B.Right ? A.Right : B.Right, A.Bottom < B.Bottom ? A.Bottom : B.Bottom)
                               : TRect();
  }
  // The smallest rectangle that holds both; an empty one adds nothing, as UnionRect.
  static constexpr TRect Union(const TRect& A, const TRect& B)
  {
    if (B.IsEmpty())
      return A;
    if (A.IsEmpty())
      return B;
    return TRect(A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top, A.Right > B.Right ? A.Right : B.Right,
        A.Bottom > B.Bottom ? A.Bottom : B.Bottom);
  }
  RECT* AsRECT() { return reinterpret_cast<RECT*>(this); }
};

// Floating-point point, size and rectangle (single precision).
struct VYR_API TPointF
{
  float X = 0;
  float Y = 0;

  constexpr TPointF() = default;
  constexpr TPointF(float AX, float AY) : X(AX), Y(AY) {}
  constexpr TPointF(const TPoint& P) : X(float(P.X)), Y(float(P.Y)) {}
  constexpr bool operator==(const TPointF&) const = default;
};

struct VYR_API TSizeF
{
  float cx = 0;
  float cy = 0;

  constexpr TSizeF() = default;
  constexpr TSizeF(float AWidth, float AHeight) : cx(AWidth), cy(AHeight) {}
  constexpr TSizeF(const TSize& S) : cx(float(S.cx)), cy(float(S.cy)) {}
  constexpr bool operator==(const TSizeF&) const = default;
  constexpr float Width() const { return cx; }
  constexpr float Height() const { return cy; }
};

struct VYR_API TRectF
{
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;

  constexpr TRectF() = default;
  constexpr TRectF(float ALeft, float ATop, float ARight, float ABottom)
      : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom)
  {
  }
  constexpr TRectF(const TRect& R) : Left(float(R.Left)), Top(float(R.Top)), Right(float(R.Right)), Bottom(float(R.Bottom)) {}
  constexpr bool operator==(const TRectF&) const = default;
  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr TPointF TopLeft() const { return {Left, Top}; }
  constexpr TPointF BottomRight() const { return {Right, Bottom}; }
};

// Which strip of a rectangle a split takes.
enum TSplitRectType : uint8_t { srLeft, srRight, srTop, srBottom };

// The strip of ASize pixels at one side of the rectangle.
constexpr TRect SplitRect(const TRect& ARect, TSplitRectType AType, int32_t ASize)
{
  switch (AType)
  {
  case srLeft:
    return TRect(ARect.Left, ARect.Top, ARect.Left + ASize, ARect.Bottom);
  case srRight:
    return TRect(ARect.Right - ASize, ARect.Top, ARect.Right, ARect.Bottom);
  case srTop:
    return TRect(ARect.Left, ARect.Top, ARect.Right, ARect.Top + ASize);
  default:
    return TRect(ARect.Left, ARect.Bottom - ASize, ARect.Right, ARect.Bottom);
  }
}

// The strip at one side whose width (srLeft, srRight) or height is the fraction APercent (0..1)
// of the rectangle's, rounded to the nearest pixel: a fraction computed in single precision
// that falls a hair short of a whole pixel still gets it.
inline TRect SplitRect(const TRect& ARect, TSplitRectType AType, double APercent)
{
  const int32_t extent = AType == srLeft || AType == srRight ? ARect.Width() : ARect.Height();
  return SplitRect(ARect, AType, static_cast<int32_t>(std::lround(extent * APercent)));
}

static_assert(sizeof(TPoint) == sizeof(POINT) && offsetof(TPoint, Y) == offsetof(POINT, y), "TPoint mirrors POINT");
static_assert(sizeof(TSize) == sizeof(SIZE) && offsetof(TSize, cy) == offsetof(SIZE, cy), "TSize mirrors SIZE");
static_assert(sizeof(TRect) == sizeof(RECT) && offsetof(TRect, Bottom) == offsetof(RECT, bottom), "TRect mirrors RECT");
