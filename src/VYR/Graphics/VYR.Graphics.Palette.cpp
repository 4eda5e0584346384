/*
 * Reduces a picture to a table of quantised colours with pixel counts and picks nine swatches from
 * it. The bitmap and surface forms of Generate pass their device context to the third, which
 * shrinks the picture into a temporary surface and gives its pixels to GenerateCore. The steps
 * there share FSwatches and depend on their order: accents are scored against the dominant swatch,
 * the background starts from it, and the foreground reads the background and the accents. The
 * colour table is freed when GenerateCore ends.
 */
#include "VYR.Graphics.Palette.h"

#include <algorithm>
#include <cstdlib>

VYR_IMPLEMENT_CLASS(TVYRPalette, TObject)

// ---------------------------------------------------------------------------------------------
// TVYRPaletteSwatch

TColor TVYRPaletteSwatch::ToColor() const
{
  // Black also has H, S and L of 0, so the count is what tells an empty swatch from a real black
  // one.
  if (Population == 0)
    return clDefault;
  return TVYRColors::HSLtoRGBi(H, S, L);
}

// ---------------------------------------------------------------------------------------------
// TVYRPaletteSwatches

TVYRPaletteSwatches::TVYRPaletteSwatches() : FItems(New<TVYRDictionary<int32_t, TVYRPaletteSwatch>>(1024)) {}

TVYRPaletteSwatches::~TVYRPaletteSwatches()
{
  FreeAndNil(FItems);
}

void TVYRPaletteSwatches::Add(uint8_t AHue, uint8_t ASaturation, uint8_t ALightness)
{
  // Each part fits in its own byte, so different colours cannot share a key: H 2, S 16, L 32 gives
  // 131072 + 4096 + 32 = 135200.
  const int32_t key = AHue * 65536 + ASaturation * 256 + ALightness;
  TVYRPaletteSwatch swatch;
  if (FItems->TryGetValue(key, swatch))
  {
    // A count past the 16-bit field would wrap to an empty swatch.
    if (swatch.Population < UINT16_MAX)
    {
      // The lookup filled a local copy, so the raised count has to be stored back under the key.
      ++swatch.Population;
      FItems->SetItem(key, swatch);
    }
    return;
  }
  swatch.H = AHue;
  swatch.S = ASaturation;
  swatch.L = ALightness;
  swatch.Population = 1;
  FItems->Add(key, swatch);
}

TComPtr<IVYREnumerator<TVYRPaletteSwatch>> TVYRPaletteSwatches::GetEnumerator()
{
  return FItems->GetValues()->GetEnumerator();
}

// ---------------------------------------------------------------------------------------------
// TVYRPalette

void TVYRPalette::Generate(TBitmap* ABitmap)
{
  Generate(ABitmap->Canvas()->Handle(), TRect(0, 0, ABitmap->Width(), ABitmap->Height()));
}

void TVYRPalette::Generate(TVYRDib* ADib)
{
  Generate(ADib->Handle(), ADib->ClientRect());
}

void TVYRPalette::Generate(HDC DC, const TRect& ARect)
{
  // Clearing before the size test keeps the colours of an earlier picture from surviving an empty
  // rectangle.
  Reset();
  const int32_t width = ARect.Width();
  const int32_t height = ARect.Height();
  if (width <= 0 || height <= 0)
    return;
  // Each side is capped on its own, so the aspect ratio may change.
  auto* sample = New<TVYRDib>(std::min(width, SampleSize), std::min(height, SampleSize));
  TFreeGuard<TVYRDib> guard(sample);
  HDC target = sample->Handle();
  // HALFTONE averages the source pixels when shrinking instead of dropping rows and columns.
  // Windows asks for the brush origin to be set after choosing this mode, hence the next call.
  int oldMode = SetStretchBltMode(target, HALFTONE);
  POINT oldOrigin;
  SetBrushOrgEx(target, 0, 0, &oldOrigin);
  StretchBlt(target, 0, 0, sample->Width(), sample->Height(), DC, ARect.Left, ARect.Top, width, height, SRCCOPY);
  SetBrushOrgEx(target, oldOrigin.x, oldOrigin.y, nullptr);
  SetStretchBltMode(target, oldMode);
  // GDI may still hold the stretch in its batch, and the pixels are read straight from memory
  // next.
  GdiFlush();
  GenerateCore(sample->Colors(), sample->ColorCount());
}

