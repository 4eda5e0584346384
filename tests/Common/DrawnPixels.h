// The pixels a drawing procedure leaves on a cleared 32-bit surface, row by row, for tests that
// compare what two drawings produce.
#pragma once
#include "VYR.Graphics.h"
#include "Vcl.Graphics.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
std::vector<uint32_t> Pixels(int32_t AWidth, int32_t AHeight, const std::function<void(TCanvas*)>& ADraw)
{
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(AWidth, AHeight));
  ADraw(dib->Canvas());
  GdiFlush();
  std::vector<uint32_t> result;
  for (int32_t y = 0; y < AHeight; ++y)
    for (int32_t x = 0; x < AWidth; ++x)
    {
      TVYRPixel32 p = dib->GetPixel(x, y);
      uint32_t value;
      std::memcpy(&value, &p, sizeof(value));
      result.push_back(value);
    }
  return result;
}
} // namespace
