// The tree list engine: a windowless compound engine that owns the nodes, columns, groups, option
// groups, sorter, selection, focus and incremental search of a tree list, turns every change they
// report into one ordered pass (ProcessChanges), and asks its host through events. The style and
// the view infos of the same engine live in VYR.UI.Controls.TreeList.Style and .ViewInfo.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Classes.h"
#include "System.UITypes.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.Controls.TreeList.Options.h"
#include "VYR.UI.Controls.TreeList.SubClass.Events.h"
#include "VYR.UI.Controls.TreeList.SubClass.Focus.h"
#include "VYR.UI.Controls.TreeList.SubClass.Parts.h"
#include "VYR.UI.Controls.TreeList.Types.h"
#include "VYR.UI.DropTarget.h"
#include "VYR.UI.Menus.h"

#include <functional>

class TVYRTreeListSubClass;
class TVYRTreeListSorter;
class TVYRTreeListEditingController;
class TVYRStyleTreeList;
class TVYRTreeListViewInfo;
class TVYRTreeListContentViewInfo;
class TVYRTreeListHitTest;
class TVYRTreeListColumnViewInfo;
class TVYRTreeListNodeViewInfo;
class TVYRDropTarget;

// The engine's own change bits (the model's are in .Types, the options' in .Options).
constexpr int32_t tlChangeValues = 5;
constexpr int32_t tlChangeSelection = 8;
constexpr int32_t tlChangeFocusedObject = 9;
constexpr int32_t tlChangeFocusedColumn = 10;
constexpr int32_t tlChangeShowFocused = 11;
constexpr int32_t tlChangeNodeOrder = 13;

// ---------------------------------------------------------------------------------------------
// What the engine asks of the rows its view shows. The root view info answers it (for its
// content); without an answer the engine behaves as if no row were shown.

struct IVYRTreeListViewRows : IUnknown
{
  // Node rows and group header rows as shown, top to bottom.
  virtual int32_t STDMETHODCALLTYPE GetRowCount() = 0;
  virtual TObject* STDMETHODCALLTYPE GetRowObject(int32_t AIndex) = 0;
  // -1 when the object has no row.
  virtual int32_t STDMETHODCALLTYPE GetRowIndex(TObject* AObject) = 0;
  // The nodes that have a row, in row order (the list stays the view's).
  virtual TVYRTreeListNodeList* STDMETHODCALLTYPE GetRowNodes() = 0;
  // The data is going: forget every row until the next calculation.
  virtual void STDMETHODCALLTYPE ClearRows() = 0;
  // Scrolls the object's row (and the column's cell, for the horizontal place) into view.
  virtual void STDMETHODCALLTYPE ScrollToObject(TObject* AObject, TVYRScrollToMode AMode, TVYRTreeListColumn* AColumn) = 0;
  // The interface of the cell that shows the object (E_NOINTERFACE without one).
  virtual HRESULT STDMETHODCALLTYPE QueryRowInterface(TObject* AObject, REFIID AIID, void** AObj) = 0;
  // The best-fit width of the column's header at the current DPI; false when it has none.
  virtual bool STDMETHODCALLTYPE GetColumnBestFit(TVYRTreeListColumn* AColumn, int32_t& AWidth) = 0;
  // The first and last rows that meet the visible area; false when no row does.
  virtual bool STDMETHODCALLTYPE GetVisibleRows(int32_t& AFirst, int32_t& ALast) = 0;
};
VYR_DECLARE_IID(IVYRTreeListViewRows, 0x8C2E4F17, 0x5B90, 0x4A63, 0xA1, 0xD4, 0x3E, 0x77, 0x0B, 0x92, 0x6C, 0x30)

// ---------------------------------------------------------------------------------------------
// Sorting and grouping

// The sort columns in priority order: a column that leaves the list loses its direction.
class VYR_API TVYRTreeListSortByList : public TVYRTreeListColumnList
{
  VYR_CLASS(TVYRTreeListSortByList, TVYRTreeListColumnList)
public:
  TVYRTreeListSortByList() { UpdateNotifications(); }

protected:
  void Notify(TVYRTreeListColumn* const& AItem, TCollectionNotification AAction) override;
  void UpdateNotifications() override { SetNotifications(true); }
};

