#include "VYR.Graphics.TextLayout.h"

// ---------------------------------------------------------------------------------------------
// Model and markup import



// ---------------------------------------------------------------------------------------------
// Calculation and hit test



// ---------------------------------------------------------------------------------------------
// Painting, fonts with alpha and shadows, and the drawing entry points

#include "VYR.Graphics.Ex.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRFontShadow, TPersistent)

TVYRFontShadow::TVYRFontShadow() = default;

TVYRFontShadow::TVYRFontShadow(const TNotifyEvent& AOnChange) : FOnChange(AOnChange) {}

void TVYRFontShadow::Assign(TPersistent* ASource)
{
  TVYRFontShadow* source = dynamic_cast<TVYRFontShadow*>(ASource);
  if (!source)
  {
    inherited::Assign(ASource);
    return;
  }
  SetColor(source->GetColor());
  SetDirection(source->GetDirection());
  SetSize(source->GetSize());
  SetBlur(source->GetBlur());
}

bool TVYRFontShadow::Equals(const TObject* AObject) const
{
  if (!AObject || AObject->ClassType() != ClassType())
    return false;
  auto other = static_cast<const TVYRFontShadow*>(AObject);
  return other->GetBlur() == GetBlur() && other->GetColor() == GetColor() && other->GetSize() == GetSize() &&
      other->GetDirection() == GetDirection();
}

void TVYRFontShadow::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

void TVYRFontShadow::SetBlur(int32_t AValue)
{
  AValue = std::clamp(AValue, 0, 50);
  if (AValue == FBlur)
    return;
  FBlur = AValue;
  FBlurSize = FBlur / 10 + (FBlur % 10 != 0 ? 1 : 0);
  Changed();
}

void TVYRFontShadow::SetColor(TAlphaColor AValue)
{
  if (AValue == FColor)
    return;
  FColor = AValue;
  Changed();
}

void TVYRFontShadow::SetDirection(TVYRMarginPart AValue)
{
  if (AValue == FDirection)
    return;
  FDirection = AValue;
  Changed();
}

void TVYRFontShadow::SetSize(int32_t AValue)
{
  AValue = std::clamp(AValue, 1, 3);
  if (AValue == FSize)
    return;
  FSize = AValue;
  Changed();
}

void TVYRFontShadow::Reset()
{
  FColor = TAlphaColorConstants::None;
  FDirection = mzRightBottom;
  FBlur = 0;
  FBlurSize = 0;
  FSize = 1;
  Changed();
}

bool TVYRFontShadow::GetAssigned() const
{
  TAlphaColor color = GetColor();
  return GetSize() > 0 && TAlphaColorHelper(color).IsValid();
}

int32_t TVYRFontShadow::GetDrawIterations() const
{
  if (!GetAssigned())
    return 0;
  return GetDirection() == mzClient ? GetSize() * 2 : GetSize();
}

TRect TVYRFontShadow::GetTextExtends() const
{
  if (!GetAssigned())
    return NullRect;
  TVYRMarginPart direction = GetDirection();
  int32_t extent = GetSize() + FBlurSize + (FBlurSize > 0 ? GetSize() : 0);
  auto side = [&](std::initializer_list<TVYRMarginPart> ATowards) {
    for (TVYRMarginPart part : ATowards)
      if (part == direction)
        return extent;
    return FBlurSize;
  };
  return TRect(side({mzLeftTop, mzLeft, mzLeftBottom, mzClient}), side({mzLeftTop, mzTop, mzRightTop, mzClient}),
      side({mzRight, mzRightTop, mzRightBottom, mzClient}), side({mzLeftBottom, mzBottom, mzRightBottom, mzClient}));
}

VYR_IMPLEMENT_CLASS_F(TVYRFont, TFont, &PlainFactory<TVYRFont>)

TVYRFont::TVYRFont()
{
  FShadow = New<TVYRFontShadow>([this](TObject*) { Changed(); });
}

TVYRFont::~TVYRFont()
{
  FShadow->Free();
}

void TVYRFont::Changed()
{
  if (FAssigning > 0)
    FChangePending = true;
  else
    inherited::Changed();
}

void TVYRFont::Assign(TPersistent* ASource)
{
  TVYRFont* source = dynamic_cast<TVYRFont*>(ASource);
  if (!source || source == this)
  {
    inherited::Assign(ASource);
    return;
  }
  {
    ++FAssigning;
    TLeaveGuard leave([this] { --FAssigning; });
    inherited::Assign(source);
    if (FColorAlpha != source->FColorAlpha)
    {
      FColorAlpha = source->FColorAlpha;
      FChangePending = true;
    }
    FShadow->Assign(source->FShadow);
  }
  if (FChangePending)
  {
    FChangePending = false;
    Changed();
  }
}

