/*
 * Exercises the GDI+ layer: status checks, codecs, image drawing, constant alpha, the stream
 * adapter, the render and its shared resources. Drawing goes into bitmaps laid over vectors of
 * pixels, so results are read straight from memory once the graphics object is released or the
 * paint has ended. Reading a pixel therefore closes a surface for further drawing, and the tests
 * draw first and look afterwards. Pictures code their coordinates into their colours, which shows
 * where a drawn pixel came from. Resource tests compare handles to tell a shared object from a
 * newly made one.
 */
#include "TestUtils.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Images.h"

#include <atomic>
#include <functional>
#include <set>
#include <span>
#include <thread>

namespace
{
namespace Gp = Gdiplus::DllExports;

// Opaque, with every pixel of a picture telling its own coordinates apart.
uint32_t Coded(int32_t AX, int32_t AY)
{
  // Red carries x and green carries y in steps of 16, so Coded(2, 1) is 0xFF20104D. Coordinates
  // must stay below 16: at 16 the value no longer fits its byte and pixels stop being distinct.
  return 0xFF000000u | (uint32_t(AX * 16) << 16) | (uint32_t(AY * 16) << 8) | 0x4D;
}

// A 32-bit premultiplied surface over our own pixels, started as a host starts GDI+.
class TSurface
{
public:
  TSurface(int32_t AWidth, int32_t AHeight, uint32_t AFill = 0) : Width(AWidth), Height(AHeight), Pixels(AWidth * AHeight, AFill)
  {
    GdipInit();
    // The bitmap draws directly into the vector's memory, without a copy. Pixels must therefore
    // never be resized while the bitmap exists.
    Bitmap = GpCreateBitmap(Width, Height, Pixels.data(), PixelFormat32bppPARGB);
    EXPECT_NE(nullptr, Bitmap);
    EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetImageGraphicsContext(Bitmap, &Graphics));
  }
  ~TSurface()
  {
    // The graphics goes before the image it draws on; it is already null if At was called or a
    // render took it over.
    if (Graphics)
      Gp::GdipDeleteGraphics(Graphics);
    Gp::GdipDisposeImage(Bitmap);
  }
  // A picture of the given size whose pixels are Coded(x, y).
  static TSurface Picture(int32_t AWidth, int32_t AHeight)
  {
    // The pixels are written after the bitmap is made, which works because both use the same
    // memory.
    TSurface result(AWidth, AHeight);
    for (int32_t y = 0; y < AHeight; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
        result.Pixels[y * AWidth + x] = Coded(x, y);
    return result;
  }
  // What GDI+ drew (the graphics is released first, so nothing is pending).
  uint32_t At(int32_t AX, int32_t AY)
  {
    // Ends drawing on this surface for good: after the first call Graphics is null, and later
    // calls only read.
    if (Graphics)
    {
      Gp::GdipDeleteGraphics(Graphics);
      Graphics = nullptr;
    }
    return Pixels[AY * Width + AX];
  }

  int32_t Width, Height;
  std::vector<uint32_t> Pixels;
  GpBitmap* Bitmap = nullptr;
  GpGraphics* Graphics = nullptr;

  // Moving the vector hands over its buffer at the same address, so the bitmap still points at
  // valid pixels. The handles left behind are cleared so that only the new owner releases them.
  TSurface(TSurface&& R) noexcept : Width(R.Width), Height(R.Height), Pixels(std::move(R.Pixels)), Bitmap(R.Bitmap), Graphics(R.Graphics)
  {
    R.Bitmap = nullptr;
    R.Graphics = nullptr;
  }
};

CLSID Guid(const wchar_t* AText)
{
  CLSID result{};
  CLSIDFromString(AText, &result);
  return result;
}

// A stream that fails every transfer, as a broken medium does.
class TFailingStream : public TStream
{
public:
  // Neither transfer returns a value, since both helpers leave by an exception. Seek succeeds, so
  // a caller gets as far as the transfer before it fails.
  int32_t Read(void*, int32_t) override { RaiseStreamReadError(); }
  int32_t Write(const void*, int32_t) override { RaiseStreamWriteError(); }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Status, maps and codecs

TEST(GdipStatus, OnlyOkPassesAndFailuresCarryTheirStatus)
{
  GdipCheck(Gdiplus::Ok);
  ExpectRaises<EGdipException>([] { GdipCheck(Gdiplus::GenericError); }, L"Invalid operation in GDI+ (Code: 1)");
  // Caught by hand because the status has to be read from the exception object as well as the
  // message.
  try
  {
    GdipCheck(Gdiplus::OutOfMemory);
    FAIL();
  }
  catch (const EGdipException& e)
  {
    EXPECT_EQ(Gdiplus::OutOfMemory, e.Status());
    EXPECT_EQ("Invalid operation in GDI+ (Code: 3)", U8(e.Message()));
  }
}

TEST(GdipStatus, ModeMaps)
{
  // The maps are plain arrays indexed by enumerator value, so reordering an enumeration without
  // its map would select the wrong GDI+ mode.
  EXPECT_EQ(Gdiplus::InterpolationModeDefault, InterpolationModeMap[int(TVYRBoolean::Default)]);
  EXPECT_EQ(Gdiplus::InterpolationModeLowQuality, InterpolationModeMap[int(TVYRBoolean::False)]);
  EXPECT_EQ(Gdiplus::InterpolationModeHighQuality, InterpolationModeMap[int(TVYRBoolean::True)]);
  EXPECT_EQ(Gdiplus::PixelOffsetModeDefault, PixelOffsetModeMap[ipomDefault]);
  EXPECT_EQ(Gdiplus::PixelOffsetModeHalf, PixelOffsetModeMap[ipomHalf]);
  EXPECT_EQ(Gdiplus::PixelOffsetModeNone, PixelOffsetModeMap[ipomNone]);
  // The matrix must be the identity: the tiling test builds attributes from it that are meant to
  // leave colours alone.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(i == j ? 1.0f : 0.0f, GpDefaultColorMatrix.m[i][j]) << i << ", " << j;
}

TEST(GdipCodecs, FindEncodersByMimeTypeInAnyCase)
{
  GdipInit();
  const CLSID jpeg = Guid(L"{557CF401-1A04-11D3-9A73-0000F81EF32E}");
  const CLSID png = Guid(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}");
  struct TCase
  {
    const wchar_t* Mime;
    const CLSID* Expected; // nil: no encoder
  } cases[] = {
      {L"image/jpeg", &jpeg},
      {L"IMAGE/JPG", &jpeg}, // GDI+ lists no image/jpg encoder: found through image/jpeg
      {L"image/png", &png},
      {L"Image/PNG", &png},
      {L"image/webp", nullptr},
      {L"image/jpegx", nullptr},
      {L"", nullptr},
  };
  for (const TCase& c : cases)
  {
    // Reset for each case, so an identifier found earlier cannot make a later case pass.
    CLSID found = GUID_NULL;
    EXPECT_EQ(c.Expected != nullptr, GpGetCodecByMimeType(c.Mime, found)) << U8(c.Mime);
    if (c.Expected)
    {
      EXPECT_TRUE(IsEqualGUID(*c.Expected, found)) << U8(c.Mime);
    }
  }
}

TEST(GdipCodecs, SaveWithoutEncoderRaisesTheFormatError)
{
  TSurface picture = TSurface::Picture(2, 2);
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  // The encoder is looked up before anything is written, hence the stream of size 0 below. An
  // unknown type raises the image format error, while a failing medium raises the GDI+ one.
  ExpectRaises<EVYRImageFormatError>([&] { GpSaveToStream(picture.Bitmap, stream, L"image/x-none", nullptr); },
      L"GDI+ has no codec for the \"image/x-none\" mime-type");
  EXPECT_EQ(0, stream->Size());
  // A medium that fails makes GDI+ fail, and that raises; nothing crashes on the way.
  TFailingStream* failing = New<TFailingStream>();
  TFreeGuard failingGuard(failing);
  EXPECT_THROW(GpSaveToStream(picture.Bitmap, failing, L"image/png", nullptr), EGdipException);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(GdipDrawImage, StretchingLeavesTheLastRowAndColumnOutUnlessOffsetByHalf)
{
  // Wine samples beyond the source rectangle at the edges, so the pixels alone cannot tell
  // which rectangle the routine asked for: each result is compared with GDI+ drawing the
  // expected rectangle itself, and the rectangles must make a difference.
  TSurface picture = TSurface::Picture(10, 10);
  // Draws the picture at twice its size, either with a given source rectangle straight through
  // GDI+ or, without one, through GpDrawImage. Both ways share one setup, so a difference comes
  // only from the rectangle used.
  auto draw = [&](GpPixelOffsetMode AMode, const TRect* ASource) {
    TSurface target(20, 20);
    // Nearest neighbour copies source colours without mixing them, so a coded pixel can still be
    // recognised after stretching.
    Gp::GdipSetInterpolationMode(target.Graphics, Gdiplus::InterpolationModeNearestNeighbor);
    Gp::GdipSetPixelOffsetMode(target.Graphics, AMode);
    if (ASource)
      Gp::GdipDrawImageRectRectI(target.Graphics, picture.Bitmap, 0, 0, 20, 20, ASource->Left, ASource->Top,
          ASource->Width(), ASource->Height(), Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
    else
      GpDrawImage(target.Graphics, picture.Bitmap, nullptr, TRect(0, 0, 20, 20), TRect(0, 0, 10, 10), false);
    // Called only for its effect: it releases the graphics, so the pixels are complete before they
    // are copied out.
    target.At(0, 0);
    return target.Pixels;
  };
  const TRect whole(0, 0, 10, 10), reduced(0, 0, 9, 9);
  for (GpPixelOffsetMode mode : {PixelOffsetModeMap[ipomDefault], PixelOffsetModeMap[ipomNone]})
  {
    // Makes sure that the two rectangles give different pictures; otherwise the equality below
    // would hold whichever one was used.
    EXPECT_NE(draw(mode, &whole), draw(mode, &reduced)) << mode;
    EXPECT_EQ(draw(mode, &reduced), draw(mode, nullptr)) << mode;
  }
  // With half offset the whole source is read; measured exact under Wine: every source pixel
  // covers two by two.
  std::vector<uint32_t> half = draw(PixelOffsetModeMap[ipomHalf], nullptr);
  // A target of 20 over a source of 10 gives two pixels for each one, so target pixel (5, 3) shows
  // source pixel (2, 1).
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(Coded(x / 2, y / 2), half[y * 20 + x]) << x << ", " << y;
}

TEST(GdipDrawImage, TilesRepeatTheSourceAndAreCutAtTheTargetsEdges)
{
  TSurface picture = TSurface::Picture(16, 16);
  // Identity attributes force the tile-by-tile path; without attributes one texture fill does it.
  GpImageAttributes* identity = nullptr;
  // The identity matrix changes no colour, so both ways of tiling can be held against the same
  // expected pixels.
  ASSERT_EQ(Gdiplus::Ok, Gp::GdipCreateImageAttributes(&identity));
  TLeaveGuard identityGuard([&] { Gp::GdipDisposeImageAttributes(identity); });
  ASSERT_EQ(Gdiplus::Ok, Gp::GdipSetImageAttributesColorMatrix(identity, Gdiplus::ColorAdjustTypeBitmap, TRUE,
                             &GpDefaultColorMatrix, nullptr, Gdiplus::ColorMatrixFlagsDefault));
  struct TCase
  {
    GpImageAttributes* Attributes;
    TRect Source;
  } cases[] = {
      {nullptr, TRect(0, 0, 16, 16)},  // 3 x 2 tiles: the last column 8 wide, the second row 4 high
      {identity, TRect(0, 0, 16, 16)},
      {nullptr, TRect(2, 4, 12, 10)},  // a part: 10 x 6, so 4 x 4 tiles
      {identity, TRect(2, 4, 12, 10)},
  };
  const TRect target(3, 5, 43, 25); // 40 x 20
  for (const TCase& c : cases)
  {
    TSurface surface(50, 30);
    GpDrawImage(surface.Graphics, picture.Bitmap, c.Attributes, target, c.Source, true);
    // One texture fill without attributes; with them one stretched draw per tile.
    const TGpDrawImageCounts counts = GpDrawImageLastCounts();
    // A 16 x 16 source needs 3 x 2 = 6 draws for the 40 x 20 target. The 10 x 6 part needs 4 x 4 =
    // 16, the last row only 2 pixels high.
    const int32_t tiles = vyCalcPatternCount(40, c.Source.Width()) * vyCalcPatternCount(20, c.Source.Height());
    EXPECT_EQ(c.Attributes ? 0 : 1, counts.TextureFills) << c.Source.Width();
    EXPECT_EQ(c.Attributes ? tiles : 0, counts.Rectangles) << c.Source.Width();
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 50; ++x)
      {
        uint32_t expected = 0;
        // Tiles start at the target's corner, not at the surface's. For surface pixel (20, 5) the
        // column is (20 - 3) % 10 = 7 in the part that begins at (2, 4), which gives Coded(9, 4).
        // Pixels outside the target must stay 0.
        if (x >= target.Left && x < target.Right && y >= target.Top && y < target.Bottom)
          expected = Coded(c.Source.Left + (x - target.Left) % c.Source.Width(),
              c.Source.Top + (y - target.Top) % c.Source.Height());
        ASSERT_EQ(expected, surface.At(x, y)) << x << ", " << y << (c.Attributes ? " with" : " without")
                                              << " attributes, source width " << c.Source.Width();
      }
  }
}

TEST(GdipDrawImage, EmptyRectanglesDrawNothing)
{
  TSurface picture = TSurface::Picture(4, 4);
  // Each row makes one side of either the target or the source zero. The picture is opaque, so any
  // drawing would leave a nonzero pixel.
  const TRect rects[][2] = {
      {TRect(0, 0, 0, 8), TRect(0, 0, 4, 4)},
      {TRect(0, 0, 8, 0), TRect(0, 0, 4, 4)},
      {TRect(0, 0, 8, 8), TRect(0, 0, 0, 4)},
      {TRect(0, 0, 8, 8), TRect(0, 0, 4, 0)},
  };
  for (bool tile : {false, true})
    for (const auto& r : rects)
    {
      TSurface surface(8, 8);
      GpDrawImage(surface.Graphics, picture.Bitmap, nullptr, r[0], r[1], tile);
      for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(0u, surface.At(i % 8, i / 8)) << tile;
    }
}

// ---------------------------------------------------------------------------------------------
// Constant alpha

TEST(GdipAlphaBlend, OneAttributesObjectServesEveryAlpha)
{
  GdipInit();
  // Full opacity needs no attributes, and null stands for that.
  EXPECT_EQ(nullptr, TVYRGdiplusAlphaBlendAttributes::Get(255));
  GpImageAttributes* half = TVYRGdiplusAlphaBlendAttributes::Get(128);
  ASSERT_NE(nullptr, half);
  EXPECT_EQ(half, TVYRGdiplusAlphaBlendAttributes::Get(128));
  // The same object comes back with its alpha changed. A pointer kept from an earlier call
  // therefore follows the latest request, and has to be asked for again before each use.
  EXPECT_EQ(half, TVYRGdiplusAlphaBlendAttributes::Get(64));

  TSurface white(4, 4, 0xFFFFFFFF);
  // Draws white over black, so the result shows the alpha directly: 128 gives 0x80 in each colour
  // channel.
  auto drawAt = [&](uint8_t AAlpha) {
    TSurface black(4, 4, 0xFF000000);
    GpDrawImage(black.Graphics, white.Bitmap, TRect(0, 0, 4, 4), TRect(0, 0, 4, 4), false, AAlpha);
    return black.At(1, 1);
  };
  EXPECT_EQ(0xFF808080u, drawAt(128)); // measured exact under Wine
  EXPECT_EQ(0xFFFFFFFFu, drawAt(255));
  EXPECT_EQ(0xFF808080u, drawAt(128)); // after 255 the alpha is still right

  // Disposed, the attributes are built again for the same alpha, not skipped as still current.
  TVYRGdiplusAlphaBlendAttributes::Finalize();
  // Finalize must also forget which alpha was set last. If it did not, asking for 128 again would
  // look like no change and no object would be built.
  EXPECT_NE(nullptr, TVYRGdiplusAlphaBlendAttributes::Get(128));
  EXPECT_EQ(0xFF808080u, drawAt(128));
  TVYRGdiplusAlphaBlendAttributes::Finalize();
  EXPECT_EQ(0xFF808080u, drawAt(128));
}

TEST(GdipAlphaBlend, GdipFreeAndInitAgain)
{
  GdipInit();
  // Creates the shared attributes before GDI+ is freed, so that the draw after the restart shows
  // whether they were built anew.
  ASSERT_NE(nullptr, TVYRGdiplusAlphaBlendAttributes::Get(128));
  GdipFree();
  GdipInit();
  TSurface white(2, 2, 0xFFFFFFFF);
  TSurface black(2, 2, 0xFF000000);
  GpDrawImage(black.Graphics, white.Bitmap, TRect(0, 0, 2, 2), TRect(0, 0, 2, 2), false, 128);
  EXPECT_EQ(0xFF808080u, black.At(0, 0));
}

// ---------------------------------------------------------------------------------------------
// The stream adapter

TEST(GdipStream, PngRoundTripThroughALibraryStream)
{
  TSurface picture = TSurface::Picture(5, 3);
  // Index 7 is column 2 of row 1. Alpha 0x55 is a third of 255, so unpremultiplying multiplies by
  // three: 0x55, 0x2A and 0x11 become 0xFF, 0x7E and 0x33.
  picture.Pixels[7] = 0x55552A11; // premultiplied: a third opaque, exact when unpremultiplied
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  stream->WriteBuffer("head", 4); // saving starts at the stream's position
  GpSaveToStream(picture.Bitmap, stream, L"image/png", nullptr);
  ASSERT_GT(stream->Size(), 12);
  // The PNG signature follows the four bytes already present, so saving neither rewound the stream
  // nor overwrote them.
  EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(stream->Memory()) + 4, "\x89PNG\r\n\x1A\n", 8));

