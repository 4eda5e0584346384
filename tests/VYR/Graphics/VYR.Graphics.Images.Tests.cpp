#include "FileTestFolder.h"
#include "TestUtils.h"
#include "ImagePixels.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"

#include <psapi.h>

namespace
{
// ARGB words as GDI+ and the pixel record lay them out in memory.

TStream* StreamOf(const TBytes& ABytes)
{
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
  stream->SetPosition(0);
  return stream;
}

TBytes BytesOf(TCustomMemoryStream* AStream)
{
  auto* data = static_cast<const uint8_t*>(AStream->Memory());
  return TBytes(data, data + AStream->Size());
}

TBytes BytesOf(IVYRDataContainer* AContainer)
{
  auto* data = static_cast<const uint8_t*>(AContainer->GetDataPtr());
  return TBytes(data, data + AContainer->GetDataSize());
}

// A picture of straight ARGB words.
TVYRImage* ImageOf(const TWords& AWords, int32_t AWidth, int32_t AHeight, TAlphaFormat AFormat = afDefined)
{
  TVYRImage* image = New<TVYRImage>();
  image->LoadFromBits(reinterpret_cast<const TVYRPixel32*>(AWords.data()), AWidth, AHeight, AFormat);
  return image;
}

// An opaque picture of the size, encoded in the format.
TBytes Encoded(int32_t AWidth, int32_t AHeight, TVYRImageFormatClass AFormat)
{
  TWords words(size_t(AWidth) * AHeight);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = 0xFF000000u | uint32_t(i * 0x010203);
  TFreeGuard<TVYRImage> image(ImageOf(words, AWidth, AHeight));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  image->SaveToStream(stream.Get(), AFormat);
  return BytesOf(stream.Get());
}

// A 2 x 1 GIF written by hand: one red and one green pixel (LZW codes clear, 0, 1, end).
const TBytes RedGreenGIF = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0,
    0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B};

// Runs AAction and checks that it raises E with a message that starts with APrefix.
template <class E, class F>
void ExpectRaisesStartingWith(F&& AAction, const String& APrefix)
{
  try
  {
    AAction();
    ADD_FAILURE() << "no exception raised, expected: " << U8(APrefix);
  }
  catch (const Exception& e)
  {
    EXPECT_TRUE(e.InheritsFrom(E::StaticClass())) << U8(e.ClassName());
    EXPECT_EQ(U8(APrefix), U8(e.Message().substr(0, APrefix.size())));
  }
}

class TGdiplusHost : public ::testing::Test
{
protected:
  void SetUp() override { GdipInit(); }
};

// A format needing 16 bytes to recognise anything, as WebP does; it recognises nothing.
class TTestFormatLongPreamble : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TTestFormatLongPreamble, TVYRImageFormat)
  bool CheckPreamble(const uint8_t*, int32_t) const override { return false; }
  int32_t GetMaxPreamble() const override { return 16; }
  String Description() const override { return L"Test"; }
  String Ext() const override { return L".test16"; }
  bool GetSize(TStream*, TSize&) const override { return false; }
  String MimeType() const override { return L"image/x-test16"; }
};
VYR_IMPLEMENT_IMAGE_FORMAT(TTestFormatLongPreamble)

// A format "QIMG" + width + height (one byte each) that decodes to a transparent picture of
// that size and whose encoder writes a few bytes and then fails, as on a full disk.
class TTestFormatFailingEncoder : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TTestFormatFailingEncoder, TVYRImageFormat)
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override
  {
    return ALength >= 4 && std::memcmp(ABytes, "QIMG", 4) == 0;
  }
  int32_t GetMaxPreamble() const override { return 4; }
  void Load(TStream* AStream, TVYRImage* AImage) const override
  {
    uint8_t header[6];
    AStream->ReadBuffer(header, 6);
    AImage->LoadFromHandle(GpCreateBitmap(header[4], header[5], nullptr, PixelFormat32bppPARGB), this);
  }
  void Save(TStream* AStream, TVYRImage*) const override
  {
    AStream->WriteBuffer("QI", 2);
    throw EVYRImageFormatError(L"No space left");
  }
  String Description() const override { return L"Test"; }
  String Ext() const override { return L".qimg"; }
  bool GetSize(TStream*, TSize&) const override { return false; }
  String MimeType() const override { return L"image/x-qimg"; }
};
VYR_IMPLEMENT_IMAGE_FORMAT(TTestFormatFailingEncoder)

// A format whose header never tells a size; it counts how often it is asked for one.
class TTestFormatCountingSizes : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TTestFormatCountingSizes, TVYRImageFormat)
  bool CheckPreamble(const uint8_t*, int32_t) const override { return false; }
  int32_t GetMaxPreamble() const override { return 1; }
  String Description() const override { return L"Test"; }
  String Ext() const override { return L".count"; }
  bool GetSize(TStream*, TSize&) const override
  {
    ++Asked;
    return false;
  }
  String MimeType() const override { return L"image/x-count"; }
  static inline int32_t Asked = 0;
};
VYR_IMPLEMENT_IMAGE_FORMAT(TTestFormatCountingSizes)

// Registers a format for the scope.
class TRegistration
{
public:
  explicit TRegistration(TVYRImageFormatClass AFormat) : FFormat(AFormat) { TVYRImageFormatRepository::Register(AFormat); }
  ~TRegistration() { TVYRImageFormatRepository::Unregister(FFormat); }

private:
  TVYRImageFormatClass FFormat;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The repository

TEST(ImageFormatRepository, ListsFiltersExtensionsAndMimeTypes)
{
  EXPECT_EQ(L"*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;*.webp;", TVYRImageFormatRepository::GetExtList());
  EXPECT_EQ(L"All Supported (*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;*.webp;)|*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;*.webp;",
      TVYRImageFormatRepository::GetDialogFilter());
  EXPECT_EQ(TVYRImageFormatJPEG::ClassRef(), TVYRImageFormatRepository::GetFormatByExt(L".JPG"));
  EXPECT_EQ(TVYRImageFormatJPEG2::ClassRef(), TVYRImageFormatRepository::GetFormatByExt(L".jpeg"));
  EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormatByExt(L".tga"));
  EXPECT_EQ(TVYRImageFormatJPG::ClassRef(), TVYRImageFormatRepository::GetFormat(String(L"image/jpg")));
  EXPECT_EQ(TVYRImageFormatJPEG::ClassRef(), TVYRImageFormatRepository::GetFormat(String(L"IMAGE/JPEG")));
  EXPECT_EQ(L"image/gif", TVYRImageFormatRepository::GetMimeType(L".GIF"));
  EXPECT_EQ(L"", TVYRImageFormatRepository::GetMimeType(TVYRImageFormatClass(nullptr)));

