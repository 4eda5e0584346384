// Graphics of the class library: the names of the colours ("clRed" and its value), fonts,
// brushes and pens with shared GDI handles, canvases, and the graphic classes (bitmaps on DIB
// sections with their own BMP reader and writer, icons, pictures).
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"
#include "System.Types.h"
#include "System.UITypes.h"

#include <functional>
#include <vector>

// The value of a colour identifier ("clRed", "clBtnFace", "clNone"; case is ignored); false,
// with AColor unchanged, for any other text.
VYR_API bool IdentToColor(const String& AIdent, int32_t& AColor);
// The identifier of a named, system or special colour; false, with AIdent unchanged, for any
// other value.
VYR_API bool ColorToIdent(int32_t AColor, String& AIdent);
// Calls AProc with every colour identifier, in the table's order.
VYR_API void GetColorValues(const std::function<void(const String& AIdent)>& AProc);

VYR_EXCEPTION(EOutOfResources, EOutOfMemory)
VYR_EXCEPTION(EInvalidGraphic, Exception)
VYR_EXCEPTION(EInvalidGraphicOperation, Exception)

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
VYR_ENUM_TYPEINFO(TAlignment, taLeftJustify, taRightJustify, taCenter)
enum TVerticalAlignment { taAlignTop, taAlignBottom, taVerticalCenter };
VYR_ENUM_TYPEINFO(TVerticalAlignment, taAlignTop, taAlignBottom, taVerticalCenter)

class TBitmap;
class TCanvas;
class TGraphic;

// ---------------------------------------------------------------------------------------------
// Fonts, brushes and pens. Each holds a description; equal descriptions share one
// reference-counted GDI handle, made on first use and deleted with its last user.

using TFontCharset = uint8_t;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode
{
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, pmMaskNotPen,
  pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};

VYR_ENUM_TYPEINFO(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
VYR_ENUM_TYPEINFO(TFontPitch, fpDefault, fpVariable, fpFixed)
VYR_ENUM_TYPEINFO(TFontQuality, fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType,
    fqClearTypeNatural)
VYR_ENUM_TYPEINFO(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)
VYR_ENUM_TYPEINFO(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)
VYR_ENUM_TYPEINFO(TPenMode, pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)

// The charset new fonts take (DEFAULT_CHARSET unless the host changes it).
extern VYR_API TFontCharset DefFontCharset;
// The face and height new fonts start with: Tahoma at 8 points until the host sets others. A
// height of 0 is 8 points at each new font's resolution; a name longer than a face name is cut.
VYR_API void SetDefFontData(const String& AName, int32_t AHeight);
VYR_API String DefFontName();
VYR_API int32_t DefFontHeight();
// The type of charset properties: their values read and write as the system's names
// ("DEFAULT_CHARSET", "RUSSIAN_CHARSET"), registered by the unit's start-up.
extern VYR_API const TTypeInfo TypeInfoTFontCharset;
// The value of a charset name (case is ignored); false, with ACharset unchanged, for any other text.
VYR_API bool IdentToCharset(const String& AIdent, int32_t& ACharset);
// The name of a charset; false, with AIdent unchanged, for a value without one.
VYR_API bool CharsetToIdent(int32_t ACharset, String& AIdent);

// One shared description with its handle (private to the unit).
struct TGraphicsResource;

// Base of fonts, brushes and pens: the change event and the shared handle.
class VYR_API TGraphicsObject : public TPersistent
{
  VYR_CLASS(TGraphicsObject, TPersistent)
public:
  ~TGraphicsObject() override;
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }
  // Whether this object holds a GDI handle already (made by Handle()).
  bool HandleAllocated() const;

protected:
  virtual void Changed();
  // The shared handle of the current description, made on first use.
  HGDIOBJ GetResourceHandle();
  // Takes the shared resource of the description (ASize bytes at AData, all of them set, padding
  // too), dropping the old one after the change event; ATag tells fonts, brushes and pens apart.
  void SetResource(char ATag, const void* AData, size_t ASize);
  // Takes ASource's resource (same kind) without a change event.
  void ShareResource(TGraphicsObject* ASource);
  const void* ResourceData() const;
  // A new GDI object for the description; raises EOutOfResources when the system refuses.
  virtual HGDIOBJ MakeHandle(const void* AData) = 0;

  TGraphicsResource* FResource = nullptr;

private:
  TNotifyEvent FOnChange;
};

