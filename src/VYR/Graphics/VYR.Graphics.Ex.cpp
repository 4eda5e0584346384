#include "VYR.Graphics.Ex.h"
#include "System.Math.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.Images.h"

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

void TVYR2DRenderResource::Release()
{
  FOwner = nullptr;
  FOwnerID = 0;
}

TVYR2DRenderImage::TVYR2DRenderImage(TVYR2DRender* AOwner, int32_t AWidth, int32_t AHeight)
    : TVYR2DRenderResource(AOwner), FHeight(AHeight), FWidth(AWidth)
{
}

TVYR2DRenderImage::~TVYR2DRenderImage()
{
  FreeMem(FData);
  FData = nullptr;
  FreeAndNil(FSourceObject);
}

void TVYR2DRenderImage::SetSourceObject(TObject* AValue)
{
  if (AValue == FSourceObject)
    return;
  TObject* old = FSourceObject;
  FSourceObject = AValue;
  FreeAndNil(old);
}

void TVYR2DRenderImage::SetData(void* AValue)
{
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

void TVYR2DRenderPath::AddRoundRect(const TRectF& ARect, float ARadiusX, float ARadiusY)
{
  float rx = static_cast<float>(std::min<double>(ARadiusX, (double(ARect.Right) - ARect.Left) / 3));
  float ry = static_cast<float>(std::min<double>(ARadiusY, (double(ARect.Bottom) - ARect.Top) / 3));
  auto isZero = [](float AValue) { return std::fabs(AValue) <= std::numeric_limits<float>::epsilon(); };
  if (!(rx > 0 && ry > 0) || isZero(rx) || isZero(ry))
  {
    AddRect(ARect);
    return;
  }
  FigureStart();
  TLeaveGuard close([this] { FigureClose(); });
  AddLine(ARect.Left + rx, ARect.Top, ARect.Right - rx, ARect.Top);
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

void TVYR2DRender::DrawCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float, float AWidth)
{
  Line(std::span<const TPoint>(APoints, static_cast<size_t>(std::max(ALastIndex + 1, 0))), AColor, AWidth, ssSolid);
}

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

TVYR2DRenderImage* TVYR2DRender::CreateImage(TVYRDib* ADib, TVYR2DRenderSourceUsage AUsage)
{
  if (!ADib || ADib->Empty())
    return nullptr;
  if (AUsage != suOwned)
    return CreateImage(ADib->Colors(), ADib->Width(), ADib->Height(), afPremultiplied, AUsage);
  TVYR2DRenderImage* result = CreateImage(ADib->Colors(), ADib->Width(), ADib->Height(), afPremultiplied, suReference);
  if (result)
    result->SetSourceObject(ADib);
  return result;
}

TVYR2DRenderImage* TVYR2DRender::CreateImage(TVYRImage* AImage, TVYR2DRenderSourceUsage AUsage)
{
  if (!AImage || AImage->IsEmpty())
    return nullptr;
  GpPixelFormat format = AImage->GetPixelFormat();
  if (((format >> 8) & 0xFF) != 32)
    format = PixelFormat32bppARGB;
  Gdiplus::BitmapData data{};
  if (!AImage->BeginLock(data, format, Gdiplus::ImageLockModeRead))
    return nullptr;
  TLeaveGuard unlock([&] { AImage->EndLock(data); });
  TAlphaFormat alphaFormat;
  switch (data.PixelFormat)
  {
  case PixelFormat32bppRGB:
    alphaFormat = afIgnored;
    break;
  case PixelFormat32bppPARGB:
    alphaFormat = afPremultiplied;
    break;
  case PixelFormat32bppARGB:
    alphaFormat = afDefined;
    break;
  default:
    throw EInvalidArgument(L"Unexpected pixel format");
  }
  // The lock ends when this call returns, so the image cannot refer to the locked pixels: it
  // gets a copy of its own, whatever the usage.
  int32_t width = static_cast<int32_t>(data.Width), height = static_cast<int32_t>(data.Height);
  size_t rowSize = static_cast<size_t>(width) * 4;
  auto pixels = static_cast<TVYRPixel32*>(GetMem(rowSize * height));
  TLeaveGuard freePixels([&] { FreeMem(pixels); });
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(pixels) + rowSize * y,
        static_cast<const uint8_t*>(data.Scan0) + static_cast<intptr_t>(data.Stride) * y, rowSize);
  TVYR2DRenderImage* result = CreateImage(pixels, width, height, alphaFormat, suOwned);
  if (result)
    pixels = nullptr; // the image has it
  if (result && AUsage == suOwned)
    result->SetSourceObject(AImage);
  return result;
}

TVYR2DRenderImageAttributes* TVYR2DRender::CreateImageAttributes()
{
  return New<TVYR2DRenderImageAttributes>(this);
}

void TVYR2DRender::DrawImage(TVYRDib* ADib, const TRect& ATarget, TVYR2DRenderImage** ACache)
{
  if (!ACache)
  {
    TFreeGuard<TVYR2DRenderImage> image(CreateImage(ADib, suReference));
    if (image.Get())
      DrawImage(image.Get(), ATarget, 255);
    return;
  }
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

void TVYR2DRender::TileImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
    TVYR2DRenderImageAttributes* AAttributes)
{
  int32_t w = ASource.Width(), h = ASource.Height();
  int32_t columns = vyCalcPatternCount(ATarget.Width(), w);
  int32_t rows = vyCalcPatternCount(ATarget.Height(), h);
  TVYR2DRenderRawData clip = nullptr;
  if (!Clip(ATarget, clip))
    return;
  TLeaveGuard restore([&] { ClipRestore(clip); });
  TRect tile(ATarget.Left, ATarget.Top, ATarget.Left + w, ATarget.Top + h);
  for (int32_t row = 0; row < rows; ++row)
  {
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

TSize TVYR2DRender::MeasureText(const String& AText, TFont* AFont, int32_t AMaxWidth, bool AWordWrap)
{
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

void TVYR2DRender::SetGeometrySmoothing(TVYRBoolean)
{
}

void TVYR2DRender::SetImageSmoothing(TVYRBoolean)
{
}

void TVYR2DRender::SetPixelOffsetMode(TVYRImagePixelOffsetMode)
{
}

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

