#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.Common.h"
#include "VYR.Classes.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace
{
// Collects the lines a child-process run reports.
class TLineCollector : public TVYRInterfacedObject, public IStringReceiver
{
  VYR_CLASS(TLineCollector, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IStringReceiver)
  VYR_INTERFACES_END
public:
  std::vector<String> Lines;
  String RaiseOn; // a line that the receiver refuses
  void Receive(const String& AText) override
  {
    if (!RaiseOn.empty() && AText == RaiseOn)
      throw EInvalidOperation(L"cannot take " + AText);
    Lines.push_back(AText);
  }
};

// Puts the running system's version back when a test that replaced it ends.
struct TVersionOverrideScope
{
  explicit TVersionOverrideScope(const TVYROSVersion& AVersion) { vyOSSetVersionOverride(&AVersion); }
  ~TVersionOverrideScope() { vyOSSetVersionOverride(nullptr); }
};

String ExeFolder()
{
  String exe = vyModuleFileName(nullptr);
  return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

String TempFolder()
{
  wchar_t buf[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buf);
  String path(buf, n);
  // The long form, so that it compares equal with what GetCurrentDirectory reports.
  DWORD m = GetLongPathNameW(path.c_str(), buf, MAX_PATH);
  if (m > 0 && m < MAX_PATH)
    path.assign(buf, m);
  if (!path.empty() && path.back() == L'\\')
    path.pop_back();
  return path;
}

String CurrentDir()
{
  wchar_t buf[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
  return String(buf, n);
}

// Keeps the process's current directory for the length of a test.
struct TCurrentDirScope
{
  String Saved = CurrentDir();
  ~TCurrentDirScope() { SetCurrentDirectoryW(Saved.c_str()); }
};

// The stream's bytes, each as the character of the same code.
String StreamText(TMemoryStream* AStream)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(AStream->Memory());
  return String(bytes, bytes + AStream->Size());
}

String Lower(String S)
{
  for (auto& c : S)
    c = static_cast<Char>(std::towlower(c));
  return S;
}
} // namespace

VYR_IMPLEMENT_CLASS(TLineCollector, TVYRInterfacedObject)

// ---------------------------------------------------------------------------------------------
// Memory

TEST(UtilsCommon, FreeMemAndNil)
{
  int32_t* p = static_cast<int32_t*>(GetMem(64));
  FreeMemAndNil(p);
  EXPECT_EQ(nullptr, p);
  FreeMemAndNil(p); // nil: nothing to do
  EXPECT_EQ(nullptr, p);
  void* v = AllocMem(8);
  FreeMemAndNil(v);
  EXPECT_EQ(nullptr, v);
}

TEST(UtilsCommon, ZeroMemoryIsTheLibraryRoutine)
{
  uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
  ZeroMemory(buf + 1, 3);
  const uint8_t expected[6] = {1, 0, 0, 0, 5, 6};
  EXPECT_EQ(0, std::memcmp(buf, expected, 6));
  // A routine, not the system header's macro: its address can be taken.
  void (*fn)(void*, size_t) = &ZeroMemory;
  fn(buf, 6);
  EXPECT_EQ(0, buf[5]);
}

// ---------------------------------------------------------------------------------------------
// Shared types and constants

TEST(UtilsCommon, ThreeStateBoolean)
{
  EXPECT_EQ(0, static_cast<int>(TVYRBoolean::Default));
  EXPECT_EQ(1, static_cast<int>(TVYRBoolean::False));
  EXPECT_EQ(2, static_cast<int>(TVYRBoolean::True));
  EXPECT_EQ(TVYRBoolean::True, TVYRBooleanHelper::From(true));
  EXPECT_EQ(TVYRBoolean::False, TVYRBooleanHelper::From(false)); // never Default
  struct
  {
    TVYRBoolean Value;
    bool Default;
    bool Expected;
  } cases[] = {
      {TVYRBoolean::Default, true, true},
      {TVYRBoolean::Default, false, false},
      {TVYRBoolean::False, true, false},
      {TVYRBoolean::True, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, TVYRBooleanHelper::ActualValue(c.Value, c.Default)) << static_cast<int>(c.Value);
  EXPECT_EQ(TVYRBoolean::Default, IfThen(true, TVYRBoolean::Default, TVYRBoolean::True));
  EXPECT_EQ(TVYRBoolean::True, IfThen(false, TVYRBoolean::Default, TVYRBoolean::True));
}

TEST(UtilsCommon, SharedConstants)
{
  EXPECT_EQ(TPoint(0, 0), NullPoint);
  EXPECT_EQ(TSize(0, 0), NullSize);
  EXPECT_EQ(TRect(0, 0, 0, 0), NullRect);
  EXPECT_EQ(TPoint(-1, -1), InvalidPoint);
  EXPECT_EQ(TSize(-1, -1), InvalidSize);
  EXPECT_EQ(-1, Signs[false]);
  EXPECT_EQ(1, Signs[true]);
  EXPECT_EQ(8u, sizeof(TObjHandle));
}

TEST(UtilsCommon, InvariantFormatSettingsFilledAtStartUp)
{
  EXPECT_EQ(L'.', InvariantFormatSettings.DecimalSeparator);
  EXPECT_EQ(L"1234.50", FormatFloat(L"0.00", 1234.5, InvariantFormatSettings));
  EXPECT_EQ(L"2.25", FloatToStr(2.25, InvariantFormatSettings));
}

// ---------------------------------------------------------------------------------------------
// Operating system

TEST(UtilsCommonOS, CheckVersionAgainstAnOverride)
{
  struct
  {
    TVYROSVersion System;
    int32_t Major, Minor, Build;
    bool Expected;
  } cases[] = {
      // Windows 11 and Windows 10 share 10.0; only the build tells them apart.
      {{10, 0, 22000}, 10, 0, 22000, true},
      {{10, 0, 22631}, 10, 0, 22000, true},
      {{10, 0, 19045}, 10, 0, 22000, false},
      {{10, 0, 19045}, 10, 0, -1, true},
      {{10, 0, 22000}, 10, 0, -1, true},
      // A higher major passes whatever minor and build are asked.
      {{10, 0, 10240}, 6, 3, 99999, true},
      {{10, 0, 10240}, 6, 1, -1, true},
      // A higher minor of the same major passes any build; a lower one fails.
      {{6, 3, 9600}, 6, 2, 99999, true},
      {{6, 1, 7601}, 6, 2, 0, false},
      {{6, 1, 7601}, 10, 0, -1, false},
      {{10, 0, 0}, 11, 0, 0, false},
  };
  for (const auto& c : cases)
  {
    TVersionOverrideScope scope(c.System);
    EXPECT_EQ(c.Expected, vyOSCheckVersion(c.Major, c.Minor, c.Build))
        << c.System.Major << "." << c.System.Minor << "." << c.System.Build << " vs " << c.Major << "." << c.Minor
        << "." << c.Build;
  }
}

TEST(UtilsCommonOS, CheckVersionUsesTheRunningSystemWithoutOverride)
{
  vyOSSetVersionOverride(nullptr);
  TOSVersion os = TOSVersion::Current();
  TVYROSVersion v = vyOSVersion();
  EXPECT_EQ(static_cast<int32_t>(os.Major), v.Major);
  EXPECT_EQ(static_cast<int32_t>(os.Minor), v.Minor);
  EXPECT_EQ(static_cast<int32_t>(os.Build), v.Build);
  EXPECT_TRUE(vyOSCheckVersion(v.Major, v.Minor, v.Build));
  EXPECT_FALSE(vyOSCheckVersion(v.Major, v.Minor, v.Build + 1));
  {
    TVersionOverrideScope scope({10, 0, 22000});
    EXPECT_TRUE(vyOSCheckVersion(10, 0, 22000));
  }
  // Back to the running system (the Wine prefix reports Windows 10 before build 22000).
  EXPECT_EQ(vyOSCheckVersion(v.Major, v.Minor, v.Build + 1), false);
  if (IsWine())
  {
    EXPECT_TRUE(vyOSCheckVersion(10, 0, -1));
    EXPECT_FALSE(vyOSCheckVersion(10, 0, 22000));
  }
}

TEST(UtilsCommonOS, WineIsDetectedAndDescribed)
{
  using TText = const char*(__cdecl*)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto version = reinterpret_cast<TText>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  auto build = reinterpret_cast<TText>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_build_id")));
  // The tests run under Wine.
  ASSERT_NE(nullptr, version);
  ASSERT_NE(nullptr, build);
  EXPECT_TRUE(IsWine());

  TOSVersion os = TOSVersion::Current();
  String expected = Format(L"%s / %d.%d.%d / Wine: %s (%s)",
      {os.Name(), os.Major, os.Minor, os.Build, UTF8ToString(version()), UTF8ToString(build())});
  EXPECT_EQ(U8(expected), U8(vyOSGetDescription()));
  EXPECT_EQ(0u, vyOSGetDescription().find(L"Windows 10 / 10.0.")); // the prefix is pinned to Windows 10

  // An override answers for the probe until it is taken back.
  const bool off = false, on = true;
  vyOSSetWineOverride(&off);
  EXPECT_FALSE(IsWine());
  vyOSSetWineOverride(&on);
  EXPECT_TRUE(IsWine());
  vyOSSetWineOverride(&off);
  vyOSSetWineOverride(nullptr);
  EXPECT_TRUE(IsWine());
}

TEST(UtilsCommonOS, ThreadErrorModeIsPerThread)
{
  DWORD before = GetThreadErrorMode();
  UINT processMode = GetErrorMode();
  DWORD mode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  EXPECT_EQ(before, vySetThreadErrorMode(mode));
  EXPECT_EQ(mode, GetThreadErrorMode());
  EXPECT_EQ(processMode, GetErrorMode());
  EXPECT_EQ(mode, vySetThreadErrorMode(before));
  EXPECT_EQ(before, GetThreadErrorMode());
  MinimizeMemoryUsage(); // must simply not fail
}

// ---------------------------------------------------------------------------------------------
// Libraries and modules

TEST(UtilsCommonLibraries, LoadRestoresCurrentDirectoryAndErrorMode)
{
  TCurrentDirScope keep;
  String temp = TempFolder();
  ASSERT_TRUE(SetCurrentDirectoryW(temp.c_str()));
  DWORD mode = GetThreadErrorMode();

  HMODULE lib = vyLoadLibrary(ExeFolder() + L"zlib1.dll");
  EXPECT_NE(nullptr, lib);
  EXPECT_NE(nullptr, vyGetProcAddress(lib, "inflate"));
  EXPECT_EQ(U8(temp), U8(CurrentDir()));
  EXPECT_EQ(mode, GetThreadErrorMode());
  vyFreeLibrary(lib);
  EXPECT_EQ(nullptr, lib);

  // With flags, through the extended loader.
  lib = vyLoadLibrary(ExeFolder() + L"zlib1.dll", LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_NE(nullptr, lib);
  EXPECT_EQ(U8(temp), U8(CurrentDir()));
  vyFreeLibrary(lib);

  // A failed load keeps the loader's error for the caller and restores just the same.
  SetLastError(0);
  lib = vyLoadLibrary(temp + L"\\quvo-no-such-library.dll");
  EXPECT_EQ(nullptr, lib);
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_EQ(U8(temp), U8(CurrentDir()));
  EXPECT_EQ(mode, GetThreadErrorMode());

  lib = vyLoadLibrary(temp + L"\\quvo-no-such-folder\\x.dll");
  EXPECT_EQ(nullptr, lib);
  EXPECT_EQ(U8(temp), U8(CurrentDir()));
}

TEST(UtilsCommonLibraries, LoadResolvesRelativeFoldersAgainstTheCallersDirectory)
{
  TCurrentDirScope keep;
  // From the parent of the test folder, "bin\zlib1.dll" names the library; it must not be
  // looked for in "bin\bin" once "bin" has been made current for the load.
  String folder = ExeFolder();
  folder.pop_back();
  size_t cut = folder.find_last_of(L'\\');
  String parent = folder.substr(0, cut);
  String name = folder.substr(cut + 1);
  ASSERT_TRUE(SetCurrentDirectoryW(parent.c_str()));
  HMODULE lib = vyLoadLibrary(name + L"\\zlib1.dll");
  EXPECT_NE(nullptr, lib);
  EXPECT_EQ(U8(parent), U8(CurrentDir()));
  vyFreeLibrary(lib);
}

namespace
{
// Loads and frees one library over and over, from its own thread.
struct TLoadLoop
{
  String FileName;
  int32_t Failures = 0;
  std::atomic<bool> Stop{false};

  static DWORD WINAPI Run(void* AParam)
  {
    auto* self = static_cast<TLoadLoop*>(AParam);
    for (int i = 0; i < 300 && !self->Stop; ++i)
    {
      HMODULE lib = vyLoadLibrary(self->FileName);
      if (!lib)
        ++self->Failures;
      vyFreeLibrary(lib);
    }
    return 0;
  }
};
} // namespace

TEST(UtilsCommonLibraries, LoadsFromTwoThreadsLeaveTheCurrentDirectoryAlone)
{
  TCurrentDirScope keep;
  String temp = TempFolder();
  ASSERT_TRUE(SetCurrentDirectoryW(temp.c_str()));
  TFileTestFolder root;
  // The same library copied into two folders, one for each thread.
  auto* loops = new TLoadLoop[2];
  for (int i = 0; i < 2; ++i)
  {
    String folder = root / (L"lib" + IntToStr(i));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    loops[i].FileName = folder + L"\\zlib1.dll";
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"zlib1.dll").c_str(), loops[i].FileName.c_str(), TRUE));
  }
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i)
  {
    threads[i] = CreateThread(nullptr, 0, &TLoadLoop::Run, &loops[i], 0, nullptr);
    ASSERT_NE(nullptr, threads[i]);
  }
  // Loading goes through the loader's lock and Wine's server, which a loaded machine makes slow:
  // the bound only catches a deadlock. Threads still loading at the process's end would hold the
  // loader's lock while the exit needs it, so they are stopped before the test fails.
  bool finished = WaitForMultipleObjects(2, threads, TRUE, 180000) == WAIT_OBJECT_0;
  if (!finished)
  {
    loops[0].Stop = loops[1].Stop = true;
    WaitForMultipleObjects(2, threads, TRUE, 30000);
  }
  for (HANDLE h : threads)
    CloseHandle(h);
  ASSERT_TRUE(finished) << "the loading threads did not finish";
  EXPECT_EQ(0, loops[0].Failures);
  EXPECT_EQ(0, loops[1].Failures);
  delete[] loops;
  EXPECT_EQ(U8(temp), U8(CurrentDir()));
}

