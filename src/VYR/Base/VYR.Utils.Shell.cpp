/*
 * Reaches the Windows shell for launching, standard folders, shortcuts, the recycle bin, item ID
 * lists and folder objects. Every launch ends in one function that hands the request to an
 * installed launcher or, without one, to the system; web addresses pass a scheme check on the way.
 * TPIDLHelper builds, measures and cuts item ID lists, and TVYRShellFolder keeps a relative and an
 * absolute list beside the COM folder they name, asking the folder above for names and attributes.
 * The root folder, the launcher and the recycle bin's last error are process-wide state. Functions
 * that make COM objects by class ID open a COM scope first, while the folder classes use whatever
 * the calling thread has set up.
 */
#include "VYR.Utils.Shell.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Utils.Registry.h"
#include "VYR.Utils.Strings.h"

#include <float.h>
#include <shobjidl.h>

VYR_IMPLEMENT_CLASS(TVYRRecycleBin, TObject)
VYR_IMPLEMENT_CLASS(TVYRShellSearchPaths, TVYRSearchPaths)
VYR_IMPLEMENT_CLASS(TPIDLHelper, TObject)
VYR_IMPLEMENT_CLASS(TVYRShellFolder, TObject)

HRESULT TVYRRecycleBin::FLastError = S_OK;
// Holds a heap copy of the text GetLastErrorText last returned. A plain pointer has no destructor
// to run at exit, so the finalization routine deletes it.
String* TVYRRecycleBin::FLastErrorText = nullptr;
TVYRShellFolder* TVYRShellFolder::FRoot = nullptr;

namespace
{
const wchar_t ShellLogTag[] = L"Shell";

// COM on the calling thread for the span of a scope; a thread that already has another
// apartment keeps it.
class TComScope
{
public:
  // S_OK and S_FALSE (COM was already on in the same mode) both count as success, and each needs
  // its own CoUninitialize. A thread in another apartment gives a failure code, which must not be
  // balanced, so the flag stays false.
  TComScope() : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope()
  {
    if (FInitialized)
      CoUninitialize();
  }
  // A copy would call CoUninitialize a second time for one initialization.
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

private:
  bool FInitialized;
};

// Frees an item ID list when the scope is left.
class TPIDLScope
{
public:
  explicit TPIDLScope(LPITEMIDLIST AID = nullptr) : FID(AID) {}
  ~TPIDLScope() { TPIDLHelper::DisposePIDL(FID); }
  TPIDLScope(const TPIDLScope&) = delete;
  TPIDLScope& operator=(const TPIDLScope&) = delete;

  LPITEMIDLIST Get() const { return FID; }
  // Gives an API the address to write a new list to. The old list is freed first, so reusing the
  // scope does not leak, and the slot holds null until the API fills it.
  LPITEMIDLIST* Slot()
  {
    TPIDLHelper::DisposePIDL(FID);
    return &FID;
  }
  LPITEMIDLIST Release() { return std::exchange(FID, nullptr); }

private:
  LPITEMIDLIST FID;
};

[[noreturn]] void RaiseHResult(HRESULT AResult)
{
  // The whole HRESULT goes in as the error code, not just its low 16 bits.
  RaiseLastOSError(static_cast<DWORD>(AResult));
}

TComPtr<IShellFolder> DesktopFolder()
{
  TComPtr<IShellFolder> desktop;
  HRESULT hr = SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf());
  // A success code without a pointer counts as failure too. hr would then name no error, so
  // E_NOINTERFACE is raised instead.
  if (FAILED(hr) || !desktop)
    RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  return desktop;
}

// The size in bytes of the item at AID, its own two-byte size field included; 0 marks the
// terminator. It is copied out with memcpy because items have varying lengths and may start at odd
// addresses.
uint16_t ItemCount(LPCITEMIDLIST AID)
{
  uint16_t cb;
  std::memcpy(&cb, AID, sizeof cb);
  return cb;
}

// Null is not an empty list: it gives false. Loops that run while !IsEmptyList(x) therefore need a
// non-null x to start from.
bool IsEmptyList(LPCITEMIDLIST AID)
{
  return AID && ItemCount(AID) == 0;
}

// ---------------------------------------------------------------------------------------------
// Launching

const TShellLauncher* Launcher = nullptr;

