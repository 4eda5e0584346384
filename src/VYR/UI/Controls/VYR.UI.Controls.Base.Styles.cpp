// Module VYR.UI.Controls.Base, its styles: background, content and hatch.
#include "VYR.UI.Controls.Base.Styles.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Background, content and hatch styles

VYR_IMPLEMENT_CLASS(TVYRStyleBackground, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleBackground)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleContent, TVYRStyleBackground)

VYR_PUBLISHED_BEGIN(TVYRStyleContent)
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDisabled, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleHatch, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleHatch)
  VYR_PROPERTY_INDEXED_RW(ColorBorder, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

namespace
{
// None and Default are markers rather than paintable colours, so vyIsSemitransparentFill asks this
// before it reads an alpha byte; otherwise the markers' own top byte would be taken for an
// opacity.
bool IsColorSet(TAlphaColor AColor)
{
  return AColor != TAlphaColorHelper::None && AColor != TAlphaColorHelper::Default;
}
} // namespace

// The alpha is the top byte: 0x80FFFFFF gives 128, below 255, so the fill counts as
// semitransparent; 0xFF102030 gives 255 and does not. An unset colour is skipped, so two unset
// colours answer False.
bool vyIsSemitransparentFill(TAlphaColor AColor1, TAlphaColor AColor2)
{
  return (IsColorSet(AColor1) && (AColor1 >> 24) < 255) || (IsColorSet(AColor2) && (AColor2 >> 24) < 255);
}

void TVYRStyleBackground::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Common.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
  ColorContent1()->InitailizeDefaults(L"Common.Colors.Background1", true);
  ColorContent2()->InitailizeDefaults(L"Common.Colors.Background2", true);
}

// The frame goes on after the gradient, which fills the whole of R and would cover it.
// ATransparent leaves out the fill alone; the frame is drawn either way.
void TVYRStyleBackground::Draw(TCanvas* ACanvas, const TRect& R, bool ATransparent, TVYRBorders ABorders)
{
  if (!ATransparent)
    DrawContent(ACanvas, R);
  DrawBorder(ACanvas, R, ABorders);
}

void TVYRStyleBackground::DrawContent(TCanvas* ACanvas, const TRect& R)
{
  vyDrawGradient(ACanvas, R, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
}

void TVYRStyleBackground::DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  vyDrawComplexFrame(ACanvas, R, ColorBorder1()->AsColor(), ColorBorder2()->AsColor(), ABorders);
}

// Tests the same two GetValue results that DrawContent hands to the gradient, so the answer
// follows what is painted. The border colours play no part.
bool TVYRStyleBackground::IsTransparentBackground()
{
  return vyIsSemitransparentFill(ColorContent1()->GetValue(), ColorContent2()->GetValue());
}

// The inherited call sets up colours 0 to 3 and the lines after it add 4 and 5. Without it the
// background and border colours of a content style would get no defaults.
void TVYRStyleContent::InitializeResources()
{
  TVYRStyleBackground::InitializeResources();
  ColorText()->InitailizeDefaults(L"Common.Colors.Text", false);
  ColorTextDisabled()->InitailizeDefaults(L"Common.Colors.TextDisabled", false);
}

TColor TVYRStyleContent::GetTextColor(bool AEnabled)
{
  return AEnabled ? ColorText()->AsColor() : ColorTextDisabled()->AsColor();
}

// The indexes are this class's own: content sits at 1 and 2 here, but at 2 and 3 in
// TVYRStyleBackground.
void TVYRStyleHatch::InitializeResources()
{
  ColorBorder()->InitailizeDefaults(L"Common.Colors.Border1", false);
  // These two calls pass a literal colour where the border passes a bool. White and light grey
  // have equal red, green and blue bytes, so the byte order of TColor makes no difference.
  ColorContent1()->InitailizeDefaults(L"Common.Colors.Hatch1", TColor(0xFFFFFF));
  ColorContent2()->InitailizeDefaults(L"Common.Colors.Hatch2", TColor(0xBFBFBF));
}

// The checkerboard comes first so that the one-pixel frame stays visible on top. ACellSize is
// passed on as given, without DPI scaling here.
void TVYRStyleHatch::Draw(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders, int32_t ACellSize)
{
  vyDrawHatch(ACanvas->Handle(), R, ColorContent1()->AsColor(), ColorContent2()->AsColor(), ACellSize);
  vyDrawFrameEx(ACanvas, R, ColorBorder()->AsColor(), ABorders, 1);
}

void TVYRStyleHatch::DrawColorPreview(TCanvas* ACanvas, const TRect& R, TAlphaColor AColor)
{
  vyDrawColorPreview(ACanvas, R, AColor, ColorBorder()->AsColor(), ColorContent1()->AsColor(), ColorContent2()->AsColor());
}