  String filter, ext;
  EXPECT_TRUE(TVYRImageFormatRepository::GetDialogFilter(String(L"image/png"), filter, ext));
  EXPECT_EQ(L"PNG Image (*.png)|*.png", filter);
  EXPECT_EQ(L".png", ext);
  EXPECT_FALSE(TVYRImageFormatRepository::GetDialogFilter(String(L"image/tga"), filter, ext));

  EXPECT_TRUE(TVYRImageFormatJPG::ClassRef()->InheritsFrom(TVYRImageFormatJPEG::ClassRef()));
  EXPECT_FALSE(TVYRImageFormatJPEG::ClassRef()->InheritsFrom(TVYRImageFormatJPG::ClassRef()));
  EXPECT_STREQ(L"TVYRImageFormatJPEG2", TVYRImageFormatJPEG2::ClassRef()->ClassName());
}

TEST(ImageFormatRepository, AFormatRegisteredTwiceIsListedTwiceUntilUnregisteredTwice)
{
  const String all = L"*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;*.webp;";
  const TVYRImageFormatClass format = TTestFormatCountingSizes::ClassRef();
  auto registered = [&] {
    int32_t count = 0;
    for (int32_t i = 0; i < TVYRImageFormatRepository::Count(); ++i)
      count += TVYRImageFormatRepository::Formats(i) == format;
    return count;
  };
  TLeaveGuard cleanUp([&] {
    while (registered() > 0)
      TVYRImageFormatRepository::Unregister(format);
  });
  TVYRImageFormatRepository::Register(format);
  TVYRImageFormatRepository::Register(format);
  EXPECT_EQ(all + L"*.count;*.count;", TVYRImageFormatRepository::GetExtList());
  TVYRImageFormatRepository::Unregister(format);
  EXPECT_EQ(all + L"*.count;", TVYRImageFormatRepository::GetExtList());
  TVYRImageFormatRepository::Unregister(format);
  EXPECT_EQ(all, TVYRImageFormatRepository::GetExtList());
  TVYRImageFormatRepository::Unregister(format);
  EXPECT_EQ(all, TVYRImageFormatRepository::GetExtList());
}

TEST(ImageFormatRepository, RecognisesPicturesByTheirFirstBytes)
{
  // WebP's preamble is the longest: 16 bytes.
  auto padded = [](TBytes ABytes) {
    ABytes.resize(16, 0);
    return ABytes;
  };
  struct
  {
    TBytes Bytes;
    TVYRImageFormatClass Format;
  } cases[] = {
      {padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), TVYRImageFormatPNG::ClassRef()},
      {padded({'B', 'M', 0, 0, 0, 0}), TVYRImageFormatBMP::ClassRef()},
      {padded({'G', 'I', 'F', '8', '9', 'a'}), TVYRImageFormatGIF::ClassRef()},
      {padded({0xFF, 0xD8, 0xFF, 0xE0}), TVYRImageFormatJPEG::ClassRef()},
      {padded({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), TVYRImageFormatWebP::ClassRef()},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, nullptr}, // shorter than the longest preamble
  };
  for (auto& item : cases)
  {
    TFreeGuard<TStream> stream(StreamOf(item.Bytes));
    EXPECT_EQ(item.Format, TVYRImageFormatRepository::GetFormat(stream.Get())) << item.Bytes.size();
    EXPECT_EQ(0, stream->Position());
  }
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>());
  container->SetDataSize(4);
  std::memcpy(container->GetDataPtr(), "GIF8", 4);
  EXPECT_EQ(TVYRImageFormatGIF::ClassRef(), TVYRImageFormatRepository::GetFormat(container.Get()));
  EXPECT_EQ(L"image/gif", TVYRImageFormatRepository::GetMimeType(container.Get()));
}

TEST_F(TGdiplusHost, ALongPreambleFormatSendsShortPicturesThroughTheBitmapFallback)
{
  const TBytes shortPNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  {
    // WebP needs 16 bytes to recognise anything.
    EXPECT_EQ(16, TVYRImageFormatRepository::MaxPreamble());
    TFreeGuard<TStream> stream(StreamOf(shortPNG));
    EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormat(stream.Get()));
    // Neither a PNG nor a bitmap that GDI+ can read.
    TFreeGuard<TVYRImage> image(New<TVYRImage>());
    ExpectRaisesStartingWith<EGdipException>([&] { image->LoadFromStream(stream.Get()); },
        L"Invalid operation in GDI+ (Code: ");
    EXPECT_TRUE(image->IsEmpty());
  }
  // Removing the long formats brings the short preambles back.
  TVYRImageFormatRepository::Unregister(TVYRImageFormatWebP::ClassRef());
  TLeaveGuard registerAgain([] { TVYRImageFormatRepository::Register(TVYRImageFormatWebP::ClassRef()); });
  {
    TRegistration registration(TTestFormatLongPreamble::ClassRef());
    EXPECT_EQ(16, TVYRImageFormatRepository::MaxPreamble());
  }
  EXPECT_EQ(4, TVYRImageFormatRepository::MaxPreamble());
  TFreeGuard<TStream> stream(StreamOf(shortPNG));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), TVYRImageFormatRepository::GetFormat(stream.Get()));
}

// ---------------------------------------------------------------------------------------------
// Sizes read from the headers

namespace
{
TBytes PNGHeader(uint32_t AWidth, uint32_t AHeight)
{
  TBytes bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t value : {AWidth, AHeight})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(uint8_t(value >> shift));
  return bytes;
}

TBytes BMPHeader(uint32_t AHeaderSize, int32_t AWidth, int32_t AHeight)
{
  TBytes bytes = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto put = [&](uint32_t AValue, int ABytes) {
    for (int i = 0; i < ABytes; ++i)
      bytes.push_back(uint8_t(AValue >> (8 * i)));
  };
  put(AHeaderSize, 4);
  if (AHeaderSize == 12)
  {
    put(uint32_t(AWidth), 2);
    put(uint32_t(AHeight), 2);
    put(1, 2);
    put(24, 2);
  }
  else
  {
    put(uint32_t(AWidth), 4);
    put(uint32_t(AHeight), 4);
    bytes.resize(bytes.size() + 32);
  }
  return bytes;
}

TBytes Head(const TBytes& ABytes, size_t ACount)
{
  return TBytes(ABytes.begin(), ABytes.begin() + std::min(ACount, ABytes.size()));
}

TBytes Concat(std::initializer_list<TBytes> AParts)
{
  TBytes result;
  for (const TBytes& part : AParts)
    result.insert(result.end(), part.begin(), part.end());
  return result;
}

const TBytes JPEGStart = {0xFF, 0xD8};
const TBytes JPEGApp0 = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// SOF0: precision 8, height 200, width 300, one component.
const TBytes JPEGFrame = {0xFF, 0xC0, 0, 11, 8, 0, 200, 1, 44, 1, 1, 0x11, 0};
} // namespace