bool SystemLaunch(const TShellLaunch& ALaunch)
{
  if (ALaunch.Kind == TShellLaunchKind::SelectInFolder)
  {
    TComScope com;
    TPIDLScope id;
    if (FAILED(SHParseDisplayName(ALaunch.FileName.c_str(), nullptr, id.Slot(), 0, nullptr)) || !id.Get())
      return false;
    // With a count of 0, the list is taken as the full path of one item: its parent folder is
    // opened and the item is selected there.
    return SUCCEEDED(SHOpenFolderAndSelectItems(id.Get(), 0, nullptr, 0));
  }
  // The zeroed fields matter: no verb means the default action, and no mask flags means that no
  // process handle comes back to be closed.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpFile = ALaunch.FileName.c_str();
  info.lpParameters = ALaunch.Parameters.empty() ? nullptr : ALaunch.Parameters.c_str();
  info.nShow = SW_SHOW;
  // Both tests must pass: the call's own result and hInstApp, where values up to 32 are error
  // codes.
  return ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

bool Launch(TShellLaunchKind AKind, const String& AFileName, const String& AParameters)
{
  TShellLaunch launch{AKind, AFileName, AParameters};
  // The pointer is read once, so the test and the call use the same launcher.
  const TShellLauncher* launcher = Launcher;
  return launcher ? (*launcher)(launch) : SystemLaunch(launch);
}

// Only these schemes are handed on: any other (file:, registered protocols) may start a program.
bool IsWebAddress(const String& AURL)
{
  // The scheme is what stands before the first colon: "mailto:x" gives "mailto" and passes, while
  // "C:\x" gives "C" and "host:8080" gives "host", and both are refused. Text without a colon has
  // no scheme and is refused as well.
  size_t colon = AURL.find(L':');
  if (colon == String::npos)
    return false;
  String scheme = AURL.substr(0, colon);
  for (const wchar_t* allowed : {L"http", L"https", L"ftp", L"mailto"})
    if (vySameText(scheme, allowed))
      return true;
  return false;
}

// One command-line argument: quotes become %22 (harmless in an address), and backslashes
// before the closing quote are doubled so they cannot escape it.
String QuoteArgument(const String& AText)
{
  String result = L"\"" + vyStringReplace(AText, L"\"", L"%22", false, false) + L"\"";
  size_t slashes = 0;
  while (slashes + 2 <= result.size() && result[result.size() - 2 - slashes] == L'\\')
    ++slashes;
  result.insert(result.size() - 1, slashes, L'\\');
  return result;
}

bool OpenWebAddress(const String& AURL)
{
  if (!IsWebAddress(AURL))
    return false;
  // Under Wine the address travels as a command-line argument of another program, so it has to be
  // quoted. Otherwise it is itself the thing to open and goes unquoted.
  if (IsWine())
    return Launch(TShellLaunchKind::Open, L"winebrowser", QuoteArgument(AURL));
  return Launch(TShellLaunchKind::Open, AURL, String());
}

// ---------------------------------------------------------------------------------------------
// Shell libraries

// The file-system folders of the library named by a parsing name, each with a trailing
// delimiter; false when the library's folder array cannot be had.
bool EnumLibraryFolders(const String& APath, IStringReceiver* AReceiver)
{
  // Declared before the interface pointers, so it is destroyed after them: they must be released
  // while COM is still on.
  TComScope com;
  TComPtr<IShellLibrary> library;
  if (FAILED(CoCreateInstance(CLSID_ShellLibrary, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLibrary),
          reinterpret_cast<void**>(library.ReleaseAndGetAddressOf()))) || !library)
    return false;
  TComPtr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(APath.c_str(), nullptr, __uuidof(IShellItem),
          reinterpret_cast<void**>(item.ReleaseAndGetAddressOf()))))
    return false;
  if (FAILED(library->LoadLibraryFromItem(item.Get(), STGM_READ)))
    return false;
  TComPtr<IShellItemArray> folders;
  if (FAILED(library->GetFolders(LFF_FORCEFILESYSTEM, __uuidof(IShellItemArray),
          reinterpret_cast<void**>(folders.ReleaseAndGetAddressOf()))) || !folders)
    return false;
  DWORD count = 0;
  // A failed count is treated as an empty library: nothing is received, but the answer is still
  // true.
  if (FAILED(folders->GetCount(&count)))
    count = 0;
  for (DWORD i = 0; i < count; ++i)
  {
    TComPtr<IShellItem> folder;
    // A folder that cannot be had, or has no file-system path, is passed over and the rest are
    // still delivered.
    if (FAILED(folders->GetItemAt(i, folder.ReleaseAndGetAddressOf())) || !folder)
      continue;
    wchar_t* path = nullptr;
    if (FAILED(folder->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
      continue;
    // The shell allocated the path for the caller to free, so the text is copied out before
    // CoTaskMemFree.
    String text = path;
    CoTaskMemFree(path);
    AReceiver->Receive(vyIncludeTrailingPathDelimiter(text));
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Opening things

void ShellSetLauncher(const TShellLauncher* ALauncher)
{
  // Only the pointer is kept: the launcher must stay alive until another one, or null for the
  // system's own launching, is set.
  Launcher = ALauncher;
}

void ShellExecute(const String& AFileName)
{
  // The name is captured by value because the caller's string may be gone by the time the
  // postponed call runs. The outcome of the launch is dropped.
  TVYRMainThread::RunPostponed([AFileName] { ShellExecuteEx(AFileName); });
}

bool ShellExecuteEx(const String& AFileName, const String& AParameters)
{
  if (AFileName.empty())
    return false;
  // Addresses are sorted out before Launch can see them, so one with a refused scheme returns
  // false instead of being opened as a file. AParameters is not used for an address.
  if (vyIsUrlFileName(AFileName) || vyBeginsWith(AFileName, L"mailto:", true))
    return OpenWebAddress(AFileName);
  return Launch(TShellLaunchKind::Open, AFileName, AParameters);
}

void ShellExecuteURL(const String& AURL)
{
  if (AURL.empty())
    return;
  if (AURL.find(L"//") != String::npos)
    OpenWebAddress(AURL);
  else if (vyDirectoryExists(AURL))
    Launch(TShellLaunchKind::Open, AURL, String());
  else
    OpenWebAddress(L"https://" + AURL);
}

bool ShellJumpToFile(const String& AFileName)
{
  if (vyIsUrlFileName(AFileName))
    return OpenWebAddress(AFileName);
  if (AFileName.empty())
    return false;
  // Selecting the file in its folder comes first; when that fails, for instance because the file
  // is gone, the folder alone is opened below.
  if (Launch(TShellLaunchKind::SelectInFolder, AFileName, String()))
    return true;
  // Only a real folder is opened: the default action on anything else would run it.
  String folder = vyExtractFileDir(AFileName);
  return vyDirectoryExists(folder) && ShellExecuteEx(folder);
}

// ---------------------------------------------------------------------------------------------
// Standard folders

String ShellPath(int32_t AFolderId)
{
  wchar_t path[MAX_PATH + 1] = {};
  // A folder that is unknown or has no path falls back to the temporary folder, so callers get a
  // path with a trailing delimiter and cannot tell the fallback from the real one.
  if (FAILED(SHGetFolderPathW(nullptr, AFolderId, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
    return vyIncludeTrailingPathDelimiter(vyTempPath());
  return vyIncludeTrailingPathDelimiter(path);
}

String ShellPathAppData()
{
  return ShellPath(CSIDL_APPDATA);
}

String ShellPathDesktop()
{
  return ShellPath(CSIDL_DESKTOP);
}

String ShellPathMyDocuments()
{
  return ShellPath(CSIDL_PERSONAL);
}

String ShellPathMyMusic()
{
  return ShellPath(CSIDL_MYMUSIC);
}

String ShellPathSystem32()
{
  wchar_t path[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
  // On success the length excludes the NUL; when the buffer is too small it is the size needed.
  // Anything above MAX_PATH thus means that the buffer holds no usable path.
  if (length == 0 || length > MAX_PATH)
    return String();
  return vyIncludeTrailingPathDelimiter(String(path, length));
}

String ShellPathSystem32WOW64()
{
  using TGetSystemWow64Directory = UINT(WINAPI*)(LPWSTR, UINT);
  // Looked up at run time, so a system whose kernel32 lacks the function gets the exception below
  // instead of failing to load the program.
  auto query = reinterpret_cast<TGetSystemWow64Directory>(
      vyGetProcAddress(vyModuleHandle(L"kernel32.dll"), "GetSystemWow64DirectoryW"));
  wchar_t path[MAX_PATH + 1] = {};
  UINT length = query ? query(path, MAX_PATH + 1) : 0;
  // Two outcomes are kept apart: a function that is absent or reports itself as not implemented
  // raises, while any other failure gives empty text. The last error is read before another call
  // can change it.
  if (!query || (length == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED))
    throw EInvalidOperation(L"The GetSystemWow64Directory function is unavailable");
  if (length == 0 || length > MAX_PATH)
    return String();
  return vyIncludeTrailingPathDelimiter(String(path, length));
}

// ---------------------------------------------------------------------------------------------
// Libraries and paths

bool ShellIsLibraryPath(const String& APath)
{
  // Parsing names of virtual shell objects begin with "::" and a class ID. The mark is looked for
  // anywhere in the text, not just at its start.
  return APath.find(L"::") != String::npos;
}

// A library path is replaced by the folders it contains; any other path is passed on unchanged,
// without a check that it exists. True does not promise that something was received: a library may
// have no folders.
bool ShellExpandPath(const String& APath, IStringReceiver* AReceiver)
{
  if (APath.empty())
    return false;
  if (ShellIsLibraryPath(APath))
    return EnumLibraryFolders(APath, AReceiver);
  AReceiver->Receive(APath);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

namespace
{
// A new shell link object and its file interface; COM must be on for the calling thread.
bool CreateShellLink(TComPtr<IShellLinkW>& ALink, TComPtr<IPersistFile>& AFile)
{
  // Both interfaces belong to one COM object, so what is set through ALink is what AFile saves,
  // and what AFile loads is what ALink reports. Each step runs only when the one before it gave a
  // pointer.
  return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
             reinterpret_cast<void**>(ALink.ReleaseAndGetAddressOf()))) &&
      ALink && SUCCEEDED(ALink->QueryInterface(__uuidof(IPersistFile), reinterpret_cast<void**>(AFile.ReleaseAndGetAddressOf()))) &&
      AFile;
}
} // namespace

bool ShellShortcutCreate(const String& ALinkFileName, const String& ATargetFileName)
{
  if (!vyFileExists(ATargetFileName))
    return false;
  try
  {
    // The COM scope comes before the pointers so that it outlives them, also when an exception
    // leaves the block.
    TComScope com;
    TComPtr<IShellLinkW> link;
    TComPtr<IPersistFile> file;
    if (!CreateShellLink(link, file) || FAILED(link->SetPath(ATargetFileName.c_str())))
      return false;
    return SUCCEEDED(file->Save(vyLongPath(ALinkFileName).c_str(), TRUE));
  }
  catch (const std::exception&)
  {
    return false;
  }
}

bool ShellShortcutResolve(const String& ALinkFileName, String& ATargetFileName)
{
  ATargetFileName.clear();
  if (!vyEndsWith(ALinkFileName, L".lnk", true))
    return false;
  try
  {
    TComScope com;
    TComPtr<IShellLinkW> link;
    TComPtr<IPersistFile> file;
    if (!CreateShellLink(link, file))
      return false;
    String name = vyLongPath(ALinkFileName);
    if (!vyBeginsWith(name, L"\\\\?\\", false))
      name = L"\\\\?\\" + vyExpandFileName(name);
    if (FAILED(file->Load(name.c_str(), STGM_READ)))
      return false;
    // No Resolve: a moved target is not searched for.
    std::vector<wchar_t> buffer(65535);
    if (FAILED(link->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, 0)))
      return false;
    // The buffer starts out zeroed and its last unit is forced to NUL, so reading it as a C string
    // cannot run past its end.
    buffer.back() = L'\0';
    ATargetFileName = buffer.data();
    return true;
  }
  catch (const std::exception&)
  {
    ATargetFileName.clear();
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Disk and system

int64_t ShellGetFreeSpace(const String& APath)
{
  // Only paths that start with a drive are handled: "C:\dir\file" is cut to "C:\" for the query. A
  // network path, a relative path or one shorter than two characters gives -1.
  if (APath.size() < 2 || APath[1] != L':')
    return -1;
  String root = APath.substr(0, 2) + L"\\";
  // Without this mode, a drive with no disk in it could bring up a system message box. The
  // thread's former mode is put back before returning.
  uint32_t mode = vySetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ULARGE_INTEGER available{};
  // The first figure is what the calling user may still use, which a disk quota can make smaller
  // than the free space of the volume.
  BOOL ok = GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr);
  vySetThreadErrorMode(mode);
  return ok ? static_cast<int64_t>(available.QuadPart) : -1;
}

bool ShellShutdown(TShellShutdownMode AMode)
{
  // The range test relies on sdPowerOff being the lowest mode and sdReboot the highest; a mode
  // added outside these bounds would be refused.
  if (AMode < sdPowerOff || AMode > sdReboot)
    return false;
  HANDLE token;
  // Shutting down and suspending need a privilege that a process normally holds but has disabled,
  // so it is switched on in the process token first.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges returns TRUE even when it could not grant the privilege; only the last
  // error tells. It must be read before CloseHandle, which may change it.
  bool adjusted = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  if (!adjusted)
    return false;
  const DWORD reason = 0x7FFFFFFF;
  switch (AMode)
  {
  case sdPowerOff:
    // EWX_FORCEIFHUNG ends only programs that do not respond; others can still hold up the
    // shutdown. True means that the shutdown was started, not that it is complete.
    return ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, reason);
  case sdLogOff:
    return ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, reason);
  case sdReboot:
    return ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, reason);
  case sdHibernate:
    // The first argument chooses the state: FALSE hibernates and TRUE, used for sdSleep, suspends.
    return SetSystemPowerState(FALSE, FALSE);
  case sdSleep:
    return SetSystemPowerState(TRUE, FALSE);
  }
  return false;
}

void ShellFlushCache()
{
  // SHCNF_FLUSH makes the call wait until the notice has been delivered. The sleep then blocks the
  // calling thread for one more second, which a user interface thread would feel.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST | SHCNF_FLUSH, nullptr, nullptr);
  Sleep(1000);
}

// ---------------------------------------------------------------------------------------------
// TVYRRecycleBin

HRESULT TVYRRecycleBin::Delete(TVYRStringList* AFiles)
{
  // Every name without its trailing delimiter and with its NUL; a second NUL ends the list. An
  // empty name would end the list early, so it is left out.
  String list;
  // A null list is treated like one without names.
  for (int32_t i = 0; i < (AFiles ? AFiles->Count() : 0); ++i)
  {
    String name = vyExcludeTrailingPathDelimiter(AFiles->GetString(i));
    if (name.empty())
      continue;
    list += name;
    list += L'\0';
  }
  // For "C:\a\" and "C:\b" the list is now C:\a, NUL, C:\b, NUL, NUL.
  list += L'\0';
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  // FOF_ALLOWUNDO is what makes the delete go to the recycle bin; the other flags keep the shell
  // from asking or showing anything.
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_SILENT | FOF_NOCONFIRMATION;
  int code = SHFileOperationW(&operation);
  // The abort flag is tested before the code because an aborted operation may still return 0.
  // Other codes are packed as Win32 errors: 5 becomes 0x80070005, a form GetLastErrorText can turn
  // back into 5.
  if (operation.fAnyOperationsAborted)
    FLastError = E_ABORT;
  else if (code == 0)
    FLastError = S_OK;
  else
    FLastError = static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF));
  return FLastError;
}

HRESULT TVYRRecycleBin::Delete(const String& AFileName)
{
  TVYRStringList* files = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> guard(files);
  files->Add(AFileName);
  return Delete(files);
}

HRESULT TVYRRecycleBin::Restore(const String& AFileName)
{
  TComScope com;
  // FLastError is set ahead to the answer for the stage under way, so each early return can just
  // hand it back. This value stands until the bin's folder is bound.
  FLastError = E_NOINTERFACE;
  TPIDLScope binID;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, binID.Slot())) || !binID.Get())
    return FLastError;
  TComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf())) || !desktop)
    return FLastError;
  TComPtr<IShellFolder2> bin;
  if (FAILED(desktop->BindToObject(binID.Get(), nullptr, __uuidof(IShellFolder2),
          reinterpret_cast<void**>(bin.ReleaseAndGetAddressOf()))) || !bin)
    return FLastError;

  // From here on the failure is "no such item"; it is also the result when the loop ends without a
  // match.
  FLastError = E_INVALIDARG;
  TComPtr<IEnumIDList> items;
  if (FAILED(bin->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
          items.ReleaseAndGetAddressOf())) || !items)
    return FLastError;
  // Reads one column of the bin's detail view as text; the bin keeps the former name in column 0
  // and the former folder in column 1. A failed query gives empty text, so the item simply does
  // not match.
  auto detail = [&](LPCITEMIDLIST AID, UINT AColumn) {
    SHELLDETAILS details{};
    return SUCCEEDED(bin->GetDetailsOf(AID, AColumn, &details)) ? TPIDLHelper::StrRetToString(AID, details.str) : String();
  };
  for (;;)
  {
    TPIDLScope item;
    ULONG fetched = 0;
    if (items->Next(1, item.Slot(), &fetched) != S_OK || fetched != 1 || !item.Get())
      break;
    // The name it had before deletion, in the folder it was deleted from.
    String name = detail(item.Get(), 0);
    // Column 0 may come without the extension when the user has extensions hidden. It is then
    // taken from the parsing name: "report" whose parsing name ends in ".txt" becomes
    // "report.txt".
    if (vyExtractFileExt(name).empty())
      name += vyExtractFileExt(TPIDLHelper::GetDisplayName(bin.Get(), item.Get(), SHGDN_FORPARSING));
    String fullName = vyIncludeTrailingPathDelimiter(detail(item.Get(), 1)) + name;
    // The first match is restored and ends the search; if the same path was deleted more than
    // once, the enumeration order decides which one returns.
    if (!vySameText(fullName, AFileName))
      continue;
    TComPtr<IContextMenu> menu;
    LPCITEMIDLIST child = item.Get();
    FLastError = bin->GetUIObjectOf(nullptr, 1, &child, __uuidof(IContextMenu), nullptr,
        reinterpret_cast<void**>(menu.ReleaseAndGetAddressOf()));
    if (SUCCEEDED(FLastError) && menu)
    {
      CMINVOKECOMMANDINFO command{};
      command.cbSize = sizeof command;
      // The verb is the command's fixed name, not the menu text, so it does not depend on the
      // display language.
      command.lpVerb = "undelete";
      command.nShow = SW_SHOWNORMAL;
      FLastError = menu->InvokeCommand(&command);
    }
    return FLastError;
  }
  return FLastError;
}

