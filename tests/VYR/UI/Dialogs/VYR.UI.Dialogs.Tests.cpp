// Test resource: desktop
#include "FileTestFolder.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "Vcl.Forms.h"

#include <functional>

namespace
{
// An implementation that runs the test's script instead of a system dialog.
class TScriptedImpl : public TVYRFileDialogImpl
{
  VYR_CLASS(TScriptedImpl, TVYRFileDialogImpl)
public:
  TScriptedImpl(HWND AOwnerWindow, TVYRFileDialog* ADialog, bool ASave, std::function<bool(TScriptedImpl*)> AScript)
      : TVYRFileDialogImpl(AOwnerWindow, ADialog, ASave), FScript(std::move(AScript))
  {
  }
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
  std::function<bool(TScriptedImpl*)> Script;
  int32_t Made = 0;
  TVYRFileDialogImpl* CreateImpl(bool ASave, HWND AOwnerWindow) override
  {
    ++Made;
    if (!Script)
      return New<TVYRFileDialogImpl>(AOwnerWindow, this, ASave);
    return New<TScriptedImpl>(AOwnerWindow, this, ASave, Script);
  }
};
VYR_IMPLEMENT_CLASS(TTestFileDialog, TVYRFileDialog)

// A script that answers with the files.
std::function<bool(TScriptedImpl*)> Choose(std::vector<String> AFiles)
{
  return [AFiles](TScriptedImpl* AImpl) {
    for (const String& file : AFiles)
      AImpl->Dialog()->Files()->Add(file);
    return true;
  };
}

String UniqueId()
{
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
  EXPECT_EQ(String(L"txt;m3u;m3u8"), save->DefaultExts());
  EXPECT_NE(nullptr, save->OwnerWindow()) << "the application's window stands in";
  TFreeGuard<TVYRFileDialogImpl> open(New<TVYRFileDialogImpl>(nullptr, dialog.Get(), false));
  EXPECT_EQ(String(), open->DefaultExts());

  dialog->SetFilter(L"Text|*.txt;|Odd");
  TFreeGuard<TVYRFileDialogImpl> trailing(New<TVYRFileDialogImpl>(nullptr, dialog.Get(), true));
  EXPECT_EQ(String(L"txt"), trailing->DefaultExts()) << "no trailing separator, no unpaired part";
}

TEST(FileDialog, AutoExtensionUsesTheChosenPair)
{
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
  EXPECT_EQ(String(), first->GetActualInitialDir());
  String seen = L"?";
  first->Script = [&](TScriptedImpl* AImpl) {
    seen = AImpl->Dialog()->GetActualInitialDir();
    AImpl->Dialog()->Files()->Add(L"C:\\music\\a.mp3");
    AImpl->Dialog()->Files()->Add(L"C:\\music\\b.mp3");
    return true;
  };
  ASSERT_TRUE(first->Execute(false));
  EXPECT_EQ(String(), seen);
  EXPECT_EQ(String(L"C:\\music\\a.mp3"), first->FileName()) << "the first of the files";
  EXPECT_EQ(2, first->Files()->Count());

  TFreeGuard<TTestFileDialog> second(New<TTestFileDialog>(nullptr));
  second->SetMRUId(id);
  second->Script = [&](TScriptedImpl* AImpl) {
    seen = AImpl->Dialog()->GetActualInitialDir();
    return false;
  };
  EXPECT_FALSE(second->Execute(false));
  EXPECT_EQ(String(L"C:\\music\\"), seen) << "the second dialog opens where the first one's result is";
  second->SetInitialDir(L"D:\\other");
  EXPECT_EQ(String(L"D:\\other"), second->GetActualInitialDir()) << "an initial folder wins";
}

TEST(FileDialog, ACancelledDialogKeepsTheNameAndTheRememberedFolder)
{
  const String id = UniqueId();
  TVYRFileDialog::MRUPaths()->SetValueFromName(id, L"C:\\kept\\");
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  dialog->SetMRUId(id);
  dialog->SetFileName(L"C:\\kept\\name.mp3");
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
  EXPECT_EQ(String(L"C:\\d\\song.mp3"), dialog->FileName());
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->Files()->GetString(0));
  // Opening completes nothing, nor does a save without the option.
  ASSERT_TRUE(dialog->Execute(false));
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->FileName());
  dialog->SetOptions(TVYRFileDialogOptions{ofOverwritePrompt});
  ASSERT_TRUE(dialog->Execute(true));
  EXPECT_EQ(String(L"C:\\d\\song.txt"), dialog->FileName());
}

TEST(FileDialog, CurrentFolderAndModalLevelAreRestoredAlsoOnErrors)
{
  TFileTestFolder folder;
  const String before = vyGetCurrentDir();
  ASSERT_NE(vyExcludeTrailingPathDelimiter(folder.Path()), vyExcludeTrailingPathDelimiter(before));
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  int32_t level = -1;
  const int32_t liveImpls = LiveObjects(L"TScriptedImpl");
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

  dialog->Script = [&](TScriptedImpl*) -> bool {
    vySetCurrentDir(folder.Path());
    throw EInvalidOperation(L"the dialog failed");
  };
  ExpectRaises<EInvalidOperation>([&] { dialog->Execute(true); }, L"the dialog failed");
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_EQ(before, vyGetCurrentDir());
  EXPECT_EQ(liveImpls, LiveObjects(L"TScriptedImpl")) << "the implementation is freed";
}

TEST(FileDialog, BaseImplementationRunsTheClassLibrarysDialog)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"b.mp3", {1});
  TFreeGuard<TTestFileDialog> dialog(New<TTestFileDialog>(nullptr));
  dialog->SetFilter(L"Text|*.txt|Music|*.mp3");
  dialog->SetFilterIndex(1);
  dialog->SetInitialDir(folder.Path());
  dialog->SetOptions(TVYRFileDialogOptions{ofFileMustExist});
  TModalAnswerer answerer([](const TModalWindow& AWindow) {
    const TModalControl* name = AWindow.FindById(0x47C, L"Edit");
    AWindow.Select(AWindow.FindById(0x470, L"ComboBox"), 1);
    AWindow.SetText(name ? name : AWindow.FindById(0x480, L"Edit"), L"b.mp3");
    AWindow.Click(AWindow.FindButton(IDOK));
  });
  const bool result = dialog->Execute(false);
  ASSERT_TRUE(answerer.Answered());
  EXPECT_FALSE(answerer.TimedOut());
  ASSERT_TRUE(result) << answerer.Seen().Describe();
  ASSERT_EQ(1, dialog->Files()->Count());
  EXPECT_EQ(folder / L"b.mp3", dialog->Files()->GetString(0));
  EXPECT_EQ(folder / L"b.mp3", dialog->FileName());
  EXPECT_EQ(2, dialog->FilterIndex()) << "the chosen pair";
}
