#include "VYR.Utils.Common.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "System.Encoding.h"

#include <psapi.h>
#include <exception>

VYR_IMPLEMENT_CLASS(TVYREnumHelper, TObject)
VYR_IMPLEMENT_CLASS(TVYRProcess, TObject)
VYR_IMPLEMENT_CLASS(Safe, TObject)

TFormatSettings InvariantFormatSettings;

namespace
{
using TWineGetVersion = const char*(__cdecl*)();
using TGetThreadErrorMode = DWORD(WINAPI*)();
using TSetThreadErrorMode = BOOL(WINAPI*)(DWORD, LPDWORD);
using TIsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
using TWow64EnableWow64FsRedirection = BOOLEAN(WINAPI*)(BOOLEAN);

// Entry points that not every system has, looked up by the module's start-up.
TWineGetVersion WineGetVersion = nullptr;
TWineGetVersion WineGetBuildId = nullptr;
TGetThreadErrorMode GetThreadErrorModeProc = nullptr;
TSetThreadErrorMode SetThreadErrorModeProc = nullptr;

template <class T>
T ProcOf(const wchar_t* AModule, const char* AName)
{
  HMODULE module = GetModuleHandleW(AModule);
  return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, AName))) : nullptr;
}

// A version packed into one word, so that a check never sees half of a version being replaced:
// bit 63 marks a set value, then 15 bits major, 16 bits minor and 32 bits build.
constexpr uint64_t VersionSet = uint64_t(1) << 63;
std::atomic<uint64_t> VersionOverride{0};
std::atomic<uint64_t> RunningVersion{0};
// 0: the probe answers; 1: not Wine; 2: Wine.
std::atomic<int32_t> WineOverride{0};

uint64_t PackVersion(int32_t AMajor, int32_t AMinor, int32_t ABuild)
{
  return VersionSet | (uint64_t(uint32_t(AMajor) & 0x7FFF) << 48) | (uint64_t(uint32_t(AMinor) & 0xFFFF) << 32) |
         uint32_t(ABuild);
}

TVYROSVersion UnpackVersion(uint64_t AValue)
{
  return {int32_t((AValue >> 48) & 0x7FFF), int32_t((AValue >> 32) & 0xFFFF), int32_t(uint32_t(AValue))};
}

String FullPathOf(const String& AFileName)
{
  wchar_t buf[MAX_PATH];
  DWORD n = GetFullPathNameW(AFileName.c_str(), MAX_PATH, buf, nullptr);
  if (n > 0 && n < MAX_PATH)
    return String(buf, n);
  if (n == 0)
    return AFileName;
  String result(n, L'\0');
  n = GetFullPathNameW(AFileName.c_str(), n, result.data(), nullptr);
  result.resize(n < result.size() ? n : 0);
  return result.empty() ? AFileName : result;
}

// The current directory belongs to the whole process: loads take turns with it, or one load
// would restore the folder another has just made current and leave the process there. The
// owner may enter again, for a library whose start-up loads another one.
SRWLOCK LoadLock = SRWLOCK_INIT;
std::atomic<DWORD> LoadLockOwner{0};
int32_t LoadLockDepth = 0;

class TLoadLock
{
public:
  TLoadLock()
  {
    DWORD me = GetCurrentThreadId();
    if (LoadLockOwner.load() != me)
    {
      AcquireSRWLockExclusive(&LoadLock);
      LoadLockOwner.store(me);
    }
    ++LoadLockDepth;
  }
  ~TLoadLock()
  {
    if (--LoadLockDepth == 0)
    {
      LoadLockOwner.store(0);
      ReleaseSRWLockExclusive(&LoadLock);
    }
  }
  TLoadLock(const TLoadLock&) = delete;
  TLoadLock& operator=(const TLoadLock&) = delete;
};