TEST(ImageSizeProbe, ReadsTheSizeFromTheHeaderAlone)
{
  struct
  {
    const char* Name;
    TVYRImageFormatClass Format;
    TBytes Bytes;
    int32_t Offset; // where the picture starts in the stream
    bool Result;
    TSize Size;
  } cases[] = {
      {"PNG", TVYRImageFormatPNG::ClassRef(), PNGHeader(300, 200), 0, true, TSize(300, 200)},
      {"PNG truncated", TVYRImageFormatPNG::ClassRef(), Head(PNGHeader(300, 200), 23), 0, false, {}},
      {"PNG without IHDR", TVYRImageFormatPNG::ClassRef(), Concat({TBytes(12, 0), TBytes(12, 0)}), 0, false, {}},
      {"PNG of width 0", TVYRImageFormatPNG::ClassRef(), PNGHeader(0, 200), 0, false, {}},
      {"BMP core header", TVYRImageFormatBMP::ClassRef(), BMPHeader(12, 300, 200), 0, true, TSize(300, 200)},
      {"BMP info header", TVYRImageFormatBMP::ClassRef(), BMPHeader(40, 300, 200), 0, true, TSize(300, 200)},
      {"BMP top-down", TVYRImageFormatBMP::ClassRef(), BMPHeader(40, 300, -200), 0, true, TSize(300, 200)},
      {"BMP V5 header", TVYRImageFormatBMP::ClassRef(), BMPHeader(124, 7, 9), 0, true, TSize(7, 9)},
      {"BMP truncated", TVYRImageFormatBMP::ClassRef(), Head(BMPHeader(40, 300, 200), 20), 0, false, {}},
      {"GIF", TVYRImageFormatGIF::ClassRef(), RedGreenGIF, 0, true, TSize(2, 1)},
      {"GIF after other bytes", TVYRImageFormatGIF::ClassRef(), Concat({{'G', 'I', 'F', '8', '9', 'a', 9, 9, 9, 9, 0}, RedGreenGIF}), 11, true, TSize(2, 1)},
      {"GIF truncated", TVYRImageFormatGIF::ClassRef(), {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1}, 0, false, {}},
      {"GIF without its signature", TVYRImageFormatGIF::ClassRef(), Concat({{0xFF, 0xD8, 'L', 'a', 'v', 0}, TBytes(RedGreenGIF.begin() + 6, RedGreenGIF.end())}), 0, false, {}},
      {"JPEG after APP0", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, JPEGApp0, JPEGFrame}), 0, true, TSize(300, 200)},
      {"JPEG scan before a frame", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, JPEGApp0, {0xFF, 0xDA, 0, 2}, JPEGFrame}), 0, false, {}},
      {"JPEG end before a frame", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {0xFF, 0xD9}, JPEGFrame}), 0, false, {}},
      {"JPEG without FF", TVYRImageFormatJPEG::ClassRef(), Concat({{0xFE, 0xD8}, JPEGFrame}), 0, false, {}},
      // Decoders pass over damaged bytes and fill bytes before a marker, and so does the probe.
      {"JPEG with damaged bytes before a marker", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {'L', 'a', 'v', 0xFF, 0x00, 0}, JPEGApp0, {7, 0xFF, 0xFF}, JPEGFrame}), 0, true, TSize(300, 200)},
      {"JPEG restart marker before a frame", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {0xFF, 0xD0}, JPEGFrame}), 0, true, TSize(300, 200)},
      {"JPEG damaged bytes to the end", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {1, 2, 3, 0xFF}}), 0, false, {}},
      {"JPEG segment length 0", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {0xFF, 0xE1, 0, 0}, JPEGFrame}), 0, false, {}},
      {"JPEG segment length 1", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {0xFF, 0xE1, 0, 1}, JPEGFrame}), 0, false, {}},
      {"JPEG segment beyond the end", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, {0xFF, 0xE1, 0x7F, 0xFF}}), 0, false, {}},
      {"JPEG frame truncated", TVYRImageFormatJPEG::ClassRef(), Concat({JPEGStart, Head(JPEGFrame, 7)}), 0, false, {}},
  };
  for (auto& item : cases)
  {
    TFreeGuard<TStream> stream(StreamOf(item.Bytes));
    stream->SetPosition(item.Offset);
    TSize size(-1, -1);
    EXPECT_EQ(item.Result, item.Format->GetSize(stream.Get(), size)) << item.Name;
    if (item.Result)
    {
      EXPECT_EQ(item.Size, size) << item.Name;
    }
  }
}

TEST(ImageSizeProbe, GetImageInfoCombinesRecognitionAndSize)
{
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>());
  TBytes bytes = PNGHeader(300, 200);
  container->SetDataSize(int32_t(bytes.size()));
  std::memcpy(container->GetDataPtr(), bytes.data(), bytes.size());
  TVYRImageFormatClass format = nullptr;
  TSize size;
  EXPECT_TRUE(TVYRImageFormatRepository::GetImageInfo(container.Get(), format, size));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), format);
  EXPECT_EQ(TSize(300, 200), size);

  TFreeGuard<TStream> unknown(StreamOf({'x', 'y', 'z', 'w', 0}));
  EXPECT_FALSE(TVYRImageFormatRepository::GetImageInfo(unknown.Get(), format, size));
  EXPECT_EQ(nullptr, format);
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST_F(TGdiplusHost, ATranslucentPictureRoundTripsThroughPNG)
{
  const TWords pixels = {0x80FF0000, 0x4000FF00, 0xC00000FF, 0x01FFFFFF};
  TFreeGuard<TVYRImage> image(ImageOf(pixels, 2, 2));
  EXPECT_EQ(TVYRImageFormatBMP::ClassRef(), image->Format());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  image->SaveToStream(stream.Get(), TVYRImageFormatPNG::ClassRef());
  stream->SetPosition(0);
  TFreeGuard<TVYRImage> loaded(New<TVYRImage>(stream.Get()));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), loaded->Format());
  EXPECT_EQ(TRect(0, 0, 2, 2), loaded->ClientRect());
  EXPECT_EQ(pixels, PixelsOf(loaded.Get()));
}

