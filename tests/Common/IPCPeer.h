// A second process for tests of inter-process commands: QUVO.IPCPeer.exe, built beside the
// test executables (see tests/Peers/QUVO.IPCPeer.cpp for its modes and commands).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include "MainThreadPump.h"
#include "System.SysUtils.h"
#include "VYR.SimpleIPC.h"
#include "VYR.Utils.FileSystem.h"

inline String IPCPeerProgram()
{
  return vySelfPath() + L"QUVO.IPCPeer.exe";
}

// A hub name no other peer on the desktop has, also across test executables run at once.
inline String NextPeerName()
{
  static int32_t counter = 0;
  return L"QUVO.Tests.Peer." + IntToStr(static_cast<int32_t>(GetCurrentProcessId())) + L"." + IntToStr(++counter);
}

// One started peer process; it runs until the object dies (then it is asked to end, and ended
// when it does not).
class TIPCPeer
{
public:
  // AArguments follow the hub name and the ready event on the peer's command line.
  explicit TIPCPeer(const String& AHubName, const String& AArguments = String()) : FHubName(AHubName)
  {
    static int32_t counter = 0;
    String eventName = L"QUVO.Tests.IPC.Ready." + IntToStr(static_cast<int32_t>(GetCurrentProcessId())) + L"." +
        IntToStr(++counter);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    String commandLine = L"\"" + IPCPeerProgram() + L"\" \"" + AHubName + L"\" " + eventName;
    if (!AArguments.empty())
      commandLine += L" " + AArguments;
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      ADD_FAILURE() << "cannot start " << StringToUTF8(IPCPeerProgram());
    FProcess = pi.hProcess;
    FProcessId = pi.dwProcessId;
    if (pi.hThread)
      CloseHandle(pi.hThread);
    bool started = PumpUntil([&] { return WaitForSingleObject(ready, 0) == WAIT_OBJECT_0; }, 30000);
    CloseHandle(ready);
    EXPECT_TRUE(started) << "the peer did not start its hub";
    // The peer greeted this process before it signalled: take the greeting.
    PumpFor(50);
  }
  ~TIPCPeer()
  {
    if (FProcess)
    {
      if (WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT)
      {
        SendDataToIPC(FHubName, TVYRIPCHub::RegisterCmd(L"Peer:Exit"), String(), 0);
        if (!WaitForExit())
          TerminateProcess(FProcess, 1);
      }
      CloseHandle(FProcess);
    }
  }
  TIPCPeer(const TIPCPeer&) = delete;
  TIPCPeer& operator=(const TIPCPeer&) = delete;

  bool WaitForExit() { return PumpUntil([&] { return WaitForSingleObject(FProcess, 0) == WAIT_OBJECT_0; }, 30000); }
  HWND Window() const { return FindWindowW(L"TIPCServer", FHubName.c_str()); }
  DWORD ProcessId() const { return FProcessId; }
  const String& HubName() const { return FHubName; }

private:
  String FHubName;
  HANDLE FProcess = nullptr;
  DWORD FProcessId = 0;
};
