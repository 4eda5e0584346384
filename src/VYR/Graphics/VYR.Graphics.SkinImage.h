// The picture behind every skin texture: one 32-bit bitmap cut into equal frames, with the
// drawing parameters that fit a frame into a target (nine-part margins, five-part tiled areas,
// stretch, tile or centre), hit testing and recolouring; per-frame states that let drawing skip
// transparent frames and fill one-colour ones; zlib packing of the pixels while the picture is
// not in use; the "VYRIMG32" container that it loads and saves; and the shared renderer that
// draws one frame into a device context.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "System.SysUtils.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Common.h"

#include <array>
#include <vector>

class TVYRSkinImage;

enum TVYRSkinImageLayout : uint8_t { ilHorizontal, ilVertical };
enum TVYRSkinImageBitsState : uint8_t { ibsUnpremultiplied, ibsPremultiplied };
enum TVYRSkinImageHitTestMode : uint8_t { ihtmOpaque, ihtmMask, ihtmTransparent };
enum TVYRSkinImageSizingMode : uint8_t { ismDefault, ismMargins, ismTiledAreas };
enum TVYRSkinImageTiledAreasMode : uint8_t { tpmHorizontal, tpmVertical };
enum TVYRSkinImageTiledAreasPart : uint8_t { tpzPart1Fixed, tpzPart1Tile, tpzCenter, tpzPart2Tile, tpzPart2Fixed };
using TVYRSkinImageTiledAreasPartBounds = std::array<TRect, 5>;

// The zlib level of packed pixels: none (0), fastest (1), zlib's default (-1) and max (9).
enum TZCompressionLevel : uint8_t { zcNone, zcFastest, zcDefault, zcMax };

// The level of every packing and of "bitz" chunks written; fastest at first. With zcNone
// pictures are written with plain "bits".
extern VYR_API TZCompressionLevel FSkinImageCompressionLevel;

// One frame: 0 every pixel transparent, 1 mixed, 2 opaque; from 0x01000000 every pixel is the
// same colour, given as its unpremultiplied ARGB value.
using TVYRSkinImageFrameState = uint32_t;
using TVYRSkinImageFrameStateArray = std::vector<TVYRSkinImageFrameState>;

class VYR_API TVYRSkinImageFrameStateHelper
{
public:
  explicit TVYRSkinImageFrameStateHelper(TVYRSkinImageFrameState AValue) : FValue(AValue) {}
  bool IsTransparent() const { return FValue == 0; }
  bool IsColor() const { return FValue > 0x00FFFFFF; }
  bool IsOpaque() const { return FValue == 2 || (IsColor() && (FValue >> 24) == 255); }

private:
  TVYRSkinImageFrameState FValue;
};

// The two tiled stretches of a frame along its tiling axis, in pixels from the frame's leading
// edge.
struct VYR_API TVYRSkinImageTiledAreas
{
  int32_t Part1TileStart = 0;
  int32_t Part1TileLength = 0;
  int32_t Part2TileStart = 0;
  int32_t Part2TileLength = 0;

  static constexpr TVYRSkinImageTiledAreas Create(int32_t A0, int32_t A1, int32_t A2, int32_t A3)
  {
    return TVYRSkinImageTiledAreas{A0, A1, A2, A3};
  }
  // Left, Top, Right and Bottom, in this order.
  void FormRect(const TRect& ARect);
  TRect ToRect() const { return TRect(Part1TileStart, Part1TileLength, Part2TileStart, Part2TileLength); }
  bool IsEmpty() const { return Part1TileLength == 0 && Part2TileLength == 0; }
  bool Compare(const TVYRSkinImageTiledAreas& AValue) const { return *this == AValue; }
  constexpr bool operator==(const TVYRSkinImageTiledAreas&) const = default;
};

constexpr TVYRSkinImageTiledAreas NullTileArea = TVYRSkinImageTiledAreas();

#pragma pack(push, 1)
// The 12 bytes that open a container: identifier and version.
struct TVYRSkinImageHeader
{
  char ID[8];
  uint32_t Version;
};
#pragma pack(pop)
static_assert(sizeof(TVYRSkinImageHeader) == 12, "the container header has 12 bytes");

// Messages "Dormant data has been corrupted", "Invalid FrameInfo Index", "InvalidState", and
// the size errors of damaged containers.
VYR_EXCEPTION(EVYRSkinImageException, Exception)

// A zlib status code, with zlib's own text for it.
class VYR_API EZLibError : public Exception
{
  VYR_CLASS(EZLibError, Exception)
public:
  using Exception::Exception;
  explicit EZLibError(int32_t ACode);
  int32_t Code() const { return FCode; }
  // The code when it is 0 or above, or zlib's buffer error with AAllowBufferError; otherwise
  // raises the class it is called on.
  static int32_t Check(int32_t ACode, bool AAllowBufferError = false);

private:
  int32_t FCode = 0;
};

