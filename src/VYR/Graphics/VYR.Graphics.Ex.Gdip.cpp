/*
 * Draws lines, shapes, text and images on a device context through the flat GDI+ API, and starts
 * and stops GDI+ itself. A drawing call rejects input that would show nothing, takes its pen,
 * brush or font from a cache shared by all renders, moves the coordinates by the render's origin
 * and passes them on. The paint canvas adds a lock and a stack, so that several threads can share
 * one painter and paints can nest. Images, attributes and paths wrap GDI+ handles and release
 * those they own. GdipInit has to come before any drawing, and GdipFree releases the shared
 * objects before it shuts GDI+ down.
 */
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Ex.Gdip.Entry.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Images.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRGdiplusRender, TVYR2DRender)
VYR_IMPLEMENT_CLASS(TVYRGdiplusPaintCanvas, TVYRGdiplusRender)
VYR_IMPLEMENT_CLASS(TVYRGdiplusRenderImage, TVYR2DRenderImage)
VYR_IMPLEMENT_CLASS(TVYRGdiplusRenderImageAttributes, TVYR2DRenderImageAttributes)
VYR_IMPLEMENT_CLASS(TVYRGdiplusRenderPath, TVYR2DRenderPath)

namespace
{
using namespace VYR_Gdiplus;
namespace Gp = Gdiplus::DllExports;

// The start-up token, and whether GdipInit obtained it.
ULONG_PTR FGdiplusToken = 0;
// While this is false GdipFree still releases the painter and the caches but leaves GDI+ running.
bool FGdiplusStartedHere = false;

} // namespace

// Calling this again after a success does nothing. After a failed start the token stays 0, so the
// next call tries again; no exception tells the caller.
void GdipInit()
{
  if (FGdiplusToken != 0)
    return;
  Gdiplus::GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
    token = 0;
  FGdiplusToken = token;
  FGdiplusStartedHere = token != 0;
}

