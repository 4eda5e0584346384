// Module VYR.Graphics: surfaces and bitmaps, clipping and regions, text, GDI drawing, blits and
// the shared canvases.
#include "Layer.Graphics.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.Gdip.Routines.h"
#include "VYR.Graphics.Ex.Gdip.Entry.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Strings.h"

#include <cmath>

// ---------------------------------------------------------------------------------------------
// Surfaces and bitmaps


VYR_IMPLEMENT_CLASS(ENotEnoughGraphicResources, EOutOfResources)
VYR_IMPLEMENT_CLASS(TVYRDibCanvas, TCanvas)
VYR_IMPLEMENT_CLASS(TVYRDib, TObject)
VYR_IMPLEMENT_CLASS(TVYRBitmap, TBitmap)

namespace
{
namespace GpSurface
{
using namespace VYR_Gdiplus;
namespace Gp = Gdiplus::DllExports;
} // namespace GpSurface

// The device context that moves pixels in and out of bitmaps: the measure canvas's on the main
// thread, which owns that canvas; a memory device context of its own on any other thread.
class TBitsDC
{
public:
  // Takes a device context for GetDIBits and SetDIBits. FOwnDC is set only in the branch that
  // creates one, so it doubles as the ownership mark the destructor tests. If creation fails the
  // exception leaves before anything needs freeing.
  TBitsDC()
  {
    if (IsMainThread())
      FDC = MeasureCanvas()->Handle();
    else
    {
      FDC = FOwnDC = CreateCompatibleDC(nullptr);
      if (!FDC)
        throw ENotEnoughGraphicResources(L"DC", 0, 0);
    }
  }
  ~TBitsDC()
  {
    // On the main thread FOwnDC stays null, so the measure canvas keeps its device context;
    // deleting it here would break later text measuring.
    if (FOwnDC)
      DeleteDC(FOwnDC);
  }
  // A copy would share FOwnDC, and both destructors would delete the same device context.
  TBitsDC(const TBitsDC&) = delete;
  TBitsDC& operator=(const TBitsDC&) = delete;
  HDC Get() const { return FDC; }

private:
  HDC FDC = nullptr;
  HDC FOwnDC = nullptr;
};

// Reaches the protected change signal of a class-library bitmap.
class TBitmapAccess : public TBitmap
{
public:
  // The cast reaches a protected method through a derived class that adds no data. Needed because
  // SetDIBits writes behind the bitmap's back, so nothing else would tell its listeners that the
  // picture changed.
  static void SignalChange(TBitmap* ABitmap) { static_cast<TBitmapAccess*>(ABitmap)->Changed(); }
};
} // namespace

ENotEnoughGraphicResources::ENotEnoughGraphicResources(const String& AName, int32_t AWidth, int32_t AHeight)
    : EOutOfResources(L"")
{
  // The last error is read before the calls below, as GetGuiResources and the formatting could
  // replace it. The GDI object count in the message helps to tell a handle leak from a lack of
  // memory.
  DWORD lastError = GetLastError();
  DWORD gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  String reason = IntToStr(lastError) + L", gdi: " + IntToStr(gdiObjects);
  SetMessage(Format(L"Failed to create %s (%dx%d), %s.\r\nMaybe not enough memory or swap capacity.",
      {AName, AWidth, AHeight, reason}));
}

void TVYRDibCanvas::CreateHandle()
{
  // An empty surface has no device context, so the canvas is then left without a handle.
  if (FOwner && FOwner->Handle())
    SetHandle(FOwner->Handle());
}

// Describes a 32-bit picture without a palette. The other routines here rely on this layout: rows
// follow each other without padding, so pixel (X, Y) is at X + Y * width.
void vyInitBitmap32Info(BITMAPINFO& AInfo, int32_t AWidth, int32_t AHeight)
{
  ZeroMemory(&AInfo, sizeof(AInfo));
  AInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  AInfo.bmiHeader.biWidth = AWidth;
  // The negative height makes the rows run from top to bottom. A positive one would turn each
  // picture read or written through this header upside down.
  AInfo.bmiHeader.biHeight = -AHeight;
  AInfo.bmiHeader.biPlanes = 1;
  AInfo.bmiHeader.biBitCount = 32;
  AInfo.bmiHeader.biCompression = BI_RGB;
  // An uncompressed image may leave the size 0 where it does not fit the field.
  uint64_t size = uint64_t(std::max(AWidth, 0)) * uint64_t(std::max(AHeight, 0)) * 4;
  // 100x50 gives 20000 bytes. 40000x30000 would need 4800000000, more than 32 bits hold, so 0 is
  // stored rather than a truncated number.
  AInfo.bmiHeader.biSizeImage = size <= UINT32_MAX ? static_cast<DWORD>(size) : 0;
}

// Reads the bitmap as 32-bit pixels, top row first, whatever its own pixel format; GetDIBits
// converts. A null or empty bitmap gives an empty array, so callers that index the result must
// check for that.
TVYRPixel32DynArray vyGetBitmapBits(TBitmap* ABitmap)
{
  TVYRPixel32DynArray result;
  if (!ABitmap || ABitmap->Empty())
    return result;
  int32_t width = ABitmap->Width(), height = ABitmap->Height();
  result.resize(size_t(width) * size_t(height));
  BITMAPINFO info;
  vyInitBitmap32Info(info, width, height);
  TBitsDC dc;
  // GDI may hold drawing calls of this thread back in a batch; they have to reach the bitmap
  // before its pixels are read.
  GdiFlush();
  GetDIBits(dc.Get(), ABitmap->Handle(), 0, height, result.data(), &info, DIB_RGB_COLORS);
  return result;
}

void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32DynArray& APixels)
{
  vySetBitmapBits(ABitmap, APixels.data(), static_cast<int64_t>(APixels.size()));
}

// Writes pixels in the layout vyGetBitmapBits returns. The bitmap keeps its size and format, so a
// format without alpha drops that channel. A null or empty bitmap is skipped before the pixel
// count is checked; a surplus of pixels is ignored.
void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32* APixels, int64_t ACount)
{
  if (!ABitmap || ABitmap->Empty())
    return;
  int32_t width = ABitmap->Width(), height = ABitmap->Height();
  // Never read past the caller's buffer.
  if (!APixels || ACount < int64_t(width) * height)
    throw EInvalidArgument(Format(L"%d pixels given for a bitmap of %dx%d", {ACount, width, height}));
  BITMAPINFO info;
  vyInitBitmap32Info(info, width, height);
  TBitsDC dc;
  GdiFlush();
  SetDIBits(dc.Get(), ABitmap->Handle(), 0, height, APixels, &info, DIB_RGB_COLORS);
  // Comes after the pixels are in place, because listeners may read the bitmap at once.
  TBitmapAccess::SignalChange(ABitmap);
}

// Shows the picture of DC as the whole content of a layered window, and moves and sizes the window
// to ARect in screen coordinates. The pixels must be premultiplied, as AC_SRC_ALPHA expects;
// AAlpha fades the picture as a whole on top of their own alpha.
void vyUpdateLayeredWindow(HWND AWnd, HDC DC, const TRect& ARect, uint8_t AAlpha)
{
  LONG_PTR style = GetWindowLongPtrW(AWnd, GWL_EXSTYLE);
  // UpdateLayeredWindow fails on a window without this style, so it is added on first use and the
  // other extended styles are kept.
  if (!(style & WS_EX_LAYERED))
    SetWindowLongPtrW(AWnd, GWL_EXSTYLE, style | WS_EX_LAYERED);
  POINT position = {ARect.Left, ARect.Top};
  SIZE size = {ARect.Width(), ARect.Height()};
  POINT source = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  UpdateLayeredWindow(AWnd, nullptr, &position, &size, DC, &source, 0, &blend, ULW_ALPHA);
}

// ---------------------------------------------------------------------------------------------
// TVYRDib

TVYRDib::TVYRDib(int32_t AWidth, int32_t AHeight)
{
  CreateHandles(AWidth, AHeight);
}

TVYRDib::~TVYRDib()
{
  FreeHandles();
}

// Builds the device context, the section and the pixel pointer as one unit. A size of zero or less
// returns with the fields untouched, so the caller must have them cleared, as Resize does by
// calling FreeHandles first.
void TVYRDib::CreateHandles(int32_t AWidth, int32_t AHeight)
{
  if (AWidth <= 0 || AHeight <= 0)
    return;
  // The pixel count is a 32-bit value: larger surfaces cannot be addressed by it.
  if (int64_t(AWidth) * AHeight > INT32_MAX)
    throw ENotEnoughGraphicResources(L"DIB", AWidth, AHeight);
  FHandle = CreateCompatibleDC(nullptr);
  if (!FHandle)
    throw ENotEnoughGraphicResources(L"DibDC", AWidth, AHeight);
  FColorCount = AWidth * AHeight;
  FHeight = AHeight;
  FWidth = AWidth;
  BITMAPINFO info;
  vyInitBitmap32Info(info, AWidth, AHeight);
  void* bits = nullptr;
  FBitmap = CreateDIBSection(FHandle, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  FColors = static_cast<TVYRPixel32*>(bits);
  // Selecting the section pushes out the placeholder bitmap a new memory device context starts
  // with, and that one is deleted. The section stays selected for the life of the surface.
  if (FBitmap)
    DeleteObject(SelectObject(FHandle, FBitmap));
  if (!FColors)
  {
    // The exception is built before FreeHandles because its constructor reads the last error,
    // which the cleanup calls could overwrite. The surface is left empty, not half built.
    ENotEnoughGraphicResources error(L"DIB", AWidth, AHeight);
    FreeHandles();
    throw error;
  }
}

void TVYRDib::FreeHandles()
{
  // The canvas goes first because it holds the device context deleted below. Pointers returned by
  // Canvas() are therefore dead after a change of size, and the next call of Canvas() makes a new
  // one.
  FreeAndNil(FCanvas);
  if (FHandle)
  {
    // Deleting the device context first releases the section selected into it.
    DeleteDC(FHandle);
    if (FBitmap)
      DeleteObject(FBitmap);
  }
  FBitmap = nullptr;
  FHandle = nullptr;
  FColors = nullptr;
  FColorCount = 0;
  FWidth = 0;
  FHeight = 0;
}

// Returns true when the surface was rebuilt. The old pixels are then gone and the new ones are not
// a scaled copy. With an unchanged size nothing is touched, so a caller that needs a blank surface
// must call Reset itself. If the new size cannot be created the exception leaves the surface
// empty.
bool TVYRDib::Resize(int32_t AWidth, int32_t AHeight)
{
  if (AWidth <= 0 || AHeight <= 0)
    AWidth = AHeight = 0;
  if (AWidth == FWidth && AHeight == FHeight)
    return false;
  FreeHandles();
  CreateHandles(AWidth, AHeight);
  return true;
}

// For a surface 10 wide, (3, 2) gives 3 + 2 * 10 = 23. Coordinates outside give -1, which GetPixel
// turns into a default pixel and SetPixel into no action.
int32_t TVYRDib::CoordToFlatIndex(int32_t X, int32_t Y) const
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
    return -1;
  return X + Y * FWidth;
}