TAlphaColor TVYRFont::GetAlphaColor() const
{
  return TAlphaColorHelper::FromColor(Color(), FColorAlpha);
}

void TVYRFont::SetAlphaColor(TAlphaColor AValue)
{
  SetColor(TAlphaColorHelper(AValue).ToColor());
  SetColorAlpha(TAlphaColorHelper(AValue).GetAlpha());
}

void TVYRFont::SetColorAlpha(uint8_t AValue)
{
  if (AValue == FColorAlpha)
    return;
  FColorAlpha = AValue;
  Changed();
}

void TVYRFont::SetShadow(TVYRFontShadow* AValue)
{
  FShadow->Assign(AValue);
}

void TVYRFont::AppendTextExtends(TSize& ASize) const
{
  if (ASize.cx <= 0 || ASize.cy <= 0)
    return;
  TRect extents = GetTextExtends();
  ASize.cx += extents.Left + extents.Right;
  ASize.cy += extents.Top + extents.Bottom;
}

TSize TVYRFont::MeasureSize(const String& AText)
{
  return MeasureSize(AText.data(), static_cast<int32_t>(AText.size()));
}

TSize TVYRFont::MeasureSize(const Char* AChars, int32_t ACount)
{
  TSize result = vyTextSize(this, AChars, ACount);
  AppendTextExtends(result);
  return result;
}

TVYRFont* TVYRFont::Clone() const
{
  TFont* result = TFontHelper(const_cast<TVYRFont*>(this)).Clone();
  return static_cast<TVYRFont*>(result);
}

void TVYRFont::ResolveHeight()
{
  TFontHelper(this).ResolveHeight();
}

namespace
{
// Module state of the alpha text, made on first use (main thread only).
TVYRDib* TextWorkBitmap = nullptr;
TVYRBlurFilter* TextBlurFilter = nullptr;
uint8_t TextGamma[256];
bool TextGammaReady = false;

TVYRDib* WorkBitmap(int32_t AWidth, int32_t AHeight)
{
  if (!TextWorkBitmap)
    TextWorkBitmap = New<TVYRDib>(AWidth, AHeight);
  else
    TextWorkBitmap->Resize(AWidth, AHeight);
  return TextWorkBitmap;
}

// Blurs by the shadow's blur / 10 pixels (halves to even), when it has a blur.
void BlurShadow(TVYRDib* ABitmap, TVYRFontShadow* AShadow)
{
  if (AShadow->GetBlur() < 1)
    return;
  if (!TextBlurFilter)
    TextBlurFilter = New<TVYRBlurFilter>();
  TextBlurFilter->SetRadius(static_cast<int32_t>(std::nearbyint(AShadow->GetBlur() / 10.0)));
  TextBlurFilter->Apply(ABitmap);
}

// Calls AProc with every point the text of a shadow is drawn at, relative to the text's own.
template <class F>
void ForEachShadowOffset(TVYRFontShadow* AShadow, F AProc)
{
  int32_t size = AShadow->GetSize();
  if (AShadow->GetDirection() == mzClient)
  {
    for (int32_t dx = -size; dx <= size; ++dx)
      for (int32_t dy = -size; dy <= size; ++dy)
        if (dx != dy)
          AProc(TPoint(dx, dy));
    return;
  }
  TPoint step = TVYRFontShadow::Offsets[AShadow->GetDirection()];
  for (int32_t i = 1; i <= size; ++i)
    AProc(TPoint(step.X * i, step.Y * i));
}
} // namespace

void vyTintTextBitmap(TVYRDib* ABitmap, const TVYRPixel32& AColor)
{
  if (!ABitmap || ABitmap->Empty())
    return;
  if (!TextGammaReady)
  {
    for (int32_t i = 0; i < 256; ++i)
      TextGamma[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, 10.0 / 7.0)));
    TextGammaReady = true;
  }
  GdiFlush();
  TVYRPixel32* pixel = ABitmap->Colors();
  for (int32_t i = ABitmap->ColorCount(); i > 0; --i, ++pixel)
  {
    if (pixel->R == 0 && pixel->G == 0 && pixel->B == 0)
    {
      pixel->A = 0;
      continue;
    }
    uint32_t coverage = 77 * TextGamma[pixel->R] + 151 * TextGamma[pixel->G] + 28 * TextGamma[pixel->B] + 128;
    uint8_t alpha = static_cast<uint8_t>((coverage * AColor.A) >> 16);
    pixel->B = TVYRColors::PremultiplyTable[AColor.B][alpha];
    pixel->G = TVYRColors::PremultiplyTable[AColor.G][alpha];
    pixel->R = TVYRColors::PremultiplyTable[AColor.R][alpha];
    pixel->A = alpha;
  }
}

