// Dialogs. The file dialog component: it keeps the settings of an open or save dialog, remembers
// the last folder per purpose, completes the extension of saved names and runs one of the
// system's dialogs through an implementation object (the item dialog or the classic dialog, in
// VYR.UI.Dialogs.Impl.Win32; the class library's dialog in the base implementation here).
// The code-built modal dialogs: the dialog bases with their OK, Cancel and Apply row, the
// localizable standard texts, the input, memo and select query dialogs and the message box.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "System.Classes.h"
#include "System.UITypes.Dialogs.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include "VYR.Classes.StringList.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.Memo.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Forms.h"

#include <functional>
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

  VYR_PUBLISHED(TVYRFileDialog)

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

// ---------------------------------------------------------------------------------------------
// Standard dialog texts

// The texts every dialog of the library shows; the host localizes them after loading a language.
class VYR_API TVYRDialogsStrs
{
public:
  TVYRDialogsStrs() = delete;

  // Every text back to its default, and the size suffixes of the string routines to B, KB, MB, GB.
  static void ResetLocalization();
  // The defaults, then section "CommonDialogs" of the current language file: "L1", "L2", "B3",
  // "B4", the button texts "BS", the captions "MsgBoxCaptions" and "SizePrefixes" (parts by
  // position, "|"-separated; a missing or empty part keeps its default).
  static void ApplyLocalization();

  static String ButtonApply();
  static void SetButtonApply(const String& AValue);
  static String FolderBrowserCaption();
  static void SetFolderBrowserCaption(const String& AValue);
  static String FolderBrowserNewFolder();
  static void SetFolderBrowserNewFolder(const String& AValue);
  static String FolderBrowserRecursive();
  static void SetFolderBrowserRecursive(const String& AValue);
  static String MsgDlgButtons(TMsgDlgBtn AButton);
  static void SetMsgDlgButtons(TMsgDlgBtn AButton, const String& AValue);
  static String MsgDlgCaptions(TMsgDlgType AType);
  static void SetMsgDlgCaptions(TMsgDlgType AType, const String& AValue);
};

// ---------------------------------------------------------------------------------------------
// Dialog bases

// A code-built modal form on which Enter applies and closes with OK and Escape closes with Cancel.
class VYR_API TVYRCustomDialog : public TVYRForm
{
  VYR_CLASS(TVYRCustomDialog, TVYRForm)
public:
  using TVYRForm::TVYRForm;
  void AfterConstruction() override;

  virtual bool CanApply() { return true; }
  virtual void DoApply(TObject* ASender) {}

protected:
  // The active control hears the key first. Enter applies while CanApply, and is swallowed
  // otherwise (Ctrl+Enter must not close a dialog whose values are refused); Escape cancels.
  bool DialogChar(TMessage& AMessage) override;
};

// The dialog base with the row of OK, Cancel and (hidden) Apply buttons below a content that
// descendants place from the top; the form fits itself to both when shown.
class VYR_API TVYRCustomInputDialog : public TVYRCustomDialog
{
  VYR_CLASS(TVYRCustomInputDialog, TVYRCustomDialog)
public:
  using TVYRCustomDialog::TVYRCustomDialog;
  void AfterConstruction() override;

  TVYRButton* ButtonOK() const { return FButtonOK; }
  TVYRButton* ButtonCancel() const { return FButtonCancel; }
  TVYRButton* ButtonApply() const { return FButtonApply; }
  bool HasChanges() const { return FHasChanges; }
  void SetHasChanges(bool AValue);
  // The content rectangle of the last layout pass (empty before the first).
  const TRect& ContentRect() const { return FContentRect; }

  void DoApply(TObject* ASender) override;
  // The buttons, read from the dialog texts now; descendants make their content first.
  virtual void CreateControls();
  // Runs once for every ending with Cancel: the Cancel button, Escape, the close box.
  virtual void DoCancel(TObject* ASender) {}
  virtual void DoModified(TObject* ASender) { SetHasChanges(true); }
  // Places the button row at the rectangle's top; a descendant places its content above first.
  virtual void PlaceControls(TRect& ARect);
  // Apply needs CanApply and a change, OK needs CanApply, Cancel is always enabled.
  void UpdateButtons();
  // The layout pass on the client area, then the client size fitted to it (done on showing).
  void PlaceAndFit();

protected:
  void AfterFormCreate() override;
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void DoClose(TCloseAction& AAction) override;
  void DoShow() override;
  void DpiChanged() override;
  void Resize() override;
  // The client rectangle less the padding.
  TRect PaddedClientRect();
  void LayoutPass(const TRect& AContent);

private:
  void CancelOnce(TObject* ASender);

