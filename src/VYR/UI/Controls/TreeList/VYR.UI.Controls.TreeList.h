// The tree list control: the windowed compound control a form places around the tree list engine.
// It keeps no state of its own: options, styles, events and operations are the engine's (the
// engine is the Sender of every event, also of one assigned here). The control adds what belongs
// to the window: dialog codes, touch panning, opacity, a focus that includes the in-place editor
// and the hand-over from a search box.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Classes.h"
#include "System.TypInfo.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.TreeList.Options.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.Types.h"

// Type records of the events the tree list publishes. Events of one signature share a C++ type
// and so one record: the drag-sort drop and over events here; OnEdited and OnEditing use the
// records of the class library's DPI-change event and of the control base's hint event.
VYR_METHOD_TYPEINFO(TVYRTreeListColumnClickEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListNodeCompareEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListCustomDrawNodeEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListCustomDrawNodeCellEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListDragSortingNodeDrop)
VYR_METHOD_TYPEINFO(TVYRTreeListDropEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListDropOverEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListEditCreateEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListEditInitializeEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeBackgroundEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeCellDisplayTextEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeCellStyleEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeClassEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeGroupEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListGetNodeHeightEvent)
VYR_METHOD_TYPEINFO(TVYRTreeListNodeEvent)
// The compound control's events, first published by the tree list.
VYR_METHOD_TYPEINFO(TVYRCompoundControlGetCursorEvent)
VYR_METHOD_TYPEINFO(TVYRCompoundControlDropSourceStartEvent)
VYR_METHOD_TYPEINFO(TVYRCompoundControlDropSourceDataEvent)
VYR_METHOD_TYPEINFO(TVYRCompoundControlDropSourceFinishEvent)

// Declares an engine event as a property of the control: the getter reads and the setter writes
// the engine's field, so the engine fires it with itself as Sender.
#define VYR_TREELIST_EVENT(T, N)                                  \
  const T& N() const { return SubClass()->N; }                    \
  void Set##N(const T& AValue) { SubClass()->N = AValue; }

class VYR_API TVYRCustomTreeList : public TVYRCompoundControl, public IVYRFocusableControl2
{
  VYR_CLASS(TVYRCustomTreeList, TVYRCompoundControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRFocusableControl2)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomTreeList(TComponent* AOwner);

  TVYRTreeListSubClass* SubClass() const { return static_cast<TVYRTreeListSubClass*>(TVYRCompoundControl::SubClass()); }

  // -- what the engine shows and holds
  TVYRTreeListNodeList* AbsoluteVisibleNodes() const { return SubClass()->GetAbsoluteVisibleNodes(); }
  TVYRTreeListEditingController* EditingController() const { return SubClass()->EditingController(); }
  TVYRTreeListGroup* Group(int32_t AIndex) const { return SubClass()->Groups(AIndex); }
  int32_t GroupCount() const { return SubClass()->GroupCount(); }
  bool HasSelection() const { return SubClass()->HasSelection(); }
  TVYRTreeListHitTest* HitTest() const { return SubClass()->HitTest(); }
  TVYRTreeListNode* RootNode() const { return SubClass()->RootNode(); }
  TVYRTreeListNode* Selected(int32_t AIndex) const { return SubClass()->Selected(AIndex); }
  TCheckBoxState SelectedCheckState() const { return SubClass()->SelectedCheckState(); }
  int32_t SelectedCount() const { return SubClass()->SelectedCount(); }
  TScrollStyle VisibleScrolls() const { return SubClass()->VisibleScrolls(); }

  TVYRTreeListColumn* FocusedColumn() const { return SubClass()->FocusedColumn(); }
  void SetFocusedColumn(TVYRTreeListColumn* AValue) { SubClass()->SetFocusedColumn(AValue); }
  TVYRTreeListGroup* FocusedGroup() const { return SubClass()->FocusedGroup(); }
  void SetFocusedGroup(TVYRTreeListGroup* AValue) { SubClass()->SetFocusedGroup(AValue); }
  TVYRTreeListNode* FocusedNode() const { return SubClass()->FocusedNode(); }
  void SetFocusedNode(TVYRTreeListNode* AValue) { SubClass()->SetFocusedNode(AValue); }
  // Writing focuses the first loaded node carrying the data (nil when none does).
  void* FocusedNodeData() const { return SubClass()->FocusedNodeData(); }
  void SetFocusedNodeData(void* AValue) { SubClass()->SetFocusedNodeData(AValue); }
  int32_t ViewportX() const { return SubClass()->ViewportX(); }
  void SetViewportX(int32_t AValue) { SubClass()->SetViewportX(AValue); }
  int32_t ViewportY() const { return SubClass()->ViewportY(); }
  void SetViewportY(int32_t AValue) { SubClass()->SetViewportY(AValue); }

