// The generator's own rasteriser: shapes filled by counting covered samples on a 4 x 4 grid
// per pixel, composited "over" into premultiplied BGRA pixels. Geometry is given in sixteenths
// of a pixel and worked out with integers only, so a picture never depends on the platform's
// drawing or floating-point rounding.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace skingen
{
// Sixteenths of a pixel per pixel.
constexpr int32_t Sub = 16;

// A straight (not premultiplied) colour AARRGGBB, as the skin tables write them.
using TArgb = uint32_t;

struct TPt
{
  int32_t X;
  int32_t Y;
};

// Mixes two straight colours: AWeight of 256 gives B.
TArgb Mix(TArgb A, TArgb B, int32_t AWeight);
// The colour with its alpha multiplied by AAlpha / 255.
TArgb Fade(TArgb A, int32_t AAlpha);

class TRaster
{
public:
  TRaster(int32_t AWidth, int32_t AHeight);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Premultiplied BGRA, rows top down.
  const std::vector<uint32_t>& Pixels() const { return FPixels; }
  uint32_t Pixel(int32_t X, int32_t Y) const { return FPixels[size_t(Y) * FWidth + X]; }

  // Whole pixels (no smoothing): a rectangle [X0, X1) x [Y0, Y1).
  void FillPixels(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor);
  // A rectangle in sixteenths with corners of radius ARadius (0: square); ACorners picks the
  // rounded corners: bit 0 top left, 1 top right, 2 bottom right, 3 bottom left.
  void FillRoundRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t ARadius, TArgb AColor,
      uint32_t ACorners = 15);
  // An ellipse inside the box, in sixteenths.
  void FillEllipse(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor);
  // A polygon by the non-zero rule, in sixteenths.
  void FillPolygon(const std::vector<TPt>& APoints, TArgb AColor);
  // A line of width AWidth (sixteenths) with round ends.
  void Line(TPt A, TPt B, int32_t AWidth, TArgb AColor) { Polyline({A, B}, AWidth, AColor); }
  // Joined lines of width AWidth with round ends and joints, filled as one shape.
  void Polyline(const std::vector<TPt>& APoints, int32_t AWidth, TArgb AColor);

  // Draws ASource with its top left at (X, Y) (pixels).
  void Blit(const TRaster& ASource, int32_t X, int32_t Y);

private:
  template <class TInside>
  void Fill(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, TArgb AColor, TInside AInside);
  void Blend(int32_t X, int32_t Y, TArgb AColor, int32_t ACoverage);

  int32_t FWidth;
  int32_t FHeight;
  std::vector<uint32_t> FPixels;
};

// The integer square root (floor).
int64_t ISqrt(int64_t AValue);
} // namespace skingen
