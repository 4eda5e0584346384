// Module VYR.UI.Controls.Base, its container: a panel with a background style and borders.
#pragma once
#include "Layer.UI.Controls.h"

#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Styles.h"

// A panel with a background style, borders and a custom child layout event.
class VYR_API TVYRContainer : public TVYRCustomControl
{
  VYR_CLASS(TVYRContainer, TVYRCustomControl)
public:
  explicit TVYRContainer(TComponent* AOwner);
  ~TVYRContainer() override;
  // A descendant's CreateStyle (another style class) takes over from the base's style here.
  void AfterConstruction() override;

  TVYRStyleBackground* Style() const { return FStyle; }
  void SetStyle(TVYRStyleBackground* AValue) { FStyle->Assign(AValue); }
  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;
  void SetAutoSize(bool AValue) override;

  TAlignControlsEvent OnAlignControls;

  VYR_PUBLISHED(TVYRContainer)

protected:
  virtual TVYRStyleBackground* CreateStyle();
  TRect GetContentOffset() override;
  void Paint() override;
  void UpdateTransparency() override;
  void SetTargetDPI(int32_t AValue) override;
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void WndProc(TMessage& AMessage) override;

private:
  TVYRStyleBackground* FStyle = nullptr;
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
};