void DrawText32Core(const Char* AChars, int32_t ACount, int32_t AWidth, int32_t AHeight, TVYRFont* AFont,
    const TPoint& AOrigin, int32_t ADuplicate, const TVYRDrawText32Proc& AProc)
{
  if (AWidth <= 0 || AHeight <= 0)
    return;
  TVYRDib* bitmap = WorkBitmap(AWidth, AHeight);
  TVYRDibCanvas* canvas = bitmap->Canvas();
  canvas->SetScaledFont(AFont);
  canvas->Font()->SetColor(clWhite);
  canvas->Brush()->SetStyle(bsClear);
  auto drawAt = [&](const TPoint& APoint) {
    vyTextOut(canvas, APoint.X, APoint.Y, AChars, ACount);
    if (ADuplicate > 0)
      vyTextOut(canvas, APoint.X + ADuplicate, APoint.Y, AChars, ACount);
  };

  TVYRFontShadow* shadow = AFont->Shadow();
  if (shadow->GetAssigned())
  {
    bitmap->Reset();
    ForEachShadowOffset(shadow, [&](const TPoint& AOffset) { drawAt(TPoint(AOrigin.X + AOffset.X, AOrigin.Y + AOffset.Y)); });
    GdiFlush();
    BlurShadow(bitmap, shadow);
    vyTintTextBitmap(bitmap, TVYRPixel32::Create(shadow->GetColor()));
    AProc(bitmap);
  }

  TColor color = AFont->Color();
  if (AFont->ColorAlpha() > 0 && color != clNone)
  {
    bitmap->Reset();
    drawAt(AOrigin);
    vyTintTextBitmap(bitmap, TVYRPixel32::Create(color == clDefault ? clBlack : color, AFont->ColorAlpha()));
    AProc(bitmap);
  }
}

namespace
{
// Whether anything of the font would show: a colour with alpha, or a shadow.
bool DrawsAnything(TVYRFont* AFont)
{
  return (AFont->ColorAlpha() > 0 && AFont->Color() != clNone) || AFont->Shadow()->GetAssigned();
}
} // namespace

void DrawText32(TCanvas* ACanvas, const TRect& ARect, const String& AText, TVYRFont* AFont, TAlignment AHorz,
    TVerticalAlignment AVert, bool AEndEllipsis)
{
  if (AText.empty() || ARect.Width() <= 0 || ARect.Height() <= 0 || !DrawsAnything(AFont) || !vyRectVisible(ACanvas, ARect))
    return;
  TVYRMeasureCanvas* measure = MeasureCanvas();
  measure->SetScaledFont(AFont);
  TRect extents = AFont->GetTextExtends();
  String text = AText;
  TSize size = vyTextSize(measure, text);
  if (AEndEllipsis)
    vyTextEllipsize(measure, text, size, ARect.Width() - extents.Left - extents.Right);
  size.cx += extents.Left + extents.Right;
  size.cy += extents.Top + extents.Bottom;
  TPoint target = vyTextAlign(ARect, size, AHorz, AVert, false);
  DrawText32Core(text.data(), static_cast<int32_t>(text.size()), size.cx, size.cy, AFont,
      TPoint(extents.Left, extents.Top), 0, [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(ACanvas, target, 255); });
}

void DrawText32Duplicated(TCanvas* ACanvas, const TRect& ARect, const String& AText, const TPoint& AOffset,
    int32_t ADuplicate, TVYRFont* AFont)
{
  if (AText.empty() || ARect.Width() <= 0 || ARect.Height() <= 0 || !DrawsAnything(AFont) || !vyRectVisible(ACanvas, ARect))
    return;
  TRect extents = AFont->GetTextExtends();
  TPoint target(ARect.Left, ARect.Top);
  DrawText32Core(AText.data(), static_cast<int32_t>(AText.size()), ARect.Width(), ARect.Height(), AFont,
      TPoint(AOffset.X + extents.Left, AOffset.Y + extents.Top), ADuplicate,
      [&](TVYRDib* ABitmap) { ABitmap->DrawBlend(ACanvas, target, 255); });
}

void VYR_Graphics_TextLayout_TVYRFont_ClassDestructor()
{
  FreeAndNil(TextWorkBitmap);
  FreeAndNil(TextBlurFilter);
}



// ---------------------------------------------------------------------------------------------
// Start-up and shutdown steps