String TVYRRecycleBin::GetLastErrorText()
{
  String text;
  // Only Win32 codes have a system text: 0x80070005 is looked up as 5. Others, and codes without a
  // text, are shown as eight hex digits, so E_NOINTERFACE reads "80004002".
  if (HRESULT_FACILITY(FLastError) == FACILITY_WIN32)
    text = SysErrorMessage(static_cast<DWORD>(FLastError) & 0xFFFF);
  if (text.empty())
    text = IntToHex(static_cast<uint32_t>(FLastError), 8);
  if (!FLastErrorText)
    FLastErrorText = new String();
  *FLastErrorText = text;
  return text;
}

// ---------------------------------------------------------------------------------------------
// TVYRShellSearchPaths

TVYRStringList* TVYRShellSearchPaths::CreatePathList() const
{
  TVYRStringList* list = New<TVYRStringList>();
  TFreeGuard<TVYRStringList> guard(list);
  // Only a starting size: a library path can add several folders and an empty path adds none.
  list->SetCapacity(GetCount());
  for (int32_t i = 0; i < GetCount(); ++i)
    ShellExpandPath(GetPath(i), list);
  // The guard lets go of the list here, and the caller then owns it.
  return guard.Release();
}

// ---------------------------------------------------------------------------------------------
// TPIDLHelper

