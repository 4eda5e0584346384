/*
 * Gives 2D renders their base class and does blending, blurring and masking on DIB pixels in plain
 * code. The render's convenience calls reduce to primitives that a concrete render overrides and
 * that end in AbstractError here. A blend goes from BlendFunctions through Blend to ProcessChunk,
 * on one thread or several, with its settings in statics under one lock. Blur filters share their
 * cores by radius through a locked cache. A masked DIB takes its mask with LoadMask and later
 * drawing is cut by ApplyMask. The class constructors must run before the first blend or blur.
 */
#include "VYR.Graphics.Ex.h"
#include "System.Math.h"
#include "VYR.Threading.h"

#include <cstring>

// =============================================================================================
// Render

VYR_IMPLEMENT_CLASS(TVYR2DRenderResource, TObject)
VYR_IMPLEMENT_CLASS(TVYR2DRenderImage, TVYR2DRenderResource)
VYR_IMPLEMENT_CLASS(TVYR2DRenderImageAttributes, TVYR2DRenderResource)
VYR_IMPLEMENT_CLASS(TVYR2DRenderPath, TVYR2DRenderResource)
VYR_IMPLEMENT_CLASS(TVYR2DRender, TVYRUnknownObject)

// ---------------------------------------------------------------------------------------------
// Resources

TVYR2DRenderResource::TVYR2DRenderResource(TVYR2DRender* AOwner)
    : FOwner(AOwner), FOwnerID(AOwner ? AOwner->ID() : 0)
{
}

// Cuts the tie to the render: with no owner the resource fails IsValid for every render, so a
// cache holding it makes a new one.
void TVYR2DRenderResource::Release()
{
  FOwner = nullptr;
  FOwnerID = 0;
}

TVYR2DRenderImage::TVYR2DRenderImage(TVYR2DRender* AOwner, int32_t AWidth, int32_t AHeight)
    : TVYR2DRenderResource(AOwner), FHeight(AHeight), FWidth(AWidth)
{
}

// A derived image's destructor has already run here, so a handle that refers to the pixels can be
// gone before the pixels and the source object are.
TVYR2DRenderImage::~TVYR2DRenderImage()
{
  FreeMem(FData);
  FData = nullptr;
  FreeAndNil(FSourceObject);
}

// Takes ownership: the object is freed with the image or when another one replaces it.
void TVYR2DRenderImage::SetSourceObject(TObject* AValue)
{
  // Setting the object already held must do nothing, or it would be freed below while still in
  // use.
  if (AValue == FSourceObject)
    return;
  TObject* old = FSourceObject;
  FSourceObject = AValue;
  FreeAndNil(old);
}

// Takes ownership of a buffer that must come from GetMem, since FreeMem releases it. Null just
// frees the current one.
void TVYR2DRenderImage::SetData(void* AValue)
{
  // The same pointer again must not be freed and then kept.
  if (AValue == FData)
    return;
  FreeMem(FData);
  FData = AValue;
}

void TVYR2DRenderImageAttributes::SetAlpha(uint8_t AValue)
{
  FAlpha = AValue;
}

void TVYR2DRenderImageAttributes::SetTintColor(TAlphaColor AValue)
{
  FTintColor = AValue;
}

void TVYR2DRenderPath::AddArc(float, float, float, float, float, float)
{
  AbstractError();
}

void TVYR2DRenderPath::AddLine(float, float, float, float)
{
  AbstractError();
}

// Adds three sides only; the fourth, from bottom left back to top left, comes from closing the
// figure. The guard closes it also when AddLine raises, so no figure stays open.
void TVYR2DRenderPath::AddRect(const TRectF& ARect)
{
  FigureStart();
  TLeaveGuard close([this] { FigureClose(); });
  AddLine(ARect.Left, ARect.Top, ARect.Right, ARect.Top);
  AddLine(ARect.Right, ARect.Top, ARect.Right, ARect.Bottom);
  AddLine(ARect.Right, ARect.Bottom, ARect.Left, ARect.Bottom);
}

void TVYR2DRenderPath::FigureClose()
{
  AbstractError();
}

void TVYR2DRenderPath::FigureStart()
{
  AbstractError();
}

// Builds the outline from four lines and four quarter arcs, clockwise from the top edge, each
// piece starting where the one before ended.
void TVYR2DRenderPath::AddRoundRect(const TRectF& ARect, float ARadiusX, float ARadiusY)
{
  // Each radius is limited to a third of its side, so a straight piece of at least that length
  // remains. A 30 by 12 rectangle with radii of 8 gets rx = min(8, 10) = 8 and ry = min(8, 4) = 4.
  float rx = static_cast<float>(std::min<double>(ARadiusX, (double(ARect.Right) - ARect.Left) / 3));
  float ry = static_cast<float>(std::min<double>(ARadiusY, (double(ARect.Bottom) - ARect.Top) / 3));
  auto isZero = [](float AValue) { return std::fabs(AValue) <= std::numeric_limits<float>::epsilon(); };
  // A zero or negative radius, or a rectangle with no width or height, leaves nothing to round:
  // plain corners are used instead of degenerate arcs.
  if (!(rx > 0 && ry > 0) || isZero(rx) || isZero(ry))
  {
    AddRect(ARect);
    return;
  }
  FigureStart();
  TLeaveGuard close([this] { FigureClose(); });
  AddLine(ARect.Left + rx, ARect.Top, ARect.Right - rx, ARect.Top);
  // Angles are in degrees and grow clockwise on screen: 270 is the top of the ellipse, 0 its right
  // side, 90 the bottom and 180 the left. Each sweep of 90 covers one corner.
  AddArc(ARect.Right - rx, ARect.Top + ry, rx, ry, 270, 90);
  AddLine(ARect.Right, ARect.Top + ry, ARect.Right, ARect.Bottom - ry);
  AddArc(ARect.Right - rx, ARect.Bottom - ry, rx, ry, 0, 90);
  AddLine(ARect.Right - rx, ARect.Bottom, ARect.Left + rx, ARect.Bottom);
  AddArc(ARect.Left + rx, ARect.Bottom - ry, rx, ry, 90, 90);
  AddLine(ARect.Left, ARect.Bottom - ry, ARect.Left, ARect.Top + ry);
  AddArc(ARect.Left + rx, ARect.Top + ry, rx, ry, 180, 90);
}

