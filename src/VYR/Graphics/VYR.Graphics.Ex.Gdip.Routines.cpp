// Module VYR.Graphics.Ex.Gdip: its shared routines (see VYR.Graphics.Ex.Gdip.Routines.h).
#include "VYR.Graphics.Ex.Gdip.Routines.h"
#include "VYR.Graphics.Ex.Gdip.Entry.h"
#include "VYR.Geometry.h"

#include <cmath>

// Loads gdiplus.dll on demand, draws images stretched or tiled, saves them through an encoder and
// lets GDI+ work on a TStream. GDI+ calls made here go through the entry objects, which obtain
// their addresses from GdiplusProc. A draw with an alpha value first fetches cached attributes,
// then either stretches once, fills from a texture brush or repeats the source tile by tile.
// Saving finds the encoder by mime type and hands GDI+ a stream adapter. The cached attributes are
// plain file-level state, so Get and Finalize must not overlap, and Finalize belongs before GDI+
// is shut down.
VYR_IMPLEMENT_CLASS(EGdipException, Exception)
VYR_IMPLEMENT_CLASS(EVYRImageFormatError, Exception)
VYR_IMPLEMENT_CLASS(TVYRGdiplusStream, TStreamAdapter)

namespace
{
// gdiplus.dll, loaded by the first call into it and kept for the life of the process.
std::atomic<HMODULE> FGdiplusModule{nullptr};
} // namespace

// Gives null both when the DLL cannot be loaded and when it lacks the name. A failed load is not
// cached, so a later call tries again.
void* VYR_Gdiplus::GdiplusProc(const char* AName)
{
  HMODULE module = FGdiplusModule.load(std::memory_order_acquire);
  if (!module)
  {
    HMODULE loaded = LoadLibraryW(L"gdiplus.dll");
    if (!loaded)
      return nullptr;
    // module is null here, so the exchange succeeds only for the first thread. On failure it
    // writes the winner's handle into module, which is why the else branch assigns nothing and
    // only drops the extra reference.
    if (FGdiplusModule.compare_exchange_strong(module, loaded))
      module = loaded;
    else
      FreeLibrary(loaded); // another thread was first; module holds its handle
  }
  return reinterpret_cast<void*>(GetProcAddress(module, AName));
}

namespace
{
using namespace VYR_Gdiplus;
namespace Gp = Gdiplus::DllExports;

// Leaves colours unchanged. Element [3][3] multiplies alpha and is the one element that Get
// changes in its copy.
constexpr GpColorMatrix IdentityMatrix = {{
    {1, 0, 0, 0, 0},
    {0, 1, 0, 0, 0},
    {0, 0, 1, 0, 0},
    {0, 0, 0, 1, 0},
    {0, 0, 0, 0, 1},
}};

// The constant-alpha attributes: the alpha the handle was built for and its matrix.
GpImageAttributes* FAlphaAttributes = nullptr;
// 255 doubles as "nothing built": Get answers 255 before it compares with this field, so the value
// can never match a request.
uint8_t FAlphaAttributesAlpha = 255;
GpColorMatrix FAlphaAttributesMatrix = IdentityMatrix;

// What the last GpDrawImage drew (GpDrawImageLastCounts).
std::atomic<int32_t> FLastTextureFills{0};
// Counts the rectangles that passed the visibility test, whether or not GDI+ then drew them.
std::atomic<int32_t> FLastRectangles{0};

// The whole target filled from a brush of the source part in one go: the brush paints a bitmap
// of the target's size, which is drawn once. False when GDI+ cannot do it this way. A failed
// release raises.
bool DrawTextureFill(GpGraphics* AGraphics, GpImage* AImage, const TRect& ATarget, const TRect& ASource)
{
  Gdiplus::GpTexture* brush = nullptr;
  // The brush holds just the source part and repeats it in both directions. Until the last call of
  // this function nothing touches AGraphics, so on false the caller can still draw the tiles one
  // by one.
  if (GdipCreateTexture2I(AImage, Gdiplus::WrapModeTile, ASource.Left, ASource.Top, ASource.Width(), ASource.Height(),
          &brush) != Gdiplus::Ok)
    return false;
  TLeaveGuard brushGuard([&] { GdipCheck(GdipDeleteBrush(brush)); });
  GpBitmap* bitmap = GpCreateBitmap(ATarget.Width(), ATarget.Height(), nullptr, PixelFormat32bppPARGB);
  if (!bitmap)
    return false;
  TLeaveGuard bitmapGuard([&] { GdipCheck(GdipDisposeImage(bitmap)); });
  {
    // The inner block releases the canvas before the bitmap is used as a source below.
    GpGraphics* canvas = nullptr;
    if (GdipGetImageGraphicsContext(bitmap, &canvas) != Gdiplus::Ok)
      return false;
    TLeaveGuard canvasGuard([&] { GdipCheck(GdipDeleteGraphics(canvas)); });
    // Filling from (0, 0) of a bitmap of its own starts the pattern at the target's top-left
    // corner. Painted straight onto AGraphics, the brush would align to that surface's origin
    // instead.
    if (GdipFillRectangleI(canvas, brush, 0, 0, ATarget.Width(), ATarget.Height()) != Gdiplus::Ok)
      return false;
  }
  return GdipDrawImageRectRectI(AGraphics, bitmap, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), 0, 0,
             ATarget.Width(), ATarget.Height(), Gdiplus::UnitPixel, nullptr, nullptr, nullptr) == Gdiplus::Ok;
}

