/*
 * Keeps a 32-bit picture divided into equal frames, and loads, saves, recolours, hit-tests and
 * draws it. The pixels live either in a DIB section or as a deflated block: CheckUnpacked goes
 * from the block to the section, Dormant goes back. Code that needs a given alpha form calls
 * CheckBitsState, which converts the pixels in place. Changes end in Changed, which drops the
 * cached frame states and tells the listeners unless an update is open. Drawing passes through one
 * global renderer state, whose lock is taken in Start and held until Finish.
 */
#include "VYR.Graphics.SkinImage.h"
#include "VYR.Hashes.h"
#include "VYR.Threading.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

VYR_IMPLEMENT_CLASS(EVYRSkinImageException, Exception)
VYR_IMPLEMENT_CLASS(EZLibError, Exception)
VYR_IMPLEMENT_CLASS(EZLibCompressError, EZLibError)
VYR_IMPLEMENT_CLASS(EZLibDecompressError, EZLibError)
VYR_IMPLEMENT_CLASS(TVYRSkinImageBitsStorage, TObject)
VYR_IMPLEMENT_CLASS_F(TVYRSkinImage, TVYRUnknownPersistent, &PlainFactory<TVYRSkinImage>)

TZCompressionLevel FSkinImageCompressionLevel = zcFastest;

namespace
{
// The first letter goes into the low byte, so a little-endian write puts the letters in the stream
// in reading order: "bits" becomes 0x73746962. The array bound of 5 counts the terminator, so a
// name of another length does not compile.
constexpr uint32_t ChunkID(const char (&AName)[5])
{
  return uint32_t(uint8_t(AName[0])) | uint32_t(uint8_t(AName[1])) << 8 | uint32_t(uint8_t(AName[2])) << 16 |
      uint32_t(uint8_t(AName[3])) << 24;
}

// Pixels travel raw in a bits chunk or deflated in a bitz chunk. The fram chunk is understood when
// reading, but WriteChunks does not produce it.
constexpr uint32_t ChunkBits = ChunkID("bits");
constexpr uint32_t ChunkBitz = ChunkID("bitz");
constexpr uint32_t ChunkDraw = ChunkID("draw");
constexpr uint32_t ChunkLayt = ChunkID("layt");
constexpr uint32_t ChunkIfam = ChunkID("ifam");
constexpr uint32_t ChunkFram = ChunkID("fram");

// These arrays have no terminator, so they are compared with memcmp over 8 bytes and must not be
// used as strings. SaveToStream writes this one; the two obsolete ones are recognised on reading.
constexpr char HeaderID[8] = {'V', 'Y', 'R', 'I', 'M', 'G', '3', '2'};
constexpr char HeaderIDObsolete2[8] = {'Z', 'I', 'Q', 'I', 'M', 'G', '3', '2'};
constexpr char HeaderIDObsolete1[8] = {'Z', 'i', 'V', 'u', 'd', 'E', 'z', 'a'};

// Pictures below this many pixels are never packed.
constexpr int32_t MinPackedPixelCount = 256;
// Deflate cannot shrink data by more than about 1032 : 1, so a packed stream claiming more
// pixels than that is damaged (checked before the pixels are ever allocated).
constexpr uint64_t MaxDeflateRatio = 1032;

// Indexed by TZCompressionLevel, so the entries must stay in that enum's order. To zlib 0 means
// stored, 1 fastest, -1 its default and 9 the smallest output.
constexpr int ZLevels[4] = {0, 1, -1, 9};

// The reverse of ChunkID, low byte first, for error messages.
String ChunkName(uint32_t AID)
{
  String result;
  for (int i = 0; i < 4; ++i)
    result += Char(uint8_t(AID >> (8 * i)));
  return result;
}

[[noreturn]] void RaiseBadChunk(uint32_t AID, const String& AReason)
{
  throw EVYRSkinImageException(L"The \"%s\" chunk is damaged: %s", {ChunkName(AID), AReason});
}

// The byte count of a picture's pixels; a negative side or more than 2^31 - 1 bytes make the
// chunk damaged.
int64_t CheckedPixelBytes(uint32_t AID, int32_t AWidth, int32_t AHeight)
{
  if (AWidth < 0 || AHeight < 0)
    RaiseBadChunk(AID, Format(L"negative size %dx%d", {AWidth, AHeight}));
  // The product is formed in 64 bits so that a size past the limit is seen: 30000 x 20000 pixels
  // need 2400000000 bytes, which a 32-bit int cannot hold.
  int64_t bytes = int64_t(AWidth) * AHeight * 4;
  if (bytes > INT32_MAX)
    RaiseBadChunk(AID, Format(L"%dx%d pixels do not fit in 2 GB", {AWidth, AHeight}));
  return bytes;
}

String ZLibMessage(int32_t ACode)
{
  const char* text = zError(ACode);
  return text ? String(text, text + std::strlen(text)) : Format(L"zlib error %d", {ACode});
}

// The exception type is a parameter so that each error class can throw its own kind. Z_BUF_ERROR
// only says that zlib could not go on with the buffers it had, so callers that inspect the outcome
// themselves let it through. Positive codes such as Z_STREAM_END count as success.
template <class E>
int32_t ZLibCheck(int32_t ACode, bool AAllowBufferError)
{
  if (ACode >= 0 || (AAllowBufferError && ACode == Z_BUF_ERROR))
    return ACode;
  throw E(ACode);
}

// The pixels of the renderer's current draw.
struct TRendererState
{
  // Made by the class constructor at the end of the file. It is entered in Start and left in
  // Finish, so the fields below belong to one draw at a time.
  TVYRCriticalSection* Lock = nullptr;
  // Created by the first Start and kept for later draws until the class destructor deletes it.
  HDC SourceDC = nullptr;
  // What SourceDC held before the picture's bitmap was selected; Finish puts it back.
  HGDIOBJ PreviousBitmap = nullptr;
  // AC_SRC_ALPHA makes AlphaBlend expect premultiplied source pixels, which is why Draw converts
  // the picture first. Start replaces the constant alpha of 255 with that of the draw.
  BLENDFUNCTION Blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  TVYRSkinImage* Image = nullptr;
  int32_t FrameIndex = 0;
  TCanvas* Canvas = nullptr;
  int32_t BlendCount = 0;
  // Chosen by Start for the whole draw: plain copying for an opaque frame at full alpha, blending
  // otherwise.
  void (*DrawPart)(const TRect& ATarget, const TRect& ASource, bool ATile) = nullptr;
  void (*FillPart)(const TRect& ATarget, TAlphaColor AColor) = nullptr;
  void (*FinishProc)() = nullptr;
};
// constinit makes the compiler insist on constant initialisation, so the state is valid before any
// dynamic initialiser runs.
constinit TRendererState Renderer;
} // namespace

// =============================================================================================
// Small types

void TVYRSkinImageTiledAreas::FormRect(const TRect& ARect)
{
  // The rectangle is just a carrier for four numbers, as stored in the streams: (10, 5, 40, 8)
  // means a first tile area of 5 pixels from 10 and a second of 8 pixels from 40.
  Part1TileStart = ARect.Left;
  Part1TileLength = ARect.Top;
  Part2TileStart = ARect.Right;
  Part2TileLength = ARect.Bottom;
}

EZLibError::EZLibError(int32_t ACode) : Exception(ZLibMessage(ACode)), FCode(ACode)
{
}

int32_t EZLibError::Check(int32_t ACode, bool AAllowBufferError)
{
  return ZLibCheck<EZLibError>(ACode, AAllowBufferError);
}

int32_t EZLibCompressError::Check(int32_t ACode, bool AAllowBufferError)
{
  return ZLibCheck<EZLibCompressError>(ACode, AAllowBufferError);
}

int32_t EZLibDecompressError::Check(int32_t ACode, bool AAllowBufferError)
{
  return ZLibCheck<EZLibDecompressError>(ACode, AAllowBufferError);
}

// =============================================================================================
// Packed pixels

TVYRSkinImageBitsStorage::TVYRSkinImageBitsStorage(const TVYRPixel32* APixels, int32_t APixelCount,
    TVYRBoolean AHasAlpha, TVYRSkinImageBitsState ABitsState, int32_t ASizeHint)
    : FHasAlpha(AHasAlpha), FBitsState(ABitsState)
{
  // A negative count is taken as no pixels; each pixel is 4 bytes.
  const uint32_t input = uint32_t(std::max(APixelCount, 0)) * 4;
  z_stream zs{};
  ZLibCheck<EZLibCompressError>(deflateInit(&zs, ZLevels[FSkinImageCompressionLevel]), false);
  TLeaveGuard endStream([&] { deflateEnd(&zs); });
  // The size of an earlier packing is the best first guess. Without one it is half the input plus
  // 12 bytes, with a third more for tiny inputs: 1024 bytes start at 524, 60 bytes at 30 + 12 + 20
  // = 62.
  size_t capacity = ASizeHint > 0 ? size_t(ASizeHint) : size_t(input) / 2 + 12 + (input < 100 ? input / 3 : 0);
  // Never more than the worst case: the buffer is fresh memory, and touching it costs.
  capacity = std::min<size_t>(capacity, deflateBound(&zs, input));
  void* buffer = GetMem(capacity);
  // Frees the buffer if zlib or an allocation fails. It captures the variable by reference, so it
  // follows the block when ReallocMem moves it.
  TLeaveGuard freeBuffer([&] { FreeMem(buffer); });
  zs.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(APixels));
  zs.avail_in = input;
  zs.next_out = static_cast<Bytef*>(buffer);
  zs.avail_out = uInt(capacity);
  for (;;)
  {
    // Z_FINISH ends the stream in one call if the output fits. Otherwise zlib stops with its state
    // intact, and the loop enlarges the buffer and calls again.
    int code = deflate(&zs, Z_FINISH);
    if (code == Z_STREAM_END)
      break;
    ZLibCheck<EZLibCompressError>(code, true);
    if (zs.avail_out == 0)
    {
      // Geometric growth, straight to the worst case once that is near: an incompressible
      // picture moves its buffer once, not thousands of times.
      const size_t bound = deflateBound(&zs, input);
      capacity = std::max<size_t>(capacity * 2, capacity + 256);
      // With 1000000 input bytes the first guess is 500012; doubled it is 1000024, already past
      // three quarters of the bound, so the bound itself is taken. The 256 bytes beyond total_out
      // make sure that the buffer grows in this branch too.
      if (capacity >= bound - bound / 4)
        capacity = std::max<size_t>(bound, zs.total_out + 256);
      ReallocMem(buffer, capacity);
      // The block may have moved, so the write position is worked out again from the bytes
      // produced so far.
      zs.next_out = static_cast<Bytef*>(buffer) + zs.total_out;
      zs.avail_out = uInt(capacity - zs.total_out);
    }
  }
  FSize = uint32_t(zs.total_out);
  // The block is shrunk only when more than 256 bytes are spare, and to no less than one byte, so
  // that a block remains even for size 0.
  if (capacity - FSize > 256)
    ReallocMem(buffer, std::max<uint32_t>(FSize, 1));
  FData = static_cast<uint8_t*>(buffer);
  // FData owns the block now; with the variable cleared, the guard has nothing of it left to free.
  buffer = nullptr;
}