// The part of a font that makes its GDI handle.
struct TFontData
{
  int32_t Height;
  int32_t Orientation;
  TFontPitch Pitch;
  TFontStyles Style;
  TFontCharset Charset;
  TFontQuality Quality;
  wchar_t Name[LF_FACESIZE];
};

class VYR_API TFont : public TGraphicsObject
{
  VYR_CLASS(TFont, TGraphicsObject)
public:
  TFont();
  void Assign(TPersistent* ASource) override;

  HFONT Handle();
  // Takes the description of a system font; the handle itself stays the caller's.
  void SetHandle(HFONT AValue);
  String Name() const;
  void SetName(const String& AValue);
  // Negative: character height in pixels; positive: cell height; 0: the system's default.
  int32_t Height() const { return Data().Height; }
  void SetHeight(int32_t AValue);
  // Point size at PixelsPerInch.
  int32_t Size() const;
  void SetSize(int32_t AValue);
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t AValue);
  TColor Color() const { return FColor; }
  void SetColor(TColor AValue);
  TFontStyles Style() const { return Data().Style; }
  void SetStyle(TFontStyles AValue);
  TFontCharset Charset() const { return Data().Charset; }
  void SetCharset(TFontCharset AValue);
  TFontPitch Pitch() const { return Data().Pitch; }
  void SetPitch(TFontPitch AValue);
  // In tenths of a degree, counter-clockwise.
  int32_t Orientation() const { return Data().Orientation; }
  void SetOrientation(int32_t AValue);
  TFontQuality Quality() const { return Data().Quality; }
  void SetQuality(TFontQuality AValue);

  // Stored as a form stores a font: the size follows from the height and is never written.
  VYR_PUBLISHED(TFont)

protected:
  HGDIOBJ MakeHandle(const void* AData) override;

private:
  const TFontData& Data() const { return *static_cast<const TFontData*>(ResourceData()); }
  template <class F>
  void Change(F AChange);

  TColor FColor = clWindowText;
  int32_t FPixelsPerInch;
};

struct TBrushData
{
  TColor Color;
  TBrushStyle Style;
  TBitmap* Bitmap;
};

class VYR_API TBrush : public TGraphicsObject
{
  VYR_CLASS(TBrush, TGraphicsObject)
public:
  TBrush();
  void Assign(TPersistent* ASource) override;

  HBRUSH Handle();
  TColor Color() const { return Data().Color; }
  // A colour makes a clear brush solid.
  void SetColor(TColor AValue);
  TBrushStyle Style() const { return Data().Style; }
  void SetStyle(TBrushStyle AValue);
  // A pattern brush of the bitmap (not owned; the caller keeps it alive while in use).
  TBitmap* Bitmap() const { return Data().Bitmap; }
  void SetBitmap(TBitmap* AValue);

  VYR_PUBLISHED(TBrush)

protected:
  HGDIOBJ MakeHandle(const void* AData) override;

private:
  const TBrushData& Data() const { return *static_cast<const TBrushData*>(ResourceData()); }
  void Change(const TBrushData& AData);
};

struct TPenData
{
  TColor Color;
  int32_t Width;
  TPenStyle Style;
};

class VYR_API TPen : public TGraphicsObject
{
  VYR_CLASS(TPen, TGraphicsObject)
public:
  TPen();
  void Assign(TPersistent* ASource) override;

  HPEN Handle();
  TColor Color() const { return Data().Color; }
  void SetColor(TColor AValue);
  int32_t Width() const { return Data().Width; }
  void SetWidth(int32_t AValue);
  TPenStyle Style() const { return Data().Style; }
  void SetStyle(TPenStyle AValue);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode AValue);

  VYR_PUBLISHED(TPen)

protected:
  HGDIOBJ MakeHandle(const void* AData) override;

private:
  const TPenData& Data() const { return *static_cast<const TPenData*>(ResourceData()); }
  void Change(const TPenData& AData);

  TPenMode FMode = pmCopy;
};

