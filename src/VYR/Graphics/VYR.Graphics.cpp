/*
 * Converts, blends and recolours 32-bit pixels, and translates between TColor, TAlphaColor, text,
 * HSL and HSV. Most pixel arithmetic goes through two shared lookup tables that
 * VYR_Graphics_TVYRColors_ClassConstructor fills, so that routine has to run before any blending,
 * tinting or premultiplying. Buffer versions mostly loop over the matching single-pixel routine,
 * and colour schemas reach pixels, fonts and plain colours through ChangeHue, which goes to
 * byte-sized HSL and back. The double-based HSL and HSV conversions serve callers that need finer
 * steps, such as the palette builder at the end.
 */
#include "VYR.Graphics.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Strings.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRColors, TObject)

uint8_t TVYRColors::PremultiplyTable[256][256];
// Indexed as [channel][alpha]. Row and column 0 are not written by the class constructor and keep
// the zero of static storage.
uint8_t TVYRColors::UnpremultiplyTable[256][256];

namespace
{
using PM = decltype(TVYRColors::PremultiplyTable);
// Mul[a][b] is a * b / 255 rounded to nearest, so 255 acts as one: Mul[x][255] is x, and
// Mul[100][128] is 50.
const PM& Mul = TVYRColors::PremultiplyTable;

uint8_t RoundByte(double AValue)
{
  // The clamp has to come before the cast, because converting an out-of-range double to uint8_t is
  // undefined.
  return static_cast<uint8_t>(std::clamp(std::nearbyint(AValue), 0.0, 255.0));
}

TColor MakeColor(uint8_t AR, uint8_t AG, uint8_t AB)
{
  // TColor keeps red in the lowest byte and blue in the third, the reverse of TAlphaColor, where
  // blue is lowest.
  return AR | (AG << 8) | (AB << 16);
}

void SplitColor(TColor AColor, uint8_t& AR, uint8_t& AG, uint8_t& AB)
{
  // ColorToRGB turns system colour constants into real RGB values first; their raw low bytes are
  // an index, not channels.
  int32_t rgb = ColorToRGB(AColor);
  AR = static_cast<uint8_t>(rgb);
  AG = static_cast<uint8_t>(rgb >> 8);
  AB = static_cast<uint8_t>(rgb >> 16);
}
} // namespace

// Fills both tables by visiting only pairs with i <= j and mirroring each result. Starting at 1
// keeps the divisor j away from zero. MulDiv rounds to nearest: channel 64 at alpha 128
// unpremultiplies to 64 * 255 / 128 = 127.5, stored as 128.
void VYR_Graphics_TVYRColors_ClassConstructor()
{
  for (int32_t i = 1; i <= 255; ++i)
    for (int32_t j = i; j <= 255; ++j)
    {
      TVYRColors::PremultiplyTable[i][j] = static_cast<uint8_t>(MulDiv(i, j, 255));
      TVYRColors::PremultiplyTable[j][i] = TVYRColors::PremultiplyTable[i][j];
      TVYRColors::UnpremultiplyTable[i][j] = static_cast<uint8_t>(MulDiv(i, 255, j));
      TVYRColors::UnpremultiplyTable[j][i] = TVYRColors::UnpremultiplyTable[i][j];
    }
}

// ---------------------------------------------------------------------------------------------
// Pixels and alpha colours

TVYRPixel32 TVYRPixel32::Create(TAlphaColor AColor)
{
  TVYRPixel32 result = Create(0, static_cast<uint8_t>(AColor >> 16), static_cast<uint8_t>(AColor >> 8), static_cast<uint8_t>(AColor));
  // Alpha is read through GetAlpha rather than from the top byte, so the Default colour gives an
  // opaque pixel. ToPixel copies the raw byte instead.
  result.A = TAlphaColorHelper(AColor).GetAlpha();
  return result;
}

TVYRPixel32 TVYRPixel32::Create(TColor AColor, uint8_t AAlpha)
{
  uint8_t r, g, b;
  SplitColor(AColor, r, g, b);
  return Create(AAlpha, r, g, b);
}