// The painter, the alpha attributes and the cached resources hold GDI+ handles, so they go first:
// a handle must not be deleted after GdiplusShutdown. A second call finds nothing left to release
// and does not shut down twice.
void GdipFree()
{
  // The global is cleared before the object is destroyed, so code reached from the destructor
  // cannot pick up a painter that is half gone.
  TVYRGdiplusPaintCanvas* painter = ExPainter;
  ExPainter = nullptr;
  FreeAndNil(painter);
  TVYRGdiplusAlphaBlendAttributes::Finalize();
  TVYRGdiplusResourcesCache::Flush();
  if (FGdiplusStartedHere)
  {
    FGdiplusStartedHere = false;
    GdiplusShutdown(FGdiplusToken);
    // With the token back at 0, GdipInit can start GDI+ again.
    FGdiplusToken = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// The GDI+ render

namespace
{
// One lock for the three resource rings: ExPainter paints from any thread.
SRWLOCK FResourcesLock = SRWLOCK_INIT;

// Holds the lock for a block and releases it on return or exception. An SRW lock is not
// re-entrant: a method that has this scope open must not call another one that opens it, or the
// thread waits for itself.
class TResourcesLockScope
{
public:
  TResourcesLockScope() { AcquireSRWLockExclusive(&FResourcesLock); }
  ~TResourcesLockScope() { ReleaseSRWLockExclusive(&FResourcesLock); }
  TResourcesLockScope(const TResourcesLockScope&) = delete;
  TResourcesLockScope& operator=(const TResourcesLockScope&) = delete;
};

// Indexed directly by TVYR2DRenderStrokeStyle in PenGet, so the entries must keep the order of
// that enumeration.
constexpr Gdiplus::DashStyle DashStyleMap[5] = {Gdiplus::DashStyleSolid, Gdiplus::DashStyleDash, Gdiplus::DashStyleDot,
    Gdiplus::DashStyleDashDot, Gdiplus::DashStyleDashDotDot};
// TAlignment and TVerticalAlignment alike: near, far, centre.
constexpr Gdiplus::StringAlignment AlignmentMap[3] = {
    Gdiplus::StringAlignmentNear, Gdiplus::StringAlignmentFar, Gdiplus::StringAlignmentCenter};
// Indexed by TVYRBoolean in SetGeometrySmoothing: default, off, on.
constexpr Gdiplus::SmoothingMode SmoothingModeMap[3] = {
    Gdiplus::SmoothingModeDefault, Gdiplus::SmoothingModeNone, Gdiplus::SmoothingModeHighQuality};
constexpr int32_t StringFormatNoWrap = 0x1000;
constexpr int32_t StringFormatMeasureTrailingSpaces = 0x800;

bool IsValidColor(TAlphaColor AColor)
{
  return TAlphaColorHelper(AColor).IsValid();
}

// Converts to the float points GDI+ takes, without applying the origin; callers draw the result
// inside WithOrigin. A count of zero or less gives an empty vector.
std::vector<Gdiplus::PointF> ToPointsF(const TPoint* APoints, int32_t ACount)
{
  std::vector<Gdiplus::PointF> result(static_cast<size_t>(std::max(ACount, 0)));
  for (int32_t i = 0; i < ACount; ++i)
    result[i] = Gdiplus::PointF(static_cast<float>(APoints[i].X), static_cast<float>(APoints[i].Y));
  return result;
}

// Any format other than ignored or defined alpha is taken as premultiplied. A wrong choice here
// shows as wrong colours at translucent pixels, because GDI+ would multiply by alpha once too
// often or not at all.
GpPixelFormat PixelFormatOf(TAlphaFormat AFormat)
{
  switch (AFormat)
  {
  case afIgnored:
    return PixelFormat32bppRGB;
  case afDefined:
    return PixelFormat32bppARGB;
  default:
    return PixelFormat32bppPARGB;
  }
}

// XFORM and the GDI+ matrix list their six elements in the same order, so they are passed straight
// through. The caller deletes the matrix.
Gdiplus::GpMatrix* CreateMatrix(const XFORM& AForm)
{
  Gdiplus::GpMatrix* result = nullptr;
  GdipCheck(GdipCreateMatrix2(AForm.eM11, AForm.eM12, AForm.eM21, AForm.eM22, AForm.eDx, AForm.eDy, &result));
  return result;
}

// Describes the font for GdipCreateFontFromLogfontW. The record starts zeroed, so fields not set
// below, such as the width, are left for the font mapper to choose.
LOGFONTW FontDataToLogFont(const TVYRFontData& AData)
{
  LOGFONTW result{};
  result.lfHeight = AData.Height;
  result.lfEscapement = AData.Orientation;
  result.lfOrientation = AData.Orientation;
  result.lfWeight = AData.Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  result.lfItalic = AData.Style.Contains(fsItalic);
  result.lfUnderline = AData.Style.Contains(fsUnderline);
  result.lfStrikeOut = AData.Style.Contains(fsStrikeOut);
  result.lfCharSet = AData.Charset;
  // A font that asks for the default character set gets the application's own default, if one is
  // set.
  if (AData.Charset == DEFAULT_CHARSET && DefFontCharset != DEFAULT_CHARSET)
    result.lfCharSet = DefFontCharset;
  result.lfQuality = static_cast<BYTE>(AData.Quality);
  // A rotated font is limited to TrueType faces, as raster faces cannot be turned to an arbitrary
  // angle.
  result.lfOutPrecision = AData.Orientation != 0 ? OUT_TT_ONLY_PRECIS : OUT_DEFAULT_PRECIS;
  result.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  result.lfPitchAndFamily = AData.Pitch == fpVariable ? VARIABLE_PITCH : AData.Pitch == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
  // At most 31 characters are copied into the 32 of lfFaceName; the last one stays zero from the
  // initialisation, so a longer name is cut but still terminated.
  wcsncpy(result.lfFaceName, AData.Name.c_str(), LF_FACESIZE - 1);
  return result;
}

// A string format with the flags and alignments; the caller deletes it.
Gdiplus::GpStringFormat* CreateStringFormat(int32_t AFlags)
{
  Gdiplus::GpStringFormat* result = nullptr;
  GdipCheck(GdipCreateStringFormat(AFlags, LANG_NEUTRAL, &result));
  return result;
}
} // namespace

// The three caches are created by the first request for their kind and dropped by Flush; both
// happen under FResourcesLock.
TVYRValueCacheManager<TAlphaColor, GpBrush*>* TVYRGdiplusResourcesCache::FBrushes = nullptr;
TVYRValueCacheManager<TVYRFontData, GpFont*>* TVYRGdiplusResourcesCache::FFonts = nullptr;
TVYRValueCacheManager<TVYRGdiplusResourcesCache::TPenKey, GpPen*>* TVYRGdiplusResourcesCache::FPens = nullptr;

// The render takes over AGraphics: EndPaint or the destructor deletes it.
TVYRGdiplusRender::TVYRGdiplusRender(GpGraphics* AGraphics) : FGraphics(AGraphics)
{
}

TVYRGdiplusRender::TVYRGdiplusRender(HDC DC)
{
  GdipCheck(GdipCreateFromHDC(DC, &FGraphics));
}

TVYRGdiplusRender::~TVYRGdiplusRender()
{
  if (FGraphics)
    GdipDeleteGraphics(FGraphics);
  FGraphics = nullptr;
}

// Runs AProc with the world transform moved by the origin. It serves point arrays and paths, whose
// coordinates are not shifted one by one; calls with a few coordinates subtract the origin
// themselves. The guard moves the transform back even when AProc throws.
template <class F>
void TVYRGdiplusRender::WithOrigin(F&& AProc)
{
  if (Origin() == TPoint())
  {
    AProc();
    return;
  }
  GdipSetOrigin(true);
  TLeaveGuard restore([this] { GdipSetOrigin(false); });
  AProc();
}

// Prepending makes the shift apply before the existing transform, the same as subtracting the
// origin from each coordinate. With origin 10 and a scale of 2, x = 15 lands at (15 - 10) * 2 =
// 10. The origin is read anew on each call, so it must not change between setting and undoing, or
// the transform stays displaced.
void TVYRGdiplusRender::GdipSetOrigin(bool ASet)
{
  TPoint origin = Origin();
  if (origin == TPoint())
    return;
  float sign = ASet ? -1.0f : 1.0f;
  GdipTranslateWorldTransform(FGraphics, sign * origin.X, sign * origin.Y, Gdiplus::MatrixOrderPrepend);
}

// One render paints on one device context at a time. A render constructed over a graphics or a
// device context counts as already painting. The two rectangles are not used.
void TVYRGdiplusRender::BeginPaint(HDC DC, const TRect&, const TRect&)
{
  if (FGraphics)
    throw EInvalidGraphicOperation(L"Render is already in paint stage");
  GdipCheck(GdipCreateFromHDC(DC, &FGraphics));
}

// The field is cleared before the graphics is deleted, so the render is ready for another
// BeginPaint, and a call without a paint does nothing.
void TVYRGdiplusRender::EndPaint()
{
  GpGraphics* graphics = FGraphics;
  FGraphics = nullptr;
  if (graphics)
    GdipDeleteGraphics(graphics);
}

String TVYRGdiplusRender::FriendlyName()
{
  return L"GDI+";
}

String TVYRGdiplusRender::Name()
{
  return L"GDI+";
}

// Narrows the clip to ARect and hands the previous clip out in AData. On true the caller must pass
// AData to ClipRestore, which also frees it. On false the clip is unchanged and AData is not
// written, so there is nothing to restore.
bool TVYRGdiplusRender::Clip(const TRect& ARect, TVYR2DRenderRawData& AData)
{
  if (!IsVisible(ARect))
    return false;
  Gdiplus::GpRegion* region = nullptr;
  GdipCheck(GdipCreateRegion(&region));
  {
    // Frees the region only if reading the clip throws; on success it leaves through AData.
    TFailureGuard deleteRegion([&] {
      if (region)
        GdipDeleteRegion(region);
    });
    GdipCheck(GdipGetClip(FGraphics, region));
  }
  TPoint o = Origin();
  GdipSetClipRect(FGraphics, float(ARect.Left - o.X), float(ARect.Top - o.Y), float(ARect.Width()),
      float(ARect.Height()), Gdiplus::CombineModeIntersect);
  AData = region;
  return true;
}

// Puts the saved clip back, replacing whatever was set since, and deletes the region. The handle
// is therefore good for one call; nil is ignored.
void TVYRGdiplusRender::ClipRestore(TVYR2DRenderRawData AData)
{
  auto region = static_cast<Gdiplus::GpRegion*>(AData);
  if (!region)
    return;
  GdipSetClipRegion(FGraphics, region, Gdiplus::CombineModeReplace);
  GdipDeleteRegion(region);
}

// Tests against the current clip and the visible bounds of the graphics. A failed GDI+ call counts
// as not visible, so Clip then refuses too.
bool TVYRGdiplusRender::IsVisible(const TRect& ARect)
{
  TPoint o = Origin();
  BOOL visible = FALSE;
  return GdipIsVisibleRect(FGraphics, float(ARect.Left - o.X), float(ARect.Top - o.Y), float(ARect.Width()),
             float(ARect.Height()), &visible) == Gdiplus::Ok &&
      visible;
}

// ALastIndex is the index of the last point, not a count: 3 means four points. A negative index
// means no points, and nothing is drawn.
void TVYRGdiplusRender::DrawCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension,
    float AWidth)
{
  if (ALastIndex < 0)
    return;
  std::vector<Gdiplus::PointF> points = ToPointsF(APoints, ALastIndex + 1);
  GpPen* pen = TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, ssSolid);
  WithOrigin([&] { GdipDrawCurve2(FGraphics, pen, points.data(), ALastIndex + 1, ATension); });
}

