// Test resource: desktop
#include "FileTestFolder.h"
#include "HeldKeys.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "VYR.MUI.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.DateTimeEdit.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"

#include <functional>

// Exercises the file dialog, the localised dialog texts, the input, memo and select queries and
// the message box. File dialog tests mostly replace the system window by a script that fills the
// dialog's list and returns the answer. Tests that open a real modal window create a
// TModalAnswerer before the blocking call; its callback works the window from inside the modal
// loop, and the assertions on captured variables follow once the call returns. Language texts,
// remembered folders, the memo size, the target DPI, the version override and the beep hook are
// process-wide, so tests reset them, restore them through scope objects or use ids of their own.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// An implementation that runs the test's script instead of a system dialog.
class TScriptedImpl : public TVYRFileDialogImpl
{
  VYR_CLASS(TScriptedImpl, TVYRFileDialogImpl)
public:
  // The script is taken by value and moved in, so this implementation owns its copy for as long as
  // it lives.
  TScriptedImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave, std::function<bool(TScriptedImpl*)> AScript)
      : TVYRFileDialogImpl(AOwnerWindow, ADialog, ASave), FScript(std::move(AScript))
  {
  }
  // The script gets the implementation itself, which lets it reach the dialog through Dialog().
  // Its return value stands for the user's answer: true accepts the files it added, false cancels.
  // An exception from the script passes straight through to the dialog's own Execute.
  bool Execute() override { return FScript(this); }

private:
  std::function<bool(TScriptedImpl*)> FScript;
};
VYR_IMPLEMENT_CLASS(TScriptedImpl, TVYRFileDialogImpl)

// A file dialog whose implementation is the script, or the base implementation without one.
class TTestFileDialog : public TVYRFileDialog
{
  VYR_CLASS(TTestFileDialog, TVYRFileDialog)
public:
  using TVYRFileDialog::TVYRFileDialog;
  // Read when an implementation is made, so a test can assign another script between two Execute
  // calls, and the same script serves several runs.
  std::function<bool(TScriptedImpl*)> Script;
  int32_t Made = 0;
  TVYRFileDialogImpl* CreateImpl(bool ASave, HWND AOwnerWindow) override
  {
    ++Made;
    // An empty std::function selects the base implementation, which is how one test reaches the
    // real dialog window through this same class.
    if (!Script)
      return New<TVYRFileDialogImpl>(AOwnerWindow, this, ASave);
    return New<TScriptedImpl>(AOwnerWindow, this, ASave, Script);
  }
};
VYR_IMPLEMENT_CLASS(TTestFileDialog, TVYRFileDialog)

// A script that answers with the files.
std::function<bool(TScriptedImpl*)> Choose(std::vector<String> AFiles)
{
  // The names are captured by copy because the script runs after the vector passed to Choose is
  // gone.
  return [AFiles](TScriptedImpl* AImpl) {
    for (const String& file : AFiles)
      AImpl->Dialog()->Files()->Add(file);
    return true;
  };
}

String UniqueId()
{
  // Remembered folders live in the static MRUPaths() list shared by the dialogs, so a test that
  // reused an id would start with another test's folder. The counter is incremented first, which
  // makes the first id "test-1".
  static int32_t counter = 0;
  return L"test-" + IntToStr(++counter);
}
} // namespace

TEST(FileDialog, DefaultsAndTheDefaultExtensionsOfASaveDialog)
{
  TFreeGuard<TVYRFileDialog> dialog(New<TVYRFileDialog>(nullptr));
  EXPECT_TRUE(dialog->Options() == (TVYRFileDialogOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofAutoExtension}));
  EXPECT_EQ(0, dialog->FilterIndex());
  dialog->SetFilter(L"Text|*.txt|Playlists|*.m3u;*.m3u8");
  TFreeGuard<TVYRFileDialogImpl> save(New<TVYRFileDialogImpl>(nullptr, dialog.Get(), true));
  // The save implementation gathers the extensions of the patterns across the pairs: "*.txt" and
  // "*.m3u;*.m3u8" become "txt;m3u;m3u8". The one made for opening, further down, gets none from
  // the same filter.
  EXPECT_EQ(String(L"txt;m3u;m3u8"), save->DefaultExts());
  EXPECT_NE(nullptr, save->OwnerWindow()) << "the application's window stands in";
  TFreeGuard<TVYRFileDialogImpl> open(New<TVYRFileDialogImpl>(nullptr, dialog.Get(), false));
  EXPECT_EQ(String(), open->DefaultExts());

  // Split at the bars this is "Text", "*.txt;" and "Odd". The empty pattern after the semicolon
  // and the description without patterns must both add nothing, which leaves "txt".
  dialog->SetFilter(L"Text|*.txt;|Odd");
  TFreeGuard<TVYRFileDialogImpl> trailing(New<TVYRFileDialogImpl>(nullptr, dialog.Get(), true));
  EXPECT_EQ(String(L"txt"), trailing->DefaultExts()) << "no trailing separator, no unpaired part";
}

TEST(FileDialog, AutoExtensionUsesTheChosenPair)
{
  // Index counts filter pairs from 1. For "MP3|*.mp3|Text|*.txt" with index 1, "song.txt" loses
  // ".txt" because the second pair lists it, then gains ".mp3" from the first. "my.song" keeps its
  // ending because no pair lists ".song". The "song.MP3" row shows that listed extensions match
  // regardless of case, and the "*.txt; *.text" row that the chosen pair's first pattern supplies
  // the extension and that a space after the semicolon does no harm.
  const struct
  {
    const wchar_t* Filter;
    int32_t Index;
    const wchar_t* Name;
    const wchar_t* Expected;
  } cases[] = {
      {L"MP3|*.mp3", 1, L"song", L"song.mp3"},
      {L"MP3|*.mp3|All|*.*", 2, L"song", L"song"},     // the all-files pattern
      {L"MP3|*.mp3", 0, L"song", L"song"},             // no pair chosen
      {L"MP3|*.mp3", 2, L"song", L"song"},             // past the pairs
      {L"MP3|*.mp3|Odd", 2, L"song", L"song"},         // a description without patterns
      {L"None||MP3|*.mp3", 1, L"song.mp3", L"song.mp3"}, // an empty pattern list strips nothing
      {L"MP3|*.mp3|Text|*.txt", 1, L"song.txt", L"song.mp3"}, // another pair's extension is replaced
      {L"MP3|*.mp3|Text|*.txt", 2, L"song.MP3", L"song.txt"},
      {L"Text|*.txt; *.text", 1, L"a.text", L"a.txt"},
      {L"MP3|*.mp3", 1, L"my.song", L"my.song.mp3"},   // an extension no pair lists stays
      {L"", 1, L"song", L"song"},
  };
  TFreeGuard<TVYRFileDialog> dialog(New<TVYRFileDialog>(nullptr));
  for (const auto& c : cases)
  {
    dialog->SetFilter(c.Filter);
    dialog->SetFilterIndex(c.Index);
    EXPECT_EQ(String(c.Expected), dialog->AutoExtension(c.Name)) << c.Filter << " " << c.Index << " " << c.Name;
  }
}