TVYRPixel32 TVYRDib::GetPixel(int32_t X, int32_t Y) const
{
  int32_t index = CoordToFlatIndex(X, Y);
  if (index < 0)
    return TVYRPixel32();
  // The pixels are reached through memory, past GDI. Without the flush, drawing still waiting in
  // the batch could be missed here, or land on top of a later direct write. The other methods that
  // touch FColors flush for the same reason.
  GdiFlush();
  return FColors[index];
}

void TVYRDib::SetPixel(int32_t X, int32_t Y, const TVYRPixel32& APixel)
{
  int32_t index = CoordToFlatIndex(X, Y);
  if (index < 0)
    return;
  GdiFlush();
  FColors[index] = APixel;
}

// Copies AWidth * AHeight pixels, so the source must hold that many. It must not lie inside this
// surface, because Resize may free the section before the copy. With null pixels the size still
// changes and the content is whatever Resize left.
void TVYRDib::Assign(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  Resize(AWidth, AHeight);
  if (FColorCount > 0 && APixels)
  {
    GdiFlush();
    memcpy(FColors, APixels, size_t(FColorCount) * sizeof(TVYRPixel32));
  }
}

void TVYRDib::Assign(TVYRDib* ASource)
{
  // Assigning a surface to itself must stop here, as the copy below would have the same memory as
  // source and target.
  if (ASource == this)
    return;
  if (!ASource || ASource->Empty())
  {
    Resize(0, 0);
    return;
  }
  // The source may still have GDI drawing pending, so the flush comes before its pixels are handed
  // on.
  GdiFlush();
  Assign(ASource->FColors, ASource->FWidth, ASource->FHeight);
}

// Renders a graphic into the surface so that its alpha channel ends up meaningful. GDI drawing
// does not maintain alpha, so three cases differ: graphics with their own alpha, graphics with a
// transparent colour, and opaque ones.
void TVYRDib::Assign(TGraphic* AGraphic)
{
  if (!AGraphic || AGraphic->Empty())
  {
    Resize(0, 0);
    return;
  }
  Resize(AGraphic->Width(), AGraphic->Height());
  if (Empty())
    return;
  if (AGraphic->SupportsPartialTransparency())
  {
    // A graphic with alpha is blended over what is there. Resize keeps the old pixels when the
    // size is unchanged, so the surface is zeroed first.
    Reset();
    Canvas()->Draw(0, 0, AGraphic);
  }
  else if (AGraphic->Transparent())
  {
    // The graphic leaves its transparent parts unpainted, so fuchsia laid down beforehand shows
    // through there and is then keyed out. A fuchsia pixel of the graphic itself is treated the
    // same way.
    Canvas()->Brush()->SetColor(clFuchsia);
    Canvas()->FillRect(ClientRect());
    Canvas()->Draw(0, 0, AGraphic);
    MakeTransparent(clFuchsia);
  }
  else
  {
    Canvas()->Draw(0, 0, AGraphic);
    // Plain GDI drawing can leave alpha at 0, which blending would take as invisible, so the alpha
    // is set after the drawing.
    MakeOpaque();
  }
}

void TVYRDib::AssignTo(TBitmap* ABitmap)
{
  // The format is set before the copy so that the bitmap has room for the alpha channel, which
  // BitBlt between two 32-bit pictures carries over. An empty surface leaves a 0x0 bitmap.
  ABitmap->SetPixelFormat(pf32bit);
  ABitmap->SetSize(FWidth, FHeight);
  if (!Empty())
    DrawCopy(ABitmap->Canvas(), TPoint(0, 0));
}

// On true the caller owns the new block, which comes from AllocMem and has to go back through
// FreeMem. On false APixels is not written, so it must not be used.
bool TVYRDib::Clone(TVYRPixel32*& APixels) const
{
  if (Empty())
    return false;
  GdiFlush();
  APixels = static_cast<TVYRPixel32*>(AllocMem(size_t(FColorCount) * sizeof(TVYRPixel32)));
  memcpy(APixels, FColors, size_t(FColorCount) * sizeof(TVYRPixel32));
  return true;
}

bool TVYRDib::Equals(const TObject* AObject) const
{
  if (AObject == this)
    return true;
  auto other = dynamic_cast<const TVYRDib*>(AObject);
  if (!other || other->FWidth != FWidth || other->FHeight != FHeight)
    return false;
  GdiFlush();
  // The sizes are equal at this point, so one count covers both buffers. Two empty surfaces are
  // equal, and their null pointers are not passed to memcmp.
  return FColorCount == 0 || memcmp(FColors, other->FColors, size_t(FColorCount) * sizeof(TVYRPixel32)) == 0;
}

bool TVYRDib::IsPremultiplied() const
{
  GdiFlush();
  return TVYRColors::ArePremultiplied(FColors, FColorCount);
}

void TVYRDib::Premultiply()
{
  GdiFlush();
  TVYRColors::Premultiply(FColors, FColorCount);
}

void TVYRDib::Premultiply(const TRect& ARect)
{
  // The rectangle is clipped to the surface, because the pixels are addressed directly. On a 10
  // wide surface, -5..20 becomes 0..10. A vertical range that ends up empty needs no test of its
  // own, as the loop below does not run.
  int32_t left = std::max(ARect.Left, 0), right = std::min(ARect.Right, FWidth);
  int32_t top = std::max(ARect.Top, 0), bottom = std::min(ARect.Bottom, FHeight);
  if (left >= right)
    return;
  GdiFlush();
  for (int32_t y = top; y < bottom; ++y)
    TVYRColors::Premultiply(FColors + size_t(y) * FWidth + left, right - left);
}

void TVYRDib::Unpremultiply()
{
  GdiFlush();
  TVYRColors::Unpremultiply(FColors, FColorCount);
}

void TVYRDib::Reset()
{
  if (Empty())
    return;
  GdiFlush();
  // Zero bytes are fully transparent black, which is also a valid premultiplied pixel.
  memset(static_cast<void*>(FColors), 0, size_t(FColorCount) * sizeof(TVYRPixel32));
}

// Clears through GDI instead of memory: the device context clips the rectangle to the surface, so
// it needs no checking here.
void TVYRDib::Reset(const TRect& ARect)
{
  if (!Empty())
    PatBlt(FHandle, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), BLACKNESS);
}

void TVYRDib::ApplyTint(TColor AColor)
{
  ApplyTint(TVYRPixel32::Create(TAlphaColorHelper::FromColor(AColor)));
}

// Gives each visible pixel the tint's colour and keeps its alpha, so the shape survives and the
// picture's own colours do not. The alpha of the tint is not used.
void TVYRDib::ApplyTint(const TVYRPixel32& ATint)
{
  GdiFlush();
  for (int32_t i = 0; i < FColorCount; ++i)
  {
    TVYRPixel32& pixel = FColors[i];
    if (pixel.A == 0)
      continue;
    pixel.B = ATint.B;
    pixel.G = ATint.G;
    pixel.R = ATint.R;
    // Needed because the plain colour was just written into a premultiplied picture. With alpha
    // 128 a tint red of 200 has to be stored as about 100, or blending would show it too bright.
    TVYRColors::Premultiply(pixel);
  }
}

void TVYRDib::Flip(bool AHorizontally, bool AVertically)
{
  GdiFlush();
  TVYRColors::Flip(FColors, FWidth, FHeight, AHorizontally, AVertically);
}

void TVYRDib::MakeDisabled(bool AIgnoreMask)
{
  GdiFlush();
  TVYRColors::MakeDisabled(FColors, FColorCount, AIgnoreMask);
}

void TVYRDib::MakeOpaque()
{
  GdiFlush();
  TVYRColors::MakeOpaque(FColors, FColorCount);
}

void TVYRDib::MakeTransparent(const TVYRPixel32& AColor)
{
  GdiFlush();
  TVYRColors::MakeTransparent(FColors, FColorCount, AColor);
}

void TVYRDib::MakeTransparent(TColor AColor)
{
  MakeTransparent(TVYRPixel32::Create(AColor, 255));
}

// Fades a reflection into the last ACount rows, mirrored from the rows above them. With a height
// of 100 and a count of 20, row 81 takes from row 79 and row 99 from row 61. A count of half the
// height or more is ignored, which keeps the source rows inside the surface.
void TVYRDib::MakeMirror(int32_t ACount)
{
  if (ACount <= 0 || ACount >= FHeight / 2)
    return;
  GdiFlush();
  float value = 60;
  // The weight falls evenly from 60 towards 0: with 20 rows the step is 3, so the first row mixes
  // with 60 and the last with 3.
  float step = 60.0f / ACount;
  for (int32_t k = 0; k < ACount; ++k)
  {
    TVYRPixel32* target = FColors + size_t(FHeight - ACount + k) * FWidth;
    const TVYRPixel32* source = FColors + size_t(FHeight - ACount - k) * FWidth;
    uint8_t alpha = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0f, 255.0f));
    for (int32_t x = 0; x < FWidth; ++x)
      TVYRColors::Mix(target[x], source[x], alpha);
    value -= step;
  }
}

// AlphaBlend expects premultiplied pixels because of AC_SRC_ALPHA; AAlpha multiplies the pixels'
// own alpha, so 255 leaves them as they are. ASource has to lie within the surface, as AlphaBlend
// fails otherwise.
void TVYRDib::DrawBlend(HDC DC, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha)
{
  if (Empty())
    return;
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  AlphaBlend(DC, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, ASource.Left, ASource.Top,
      ASource.Width(), ASource.Height(), blend);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TPoint& APoint, uint8_t AAlpha)
{
  DrawBlend(ACanvas->Handle(), TRect(APoint.X, APoint.Y, APoint.X + FWidth, APoint.Y + FHeight), ClientRect(), AAlpha);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TRect& ATarget, uint8_t AAlpha, bool ASmoothStretch)
{
  DrawBlend(ACanvas, ATarget, ClientRect(), AAlpha, ASmoothStretch);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha, bool ASmoothStretch)
{
  if (Empty())
    return;
  // Smoothing matters only when the size changes. At equal sizes the GDI call gives the same
  // picture without the cost of the GDI+ objects.
  if (!ASmoothStretch || (ATarget.Width() == ASource.Width() && ATarget.Height() == ASource.Height()))
  {
    DrawBlend(ACanvas->Handle(), ATarget, ASource, AAlpha);
    return;
  }
  using namespace GpSurface;
  GdiFlush();
  GpBitmap* image = GpCreateBitmap(FWidth, FHeight, FColors, PixelFormat32bppPARGB);
  if (!image)
    return;
  // The guards run in reverse order, so the graphics object created later is deleted before the
  // image. If either object cannot be made, the method returns without drawing.
  TLeaveGuard imageGuard([image] { GdipDisposeImage(image); });
  GpGraphics* graphics = nullptr;
  if (GdipCreateFromHDC(ACanvas->Handle(), &graphics) != Gdiplus::Ok || !graphics)
    return;
  TLeaveGuard graphicsGuard([graphics] { GdipDeleteGraphics(graphics); });
  GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceOver);
  GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeLowQuality);
  // The half-pixel offset makes sampling start at pixel edges rather than centres, which would
  // otherwise shift an enlarged picture by a fraction of a pixel.
  GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
  GpDrawImage(graphics, image, ATarget, ASource, false, AAlpha);
}