// GDI+ closes the curve from the last point to the first. The winding mode fills areas where the
// curve overlaps itself in the same direction, while FillPolygon uses the alternate mode.
void TVYRGdiplusRender::FillCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension)
{
  if (ALastIndex < 0)
    return;
  std::vector<Gdiplus::PointF> points = ToPointsF(APoints, ALastIndex + 1);
  GpBrush* brush = TVYRGdiplusResourcesCache::BrushGet(AColor);
  WithOrigin([&] {
    GdipFillClosedCurve2(FGraphics, brush, points.data(), ALastIndex + 1, ATension, Gdiplus::FillModeWinding);
  });
}

// The corners become a position and a size for GDI+. Only the position is moved by the origin; the
// size is a difference and does not depend on it.
void TVYRGdiplusRender::DrawEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  if (X2 <= X1 || Y2 <= Y1 || !IsValidColor(AColor) || AWidth <= 0)
    return;
  TPoint o = Origin();
  GdipDrawEllipse(FGraphics, TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle), X1 - o.X, Y1 - o.Y, X2 - X1,
      Y2 - Y1);
}

void TVYRGdiplusRender::FillEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor)
{
  if (X2 <= X1 || Y2 <= Y1 || !IsValidColor(AColor))
    return;
  TPoint o = Origin();
  GdipFillEllipse(FGraphics, TVYRGdiplusResourcesCache::BrushGet(AColor), X1 - o.X, Y1 - o.Y, X2 - X1, Y2 - Y1);
}

// There is no check of the order of the corners, unlike for the filled and framed shapes, since a
// line may run in any direction.
void TVYRGdiplusRender::Line(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  if (!IsValidColor(AColor) || AWidth <= 0)
    return;
  TPoint o = Origin();
  GdipDrawLine(FGraphics, TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle), X1 - o.X, Y1 - o.Y, X2 - o.X,
      Y2 - o.Y);
}

// Draws connected segments through the points. ACount is a real count here, while the curve and
// polygon methods take the last index.
void TVYRGdiplusRender::Line(const TPoint* APoints, int32_t ACount, TAlphaColor AColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  if (ACount <= 0 || !IsValidColor(AColor) || AWidth <= 0)
    return;
  std::vector<Gdiplus::PointF> points = ToPointsF(APoints, ACount);
  GpPen* pen = TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle);
  WithOrigin([&] { GdipDrawLines(FGraphics, pen, points.data(), ACount); });
}

// GDI+ draws straight from the pixel buffer, so the buffer must outlive the bitmap. With suCopy
// the image gets a private copy, with suOwned it takes over APixels, and otherwise the caller
// keeps APixels alive. Ownership passes only at the end: if an exception is raised, APixels still
// belongs to the caller.
TVYR2DRenderImage* TVYRGdiplusRender::CreateImage(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight,
    TAlphaFormat AAlphaFormat, TVYR2DRenderSourceUsage AUsage)
{
  TVYRPixel32* pixels = APixels;
  TVYRPixel32* copy = nullptr;
  if (AUsage == suCopy)
  {
    TVYRColors::Clone(pixels, AWidth, AHeight);
    copy = pixels;
  }
  // Frees the private copy when a later step throws. After a success the pointer has been
  // exchanged for nil, so the buffer handed to the image is not freed.
  TLeaveGuard freeCopy([&] { FreeMem(copy); });
  GpBitmap* bitmap = nullptr;
  GdipCheck(GdipCreateBitmapFromScan0(AWidth, AHeight, AWidth * 4, PixelFormatOf(AAlphaFormat),
      reinterpret_cast<BYTE*>(pixels), &bitmap));
  TVYRGdiplusRenderImage* result;
  {
    // Covers the time until the render image exists; from then on the image disposes the bitmap,
    // as the last argument, true, tells it.
    TFailureGuard disposeBitmap([&] { GdipDisposeImage(bitmap); });
    result = New<TVYRGdiplusRenderImage>(this, bitmap, true);
  }
  if (AUsage == suCopy)
    result->SetData(std::exchange(copy, nullptr));
  else if (AUsage == suOwned)
    result->SetData(APixels);
  return result;
}

