/*
 * Puts a window around the diagram engine: CreateSubClass supplies the engine, and this control
 * adds focus on click, double buffering and the ability to hold child controls. Borders are the
 * one setting handled here; they give both the content offset and the frame drawn by Paint. Paint
 * lays the style's background down first and then lets the base class paint over it.
 */
#include "VYR.UI.Controls.BindingDiagram.h"

VYR_IMPLEMENT_CLASS_F(TVYRBindingDiagram, TVYRCompoundControl, &ComponentFactory<TVYRBindingDiagram>)

VYR_PUBLISHED_BEGIN(TVYRBindingDiagram)
  VYR_PROPERTY(Borders).Default(TVYRBorders{}),
  VYR_PROPERTY(OptionsBehavior),
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(StyleHint),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(OnLinkChanged),
  VYR_PROPERTY(OnLinkChanging),
  VYR_PROPERTY(OnLinkCreated),
  VYR_PROPERTY(OnLinkCreating),
  VYR_PROPERTY(OnLinkRemoving),
  VYR_PROPERTY(OnObjectRemoving),
  VYR_PROPERTY(OnSelectionChanged),
VYR_PUBLISHED_END

TVYRBindingDiagram::TVYRBindingDiagram(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  SetFocusOnClick(true);
  SetDoubleBuffered(true);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TVYRCompoundControlSubClass* TVYRBindingDiagram::CreateSubClass()
{
  return New<TVYRBindingDiagramSubClass>(this);
}

void TVYRBindingDiagram::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  // The engine's area follows the content offset.
  BoundsChanged();
  FullRefresh();
}

TRect TVYRBindingDiagram::GetContentOffset()
{
  // Each bordered side costs one pixel, so borders of just mLeft and mTop give the offset (1, 1,
  // 0, 0).
  return TRect(FBorders.Contains(mLeft) ? 1 : 0, FBorders.Contains(mTop) ? 1 : 0, FBorders.Contains(mRight) ? 1 : 0,
      FBorders.Contains(mBottom) ? 1 : 0);
}

void TVYRBindingDiagram::Paint()
{
  // The diagram style is a background style: its content colours and borders lie under the cards.
  Style()->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
  TVYRCompoundControl::Paint();
}
