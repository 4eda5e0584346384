#include "VYR.UI.Dialogs.h"

#include "VYR.UI.Application.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Strings.Routines.h"
#include "Vcl.Dialogs.h"
#include "Vcl.Forms.h"

VYR_IMPLEMENT_CLASS_F(TVYRFileDialog, TComponent, &ComponentFactory<TVYRFileDialog>)
VYR_IMPLEMENT_CLASS(TVYRFileDialogImpl, TVYRUnknownObject)

TVYRFileDialogImplFactory vyFileDialogCreateSystemImpl = nullptr;

namespace
{
TVYRStringList* FileDialogMRUPaths = nullptr;

std::vector<String> Split(const String& AText, Char ADelimiter)
{
  std::vector<String> result;
  size_t start = 0;
  for (;;)
  {
    const size_t end = AText.find(ADelimiter, start);
    result.push_back(AText.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos)
      return result;
    start = end + 1;
  }
}

// The library's options that the class library's dialog shares by name.
TOpenOptions ToOpenOptions(const TVYRFileDialogOptions& AOptions)
{
  static constexpr struct
  {
    TVYRFileDialogOption From;
    TOpenOption To;
  } map[] = {
      {ofOverwritePrompt, TOpenOption::ofOverwritePrompt},
      {ofHideReadOnly, TOpenOption::ofHideReadOnly},
      {ofAllowMultiSelect, TOpenOption::ofAllowMultiSelect},
      {ofPathMustExist, TOpenOption::ofPathMustExist},
      {ofFileMustExist, TOpenOption::ofFileMustExist},
      {ofEnableSizing, TOpenOption::ofEnableSizing},
      {ofForceShowHidden, TOpenOption::ofForceShowHidden},
  };
  TOpenOptions result;
  for (const auto& m : map)
    if (AOptions.Contains(m.From))
      result.Include(m.To);
  return result;
}
} // namespace

void VYR_UI_Dialogs_TVYRFileDialog_ClassConstructor()
{
  FileDialogMRUPaths = New<TVYRStringList>();
}

void VYR_UI_Dialogs_TVYRFileDialog_ClassDestructor()
{
  FreeAndNil(FileDialogMRUPaths);
}

std::vector<std::pair<String, String>> vyFileDialogFilterPairs(const String& AFilter)
{
  std::vector<std::pair<String, String>> result;
  if (AFilter.empty())
    return result;
  const std::vector<String> parts = Split(AFilter, L'|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    result.emplace_back(parts[i], parts[i + 1]);
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialog

TVYRFileDialog::TVYRFileDialog(TComponent* AOwner) : TComponent(AOwner), FFiles(New<TVYRStringList>()) {}

TVYRFileDialog::~TVYRFileDialog()
{
  FreeAndNil(FFiles);
}

TVYRStringList* TVYRFileDialog::MRUPaths()
{
  return FileDialogMRUPaths;
}

TVYRFileDialogImpl* TVYRFileDialog::CreateImpl(bool ASave, HWND AOwnerWindow)
{
  if (vyFileDialogCreateSystemImpl)
    return vyFileDialogCreateSystemImpl(AOwnerWindow, this, ASave);
  return New<TVYRFileDialogImpl>(AOwnerWindow, this, ASave);
}

String TVYRFileDialog::GetActualInitialDir() const
{
  if (!FInitialDir.empty())
    return FInitialDir;
  if (!FMRUId.empty() && FileDialogMRUPaths)
    return FileDialogMRUPaths->GetValueFromName(FMRUId);
  return String();
}

String TVYRFileDialog::AutoExtension(const String& AFileName) const
{
  const std::vector<String> parts = Split(FFilter, L'|');
  const int32_t f = FFilterIndex;
  if (FFilter.empty() || f <= 0 || 2 * f - 1 >= static_cast<int32_t>(parts.size()))
    return AFileName;
  const String chosen = vyTrim(Split(parts[2 * f - 1], L';').front());
  if (chosen.empty() || chosen == L"*.*")
    return AFileName;
  const String extension = chosen.substr(1);
  // Whether the name already has an extension of any pair: then it is replaced, not doubled.
  const String current = vyExtractFileExt(AFileName);
  bool listed = false;
  if (!current.empty())
    for (const auto& pair : vyFileDialogFilterPairs(FFilter))
      for (const String& pattern : Split(pair.second, L';'))
        if (vySameText(vyTrim(pattern), L"*" + current))
          listed = true;
  if (listed)
    return vyChangeFileExt(AFileName, extension);
  return AFileName + extension;
}

bool TVYRFileDialog::Execute(bool ASave, HWND AOwnerWindow)
{
  const String currentDir = vyGetCurrentDir();
  Application->ModalStarted();
  TVYRFileDialogImpl* impl = nullptr;
  TLeaveGuard finish([&] {
    FreeAndNil(impl);
    Application->ModalFinished();
    vySetCurrentDir(currentDir);
  });
  impl = CreateImpl(ASave, AOwnerWindow);
  FFiles->Clear();
  const bool result = impl->Execute();
  if (result)
  {
    FFileName = FFiles->Count() > 0 ? FFiles->GetString(0) : String();
    if (ASave && FOptions.Contains(ofAutoExtension))
      FFileName = AutoExtension(FFileName);
    if (!FMRUId.empty() && FileDialogMRUPaths)
      FileDialogMRUPaths->SetValueFromName(FMRUId, vyExtractFilePath(FFileName));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRFileDialogImpl

TVYRFileDialogImpl::TVYRFileDialogImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave)
    : FDialog(ADialog), FSave(ASave), FOwnerWindow(AOwnerWindow ? AOwnerWindow : TVYRApplication::GetHandle())
{
  if (ASave)
    PopulateDefaultExts();
}

void TVYRFileDialogImpl::PopulateDefaultExts()
{
  String result;
  for (const auto& pair : vyFileDialogFilterPairs(FDialog->Filter()))
  {
    String list = pair.second;
    for (size_t at = list.find(L"*."); at != String::npos; at = list.find(L"*.", at))
      list.erase(at, 2);
    if (!result.empty() && result.back() != L';')
      result += L';';
    result += list;
  }
  while (!result.empty() && result.back() == L';')
    result.pop_back();
  FDefaultExts = result;
}

bool TVYRFileDialogImpl::Execute()
{
  TFreeGuard<TOpenDialog> dialog(FSave ? New<TSaveDialog>(nullptr) : New<TOpenDialog>(nullptr));
  dialog->SetFilter(FDialog->Filter());
  dialog->SetFilterIndex(FDialog->FilterIndex());
  dialog->SetFileName(FDialog->FileName());
  dialog->SetInitialDir(FDialog->GetActualInitialDir());
  dialog->SetTitle(FDialog->Title());
  dialog->SetOptions(ToOpenOptions(FDialog->Options()));
  if (!dialog->Execute(FOwnerWindow))
    return false;
  for (int32_t i = 0; i < dialog->Files()->Count(); ++i)
    FDialog->Files()->Add(dialog->Files()->Strings(i));
  FDialog->SetFilterIndex(dialog->FilterIndex());
  return true;
}