LPITEMIDLIST TPIDLHelper::CreatePIDL(uint32_t ASize)
{
  TComPtr<IMalloc> allocator;
  HRESULT hr = SHGetMalloc(allocator.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !allocator)
    RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  // This allocator is COM's task allocator, which is why DisposePIDL can free with CoTaskMemFree.
  // ASize must include the two terminator bytes; the zero fill makes a fresh list empty and
  // already terminated. Null when memory runs out.
  auto id = static_cast<LPITEMIDLIST>(allocator->Alloc(ASize));
  if (id)
    std::memset(id, 0, ASize);
  return id;
}

void TPIDLHelper::DisposePIDL(LPITEMIDLIST& AID)
{
  // Null is accepted and the variable is cleared afterwards, so disposing of it twice does
  // nothing.
  if (!AID)
    return;
  CoTaskMemFree(AID);
  AID = nullptr;
}

uint32_t TPIDLHelper::GetPIDLSize(LPCITEMIDLIST AID)
{
  if (!AID)
    return 0;
  // Starts with the terminator's two bytes and adds each item: items of 20 and 30 bytes give 52,
  // an empty list gives 2. Null gives 0, which sets it apart from an empty list.
  uint32_t size = sizeof(uint16_t);
  for (auto item = reinterpret_cast<const uint8_t*>(AID); uint16_t cb = ItemCount(reinterpret_cast<LPCITEMIDLIST>(item));
       item += cb)
    size += cb;
  return size;
}