TEST_F(TGdiplusHost, AJPEGLoadsAsJPGAndSavesInItsOwnFormat)
{
  TBytes jpeg = Encoded(16, 8, TVYRImageFormatJPEG::ClassRef());
  ASSERT_TRUE(TVYRImageFormatJPEG::ClassRef()->CheckPreamble(jpeg.data(), int32_t(jpeg.size())));
  TFreeGuard<TStream> stream(StreamOf(jpeg));
  TFreeGuard<TVYRImage> image(New<TVYRImage>(stream.Get()));
  EXPECT_EQ(TVYRImageFormatJPG::ClassRef(), image->Format());
  // Flattened to a premultiplied bitmap on load.
  EXPECT_EQ(GpPixelFormat(PixelFormat32bppPARGB), image->GetPixelFormat());

  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  image->SaveToStream(saved.Get());
  saved->SetPosition(0);
  TVYRImageFormatClass format = nullptr;
  TSize size;
  EXPECT_TRUE(TVYRImageFormatRepository::GetImageInfo(saved.Get(), format, size));
  EXPECT_EQ(TVYRImageFormatJPEG::ClassRef(), format);
  EXPECT_EQ(TSize(16, 8), size);
  saved->SetPosition(0);
  TFreeGuard<TVYRImage> again(New<TVYRImage>(saved.Get()));
  EXPECT_EQ(TVYRImageFormatJPG::ClassRef(), again->Format());
  EXPECT_EQ(16, again->Width());
}

TEST_F(TGdiplusHost, AHandWrittenGIFDecodes)
{
  TFreeGuard<TStream> stream(StreamOf(RedGreenGIF));
  TFreeGuard<TVYRImage> image(New<TVYRImage>(stream.Get()));
  EXPECT_EQ(TVYRImageFormatGIF::ClassRef(), image->Format());
  EXPECT_EQ((TWords{0xFFFF0000, 0xFF00FF00}), PixelsOf(image.Get()));
}

TEST_F(TGdiplusHost, AGIFWithoutAGlobalColourTable)
{
  // The same two pixels: with the table local to the image, and with no table at all after a
  // graphic control extension, where the decoder takes the default (black, white, ...).
  const TBytes screen = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0, 0, 0};
  const TBytes control = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  const TBytes pixels = {2, 2, 0x44, 0x0A, 0, 0x3B};
  const TBytes localTable = Concat({screen, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x80, 0xFF, 0, 0, 0, 0xFF, 0}, pixels});
  const TBytes noTable = Concat({screen, control, {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0}, pixels});
  struct TCase
  {
    const char* Name;
    TBytes Bytes;
    TWords Pixels;
  } cases[] = {
      {"local table", localTable, {0xFFFF0000, 0xFF00FF00}},
      {"no table", noTable, {0xFF000000, 0xFFFFFFFF}},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TStream> stream(StreamOf(c.Bytes));
    TFreeGuard<TVYRImage> image(New<TVYRImage>(stream.Get()));
    EXPECT_EQ(TVYRImageFormatGIF::ClassRef(), image->Format()) << c.Name;
    EXPECT_EQ(c.Pixels, PixelsOf(image.Get())) << c.Name;
  }
}

TEST_F(TGdiplusHost, ABitmapSavedByGdiplusLoadsBack)
{
  TFreeGuard<TVYRImage> image(ImageOf({0xFF102030, 0xFF405060}, 2, 1));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  image->SaveToStream(stream.Get());
  stream->SetPosition(0);
  TFreeGuard<TVYRImage> loaded(New<TVYRImage>(stream.Get()));
  EXPECT_EQ(TVYRImageFormatBMP::ClassRef(), loaded->Format());
  EXPECT_EQ((TWords{0xFF102030, 0xFF405060}), PixelsOf(loaded.Get()));
  EXPECT_EQ(GpPixelFormat(PixelFormat32bppPARGB), loaded->GetPixelFormat());
}

TEST_F(TGdiplusHost, BitmapsAreReadByTheLibrarysReader)
{
  // 2 x 1 at 32 bits with alpha (bit fields), and the same at 24 bits: the alpha stays, the
  // bitmap without one is opaque.
  auto file = [](uint16_t ABits, const TBytes& AMasks, const TBytes& APixels) {
    TBytes bytes(14 + 40, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    bytes[14] = 40;
    bytes[18] = 2; // width
    bytes[22] = 1; // height
    bytes[26] = 1; // planes
    bytes[28] = uint8_t(ABits);
    bytes[30] = AMasks.empty() ? 0 : 3; // BI_BITFIELDS
    bytes.insert(bytes.end(), AMasks.begin(), AMasks.end());
    const uint32_t offset = uint32_t(bytes.size());
    std::memcpy(&bytes[10], &offset, 4);
    bytes.insert(bytes.end(), APixels.begin(), APixels.end());
    return bytes;
  };
  const TBytes masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
  TFreeGuard<TStream> argb(StreamOf(file(32, masks, {0x00, 0xFF, 0x00, 0x80, 0x60, 0x50, 0x40, 0xFF})));
  TFreeGuard<TVYRImage> translucent(New<TVYRImage>(argb.Get()));
  EXPECT_EQ(TVYRImageFormatBMP::ClassRef(), translucent->Format());
  EXPECT_EQ((TWords{0x8000FF00, 0xFF405060}), PixelsOf(translucent.Get()));
  TFreeGuard<TStream> rgb(StreamOf(file(24, {}, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0})));
  TFreeGuard<TVYRImage> opaque(New<TVYRImage>(rgb.Get()));
  EXPECT_EQ((TWords{0xFF102030, 0xFF405060}), PixelsOf(opaque.Get()));

  // A damaged bitmap is refused by that reader and never reaches GDI+, which under Wine keeps
  // the stream of a bitmap it cannot decode: nothing of the load stays alive.
  TBytes damaged = file(24, {}, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0});
  damaged.resize(damaged.size() - 4); // the pixels cut short
  TFreeGuard<TStream> broken(StreamOf(damaged));
  const int32_t streams = LiveObjects(L"TMemoryStream");
  EXPECT_THROW(opaque->LoadFromStream(broken.Get()), EInvalidGraphic);
  EXPECT_EQ((TWords{0xFF102030, 0xFF405060}), PixelsOf(opaque.Get())) << "a failed load keeps the picture";
  EXPECT_EQ(0, LiveObjects(L"TOwningGdiplusStream"));
  EXPECT_EQ(streams, LiveObjects(L"TMemoryStream"));

  // The printer-only JPEG payload goes to the same reader (GDI+ would keep its stream too).
  TBytes jpeg = file(24, {}, {0xFF, 0xD8, 0xFF, 0xD9});
  jpeg[30] = BI_JPEG;
  TFreeGuard<TStream> printerOnly(StreamOf(jpeg));
  const int32_t streamsBefore = LiveObjects(L"TMemoryStream");
  EXPECT_THROW(opaque->LoadFromStream(printerOnly.Get()), EInvalidGraphic);
  EXPECT_EQ(0, LiveObjects(L"TOwningGdiplusStream"));
  EXPECT_EQ(streamsBefore, LiveObjects(L"TMemoryStream"));

  // Six run-length bytes may claim two columns of 2^28 rows (or of 2^23 + 1): refused before a
  // 32-bit pixel is made. 4096 x 4096 pixels are the most a run-length bitmap gives.
  TBytes huge = file(8, {}, {});
  huge[22] = 0;
  huge[25] = 0x10; // height 2^28
  huge[30] = BI_RLE8;
  huge[46] = 1; // one palette entry
  huge.insert(huge.end(), {0, 0, 0, 0});
  const uint32_t offset = uint32_t(huge.size());
  std::memcpy(&huge[10], &offset, 4);
  huge.insert(huge.end(), {4, 1, 0, 0, 0, 1}); // a run, a line end, the bitmap's end
  TFreeGuard<TStream> runLength(StreamOf(huge));
  EXPECT_THROW(opaque->LoadFromStream(runLength.Get()), EVYRImageFormatError);
  EXPECT_EQ((TWords{0xFF102030, 0xFF405060}), PixelsOf(opaque.Get()));
  huge[22] = 1;
  huge[25] = 0;
  huge[24] = 0x80; // 2^23 + 1 rows of two pixels
  TFreeGuard<TStream> tall(StreamOf(huge));
  EXPECT_THROW(opaque->LoadFromStream(tall.Get()), EVYRImageFormatError);
  huge[24] = 0;
  huge[23] = 0x10;
  huge[22] = 0; // 4096 rows of two pixels, the run in the bottom row
  TFreeGuard<TStream> allowed(StreamOf(huge));
  opaque->LoadFromStream(allowed.Get());
  EXPECT_EQ(2, opaque->Width());
  EXPECT_EQ(4096, opaque->Height());
}