  // Wine's decoders read from the stream's start, so the picture is read from a stream of its own.
  TMemoryStream* file = New<TMemoryStream>();
  TFreeGuard fileGuard(file);
  stream->SetPosition(4);
  file->CopyFrom(stream, stream->Size() - 4);
  file->SetPosition(0);
  // The adapter only borrows the stream, whose guard still frees it. The guards end in reverse
  // order: the image goes first, then the adapter it may still read from, then the stream.
  TComPtr<IStream> adapter(New<TVYRGdiplusStream>(file));
  GpImage* loaded = nullptr;
  ASSERT_EQ(Gdiplus::Ok, Gp::GdipLoadImageFromStream(adapter.Get(), &loaded));
  TLeaveGuard loadedGuard([&] { Gp::GdipDisposeImage(loaded); });
  UINT width = 0, height = 0;
  Gp::GdipGetImageWidth(loaded, &width);
  Gp::GdipGetImageHeight(loaded, &height);
  ASSERT_EQ(5u, width);
  ASSERT_EQ(3u, height);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
    {
      Gdiplus::ARGB argb = 0;
      Gp::GdipBitmapGetPixel(static_cast<GpBitmap*>(loaded), x, y, &argb);
      // The coded pixels are opaque, so unpremultiplying leaves them as they were; only the one
      // translucent pixel changes its value.
      uint32_t expected = (x == 2 && y == 1) ? 0x55FF7E33u : Coded(x, y); // read back unpremultiplied
      EXPECT_EQ(expected, argb) << x << ", " << y;
    }
}

TEST(GdipStream, ReadsSeeksAndStatAnswerCodesNeverFaults)
{
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  stream->WriteBuffer("abcdef", 6);
  stream->SetPosition(0);
  TComPtr<IStream> adapter(New<TVYRGdiplusStream>(stream));
  char buffer[16] = {};
  ULONG n = 99;

  EXPECT_EQ(S_OK, adapter->Read(buffer, 4, &n));
  EXPECT_EQ(4u, n);
  // A short read is not an error: S_FALSE says that fewer bytes came than were asked for, and the
  // count tells how many. At the very end the answer is the same with a count of 0.
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 10, &n)); // past the end: what is left
  EXPECT_EQ(2u, n);
  EXPECT_EQ("ef", std::string(buffer, 2));
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 10, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(STG_E_INVALIDPOINTER, adapter->Read(nullptr, 1, &n));
  EXPECT_EQ(STG_E_INVALIDPOINTER, adapter->Write(nullptr, 1, &n));

  ULARGE_INTEGER position{};
  LARGE_INTEGER move{};
  struct TCase
  {
    int64_t Move;
    DWORD Origin;
    HRESULT Result;
    uint64_t Position; // of the stream afterwards
  } cases[] = {
      {2, STREAM_SEEK_SET, S_OK, 2},
      {3, STREAM_SEEK_CUR, S_OK, 5},
      {-1, STREAM_SEEK_END, S_OK, 5},
      {10, STREAM_SEEK_END, S_OK, 16}, // beyond the end is allowed
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 16},
      {-17, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 16},
      {INT64_MAX, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 16},
      {0, 3, STG_E_INVALIDFUNCTION, 16},
  };
  for (const TCase& c : cases)
  {
    move.QuadPart = c.Move;
    // A value that no case yields, so a successful seek has to write the position itself.
    position.QuadPart = 12345;
    EXPECT_EQ(c.Result, adapter->Seek(move, c.Origin, &position)) << c.Move << " from " << c.Origin;
    if (c.Result == S_OK)
    {
      EXPECT_EQ(c.Position, position.QuadPart);
    }
    // Checked after failures too, since a refused move must leave the underlying stream where it
    // was.
    EXPECT_EQ(int64_t(c.Position), stream->Position()) << c.Move << " from " << c.Origin;
  }
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 1, &n)); // beyond the end nothing is read
  EXPECT_EQ(0u, n);

  STATSTG stat;
  // Filled with a pattern first, so a field the adapter forgot to set would differ from the zeroed
  // structure it is compared with.
  std::memset(&stat, 0xCC, sizeof(stat));
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  STATSTG expected;
  std::memset(&expected, 0, sizeof(expected));
  expected.type = STGTY_STREAM;
  // The size is still 6 although the position was moved to 16: seeking past the end does not grow
  // the stream.
  expected.cbSize.QuadPart = 6;
  EXPECT_EQ(0, std::memcmp(&expected, &stat, sizeof(stat)));
  EXPECT_EQ(STG_E_INVALIDPOINTER, adapter->Stat(nullptr, 0));

  // The medium's errors become codes.
  TFailingStream* failing = New<TFailingStream>();
  TFreeGuard failingGuard(failing);
  TComPtr<IStream> broken(New<TVYRGdiplusStream>(failing));
  // Exceptions must not cross a COM boundary into GDI+, so the adapter turns them into result
  // codes and reports a count of 0.
  EXPECT_EQ(STG_E_READFAULT, broken->Read(buffer, 4, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(STG_E_WRITEFAULT, broken->Write(buffer, 4, &n));
  EXPECT_EQ(0u, n);
}

TEST(GdipStream, WritesSetsTheSizeAndCopies)
{
  TMemoryStream* source = New<TMemoryStream>();
  TFreeGuard sourceGuard(source);
  TMemoryStream* target = New<TMemoryStream>();
  TFreeGuard targetGuard(target);
  TComPtr<IStream> in(New<TVYRGdiplusStream>(source));
  TComPtr<IStream> out(New<TVYRGdiplusStream>(target));
  ULONG n = 0;
  EXPECT_EQ(S_OK, in->Write("0123456789", 10, &n));
  EXPECT_EQ(10u, n);
  ULARGE_INTEGER size{};
  size.QuadPart = 8;
  // Shrinking cuts the content to "01234567", which the copy below then reads from position 2.
  EXPECT_EQ(S_OK, in->SetSize(size));
  EXPECT_EQ(8, source->Size());

  source->SetPosition(2);
  ULARGE_INTEGER count{}, read{}, written{};
  // The count is an upper limit. Only six bytes remain, and reaching the end early still answers
  // S_OK with the true counts.
  count.QuadPart = 100;
  EXPECT_EQ(S_OK, in->CopyTo(out.Get(), count, &read, &written));
  EXPECT_EQ(6u, read.QuadPart);
  EXPECT_EQ(6u, written.QuadPart);
  EXPECT_EQ(std::string("234567"), std::string(static_cast<char*>(target->Memory()), size_t(target->Size())));

  // Both COM faces of the one object.
  TComPtr<ISequentialStream> sequential;
  EXPECT_EQ(S_OK, in->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(sequential.ReleaseAndGetAddressOf())));
  EXPECT_TRUE(sequential);
  // Starts as a non-null value so that the refused call is seen to clear it; a caller might
  // otherwise release a pointer it never received.
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(E_NOTIMPL, in->Clone(&clone));
  EXPECT_EQ(nullptr, clone);
}