void TVYRDib::DrawCopy(TCanvas* ACanvas, const TPoint& APoint)
{
  // SRCCOPY replaces the target, so transparent pixels are not blended and overwrite what is
  // there; DrawBlend is the variant that respects alpha.
  if (!Empty())
    BitBlt(ACanvas->Handle(), APoint.X, APoint.Y, FWidth, FHeight, FHandle, 0, 0, SRCCOPY);
}

void TVYRDib::DrawCopy(TCanvas* ACanvas, const TRect& ATarget, bool ASmoothStretch)
{
  if (Empty())
    return;
  HDC dc = ACanvas->Handle();
  if (ASmoothStretch && (ATarget.Width() != FWidth || ATarget.Height() != FHeight))
  {
    int mode = SetStretchBltMode(dc, HALFTONE);
    POINT origin;
    // HALFTONE requires the brush origin to be set after the mode, or its pattern may be
    // misaligned. The same call returns the old origin, which the guard puts back together with
    // the old mode since the device context belongs to the caller.
    SetBrushOrgEx(dc, 0, 0, &origin);
    TLeaveGuard restore([dc, mode, origin] {
      SetStretchBltMode(dc, mode);
      SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    });
    StretchBlt(dc, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, 0, 0, FWidth, FHeight, SRCCOPY);
  }
  else
    StretchBlt(dc, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, 0, 0, FWidth, FHeight, SRCCOPY);
}

// The direction is into the surface: ASource is a rectangle on ACanvas, and X and Y are the place
// on the surface.
void TVYRDib::CopyRect(TCanvas* ACanvas, const TRect& ASource, int32_t X, int32_t Y)
{
  if (!Empty())
    BitBlt(FHandle, X, Y, ASource.Width(), ASource.Height(), ACanvas->Handle(), ASource.Left, ASource.Top, SRCCOPY);
}

// Made on first use and owned by the surface; callers must not free it or keep it across a change
// of size.
TVYRDibCanvas* TVYRDib::Canvas()
{
  if (!FCanvas)
    FCanvas = New<TVYRDibCanvas>(this);
  return FCanvas;
}

// ---------------------------------------------------------------------------------------------
// TVYRBitmap

TVYRBitmap::TVYRBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat APixelFormat, bool AReset)
{
  SetPixelFormat(APixelFormat);
  // Negative sizes become 0, which gives an empty bitmap that Reset then skips.
  TBitmap::SetSize(std::max(AWidth, 0), std::max(AHeight, 0));
  if (AReset)
    Reset();
}

void TVYRBitmap::SetSize(const TRect& ARect)
{
  TBitmap::SetSize(std::max(ARect.Width(), 0), std::max(ARect.Height(), 0));
}

void TVYRBitmap::Reset()
{
  if (Empty())
    return;
  // Reset goes through vySetBitmapBits, which on the main thread uses the measure canvas. The
  // measure canvas therefore has to create its own bitmap with AReset false, or the two would call
  // each other.
  TVYRPixel32DynArray pixels(size_t(Width()) * size_t(Height()));
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AResType)
{
  TResourceStream* stream = New<TResourceStream>(AInstance, AName, AResType);
  TFreeGuard<TResourceStream> guard(stream);
  LoadFromStream(stream);
}

void TVYRBitmap::LoadFromStream(TStream* AStream)
{
  TBitmap::LoadFromStream(AStream);
  if (Empty())
    return;
  BITMAPINFOHEADER* header = StoredInfoHeader();
  // Pictures deeper than 16 bits do not need a colour table, so a colour count that came with the
  // stream is dropped from the stored header. The size test ensures that the header is long enough
  // to have the field.
  if (header && header->biSize >= sizeof(BITMAPINFOHEADER) && header->biBitCount > 16)
    header->biClrUsed = 0;
}

// Recolours by a round trip: read as 32-bit pixels, change, write back. An unassigned schema
// returns early, which also spares listeners a change signal.
void TVYRBitmap::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned() || Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::ApplyColorSchema(pixels.data(), static_cast<int32_t>(pixels.size()), ASchema);
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::MakeOpaque()
{
  if (Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::MakeOpaque(pixels.data(), static_cast<int32_t>(pixels.size()));
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::MakeTransparent(TColor AColor)
{
  if (Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::MakeTransparent(pixels.data(), static_cast<int32_t>(pixels.size()), TVYRPixel32::Create(AColor, 255));
  // The pixels were read in the old format and are held in the array, so the conversion cannot
  // lose them. It must come before the write, because a format without alpha would discard the
  // transparency just computed.
  SetPixelFormat(pf32bit);
  vySetBitmapBits(this, pixels);
}

bool TVYRBitmap::GetInterface(const GUID& AIID, void** AObj)
{
  // IUnknown is answered with the same pointer as the colour schema interface. COM compares
  // objects by their IUnknown pointer, so it must be the same one on each request.
  if (IsEqualIID(AIID, IIDOf<IVYRColorSchema>()) || IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IVYRColorSchema*>(this);
    return true;
  }
  return TBitmap::GetInterface(AIID, AObj);
}

HRESULT STDMETHODCALLTYPE TVYRBitmap::QueryInterface(REFIID AIID, void** AObj)
{
  if (GetInterface(AIID, AObj))
    return S_OK;
  *AObj = nullptr;
  // COM requires the output to be null on failure, so it is cleared before this return.
  return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------------------------
// Clipping, regions, text, drawing and blits

VYR_IMPLEMENT_CLASS_F(TVYRRegion, TObject, &PlainFactory<TVYRRegion>)
VYR_IMPLEMENT_CLASS(TVYRRegionData, TObject)
VYR_IMPLEMENT_CLASS(TVYRScreenCanvas, TCanvas)
VYR_IMPLEMENT_CLASS(TVYRMeasureCanvas, TCanvas)

HRGN volatile TVYRRegionManager::Cache[8] = {};

namespace
{
// Both canvases are made on first use without a lock and are shared by their users, so a font set
// on one by one routine is still there for the next.
TVYRScreenCanvas* FScreenCanvas = nullptr;
TVYRMeasureCanvas* FMeasureCanvas = nullptr;

// Reaches the selection of a canvas's objects: the routines here draw on the device context
// with the system's text calls.
class TCanvasAccess : public TCanvas
{
public:
  // The device context with the canvas's font selected.
  static HDC FontDC(TCanvas* ACanvas)
  {
    // The handle alone does not guarantee that the canvas's font is selected into it. Measuring
    // without this step could use the font left by an earlier caller.
    static_cast<TCanvasAccess*>(ACanvas)->RequiredState(csHandleValid | csFontValid);
    return ACanvas->Handle();
  }
  // The same with the brush, which decides the text's background.
  static HDC TextDC(TCanvas* ACanvas)
  {
    static_cast<TCanvasAccess*>(ACanvas)->RequiredState(csHandleValid | csFontValid | csBrushValid);
    return ACanvas->Handle();
  }
};

// Measures are widened under Wine and for italic fonts, whose overhang the extent leaves out.
bool NeedsWidthPadding(TCanvas* ACanvas)
{
  return IsWine() || ACanvas->Font()->Style().Contains(fsItalic);
}

int32_t AverageCharWidth(HDC DC)
{
  TEXTMETRICW metrics = {};
  GetTextMetricsW(DC, &metrics);
  return metrics.tmAveCharWidth;
}

SIZE SystemExtent(HDC DC, const Char* AChars, int32_t ACount)
{
  SIZE size = {};
  // A count of 0 skips the call and gives a zero extent, which the highlight code relies on for a
  // highlight that starts at the first character.
  if (ACount > 0)
    GetTextExtentPoint32W(DC, AChars, ACount, &size);
  return size;
}

// A region made from rectangles, in blocks: one block per call of the system.
class TRegionBuilder
{
public:
  // Frees the region if an exception ends the building early. After Release the field is null and
  // nothing is freed.
  ~TRegionBuilder() { vyRegionFree(FRegion); }
  void Add(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
  {
    FRects.push_back({ALeft, ATop, ARight, ABottom});
    if (FRects.size() == BlockSize)
      Flush();
  }
  // The region (0 when no rectangle was added); the caller owns it.
  HRGN Release()
  {
    // The rectangles of the last, partly filled block are still waiting, so they must be flushed
    // before the handle is given away.
    Flush();
    HRGN result = FRegion;
    FRegion = nullptr;
    return result;
  }

private:
  static constexpr size_t BlockSize = 2000;
  // Turns the waiting rectangles into one region and merges it into the result. With 4500
  // rectangles the blocks are 2000, 2000 and 500: the first becomes FRegion, and the other two are
  // joined to it and deleted.
  void Flush()
  {
    if (FRects.empty())
      return;
    std::vector<uint8_t> block(sizeof(RGNDATAHEADER) + FRects.size() * sizeof(RECT));
    auto data = reinterpret_cast<RGNDATA*>(block.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(FRects.size());
    // The bounds start from a real rectangle and grow to enclose the block, because the header has
    // to describe the rectangles that follow it.
    RECT bounds = FRects.front();
    for (const RECT& r : FRects)
      UnionRect(&bounds, &bounds, &r);
    data->rdh.rcBound = bounds;
    std::memcpy(data->Buffer, FRects.data(), FRects.size() * sizeof(RECT));
    FRects.clear();
    HRGN part = ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), data);
    if (!part)
      throw ENotEnoughGraphicResources(L"Region", bounds.right - bounds.left, bounds.bottom - bounds.top);
    if (!FRegion)
      FRegion = part;
    else
    {
      CombineRgn(FRegion, FRegion, part, RGN_OR);
      DeleteObject(part);
    }
  }

  std::vector<RECT> FRects;
  HRGN FRegion = nullptr;
};
} // namespace

// Each slot is emptied by an atomic exchange, so a region is deleted by whoever took it out and
// cannot be handed out by Get at the same moment.
void VYR_Graphics_TVYRRegionManager_ClassDestructor()
{
  for (HRGN volatile& slot : TVYRRegionManager::Cache)
    if (HRGN region = static_cast<HRGN>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), nullptr)))
      DeleteObject(region);
}

void vyGraphicsCanvasesFree()
{
  // The pointers are set to null as well, so a later call of MeasureCanvas or ScreenCanvas makes a
  // new canvas instead of using a freed one.
  FreeAndNil(FMeasureCanvas);
  FreeAndNil(FScreenCanvas);
}

// -- Region cache --------------------------------------------------------------------------------

HRGN TVYRRegionManager::Get()
{
  // The exchange takes a region out and leaves the slot empty in one atomic step, so two threads
  // cannot get the same handle without a lock. A cached region still has the shape of its last
  // use, so the caller has to overwrite it before reading it.
  for (HRGN volatile& slot : Cache)
    if (HRGN region = static_cast<HRGN>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), nullptr)))
      return region;
  return CreateRectRgn(0, 0, 0, 0);
}

