// Module VYR.UI.Controls.Base, its styles: the background, content and hatch looks of panels and
// swatches.
#pragma once
#include "Layer.UI.Controls.h"

#include "VYR.UI.Controls.Base.h"

// True when either colour is set (neither None nor Default) and not fully opaque.
VYR_API bool vyIsSemitransparentFill(TAlphaColor AColor1, TAlphaColor AColor2);

// A panel's look: a vertical two-colour gradient and a two-colour frame on chosen sides.
class VYR_API TVYRStyleBackground : public TVYRStyle
{
  VYR_CLASS(TVYRStyleBackground, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorContent1() { return GetColor(2); }
  TVYRResourceColor* ColorContent2() { return GetColor(3); }

  // The content unless transparent, then the frame on ABorders.
  void Draw(TCanvas* ACanvas, const TRect& R, bool ATransparent, TVYRBorders ABorders);
  void DrawContent(TCanvas* ACanvas, const TRect& R);
  // A 1-pixel frame in border 1 and inside it one in border 2, on ABorders.
  void DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders);
  // The parent shows through the content fill.
  bool IsTransparentBackground();

  VYR_PUBLISHED(TVYRStyleBackground)

protected:
  void InitializeResources() override;
};

// A background with text colours for controls that draw text on it.
class VYR_API TVYRStyleContent : public TVYRStyleBackground
{
  VYR_CLASS(TVYRStyleContent, TVYRStyleBackground)
public:
  using TVYRStyleBackground::TVYRStyleBackground;
  TVYRResourceColor* ColorText() { return GetColor(4); }
  TVYRResourceColor* ColorTextDisabled() { return GetColor(5); }
  TColor GetTextColor(bool AEnabled);

  VYR_PUBLISHED(TVYRStyleContent)

protected:
  void InitializeResources() override;
};

// The checkerboard that shows transparency.
class VYR_API TVYRStyleHatch : public TVYRStyle
{
  VYR_CLASS(TVYRStyleHatch, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBorder() { return GetColor(0); }
  TVYRResourceColor* ColorContent1() { return GetColor(1); }
  TVYRResourceColor* ColorContent2() { return GetColor(2); }

  void Draw(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders, int32_t ACellSize);
  void Draw(TCanvas* ACanvas, const TRect& R, int32_t ACellSize) { Draw(ACanvas, R, TVYRBorders{}, ACellSize); }
  // A colour swatch over the checkerboard.
  void DrawColorPreview(TCanvas* ACanvas, const TRect& R, TAlphaColor AColor);

  VYR_PUBLISHED(TVYRStyleHatch)

protected:
  void InitializeResources() override;
};