TEST(UtilsCommonLibraries, ProcAddressesAndModules)
{
  HMODULE kernel = vyModuleHandle(L"kernel32.dll");
  ASSERT_NE(nullptr, kernel);
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), kernel);
  EXPECT_EQ(nullptr, vyModuleHandle(L"quvo-not-loaded.dll"));

  // One missing name in the middle leaves Success false, whatever follows.
  bool success = true;
  EXPECT_NE(nullptr, vyGetProcAddress(kernel, "GetTickCount", success));
  EXPECT_EQ(nullptr, vyGetProcAddress(kernel, "QuvoNoSuchEntryPoint", success));
  EXPECT_NE(nullptr, vyGetProcAddress(kernel, "GetCurrentProcessId", success));
  EXPECT_FALSE(success);
  success = true;
  vyGetProcAddress(kernel, "GetTickCount", success);
  EXPECT_TRUE(success);
  EXPECT_EQ(nullptr, vyGetProcAddress(nullptr, "GetTickCount"));

  HMODULE none = nullptr;
  vyFreeLibrary(none); // nothing to do
  EXPECT_EQ(nullptr, none);

  String name = vyModuleFileName(vyModuleHandle(L"QUVO.Runtime.dll"));
  ASSERT_GT(name.size(), 17u);
  EXPECT_EQ(L"\\quvo.runtime.dll", Lower(name.substr(name.size() - 17)));
  EXPECT_EQ(U8(ExeFolder()), U8(name.substr(0, name.size() - 16)));
}

