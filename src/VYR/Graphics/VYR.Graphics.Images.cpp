#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.Entry.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.Clipboard.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Clipbrd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

VYR_IMPLEMENT_CLASS(EVYRImageUnsupportedFormat, EVYRImageFormatError)
VYR_IMPLEMENT_CLASS(TVYRImage, TPersistent)

VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatPNG)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatBMP)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatGIF)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatJPEG)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatJPEG2)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatJPG)
VYR_IMPLEMENT_IMAGE_FORMAT(TVYRImageFormatWebP)

namespace
{
using namespace VYR_Gdiplus;
namespace Gp = Gdiplus::DllExports;

// The raw formats GDI+ reports for decoded pictures.
constexpr GUID RawFormatMemoryBMP = {0xb96b3caa, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr GUID RawFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr GUID RawFormatPNG = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr GUID RawFormatGIF = {0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// The encoder parameter "quality".
constexpr GUID EncoderQualityID = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

// ---------------------------------------------------------------------------------------------
// Class state of the formats and the repository.

int32_t FJPEGQuality = 90;
UINT FPNGClipboardFormat = 0;

// libwebp's entry points; the format counts as initialised only with all four.
using TWebPGetInfo = int(__cdecl*)(const uint8_t* AData, size_t ASize, int* AWidth, int* AHeight);
using TWebPDecodeBGRA = uint8_t*(__cdecl*)(const uint8_t* AData, size_t ASize, int* AWidth, int* AHeight);
using TWebPEncodeBGRA = size_t(__cdecl*)(const uint8_t* ABGRA, int AWidth, int AHeight, int AStride, float AQuality,
    uint8_t** AOutput);
using TWebPFree = void(__cdecl*)(void* APointer);
bool FWebPInitialized = false;
TWebPGetInfo FWebPGetInfo = nullptr;
TWebPDecodeBGRA FWebPDecodeBGRA = nullptr;
TWebPEncodeBGRA FWebPEncodeBGRA = nullptr;
TWebPFree FWebPFree = nullptr;

std::vector<TVYRImageFormatClass>* FFormats = nullptr;
int32_t FMaxPreamble = 0;

// ---------------------------------------------------------------------------------------------
// Reading headers: every short read is a failure.

bool ReadBytes(TStream* AStream, void* ABuffer, int32_t ACount)
{
  try
  {
    return AStream->Read(ABuffer, ACount) == ACount;
  }
  catch (const Exception&)
  {
    return false;
  }
}

uint16_t BigEndian16(const uint8_t* A)
{
  return uint16_t((A[0] << 8) | A[1]);
}

uint32_t BigEndian32(const uint8_t* A)
{
  return (uint32_t(A[0]) << 24) | (uint32_t(A[1]) << 16) | (uint32_t(A[2]) << 8) | A[3];
}

bool PositiveSize(int64_t AWidth, int64_t AHeight, TSize& ASize)
{
  if (AWidth <= 0 || AHeight <= 0 || AWidth > INT32_MAX || AHeight > INT32_MAX)
    return false;
  ASize = TSize(int32_t(AWidth), int32_t(AHeight));
  return true;
}

bool IsStartOfFrame(uint8_t AMarker)
{
  return (AMarker >= 0xC0 && AMarker <= 0xC3) || (AMarker >= 0xC5 && AMarker <= 0xC7) ||
         (AMarker >= 0xC9 && AMarker <= 0xCB) || (AMarker >= 0xCD && AMarker <= 0xCF);
}

bool IsJPEGSignature(const uint8_t* ABytes, int32_t ALength)
{
  return ALength >= 3 && ABytes[0] == 0xFF && ABytes[1] == 0xD8 && ABytes[2] == 0xFF;
}

// The rest of the stream (position to end) as a memory stream of its own.
TMemoryStream* CopyRest(TStream* AStream)
{
  TMemoryStream* copy = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> guard(copy);
  int64_t rest = AStream->Size() - AStream->Position();
  if (rest > 0)
    copy->CopyFrom(AStream, rest);
  copy->SetPosition(0);
  return guard.Release();
}

// A COM stream over a memory copy that it owns: GDI+ may read from it for as long as the image
// lives.
class TOwningGdiplusStream : public TVYRGdiplusStream
{
  VYR_CLASS(TOwningGdiplusStream, TVYRGdiplusStream)
public:
  explicit TOwningGdiplusStream(TStream* AStream) : TVYRGdiplusStream(AStream) {}
  ~TOwningGdiplusStream() override { Stream()->Free(); }
};
VYR_IMPLEMENT_CLASS(TOwningGdiplusStream, TVYRGdiplusStream)

// Disposes a GDI+ image on leave unless released.
class TGpImageGuard
{
public:
  explicit TGpImageGuard(GpImage* AImage) : FImage(AImage) {}
  ~TGpImageGuard()
  {
    if (FImage)
      GdipDisposeImage(FImage);
  }
  TGpImageGuard(const TGpImageGuard&) = delete;
  TGpImageGuard& operator=(const TGpImageGuard&) = delete;
  GpImage* Release()
  {
    GpImage* result = FImage;
    FImage = nullptr;
    return result;
  }

private:
  GpImage* FImage;
};

// A graphics context on the image, deleted on leave.
class TGpGraphicsScope
{
public:
  explicit TGpGraphicsScope(GpImage* AImage) { GdipCheck(GdipGetImageGraphicsContext(AImage, &FGraphics)); }
  explicit TGpGraphicsScope(HDC DC) { GdipCheck(GdipCreateFromHDC(DC, &FGraphics)); }
  ~TGpGraphicsScope()
  {
    if (FGraphics)
      GdipDeleteGraphics(FGraphics);
  }
  TGpGraphicsScope(const TGpGraphicsScope&) = delete;
  TGpGraphicsScope& operator=(const TGpGraphicsScope&) = delete;
  GpGraphics* Get() const { return FGraphics; }

private:
  GpGraphics* FGraphics = nullptr;
};

// The rows of a locked bitmap into a pixel array (top row first).
void CopyRows(const Gdiplus::BitmapData& AData, TVYRPixel32* ATarget)
{
  for (UINT y = 0; y < AData.Height; ++y)
    std::memcpy(ATarget + size_t(y) * AData.Width, static_cast<const uint8_t*>(AData.Scan0) + intptr_t(y) * AData.Stride,
        size_t(AData.Width) * 4);
}

bool Is32BitFormat(GpPixelFormat AFormat)
{
  return AFormat == PixelFormat32bppRGB || AFormat == PixelFormat32bppPARGB || AFormat == PixelFormat32bppARGB;
}

// The largest run-length bitmap read: 4096 x 4096.
constexpr int64_t MaxRunLengthPixels = int64_t(4096) * 4096;
// The largest run-length bitmap read whatever its data holds: 2048 x 2048. Past it the data must
// be able to hold every pixel as runs of 255 in two bytes.
constexpr int64_t MaxSparseRunLengthPixels = int64_t(2048) * 2048;

// While a picture loads its pixels are held twice, as the decoder made them and as the library's
// 32-bit copy, and both together stay within 2 GB, the bound of every section the library makes.
// One limit for every format, whether a header only claims the size (a JPEG of a few hundred
// bytes can claim 32,000 x 32,000 pixels) or the picture truly has it (a WebP of one colour
// holds 16,384 x 16,384 pixels in a few bytes): checked before the decoder allocates.
constexpr int64_t MaxDecodedPictureBytes = INT32_MAX / 2;

void CheckDecodedSize(int64_t AWidth, int64_t AHeight)
{
  if (AWidth * AHeight * int64_t(sizeof(TVYRPixel32)) > MaxDecodedPictureBytes)
    throw EVYRImageFormatError(L"The image is too large");
}

// A run-length bitmap of a few bytes may claim any size, as a line end, a jump or an early end
// mark leaves the pixels it passes blank. Its claim is checked from the headers (AHead: the file
// and info headers; AAvailable: the bytes of the file) before the reader makes a pixel: at most
// 4096 x 4096 pixels, and past 2048 x 2048 no more than its data could hold as runs. A picture
// whose data fills it keeps the whole limit; 94 bytes claiming 8,323,076 x 2 pixels would
// otherwise cost two 64 MB copies of blank pixels. What the reader refuses anyway (no positive
// size, pixel data outside the file) is left to its own error.
void CheckRunLengthClaim(const uint8_t (&AHead)[38], int64_t AAvailable)
{
  uint32_t offset = 0, imageSize = 0;
  int32_t width = 0, height = 0;
  std::memcpy(&offset, AHead + 10, 4);
  std::memcpy(&width, AHead + 18, 4);
  std::memcpy(&height, AHead + 22, 4);
  std::memcpy(&imageSize, AHead + 34, 4);
  if (width <= 0 || height <= 0)
    return;
  const int64_t pixels = int64_t(width) * height;
  if (pixels > MaxRunLengthPixels)
    throw EVYRImageFormatError(L"The image is too large");
  const int64_t rest = AAvailable - offset;
  if (pixels <= MaxSparseRunLengthPixels || rest < 0)
    return;
  const int64_t data = imageSize ? std::min<int64_t>(imageSize, rest) : rest;
  if (pixels > data / 2 * 255)
    throw EVYRImageFormatError(L"The image is too large");
}

// Whether every bitmap image of an icon or cursor file holds the pixels its header claims. The
// system's decoder allocates what the header says, so a header of a few bytes could claim
// millions of rows; PNG images and other files are left to the decoder. A directory of no
// images has nothing to show and fails too: a decoder that reads its first image anyway writes
// past its buffer.
bool IconBitmapsFit(const uint8_t* AData, int64_t ASize)
{
  auto le16 = [AData](int64_t AAt) { return uint32_t(AData[AAt]) | uint32_t(AData[AAt + 1]) << 8; };
  auto le32 = [&](int64_t AAt) { return le16(AAt) | le16(AAt + 2) << 16; };
  if (ASize < 6 || le16(0) != 0 || (le16(2) != 1 && le16(2) != 2))
    return true;
  const int64_t count = le16(4);
  if (count == 0)
    return false;
  for (int64_t i = 0; i < count && 6 + i * 16 + 16 <= ASize; ++i)
  {
    const int64_t entry = 6 + i * 16;
    const int64_t length = le32(entry + 8), offset = le32(entry + 12);
    if (offset + 40 > ASize || le32(offset) < 40)
      continue;
    const int64_t width = int32_t(le32(offset + 4)), height = int32_t(le32(offset + 8)) / 2;
    const int64_t bits = le16(offset + 14);
    if (width <= 0 || height <= 0 || bits == 0)
      return false;
    // The colour rows, each padded to 32 bits (the mask rows after them are not asked for: 32-bit
    // images may go without).
    const int64_t colour = (width * bits + 31) / 32 * 4 * height;
    if (colour > std::min(length, ASize - offset))
      return false;
  }
  return true;
}

// A GIF may leave its images without any colour table, the decoder then taking a default one;
// some decoders read a table that is not there instead. When an image reachable in the file has
// neither a global nor a local table, a default global one goes into the copy: black, white,
// then a grey ramp. Returns whether it did.
bool AddMissingGifColourTable(TMemoryStream* ACopy)
{
  const auto* data = static_cast<const uint8_t*>(ACopy->Memory());
  const int64_t size = ACopy->Size();
  if (size < 13 || std::memcmp(data, "GIF", 3) != 0 || (data[10] & 0x80))
    return false;
  bool missing = false;
  int64_t at = 13;
  auto skipSubBlocks = [&] {
    while (at < size && data[at] != 0)
      at += 1 + data[at];
    ++at; // the terminator
  };
  while (at < size && !missing)
  {
    const uint8_t kind = data[at];
    if (kind == 0x21 && at + 2 <= size)
    {
      at += 2;
      skipSubBlocks();
    }
    else if (kind == 0x2C && at + 10 <= size)
    {
      const uint8_t packed = data[at + 9];
      at += 10;
      if (packed & 0x80)
        at += 3 * (int64_t(2) << (packed & 7));
      else
        missing = true;
      ++at; // the LZW code size
      skipSubBlocks();
    }
    else
      break; // the trailer, or damage the decoder reports itself
  }
  if (!missing)
    return false;
  std::vector<uint8_t> fixed(data, data + 13);
  fixed[10] = static_cast<uint8_t>(fixed[10] | 0x80 | 7); // 256 entries
  fixed.push_back(0), fixed.push_back(0), fixed.push_back(0);
  fixed.push_back(255), fixed.push_back(255), fixed.push_back(255);
  for (int32_t i = 2; i < 256; ++i)
    fixed.insert(fixed.end(), 3, static_cast<uint8_t>(i));
  fixed.insert(fixed.end(), data + 13, data + size);
  ACopy->Clear();
  ACopy->WriteBuffer(fixed.data(), static_cast<int32_t>(fixed.size()));
  ACopy->SetPosition(0);
  return true;
}

int32_t RoundToInt(double AValue)
{
  return static_cast<int32_t>(std::nearbyint(AValue));
}
} // namespace

EVYRImageUnsupportedFormat::EVYRImageUnsupportedFormat()
    : EVYRImageFormatError(L"The image that you specified has unsupported file format")
{
}

// ---------------------------------------------------------------------------------------------
// TVYRImageFormat

void TVYRImageFormat::Load(TStream* AStream, TVYRImage* AImage) const
{
  TMemoryStream* copy = CopyRest(AStream);
  if (!IconBitmapsFit(static_cast<const uint8_t*>(copy->Memory()), copy->Size()))
  {
    copy->Free();
    throw EVYRImageFormatError(L"The icon is damaged");
  }
  {
    TFailureGuard freeCopy([copy] { copy->Free(); });
    AddMissingGifColourTable(copy);
    // The decoder allocates the whole picture at once (see CheckDecodedSize). It goes by its
    // own reading of the signature, so when this format finds no size, every other format's
    // header is asked too.
    TSize size;
    copy->SetPosition(0);
    bool known = GetSize(copy, size);
    for (int32_t i = 0; !known && i < TVYRImageFormatRepository::Count(); ++i)
      if (TVYRImageFormatRepository::Formats(i) != this)
      {
        copy->SetPosition(0);
        known = TVYRImageFormatRepository::Formats(i)->GetSize(copy, size);
      }
    copy->SetPosition(0);
    if (known)
      CheckDecodedSize(size.cx, size.cy);
  }
  TComPtr<IStream> source(New<TOwningGdiplusStream>(copy));
  GpImage* image = nullptr;
  if (GdipLoadImageFromStreamICM(source.Get(), &image) != Gdiplus::Ok)
  {
    image = nullptr;
    LARGE_INTEGER start{};
    source->Seek(start, STREAM_SEEK_SET, nullptr);
    GpBitmap* bitmap = nullptr;
    GdipCheck(GdipCreateBitmapFromStream(source.Get(), &bitmap));
    image = bitmap;
  }
  AImage->LoadFromHandle(image, this);
}

void TVYRImageFormat::Save(TStream* AStream, TVYRImage* AImage) const
{
  GpSaveToStream(AImage->Handle(), AStream, MimeType(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// PNG

bool TVYRImageFormatPNG::CheckPreamble(const uint8_t* ABytes, int32_t ALength) const
{
  return ALength >= 4 && ABytes[1] == 'P' && ABytes[2] == 'N' && ABytes[3] == 'G';
}

UINT TVYRImageFormatPNG::ClipboardFormat() const
{
  if (FPNGClipboardFormat == 0)
    FPNGClipboardFormat = RegisterClipboardFormatW(L"PNG");
  return FPNGClipboardFormat;
}

bool TVYRImageFormatPNG::GetSize(TStream* AStream, TSize& ASize) const
{
  static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t header[24];
  if (!ReadBytes(AStream, header, sizeof(header)) || std::memcmp(header, Signature, 8) != 0 ||
      std::memcmp(header + 12, "IHDR", 4) != 0)
    return false;
  return PositiveSize(BigEndian32(header + 16), BigEndian32(header + 20), ASize);
}

// ---------------------------------------------------------------------------------------------
// BMP

bool TVYRImageFormatBMP::CheckPreamble(const uint8_t* ABytes, int32_t ALength) const
{
  return ALength >= 2 && ABytes[0] == 'B' && ABytes[1] == 'M';
}

void TVYRImageFormatBMP::Load(TStream* AStream, TVYRImage* AImage) const
{
  // Bitmaps are read by the library's reader, never by GDI+: GDI+ under Wine keeps a reference
  // to the stream of a bitmap it cannot decode, which pins the picture's copy for good. The
  // printer-only JPEG and PNG payloads are refused by that reader; GDI+ does not draw them
  // either.
  const int64_t start = AStream->Position();
  uint8_t head[38] = {};
  const int32_t read = AStream->Read(head, sizeof(head));
  AStream->SetPosition(start);
  if (read < 2 || head[0] != 'B' || head[1] != 'M')
  {
    TVYRImageFormat::Load(AStream, AImage);
    return;
  }
  uint32_t headerSize = 0, compression = 0;
  std::memcpy(&headerSize, head + 14, 4);
  std::memcpy(&compression, head + 30, 4);
  if (read == int32_t(sizeof(head)) && headerSize >= 40 && (compression == BI_RLE8 || compression == BI_RLE4))
    CheckRunLengthClaim(head, AStream->Size() - start);
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->LoadFromStream(AStream);
  // Every bitmap stays within the limit of every format.
  CheckDecodedSize(bitmap->Width(), bitmap->Height());
  TVYRPixel32DynArray pixels = vyGetBitmapBits(bitmap.Get());
  // Flattened to premultiplied pixels as GDI+'s pictures are; only a 32-bit bitmap with alpha
  // somewhere keeps it, any other is opaque.
  if (bitmap->PixelFormat() == pf32bit && bitmap->AlphaFormat() == afDefined)
    TVYRColors::Premultiply(pixels.data(), static_cast<int32_t>(pixels.size()));
  else
    TVYRColors::MakeOpaque(pixels.data(), static_cast<int32_t>(pixels.size()));
  AImage->LoadFromBits(pixels.data(), bitmap->Width(), bitmap->Height(), afPremultiplied);
}

bool TVYRImageFormatBMP::GetSize(TStream* AStream, TSize& ASize) const
{
  uint8_t fileHeader[14];
  uint32_t headerSize = 0;
  if (!ReadBytes(AStream, fileHeader, sizeof(fileHeader)) || fileHeader[0] != 'B' || fileHeader[1] != 'M' ||
      !ReadBytes(AStream, &headerSize, 4))
    return false;
  if (headerSize == 12)
  {
    uint16_t size[2];
    return ReadBytes(AStream, size, sizeof(size)) && PositiveSize(size[0], size[1], ASize);
  }
  uint8_t info[40];
  if (!ReadBytes(AStream, info, sizeof(info)))
    return false;
  int32_t width, height;
  std::memcpy(&width, info, 4);
  std::memcpy(&height, info + 4, 4);
  // A top-down bitmap stores its height negated.
  return PositiveSize(width, std::abs(int64_t(height)), ASize);
}

// ---------------------------------------------------------------------------------------------
// GIF

bool TVYRImageFormatGIF::CheckPreamble(const uint8_t* ABytes, int32_t ALength) const
{
  return ALength >= 3 && ABytes[0] == 'G' && ABytes[1] == 'I' && ABytes[2] == 'F';
}

bool TVYRImageFormatGIF::GetSize(TStream* AStream, TSize& ASize) const
{
  // Relative to the position, like every other probe: the picture may sit inside a larger file.
  uint8_t header[10];
  if (!ReadBytes(AStream, header, sizeof(header)) || std::memcmp(header, "GIF", 3) != 0)
    return false;
  return PositiveSize(header[6] | (header[7] << 8), header[8] | (header[9] << 8), ASize);
}

// ---------------------------------------------------------------------------------------------
// JPEG

bool TVYRImageFormatJPEG::CheckPreamble(const uint8_t* ABytes, int32_t ALength) const
{
  return IsJPEGSignature(ABytes, ALength);
}

void TVYRImageFormatJPEG::Save(TStream* AStream, TVYRImage* AImage) const
{
  ULONG quality = static_cast<ULONG>(std::clamp(FJPEGQuality, 0, 100));
  GpEncoderParameters parameters;
  parameters.Count = 1;
  parameters.Parameter[0].Guid = EncoderQualityID;
  parameters.Parameter[0].NumberOfValues = 1;
  parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
  parameters.Parameter[0].Value = &quality;
  GpSaveToStream(AImage->Handle(), AStream, MimeType(), &parameters);
}

bool TVYRImageFormatJPEG::GetSize(TStream* AStream, TSize& ASize) const
{
  uint8_t start[2];
  if (!ReadBytes(AStream, start, 2) || start[0] != 0xFF || start[1] != 0xD8)
    return false;
  for (;;)
  {
    // The next marker as decoders find it: they pass over damaged bytes before it (with a
    // warning) and over fill bytes of 0xFF, so a size read any stricter than that could miss the
    // frame the decoder then allocates.
    uint8_t marker = 0;
    do
    {
      uint8_t byte = 0;
      do
        if (!ReadBytes(AStream, &byte, 1))
          return false;
      while (byte != 0xFF);
      do
        if (!ReadBytes(AStream, &marker, 1))
          return false;
      while (marker == 0xFF);
    } while (marker == 0); // a stuffed zero is data, not a marker
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
      continue; // markers without a segment
    // The end of the picture or its scan before any frame header: no size to find.
    if (marker == 0xD9 || marker == 0xDA)
      return false;
    uint8_t length[2];
    if (!ReadBytes(AStream, length, 2))
      return false;
    int32_t segment = BigEndian16(length);
    // The length counts its own two bytes; anything shorter would walk backwards or stand still.
    if (segment < 2)
      return false;
    if (IsStartOfFrame(marker))
    {
      uint8_t frame[5];
      if (!ReadBytes(AStream, frame, sizeof(frame)))
        return false;
      return PositiveSize(BigEndian16(frame + 3), BigEndian16(frame + 1), ASize);
    }
    try
    {
      int64_t target = AStream->Position() + segment - 2;
      if (target > AStream->Size() || AStream->Seek(target, soBeginning) != target)
        return false;
    }
    catch (const Exception&)
    {
      return false;
    }
  }
}

int32_t TVYRImageFormatJPEG::Quality()
{
  return FJPEGQuality;
}

void TVYRImageFormatJPEG::SetQuality(int32_t AValue)
{
  FJPEGQuality = AValue;
}

// ---------------------------------------------------------------------------------------------
// WebP

bool TVYRImageFormatWebP::CheckIsAvailable() const
{
  if (FWebPInitialized)
    return true;
  // By full path, from the folder of this library: a libwebp.dll in the current folder (that of
  // a picture being opened, say) or on the PATH is never taken.
  HMODULE library =
      vyLoadLibrary(vyIncludeTrailingPathDelimiter(vyExtractFilePath(vyModuleFileName(HInstance))) + L"libwebp.dll");
  if (!library)
    return false;
  bool found = true;
  FWebPGetInfo = reinterpret_cast<TWebPGetInfo>(vyGetProcAddress(library, "WebPGetInfo", found));
  FWebPDecodeBGRA = reinterpret_cast<TWebPDecodeBGRA>(vyGetProcAddress(library, "WebPDecodeBGRA", found));
  FWebPEncodeBGRA = reinterpret_cast<TWebPEncodeBGRA>(vyGetProcAddress(library, "WebPEncodeBGRA", found));
  FWebPFree = reinterpret_cast<TWebPFree>(vyGetProcAddress(library, "WebPFree", found));
  FWebPInitialized = found;
  if (!found)
    vyFreeLibrary(library);
  return found;
}

bool TVYRImageFormatWebP::CheckPreamble(const uint8_t* ABytes, int32_t ALength) const
{
  int32_t length = std::min(ALength, 16);
  for (int32_t i = 0; i + 4 <= length; ++i)
    if (std::memcmp(ABytes + i, "WEBP", 4) == 0)
      return true;
  return false;
}

void TVYRImageFormatWebP::Load(TStream* AStream, TVYRImage* AImage) const
{
  if (!CheckIsAvailable())
    return;
  TMemoryStream* copy = nullptr;
  auto* memory = dynamic_cast<TCustomMemoryStream*>(AStream);
  if (!memory)
    memory = copy = CopyRest(AStream);
  TFreeGuard<TMemoryStream> guard(copy);
  int64_t position = memory->Position();
  int64_t size = memory->Size() - position;
  if (size <= 0)
    return;
  int width = 0, height = 0;
  const uint8_t* data = static_cast<const uint8_t*>(memory->Memory()) + position;
  // A header libwebp does not accept is left to the decoder, which refuses it as well.
  if (FWebPGetInfo(data, size_t(size), &width, &height))
    CheckDecodedSize(width, height);
  uint8_t* pixels = FWebPDecodeBGRA(data, size_t(size), &width, &height);
  if (!pixels)
    return;
  TLeaveGuard release([pixels] { FWebPFree(pixels); });
  AImage->LoadFromBits(reinterpret_cast<const TVYRPixel32*>(pixels), width, height, afDefined);
}

void TVYRImageFormatWebP::Save(TStream* AStream, TVYRImage* AImage) const
{
  if (!CheckIsAvailable())
    throw EVYRImageFormatError(L"WebP failed to encode the image");
  Gdiplus::BitmapData data{};
  if (!AImage->BeginLock(data, PixelFormat32bppARGB, Gdiplus::ImageLockModeRead))
    GdipCheck(Gdiplus::Win32Error);
  TVYRPixel32DynArray pixels(size_t(data.Width) * data.Height);
  CopyRows(data, pixels.data());
  AImage->EndLock(data);
  uint8_t* output = nullptr;
  size_t size = FWebPEncodeBGRA(reinterpret_cast<const uint8_t*>(pixels.data()), int(data.Width), int(data.Height),
      int(data.Width) * 4, 100, &output);
  if (size == 0)
    throw EVYRImageFormatError(L"WebP failed to encode the image");
  TLeaveGuard release([output] { FWebPFree(output); });
  AStream->WriteBuffer(output, int64_t(size));
}

bool TVYRImageFormatWebP::GetSize(TStream* AStream, TSize& ASize) const
{
  if (!CheckIsAvailable())
    return false;
  try
  {
    TFreeGuard<TMemoryStream> copy(CopyRest(AStream));
    int width = 0, height = 0;
    if (!FWebPGetInfo(static_cast<const uint8_t*>(copy->Memory()), size_t(copy->Size()), &width, &height))
      return false;
    return PositiveSize(width, height, ASize);
  }
  catch (const Exception&)
  {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRImageFormatRepository

void TVYRImageFormatRepository::Register(TVYRImageFormatClass AFormat)
{
  if (!AFormat || !AFormat->CheckIsAvailable())
    return;
  if (!FFormats)
    FFormats = new std::vector<TVYRImageFormatClass>();
  FFormats->push_back(AFormat);
  FMaxPreamble = std::max(FMaxPreamble, AFormat->GetMaxPreamble());
}

void TVYRImageFormatRepository::Unregister(TVYRImageFormatClass AFormat)
{
  if (!FFormats)
    return;
  // One registration goes, the first.
  auto it = std::find(FFormats->begin(), FFormats->end(), AFormat);
  if (it == FFormats->end())
    return;
  FFormats->erase(it);
  // The largest preamble of those left: a removed long one must not hide short pictures.
  FMaxPreamble = 0;
  for (TVYRImageFormatClass format : *FFormats)
    FMaxPreamble = std::max(FMaxPreamble, format->GetMaxPreamble());
  if (FFormats->empty())
  {
    delete FFormats;
    FFormats = nullptr;
  }
}

int32_t TVYRImageFormatRepository::Count()
{
  return FFormats ? static_cast<int32_t>(FFormats->size()) : 0;
}

TVYRImageFormatClass TVYRImageFormatRepository::Formats(int32_t AIndex)
{
  return AIndex >= 0 && AIndex < Count() ? (*FFormats)[AIndex] : nullptr;
}

int32_t TVYRImageFormatRepository::MaxPreamble()
{
  return FMaxPreamble;
}

TVYRImageFormatClass TVYRImageFormatRepository::GetFormat(const uint8_t* ABytes, int32_t ALength)
{
  if (!ABytes)
    return nullptr;
  for (int32_t i = 0; i < Count(); ++i)
  {
    TVYRImageFormatClass format = (*FFormats)[i];
    if (format->GetMaxPreamble() <= ALength && format->CheckPreamble(ABytes, ALength))
      return format;
  }
  return nullptr;
}

TVYRImageFormatClass TVYRImageFormatRepository::GetFormat(IVYRDataContainer* AContainer)
{
  if (!AContainer)
    return nullptr;
  return GetFormat(static_cast<const uint8_t*>(AContainer->GetDataPtr()), AContainer->GetDataSize());
}

TVYRImageFormatClass TVYRImageFormatRepository::GetFormat(TStream* AStream)
{
  if (!AStream || FMaxPreamble <= 0)
    return nullptr;
  std::vector<uint8_t> bytes(FMaxPreamble);
  int64_t position = AStream->Position();
  int32_t count = AStream->Read(bytes.data(), FMaxPreamble);
  AStream->SetPosition(position);
  if (count < FMaxPreamble)
    return nullptr;
  return GetFormat(bytes.data(), count);
}

TVYRImageFormatClass TVYRImageFormatRepository::GetFormat(const String& AMimeType)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (vySameText((*FFormats)[i]->MimeType(), AMimeType))
      return (*FFormats)[i];
  return nullptr;
}

TVYRImageFormatClass TVYRImageFormatRepository::GetFormatByExt(const String& AExt)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (vySameText((*FFormats)[i]->Ext(), AExt))
      return (*FFormats)[i];
  return nullptr;
}

String TVYRImageFormatRepository::GetMimeType(TVYRImageFormatClass AFormat)
{
  return AFormat ? AFormat->MimeType() : String();
}

String TVYRImageFormatRepository::GetMimeType(IVYRDataContainer* AContainer)
{
  return GetMimeType(GetFormat(AContainer));
}

String TVYRImageFormatRepository::GetMimeType(TStream* AStream)
{
  return GetMimeType(GetFormat(AStream));
}

String TVYRImageFormatRepository::GetMimeType(const String& AExt)
{
  return GetMimeType(GetFormatByExt(AExt));
}

bool TVYRImageFormatRepository::GetImageInfo(TStream* AStream, TVYRImageFormatClass& AFormat, TSize& ASize)
{
  AFormat = GetFormat(AStream);
  return AFormat && AFormat->GetSize(AStream, ASize);
}

bool TVYRImageFormatRepository::GetImageInfo(IVYRDataContainer* AContainer, TVYRImageFormatClass& AFormat, TSize& ASize)
{
  AFormat = nullptr;
  if (!AContainer)
    return false;
  TMemoryStream* stream = AContainer->LockData();
  TLeaveGuard unlock([AContainer] { AContainer->UnlockData(); });
  stream->SetPosition(0);
  return GetImageInfo(stream, AFormat, ASize);
}

String TVYRImageFormatRepository::GetExtList()
{
  String result;
  for (int32_t i = 0; i < Count(); ++i)
    result += L"*" + (*FFormats)[i]->Ext() + L";";
  return result;
}

String TVYRImageFormatRepository::BuildDialogFilter(const String& ADescription, const String& AMasks)
{
  return Format(L"%0:s (%1:s)|%1:s", {ADescription, AMasks});
}

String TVYRImageFormatRepository::GetDialogFilter()
{
  return BuildDialogFilter(L"All Supported", GetExtList());
}

bool TVYRImageFormatRepository::GetDialogFilter(const String& AMimeType, String& AFilter, String& AExt)
{
  TVYRImageFormatClass format = GetFormat(AMimeType);
  if (!format)
    return false;
  AExt = format->Ext();
  AFilter = BuildDialogFilter(format->Description(), L"*" + AExt);
  return true;
}

bool TVYRImageFormatRepository::GetDialogFilter(IVYRDataContainer* AContainer, String& AFilter, String& AExt)
{
  return GetDialogFilter(GetMimeType(AContainer), AFilter, AExt);
}

// ---------------------------------------------------------------------------------------------
// TVYRImage: construction and state

TVYRImage::TVYRImage(HBITMAP ABitmap)
{
  LoadFromBitmap(ABitmap, nullptr);
}

TVYRImage::TVYRImage(TBitmap* ABitmap, TAlphaFormat AAlphaFormat)
{
  LoadFromBitmap(ABitmap, AAlphaFormat);
}

TVYRImage::TVYRImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  LoadFromResource(AInstance, AResName, AResType);
}

TVYRImage::TVYRImage(TStream* AStream)
{
  AStream->SetPosition(0);
  LoadFromStream(AStream);
}

TVYRImage::TVYRImage(const String& AFileName)
{
  LoadFromFile(AFileName);
}

TVYRImage::TVYRImage(int32_t AWidth, int32_t AHeight)
{
  FHandle = GpCreateBitmap(AWidth, AHeight, nullptr, PixelFormat32bppPARGB);
}

TVYRImage::TVYRImage(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  LoadFromBits(APixels, AWidth, AHeight, afPremultiplied);
}

TVYRImage::~TVYRImage()
{
  if (FHandle)
    GdipDisposeImage(FHandle);
}

void TVYRImage::ReplaceHandle(GpImage* AValue, TVYRPixel32DynArray&& ABuffer)
{
  GpImage* old = FHandle;
  FHandle = AValue;
  if (old && old != AValue)
    GdipDisposeImage(old);
  // The old buffer goes only after the image drawn over it.
  FBuffer = std::move(ABuffer);
  Changed();
}

void TVYRImage::SetHandle(GpImage* AValue)
{
  if (AValue == FHandle)
    return;
  ReplaceHandle(AValue, TVYRPixel32DynArray());
}

int32_t TVYRImage::Width() const
{
  UINT value = 0;
  if (!FHandle || GdipGetImageWidth(FHandle, &value) != Gdiplus::Ok)
    return 0;
  return static_cast<int32_t>(value);
}

int32_t TVYRImage::Height() const
{
  UINT value = 0;
  if (!FHandle || GdipGetImageHeight(FHandle, &value) != Gdiplus::Ok)
    return 0;
  return static_cast<int32_t>(value);
}

TRect TVYRImage::ClientRect() const
{
  UINT width = 0, height = 0;
  if (!FHandle || GdipGetImageWidth(FHandle, &width) != Gdiplus::Ok ||
      GdipGetImageHeight(FHandle, &height) != Gdiplus::Ok)
    return TRect();
  return TRect(0, 0, int32_t(width), int32_t(height));
}

GpPixelFormat TVYRImage::GetPixelFormat() const
{
  GpPixelFormat format = 0;
  if (!FHandle || GdipGetImagePixelFormat(FHandle, &format) != Gdiplus::Ok)
    return 0;
  return format;
}

bool TVYRImage::BeginLock(Gdiplus::BitmapData& AData, GpPixelFormat APixelFormat, UINT AFlags) const
{
  if (!FHandle)
    return false;
  if (APixelFormat == 0)
    APixelFormat = GetPixelFormat();
  Gdiplus::Rect rect(0, 0, Width(), Height());
  return GdipBitmapLockBits(static_cast<GpBitmap*>(FHandle), &rect, AFlags, APixelFormat, &AData) == Gdiplus::Ok;
}

bool TVYRImage::EndLock(Gdiplus::BitmapData& AData) const
{
  return FHandle && GdipBitmapUnlockBits(static_cast<GpBitmap*>(FHandle), &AData) == Gdiplus::Ok;
}

// ---------------------------------------------------------------------------------------------
// Loading

void TVYRImage::LoadFromStream(TStream* AStream)
{
  TVYRImageFormatClass format = TVYRImageFormatRepository::GetFormat(AStream);
  if (!format)
    format = TVYRImageFormatBMP::ClassRef();
  format->Load(AStream, this);
}

void TVYRImage::LoadFromStream(IVYRDataContainer* AContainer)
{
  if (!AContainer)
  {
    Clear();
    return;
  }
  TMemoryStream* stream = AContainer->LockData();
  TLeaveGuard unlock([AContainer] { AContainer->UnlockData(); });
  stream->SetPosition(0);
  LoadFromStream(stream);
}

void TVYRImage::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmOpenRead | fmShareDenyNone));
  LoadFromStream(stream.Get());
}

void TVYRImage::LoadFromResource(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResName, AResType));
  LoadFromStream(stream.Get());
}

