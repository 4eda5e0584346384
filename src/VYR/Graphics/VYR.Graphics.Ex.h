// Device-independent drawing: the abstract 2D render with its resources, images, image
// attributes and paths, and the blend modes, blur and masked surfaces that work on premultiplied
// 32-bit pixels in software.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.h"
#include "VYR.Graphics.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Common.h"

#include <functional>
#include <span>

// =============================================================================================
// Render

class TVYRImage;
class TVYR2DRender;
// Declared with the GDI+ routines (VYR.Graphics.Ex.Gdip.h), which include this header.
enum TVYRImagePixelOffsetMode : uint8_t;

enum TVYR2DRenderStrokeStyle : uint8_t { ssSolid, ssDash, ssDot, ssDashDot, ssDashDotDot };
// How an image relates to the pixels it is made from: a private copy, a reference to the
// caller's pixels (which must outlive the image), or the source handed over to the image.
enum TVYR2DRenderSourceUsage : uint8_t { suCopy, suReference, suOwned };

using TVYR2DRenderRawData = void*;
// A render class: a factory of a new render.
using TVYR2DRenderClass = TVYR2DRender* (*)();

// Anything a render creates for itself. It belongs to that render only, recognised by the
// render's address and its random identity together, so a new render that happens to sit at a
// freed render's address still refuses the old one's resources.
class VYR_API TVYR2DRenderResource : public TObject
{
  VYR_CLASS(TVYR2DRenderResource, TObject)
public:
  explicit TVYR2DRenderResource(TVYR2DRender* AOwner);
  // Detaches the resource from its render for good: no render draws it afterwards.
  virtual void Release();

  TVYR2DRender* Owner() const { return FOwner; }
  int32_t OwnerID() const { return FOwnerID; }

private:
  TVYR2DRender* FOwner = nullptr;
  int32_t FOwnerID = 0;
};

// An image that one render can draw. It frees what was handed over to it: the source object
// (a TVYRDib or TVYRImage given with suOwned) and the raw pixel buffer (FreeMem).
class VYR_API TVYR2DRenderImage : public TVYR2DRenderResource
{
  VYR_CLASS(TVYR2DRenderImage, TVYR2DRenderResource)
public:
  TVYR2DRenderImage(TVYR2DRender* AOwner, int32_t AWidth, int32_t AHeight);
  ~TVYR2DRenderImage() override;

  TRect ClientRect() const { return TRect(0, 0, FWidth, FHeight); }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  // The image takes over the object (freed with the image); a previous one is freed.
  void SetSourceObject(TObject* AValue);
  // The image takes over the buffer (FreeMem with the image); a previous one is freed.
  void SetData(void* AValue);

protected:
  TObject* FSourceObject = nullptr;
  void* FData = nullptr;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
};

// Per-draw colour adjustment: a constant alpha and a tint. A valid tint colour paints every
// pixel in the tint while the pixel's alpha shape stays.
class VYR_API TVYR2DRenderImageAttributes : public TVYR2DRenderResource
{
  VYR_CLASS(TVYR2DRenderImageAttributes, TVYR2DRenderResource)
public:
  using TVYR2DRenderResource::TVYR2DRenderResource;

  uint8_t Alpha() const { return FAlpha; }
  virtual void SetAlpha(uint8_t AValue);
  TAlphaColor TintColor() const { return FTintColor; }
  virtual void SetTintColor(TAlphaColor AValue);

protected:
  uint8_t FAlpha = 255;
  TAlphaColor FTintColor = TAlphaColorConstants::None;
};

// A figure builder. Angles are in degrees, clockwise from the positive x axis.
class VYR_API TVYR2DRenderPath : public TVYR2DRenderResource
{
  VYR_CLASS(TVYR2DRenderPath, TVYR2DRenderResource)
public:
  using TVYR2DRenderResource::TVYR2DRenderResource;

  // An elliptic arc given by its centre and radii.
  virtual void AddArc(float ACenterX, float ACenterY, float ARadiusX, float ARadiusY, float AStartAngle,
      float ASweepAngle);
  virtual void AddLine(float X1, float Y1, float X2, float Y2);
  // A closed figure of four lines.
  virtual void AddRect(const TRectF& ARect);
  virtual void FigureClose();
  virtual void FigureStart();
  // Corners of at most a third of the rectangle's width and height; without corners a plain
  // rectangle.
  void AddRoundRect(const TRectF& ARect, float ARadiusX, float ARadiusY);
};

