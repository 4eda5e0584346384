/*
 * Checks file operations, enumeration, search and search path lists against real files in a
 * temporary folder that each test makes for itself. Many tests work in a folder whose name exceeds
 * 260 characters, to prove that long names get through. Found names are collected through a
 * callback or a string receiver, then cut down to the part below the start folder for comparison.
 * For links and endless trees, a scope object swaps the process-wide table of find functions and
 * puts the old one back at its end, so such a scope must not outlive the table it installs.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.FileSystem.h"
#include "System.DateUtils.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace
{
// The length comes from strlen, so the terminating zero is not part of the content: "12345" gives
// 5 bytes.
TBytes Bytes(const char* AText)
{
  return TBytes(AText, AText + std::strlen(AText));
}

// A folder below the test folder whose full name is longer than the system's old limit.
String DeepFolder(const TFileTestFolder& ARoot, size_t ALength = 280)
{
  // Each round adds 51 characters, 50 letters and a backslash, until the length reaches ALength.
  // The result ends in a backslash, so callers append file names directly, and the topmost added
  // folder is named by 50 letters "d", which the deletion test relies on.
  String deep = ARoot.Path();
  while (deep.size() < ALength)
    deep += String(50, L'd') + L"\\";
  // GoogleTest's ASSERT macros need a function that returns void, so a failure here is recorded
  // and the path is returned all the same.
  EXPECT_TRUE(vyMakePath(deep));
  return deep;
}

// Takes the files a search hands over; can raise or stop the search at a given file.
class TFoundFiles : public TVYRInterfacedObject, public IStringReceiver
{
  VYR_CLASS(TFoundFiles, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IStringReceiver)
  VYR_INTERFACES_END
public:
  std::vector<String> Names;
  std::function<void(const String&)> OnReceive;
  void Receive(const String& AText) override
  {
    // The name is stored before the callback runs, so a file at which the callback raises or stops
    // the search still appears in Names. The abort test depends on this order.
    Names.push_back(AText);
    if (OnReceive)
      OnReceive(AText);
  }
};

// Strips ABase from the front of each name, so with base "C:\t\" the name "C:\t\sub\x.mp3" becomes
// "sub\x.mp3". A name outside ABase gets a leading "?" and so shows up as a mismatch instead of
// passing unnoticed. The order of the names is kept.
std::vector<String> Relative(const std::vector<String>& ANames, const String& ABase)
{
  std::vector<String> r;
  for (const String& name : ANames)
    r.push_back(name.compare(0, ABase.size(), ABase) == 0 ? name.substr(ABase.size()) : L"?" + name);
  return r;
}

std::vector<String> EnumNames(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AKinds,
    bool ARecursive)
{
  std::vector<String> names;
  vyEnumFiles(APath, AExtList, AMask, AKinds, [&](TVYRFindFileInfo* AInfo) { names.push_back(AInfo->GetFullFileName()); }, ARecursive);
  // The delimiter is added to the base because otherwise the relative names would begin with a
  // backslash when APath lacks one.
  return Relative(names, vyIncludeTrailingPathDelimiter(APath));
}
} // namespace
VYR_IMPLEMENT_CLASS(TFoundFiles, TVYRInterfacedObject)

// ---------------------------------------------------------------------------------------------
// File operations

TEST(FileOperations, AttributesExistenceAndSizesPastTwoHundredSixtyCharacters)
{
  TFileTestFolder root;
  const String deep = DeepFolder(root);
  const String file = deep + L"Song.bin";
  // Guards the point of the test: with a shorter name the checks below would pass without touching
  // the long path handling.
  ASSERT_GT(file.size(), 260u);
  TFileTestFolder::WriteFile(file, Bytes("12345"));

  EXPECT_TRUE(vyFileExists(file));
  EXPECT_FALSE(vyFileExists(deep));
  EXPECT_TRUE(vyDirectoryExists(deep));
  EXPECT_FALSE(vyDirectoryExists(file));
  EXPECT_FALSE(vyFileExists(deep + L"missing.bin"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, vyFileGetAttr(String()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, vyFileGetAttr(deep + L"missing.bin"));
  EXPECT_EQ(5, vyFileSize(file));
  // A missing file reports the same size as an empty one, so the size alone does not tell whether
  // a file exists.
  EXPECT_EQ(0, vyFileSize(deep + L"missing.bin"));

  ASSERT_TRUE(vyFileSetAttr(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  uint32_t attr = 0;
  ASSERT_TRUE(vyFileGetAttr(file, attr));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Windows does not delete read-only files, so the attribute is taken off again once it has been
  // checked.
  EXPECT_TRUE(vyFileSetAttr(file, FILE_ATTRIBUTE_NORMAL));

  TVYRFileStat stat = TVYRFileStat::Create(file);
  EXPECT_EQ(5, stat.Size);
  EXPECT_FALSE(stat.Attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The record still holds the values of the file read above. A failed Init has to overwrite them,
  // which the next two lines check: the size goes from 5 back to 0.
  EXPECT_FALSE(stat.Init(deep + L"missing.bin"));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, stat.Attributes);
  EXPECT_EQ(0, stat.Size);

  // The name as the file system spells it, found through a mask.
  String found;
  int64_t size = 0;
  EXPECT_TRUE(vyFindFile(deep + L"SONG.*", found, size));
  EXPECT_EQ(file, found);
  EXPECT_EQ(5, size);
  EXPECT_FALSE(vyFindFile(deep + L"*.none"));
  // Without its last backslash the name denotes the folder itself, which exists but is not a file.
  EXPECT_FALSE(vyFindFile(deep.substr(0, deep.size() - 1))) << "folders are not found";
}

TEST(FileOperations, LastWriteTimeGoesThroughTheDosForm)
{
  TFileTestFolder root;
  const String file = root / L"a.txt";
  TFileTestFolder::WriteFile(file, Bytes("a"));
  // Day 43968 counted from 30 December 1899 is 17 May 2020, and the time is 13:45:22. The DOS form
  // stores seconds in steps of two, so an even second survives the round trip exactly, while 23
  // would come back as 22.
  const TDateTime may2020 = 43968 + (13 * 3600 + 45 * 60 + 22) / 86400.0;
  ASSERT_TRUE(vyFileSetLastWriteTime(file, DateTimeToFileDate(may2020)));
  EXPECT_EQ(DateTimeToFileDate(may2020), vyFileGetLastWriteTime(file));
  EXPECT_NEAR(may2020, TVYRFileStat::Create(file).LastWriteTime, 0.5 / 86400000);

  // 0 is now.
  ASSERT_TRUE(vyFileSetLastWriteTime(file, 0));
  // Ten seconds leave room for the two-second steps of the DOS form and for a slow run.
  EXPECT_NEAR(Now(), TVYRFileStat::Create(file).LastWriteTime, 10 / 86400.0);
  EXPECT_FALSE(vyFileSetLastWriteTime(root / L"missing.txt", 0));
  EXPECT_EQ(0, vyFileGetLastWriteTime(root / L"missing.txt"));
}

TEST(FileOperations, CopyMoveAndDeleteFiles)
{
  TFileTestFolder root;
  const String deep = DeepFolder(root);
  const String a = deep + L"a.txt", b = deep + L"b.txt", c = deep + L"c.txt";
  TFileTestFolder::WriteFile(a, Bytes("a"));
  TFileTestFolder::WriteFile(b, Bytes("b"));

  // With true as the last argument an existing target makes the copy fail and keeps its content;
  // with false it is overwritten.
  EXPECT_FALSE(vyCopyFile(a, b, true));
  EXPECT_EQ(Bytes("b"), TFileTestFolder::ReadFile(b));
  EXPECT_TRUE(vyCopyFile(a, b, false));
  EXPECT_EQ(Bytes("a"), TFileTestFolder::ReadFile(b));
  EXPECT_FALSE(vyMoveFile(a, b)) << "a move never overwrites";
  EXPECT_TRUE(vyMoveFile(a, c));
  EXPECT_FALSE(vyFileExists(a));
  EXPECT_EQ(Bytes("a"), TFileTestFolder::ReadFile(c));

  TVYRStringList* list = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> freeList(list);
  // The missing file stands in the middle: b, before it, and c, after it, must both be gone, while
  // the result still reports the failure.
  list->Append({b, a, c});
  EXPECT_FALSE(vyDeleteFiles(list)) << "a was moved away";
  EXPECT_FALSE(vyFileExists(b));
  EXPECT_FALSE(vyFileExists(c)) << "deleting goes on after a failure";
  EXPECT_FALSE(vyDeleteFile(String()));
}

TEST(FileOperations, ReplaceKeepsTheTargetsAttributesAndAnOptionalBackup)
{
  TFileTestFolder root;
  const String deep = DeepFolder(root);
  const String target = deep + L"settings.ini", fresh = deep + L"settings.tmp", backup = deep + L"settings.bak";

  // No target yet: the new file moves there.
  TFileTestFolder::WriteFile(fresh, Bytes("one"));
  EXPECT_TRUE(vyReplaceFile(fresh, target));
  EXPECT_FALSE(vyFileExists(fresh));
  EXPECT_EQ(Bytes("one"), TFileTestFolder::ReadFile(target));

  // A hidden or system target is replaced and keeps its attributes, the backup holding the old
  // content; a read-only one is refused, as the system's replace refuses it, and stays as it was.
  const struct
  {
    const char* Name;
    uint32_t Attributes;
    bool Replaced;
  } cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, true},
      {"system", FILE_ATTRIBUTE_SYSTEM, true},
      {"read-only", FILE_ATTRIBUTE_READONLY, false},
      {"read-only and hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // The previous case may have left the target read-only, and then it could not be written
    // again. The attributes therefore go first, before the old backup is removed and the content
    // reset.
    vyFileSetAttr(target, FILE_ATTRIBUTE_NORMAL);
    vyDeleteFile(backup);
    TFileTestFolder::WriteFile(target, Bytes("one"));
    ASSERT_TRUE(vyFileSetAttr(target, c.Attributes));
    TFileTestFolder::WriteFile(fresh, Bytes("two"));
    EXPECT_EQ(c.Replaced, vyReplaceFile(fresh, target, backup));
    EXPECT_EQ(Bytes(c.Replaced ? "two" : "one"), TFileTestFolder::ReadFile(target));
    // Either the new file has become the target, or it stays where it was so that the caller can
    // try again. The backup appears just in the first case.
    EXPECT_EQ(!c.Replaced, vyFileExists(fresh));
    EXPECT_EQ(c.Replaced, vyFileExists(backup));
    if (c.Replaced)
    {
      EXPECT_EQ(Bytes("one"), TFileTestFolder::ReadFile(backup));
    }
    // The mask keeps other bits, such as the archive bit that Windows sets on written files, out
    // of the comparison.
    EXPECT_EQ(c.Attributes, vyFileGetAttr(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  }
  vyFileSetAttr(target, FILE_ATTRIBUTE_NORMAL);
  vyDeleteFile(fresh);

  // A failed replace leaves the target as it was.
  EXPECT_FALSE(vyReplaceFile(deep + L"missing.tmp", target));
  // The last case of the table was refused, so the target still holds "one" and not "two".
  EXPECT_EQ(Bytes("one"), TFileTestFolder::ReadFile(target));

  TFileTestFolder::WriteFile(fresh, Bytes("three"));
  EXPECT_TRUE(vyReplaceFile(fresh, target));
  EXPECT_EQ(Bytes("three"), TFileTestFolder::ReadFile(target));
}

TEST(FileOperations, AFailedReplaceLeavesNoFileBehind)
{
  // A target another program holds open cannot be replaced; the failure leaves the target and
  // the new file as they were and nothing else behind. A replace that works leaves only the
  // target (and the backup asked for).
  TFileTestFolder root;
  const String target = root / L"settings.ini", fresh = root / L"settings.tmp";
  TFileTestFolder::WriteFile(target, Bytes("old"));
  TFileTestFolder::WriteFile(fresh, Bytes("new"));
  // Lists the names in the folder in sorted order, as the file system promises no order of its
  // own. An extra temporary or backup file would show up as one more name.
  auto files = [&] {
    std::vector<String> names = EnumNames(root.Path(), String(), L"*", {ffoFile}, false);
    std::sort(names.begin(), names.end());
    return names;
  };
  // The first round asks for no backup and the second names one. In both, the failed replace must
  // not leave a backup behind.
  for (const String& backup : {String(), root / L"settings.bak"})
  {
    // Sharing for reading but not for deleting means that, while this handle is open, others can
    // read the target but not rename, replace or delete it.
    HANDLE held = CreateFileW(vyLongPath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_FALSE(vyReplaceFile(fresh, target, backup));
    CloseHandle(held);
    EXPECT_EQ(Bytes("old"), TFileTestFolder::ReadFile(target));
    EXPECT_EQ(Bytes("new"), TFileTestFolder::ReadFile(fresh));
    EXPECT_EQ((std::vector<String>{L"settings.ini", L"settings.tmp"}), files());
  }
  // The same call as in the first round now succeeds, which shows that the open handle was what
  // stopped it.
  EXPECT_TRUE(vyReplaceFile(fresh, target));
  EXPECT_EQ(Bytes("new"), TFileTestFolder::ReadFile(target));
  EXPECT_EQ((std::vector<String>{L"settings.ini"}), files());
}

TEST(FileOperations, MakePath)
{
  TFileTestFolder root;
  EXPECT_FALSE(vyMakePath(String()));
  EXPECT_TRUE(vyMakePath(root / L"x\\y\\z"));
  EXPECT_TRUE(vyDirectoryExists(root / L"x\\y\\z"));
  // The last part is taken as a file name, so the folders "p" and "q" are made and nothing is
  // created for "file.txt".
  EXPECT_TRUE(vyMakePathForFileName(root / L"p\\q\\file.txt"));
  EXPECT_TRUE(vyDirectoryExists(root / L"p\\q"));
  EXPECT_FALSE(vyFileExists(root / L"p\\q\\file.txt"));
  TFileTestFolder::WriteFile(root / L"blocker", Bytes("b"));
  // "blocker" is a file, so no folder can be made below it.
  EXPECT_FALSE(vyMakePath(root / L"blocker\\below"));
  const String deep = DeepFolder(root, 400);
  EXPECT_TRUE(vyDirectoryExists(deep));
}

TEST(FileOperations, DeleteDirectoryFullStopsAtAReadOnlyFile)
{
  TFileTestFolder root;
  const String dir = root / L"dir\\";
  ASSERT_TRUE(vyMakePath(dir + L"sub\\inner"));
  TFileTestFolder::WriteFile(dir + L"a.txt", Bytes("a"));
  TFileTestFolder::WriteFile(dir + L"sub\\b.txt", Bytes("b"));
  TFileTestFolder::WriteFile(dir + L"sub\\inner\\locked.txt", Bytes("c"));
  ASSERT_TRUE(vyFileSetAttr(dir + L"sub\\inner\\locked.txt", FILE_ATTRIBUTE_READONLY));

  // Whether a.txt and b.txt are already gone at this point depends on the order of the walk, so
  // just the locked file and the folder around it are checked.
  EXPECT_FALSE(vyDeleteDirectoryFull(dir, true));
  EXPECT_TRUE(vyFileExists(dir + L"sub\\inner\\locked.txt"));
  EXPECT_TRUE(vyDirectoryExists(dir + L"sub\\inner"));

  // Without recursion the files go and the folder stays because of its subfolder.
  EXPECT_FALSE(vyDeleteDirectoryFull(dir, false));
  EXPECT_FALSE(vyFileExists(dir + L"a.txt"));
  EXPECT_TRUE(vyFileExists(dir + L"sub\\inner\\locked.txt"));

  ASSERT_TRUE(vyFileSetAttr(dir + L"sub\\inner\\locked.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(vyDeleteDirectoryFull(dir, true));
  EXPECT_FALSE(vyDirectoryExists(dir));
  EXPECT_FALSE(vyDeleteDirectoryFull(String(), true));

  // A tree deeper than the old limit.
  const String deep = DeepFolder(root, 400);
  TFileTestFolder::WriteFile(deep + L"x.bin", Bytes("x"));
  // The name is the topmost folder that DeepFolder made, so the whole chain below it has to go,
  // including the file at its end.
  EXPECT_TRUE(vyDeleteDirectoryFull(root / String(50, L'd'), true));
  EXPECT_FALSE(vyDirectoryExists(root / String(50, L'd')));
}

TEST(FileOperations, ALinkedFolderIsRemovedAsALinkWithoutEnteringIt)
{
  TFileTestFolder root;
  const String dir = root / L"dir\\";
  ASSERT_TRUE(vyMakePath(dir + L"linked"));
  TFileTestFolder::WriteFile(dir + L"linked\\keep.txt", Bytes("k"));

  // The enumeration's entry for "linked", as a junction or folder link would show it.
  TVYRFindFileInfo* info = nullptr;
  ASSERT_TRUE(vyFindFileFirst(dir, {ffoFolder}, info));
  // The guard captures info by reference, so it closes whatever the variable holds when the test
  // ends, also after a failed assertion.
  TLeaveGuard close([&] { vyFindFileClose(info); });
  ASSERT_EQ(L"linked", info->FileName());
  // This changes the entry's data in memory, while on disk "linked" stays a plain folder with a
  // file in it. The deletion code therefore treats it as a link, and the surviving file tells
  // whether the folder was entered.
  info->FindData().dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_TRUE(info->IsLink());
  // Only the link itself may go; here that fails, as the entry really is a non-empty folder.
  EXPECT_FALSE(vyDeleteDirectoryEntry(info, true));
  EXPECT_TRUE(vyFileExists(dir + L"linked\\keep.txt"));
  EXPECT_TRUE(vyDeleteDirectoryEntry(info, false)) << "without recursion folders stay";
  EXPECT_TRUE(vyFileExists(dir + L"linked\\keep.txt"));

  info->FindData().dwFileAttributes &= ~FILE_ATTRIBUTE_REPARSE_POINT;
  EXPECT_FALSE(info->IsLink());
  // With the link bit gone the same entry is an ordinary folder, so it is emptied and then
  // removed.
  EXPECT_TRUE(vyDeleteDirectoryEntry(info, true));
  EXPECT_FALSE(vyDirectoryExists(dir + L"linked"));

  // Where the system makes real links, deleting the folder that holds one spares its target.
  ASSERT_TRUE(vyMakePath(root / L"target"));
  TFileTestFolder::WriteFile(root / L"target\\keep.txt", Bytes("k"));
  // Making a symbolic link can need a privilege the test run lacks, so the result is not checked
  // here; the next condition finds out whether a link exists.
  CreateSymbolicLinkW((dir + L"link").c_str(), (root / L"target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  // Both halves are needed. For a missing name vyFileGetAttr returns INVALID_FILE_ATTRIBUTES,
  // which has all bits set, the reparse bit among them, so the first half alone would also be true
  // when no link was made.
  if (vyFileGetAttr(dir + L"link") & FILE_ATTRIBUTE_REPARSE_POINT && vyDirectoryExists(dir + L"link"))
  {
    EXPECT_TRUE(vyDeleteDirectoryFull(dir, true));
    EXPECT_FALSE(vyDirectoryExists(dir));
  }
  // This has to hold on either path, whether or not a link could be made.
  EXPECT_TRUE(vyFileExists(root / L"target\\keep.txt"));
}

TEST(FileOperations, CopyDirectoryPutsTheFolderInsideTheTarget)
{
  TFileTestFolder root;
  const String src = root / L"src";
  ASSERT_TRUE(vyMakePath(src + L"\\sub"));
  TFileTestFolder::WriteFile(src + L"\\a.mp3", Bytes("a"));
  TFileTestFolder::WriteFile(src + L"\\b.ogg", Bytes("b"));
  TFileTestFolder::WriteFile(src + L"\\sub\\c.mp3", Bytes("c"));

  // The source folder's own name is kept below the target, giving "dst\src\a.mp3", whereas
  // vyCopyDirectoryContent further down puts the entries straight into the target.
  EXPECT_TRUE(vyCopyDirectory(src, root / L"dst", L"*", true));
  EXPECT_EQ(Bytes("a"), TFileTestFolder::ReadFile(root / L"dst\\src\\a.mp3"));
  EXPECT_EQ(Bytes("b"), TFileTestFolder::ReadFile(root / L"dst\\src\\b.ogg"));
  EXPECT_EQ(Bytes("c"), TFileTestFolder::ReadFile(root / L"dst\\src\\sub\\c.mp3"));

  // Existing files are overwritten; without recursion subfolders are left out.
  TFileTestFolder::WriteFile(src + L"\\a.mp3", Bytes("A"));
  EXPECT_TRUE(vyCopyDirectoryContent(src + L"\\", root / L"flat\\", L"*", false));
  EXPECT_TRUE(vyFileExists(root / L"flat\\a.mp3"));
  EXPECT_FALSE(vyDirectoryExists(root / L"flat\\sub"));
  EXPECT_TRUE(vyCopyDirectoryContent(src, root / L"dst\\src", L"*", false));
  EXPECT_EQ(Bytes("A"), TFileTestFolder::ReadFile(root / L"dst\\src\\a.mp3"));

  // The mask applies to folders as well.
  EXPECT_TRUE(vyCopyDirectoryContent(src, root / L"masked", L"*.mp3", true));
  EXPECT_TRUE(vyFileExists(root / L"masked\\a.mp3"));
  EXPECT_FALSE(vyFileExists(root / L"masked\\b.ogg"));
  EXPECT_FALSE(vyDirectoryExists(root / L"masked\\sub"));

  EXPECT_FALSE(vyCopyDirectory(root / L"missing", root / L"dst", L"*", true));
  // A target that cannot be made stops the copy.
  TFileTestFolder::WriteFile(root / L"blocker", Bytes("b"));
  EXPECT_FALSE(vyCopyDirectoryContent(src, root / L"blocker\\x", L"*", true));
}

// ---------------------------------------------------------------------------------------------
// Enumeration

TEST(FileEnumeration, ExtensionListKindsAndSystemEntries)
{
  TFileTestFolder root;
  const String dir = root.Path();
  TFileTestFolder::WriteFile(dir + L"a.MP3", Bytes("aa"));
  TFileTestFolder::WriteFile(dir + L"b.ogg", Bytes("b"));
  TFileTestFolder::WriteFile(dir + L"system.mp3", Bytes("s"));
  ASSERT_TRUE(vyFileSetAttr(dir + L"system.mp3", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(vyMakePath(dir + L"sub.ogg"));
  ASSERT_TRUE(vyMakePath(dir + L"systemdir"));
  ASSERT_TRUE(vyFileSetAttr(dir + L"systemdir", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));

  // The extension is matched without regard to case, and system.mp3 is missing from the result
  // because of its system attribute.
  EXPECT_EQ(std::vector<String>{L"a.MP3"}, EnumNames(dir, L"*.mp3;", L"*", {ffoFile}, false));
  // Folders pass whatever the extension list says.
  std::vector<String> all = EnumNames(dir, L"*.mp3;", L"*", ffoAll, false);
  std::sort(all.begin(), all.end());
  EXPECT_EQ((std::vector<String>{L"a.MP3", L"sub.ogg"}), all);
  EXPECT_EQ(std::vector<String>{L"sub.ogg"}, EnumNames(dir, String(), L"*", {ffoFolder}, false));
  EXPECT_EQ(std::vector<String>{L"b.ogg"}, EnumNames(dir, String(), L"*.ogg", {ffoFile}, false));

  TVYRFindFileInfo* info = nullptr;
  // An empty set of kinds matches nothing, so the call fails and leaves no enumeration to close.
  // The same goes for a missing folder below.
  EXPECT_FALSE(vyFindFileFirst(dir, TVYRFindFileObjects(), info));
  EXPECT_EQ(nullptr, info);
  EXPECT_FALSE(vyFindFileFirst(dir + L"missing", ffoAll, info));
  EXPECT_EQ(nullptr, info);

  // Walking to the end frees the enumeration; the file statistics come from the find data.
  ASSERT_TRUE(vyFindFileFirst(dir, L"*.mp3;", {ffoFile}, info));
  EXPECT_EQ(dir, info->Path());
  EXPECT_EQ(2, info->GetFileSize());
  EXPECT_EQ(2, info->GetFileStat().Size);
  EXPECT_FALSE(info->IsInternal());
  EXPECT_FALSE(vyFindFileNext(info));
  EXPECT_EQ(nullptr, info);

  // The receiver form: files only, full names.
  TVYRStringList* names = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> freeNames(names);
  vyEnumFiles(dir, L"*.ogg;*.mp3;", names);
  names->Sort();
  EXPECT_EQ(dir + L"a.MP3\r\n" + dir + L"b.ogg\r\n", names->GetText());

  vyFileSetAttr(dir + L"systemdir", FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileEnumeration, OnlyInternalEntriesFindNothing)
{
  TFileTestFolder root;
  TFileTestFolder::WriteFile(root / L"desktop.ini", Bytes("s"));
  ASSERT_TRUE(vyFileSetAttr(root / L"desktop.ini", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  TVYRFindFileInfo* info = nullptr;
  EXPECT_FALSE(vyFindFileFirst(root.Path(), ffoAll, info));
  EXPECT_EQ(nullptr, info);
  // And a folder holding a system file is not deleted.
  EXPECT_FALSE(vyDeleteDirectoryFull(root.Path(), true));
  // Windows removes a folder only when it is empty, so this one remaining file keeps the folder.
  EXPECT_TRUE(vyFileExists(root / L"desktop.ini"));
}

TEST(FileEnumeration, SubfoldersComeBeforeTheFoldersOwnEntries)
{
  TFileTestFolder root;
  const String dir = DeepFolder(root);
  ASSERT_TRUE(vyMakePath(dir + L"sub\\deeper"));
  TFileTestFolder::WriteFile(dir + L"x.mp3", Bytes("x"));
  TFileTestFolder::WriteFile(dir + L"sub\\y.mp3", Bytes("y"));
  TFileTestFolder::WriteFile(dir + L"sub\\y.txt", Bytes("y"));
  TFileTestFolder::WriteFile(dir + L"sub\\deeper\\z.mp3", Bytes("z"));

  // The mask does not keep the recursion out of "sub".
  EXPECT_EQ((std::vector<String>{L"sub\\deeper\\z.mp3", L"sub\\y.mp3", L"x.mp3"}), EnumNames(dir, String(), L"*.mp3", {ffoFile}, true));
  // What lies inside a folder is reported before the folder's own entry: "sub\deeper" comes ahead
  // of "sub".
  EXPECT_EQ((std::vector<String>{L"sub\\deeper", L"sub"}), EnumNames(dir, String(), L"*", {ffoFolder}, true));
  EXPECT_EQ(std::vector<String>{L"x.mp3"}, EnumNames(dir, L"*.mp3;", L"*", {ffoFile}, false));
}

// ---------------------------------------------------------------------------------------------
// Search

TEST(FileSearch, FilesBeforeSubfoldersAndSubfoldersInNaturalOrder)
{
  TFileTestFolder root;
  const String dir = DeepFolder(root);
  ASSERT_TRUE(vyMakePath(dir + L"track 10"));
  ASSERT_TRUE(vyMakePath(dir + L"track 2\\inner"));
  TFileTestFolder::WriteFile(dir + L"track 10\\x.mp3", Bytes("x"));
  TFileTestFolder::WriteFile(dir + L"track 2\\y.mp3", Bytes("y"));
  TFileTestFolder::WriteFile(dir + L"track 2\\inner\\z.mp3", Bytes("z"));
  TFileTestFolder::WriteFile(dir + L"zz.mp3", Bytes("a"));
  TFileTestFolder::WriteFile(dir + L"note.txt", Bytes("n"));

  TFoundFiles* found = New<TFoundFiles>();
  // The reference held here keeps the receiver alive for the whole test. It is declared before the
  // search and its guard, so it is released after the search has been freed.
  TComPtr<IStringReceiver> keep(found);
  TVYRSearch* search = New<TVYRSearch>(found);
  TFreeGuard<TVYRSearch> freeSearch(search);
  // The trailing backslash is cut off on purpose, to see that SetPath puts it back.
  search->SetPath(dir.substr(0, dir.size() - 1));
  EXPECT_EQ(dir, search->Path());
  search->SetExtList(L"*.mp3;");
  search->Start(true);
  EXPECT_FALSE(search->Active());
  // The folder's own file comes first although "zz" would sort last by name. Natural order then
  // compares the numbers, so "track 2" precedes "track 10", where a plain text comparison would
  // put "1" before "2". Start has finished the walk when it returns.
  EXPECT_EQ((std::vector<String>{L"zz.mp3", L"track 2\\y.mp3", L"track 2\\inner\\z.mp3", L"track 10\\x.mp3"}), Relative(found->Names, dir));

  found->Names.clear();
  search->Start(false);
  EXPECT_EQ(std::vector<String>{L"zz.mp3"}, Relative(found->Names, dir));

  // The folder filter keeps a folder out, with everything below it.
  found->Names.clear();
  // The handler answers through ACanProcess. Refusing "track 2" also drops "track 2\inner", as the
  // walk does not get there.
  search->SetOnDirFilter([](TObject*, const String& ADir, bool& ACanProcess) { ACanProcess = ADir.find(L"track 2") == String::npos; });
  search->Start(true);
  EXPECT_EQ((std::vector<String>{L"zz.mp3", L"track 10\\x.mp3"}), Relative(found->Names, dir));
}

TEST(FileSearch, AbortStopsQuietlyAndOtherErrorsPassOn)
{
  TFileTestFolder root;
  const String dir = root.Path();
  ASSERT_TRUE(vyMakePath(dir + L"a"));
  ASSERT_TRUE(vyMakePath(dir + L"b"));
  TFileTestFolder::WriteFile(dir + L"a\\1.mp3", Bytes("1"));
  TFileTestFolder::WriteFile(dir + L"b\\2.mp3", Bytes("2"));

  TFoundFiles* found = New<TFoundFiles>();
  TComPtr<IStringReceiver> keep(found);
  TVYRSearch* search = New<TVYRSearch>(found);
  TFreeGuard<TVYRSearch> freeSearch(search);
  search->SetPath(dir);

  // Abort raises the silent exception: Start swallows it and returns normally, with the first file
  // already recorded and the one in "b" not reached.
  found->OnReceive = [](const String&) { Abort(); };
  search->Start(true);
  EXPECT_FALSE(search->Active());
  EXPECT_EQ(std::vector<String>{dir + L"a\\1.mp3"}, found->Names);

  // Stopping from inside ends the search at the next entry.
  found->Names.clear();
  found->OnReceive = [&](const String&) { search->Stop(); };
  search->Start(true);
  EXPECT_EQ(std::vector<String>{dir + L"a\\1.mp3"}, found->Names);

  found->OnReceive = [](const String& AName) { throw EInvalidOperation(L"cannot take " + AName); };
  // Other exceptions reach the caller unchanged, yet the search must not stay marked as active, or
  // it would look as if it were still running.
  ExpectRaises<EInvalidOperation>([&] { search->Start(true); }, L"cannot take " + dir + L"a\\1.mp3");
  EXPECT_FALSE(search->Active());
}

// ---------------------------------------------------------------------------------------------
// Folder links and endless trees. Wine makes no junctions and shows a Linux link as a plain
// folder, so the walks are fed the find data such entries give through the search seam.

namespace
{
class TFindFunctionsScope
{
public:
  // Installing a table returns the one in force before, which the destructor puts back, also when
  // a failed assertion leaves the test early. Just the pointer is kept, so the tables here are
  // constants that live as long as the program. A copy of the scope would restore twice, hence the
  // deleted copy operations.
  explicit TFindFunctionsScope(const TVYRFindFileFunctions* AFunctions) : FOld(vySetFindFileFunctions(AFunctions)) {}
  ~TFindFunctionsScope() { vySetFindFileFunctions(FOld); }
  TFindFunctionsScope(const TFindFunctionsScope&) = delete;
  TFindFunctionsScope& operator=(const TFindFunctionsScope&) = delete;

private:
  const TVYRFindFileFunctions* FOld;
};

// The system's search, with every folder named "link" shown as a junction shows it.
void MarkLink(WIN32_FIND_DATAW& AData)
{
  if (std::wcscmp(AData.cFileName, L"link") == 0)
    AData.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

HANDLE WINAPI LinkFindFirst(const wchar_t* APattern, WIN32_FIND_DATAW* AData)
{
  HANDLE h = FindFirstFileW(APattern, AData);
  // The find data is filled only on success, so it is left alone when the search could not be
  // opened.
  if (h != INVALID_HANDLE_VALUE)
    MarkLink(*AData);
  return h;
}

BOOL WINAPI LinkFindNext(HANDLE ASearch, WIN32_FIND_DATAW* AData)
{
  BOOL found = FindNextFileW(ASearch, AData);
  if (found)
    MarkLink(*AData);
  return found;
}

BOOL WINAPI SystemFindClose(HANDLE ASearch)
{
  return FindClose(ASearch);
}

const TVYRFindFileFunctions LinkMarkingSearch = {&LinkFindFirst, &LinkFindNext, &SystemFindClose};

// A tree without end, as a link to a parent that no attribute shows: every folder holds a
// folder "d" and, when the search is made with files, a file "f.mp3".
struct TEndlessSearch
{
  // Whether each folder also shows "f.mp3" after its subfolder "d".
  bool Files;
  // Index of the entry to hand out next: 0 is the folder, 1 the file if there is one, and anything
  // higher means the end.
  int Next;
};

BOOL EndlessEntry(TEndlessSearch* ASearch, WIN32_FIND_DATAW* AData)
{
  *AData = WIN32_FIND_DATAW{};
  // The counter moves on with each call. With files the calls give "d", "f.mp3" and then the end;
  // without files the second call falls through to the end at once.
  switch (ASearch->Next++)
  {
  case 0:
    AData->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::wcscpy(AData->cFileName, L"d");
    return TRUE;
  case 1:
    if (ASearch->Files)
    {
      AData->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
      std::wcscpy(AData->cFileName, L"f.mp3");
      return TRUE;
    }
    [[fallthrough]];
  default:
    // This error code is how the system marks the normal end of a search, as opposed to a real
    // failure.
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
}

HANDLE WINAPI EndlessFindFirstWithFiles(const wchar_t*, WIN32_FIND_DATAW* AData)
{
  // The pattern is ignored, so whatever folder is asked for shows the same entries, and that makes
  // the tree endless. Each open search needs its own position because a recursive walk can hold
  // several open at once; the object's address serves as the handle, and EndlessFindClose deletes
  // it.
  auto* search = new TEndlessSearch{true, 0};
  EndlessEntry(search, AData);
  return search;
}

HANDLE WINAPI EndlessFindFirstFoldersOnly(const wchar_t*, WIN32_FIND_DATAW* AData)
{
  auto* search = new TEndlessSearch{false, 0};
  EndlessEntry(search, AData);
  return search;
}

BOOL WINAPI EndlessFindNext(HANDLE ASearch, WIN32_FIND_DATAW* AData)
{
  return EndlessEntry(static_cast<TEndlessSearch*>(ASearch), AData);
}

BOOL WINAPI EndlessFindClose(HANDLE ASearch)
{
  delete static_cast<TEndlessSearch*>(ASearch);
  return TRUE;
}

const TVYRFindFileFunctions EndlessSearch = {&EndlessFindFirstWithFiles, &EndlessFindNext, &EndlessFindClose};
const TVYRFindFileFunctions EndlessFoldersSearch = {&EndlessFindFirstFoldersOnly, &EndlessFindNext, &EndlessFindClose};

size_t Levels(const String& ARelativeName)
{
  // Counts the parts of a relative name: "d\d\d" has two backslashes and so three levels.
  return static_cast<size_t>(std::count(ARelativeName.begin(), ARelativeName.end(), L'\\')) + 1;
}
} // namespace

TEST(FolderWalks, ALinkedFolderIsEnteredOnlyWhenTheCallerAsks)
{
  TFileTestFolder root;
  const String dir = root / L"tree\\";
  ASSERT_TRUE(vyMakePath(dir + L"plain"));
  ASSERT_TRUE(vyMakePath(dir + L"link\\inner"));
  TFileTestFolder::WriteFile(dir + L"plain\\a.mp3", Bytes("a"));
  TFileTestFolder::WriteFile(dir + L"link\\b.mp3", Bytes("b"));
  TFileTestFolder::WriteFile(dir + L"link\\inner\\c.mp3", Bytes("c"));
  // Declared after root, so it ends first and the system's own find functions are back in place
  // before the test folder is destroyed.
  TFindFunctionsScope links(&LinkMarkingSearch);

  for (bool follow : {false, true})
  {
    SCOPED_TRACE(follow ? "following links" : "not following links");
    const std::vector<String> linked = {L"link\\inner\\c.mp3", L"link\\b.mp3"};

    // Enumeration: the link is an entry, but only entered when asked.
    std::vector<String> files, folders;
    vyEnumFiles(dir, {ffoFile}, [&](TVYRFindFileInfo* AInfo) { files.push_back(AInfo->GetFullFileName()); }, true, follow);
    vyEnumFiles(dir, {ffoFolder}, [&](TVYRFindFileInfo* AInfo) { folders.push_back(AInfo->GetFullFileName()); }, true, follow);
    std::vector<String> expectedFiles = {L"plain\\a.mp3"};
    std::vector<String> expectedFolders = {L"link", L"plain"};
    // Without following, "link" is listed as a folder but nothing below it is. Following adds its
    // two files and the folder "link\inner".
    if (follow)
    {
      expectedFiles.insert(expectedFiles.end(), linked.begin(), linked.end());
      expectedFolders.push_back(L"link\\inner");
    }
    files = Relative(files, dir);
    folders = Relative(folders, dir);
    // Enumeration and search walk in different orders, and sorting lets both be compared with the
    // same expected list.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    std::sort(expectedFolders.begin(), expectedFolders.end());
    EXPECT_EQ(expectedFiles, files);
    EXPECT_EQ(expectedFolders, folders);

    // Search.
    TFoundFiles* found = New<TFoundFiles>();
    TComPtr<IStringReceiver> keep(found);
    TVYRSearch* search = New<TVYRSearch>(found);
    TFreeGuard<TVYRSearch> freeSearch(search);
    search->SetPath(dir);
    search->SetFollowLinks(follow);
    search->Start(true);
    std::vector<String> searched = Relative(found->Names, dir);
    std::sort(searched.begin(), searched.end());
    EXPECT_EQ(expectedFiles, searched);

    // Copy: a link is left out as a whole.
    const String target = root / (follow ? L"followed" : L"copied");
    EXPECT_TRUE(vyCopyDirectoryContent(dir, target, L"*", true, follow));
    EXPECT_TRUE(vyFileExists(target + L"\\plain\\a.mp3"));
    EXPECT_EQ(follow, vyDirectoryExists(target + L"\\link"));
    EXPECT_EQ(follow, vyFileExists(target + L"\\link\\inner\\c.mp3"));
  }
}

TEST(FolderWalks, AnEndlessTreeIsWalkedToABoundedDepth)
{
  TFileTestFolder root;
  // The replaced find functions ignore this path, so the drive need not exist.
  const String start = L"Q:\\endless\\";
  {
    TFindFunctionsScope endless(&EndlessSearch);
    size_t deepest = 0;
    int32_t folders = 0;
    vyEnumFiles(start, {ffoFolder}, [&](TVYRFindFileInfo* AInfo) {
      ++folders;
      deepest = std::max(deepest, Levels(AInfo->GetFullFileName().substr(start.size())));
    }, true, true);
    // Every folder down to the bound is entered and shows its own "d".
    EXPECT_EQ(size_t(vyMaxFolderDepth) + 1, deepest);
    EXPECT_EQ(vyMaxFolderDepth + 1, folders);

    TFoundFiles* found = New<TFoundFiles>();
    TComPtr<IStringReceiver> keep(found);
    TVYRSearch* search = New<TVYRSearch>(found);
    TFreeGuard<TVYRSearch> freeSearch(search);
    search->SetPath(start);
    search->SetFollowLinks(true);
    search->Start(true);
    // One "f.mp3" comes from each folder entered, which is the start folder plus one for each
    // level down to the bound.
    EXPECT_EQ(size_t(vyMaxFolderDepth) + 1, found->Names.size());
  }
  {
    // The copy makes the folders down to the bound, then reports that it could not copy all.
    TFindFunctionsScope endless(&EndlessFoldersSearch);
    EXPECT_FALSE(vyCopyDirectoryContent(start, root / L"copy", L"*", true, true));
  }
  // The scope above has ended, so these checks look at the real disk. The path has one "d" for
  // each level down to the bound, and the copy must have made that folder but none below it.
  String deepestCopy = root / L"copy";
  for (int32_t i = 0; i < vyMaxFolderDepth; ++i)
    deepestCopy += L"\\d";
  EXPECT_TRUE(vyDirectoryExists(deepestCopy));
  EXPECT_FALSE(vyDirectoryExists(deepestCopy + L"\\d"));
}

// ---------------------------------------------------------------------------------------------
// Search paths

TEST(SearchPaths, TextFormAndEntries)
{
  TVYRSearchPaths* paths = New<TVYRSearchPaths>();
  TFreeGuard<TVYRSearchPaths> freePaths(paths);
  // An entry is one flag character followed by the path, and semicolons separate the entries.
  // "1C:\a" becomes the recursive folder "C:\a\", with the missing backslash added, and "0D:\b" a
  // folder without recursion.
  paths->Assign(L"1C:\\a;0D:\\b");
  ASSERT_EQ(2, paths->GetCount());
  EXPECT_EQ(L"C:\\a\\", paths->GetPath(0));
  EXPECT_TRUE(paths->GetRecursive(0));
  EXPECT_EQ(L"D:\\b\\", paths->GetPath(1));
  EXPECT_FALSE(paths->GetRecursive(1));
  EXPECT_EQ(L"1C:\\a\\;0D:\\b\\", paths->ToString());

  // Empty parts are skipped; any flag but "0" is recursive.
  paths->Assign(L";xE:\\music\\;;0F:\\;");
  // The flag "x" reads as recursive and is written back as "1", so the text form comes out
  // normalised, with the empty parts gone.
  EXPECT_EQ(L"1E:\\music\\;0F:\\", paths->ToString());
  paths->Assign(String());
  EXPECT_EQ(0, paths->GetCount());
  EXPECT_EQ(L"", paths->ToString());

  paths->Add(L"C:\\a", false);
  paths->SetRecursive(0, true);
  paths->SetPath(0, L"C:\\b");
  paths->Add(L"D:\\c\\", false);
  EXPECT_EQ(L"1C:\\b\\;0D:\\c\\", paths->ToString());
  // The list is a new object that belongs to the caller, who has to free it.
  TVYRStringList* list = paths->CreatePathList();
  EXPECT_EQ(L"C:\\b\\\r\nD:\\c\\\r\n", list->GetText());
  list->Free();
  paths->Delete(0);
  EXPECT_EQ(L"0D:\\c\\", paths->ToString());
}

TEST(SearchPaths, ContainsHonoursTheRecursiveFlag)
{
  TVYRSearchPaths* paths = New<TVYRSearchPaths>();
  TFreeGuard<TVYRSearchPaths> freePaths(paths);
  struct TCase
  {
    const wchar_t* Entries;
    const wchar_t* Path;
    bool Contains;
    bool ContainsPart;
  };
  // Contains asks whether an entry covers the path, so a folder below the entry counts only with
  // flag 1. ContainsPathPart ignores the flag and works in both directions: the path may lie below
  // an entry, or an entry may start with the path's text. That second comparison is plain text, so
  // "C:\ab\" matches "C:\a", while the path "C:\ab" does not lie below the entry "C:\a\".
  const TCase cases[] = {
      {L"1C:\\a", L"C:\\a\\x", true, true},
      {L"0C:\\a", L"C:\\a\\x", false, true},
      {L"1C:\\a", L"C:\\a", true, true},
      {L"0C:\\ab", L"C:\\a", false, true},
      {L"0C:\\a", L"c:\\A\\", true, true},
      {L"1C:\\a", L"C:\\ab", false, false},
      {L"0C:\\a\\b", L"C:\\a", false, true},
      {L"0D:\\b;1C:\\a", L"C:\\A\\x\\y", true, true},
      {L"", L"C:\\a", false, false},
  };
  for (const TCase& c : cases)
  {
    // Assign replaces the previous entries, so one object serves all cases.
    paths->Assign(c.Entries);
    EXPECT_EQ(c.Contains, paths->Contains(c.Path)) << U8(c.Entries) << " / " << U8(c.Path);
    EXPECT_EQ(c.ContainsPart, paths->ContainsPathPart(c.Path)) << U8(c.Entries) << " / " << U8(c.Path);
  }
}

TEST(SearchPaths, EveryChangeIsReportedOnceAfterAnUpdate)
{
  int32_t changes = 0;
  TVYRSearchPaths* paths = New<TVYRSearchPaths>([&](TObject* ASender) {
    EXPECT_NE(nullptr, ASender);
    ++changes;
  });
  TFreeGuard<TVYRSearchPaths> freePaths(paths);
  paths->Assign(L"1C:\\a;0D:\\b;1E:\\c");
  // Three entries were added, but the assignment as a whole reports a single change.
  EXPECT_EQ(1, changes);
  paths->SetRecursive(0, true);
  EXPECT_EQ(1, changes) << "an unchanged flag is no change";
  paths->SetRecursive(0, false);
  EXPECT_EQ(2, changes);
  paths->BeginUpdate();
  paths->Add(L"F:\\", true);
  paths->Delete(0);
  paths->Clear();
  // Between BeginUpdate and EndUpdate the three changes are held back, so the count stays at 2 and
  // rises by one when the update ends.
  EXPECT_EQ(2, changes);
  paths->EndUpdate();
  EXPECT_EQ(3, changes);

  // Assigning from another list copies its entries.
  TVYRSearchPaths* other = New<TVYRSearchPaths>();
  TFreeGuard<TVYRSearchPaths> freeOther(other);
  other->Assign(L"0G:\\x;1H:\\y");
  paths->Assign(other);
  // Copying from the other list is again one change for the receiving list. The other list was
  // made without a handler, so filling it did not count.
  EXPECT_EQ(4, changes);
  EXPECT_EQ(L"0G:\\x\\;1H:\\y\\", paths->ToString());
  // The virtual constructor makes an empty list.
  TObject* made = TVYRSearchPaths::StaticClass()->Create();
  // The object is held as a plain TObject, and its class name shows that the class reference made
  // the derived type.
  EXPECT_EQ(L"TVYRSearchPaths", made->ClassName());
  made->Free();
}