// One source rectangle stretched into one target rectangle.
void DrawStretched(GpGraphics* AGraphics, GpImage* AImage, GpImageAttributes* AAttributes, const TRect& ATarget,
    TRect ASource)
{
  // Starts as FALSE, so if the query fails the rectangle is skipped.
  BOOL visible = FALSE;
  GdipIsVisibleRectI(AGraphics, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), &visible);
  if (!visible)
    return;
  GpPixelOffsetMode mode = Gdiplus::PixelOffsetModeDefault;
  GdipCheck(GdipGetPixelOffsetMode(AGraphics, &mode));
  if (mode != Gdiplus::PixelOffsetModeHalf)
  {
    // Enlarging samples beyond the last row and column; leave them out.
    if (ATarget.Height() > ASource.Height() && ASource.Height() > 1)
      --ASource.Bottom;
    // Each axis is judged alone: a 10 x 10 source drawn into 30 x 10 becomes 9 x 10. A side of 1
    // is kept, since trimming it would leave nothing to draw. ASource is a copy, so the caller's
    // rectangle stays whole.
    if (ATarget.Width() > ASource.Width() && ASource.Width() > 1)
      --ASource.Right;
  }
  FLastRectangles.fetch_add(1, std::memory_order_relaxed);
  GdipDrawImageRectRectI(AGraphics, AImage, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(),
      ASource.Left, ASource.Top, ASource.Width(), ASource.Height(), Gdiplus::UnitPixel, AAttributes, nullptr,
      nullptr);
}

// AClassID is written only on a match. The comparison ignores case.
bool FindEncoder(const Gdiplus::ImageCodecInfo* ACodecs, UINT ACount, const String& AMimeType, CLSID& AClassID)
{
  for (UINT i = 0; i < ACount; ++i)
    if (ACodecs[i].MimeType && SameText(ACodecs[i].MimeType, AMimeType))
    {
      AClassID = ACodecs[i].Clsid;
      return true;
    }
  return false;
}

// Moves ACount bytes in steps the stream takes (a step may move less); stops when one moves
// nothing. Returns the count moved.
template <class F>
ULONG Transfer(ULONG ACount, F AStep)
{
  ULONG done = 0;
  while (done < ACount)
  {
    // ULONG counts can exceed what the stream's int32_t takes, so they are split: 3,000,000,000
    // bytes become steps of 2,147,483,647 and 852,516,353, if the stream moves each in full.
    int32_t n = AStep(done, static_cast<int32_t>(std::min<ULONG>(ACount - done, INT32_MAX)));
    if (n <= 0)
      break;
    done += static_cast<ULONG>(n);
  }
  return done;
}