// ---------------------------------------------------------------------------------------------
// Interfaces, HRESULT and errors

TEST(UtilsCommonInterfaces, GetInterfaceFromObjectsAndInterfaces)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  TLineCollector* obj = static_cast<TLineCollector*>(keep.Get());
  EXPECT_EQ(1, obj->RefCount());

  TComPtr<IStringReceiver> receiver;
  EXPECT_TRUE(vyGetInterface(static_cast<TObject*>(obj), IIDOf<IStringReceiver>(), receiver));
  EXPECT_EQ(keep.Get(), receiver.Get());
  EXPECT_EQ(2, obj->RefCount());

  TComPtr<IUnknown> unknown;
  EXPECT_TRUE(vyGetInterface(receiver.Get(), IID_IUnknown, unknown));
  EXPECT_EQ(3, obj->RefCount());

  // A failed query clears the variable (and drops what it held).
  TComPtr<IReadWriteSync> sync;
  EXPECT_FALSE(vyGetInterface(keep.Get(), IIDOf<IReadWriteSync>(), sync));
  EXPECT_FALSE(sync);
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_FALSE(vyGetInterface(static_cast<TObject*>(obj), IIDOf<IReadWriteSync>(), &raw));
  EXPECT_EQ(nullptr, raw);
  raw = reinterpret_cast<void*>(1);
  EXPECT_FALSE(vyGetInterface(static_cast<TObject*>(nullptr), IIDOf<IStringReceiver>(), &raw));
  EXPECT_EQ(nullptr, raw);
  unknown = nullptr;
  receiver = nullptr;
  EXPECT_EQ(1, obj->RefCount());
}