// ---------------------------------------------------------------------------------------------
// The GDI+ render

namespace
{
constexpr TAlphaColor OpaqueRed = 0xFFFF0000u;

// A render drawing into a surface of our own pixels: it takes the surface's graphics over.
struct TRenderSurface
{
  TRenderSurface(int32_t AWidth, int32_t AHeight, uint32_t AFill = 0) : Surface(AWidth, AHeight, AFill)
  {
    // The render now owns the graphics. Clearing the surface's handle keeps its destructor from
    // deleting the same object again.
    Render = New<TVYRGdiplusRender>(Surface.Graphics);
    Surface.Graphics = nullptr;
  }
  // The render is freed here, before the Surface member is destroyed, so the graphics is gone by
  // the time its bitmap is disposed of.
  ~TRenderSurface() { Render->Free(); }
  // What the render drew: the paint ends first, so nothing is pending.
  uint32_t At(int32_t AX, int32_t AY)
  {
    // Everything to be drawn must be drawn before the first look at a pixel. Ending the paint
    // again on later calls does nothing.
    Render->EndPaint();
    return Surface.Pixels[AY * Surface.Width + AX];
  }
  // Alpha alone decides, which is meaningful only for a surface started with the transparent
  // default fill.
  bool Covered(int32_t AX, int32_t AY) { return (At(AX, AY) >> 24) != 0; }