// Orders every sibling list by the sort columns (or the host's compare event) and, in group
// mode, gives the top-level nodes their groups and keeps each group's nodes together.
class VYR_API TVYRTreeListSorter : public TVYRUnknownObject
{
  VYR_CLASS(TVYRTreeListSorter, TVYRUnknownObject)
public:
  explicit TVYRTreeListSorter(TVYRTreeListSubClass* ASubClass);
  ~TVYRTreeListSorter() override;

  TVYRTreeListSubClass* SubClass() const { return FSubClass; }
  TVYRTreeListColumnList* GroupByList() const { return FGroupByList; }
  TVYRTreeListSortByList* SortByList() const { return FSortByList; }

  bool IsCustomSorting() const;
  bool IsCustomGroupping() const;
  bool IsGroupMode() const;
  // The text of the group the node belongs to.
  String GetGroupName(TVYRTreeListNode* ANode);

  virtual bool AreSortingParametersDefined();
  virtual int32_t Compare(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight);
  // -1: any column.
  virtual bool IsGroupedByColumn(int32_t AIndex);
  virtual bool IsSortedByColumn(int32_t AIndex);
  virtual int32_t CompareByColumn(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, TVYRTreeListColumn* AColumn);
  virtual int32_t CompareByColumn(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, int32_t AValueIndex,
      TVYRTreeListCompareMode ACompareMode, TVYRSortDirection ADirection);
  virtual int32_t CompareByGroup(TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight);

  // Sorts the whole tree (regrouping first when asked); fires OnSorting and OnSorted.
  void Sort(bool ARegroup);
  void SortNodes(TVYRTreeListNodeList* AList);
  void UpdateGroups();
  void UpdateGroupsLinksOrder();
  void ReorderNodesByGroupsPosition();

private:
  TVYRTreeListSubClass* FSubClass;
  TVYRTreeListColumnList* FGroupByList;
  TVYRTreeListSortByList* FSortByList;
};

// ---------------------------------------------------------------------------------------------
// In-place editing: one cell at a time, with a real child control of the host placed over the
// cell. The controller computes the place, asks the engine for the editor, moves the cell text in
// and back, fires the editing events and removes the editor again.

class VYR_API TVYRTreeListEditingController : public TVYRCompoundControlPersistent
{
  VYR_CLASS(TVYRTreeListEditingController, TVYRCompoundControlPersistent)
public:
  explicit TVYRTreeListEditingController(TVYRTreeListSubClass* ASubClass);
  void BeforeDestruction() override;

  TVYRTreeListSubClass* GetSubClass() const;
  TVYRTreeListContentViewInfo* GetContentViewInfo() const;
  // What an engine change does to a running edit: apply its text (true) or drop it (false).
  bool ApplyOnChanges() const { return FApplyOnChanges; }
  void SetApplyOnChanges(bool AValue) { FApplyOnChanges = AValue; }
  TComponent* Edit() const { return FEdit; }
  IVYRInplaceControl* EditIntf() const { return FEditIntf.Get(); }
  const TVYRInplaceInfo& Params() const { return FParams; }

  bool IsEditing() const { return FEdit != nullptr; }
  bool IsEditing(int32_t AColumnIndex, int32_t ARowIndex) const;
  // Column nil: any column of the node.
  bool IsEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn) const;
  bool IsLocked() const { return FLockCount > 0; }
  // The editor's text differs from the cell's.
  bool IsModified();

  // Opens an editor over the node's cell of the column (nil: the first cell); a running edit is
  // cancelled first. Raises EVYRTreeListException for a cell that is not shown.
  virtual void StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn);
  // Commits an open editor's text.
  virtual void Apply();
  // Closes an open editor without taking its text.
  virtual void Cancel();
  // Ignored while starting or applying. The editor itself is freed after the current message.
  virtual void Close(const TVYRCompoundControlChanges& AChanges, bool AApplied);
  // The data changed under an open editor: it applies or drops its text (ApplyOnChanges).
  virtual void ProcessChanges(const TVYRCompoundControlChanges& AChanges);

  String GetValue();
  void SetValue(const String& AText);

  // The editor's events (through Params); each ignores a sender that is not the current editor.
  void HandlerApply(TObject* ASender) { HandlerApply(ASender, TVYRCompoundControlChanges()); }
  virtual void HandlerApply(TObject* ASender, const TVYRCompoundControlChanges& AChanges);
  virtual void HandlerCancel(TObject* ASender);
  virtual void HandlerKeyDown(TObject* ASender, uint16_t& AKey, TShiftState AShift);