TVYRColorSchema TVYRColorSchema::CreateFromColor(TAlphaColor AColor)
{
  if (!TAlphaColorHelper(AColor).IsValid())
    return Default();
  uint8_t h, s, l;
  TVYRColors::RGBtoHSLi(static_cast<uint8_t>(AColor >> 16), static_cast<uint8_t>(AColor >> 8), static_cast<uint8_t>(AColor), h, s, l);
  // Hue stays on the 0..255 byte scale, while saturation becomes a percentage, as ChangeHue
  // expects: a byte of 128 becomes 50.
  return Create(h, static_cast<uint8_t>(MulDiv(100, s, 255)));
}

TAlphaColor TAlphaColorHelper::FromColor(TColor AColor, uint8_t AAlpha)
{
  // The two special TColor values map to their alpha counterparts whatever AAlpha is; ToColor maps
  // them back the same way.
  if (AColor == clDefault)
    return Default;
  if (AColor == clNone)
    return None;
  return TVYRPixel32::Create(AColor, AAlpha).Value();
}

// Reads hexadecimal text as AARRGGBB. Short text is padded with zeros on the right and six digits
// are taken as opaque, so "F00" becomes "F00000" and then "FFF00000". Seven digits gain a leading
// zero, and characters after the eighth are ignored. Empty text gives Default.
TAlphaColor TAlphaColorHelper::FromString(const String& AText)
{
  if (AText.empty())
    return Default;
  String text = AText;
  if (text.size() < 6)
    text.append(6 - text.size(), L'0');
  if (text.size() == 6)
    text.insert(0, L"FF");
  else if (text.size() == 7)
    text.insert(0, L"0");
  TAlphaColor result = 0;
  for (int32_t i = 0; i < 8; i += 2)
    result = (result << 8) | TVYRHexcode::Decode(text[i], text[i + 1]);
  return result;
}

String TAlphaColorHelper::ToString() const
{
  if (FValue == None)
    return L"None";
  if (FValue == Default)
    return L"Default";
  return IntToHex(FValue, 8);
}

TColor TAlphaColorHelper::ToColor() const
{
  if (FValue == Default)
    return clDefault;
  if (FValue == None)
    return clNone;
  return ToPixel().ToColor();
}

TVYRPixel32 TAlphaColorHelper::ToPixel() const
{
  return TVYRPixel32::Create(static_cast<uint8_t>(FValue >> 24), static_cast<uint8_t>(FValue >> 16),
      static_cast<uint8_t>(FValue >> 8), static_cast<uint8_t>(FValue));
}

uint8_t TAlphaColorHelper::GetComponent(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex > 3)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  // Index 0 is the lowest byte, blue, and index 3 the highest, alpha.
  return static_cast<uint8_t>(FValue >> (8 * AIndex));
}

void TAlphaColorHelper::SetComponent(int32_t AIndex, uint8_t AValue)
{
  if (AIndex < 0 || AIndex > 3)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  // The old byte is cleared before the new one is merged in; the cast to TAlphaColor keeps a shift
  // by 24 in unsigned arithmetic.
  FValue = (FValue & ~(0xFFu << (8 * AIndex))) | (static_cast<TAlphaColor>(AValue) << (8 * AIndex));
}

uint8_t TAlphaColorHelper::GetAlpha(int32_t AIndex) const
{
  // Default counts as fully opaque, and this test comes before the index check in GetComponent.
  return IsDefault() ? 255 : GetComponent(AIndex);
}