void TVYRImage::LoadFromBits(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TAlphaFormat AAlphaFormat)
{
  if (AWidth <= 0 || AHeight <= 0 || !APixels)
    throw EInvalidArgument(::Format(L"The %dx%d is not valid resolution for an image", {AWidth, AHeight}));
  TVYRPixel32DynArray buffer(APixels, APixels + size_t(AWidth) * size_t(AHeight));
  if (AAlphaFormat == afIgnored)
    TVYRColors::MakeOpaque(buffer.data(), static_cast<int32_t>(buffer.size()));
  GpBitmap* bitmap = GpCreateBitmap(AWidth, AHeight, buffer.data(),
      AAlphaFormat == afPremultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB);
  if (!bitmap)
    GdipCheck(Gdiplus::OutOfMemory);
  ReplaceHandle(bitmap, std::move(buffer));
  LoadFromHandle(bitmap, nullptr);
}

void TVYRImage::LoadFromBitmap(TBitmap* ABitmap, TAlphaFormat AAlphaFormat)
{
  if (!ABitmap || ABitmap->Empty())
  {
    Clear();
    return;
  }
  if (ABitmap->PixelFormat() == pf32bit)
  {
    TVYRPixel32DynArray pixels = vyGetBitmapBits(ABitmap);
    LoadFromBits(pixels.data(), ABitmap->Width(), ABitmap->Height(), AAlphaFormat);
  }
  else
    LoadFromBitmap(ABitmap->Handle(), nullptr);
}