// ---------------------------------------------------------------------------------------------
// TVYR2DRender

TVYR2DRender::TVYR2DRender() : FID(Random(2147483647) + 1)
{
  FLock = New<TVYRCriticalSection>(this, String());
}

TVYR2DRender::~TVYR2DRender()
{
  FreeAndNil(FLock);
}

// Paints with the clip box of the device context as the area. When GDI cannot tell the box, an
// empty rectangle is passed on and painting still starts.
void TVYR2DRender::BeginPaint(HDC DC)
{
  RECT box{};
  if (GetClipBox(DC, &box) == ERROR)
    box = RECT{};
  BeginPaint(DC, TRect(box));
}

void TVYR2DRender::BeginPaint(HDC, const TRect&, const TRect&)
{
  AbstractError();
}

void TVYR2DRender::BeginPaint(TCanvas* ACanvas)
{
  BeginPaint(ACanvas->Handle());
}

void TVYR2DRender::EndPaint()
{
  AbstractError();
}

String TVYR2DRender::FriendlyName()
{
  AbstractError();
}

String TVYR2DRender::Name()
{
  AbstractError();
}

bool TVYR2DRender::Clip(const TRect&, TVYR2DRenderRawData&)
{
  AbstractError();
}

void TVYR2DRender::ClipRestore(TVYR2DRenderRawData)
{
  AbstractError();
}

bool TVYR2DRender::IsVisible(const TRect&)
{
  AbstractError();
}

// Fallback for a render without curves: joins the points by straight lines and ignores the
// tension. ALastIndex is an index, not a count, so 3 means four points; -1 gives an empty span,
// which draws nothing.
void TVYR2DRender::DrawCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float, float AWidth)
{
  Line(std::span<const TPoint>(APoints, static_cast<size_t>(std::max(ALastIndex + 1, 0))), AColor, AWidth, ssSolid);
}

// Fallback like DrawCurve: fills the straight-sided polygon through the points, without the
// tension.
void TVYR2DRender::FillCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float)
{
  FillPolygon(APoints, ALastIndex, AColor);
}

