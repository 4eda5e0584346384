// GDI+ start-up and the routines the bitmap, image and drawing modules share: the status check,
// bitmaps over pixel buffers, stretched, tiled and constant-alpha image drawing, encoder lookup
// by MIME type, saving to a stream and the COM stream over the library's streams.
// gdiplus.dll is loaded and its flat API resolved on first use, so loading the library costs
// nothing for a host that never draws.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.FontCache.h"

#include <vector>

#include <objidl.h>
#include <gdiplus.h>

using Gdiplus::GpBitmap;
using Gdiplus::GpBrush;
using Gdiplus::GpFont;
using Gdiplus::GpGraphics;
using Gdiplus::GpImage;
using Gdiplus::GpImageAttributes;
using Gdiplus::GpPath;
using Gdiplus::GpPen;
using Gdiplus::GpStatus;
using GpColorMatrix = Gdiplus::ColorMatrix;
using GpEncoderParameters = Gdiplus::EncoderParameters;
using GpInterpolationMode = Gdiplus::InterpolationMode;
using GpPixelFormat = Gdiplus::PixelFormat;
using GpPixelOffsetMode = Gdiplus::PixelOffsetMode;

// How an image places its pixels: GDI+'s default, shifted by half a pixel, or not shifted.
enum TVYRImagePixelOffsetMode : uint8_t { ipomDefault, ipomHalf, ipomNone };

// A GDI+ call that failed, with its status.
class VYR_API EGdipException : public Exception
{
  VYR_CLASS(EGdipException, Exception)
public:
  // "Invalid operation in GDI+ (Code: %d)"
  explicit EGdipException(GpStatus AStatus);
  GpStatus Status() const { return FStatus; }

private:
  GpStatus FStatus;
};

// A picture that cannot be read or written in its format.
VYR_EXCEPTION(EVYRImageFormatError, Exception)

// Image smoothing (indexed by TVYRBoolean) to interpolation mode, pixel offset mode to GDI+'s,
// and the identity colour matrix.
extern VYR_API const GpInterpolationMode InterpolationModeMap[3];
extern VYR_API const GpPixelOffsetMode PixelOffsetModeMap[3];
extern VYR_API const GpColorMatrix GpDefaultColorMatrix;

// Starts GDI+ (version 1) unless a start-up token exists already; a failure leaves it stopped,
// silently. Nothing inside the library calls it: the host does, before its first paint.
VYR_API void GdipInit();
// Frees ExPainter, disposes the constant-alpha attributes, deletes every cached brush, font and
// pen, and shuts GDI+ down when GdipInit started it.
VYR_API void GdipFree();
// Raises EGdipException for every status other than Ok.
VYR_API void GdipCheck(GpStatus AStatus);

// A bitmap over AScan0 with a stride of AWidth * 4 (GDI+ allocates the pixels for a nil AScan0);
// nil when GDI+ fails. The caller keeps AScan0 alive as long as the bitmap.
VYR_API GpBitmap* GpCreateBitmap(int32_t AWidth, int32_t AHeight, void* AScan0, GpPixelFormat AFormat);

// Draws ASource of the image into ATarget: stretched, or with ATile repeated at its own size
// (without attributes as one texture fill). Unless the graphics offsets pixels by half, an
// enlarged source loses its last row and column, so the edges do not blend with what lies
// beyond them. Nothing is drawn for an empty rectangle or a target outside the visible area.
VYR_API void GpDrawImage(GpGraphics* AGraphics, GpImage* AImage, GpImageAttributes* AAttributes,
    const TRect& ATarget, const TRect& ASource, bool ATile);
// As above with a constant alpha (255 draws without attributes).
VYR_API void GpDrawImage(GpGraphics* AGraphics, GpImage* AImage, const TRect& ATarget, const TRect& ASource,
    bool ATile, uint8_t AAlpha);

// The class identifier of the encoder for the MIME type (case ignored; "image/jpg" finds the
// JPEG encoder); false when GDI+ has none.
VYR_API bool GpGetCodecByMimeType(const String& AMimeType, CLSID& AClassID);
// Encodes the image into the stream at its position; raises EVYRImageFormatError
// "GDI+ has no codec for the "%s" mime-type" without an encoder and EGdipException when GDI+
// fails. AParameters may be nil.
VYR_API void GpSaveToStream(GpImage* AImage, TStream* AStream, const String& AMimeType,
    const GpEncoderParameters* AParameters);

// One process-wide image-attributes object that draws with a constant alpha, rebuilt only when
// the alpha changes. Used by the painting code (main thread, or under the shared painter's lock).
class VYR_API TVYRGdiplusAlphaBlendAttributes
{
public:
  TVYRGdiplusAlphaBlendAttributes() = delete;
  // nil for 255 (draw without attributes); the handle stays owned here.
  static GpImageAttributes* Get(uint8_t AAlpha);
  // Disposes the handle; the next Get builds it again.
  static void Finalize();
};

// A COM stream over a library stream, through which GDI+ reads and writes it: the class
// library's adapter (which does not own the stream here) with the storage error codes GDI+
// expects. No exception of the stream leaves a COM method.
class VYR_API TVYRGdiplusStream : public TStreamAdapter
{
  VYR_CLASS(TVYRGdiplusStream, TStreamAdapter)
public:
  explicit TVYRGdiplusStream(TStream* AStream) : TStreamAdapter(AStream, soReference) {}

  // S_FALSE when fewer bytes than asked for were left.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // STG_E_INVALIDFUNCTION for an unknown origin or a position before the start.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  // A direct stream: nothing to revert.
  HRESULT STDMETHODCALLTYPE Revert() override;
  // The whole record is zeroed first; then type stream and the stream's size.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
};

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
