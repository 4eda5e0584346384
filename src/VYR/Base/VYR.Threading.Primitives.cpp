// Module VYR.Threading: its lower half (see VYR.Threading.Primitives.h).
#include "VYR.Threading.Primitives.h"

VYR_IMPLEMENT_CLASS(TVYRCriticalSection, TObject)

void (*vyMainThreadServeQueue)() = nullptr;

void TVYRCriticalSection::SpinEnter()
{
  bool zero = true;
  for (;;)
  {
    Sleep(zero ? 0 : 1);
    zero = !zero;
    if (TryLock())
      return;
  }
}

bool TVYRCriticalSection::TryEnter()
{
  DWORD me = GetCurrentThreadId();
  if (FOwningThread.load(std::memory_order_relaxed) == me)
  {
    ++FRecursionCount;
    return true;
  }
  for (int attempt = 0; attempt < 6; ++attempt)
  {
    if (attempt)
      Sleep(1);
    if (TryLock())
    {
      Acquired(me);
      return true;
    }
  }
  return false;
}

bool TVYRCriticalSection::TryEnter(bool& ACancel)
{
  for (;;)
  {
    if (TryEnter())
      return true;
    if (ACancel)
      return false;
  }
}

void TVYRCriticalSection::RaiseNotOwned() const
{
  throw EInvalidOperation(L"Section is not owned (%d)", {static_cast<uint32_t>(FOwningThread.load())});
}

void TVYRCriticalSection::RaiseRecursionCount() const
{
  throw EInvalidOperation(L"Section.RecursionCount < 0");
}

void TVYRCriticalSection::RaiseLockedBy(DWORD AOwner)
{
  throw EInvalidOperation(L"Section is locked by %d", {static_cast<uint32_t>(AOwner)});
}

// ---------------------------------------------------------------------------------------------
// Main-thread checks and waits

VYR_IMPLEMENT_CLASS(TVYREvent, TObject)
VYR_IMPLEMENT_CLASS(TVYRThread, TThread)
VYR_IMPLEMENT_CLASS(TVYRPauseableThread, TVYRThread)
VYR_IMPLEMENT_CLASS(TVYRMultithreadedOperation, TObject)

void CheckIsMainThread()
{
  if (!IsMainThread())
    throw Exception(L"Must be called from main thread only");
}

TWaitResult WaitForSyncObject(HANDLE AHandle, uint32_t ATimeout)
{
  if (!IsMainThread())
  {
    switch (WaitForSingleObject(AHandle, ATimeout))
    {
    case WAIT_OBJECT_0:
      return wrSignaled;
    case WAIT_ABANDONED:
      return wrAbandoned;
    case WAIT_TIMEOUT:
      return wrTimeout;
    default:
      return wrError;
    }
  }

  switch (WaitForSingleObject(AHandle, 0))
  {
  case WAIT_OBJECT_0:
    return wrSignaled;
  case WAIT_ABANDONED:
    // The abandoned mutex is ours now: waiting for it again would take it twice.
    return wrAbandoned;
  case WAIT_FAILED:
    return wrError;
  }
  uint32_t start = TVYRThread::Timestamp();
  HANDLE sync = SyncEvent();
  HANDLE handles[2] = {AHandle, sync};
  DWORD count = sync ? 2 : 1;
  // Every slice is the full time-out capped at 100 ms, not the remainder.
  DWORD slice = ATimeout < 100 ? ATimeout : 100;
  while (ATimeout != 0)
  {
    DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, slice, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0)
      return wrSignaled;
    if (r == WAIT_ABANDONED_0)
      return wrAbandoned;
    if (r == WAIT_FAILED)
      return wrError;
    if (sync && r == WAIT_OBJECT_0 + 1)
    {
      // The class library's synchronisation queue, then the library's own main-thread queue.
      ::CheckSynchronize();
      if (void (*serve)() = vyMainThreadServeQueue)
        serve();
    }
    else if (r == WAIT_OBJECT_0 + count)
    {
      // Peeking delivers the messages other threads sent (their waiting main-thread calls);
      // posted messages stay queued until the wait ends.
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    if (TVYRThread::IsTimeout(start, ATimeout))
      return wrTimeout;
  }
  return wrTimeout;
}

void RunInThread(TVYRThreadFunc AProc, void* AContext)
{
  if (!QueueUserWorkItem(reinterpret_cast<LPTHREAD_START_ROUTINE>(AProc), AContext, WT_EXECUTELONGFUNCTION))
    RaiseLastOSError();
}

// ---------------------------------------------------------------------------------------------
// TVYREvent

TVYREvent::TVYREvent(BOOL AManualReset, BOOL AInitialState)
{
  FHandle = CreateEventW(nullptr, AManualReset, AInitialState, nullptr);
  if (!FHandle)
    RaiseLastOSError();
}

TVYREvent::~TVYREvent()
{
  CloseHandle(FHandle);
}

bool TVYREvent::WaitFor(uint32_t ATimeout)
{
  return WaitForSyncObject(FHandle, ATimeout) == wrSignaled;
}

bool TVYREvent::WaitForNoSynchronize(uint32_t ATimeout)
{
  return WaitForSingleObject(FHandle, ATimeout) == WAIT_OBJECT_0;
}