TEST(UtilsCommonInterfaces, GetInterfaceExResults)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  TObject* obj = static_cast<TLineCollector*>(keep.Get());
  void* out = reinterpret_cast<void*>(1);

  EXPECT_EQ(E_NOINTERFACE, vyGetInterfaceEx(static_cast<IUnknown*>(nullptr), IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_HANDLE, vyGetInterfaceEx(static_cast<TObject*>(nullptr), IID_IUnknown, &out));
  EXPECT_EQ(static_cast<HRESULT>(0x80070006), E_HANDLE);
  EXPECT_EQ(E_NOINTERFACE, vyGetInterfaceEx(obj, IIDOf<IReadWriteSync>(), &out));
  EXPECT_EQ(E_NOINTERFACE, vyGetInterfaceEx(keep.Get(), IIDOf<IReadWriteSync>(), &out));

  EXPECT_EQ(S_OK, vyGetInterfaceEx(obj, IIDOf<IStringReceiver>(), &out));
  EXPECT_EQ(keep.Get(), out);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(S_OK, vyGetInterfaceEx(keep.Get(), IIDOf<IStringReceiver>(), &out));
  static_cast<IUnknown*>(out)->Release();
}

TEST(UtilsCommonErrors, HRESULTHelpers)
{
  EXPECT_TRUE(Succeeded(S_OK));
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_FALSE(Succeeded(E_FAIL));
  EXPECT_TRUE(Failed(E_NOINTERFACE));
  EXPECT_FALSE(Failed(S_FALSE));
  EXPECT_EQ(S_OK, vyBoolToHRESULT(true));
  EXPECT_EQ(static_cast<HRESULT>(0x80004005), vyBoolToHRESULT(false));

  struct
  {
    DWORD Code;
    uint32_t Expected;
  } cases[] = {
      {0, 0x80004005}, // a successful call: E_FAIL
      {ERROR_FILE_NOT_FOUND, 0x80070002},
      {ERROR_ACCESS_DENIED, 0x80070005},
      {0x00012345, 0x80072345}, // only the low 16 bits of the code
  };
  for (const auto& c : cases)
  {
    SetLastError(c.Code);
    EXPECT_EQ(static_cast<HRESULT>(c.Expected), vyLastSystemErrorHRESULT()) << c.Code;
  }

  SetLastError(ERROR_FILE_NOT_FOUND);
  String message = vyLastSystemErrorMessage();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(U8(SysErrorMessage(ERROR_FILE_NOT_FOUND)), U8(message));
}

