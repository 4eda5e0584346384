/*
 * Registers the tree list with its published properties and settles which part holds the keyboard
 * focus: the control's window or an open in-place editor. Nodes, hit tests and editing come from
 * the engine that CreateSubClass makes. A press goes through MouseDown, which takes the focus and
 * then passes the press on; the SetFocusOnClick hook that follows yields to an open editor.
 * Focused, SetFocusOnClick and UpdateTransparency check for an engine first, while the other
 * methods that use it need it to exist.
 */
#include "VYR.UI.Controls.TreeList.h"

#include "VYR.UI.Controls.TreeList.ViewInfo.h"

VYR_IMPLEMENT_CLASS(TVYRCustomTreeList, TVYRCompoundControl)
VYR_IMPLEMENT_CLASS_F(TVYRTreeList, TVYRCustomTreeList, &ComponentFactory<TVYRTreeList>)

VYR_PUBLISHED_BEGIN(TVYRTreeList)
  VYR_PROPERTY(Columns),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClickProp, &TVYRCustomTreeList::SetFocusOnClickProp).Default(true),
  VYR_PROPERTY(OptionsBehavior),
  VYR_PROPERTY(OptionsCustomizing),
  VYR_PROPERTY(OptionsSelection),
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleHint),
  VYR_PROPERTY(StyleInplaceEdit),
  VYR_PROPERTY(StyleInplaceEditButton),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(TabStop).Default(true),
  VYR_PROPERTY(OnCalculated),
  VYR_PROPERTY(OnCanDeleteSelected),
  VYR_PROPERTY(OnColumnClick),
  VYR_PROPERTY(OnCompare),
  VYR_PROPERTY(OnCustomDrawColumnBar),
  VYR_PROPERTY(OnCustomDrawNode),
  VYR_PROPERTY(OnCustomDrawNodeCell),
  VYR_PROPERTY(OnCustomDrawNodeCellValue),
  VYR_PROPERTY(OnDragSorting),
  VYR_PROPERTY(OnDragSortingNodeDrop),
  VYR_PROPERTY(OnDragSortingNodeOver),
  VYR_PROPERTY(OnDrop),
  VYR_PROPERTY(OnDropOver),
  VYR_PROPERTY(OnDropSourceData),
  VYR_PROPERTY(OnDropSourceFinish),
  VYR_PROPERTY(OnDropSourceStart),
  VYR_PROPERTY(OnEditApply).NoStored(),
  VYR_PROPERTY(OnEditCreate),
  VYR_PROPERTY(OnEdited),
  VYR_PROPERTY(OnEditing),
  VYR_PROPERTY(OnEditInitialize),
  VYR_PROPERTY(OnEditKeyDown),
  VYR_PROPERTY(OnFocusedColumnChanged),
  VYR_PROPERTY(OnFocusedNodeChanged),
  VYR_PROPERTY(OnGetCursor),
  VYR_PROPERTY(OnGetNodeBackground),
  VYR_PROPERTY(OnGetNodeCellDisplayText),
  VYR_PROPERTY(OnGetNodeCellStyle),
  VYR_PROPERTY(OnGetNodeChildren),
  VYR_PROPERTY(OnGetNodeClass),
  VYR_PROPERTY(OnGetNodeGroup),
  VYR_PROPERTY(OnGetNodeHeight),
  VYR_PROPERTY(OnNodeChecked),
  VYR_PROPERTY(OnNodeDblClicked),
  VYR_PROPERTY(OnNodeDeleted),
  VYR_PROPERTY(OnSelectionChanged),
  VYR_PROPERTY(OnSorted),
  VYR_PROPERTY(OnSorting),
  VYR_PROPERTY(OnSortReset),
  VYR_PROPERTY(OnUpdateState),
VYR_PUBLISHED_END

TVYRCustomTreeList::TVYRCustomTreeList(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  // Panning only: a pan scrolls the content, every other gesture is the system's to refuse.
  Touch()->SetInteractiveGestures(TInteractiveGestures{igPan});
  Touch()->SetInteractiveGestureOptions(
      TInteractiveGestureOptions{igoPanSingleFingerHorizontal, igoPanSingleFingerVertical, igoPanInertia});
  // Both start values must match the Default(true) entries above: streaming leaves out a property
  // equal to its declared default, so a different start value would survive loading unnoticed.
  SetFocusOnClick(true);
  SetTabStop(true);
}

TVYRCompoundControlSubClass* TVYRCustomTreeList::CreateSubClass()
{
  // The header's SubClass() casts to this class without a check, so an override must return it or
  // a descendant.
  return New<TVYRTreeListSubClass>(this);
}

void TVYRCustomTreeList::MakeFirstVisibleFocused()
{
  // Takes the first child in the tree itself, while SetFocusOnSearchResult takes the first of the
  // shown nodes. The child list may be nil.
  TVYRTreeListNode* root = RootNode();
  if (root->ChildList() && root->ChildList()->Count() > 0)
    SetFocusedNode(root->ChildList()->First());
}

void TVYRCustomTreeList::StartEditing(TVYRTreeListColumn* AColumn)
{
  if (TVYRTreeListNode* node = FocusedNode())
    SubClass()->StartEditing(node, AColumn);
}

TObject* TVYRCustomTreeList::ObjectAtPos(int32_t X, int32_t Y)
{
  // The hit test is shared state: it must be updated for this point before it is read, and it
  // keeps this result afterwards.
  UpdateHitTest(X, Y);
  return HitTest()->HitObject();
}

bool TVYRCustomTreeList::Focused()
{
  // EditingController() goes through the engine, so a missing engine has to end the method here.
  if (!TVYRCompoundControl::SubClass())
    return false;
  if (TVYRCompoundControl::Focused())
    return true;
  // An editor may keep its focus in a window of its own (a drop-down), outside the control.
  TVYRTreeListEditingController* controller = EditingController();
  if (!controller || !controller->IsEditing())
    return false;
  TComPtr<IVYRInplaceControl> editor;
  return controller->Edit() && Supports(controller->Edit(), editor) && editor->Focused();
}

void TVYRCustomTreeList::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // The qualified call skips the override below, which would leave the focus in an open editor.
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
  // With no shown nodes the focused node stays as it is, and the control still takes the focus.
  if (nodes && nodes->Count() > 0)
    SetFocusedNode(nodes->First());
  SetFocus();
}

void TVYRCustomTreeList::UpdateTransparency()
{
  // The parent paints behind a background the skin made translucent.
  TControlStyle style = ControlStyle();
  // Style() needs the engine; without one the control counts as opaque.
  if (TVYRCompoundControl::SubClass() && Style()->BackgroundColor()->HasAlpha())
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRCustomTreeList::WndProc(TMessage& AMessage)
{
  // The base never sees this message. Tab is not claimed, so a dialog can still use it to move
  // between controls.
  if (AMessage.Msg == WM_GETDLGCODE)
  {
    // Arrows navigate and characters start the incremental search, also inside dialogs.
    AMessage.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TVYRCompoundControl::WndProc(AMessage);
}