  TSurface Surface;
  TVYRGdiplusRender* Render;
};

String FontFamilyName(GpFont* AFont)
{
  Gdiplus::GpFontFamily* family = nullptr;
  EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetFamily(AFont, &family));
  WCHAR name[LF_FACESIZE] = {};
  EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetFamilyName(family, name, LANG_NEUTRAL));
  // The family handle came from GDI+ as the caller's own and has to be deleted; the name is
  // already in a local buffer by then.
  Gp::GdipDeleteFontFamily(family);
  return name;
}
} // namespace

TEST(GdipRender, PaintsOneGraphicsAtATime)
{
  GdipInit();
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(8, 8));
  TFreeGuard<TVYRGdiplusRender> render(New<TVYRGdiplusRender>());
  EXPECT_EQ(L"GDI+", render->Name());
  EXPECT_EQ(L"GDI+", render->FriendlyName());
  render->BeginPaint(dib->Handle());
  EXPECT_NE(nullptr, render->Graphics());
  // A second start is refused while a paint is open, whereas ending twice is allowed, as the two
  // EndPaint calls below show.
  ExpectRaises<EInvalidGraphicOperation>([&] { render->BeginPaint(dib->Handle()); }, L"Render is already in paint stage");
  render->EndPaint();
  EXPECT_EQ(nullptr, render->Graphics());
  render->EndPaint();
  render->BeginPaint(dib->Canvas());
  render->FillRectangle(TRect(0, 0, 8, 8), OpaqueRed);
  render->EndPaint();
  // GDI may still hold batched operations, so it is flushed before the surface's memory is read
  // directly.
  GdiFlush();
  EXPECT_EQ(0xFFu, dib->GetPixel(4, 4).R);

  // The render answers the GDI interface and runs GDI code on its surface.
  TComPtr<IVYR2DRenderGdiCompatible> gdi;
  ASSERT_TRUE(Supports(static_cast<TObject*>(render.Get()), gdi));
  render->BeginPaint(dib->Handle());
  HDC drawnOn = nullptr;
  // The callback has run by the time GdiDraw returns, so the local variable can be captured by
  // reference and checked afterwards.
  gdi->GdiDraw([&](HDC DC, TRect&) { drawnOn = DC; });
  render->EndPaint();
  EXPECT_NE(nullptr, drawnOn);
}

