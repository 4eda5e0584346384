// The library's door to the Windows shell: opening files, folders and web addresses, showing a
// file in Explorer, the user's standard folders, shell libraries, shortcut files, free disk
// space, shutdown, association changes and the recycle bin; and the shell namespace itself:
// shell folders and item ID lists, with the reader and writer of the "Shell IDList Array" drag
// and clipboard format.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"

#include <shlobj.h>
#include <shellapi.h>

// The library's own ShellExecute and ShellExecuteEx replace the system's macros of those names;
// the system's functions stay reachable as ShellExecuteW and ShellExecuteExW.
#undef ShellExecute
#undef ShellExecuteEx

// ---------------------------------------------------------------------------------------------
// Opening things

// Queues ShellExecuteEx(AFileName) to run later on the main thread and returns at once; may be
// called from any thread.
VYR_API void ShellExecute(const String& AFileName);
// False for an empty name. A URL or a "mailto:" address is opened as a web address; anything
// else is run by the shell's default action with the parameters. True when the shell reports
// success.
VYR_API bool ShellExecuteEx(const String& AFileName, const String& AParameters = String());
// A text with "//" is opened as a web address, the name of an existing folder with the shell,
// and anything else as the web address "https://" and the text. Nothing for an empty text.
VYR_API void ShellExecuteURL(const String& AURL);
// Opens Explorer on the file's folder with the file selected, or the folder alone when that
// fails; a URL is opened as a web address.
VYR_API bool ShellJumpToFile(const String& AFileName);

// Web addresses are opened only with the schemes http, https, ftp and mailto: anything else
// (file:, a registered protocol) could run a program, so it is refused (false, nothing started).
// Under Wine the address goes to "winebrowser", elsewhere to the shell's default action.

// What the opening routines hand to the shell.
enum class TShellLaunchKind
{
  Open,          // the shell's default action on FileName with Parameters
  SelectInFolder // Explorer on FileName's folder with FileName selected
};

struct TShellLaunch
{
  TShellLaunchKind Kind;
  String FileName;
  String Parameters;
};

// Carries out one request and reports whether the shell took it.
using TShellLauncher = std::function<bool(const TShellLaunch& ALaunch)>;
// Every shell call of the opening routines goes through ALauncher (kept by reference, so it
// must live until replaced); nil returns to the system's shell. Tests use it to see the
// routines' choices without starting programs.
VYR_API void ShellSetLauncher(const TShellLauncher* ALauncher);

// ---------------------------------------------------------------------------------------------
// Standard folders; each result ends with a path delimiter.

// The special folder with the system folder number (CSIDL), not created when missing; the
// temporary folder when the system cannot give it.
VYR_API String ShellPath(int32_t AFolderId);
VYR_API String ShellPathAppData();
VYR_API String ShellPathDesktop();
VYR_API String ShellPathMyDocuments();
VYR_API String ShellPathMyMusic();
VYR_API String ShellPathSystem32();
// Raises EInvalidOperation when the system lacks the query.
VYR_API String ShellPathSystem32WOW64();

// ---------------------------------------------------------------------------------------------
// Libraries and paths

// A shell library is named by a parsing name, which holds "::".
VYR_API bool ShellIsLibraryPath(const String& APath);
// Passes the folders of a library (each with a trailing delimiter) or any other path unchanged
// to AReceiver; nothing for an empty path. False when the path is empty or the library's folders
// could not be had.
VYR_API bool ShellExpandPath(const String& APath, IStringReceiver* AReceiver);

// ---------------------------------------------------------------------------------------------
// Shortcuts

// False when the target file does not exist or the link cannot be saved.
VYR_API bool ShellShortcutCreate(const String& ALinkFileName, const String& ATargetFileName);
// Reads a ".lnk" file's target (which may be empty) without searching for a moved target; any
// other name gives false at once.
VYR_API bool ShellShortcutResolve(const String& ALinkFileName, String& ATargetFileName);

// ---------------------------------------------------------------------------------------------
// Disk and system

// Bytes free for the calling user on the drive named by the path's first two characters (a
// drive letter and colon); -1 when the query fails. No system error box appears.
VYR_API int64_t ShellGetFreeSpace(const String& APath);

