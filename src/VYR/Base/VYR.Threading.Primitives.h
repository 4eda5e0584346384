// Module VYR.Threading, its lower half: the library's spin lock, waits that serve the main
// thread, pool work items, events, worker threads and multithreaded operations. The main-thread
// calls and the module's start-up are in VYR.Threading.h, a layer above.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Messages.h"
#include "System.Threads.h"

// The library's recursive spin lock. It holds no operating-system object: entering costs one
// compare-exchange when uncontended; a waiter yields with Sleep(0) and Sleep(1) in turn.
class VYR_API TVYRCriticalSection : public TObject
{
  VYR_CLASS(TVYRCriticalSection, TObject)
public:
  // The owner and the name only document the lock's purpose; neither is kept.
  TVYRCriticalSection(TObject* AOwner, const String& AName) {}
  TVYRCriticalSection() = default;

  void Enter()
  {
    DWORD me = GetCurrentThreadId();
    if (FOwningThread.load(std::memory_order_relaxed) == me)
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
    if (FOwningThread.load(std::memory_order_relaxed) != me)
      RaiseNotOwned();
    if (--FRecursionCount < 0)
      RaiseRecursionCount();
    if (FRecursionCount == 0)
    {
      FOwningThread.store(0, std::memory_order_relaxed);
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
  // Called with the flag just taken. An owner already recorded means a corrupted state: the
  // flag is given back before raising, so the lock is not left taken by nobody.
  void Acquired(DWORD AThread)
  {
    DWORD owner = FOwningThread.load(std::memory_order_relaxed);
    if (owner != 0)
    {
      FLockFlag.store(0, std::memory_order_release);
      RaiseLockedBy(owner);
    }
    FOwningThread.store(AThread, std::memory_order_relaxed);
    FRecursionCount = 1;
  }
  void SpinEnter();
  [[noreturn]] void RaiseNotOwned() const;
  [[noreturn]] void RaiseRecursionCount() const;
  [[noreturn]] static void RaiseLockedBy(DWORD AOwner);

  std::atomic<int32_t> FLockFlag{0};
  // Read by every thread that enters: only the owner finds its own id here.
  std::atomic<DWORD> FOwningThread{0};
  int32_t FRecursionCount = 0;
};

// Holds a spin lock for the length of a scope.
class VYR_API TVYRLockScope
{
public:
  explicit TVYRLockScope(TVYRCriticalSection* ALock) : FLock(ALock) { FLock->Enter(); }
  ~TVYRLockScope() { FLock->Leave(); }
  TVYRLockScope(const TVYRLockScope&) = delete;
  TVYRLockScope& operator=(const TVYRLockScope&) = delete;

private:
  TVYRCriticalSection* FLock;
};

// ---------------------------------------------------------------------------------------------
// Main-thread checks and waits

// Raises "Must be called from main thread only" off the main thread.
VYR_API void CheckIsMainThread();

// Waits until AHandle is signalled or ATimeout ms (INFINITE: no limit) have passed. On the main
// thread the wait goes in slices of at most 100 ms and meanwhile delivers messages sent by other
// threads and, whenever the class library's synchronisation event fires, runs that queue and
// then the library's main-thread queue; posted messages wait until the wait ends. Elsewhere it
// is a plain wait.
VYR_API TWaitResult WaitForSyncObject(HANDLE AHandle, uint32_t ATimeout);

// A routine run on a pooled system thread.
using TVYRThreadFunc = int32_t(WINAPI*)(void* AContext);
// Queues AProc(AContext) on the system thread pool; raises the system error when refused.
VYR_API void RunInThread(TVYRThreadFunc AProc, void* AContext);

// Serves the library's own main-thread queue while the main thread waits. The queue belongs to
// the main-thread calls, a layer above: their start-up installs the routine and their shutdown
// clears it; until then a wait serves the class library's synchronisation queue alone. Not
// exported.
extern void (*vyMainThreadServeQueue)();

// ---------------------------------------------------------------------------------------------
// Events

// An unnamed Windows event owned by the object.
class VYR_API TVYREvent : public TObject
{
  VYR_CLASS(TVYREvent, TObject)
public:
  // Manual reset, not signalled.
  TVYREvent() : TVYREvent(TRUE, FALSE) {}
  TVYREvent(BOOL AManualReset, BOOL AInitialState);
  ~TVYREvent() override;

  BOOL Signal() { return SetEvent(FHandle); }
  BOOL Reset() { return ResetEvent(FHandle); }
  // True when signalled in time; the main thread keeps serving other threads meanwhile.
  bool WaitFor(uint32_t ATimeout);
  // A plain wait that serves nothing, also on the main thread.
  bool WaitForNoSynchronize(uint32_t ATimeout);
  HANDLE Handle() const { return FHandle; }

private:
  HANDLE FHandle;
};

// ---------------------------------------------------------------------------------------------
// Threads

// A thread with an interface that is not counted.
class VYR_API TVYRThread : public TThread, public IUnknown
{
  VYR_CLASS(TVYRThread, TThread)
public:
  using TThread::TThread;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
  bool GetInterface(const GUID& AIID, void** AObj) override;

  // Releases a suspended thread and asks it to stop; nothing when already asked.
  virtual void Terminate();
  void BeforeDestruction() override;
  // Stops the thread for good. It is first asked to stop and given AGraceTimeout ms to end by
  // itself; only a thread that does not end in time is killed, with its current return value
  // as exit code, and then DoTerminate runs. Killing is a last resort: a killed thread may
  // leave locks it held taken.
  void TerminateForce(uint32_t AGraceTimeout = 5000);

  // Tick count of Windows in ms.
  static uint32_t Timestamp() { return GetTickCount(); }
  static bool IsTimeout(uint32_t AStart, uint32_t AInterval);
  // True when AInterval ms passed since AStart (across a wrap of the tick count); then AStart
  // becomes now. Intervals 0 and INFINITE never pass.
  static bool IsTimeoutEx(uint32_t& AStart, uint32_t AInterval);

protected:
  // Wakes the thread's own waits so that it sees Terminated (used by TerminateForce).
  virtual void CancelWaits() {}
};

// A thread whose loop can be paused from any thread: it blocks in WaitForUnpause or
// CheckForPause while paused.
class VYR_API TVYRPauseableThread : public TVYRThread
{
  VYR_CLASS(TVYRPauseableThread, TVYRThread)
public:
  explicit TVYRPauseableThread(bool ACreateSuspended);
  ~TVYRPauseableThread() override;
  // Terminates the thread, resumes a paused loop and waits for the thread.
  void BeforeDestruction() override;

  virtual void SetPaused(bool AValue);

protected:
  // Called by the thread itself: pauses unless terminated, then waits to be resumed.
  bool CheckForPause(uint32_t ATimeout);
  // False at once when terminated; otherwise true when resumed within ATimeout.
  bool WaitForUnpause(uint32_t ATimeout);
  void CancelWaits() override { SetPaused(false); }

private:
  TVYREvent* FPauseEvent;
};

// Runs one procedure over several items on pool threads and waits for all of them. Operations
// of the process never overlap.
class VYR_API TVYRMultithreadedOperation : public TObject
{
  VYR_CLASS(TVYRMultithreadedOperation, TObject)
public:
  using TFilterProc = std::function<void(void* AItem)>;
  // AItems is an array of ACount items owned by the caller. An exception in AProc is discarded.
  static void Run(void* const* AItems, int32_t ACount, const TFilterProc& AProc);

private:
  static void ItemProc(void* AItem);
  static int32_t WINAPI PoolProc(void* AItem);

  static TVYRCriticalSection* FLock;
  static TVYREvent* FLockEvent;
  static const TFilterProc* FFilterProc;
  static std::atomic<int32_t> FNumberOfActiveThreads;

  friend void VYR_Threading_Initialization();
  friend void VYR_Threading_Finalization();
};