  TVYRButton* FButtonOK = nullptr;
  TVYRButton* FButtonCancel = nullptr;
  TVYRButton* FButtonApply = nullptr;
  bool FHasChanges = false;
  bool FConstructed = false;
  bool FPlacing = false;
  bool FCancelDone = false;
  TRect FContentRect;
};

// A dialog of labelled fields, one label and one editor per field (the editor's Tag is its
// field's index); the form owns both.
class VYR_API TVYRCustomInputQueryDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TVYRCustomInputQueryDialog, TVYRCustomInputDialog)
public:
  using TVYRCustomInputDialog::TVYRCustomInputDialog;

  // The fields, the buttons, and the first editor as the active control.
  void Initialize(int32_t ACount);
  int32_t FieldCount() const { return static_cast<int32_t>(FEditors.size()); }
  TVYRLabel* Labels(int32_t AIndex) const { return FLabels.at(AIndex); }
  TWinControl* Editors(int32_t AIndex) const { return FEditors.at(AIndex); }

  virtual void CreateEditors(int32_t ACount);
  virtual TClass GetEditClass() = 0;
  virtual void InitializeEdit(TWinControl* AEditor) = 0;
  // Each label, then its editor, from the top; the button row 10 below the last editor.
  virtual void PlaceEditors(TRect& ARect);
  void PlaceControls(TRect& ARect) override;

private:
  std::vector<TVYRLabel*> FLabels;
  std::vector<TWinControl*> FEditors;
};

// (Sender, field index, field text, var valid).
using TVYRInputQueryValidateEvent = std::function<void(TObject* Sender, int32_t AIndex, const String& AText, bool& AValid)>;

// Asks for one or several texts or numbers.
class VYR_API TVYRInputQueryDialog : public TVYRCustomInputQueryDialog
{
  VYR_CLASS(TVYRInputQueryDialog, TVYRCustomInputQueryDialog)
public:
  using TVYRCustomInputQueryDialog::TVYRCustomInputQueryDialog;

  // Each shows the dialog modally over the owner and answers True for OK, which writes the
  // fields back. Prompts and values of different lengths raise EInvalidArgument before any window.
  static bool Execute(const String& ACaption, const String& APrompt, String& AText, TComponent* AOwner = nullptr,
      const TVYRInputQueryValidateEvent& AValidate = nullptr);
  static bool Execute(const String& ACaption, const std::vector<String>& APrompts, std::vector<Variant>& AValues,
      TComponent* AOwner = nullptr, const TVYRInputQueryValidateEvent& AValidate = nullptr);
  static bool Execute(const String& ACaption, const String& APrompt, Variant& AValue, TComponent* AOwner = nullptr,
      const TVYRInputQueryValidateEvent& AValidate = nullptr);

  // The fields for the prompts and values: the mask follows each value's type.
  void SetFields(const std::vector<String>& APrompts, const std::vector<Variant>& AValues);
  TVYREdit* Edits(int32_t AIndex) const { return static_cast<TVYREdit*>(Editors(AIndex)); }
  const TVYRInputQueryValidateEvent& Validate() const { return FValidate; }
  void SetValidate(const TVYRInputQueryValidateEvent& AValue) { FValidate = AValue; }

  // The validation procedure's verdict on every field, in order; True without one.
  bool CanApply() override;
  TClass GetEditClass() override;
  void InitializeEdit(TWinControl* AEditor) override;

private:
  void EditChanged(TObject* ASender);

  TVYRInputQueryValidateEvent FValidate;
};

// Asks for one string of a list, in a combo box in list mode.
class VYR_API TVYRSelectQueryDialog : public TVYRCustomInputQueryDialog
{
  VYR_CLASS(TVYRSelectQueryDialog, TVYRCustomInputQueryDialog)
public:
  using TVYRCustomInputQueryDialog::TVYRCustomInputQueryDialog;

  // True for OK, which writes the selected index back; an empty list gives a disabled choice.
  static bool Execute(const String& ACaption, const String& APrompt, TVYRStringList* AList, int32_t& AIndex,
      TComponent* AOwner = nullptr);

  // The field for the prompt, the list's lines and the selected index.
  void SetList(const String& APrompt, TVYRStringList* AList, int32_t AIndex);
  TVYRComboBox* ComboBox() const { return static_cast<TVYRComboBox*>(Editors(0)); }

  // Only while an item is selected.
  bool CanApply() override;
  TClass GetEditClass() override;
  void InitializeEdit(TWinControl* AEditor) override;
};

