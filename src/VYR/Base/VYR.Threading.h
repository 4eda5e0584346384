// Threads, waits and locks of the library.
#pragma once

#include "System.h"
#include "System.SysUtils.h"

// The library's recursive spin lock. It holds no operating-system object: entering costs one
// compare-exchange when uncontended; a waiter yields with Sleep(0) and Sleep(1) in turn.
class TVYRCriticalSection : public TObject
{
  VYR_CLASS(TVYRCriticalSection, TObject)
public:
  // The owner and the name only document the lock's purpose; neither is kept.
  TVYRCriticalSection(TObject* AOwner, const String& AName) {}
  TVYRCriticalSection() = default;

  void Enter()
  {
    DWORD me = GetCurrentThreadId();
    if (FOwningThread == me)
    {
      ++FRecursionCount;
      return;
    }
    if (!TryLock())
      SpinEnter();
    Acquired(me);
  }

  void Leave()
  {
    DWORD me = GetCurrentThreadId();
    if (FOwningThread != me)
      RaiseNotOwned();
    if (--FRecursionCount < 0)
      RaiseRecursionCount();
    if (FRecursionCount == 0)
    {
      FOwningThread = 0;
      FLockFlag.store(0, std::memory_order_release);
    }
  }

  // At most six attempts, 1 ms apart.
  bool TryEnter();
  // Repeats bounded attempts until one succeeds or ACancel is set.
  bool TryEnter(bool& ACancel);

protected:
  bool TryLock()
  {
    int32_t expected = 0;
    return FLockFlag.compare_exchange_strong(expected, 1, std::memory_order_acquire);
  }
  void Acquired(DWORD AThread)
  {
    if (FOwningThread != 0)
      RaiseLockedBy();
    FOwningThread = AThread;
    FRecursionCount = 1;
  }
  void SpinEnter();
  [[noreturn]] void RaiseNotOwned() const;
  [[noreturn]] void RaiseRecursionCount() const;
  [[noreturn]] void RaiseLockedBy() const;

  std::atomic<int32_t> FLockFlag{0};
  volatile DWORD FOwningThread = 0;
  int32_t FRecursionCount = 0;
};