TEST(FileDialog, RemembersTheFolderOfTheResultPerId)
{
  const String id = UniqueId();
  TFreeGuard<TTestFileDialog> first(New<TTestFileDialog>(nullptr));
  first->SetMRUId(id);
  // A new id has no remembered folder and no initial folder is set, so the result is empty.
  EXPECT_EQ(String(), first->GetActualInitialDir());
  // Starts with a value the dialog would not return, so the later comparison with the empty string
  // also proves that the script ran and assigned it.
  String seen = L"?";
  first->Script = [&](TScriptedImpl* AImpl) {
    seen = AImpl->Dialog()->GetActualInitialDir();
    AImpl->Dialog()->Files()->Add(L"C:\\music\\a.mp3");
    AImpl->Dialog()->Files()->Add(L"C:\\music\\b.mp3");
    return true;
  };
  ASSERT_TRUE(first->Execute(false));
  EXPECT_EQ(String(), seen);
  // With several files chosen, FileName takes the first and the list keeps both.
  EXPECT_EQ(String(L"C:\\music\\a.mp3"), first->FileName()) << "the first of the files";
  EXPECT_EQ(2, first->Files()->Count());

  TFreeGuard<TTestFileDialog> second(New<TTestFileDialog>(nullptr));
  second->SetMRUId(id);
  // This dialog shares nothing with the first except the id, so the folder it sees can come from
  // the shared list alone. The script cancels, as reading the folder is its whole purpose.
  second->Script = [&](TScriptedImpl* AImpl) {
    seen = AImpl->Dialog()->GetActualInitialDir();
    return false;
  };
  EXPECT_FALSE(second->Execute(false));
  // What is remembered is the folder part of the first result, trailing delimiter included:
  // "C:\\music\\a.mp3" leaves "C:\\music\\".
  EXPECT_EQ(String(L"C:\\music\\"), seen) << "the second dialog opens where the first one's result is";
  second->SetInitialDir(L"D:\\other");
  EXPECT_EQ(String(L"D:\\other"), second->GetActualInitialDir()) << "an initial folder wins";
}

TEST(FileDialog, ACancelledDialogKeepsTheNameAndTheRememberedFolder)
{
  const String id = UniqueId();
  // Seeds the remembered folder directly instead of through an accepted run, so the check below
  // can tell whether the cancelled run overwrote it.
  TVYRFileDialog::MRUPaths()->SetValueFromName(id, L"C:\\kept\\");
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  dialog->SetMRUId(id);
  dialog->SetFileName(L"C:\\kept\\name.mp3");
  // A leftover from before the run. Cancelling preserves the name and the remembered folder but
  // not this list, which must come back empty.
  dialog->Files()->Add(L"stale");
  dialog->Script = [](TScriptedImpl*) { return false; };
  EXPECT_FALSE(dialog->Execute(true));
  EXPECT_EQ(String(L"C:\\kept\\name.mp3"), dialog->FileName());
  EXPECT_EQ(String(L"C:\\kept\\"), TVYRFileDialog::MRUPaths()->GetValueFromName(id));
  EXPECT_EQ(0, dialog->Files()->Count());
}

TEST(FileDialog, SaveCompletesTheNameButNotTheFiles)
{
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  dialog->SetFilter(L"MP3|*.mp3|Text|*.txt");
  dialog->SetFilterIndex(1);
  dialog->Script = Choose({L"C:\\d\\song.txt"});
  ASSERT_TRUE(dialog->Execute(true));
  // With pair 1 chosen, "song.txt" becomes "song.mp3" in FileName, while the list keeps the name
  // exactly as the implementation delivered it. Code that needs the completed name must therefore
  // read FileName.
  EXPECT_EQ(String(L"C:\\d\\song.mp3"), dialog->FileName());
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->Files()->GetString(0));
  // Opening completes nothing, nor does a save without the option.
  ASSERT_TRUE(dialog->Execute(false));
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->FileName());
  // SetOptions replaces the whole set, so leaving out ofAutoExtension switches it off although it
  // is on by default.
  dialog->SetOptions(TVYRFileDialogOptions{ofOverwritePrompt});
  ASSERT_TRUE(dialog->Execute(true));
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->FileName());
}

TEST(FileDialog, CurrentFolderAndModalLevelAreRestoredAlsoOnErrors)
{
  TFileTestFolder folder;
  const String before = vyGetCurrentDir();
  // If the process already stood in the test folder, the script's change of folder would change
  // nothing and the restore checks would pass without proving anything. Trailing delimiters are
  // removed from both sides so that two spellings of one folder do not count as different.
  ASSERT_NE(vyExcludeTrailingPathDelimiter(folder.Path()), vyExcludeTrailingPathDelimiter(before));
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  int32_t level = -1;
  // Taken before the first run and compared after the last, so an implementation left behind by
  // either the successful or the failing run would show.
  const int32_t liveImpls = LiveObjects(L"TScriptedImpl");
  // Plays a dialog that moves the process to another folder while it is open. The modal level is
  // read in here because it is back at 0 once Execute has returned.
  dialog->Script = [&](TScriptedImpl* AImpl) {
    level = Application->ModalLevel();
    vySetCurrentDir(folder.Path());
    AImpl->Dialog()->Files()->Add(folder / L"a.mp3");
    return true;
  };
  ASSERT_TRUE(dialog->Execute(false));
  EXPECT_EQ(1, level);
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_EQ(before, vyGetCurrentDir()) << "the dialog moved the process elsewhere";

  // The return type is spelled out because the body has no return statement; a lambda deduced as
  // void would not convert to a function returning bool.
  dialog->Script = [&](TScriptedImpl*) -> bool {
    vySetCurrentDir(folder.Path());
    throw EInvalidOperation(L"the dialog failed");
  };
  // The exception must reach the caller with its message intact, and the modal level, the current
  // folder and the implementation must be put back on the way.
  ExpectRaises<EInvalidOperation>([&] { dialog->Execute(true); }, L"the dialog failed");
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_EQ(before, vyGetCurrentDir());
  EXPECT_EQ(liveImpls, LiveObjects(L"TScriptedImpl")) << "the implementation is freed";
}