TAlphaColor TAlphaColorHelper::ApplyColorSchema(const TVYRColorSchema& ASchema) const
{
  TAlphaColor result = FValue;
  TVYRColors::ApplyColorSchema(result, ASchema);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRColors

void TVYRColors::Premultiply(TVYRPixel32& APixel)
{
  // A fully transparent pixel loses its hidden colour here, and Unpremultiply cannot bring it
  // back. An opaque pixel needs no work, since multiplying by 255 changes nothing.
  if (APixel.A == 0)
    APixel = NullPixel;
  else if (APixel.A != 255)
  {
    APixel.B = Mul[APixel.B][APixel.A];
    APixel.G = Mul[APixel.G][APixel.A];
    APixel.R = Mul[APixel.R][APixel.A];
  }
}

void TVYRColors::Premultiply(TVYRPixel32* APixels, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
    Premultiply(APixels[i]);
}

void TVYRColors::Unpremultiply(TVYRPixel32& APixel)
{
  // Alpha 0 leaves nothing to divide by, and at alpha 255 the stored channels are already the
  // plain ones.
  if (APixel.A != 0 && APixel.A != 255)
  {
    APixel.B = UnpremultiplyTable[APixel.B][APixel.A];
    APixel.G = UnpremultiplyTable[APixel.G][APixel.A];
    APixel.R = UnpremultiplyTable[APixel.R][APixel.A];
  }
}

void TVYRColors::Unpremultiply(TVYRPixel32* APixels, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
    Unpremultiply(APixels[i]);
}

// Looks for a channel greater than its alpha, which premultiplying cannot produce. A true result
// therefore means only that the data is consistent with premultiplied pixels: an opaque buffer
// passes, and so does an empty one.
bool TVYRColors::ArePremultiplied(const TVYRPixel32* APixels, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    const TVYRPixel32& p = APixels[i];
    if (p.R > p.A || p.G > p.A || p.B > p.A)
      return false;
  }
  return true;
}

// Draws a premultiplied source over the target, with AAlpha as an extra opacity. The source must
// have no channel above its alpha; then each sum stays within 255, otherwise the byte can wrap.
void TVYRColors::AlphaBlend(TVYRPixel32& ATarget, const TVYRPixel32& ASource, uint8_t AAlpha)
{
  if (AAlpha == 255 && ASource.A == 255)
  {
    ATarget = ASource;
    return;
  }
  // The share of the target that remains visible. With source alpha 128 and AAlpha 128 the source
  // covers 64, so k is 191.
  const uint8_t k = 255 - Mul[ASource.A][AAlpha];
  ATarget.B = Mul[ATarget.B][k] + Mul[ASource.B][AAlpha];
  ATarget.G = Mul[ATarget.G][k] + Mul[ASource.G][AAlpha];
  ATarget.R = Mul[ATarget.R][k] + Mul[ASource.R][AAlpha];
  ATarget.A = Mul[ATarget.A][k] + Mul[ASource.A][AAlpha];
}

void TVYRColors::AlphaBlend(TColor& ATarget, TColor ASource, uint8_t AAlpha)
{
  // Both colours become opaque pixels, so AAlpha alone sets the proportions; system colours are
  // resolved on the way.
  TVYRPixel32 target = TVYRPixel32::Create(ATarget, 255);
  AlphaBlend(target, TVYRPixel32::Create(ASource, 255), AAlpha);
  ATarget = target.ToColor();
}

// Interpolates all four channels, alpha included, without regard to the source's own alpha. The
// weights add up to 255, so no sum overflows: 100 mixed with 200 at 128 gives 50 + 100 = 150.
void TVYRColors::Mix(TVYRPixel32& ATarget, const TVYRPixel32& ASource, uint8_t AAlpha)
{
  const uint8_t k = 255 - AAlpha;
  ATarget.B = Mul[ATarget.B][k] + Mul[ASource.B][AAlpha];
  ATarget.G = Mul[ATarget.G][k] + Mul[ASource.G][AAlpha];
  ATarget.R = Mul[ATarget.R][k] + Mul[ASource.R][AAlpha];
  ATarget.A = Mul[ATarget.A][k] + Mul[ASource.A][AAlpha];
}

void TVYRColors::Tint(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& ATint)
{
  const uint8_t t = ATint.A;
  if (t == 0)
    return;
  const uint8_t k = 255 - t;
  // The tint's share is the same for each pixel, so it is computed once before the loop. Pixel
  // alpha is left as it was, even under an opaque tint.
  const uint8_t b = Mul[ATint.B][t], g = Mul[ATint.G][t], r = Mul[ATint.R][t];
  for (int32_t i = 0; i < ACount; ++i)
  {
    TVYRPixel32& p = APixels[i];
    if (t == 255)
    {
      p.B = ATint.B;
      p.G = ATint.G;
      p.R = ATint.R;
    }
    else
    {
      p.B = Mul[p.B][k] + b;
      p.G = Mul[p.G][k] + g;
      p.R = Mul[p.R][k] + r;
    }
  }
}