// Turns a relative move into an absolute position. With a size of 100, moving -30 from the end
// gives 70, while -120 would give -20 and is refused.
HRESULT SeekTarget(TStream* AStream, int64_t AMove, DWORD AOrigin, int64_t& ATarget)
{
  int64_t base;
  switch (AOrigin)
  {
  case STREAM_SEEK_SET:
    base = 0;
    break;
  case STREAM_SEEK_CUR:
    base = AStream->Position();
    break;
  case STREAM_SEEK_END:
    base = AStream->Size();
    break;
  default:
    return STG_E_INVALIDFUNCTION;
  }
  // ATarget may already hold a bad value when this fails, so it counts only after S_OK.
  if (base < 0 || __builtin_add_overflow(base, AMove, &ATarget) || ATarget < 0)
    return STG_E_INVALIDFUNCTION;
  return S_OK;
}
} // namespace

const GpInterpolationMode InterpolationModeMap[3] = {
    Gdiplus::InterpolationModeDefault, Gdiplus::InterpolationModeLowQuality, Gdiplus::InterpolationModeHighQuality};
const GpPixelOffsetMode PixelOffsetModeMap[3] = {
    Gdiplus::PixelOffsetModeDefault, Gdiplus::PixelOffsetModeHalf, Gdiplus::PixelOffsetModeNone};
const GpColorMatrix GpDefaultColorMatrix = IdentityMatrix;

// Win32Error has the value 7, so a call made without gdiplus.dll reads "Code: 7" here.
EGdipException::EGdipException(GpStatus AStatus)
    : Exception(Format(L"Invalid operation in GDI+ (Code: %d)", {static_cast<int32_t>(AStatus)})), FStatus(AStatus)
{
}

void GdipCheck(GpStatus AStatus)
{
  if (AStatus != Gdiplus::Ok)
    throw EGdipException(AStatus);
}

GpBitmap* GpCreateBitmap(int32_t AWidth, int32_t AHeight, void* AScan0, GpPixelFormat AFormat)
{
  GpBitmap* result = nullptr;
  // The stride of AWidth * 4 fits 32-bit formats only: 10 pixels take 40 bytes. With a null AScan0
  // GDI+ allocates the pixels itself; a buffer passed in stays the caller's and must outlive the
  // bitmap. Failure gives null, not an exception.
  if (GdipCreateBitmapFromScan0(AWidth, AHeight, AWidth * 4, AFormat, static_cast<BYTE*>(AScan0), &result) !=
      Gdiplus::Ok)
    return nullptr;
  return result;
}

void GpDrawImage(GpGraphics* AGraphics, GpImage* AImage, GpImageAttributes* AAttributes, const TRect& ATarget,
    const TRect& ASource, bool ATile)
{
  // Reset before the early return, so a draw with an empty side reports 0 and 0, not the counts of
  // the draw before.
  FLastTextureFills.store(0, std::memory_order_relaxed);
  FLastRectangles.store(0, std::memory_order_relaxed);
  if (ASource.Width() == 0 || ASource.Height() == 0 || ATarget.Width() == 0 || ATarget.Height() == 0)
    return;
  // A target of the source's size holds exactly one tile, so it takes the plain path even when
  // tiling.
  if (!ATile || (ATarget.Width() == ASource.Width() && ATarget.Height() == ASource.Height()))
  {
    DrawStretched(AGraphics, AImage, AAttributes, ATarget, ASource);
    return;
  }
  // The brush path has no place for attributes, so a translucent draw always goes tile by tile.
  if (!AAttributes && DrawTextureFill(AGraphics, AImage, ATarget, ASource))
  {
    FLastTextureFills.store(1, std::memory_order_relaxed);
    return;
  }
  // The count includes a partial last tile: a target 100 wide and a source 30 wide need 4 columns,
  // the last starting at 90 and cut to 10.
  int32_t rows = vyCalcPatternCount(ATarget.Height(), ASource.Height());
  int32_t columns = vyCalcPatternCount(ATarget.Width(), ASource.Width());
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t column = 0; column < columns; ++column)
    {
      TRect tile(ATarget.Left + column * ASource.Width(), ATarget.Top + row * ASource.Height(), 0, 0);
      tile.Right = std::min(tile.Left + ASource.Width(), ATarget.Right);
      tile.Bottom = std::min(tile.Top + ASource.Height(), ATarget.Bottom);
      // The source is cut to the tile's size, so an edge tile is cropped, not squeezed. Equal
      // sizes also keep DrawStretched from trimming a row or column.
      TRect source(ASource.Left, ASource.Top, ASource.Left + tile.Width(), ASource.Top + tile.Height());
      DrawStretched(AGraphics, AImage, AAttributes, tile, source);
    }
}

