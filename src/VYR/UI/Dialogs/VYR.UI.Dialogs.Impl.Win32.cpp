#include "VYR.UI.Dialogs.Impl.Win32.h"

#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "Vcl.Forms.h"

#include <shlobj.h>

VYR_IMPLEMENT_CLASS(TVYRFileDialogVistaImpl, TVYRFileDialogImpl)
VYR_IMPLEMENT_CLASS(TVYRFileDialogOldImpl, TVYRFileDialogImpl)

namespace
{
// What the classic dialog's record and buffer hold: 65535 bytes, announced as whole characters.
constexpr size_t FileBufferBytes = 65535;
constexpr DWORD FileBufferChars = FileBufferBytes / sizeof(Char);

bool IsAbsoluteName(const String& AName)
{
  return (!AName.empty() && AName[0] == L'\\') || (AName.size() >= 4 && AName[1] == L':' && AName[2] == L'\\');
}

TVYRFileDialogImpl* CreateSystemImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave)
{
  if (TVYRFileDialogImpl* impl = TVYRFileDialogVistaImpl::TryCreate(AOwnerWindow, ADialog, ASave))
    return impl;
  return New<TVYRFileDialogOldImpl>(AOwnerWindow, ADialog, ASave);
}
} // namespace

void VYR_UI_Dialogs_Impl_Win32_Initialization()
{
  vyFileDialogCreateSystemImpl = &CreateSystemImpl;
  vyDialogIconLoader = &LoadDialogIcon;
}

void VYR_UI_Dialogs_Impl_Win32_Finalization()
{
  vyDialogIconLoader = nullptr;
  vyFileDialogCreateSystemImpl = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Message box icons

namespace
{
// Per message kind: the shell's stock icon (SIID_WARNING, SIID_ERROR, SIID_INFO twice) and the
// classic system icon (none for custom).
constexpr int32_t StockIconIds[4] = {78, 80, 79, 79};
constexpr int32_t ClassicIconIds[4] = {32515, 32513, 32516, 32514};

// The shell's stock icon record (the headers declare it only for newer system targets).
struct TStockIconInfo
{
  DWORD cbSize;
  HICON hIcon;
  int iSysImageIndex;
  int iIcon;
  WCHAR szPath[MAX_PATH];
};
using TSHGetStockIconInfo = HRESULT(WINAPI*)(int32_t ASiid, UINT AFlags, TStockIconInfo* AInfo);
constexpr UINT StockIconFlagIcon = 0x100;  // SHGSI_ICON
constexpr UINT StockIconFlagLarge = 0x000; // SHGSI_LARGEICON

// The stock icon of the kind in its large size, nil when the shell has none.
HICON LoadStockIcon(int32_t ASiid)
{
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  const auto proc = shell ? reinterpret_cast<TSHGetStockIconInfo>(
                                reinterpret_cast<void*>(GetProcAddress(shell, "SHGetStockIconInfo")))
                          : nullptr;
  if (!proc)
    return nullptr;
  TStockIconInfo info{};
  info.cbSize = sizeof(info);
  if (FAILED(proc(ASiid, StockIconFlagIcon | StockIconFlagLarge, &info)))
    return nullptr;
  return info.hIcon;
}

TSize IconSize(HICON AIcon)
{
  ICONINFO info{};
  if (!GetIconInfo(AIcon, &info))
    return TSize(0, 0);
  BITMAP bitmap{};
  TSize result(0, 0);
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap))
    result = TSize(bitmap.bmWidth, bitmap.bmHeight);
  else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap))
    result = TSize(bitmap.bmWidth, bitmap.bmHeight / 2); // the mask holds AND and XOR halves
  if (info.hbmColor)
    DeleteObject(info.hbmColor);
  if (info.hbmMask)
    DeleteObject(info.hbmMask);
  return result;
}
} // namespace

