// Test resource: desktop
#include "FileTestFolder.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "Vcl.Dialogs.h"
#include "Vcl.StdCtrls.h"

#include <commdlg.h>

namespace
{
// The classic dialog's controls: the file name box (a combo box in the explorer look, an edit in
// the old one), the file type box and the OK button.
constexpr int32_t FileNameCombo = 0x47C, FileNameEdit = 0x480, FileTypeCombo = 0x470;

// Asks for the combo's id first and falls back to the plain edit's id, so one call covers both
// looks of the dialog. The result is null when neither is there.
const TModalControl* FileNameBox(const TModalWindow& AWindow)
{
  const TModalControl* box = AWindow.FindById(FileNameCombo, L"Edit");
  return box ? box : AWindow.FindById(FileNameEdit, L"Edit");
}

// Copied into a vector so that one comparison checks the count, the order and the text of the
// names.
std::vector<String> Lines(TStrings* AStrings)
{
  std::vector<String> result;
  for (int32_t i = 0; i < AStrings->Count(); ++i)
    result.push_back(AStrings->Strings(i));
  return result;
}
} // namespace

TEST(CommonDialogs, OptionsMapToTheSystemsFlags)
{
  // Even an empty option set gives OFN_EXPLORER, so the expectations below carry it too.
  EXPECT_EQ(DWORD(OFN_EXPLORER), TOpenDialog::OptionFlags(TOpenOptions{}));
  // The temporary guard lives until the end of the full expression, so the options are read before
  // the dialog is freed.
  EXPECT_EQ(DWORD(OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING),
      TOpenDialog::OptionFlags(TFreeGuard<TOpenDialog>(New<TOpenDialog>(nullptr))->Options()))
      << "the defaults";
  EXPECT_EQ(DWORD(OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST |
                  OFN_FILEMUSTEXIST | OFN_FORCESHOWHIDDEN),
      TOpenDialog::OptionFlags(TOpenOptions{TOpenOption::ofOverwritePrompt, TOpenOption::ofAllowMultiSelect,
          TOpenOption::ofPathMustExist, TOpenOption::ofFileMustExist, TOpenOption::ofForceShowHidden}));
}

TEST(CommonDialogs, ResultBufferGivesFullNames)
{
  const struct
  {
    const wchar_t* Buffer; // null-separated, ended by two nulls
    // Counts the embedded nulls and the literal's own terminator: "C:\d\a.mp3" is 10 characters,
    // and two nulls make 12.
    size_t Length;
    bool Multi;
    // With several names the first entry is the folder and the rest are joined to it. A root such
    // as "C:\" gets no second backslash, and an entry with a full path of its own stays as it is.
    std::vector<String> Files;
  } cases[] = {
      {L"C:\\d\\a.mp3\0", 12, false, {L"C:\\d\\a.mp3"}},
      {L"C:\\d\\a.mp3\0", 12, true, {L"C:\\d\\a.mp3"}}, // a lone name is the one file
      {L"C:\\d\0a.mp3\0b.mp3\0", 18, true, {L"C:\\d\\a.mp3", L"C:\\d\\b.mp3"}},
      {L"C:\\\0a.mp3\0", 11, true, {L"C:\\a.mp3"}},
      {L"C:\\d\0a.mp3\0E:\\x\\b.mp3\0\\\\srv\\c.mp3\0", 35, true, {L"C:\\d\\a.mp3", L"E:\\x\\b.mp3", L"\\\\srv\\c.mp3"}},
      {L"\0", 1, true, {}},
  };
  // One list serves all the cases, so each call has to replace what the last one left: the empty
  // case follows one with three names.
  TFreeGuard<TStringList> files(New<TStringList>());
  for (const auto& c : cases)
  {
    // Copied by length, because a string copy would stop at the first embedded null.
    std::vector<wchar_t> buffer(c.Buffer, c.Buffer + c.Length);
    // Two more nulls end the list even for the last case, which copies a single null.
    buffer.push_back(0);
    buffer.push_back(0);
    TOpenDialog::ReadFileNames(buffer.data(), c.Multi, files.Get());
    EXPECT_EQ(c.Files, Lines(files.Get())) << String(c.Buffer);
  }
}