LPITEMIDLIST TPIDLHelper::GetNextPIDL(LPCITEMIDLIST AID)
{
  if (!AID)
    return nullptr;
  // A pointer into the same list, not a copy, so it must never be freed. At the terminator the
  // step is 0 bytes and the same address comes back; callers have to test for the end themselves.
  return reinterpret_cast<LPITEMIDLIST>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(AID)) + ItemCount(AID));
}

LPITEMIDLIST TPIDLHelper::CopyPIDL(LPCITEMIDLIST AID)
{
  if (!AID)
    return nullptr;
  uint32_t size = GetPIDLSize(AID);
  LPITEMIDLIST copy = CreatePIDL(size);
  if (copy)
    std::memcpy(copy, AID, size);
  return copy;
}

LPITEMIDLIST TPIDLHelper::ConcatPIDLs(LPCITEMIDLIST AID1, LPCITEMIDLIST AID2)
{
  const uint32_t terminator = sizeof(uint16_t);
  // Both sizes leave out their own terminator, and one is added for the result: lists of 52 and 22
  // bytes make 50 + 20 + 2 = 72. A null list counts as empty.
  uint32_t size1 = AID1 ? GetPIDLSize(AID1) - terminator : 0;
  uint32_t size2 = AID2 ? GetPIDLSize(AID2) - terminator : 0;
  LPITEMIDLIST result = CreatePIDL(size1 + size2 + terminator);
  if (!result)
    return nullptr;
  auto target = reinterpret_cast<uint8_t*>(result);
  if (size1)
    std::memcpy(target, AID1, size1);
  if (size2)
    std::memcpy(target + size1, AID2, size2);
  return result; // the terminator is the zero fill
}

LPITEMIDLIST TPIDLHelper::GetParentPIDL(LPCITEMIDLIST AID)
{
  if (!AID || IsEmptyList(AID))
    return nullptr;
  // The bytes before the last item, then a terminator.
  uint32_t size = 0;
  // Stops at the last item without counting it: for items of 20 and 30 bytes the size is 20, and
  // 22 bytes are allocated. A list with one item gives size 0 and so an empty list, the desktop.
  for (LPCITEMIDLIST item = AID; !IsEmptyList(GetNextPIDL(item)); item = GetNextPIDL(item))
    size += ItemCount(item);
  LPITEMIDLIST result = CreatePIDL(size + sizeof(uint16_t));
  if (result && size)
    std::memcpy(result, AID, size);
  return result;
}

// Raises on failure, unlike GetFolderPIDL, which logs and returns null. The caller owns the list.
LPITEMIDLIST TPIDLHelper::GetDesktopPIDL()
{
  LPITEMIDLIST id = nullptr;
  HRESULT hr = SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &id);
  if (FAILED(hr) || !id)
    RaiseHResult(FAILED(hr) ? hr : E_FAIL);
  return id;
}

LPITEMIDLIST TPIDLHelper::GetFolderPIDL(HWND AWnd, const String& APath)
{
  String path = ShellIsLibraryPath(APath) ? APath : vyIncludeTrailingPathDelimiter(APath);
  LPITEMIDLIST id = nullptr;
  TComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf())) || !desktop ||
      FAILED(desktop->ParseDisplayName(AWnd, nullptr, const_cast<wchar_t*>(path.c_str()), nullptr, &id, nullptr)) || !id)
  {
    DisposePIDL(id);
    LogEntry(vyGeneralLogFileName, ShellLogTag, L"ParseDisplayName(%s) failed", {APath});
    return nullptr;
  }
  return id;
}

String TPIDLHelper::GetDisplayName(IShellFolder* AShellFolder, LPCITEMIDLIST AID, DWORD AFlags)
{
  STRRET name{};
  if (!AShellFolder || FAILED(AShellFolder->GetDisplayNameOf(AID, AFlags, &name)))
    return String();
  return StrRetToString(AID, name);
}

// Takes over the string inside AStrRet: the allocated form is freed and its pointer cleared, so
// the structure yields its text only once. AID must be the item the name was asked for, since the
// offset form points into it.
String TPIDLHelper::StrRetToString(LPCITEMIDLIST AID, STRRET& AStrRet)
{
  String text;
  switch (AStrRet.uType)
  {
  case STRRET_WSTR:
    if (AStrRet.pOleStr)
    {
      text = AStrRet.pOleStr;
      CoTaskMemFree(AStrRet.pOleStr);
      AStrRet.pOleStr = nullptr;
    }
    break;
  case STRRET_OFFSET:
    // The 8-bit text inside the item's own data, which ends with the item.
    if (AID && AStrRet.uOffset < ItemCount(AID))
    {
      auto first = reinterpret_cast<const char*>(AID) + AStrRet.uOffset;
      // The search for the NUL is limited to the item's own bytes, so text without one ends with
      // the item.
      auto last = reinterpret_cast<const char*>(AID) + ItemCount(AID);
      text = vyString(AnsiString(first, std::find(first, last, '\0')));
    }
    break;
  case STRRET_CSTR:
  {
    const char* first = AStrRet.cStr;
    // A name that fills the whole array has no NUL; the search then stops at the array's end.
    text = vyString(AnsiString(first, std::find(first, first + sizeof(AStrRet.cStr), '\0')));
    break;
  }
  }
  // Some namespaces mark their names with "?" and a digit.
  if (text.size() >= 2 && text[0] == L'?' && text[1] >= L'0' && text[1] <= L'9')
    text = vyRemoveChar(text, L'?');
  return text;
}