// Replaces the hue and scales the saturation by a percentage, keeping lightness and alpha. Mask
// pixels are skipped so that they remain recognisable as masks.
void TVYRColors::ChangeHue(TVYRPixel32& APixel, uint8_t AHue, uint8_t ASaturation)
{
  if (IsMask(APixel))
    return;
  uint8_t h, s, l;
  RGBtoHSLi(APixel.R, APixel.G, APixel.B, h, s, l);
  // A schema above 100 percent saturates at the full byte.
  s = static_cast<uint8_t>(std::min(MulDiv(s, ASaturation, 100), 255));
  HSLtoRGBi(AHue, s, l, APixel.R, APixel.G, APixel.B);
}

void TVYRColors::ChangeHue(TVYRPixel32* APixels, int32_t ACount, uint8_t AHue, uint8_t ASaturation)
{
  for (int32_t i = 0; i < ACount; ++i)
    ChangeHue(APixels[i], AHue, ASaturation);
}

// Gives the pixels the hue and saturation of AColor while each keeps its own lightness, so shading
// survives. AColor's lightness is computed but not used.
void TVYRColors::ChangeColor(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& AColor)
{
  uint8_t hue, saturation, lightness;
  RGBtoHSLi(AColor.R, AColor.G, AColor.B, hue, saturation, lightness);
  for (int32_t i = 0; i < ACount; ++i)
  {
    TVYRPixel32& p = APixels[i];
    if (IsMask(p))
      continue;
    // The same lightness formula as in RGBtoHSLi, without the cost of hue and saturation: extremes
    // of 200 and 100 give 255 * 300 / 510 = 150.
    int32_t sum = std::max({p.R, p.G, p.B}) + std::min({p.R, p.G, p.B});
    HSLtoRGBi(hue, saturation, static_cast<uint8_t>(MulDiv(255, sum, 510)), p.R, p.G, p.B);
  }
}

void TVYRColors::ApplyColorSchema(TVYRPixel32& APixel, const TVYRColorSchema& ASchema)
{
  if (ASchema.IsAssigned())
    ChangeHue(APixel, ASchema.Hue, ASchema.Saturation);
}

void TVYRColors::ApplyColorSchema(TVYRPixel32* APixels, int32_t ACount, const TVYRColorSchema& ASchema)
{
  if (ASchema.IsAssigned())
    ChangeHue(APixels, ACount, ASchema.Hue, ASchema.Saturation);
}

void TVYRColors::ApplyColorSchema(TColor& AColor, const TVYRColorSchema& ASchema)
{
  // clNone and clDefault are markers rather than colours; recolouring them would turn them into
  // ordinary RGB values and lose their meaning.
  if (!ASchema.IsAssigned() || AColor == clNone || AColor == clDefault)
    return;
  TVYRPixel32 pixel = TVYRPixel32::Create(AColor, 255);
  ChangeHue(pixel, ASchema.Hue, ASchema.Saturation);
  AColor = pixel.ToColor();
}

void TVYRColors::ApplyColorSchema(TFont* AFont, const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned())
    return;
  // The colour goes through a local copy because the font exposes it by getter and setter, while
  // the overload changes its argument in place.
  TColor color = AFont->Color();
  ApplyColorSchema(color, ASchema);
  AFont->SetColor(color);
}

void TVYRColors::ApplyColorSchema(TAlphaColor& AColor, const TVYRColorSchema& ASchema)
{
  TAlphaColorHelper color(AColor);
  if (!ASchema.IsAssigned() || !color.IsValid())
    return;
  TVYRPixel32 pixel = color.ToPixel();
  ChangeHue(pixel, ASchema.Hue, ASchema.Saturation);
  AColor = pixel.Value();
}

