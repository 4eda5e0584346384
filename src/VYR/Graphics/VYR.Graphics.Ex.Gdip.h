// GDI+ start-up and the GDI+ render: the 2D render on GDI+, the shared painter's canvas, images,
// attributes, paths and the cache of brushes, fonts and pens. The routines the bitmap and image
// modules share are in VYR.Graphics.Ex.Gdip.Routines.h, which this header includes.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Graphics.Ex.Gdip.Routines.h"

// ---------------------------------------------------------------------------------------------
// GDI+ start-up

// Starts GDI+ (version 1) unless a start-up token exists already; a failure leaves it stopped,
// silently. Nothing inside the library calls it: the host does, before its first paint.
VYR_API void GdipInit();
// Frees ExPainter, disposes the constant-alpha attributes, deletes every cached brush, font and
// pen, and shuts GDI+ down when GdipInit started it.
VYR_API void GdipFree();

// ---------------------------------------------------------------------------------------------
// The GDI+ render

// The abstract render on GDI+. Used from the main thread; the caches it draws with are shared by
// every render (and guarded, as ExPainter may paint from any thread).
class VYR_API TVYRGdiplusRender : public TVYR2DRender, public IVYR2DRenderGdiCompatible
{
  VYR_CLASS(TVYRGdiplusRender, TVYR2DRender)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYR2DRenderGdiCompatible)
  VYR_INTERFACES_END
public:
  // No graphics: paint with BeginPaint.
  TVYRGdiplusRender() = default;
  // Takes the graphics over: deleted by EndPaint or with the render.
  explicit TVYRGdiplusRender(GpGraphics* AGraphics);
  // A graphics of the device context; raises EGdipException when GDI+ refuses.
  explicit TVYRGdiplusRender(HDC DC);
  ~TVYRGdiplusRender() override;

  using TVYR2DRender::BeginPaint;
  using TVYR2DRender::CreateImage;
  using TVYR2DRender::DrawEllipse;
  using TVYR2DRender::DrawImage;
  using TVYR2DRender::DrawRectangle;
  using TVYR2DRender::FillEllipse;
  using TVYR2DRender::FillRectangle;
  using TVYR2DRender::Line;
  using TVYR2DRender::MeasureText;
  using TVYR2DRender::ScaleWorldTransform;

  // Raises EInvalidGraphicOperation "Render is already in paint stage" while painting; the
  // rectangles are not used.
  void BeginPaint(HDC DC, const TRect& ARect1, const TRect& ARect2) override;
  void EndPaint() override;
  String FriendlyName() override;
  String Name() override;

  bool Clip(const TRect& ARect, TVYR2DRenderRawData& AData) override;
  void ClipRestore(TVYR2DRenderRawData AData) override;
  bool IsVisible(const TRect& ARect) override;

  void DrawCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension, float AWidth) override;
  void FillCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension) override;
  void DrawEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid) override;
  void FillEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor) override;
  void Line(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid) override;
  void Line(const TPoint* APoints, int32_t ACount, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid) override;

  // A GDI+ bitmap over the pixels (suCopy: over a copy the image owns; suOwned: the image frees
  // the caller's buffer with FreeMem; suReference: the caller keeps the buffer alive).
  TVYR2DRenderImage* CreateImage(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TAlphaFormat AAlphaFormat,
      TVYR2DRenderSourceUsage AUsage) override;
  // Draws the picture's own GDI+ image (suCopy: of a clone). With suCopy and suOwned the image
  // frees the picture; it never disposes the handle itself.
  TVYR2DRenderImage* CreateImage(TVYRImage* AImage, TVYR2DRenderSourceUsage AUsage) override;
  TVYR2DRenderImageAttributes* CreateImageAttributes() override;
  void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha) override;
  void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
      TVYR2DRenderImageAttributes* AAttributes) override;

  // The right and bottom edges are drawn inside the rectangle, as GDI draws them.
  void DrawRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid) override;
  // A checkerboard of ASize squares anchored at the graphics' (0, 0).
  void FillHatchRectangle(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2, int32_t ASize) override;
  void FillRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor) override;
  void FillRectangleByGradient(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2, bool AVertical) override;

  // The origin does not apply.
  void MeasureText(const String& AText, TFont* AFont, TRect& ARect, bool AWordWrap) override;
  void DrawText(const String& AText, const TRect& ARect, TAlphaColor AColor, TFont* AFont, TAlignment AHorzAlign,
      TVerticalAlignment AVertAlign, bool AWordWrap) override;

  TVYR2DRenderPath* CreatePath() override;
  void DrawPath(TVYR2DRenderPath* APath, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle = ssSolid) override;
  void FillPath(TVYR2DRenderPath* APath, TAlphaColor AColor) override;
  void DrawPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid) override;
  void FillPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor) override;

  void SaveWorldTransform(TVYR2DRenderRawData& AState) override;
  void RestoreWorldTransform(TVYR2DRenderRawData AState) override;
  void ModifyWorldTransform(const XFORM& AForm) override;
  void ScaleWorldTransform(float AScaleX, float AScaleY) override;
  void SetWorldTransform(const XFORM& AForm) override;
  void TransformPoints(TPointF* APoints, int32_t ACount) override;
  void TranslateWorldTransform(float AOffsetX, float AOffsetY) override;

  void SetGeometrySmoothing(TVYRBoolean AValue) override;
  void SetImageSmoothing(TVYRBoolean AValue) override;
  void SetPixelOffsetMode(TVYRImagePixelOffsetMode AValue) override;

  // Runs the procedure on the graphics' device context.
  void GdiDraw(const TVYR2DRenderGdiDrawProc& AProc) override;

  // Both lose the pixel thickness.
  void AdjustRectToGdiLikeAppearance(float& X2, float& Y2);
  // The length in world units of one device pixel, from the world transform.
  void UpdatePixelThickness();
  // Translates the world transform by minus the origin (ASet) or back.
  void GdipSetOrigin(bool ASet);

  GpGraphics* Graphics() const { return FGraphics; }
  float PixelThickness() const { return FPixelThickness; }