TVYRSkinImageBitsStorage::TVYRSkinImageBitsStorage(TStream* AStream, int64_t AMaxSize, TVYRBoolean AHasAlpha,
    TVYRSkinImageBitsState ABitsState)
    : FHasAlpha(AHasAlpha), FBitsState(ABitsState)
{
  TVYRStreamHelper helper(AStream);
  // The length is taken as unsigned and compared in 64 bits, so a stored -1 counts as 4294967295
  // and is refused instead of passing as a small negative number. Both tests come before the
  // allocation, so a damaged length cannot ask for memory.
  uint32_t size = uint32_t(helper.ReadInt32());
  if (int64_t(size) > AMaxSize)
    RaiseBadChunk(ChunkBitz, Format(L"%u packed bytes claimed, %d left", {size, AMaxSize}));
  // A stream cut inside the packed bytes is a short read, as anywhere in the container.
  if (int64_t(size) > helper.Available())
    RaiseStreamReadError();
  FData = static_cast<uint8_t*>(GetMem(std::max<uint32_t>(size, 1)));
  FSize = size;
  AStream->ReadBuffer(FData, size);
}

// A deep copy: the two objects own separate blocks, and the alpha flag and bits state go along
// because the bytes cannot be interpreted without them.
TVYRSkinImageBitsStorage::TVYRSkinImageBitsStorage(const TVYRSkinImageBitsStorage& ASource)
    : TObject(), FSize(ASource.FSize), FHasAlpha(ASource.FHasAlpha), FBitsState(ASource.FBitsState)
{
  FData = static_cast<uint8_t*>(GetMem(std::max<uint32_t>(FSize, 1)));
  std::memcpy(FData, ASource.FData, FSize);
}

TVYRSkinImageBitsStorage::~TVYRSkinImageBitsStorage()
{
  FreeMem(FData);
}

TVYRSkinImageBitsStorage* TVYRSkinImageBitsStorage::Clone() const
{
  return New<TVYRSkinImageBitsStorage>(*this);
}

// Compares the packed bytes alone. The same pixels deflated at another level may give other bytes
// and then count as different.
bool TVYRSkinImageBitsStorage::Equals(const TObject* AObject) const
{
  if (!AObject || AObject->ClassType() != ClassType())
    return false;
  auto other = static_cast<const TVYRSkinImageBitsStorage*>(AObject);
  return other->FSize == FSize && std::memcmp(other->FData, FData, FSize) == 0;
}

// Hashes the same bytes that Equals compares, so equal storages have equal hashes.
int32_t TVYRSkinImageBitsStorage::GetHashCode() const
{
  uint32_t value = 0;
  TVYRHashCRC32::UpdateCore(value, FData, FSize);
  return int32_t(value);
}

// Writes the length and then the bytes, the layout that the stream constructor reads back.
void TVYRSkinImageBitsStorage::SaveToStream(TStream* AStream) const
{
  TVYRStreamHelper(AStream).WriteInt32(int32_t(FSize));
  AStream->WriteBuffer(FData, FSize);
}

// Inflates straight into the caller's array, which must have room for APixelCount pixels.
void TVYRSkinImageBitsStorage::Restore(TVYRPixel32* APixels, int32_t APixelCount, TVYRBoolean& AHasAlpha,
    TVYRSkinImageBitsState& ABitsState) const
{
  const uint32_t expected = uint32_t(std::max(APixelCount, 0)) * 4;
  z_stream zs{};
  ZLibCheck<EZLibDecompressError>(inflateInit(&zs), false);
  TLeaveGuard endStream([&] { inflateEnd(&zs); });
  zs.next_in = FData;
  zs.avail_in = FSize;
  // zlib refuses a nil output even for no bytes: a picture of no pixels inflates into a dummy.
  Bytef none = 0;
  zs.next_out = expected > 0 ? reinterpret_cast<Bytef*>(APixels) : &none;
  zs.avail_out = expected;
  int code = ZLibCheck<EZLibDecompressError>(inflate(&zs, Z_FINISH), true);
  // The stream has to end exactly at the last pixel. One that is too short leaves total_out below
  // the expected count, and one that is too long fills the output without reaching Z_STREAM_END.
  if (code != Z_STREAM_END || zs.total_out != expected)
    throw EVYRSkinImageException(L"Dormant data has been corrupted");
  // The caller's flags change only after the pixels have been restored in full.
  AHasAlpha = FHasAlpha;
  ABitsState = FBitsState;
}

// =============================================================================================
// Frame analysis

namespace
{
// Two trackers from the first pixel: alpha and the whole value. A differing alpha ends the scan.
struct TAnalysis
{
  uint8_t Alpha;
  uint32_t Value;
  bool AlphaVaries = false;
  bool ValueVaries = false;

  // The first pixel is the reference for both trackers, so there must be at least one; the Analyze
  // functions test for that beforehand.
  explicit TAnalysis(const TVYRPixel32& AFirst) : Alpha(AFirst.A), Value(AFirst.Value()) {}
  // False when the scan ends.
  bool Scan(const TVYRPixel32* APixels, int32_t ACount)
  {
    for (int32_t i = 0; i < ACount; ++i)
    {
      const TVYRPixel32& p = APixels[i];
      if (p.A != Alpha)
      {
        // Differing alphas settle the result as 1 whatever the remaining pixels hold, so reading
        // on would change nothing.
        AlphaVaries = true;
        return false;
      }
      // A differing colour does not end the scan, because a later pixel may still differ in alpha.
      if (!ValueVaries && p.Value() != Value)
        ValueVaries = true;
    }
    return true;
  }
  // Gives 0 if each alpha is 0, 1 for differing alphas or one partial alpha over several colours,
  // 2 for several colours at alpha 255, and otherwise the single colour of the frame. That colour
  // has a non-zero alpha in its top byte, so it cannot be mistaken for 0, 1 or 2.
  TVYRSkinImageFrameState Result() const
  {
    if (AlphaVaries)
      return 1;
    // Tested before the colours, because whatever lies under a zero alpha is invisible.
    if (Alpha == 0)
      return 0;
    if (ValueVaries)
      return Alpha == 255 ? 2 : 1;
    // The pixel is taken as premultiplied, while the fill that uses the state expects a plain
    // colour, so the alpha is divided out again.
    TVYRPixel32 p = TVYRPixel32::Create(uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value));
    TVYRColors::Unpremultiply(p);
    return p.Value();
  }
};
} // namespace

TVYRSkinImageFrameState TVYRSkinImageAnalyzer::Analyze(const TVYRPixel32* APixels, int32_t AWidth, const TRect& ARect)
{
  if (!APixels || ARect.IsEmpty())
    return 0;
  // The rectangle must lie inside the pixels, since nothing clips it here. The row offset is
  // computed as size_t so that large pictures do not overflow an int.
  TAnalysis analysis(APixels[size_t(ARect.Top) * AWidth + ARect.Left]);
  for (int32_t y = ARect.Top; y < ARect.Bottom; ++y)
    if (!analysis.Scan(APixels + size_t(y) * AWidth + ARect.Left, ARect.Width()))
      break;
  return analysis.Result();
}

TVYRSkinImageFrameState TVYRSkinImageAnalyzer::Analyze(const TVYRPixel32* APixels, int32_t ACount)
{
  if (!APixels || ACount <= 0)
    return 0;
  TAnalysis analysis(APixels[0]);
  analysis.Scan(APixels, ACount);
  return analysis.Result();
}

// =============================================================================================
// The picture: construction, notification, properties

TVYRSkinImage::TVYRSkinImage() = default;

TVYRSkinImage::TVYRSkinImage(const TVYRSkinImageChangeEvent& AOnChange)
{
  ListenerAdd(AOnChange);
}

TVYRSkinImage::~TVYRSkinImage()
{
  // ClearData frees the memory without the notice that Clear would send, so no listener is called
  // with an object being destroyed. The class name makes the call bind to this version without
  // virtual dispatch.
  TVYRSkinImage::ClearData();
}

void TVYRSkinImage::BeginUpdate()
{
  ++FUpdateCount;
}

// Ends one level of nesting. Only the outermost call reaches the listeners, and it does so even if
// nothing changed in between.
void TVYRSkinImage::EndUpdate()
{
  --FUpdateCount;
  Changed();
}

