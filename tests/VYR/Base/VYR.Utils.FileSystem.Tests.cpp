/*
 * Checks the file helpers of VYR.Utils.FileSystem against the real Windows file system: long-path
 * prefixing, file streams, name parsing and system queries. Name tests are mostly pure string
 * comparisons, while the others work inside a TFileTestFolder, whose Path() ends in a backslash so
 * names can be appended directly. Streams are created with New and must be released with Free
 * before their file is reopened in a conflicting mode, read back or deleted. Tests that change
 * process-wide state, such as the current directory or error mode, put it back before they end.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.FileSystem.h"

#include <functional>

// ---------------------------------------------------------------------------------------------
// Long-path form

TEST(LongPath, PrefixesFromTwoHundredSixtyCharacters)
{
  // The folder part is 3 + 250 + 1 = 254 characters, so five more make 259, which stays bare, and
  // six make 260, which gets the prefix.
  const String dir = L"C:\\" + String(250, L'd') + L"\\";
  const String p259 = dir + String(259 - dir.size(), L'f');
  const String p260 = dir + String(260 - dir.size(), L'f');
  ASSERT_EQ(259u, p259.size());
  EXPECT_EQ(p259, vyLongPath(p259));
  EXPECT_EQ(L"\\\\?\\" + p260, vyLongPath(p260));
  // "\\server\share\" is 15 characters, so 245 more reach exactly 260. For a UNC name the two
  // leading backslashes are replaced by "\\?\UNC\", not merely preceded by the prefix.
  const String unc = L"\\\\server\\share\\" + String(260 - 15, L'u');
  ASSERT_EQ(260u, unc.size());
  EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\" + String(245, L'u'), vyLongPath(unc));
  // A name that already has the prefix must come back unchanged, so the function can be applied
  // twice without harm.
  const String prefixed = L"\\\\?\\" + p260;
  EXPECT_EQ(prefixed, vyLongPath(prefixed));
  EXPECT_EQ(p260, vySimplifyLongFileName(vyLongPath(p260)));
  EXPECT_EQ(unc, vySimplifyLongFileName(vyLongPath(unc)));
  // The "unc" marker is recognised in lower case too.
  EXPECT_EQ(L"\\\\server\\share\\x", vySimplifyLongFileName(L"\\\\?\\unc\\server\\share\\x"));
  EXPECT_EQ(L"C:\\x", vySimplifyLongFileName(L"\\\\?\\C:\\x"));
  EXPECT_EQ(L"C:\\x", vySimplifyLongFileName(L"C:\\x"));
}

TEST(LongPath, NormalisesBeforePrefixingSoTheSameFileIsNamed)
{
  // With the prefix the system would take "/" and ".." literally.
  const String dir = L"C:\\" + String(250, L'd');
  // Resolved, this is the 253-character folder plus "\other\file.txt", 268 characters in all, so
  // it still needs the prefix after "sub/.." has vanished.
  const String messy = dir + L"/sub/../other/./file.txt";
  EXPECT_EQ(L"\\\\?\\" + dir + L"\\other\\file.txt", vyLongPath(messy));

  TFileTestFolder root;
  String deep = root.Path();
  while (deep.size() < 300)
  {
    // CreateDirectoryW makes only the last folder of a path, so the name grows one level at a
    // time, by 61 characters, and each level is created before the next.
    deep += String(60, L'n') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(vyLongPath(deep).c_str(), nullptr));
  }
  // Both folders must exist: the stream below names its file through "a" but has to create it in
  // "b".
  ASSERT_TRUE(CreateDirectoryW(vyLongPath(deep + L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(vyLongPath(deep + L"b").c_str(), nullptr));
  TVYRFileStream* w = New<TVYRFileStream>(deep + L"a/../b/./f.bin", fmCreate);
  TVYRStreamHelper(w).WriteStringA("same");
  w->Free();
  EXPECT_EQ((TBytes{'s', 'a', 'm', 'e'}), TFileTestFolder::ReadFile(deep + L"b\\f.bin"));
  EXPECT_FALSE(TFileTestFolder::Exists(deep + L"a\\f.bin"));
}

TEST(LongPath, FilesInFoldersBeyondTwoHundredSixtyCharactersWork)
{
  TFileTestFolder root;
  String deep = root.Path();
  while (deep.size() < 280)
  {
    // Each level adds 51 characters; the loop ends once the folder alone has at least 280, so the
    // file name is beyond the limit whatever the length of the test root.
    deep += String(50, L'x') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(vyLongPath(deep).c_str(), nullptr));
  }
  const String name = deep + L"song.bin";
  ASSERT_GT(name.size(), 260u);
  TVYRBufferedFileStream* w = New<TVYRBufferedFileStream>(name, fmCreate);
  TVYRStreamHelper(w).WriteInt32(0x12345678);
  // Free has to write out what is still buffered; the reader below would otherwise not find the 4
  // bytes.
  w->Free();
  TVYRFileStream* r = New<TVYRFileStream>(name, fmOpenRead);
  EXPECT_EQ(4, r->Size());
  EXPECT_EQ(0x12345678, TVYRStreamHelper(r).ReadInt32());
  r->Free();
  EXPECT_TRUE(DeleteFileW(vyLongPath(name).c_str()));
  EXPECT_FALSE(TFileTestFolder::Exists(name));
}

// ---------------------------------------------------------------------------------------------
// File streams

TEST(FileStreams, OpenErrorsCarryTheSystemText)
{
  TFileTestFolder dir;
  const String missing = dir / L"missing.mp3";
  ExpectRaises<EFOpenError>([&] { New<TVYRFileStream>(missing, fmOpenRead); },
      L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
  ExpectRaises<EFOpenError>([&] { New<TVYRBufferedFileStream>(missing, fmOpenRead); },
      L"Cannot open file \"" + missing + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));
  // A stream built on an invalid handle takes its message from the thread's last error, so that is
  // set right before the call. With no name known, the quotes in the message stay empty.
  SetLastError(ERROR_INVALID_HANDLE);
  ExpectRaises<EFOpenError>([&] { New<TVYRFileStream>(INVALID_HANDLE_VALUE); },
      L"Cannot open file \"\". " + SysErrorMessage(ERROR_INVALID_HANDLE));
  // Unlike the stream constructors, the plain function reports failure by its return value and
  // must leave the system's error code intact for the caller. Nothing may come between this call
  // and the GetLastError below.
  EXPECT_EQ(INVALID_HANDLE_VALUE, vyFileCreate(missing, fmOpenRead, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

namespace
{
// Runs a call on a missing name over and over from its own thread.
struct TCallLoop
{
  // Must be set before the thread starts, since Run reads it without a lock.
  std::function<void()> Call;
  // Atomic because the worker sets it while the test thread polls it.
  std::atomic<bool> Done{false};

  static DWORD WINAPI Run(void* AParam)
  {
    auto* self = static_cast<TCallLoop*>(AParam);
    for (int i = 0; i < 2000; ++i)
      self->Call();
    // The last access to the object. The thread may still be returning at this point, so the owner
    // waits for the thread handle, not just this flag, before deleting.
    self->Done = true;
    return 0;
  }
};

// Puts the process's error mode back when the test ends.
struct TProcessErrorModeScope
{
  // SetErrorMode returns the previous mode while setting the new one. Starting from 0 means that
  // any bit seen later was set by the call under test.
  UINT Saved = SetErrorMode(0);
  ~TProcessErrorModeScope() { SetErrorMode(Saved); }
};
} // namespace

// Opening a file, reading its attributes or statistics and a masked search silence the system's
// error boxes for the calling thread alone, and give the caller's thread its mode back.
TEST(FileStreams, OpeningAndQueriesSilenceOnlyTheCallingThreadsErrorBoxes)
{
  TProcessErrorModeScope processMode;
  TFileTestFolder dir;
  const String missing = dir / L"missing.mp3";
  const struct
  {
    const char* Name;
    std::function<void()> Call;
  } cases[] = {
      {"opening", [&] { vyFileCreate(missing, fmOpenRead, 0); }},
      {"attributes", [&] { vyFileGetAttr(missing); }},
      {"file statistics", [&] { TVYRFileStat::Create(missing); }},
      {"masked search", [&] {
         // Stays null unless the search fills it in; nothing in the folder matches the mask, and
         // the close call is made all the same.
         TVYRFindFileInfo* info = nullptr;
         vyFindFileFirstMasked(vyIncludeTrailingPathDelimiter(dir.Path()), String(), L"missing*.mp3", {ffoFile}, info);
         vyFindFileClose(info);
       }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    DWORD threadMode = GetThreadErrorMode();
    // A non-zero mode is chosen so that a call which simply resets the thread to 0, instead of
    // restoring what it found, is caught.
    ASSERT_TRUE(SetThreadErrorMode(SEM_NOOPENFILEERRORBOX, nullptr));
    c.Call();
    EXPECT_EQ(static_cast<DWORD>(SEM_NOOPENFILEERRORBOX), GetThreadErrorMode());
    SetThreadErrorMode(threadMode, nullptr);

    // While another thread makes the call, this thread's boxes (the process's mode) stay as they are.
    auto* loop = new TCallLoop;
    // The state lives on the heap because a timed-out wait leaves the test while the thread may
    // still be using it.
    loop->Call = c.Call;
    HANDLE thread = CreateThread(nullptr, 0, &TCallLoop::Run, loop, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    UINT seen = 0;
    ULONGLONG start = GetTickCount64();
    // GetErrorMode reads the process's mode, not the thread's. Or-ing the samples keeps even a bit
    // that was set only briefly, and the 30-second limit stops a hung call from blocking the run.
    while (!loop->Done && GetTickCount64() - start < 30000)
      seen |= GetErrorMode();
    bool finished = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    ASSERT_TRUE(finished) << "the calling thread did not finish"; // its state is left to it
    delete loop;
    EXPECT_EQ(0u, seen);
    EXPECT_EQ(0u, GetErrorMode());
  }
}

TEST(FileStreams, ModesDecideSharingAndCreation)
{
  TFileTestFolder dir;
  const String name = dir / L"a.bin";
  // The create mode ignores the sharing bits: nobody else gets in until it is closed.
  TVYRFileStream* created = New<TVYRFileStream>(name, fmCreate | fmShareDenyNone);
  EXPECT_EQ(INVALID_HANDLE_VALUE, vyFileCreate(name, fmOpenRead | fmShareDenyNone, 0));
  TVYRStreamHelper(created).WritePadding(100);
  created->Free();

  TVYRFileStream* reader = New<TVYRFileStream>(name, fmOpenRead | fmShareDenyNone);
  // Both handles are opened with sharing allowed, so the second open succeeds beside the first; a
  // refusal would raise from the constructor and fail the test.
  TVYRFileStream* writer = New<TVYRFileStream>(name, fmOpenWrite | fmShareDenyNone);
  writer->Free();
  reader->Free();
  TVYRFileStream* exclusive = New<TVYRFileStream>(name, fmOpenRead | fmShareDenyWrite);
  // The request includes write access, which the open handle denies; the caller's own
  // fmShareDenyNone cannot override that.
  EXPECT_EQ(INVALID_HANDLE_VALUE, vyFileCreate(name, fmOpenReadWrite | fmShareDenyNone, 0));
  exclusive->Free();

  const String other = dir / L"b.bin";
  // The last argument decides whether a missing file is created: false fails here, true makes an
  // empty file on the next line.
  EXPECT_EQ(INVALID_HANDLE_VALUE, vyFileOpen(other, fmOpenReadWrite, 0, false));
  HANDLE h = vyFileOpen(other, fmOpenReadWrite, 0, true);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  TVYRFileStream* adopted = New<TVYRFileStream>(h);
  // Only a handle was passed in, so the stream has no name to report.
  EXPECT_EQ(L"", adopted->FileName());
  EXPECT_EQ(0, adopted->Size());
  adopted->Free();
  EXPECT_TRUE(TFileTestFolder::Exists(other));
}

// The stream skips the system call for a seek to where it believes the file pointer stands; that
// belief must match the system's pointer after every kind of move, short reads at the end and
// size changes included, or a read or write would land elsewhere.
TEST(FileStreams, SeeksThatStayPutAgreeWithTheSystemsPointer)
{
  TFileTestFolder dir;
  const String name = dir / L"p.bin";
  // An in-memory copy of what the file should hold; each step below is applied to both, with
  // position as the expected pointer.
  TBytes model(5000);
  // As 13 is odd, the low byte of i * 13 takes 256 different values before repeating, so a read
  // from a slightly wrong offset shows up as wrong bytes.
  for (size_t i = 0; i < model.size(); ++i)
    model[i] = static_cast<uint8_t>(i * 13);
  TFileTestFolder::WriteFile(name, model);
  TVYRFileStream* f = New<TVYRFileStream>(name, fmOpenReadWrite | fmShareDenyNone);
  // Moving by zero from the current place returns the system's pointer without changing it, and
  // goes around the stream's own record of it.
  auto systemPointer = [&] {
    LARGE_INTEGER zero{}, at{};
    SetFilePointerEx(f->Handle(), zero, &at, FILE_CURRENT);
    return at.QuadPart;
  };
  // A fixed seed repeats the same sequence of steps on each run, so a failing step number can be
  // reproduced.
  uint32_t random = 7;
  auto next = [&](uint32_t ABound) {
    random = random * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few draws, the lowest simply alternating,
    // so eight are dropped before the remainder is taken.
    return (random >> 8) % ABound;
  };
  int64_t position = 0;
  for (int step = 0; step < 2000; ++step)
  {
    const int64_t size = static_cast<int64_t>(model.size());
    switch (next(7))
    {
    case 0: // the same place again, as a reader's next block does
      EXPECT_EQ(position, f->Seek(position, soBeginning));
      break;
    case 1:
      // Reaches up to 99 bytes past the end, which a seek allows without growing the file; later
      // reads and writes then start from there.
      position = next(static_cast<uint32_t>(size) + 100);
      EXPECT_EQ(position, f->Seek(position, soBeginning));
      break;
    case 2:
      EXPECT_EQ(position, f->Seek(0, soCurrent));
      break;
    case 3:
      position = std::max<int64_t>(0, size - next(300));
      // The offset from the end is zero or negative: with size 5000 and a draw of 120, position is
      // 4880 and the seek gets -120.
      EXPECT_EQ(position, f->Seek(position - size, soEnd));
      break;
    case 4:
    {
      // Runs past the end now and then: a short read, then one that reads nothing.
      const int32_t count = static_cast<int32_t>(next(700)) + 1;
      TBytes back(static_cast<size_t>(count));
      // With size 5000, a read of 300 at 4900 yields 100 bytes, and one at 5050 gives -50, clamped
      // to 0. The comparison below limits its start to size for the same reason, keeping the
      // pointer inside the model.
      const int64_t expected = std::clamp<int64_t>(size - position, 0, count);
      ASSERT_EQ(expected, f->Read(back.data(), count)) << step;
      ASSERT_EQ(0, std::memcmp(back.data(), model.data() + std::min(position, size), static_cast<size_t>(expected))) << step;
      // Advances by the bytes actually read, not by the count asked for.
      position += expected;
      break;
    }
    case 5:
    {
      const int32_t count = static_cast<int32_t>(next(200)) + 1;
      TBytes patch(static_cast<size_t>(count), static_cast<uint8_t>(step));
      ASSERT_EQ(count, f->Write(patch.data(), count));
      // A write may start past the end: 10 bytes at 5050 in a 5000-byte file grow the model to
      // 5060. resize fills the gap with zeros, and the file is expected to hold zeros there as
      // well.
      if (model.size() < static_cast<size_t>(position + count))
        model.resize(static_cast<size_t>(position + count));
      std::copy(patch.begin(), patch.end(), model.begin() + position);
      position += count;
      break;
    }
    default:
    {
      // Between 3000 and 5999, so the file is sometimes cut and sometimes extended.
      const int64_t newSize = 3000 + next(3000);
      f->SetSize(newSize);
      model.resize(static_cast<size_t>(newSize));
      // SetSize leaves the pointer at the new end, wherever it stood before.
      position = newSize;
      break;
    }
    }
    // Stops at the first mismatch, since the model's position would be meaningless for the steps
    // after it.
    ASSERT_EQ(position, systemPointer()) << step;
  }
  f->Free();
  EXPECT_TRUE(TFileTestFolder::ReadFile(name) == model);
}

TEST(FileStreams, ClippedAndTemporaryFiles)
{
  TFileTestFolder dir;
  TBytes data(100);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i);
  TFileTestFolder::WriteFile(dir / L"c.bin", data);
  // Asks for 20 bytes from offset 90 of a 100-byte file, so the clip shrinks to the 10 that exist.
  TVYRClippedFileStream* c = New<TVYRClippedFileStream>(dir / L"c.bin", 90, 20);
  EXPECT_EQ(10, c->Size());
  // Position 0 of the clip is byte 90 of the file, which holds its own index.
  EXPECT_EQ(90, TVYRStreamHelper(c).ReadByte());
  ExpectRaises<EVYRCannotModifyReadOnlyStream>([&] { c->Write("x", 1); }, L"You cannot modify read-only stream");
  c->Free();

  TVYRTemporaryFileStream* t = New<TVYRTemporaryFileStream>(L"qv");
  // Copied now because the name is needed after the stream is gone, to check that Free deleted the
  // file.
  const String name = t->FileName();
  EXPECT_EQ(vyTempPath(), vyExtractFilePath(name));
  EXPECT_TRUE(TFileTestFolder::Exists(name));
  TVYRStreamHelper(t).WriteInt64(1);
  EXPECT_EQ(8, t->Size());
  t->Free();
  EXPECT_FALSE(TFileTestFolder::Exists(name));
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(FileNames, RecognisingAndSplitting)
{
  // A URL is told by a colon followed by two identical slashes of either kind. One slash is a
  // drive path, and a mixed pair does not count.
  EXPECT_FALSE(vyIsUrlFileName(L"C:\\dir"));
  EXPECT_TRUE(vyIsUrlFileName(L"C:\\\\dir"));
  EXPECT_TRUE(vyIsUrlFileName(L"http://host/x"));
  EXPECT_FALSE(vyIsUrlFileName(L"a:/\\x"));
  EXPECT_TRUE(vyIsUrlFileName(L"x://"));
  EXPECT_FALSE(vyIsUrlFileName(L"C:/"));
  EXPECT_EQ(L"http", vyExtractFileScheme(L"http://host/x"));
  EXPECT_EQ(L"", vyExtractFileScheme(L"C:\\x"));
  EXPECT_TRUE(vyIsUncFileName(L"\\\\srv\\x"));
  EXPECT_TRUE(vyIsLocalUnixPath(L"/home/x"));
  EXPECT_FALSE(vyIsLocalUnixPath(L"http://x/y"));
  // Relative means having neither a drive nor a server: "\dir\x" still depends on the current
  // drive, while "C:x" counts as not relative although it names no root.
  EXPECT_TRUE(vyIsRelativeFileName(L"\\dir\\x"));
  EXPECT_TRUE(vyIsRelativeFileName(L"dir\\x"));
  EXPECT_FALSE(vyIsRelativeFileName(L"C:x"));
  EXPECT_FALSE(vyIsRelativeFileName(L"\\\\srv\\x"));

  struct TCase
  {
    const wchar_t *Name, *Path, *FileName, *Dir, *Drive;
  };
  // Path keeps its closing delimiter and Dir drops it, except where only a root such as "C:\" or
  // "\" would be left. The drive of a UNC name is the server without the share, and a "\\?\"
  // prefix is skipped to find the drive letter.
  const TCase cases[] = {
      {L"C:\\dir\\file.mp3", L"C:\\dir\\", L"file.mp3", L"C:\\dir", L"C:"},
      {L"C:\\file", L"C:\\", L"file", L"C:\\", L"C:"},
      {L"C:file", L"C:", L"file", L"C:", L"C:"},
      {L"file", L"", L"file", L"", L""},
      {L"\\file", L"\\", L"file", L"\\", L""},
      {L"/usr/x", L"/usr/", L"x", L"/usr", L""},
      {L"\\\\server\\share\\dir", L"\\\\server\\share\\", L"dir", L"\\\\server\\share", L"\\\\server"},
      {L"\\\\server", L"\\\\", L"server", L"\\\\", L"\\\\server"},
      {L"\\\\?\\D:\\a\\b", L"\\\\?\\D:\\a\\", L"b", L"\\\\?\\D:\\a", L"D:"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_EQ(c.Path, vyExtractFilePath(c.Name));
    EXPECT_EQ(c.FileName, vyExtractFileName(c.Name));
    EXPECT_EQ(c.Dir, vyExtractFileDir(c.Name));
    EXPECT_EQ(c.Drive, vyExtractFileDrive(c.Name));
  }
  // The number is how many trailing folders to return; asking for more than there are gives all of
  // them, without the drive.
  EXPECT_EQ(L"Album", vyExtractDirName(L"C:\\Music\\Album\\", 1));
  EXPECT_EQ(L"Music\\Album", vyExtractDirName(L"C:\\Music\\Album\\", 2));
  EXPECT_EQ(L"Music\\Album", vyExtractDirName(L"C:\\Music\\Album\\", 5));
  EXPECT_EQ(L"Album", vyExtractFileDirName(L"C:\\Music\\Album\\01.mp3"));
  EXPECT_EQ(L"", vyExtractDirName(L"", 1));
  // Positions count from 1 and 0 means not found. In "a\b/c/d" the delimiters are at 2, 4 and 6.
  EXPECT_EQ(6, vyLastDelimiter(L"/\\", L"a\\b/c/d"));
  EXPECT_EQ(0, vyLastDelimiter(L":", L"abc"));
  // The extra arguments limit the search to the first three characters, so the delimiter at 4 is
  // left out.
  EXPECT_EQ(2, vyLastDelimiter(L"\\", L"a\\b\\c", 1, 3));
  EXPECT_EQ(L"a\\", vyIncludeTrailingPathDelimiter(L"a"));
  EXPECT_EQ(L"a\\", vyIncludeTrailingPathDelimiter(L"a\\"));
  // An empty path stays empty; adding a delimiter would turn it into the root folder.
  EXPECT_EQ(L"", vyIncludeTrailingPathDelimiter(L""));
  EXPECT_EQ(L"a", vyExcludeTrailingPathDelimiter(L"a\\"));
  EXPECT_EQ(L"a\\b\\c", vyUnixPathToWindows(L"a/b\\c"));
  EXPECT_EQ(L"a/b/c", vyWindowsPathToUnix(L"a/b\\c"));
}

TEST(FileNames, Extensions)
{
  struct TCase
  {
    const wchar_t* Name;
    const wchar_t* Ext;
    const wchar_t* DoubleExt;
  };
  // Text after a dot that contains a space is no extension, a dot in a folder name is ignored, and
  // a URL's query is left off.
  const TCase cases[] = {
      {L"a.b c", L"", L""},
      {L"archive.tar.gz", L".gz", L".tar.gz"},
      {L"a b.gz", L".gz", L".gz"},
      {L"C:\\x.y\\file", L"", L""},
      {L"http://h/x.mp3?id=1", L".mp3", L".mp3"},
      {L"noext", L"", L""},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_EQ(c.Ext, vyExtractFileExt(c.Name));
    EXPECT_EQ(c.DoubleExt, vyExtractFileExt(c.Name, true));
  }
  // The query survives the change of extension, though extraction leaves it out.
  EXPECT_EQ(L"http://h/x.ogg?id=1", vyChangeFileExt(L"http://h/x.mp3?id=1", L".ogg"));
  EXPECT_EQ(L"archive.zip", vyChangeFileExt(L"archive.tar.gz", L".zip", true));
  EXPECT_EQ(L"archive.tar", vyChangeFileExt(L"archive.tar.gz", L""));
  EXPECT_EQ(L"noext.txt", vyChangeFileExt(L"noext", L".txt"));
  EXPECT_EQ(L"MP3", vyExtractFileFormat(L"C:\\a\\song.mp3"));
  EXPECT_EQ(L"", vyExtractFileFormat(L"song"));
  EXPECT_EQ(L"song", vyExtractFileNameWithoutExt(L"C:\\a.b\\song.mp3"));
  EXPECT_TRUE(vyIsDoubleExtFile(L"x.tar.gz"));
  EXPECT_FALSE(vyIsDoubleExtFile(L"x.gz"));

  // Each entry has to end in ";", which is what keeps ".mp" from matching the start of "*.mp3;".
  // Case is ignored.
  const String list = L"*.mp3;*.ogg;";
  EXPECT_TRUE(vyIsOurFileEx(list, L".MP3"));
  EXPECT_TRUE(vyIsOurFileEx(list, L".ogg"));
  EXPECT_FALSE(vyIsOurFileEx(list, L".mp"));
  EXPECT_FALSE(vyIsOurFileEx(list, L""));
  EXPECT_FALSE(vyIsOurFileEx(L"*.mp3;*.ogg", L".ogg")); // the last entry lacks its ";"
  EXPECT_TRUE(vyIsOurFile(list, L"C:\\music\\Track.Ogg"));
  EXPECT_FALSE(vyIsOurFile(list, L"C:\\music\\track.flac"));
}

TEST(FileNames, Validation)
{
  // The second argument replaces each forbidden character; 0 removes it instead.
  EXPECT_EQ(L"AC_DC", vyValidateFileName(L"AC:DC", L'_'));
  EXPECT_EQ(L"ACDC", vyValidateFileName(L"AC:DC", 0));
  // Double quotes become single ones even with no replacement given, and outer spaces and tabs are
  // trimmed.
  EXPECT_EQ(L"say 'hi'", vyValidateFileName(L"  say \"hi\"\t ", 0));
  EXPECT_EQ(260u, vyValidateFileName(String(300, L'a'), 0).size());
  // Names made only of dots and blanks come back empty, so callers must be ready for an empty
  // result.
  EXPECT_EQ(L"", vyValidateFileName(L"  .  ", 0));
  EXPECT_EQ(L"", vyValidateFileName(L"..", 0));
  EXPECT_EQ(L"", vyValidateFileName(L"", L'_'));
  EXPECT_EQ(L"a\\b\\", vyValidateSubPath(L"a\\\\b?\\"));
  // A folder left empty after its forbidden characters are removed disappears along with its
  // delimiter, and so does a leading delimiter; a closing one is kept, as above.
  EXPECT_EQ(L"a\\b", vyValidateSubPath(L"\\a\\<>\\b"));
  // The drive's colon stays while a colon further on is removed.
  EXPECT_EQ(L"C:\\Artist\\Album\\", vyValidateFilePath(L"C:\\Art:ist\\Album|\\"));
  EXPECT_EQ(L"\\\\server\\share\\x", vyValidateFilePath(L"\\\\server\\share\\x"));
}

TEST(FileNames, RelativeAndComparison)
{
  EXPECT_EQ(L"..\\A\\x.mp3", vyRelativeFileName(L"C:\\Music\\A\\x.mp3", L"C:\\Music\\B"));
  EXPECT_EQ(L"A\\x.mp3", vyRelativeFileName(L"C:\\Music\\A\\x.mp3", L"C:\\music"));
  // Three levels up would be needed here, so the result is rooted at the drive instead; two
  // levels, as in the next check, still use "..\".
  EXPECT_EQ(L"\\x\\y.mp3", vyRelativeFileName(L"C:\\x\\y.mp3", L"C:\\a\\b\\c"));
  EXPECT_EQ(L"..\\..\\x\\y.mp3", vyRelativeFileName(L"C:\\x\\y.mp3", L"C:\\a\\b"));
  EXPECT_EQ(L"D:\\x.mp3", vyRelativeFileName(L"D:\\x.mp3", L"C:\\a"));
  // Both input and result: it is shortened to the shared folders, keeping its own spelling
  // although case is ignored in the comparison.
  String common = L"C:\\a\\b\\";
  EXPECT_TRUE(vyGetMinimalCommonPath(common, L"c:\\A\\c\\"));
  EXPECT_EQ(L"C:\\a\\", common);
  common = L"C:\\a\\";
  EXPECT_FALSE(vyGetMinimalCommonPath(common, L"D:\\a\\"));

  // Runs of digits compare as numbers, so 2 comes before 10, and leading zeros do not count: 007
  // equals 7.
  EXPECT_LT(vyCompareFileNames(L"C:\\a\\file2.mp3", L"C:\\a\\file10.mp3"), 0);
  EXPECT_GT(vyCompareFileNames(L"C:\\a\\file10.mp3", L"C:\\a\\file9.mp3"), 0);
  EXPECT_EQ(0, vyCompareFileNames(L"C:\\A\\x007.mp3", L"c:\\a\\X7.mp3"));
  // Folder first: a file in folder 2 sorts before any file in folder 10.
  EXPECT_LT(vyCompareFileNames(L"C:\\d2\\z.mp3", L"C:\\d10\\a.mp3"), 0);
  EXPECT_LT(vyCompareFileNames(L"C:\\d\\abc", L"C:\\d\\abcd"), 0);
}

// The system's answers come through a buffer that grows when the name does not fit the first one.
TEST(FileNames, ExpandsNamesLongerThanTheFirstBuffer)
{
  // The folder is 3 + 250 + 1 + 40 = 294 characters, so the expanded name is 303, beyond MAX_PATH.
  const String dir = L"C:\\" + String(250, L'd') + L"\\" + String(40, L'e');
  EXPECT_EQ(dir + L"\\file.txt", vyExpandFileName(dir + L"\\sub\\..\\.\\file.txt"));

  // A short name's "~" asks the file system for the long one.
  TFileTestFolder root;
  const String folder = root / L"A folder with a long name";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const String file = folder + L"\\Some long file name.mp3";
  TFileTestFolder::WriteFile(file, {});
  const String shortName = vyGetShortFileName(file);
  // The checks after this need a volume that generates short names; without one there is nothing
  // to expand.
  ASSERT_NE(String::npos, shortName.find(L'~')) << "no short name here";
  EXPECT_EQ(AnsiUpperCase(file), AnsiUpperCase(vyExpandFileName(shortName)));
  // A relative short name is made absolute first, and the long form is that of the full path.
  wchar_t current[MAX_PATH];
  // The current directory belongs to the whole process, so it is saved here and restored before
  // the result is checked; Windows would also refuse to remove the test folder while it is
  // current.
  ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, current));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  const String expanded = vyExpandFileName(L".\\" + vyExtractFileName(shortName));
  SetCurrentDirectoryW(current);
  EXPECT_EQ(AnsiUpperCase(file), AnsiUpperCase(expanded));
}

TEST(FileNames, OperatingSystemQueries)
{
  TFileTestFolder dir;
  const String base = dir / L"a.txt";
  EXPECT_EQ(base, vyGetFreeFileName(base));
  TFileTestFolder::WriteFile(base, {});
  TFileTestFolder::WriteFile(dir / L"a (2).txt", {});
  // Numbering starts at 2 and takes the first number with no file: 2 is in use, so 3 is returned.
  EXPECT_EQ(dir / L"a (3).txt", vyGetFreeFileName(base));
  CreateDirectoryW((dir / L"a (3).txt").c_str(), nullptr); // folders do not count
  EXPECT_EQ(dir / L"a (3).txt", vyGetFreeFileName(base));

  EXPECT_EQ(dir / L"a.txt", vyExpandFileName(dir / L"sub\\..\\.\\a.txt"));
  // A plain relative name comes back as it is, unlike one starting with ".\", which is made
  // absolute.
  EXPECT_EQ(L"rel\\x", vyExpandFileName(L"rel\\x"));
  SetEnvironmentVariableW(L"QUVO_TEST_VAR", L"value");
  EXPECT_EQ(L"[value]", vyExpandEnvironmentStrings(L"[%QUVO_TEST_VAR%]"));
  // The call creates the file as well as naming it, so the test has to delete it.
  const String temp = vyTempFileName(L"qv");
  EXPECT_TRUE(TFileTestFolder::Exists(temp));
  EXPECT_EQ(vyTempPath(), vyExtractFilePath(temp));
  DeleteFileW(temp.c_str());
  EXPECT_EQ(L'\\', vyTempPath().back());
  EXPECT_EQ(L'\\', vyGetCurrentDir().back());
  String here = vyGetCurrentDir();
  EXPECT_TRUE(vySetCurrentDir(dir.Path()));
  EXPECT_EQ(dir.Path(), vyGetCurrentDir());
  EXPECT_TRUE(vySetCurrentDir(here));
  // Ties the test to the name of its executable; renaming the program means changing this text.
  EXPECT_EQ(L"TESTS.VYR.BASE.EXE", AnsiUpperCase(vyExtractFileName(vySelfExeName())));
  EXPECT_EQ(vyExtractFilePath(vySelfExeName()), vySelfPath());
  // A file that does not exist has no short form, so the name is returned unchanged.
  EXPECT_EQ(L"C:\\no\\such\\file", vyGetShortFileName(L"C:\\no\\such\\file"));

  TFilePath path;
  // Marks a place beyond the first character, so that writing only a terminator at the start would
  // not pass for clearing the buffer.
  path[5] = L'x';
  vyClearFilePath(path);
  EXPECT_EQ(0, path[5]);
}