protected:
  virtual void InitializeParams(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn);

  TComponent* FEdit = nullptr;

private:
  void CloseEditor();

  bool FApplyOnChanges = false;
  TComPtr<IVYRInplaceControl> FEditIntf;
  int32_t FLockCount = 0;
  TVYRInplaceInfo FParams;
};

// ---------------------------------------------------------------------------------------------
// The engine

class VYR_API TVYRTreeListSubClass : public TVYRCompoundControlSubClass,
                                     public IVYRTreeList,
                                     public IVYRTreeListOptionsListener,
                                     public TVYRTreeListEvents,
                                     private TVYRTreeListParts,
                                     private TVYRTreeListFocusState
{
  VYR_CLASS(TVYRTreeListSubClass, TVYRCompoundControlSubClass)
  friend class TVYRTreeListSorter;
public:
  explicit TVYRTreeListSubClass(TComponent* AOwner);
  ~TVYRTreeListSubClass() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool GetInterface(const GUID& AIID, void** AObj) override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return QueryInterfaceFromTable(this, AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }

  // -- data and settings
  TVYRTreeListColumns* Columns() const { return FColumns; }
  void SetColumns(TVYRTreeListColumns* AValue) { FColumns->Assign(AValue); }
  TVYRTreeListGroups* Groups() const { return FGroups; }
  int32_t GroupCount() const { return FGroups->Count(); }
  TVYRTreeListGroup* Groups(int32_t AIndex) const { return FGroups->Items(AIndex); }
  TVYRTreeListNode* RootNode();
  TVYRTreeListOptionsBehavior* OptionsBehavior() const { return FOptionsBehavior; }
  void SetOptionsBehavior(TVYRTreeListOptionsBehavior* AValue) { FOptionsBehavior->Assign(AValue); }
  TVYRTreeListOptionsCustomizing* OptionsCustomizing() const { return FOptionsCustomizing; }
  void SetOptionsCustomizing(TVYRTreeListOptionsCustomizing* AValue) { FOptionsCustomizing->Assign(AValue); }
  TVYRTreeListOptionsSelection* OptionsSelection() const { return FOptionsSelection; }
  void SetOptionsSelection(TVYRTreeListOptionsSelection* AValue) { FOptionsSelection->Assign(AValue); }
  TVYRTreeListOptionsView* OptionsView() const { return FOptionsView; }
  void SetOptionsView(TVYRTreeListOptionsView* AValue) { FOptionsView->Assign(AValue); }
  TVYRTreeListSorter* Sorter();
  TVYRTreeListEditingController* EditingController() const { return FEditingController; }
  TVYRIncrementalSearch* IncSearch() const { return FIncSearch; }
  // The value index the incremental search works on; -1 for none.
  int32_t IncSearchValueIndex() const { return FIncSearchValueIndex; }
  TVYRStyleTreeList* Style() const { return FStyle; }
  void SetStyle(TVYRStyleTreeList* AValue);
  TVYRStyleEdit* StyleInplaceEdit() const { return FStyleInplaceEdit; }
  void SetStyleInplaceEdit(TVYRStyleEdit* AValue) { FStyleInplaceEdit->Assign(AValue); }
  TVYRStyleEditButton* StyleInplaceEditButton() const { return FStyleInplaceEditButton; }
  void SetStyleInplaceEditButton(TVYRStyleEditButton* AValue) { FStyleInplaceEditButton->Assign(AValue); }
  TVYRStylePopupMenu* StyleMenu() const { return FStyleMenu; }
  void SetStyleMenu(TVYRStylePopupMenu* AValue) { FStyleMenu->Assign(AValue); }
  // What the view shows, from the root view info; nil before it exists.
  IVYRTreeListViewRows* ViewRows();

  // -- sorting and grouping
  TVYRTreeListSortByList* SortByList() { return Sorter()->SortByList(); }
  TVYRTreeListColumnList* GroupByList() { return Sorter()->GroupByList(); }
  bool IsGroupMode() { return Sorter()->IsGroupMode(); }
  // The header-click cycle: ascending, descending, none.
  void SortBy(TVYRTreeListColumn* AColumn, bool AReset);
  void SortBy(TVYRTreeListColumn* AColumn, TVYRSortDirection ADirection, bool AReset);
  // Sorts once by the procedure; OnCompare is empty afterwards.
  void Sort(const TVYRTreeListNodeCompareEvent& ACompareProc);
  void Resort();
  void ResetSortingParams();
  void GroupBy(TVYRTreeListColumn* AColumn, bool AReset);
  void Regroup();
  void ResetGrouppingParams();

  // -- focus and selection
  TObject* FocusedObject() const { return FFocusedObject; }
  void SetFocusedObject(TObject* AValue);
  void SetFocusedObject(TObject* AObject, bool ADropSelection, bool AMakeVisible);
  TVYRTreeListNode* FocusedNode() const;
  void SetFocusedNode(TVYRTreeListNode* AValue) { SetFocusedObject(AValue); }
  TVYRTreeListGroup* FocusedGroup() const;
  void SetFocusedGroup(TVYRTreeListGroup* AValue) { SetFocusedObject(AValue); }
  void* FocusedNodeData() const;
  void SetFocusedNodeData(void* AValue);
  TVYRTreeListColumn* FocusedColumn() const { return FFocusedColumn; }
  void SetFocusedColumn(TVYRTreeListColumn* AValue);
  bool HasSelection() const;
  int32_t SelectedCount() const { return FSelection->Count(); }
  // In selection order.
  TVYRTreeListNode* Selected(int32_t AIndex) const { return FSelection->Items(AIndex); }
  TCheckBoxState SelectedCheckState() const { return FSelection->CheckState(); }
  bool IsSelected(TObject* AObject);
  virtual void SelectObject(TObject* AObject, TVYRSelectionMode AMode, bool ASkipGroups);
  // A node, a group or nil: a collapsed or filtered-out focus moves to its nearest shown
  // ancestor or group.
  void ValidateFocusedObject();

  // -- selection ranges, navigation and deleting
  bool IsMultiSelectOperation(TShiftState AShift) const;
  // The Shift range: Ctrl keeps the other selected nodes and unselects from an unselected first.
  void SelectRange(TObject* AFirst, TObject* ALast, TShiftState AShift);
  void SelectRange(TObject* AFirst, TObject* ALast, bool AMakeVisible, bool AClear, TVYRSelectionMode AMode);
  // Every row between the two in row order; a group header counts only at an end of the range.
  void SelectRange(TObject* AFirst, TObject* ALast, TObject* AFocus, bool AMakeVisible, bool AClear,
      TVYRSelectionMode AMode);
  virtual void SelectAll();
  void SelectInvert();
  TObject* SelectionAnchor() const { return FSelectionAnchor; }
  void NavigateTo(TObject* AObject, TShiftState AShift);
  // True when an object is focused; otherwise the first row takes the focus and the answer is
  // still false.
  bool CheckFocusedObject();
  virtual void DeleteSelected();
  virtual void DoDeleteSelected();

  // -- keyboard and mouse
  // The row a navigation key leads to from the object's row; nil for none.
  virtual TObject* GetNextObject(TObject* AObject, uint16_t AKey);
  // Inverts the focused object's check mark; the selected nodes follow it.
  void ToggleCheckboxes();
  // With Alt every group takes this group's state, otherwise this group toggles.
  void ToggleGroupExpanded(TVYRTreeListGroup* AGroup, TShiftState AShift);
  virtual void ColumnCustomizationMenuShow(const TPoint& P);
  // One checked item per visible column in draw order; made on first use, owned by the engine.
  virtual TVYRPopupMenu* GetColumnCustomizationMenu();
  void ScrollHorizontally(TScrollCode ACode) override;
  void ScrollVertically(TScrollCode ACode) override;

protected:
  virtual void SelectOnMouseDown(TMouseButton AButton, TShiftState AShift);
  virtual void ProcessMouseClickAtColumn(TMouseButton AButton, TShiftState AShift, TVYRTreeListColumn* AColumn);
  virtual void ProcessMouseClickAtGroup(TMouseButton AButton, TShiftState AShift, TVYRTreeListGroup* AGroup);
  void ProcessGesture(const TGestureEventInfo& AEventInfo, bool& AHandled) override;
  void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) override;
  void ProcessKeyPress(Char& AKey) override;
  void ProcessKeyUp(uint16_t& AKey, TShiftState AShift) override;
  void ProcessContextPopup(bool& AHandled) override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseDblClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseDown(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseUp(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override;

  // What input handling reads of the hit test (defined with the view infos).
  // The header's column when the hit is on a column header, else nil.
  TVYRTreeListColumn* HitColumnHeader() const;
  // On the free part of the column bar (not on a header).
  bool HitAtColumnBar() const;
  // On empty space among the rows.
  bool HitAtContentArea() const;
  bool HitAtColumnSizing() const;
  // On a check box, an expand button or a resize zone.
  bool HitHasAction() const;
  // The column of the cell under a node hit (nil without columns or off a node).
  TVYRTreeListColumn* HitNodeColumn() const;

private:
  void FocusAndSelect(TObject* AHitObject, TVYRSelectionMode AMode, bool ADropSelection, bool AMakeVisible);
  void NavigateRows(uint16_t& AKey, TShiftState AShift);
  void NavigateColumns(uint16_t& AKey, TShiftState AShift);
  void ColumnVisibilityClick(TObject* ASender);

public:

  // -- paths
  virtual String GetCaptionForPath(TVYRTreeListNode* ANode);
  String GetPath(TVYRTreeListNode* ANode);
  // The deepest node matching a leading part of the path (exact: the whole path or nil).
  TVYRTreeListNode* FindByPath(const String& APath, bool AIgnoreCase, bool AExact);
  virtual void SetPath(const String& APath);
  // Expands every parent object of the object (not the object itself).
  void ExpandTo(TObject* AObject);

  // -- incremental search
  bool CheckIncSearchColumn();
  bool IncSearchContains(TVYRTreeListNode* ANode);

  // -- data
  virtual void Clear();
  virtual void ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix);
  virtual void ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix);
  // Opens an in-place editor over the node's cell of the column (see the editing controller).
  void StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn);
  // Closes an open in-place editor without taking its text.
  void StopEditing();

  // -- row colours and fonts
  virtual TAlphaColor StyleGetNodeBackgroundColor(bool AOdd, TVYRTreeListNode* ANode);
  virtual TColor StyleGetNodeTextColor(TVYRTreeListNode* ANode);
  // Font index -1: the engine's font; 0, 1: the style's header fonts. Small: two thirds.
  virtual void StylePrepareFont(TCanvas* ACanvas, int32_t AFontIndex, bool ASmall);

  // -- events, fired by the Do methods below
  virtual bool DoCanDeleteSelected();
  virtual bool DoColumnClick(int32_t AIndex);
  virtual void DoDragSorting();
  virtual bool DoDragSortingDrop(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode);
  virtual bool DoDragSortingOver(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode);
  virtual void DoDrop(TVYRDropTarget* AData, TVYRDropAction AAction, TVYRTreeListNode* ATarget,
      TVYRTreeListDropTargetInsertMode AMode);
  virtual void DoDropOver(TVYRDropTarget* AData, TVYRDropAction& AAction, TObject*& ATarget,
      TVYRTreeListDropTargetInsertMode& AMode, bool& AAllow);
  virtual void DoFocusedColumnChanged();
  virtual void DoFocusedNodeChanged();
  virtual String DoGetNodeCellDisplayText(TVYRTreeListNode* ANode, int32_t AValueIndex);
  // The font takes the styles the handler returns.
  virtual void DoGetNodeCellStyle(TFont* AFont, TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn, TAlignment& AAlignment);
  virtual void DoGetNodeClass(TVYRTreeListNodeClass& AClass);
  virtual int32_t DoGetNodeHeight(TVYRTreeListNode* ANode, int32_t AHeight);
  // True when a handler took the double click.
  virtual bool DoNodeDblClicked(TVYRTreeListNode* ANode);
  virtual void DoSelectionChanged();
  virtual void DoSorting();
  virtual void DoSorted();
  virtual void DoSortReset();
  virtual bool DoCustomDrawColumnBar(TCanvas* ACanvas, const TRect& R);
  virtual bool DoCustomDrawNode(TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode);
  virtual bool DoCustomDrawNodeCell(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData);
  virtual bool DoCustomDrawNodeCellValue(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData);
  virtual TComponent* DoEditCreate(const TVYRInplaceInfo& AParams);
  virtual void DoEdited(int32_t ARowIndex, int32_t AColumnIndex);
  virtual void DoEditing(int32_t ARowIndex, int32_t AColumnIndex, String& AValue);
  virtual void DoEditInitialize(const TVYRInplaceInfo& AParams, TComponent* AEdit);
  virtual void DoEditKeyDown(uint16_t& AKey, TShiftState AShift);
  // The editor for the cell, initialised; false when there is none.
  virtual bool CreateInplaceEdit(const TVYRInplaceInfo& AParams, TComponent*& AEdit);

  TVYRTreeListNodeClass GetNodeClass() const { return FNodeClass; }
  const TVYRTreeListGetNodeClassEvent& OnGetNodeClass() const { return FOnGetNodeClass; }
  // Refused while nodes exist; otherwise every node goes and the next ones use the new class.
  void SetOnGetNodeClass(const TVYRTreeListGetNodeClassEvent& AValue);

  // -- the compound engine
  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override;
  void FocusChanged() override;
  void Localize(const String& ASection) override;
  void SetTargetDPI(int32_t AValue) override;
  bool WantSpecialKey(uint16_t AKey, TShiftState AShift) override;

  // -- IVYRTreeList (BeginUpdate, EndUpdate, Changed, BeginLongOperation and EndLongOperation
  // are the compound engine's)
  void STDMETHODCALLTYPE BeginLongOperation() override { TVYRCompoundControlSubClass::BeginLongOperation(); }
  void STDMETHODCALLTYPE EndLongOperation() override { TVYRCompoundControlSubClass::EndLongOperation(); }
  void STDMETHODCALLTYPE BeginUpdate() override { TVYRCompoundControlSubClass::BeginUpdate(); }
  void STDMETHODCALLTYPE EndUpdate() override { TVYRCompoundControlSubClass::EndUpdate(); }
  void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges& AChanges) override;
  using TVYRCompoundControlSubClass::Changed;
  bool STDMETHODCALLTYPE ColumnsCanCustomizeOrder() override;
  bool STDMETHODCALLTYPE ColumnsCanCustomizeVisibility() override;
  int32_t STDMETHODCALLTYPE CalculateBestFit(TVYRTreeListColumn* AColumn) override;
  TVYRTreeListNode* STDMETHODCALLTYPE CreateNode() override;
  TVYRTreeListNodeList* STDMETHODCALLTYPE GetAbsoluteVisibleNodes() override;
  bool STDMETHODCALLTYPE GetAutoCheckParents() override;
  bool STDMETHODCALLTYPE GetAutoCheckChildren() override;
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetGroupByList() override;
  TPersistent* STDMETHODCALLTYPE GetObject() override { return this; }
  TVYRTreeListNode* STDMETHODCALLTYPE GetRootNode() override { return RootNode(); }
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetSortByList() override;
  HRESULT STDMETHODCALLTYPE QueryChildInterface(TObject* AChild, REFIID AIID, void** AObj) override;
  void STDMETHODCALLTYPE GroupRemoving(TVYRTreeListGroup* AGroup) override;
  void STDMETHODCALLTYPE DoNodeChecked(TVYRTreeListNode* ANode) override;
  void STDMETHODCALLTYPE DoGetNodeChildren(TVYRTreeListNode* ANode) override;
  void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode* ANode) override;
  void STDMETHODCALLTYPE NodeSetSelected(TVYRTreeListNode* ANode, bool& AValue) override;
  void STDMETHODCALLTYPE NodeValuesChanged(int32_t AIndex) override;

  // -- IVYRTreeListOptionsListener (ReloadData and SelectNone are the engine's own)
  void STDMETHODCALLTYPE FullRefresh() override { TVYRCompoundControlSubClass::FullRefresh(); }
  // Reloads the nodes through OnGetNodeChildren of the root, keeping the focus by its path.
  void STDMETHODCALLTYPE ReloadData() override;
  // Unselects every node and drops the focus.
  void STDMETHODCALLTYPE SelectNone() override;

  // -- the view's (defined with the view infos)
  TVYRTreeListViewInfo* ViewInfo() const;
  TVYRTreeListContentViewInfo* ContentViewInfo() const;
  TVYRTreeListHitTest* HitTest() const;
  void ScrollTo(TObject* AObject, TVYRScrollToMode AMode, TVYRTreeListColumn* AColumn);
  void MakeVisible(TObject* AObject);
  void MakeTop(TObject* AObject);
  void ScrollBy(int32_t ADeltaX, int32_t ADeltaY);
  void ScrollByLines(int32_t ACount, TVYRMouseWheelDirection ADirection);
  int32_t ViewportX() const;
  void SetViewportX(int32_t AValue);
  int32_t ViewportY() const;
  void SetViewportY(int32_t AValue);
  TScrollStyle VisibleScrolls() const;
  TVYRTreeListNode* FirstVisibleNode() const;
  TVYRTreeListNode* LastVisibleNode() const;

