// Dialogs. The file dialog component: it keeps the settings of an open or save dialog, remembers
// the last folder per purpose, completes the extension of saved names and runs one of the
// system's dialogs through an implementation object (the item dialog or the classic dialog, in
// VYR.UI.Dialogs.Impl.Win32; the class library's dialog in the base implementation here).
#pragma once

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Classes.StringList.h"

#include <utility>
#include <vector>

enum TVYRFileDialogOption
{
  ofOverwritePrompt,
  ofHideReadOnly,
  ofAllowMultiSelect,
  ofPathMustExist,
  ofFileMustExist,
  ofEnableSizing,
  ofForceShowHidden,
  ofAutoExtension
};
VYR_ENUM_TYPEINFO(TVYRFileDialogOption, ofOverwritePrompt, ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist,
    ofFileMustExist, ofEnableSizing, ofForceShowHidden, ofAutoExtension)
using TVYRFileDialogOptions = TSet<TVYRFileDialogOption, 8>;

class TVYRFileDialogImpl;

class VYR_API TVYRFileDialog : public TComponent
{
  VYR_CLASS(TVYRFileDialog, TComponent)
public:
  explicit TVYRFileDialog(TComponent* AOwner);
  ~TVYRFileDialog() override;

  // Shows the open (ASave false) or save dialog modally over the window (0: the application's).
  // False when cancelled or failed: FileName and MRUPaths stay, Files is empty. The process's
  // current folder is the same afterwards.
  bool Execute(bool ASave, HWND AOwnerWindow = nullptr);
  // The item dialog where the system has one, else the classic dialog.
  virtual TVYRFileDialogImpl* CreateImpl(bool ASave, HWND AOwnerWindow);
  // InitialDir; without it the folder remembered under MRUId (empty when none).
  String GetActualInitialDir() const;
  // The name with the extension of the chosen filter pair: an extension that any pair lists is
  // replaced, another one kept and the chosen one appended. Unchanged for the all-files pattern
  // or a filter index outside the pairs.
  String AutoExtension(const String& AFileName) const;

  // name=folder lines, one per MRUId; lives from the class constructor to the class destructor.
  static TVYRStringList* MRUPaths();

  const String& FileName() const { return FFileName; }
  void SetFileName(const String& AValue) { FFileName = AValue; }
  TVYRStringList* Files() const { return FFiles; }
  const String& Filter() const { return FFilter; }
  void SetFilter(const String& AValue) { FFilter = AValue; }
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t AValue) { FFilterIndex = AValue; }
  const String& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const String& AValue) { FInitialDir = AValue; }
  const String& MRUId() const { return FMRUId; }
  void SetMRUId(const String& AValue) { FMRUId = AValue; }
  const TVYRFileDialogOptions& Options() const { return FOptions; }
  void SetOptions(const TVYRFileDialogOptions& AValue) { FOptions = AValue; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& AValue) { FTitle = AValue; }

  VYR_PUBLISHED_BEGIN(TVYRFileDialog)
    VYR_PROPERTY(Filter),
    VYR_PROPERTY(FilterIndex).Default(0),
    VYR_PROPERTY(MRUId),
    VYR_PROPERTY(Options).Default(TVYRFileDialogOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofAutoExtension}),
    VYR_PROPERTY(Title),
  VYR_PUBLISHED_END

private:
  String FFileName;
  TVYRStringList* FFiles;
  String FFilter;
  int32_t FFilterIndex = 0;
  String FInitialDir;
  String FMRUId;
  TVYRFileDialogOptions FOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofAutoExtension};
  String FTitle;
};

// One run of a dialog for a file dialog component; lives for one Execute. The base runs the class
// library's open or save dialog.
class VYR_API TVYRFileDialogImpl : public TVYRUnknownObject
{
  VYR_CLASS(TVYRFileDialogImpl, TVYRUnknownObject)
public:
  // An owner window of 0 becomes the application's window; a save dialog gathers the default
  // extensions of the filter.
  TVYRFileDialogImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave);

  virtual bool Execute();

  // The filter's pattern lists without their "*.", joined by ";" ("txt;m3u;m3u8").
  const String& DefaultExts() const { return FDefaultExts; }
  TVYRFileDialog* Dialog() const { return FDialog; }
  HWND OwnerWindow() const { return FOwnerWindow; }
  bool IsSave() const { return FSave; }

protected:
  void PopulateDefaultExts();

private:
  TVYRFileDialog* FDialog;
  bool FSave;
  String FDefaultExts;
  HWND FOwnerWindow;
};

// The pairs of a filter ("Text|*.txt|Music|*.mp3;*.ogg"): description and pattern list; a
// trailing unpaired part is left out.
VYR_API std::vector<std::pair<String, String>> vyFileDialogFilterPairs(const String& AFilter);

// The system's dialogs stand in a module above this one, whose start-up installs their factory
// here (nil before and after: CreateImpl then gives the base implementation).
using TVYRFileDialogImplFactory = TVYRFileDialogImpl* (*)(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave);
extern TVYRFileDialogImplFactory vyFileDialogCreateSystemImpl;

void VYR_UI_Dialogs_TVYRFileDialog_ClassConstructor();
void VYR_UI_Dialogs_TVYRFileDialog_ClassDestructor();