  // -- settings (an object given to a setter is copied into the engine's)
  TVYRTreeListColumns* Columns() const { return SubClass()->Columns(); }
  void SetColumns(TVYRTreeListColumns* AValue) { SubClass()->SetColumns(AValue); }
  TVYRTreeListOptionsBehavior* OptionsBehavior() const { return SubClass()->OptionsBehavior(); }
  void SetOptionsBehavior(TVYRTreeListOptionsBehavior* AValue) { SubClass()->SetOptionsBehavior(AValue); }
  TVYRTreeListOptionsCustomizing* OptionsCustomizing() const { return SubClass()->OptionsCustomizing(); }
  void SetOptionsCustomizing(TVYRTreeListOptionsCustomizing* AValue) { SubClass()->SetOptionsCustomizing(AValue); }
  TVYRTreeListOptionsSelection* OptionsSelection() const { return SubClass()->OptionsSelection(); }
  void SetOptionsSelection(TVYRTreeListOptionsSelection* AValue) { SubClass()->SetOptionsSelection(AValue); }
  TVYRTreeListOptionsView* OptionsView() const { return SubClass()->OptionsView(); }
  void SetOptionsView(TVYRTreeListOptionsView* AValue) { SubClass()->SetOptionsView(AValue); }
  TVYRStyleTreeList* Style() const { return SubClass()->Style(); }
  void SetStyle(TVYRStyleTreeList* AValue) { SubClass()->SetStyle(AValue); }
  TVYRStyleEdit* StyleInplaceEdit() const { return SubClass()->StyleInplaceEdit(); }
  void SetStyleInplaceEdit(TVYRStyleEdit* AValue) { SubClass()->SetStyleInplaceEdit(AValue); }
  TVYRStyleEditButton* StyleInplaceEditButton() const { return SubClass()->StyleInplaceEditButton(); }
  void SetStyleInplaceEditButton(TVYRStyleEditButton* AValue) { SubClass()->SetStyleInplaceEditButton(AValue); }
  TVYRStylePopupMenu* StyleMenu() const { return SubClass()->StyleMenu(); }
  void SetStyleMenu(TVYRStylePopupMenu* AValue) { SubClass()->SetStyleMenu(AValue); }
  // The base's flag, published with the control's default.
  bool FocusOnClickProp() const { return FocusOnClick(); }
  void SetFocusOnClickProp(bool AValue) { SetFocusOnClick(AValue); }