// Classic GDI drawing on a render's surface: the procedure draws on the device context and may
// report the area it drew.
using TVYR2DRenderGdiDrawProc = std::function<void(HDC DC, TRect& ADrawnRect)>;

// Renders that let GDI code draw on their surface; callers that find it missing draw through the
// render's own operations.
struct IVYR2DRenderGdiCompatible : IUnknown
{
  virtual void GdiDraw(const TVYR2DRenderGdiDrawProc& AProc) = 0;
};
VYR_DECLARE_IID(IVYR2DRenderGdiCompatible, 0x6C0B1F52, 0x3D7A, 0x4E91, 0x8A, 0x24, 0x5B, 0x0E, 0x9C, 0x31, 0x77, 0xD4)

// Renders bound to a window.
struct IVYR2DRenderWndBased : IUnknown
{
  virtual HWND GetWndHandle() = 0;
};
VYR_DECLARE_IID(IVYR2DRenderWndBased, 0x6C0B1F52, 0x3D7A, 0x4E91, 0x8A, 0x24, 0x5B, 0x0E, 0x9C, 0x31, 0x77, 0xD5)

// The abstract drawing surface: between BeginPaint and EndPaint it draws shapes, paths, images
// and text onto a device context, with world transforms, clipping and smoothing switches.
// Coordinates are in origin space: a point P lands at P - Origin(). Operations that the base
// leaves to its descendants raise EAbstractError. Not counted: its owner frees it. A render is
// used by one thread at a time; the lock is for renders that nest paints across threads.
class VYR_API TVYR2DRender : public TVYRUnknownObject
{
  VYR_CLASS(TVYR2DRender, TVYRUnknownObject)
public:
  // Draws the identity (1..2147483647) and makes the lock.
  TVYR2DRender();
  ~TVYR2DRender() override;

  // The device context's clip box (empty when the system cannot tell) as both rectangles.
  virtual void BeginPaint(HDC DC);
  virtual void BeginPaint(HDC DC, const TRect& ARect1, const TRect& ARect2);
  virtual void BeginPaint(TCanvas* ACanvas);
  void BeginPaint(HDC DC, const TRect& ARect) { BeginPaint(DC, ARect, ARect); }
  virtual void EndPaint();

  virtual String FriendlyName();
  virtual String Name();

  // False when nothing of the rect is visible: nothing changed, no ClipRestore. True with the
  // clip narrowed to the rect; ClipRestore restores it and releases AData.
  virtual bool Clip(const TRect& ARect, TVYR2DRenderRawData& AData);
  virtual void ClipRestore(TVYR2DRenderRawData AData);
  virtual bool IsVisible(const TRect& ARect);

