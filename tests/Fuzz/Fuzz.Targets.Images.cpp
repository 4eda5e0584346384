// Targets of the picture readers: the library's own header and pixel readers (bitmaps, icons,
// the formats' size and signature tests), the decoding through GDI+ and through libwebp, and the
// skin picture container with its picture sets.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "Vcl.Graphics.h"
#include "Vcl.ImgList.h"
#include "System.Classes.Filer.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.SkinImage.h"
#include "VYR.Graphics.SkinImageSet.h"

using namespace FuzzFixtures;

namespace
{
B FileHeader(size_t AFileSize, size_t AOffBits)
{
  return "BM" + LE32(uint32_t(AFileSize)) + LE32(0) + LE32(uint32_t(AOffBits));
}

B InfoHeader(int32_t AWidth, int32_t AHeight, uint16_t ABits, uint32_t ACompression, uint32_t AImageSize, uint32_t AColors)
{
  return LE32(40) + LE32(uint32_t(AWidth)) + LE32(uint32_t(AHeight)) + LE16(1) + LE16(ABits) + LE32(ACompression) +
         LE32(AImageSize) + LE32(2835) + LE32(2835) + LE32(AColors) + LE32(0);
}

B Bitmap(const B& AHeader, const B& APalette, const B& APixels)
{
  const size_t offset = 14 + AHeader.size() + APalette.size();
  return FileHeader(offset + APixels.size(), offset) + AHeader + APalette + APixels;
}

B Palette(size_t ACount)
{
  B r;
  for (size_t i = 0; i < ACount; ++i)
    r += B{char(i * 40), char(255 - i * 30), char(i * 70), 0};
  return r;
}

void Bitmaps(TFuzzSeeds& ASeeds)
{
  // 3 x 2 at 24 bits (rows of 12 bytes), bottom-up and top-down.
  const B rows24 = B("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00", 12) + B("\xFF\xFF\xFF\x80\x80\x80\x00\x00\x00\x00\x00\x00", 12);
  FuzzAdd(ASeeds, "rgb24.bmp", Bitmap(InfoHeader(3, 2, 24, 0, 24, 0), B(), rows24));
  FuzzAdd(ASeeds, "topdown24.bmp", Bitmap(InfoHeader(3, -2, 24, 0, 24, 0), B(), rows24));
  // 2 x 2 at 32 bits with alpha through bit fields.
  const B masks = LE32(0x00FF0000) + LE32(0x0000FF00) + LE32(0x000000FF) + LE32(0xFF000000);
  FuzzAdd(ASeeds, "argb32.bmp", Bitmap(InfoHeader(2, 2, 32, 3, 16, 0), masks, B("\x10\x20\x30\x80\xFF\x00\x00\xFF\x00\xFF\x00\x40\x00\x00\x00\x00", 16)));
  // Indexed: 4 x 2 at 8, 4 and 1 bits.
  FuzzAdd(ASeeds, "pal8.bmp", Bitmap(InfoHeader(4, 2, 8, 0, 8, 4), Palette(4), B("\x00\x01\x02\x03\x03\x02\x01\x00", 8)));
  FuzzAdd(ASeeds, "pal4.bmp", Bitmap(InfoHeader(4, 2, 4, 0, 8, 16), Palette(16), B("\x01\x23\x00\x00\x45\x67\x00\x00", 8)));
  FuzzAdd(ASeeds, "mono.bmp", Bitmap(InfoHeader(4, 2, 1, 0, 8, 2), Palette(2), B("\xA0\x00\x00\x00\x50\x00\x00\x00", 8)));
  // Run-length encoded: runs, an absolute run, a delta, line ends and the end of the bitmap.
  const B rle8 = B("\x04\x01\x00\x00\x00\x04\x02\x03\x02\x01\x00\x00\x00\x01", 14);
  FuzzAdd(ASeeds, "rle8.bmp", Bitmap(InfoHeader(4, 2, 8, 1, uint32_t(rle8.size()), 4), Palette(4), rle8));
  const B rle4 = B("\x04\x12\x00\x00\x00\x02\x01\x00\x00\x01", 10);
  FuzzAdd(ASeeds, "rle4.bmp", Bitmap(InfoHeader(4, 2, 4, 2, uint32_t(rle4.size()), 16), Palette(16), rle4));
  // The old core header with three-byte palette entries.
  const B core = LE32(12) + LE16(2) + LE16(2) + LE16(1) + LE16(8);
  FuzzAdd(ASeeds, "core.bmp", Bitmap(core, B("\x00\x00\x00\xFF\xFF\xFF", 6), B("\x00\x01\x00\x00\x01\x00\x00\x00", 8)));
}

void Icons(TFuzzSeeds& ASeeds)
{
  // 2 x 2 at 32 bits: the bitmap header counts the colour and mask rows; then the pixels and
  // the mask rows of 4 bytes each.
  const B image = InfoHeader(2, 4, 32, 0, 0, 0) + B("\x00\x00\xFF\xFF\x00\xFF\x00\x80\xFF\x00\x00\x40\xFF\xFF\xFF\x00", 16) + B(8, '\0');
  const B entry = B{2, 2, 0, 0} + LE16(1) + LE16(32) + LE32(uint32_t(image.size())) + LE32(22);
  FuzzAdd(ASeeds, "argb.ico", B("\0\0\1\0\1\0", 6) + entry + image);
  // Two images, the larger one a PNG.
  const B png = CoverPng();
  const B entries = B{2, 2, 0, 0} + LE16(1) + LE16(32) + LE32(uint32_t(image.size())) + LE32(38) + B{0, 0, 0, 0} + LE16(1) +
                    LE16(32) + LE32(uint32_t(png.size())) + LE32(uint32_t(38 + image.size()));
  FuzzAdd(ASeeds, "two.ico", B("\0\0\1\0\2\0", 6) + entries + image + png);
}

void Gifs(TFuzzSeeds& ASeeds)
{
  const B screen = B("GIF89a", 6) + LE16(1) + LE16(1) + B("\x80\x00\x00", 3) + B("\x00\x00\x00\xFF\xFF\xFF", 6);
  const B frame = B("\x21\xF9\x04\x01\x0A\x00\x00\x00", 8) + B("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  FuzzAdd(ASeeds, "dot.gif", screen + frame + ";");
  const B loop = B("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  FuzzAdd(ASeeds, "animated.gif", screen + loop + frame + frame + B("\x21\xFE\x03" "abc" "\x00", 7) + ";");
}

void SeedsImage(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "cover.jpg", CoverJpeg());
  FuzzAdd(ASeeds, "cover.png", CoverPng());
  FuzzAddFiles(ASeeds, "tests/WUZ/Files", "-front.jpg");
  Bitmaps(ASeeds);
  Icons(ASeeds);
  Gifs(ASeeds);
}

// The library's own readers: bitmap and icon files, the picture's class by signature, and the
// size every format reads from a header.
void RunImage(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  for (int32_t i = 0; i < TVYRImageFormatRepository::Count(); ++i)
  {
    TVYRImageFormatClass format = TVYRImageFormatRepository::Formats(i);
    stream->SetPosition(0);
    TSize size;
    format->GetSize(stream.Get(), size);
    if (int32_t(AInput.size()) >= format->GetMaxPreamble())
      (void)format->CheckPreamble(reinterpret_cast<const uint8_t*>(AInput.data()), int32_t(AInput.size()));
  }
  stream->SetPosition(0);
  (void)TVYRImageFormatRepository::GetFormat(stream.Get());
  stream->SetPosition(0);
  TFreeGuard<TPicture> picture(New<TPicture>());
  try
  {
    picture->LoadFromStream(stream.Get());
  }
  catch (const Exception&)
  {
    // Each reader below is asked on its own.
  }
  for (TGraphic* graphic : {static_cast<TGraphic*>(New<TBitmap>()), static_cast<TGraphic*>(New<TIcon>())})
  {
    TFreeGuard<TGraphic> guard(graphic);
    stream->SetPosition(0);
    try
    {
      graphic->LoadFromStream(stream.Get());
    }
    catch (const Exception&)
    {
    }
  }
}

// The largest picture the GDI+ target decodes. A header may claim any size, and the decoder
// allocates what it claims: the library refuses pictures past 1 GiB of 32-bit pixels (held twice
// while they load), while anything below that may be a real picture. Decoding one of a few hundred
// megabytes (the decoder's copy and the library's) would stop the run at its memory limit without
// any fault, so such a picture has its header read and is counted, not decoded. Larger ones go to
// the library, which must refuse them. The WebP target does the same.
constexpr int64_t MaxDecodedPixels = int64_t(4096) * 4096;
constexpr int64_t MaxAcceptedPixels = int64_t(INT32_MAX) / 2 / 4;

// The pictures GDI+ decodes, turned into the bitmap the library draws.
void RunImageGdiplus(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  for (int32_t i = 0; i < TVYRImageFormatRepository::Count(); ++i)
  {
    TSize size;
    stream->SetPosition(0);
    const bool known = TVYRImageFormatRepository::Formats(i)->GetSize(stream.Get(), size);
    const int64_t pixels = int64_t(size.cx) * size.cy;
    if (known && pixels > MaxDecodedPixels && pixels <= MaxAcceptedPixels)
    {
      FuzzCountPartlyRead("a header claiming more than 4096 x 4096 pixels and less than 1 GiB, not decoded");
      return;
    }
  }
  stream->SetPosition(0);
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromStream(stream.Get());
  if (!image->IsEmpty())
  {
    TFreeGuard<TVYRBitmap> bitmap(image->ToBitmap(afPremultiplied));
    (void)bitmap->Width();
  }
}

// Skin pictures written by the library: one stored plain, one packed, a set with two DPIs.
void SeedsSkinImage(TFuzzSeeds& ASeeds)
{
  std::vector<TVYRPixel32> pixels(8 * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = TVYRPixel32::Create(uint8_t(i % 3 == 0 ? 255 : i * 8), uint8_t(i * 5), uint8_t(i * 7), uint8_t(i * 11));
  const TZCompressionLevel level = FSkinImageCompressionLevel;
  TLeaveGuard restore([&] { FSkinImageCompressionLevel = level; });
  for (TZCompressionLevel packing : {zcNone, zcFastest})
  {
    FSkinImageCompressionLevel = packing;
    TFreeGuard<TVYRSkinImage> image(New<TVYRSkinImage>());
    image->LoadFromBits(pixels.data(), 8, 4);
    image->SetFrameCount(2);
    image->SetMargins(TRect(1, 1, 1, 1));
    image->SetSizingMode(ismMargins);
    TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
    image->SaveToStream(saved.Get());
    FuzzAdd(ASeeds, packing == zcNone ? "bits.img" : "bitz.img", B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
  }
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  for (int32_t dpi : {96, 144})
  {
    TFreeGuard<TMemoryStream> picture(FuzzStream(ASeeds.front().Bytes));
    set->Add(picture.Get(), dpi);
  }
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  set->SaveToStream(saved.Get());
  FuzzAdd(ASeeds, "set.img", B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
}

void RunSkinImage(const TFuzzBytes& AInput)
{
  {
    TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
    TFreeGuard<TVYRSkinImage> image(New<TVYRSkinImage>());
    try
    {
      image->LoadFromStream(stream.Get());
      image->CheckUnpacked();
      for (int32_t i = 0; i < image->FrameCount() && i < 64; ++i)
        (void)image->GetFrameInfo(i);
      TVYRPixel32 pixel;
      image->GetPixel(0, 0, pixel);
      (void)image->GetHasAlpha();
    }
    catch (const Exception&)
    {
      // The set below reads the same bytes again.
    }
  }
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  set->LoadFromStream(stream.Get());
  for (int32_t dpi : {96, 120, 144, 192})
    if (TVYRSkinImageSetItem* item = set->Get(dpi))
      item->CheckUnpacked();
}
// An image list whose stream steps the target reaches (a form stream hands them its "Bitmap"
// property).
class TFuzzImageList : public TImageList
{
  VYR_CLASS(TFuzzImageList, TImageList)
public:
  using TImageList::TImageList;
  using TImageList::ReadData;
  using TImageList::WriteData;
};
VYR_IMPLEMENT_CLASS_F(TFuzzImageList, TImageList, &ComponentFactory<TFuzzImageList>)

void SeedsImageList(TFuzzSeeds& ASeeds)
{
  for (int32_t count : {0, 1, 3})
  {
    TFreeGuard<TFuzzImageList> list(New<TFuzzImageList>(nullptr));
    if (count > 0)
    {
      TFreeGuard<TBitmap> strip(New<TBitmap>());
      strip->SetPixelFormat(pf32bit);
      strip->SetSize(16 * count, 16);
      for (int32_t y = 0; y < 16; ++y)
      {
        auto* row = static_cast<uint32_t*>(strip->ScanLine(y));
        for (int32_t x = 0; x < 16 * count; ++x)
          row[x] = (x + y) % 3 == 0 ? 0x80402010u : 0xFF000000u | uint32_t(x * 13) << 8 | uint32_t(y * 7);
      }
      strip->SetAlphaFormat(afPremultiplied);
      list->Add(strip.Get());
    }
    TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
    list->WriteData(saved.Get());
    FuzzAdd(ASeeds, count == 0 ? "empty.iml" : count == 1 ? "one.iml" : "three.iml",
        B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
  }
}

void RunImageList(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TFuzzImageList> list(New<TFuzzImageList>(nullptr));
  list->ReadData(stream.Get());
  // What was read draws and saves again.
  TFreeGuard<TBitmap> target(New<TBitmap>(32, 32));
  for (int32_t i = 0; i < list->Count() && i < 16; ++i)
    list->Draw(target->Canvas(), 0, 0, i, true);
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  list->WriteData(saved.Get());
}

// The library's list: its data is the packed "LICZ" block of a form stream, or the class
// library's own.
class TFuzzVYRImageList : public TVYRImageList
{
  VYR_CLASS(TFuzzVYRImageList, TVYRImageList)
public:
  using TVYRImageList::TVYRImageList;
  using TVYRImageList::ReadData;
};
VYR_IMPLEMENT_CLASS_F(TFuzzVYRImageList, TVYRImageList, &ComponentFactory<TFuzzVYRImageList>)

void SeedsVYRImageList(TFuzzSeeds& ASeeds)
{
  for (int32_t count : {1, 3})
  {
    TFreeGuard<TVYRImageList> list(New<TVYRImageList>(nullptr));
    TFreeGuard<TBitmap> strip(New<TBitmap>());
    strip->SetPixelFormat(pf32bit);
    strip->SetSize(16 * count, 16);
    for (int32_t y = 0; y < 16; ++y)
    {
      auto* row = static_cast<uint32_t*>(strip->ScanLine(y));
      for (int32_t x = 0; x < 16 * count; ++x)
        row[x] = 0xFF000000u | uint32_t(x * 13) << 8 | uint32_t(y * 7);
    }
    list->AddBitmap(strip.Get());
    // The block as a form stream carries it.
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    WriteComponentToStream(stream.Get(), list.Get());
    const std::string all(static_cast<const char*>(stream->Memory()), size_t(stream->Size()));
    const size_t start = all.find("LICZ");
    if (start != std::string::npos)
      FuzzAdd(ASeeds, count == 1 ? "one.licz" : "three.licz", B(all.data() + start, all.size() - start));
  }
}

void RunVYRImageList(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TFuzzVYRImageList> list(New<TFuzzVYRImageList>(nullptr));
  list->ReadData(stream.Get());
  TFreeGuard<TBitmap> target(New<TBitmap>(32, 32));
  for (int32_t i = 0; i < list->Count() && i < 16; ++i)
    list->Draw(target->Canvas(), 0, 0, i, true);
}

// WebP through libwebp.dll: the size probe and the decoder, from memory after other bytes (the
// format decodes there in place); a decoded picture of moderate size is encoded again and must
// read back at its size.
void SeedsWebP(TFuzzSeeds& ASeeds)
{
  FuzzAddFiles(ASeeds, "tests/VYR/Graphics/Files", ".webp");
}

void RunWebP(const TFuzzBytes& AInput)
{
  const TVYRImageFormatClass webp = TVYRImageFormatWebP::ClassRef();
  if (!webp->CheckIsAvailable())
    FuzzFail("libwebp.dll cannot be loaded from the library's folder");
  TFreeGuard<TMemoryStream> stream(FuzzStream("RIFF" + AInput));
  stream->SetPosition(4);
  TSize size;
  const int64_t pixels = webp->GetSize(stream.Get(), size) ? int64_t(size.cx) * size.cy : 0;
  // A picture of one colour holds any size in a few bytes (see MaxDecodedPixels).
  if (pixels > MaxDecodedPixels && pixels <= MaxAcceptedPixels)
  {
    FuzzCountPartlyRead("a header claiming more than 4096 x 4096 pixels and less than 1 GiB, not decoded");
    return;
  }
  stream->SetPosition(4);
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  webp->Load(stream.Get(), image.Get());
  if (image->IsEmpty() || int64_t(image->Width()) * image->Height() > 256 * 256)
    return;
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  webp->Save(saved.Get(), image.Get());
  saved->SetPosition(0);
  TFreeGuard<TVYRImage> again(New<TVYRImage>());
  webp->Load(saved.Get(), again.Get());
  if (again->Width() != image->Width() || again->Height() != image->Height())
    FuzzFail("a decoded picture saved as WebP does not read back at its size");
}
} // namespace

const TFuzzTargetSet FuzzImageTargets = {
    {"Image", SeedsImage, RunImage},
    {"ImageGdiplus", SeedsImage, RunImageGdiplus},
    {"SkinImage", SeedsSkinImage, RunSkinImage},
    {"ImageList", SeedsImageList, RunImageList},
    {"VYRImageList", SeedsVYRImageList, RunVYRImageList},
    {"WebP", SeedsWebP, RunWebP},
};