TEST(GdipRender, RectanglesOutlineLikeGdiUnderAnyScale)
{
  GdipInit();
  struct TCase
  {
    float Scale;
    // The right and bottom edges are exclusive as in GDI, so a side of 10 ends at 10 x 1 - 1 = 9,
    // or at 10 x 2 - 1 = 19 under double scale.
    int32_t Last; // the last outlined column and row
  } cases[] = {{1, 9}, {2, 19}};
  for (const TCase& c : cases)
  {
    TRenderSurface s(30, 30);
    s.Render->ScaleWorldTransform(c.Scale);
    s.Render->DrawRectangle(0, 0, 10, 10, OpaqueRed, 1);
    for (int32_t i : {0, c.Last / 2, c.Last})
    {
      EXPECT_TRUE(s.Covered(0, i)) << c.Scale << " left " << i;
      EXPECT_TRUE(s.Covered(c.Last, i)) << c.Scale << " right " << i;
      EXPECT_TRUE(s.Covered(i, 0)) << c.Scale << " top " << i;
      EXPECT_TRUE(s.Covered(i, c.Last)) << c.Scale << " bottom " << i;
    }
    // Just past the outline nothing is drawn, so the edge is not a pixel too far out; the centre
    // is free, so the shape is not filled.
    EXPECT_FALSE(s.Covered(c.Last + 1, c.Last / 2)) << c.Scale;
    EXPECT_FALSE(s.Covered(c.Last / 2, c.Last + 1)) << c.Scale;
    EXPECT_FALSE(s.Covered(c.Last / 2, c.Last / 2)) << c.Scale;
  }
}

TEST(GdipRender, PixelThicknessFollowsEveryTransformButTranslation)
{
  GdipInit();
  auto scaled = [](float AFactor) { return XFORM{AFactor, 0, 0, AFactor, 0, 0}; };
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRGdiplusRender*)> Steps;
    float Thickness;
    int32_t First, Last; // the outlined columns of DrawRectangle(0, 0, 10, 10)
  } cases[] = {
      {"identity", [](TVYRGdiplusRender*) {}, 1, 0, 9},
      {"set 2x", [&](TVYRGdiplusRender* R) { R->SetWorldTransform(scaled(2)); }, 0.5f, 0, 19},
      {"modified by 3x", [&](TVYRGdiplusRender* R) { R->ModifyWorldTransform(scaled(3)); }, 1 / 3.0f, 0, 29},
      {"scaled 2x after set 2x", [&](TVYRGdiplusRender* R) { R->SetWorldTransform(scaled(2)); R->ScaleWorldTransform(2); },
          0.25f, 0, 39},
      {"saved, scaled, restored",
          [](TVYRGdiplusRender* R) {
            // Receives the state from the save call and hands it back to the restore, which must
            // bring back the thickness along with the transform.
            TVYR2DRenderRawData state = nullptr;
            R->SaveWorldTransform(state);
            R->ScaleWorldTransform(2);
            R->RestoreWorldTransform(state);
          },
          1, 0, 9},
      {"scaled 2x, translated", [](TVYRGdiplusRender* R) { R->ScaleWorldTransform(2); R->TranslateWorldTransform(5, 5); },
          0.5f, 10, 29},
  };
  for (const TCase& c : cases)
  {
    // Wide enough for the farthest outline, which ends at column 39, and for the free column after
    // it.
    TRenderSurface s(48, 48);
    c.Steps(s.Render);
    EXPECT_NEAR(c.Thickness, s.Render->PixelThickness(), 1e-4) << c.Name;
    // The rectangle's far corner in world units must land one past the last outlined pixel, for
    // example at 20 under 2x.
    TPointF corner[1] = {TPointF(10, 10)};
    s.Render->TransformPoints(corner, 1);
    EXPECT_NEAR(float(c.Last + 1), corner[0].X, 1e-3) << c.Name;
    s.Render->DrawRectangle(0, 0, 10, 10, OpaqueRed, 1);
    const int32_t middle = (c.First + c.Last) / 2;
    EXPECT_FALSE(s.Covered(c.First - 1, middle)) << c.Name;
    EXPECT_TRUE(s.Covered(c.First, middle)) << c.Name;
    EXPECT_TRUE(s.Covered(c.Last, middle)) << c.Name;
    EXPECT_FALSE(s.Covered(c.Last + 1, middle)) << c.Name;
    EXPECT_TRUE(s.Covered(middle, c.Last)) << c.Name;
    EXPECT_FALSE(s.Covered(middle, c.Last + 1)) << c.Name;
    EXPECT_FALSE(s.Covered(middle, middle)) << c.Name;
  }
}