bool TPIDLHelper::FilesToShellListStream(TVYRStringList* AFiles, TMemoryStream*& AStream)
{
  AStream = nullptr;
  if (!AFiles || AFiles->Count() == 0)
    return false;
  // The parent: the common path of all names, or the desktop when they share none.
  String parentPath = vyExtractFilePath(AFiles->GetString(0));
  bool desktopParent = false;
  for (int32_t i = 1; i < AFiles->Count() && !desktopParent; ++i)
    desktopParent = !vyGetMinimalCommonPath(parentPath, AFiles->GetString(i));
  TPIDLScope parent(desktopParent ? GetDesktopPIDL() : GetFolderPIDL(nullptr, parentPath));
  if (!parent.Get())
    return false;
  const uint32_t parentSize = GetPIDLSize(parent.Get());
  // Each name's list starts with the parent's levels: the same folders, parsed alike. Their bytes
  // need not match the parent's (a folder item holds the folder's times, which change whenever
  // something is made or removed in it, and the names' case as given), so the levels are counted,
  // not compared.
  uint32_t parentLevels = 0;
  for (LPCITEMIDLIST level = parent.Get(); !IsEmptyList(level); level = GetNextPIDL(level))
    ++parentLevels;

  const uint32_t count = static_cast<uint32_t>(AFiles->Count());
  // The stream holds the count, count + 1 offsets, the parent's list and then one relative list
  // per file. The offsets are written as zeros now to reserve their place. For two files they end
  // at 4 + 3 * 4 = 16, so the parent starts at 16, and with a parent of 52 bytes the first file
  // starts at 68.
  std::vector<uint32_t> offsets(count + 1, 0);
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> guard(stream);
  stream->WriteBuffer(&count, sizeof count);
  stream->WriteBuffer(offsets.data(), offsets.size() * sizeof(uint32_t));
  offsets[0] = static_cast<uint32_t>(stream->Position());
  stream->WriteBuffer(parent.Get(), parentSize);
  for (uint32_t i = 0; i < count; ++i)
  {
    TPIDLScope item(GetFolderPIDL(nullptr, AFiles->GetString(static_cast<int32_t>(i))));
    if (!item.Get())
      return false;
    LPCITEMIDLIST relative = item.Get();
    // Skips as many items as the parent has: with a parent of 3 levels and a file of 5, the last
    // two remain. A desktop parent has no levels, so the whole list is kept. The pointer stays
    // inside item and is not freed.
    for (uint32_t level = 0; level < parentLevels && !IsEmptyList(relative); ++level)
      relative = GetNextPIDL(relative);
    if (IsEmptyList(relative))
      return false; // not below the parent
    offsets[i + 1] = static_cast<uint32_t>(stream->Position());
    stream->WriteBuffer(relative, GetPIDLSize(relative));
  }
  // Goes back past the count to write the real offsets over the zeros, then returns to the end.
  stream->Seek(sizeof count, soBeginning);
  stream->WriteBuffer(offsets.data(), offsets.size() * sizeof(uint32_t));
  stream->Seek(0, soEnd);
  AStream = guard.Release();
  return true;
}

namespace
{
// A copy of the item ID list at AOffset of the data, or nil when the list does not lie wholly
// inside it: every count is checked against the data's size before it is followed.
LPITEMIDLIST CopyListAt(const uint8_t* AData, uint64_t ASize, uint64_t AOffset)
{
  uint64_t position = AOffset;
  for (;;)
  {
    // The sum is made in 64 bits, so a large 32-bit offset cannot wrap round and pass the test.
    if (position + sizeof(uint16_t) > ASize)
      return nullptr;
    uint16_t cb;
    std::memcpy(&cb, AData + position, sizeof cb);
    if (cb == 0)
      break;
    // A size field counts itself, so a value of 1 is malformed.
    if (cb < sizeof(uint16_t))
      return nullptr;
    // The new position may lie beyond the data; the test at the top of the loop catches that
    // before anything is read there.
    position += cb;
  }
  // From the list's first byte through its terminator: offset 16 with one item of 20 bytes ends at
  // 36 and gives 36 + 2 - 16 = 22.
  uint64_t size = position + sizeof(uint16_t) - AOffset;
  LPITEMIDLIST copy = TPIDLHelper::CreatePIDL(static_cast<uint32_t>(size));
  if (copy)
    std::memcpy(copy, AData + AOffset, static_cast<size_t>(size));
  return copy;
}
} // namespace

bool TPIDLHelper::ShellListStreamToFiles(TCustomMemoryStream* AStream, TVYRStringList*& AFiles)
{
  AFiles = nullptr;
  if (!AStream || !AStream->Memory())
    return false;
  // The data comes from another process: the count, every offset and every item count are
  // checked against the stream's size before they are used.
  auto data = static_cast<const uint8_t*>(AStream->Memory());
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(AStream->Size(), 0));
  // Reading begins at the stream's current position. FilesToShellListStream leaves its stream at
  // the end, so such a stream has to be rewound before it is passed here.
  const uint64_t start = static_cast<uint64_t>(std::max<int64_t>(AStream->Position(), 0));
  int32_t count;
  if (start + sizeof count > size)
    return false;
  std::memcpy(&count, data + start, sizeof count);
  // There is one offset more than there are files, the first being the parent's: a count of 2
  // needs 4 + 12 = 16 bytes. The test also limits how large the vector below can become.
  if (count <= 0 || start + sizeof count + (static_cast<uint64_t>(count) + 1) * sizeof(uint32_t) > size)
    return false;
  std::vector<uint32_t> offsets(static_cast<size_t>(count) + 1);
  std::memcpy(offsets.data(), data + start + sizeof count, offsets.size() * sizeof(uint32_t));

  TPIDLScope parentID(CopyListAt(data, size, offsets[0]));
  if (!parentID.Get())
    return false;
  std::vector<LPITEMIDLIST> items;
  // The vector holds bare pointers, so this guard frees the lists on every way out.
  TLeaveGuard freeItems([&items] {
    for (LPITEMIDLIST& item : items)
      DisposePIDL(item);
  });
  for (int32_t i = 1; i <= count; ++i)
  {
    // Added before it is tested; a null entry is harmless because DisposePIDL ignores it.
    items.push_back(CopyListAt(data, size, offsets[static_cast<size_t>(i)]));
    if (!items.back())
      return false;
  }

  // The desktop is its own folder object; any other parent is bound through it.
  TComPtr<IShellFolder> parent =
      IsEmptyList(parentID.Get()) ? TComPtr<IShellFolder>(TVYRShellFolder::Root()->ShellFolder()) : TVYRShellFolder::Root()->GetChild(parentID.Get());
  if (!parent)
    return false;
  TVYRStringList* files = nullptr;
  TLeaveGuard freeFiles([&files] { FreeAndNil(files); });
  for (int32_t i = 0; i < count; ++i)
  {
    String name = GetDisplayName(parent.Get(), items[static_cast<size_t>(i)], SHGDN_FORPARSING);
    // An item without a parsing name is dropped. The list is made only for the first usable name,
    // so when there is none the result is false and AFiles stays null.
    if (name.empty())
      continue;
    if (!files)
    {
      files = New<TVYRStringList>();
      files->SetCapacity(count - i);
    }
    files->Add(vySimplifyLongFileName(name));
  }
  if (!files)
    return false;
  // From here the caller owns the list, so the guard must not free it.
  freeFiles.Dismiss();
  AFiles = files;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRShellFolder

