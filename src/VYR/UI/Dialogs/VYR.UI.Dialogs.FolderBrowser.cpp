/*
 * Lets the user choose folders in a modal shell tree, with optional check boxes, a recursion box
 * and an edit for a typed path. The simpler Execute overloads lead to the one with a path list,
 * which fills the dialog from a start path or a list, runs it and reads the selection back after
 * OK. TVYRShellTreePaths converts between the tree's checked nodes and that list. The dialog's
 * constructor and destructor switch FIsActive, which admits one dialog at a time. FPrivateConfig
 * carries the window position from one dialog to the next, and ConfigLoad and ConfigSave exchange
 * it and the recent paths with the host's settings.
 */
#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "System.SysUtils.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"

VYR_IMPLEMENT_CLASS(TVYRShellTreePaths, TVYRShellSearchPaths)
VYR_IMPLEMENT_CLASS(TVYRFolderBrowserDialog, TVYRForm)

TVYRIniFile* TVYRFolderBrowser::FPrivateConfig = nullptr;
bool TVYRFolderBrowser::FIsActive = false;

namespace
{
// The private section that holds the dialog's position.
const wchar_t* const DialogSection = L"Dialog";

String GetMruItem(const String& AKey)
{
  // An empty key or a missing list gives an empty path, which callers treat as no start folder.
  TVYRStringList* paths = TVYRFileDialog::MRUPaths();
  return AKey.empty() || !paths ? String() : paths->GetValueFromName(AKey);
}

void SetMruItem(const String& AKey, const String& APath)
{
  // An empty path is ignored, so it cannot replace a remembered folder.
  TVYRStringList* paths = TVYRFileDialog::MRUPaths();
  if (!AKey.empty() && !APath.empty() && paths)
    paths->SetValueFromName(AKey, APath);
}

// The shell tree's prompt for a new folder's name: the input dialog of the dialogs module.
bool PromptFolderName(TVYRShellTreeView* ASender, String& AName)
{
  // Edited as a copy: a cancel leaves AName alone, and an empty answer falls back to the standard
  // name.
  String name = AName;
  if (!TVYRInputQueryDialog::Execute(TVYRDialogsStrs::FolderBrowserNewFolder(), String(), name, ASender))
    return false;
  AName = name.empty() ? TVYRDialogsStrs::FolderBrowserNewFolder() : name;
  return true;
}

void CopySection(TVYRIniFile* AFrom, const String& AFromSection, TVYRIniFile* ATo, const String& AToSection)
{
  // Deleted first, so that a section missing in the source ends up missing in the target as well,
  // instead of leaving old data there.
  ATo->DeleteSection(AToSection);
  if (AFrom->ExistsSection(AFromSection))
    ATo->SetSectionData(AToSection, AFrom->GetSectionData(AFromSection));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRShellTreePaths

void TVYRShellTreePaths::RestoreTo(TVYRShellTreeView* ATreeView)
{
  {
    TVYRShellTreeViewSubClass* engine = ATreeView->SubClass();
    TUpdateGuard<TVYRShellTreeViewSubClass> update(engine);
    TVYRShellTreeViewOptionsBehavior* behavior = ATreeView->OptionsBehavior();
    for (int32_t i = 0; i < GetCount(); ++i)
    {
      // Selecting a path is how its node is found: the node focused afterwards stands for the
      // entry, and when none is focused the entry is skipped.
      ATreeView->SetSelectedPath(GetPath(i));
      TVYRTreeListNode* node = ATreeView->FocusedNode();
      if (!node)
        continue;
      if (!GetRecursive(i) && behavior->AutoCheckChildren())
      {
        // The folder alone: its sub-folders are shown, unchecked.
        behavior->SetAutoCheckChildren(false);
        // Puts the automatic checking back even if expanding or checking raises, so the next
        // entries and the user's own clicks find it on.
        TLeaveGuard restore([behavior] { behavior->SetAutoCheckChildren(true); });
        // StoreFrom reads a checked folder with loaded children as not recursive, so showing the
        // sub-folders here also lets the flag survive a later save.
        node->SetExpanded(true);
        node->SetChecked(true);
      }
      else
        node->SetChecked(true);
    }
  }
  // Each folder was selected inside the tree's update, where scrolling takes no effect: the
  // focused one, the last restored, goes to the top now. Near the end of the tree the view stops
  // short of that, with the row at its top cut: that row comes into view whole.
  if (TVYRTreeListNode* focused = ATreeView->FocusedNode())
  {
    ATreeView->MakeTop(focused);
    if (TVYRTreeListNode* first = ATreeView->SubClass()->FirstVisibleNode())
      ATreeView->MakeTop(first);
  }
}

void TVYRShellTreePaths::StoreFrom(TVYRShellTreeView* ATreeView)
{
  TUpdateGuard<TVYRShellTreePaths> update(this);
  Clear();
  bool anyChecked = false;
  // A std::function, because the lambda calls itself by name. A parent is added before its
  // children, and a node without a child list ends the descent.
  std::function<void(TVYRTreeListNode*)> walk = [&](TVYRTreeListNode* ANode) {
    TVYRTreeListNodeList* children = ANode->ChildList();
    for (int32_t i = 0, n = children ? children->Count() : 0; i < n; ++i)
    {
      TVYRTreeListNode* child = children->Items(i);
      if (child->Checked())
      {
        // Set even when the node has no path, so a checked item without one still rules out the
        // fallback to the focused folder.
        anyChecked = true;
        const String path = ATreeView->GetFullPath(child);
        // A folder never opened stands for its whole subtree and is stored as recursive. Once its
        // children are loaded they are judged one by one: with A, A\B and A\C loaded and C
        // unchecked, the list gets A without recursion and B with its own flag.
        if (!path.empty())
          Add(path, !(child->ChildrenLoaded() && child->ChildList()->Count() > 0));
      }
      // Unchecked nodes are searched too, since a checked folder may lie below one.
      walk(child);
    }
  };
  walk(ATreeView->RootNode());
  // With nothing checked, as in a tree without check boxes, the focused folder is the answer.
  if (!anyChecked)
    if (TVYRTreeListNode* focused = ATreeView->FocusedNode())
    {
      const String path = ATreeView->GetFullPath(focused);
      if (!path.empty())
        Add(path, true);
    }
}

// ---------------------------------------------------------------------------------------------
// TVYRFolderBrowser

bool TVYRFolderBrowser::Execute(const String& APath, TVYRSearchPaths* APaths, bool& ARecurse,
    TVYRFolderBrowserOptions AOptions, HWND AOwnerWindow, const String& ACaption)
{
  // A call made while a dialog is open answers False, just as a cancel does.
  if (FIsActive)
    return false;
  TFreeGuard<TVYRFolderBrowserDialog> dialog(New<TVYRFolderBrowserDialog>(AOwnerWindow, AOptions));
  dialog->SetRecurse(ARecurse);
  dialog->InitializePath(APath);
  if (!ACaption.empty())
    dialog->SetCaption(ACaption);
  TFreeGuard<TVYRShellTreePaths> paths(New<TVYRShellTreePaths>());
  // The caller's list is shown only when there is no start path. It is copied, so a cancel leaves
  // the list as it was.
  if (APath.empty() && APaths)
  {
    paths->Assign(APaths);
    dialog->LoadSelection(paths.Get());
  }
  if (!dialog->Execute())
    return false;
  dialog->SaveSelection(paths.Get());
  ARecurse = dialog->GetRecurse();
  if (APaths)
    APaths->Assign(paths.Get());
  // OK with no folder also answers False, though APaths and ARecurse have been updated by then.
  // The overloads that return one path rely on this: after True, GetPath(0) exists.
  return paths->GetCount() > 0;
}

bool TVYRFolderBrowser::Execute(const String& APath, const String& AMRUKey, TVYRSearchPaths* APaths, bool& ARecurse,
    TVYRFolderBrowserOptions AOptions, HWND AOwnerWindow, const String& ACaption)
{
  // An explicit path wins over the remembered one. A remembered path then counts as the start
  // path, so the folders in APaths are not loaded into the tree.
  const String start = !APath.empty() || AMRUKey.empty() ? APath : GetMruItem(AMRUKey);
  const bool result = Execute(start, APaths, ARecurse, AOptions, AOwnerWindow, ACaption);
  // Only the first folder of the result is remembered under the key.
  if (result && APaths && APaths->GetCount() > 0)
    SetMruItem(AMRUKey, APaths->GetPath(0));
  return result;
}

bool TVYRFolderBrowser::Execute(String& APath, const String& AMRUKey, HWND AOwnerWindow, const String& ACaption)
{
  bool recurse = false;
  TFreeGuard<TVYRSearchPaths> paths(New<TVYRSearchPaths>());
  // Without ssoMultiPath the tree has no check boxes, so the result is the focused folder or,
  // failing that, the typed path.
  if (!Execute(APath, AMRUKey, paths.Get(), recurse, TVYRFolderBrowserOptions{ssoCustomPath}, AOwnerWindow, ACaption))
    return false;
  APath = paths->GetPath(0);
  return true;
}

bool TVYRFolderBrowser::Execute(String& APath, const String& AMRUKey, bool& ARecurse, HWND AOwnerWindow, const String& ACaption)
{
  TFreeGuard<TVYRSearchPaths> paths(New<TVYRSearchPaths>());
  if (!Execute(APath, AMRUKey, paths.Get(), ARecurse, TVYRFolderBrowserOptions{ssoRecursive, ssoCustomPath}, AOwnerWindow,
          ACaption))
    return false;
  APath = paths->GetPath(0);
  return true;
}

bool TVYRFolderBrowser::Execute(String& APath, HWND AOwnerWindow, const String& ACaption)
{
  return Execute(APath, String(), AOwnerWindow, ACaption);
}

bool TVYRFolderBrowser::Execute(String& APath, bool& ARecurse, HWND AOwnerWindow, const String& ACaption)
{
  return Execute(APath, String(), ARecurse, AOwnerWindow, ACaption);
}

String TVYRFolderBrowser::ExecuteEx(const String& APath, HWND AOwnerWindow, const String& ACaption)
{
  String path = APath;
  return Execute(path, AOwnerWindow, ACaption) ? path : APath;
}

void TVYRFolderBrowser::ConfigLoad(TVYRIniFile* AIni, const String& ASection)
{
  if (TVYRStringList* paths = TVYRFileDialog::MRUPaths())
  {
    // Cleared before the test, so settings without this section leave no recent paths from
    // earlier. For ASection "Folders" the paths are in "Folders.MRU" and the position is in
    // "Folders".
    paths->Clear();
    if (AIni->ExistsSection(ASection + L".MRU"))
      paths->SetText(AIni->GetSectionData(ASection + L".MRU"));
  }
  if (FPrivateConfig)
    CopySection(AIni, ASection, FPrivateConfig, DialogSection);
}

void TVYRFolderBrowser::ConfigSave(TVYRIniFile* AIni, const String& ASection)
{
  if (FPrivateConfig)
    CopySection(FPrivateConfig, DialogSection, AIni, ASection);
  // Deleted first, so an empty list leaves no section with old paths behind.
  AIni->DeleteSection(ASection + L".MRU");
  if (TVYRStringList* paths = TVYRFileDialog::MRUPaths())
    if (paths->GetCount() > 0)
      AIni->SetSectionData(ASection + L".MRU", paths->GetText());
}

void TVYRFolderBrowser::LoadPosition(TVYRForm* AForm)
{
  if (FPrivateConfig)
    AForm->LoadPosition(FPrivateConfig);
}

void TVYRFolderBrowser::SavePosition(TVYRForm* AForm, const TRect& ABoundsAtShow)
{
  if (!FPrivateConfig)
    return;
  // Bounds equal to those of the first showing leave no stored position; a moved or resized window
  // is written.
  if (AForm->BoundsRect() == ABoundsAtShow)
    FPrivateConfig->DeleteSection(DialogSection);
  else
    AForm->SavePosition(FPrivateConfig);
}

// ---------------------------------------------------------------------------------------------
// TVYRFolderBrowserDialog

TVYRFolderBrowserDialog::TVYRFolderBrowserDialog(HWND AOwnerWindow, TVYRFolderBrowserOptions AOptions)
    : TVYRForm(AOwnerWindow, true), FOptions(AOptions), FOwnerWindowHandle(AOwnerWindow)
{
  // Last: nothing in the constructor fails after it. A failure in AfterConstruction undoes the
  // object through its destructor, which clears it again.
  TVYRFolderBrowser::FIsActive = true;
}

TVYRFolderBrowserDialog::~TVYRFolderBrowserDialog()
{
  TVYRFolderBrowser::FIsActive = false;
}

void TVYRFolderBrowserDialog::AfterConstruction()
{
  TVYRForm::AfterConstruction();
  // New undoes a failed AfterConstruction through the destructors alone: what the form base
  // registered on completing (its listeners) is taken back here first.
  TFailureGuard undo([this] { TVYRForm::BeforeDestruction(); });
  SetDoubleBuffered(true);
  SetBorderStyle(bsSizeable);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetPosition(poOwnerFormCenter);
  const int32_t dpi = CurrentPPI();
  // Both the starting size and the smallest one: 360 x 450 at 96 DPI, 540 x 675 at 144.
  const int32_t width = dpiApply(360, dpi), height = dpiApply(450, dpi);
  Constraints()->SetMinWidth(width);
  Constraints()->SetMinHeight(height);
  SetBounds(Left(), Top(), width, height);
  SetCaption(TVYRDialogsStrs::FolderBrowserCaption());
  InitializeControls();
  // After the default bounds, so that a stored position replaces them.
  TVYRFolderBrowser::LoadPosition(this);
  // Sets the first state of the OK button, since no focus change or typing need have happened yet.
  UpdateButtonsState();
}

void TVYRFolderBrowserDialog::AdjustClientRect(TRect& ARect)
{
  TVYRForm::AdjustClientRect(ARect);
  const int32_t indent = dpiApply(7, CurrentPPI());
  ARect = TRect(ARect.Left + indent, ARect.Top + indent, ARect.Right - indent, ARect.Bottom - indent);
}

void TVYRFolderBrowserDialog::InitializeControls()
{
  const int32_t dpi = CurrentPPI();
  if (FOptions.Contains(ssoRecursive))
  {
    FCheckBoxRecursive = New<TVYRCheckBox>(this);
    FCheckBoxRecursive->SetCaption(TVYRDialogsStrs::FolderBrowserRecursive());
    FCheckBoxRecursive->SetAlignWithMargins(true);
    FCheckBoxRecursive->SetAlign(alTop);
    FCheckBoxRecursive->SetParent(this);
    // The tree is made further down; the handler reads FTreeView only when it runs.
    FCheckBoxRecursive->OnClick = [this](TObject*) {
      FTreeView->OptionsBehavior()->SetAutoCheckChildren(FCheckBoxRecursive->Checked());
    };
  }

  FTreeView = New<TVYRShellTreeView>(this);
  FTreeView->OptionsBehavior()->SetAllowLibraryPaths(FOptions.Contains(ssoLibraryPaths));
  FTreeView->OptionsView()->SetCheckBoxes(FOptions.Contains(ssoMultiPath));
  FTreeView->SetAlignWithMargins(true);
  FTreeView->SetAlign(alClient);
  FTreeView->SetParent(this);
  // From here on the handler may run before the buttons and the edit exist, which is why it and
  // UpdateButtonsState test those pointers for null.
  FTreeView->SetOnFocusedNodeChanged([this](TObject* ASender) { TreeFocusedNodeChanged(ASender); });
  SetActiveControl(FTreeView);

  auto* bar = New<TWinControl>(this);
  FBar = bar;
  // Button height plus 3 above and below: 29 at 96 DPI, 58 at 192.
  bar->SetHeight(dpiApply(23, dpi) + 2 * dpiApply(3, dpi));
  bar->SetAlign(alBottom);
  bar->SetParent(this);
  auto makeButton = [&](const String& ACaption, TAlign AAlign, TModalResult AResult) {
    TVYRButton* button = New<TVYRButton>(this);
    button->SetCaption(ACaption);
    button->SetModalResult(AResult);
    button->SetWidth(dpiApply(90, dpi));
    button->SetAlignWithMargins(true);
    button->SetAlign(AAlign);
    button->SetParent(bar);
    return button;
  };
  FButtonNewFolder = makeButton(TVYRDialogsStrs::FolderBrowserNewFolder(), alLeft, mrNone);
  // Offered only when a single folder without recursion is being chosen.
  FButtonNewFolder->SetVisible(!FOptions.Contains(ssoRecursive) && !FOptions.Contains(ssoMultiPath));
  // TreeFocusedNodeChanged enables it once a node has the focus.
  FButtonNewFolder->SetEnabled(false);
  FButtonNewFolder->OnClick = [this](TObject*) { FTreeView->CreateDirectory(TVYRDialogsStrs::FolderBrowserNewFolder()); };
  FButtonCancel = makeButton(TVYRDialogsStrs::MsgDlgButtons(mbCancel), alRight, mrCancel);
  FButtonOK = makeButton(TVYRDialogsStrs::MsgDlgButtons(mbOK), alRight, mrOk);

  if (FOptions.Contains(ssoCustomPath))
    CreateCustomControls();
}

void TVYRFolderBrowserDialog::CreateCustomControls()
{
  FEditPath = New<TVYREdit>(this);
  FEditPath->SetAlignWithMargins(true);
  FEditPath->SetAlign(alBottom);
  FEditPath->SetParent(this);
  FEditPath->OnChange = [this](TObject* ASender) { EditPathChanged(ASender); };
}

bool TVYRFolderBrowserDialog::IsShortCut(TMessage& AMessage)
{
  const auto key = static_cast<uint16_t>(AMessage.WParam);
  // Enter and Escape close the dialog whichever of its controls has the focus; with Alt or Ctrl
  // held they go to the inherited handling.
  if ((key == VK_RETURN || key == VK_ESCAPE) && !vyIsAltKeyPressed() && !vyIsCtrlKeyPressed())
  {
    SetModalResult(key == VK_RETURN ? mrOk : mrCancel);
    return true;
  }
  return TVYRForm::IsShortCut(AMessage);
}

void TVYRFolderBrowserDialog::DoShow()
{
  TVYRForm::DoShow();
  // Only the first showing counts: these bounds are what SavePosition later compares with to
  // detect a move.
  if (!FShown)
  {
    FShown = true;
    FBoundsAtShow = BoundsRect();
  }
}

bool TVYRFolderBrowserDialog::Execute()
{
  const bool result = ShowModal() == mrOk;
  // Saved after a cancel as well, since the position does not depend on the choice.
  TVYRFolderBrowser::SavePosition(this, FBoundsAtShow);
  return result;
}

bool TVYRFolderBrowserDialog::GetRecurse() const
{
  return FCheckBoxRecursive && FCheckBoxRecursive->Checked();
}

void TVYRFolderBrowserDialog::SetRecurse(bool AValue)
{
  if (FCheckBoxRecursive)
    FCheckBoxRecursive->SetChecked(AValue);
}

void TVYRFolderBrowserDialog::InitializePath(const String& APath)
{
  // The dialog is not shown yet, so the tree's window is created here before a path is selected in
  // it.
  FTreeView->HandleNeeded();
  FTreeView->SetSelectedPath(APath);
}

void TVYRFolderBrowserDialog::LoadSelection(TVYRShellTreePaths* APaths)
{
  APaths->RestoreTo(FTreeView);
}

void TVYRFolderBrowserDialog::SaveSelection(TVYRShellTreePaths* APaths)
{
  APaths->StoreFrom(FTreeView);
  // The typed path counts only when the tree gave nothing, which is the case after typing if no
  // box is checked, because EditPathChanged takes the focus off the node. Spaces go first, so that
  // quotes around the path stand at its ends.
  if (FEditPath && APaths->GetCount() == 0)
  {
    String path = vyTrim(FEditPath->Text());
    vyUnquot(path);
    if (!path.empty() && !APaths->ContainsPathPart(path))
      APaths->Add(path, GetRecurse());
  }
}

void TVYRFolderBrowserDialog::UpdateButtonsState()
{
  // The tree can report a focus change while InitializeControls is still running, before this
  // button is made.
  if (!FButtonOK)
    return;
  // With check boxes OK stays enabled, since checking a box does not run this method. Otherwise a
  // selected or a typed path is needed.
  FButtonOK->SetEnabled(FTreeView->OptionsView()->CheckBoxes() || !FTreeView->SelectedPath().empty() ||
      (FEditPath && !FEditPath->Text().empty()));
}

void TVYRFolderBrowserDialog::TreeFocusedNodeChanged(TObject*)
{
  if (FButtonNewFolder)
    FButtonNewFolder->SetEnabled(FTreeView->FocusedNode() != nullptr);
  if (FEditPath && !FSynchronizing)
  {
    // Setting the text runs EditPathChanged, which would take the focus off the node just chosen;
    // the flag stops that.
    FSynchronizing = true;
    TLeaveGuard done([this] { FSynchronizing = false; });
    FEditPath->SetText(FTreeView->SelectedPath());
  }
  UpdateButtonsState();
}

void TVYRFolderBrowserDialog::EditPathChanged(TObject*)
{
  if (!FSynchronizing)
  {
    FSynchronizing = true;
    TLeaveGuard done([this] { FSynchronizing = false; });
    // Typing replaces the choice made in the tree. Without the flag, the focus change reported
    // here would copy the tree's selected path over the text being typed.
    FTreeView->SetFocusedNode(nullptr);
  }
  UpdateButtonsState();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassConstructor()
{
  // Until this has run, and again after the destructor below, the pointer is null and the position
  // is neither loaded nor saved.
  TVYRFolderBrowser::FPrivateConfig = New<TVYRIniFile>();
}

void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassDestructor()
{
  FreeAndNil(TVYRFolderBrowser::FPrivateConfig);
}

void VYR_UI_Dialogs_FolderBrowser_Initialization()
{
  vySetShellTreeViewNamePrompt(&PromptFolderName);
}

void VYR_UI_Dialogs_FolderBrowser_Finalization()
{
  // Taken back so that the shell tree keeps no pointer to this module's function after shutdown.
  vySetShellTreeViewNamePrompt(nullptr);
}