enum TShellShutdownMode { sdPowerOff, sdLogOff, sdHibernate, sdSleep, sdReboot };

// Powers off, logs off or reboots (forcing hung programs), or hibernates or suspends; false
// when the shutdown privilege cannot be had, for a mode outside the enumeration, or when the
// system refuses.
VYR_API bool ShellShutdown(TShellShutdownMode AMode);
// Tells the shell that file associations changed, then sleeps a second.
VYR_API void ShellFlushCache();

// ---------------------------------------------------------------------------------------------
// Recycle bin

class VYR_API TVYRRecycleBin : public TObject
{
  VYR_CLASS(TVYRRecycleBin, TObject)
public:
  // Moves the files and folders to the recycle bin, with no dialog and no confirmation. S_OK,
  // E_ABORT when part of it was aborted, otherwise 0x80070000 with the shell's error code in the
  // low 16 bits.
  static HRESULT Delete(TVYRStringList* AFiles);
  static HRESULT Delete(const String& AFileName);
  // Puts back the item deleted from AFileName (case ignored); E_INVALIDARG when the bin holds
  // none, E_NOINTERFACE when the bin cannot be reached.
  static HRESULT Restore(const String& AFileName);
  // The system's message for a Win32 error, otherwise the error as eight hexadecimal digits.
  static String GetLastErrorText();

  static HRESULT LastError() { return FLastError; }

private:
  // The result of the last delete or restore, and its text once asked for (made then, freed at
  // shutdown).
  static HRESULT FLastError;
  static String* FLastErrorText;
  friend void VYR_Utils_Shell_Finalization();
};

// Search paths whose path list has each shell library entry replaced by the library's folders.
class VYR_API TVYRShellSearchPaths : public TVYRSearchPaths
{
  VYR_CLASS(TVYRShellSearchPaths, TVYRSearchPaths)
public:
  using TVYRSearchPaths::TVYRSearchPaths;
  TVYRStringList* CreatePathList() const override;
};

// ---------------------------------------------------------------------------------------------
// Item ID lists

// Item ID lists live in the COM task allocator's memory.
class VYR_API TPIDLHelper : public TObject
{
  VYR_CLASS(TPIDLHelper, TObject)
public:
  // A zero-filled list buffer of ASize bytes; nil when allocation fails. Raises when the
  // shell's allocator cannot be had.
  static LPITEMIDLIST CreatePIDL(uint32_t ASize);
  // Frees the list and sets the variable to nil; nothing for nil.
  static void DisposePIDL(LPITEMIDLIST& AID);
  // An exact copy; nil for nil.
  static LPITEMIDLIST CopyPIDL(LPCITEMIDLIST AID);
  // AID1's items, then AID2's items, then one terminator; AID1 may be nil.
  static LPITEMIDLIST ConcatPIDLs(LPCITEMIDLIST AID1, LPCITEMIDLIST AID2);
  // The size in bytes with the terminator; 0 for nil.
  static uint32_t GetPIDLSize(LPCITEMIDLIST AID);
  // The item after AID's first one.
  static LPITEMIDLIST GetNextPIDL(LPCITEMIDLIST AID);
  // A copy without the last item; nil for nil and for the empty list.
  static LPITEMIDLIST GetParentPIDL(LPCITEMIDLIST AID);
  // Raises when the system cannot give it.
  static LPITEMIDLIST GetDesktopPIDL();
  // The absolute list of a path (a trailing delimiter is added unless it is a library path);
  // nil on failure, which the general log notes under "Shell".
  static LPITEMIDLIST GetFolderPIDL(HWND AWnd, const String& APath);
  // The item's name as AShellFolder reports it with the flags (SHGDN_*); empty on failure.
  static String GetDisplayName(IShellFolder* AShellFolder, LPCITEMIDLIST AID, DWORD AFlags);
  // The text of a shell string result (an offset result reads AID's own bytes); frees a wide
  // string result. A text of "?" and a digit loses every "?".
  static String StrRetToString(LPCITEMIDLIST AID, STRRET& AStrRet);