TEST(FileDialog, BaseImplementationRunsTheClassLibrarysDialog)
{
  TFileTestFolder folder;
  // ofFileMustExist is set below, so the file typed into the dialog has to be on disk for OK to be
  // accepted.
  TFileTestFolder::WriteFile(folder / L"b.mp3", {1});
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  dialog->SetFilter(L"Text|*.txt|Music|*.mp3");
  dialog->SetFilterIndex(1);
  dialog->SetInitialDir(folder.Path());
  dialog->SetOptions(TVYRFileDialogOptions{ofFileMustExist});
  TModalAnswerer answerer([](const TModalWindow& AWindow) {
    const TModalControl* name = AWindow.FindById(0x47C, L"Edit");
    // The combo box counts from 0 and FilterIndex from 1, so selecting entry 1 picks the Music
    // pair and must come back as 2. The dialog starts at pair 1, so the final value cannot be a
    // leftover.
    AWindow.Select(AWindow.FindById(0x470, L"ComboBox"), 1);
    // The name goes into the edit with id 0x47C when the window has one, and otherwise into the
    // edit with id 0x480.
    AWindow.SetText(name ? name : AWindow.FindById(0x480, L"Edit"), L"b.mp3");
    AWindow.Click(AWindow.FindButton(IDOK));
  });
  const bool result = dialog->Execute(false);
  // Checked before the result, so a window that was not answered is told apart from a dialog that
  // refused the file.
  ASSERT_TRUE(answerer.Answered());
  EXPECT_FALSE(answerer.TimedOut());
  ASSERT_TRUE(result) << answerer.Seen().Describe();
  ASSERT_EQ(1, dialog->Files()->Count());
  EXPECT_EQ(folder / L"b.mp3", dialog->Files()->GetString(0));
  EXPECT_EQ(folder / L"b.mp3", dialog->FileName());
  EXPECT_EQ(2, dialog->FilterIndex()) << "the chosen pair";
}

// ---------------------------------------------------------------------------------------------
// Dialog texts, dialog bases and query dialogs

namespace
{
// Takes the language texts back out when the test ends.
struct TLanguageScope
{
  // Runs also when an ASSERT leaves the test early, so later tests find the default texts. Both
  // steps are needed: one empties the language file, the other drops texts already applied or set
  // directly.
  ~TLanguageScope()
  {
    LangFile()->Clear();
    TVYRDialogsStrs::ResetLocalization();
  }
};

// The dialog under the answerer's window.
template <class T>
T* DialogOf(const TModalWindow& AWindow)
{
  // Null when the control behind the window is not a T.
  return dynamic_cast<T*>(FindControl(AWindow.Handle));
}

// A key pressed in the focused window of the dialog and handled at once (with the modifiers the
// test holds).
void PressKey(const TModalWindow& AWindow, WORD AKey)
{
  AWindow.Key(AKey);
  // Draining the queue here lets the caller read the effect of the key, such as ModalResult, in
  // its next statement.
  Application->ProcessMessages();
}

// Characters typed into the focused window.
void Type(const String& AText)
{
  // The characters go by SendMessage straight to the focused control and so bypass the message
  // loop and its key handling. GetFocus sees the focus of the calling thread alone, so this has to
  // run on the dialog's thread, as the answerer callbacks here do. The focus is asked for again
  // per character.
  for (Char c : AText)
    SendMessageW(GetFocus(), WM_CHAR, c, 1);
  Application->ProcessMessages();
}

// A dialog base that records its hooks.
class TRecordingDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TRecordingDialog, TVYRCustomInputDialog)
public:
  using TVYRCustomInputDialog::TVYRCustomInputDialog;
  int32_t Applied = 0;
  int32_t Cancelled = 0;
  // The answer of CanApply. Changing it does not touch the buttons by itself; they follow when
  // DoModified evaluates it again.
  bool Valid = true;
  bool CanApply() override { return Valid; }
  // The inherited call is needed after counting: it clears the change, which disables Apply again.
  void DoApply(TObject* ASender) override
  {
    ++Applied;
    TVYRCustomInputDialog::DoApply(ASender);
  }
  // The inherited version is not called, so the mrCancel that the cancelled runs return does not
  // depend on this hook.
  void DoCancel(TObject*) override { ++Cancelled; }
};
VYR_IMPLEMENT_CLASS(TRecordingDialog, TVYRCustomInputDialog)
} // namespace

TEST(DialogsStrs, LanguageTextsByPositionAndTheReset)
{
  TLanguageScope scope;
  // The parts are matched to the buttons by position: Yes, No, OK, Cancel and so on. The empty
  // third part leaves "OK" as it was, and the buttons past the fourth part keep their defaults.
  LangFile()->WriteString(L"CommonDialogs", L"BS", L"&Ja|&Nein||Abbrechen");
  LangFile()->WriteString(L"CommonDialogs", L"MsgBoxCaptions", L"Warnung");
  // Two parts for four sizes: bytes and kilobytes change, and the megabyte suffix stays "MB".
  LangFile()->WriteString(L"CommonDialogs", L"SizePrefixes", L"o|Ko");
  LangFile()->WriteString(L"CommonDialogs", L"B4", L"Anwenden");
  // Writing to the language file alone changes no text; this call carries the entries over.
  TVYRDialogsStrs::ApplyLocalization();
  EXPECT_EQ(String(L"&Ja"), TVYRDialogsStrs::MsgDlgButtons(mbYes));
  EXPECT_EQ(String(L"&Nein"), TVYRDialogsStrs::MsgDlgButtons(mbNo));
  EXPECT_EQ(String(L"OK"), TVYRDialogsStrs::MsgDlgButtons(mbOK)) << "an empty part keeps its default";
  EXPECT_EQ(String(L"Abbrechen"), TVYRDialogsStrs::MsgDlgButtons(mbCancel));
  EXPECT_EQ(String(L"&Abort"), TVYRDialogsStrs::MsgDlgButtons(mbAbort)) << "a missing part keeps its default";
  EXPECT_EQ(String(L"Warnung"), TVYRDialogsStrs::MsgDlgCaptions(mtWarning));
  EXPECT_EQ(String(L"Error"), TVYRDialogsStrs::MsgDlgCaptions(mtError));
  EXPECT_EQ(String(L"Anwenden"), TVYRDialogsStrs::ButtonApply());
  EXPECT_EQ(String(L"Browse Folder"), TVYRDialogsStrs::FolderBrowserCaption());
  EXPECT_EQ(String(L"o"), vyLangSizeSuffixB);
  EXPECT_EQ(String(L"Ko"), vyLangSizeSuffixKB);
  EXPECT_EQ(String(L"MB"), vyLangSizeSuffixMB);

  // Dialogs made now carry the texts.
  TFreeGuard<TVYRCustomInputDialog> dialog(New<TVYRCustomInputDialog>(nullptr, 0));
  dialog->CreateControls();
  EXPECT_EQ(String(L"Abbrechen"), dialog->ButtonCancel()->Caption());
  EXPECT_EQ(String(L"Anwenden"), dialog->ButtonApply()->Caption());

  // The language file still holds the translated entries here, so the defaults below show that the
  // reset does not read them again.
  TVYRDialogsStrs::ResetLocalization();
  // The index is cast to the enum, so the table has to stay in the order of TMsgDlgBtn. The same
  // goes for the captions and TMsgDlgType below, whose fifth kind has an empty caption.
  const wchar_t* buttons[12] = {L"&Yes", L"&No", L"OK", L"Cancel", L"&Abort", L"&Retry", L"&Ignore", L"&All",
      L"N&o to All", L"Yes to &All", L"&Help", L"&Close"};
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_EQ(String(buttons[i]), TVYRDialogsStrs::MsgDlgButtons(static_cast<TMsgDlgBtn>(i))) << i;
  const wchar_t* captions[5] = {L"Warning", L"Error", L"Information", L"Confirm", L""};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(String(captions[i]), TVYRDialogsStrs::MsgDlgCaptions(static_cast<TMsgDlgType>(i))) << i;
  EXPECT_EQ(String(L"Apply"), TVYRDialogsStrs::ButtonApply());
  EXPECT_EQ(String(L"New folder"), TVYRDialogsStrs::FolderBrowserNewFolder());
  EXPECT_EQ(String(L"Include sub-folders"), TVYRDialogsStrs::FolderBrowserRecursive());
  EXPECT_EQ((std::vector<String>{L"B", L"KB", L"MB", L"GB"}),
      (std::vector<String>{vyLangSizeSuffixB, vyLangSizeSuffixKB, vyLangSizeSuffixMB, vyLangSizeSuffixGB}));
}

