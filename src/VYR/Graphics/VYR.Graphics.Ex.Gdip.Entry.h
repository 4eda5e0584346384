// The GDI+ flat API resolved by name on first use: the library links no GDI+ entry point, so
// loading it costs nothing for a host that never draws. Internal to the library (not exported).
#pragma once
#include "Layer.Graphics.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <type_traits>

#include <atomic>

namespace VYR_Gdiplus
{
// The entry point of gdiplus.dll (loaded by the first call and kept for the life of the
// process); nil without the DLL or the name.
void* GdiplusProc(const char* AName);

// An entry point of the flat API, resolved by name on its first call. Without gdiplus.dll a
// call answers Win32Error (or does nothing).
template <class F>
struct TGpEntry;
// Matches the pointer type that decltype(&function) yields and splits it into result and
// parameters, so operator() has the entry's own signature. Callers write an ordinary call, and the
// compiler checks and converts the arguments as it would for the linked function.
template <class R, class... A>
struct TGpEntry<R (*)(A...)>
{
  // Name has to stay the first field: the entry macro initialises the object with one string in
  // braces, which fills Name and leaves Proc to its nullptr. The string is a literal, so nothing
  // owns or frees it.
  const char* Name;
  // The cached address. Null means "not resolved yet", also after a failed lookup, so a failure is
  // not remembered and the next call tries again. Once set it is never cleared.
  std::atomic<void*> Proc{nullptr};

  R operator()(A... AArgs)
  {
    // The fast path after the first success is this one load. No lock is needed: threads that both
    // find null look up the same name and store the same address.
    void* proc = Proc.load(std::memory_order_acquire);
    if (!proc)
    {
      proc = GdiplusProc(Name);
      if (!proc)
      {
        // The choice has to be made at compile time, because returning a status would not compile
        // for an entry whose result is void. There R() is simply an empty return; for other result
        // types it gives zero or null.
        if constexpr (std::is_same_v<R, Gdiplus::GpStatus>)
          return Gdiplus::Win32Error;
        else
          return R();
      }
      // Reached only with a non-null address, so a later call never goes through a failed lookup.
      Proc.store(proc, std::memory_order_release);
    }
    // The pointer is cast back to the exact type the entry was declared with. That type comes from
    // the SDK header through decltype, so the two cannot drift apart.
    return reinterpret_cast<R (*)(A...)>(proc)(AArgs...);
  }
};

// Every entry the library calls, one object each for the whole library.
#define VYR_GDIPLUS_ENTRY(NS, N) inline TGpEntry<decltype(&NS::N)> N{#N}
// Expands to an inline variable named like the function and holding that name as text. decltype
// only reads the declaration, so no import is created, and inline gives all source files the same
// object and cached address. Shutdown returns void, so without the DLL the call does nothing.
VYR_GDIPLUS_ENTRY(Gdiplus, GdiplusShutdown);
// Startup returns a status, so a missing gdiplus.dll shows up here as Win32Error. It has to
// succeed before the drawing entries below are used. These two functions are declared in Gdiplus
// itself, the others in Gdiplus::DllExports.
VYR_GDIPLUS_ENTRY(Gdiplus, GdiplusStartup);
// To add an entry, write one more line with the name exactly as the header declares it; a misspelt
// name fails to compile instead of failing at run time.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipAddPathArc);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipAddPathLine);
// A successful lock has to be ended by GdipBitmapUnlockBits with the same BitmapData.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipBitmapLockBits);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipBitmapUnlockBits);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCloneImage);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipClosePathFigure);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateBitmapFromHBITMAP);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateBitmapFromScan0);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateBitmapFromStream);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateFontFromLogfontW);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateFromHDC);
// The HBITMAP it creates belongs to the caller and is freed with DeleteObject, not with a GDI+
// call.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateHBITMAPFromBitmap);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateImageAttributes);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateLineBrushFromRect);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateMatrix);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateMatrix2);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreatePath);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreatePen1);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateRegion);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateSolidFill);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateStringFormat);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateTexture);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipCreateTexture2I);
// Frees solid, gradient and texture brushes alike.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteBrush);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteFont);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteGraphics);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteMatrix);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeletePath);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeletePen);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteRegion);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDeleteStringFormat);
// Also frees bitmaps; the flat API has no separate call for them.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDisposeImage);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDisposeImageAttributes);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawCurve2);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawEllipse);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawImageRectRectI);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawLine);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawLines);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawPath);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawPolygon);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawRectangle);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipDrawString);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillClosedCurve2);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillEllipse);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillPath);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillPolygon);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillRectangle);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipFillRectangleI);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetClip);
// Until GdipReleaseDC gives the DC back, the graphics object is busy and refuses other calls.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetDC);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageEncoders);
// Called before GdipGetImageEncoders, which needs the count and byte size it reports.
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageEncodersSize);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageGraphicsContext);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageHeight);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImagePixelFormat);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageRawFormat);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetImageWidth);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetInterpolationMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetPixelOffsetMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipGetWorldTransform);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipIsVisibleRect);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipIsVisibleRectI);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipLoadImageFromStreamICM);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipMeasureString);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipMultiplyWorldTransform);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipReleaseDC);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSaveImageToStream);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipScaleWorldTransform);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetClipRect);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetClipRegion);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetCompositingMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetImageAttributesColorMatrix);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetInterpolationMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetPenDashStyle);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetPixelOffsetMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetSmoothingMode);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetStringFormatAlign);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetStringFormatLineAlign);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipSetWorldTransform);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipStartPathFigure);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipTransformMatrixPoints);
VYR_GDIPLUS_ENTRY(Gdiplus::DllExports, GdipTranslateWorldTransform);
#undef VYR_GDIPLUS_ENTRY
} // namespace VYR_Gdiplus