TEST(UtilsCommonErrors, GUIDsAndObjectUIDs)
{
  String a = vyGenerateGUID();
  String b = vyGenerateGUID();
  ASSERT_EQ(38u, a.size());
  EXPECT_NE(a, b);
  EXPECT_EQ(L'{', a.front());
  EXPECT_EQ(L'}', a.back());
  for (size_t i = 1; i < 37; ++i)
  {
    if (i == 9 || i == 14 || i == 19 || i == 24)
      EXPECT_EQ(L'-', a[i]);
    else
      EXPECT_TRUE((a[i] >= L'0' && a[i] <= L'9') || (a[i] >= L'A' && a[i] <= L'F')) << U8(a);
  }
  GUID parsed;
  EXPECT_EQ(S_OK, CLSIDFromString(a.c_str(), &parsed));

  TObject* obj = New<TObject>();
  String uid = vyObjectUID(obj);
  EXPECT_EQ(16u, uid.size());
  EXPECT_EQ(U8(IntToHex(reinterpret_cast<uintptr_t>(obj), 16)), U8(uid));
  obj->Free();
  EXPECT_EQ(L"0000000000000000", vyObjectUID(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Windows and processes

namespace
{
// A hidden window of this process with a class of its own: message-only (which needs no
// display) or top-level.
class TTestWindow
{
public:
  TTestWindow(const String& AClassName, bool ATopLevel) : FClassName(AClassName)
  {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = FClassName.c_str();
    RegisterClassW(&wc);
    FWnd = CreateWindowExW(0, FClassName.c_str(), L"Test", WS_POPUP, 10, 20, 100, 50,
        ATopLevel ? nullptr : HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~TTestWindow()
  {
    if (FWnd)
      DestroyWindow(FWnd);
    UnregisterClassW(FClassName.c_str(), GetModuleHandleW(nullptr));
  }
  HWND Wnd() const { return FWnd; }
  void Destroy()
  {
    DestroyWindow(FWnd);
    FWnd = nullptr;
  }

private:
  String FClassName;
  HWND FWnd = nullptr;
};
} // namespace

TEST(UtilsCommonWindows, QueriesOnOurWindow)
{
  TTestWindow window(L"QUVOUtilsCommonTestWindow", false);
  HWND wnd = window.Wnd();
  ASSERT_NE(nullptr, wnd);
  EXPECT_EQ(L"QUVOUtilsCommonTestWindow", vyGetClassName(wnd));
  EXPECT_EQ(TRect(10, 20, 110, 70), vyGetWindowRect(wnd));
  EXPECT_TRUE(vyIsOurWindow(wnd));
  EXPECT_FALSE(vyIsOurWindow(nullptr));
  EXPECT_FALSE(vyIsOurWindow(GetDesktopWindow())); // the desktop belongs to another process

  String fileName = L"x";
  EXPECT_TRUE(vyGetProcessFileName(wnd, fileName));
  EXPECT_EQ(U8(Lower(vyModuleFileName(nullptr))), U8(Lower(fileName)));
  EXPECT_FALSE(TVYRProcess::IsWow64Window(wnd));

  window.Destroy();
  EXPECT_EQ(NullRect, vyGetWindowRect(wnd));
  EXPECT_EQ(L"", vyGetClassName(wnd));
  EXPECT_FALSE(vyIsOurWindow(wnd));
  fileName = L"x";
  EXPECT_FALSE(vyGetProcessFileName(wnd, fileName));
  EXPECT_EQ(L"", fileName);
  EXPECT_FALSE(TVYRProcess::IsWow64Window(wnd));
}

TEST(UtilsCommonWindows, ClassNameKeepsAtMost64Characters)
{
  String name = L"QUVOUtilsCommonLongClassName_";
  while (name.size() < 80)
    name += static_cast<Char>(L'A' + name.size() % 26);
  TTestWindow window(name, false);
  ASSERT_NE(nullptr, window.Wnd());
  EXPECT_EQ(U8(name.substr(0, 64)), U8(vyGetClassName(window.Wnd())));
}

TEST(UtilsCommonWindows, FindWindowByClassWhateverTheTitle)
{
  EXPECT_EQ(nullptr, vyFindWindow(L"QUVOUtilsCommonNoSuchClass"));
  TTestWindow window(L"QUVOUtilsCommonTopLevel", true);
  if (!window.Wnd())
    GTEST_SKIP() << "top-level windows need the virtual display";
  EXPECT_EQ(window.Wnd(), vyFindWindow(L"QUVOUtilsCommonTopLevel"));
  EXPECT_EQ(TRect(10, 20, 110, 70), vyGetWindowRect(window.Wnd()));
  window.Destroy();
  EXPECT_EQ(nullptr, vyFindWindow(L"QUVOUtilsCommonTopLevel"));
}

TEST(UtilsCommonWindows, Wow64Queries)
{
  EXPECT_FALSE(TVYRProcess::IsWow64());
  EXPECT_FALSE(TVYRProcess::IsWow64(GetCurrentProcess()));
  EXPECT_FALSE(TVYRProcess::IsWow64(nullptr));
  // A 64-bit process has no redirection to switch.
  EXPECT_FALSE(TVYRProcess::Wow64SetFileSystemRedirection(false));
}

// ---------------------------------------------------------------------------------------------
// Child processes

TEST(UtilsCommonProcess, CapturesOutputAndErrorExactly)
{
  TMemoryStream* out = New<TMemoryStream>();
  TMemoryStream* err = New<TMemoryStream>();
  uint32_t exitCode = 12345;
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c echo a&echo.&echo b&echo e>&2&exit 7", {eoWaitForTerminate}, out,
      err, &exitCode));
  EXPECT_EQ(7u, exitCode); // the exit code does not change the result
  EXPECT_EQ(U8(L"a\r\n\r\nb\r\n"), U8(StreamText(out)));
  EXPECT_EQ(U8(L"e\r\n"), U8(StreamText(err)));
  out->Free();
  err->Free();
}

TEST(UtilsCommonProcess, LargeOutputNeverBlocksTheChild)
{
  // About 40 KB, far more than a pipe holds: the run only ends when both pipes are drained,
  // also the one whose stream was not given.
  const String line(90, L'x');
  const String command = L"cmd.exe /c for /l %i in (1,1,400) do @echo " + line + L" %i";
  TMemoryStream* out = New<TMemoryStream>();
  uint32_t exitCode = 1;
  EXPECT_TRUE(TVYRProcess::Execute(command, {eoWaitForTerminate}, out, nullptr, &exitCode));
  EXPECT_EQ(0u, exitCode);
  String text = StreamText(out);
  EXPECT_EQ(400, std::count(text.begin(), text.end(), L'\n'));
  EXPECT_NE(String::npos, text.find(line + L" 400\r\n"));
  out->Free();

  TMemoryStream* err = New<TMemoryStream>();
  exitCode = 1;
  EXPECT_TRUE(TVYRProcess::Execute(command, {eoWaitForTerminate}, nullptr, err, &exitCode));
  EXPECT_EQ(0u, exitCode);
  EXPECT_EQ(0, err->Size());
  err->Free();
}

TEST(UtilsCommonProcess, WaitWithoutStreamsAndNoWait)
{
  uint32_t exitCode = 0;
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c exit 5", {eoWaitForTerminate}, nullptr, nullptr, &exitCode));
  EXPECT_EQ(5u, exitCode);

  // Without waiting there is no exit code yet: the variable is left alone.
  exitCode = 12345;
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c exit 5", {}, nullptr, nullptr, &exitCode));
  EXPECT_EQ(12345u, exitCode);
}

TEST(UtilsCommonProcess, StartFailureReturnsFalse)
{
  TMemoryStream* out = New<TMemoryStream>();
  SetLastError(0);
  EXPECT_FALSE(TVYRProcess::Execute(L"quvo-no-such-program.exe", {eoWaitForTerminate}, out, nullptr, nullptr));
  EXPECT_NE(0u, GetLastError());
  EXPECT_FALSE(TVYRProcess::Execute(L"", {eoWaitForTerminate}, nullptr, nullptr, nullptr));
  out->Free();
}

TEST(UtilsCommonProcess, ReceiverGetsEachNonEmptyLine)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  auto* collector = static_cast<TLineCollector*>(keep.Get());
  const String command = L"cmd.exe /c echo a&echo.&echo b";
  EXPECT_TRUE(TVYRProcess::Execute(command, keep.Get(), {eoWaitForTerminate}));
  // a CR LF CR LF b CR LF: exactly two lines.
  ASSERT_EQ(3u, collector->Lines.size());
  EXPECT_EQ(U8(L"Executing: " + command), U8(collector->Lines[0]));
  EXPECT_EQ(L"a", collector->Lines[1]);
  EXPECT_EQ(L"b", collector->Lines[2]);
  EXPECT_EQ(1, collector->RefCount()); // the streams let the receiver go
}

TEST(UtilsCommonProcess, ReceiverGetsTheRestWithoutLineEndAndErrorLines)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  auto* collector = static_cast<TLineCollector*>(keep.Get());
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c echo oops>&2&<nul set /p =tail", keep.Get(), {eoWaitForTerminate}));
  ASSERT_EQ(3u, collector->Lines.size());
  EXPECT_EQ(L"oops", collector->Lines[1]);
  EXPECT_EQ(L"tail", collector->Lines[2]); // sent when the stream is freed
}

TEST(UtilsCommonProcess, ReceiverFormFailsOnExitCodeAndOnStart)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  auto* collector = static_cast<TLineCollector*>(keep.Get());
  EXPECT_FALSE(TVYRProcess::Execute(L"cmd.exe /c exit 3", keep.Get(), {eoWaitForTerminate}));
  ASSERT_EQ(1u, collector->Lines.size()); // started fine: no error text
  EXPECT_EQ(L"Executing: cmd.exe /c exit 3", collector->Lines[0]);

  collector->Lines.clear();
  EXPECT_FALSE(TVYRProcess::Execute(L"quvo-no-such-program.exe", keep.Get(), {eoWaitForTerminate}));
  ASSERT_EQ(2u, collector->Lines.size());
  EXPECT_EQ(L"Executing: quvo-no-such-program.exe", collector->Lines[0]);
  EXPECT_EQ(U8(SysErrorMessage(ERROR_FILE_NOT_FOUND)), U8(collector->Lines[1]));

  // Without a receiver only the result tells.
  EXPECT_FALSE(TVYRProcess::Execute(L"cmd.exe /c exit 3", nullptr, {eoWaitForTerminate}));
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c exit 0", nullptr, {eoWaitForTerminate}));
}