TVYRShellFolder::TVYRShellFolder()
{
  // The root has no parent, and both of its lists name the desktop.
  FShellFolder = DesktopFolder();
  FAbsoluteID = TPIDLHelper::GetDesktopPIDL();
  FRelativeID = TPIDLHelper::CopyPIDL(FAbsoluteID);
}

TVYRShellFolder::TVYRShellFolder(TVYRShellFolder* AParent, LPCITEMIDLIST AID) : FParent(AParent)
{
  // AID is relative to AParent, whose absolute list is put in front of it. GetChild may find
  // nothing: the object is then still made, with no folder inside, and Compare and Enum test for
  // that. AParent is only pointed to, so it must outlive this object.
  FShellFolder = AParent->GetChild(AID);
  FRelativeID = TPIDLHelper::CopyPIDL(AID);
  FAbsoluteID = TPIDLHelper::ConcatPIDLs(AParent->FAbsoluteID, AID);
}

TVYRShellFolder::TVYRShellFolder(LPCITEMIDLIST AAbsoluteID)
{
  TComPtr<IShellFolder> desktop = DesktopFolder();
  // An empty list is the desktop itself, so there is nothing to bind.
  if (IsEmptyList(AAbsoluteID))
    FShellFolder = desktop;
  else
  {
    HRESULT hr = desktop->BindToObject(AAbsoluteID, nullptr, __uuidof(IShellFolder),
        reinterpret_cast<void**>(FShellFolder.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !FShellFolder)
      RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  }
  // Without a parent, the relative list is the whole absolute one, counted from the desktop.
  // ItemParent deals with lists of more than one level.
  FAbsoluteID = TPIDLHelper::CopyPIDL(AAbsoluteID);
  FRelativeID = TPIDLHelper::CopyPIDL(AAbsoluteID);
}

TVYRShellFolder::~TVYRShellFolder()
{
  TPIDLHelper::DisposePIDL(FAbsoluteID);
  TPIDLHelper::DisposePIDL(FRelativeID);
  FreeAndNil(FLibrarySources);
}

TVYRShellFolder* TVYRShellFolder::Root()
{
  // Made on the first call. The object stays owned by the class, so callers must not free it.
  if (!FRoot)
    FRoot = New<TVYRShellFolder>();
  return FRoot;
}

bool TVYRShellFolder::ShowHidden()
{
  HKEY key;
  if (!vyRegOpenRead(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", key))
    return false;
  // A missing value reads as 0, so hidden items count as shown only when the setting is exactly 1.
  int32_t value = vyRegReadInt(key, L"Hidden", 0);
  vyRegClose(key);
  return value == 1;
}

int32_t TVYRShellFolder::Compare(LPCITEMIDLIST AID1, LPCITEMIDLIST AID2)
{
  if (!FShellFolder)
    return 0;
  // The order is in the low 16 bits as a signed number: 0xFFFF has to become -1, which the cast to
  // int16_t does before widening.
  return static_cast<int16_t>(HRESULT_CODE(FShellFolder->CompareIDs(0, AID1, AID2)));
}

void TVYRShellFolder::Enum(HWND AWnd, bool AIncludeHidden, const TVYRShellFolderEnumProc& AProc)
{
  uint32_t errorMode = vySetThreadErrorMode(SEM_FAILCRITICALERRORS);
  // Shell extensions on Windows 11 may raise floating-point exceptions that the library's
  // callers leave unmasked.
  const unsigned int exceptionMask = _controlfp(0, 0) & _MCW_EM;
  const bool maskAll = vyOSCheckVersion(10, 0, 22000);
  if (maskAll)
    _controlfp(_MCW_EM, _MCW_EM);
  TLeaveGuard restore([&] {
    if (maskAll)
    {
      // Flags raised while the exceptions were masked are cleared first; otherwise unmasking could
      // make the next floating-point instruction trap on an old one.
      _clearfp();
      _controlfp(exceptionMask, _MCW_EM);
    }
    vySetThreadErrorMode(errorMode);
  });
  try
  {
    if (!FShellFolder)
      RaiseHResult(E_NOINTERFACE);
    TComPtr<IEnumIDList> items;
    HRESULT hr = FShellFolder->EnumObjects(AWnd, SHCONTF_FOLDERS | (AIncludeHidden ? SHCONTF_INCLUDEHIDDEN : 0),
        items.ReleaseAndGetAddressOf());
    if (FAILED(hr))
      RaiseHResult(hr);
    if (!items)
      return; // S_FALSE: nothing to enumerate
    for (;;)
    {
      LPITEMIDLIST item = nullptr;
      ULONG fetched = 0;
      if (items->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
      {
        TPIDLHelper::DisposePIDL(item);
        break;
      }
      // Enum does not free the list after this call, so it is in AProc's hands.
      AProc(item);
    }
  }
  catch (...)
  {
    // Exceptions from AProc end up here too: the enumeration stops, the failure is logged and the
    // caller is told nothing. Items already delivered stay delivered.
    LogEntry(vyGeneralLogFileName, ShellLogTag, L"TVYRShellFolder.Enum(%s) failed", {GetPathForParsing()});
  }
}

bool TVYRShellFolder::ItemParent(TComPtr<IShellFolder>& AFolder, LPCITEMIDLIST& AChild)
{
  AFolder = nullptr;
  AChild = FRelativeID;
  // With a parent, its folder and the relative list fit together. Without one, a list of at most
  // one item belongs to the desktop folder. In the deeper case AChild is set to point into
  // FAbsoluteID, so in each case it is borrowed from this object and must not be freed.
  if (FParent)
    AFolder = FParent->FShellFolder;
  else if (IsEmptyList(FAbsoluteID) || IsEmptyList(TPIDLHelper::GetNextPIDL(FAbsoluteID)))
    AFolder = ParentShellFolder();
  // Item queries take a child of the folder asked: a deeper list goes to the folder that holds
  // its last item.
  else if (FAILED(SHBindToParent(FAbsoluteID, __uuidof(IShellFolder), reinterpret_cast<void**>(AFolder.ReleaseAndGetAddressOf()),
               &AChild)))
    AFolder = nullptr;
  return AFolder != nullptr;
}

bool TVYRShellFolder::GetUIObjectOf(HWND AWnd, const IID& AIID, void** AObj)
{
  *AObj = nullptr;
  // The folder holding the item answers for it, so a context menu belongs to this folder.
  TComPtr<IShellFolder> parent;
  LPCITEMIDLIST id;
  // A success code without an object counts as failure, so true means that *AObj is set.
  return ItemParent(parent, id) && SUCCEEDED(parent->GetUIObjectOf(AWnd, 1, &id, AIID, nullptr, AObj)) && *AObj;
}

TComPtr<IShellFolder> TVYRShellFolder::GetChild(LPCITEMIDLIST AID)
{
  TComPtr<IShellFolder> child;
  // Clears child each time it is called, so each attempt starts from null.
  auto slot = [&child] { return reinterpret_cast<void**>(child.ReleaseAndGetAddressOf()); };
  if (FShellFolder)
  {
    // Each way is tried only if the ones before it gave no folder: binding, asking for the item's
    // interface, then asking for a view object. Null comes back when all fail; nothing is raised.
    if (FAILED(FShellFolder->BindToObject(AID, nullptr, __uuidof(IShellFolder), slot())))
      child = nullptr;
    if (!child && FAILED(FShellFolder->GetUIObjectOf(nullptr, 1, &AID, __uuidof(IShellFolder), nullptr, slot())))
      child = nullptr;
    if (!child && FAILED(FShellFolder->CreateViewObject(nullptr, __uuidof(IShellFolder), slot())))
      child = nullptr;
  }
  if (!child)
  {
    // As a last resort the list is read as starting at the desktop instead of at this folder.
    TComPtr<IShellFolder> desktop;
    if (SUCCEEDED(SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf())) && desktop &&
        FAILED(desktop->BindToObject(AID, nullptr, __uuidof(IShellFolder), slot())))
      child = nullptr;
  }
  return child;
}

TComPtr<IShellFolder> TVYRShellFolder::ParentShellFolder()
{
  if (FParent)
    return FParent->FShellFolder;
  TComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf())))
    desktop = nullptr;
  return desktop;
}

