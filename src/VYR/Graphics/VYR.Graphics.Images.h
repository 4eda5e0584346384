// Decoded pictures and picture formats: TVYRImage holds one GDI+ image with load and save in
// PNG, BMP, GIF, JPEG and WebP, drawing, crop and resize, recolouring and pixel access; the
// format classes recognise a picture by its first bytes, its extension or its MIME type and read
// its size from the header alone; TVYRImageTools works on encoded pictures in byte containers
// and on the clipboard.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "System.SysUtils.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.Gdip.Routines.h"
#include "VYR.Utils.Common.h"

class TVYRImage;
class TVYRImageFormat;

// A format is used as a class reference: the one constant object of its class, whose virtual
// operations are the class's operations. Compare references, never copy the objects.
using TVYRImageFormatClass = const TVYRImageFormat*;

// A picture that has no format class for its file extension.
class VYR_API EVYRImageUnsupportedFormat : public EVYRImageFormatError
{
  VYR_CLASS(EVYRImageUnsupportedFormat, EVYRImageFormatError)
public:
  // "The image that you specified has unsupported file format"
  EVYRImageUnsupportedFormat();
};

// The class side of a picture format. Each format class has one constant object, given by its
// static ClassRef(); a descendant overrides what differs.
class VYR_API TVYRImageFormat
{
public:
  constexpr TVYRImageFormat() = default;
  TVYRImageFormat(const TVYRImageFormat&) = delete;
  TVYRImageFormat& operator=(const TVYRImageFormat&) = delete;

  // Whether the format can be used here (a codec it needs is present).
  virtual bool CheckIsAvailable() const { return true; }
  // Whether the first ALength bytes are a picture of this format (ALength is at least
  // GetMaxPreamble).
  virtual bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const = 0;
  // How many bytes CheckPreamble needs.
  virtual int32_t GetMaxPreamble() const = 0;
  // Decodes the picture from the stream's position into AImage; raises EGdipException when
  // GDI+ cannot decode it, and EVYRImageFormatError "The image is too large" before decoding a
  // picture past the size limit of every format (its size asked of this format's header first,
  // then of the other formats' headers).
  virtual void Load(TStream* AStream, TVYRImage* AImage) const;
  // Encodes AImage at the stream's position.
  virtual void Save(TStream* AStream, TVYRImage* AImage) const;
  // The clipboard format of the format's data, 0 when it has none.
  virtual UINT ClipboardFormat() const { return 0; }
  virtual String Description() const = 0;
  // With the dot: ".png".
  virtual String Ext() const = 0;
  // The size read from the header at the stream's position; false for anything unreadable,
  // never an exception.
  virtual bool GetSize(TStream* AStream, TSize& ASize) const = 0;
  virtual String MimeType() const = 0;
  // The class's name, for messages.
  virtual const wchar_t* ClassName() const = 0;

  // Whether this class is AClass or descends from it.
  bool InheritsFrom(TVYRImageFormatClass AClass) const { return IsKindOf(AClass); }

protected:
  // Constant objects only: never destroyed through a reference.
  ~TVYRImageFormat() = default;
  // Whether this class is AClass or descends from it (VYR_IMAGE_FORMAT overrides it).
  virtual bool IsKindOf(TVYRImageFormatClass) const { return false; }
};

// Declares a format class's reference, name and parent (first in its class body); the source
// defines ClassRef with VYR_IMPLEMENT_IMAGE_FORMAT.
#define VYR_IMAGE_FORMAT(T, P)                                                      \
public:                                                                             \
  static TVYRImageFormatClass ClassRef();                                           \
  const wchar_t* ClassName() const override { return L"" #T; }                       \
                                                                                    \
protected:                                                                          \
  bool IsKindOf(TVYRImageFormatClass AClass) const override                         \
  {                                                                                 \
    return AClass == ClassRef() || P::IsKindOf(AClass);                             \
  }                                                                                 \
                                                                                    \
public:

// The definition of a format class's reference: its one constant object (no code runs to make it).
#define VYR_IMPLEMENT_IMAGE_FORMAT(T)          \
  TVYRImageFormatClass T::ClassRef()           \
  {                                            \
    static constinit const T Instance{};       \
    return &Instance;                          \
  }

// Bytes 1..3 "PNG"; clipboard format "PNG" (registered on first use).
class VYR_API TVYRImageFormatPNG : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TVYRImageFormatPNG, TVYRImageFormat)
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override;
  int32_t GetMaxPreamble() const override { return 4; }
  UINT ClipboardFormat() const override;
  String Description() const override { return L"PNG Image"; }
  String Ext() const override { return L".png"; }
  // The signature, a chunk length, "IHDR", then width and height big-endian.
  bool GetSize(TStream* AStream, TSize& ASize) const override;
  String MimeType() const override { return L"image/png"; }
};

