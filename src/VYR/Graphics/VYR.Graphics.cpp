#include "VYR.Graphics.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Strings.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRColors, TObject)

uint8_t TVYRColors::PremultiplyTable[256][256];
uint8_t TVYRColors::UnpremultiplyTable[256][256];

namespace
{
using PM = decltype(TVYRColors::PremultiplyTable);
const PM& Mul = TVYRColors::PremultiplyTable;

uint8_t RoundByte(double AValue)
{
  return static_cast<uint8_t>(std::clamp(std::nearbyint(AValue), 0.0, 255.0));
}

TColor MakeColor(uint8_t AR, uint8_t AG, uint8_t AB)
{
  return AR | (AG << 8) | (AB << 16);
}

void SplitColor(TColor AColor, uint8_t& AR, uint8_t& AG, uint8_t& AB)
{
  int32_t rgb = ColorToRGB(AColor);
  AR = static_cast<uint8_t>(rgb);
  AG = static_cast<uint8_t>(rgb >> 8);
  AB = static_cast<uint8_t>(rgb >> 16);
}
} // namespace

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
  return Create(h, static_cast<uint8_t>(MulDiv(100, s, 255)));
}

TAlphaColor TAlphaColorHelper::FromColor(TColor AColor, uint8_t AAlpha)
{
  if (AColor == clDefault)
    return Default;
  if (AColor == clNone)
    return None;
  return TVYRPixel32::Create(AColor, AAlpha).Value();
}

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
  return static_cast<uint8_t>(FValue >> (8 * AIndex));
}

void TAlphaColorHelper::SetComponent(int32_t AIndex, uint8_t AValue)
{
  if (AIndex < 0 || AIndex > 3)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  FValue = (FValue & ~(0xFFu << (8 * AIndex))) | (static_cast<TAlphaColor>(AValue) << (8 * AIndex));
}