TEST(GdipRender, OutlinesStayOnTheirShapes)
{
  GdipInit();
  // Every outline of the box (8, 8) to (24, 24), width 1: it reaches the box's sides, within a
  // pixel, and leaves its middle free.
  const TPoint square[4] = {{8, 8}, {24, 8}, {24, 24}, {8, 24}};
  // Its corners touch the middles of the box's four sides, so a curve through them reaches the
  // same bounds as the other shapes.
  const TPoint diamond[4] = {{16, 8}, {24, 16}, {16, 24}, {8, 16}};
  enum TShape { shEllipse, shPolygon, shPath, shCurve, shLine };
  for (TShape shape : {shEllipse, shPolygon, shPath, shCurve, shLine})
  {
    TRenderSurface s(32, 32);
    switch (shape)
    {
    case shEllipse:
      s.Render->DrawEllipse(8, 8, 24, 24, OpaqueRed, 1);
      break;
    case shPolygon:
      // The 3 is the index of the last point, not the number of points. With three points the
      // closing edge would run from (24, 24) to (8, 8) through the centre, which must stay free.
      s.Render->DrawPolygon(square, 3, OpaqueRed, 1);
      break;
    case shPath:
    {
      TFreeGuard<TVYR2DRenderPath> path(s.Render->CreatePath());
      path->AddRect(TRectF(8, 8, 24, 24));
      s.Render->DrawPath(path.Get(), OpaqueRed, 1);
      break;
    }
    case shCurve:
      s.Render->DrawCurve(OpaqueRed, diamond, 3, 0, 1);
      break;
    case shLine:
      s.Render->Line(8.0f, 8.0f, 24.0f, 24.0f, OpaqueRed, 1);
      break;
    }
    // Starts inside out, so the first covered pixel sets all four sides. Right and Bottom hold the
    // last covered pixel here, not one past it.
    TRect covered(32, 32, -1, -1);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x)
        if (s.Covered(x, y))
          covered = TRect(std::min(covered.Left, x), std::min(covered.Top, y), std::max(covered.Right, x), std::max(covered.Bottom, y));
    for (int32_t side : {covered.Left, covered.Top})
      EXPECT_NEAR(8, side, 1) << shape;
    for (int32_t side : {covered.Right, covered.Bottom})
      EXPECT_NEAR(24, side, 1) << shape;
    // Of these shapes only the diagonal line goes through the centre.
    EXPECT_EQ(shape == shLine, s.Covered(16, 16)) << shape;
  }
}

TEST(GdipRender, TheOriginMovesPathsPolylinesAndPolygons)
{
  GdipInit();
  const TPoint square[4] = {{10, 20}, {20, 20}, {20, 30}, {10, 30}};
  const TPoint polyline[2] = {{2, 25}, {28, 25}};
  enum TShape { shPolygon, shPath, shPolyline, shCurve };
  for (TShape shape : {shPolygon, shPath, shPolyline, shCurve})
    for (int32_t dy : {0, 7})
    {
      TRenderSurface s(32, 40);
      // The origin is subtracted from the coordinates: with 7 the square's rows 20 to 29 move up
      // to 13 to 22, and its centre from 25 to 18.
      s.Render->SetOrigin(TPoint(0, dy));
      switch (shape)
      {
      case shPolygon:
        s.Render->FillPolygon(square, 3, OpaqueRed);
        break;
      case shPath:
      {
        TFreeGuard<TVYR2DRenderPath> path(s.Render->CreatePath());
        path->AddRect(TRectF(10, 20, 20, 30));
        s.Render->FillPath(path.Get(), OpaqueRed);
        break;
      }
      case shPolyline:
        s.Render->Line(std::span<const TPoint>(polyline), OpaqueRed, 5);
        // This overload takes a span that knows its length, unlike the calls that pass a pointer
        // with a last index. The line is 5 thick, so it covers row 25 but stays clear of the rows
        // 8 away.
        break;
      case shCurve:
        s.Render->FillCurve(OpaqueRed, square, 3, 0);
        break;
      }
      // Interiors only: GDI+ under Wine does not smooth edges, but edges are not asserted.
      EXPECT_TRUE(s.Covered(15, 25 - dy)) << shape << " " << dy;
      // Eight rows either way lies outside the moved shape but would be inside it, or nearer to
      // it, if the shift had the wrong size or sign.
      EXPECT_FALSE(s.Covered(15, 25 - dy + 8)) << shape << " " << dy;
      EXPECT_FALSE(s.Covered(15, 25 - dy - 8)) << shape << " " << dy;
      // The origin stays with the render; the world transform is as before.
      EXPECT_EQ(TPoint(0, dy), s.Render->Origin());
    }
}

TEST(GdipRender, ImagesDrawOnlyOnTheirRender)
{
  GdipInit();
  TVYRPixel32 pixels[4];
  for (TVYRPixel32& p : pixels)
    p = TVYRPixel32::Create(255, 0, 0, 255);
  TRenderSurface a(4, 4), b(4, 4);
  // The image belongs to render a. Drawing it on b is ignored without an error, so the caller sees
  // only that nothing appeared.
  TFreeGuard<TVYR2DRenderImage> image(a.Render->CreateImage(pixels, 2, 2, afPremultiplied, suCopy));
  ASSERT_NE(nullptr, image.Get());
  EXPECT_EQ(TRect(0, 0, 2, 2), image->ClientRect());
  pixels[0] = TVYRPixel32(); // the copy does not see this
  b.Render->DrawImage(image.Get(), TRect(0, 0, 2, 2));
  EXPECT_EQ(0u, b.At(0, 0));
  a.Render->DrawImage(image.Get(), TRect(0, 0, 2, 2));
  EXPECT_EQ(0xFF0000FFu, a.At(0, 0));
  // Gives up the image's data while the object itself stays alive; it may still be passed to a
  // render and then draws nothing.
  image->Release();
  TRenderSurface c(4, 4);
  c.Render->DrawImage(image.Get(), TRect(0, 0, 2, 2));
  EXPECT_EQ(0u, c.At(0, 0));
}

