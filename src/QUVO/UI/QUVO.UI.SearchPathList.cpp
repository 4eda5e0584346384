/*
 * Edits a list of search folders, each with a flag that says whether its subfolders count. A node
 * keeps the folder in value 0 and the flag in its Tag, where nonzero means recursive. Load, the
 * folder dialog and dropped folders all go through Add, which refuses duplicates, and Save writes
 * the nodes back. Changes are reported through DoModified. The commands are actions shared by the
 * popup menu and the shortcuts, and they are freed before the control because their handlers point
 * to it.
 */
#include "QUVO.UI.SearchPathList.h"

#include "System.Classes.Palette.h"
#include "VYR.Classes.StringList.h"
#include "VYR.MUI.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.DropTarget.h"
#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "VYR.Utils.Shell.h"

VYR_IMPLEMENT_CLASS(TQUVOSearchPathListSubClass, TVYRTreeListSubClass)
VYR_IMPLEMENT_CLASS_F(TQUVOSearchPathList, TVYRCustomTreeList, &ComponentFactory<TQUVOSearchPathList>)

VYR_PUBLISHED_BEGIN(TQUVOSearchPathList)
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(ShowColumns).Default(true),
  VYR_PROPERTY(OnCalculated),
  VYR_PROPERTY(OnFocusedNodeChanged),
  VYR_PROPERTY(OnModified),
  VYR_PROPERTY(OnSelectionChanged),
  VYR_PROPERTY(OnUpdated),
VYR_PUBLISHED_END

namespace
{
constexpr wchar_t LangSection[] = L"QUVOSearchPathList";

// These values are the index into ActionInfos, the Tag of each action and its creation order, so
// the enum and the table must keep the same order.
enum TSearchPathAction : int32_t { spaAdd, spaDelete, spaDeleteAll, spaCount };

struct TActionInfo
{
  const wchar_t* Caption;
  const wchar_t* LangKey;
  TShortCut ShortCut;
};
constexpr TActionInfo ActionInfos[spaCount] = {
    {L"Add...", L"vyAdd", VK_INSERT},
    {L"Delete", L"vyDelete", scNone},
    {L"Delete All", L"vyDeleteAll", scNone},
};

// Widths of the flag column at 96 DPI: with a caption over it, or a bare check mark.
constexpr int32_t FlagColumnWidth = 75;
constexpr int32_t FlagColumnNarrowWidth = 24;
// The flag column is the second one added in AfterConstruction; drawing and clicking both
// recognise it by this index.
constexpr int32_t FlagColumnIndex = 1;
} // namespace

// ---------------------------------------------------------------------------------------------
// TQUVOSearchPathListSubClass

TQUVOSearchPathList* TQUVOSearchPathListSubClass::SearchPathList() const
{
  return static_cast<TQUVOSearchPathList*>(Container()->GetControl());
}

// Adds the dropped folders as recursive entries, and Add skips those already listed. The list
// received from GetFiles is freed here. The inner block closes the update before the last
// DoModified, so that report comes after the update has ended.
void TQUVOSearchPathListSubClass::DoDrop(TVYRDropTarget* AData, TVYRDropAction, TVYRTreeListNode*, TVYRTreeListDropTargetInsertMode)
{
  TVYRStringList* files = nullptr;
  if (!AData->GetFiles(files))
    return;
  TFreeGuard<TVYRStringList> filesGuard(files);
  TQUVOSearchPathList* control = SearchPathList();
  {
    TUpdateGuard<TQUVOSearchPathList> update(control);
    // Files and names that are gone by now are no search paths.
    for (int32_t i = 0; i < files->Count(); ++i)
    {
      const String name = files->GetString(i);
      if (vyDirectoryExists(name))
        control->Add(name, true);
    }
  }
  control->DoModified();
}

// Draws the flag column from the node's Tag and returns true to say the cell is done; other cells
// keep the inherited drawing. The mark is centred, so one 16 pixels wide in a cell of 75 starts 29
// from the left, as (75 - 16) / 2 rounds down.
bool TQUVOSearchPathListSubClass::DoCustomDrawNodeCell(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  if (!AData.Column || AData.Column->Index() != FlagColumnIndex)
    return TVYRTreeListSubClass::DoCustomDrawNodeCell(ACanvas, AData);
  const TSize size = Style()->CheckMark()->FrameSize();
  const TRect& cell = AData.Bounds;
  const int32_t left = cell.Left + (cell.Width() - size.cx) / 2;
  const int32_t top = cell.Top + (cell.Height() - size.cy) / 2;
  Style()->DrawCheckMark(ACanvas, TRect(left, top, left + size.cx, top + size.cy), absNormal,
      AData.Node && AData.Node->Tag() != 0 ? cbChecked : cbUnchecked);
  return true;
}

