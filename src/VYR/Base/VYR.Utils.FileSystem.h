// Files of the library: the file operations, directory enumeration and search, and search paths.
// File names and paths as text are in VYR.Utils.FileSystem.Paths.h and the file streams in
// VYR.Utils.FileSystem.Streams.h, both included here.
#pragma once
#include "Layer.Base.Files.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.FileSystem.Streams.h"
#include "VYR.Utils.Common.h"
#include "VYR.Classes.h"
#include "VYR.Classes.StringList.h"

#include <atomic>
#include <functional>

// ---------------------------------------------------------------------------------------------
// File operations. Every name goes to the system in its long-path form. Failures answer false
// (0, or INVALID_FILE_ATTRIBUTES for attributes) and leave the reason in the system's last
// error; nothing here raises unless said so.

// What the system knows of a file. Times are local and pass through the DOS date form, so they
// have a resolution of 2 seconds; a time that cannot be converted is 0.
struct VYR_API TVYRFileStat
{
  // INVALID_FILE_ATTRIBUTES while the record is not filled.
  uint32_t Attributes = INVALID_FILE_ATTRIBUTES;
  TDateTime CreationTime = 0;
  TDateTime LastAccessTime = 0;
  TDateTime LastWriteTime = 0;
  int64_t Size = 0;

  // A record filled by Init(AName); a reset one when nothing is found.
  static TVYRFileStat Create(const String& AName);
  // Fills the record from the first entry that a directory search for the name finds; false
  // (and the record reset) when there is none.
  bool Init(const String& AName);
  void Init(const WIN32_FIND_DATAW& AFindData);
  void Reset();
};

VYR_API bool vyFileExists(const String& AName);
VYR_API bool vyDirectoryExists(const String& AName);
// From the system's attributes, else from a directory search; 0 when both fail.
VYR_API int64_t vyFileSize(const String& AName);
// The last write time as a DOS date and time; 0 when the file is not found.
VYR_API int32_t vyFileGetLastWriteTime(const String& AName);
// A DOS date and time; 0 means now.
VYR_API bool vyFileSetLastWriteTime(const String& AName, int32_t AAge);

VYR_API bool vyCopyFile(const String& ASource, const String& ATarget, bool AFailIfExists);
VYR_API bool vyDeleteFile(const String& AName);
// Deletes every file of the list, going on after failures; true when all went.
VYR_API bool vyDeleteFiles(TVYRStringList* AList);
// The folder must be empty.
VYR_API bool vyDeleteDirectory(const String& APath);
// Deletes the folder's files and, when ARecursive, its subfolders with all they hold, then the
// folder itself; stops at the first entry that cannot be deleted (a read-only file). A link to a
// folder (a junction or a symbolic link) is removed as a link: what it points to is never
// entered. System entries are never touched, so a folder holding one stays.
VYR_API bool vyDeleteDirectoryFull(const String& APath, bool ARecursive);
// Creates the folder and every missing parent; false for an empty name or any failure.
VYR_API bool vyMakePath(const String& APath);
VYR_API bool vyMakePathForFileName(const String& AName);
// Copies what ASource + AMask finds into ATarget (created as needed), overwriting files, and
// subfolders the mask finds when ARecursive; the mask applies to folders as well. Stops at the
// first failure. A link to a folder (an entry with the reparse-point attribute: a junction or a
// symbolic link) is left out unless AFollowLinks, as a link to a parent would copy the tree into
// itself. Folders nested deeper than vyMaxFolderDepth below ASource are not copied, and the
// answer is then false.
VYR_API bool vyCopyDirectoryContent(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks = false);
// Copies the folder itself into ATarget: ASource's content goes to ATarget\<last folder name>.
VYR_API bool vyCopyDirectory(const String& ASource, const String& ATarget, const String& AMask, bool ARecursive,
    bool AFollowLinks = false);

// ---------------------------------------------------------------------------------------------
// Directory enumeration

// The recursive walks (enumeration, copy, search) enter folders at most this many levels below
// the folder they start in. A loop that no attribute shows (a link the system reports as a plain
// folder) would otherwise recurse until the path is too long; no real tree within the 260
// characters of a classic path is deeper.
constexpr int32_t vyMaxFolderDepth = 128;