// An 8-bit run-length bitmap of the size over ARuns; colour 0 is black, colour 1 red.
TBytes RunLengthBitmap(int32_t AWidth, int32_t AHeight, const TBytes& ARuns)
{
  TBytes bytes(14 + 40, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  bytes[14] = 40;
  std::memcpy(&bytes[18], &AWidth, 4);
  std::memcpy(&bytes[22], &AHeight, 4);
  bytes[26] = 1; // planes
  bytes[28] = 8;
  bytes[30] = BI_RLE8;
  const uint32_t size = uint32_t(ARuns.size());
  std::memcpy(&bytes[34], &size, 4);
  bytes[46] = 2; // colours
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0});
  const uint32_t offset = uint32_t(bytes.size());
  std::memcpy(&bytes[10], &offset, 4);
  bytes.insert(bytes.end(), ARuns.begin(), ARuns.end());
  return bytes;
}

// ARows rows of AWidth red pixels in runs of at most 255, each closed by a line end, then the
// bitmap's end.
TBytes RedRows(int32_t AWidth, int32_t ARows)
{
  TBytes runs;
  for (int32_t y = 0; y < ARows; ++y)
  {
    for (int32_t x = 0; x < AWidth; x += 255)
      runs.insert(runs.end(), {uint8_t(std::min(255, AWidth - x)), 1});
    runs.insert(runs.end(), {0, 0});
  }
  runs.insert(runs.end(), {0, 1});
  return runs;
}

TEST_F(TGdiplusHost, RunLengthBitmapsClaimNoMoreThanTheirDataCanHold)
{
  // Fourteen bytes of runs under a header of 8,323,076 x 2 pixels (two 64 MB copies of blank
  // pixels once made 32-bit): refused from the header, before a pixel is made.
  TFreeGuard<TVYRImage> image(ImageOf({0xFF102030}, 1, 1));
  auto peakWorkingSet = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return int64_t(counters.PeakWorkingSetSize);
  };
  const int64_t peak = peakWorkingSet();
  TFreeGuard<TStream> wide(StreamOf(RunLengthBitmap(8323076, 2, {4, 1, 0, 0, 0, 4, 1, 0, 1, 0, 0, 0, 0, 1})));
  ExpectRaises<EVYRImageFormatError>([&] { image->LoadFromStream(wide.Get()); }, L"The image is too large");
  EXPECT_LT(peakWorkingSet() - peak, 32 << 20);
  EXPECT_EQ(TWords{0xFF102030}, PixelsOf(image.Get())) << "a refused load keeps the picture";

  // Up to 2048 x 2048 pixels an early end leaves the rest blank; past that the runs must be
  // able to fill the picture, as a picture whose rows are all written does up to 4096 x 4096.
  const struct
  {
    int32_t Width, Height, RedRows;
    bool Loads;
  } cases[] = {
      {2048, 2048, 0, true},
      {2049, 2048, 0, false},
      {4096, 1025, 1025, true},
      {4096, 1025, 512, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height << ", " << c.RedRows << " rows written");
    TFreeGuard<TStream> stream(StreamOf(RunLengthBitmap(c.Width, c.Height, RedRows(c.Width, c.RedRows))));
    if (!c.Loads)
    {
      EXPECT_THROW(image->LoadFromStream(stream.Get()), EVYRImageFormatError);
      continue;
    }
    image->LoadFromStream(stream.Get());
    ASSERT_EQ(c.Width, image->Width());
    ASSERT_EQ(c.Height, image->Height());
    const TWords pixels = PixelsOf(image.Get());
    const uint32_t colour = c.RedRows == c.Height ? 0xFFFF0000 : 0xFF000000;
    EXPECT_EQ(pixels.size(), size_t(std::count(pixels.begin(), pixels.end(), colour)));
  }
}

TEST_F(TGdiplusHost, BitsWithAlphaIgnoredAreOpaque)
{
  TFreeGuard<TVYRImage> image(ImageOf({0x00102030, 0x80405060, 0x12000000}, 3, 1, afIgnored));
  EXPECT_EQ((TWords{0xFF102030, 0xFF405060, 0xFF000000}), PixelsOf(image.Get()));
}

TEST_F(TGdiplusHost, EqualsComparesTheStoredBytes)
{
  const TWords straight = {0x80FF0000, 0xFF00FF00};
  const TWords premultiplied = {0x80800000, 0xFF00FF00};
  TFreeGuard<TVYRImage> a(ImageOf(straight, 2, 1, afDefined));
  TFreeGuard<TVYRImage> b(ImageOf(premultiplied, 2, 1, afPremultiplied));
  TFreeGuard<TVYRImage> c(ImageOf(straight, 2, 1, afDefined));
  TFreeGuard<TVYRImage> d(ImageOf(straight, 1, 2, afDefined));
  // The same picture, held once premultiplied and once straight.
  EXPECT_EQ(PixelsOf(a.Get()), PixelsOf(b.Get()));
  EXPECT_FALSE(a->Equals(b.Get()));
  EXPECT_TRUE(a->Equals(c.Get()));
  EXPECT_FALSE(a->Equals(d.Get()));
  EXPECT_FALSE(a->Equals(nullptr));
  TFreeGuard<TVYRImage> clone(a->Clone());
  EXPECT_TRUE(clone->Equals(a.Get()));
}