// ---------------------------------------------------------------------------------------------
// Canvases

using TCopyMode = DWORD;

// Drawing on a device context. The handle comes from CreateHandle (descendants that own a
// device context override it and FreeHandle); font, brush and pen are selected on use: a
// solid brush also makes the background opaque in its colour, a clear one transparent.
class VYR_API TCanvas : public TPersistent
{
  VYR_CLASS(TCanvas, TPersistent)
public:
  TCanvas();
  ~TCanvas() override;
  void BeforeDestruction() override;

  // Raises EInvalidOperation "Canvas does not allow drawing" when no handle can be made.
  HDC Handle();
  void SetHandle(HDC AValue);
  bool HandleAllocated() const { return FHandle != nullptr; }

  // A recursive lock for drawing from several threads.
  void Lock();
  void Unlock();
  bool TryLock();
  int32_t LockCount() const { return FLockCount; }

  TFont* Font() const { return FFont; }
  void SetFont(TFont* AValue) { FFont->Assign(AValue); }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(TBrush* AValue) { FBrush->Assign(AValue); }
  TPen* Pen() const { return FPen; }
  void SetPen(TPen* AValue) { FPen->Assign(AValue); }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode AValue) { FCopyMode = AValue; }
  TPoint PenPos();
  void SetPenPos(const TPoint& AValue) { MoveTo(AValue.X, AValue.Y); }
  TRect ClipRect();
  TColor Pixels(int32_t X, int32_t Y);
  void SetPixels(int32_t X, int32_t Y, TColor AValue);
  int32_t TextFlags() const { return FTextFlags; }
  void SetTextFlags(int32_t AValue) { FTextFlags = AValue; }

  void FillRect(const TRect& ARect);
  void FrameRect(const TRect& ARect);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& ARect) { Rectangle(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom); }
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& ARect) { Ellipse(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom); }
  // A rectangle with corners rounded by ellipses X3 wide and Y3 high.
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Polygon(const TPoint* APoints, int32_t ACount);
  void Polygon(const std::vector<TPoint>& APoints) { Polygon(APoints.data(), static_cast<int32_t>(APoints.size())); }
  void Polyline(const TPoint* APoints, int32_t ACount);
  void TextOut(int32_t X, int32_t Y, const String& AText);
  // The text at (X, Y) clipped to the rect; a brush that is not clear fills the rect first.
  void TextRect(const TRect& ARect, int32_t X, int32_t Y, const String& AText);
  TSize TextExtent(const String& AText);
  int32_t TextWidth(const String& AText) { return TextExtent(AText).cx; }
  int32_t TextHeight(const String& AText) { return TextExtent(AText).cy; }
  void Draw(int32_t X, int32_t Y, TGraphic* AGraphic);
  void Draw(int32_t X, int32_t Y, TGraphic* AGraphic, uint8_t AOpacity);
  void StretchDraw(const TRect& ARect, TGraphic* AGraphic);
  void StretchDraw(const TRect& ARect, TGraphic* AGraphic, uint8_t AOpacity);
  // Copies ASource of ACanvas to ADest of this canvas with CopyMode, stretching.
  void CopyRect(const TRect& ADest, TCanvas* ACanvas, const TRect& ASource);
  // Deselects font, brush and pen, so they are selected again on the next drawing.
  void Refresh();

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }
  const TNotifyEvent& OnChanging() const { return FOnChanging; }
  void SetOnChanging(const TNotifyEvent& AValue) { FOnChanging = AValue; }

protected:
  virtual void CreateHandle() {}
  // Deselects the canvas's objects and forgets the handle; owners of the device context
  // release it after calling this.
  virtual void FreeHandle();
  virtual void Changing();
  virtual void Changed();

  enum TState : uint32_t
  {
    csHandleValid = 1,
    csFontValid = 2,
    csPenValid = 4,
    csBrushValid = 8
  };
  // Makes the handle and selects what AState names.
  void RequiredState(uint32_t AState);

