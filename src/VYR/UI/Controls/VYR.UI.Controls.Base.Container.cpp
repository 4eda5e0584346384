// Module VYR.UI.Controls.Base, its container: a panel with a background style and borders.
#include "VYR.UI.Controls.Base.Container.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TVYRContainer

VYR_IMPLEMENT_CLASS_F(TVYRContainer, TVYRCustomControl, &ComponentFactory<TVYRContainer>)

VYR_PUBLISHED_BEGIN(TVYRContainer)
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY_FIELD(OnAlignControls, OnAlignControls),
VYR_PUBLISHED_END

TVYRContainer::TVYRContainer(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FStyle = CreateStyle();
  FBorders = TVYRBorders{mLeft, mTop, mRight, mBottom};
}

TVYRContainer::~TVYRContainer()
{
  FreeAndNil(FStyle);
}

void TVYRContainer::AfterConstruction()
{
  // The constructor cannot reach a descendant's CreateStyle.
  TVYRStyleBackground* style = CreateStyle();
  // The new style is kept only if its class differs. After the swap the local variable holds
  // whichever style is not needed, so one Free covers both cases. This has to precede the
  // inherited call, which reaches UpdateTransparency and reads FStyle.
  if (style->ClassType() != FStyle->ClassType())
    std::swap(style, FStyle);
  style->Free();
  TVYRCustomControl::AfterConstruction();
}

TVYRStyleBackground* TVYRContainer::CreateStyle()
{
  return New<TVYRStyleBackground>(static_cast<TPersistent*>(this));
}

void TVYRContainer::SetBorders(TVYRBorders AValue)
{
  if (FBorders == AValue)
    return;
  FBorders = AValue;
  // Borders are part of the content offset, so a change moves the children as well as the frame.
  // Without a window handle only the field is stored.
  if (HandleAllocated())
  {
    AdjustSize();
    AlignControl(nullptr);
    Invalidate();
  }
}

TRect TVYRContainer::GetContentOffset()
{
  // Each border present takes one pixel from its side, whatever the DPI.
  return TRect(FBorders.Contains(mLeft) ? 1 : 0, FBorders.Contains(mTop) ? 1 : 0, FBorders.Contains(mRight) ? 1 : 0,
      FBorders.Contains(mBottom) ? 1 : 0);
}

void TVYRContainer::Paint()
{
  FStyle->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
}

void TVYRContainer::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // Either the control's flag or the style's background can make it see-through. Without csOpaque,
  // PaintWindow draws the background behind the control first.
  if (Transparent() || (FStyle && FStyle->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRContainer::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

void TVYRContainer::AlignControls(TControl* AControl, TRect& ARect)
{
  if (!OnAlignControls)
  {
    TVYRCustomControl::AlignControls(AControl, ARect);
    return;
  }
  // The event replaces the ordered alignment entirely: the handler has to place the children
  // itself within the rectangle left after borders and padding. The closing steps match those of
  // TVYROrderedAlign::Apply.
  AdjustClientRect(ARect);
  RunAsAlignment([&] { OnAlignControls(this, ARect); });
  ControlsAligned();
  if (Showing())
    AdjustSize();
}

void TVYRContainer::SetAutoSize(bool AValue)
{
  if (AValue != AutoSize())
    TVYRCustomControl::SetAutoSize(AValue);
}

void TVYRContainer::WndProc(TMessage& AMessage)
{
  TVYRCustomControl::WndProc(AMessage);
  // Tested after the inherited handling, so that Showing already reflects the change.
  if (AMessage.Msg == CM_SHOWINGCHANGED && Showing())
    FullRefresh();
}