TEST_F(TGdiplusHost, ConvertsToBitmapsAndSurfaces)
{
  TFreeGuard<TVYRImage> image(ImageOf({0x80FF0000, 0xFF0000FF}, 2, 1, afDefined));
  TFreeGuard<TVYRBitmap> premultiplied(image->ToBitmap(afPremultiplied));
  EXPECT_EQ(afPremultiplied, premultiplied->AlphaFormat());
  TVYRPixel32DynArray bits = vyGetBitmapBits(premultiplied.Get());
  ASSERT_EQ(2u, bits.size());
  EXPECT_EQ(0x80800000u, bits[0].Value());
  EXPECT_EQ(0xFF0000FFu, bits[1].Value());
  TFreeGuard<TVYRBitmap> straight(image->ToBitmap(afDefined));
  EXPECT_EQ(0x80FF0000u, vyGetBitmapBits(straight.Get())[0].Value());

  TFreeGuard<TVYRDib> dib(New<TVYRDib>());
  image->SaveToDib(dib.Get());
  EXPECT_EQ(0x80800000u, dib->GetPixel(0, 0).Value());

  // And back: a premultiplied bitmap is taken as such.
  TFreeGuard<TVYRImage> back(New<TVYRImage>(premultiplied.Get(), afPremultiplied));
  EXPECT_EQ(PixelsOf(image.Get()), PixelsOf(back.Get()));

  // Pixels that cannot be locked (the caller holds the lock): GDI+ draws the picture into a
  // bitmap of its own, on a transparent background.
  Gdiplus::BitmapData held{};
  ASSERT_TRUE(image->BeginLock(held, 0, Gdiplus::ImageLockModeRead));
  TLeaveGuard unlock([&] { image->EndLock(held); });
  for (TAlphaFormat format : {afPremultiplied, afDefined})
  {
    TFreeGuard<TVYRBitmap> drawn(image->ToBitmap(format));
    EXPECT_EQ(format, drawn->AlphaFormat());
    TVYRPixel32DynArray pixels = vyGetBitmapBits(drawn.Get());
    ASSERT_EQ(2u, pixels.size());
    const TVYRPixel32 first = pixels[0];
    EXPECT_EQ(0x80, first.A);
    EXPECT_NEAR(format == afPremultiplied ? 0x80 : 0xFF, first.R, 2);
    EXPECT_EQ(0xFF0000FFu, pixels[1].Value());
  }
}

TEST_F(TGdiplusHost, ResizesCropsAndScales)
{
  TFreeGuard<TVYRImage> image(ImageOf(TWords(40 * 20, 0xFF336699), 40, 20));
  GpImage* handle = image->Handle();
  image->Resize(40, 20);
  EXPECT_EQ(handle, image->Handle());
  image->Scale(1.00005);
  EXPECT_EQ(handle, image->Handle());

  image->Scale(0.5);
  EXPECT_EQ(TRect(0, 0, 20, 10), image->ClientRect());
  image->Crop(TRect(2, 1, 3, 4));
  EXPECT_EQ(TRect(0, 0, 15, 5), image->ClientRect());
  image->Scale(2, 5);
  EXPECT_EQ(TRect(0, 0, 6, 2), image->ClientRect());
  // The interior keeps its colour.
  EXPECT_EQ(0xFF336699u, PixelsOf(image.Get())[3]);
}

TEST_F(TGdiplusHost, ErrorsOfSizesSavesAndDecoding)
{
  TFreeGuard<TVYRImage> image(ImageOf({0xFF000000, 0xFF000000}, 2, 1));
  ExpectRaises<EInvalidArgument>([&] { image->Resize(0, 10); }, L"The 0x10 is not valid resolution for an image");
  EXPECT_EQ(2, image->Width());

  // No pixels to take: refused, and the picture stays as it was.
  for (TSize size : {TSize(0, 0), TSize(3, 0), TSize(-1, 4)})
    ExpectRaises<EInvalidArgument>(
        [&] { image->LoadFromBits(nullptr, size.cx, size.cy, afDefined); },
        Format(L"The %dx%d is not valid resolution for an image", {size.cx, size.cy}));
  EXPECT_EQ(2, image->Width());

  TFreeGuard<TVYRImage> empty(New<TVYRImage>());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  ExpectRaises<EInvalidOperation>([&] { empty->SaveToStream(stream.Get()); }, L"Image is empty");
  {
    // Saving an empty picture over a file leaves the file whole.
    TFileTestFolder files;
    const String name = files / L"kept.png";
    TFileTestFolder::WriteFile(name, TBytes{1, 2, 3});
    ExpectRaises<EInvalidOperation>([&] { empty->SaveToFile(name); }, L"Image is empty");
    EXPECT_EQ(TBytes({1, 2, 3}), TFileTestFolder::ReadFile(name));
  }

  TFileTestFolder folder;
  ExpectRaises<EVYRImageUnsupportedFormat>([&] { image->SaveToFile(folder / L"x.tga"); },
      L"The image that you specified has unsupported file format");
  EXPECT_FALSE(TFileTestFolder::Exists(folder / L"x.tga"));

  // Data of no known format goes to GDI+, a "BM" signature to the bitmap reader.
  TFreeGuard<TStream> junk(StreamOf({'x', 'y', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  ExpectRaisesStartingWith<EGdipException>([&] { image->LoadFromStream(junk.Get()); },
      L"Invalid operation in GDI+ (Code: ");
  TFreeGuard<TStream> bitmap(StreamOf({'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  ExpectRaisesStartingWith<EInvalidGraphic>([&] { image->LoadFromStream(bitmap.Get()); }, L"Bitmap image is not valid");
  // A failed load leaves the picture as it was.
  EXPECT_EQ(2, image->Width());
}

TEST_F(TGdiplusHost, SavesAndLoadsFilesByExtension)
{
  TFileTestFolder folder;
  TFreeGuard<TVYRImage> image(ImageOf({0x80FF0000, 0xFF00FF00}, 2, 1));
  image->SaveToFile(folder / L"picture.PNG");
  TFreeGuard<TVYRImage> loaded(New<TVYRImage>(folder / L"picture.PNG"));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), loaded->Format());
  EXPECT_TRUE(loaded->Equals(image.Get()) || PixelsOf(loaded.Get()) == PixelsOf(image.Get()));
}

// ---------------------------------------------------------------------------------------------
// Tools on encoded pictures

TEST_F(TGdiplusHost, ToolsCropAndResizeTheContainersPicture)
{
  TBytes png = Encoded(40, 20, TVYRImageFormatPNG::ClassRef());
  TFreeGuard<TStream> source(StreamOf(png));
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(source.Get()));
  // A larger stream first, so that cutting it to the new length shows.
  container->GetDataUnsafe()->SetSize(png.size() + 5000);
  TVYRImageTools::CropAndResize(container.Get(), 0.5, TRect());
  TVYRImageFormatClass format = nullptr;
  TSize size;
  EXPECT_TRUE(TVYRImageFormatRepository::GetImageInfo(container.Get(), format, size));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), format);
  EXPECT_EQ(TSize(20, 10), size);
  TBytes bytes = BytesOf(container.Get());
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - 8, "IEND", 4));

  TVYRImageTools::Resize(container.Get(), 8, 6);
  EXPECT_TRUE(TVYRImageFormatRepository::GetImageInfo(container.Get(), format, size));
  EXPECT_EQ(TSize(8, 6), size);
  // Factor 1 without margins, and sizes below 1, leave the bytes alone.
  bytes = BytesOf(container.Get());
  TVYRImageTools::CropAndResize(container.Get(), 1, TRect());
  TVYRImageTools::Resize(container.Get(), 0, 6);
  EXPECT_EQ(bytes, BytesOf(container.Get()));
  TVYRImageTools::CropAndResize(nullptr, 0.5, TRect());
}