void TVYRPalette::Reset()
{
  for (TVYRPaletteSwatch& swatch : FSwatches)
    swatch = TVYRPaletteSwatch();
}

void TVYRPalette::GenerateCore(const TVYRPixel32* APixels, int32_t ACount)
{
  // A target with no match leaves its swatch as it was, so old results must go first, also when
  // this method is called directly.
  Reset();
  TVYRPaletteSwatches* swatches = QuantizeColors(APixels, ACount);
  TFreeGuard<TVYRPaletteSwatches> guard(swatches);
  CalculateDominant(swatches, FSwatches[pstDominant]);
  CalculateTarget(swatches, LightVibrant, FSwatches[pstLightVibrant]);
  CalculateTarget(swatches, Vibrant, FSwatches[pstVibrant]);
  CalculateTarget(swatches, DarkVibrant, FSwatches[pstDarkVibrant]);
  CalculateTarget(swatches, LightMuted, FSwatches[pstLightMuted]);
  CalculateTarget(swatches, Muted, FSwatches[pstMuted]);
  CalculateTarget(swatches, DarkMuted, FSwatches[pstDarkMuted]);
  CalculateBackground(swatches, FSwatches[pstBackground]);
  CalculateForeground(swatches, FSwatches[pstForeground]);
}

TVYRPaletteSwatches* TVYRPalette::QuantizeColors(const TVYRPixel32* APixels, int32_t ACount)
{
  auto* result = New<TVYRPaletteSwatches>();
  TFreeGuard<TVYRPaletteSwatches> guard(result);
  for (int32_t i = 0; i < ACount; ++i)
  {
    uint8_t h, s, l;
    TVYRColors::RGBtoHSLi(APixels[i].R, APixels[i].G, APixels[i].B, h, s, l);
    // The masks merge near colours: hue keeps 128 steps, saturation and lightness 16 each. For
    // example 201, 91, 199 becomes 200, 80, 192.
    result->Add(h & 0xFE, s & 0xF0, l & 0xF0);
  }
  guard.Release();
  return result;
}

void TVYRPalette::CalculateDominant(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch, const TFilterFunc& AFilter)
{
  bool found = false;
  for (const TVYRPaletteSwatch& swatch : ASwatches->ToArray())
  {
    if (AFilter && !AFilter(swatch))
      continue;
    // ASwatch may come in with a count of its own, so the first accepted swatch is taken whatever
    // that count is.
    if (!found || swatch.Population > ASwatch.Population)
    {
      ASwatch = swatch;
      found = true;
    }
  }
}

void TVYRPalette::CalculateTarget(TVYRPaletteSwatches* ASwatches, const TTarget& ATarget, TVYRPaletteSwatch& ASwatch)
{
  const TVYRPaletteSwatch& dominant = FSwatches[pstDominant];
  // No dominant colour means no pixels were counted, and the score below divides by its
  // population.
  if (dominant.Population == 0)
    return;
  float best = 0;
  for (const TVYRPaletteSwatch& swatch : ASwatches->ToArray())
  {
    if (swatch.S < ATarget.MinS || swatch.S > ATarget.MaxS || swatch.L < ATarget.MinL || swatch.L > ATarget.MaxL)
      continue;
    // Closeness outweighs frequency. For Vibrant, a swatch with L 128, S 240 and half the
    // dominant's count scores 0.12 + 132.6 + 57.6 = 190.32; the population term cannot exceed
    // 0.24, while 16 steps of lightness cost 8.32.
    const float score = static_cast<float>(static_cast<double>(swatch.Population) / dominant.Population * 0.24 +
                                           (255 - std::abs(swatch.L - ATarget.TargetL)) * 0.52 +
                                           (255 - std::abs(swatch.S - ATarget.TargetS)) * 0.24);
    if (score > best)
    {
      best = score;
      ASwatch = swatch;
    }
  }
}