TVYRDib* LoadDialogIcon(HWND, TMsgDlgType AKind, int32_t)
{
  if (AKind == mtCustom)
    return nullptr;
  HICON icon = nullptr;
  bool owned = false;
  if (vyOSCheckVersion(6, 2))
  {
    icon = LoadStockIcon(StockIconIds[AKind]);
    owned = icon != nullptr;
  }
  if (!icon)
    icon = LoadIconW(nullptr, MAKEINTRESOURCEW(ClassicIconIds[AKind]));
  if (!icon)
    return nullptr;
  TLeaveGuard release([icon, owned] {
    if (owned)
      DestroyIcon(icon);
  });
  const TSize size = IconSize(icon);
  if (size.cx <= 0 || size.cy <= 0)
    return nullptr;
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(size.cx, size.cy));
  dib->Reset();
  DrawIconEx(dib->Handle(), 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL);
  GdiFlush();
  return dib.Release();
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialogVistaImpl

TVYRFileDialogVistaImpl* TVYRFileDialogVistaImpl::TryCreate(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave)
{
  if (!vyOSCheckVersion(6, 0))
    return nullptr;
  IFileDialog* dialog = nullptr;
  HRESULT hr;
  if (ASave)
    hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
        reinterpret_cast<void**>(&dialog));
  else
    hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
        reinterpret_cast<void**>(&dialog));
  if (FAILED(hr) || !dialog)
    return nullptr;
  return New<TVYRFileDialogVistaImpl>(AOwnerWindow, ADialog, ASave, dialog);
}

TVYRFileDialogVistaImpl::TVYRFileDialogVistaImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave,
    IFileDialog* AFileDialog)
    : TVYRFileDialogImpl(AOwnerWindow, ADialog, ASave), FFileDialog(AFileDialog)
{
}

void TVYRFileDialogVistaImpl::BeforeDestruction()
{
  if (FFileDialog)
  {
    // The dialog must not call an event sink that is going away.
    if (FCookie)
      FFileDialog->Unadvise(FCookie);
    FFileDialog->Release();
    FFileDialog = nullptr;
  }
  inherited::BeforeDestruction();
}

TVYRFileDialogVistaImpl::~TVYRFileDialogVistaImpl()
{
  CoFreeUnusedLibraries();
}

FILEOPENDIALOGOPTIONS TVYRFileDialogVistaImpl::ItemDialogOptions(const TVYRFileDialogOptions& AOptions)
{
  FILEOPENDIALOGOPTIONS result = 0;
  if (AOptions.Contains(ofOverwritePrompt))
    result |= FOS_OVERWRITEPROMPT;
  if (AOptions.Contains(ofAllowMultiSelect))
    result |= FOS_ALLOWMULTISELECT;
  if (AOptions.Contains(ofPathMustExist))
    result |= FOS_PATHMUSTEXIST;
  if (AOptions.Contains(ofFileMustExist))
    result |= FOS_FILEMUSTEXIST;
  if (AOptions.Contains(ofForceShowHidden))
    result |= FOS_FORCESHOWHIDDEN;
  return result;
}

void TVYRFileDialogVistaImpl::Initialize()
{
  TVYRFileDialog* dialog = Dialog();
  if (!dialog->Title().empty())
    FFileDialog->SetTitle(dialog->Title().c_str());
  if (!DefaultExts().empty())
    FFileDialog->SetDefaultExtension(DefaultExts().c_str());
  String folder = dialog->GetActualInitialDir();
  if (!dialog->FileName().empty())
  {
    FFileDialog->SetFileName(vyExtractFileName(dialog->FileName()).c_str());
    if (folder.empty())
      folder = vyExtractFilePath(dialog->FileName());
  }
  if (!folder.empty())
  {
    // A folder the shell cannot parse leaves the dialog in its default folder.
    IShellItem* item = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item))) &&
        item)
    {
      FFileDialog->SetFolder(item);
      item->Release();
    }
  }
  FFileDialog->SetOptions(ItemDialogOptions(dialog->Options()));
  FFileDialog->Advise(static_cast<IFileDialogEvents*>(this), &FCookie);
}