// Closes a level without a notice. Frame states dropped by changes inside the update stay dropped.
void TVYRSkinImage::CancelUpdate()
{
  --FUpdateCount;
}

void TVYRSkinImage::Changed()
{
  // Done before the update test, so code running inside an update also gets fresh frame states.
  FFrameStatesValid = false;
  if (FUpdateCount != 0)
    return;
  // A listener may remove itself while it is called.
  std::vector<TVYRSkinImageChangeEvent> listeners = FListeners;
  // Going over the copy also means that a listener added during the round is first called for the
  // next change, and one removed by another listener still gets this call.
  for (const TVYRSkinImageChangeEvent& listener : listeners)
    listener(this);
}

void TVYRSkinImage::ListenerAdd(const TVYRSkinImageChangeEvent& AEvent)
{
  if (AEvent)
    FListeners.push_back(AEvent);
}

// Removes the first match only, so an event added twice has to be removed twice.
void TVYRSkinImage::ListenerRemove(const TVYRSkinImageChangeEvent& AEvent)
{
  auto it = std::find(FListeners.begin(), FListeners.end(), AEvent);
  if (it != FListeners.end())
    FListeners.erase(it);
}

// Setting a value that is already there is silent: no notice is sent and the cached frame states
// stay valid. Any real change drops the states, even for a field that does not affect them.
#define VYR_SKIN_IMAGE_SETTER(Name, Type, Field) \
  void TVYRSkinImage::Set##Name(Type AValue)     \
  {                                              \
    if (Field == AValue)                         \
      return;                                    \
    Field = AValue;                              \
    Changed();                                   \
  }

VYR_SKIN_IMAGE_SETTER(AllowColoration, bool, FAllowColoration)
VYR_SKIN_IMAGE_SETTER(ContentOffsets, const TRect&, FContentOffsets)
VYR_SKIN_IMAGE_SETTER(HitTestMask, TVYRSkinImageHitTestMode, FHitTestMask)
VYR_SKIN_IMAGE_SETTER(HitTestMaskFrameIndex, int32_t, FHitTestMaskFrameIndex)
VYR_SKIN_IMAGE_SETTER(Layout, TVYRSkinImageLayout, FLayout)
VYR_SKIN_IMAGE_SETTER(Margins, const TRect&, FMargins)
VYR_SKIN_IMAGE_SETTER(SizingMode, TVYRSkinImageSizingMode, FSizingMode)
VYR_SKIN_IMAGE_SETTER(StretchMode, TVYRStretchMode, FStretchMode)
VYR_SKIN_IMAGE_SETTER(TiledAreas, const TVYRSkinImageTiledAreas&, FTiledAreas)
VYR_SKIN_IMAGE_SETTER(TiledAreasMode, TVYRSkinImageTiledAreasMode, FTiledAreasMode)
#undef VYR_SKIN_IMAGE_SETTER

void TVYRSkinImage::SetFrameCount(int32_t AValue)
{
  // Every frame holds pixels: a picture without any (a side of 0) has one frame, so no count
  // read from a file builds state tables for frames the picture does not have.
  AValue = std::min(AValue, FPixelCount > 0 ? (FLayout == ilVertical ? FHeight : FWidth) : 1);
  // The limit comes from the current layout and size, so both must be set before the count: a
  // vertical picture 30 pixels high that is asked for 50 frames gets 30.
  AValue = std::max(AValue, 1);
  if (AValue == FFrameCount)
    return;
  FFrameCount = AValue;
  Changed();
}

// Frames lie one below the other in the vertical layout and side by side otherwise. With a frame
// height of 30 and a width of 20, index 1 gives (0, 30, 20, 60).
TRect TVYRSkinImage::FrameRect(int32_t AIndex) const
{
  AIndex = CheckFrameIndex(AIndex);
  if (FLayout == ilVertical)
  {
    int32_t h = FrameHeight();
    return TRect(0, AIndex * h, FWidth, AIndex * h + h);
  }
  int32_t w = FrameWidth();
  return TRect(AIndex * w, 0, AIndex * w + w, FHeight);
}

// A requested mode takes effect only if its data is there: margins mode with zero margins falls
// back to the default, as does tiled mode with empty areas. With no mode requested, tiled areas
// win over margins.
TVYRSkinImageSizingMode TVYRSkinImage::ActualSizingMode() const
{
  if (FSizingMode != ismMargins && !FTiledAreas.IsEmpty())
    return ismTiledAreas;
  if (FSizingMode != ismTiledAreas && FMargins != TRect())
    return ismMargins;
  return ismDefault;
}

// =============================================================================================
// Pixels

void TVYRSkinImage::DoSetSize(int32_t AWidth, int32_t AHeight)
{
  FWidth = AWidth;
  FHeight = AHeight;
  // The product is an int, so callers must have checked the size beforehand, as DoCreateBits and
  // CheckedPixelBytes do.
  FPixelCount = AWidth * AHeight;
}

// The pixel memory belongs to the DIB section and goes with its handle, so both pointers are
// cleared together. The size stays, which Dormant relies on.
void TVYRSkinImage::ReleaseBits()
{
  if (FHandle)
    DeleteObject(FHandle);
  FHandle = nullptr;
  FPixels = nullptr;
}

// Drops the pixels in either form without a notice; layout, margins and frame count are kept. The
// Default alpha means not yet known, and GetHasAlpha settles it on demand.
void TVYRSkinImage::ClearData()
{
  FreeAndNil(FPackedStorage);
  ReleaseBits();
  DoSetSize(0, 0);
  FHasAlpha = TVYRBoolean::Default;
  FBitsState = ibsUnpremultiplied;
  FFrameStatesValid = false;
}

void TVYRSkinImage::DoCreateBits(int32_t AWidth, int32_t AHeight)
{
  // The old picture goes first, so if the creation below throws, the object is left as a valid 0 x
  // 0 picture.
  ClearData();
  // A negative side is no size: the picture stays 0 x 0.
  if (AWidth < 0 || AHeight < 0)
    return;
  // CreateDIBSection cannot make a bitmap with a zero side, so such a size, say 0 x 16, is just
  // recorded and there are no pixels.
  if (AWidth == 0 || AHeight == 0)
  {
    DoSetSize(AWidth, AHeight);
    return;
  }
  if (int64_t(AWidth) * AHeight * 4 > INT32_MAX)
    throw ENotEnoughGraphicResources(L"SkinImage", AWidth, AHeight);
  BITMAPINFO info;
  vyInitBitmap32Info(info, AWidth, AHeight);
  void* bits = nullptr;
  HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!handle || !bits)
  {
    if (handle)
      DeleteObject(handle);
    throw ENotEnoughGraphicResources(L"SkinImage", AWidth, AHeight);
  }
  FHandle = handle;
  FPixels = static_cast<TVYRPixel32*>(bits);
  // The size is set after the bitmap exists, so a non-zero pixel count is not recorded for a
  // bitmap that could not be made.
  DoSetSize(AWidth, AHeight);
}

void TVYRSkinImage::Clear()
{
  if (Empty())
    return;
  ClearData();
  Changed();
}

void TVYRSkinImage::CheckUnpacked()
{
  if (FPixels || !FPackedStorage)
    return;
  TVYRSkinImageBitsStorage* storage = FPackedStorage;
  // The storage is detached before DoCreateBits, because the ClearData in there would free it. The
  // guard deletes it at the end, also after an exception.
  FPackedStorage = nullptr;
  TFreeGuard<TVYRSkinImageBitsStorage> guard(storage);
  // Kept as the first buffer size for the next packing, which is likely to come out about as
  // large.
  FPackedSizeHint = int32_t(storage->Size());
  // The sides are passed by value, so they survive ClearData setting the fields to 0. That call
  // also resets the alpha flag and the bits state, which Restore then fills in again.
  DoCreateBits(FWidth, FHeight);
  storage->Restore(FPixels, FPixelCount, FHasAlpha, FBitsState);
}

void TVYRSkinImage::Dormant()
{
  if (Empty() || !FPixels || FPixelCount < MinPackedPixelCount)
    return;
  FreeAndNil(FPackedStorage);
  // The pixels are released only after the packing has succeeded, so an exception here leaves the
  // picture usable.
  FPackedStorage = New<TVYRSkinImageBitsStorage>(FPixels, FPixelCount, FHasAlpha, FBitsState, FPackedSizeHint);
  FPackedSizeHint = int32_t(FPackedStorage->Size());
  ReleaseBits();
}

// Converts in place, so the picture stays in the new state for later calls; there is no notice,
// since its look does not change.
void TVYRSkinImage::CheckBitsState(TVYRSkinImageBitsState AState)
{
  if (FBitsState == AState)
    return;
  CheckUnpacked();
  // Without alpha both forms hold the same bytes, so changing the flag is enough.
  if (HasAlpha())
  {
    GdiFlush();
    if (AState == ibsPremultiplied)
      TVYRColors::Premultiply(FPixels, FPixelCount);
    else
      TVYRColors::Unpremultiply(FPixels, FPixelCount);
  }
  FBitsState = AState;
}

