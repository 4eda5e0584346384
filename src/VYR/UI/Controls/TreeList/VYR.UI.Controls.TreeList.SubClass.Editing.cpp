// Module VYR.UI.Controls.TreeList.SubClass, its in-place editing controller.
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

// Runs one in-place editor at a time for a tree list cell. StartEditing asks the engine for an
// editor component, fills it with the cell's text and focuses it. The editor's events come back
// through the Handler methods, which accept them only from the current FEdit. Applying and
// cancelling both end in Close, which detaches the editor, frees it later and brings the tree list
// up to date. FParams names the cell by row and column index, and FLockCount keeps changes raised
// along the way from closing the editor too early.
VYR_IMPLEMENT_CLASS(TVYRTreeListEditingController, TVYRCompoundControlPersistent)

// ---------------------------------------------------------------------------------------------
// TVYRTreeListEditingController

TVYRTreeListEditingController::TVYRTreeListEditingController(TVYRTreeListSubClass* ASubClass)
    : TVYRCompoundControlPersistent(ASubClass)
{
}

void TVYRTreeListEditingController::BeforeDestruction()
{
  Safe::Call([this] { Close(TVYRCompoundControlChanges(), false); });
  // A free still queued would reach an editor the host has destroyed by then.
  TVYRMainThread::Unsubscribe(this);
  inherited::BeforeDestruction();
}

TVYRTreeListSubClass* TVYRTreeListEditingController::GetSubClass() const
{
  return static_cast<TVYRTreeListSubClass*>(SubClass());
}

bool TVYRTreeListEditingController::IsEditing(int32_t AColumnIndex, int32_t ARowIndex) const
{
  return IsEditing() && FParams.ColumnIndex == AColumnIndex && FParams.RowIndex == ARowIndex;
}

// A null column matches any cell of the node's row; a null node never matches.
bool TVYRTreeListEditingController::IsEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn) const
{
  return IsEditing() && ANode && ANode->AbsoluteVisibleIndex() == FParams.RowIndex &&
         (!AColumn || AColumn->Index() == FParams.ColumnIndex);
}

bool TVYRTreeListEditingController::IsModified()
{
  // Compares with what the node holds now, not with a copy taken when editing began.
  return IsEditing() && FEditIntf && FEditIntf->InplaceGetValue().AsString() != GetValue();
}

String TVYRTreeListEditingController::GetValue()
{
  TVYRTreeListNodeList* nodes = GetSubClass()->GetAbsoluteVisibleNodes();
  // The row index was taken when editing started and the visible list may have shrunk since, so it
  // is checked on every access. A row that is gone reads as empty text.
  if (!nodes || FParams.RowIndex < 0 || FParams.RowIndex >= nodes->Count())
    return String();
  return nodes->Items(FParams.RowIndex)->GetValue(FParams.ColumnIndex);
}

void TVYRTreeListEditingController::SetValue(const String& AText)
{
  TVYRTreeListNodeList* nodes = GetSubClass()->GetAbsoluteVisibleNodes();
  if (nodes && FParams.RowIndex >= 0 && FParams.RowIndex < nodes->Count())
    nodes->Items(FParams.RowIndex)->SetValue(FParams.ColumnIndex, AText);
}

void TVYRTreeListEditingController::StartEditing(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  // A running edit is discarded, not applied, and this happens even when editing has been switched
  // off.
  Cancel();
  TVYRTreeListSubClass* subClass = GetSubClass();
  if (!subClass->OptionsBehavior()->Editing())
    return;
  // Focusing the column and creating the editor can raise changes that arrive in ProcessChanges.
  // While the lock is held, Close and HandlerApply return at once.
  ++FLockCount;
  TLeaveGuard unlock([this] { --FLockCount; });
  subClass->SetFocusedColumn(AColumn);
  subClass->HintController()->Cancel();
  InitializeParams(ANode, AColumn);
  TComponent* edit = nullptr;
  if (!subClass->CreateInplaceEdit(FParams, edit))
    return;
  FEdit = edit;
  TComPtr<IVYRInplaceControl> intf;
  // CloseEditor is called directly on failure, because Close refuses to work under the lock held
  // here.
  if (!Supports(edit, intf))
  {
    // Nothing to talk to: the editor goes again at once.
    CloseEditor();
    return;
  }
  FEditIntf = intf;
  FEditIntf->InplaceSetValue(Variant(GetValue()));
  FEditIntf->InplaceSetFocus();
}