  // -- operations
  void Clear() { SubClass()->Clear(); }
  void DeleteSelected() { SubClass()->DeleteSelected(); }
  void ReloadData() { SubClass()->ReloadData(); }
  void SelectAll() { SubClass()->SelectAll(); }
  void SelectNone() { SubClass()->SelectNone(); }
  void Regroup() { SubClass()->Regroup(); }
  void Resort() { SubClass()->Resort(); }
  void ResetGrouppingParams() { SubClass()->ResetGrouppingParams(); }
  void ResetSortingParams() { SubClass()->ResetSortingParams(); }
  // The column layout under the key APrefix + ".ColumnsData".
  void ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix) { SubClass()->ConfigLoad(AIni, ASection, APrefix); }
  void ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix) { SubClass()->ConfigSave(AIni, ASection, APrefix); }
  void GroupBy(TVYRTreeListColumn* AColumn, bool AReset) { SubClass()->GroupBy(AColumn, AReset); }
  void Sort(const TVYRTreeListNodeCompareEvent& ACompareProc) { SubClass()->Sort(ACompareProc); }
  void SortBy(TVYRTreeListColumn* AColumn, TVYRSortDirection ADirection, bool AReset) { SubClass()->SortBy(AColumn, ADirection, AReset); }
  void SortBy(TVYRTreeListColumn* AColumn, bool AReset) { SubClass()->SortBy(AColumn, AReset); }
  // The focused node's path.
  String GetPath() const { return SubClass()->GetPath(SubClass()->FocusedNode()); }
  String GetPath(TVYRTreeListNode* ANode) const { return SubClass()->GetPath(ANode); }
  void SetPath(const String& APath) { SubClass()->SetPath(APath); }
  void MakeTop(TVYRTreeListNode* ANode) { SubClass()->MakeTop(ANode); }
  void MakeVisible(TVYRTreeListNode* ANode) { SubClass()->MakeVisible(ANode); }
  // Opens the in-place editor over the focused node's cell of the column (nil: the first cell);
  // nothing without a focused node.
  void StartEditing(TVYRTreeListColumn* AColumn);
  // Focuses the first top-level node, when there is one.
  void MakeFirstVisibleFocused();
  // What the client point shows: a node, a group, a column header's view info, the column bar,
  // the content view info, or nil.
  TObject* ObjectAtPos(int32_t X, int32_t Y);

  // The setter; the hook of that name is overridden below.
  using TVYRCompoundControl::SetFocusOnClick;
  // Also True while an in-place editor outside the control's windows reports the focus.
  bool STDMETHODCALLTYPE Focused() override;
  // IVYRFocusableControl2: the first shown node takes the focus, then the control.
  void STDMETHODCALLTYPE SetFocusOnSearchResult() override;

  // -- the engine's events
  VYR_TREELIST_EVENT(TVYRTreeListConfirmationEvent, OnCanDeleteSelected)
  VYR_TREELIST_EVENT(TVYRTreeListColumnClickEvent, OnColumnClick)
  VYR_TREELIST_EVENT(TVYRTreeListNodeCompareEvent, OnCompare)
  VYR_TREELIST_EVENT(TVYRCustomDrawEvent, OnCustomDrawColumnBar)
  VYR_TREELIST_EVENT(TVYRTreeListCustomDrawNodeEvent, OnCustomDrawNode)
  VYR_TREELIST_EVENT(TVYRTreeListCustomDrawNodeCellEvent, OnCustomDrawNodeCell)
  VYR_TREELIST_EVENT(TVYRTreeListCustomDrawNodeCellEvent, OnCustomDrawNodeCellValue)
  VYR_TREELIST_EVENT(TNotifyEvent, OnDragSorting)
  VYR_TREELIST_EVENT(TVYRTreeListDragSortingNodeDrop, OnDragSortingNodeDrop)
  VYR_TREELIST_EVENT(TVYRTreeListDragSortingNodeOver, OnDragSortingNodeOver)
  VYR_TREELIST_EVENT(TVYRTreeListDropEvent, OnDrop)
  VYR_TREELIST_EVENT(TVYRTreeListDropOverEvent, OnDropOver)
  VYR_TREELIST_EVENT(TVYRTreeListEditCreateEvent, OnEditCreate)
  VYR_TREELIST_EVENT(TVYRTreeListEditInitializeEvent, OnEditInitialize)
  VYR_TREELIST_EVENT(TVYRTreeListEditingEvent, OnEditing)
  VYR_TREELIST_EVENT(TVYRTreeListEditedEvent, OnEdited)
  VYR_TREELIST_EVENT(TKeyEvent, OnEditKeyDown)
  VYR_TREELIST_EVENT(TNotifyEvent, OnFocusedColumnChanged)
  VYR_TREELIST_EVENT(TNotifyEvent, OnFocusedNodeChanged)
  VYR_TREELIST_EVENT(TVYRTreeListGetNodeBackgroundEvent, OnGetNodeBackground)
  VYR_TREELIST_EVENT(TVYRTreeListGetNodeCellDisplayTextEvent, OnGetNodeCellDisplayText)
  VYR_TREELIST_EVENT(TVYRTreeListGetNodeCellStyleEvent, OnGetNodeCellStyle)
  VYR_TREELIST_EVENT(TVYRTreeListNodeEvent, OnGetNodeChildren)
  VYR_TREELIST_EVENT(TVYRTreeListGetNodeGroupEvent, OnGetNodeGroup)
  VYR_TREELIST_EVENT(TVYRTreeListGetNodeHeightEvent, OnGetNodeHeight)
  VYR_TREELIST_EVENT(TVYRTreeListNodeEvent, OnNodeChecked)
  VYR_TREELIST_EVENT(TVYRTreeListNodeEvent, OnNodeDblClicked)
  VYR_TREELIST_EVENT(TVYRTreeListNodeEvent, OnNodeDeleted)
  VYR_TREELIST_EVENT(TNotifyEvent, OnSelectionChanged)
  VYR_TREELIST_EVENT(TNotifyEvent, OnSorted)
  VYR_TREELIST_EVENT(TNotifyEvent, OnSorting)
  VYR_TREELIST_EVENT(TNotifyEvent, OnSortReset)
  // The older name of OnEditing, which forms saved before may still carry.
  const TVYRTreeListEditingEvent& OnEditApply() const { return SubClass()->OnEditing; }
  void SetOnEditApply(const TVYRTreeListEditingEvent& AValue) { SubClass()->OnEditing = AValue; }
  // Refused once nodes exist (EInvalidOperation).
  const TVYRTreeListGetNodeClassEvent& OnGetNodeClass() const { return SubClass()->OnGetNodeClass(); }
  void SetOnGetNodeClass(const TVYRTreeListGetNodeClassEvent& AValue) { SubClass()->SetOnGetNodeClass(AValue); }

  void WndProc(TMessage& AMessage) override;

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  using TVYRCompoundControl::CreateSubClass;
  // The press takes the focus before the engine sees it, so an open in-place editor loses it
  // (and applies) first, and an editor the press itself opens keeps it.
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void SetFocusOnClick() override;
  void UpdateTransparency() override;
};

#undef VYR_TREELIST_EVENT

// The tree list as a form places and streams it.
class VYR_API TVYRTreeList : public TVYRCustomTreeList
{
  VYR_CLASS(TVYRTreeList, TVYRCustomTreeList)
public:
  using TVYRCustomTreeList::TVYRCustomTreeList;

  VYR_PUBLISHED(TVYRTreeList)
};
