/*
 * These tests pin down the recent lists for plain strings, files and folders. TCountedList wraps
 * the list under test and counts its change events, while Entries copies the contents for
 * comparison. The first tests add entries to a list with a small capacity, and the next ones pass
 * lists through an ini section, in memory and on disk. The last ones create real files, delete
 * some of them and look at what validation and the menu leave over.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOV.RecentList.h"

namespace
{
std::vector<std::string> Entries(TJOVRecentList* AList)
{
  std::vector<std::string> r;
  for (int32_t i = 0; i < AList->Items()->Count(); ++i)
    r.push_back(U8(AList->Items()->GetString(i)));
  return r;
}

using TLines = std::vector<std::string>;

// A list and the number of its change events.
template <class T>
struct TCountedList
{
  T* List;
  int Changes = 0;

  // The handler captures this and the destructor frees List, so the object has to stay where it
  // was built and must not be copied.
  explicit TCountedList(int32_t ACapacity) : List(New<T>(ACapacity))
  {
    List->OnChange = [this](TObject* ASender) {
      EXPECT_EQ(List, ASender);
      ++Changes;
    };
  }
  ~TCountedList() { List->Free(); }
  T* operator->() const { return List; }
};
} // namespace

TEST(RecentList, AddMovesToTheTopAndKeepsTheCapacity)
{
  TCountedList<TJOVRecentList> list(3);
  EXPECT_EQ("", U8(list->LastAdded()));
  for (const wchar_t* s : {L"a", L"b", L"c"})
    list->Add(s);
  EXPECT_EQ((TLines{"c", "b", "a"}), Entries(list.List));
  // An entry in another letter case moves to the top in its new case.
  list->Add(L"A");
  EXPECT_EQ((TLines{"A", "c", "b"}), Entries(list.List));
  // A fourth distinct entry drops the oldest.
  list->Add(L"d");
  EXPECT_EQ((TLines{"d", "A", "c"}), Entries(list.List));
  EXPECT_EQ("d", U8(list->LastAdded()));
  // One event per Add: a, b, c, the move of A and d. Adding d also drops an entry, yet that is
  // still a single event.
  EXPECT_EQ(5, list.Changes);
}

TEST(RecentList, CapacityZeroStaysEmptyAndStillReportsChanges)
{
  TCountedList<TJOVRecentList> list(0);
  list->Add(L"a");
  list->Add(L"b");
  EXPECT_EQ(0, list->Items()->Count());
  EXPECT_EQ(2, list.Changes);
  // A class reference cannot give a capacity, so it makes no list (rather than one that keeps
  // nothing).
  for (TClass listClass : {TJOVRecentList::StaticClass(), TJOVRecentFileList::StaticClass(), TJOVRecentPathList::StaticClass()})
    ExpectRaises<EInvalidOperation>([listClass] { listClass->Create(); },
        L"Class " + listClass->ClassName() + L" has no virtual constructor");
}

TEST(RecentList, LoadingAndSavingASection)
{
  auto* ini = New<TVYRIniFile>();
  TFreeGuard iniGuard(ini);
  ini->SetSectionData(L"Recent", L"one\r\ntwo\r\nthree\r\nfour\r\nfive");

  // The capacity is set below the five stored lines to show that loading does not cut them.
  TCountedList<TJOVRecentList> list(3);
  // Neither the capacity nor validity applies to what is loaded.
  list->ConfigLoad(ini, L"Recent");
  EXPECT_EQ((TLines{"one", "two", "three", "four", "five"}), Entries(list.List));
  // Five lines arrive as one change, not as five.
  EXPECT_EQ(1, list.Changes);
  // Each Add then drops one entry only.
  list->Add(L"six");
  // The list grew to six and lost its last entry, "five", so it is back at five and still over its
  // capacity.
  EXPECT_EQ((TLines{"six", "one", "two", "three", "four"}), Entries(list.List));
  list->Add(L"two");
  // "two" is only moved, so the count stays at five and dropping "four" leaves four entries.
  EXPECT_EQ((TLines{"two", "six", "one", "three"}), Entries(list.List));

  // A missing section empties the list.
  list->ConfigLoad(ini, L"Missing");
  EXPECT_EQ(0, list->Items()->Count());
  // Two loads and two Adds make four; emptying the list by loading a missing section counts as a
  // change too.
  EXPECT_EQ(4, list.Changes);
}

TEST(RecentList, PathsRoundTripThroughASettingsFile)
{
  TFileTestFolder folder;
  const String fileName = folder / L"recent.ini";
  {
    // The inner block frees this ini before the file is read back, so the later checks see what
    // reached the disk.
    auto* ini = New<TVYRIniFile>(fileName, false);
    TFreeGuard iniGuard(ini);
    ini->WriteString(L"Other", L"Key", L"Value");
    TCountedList<TJOVRecentPathList> list(10);
    // Paths are not checked when added, only when validated.
    list->Add(L"C:\\Audio\\Live");
    list->Add(L"D:\\Music\\");
    list->Add(L"c:\\audio\\live\\");
    list->Add(L"D:\\Music");
    // Letter case and a missing trailing backslash do not make another folder. The third Add
    // therefore replaces the first, the fourth replaces the second, and what is kept ends in a
    // backslash.
    EXPECT_EQ((TLines{"D:\\Music\\", "c:\\audio\\live\\"}), Entries(list.List));
    list->Add(L"C:\\Audio\\Live\\");
    list->Add(L"D:\\Music\\");
    list->ConfigSave(ini, L"Folders");
    ASSERT_TRUE(ini->UpdateFile());
  }
  auto* lines = New<TVYRStringList>();
  TFreeGuard linesGuard(lines);
  ASSERT_TRUE(lines->LoadFromFile(fileName));
  const std::string text = U8(lines->GetText());
  // The entries are stored as bare lines, newest first, without keys.
  EXPECT_NE(std::string::npos, text.find("[Folders]\r\nD:\\Music\\\r\nC:\\Audio\\Live\\\r\n")) << text;

  auto* ini = New<TVYRIniFile>(fileName, false);
  TFreeGuard iniGuard(ini);
  TCountedList<TJOVRecentPathList> list(10);
  list->ConfigLoad(ini, L"Folders");
  EXPECT_EQ((TLines{"D:\\Music\\", "C:\\Audio\\Live\\"}), Entries(list.List));
  // Saving the folder section must leave the other sections of the file alone.
  EXPECT_EQ("Value", U8(ini->ReadString(L"Other", L"Key", L"")));
}

TEST(RecentList, ValidateDropsWhatNoLongerExists)
{
  TFileTestFolder folder;
  const String a = folder / L"a.mp3", b = folder / L"b.mp3", c = folder / L"c.mp3";
  for (const String& name : {a, b, c})
    TFileTestFolder::WriteFile(name, TBytes{1});

  TCountedList<TJOVRecentFileList> files(5);
  for (const String& name : {a, b, c})
    files->Add(name);
  files->Validate();
  EXPECT_EQ(3, files.Changes); // nothing went, nothing reported
  DeleteFileW(a.c_str());
  DeleteFileW(c.c_str());
  files->Validate();
  // Both a and c are gone, yet Validate reports them as one change, so the counter goes from 3 to
  // 4.
  EXPECT_EQ((TLines{U8(b)}), Entries(files.List));
  EXPECT_EQ(4, files.Changes);

  TCountedList<TJOVRecentPathList> paths(5);
  paths->Add(folder / L"gone");
  paths->Add(folder.Path());
  paths->Validate();
  EXPECT_EQ((TLines{U8(folder.Path())}), Entries(paths.List));
  // Two Adds, the first with a folder that was never created, and one Validate that removes it.
  EXPECT_EQ(3, paths.Changes);
}

TEST(RecentListMenus, AMenuOfAFileListShowsOnlyTheFilesThatStillExist)
{
  TFileTestFolder folder;
  const String kept = folder / L"kept.mp3", gone = folder / L"gone.mp3", later = folder / L"later.flac";
  for (const String& name : {kept, gone, later})
    TFileTestFolder::WriteFile(name, TBytes{1, 2, 3});
  TCountedList<TJOVRecentFileList> list(10);
  // The files are added while they exist and deleted afterwards, so the list still holds the stale
  // names when the menu is built.
  list->Add(later);
  list->Add(gone);
  list->Add(kept);
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  ASSERT_TRUE(DeleteFileW(later.c_str()));
  const int changesBefore = list.Changes;

  TMenu* menu = New<TMenu>(nullptr);
  TFreeGuard menuGuard(menu);
  TMenuItem* parent = New<TMenuItem>(menu);
  menu->Items()->Add(parent);
  TMenuItem* existing = New<TMenuItem>(parent);
  existing->SetCaption(L"Clear list");
  parent->Add(existing);
  int clicks = 0;
  // BuildMenu validates the list first and then appends one item per remaining entry. The pattern
  // shapes the caption only; the hint keeps the bare file name.
  list->BuildMenu(parent, 42, [&](TObject*) { ++clicks; }, L"Open %s");

  EXPECT_EQ(changesBefore + 1, list.Changes) << "the deleted files leave the list in one change";
  EXPECT_EQ((TLines{U8(kept)}), Entries(list.List));
  ASSERT_EQ(2, parent->Count()) << "items already in the menu stay";
  EXPECT_EQ(existing, parent->Items(0));
  TMenuItem* item = parent->Items(1);
  EXPECT_EQ(L"Open " + kept, item->Caption());
  EXPECT_EQ(kept, item->Hint());
  EXPECT_EQ(42, item->Tag());
  item->Click();
  EXPECT_EQ(1, clicks);
}
