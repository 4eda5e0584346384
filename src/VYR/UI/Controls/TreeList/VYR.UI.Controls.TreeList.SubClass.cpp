// Module VYR.UI.Controls.TreeList.SubClass: the engine's life cycle, changes, nodes, focus and
// selection, and data; its other parts live in VYR.UI.Controls.TreeList.SubClass.<Part>.cpp.
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.SubClass.Steps.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <cstring>
#include <vector>

using namespace VyrTreeListSteps;

// Drives a tree list: it owns the columns, groups, option sets, styles, selection and root node,
// and turns changes into sorting, view updates and events. Setters alter a member inside an update
// guard and report through Changed; ProcessChanges then handles the set in a fixed order: sort,
// base view pass, focus check, events. Resort and Regroup call ProcessChanges directly. Nodes,
// groups, rows and the host call back in, so focusing and sorting carry flags against re-entry.
// Focus, anchor and selection are plain pointers, which GroupRemoving, NodeRemoving and Clear must
// drop before the object goes.
VYR_IMPLEMENT_CLASS(TVYRTreeListSubClass, TVYRCompoundControlSubClass)

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSubClass: life cycle

TVYRTreeListSubClass::TVYRTreeListSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner) {}

TVYRTreeListSubClass::~TVYRTreeListSubClass()
{
  // Freed in BeforeDestruction; this covers an engine whose construction failed part way.
  FreeParts();
}

void TVYRTreeListSubClass::AfterConstruction()
{
  // The parts come from virtual factories, which reach a descendant only now; the base then
  // makes the view infos, which read them.
  FColumns = CreateColumns();
  FEditingController = CreateEditingController();
  FOptionsBehavior = CreateOptionsBehavior();
  FOptionsCustomizing = CreateOptionsCustomizing();
  FOptionsSelection = CreateOptionsSelection();
  FOptionsView = CreateOptionsView();
  FGroups = CreateGroups();
  FIncSearch = New<TVYRIncrementalSearch>();
  // Both handlers capture the engine itself, so the search object must not outlive it; FreeParts
  // frees it with the other parts.
  FIncSearch->OnChange = [this](TObject* ASender) { IncSearchChanged(ASender); };
  FIncSearch->OnLookup = [this](TObject* ASender, bool& AFound) { IncSearchFindCore(ASender, AFound); };
  FSelection = New<TVYRTreeListNodeList>();
  FStyleInplaceEdit = New<TVYRStyleEdit>(static_cast<TPersistent*>(this));
  FStyleInplaceEditButton = New<TVYRStyleEditButton>(static_cast<TPersistent*>(this));
  FStyle = CreateStyle();
  FStyleMenu = New<TVYRStylePopupMenu>(static_cast<TPersistent*>(this));
  FOptionsCustomizing->SetColumnWidth(true);
  TVYRCompoundControlSubClass::AfterConstruction();
  // Read after the base has finished its own construction. The styles then start at the current
  // scale, and later changes reach them through SetTargetDPI.
  const int32_t dpi = CurrentDpi();
  FStyleInplaceEdit->SetTargetDPI(dpi);
  FStyleInplaceEditButton->SetTargetDPI(dpi);
  FStyleMenu->SetTargetDPI(dpi);
  FStyle->SetTargetDPI(dpi);
}

void TVYRTreeListSubClass::BeforeDestruction()
{
  // The base refuses inside a mouse action: nothing of this class is freed before it agrees.
  TVYRCompoundControlSubClass::BeforeDestruction();
  // An edit under way is cancelled, not applied, while its column and node still exist.
  if (FEditingController)
    Safe::Call([this] { FEditingController->Cancel(); });
  // Tests the field, not RootNode(), which would create a root just to clear it. Clearing here
  // lets the nodes go while the view, selection and groups can still answer.
  if (FRootNode)
    Safe::Call([this] { Clear(); });
  // The engine owns the menu: the base has freed it with the other owned components.
  FColumnCustomizationMenu = nullptr;
  FreeParts();
  // These three point at objects owned elsewhere, so they are reset and not freed.
  FFocusedObject = nullptr;
  FFocusedColumn = nullptr;
  FSelectionAnchor = nullptr;
}

// The parts go while the engine is whole: freeing columns and nodes reports to its members.
void TVYRTreeListSubClass::FreeParts()
{
  // The order matters. Columns, groups and nodes go first because their removal calls back into
  // the engine, which still needs the sorter, options and selection; the selection goes last
  // because NodeRemoving searches it. FreeAndNil leaves each field null, so the second call from
  // the destructor finds nothing left to free.
  FreeAndNil(FColumns);
  FreeAndNil(FGroups);
  if (FRootNode)
  {
    // Kept while it goes, so that its own removal is known for the root's.
    FRootNode->Free();
    FRootNode = nullptr;
  }
  FreeAndNil(FSorter);
  FreeAndNil(FStyleInplaceEdit);
  FreeAndNil(FStyleInplaceEditButton);
  FreeAndNil(FStyleMenu);
  FreeAndNil(FStyle);
  FreeAndNil(FOptionsView);
  FreeAndNil(FOptionsBehavior);
  FreeAndNil(FOptionsCustomizing);
  FreeAndNil(FOptionsSelection);
  FreeAndNil(FEditingController);
  FreeAndNil(FColumnCustomizationMenu);
  FreeAndNil(FIncSearch);
  FreeAndNil(FSelection);
}