  // "Shell IDList Array" data for the files in a new memory stream positioned at its end; false
  // (and no stream) for an empty list or a file whose list cannot be made under the parent.
  static bool FilesToShellListStream(TVYRStringList* AFiles, TMemoryStream*& AStream);
  // The file names in "Shell IDList Array" data, read from the stream's position (offsets count
  // from the start of its memory); false (and no list) when the data is damaged, does not fit
  // the stream, or names no file-system item.
  static bool ShellListStreamToFiles(TCustomMemoryStream* AStream, TVYRStringList*& AFiles);
};

// ---------------------------------------------------------------------------------------------
// Shell folders

// Receives a child's item ID list relative to the enumerated folder; it owns the list.
using TVYRShellFolderEnumProc = std::function<void(LPITEMIDLIST AID)>;

// One node of the shell namespace. A child keeps a reference to its parent, which must outlive
// it. Shell folder objects belong to the thread that made them.
class VYR_API TVYRShellFolder : public TObject
{
  VYR_CLASS(TVYRShellFolder, TObject)
public:
  // The desktop; raises the system's error when the desktop folder cannot be had.
  TVYRShellFolder();
  // A child of AParent named by its relative list.
  TVYRShellFolder(TVYRShellFolder* AParent, LPCITEMIDLIST AID);
  // A folder named by an absolute list; raises the system's error when it cannot be bound.
  explicit TVYRShellFolder(LPCITEMIDLIST AAbsoluteID);
  ~TVYRShellFolder() override;

  // The shared desktop folder, made on first use and freed at shutdown.
  static TVYRShellFolder* Root();
  // The current user's Explorer setting "Hidden" is 1.
  static bool ShowHidden();

  // This folder's ordering of two child lists: negative, zero or positive.
  int32_t Compare(LPCITEMIDLIST AID1, LPCITEMIDLIST AID2);
  // Calls AProc with every child folder (and hidden ones with AIncludeHidden); never raises, a
  // failure goes to the general log under "Shell".
  void Enum(HWND AWnd, bool AIncludeHidden, const TVYRShellFolderEnumProc& AProc);
  // A user-interface object (a context menu, for example) of this folder's item.
  bool GetUIObjectOf(HWND AWnd, const IID& AIID, void** AObj);
  // The shell folder object of a child; may be nil.
  TComPtr<IShellFolder> GetChild(LPCITEMIDLIST AID);
  // The parent's shell folder object; the desktop's for a folder without parent.
  TComPtr<IShellFolder> ParentShellFolder();

  // The item's attributes (of file system, folder, ancestors, stream, read-only, link and
  // storage) as the parent reports them; 0 on failure.
  uint32_t GetAttributes();
  bool HasChildren();
  // In the file system (or above file-system items), and not a folder-like file (ZIP).
  bool IsFileSystemFolder();
  bool IsFileSystemPath();
  bool IsLibrary();
  // The folders of a shell library; empty for any other folder. Made on first request.
  TVYRStringList* GetLibrarySources();
  // The name shown inside the parent folder.
  String GetDisplayName();
  // The parsing name for file-system items, otherwise empty.
  String GetPath();
  // The parsing name of the absolute list (a path, or a shell identifier for virtual items).
  String GetPathForParsing();

  LPITEMIDLIST AbsoluteID() const { return FAbsoluteID; }
  LPITEMIDLIST RelativeID() const { return FRelativeID; }
  TVYRShellFolder* Parent() const { return FParent; }
  IShellFolder* ShellFolder() const { return FShellFolder.Get(); }

private:
  // The folder object that answers item queries for this folder, and the item's list relative
  // to it.
  bool ItemParent(TComPtr<IShellFolder>& AFolder, LPCITEMIDLIST& AChild);

  static TVYRShellFolder* FRoot;
  friend void VYR_Utils_Shell_Finalization();

  LPITEMIDLIST FAbsoluteID = nullptr;
  TVYRStringList* FLibrarySources = nullptr;
  TVYRShellFolder* FParent = nullptr;
  LPITEMIDLIST FRelativeID = nullptr;
  TComPtr<IShellFolder> FShellFolder;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Shell_Finalization();