void TVYRPalette::CalculateBackground(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch)
{
  const TVYRPaletteSwatch dominant = FSwatches[pstDominant];
  ASwatch = dominant;
  if (!IsBlackOrWhite(dominant))
    return;
  TVYRPaletteSwatch colored;
  CalculateDominant(ASwatches, colored, [](const TVYRPaletteSwatch& S) { return !IsBlackOrWhite(S); });
  if (colored.Population == 0)
    return;
  // A near-black or near-white dominant gives way only to a colour with at least 40 % of its
  // count: 1000 against 400 is exactly 2.5 and yields, 1000 against 399 does not.
  if (static_cast<double>(dominant.Population) / colored.Population > 2.5)
    return;
  ASwatch = colored;
}

void TVYRPalette::CalculateForeground(TVYRPaletteSwatches* ASwatches, TVYRPaletteSwatch& ASwatch)
{
  const TVYRPaletteSwatch background = FSwatches[pstBackground];
  TVYRPaletteSwatch candidate;
  if (IsBlackOrWhite(background))
    CalculateDominant(ASwatches, candidate, &TVYRPalette::IsBlackOrWhite);
  else
    CalculateDominant(ASwatches, candidate, [this](const TVYRPaletteSwatch& S) { return IsContrastWithBackground(S); });
  const bool light = background.IsLigth();
  ASwatch = SelectVibrantCandidate(FSwatches[light ? pstLightVibrant : pstDarkVibrant], FSwatches[pstVibrant]);
  if (ASwatch.Population == 0)
    ASwatch = SelectMutedCandidate(FSwatches[light ? pstLightMuted : pstDarkMuted], FSwatches[pstVibrant]);
  // The candidate displaces an accent only when it has over 100 times its pixels: an accent of 20
  // needs a candidate of at least 2001.
  if (ASwatch.Population > 0 && candidate != ASwatch && candidate.Population * 0.01 > ASwatch.Population &&
      candidate.H > 48)
    ASwatch = candidate;
}

bool TVYRPalette::IsBlackOrWhite(const TVYRPaletteSwatch& ASwatch)
{
  // Quantised lightness comes in steps of 16, so this accepts 0, 16 and 240.
  return ASwatch.L < 20 || ASwatch.L > 230;
}

bool TVYRPalette::IsContrastWithBackground(const TVYRPaletteSwatch& ASwatch) const
{
  // Quantised hues are even, so the smallest difference that passes is 8. The background swatch
  // must already be set.
  return !IsBlackOrWhite(ASwatch) && std::abs(ASwatch.H - FSwatches[pstBackground].H) > 7;
}

bool TVYRPalette::HasEnoughPopulation(const TVYRPaletteSwatch& ASwatch)
{
  return ASwatch.Population / static_cast<double>(SampleSize) > 0.002;
}

TVYRPaletteSwatch TVYRPalette::SelectVibrantCandidate(const TVYRPaletteSwatch& A, const TVYRPaletteSwatch& B)
{
  // With enough pixels in both, the larger count wins and a tie goes to A. With too few in both, A
  // is returned even if empty, which the caller detects by its population.
  const bool a = HasEnoughPopulation(A), b = HasEnoughPopulation(B);
  if (a && b)
    return B.Population > A.Population ? B : A;
  // The second only when it alone has enough.
  return !a && b ? B : A;
}

TVYRPaletteSwatch TVYRPalette::SelectMutedCandidate(const TVYRPaletteSwatch& A, const TVYRPaletteSwatch& B)
{
  const bool a = HasEnoughPopulation(A);
  // Saturation times count decides, so a smaller but stronger colour can win: 64 x 100 beats 16 x
  // 300. If A has too few pixels, B is returned unchecked.
  if (a && HasEnoughPopulation(B))
    return A.S * A.Population > B.S * B.Population ? A : B;
  return a ? A : B;
}