void TVYRColors::Grayscale(TVYRPixel32& APixel)
{
  // The weights 76, 150 and 29 add up to 255, so white stays 255 and the sum fits a byte.
  const uint8_t v = Mul[APixel.R][76] + Mul[APixel.G][150] + Mul[APixel.B][29];
  APixel.B = v;
  APixel.G = v;
  APixel.R = v;
}

void TVYRColors::Grayscale(TVYRPixel32* APixels, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
    Grayscale(APixels[i]);
}

// Turns a premultiplied pixel into a grey one at about half its opacity, and the result is
// premultiplied again. AIgnoreMask set to true makes mask pixels be converted too.
void TVYRColors::MakeDisabled(TVYRPixel32& APixel, bool AIgnoreMask)
{
  if (APixel.A == 0 || (!AIgnoreMask && IsMask(APixel)))
    return;
  // The order matters: the plain colour must be recovered with the old alpha before that alpha is
  // halved, and the grey is then multiplied by the new one. An opaque pixel with grey 200 ends
  // with alpha 128 and channels of 100.
  Unpremultiply(APixel);
  APixel.A = Mul[APixel.A][128];
  const uint8_t grey = Mul[APixel.B][77] + Mul[APixel.G][150] + Mul[APixel.R][28];
  APixel.B = APixel.G = APixel.R = Mul[grey][APixel.A];
}

void TVYRColors::MakeDisabled(TVYRPixel32* APixels, int32_t ACount, bool AIgnoreMask)
{
  for (int32_t i = 0; i < ACount; ++i)
    MakeDisabled(APixels[i], AIgnoreMask);
}

void TVYRColors::MakeOpaque(TVYRPixel32* APixels, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
    APixels[i].A = 255;
}

// Treats AColor as a colour key: pixels with the same RGB are cleared entirely, and the rest
// become opaque whatever alpha they had.
void TVYRColors::MakeTransparent(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& AColor)
{
  for (int32_t i = 0; i < ACount; ++i)
    if (CompareRGB(APixels[i], AColor))
      APixels[i] = NullPixel;
    else
      APixels[i].A = 255;
}

void TVYRColors::BGRAtoRGBA(TVYRPixel32* APixels, int32_t ACount)
{
  // Swapping the two channels is its own inverse, so the same call also converts RGBA back to
  // BGRA.
  for (int32_t i = 0; i < ACount; ++i)
    std::swap(APixels[i].B, APixels[i].R);
}

void TVYRColors::Flip(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, bool AHorizontally, bool AVertically)
{
  if (AWidth <= 0 || AHeight <= 0)
    return;
  if (AVertically)
  {
    TVYRPixel32DynArray row(AWidth);
    const size_t rowBytes = sizeof(TVYRPixel32) * AWidth;
    // Rows are exchanged from the outside in through one spare row. The loop stops when the
    // indices meet, so the middle row of an odd height stays put and memcpy never gets overlapping
    // ranges.
    for (int32_t top = 0, bottom = AHeight - 1; top < bottom; ++top, --bottom)
    {
      memcpy(row.data(), APixels + size_t(top) * AWidth, rowBytes);
      memcpy(APixels + size_t(top) * AWidth, APixels + size_t(bottom) * AWidth, rowBytes);
      memcpy(APixels + size_t(bottom) * AWidth, row.data(), rowBytes);
    }
  }
  if (AHorizontally)
    for (int32_t y = 0; y < AHeight; ++y)
      std::reverse(APixels + size_t(y) * AWidth, APixels + size_t(y + 1) * AWidth);
}

// Points APixels at a newly allocated copy. The old block is not freed here, so its owner must
// still have another way to reach it, and the caller becomes responsible for the new one. Negative
// dimensions count as zero.
void TVYRColors::Clone(TVYRPixel32*& APixels, int32_t AWidth, int32_t AHeight)
{
  const size_t count = size_t(std::max(AWidth, 0)) * size_t(std::max(AHeight, 0));
  auto copy = static_cast<TVYRPixel32*>(AllocMem(count * sizeof(TVYRPixel32)));
  if (count && APixels)
    memcpy(copy, APixels, count * sizeof(TVYRPixel32));
  APixels = copy;
}