TEST_F(TGdiplusHost, AFailingEncoderLeavesTheContainersPictureWhole)
{
  TRegistration registration(TTestFormatFailingEncoder::ClassRef());
  // 16 bytes: as long as WebP's preamble, so that the picture is recognised.
  const TBytes picture = {'Q', 'I', 'M', 'G', 8, 4, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 2, 3, 4};
  TFreeGuard<TStream> source(StreamOf(picture));
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(source.Get()));
  ExpectRaises<EVYRImageFormatError>([&] { TVYRImageTools::CropAndResize(container.Get(), 0.5, TRect()); },
      L"No space left");
  EXPECT_EQ(picture, BytesOf(container.Get()));
}

// ---------------------------------------------------------------------------------------------
// Drawing, assignment and recolouring

namespace
{
// A premultiplied surface over words of our own, with a GDI+ graphics on it.
class TTarget
{
public:
  TTarget(int32_t AWidth, int32_t AHeight) : Width(AWidth), Words(size_t(AWidth) * AHeight, 0)
  {
    Bitmap = GpCreateBitmap(AWidth, AHeight, Words.data(), PixelFormat32bppPARGB);
    Gdiplus::DllExports::GdipGetImageGraphicsContext(Bitmap, &Graphics);
  }
  ~TTarget()
  {
    Flush();
    Gdiplus::DllExports::GdipDisposeImage(Bitmap);
  }
  uint32_t At(int32_t X, int32_t Y)
  {
    Flush();
    return Words[size_t(Y) * Width + X];
  }
  void Flush()
  {
    if (Graphics)
      Gdiplus::DllExports::GdipDeleteGraphics(Graphics);
    Graphics = nullptr;
  }

  int32_t Width;
  TWords Words;
  GpBitmap* Bitmap = nullptr;
  GpGraphics* Graphics = nullptr;
};
} // namespace

TEST_F(TGdiplusHost, DrawsWithConstantAlphaAndInNineParts)
{
  TFreeGuard<TVYRImage> red(ImageOf(TWords(4, 0xFFFF0000), 2, 2));
  {
    TTarget target(4, 4);
    red->Draw(target.Graphics, TRect(0, 0, 4, 4), 128);
    uint32_t pixel = target.At(2, 2);
    EXPECT_NEAR(0x80, int(pixel >> 24), 1);
    EXPECT_NEAR(0x80, int((pixel >> 16) & 0xFF), 1);
    EXPECT_EQ(0u, pixel & 0xFFFF);
  }
  // Red corners, green edges and a blue centre, three pixels each way. Drawn three times
  // larger in nine parts, the corners keep their size and the centre takes the rest; a plain
  // stretch would put red at (6, 6).
  const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;
  TWords words;
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x)
    {
      bool middleX = x >= 3 && x < 6, middleY = y >= 3 && y < 6;
      words.push_back(middleX && middleY ? B : (middleX || middleY ? G : R));
    }
  TFreeGuard<TVYRImage> framed(ImageOf(words, 9, 9));
  framed->SetPixelOffsetMode(ipomHalf);
  TTarget target(27, 27);
  framed->Draw(target.Graphics, TRect(0, 0, 27, 27), framed->ClientRect(), TRect(3, 3, 3, 3));
  EXPECT_EQ(R, target.At(1, 1));
  EXPECT_EQ(R, target.At(25, 25));
  EXPECT_EQ(G, target.At(13, 1));
  EXPECT_EQ(G, target.At(1, 13));
  EXPECT_EQ(B, target.At(6, 6));
  EXPECT_EQ(B, target.At(13, 13));
}

TEST_F(TGdiplusHost, AssignsFromAndToTheClassLibrarysGraphics)
{
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(2, 1, pf32bit));
  vySetBitmapBits(bitmap.Get(), {TVYRPixel32::Create(0x80, 0x40, 0, 0), TVYRPixel32::Create(0xFF, 0, 0, 0xFF)});
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->Assign(bitmap.Get());
  EXPECT_EQ((TWords{0x80400000, 0xFF0000FF}), PixelsOf(image.Get(), PixelFormat32bppPARGB));

  // Another image: pixels and drawing modes, not the format.
  image->SetInterpolation(TVYRBoolean::True);
  TFreeGuard<TVYRImage> copy(New<TVYRImage>());
  copy->Assign(image.Get());
  EXPECT_TRUE(copy->Equals(image.Get()));
  EXPECT_EQ(TVYRBoolean::True, copy->Interpolation());

  // A picture holding a 24-bit bitmap goes through its graphic.
  TFreeGuard<TBitmap> opaque(New<TBitmap>(3, 2));
  opaque->SetPixelFormat(pf24bit);
  opaque->Canvas()->Brush()->SetColor(TColor(0x203040));
  opaque->Canvas()->FillRect(TRect(0, 0, 3, 2));
  TFreeGuard<TPicture> picture(New<TPicture>());
  picture->SetGraphic(opaque.Get());
  image->Assign(picture.Get());
  EXPECT_EQ(TRect(0, 0, 3, 2), image->ClientRect());
  EXPECT_EQ(0xFF403020u, PixelsOf(image.Get())[4]);

  // To a picture: the image's own format (a bitmap here).
  TFreeGuard<TPicture> target(New<TPicture>());
  target->Assign(image.Get());
  EXPECT_EQ(3, target->Width());
  image->Assign(nullptr);
  EXPECT_TRUE(image->IsEmpty());
  target->Assign(image.Get());
  EXPECT_EQ(nullptr, target->Graphic());
}