// Restores the error mode and the current directory of a load, whatever way the load ends.
class TLoadScope
{
public:
  explicit TLoadScope(const String& AFolder) : FOldMode(vySetThreadErrorMode(SEM_FAILCRITICALERRORS))
  {
    if (AFolder.empty())
      return;
    FOldDirectory = vyGetCurrentDir();
    FChanged = !FOldDirectory.empty() && vySetCurrentDir(AFolder);
  }
  ~TLoadScope()
  {
    if (FChanged)
      vySetCurrentDir(FOldDirectory);
    vySetThreadErrorMode(FOldMode);
  }
  TLoadScope(const TLoadScope&) = delete;
  TLoadScope& operator=(const TLoadScope&) = delete;

private:
  // Taken before the directory is saved and released after it is restored.
  TLoadLock FLock;
  uint32_t FOldMode;
  String FOldDirectory;
  bool FChanged = false;
};

// Closes the handle it holds when it goes out of scope.
class TScopedHandle
{
public:
  TScopedHandle() = default;
  explicit TScopedHandle(HANDLE AHandle) : FHandle(AHandle) {}
  ~TScopedHandle() { Close(); }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;

  HANDLE Get() const { return FHandle; }
  HANDLE* Receive() { return &FHandle; }
  void Close()
  {
    if (FHandle && FHandle != INVALID_HANDLE_VALUE)
      CloseHandle(FHandle);
    FHandle = nullptr;
  }

private:
  HANDLE FHandle = nullptr;
};

class TScopedAttributeList
{
public:
  TScopedAttributeList() = default;
  ~TScopedAttributeList()
  {
    if (FInitialized)
      DeleteProcThreadAttributeList(List());
  }
  TScopedAttributeList(const TScopedAttributeList&) = delete;
  TScopedAttributeList& operator=(const TScopedAttributeList&) = delete;

  bool Initialize(DWORD ACount)
  {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, ACount, 0, &size);
    if (!size)
      return false;
    FBuffer.resize(size);
    FInitialized = InitializeProcThreadAttributeList(List(), ACount, 0, &size);
    return FInitialized;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data()); }

private:
  TBytes FBuffer;
  bool FInitialized = false;
};

// Moves what the pipe holds into the stream (or nowhere), so the child never blocks on a full
// pipe.
void DrainPipe(HANDLE APipe, TStream* AStream, TBytes& ABuffer)
{
  DWORD available = 0;
  while (PeekNamedPipe(APipe, nullptr, 0, nullptr, &available, nullptr) && available > 0)
  {
    if (ABuffer.size() < available)
      ABuffer.resize(available);
    DWORD read = 0;
    if (!ReadFile(APipe, ABuffer.data(), available, &read, nullptr) || read == 0)
      return;
    if (AStream)
      AStream->WriteBuffer(ABuffer.data(), read);
  }
}

// Turns a child's output into lines for a receiver: every byte is one character of the same
// code, a CR or an LF ends a line, and empty lines are not sent.
class TLiveLogStream : public TStream
{
  VYR_CLASS(TLiveLogStream, TStream)
public:
  explicit TLiveLogStream(IStringReceiver* AReceiver) : FReceiver(AReceiver), FBuffer(128) {}

  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    const uint8_t* bytes = static_cast<const uint8_t*>(ABuffer);
    for (int32_t i = 0; i < ACount; ++i)
    {
      uint8_t b = bytes[i];
      if (b == 13 || b == 10)
        Flush();
      else
        FBuffer.Append(static_cast<Char>(b));
    }
    return ACount > 0 ? ACount : 0;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void BeforeDestruction() override
  {
    Flush();
    inherited::BeforeDestruction();
  }

  // Sends the buffered text; the buffer is empty before the receiver sees it, so a receiver
  // that raises does not get the same line twice.
  void Flush()
  {
    if (FBuffer.DataLength() == 0)
      return;
    String line = FBuffer.ToString();
    FBuffer.SetDataLength(0);
    if (FReceiver)
      FReceiver->Receive(line);
  }

private:
  TComPtr<IStringReceiver> FReceiver;
  TVYRStringBuilder FBuffer;
};
VYR_IMPLEMENT_CLASS(TLiveLogStream, TStream)