// Works the answer out once and stores it. The first call may unpack the picture and may rewrite
// its pixels.
bool TVYRSkinImage::GetHasAlpha()
{
  if (FHasAlpha != TVYRBoolean::Default)
    return FHasAlpha == TVYRBoolean::True;
  CheckUnpacked();
  GdiFlush();
  TVYRSkinImageFrameState state = TVYRSkinImageAnalyzer::Analyze(FPixels, FPixelCount);
  // Any state but 0 means that at least one alpha is non-zero, so the alpha channel is real and
  // only an opaque result counts as having none.
  if (state != 0)
    FHasAlpha = TVYRBooleanHelper::From(!TVYRSkinImageFrameStateHelper(state).IsOpaque());
  else
  {
    // Every alpha is 0. A picture of zero pixels is fully transparent; otherwise the pixels
    // come from a source without alpha, where magenta is the colour key.
    bool allZero = FPixelCount > 0 && std::all_of(FPixels, FPixels + FPixelCount, [](const TVYRPixel32& p) { return p.Value() == 0; });
    // Becomes true as well once a magenta pixel is cleared below, as the picture then has
    // transparent places.
    bool keyed = allZero;
    if (!allZero)
    {
      // For example, black with alpha 0 becomes opaque black and magenta becomes a fully
      // transparent pixel. Without this step the whole picture would draw as nothing.
      for (int32_t i = 0; i < FPixelCount; ++i)
        if (TVYRColors::IsMask(FPixels[i]))
        {
          FPixels[i] = TVYRPixel32();
          keyed = true;
        }
        else
          FPixels[i].A = 255;
    }
    FHasAlpha = TVYRBooleanHelper::From(keyed);
  }
  return FHasAlpha == TVYRBoolean::True;
}

void TVYRSkinImage::LoadFromBits(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  // This frees the old pixels first, so APixels must not point into this picture. It also leaves
  // the alpha as not known, to be found from the new pixels when needed.
  DoCreateBits(AWidth, AHeight);
  if (FPixelCount > 0)
    std::memcpy(FPixels, APixels, size_t(FPixelCount) * 4);
  Changed();
}

void TVYRSkinImage::LoadFromBitmap(TVYRDib* ADib)
{
  // The surface may have GDI drawing still in the batch, and its memory is copied directly.
  GdiFlush();
  LoadFromBits(ADib->Colors(), ADib->Width(), ADib->Height());
}

void TVYRSkinImage::LoadFromBitmap(TBitmap* ABitmap)
{
  DoCreateBits(ABitmap->Width(), ABitmap->Height());
  if (FPixelCount > 0)
  {
    TVYRPixel32DynArray pixels = vyGetBitmapBits(ABitmap);
    // Copies the smaller of the two counts, so neither array is overrun if they differ.
    std::memcpy(FPixels, pixels.data(), std::min(pixels.size(), size_t(FPixelCount)) * 4);
    switch (ABitmap->PixelFormat())
    {
    case pf1bit:
    case pf4bit:
    case pf8bit:
    case pf15bit:
    case pf16bit:
    case pf24bit:
      // These formats have no usable alpha, so magenta marks the transparent pixels. A 32-bit
      // bitmap skips this and has its alpha judged by GetHasAlpha later.
      TVYRColors::MakeTransparent(FPixels, FPixelCount, TVYRColors::MaskPixel);
      break;
    default:
      break;
    }
    // DoCreateBits left the state as unpremultiplied, which stands for the other alpha formats.
    if (ABitmap->AlphaFormat() == afPremultiplied)
      FBitsState = ibsPremultiplied;
  }
  Changed();
}

void TVYRSkinImage::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, uint16_t(fmOpenRead | fmShareDenyNone)));
  LoadFromStream(stream.Get());
}

void TVYRSkinImage::LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType)
{
  // A bitmap resource is stored without the file header, so ReadPicture would not find its "BM"
  // mark. RT_BITMAP is a number cast to a pointer, hence the comparison of pointers.
  if (AType == RT_BITMAP)
  {
    TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>());
    bitmap->LoadFromResourceName(AInstance, AName);
    LoadFromBitmap(bitmap.Get());
    return;
  }
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AName, AType));
  LoadFromStream(stream.Get());
}

void TVYRSkinImage::SaveToFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get());
}

void TVYRSkinImage::SaveToFile(const String& AFileName, TVYRImageFormatClass AFormat)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get(), AFormat);
}

void TVYRSkinImage::SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat)
{
  if (Empty())
    return;
  if (AFormat == TVYRImageFormatBMP::ClassRef())
  {
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    SaveToBitmap(bitmap.Get());
    bitmap->SaveToStream(AStream);
    return;
  }
  CheckUnpacked();
  // The image is told which form the pixels are in, so they need no conversion here. HasAlpha runs
  // before the pixels are handed over, as it may still rewrite them.
  TAlphaFormat format = !HasAlpha() ? afIgnored : FBitsState == ibsPremultiplied ? afPremultiplied : afDefined;
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromBits(FPixels, FWidth, FHeight, format);
  image->SaveToStream(AStream, AFormat);
}

void TVYRSkinImage::SaveToBitmap(TVYRDib* ADib)
{
  // The target takes over the size even if this picture is empty, so it does not keep an old
  // image.
  ADib->Resize(FWidth, FHeight);
  if (Empty() || ADib->Empty())
    return;
  CheckUnpacked();
  // Converts the pixels of this picture itself, not a copy; the next draw turns them back.
  CheckBitsState(ibsUnpremultiplied);
  GdiFlush();
  std::memcpy(ADib->Colors(), FPixels, size_t(FPixelCount) * 4);
}

void TVYRSkinImage::SaveToBitmap(TBitmap* ABitmap)
{
  ABitmap->SetSize(FWidth, FHeight);
  if (Empty())
    return;
  CheckUnpacked();
  CheckBitsState(ibsUnpremultiplied);
  ABitmap->SetAlphaFormat(afIgnored);
  ABitmap->SetPixelFormat(pf32bit);
  GdiFlush();
  vySetBitmapBits(ABitmap, FPixels, FPixelCount);
  // Done after the 32-bit copy. With no alpha in use, the fourth byte can go without loss.
  if (!HasAlpha())
    ABitmap->SetPixelFormat(pf24bit);
}

bool TVYRSkinImage::GetPixel(int32_t X, int32_t Y, TVYRPixel32& APixel)
{
  // The pixel is returned premultiplied. On false APixel is left untouched.
  CheckUnpacked();
  CheckBitsState(ibsPremultiplied);
  // A point left or right of the picture is no pixel of a neighbouring row.
  if (!FPixels || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
    return false;
  GdiFlush();
  APixel = FPixels[size_t(Y) * FWidth + X];
  return true;
}

// =============================================================================================
// Frame states

void TVYRSkinImage::CheckFramesInfo()
{
  if (FFrameStatesValid)
    return;
  CheckUnpacked();
  // The analysis divides the alpha out of single-colour frames, so it has to be given
  // premultiplied pixels.
  CheckBitsState(ibsPremultiplied);
  GdiFlush();
  FFrameStates.assign(size_t(FFrameCount), 0);
  FContentFrameStates.assign(size_t(FFrameCount), 0);
  const bool margins = ActualSizingMode() == ismMargins;
  const TRect client = ClientRect();
  for (int32_t i = 0; i < FFrameCount; ++i)
  {
    TRect frame = FrameRect(i);
    TVYRSkinImageFrameState state = TVYRSkinImageAnalyzer::Analyze(FPixels, FWidth, frame);
    FFrameStates[i] = state;
    // The middle of a transparent or single-colour frame is the same as the whole, so it needs no
    // second scan. For other frames the part inside the margins is judged alone, so a shaded
    // border around a flat middle lets the renderer fill the middle.
    if (margins && !TVYRSkinImageFrameStateHelper(state).IsTransparent() && !TVYRSkinImageFrameStateHelper(state).IsColor())
    {
      // With margins of 5, a 30 x 30 frame at the origin leaves (5, 5, 25, 25).
      TRect content(frame.Left + FMargins.Left, frame.Top + FMargins.Top, frame.Right - FMargins.Right,
          frame.Bottom - FMargins.Bottom);
      // Margins larger than the frame (or negative ones) never reach outside the pixels.
      FContentFrameStates[i] = TVYRSkinImageAnalyzer::Analyze(FPixels, FWidth, TRect::Intersect(content, client));
    }
    else
      FContentFrameStates[i] = state;
  }
  // Set last, so an exception on the way leaves the states to be computed anew.
  FFrameStatesValid = true;
}

TVYRSkinImageFrameState TVYRSkinImage::GetFrameInfo(int32_t AIndex)
{
  CheckFramesInfo();
  if (AIndex < 0 || size_t(AIndex) >= FFrameStates.size())
    throw EVYRSkinImageException(L"Invalid FrameInfo Index");
  return FFrameStates[AIndex];
}

// The state of the part inside the margins in margins mode; in the other modes it equals the state
// of the whole frame.
TVYRSkinImageFrameState TVYRSkinImage::ContentFrameInfo(int32_t AIndex)
{
  CheckFramesInfo();
  if (AIndex < 0 || size_t(AIndex) >= FContentFrameStates.size())
    throw EVYRSkinImageException(L"Invalid FrameInfo Index");
  return FContentFrameStates[AIndex];
}

// =============================================================================================
// Colouring

void TVYRSkinImage::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  if (Empty() || !FAllowColoration || !ASchema.IsAssigned())
    return;
  CheckUnpacked();
  // The colour arithmetic needs plain colours, since premultiplied ones are darkened by their
  // alpha.
  CheckBitsState(ibsUnpremultiplied);
  GdiFlush();
  TVYRColors::ApplyColorSchema(FPixels, FPixelCount, ASchema);
  // Also drops the cached frame states, which may hold the old colour of single-colour frames.
  Changed();
}

// Unlike ApplyColorSchema, this does not ask whether colouring is allowed.
void TVYRSkinImage::ApplyTint(const TVYRPixel32& AColor)
{
  if (Empty())
    return;
  CheckUnpacked();
  CheckBitsState(ibsUnpremultiplied);
  GdiFlush();
  TVYRColors::Tint(FPixels, FPixelCount, AColor);
  Changed();
}

// =============================================================================================
// Drawing and hit testing