private:
  void DeselectHandles();
  void SelectFont();
  void SelectBrush();
  void SelectPen();

  HDC FHandle = nullptr;
  uint32_t FState = 0;
  TFont* FFont;
  TBrush* FBrush;
  TPen* FPen;
  TCopyMode FCopyMode = SRCCOPY;
  int32_t FTextFlags = 0;
  HGDIOBJ FOldFont = nullptr;
  HGDIOBJ FOldBrush = nullptr;
  HGDIOBJ FOldPen = nullptr;
  CRITICAL_SECTION FLock;
  int32_t FLockCount = 0;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};

// ---------------------------------------------------------------------------------------------
// Graphics

class VYR_API TGraphic : public TPersistent
{
  VYR_CLASS(TGraphic, TPersistent)
public:
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t AValue) { SetSize(AValue, Height()); }
  virtual void SetHeight(int32_t AValue) { SetSize(Width(), AValue); }
  virtual void SetSize(int32_t AWidth, int32_t AHeight) = 0;
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool AValue);
  // Whether the graphic draws with per-pixel alpha.
  virtual bool SupportsPartialTransparency() const { return false; }
  bool Modified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }

  virtual void LoadFromStream(TStream* AStream) = 0;
  virtual void SaveToStream(TStream* AStream) = 0;
  void LoadFromFile(const String& AFileName);
  void SaveToFile(const String& AFileName);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

protected:
  friend class TCanvas;
  virtual void Changed();
  virtual void Draw(TCanvas* ACanvas, const TRect& ARect) = 0;
  // Draws with a constant opacity; by default through a 32-bit copy and the system's blend.
  virtual void DrawTransparent(TCanvas* ACanvas, const TRect& ARect, uint8_t AOpacity);

  bool FTransparent = false;
  bool FModified = false;

private:
  TNotifyEvent FOnChange;
};

using TGraphicClass = TClass;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// A bitmap on a DIB section. Reading keeps the stored header (core, info, V4 or V5 form, its
// masks and colour table) and the row order, so an unchanged bitmap is written back with the
// same bytes; a change of size or pixel format writes a plain info header instead.
class VYR_API TBitmap : public TGraphic
{
  VYR_CLASS(TBitmap, TGraphic)
public:
  TBitmap() = default;
  TBitmap(int32_t AWidth, int32_t AHeight);
  ~TBitmap() override;
  void BeforeDestruction() override;
  void Assign(TPersistent* ASource) override;

  bool Empty() const override { return FHandle == nullptr; }
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  void SetSize(int32_t AWidth, int32_t AHeight) override;
  bool SupportsPartialTransparency() const override
  {
    return (FPixelFormat == pf32bit || FPixelFormat == pfDevice) && FAlphaFormat != afIgnored;
  }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  // Converts the pixels to the new format (the system's conversion).
  void SetPixelFormat(TPixelFormat AValue);
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  // Between afDefined and afPremultiplied the pixels are premultiplied or unpremultiplied.
  void SetAlphaFormat(TAlphaFormat AValue);
  // The colour drawn transparent when Transparent: clDefault takes the bottom-left pixel.
  TColor TransparentColor();
  void SetTransparentColor(TColor AValue) { FTransparentColor = AValue; }

  HBITMAP Handle() const { return FHandle; }
  TCanvas* Canvas();
  // The pixels of row ARow (0 is the top row); raises EInvalidGraphicOperation "Scan line
  // index out of range" outside the bitmap.
  void* ScanLine(int32_t ARow);
  // Bytes per row (a multiple of 4).
  int32_t RowStride() const { return FStride; }
  // The stored header as read (nil when none is kept); descendants may adjust its fields.
  BITMAPINFOHEADER* StoredInfoHeader();

  void LoadFromStream(TStream* AStream) override;
  void SaveToStream(TStream* AStream) override;
  // A packed DIB (header, colour table, pixels) as in RT_BITMAP resources.
  void LoadFromPackedDIB(const void* AData, size_t ASize);
  void LoadFromResourceName(HINSTANCE AInstance, const String& AResName);
  void LoadFromResourceID(HINSTANCE AInstance, int32_t AResID);
  void Dormant() {}
  void FreeImage() {}

protected:
  void Draw(TCanvas* ACanvas, const TRect& ARect) override;
  void Changed() override;

private:
  friend class TBitmapCanvas;
  void FreeSection();
  // A new section of the format and size; the old pixels are copied where they overlap.
  void NewSection(TPixelFormat AFormat, int32_t AWidth, int32_t AHeight, bool ACopy);
  HDC MemoryDC();