// Asks for a multi-line text in a sizable dialog that remembers its size for the process.
class VYR_API TVYRMemoQueryDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TVYRMemoQueryDialog, TVYRCustomInputDialog)
public:
  // For the form of that window (else the application).
  explicit TVYRMemoQueryDialog(HWND AOwnerWindow);

  static bool Execute(const String& ACaption, String& AText, TPopupMenu* APopupMenu = nullptr, HWND AOwnerWindow = nullptr);
  static bool Execute(const String& ACaption, TStrings* AStrings, TPopupMenu* APopupMenu = nullptr, HWND AOwnerWindow = nullptr);

  TVYRMemo* Memo() const { return FMemo; }
  // The client size the dialog was last left at, at 96 DPI; Assigned false before the first.
  static TSize DialogSize();
  static bool DialogSizeAssigned();
  // Forgets the remembered size (the next dialog opens at the default size).
  static void ResetDialogSize();
  // Remembers the dialog's present client size.
  void StoreDialogSize();

  void CreateControls() override;
  void PlaceControls(TRect& ARect) override;

protected:
  void AfterFormCreate() override;

private:
  void MemoKeyDown(TObject* ASender, uint16_t& AKey, TShiftState AShift);

  TVYRMemo* FMemo = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Message box

// The styled message box: the system's MB_ flags in, the system's result identifiers out.
class VYR_API TVYRMessageDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TVYRMessageDialog, TVYRCustomInputDialog)
public:
  explicit TVYRMessageDialog(TComponent* AOwner) : TVYRCustomInputDialog(AOwner, 0) {}
  ~TVYRMessageDialog() override;

  // The buttons, kind, caption and bring-to-front flag from the MB_ flags.
  void Initialize(uint32_t AFlags);
  TVYRLabel* MessageLabel() const { return FMessageLabel; }
  TMsgDlgType Kind() const { return FKind; }
  TVYRDib* Icon() const { return FIcon; }
  const TRect& IconRect() const { return FIconRect; }
  bool BringToFront() const { return FBringToFront; }
  virtual int32_t GetImageSize();
  // The icon of the kind; a failure leaves the dialog without one.
  void LoadImage();

  void CreateControls() override;
  void PlaceControls(TRect& ARect) override;

  // The kind that the icon bits of the flags give.
  static TMsgDlgType KindOfFlags(uint32_t AFlags);

protected:
  void AfterFormCreate() override;
  void DoShow() override;
  void Paint() override;

private:
  TVYRLabel* FMessageLabel = nullptr;
  TMsgDlgType FKind = mtCustom;
  TVYRDib* FIcon = nullptr;
  TRect FIconRect;
  bool FBringToFront = false;
};

// The message box over the window (0: the application's main form); answers 1 OK, 2 Cancel,
// 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
VYR_API int32_t vyMessageBox(HWND AWindow, const String& AText, const String& ACaption, uint32_t AFlags);
// One OK button over the active form, with its caption (the application's title without one).
VYR_API void vyShowMessage(const String& AText);
// The system sound of the kind.
VYR_API void vyMessageBeep(TMsgDlgType AKind);

// The icon loader stands in the module above (VYR.UI.Dialogs.Impl.Win32), whose start-up installs
// it here; without it message boxes show no icon.
using TVYRDialogIconLoader = TVYRDib* (*)(HWND AWindow, TMsgDlgType AKind, int32_t ASize);
extern TVYRDialogIconLoader vyDialogIconLoader;

void VYR_UI_Dialogs_TVYRDialogsStrs_ClassConstructor();
void VYR_UI_Dialogs_TVYRDialogsStrs_ClassDestructor();
void VYR_UI_Dialogs_TVYRFileDialog_ClassConstructor();
void VYR_UI_Dialogs_TVYRFileDialog_ClassDestructor();

// ---------------------------------------------------------------------------------------------
// Progress dialog and language dialog

class TVYRAeroPeek;
class TVYRImageComboBox;
class TVYRImageList;
class TVYRIniFile;
class TVYRProgressBar;
struct TVYRLocalizationInfo;

// A tool window for a long operation on the main thread: a text line, a progress bar and a
// Cancel button, fed by the caller's Progress calls. Each call processes the application's
// messages, so the window paints and its Cancel answers while the operation runs. The caller
// hides or frees the dialog.
class VYR_API TVYRProgressDialog : public TVYRForm
{
  VYR_CLASS(TVYRProgressDialog, TVYRForm)
public:
  explicit TVYRProgressDialog(TComponent* AOwner);
  ~TVYRProgressDialog() override;
  void AfterConstruction() override;