void TVYR2DRender::DrawEllipse(float, float, float, float, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

void TVYR2DRender::FillEllipse(float, float, float, float, TAlphaColor)
{
  AbstractError();
}

void TVYR2DRender::Line(float, float, float, float, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

void TVYR2DRender::Line(const TPoint*, int32_t, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

TVYR2DRenderImage* TVYR2DRender::CreateImage(TVYRPixel32*, int32_t, int32_t, TAlphaFormat, TVYR2DRenderSourceUsage)
{
  AbstractError();
}

// Makes an image of the DIB's pixels, taken as premultiplied. Returns null for a null or empty
// DIB; with suOwned the DIB then stays with the caller, as it does whenever no image comes back.
TVYR2DRenderImage* TVYR2DRender::CreateImage(TVYRDib* ADib, TVYR2DRenderSourceUsage AUsage)
{
  if (!ADib || ADib->Empty())
    return nullptr;
  if (AUsage != suOwned)
    return CreateImage(ADib->Colors(), ADib->Width(), ADib->Height(), afPremultiplied, AUsage);
  // The pixels belong to the DIB, so the image must not free them as a buffer of its own. It only
  // refers to them and owns the whole DIB as its source object, which keeps them alive as long as
  // the image.
  TVYR2DRenderImage* result = CreateImage(ADib->Colors(), ADib->Width(), ADib->Height(), afPremultiplied, suReference);
  if (result)
    result->SetSourceObject(ADib);
  return result;
}

TVYR2DRenderImageAttributes* TVYR2DRender::CreateImageAttributes()
{
  return New<TVYR2DRenderImageAttributes>(this);
}

// Draws the DIB through an image that lasts for this call, or through the caller's cached one. The
// image refers to the DIB's pixels without a copy, so a cached image is usable only while those
// pixels stay in place. The caller owns what is left in ACache.
void TVYR2DRender::DrawImage(TVYRDib* ADib, const TRect& ATarget, TVYR2DRenderImage** ACache)
{
  if (!ACache)
  {
    TFreeGuard<TVYR2DRenderImage> image(CreateImage(ADib, suReference));
    if (image.Get())
      DrawImage(image.Get(), ATarget, 255);
    return;
  }
  // True for an empty cache and also for an image made by another render or released since: such
  // an image cannot be drawn here and is replaced.
  if (!IsValid(*ACache))
  {
    FreeAndNil(*ACache);
    *ACache = CreateImage(ADib, suReference);
  }
  if (*ACache)
    DrawImage(*ACache, ATarget, 255);
}

void TVYR2DRender::DrawImage(TVYR2DRenderImage*, const TRect&, const TRect&, uint8_t)
{
  AbstractError();
}

void TVYR2DRender::DrawImage(TVYR2DRenderImage*, const TRect&, const TRect&, TVYR2DRenderImageAttributes*)
{
  AbstractError();
}

void TVYR2DRender::DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, uint8_t AAlpha)
{
  if (AImage)
    DrawImage(AImage, ATarget, AImage->ClientRect(), AAlpha);
}

// Repeats the source part over the target, row by row from the top left. Tiles keep their full
// size and are not scaled to fit; the clip to the target cuts off what passes its right and bottom
// edges.
void TVYR2DRender::TileImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
    TVYR2DRenderImageAttributes* AAttributes)
{
  int32_t w = ASource.Width(), h = ASource.Height();
  int32_t columns = vyCalcPatternCount(ATarget.Width(), w);
  int32_t rows = vyCalcPatternCount(ATarget.Height(), h);
  TVYR2DRenderRawData clip = nullptr;
  // When Clip returns false nothing is drawn and there is no clip to restore, so the guard is set
  // up only after this test.
  if (!Clip(ATarget, clip))
    return;
  TLeaveGuard restore([&] { ClipRestore(clip); });
  TRect tile(ATarget.Left, ATarget.Top, ATarget.Left + w, ATarget.Top + h);
  for (int32_t row = 0; row < rows; ++row)
  {
    // Each row starts again at the left edge, as the loop below has moved the tile past the last
    // column.
    tile.Left = ATarget.Left;
    tile.Right = tile.Left + w;
    for (int32_t column = 0; column < columns; ++column)
    {
      DrawImage(AImage, tile, ASource, AAttributes);
      tile.Left += w;
      tile.Right += w;
    }
    tile.Top += h;
    tile.Bottom += h;
  }
}

void TVYR2DRender::DrawRectangle(float, float, float, float, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

void TVYR2DRender::FillHatchRectangle(const TRect&, TAlphaColor, TAlphaColor, int32_t)
{
  AbstractError();
}

void TVYR2DRender::FillRectangle(float, float, float, float, TAlphaColor)
{
  AbstractError();
}

void TVYR2DRender::FillRectangleByGradient(const TRect&, TAlphaColor, TAlphaColor, bool)
{
  AbstractError();
}

void TVYR2DRender::MeasureText(const String&, TFont*, TRect&, bool)
{
  AbstractError();
}

void TVYR2DRender::DrawText(const String&, const TRect&, TAlphaColor, TFont*, TAlignment, TVerticalAlignment, bool)
{
  AbstractError();
}

// Measures through the rectangle overload, which takes the limits in the rectangle and leaves the
// result there.
TSize TVYR2DRender::MeasureText(const String& AText, TFont* AFont, int32_t AMaxWidth, bool AWordWrap)
{
  // A width of 0 or less means no limit; 65535 stands for it, as it does for the height.
  TRect r(0, 0, AMaxWidth > 0 ? AMaxWidth : 65535, 65535);
  MeasureText(AText, AFont, r, AWordWrap);
  return TSize(r.Width(), r.Height());
}

TVYR2DRenderPath* TVYR2DRender::CreatePath()
{
  AbstractError();
}

void TVYR2DRender::DrawPath(TVYR2DRenderPath*, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

void TVYR2DRender::FillPath(TVYR2DRenderPath*, TAlphaColor)
{
  AbstractError();
}

// The fill goes first so that the outline lies on top of it; Ellipse and Rectangle keep the same
// order.
void TVYR2DRender::Polygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AFillColor, TAlphaColor AStrokeColor,
    float AWidth, TVYR2DRenderStrokeStyle AStyle)
{
  FillPolygon(APoints, ALastIndex, AFillColor);
  DrawPolygon(APoints, ALastIndex, AStrokeColor, AWidth, AStyle);
}

void TVYR2DRender::DrawPolygon(const TPoint*, int32_t, TAlphaColor, float, TVYR2DRenderStrokeStyle)
{
  AbstractError();
}

void TVYR2DRender::FillPolygon(const TPoint*, int32_t, TAlphaColor)
{
  AbstractError();
}

void TVYR2DRender::SaveWorldTransform(TVYR2DRenderRawData&)
{
  AbstractError();
}

void TVYR2DRender::RestoreWorldTransform(TVYR2DRenderRawData)
{
  AbstractError();
}

void TVYR2DRender::ModifyWorldTransform(const XFORM&)
{
  AbstractError();
}

void TVYR2DRender::ScaleWorldTransform(float AScaleX, float AScaleY)
{
  ModifyWorldTransform(TVYRXFormHelper::CreateScaleMatrix(AScaleX, AScaleY));
}

void TVYR2DRender::SetWorldTransform(const XFORM&)
{
  AbstractError();
}

void TVYR2DRender::TransformPoints(TPointF*, int32_t)
{
  AbstractError();
}

void TVYR2DRender::TranslateWorldTransform(float AOffsetX, float AOffsetY)
{
  ModifyWorldTransform(TVYRXFormHelper::CreateTranslateMatrix(AOffsetX, AOffsetY));
}

// Moves the origin by minus the delta and returns the old one, to be given back to SetOrigin
// afterwards. From (10, 5) a delta of (3, -2) leads to (7, 7) and returns (10, 5).
TPoint TVYR2DRender::ModifyOrigin(int32_t ADeltaX, int32_t ADeltaY)
{
  TPoint result = FOrigin;
  FOrigin.X -= ADeltaX;
  FOrigin.Y -= ADeltaY;
  return result;
}

void TVYR2DRender::SetOrigin(const TPoint& AValue)
{
  FOrigin = AValue;
}

// Optional, like the two setters below: a render that does not override it ignores the setting
// instead of raising AbstractError.
void TVYR2DRender::SetGeometrySmoothing(TVYRBoolean)
{
}

void TVYR2DRender::SetImageSmoothing(TVYRBoolean)
{
}

void TVYR2DRender::SetPixelOffsetMode(TVYRImagePixelOffsetMode)
{
}

// The owner's address alone is not enough, since a new render may be created where a freed one
// stood. The ID, drawn at random from 1 upwards, tells them apart; 0 is left for resources without
// an owner.
bool TVYR2DRender::IsValid(const TVYR2DRenderResource* AResource) const
{
  return AResource && AResource->Owner() == this && AResource->OwnerID() == FID;
}

void TVYR2DRender::DrawEllipse(const TRect& ARect, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle)
{
  DrawEllipse(float(ARect.Left), float(ARect.Top), float(ARect.Right), float(ARect.Bottom), AColor, AWidth, AStyle);
}

void TVYR2DRender::FillEllipse(const TRect& ARect, TAlphaColor AColor)
{
  FillEllipse(float(ARect.Left), float(ARect.Top), float(ARect.Right), float(ARect.Bottom), AColor);
}

void TVYR2DRender::DrawRectangle(const TRect& ARect, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle)
{
  DrawRectangle(float(ARect.Left), float(ARect.Top), float(ARect.Right), float(ARect.Bottom), AColor, AWidth, AStyle);
}

void TVYR2DRender::FillRectangle(const TRect& ARect, TAlphaColor AColor)
{
  FillRectangle(float(ARect.Left), float(ARect.Top), float(ARect.Right), float(ARect.Bottom), AColor);
}

void TVYR2DRender::Ellipse(const TRect& ARect, TAlphaColor AFillColor, TAlphaColor AStrokeColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  FillEllipse(ARect, AFillColor);
  DrawEllipse(ARect, AStrokeColor, AWidth, AStyle);
}

void TVYR2DRender::Rectangle(const TRect& ARect, TAlphaColor AFillColor, TAlphaColor AStrokeColor, float AWidth,
    TVYR2DRenderStrokeStyle AStyle)
{
  FillRectangle(ARect, AFillColor);
  DrawRectangle(ARect, AStrokeColor, AWidth, AStyle);
}

void TVYR2DRender::Line(std::span<const TPoint> APoints, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle)
{
  if (!APoints.empty())
    Line(APoints.data(), static_cast<int32_t>(APoints.size()), AColor, AWidth, AStyle);
}

// =============================================================================================
// Blend modes, blur and masked surfaces

TVYRBlendFunction BlendFunctions[bmGrayscale + 1];
// In pixels. A DIB of 800 by 800 has exactly 640000 and is split over threads; one of 799 by 800
// has 639200 and is blended on the calling thread.
int32_t BlendFunctionsThreadingThreshold = 640000;

// ---------------------------------------------------------------------------------------------
// TVYRSoftwareImplBlendMode

VYR_IMPLEMENT_CLASS(TVYRSoftwareImplBlendMode, TObject)

// A run of consecutive pixels of one blend.
class TVYRSoftwareImplBlendMode::TChunk : public TObject
{
  VYR_TEMPLATE_CLASS(TChunk, TObject, L"TVYRSoftwareImplBlendMode.TChunk")
public:
  // Pixels in the run; Source and Target point to its first pixel in each DIB. The DIBs own those
  // pixels, so the pointers mean something only during the blend that set them.
  int32_t Count = 0;
  const TVYRPixel32* Source = nullptr;
  TVYRPixel32* Target = nullptr;
};

// The object behind each entry of BlendFunctions: it knows its mode.
struct TVYRSoftwareImplBlendMode::TEntry
{
  TVYRBlendMode Mode;
  void Blend(TVYRDib* ABackground, TVYRDib* AForeground, uint8_t AAlpha)
  {
    TVYRSoftwareImplBlendMode::Blend(Mode, ABackground, AForeground, AAlpha);
  }
};

// Guards the tables, the chunks and the current settings below, which all blends share.
TVYRCriticalSection* TVYRSoftwareImplBlendMode::FLock = nullptr;
TVYRSoftwareImplBlendMode::TChunk* TVYRSoftwareImplBlendMode::FSingleChunk = nullptr;
// One chunk per processor, made at the first blend large enough to be split and kept for later
// ones. FChunkCount says how many exist.
TVYRSoftwareImplBlendMode::TChunk** TVYRSoftwareImplBlendMode::FChunks = nullptr;
int32_t TVYRSoftwareImplBlendMode::FChunkCount = 0;
// One table of 65536 bytes per mode, null until the mode is first used.
uint8_t* TVYRSoftwareImplBlendMode::FTables[bmGrayscale + 1] = {};
// The settings of the blend in progress, read by the worker threads. A null table means grayscale.
const uint8_t* TVYRSoftwareImplBlendMode::FCurrentTable = nullptr;
uint8_t TVYRSoftwareImplBlendMode::FCurrentAlpha = 0;
int32_t TVYRSoftwareImplBlendMode::FLastChunkCount = 0;
// The order must be that of the TVYRBlendMode values: the class constructor pairs entries with
// BlendFunctions by index.
TVYRSoftwareImplBlendMode::TEntry TVYRSoftwareImplBlendMode::FEntries[bmGrayscale + 1] = {{bmNormal}, {bmMultiply},
    {bmScreen}, {bmOverlay}, {bmAddition}, {bmSubstract}, {bmDifference}, {bmDivide}, {bmLighten}, {bmDarken},
    {bmGrayscale}};

namespace
{
// The mode's function of a source channel s and a target channel t, before clamping.
int32_t BlendChannel(TVYRBlendMode AMode, int32_t s, int32_t t)
{
  switch (AMode)
  {
  // Dividing by 256 through the shift is slightly darker than dividing by 255: 255 with 255 gives
  // 65025 >> 8 = 254.
  case bmMultiply:
    return (s * t) >> 8;
  case bmScreen:
    return 255 - (((255 - s) * (255 - t)) >> 8);
  // The target picks the branch: dark targets are multiplied, light ones screened. s = 128 on t =
  // 64 gives 16384 >> 8 = 64; s = 100 on t = 200 gives 255 - (17050 >> 8) = 189.
  case bmOverlay:
    return t >= 128 ? 255 - (((255 - s) * (255 - t) * 2) >> 8) : (s * 2 * t) >> 8;
  // May reach 510, as bmSubstract may go down to -255; Table clamps both to 0..255.
  case bmAddition:
    return s + t;
  case bmSubstract:
    return t - s;
  case bmDifference:
    return std::abs(s - t);
  // The + 1 avoids division by zero and makes s = 255 leave the target as it is: 256 * t / 256.
  // With s = 127 and t = 100 the result is 200.
  case bmDivide:
    return MulDiv(256, t, s + 1);
  case bmLighten:
    return std::max(s, t);
  case bmDarken:
    return std::min(s, t);
  default:
    return t;
  }
}

int32_t ProcessorCount()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // At least 1, as the result becomes the divisor of the pixel count.
  return std::max<int32_t>(static_cast<int32_t>(info.dwNumberOfProcessors), 1);
}
} // namespace

// Must run before the first blend: it creates the lock and the single chunk and fills
// BlendFunctions.
void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassConstructor()
{
  using T = TVYRSoftwareImplBlendMode;
  T::FLock = New<TVYRCriticalSection>(nullptr, L"BlendModes");
  T::FSingleChunk = New<T::TChunk>();
  for (int32_t mode = bmNormal; mode <= bmGrayscale; ++mode)
    BlendFunctions[mode] = TVYRBlendFunction::Make<T::TEntry, &T::TEntry::Blend>(&T::FEntries[mode]);
}

// Takes no lock, so no blend may be running or start later. The entries of BlendFunctions are
// emptied first, then the chunks, tables and lock go.
void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassDestructor()
{
  using T = TVYRSoftwareImplBlendMode;
  for (TVYRBlendFunction& function : BlendFunctions)
    function = TVYRBlendFunction();
  for (int32_t i = 0; i < T::FChunkCount; ++i)
    T::FChunks[i]->Free();
  delete[] T::FChunks;
  T::FChunks = nullptr;
  T::FChunkCount = 0;
  for (uint8_t*& table : T::FTables)
  {
    delete[] table;
    table = nullptr;
  }
  T::FCurrentTable = nullptr;
  FreeAndNil(T::FSingleChunk);
  FreeAndNil(T::FLock);
}

// The number of chunks used by the last blend that reached the pixels, 1 when it was not split.
// Normal mode and empty DIBs leave it unchanged.
int32_t TVYRSoftwareImplBlendMode::LastChunkCount()
{
  return FLastChunkCount;
}

// Returns the mode's results for every pair of source and target channel, computed on first use.
// The caller must hold FLock, as filling FTables is not guarded here.
const uint8_t* TVYRSoftwareImplBlendMode::Table(TVYRBlendMode AMode)
{
  uint8_t*& table = FTables[AMode];
  if (!table)
  {
    auto* entries = new uint8_t[256 * 256];
    // The source value selects the row of 256 entries and the target the column; ProcessChunk
    // finds the same entry with s << 8 | t.
    for (int32_t s = 0; s < 256; ++s)
      for (int32_t t = 0; t < 256; ++t)
        entries[s * 256 + t] = static_cast<uint8_t>(std::clamp(BlendChannel(AMode, s, t), 0, 255));
    table = entries;
  }
  return table;
}

// Blends one run into its target. It writes nothing but its own target pixels and only reads the
// statics, so several chunks can run at once under the lock held by Blend.
void TVYRSoftwareImplBlendMode::ProcessChunk(const TChunk& AChunk)
{
  const auto& mul = TVYRColors::PremultiplyTable;
  const auto& unmul = TVYRColors::UnpremultiplyTable;
  const uint8_t* table = FCurrentTable;
  const uint8_t alpha = FCurrentAlpha;
  const TVYRPixel32* source = AChunk.Source;
  TVYRPixel32* target = AChunk.Target;
  if (!table)
  {
    // Grayscale: the target turns grey by the source's coverage.
    for (int32_t i = 0; i < AChunk.Count; ++i)
    {
      const uint8_t coverage = source[i].A;
      if (coverage == 0)
        continue;
      TVYRPixel32 grey = target[i];
      TVYRColors::Grayscale(grey);
      // The grey copy is laid over the original with the source's coverage scaled by the alpha of
      // the call: half coverage leaves the colour half grey.
      TVYRColors::AlphaBlend(target[i], grey, mul[alpha][coverage]);
    }
    return;
  }
  for (int32_t i = 0; i < AChunk.Count; ++i)
  {
    TVYRPixel32 s = source[i];
    const uint8_t sa = s.A;
    if (sa == 0)
      continue;
    // The source is stored premultiplied, while the table expects full colours. For an opaque
    // pixel the two are the same.
    if (sa != 255)
    {
      s.B = unmul[s.B][sa];
      s.G = unmul[s.G][sa];
      s.R = unmul[s.R][sa];
    }
    TVYRPixel32& t = target[i];
    const uint8_t ta = t.A;
    // A target alpha of 0 enters neither branch: there is nothing to blend with, and the source
    // colour goes through unchanged.
    if (ta == 255)
    {
      s.B = table[s.B << 8 | t.B];
      s.G = table[s.G << 8 | t.G];
      s.R = table[s.R << 8 | t.R];
    }
    else if (ta != 0)
    {
      // Where the target is partly covered, the source shows through by the rest.
      const uint8_t rest = 255 - ta;
      // Weights the blended colour by the target's alpha and the plain source by the remainder.
      // With ta = 128, a table result of 200 and a source of 100, about 100 + 50 = 150 comes out.
      // The weights add up to 255, so the sum fits a byte.
      s.B = mul[table[s.B << 8 | t.B]][ta] + mul[s.B][rest];
      s.G = mul[table[s.G << 8 | t.G]][ta] + mul[s.G][rest];
      s.R = mul[table[s.R << 8 | t.R]][ta] + mul[s.R][rest];
    }
    // Back to premultiplied form for AlphaBlend; s.A was not touched on the way.
    if (sa != 255)
    {
      s.B = mul[s.B][sa];
      s.G = mul[s.G][sa];
      s.R = mul[s.R][sa];
    }
    TVYRColors::AlphaBlend(t, s, alpha);
  }
}

// Lays the foreground over the background, in place. Normal mode is left to DrawBlend and needs no
// equal sizes; the other modes walk both DIBs as flat runs of pixels, so position i must be the
// same point in both.
void TVYRSoftwareImplBlendMode::Blend(TVYRBlendMode AMode, TVYRDib* ABackground, TVYRDib* AForeground, uint8_t AAlpha)
{
  if (AMode == bmNormal)
  {
    AForeground->DrawBlend(ABackground->Canvas(), TPoint(0, 0), AAlpha);
    return;
  }
  if (ABackground->Width() != AForeground->Width() || ABackground->Height() != AForeground->Height())
    throw EInvalidOperation(L"Cannot blend DIBs with different sizes");
  TVYRLockScope lock(FLock);
  FCurrentTable = AMode == bmGrayscale ? nullptr : Table(AMode);
  FCurrentAlpha = AAlpha;
  const int32_t count = ABackground->ColorCount();
  if (count == 0)
    return;
  // GDI queues drawing calls per thread: those still waiting must reach the DIBs before their
  // memory is read directly.
  GdiFlush();
  if (count < BlendFunctionsThreadingThreshold)
  {
    FSingleChunk->Count = count;
    FSingleChunk->Source = AForeground->Colors();
    FSingleChunk->Target = ABackground->Colors();
    FLastChunkCount = 1;
    ProcessChunk(*FSingleChunk);
    return;
  }
  if (!FChunks)
  {
    const int32_t chunkCount = ProcessorCount();
    FChunks = new TChunk*[chunkCount]();
    // The count grows with each chunk created, so the class destructor frees exactly those that
    // exist.
    for (; FChunkCount < chunkCount; ++FChunkCount)
      FChunks[FChunkCount] = New<TChunk>();
  }
  const int32_t size = count / FChunkCount;
  for (int32_t i = 0; i < FChunkCount; ++i)
  {
    // The last chunk also takes the remainder: 640001 pixels over 8 chunks give seven of 80000 and
    // one of 80001.
    FChunks[i]->Count = i + 1 < FChunkCount ? size : count - size * i;
    FChunks[i]->Source = AForeground->Colors() + size_t(size) * i;
    FChunks[i]->Target = ABackground->Colors() + size_t(size) * i;
  }
  FLastChunkCount = FChunkCount;
  TVYRMultithreadedOperation::Run(reinterpret_cast<void* const*>(FChunks), FChunkCount,
      [](void* AChunk) { ProcessChunk(*static_cast<TChunk*>(AChunk)); });
}

// ---------------------------------------------------------------------------------------------
// TVYRSoftwareImplStackBlur

VYR_IMPLEMENT_CLASS(TVYRSoftwareImplStackBlur, TInterfacedObject)

TVYRSoftwareImplStackBlur::TVYRSoftwareImplStackBlur(int32_t ARadius)
{
  // Raises instead of limiting the radius; TVYRBlurFilter clamps it beforehand.
  if (ARadius < 0 || ARadius > MaxRadius)
    throw EInvalidArgument(Format(L"Invalid blur radius %d", {ARadius}));
  FRadius = ARadius;
  FRadiusPlus1 = ARadius + 1;
  // The sum of the kernel's weights. Radius 2 has the weights 1 2 3 2 1, which add up to 9 = 3 *
  // 3.
  FDivisor = FRadiusPlus1 * FRadiusPlus1;
  FKernelSize = 2 * ARadius + 1;
  // Replaces a division per channel by a lookup. The largest sum is 255 times the divisor, so 256
  // times the divisor covers every index and the quotients stay within 0..255.
  FDivisionTable.resize(size_t(256) * FDivisor);
  for (size_t i = 0; i < FDivisionTable.size(); ++i)
    FDivisionTable[i] = static_cast<uint8_t>(i / FDivisor);
  for (int32_t offset = -ARadius; offset <= ARadius; ++offset)
    FWeights[offset + ARadius] = FRadiusPlus1 - std::abs(offset);
  // Twice the kernel size is enough, because BlurRows looks up a ring position plus at most one
  // kernel size.
  FModuloTable.resize(size_t(2) * FKernelSize);
  for (int32_t j = 0; j < 2 * FKernelSize; ++j)
    FModuloTable[j] = j % FKernelSize;
}

// Blurs in place with two one-dimensional passes. A radius of 0, null pixels or an empty size
// leave everything as it is.
void TVYRSoftwareImplStackBlur::Apply(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  if (FRadius <= 0 || !APixels || AWidth <= 0 || AHeight <= 0)
    return;
  // The first pass leaves its rows as columns, so the second runs along memory as well.
  std::vector<TVYRPixel32> columns(size_t(AWidth) * AHeight);
  BlurRows(APixels, AWidth, AHeight, columns.data());
  // The rows are now the old columns, so width and height change places. This pass transposes
  // again, which puts the pixels back in their original layout.
  BlurRows(columns.data(), AHeight, AWidth, APixels);
}

// Blurs ACount lines of ALength pixels and writes each line as a column of the target. Source and
// target must not overlap, and ALength must be at least 1; Apply sees to both.
void TVYRSoftwareImplStackBlur::BlurRows(const TVYRPixel32* ASource, int32_t ALength, int32_t ACount, TVYRPixel32* ATarget) const
{
  struct TSums
  {
    int32_t B = 0, G = 0, R = 0, A = 0;
    void Add(const TVYRPixel32& P, int32_t AWeight = 1)
    {
      B += P.B * AWeight;
      G += P.G * AWeight;
      R += P.R * AWeight;
      A += P.A * AWeight;
    }
    void Sub(const TVYRPixel32& P)
    {
      B -= P.B;
      G -= P.G;
      R -= P.R;
      A -= P.A;
    }
    void Add(const TSums& S)
    {
      B += S.B;
      G += S.G;
      R += S.R;
      A += S.A;
    }
    void Sub(const TSums& S)
    {
      B -= S.B;
      G -= S.G;
      R -= S.R;
      A -= S.A;
    }
  };
  const int32_t r = FRadius;
  const int32_t last = ALength - 1;
  const uint8_t* divide = FDivisionTable.data();
  const int32_t* modulo = FModuloTable.data();
  // The index of the pixel that enters the kernel after each output: the end pixel repeats.
  std::vector<int32_t> entering(ALength);
  for (int32_t x = 0; x < ALength; ++x)
    entering[x] = std::min(x + r + 1, last);
  // A ring of the pixels now under the kernel, refilled at the start of each line.
  std::vector<TVYRPixel32> stack(FKernelSize);
  for (int32_t row = 0; row < ACount; ++row)
  {
    const TVYRPixel32* line = ASource + size_t(row) * ALength;
    TVYRPixel32* out = ATarget + row;
    // sum: the weighted kernel; incoming: the pixels right of the centre; outgoing: the centre
    // and the pixels left of it. Each step moves the weights by one pixel.
    TSums sum, incoming, outgoing;
    // Sets the kernel around pixel 0. Positions left of the line take its first pixel, and those
    // beyond a short line its last.
    for (int32_t offset = -r; offset <= r; ++offset)
    {
      const TVYRPixel32& p = line[std::clamp(offset, 0, last)];
      stack[offset + r] = p;
      sum.Add(p, FWeights[offset + r]);
      if (offset > 0)
        incoming.Add(p);
      else
        outgoing.Add(p);
    }
    // The ring slot of the centre pixel.
    int32_t pointer = r;
    for (int32_t x = 0; x < ALength; ++x)
    {
      TVYRPixel32& o = out[size_t(x) * ACount];
      o.B = divide[sum.B];
      o.G = divide[sum.G];
      o.R = divide[sum.R];
      o.A = divide[sum.A];
      sum.Sub(outgoing);
      // The leftmost pixel of the kernel, r slots behind the centre; adding the kernel size keeps
      // the index from going negative.
      TVYRPixel32& oldest = stack[modulo[pointer + FKernelSize - r]];
      outgoing.Sub(oldest);
      // Writes into the ring through the reference, so the old pixel had to be subtracted from
      // outgoing first.
      oldest = line[entering[x]];
      incoming.Add(oldest);
      sum.Add(incoming);
      pointer = modulo[pointer + 1];
      const TVYRPixel32& centre = stack[pointer];
      // The new centre changes sides: its weight has reached the peak and falls from the next step
      // on.
      outgoing.Add(centre);
      incoming.Sub(centre);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRBlurFilter

VYR_IMPLEMENT_CLASS(TVYRBlurFilter, TObject)

TVYRValueCacheManager<int32_t, TComPtr<IVYRBlurFilterCore>>* TVYRBlurFilter::FShare = nullptr;
// Makes the core for a radius; null while the class is not started.
TVYRBlurFilter::TCreateCoreProc TVYRBlurFilter::FCreateCoreProc = nullptr;

namespace
{
// Filters may be set up on any thread; the shared cache is not thread-safe on its own.
SRWLOCK BlurShareLock = SRWLOCK_INIT;

TComPtr<IVYRBlurFilterCore> CreateStackBlur(int32_t ARadius)
{
  return TComPtr<IVYRBlurFilterCore>(New<TVYRSoftwareImplStackBlur>(ARadius));
}
} // namespace

void VYR_Graphics_Ex_TVYRBlurFilter_ClassConstructor()
{
  TVYRBlurFilter::FShare = New<TVYRValueCacheManager<int32_t, TComPtr<IVYRBlurFilterCore>>>(8);
  TVYRBlurFilter::FCreateCoreProc = &CreateStackBlur;
}

// Takes the lock against filters being set up at the same time. Filters that already have a core
// keep their own reference to it; a later change of radius raises.
void VYR_Graphics_Ex_TVYRBlurFilter_ClassDestructor()
{
  AcquireSRWLockExclusive(&BlurShareLock);
  TLeaveGuard unlock([] { ReleaseSRWLockExclusive(&BlurShareLock); });
  FreeAndNil(TVYRBlurFilter::FShare);
  TVYRBlurFilter::FCreateCoreProc = nullptr;
}

TVYRBlurFilter::TVYRBlurFilter()
{
  SetRadius(20);
}

// Limits the radius to what the stack blur accepts and fetches the core for it, shared with other
// filters of the same radius. Sharing works because a stack blur core only reads its tables while
// it blurs and keeps its working data local.
void TVYRBlurFilter::SetRadius(int32_t AValue)
{
  AValue = std::clamp(AValue, 0, TVYRSoftwareImplStackBlur::MaxRadius);
  if (AValue == FRadius)
    return;
  FRadius = AValue;
  // Dropped before the search: if that raises, the core radius of 0 makes Apply do nothing instead
  // of using the old core or a null one.
  FCore = nullptr;
  FCoreRadius = 0;
  {
    AcquireSRWLockExclusive(&BlurShareLock);
    TLeaveGuard unlock([] { ReleaseSRWLockExclusive(&BlurShareLock); });
    if (!FShare || !FCreateCoreProc)
      throw EInvalidOperation(L"TVYRBlurFilter is not started");
    if (!FShare->Get(AValue, FCore))
    {
      FCore = FCreateCoreProc(AValue);
      FShare->Add(AValue, FCore);
    }
  }
  FCoreRadius = FCore->GetRadius();
}

// Unlike the overload for raw pixels, flushes GDI first, so that drawing still queued is blurred
// too.
void TVYRBlurFilter::Apply(TVYRDib* ASurface)
{
  if (FCoreRadius > 0 && ASurface && !ASurface->Empty())
  {
    GdiFlush();
    FCore->Apply(ASurface->Colors(), ASurface->Width(), ASurface->Height());
  }
}

void TVYRBlurFilter::Apply(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  if (FCoreRadius > 0)
    FCore->Apply(APixels, AWidth, AHeight);
}

// ---------------------------------------------------------------------------------------------
// TVYRDibEx

VYR_IMPLEMENT_CLASS(TVYRDibEx, TVYRDib)

void TVYRDibEx::CreateHandles(int32_t AWidth, int32_t AHeight)
{
  // A mask taken for the old size no longer matches the frame's pixels: load it again.
  FNeedRefresh = true;
  FFrameIndex = -1;
  TVYRDib::CreateHandles(AWidth, AHeight);
}

// Fits the DIB to the rectangle's size and tells whether its content must be made again.
// FNeedRefresh is not cleared here, so the answer stays true until the flag is reset elsewhere.
bool TVYRDibEx::CheckNeedRefresh(const TRect& ARect)
{
  if (Width() == ARect.Width() && Height() == ARect.Height())
  {
    if (FNeedRefresh)
      Reset();
    return FNeedRefresh;
  }
  Resize(ARect);
  FNeedRefresh = true;
  return true;
}

// Takes the alpha of the current pixels as the mask and notes the longest run of opaque pixels,
// which ApplyMask can then skip.
void TVYRDibEx::LoadMask()
{
  const int32_t count = ColorCount();
  // The mask only grows here: after a change to a smaller size the entries past the pixel count
  // are left over and unused.
  if (FMaskCapacity < count)
  {
    FMask.assign(size_t(count), 0);
    FMaskCapacity = count;
  }
  FUniformFrame = false;
  FOpaqueRunStart = 0;
  FOpaqueRunFinish = 0;
  GdiFlush();
  const TVYRPixel32* pixels = Colors();
  int32_t longest = 0;
  int32_t before = -1; // the pixel before the current opaque run
  bool inRun = false;
  for (int32_t i = 0; i < count; ++i)
  {
    const uint8_t alpha = pixels[i].A;
    FMask[i] = alpha;
    if (alpha == 255)
    {
      if (!inRun)
      {
        inRun = true;
        before = i - 1;
      }
    }
    else if (inRun)
    {
      inRun = false;
      // The start is kept as the pixel before the run and the finish as its last pixel. With
      // pixels 2 to 7 of 10 opaque, before is 1 and the run ends at i = 8: length 6, start 1,
      // finish 7.
      if (i - 1 - before > longest)
      {
        longest = i - 1 - before;
        FOpaqueRunStart = before;
        FOpaqueRunFinish = i - 1;
      }
    }
  }
  // A run shorter than a third of the DIB is not worth splitting the work for. Equal start and
  // finish tell ApplyMask there is none.
  if (longest < count / 3)
  {
    FOpaqueRunStart = 0;
    FOpaqueRunFinish = 0;
  }
}

// Cuts what was drawn since by the loaded mask, over the whole DIB or the part given by ARect.
void TVYRDibEx::ApplyMask(const TRect* ARect)
{
  // A uniform frame has no mask loaded: state 0 calls Reset, any other state leaves the pixels
  // alone.
  if (FUniformFrame)
  {
    if (FFrameState == 0)
      Reset();
    return;
  }
  int32_t from = 0, to = ColorCount();
  if (ARect)
  {
    // The part is one flat run from the top left corner to the bottom right one, so pixels beside
    // the rectangle in the rows between are masked too. A corner index of 0 or less extends it to
    // the end.
    from = std::max(CoordToFlatIndex(ARect->Left, ARect->Top), 0);
    const int32_t corner = CoordToFlatIndex(ARect->Right, ARect->Bottom);
    if (corner > 0)
      to = corner;
  }
  // Keeps the loop inside the mask; with a capacity of 0 nothing is done.
  to = std::min(to, FMaskCapacity);
  if (from >= to)
    return;
  GdiFlush();
  const uint8_t* mask = FMask.data();
  TVYRPixel32* pixels = Colors();
  // The opaque run keeps its pixels anyway: only the parts around it need the mask.
  const int32_t runFirst = FOpaqueRunStart + 1, runEnd = FOpaqueRunFinish + 1;
  // With an opaque run of pixels 2 to 7 in 0..10, the head covers 0 and 1 and the tail 8 and 9.
  // Without a run the head is the whole range and the tail is empty.
  const int32_t head = runEnd > runFirst ? std::min(to, runFirst) : to;
  if (head > from)
    ApplyMask(mask + from, pixels + from, head - from);
  const int32_t tail = runEnd > runFirst ? std::max(from, runEnd) : to;
  if (to > tail)
    ApplyMask(mask + tail, pixels + tail, to - tail);
}

// Scales the pixels by the mask. The effect adds up: a mask of 128 applied twice leaves about a
// quarter, so it belongs once after each drawing.
void TVYRDibEx::ApplyMask(const uint8_t* AMask, TVYRPixel32* APixels, int32_t ACount)
{
  const auto& mul = TVYRColors::PremultiplyTable;
  for (int32_t i = 0; i < ACount; ++i)
  {
    const uint8_t m = AMask[i];
    if (m == 255)
      continue;
    TVYRPixel32& p = APixels[i];
    if (m == 0)
      p = TVYRColors::NullPixel;
    else
    {
      // The colours are premultiplied, so they must shrink together with the alpha.
      p.B = mul[p.B][m];
      p.G = mul[p.G][m];
      p.R = mul[p.R][m];
      p.A = mul[p.A][m];
    }
  }
}