TEST_F(TGdiplusHost, RecoloursWithAColorSchema)
{
  TFreeGuard<TVYRImage> image(ImageOf({0xFFFF0000}, 1, 1));
  EXPECT_FALSE(image->ApplyColorSchema(TVYRColorSchema::Default()));
  EXPECT_EQ(0xFFFF0000u, PixelsOf(image.Get())[0]);
  TVYRPixel32 expected = TVYRPixel32::Create(0xFF, 0xFF, 0, 0);
  TVYRColors::ApplyColorSchema(expected, TVYRColorSchema::Create(170, 100));
  EXPECT_TRUE(image->ApplyColorSchema(TVYRColorSchema::Create(170, 100)));
  EXPECT_EQ(expected.Value(), PixelsOf(image.Get())[0]);
  TFreeGuard<TVYRImage> empty(New<TVYRImage>());
  EXPECT_FALSE(empty->ApplyColorSchema(TVYRColorSchema::Create(170, 100)));
}

TEST_F(TGdiplusHost, LoadAsksItsOwnFormatForTheSizeOnceThenTheOthers)
{
  TRegistration registration(TTestFormatCountingSizes::ClassRef());
  // PNG bytes: this format's header tells nothing, PNG's tells the size.
  TFreeGuard<TStream> png(StreamOf(Encoded(3, 2, TVYRImageFormatPNG::ClassRef())));
  TTestFormatCountingSizes::Asked = 0;
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  TTestFormatCountingSizes::ClassRef()->Load(png.Get(), image.Get());
  EXPECT_EQ(1, TTestFormatCountingSizes::Asked);
  EXPECT_EQ(3, image->Width());
  EXPECT_EQ(2, image->Height());
  // A size past the limit told by another format's header (PNG's IHDR claiming 16,384 x 16,384).
  TBytes claim = Encoded(3, 2, TVYRImageFormatPNG::ClassRef());
  for (size_t at : {16u, 20u})
    claim[at] = 0, claim[at + 1] = 0, claim[at + 2] = 0x40, claim[at + 3] = 0;
  TFreeGuard<TStream> claimed(StreamOf(claim));
  TTestFormatCountingSizes::Asked = 0;
  ExpectRaises<EVYRImageFormatError>([&] { TTestFormatCountingSizes::ClassRef()->Load(claimed.Get(), image.Get()); },
      L"The image is too large");
  EXPECT_EQ(1, TTestFormatCountingSizes::Asked);
  EXPECT_EQ(3, image->Width());
}

TEST_F(TGdiplusHost, CompressedPicturesClaimingOverTwoGigabytesOfPixelsAreRefused)
{
  TFreeGuard<TVYRImage> image(ImageOf({0xFFFF0000, 0xFF00FF00}, 2, 1));
  // A JPEG of 225 bytes whose frame claims 32,639 x 32,639 pixels (found by fuzzing): the
  // decoder would allocate its 4 GB before reading a line.
  const TBytes gigapixel = {
      0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01,
      0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x10, 0x4C, 0x61, 0x76, 0x63, 0x35, 0x39, 0x2E, 0x33,
      0x37, 0x2E, 0x31, 0x30, 0x30, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x04, 0x04, 0x04, 0x04,
      0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
      0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x07, 0x07, 0x07, 0x06, 0x06, 0x07,
      0x07, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x0A, 0x0A,
      0x0A, 0x0C, 0x0C, 0x0B, 0x0B, 0x0E, 0x0E, 0x0E, 0x11, 0x11, 0x14, 0xFF, 0xC4, 0x00, 0x4C, 0x00,
      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x06, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x06, 0x07, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x7F, 0x7F,
      0x7F, 0x7F, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x0C,
      0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x8B, 0x00, 0x51, 0x7F, 0x7F, 0xFF,
      0xD9};
  TFreeGuard<TStream> stream(StreamOf(gigapixel));
  ExpectRaises<EVYRImageFormatError>([&] { image->LoadFromStream(stream.Get()); }, L"The image is too large");
  EXPECT_EQ(2, image->Width());
  // The same with damaged bytes between its markers, which the decoder passes over.
  TBytes damaged = gigapixel;
  damaged.insert(damaged.begin() + 2, {'L', 'a', 'v', 'c', 0});
  TFreeGuard<TStream> damagedStream(StreamOf(damaged));
  EXPECT_THROW(image->LoadFromStream(damagedStream.Get()), EVYRImageFormatError);
  EXPECT_EQ(2, image->Width());
  EXPECT_EQ(0, LiveObjects(L"TOwningGdiplusStream"));
}

TEST_F(TGdiplusHost, IconsWhoseImagesAreMissingOrClaimMoreRowsThanTheyHoldAreRefused)
{
  // One 2 x 2 image at 32 bits: the header counts the colour and the mask rows (height 4).
  auto icon = [](int32_t AHeaderHeight) {
    TBytes bytes = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    TBytes header(40, 0);
    header[0] = 40;
    header[4] = 2;
    std::memcpy(&header[8], &AHeaderHeight, 4);
    header[12] = 1;
    header[14] = 32;
    bytes.insert(bytes.end(), header.begin(), header.end());
    const TBytes pixels = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF, 0x70, 0x80, 0x90, 0xFF, 0xA0, 0xB0, 0xC0, 0xFF,
        0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    const uint32_t length = uint32_t(bytes.size() - 22);
    std::memcpy(&bytes[14], &length, 4);
    return bytes;
  };
  TFreeGuard<TStream> good(StreamOf(icon(4)));
  TFreeGuard<TVYRImage> image(New<TVYRImage>(good.Get()));
  EXPECT_EQ(2, image->Width());
  EXPECT_EQ(2, image->Height());

  // 2^26 rows claimed by a file of 86 bytes: refused before the system's decoder allocates them,
  // and the picture stays.
  TFreeGuard<TStream> tall(StreamOf(icon(0x04000800)));
  EXPECT_THROW(image->LoadFromStream(tall.Get()), EVYRImageFormatError);
  EXPECT_EQ(2, image->Width());
  EXPECT_EQ(0, LiveObjects(L"TOwningGdiplusStream"));

  // A directory of no images followed by an image entry and PNG chunks (found by fuzzing): the
  // system's decoder wrote past its buffer on it and damaged the heap.
  const TBytes noImages = {
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x40, 0x00,
      0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x40, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x0B,
      0x00, 0x00, 0x13, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00,
      0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x80, 0xFF, 0x00, 0x00, 0x40, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x09,
      0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x4F, 0x25, 0xC4,
      0xD6, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x60, 0xF8, 0x87,
      0x84, 0x88, 0xE2, 0x00, 0x00, 0x8D, 0x23, 0x0F, 0xE1, 0x52, 0x65, 0x68, 0xBD, 0x00, 0x00, 0x00,
      0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  TFreeGuard<TStream> empty(StreamOf(noImages));
  EXPECT_THROW(image->LoadFromStream(empty.Get()), EVYRImageFormatError);
  EXPECT_EQ(2, image->Width());
  EXPECT_EQ(0, LiveObjects(L"TOwningGdiplusStream"));
}
