/*
 * Turns shapes into pixels by giving Fill a test that says whether a point lies inside the shape.
 * Fill runs that test at sixteen points of each pixel in the shape's clipped bounding box and
 * passes the count to Blend, which premultiplies the straight colour and lays it over what FPixels
 * already holds. FillPixels goes to Blend directly, while Blit merges another raster whose pixels
 * are premultiplied already. Later calls cover earlier ones, so callers draw from back to front.
 */
#include "SkinRaster.h"

#include <algorithm>

namespace skingen
{
namespace
{
// The sample offsets inside a pixel, in sixteenths: a 4 x 4 grid.
constexpr int32_t SampleOffsets[4] = {2, 6, 10, 14};
constexpr int32_t SampleCount = 16;

int32_t Channel(TArgb AColor, int32_t AShift)
{
  return int32_t((AColor >> AShift) & 0xFF);
}

// Rounds down for negative A as well, where plain division rounds towards zero: -1 over 16 gives
// -1, not 0. B must be positive.
int32_t FloorDiv(int32_t A, int32_t B)
{
  return A >= 0 ? A / B : -((-A + B - 1) / B);
}
} // namespace

TArgb Mix(TArgb A, TArgb B, int32_t AWeight)
{
  TArgb result = 0;
  for (int32_t shift = 0; shift < 32; shift += 8)
  {
    int32_t a = Channel(A, shift), b = Channel(B, shift);
    // Adding 128 rounds to nearest: 0 and 255 at weight 128 give 32768 >> 8 = 128. Weights must
    // stay within 0 to 256, or a channel spills into its neighbours.
    result |= TArgb((a * (256 - AWeight) + b * AWeight + 128) >> 8) << shift;
  }
  return result;
}

TArgb Fade(TArgb A, int32_t AAlpha)
{
  return (A & 0x00FFFFFF) | TArgb((Channel(A, 24) * AAlpha + 127) / 255) << 24;
}

int64_t ISqrt(int64_t AValue)
{
  if (AValue <= 0)
    return 0;
  // Newton's method from above: the estimates fall until they stop shrinking. For 10 they run 10,
  // 5, 3, and the next is 3 again, so 3 is returned.
  int64_t x = AValue, y = (x + 1) / 2;
  while (y < x)
  {
    x = y;
    y = (x + AValue / x) / 2;
  }
  return x;
}

TRaster::TRaster(int32_t AWidth, int32_t AHeight)
    : FWidth(AWidth), FHeight(AHeight), FPixels(size_t(AWidth) * size_t(AHeight), 0)
{
}

void TRaster::Blend(int32_t X, int32_t Y, TArgb AColor, int32_t ACoverage)
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight || ACoverage <= 0)
    return;
  // Coverage scales the alpha, rounded: an opaque colour with 8 of 16 samples gives (255 * 8 + 8)
  // / 16 = 128.
  int32_t a = (Channel(AColor, 24) * ACoverage + SampleCount / 2) / SampleCount;
  if (a == 0)
    return;
  uint32_t& dst = FPixels[size_t(Y) * FWidth + X];
  uint32_t result = 0;
  for (int32_t shift = 0; shift < 32; shift += 8)
  {
    int32_t src = shift == 24 ? a : (Channel(AColor, shift) * a + 127) / 255;
    int32_t d = Channel(dst, shift);
    int32_t v = src + (d * (255 - a) + 127) / 255;
    result |= uint32_t(std::min(v, 255)) << shift;
  }
  dst = result;
}

template <class TInside>
void TRaster::Fill(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor, TInside AInside)
{
  // The box is widened to whole pixels and clipped to the raster: X from 20 to 40 visits pixels 1
  // and 2. Each pixel is blended once, so a translucent shape never darkens itself.
  int32_t px0 = std::max(FloorDiv(X0, Sub), 0), py0 = std::max(FloorDiv(Y0, Sub), 0);
  int32_t px1 = std::min(FloorDiv(X1 + Sub - 1, Sub), FWidth), py1 = std::min(FloorDiv(Y1 + Sub - 1, Sub), FHeight);
  for (int32_t py = py0; py < py1; ++py)
    for (int32_t px = px0; px < px1; ++px)
    {
      int32_t covered = 0;
      for (int32_t sy : SampleOffsets)
        for (int32_t sx : SampleOffsets)
          covered += AInside(int64_t(px) * Sub + sx, int64_t(py) * Sub + sy) ? 1 : 0;
      Blend(px, py, AColor, covered);
    }
}

void TRaster::FillPixels(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor)
{
  for (int32_t y = std::max(Y0, 0); y < std::min(Y1, FHeight); ++y)
    for (int32_t x = std::max(X0, 0); x < std::min(X1, FWidth); ++x)
      Blend(x, y, AColor, SampleCount);
}

