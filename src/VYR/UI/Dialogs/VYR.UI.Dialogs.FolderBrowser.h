// The folder browser: a sizable modal dialog over a shell tree view in which the user picks one
// folder or ticks several (each with or without its sub-folders), may type a path and may make a
// new folder. TVYRFolderBrowser is its front end: the Execute forms, the folders remembered per
// purpose (shared with the file dialogs) and the dialog's position.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ShellTreeView.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Forms.h"
#include "VYR.Utils.Shell.h"

enum TVYRFolderBrowserOption { ssoRecursive, ssoMultiPath, ssoCustomPath, ssoLibraryPaths };
VYR_ENUM_TYPEINFO(TVYRFolderBrowserOption, ssoRecursive, ssoMultiPath, ssoCustomPath, ssoLibraryPaths)
using TVYRFolderBrowserOptions = TSet<TVYRFolderBrowserOption, 4>;

class TVYRFolderBrowserDialog;

// Folders with their recursive flags, moved to and from the check marks of a shell tree view.
class VYR_API TVYRShellTreePaths : public TVYRShellSearchPaths
{
  VYR_CLASS(TVYRShellTreePaths, TVYRShellSearchPaths)
public:
  using TVYRShellSearchPaths::TVYRShellSearchPaths;

  // Selects and checks every folder of the list; a folder that is not recursive is expanded
  // with its sub-folders left unchecked. The last one stays focused, at the top.
  virtual void RestoreTo(TVYRShellTreeView* ATreeView);
  // The checked folders, a node before its loaded children: a folder whose children are loaded
  // stands for itself alone, one never expanded for everything below it. Nothing checked gives
  // the focused folder, recursive.
  virtual void StoreFrom(TVYRShellTreeView* ATreeView);
};

class VYR_API TVYRFolderBrowser
{
public:
  TVYRFolderBrowser() = delete;

  // Shows the dialog (AOwnerWindow may be 0; an empty caption keeps the default). With an empty
  // APath the folders of APaths are shown checked. True when OK gave at least one folder, which
  // APaths then holds. False at once, without a dialog, while another browser is open.
  static bool Execute(const String& APath, TVYRSearchPaths* APaths, bool& ARecurse, TVYRFolderBrowserOptions AOptions,
      HWND AOwnerWindow, const String& ACaption = String());
  // Starts at APath, or (APath empty and a key given) at the folder remembered under the key;
  // the first folder chosen is remembered under it.
  static bool Execute(const String& APath, const String& AMRUKey, TVYRSearchPaths* APaths, bool& ARecurse,
      TVYRFolderBrowserOptions AOptions, HWND AOwnerWindow, const String& ACaption = String());
  // One folder, typed or chosen; APath becomes it (with a trailing delimiter).
  static bool Execute(String& APath, const String& AMRUKey, HWND AOwnerWindow, const String& ACaption = String());
  // As above, with the check box for sub-folders.
  static bool Execute(String& APath, const String& AMRUKey, bool& ARecurse, HWND AOwnerWindow,
      const String& ACaption = String());
  static bool Execute(String& APath, HWND AOwnerWindow, const String& ACaption = String());
  static bool Execute(String& APath, bool& ARecurse, HWND AOwnerWindow, const String& ACaption = String());
  // The folder chosen, or APath when the dialog was cancelled.
  static String ExecuteEx(const String& APath, HWND AOwnerWindow, const String& ACaption = String());

  // The remembered folders from section + ".MRU" and the dialog's position from the section.
  static void ConfigLoad(TVYRIniFile* AIni, const String& ASection);
  static void ConfigSave(TVYRIniFile* AIni, const String& ASection);
  // The form's position from the private settings (section "Dialog").
  static void LoadPosition(TVYRForm* AForm);
  // A form closed where it opened forgets its position (the next one opens at its default
  // place); a moved or resized one keeps it.
  static void SavePosition(TVYRForm* AForm, const TRect& ABoundsAtShow);

  static bool IsActive() { return FIsActive; }
  // The private settings: the dialog's position.
  static TVYRIniFile* PrivateConfig() { return FPrivateConfig; }

private:
  static TVYRIniFile* FPrivateConfig;
  static bool FIsActive;
  friend class TVYRFolderBrowserDialog;
  friend void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassConstructor();
  friend void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassDestructor();
};

class VYR_API TVYRFolderBrowserDialog : public TVYRForm
{
  VYR_CLASS(TVYRFolderBrowserDialog, TVYRForm)
public:
  // A dialog owned by the form of the owner window, which also owns its window.
  TVYRFolderBrowserDialog(HWND AOwnerWindow, TVYRFolderBrowserOptions AOptions);
  ~TVYRFolderBrowserDialog() override;
  void AfterConstruction() override;

  // Shows the dialog modally and saves its position; True for OK.
  bool Execute();
  bool GetRecurse() const;
  // No click.
  void SetRecurse(bool AValue);
  // Selects the folder in the tree.
  void InitializePath(const String& APath);
  void LoadSelection(TVYRShellTreePaths* APaths);
  // The tree's folders; without any, a typed path (trimmed, unquoted) unless a listed folder
  // covers it.
  void SaveSelection(TVYRShellTreePaths* APaths);

  TVYRFolderBrowserOptions Options() const { return FOptions; }
  TVYRShellTreeView* TreeView() const { return FTreeView; }
  TVYRCheckBox* CheckBoxRecursive() const { return FCheckBoxRecursive; }
  TVYRButton* ButtonNewFolder() const { return FButtonNewFolder; }
  TVYRButton* ButtonOK() const { return FButtonOK; }
  TVYRButton* ButtonCancel() const { return FButtonCancel; }
  TVYREdit* EditPath() const { return FEditPath; }

  // Enter closes with OK and Escape with Cancel before any control sees them.
  bool IsShortCut(TMessage& AMessage) override;
  String GetConfigSection() override { return L"Dialog"; }

protected:
  virtual void CreateCustomControls();
  virtual void InitializeControls();
  void AdjustClientRect(TRect& ARect) override;
  void DoShow() override;

private:
  void UpdateButtonsState();
  void TreeFocusedNodeChanged(TObject* ASender);
  void EditPathChanged(TObject* ASender);

  TVYRFolderBrowserOptions FOptions;
  HWND FOwnerWindowHandle = nullptr;
  TVYRCheckBox* FCheckBoxRecursive = nullptr;
  TVYRShellTreeView* FTreeView = nullptr;
  TWinControl* FBar = nullptr;
  TVYRButton* FButtonNewFolder = nullptr;
  TVYRButton* FButtonOK = nullptr;
  TVYRButton* FButtonCancel = nullptr;
  TVYREdit* FEditPath = nullptr;
  bool FSynchronizing = false;
  TRect FBoundsAtShow;
  bool FShown = false;
};

// Start-up and shutdown of the module, run by the library's initialisation table (not exported).
void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassConstructor();
void VYR_UI_Dialogs_FolderBrowser_TVYRFolderBrowser_ClassDestructor();
void VYR_UI_Dialogs_FolderBrowser_Initialization();
void VYR_UI_Dialogs_FolderBrowser_Finalization();