// Puts the region in the first slot and carries whatever was there to the next, until an empty
// slot ends the chain. With A in slot 0, releasing B leaves B, A. When the eight slots are full,
// the region pushed out of the last one is deleted. The caller's handle is cleared first.
void TVYRRegionManager::Release(HRGN& ARegion)
{
  HRGN region = ARegion;
  ARegion = nullptr;
  for (HRGN volatile& slot : Cache)
  {
    if (!region)
      return;
    region = static_cast<HRGN>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), region));
  }
  if (region)
    DeleteObject(region);
}

// -- Clipping and window origin ------------------------------------------------------------------

HRGN vySaveClipRegion(HDC DC)
{
  HRGN region = TVYRRegionManager::Get();
  // GetClipRgn returns 1 only when there is a clip region. Otherwise the cached region still holds
  // an old shape and is given back, which also makes the result null. Null therefore stands for
  // "not clipped".
  if (region && GetClipRgn(DC, region) != 1)
    TVYRRegionManager::Release(region);
  return region;
}

// Counterpart of vySaveClipRegion. A null region removes the clipping, which restores a device
// context that had none. The handle goes back to the cache, so it must not be used or restored a
// second time.
void vyRestoreClipRegion(HDC DC, HRGN ARegion)
{
  SelectClipRgn(DC, ARegion);
  TVYRRegionManager::Release(ARegion);
}

// Narrows the clip to ARect and reports whether anything can be drawn. On true the caller must
// call vyRestoreClipRegion, even with a null ASaved, which only means there was no clip before. On
// false nothing is left to restore.
bool vyStartClippedDraw(HDC DC, const TRect& ARect, HRGN& ASaved)
{
  ASaved = nullptr;
  RECT r = ARect;
  if (ARect.IsEmpty() || !RectVisible(DC, &r))
    return false;
  ASaved = vySaveClipRegion(DC);
  if (!vyIntersectClipRegion(DC, ARect))
  {
    vyRestoreClipRegion(DC, ASaved);
    ASaved = nullptr;
    return false;
  }
  return true;
}

