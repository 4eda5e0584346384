// A second process for the inter-process message tests: it runs a hub and answers commands.
//
//   QUVO.IPCPeer.exe <hub name> <ready event> [--transfer-file]
//     starts the hub, signals the named event, answers "Peer:Echo" with "Peer:Echoed" and the
//     same text, "Peer:Report" with "Peer:Reported" and "<echoes received> <known peers>", and
//     ends on "Peer:Exit". "Peer:Block" with the name of an event is answered at once, and then
//     keeps the peer's thread from its messages until that event is set (30 s at most). With
//     --transfer-file its texts go through the transfer file.
//   QUVO.IPCPeer.exe <hub name> <ready event> --listen
//     the same, and listens through the file change notifier with two listeners: "all", which
//     takes every call, and "batch", which implements the batch interface alone. Each call heard
//     is sent at once as "Peer:Heard" with its line (tests/Common/FileChangeListeners.h), so
//     the test receives them in the order they were made.
//   QUVO.IPCPeer.exe (no arguments)
//     the same with the hub named "QUVO.Peer." and the program's file name without extension,
//     as a program that SendDataToApplication starts.
//   any other arguments
//     writes "<program file>.ran" and ends: a decoy that must never be started.
#include <windows.h>
#include <shellapi.h>

#include "VYR.SimpleIPC.h"
#include "VYR.Utils.Messaging.h"
#include "FileChangeListeners.h"

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
class TPeer
{
public:
  void Handle(uint32_t ACommand, const String& AData)
  {
    if (ACommand == TVYRIPCHub::RegisterCmd(L"Peer:Exit"))
    {
      PostQuitMessage(0);
      return;
    }
    if (ACommand == TVYRIPCHub::RegisterCmd(L"Peer:Block"))
    {
      ReplyMessage(1);
      HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, AData.c_str());
      if (release)
      {
        WaitForSingleObject(release, 30000);
        CloseHandle(release);
      }
      return;
    }
    bool echo = ACommand == TVYRIPCHub::RegisterCmd(L"Peer:Echo");
    bool report = ACommand == TVYRIPCHub::RegisterCmd(L"Peer:Report");
    if (!echo && !report)
      return;
    TakeGreetings();
    if (echo)
    {
      ++FEchoes;
      TVYRIPCHub::Send(TVYRIPCHub::RegisterCmd(L"Peer:Echoed"), AData);
    }
    else
      TVYRIPCHub::Send(TVYRIPCHub::RegisterCmd(L"Peer:Reported"),
          IntToStr(FEchoes) + L" " + IntToStr(TVYRIPCHub::ClientCount()));
  }

  void Heard(const String& ALine)
  {
    TakeGreetings();
    TVYRIPCHub::Send(TVYRIPCHub::RegisterCmd(L"Peer:Heard"), ALine);
  }

private:
  // A hub that started just now greeted this one before sending: take its greeting first, so
  // that the answer reaches it.
  static void TakeGreetings()
  {
    TMessagesHelper::Process(RegisterWindowMessageW(L"VYR.IPC:Hello"), TVYRIPCHub::Server()->Handle());
  }

  int32_t FEchoes = 0;
};

String ProgramFileName()
{
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return String(buffer, length);
}
} // namespace

int main()
{
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  String program = ProgramFileName();
  String hubName;
  HANDLE ready = nullptr;
  bool transferFile = false;
  bool listen = false;
  if (argc == 1)
  {
    String name = program.substr(program.find_last_of(L"\\/") + 1);
    hubName = L"QUVO.Peer." + name.substr(0, name.rfind(L'.'));
  }
  else if (argc >= 3 && argc <= 4)
  {
    hubName = argv[1];
    ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    transferFile = argc == 4 && String(argv[3]) == L"--transfer-file";
    listen = argc == 4 && String(argv[3]) == L"--listen";
  }
  if (hubName.empty())
  {
    HANDLE marker = CreateFileW((program + L".ran").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(marker);
    return 2;
  }
  LocalFree(argv);

  Initialize();
  if (transferFile)
    TVYRIPCHub::SetBitnessCheck([](HWND) { return false; });
  TPeer peer;
  TVYRIPCHub::Register(TVYRIPCReceiver::Make<TPeer, &TPeer::Handle>(&peer));
  TComPtr<IUnknown> all, batch;
  if (listen)
  {
    auto hear = [&peer](const String& ALine) { peer.Heard(ALine); };
    all = New<TFileChangeListener>(L"all", hear)->Identity();
    batch = New<TFileBatchListener>(L"batch", hear)->Identity();
    FileChangeNotifier()->Listeners()->Add(all.Get());
    FileChangeNotifier()->Listeners()->Add(batch.Get());
  }
  TVYRIPCHub::Initialize(hubName);
  if (ready)
  {
    SetEvent(ready);
    CloseHandle(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0)
  {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  TVYRIPCHub::Unregister(TVYRIPCReceiver::Make<TPeer, &TPeer::Handle>(&peer));
  if (listen)
  {
    FileChangeNotifier()->Listeners()->Clear();
    all = nullptr;
    batch = nullptr;
  }
  Finalize();
  return 0;
}