protected:
  virtual TVYRTreeListColumns* CreateColumns();
  virtual TVYRTreeListEditingController* CreateEditingController();
  virtual TVYRTreeListGroups* CreateGroups();
  virtual TVYRTreeListOptionsBehavior* CreateOptionsBehavior();
  virtual TVYRTreeListOptionsCustomizing* CreateOptionsCustomizing();
  virtual TVYRTreeListOptionsSelection* CreateOptionsSelection();
  virtual TVYRTreeListOptionsView* CreateOptionsView();
  virtual TVYRTreeListSorter* CreateSorter();
  virtual TVYRStyleTreeList* CreateStyle();

  // The incremental search's handlers.
  void IncSearchChanged(TObject* ASender);
  void IncSearchFindCore(TObject* ASender, bool& AFound);

private:
  // Frees every part the engine made (what is nil is skipped).
  void FreeParts();

  TVYRTreeListNodeClass FNodeClass = nullptr;
  TVYRTreeListGetNodeClassEvent FOnGetNodeClass;
  // A regroup waits among the collected changes: a resort then regroups too.
  bool FRegroupPending = false;
  // The change pass runs its sort: the sort's structure report is the pass's own.
  bool FSortingInPass = false;

  // -- the view's (defined with the view infos)
public:
  // The search's match range within AText (AFinish exclusive), only for the search's value index
  // while the search is active.
  bool GetHighlightBounds(const String& AText, int32_t AValueIndex, int32_t& AStart, int32_t& AFinish) const;

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  TVYRHitTestInfo* CreateHitTest() override;
  TVYRCompoundControlHintController* CreateHintController() override;

  // -- drag and drop's (defined with the drag objects)
protected:
  TVYRCompoundControlDragAndDropController* CreateDragAndDropController() override;
  // A node or group is going: a running drag forgets it (or ends, outside a drop).
  void DragAndDropRemoving(TObject* AObject);
};
