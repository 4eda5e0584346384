// Test resource: desktop
#include "FileTestFolder.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "VYR.UI.Dialogs.Impl.Win32.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Forms.h"

namespace
{
std::vector<String> Lines(TVYRStringList* AList)
{
  return AList->ToStringArray();
}

// Puts a Windows version in place of the system's for the test's scope.
struct TVersionOverride
{
  explicit TVersionOverride(int32_t AMajor, int32_t AMinor)
  {
    TVYROSVersion version;
    version.Major = AMajor;
    version.Minor = AMinor;
    vyOSSetVersionOverride(&version);
  }
  // Clearing the override here puts the real system version back even when an assertion leaves the
  // test early.
  ~TVersionOverride() { vyOSSetVersionOverride(nullptr); }
};

// A file dialog on the system's dialogs (the factory the module's start-up installs).
struct TDialog
{
  // Created without an owner, so the destructor frees it. The implementations in these tests are
  // given this pointer and are declared after the TDialog, so they are destroyed first.
  TVYRFileDialog* D = New<TVYRFileDialog>(nullptr);
  ~TDialog() { D->Free(); }
  TVYRFileDialog* operator->() const { return D; }
};
} // namespace

TEST(FileDialogWin32, OptionsGiveTheSystemsFlags)
{
  const TVYRFileDialogOptions defaults{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofAutoExtension};
  // The classic flags hold 0x80020 even for an empty set, as the last check shows. These four
  // options therefore add 0x800006.
  EXPECT_EQ(0x880026u, TVYRFileDialogOldImpl::PrepareFlags(defaults));
  EXPECT_EQ(0x2u, TVYRFileDialogVistaImpl::ItemDialogOptions(defaults));
  const TVYRFileDialogOptions all{ofOverwritePrompt, ofHideReadOnly, ofAllowMultiSelect, ofPathMustExist,
      ofFileMustExist, ofEnableSizing, ofForceShowHidden, ofAutoExtension};
  EXPECT_EQ(0x10881A26u, TVYRFileDialogOldImpl::PrepareFlags(all));
  // The four options missing from the defaults add 0x10001A00 in both dialogs: 0x10881A26 less
  // 0x880026, and 0x10001A02 less 0x2.
  EXPECT_EQ(0x10001A02u, TVYRFileDialogVistaImpl::ItemDialogOptions(all));
  EXPECT_EQ(0x80020u, TVYRFileDialogOldImpl::PrepareFlags(TVYRFileDialogOptions{}));
}

TEST(FileDialogWin32, ClassicRecordCarriesTheSettings)
{
  TDialog dialog;
  dialog->SetFilter(L"Text|*.txt|Playlists|*.m3u;*.m3u8");
  dialog->SetFilterIndex(2);
  dialog->SetFileName(L"song");
  dialog->SetTitle(L"Save a list");
  dialog->SetInitialDir(L"C:\\lists");
  // The record is read right after construction, so the settings above have to be in place before
  // this line.
  TFreeGuard<TVYRFileDialogOldImpl> impl(New<TVYRFileDialogOldImpl>(nullptr, dialog.D, true));
  // The length is given because the text holds nulls and would otherwise end after "Text". It
  // counts 5 + 6 + 10 + 13 = 34 characters, each part with its own null.
  const String expected(L"Text\0*.txt\0Playlists\0*.m3u;*.m3u8\0", 34);
  EXPECT_EQ(expected, impl->FilterText());
  EXPECT_EQ(L'\0', impl->Params().lpstrFilter[34]) << "two nulls end the filter";
  const OPENFILENAMEW& p = impl->Params();
  // 152 bytes is the size of OPENFILENAMEW in a 64-bit build; a 32-bit build has a smaller record.
  EXPECT_EQ(152u, p.lStructSize);
  EXPECT_EQ(32767u, p.nMaxFile);
  EXPECT_EQ(String(L"song"), String(p.lpstrFile));
  EXPECT_EQ(2u, p.nFilterIndex);
  // Taken from the first filter entry, although the filter index is 2.
  EXPECT_EQ(String(L"txt"), String(p.lpstrDefExt)) << "the record names one extension";
  EXPECT_EQ(String(L"C:\\lists"), String(p.lpstrInitialDir));
  EXPECT_EQ(String(L"Save a list"), String(p.lpstrTitle));
  EXPECT_EQ(0x880026u, p.Flags);
  EXPECT_NE(nullptr, p.lpfnHook);

  // No filter gives none; a name too long for the buffer is cut with room for its null.
  dialog->SetFilter(L"");
  dialog->SetFileName(String(40000, L'x'));
  TFreeGuard<TVYRFileDialogOldImpl> open(New<TVYRFileDialogOldImpl>(nullptr, dialog.D, false));
  EXPECT_EQ(nullptr, open->Params().lpstrFilter);
  EXPECT_EQ(nullptr, open->Params().lpstrDefExt);
  // 40000 characters are cut to 32766, which with the closing null fills the 32767 of nMaxFile.
  EXPECT_EQ(32766u, String(open->Params().lpstrFile).size());
}