double TVYRColors::Lightness(TColor AColor)
{
  double h, s, l;
  RGBtoHSL(AColor, h, s, l);
  return l;
}

double TVYRColors::Hue(TColor AColor)
{
  double h, s, l;
  RGBtoHSL(AColor, h, s, l);
  return h;
}

// Produces H, S and L as fractions from 0 to 1. Greys return early with zero hue and saturation,
// which also avoids dividing by a zero difference.
void TVYRColors::RGBtoHSL(uint8_t AR, uint8_t AG, uint8_t AB, double& H, double& S, double& L)
{
  const int32_t max = std::max({AR, AG, AB});
  const int32_t min = std::min({AR, AG, AB});
  L = (max + min) / 510.0;
  if (max == min)
  {
    H = 0;
    S = 0;
    return;
  }
  const double d = max - min;
  S = L < 0.5 ? d / (max + min) : d / (510 - max - min);
  // Hue is first measured in sixths of the circle, offset by 0, 2 or 4 according to the strongest
  // channel. It can be negative near red: for 255, 0, 128 it is about -0.5, which becomes -0.084
  // and wraps to 0.916.
  if (AR == max)
    H = (AG - AB) / d;
  else if (AG == max)
    H = (AB - AR) / d + 2;
  else
    H = (AR - AG) / d + 4;
  H /= 6;
  if (H < 0)
    H += 1;
}

void TVYRColors::RGBtoHSL(TColor AColor, double& H, double& S, double& L)
{
  uint8_t r, g, b;
  SplitColor(AColor, r, g, b);
  RGBtoHSL(r, g, b, H, S, L);
}

void TVYRColors::HSLtoRGB(double H, double S, double L, uint8_t& AR, uint8_t& AG, uint8_t& AB)
{
  if (S == 0)
  {
    AR = AG = AB = RoundByte(L * 255);
    return;
  }
  const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
  const double m1 = 2 * L - m2;
  // Each channel reads the same curve at a different hue: a rise over the first sixth, a plateau
  // at m2 up to one half, a fall until two thirds, then m1. Subtracting the floor wraps hues
  // outside 0..1.
  auto channel = [&](double x) {
    const double f = (x - std::floor(x)) * 6;
    double value;
    if (f < 1)
      value = m1 + (m2 - m1) * f;
    else if (f < 3)
      value = m2;
    else if (f < 4)
      value = m1 + (m2 - m1) * (4 - f);
    else
      value = m1;
    return RoundByte(value * 255);
  };
  AR = channel(H + 1.0 / 3);
  AG = channel(H);
  AB = channel(H - 1.0 / 3);
}

TColor TVYRColors::HSLtoRGB(double H, double S, double L)
{
  uint8_t r, g, b;
  HSLtoRGB(H, S, L, r, g, b);
  return MakeColor(r, g, b);
}

// Integer counterpart of RGBtoHSL, with a full hue circle spanning 255 steps. The offsets 510 and
// 1020 are two and four sixths before the division by 6, so pure green gives 510 / 6 = 85.
void TVYRColors::RGBtoHSLi(uint8_t AR, uint8_t AG, uint8_t AB, uint8_t& H, uint8_t& S, uint8_t& L)
{
  const int32_t max = std::max({AR, AG, AB});
  const int32_t min = std::min({AR, AG, AB});
  L = static_cast<uint8_t>(MulDiv(255, max + min, 510));
  if (max == min)
  {
    H = 0;
    S = 0;
    return;
  }
  const int32_t d = max - min;
  S = static_cast<uint8_t>(L < 128 ? MulDiv(255, d, max + min) : MulDiv(255, d, 510 - max - min));
  int32_t hue;
  if (AR == max)
    hue = MulDiv(255, AG - AB, d);
  else if (AG == max)
    hue = MulDiv(255, AB - AR, d) + 510;
  else
    hue = MulDiv(255, AR - AG, d) + 1020;
  hue /= 6;
  if (hue < 0)
    hue += 255;
  H = static_cast<uint8_t>(hue);
}