TEST(DialogsStrs, TheDateTimeEditsPopupButtonsSayTheDialogTexts)
{
  TLanguageScope scope;
  TFreeGuard<TVYRDateTimeEdit> edit(New<TVYRDateTimeEdit>(nullptr));
  // Builds a new popup per call, so the result reflects the texts and the hook in force at that
  // moment.
  auto captions = [&] {
    TFreeGuard<TVYRDateTimeEditDropDown> popup(New<TVYRDateTimeEditDropDown>(edit.Get()));
    return U8(popup->ButtonOK()->Caption()) + "|" + U8(popup->ButtonCancel()->Caption());
  };
  TVYRDialogsStrs::SetMsgDlgButtons(mbOK, L"Fertig");
  TVYRDialogsStrs::SetMsgDlgButtons(mbCancel, L"Abbrechen");
  EXPECT_EQ("Fertig|Abbrechen", captions()) << "the dialogs module installs its texts at start-up";

  // Without the dialogs' texts the popup keeps its own.
  const TVYRDateTimeEditButtonTextProc installed = vySetDateTimeEditButtonTextProc(nullptr);
  EXPECT_NE(nullptr, installed);
  EXPECT_EQ("OK|Cancel", captions());
  vySetDateTimeEditButtonTextProc(installed);
  EXPECT_EQ("Fertig|Abbrechen", captions());
}

TEST(DialogsStrs, TextsAskedForBeforeTheStartUpAreMadeWithTheirDefaults)
{
  // Between a shutdown and the next start-up the dialog texts are gone. The date-time edit's popup
  // (of a lower module) may ask for its button texts before the dialogs' start-up step ran:
  // whoever asks first gets them made with their defaults, never an empty caption.
  const TVYRDateTimeEditButtonTextProc installed = vySetDateTimeEditButtonTextProc(nullptr);
  vySetDateTimeEditButtonTextProc(installed);
  ASSERT_NE(nullptr, installed);
  // From here until Initialize the library is shut down. The texts are turned into std::string at
  // once and checked after the restart, so that the assertions run with the library up. The hook's
  // argument selects the button: false asks for OK, true for Cancel.
  Finalize();
  const std::string popupButtons = U8(installed(false)) + "|" + U8(installed(true));
  const std::string caption = U8(TVYRDialogsStrs::MsgDlgCaptions(mtWarning));
  const std::string browser = U8(TVYRDialogsStrs::FolderBrowserCaption());
  Initialize();
  EXPECT_EQ("OK|Cancel", popupButtons);
  EXPECT_EQ("Warning", caption);
  EXPECT_EQ("Browse Folder", browser);
  // The start-up after it keeps the texts made early and their defaults.
  EXPECT_EQ("OK", U8(TVYRDialogsStrs::MsgDlgButtons(mbOK)));
}

TEST(CustomInputDialog, ButtonRowAtNinetySixDpiAndTheFittedForm)
{
  TFreeGuard<TRecordingDialog> dialog(New<TRecordingDialog>(nullptr, 0));
  dialog->CreateControls();
  // The pixel values below hold at 96 DPI, so the test stops here at another scaling.
  ASSERT_EQ(96, dialog->CurrentPPI());
  EXPECT_EQ(335, dialog->ClientWidth());
  EXPECT_EQ(TRect(7, 7, 7, 7), dialog->Padding()->GetMargins());
  EXPECT_EQ(bsDialog, dialog->BorderStyle());
  dialog->PlaceAndFit();
  // The row is laid out from the right: 335 wide less 7 padding puts Cancel's right edge at 328
  // and, being 96 wide, its left at 232. A gap of 6 ends OK at 226 and starts it at 130. The
  // buttons are 25 high from top 7, so they end at 32, and 7 more gives the client height of 39.
  EXPECT_EQ(TRect(130, 7, 226, 32), dialog->ButtonOK()->BoundsRect());
  EXPECT_EQ(TRect(232, 7, 328, 32), dialog->ButtonCancel()->BoundsRect());
  EXPECT_FALSE(dialog->ButtonApply()->Visible());
  EXPECT_EQ(335, dialog->ClientWidth());
  EXPECT_EQ(39, dialog->ClientHeight()) << "the form ends 7 below the row";
  EXPECT_TRUE(dialog->ButtonOK()->Default());
  EXPECT_EQ(mrOk, dialog->ButtonOK()->ModalResult());
  EXPECT_EQ(mrCancel, dialog->ButtonCancel()->ModalResult());

  // A descendant that shows Apply: it takes the right slot, enabled only after a change.
  dialog->ButtonApply()->SetVisible(true);
  // The row has to be placed again once Apply is visible. It takes 232, and the others move left
  // by a width plus a gap, 102: Cancel to 130 and OK to 28.
  dialog->PlaceAndFit();
  EXPECT_EQ(232, dialog->ButtonApply()->Left());
  EXPECT_EQ(130, dialog->ButtonCancel()->Left());
  EXPECT_EQ(28, dialog->ButtonOK()->Left());
  EXPECT_FALSE(dialog->ButtonApply()->Enabled());
  // Reports a change, as an editor would. Apply needs both a pending change and a valid state,
  // which the next steps switch off one after the other.
  dialog->DoModified(nullptr);
  EXPECT_TRUE(dialog->ButtonApply()->Enabled());
  dialog->ButtonApply()->Click();
  EXPECT_EQ(1, dialog->Applied);
  EXPECT_FALSE(dialog->ButtonApply()->Enabled()) << "applying clears the change";
  // An invalid state blocks OK and Apply even with a change pending, while Cancel stays available.
  dialog->Valid = false;
  dialog->DoModified(nullptr);
  EXPECT_FALSE(dialog->ButtonOK()->Enabled());
  EXPECT_FALSE(dialog->ButtonApply()->Enabled());
  EXPECT_TRUE(dialog->ButtonCancel()->Enabled());
}

