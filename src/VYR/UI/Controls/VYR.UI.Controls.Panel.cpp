/*
 * Wraps the container base's window creation, window destruction and painting so that an owner's
 * event follows each of them once the base has done its part.
 */
#include "VYR.UI.Controls.Panel.h"

VYR_IMPLEMENT_CLASS_F(TVYRPanel, TVYRContainer, &ComponentFactory<TVYRPanel>)

VYR_PUBLISHED_BEGIN(TVYRPanel)
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY_FIELD(OnHandleCreate, OnHandleCreate),
  VYR_PROPERTY_FIELD(OnHandleDestroy, OnHandleDestroy),
  VYR_PROPERTY_FIELD(OnPaint, OnPaint),
VYR_PUBLISHED_END

TVYRPanel::TVYRPanel(TComponent* AOwner) : TVYRContainer(AOwner)
{
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

void TVYRPanel::CreateHandle()
{
  // Read before the base call: a call that finds the window already made, or that leaves none
  // behind, fires nothing.
  const bool made = !HandleAllocated();
  TVYRContainer::CreateHandle();
  if (made && HandleAllocated() && OnHandleCreate)
    OnHandleCreate(this);
}

void TVYRPanel::DestroyHandle()
{
  const bool had = HandleAllocated();
  TVYRContainer::DestroyHandle();
  if (had && !HandleAllocated() && OnHandleDestroy)
    OnHandleDestroy(this);
}

void TVYRPanel::Paint()
{
  TVYRContainer::Paint();
  if (OnPaint)
    OnPaint(this);
}