uint8_t TAlphaColorHelper::GetAlpha(int32_t AIndex) const
{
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

void TVYRColors::AlphaBlend(TVYRPixel32& ATarget, const TVYRPixel32& ASource, uint8_t AAlpha)
{
  if (AAlpha == 255 && ASource.A == 255)
  {
    ATarget = ASource;
    return;
  }
  const uint8_t k = 255 - Mul[ASource.A][AAlpha];
  ATarget.B = Mul[ATarget.B][k] + Mul[ASource.B][AAlpha];
  ATarget.G = Mul[ATarget.G][k] + Mul[ASource.G][AAlpha];
  ATarget.R = Mul[ATarget.R][k] + Mul[ASource.R][AAlpha];
  ATarget.A = Mul[ATarget.A][k] + Mul[ASource.A][AAlpha];
}

void TVYRColors::AlphaBlend(TColor& ATarget, TColor ASource, uint8_t AAlpha)
{
  TVYRPixel32 target = TVYRPixel32::Create(ATarget, 255);
  AlphaBlend(target, TVYRPixel32::Create(ASource, 255), AAlpha);
  ATarget = target.ToColor();
}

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

void TVYRColors::ChangeColor(TVYRPixel32* APixels, int32_t ACount, const TVYRPixel32& AColor)
{
  uint8_t hue, saturation, lightness;
  RGBtoHSLi(AColor.R, AColor.G, AColor.B, hue, saturation, lightness);
  for (int32_t i = 0; i < ACount; ++i)
  {
    TVYRPixel32& p = APixels[i];
    if (IsMask(p))
      continue;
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

void TVYRColors::MakeDisabled(TVYRPixel32& APixel, bool AIgnoreMask)
{
  if (APixel.A == 0 || (!AIgnoreMask && IsMask(APixel)))
    return;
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
    if (x < 42)
      value = m1 + (m2 - m1) * x / 42;
    else if (x < 127)
      value = m2;
    else if (x < 170)
      value = m1 + (m2 - m1) * (1020 - 6 * x) / 255;
    else
      value = m1;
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
  if (AObject && Supports(AObject, schema))
    schema->ApplyColorSchema(ASchema);
}

TAlphaColor vyGetActualColor(TAlphaColor AColor, TAlphaColor ADefault)
{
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
  return IntToHex(AColor & 0xFF, 2) + IntToHex((AColor >> 8) & 0xFF, 2) + IntToHex((AColor >> 16) & 0xFF, 2);
}

TColor StringToColor(const String& AText)
{
  int32_t color = clNone;
  if (IdentToColor(AText, color) || IdentToColor(L"cl" + AText, color))
    return color;

  String digits;
  for (Char c : LowerCase(AText))
    if (wcschr(TVYRHexcode::Map, c) && c)
      digits += c;
  if (digits.size() % 2)
    digits.insert(0, L"0");
  if (digits.size() < 6)
    digits.append(6 - digits.size(), L'0');
  return MakeColor(TVYRHexcode::Decode(digits[0], digits[1]), TVYRHexcode::Decode(digits[2], digits[3]),
      TVYRHexcode::Decode(digits[4], digits[5]));
}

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
    l = std::clamp(l, 0.4, 0.8);
    if (s <= 0.4)
      s = 0.4;
    l = std::clamp(l + offset, 0.2, 0.9);
    for (float hue : Hues)
      AList->Add(TVYRColors::HSLtoRGB(hue, s, l));
  }
}

// ---------------------------------------------------------------------------------------------
// Surfaces and bitmaps

#include "VYR.Graphics.Ex.Gdip.Entry.h"

VYR_IMPLEMENT_CLASS(ENotEnoughGraphicResources, EOutOfResources)
VYR_IMPLEMENT_CLASS(TVYRDibCanvas, TCanvas)
VYR_IMPLEMENT_CLASS(TVYRDib, TObject)
VYR_IMPLEMENT_CLASS(TVYRBitmap, TBitmap)

namespace
{
namespace GpSurface
{
using namespace VYR_Gdiplus;
namespace Gp = Gdiplus::DllExports;
VYR_GDIPLUS_ENTRY(Gp, GdipCreateFromHDC);
VYR_GDIPLUS_ENTRY(Gp, GdipDeleteGraphics);
VYR_GDIPLUS_ENTRY(Gp, GdipDisposeImage);
VYR_GDIPLUS_ENTRY(Gp, GdipSetCompositingMode);
VYR_GDIPLUS_ENTRY(Gp, GdipSetInterpolationMode);
VYR_GDIPLUS_ENTRY(Gp, GdipSetPixelOffsetMode);
} // namespace GpSurface

// Reaches the protected change signal of a class-library bitmap.
class TBitmapAccess : public TBitmap
{
public:
  static void SignalChange(TBitmap* ABitmap) { static_cast<TBitmapAccess*>(ABitmap)->Changed(); }
};

// A memory device context for moving pixels in and out of bitmaps.
class TBitsDC
{
public:
  TBitsDC() : FDC(CreateCompatibleDC(nullptr))
  {
    if (!FDC)
      throw ENotEnoughGraphicResources(L"DC", 0, 0);
  }
  ~TBitsDC() { DeleteDC(FDC); }
  HDC Get() const { return FDC; }

private:
  HDC FDC;
};
} // namespace

ENotEnoughGraphicResources::ENotEnoughGraphicResources(const String& AName, int32_t AWidth, int32_t AHeight)
    : EOutOfResources(L"")
{
  DWORD lastError = GetLastError();
  DWORD gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  String reason = IntToStr(lastError) + L", gdi: " + IntToStr(gdiObjects);
  SetMessage(Format(L"Failed to create %s (%dx%d), %s.\r\nMaybe not enough memory or swap capacity.",
      {AName, AWidth, AHeight, reason}));
}

void TVYRDibCanvas::CreateHandle()
{
  if (FOwner && FOwner->Handle())
    SetHandle(FOwner->Handle());
}

void vyInitBitmap32Info(BITMAPINFO& AInfo, int32_t AWidth, int32_t AHeight)
{
  ZeroMemory(&AInfo, sizeof(AInfo));
  AInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  AInfo.bmiHeader.biWidth = AWidth;
  AInfo.bmiHeader.biHeight = -AHeight;
  AInfo.bmiHeader.biPlanes = 1;
  AInfo.bmiHeader.biBitCount = 32;
  AInfo.bmiHeader.biCompression = BI_RGB;
  // An uncompressed image may leave the size 0 where it does not fit the field.
  uint64_t size = uint64_t(std::max(AWidth, 0)) * uint64_t(std::max(AHeight, 0)) * 4;
  AInfo.bmiHeader.biSizeImage = size <= UINT32_MAX ? static_cast<DWORD>(size) : 0;
}

TVYRPixel32DynArray vyGetBitmapBits(TBitmap* ABitmap)
{
  TVYRPixel32DynArray result;
  if (!ABitmap || ABitmap->Empty())
    return result;
  int32_t width = ABitmap->Width(), height = ABitmap->Height();
  result.resize(size_t(width) * size_t(height));
  BITMAPINFO info;
  vyInitBitmap32Info(info, width, height);
  TBitsDC dc;
  GdiFlush();
  GetDIBits(dc.Get(), ABitmap->Handle(), 0, height, result.data(), &info, DIB_RGB_COLORS);
  return result;
}

void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32DynArray& APixels)
{
  vySetBitmapBits(ABitmap, APixels.data(), static_cast<int64_t>(APixels.size()));
}