// Test resource: desktop
TEST(CustomInputDialog, EveryCancelRunsDoCancelOnce)
{
  // Escape, the close box and the Cancel button all end with Cancel.
  const std::function<void(const TModalWindow&)> endings[] = {
      [](const TModalWindow& AWindow) { PressKey(AWindow, VK_ESCAPE); },
      [](const TModalWindow& AWindow) { PostMessageW(AWindow.Handle, WM_CLOSE, 0, 0); },
      [](const TModalWindow& AWindow) { DialogOf<TRecordingDialog>(AWindow)->ButtonCancel()->Click(); },
  };
  int32_t index = 0;
  for (const auto& ending : endings)
  {
    TFreeGuard<TRecordingDialog> dialog(New<TRecordingDialog>(nullptr, 0));
    dialog->CreateControls();
    // Has to exist before ShowModal, which does not return until the ending has closed the dialog.
    TModalAnswerer answerer(ending);
    EXPECT_EQ(mrCancel, dialog->ShowModal()) << index;
    EXPECT_TRUE(answerer.Answered()) << index;
    EXPECT_EQ(1, dialog->Cancelled) << index;
    EXPECT_EQ(0, dialog->Applied) << index;
    ++index;
  }
}

TEST(InputQueryDialog, FieldsStackFromTheTopAndTheirMasksFollowTheValues)
{
  TFreeGuard<TVYRInputQueryDialog> dialog(New<TVYRInputQueryDialog>(nullptr, 0));
  // The type of the value picks the mask: a string gives free text, 7 an integer field and 1.5 a
  // float field.
  dialog->SetFields({L"Name", L"Count", L"Gain"}, {Variant(String(L"abc")), Variant(7), Variant(1.5)});
  dialog->PlaceAndFit();
  ASSERT_EQ(3, dialog->FieldCount());
  EXPECT_EQ(eimText, dialog->Edits(0)->InputMask());
  EXPECT_EQ(eimInteger, dialog->Edits(1)->InputMask());
  EXPECT_EQ(eimFloat, dialog->Edits(2)->InputMask());
  EXPECT_EQ(String(L"7"), dialog->Edits(1)->Text());
  EXPECT_EQ(dialog->Edits(0), dialog->ActiveControl());
  // Starts at the padding of 7. Per field the label comes first, the editor 2 below it, and the
  // next label 5 below the editor. After the loop top already includes those 5, so adding 5 more
  // gives the 10 above the button row.
  int32_t top = 7;
  for (int32_t i = 0; i < 3; ++i)
  {
    TVYRLabel* label = dialog->Labels(i);
    TVYREdit* edit = dialog->Edits(i);
    EXPECT_EQ(i, edit->Tag());
    EXPECT_EQ(top, label->Top()) << i;
    EXPECT_GT(label->Height(), 0) << i;
    EXPECT_EQ(label->Top() + label->Height() + 2, edit->Top()) << i;
    EXPECT_EQ(7, edit->Left());
    // The client width of 335 less 7 on both sides.
    EXPECT_EQ(321, edit->Width());
    top = edit->Top() + edit->Height() + 5;
  }
  EXPECT_EQ(top + 5, dialog->ButtonOK()->Top()) << "the row stands 10 below the last editor";
  EXPECT_EQ(dialog->ButtonOK()->Top() + 25 + 7, dialog->ClientHeight());
}

// Test resource: desktop
TEST(InputQueryDialog, ARefusedFieldKeepsEnterAndCtrlEnterFromClosing)
{
  // The starting value is one the validator refuses, so OK is disabled from the moment the dialog
  // opens and no typing is needed.
  Variant value(String(L"bad"));
  bool stillOpen = false;
  bool okEnabled = true;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRInputQueryDialog>(AWindow);
    okEnabled = dialog->ButtonOK()->Enabled();
    PressKey(AWindow, VK_RETURN);
    {
      // Held in a scope of its own so that Ctrl is up again before Escape is pressed.
      THeldKeyState ctrl({VK_CONTROL});
      PressKey(AWindow, VK_RETURN);
    }
    // Has to be read before Escape, which really closes the dialog. Escape then lets the blocked
    // Execute return, with the value untouched.
    stillOpen = dialog->ModalResult() == mrNone && IsWindowVisible(AWindow.Handle);
    PressKey(AWindow, VK_ESCAPE);
  });
  const auto validate = [](TObject*, int32_t, const String& AText, bool& AValid) { AValid = AText != L"bad"; };
  EXPECT_FALSE(TVYRInputQueryDialog::Execute(L"Query", L"Value", value, nullptr, validate));
  EXPECT_TRUE(answerer.Answered());
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(String(L"bad"), value.AsString());
}

// Test resource: desktop
TEST(InputQueryDialog, EnterReturnsTheTypedValues)
{
  // An integer field takes digits only and gives an integer back.
  Variant number(7);
  TModalAnswerer answerer([](const TModalWindow& AWindow) {
    // The starting 7 is replaced, not extended, and the letter is rejected, so "1a2" leaves "12".
    // The result is still an integer variant, not the typed string.
    Type(L"1a2");
    PressKey(AWindow, VK_RETURN);
  });
  ASSERT_TRUE(TVYRInputQueryDialog::Execute(L"Query", L"Number", number));
  EXPECT_EQ(varInteger, number.VarType());
  EXPECT_EQ(String(L"12"), number.AsString());
  EXPECT_EQ(L"Query", answerer.Seen().Caption);

  // A String argument goes through the same dialog and receives the text directly.
  String text = L"old";
  TModalAnswerer second([](const TModalWindow& AWindow) {
    Type(L"new");
    PressKey(AWindow, VK_RETURN);
  });
  ASSERT_TRUE(TVYRInputQueryDialog::Execute(L"Query", L"Text", text));
  EXPECT_EQ(String(L"new"), text);
}

TEST(InputQueryDialog, PromptsAndValuesOfDifferentLengthsRaiseBeforeAnyWindow)
{
  // One value against the two prompts below. The unchanged form count shows that the mismatch is
  // found before a form is left on the screen list, and the value is not touched.
  std::vector<Variant> values{Variant(1)};
  const size_t formsBefore = Screen->FormCount();
  ExpectRaises<EInvalidArgument>([&] { TVYRInputQueryDialog::Execute(L"Query", {L"a", L"b"}, values); },
      L"TVYRInputQueryDialog");
  EXPECT_EQ(formsBefore, static_cast<size_t>(Screen->FormCount()));
  EXPECT_EQ(String(L"1"), values[0].AsString());
}