// ---------------------------------------------------------------------------------------------
// TVYRThread

HRESULT STDMETHODCALLTYPE TVYRThread::QueryInterface(REFIID AIID, void** AObj)
{
  if (GetInterface(AIID, AObj))
    return S_OK;
  *AObj = nullptr;
  return E_NOINTERFACE;
}

bool TVYRThread::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return inherited::GetInterface(AIID, AObj);
}

void TVYRThread::Terminate()
{
  if (Terminated())
    return;
  // The flag goes first: a suspended thread released now ends without running Execute.
  TThread::Terminate();
  if (Suspended())
    Resume();
}

void TVYRThread::BeforeDestruction()
{
  Terminate();
  inherited::BeforeDestruction();
}

void TVYRThread::TerminateForce(uint32_t AGraceTimeout)
{
  if (Finished())
    return;
  Terminate();
  if (GetCurrentThreadId() == ThreadID())
    return; // the thread stops itself by returning from Execute
  CancelWaits();
  if (WaitForSyncObject(Handle(), AGraceTimeout) == wrSignaled)
    return; // it ended by itself and ran its own exit path
  // Last resort for a thread that does not respond.
  TerminateThread(Handle(), ReturnValue());
  WaitForSingleObject(Handle(), INFINITE);
  MarkFinished();
  DoTerminate();
}

bool TVYRThread::IsTimeout(uint32_t AStart, uint32_t AInterval)
{
  return IsTimeoutEx(AStart, AInterval);
}

bool TVYRThread::IsTimeoutEx(uint32_t& AStart, uint32_t AInterval)
{
  if (AInterval == 0 || AInterval == INFINITE)
    return false;
  uint32_t now = Timestamp();
  uint32_t elapsed = now >= AStart ? now - AStart : 0xFFFFFFFFu - AStart + now;
  if (elapsed < AInterval)
    return false;
  AStart = now;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRPauseableThread

TVYRPauseableThread::TVYRPauseableThread(bool ACreateSuspended)
    : TVYRThread(ACreateSuspended), FPauseEvent(New<TVYREvent>(TRUE, TRUE))
{
}

TVYRPauseableThread::~TVYRPauseableThread()
{
  FreeAndNil(FPauseEvent);
}

void TVYRPauseableThread::BeforeDestruction()
{
  // A paused loop must be able to run to its end. The flag goes first: a loop woken before it
  // is set could pause itself again (CheckForPause) and never be released.
  Terminate();
  SetPaused(false);
  inherited::BeforeDestruction();
}

void TVYRPauseableThread::SetPaused(bool AValue)
{
  if (AValue)
    FPauseEvent->Reset();
  else
    FPauseEvent->Signal();
}

bool TVYRPauseableThread::CheckForPause(uint32_t ATimeout)
{
  if (!Terminated())
    SetPaused(true);
  return WaitForUnpause(ATimeout);
}

bool TVYRPauseableThread::WaitForUnpause(uint32_t ATimeout)
{
  if (Terminated())
    return false;
  return FPauseEvent->WaitFor(ATimeout);
}

// ---------------------------------------------------------------------------------------------
// TVYRMultithreadedOperation

TVYRCriticalSection* TVYRMultithreadedOperation::FLock = nullptr;
TVYREvent* TVYRMultithreadedOperation::FLockEvent = nullptr;
const TVYRMultithreadedOperation::TFilterProc* TVYRMultithreadedOperation::FFilterProc = nullptr;
std::atomic<int32_t> TVYRMultithreadedOperation::FNumberOfActiveThreads{0};

void TVYRMultithreadedOperation::ItemProc(void* AItem)
{
  try
  {
    (*FFilterProc)(AItem);
  }
  catch (...)
  {
    // Item failures are not reported to the caller.
  }
  if (--FNumberOfActiveThreads == 0)
    FLockEvent->Signal();
}

int32_t WINAPI TVYRMultithreadedOperation::PoolProc(void* AItem)
{
  ItemProc(AItem);
  return 0;
}

void TVYRMultithreadedOperation::Run(void* const* AItems, int32_t ACount, const TFilterProc& AProc)
{
  if (ACount < 1)
    return;
  if (!FLock)
    throw EInvalidOperation(L"TVYRMultithreadedOperation is not started");
  TVYRLockScope lock(FLock);
  TLeaveGuard forgetProc([] { FFilterProc = nullptr; });
  FFilterProc = &AProc;
  FNumberOfActiveThreads = ACount;
  if (ACount == 1)
    ItemProc(AItems[0]);
  else
  {
    FLockEvent->Reset();
    int32_t queued = 0;
    {
      // Items already queued still use the procedure: wait for them before the caller's
      // procedure and items may go away.
      TFailureGuard waitForQueued([&] {
        int32_t missing = ACount - queued;
        if (FNumberOfActiveThreads.fetch_sub(missing) != missing)
          FLockEvent->WaitForNoSynchronize(INFINITE);
      });
      for (; queued < ACount; ++queued)
        RunInThread(&PoolProc, AItems[queued]);
    }
    FLockEvent->WaitForNoSynchronize(INFINITE);
  }
}
