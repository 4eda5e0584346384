// Module VYR.UI.Controls.TreeList.SubClass, its navigation: keyboard and mouse, paths and the
// incremental search.
#include "Layer.UI.TreeList.h"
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
#include <cstring>
#include <vector>

using namespace VyrTreeListSteps;

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse

TObject* TVYRTreeListSubClass::GetNextObject(TObject* AObject, uint16_t AKey)
{
  // Works on row indexes, not on the tree: step moves the index, acceptable says whether the row
  // there may take the focus, and the loop walks on past rows that may not. Null comes back
  // without rows, for an object that has no row, or when even the starting object may not take the
  // focus.
  IVYRTreeListViewRows* rows = ViewRows();
  if (!rows || !AObject)
    return nullptr;
  int32_t index = rows->GetRowIndex(AObject);
  if (index < 0)
    return nullptr;
  const int32_t count = rows->GetRowCount();
  int32_t firstVisible = -1, lastVisible = -1;
  rows->GetVisibleRows(firstVisible, lastVisible);
  // True when the step moved the index.
  auto step = [&](uint16_t AStepKey) {
    int32_t next = index;
    switch (AStepKey)
    {
    case VK_PRIOR:
      next = vyCalculateNextPageIndex(index, firstVisible, lastVisible, false);
      break;
    case VK_NEXT:
      next = vyCalculateNextPageIndex(index, firstVisible, lastVisible, true);
      break;
    case VK_END:
      next = count - 1;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_UP:
      next = index - 1;
      break;
    case VK_DOWN:
      next = index + 1;
      break;
    }
    // The object was found among the rows, so count is at least 1 and the bounds are in order,
    // which std::clamp requires. On the last of 10 rows Down gives 10, clamped back to 9, and step
    // reports no move.
    next = std::clamp(next, 0, count - 1);
    const bool moved = next != index;
    index = next;
    return moved;
  };
  // Home passes over an expanded group header at the top to its first node.
  auto acceptable = [&](TObject* AObject, uint16_t AStepKey) {
    TVYRTreeListGroup* group = AsGroup(AObject);
    return !group || (FOptionsBehavior->GroupsFocus() && !(AStepKey == VK_HOME && group->Expanded()));
  };
  // The result is ignored on purpose: a step that stays put, such as Home on row 0, may still
  // stand on a row the loop has to refuse.
  step(AKey);
  uint16_t key = AKey;
  while (!acceptable(rows->GetRowObject(index), key))
  {
    // After a refused row the search goes one row at a time, upwards for Page Up, End and Up,
    // downwards for the rest. With an expanded header in row 0, Home lands on 0, is refused, turns
    // into Down and takes row 1. Since the key is no longer VK_HOME, later group rows are judged
    // by GroupsFocus alone.
    key = key == VK_PRIOR || key == VK_END || key == VK_UP ? VK_UP : VK_DOWN;
    if (!step(key))
    {
      // The rows ran out without a place for the focus, so the starting object is tried instead.
      index = -1;
      break;
    }
  }
  TObject* object = AObject;
  if (index >= 0 && index < count)
    object = rows->GetRowObject(index);
  return acceptable(object, key) ? object : nullptr;
}

void TVYRTreeListSubClass::ToggleCheckboxes()
{
  // The focused object decides for the whole selection: it is toggled first, then its state is
  // written to all selected nodes. A mixed selection thus ends uniform instead of having each box
  // flipped.
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  TComPtr<IVYRCheckableObject> checkable;
  if (!ObjectSupports(FFocusedObject, checkable))
    return;
  if (checkable->CanCheck())
    checkable->SetChecked(!checkable->GetChecked());
  // Read back from the object, not remembered: where CanCheck was false, the selection takes the
  // state the object already had.
  FSelection->SetCheckState(checkable->GetChecked() ? cbChecked : cbUnchecked);
}

void TVYRTreeListSubClass::ToggleGroupExpanded(TVYRTreeListGroup* AGroup, TShiftState AShift)
{
  if (!AGroup)
    return;
  if (AShift.Contains(ssAlt))
  {
    BeginLongOperation();
    // Declared before the update guard, so it runs after it: the update closes while the long
    // operation is still on. Both also end when expanding throws.
    TLeaveGuard endLong([this] { EndLongOperation(); });
    TUpdateGuard<TVYRTreeListSubClass> update(this);
    FGroups->SetExpanded(AGroup->Expanded());
  }
  else
    AGroup->SetExpanded(!AGroup->Expanded());
}