void TVYRTreeListEditingController::HandlerApply(TObject* ASender, const TVYRCompoundControlChanges& AChanges)
{
  if (IsLocked() || !ASender || ASender != FEdit)
    return;
  TVYRTreeListSubClass* subClass = GetSubClass();
  // Event handlers below may change the tree list; the lock stops those changes from closing the
  // editor in the middle of the apply. The guard must unlock before it calls Close, which would
  // otherwise return without doing anything.
  ++FLockCount;
  // The editor goes as applied also when a handler or the node refused the text.
  TLeaveGuard close([&] {
    --FLockCount;
    Close(AChanges, true);
  });
  String value = FEditIntf ? FEditIntf->InplaceGetValue().AsString() : GetValue();
  // The handler receives the text by reference, so what it leaves in value is what gets stored.
  subClass->DoEditing(FParams.RowIndex, FParams.ColumnIndex, value);
  SetValue(value);
  subClass->DoEdited(FParams.RowIndex, FParams.ColumnIndex);
}

void TVYRTreeListEditingController::HandlerCancel(TObject* ASender)
{
  if (ASender && ASender == FEdit)
    Close(TVYRCompoundControlChanges(), false);
}

void TVYRTreeListEditingController::HandlerKeyDown(TObject* ASender, uint16_t& AKey, TShiftState AShift)
{
  if (!ASender || ASender != FEdit)
    return;
  TVYRTreeListSubClass* subClass = GetSubClass();
  // The key goes to the event by reference first, and the switch acts on the result: a handler
  // that sets it to 0 suppresses all the cases below.
  subClass->DoEditKeyDown(AKey, AShift);
  switch (AKey)
  {
  case VK_RETURN:
    HandlerApply(ASender);
    break;
  case VK_ESCAPE:
    HandlerCancel(ASender);
    break;
  case VK_UP:
  case VK_DOWN:
  {
    // An editor that moves with the arrows itself keeps them.
    if (FEdit->InheritsFrom(TWinControl::StaticClass()) &&
        (static_cast<TWinControl*>(FEdit)->Perform(WM_GETDLGCODE) & DLGC_WANTARROWS) != 0)
      break;
    HandlerApply(ASender);
    // KeyDown and KeyUp each start from AKey, whatever the first call did to the copy.
    uint16_t key = AKey;
    subClass->KeyDown(key, AShift);
    key = AKey;
    subClass->KeyUp(key, AShift);
    break;
  }
  default:
    break;
  }
}

void TVYRTreeListEditingController::CloseEditor()
{
  // The interface reference is dropped before the component is freed. The pointer moves to a local
  // that the postponed call captures, so an editor started in the meantime is not touched.
  FEditIntf = nullptr;
  TComponent* edit = FEdit;
  FEdit = nullptr;
  if (GetSubClass()->IsDestroying())
  {
    edit->Free();
    return;
  }
  // Freed after the current message: the editor may be inside one of its own handlers now.
  TVYRMainThread::RunPostponed([edit] { edit->Free(); }, this);
}

void TVYRTreeListEditingController::Close(const TVYRCompoundControlChanges& AChanges, bool AApplied)
{
  if (!IsEditing() || IsLocked())
    return;
  CloseEditor();
  TVYRTreeListSubClass* subClass = GetSubClass();
  if (subClass->IsDestroying())
    return;
  // CloseEditor leaves FParams alone, so the column of the closed cell is still known here.
  if (AApplied)
    subClass->NodeValuesChanged(FParams.ColumnIndex);
  // Scrolling closed the editor: the view stays where the user took it.
  if (!AChanges.Contains(ccnViewport) && subClass->FocusedNode())
    subClass->MakeVisible(subClass->FocusedNode());
  // Without this check, closing would pull the focus away from another control.
  if (subClass->Focused())
    subClass->SetFocus();
}

void TVYRTreeListEditingController::Apply()
{
  if (IsEditing())
    HandlerApply(FEdit);
}

void TVYRTreeListEditingController::Cancel()
{
  if (IsEditing())
    Close(TVYRCompoundControlChanges(), false);
}

void TVYRTreeListEditingController::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  // Either branch does nothing while locked, and HandlerApply also returns when FEdit is null.
  if (FApplyOnChanges)
    HandlerApply(FEdit, AChanges);
  else
    Close(AChanges, false);
}