void vySetBitmapBits(TBitmap* ABitmap, const TVYRPixel32* APixels, int64_t ACount)
{
  if (!ABitmap || ABitmap->Empty())
    return;
  int32_t width = ABitmap->Width(), height = ABitmap->Height();
  // Never read past the caller's buffer.
  if (!APixels || ACount < int64_t(width) * height)
    throw EInvalidArgument(Format(L"%d pixels given for a bitmap of %dx%d", {ACount, width, height}));
  BITMAPINFO info;
  vyInitBitmap32Info(info, width, height);
  TBitsDC dc;
  GdiFlush();
  SetDIBits(dc.Get(), ABitmap->Handle(), 0, height, APixels, &info, DIB_RGB_COLORS);
  TBitmapAccess::SignalChange(ABitmap);
}

void vyUpdateLayeredWindow(HWND AWnd, HDC DC, const TRect& ARect, uint8_t AAlpha)
{
  LONG_PTR style = GetWindowLongPtrW(AWnd, GWL_EXSTYLE);
  if (!(style & WS_EX_LAYERED))
    SetWindowLongPtrW(AWnd, GWL_EXSTYLE, style | WS_EX_LAYERED);
  POINT position = {ARect.Left, ARect.Top};
  SIZE size = {ARect.Width(), ARect.Height()};
  POINT source = {0, 0};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  UpdateLayeredWindow(AWnd, nullptr, &position, &size, DC, &source, 0, &blend, ULW_ALPHA);
}

// ---------------------------------------------------------------------------------------------
// TVYRDib

TVYRDib::TVYRDib(int32_t AWidth, int32_t AHeight)
{
  CreateHandles(AWidth, AHeight);
}

TVYRDib::~TVYRDib()
{
  FreeHandles();
}