void TVYRImage::LoadFromBitmap(HBITMAP ABitmap, HPALETTE APalette)
{
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromHBITMAP(ABitmap, APalette, &bitmap) != Gdiplus::Ok)
    return;
  LoadFromHandle(bitmap, nullptr);
}

void TVYRImage::LoadFromBitmap(TVYRDib* ADib, TAlphaFormat AAlphaFormat)
{
  if (!ADib || ADib->Empty())
  {
    Clear();
    return;
  }
  GdiFlush();
  LoadFromBits(ADib->Colors(), ADib->Width(), ADib->Height(), AAlphaFormat);
}

void TVYRImage::LoadFromGraphic(TGraphic* AGraphic)
{
  TFreeGuard<TVYRDib> dib(New<TVYRDib>());
  dib->Assign(AGraphic);
  LoadFromBitmap(dib.Get(), afPremultiplied);
}

void TVYRImage::LoadFromImage(TVYRImage* AImage)
{
  if (AImage == this)
    return;
  FPixelOffsetMode = AImage->FPixelOffsetMode;
  FInterpolation = AImage->FInterpolation;
  if (!AImage->FHandle)
  {
    Clear();
    return;
  }
  if (AImage->FBuffer.empty())
  {
    GpImage* clone = nullptr;
    if (GdipCloneImage(AImage->FHandle, &clone) != Gdiplus::Ok)
      clone = nullptr;
    SetHandle(clone);
    return;
  }
  TVYRPixel32DynArray buffer = AImage->FBuffer;
  GpBitmap* bitmap = GpCreateBitmap(AImage->Width(), AImage->Height(), buffer.data(), AImage->GetPixelFormat());
  if (!bitmap)
    GdipCheck(Gdiplus::OutOfMemory);
  ReplaceHandle(bitmap, std::move(buffer));
}