// Test resource: desktop
TEST(MemoQueryDialog, CtrlEnterIsOkAndEnterANewLine)
{
  // The remembered size belongs to the class and outlasts a dialog, so one left by another test
  // would spoil the check of the default size.
  TVYRMemoQueryDialog::ResetDialogSize();
  String text = L"one";
  TModalAnswerer answerer([](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRMemoQueryDialog>(AWindow);
    dialog->Memo()->SetText(L"a");
    // Puts the caret behind the "a", so that Enter breaks the line there instead of in front of
    // it.
    dialog->Memo()->SetSelStart(1);
    PressKey(AWindow, VK_RETURN);
    Type(L"b");
    // Ctrl stays held until the callback ends. With it Enter confirms the dialog, whereas the
    // plain Enter above went into the memo as a line break.
    THeldKeyState ctrl({VK_CONTROL});
    PressKey(AWindow, VK_RETURN);
  });
  ASSERT_TRUE(TVYRMemoQueryDialog::Execute(L"Memo", text));
  // The four characters are a, carriage return, line feed and b; what may follow them is not
  // compared.
  EXPECT_EQ(String(L"a\r\nb"), text.substr(0, 4));
  EXPECT_TRUE(TVYRMemoQueryDialog::DialogSizeAssigned());
  EXPECT_EQ(TSize(360, 230), TVYRMemoQueryDialog::DialogSize()) << "the default size comes back unchanged";
}

// Test resource: desktop
TEST(MemoQueryDialog, RemembersTheSizeAtNinetySixDpi)
{
  TVYRMemoQueryDialog::ResetDialogSize();
  // 144 DPI is one and a half times 96. The size is stored in 96 DPI units, so the client area of
  // 540 by 345 is kept as 360 by 230 and grows back to 540 by 345 when the dialog opens again.
  TVYRApplication::SetTargetDPI(144);
  // Takes the override back even if the test leaves early; otherwise the pixel values in other
  // tests would no longer fit.
  TLeaveGuard dpi([] { TVYRApplication::SetTargetDPI(0); });
  String text;
  TModalAnswerer first([](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRMemoQueryDialog>(AWindow);
    dialog->SetClientWidth(540);
    dialog->SetClientHeight(345);
    PressKey(AWindow, VK_ESCAPE);
  });
  EXPECT_FALSE(TVYRMemoQueryDialog::Execute(L"Memo", text));
  EXPECT_TRUE(first.Answered());
  EXPECT_FALSE(first.TimedOut()) << "Escape in the memo cancels the dialog";
  // The size is remembered although the dialog was cancelled.
  EXPECT_EQ(TSize(360, 230), TVYRMemoQueryDialog::DialogSize());

  TSize reopened;
  int32_t dpiSeen = 0;
  TModalAnswerer second([&](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRMemoQueryDialog>(AWindow);
    dpiSeen = dialog->CurrentPPI();
    reopened = TSize(dialog->ClientWidth(), dialog->ClientHeight());
    PressKey(AWindow, VK_ESCAPE);
  });
  EXPECT_FALSE(TVYRMemoQueryDialog::Execute(L"Memo", text));
  EXPECT_EQ(144, dpiSeen);
  EXPECT_EQ(TSize(540, 345), reopened);
  TVYRMemoQueryDialog::ResetDialogSize();
}

// ---------------------------------------------------------------------------------------------
// Message box

namespace
{
// Records the beeps instead of sounding them.
struct TBeepRecorder
{
  static std::vector<uint32_t>& Beeps()
  {
    // Static storage lets the hook lambda reach the list without a capture, and callbacks can read
    // it without the recorder object.
    static std::vector<uint32_t> beeps;
    return beeps;
  }
  TVYRMessageBeepProc Old;
  // Keeps the replaced hook for the destructor and empties the list, which outlives a recorder and
  // could hold beeps of an earlier one.
  TBeepRecorder() : Old(vySetMessageBeepProc([](uint32_t AType) { Beeps().push_back(AType); })) { Beeps().clear(); }
  ~TBeepRecorder() { vySetMessageBeepProc(Old); }
};

// The visible answer buttons from left to right: caption, result.
std::vector<std::pair<String, int32_t>> VisibleButtons(TVYRMessageDialog* ADialog)
{
  std::vector<TVYRButton*> buttons;
  for (TVYRButton* b : {ADialog->ButtonOK(), ADialog->ButtonCancel(), ADialog->ButtonApply()})
    if (b->Visible())
      buttons.push_back(b);
  // The three buttons are slots whose caption and result depend on the set: for Yes, No and
  // Cancel, ButtonOK carries Yes, ButtonCancel No and ButtonApply Cancel. Sorting by position
  // therefore gives the order the user sees.
  std::sort(buttons.begin(), buttons.end(), [](TVYRButton* A, TVYRButton* B) { return A->Left() < B->Left(); });
  std::vector<std::pair<String, int32_t>> result;
  for (TVYRButton* b : buttons)
    result.emplace_back(b->Caption(), b->ModalResult());
  return result;
}
} // namespace

TEST(MessageDialog, ButtonSetsKindsAndCaptionsOfTheFlags)
{
  // The lowest hex digit picks the button set and the next one the kind, so 0x3 | 0x30 is Yes, No
  // and Cancel with a warning. The last two rows are fallbacks: set 6 gives a single OK, and 0x70
  // counts as information.
  const struct
  {
    uint32_t Flags;
    std::vector<std::pair<String, int32_t>> Buttons;
    TMsgDlgType Kind;
  } cases[] = {
      {0, {{L"OK", 1}}, mtCustom},
      {0x1, {{L"OK", 1}, {L"Cancel", 2}}, mtCustom},
      {0x2 | 0x10, {{L"&Abort", 3}, {L"&Retry", 4}, {L"&Ignore", 5}}, mtError},
      {0x3 | 0x30, {{L"&Yes", 6}, {L"&No", 7}, {L"Cancel", 2}}, mtWarning},
      {0x4 | 0x20, {{L"&Yes", 6}, {L"&No", 7}}, mtConfirmation},
      {0x5 | 0x40, {{L"&Retry", 4}, {L"Cancel", 2}}, mtInformation},
      {0x6, {{L"OK", 1}}, mtCustom},
      {0x70, {{L"OK", 1}}, mtInformation},
  };
  for (const auto& c : cases)
  {
    TFreeGuard<TVYRMessageDialog> dialog(New<TVYRMessageDialog>(nullptr));
    dialog->Initialize(c.Flags);
    dialog->PlaceAndFit();
    EXPECT_EQ(c.Buttons, VisibleButtons(dialog.Get())) << c.Flags;
    EXPECT_EQ(c.Kind, dialog->Kind()) << c.Flags;
    EXPECT_EQ(TVYRDialogsStrs::MsgDlgCaptions(c.Kind), dialog->Caption()) << c.Flags;
    for (TVYRButton* b : {dialog->ButtonOK(), dialog->ButtonCancel(), dialog->ButtonApply()})
      if (b->Visible())
      {
        EXPECT_TRUE(b->Enabled()) << c.Flags;
      }
  }
  // A caption set before Initialize wins over the text of the kind, which for 0x24 would be the
  // confirmation caption.
  TFreeGuard<TVYRMessageDialog> captioned(New<TVYRMessageDialog>(nullptr));
  captioned->SetCaption(L"Mine");
  captioned->Initialize(0x24);
  EXPECT_EQ(String(L"Mine"), captioned->Caption());
}