void TVYRSkinImage::Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrameIndex, int32_t AAlpha)
{
  // The value is narrowed to a byte further down, where 300 would turn into 44 instead of 255.
  AAlpha = std::clamp(AAlpha, 0, 255);
  // Tested before unpacking, so a packed picture outside the visible area stays packed.
  if (Empty() || !vyRectVisible(ACanvas, ARect))
    return;
  CheckUnpacked();
  CheckBitsState(ibsPremultiplied);
  AFrameIndex = CheckFrameIndex(AFrameIndex);
  TVYRSkinImageFrameState state = FrameInfo(AFrameIndex);
  if (TVYRSkinImageFrameStateHelper(state).IsTransparent())
    return;
  // A single-colour frame is drawn as a plain fill, without the renderer and its lock.
  if (TVYRSkinImageFrameStateHelper(state).IsColor())
  {
    TRect target = ARect;
    // A centred frame keeps its own size instead of filling ARect, matching the default branch of
    // the renderer.
    if (FStretchMode == isCenter && ActualSizingMode() == ismDefault)
    {
      TVYRRectHelper(target).CenterHorz(FrameWidth());
      TVYRRectHelper(target).CenterVert(FrameHeight());
    }
    vyFillRect(ACanvas, target, TAlphaColor(state), 0);
    return;
  }
  TVYRSkinImageRenderer::Start(this, ACanvas, AFrameIndex, uint8_t(AAlpha));
  // Created after Start has returned: a Start that throws gives the lock back itself, and Finish
  // must not leave it a second time.
  TLeaveGuard finish([] { TVYRSkinImageRenderer::Finish(); });
  TVYRSkinImageRenderer::Draw(ARect);
}

void TVYRSkinImage::Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrameIndex, bool AEnabled, uint8_t AAlpha)
{
  if (AEnabled)
  {
    Draw(ACanvas, ARect, AFrameIndex, AAlpha);
    return;
  }
  TFreeGuard<TVYRDib> surface(New<TVYRDib>(ARect.Width(), ARect.Height()));
  if (surface->Empty())
    return;
  surface->Reset();
  // Drawn at full alpha; AAlpha is applied in the final blend, so it does not count twice.
  Draw(surface->Canvas(), surface->ClientRect(), AFrameIndex, 255);
  surface->MakeDisabled(false);
  surface->DrawBlend(ACanvas, ARect, AAlpha, false);
}

bool TVYRSkinImage::HitTest(const TRect& ARect, int32_t X, int32_t Y)
{
  switch (FHitTestMask)
  {
  case ihtmOpaque:
    return true;
  case ihtmMask:
    return HitTestCore(ARect, FHitTestMaskFrameIndex, X, Y);
  default:
    return false;
  }
}

// Maps the point back from the drawn rectangle to the frame's pixels, using the same division into
// parts as the renderer, and reports a hit where the alpha is at least 128. An empty picture is
// hit everywhere.
bool TVYRSkinImage::HitTestCore(const TRect& ARect, int32_t AFrameIndex, int32_t X, int32_t Y)
{
  if (Empty())
    return true;
  const TRect source = FrameRect(AFrameIndex);
  // Keeps the mapping below from dividing by a zero width or height.
  if (ARect.IsEmpty())
    return false;
  // Scales the point from a target part to its source part: X 120 in a target 0..200 over a source
  // 0..50 gives 30.
  auto map = [&](const TRect& T, const TRect& S) {
    X = MulDiv(X - T.Left, S.Width(), T.Width()) + S.Left;
    Y = MulDiv(Y - T.Top, S.Height(), T.Height()) + S.Top;
  };
  auto mapParts = [&](const auto& ATargets, const auto& ASources) {
    for (size_t i = 0; i < ATargets.size(); ++i)
      if (ATargets[i].Contains(TPoint(X, Y)))
      {
        map(ATargets[i], ASources[i]);
        // Stops at the first part that holds the point; X and Y have changed by now, so testing
        // further parts would map them twice.
        return;
      }
  };
  switch (ActualSizingMode())
  {
  case ismMargins:
  {
    TVYRMarginPartBounds targets, sources;
    // Both lists come from the same function, so part i of the target corresponds to part i of the
    // source.
    vyCalcPartBounds(targets, FMargins, ARect, source, FStretchMode);
    vyCalcPartBounds(sources, FMargins, source, source, FStretchMode);
    mapParts(targets, sources);
    break;
  }
  case ismTiledAreas:
  {
    int32_t w = source.Width(), h = source.Height();
    mapParts(vyCalculateTiledAreas(ARect, FTiledAreas, w, h, FTiledAreasMode),
        vyCalculateTiledAreas(source, FTiledAreas, w, h, FTiledAreasMode));
    break;
  }
  default:
    map(ARect, source);
    break;
  }
  TVYRPixel32 pixel;
  // The frame test keeps a mapped point from picking up a pixel of a neighbouring frame.
  return source.Contains(TPoint(X, Y)) && GetPixel(X, Y, pixel) && pixel.A >= 128;
}

void TVYRSkinImage::SetFrameSize(const TSize& ASize)
{
  if (Empty() || ASize.cx <= 0 || ASize.cy <= 0 || ASize == FrameSize())
    return;
  // The load and the setters below each report a change; the open update merges them into one
  // notice.
  BeginUpdate();
  TLeaveGuard endUpdate([&] { EndUpdate(); });
  const int32_t count = FFrameCount;
  // The new picture is one column whatever the old layout was: three frames of 16 x 16 make 16 x
  // 48.
  TFreeGuard<TVYRDib> target(New<TVYRDib>(ASize.cx, count * ASize.cy));
  TFreeGuard<TVYRDib> cell(New<TVYRDib>(FrameWidth(), FrameHeight()));
  target->Reset();
  for (int32_t i = 0; i < count; ++i)
  {
    cell->Reset();
    // The frame is first drawn at its own size and then scaled as a whole, so margins and tiled
    // areas are scaled along with the rest.
    Draw(cell->Canvas(), cell->ClientRect(), i, 255);
    cell->DrawBlend(target->Canvas(), TRect(0, i * ASize.cy, ASize.cx, (i + 1) * ASize.cy), 255, true);
  }
  LoadFromBitmap(target.Get());
  // The layout comes before the count, which is limited by the height in the vertical layout.
  SetLayout(ilVertical);
  SetFrameCount(count);
  // Blending onto a cleared surface leaves premultiplied pixels, but LoadFromBitmap has marked
  // them as plain, so the state is corrected afterwards.
  FBitsState = ibsPremultiplied;
}

// =============================================================================================
// Assignment and comparison

void TVYRSkinImage::Assign(TPersistent* ASource)
{
  // DoAssign clears this picture before copying, so assigning it to itself would lose the pixels.
  if (ASource == this)
    return;
  BeginUpdate();
  TLeaveGuard endUpdate([&] { EndUpdate(); });
  DoAssign(ASource);
  // Inside the update this only drops the frame states; the listeners hear of it from EndUpdate.
  Changed();
}

// A bitmap replaces the pixels and leaves the drawing settings alone, another skin image brings
// both, and null or any other source changes nothing.
void TVYRSkinImage::DoAssign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TBitmap::StaticClass()))
  {
    LoadFromBitmap(static_cast<TBitmap*>(ASource));
    return;
  }
  if (!ASource || !ASource->InheritsFrom(TVYRSkinImage::StaticClass()))
    return;
  auto source = static_cast<TVYRSkinImage*>(ASource);
  ClearData();
  // A packed source is copied in packed form, so neither picture is inflated.
  if (source->IsPacked())
  {
    DoSetSize(source->FWidth, source->FHeight);
    FPackedStorage = source->FPackedStorage->Clone();
    FHasAlpha = source->FPackedStorage->HasAlpha();
    FBitsState = source->FPackedStorage->BitsState();
  }
  else
  {
    DoCreateBits(source->FWidth, source->FHeight);
    if (FPixelCount > 0)
    {
      GdiFlush();
      std::memcpy(FPixels, source->FPixels, size_t(FPixelCount) * 4);
    }
    // Set after DoCreateBits, which resets both fields.
    FBitsState = source->FBitsState;
    FHasAlpha = source->FHasAlpha;
  }
  DoAssignParams(source);
}

void TVYRSkinImage::DoAssignParams(TVYRSkinImage* ASource)
{
  // These two are written directly, with no notice of their own, so callers have to call Changed
  // afterwards, as Assign and AssignParams do.
  FAllowColoration = ASource->FAllowColoration;
  FSizingMode = ASource->FSizingMode;
  SetHitTestMask(ASource->FHitTestMask);
  SetLayout(ASource->FLayout);
  SetMargins(ASource->FMargins);
  SetStretchMode(ASource->FStretchMode);
  SetTiledAreas(ASource->FTiledAreas);
  SetTiledAreasMode(ASource->FTiledAreasMode);
  SetContentOffsets(ASource->FContentOffsets);
  // Comes after the layout and is limited by the pixels of this picture, not those of the source:
  // 10 frames applied to a vertical picture 4 pixels high become 4.
  SetFrameCount(ASource->FFrameCount);
  SetHitTestMaskFrameIndex(ASource->FHitTestMaskFrameIndex);
}

void TVYRSkinImage::AssignParams(TVYRSkinImage* ASource)
{
  BeginUpdate();
  TLeaveGuard endUpdate([&] { EndUpdate(); });
  DoAssignParams(ASource);
  Changed();
}