// The result borrows the picture's GDI+ handle instead of owning one, so the picture has to
// outlive it. For a copy or an owned picture it is attached through SetSourceObject; with
// suReference the caller must keep AImage alive. An absent or empty picture gives nil.
TVYR2DRenderImage* TVYRGdiplusRender::CreateImage(TVYRImage* AImage, TVYR2DRenderSourceUsage AUsage)
{
  if (!AImage || AImage->IsEmpty())
    return nullptr;
  TFreeGuard<TVYRImage> clone(AUsage == suCopy ? AImage->Clone() : nullptr);
  TVYRImage* picture = AUsage == suCopy ? clone.Get() : AImage;
  TVYRGdiplusRenderImage* result = New<TVYRGdiplusRenderImage>(this, picture->Handle(), false);
  if (AUsage != suReference)
    result->SetSourceObject(AUsage == suCopy ? clone.Release() : AImage);
  return result;
}

TVYR2DRenderImageAttributes* TVYRGdiplusRender::CreateImageAttributes()
{
  return New<TVYRGdiplusRenderImageAttributes>(this);
}

// Does nothing outside a paint or without a valid image. The image is cast without a check, so it
// must come from a GDI+ render. Only the target is moved by the origin; ASource is in the image's
// own pixels.
void TVYRGdiplusRender::DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha)
{
  if (!FGraphics || !IsValid(AImage))
    return;
  auto image = static_cast<TVYRGdiplusRenderImage*>(AImage);
  GpDrawImage(FGraphics, image->Handle(), ATarget - Origin(), ASource, false, AAlpha);
}

void TVYRGdiplusRender::DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
    TVYR2DRenderImageAttributes* AAttributes)
{
  if (!FGraphics || !IsValid(AImage))
    return;
  auto image = static_cast<TVYRGdiplusRenderImage*>(AImage);
  // Without valid attributes the image is drawn unchanged.
  GpImageAttributes* attributes =
      IsValid(AAttributes) ? static_cast<TVYRGdiplusRenderImageAttributes*>(AAttributes)->Handle() : nullptr;
  GpDrawImage(FGraphics, image->Handle(), attributes, ATarget - Origin(), ASource, false);
}

// The right and bottom edges are pulled in by one device pixel before the check, so the frame
// stays inside the rectangle as in GDI. With a thickness of 1, a frame from 0 to 10 is drawn from
// 0 to 9, and one only 1 wide becomes empty and is skipped.
void TVYRGdiplusRender::DrawRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  AdjustRectToGdiLikeAppearance(X2, Y2);
  if (X2 <= X1 || Y2 <= Y1 || !IsValidColor(AColor) || AWidth <= 0)
    return;
  TPoint o = Origin();
  GdipDrawRectangle(FGraphics, TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle), X1 - o.X, Y1 - o.Y,
      X2 - X1, Y2 - Y1);
}

// Paints one tile of two by two squares and repeats it as a texture. For ASize 4 the tile is 8 by
// 8, with AColor2 at the top left and bottom right and AColor1 in the other two squares. GDI+
// anchors a texture at the origin of the coordinates, not at ARect, so neighbouring fills continue
// the same pattern.
void TVYRGdiplusRender::FillHatchRectangle(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2, int32_t ASize)
{
  if (ASize <= 0)
    return;
  GpBitmap* bitmap = GpCreateBitmap(2 * ASize, 2 * ASize, nullptr, PixelFormat32bppPARGB);
  if (!bitmap)
    return;
  TLeaveGuard disposeBitmap([&] { GdipDisposeImage(bitmap); });
  GpGraphics* canvas = nullptr;
  if (GdipGetImageGraphicsContext(bitmap, &canvas) == Gdiplus::Ok)
  {
    // The canvas is deleted at the end of this block, so drawing into the bitmap is finished
    // before the texture is made from it.
    TLeaveGuard deleteCanvas([&] { GdipDeleteGraphics(canvas); });
    GpBrush* brush1 = TVYRGdiplusResourcesCache::BrushGet(AColor1);
    GpBrush* brush2 = TVYRGdiplusResourcesCache::BrushGet(AColor2);
    GdipFillRectangleI(canvas, brush2, 0, 0, ASize, ASize);
    GdipFillRectangleI(canvas, brush2, ASize, ASize, ASize, ASize);
    GdipFillRectangleI(canvas, brush1, 0, ASize, ASize, ASize);
    GdipFillRectangleI(canvas, brush1, ASize, 0, ASize, ASize);
  }
  Gdiplus::GpTexture* texture = nullptr;
  if (GdipCreateTexture(bitmap, Gdiplus::WrapModeTile, &texture) != Gdiplus::Ok)
    return;
  TLeaveGuard deleteTexture([&] { GdipDeleteBrush(texture); });
  TPoint o = Origin();
  GdipFillRectangle(FGraphics, texture, float(ARect.Left - o.X), float(ARect.Top - o.Y), float(ARect.Width()),
      float(ARect.Height()));
}

// Covers the full rectangle, without the one-pixel correction of DrawRectangle. The try block is
// needed because BrushGet raises when GDI+ cannot create the brush.
void TVYRGdiplusRender::FillRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor)
{
  if (X2 <= X1 || Y2 <= Y1 || !IsValidColor(AColor))
    return;
  try
  {
    TPoint o = Origin();
    GdipFillRectangle(FGraphics, TVYRGdiplusResourcesCache::BrushGet(AColor), X1 - o.X, Y1 - o.Y, X2 - X1, Y2 - Y1);
  }
  catch (...)
  {
    // A fill that cannot be made is left out.
  }
}