// "BM"; clipboard format CF_BITMAP.
class VYR_API TVYRImageFormatBMP : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TVYRImageFormatBMP, TVYRImageFormat)
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override;
  // A "BM" bitmap through the class library's bitmap reader, which keeps a 32-bit bitmap's
  // alpha (its EInvalidGraphic for a damaged one; EVYRImageFormatError "The image is too large"
  // past the size limit of every format, or for a run-length one past 4096 x 4096 pixels, or past
  // 2048 x 2048 pixels that its data could not hold as runs); GDI+ reads data without the
  // signature.
  void Load(TStream* AStream, TVYRImage* AImage) const override;
  int32_t GetMaxPreamble() const override { return 2; }
  UINT ClipboardFormat() const override { return CF_BITMAP; }
  String Description() const override { return L"Bitmap Image"; }
  String Ext() const override { return L".bmp"; }
  // The file header, then a core header (16-bit sizes) or a larger one (32-bit sizes; a
  // top-down bitmap stores a negative height).
  bool GetSize(TStream* AStream, TSize& ASize) const override;
  String MimeType() const override { return L"image/bmp"; }
};

// "GIF".
class VYR_API TVYRImageFormatGIF : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TVYRImageFormatGIF, TVYRImageFormat)
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override;
  int32_t GetMaxPreamble() const override { return 3; }
  String Description() const override { return L"GIF Image"; }
  String Ext() const override { return L".gif"; }
  // The logical screen's width and height, bytes 6..9 from the stream's position.
  bool GetSize(TStream* AStream, TSize& ASize) const override;
  String MimeType() const override { return L"image/gif"; }
};

// FF D8 FF, saved with the encoder quality Quality.
class VYR_API TVYRImageFormatJPEG : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TVYRImageFormatJPEG, TVYRImageFormat)
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override;
  int32_t GetMaxPreamble() const override { return 3; }
  void Save(TStream* AStream, TVYRImage* AImage) const override;
  String Description() const override { return L"JPEG Image"; }
  String Ext() const override { return L".jpg"; }
  // Walks the segments up to the first start-of-frame marker.
  bool GetSize(TStream* AStream, TSize& ASize) const override;
  String MimeType() const override { return L"image/jpeg"; }

  // The encoder quality (0..100) of every JPEG save; 90 after start-up.
  static int32_t Quality();
  static void SetQuality(int32_t AValue);
};

// JPEG under the extension ".jpeg".
class VYR_API TVYRImageFormatJPEG2 : public TVYRImageFormatJPEG
{
  VYR_IMAGE_FORMAT(TVYRImageFormatJPEG2, TVYRImageFormatJPEG)
  String Ext() const override { return L".jpeg"; }
};

// JPEG under the MIME type "image/jpg": the format of every decoded JPEG picture.
class VYR_API TVYRImageFormatJPG : public TVYRImageFormatJPEG
{
  VYR_IMAGE_FORMAT(TVYRImageFormatJPG, TVYRImageFormatJPEG)
  String MimeType() const override { return L"image/jpg"; }
};

// WebP through libwebp.dll beside this library, loaded by the first check; without the library
// the format is not available (and so not registered).
class VYR_API TVYRImageFormatWebP : public TVYRImageFormat
{
  VYR_IMAGE_FORMAT(TVYRImageFormatWebP, TVYRImageFormat)
  // Loads the library and resolves its four entry points unless that succeeded before; a
  // failure is tried again by the next check.
  bool CheckIsAvailable() const override;
  // "WEBP" within the first 16 bytes.
  bool CheckPreamble(const uint8_t* ABytes, int32_t ALength) const override;
  int32_t GetMaxPreamble() const override { return 16; }
  // A failed decode leaves the picture unchanged; a picture past the size limit of every format
  // raises EVYRImageFormatError "The image is too large" before it is decoded.
  void Load(TStream* AStream, TVYRImage* AImage) const override;
  // Raises EVYRImageFormatError "WebP failed to encode the image" when the encoder gives nothing.
  void Save(TStream* AStream, TVYRImage* AImage) const override;
  String Description() const override { return L"Web Images"; }
  String Ext() const override { return L".webp"; }
  bool GetSize(TStream* AStream, TSize& ASize) const override;
  String MimeType() const override { return L"image/webp"; }
};

// The registered formats in registration order; detection tries them in that order. Filled by
// the module's start-up and read afterwards without a lock.
class VYR_API TVYRImageFormatRepository
{
public:
  TVYRImageFormatRepository() = delete;

  // Appends the format when it is available; a format registered twice is listed twice.
  static void Register(TVYRImageFormatClass AFormat);
  // Removes the format's first registration.
  static void Unregister(TVYRImageFormatClass AFormat);
  static int32_t Count();
  static TVYRImageFormatClass Formats(int32_t AIndex);
  // The largest preamble of the registered formats.
  static int32_t MaxPreamble();

