// Common helpers of the library: memory routines, the operating-system version and the Wine
// probe, library loading, interface queries, HRESULT and last-error helpers, window and process
// queries, the child-process runner, the three-state Boolean, exception-proof operations and the
// shared constants.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.Types.h"

// windows.h makes ZeroMemory a macro for memset; the library's ZeroMemory is a real routine
// with the same meaning, so the macro goes and every later use of the name calls the routine.
#ifdef ZeroMemory
#undef ZeroMemory
#endif

// ---------------------------------------------------------------------------------------------
// Shared types

// A setting that can defer to a default.
enum class TVYRBoolean : uint8_t { Default, False, True };

struct VYR_API TVYRBooleanHelper
{
  // True or False, never Default.
  static constexpr TVYRBoolean From(bool AValue) { return AValue ? TVYRBoolean::True : TVYRBoolean::False; }
  // The Boolean meaning of the value; Default gives ADefault.
  static constexpr bool ActualValue(TVYRBoolean AValue, bool ADefault)
  {
    return AValue == TVYRBoolean::Default ? ADefault : AValue == TVYRBoolean::True;
  }
};

enum TExecuteOption : uint8_t { eoWaitForTerminate, eoShowGUI };
using TExecuteOptions = TSet<TExecuteOption, 8>;

// Takes text line by line (the child-process runner reports to it).
struct IStringReceiver : IUnknown
{
  virtual void Receive(const String& AText) = 0;
};
VYR_DECLARE_IID(IStringReceiver, 0x5d1e8c2a, 0x47b3, 0x4f06, 0x8e, 0x91, 0x2a, 0x6c, 0x0d, 0x3b, 0x71, 0x01)

// Gives the object behind an interface.
struct IObject : IUnknown
{
  virtual TObject* Instance() = 0;
};
VYR_DECLARE_IID(IObject, 0x5d1e8c2a, 0x47b3, 0x4f06, 0x8e, 0x91, 0x2a, 0x6c, 0x0d, 0x3b, 0x71, 0x02)

// The callback of enumerations that report strings.
using TVYRStringEnumProc = std::function<void(const String& AValue)>;

// An object reference or a handle, whichever a slot holds.
using TObjHandle = uint64_t;
using PObjHandle = TObjHandle*;
// Points to an interface variable.
using PInterface = IInterface**;

class VYR_API TVYREnumHelper : public TObject
{
  VYR_CLASS(TVYREnumHelper, TObject)
};

// ---------------------------------------------------------------------------------------------
// Shared constants

constexpr TPoint NullPoint(0, 0);
constexpr TSize NullSize(0, 0);
constexpr TRect NullRect(0, 0, 0, 0);
constexpr TPoint InvalidPoint(-1, -1);
constexpr TSize InvalidSize(-1, -1);
// Indexed by a Boolean: false gives -1, true gives 1.
constexpr int32_t Signs[2] = {-1, 1};

// Number and date settings of the invariant culture ("." as decimal separator), for numbers that
// become stored text; filled by the module's start-up.
extern VYR_API TFormatSettings InvariantFormatSettings;

// ---------------------------------------------------------------------------------------------
// Memory

// Clears the variable first, then frees the block it pointed to (nil is ignored).
template <class T>
inline void FreeMemAndNil(T*& P)
{
  T* p = P;
  P = nullptr;
  if (p)
    FreeMem(const_cast<void*>(static_cast<const void*>(p)));
}

// Fills ACount bytes at AAddress with zeros.
VYR_API void ZeroMemory(void* AAddress, size_t ACount);

// ---------------------------------------------------------------------------------------------
// Operating system

// A Windows version as vyOSCheckVersion compares it.
struct VYR_API TVYROSVersion
{
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = 0;
};