void TVYRImage::LoadFromHandle(GpImage* AHandle, TVYRImageFormatClass AFormat)
{
  SetHandle(AHandle);
  FFormat = AFormat ? AFormat : TVYRImageFormatBMP::ClassRef();
  GUID raw{};
  if (!FHandle || GdipGetImageRawFormat(FHandle, &raw) != Gdiplus::Ok)
    return;
  if (raw == RawFormatGIF)
    FFormat = TVYRImageFormatGIF::ClassRef();
  else if (raw == RawFormatJPEG)
    FFormat = TVYRImageFormatJPG::ClassRef();
  else if (raw == RawFormatPNG)
    FFormat = TVYRImageFormatPNG::ClassRef();
  if (raw == RawFormatMemoryBMP)
    return;
  if (FFormat != TVYRImageFormatPNG::ClassRef())
    ConvertToBitmap();
}

void TVYRImage::ConvertToBitmap()
{
  UINT width = 0, height = 0;
  GdipCheck(GdipGetImageWidth(FHandle, &width));
  GdipCheck(GdipGetImageHeight(FHandle, &height));
  GpBitmap* bitmap = GpCreateBitmap(int32_t(width), int32_t(height), nullptr, PixelFormat32bppPARGB);
  if (!bitmap)
    throw Exception(L"Internal Error");
  TGpImageGuard guard(bitmap);
  {
    TGpGraphicsScope graphics(bitmap);
    GdipCheck(GdipDrawImageRectRectI(graphics.Get(), FHandle, 0, 0, int32_t(width), int32_t(height), 0, 0,
        int32_t(width), int32_t(height), Gdiplus::UnitPixel, nullptr, nullptr, nullptr));
  }
  SetHandle(guard.Release());
}

