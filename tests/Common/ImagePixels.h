// The pixels of a library picture as words, for comparing pictures in tests.
#pragma once
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"

#include <cstdint>
#include <vector>

using TWords = std::vector<uint32_t>;

// The picture's pixels as AFormat (32-bit ARGB unless said), top row first; none when the
// picture cannot be locked.
inline TWords PixelsOf(TVYRImage* AImage, GpPixelFormat AFormat = PixelFormat32bppARGB)
{
  Gdiplus::BitmapData data{};
  if (!AImage->BeginLock(data, AFormat, Gdiplus::ImageLockModeRead))
    return {};
  TWords result;
  for (UINT y = 0; y < data.Height; ++y)
  {
    auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data.Scan0) + intptr_t(y) * data.Stride);
    result.insert(result.end(), row, row + data.Width);
  }
  AImage->EndLock(data);
  return result;
}