bool TVYRTreeListSubClass::GetInterface(const GUID& AIID, void** AObj)
{
  // Hands out the engine's own pointer and takes no reference here; ViewRows relies on the same
  // habit in the view info and keeps a raw pointer that it never releases.
  if (IsEqualIID(AIID, IIDOf<IVYRTreeList>()))
  {
    *AObj = static_cast<IVYRTreeList*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IVYRTreeListOptionsListener>()))
  {
    *AObj = static_cast<IVYRTreeListOptionsListener*>(this);
    return true;
  }
  return TVYRCompoundControlSubClass::GetInterface(AIID, AObj);
}

TVYRTreeListColumns* TVYRTreeListSubClass::CreateColumns()
{
  return New<TVYRTreeListColumns>(static_cast<IVYRTreeList*>(this));
}

TVYRTreeListEditingController* TVYRTreeListSubClass::CreateEditingController()
{
  return New<TVYRTreeListEditingController>(this);
}

TVYRTreeListGroups* TVYRTreeListSubClass::CreateGroups()
{
  return New<TVYRTreeListGroups>(static_cast<IVYRTreeList*>(this));
}

TVYRTreeListOptionsBehavior* TVYRTreeListSubClass::CreateOptionsBehavior()
{
  return New<TVYRTreeListOptionsBehavior>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsCustomizing* TVYRTreeListSubClass::CreateOptionsCustomizing()
{
  return New<TVYRTreeListOptionsCustomizing>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsSelection* TVYRTreeListSubClass::CreateOptionsSelection()
{
  return New<TVYRTreeListOptionsSelection>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListOptionsView* TVYRTreeListSubClass::CreateOptionsView()
{
  return New<TVYRTreeListOptionsView>(static_cast<IVYRTreeListOptionsListener*>(this));
}

TVYRTreeListSorter* TVYRTreeListSubClass::CreateSorter()
{
  return New<TVYRTreeListSorter>(this);
}

TVYRStyleTreeList* TVYRTreeListSubClass::CreateStyle()
{
  return New<TVYRStyleTreeList>(static_cast<TPersistent*>(this));
}

// Made on first use. Code that can run during destruction must test FSorter first, as
// GetGroupByList and GetSortByList do, or it would create a new sorter in a dying engine.
TVYRTreeListSorter* TVYRTreeListSubClass::Sorter()
{
  if (!FSorter)
    FSorter = CreateSorter();
  return FSorter;
}

void TVYRTreeListSubClass::SetStyle(TVYRStyleTreeList* AValue)
{
  FStyle->Assign(AValue);
}

// Asks the current view info each time and keeps nothing, so a replaced view info cannot leave a
// stale pointer. The result is null when there is no view info or it has no rows; callers have to
// test it.
IVYRTreeListViewRows* TVYRTreeListSubClass::ViewRows()
{
  IVYRTreeListViewRows* rows = nullptr;
  TVYRCompoundControlCustomViewInfo* viewInfo = TVYRCompoundControlSubClass::ViewInfo();
  if (viewInfo && viewInfo->GetInterface(IIDOf<IVYRTreeListViewRows>(), reinterpret_cast<void**>(&rows)))
    return rows;
  return nullptr;
}

// Creates the root on first use, through CreateNode, so this can call the host's class event and
// can throw. The root is a holder for the top level and cannot take the focus; code that must not
// create one reads FRootNode instead.
TVYRTreeListNode* TVYRTreeListSubClass::RootNode()
{
  if (!FRootNode)
  {
    FRootNode = CreateNode();
    FRootNode->SetHasChildren(true);
    FRootNode->SetExpanded(true);
  }
  return FRootNode;
}

// ---------------------------------------------------------------------------------------------
// Changes

void STDMETHODCALLTYPE TVYRTreeListSubClass::Changed(const TVYRTreeListChanges& AChanges)
{
  // Remembers that grouping is out of date until a pass regroups. Resort bypasses the queued
  // changes, so it reads this flag to avoid sorting within old groups.
  if (AChanges.Contains(tlChangeRegroup))
    FRegroupPending = true;
  // The pass that runs the sort recalculates the view after it: a second pass for the same
  // structure change would only rebuild the rows again.
  if (FSortingInPass && AChanges.Contains(tlChangeStruct))
  {
    // The other changes still go through: a set of ccnStruct and ccnContent raised during the sort
    // arrives at the base as ccnContent alone.
    TVYRTreeListChanges rest = AChanges;
    rest.Exclude(tlChangeStruct);
    TVYRCompoundControlSubClass::Changed(rest);
    return;
  }
  TVYRCompoundControlSubClass::Changed(AChanges);
}

// Works on a local copy because early steps add changes that later ones act on: a node order
// change adds a regroup, and the regroup adds ccnStruct. Moving a step can therefore lose work or
// run it on old rows.
void TVYRTreeListSubClass::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlChanges changes = AChanges;
  // A plain repaint does not disturb an open editor. With ccnContent alone the difference is empty
  // and the controller is not told; with ccnContent and tlChangeValues it is.
  if (!(changes - TVYRCompoundControlChanges{ccnContent}).IsEmpty() && FEditingController->IsEditing())
    FEditingController->ProcessChanges(changes);
  // A disabled list shows nothing selected: the next repaint request drops the selection, and
  // with it the focus.
  if (changes.Contains(ccnContent) && !EnabledContent() && FSelection->Count() > 0)
    SelectNone();
  // Groups are validated before any sorting below, so the sorter works with the validated list.
  if (changes.Contains(ccnStruct))
    FGroups->Validate();
  if (changes.Contains(tlChangeGroupOrder) || changes.Contains(tlChangeNodeOrder))
  {
    // A manual order overrides sorting.
    SortByList()->Clear();
    // A new group order moves the nodes to match it and needs no regroup of its own. A new node
    // order adds tlChangeRegroup, so the next block runs the sorter with regroup true. When both
    // are present, the group order wins.
    changes.Include(ccnStruct);
    if (changes.Contains(tlChangeGroupOrder))
      Sorter()->ReorderNodesByGroupsPosition();
    else
      changes.Include(tlChangeRegroup);
  }
  if (changes.Contains(tlChangeResort) || changes.Contains(tlChangeRegroup))
  {
    const bool regroup = changes.Contains(tlChangeRegroup);
    // Cleared before the sort, not after: a regroup requested while the sort runs sets the flag
    // again and stays pending.
    if (regroup)
      FRegroupPending = false;
    // A failed sort may have moved nodes: the view follows whatever order they have.
    TFailureGuard restructure([this] { TVYRCompoundControlSubClass::Changed(ccnStruct); });
    {
      // The inner block ends the flag before the base pass below, and the guard ends it on an
      // exception too. Left set, it would make Changed swallow every later structure change.
      FSortingInPass = true;
      TLeaveGuard passDone([this] { FSortingInPass = false; });
      Sorter()->Sort(regroup);
    }
    // From here the structure change travels in this pass. Had the sort thrown, the guard would
    // have queued it through the base's Changed, past the filter in this class.
    restructure.Dismiss();
    changes.Include(ccnStruct);
  }
  if (changes.Contains(tlChangeFocusOptions))
    SetFocusedObject(nullptr);
  if (changes.Contains(tlChangeSearchOptions))
  {
    // The running search is cancelled under its old mode before the new one is set.
    FIncSearch->Cancel();
    FIncSearch->SetMode(FOptionsBehavior->IncSearchMode());
  }
  // The view is brought up to date here. What follows asks for row indexes and scroll positions,
  // so it has to stay after this call.
  TVYRCompoundControlSubClass::ProcessChanges(changes);
  if (changes.Contains(ccnStruct))
    ValidateFocusedObject();
  if (changes.Contains(tlChangeShowFocused) && FFocusedObject)
  {
    // The ancestors are expanded first, since an object inside a collapsed parent has no row to
    // scroll to.
    ExpandTo(FFocusedObject);
    if (IVYRTreeListViewRows* rows = ViewRows())
      rows->ScrollToObject(FFocusedObject, TVYRScrollToMode::MakeVisible, FFocusedColumn);
  }
  if ((changes.Contains(ccnLayout) || changes.Contains(ccnStruct) || changes.Contains(tlChangeValues)) &&
      FOptionsBehavior->AutoBestFit())
    FColumns->ApplyBestFit(true);
  // Events come after sorting, view and focus have settled, so a handler sees the final state of
  // this pass.
  if (changes.Contains(tlChangeSelection))
    DoSelectionChanged();
  if (changes.Contains(tlChangeFocusedObject))
    DoFocusedNodeChanged();
  if (changes.Contains(tlChangeFocusedColumn))
    DoFocusedColumnChanged();
  if (changes.Contains(tlChangeSortOptions))
  {
    // Changed sort options discard the current sort. Resort enters ProcessChanges again, but with
    // tlChangeResort and tlChangeShowFocused and perhaps a regroup, never tlChangeSortOptions, so
    // this branch does not repeat.
    SortByList()->Clear();
    Resort();
  }
}

void TVYRTreeListSubClass::FocusChanged()
{
  TVYRCompoundControlSubClass::FocusChanged();
  // Losing the keyboard focus applies the edit, whereas StopEditing and destruction cancel it.
  if (!Focused())
    FEditingController->Apply();
}

void TVYRTreeListSubClass::Localize(const String& ASection)
{
  TVYRCompoundControlSubClass::Localize(ASection);
  FColumns->Localize(ASection);
}

void TVYRTreeListSubClass::SetTargetDPI(int32_t AValue)
{
  // The styles take the new scale before the base does, so whatever the base measures in response
  // already sees scaled styles.
  FStyleInplaceEdit->SetTargetDPI(AValue);
  FStyleInplaceEditButton->SetTargetDPI(AValue);
  FStyleMenu->SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
}

bool TVYRTreeListSubClass::WantSpecialKey(uint16_t AKey, TShiftState AShift)
{
  // Escape is claimed just while there is an edit or a search to end; at other times it is left to
  // others, such as a dialog that closes on it.
  return AKey == VK_ESCAPE && (FEditingController->IsEditing() || FIncSearch->Active());
}

// ---------------------------------------------------------------------------------------------
// IVYRTreeList

bool STDMETHODCALLTYPE TVYRTreeListSubClass::ColumnsCanCustomizeOrder()
{
  return FOptionsCustomizing->ColumnOrder();
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::ColumnsCanCustomizeVisibility()
{
  return FOptionsCustomizing->ColumnVisibility();
}

int32_t STDMETHODCALLTYPE TVYRTreeListSubClass::CalculateBestFit(TVYRTreeListColumn* AColumn)
{
  IVYRTreeListViewRows* rows = ViewRows();
  int32_t width = 0;
  // Without rows, or when the rows cannot measure this column, the present width is returned, so a
  // best fit leaves the column as it is.
  if (!rows)
    return AColumn->Width();
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  if (!rows->GetColumnBestFit(AColumn, width))
    return AColumn->Width();
  // The rows measure at the current DPI, while column widths are kept unscaled, hence the
  // conversion back.
  return dpiRevert(width, CurrentDpi());
}

TVYRTreeListNode* STDMETHODCALLTYPE TVYRTreeListSubClass::CreateNode()
{
  // The host is asked once and the answer is kept for all later nodes, until SetOnGetNodeClass
  // clears it. The default is filled in before the event, so a handler that leaves the argument
  // alone gets string nodes.
  if (!FNodeClass)
  {
    FNodeClass = TVYRTreeListStringNode::StaticClass();
    DoGetNodeClass(FNodeClass);
  }
  // A class the host names must be a node class that can be made; anything else would make
  // every later node access undefined.
  if (!FNodeClass || !FNodeClass->InheritsFrom(TVYRTreeListNode::StaticClass()) || !FNodeClass->Factory)
  {
    // The name is taken before the field is cleared. Clearing it makes the next call ask the host
    // again instead of failing on a remembered bad class.
    String name = FNodeClass ? String(FNodeClass->Name) : String(L"nil");
    FNodeClass = nullptr;
    throw EInvalidOperation(L"Cannot create nodes of class " + name);
  }
  return static_cast<TVYRTreeListNode*>(FNodeClass->Factory(this));
}

TVYRTreeListNodeList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetAbsoluteVisibleNodes()
{
  IVYRTreeListViewRows* rows = ViewRows();
  return rows ? rows->GetRowNodes() : nullptr;
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::GetAutoCheckParents()
{
  return FOptionsBehavior && FOptionsBehavior->AutoCheckParents();
}

bool STDMETHODCALLTYPE TVYRTreeListSubClass::GetAutoCheckChildren()
{
  return FOptionsBehavior && FOptionsBehavior->AutoCheckChildren();
}

TVYRTreeListColumnList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetGroupByList()
{
  // While the engine goes, a missing sorter is not made again.
  if (!FSorter && IsDestroying())
    return nullptr;
  return Sorter()->GroupByList();
}

TVYRTreeListColumnList* STDMETHODCALLTYPE TVYRTreeListSubClass::GetSortByList()
{
  // The same rule as for the group list: callers must expect null during destruction.
  if (!FSorter && IsDestroying())
    return nullptr;
  return Sorter()->SortByList();
}

HRESULT STDMETHODCALLTYPE TVYRTreeListSubClass::QueryChildInterface(TObject* AChild, REFIID AIID, void** AObj)
{
  if (IVYRTreeListViewRows* rows = ViewRows())
    return rows->QueryRowInterface(AChild, AIID, AObj);
  *AObj = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::GroupRemoving(TVYRTreeListGroup* AGroup)
{
  // Each place that may still hold the group lets go of it in turn: drag and drop, hover, press,
  // anchor and focus. A new member that can point at a group needs a line here, and one in
  // NodeRemoving if it can point at a node.
  DragAndDropRemoving(AGroup);
  if (HoveredObject() == AGroup)
    SetHoveredObject(nullptr, nullptr);
  ReleasePressedObject(AGroup);
  if (FSelectionAnchor == AGroup)
    FSelectionAnchor = nullptr;
  if (FFocusedObject == AGroup)
  {
    SetFocusedObject(nullptr);
    // Refused while focusing or destroying: the focus must not outlive the group anyway.
    if (FFocusedObject == AGroup)
      FFocusedObject = nullptr;
  }
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::DoNodeChecked(TVYRTreeListNode* ANode)
{
  if (OnNodeChecked)
    OnNodeChecked(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::DoGetNodeChildren(TVYRTreeListNode* ANode)
{
  if (OnGetNodeChildren)
    OnGetNodeChildren(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeRemoving(TVYRTreeListNode* ANode)
{
  DragAndDropRemoving(ANode);
  // The list is tested because nodes can also go while a partly built engine is freed, before the
  // selection was made.
  if (FSelection)
    for (int32_t i = FSelection->Count() - 1; i >= 0; --i)
      if (FSelection->Items(i) == ANode)
      {
        FSelection->Delete(i);
        Changed(tlChangeSelection);
        break;
      }
  if (HoveredObject() == ANode)
    SetHoveredObject(nullptr, nullptr);
  ReleasePressedObject(ANode);
  if (FSelectionAnchor == ANode)
    FSelectionAnchor = nullptr;
  if (FFocusedObject == ANode)
  {
    // A dying engine picks no successor, since the neighbours are about to go too.
    if (!IsDestroying())
    {
      // The focus moves to the next sibling, else the previous one, else the parent. Among A, B
      // and C, removing B focuses C, and removing C focuses B; an only child passes the focus to
      // its parent.
      TObject* next = ANode->NextSibling();
      if (!next)
        next = ANode->PrevSibling();
      if (!next)
        next = ANode->GetParent();
      // SetFocusedObject ignores the root and would leave the focus where it is, so a last
      // top-level node passes null instead.
      if (next == FRootNode)
        next = nullptr;
      SetFocusedObject(next);
    }
    // Refused while focusing or destroying: the focus must not outlive the node anyway.
    if (FFocusedObject == ANode)
    {
      FFocusedObject = nullptr;
      Changed({ccnContent, tlChangeFocusedObject});
    }
  }
  // Unlinked after the focus step, which still needed the siblings and the parent. The deletion
  // event comes last, so its handler gets a node without parent or group.
  ANode->SetParent(nullptr);
  ANode->SetGroup(nullptr);
  if (OnNodeDeleted)
    OnNodeDeleted(this, ANode);
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeSetSelected(TVYRTreeListNode* ANode, bool& AValue)
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // The argument is also the answer: with disabled content a request to select comes back as
  // false, and the node is taken out of the list instead.
  AValue = AValue && EnabledContent();
  if (AValue)
  {
    // Without multi-selection the list is emptied before the node is added. SelectNone also asks
    // to drop the focus, but inside SetFocusedObject that nested request is refused, so the focus
    // being set survives.
    if (!FOptionsSelection->MultiSelect())
      SelectNone();
    FSelection->Add(ANode);
  }
  else
    for (int32_t i = FSelection->Count() - 1; i >= 0; --i)
      if (FSelection->Items(i) == ANode)
      {
        FSelection->Delete(i);
        break;
      }
  Changed({ccnContent, tlChangeSelection});
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::NodeValuesChanged(int32_t AIndex)
{
  // Starts with a repaint and adds sorting work just where the column takes part in it. A new
  // value in a column neither grouped nor sorted by moves no node.
  TVYRTreeListChanges changes{ccnContent, tlChangeValues};
  if (Sorter()->IsGroupedByColumn(AIndex))
    changes.Include(tlChangeRegroup);
  if (Sorter()->IsSortedByColumn(AIndex))
    changes.Include(tlChangeResort);
  Changed(changes);
}

// ---------------------------------------------------------------------------------------------
// Node class

void TVYRTreeListSubClass::DoGetNodeClass(TVYRTreeListNodeClass& AClass)
{
  if (FOnGetNodeClass)
    FOnGetNodeClass(this, AClass);
}

void TVYRTreeListSubClass::SetOnGetNodeClass(const TVYRTreeListGetNodeClassEvent& AValue)
{
  if (!AValue && !FOnGetNodeClass)
    return;
  // Setting a handler is refused while nodes exist, because they have the old class. Removing one
  // is allowed at any time and discards the whole tree below.
  if (AValue && FRootNode && FRootNode->ChildList() && FRootNode->ChildList()->Count() > 0)
    throw EInvalidOperation(L"Cannot change class of nodes if nodes are already created");
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FOnGetNodeClass = AValue;
  // The rows refer to nodes, so they are emptied before the root and its children are freed.
  if (IVYRTreeListViewRows* rows = ViewRows())
    rows->ClearRows();
  if (FRootNode)
  {
    FRootNode->Free();
    FRootNode = nullptr;
  }
  // Forgetting the class makes the next CreateNode ask the new handler.
  FNodeClass = nullptr;
  Changed(ccnStruct);
}

// ---------------------------------------------------------------------------------------------
// Sorting and grouping

void TVYRTreeListSubClass::SortBy(TVYRTreeListColumn* AColumn, bool AReset)
{
  TVYRSortDirection direction = sdAscending;
  // Repeated calls cycle the column: not sorted gives ascending, ascending gives descending,
  // descending gives sdDefault, which takes it off the list, and the next call starts again at
  // ascending.
  if (AColumn && SortByList()->IndexOf(AColumn) >= 0)
    switch (AColumn->SortDirection())
    {
    case sdAscending:
      direction = sdDescending;
      break;
    case sdDescending:
      direction = sdDefault;
      break;
    default:
      direction = sdAscending;
    }
  SortBy(AColumn, direction, AReset);
}

void TVYRTreeListSubClass::SortBy(TVYRTreeListColumn* AColumn, TVYRSortDirection ADirection, bool AReset)
{
  if (AColumn && AColumn->Collection() != FColumns)
    throw EInvalidArgument(L"Column that you specified not owned by this TreeList.");
  if (!AColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // Outside multi-column mode every call starts from an empty list, so at most this column
  // remains.
  if (AReset || FOptionsBehavior->SortingMode() != tlsmMulti)
    ResetSortingParams();
  TVYRTreeListSortByList* list = SortByList();
  if (ADirection != sdDefault)
  {
    // A column already in the list keeps its place. In multi-column mode, with A and B sorted,
    // changing the direction of A without a reset leaves the order A, B.
    if (list->IndexOf(AColumn) < 0)
      list->Add(AColumn);
  }
  else
  {
    list->Remove(AColumn);
    if (list->Count() == 0)
      DoSortReset();
  }
  AColumn->SetSortDirection(ADirection);
  Resort();
}

void TVYRTreeListSubClass::Sort(const TVYRTreeListNodeCompareEvent& ACompareProc)
{
  ResetSortingParams();
  OnCompare = ACompareProc;
  // The comparison is needed just for this call, because Resort sorts before it returns. The guard
  // removes it even when the sort throws, so later sorts do not use it.
  TLeaveGuard reset([this] { OnCompare = nullptr; });
  Resort();
}

void TVYRTreeListSubClass::Resort()
{
  // Runs the pass itself instead of queueing it through Changed, so the nodes are sorted on return
  // even inside a caller's update. A pending regroup is done in the same pass.
  TVYRTreeListChanges changes{tlChangeResort, tlChangeShowFocused};
  if (FRegroupPending)
    changes.Include(tlChangeRegroup);
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  ProcessChanges(changes);
}

void TVYRTreeListSubClass::ResetSortingParams()
{
  SortByList()->Clear();
}

void TVYRTreeListSubClass::GroupBy(TVYRTreeListColumn* AColumn, bool AReset)
{
  if (!AColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  if (AReset)
    ResetGrouppingParams();
  GroupByList()->Add(AColumn);
  // Queued, so several columns can be added within one update and grouped once; Regroup does the
  // work at once.
  Changed({tlChangeRegroup, tlChangeShowFocused});
}

void TVYRTreeListSubClass::Regroup()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  ProcessChanges(TVYRCompoundControlChanges{tlChangeRegroup, tlChangeShowFocused});
}

void TVYRTreeListSubClass::ResetGrouppingParams()
{
  if (GroupByList()->Count() == 0)
    return;
  GroupByList()->Clear();
  Changed({tlChangeRegroup, tlChangeShowFocused});
}

// ---------------------------------------------------------------------------------------------
// Focus and selection

void TVYRTreeListSubClass::SetFocusedObject(TObject* AValue)
{
  // Setting the same object again changes nothing here. The three-argument form does not stop at
  // that, and callers use it to drop a multiple selection or scroll the object back into view.
  if (AValue != FFocusedObject)
    SetFocusedObject(AValue, true, true);
}

void TVYRTreeListSubClass::SetFocusedObject(TObject* AObject, bool ADropSelection, bool AMakeVisible)
{
  if (AObject && AObject == FRootNode)
    return;
  if (!EnabledContent())
    AObject = nullptr;
  // Selecting and expanding below can lead back here; a nested request is dropped, and the outer
  // one decides the focus. Callers that must be rid of an object check the field afterwards, as
  // NodeRemoving does.
  if (FFocusing)
    return;
  // The flag goes before the update ends, so that what the update processes may focus again.
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FFocusing = true;
  TLeaveGuard done([this] { FFocusing = false; });
  TObject* previousObject = FFocusedObject;
  TVYRTreeListColumn* previousColumn = FFocusedColumn;
  // In filter mode the search outlives a move of the focus; in other modes moving ends it.
  if (FIncSearch->Mode() != ismFilter)
    FIncSearch->Cancel();
  // Focusing the single selected object again keeps the selection as it is, while several selected
  // nodes are reduced to the focused one.
  if (ADropSelection && (FSelection->Count() > 1 || AObject != previousObject))
    SelectNone();
  ExpandTo(AObject);
  // Focusing always selects as well. Callers that want another state must set it after this
  // method, as FocusAndSelect does.
  SelectObject(AObject, smSelect, false);
  // Every call resets the focused column, even when the object stays the same, so a caller that
  // wants a column sets it afterwards.
  FFocusedColumn = nullptr;
  FFocusedObject = AObject;
  TVYRTreeListChanges changes{ccnContent};
  if (previousObject != AObject)
    changes.Include(tlChangeFocusedObject);
  if (previousColumn)
    changes.Include(tlChangeFocusedColumn);
  if (AMakeVisible && AObject)
    changes.Include(tlChangeShowFocused);
  Changed(changes);
}

TVYRTreeListNode* TVYRTreeListSubClass::FocusedNode() const
{
  // The answer can be a node that does not hold the focus: a focused group gives its first node,
  // and with nothing focused the first selected node is used. Test FFocusedObject when the focus
  // itself is meant.
  if (TVYRTreeListNode* node = AsNode(FFocusedObject))
    return node;
  if (TVYRTreeListGroup* group = AsGroup(FFocusedObject))
    return group->Links()->Count() > 0 ? group->Links()->First() : nullptr;
  return FSelection && FSelection->Count() > 0 ? FSelection->First() : nullptr;
}

TVYRTreeListGroup* TVYRTreeListSubClass::FocusedGroup() const
{
  return AsGroup(FFocusedObject);
}

void* TVYRTreeListSubClass::FocusedNodeData() const
{
  TVYRTreeListNode* node = FocusedNode();
  return node ? node->Data() : nullptr;
}

void TVYRTreeListSubClass::SetFocusedNodeData(void* AValue)
{
  SetFocusedNode(RootNode()->Find(AValue, true));
}

void TVYRTreeListSubClass::SetFocusedColumn(TVYRTreeListColumn* AValue)
{
  // A hidden column, or any column while the content is disabled, counts as none and clears the
  // focused column.
  if (!EnabledContent() || (AValue && !AValue->Visible()))
    AValue = nullptr;
  if (AValue == FFocusedColumn)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  FFocusedColumn = AValue;
  TVYRTreeListChanges changes{ccnContent, tlChangeFocusedColumn};
  if (AValue)
    changes.Include(tlChangeShowFocused);
  Changed(changes);
}

bool TVYRTreeListSubClass::HasSelection() const
{
  // FocusedNode falls back to the selection, so the second test mainly rules out a focused group
  // without nodes.
  return FSelection->Count() > 0 && FocusedNode();
}

bool TVYRTreeListSubClass::IsSelected(TObject* AObject)
{
  TComPtr<IVYRSelectableObject> selectable;
  return ObjectSupports(AObject, selectable) && selectable->GetSelected();
}

void TVYRTreeListSubClass::SelectObject(TObject* AObject, TVYRSelectionMode AMode, bool ASkipGroups)
{
  // A null object, or one that cannot be selected, is passed over quietly, so callers can hand in
  // a hit or row object unchecked.
  if (!AObject || (ASkipGroups && AsGroup(AObject)))
    return;
  TComPtr<IVYRSelectableObject> selectable;
  if (!ObjectSupports(AObject, selectable))
    return;
  switch (AMode)
  {
  case smUnselect:
    selectable->SetSelected(false);
    break;
  case smSelect:
    selectable->SetSelected(true);
    break;
  case smInvert:
    selectable->SetSelected(!selectable->GetSelected());
    break;
  }
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::SelectNone()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // Works from the end and goes through each node's own setter, so that its flag and the list
  // change together.
  while (FSelection->Count() > 0)
  {
    const int32_t count = FSelection->Count();
    FSelection->Last()->SetSelected(false);
    // A node whose flag already said unselected leaves the list here, so the loop ends.
    if (FSelection->Count() == count)
      FSelection->Delete(count - 1);
  }
  SetFocusedNode(nullptr);
}

void TVYRTreeListSubClass::ValidateFocusedObject()
{
  IVYRTreeListViewRows* rows = ViewRows();
  TObject* object = FFocusedObject;
  // Climbs until an object has a row: when a parent collapses over the focused node, the parent
  // takes the focus. Without rows the climb ends at null. The selection is not dropped and the
  // view does not scroll.
  while (object && object != FRootNode && (!rows || rows->GetRowIndex(object) < 0))
    object = ParentObject(object);
  if (object == FRootNode)
    object = nullptr;
  if (object != FFocusedObject)
    SetFocusedObject(object, false, false);
  if (FFocusedColumn && (FColumns->DrawOrder()->IndexOf(FFocusedColumn) < 0 || !FFocusedColumn->Visible()))
    SetFocusedColumn(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Selection ranges, navigation and deleting

bool TVYRTreeListSubClass::IsMultiSelectOperation(TShiftState AShift) const
{
  return FOptionsSelection->MultiSelect() && (AShift.Contains(ssShift) || AShift.Contains(ssCtrl));
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, TShiftState AShift)
{
  const bool ctrl = AShift.Contains(ssCtrl);
  // Without Ctrl the range replaces the selection. With Ctrl the rest is kept, and the range
  // follows its first end: a selected anchor selects it, an unselected one unselects it.
  SelectRange(AFirst, ALast, ALast, true, !ctrl, !ctrl || IsSelected(AFirst) ? smSelect : smUnselect);
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, bool AMakeVisible, bool AClear,
    TVYRSelectionMode AMode)
{
  SelectRange(AFirst, ALast, ALast, AMakeVisible, AClear, AMode);
}

void TVYRTreeListSubClass::SelectRange(TObject* AFirst, TObject* ALast, TObject* AFocus, bool AMakeVisible,
    bool AClear, TVYRSelectionMode AMode)
{
  IVYRTreeListViewRows* rows = ViewRows();
  if (!rows || !AFirst || !ALast)
    return;
  const int32_t first = rows->GetRowIndex(AFirst);
  const int32_t last = rows->GetRowIndex(ALast);
  // Both ends need a row. A missing anchor or one hidden in a collapsed branch leaves selection
  // and focus untouched.
  if (first < 0 || last < 0)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  if (AClear)
    SelectNone();
  // The rows stay as they are until the update ends: selecting changes no row.
  const int32_t from = std::min(first, last);
  const int32_t to = std::max(first, last);
  // Groups strictly inside the range are skipped, while those at its ends are included. From row 7
  // to row 3 the loop runs 3 to 7 and skips groups in rows 4 to 6.
  for (int32_t i = from; i <= to; ++i)
    SelectObject(rows->GetRowObject(i), AMode, i != from && i != to);
  // Focusing selects, in every mode: a range that unselects leaves its focused end selected.
  SetFocusedObject(AFocus, false, AMakeVisible);
}

void TVYRTreeListSubClass::SelectAll()
{
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!nodes || nodes->Count() == 0)
    return;
  // An existing focus is kept, so selecting everything does not move it to the last node.
  TObject* focus = FFocusedObject ? FFocusedObject : nodes->First();
  SelectRange(nodes->First(), nodes->Last(), focus, true, false, smSelect);
}

void TVYRTreeListSubClass::SelectInvert()
{
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!FOptionsSelection->MultiSelect() || !nodes || nodes->Count() == 0)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // No end is focused here, because focusing selects and would spoil the inversion. The first node
  // left selected takes the focus afterwards; if none is left, nothing has it.
  SelectRange(nodes->First(), nodes->Last(), nullptr, false, false, smInvert);
  if (FSelection->Count() > 0)
    SetFocusedObject(FSelection->First(), false, true);
}

void TVYRTreeListSubClass::NavigateTo(TObject* AObject, TShiftState AShift)
{
  if (!AObject || AObject == FRootNode)
    return;
  // With Shift or Ctrl the range starts at the anchor, and the call does nothing if there is none.
  // Otherwise the object becomes the focus and the selection follows it.
  if (IsMultiSelectOperation(AShift))
    SelectRange(FSelectionAnchor, AObject, AShift);
  else
    SetFocusedObject(AObject);
}

bool TVYRTreeListSubClass::CheckFocusedObject()
{
  if (FFocusedObject)
    return true;
  IVYRTreeListViewRows* rows = ViewRows();
  if (rows && rows->GetRowCount() > 0)
    SetFocusedObject(rows->GetRowObject(0), true, true);
  // False even when the first row has just been focused: the result tells whether there was a
  // focus before the call.
  return false;
}

void TVYRTreeListSubClass::DeleteSelected()
{
  if (!HasSelection() || !DoCanDeleteSelected())
    return;
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  DoDeleteSelected();
}

void TVYRTreeListSubClass::DoDeleteSelected()
{
  // Only nodes without a selected ancestor: the others go with that ancestor. A node that was
  // collected because its own parent is not selected could still lie below a selected node
  // further up, and would be freed a second time after it.
  std::vector<TVYRTreeListNode*> collected;
  collected.reserve(FSelection->Count());
  for (int32_t i = 0; i < FSelection->Count(); ++i)
  {
    TVYRTreeListNode* node = FSelection->Items(i);
    bool ancestorSelected = false;
    // Climbs the whole chain, not just one step. With A and its grandchild C selected but the
    // child B between them not, C passes B, finds A and is left out, so A alone is freed.
    for (TVYRTreeListNode* parent = node->Parent(); parent && parent != FRootNode && !ancestorSelected;
         parent = parent->Parent())
      ancestorSelected = parent->Selected();
    if (!ancestorSelected)
      collected.push_back(node);
  }
  // Emptied before the nodes are freed, so NodeRemoving finds no entry to delete for them; the
  // change is therefore reported once at the end.
  FSelection->Clear();
  for (auto it = collected.rbegin(); it != collected.rend(); ++it)
    (*it)->Free();
  Changed(tlChangeSelection);
}

void TVYRTreeListSubClass::FocusAndSelect(TObject* AHitObject, TVYRSelectionMode AMode, bool ADropSelection,
    bool AMakeVisible)
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  TObject* target = AHitObject;
  // When a click may not focus groups, an expanded group hands the focus to its first node. A
  // collapsed or empty group still takes it.
  if (TVYRTreeListGroup* group = AsGroup(AHitObject))
    if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
      target = group->Links()->First();
  SetFocusedObject(target, ADropSelection, AMakeVisible);
  // Comes after the focus on purpose: focusing has just selected the target, and a mode of
  // smUnselect takes that back for the object that was hit.
  SelectObject(AHitObject, AMode, false);
}

void TVYRTreeListSubClass::SelectOnMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  const bool wasSelected = IsSelected(hitObject);
  // Kept from before the press changes anything, since the selection afterwards no longer tells
  // whether the object was already selected.
  FPressedSelected = wasSelected;
  if (AButton == mbRight || AButton == mbMiddle)
  {
    // A node of the selection keeps the selection for its context menu.
    if (!wasSelected)
      FocusAndSelect(hitObject, smSelect, true, true);
    return;
  }
  if (AButton != mbLeft)
    return;
  if (FOptionsSelection->MultiSelect() && (IsMultiSelectOperation(AShift) || wasSelected))
  {
    // Shift is tested first, so Shift with Ctrl also makes a range; SelectRange then reads Ctrl to
    // decide how.
    if (AShift.Contains(ssShift))
      SelectRange(FSelectionAnchor, hitObject, AShift);
    else
    {
      // A press on a selected node keeps the others, so that they can be dragged together; its
      // release selects it alone.
      TVYRSelectionMode mode = smSelect;
      if (AShift.Contains(ssCtrl))
        mode = wasSelected ? smUnselect : smSelect;
      FocusAndSelect(hitObject, mode, false, false);
    }
    return;
  }
  // A plain press focuses and selects just the object hit. A null hit object clears the focus and,
  // with it, the selection.
  FocusAndSelect(hitObject, smSelect, true, true);
}

// ---------------------------------------------------------------------------------------------
// Data

void TVYRTreeListSubClass::Clear()
{
  BeginLongOperation();
  TLeaveGuard endLong([this] { EndLongOperation(); });
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // Dropped first, so the removal of the nodes does not hand the focus from sibling to sibling.
  SetFocusedNode(nullptr);
  FGroups->ClearLinks();
  if (FSelection->Count() > 0)
  {
    // The nodes are about to go, so the list is emptied directly instead of through their setters.
    FSelection->Clear();
    Changed(tlChangeSelection);
  }
  // Rows let go of the nodes before the nodes are freed.
  if (IVYRTreeListViewRows* rows = ViewRows())
    rows->ClearRows();
  if (!FRootNode)
    return;
  // Nodes of the default class go all at once: nothing the engine keeps may name one after
  // that, so it lets go of them here instead of in NodeRemoving node by node. A node class of
  // the host's may do more as its nodes go, and so may a descendant engine in its NodeRemoving
  // (a shell tree frees each node's folder there): their trees go node by node.
  if (typeid(*this) == typeid(TVYRTreeListSubClass) && typeid(*FRootNode) == typeid(TVYRTreeListStringNode) &&
      FRootNode->ChildList() && FRootNode->ChildList()->Count() > 0)
  {
    auto isNode = [](TObject* AObject) { return AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()); };
    DragAndDropRemoving(nullptr);
    // The hovered or pressed object may be a node or a row item the rows just let go of: it is
    // not asked what it is, nor told that it is left.
    ForgetHotObjects();
    // The test reads the object, so it has to happen before the nodes are deleted. A group passes
    // through unharmed: groups lose their links here but are not freed.
    if (isNode(FSelectionAnchor))
      FSelectionAnchor = nullptr;
    if (isNode(FFocusedObject))
    {
      FFocusedObject = nullptr;
      Changed({ccnContent, tlChangeFocusedObject});
    }
    TVYRTreeListNodeForEachFunc deleted;
    if (OnNodeDeleted)
      deleted = [this](TVYRTreeListNode* ANode) { OnNodeDeleted(this, ANode); };
    FRootNode->DeleteChildrenAtOnce(deleted);
  }
  // Frees the children node by node where the fast way did not apply. The root itself stays for
  // the next load.
  FRootNode->Clear();
}

void STDMETHODCALLTYPE TVYRTreeListSubClass::ReloadData()
{
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // Kept as text, because the focused node is freed by Clear and the reloaded tree has new nodes.
  const String path = GetPath(FocusedNode());
  // The focus comes back by its path also when loading fails.
  TLeaveGuard restore([this, &path] { SetPath(path); });
  Clear();
  TVYRTreeListNode* root = RootNode();
  // The root is marked as having children before it is asked to load them, and the load runs now
  // instead of at the next expansion.
  root->SetHasChildren(true);
  root->ChildrenNeeded();
}

void TVYRTreeListSubClass::ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  // The suffix must match the one in ConfigSave, or saved column settings are no longer found.
  FColumns->ConfigLoad(AIni, ASection, APrefix + L".ColumnsData");
  // The loaded columns may bring a sort order with them; it is dropped when sorting is disabled.
  if (FOptionsBehavior->SortingMode() == tlsmDisabled)
    ResetSortingParams();
}

void TVYRTreeListSubClass::ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  FColumns->ConfigSave(AIni, ASection, APrefix + L".ColumnsData");
}

void TVYRTreeListSubClass::StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  FEditingController->StartEditing(ANode, AColumn);
}

void TVYRTreeListSubClass::StopEditing()
{
  FEditingController->Cancel();
}