TEST(MessageDialog, DefaultButtonAndPlacesOfYesNoCancel)
{
  TFreeGuard<TVYRMessageDialog> dialog(New<TVYRMessageDialog>(nullptr));
  dialog->MessageLabel()->SetCaption(L"Save the changes?");
  // 0x200 makes the third button the default, which in this set is Cancel and sits in ButtonApply.
  // That button then answers both Enter and Escape.
  dialog->Initialize(0x3 | 0x200);
  dialog->PlaceAndFit();
  EXPECT_EQ(400, dialog->ClientWidth());
  // At a width of 400 the row ends at 393. Going left by 96 gives 297, and steps of 102 give 195
  // and 93.
  EXPECT_EQ(93, dialog->ButtonOK()->Left());
  EXPECT_EQ(195, dialog->ButtonCancel()->Left());
  EXPECT_EQ(297, dialog->ButtonApply()->Left());
  EXPECT_TRUE(dialog->ButtonApply()->Default());
  EXPECT_TRUE(dialog->ButtonApply()->Cancel());
  EXPECT_FALSE(dialog->ButtonOK()->Default());
  EXPECT_EQ(dialog->ButtonApply(), dialog->ActiveControl());
  EXPECT_EQ(7, dialog->MessageLabel()->Left()) << "no icon, no indent";
  EXPECT_GE(dialog->ButtonOK()->Top(), dialog->MessageLabel()->Top() + dialog->MessageLabel()->Height() + 14);

  // The default field 0 is the first button; one that names a button the set lacks too.
  for (uint32_t flags : {0x4u, 0x4u | 0x200u, 0x0u | 0x100u})
  {
    // 0x4 | 0x200 asks for a third button in a set of two, and 0x100 for a second one where OK
    // stands alone. Both fall back to the first button, which also takes the focus.
    TFreeGuard<TVYRMessageDialog> first(New<TVYRMessageDialog>(nullptr));
    first->Initialize(flags);
    EXPECT_TRUE(first->ButtonOK()->Default()) << flags;
    EXPECT_FALSE(first->ButtonCancel()->Default()) << flags;
    EXPECT_FALSE(first->ButtonApply()->Default()) << flags;
    EXPECT_EQ(first->ButtonOK(), first->ActiveControl()) << flags;
  }
}

TEST(MessageDialog, AnUnbreakableWordWidensTheDialogUpToHalfTheScreen)
{
  TFreeGuard<TVYRMessageDialog> dialog(New<TVYRMessageDialog>(nullptr));
  // Without a space there is nowhere to wrap, so the label has to grow past the usual width. Half
  // the screen is its limit, and the form may add its padding of 7 on both sides.
  dialog->MessageLabel()->SetCaption(String(400, L'W'));
  dialog->Initialize(0);
  dialog->PlaceAndFit();
  const int32_t half = Screen->Width() / 2;
  EXPECT_GT(dialog->ClientWidth(), 400);
  EXPECT_LE(dialog->MessageLabel()->Width(), half);
  EXPECT_LE(dialog->ClientWidth(), half + 14);

  TFreeGuard<TVYRMessageDialog> wrapped(New<TVYRMessageDialog>(nullptr));
  String words;
  for (int32_t i = 0; i < 60; ++i)
    words += L"word ";
  wrapped->MessageLabel()->SetCaption(words);
  wrapped->Initialize(0);
  wrapped->PlaceAndFit();
  EXPECT_EQ(400, wrapped->ClientWidth()) << "words wrap inside the width";
  // A font height can be negative, hence std::abs. More than two font heights shows that the text
  // really wrapped.
  EXPECT_GT(wrapped->MessageLabel()->Height(), 2 * std::abs(wrapped->MessageLabel()->Font()->Height()));
}

// Test resource: desktop
TEST(MessageDialog, EscapeGivesCancelForEverySet)
{
  // The list includes sets without a Cancel button, 0, 0x2 and 0x4; Escape must give IDCANCEL for
  // those too.
  for (uint32_t flags : {0u, 0x1u, 0x2u, 0x3u, 0x4u, 0x5u})
  {
    TModalAnswerer answerer([](const TModalWindow& AWindow) { PressKey(AWindow, VK_ESCAPE); });
    EXPECT_EQ(IDCANCEL, vyMessageBox(nullptr, L"Text", L"Caption", flags)) << flags;
    EXPECT_TRUE(answerer.Answered()) << flags;
  }
}

// Test resource: desktop
TEST(MessageDialog, AClickedButtonAnswersItsIdForEveryKind)
{
  struct TCase
  {
    uint32_t Flags;
    const wchar_t* Button;
    int32_t Result;
  };
  const TCase cases[] = {
      {MB_OK | MB_ICONINFORMATION, L"OK", IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, L"Cancel", IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, L"&Ignore", IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONQUESTION, L"&Yes", IDYES},
      {MB_YESNO | MB_ICONWARNING, L"&No", IDNO},
      {MB_RETRYCANCEL | MB_ICONERROR, L"&Retry", IDRETRY},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Flags);
    // Separates a button that was not found from one that gave the wrong answer: if the lookup
    // fails, the callback returns without clicking and the check below prints the controls seen.
    bool clicked = false;
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      const TModalControl* button = AWindow.FindByText(c.Button);
      if (!button)
        return;
      clicked = true;
      // Posting the mouse messages sends the click through the button's own input handling, in the
      // dialog's message loop, instead of calling Click directly.
      PostMessageW(button->Handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
      PostMessageW(button->Handle, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    });
    EXPECT_EQ(c.Result, vyMessageBox(nullptr, L"Text", L"Caption", c.Flags));
    EXPECT_TRUE(clicked) << answerer.Seen().Describe();
    EXPECT_FALSE(answerer.TimedOut());
  }
}