TEST(UtilsCommonProcess, RaisingReceiverGetsItsErrorOutAndIsLetGo)
{
  // The receiver raises on one line: before the run, during it, and when the streams are
  // freed and send their remainder.
  const String command = L"cmd.exe /c echo a&<nul set /p =tail";
  for (const String& raiseOn : {L"Executing: " + command, String(L"a"), String(L"tail")})
  {
    TComPtr<IStringReceiver> keep(New<TLineCollector>());
    auto* collector = static_cast<TLineCollector*>(keep.Get());
    collector->RaiseOn = raiseOn;
    ExpectRaises<EInvalidOperation>([&] { TVYRProcess::Execute(command, keep.Get(), {eoWaitForTerminate}); },
        L"cannot take " + raiseOn);
    EXPECT_EQ(1, collector->RefCount()) << U8(raiseOn);
  }
}

TEST(UtilsCommonProcess, ExecuteToString)
{
  EXPECT_EQ(U8(L"hello world\r\n"), U8(TVYRProcess::ExecuteToString(L"cmd.exe /c echo hello world")));
  EXPECT_EQ(L"", TVYRProcess::ExecuteToString(L"quvo-no-such-program.exe"));
}

TEST(UtilsCommonProcess, TextOfBytesAboveASCII)
{
  // cmd writes the euro sign as byte 0x80 of the ANSI code page (1252 in the test prefix).
  const String command = L"cmd.exe /c echo \u20AC5";
  TMemoryStream* out = New<TMemoryStream>();
  TVYRProcess::Execute(command, {eoWaitForTerminate}, out, nullptr, nullptr);
  ASSERT_EQ(U8(String(L"\x80" L"5\r\n")), U8(StreamText(out)));
  out->Free();

  // The text form reads the ANSI code page ...
  EXPECT_EQ(U8(L"\u20AC5\r\n"), U8(TVYRProcess::ExecuteToString(command)));
  // ... while the live lines take every byte as the character of the same code.
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  auto* collector = static_cast<TLineCollector*>(keep.Get());
  EXPECT_TRUE(TVYRProcess::Execute(command, keep.Get(), {eoWaitForTerminate}));
  ASSERT_EQ(2u, collector->Lines.size());
  EXPECT_EQ(String(L"\x80" L"5"), collector->Lines[1]);
}

