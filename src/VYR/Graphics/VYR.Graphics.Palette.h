// Representative colours of a picture: the dominant colour, a background and a foreground
// colour, and six accents classed by lightness (light, normal, dark) and saturation (vibrant,
// muted). The picture is sampled down to at most 112 x 112 pixels, its pixels are quantised in
// hue, saturation and lightness, and each accent is the quantised colour that scores best
// against its target ranges.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Graphics.h"

#include <functional>

// The nine results, in this order.
enum TVYRPaletteSwatchType
{
  pstDominant, pstBackground, pstForeground, pstLightVibrant, pstVibrant, pstDarkVibrant, pstLightMuted, pstMuted,
  pstDarkMuted
};

// One quantised colour: hue, saturation and lightness on the 0..255 scale of
// TVYRColors::RGBtoHSLi, and the number of sampled pixels that fell on it.
struct VYR_API TVYRPaletteSwatch
{
  uint8_t H = 0;
  uint8_t S = 0;
  uint8_t L = 0;
  uint16_t Population = 0;

  bool operator==(const TVYRPaletteSwatch& R) const
  {
    return H == R.H && S == R.S && L == R.L && Population == R.Population;
  }
  bool operator!=(const TVYRPaletteSwatch& R) const { return !(*this == R); }
  // Lightness above 128.
  bool IsLigth() const { return L > 128; }
  // The colour; clDefault for a swatch nothing fell on.
  TColor ToColor() const;
};

// The quantised colours of one sample, keyed by hue x 65536 + saturation x 256 + lightness and
// enumerated in the table's slot order.
class VYR_API TVYRPaletteSwatches : public TVYREnumerable<TVYRPaletteSwatch>
{
  VYR_TEMPLATE_CLASS(TVYRPaletteSwatches, TVYREnumerable<TVYRPaletteSwatch>, L"TVYRPaletteSwatches")
public:
  TVYRPaletteSwatches();
  ~TVYRPaletteSwatches() override;

  // One more pixel of the colour (a population stops at 65535).
  void Add(uint8_t AHue, uint8_t ASaturation, uint8_t ALightness);
  int32_t Count() const { return FItems->Count(); }
  TComPtr<IVYREnumerator<TVYRPaletteSwatch>> GetEnumerator() override;

private:
  TVYRDictionary<int32_t, TVYRPaletteSwatch>* FItems;
};

// The target ranges of the accents and the sample size (constants stay out of the exported
// class, whose static members its users would import).
struct TVYRPaletteTargets
{
  // Maximum, minimum and target lightness, then maximum, minimum and target saturation.
  struct TTarget
  {
    uint8_t MaxL;
    uint8_t MinL;
    uint8_t TargetL;
    uint8_t MaxS;
    uint8_t MinS;
    uint8_t TargetS;
  };
  static constexpr TTarget LightVibrant = {255, 140, 189, 255, 89, 255};
  static constexpr TTarget Vibrant = {179, 77, 128, 255, 89, 255};
  static constexpr TTarget DarkVibrant = {115, 0, 66, 255, 89, 255};
  static constexpr TTarget LightMuted = {255, 140, 189, 102, 0, 77};
  static constexpr TTarget Muted = {179, 77, 128, 102, 0, 77};
  static constexpr TTarget DarkMuted = {115, 0, 66, 102, 0, 77};
  // The longest side of the sample.
  static constexpr int32_t SampleSize = 112;
};

class VYR_API TVYRPalette : public TObject, public TVYRPaletteTargets
{
  VYR_CLASS(TVYRPalette, TObject)
public:
  using TFilterFunc = std::function<bool(const TVYRPaletteSwatch& ASwatch)>;

  // The whole bitmap, through its canvas.
  void Generate(TBitmap* ABitmap);
  // The whole surface.
  void Generate(TVYRDib* ADib);
  // The rectangle of the device context; an empty rectangle leaves every swatch empty.
  void Generate(HDC DC, const TRect& ARect);
  // Every swatch empty, so every colour is clDefault.
  void Reset();

  const TVYRPaletteSwatch& GetSwatch(TVYRPaletteSwatchType AType) const { return FSwatches[AType]; }
  TColor GetColor(TVYRPaletteSwatchType AType) const { return FSwatches[AType].ToColor(); }

  // The steps, in the order GenerateCore runs them.
  void GenerateCore(const TVYRPixel32* APixels, int32_t ACount);
  // A new collection, freed by the caller. Alpha is ignored.
  static TVYRPaletteSwatches* QuantizeColors(const TVYRPixel32* APixels, int32_t ACount);
  // The most populous swatch the filter accepts (ties: the first); ASwatch stays when none is.
  static void CalculateDominant(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch,
      const TFilterFunc& AFilter = nullptr);
  // The best-scoring swatch in the target's ranges; ASwatch stays when none is in range.
  void CalculateTarget(TVYRPaletteSwatches* ASwatches, const TTarget& ATarget, TVYRPaletteSwatch& ASwatch);
  void CalculateBackground(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch);
  void CalculateForeground(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch);

  // Lightness below 20 or above 230.
  static bool IsBlackOrWhite(const TVYRPaletteSwatch& ASwatch);
  // Not black or white, and a hue more than 7 away from the background's.
  bool IsContrastWithBackground(const TVYRPaletteSwatch& ASwatch) const;
  static bool HasEnoughPopulation(const TVYRPaletteSwatch& ASwatch);
  static TVYRPaletteSwatch SelectVibrantCandidate(const TVYRPaletteSwatch& A, const TVYRPaletteSwatch& B);
  static TVYRPaletteSwatch SelectMutedCandidate(const TVYRPaletteSwatch& A, const TVYRPaletteSwatch& B);

private:
  TVYRPaletteSwatch FSwatches[pstDarkMuted + 1];
};
