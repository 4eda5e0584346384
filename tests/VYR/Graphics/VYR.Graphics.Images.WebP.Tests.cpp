// WebP pictures through libwebp.dll beside the library: detection, decoding of the files that
// Debian's cwebp made against dwebp's pixels (tests/VYR/Graphics/Files/make-webp-files.sh),
// damaged and oversized files, encoding, and a library without the DLL.
#include "FileTestFolder.h"
#include "TestUtils.h"
#include "ImagePixels.h"
#include "BoundedRun.h"
#include "ChildTestRun.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.FileSystem.Streams.h"

namespace
{

String WebPFile(const String& AName)
{
  return SourceFile(L"tests/VYR/Graphics/Files/" + AName);
}

TMemoryStream* StreamOf(const TBytes& ABytes, size_t AOffset = 0)
{
  TMemoryStream* stream = New<TMemoryStream>();
  const TBytes prefix(AOffset, 0x5A);
  if (AOffset)
    stream->WriteBuffer(prefix.data(), int64_t(AOffset));
  stream->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
  stream->SetPosition(int64_t(AOffset));
  return stream;
}

// The largest difference of one channel between two pictures of the same size.
int MaxChannelDifference(const TWords& A, const TWords& B)
{
  int result = 0;
  for (size_t i = 0; i < A.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      result = std::max(result, std::abs(int((A[i] >> shift) & 0xFF) - int((B[i] >> shift) & 0xFF)));
  return result;
}

bool HasTranslucentPixel(const TWords& AWords)
{
  return std::any_of(AWords.begin(), AWords.end(), [](uint32_t w) { return (w >> 24) != 0xFF; });
}

class TWebPHost : public ::testing::Test
{
protected:
  void SetUp() override { GdipInit(); }
};

// A picture of straight ARGB words: colour ramps (smooth, as the lossy encoder's subsampled
// colour needs for a close match) under alpha from 40 to 255 that changes from pixel to pixel.
TVYRImage* TranslucentPicture(int32_t AWidth, int32_t AHeight)
{
  TWords words(size_t(AWidth) * AHeight);
  for (int32_t y = 0; y < AHeight; ++y)
    for (int32_t x = 0; x < AWidth; ++x)
    {
      const uint32_t r = uint32_t(x * 255 / std::max(1, AWidth - 1)), g = uint32_t(y * 255 / std::max(1, AHeight - 1));
      const uint32_t b = (r + g) / 2, a = uint32_t(40 + (x * 7 + y * 13) % 216);
      words[size_t(y) * AWidth + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  TVYRImage* image = New<TVYRImage>();
  image->LoadFromBits(reinterpret_cast<const TVYRPixel32*>(words.data()), AWidth, AHeight, afDefined);
  return image;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Registration and detection

TEST(WebPFormat, IsRegisteredLastAndFoundBySignatureExtensionAndMimeType)
{
  const TVYRImageFormatClass webp = TVYRImageFormatWebP::ClassRef();
  ASSERT_TRUE(webp->CheckIsAvailable());
  EXPECT_EQ(L"*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;*.webp;", TVYRImageFormatRepository::GetExtList());
  ASSERT_LT(0, TVYRImageFormatRepository::Count());
  EXPECT_EQ(webp, TVYRImageFormatRepository::Formats(TVYRImageFormatRepository::Count() - 1));
  EXPECT_EQ(16, TVYRImageFormatRepository::MaxPreamble());
  EXPECT_EQ(webp, TVYRImageFormatRepository::GetFormatByExt(L".WebP"));
  EXPECT_EQ(webp, TVYRImageFormatRepository::GetFormat(String(L"IMAGE/WEBP")));
  EXPECT_EQ(L"image/webp", TVYRImageFormatRepository::GetMimeType(L".webp"));
  String filter, ext;
  EXPECT_TRUE(TVYRImageFormatRepository::GetDialogFilter(String(L"image/webp"), filter, ext));
  EXPECT_EQ(L"Web Images (*.webp)|*.webp", filter);

  // By signature, in registration order: "WEBP" within the first 16 bytes, unless an earlier
  // format takes the bytes.
  auto padded = [](std::initializer_list<uint8_t> AHead, size_t AWebPAt) {
    TBytes bytes(AHead);
    bytes.resize(16, 0);
    if (AWebPAt + 4 <= bytes.size())
      std::memcpy(bytes.data() + AWebPAt, "WEBP", 4);
    return bytes;
  };
  struct
  {
    TBytes Bytes;
    TVYRImageFormatClass Format;
  } cases[] = {
      {padded({'R', 'I', 'F', 'F', 1, 0, 0, 0}, 8), webp},
      {padded({}, 12), webp},                                                         // last place within 16 bytes
      {padded({}, 13), nullptr},                                                      // reaches past it
      {padded({0x89, 'P', 'N', 'G'}, 8), TVYRImageFormatPNG::ClassRef()},              // PNG is tried first
      {padded({0xFF, 0xD8, 0xFF, 0xE0}, 4), TVYRImageFormatJPEG::ClassRef()},          // so is JPEG
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8'}, nullptr}, // 15 bytes: too short
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, nullptr},                 // so is a 10-byte PNG
  };
  for (auto& item : cases)
  {
    TFreeGuard<TStream> stream(StreamOf(item.Bytes));
    EXPECT_EQ(item.Format, TVYRImageFormatRepository::GetFormat(stream.Get())) << item.Bytes.size();
    EXPECT_EQ(0, stream->Position());
  }
  for (const wchar_t* name : {L"lossless.webp", L"lossy-alpha.webp", L"damaged.webp", L"huge.webp"})
  {
    TFreeGuard<TStream> stream(StreamOf(TFileTestFolder::ReadFile(WebPFile(name))));
    EXPECT_EQ(webp, TVYRImageFormatRepository::GetFormat(stream.Get())) << U8(name);
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST_F(TWebPHost, DecodesCwebpsFilesToDwebpsPixels)
{
  struct
  {
    const wchar_t* Name;
    int Tolerance;
    bool Alpha;
  } cases[] = {
      {L"lossless", 0, false},
      {L"lossless-alpha", 0, true},
      {L"lossy", 3, false},
      {L"lossy-alpha", 3, true},
  };
  for (auto& item : cases)
  {
    SCOPED_TRACE(U8(item.Name));
    const String name = WebPFile(String(item.Name) + L".webp");
    TFreeGuard<TVYRImage> expected(New<TVYRImage>(WebPFile(String(item.Name) + L".png")));
    const TWords want = PixelsOf(expected.Get());
    ASSERT_EQ(size_t(64 * 48), want.size());
    EXPECT_EQ(item.Alpha, HasTranslucentPixel(want));

    // From a file (the stream is copied) and from memory after other bytes (decoded in place).
    TFreeGuard<TVYRImage> fromFile(New<TVYRImage>(name));
    TFreeGuard<TStream> memory(StreamOf(TFileTestFolder::ReadFile(name), 7));
    TFreeGuard<TVYRImage> fromMemory(New<TVYRImage>());
    fromMemory->LoadFromStream(memory.Get());
    for (TVYRImage* image : {fromFile.Get(), fromMemory.Get()})
    {
      ASSERT_EQ(64, image->Width());
      ASSERT_EQ(48, image->Height());
      const TWords got = PixelsOf(image);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_LE(MaxChannelDifference(want, got), item.Tolerance);
      if (item.Alpha)
      {
        for (size_t i = 0; i < got.size(); ++i)
        {
          ASSERT_EQ(want[i] >> 24, got[i] >> 24) << "alpha of pixel " << i;
        }
      }
    }

    TVYRImageFormatClass format = nullptr;
    TSize size;
    TFreeGuard<TStream> file(New<TVYRFileStream>(name, fmOpenRead | fmShareDenyWrite));
    EXPECT_TRUE(TVYRImageFormatRepository::GetImageInfo(file.Get(), format, size));
    EXPECT_EQ(TVYRImageFormatWebP::ClassRef(), format);
    EXPECT_EQ(TSize(64, 48), size);
  }
}

TEST_F(TWebPHost, DamagedAndOversizedFilesLeaveThePictureAsItWas)
{
  // damaged.webp is cut in the middle: libwebp refuses it. huge.webp's header claims 16384 x
  // 16384 over a few kilobytes, and true-huge.webp is a picture of one colour that truly has
  // that size: both are refused before decoding, with the error every format gives a picture
  // past the size limit.
  struct TCase
  {
    const wchar_t* Name;
    bool Raises;
  } cases[] = {{L"damaged.webp", false}, {L"huge.webp", true}, {L"true-huge.webp", true}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    const TBytes bytes = TFileTestFolder::ReadFile(WebPFile(c.Name));
    ASSERT_FALSE(bytes.empty());
    auto load = [&](TVYRImage* AImage) {
      TFreeGuard<TStream> stream(StreamOf(bytes));
      if (c.Raises)
        ExpectRaises<EVYRImageFormatError>([&] { AImage->LoadFromStream(stream.Get()); }, L"The image is too large");
      else
        AImage->LoadFromStream(stream.Get());
    };
    TFreeGuard<TVYRImage> image(New<TVYRImage>());
    ASSERT_TRUE(FinishesWithin(60000, [&] { load(image.Get()); }));
    EXPECT_TRUE(image->IsEmpty());

    TFreeGuard<TVYRImage> held(TranslucentPicture(3, 2));
    const TWords before = PixelsOf(held.Get());
    load(held.Get());
    EXPECT_EQ(3, held->Width());
    EXPECT_EQ(before, PixelsOf(held.Get()));
  }
  // The true one's header tells the size it has.
  {
    const TBytes bytes = TFileTestFolder::ReadFile(WebPFile(L"true-huge.webp"));
    TSize size;
    TFreeGuard<TStream> stream(StreamOf(bytes));
    EXPECT_TRUE(TVYRImageFormatWebP::ClassRef()->GetSize(stream.Get(), size));
    EXPECT_EQ(TSize(16384, 16384), size);
  }
  // The size probe reads only the header, which claims what it claims.
  TSize size;
  TFreeGuard<TStream> huge(StreamOf(TFileTestFolder::ReadFile(WebPFile(L"huge.webp"))));
  EXPECT_TRUE(TVYRImageFormatWebP::ClassRef()->GetSize(huge.Get(), size));
  EXPECT_EQ(TSize(16384, 16384), size);
  // Every byte string that is no WebP at all: nothing, and no size.
  for (const TBytes& junk : {TBytes{}, TBytes{'R', 'I', 'F', 'F'}, TBytes(64, 0xFF)})
  {
    TFreeGuard<TStream> stream(StreamOf(junk));
    EXPECT_FALSE(TVYRImageFormatWebP::ClassRef()->GetSize(stream.Get(), size)) << junk.size();
    TFreeGuard<TVYRImage> image(New<TVYRImage>());
    TVYRImageFormatWebP::ClassRef()->Load(stream.Get(), image.Get());
    EXPECT_TRUE(image->IsEmpty()) << junk.size();
  }
}

// ---------------------------------------------------------------------------------------------
// Encoding

TEST_F(TWebPHost, SavedPicturesReadBackWithTheirSizeAndAlpha)
{
  TFileTestFolder folder;
  for (TSize dimensions : {TSize(64, 48), TSize(1, 1), TSize(17, 5)})
  {
    SCOPED_TRACE(dimensions.cx * 1000 + dimensions.cy);
    TFreeGuard<TVYRImage> picture(TranslucentPicture(dimensions.cx, dimensions.cy));
    const String name = folder / L"saved.WEBP";
    picture->SaveToFile(name); // by the extension
    const TBytes bytes = TFileTestFolder::ReadFile(name);
    ASSERT_GE(bytes.size(), size_t(16));
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WEBP", 4));

    TFreeGuard<TVYRImage> loaded(New<TVYRImage>(name));
    ASSERT_EQ(dimensions.cx, loaded->Width());
    ASSERT_EQ(dimensions.cy, loaded->Height());
    const TWords want = PixelsOf(picture.Get()), got = PixelsOf(loaded.Get());
    ASSERT_EQ(want.size(), got.size());
    // The encoder is lossy (at quality 100) for colour, lossless for alpha.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(want[i] >> 24, got[i] >> 24) << "alpha of pixel " << i;
    EXPECT_LE(MaxChannelDifference(want, got), 24);
  }
}

TEST_F(TWebPHost, APictureTheEncoderRefusesRaisesAndWritesNothing)
{
  // WebP pictures are at most 16383 pixels wide.
  TFreeGuard<TVYRImage> wide(TranslucentPicture(16384, 1));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  ExpectRaises<EVYRImageFormatError>(
      [&] { wide->SaveToStream(stream.Get(), TVYRImageFormatWebP::ClassRef()); }, L"WebP failed to encode the image");
  EXPECT_EQ(0, stream->Size());
}

// ---------------------------------------------------------------------------------------------
// Without libwebp.dll: a copy of this test program and of the DLLs beside it, less libwebp.dll,
// runs the suite below in a folder of its own. Its current folder is the build's, which holds
// libwebp.dll: a library that looked there would find it.

TEST(WebPAbsent, TheFormatIsUnavailableAndNothingElseChanges)
{
  wchar_t self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  const String exe = self;
  const String bin = exe.substr(0, exe.rfind(L'\\') + 1);
  TFileTestFolder folder;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((bin + L"*.dll").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  int copied = 0;
  do
  {
    if (_wcsicmp(found.cFileName, L"libwebp.dll") == 0)
      continue;
    ASSERT_TRUE(CopyFileW((bin + found.cFileName).c_str(), (folder / found.cFileName).c_str(), FALSE)) << U8(found.cFileName);
    ++copied;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  ASSERT_LT(0, copied);
  const String copy = folder / L"Tests.WebPAbsent.exe";
  ASSERT_TRUE(CopyFileW(exe.c_str(), copy.c_str(), FALSE));

  const String report = folder / L"child.xml";
  SetEnvironmentVariableW(L"QUVO_WEBP_ABSENT", L"1");
  TLeaveGuard unset([] { SetEnvironmentVariableW(L"QUVO_WEBP_ABSENT", nullptr); });
  RunChildTest(copy, L"WebPWithoutTheLibrary.DISABLED_RunInAFolderWithoutTheDLL", report, bin.c_str(), 240000);
}

// Disabled in the test programs' own runs: only the copy that WebPAbsent makes runs it.
TEST(WebPWithoutTheLibrary, DISABLED_RunInAFolderWithoutTheDLL)
{
  ASSERT_NE(0u, GetEnvironmentVariableW(L"QUVO_WEBP_ABSENT", nullptr, 0)) << "runs in the copy that WebPAbsent makes";
  GdipInit();
  const TVYRImageFormatClass webp = TVYRImageFormatWebP::ClassRef();
  EXPECT_EQ(nullptr, GetModuleHandleW(L"libwebp.dll"));
  EXPECT_EQ(L"*.png;*.bmp;*.gif;*.jpg;*.jpeg;*.jpg;", TVYRImageFormatRepository::GetExtList());
  EXPECT_EQ(4, TVYRImageFormatRepository::MaxPreamble());
  EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormatByExt(L".webp"));
  EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormat(String(L"image/webp")));
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    SetLastError(0);
    EXPECT_FALSE(webp->CheckIsAvailable());
    // Each check asked the loader again, and the one in the current folder was not taken.
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError()) << attempt;
  }
  EXPECT_EQ(nullptr, GetModuleHandleW(L"libwebp.dll"));
  TVYRImageFormatRepository::Register(webp);
  EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormatByExt(L".webp"));

  // The other formats as ever: a short PNG is recognised again, a PNG round trip keeps its pixels.
  TFreeGuard<TStream> shortPNG(StreamOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}));
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), TVYRImageFormatRepository::GetFormat(shortPNG.Get()));
  TFreeGuard<TVYRImage> picture(TranslucentPicture(5, 3));
  TFreeGuard<TMemoryStream> png(New<TMemoryStream>());
  picture->SaveToStream(png.Get(), TVYRImageFormatPNG::ClassRef());
  png->SetPosition(0);
  TFreeGuard<TVYRImage> loaded(New<TVYRImage>(png.Get()));
  EXPECT_EQ(PixelsOf(picture.Get()), PixelsOf(loaded.Get()));

  // A WebP file is then no known picture: GDI+ is asked through the bitmap format and refuses it.
  TFreeGuard<TStream> file(StreamOf(TFileTestFolder::ReadFile(WebPFile(L"lossless.webp"))));
  EXPECT_EQ(nullptr, TVYRImageFormatRepository::GetFormat(file.Get()));
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  EXPECT_THROW(image->LoadFromStream(file.Get()), Exception);
  EXPECT_TRUE(image->IsEmpty());
  TSize size;
  EXPECT_FALSE(webp->GetSize(file.Get(), size));
  TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
  ExpectRaises<EVYRImageFormatError>(
      [&] { picture->SaveToStream(out.Get(), webp); }, L"WebP failed to encode the image");
}
