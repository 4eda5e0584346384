// The category: a container of controls under a gradient header bar that shows its caption.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

class VYR_API TVYRStyleCategory : public TVYRStyleBackground
{
  VYR_CLASS(TVYRStyleCategory, TVYRStyleBackground)
public:
  using TVYRStyleBackground::TVYRStyleBackground;
  TVYRResourceColor* HeaderColorContent1() { return GetColor(4); }
  TVYRResourceColor* HeaderColorContent2() { return GetColor(5); }
  TVYRResourceFont* HeaderTextFont() { return GetFont(0); }
  TAlignment HeaderTextAlignment() const { return FHeaderTextAlignment; }
  void SetHeaderTextAlignment(TAlignment AValue);

  // The header font's pixel height + 8, at least 22 (pixels at every DPI).
  int32_t MeasureHeaderHeight();
  // A vertical gradient from header colour 1 to 2 in a 1-pixel frame of border colour 1.
  void DrawHeader(TCanvas* ACanvas, const TRect& R);
  // One line in the header font, 4 pixels in from the sides, centred vertically.
  void DrawHeaderText(TCanvas* ACanvas, const TRect& R, const String& AText);

  VYR_PUBLISHED(TVYRStyleCategory)

protected:
  void DoAssign(TPersistent* ASource) override;
  void InitializeResources() override;

private:
  TAlignment FHeaderTextAlignment = taCenter;
};

class VYR_API TVYRCategory : public TVYRContainer
{
  VYR_CLASS(TVYRCategory, TVYRContainer)
public:
  explicit TVYRCategory(TComponent* AOwner);

  TVYRStyleCategory* Style() const { return dynamic_cast<TVYRStyleCategory*>(TVYRContainer::Style()); }
  void SetStyle(TVYRStyleCategory* AValue) { TVYRContainer::Style()->Assign(AValue); }
  using TControl::Caption;
  using TControl::SetCaption;
  const TRect& HeaderRect() const { return FHeaderRect; }

  VYR_PUBLISHED(TVYRCategory)

protected:
  TVYRStyleBackground* CreateStyle() override;
  TVYRPadding* CreatePadding() override;
  void BoundsChanged() override;
  TRect GetContentOffset() override;
  void Paint() override;
  void WndProc(TMessage& AMessage) override;

private:
  TRect FHeaderRect;
};
