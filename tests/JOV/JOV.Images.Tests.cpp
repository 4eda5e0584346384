/*
 * Exercises the image object behind IJOVImage: building it from several sources, drawing, saving,
 * cloning and resizing it. Most tests start from the same small two-colour picture and compare
 * pixels on a test surface, where a pixel nobody painted reads as Marker. Lock checks go through
 * FinishesWithin, so a lock that stays held shows up as a false result. Where the interface is not
 * enough, the tests reach the object's inner picture and lock.
 */
#include "BoundedRun.h"
#include "TestSurface.h"
#include "JOV.Images.h"
#include "TestUtils.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Graphics.Ex.Gdip.h"

namespace
{
// A 4 x 2 opaque picture: the left half red, the right half blue.
constexpr TColor Left = clRed, Right = clBlue;

// Row by row, x = 0 and 1 are Left and x = 2 and 3 are Right, with full alpha. Both rows are
// alike, so only horizontal position tells pixels apart.
std::vector<TVYRPixel32> Pixels()
{
  std::vector<TVYRPixel32> p;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      p.push_back(TVYRPixel32::Create(x < 2 ? Left : Right, 255));
  return p;
}

TComPtr<IJOVImage> NewImage()
{
  // The vector dies when this function returns, so the constructor must have taken what it needs
  // from the buffer by then.
  const auto pixels = Pixels();
  return TComPtr<IJOVImage>(New<TJOVImage>(pixels.data(), 4, 2));
}

TJOVImage* Object(const TComPtr<IJOVImage>& AImage)
{
  // The cast is unchecked: it holds only for interfaces that were made from a TJOVImage.
  return static_cast<TJOVImage*>(AImage.Get());
}

TBytes PNGBytes()
{
  TComPtr<IJOVImage> image = NewImage();
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  image->SaveToStream(stream.Get(), TVYRImageFormatPNG::ClassRef());
  auto* data = static_cast<const uint8_t*>(stream->Memory());
  // Copies the bytes out while the guard still keeps the stream alive.
  return TBytes(data, data + stream->Size());
}

// Holds a lock on a thread of its own until the object goes.
class TLockHolder
{
public:
  explicit TLockHolder(TVYRCriticalSection* ALock) : FLock(ALock)
  {
    FHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The lambda captures nothing, so that it can serve as a thread function; the object arrives
    // through the parameter. Enter and Leave both run on this thread, because a critical section
    // must be left by the thread that entered it.
    FThread = CreateThread(nullptr, 0, [](LPVOID ASelf) -> DWORD {
      auto* self = static_cast<TLockHolder*>(ASelf);
      self->FLock->Enter();
      SetEvent(self->FHeld);
      WaitForSingleObject(self->FRelease, INFINITE);
      self->FLock->Leave();
      return 0;
    }, this, 0, nullptr);
    // The constructor returns only once the lock is really held, so a test can rely on it from the
    // next statement on.
    WaitForSingleObject(FHeld, INFINITE);
  }
  ~TLockHolder()
  {
    // The order matters: let the thread go, wait for its end, then close the handles. The thread
    // still uses FRelease, FLock and the object itself until it has finished.
    SetEvent(FRelease);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
    CloseHandle(FHeld);
    CloseHandle(FRelease);
  }

private:
  TVYRCriticalSection* FLock;
  HANDLE FHeld, FRelease, FThread;
};

// Whether another thread can take the lock now.
bool FreeForOthers(TVYRCriticalSection* ALock)
{
  // A Windows critical section lets its owner enter again, so a try on the testing thread would
  // succeed even with the lock still held there.
  return FinishesWithin(5000, [ALock] {
    ALock->Enter();
    ALock->Leave();
  });
}

// A render whose image drawing fails.
class TFailingRender : public TVYRGdiplusRender
{
  VYR_CLASS(TFailingRender, TVYRGdiplusRender)
public:
  using TVYRGdiplusRender::DrawImage;
  // The using-declaration above keeps the base's other DrawImage overloads visible, which this
  // override would otherwise hide.
  void DrawImage(TVYR2DRenderImage*, const TRect&, const TRect&, TVYR2DRenderImageAttributes*) override
  {
    throw EInvalidGraphicOperation(L"draw failed");
  }
  void TileImage(TVYR2DRenderImage*, const TRect&, const TRect&, TVYR2DRenderImageAttributes*) override
  {
    throw EInvalidGraphicOperation(L"tile failed");
  }
};
VYR_IMPLEMENT_CLASS(TFailingRender, TVYRGdiplusRender)

class JOVImage : public ::testing::Test
{
protected:
  // Runs before each test body, so GDI+ is ready when the first image is made.
  void SetUp() override { GdipInit(); }
};
} // namespace