uint32_t TVYRShellFolder::GetAttributes()
{
  const SFGAOF mask = SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_STORAGEANCESTOR | SFGAO_STREAM |
      SFGAO_READONLY | SFGAO_LINK | SFGAO_STORAGE;
  // Changing the set of attributes stops the build until this number is changed with it.
  static_assert(mask == 0x70C50008, "the attributes asked for");
  TComPtr<IShellFolder> parent;
  LPCITEMIDLIST id;
  SFGAOF attributes = mask;
  if (!ItemParent(parent, id) || FAILED(parent->GetAttributesOf(1, &id, &attributes)))
    return 0;
  // The shell may report bits that were not asked for, so they are cut away. A failed query gives
  // 0, which callers read as "not in the file system".
  return attributes & mask;
}

bool TVYRShellFolder::HasChildren()
{
  TComPtr<IShellFolder> parent;
  LPCITEMIDLIST id;
  // Asked for separately, as it is not part of GetAttributes' mask; finding out about subfolders
  // can be slow.
  SFGAOF attributes = SFGAO_HASSUBFOLDER;
  return ItemParent(parent, id) && SUCCEEDED(parent->GetAttributesOf(1, &id, &attributes)) && (attributes & SFGAO_HASSUBFOLDER);
}

bool TVYRShellFolder::IsFileSystemFolder()
{
  uint32_t attributes = GetAttributes();
  // A ZIP archive, for example, can be shown as a folder while also being a stream.
  // IsFileSystemPath accepts such an item, this method does not.
  bool folderLikeFile = (attributes & SFGAO_FOLDER) && (attributes & SFGAO_STREAM);
  return (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) && !folderLikeFile;
}

bool TVYRShellFolder::IsFileSystemPath()
{
  return GetAttributes() & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR);
}

bool TVYRShellFolder::IsLibrary()
{
  return GetLibrarySources()->Count() > 0;
}

TVYRStringList* TVYRShellFolder::GetLibrarySources()
{
  if (!FLibrarySources)
  {
    // Created before it is filled and kept for the object's life, so an empty or failed result is
    // not asked for again and later changes to the library are not seen. The list belongs to this
    // object.
    FLibrarySources = New<TVYRStringList>();
    // A library sits above file-system folders without being one.
    uint32_t attributes = FParent ? GetAttributes() : 0;
    // A folder without FParent has attributes 0 here and therefore never has sources.
    if ((attributes & SFGAO_FILESYSANCESTOR) && !(attributes & SFGAO_FILESYSTEM))
      EnumLibraryFolders(GetPathForParsing(), FLibrarySources);
  }
  return FLibrarySources;
}

String TVYRShellFolder::GetDisplayName()
{
  TComPtr<IShellFolder> parent;
  LPCITEMIDLIST id;
  return ItemParent(parent, id) ? TPIDLHelper::GetDisplayName(parent.Get(), id, SHGDN_INFOLDER) : String();
}

String TVYRShellFolder::GetPath()
{
  TComPtr<IShellFolder> parent;
  LPCITEMIDLIST id;
  // A virtual folder gives empty text here; GetPathForParsing returns its parsing name.
  if (!(GetAttributes() & SFGAO_FILESYSTEM) || !ItemParent(parent, id))
    return String();
  return TPIDLHelper::GetDisplayName(parent.Get(), id, SHGDN_FORPARSING);
}

String TVYRShellFolder::GetPathForParsing()
{
  TComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.ReleaseAndGetAddressOf())))
    return String();
  // The desktop is asked with the absolute list, so this works whether or not there is a parent,
  // and for virtual folders too.
  return TPIDLHelper::GetDisplayName(desktop.Get(), FAbsoluteID, SHGDN_FORPARSING);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_Shell_Finalization()
{
  // Both pointers are cleared, so a later call would build them anew. Folders whose parent is the
  // root must not be used after this.
  FreeAndNil(TVYRShellFolder::FRoot);
  delete TVYRRecycleBin::FLastErrorText;
  TVYRRecycleBin::FLastErrorText = nullptr;
}
