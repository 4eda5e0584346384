/*
 * Draws an arrow and a badge into a raster, then packs the pixels into the bytes of a .cur file
 * with one image. The image part is built first because the directory entry before it needs its
 * size.
 */
#include "SkinCursors.h"
#include "SkinRaster.h"

#include <algorithm>

namespace skingen
{
namespace
{
// Must be a multiple of 8, since the mask packs eight pixels into a byte, and must fit the
// one-byte sizes of the directory.
constexpr int32_t Size = 32;

void Put16(std::vector<uint8_t>& ABytes, uint32_t AValue)
{
  ABytes.push_back(uint8_t(AValue));
  ABytes.push_back(uint8_t(AValue >> 8));
}

// Low half first, so the result is little-endian.
void Put32(std::vector<uint8_t>& ABytes, uint32_t AValue)
{
  Put16(ABytes, AValue & 0xFFFF);
  Put16(ABytes, AValue >> 16);
}

TPt P(int32_t AX2, int32_t AY2)
{
  // Half pixels.
  return TPt{AX2 * Sub / 2, AY2 * Sub / 2};
}
} // namespace

std::vector<uint8_t> DragCursor(bool ARemove)
{
  TRaster r(Size, Size);
  // The arrow: a black outline around a white body, its tip on the hot spot (1, 1).
  r.FillPolygon({P(2, 2), P(2, 36), P(10, 29), P(16, 43), P(22, 41), P(16, 27), P(26, 27)}, 0xFF000000);
  r.FillPolygon({P(4, 7), P(4, 31), P(11, 25), P(17, 40), P(19, 39), P(13, 25), P(21, 25)}, 0xFFFFFFFF);
  // The badge in the lower right.
  r.FillEllipse(16 * Sub, 16 * Sub, 32 * Sub, 32 * Sub, 0xFF000000);
  // One pixel smaller on each side, which leaves a black ring.
  r.FillEllipse(17 * Sub, 17 * Sub, 31 * Sub, 31 * Sub, ARemove ? 0xFFC42B1C : 0xFF0078D7);
  if (ARemove)
  {
    r.Line(P(40, 40), P(52, 52), 2 * Sub, 0xFFFFFFFF);
    r.Line(P(40, 52), P(52, 40), 2 * Sub, 0xFFFFFFFF);
  }
  else
  {
    r.Polyline({P(40, 46), P(40, 42), P(44, 38), P(47, 38), P(48, 39)}, 3 * Sub / 2, 0xFFFFFFFF);
    r.Polyline({P(52, 46), P(52, 50), P(48, 54), P(45, 54), P(44, 53)}, 3 * Sub / 2, 0xFFFFFFFF);
    r.Line(P(42, 50), P(50, 42), 3 * Sub / 2, 0xFFFFFFFF);
  }

  std::vector<uint8_t> image;
  const uint32_t maskStride = Size / 8;
  Put32(image, 40);
  Put32(image, Size);
  // The height counts the colour rows and the mask rows together: 64.
  Put32(image, Size * 2);
  Put16(image, 1);
  Put16(image, 32);
  Put32(image, 0);
  // 4096 bytes of colour and 128 of mask.
  Put32(image, Size * Size * 4 + Size * maskStride);
  for (int32_t i = 0; i < 4; ++i)
    Put32(image, 0);
  // The colour pixels bottom up, not premultiplied, then the mask (set where transparent).
  for (int32_t y = Size - 1; y >= 0; --y)
    for (int32_t x = 0; x < Size; ++x)
    {
      uint32_t p = r.Pixel(x, y);
      uint32_t a = p >> 24;
      uint32_t straight = 0;
      // Divides the alpha out again with rounding: a channel of 64 at alpha 128 gives (16320 + 64)
      // / 128 = 128. Alpha 0 would divide by zero and stays 0.
      if (a)
        for (int32_t shift = 0; shift < 24; shift += 8)
          straight |= std::min<uint32_t>((((p >> shift) & 0xFF) * 255 + a / 2) / a, 255) << shift;
      Put32(image, straight | (a << 24));
    }
  for (int32_t y = Size - 1; y >= 0; --y)
    for (uint32_t byte = 0; byte < maskStride; ++byte)
    {
      uint8_t bits = 0;
      for (int32_t bit = 0; bit < 8; ++bit)
        if ((r.Pixel(int32_t(byte * 8) + bit, y) >> 24) == 0)
          bits |= uint8_t(0x80 >> bit);
      image.push_back(bits);
    }

  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 2);
  Put16(file, 1);
  file.push_back(Size);
  file.push_back(Size);
  file.push_back(0);
  file.push_back(0);
  // In a cursor these two fields hold the hot spot.
  Put16(file, 1);
  Put16(file, 1);
  Put32(file, uint32_t(image.size()));
  // The image follows the 6-byte header and one 16-byte entry.
  Put32(file, 6 + 16);
  file.insert(file.end(), image.begin(), image.end());
  return file;
}
} // namespace skingen
