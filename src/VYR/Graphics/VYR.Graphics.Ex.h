// Device-independent drawing: the abstract 2D render with its resources, images, image
// attributes and paths, and the blend modes, blur and masked surfaces that work on premultiplied
// 32-bit pixels in software.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"

// =============================================================================================
// Render

// =============================================================================================
// Blend modes, blur and masked surfaces


class TVYRCriticalSection;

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