void TVYRGdiplusRender::FillRectangleByGradient(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2,
    bool AVertical)
{
  try
  {
    TRect r = ARect - Origin();
    // One pixel more on every side, so the colours do not wrap around at the edges.
    Gdiplus::RectF area(float(r.Left - 1), float(r.Top - 1), float(r.Width() + 2), float(r.Height() + 2));
    if (area.Width <= 0 || area.Height <= 0)
      return;
    Gdiplus::GpLineGradient* brush = nullptr;
    if (GdipCreateLineBrushFromRect(&area, AColor1, AColor2,
            AVertical ? Gdiplus::LinearGradientModeVertical : Gdiplus::LinearGradientModeHorizontal,
            Gdiplus::WrapModeTile, &brush) != Gdiplus::Ok)
      return;
    TLeaveGuard deleteBrush([&] { GdipDeleteBrush(brush); });
    // The fill uses the real rectangle, not the enlarged one of the brush: for a left edge of 5
    // and a width of 10 the colours run from 4 to 16 while 5 to 15 is painted.
    GdipFillRectangle(FGraphics, brush, float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
  }
  catch (...)
  {
    // A fill that cannot be made is left out.
  }
}

// ARect goes in as the area available to the text and comes out as the box the text takes, with
// fractions cut off. The origin plays no part, since both are in the caller's coordinates.
void TVYRGdiplusRender::MeasureText(const String& AText, TFont* AFont, TRect& ARect, bool AWordWrap)
{
  GpFont* font = TVYRGdiplusResourcesCache::FontGet(AFont);
  // Trailing spaces count towards the measured width; GDI+ would leave them out by default.
  Gdiplus::GpStringFormat* format =
      CreateStringFormat(StringFormatMeasureTrailingSpaces | (AWordWrap ? 0 : StringFormatNoWrap));
  TLeaveGuard deleteFormat([&] { GdipDeleteStringFormat(format); });
  // Outside a paint the text is measured on the measuring canvas.
  GpGraphics* graphics = FGraphics;
  if (!graphics)
    GdipCheck(GdipCreateFromHDC(MeasureCanvas()->Handle(), &graphics));
  // Deletes only the temporary graphics. During a paint both pointers are equal and the render's
  // own graphics stays.
  TLeaveGuard deleteGraphics([&] {
    if (graphics != FGraphics)
      GdipDeleteGraphics(graphics);
  });
  Gdiplus::RectF layout(float(ARect.Left), float(ARect.Top), float(ARect.Width()), float(ARect.Height()));
  Gdiplus::RectF box;
  GdipCheck(GdipMeasureString(graphics, AText.c_str(), static_cast<INT>(AText.size()), font, &layout, format, &box,
      nullptr, nullptr));
  ARect = TRect(static_cast<int32_t>(box.X), static_cast<int32_t>(box.Y), static_cast<int32_t>(box.X + box.Width),
      static_cast<int32_t>(box.Y + box.Height));
}

void TVYRGdiplusRender::DrawText(const String& AText, const TRect& ARect, TAlphaColor AColor, TFont* AFont,
    TAlignment AHorzAlign, TVerticalAlignment AVertAlign, bool AWordWrap)
{
  if (!IsValidColor(AColor) || ARect.Right <= ARect.Left || ARect.Bottom <= ARect.Top || AText.empty())
    return;
  GpFont* font = TVYRGdiplusResourcesCache::FontGet(AFont);
  TRect r = ARect - Origin();
  Gdiplus::RectF layout(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()));
  Gdiplus::GpStringFormat* format = CreateStringFormat(AWordWrap ? 0 : StringFormatNoWrap);
  TLeaveGuard deleteFormat([&] { GdipDeleteStringFormat(format); });
  // The first call aligns along the line, the second places the lines within the height of the
  // rectangle.
  GdipSetStringFormatAlign(format, AlignmentMap[AHorzAlign]);
  GdipSetStringFormatLineAlign(format, AlignmentMap[AVertAlign]);
  GdipDrawString(FGraphics, AText.c_str(), static_cast<INT>(AText.size()), font, &layout, format,
      TVYRGdiplusResourcesCache::BrushGet(AColor));
}

TVYR2DRenderPath* TVYRGdiplusRender::CreatePath()
{
  return New<TVYRGdiplusRenderPath>();
}

void TVYRGdiplusRender::DrawPath(TVYR2DRenderPath* APath, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle)
{
  // A nil path, or one made by another kind of render, gives nil here and is skipped.
  auto path = dynamic_cast<TVYRGdiplusRenderPath*>(APath);
  if (!path || !IsValidColor(AColor) || AWidth <= 0)
    return;
  GpPen* pen = TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle);
  WithOrigin([&] { GdipDrawPath(FGraphics, pen, path->Handle()); });
}

void TVYRGdiplusRender::FillPath(TVYR2DRenderPath* APath, TAlphaColor AColor)
{
  auto path = dynamic_cast<TVYRGdiplusRenderPath*>(APath);
  if (!path || !IsValidColor(AColor))
    return;
  GpBrush* brush = TVYRGdiplusResourcesCache::BrushGet(AColor);
  WithOrigin([&] { GdipFillPath(FGraphics, brush, path->Handle()); });
}

void TVYRGdiplusRender::DrawPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  // At least two points are needed. GDI+ joins the last point to the first, so the first need not
  // be repeated.
  if (ALastIndex < 1 || !IsValidColor(AColor) || AWidth <= 0)
    return;
  std::vector<Gdiplus::PointF> points = ToPointsF(APoints, ALastIndex + 1);
  GpPen* pen = TVYRGdiplusResourcesCache::PenGet(AColor, AWidth, AStyle);
  WithOrigin([&] { GdipDrawPolygon(FGraphics, pen, points.data(), ALastIndex + 1); });
}

// In the alternate mode a region enclosed an even number of times stays empty, such as the middle
// of a five-pointed star drawn in one stroke.
void TVYRGdiplusRender::FillPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor)
{
  if (ALastIndex < 1 || !IsValidColor(AColor))
    return;
  std::vector<Gdiplus::PointF> points = ToPointsF(APoints, ALastIndex + 1);
  GpBrush* brush = TVYRGdiplusResourcesCache::BrushGet(AColor);
  WithOrigin([&] { GdipFillPolygon(FGraphics, brush, points.data(), ALastIndex + 1, Gdiplus::FillModeAlternate); });
}

