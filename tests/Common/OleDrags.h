// Driving the system's drag loop in tests: there is no user to hold the button, so a thread
// timer of the thread that runs the loop (the loop dispatches it) moves the cursor and sets the
// thread's key state, one step per tick. The loop asks for the key state every 50 ms.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

class TDragScript
{
public:
  using TStep = std::function<void()>;

  // The left button goes down at APoint now; the steps follow every AIntervalMs. A drag loop on
  // another thread starts when that thread gets to it, which on a loaded machine can be long
  // after the script's first ticks: with ALoopStarted the steps wait until it is set (the drop
  // source sets it in its first QueryContinueDrag), so no step runs out before the loop runs.
  TDragScript(const POINT& APoint, std::vector<TStep> ASteps, UINT AIntervalMs = 80, const std::atomic<bool>* ALoopStarted = nullptr)
      : FSteps(std::move(ASteps)), FLoopStarted(ALoopStarted)
  {
    SetCursorPos(APoint.x, APoint.y);
    SetButton(true);
    FCurrent = this;
    FTimer = SetTimer(nullptr, 0, AIntervalMs, &Tick);
  }
  ~TDragScript()
  {
    KillTimer(nullptr, FTimer);
    SetButton(false);
    FCurrent = nullptr;
  }
  TDragScript(const TDragScript&) = delete;
  TDragScript& operator=(const TDragScript&) = delete;

  bool Done() const { return FNext >= FSteps.size(); }

  static void SetButton(bool ADown)
  {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_LBUTTON] = ADown ? 0x80 : 0;
    SetKeyboardState(keys);
  }
  static TStep MoveTo(POINT P)
  {
    return [P] { SetCursorPos(P.x, P.y); };
  }
  static TStep Release()
  {
    return [] { SetButton(false); };
  }
  // The loop ends on Escape as a key message of its thread.
  static TStep Escape(DWORD AThreadID)
  {
    return [AThreadID] { PostThreadMessageW(AThreadID, WM_KEYDOWN, VK_ESCAPE, 1); };
  }

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
  {
    if (!FCurrent || (FCurrent->FLoopStarted && !FCurrent->FLoopStarted->load()))
      return;
    if (FCurrent->FNext < FCurrent->FSteps.size())
      FCurrent->FSteps[FCurrent->FNext++]();
  }

  std::vector<TStep> FSteps;
  const std::atomic<bool>* FLoopStarted;
  size_t FNext = 0;
  UINT_PTR FTimer = 0;
  static inline TDragScript* FCurrent = nullptr;
};
