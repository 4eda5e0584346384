/*
 * Tests the shell helpers: arithmetic on item ID lists, the stream form of a file list, and the
 * folder objects built on such lists. Most tests work on real files in a temporary folder and go
 * through the system's shell, comparing lists byte by byte and paths without regard to case. Lists
 * have to be given back with DisposePIDL, including those an Enum callback receives, and guards
 * free the other objects when an assertion leaves a test early. Where a failure is expected to be
 * logged, the general log is pointed at a file in the temporary folder and read back.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Utils.Registry.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Utils.Strings.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Copies the list by value, terminator included, so two lists can be compared by content instead
// of by address.
TBytes ListBytes(LPCITEMIDLIST AID)
{
  auto data = reinterpret_cast<const uint8_t*>(AID);
  return TBytes(data, data + TPIDLHelper::GetPIDLSize(AID));
}

// An item ID list made of the given items (each its bytes after the count) and the terminator.
LPITEMIDLIST MakeList(std::initializer_list<std::string> AItems)
{
  TBytes bytes;
  for (const std::string& item : AItems)
  {
    // The count includes its own two bytes and is stored low byte first: "first" has 5 characters,
    // so its item starts with 7, 0.
    uint16_t cb = static_cast<uint16_t>(item.size() + 2);
    bytes.push_back(static_cast<uint8_t>(cb));
    bytes.push_back(static_cast<uint8_t>(cb >> 8));
    bytes.insert(bytes.end(), item.begin(), item.end());
  }
  // The two extra bytes are the terminator. Nothing here writes them, so this relies on CreatePIDL
  // handing out zeroed memory. The caller has to dispose of the list.
  LPITEMIDLIST id = TPIDLHelper::CreatePIDL(static_cast<uint32_t>(bytes.size() + 2));
  std::memcpy(id, bytes.data(), bytes.size());
  return id;
}

// Points the general log at a file of the test's own for the span of a test.
class TLogCapture
{
public:
  // The old file name is saved in the initializer list, before LogInit in the body switches the
  // log. Declare the capture after the test folder: it is then destroyed first, and the log has
  // left the folder before the folder object goes.
  explicit TLogCapture(const String& AFileName) : FOld(vyGeneralLogFileName), FFileName(AFileName) { LogInit(AFileName, 0); }
  ~TLogCapture() { LogInit(FOld, 0); }
  // Returns only lines that end in CR LF, without those two characters; text after the last line
  // end is dropped. The file is read anew on each call, so a later call also sees lines written
  // since.
  std::vector<std::string> Lines() const
  {
    TBytes bytes = TFileTestFolder::ReadFile(FFileName);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

private:
  String FOld;
  String FFileName;
};

// Used for log lines, whose beginning the tests do not compare. The size check has to come first,
// since the unsigned subtraction would wrap for a text shorter than the ending.
bool EndsWith(const std::string& AText, const std::string& AEnd)
{
  return AText.size() >= AEnd.size() && AText.compare(AText.size() - AEnd.size(), AEnd.size(), AEnd) == 0;
}

// The names of the children that Enum reports.
std::vector<String> EnumNames(TVYRShellFolder* AFolder, bool AIncludeHidden)
{
  std::vector<String> names;
  // Enum hands each list over to the callback, which has to dispose of it. The list is relative to
  // AFolder, so its name must be asked of that folder's shell object.
  AFolder->Enum(nullptr, AIncludeHidden, [&](LPITEMIDLIST AID) {
    names.push_back(TPIDLHelper::GetDisplayName(AFolder->ShellFolder(), AID, SHGDN_INFOLDER | SHGDN_FORPARSING));
    TPIDLHelper::DisposePIDL(AID);
  });
  // The order in which the shell reports children is not part of what is tested, so sorting makes
  // the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Frees a stream that the function under test creates and returns through its parameter.
// TFreeGuard takes an object that exists already; here the pointer is still null when the guard is
// set up, and Stream is passed on to be filled.
struct TStreamGuard
{
  TMemoryStream* Stream = nullptr;
  ~TStreamGuard() { FreeAndNil(Stream); }
};
// Does the same as TStreamGuard for the list of names that ShellListStreamToFiles returns.
struct TListGuard
{
  TVYRStringList* List = nullptr;
  ~TListGuard() { FreeAndNil(List); }
};
} // namespace

// Covers the size, copy, join and parent functions on made-up items, which works because they look
// only at the counts and never ask the shell what an item means.
TEST(PIDLHelper, ListArithmetic)
{
  LPITEMIDLIST desktop = TPIDLHelper::GetDesktopPIDL();
  // The desktop is the empty list, which consists of the two-byte terminator alone. A null pointer
  // is no list at all and has size 0.
  EXPECT_EQ(2u, TPIDLHelper::GetPIDLSize(desktop));
  EXPECT_EQ(0u, TPIDLHelper::GetPIDLSize(nullptr));
  EXPECT_EQ(nullptr, TPIDLHelper::GetParentPIDL(desktop)) << "the empty list has no parent";
  EXPECT_EQ(nullptr, TPIDLHelper::GetParentPIDL(nullptr));
  EXPECT_EQ(nullptr, TPIDLHelper::CopyPIDL(nullptr));

  LPITEMIDLIST two = MakeList({"first", "second!"});
  EXPECT_EQ(2u + 7 + 9, TPIDLHelper::GetPIDLSize(two));
  // The next list is a pointer into the same memory, 7 bytes on, past the first item. It is not a
  // copy and must not be disposed of.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(two) + 7, reinterpret_cast<uint8_t*>(TPIDLHelper::GetNextPIDL(two)));

  LPITEMIDLIST copy = TPIDLHelper::CopyPIDL(two);
  // A null side counts as nothing to add, so the result is a separate copy of the other list and
  // needs its own disposal.
  LPITEMIDLIST joined = TPIDLHelper::ConcatPIDLs(nullptr, two);
  EXPECT_EQ(ListBytes(copy), ListBytes(joined));
  EXPECT_EQ(ListBytes(two), ListBytes(copy));
  TPIDLHelper::DisposePIDL(joined);
  // DisposePIDL also sets the caller's variable to null, which makes the second call below
  // harmless and lets the variable be used again.
  EXPECT_EQ(nullptr, joined);
  TPIDLHelper::DisposePIDL(joined); // nothing for nil

  LPITEMIDLIST one = MakeList({"x"});
  // The items of both lists follow each other with one terminator at the end: 7 + 9 + 3 + 2 = 21
  // bytes.
  joined = TPIDLHelper::ConcatPIDLs(two, one);
  LPITEMIDLIST three = MakeList({"first", "second!", "x"});
  EXPECT_EQ(ListBytes(three), ListBytes(joined));
  LPITEMIDLIST parent = TPIDLHelper::GetParentPIDL(joined);
  EXPECT_EQ(ListBytes(two), ListBytes(parent));
  LPITEMIDLIST empty = TPIDLHelper::GetParentPIDL(one);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(TBytes({0, 0}), ListBytes(empty)) << "a one-item list's parent is the empty list";
  LPITEMIDLIST withEmpty = TPIDLHelper::ConcatPIDLs(one, desktop);
  EXPECT_EQ(ListBytes(one), ListBytes(withEmpty));

  // The addresses of the variables are listed, not their values, because DisposePIDL changes the
  // variable it is given.
  for (LPITEMIDLIST* id : {&desktop, &two, &copy, &one, &joined, &three, &parent, &empty, &withEmpty})
    TPIDLHelper::DisposePIDL(*id);
}

TEST(PIDLHelper, StrRetToStringReadsEveryKind)
{
  STRRET wide{};
  wide.uType = STRRET_WSTR;
  // Ten bytes hold four characters and the terminator. The memory must come from CoTaskMemAlloc,
  // because StrRetToString frees it.
  wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(10));
  std::memcpy(wide.pOleStr, L"?1?2", 10);
  EXPECT_EQ(L"12", TPIDLHelper::StrRetToString(nullptr, wide)) << "\"?\" and a digit lose every \"?\"";
  EXPECT_EQ(nullptr, wide.pOleStr) << "the wide string is freed";

  STRRET ansi{};
  ansi.uType = STRRET_CSTR;
  std::strcpy(ansi.cStr, "?a?b");
  // A question mark followed by a letter stays, and so does a lone one below, as no digit follows
  // it.
  EXPECT_EQ(L"?a?b", TPIDLHelper::StrRetToString(nullptr, ansi));
  std::strcpy(ansi.cStr, "?");
  EXPECT_EQ(L"?", TPIDLHelper::StrRetToString(nullptr, ansi));

  // The offset names text inside the item's own bytes, which ends with the item.
  LPITEMIDLIST id = MakeList({std::string("..name\0more", 11), "next"});
  STRRET offset{};
  offset.uType = STRRET_OFFSET;
  // The offset counts from the start of the item: 4 skips the two count bytes and the two dots. In
  // the first list the text then ends at the NUL inside the item, before "more".
  offset.uOffset = 4;
  EXPECT_EQ(L"name", TPIDLHelper::StrRetToString(id, offset));
  // This item has no NUL. Its 8 bytes end right after "tail", and reading on would take the next
  // item's count byte, 6, for a character.
  LPITEMIDLIST unterminated = MakeList({"..tail", "next"});
  EXPECT_EQ(L"tail", TPIDLHelper::StrRetToString(unterminated, offset));
  offset.uOffset = 200;
  EXPECT_EQ(L"", TPIDLHelper::StrRetToString(id, offset)) << "an offset past the item reads nothing";
  TPIDLHelper::DisposePIDL(id);
  TPIDLHelper::DisposePIDL(unterminated);
}

// A path that exists gives a list that leads back to the same path and logs nothing. A missing one
// gives null and exactly one log line.
TEST(PIDLHelper, FolderListsOfPaths)
{
  TFileTestFolder folder;
  TLogCapture log(folder / L"general.log");
  LPITEMIDLIST id = TPIDLHelper::GetFolderPIDL(nullptr, folder.Path());
  ASSERT_NE(nullptr, id);
  TVYRShellFolder* shellFolder = New<TVYRShellFolder>(id);
  TFreeGuard<TVYRShellFolder> guard(shellFolder);
  EXPECT_TRUE(vySameText(vyExcludeTrailingPathDelimiter(folder.Path()), shellFolder->GetPathForParsing()))
      << U8(shellFolder->GetPathForParsing());
  TPIDLHelper::DisposePIDL(id);
  EXPECT_TRUE(log.Lines().empty());

  const String missing = folder / L"missing\\deeper";
  EXPECT_EQ(nullptr, TPIDLHelper::GetFolderPIDL(nullptr, missing));
  std::vector<std::string> lines = log.Lines();
  // This has to be an ASSERT, since the next line reads the first element.
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(EndsWith(lines[0], "\tD/Shell:\tParseDisplayName(" + U8(missing) + ") failed")) << lines[0];
}

TEST(ShellListStream, TwoFilesOfOneFolderRoundTrip)
{
  TFileTestFolder folder;
  const String a = folder / L"a.txt";
  const String b = folder / L"b c.txt";
  TFileTestFolder::WriteFile(a, {1});
  TFileTestFolder::WriteFile(b, {2});
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> filesGuard(files);
  files->Append({a, b});

  TStreamGuard stream;
  ASSERT_TRUE(TPIDLHelper::FilesToShellListStream(files, stream.Stream));
  ASSERT_NE(nullptr, stream.Stream);
  // The writer leaves the position at the end, so a reader has to go back to the start first, as
  // this test does further down.
  EXPECT_EQ(stream.Stream->Size(), stream.Stream->Position());
  auto data = static_cast<const uint8_t*>(stream.Stream->Memory());
  // The stream starts with 32-bit numbers: the count of files, the offset of the parent list, then
  // one offset for each file. With two files that is 4 numbers, 16 bytes.
  uint32_t header[4];
  std::memcpy(header, data, sizeof header);
  EXPECT_EQ(2u, header[0]);
  EXPECT_EQ(16u, header[1]) << "the parent follows N and three offsets";
  // The folder's list, read again: the same items, though their times may have moved on (other
  // programs make and remove folders in the temporary folder).
  LPITEMIDLIST parent = TPIDLHelper::GetFolderPIDL(nullptr, folder.Path());
  const uint32_t parentSize = TPIDLHelper::GetPIDLSize(parent);
  EXPECT_EQ(parentSize, TPIDLHelper::GetPIDLSize(reinterpret_cast<LPCITEMIDLIST>(data + 16)));
  EXPECT_EQ(16 + parentSize, header[2]);
  // Each item is one item long, relative to the parent.
  for (int i = 0; i < 2; ++i)
  {
    auto item = reinterpret_cast<LPCITEMIDLIST>(data + header[2 + i]);
    // An item's count plus the two-byte terminator is the whole list, so nothing else can follow
    // the first item.
    EXPECT_EQ(item->mkid.cb + 2u, TPIDLHelper::GetPIDLSize(item)) << i;
  }
  // The lists lie back to back without padding: the second begins where the first ends, and the
  // second ends with the stream.
  EXPECT_EQ(header[2] + TPIDLHelper::GetPIDLSize(reinterpret_cast<LPCITEMIDLIST>(data + header[2])), header[3]);
  EXPECT_EQ(static_cast<int64_t>(header[3] + TPIDLHelper::GetPIDLSize(reinterpret_cast<LPCITEMIDLIST>(data + header[3]))),
      stream.Stream->Size());
  TPIDLHelper::DisposePIDL(parent);

  stream.Stream->SetPosition(0);
  TListGuard names;
  ASSERT_TRUE(TPIDLHelper::ShellListStreamToFiles(stream.Stream, names.List));
  ASSERT_EQ(2, names.List->Count());
  EXPECT_TRUE(vySameText(a, names.List->GetString(0))) << U8(names.List->GetString(0));
  EXPECT_TRUE(vySameText(b, names.List->GetString(1))) << U8(names.List->GetString(1));
}

TEST(ShellListStream, AFolderThatChangesWhileTheNamesAreReadStaysTheirParent)
{
  // A folder's item holds the folder's times (to two seconds), which change whenever something
  // is made or removed in it. While another thread does that, every write of 40 names must still
  // find them below their folder, for longer than one step of those times.
  TFileTestFolder folder;
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> filesGuard(files);
  for (int i = 0; i < 40; ++i)
  {
    files->Add(folder / (L"track " + IntToStr(i) + L".mp3"));
    TFileTestFolder::WriteFile(files->GetString(i), {1});
  }
  std::atomic<bool> stop{false};
  // The thread uses the folder and the stop flag by reference, so it has to end before either of
  // them is destroyed.
  std::thread churn([&] {
    const String name = folder / L"churn";
    while (!stop)
    {
      CreateDirectoryW(name.c_str(), nullptr);
      RemoveDirectoryW(name.c_str());
    }
  });
  // Declared after the thread, so it runs before the thread object is destroyed. Destroying a
  // std::thread that has not been joined would end the whole program.
  TLeaveGuard join([&] {
    stop = true;
    churn.join();
  });
  int runs = 0, refused = 0;
  // 2500 ms is more than one two-second step, so the stored time changes at least once during the
  // run. The tick count is compared as 64 bits and does not wrap.
  for (const uint64_t end = GetTickCount64() + 2500; GetTickCount64() < end; ++runs)
  {
    TStreamGuard stream;
    if (!TPIDLHelper::FilesToShellListStream(files, stream.Stream))
      ++refused;
  }
  // Refusals are counted rather than stopping at the first, so the message shows how often it
  // happens among all runs.
  EXPECT_EQ(0, refused) << "of " << runs;
}

// Two drives have no common folder below the desktop, so the parent must be the empty list and
// each file's list has to carry the full way from the desktop.
TEST(ShellListStream, FilesOnTwoDrivesHaveTheDesktopAsParent)
{
  TFileTestFolder folder;
  const String onC = folder / L"c.txt";
  TFileTestFolder::WriteFile(onC, {1});
  // Z: is the host's root under Wine.
  const String onZ = L"Z:\\tmp\\quvo-shell-" + IntToStr(GetCurrentProcessId()) + L".txt";
  TFileTestFolder::WriteFile(onZ, {2});
  ASSERT_TRUE(TFileTestFolder::Exists(onZ));
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> filesGuard(files);
  files->Append({onC, onZ});

  TStreamGuard stream;
  bool written = TPIDLHelper::FilesToShellListStream(files, stream.Stream);
  // Deleted before the result is checked, because a failed ASSERT would otherwise leave the file
  // behind outside the test folder.
  DeleteFileW(onZ.c_str());
  ASSERT_TRUE(written);
  auto data = static_cast<const uint8_t*>(stream.Stream->Memory());
  uint32_t header[4];
  std::memcpy(header, data, sizeof header);
  EXPECT_EQ(2u, header[0]);
  // The OR of both bytes is 0 only if each is 0, which is the terminator with no item before it.
  EXPECT_EQ(0, data[16] | data[17]) << "the parent is the desktop's empty list";
  // The empty parent takes 2 bytes after the 16 of the header, so the first file's list begins at
  // 18.
  EXPECT_EQ(18u, header[2]);

  // Read back through the desktop: the names come out as they went in (the Z: file is gone by
  // now, which does not matter to the lists).
  stream.Stream->SetPosition(0);
  TListGuard names;
  ASSERT_TRUE(TPIDLHelper::ShellListStreamToFiles(stream.Stream, names.List));
  ASSERT_EQ(2, names.List->Count());
  EXPECT_TRUE(vySameText(onC, names.List->GetString(0))) << U8(names.List->GetString(0));
  EXPECT_TRUE(vySameText(onZ, names.List->GetString(1))) << U8(names.List->GetString(1));
}

TEST(ShellListStream, WriterRefusesWhatItCannotName)
{
  TFileTestFolder folder;
  // Nothing reads this capture; it keeps the messages of the refused files out of the general log.
  TLogCapture log(folder / L"general.log");
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> filesGuard(files);
  TStreamGuard stream;
  EXPECT_FALSE(TPIDLHelper::FilesToShellListStream(files, stream.Stream));
  EXPECT_EQ(nullptr, stream.Stream);
  TFileTestFolder::WriteFile(folder / L"a.txt", {1});
  // One file that cannot be found refuses the entire list. The writer must not return a stream
  // with just the files it could name.
  files->Append({folder / L"a.txt", folder / L"missing.txt"});
  EXPECT_FALSE(TPIDLHelper::FilesToShellListStream(files, stream.Stream));
  EXPECT_EQ(nullptr, stream.Stream);
}

// Starts from a valid stream for one file and damages one thing in each case. The reader has to
// refuse it and return no list, without reading past the data.
TEST(ShellListStream, DamagedDataFromOutsideIsRefused)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"a.txt", {1});
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> filesGuard(files);
  files->Append({folder / L"a.txt"});
  TStreamGuard good;
  ASSERT_TRUE(TPIDLHelper::FilesToShellListStream(files, good.Stream));
  const auto* goodData = static_cast<const uint8_t*>(good.Stream->Memory());
  const TBytes valid(goodData, goodData + good.Stream->Size());
  uint32_t itemOffset;
  // With one file the header is 12 bytes: the count at 0, the parent's offset at 4 and the item's
  // offset at 8.
  std::memcpy(&itemOffset, valid.data() + 8, 4);

  // These copy bytes instead of writing through a cast pointer, because an item list can start at
  // an odd address.
  auto put32 = [](TBytes& AData, size_t AAt, uint32_t AValue) { std::memcpy(AData.data() + AAt, &AValue, 4); };
  auto put16 = [](TBytes& AData, size_t AAt, uint16_t AValue) { std::memcpy(AData.data() + AAt, &AValue, 2); };
  struct TCase
  {
    const char* Name;
    std::function<void(TBytes&)> Damage;
  };
  // Several values aim at arithmetic that wraps in 32 bits. For 0x7FFFFFFF files a header of 4 + 4
  // * (N + 1) bytes would come out as 4, and 0xFFFFFFF0 plus a small size lands near 0 again. An
  // item count of 1 is smaller than the two bytes of the count itself. Cutting to 10 bytes ends
  // the data in the middle of the item's offset.
  const TCase cases[] = {
      {"empty", [](TBytes& d) { d.clear(); }},
      {"shorter than N", [](TBytes& d) { d.resize(3); }},
      {"N of 0", [&](TBytes& d) { put32(d, 0, 0); }},
      {"negative N", [&](TBytes& d) { put32(d, 0, 0xFFFFFFFF); }},
      {"N beyond the offsets", [&](TBytes& d) { put32(d, 0, 0x7FFFFFFF); }},
      {"offsets cut off", [](TBytes& d) { d.resize(10); }},
      {"parent offset past the end", [&](TBytes& d) { put32(d, 4, static_cast<uint32_t>(d.size())); }},
      {"item offset past the end", [&](TBytes& d) { put32(d, 8, 0xFFFFFFF0); }},
      {"item count past the end", [&](TBytes& d) { put16(d, itemOffset, 0xFFFF); }},
      {"item count of 1", [&](TBytes& d) { put16(d, itemOffset, 1); }},
      {"terminator cut off", [](TBytes& d) { d.resize(d.size() - 1); }},
  };
  for (const TCase& c : cases)
  {
    TBytes data = valid;
    c.Damage(data);
    TMemoryStream* stream = New<TMemoryStream>();
    TFreeGuard<TMemoryStream> guard(stream);
    // An empty vector need not have a data pointer to pass on, so the empty case leaves the stream
    // as it was created.
    if (!data.empty())
      stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream->SetPosition(0);
    // A made-up pointer that is not null shows whether the reader resets the variable when it
    // refuses.
    TVYRStringList* names = reinterpret_cast<TVYRStringList*>(1);
    EXPECT_FALSE(TPIDLHelper::ShellListStreamToFiles(stream, names)) << c.Name;
    EXPECT_EQ(nullptr, names) << c.Name;
    // Frees a list only if one was wrongly returned; the made-up pointer must never be called.
    if (names && names != reinterpret_cast<TVYRStringList*>(1))
      names->Free();
  }

  // The data is read from the stream's position.
  TMemoryStream* shifted = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> shiftedGuard(shifted);
  shifted->WriteBuffer("pad!", 4);
  TBytes moved = valid;
  // Both offsets grow by the 4 bytes of padding, because they count from the start of the stream's
  // memory and not from the position where reading begins.
  for (size_t at : {size_t(4), size_t(8)})
  {
    uint32_t value;
    std::memcpy(&value, moved.data() + at, 4);
    put32(moved, at, value + 4);
  }
  shifted->WriteBuffer(moved.data(), static_cast<int64_t>(moved.size()));
  shifted->SetPosition(4);
  TListGuard names;
  ASSERT_TRUE(TPIDLHelper::ShellListStreamToFiles(shifted, names.List));
  ASSERT_EQ(1, names.List->Count());
  EXPECT_TRUE(vySameText(folder / L"a.txt", names.List->GetString(0)));
}

TEST(ShellFolder, WalksAFolderAndItsChildren)
{
  TFileTestFolder folder;
  for (const wchar_t* name : {L"Beta", L"Alpha", L"Hidden"})
    ASSERT_TRUE(CreateDirectoryW((folder / name).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder / L"Alpha\\Inner").c_str(), nullptr));
  SetFileAttributesW((folder / L"Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  TFileTestFolder::WriteFile(folder / L"file.txt", {1});

  LPITEMIDLIST id = TPIDLHelper::GetFolderPIDL(nullptr, folder.Path());
  ASSERT_NE(nullptr, id);
  TVYRShellFolder* shellFolder = New<TVYRShellFolder>(id);
  // The list can go at once, since the folder object goes on working without it.
  TPIDLHelper::DisposePIDL(id);
  TFreeGuard<TVYRShellFolder> guard(shellFolder);
  EXPECT_TRUE(shellFolder->IsFileSystemFolder());
  EXPECT_TRUE(shellFolder->IsFileSystemPath());
  EXPECT_FALSE(shellFolder->IsLibrary());
  EXPECT_TRUE(vySameText(vyExcludeTrailingPathDelimiter(folder.Path()), shellFolder->GetPath())) << U8(shellFolder->GetPath());

  EXPECT_EQ((std::vector<String>{L"Alpha", L"Beta"}), EnumNames(shellFolder, false)) << "folders only, no hidden one";
  EXPECT_EQ((std::vector<String>{L"Alpha", L"Beta", L"Hidden"}), EnumNames(shellFolder, true));

  // Children made from the enumerated lists.
  std::vector<TVYRShellFolder*> children;
  shellFolder->Enum(nullptr, false, [&](LPITEMIDLIST AID) {
    // The child takes its parent and a list relative to that parent. The list is disposed of right
    // after, yet RelativeID is used below, so the child must hold its own.
    children.push_back(New<TVYRShellFolder>(shellFolder, AID));
    TPIDLHelper::DisposePIDL(AID);
  });
  ASSERT_EQ(2u, children.size());
  // The shell may report the two folders in either order, so they are swapped if needed to give
  // the checks below fixed names.
  if (children[0]->GetDisplayName() != L"Alpha")
    std::swap(children[0], children[1]);
  TVYRShellFolder* alpha = children[0];
  TVYRShellFolder* beta = children[1];
  EXPECT_EQ(L"Alpha", alpha->GetDisplayName());
  EXPECT_EQ(L"Beta", beta->GetDisplayName());
  EXPECT_EQ(shellFolder, alpha->Parent());
  EXPECT_TRUE(vySameText(folder / L"Alpha", alpha->GetPath())) << U8(alpha->GetPath());
  EXPECT_TRUE(vySameText(folder / L"Alpha", alpha->GetPathForParsing())) << U8(alpha->GetPathForParsing());
  EXPECT_TRUE(alpha->HasChildren()); // (this system reports subfolders for an empty folder too)
  EXPECT_TRUE(alpha->GetAttributes() & SFGAO_FOLDER);
  EXPECT_TRUE(alpha->GetAttributes() & SFGAO_FILESYSTEM);
  EXPECT_EQ(0u, alpha->GetAttributes() & ~0x70C50008u);
  // Compare works like a string comparison: negative, zero or positive, here following the names.
  // Both lists have to be relative to the folder that is asked.
  EXPECT_LT(shellFolder->Compare(alpha->RelativeID(), beta->RelativeID()), 0);
  EXPECT_GT(shellFolder->Compare(beta->RelativeID(), alpha->RelativeID()), 0);
  EXPECT_EQ(0, shellFolder->Compare(alpha->RelativeID(), alpha->RelativeID()));
  EXPECT_EQ(std::vector<String>{L"Inner"}, EnumNames(alpha, false));
  // An ordinary folder has no library sources and gives an empty list, not null.
  EXPECT_EQ(0, alpha->GetLibrarySources()->Count());

  // The call returns a COM reference that belongs to the caller and has to be released.
  IContextMenu* menu = nullptr;
  EXPECT_TRUE(alpha->GetUIObjectOf(nullptr, __uuidof(IContextMenu), reinterpret_cast<void**>(&menu)));
  ASSERT_NE(nullptr, menu);
  menu->Release();

  // The children belong to the test, not to the parent object. They are freed here, before the
  // guard frees the parent they point to.
  for (TVYRShellFolder* child : children)
    child->Free();
}

TEST(ShellFolder, TheDesktopRoot)
{
  TVYRShellFolder* root = TVYRShellFolder::Root();
  ASSERT_NE(nullptr, root);
  // Root returns one shared object, so the test does not free it, unlike the desktop folder it
  // creates itself below.
  EXPECT_EQ(root, TVYRShellFolder::Root());
  EXPECT_EQ(nullptr, root->Parent());
  EXPECT_EQ(2u, TPIDLHelper::GetPIDLSize(root->AbsoluteID()));
  EXPECT_FALSE(root->GetPathForParsing().empty());

  TVYRShellFolder* desktop = New<TVYRShellFolder>();
  TFreeGuard<TVYRShellFolder> guard(desktop);
  EXPECT_EQ(root->GetPathForParsing(), desktop->GetPathForParsing());
  // A folder made from the desktop's empty absolute list is the desktop folder itself.
  LPITEMIDLIST emptyList = TPIDLHelper::GetDesktopPIDL();
  TVYRShellFolder* fromEmpty = New<TVYRShellFolder>(static_cast<LPCITEMIDLIST>(emptyList));
  TFreeGuard<TVYRShellFolder> fromEmptyGuard(fromEmpty);
  TPIDLHelper::DisposePIDL(emptyList);
  EXPECT_EQ(root->GetPathForParsing(), fromEmpty->GetPathForParsing());
  EXPECT_NE(nullptr, fromEmpty->ShellFolder());
  // The drive C: is among the desktop's descendants: its folder is reached through the root.
  LPITEMIDLIST drive = TPIDLHelper::GetFolderPIDL(nullptr, L"C:\\");
  ASSERT_NE(nullptr, drive);
  TVYRShellFolder* c = New<TVYRShellFolder>(drive);
  TFreeGuard<TVYRShellFolder> cGuard(c);
  TPIDLHelper::DisposePIDL(drive);
  EXPECT_TRUE(vySameText(L"C:\\", c->GetPathForParsing())) << U8(c->GetPathForParsing());
  EXPECT_TRUE(c->HasChildren());
}

TEST(ShellFolder, EnumThatFailsLogsOnceAndCallsNothing)
{
  TFileTestFolder folder;
  TLogCapture log(folder / L"general.log");
  TFileTestFolder::WriteFile(folder / L"plain.txt", {1});
  // A file is no folder: its child has no shell folder object to enumerate.
  LPITEMIDLIST id = TPIDLHelper::GetFolderPIDL(nullptr, folder.Path());
  TVYRShellFolder* parent = New<TVYRShellFolder>(id);
  TPIDLHelper::DisposePIDL(id);
  TFreeGuard<TVYRShellFolder> parentGuard(parent);
  LPITEMIDLIST fileID = nullptr;
  // Parsing through the parent's shell object gives a list relative to that folder, which is what
  // the child constructor expects. The list belongs to the caller.
  ASSERT_EQ(S_OK, parent->ShellFolder()->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(L"plain.txt"), nullptr, &fileID, nullptr));
  TVYRShellFolder* file = New<TVYRShellFolder>(parent, fileID);
  TPIDLHelper::DisposePIDL(fileID);
  TFreeGuard<TVYRShellFolder> fileGuard(file);

  int calls = 0;
  // Enum does not raise when it fails. The log line is the only sign, besides the callback not
  // being called.
  file->Enum(nullptr, true, [&](LPITEMIDLIST AID) {
    ++calls;
    TPIDLHelper::DisposePIDL(AID);
  });
  EXPECT_EQ(0, calls);
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(EndsWith(lines[0], "\tD/Shell:\tTVYRShellFolder.Enum(" + U8(file->GetPathForParsing()) + ") failed")) << lines[0];

  // A procedure that raises ends the enumeration the same way.
  ASSERT_TRUE(CreateDirectoryW((folder / L"Sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder / L"Sub2").c_str(), nullptr));
  calls = 0;
  // The list is disposed of before the throw, because it already belongs to the callback. Unlike
  // vyRegEnumKeys, Enum keeps the exception to itself: it stops at the first of the two folders
  // and logs one more line, which makes two in all.
  parent->Enum(nullptr, false, [&](LPITEMIDLIST AID) {
    ++calls;
    TPIDLHelper::DisposePIDL(AID);
    throw EAbort(L"stop");
  });
  EXPECT_EQ(1, calls);
  EXPECT_EQ(2u, log.Lines().size());
}

// Works on the user's real Explorer setting, since that is what ShowHidden reads, so the old value
// is saved first and put back at the end.
TEST(ShellFolder, ShowHiddenFollowsTheExplorerSetting)
{
  const String path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
  HKEY key = vyRegOpenCreate(HKEY_CURRENT_USER, path);
  ASSERT_NE(nullptr, key);
  DWORD type, size;
  bool had = vyRegQueryValue(key, L"Hidden", type, size);
  // The size is used even if the value does not exist, so this counts on vyRegQueryValue setting
  // it on failure too.
  TBytes old(size);
  if (had)
    vyRegReadValue(key, L"Hidden", old.data(), size);
  // Puts back the old type and bytes unchanged, or removes the value if there was none. The key is
  // closed last, because restoring needs the handle.
  TLeaveGuard restore([&] {
    if (had)
      RegSetValueExW(key, L"Hidden", 0, type, old.data(), size);
    else
      RegDeleteValueW(key, L"Hidden");
    vyRegClose(key);
  });
  // Only the number 1 means that hidden files are shown. The number 2, the text "1" and a missing
  // value all give false.
  ASSERT_TRUE(vyRegWriteInt(key, L"Hidden", 1));
  EXPECT_TRUE(TVYRShellFolder::ShowHidden());
  ASSERT_TRUE(vyRegWriteInt(key, L"Hidden", 2));
  EXPECT_FALSE(TVYRShellFolder::ShowHidden());
  ASSERT_TRUE(vyRegWriteStr(key, L"Hidden", L"1"));
  EXPECT_FALSE(TVYRShellFolder::ShowHidden()) << "only the number counts";
  RegDeleteValueW(key, L"Hidden");
  EXPECT_FALSE(TVYRShellFolder::ShowHidden());
}
