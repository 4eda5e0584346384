// The system's file dialogs for the file dialog component: the shell's item dialogs (from
// Windows Vista on) and the classic common dialogs, which open centred on the monitor of the
// application's active form; the system icons of the message box.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "VYR.UI.Dialogs.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <vector>

class VYR_API TVYRFileDialogVistaImpl : public TVYRFileDialogImpl, public IFileDialogEvents
{
  VYR_CLASS(TVYRFileDialogVistaImpl, TVYRFileDialogImpl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IFileDialogEvents)
  VYR_INTERFACES_END
public:
  // Nil before Windows 6.0 or when the system cannot make the dialog object.
  static TVYRFileDialogVistaImpl* TryCreate(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave);
  TVYRFileDialogVistaImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave, IFileDialog* AFileDialog);
  ~TVYRFileDialogVistaImpl() override;
  void BeforeDestruction() override;

  bool Execute() override;
  IFileDialog* FileDialog() const { return FFileDialog; }
  // The dialog's option flags for the component's options (the dialog's own are replaced).
  static FILEOPENDIALOGOPTIONS ItemDialogOptions(const TVYRFileDialogOptions& AOptions);

  // IFileDialogEvents: every event is answered with success and nothing else.
  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog* ADialog) override;
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* ADialog) override;
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog* ADialog, IShellItem* AFolder) override;
  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog* ADialog, IShellItem* AItem, FDE_OVERWRITE_RESPONSE* AResponse) override;
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* ADialog) override;
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog* ADialog, IShellItem* AItem, FDE_SHAREVIOLATION_RESPONSE* AResponse) override;
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog* ADialog) override;

protected:
  virtual void Initialize();
  virtual void InitializeFilter();
  void QuerySeletectedFiles();
  // The item's file-system path, else its display name; empty when neither can be read.
  static String GetItemName(IShellItem* AItem);

private:
  IFileDialog* FFileDialog;
  std::vector<String> FFilterTexts;
  DWORD FCookie = 0;
};

class VYR_API TVYRFileDialogOldImpl : public TVYRFileDialogImpl
{
  VYR_CLASS(TVYRFileDialogOldImpl, TVYRFileDialogImpl)
public:
  TVYRFileDialogOldImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave);

  bool Execute() override;
  const OPENFILENAMEW& Params() const { return FParams; }
  // The system's filter text: the pairs separated and ended by nulls (so two nulls end it).
  const String& FilterText() const { return FFilterText; }

  // The hook flag, the options' flags and the explorer look.
  static DWORD PrepareFlags(const TVYRFileDialogOptions& AOptions);
  // The files of a result buffer: with multiple selection a folder and names (absolute names
  // kept as they are), else the one name.
  static void GetFileNames(const Char* ABuffer, bool AMultiSelect, TVYRStringList* AFiles);
  // Centres the window horizontally at one third of the height of the monitor of the
  // application's active form (its main form, the primary monitor).
  static void CenterWindow(HWND AWindow);

protected:
  void AllocFilterStr();
  void PrepareConst();

private:
  static UINT_PTR CALLBACK DialogHook(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam);

  OPENFILENAMEW FParams{};
  std::vector<Char> FFileBuffer;
  String FFilterText;
  String FInitialDir;
  String FDefaultExt;
  String FTitle;
};

// A new bitmap of the message kind's icon at the icon's own size (the size asked for is not
// used: the dialog scales the bitmap), or nil for the custom kind or when no icon loads. From
// Windows 8 on the shell's stock icon, else (or when that fails) the classic system icon.
VYR_API TVYRDib* LoadDialogIcon(HWND AWindow, TMsgDlgType AKind, int32_t ASize);

void VYR_UI_Dialogs_Impl_Win32_Initialization();
void VYR_UI_Dialogs_Impl_Win32_Finalization();
