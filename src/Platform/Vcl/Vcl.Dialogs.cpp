/*
 * Runs the system's open and save file dialogs from a component's settings. Execute without a
 * window picks a parent and passes it to the other Execute, which fills an OPENFILENAMEW, lets the
 * virtual DoExecute show the dialog and turns the result buffer into the file list. The save
 * dialog replaces DoExecute alone, so both dialogs share preparation and reading of results.
 */
#include "Vcl.Dialogs.h"

#include "Vcl.Forms.h"

#include <commdlg.h>

#include <vector>

VYR_IMPLEMENT_CLASS(TCommonDialog, TComponent)
VYR_IMPLEMENT_CLASS_F(TOpenDialog, TCommonDialog, &ComponentFactory<TOpenDialog>)
VYR_IMPLEMENT_CLASS_F(TSaveDialog, TOpenDialog, &ComponentFactory<TSaveDialog>)

namespace
{
// Large enough for many files chosen at once.
constexpr size_t FileBufferLength = 32767;

// Accepts \\server\share and C:\a.txt; C:a.txt is not absolute here, as the third character must
// be a backslash.
bool IsAbsoluteName(const String& AName)
{
  return (!AName.empty() && AName[0] == L'\\') || (AName.size() >= 3 && AName[1] == L':' && AName[2] == L'\\');
}
} // namespace

bool TCommonDialog::Execute()
{
  HWND parent = GetActiveWindow();
  if (!parent && Application)
    parent = Application->Handle();
  return Execute(parent);
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFiles(New<TStringList>()) {}

TOpenDialog::~TOpenDialog()
{
  FreeAndNil(FFiles);
}

DWORD TOpenDialog::OptionFlags(const TOpenOptions& AOptions)
{
  static constexpr struct
  {
    TOpenOption Option;
    DWORD Flag;
  } map[] = {
      {TOpenOption::ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {TOpenOption::ofHideReadOnly, OFN_HIDEREADONLY},
      {TOpenOption::ofAllowMultiSelect, OFN_ALLOWMULTISELECT},
      {TOpenOption::ofPathMustExist, OFN_PATHMUSTEXIST},
      {TOpenOption::ofFileMustExist, OFN_FILEMUSTEXIST},
      {TOpenOption::ofEnableSizing, OFN_ENABLESIZING},
      {TOpenOption::ofForceShowHidden, OFN_FORCESHOWHIDDEN},
  };
  DWORD result = OFN_EXPLORER;
  for (const auto& m : map)
    if (AOptions.Contains(m.Option))
      result |= m.Flag;
  return result;
}

void TOpenDialog::ReadFileNames(const Char* ABuffer, bool AMultiSelect, TStrings* AFiles)
{
  AFiles->Clear();
  const String first = ABuffer;
  // For C:\Data followed by a.txt, first has 7 characters and next starts at index 8. The
  // character after the first null is read in any case, so a single name needs a second null
  // behind it.
  const Char* next = ABuffer + first.size() + 1;
  if (!AMultiSelect || *next == 0)
  {
    if (!first.empty())
      AFiles->Add(first);
    return;
  }
  String folder = first;
  if (!folder.empty() && folder.back() != L'\\')
    folder += L'\\';
  while (*next)
  {
    const String name = next;
    AFiles->Add(IsAbsoluteName(name) ? name : folder + name);
    next += name.size() + 1;
  }
}

bool TOpenDialog::DoExecute(void* AParams)
{
  return GetOpenFileNameW(static_cast<OPENFILENAMEW*>(AParams)) != FALSE;
}

bool TOpenDialog::Execute(HWND AParentWnd)
{
  FFiles->Clear();
  std::vector<Char> buffer(FileBufferLength + 1, 0);
  // At most 32766 characters are copied, which leaves the zero fill as terminator.
  FFileName.copy(buffer.data(), std::min(FFileName.size(), FileBufferLength - 1));
  // The system's filter form: the pairs separated and ended by nulls.
  String filter;
  if (!FFilter.empty())
  {
    // The added null and the string's own terminator form the double null that ends the list.
    filter = FFilter + L'\0';
    for (Char& c : filter)
      if (c == L'|')
        c = L'\0';
  }
  OPENFILENAMEW params = {};
  params.lStructSize = sizeof(params);
  params.hwndOwner = AParentWnd;
  params.hInstance = GetModuleHandleW(nullptr);
  params.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  params.nFilterIndex = static_cast<DWORD>(FFilterIndex);
  params.lpstrFile = buffer.data();
  params.nMaxFile = static_cast<DWORD>(FileBufferLength);
  params.lpstrInitialDir = FInitialDir.empty() ? nullptr : FInitialDir.c_str();
  params.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
  params.Flags = OptionFlags(FOptions);
  if (Application)
    Application->ModalStarted();
  // Balances ModalStarted on every way out, a cancelled dialog included.
  TLeaveGuard finished([] {
    if (Application)
      Application->ModalFinished();
  });
  if (!DoExecute(&params))
    return false;
  ReadFileNames(buffer.data(), FOptions.Contains(TOpenOption::ofAllowMultiSelect), FFiles);
  FFileName = FFiles->Count() > 0 ? FFiles->Strings(0) : String();
  FFilterIndex = static_cast<int32_t>(params.nFilterIndex);
  return true;
}

bool TSaveDialog::DoExecute(void* AParams)
{
  return GetSaveFileNameW(static_cast<OPENFILENAMEW*>(AParams)) != FALSE;
}