namespace
{
// On the first output of the child, closes this process's copy of an inheritable pipe's write
// end and looks whether the pipe is broken now, which it is only when the child did not
// inherit the write end as well.
class TInheritanceProbe : public TMemoryStream
{
public:
  HANDLE ProbeRead = nullptr;
  HANDLE ProbeWrite = nullptr;
  bool Probed = false;
  bool PipeBroken = false;

  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    if (!Probed)
    {
      Probed = true;
      CloseHandle(ProbeWrite);
      ProbeWrite = nullptr;
      DWORD available = 0;
      PipeBroken = !PeekNamedPipe(ProbeRead, nullptr, 0, nullptr, &available, nullptr) &&
                   GetLastError() == ERROR_BROKEN_PIPE;
    }
    return TMemoryStream::Write(ABuffer, ACount);
  }
};
} // namespace

TEST(UtilsCommonProcess, ChildInheritsOnlyItsPipes)
{
  TInheritanceProbe* probe = New<TInheritanceProbe>();
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&probe->ProbeRead, &probe->ProbeWrite, &sa, 0));
  // The child stays alive for about a second after its first line, while the probe looks.
  EXPECT_TRUE(TVYRProcess::Execute(L"cmd.exe /c echo started&ping -n 2 127.0.0.1 >nul", {eoWaitForTerminate}, probe,
      nullptr, nullptr));
  EXPECT_TRUE(probe->Probed);
  EXPECT_TRUE(probe->PipeBroken);
  EXPECT_EQ(U8(L"started\r\n"), U8(StreamText(probe)));
  if (probe->ProbeWrite)
    CloseHandle(probe->ProbeWrite);
  CloseHandle(probe->ProbeRead);
  probe->Free();
}

// ---------------------------------------------------------------------------------------------
// Safe