// The directory search behind every enumeration: the system's FindFirstFileW, FindNextFileW
// and FindClose, or functions put in their place. Tests feed the walks entries the system here
// cannot make (junctions, endless trees) through it.
struct TVYRFindFileFunctions
{
  HANDLE(WINAPI* FindFirst)(const wchar_t* APattern, WIN32_FIND_DATAW* AData);
  BOOL(WINAPI* FindNext)(HANDLE ASearch, WIN32_FIND_DATAW* AData);
  BOOL(WINAPI* FindClose)(HANDLE ASearch);
};
// Puts AFunctions (kept by the caller until they are replaced) in place of the system's search
// for every thread; nil restores the system's. Returns the functions used before.
VYR_API const TVYRFindFileFunctions* vySetFindFileFunctions(const TVYRFindFileFunctions* AFunctions);

enum TVYRFindFileObject : uint8_t { ffoFile, ffoFolder };
using TVYRFindFileObjects = TSet<TVYRFindFileObject, 8>;
constexpr TVYRFindFileObjects ffoAll = {ffoFile, ffoFolder};

// One running enumeration of a folder, positioned on its current entry. Freeing it closes the
// system's search.
class VYR_API TVYRFindFileInfo : public TObject
{
  VYR_CLASS(TVYRFindFileInfo, TObject)
public:
  TVYRFindFileInfo(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects);
  ~TVYRFindFileInfo() override;

  // Takes the entry in the find data as the current one: true when it is no internal entry, is
  // of a kind wanted and, for a file, has an extension of the list (an empty list takes all).
  bool Check();
  // ".", ".." and entries with the system attribute.
  bool IsInternal() const;
  // A junction or a symbolic link (a reparse point).
  bool IsLink() const;
  String GetFullFileName() const { return FPath + FFileName; }
  int64_t GetFileSize() const;
  // Filled from the find data on first request after each Check.
  const TVYRFileStat& GetFileStat();

  const String& FileName() const { return FFileName; }
  TVYRFindFileObject FileObject() const { return FFileObject; }
  // With a trailing delimiter.
  const String& Path() const { return FPath; }
  const String& ExtList() const { return FExtList; }
  TVYRFindFileObjects FileObjects() const { return FFileObjects; }
  // The system's record of the current entry.
  WIN32_FIND_DATAW& FindData() { return FFindData; }
  const WIN32_FIND_DATAW& FindData() const { return FFindData; }
  HANDLE SearchHandle() const { return FSearchHandle; }
  void SetSearchHandle(HANDLE AHandle) { FSearchHandle = AHandle; }
  // The search functions that opened the handle, which also close it (nil: the system's).
  const TVYRFindFileFunctions* FindFunctions() const { return FFindFunctions; }
  void SetFindFunctions(const TVYRFindFileFunctions* AFunctions) { FFindFunctions = AFunctions; }

private:
  String FFileName;
  TVYRFindFileObject FFileObject = ffoFile;
  String FPath;
  String FExtList;
  TVYRFindFileObjects FFileObjects;
  WIN32_FIND_DATAW FFindData = {};
  HANDLE FSearchHandle = INVALID_HANDLE_VALUE;
  const TVYRFindFileFunctions* FFindFunctions = nullptr;
  TVYRFileStat FFileStat;
};

using TVYREnumFileProc = std::function<void(TVYRFindFileInfo* AInfo)>;

// Deletes the current entry of an enumeration as vyDeleteDirectoryFull does: a file; a link to a
// folder as a link, by its attributes, without entering it; a folder with everything below it
// when ARecursive (without it folders stay and the answer is true).
VYR_API bool vyDeleteDirectoryEntry(TVYRFindFileInfo* AInfo, bool ARecursive);

// Starts an enumeration of APath + AMask and positions AInfo on the first entry that passes
// Check. False and AInfo nil (nothing to free) when there is none or AFileObjects is empty.
VYR_API bool vyFindFileFirstMasked(const String& APath, const String& AExtList, const String& AMask,
    TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo);
VYR_API bool vyFindFileFirst(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo);
VYR_API bool vyFindFileFirst(const String& APath, TVYRFindFileObjects AFileObjects, TVYRFindFileInfo*& AInfo);
// The next entry that passes; at the end AInfo is freed, set to nil, and the answer is false.
VYR_API bool vyFindFileNext(TVYRFindFileInfo*& AInfo);
// Frees AInfo (nil is fine) and sets it to nil.
VYR_API void vyFindFileClose(TVYRFindFileInfo*& AInfo);
// Looks for the files that match AName's file part (a mask may stand there) in AName's folder:
// the first one's full name as the file system spells it, and its size.
VYR_API bool vyFindFile(const String& AName, String& AFullName, int64_t& ASize);
VYR_API bool vyFindFile(const String& AName, String& AFullName);
VYR_API bool vyFindFile(const String& AName, int64_t& ASize);
VYR_API bool vyFindFile(const String& AName);

