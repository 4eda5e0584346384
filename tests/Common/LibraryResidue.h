// What of the library still runs in this process: its threads and its windows. After the last
// Finalize both must be 0 (the test main checks it for every executable): a thread or window left
// behind runs on while the process ends, which is how a test process comes to hang at its exit.
#pragma once
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

inline HMODULE LibraryModule()
{
  return GetModuleHandleW(L"QUVO.Runtime.dll");
}

inline bool InLibrary(ULONG_PTR AAddress)
{
  MODULEINFO info{};
  if (!GetModuleInformation(GetCurrentProcess(), LibraryModule(), &info, sizeof(info)))
    return false;
  auto base = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
  return AAddress >= base && AAddress < base + info.SizeOfImage;
}

// Threads of this process that started in the library's code (its TThread procedure).
inline int LibraryThreadCount()
{
  using TQuery = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<TQuery>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
  const int ThreadQuerySetWin32StartAddress = 9;
  int count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return -1;
  THREADENTRY32 entry{sizeof(entry)};
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
  {
    if (entry.th32OwnerProcessID != GetCurrentProcessId())
      continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread)
      continue;
    ULONG_PTR start = 0;
    if (query(thread, ThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr) == 0 && InLibrary(start))
      ++count;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

// Windows of this process (top-level and message-only, with their children) whose class the
// library registered.
inline int LibraryWindowCount()
{
  struct TCounter
  {
    int Count = 0;
    static BOOL CALLBACK Check(HWND AWnd, LPARAM AData)
    {
      DWORD pid = 0;
      GetWindowThreadProcessId(AWnd, &pid);
      if (pid == GetCurrentProcessId() &&
          reinterpret_cast<HMODULE>(GetClassLongPtrW(AWnd, GCLP_HMODULE)) == LibraryModule())
        ++reinterpret_cast<TCounter*>(AData)->Count;
      return TRUE;
    }
  } counter;
  // Message-only windows are the children of one hidden parent. Enumerating its children works
  // on a snapshot that skips windows destroyed meanwhile; a FindWindowEx walk instead ends early
  // when the window it goes on from is destroyed by another process in between.
  HWND probe = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND messageParent = probe ? GetAncestor(probe, GA_PARENT) : nullptr;
  if (probe)
    DestroyWindow(probe);
  if (!messageParent)
    return -1;
  EnumChildWindows(messageParent, &TCounter::Check, reinterpret_cast<LPARAM>(&counter));
  // Top-level windows with their children.
  EnumWindows(&TCounter::Check, reinterpret_cast<LPARAM>(&counter));
  EnumWindows(
      [](HWND AWnd, LPARAM AData) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(AWnd, &pid);
        if (pid == GetCurrentProcessId())
          EnumChildWindows(AWnd, &TCounter::Check, AData);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&counter));
  return counter.Count;
}