TEST(FileDialogWin32, ClassicResultBufferGivesTheFiles)
{
  const struct
  {
    std::vector<String> Parts; // each ended by a null, then one more
    bool Multi;
    // Names are joined to the folder in the first part with a single backslash, so "C:\d" and
    // "C:\d\" both give "C:\d\a.mp3". A part with its own drive or a leading "\\" is kept as it
    // is.
    std::vector<String> Files;
  } cases[] = {
      {{L"C:\\d", L"a.mp3", L"b.mp3"}, true, {L"C:\\d\\a.mp3", L"C:\\d\\b.mp3"}},
      {{L"C:\\d\\", L"a.mp3", L"E:\\x\\b.mp3", L"\\\\srv\\c.mp3"}, true, {L"C:\\d\\a.mp3", L"E:\\x\\b.mp3", L"\\\\srv\\c.mp3"}},
      {{L"C:\\d\\a.mp3"}, true, {L"C:\\d\\a.mp3"}}, // a lone name is the one file
      {{L"C:\\d\\a.mp3"}, false, {L"C:\\d\\a.mp3"}},
  };
  for (const auto& c : cases)
  {
    std::vector<Char> buffer;
    for (const String& part : c.Parts)
    {
      buffer.insert(buffer.end(), part.begin(), part.end());
      buffer.push_back(0);
    }
    // The extra null marks the end of the list: "C:\d" and "a.mp3" become "C:\d", null, "a.mp3",
    // null, null. Without it a reader would run past the buffer.
    buffer.push_back(0);
    TFreeGuard<TVYRStringList> files(New<TVYRStringList>());
    TVYRFileDialogOldImpl::GetFileNames(buffer.data(), c.Multi, files.Get());
    EXPECT_EQ(c.Files, Lines(files.Get())) << c.Parts.front();
  }
}

TEST(FileDialogWin32, ItemSaveDialogCompletesTheName)
{
  TFileTestFolder folder;
  TDialog dialog;
  dialog->SetFileName(L"song");
  dialog->SetFilter(L"MP3|*.mp3");
  dialog->SetFilterIndex(1);
  dialog->SetInitialDir(folder.Path());
  {
    TFreeGuard<TVYRFileDialogImpl> impl(dialog->CreateImpl(true, nullptr));
    ASSERT_TRUE(impl->InheritsFrom(TVYRFileDialogVistaImpl::StaticClass())) << "the item dialog where there is one";
  }
  // OK is clicked without typing anything, so the result rests on the settings made above.
  TModalAnswerer answerer([](const TModalWindow& AWindow) { AWindow.Click(AWindow.FindButton(IDOK)); });
  const bool result = dialog->Execute(true);
  ASSERT_TRUE(answerer.Answered()) << "no item dialog showed";
  EXPECT_FALSE(answerer.TimedOut());
  ASSERT_TRUE(result) << answerer.Seen().Describe();
  // "song" has no extension of its own; ".mp3" comes from the chosen filter and the folder from
  // the initial directory.
  EXPECT_EQ(folder / L"song.mp3", dialog->FileName());
  EXPECT_EQ(1, dialog->FilterIndex());
}

TEST(FileDialogWin32, ClassicDialogWhereTheItemDialogIsMissing)
{
  // Stays in force to the end of the test, so the Execute call below takes the classic path as
  // well as the two direct checks.
  TVersionOverride xp(5, 1);
  TFileTestFolder folder;
  TDialog dialog;
  dialog->SetInitialDir(folder.Path());
  dialog->SetFilter(L"Music|*.mp3");
  EXPECT_EQ(nullptr, TVYRFileDialogVistaImpl::TryCreate(nullptr, dialog.D, false));
  {
    TFreeGuard<TVYRFileDialogImpl> impl(dialog->CreateImpl(false, nullptr));
    EXPECT_TRUE(impl->InheritsFrom(TVYRFileDialogOldImpl::StaticClass()));
  }
  dialog->SetFileName(L"before.mp3");
  TModalAnswerer answerer([](const TModalWindow& AWindow) { AWindow.Click(AWindow.FindButton(IDCANCEL)); });
  EXPECT_FALSE(dialog->Execute(false));
  ASSERT_TRUE(answerer.Answered());
  // Cancelling leaves the name that was set before.
  EXPECT_EQ(String(L"before.mp3"), dialog->FileName());

  // Centred on the primary monitor (no form is active), at a third of its height.
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& m = info.rcMonitor;
  const RECT& w = answerer.Seen().Bounds;
  // On a monitor of 1920 by 1080 a window of 600 by 420 would stand at (1920 - 600) / 2 = 660 from
  // the left and (1080 - 420) / 3 = 220 from the top.
  EXPECT_EQ(m.left + (m.right - m.left - (w.right - w.left)) / 2, w.left);
  EXPECT_EQ(m.top + (m.bottom - m.top - (w.bottom - w.top)) / 3, w.top);
}