bool TVYRSkinImage::Equals(const TObject* AObject) const
{
  if (!AObject || AObject->ClassType() != ClassType())
    return false;
  auto other = static_cast<const TVYRSkinImage*>(AObject);
  if (other->FHeight != FHeight || other->FWidth != FWidth || other->FMargins != FMargins ||
      other->FAllowColoration != FAllowColoration || other->FHitTestMask != FHitTestMask ||
      other->FHitTestMaskFrameIndex != FHitTestMaskFrameIndex || other->FLayout != FLayout ||
      other->FStretchMode != FStretchMode || other->FTiledAreas != FTiledAreas ||
      other->FTiledAreasMode != FTiledAreasMode || other->FContentOffsets != FContentOffsets ||
      other->FSizingMode != FSizingMode || other->FFrameCount != FFrameCount)
    return false;
  // A packed and an unpacked picture count as different even if their pixels agree, since neither
  // is converted for the comparison.
  if ((other->FPixels != nullptr) != (FPixels != nullptr) || other->FPixelCount != FPixelCount)
    return false;
  if (IsPacked())
    return other->FPackedStorage && FPackedStorage->Equals(other->FPackedStorage);
  if (FPixels)
  {
    GdiFlush();
    return std::memcmp(FPixels, other->FPixels, size_t(FPixelCount) * 4) == 0;
  }
  return false;
}

int32_t TVYRSkinImage::GetHashCode() const
{
  // The packed and the unpacked form of one picture may hash differently, which fits Equals
  // treating them as unequal. A picture has to keep its form while it serves as a key.
  if (IsPacked())
    return FPackedStorage->GetHashCode();
  if (!FPixels)
    return 0;
  uint32_t value = 0;
  TVYRHashCRC32::UpdateCore(value, FPixels, uint32_t(FPixelCount));
  return int32_t(value);
}

// =============================================================================================
// The container

void TVYRSkinImage::LoadFromStream(TStream* AStream)
{
  // Runs before the update is opened, so listeners may hear of the emptied picture first and of
  // the loaded one afterwards. Settings that the stream does not carry keep their old values.
  Clear();
  BeginUpdate();
  TLeaveGuard endUpdate([&] { EndUpdate(); });
  ReadPicture(AStream);
}

void TVYRSkinImage::ReadPicture(TStream* AStream)
{
  TVYRSkinImageHeader header;
  // A stream shorter than the header leaves the picture empty and raises nothing.
  if (AStream->Read(&header, sizeof(header)) < int64_t(sizeof(header)))
    return;
  if (header.Version == 1)
  {
    if (std::memcmp(header.ID, HeaderID, 8) == 0)
      return ReadContainer(AStream);
    if (std::memcmp(header.ID, HeaderIDObsolete2, 8) == 0)
      return ReadObsolete(AStream, 2);
    if (std::memcmp(header.ID, HeaderIDObsolete1, 8) == 0)
      return ReadObsolete(AStream, 1);
  }
  // No container was recognised, so the stream goes back to where it began and the bitmap or image
  // reader sees the data from its first byte.
  AStream->Seek(-int64_t(sizeof(header)), soCurrent);
  if (header.ID[0] == 'B' && header.ID[1] == 'M')
  {
    TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>());
    bitmap->LoadFromStream(AStream);
    LoadFromBitmap(bitmap.Get());
    return;
  }
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromStream(AStream);
  TFreeGuard<TVYRBitmap> bitmap(image->ToBitmap(afIgnored));
  LoadFromBitmap(bitmap.Get());
}

void TVYRSkinImage::ReadContainer(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  const uint32_t count = uint32_t(helper.ReadInt32());
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint32_t id = uint32_t(helper.ReadInt32());
    const int32_t size = helper.ReadInt32();
    // A negative size would send the seek below backwards, so reading ends here with the chunks
    // taken so far.
    if (size < 0)
      break;
    const int64_t start = AStream->Position();
    // Moves to the end of the chunk whatever ReadChunk consumed: a chunk of 40 bytes starting at
    // 100 is followed by the next at 140. This is how unknown chunks and extra fields at the end
    // of known ones are passed over.
    TLeaveGuard skip([&] { AStream->Seek(start + size, soBeginning); });
    ReadChunk(AStream, id, size);
  }
}

void TVYRSkinImage::ReadChunk(TStream* AStream, uint32_t AID, int32_t ASize)
{
  TVYRStreamHelper helper(AStream);
  switch (AID)
  {
  case ChunkBits:
  case ChunkBitz:
    ReadPixelChunk(AStream, AID, ASize);
    break;
  case ChunkDraw:
  {
    const int32_t flags = helper.ReadInt32();
    const uint8_t stretch = helper.ReadByte();
    SetAllowColoration((flags & 1) != 0);
    // A byte beyond the last mode is taken as isCenter, so the field cannot receive a value
    // outside the enum.
    SetStretchMode(TVYRStretchMode(std::min<uint8_t>(stretch, isCenter)));
    // If both bits are set, margins win.
    SetSizingMode((flags & 2) ? ismMargins : (flags & 4) ? ismTiledAreas : ismDefault);
    break;
  }
  case ChunkLayt:
  {
    const uint8_t layout = helper.ReadByte();
    const int32_t frameCount = helper.ReadInt32();
    const TRect margins = helper.ReadRect();
    const TRect contentOffsets = helper.ReadRect();
    const uint8_t tiledAreasMode = helper.ReadByte();
    TVYRSkinImageTiledAreas areas;
    areas.FormRect(helper.ReadRect());
    // The layout goes before the frame count, whose limit depends on it. The pixel chunk must also
    // have been read already, since a picture without pixels accepts one frame only; WriteChunks
    // keeps that order.
    SetLayout(layout == 1 ? ilVertical : ilHorizontal);
    SetFrameCount(frameCount);
    SetMargins(margins);
    SetContentOffsets(contentOffsets);
    SetTiledAreasMode(tiledAreasMode == 1 ? tpmVertical : tpmHorizontal);
    SetTiledAreas(areas);
    break;
  }
  case ChunkIfam:
    ReadFrameInfoChunk(AStream, ASize);
    break;
  case ChunkFram:
  {
    // The same two fields that open an ifam chunk, without the frame states.
    const uint8_t mask = helper.ReadByte();
    const int32_t index = helper.ReadInt32();
    SetHitTestMask(TVYRSkinImageHitTestMode(std::min<uint8_t>(mask, ihtmTransparent)));
    SetHitTestMaskFrameIndex(index);
    break;
  }
  default:
    break;
  }
}

void TVYRSkinImage::ReadPixelChunk(TStream* AStream, uint32_t AID, int32_t ASize)
{
  TVYRStreamHelper helper(AStream);
  // Packed bytes never replace pixels read before; a later packed chunk replaces earlier packed bytes.
  if (AID == ChunkBitz && FPixels)
    throw EVYRSkinImageException(L"InvalidState");
  const int32_t flags = helper.ReadInt32();
  const int32_t width = helper.ReadInt32();
  const int32_t height = helper.ReadInt32();
  const int64_t bytes = CheckedPixelBytes(AID, width, height);
  const TVYRBoolean hasAlpha = TVYRBooleanHelper::From((flags & 1) != 0);
  const TVYRSkinImageBitsState bitsState = (flags & 2) ? ibsPremultiplied : ibsUnpremultiplied;
  if (AID == ChunkBits)
  {
    // The pixels must lie in the chunk (and so in the stream) before any is allocated.
    if (bytes > int64_t(ASize) - 12)
      RaiseBadChunk(AID, Format(L"%dx%d pixels do not fit in %d bytes", {width, height, ASize}));
    if (bytes > helper.Available())
      RaiseStreamReadError();
    // Resets the alpha flag and the bits state, so the values from the chunk are assigned after
    // it.
    DoCreateBits(width, height);
    if (FPixelCount > 0)
      AStream->ReadBuffer(FPixels, bytes);
    FHasAlpha = hasAlpha;
    FBitsState = bitsState;
    return;
  }
  // The 16 bytes are the flags, width, height and packed length; what remains of the chunk is the
  // most that the packed data may take.
  TVYRSkinImageBitsStorage* storage = New<TVYRSkinImageBitsStorage>(AStream, int64_t(ASize) - 16, hasAlpha, bitsState);
  TFreeGuard<TVYRSkinImageBitsStorage> guard(storage);
  // For example 100 packed bytes may stand for at most 100 x 1032 + 64 = 103264 bytes of pixels.
  if (uint64_t(bytes) > uint64_t(storage->Size()) * MaxDeflateRatio + 64)
    RaiseBadChunk(AID, Format(L"%u packed bytes cannot hold %dx%d pixels", {storage->Size(), width, height}));
  // ClearData sets the size to 0 and frees any earlier storage, so it has to come before the next
  // two steps. The pixels stay packed until something calls CheckUnpacked.
  ClearData();
  DoSetSize(width, height);
  FPackedStorage = guard.Release();
  FHasAlpha = hasAlpha;
  FBitsState = bitsState;
}

void TVYRSkinImage::ReadFrameInfoChunk(TStream* AStream, int32_t ASize)
{
  TVYRStreamHelper helper(AStream);
  const uint8_t mask = helper.ReadByte();
  const int32_t index = helper.ReadInt32();
  // These setters may call Changed, which marks the frame states invalid, so the states are read
  // after them.
  SetHitTestMask(TVYRSkinImageHitTestMode(std::min<uint8_t>(mask, ihtmTransparent)));
  SetHitTestMaskFrameIndex(index);
  // States are taken from a complete chunk only: a short one would read the next chunk's bytes.
  const int64_t stateBytes = int64_t(FFrameCount) * 4;
  // The 5 bytes are the mask and the index. Three frames need 5 + 12 = 17 bytes for one table and
  // 29 for both. The frame count has to be known from the layt chunk by now.
  if (ASize < 5 + stateBytes)
    return;
  FFrameStates.resize(size_t(FFrameCount));
  FContentFrameStates.resize(size_t(FFrameCount));
  AStream->ReadBuffer(FFrameStates.data(), stateBytes);
  if (ASize >= 5 + 2 * stateBytes)
    AStream->ReadBuffer(FContentFrameStates.data(), stateBytes);
  else
    FContentFrameStates = FFrameStates;
  FFrameStatesValid = true;
}

