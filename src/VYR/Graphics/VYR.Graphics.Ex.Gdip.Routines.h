// Module VYR.Graphics.Ex.Gdip, its shared routines: the status check, bitmaps over pixel buffers,
// stretched, tiled and constant-alpha image drawing, encoder lookup by MIME type, saving to a
// stream and the COM stream over the library's streams, which the bitmap and image modules use.
// GDI+ start-up and the GDI+ render are in VYR.Graphics.Ex.Gdip.h, a layer above.
// gdiplus.dll is loaded and its flat API resolved on first use, so loading the library costs
// nothing for a host that never draws.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.Types.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Common.h"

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
// What the last GpDrawImage drew (a seam for tests): texture fills and stretched rectangles.
struct TGpDrawImageCounts
{
  int32_t TextureFills = 0;
  int32_t Rectangles = 0;
};
VYR_API TGpDrawImageCounts GpDrawImageLastCounts();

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