  HBITMAP FHandle = nullptr;
  uint8_t* FBits = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FStride = 0;
  bool FTopDown = false;
  TPixelFormat FPixelFormat = pfDevice;
  TAlphaFormat FAlphaFormat = afIgnored;
  TColor FTransparentColor = clDefault;
  // Header, masks and colour table as read, up to the pixels.
  std::vector<uint8_t> FStoredHeader;
  TCanvas* FCanvas = nullptr;
};

// An icon from .ico data, drawn with its alpha. The data is kept and written back as read.
class VYR_API TIcon : public TGraphic
{
  VYR_CLASS(TIcon, TGraphic)
public:
  ~TIcon() override;
  void Assign(TPersistent* ASource) override;

  bool Empty() const override { return FHandle == nullptr; }
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  // Raises EInvalidGraphicOperation "Cannot change the size of an icon".
  void SetSize(int32_t AWidth, int32_t AHeight) override;
  bool SupportsPartialTransparency() const override { return true; }
  bool Transparent() const override { return true; }

  HICON Handle() const { return FHandle; }
  // Takes the icon handle over (it is destroyed with the icon).
  void SetHandle(HICON AValue);
  // Hands the handle to the caller, leaving the icon empty.
  HICON ReleaseHandle();

  void LoadFromStream(TStream* AStream) override;
  // The .ico data as read; an icon made from a handle as one 32-bit image with its mask.
  void SaveToStream(TStream* AStream) override;
  void LoadFromResourceName(HINSTANCE AInstance, const String& AResName);

protected:
  void Draw(TCanvas* ACanvas, const TRect& ARect) override;

private:
  void Clear();
  HICON FHandle = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint8_t> FData;
};

// A holder of one graphic of any registered class.
class VYR_API TPicture : public TPersistent
{
  VYR_CLASS(TPicture, TPersistent)
public:
  ~TPicture() override;
  void Assign(TPersistent* ASource) override;

  TGraphic* Graphic() const { return FGraphic; }
  // Keeps a copy of the graphic (of the same class); nil empties the picture.
  void SetGraphic(TGraphic* AValue);
  TBitmap* Bitmap();
  TIcon* Icon();
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // Picks the registered class whose signature the first bytes show; raises EInvalidGraphic
  // "Unknown picture file format" when none does.
  void LoadFromStream(TStream* AStream);
  void SaveToStream(TStream* AStream);
  void LoadFromFile(const String& AFileName);
  void SaveToFile(const String& AFileName);

  // A signature test over the first bytes of a stream.
  using TSignatureTest = bool (*)(const uint8_t* AHead, int32_t ASize);
  // Registers a graphic class (with a virtual constructor) for an extension and a signature.
  static void RegisterFileFormat(const String& AExtension, const String& ADescription, TGraphicClass AGraphicClass,
      TSignatureTest ATest);
  static void UnregisterGraphicClass(TGraphicClass AGraphicClass);
  // The registered class for the first bytes, or nil.
  static TGraphicClass FindGraphicClass(const uint8_t* AHead, int32_t ASize);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

private:
  void Changed(TObject* ASender);
  void SetOwnedGraphic(TGraphic* AValue);
  template <class T>
  T* ForceGraphic();

  TGraphic* FGraphic = nullptr;
  TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------------------------------------
// A stream as a COM IStream.

class VYR_API TStreamAdapter : public TInterfacedObject, public IStream
{
  VYR_CLASS(TStreamAdapter, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IStream)
  VYR_INTERFACE(ISequentialStream)
  VYR_INTERFACES_END
public:
  TStreamAdapter(TStream* AStream, TStreamOwnership AOwnership = soReference);
  ~TStreamAdapter() override;
  TStream* Stream() const { return FStream; }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
      ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

private:
  TStream* FStream;
  TStreamOwnership FOwnership;
};

void Vcl_Graphics_Initialization();
void Vcl_Graphics_Finalization();