// ---------------------------------------------------------------------------------------------
// Saving and conversion

void TVYRImage::SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat)
{
  if (IsEmpty())
    throw EInvalidOperation(L"Image is empty");
  AFormat->Save(AStream, this);
}

void TVYRImage::SaveToStream(TStream* AStream)
{
  SaveToStream(AStream, FFormat ? FFormat : TVYRImageFormatBMP::ClassRef());
}

void TVYRImage::SaveToFile(const String& AFileName)
{
  TVYRImageFormatClass format = TVYRImageFormatRepository::GetFormatByExt(vyExtractFileExt(AFileName));
  if (!format)
    throw EVYRImageUnsupportedFormat();
  SaveToFile(AFileName, format);
}

void TVYRImage::SaveToFile(const String& AFileName, TVYRImageFormatClass AFormat)
{
  if (IsEmpty())
    throw EInvalidOperation(L"Image is empty");
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get(), AFormat);
}

TVYRBitmap* TVYRImage::ToBitmap(TAlphaFormat AAlphaFormat)
{
  int32_t width = Width(), height = Height();
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(width, height, pf32bit, false));
  if (IsEmpty())
    return bitmap.Release();
  GpPixelFormat format = GetPixelFormat();
  // Other pixel formats are converted by GDI+ while locking.
  if (!Is32BitFormat(format))
    format = PixelFormat32bppPARGB;
  TVYRPixel32DynArray pixels(size_t(width) * height);
  Gdiplus::BitmapData data{};
  if (BeginLock(data, format, Gdiplus::ImageLockModeRead))
  {
    TLeaveGuard unlock([&] { EndLock(data); });
    CopyRows(data, pixels.data());
  }
  else
  {
    // GDI+ draws the picture into a bitmap of its own on a transparent background: its rows are
    // premultiplied.
    HBITMAP handle = nullptr;
    GdipCheck(GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(FHandle), &handle, 0));
    TLeaveGuard deleteHandle([&] { DeleteObject(handle); });
    BITMAPINFO info;
    vyInitBitmap32Info(info, width, height);
    HDC dc = CreateCompatibleDC(nullptr);
    TLeaveGuard deleteDC([&] { DeleteDC(dc); });
    if (GetDIBits(dc, handle, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
      RaiseLastOSError();
    format = PixelFormat32bppPARGB;
  }
  // The bitmap is marked with what the rows hold before they go in (marking converts nothing
  // then), and converted to the alpha format asked for afterwards.
  if (format != PixelFormat32bppRGB)
    bitmap->SetAlphaFormat(format == PixelFormat32bppPARGB ? afPremultiplied : afDefined);
  vySetBitmapBits(bitmap.Get(), pixels);
  if (format == PixelFormat32bppRGB)
    bitmap->MakeOpaque();
  else
    bitmap->SetAlphaFormat(AAlphaFormat);
  return bitmap.Release();
}

