// The picture handed between the host and its plug-ins: a counted object over a decoded picture
// whose every use that may run on several threads at once goes through the object's own lock.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Threading.h"

struct IJOVImage : IUnknown
{
  // Not locked.
  virtual bool STDMETHODCALLTYPE ApplyColorSchema(const TVYRColorSchema& ASchema) = 0;
  // Through the shared painter, so canvas drawing comes from one thread at a time.
  virtual void STDMETHODCALLTYPE Draw(TCanvas* ACanvas, const TRect& ARect, TVYRFitMode AFitMode,
      TVYRBoolean ASmoothing, bool ATile) = 0;
  // A failed draw draws nothing and raises nothing.
  virtual void STDMETHODCALLTYPE Draw(TVYR2DRender* ARender, const TRect& ARect, TVYRFitMode AFitMode,
      TVYRBoolean ASmoothing, bool ATile) = 0;
  // An independent copy.
  virtual TComPtr<IJOVImage> STDMETHODCALLTYPE Clone() = 0;
  // Not locked.
  virtual void STDMETHODCALLTYPE CopyToClipboard() = 0;
  // A new bitmap with defined alpha; the caller frees it.
  virtual TBitmap* STDMETHODCALLTYPE SaveToBitmap() = 0;
  // Nothing for a nil format.
  virtual void STDMETHODCALLTYPE SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat) = 0;
  // The format the picture was decoded from.
  virtual TVYRImageFormatClass STDMETHODCALLTYPE GetFormat() = 0;
  // An empty size for an empty picture.
  virtual TSize STDMETHODCALLTYPE GetSize() = 0;
  // Resized smoothly; the picture's own smoothing setting stays as it was.
  virtual void STDMETHODCALLTYPE SetSize(const TSize& ASize) = 0;
};
VYR_DECLARE_IID(IJOVImage, 0x4A1C6E2D, 0x93B5, 0x4F07, 0xA8, 0x2E, 0x61, 0xD4, 0x0B, 0x7C, 0x35, 0x9F)

// Owns its picture and lock; freed with the last reference.
class VYR_API TJOVImage : public TInterfacedObject, public IJOVImage
{
  VYR_CLASS(TJOVImage, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IJOVImage)
  VYR_INTERFACES_END
public:
  // An empty picture.
  TJOVImage();
  // The bitmap's alpha is taken as premultiplied.
  explicit TJOVImage(TBitmap* ABitmap);
  explicit TJOVImage(const String& AFileName);
  explicit TJOVImage(TStream* AStream);
  // The container's data stays locked while it is decoded.
  explicit TJOVImage(IVYRDataContainer* AContainer);
  // Premultiplied pixels, top row first.
  TJOVImage(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight);
  explicit TJOVImage(HBITMAP ABitmap);
  // A bitmap resource of the module.
  TJOVImage(HINSTANCE AInstance, const String& AResName);
  TJOVImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType);
  // Takes the picture over.
  explicit TJOVImage(TVYRImage* AImage);
  ~TJOVImage() override;

  bool STDMETHODCALLTYPE ApplyColorSchema(const TVYRColorSchema& ASchema) override;
  void STDMETHODCALLTYPE Draw(TCanvas* ACanvas, const TRect& ARect, TVYRFitMode AFitMode, TVYRBoolean ASmoothing,
      bool ATile) override;
  void STDMETHODCALLTYPE Draw(TVYR2DRender* ARender, const TRect& ARect, TVYRFitMode AFitMode, TVYRBoolean ASmoothing,
      bool ATile) override;
  TComPtr<IJOVImage> STDMETHODCALLTYPE Clone() override;
  void STDMETHODCALLTYPE CopyToClipboard() override;
  TBitmap* STDMETHODCALLTYPE SaveToBitmap() override;
  void STDMETHODCALLTYPE SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat) override;
  TVYRImageFormatClass STDMETHODCALLTYPE GetFormat() override;
  TSize STDMETHODCALLTYPE GetSize() override;
  void STDMETHODCALLTYPE SetSize(const TSize& ASize) override;

  TVYRImage* Picture() const { return FPicture; }
  TVYRCriticalSection* Lock() const { return FLock; }

private:
  // Takes the picture over and makes the lock.
  void Init(TVYRImage* APicture);

  TVYRImage* FPicture = nullptr;
  TVYRCriticalSection* FLock = nullptr;
};