  // Positions and totals are 64-bit: byte counts of large copies. OnCancel may run inside.
  virtual void Progress(int64_t APosition, int64_t ATotal, const String& AText);
  // The button click, Escape and the close box end here: the button is disabled, then OnCancel.
  void Cancel();

  const String& ProgressCaption() const { return FProgressCaption; }
  void SetProgressCaption(const String& AValue) { FProgressCaption = AValue; }
  bool ShowProgressInCaption() const { return FShowProgressInCaption; }
  void SetShowProgressInCaption(bool AValue) { FShowProgressInCaption = AValue; }
  const String& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const String& AValue) { FDefaultText = AValue; }
  TVYRLabel* TextLabel() const { return FTextLabel; }
  TVYRProgressBar* ProgressBar() const { return FProgressBar; }
  TVYRButton* ButtonCancel() const { return FButtonCancel; }
  // The taskbar button's progress, while shown with ShowInTaskBar stAlways.
  TVYRAeroPeek* AeroPeek() const { return FAeroPeek; }

  TNotifyEvent OnCancel;

protected:
  virtual TVYRAeroPeek* CreateAeroPeek();
  // The window belongs to the owner form, so it stays above that form.
  void CreateParams(TCreateParams& AParams) override;
  // Escape cancels, shown modally too: it sets no modal result.
  bool DialogChar(TMessage& AMessage) override;
  void DoClose(TCloseAction& AAction) override;
  void DoShow() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  // The close box of a modal run cancels and sets no modal result.
  void WndProc(TMessage& AMessage) override;

private:
  String FProgressCaption;
  bool FShowProgressInCaption = false;
  String FDefaultText;
  TVYRLabel* FTextLabel = nullptr;
  TVYRProgressBar* FProgressBar = nullptr;
  TVYRButton* FButtonCancel = nullptr;
  TVYRAeroPeek* FAeroPeek = nullptr;
  // Inside DoShow, whose first Progress call must not run other messages within Show.
  bool FShowing = false;
};

// Called for each language with its settings file and a tag that names it to the caller.
using TVYRLanguageDialogEnumProc = std::function<void(TVYRIniFile* AFile, int32_t ATag)>;

// A small stay-on-top dialog: the installed languages (name and flag) in an image combo box,
// sorted by name, and OK.
class VYR_API TVYRCustomLanguageDialog : public TVYRForm
{
  VYR_CLASS(TVYRCustomLanguageDialog, TVYRForm)
public:
  explicit TVYRCustomLanguageDialog(TComponent* AOwner);
  void AfterConstruction() override;

  // The languages again: each one added in name order, then the default one selected.
  void Populate();
  // The tag of the selected language, -1 without a selection.
  int32_t GetSelectedTag();

  TVYRImageComboBox* ComboBox() const { return FComboBox; }
  TVYRImageList* Images() const { return FImages; }
  TVYRButton* ButtonOK() const { return FButtonOK; }

protected:
  virtual void EnumLangs(const TVYRLanguageDialogEnumProc& AProc) = 0;
  // The user's interface language, else English (United States), else the first.
  virtual void SelectDefaultLanguage();
  // After the last item whose name is not greater (ignoring case): equal names keep their order.
  void Add(const TVYRLocalizationInfo& AInfo, int32_t ATag, int32_t AImageIndex);

private:
  TVYRImageList* FImages = nullptr;
  TVYRImageComboBox* FComboBox = nullptr;
  TVYRButton* FButtonOK = nullptr;
};

// The language folder's "*.lng" files; Execute loads the chosen one as the current language file.
class VYR_API TVYRLanguageDialog : public TVYRCustomLanguageDialog
{
  VYR_CLASS(TVYRLanguageDialog, TVYRCustomLanguageDialog)
public:
  explicit TVYRLanguageDialog(TComponent* AOwner);
  ~TVYRLanguageDialog() override;

  // Shown modally for the form that holds the window (else the application). The selected
  // language is loaded also when the dialog was closed without OK.
  static void Execute(HWND AOwnerWindow);

  TVYRStringList* Files() const { return FFiles; }

protected:
  void EnumLangs(const TVYRLanguageDialogEnumProc& AProc) override;

private:
  TVYRStringList* FFiles = nullptr;
};

// Hands the dialog texts of the OK and Cancel buttons to the date-time edit's popup (a module
// below this one).
void VYR_UI_Dialogs_DateTimeEditTexts_ClassConstructor();
void VYR_UI_Dialogs_DateTimeEditTexts_ClassDestructor();