  // Points with a last index: APoints[0..ALastIndex].
  // A polyline through the points (the tension is not used here).
  virtual void DrawCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension, float AWidth);
  virtual void FillCurve(TAlphaColor AColor, const TPoint* APoints, int32_t ALastIndex, float ATension);
  virtual void DrawEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  virtual void FillEllipse(float X1, float Y1, float X2, float Y2, TAlphaColor AColor);
  virtual void Line(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  // An open polyline of ACount points.
  virtual void Line(const TPoint* APoints, int32_t ACount, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);

  virtual TVYR2DRenderImage* CreateImage(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight,
      TAlphaFormat AAlphaFormat, TVYR2DRenderSourceUsage AUsage);
  // Nil for an empty surface. With suOwned the image refers to the surface's pixels and frees
  // the surface with itself.
  virtual TVYR2DRenderImage* CreateImage(TVYRDib* ADib, TVYR2DRenderSourceUsage AUsage);
  // The picture's pixels as 32 bits: its own format when it has 32 bits per pixel, else ARGB;
  // nil when they cannot be locked. The lock ends here, so this form always draws from a copy;
  // with suOwned the image still frees the picture with itself.
  virtual TVYR2DRenderImage* CreateImage(TVYRImage* AImage, TVYR2DRenderSourceUsage AUsage);
  virtual TVYR2DRenderImageAttributes* CreateImageAttributes();

  // Without a cache an image of the surface is made for this one draw. With one, an image that
  // is not valid for this render is freed and made again into the cache; a valid one is drawn
  // as it is, so the caller drops the cache when the surface changes.
  virtual void DrawImage(TVYRDib* ADib, const TRect& ATarget, TVYR2DRenderImage** ACache = nullptr);
  virtual void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha);
  virtual void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
      TVYR2DRenderImageAttributes* AAttributes);
  void DrawImage(TVYR2DRenderImage* AImage, const TRect& ATarget, uint8_t AAlpha = 255);
  // The source repeated from the target's top-left; the last tiles are cut by the clip.
  virtual void TileImage(TVYR2DRenderImage* AImage, const TRect& ATarget, const TRect& ASource,
      TVYR2DRenderImageAttributes* AAttributes);

  virtual void DrawRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  virtual void FillHatchRectangle(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2, int32_t ASize);
  virtual void FillRectangle(float X1, float Y1, float X2, float Y2, TAlphaColor AColor);
  virtual void FillRectangleByGradient(const TRect& ARect, TAlphaColor AColor1, TAlphaColor AColor2, bool AVertical);

  // On return the rect is the text's bounding box.
  virtual void MeasureText(const String& AText, TFont* AFont, TRect& ARect, bool AWordWrap);
  virtual void DrawText(const String& AText, const TRect& ARect, TAlphaColor AColor, TFont* AFont,
      TAlignment AHorzAlign, TVerticalAlignment AVertAlign, bool AWordWrap);
  // Measured in (0, 0, W, 65535), W being the maximum width when it is above 0, else 65535.
  TSize MeasureText(const String& AText, TFont* AFont, int32_t AMaxWidth, bool AWordWrap);

  virtual TVYR2DRenderPath* CreatePath();
  virtual void DrawPath(TVYR2DRenderPath* APath, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  virtual void FillPath(TVYR2DRenderPath* APath, TAlphaColor AColor);

  // Filled in the fill colour, then outlined in the stroke colour.
  virtual void Polygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AFillColor, TAlphaColor AStrokeColor,
      float AWidth, TVYR2DRenderStrokeStyle AStyle = ssSolid);
  virtual void DrawPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  virtual void FillPolygon(const TPoint* APoints, int32_t ALastIndex, TAlphaColor AColor);

  // The state is opaque; RestoreWorldTransform restores and releases it.
  virtual void SaveWorldTransform(TVYR2DRenderRawData& AState);
  virtual void RestoreWorldTransform(TVYR2DRenderRawData AState);
  // Multiplies the world transform by the matrix.
  virtual void ModifyWorldTransform(const XFORM& AForm);
  virtual void ScaleWorldTransform(float AScaleX, float AScaleY);
  void ScaleWorldTransform(float AScale) { ScaleWorldTransform(AScale, AScale); }
  virtual void SetWorldTransform(const XFORM& AForm);
  // Maps the points through the world transform in place.
  virtual void TransformPoints(TPointF* APoints, int32_t ACount);
  virtual void TranslateWorldTransform(float AOffsetX, float AOffsetY);

  // Later drawing lands (ADeltaX, ADeltaY) further right and down; the result is the origin as
  // it was.
  virtual TPoint ModifyOrigin(int32_t ADeltaX, int32_t ADeltaY);
  virtual void SetOrigin(const TPoint& AValue);
  TPoint Origin() const { return FOrigin; }

  virtual void SetGeometrySmoothing(TVYRBoolean AValue);
  virtual void SetImageSmoothing(TVYRBoolean AValue);
  virtual void SetPixelOffsetMode(TVYRImagePixelOffsetMode AValue);

  // True for a resource this render made and has not released.
  bool IsValid(const TVYR2DRenderResource* AResource) const;

  // The forms with an integer rectangle, and fill-then-stroke shapes.
  void DrawEllipse(const TRect& ARect, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle = ssSolid);
  void FillEllipse(const TRect& ARect, TAlphaColor AColor);
  void DrawRectangle(const TRect& ARect, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle = ssSolid);
  void FillRectangle(const TRect& ARect, TAlphaColor AColor);
  void Ellipse(const TRect& ARect, TAlphaColor AFillColor, TAlphaColor AStrokeColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  void Rectangle(const TRect& ARect, TAlphaColor AFillColor, TAlphaColor AStrokeColor, float AWidth,
      TVYR2DRenderStrokeStyle AStyle = ssSolid);
  // The open polyline of an array; nothing for an empty one.
  void Line(std::span<const TPoint> APoints, TAlphaColor AColor, float AWidth, TVYR2DRenderStrokeStyle AStyle = ssSolid);

  int32_t ID() const { return FID; }
  TVYRCriticalSection* Lock() const { return FLock; }

private:
  int32_t FID;
  TVYRCriticalSection* FLock = nullptr;
  TPoint FOrigin;
};

// =============================================================================================
// Blend modes, blur and masked surfaces


class TVYRCriticalSection;
class TVYRSkinImage;

