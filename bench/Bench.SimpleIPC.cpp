// Inter-process commands: the hub's Send of a 100-character text to one peer server, against a
// bare SendMessageTimeout of the same WM_COPYDATA to that server. The peer is a server window
// on a thread of its own, so every send crosses threads as it would cross processes.
#include "BenchCommon.h"
#include "VYR.SimpleIPC.h"

#include <string>

namespace
{
LRESULT CALLBACK PeerWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  if (AMsg == WM_COPYDATA)
    return 1;
  if (AMsg == WM_CLOSE)
  {
    DestroyWindow(AWnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

struct TPeerThread
{
  HANDLE Ready;
  HWND Wnd;
};

DWORD WINAPI PeerThread(LPVOID AContext)
{
  auto* peer = static_cast<TPeerThread*>(AContext);
  WNDCLASSW cls{};
  cls.lpfnWndProc = &PeerWndProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"TIPCServer";
  RegisterClassW(&cls);
  peer->Wnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"TIPCServer", L"QUVO.Bench.Peer", WS_POPUP, 0, 0, 0, 0, nullptr,
      nullptr, cls.hInstance, nullptr);
  SetEvent(peer->Ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    DispatchMessageW(&msg);
  return 0;
}
} // namespace

BENCH(IPCSendToOnePeer)
{
  TPeerThread peer{CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
  HANDLE thread = CreateThread(nullptr, 0, &PeerThread, &peer, 0, nullptr);
  WaitForSingleObject(peer.Ready, INFINITE);
  TVYRIPCHub::Initialize(L"QUVO.Bench.IPC");
  if (TVYRIPCHub::ClientCount() != 1)
    throw Exception(L"the peer server was not found");

  const String text(100, L'x');
  const uint32_t command = TVYRIPCHub::RegisterCmd(L"QUVO:Bench");
  constexpr int32_t n = 20000;
  double lib = TimeMs([&] {
    for (int32_t i = 0; i < n; ++i)
      TVYRIPCHub::Send(command, text);
  });
  double bare = TimeMs([&] {
    for (int32_t i = 0; i < n; ++i)
    {
      COPYDATASTRUCT data{command, static_cast<DWORD>(text.size() * sizeof(wchar_t)), const_cast<wchar_t*>(text.c_str())};
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(peer.Wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 3000, &answer);
    }
  });
  Report("IPCSendToOnePeer (20,000 vs SendMessageTimeout)", lib, bare);

  PostMessageW(peer.Wnd, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(peer.Ready);
}
