// The class library's common dialogs: the system's classic open and save dialogs (comdlg32)
// behind a component that keeps their settings and results.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Classes.Strings.h"

// The dialogs' options. Scoped: the library's own file dialog has options of the same names.
enum class TOpenOption
{
  ofOverwritePrompt,
  ofHideReadOnly,
  ofAllowMultiSelect,
  ofPathMustExist,
  ofFileMustExist,
  ofEnableSizing,
  ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption, 7>;

// A dialog shown modally over a parent window.
class VYR_API TCommonDialog : public TComponent
{
  VYR_CLASS(TCommonDialog, TComponent)
public:
  using TComponent::TComponent;
  // Over the active window of the application (its own window when there is none).
  bool Execute();
  // True when the user confirmed the dialog.
  virtual bool Execute(HWND AParentWnd) = 0;
};

class VYR_API TOpenDialog : public TCommonDialog
{
  VYR_CLASS(TOpenDialog, TCommonDialog)
public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;

  using TCommonDialog::Execute;
  // The system's open dialog; a cancelled (or failed) one changes nothing but Files, which it
  // clears.
  bool Execute(HWND AParentWnd) override;

  // The chosen file (the first of several).
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& AValue) { FFileName = AValue; }
  // Every chosen file with its full path.
  TStrings* Files() const { return FFiles; }
  // Pairs of description and pattern list separated by "|".
  const String& Filter() const { return FFilter; }
  void SetFilter(const String& AValue) { FFilter = AValue; }
  // 1-based index of the chosen pair.
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t AValue) { FFilterIndex = AValue; }
  const String& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const String& AValue) { FInitialDir = AValue; }
  const TOpenOptions& Options() const { return FOptions; }
  void SetOptions(const TOpenOptions& AValue) { FOptions = AValue; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& AValue) { FTitle = AValue; }

  // The system's flags for the options (explorer style always).
  static DWORD OptionFlags(const TOpenOptions& AOptions);
  // The files of a result buffer: one full name, or with multiple selection a folder followed by
  // names (null-separated, ended by an empty one).
  static void ReadFileNames(const Char* ABuffer, bool AMultiSelect, TStrings* AFiles);

protected:
  // The system's dialog: GetOpenFileNameW here, GetSaveFileNameW for the save dialog.
  virtual bool DoExecute(void* AParams);

private:
  String FFileName;
  TStringList* FFiles;
  String FFilter;
  int32_t FFilterIndex = 1;
  String FInitialDir;
  TOpenOptions FOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};
  String FTitle;
};

class VYR_API TSaveDialog : public TOpenDialog
{
  VYR_CLASS(TSaveDialog, TOpenDialog)
public:
  using TOpenDialog::TOpenDialog;

protected:
  bool DoExecute(void* AParams) override;
};