void TVYRTreeListSubClass::ColumnCustomizationMenuShow(const TPoint& P)
{
  GetColumnCustomizationMenu()->Popup(ClientToScreen(P));
}

TVYRPopupMenu* TVYRTreeListSubClass::GetColumnCustomizationMenu()
{
  if (!FColumnCustomizationMenu)
    FColumnCustomizationMenu = New<TVYRPopupMenu>(this);
  TVYRPopupMenu* menu = FColumnCustomizationMenu;
  // The menu stays open while columns are switched on and off.
  menu->Options()->SetCloseMenuOnItemCheck(false);
  menu->Style()->Assign(FStyleMenu);
  // Filled anew at each call, so captions, order and check marks match the columns as they are
  // now.
  menu->Items()->Clear();
  TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
  for (int32_t i = 0; i < drawOrder->Count(); ++i)
  {
    TVYRTreeListColumn* column = drawOrder->Items(i);
    // The item carries the column's collection index, not its place in the bar, because
    // ColumnVisibilityClick looks it up in FColumns. A column with index 4 drawn first still
    // passes 4.
    TMenuItem* item = TMenuItemHelper::AddItem(menu->Items(), column->Caption(), column->Index(),
        [this](TObject* ASender) { ColumnVisibilityClick(ASender); });
    item->SetChecked(column->Visible());
    // AutoCheck flips Checked before the click handler runs, so ColumnVisibilityClick reads the
    // new state and can use it directly as the visibility.
    item->SetAutoCheck(true);
  }
  return menu;
}

void TVYRTreeListSubClass::ColumnVisibilityClick(TObject* ASender)
{
  if (!ASender || !ASender->InheritsFrom(TMenuItem::StaticClass()))
    return;
  TMenuItem* item = static_cast<TMenuItem*>(ASender);
  const NativeInt index = item->Tag();
  if (index >= 0 && index < FColumns->Count())
    FColumns->Items(static_cast<int32_t>(index))->SetVisible(item->Checked());
}

void TVYRTreeListSubClass::NavigateRows(uint16_t& AKey, TShiftState AShift)
{
  // Nothing focused: the first row takes the focus, and only Page Down and End go on from it.
  if (!CheckFocusedObject() && AKey != VK_NEXT && AKey != VK_END)
    return;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(this);
    // Cell focus survives moving between rows.
    TVYRTreeListColumn* column = FFocusedColumn;
    NavigateTo(GetNextObject(FFocusedObject, AKey), AShift);
    SetFocusedColumn(column);
  }
  // Stands outside the braces so that the update has closed and the rows are in their new places
  // when the object under the mouse is looked up.
  UpdateHotTrack();
  // A zero marks the key as used; ProcessKeyDown still calls the inherited method, which then sees
  // 0. The early return above leaves the key as it was.
  AKey = 0;
}

void TVYRTreeListSubClass::NavigateColumns(uint16_t& AKey, TShiftState AShift)
{
  if (!FFocusedObject)
    return;
  // The direction has to be read before the key is cleared. From here the key counts as used even
  // if nothing can move.
  const bool right = AKey == VK_RIGHT;
  AKey = 0;
  TVYRTreeListColumn* column = nullptr;
  if (FOptionsSelection->FocusCell())
  {
    TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
    if (right)
    {
      // The search follows the draw order and skips hidden columns: from A in A, B (hidden), C it
      // starts at place 1 and takes C at place 2. Past the last visible column nothing is found,
      // and the key goes on to act on the row itself.
      TVYRTreeListColumn* start = FFocusedColumn ? FFocusedColumn : (FColumns->Count() > 0 ? FColumns->Items(0) : nullptr);
      if (start)
        for (int32_t i = drawOrder->IndexOf(start) + 1; i < drawOrder->Count() && !column; ++i)
          if (drawOrder->Items(i)->Visible())
            column = drawOrder->Items(i);
    }
    else if (FFocusedColumn)
      for (int32_t i = drawOrder->IndexOf(FFocusedColumn) - 1; i >= 0 && !column; --i)
        if (drawOrder->Items(i)->Visible())
          column = drawOrder->Items(i);
  }
  if (column)
  {
    SetFocusedColumn(column);
    return;
  }
  // Right opens a collapsed object and Left closes an expanded one. When the object is already in
  // that state or cannot toggle, the key moves to the child or the parent instead, so Left pressed
  // twice on an expanded node closes it and then goes up.
  TComPtr<IVYRExpandableObject> expandable;
  if (ObjectSupports(FFocusedObject, expandable) && expandable->CanToggle() && expandable->GetExpanded() != right)
    expandable->SetExpanded(right);
  else
  {
    TComPtr<IVYRTreeNodeLink> link;
    if (ObjectSupports(FFocusedObject, link))
      NavigateTo(right ? link->GetChild() : link->GetParent(), AShift);
  }
}

void TVYRTreeListSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  const bool ctrl = AShift.Contains(ssCtrl);
  switch (AKey)
  {
  case VK_SHIFT:
    // A held Shift repeats its key-down message, so the anchor is set only while empty; otherwise
    // it would follow the focus and the range would lose its start. ProcessKeyUp clears it.
    if (!FSelectionAnchor)
      FSelectionAnchor = FFocusedObject;
    break;
  case VK_SPACE:
    // The search is offered the space first, so that one typed within a search text does not
    // toggle check boxes.
    if (!FIncSearch->ProcessKey(AKey, AShift))
      ToggleCheckboxes();
    break;
  case VK_PRIOR:
  case VK_NEXT:
  case VK_END:
  case VK_HOME:
  case VK_UP:
  case VK_DOWN:
    NavigateRows(AKey, AShift);
    break;
  case VK_LEFT:
  case VK_RIGHT:
    NavigateColumns(AKey, AShift);
    break;
  case VK_RETURN:
    if (FOptionsBehavior->Editing())
      if (TVYRTreeListNode* node = AsNode(FFocusedObject))
        StartEditing(node, FFocusedColumn);
    break;
  case VK_DELETE:
    if (FOptionsBehavior->Deleting())
      DeleteSelected();
    break;
  case 'A':
    // Alt is excluded because Windows reports AltGr as Ctrl+Alt, and a character typed that way
    // belongs to the search.
    if (ctrl && !AShift.Contains(ssShift) && !AShift.Contains(ssAlt))
      SelectAll();
    else
      FIncSearch->ProcessKey(AKey, AShift);
    break;
  case VK_MULTIPLY:
    SelectInvert();
    break;
  case VK_ADD:
    if (ctrl && !FOptionsView->Columns()->AutoWidth())
      FColumns->ApplyBestFit(false);
    break;
  default:
    FIncSearch->ProcessKey(AKey, AShift);
    break;
  }
  TVYRCompoundControlSubClass::ProcessKeyDown(AKey, AShift);
}

void TVYRTreeListSubClass::ProcessKeyPress(Char& AKey)
{
  if (FOptionsBehavior->IncSearchColumnIndex() >= 0)
    FIncSearch->ProcessKey(AKey);
  TVYRCompoundControlSubClass::ProcessKeyPress(AKey);
}

void TVYRTreeListSubClass::ProcessKeyUp(uint16_t& AKey, TShiftState AShift)
{
  if (AKey == VK_SHIFT)
    FSelectionAnchor = nullptr;
  TVYRCompoundControlSubClass::ProcessKeyUp(AKey, AShift);
}

void TVYRTreeListSubClass::ProcessMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessMouseDown(AButton, AShift);
  // Cleared before any return, so a flag from an earlier press cannot make ProcessMouseUp narrow
  // the selection.
  FPressedSelected = false;
  if (HitHasAction())
    return;
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  TComPtr<IVYRSelectableObject> selectable;
  if (ObjectSupports(hitObject, selectable))
    SelectOnMouseDown(AButton, AShift);
  else if (AButton == mbLeft && HitAtContentArea())
  {
    if (FOptionsBehavior->AllowDefocus())
      SelectNone();
    else
      SetFocusedObject(FFocusedObject, true, false);
  }
}