void TVYRDib::CreateHandles(int32_t AWidth, int32_t AHeight)
{
  if (AWidth <= 0 || AHeight <= 0)
    return;
  // The pixel count is a 32-bit value: larger surfaces cannot be addressed by it.
  if (int64_t(AWidth) * AHeight > INT32_MAX)
    throw ENotEnoughGraphicResources(L"DIB", AWidth, AHeight);
  FHandle = CreateCompatibleDC(nullptr);
  if (!FHandle)
    throw ENotEnoughGraphicResources(L"DibDC", AWidth, AHeight);
  FColorCount = AWidth * AHeight;
  FHeight = AHeight;
  FWidth = AWidth;
  BITMAPINFO info;
  vyInitBitmap32Info(info, AWidth, AHeight);
  void* bits = nullptr;
  FBitmap = CreateDIBSection(FHandle, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  FColors = static_cast<TVYRPixel32*>(bits);
  if (FBitmap)
    DeleteObject(SelectObject(FHandle, FBitmap));
  if (!FColors)
  {
    ENotEnoughGraphicResources error(L"DIB", AWidth, AHeight);
    FreeHandles();
    throw error;
  }
}

void TVYRDib::FreeHandles()
{
  FreeAndNil(FCanvas);
  if (FHandle)
  {
    // Deleting the device context first releases the section selected into it.
    DeleteDC(FHandle);
    if (FBitmap)
      DeleteObject(FBitmap);
  }
  FBitmap = nullptr;
  FHandle = nullptr;
  FColors = nullptr;
  FColorCount = 0;
  FWidth = 0;
  FHeight = 0;
}

bool TVYRDib::Resize(int32_t AWidth, int32_t AHeight)
{
  if (AWidth <= 0 || AHeight <= 0)
    AWidth = AHeight = 0;
  if (AWidth == FWidth && AHeight == FHeight)
    return false;
  FreeHandles();
  CreateHandles(AWidth, AHeight);
  return true;
}

int32_t TVYRDib::CoordToFlatIndex(int32_t X, int32_t Y) const
{
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
    return -1;
  return X + Y * FWidth;
}

TVYRPixel32 TVYRDib::GetPixel(int32_t X, int32_t Y) const
{
  int32_t index = CoordToFlatIndex(X, Y);
  return index < 0 ? TVYRPixel32() : FColors[index];
}

void TVYRDib::SetPixel(int32_t X, int32_t Y, const TVYRPixel32& APixel)
{
  int32_t index = CoordToFlatIndex(X, Y);
  if (index >= 0)
    FColors[index] = APixel;
}

void TVYRDib::Assign(const TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight)
{
  Resize(AWidth, AHeight);
  if (FColorCount > 0 && APixels)
  {
    GdiFlush();
    memcpy(FColors, APixels, size_t(FColorCount) * sizeof(TVYRPixel32));
  }
}

void TVYRDib::Assign(TVYRDib* ASource)
{
  if (ASource == this)
    return;
  if (!ASource || ASource->Empty())
  {
    Resize(0, 0);
    return;
  }
  GdiFlush();
  Assign(ASource->FColors, ASource->FWidth, ASource->FHeight);
}

void TVYRDib::Assign(TGraphic* AGraphic)
{
  if (!AGraphic || AGraphic->Empty())
  {
    Resize(0, 0);
    return;
  }
  Resize(AGraphic->Width(), AGraphic->Height());
  if (Empty())
    return;
  if (AGraphic->SupportsPartialTransparency())
  {
    Reset();
    Canvas()->Draw(0, 0, AGraphic);
  }
  else if (AGraphic->Transparent())
  {
    Canvas()->Brush()->SetColor(clFuchsia);
    Canvas()->FillRect(ClientRect());
    Canvas()->Draw(0, 0, AGraphic);
    MakeTransparent(clFuchsia);
  }
  else
  {
    Canvas()->Draw(0, 0, AGraphic);
    MakeOpaque();
  }
}

void TVYRDib::AssignTo(TBitmap* ABitmap)
{
  ABitmap->SetPixelFormat(pf32bit);
  ABitmap->SetSize(FWidth, FHeight);
  if (!Empty())
    DrawCopy(ABitmap->Canvas(), TPoint(0, 0));
}

bool TVYRDib::Clone(TVYRPixel32*& APixels) const
{
  if (Empty())
    return false;
  GdiFlush();
  APixels = static_cast<TVYRPixel32*>(AllocMem(size_t(FColorCount) * sizeof(TVYRPixel32)));
  memcpy(APixels, FColors, size_t(FColorCount) * sizeof(TVYRPixel32));
  return true;
}

bool TVYRDib::Equals(const TObject* AObject) const
{
  if (AObject == this)
    return true;
  auto other = dynamic_cast<const TVYRDib*>(AObject);
  if (!other || other->FWidth != FWidth || other->FHeight != FHeight)
    return false;
  GdiFlush();
  return FColorCount == 0 || memcmp(FColors, other->FColors, size_t(FColorCount) * sizeof(TVYRPixel32)) == 0;
}

bool TVYRDib::IsPremultiplied() const
{
  GdiFlush();
  return TVYRColors::ArePremultiplied(FColors, FColorCount);
}

void TVYRDib::Premultiply()
{
  GdiFlush();
  TVYRColors::Premultiply(FColors, FColorCount);
}

void TVYRDib::Premultiply(const TRect& ARect)
{
  int32_t left = std::max(ARect.Left, 0), right = std::min(ARect.Right, FWidth);
  int32_t top = std::max(ARect.Top, 0), bottom = std::min(ARect.Bottom, FHeight);
  if (left >= right)
    return;
  GdiFlush();
  for (int32_t y = top; y < bottom; ++y)
    TVYRColors::Premultiply(FColors + size_t(y) * FWidth + left, right - left);
}

void TVYRDib::Unpremultiply()
{
  GdiFlush();
  TVYRColors::Unpremultiply(FColors, FColorCount);
}

void TVYRDib::Reset()
{
  if (Empty())
    return;
  GdiFlush();
  memset(FColors, 0, size_t(FColorCount) * sizeof(TVYRPixel32));
}

void TVYRDib::Reset(const TRect& ARect)
{
  if (!Empty())
    PatBlt(FHandle, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), BLACKNESS);
}