void TVYRImage::SaveToDib(TVYRDib* ADib)
{
  int32_t width = Width(), height = Height();
  ADib->Resize(width, height);
  if (ADib->Empty())
    return;
  GpPixelFormat format = GetPixelFormat();
  Gdiplus::BitmapData data{};
  if (Is32BitFormat(format) && BeginLock(data, format, Gdiplus::ImageLockModeRead))
  {
    {
      TLeaveGuard unlock([&] { EndLock(data); });
      GdiFlush();
      CopyRows(data, ADib->Colors());
    }
    if (format == PixelFormat32bppARGB)
      ADib->Premultiply();
    else if (format == PixelFormat32bppRGB)
      ADib->MakeOpaque();
    return;
  }
  ADib->Reset();
  {
    TGpGraphicsScope graphics(ADib->Handle());
    GdipCheck(GdipDrawImageRectRectI(graphics.Get(), FHandle, 0, 0, width, height, 0, 0, width, height,
        Gdiplus::UnitPixel, nullptr, nullptr, nullptr));
  }
  ADib->MakeOpaque();
}

bool TVYRImage::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned())
    return false;
  Gdiplus::BitmapData data{};
  if (!BeginLock(data, PixelFormat32bppARGB, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite))
    return false;
  for (UINT y = 0; y < data.Height; ++y)
  {
    auto* row = reinterpret_cast<TVYRPixel32*>(static_cast<uint8_t*>(data.Scan0) + intptr_t(y) * data.Stride);
    TVYRColors::ApplyColorSchema(row, int32_t(data.Width), ASchema);
  }
  bool result = EndLock(data);
  Changed();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void TVYRImage::CropAndResize(const TRect& AMargins, int32_t AWidth, int32_t AHeight)
{
  TRect client = ClientRect();
  if (AWidth == client.Width() && AHeight == client.Height() && AMargins == TRect())
    return;
  if (AWidth < 1 || AHeight < 1)
    throw EInvalidArgument(::Format(L"The %dx%d is not valid resolution for an image", {AWidth, AHeight}));
  GpBitmap* bitmap = GpCreateBitmap(AWidth, AHeight, nullptr, PixelFormat32bppPARGB);
  if (!bitmap)
    return;
  TGpImageGuard guard(bitmap);
  TRect source(client.Left + AMargins.Left, client.Top + AMargins.Top, client.Right - AMargins.Right,
      client.Bottom - AMargins.Bottom);
  {
    TGpGraphicsScope graphics(bitmap);
    GdipCheck(GdipSetPixelOffsetMode(graphics.Get(), Gdiplus::PixelOffsetModeHalf));
    GdipCheck(GdipSetInterpolationMode(graphics.Get(), Gdiplus::InterpolationModeHighQualityBicubic));
    GdipCheck(GdipDrawImageRectRectI(graphics.Get(), FHandle, 0, 0, AWidth, AHeight, source.Left, source.Top,
        source.Width(), source.Height(), Gdiplus::UnitPixel, nullptr, nullptr, nullptr));
  }
  SetHandle(guard.Release());
}