class VYR_API EZLibCompressError : public EZLibError
{
  VYR_CLASS(EZLibCompressError, EZLibError)
public:
  explicit EZLibCompressError(int32_t ACode) : EZLibError(ACode) {}
  static int32_t Check(int32_t ACode, bool AAllowBufferError = false);
};

class VYR_API EZLibDecompressError : public EZLibError
{
  VYR_CLASS(EZLibDecompressError, EZLibError)
public:
  explicit EZLibDecompressError(int32_t ACode) : EZLibError(ACode) {}
  static int32_t Check(int32_t ACode, bool AAllowBufferError = false);
};

// The pixels of a picture packed as one zlib stream, with what the picture knew about them.
class VYR_API TVYRSkinImageBitsStorage : public TObject
{
  VYR_CLASS(TVYRSkinImageBitsStorage, TObject)
public:
  // Packs APixelCount pixels at FSkinImageCompressionLevel; a hint above 0 is the first output
  // size tried. Raises EZLibCompressError.
  TVYRSkinImageBitsStorage(const TVYRPixel32* APixels, int32_t APixelCount, TVYRBoolean AHasAlpha,
      TVYRSkinImageBitsState ABitsState, int32_t ASizeHint = 0);
  // A 32-bit size and that many packed bytes. Before anything is allocated, a size beyond AMaxSize
  // (the bytes of the chunk that may belong to the storage) raises EVYRSkinImageException, a size
  // beyond the stream's end the stream's read error.
  TVYRSkinImageBitsStorage(TStream* AStream, int64_t AMaxSize, TVYRBoolean AHasAlpha, TVYRSkinImageBitsState ABitsState);
  ~TVYRSkinImageBitsStorage() override;

  TVYRSkinImageBitsStorage* Clone() const;
  bool Equals(const TObject* AObject) const override;
  // CRC-32 of the packed bytes.
  int32_t GetHashCode() const override;
  void SaveToStream(TStream* AStream) const;
  // Inflates into APixelCount pixels. Raises EZLibDecompressError, or EVYRSkinImageException
  // "Dormant data has been corrupted" when the stream does not hold exactly that many.
  void Restore(TVYRPixel32* APixels, int32_t APixelCount, TVYRBoolean& AHasAlpha, TVYRSkinImageBitsState& ABitsState) const;

  const uint8_t* Data() const { return FData; }
  uint32_t Size() const { return FSize; }
  TVYRBoolean HasAlpha() const { return FHasAlpha; }
  TVYRSkinImageBitsState BitsState() const { return FBitsState; }

  // A copy of the packed bytes (Clone).
  TVYRSkinImageBitsStorage(const TVYRSkinImageBitsStorage& ASource);
  TVYRSkinImageBitsStorage& operator=(const TVYRSkinImageBitsStorage&) = delete;

private:
  uint8_t* FData = nullptr;
  uint32_t FSize = 0;
  TVYRBoolean FHasAlpha = TVYRBoolean::Default;
  TVYRSkinImageBitsState FBitsState = ibsUnpremultiplied;
};

// The frame-state analysis.
class VYR_API TVYRSkinImageAnalyzer
{
public:
  TVYRSkinImageAnalyzer() = delete;
  // The pixels of ARect (rows AWidth pixels apart); 0 without pixels or for an empty rect.
  static TVYRSkinImageFrameState Analyze(const TVYRPixel32* APixels, int32_t AWidth, const TRect& ARect);
  // ACount pixels as one run; 0 for none.
  static TVYRSkinImageFrameState Analyze(const TVYRPixel32* APixels, int32_t ACount);
};

// A comparable change handler of a picture (sender: the picture).
using TVYRSkinImageChangeEvent = TMethodDelegate<TObject*>;

