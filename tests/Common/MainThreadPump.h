// Message pumping for tests that wait for work handed to the main thread.
#pragma once
#include <windows.h>

// Dispatches the main thread's messages (sent, posted, timers) until ADone holds or ATimeoutMs
// passed; returns whether ADone held.
template <class F>
bool PumpUntil(F&& ADone, DWORD ATimeoutMs)
{
  DWORD start = GetTickCount();
  for (;;)
  {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (ADone())
      return true;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ATimeoutMs)
      return false;
    DWORD rest = ATimeoutMs - elapsed;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, rest < 10 ? rest : 10, QS_ALLINPUT);
  }
}

// Dispatches the main thread's messages for AMs milliseconds.
inline void PumpFor(DWORD AMs)
{
  PumpUntil([] { return false; }, AMs);
}
