// A 32-bit test surface for the drawing tests: painted with an opaque colour (lime by default,
// the colour drawing must not touch), its canvas and device context at hand, freed on leave.
#pragma once
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "Vcl.Graphics.h"

#include <algorithm>

namespace
{
constexpr TColor Marker = 0x00FF00; // lime: what drawing must not touch

struct TSurface
{
  TVYRDib* D;
  TSurface(int32_t AWidth, int32_t AHeight, TColor AColor = Marker) : D(New<TVYRDib>(AWidth, AHeight))
  {
    GdipInit(); // as the host does before painting
    Fill(AColor);
  }
  ~TSurface() { D->Free(); }
  TVYRDib* operator->() const { return D; }
  HDC DC() const { return D->Handle(); }
  TCanvas* Canvas() const { return D->Canvas(); }
  void Fill(TColor AColor) const
  {
    GdiFlush();
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = TVYRPixel32::Create(AColor, 255);
  }
  TVYRPixel32 Pixel(int32_t X, int32_t Y) const
  {
    GdiFlush();
    return D->GetPixel(X, Y);
  }
  TColor At(int32_t X, int32_t Y) const { return Pixel(X, Y).ToColor(); }
  // Whether the pixel differs from the background; never outside the surface.
  bool IsInk(int32_t X, int32_t Y, TColor ABackground = clWhite) const
  {
    return X >= 0 && Y >= 0 && X < D->Width() && Y < D->Height() && At(X, Y) != ABackground;
  }
  int32_t Count(TColor AColor, const TRect& AArea) const
  {
    int32_t result = 0;
    for (int32_t y = AArea.Top; y < AArea.Bottom; ++y)
      for (int32_t x = AArea.Left; x < AArea.Right; ++x)
        result += At(x, y) == AColor;
    return result;
  }
  int32_t Count(TColor AColor) const { return Count(AColor, D->ClientRect()); }
  // The bounds of the pixels that differ from the colour.
  TRect InkBounds(TColor ABackground) const
  {
    TRect r(D->Width(), D->Height(), 0, 0);
    for (int32_t y = 0; y < D->Height(); ++y)
      for (int32_t x = 0; x < D->Width(); ++x)
        if (At(x, y) != ABackground)
          r = TRect(std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1));
    return r;
  }
};
} // namespace