void TVYRColors::RGBtoHSLi(TColor AColor, uint8_t& H, uint8_t& S, uint8_t& L)
{
  uint8_t r, g, b;
  SplitColor(AColor, r, g, b);
  RGBtoHSLi(r, g, b, H, S, L);
}

void TVYRColors::HSLtoRGBi(uint8_t H, uint8_t S, uint8_t L, uint8_t& AR, uint8_t& AG, uint8_t& AB)
{
  if (S == 0)
  {
    AR = AG = AB = L;
    return;
  }
  const int32_t m2 = L <= 128 ? (L * (S + 255)) / 255 : L + S - Mul[L][S];
  const int32_t m1 = 2 * L - m2;
  auto channel = [&](int32_t x) -> uint8_t {
    if (x < 0)
      x += 255;
    else if (x > 255)
      x -= 255;
    int32_t value;
    // 42, 127 and 170 are one sixth, one half and two thirds of the 255-step circle, as in the
    // curve of HSLtoRGB.
    if (x < 42)
      value = m1 + (m2 - m1) * x / 42;
    else if (x < 127)
      value = m2;
    else if (x < 170)
      value = m1 + (m2 - m1) * (1020 - 6 * x) / 255;
    else
      value = m1;
    // Integer rounding can go just past a byte: with L = 128 and S = 255, m2 is 256, so the value
    // must be limited before the cast.
    return static_cast<uint8_t>(std::clamp(value > 254 ? 255 : value, 0, 255));
  };
  AR = channel(H + 85);
  AG = channel(H);
  AB = channel(H - 85);
}

TColor TVYRColors::HSLtoRGBi(uint8_t H, uint8_t S, uint8_t L)
{
  uint8_t r, g, b;
  HSLtoRGBi(H, S, L, r, g, b);
  return MakeColor(r, g, b);
}

// Hue comes out in degrees from 0 up to 360, saturation and value as fractions from 0 to 1. Black
// has a maximum of zero, so its saturation is set to 0 instead of dividing.
void TVYRColors::RGBtoHSV(uint8_t AR, uint8_t AG, uint8_t AB, double& H, double& S, double& V)
{
  const int32_t max = std::max({AR, AG, AB});
  const int32_t min = std::min({AR, AG, AB});
  V = max / 255.0;
  S = V != 0 ? 1 - static_cast<double>(min) / max : 0;
  const double d = max - min;
  if (max == min)
    H = 0;
  else if (AR == max)
    H = (AG - AB) * 60 / d;
  else if (AG == max)
    H = (AB - AR) * 60 / d + 120;
  else
    H = (AR - AG) * 60 / d + 240;
  if (H < 0)
    H += 360;
}

void TVYRColors::RGBtoHSV(TColor AColor, double& H, double& S, double& V)
{
  uint8_t r, g, b;
  SplitColor(AColor, r, g, b);
  RGBtoHSV(r, g, b, H, S, V);
}

void TVYRColors::HSVtoRGB(double H, double S, double V, uint8_t& AR, uint8_t& AG, uint8_t& AB)
{
  const double value = V * 255;
  const double sector = std::trunc(H / 60);
  const int32_t i = static_cast<int32_t>(sector) % 6;
  // The fraction within the sector: at 360 degrees the circle starts again at red.
  const double f = H / 60 - sector;
  // v is the strongest channel and p the weakest, while q falls and t rises across a sector. At 90
  // degrees with full saturation and value, sector 1 has f = 0.5, giving 128, 255, 0.
  const uint8_t v = RoundByte(value);
  const uint8_t p = RoundByte(value * (1 - S));
  const uint8_t q = RoundByte(value * (1 - f * S));
  const uint8_t t = RoundByte(value * (1 - (1 - f) * S));
  switch (i < 0 ? i + 6 : i)
  {
    case 0: AR = v, AG = t, AB = p; break;
    case 1: AR = q, AG = v, AB = p; break;
    case 2: AR = p, AG = v, AB = t; break;
    case 3: AR = p, AG = q, AB = v; break;
    case 4: AR = t, AG = p, AB = v; break;
    default: AR = v, AG = p, AB = q; break;
  }
}

