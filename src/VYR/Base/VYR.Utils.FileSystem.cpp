/*
 * Wraps the Windows file calls for checking, dating, copying and deleting files and folders, and
 * builds folder walks, a file search and a list of search paths on top. Most walks run through
 * ForEachEntry: vyFindFileFirstMasked opens an enumeration, vyFindFileNext steps it past entries
 * that Check rejects, and TFindScope closes it however the loop ends. Copying, enumerating and
 * searching carry a depth from folder to folder, and MayEnter decides with it whether to descend.
 * The replaceable search functions are shared by all threads; each enumeration keeps the set it
 * was opened with until its handle is closed.
 */
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "System.DateUtils.h"

#include <algorithm>
#include <atomic>
#include <memory>

// ---------------------------------------------------------------------------------------------
// File operations

VYR_IMPLEMENT_CLASS(TVYRFindFileInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRSearch, TObject)
VYR_IMPLEMENT_CLASS_F(TVYRSearchPaths, TVYRLockablePersistent, &PlainFactory<TVYRSearchPaths>)

namespace
{
// Local time through the DOS date form, as the file dates of the library have always been.
TDateTime FileTimeToLocalDateTime(const FILETIME& ATime)
{
  // The DOS form starts at 1980 and counts in steps of two seconds, so results are exact to two
  // seconds at best and an earlier time gives 0.
  FILETIME local;
  WORD date, time;
  if (!FileTimeToLocalFileTime(&ATime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  try
  {
    // The packed file date holds the date in the high word and the time in the low word.
    return FileDateToDateTime(static_cast<int32_t>(MAKELONG(time, date)));
  }
  catch (const EConvertError&)
  {
    return 0;
  }
}

// The folder with its delimiter; an empty folder stays empty and means the current one.
String FolderOf(const String& APath)
{
  return vyIncludeTrailingPathDelimiter(APath);
}

// The search functions put in place of the system's; nil for the system's own.
std::atomic<const TVYRFindFileFunctions*> FindFunctionsInPlace{nullptr};

// Whether a walk may enter the folder of the current entry, which lies ADepth + 1 levels below
// the folder the walk started in.
bool MayEnter(const TVYRFindFileInfo* AInfo, int32_t ADepth, bool AFollowLinks)
{
  // With ADepth 0 the entry lies one level below the start, so the deepest folder entered lies
  // vyMaxFolderDepth levels below it. When links are followed, this limit is what ends a walk
  // through a link that leads back to a folder above it.
  return ADepth < vyMaxFolderDepth && (AFollowLinks || !AInfo->IsLink());
}

// The enumeration of one folder as a scope: whatever leaves it, the search is closed.
class TFindScope
{
public:
  TFindScope() = default;
  ~TFindScope() { vyFindFileClose(Info); }
  // A copy would close the same search a second time.
  TFindScope(const TFindScope&) = delete;
  TFindScope& operator=(const TFindScope&) = delete;

  // Null until an enumeration is open, and null again once vyFindFileNext has run to the end, so
  // the destructor does not close it twice.
  TVYRFindFileInfo* Info = nullptr;
};

// Calls AProc for each entry that passes the filters until it returns false. A folder that cannot
// be opened looks the same as one without matches: AProc is not called. The info object is reused
// for the next entry and freed at the end, so AProc must not keep the pointer.
template <class F>
void ForEachEntry(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects, F&& AProc)
{
  TFindScope find;
  if (!vyFindFileFirstMasked(APath, AExtList, AMask, AFileObjects, find.Info))
    return;
  do
  {
    if (!AProc(find.Info))
      return;
  } while (vyFindFileNext(find.Info));
}

} // namespace

// The result tells the loop in vyDeleteDirectoryFull whether to go on; false ends it.
bool vyDeleteDirectoryEntry(TVYRFindFileInfo* AInfo, bool ARecursive)
{
  const String name = AInfo->GetFullFileName();
  if (AInfo->FileObject() == ffoFile)
    return vyDeleteFile(name);
  // A subfolder left in place counts as success so that the files after it are still deleted. The
  // parent is then not empty, and its own removal fails.
  if (!ARecursive)
    return true;
  // Entering a link would delete the files of the folder it points to.
  if (AInfo->IsLink())
    return vyDeleteDirectory(name);
  return vyDeleteDirectoryFull(name, true);
}

// A name that is not found gives a stat in its reset state, not an error.
TVYRFileStat TVYRFileStat::Create(const String& AName)
{
  TVYRFileStat stat;
  stat.Init(AName);
  return stat;
}

// Reads the directory entry instead of opening the file, so a file that another program holds open
// exclusively can still be read.
bool TVYRFileStat::Init(const String& AName)
{
  Reset();
  if (AName.empty())
    return false;
  WIN32_FIND_DATAW data;
  HANDLE h;
  DWORD error;
  {
    TVYRErrorModeScope silent;
    h = FindFirstFileW(vyLongPath(AName).c_str(), &data);
    // Taken inside the block, before the end of the error mode scope can run calls that change the
    // last error.
    error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE)
  {
    // Puts back the error of the search, so the caller can ask GetLastError why it failed.
    SetLastError(error);
    return false;
  }
  FindClose(h);
  Init(data);
  return true;
}

void TVYRFileStat::Init(const WIN32_FIND_DATAW& AFindData)
{
  Attributes = AFindData.dwFileAttributes;
  CreationTime = FileTimeToLocalDateTime(AFindData.ftCreationTime);
  LastAccessTime = FileTimeToLocalDateTime(AFindData.ftLastAccessTime);
  LastWriteTime = FileTimeToLocalDateTime(AFindData.ftLastWriteTime);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 0 give 4294967296.
  Size = static_cast<int64_t>((static_cast<uint64_t>(AFindData.nFileSizeHigh) << 32) | AFindData.nFileSizeLow);
}

void TVYRFileStat::Reset()
{
  *this = TVYRFileStat();
}

bool vyFileExists(const String& AName)
{
  uint32_t attr;
  return vyFileGetAttr(AName, attr) && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool vyDirectoryExists(const String& AName)
{
  uint32_t attr;
  return vyFileGetAttr(AName, attr) && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks for the attributes first and falls back on a directory search, which also accepts wildcards
// and then gives the size of the first match. The result 0 means an empty file as well as one that
// was not found.
int64_t vyFileSize(const String& AName)
{
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AName.empty() && GetFileAttributesExW(vyLongPath(AName).c_str(), GetFileExInfoStandard, &data))
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  int64_t size = 0;
  return vyFindFile(AName, size) ? size : 0;
}

// The result is the packed file date that vyFileSetLastWriteTime accepts, so the pair can carry a
// time from one file to another.
int32_t vyFileGetLastWriteTime(const String& AName)
{
  return DateTimeToFileDate(TVYRFileStat::Create(AName).LastWriteTime);
}

bool vyFileSetLastWriteTime(const String& AName, int32_t AAge)
{
  if (AName.empty())
    return false;
  // An age of 0 stands for the current time.
  if (AAge == 0)
    AAge = DateTimeToFileDate(Now());
  // FileSetDate returns 0 on success and an error code otherwise.
  return FileSetDate(vyLongPath(AName), AAge) == 0;
}

bool vyCopyFile(const String& ASource, const String& ATarget, bool AFailIfExists)
{
  return CopyFileW(vyLongPath(ASource).c_str(), vyLongPath(ATarget).c_str(), AFailIfExists);
}

bool vyDeleteFile(const String& AName)
{
  return !AName.empty() && DeleteFileW(vyLongPath(AName).c_str());
}

// Goes on after a failure, so one locked file does not keep the others; false means at least one
// is left. A null or empty list gives true.
bool vyDeleteFiles(TVYRStringList* AList)
{
  bool all = true;
  for (int32_t i = 0; AList && i < AList->GetCount(); ++i)
    if (!vyDeleteFile(AList->GetString(i)))
      all = false;
  return all;
}

bool vyDeleteDirectory(const String& APath)
{
  return !APath.empty() && RemoveDirectoryW(vyLongPath(APath).c_str());
}

// Empties the folder first, because RemoveDirectoryW takes only empty folders. The loop stops at
// the first entry that cannot be deleted, and the result is that of the final removal. Entries
// with the system attribute are not enumerated, so they stay and keep the folder with them.
bool vyDeleteDirectoryFull(const String& APath, bool ARecursive)
{
  if (APath.empty())
    return false;
  const String path = FolderOf(APath);
  ForEachEntry(path, String(), L"*", ffoAll, [&](TVYRFindFileInfo* AInfo) { return vyDeleteDirectoryEntry(AInfo, ARecursive); });
  return vyDeleteDirectory(path);
}

bool vyMakePath(const String& APath)
{
  if (APath.empty())
    return false;
  // ForceDirectories can report failure by an exception; callers see false in both cases.
  try
  {
    return ForceDirectories(vyLongPath(APath));
  }
  catch (const Exception&)
  {
    return false;
  }
}

bool vyMakePathForFileName(const String& AName)
{
  return vyMakePath(vyExtractFilePath(AName));
}

namespace
{
// ADepth: how many levels ASource lies below the folder the copy started in.
bool CopyDirectoryContent(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks, int32_t ADepth)
{
  // An empty source folder, or one without matches, gives true and no target folder is made. From
  // the first handled entry on, the result is that of the latest step.
  bool result = vyDirectoryExists(ASource);
  const String source = FolderOf(ASource);
  const String target = FolderOf(ATarget);
  // The mask applies to folders too: with "*.txt" a subfolder is entered only if its own name
  // matches.
  ForEachEntry(source, String(), AMask, ffoAll, [&](TVYRFindFileInfo* AInfo) {
    const bool folder = AInfo->FileObject() == ffoFolder;
    // A skipped link leaves the result as it was, so it does not make the copy fail.
    if (folder && ARecursive && !AFollowLinks && AInfo->IsLink())
      return true;
    // Made on demand, so a source with nothing to handle leaves no trace in the target.
    result = vyMakePath(target);
    if (result)
    {
      // Files overwrite existing ones. A folder below the depth limit makes the copy fail, where
      // EnumFiles would pass over it, so an incomplete copy is not reported as done.
      if (!folder)
        result = vyCopyFile(AInfo->GetFullFileName(), target + AInfo->FileName(), false);
      else if (ARecursive)
        result = MayEnter(AInfo, ADepth, AFollowLinks) &&
            CopyDirectoryContent(AInfo->GetFullFileName(), target + AInfo->FileName(), AMask, true, AFollowLinks, ADepth + 1);
    }
    // False ends this loop and, through the result, the loops of the folders above.
    return result;
  });
  return result;
}
} // namespace

bool vyCopyDirectoryContent(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks)
{
  return CopyDirectoryContent(ASource, ATarget, AMask, ARecursive, AFollowLinks, 0);
}

bool vyCopyDirectory(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive, bool AFollowLinks)
{
  // The delimiter goes first, as the name after it would be empty: copying "C:\a\b\" to "D:\x"
  // fills "D:\x\b".
  const String name = vyExtractFileName(vyExcludeTrailingPathDelimiter(ASource));
  return CopyDirectoryContent(ASource, FolderOf(ATarget) + name, AMask, ARecursive, AFollowLinks, 0);
}

// ---------------------------------------------------------------------------------------------
// Directory enumeration

TVYRFindFileInfo::TVYRFindFileInfo(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects)
    : FPath(FolderOf(APath)), FExtList(AExtList), FFileObjects(AFileObjects)
{
}

// The handle must go back to the functions that opened it, as FindClose of the system knows
// nothing of a handle made by a replacement. An info whose search never opened has nothing to
// close.
TVYRFindFileInfo::~TVYRFindFileInfo()
{
  if (FSearchHandle == INVALID_HANDLE_VALUE)
    return;
  if (FFindFunctions)
    FFindFunctions->FindClose(FSearchHandle);
  else
    FindClose(FSearchHandle);
}

// Returns the previous set so that the caller can restore it; null brings back the system's
// functions. The pointer is stored, not the table, so the table must outlive every enumeration
// begun with it. The exchange pairs with the acquiring load in vyFindFileFirstMasked, which makes
// a table filled beforehand visible to other threads.
const TVYRFindFileFunctions* vySetFindFileFunctions(const TVYRFindFileFunctions* AFunctions)
{
  return FindFunctionsInPlace.exchange(AFunctions, std::memory_order_acq_rel);
}

// Takes over the entry just read into FFindData and tells whether the caller wants it. The stat is
// reset first, or GetFileStat would return that of the previous entry. The extension list applies
// to files; folders pass it, so a search by extension can still descend.
bool TVYRFindFileInfo::Check()
{
  FFileStat.Reset();
  FFileName = FFindData.cFileName;
  FFileObject = (FFindData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ffoFolder : ffoFile;
  if (IsInternal() || !FFileObjects.Contains(FFileObject))
    return false;
  return FFileObject == ffoFolder || FExtList.empty() || vyIsOurFileEx(FExtList, vyExtractFileExt(FFileName));
}

// Walking into "." or ".." would lead a recursive walk back to the same folder or out of its tree.
// Entries with the system attribute are hidden in the same way.
bool TVYRFindFileInfo::IsInternal() const
{
  const wchar_t* name = FFindData.cFileName;
  return (FFindData.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) || std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// The attribute marks symbolic links and junctions, but also other kinds of reparse points.
bool TVYRFindFileInfo::IsLink() const
{
  return (FFindData.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int64_t TVYRFindFileInfo::GetFileSize() const
{
  return static_cast<int64_t>((static_cast<uint64_t>(FFindData.nFileSizeHigh) << 32) | FFindData.nFileSizeLow);
}

const TVYRFileStat& TVYRFindFileInfo::GetFileStat()
{
  // Invalid attributes mark a stat not yet filled for this entry. The data is already in memory,
  // so this needs no disk access.
  if (FFileStat.Attributes == INVALID_FILE_ATTRIBUTES)
    FFileStat.Init(FFindData);
  return FFileStat;
}

// On true the caller owns AInfo and must step it to the end or close it. On false AInfo is null
// and nothing is left open.
bool vyFindFileFirstMasked(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    TVYRFindFileInfo*& AInfo)
{
  AInfo = nullptr;
  if (AFileObjects.IsEmpty())
    return false;
  TFreeGuard<TVYRFindFileInfo> info(New<TVYRFindFileInfo>(APath, AExtList, AFileObjects));
  // Loaded once and kept in the info, so a replacement made during the enumeration does not mix
  // two sets of functions on one handle.
  const TVYRFindFileFunctions* functions = FindFunctionsInPlace.load(std::memory_order_acquire);
  HANDLE h;
  DWORD error;
  {
    TVYRErrorModeScope silent;
    const String pattern = vyLongPath(info->Path() + AMask);
    h = functions ? functions->FindFirst(pattern.c_str(), &info->FindData()) : FindFirstFileW(pattern.c_str(), &info->FindData());
    error = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE)
  {
    SetLastError(error);
    return false;
  }
  // Both are stored before Check runs: if it raises an exception, the guard frees the info, which
  // closes the search with the right functions.
  info->SetFindFunctions(functions);
  info->SetSearchHandle(h);
  if (info->Check())
  {
    AInfo = info.Release();
    return true;
  }
  // The first entry was filtered out, as "." usually is. The search goes on to the next, and
  // vyFindFileNext closes it and clears AInfo if none fits.
  AInfo = info.Release();
  return vyFindFileNext(AInfo);
}

bool vyFindFileFirst(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo)
{
  return vyFindFileFirstMasked(APath, AExtList, L"*", AFileObjects, AInfo);
}

bool vyFindFileFirst(const String& APath, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo)
{
  return vyFindFileFirstMasked(APath, String(), L"*", AFileObjects, AInfo);
}

// Skips unwanted entries. At the end it frees the info and sets the caller's pointer to null, so a
// further call just returns false.
bool vyFindFileNext(TVYRFindFileInfo*& AInfo)
{
  if (!AInfo)
    return false;
  const TVYRFindFileFunctions* functions = AInfo->FindFunctions();
  while (functions ? functions->FindNext(AInfo->SearchHandle(), &AInfo->FindData())
                   : FindNextFileW(AInfo->SearchHandle(), &AInfo->FindData()))
    if (AInfo->Check())
      return true;
  // Saved because closing may change it: the caller can tell a normal end, ERROR_NO_MORE_FILES,
  // from a failure.
  DWORD error = GetLastError();
  vyFindFileClose(AInfo);
  SetLastError(error);
  return false;
}

void vyFindFileClose(TVYRFindFileInfo*& AInfo)
{
  FreeAndNil(AInfo);
}

// Finds files, not folders, and takes the first match when the name has wildcards. The outputs are
// left untouched when nothing is found.
bool vyFindFile(const String& AName, String& AFullName, int64_t& ASize)
{
  TFindScope find;
  if (AName.empty() || !vyFindFileFirstMasked(vyExtractFilePath(AName), String(), vyExtractFileName(AName), {ffoFile}, find.Info))
    return false;
  AFullName = find.Info->GetFullFileName();
  ASize = find.Info->GetFileSize();
  return true;
}

bool vyFindFile(const String& AName, String& AFullName)
{
  int64_t size;
  return vyFindFile(AName, AFullName, size);
}

bool vyFindFile(const String& AName, int64_t& ASize)
{
  String name;
  return vyFindFile(AName, name, ASize);
}

bool vyFindFile(const String& AName)
{
  String name;
  int64_t size;
  return vyFindFile(AName, name, size);
}

namespace
{
// ADepth: how many levels APath lies below the folder the enumeration started in.
void EnumFiles(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks, int32_t ADepth)
{
  const String path = FolderOf(APath);
  // Subfolders come first, so "a\x.txt" is reported before "b.txt" of the folder itself. This pass
  // ignores the mask and the extensions, so folders that do not match are still entered. Links and
  // folders that are too deep are passed over without ending the walk.
  if (ARecursive)
    ForEachEntry(path, String(), L"*", {ffoFolder}, [&](TVYRFindFileInfo* AInfo) {
      if (MayEnter(AInfo, ADepth, AFollowLinks))
        EnumFiles(AInfo->GetFullFileName(), AExtList, AMask, AFileObjects, AProc, true, AFollowLinks, ADepth + 1);
      return true;
    });
  // Folders not entered above are still reported here if the caller asked for folders and their
  // names fit the mask.
  ForEachEntry(path, AExtList, AMask, AFileObjects, [&](TVYRFindFileInfo* AInfo) {
    AProc(AInfo);
    return true;
  });
}
} // namespace

void vyEnumFiles(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks)
{
  EnumFiles(APath, AExtList, AMask, AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects, const TVYREnumFileProc& AProc,
    bool ARecursive, bool AFollowLinks)
{
  EnumFiles(APath, AExtList, L"*", AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, TVYRFindFileObjects AFileObjects, const TVYREnumFileProc& AProc, bool ARecursive,
    bool AFollowLinks)
{
  EnumFiles(APath, String(), L"*", AFileObjects, AProc, ARecursive, AFollowLinks, 0);
}

void vyEnumFiles(const String& APath, const String& AExtList, IStringReceiver* AReceiver)
{
  if (!AReceiver)
    return;
  vyEnumFiles(APath, AExtList, L"*", {ffoFile}, [AReceiver](TVYRFindFileInfo* AInfo) { AReceiver->Receive(AInfo->GetFullFileName()); }, false);
}

// ---------------------------------------------------------------------------------------------
// File search

TVYRSearch::TVYRSearch(IStringReceiver* AReceiver) : FReceiver(AReceiver) {}

void TVYRSearch::Start(bool ARecursive)
{
  FRecursive = ARecursive;
  FActive = true;
  // Not active any more once it returns, whatever ended it.
  TLeaveGuard stop([this] { Stop(); });
  // Other exceptions reach the caller, after the guard has called Stop.
  try
  {
    ScanDirectory(FPath, 0);
  }
  catch (const EAbort&)
  {
    // A requested stop, not a failure.
  }
}

// Asked for each folder before it is read, the start folder included; a refusal leaves out
// everything below it as well.
bool TVYRSearch::CanScanDirectory(const String& ADir)
{
  bool canProcess = true;
  if (FOnDirFilter)
    FOnDirFilter(this, ADir, canProcess);
  return canProcess;
}

void TVYRSearch::ScanDirectory(const String& ADir, int32_t ADepth)
{
  if (!FActive || !CanScanDirectory(ADir))
    return;
  // Null without recursion. That is fine for the loop below, since the kinds then leave out
  // folders, the one case that uses the list.
  TFreeGuard<TVYRStringList> folders(FRecursive ? New<TVYRStringList>() : nullptr);
  const TVYRFindFileObjects kinds = FRecursive ? ffoAll : TVYRFindFileObjects{ffoFile};
  // Files are reported at once while folders are only collected, so this enumeration is closed
  // before the scan descends and one search handle is open at a time, however deep the tree.
  ForEachEntry(ADir, FExtList, L"*", kinds, [&](TVYRFindFileInfo* AInfo) {
    if (AInfo->FileObject() == ffoFile)
    {
      if (FReceiver)
        FReceiver->Receive(AInfo->GetFullFileName());
    }
    else if (MayEnter(AInfo, ADepth, FFollowLinks))
      folders->Add(AInfo->GetFullFileName() + L"\\");
    // Stop, called by a handler or another thread, takes effect at the next entry.
    return FActive.load();
  });
  if (!FActive || !FRecursive)
    return;
  folders->SortLogical();
  for (int32_t i = 0; i < folders->GetCount() && FActive; ++i)
    ScanDirectory(folders->GetString(i), ADepth + 1);
}

// ---------------------------------------------------------------------------------------------
// Search paths

TVYRSearchPaths::TVYRSearchPaths() : FList(New<TVYRStringList>()) {}

TVYRSearchPaths::TVYRSearchPaths(const TNotifyEvent& AOnChange) : TVYRSearchPaths()
{
  FOnChange = AOnChange;
}

TVYRSearchPaths::~TVYRSearchPaths()
{
  FreeAndNil(FList);
}

void TVYRSearchPaths::Add(const String& APath, bool ARecursive)
{
  // The flag sits in the object slot of the item as 0 or 1. It is not a pointer to an object and
  // must not be used as one; GetRecursive just tests it for null.
  FList->Add(vyIncludeTrailingPathDelimiter(APath), static_cast<int64_t>(ARecursive));
  Changed(apcStruct);
}

void TVYRSearchPaths::Assign(const String& AText)
{
  TUpdateGuard<TVYRSearchPaths> update(this);
  Clear();
  size_t start = 0;
  // Each piece is a flag and a path. "1C:\a;0D:\b" gives "C:\a\" as recursive, from characters 1
  // to 4, then "D:\b\" as not recursive from the piece that starts at 6. Then start is 12, past
  // the length of 11, and the loop ends.
  while (start <= AText.size())
  {
    size_t end = AText.find(L';', start);
    if (end == String::npos)
      end = AText.size();
    // Empty pieces, as from ";;", are skipped. The first character is taken as the flag whatever
    // it is, and anything but 0 means recursive.
    if (end > start)
      Add(AText.substr(start + 1, end - start - 1), AText[start] != L'0');
    start = end + 1;
  }
}

// Writes the form that Assign reads.
String TVYRSearchPaths::ToString() const
{
  String text;
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    if (i > 0)
      text += L';';
    text += GetRecursive(i) ? L'1' : L'0';
    text += FList->GetString(i);
  }
  return text;
}

void TVYRSearchPaths::Clear()
{
  FList->Clear();
  Changed(apcStruct);
}

void TVYRSearchPaths::Delete(int32_t AIndex)
{
  FList->Delete(AIndex);
  Changed(apcStruct);
}

void TVYRSearchPaths::SetPath(int32_t AIndex, const String& APath)
{
  // Adds the delimiter as Add does, because Contains compares entries that end with one.
  FList->SetString(AIndex, vyIncludeTrailingPathDelimiter(APath));
  Changed(apcStruct);
}

bool TVYRSearchPaths::GetRecursive(int32_t AIndex) const
{
  return FList->GetObject(AIndex) != nullptr;
}

void TVYRSearchPaths::SetRecursive(int32_t AIndex, bool AValue)
{
  // An invalid index or an unchanged value does nothing and reports no change.
  if (!FList->IsValid(AIndex) || GetRecursive(AIndex) == AValue)
    return;
  FList->SetObject(AIndex, reinterpret_cast<TObject*>(static_cast<intptr_t>(AValue)));
  Changed(apcStruct);
}

bool TVYRSearchPaths::Contains(const String& APath) const
{
  // With the delimiter on both sides "C:\ab" is not taken for a folder below "C:\a": "C:\ab\" does
  // not begin with "C:\a\". An entry that is not recursive must match as a whole.
  const String path = vyIncludeTrailingPathDelimiter(APath);
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    const String entry = FList->GetString(i);
    if (GetRecursive(i) ? vyBeginsWith(path, entry, true) : vySameText(path, entry))
      return true;
  }
  return false;
}

// True for a path above an entry as well as below it: the entry "C:\a\b\" answers to "C:\a" and to
// "C:\a\b\c". The recursive flags play no part.
bool TVYRSearchPaths::ContainsPathPart(const String& APath) const
{
  for (int32_t i = 0; i < FList->GetCount(); ++i)
  {
    const String entry = FList->GetString(i);
    if (vyBeginsWith(APath, entry, true) || vyBeginsWith(entry, APath, true))
      return true;
  }
  return false;
}

// The caller owns the list, a copy of the paths without their flags. The guard frees it if filling
// it fails.
TVYRStringList* TVYRSearchPaths::CreatePathList() const
{
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  for (int32_t i = 0; i < FList->GetCount(); ++i)
    list->Add(FList->GetString(i));
  return list.Release();
}

void TVYRSearchPaths::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSearchPaths*>(ASource))
  {
    // Fills the list directly instead of through Clear and Add, so the whole assignment reports
    // one change. The change handler of the source is not taken over.
    FList->Clear();
    for (int32_t i = 0; i < source->GetCount(); ++i)
      FList->Add(source->GetPath(i), static_cast<int64_t>(source->GetRecursive(i)));
    Changed(apcStruct);
  }
  else
    inherited::DoAssign(ASource);
}

void TVYRSearchPaths::DoChanged(const TVYRPersistentChanges&)
{
  if (FOnChange)
    FOnChange(this);
}