void vyExcludeFromClipRegion(HDC DC, const TRect& ARect)
{
  ExcludeClipRect(DC, ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
}

bool vyIntersectClipRegion(HDC DC, const TRect& ARect)
{
  int result = IntersectClipRect(DC, ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
  // False when the clip has become empty, so callers can skip drawing, or when the call failed.
  return result != NULLREGION && result != ERROR;
}

bool vyExcludeFromClipRegion(HDC DC, HRGN ARegion, bool AConsiderWindowOrg)
{
  return vyCombineWithClipRegion(DC, ARegion, RGN_DIFF, AConsiderWindowOrg);
}

bool vyIntersectClipRegion(HDC DC, HRGN ARegion, bool AConsiderWindowOrg)
{
  return vyCombineWithClipRegion(DC, ARegion, RGN_AND, AConsiderWindowOrg);
}

// Combines a region with the clip region and leaves ARegion with its caller, since the system
// works on a copy. False means that nothing is left to draw on or that the call failed.
bool vyCombineWithClipRegion(HDC DC, HRGN ARegion, int32_t AMode, bool AConsiderWindowOrg)
{
  POINT origin = {};
  if (AConsiderWindowOrg)
  {
    GetWindowOrgEx(DC, &origin);
    // Clip regions are in device units, so a region given in logical ones is moved by the window
    // origin. With the origin at (10, 20), a region from (10, 20) to (30, 40) is applied as (0, 0)
    // to (20, 20). It is moved back afterwards, so the caller sees it unchanged.
    OffsetRgn(ARegion, -origin.x, -origin.y);
  }
  // The system combines with the whole surface when the device context has no clip region, so
  // narrowing an unclipped device context keeps what lies outside the region.
  int result = ExtSelectClipRgn(DC, ARegion, AMode);
  if (AConsiderWindowOrg)
    OffsetRgn(ARegion, origin.x, origin.y);
  return result != NULLREGION && result != ERROR;
}

bool vyRectVisible(TCanvas* ACanvas, const TRect& ARect)
{
  RECT r = ARect;
  return !ARect.IsEmpty() && RectVisible(ACanvas->Handle(), &r);
}

TPoint vyMoveWindowOrg(HDC DC, int32_t DX, int32_t DY)
{
  POINT origin = {};
  GetWindowOrgEx(DC, &origin);
  // The origin is subtracted when logical points are mapped to the device, so lowering it shifts
  // the drawing right and down. From origin 0, a DX of 5 sets -5, and logical 0 lands on device 5.
  // The old origin is returned for vyRestoreWindowOrg.
  SetWindowOrgEx(DC, origin.x - DX, origin.y - DY, nullptr);
  return origin;
}

TPoint vyMoveWindowOrg(HDC DC, const TPoint& APoint)
{
  return vyMoveWindowOrg(DC, APoint.X, APoint.Y);
}

void vyRestoreWindowOrg(HDC DC, const TPoint& APoint)
{
  SetWindowOrgEx(DC, APoint.X, APoint.Y, nullptr);
}

// -- Region handles ------------------------------------------------------------------------------

HRGN vyRegionClone(HRGN ARegion)
{
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  // A null source leaves the new region empty, so the caller gets a handle to own in that case
  // too.
  if (result && ARegion)
    CombineRgn(result, ARegion, nullptr, RGN_COPY);
  return result;
}

int32_t vyRegionCombine(HRGN ATarget, HRGN ASource, int32_t AMode)
{
  return CombineRgn(ATarget, ATarget, ASource, AMode);
}

// The rectangle becomes a temporary region that is deleted here. The result is the system's region
// kind, where NULLREGION means that the target ended up empty.
int32_t vyRegionCombine(HRGN ATarget, const TRect& ARect, int32_t AMode)
{
  HRGN source = CreateRectRgn(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
  int32_t result = vyRegionCombine(ATarget, source, AMode);
  DeleteObject(source);
  return result;
}

void vyRegionFree(HRGN& ARegion)
{
  if (ARegion)
    DeleteObject(ARegion);
  ARegion = nullptr;
}

// Builds the region of the pixels that differ in colour from AColor, one rectangle per horizontal
// run. In a row of key, key, A, A, key, B the runs are 2..4 and 5..6, each one row high. The
// result is null when no pixel differs, and otherwise belongs to the caller.
HRGN vyRegionFromBitmap(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TColor AColor)
{
  if (!APixels || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  const TVYRPixel32 key = TVYRPixel32::Create(AColor, 0);
  TRegionBuilder builder;
  for (int32_t y = 0; y < AHeight; ++y)
  {
    const TVYRPixel32* row = APixels + size_t(y) * AWidth;
    int32_t x = 0;
    while (x < AWidth)
    {
      // First the key pixels are skipped, then the run is followed to its end. At the end of a row
      // that closes with key pixels both loops stop at AWidth, so start equals x and nothing is
      // added.
      while (x < AWidth && TVYRColors::CompareRGB(row[x], key))
        ++x;
      int32_t start = x;
      while (x < AWidth && !TVYRColors::CompareRGB(row[x], key))
        ++x;
      if (start < x)
        builder.Add(start, y, x, y + 1);
    }
  }
  return builder.Release();
}

HRGN vyRegionFromBitmap(TVYRDib* ASurface)
{
  if (!ASurface || ASurface->Empty())
    return nullptr;
  GdiFlush();
  return vyRegionFromBitmap(ASurface->Colors(), ASurface->Width(), ASurface->Height(), clFuchsia);
}

// Takes ownership of ARegion whether the call succeeds or not, so the caller must not use or
// delete it afterwards. A null region gives the window back its full rectangle.
void vyRegionSetToWindow(HWND AWnd, HRGN ARegion, bool ARedraw)
{
  // The window owns the region only when it took it.
  if (!SetWindowRgn(AWnd, ARegion, ARedraw) && ARegion)
    DeleteObject(ARegion);
}

void vyRegionMoveToWindowOrg(HDC DC, HRGN ARegion)
{
  POINT origin = {};
  GetWindowOrgEx(DC, &origin);
  OffsetRgn(ARegion, -origin.x, -origin.y);
}

// -- TVYRRegion ----------------------------------------------------------------------------------

TVYRRegion::TVYRRegion() : FHandle(CreateRectRgn(0, 0, 0, 0)) {}

TVYRRegion::TVYRRegion(const TRect& ARect) : FHandle(CreateRectRgn(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom)) {}

// Takes the handle over: it is freed by the destructor, or as soon as another handle replaces it.
TVYRRegion::TVYRRegion(HRGN AHandle) : FHandle(AHandle) {}

// Copies the clip region, moved from device units to the logical coordinates that drawing uses,
// which is the reverse of the shift in vyCombineWithClipRegion. Without a clip region a large
// square from the origin stands for "everything".
TVYRRegion::TVYRRegion(HDC DC) : FHandle(CreateRectRgn(0, 0, 0, 0))
{
  if (!FHandle)
    return;
  if (GetClipRgn(DC, FHandle) == 1)
  {
    POINT origin = {};
    GetWindowOrgEx(DC, &origin);
    OffsetRgn(FHandle, origin.x, origin.y);
  }
  else
    SetRectRgn(FHandle, 0, 0, 30000, 30000);
}

TVYRRegion::~TVYRRegion()
{
  FreeHandle();
}

// The handle can be missing after FreeHandle or a failed creation. Methods that need a real region
// to write into call this, and an empty region takes its place.
HRGN TVYRRegion::NeedHandle()
{
  if (!FHandle)
    FHandle = CreateRectRgn(0, 0, 0, 0);
  return FHandle;
}

void TVYRRegion::FreeHandle()
{
  vyRegionFree(FHandle);
}

TRect TVYRRegion::GetBounds() const
{
  RECT r = {};
  if (!FHandle)
    return TRect();
  int kind = GetRgnBox(FHandle, &r);
  // An empty region and a failed call both give an empty rectangle, so the caller needs no error
  // path.
  return kind == NULLREGION || kind == ERROR ? TRect() : TRect(r);
}

bool TVYRRegion::GetIsEmpty() const
{
  RECT r;
  // ERROR is 0 and NULLREGION is 1, so a failed query counts as empty too.
  return !FHandle || GetRgnBox(FHandle, &r) <= NULLREGION;
}

HRGN TVYRRegion::Clone() const
{
  return vyRegionClone(FHandle);
}

void TVYRRegion::Combine(TVYRRegion* ARegion, TVYRRegionCombineFunc AFunc, bool AFreeRegion)
{
  if (!ARegion)
    return;
  // The guard frees the other region on each way out below, and not when it is this object itself,
  // which would destroy the region being changed.
  TLeaveGuard release([&] {
    if (AFreeRegion && ARegion != this)
      ARegion->Free();
  });
  // A copy takes one source and replaces the old shape, so it does not fit the two-source call
  // used by the other functions.
  if (AFunc == rcmCopy)
    CombineRgn(NeedHandle(), ARegion->NeedHandle(), nullptr, RGN_COPY);
  else
    CombineRgn(NeedHandle(), FHandle, ARegion->NeedHandle(), CombineFuncMap[AFunc]);
}

void TVYRRegion::Combine(const TRect& ARect, TVYRRegionCombineFunc AFunc)
{
  if (AFunc == rcmCopy)
    SetHandle(CreateRectRgn(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom));
  else
    vyRegionCombine(NeedHandle(), ARect, CombineFuncMap[AFunc]);
}

bool TVYRRegion::Contains(const TRect& ARect) const
{
  RECT r = ARect;
  // True as soon as a part of the rectangle touches the region; it does not have to lie wholly
  // inside.
  return FHandle && RectInRegion(FHandle, &r);
}

bool TVYRRegion::Contains(const TPoint& APoint) const
{
  return FHandle && PtInRegion(FHandle, APoint.X, APoint.Y);
}

void TVYRRegion::Offset(int32_t DX, int32_t DY)
{
  if (FHandle)
    OffsetRgn(FHandle, DX, DY);
}

void TVYRRegion::Reset()
{
  SetRectRgn(NeedHandle(), 0, 0, 0, 0);
}

// Takes ownership of the new handle and frees the old one. Null is ignored, so a failed creation
// passed in by Combine keeps the old region. Setting the current handle again is ignored too,
// since it would be freed and then kept.
void TVYRRegion::SetHandle(HRGN AValue)
{
  if (!AValue || AValue == FHandle)
    return;
  FreeHandle();
  FHandle = AValue;
}

void TVYRRegion::SetToWindow(HWND AWnd, bool ARedraw)
{
  // The window becomes the owner of the region it is given, so it gets a copy and this object
  // keeps its own handle.
  vyRegionSetToWindow(AWnd, Clone(), ARedraw);
}

// -- TVYRRegionData ------------------------------------------------------------------------------

TVYRRegionData::TVYRRegionData(int32_t ACount)
{
  Allocate(std::max(ACount, 0));
}

TVYRRegionData::TVYRRegionData(HRGN ARegion)
{
  ReadRegion(ARegion);
}

TVYRRegionData::TVYRRegionData(HDC DC)
{
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (region && GetClipRgn(DC, region) == 1)
  {
    POINT origin = {};
    GetWindowOrgEx(DC, &origin);
    // The clip region comes in device units and is moved into logical coordinates before its
    // rectangles are read, so they can be compared with what is drawn.
    OffsetRgn(region, origin.x, origin.y);
    ReadRegion(region);
  }
  else
    Allocate(0);
  if (region)
    DeleteObject(region);
}

TVYRRegionData::~TVYRRegionData()
{
  FreeData();
}

// Replaces the buffer by one for ACount rectangles; the old rectangles are not carried over. For
// 10 rectangles the size is 10 * 16 + 36 = 196 bytes. The size check comes before the old buffer
// is freed, so a refused count leaves the object as it was.
void TVYRRegionData::Allocate(int32_t ACount)
{
  // The header, the rectangles and the four bytes the system's record declares after them; the
  // size is a 32-bit number for the system.
  int64_t size = int64_t(ACount) * int64_t(sizeof(RECT)) + int64_t(sizeof(RGNDATA));
  if (size > INT32_MAX)
    throw EOutOfMemory(L"Out of memory");
  auto data = static_cast<RGNDATA*>(AllocMem(size));
  FreeData();
  FDataSize = static_cast<int32_t>(size);
  FData = data;
  FData->rdh.dwSize = sizeof(RGNDATAHEADER);
  FData->rdh.iType = RDH_RECTANGLES;
  FData->rdh.nCount = ACount;
  FCount = ACount;
  FRects = reinterpret_cast<TRect*>(FData->Buffer);
}

// Asks for the size first, then for the data. It overwrites FData without freeing it, so it may
// run only while the object has no buffer, as in the constructors. A null region or a failed call
// ends with zero rectangles but a valid header.
void TVYRRegionData::ReadRegion(HRGN ARegion)
{
  DWORD size = ARegion ? GetRegionData(ARegion, 0, nullptr) : 0;
  if (size < sizeof(RGNDATAHEADER))
  {
    Allocate(0);
    return;
  }
  FData = static_cast<RGNDATA*>(AllocMem(size));
  FDataSize = static_cast<int32_t>(size);
  FRects = reinterpret_cast<TRect*>(FData->Buffer);
  if (GetRegionData(ARegion, size, FData) != size)
  {
    Allocate(0);
    return;
  }
  FCount = static_cast<int32_t>(FData->rdh.nCount);
}

void TVYRRegionData::FreeData()
{
  FreeMem(FData);
  FData = nullptr;
  FRects = nullptr;
  FDataSize = 0;
  FCount = 0;
}

void TVYRRegionData::SetCount(int32_t AValue)
{
  AValue = std::max(AValue, 0);
  // An unchanged count keeps the buffer and its rectangles; a different one discards them.
  if (AValue != FCount || !FData)
    Allocate(AValue);
}

TRect TVYRRegionData::BoundingBox() const
{
  if (FCount == 0)
    return TRect();
  // Starts from the first rectangle instead of an empty one, which would wrongly pull the box
  // towards (0, 0).
  TRect result = FRects[0];
  for (int32_t i = 1; i < FCount; ++i)
  {
    const TRect& r = FRects[i];
    result = TRect(std::min(result.Left, r.Left), std::min(result.Top, r.Top), std::max(result.Right, r.Right),
        std::max(result.Bottom, r.Bottom));
  }
  return result;
}

// Makes a new region, the caller's, from the rectangles as they stand now. ABounds goes into the
// header unchecked, so it should enclose them; BoundingBox gives such a value. Without rectangles
// the result is an empty region, not null.
HRGN TVYRRegionData::CreateHandle(const TRect& ABounds) const
{
  if (FCount == 0 || !FData)
    return CreateRectRgn(0, 0, 0, 0);
  FData->rdh.rcBound = ABounds;
  FData->rdh.nCount = FCount;
  return ExtCreateRegion(nullptr, FDataSize, FData);
}

// -- Text ----------------------------------------------------------------------------------------

TSize vyTextSize(TCanvas* ACanvas, const String& AText)
{
  return vyTextSize(ACanvas, AText.data(), static_cast<int32_t>(AText.size()));
}

TSize vyTextSize(TCanvas* ACanvas, const Char* AChars, int32_t ACount)
{
  if (!AChars || ACount <= 0)
    return TSize(0, 0);
  HDC dc = TCanvasAccess::FontDC(ACanvas);
  TSize result = SystemExtent(dc, AChars, ACount);
  // Half an average character is added on the right, so with an average of 7 the width grows by 3.
  // Widths from here can thus exceed the plain extent that SystemExtent gives.
  if (NeedsWidthPadding(ACanvas))
    result.cx += AverageCharWidth(dc) / 2;
  return result;
}

TSize vyTextSize(TFont* AFont, const String& AText)
{
  return vyTextSize(AFont, AText.data(), static_cast<int32_t>(AText.size()));
}

TSize vyTextSize(TFont* AFont, const Char* AChars, int32_t ACount)
{
  // Measures on the shared canvas and leaves AFont's settings on it, so code that uses the measure
  // canvas must set its own font each time.
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(AFont);
  return vyTextSize(canvas, AChars, ACount);
}

int32_t vyFontHeight(TCanvas* ACanvas)
{
  return vyTextSize(ACanvas, L"Qq").cy;
}

int32_t vyFontHeight(TFont* AFont)
{
  return vyTextSize(AFont, L"Qq").cy;
}

// Measures with word wrapping at AMaxWidth. Zero or less means practically no limit, so lines
// break only where the text says so. The width returned can exceed AMaxWidth, by a single long
// word or by the padding vySysDrawText adds.
TSize vyTextSizeMultiline(TCanvas* ACanvas, const String& AText, int32_t AMaxWidth)
{
  TRect r(0, 0, AMaxWidth > 0 ? AMaxWidth : 65535, 2);
  vySysDrawText(ACanvas, r, AText, DT_CALCRECT | DT_WORDBREAK);
  return TSize(r.Width(), r.Height());
}

// Gives the top left point for a text of ASize. In a rectangle 0..100 a width of 30 starts at 70
// when aligned right and at 35 when centred. A width of 120 centred starts at -10, and
// APreventTopLeftExceed moves that to 0, so the beginning stays visible and the end is cut.
TPoint vyTextAlign(const TRect& ARect, const TSize& ASize, TAlignment AHorz, TVerticalAlignment AVert,
    bool APreventTopLeftExceed)
{
  TPoint result(ARect.Left, ARect.Top);
  if (AHorz == taRightJustify)
    result.X = ARect.Right - ASize.cx;
  else if (AHorz == taCenter)
    result.X = (ARect.Left + ARect.Right - ASize.cx) / 2;
  if (AVert == taAlignBottom)
    result.Y = ARect.Bottom - ASize.cy;
  else if (AVert == taVerticalCenter)
    result.Y = (ARect.Top + ARect.Bottom - ASize.cy) / 2;
  if (APreventTopLeftExceed)
  {
    result.X = std::max(result.X, ARect.Left);
    result.Y = std::max(result.Y, ARect.Top);
  }
  return result;
}

void vyTextOut(TCanvas* ACanvas, int32_t X, int32_t Y, const String& AText, const TRect* AClip)
{
  vyTextOut(ACanvas, X, Y, AText.data(), static_cast<int32_t>(AText.size()), AClip);
}

void vyTextOut(TCanvas* ACanvas, int32_t X, int32_t Y, const Char* AChars, int32_t ACount, const TRect* AClip)
{
  if (!AChars || ACount <= 0)
    return;
  // The brush is selected as well as the font, because it decides the background behind the
  // characters.
  HDC dc = TCanvasAccess::TextDC(ACanvas);
  RECT clip = AClip ? RECT(*AClip) : RECT();
  UINT options = ACanvas->TextFlags() | (AClip ? ETO_CLIPPED : 0);
  ExtTextOutW(dc, X, Y, options, AClip ? &clip : nullptr, AChars, static_cast<UINT>(ACount), nullptr);
}

// With DT_CALCRECT nothing is drawn and ARect is changed to the measured size, widened like
// vyTextSize. The result is the text height from the system.
int32_t vySysDrawText(TCanvas* ACanvas, TRect& ARect, const String& AText, UINT AFlags)
{
  HDC dc = TCanvasAccess::TextDC(ACanvas);
  int32_t result = DrawTextW(dc, AText.data(), static_cast<int>(AText.size()), ARect.AsRECT(), AFlags);
  if ((AFlags & DT_CALCRECT) && NeedsWidthPadding(ACanvas))
    ARect.Right += AverageCharWidth(dc) / 2;
  return result;
}

// Picks one of three ways: the system's text call for wrapped text or text with a carriage return,
// a measured single line for alignment or an ellipsis, and a direct output at the top left for the
// rest. The last one skips measuring, which makes it the cheapest.
void vyTextDraw(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis, bool APreventTopLeftExceed, bool AWordWrap)
{
  if (AText.empty() || !vyRectVisible(ACanvas, ARect))
    return;
  if (AWordWrap || AText.find(L'\r') != String::npos)
  {
    UINT flags = vyTextAlignHorz[AHorz];
    if (AEndEllipsis)
      flags |= DT_END_ELLIPSIS;
    if (AWordWrap)
      flags |= DT_WORDBREAK;
    // The system places only a single line vertically: the lines' height is measured and the
    // rect's top moved down by the free space. A text taller than the rect starts at its top.
    TRect r = ARect;
    if (AVert != taAlignTop)
    {
      // Measured in a copy, because DT_CALCRECT overwrites the rectangle. With a height of 100 and
      // lines of 40 in total, bottom alignment moves the top by 60 and centring by 30.
      TRect measured = ARect;
      vySysDrawText(ACanvas, measured, AText, flags | DT_CALCRECT);
      const int32_t space = ARect.Height() - measured.Height();
      if (space > 0)
        r.Top += AVert == taAlignBottom ? space : space / 2;
    }
    vySysDrawText(ACanvas, r, AText, flags);
  }
  else if (AHorz != taLeftJustify || AVert != taAlignTop || AEndEllipsis)
  {
    // A copy, since vyTextEllipsize may shorten the text. It also updates the size, so the
    // alignment below is worked out from the shortened text.
    String text = AText;
    TSize size = vyTextSize(ACanvas, text);
    if (AEndEllipsis)
      vyTextEllipsize(ACanvas, text, size, ARect.Width());
    TPoint point = vyTextAlign(ARect, size, AHorz, AVert, APreventTopLeftExceed);
    vyTextOut(ACanvas, point.X, point.Y, text, &ARect);
  }
  else
    vyTextOut(ACanvas, ARect.Left, ARect.Top, AText, &ARect);
}

// Draws the text twice at the same point: first with the highlight left out of the clip, then
// inside it in the other colours. The characters therefore stay in place, even where one crosses
// the border. The range runs from AHighlightStart up to, not including, AHighlightFinish.
void vyTextDrawHighlight(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis, int32_t AHighlightStart, int32_t AHighlightFinish,
    TColor AHighlightColor, TColor AHighlightTextColor)
{
  if (AHighlightStart >= AHighlightFinish)
  {
    vyTextDraw(ACanvas, AText, ARect, AHorz, AVert, AEndEllipsis, false, false);
    return;
  }
  String text = AText;
  TSize size = vyTextSize(ACanvas, text);
  int32_t finish = std::min(AHighlightFinish, static_cast<int32_t>(text.size()));
  if (AEndEllipsis)
    finish = std::min(finish, vyTextEllipsize(ACanvas, text, size, ARect.Width()));
  int32_t start = std::clamp(AHighlightStart, 0, static_cast<int32_t>(text.size()));
  TPoint point = vyTextAlign(ARect, size, AHorz, AVert, true);
  HDC dc = TCanvasAccess::FontDC(ACanvas);
  // The borders are plain extents of the text before each position, without the width padding,
  // which would push them off the characters.
  TRect highlight(point.X + SystemExtent(dc, text.data(), start).cx, ARect.Top,
      point.X + SystemExtent(dc, text.data(), finish).cx, ARect.Bottom);

  {
    HRGN saved = vySaveClipRegion(dc);
    TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
    if (!highlight.IsEmpty())
      vyExcludeFromClipRegion(dc, highlight);
    vyTextOut(ACanvas, point.X, point.Y, text, &ARect);
  }
  HRGN saved = nullptr;
  if (vyStartClippedDraw(dc, highlight, saved))
  {
    TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
    vyFillRect(ACanvas, highlight, AHighlightColor);
    TFont* font = ACanvas->Font();
    TColor color = font->Color();
    // The font belongs to the canvas, so its colour is put back when the block ends, also on an
    // exception.
    TLeaveGuard restoreColor([font, color] { font->SetColor(color); });
    font->SetColor(AHighlightTextColor);
    vyTextOut(ACanvas, point.X, point.Y, text, &ARect);
  }
}

// Draws the text turned to read from bottom to top. AHorz works along the text and AVert across
// it, as if the rectangle were turned as well.
void vyTextDrawVertical(TCanvas* ACanvas, const String& AText, const TRect& ARect, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis)
{
  TFont* font = ACanvas->Font();
  // The orientation is in tenths of a degree, so 900 is a quarter turn. The guard sets it to 0
  // afterwards, not to an earlier value.
  font->SetOrientation(900);
  TLeaveGuard straighten([font] { font->SetOrientation(0); });
  String text = AText;
  TSize size = vyTextSize(ACanvas, text);
  // The text runs along the height of the rectangle, so that is the room it has. The size is
  // swapped only after this step, because shortening works with the unturned width.
  if (AEndEllipsis)
    vyTextEllipsize(ACanvas, text, size, ARect.Height());
  std::swap(size.cx, size.cy);
  // Turned counter-clockwise: the text's start is at the bottom, its top at the left.
  TAlignment horz = AVert == taAlignTop ? taLeftJustify : AVert == taAlignBottom ? taRightJustify : taCenter;
  TVerticalAlignment vert = AHorz == taLeftJustify ? taAlignBottom : AHorz == taRightJustify ? taAlignTop : taVerticalCenter;
  TPoint point = vyTextAlign(ARect, size, horz, vert, false);
  // Output starts at the bottom of the text's box. A text of 60x12 centred across and left aligned
  // in a 20x100 rectangle has a 12x60 box at (4, 40), so it is drawn from (4, 100) upwards.
  vyTextOut(ACanvas, point.X, point.Y + size.cy, text);
}

// Shortens a text that is too wide and returns how many of its own characters were kept. ASize
// must hold the size of AText on entry, because it decides whether anything has to be done, and it
// holds the new size on return.
int32_t vyTextEllipsize(TCanvas* ACanvas, String& AText, TSize& ASize, int32_t AMaxWidth)
{
  int32_t length = static_cast<int32_t>(AText.size());
  if (AMaxWidth >= ASize.cx || AText.empty())
    return length;
  HDC dc = TCanvasAccess::FontDC(ACanvas);
  // The ellipsis needs room too: with a limit of 50 and an ellipsis of 8, the characters get 42.
  // If the limit is narrower than the ellipsis the room is 0 and the ellipsis stands alone.
  int32_t ellipsis = SystemExtent(dc, vyEndEllipsis, 1).cx;
  INT fit = 0;
  SIZE extent = {};
  if (!GetTextExtentExPointW(dc, AText.data(), length, std::max(AMaxWidth - ellipsis, 0), &fit, nullptr, &extent))
    fit = 0;
  fit = std::clamp<int32_t>(fit, 0, length);
  AText = AText.substr(0, fit) + vyEndEllipsis;
  ASize = vyTextSize(ACanvas, AText);
  return fit;
}

// Shortens a path by replacing folders after the first backslash with dots, one more per round,
// until it fits. "C:\a\b\c.txt" becomes "C:\...\b\c.txt" and then "C:\...\c.txt". When no further
// backslash is found it stops, so the result may still be too wide.
void vyFitFileName(TCanvas* ACanvas, int32_t AMaxWidth, String& AFileName)
{
  // 1-based positions: P of the first backslash, S where the next search starts.
  size_t first = AFileName.find(L'\\');
  size_t p = first == String::npos ? 0 : first + 1;
  size_t s = p + 1;
  while (ACanvas->TextWidth(AFileName) > AMaxWidth)
  {
    size_t found = AFileName.find(L'\\', s - 1);
    if (found == String::npos)
      break;
    AFileName = AFileName.substr(0, p) + L"..." + AFileName.substr(found);
    // Moves past the three dots and the backslash after them. Searching from an earlier place
    // would find that same backslash again, and the loop would not end.
    s = p + 5;
  }
}

// -- Drawing -------------------------------------------------------------------------------------

const TRect vyBorderOffsets(2, 2, 2, 2);

// The colour stays in the canvas's brush afterwards, where it also becomes the background of text
// drawn later.
void vyFillRect(TCanvas* ACanvas, const TRect& ARect, TColor AColor)
{
  if (AColor == clNone)
    return;
  ACanvas->Brush()->SetColor(AColor);
  ACanvas->FillRect(ARect);
}

void vyResetRect(HDC DC, const TRect& ARect)
{
  RECT r = ARect;
  FillRect(DC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void vyDrawFrame(TCanvas* ACanvas, const TRect& ARect, TColor AColor, int32_t AWidth)
{
  vyDrawFrameEx(ACanvas, ARect, AColor, TVYRBorders{mLeft, mTop, mRight, mBottom}, AWidth);
}

namespace
{
// Fills the rect with AFill through a clip that leaves out its inside (the rect without the
// sides of AWidth).
template <class F>
void FillFrame(TCanvas* ACanvas, const TRect& ARect, TVYRBorders ABorders, int32_t AWidth, F&& AFill)
{
  HDC dc = ACanvas->Handle();
  // The exclusion below only narrows the clip, so the earlier clip must be saved and put back by
  // the guard, also when AFill throws.
  HRGN saved = vySaveClipRegion(dc);
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  TRect inner = ARect;
  TVYRRectHelper(inner).Content(AWidth, ABorders);
  // Sides wider than the rect leave no inside: the whole rect is frame.
  if (!inner.IsEmpty())
    vyExcludeFromClipRegion(dc, inner);
  AFill();
}

// Two frames of one pixel, the second inside the first. It is a template so that plain colours and
// colours with alpha each reach their own vyDrawFrameEx.
template <class C>
void DrawComplexFrame(TCanvas* ACanvas, const TRect& ARect, C AOuterColor, C AInnerColor, TVYRBorders ABorders)
{
  vyDrawFrameEx(ACanvas, ARect, AOuterColor, ABorders, 1);
  TRect inner = ARect;
  TVYRRectHelper(inner).Content(1, ABorders);
  vyDrawFrameEx(ACanvas, inner, AInnerColor, ABorders, 1);
}
} // namespace

void vyDrawFrameEx(TCanvas* ACanvas, const TRect& ARect, TColor AColor, TVYRBorders ABorders, int32_t AWidth)
{
  if (AColor != clNone)
    FillFrame(ACanvas, ARect, ABorders, AWidth, [&] { vyFillRect(ACanvas, ARect, AColor); });
}

void vyDrawComplexFrame(TCanvas* ACanvas, const TRect& ARect, TColor AOuterColor, TColor AInnerColor,
    TVYRBorders ABorders)
{
  DrawComplexFrame(ACanvas, ARect, AOuterColor, AInnerColor, ABorders);
}

void vyDrawHatch(HDC DC, const TRect& ARect)
{
  vyDrawHatch(DC, ARect, clWhite, 0xBFBFBF, 8);
}

void vyDrawHatch(HDC DC, const TRect& ARect, TColor AColor1, TColor AColor2, int32_t ASize)
{
  if (ARect.IsEmpty() || ASize <= 0)
    return;
  TFreeGuard<TBitmap> pattern(vyHatchCreatePattern(ASize, AColor1, AColor2));
  HBRUSH brush = CreatePatternBrush(pattern->Handle());
  if (!brush)
    return;
  TLeaveGuard freeBrush([brush] { DeleteObject(brush); });
  POINT origin = {}, oldOrigin = {};
  GetWindowOrgEx(DC, &origin);
  // The brush origin is in device units, so the window origin is taken off. This ties the pattern
  // to the corner of ARect: the same rectangle looks the same wherever the drawing is shifted to.
  SetBrushOrgEx(DC, ARect.Left - origin.x, ARect.Top - origin.y, &oldOrigin);
  TLeaveGuard restoreOrigin([DC, oldOrigin] { SetBrushOrgEx(DC, oldOrigin.x, oldOrigin.y, nullptr); });
  RECT r = ARect;
  FillRect(DC, &r, brush);
}

// Makes one tile of a chequerboard, two squares by two, with AColor2 on the diagonal from the top
// left. With a size of 8 the tile is 16x16. The caller owns the bitmap.
TBitmap* vyHatchCreatePattern(int32_t ASize, TColor AColor1, TColor AColor2)
{
  ASize = std::max(ASize, 1);
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(2 * ASize, 2 * ASize, pf24bit, false));
  TCanvas* canvas = bitmap->Canvas();
  vyFillRect(canvas, bitmap->GetClientRect(), AColor1);
  vyFillRect(canvas, TRect(0, 0, ASize, ASize), AColor2);
  vyFillRect(canvas, TRect(ASize, ASize, 2 * ASize, 2 * ASize), AColor2);
  return bitmap.Release();
}

void vyDrawShadow(TCanvas* ACanvas, const TRect& ARect, TColor AColor, int32_t ASize)
{
  if (AColor == clNone)
    return;
  // System colours are resolved to real components first, as the shifts below would read nonsense
  // from an index. Each component is scaled by 200/255, so 255 becomes 200 and 128 becomes 100.
  int32_t rgb = ColorToRGB(AColor);
  TColor shadow = static_cast<TColor>(RGB(static_cast<uint8_t>(MulDiv(rgb & 0xFF, 200, 255)),
      static_cast<uint8_t>(MulDiv((rgb >> 8) & 0xFF, 200, 255)), static_cast<uint8_t>(MulDiv((rgb >> 16) & 0xFF, 200, 255))));
  // The strips start ASize in from the left and from the top, which makes the shadow look cast to
  // the lower right. They overlap in the corner, which does no harm with a solid colour.
  vyFillRect(ACanvas, TRect(ARect.Left + ASize, ARect.Bottom - ASize, ARect.Right, ARect.Bottom), shadow);
  vyFillRect(ACanvas, TRect(ARect.Right - ASize, ARect.Top + ASize, ARect.Right, ARect.Bottom), shadow);
}

void vyDrawExpandButton(TCanvas* ACanvas, const TRect& ARect, TColor ABorderColor, TColor ASignColor, bool AExpanded)
{
  TRect frame = ARect;
  TVYRRectHelper(frame).Inflate(-1);
  vyDrawFrame(ACanvas, frame, ABorderColor, 1);
  TRect sign = frame;
  TVYRRectHelper(sign).Inflate(-2);
  TRect bar = sign;
  TVYRRectHelper(bar).CenterVert(1);
  vyFillRect(ACanvas, bar, ASignColor);
  // The horizontal bar alone is the minus of an expanded node; the vertical bar added here turns
  // it into a plus.
  if (!AExpanded)
  {
    bar = sign;
    TVYRRectHelper(bar).CenterHorz(1);
    vyFillRect(ACanvas, bar, ASignColor);
  }
}

// The arrow has b + 1 strips, the longest 2 * b + 1 pixels. At the default DPI b is 2, so a left
// or right arrow is 3x5 and the others 5x3; at twice that DPI b is 4 and they are 5x9 and 9x5.
// vyDrawArrow depends on the same b.
TSize vyGetArrowSize(TVYRArrowKind AKind, int32_t ADpi)
{
  int32_t b = MulDiv(2, ADpi, vyDefaultDpi);
  return AKind == makLeft || AKind == makRight ? TSize(b + 1, 2 * b + 1) : TSize(2 * b + 1, b + 1);
}

void vyDrawArrow(TCanvas* ACanvas, const TRect& ARect, TColor AColor, TVYRArrowKind AKind, int32_t ADpi)
{
  if (AColor == clNone)
    return;
  const int32_t b = MulDiv(2, ADpi, vyDefaultDpi);
  const TSize size = vyGetArrowSize(AKind, ADpi);
  TRect area = ARect;
  TVYRRectHelper(area).CenterHorz(size.cx);
  TVYRRectHelper(area).CenterVert(size.cy);
  const int32_t middleRow = area.Top + b;
  const int32_t middleColumn = area.Left + b;
  ACanvas->Brush()->SetColor(AColor);
  // Strip k is 2 * k + 1 pixels long around the middle line, so with b = 2 the lengths from the
  // tip are 1, 3 and 5. The odd lengths keep the arrow symmetric.
  for (int32_t k = 0; k <= b; ++k)
  {
    TRect line;
    switch (AKind)
    {
    case makLeft:
      line = TRect(area.Left + k, middleRow - k, area.Left + k + 1, middleRow + k + 1);
      break;
    case makRight:
      line = TRect(area.Right - k, middleRow - k, area.Right - k + 1, middleRow + k + 1);
      break;
    case makTop:
      line = TRect(middleColumn - k, area.Top + k, middleColumn + k + 1, area.Top + k + 1);
      break;
    default:
      line = TRect(middleColumn - k, area.Bottom - k, middleColumn + k + 1, area.Bottom - k + 1);
      break;
    }
    ACanvas->FillRect(line);
  }
}

void vyDrawDropArrow(HDC DC, const TRect& ARect, TColor AColor)
{
  vyDrawDropArrow(DC, ARect, AColor, vyDropArrowSize);
}

void vyDrawDropArrow(HDC DC, const TRect& ARect, TColor AColor, const TSize& ASize)
{
  if (ARect.IsEmpty() || AColor == clNone)
    return;
  int32_t x = (ARect.Left + ARect.Right - ASize.cx) / 2;
  int32_t y = (ARect.Top + ARect.Bottom - ASize.cy) / 2;
  // A triangle with its point down. Filled polygon regions leave out their lower edge, so the tip
  // is set one pixel further down.
  POINT points[3] = {{x, y}, {x + ASize.cx, y}, {x + ASize.cx / 2, y + ASize.cy + 1}};
  HRGN region = CreatePolygonRgn(points, 3, WINDING);
  if (!region)
    return;
  HBRUSH brush = CreateSolidBrush(ColorToRGB(AColor));
  if (brush)
  {
    FillRgn(DC, region, brush);
    DeleteObject(brush);
  }
  DeleteObject(region);
}

void vyDrawDotsLineH(HDC DC, int32_t X1, int32_t X2, int32_t Y, TColor AColor)
{
  if (AColor == clNone)
    return;
  COLORREF color = ColorToRGB(AColor);
  // One pixel in three is set, starting at X1. From 0 to 10 the count is 10 / 3 + 1 = 4, with dots
  // at 0, 3, 6 and 9.
  for (int32_t i = 0, count = (X2 - X1) / 3 + 1; i < count; ++i)
    SetPixelV(DC, X1 + 3 * i, Y, color);
}

void vyDrawDotsLineV(HDC DC, int32_t X, int32_t Y1, int32_t Y2, TColor AColor)
{
  if (AColor == clNone)
    return;
  COLORREF color = ColorToRGB(AColor);
  for (int32_t i = 0, count = (Y2 - Y1) / 3 + 1; i < count; ++i)
    SetPixelV(DC, X, Y1 + 3 * i, color);
}

namespace
{
// One strip per column from Left to Right inclusive, the colour of each from the step count.
template <class F>
void DrawColumns(TCanvas* ACanvas, const TRect& ARect, F AColorAt)
{
  if (ARect.IsEmpty())
    return;
  const float step = 1.0f / ARect.Width();
  float value = 0;
  for (int32_t x = ARect.Left; x <= ARect.Right; ++x)
  {
    vyFillRect(ACanvas, TRect(x, ARect.Top, x + 1, ARect.Bottom), AColorAt(value));
    value += step;
  }
}
} // namespace

void vyDrawHueColorBar(TCanvas* ACanvas, const TRect& ARect)
{
  DrawColumns(ACanvas, ARect, [](float AHue) { return TVYRColors::HSLtoRGB(AHue, 1, 0.5); });
}

void vyDrawHueIntensityBar(TCanvas* ACanvas, const TRect& ARect, uint8_t AHue)
{
  // The byte is scaled to 0..1, the range the conversion is called with in the bar above; 128
  // becomes about 0.502.
  const double hue = AHue / 255.0;
  DrawColumns(ACanvas, ARect, [hue](float ASaturation) { return TVYRColors::HSLtoRGB(hue, ASaturation, 0.5); });
}

void vyResetFont(TFont* AFont)
{
  // A new font carries the default settings, so assigning it resets the properties together
  // without naming them here.
  TFreeGuard<TFont> defaults(New<TFont>());
  AFont->Assign(defaults.Get());
}

// -- Blits ---------------------------------------------------------------------------------------

void vyBitBlt(HDC DC, HDC ASourceDC, const TRect& ARect, const TPoint& APoint)
{
  BitBlt(DC, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), ASourceDC, APoint.X, APoint.Y, SRCCOPY);
}

void vyBitBlt(HDC DC, TBitmap* ABitmap, const TPoint& APoint)
{
  if (ABitmap && !ABitmap->Empty())
    vyBitBlt(DC, ABitmap->Canvas()->Handle(),
        TRect(APoint.X, APoint.Y, APoint.X + ABitmap->Width(), APoint.Y + ABitmap->Height()), TPoint(0, 0));
}

void vyBitBlt(HDC DC, TBitmap* ABitmap, const TRect& ARect, const TPoint& APoint)
{
  if (ABitmap && !ABitmap->Empty())
    vyBitBlt(DC, ABitmap->Canvas()->Handle(), ARect, APoint);
}

void vyStretchBlt(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource)
{
  StretchBlt(DC, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), ASourceDC, ASource.Left, ASource.Top,
      ASource.Width(), ASource.Height(), SRCCOPY);
}

// Repeats the source over the target from its top left corner. Whole tiles are drawn, so the ones
// at the right and bottom may run over; the clip set here cuts them off. An empty source returns
// early, which also keeps a zero size out of the count below.
void vyTileBlt(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource)
{
  if (ATarget.IsEmpty() || ASource.IsEmpty())
    return;
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(DC, ATarget, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(DC, saved); });
  const int32_t width = ASource.Width(), height = ASource.Height();
  const int32_t columns = vyCalcPatternCount(ATarget.Width(), width);
  const int32_t rows = vyCalcPatternCount(ATarget.Height(), height);
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t column = 0; column < columns; ++column)
      BitBlt(DC, ATarget.Left + column * width, ATarget.Top + row * height, width, height, ASourceDC, ASource.Left,
          ASource.Top, SRCCOPY);
}

void vyStretchDraw(HDC DC, HDC ASourceDC, const TRect& ATarget, const TRect& ASource, TVYRStretchMode AMode)
{
  if (AMode == isTile)
    vyTileBlt(DC, ASourceDC, ATarget, ASource);
  else
    vyStretchBlt(DC, ASourceDC, ATarget, ASource);
}

// -- Fonts and canvases --------------------------------------------------------------------------

void TFontHelper::Assign(TFont* ASource, int32_t ASourceDpi, int32_t ATargetDpi)
{
  FFont->Assign(ASource);
  // The height is set after Assign, because it is what has to change with the DPI. At equal DPIs
  // it is taken over directly, which avoids rounding twice.
  FFont->SetHeight(ASourceDpi == ATargetDpi ? ASource->Height() : dpiApply(dpiRevert(ASource->Height(), ASourceDpi), ATargetDpi));
}

// Keeps the font's class when that class has a factory, otherwise makes a plain TFont. The DPI is
// set before Assign so that the copy already has it when the size arrives. The caller owns the
// result.
TFont* TFontHelper::Clone() const
{
  TClass fontClass = FFont->ClassType();
  TFreeGuard<TFont> result(fontClass->Factory ? AsClass<TFont>(fontClass->Create()) : New<TFont>());
  result->SetPixelsPerInch(FFont->PixelsPerInch());
  result->Assign(FFont);
  return result.Release();
}

// A height of 0 means that the system chooses. This replaces it by the height really used,
// measured on the shared canvas, so the number can be scaled later.
void TFontHelper::ResolveHeight()
{
  if (FFont->Height() != 0)
    return;
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(FFont);
  TEXTMETRICW metrics = {};
  if (GetTextMetricsW(TCanvasAccess::FontDC(canvas), &metrics))
    FFont->SetHeight(-(metrics.tmHeight - metrics.tmInternalLeading));
}

void TFontHelper::SetSize(int32_t ASize, int32_t ADpi)
{
  // The font converts its size by its own DPI, so the size is scaled by the ratio beforehand. Size
  // 9 for 144 DPI on a font at 96 becomes 14, rounded from 13.5.
  FFont->SetSize(MulDiv(ASize, ADpi, FFont->PixelsPerInch()));
}

void TCanvasHelper::SetScaledFont(TFont* AFont)
{
  TFont* font = FCanvas->Font();
  font->Assign(AFont);
  // Set again after Assign, so that the pixel height of AFont applies even if the two fonts differ
  // in DPI.
  font->SetHeight(AFont->Height());
}

void TVYRDibCanvas::SetScaledFont(TFont* AFont)
{
  TCanvasHelper(this).SetScaledFont(AFont);
}

void TVYRScreenCanvas::Release()
{
  // While the canvas is locked somebody is still drawing on the device context, so it is kept
  // until a call without a lock.
  if (LockCount() == 0)
    FreeHandle();
}

void TVYRScreenCanvas::SetScaledFont(TFont* AFont)
{
  TCanvasHelper(this).SetScaledFont(AFont);
}

void TVYRScreenCanvas::CreateHandle()
{
  // The device context of the whole screen; DCX_LOCKWINDOWUPDATE lets it draw even while another
  // window's update is locked.
  FDC = GetDCEx(nullptr, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE);
  if (FDC)
    SetHandle(FDC);
}

void TVYRScreenCanvas::FreeHandle()
{
  // The canvas lets go of the handle first, and only then is the context returned to the system.
  // It came from GetDCEx, so it is released, not deleted.
  inherited::FreeHandle();
  if (FDC)
    ReleaseDC(nullptr, FDC);
  FDC = nullptr;
}

void TVYRMeasureCanvas::SetScaledFont(TFont* AFont)
{
  TCanvasHelper(this).SetScaledFont(AFont);
}

void TVYRMeasureCanvas::CreateHandle()
{
  // Not cleared through vySetBitmapBits, which measures on this canvas: a new section is zero.
  if (!FBitmap)
    FBitmap = New<TVYRBitmap>(1, 1, pf32bit, false);
  TCanvas* canvas = FBitmap->Canvas();
  HDC dc = canvas->Handle();
  // A locked bitmap canvas keeps its device context, which this canvas borrows. The flag keeps
  // lock and unlock in pairs if the handle is created more than once.
  if (!FLocked)
  {
    canvas->Lock();
    FLocked = true;
  }
  SetHandle(dc);
}

void TVYRMeasureCanvas::FreeHandle()
{
  // The order matters: this canvas drops the borrowed handle, then the bitmap's canvas is
  // unlocked, and the bitmap that owns the device context is freed last.
  inherited::FreeHandle();
  if (FLocked)
  {
    FBitmap->Canvas()->Unlock();
    FLocked = false;
  }
  FreeAndNil(FBitmap);
}

TVYRScreenCanvas* ScreenCanvas()
{
  if (!FScreenCanvas)
    FScreenCanvas = New<TVYRScreenCanvas>();
  return FScreenCanvas;
}

TVYRMeasureCanvas* MeasureCanvas()
{
  if (!FMeasureCanvas)
    FMeasureCanvas = New<TVYRMeasureCanvas>();
  return FMeasureCanvas;
}

// -- Alpha drawing without the painter -------------------------------------------------------

namespace
{
TAlphaColor WithAlpha(TAlphaColor AColor, uint8_t AAlpha)
{
  // Replaces the top byte and keeps the colour: 0xFF336699 with an alpha of 100 becomes
  // 0x64336699.
  return (AColor & 0x00FFFFFF) | (static_cast<TAlphaColor>(AAlpha) << 24);
}

} // namespace

void vyDrawFrame(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, int32_t AWidth)
{
  vyDrawFrameEx(ACanvas, ARect, AColor, TVYRBorders{mLeft, mTop, mRight, mBottom}, AWidth);
}

void vyDrawFrameEx(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, TVYRBorders ABorders, int32_t AWidth)
{
  if (TAlphaColorHelper(AColor).IsValid())
    FillFrame(ACanvas, ARect, ABorders, AWidth, [&] { vyFillRect(ACanvas, ARect, AColor, 0); });
}

void vyDrawComplexFrame(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AOuterColor, TAlphaColor AInnerColor,
    TVYRBorders ABorders)
{
  DrawComplexFrame(ACanvas, ARect, AOuterColor, AInnerColor, ABorders);
}

// A missing end colour gives a plain fill with the other one, and so do two equal colours. If both
// are missing vyFillRect draws nothing.
void vyDrawGradient(TCanvas* ACanvas, const TRect& ARect, TColor AFrom, TColor ATo, bool AVertical)
{
  if (AFrom == clNone)
    vyFillRect(ACanvas, ARect, ATo);
  else if (ATo == clNone || ATo == AFrom)
    vyFillRect(ACanvas, ARect, AFrom);
  else
    vyDrawGradient(ACanvas, ARect, TAlphaColorHelper::FromColor(AFrom), TAlphaColorHelper::FromColor(ATo), AVertical);
}

void vyDrawColorPreview(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor)
{
  vyDrawColorPreview(ACanvas, ARect, AColor, clGray, clWhite, 0xBFBFBF);
}

// Draws a colour swatch with two frames around it. The colour lies over a hatch, so a translucent
// one can be told from a solid one, and the default colour is shown as a question mark.
void vyDrawColorPreview(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, TColor ABorderColor,
    TColor AHatchColor1, TColor AHatchColor2)
{
  vyDrawFrame(ACanvas, ARect, ABorderColor);
  TRect inner = ARect;
  InflateRect(inner.AsRECT(), -1, -1);
  vyDrawFrame(ACanvas, inner, AHatchColor1);
  InflateRect(inner.AsRECT(), -1, -1);
  if (TAlphaColorHelper(AColor).IsDefault())
  {
    vyFillRect(ACanvas, inner, AHatchColor1);
    TColor fontColor = ACanvas->Font()->Color();
    TLeaveGuard restoreColor([&] { ACanvas->Font()->SetColor(fontColor); });
    ACanvas->Font()->SetColor(ABorderColor);
    // A clear brush lets the question mark stand on the fill without a box of its own behind it.
    ACanvas->Brush()->SetStyle(bsClear);
    vyTextDraw(ACanvas, L"?", inner, taCenter, taVerticalCenter);
  }
  else
  {
    vyDrawHatch(ACanvas->Handle(), inner, AHatchColor1, AHatchColor2, 4);
    vyFillRect(ACanvas, inner, AColor, 0);
  }
  // The two steps inwards are undone, so inner equals ARect again. That area is then taken out of
  // the clip, so what the caller paints next leaves the swatch alone. The clip is not restored
  // here; a caller that needs it must save it first.
  InflateRect(inner.AsRECT(), 2, 2);
  vyExcludeFromClipRegion(ACanvas->Handle(), inner);
}

void vyDrawSelectionRect(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor)
{
  if (ARect.IsEmpty())
    return;
  // The alpha of AColor is replaced both times: 100 for the inside, which lets the content show
  // through, and 255 for a solid border drawn on top of it.
  vyFillRect(ACanvas, ARect, WithAlpha(AColor, 100), 0);
  vyDrawFrame(ACanvas, ARect, WithAlpha(AColor, 255), 1);
}