TColor TVYRColors::HSVtoRGB(double H, double S, double V)
{
  uint8_t r, g, b;
  HSVtoRGB(H, S, V, r, g, b);
  return MakeColor(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// Routines

void vyApplyColorSchema(TObject* AObject, const TVYRColorSchema& ASchema)
{
  TComPtr<IVYRColorSchema> schema;
  // Objects that do not offer IVYRColorSchema are silently left alone, as is a null object.
  if (AObject && Supports(AObject, schema))
    schema->ApplyColorSchema(ASchema);
}

TAlphaColor vyGetActualColor(TAlphaColor AColor, TAlphaColor ADefault)
{
  // Only Default is replaced; None passes through as a deliberate choice of no colour.
  return AColor == TAlphaColorHelper::Default ? ADefault : AColor;
}

TColor vyGetActualColor(TColor AColor, TColor ADefault)
{
  return AColor == clDefault ? ADefault : AColor;
}

TColor vyGetActualColor(TFont* AFont, TColor ADefault)
{
  return vyGetActualColor(AFont->Color(), ADefault);
}

String ColorToString(TColor AColor)
{
  if (AColor == clNone)
    return L"None";
  if (AColor == clDefault)
    return L"Default";
  // Bytes are written lowest first, which puts red first in the text: the value 0x0000FF becomes
  // "FF0000".
  return IntToHex(AColor & 0xFF, 2) + IntToHex((AColor >> 8) & 0xFF, 2) + IntToHex((AColor >> 16) & 0xFF, 2);
}

TColor StringToColor(const String& AText)
{
  int32_t color = clNone;
  // Names are tried before digits, with and without the "cl" prefix, so text made up of hex
  // letters that is also a colour name is taken as the name.
  if (IdentToColor(AText, color) || IdentToColor(L"cl" + AText, color))
    return color;

  String digits;
  // Characters outside the hex map, such as a leading "#", are dropped. The extra test on c is
  // needed because wcschr also matches the terminating null.
  for (Char c : LowerCase(AText))
    if (wcschr(TVYRHexcode::Map, c) && c)
      digits += c;
  // An odd count gains a zero in front, then short text is filled with zeros at the end: "fff"
  // becomes "0fff" and then "0fff00". Text without any hex digits ends up as black, and digits
  // after the sixth are ignored.
  if (digits.size() % 2)
    digits.insert(0, L"0");
  if (digits.size() < 6)
    digits.append(6 - digits.size(), L'0');
  return MakeColor(TVYRHexcode::Decode(digits[0], digits[1]), TVYRHexcode::Decode(digits[2], digits[3]),
      TVYRHexcode::Decode(digits[4], digits[5]));
}

// Replaces the list's content with 21 colours: seven fixed hues at three lightness levels. AColor
// contributes only saturation and lightness, so its own hue has no effect.
void vyBuildColorPalette(TVYRColorList* AList, TColor AColor)
{
  static constexpr float Hues[7] = {0.61f, 0.99f, 0.74f, 0.35f, 0.90f, 0.08f, 0.55f};
  static constexpr double Offsets[3] = {0, -0.15, +0.15};
  AList->Clear();
  AList->SetCapacity(21);
  for (double offset : Offsets)
  {
    double h, s, l;
    TVYRColors::RGBtoHSL(AColor, h, s, l);
    // Lightness is limited before the offset so that the three levels stay apart even for black or
    // white. For white, 1.0 becomes 0.8, and the levels are 0.8, 0.65 and 0.9, the last cut down
    // from 0.95.
    l = std::clamp(l, 0.4, 0.8);
    // The minimum saturation keeps the seven hues distinguishable when AColor is grey.
    if (s <= 0.4)
      s = 0.4;
    l = std::clamp(l + offset, 0.2, 0.9);
    for (float hue : Hues)
      AList->Add(TVYRColors::HSLtoRGB(hue, s, l));
  }
}