void TVYRFileDialogVistaImpl::InitializeFilter()
{
  const auto pairs = vyFileDialogFilterPairs(Dialog()->Filter());
  if (pairs.empty())
    return;
  FFilterTexts.clear();
  for (const auto& pair : pairs)
  {
    FFilterTexts.push_back(pair.first);
    FFilterTexts.push_back(pair.second);
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (size_t i = 0; i < FFilterTexts.size(); i += 2)
    specs.push_back({FFilterTexts[i].c_str(), FFilterTexts[i + 1].c_str()});
  FFileDialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  FFileDialog->SetFileTypeIndex(static_cast<UINT>(Dialog()->FilterIndex()));
}

bool TVYRFileDialogVistaImpl::Execute()
{
  Initialize();
  InitializeFilter();
  if (FAILED(FFileDialog->Show(OwnerWindow())))
    return false;
  QuerySeletectedFiles();
  UINT index = 0;
  if (SUCCEEDED(FFileDialog->GetFileTypeIndex(&index)))
    Dialog()->SetFilterIndex(static_cast<int32_t>(index));
  return true;
}

String TVYRFileDialogVistaImpl::GetItemName(IShellItem* AItem)
{
  if (!AItem)
    return String();
  LPWSTR name = nullptr;
  if (FAILED(AItem->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
  {
    name = nullptr;
    if (FAILED(AItem->GetDisplayName(SIGDN_NORMALDISPLAY, &name)) || !name)
      return String();
  }
  const String result = name;
  CoTaskMemFree(name);
  return vySimplifyLongFileName(result);
}

void TVYRFileDialogVistaImpl::QuerySeletectedFiles()
{
  TVYRStringList* files = Dialog()->Files();
  files->Clear();
  if (IsSave())
  {
    IShellItem* item = nullptr;
    if (SUCCEEDED(FFileDialog->GetResult(&item)) && item)
    {
      files->Add(GetItemName(item));
      item->Release();
    }
    return;
  }
  IFileOpenDialog* open = nullptr;
  if (FAILED(FFileDialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(&open))) || !open)
    return;
  IShellItemArray* items = nullptr;
  if (SUCCEEDED(open->GetResults(&items)) && items)
  {
    DWORD count = 0;
    items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i)
    {
      IShellItem* item = nullptr;
      if (SUCCEEDED(items->GetItemAt(i, &item)) && item)
      {
        files->Add(GetItemName(item));
        item->Release();
      }
      else
        files->Add(String());
    }
    items->Release();
  }
  open->Release();
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnFileOk(IFileDialog*)
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnFolderChange(IFileDialog*)
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnFolderChanging(IFileDialog*, IShellItem*)
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE* AResponse)
{
  // The dialog reads the answer: the default one, never an unset value.
  if (AResponse)
    *AResponse = FDEOR_DEFAULT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnSelectionChange(IFileDialog*)
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnShareViolation(IFileDialog*, IShellItem*,
    FDE_SHAREVIOLATION_RESPONSE* AResponse)
{
  if (AResponse)
    *AResponse = FDESVR_DEFAULT;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TVYRFileDialogVistaImpl::OnTypeChange(IFileDialog*)
{
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialogOldImpl

TVYRFileDialogOldImpl::TVYRFileDialogOldImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave)
    : TVYRFileDialogImpl(AOwnerWindow, ADialog, ASave)
{
  AllocFilterStr();
  PrepareConst();
  FInitialDir = ADialog->GetActualInitialDir();
  FTitle = ADialog->Title();
  // The record names one extension; the system appends it to a name typed without one.
  FDefaultExt = DefaultExts().substr(0, DefaultExts().find(L';'));
  FParams.lStructSize = sizeof(OPENFILENAMEW);
  FParams.hInstance = GetModuleHandleW(nullptr);
  FParams.hwndOwner = OwnerWindow();
  FParams.lpfnHook = &DialogHook;
  FParams.lpstrFilter = FFilterText.empty() ? nullptr : FFilterText.c_str();
  FParams.lpstrInitialDir = FInitialDir.empty() ? nullptr : FInitialDir.c_str();
  FParams.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
  FParams.nFilterIndex = static_cast<DWORD>(ADialog->FilterIndex());
  FParams.lpstrDefExt = FDefaultExt.empty() ? nullptr : FDefaultExt.c_str();
  FParams.Flags = PrepareFlags(ADialog->Options());
  FParams.lpstrFile = FFileBuffer.data();
  FParams.nMaxFile = FileBufferChars;
}

DWORD TVYRFileDialogOldImpl::PrepareFlags(const TVYRFileDialogOptions& AOptions)
{
  static constexpr struct
  {
    TVYRFileDialogOption Option;
    DWORD Flag;
  } map[] = {
      {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {ofHideReadOnly, OFN_HIDEREADONLY},
      {ofAllowMultiSelect, OFN_ALLOWMULTISELECT},
      {ofPathMustExist, OFN_PATHMUSTEXIST},
      {ofFileMustExist, OFN_FILEMUSTEXIST},
      {ofEnableSizing, OFN_ENABLESIZING},
      {ofForceShowHidden, OFN_FORCESHOWHIDDEN},
  };
  DWORD result = OFN_ENABLEHOOK;
  for (const auto& m : map)
    if (AOptions.Contains(m.Option))
      result |= m.Flag;
  return result | OFN_EXPLORER;
}

void TVYRFileDialogOldImpl::AllocFilterStr()
{
  FFilterText.clear();
  if (Dialog()->Filter().empty())
    return;
  FFilterText = Dialog()->Filter() + L'\0';
  for (Char& c : FFilterText)
    if (c == L'|')
      c = L'\0';
}

void TVYRFileDialogOldImpl::PrepareConst()
{
  // Room for the announced characters and one more null, so a full buffer still ends in one.
  FFileBuffer.assign(FileBufferChars + 1, L'\0');
  const String& name = Dialog()->FileName();
  name.copy(FFileBuffer.data(), std::min<size_t>(name.size(), FileBufferChars - 1));
}

void TVYRFileDialogOldImpl::GetFileNames(const Char* ABuffer, bool AMultiSelect, TVYRStringList* AFiles)
{
  const String first = ABuffer;
  const Char* next = ABuffer + first.size() + 1;
  if (!AMultiSelect || *next == 0)
  {
    AFiles->Add(first);
    return;
  }
  const String folder = vyIncludeTrailingPathDelimiter(first);
  while (*next)
  {
    const String name = next;
    AFiles->Add(IsAbsoluteName(name) ? name : folder + name);
    next += name.size() + 1;
  }
}

bool TVYRFileDialogOldImpl::Execute()
{
  const BOOL ok = IsSave() ? GetSaveFileNameW(&FParams) : GetOpenFileNameW(&FParams);
  if (!ok)
    return false;
  GetFileNames(FFileBuffer.data(), !IsSave() && Dialog()->Options().Contains(ofAllowMultiSelect), Dialog()->Files());
  Dialog()->SetFilterIndex(static_cast<int32_t>(FParams.nFilterIndex));
  return true;
}

void TVYRFileDialogOldImpl::CenterWindow(HWND AWindow)
{
  HMONITOR monitor = nullptr;
  TCustomForm* form = Screen ? Screen->ActiveForm() : nullptr;
  if (!form && Application)
    form = Application->MainForm();
  if (form && form->HandleAllocated())
    monitor = MonitorFromWindow(form->Handle(), MONITOR_DEFAULTTOPRIMARY);
  if (!monitor)
    monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  RECT window;
  if (!GetMonitorInfoW(monitor, &info) || !GetWindowRect(AWindow, &window))
    return;
  const RECT& m = info.rcMonitor;
  const int32_t width = window.right - window.left, height = window.bottom - window.top;
  const int32_t x = m.left + (m.right - m.left - width) / 2;
  const int32_t y = m.top + (m.bottom - m.top - height) / 3;
  SetWindowPos(AWindow, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT_PTR CALLBACK TVYRFileDialogOldImpl::DialogHook(HWND AWindow, UINT AMessage, WPARAM, LPARAM ALParam)
{
  if (AMessage == WM_INITDIALOG)
    CenterWindow(AWindow);
  else if (AMessage == WM_NOTIFY && reinterpret_cast<NMHDR*>(ALParam)->code == CDN_INITDONE)
  {
    // The hook's window is a child of the real dialog.
    HWND dialog = GetParent(AWindow);
    CenterWindow(dialog);
    SetForegroundWindow(dialog);
  }
  return 0;
}