TGpDrawImageCounts GpDrawImageLastCounts()
{
  return {FLastTextureFills.load(std::memory_order_relaxed), FLastRectangles.load(std::memory_order_relaxed)};
}

void GpDrawImage(GpGraphics* AGraphics, GpImage* AImage, const TRect& ATarget, const TRect& ASource, bool ATile,
    uint8_t AAlpha)
{
  // Alpha 255 yields null attributes, which keeps the texture brush path open.
  GpDrawImage(AGraphics, AImage, TVYRGdiplusAlphaBlendAttributes::Get(AAlpha), ATarget, ASource, ATile);
}

bool GpGetCodecByMimeType(const String& AMimeType, CLSID& AClassID)
{
  UINT count = 0, size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
    return false;
  // size is more than count records: the strings, MimeType among them, lie in the same block. The
  // buffer must therefore live until the search ends.
  std::vector<uint8_t> buffer(size);
  auto codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (GdipGetImageEncoders(count, size, codecs) != Gdiplus::Ok)
    return false;
  if (FindEncoder(codecs, count, AMimeType, AClassID))
    return true;
  // The registered name is image/jpeg; the common misspelling is tried only after the exact name
  // was not found.
  return SameText(AMimeType, L"image/jpg") && FindEncoder(codecs, count, L"image/jpeg", AClassID);
}

void GpSaveToStream(GpImage* AImage, TStream* AStream, const String& AMimeType, const GpEncoderParameters* AParameters)
{
  CLSID encoder;
  // Checked before the adapter exists, so an unknown type leaves the stream untouched.
  if (!GpGetCodecByMimeType(AMimeType, encoder))
    throw EVYRImageFormatError(Format(L"GDI+ has no codec for the \"%s\" mime-type", {AMimeType}));
  // Holds the adapter until the save returns. Its methods turn stream exceptions into HRESULTs, so
  // a failed write comes back as a GDI+ status and is raised by GdipCheck.
  TComPtr<IStream> adapter(New<TVYRGdiplusStream>(AStream));
  GdipCheck(GdipSaveImageToStream(AImage, adapter.Get(), &encoder, AParameters));
}

// ---------------------------------------------------------------------------------------------
// TVYRGdiplusAlphaBlendAttributes

GpImageAttributes* TVYRGdiplusAlphaBlendAttributes::Get(uint8_t AAlpha)
{
  // Null means "no attributes": opaque drawing needs no colour matrix.
  if (AAlpha == 255)
    return nullptr;
  if (AAlpha == FAlphaAttributesAlpha && FAlphaAttributes)
    return FAlphaAttributes;
  // Forget the old alpha first: should building fail, the next call builds again.
  FAlphaAttributesAlpha = 255;
  // Alpha 128 becomes about 0.502.
  FAlphaAttributesMatrix.m[3][3] = AAlpha / 255.0f;
  // One handle serves all alpha values and stays owned here. The next call with a different alpha
  // changes what an earlier result draws, so use the result at once and do not dispose of it.
  if (!FAlphaAttributes)
    GdipCheck(GdipCreateImageAttributes(&FAlphaAttributes));
  GdipCheck(GdipSetImageAttributesColorMatrix(FAlphaAttributes, Gdiplus::ColorAdjustTypeBitmap, TRUE,
      &FAlphaAttributesMatrix, nullptr, Gdiplus::ColorMatrixFlagsDefault));
  FAlphaAttributesAlpha = AAlpha;
  return FAlphaAttributes;
}