TEST(CommonDialogs, OpenDialogTakesATypedNameAndTheChosenType)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"b.mp3", {1});
  TFreeGuard<TOpenDialog> dialog(New<TOpenDialog>(nullptr));
  dialog->SetFilter(L"Text|*.txt|Music|*.mp3;*.ogg");
  dialog->SetInitialDir(folder.Path());
  dialog->SetTitle(L"Open a test file");
  dialog->SetOptions(TOpenOptions{TOpenOption::ofFileMustExist, TOpenOption::ofHideReadOnly});
  // Set up before Execute, which does not return until the dialog is closed; the callback works
  // the dialog meanwhile.
  TModalAnswerer answerer([](const TModalWindow& AWindow) {
    // The combo counts from 0 and FilterIndex from 1, so item 1 is the Music pair and reads back
    // as 2.
    AWindow.Select(AWindow.FindById(FileTypeCombo, L"ComboBox"), 1);
    AWindow.SetText(FileNameBox(AWindow), L"b.mp3");
    AWindow.Click(AWindow.FindButton(IDOK));
  });
  const bool result = dialog->Execute(nullptr);
  // Checked first, since what was seen means nothing if no dialog was answered.
  ASSERT_TRUE(answerer.Answered());
  EXPECT_TRUE(answerer.Seen().IsSystemDialog());
  EXPECT_EQ(String(L"Open a test file"), answerer.Seen().Caption);
  EXPECT_NE(nullptr, FileNameBox(answerer.Seen()));
  EXPECT_FALSE(answerer.TimedOut());
  ASSERT_TRUE(result) << answerer.Seen().Describe();
  // Only "b.mp3" was typed; the full name comes from the initial directory.
  EXPECT_EQ(std::vector<String>{folder / L"b.mp3"}, Lines(dialog->Files()));
  EXPECT_EQ(folder / L"b.mp3", dialog->FileName());
  EXPECT_EQ(2, dialog->FilterIndex());
  EXPECT_EQ(0, Application->ModalLevel());
}

TEST(CommonDialogs, CancelledSaveDialogKeepsTheName)
{
  TFileTestFolder folder;
  TFreeGuard<TSaveDialog> dialog(New<TSaveDialog>(nullptr));
  dialog->SetFileName(L"kept.txt");
  // A leftover entry, to show that a cancelled run empties Files while FileName stays.
  dialog->Files()->Add(L"old");
  dialog->SetInitialDir(folder.Path());
  // No valid level, so the check below fails if the callback did not run.
  int32_t level = -1;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    level = Application->ModalLevel();
    AWindow.Click(AWindow.FindButton(IDCANCEL));
  });
  EXPECT_FALSE(dialog->Execute(nullptr));
  ASSERT_TRUE(answerer.Answered());
  EXPECT_EQ(1, level) << "the application knows of the modal dialog";
  EXPECT_EQ(String(L"kept.txt"), dialog->FileName());
  EXPECT_EQ(0, dialog->Files()->Count());
  EXPECT_EQ(0, Application->ModalLevel());
}

// The answerer serves the class library's modal forms as well as the system's dialogs.
TEST(CommonDialogs, AnswererReadsAndAnswersAModalForm)
{
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  form->SetCaption(L"A question");
  form->SetBounds(100, 100, 300, 120);
  auto button = [&](const wchar_t* ACaption, int32_t ALeft, TModalResult AResult) {
    auto* b = New<TButton>(form.Get());
    b->SetBounds(ALeft, 20, 100, 26);
    b->SetCaption(ACaption);
    b->SetModalResult(AResult);
    b->SetParent(form.Get());
    return b;
  };
  button(L"&Fine", 20, mrOk);
  button(L"Never", 140, mrCancel)->SetEnabled(false);
  // Starts as true, and stays true when the button is not found, so the last check needs a control
  // that was found and is disabled.
  bool neverEnabled = true;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    // The caption is "Never" and the other one "&Fine": the search has to overlook case and the
    // mnemonic mark.
    const TModalControl* never = AWindow.FindByText(L"never");
    neverEnabled = !never || never->Enabled;
    AWindow.Click(AWindow.FindByText(L"Fine"));
  });
  EXPECT_EQ(mrOk, form->ShowModal());
  ASSERT_TRUE(answerer.Answered());
  EXPECT_FALSE(answerer.Seen().IsSystemDialog());
  EXPECT_EQ(String(L"A question"), answerer.Seen().Caption);
  EXPECT_FALSE(neverEnabled) << answerer.Seen().Describe();
}
