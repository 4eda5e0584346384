/*
 * Checks the geometry helpers against literal results worked out by hand: rectangles, points and
 * sizes, nine-part cuts, fitting, transforms, automatic sizing and the size and rectangle property
 * objects. The record helpers wrap a variable of the caller, so a call such as CenterHorz changes
 * that variable, while the forms ending in To and the static ones hand back a new value. Several
 * tests run one object through a chain of steps, and each expectation there depends on the steps
 * before it, so reordering or inserting calls shifts the later numbers. The calculator and
 * property objects live on the heap and are released by a guard, except in one timing test that
 * frees its calculator by hand.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.Strings.h"

#include <climits>
#include <cmath>
#include <numbers>

// Readable failures; found by argument-dependent lookup, so in the records' own namespace.
static std::ostream& operator<<(std::ostream& S, const TRect& R)
{
  return S << "(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}
static std::ostream& operator<<(std::ostream& S, const TSize& V)
{
  return S << V.cx << " x " << V.cy;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

TEST(GeometryRect, HalfCoordinateRoundsDownAndCentresWithIt)
{
  // Rounding goes towards negative infinity: -3 gives -2, where the C++ division -3 / 2 would give
  // -1. Centring builds on this, so an odd leftover lands on the same side for positive and
  // negative values.
  EXPECT_EQ(-2, vyHalfCoordinate(-3));
  EXPECT_EQ(1, vyHalfCoordinate(3));
  EXPECT_EQ(-1, vyHalfCoordinate(-2));
  EXPECT_EQ(0, vyHalfCoordinate(0));

  TRect r(0, 0, 9, 9);
  // The leftover is 9 - 4 = 5 and its half is 2, so the strip runs from 2 to 6 and the odd pixel
  // stays on the right. Top and bottom are not touched.
  TVYRRectHelper(r).CenterHorz(4);
  EXPECT_EQ(2, r.Left);
  EXPECT_EQ(6, r.Right);
  EXPECT_EQ(TRect(2, 0, 6, 9), r);
  // A centred copy leaves the original alone; centring something larger goes outside.
  TRect box(10, 10, 20, 20);
  // Across, 10 - 16 = -6 halves to -3, so the left side moves out from 10 to 7. Down, 10 - 4 = 6
  // halves to 3 and the top moves in to 13.
  EXPECT_EQ(TRect(7, 13, 23, 17), TVYRRectHelper(box).CenterTo(16, 4));
  EXPECT_EQ(TRect(10, 10, 20, 20), box);
}

TEST(GeometryRect, MarginsGoInAndOutBySide)
{
  const TRect margins(1, 2, 3, 4);
  TRect r(0, 0, 100, 50);
  // A margin rectangle holds four distances, not a place. Content moves each side inwards, so
  // right becomes 100 - 3 = 97 and bottom 50 - 4 = 46; Inflate with the same margins is its exact
  // inverse.
  TVYRRectHelper(r).Content(margins);
  EXPECT_EQ(TRect(1, 2, 97, 46), r);
  TVYRRectHelper(r).Inflate(margins);
  EXPECT_EQ(TRect(0, 0, 100, 50), r);
  // The border set limits which margins apply. Only left moves, to 1, and bottom, to 46, while top
  // and right stay at 0 and 100.
  TVYRRectHelper(r).Content(margins, TVYRBorders{mLeft, mBottom});
  EXPECT_EQ(TRect(1, 0, 100, 46), r);
  TVYRRectHelper(r).Content(5, TVYRBorders{mTop});
  EXPECT_EQ(TRect(1, 5, 100, 46), r);
  // Multiplying margins by a border set keeps the named sides and zeroes the others. The extra
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(TRect(0, 2, 0, 4), (margins * TVYRBorders{mTop, mBottom}));

  TRect outer(0, 0, 100, 100), inner(10, 20, 70, 95);
  // Each margin is the distance from the outer side to the inner one, measured inwards: right is
  // 100 - 70 = 30 and bottom 100 - 95 = 5.
  EXPECT_EQ(TRect(10, 20, 30, 5), TVYRRectHelper::CreateMargins(outer, inner));
  TRect m = TVYRRectHelper::CreateMargins(2);
  // Four margins of 2 become 3, 2, 2 and 5, so the width is left plus right, 3 + 2 = 5, and the
  // height top plus bottom, 2 + 5 = 7.
  TVYRRectHelper(m).MarginsAdd(1, 0, 0, 3);
  EXPECT_EQ(5, TVYRRectHelper(m).MarginsWidth());
  EXPECT_EQ(7, TVYRRectHelper(m).MarginsHeight());
}

TEST(GeometryRect, SplitTakesStripsAlongAndAcross)
{
  TRect r(10, 20, 110, 70);
  TVYRRectHelper h(r);
  // With one number the strip of that thickness lies against the named side and spans the full
  // length of the other direction.
  EXPECT_EQ(TRect(10, 20, 15, 70), h.Split(srLeft, 5));
  EXPECT_EQ(TRect(105, 20, 110, 70), h.Split(srRight, 5));
  EXPECT_EQ(TRect(10, 20, 110, 25), h.Split(srTop, 5));
  EXPECT_EQ(TRect(10, 65, 110, 70), h.Split(srBottom, 5));
  // With two numbers the first is an absolute coordinate, not an offset from the rectangle: 40
  // means x = 40 although the rectangle starts at 10. For srLeft and srTop the strip begins there,
  // for srRight and srBottom it ends there, hence 35 to 40.
  EXPECT_EQ(TRect(40, 20, 45, 70), h.Split(srLeft, 40, 5));
  EXPECT_EQ(TRect(35, 20, 40, 70), h.Split(srRight, 40, 5));
  EXPECT_EQ(TRect(10, 40, 110, 45), h.Split(srTop, 40, 5));
  EXPECT_EQ(TRect(10, 35, 110, 40), h.Split(srBottom, 40, 5));
  EXPECT_EQ(TRect(11, 22, 107, 66), h.Split(TRect(1, 2, 3, 4)));
  EXPECT_EQ(TRect(10, 20, 110, 70), r);
}

TEST(GeometryRect, MirrorRotateScaleAndOperators)
{
  TRect r(10, 0, 30, 5);
  // Mirroring swaps the roles of left and right within the bounds: the new left is 100 - 30 = 70
  // and the new right 100 - 10 = 90. The width stays positive at 20.
  TVYRRectHelper(r).Mirror(TRect(0, 0, 100, 10));
  EXPECT_EQ(TRect(70, 0, 90, 5), r);
  // Rotate exchanges the x and y coordinates of both corners; it doesn't turn the rectangle about
  // its own centre.
  TVYRRectHelper(r).Rotate();
  EXPECT_EQ(TRect(0, 70, 5, 90), r);

  TRect s(-3, 1, 3, 5);
  // -3 * 3 / 2 is -4.5 and becomes -5, and 5 * 3 / 2 is 7.5 and becomes 8.
  TVYRRectHelper(s).Scale(3, 2); // MulDiv: halves away from zero
  EXPECT_EQ(TRect(-5, 2, 5, 8), s);
  // Scaling back by 2/3 happens to restore the original here, as -5 * 2 / 3 = -3.33 rounds to -3
  // and 8 * 2 / 3 = 5.33 to 5. Rounding means this can't be relied on for other values.
  EXPECT_EQ(TRect(-3, 1, 3, 5), TVYRRectHelper(s).ScaleTo(2, 3));

  // A float factor rounds halves to even.
  EXPECT_EQ(TRect(0, 2, 2, 4), TRect(1, 3, 5, 7) * 0.5f);
  // 2.5 goes to 2 and -2.5 to -2, where the integer Scale above would have given 3 and -3. The two
  // ways of scaling are not interchangeable.
  EXPECT_EQ(TPoint(2, -2), TPoint(5, -5) * 0.5f);
  EXPECT_EQ(TRectF(0.5f, 1.5f, 2.5f, 3.5f), TRectF(1, 3, 5, 7) * 0.5f);
  EXPECT_EQ(TRect(11, 18, 21, 28), TRect(10, 20, 20, 30) + TPoint(1, -2));
  EXPECT_EQ(TRect(9, 22, 19, 32), TRect(10, 20, 20, 30) - TPoint(1, -2));

  TRect u(5, 5, 10, 10);
  // Add grows the rectangle to the smallest one holding both: the lower of each left and top, the
  // higher of each right and bottom.
  TVYRRectHelper(u).Add(TRect(0, 7, 6, 20));
  EXPECT_EQ(TRect(0, 5, 10, 20), u);
  EXPECT_TRUE(TVYRRectHelper(u).EqualSizes(TRect(100, 100, 110, 115)));
  TRect zero;
  EXPECT_TRUE(TVYRRectHelper(zero).IsZero());
  TRect ten(0, 0, 10, 10);
  // Both calls start from the same unchanged rectangle, which is why the offset result is still 10
  // by 10 and not the inflated size.
  EXPECT_EQ(TRect(-2, -3, 12, 13), TVYRRectHelper(ten).InflateTo(2, 3));
  EXPECT_EQ(TRect(3, -2, 13, 8), TVYRRectHelper(ten).OffsetTo(3, -2));
  EXPECT_EQ(TRect(3, 4, 5, 9), TVYRRectHelper::Create(TPoint(3, 4), TSize(2, 5)));
}

TEST(GeometryRect, CopyFormsClipAndCentredStripOfConstantRectangles)
{
  // The copy forms take a rectangle that cannot change and leave it as it was.
  const TRect r(10, 20, 31, 45);
  const TRect margins(1, 2, 3, 4);
  // The results are computed while the table is built, from a constant r. The first row leaves 21
  // - 6 = 15 across, whose half 7 gives left 17, and 25 - 7 = 18 down, whose half 9 gives top 29.
  const struct
  {
    const char* Form;
    TRect Result;
    TRect Expected;
  } copies[] = {
      {"CenterTo 6 x 7 (odd remainders)", TVYRRectHelper::CenterTo(r, TSize(6, 7)), TRect(17, 29, 23, 36)},
      {"InflateTo -2", TVYRRectHelper::InflateTo(r, -2), TRect(12, 22, 29, 43)},
      {"InflateTo 3, -1", TVYRRectHelper::InflateTo(r, 3, -1), TRect(7, 21, 34, 44)},
      {"InflateTo margins", TVYRRectHelper::InflateTo(r, margins), TRect(9, 18, 34, 49)},
      {"Split margins", TVYRRectHelper::Split(r, margins), TRect(11, 22, 28, 41)},
  };
  for (const auto& c : copies)
    EXPECT_EQ(c.Expected, c.Result) << c.Form;
  EXPECT_EQ(TRect(10, 20, 31, 45), r);

  // Clipping keeps an empty result where the two meet; TRect::Intersect loses the place.
  const struct
  {
    // The clip takes the higher left and top and the lower right and bottom, then raises right or
    // bottom to the opposite side where they would cross. For 20 to 30 within 0 to 10 that is left
    // 20 and right 10, so right becomes 20 and the width 0.
    TRect Rect;
    TRect Bounds;
    TRect Expected;
  } clips[] = {
      {TRect(0, 0, 10, 10), TRect(5, 2, 20, 8), TRect(5, 2, 10, 8)},
      {TRect(2, 3, 4, 5), TRect(0, 0, 10, 10), TRect(2, 3, 4, 5)},
      {TRect(20, 3, 30, 7), TRect(0, 0, 10, 10), TRect(20, 3, 20, 7)},   // right of the bounds
      {TRect(-5, 20, 5, 30), TRect(0, 0, 10, 10), TRect(0, 20, 5, 20)},  // below them
      {TRect(-3, 4, 13, 12), TRect(6, 2, 4, 14), TRect(6, 4, 6, 12)},    // bounds of negative width
  };
  for (const auto& c : clips)
  {
    // Both argument orders must agree, even when one of the two has a negative width.
    EXPECT_EQ(c.Expected, TVYRRectHelper::ClipTo(c.Rect, c.Bounds)) << c.Rect << " in " << c.Bounds;
    EXPECT_EQ(c.Expected, TVYRRectHelper::ClipTo(c.Bounds, c.Rect)) << c.Bounds << " in " << c.Rect;
  }
  // The same input as the third row above, for contrast: here the result is the all-zero
  // rectangle, so the position 20, 3 is gone.
  EXPECT_EQ(TRect(), TRect::Intersect(TRect(20, 3, 30, 7), TRect(0, 0, 10, 10)));

  // The centred strip rounds the leftover half towards zero: a lower strip leaves the odd pixel
  // below it, a taller one sticks out one pixel more below, where CenterVert puts it above.
  const struct
  {
    // With a height of 10 and a strip of 13 the leftover is -3, which halves to -1, so the strip
    // runs from -1 to 12. The rows starting at -10 show that the rounding applies to the leftover
    // and not to the coordinate: 9 - 4 = 5 halves to 2 and the top is -8.
    TRect Rect;
    int32_t Height;
    TRect Expected;
  } strips[] = {
      {TRect(3, 0, 8, 10), 4, TRect(3, 3, 8, 7)},
      {TRect(3, 0, 8, 10), 5, TRect(3, 2, 8, 7)},
      {TRect(3, 0, 8, 10), 13, TRect(3, -1, 8, 12)},
      {TRect(3, 0, 8, 10), 12, TRect(3, -1, 8, 11)},
      {TRect(3, -10, 8, -1), 4, TRect(3, -8, 8, -4)},
      {TRect(3, -10, 8, -1), 12, TRect(3, -11, 8, 1)},
  };
  for (const auto& c : strips)
    EXPECT_EQ(c.Expected, TVYRRectHelper::CenterVertStrip(c.Rect, c.Height)) << c.Rect << " to " << c.Height;
  TRect centred(3, 0, 8, 10);
  // CenterVert rounds the same -3 down to -2 and so ends at 11 instead of 12. Swapping one method
  // for the other moves the strip by a pixel in such cases.
  TVYRRectHelper(centred).CenterVert(13);
  EXPECT_EQ(TRect(3, -2, 8, 11), centred);
}

TEST(GeometryRect, PointsSizesAndRanges)
{
  TPoint p(3, -3);
  // The same rounding as for rectangles: 4.5 becomes 5 and -4.5 becomes -5, symmetric around zero.
  TVYRPointHelper(p).Scale(3, 2);
  EXPECT_EQ(TPoint(5, -5), p);
  TSize size = TVYRSizeHelper::Create(7);
  EXPECT_EQ(TSize(7, 7), size);
  EXPECT_EQ(TSize(11, 11), TVYRSizeHelper(size).ScaleTo(3, 2));
  TSize empty(5, 0);
  // One side of zero is enough to make a size empty.
  EXPECT_TRUE(TVYRSizeHelper(empty).IsEmpty());
  EXPECT_FALSE(TVYRSizeHelper(size).IsEmpty());
  // Max and Min work on each side separately, so the result may equal neither argument: width 5
  // comes from the first and height 7 from the second.
  EXPECT_EQ(TSize(5, 7), Max(TSize(5, 1), TSize(2, 7)));
  EXPECT_EQ(TSize(2, 1), Min(TSize(5, 1), TSize(2, 7)));
  // The two numbers are kept in the order given; a first value above the second is not swapped.
  TVYRRange range = TVYRRange::Create(4, 2);
  EXPECT_EQ(4, range.First);
  EXPECT_EQ(2, range.Second);
}

TEST(GeometryRect, PatternCountAndFractions)
{
  // The count is rounded up so that the patterns cover the whole length: 10 / 3 needs 4, the last
  // one only partly used. A length or pattern of zero, or a negative length, yields 0 instead of a
  // division by zero.
  EXPECT_EQ(4, vyCalcPatternCount(10, 3));
  EXPECT_EQ(3, vyCalcPatternCount(9, 3));
  EXPECT_EQ(0, vyCalcPatternCount(0, 3));
  EXPECT_EQ(0, vyCalcPatternCount(10, 0));
  EXPECT_EQ(0, vyCalcPatternCount(-5, 3));

  struct TCase
  {
    // Both numbers are divided by their greatest common divisor, 120 for 1920 and 1080. A zero or
    // negative number leaves the pair as it was: 0 and 8 don't become 0 and 1, nor -4 and 6 become
    // -2 and 3.
    int32_t A, B, ReducedA, ReducedB;
  } cases[] = {{1920, 1080, 16, 9}, {4, 6, 2, 3}, {7, 13, 7, 13}, {12, 12, 1, 1}, {0, 8, 0, 8}, {1, 5, 1, 5}, {-4, 6, -4, 6}};
  for (const TCase& c : cases)
  {
    // The function changes its arguments in place, so it works on copies and the failure message
    // can still show the input.
    int32_t a = c.A, b = c.B;
    vyReduceFraction(a, b);
    EXPECT_EQ(c.ReducedA, a) << c.A << "/" << c.B;
    EXPECT_EQ(c.ReducedB, b) << c.A << "/" << c.B;
  }
}

// ---------------------------------------------------------------------------------------------
// Nine parts

TEST(GeometryParts, ZeroMarginsLeaveOnlyTheClient)
{
  TVYRMarginPartBounds parts;
  const TRect bounds(5, 6, 50, 60);
  vyCalcPartBounds(parts, TRect(), bounds, TRect(0, 0, 10, 10), isStretch);
  // The loop relies on mzClient being numbered after the eight outer parts. Such a part is empty
  // as soon as one dimension is zero; an edge part still has the full length in the other.
  for (int32_t i = mzLeftTop; i < mzClient; ++i)
    EXPECT_TRUE(parts[i].Width() == 0 || parts[i].Height() == 0) << "part " << i << " " << parts[i];
  EXPECT_EQ(bounds, parts[mzClient]);
}

TEST(GeometryParts, MarginsCutNineParts)
{
  TVYRMarginPartBounds parts;
  // The margins cut x at 1 and 20 - 3 = 17 and y at 2 and 30 - 4 = 26. The source rectangle is
  // empty here, so the stretch mode must manage without it.
  vyCalcPartBounds(parts, TRect(1, 2, 3, 4), TRect(0, 0, 20, 30), TRect(), isStretch);
  EXPECT_EQ(TRect(0, 0, 1, 2), parts[mzLeftTop]);
  EXPECT_EQ(TRect(0, 2, 1, 26), parts[mzLeft]);
  EXPECT_EQ(TRect(0, 26, 1, 30), parts[mzLeftBottom]);
  EXPECT_EQ(TRect(1, 0, 17, 2), parts[mzTop]);
  EXPECT_EQ(TRect(1, 26, 17, 30), parts[mzBottom]);
  EXPECT_EQ(TRect(17, 2, 20, 26), parts[mzRight]);
  EXPECT_EQ(TRect(17, 0, 20, 2), parts[mzRightTop]);
  EXPECT_EQ(TRect(17, 26, 20, 30), parts[mzRightBottom]);
  EXPECT_EQ(TRect(1, 2, 17, 26), parts[mzClient]);
}

TEST(GeometryParts, CenterModeKeepsTheSourcesCentre)
{
  TVYRMarginPartBounds parts;
  // 40 wide source with margins 10/10: a centre of 20 that stays 20 in an 80 wide target.
  vyCalcPartBounds(parts, TRect(10, 4, 10, 0), TRect(0, 0, 80, 30), TRect(0, 0, 40, 12), isCenter);
  // The client keeps its source size of 20 by 8, and the room left over is shared in proportion to
  // the margins. Across, 80 - 20 = 60 splits 10 to 10 into 30 and 30; down, 30 - 8 = 22 splits 4
  // to 0, so the top gets everything.
  EXPECT_EQ(TRect(30, 22, 50, 30), parts[mzClient]);
  EXPECT_EQ(TRect(0, 0, 30, 22), parts[mzLeftTop]);
  EXPECT_EQ(TRect(50, 30, 80, 30), parts[mzRightBottom]);
  // A margin pair that cancels out has no proportion to keep and stays as given.
  vyCalcPartBounds(parts, TRect(5, 0, -5, 0), TRect(0, 0, 80, 30), TRect(0, 0, 40, 12), isCenter);
  // 5 and -5 add up to zero, which would be the divisor when sharing out the room. The margins are
  // applied directly instead, and the right side becomes 80 + 5 = 85.
  EXPECT_EQ(TRect(5, 0, 85, 30), parts[mzClient]);
}

// ---------------------------------------------------------------------------------------------
// Fitting

TEST(GeometryFit, ModesInAHundredSquare)
{
  struct TCase
  {
    // afmFit only ever shrinks, so 50 x 25 stays, while afmProportionalStretch also enlarges.
    // afmFill uses the larger of the two factors and may exceed the target: 50 x 25 has the
    // factors 2 and 4 and becomes 200 x 100. Content with one side of zero gives 0 x 0 in the
    // modes tried, even for stretching.
    TSize Content;
    TVYRFitMode Mode;
    TSize Expected;
  } cases[] = {
      {{200, 100}, afmProportionalStretch, {100, 50}},
      {{200, 100}, afmFit, {100, 50}},
      {{200, 100}, afmFill, {200, 100}},
      {{200, 100}, afmNormal, {200, 100}},
      {{200, 100}, afmStretch, {100, 100}},
      {{50, 25}, afmFit, {50, 25}},
      {{50, 25}, afmProportionalStretch, {100, 50}},
      {{50, 25}, afmFill, {200, 100}},
      {{100, 300}, afmFit, {33, 100}},
      {{100, 300}, afmFill, {100, 300}},
      {{0, 25}, afmStretch, {0, 0}},
      {{50, 0}, afmNormal, {0, 0}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyFitSize(TSize(100, 100), c.Content, c.Mode)) << c.Content << " mode " << int(c.Mode);
  int32_t w = 100, h = 100;
  // In this form w and h go in as the available size and come back as the fitted one.
  vyFitSize(w, h, 3, 2, afmProportionalStretch); // 66.67 rounds up
  EXPECT_EQ(100, w);
  EXPECT_EQ(67, h);
}

TEST(GeometryFit, RectCentresOrKeepsTheCorner)
{
  const TRect box(10, 10, 110, 110);
  // The fitted size is 100 x 50, which leaves 50 rows. Centring puts 25 of them above, so the top
  // is 10 + 25 = 35; without centring the box's top left corner is kept.
  EXPECT_EQ(TRect(10, 35, 110, 85), vyFitRect(box, 200, 100, afmFit, true));
  EXPECT_EQ(TRect(10, 10, 110, 60), vyFitRect(box, TSize(200, 100), afmFit, false));
}

// ---------------------------------------------------------------------------------------------
// Transforms and arcs

TEST(GeometryXForm, MatricesCombineAndTransform)
{
  XFORM identity = TVYRXFormHelper::CreateIdentityMatrix();
  EXPECT_TRUE(TVYRXFormHelper(identity).IsIdentity());
  XFORM scale = TVYRXFormHelper::CreateScaleMatrix(2, 3);
  XFORM move = TVYRXFormHelper::CreateTranslateMatrix(10, 20);
  // The order of the arguments matters. The point 1, 1 scales to 2, 3 and moves to 12, 23; moving
  // first would have given 22, 63.
  XFORM both = TVYRXFormHelper::Combine(scale, move); // scale, then move
  EXPECT_EQ(TPoint(12, 23), TVYRXFormHelper(both).Transform(TPoint(1, 1)));
  EXPECT_FALSE(TVYRXFormHelper(both).IsIdentity());

  // The angle is in degrees, unlike the radians of the arc function below. A float sine and cosine
  // are not exact at 90, so the result is compared with a tolerance.
  XFORM rotation = TVYRXFormHelper::CreateRotationMatrix(90);
  TPointF p = TVYRXFormHelper(rotation).Transform(TPointF(1, 0));
  EXPECT_NEAR(0, p.X, 1e-6);
  EXPECT_NEAR(1, p.Y, 1e-6);

  // The horizontal flip runs about the vertical line x = 5, so 2 goes to 2 * 5 - 2 = 8 while y
  // stays.
  XFORM flip = TVYRXFormHelper::CreateFlip(true, false, 5, 0);
  EXPECT_EQ(TPoint(8, 4), TVYRXFormHelper(flip).Transform(TPoint(2, 4)));

  // The two checks differ in strictness: IsEqual accepts a difference of 0.00005 and refuses
  // 0.001, while IsIdentity already refuses the smaller one.
  XFORM close = TVYRXFormHelper::CreateMatrix(1.00005f, 0, 0, 1, 0.00005f, 0);
  EXPECT_TRUE(TVYRXFormHelper::IsEqual(identity, close));
  EXPECT_FALSE(TVYRXFormHelper(close).IsIdentity());
  EXPECT_FALSE(TVYRXFormHelper::IsEqual(identity, TVYRXFormHelper::CreateMatrix(1.001f, 0, 0, 1, 0, 0)));
}

TEST(GeometryXForm, ArcSegmentPointsOnTheEllipse)
{
  TPointF p1, p2;
  vyCalcArcSegment(50, 50, 20, 10, 0, std::numbers::pi_v<float> / 2, p1, p2);
  EXPECT_NEAR(70, p1.X, 1e-4);
  EXPECT_NEAR(50, p1.Y, 1e-4);
  EXPECT_NEAR(50, p2.X, 1e-4);
  EXPECT_NEAR(40, p2.Y, 1e-4); // up: the y axis points down
  vyCalcArcSegment(50, 50, 20, 10, 1, 1, p1, p2);
  EXPECT_EQ(p1, p2);
  // A radius this close to zero counts as no ellipse at all. Both points fall back to the centre,
  // although the other radius is 10 and would have moved the second one vertically.
  vyCalcArcSegment(50, 50, 0.00001f, 10, 0, 1, p1, p2);
  EXPECT_EQ(TPointF(50, 50), p1);
  EXPECT_EQ(TPointF(50, 50), p2);
}

// ---------------------------------------------------------------------------------------------
// Auto size

TEST(GeometryAutoSize, ProportionalPhaseThenPixels)
{
  TVYRAutoSizeCalculator* calc = New<TVYRAutoSizeCalculator>();
  TFreeGuard<TVYRAutoSizeCalculator> guard(calc);
  // The maximum left out for a resizable item means no upper limit, held as INT32_MAX.
  TVYRAutoSizeItem* item = calc->Add(10, 0, true);
  EXPECT_EQ(INT32_MAX, item->MaxSize);
  calc->SetAvailableSize(15);
  calc->Calculate();
  EXPECT_EQ(15, item->Size);

  // Two items: the proportional phase leaves one pixel, which goes to the last item.
  calc->Clear();
  TVYRAutoSizeItem* a = calc->Add(10, 0, true);
  TVYRAutoSizeItem* b = calc->Add(10, 0, true);
  calc->SetAvailableSize(25);
  calc->Calculate();
  EXPECT_EQ(25, a->Size + b->Size);
  // Both items grow by 25 / 20 to 12.5, which is cut to 12, so 24 of the 25 pixels are placed
  // before the last one is handed out.
  EXPECT_EQ(12, a->Size);
  EXPECT_EQ(13, b->Size);
}

TEST(GeometryAutoSize, LimitsHoldAndShrinkingStopsAtMinimum)
{
  TVYRAutoSizeCalculator* calc = New<TVYRAutoSizeCalculator>();
  TFreeGuard<TVYRAutoSizeCalculator> guard(calc);
  // For an item that can't be resized, a minimum of 0 is replaced by its own size, which then
  // serves as both limits.
  TVYRAutoSizeItem* fixed = calc->Add(30, 0, false);
  TVYRAutoSizeItem* capped = calc->Add(20, 10, 25, true);
  TVYRAutoSizeItem* free = calc->Add(20, 5, 0, true);
  EXPECT_EQ(30, fixed->MinSize);
  EXPECT_EQ(30, fixed->MaxSize);
  calc->SetAvailableSize(200);
  // The fixed item takes 30 and the capped one stops at 25, so the remaining 200 - 30 - 25 = 145
  // goes to the only item still able to grow.
  calc->Calculate();
  EXPECT_EQ(30, fixed->Size);
  EXPECT_EQ(25, capped->Size);
  EXPECT_EQ(145, free->Size);

  calc->SetAvailableSize(40);
  // The lowest possible total is 30 + 10 + 5 = 45, more than the 40 available. The calculation
  // must still end, with the limits winning over the length.
  calc->Calculate();
  EXPECT_EQ(30, fixed->Size);
  EXPECT_EQ(10, capped->Size);
  EXPECT_EQ(5, free->Size); // 5 pixels stay unassigned
  // The minimum is applied on adding already, before any calculation: a size of 1 is raised to 3.
  EXPECT_EQ(calc->Add(1, 3, 0, true)->Size, 3);

  // A fixed item added larger than its minimum stands above its maximum: a pixel less still
  // leaves its limits, so it keeps its size and the resizable item gives up the whole difference.
  calc->Clear();
  TVYRAutoSizeItem* wide = calc->Add(50, 10, 0, false);
  TVYRAutoSizeItem* other = calc->Add(20, 10, 0, true);
  EXPECT_EQ(10, wide->MaxSize);
  calc->SetAvailableSize(60);
  calc->Calculate();
  EXPECT_EQ(50, wide->Size);
  // 50 + 20 exceeds 60 by 10, and the whole 10 comes from this item, which lands exactly on its
  // minimum.
  EXPECT_EQ(10, other->Size);
}

TEST(GeometryAutoSize, NoLengthOrNegativeItemsEndQuickly)
{
  // Nothing to share by: the pixel phase alone brings the items to the length, in whole rounds
  // rather than a billion passes. A pass a pixel takes seconds for these lengths; whole rounds
  // take microseconds, so the bound leaves a loaded machine plenty.
  constexpr DWORD Bound = 1000;
  // Left alive when a calculation does not end in time: its worker still uses it.
  TVYRAutoSizeCalculator* calc = New<TVYRAutoSizeCalculator>();
  // The sizes nearly cancel the purpose of scaling: for a length of 0 there is no factor to apply.
  // The second item can give only 50 pixels before it reaches -100, so the first has to end at 100
  // for the sum to be 0.
  TVYRAutoSizeItem* a = calc->Add(1000000000, 0, 0, true);
  TVYRAutoSizeItem* b = calc->Add(-50, -100, 0, true);
  calc->SetAvailableSize(0);
  // The assertion has to leave the test on a timeout. Reading the items while the worker still
  // changes them would be a race.
  ASSERT_TRUE(FinishesWithin(Bound, [calc] { calc->Calculate(); })) << "a billion pixels one by one";
  EXPECT_EQ(100, a->Size);
  EXPECT_EQ(-100, b->Size);

  // The second item is at its minimum by now, so the further 10 pixels come from the first alone.
  calc->SetAvailableSize(-10);
  ASSERT_TRUE(FinishesWithin(Bound, [calc] { calc->Calculate(); }));
  EXPECT_EQ(90, a->Size);
  EXPECT_EQ(-100, b->Size);

  // A negative item next to a positive one with a length to fill: the length still gets filled.
  calc->Clear();
  TVYRAutoSizeItem* neg = calc->Add(-5, -5, 0, true);
  TVYRAutoSizeItem* pos = calc->Add(10, 0, 0, true);
  calc->SetAvailableSize(2000000000);
  ASSERT_TRUE(FinishesWithin(Bound, [calc] { calc->Calculate(); })) << "two billion pixels one by one";
  // Only the sum is fixed, not how the two share it. Adding in 64 bits keeps unexpected sizes from
  // overflowing the check itself.
  EXPECT_EQ(2000000000, int64_t(neg->Size) + pos->Size);
  calc->Free();
}

// ---------------------------------------------------------------------------------------------
// Size and rectangle properties

TEST(GeometryProperties, SizeValidatesNotifiesOnceAndStoresDifferences)
{
  int changes = 0;
  // The second argument is the default used by Reset and by the stored checks, not the starting
  // value, which is 0 x 0. The handler refers to a local counter, so the object must not outlive
  // this scope.
  TVYRSize* size = New<TVYRSize>([&](TObject*) { ++changes; }, TSize(16, 16));
  TFreeGuard<TVYRSize> guard(size);
  EXPECT_EQ(TSize(0, 0), size->Value());
  EXPECT_TRUE(size->IsEmpty());

  // Validation raises the negative width to 0 before the comparison with the current value. That
  // is why -9 x 7 next is no change and the counter stays at 1.
  size->SetValue(TSize(-4, 7));
  EXPECT_EQ(TSize(0, 7), size->Value());
  size->SetValue(TSize(-9, 7)); // validates to the same value
  size->SetValue(TSize(0, 7));
  EXPECT_EQ(1, changes);

  size->SetWidth(16);
  EXPECT_EQ(2, changes);
  EXPECT_FALSE(size->IsWidthStored());
  EXPECT_TRUE(size->IsHeightStored());
  size->SetHeight(7);
  EXPECT_EQ(2, changes);
  // All reports a number only when both sides agree; 16 and 7 differ, so it returns 0.
  EXPECT_EQ(0, size->All());
  size->SetAll(16);
  EXPECT_EQ(16, size->All());
  EXPECT_FALSE(size->IsHeightStored());
  EXPECT_EQ(3, changes);

  // The handler receives the value by reference and may alter it before it is stored: 30 x 30 ends
  // as 30 x 20. This is the fourth change and the reset below the fifth.
  size->SetOnValidate([](TObject*, TSize& AValue) { AValue.cy = std::min(AValue.cy, 20); });
  size->SetValue(TSize(30, 30));
  EXPECT_EQ(TSize(30, 20), size->Value());
  size->Reset();
  EXPECT_EQ(TSize(16, 16), size->Value());
  EXPECT_EQ(5, changes);
}

TEST(GeometryProperties, AssignTakesOnlyItsOwnKind)
{
  TVYRSize* a = New<TVYRSize>(nullptr);
  TFreeGuard<TVYRSize> ga(a);
  TVYRSize* b = New<TVYRSize>(nullptr);
  TFreeGuard<TVYRSize> gb(b);
  TVYRRect* r = New<TVYRRect>(nullptr);
  TFreeGuard<TVYRRect> gr(r);
  b->SetValue(TSize(3, 4));
  a->Assign(b);
  EXPECT_EQ(TSize(3, 4), a->Value());
  // Assigning another kind of property object leaves the value alone without raising.
  a->Assign(r); // ignored, no error
  EXPECT_EQ(TSize(3, 4), a->Value());
  EXPECT_EQ(U8(vySizeToString(TSize(3, 4))), U8(a->ToString()));

  TVYRRect* s = New<TVYRRect>(nullptr);
  TFreeGuard<TVYRRect> gs(s);
  s->SetValue(TRect(1, 2, 3, 4));
  r->Assign(s);
  EXPECT_EQ(TRect(1, 2, 3, 4), r->Value());
  r->Assign(a);
  EXPECT_EQ(TRect(1, 2, 3, 4), r->Value());
}

TEST(GeometryProperties, RectSidesByIndex)
{
  int changes = 0;
  TVYRRect* rect = New<TVYRRect>([&](TObject*) { ++changes; }, TRect(2, 2, 2, 2));
  TFreeGuard<TVYRRect> guard(rect);
  rect->SetAll(2);
  EXPECT_EQ(2, rect->All());
  EXPECT_FALSE(rect->IsSideStored(0));
  // Index 2 is the right side, so SetRight with the same 5 changes nothing. The count of 2 comes
  // from SetAll and this call.
  rect->SetSide(2, 5);
  rect->SetRight(5);
  EXPECT_EQ(2, changes);
  EXPECT_EQ(TRect(2, 2, 5, 2), rect->Value());
  EXPECT_EQ(0, rect->All());
  EXPECT_TRUE(rect->IsSideStored(2));
  EXPECT_FALSE(rect->IsSideStored(0));
  // No validation of its own: negative sides stay.
  rect->SetLeft(-3);
  EXPECT_EQ(-3, rect->GetSide(0));
  // The valid indexes are 0 to 3; anything past them raises instead of being ignored.
  ExpectRaises<EArgumentOutOfRangeException>([&] { rect->SetSide(4, 1); }, L"Argument out of range");
}

TEST(GeometryProperties, PublishedTablesNameTheSidesAndStoreOnlyWhatDiffersFromTheDefault)
{
  TVYRSize* size = New<TVYRSize>(TNotifyEvent(), TSize(4, 4));
  TFreeGuard<TVYRSize> sizeGuard(size);
  TVYRRect* rect = New<TVYRRect>(TNotifyEvent(), TRect(1, 1, 1, 1));
  TFreeGuard<TVYRRect> rectGuard(rect);

  // Every name is followed by a space, the last one too, so the expected strings end with one.
  // Comparing them also pins the order of the properties.
  auto names = [](TClass AClass) {
    String result;
    for (PPropInfo info : GetPropInfos(AClass))
      result += String(info->Name) + L" ";
    return result;
  };
  EXPECT_EQ(L"All Height Width ", names(size->ClassType()));
  EXPECT_EQ(L"All Left Top Right Bottom ", names(rect->ClassType()));

  // Written by name, through the side's index.
  SetPropValue(rect, L"Bottom", Variant(L"9"));
  // The name is matched without regard to case, and the text 9 given for the bottom side is
  // converted to a number on the way in.
  SetPropValue(size, L"width", Variant(7));
  EXPECT_EQ(TRect(0, 0, 0, 9), rect->Value());
  EXPECT_EQ(TSize(7, 0), size->Value());

  // Stored: each side only when it differs from the default's; All never.
  struct Case { TObject* Instance; const wchar_t* Name; bool Stored; };
  // The sides still at 0 count as stored because the defaults are 1 and 4. Skipping them when
  // saving would bring them back as the default.
  for (const Case& c : {Case{rect, L"Left", true}, Case{rect, L"Bottom", true}, Case{rect, L"All", false},
                        Case{size, L"Width", true}, Case{size, L"Height", true}, Case{size, L"All", false}})
    EXPECT_EQ(c.Stored, IsStoredProp(c.Instance, GetPropInfo(c.Instance, c.Name))) << U8(c.Name);
  rect->Reset();
  size->Reset();
  for (const wchar_t* side : {L"Left", L"Top", L"Right", L"Bottom"})
    EXPECT_FALSE(IsStoredProp(rect, GetPropInfo(rect, side))) << U8(side);
  EXPECT_FALSE(IsStoredProp(size, GetPropInfo(size, L"Width")));
  // All is never stored but can still be read through the property table; after the reset both
  // sides are 4.
  EXPECT_EQ(4, GetOrdProp(size, GetPropInfo(size, L"All")));
}