// The skin picture. Not thread-safe: used on the main thread; only its drawing passes through
// the renderer's lock.
class VYR_API TVYRSkinImage : public TVYRUnknownPersistent, public IVYRColorSchema
{
  VYR_CLASS(TVYRSkinImage, TVYRUnknownPersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  TVYRSkinImage();
  explicit TVYRSkinImage(const TVYRSkinImageChangeEvent& AOnChange);
  ~TVYRSkinImage() override;

  // Listeners hear once; nothing for the picture itself.
  void Assign(TPersistent* ASource) override;
  void AssignParams(TVYRSkinImage* ASource);
  bool Equals(const TObject* AObject) const override;
  int32_t GetHashCode() const override;

  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  // Marks the frame states invalid and, outside an update, calls every listener.
  void Changed();
  void ListenerAdd(const TVYRSkinImageChangeEvent& AEvent);
  void ListenerRemove(const TVYRSkinImageChangeEvent& AEvent);

  // Pixels and packing.
  void Clear();
  virtual void ClearData();
  // Packs the pixels of a picture of 256 pixels or more and releases its bitmap.
  virtual void Dormant();
  void CheckBitsState(TVYRSkinImageBitsState AState);
  void CheckUnpacked();
  void LoadFromBits(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight);
  void LoadFromBitmap(TVYRDib* ADib);
  // Bitmaps without alpha take magenta as transparent.
  void LoadFromBitmap(TBitmap* ABitmap);
  void LoadFromFile(const String& AFileName);
  void LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType);
  // A container, a "BM" bitmap or any picture the image formats decode.
  void LoadFromStream(TStream* AStream);
  virtual void SaveToStream(TStream* AStream);
  // Nothing for an empty picture.
  void SaveToStream(TStream* AStream, TVYRImageFormatClass AFormat);
  void SaveToFile(const String& AFileName);
  void SaveToFile(const String& AFileName, TVYRImageFormatClass AFormat);
  // The surface or bitmap receives unpremultiplied pixels.
  void SaveToBitmap(TVYRDib* ADib);
  void SaveToBitmap(TBitmap* ABitmap);
  // The premultiplied pixel; false outside the picture.
  bool GetPixel(int32_t X, int32_t Y, TVYRPixel32& APixel);

  // Frames.
  void CheckFramesInfo();
  int32_t CheckFrameIndex(int32_t AIndex) const { return HasFrame(AIndex) ? AIndex : 0; }
  bool HasFrame(int32_t AIndex) const { return AIndex >= 0 && AIndex < FFrameCount; }
  TRect ClientRect() const { return TRect(0, 0, FWidth, FHeight); }
  TRect FrameRect(int32_t AIndex) const;
  int32_t FrameWidth() const { return FLayout == ilVertical ? FWidth : FWidth / FFrameCount; }
  int32_t FrameHeight() const { return FLayout == ilVertical ? FHeight / FFrameCount : FHeight; }
  TSize FrameSize() const { return TSize(FrameWidth(), FrameHeight()); }
  // Resamples every frame to the size; the frames are stacked vertically afterwards.
  void SetFrameSize(const TSize& ASize);
  TVYRSkinImageSizingMode ActualSizingMode() const;
  // Raises "Invalid FrameInfo Index" outside the frames.
  TVYRSkinImageFrameState FrameInfo(int32_t AIndex) { return GetFrameInfo(AIndex); }
  TVYRSkinImageFrameState GetFrameInfo(int32_t AIndex);
  // The state of the frame's content area (inside the margins).
  TVYRSkinImageFrameState ContentFrameInfo(int32_t AIndex);
  bool HasAlpha() { return GetHasAlpha(); }
  bool GetHasAlpha();

  // Colouring: the schema only with AllowColoration, the tint always.
  void ApplyColorSchema(const TVYRColorSchema& ASchema) override;
  void ApplyTint(const TVYRPixel32& AColor);

