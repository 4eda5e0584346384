/*
 * Checks the 32-bit drawing surface and the bitmap class by writing known pixel words, running one
 * operation and reading the words back. Pixels are reached in two ways, through GDI on the device
 * context and straight through memory, so tests call GdiFlush between drawing and reading.
 * Expected colours are words with alpha on top, followed by red, green and blue; blending results
 * are compared with a tolerance of one step because of rounding. Further tests cover the release
 * of handles, refused sizes, loading from a stream and a layered window.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "System.Streams.h"

namespace
{
// Splits the word from the top byte down: 0xFF102030 becomes alpha FF, red 10, green 20 and blue
// 30, which matches what Value() returns.
TVYRPixel32 Pixel(uint32_t AWord)
{
  return TVYRPixel32::Create(uint8_t(AWord >> 24), uint8_t(AWord >> 16), uint8_t(AWord >> 8), uint8_t(AWord));
}

// Runs the action and checks that it raises the class, whatever the message.
template <class E, class F>
void ExpectRaisesClass(F&& AAction)
{
  try
  {
    AAction();
    ADD_FAILURE() << "no exception raised";
  }
  catch (const Exception& e)
  {
    // A derived class passes too. Exceptions not based on Exception are not caught here and reach
    // the test framework.
    EXPECT_TRUE(e.InheritsFrom(E::StaticClass())) << U8(e.ClassName()) << ": " << U8(e.Message());
  }
}

// Channels equal within one step.
void ExpectNear(uint32_t AExpected, const TVYRPixel32& AActual)
{
  TVYRPixel32 e = Pixel(AExpected);
  EXPECT_NEAR(e.A, AActual.A, 1);
  EXPECT_NEAR(e.R, AActual.R, 1);
  EXPECT_NEAR(e.G, AActual.G, 1);
  EXPECT_NEAR(e.B, AActual.B, 1);
}

// A surface freed on leave.
struct TDib
{
  // The struct owns the surface, and copying it would free the surface twice, so it is passed
  // around only through D. Tests hand D to methods that expect a plain pointer.
  TVYRDib* D;
  TDib(int32_t AWidth, int32_t AHeight) : D(New<TVYRDib>(AWidth, AHeight)) {}
  ~TDib() { D->Free(); }
  TVYRDib* operator->() const { return D; }
  void Fill(uint32_t AWord) const
  {
    // Writes straight to memory and does nothing on an empty surface, whose count is 0.
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = Pixel(AWord);
  }
};

// A bottom-up 24-bit BMP file of 2 x 1 pixels (red, then fuchsia) whose info header claims
// 256 used colours, with that colour table present.
std::vector<uint8_t> Bmp24WithUsedColours()
{
  std::vector<uint8_t> data;
  // BMP fields are little-endian, so the low byte goes first; put32 builds on this by writing the
  // low half first.
  auto put16 = [&](uint32_t v) { data.push_back(uint8_t(v)); data.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  // File header, info header and 256 table entries of 4 bytes: 14 + 40 + 1024 = 1078. The pixel
  // data starts there and adds 8 bytes, because a row of 2 * 3 = 6 bytes is padded to a multiple
  // of 4.
  uint32_t offset = 14 + 40 + 256 * 4;
  data.push_back('B');
  data.push_back('M');
  put32(offset + 8);
  put32(0);
  put32(offset);
  put32(40);
  put32(2);
  put32(1);
  put16(1);
  put16(24);
  put32(BI_RGB);
  put32(8);
  put32(0);
  put32(0);
  put32(256);
  put32(0);
  // The 54 header bytes are already in place, so this appends the colour table as zeros up to the
  // start of the pixels.
  data.resize(offset, 0);
  // Pixels are stored blue, green, red: 00 00 FF is red and FF 00 FF fuchsia. The last two bytes
  // are the row padding.
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00})
    data.push_back(b);
  return data;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Surface life and size

TEST(DibSurface, SizeOfZeroOrLessIsEmptyWithoutHandles)
{
  for (auto size : {TSize(0, 10), TSize(10, 0), TSize(-3, 5)})
  {
    TDib dib(size.cx, size.cy);
    EXPECT_TRUE(dib->Empty());
    EXPECT_EQ(nullptr, dib->Handle());
    EXPECT_EQ(nullptr, dib->Bitmap());
    EXPECT_EQ(nullptr, dib->Colors());
    // One side of zero or less clears both: a request for 0 x 10 reports a height of 0, not 10.
    EXPECT_EQ(0, dib->Width());
    EXPECT_EQ(0, dib->Height());
    // None of these may fail without pixels; the test passes simply by getting through them.
    dib->Premultiply();
    dib->MakeOpaque();
    dib->MakeMirror(1);
    dib->ApplyTint(clRed);
    dib->Reset();
  }
}

TEST(DibSurface, NewSurfaceIsZeroTopDownAndOwnsItsDeviceContext)
{
  TDib dib(3, 2);
  ASSERT_FALSE(dib->Empty());
  EXPECT_EQ(6, dib->ColorCount());
  EXPECT_NE(nullptr, dib->Handle());
  EXPECT_EQ(OBJ_BITMAP, GetObjectType(dib->Bitmap()));
  EXPECT_EQ(dib->Bitmap(), GetCurrentObject(dib->Handle(), OBJ_BITMAP));
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(0u, dib->Colors()[i].Value());
  // GDI writes row 0 at the top: the first pixels of the memory.
  SetPixelV(dib->Handle(), 1, 0, RGB(0, 0, 255));
  // GDI may hold back drawing calls in a batch, so the memory is only up to date after the flush.
  GdiFlush();
  // The alpha byte is masked off since GDI's colour functions don't maintain it. Blue is the
  // lowest byte of the pixel word, so 0xFF is what RGB(0, 0, 255) leaves.
  EXPECT_EQ(0xFFu, dib->Colors()[1].Value() & 0xFFFFFF);
  EXPECT_EQ(TRect(0, 0, 3, 2), dib->ClientRect());
}

TEST(DibSurface, ResizeToTheSameSizeKeepsThePixels)
{
  TDib dib(2, 2);
  dib.Fill(0xFF102030);
  // The result tells whether the surface was replaced. On false the old pixels remain, so a caller
  // that needs an empty surface has to reset it itself.
  EXPECT_FALSE(dib->Resize(2, 2));
  EXPECT_EQ(0xFF102030u, dib->GetPixel(1, 1).Value());
  HBITMAP old = dib->Bitmap();
  // Only the size of the rectangle counts, 4 x 1, not its position. The new surface starts at
  // zero, and the old bitmap handle is dead afterwards.
  EXPECT_TRUE(dib->Resize(TRect(5, 5, 9, 6)));
  EXPECT_EQ(4, dib->Width());
  EXPECT_EQ(1, dib->Height());
  EXPECT_EQ(0u, dib->GetPixel(1, 0).Value());
  EXPECT_EQ(0, GetObjectType(old));
  EXPECT_TRUE(dib->Resize(0, 3));
  EXPECT_TRUE(dib->Empty());
  // Negative sizes mean empty, and the surface is empty already, so nothing changes.
  EXPECT_FALSE(dib->Resize(-1, -1));
}

TEST(DibSurface, FreeingReleasesCanvasSectionAndDeviceContext)
{
  TVYRDib* dib = New<TVYRDib>(4, 4);
  // The handles are noted before the object goes away, since they can't be asked for afterwards.
  // GetObjectType returns 0 for a handle that is no longer valid.
  HDC dc = dib->Handle();
  HBITMAP bitmap = dib->Bitmap();
  EXPECT_EQ(dc, dib->Canvas()->Handle());
  dib->Free();
  EXPECT_EQ(0, GetObjectType(bitmap));
  EXPECT_EQ(0, GetObjectType(dc));
}

TEST(DibSurface, SizesBeyondA32BitPixelCountAreRefused)
{
  ExpectRaisesClass<ENotEnoughGraphicResources>([] { New<TVYRDib>(70000, 70000)->Free(); });
  TDib dib(2, 2);
  try
  {
    // 65536 * 65536 is exactly 2 to the power of 32, which would wrap to 0 in a 32-bit count and
    // look like an empty surface.
    dib->Resize(65536, 65536);
    ADD_FAILURE() << "no exception";
  }
  catch (const ENotEnoughGraphicResources& e)
  {
    EXPECT_TRUE(e.Message().starts_with(L"Failed to create DIB (65536x65536), "));
  }
  // The earlier 2 x 2 surface is not kept when resizing fails.
  EXPECT_TRUE(dib->Empty());
}

TEST(DibSurface, ErrorMessageNamesTheObjectSizeAndSystemState)
{
  // The message picks up the last system error, so it has to be set directly before the exception
  // is created. Only the start and the end are compared; what follows the gdi label is left open.
  SetLastError(8);
  ENotEnoughGraphicResources e(L"DIB", 100, 50);
  String text = e.Message();
  EXPECT_TRUE(text.starts_with(L"Failed to create DIB (100x50), 8, gdi: ")) << U8(text);
  EXPECT_TRUE(text.ends_with(L".\r\nMaybe not enough memory or swap capacity.")) << U8(text);
  EXPECT_TRUE(e.InheritsFrom(EOutOfResources::StaticClass()));
}

// ---------------------------------------------------------------------------------------------
// Pixels and whole-surface operations

TEST(DibPixels, AccessOutsideTouchesNothing)
{
  TDib dib(2, 2);
  dib.Fill(0x11223344);
  // The index is y * width + x, so 1, 1 gives 3. Without a check of x on its own, 2, 0 would yield
  // 2 and silently hit the first pixel of the next row.
  EXPECT_EQ(-1, dib->CoordToFlatIndex(2, 0));
  EXPECT_EQ(-1, dib->CoordToFlatIndex(0, -1));
  EXPECT_EQ(3, dib->CoordToFlatIndex(1, 1));
  for (auto p : {TPoint(-1, 0), TPoint(2, 0), TPoint(0, 2), TPoint(0, -1)})
  {
    dib->SetPixel(p.X, p.Y, Pixel(0xFFFFFFFF));
    EXPECT_EQ(0u, dib->GetPixel(p.X, p.Y).Value());
  }
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(0x11223344u, dib->Colors()[i].Value());
}

TEST(DibPixels, TintReplacesColourAndKeepsCoverage)
{
  TDib dib(3, 1);
  dib->SetPixel(0, 0, Pixel(0x00000000));
  dib->SetPixel(1, 0, Pixel(0x80808080));
  dib->SetPixel(2, 0, Pixel(0xFF00FF00));
  // The tint colour is multiplied by each pixel's own alpha: 255 * 128 / 255 gives a red of 128 at
  // half coverage, while a fully transparent pixel stays 0.
  dib->ApplyTint(clRed);
  EXPECT_EQ(0u, dib->GetPixel(0, 0).Value());
  ExpectNear(0x80800000, dib->GetPixel(1, 0));
  EXPECT_EQ(0xFFFF0000u, dib->GetPixel(2, 0).Value());
}

TEST(DibPixels, MirrorFadesTheBottomRows)
{
  TDib dib(1, 8);
  dib->SetPixel(0, 5, Pixel(0xFFFFFFFF));
  dib->MakeMirror(4); // Height div 2: nothing
  EXPECT_EQ(0u, dib->GetPixel(0, 7).Value());
  // The bottom two rows mirror around row 6: row 7 takes from row 5, and row 6 is its own source.
  // The white of row 5 arrives in row 7 faded to 0x1E in all four channels.
  dib->MakeMirror(2);
  EXPECT_EQ(0x1E1E1E1Eu, dib->GetPixel(0, 7).Value());
  EXPECT_EQ(0u, dib->GetPixel(0, 6).Value()); // mixed with itself
  EXPECT_EQ(0xFFFFFFFFu, dib->GetPixel(0, 5).Value());
}

TEST(DibPixels, MirrorOfOneRowMixesTheLastRowWithItself)
{
  TDib dib(1, 4);
  dib.Fill(0x80402010);
  // With one row, source and target are both row 3. Mixing equal values has to give the same value
  // again, without a rounding loss.
  dib->MakeMirror(1);
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(0x80402010u, dib->GetPixel(0, y).Value());
}

TEST(DibPixels, TransparentOpaqueAndPremultiplyOperations)
{
  TDib dib(3, 1);
  dib->SetPixel(0, 0, Pixel(0x00FF00FF));
  dib->SetPixel(1, 0, Pixel(0x10203040));
  dib->SetPixel(2, 0, Pixel(0x80FF0000));
  EXPECT_FALSE(dib->IsPremultiplied());
  // The rectangle reaches beyond the surface and is clipped, which leaves only the pixel at x = 2.
  // Its red becomes 255 * 128 / 255 = 128, and its neighbour stays as it was.
  dib->Premultiply(TRect(2, -5, 10, 5));
  EXPECT_EQ(0x10203040u, dib->GetPixel(1, 0).Value());
  ExpectNear(0x80800000, dib->GetPixel(2, 0));
  // The colour is compared without alpha, so the pixel with alpha 0 still matches fuchsia and is
  // cleared. The others become opaque with their colour channels unchanged.
  dib->MakeTransparent(clFuchsia);
  EXPECT_EQ(0u, dib->GetPixel(0, 0).Value());
  EXPECT_EQ(0xFF203040u, dib->GetPixel(1, 0).Value());
  dib->Reset();
  EXPECT_EQ(0u, dib->GetPixel(1, 0).Value());
  dib->MakeOpaque();
  EXPECT_EQ(0xFF000000u, dib->GetPixel(2, 0).Value());
}

TEST(DibPixels, ResetOfARectClearsOnlyThatRect)
{
  TDib dib(3, 3);
  dib.Fill(0xFFFFFFFF);
  // Right and bottom are exclusive, so only the pixels at x = 1 and 2 in row 1 are cleared.
  dib->Reset(TRect(1, 1, 3, 2));
  GdiFlush();
  EXPECT_EQ(0u, dib->GetPixel(1, 1).Value());
  EXPECT_EQ(0u, dib->GetPixel(2, 1).Value());
  EXPECT_EQ(0xFFFFFFFFu, dib->GetPixel(0, 1).Value());
  EXPECT_EQ(0xFFFFFFFFu, dib->GetPixel(1, 2).Value());
}

TEST(DibPixels, AssignCloneAndEquals)
{
  TDib a(2, 1), b(1, 1);
  a->SetPixel(1, 0, Pixel(0xFF010203));
  // Assigning a surface to itself must not empty it before copying; the clone below still finds
  // the pixel set above.
  a->Assign(a.D);
  EXPECT_EQ(2, a->Width());
  EXPECT_FALSE(a->Equals(b.D));
  b->Assign(a.D);
  EXPECT_TRUE(b->Equals(a.D));
  b->SetPixel(0, 0, Pixel(1));
  EXPECT_FALSE(b->Equals(a.D));
  TVYRPixel32* copy = nullptr;
  // Clone allocates the copy and the caller owns it, to be released with FreeMem.
  ASSERT_TRUE(a->Clone(copy));
  EXPECT_EQ(0xFF010203u, copy[1].Value());
  FreeMem(copy);
  // Assign also takes a graphic, so the cast is needed to choose the overload. A null source
  // empties the surface.
  b->Assign(static_cast<TVYRDib*>(nullptr));
  EXPECT_TRUE(b->Empty());
  EXPECT_FALSE(b->Clone(copy));
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST(DibDrawing, BlendIsSourceOverWithConstantAlpha)
{
  TDib target(4, 4), source(2, 2);
  target.Fill(0xFF0000FF);
  source.Fill(0x80800000); // half-covering red, premultiplied
  source->DrawBlend(target->Canvas(), TPoint(1, 1));
  GdiFlush();
  ExpectNear(0xFF0000FF, target->GetPixel(0, 0));
  // The source is premultiplied, so its red is added as it is, while the blue below keeps 255 -
  // 128 = 127 parts of 255, or 0x7F.
  ExpectNear(0xFF80007F, target->GetPixel(1, 1));
  // Equal sizes with smoothing take the system blend.
  source->DrawBlend(target->Canvas(), TRect(0, 0, 2, 2), 255, true);
  GdiFlush();
  // A second blend over the first: blue falls to 127 * 127 / 255 = 63, or 0x3F, and red rises to
  // about 128 + 128 * 127 / 255 = 191, or 0xBF.
  ExpectNear(0xFFBF003F, target->GetPixel(1, 1));
}

TEST(DibDrawing, SmoothStretchGoesThroughGdiplus)
{
  // GDI+ has to be started before anything is drawn through it.
  GdipInit();
  TDib target(8, 8), source(2, 2);
  source.Fill(0xFF00FF00);
  source->DrawBlend(target->Canvas(), TRect(0, 0, 8, 8), 255, true);
  GdiFlush();
  ExpectNear(0xFF00FF00, target->GetPixel(4, 4));
  // The corner shows that the edges are not mixed with transparent surroundings, which would have
  // dimmed them.
  ExpectNear(0xFF00FF00, target->GetPixel(0, 0));
}

TEST(DibDrawing, CopiesInAndOut)
{
  TDib a(2, 2), b(4, 4);
  a.Fill(0x80102030);
  // A copy replaces the target including its alpha; a blend of the same pixels would not leave
  // 0x80102030.
  a->DrawCopy(b->Canvas(), TPoint(2, 2));
  GdiFlush();
  EXPECT_EQ(0x80102030u, b->GetPixel(3, 3).Value());
  EXPECT_EQ(0u, b->GetPixel(1, 1).Value());
  a->DrawCopy(b->Canvas(), TRect(0, 0, 4, 4), true);
  GdiFlush();
  EXPECT_NE(HALFTONE, GetStretchBltMode(b->Handle())); // restored
  EXPECT_EQ(0x102030u, b->GetPixel(0, 0).Value() & 0xFFFFFF);
  TDib c(1, 1);
  b->SetPixel(2, 1, Pixel(0xFFABCDEF));
  // Takes a single pixel from x = 2, y = 1 of the other surface and puts it at 0, 0, alpha
  // included.
  c->CopyRect(b->Canvas(), TRect(2, 1, 3, 2), 0, 0);
  GdiFlush();
  EXPECT_EQ(0xFFABCDEFu, c->GetPixel(0, 0).Value());
}

TEST(DibDrawing, AssignFromGraphicsKeepsOrMakesAlpha)
{
  TBitmap* plain = New<TBitmap>(2, 1);
  TFreeGuard<TBitmap> plainGuard(plain);
  plain->SetPixelFormat(pf24bit);
  plain->Canvas()->SetPixels(0, 0, clFuchsia);
  plain->Canvas()->SetPixels(1, 0, clBlue);
  TDib dib(0, 0);
  // A 24-bit bitmap has no alpha, so its pixels arrive fully opaque.
  dib->Assign(plain);
  EXPECT_EQ(0xFFFF00FFu, dib->GetPixel(0, 0).Value());
  EXPECT_EQ(0xFF0000FFu, dib->GetPixel(1, 0).Value());

  TBitmap* out = New<TBitmap>();
  TFreeGuard<TBitmap> outGuard(out);
  dib->AssignTo(out);
  EXPECT_EQ(pf32bit, out->PixelFormat());
  EXPECT_EQ(2, out->Width());
  EXPECT_EQ(0xFF0000FFu, static_cast<uint32_t*>(out->ScanLine(0))[1]);

  dib->Assign(static_cast<TGraphic*>(nullptr));
  EXPECT_TRUE(dib->Empty());
}

TEST(DibDrawing, AssigningAGraphicWithAlphaReplacesWhatTheSurfaceHeld)
{
  // A surface that already has the graphic's size keeps its pixels through Resize; the graphic
  // with per-pixel alpha must not blend over them.
  TBitmap* translucent = New<TBitmap>();
  TFreeGuard<TBitmap> guard(translucent);
  translucent->SetPixelFormat(pf32bit);
  translucent->SetAlphaFormat(afPremultiplied);
  translucent->SetSize(2, 1);
  auto row = static_cast<uint32_t*>(translucent->ScanLine(0));
  row[0] = 0;
  row[1] = 0x80404040;
  TDib dib(2, 1);
  dib.Fill(0xFFFF0000);
  dib->Assign(translucent);
  GdiFlush();
  // Blending a fully transparent pixel would have left the red fill visible here.
  EXPECT_EQ(0u, dib->GetPixel(0, 0).Value());
  ExpectNear(0x80404040, dib->GetPixel(1, 0));
}

// ---------------------------------------------------------------------------------------------
// Bitmap pixels and the library bitmap

TEST(BitmapBits, InfoDescribesTopDown32BitRows)
{
  BITMAPINFO info;
  // Filling the structure with a pattern first exposes fields the function doesn't set; zeros
  // would hide them.
  memset(&info, 0xAA, sizeof(info));
  vyInitBitmap32Info(info, 5, 3);
  EXPECT_EQ(40u, info.bmiHeader.biSize);
  EXPECT_EQ(5, info.bmiHeader.biWidth);
  // A negative height is how Windows marks rows stored from the top down. The image size below is
  // 5 * 3 * 4 = 60 bytes.
  EXPECT_EQ(-3, info.bmiHeader.biHeight);
  EXPECT_EQ(1, info.bmiHeader.biPlanes);
  EXPECT_EQ(32, info.bmiHeader.biBitCount);
  EXPECT_EQ(DWORD(BI_RGB), info.bmiHeader.biCompression);
  EXPECT_EQ(60u, info.bmiHeader.biSizeImage);
  EXPECT_EQ(0u, info.bmiHeader.biClrUsed);
  EXPECT_EQ(0u, *reinterpret_cast<uint32_t*>(&info.bmiColors[0]));
}

TEST(BitmapBits, RoundTripAndShortBuffersAreRefused)
{
  TVYRBitmap* bitmap = New<TVYRBitmap>(2, 2);
  TFreeGuard<TVYRBitmap> guard(bitmap);
  TVYRPixel32DynArray pixels = {Pixel(0xFF000001), Pixel(0xFF000002), Pixel(0xFF000003), Pixel(0xFF000004)};
  vySetBitmapBits(bitmap, pixels);
  TVYRPixel32DynArray read = vyGetBitmapBits(bitmap);
  ASSERT_EQ(4u, read.size());
  // Index 2 is the first pixel of the second row at a width of 2, which the scan line access
  // confirms.
  EXPECT_EQ(0xFF000003u, read[2].Value()); // top-down rows
  EXPECT_EQ(0xFF000003u, static_cast<uint32_t*>(bitmap->ScanLine(1))[0]);

  TVYRPixel32 shortBuffer[3] = {Pixel(0xFFFFFFFF), Pixel(0xFFFFFFFF), Pixel(0xFFFFFFFF)};
  // The bitmap needs 2 * 2 = 4 pixels. The call is refused before anything is written, so the
  // first pixel still has its old value afterwards.
  ExpectRaisesClass<EInvalidArgument>([&] { vySetBitmapBits(bitmap, shortBuffer, 3); });
  ExpectRaisesClass<EInvalidArgument>([&] { vySetBitmapBits(bitmap, TVYRPixel32DynArray(3)); });
  EXPECT_EQ(0xFF000001u, vyGetBitmapBits(bitmap)[0].Value());
}

TEST(VYRBitmap, CreateResetAndSize)
{
  TVYRBitmap* bitmap = New<TVYRBitmap>(TSize(3, 2), pf32bit, true);
  TFreeGuard<TVYRBitmap> guard(bitmap);
  EXPECT_EQ(TRect(0, 0, 3, 2), bitmap->GetClientRect());
  bitmap->MakeOpaque();
  EXPECT_EQ(0xFF000000u, vyGetBitmapBits(bitmap)[5].Value());
  bitmap->Reset();
  EXPECT_EQ(0u, vyGetBitmapBits(bitmap)[5].Value());
  // The negative width becomes 0, yet the height is kept at 7, unlike the surface class, where
  // both sides become 0.
  bitmap->SetSize(TRect(0, 0, -4, 7));
  EXPECT_EQ(0, bitmap->Width());
  EXPECT_EQ(7, bitmap->Height());
}

TEST(VYRBitmap, LoadingDropsTheUsedColourCountAbove16Bits)
{
  std::vector<uint8_t> file = Bmp24WithUsedColours();
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> streamGuard(stream);
  stream->WriteBuffer(file.data(), file.size());
  // Writing leaves the position at the end, so loading has to start from the beginning again.
  stream->SetPosition(0);
  TVYRBitmap* bitmap = New<TVYRBitmap>();
  TFreeGuard<TVYRBitmap> guard(bitmap);
  bitmap->LoadFromStream(stream);
  ASSERT_NE(nullptr, bitmap->StoredInfoHeader());
  EXPECT_EQ(0u, bitmap->StoredInfoHeader()->biClrUsed);
  EXPECT_EQ(pf24bit, bitmap->PixelFormat());

  // A 24-bit bitmap can't hold transparency, so it is turned into a 32-bit one first. Red then
  // comes out opaque and the fuchsia pixel as 0.
  bitmap->MakeTransparent(clFuchsia);
  EXPECT_EQ(pf32bit, bitmap->PixelFormat());
  TVYRPixel32DynArray pixels = vyGetBitmapBits(bitmap);
  EXPECT_EQ(0xFFFF0000u, pixels[0].Value());
  EXPECT_EQ(0u, pixels[1].Value());
}

TEST(VYRBitmap, RecolouredThroughItsColourSchema)
{
  TVYRBitmap* bitmap = New<TVYRBitmap>(1, 1);
  TFreeGuard<TVYRBitmap> guard(bitmap);
  vySetBitmapBits(bitmap, TVYRPixel32DynArray{Pixel(0xFFFF0000)});
  // The default schema must leave pixels exactly as they are, hence the strict comparison; the
  // changed hue below is checked only roughly.
  vyApplyColorSchema(bitmap, TVYRColorSchema::Default());
  EXPECT_EQ(0xFFFF0000u, vyGetBitmapBits(bitmap)[0].Value());
  vyApplyColorSchema(bitmap, TVYRColorSchema::Create(85, 100)); // a third of the circle: green
  TVYRPixel32 p = vyGetBitmapBits(bitmap)[0];
  EXPECT_LT(p.R, 8);
  EXPECT_GT(p.G, 240);
}

TEST(LayeredWindow, UpdateMakesTheWindowLayered)
{
  TTestWindow window(TRect(10, 10, 30, 30));
  TDib dib(20, 20);
  dib.Fill(0x80800000);
  // The window must not be layered yet, or the check after the call would prove nothing.
  ASSERT_EQ(0, GetWindowLongPtrW(window.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
  // The rectangle is the new place of the window on the screen. It moves from 10, 10 to 40, 50
  // while its 20 x 20 size matches the surface.
  vyUpdateLayeredWindow(window.Handle(), dib->Handle(), TRect(40, 50, 60, 70), 200);
  EXPECT_NE(0, GetWindowLongPtrW(window.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
  RECT bounds;
  GetWindowRect(window.Handle(), &bounds);
  EXPECT_EQ(TRect(40, 50, 60, 70), TRect(bounds));
}