TEST_F(JOVImage, EveryConstructorGivesThePictureItsSizeAndFormat)
{
  const TBytes png = PNGBytes();
  const auto pixels = Pixels();
  // The process id keeps test processes that run at the same time from sharing one file.
  const String file = vyIncludeTrailingPathDelimiter(vyTempPath()) + L"quvo-jov-image-" + IntToStr(GetCurrentProcessId()) + L".png";
  {
    // The inner block ends the writing stream before the file case opens the same path.
    TFreeGuard<TVYRFileStream> out(New<TVYRFileStream>(file, fmCreate));
    out->WriteBuffer(png.data(), int64_t(png.size()));
  }
  TLeaveGuard removeFile([&] { DeleteFileW(file.c_str()); });
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(png.data(), int64_t(png.size()));
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(stream.Get()));
  TFreeGuard<TBitmap> bitmap(NewImage()->SaveToBitmap());

  struct TCase
  {
    const char* Source;
    // Construction is deferred to the loop, so a failure in it is reported under the trace of its
    // own case.
    std::function<TJOVImage*()> Make;
    TSize Size;
    TVYRImageFormatClass Format;
  };
  const TVYRImageFormatClass PNG = TVYRImageFormatPNG::ClassRef();
  const TCase cases[] = {
      {"nothing", [] { return New<TJOVImage>(); }, TSize(), nullptr},
      {"file", [&] { return New<TJOVImage>(file); }, TSize(4, 2), PNG},
      {"stream", [&] { return New<TJOVImage>(static_cast<TStream*>(stream.Get())); }, TSize(4, 2), PNG},
      {"container", [&] { return New<TJOVImage>(container.Get()); }, TSize(4, 2), PNG},
      {"pixels", [&] { return New<TJOVImage>(pixels.data(), 4, 2); }, TSize(4, 2), nullptr},
      {"bitmap", [&] { return New<TJOVImage>(bitmap.Get()); }, TSize(4, 2), nullptr},
      {"bitmap handle", [&] { return New<TJOVImage>(bitmap->Handle()); }, TSize(4, 2), nullptr},
      {"picture", [&] { return New<TJOVImage>(New<TVYRImage>(2, 3)); }, TSize(2, 3), nullptr},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Source);
    TComPtr<IJOVImage> image(static_cast<IJOVImage*>(c.Make()));
    EXPECT_EQ(c.Size, image->GetSize());
    // A null Format means the case makes no claim about the format.
    if (c.Format)
    {
      EXPECT_EQ(c.Format, image->GetFormat());
    }
  }
  // The bitmap made by SaveToBitmap keeps the colours.
  TComPtr<IJOVImage> back(New<TJOVImage>(bitmap.Get()));
  TSurface surface(4, 2);
  back->Draw(surface.Canvas(), TRect(0, 0, 4, 2), afmNormal, TVYRBoolean::False, false);
  EXPECT_EQ(Left, surface.At(0, 1));
  EXPECT_EQ(Right, surface.At(3, 0));
}

TEST_F(JOVImage, AContainerThatDoesNotDecodeRaisesAndIsUnlockedAgain)
{
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(junk, sizeof junk);
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(stream.Get()));
  EXPECT_THROW(New<TJOVImage>(container.Get()), Exception);
  IVYRDataContainer* raw = container.Get();
  // This can finish only if the failed constructor gave back the lock on the container's data.
  EXPECT_TRUE(FinishesWithin(5000, [raw] {
    raw->LockData();
    raw->UnlockData();
  }));
}

TEST_F(JOVImage, DrawsFittedStretchedOrTiledOnACanvas)
{
  struct TCase
  {
    const char* Name;
    TRect Rect;
    TVYRFitMode Mode;
    bool Tile;
    // Surface points with the colour expected there; Marker stands for a pixel that must stay
    // untouched.
    std::vector<std::pair<TPoint, TColor>> Probes;
  };
  // Stretching 4 x 2 to 20 x 10 scales by 5 both ways, which puts the colour seam at x = 10; the
  // probes at 5 and 14 stay well clear of it. The tiled rectangle is 10 wide, or two and a half
  // tiles: Left at 2-3, Right at 4-5, Left at 6-7, Right at 8-9, and a last tile cut to its Left
  // half at 10-11.
  const TCase cases[] = {
      // Centred at its own size: (8, 4) to (12, 6).
      {"normal", TRect(0, 0, 20, 10), afmNormal, false, {{{7, 4}, Marker}, {{8, 4}, Left}, {{11, 5}, Right}, {{12, 5}, Marker}}},
      {"stretch", TRect(0, 0, 20, 10), afmStretch, false, {{{0, 0}, Left}, {{5, 5}, Left}, {{14, 5}, Right}, {{19, 9}, Right}}},
      // Tiled from the rectangle's top-left and cut by it.
      {"tile", TRect(2, 2, 12, 6), afmStretch, true,
          {{{1, 2}, Marker}, {{2, 2}, Left}, {{4, 3}, Right}, {{6, 4}, Left}, {{10, 5}, Left}, {{11, 5}, Left}, {{12, 5}, Marker}, {{2, 6}, Marker}}},
  };
  TComPtr<IJOVImage> image = NewImage();
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // A fresh surface for each case, so paint from an earlier one cannot satisfy a probe.
    TSurface surface(20, 10);
    image->Draw(surface.Canvas(), c.Rect, c.Mode, TVYRBoolean::False, c.Tile);
    for (const auto& [at, colour] : c.Probes)
      EXPECT_EQ(colour, surface.At(at.X, at.Y)) << at.X << "," << at.Y;
  }
}