// Reads the older layouts, which are one fixed run of fields instead of chunks, so the order of
// the reads is the format. Both kinds share it except for the stretch values and a block of bytes
// after the pixels.
void TVYRSkinImage::ReadObsolete(TStream* AStream, int32_t AKind)
{
  TVYRStreamHelper helper(AStream);
  const int32_t byteCount = helper.ReadInt32();
  const bool premultiplied = helper.ReadByte() != 0;
  const bool hasAlpha = helper.ReadByte() != 0;
  const int32_t frameCount = helper.ReadInt32();
  const uint8_t hitTestMask = helper.ReadByte();
  const int32_t hitTestMaskFrameIndex = helper.ReadInt32();
  const uint8_t layout = helper.ReadByte();
  const TRect margins = helper.ReadRect();
  uint8_t stretch = helper.ReadByte();
  TVYRSkinImageTiledAreas areas;
  areas.FormRect(helper.ReadRect());
  const uint8_t tiledAreasMode = helper.ReadByte();
  const int32_t width = helper.ReadInt32();
  const int32_t height = helper.ReadInt32();
  // The first kind counts the stretch modes one higher: 0 and 1 become 0, 2 becomes 1 and 3
  // becomes 2.
  if (AKind == 1)
    stretch = stretch <= 1 ? 0 : uint8_t(stretch - 1);

  // Serves only as the name shown in the error messages; these layouts have no chunks.
  const uint32_t id = ChunkID("head");
  const int64_t bytes = CheckedPixelBytes(id, width, height);
  // The pixel count is stored apart from the size: it never may write past the pixels.
  if (byteCount < 0 || byteCount > bytes)
    RaiseBadChunk(id, Format(L"%d pixel bytes for %dx%d pixels", {byteCount, width, height}));
  if (byteCount > helper.Available())
    RaiseStreamReadError();
  DoCreateBits(width, height);
  if (byteCount > 0)
    AStream->ReadBuffer(FPixels, byteCount);
  // Set after the pixels exist and before the frame count, because the count is limited by both.
  SetLayout(layout == 1 ? ilVertical : ilHorizontal);
  SetFrameCount(frameCount);
  SetTiledAreas(areas);
  SetTiledAreasMode(tiledAreasMode == 1 ? tpmVertical : tpmHorizontal);
  SetMargins(margins);
  SetHitTestMaskFrameIndex(hitTestMaskFrameIndex);
  SetHitTestMask(TVYRSkinImageHitTestMode(std::min<uint8_t>(hitTestMask, ihtmTransparent)));
  SetStretchMode(TVYRStretchMode(std::min<uint8_t>(stretch, isCenter)));
  FHasAlpha = TVYRBooleanHelper::From(hasAlpha);
  FBitsState = premultiplied ? ibsPremultiplied : ibsUnpremultiplied;
  // The second kind has one more byte per frame here, which is not used. The skip is bounded by
  // what the stream still holds.
  if (AKind == 2)
    helper.Skip(std::min<int64_t>(std::max(frameCount, 0), helper.Available()));
  TRect offsets;
  // The offsets may be missing at the end of the data. A partial read could have filled some of
  // the fields, so all four are then set back to 0.
  if (AStream->Read(&offsets, sizeof(offsets)) < int64_t(sizeof(offsets)))
    offsets = TRect();
  SetContentOffsets(offsets);
}

void TVYRSkinImage::SaveToStream(TStream* AStream)
{
  // Settling the states may unpack the pixels; a picture still packed afterwards writes its
  // packed bytes as they are.
  HasAlpha();
  CheckFramesInfo();
  TVYRStreamHelper helper(AStream);
  TVYRSkinImageHeader header;
  std::memcpy(header.ID, HeaderID, 8);
  header.Version = 1;
  AStream->WriteBuffer(&header, sizeof(header));
  // The number of chunks is known only after writing them, so a 0 holds the place and is
  // overwritten later. The stream therefore has to support seeking.
  const int64_t countPosition = AStream->Position();
  helper.WriteInt32(0);
  int32_t count = 0;
  WriteChunks(AStream, count);
  const int64_t end = AStream->Position();
  AStream->Seek(countPosition, soBeginning);
  helper.WriteInt32(count);
  // Returns behind the last chunk, so a caller can go on writing after the picture.
  AStream->Seek(end, soBeginning);
}

void TVYRSkinImage::WritePixelChunk(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  // A picture of 16 x 16, exactly 256 pixels, is the smallest that gets packed. Smaller ones, and
  // all of them at level zcNone, are written raw.
  const bool pack = FSkinImageCompressionLevel != zcNone && FPixelCount >= MinPackedPixelCount;
  int64_t start;
  helper.BeginWriteChunk(int32_t(pack ? ChunkBitz : ChunkBits), start);
  if (!pack)
  {
    CheckUnpacked();
    // Bit 1 is alpha and bit 2 premultiplied, as ReadPixelChunk takes them apart.
    helper.WriteInt32((HasAlpha() ? 1 : 0) | (FBitsState == ibsPremultiplied ? 2 : 0));
    helper.WriteInt32(FWidth);
    helper.WriteInt32(FHeight);
    GdiFlush();
    AStream->WriteBuffer(FPixels, int64_t(FPixelCount) * 4);
  }
  else if (FPackedStorage)
  {
    // The flags come from the storage, because they must describe the packed bytes that are
    // written unchanged.
    const TVYRBoolean hasAlpha = FPackedStorage->HasAlpha();
    helper.WriteInt32((hasAlpha == TVYRBoolean::True ? 1 : 0) | (FPackedStorage->BitsState() == ibsPremultiplied ? 2 : 0));
    helper.WriteInt32(FWidth);
    helper.WriteInt32(FHeight);
    FPackedStorage->SaveToStream(AStream);
  }
  else
  {
    // Asked first, since it may rewrite the pixels and settles FHasAlpha, both of which go into
    // the storage below.
    const bool hasAlpha = HasAlpha();
    helper.WriteInt32((hasAlpha ? 1 : 0) | (FBitsState == ibsPremultiplied ? 2 : 0));
    helper.WriteInt32(FWidth);
    helper.WriteInt32(FHeight);
    GdiFlush();
    // Packed for the stream only; the picture keeps its unpacked pixels and just remembers the
    // size for next time.
    TFreeGuard<TVYRSkinImageBitsStorage> storage(
        New<TVYRSkinImageBitsStorage>(FPixels, FPixelCount, FHasAlpha, FBitsState, FPackedSizeHint));
    storage->SaveToStream(AStream);
    FPackedSizeHint = int32_t(storage->Size());
  }
  helper.EndWriteChunk(start);
}

void TVYRSkinImage::WriteChunks(TStream* AStream, int32_t& ACount)
{
  TVYRStreamHelper helper(AStream);
  int64_t start;
  if (FPixelCount > 0)
  {
    WritePixelChunk(AStream);
    ++ACount;
  }

  helper.BeginWriteChunk(int32_t(ChunkDraw), start);
  // The reverse of the draw branch in ReadChunk; at most one of the two sizing bits is set.
  helper.WriteInt32((FAllowColoration ? 1 : 0) | (FSizingMode == ismMargins ? 2 : 0) | (FSizingMode == ismTiledAreas ? 4 : 0));
  helper.WriteByte(uint8_t(FStretchMode));
  helper.EndWriteChunk(start);
  ++ACount;

  // Has to follow the pixel chunk and precede ifam: the reader limits the frame count by the
  // pixels and then uses it to size the state tables.
  helper.BeginWriteChunk(int32_t(ChunkLayt), start);
  helper.WriteByte(FLayout == ilVertical ? 1 : 0);
  helper.WriteInt32(FFrameCount);
  helper.WriteRect(FMargins);
  helper.WriteRect(FContentOffsets);
  helper.WriteByte(FTiledAreasMode == tpmVertical ? 1 : 0);
  helper.WriteRect(FTiledAreas.ToRect());
  helper.EndWriteChunk(start);
  ++ACount;

  // Brings both tables up to date with one entry per frame. No lengths are written, so the reader
  // works them out from the frame count.
  CheckFramesInfo();
  helper.BeginWriteChunk(int32_t(ChunkIfam), start);
  helper.WriteByte(uint8_t(FHitTestMask));
  helper.WriteInt32(FHitTestMaskFrameIndex);
  AStream->WriteBuffer(FFrameStates.data(), int64_t(FFrameStates.size()) * 4);
  AStream->WriteBuffer(FContentFrameStates.data(), int64_t(FContentFrameStates.size()) * 4);
  helper.EndWriteChunk(start);
  ++ACount;
}

// =============================================================================================
// The renderer

namespace
{
bool RendererBlend(const TRect& ATarget, const TRect& ASource, HDC ASourceDC)
{
  // Counts the calls, whether or not AlphaBlend succeeds. AlphaBlend also stretches when the two
  // sizes differ.
  ++Renderer.BlendCount;
  return AlphaBlend(Renderer.Canvas->Handle(), ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), ASourceDC,
      ASource.Left, ASource.Top, ASource.Width(), ASource.Height(), Renderer.Blend);
}

