#include "BenchCommon.h"
#include "VYR.Graphics.SkinImage.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int32_t Width = 1920, Height = 1080, Count = Width * Height;

// Pixels no packer can shrink: every byte from a xorshift generator.
std::vector<TVYRPixel32> Incompressible()
{
  std::vector<TVYRPixel32> pixels(static_cast<size_t>(Count));
  uint32_t seed = 2463534242u;
  for (TVYRPixel32& p : pixels)
  {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    p = TVYRPixel32::Create(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), uint8_t(seed));
  }
  return pixels;
}
} // namespace

// Packing a full-HD picture that does not compress and unpacking it again, against zlib's own
// one-call compress2 and uncompress of the same bytes at the same level. The picture starts
// without a packing hint each round, so the output buffer has to grow while packing.
BENCH(SkinImagePackingAgainstZlib)
{
  const std::vector<TVYRPixel32> pixels = Incompressible();
  const uLong size = uLong(pixels.size() * 4);
  TVYRSkinImage* images[3];
  for (TVYRSkinImage*& image : images)
  {
    image = New<TVYRSkinImage>();
    image->LoadFromBits(pixels.data(), Width, Height);
  }
  int round = 0;
  double packing = 0, unpacking = 0;
  double lib = TimeMs([&] {
    TVYRSkinImage* image = images[round++];
    double pack = TimeMs([&] { image->Dormant(); }, 1);
    double unpack = TimeMs([&] { image->CheckUnpacked(); }, 1);
    if (round == 1 || pack + unpack < packing + unpacking)
      packing = pack, unpacking = unpack;
    KeepAlive(image->Bits());
  });
  bool same = std::memcmp(images[0]->Bits(), pixels.data(), size) == 0;
  for (TVYRSkinImage* image : images)
    image->Free();

  // The peer makes its buffers per round as the picture does: under Wine the first touch of
  // fresh memory costs about as much as copying it several times.
  double compressing = 0, uncompressing = 0;
  double peer = TimeMs([&] {
    std::vector<Bytef> packed;
    uLongf packedSize = compressBound(size);
    double c = TimeMs([&] {
      packed.resize(packedSize);
      compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(pixels.data()), size, 1);
    }, 1);
    std::vector<Bytef> unpacked;
    uLongf unpackedSize = size;
    double u = TimeMs([&] {
      unpacked.resize(size);
      uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize);
    }, 1);
    if (compressing == 0 || c + u < compressing + uncompressing)
      compressing = c, uncompressing = u;
    KeepAlive(unpacked);
  });
  Report("skin image Dormant + unpack, 1920x1080 (zlib 1)", lib, peer);
  Report("  Dormant against compress2", packing, compressing);
  Report("  unpacking against uncompress", unpacking, uncompressing);
  if (!same)
    std::printf("  the unpacked pixels differ from the picture's\n");
}