TEST(GdipRender, TintedAttributesKeepTheAlphaShapeScaled)
{
  GdipInit();
  // Premultiplied source pixels of different colours and coverage.
  TVYRPixel32 pixels[4] = {TVYRPixel32::Create(255, 255, 0, 0), TVYRPixel32::Create(128, 0, 0, 128),
      TVYRPixel32::Create(0, 0, 0, 0), TVYRPixel32::Create(255, 10, 200, 30)};
  TRenderSurface s(4, 1);
  // With suReference the image uses the caller's array, which must outlive it. The array is
  // declared earlier and so goes away later.
  TFreeGuard<TVYR2DRenderImage> image(s.Render->CreateImage(pixels, 4, 1, afPremultiplied, suReference));
  TFreeGuard<TVYR2DRenderImageAttributes> attributes(s.Render->CreateImageAttributes());
  attributes->SetTintColor(0xFF00FF00u);
  attributes->SetAlpha(128);
  s.Render->DrawImage(image.Get(), TRect(0, 0, 4, 1), TRect(0, 0, 4, 1), attributes.Get());
  // Only the alpha of the source survives: 255 x 128/255 = 128 and 128 x 128/255 = 64, while the
  // empty pixel stays empty. The colour is the tint's green, which in premultiplied form equals
  // the alpha.
  const int32_t alphas[4] = {128, 64, 0, 128};
  for (int32_t x = 0; x < 4; ++x)
  {
    uint32_t p = s.At(x, 0);
    int32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    EXPECT_NEAR(alphas[x], a, 1) << x;
    EXPECT_NEAR(a, g, 1) << x; // premultiplied green
    EXPECT_EQ(0, r) << x;
    EXPECT_EQ(0, b) << x;
  }
}

TEST(GdipRender, FillsHatchesGradientsAndText)
{
  GdipInit();
  {
    TRenderSurface s(16, 16);
    // With cells of 4 pixels, (1, 1) and (5, 5) lie in cells of one colour, and (5, 1) and (1, 5)
    // in cells of the other.
    s.Render->FillHatchRectangle(TRect(0, 0, 16, 16), 0xFFFFFFFFu, 0xFF000000u, 4);
    // Anchored at the graphics' (0, 0): the first cell has the second colour.
    EXPECT_EQ(0xFF000000u, s.At(1, 1));
    EXPECT_EQ(0xFFFFFFFFu, s.At(5, 1));
    EXPECT_EQ(0xFFFFFFFFu, s.At(1, 5));
    EXPECT_EQ(0xFF000000u, s.At(5, 5));
  }
  {
    TRenderSurface s(100, 4);
    s.Render->FillRectangleByGradient(TRect(0, 0, 100, 4), 0xFF000000u, 0xFFFFFFFFu, false);
    uint32_t left = s.At(2, 1) & 0xFF, middle = s.At(50, 1) & 0xFF, right = s.At(97, 1) & 0xFF;
    EXPECT_LT(left, middle);
    EXPECT_LT(middle, right);
    // The tolerance leaves room for how the gradient is interpolated; the order of the three
    // samples is what must hold.
    EXPECT_NEAR(128, int32_t(middle), 12);
  }
  {
    TFreeGuard<TFont> font(New<TFont>());
    font->SetName(L"Tahoma");
    font->SetHeight(-16);
    TRenderSurface s(100, 40);
    TRect measured(0, 0, 100, 40);
    s.Render->MeasureText(L"WWW", font.Get(), measured, false);
    EXPECT_GT(measured.Width(), 20);
    EXPECT_GT(measured.Height(), 10);
    // A negative origin moves drawing to the right, so the text rectangle begins at column 10 and
    // no ink may appear before it.
    s.Render->SetOrigin(TPoint(-10, 0));
    s.Render->DrawText(L"WWW", TRect(0, 0, 60, 40), OpaqueRed, font.Get(), taLeftJustify, taAlignTop, false);
    bool inked = false, beforeOrigin = false;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 100; ++x)
        if (s.Covered(x, y))
          (x < 10 ? beforeOrigin : inked) = true;
    EXPECT_TRUE(inked);
    EXPECT_FALSE(beforeOrigin);
  }
}

TEST(GdipRender, ClipNarrowsAndRestores)
{
  GdipInit();
  TRenderSurface s(20, 20);
  TVYR2DRenderRawData clip = nullptr;
  // A rectangle entirely outside the surface leaves nothing to draw, so the call returns false,
  // and no restore follows it.
  EXPECT_FALSE(s.Render->Clip(TRect(50, 50, 60, 60), clip));
  ASSERT_TRUE(s.Render->Clip(TRect(0, 0, 10, 10), clip));
  s.Render->FillRectangle(TRect(0, 0, 20, 20), OpaqueRed);
  // The saved clip must be put back before the second fill; pixel (15, 17) lies outside the
  // narrowed area and shows that it was.
  s.Render->ClipRestore(clip);
  s.Render->FillRectangle(TRect(0, 15, 20, 20), OpaqueRed);
  EXPECT_TRUE(s.Covered(5, 5));
  EXPECT_FALSE(s.Covered(15, 5));
  EXPECT_FALSE(s.Covered(5, 12));
  EXPECT_TRUE(s.Covered(15, 17));
}

// ---------------------------------------------------------------------------------------------
// The shared brushes, fonts and pens

TEST(GdipResourceCache, TheOldestBrushLeavesFirstEvenWhenJustUsed)
{
  GdipInit();
  // Starts from an empty ring, so the 256 colours added next fill it exactly and the first one is
  // the oldest.
  TVYRGdiplusResourcesCache::Flush();
  GpBrush* first = TVYRGdiplusResourcesCache::BrushGet(0xFF000000u);
  for (uint32_t i = 1; i < 256; ++i)
    TVYRGdiplusResourcesCache::BrushGet(0xFF000000u | i);
  GpBrush* third = TVYRGdiplusResourcesCache::BrushGet(0xFF000002u);
  // A lookup hands out the cached brush and does not refresh it.
  EXPECT_EQ(first, TVYRGdiplusResourcesCache::BrushGet(0xFF000000u));
  TVYRGdiplusResourcesCache::BrushGet(0xFF000100u); // the 257th colour
  // Whatever the heap gives next takes the evicted brush's place first.
  std::vector<Gdiplus::GpSolidFill*> fills(4);
  for (auto& fill : fills)
    Gp::GdipCreateSolidFill(0, &fill);
  // Making this brush pushes out the oldest one left, 0xFF000001, which is why the check at the
  // end uses the third colour and not the second.
  GpBrush* again = TVYRGdiplusResourcesCache::BrushGet(0xFF000000u);
  EXPECT_NE(first, again);
  Gdiplus::ARGB color = 0;
  EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetSolidFillColor(static_cast<Gdiplus::GpSolidFill*>(again), &color));
  EXPECT_EQ(0xFF000000u, color);
  // These brushes were made by the test and are deleted by it; the ones from BrushGet belong to
  // the cache and are not.
  for (auto fill : fills)
    Gp::GdipDeleteBrush(fill);
  // Making the first colour again evicted the second one; the third is still the cached brush.
  EXPECT_EQ(third, TVYRGdiplusResourcesCache::BrushGet(0xFF000002u));
  TVYRGdiplusResourcesCache::Flush();
}