void DrawPartAlpha(const TRect& ATarget, const TRect& ASource, bool ATile)
{
  // Empty parts are normal, for instance those of a margin of 0.
  if (ATarget.IsEmpty() || ASource.IsEmpty())
    return;
  if (!ATile)
  {
    RendererBlend(ATarget, ASource, Renderer.SourceDC);
    return;
  }
  const int32_t columns = vyCalcPatternCount(ATarget.Width(), ASource.Width());
  const int32_t rows = vyCalcPatternCount(ATarget.Height(), ASource.Height());
  // Tiles of 10 x 10 on 100 x 20 make 10 x 2 = 20 blends, so they take the single-blend way; 50 x
  // 20 makes exactly 10 and is blended tile by tile. The product is 64-bit so that large counts do
  // not overflow.
  if (int64_t(columns) * rows > 10)
  {
    // Many tiles: one blend from a surface tiled beforehand.
    TFreeGuard<TVYRDib> tiles(New<TVYRDib>(ATarget.Width(), ATarget.Height()));
    vyTileBlt(tiles->Handle(), Renderer.SourceDC, tiles->ClientRect(), ASource);
    RendererBlend(ATarget, tiles->ClientRect(), tiles->Handle());
    return;
  }
  HDC dc = Renderer.Canvas->Handle();
  HRGN saved = nullptr;
  // The last column and row may reach past the target, so the drawing is clipped to it and the
  // earlier clip region is put back afterwards.
  if (!vyStartClippedDraw(dc, ATarget, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t column = 0; column < columns; ++column)
    {
      const int32_t x = ATarget.Left + column * ASource.Width(), y = ATarget.Top + row * ASource.Height();
      RendererBlend(TRect(x, y, x + ASource.Width(), y + ASource.Height()), ASource, Renderer.SourceDC);
    }
}

// Copies without blending, so it suits only frames whose pixels are all opaque, drawn at full
// alpha; Start sees to that.
void DrawPartOpaque(const TRect& ATarget, const TRect& ASource, bool ATile)
{
  if (ATarget.IsEmpty() || ASource.IsEmpty())
    return;
  if (ATile)
    vyTileBlt(Renderer.Canvas->Handle(), Renderer.SourceDC, ATarget, ASource);
  else
    vyStretchBlt(Renderer.Canvas->Handle(), Renderer.SourceDC, ATarget, ASource);
}

void FillPart(const TRect& ATarget, TAlphaColor AColor)
{
  vyFillRect(Renderer.Canvas, ATarget, AColor, 0);
}
} // namespace

void TVYRSkinImageRenderer::Start(TVYRSkinImage* AImage, TCanvas* ACanvas, int32_t AFrameIndex, uint8_t AAlpha)
{
  // On a normal return the lock stays held, so each Start needs one Finish on the same thread. If
  // anything below throws, the guard releases it instead.
  Renderer.Lock->Enter();
  bool started = false;
  TLeaveGuard leaveOnError([&] {
    if (!started)
      Renderer.Lock->Leave();
  });
  if (!Renderer.SourceDC)
  {
    Renderer.SourceDC = CreateCompatibleDC(nullptr);
    if (!Renderer.SourceDC)
      throw ENotEnoughGraphicResources(L"DC", 0, 0);
  }
  Renderer.Image = AImage;
  Renderer.Canvas = ACanvas;
  Renderer.FrameIndex = AFrameIndex;
  Renderer.BlendCount = 0;
  // Windows lets a bitmap be selected into one device context at a time, so Finish must take it
  // out again before another use.
  Renderer.PreviousBitmap = SelectObject(Renderer.SourceDC, AImage->Handle());
  Renderer.Blend.SourceConstantAlpha = AAlpha;
  // Both conditions matter: a constant alpha below 255 needs blending even for an opaque frame.
  const bool opaque = AAlpha == 255 && TVYRSkinImageFrameStateHelper(AImage->FrameInfo(AFrameIndex)).IsOpaque();
  Renderer.DrawPart = opaque ? &DrawPartOpaque : &DrawPartAlpha;
  Renderer.FillPart = &FillPart;
  Renderer.FinishProc = &TVYRSkinImageRenderer::Finish;
  started = true;
}

void TVYRSkinImageRenderer::Draw(const TRect& ARect)
{
  TVYRSkinImage* image = Renderer.Image;
  if (!image)
    return;
  const int32_t frame = Renderer.FrameIndex;
  const TRect source = image->FrameRect(frame);
  const bool tile = image->StretchMode() == isTile;
  switch (image->ActualSizingMode())
  {
  case ismMargins:
  {
    TVYRMarginPartBounds targets, sources;
    vyCalcPartBounds(targets, image->Margins(), ARect, source, image->StretchMode());
    vyCalcPartBounds(sources, image->Margins(), source, source, image->StretchMode());
    // Relies on the enum listing the border parts from mzLeftTop on and mzClient after them. The
    // middle is left for the separate treatment below.
    for (int32_t part = mzLeftTop; part < mzClient; ++part)
      Renderer.DrawPart(targets[part], sources[part], tile);
    // The middle is often the largest part, so its own state decides: nothing for transparent, a
    // fill for one colour, and a draw otherwise.
    TVYRSkinImageFrameState content = image->ContentFrameInfo(frame);
    if (TVYRSkinImageFrameStateHelper(content).IsTransparent())
      break;
    if (TVYRSkinImageFrameStateHelper(content).IsColor())
      Renderer.FillPart(targets[mzClient], TAlphaColor(content));
    else
      Renderer.DrawPart(targets[mzClient], sources[mzClient], tile);
    break;
  }
  case ismTiledAreas:
  {
    const int32_t w = image->FrameWidth(), h = image->FrameHeight();
    // Sources and targets are split by the same function with the same frame size, so equal
    // indexes name matching strips.
    TVYRSkinImageTiledAreasPartBounds sources = vyCalculateTiledAreas(source, image->TiledAreas(), w, h, image->TiledAreasMode());
    TVYRSkinImageTiledAreasPartBounds targets = vyCalculateTiledAreas(ARect, image->TiledAreas(), w, h, image->TiledAreasMode());
    for (size_t part = 0; part < targets.size(); ++part)
      Renderer.DrawPart(targets[part], sources[part], tile);
    break;
  }
  default:
  {
    TRect target = ARect;
    if (image->StretchMode() == isCenter)
    {
      TVYRRectHelper(target).CenterHorz(image->FrameWidth());
      TVYRRectHelper(target).CenterVert(image->FrameHeight());
    }
    Renderer.DrawPart(target, source, tile);
    break;
  }
  }
}

void TVYRSkinImageRenderer::Finish()
{
  // A bitmap cannot be deleted while it is selected into a device context, so without this
  // ReleaseBits would fail to free it.
  if (Renderer.SourceDC && Renderer.Image)
    SelectObject(Renderer.SourceDC, Renderer.PreviousBitmap);
  Renderer.PreviousBitmap = nullptr;
  Renderer.DrawPart = nullptr;
  Renderer.FillPart = nullptr;
  Renderer.FinishProc = nullptr;
  Renderer.Canvas = nullptr;
  Renderer.Image = nullptr;
  // Left last, after the shared fields have been cleared, so the next Start finds no remains of
  // this draw.
  Renderer.Lock->Leave();
}

int32_t TVYRSkinImageRenderer::BlendCount()
{
  // The count outlives Finish, as only the next Start sets it back to 0. It is read without the
  // lock.
  return Renderer.BlendCount;
}

// Cuts the rectangle into five strips: fixed, tiled, middle, tiled, fixed. The outer ones keep
// their source size and, where there are tiled areas, so does the middle, and these take up the
// extra length. With a width of 30 and areas (10, 2, 18, 2), a target 0..50 splits at 10, 22, 28
// and 40; the source 0..30 splits at 10, 12, 18 and 20.
TVYRSkinImageTiledAreasPartBounds vyCalculateTiledAreas(const TRect& ARect, const TVYRSkinImageTiledAreas& AAreas,
    int32_t AWidth, int32_t AHeight, TVYRSkinImageTiledAreasMode AMode)
{
  // Worked along x on (start, finish) pairs; the vertical mode maps y onto them.
  const bool vertical = AMode == tpmVertical;
  const int32_t start = vertical ? ARect.Top : ARect.Left;
  const int32_t finish = vertical ? ARect.Bottom : ARect.Right;
  const int32_t length = vertical ? AHeight : AWidth;
  const int32_t a0 = AAreas.Part1TileStart, a1 = AAreas.Part1TileLength, a2 = AAreas.Part2TileStart,
                a3 = AAreas.Part2TileLength;
  struct TSpan
  {
    int32_t A, B;
  };
  TSpan fixed1{start, start + a0};
  // The last strip is what follows the second tiled area in the source: 30 - 18 - 2 = 10 pixels,
  // measured from the far end.
  TSpan fixed2{finish - (length - a2 - a3), finish};
  const int32_t centre = a2 - a0 - a1;
  TSpan middle{fixed1.B, fixed2.A};
  // With no tiled area the middle keeps the whole space between the fixed strips and is stretched.
  if (a1 > 0 || a3 > 0)
  {
    // With one tiled area missing, the middle sits against the fixed strip on that side and the
    // other tiled area takes the whole remainder.
    if (a1 <= 0)
      middle.B = middle.A + centre;
    else if (a3 > 0)
    {
      TRect r(middle.A + a1, 0, middle.B - a3, 0);
      TVYRRectHelper(r).CenterHorz(centre);
      middle = {r.Left, r.Right};
    }
    else
      middle.A = middle.B - centre;
  }
  // Each strip starts where the one before it ends, so there are no gaps; a missing tiled area
  // gives an empty strip, which the drawing skips.
  const TSpan spans[5] = {fixed1, {fixed1.B, middle.A}, middle, {middle.B, fixed2.A}, fixed2};
  TVYRSkinImageTiledAreasPartBounds result;
  for (int i = 0; i < 5; ++i)
    result[i] = vertical ? TRect(ARect.Left, spans[i].A, ARect.Right, spans[i].B)
                         : TRect(spans[i].A, ARect.Top, spans[i].B, ARect.Bottom);
  return result;
}

// Has to run before the first Start, which enters the lock without testing for it.
void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassConstructor()
{
  Renderer.Lock = New<TVYRCriticalSection>(nullptr, L"SkinImageRender");
}

// Must run after the last draw has finished, since it removes both the device context and the lock
// that later draws would need.
void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassDestructor()
{
  if (Renderer.SourceDC)
    DeleteDC(Renderer.SourceDC);
  Renderer.SourceDC = nullptr;
  FreeAndNil(Renderer.Lock);
}