// How a blend combines a source surface (the foreground) into a target (the background).
enum TVYRBlendMode : uint8_t
{
  bmNormal,
  bmMultiply,
  bmScreen,
  bmOverlay,
  bmAddition,
  bmSubstract,
  bmDifference,
  bmDivide,
  bmLighten,
  bmDarken,
  bmGrayscale
};
using TVYRBlendModes = TSet<TVYRBlendMode, bmGrayscale + 1>;

// Blends Foreground into Background (the surface that changes) at the constant opacity Alpha.
using TVYRBlendFunction = TMethodDelegate<TVYRDib* /* Background */, TVYRDib* /* Foreground */, uint8_t /* Alpha */>;

// One function per mode, filled with the software blends at start-up; callers may replace
// entries. Every mode but bmNormal raises EInvalidOperation "Cannot blend DIBs with different
// sizes" for surfaces of different sizes and changes nothing then.
extern VYR_API TVYRBlendFunction BlendFunctions[bmGrayscale + 1];
// Blends of at least this many pixels are split over the processors (640000 at first).
extern VYR_API int32_t BlendFunctionsThreadingThreshold;

// The software blends behind BlendFunctions. The table-driven modes look every channel up in a
// 256 x 256 table of their mode, made by the first blend of the mode; all blends of the process
// run one at a time, because the current table, alpha and chunks are shared.
class VYR_API TVYRSoftwareImplBlendMode : public TObject
{
  VYR_CLASS(TVYRSoftwareImplBlendMode, TObject)
public:
  // How many chunks the last blend of a mode other than bmNormal was cut into: 1 when it ran
  // on the calling thread, else one per processor (a test seam).
  static int32_t LastChunkCount();

private:
  class TChunk;
  struct TEntry;

  static void Blend(TVYRBlendMode AMode, TVYRDib* ABackground, TVYRDib* AForeground, uint8_t AAlpha);
  static const uint8_t* Table(TVYRBlendMode AMode);
  static void ProcessChunk(const TChunk& AChunk);

  static TVYRCriticalSection* FLock;
  static TChunk* FSingleChunk;
  static TChunk** FChunks;
  static int32_t FChunkCount;
  static uint8_t* FTables[bmGrayscale + 1];
  static const uint8_t* FCurrentTable;
  static uint8_t FCurrentAlpha;
  static int32_t FLastChunkCount;
  static TEntry FEntries[bmGrayscale + 1];

  friend void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassConstructor();
  friend void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassDestructor();
};

// The blur of one radius. A core keeps only constant tables, so filters share it.
struct IVYRBlurFilterCore : IUnknown
{
  // Blurs the premultiplied pixels in place.
  virtual void STDMETHODCALLTYPE Apply(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight) = 0;
  virtual int32_t STDMETHODCALLTYPE GetRadius() = 0;
};
VYR_DECLARE_IID(IVYRBlurFilterCore, 0x89DD6E84, 0xC6CB, 0x4367, 0x90, 0xEC, 0x39, 0x43, 0xD5, 0x59, 0x33, 0x72)

// The stack blur: each pass weighs the 2r + 1 neighbours by r + 1 - |offset| (the end pixels
// repeated beyond the ends) and divides by (r + 1)^2, at a cost per pixel that does not grow
// with the radius. Blue, green, red and alpha alike, so premultiplied pixels stay premultiplied.
class VYR_API TVYRSoftwareImplStackBlur : public TInterfacedObject, public IVYRBlurFilterCore
{
  VYR_CLASS(TVYRSoftwareImplStackBlur, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRBlurFilterCore)
  VYR_INTERFACES_END
public:
  static constexpr int32_t MaxRadius = 32;

  // ARadius lies in 0 .. MaxRadius (EInvalidArgument otherwise); 0 blurs nothing.
  explicit TVYRSoftwareImplStackBlur(int32_t ARadius);

  void STDMETHODCALLTYPE Apply(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight) override;
  int32_t STDMETHODCALLTYPE GetRadius() override { return FRadius; }

private:
  // Blurs ACount rows of ALength pixels each; the pixel at (row, i) lands at
  // ATarget[i * ACount + row], so a second call over the result runs down the columns.
  void BlurRows(const TVYRPixel32* ASource, int32_t ALength, int32_t ACount, TVYRPixel32* ATarget) const;

  int32_t FDivisor;
  std::vector<uint8_t> FDivisionTable; // sum div (r + 1)^2
  int32_t FRadius;
  int32_t FWeights[2 * MaxRadius + 1];
  int32_t FRadiusPlus1;
  std::vector<int32_t> FModuloTable; // j mod (2r + 1) for j < 2 (2r + 1)
  int32_t FKernelSize;
};

