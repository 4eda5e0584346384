#include "VYR.UI.Controls.TreeList.h"

#include "VYR.UI.Controls.TreeList.ViewInfo.h"

VYR_IMPLEMENT_CLASS(TVYRCustomTreeList, TVYRCompoundControl)
VYR_IMPLEMENT_CLASS_F(TVYRTreeList, TVYRCustomTreeList, &ComponentFactory<TVYRTreeList>)

TVYRCustomTreeList::TVYRCustomTreeList(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  // Panning only: a pan scrolls the content, every other gesture is the system's to refuse.
  Touch()->SetInteractiveGestures(TInteractiveGestures{igPan});
  Touch()->SetInteractiveGestureOptions(
      TInteractiveGestureOptions{igoPanSingleFingerHorizontal, igoPanSingleFingerVertical, igoPanInertia});
  SetFocusOnClick(true);
  SetTabStop(true);
}

TVYRCompoundControlSubClass* TVYRCustomTreeList::CreateSubClass()
{
  return New<TVYRTreeListSubClass>(this);
}

void TVYRCustomTreeList::MakeFirstVisibleFocused()
{
  TVYRTreeListNode* root = RootNode();
  if (root->ChildList() && root->ChildList()->Count() > 0)
    SetFocusedNode(root->ChildList()->First());
}

TObject* TVYRCustomTreeList::ObjectAtPos(int32_t X, int32_t Y)
{
  UpdateHitTest(X, Y);
  return HitTest()->HitObject();
}

bool TVYRCustomTreeList::Focused()
{
  if (!TVYRCompoundControl::SubClass())
    return false;
  if (TVYRCompoundControl::Focused())
    return true;
  // An editor may keep its focus in a window of its own (a drop-down), outside the control.
  TVYRTreeListEditingController* controller = EditingController();
  if (!controller || !controller->IsEditing())
    return false;
  TComPtr<IVYRInplaceControl> editor;
  return controller->Edit() && Supports(controller->Edit(), editor) && editor->InplaceIsFocused();
}

void TVYRCustomTreeList::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FocusOnClick())
    TVYRCompoundControl::SetFocusOnClick();
  TVYRCompoundControl::MouseDown(AButton, AShift, X, Y);
}

void TVYRCustomTreeList::SetFocusOnClick()
{
  // Called after the engine handled the press: never take the focus from an open editor.
  TVYRTreeListEditingController* controller = TVYRCompoundControl::SubClass() ? EditingController() : nullptr;
  if (!controller || !controller->IsEditing())
    TVYRCompoundControl::SetFocusOnClick();
}

void TVYRCustomTreeList::SetFocusOnSearchResult()
{
  TVYRTreeListNodeList* nodes = AbsoluteVisibleNodes();
  if (nodes && nodes->Count() > 0)
    SetFocusedNode(nodes->First());
  SetFocus();
}

void TVYRCustomTreeList::UpdateTransparency()
{
  // The parent paints behind a background the skin made translucent.
  TControlStyle style = ControlStyle();
  if (TVYRCompoundControl::SubClass() && Style()->BackgroundColor()->HasAlpha())
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRCustomTreeList::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_GETDLGCODE)
  {
    // Arrows navigate and characters start the incremental search, also inside dialogs.
    AMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TVYRCompoundControl::WndProc(AMessage);
}