void TVYRDib::ApplyTint(TColor AColor)
{
  ApplyTint(TVYRPixel32::Create(TAlphaColorHelper::FromColor(AColor)));
}

void TVYRDib::ApplyTint(const TVYRPixel32& ATint)
{
  GdiFlush();
  for (int32_t i = 0; i < FColorCount; ++i)
  {
    TVYRPixel32& pixel = FColors[i];
    if (pixel.A == 0)
      continue;
    pixel.B = ATint.B;
    pixel.G = ATint.G;
    pixel.R = ATint.R;
    TVYRColors::Premultiply(pixel);
  }
}

void TVYRDib::Flip(bool AHorizontally, bool AVertically)
{
  GdiFlush();
  TVYRColors::Flip(FColors, FWidth, FHeight, AHorizontally, AVertically);
}

void TVYRDib::MakeDisabled(bool AIgnoreMask)
{
  GdiFlush();
  TVYRColors::MakeDisabled(FColors, FColorCount, AIgnoreMask);
}

void TVYRDib::MakeOpaque()
{
  GdiFlush();
  TVYRColors::MakeOpaque(FColors, FColorCount);
}

void TVYRDib::MakeTransparent(const TVYRPixel32& AColor)
{
  GdiFlush();
  TVYRColors::MakeTransparent(FColors, FColorCount, AColor);
}

void TVYRDib::MakeTransparent(TColor AColor)
{
  MakeTransparent(TVYRPixel32::Create(AColor, 255));
}

void TVYRDib::MakeMirror(int32_t ACount)
{
  if (ACount <= 0 || ACount >= FHeight / 2)
    return;
  GdiFlush();
  float value = 60;
  float step = 60.0f / ACount;
  for (int32_t k = 0; k < ACount; ++k)
  {
    TVYRPixel32* target = FColors + size_t(FHeight - ACount + k) * FWidth;
    const TVYRPixel32* source = FColors + size_t(FHeight - ACount - k) * FWidth;
    uint8_t alpha = static_cast<uint8_t>(std::clamp(std::nearbyint(value), 0.0f, 255.0f));
    for (int32_t x = 0; x < FWidth; ++x)
      TVYRColors::Mix(target[x], source[x], alpha);
    value -= step;
  }
}

void TVYRDib::DrawBlend(HDC DC, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha)
{
  if (Empty())
    return;
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AAlpha, AC_SRC_ALPHA};
  AlphaBlend(DC, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, ASource.Left, ASource.Top,
      ASource.Width(), ASource.Height(), blend);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TPoint& APoint, uint8_t AAlpha)
{
  DrawBlend(ACanvas->Handle(), TRect(APoint.X, APoint.Y, APoint.X + FWidth, APoint.Y + FHeight), ClientRect(), AAlpha);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TRect& ATarget, uint8_t AAlpha, bool ASmoothStretch)
{
  DrawBlend(ACanvas, ATarget, ClientRect(), AAlpha, ASmoothStretch);
}

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TRect& ATarget, const TRect& ASource, uint8_t AAlpha, bool ASmoothStretch)
{
  if (Empty())
    return;
  if (!ASmoothStretch || (ATarget.Width() == ASource.Width() && ATarget.Height() == ASource.Height()))
  {
    DrawBlend(ACanvas->Handle(), ATarget, ASource, AAlpha);
    return;
  }
  using namespace GpSurface;
  GdiFlush();
  GpBitmap* image = GpCreateBitmap(FWidth, FHeight, FColors, PixelFormat32bppPARGB);
  if (!image)
    return;
  TLeaveGuard imageGuard([image] { GdipDisposeImage(image); });
  GpGraphics* graphics = nullptr;
  if (GdipCreateFromHDC(ACanvas->Handle(), &graphics) != Gdiplus::Ok || !graphics)
    return;
  TLeaveGuard graphicsGuard([graphics] { GdipDeleteGraphics(graphics); });
  GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceOver);
  GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeLowQuality);
  GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
  GpDrawImage(graphics, image, ATarget, ASource, false, AAlpha);
}