void TVYRGdiplusAlphaBlendAttributes::Finalize()
{
  // The state is back to its initial values before the handle is released, so a later Get builds a
  // new one.
  GpImageAttributes* attributes = FAlphaAttributes;
  FAlphaAttributes = nullptr;
  FAlphaAttributesAlpha = 255;
  FAlphaAttributesMatrix = IdentityMatrix;
  if (attributes)
    GdipDisposeImageAttributes(attributes);
}

// ---------------------------------------------------------------------------------------------
// TVYRGdiplusStream: no exception may cross into GDI+'s frames.

HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
  // Set first, so the error returns below report 0 bytes.
  if (pcbRead)
    *pcbRead = 0;
  if (!pv)
    return STG_E_INVALIDPOINTER;
  try
  {
    ULONG done = Transfer(cb, [&](ULONG AOffset, int32_t ACount) {
      return Stream()->Read(static_cast<uint8_t*>(pv) + AOffset, ACount);
    });
    if (pcbRead)
      *pcbRead = done;
    // A short read is not an error: S_FALSE with the count tells GDI+ that the data ended.
    return done == cb ? S_OK : S_FALSE;
  }
  catch (...)
  {
    return STG_E_READFAULT;
  }
}

HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
  if (pcbWritten)
    *pcbWritten = 0;
  if (!pv)
    return STG_E_INVALIDPOINTER;
  try
  {
    ULONG done = Transfer(cb, [&](ULONG AOffset, int32_t ACount) {
      return Stream()->Write(static_cast<const uint8_t*>(pv) + AOffset, ACount);
    });
    if (pcbWritten)
      *pcbWritten = done;
    // Unlike a short read, a short write is a failure, though the count still tells how much was
    // taken.
    return done == cb ? S_OK : STG_E_MEDIUMFULL;
  }
  catch (...)
  {
    return STG_E_WRITEFAULT;
  }
}

HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
  try
  {
    int64_t target = 0;
    HRESULT result = SeekTarget(Stream(), dlibMove.QuadPart, dwOrigin, target);
    if (FAILED(result))
      return result;
    int64_t position = Stream()->Seek(target, soBeginning);
    // A stream that stops elsewhere, for example at its end, is reported as an error, and the
    // caller's position is left unwritten.
    if (position != target)
      return STG_E_SEEKERROR;
    if (plibNewPosition)
      plibNewPosition->QuadPart = static_cast<uint64_t>(position);
    return S_OK;
  }
  catch (...)
  {
    return STG_E_SEEKERROR;
  }
}

HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::SetSize(ULARGE_INTEGER libNewSize)
{
  // Larger values would turn negative in the cast to int64_t.
  if (libNewSize.QuadPart > static_cast<uint64_t>(INT64_MAX))
    return STG_E_INVALIDFUNCTION;
  try
  {
    int64_t size = static_cast<int64_t>(libNewSize.QuadPart);
    Stream()->SetSize(size);
    // The size is read back because a stream may leave it unchanged without raising.
    return Stream()->Size() == size ? S_OK : STG_E_MEDIUMFULL;
  }
  catch (...)
  {
    return STG_E_MEDIUMFULL;
  }
}

// Writes go straight to the stream without a transaction, so there is nothing to roll back.
HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::Revert()
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRGdiplusStream::Stat(STATSTG* pstatstg, DWORD)
{
  if (!pstatstg)
    return STG_E_INVALIDPOINTER;
  // Clearing also leaves the name pointer null, so the caller has no string to free, whatever the
  // ignored flag asked for.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  try
  {
    pstatstg->type = STGTY_STREAM;
    // A negative size is reported as 0; cast to unsigned it would look enormous.
    pstatstg->cbSize.QuadPart = static_cast<uint64_t>(std::max<int64_t>(Stream()->Size(), 0));
    return S_OK;
  }
  catch (...)
  {
    return STG_E_ACCESSDENIED;
  }
}