protected:
  // Runs AProc under the origin translation; the translation is undone also when it raises.
  template <class F>
  void WithOrigin(F&& AProc);

  GpGraphics* FGraphics = nullptr;
  float FPixelThickness = 1;
};

// The nesting painter (ExPainter): paints nest to any depth on one thread, each on its own
// graphics; another thread waits in BeginPaint until the outermost EndPaint. The graphics of a
// device context is made before the lock is taken.
class VYR_API TVYRGdiplusPaintCanvas : public TVYRGdiplusRender
{
  VYR_CLASS(TVYRGdiplusPaintCanvas, TVYRGdiplusRender)
public:
  TVYRGdiplusPaintCanvas() = default;
  ~TVYRGdiplusPaintCanvas() override;

  using TVYRGdiplusRender::BeginPaint;
  // Raises EInvalidArgument "TVYRGdiplusPaintCanvas.BeginPaint(0)" for a DC of 0.
  void BeginPaint(HDC DC) override;
  void BeginPaint(HDC DC, const TRect& ARect1, const TRect& ARect2) override;
  // Raises EInvalidOperation "Section is not owned (%d)" on a thread that does not paint.
  void EndPaint() override;

private:
  std::vector<GpGraphics*> FStack;
  std::atomic<DWORD> FPaintThread{0};
};

// An image of the GDI+ render.
class VYR_API TVYRGdiplusRenderImage : public TVYR2DRenderImage
{
  VYR_CLASS(TVYRGdiplusRenderImage, TVYR2DRenderImage)
public:
  // The size is read from the handle (0 when GDI+ cannot tell).
  TVYRGdiplusRenderImage(TVYR2DRender* AOwner, GpImage* AHandle, bool AOwnsHandle);
  ~TVYRGdiplusRenderImage() override;
  GpImage* Handle() const { return FHandle; }

private:
  GpImage* FHandle;
  bool FOwnsHandle;
};

// Image attributes with their GDI+ handle kept in step with the alpha and the tint.
class VYR_API TVYRGdiplusRenderImageAttributes : public TVYR2DRenderImageAttributes
{
  VYR_CLASS(TVYRGdiplusRenderImageAttributes, TVYR2DRenderImageAttributes)
public:
  explicit TVYRGdiplusRenderImageAttributes(TVYR2DRender* AOwner);
  ~TVYRGdiplusRenderImageAttributes() override;

  void SetAlpha(uint8_t AValue) override;
  void SetTintColor(TAlphaColor AValue) override;
  GpImageAttributes* Handle() const { return FHandle; }
  const GpColorMatrix& ColorMatrix() const { return FColorMatrix; }

private:
  void UpdateMatrix();
  GpImageAttributes* FHandle = nullptr;
  GpColorMatrix FColorMatrix{};
};

// A GDI+ path (alternate fill mode). Paths belong to no render: every render draws them.
class VYR_API TVYRGdiplusRenderPath : public TVYR2DRenderPath
{
  VYR_CLASS(TVYRGdiplusRenderPath, TVYR2DRenderPath)
public:
  TVYRGdiplusRenderPath();
  ~TVYRGdiplusRenderPath() override;

  void AddArc(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AStartAngle,
      float ASweepAngle) override;
  void AddLine(float X1, float Y1, float X2, float Y2) override;
  void FigureClose() override;
  void FigureStart() override;
  GpPath* Handle() const { return FHandle; }

private:
  GpPath* FHandle = nullptr;
};

// The brushes, fonts and pens of every render, created on first request and kept in rings of 256,
// 16 and 64: a new entry evicts the one added longest ago, used or not, and deletes its GDI+
// object. One lock guards the three rings, so any thread may ask. Callers never delete what they
// get.
class VYR_API TVYRGdiplusResourcesCache
{
public:
  TVYRGdiplusResourcesCache() = delete;

  struct TPenKey
  {
    TAlphaColor Color = 0;
    TVYR2DRenderStrokeStyle StrokeStyle = ssSolid;
    uint8_t Reserved[3] = {}; // no padding: keys compare and hash as bytes
    float Width = 0;
  };

  static GpBrush* BrushGet(TAlphaColor AColor);
  static GpFont* FontGet(TFont* AFont);
  // Raster faces GDI+ cannot use are made as Tahoma.
  static GpFont* FontGet(const TVYRFontData& AFontData);
  static GpPen* PenGet(TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStrokeStyle);
  // Frees the rings, deleting every cached object.
  static void Flush();

private:
  static void HandlerOnRemoveBrush(TObject* Sender, GpBrush* const& AValue);
  static void HandlerOnRemoveFont(TObject* Sender, GpFont* const& AValue);
  static void HandlerOnRemovePen(TObject* Sender, GpPen* const& AValue);

  static TVYRValueCacheManager<TAlphaColor, GpBrush*>* FBrushes;
  static TVYRValueCacheManager<TVYRFontData, GpFont*>* FFonts;
  static TVYRValueCacheManager<TPenKey, GpPen*>* FPens;
};

void VYR_Graphics_Ex_Gdip_Finalization();