  // The first format whose preamble fits in ALength and accepts the bytes; nil for none.
  static TVYRImageFormatClass GetFormat(const uint8_t* ABytes, int32_t ALength);
  static TVYRImageFormatClass GetFormat(IVYRDataContainer* AContainer);
  // From MaxPreamble bytes at the stream's position (the position is kept); nil when the
  // stream holds fewer.
  static TVYRImageFormatClass GetFormat(TStream* AStream);
  // By MIME type, case ignored.
  static TVYRImageFormatClass GetFormat(const String& AMimeType);
  // By extension with its dot, case ignored.
  static TVYRImageFormatClass GetFormatByExt(const String& AExt);

  static String GetMimeType(TVYRImageFormatClass AFormat);
  static String GetMimeType(IVYRDataContainer* AContainer);
  static String GetMimeType(TStream* AStream);
  // The MIME type of the first format with the extension (with its dot, case ignored).
  static String GetMimeType(const String& AExt);

  // The recognised format and its size; true when both succeed.
  static bool GetImageInfo(TStream* AStream, TVYRImageFormatClass& AFormat, TSize& ASize);
  static bool GetImageInfo(IVYRDataContainer* AContainer, TVYRImageFormatClass& AFormat, TSize& ASize);

  // "*<ext>;" for every registered format.
  static String GetExtList();
  // "<description> (<masks>)|<masks>".
  static String BuildDialogFilter(const String& ADescription, const String& AMasks);
  // "All Supported (<ext list>)|<ext list>".
  static String GetDialogFilter();
  // The filter and extension of the format of the MIME type; false when there is none.
  static bool GetDialogFilter(const String& AMimeType, String& AFilter, String& AExt);
  static bool GetDialogFilter(IVYRDataContainer* AContainer, String& AFilter, String& AExt);
};

// A decoded picture: one GDI+ image, or none (empty). Not thread-safe.
class VYR_API TVYRImage : public TPersistent
{
  VYR_CLASS(TVYRImage, TPersistent)
public:
  TVYRImage() = default;
  explicit TVYRImage(HBITMAP ABitmap);
  TVYRImage(TBitmap* ABitmap, TAlphaFormat AAlphaFormat);
  TVYRImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  // Reads from position 0.
  explicit TVYRImage(TStream* AStream);
  explicit TVYRImage(const String& AFileName);
  // An empty (transparent) 32-bit premultiplied picture; its format stays unset.
  TVYRImage(int32_t AWidth, int32_t AHeight);
  // Premultiplied pixels, top row first.
  TVYRImage(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight);
  ~TVYRImage() override;

  void Assign(TPersistent* ASource) override;
  bool Equals(const TObject* AObject) const override;
  // A new picture assigned from this one (the caller's).
  TVYRImage* Clone() const;

  // Loading. Every load replaces the picture; PNG pictures and bitmaps made from pixels keep
  // their GDI+ image, other formats are flattened to a 32-bit premultiplied bitmap.
  void LoadFromStream(TStream* AStream);
  // An absent container clears the picture.
  void LoadFromStream(IVYRDataContainer* AContainer);
  void LoadFromFile(const String& AFileName);
  void LoadFromResource(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  // Copies AWidth x AHeight pixels (top row first); with afIgnored every alpha becomes 255.
  void LoadFromBits(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, TAlphaFormat AAlphaFormat);
  void LoadFromBitmap(TBitmap* ABitmap, TAlphaFormat AAlphaFormat);
  // GDI+ makes the picture from the bitmap and palette; on failure the picture stays unchanged.
  void LoadFromBitmap(HBITMAP ABitmap, HPALETTE APalette);
  void LoadFromBitmap(TVYRDib* ADib, TAlphaFormat AAlphaFormat);
  // Any graphic, drawn into a surface and taken as premultiplied.
  void LoadFromGraphic(TGraphic* AGraphic);
  // A copy of the source's pixels and drawing modes (not its format).
  void LoadFromImage(TVYRImage* AImage);
  // Takes the GDI+ image over; the format is AFormat (BMP for nil), corrected from the image's
  // raw format.
  void LoadFromHandle(GpImage* AHandle, TVYRImageFormatClass AFormat);

  // Raises EInvalidOperation "Image is empty" for an empty picture.
  void SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat);
  // In the picture's own format (BMP when it has none).
  virtual void SaveToStream(TStream* AStream);
  // In the format of the file's extension; EVYRImageUnsupportedFormat for an unknown one.
  void SaveToFile(const String& AFileName);
  void SaveToFile(const String& AFileName, TVYRImageFormatClass AFormat);