// Stores a copy of the current transform in AState. RestoreWorldTransform deletes that matrix, so
// each saved state has to be restored exactly once.
void TVYRGdiplusRender::SaveWorldTransform(TVYR2DRenderRawData& AState)
{
  Gdiplus::GpMatrix* matrix = nullptr;
  GdipCheck(GdipCreateMatrix(&matrix));
  TFailureGuard deleteMatrix([&] { GdipDeleteMatrix(matrix); });
  GdipCheck(GdipGetWorldTransform(FGraphics, matrix));
  AState = matrix;
}

void TVYRGdiplusRender::RestoreWorldTransform(TVYR2DRenderRawData AState)
{
  auto matrix = static_cast<Gdiplus::GpMatrix*>(AState);
  if (!matrix)
    return;
  GdipSetWorldTransform(FGraphics, matrix);
  GdipDeleteMatrix(matrix);
  // The scale may differ from before, so the pixel size is measured again; the other methods that
  // can change the scale do the same.
  UpdatePixelThickness();
}

// Combines AForm with the current transform. Prepended, it acts on the coordinates first and the
// earlier transform acts on its result.
void TVYRGdiplusRender::ModifyWorldTransform(const XFORM& AForm)
{
  Gdiplus::GpMatrix* matrix = CreateMatrix(AForm);
  TLeaveGuard deleteMatrix([&] { GdipDeleteMatrix(matrix); });
  GdipCheck(GdipMultiplyWorldTransform(FGraphics, matrix, Gdiplus::MatrixOrderPrepend));
  UpdatePixelThickness();
}

void TVYRGdiplusRender::ScaleWorldTransform(float AScaleX, float AScaleY)
{
  GdipCheck(GdipScaleWorldTransform(FGraphics, AScaleX, AScaleY, Gdiplus::MatrixOrderPrepend));
  UpdatePixelThickness();
}

// Replaces the current transform, where ModifyWorldTransform adds to it.
void TVYRGdiplusRender::SetWorldTransform(const XFORM& AForm)
{
  Gdiplus::GpMatrix* matrix = CreateMatrix(AForm);
  TLeaveGuard deleteMatrix([&] { GdipDeleteMatrix(matrix); });
  GdipCheck(GdipSetWorldTransform(FGraphics, matrix));
  UpdatePixelThickness();
}

// Converts the points in place by the current transform, without the origin. The array is handed
// to GDI+ as its own point type, which the assertion on the size guards.
void TVYRGdiplusRender::TransformPoints(TPointF* APoints, int32_t ACount)
{
  static_assert(sizeof(TPointF) == sizeof(Gdiplus::PointF), "a point is two floats");
  Gdiplus::GpMatrix* matrix = nullptr;
  GdipCheck(GdipCreateMatrix(&matrix));
  TLeaveGuard deleteMatrix([&] { GdipDeleteMatrix(matrix); });
  GdipCheck(GdipGetWorldTransform(FGraphics, matrix));
  GdipCheck(GdipTransformMatrixPoints(matrix, reinterpret_cast<Gdiplus::PointF*>(APoints), ACount));
}

// A shift leaves distances as they are, so the pixel thickness needs no update here.
void TVYRGdiplusRender::TranslateWorldTransform(float AOffsetX, float AOffsetY)
{
  GdipTranslateWorldTransform(FGraphics, AOffsetX, AOffsetY, Gdiplus::MatrixOrderPrepend);
}

void TVYRGdiplusRender::SetGeometrySmoothing(TVYRBoolean AValue)
{
  GdipSetSmoothingMode(FGraphics, SmoothingModeMap[static_cast<int32_t>(AValue)]);
}

void TVYRGdiplusRender::SetImageSmoothing(TVYRBoolean AValue)
{
  GdipSetInterpolationMode(FGraphics, InterpolationModeMap[static_cast<int32_t>(AValue)]);
}

void TVYRGdiplusRender::SetPixelOffsetMode(TVYRImagePixelOffsetMode AValue)
{
  GdipSetPixelOffsetMode(FGraphics, PixelOffsetModeMap[AValue]);
}

// Lends the device context of the graphics to AProc. Until it is given back GDI+ refuses other
// calls on this graphics as busy, so AProc must draw with GDI only and not through this render.
// The rectangle it may fill in is not used.
void TVYRGdiplusRender::GdiDraw(const TVYR2DRenderGdiDrawProc& AProc)
{
  HDC dc = nullptr;
  GdipCheck(GdipGetDC(FGraphics, &dc));
  TLeaveGuard release([&] { GdipCheck(GdipReleaseDC(FGraphics, dc)); });
  TRect drawn;
  AProc(dc, drawn);
}

void TVYRGdiplusRender::AdjustRectToGdiLikeAppearance(float& X2, float& Y2)
{
  X2 -= FPixelThickness;
  Y2 -= FPixelThickness;
}