// Reports removals for the delete commands too, which do not call DoModified themselves.
void STDMETHODCALLTYPE TQUVOSearchPathListSubClass::NodeRemoving(TVYRTreeListNode* ANode)
{
  TVYRTreeListSubClass::NodeRemoving(ANode);
  // The root goes only with the engine; a list being destroyed reports nothing.
  if (ANode != RootNode() && !IsDestroying())
    SearchPathList()->DoModified();
}

// Releasing the mouse over the flag column switches the row between recursive and not. Any nonzero
// Tag becomes 0, and 0 becomes 1. The repaint is asked for here because the mark is drawn from the
// Tag.
void TQUVOSearchPathListSubClass::ProcessMouseUp(TMouseButton AButton, TShiftState AShift)
{
  TVYRTreeListSubClass::ProcessMouseUp(AButton, AShift);
  TVYRTreeListColumn* column = HitNodeColumn();
  if (!column || column->Index() != FlagColumnIndex)
    return;
  TVYRTreeListNode* node = HitTest()->GetNode();
  node->SetTag(node->Tag() != 0 ? 0 : 1);
  Invalidate();
  SearchPathList()->DoModified();
}

// ---------------------------------------------------------------------------------------------
// TQUVOSearchPathList

TQUVOSearchPathList::TQUVOSearchPathList(TComponent* AOwner) : TVYRCustomTreeList(AOwner)
{
  SetDoubleBuffered(true);
}

TVYRCompoundControlSubClass* TQUVOSearchPathList::CreateSubClass()
{
  return New<TQUVOSearchPathListSubClass>(this);
}

// Both columns must exist before SetShowColumns, which sets the width of the last one. At design
// time the method stops before the commands are made, so code that uses them must cope with null.
void TQUVOSearchPathList::AfterConstruction()
{
  TVYRCustomTreeList::AfterConstruction();
  OptionsBehavior()->SetDeleting(true);
  OptionsBehavior()->SetDropTarget(true);
  OptionsSelection()->SetMultiSelect(true);
  OptionsView()->Columns()->SetAutoWidth(true);
  Columns()->Add();
  TVYRTreeListColumn* flag = Columns()->Add();
  flag->SetCanResize(false);
  flag->SetTextAlign(taCenter);
  SetShowColumns(true);

  // A designer places the control without its commands.
  if (Owner() && Owner()->ComponentState().Contains(csDesigning))
    return;
  FPopupMenu = New<TVYRPopupMenu>(this);
  // The owner's component, so that the owner's forms find the shortcuts; the owner may free it
  // before the control, which then hears of it.
  FActionList = New<TActionList>(Owner());
  FActionList->FreeNotification(this);
  for (int32_t i = 0; i < spaCount; ++i)
  {
    TAction* action = New<TAction>(FActionList);
    action->SetActionList(FActionList);
    // Both handlers tell the commands apart by this Tag alone.
    action->SetTag(i);
    action->SetCaption(ActionInfos[i].Caption);
    action->SetShortCut(ActionInfos[i].ShortCut);
    action->SetOnExecute([this](TObject* ASender) { HandlerActionExecute(ASender); });
    action->SetOnUpdate([this](TObject* ASender) { HandlerActionUpdate(ASender); });
    // Linked, so the item follows the action's caption, shortcut and state.
    TMenuItem* item = TMenuItemHelper::AddItem(FPopupMenu->Items(), action->Caption(), TNotifyEvent(), action->ShortCut());
    item->SetAction(action);
  }
  SetPopupMenu(FPopupMenu);
}

// The actions belong to the owner and their handlers capture this control, so the list must go
// first, or a shortcut could call into a destroyed object. The field is cleared before Free, so
// nothing reaches the list through it meanwhile.
void TQUVOSearchPathList::BeforeDestruction()
{
  if (FActionList)
  {
    TActionList* list = FActionList;
    FActionList = nullptr;
    list->Free();
  }
  TVYRCustomTreeList::BeforeDestruction();
}

// When the owner frees the action list first, the pointer is dropped here and BeforeDestruction
// does not free it again.
void TQUVOSearchPathList::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomTreeList::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FActionList)
    FActionList = nullptr;
}

// Returns null for an index out of range and when there is no action list, as at design time or
// after the owner has freed it.
TAction* TQUVOSearchPathList::GetAction(int32_t AIndex) const
{
  if (!FActionList || AIndex < 0 || AIndex >= FActionList->ActionCount())
    return nullptr;
  return dynamic_cast<TAction*>(FActionList->Actions(AIndex));
}

bool TQUVOSearchPathList::ShowColumns() const
{
  return OptionsView()->Columns()->Visible();
}