  // A new 32-bit bitmap (the caller's) with the pixels in the alpha format.
  TVYRBitmap* ToBitmap(TAlphaFormat AAlphaFormat);
  // The surface takes the picture's size and premultiplied pixels.
  void SaveToDib(TVYRDib* ADib);
  // Locks the whole bitmap (pixel format 0: the picture's own); true on success.
  bool BeginLock(Gdiplus::BitmapData& AData, GpPixelFormat APixelFormat, UINT AFlags) const;
  bool EndLock(Gdiplus::BitmapData& AData) const;
  // The GDI+ pixel format, 0 on failure.
  GpPixelFormat GetPixelFormat() const;
  // Recolours the pixels; false for an unassigned schema or when they cannot be locked.
  bool ApplyColorSchema(const TVYRColorSchema& ASchema);

  // Raises EInvalidArgument "The %dx%d is not valid resolution for an image" for a size below
  // 1; nothing for the current size without margins.
  void CropAndResize(const TRect& AMargins, int32_t AWidth, int32_t AHeight);
  void Crop(const TRect& AMargins);
  void Resize(int32_t AWidth, int32_t AHeight);
  void Scale(int32_t ANumerator, int32_t ADenominator);
  void Scale(double AFactor);

  void Draw(GpGraphics* AGraphics, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha = 255,
      bool ATile = false);
  void Draw(GpGraphics* AGraphics, const TRect& ATarget, uint8_t AAlpha = 255, bool ATile = false);
  // Nine parts cut by the margins (a plain draw without margins).
  void Draw(GpGraphics* AGraphics, const TRect& ATarget, const TRect& ASource, const TRect& AMargins,
      uint8_t AAlpha = 255, bool ATile = false);
  void Draw(TCanvas* ACanvas, const TRect& ATarget, uint8_t AAlpha = 255, bool ATile = false);
  void Draw(TCanvas* ACanvas, const TRect& ATarget, const TRect& ASource, const TRect& AMargins,
      uint8_t AAlpha = 255, bool ATile = false);
  void Draw(HDC DC, const TRect& ATarget, uint8_t AAlpha = 255);

  void Clear() { SetHandle(nullptr); }
  GpImage* Handle() const { return FHandle; }
  // Disposes the old image (and its pixel buffer) for another one.
  void SetHandle(GpImage* AValue);
  TVYRImageFormatClass Format() const { return FFormat; }
  TVYRImagePixelOffsetMode PixelOffsetMode() const { return FPixelOffsetMode; }
  void SetPixelOffsetMode(TVYRImagePixelOffsetMode AValue) { FPixelOffsetMode = AValue; }
  TVYRBoolean Interpolation() const { return FInterpolation; }
  void SetInterpolation(TVYRBoolean AValue) { FInterpolation = AValue; }
  // 0 on failure.
  int32_t Width() const;
  int32_t Height() const;
  TRect ClientRect() const;
  bool IsEmpty() const { return FHandle == nullptr; }

protected:
  void AssignTo(TPersistent* ADest) override;
  virtual void Changed() {}
  // Redraws the image into a 32-bit premultiplied bitmap of its size.
  void ConvertToBitmap();

private:
  // Takes the handle together with the pixel buffer it was made over.
  void ReplaceHandle(GpImage* AValue, TVYRPixel32DynArray&& ABuffer);

  TVYRPixel32DynArray FBuffer;
  TVYRImagePixelOffsetMode FPixelOffsetMode = ipomDefault;
  TVYRBoolean FInterpolation = TVYRBoolean::Default;
  GpImage* FHandle = nullptr;
  TVYRImageFormatClass FFormat = nullptr;
};

// Crop, resize and clipboard operations on encoded pictures.
class VYR_API TVYRImageTools
{
public:
  TVYRImageTools() = delete;

  // Scales by AFactor (unless 1) after cutting the margins; the container keeps the picture's
  // format. The container's bytes change only once the new picture is encoded.
  static void CropAndResize(IVYRDataContainer* AContainer, double AFactor, const TRect& AMargins);
  static void Resize(IVYRDataContainer* AContainer, int32_t AWidth, int32_t AHeight);

  // The clipboard holds a bitmap or "PNG" data.
  static bool CanPasteFromClipboard();
  // Replaces the clipboard's content with the picture as a bitmap and as "PNG" data.
  static void CopyToClipboard(TVYRImage* AImage);
  // A new container with the clipboard's "PNG" bytes, else with its bitmap encoded as PNG; nil
  // when there is neither.
  static TComPtr<IVYRDataContainer> PasteFromClipboard();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Graphics_Images_TVYRImageFormatJPEG_ClassConstructor();
void VYR_Graphics_Images_Initialization();
void VYR_Graphics_Images_Finalization();