void TVYRDib::DrawCopy(TCanvas* ACanvas, const TPoint& APoint)
{
  if (!Empty())
    BitBlt(ACanvas->Handle(), APoint.X, APoint.Y, FWidth, FHeight, FHandle, 0, 0, SRCCOPY);
}

void TVYRDib::DrawCopy(TCanvas* ACanvas, const TRect& ATarget, bool ASmoothStretch)
{
  if (Empty())
    return;
  HDC dc = ACanvas->Handle();
  if (ASmoothStretch && (ATarget.Width() != FWidth || ATarget.Height() != FHeight))
  {
    int mode = SetStretchBltMode(dc, HALFTONE);
    POINT origin;
    SetBrushOrgEx(dc, 0, 0, &origin);
    TLeaveGuard restore([dc, mode, origin] {
      SetStretchBltMode(dc, mode);
      SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    });
    StretchBlt(dc, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, 0, 0, FWidth, FHeight, SRCCOPY);
  }
  else
    StretchBlt(dc, ATarget.Left, ATarget.Top, ATarget.Width(), ATarget.Height(), FHandle, 0, 0, FWidth, FHeight, SRCCOPY);
}

void TVYRDib::CopyRect(TCanvas* ACanvas, const TRect& ASource, int32_t X, int32_t Y)
{
  if (!Empty())
    BitBlt(FHandle, X, Y, ASource.Width(), ASource.Height(), ACanvas->Handle(), ASource.Left, ASource.Top, SRCCOPY);
}

TVYRDibCanvas* TVYRDib::Canvas()
{
  if (!FCanvas)
    FCanvas = New<TVYRDibCanvas>(this);
  return FCanvas;
}

// ---------------------------------------------------------------------------------------------
// TVYRBitmap

TVYRBitmap::TVYRBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat APixelFormat, bool AReset)
{
  SetPixelFormat(APixelFormat);
  TBitmap::SetSize(std::max(AWidth, 0), std::max(AHeight, 0));
  if (AReset)
    Reset();
}

void TVYRBitmap::SetSize(const TRect& ARect)
{
  TBitmap::SetSize(std::max(ARect.Width(), 0), std::max(ARect.Height(), 0));
}

void TVYRBitmap::Reset()
{
  if (Empty())
    return;
  TVYRPixel32DynArray pixels(size_t(Width()) * size_t(Height()));
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::LoadFromResource(HINSTANCE AInstance, const String& AName, const wchar_t* AResType)
{
  TResourceStream* stream = New<TResourceStream>(AInstance, AName, AResType);
  TFreeGuard<TResourceStream> guard(stream);
  LoadFromStream(stream);
}

void TVYRBitmap::LoadFromStream(TStream* AStream)
{
  TBitmap::LoadFromStream(AStream);
  if (Empty())
    return;
  BITMAPINFOHEADER* header = StoredInfoHeader();
  if (header && header->biSize >= sizeof(BITMAPINFOHEADER) && header->biBitCount > 16)
    header->biClrUsed = 0;
}

void TVYRBitmap::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned() || Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::ApplyColorSchema(pixels.data(), static_cast<int32_t>(pixels.size()), ASchema);
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::MakeOpaque()
{
  if (Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::MakeOpaque(pixels.data(), static_cast<int32_t>(pixels.size()));
  vySetBitmapBits(this, pixels);
}

void TVYRBitmap::MakeTransparent(TColor AColor)
{
  if (Empty())
    return;
  TVYRPixel32DynArray pixels = vyGetBitmapBits(this);
  TVYRColors::MakeTransparent(pixels.data(), static_cast<int32_t>(pixels.size()), TVYRPixel32::Create(AColor, 255));
  SetPixelFormat(pf32bit);
  vySetBitmapBits(this, pixels);
}

bool TVYRBitmap::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IVYRColorSchema>()) || IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IVYRColorSchema*>(this);
    return true;
  }
  return TBitmap::GetInterface(AIID, AObj);
}

HRESULT STDMETHODCALLTYPE TVYRBitmap::QueryInterface(REFIID AIID, void** AObj)
{
  if (GetInterface(AIID, AObj))
    return S_OK;
  *AObj = nullptr;
  return E_NOINTERFACE;
}