// Test resource: desktop
TEST(MessageDialog, ShowingBeepsAndLoadsTheIconOfTheKind)
{
  TBeepRecorder beeps;
  // These start at the opposite of the expected values, so the checks fail if the callback did not
  // run. The 1 also stands for no beep recorded, since 0 is the real beep type of a box without an
  // icon.
  uint32_t seenBeep = 1;
  bool hadIcon = true;
  String caption;
  TModalAnswerer plain([&](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRMessageDialog>(AWindow);
    hadIcon = dialog->Icon() != nullptr;
    seenBeep = TBeepRecorder::Beeps().empty() ? 1 : TBeepRecorder::Beeps().back();
    caption = AWindow.Caption;
    PressKey(AWindow, VK_RETURN);
  });
  EXPECT_EQ(IDOK, vyMessageBox(nullptr, L"Plain", L"Mine", 0));
  EXPECT_FALSE(hadIcon);
  EXPECT_EQ(0u, seenBeep);
  EXPECT_EQ(String(L"Mine"), caption);

  // At Windows 7 the classic question icon, as the system draws it.
  const TVYROSVersion seven{6, 1, 7601};
  vyOSSetVersionOverride(&seven);
  // Declared after the structure that the override points to, so it is destroyed first and the
  // override is gone before the structure is.
  TLeaveGuard version([] { vyOSSetVersionOverride(nullptr); });
  bool sameIcon = false;
  TRect iconRect;
  int32_t labelLeft = 0;
  TModalAnswerer question([&](const TModalWindow& AWindow) {
    auto* dialog = DialogOf<TVYRMessageDialog>(AWindow);
    seenBeep = TBeepRecorder::Beeps().empty() ? 1 : TBeepRecorder::Beeps().back();
    caption = AWindow.Caption;
    iconRect = dialog->IconRect();
    labelLeft = dialog->MessageLabel()->Left();
    if (TVYRDib* icon = dialog->Icon())
    {
      HICON classic = LoadIconW(nullptr, MAKEINTRESOURCEW(32514));
      TFreeGuard<TVYRDib> expected(New<TVYRDib>(icon->Width(), icon->Height()));
      expected->Reset();
      DrawIconEx(expected->Handle(), 0, 0, classic, icon->Width(), icon->Height(), 0, nullptr, DI_NORMAL);
      // GDI may batch drawing calls; flushing makes sure the icon is in the bitmap before its
      // pixels are read directly.
      GdiFlush();
      // An icon of width 0 has no pixels to compare and would otherwise count as equal.
      sameIcon = icon->Width() > 0;
      for (int32_t y = 0; y < icon->Height(); ++y)
        for (int32_t x = 0; x < icon->Width(); ++x)
        {
          const TVYRPixel32 a = icon->GetPixel(x, y);
          const TVYRPixel32 b = expected->GetPixel(x, y);
          if (a.A != b.A || a.R != b.R || a.G != b.G || a.B != b.B)
            sameIcon = false;
        }
    }
    PressKey(AWindow, VK_ESCAPE);
  });
  // 0x24 combines the question icon, 0x20, with Yes and No, 0x4. The empty caption is replaced by
  // the text of the kind, and the beep gets the icon bits alone, 0x20.
  EXPECT_EQ(IDCANCEL, vyMessageBox(nullptr, L"Sure?", L"", 0x24));
  EXPECT_EQ(String(L"Confirm"), caption);
  EXPECT_EQ(0x20u, seenBeep);
  EXPECT_TRUE(sameIcon);
  // The icon is 32 square at the padding of 7 and so ends at 39; another 7 puts the label at 46.
  EXPECT_EQ(TRect(7, 7, 39, 39), iconRect);
  EXPECT_EQ(46, labelLeft);
}

// Test resource: desktop
TEST(MessageDialog, EnterAnswersTheDefaultButtonOverTheOwnersWindow)
{
  TFreeGuard<TVYRForm> owner(New<TVYRForm>(nullptr, 0));
  owner->SetCaption(L"Owner");
  owner->Show();
  HWND dialogOwner = nullptr;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    // The owner has to be read while the dialog is open, since its window handle is of no use
    // after the call.
    dialogOwner = GetWindow(AWindow.Handle, GW_OWNER);
    PressKey(AWindow, VK_RETURN);
  });
  EXPECT_EQ(IDNO, vyMessageBox(owner->Handle(), L"Replace?", L"Files", MB_YESNO | MB_DEFBUTTON2));
  EXPECT_EQ(owner->Handle(), dialogOwner);

  TModalAnswerer shown([&](const TModalWindow& AWindow) {
    dialogOwner = GetWindow(AWindow.Handle, GW_OWNER);
    PressKey(AWindow, VK_RETURN);
  });
  // vyShowMessage is given neither an owner nor a caption. The expected caption is that of the
  // active form, so the form is made active and the messages this causes are handled first.
  SetActiveWindow(owner->Handle());
  Application->ProcessMessages();
  vyShowMessage(L"Done");
  EXPECT_TRUE(shown.Answered());
  EXPECT_EQ(String(L"Owner"), shown.Seen().Caption);
}

// ---------------------------------------------------------------------------------------------
// Select dialog

TEST(SelectQueryDialog, OkWaitsForASelectedItem)
{
  TFreeGuard<TVYRStringList> empty(New<TVYRStringList>());
  TFreeGuard<TVYRSelectQueryDialog> none(New<TVYRSelectQueryDialog>(nullptr, 0));
  // Index 0 is asked for, but an empty list has no such item: the selection ends at -1, and
  // neither the box nor OK can be used.
  none->SetList(L"Pick", empty.Get(), 0);
  EXPECT_FALSE(none->ComboBox()->Enabled());
  EXPECT_FALSE(none->ButtonOK()->Enabled());
  EXPECT_EQ(-1, none->ComboBox()->ItemIndex());

  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  list->Append({L"Red", L"Green", L"Blue"});
  TFreeGuard<TVYRSelectQueryDialog> dialog(New<TVYRSelectQueryDialog>(nullptr, 0));
  dialog->SetList(L"Colour", list.Get(), -1);
  dialog->PlaceAndFit();
  EXPECT_TRUE(dialog->ComboBox()->Enabled());
  EXPECT_EQ(cbmList, dialog->ComboBox()->Mode());
  EXPECT_EQ(3, dialog->ComboBox()->Items()->Count());
  EXPECT_FALSE(dialog->ButtonOK()->Enabled());
  // Selecting from code has to update the buttons just as a choice by the user does.
  dialog->ComboBox()->SetItemIndex(1);
  EXPECT_TRUE(dialog->ButtonOK()->Enabled()) << "a choice updates the buttons";
  EXPECT_EQ(dialog->Labels(0)->Top() + dialog->Labels(0)->Height() + 2, dialog->ComboBox()->Top());
}

// Test resource: desktop
TEST(SelectQueryDialog, ModalRunsGiveTheChosenIndexOrLeaveItOnCancel)
{
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  list->Append({L"Red", L"Green", L"Blue"});
  int32_t index = -1;
  TModalAnswerer choose([](const TModalWindow& AWindow) {
    DialogOf<TVYRSelectQueryDialog>(AWindow)->ComboBox()->SetItemIndex(2);
    PressKey(AWindow, VK_RETURN);
  });
  ASSERT_TRUE(TVYRSelectQueryDialog::Execute(L"Select", L"Colour", list.Get(), index));
  EXPECT_EQ(2, index);

  TFreeGuard<TVYRStringList> empty(New<TVYRStringList>());
  // An index the empty list cannot contain. Finding it unchanged afterwards shows that a cancelled
  // run writes nothing back, not even -1 for no selection.
  index = 5;
  TModalAnswerer cancel([](const TModalWindow& AWindow) {
    PressKey(AWindow, VK_RETURN); // refused: nothing is selected
    PressKey(AWindow, VK_ESCAPE);
  });
  EXPECT_FALSE(TVYRSelectQueryDialog::Execute(L"Select", L"Colour", empty.Get(), index));
  EXPECT_TRUE(cancel.Answered());
  EXPECT_FALSE(cancel.TimedOut());
  EXPECT_EQ(5, index);
}