namespace
{
class TTestObject : public TObject
{
public:
  int32_t Value = 0;
  bool RaiseOnEquals = false;
  bool RaiseOnToString = false;
  bool RaiseOnFree = false;
  bool* Destroyed = nullptr;

  ~TTestObject() override
  {
    if (Destroyed)
      *Destroyed = true;
  }
  bool Equals(const TObject* AObj) const override
  {
    if (RaiseOnEquals)
      throw EInvalidOperation(L"equals");
    auto* other = dynamic_cast<const TTestObject*>(AObj);
    return other && other->Value == Value;
  }
  String ToString() const override
  {
    if (RaiseOnToString)
      throw EInvalidOperation(L"text");
    return L"value " + IntToStr(Value);
  }
  void BeforeDestruction() override
  {
    if (RaiseOnFree)
      throw EInvalidPointer(L"Invalid Pointer");
  }
};

// An interface whose release raises.
struct TRaisingUnknown : IUnknown
{
  int32_t Releases = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** AObj) override
  {
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    ++Releases;
    throw EInvalidOperation(L"release");
  }
};
} // namespace

TEST(UtilsCommonSafe, AreEqualsAndToString)
{
  TTestObject a, b, c;
  a.Value = b.Value = 1;
  c.Value = 2;
  EXPECT_TRUE(Safe::AreEquals(nullptr, nullptr));
  EXPECT_TRUE(Safe::AreEquals(&a, &a));
  EXPECT_FALSE(Safe::AreEquals(nullptr, &a));
  EXPECT_TRUE(Safe::AreEquals(&a, &b));
  EXPECT_FALSE(Safe::AreEquals(&a, &c));
  EXPECT_FALSE(Safe::AreEquals(&a, nullptr));
  a.RaiseOnEquals = true;
  EXPECT_FALSE(Safe::AreEquals(&a, &b));
  EXPECT_TRUE(Safe::AreEquals(&a, &a)); // the same reference is never asked

  EXPECT_EQ(L"", Safe::ToString(nullptr));
  EXPECT_EQ(L"value 2", Safe::ToString(&c));
  c.RaiseOnToString = true;
  EXPECT_EQ(L"", Safe::ToString(&c));
}

TEST(UtilsCommonSafe, CallAndCast)
{
  int32_t calls = 0;
  Safe::Call([&] { ++calls; });
  Safe::Call([&] {
    ++calls;
    throw EInvalidOperation(L"swallowed");
  });
  Safe::Call([&] {
    ++calls;
    throw 42; // not even an Exception gets out
  });
  Safe::Call(nullptr);
  EXPECT_EQ(3, calls);

  TLineCollector* collector = New<TLineCollector>();
  TObject* ref = reinterpret_cast<TObject*>(1);
  EXPECT_TRUE(Safe::Cast(collector, TVYRInterfacedObject::StaticClass(), ref));
  EXPECT_EQ(collector, ref);
  EXPECT_FALSE(Safe::Cast(collector, TVYRUnknownObject::StaticClass(), ref));
  EXPECT_EQ(nullptr, ref);
  EXPECT_FALSE(Safe::Cast(nullptr, TObject::StaticClass(), ref));
  EXPECT_EQ(nullptr, ref);
  TVYRInterfacedObject* typed = nullptr;
  EXPECT_TRUE(Safe::Cast(collector, typed));
  EXPECT_EQ(collector, typed);
  collector->Free();
}

TEST(UtilsCommonSafe, FreeObjectClearsTheVariableEvenWhenFreeingRaises)
{
  bool destroyed = false;
  TTestObject* obj = New<TTestObject>();
  obj->Destroyed = &destroyed;
  Safe::FreeObject(obj);
  EXPECT_EQ(nullptr, obj);
  EXPECT_TRUE(destroyed);
  Safe::FreeObject(obj); // nil: nothing to do

  destroyed = false;
  TTestObject* raising = New<TTestObject>();
  TTestObject* alias = raising;
  raising->RaiseOnFree = true;
  raising->Destroyed = &destroyed;
  EXPECT_NO_THROW(Safe::FreeObject(raising));
  EXPECT_EQ(nullptr, raising);
  EXPECT_FALSE(destroyed); // a raising destruction keeps the object, as Free does
  alias->RaiseOnFree = false;
  alias->Free();
  EXPECT_TRUE(destroyed);
}

TEST(UtilsCommonSafe, ReleaseAndWeakRelease)
{
  TComPtr<IStringReceiver> keep(New<TLineCollector>());
  auto* collector = static_cast<TLineCollector*>(keep.Get());
  TComPtr<IStringReceiver> second(keep);
  EXPECT_EQ(2, collector->RefCount());
  Safe::Release(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(1, collector->RefCount());

  second = keep;
  Safe::WeakRelease(second);
  EXPECT_FALSE(second);
  EXPECT_EQ(2, collector->RefCount()); // the reference stays counted
  collector->Release();

  TRaisingUnknown raising;
  IUnknown* raw = &raising;
  EXPECT_NO_THROW(Safe::Release(raw));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ(1, raising.Releases);
  raw = &raising;
  Safe::WeakRelease(raw);
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ(1, raising.Releases);
}