TEST(GdipResourceCache, PensAreKeptPerColourWidthAndStyle)
{
  GdipInit();
  // Colour, width and style together form the key, so changing the style alone gives another pen.
  // The cache keeps ownership of what it returns.
  GpPen* solid = TVYRGdiplusResourcesCache::PenGet(OpaqueRed, 1, ssSolid);
  EXPECT_EQ(solid, TVYRGdiplusResourcesCache::PenGet(OpaqueRed, 1, ssSolid));
  GpPen* dotted = TVYRGdiplusResourcesCache::PenGet(OpaqueRed, 1, ssDot);
  EXPECT_NE(solid, dotted);
  Gdiplus::DashStyle style = Gdiplus::DashStyleSolid;
  EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetPenDashStyle(dotted, &style));
  EXPECT_EQ(Gdiplus::DashStyleDot, style);
  float width = 0;
  EXPECT_EQ(Gdiplus::Ok, Gp::GdipGetPenWidth(TVYRGdiplusResourcesCache::PenGet(OpaqueRed, 2.5f, ssSolid), &width));
  EXPECT_EQ(2.5f, width);
}

TEST(GdipResourceCache, RasterFacesAreMadeAsTahoma)
{
  GdipInit();
  for (TFontStyles style : {TFontStyles(), TFontStyles{fsBold, fsItalic}})
  {
    TFreeGuard<TFont> raster(New<TFont>());
    raster->SetName(L"MS Sans Serif");
    raster->SetHeight(-13);
    raster->SetStyle(style);
    TFreeGuard<TFont> tahoma(New<TFont>());
    // Copies height and style and then changes only the name, so any difference in size or style
    // would come from the replacement of the face.
    tahoma->Assign(raster.Get());
    tahoma->SetName(L"Tahoma");
    GpFont* made = TVYRGdiplusResourcesCache::FontGet(raster.Get());
    GpFont* expected = TVYRGdiplusResourcesCache::FontGet(tahoma.Get());
    EXPECT_EQ(L"Tahoma", FontFamilyName(made));
    float madeSize = 0, expectedSize = 0;
    Gp::GdipGetFontSize(made, &madeSize);
    Gp::GdipGetFontSize(expected, &expectedSize);
    EXPECT_EQ(expectedSize, madeSize);
    // The two start values differ, so the comparison cannot succeed when both calls leave them
    // untouched.
    INT madeStyle = -1, expectedStyle = -2;
    Gp::GdipGetFontStyle(made, &madeStyle);
    Gp::GdipGetFontStyle(expected, &expectedStyle);
    EXPECT_EQ(expectedStyle, madeStyle);
    // The same key hands out the same font.
    EXPECT_EQ(made, TVYRGdiplusResourcesCache::FontGet(raster.Get()));
  }
}

TEST(GdipResourceCache, ThreadsShareTheRings)
{
  GdipInit();
  // Many colours from several threads at once: the rings evict and add under one lock.
  std::vector<std::thread> threads;
  // Counted atomically because a failure may be seen on several threads at once; the total is
  // checked after all of them have joined.
  std::atomic<int32_t> wrong{0};
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (uint32_t i = 0; i < 2000; ++i)
      {
        // The thread number sits above the 16 bits that hold i, so the threads never ask for the
        // same colour. Their 8000 colours far exceed the 256 brushes kept, which forces constant
        // eviction.
        TAlphaColor color = 0xFF000000u | (t << 16) | i;
        GpBrush* brush = TVYRGdiplusResourcesCache::BrushGet(color);
        // Only compared with null: another thread may evict the brush at any moment, so it must
        // not be used here.
        if (!brush)
          ++wrong;
        TVYRGdiplusResourcesCache::PenGet(color, 1, ssSolid);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, wrong.load());
  TVYRGdiplusResourcesCache::Flush();
}

TEST(GdipRender, PicturesDrawTheirOwnImage)
{
  GdipInit();
  TVYRPixel32 blue[4];
  for (TVYRPixel32& p : blue)
    p = TVYRPixel32::Create(255, 0, 0, 255);
  for (TVYR2DRenderSourceUsage usage : {suCopy, suReference, suOwned})
  {
    TVYRImage* picture = New<TVYRImage>(blue, 2, 2);
    TRenderSurface s(2, 2);
    // The usage decides who frees the picture: the test does so before drawing for a copy and
    // after drawing for a reference, and leaves it to the image for suOwned.
    TFreeGuard<TVYR2DRenderImage> image(s.Render->CreateImage(picture, usage));
    ASSERT_NE(nullptr, image.Get()) << usage;
    EXPECT_EQ(TRect(0, 0, 2, 2), image->ClientRect());
    // A copy draws without the picture; the others draw the picture's handle.
    if (usage == suCopy)
      picture->Free();
    s.Render->DrawImage(image.Get(), TRect(0, 0, 2, 2));
    // For suCopy the picture is already gone at this point, so the blue pixel can only come from
    // the image's own data.
    EXPECT_EQ(0xFF0000FFu, s.At(1, 1)) << usage;
    if (usage == suReference)
      picture->Free();
    // suOwned: the image frees the picture (the live object count tells otherwise).
  }
}

TEST(GdipRender, AttributesOfAnotherRenderAreIgnored)
{
  GdipInit();
  TVYRPixel32 red[1] = {TVYRPixel32::Create(255, 255, 0, 0)};
  TRenderSurface a(1, 1), b(1, 1);
  TFreeGuard<TVYR2DRenderImage> image(a.Render->CreateImage(red, 1, 1, afPremultiplied, suReference));
  TFreeGuard<TVYR2DRenderImageAttributes> foreign(b.Render->CreateImageAttributes());
  foreign->SetTintColor(0xFF00FF00u);
  // The attributes were made by render b, so a draws the image as if none were given: it stays red
  // instead of taking the green tint, and no error is raised.
  a.Render->DrawImage(image.Get(), TRect(0, 0, 1, 1), TRect(0, 0, 1, 1), foreign.Get());
  EXPECT_EQ(0xFFFF0000u, a.At(0, 0));
}