// Finds how long one device pixel is in world units by transforming the diagonal from (0,0) to
// (1,1). At a scale of 2 the diagonal grows from 1.414 to 2.828, so the thickness is 0.5. Taking
// the difference of the two points removes any translation. If the transform collapses the
// diagonal to a point, 1 avoids a division by zero.
void TVYRGdiplusRender::UpdatePixelThickness()
{
  TPointF points[2] = {TPointF(0, 0), TPointF(1, 1)};
  TransformPoints(points, 2);
  double d = std::hypot(double(points[1].X) - points[0].X, double(points[1].Y) - points[0].Y);
  FPixelThickness = d > 0 ? static_cast<float>(std::sqrt(2.0) / d) : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// TVYRGdiplusPaintCanvas

TVYRGdiplusPaintCanvas::~TVYRGdiplusPaintCanvas()
{
  // The stack holds the graphics of outer paints that were never ended; the current one is left to
  // the base destructor.
  for (GpGraphics* graphics : FStack)
    GdipDeleteGraphics(graphics);
  FStack.clear();
}

// Starts a paint, or a nested one on the same thread, and keeps the lock until the matching
// EndPaint. Each call enters the lock once, so each needs its own EndPaint; other threads wait
// here meanwhile.
void TVYRGdiplusPaintCanvas::BeginPaint(HDC DC)
{
  if (!DC)
    throw EInvalidArgument(L"TVYRGdiplusPaintCanvas.BeginPaint(0)");
  GpGraphics* graphics = nullptr;
  // Made before the lock is entered, so a failure raises without leaving the lock held.
  GdipCheck(GdipCreateFromHDC(DC, &graphics));
  Lock()->Enter();
  // Written only by the holder of the lock. Relaxed order is enough: EndPaint just asks whether
  // the value is its own thread's id, and a thread's id is stored by that thread alone.
  FPaintThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  if (FGraphics)
    FStack.push_back(FGraphics);
  FGraphics = graphics;
}

void TVYRGdiplusPaintCanvas::BeginPaint(HDC DC, const TRect&, const TRect&)
{
  BeginPaint(DC);
}

// Ends the innermost paint and makes the graphics of the outer one current again. The thread id is
// cleared with the outermost paint only, as the outer ones still belong to this thread.
void TVYRGdiplusPaintCanvas::EndPaint()
{
  // Another thread's paint is not touched: the lock raises "Section is not owned".
  if (FPaintThread.load(std::memory_order_relaxed) != GetCurrentThreadId())
  {
    Lock()->Leave();
    return;
  }
  GpGraphics* graphics = FGraphics;
  if (FStack.empty())
  {
    FGraphics = nullptr;
    FPaintThread.store(0, std::memory_order_relaxed);
  }
  else
  {
    FGraphics = FStack.back();
    FStack.pop_back();
  }
  // Set up after the fields are back in order, so the next thread finds a consistent state. The
  // graphics is deleted before the lock is left, and the lock is left even if that deletion
  // raises.
  TLeaveGuard leave([this] { Lock()->Leave(); });
  if (graphics)
    GdipCheck(GdipDeleteGraphics(graphics));
}

// ---------------------------------------------------------------------------------------------
// Images, attributes and paths

TVYRGdiplusRenderImage::TVYRGdiplusRenderImage(TVYR2DRender* AOwner, GpImage* AHandle, bool AOwnsHandle)
    : TVYR2DRenderImage(AOwner, 0, 0), FHandle(AHandle), FOwnsHandle(AOwnsHandle)
{
  // The size is read from the handle; if GDI+ cannot give both values it stays at the 0 by 0
  // passed to the base class.
  UINT width = 0, height = 0;
  if (GdipGetImageWidth(FHandle, &width) == Gdiplus::Ok && GdipGetImageHeight(FHandle, &height) == Gdiplus::Ok)
  {
    FWidth = static_cast<int32_t>(width);
    FHeight = static_cast<int32_t>(height);
  }
}

TVYRGdiplusRenderImage::~TVYRGdiplusRenderImage()
{
  // A borrowed handle belongs to the picture it came from and is left alone.
  if (FOwnsHandle && FHandle)
    GdipDisposeImage(FHandle);
  FHandle = nullptr;
}

TVYRGdiplusRenderImageAttributes::TVYRGdiplusRenderImageAttributes(TVYR2DRender* AOwner)
    : TVYR2DRenderImageAttributes(AOwner), FColorMatrix(GpDefaultColorMatrix)
{
  GdipCheck(GdipCreateImageAttributes(&FHandle));
}

TVYRGdiplusRenderImageAttributes::~TVYRGdiplusRenderImageAttributes()
{
  if (FHandle)
    GdipDisposeImageAttributes(FHandle);
  FHandle = nullptr;
}

void TVYRGdiplusRenderImageAttributes::SetAlpha(uint8_t AValue)
{
  // An unchanged value needs no new matrix. Each setter rebuilds the matrix from both alpha and
  // tint, so the order in which they are set does not matter.
  if (AValue == FAlpha)
    return;
  FAlpha = AValue;
  UpdateMatrix();
}

void TVYRGdiplusRenderImageAttributes::SetTintColor(TAlphaColor AValue)
{
  if (AValue == FTintColor)
    return;
  FTintColor = AValue;
  UpdateMatrix();
}

void TVYRGdiplusRenderImageAttributes::UpdateMatrix()
{
  if (IsValidColor(FTintColor))
  {
    // With a tint, the zeroed first three rows discard the image's own colours and the fifth row
    // adds the tint's as constants, so the image serves only as a shape. A tint with red 0, green
    // 128 and blue 255 gives 0, 0.502 and 1.
    FColorMatrix = GpColorMatrix{};
    FColorMatrix.m[4][0] = ((FTintColor >> 16) & 0xFF) / 255.0f;
    FColorMatrix.m[4][1] = ((FTintColor >> 8) & 0xFF) / 255.0f;
    FColorMatrix.m[4][2] = (FTintColor & 0xFF) / 255.0f;
    FColorMatrix.m[4][4] = ((FTintColor >> 24) & 0xFF) / 255.0f;
  }
  else
    FColorMatrix = GpDefaultColorMatrix;
  // Set after the branches because both overwrite the whole matrix. An alpha of 128 gives 0.502,
  // by which the image's own alpha is multiplied.
  FColorMatrix.m[3][3] = FAlpha / 255.0f;
  GdipCheck(GdipSetImageAttributesColorMatrix(FHandle, Gdiplus::ColorAdjustTypeBitmap, TRUE, &FColorMatrix, nullptr,
      Gdiplus::ColorMatrixFlagsDefault));
}

TVYRGdiplusRenderPath::TVYRGdiplusRenderPath() : TVYR2DRenderPath(nullptr)
{
  GdipCheck(GdipCreatePath(Gdiplus::FillModeAlternate, &FHandle));
}

TVYRGdiplusRenderPath::~TVYRGdiplusRenderPath()
{
  if (FHandle)
    GdipDeletePath(FHandle);
  FHandle = nullptr;
}

// GDI+ wants the box around the full ellipse: centre (50, 40) with radii 10 and 5 becomes the box
// at (40, 35), 20 wide and 10 high. Angles are in degrees, clockwise from the x axis.
void TVYRGdiplusRenderPath::AddArc(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AStartAngle,
    float ASweepAngle)
{
  GdipAddPathArc(FHandle, ACenterX - ARadiusX, ACenterY - ARadiusY, 2 * ARadiusX, 2 * ARadiusY, AStartAngle, ASweepAngle);
}

void TVYRGdiplusRenderPath::AddLine(float X1, float Y1, float X2, float Y2)
{
  GdipAddPathLine(FHandle, X1, Y1, X2, Y2);
}

// Joins the current point to the start of the figure; what is added next begins a new figure.
void TVYRGdiplusRenderPath::FigureClose()
{
  GdipClosePathFigure(FHandle);
}

// Begins a new figure without closing the last, so the next segment is not joined to it.
void TVYRGdiplusRenderPath::FigureStart()
{
  GdipStartPathFigure(FHandle);
}

// ---------------------------------------------------------------------------------------------
// TVYRGdiplusResourcesCache

GpBrush* TVYRGdiplusResourcesCache::BrushGet(TAlphaColor AColor)
{
  // The cache keeps ownership of the brush: callers use the handle at once and neither delete nor
  // store it, because OnRemove deletes it when its entry goes. The same holds for fonts and pens.
  TResourcesLockScope lock;
  if (!FBrushes)
  {
    FBrushes = New<TVYRValueCacheManager<TAlphaColor, GpBrush*>>(256);
    FBrushes->OnRemove = &HandlerOnRemoveBrush;
  }
  GpBrush* result = nullptr;
  if (FBrushes->Get(AColor, result))
    return result;
  Gdiplus::GpSolidFill* brush = nullptr;
  // A failure raises before Add, so a brush that could not be made is never cached.
  GdipCheck(GdipCreateSolidFill(AColor, &brush));
  FBrushes->Add(AColor, brush);
  return brush;
}

GpFont* TVYRGdiplusResourcesCache::FontGet(TFont* AFont)
{
  // No lock is taken here, since the overload takes it.
  return FontGet(TVYRFontData::Create(AFont));
}

GpFont* TVYRGdiplusResourcesCache::FontGet(const TVYRFontData& AFontData)
{
  TResourcesLockScope lock;
  if (!FFonts)
  {
    FFonts = New<TVYRValueCacheManager<TVYRFontData, GpFont*>>(16, TVYRFontDataComparer::GetDefault(), false);
    FFonts->OnRemove = &HandlerOnRemoveFont;
  }
  GpFont* result = nullptr;
  if (FFonts->Get(AFontData, result))
    return result;
  LOGFONTW font = FontDataToLogFont(AFontData);
  HDC dc = MeasureCanvas()->Handle();
  GpStatus status = GdipCreateFontFromLogfontW(dc, &font, &result);
  if (status == Gdiplus::NotTrueTypeFont)
  {
    // Raster faces have no outlines for GDI+.
    wcsncpy(font.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    status = GdipCreateFontFromLogfontW(dc, &font, &result);
  }
  GdipCheck(status);
  // Stored under the data asked for, even if the substitute face was used, so the next request
  // finds it without failing on the raster face again.
  FFonts->Add(AFontData, result);
  return result;
}

GpPen* TVYRGdiplusResourcesCache::PenGet(TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStrokeStyle)
{
  TResourcesLockScope lock;
  if (!FPens)
  {
    FPens = New<TVYRValueCacheManager<TPenKey, GpPen*>>(64);
    FPens->OnRemove = &HandlerOnRemovePen;
  }
  TPenKey key;
  // Colour, style and width together identify a pen, so the same colour in two widths makes two
  // entries.
  key.Color = AColor;
  key.StrokeStyle = AStrokeStyle;
  key.Width = AWidth;
  GpPen* result = nullptr;
  if (FPens->Get(key, result))
    return result;
  GdipCheck(GdipCreatePen1(AColor, AWidth, Gdiplus::UnitPixel, &result));
  // The dash style is set before the pen enters the cache, and a cached pen must not be altered
  // afterwards, as it is shared by all callers asking for the same key.
  GdipSetPenDashStyle(result, DashStyleMap[AStrokeStyle]);
  FPens->Add(key, result);
  return result;
}

// Handles obtained earlier are no longer usable after this. The pointers become nil, so the next
// request builds its cache anew.
void TVYRGdiplusResourcesCache::Flush()
{
  TResourcesLockScope lock;
  FreeAndNil(FBrushes);
  FreeAndNil(FFonts);
  FreeAndNil(FPens);
}

// The three handlers can run while the resource lock is held, so they must not take it or call the
// getters.
void TVYRGdiplusResourcesCache::HandlerOnRemoveBrush(TObject*, GpBrush* const& AValue)
{
  GdipDeleteBrush(AValue);
}

void TVYRGdiplusResourcesCache::HandlerOnRemoveFont(TObject*, GpFont* const& AValue)
{
  GdipDeleteFont(AValue);
}

void TVYRGdiplusResourcesCache::HandlerOnRemovePen(TObject*, GpPen* const& AValue)
{
  GdipDeletePen(AValue);
}

void VYR_Graphics_Ex_Gdip_Finalization()
{
  // Inside a library GDI+ outlives the module: the host may still paint with it.
  if (IsLibrary)
    FGdiplusStartedHere = false;
  // The painter and the caches are released in either case; the flag decides only about the
  // shutdown of GDI+.
  GdipFree();
}