// Calls AProc for every entry of APath + AMask that passes the entry test. When ARecursive, every
// subfolder (whatever the mask) is enumerated the same way first, so the subfolders' entries
// come before the folder's own. A link to a folder is reported as an entry but not entered
// unless AFollowLinks; folders deeper than vyMaxFolderDepth below APath are not entered.
VYR_API void vyEnumFiles(const String& APath, const String& AExtList, const String& AMask, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks = false);
VYR_API void vyEnumFiles(const String& APath, const String& AExtList, TVYRFindFileObjects AFileObjects,
    const TVYREnumFileProc& AProc, bool ARecursive, bool AFollowLinks = false);
VYR_API void vyEnumFiles(const String& APath, TVYRFindFileObjects AFileObjects, const TVYREnumFileProc& AProc, bool ARecursive,
    bool AFollowLinks = false);
// The full name of every file of the folder (not its subfolders) to the receiver.
VYR_API void vyEnumFiles(const String& APath, const String& AExtList, IStringReceiver* AReceiver);

// ---------------------------------------------------------------------------------------------
// File search

using TVYRSearchDirFilter = std::function<void(TObject* Sender, const String& ADirName, bool& ACanProcess)>;

// A stoppable search that hands the full name of every file found to its receiver: a folder's
// files in the system's order first, then its subfolders in natural name order, depth first.
// Links to folders are not entered unless FollowLinks, nor folders deeper than vyMaxFolderDepth
// below the start.
class VYR_API TVYRSearch : public TObject
{
  VYR_CLASS(TVYRSearch, TObject)
public:
  explicit TVYRSearch(IStringReceiver* AReceiver);

  // Returns when the search is over or stopped. An EAbort raised inside (by the receiver, say)
  // stops it quietly; any other exception reaches the caller.
  void Start(bool ARecursive);
  // May come from another thread: the search ends at the next entry or folder.
  void Stop() { FActive = false; }
  bool CanScanDirectory(const String& ADir);

  bool Active() const { return FActive; }
  bool Recursive() const { return FRecursive; }
  IStringReceiver* Receiver() const { return FReceiver.Get(); }
  const String& ExtList() const { return FExtList; }
  void SetExtList(const String& AValue) { FExtList = AValue; }
  // With a trailing delimiter.
  const String& Path() const { return FPath; }
  void SetPath(const String& APath) { FPath = vyIncludeTrailingPathDelimiter(APath); }
  const TVYRSearchDirFilter& OnDirFilter() const { return FOnDirFilter; }
  void SetOnDirFilter(const TVYRSearchDirFilter& AValue) { FOnDirFilter = AValue; }
  bool FollowLinks() const { return FFollowLinks; }
  void SetFollowLinks(bool AValue) { FFollowLinks = AValue; }

private:
  void ScanDirectory(const String& ADir, int32_t ADepth);

  std::atomic<bool> FActive{false};
  bool FRecursive = false;
  bool FFollowLinks = false;
  TComPtr<IStringReceiver> FReceiver;
  String FExtList;
  String FPath;
  TVYRSearchDirFilter FOnDirFilter;
};

// ---------------------------------------------------------------------------------------------
// Search paths

// Folders, each with a trailing delimiter and a recursive flag. Text form: the entries joined by
// ";", each "1" (recursive) or "0" followed by the folder: "1C:\Music\;0D:\Other\". Every change
// reaches OnChange once, at the end of an update.
class VYR_API TVYRSearchPaths : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRSearchPaths, TVYRLockablePersistent)
public:
  TVYRSearchPaths();
  explicit TVYRSearchPaths(const TNotifyEvent& AOnChange);
  ~TVYRSearchPaths() override;

  void Add(const String& APath, bool ARecursive);
  using TVYRLockablePersistent::Assign;
  // From the text form; empty parts are skipped, a first character other than "0" is recursive.
  virtual void Assign(const String& AText);
  String ToString() const override;
  virtual void Clear();
  void Delete(int32_t AIndex);

  int32_t GetCount() const { return FList->GetCount(); }
  String GetPath(int32_t AIndex) const { return FList->GetString(AIndex); }
  void SetPath(int32_t AIndex, const String& APath);
  bool GetRecursive(int32_t AIndex) const;
  void SetRecursive(int32_t AIndex, bool AValue);

  // The folder (with a trailing delimiter added) is an entry's folder, or lies below a
  // recursive entry's folder; case is ignored.
  bool Contains(const String& APath) const;
  // APath begins with an entry's folder, or an entry's folder begins with APath.
  bool ContainsPathPart(const String& APath) const;
  // A new list of the folders in order; the caller frees it.
  virtual TVYRStringList* CreatePathList() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  TVYRStringList* FList;
  TNotifyEvent FOnChange;
};