void TVYRImage::Crop(const TRect& AMargins)
{
  CropAndResize(AMargins, Width() - AMargins.Left - AMargins.Right, Height() - AMargins.Top - AMargins.Bottom);
}

void TVYRImage::Resize(int32_t AWidth, int32_t AHeight)
{
  CropAndResize(TRect(), AWidth, AHeight);
}

void TVYRImage::Scale(int32_t ANumerator, int32_t ADenominator)
{
  if (ANumerator != ADenominator)
    Resize(MulDiv(Width(), ANumerator, ADenominator), MulDiv(Height(), ANumerator, ADenominator));
}

void TVYRImage::Scale(double AFactor)
{
  if (std::abs(AFactor - 1) <= 0.0001)
    return;
  Resize(RoundToInt(AFactor * Width()), RoundToInt(AFactor * Height()));
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TVYRImage::Draw(GpGraphics* AGraphics, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha, bool ATile)
{
  if (!FHandle)
    return;
  if (FPixelOffsetMode == ipomDefault && FInterpolation == TVYRBoolean::Default)
  {
    GpDrawImage(AGraphics, FHandle, ATarget, ASource, ATile, AAlpha);
    return;
  }
  GpPixelOffsetMode offset = Gdiplus::PixelOffsetModeDefault;
  GpInterpolationMode interpolation = Gdiplus::InterpolationModeDefault;
  GdipCheck(GdipGetPixelOffsetMode(AGraphics, &offset));
  GdipCheck(GdipGetInterpolationMode(AGraphics, &interpolation));
  TLeaveGuard restore([&] {
    GdipSetPixelOffsetMode(AGraphics, offset);
    GdipSetInterpolationMode(AGraphics, interpolation);
  });
  if (FPixelOffsetMode != ipomDefault)
    GdipCheck(GdipSetPixelOffsetMode(AGraphics, PixelOffsetModeMap[FPixelOffsetMode]));
  if (FInterpolation != TVYRBoolean::Default)
    GdipCheck(GdipSetInterpolationMode(AGraphics, InterpolationModeMap[static_cast<int32_t>(FInterpolation)]));
  GpDrawImage(AGraphics, FHandle, ATarget, ASource, ATile, AAlpha);
}

void TVYRImage::Draw(GpGraphics* AGraphics, const TRect& ATarget, uint8_t AAlpha, bool ATile)
{
  Draw(AGraphics, ATarget, ClientRect(), AAlpha, ATile);
}

void TVYRImage::Draw(GpGraphics* AGraphics, const TRect& ATarget, const TRect& ASource, const TRect& AMargins,
    uint8_t AAlpha, bool ATile)
{
  if (AMargins == TRect())
  {
    Draw(AGraphics, ATarget, ASource, AAlpha, ATile);
    return;
  }
  TVYRMarginPartBounds targets, sources;
  vyCalcPartBounds(targets, AMargins, ATarget, ASource, isStretch);
  vyCalcPartBounds(sources, AMargins, ASource, ASource, isStretch);
  for (size_t i = 0; i < targets.size(); ++i)
    Draw(AGraphics, targets[i], sources[i], AAlpha, ATile);
}

void TVYRImage::Draw(TCanvas* ACanvas, const TRect& ATarget, uint8_t AAlpha, bool ATile)
{
  TGpGraphicsScope graphics(ACanvas->Handle());
  Draw(graphics.Get(), ATarget, AAlpha, ATile);
}

void TVYRImage::Draw(TCanvas* ACanvas, const TRect& ATarget, const TRect& ASource, const TRect& AMargins,
    uint8_t AAlpha, bool ATile)
{
  TGpGraphicsScope graphics(ACanvas->Handle());
  Draw(graphics.Get(), ATarget, ASource, AMargins, AAlpha, ATile);
}

void TVYRImage::Draw(HDC DC, const TRect& ATarget, uint8_t AAlpha)
{
  TGpGraphicsScope graphics(DC);
  Draw(graphics.Get(), ATarget, AAlpha, false);
}

// ---------------------------------------------------------------------------------------------
// Comparison and assignment

bool TVYRImage::Equals(const TObject* AObject) const
{
  if (AObject == this)
    return true;
  auto* other = dynamic_cast<const TVYRImage*>(AObject);
  if (!other || Width() != other->Width() || Height() != other->Height())
    return false;
  Gdiplus::BitmapData mine{}, theirs{};
  if (!BeginLock(mine, 0, Gdiplus::ImageLockModeRead))
    return false;
  TLeaveGuard unlockMine([&] { EndLock(mine); });
  if (!other->BeginLock(theirs, 0, Gdiplus::ImageLockModeRead))
    return false;
  TLeaveGuard unlockTheirs([&] { other->EndLock(theirs); });
  if (mine.Width != theirs.Width || mine.Height != theirs.Height || mine.Stride != theirs.Stride)
    return false;
  for (UINT y = 0; y < mine.Height; ++y)
    if (std::memcmp(static_cast<const uint8_t*>(mine.Scan0) + intptr_t(y) * mine.Stride,
            static_cast<const uint8_t*>(theirs.Scan0) + intptr_t(y) * theirs.Stride, std::abs(mine.Stride)) != 0)
      return false;
  return true;
}

TVYRImage* TVYRImage::Clone() const
{
  TFreeGuard<TVYRImage> result(New<TVYRImage>());
  result->Assign(const_cast<TVYRImage*>(this));
  return result.Release();
}

void TVYRImage::Assign(TPersistent* ASource)
{
  if (!ASource)
    Clear();
  else if (auto* bitmap = dynamic_cast<TBitmap*>(ASource))
    LoadFromBitmap(bitmap, afPremultiplied);
  else if (auto* graphic = dynamic_cast<TGraphic*>(ASource))
    LoadFromGraphic(graphic);
  else if (auto* image = dynamic_cast<TVYRImage*>(ASource))
    LoadFromImage(image);
  else if (auto* picture = dynamic_cast<TPicture*>(ASource))
    Assign(picture->Graphic());
  else
    inherited::Assign(ASource);
}

void TVYRImage::AssignTo(TPersistent* ADest)
{
  auto* picture = dynamic_cast<TPicture*>(ADest);
  if (!picture)
  {
    inherited::AssignTo(ADest);
    return;
  }
  if (IsEmpty())
  {
    picture->SetGraphic(nullptr);
    return;
  }
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  SaveToStream(stream.Get());
  stream->SetPosition(0);
  picture->LoadFromStream(stream.Get());
}

// ---------------------------------------------------------------------------------------------
// TVYRImageTools

namespace
{
// Decodes the container's picture, changes it, and puts it back in its own format. The new
// bytes are encoded apart first, so a failing encoder leaves the container's picture whole.
void ChangeEncoded(IVYRDataContainer* AContainer, double AFactor, const TRect* AMargins, int32_t AWidth,
    int32_t AHeight)
{
  TMemoryStream* stream = AContainer->LockData();
  TLeaveGuard unlock([AContainer] { AContainer->UnlockData(); });
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  stream->SetPosition(0);
  image->LoadFromStream(stream);
  if (AMargins)
    image->Crop(*AMargins);
  if (AWidth > 0 && AHeight > 0)
    image->Resize(AWidth, AHeight);
  else if (AFactor > 0)
    image->Scale(AFactor);
  TFreeGuard<TMemoryStream> encoded(New<TMemoryStream>());
  image->SaveToStream(encoded.Get());
  stream->SetSize(encoded->Size());
  stream->SetPosition(0);
  stream->WriteBuffer(encoded->Memory(), encoded->Size());
}
} // namespace

void TVYRImageTools::CropAndResize(IVYRDataContainer* AContainer, double AFactor, const TRect& AMargins)
{
  if (AContainer && (AFactor != 1 || AMargins != TRect()))
    ChangeEncoded(AContainer, AFactor, AMargins != TRect() ? &AMargins : nullptr, -1, -1);
}

void TVYRImageTools::Resize(IVYRDataContainer* AContainer, int32_t AWidth, int32_t AHeight)
{
  if (AContainer && AWidth > 0 && AHeight > 0)
    ChangeEncoded(AContainer, -1, nullptr, AWidth, AHeight);
}

bool TVYRImageTools::CanPasteFromClipboard()
{
  return Clipboard()->HasFormat(CF_BITMAP) ||
         Clipboard()->HasFormat(TVYRImageFormatPNG::ClassRef()->ClipboardFormat());
}

void TVYRImageTools::CopyToClipboard(TVYRImage* AImage)
{
  TFreeGuard<TMemoryStream> png(New<TMemoryStream>());
  AImage->SaveToStream(png.Get(), TVYRImageFormatPNG::ClassRef());
  TFreeGuard<TVYRBitmap> bitmap(AImage->ToBitmap(afPremultiplied));
  TClipboard* clipboard = Clipboard();
  clipboard->Open();
  TLeaveGuard close([clipboard] { clipboard->Close(); });
  clipboard->Clear();
  clipboard->Assign(bitmap.Get());
  TVYRClipboardHelper(clipboard).SetStream(TVYRImageFormatPNG::ClassRef()->ClipboardFormat(), png.Get());
}

TComPtr<IVYRDataContainer> TVYRImageTools::PasteFromClipboard()
{
  TClipboard* clipboard = Clipboard();
  clipboard->Open();
  TLeaveGuard close([clipboard] { clipboard->Close(); });
  UINT pngFormat = TVYRImageFormatPNG::ClassRef()->ClipboardFormat();
  if (clipboard->HasFormat(pngFormat))
  {
    TFreeGuard<TVYRGlobalMemoryStream> stream(TVYRClipboardHelper(clipboard).GetStream(pngFormat));
    if (stream.Get())
      return TComPtr<IVYRDataContainer>(New<TVYRDataContainer>(stream.Get()));
  }
  if (!clipboard->HasFormat(CF_BITMAP))
    return nullptr;
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->Assign(clipboard);
  TFreeGuard<TVYRImage> image(New<TVYRImage>(bitmap.Get(), afPremultiplied));
  TComPtr<IVYRDataContainer> result(New<TVYRDataContainer>());
  IVYRDataContainer* container = result.Get();
  {
    TMemoryStream* stream = container->LockData();
    TLeaveGuard unlock([container] { container->UnlockData(); });
    image->SaveToStream(stream, TVYRImageFormatPNG::ClassRef());
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Graphics_Images_TVYRImageFormatJPEG_ClassConstructor()
{
  FJPEGQuality = 90;
}

void VYR_Graphics_Images_Initialization()
{
  TVYRImageFormatRepository::Register(TVYRImageFormatPNG::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatBMP::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatGIF::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatJPEG::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatJPEG2::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatJPG::ClassRef());
  TVYRImageFormatRepository::Register(TVYRImageFormatWebP::ClassRef());
}

void VYR_Graphics_Images_Finalization()
{
  delete FFormats;
  FFormats = nullptr;
  FMaxPreamble = 0;
  // The library stays loaded; its entry points are forgotten.
  FWebPInitialized = false;
  FWebPGetInfo = nullptr;
  FWebPDecodeBGRA = nullptr;
  FWebPEncodeBGRA = nullptr;
  FWebPFree = nullptr;
}
