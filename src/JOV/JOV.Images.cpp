/*
 * Wraps one picture behind an image interface, so it can be drawn, copied, resized and saved. The
 * constructors differ only in where the picture comes from: each builds or receives one and passes
 * it to Init, which stores it and creates the lock. Drawing, cloning, resizing, saving and the
 * size and format queries hold that lock while they use the picture. Drawing on a canvas goes
 * through the shared painter and ends in the overload that takes a renderer.
 */
#include "JOV.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"

VYR_IMPLEMENT_CLASS(TJOVImage, TInterfacedObject)

namespace
{
// The bitmap is only a stepping stone, freed on return; the picture built from it belongs to the
// caller.
TVYRImage* FromBitmapResource(HINSTANCE AInstance, const String& AResName)
{
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->LoadFromResourceName(AInstance, AResName);
  return New<TVYRImage>(bitmap.Get(), afPremultiplied);
}

// Runs ALoad on a new empty picture. If the load throws, the guard frees the picture; otherwise
// Release hands it to the caller.
template <class F>
TVYRImage* EmptyThen(F&& ALoad)
{
  TFreeGuard<TVYRImage> picture(New<TVYRImage>());
  ALoad(picture.Get());
  return picture.Release();
}
} // namespace

TJOVImage::TJOVImage()
{
  Init(New<TVYRImage>());
}

TJOVImage::TJOVImage(TBitmap* ABitmap)
{
  Init(New<TVYRImage>(ABitmap, afPremultiplied));
}

TJOVImage::TJOVImage(const String& AFileName)
{
  Init(New<TVYRImage>(AFileName));
}

TJOVImage::TJOVImage(TStream* AStream)
{
  Init(New<TVYRImage>(AStream));
}

TJOVImage::TJOVImage(IVYRDataContainer* AContainer)
{
  Init(EmptyThen([AContainer](TVYRImage* APicture) { APicture->LoadFromStream(AContainer); }));
}

TJOVImage::TJOVImage(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  Init(EmptyThen([&](TVYRImage* APicture) { APicture->LoadFromBits(APixels, AWidth, AHeight, afPremultiplied); }));
}

TJOVImage::TJOVImage(HBITMAP ABitmap)
{
  Init(EmptyThen([ABitmap](TVYRImage* APicture) { APicture->LoadFromBitmap(ABitmap, nullptr); }));
}

TJOVImage::TJOVImage(HINSTANCE AInstance, const String& AResName)
{
  Init(FromBitmapResource(AInstance, AResName));
}

TJOVImage::TJOVImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  Init(EmptyThen([&](TVYRImage* APicture) { APicture->LoadFromResource(AInstance, AResName, AResType); }));
}

// Takes over AImage without copying it: the destructor frees it, so the caller must not.
TJOVImage::TJOVImage(TVYRImage* AImage)
{
  Init(AImage);
}

void TJOVImage::Init(TVYRImage* APicture)
{
  FPicture = APicture;
  FLock = New<TVYRCriticalSection>(this, L"Image.Lock");
}

TJOVImage::~TJOVImage()
{
  FreeAndNil(FPicture);
  FreeAndNil(FLock);
}

bool STDMETHODCALLTYPE TJOVImage::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  return FPicture->ApplyColorSchema(ASchema);
}

void STDMETHODCALLTYPE TJOVImage::Draw(TCanvas* ACanvas, const TRect& ARect, TVYRFitMode AFitMode, TVYRBoolean ASmoothing,
    bool ATile)
{
  ExPainter->BeginPaint(ACanvas);
  // Set only after BeginPaint has succeeded, so the two calls stay paired even when drawing
  // throws.
  TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
  Draw(ExPainter, ARect, AFitMode, ASmoothing, ATile);
}

void STDMETHODCALLTYPE TJOVImage::Draw(TVYR2DRender* ARender, const TRect& ARect, TVYRFitMode AFitMode,
    TVYRBoolean ASmoothing, bool ATile)
{
  TVYRLockScope lock(FLock);
  // A picture that cannot be drawn is simply not shown: the caller paints on regardless.
  try
  {
    FPicture->SetInterpolation(ASmoothing);
    TVYR2DRenderRawData clip = nullptr;
    // Returns before the cleanup guard exists, so a refused clip is not restored.
    if (!ARender->Clip(ARect, clip))
      return;
    TVYR2DRenderImage* image = nullptr;
    // Runs on every exit from here, also when CreateImage returns nil or drawing throws. The
    // renderer's image goes first, then the earlier clip comes back.
    TLeaveGuard cleanup([&] {
      FreeAndNil(image);
      ARender->ClipRestore(clip);
    });
    image = ARender->CreateImage(FPicture, suCopy);
    if (!image)
      return;
    const TRect target = vyFitRect(ARect, FPicture->Width(), FPicture->Height(), AFitMode, true);
    const TRect source(0, 0, image->Width(), image->Height());
    if (ATile)
      ARender->TileImage(image, target, source, nullptr);
    else
      ARender->DrawImage(image, target, source, static_cast<TVYR2DRenderImageAttributes*>(nullptr));
  }
  catch (...)
  {
  }
}

TComPtr<IJOVImage> STDMETHODCALLTYPE TJOVImage::Clone()
{
  TVYRLockScope lock(FLock);
  TFreeGuard<TVYRImage> copy(FPicture->Clone());
  TComPtr<IJOVImage> result(static_cast<IJOVImage*>(New<TJOVImage>(copy.Get())));
  // The new object owns the copy by now. Letting go earlier would leak it if the construction
  // threw; not letting go would free it twice.
  copy.Release();
  return result;
}

void STDMETHODCALLTYPE TJOVImage::CopyToClipboard()
{
  TVYRImageTools::CopyToClipboard(FPicture);
}

TBitmap* STDMETHODCALLTYPE TJOVImage::SaveToBitmap()
{
  TVYRLockScope lock(FLock);
  return FPicture->ToBitmap(afDefined);
}

void STDMETHODCALLTYPE TJOVImage::SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat)
{
  // Without a format nothing is written, and the caller gets no sign of it.
  if (!AFormat)
    return;
  TVYRLockScope lock(FLock);
  FPicture->SaveToStream(AStream, AFormat);
}

TVYRImageFormatClass STDMETHODCALLTYPE TJOVImage::GetFormat()
{
  TVYRLockScope lock(FLock);
  return FPicture->Format();
}

TSize STDMETHODCALLTYPE TJOVImage::GetSize()
{
  TVYRLockScope lock(FLock);
  const TRect r = FPicture->ClientRect();
  return TSize(r.Width(), r.Height());
}

void STDMETHODCALLTYPE TJOVImage::SetSize(const TSize& ASize)
{
  TVYRLockScope lock(FLock);
  // Draw leaves its own smoothing setting on the picture, so the current one is kept here and put
  // back after the resize, even if that throws.
  const TVYRBoolean smoothing = FPicture->Interpolation();
  FPicture->SetInterpolation(TVYRBoolean::True);
  TLeaveGuard restore([&] { FPicture->SetInterpolation(smoothing); });
  FPicture->Resize(ASize.cx, ASize.cy);
}