// True when the system's version is at least Major.Minor.Build (compared in this order); a
// negative ABuild leaves the build out. Every branch on the Windows version goes through here.
VYR_API bool vyOSCheckVersion(int32_t AMajor, int32_t AMinor, int32_t ABuild = -1);
// The version vyOSCheckVersion compares with: the running system's, or the one put in its place.
VYR_API TVYROSVersion vyOSVersion();
// Puts AVersion in place of the running system's version for every version check (tests use
// it to take the branches of other Windows versions); nil returns to the running system's.
VYR_API void vyOSSetVersionOverride(const TVYROSVersion* AVersion);
// "Windows 10 / 10.0.19045", under Wine followed by " / Wine: 8.0 (build id)".
VYR_API String vyOSGetDescription();
// True when the process runs under Wine (found by the module's start-up), or the value put in
// its place. Every branch on Wine goes through here.
VYR_API bool IsWine();
// Puts AValue in place of the Wine probe for every IsWine check (tests use it to take the
// branches of the other side); nil returns to the probe.
VYR_API void vyOSSetWineOverride(const bool* AValue);
// Sets the calling thread's error mode (the process's where the system has no thread error
// mode) and returns the previous mode.
VYR_API uint32_t vySetThreadErrorMode(uint32_t AMode);
// Asks the system to trim the process's working set to the smallest.
VYR_API void MinimizeMemoryUsage();

// ---------------------------------------------------------------------------------------------
// Libraries and modules

// Loads a library with its own folder as the current directory, so that libraries it depends on
// are found beside it, and without the system's error box; 0 on failure, with the loader's last
// error kept. AFlags other than 0 go to LoadLibraryEx. Loads from several threads take turns,
// so that each finds its own folder current and the process's folder is back afterwards.
VYR_API HMODULE vyLoadLibrary(const String& AFileName, uint32_t AFlags = 0);
// Frees the library (when not 0) and clears the variable.
VYR_API void vyFreeLibrary(HMODULE& AModule);
// The address of an exported routine, nil when it is missing.
VYR_API void* vyGetProcAddress(HMODULE AModule, const char* AName);
// As above; ASuccess becomes false when the routine is missing and never true again, so a
// series of look-ups is tested once at the end.
VYR_API void* vyGetProcAddress(HMODULE AModule, const char* AName, bool& ASuccess);
// A module already loaded in the process, 0 when none.
VYR_API HMODULE vyModuleHandle(const String& AName);
// The full file name of a loaded module.
VYR_API String vyModuleFileName(HMODULE AModule);

// ---------------------------------------------------------------------------------------------
// Interfaces, HRESULT and errors

constexpr TVYRBoolean IfThen(bool ACondition, TVYRBoolean ATrueValue, TVYRBoolean AFalseValue)
{
  return ACondition ? ATrueValue : AFalseValue;
}

// Queries an interface of an object (through its interface table) or of an interface (through
// QueryInterface). The result holds a reference; on failure it is cleared.
template <class O>
bool vyGetInterface(O* AInstance, const GUID& AIID, void** AIntf)
{
  return Supports(AInstance, AIID, AIntf);
}
template <class O, class I>
bool vyGetInterface(O* AInstance, const GUID& AIID, TComPtr<I>& AIntf)
{
  return Supports(AInstance, AIID, reinterpret_cast<void**>(AIntf.ReleaseAndGetAddressOf()));
}

// The query's own result for an interface (E_NOINTERFACE for nil); for an object S_OK,
// E_NOINTERFACE, or E_HANDLE when the object is nil. On success AObj holds a reference.
VYR_API HRESULT vyGetInterfaceExIntf(IUnknown* AIntf, const GUID& AIID, void** AObj);
VYR_API HRESULT vyGetInterfaceExObject(TObject* AObject, const GUID& AIID, void** AObj);
template <class O>
HRESULT vyGetInterfaceEx(O* AInstance, const GUID& AIID, void** AObj)
{
  if constexpr (std::is_base_of_v<TObject, O>)
    return vyGetInterfaceExObject(AInstance, AIID, AObj);
  else
    return vyGetInterfaceExIntf(AInstance, AIID, AObj);
}
inline HRESULT vyGetInterfaceEx(std::nullptr_t, const GUID&, void** AObj)
{
  *AObj = nullptr;
  return E_NOINTERFACE;
}

constexpr bool Succeeded(HRESULT AValue)
{
  return AValue >= 0;
}
constexpr bool Failed(HRESULT AValue)
{
  return AValue < 0;
}
constexpr HRESULT vyBoolToHRESULT(bool AValue)
{
  return AValue ? S_OK : E_FAIL;
}
// The system's text for the calling thread's last error code.
VYR_API String vyLastSystemErrorMessage();
// E_FAIL when the last error code is 0, else the code as a Win32 HRESULT.
VYR_API HRESULT vyLastSystemErrorHRESULT();
// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
VYR_API String vyGenerateGUID();
// The object's address as 16 upper-case hexadecimal digits.
VYR_API String vyObjectUID(const TObject* AObject);