TEST_F(JOVImage, ADrawClippedAwayDrawsNothingButKeepsTheSmoothing)
{
  TComPtr<IJOVImage> image = NewImage();
  TSurface surface(20, 10);
  TFreeGuard<TVYRGdiplusRender> render(New<TVYRGdiplusRender>());
  render->BeginPaint(surface.DC());
  // The rectangle starts at 100, far outside the 20 x 10 surface, so all 200 pixels must still be
  // Marker afterwards.
  image->Draw(render.Get(), TRect(100, 100, 120, 120), afmStretch, TVYRBoolean::True, false);
  render->EndPaint();
  EXPECT_EQ(200, surface.Count(Marker));
  EXPECT_EQ(TVYRBoolean::True, Object(image)->Picture()->Interpolation());
}

TEST_F(JOVImage, AFailingRenderRaisesNothingAndReleasesTheLock)
{
  TComPtr<IJOVImage> image = NewImage();
  TSurface surface(20, 10);
  for (bool tile : {false, true})
  {
    TFreeGuard<TFailingRender> render(New<TFailingRender>());
    render->BeginPaint(surface.DC());
    // Both overrides throw, so Draw has to absorb the exception itself, with tiling off and on.
    EXPECT_NO_THROW(image->Draw(render.Get(), TRect(0, 0, 20, 10), afmStretch, TVYRBoolean::False, tile));
    // The clip was restored: the render draws all over the surface again.
    render->FillRectangle(TRect(0, 0, 20, 10), TAlphaColor(0xFFFFFFFF));
    render->EndPaint();
    EXPECT_EQ(200, surface.Count(clWhite)) << tile;
    EXPECT_TRUE(FreeForOthers(Object(image)->Lock())) << tile;
  }
}

TEST_F(JOVImage, SavingWithoutAFormatWritesNothingAndDoesNotWaitForTheLock)
{
  TComPtr<IJOVImage> image = NewImage();
  auto* stream = New<TMemoryStream>();
  TFreeGuard freeStream(stream);
  {
    TLockHolder holder(Object(image)->Lock());
    IJOVImage* raw = image.Get();
    // The holder owns the lock throughout this call, so it finishes only if a null format returns
    // without waiting for that lock.
    EXPECT_TRUE(FinishesWithin(5000, [raw, stream] { raw->SaveToStream(stream, nullptr); }));
  }
  EXPECT_EQ(0, stream->Size());
  image->SaveToStream(stream, TVYRImageFormatPNG::ClassRef());
  // A PNG signature is 8 bytes long and begins with 0x89. The assertion stops the test before the
  // memory of a stream that is too short is read.
  ASSERT_GT(stream->Size(), 8);
  EXPECT_EQ(0x89, static_cast<const uint8_t*>(stream->Memory())[0]);
}

TEST_F(JOVImage, ACloneIsIndependentAndResizingKeepsTheSmoothingSetting)
{
  TComPtr<IJOVImage> image = NewImage();
  TComPtr<IJOVImage> clone = image->Clone();
  clone->SetSize(TSize(8, 6));
  EXPECT_EQ(TSize(8, 6), clone->GetSize());
  EXPECT_EQ(TSize(4, 2), image->GetSize());

  // The pointer is taken once and read again after resizing, which relies on SetSize keeping the
  // same picture object.
  TVYRImage* picture = Object(image)->Picture();
  picture->SetInterpolation(TVYRBoolean::False);
  image->SetSize(TSize(2, 1));
  EXPECT_EQ(TSize(2, 1), image->GetSize());
  EXPECT_EQ(TVYRBoolean::False, picture->Interpolation());
  // Also when the resize fails.
  EXPECT_THROW(image->SetSize(TSize(0, 1)), Exception);
  // A width of 0 is refused with an exception, and the picture must then still have its 2 x 1 size
  // and its setting.
  EXPECT_EQ(TVYRBoolean::False, picture->Interpolation());
  EXPECT_EQ(TSize(2, 1), image->GetSize());
}