  // Drawing and hit testing. A frame index outside the frames draws frame 0.
  // Alpha 0..255 (an int, so that a plain number never reads as the enabled flag below).
  void Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrameIndex, int32_t AAlpha = 255);
  void Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrameIndex, bool AEnabled, uint8_t AAlpha = 255);
  bool HitTest(const TRect& ARect, int32_t X, int32_t Y);
  bool HitTestCore(const TRect& ARect, int32_t AFrameIndex, int32_t X, int32_t Y);

  // Properties.
  bool Empty() const { return FPixelCount == 0; }
  // Pixels packed and not restored yet.
  bool IsPacked() const { return FPackedStorage != nullptr && FPixels == nullptr; }
  TVYRSkinImageBitsStorage* PackedStorage() const { return FPackedStorage; }
  int32_t PackedSizeHint() const { return FPackedSizeHint; }
  // The pixels as they are now (nil while empty or packed).
  TVYRPixel32* Bits() const { return FPixels; }
  TVYRSkinImageBitsState BitsState() const { return FBitsState; }
  HBITMAP Handle() const { return FHandle; }
  int32_t PixelCount() const { return FPixelCount; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool AllowColoration() const { return FAllowColoration; }
  void SetAllowColoration(bool AValue);
  const TRect& ContentOffsets() const { return FContentOffsets; }
  void SetContentOffsets(const TRect& AValue);
  int32_t FrameCount() const { return FFrameCount; }
  // Limited to the width (horizontal) or height (vertical), to 1 for a picture without pixels,
  // then to at least 1.
  void SetFrameCount(int32_t AValue);
  TVYRSkinImageHitTestMode HitTestMask() const { return FHitTestMask; }
  void SetHitTestMask(TVYRSkinImageHitTestMode AValue);
  int32_t HitTestMaskFrameIndex() const { return FHitTestMaskFrameIndex; }
  void SetHitTestMaskFrameIndex(int32_t AValue);
  TVYRSkinImageLayout Layout() const { return FLayout; }
  void SetLayout(TVYRSkinImageLayout AValue);
  const TRect& Margins() const { return FMargins; }
  void SetMargins(const TRect& AValue);
  TVYRSkinImageSizingMode SizingMode() const { return FSizingMode; }
  void SetSizingMode(TVYRSkinImageSizingMode AValue);
  TVYRStretchMode StretchMode() const { return FStretchMode; }
  void SetStretchMode(TVYRStretchMode AValue);
  const TVYRSkinImageTiledAreas& TiledAreas() const { return FTiledAreas; }
  void SetTiledAreas(const TVYRSkinImageTiledAreas& AValue);
  TVYRSkinImageTiledAreasMode TiledAreasMode() const { return FTiledAreasMode; }
  void SetTiledAreasMode(TVYRSkinImageTiledAreasMode AValue);

protected:
  virtual void DoAssign(TPersistent* ASource);
  virtual void DoAssignParams(TVYRSkinImage* ASource);
  // One chunk of a container; AStream stands at its data. The reader moves behind the chunk
  // afterwards, whatever was read.
  virtual void ReadChunk(TStream* AStream, uint32_t AID, int32_t ASize);
  // Writes the chunks and adds their number to ACount.
  virtual void WriteChunks(TStream* AStream, int32_t& ACount);
  void DoCreateBits(int32_t AWidth, int32_t AHeight);
  void DoSetSize(int32_t AWidth, int32_t AHeight);

private:
  void ReadContainer(TStream* AStream);
  void ReadObsolete(TStream* AStream, int32_t AKind);
  void ReadPicture(TStream* AStream);
  void ReadPixelChunk(TStream* AStream, uint32_t AID, int32_t ASize);
  void ReadFrameInfoChunk(TStream* AStream, int32_t ASize);
  void WritePixelChunk(TStream* AStream);
  void ReleaseBits();

  HBITMAP FHandle = nullptr;
  TVYRSkinImageFrameStateArray FContentFrameStates;
  bool FAllowColoration = true;
  int32_t FPixelCount = 0;
  TVYRPixel32* FPixels = nullptr;
  TVYRSkinImageBitsState FBitsState = ibsUnpremultiplied;
  TRect FContentOffsets;
  TVYRSkinImageBitsStorage* FPackedStorage = nullptr;
  int32_t FPackedSizeHint = 0;
  int32_t FFrameCount = 1;
  TVYRSkinImageFrameStateArray FFrameStates;
  bool FFrameStatesValid = false;
  TVYRBoolean FHasAlpha = TVYRBoolean::Default;
  int32_t FHeight = 0;
  TVYRSkinImageHitTestMode FHitTestMask = ihtmOpaque;
  int32_t FHitTestMaskFrameIndex = 0;
  TVYRSkinImageLayout FLayout = ilHorizontal;
  TRect FMargins;
  TVYRSkinImageSizingMode FSizingMode = ismDefault;
  TVYRStretchMode FStretchMode = isStretch;
  TVYRSkinImageTiledAreas FTiledAreas;
  TVYRSkinImageTiledAreasMode FTiledAreasMode = tpmHorizontal;
  int32_t FUpdateCount = 0;
  int32_t FWidth = 0;
  std::vector<TVYRSkinImageChangeEvent> FListeners;
};

// Draws one frame of a picture into a rectangle of a canvas with per-pixel and constant alpha,
// following the picture's sizing. Every draw of the process goes through one lock
// ("SkinImageRender") and one shared memory device context, so draws never nest: nothing called
// between Start and Finish draws another skin frame.
class VYR_API TVYRSkinImageRenderer
{
public:
  TVYRSkinImageRenderer() = delete;

  // Takes the lock and selects the picture's bitmap into the shared device context; Finish
  // must follow (also when Draw raises).
  static void Start(TVYRSkinImage* AImage, TCanvas* ACanvas, int32_t AFrameIndex, uint8_t AAlpha);
  static void Draw(const TRect& ARect);
  static void Finish();
  // How many AlphaBlend calls the draws since the last Start made (a test seam).
  static int32_t BlendCount();

private:
  friend void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassConstructor();
  friend void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassDestructor();
};

// The five parts of ARect along the tiling axis of the mode, for a frame of AWidth x AHeight.
VYR_API TVYRSkinImageTiledAreasPartBounds vyCalculateTiledAreas(const TRect& ARect, const TVYRSkinImageTiledAreas& AAreas,
    int32_t AWidth, int32_t AHeight, TVYRSkinImageTiledAreasMode AMode);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown, run by the library's initialisation table (not exported).

void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassConstructor();
void VYR_Graphics_SkinImage_TVYRSkinImageRenderer_ClassDestructor();