// The flag column is the last one, and it shrinks from 75 to 24 when there is no caption to fit.
void TQUVOSearchPathList::SetShowColumns(bool AValue)
{
  OptionsView()->Columns()->SetVisible(AValue);
  // Without a header the hints name the folders that do not fit.
  OptionsBehavior()->SetCellHints(!AValue);
  Columns()->Last()->SetWidth(AValue ? FlagColumnWidth : FlagColumnNarrowWidth);
}

// A folder already in the list is left as it is: its flag does not change, even if ARecursive
// differs, and no change is reported.
void TQUVOSearchPathList::Add(const String& APath, bool ARecursive)
{
  TVYRTreeListNode* found = nullptr;
  if (RootNode()->Find(found, APath, 0, true))
    return;
  TVYRTreeListNode* node = RootNode()->AddChild();
  node->SetValues(0, APath);
  node->SetTag(ARecursive ? 1 : 0);
  DoModified();
}

// Replaces the current entries. Add calls DoModified for each new folder, so OnModified also fires
// while loading.
void TQUVOSearchPathList::Load(TVYRSearchPaths* APaths)
{
  TUpdateGuard<TQUVOSearchPathList> update(this);
  SubClass()->Clear();
  for (int32_t i = 0; i < APaths->GetCount(); ++i)
    Add(APaths->GetPath(i), APaths->GetRecursive(i));
}

// APaths is emptied and rebuilt in list order, inside one update of its own.
void TQUVOSearchPathList::Save(TVYRSearchPaths* APaths)
{
  TUpdateGuard<TVYRSearchPaths> update(APaths);
  APaths->Clear();
  for (int32_t i = 0, n = PathCount(); i < n; ++i)
    APaths->Add(Paths(i), Recursive(i));
}

// Adds the folders chosen in the dialog. One chosen path can expand to several folders or to none.
// AFolder ends as the last folder found, so if the first path gives two folders and the second
// none, it is the second folder of the first path.
void TQUVOSearchPathList::ExecuteDialog(HWND AParentWnd, String& AFolder)
{
  TFreeGuard<TVYRShellTreePaths> paths(New<TVYRShellTreePaths>());
  bool recursive = true;
  if (!TVYRFolderBrowser::Execute(AFolder, paths.Get(), recursive, {ssoRecursive, ssoMultiPath, ssoCustomPath, ssoLibraryPaths},
          AParentWnd, String()))
    return;
  for (int32_t i = 0; i < paths->GetCount(); ++i)
  {
    TFreeGuard<TVYRStringList> folders(New<TVYRStringList>());
    ShellExpandPath(paths->GetPath(i), folders.Get());
    // A folder is added as recursive only if the dialog's general choice and the flag of its own
    // path both say so.
    for (int32_t j = 0; j < folders->Count(); ++j)
      Add(folders->GetString(j), recursive && paths->GetRecursive(i));
    if (folders->Count() > 0)
      AFolder = folders->GetString(folders->Count() - 1);
  }
}

void TQUVOSearchPathList::HandlerActionExecute(TObject* ASender)
{
  switch (static_cast<TComponent*>(ASender)->Tag())
  {
  case spaAdd:
    ExecuteDialog(Handle(), FLastFolder);
    break;
  case spaDelete:
    SubClass()->DeleteSelected();
    break;
  case spaDeleteAll:
    RootNode()->Clear();
    break;
  }
}

// Enables each command by what it can act on: Add while the control is enabled, Delete with a
// selection, Delete All with entries. OnUpdated fires once for each action updated, not once for
// the whole set.
void TQUVOSearchPathList::HandlerActionUpdate(TObject* ASender)
{
  auto* action = static_cast<TAction*>(ASender);
  switch (action->Tag())
  {
  case spaAdd:
    action->SetEnabled(Enabled());
    break;
  case spaDelete:
    action->SetEnabled(SelectedCount() > 0);
    break;
  case spaDeleteAll:
    action->SetEnabled(PathCount() > 0);
    break;
  }
  if (FOnUpdated)
    FOnUpdated(this);
}

void TQUVOSearchPathList::DoModified()
{
  if (FOnModified)
    FOnModified(this);
}

// Both arguments are ignored, since the texts come from this control's own fixed section. The null
// test lets a control without commands pass through.
void STDMETHODCALLTYPE TQUVOSearchPathList::Localize(const String&, const String&)
{
  SubClass()->Localize(LangSection);
  // No default text: a language file without the keys leaves the commands without captions.
  for (int32_t i = 0; i < spaCount; ++i)
    if (TAction* action = Actions(i))
      action->SetCaption(LangGet(LangSection, ActionInfos[i].LangKey, String()));
}

void Register()
{
  RegisterComponents(L"QUVO", {TQUVOSearchPathList::StaticClass()});
}