// ---------------------------------------------------------------------------------------------
// Windows and processes

// The window's class name (at most 64 characters).
VYR_API String vyGetClassName(HWND AWnd);
// The first top-level window of the class, whatever its title.
VYR_API HWND vyFindWindow(const String& AClassName);
// The window's screen rectangle, NullRect when the query fails.
VYR_API TRect vyGetWindowRect(HWND AWnd);
// True when the window exists in this process.
VYR_API bool vyIsOurWindow(HWND AWnd);
// The file name of the window's process; true once the process could be opened, even when the
// name comes back empty.
VYR_API bool vyGetProcessFileName(HWND AWnd, String& AFileName);

class VYR_API TVYRProcess : public TObject
{
  VYR_CLASS(TVYRProcess, TObject)
public:
  // Starts a command line. With eoWaitForTerminate and a stream, the child's standard output
  // and standard error are captured into the streams (nil discards them) until it ends. True
  // when the child started (and, with a message queue, became idle within 5 s); AExitCode
  // gets the exit code of a child that was waited for.
  static bool Execute(const String& ACommandLine, TExecuteOptions AOptions, TStream* AOutputData,
      TStream* AErrorData, uint32_t* AExitCode = nullptr);
  // Runs with the child's output sent line by line to AReceiver (which may be nil). True when
  // the child started and ended with exit code 0.
  static bool Execute(const String& ACommandLine, IStringReceiver* AReceiver, TExecuteOptions AOptions);
  // Runs to the end and gives the child's standard output, read in the system ANSI code page.
  static String ExecuteToString(const String& ACommandLine);

  // Always false: the library runs as a 64-bit process.
  static bool IsWow64() { return false; }
  // True when the process is a 32-bit process on a 64-bit system.
  static bool IsWow64(HANDLE AProcess);
  static bool IsWow64Window(HWND AWnd);
  // Switches the calling thread's file-system redirection; false where the system has none.
  static bool Wow64SetFileSystemRedirection(bool AEnable);
};

// ---------------------------------------------------------------------------------------------
// Operations that never let an exception out

class VYR_API Safe : public TObject
{
  VYR_CLASS(Safe, TObject)
public:
  // True for the same reference; false when A is nil or A's equality test raises.
  static bool AreEquals(const TObject* A, const TObject* B);
  static void Call(const std::function<void()>& AProc);
  // True, with ARef = AObject, when the object is assigned and of the class or a descendant.
  static bool Cast(TObject* AObject, TClass AClass, TObject*& ARef);
  template <class T>
  static bool Cast(TObject* AObject, T*& ARef)
  {
    TObject* ref;
    bool result = Cast(AObject, T::StaticClass(), ref);
    ARef = static_cast<T*>(ref);
    return result;
  }
  // Clears the variable first, then frees the object.
  template <class T>
  static void FreeObject(T*& AObj)
  {
    T* obj = AObj;
    AObj = nullptr;
    if (obj)
      FreeObjectCore(obj);
  }
  // Releases the interface and clears the variable, also when the release raises.
  template <class I>
  static void Release(TComPtr<I>& AIntf)
  {
    ReleaseCore(AIntf.Detach());
  }
  template <class I>
  static void Release(I*& AIntf)
  {
    I* intf = AIntf;
    AIntf = nullptr;
    ReleaseCore(intf);
  }
  // Clears the variable without releasing its reference.
  template <class I>
  static void WeakRelease(TComPtr<I>& AIntf)
  {
    AIntf.Detach();
  }
  template <class I>
  static void WeakRelease(I*& AIntf)
  {
    AIntf = nullptr;
  }
  // The object's text form, empty for nil.
  static String ToString(const TObject* AObject);

private:
  static void FreeObjectCore(TObject* AObj);
  static void ReleaseCore(IUnknown* AIntf);
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Common_Initialization();
void VYR_Utils_Common_Finalization();