void TVYRTreeListSubClass::ProcessMouseUp(TMouseButton AButton, TShiftState AShift)
{
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  // Narrowing the selection waits for the release because the press may begin a drag of all the
  // selected nodes. A release over another object, after a drag or with the multi-select keys held
  // leaves the selection alone, as does one on a node while an editor is open.
  if (AButton == mbLeft && hitObject && hitObject == PressedObject() && !DragAndDropController()->IsActive() &&
      FPressedSelected && !IsMultiSelectOperation(AShift) && !(AsNode(hitObject) && FEditingController->IsEditing()))
    // A plain click on a member of a multi-selection selects it alone.
    SetFocusedObject(hitObject, true, !HitHasAction());
  if (AButton == mbLeft && FOptionsBehavior->EditingStartingMode() == esmOnSingleClick && hitObject &&
      hitObject == PressedObject() && !DragAndDropController()->IsActive() && !HitHasAction())
    if (TVYRTreeListNode* node = AsNode(hitObject))
      StartEditing(node, HitNodeColumn());
  FPressedSelected = false;
  TVYRCompoundControlSubClass::ProcessMouseUp(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  // Clicks on headers and groups end here and do not reach the inherited method. Node clicks do,
  // except for Alt with the left button on an expand button.
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  if (TVYRTreeListColumn* column = HitColumnHeader())
    ProcessMouseClickAtColumn(AButton, AShift, column);
  else if (TVYRTreeListGroup* group = AsGroup(hitTest->HitObject()))
    ProcessMouseClickAtGroup(AButton, AShift, group);
  else if (TVYRTreeListNode* node = AsNode(hitTest->HitObject());
           node && AButton == mbLeft && AShift.Contains(ssAlt) && hitTest->HitObjectFlags(hofExpandButton) && node->Parent())
    // All siblings expand one level, or collapse with their whole subtrees.
    node->Parent()->ExpandCollapseChildren(!node->Expanded(), node->Expanded());
  else
    TVYRCompoundControlSubClass::ProcessMouseClick(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseClickAtColumn(TMouseButton AButton, TShiftState AShift, TVYRTreeListColumn* AColumn)
{
  if (AButton != mbLeft || !AColumn)
    return;
  if (TVYRCompoundControlSubClass::HitTest()->HitObjectFlags(hofCheckBox))
  {
    TVYRTreeListNode* root = RootNode();
    // Only a fully checked state turns to unchecked; a mixed one becomes checked first.
    root->SetChildrenCheckState(root->ChildrenCheckState() == cbChecked ? cbUnchecked : cbChecked);
    return;
  }
  if (HitAtColumnSizing())
    return;
  // The click event comes first and is fired even with sorting disabled. A true result ends the
  // click without a sort.
  if (!DoColumnClick(AColumn->Index()) && FOptionsBehavior->SortingMode() != tlsmDisabled)
    SortBy(AColumn, !AShift.Contains(ssCtrl));
}

void TVYRTreeListSubClass::ProcessMouseClickAtGroup(TMouseButton AButton, TShiftState AShift, TVYRTreeListGroup* AGroup)
{
  if (AButton != mbLeft || !AGroup)
    return;
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  if (hitTest->HitObjectFlags(hofCheckBox))
    ToggleChecked(AGroup);
  else if (hitTest->HitObjectFlags(hofExpandButton))
  {
    if (AShift.Contains(ssAlt))
    {
      TUpdateGuard<TVYRTreeListSubClass> update(this);
      // The argument is worked out before the call, so it holds for all groups even as the clicked
      // one changes: if that one was expanded, all end collapsed.
      FGroups->SetExpanded(!AGroup->Expanded());
    }
    else
      ToggleExpanded(AGroup);
  }
}

void TVYRTreeListSubClass::ProcessMouseDblClick(TMouseButton AButton, TShiftState AShift)
{
  if (AButton != mbLeft)
  {
    TVYRCompoundControlSubClass::ProcessMouseDblClick(AButton, AShift);
    return;
  }
  TObject* hitObject = TVYRCompoundControlSubClass::HitTest()->HitObject();
  if (TVYRTreeListColumn* column = HitColumnHeader())
  {
    // On the sizing edge a double click fits the width. Elsewhere it counts as one more click, so
    // two quick clicks on a header are both acted on.
    if (HitAtColumnSizing())
      column->ApplyBestFit();
    else
      ProcessMouseClickAtColumn(AButton, AShift, column);
  }
  else if (TVYRTreeListGroup* group = AsGroup(hitObject))
  {
    if (HitHasAction())
      ProcessMouseClickAtGroup(AButton, AShift, group);
    else
    {
      ToggleGroupExpanded(group, AShift);
      // Expanded is read after the toggle, so the focus moves into the group only when it has just
      // been opened. The count test keeps First from being asked of an empty list.
      if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
        SetFocusedObject(group->Links()->First());
    }
  }
  else if (TVYRTreeListNode* node = AsNode(hitObject); node && !HitHasAction())
  {
    if (FOptionsBehavior->EditingStartingMode() == esmOnDoubleClick)
      StartEditing(node, HitNodeColumn());
    // An open editor takes the double click.
    if (FEditingController->IsEditing())
      return;
    if (!DoNodeDblClicked(node))
      ToggleExpanded(node);
  }
  else
    TVYRCompoundControlSubClass::ProcessMouseDblClick(AButton, AShift);
}

void TVYRTreeListSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  const int32_t lines = TVYRMouseWheel::GetScrollLines(AShift);
  if (AShift.Contains(ssShift))
  {
    const TScrollCode code = ADirection == mwdDown ? scLineDown : scLineUp;
    for (int32_t i = 0; i < lines; ++i)
      ScrollHorizontally(code);
  }
  else
  {
    const int32_t setLines = FOptionsBehavior->MouseWheelScrollLines();
    ScrollByLines(setLines >= 1 ? setLines : lines, ADirection);
  }
}

void TVYRTreeListSubClass::ProcessGesture(const TGestureEventInfo& AEventInfo, bool& AHandled)
{
  if (AEventInfo.GestureID != igiPan)
    return;
  if (AEventInfo.Flags.Contains(gfBegin))
    FGesturePoint = AEventInfo.Location;
  // The content follows the finger.
  ScrollBy(FGesturePoint.X - AEventInfo.Location.X, FGesturePoint.Y - AEventInfo.Location.Y);
  // Moved along with every event, so each scroll covers the way since the last one: from X 100 to
  // 90 to 85 the calls scroll by 10, then 5. The first event scrolls by 0, as it has just set the
  // point itself.
  FGesturePoint = AEventInfo.Location;
  AHandled = true;
}

void TVYRTreeListSubClass::ProcessContextPopup(bool& AHandled)
{
  TVYRCompoundControlSubClass::ProcessContextPopup(AHandled);
  if (AHandled || !FOptionsCustomizing->ColumnVisibility() || (!HitColumnHeader() && !HitAtColumnBar()))
    return;
  ColumnCustomizationMenuShow(TVYRCompoundControlSubClass::HitTest()->HitPoint());
  AHandled = true;
}

// ---------------------------------------------------------------------------------------------
// Paths

String TVYRTreeListSubClass::GetCaptionForPath(TVYRTreeListNode* ANode)
{
  // GetPath writes this text and FindByPath matches against it, so both have to go on using the
  // same caption for paths to be found again.
  return ANode->Values(0);
}

String TVYRTreeListSubClass::GetPath(TVYRTreeListNode* ANode)
{
  std::vector<TVYRTreeListNode*> chain;
  for (TVYRTreeListNode* node = ANode; node && node != FRootNode && node->Parent(); node = node->Parent())
    chain.push_back(node);
  String path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
  {
    path += GetCaptionForPath(*it);
    path += L'\\';
  }
  return path;
}

TVYRTreeListNode* TVYRTreeListSubClass::FindByPath(const String& APath, bool AIgnoreCase, bool AExact)
{
  TVYRTreeListNode* node = RootNode();
  String path = APath;
  // Either separator ends the last part; one already there is not doubled.
  if (!path.empty() && !IsPathDelimiter(path.back()))
    path += L'\\';
  size_t position = 0;
  while (position < path.size())
  {
    // Children may be loaded on demand, so each level is asked for before it is searched.
    node->ChildrenNeeded();
    TVYRTreeListNodeList* children = node->ChildList();
    TVYRTreeListNode* found = nullptr;
    for (int32_t i = 0; children && i < children->Count() && !found; ++i)
    {
      TVYRTreeListNode* child = children->Items(i);
      String caption = GetCaptionForPath(child);
      const size_t length = caption.size();
      // The length test comes first and keeps the index in range. A separator must follow the
      // caption, so A does not match the start of AB\C\, while AB does and moves position from 0
      // to 3. As the whole caption is compared, it may contain separators itself. Among equal
      // captions the first child wins, without a second try if its branch leads nowhere.
      if (position + length < path.size() && IsPathDelimiter(path[position + length]) &&
          vyCompareStrings(path.data() + position, caption.data(), static_cast<int32_t>(length),
              static_cast<int32_t>(length), AIgnoreCase) == 0)
      {
        found = child;
        position += length + 1;
      }
    }
    if (!found)
      break;
    node = found;
  }
  // The loop stops at the first part without a match, with node at the deepest one found. An exact
  // search refuses that partial result; otherwise it is returned, or null if not even the first
  // part matched.
  if (AExact && position < path.size())
    return nullptr;
  return node == FRootNode ? nullptr : node;
}

void TVYRTreeListSubClass::SetPath(const String& APath)
{
  // Case is ignored and a partial match is enough, so a path whose last parts are gone focuses the
  // deepest ancestor still there.
  SetFocusedNode(FindByPath(APath, true, false));
}

void TVYRTreeListSubClass::ExpandTo(TObject* AObject)
{
  if (!AObject)
    return;
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // Starts at the parent, so the object's own expanded state is not touched.
  for (TObject* parent = ParentObject(AObject); parent; parent = ParentObject(parent))
  {
    TComPtr<IVYRExpandableObject> expandable;
    if (ObjectSupports(parent, expandable))
      expandable->SetExpanded(true);
  }
}

// ---------------------------------------------------------------------------------------------
// Incremental search

bool TVYRTreeListSubClass::CheckIncSearchColumn()
{
  const int32_t position = FOptionsBehavior->IncSearchColumnIndex();
  if (position < 0)
    FIncSearchValueIndex = -1;
  else
  {
    // The column shown at that place of the bar; past the last one, the first value.
    FIncSearchValueIndex = 0;
    TVYRTreeListColumnList* drawOrder = FColumns->DrawOrder();
    int32_t visible = 0;
    // The counter rises only at visible columns, since a hidden one ends the test before the
    // increment. For position 1 in A, B (hidden), C, A counts as 0, B is skipped and C matches.
    for (int32_t i = 0; i < drawOrder->Count(); ++i)
      if (drawOrder->Items(i)->Visible() && visible++ == position)
      {
        FIncSearchValueIndex = drawOrder->Items(i)->Index();
        break;
      }
  }
  return FIncSearchValueIndex >= 0;
}

void TVYRTreeListSubClass::IncSearchFindCore(TObject* ASender, bool& AFound)
{
  AFound = false;
  if (!CheckIncSearchColumn())
    return;
  TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
  if (!nodes || nodes->Count() == 0)
    return;
  const int32_t count = nodes->Count();
  int32_t start = FFocusedObject ? nodes->IndexOf(FFocusedObject) : -1;
  if (start < 0)
    start = 0;
  // A filter keeps a parent whose descendant matches, so such a parent counts as found too.
  const bool filter = FIncSearch->Mode() == ismFilter;
  for (int32_t k = 0; k < count; ++k)
  {
    // Starts at the focused node and wraps round: with 5 nodes and start 3 the order is 3, 4, 0,
    // 1, 2. A focused group is not in this list, so the search then starts at 0.
    TVYRTreeListNode* node = nodes->Items((start + k) % count);
    if (filter ? IncSearchContains(node) : FIncSearch->Contains(node->Values(FIncSearchValueIndex)))
    {
      // The focused node still matching keeps the focus as it is (selection, column, scroll).
      SetFocusedObject(node);
      AFound = true;
      return;
    }
  }
}

void TVYRTreeListSubClass::IncSearchChanged(TObject* ASender)
{
  if (FOptionsBehavior->IncSearchMode() == ismFilter)
  {
    // The rows are built again under the filter before the first of them takes the focus.
    Changed(ccnStruct);
    TVYRTreeListNodeList* nodes = GetAbsoluteVisibleNodes();
    if (nodes && nodes->Count() > 0)
      SetFocusedObject(nodes->First());
  }
  Changed(ccnContent);
}

bool TVYRTreeListSubClass::IncSearchContains(TVYRTreeListNode* ANode)
{
  // Depends on FIncSearchValueIndex, so CheckIncSearchColumn has to run first. The node's own text
  // is tried before its children, because going down may load them; a subtree without a match is
  // loaded to its end.
  if (FIncSearch->Contains(ANode->Values(FIncSearchValueIndex)))
    return true;
  if (!ANode->HasChildren())
    return false;
  ANode->ChildrenNeeded();
  if (TVYRTreeListNodeList* children = ANode->ChildList())
    for (int32_t i = 0; i < children->Count(); ++i)
      if (IncSearchContains(children->Items(i)))
        return true;
  return false;
}