// A blur of a chosen radius (0 .. 32, 20 at first). Filters of one radius share one core, kept
// in a cache of the eight radii asked for last.
class VYR_API TVYRBlurFilter : public TObject
{
  VYR_CLASS(TVYRBlurFilter, TObject)
public:
  using TCreateCoreProc = TComPtr<IVYRBlurFilterCore> (*)(int32_t ARadius);

  TVYRBlurFilter();

  // In place; nothing while the core's radius is 0.
  void Apply(TVYRDib* ASurface);
  void Apply(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight);

  IVYRBlurFilterCore* Core() const { return FCore.Get(); }
  int32_t Radius() const { return FRadius; }
  // Clamped to 0 .. 32.
  void SetRadius(int32_t AValue);

private:
  TComPtr<IVYRBlurFilterCore> FCore;
  int32_t FRadius = -1;
  int32_t FCoreRadius = 0;

  static TVYRValueCacheManager<int32_t, TComPtr<IVYRBlurFilterCore>>* FShare;
  static TCreateCoreProc FCreateCoreProc;

  friend void VYR_Graphics_Ex_TVYRBlurFilter_ClassConstructor();
  friend void VYR_Graphics_Ex_TVYRBlurFilter_ClassDestructor();
};

// A surface that keeps an alpha mask (one byte per pixel) and cuts later drawing to it.
class VYR_API TVYRDibEx : public TVYRDib
{
  VYR_CLASS(TVYRDibEx, TVYRDib)
public:
  TVYRDibEx() = default;
  TVYRDibEx(int32_t AWidth, int32_t AHeight) : TVYRDib(AWidth, AHeight) {}

  // At the rect's size: clears the surface when NeedRefresh is set and answers NeedRefresh.
  // Otherwise takes the rect's size (which sets NeedRefresh) and answers true. The caller
  // redraws on true and clears NeedRefresh itself.
  bool CheckNeedRefresh(const TRect& ARect);
  // Takes the mask from the surface's own alpha, with the longest run of opaque pixels when it
  // covers at least a third of the surface.
  void LoadMask();
  // Takes the mask from a frame of the skin picture, drawn over the whole cleared surface at
  // full alpha; nothing when the mask already comes from that frame. A fully opaque or fully
  // transparent frame keeps no mask (UniformFrame).
  void LoadMask(TVYRSkinImage* AImage, int32_t AFrameIndex);
  // Cuts the pixels to the mask over the flat indexes from the rect's top-left corner to its
  // bottom-right corner (whole rows between them), or over the whole surface without a rect.
  // Never reaches past the mask, which may be smaller than the surface after a change of size.
  void ApplyMask(const TRect* ARect = nullptr);
  // Mask 0 gives a zero pixel, 255 keeps it, any other value scales all four bytes.
  static void ApplyMask(const uint8_t* AMask, TVYRPixel32* APixels, int32_t ACount);

  bool NeedRefresh() const { return FNeedRefresh; }
  void SetNeedRefresh(bool AValue) { FNeedRefresh = AValue; }
  const uint8_t* Mask() const { return FMask.data(); }
  int32_t MaskCapacity() const { return FMaskCapacity; }
  // The frame the mask was taken from; -1 when none, also after a change of size.
  int32_t FrameIndex() const { return FFrameIndex; }
  bool UniformFrame() const { return FUniformFrame; }
  // Flat indexes: the pixel before the run and the run's last pixel; (0, 0) when none.
  int32_t OpaqueRunStart() const { return FOpaqueRunStart; }
  int32_t OpaqueRunFinish() const { return FOpaqueRunFinish; }

protected:
  // A change of size needs a redraw and a new mask.
  void CreateHandles(int32_t AWidth, int32_t AHeight) override;

  bool FNeedRefresh = true;
  std::vector<uint8_t> FMask;
  int32_t FMaskCapacity = 0;
  int32_t FFrameIndex = -1;
  // The skin frame's state (0 transparent, 1 mixed, 2 opaque, from 0x01000000 one colour).
  uint32_t FFrameState = 0;
  bool FUniformFrame = false;
  int32_t FOpaqueRunStart = 0;
  int32_t FOpaqueRunFinish = 0;
};

void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassConstructor();
void VYR_Graphics_Ex_TVYRSoftwareImplBlendMode_ClassDestructor();
void VYR_Graphics_Ex_TVYRBlurFilter_ClassConstructor();
void VYR_Graphics_Ex_TVYRBlurFilter_ClassDestructor();
