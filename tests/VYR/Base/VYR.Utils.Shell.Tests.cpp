/*
 * Checks the shell routines in two ways. The tests built on the fixture install a launcher that
 * writes down each request and gives a preset answer, so a test calls a routine and compares the
 * recorded requests with the expected ones. The remaining tests work on the real system: they
 * start a program, ask for folders, create links and move items to the recycle bin. The launcher
 * is installed before a fixture test and taken out after it, so the tests without the fixture
 * reach the real shell. Files are made in temporary test folders, and the recycle bin test also
 * clears its own items from the host's trash.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "MainThreadPump.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Threading.h"

#include <thread>
#include <vector>

namespace
{
// One recorded request, with its texts held as UTF-8 so that a failed comparison can print them.
// The defaulted equality compares all three fields and lets whole vectors of calls be compared,
// order included.
struct TCall
{
  TShellLaunchKind Kind;
  std::string FileName;
  std::string Parameters;
  bool operator==(const TCall&) const = default;
};
// Lets the test framework print a call readably when a comparison fails. Any kind other than Open
// is shown as Select.
std::ostream& operator<<(std::ostream& AOut, const TCall& ACall)
{
  return AOut << (ACall.Kind == TShellLaunchKind::Open ? "Open(" : "Select(") << ACall.FileName << ", " << ACall.Parameters << ")";
}
using TCalls = std::vector<TCall>;

// Records what the opening routines hand to the shell instead of starting anything.
class ShellLaunchTest : public ::testing::Test
{
protected:
  // The routines get a pointer to the fixture's member, not a copy, so it must be taken out again
  // in TearDown before the fixture is destroyed.
  void SetUp() override { ShellSetLauncher(&FLauncher); }
  void TearDown() override { ShellSetLauncher(nullptr); }

  // Builds the expected record of an open request. Leaving out the parameters means the routine
  // must have passed an empty text.
  static TCall Open(const String& AFileName, const String& AParameters = String())
  {
    return {TShellLaunchKind::Open, U8(AFileName), U8(AParameters)};
  }
  static TCall Browser(const String& AAddress) { return Open(L"winebrowser", L"\"" + AAddress + L"\""); }

  std::vector<TCall> FCalls;
  // The two answers are separate so that a test can let the selection fail while the opening that
  // follows it succeeds.
  bool FAnswer = true;
  bool FSelectAnswer = true;
  // The request is recorded before the answer is chosen, so a call that is answered with false
  // still appears in FCalls.
  TShellLauncher FLauncher = [this](const TShellLaunch& ALaunch) {
    FCalls.push_back({ALaunch.Kind, U8(ALaunch.FileName), U8(ALaunch.Parameters)});
    return ALaunch.Kind == TShellLaunchKind::SelectInFolder ? FSelectAnswer : FAnswer;
  };
};

// The receiver of expanded paths.
TVYRStringList* ExpandInto(const String& APath, bool& AResult)
{
  // The caller owns the returned list and must free it, also when AResult is false.
  TVYRStringList* list = New<TVYRStringList>();
  AResult = ShellExpandPath(APath, list);
  return list;
}
} // namespace

TEST_F(ShellLaunchTest, ExecuteUrlPicksWebAddressFolderOrNothing)
{
  // The expected calls name winebrowser, so the cases hold only under Wine.
  ASSERT_TRUE(IsWine());
  TFileTestFolder folder;
  struct TCase
  {
    String Text;
    std::vector<TCall> Calls;
  };
  const TCase cases[] = {
      {L"example.com/a", {Browser(L"https://example.com/a")}},
      {L"http://example.com/a b", {Browser(L"http://example.com/a b")}},
      {L"FTP://host/file", {Browser(L"FTP://host/file")}},
      {vyExcludeTrailingPathDelimiter(folder.Path()), {Open(vyExcludeTrailingPathDelimiter(folder.Path()))}},
      // Other schemes could run a program: refused.
      {L"file:///C:/windows/system32/cmd.exe", {}},
      {L"ms-settings://x", {}},
      {L"//server/share/x.exe", {}},
      {L"", {}},
  };
  for (const TCase& c : cases)
  {
    // Without this, the calls of earlier cases would be compared again with the current one.
    FCalls.clear();
    ShellExecuteURL(c.Text);
    EXPECT_EQ(c.Calls, FCalls) << U8(c.Text);
  }
}

TEST_F(ShellLaunchTest, ExecuteExOpensAddressesAndRunsFiles)
{
  struct TCase
  {
    String FileName;
    String Parameters;
    bool Result;
    std::vector<TCall> Calls;
  };
  // Parameters given with an address are dropped, but those of a program arrive unchanged. In the
  // third case the inner quote turns into %22 and the final backslash is doubled, so the text
  // between the outer quotes stays one argument.
  const TCase cases[] = {
      {L"MAILTO:x@y.z", L"", true, {Browser(L"MAILTO:x@y.z")}},
      {L"https://a.b/x", L"ignored", true, {Browser(L"https://a.b/x")}},
      // A quote cannot end the argument, nor can a backslash escape the closing quote.
      {L"https://a.b/\" --x \\", L"", true, {Open(L"winebrowser", L"\"https://a.b/%22 --x \\\\\"")}},
      {L"C:\\Tools\\run.exe", L"-a \"b\"", true, {Open(L"C:\\Tools\\run.exe", L"-a \"b\"")}},
      {L"file:///C:/windows/system32/cmd.exe", L"", false, {}},
      {L"javascript://x", L"", false, {}},
      {L"", L"-a", false, {}},
  };
  for (const TCase& c : cases)
  {
    FCalls.clear();
    EXPECT_EQ(c.Result, ShellExecuteEx(c.FileName, c.Parameters)) << U8(c.FileName);
    EXPECT_EQ(c.Calls, FCalls) << U8(c.FileName);
  }
  // The shell's answer comes back.
  FAnswer = false;
  FCalls.clear();
  EXPECT_FALSE(ShellExecuteEx(L"C:\\Tools\\run.exe"));
  // The refused start is still recorded once, which shows that false came from the launcher and
  // not from an earlier check.
  EXPECT_EQ(TCalls{Open(L"C:\\Tools\\run.exe")}, FCalls);
}

TEST_F(ShellLaunchTest, JumpToFileSelectsItOrOpensItsFolder)
{
  TFileTestFolder folder;
  const String file = folder / L"song.mp3";
  const String dir = vyExcludeTrailingPathDelimiter(folder.Path());
  TFileTestFolder::WriteFile(file, {1});

  EXPECT_TRUE(ShellJumpToFile(file));
  // A selection that succeeds ends the work: no folder is opened after it.
  EXPECT_EQ((TCalls{{TShellLaunchKind::SelectInFolder, U8(file), ""}}), FCalls);

  // Now the selection is refused, so the routine must fall back to opening the folder. Its result
  // is then the answer to that second call, which is still true.
  FSelectAnswer = false;
  FCalls.clear();
  EXPECT_TRUE(ShellJumpToFile(file));
  EXPECT_EQ((TCalls{{TShellLaunchKind::SelectInFolder, U8(file), ""}, Open(dir)}), FCalls);

  // Only a real folder is opened, never a file that stands in its place.
  const String inside = folder / L"song.mp3\\x";
  FCalls.clear();
  // The parent of song.mp3\x is song.mp3, which exists but is a file. The selection is tried and
  // refused, and no open call may follow.
  EXPECT_FALSE(ShellJumpToFile(inside));
  EXPECT_EQ((TCalls{{TShellLaunchKind::SelectInFolder, U8(inside), ""}}), FCalls);

  FCalls.clear();
  EXPECT_TRUE(ShellJumpToFile(L"https://example.com/x"));
  EXPECT_EQ(TCalls{Browser(L"https://example.com/x")}, FCalls);
  FCalls.clear();
  EXPECT_FALSE(ShellJumpToFile(L"file:///C:/windows/system32/cmd.exe"));
  EXPECT_TRUE(FCalls.empty());
}

TEST_F(ShellLaunchTest, ExecuteIsQueuedToTheMainThread)
{
  const String name = L"C:\\queued.txt";
  // One call comes from another thread and one from the main thread, since both must be queued.
  // The join makes sure that the first is queued before the check that nothing has run yet.
  std::thread([&] { ShellExecute(name); }).join();
  ShellExecute(name);
  EXPECT_TRUE(FCalls.empty()) << "nothing runs inside the caller";
  EXPECT_TRUE(PumpUntil([&] { return FCalls.size() == 2; }, 10000));
  EXPECT_EQ((TCalls{Open(name), Open(name)}), FCalls);
}

// Uses no fixture, so no recording launcher is installed and cmd.exe is really started.
TEST(ShellExecuteRun, StartsAProgramThroughTheShell)
{
  TFileTestFolder folder;
  const String out = folder / L"out.txt";
  // There is no space before the redirection sign because echo would write it to the file too. The
  // quotes keep an output path with spaces in one piece.
  ASSERT_TRUE(ShellExecuteEx(ShellPathSystem32() + L"cmd.exe", L"/c echo started> \"" + out + L"\""));
  // The program runs on its own, and its file can exist before it has content, so the wait is for
  // the 7 bytes of "started". The line break that echo adds is cut off in the comparison below.
  EXPECT_TRUE(PumpUntil([&] { return TFileTestFolder::ReadFile(out).size() >= 7; }, 60000));
  TBytes text = TFileTestFolder::ReadFile(out);
  EXPECT_EQ("started", std::string(text.begin(), text.end()).substr(0, 7));
}

TEST(ShellFolders, StandardFoldersEndWithADelimiter)
{
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(String(system) + L"\\", ShellPathSystem32());
  for (const String& path : {ShellPathAppData(), ShellPathDesktop(), ShellPathMyDocuments(), ShellPathMyMusic()})
  {
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(L'\\', path.back()) << U8(path);
  }
  wchar_t appData[MAX_PATH];
  ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData));
  EXPECT_EQ(String(appData) + L"\\", ShellPathAppData());
  // A folder number the system does not know gives the temporary folder.
  EXPECT_EQ(vyIncludeTrailingPathDelimiter(vyTempPath()), ShellPath(0x7F));
  // The 32-bit system folder as the system names it; only a system without the query raises,
  // and one that has no such folder gives an empty path.
  wchar_t wow[MAX_PATH + 1] = {};
  // A length of 0 can mean different things, so the old error code is cleared first and the new
  // one is read straight after the query, before another call can change it.
  SetLastError(0);
  const UINT length = GetSystemWow64DirectoryW(wow, MAX_PATH + 1);
  const DWORD error = GetLastError();
  if (length > 0)
    EXPECT_EQ(String(wow, length) + L"\\", ShellPathSystem32WOW64());
  else if (error == ERROR_CALL_NOT_IMPLEMENTED)
    ExpectRaises<EInvalidOperation>([] { ShellPathSystem32WOW64(); }, L"The GetSystemWow64Directory function is unavailable");
  else
    EXPECT_EQ(L"", ShellPathSystem32WOW64()) << error;
}

TEST(ShellFolders, LibraryPathsExpandToTheirFoldersOthersPassThrough)
{
  EXPECT_TRUE(ShellIsLibraryPath(L"::{031E4825-7B94-4DC3-B131-E946B44C8DD5}\\{2112AB0A-C86A-4FFE-A368-0DE96E47012E}"));
  EXPECT_FALSE(ShellIsLibraryPath(L"C:\\Music\\"));
  // A colon further inside an ordinary path does not make it a library.
  EXPECT_FALSE(ShellIsLibraryPath(L"C:\\a:b"));

  bool result;
  TVYRStringList* list = ExpandInto(L"C:\\Music", result);
  EXPECT_TRUE(result);
  EXPECT_EQ(std::vector<String>{L"C:\\Music"}, list->ToStringArray()) << "passed on unchanged";
  list->Free();
  list = ExpandInto(L"", result);
  EXPECT_FALSE(result);
  EXPECT_EQ(0, list->Count());
  list->Free();
  // The system here has no shell library object: a library gives no folder and false.
  list = ExpandInto(L"::{031E4825-7B94-4DC3-B131-E946B44C8DD5}\\{2112AB0A-C86A-4FFE-A368-0DE96E47012E}", result);
  EXPECT_FALSE(result);
  EXPECT_EQ(0, list->Count());
  list->Free();

  TVYRShellSearchPaths* paths = New<TVYRShellSearchPaths>();
  TFreeGuard<TVYRShellSearchPaths> guard(paths);
  // Semicolons separate the entries, and the digit before each path is not part of it. Entries
  // with 1 and with 0 are both listed in their order, while the library yields no folder, so three
  // entries give two paths.
  paths->Assign(L"1C:\\Music\\;0::{031E4825-7B94-4DC3-B131-E946B44C8DD5}\\{2112AB0A-C86A-4FFE-A368-0DE96E47012E};0D:\\Other\\");
  ASSERT_EQ(3, paths->GetCount());
  TVYRStringList* expanded = paths->CreatePathList();
  EXPECT_EQ((std::vector<String>{L"C:\\Music\\", L"D:\\Other\\"}), expanded->ToStringArray());
  // The list has room for at least one path per entry, even though only two are filled in here.
  EXPECT_GE(expanded->Capacity(), 3);
  expanded->Free();
}

TEST(ShellShortcuts, CreateThenResolve)
{
  TFileTestFolder folder;
  const String target = folder / L"target file.txt";
  TFileTestFolder::WriteFile(target, {1, 2, 3});
  // The upper-case ending shows that the check for a link's ending ignores case.
  const String link = folder / L"X.LNK";
  ASSERT_TRUE(ShellShortcutCreate(link, target));
  ASSERT_TRUE(TFileTestFolder::Exists(link));
  String resolved = L"old";
  EXPECT_TRUE(ShellShortcutResolve(link, resolved));
  EXPECT_TRUE(vySameText(target, resolved)) << U8(resolved);

  // Another ending is refused at once, even for a real link file.
  const String renamed = folder / L"X.txt";
  ASSERT_TRUE(CopyFileW(link.c_str(), renamed.c_str(), FALSE));
  // Starts from a non-empty text again, so the check below proves that a refusal clears the
  // result.
  resolved = L"old";
  EXPECT_FALSE(ShellShortcutResolve(renamed, resolved));
  EXPECT_EQ(L"", resolved);
  EXPECT_FALSE(ShellShortcutResolve(folder / L"missing.lnk", resolved));
  // This file has the right ending but no link content, so it gets past the check of the name and
  // must fail on loading.
  TFileTestFolder::WriteFile(folder / L"broken.lnk", {'n', 'o', 't'});
  EXPECT_FALSE(ShellShortcutResolve(folder / L"broken.lnk", resolved));

  // No link to a missing target.
  EXPECT_FALSE(ShellShortcutCreate(folder / L"Y.lnk", folder / L"missing.txt"));
  EXPECT_FALSE(TFileTestFolder::Exists(folder / L"Y.lnk"));
}

TEST(ShellSystem, FreeSpaceAndShutdownAnswerFailuresQuietly)
{
  // A drive letter the system does not have; no error box may appear (it would hang the run).
  DWORD drives = GetLogicalDrives();
  wchar_t missing = 0;
  // Bit 0 of the mask stands for A, so Q is bit 16. The loop stops at the first free letter from Q
  // to Y, and missing stays 0 if all nine are in use.
  for (wchar_t letter = L'Q'; letter <= L'Y' && !missing; ++letter)
    if (!(drives & (1u << (letter - L'A'))))
      missing = letter;
  ASSERT_NE(0, missing);
  EXPECT_EQ(-1, ShellGetFreeSpace(String(1, missing) + L":\\"));
  EXPECT_EQ(-1, ShellGetFreeSpace(L""));
  EXPECT_EQ(-1, ShellGetFreeSpace(L"\\\\server\\share"));
  ULARGE_INTEGER available{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, nullptr, nullptr));
  // The path need not exist: the answer is that of its drive, and the letter may be in lower case.
  int64_t free = ShellGetFreeSpace(L"c:\\some\\file.txt");
  EXPECT_GT(free, 0);
  // Other processes write meanwhile: the two answers are near, not equal.
  EXPECT_LT(std::llabs(free - static_cast<int64_t>(available.QuadPart)), 1ll << 30);

  // One past sdReboot is no valid mode, so the call must answer false. A valid mode here would ask
  // for a real shutdown.
  EXPECT_FALSE(ShellShutdown(static_cast<TShellShutdownMode>(sdReboot + 1)));
}

namespace
{
// This system's recycle bin is the host's trash; a test removes its own items from there again
// (by their unique names) and never touches anything else.
String HostTrashFolder()
{
  wchar_t buffer[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"XDG_DATA_HOME", buffer, MAX_PATH) && buffer[0] == L'/')
    return L"Z:" + vyReplaceChar(buffer, L'/', L'\\') + L"\\Trash\\";
  GetEnvironmentVariableW(L"WINEHOMEDIR", buffer, MAX_PATH);
  String home = buffer;
  if (vyBeginsWith(home, L"\\??\\", false))
    home.erase(0, 4);
  return home + L"\\.local\\share\\Trash\\";
}

void RemoveFromTrash(const String& AName)
{
  const String trash = HostTrashFolder();
  // The trash keeps two entries for an item, a description under info and the item itself under
  // files, and both have to go.
  DeleteFileW((trash + L"info\\" + AName + L".trashinfo").c_str());
  const String item = trash + L"files\\" + AName;
  if (vyDirectoryExists(item))
    vyDeleteDirectoryFull(item, true);
  else
    DeleteFileW(item.c_str());
}
} // namespace

TEST(RecycleBin, DeletesFilesAndFoldersAndFindsThemByTheirOldName)
{
  TFileTestFolder folder;
  // The process number and tick count make names that no other run is likely to use, so the
  // cleanup by name hits only this test's items.
  const String tag = L"quvo-bin-" + IntToStr(GetCurrentProcessId()) + L"-" + IntToStr(GetTickCount64());
  const String file = tag + L".txt";
  const String dirA = tag + L"-a";
  const String dirB = tag + L"-b";
  // Set up before anything is created, so the trash is also cleaned when an assertion leaves the
  // test early. It must stay below the names it refers to, so that it runs before they are
  // destroyed.
  TLeaveGuard cleanup([&] {
    for (const String& name : {file, dirA, dirB})
      RemoveFromTrash(name);
  });
  TFileTestFolder::WriteFile(folder / file, {1});
  ASSERT_TRUE(CreateDirectoryW((folder / dirA).c_str(), nullptr));
  // The first folder gets a file and the second stays empty, so both kinds are deleted in one
  // call.
  TFileTestFolder::WriteFile(folder / (dirA + L"\\inside.txt"), {2});
  ASSERT_TRUE(CreateDirectoryW((folder / dirB).c_str(), nullptr));

  // Names that end with a delimiter name the folders themselves.
  TVYRStringList* list = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> guard(list);
  list->Append({folder / dirA + L"\\", folder / dirB + L"\\"});
  EXPECT_EQ(S_OK, TVYRRecycleBin::Delete(list));
  EXPECT_FALSE(TFileTestFolder::Exists(folder / dirA));
  EXPECT_FALSE(TFileTestFolder::Exists(folder / dirB));
  EXPECT_EQ(S_OK, TVYRRecycleBin::Delete(folder / file));
  EXPECT_EQ(S_OK, TVYRRecycleBin::LastError());
  EXPECT_FALSE(TFileTestFolder::Exists(folder / file));
  EXPECT_TRUE(TFileTestFolder::Exists(HostTrashFolder() + L"files\\" + file)) << U8(HostTrashFolder());

  // The bin finds each item by the full name it had (this system then answers the restore verb
  // without putting the item back, so only the finding is checked here).
  EXPECT_EQ(S_OK, TVYRRecycleBin::Restore(vyUpperCase(folder / file)));
  EXPECT_EQ(S_OK, TVYRRecycleBin::Restore(folder / dirA));
  EXPECT_EQ(E_INVALIDARG, TVYRRecycleBin::Restore(folder / (tag + L".never")));
  EXPECT_EQ(E_INVALIDARG, TVYRRecycleBin::LastError());
  // E_INVALIDARG is 0x80070057, and its low half 0x57 is 87, the Win32 code
  // ERROR_INVALID_PARAMETER, so both have the same text.
  EXPECT_EQ(SysErrorMessage(ERROR_INVALID_PARAMETER), TVYRRecycleBin::GetLastErrorText());

  // A missing name is a Win32 error.
  HRESULT missing = TVYRRecycleBin::Delete(folder / L"missing.txt");
  // The upper half 0x8007 marks a failure that carries a Win32 code. The code in the lower half is
  // left open, so 0x80070002 passes as well as 0x80070003.
  EXPECT_EQ(0x80070000u, static_cast<uint32_t>(missing) & 0xFFFF0000u) << std::hex << missing;
  EXPECT_FALSE(TVYRRecycleBin::GetLastErrorText().empty());
}