// Frees a live stream; the first error of a receiver is kept for the caller and the stream goes
// all the same (its buffer is empty by then).
void FreeLiveStream(TLiveLogStream*& AStream, std::exception_ptr& AError)
{
  TLiveLogStream* stream = AStream;
  AStream = nullptr;
  if (!stream)
    return;
  try
  {
    stream->Free();
  }
  catch (...)
  {
    if (!AError)
      AError = std::current_exception();
    stream->Free();
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Memory

void ZeroMemory(void* AAddress, size_t ACount)
{
  if (ACount)
    std::memset(AAddress, 0, ACount);
}

// ---------------------------------------------------------------------------------------------
// Operating system

TVYROSVersion vyOSVersion()
{
  uint64_t v = VersionOverride.load(std::memory_order_acquire);
  if (!v)
  {
    v = RunningVersion.load(std::memory_order_relaxed);
    if (!v)
    {
      TOSVersion os = TOSVersion::Current();
      v = PackVersion(static_cast<int32_t>(os.Major), static_cast<int32_t>(os.Minor), static_cast<int32_t>(os.Build));
      RunningVersion.store(v, std::memory_order_relaxed);
    }
  }
  return UnpackVersion(v);
}

void vyOSSetVersionOverride(const TVYROSVersion* AVersion)
{
  VersionOverride.store(AVersion ? PackVersion(AVersion->Major, AVersion->Minor, AVersion->Build) : 0,
      std::memory_order_release);
}

bool vyOSCheckVersion(int32_t AMajor, int32_t AMinor, int32_t ABuild)
{
  TVYROSVersion v = vyOSVersion();
  if (v.Major != AMajor)
    return v.Major > AMajor;
  if (v.Minor != AMinor)
    return v.Minor > AMinor;
  return ABuild < 0 || v.Build >= ABuild;
}

String vyOSGetDescription()
{
  TOSVersion os = TOSVersion::Current();
  TVYRStringBuilder* b = TVYRStringBuilder::Get(128);
  TLeaveGuard release([b] { b->Release(); });
  b->Append(os.Name())->Append(L" / ");
  b->Append(os.Major)->Append(L'.')->Append(os.Minor)->Append(L'.')->Append(os.Build);
  if (WineGetVersion && WineGetBuildId)
  {
    const char* version = WineGetVersion();
    const char* buildId = WineGetBuildId();
    b->Append(L" / Wine: ")->Append(UTF8ToString(version ? version : ""));
    b->Append(L" (")->Append(UTF8ToString(buildId ? buildId : ""))->Append(L')');
  }
  return b->ToString();
}

bool IsWine()
{
  int32_t v = WineOverride.load(std::memory_order_acquire);
  return v ? v == 2 : WineGetVersion != nullptr;
}

void vyOSSetWineOverride(const bool* AValue)
{
  WineOverride.store(AValue ? (*AValue ? 2 : 1) : 0, std::memory_order_release);
}

uint32_t vySetThreadErrorMode(uint32_t AMode)
{
  if (SetThreadErrorModeProc)
  {
    DWORD old = 0;
    if (!SetThreadErrorModeProc(AMode, &old))
      old = GetThreadErrorModeProc ? GetThreadErrorModeProc() : 0;
    return old;
  }
  return SetErrorMode(AMode);
}

void MinimizeMemoryUsage()
{
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

// ---------------------------------------------------------------------------------------------
// Libraries and modules

HMODULE vyLoadLibrary(const String& AFileName, uint32_t AFlags)
{
  // A relative folder would be resolved against the folder made current for the load, so the
  // name is made absolute first.
  String fileName = AFileName;
  String folder = vyExtractFilePath(AFileName);
  if (!folder.empty())
  {
    fileName = FullPathOf(AFileName);
    folder = vyExtractFilePath(fileName);
  }
  HMODULE result;
  DWORD error;
  {
    TLoadScope scope(folder);
    result = AFlags ? LoadLibraryExW(fileName.c_str(), nullptr, AFlags) : LoadLibraryW(fileName.c_str());
    error = GetLastError();
  }
  if (!result)
    SetLastError(error);
  return result;
}

void vyFreeLibrary(HMODULE& AModule)
{
  HMODULE module = AModule;
  AModule = nullptr;
  if (module)
    FreeLibrary(module);
}

void* vyGetProcAddress(HMODULE AModule, const char* AName)
{
  return AModule ? reinterpret_cast<void*>(GetProcAddress(AModule, AName)) : nullptr;
}

void* vyGetProcAddress(HMODULE AModule, const char* AName, bool& ASuccess)
{
  void* result = vyGetProcAddress(AModule, AName);
  if (!result)
    ASuccess = false;
  return result;
}

HMODULE vyModuleHandle(const String& AName)
{
  return GetModuleHandleW(AName.c_str());
}

String vyModuleFileName(HMODULE AModule)
{
  String result(MAX_PATH, L'\0');
  for (;;)
  {
    DWORD n = GetModuleFileNameW(AModule, result.data(), static_cast<DWORD>(result.size()));
    if (n < result.size() || result.size() >= 32768)
    {
      result.resize(n < result.size() ? n : 0);
      return result;
    }
    result.resize(result.size() * 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Interfaces, HRESULT and errors

HRESULT vyGetInterfaceExIntf(IUnknown* AIntf, const GUID& AIID, void** AObj)
{
  if (!AIntf)
  {
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  return AIntf->QueryInterface(AIID, AObj);
}

HRESULT vyGetInterfaceExObject(TObject* AObject, const GUID& AIID, void** AObj)
{
  if (!AObject)
  {
    *AObj = nullptr;
    return E_HANDLE;
  }
  return SupportsObject(AObject, AIID, AObj) ? S_OK : E_NOINTERFACE;
}

String vyLastSystemErrorMessage()
{
  return SysErrorMessage(GetLastError());
}

HRESULT vyLastSystemErrorHRESULT()
{
  DWORD code = GetLastError();
  return code == 0 ? E_FAIL : static_cast<HRESULT>(0x80070000u | (code & 0xFFFF));
}

String vyGenerateGUID()
{
  GUID guid;
  wchar_t buf[40];
  if (FAILED(CoCreateGuid(&guid)))
    return String();
  int n = StringFromGUID2(guid, buf, 40);
  return n > 1 ? String(buf, n - 1) : String();
}

String vyObjectUID(const TObject* AObject)
{
  return IntToHex(reinterpret_cast<uintptr_t>(AObject), 16);
}

// ---------------------------------------------------------------------------------------------
// Windows and processes

String vyGetClassName(HWND AWnd)
{
  wchar_t buf[65];
  int n = GetClassNameW(AWnd, buf, 65);
  return n > 0 ? String(buf, n) : String();
}

HWND vyFindWindow(const String& AClassName)
{
  return FindWindowW(AClassName.c_str(), nullptr);
}

TRect vyGetWindowRect(HWND AWnd)
{
  RECT r;
  return GetWindowRect(AWnd, &r) ? TRect(r) : NullRect;
}

bool vyIsOurWindow(HWND AWnd)
{
  DWORD pid = 0;
  return AWnd && GetWindowThreadProcessId(AWnd, &pid) && pid == GetCurrentProcessId();
}

bool vyGetProcessFileName(HWND AWnd, String& AFileName)
{
  AFileName.clear();
  DWORD pid = 0;
  if (!AWnd || !GetWindowThreadProcessId(AWnd, &pid))
    return false;
  TScopedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.Get())
    return false;
  wchar_t buf[MAX_PATH];
  DWORD n = K32GetModuleFileNameExW(process.Get(), nullptr, buf, MAX_PATH);
  AFileName.assign(buf, n < MAX_PATH ? n : 0);
  return true;
}

bool TVYRProcess::Execute(const String& ACommandLine, TExecuteOptions AOptions, TStream* AOutputData,
    TStream* AErrorData, uint32_t* AExitCode)
{
  bool wait = AOptions.Contains(eoWaitForTerminate);
  bool capture = wait && (AOutputData || AErrorData);

  STARTUPINFOEXW si = {};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = AOptions.Contains(eoShowGUI) ? SW_SHOWNORMAL : SW_HIDE;

  TScopedHandle outRead, outWrite, errRead, errWrite;
  TScopedAttributeList attributes;
  HANDLE inherited[2] = {};
  DWORD creationFlags = 0;
  BOOL inheritHandles = FALSE;
  if (capture)
  {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    if (!CreatePipe(outRead.Receive(), outWrite.Receive(), &sa, 0) ||
        !CreatePipe(errRead.Receive(), errWrite.Receive(), &sa, 0))
      return false;
    // Our ends stay ours; the child gets the two write ends and nothing else of this process,
    // so a handle another thread made inheritable does not leak into it (and a long-lived
    // child cannot keep someone else's pipe open).
    SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    inherited[0] = outWrite.Get();
    inherited[1] = errWrite.Get();
    if (!attributes.Initialize(1) ||
        !UpdateProcThreadAttribute(attributes.List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
            sizeof(inherited), nullptr, nullptr))
      return false;
    si.lpAttributeList = attributes.List();
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdOutput = outWrite.Get();
    si.StartupInfo.hStdError = errWrite.Get();
    creationFlags = EXTENDED_STARTUPINFO_PRESENT;
    inheritHandles = TRUE;
  }

  String commandLine = ACommandLine; // CreateProcessW may write into it
  PROCESS_INFORMATION pi = {};
  BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inheritHandles, creationFlags,
      nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD error = GetLastError();
  // The child holds its own copies now; ours would keep the pipes open after it ends.
  outWrite.Close();
  errWrite.Close();
  if (!created)
  {
    SetLastError(error);
    return false;
  }
  TScopedHandle process(pi.hProcess), thread(pi.hThread);

  // A console child has no message queue and answers at once.
  if (WaitForInputIdle(pi.hProcess, 5000) == WAIT_TIMEOUT)
  {
    SetLastError(WAIT_TIMEOUT);
    return false;
  }
  if (!wait)
    return true;

  if (capture)
  {
    TBytes buffer;
    for (;;)
    {
      DrainPipe(errRead.Get(), AErrorData, buffer);
      DrainPipe(outRead.Get(), AOutputData, buffer);
      if (WaitForSingleObject(pi.hProcess, 10) != WAIT_TIMEOUT)
        break;
    }
    DrainPipe(errRead.Get(), AErrorData, buffer);
    DrainPipe(outRead.Get(), AOutputData, buffer);
  }
  else
    WaitForSingleObject(pi.hProcess, INFINITE);

  if (AExitCode)
  {
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    *AExitCode = code;
  }
  return true;
}

bool TVYRProcess::Execute(const String& ACommandLine, IStringReceiver* AReceiver, TExecuteOptions AOptions)
{
  TLiveLogStream* output = nullptr;
  TLiveLogStream* errors = nullptr;
  std::exception_ptr error;
  bool result = false;
  {
    // Both streams go; a receiver's error on the way is reported, after the one that stopped
    // the run.
    TFailureGuard freeStreams([&] {
      std::exception_ptr receiverError;
      FreeLiveStream(output, receiverError);
      FreeLiveStream(errors, receiverError);
      if (receiverError)
        std::rethrow_exception(receiverError);
    });
    if (AReceiver)
    {
      output = New<TLiveLogStream>(AReceiver);
      errors = New<TLiveLogStream>(AReceiver);
      AReceiver->Receive(L"Executing: " + ACommandLine);
    }
    uint32_t exitCode = 0;
    if (Execute(ACommandLine, AOptions, output, errors, &exitCode))
      result = exitCode == 0;
    else if (AReceiver)
      AReceiver->Receive(vyLastSystemErrorMessage());
  }
  // Freeing sends what is left in the buffers.
  FreeLiveStream(output, error);
  FreeLiveStream(errors, error);
  if (error)
    std::rethrow_exception(error);
  return result;
}

String TVYRProcess::ExecuteToString(const String& ACommandLine)
{
  TMemoryStream* output = New<TMemoryStream>();
  TFreeGuard freeOutput(output);
  Execute(ACommandLine, {eoWaitForTerminate}, output, nullptr, nullptr);
  return TEncoding::ANSI()->GetString(static_cast<const uint8_t*>(output->Memory()), static_cast<size_t>(output->Size()));
}

bool TVYRProcess::IsWow64(HANDLE AProcess)
{
  auto isWow64Process = ProcOf<TIsWow64Process>(L"kernel32.dll", "IsWow64Process");
  BOOL wow64 = FALSE;
  return isWow64Process && isWow64Process(AProcess, &wow64) && wow64;
}

bool TVYRProcess::IsWow64Window(HWND AWnd)
{
  DWORD pid = 0;
  if (!AWnd || !GetWindowThreadProcessId(AWnd, &pid))
    return false;
  TScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process.Get() && IsWow64(process.Get());
}

bool TVYRProcess::Wow64SetFileSystemRedirection(bool AEnable)
{
  auto enable = ProcOf<TWow64EnableWow64FsRedirection>(L"kernel32.dll", "Wow64EnableWow64FsRedirection");
  return enable && enable(AEnable ? TRUE : FALSE);
}

// ---------------------------------------------------------------------------------------------
// Safe

bool Safe::AreEquals(const TObject* A, const TObject* B)
{
  if (A == B)
    return true;
  if (!A)
    return false;
  try
  {
    return A->Equals(B);
  }
  catch (...)
  {
    return false;
  }
}

void Safe::Call(const std::function<void()>& AProc)
{
  try
  {
    if (AProc)
      AProc();
  }
  catch (...)
  {
  }
}

bool Safe::Cast(TObject* AObject, TClass AClass, TObject*& ARef)
{
  if (AObject && AClass && AObject->InheritsFrom(AClass))
  {
    ARef = AObject;
    return true;
  }
  ARef = nullptr;
  return false;
}

void Safe::FreeObjectCore(TObject* AObj)
{
  try
  {
    AObj->Free();
  }
  catch (...)
  {
  }
}

void Safe::ReleaseCore(IUnknown* AIntf)
{
  try
  {
    if (AIntf)
      AIntf->Release();
  }
  catch (...)
  {
  }
}

String Safe::ToString(const TObject* AObject)
{
  if (!AObject)
    return String();
  try
  {
    return AObject->ToString();
  }
  catch (...)
  {
    return String();
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_Common_Initialization()
{
  WineGetVersion = ProcOf<TWineGetVersion>(L"ntdll.dll", "wine_get_version");
  WineGetBuildId = ProcOf<TWineGetVersion>(L"ntdll.dll", "wine_get_build_id");
  GetThreadErrorModeProc = ProcOf<TGetThreadErrorMode>(L"kernel32.dll", "GetThreadErrorMode");
  SetThreadErrorModeProc = ProcOf<TSetThreadErrorMode>(L"kernel32.dll", "SetThreadErrorMode");
  InvariantFormatSettings = TFormatSettings::Invariant();
}

void VYR_Utils_Common_Finalization()
{
  InvariantFormatSettings = TFormatSettings();
}