void TRaster::FillRoundRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t ARadius, TArgb AColor,
    uint32_t ACorners)
{
  if (X1 <= X0 || Y1 <= Y0)
    return;
  // The radius is held to half the shorter side, so the corner squares cannot overlap.
  int64_t r = std::max(0, std::min({ARadius, (X1 - X0) / 2, (Y1 - Y0) / 2}));
  Fill(X0, Y0, X1, Y1, AColor, [=](int64_t x, int64_t y) {
    if (x < X0 || x >= X1 || y < Y0 || y >= Y1)
      return false;
    int64_t cx = 0, cy = 0;
    uint32_t corner = 0;
    if (x < X0 + r && y < Y0 + r)
      cx = X0 + r, cy = Y0 + r, corner = 1;
    else if (x >= X1 - r && y < Y0 + r)
      cx = X1 - r, cy = Y0 + r, corner = 2;
    else if (x >= X1 - r && y >= Y1 - r)
      cx = X1 - r, cy = Y1 - r, corner = 4;
    else if (x < X0 + r && y >= Y1 - r)
      cx = X0 + r, cy = Y1 - r, corner = 8;
    // Samples outside the corner squares have corner 0 and count as inside, as do those in corners
    // the mask leaves square.
    if (!(corner & ACorners))
      return true;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  });
}

void TRaster::FillEllipse(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor)
{
  if (X1 <= X0 || Y1 <= Y0)
    return;
  // Centre and radii are kept doubled so that they stay whole: a box from 0 to 5 has its centre at
  // 2.5, held as 5. The test below is the ellipse equation multiplied out to avoid division.
  const int64_t cx2 = int64_t(X0) + X1, cy2 = int64_t(Y0) + Y1, rx2 = int64_t(X1) - X0, ry2 = int64_t(Y1) - Y0;
  Fill(X0, Y0, X1, Y1, AColor, [=](int64_t x, int64_t y) {
    int64_t dx = 2 * x - cx2, dy = 2 * y - cy2;
    return dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rx2 * rx2 * ry2 * ry2;
  });
}

void TRaster::FillPolygon(const std::vector<TPt>& APoints, TArgb AColor)
{
  if (APoints.size() < 3)
    return;
  int32_t x0 = APoints[0].X, x1 = x0, y0 = APoints[0].Y, y1 = y0;
  for (const TPt& p : APoints)
  {
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
    y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  Fill(x0, y0, x1, y1, AColor, [&](int64_t x, int64_t y) {
    int32_t winding = 0;
    for (size_t i = 0; i < APoints.size(); ++i)
    {
      const TPt& a = APoints[i];
      const TPt& b = APoints[(i + 1) % APoints.size()];
      int64_t cross = (int64_t(b.X) - a.X) * (y - a.Y) - (x - a.X) * (int64_t(b.Y) - a.Y);
      // Counts edges crossing the sample's row to its right, plus for one direction and minus for
      // the other. Taking one end of the edge as inclusive and the other as exclusive counts a
      // shared vertex once.
      if (a.Y <= y && b.Y > y && cross > 0)
        ++winding;
      else if (a.Y > y && b.Y <= y && cross < 0)
        --winding;
    }
    return winding != 0;
  });
}

void TRaster::Polyline(const std::vector<TPt>& APoints, int32_t AWidth, TArgb AColor)
{
  if (APoints.empty())
    return;
  const int64_t half = AWidth / 2;
  int32_t x0 = APoints[0].X, x1 = x0, y0 = APoints[0].Y, y1 = y0;
  for (const TPt& p : APoints)
  {
    x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
    y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
  }
  Fill(x0 - int32_t(half), y0 - int32_t(half), x1 + int32_t(half), y1 + int32_t(half), AColor,
      [&](int64_t x, int64_t y) {
        for (size_t i = 0; i < APoints.size(); ++i)
        {
          const TPt& a = APoints[i];
          // The last point is paired with itself, so a single point still draws a round dot.
          const TPt& b = APoints[i + 1 < APoints.size() ? i + 1 : i];
          int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
          int64_t px = x - a.X, py = y - a.Y;
          int64_t length2 = dx * dx + dy * dy;
          int64_t t = px * dx + py * dy;
          if (length2 == 0 || t <= 0)
          {
            if (px * px + py * py <= half * half)
              return true;
            continue;
          }
          if (t >= length2)
          {
            int64_t qx = x - b.X, qy = y - b.Y;
            if (qx * qx + qy * qy <= half * half)
              return true;
            continue;
          }
          // Between the ends, the distance to the line is cross / sqrt(length2), compared squared
          // to stay in integers. For a line from (0, 0) to (30, 40) with half 10, the point (5,
          // 20) gives cross -400, and 160000 <= 250000 puts it inside.
          int64_t cross = px * dy - py * dx;
          if (cross * cross <= half * half * length2)
            return true;
        }
        return false;
      });
}

void TRaster::Blit(const TRaster& ASource, int32_t X, int32_t Y)
{
  for (int32_t y = 0; y < ASource.FHeight; ++y)
    for (int32_t x = 0; x < ASource.FWidth; ++x)
    {
      int32_t tx = X + x, ty = Y + y;
      if (tx < 0 || ty < 0 || tx >= FWidth || ty >= FHeight)
        continue;
      uint32_t src = ASource.Pixel(x, y);
      int32_t a = Channel(src, 24);
      uint32_t& dst = FPixels[size_t(ty) * FWidth + tx];
      uint32_t result = 0;
      for (int32_t shift = 0; shift < 32; shift += 8)
        result |= uint32_t(std::min(Channel(src, shift) + (Channel(dst, shift) * (255 - a) + 127) / 255, 255)) << shift;
      dst = result;
    }
}
} // namespace skingen
