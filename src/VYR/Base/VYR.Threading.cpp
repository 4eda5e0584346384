#include "VYR.Threading.h"
#include "VYR.Utils.Messaging.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRCriticalSection, TObject)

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
VYR_IMPLEMENT_CLASS(TVYRMainThread, TObject)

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
    // Whatever ended the slice, serve the other threads: a call queued for the main thread
    // only posts a message, which wakes nothing here. Peeking delivers the messages they sent
    // (their waiting main-thread calls); posted messages stay queued.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    TVYRMainThread::CheckSynchronize();
    if (TVYRThread::IsTimeout(start, ATimeout))
      // What was served last may have signalled the handle.
      return WaitForSingleObject(AHandle, 0) == WAIT_OBJECT_0 ? wrSignaled : wrTimeout;
  }
  return wrTimeout;
}

void RunInThread(TVYRThreadFunc AProc, void* AContext)
{
  if (!QueueUserWorkItem(reinterpret_cast<LPTHREAD_START_ROUTINE>(AProc), AContext, WT_EXECUTELONGFUNCTION))
    RaiseLastOSError();
}

void RunInMainThread(const TThreadProcedure& AProc, bool AWait)
{
  TVYRMainThread::Run(AProc, AWait, nullptr);
}

void RunInMainThread(const TThreadMethod& AMethod, bool AWait)
{
  TVYRMainThread::Run(AMethod, AWait, nullptr);
}

void CallThreadMethod(const TThreadMethod& AMethod, TVYRThreadMethodCallMode AMode)
{
  if (!AMethod)
    return;
  switch (AMode)
  {
  case tmcmAsync:
    AMethod();
    break;
  case tmcmSync:
    RunInMainThread(AMethod, true);
    break;
  case tmcmSyncPostponed:
    RunInMainThread(AMethod, false);
    break;
  }
}

void CallThreadMethod(const TThreadMethod& AMethod, bool ASynchronize)
{
  CallThreadMethod(AMethod, ASynchronize ? tmcmSync : tmcmAsync);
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
    try
    {
      for (; queued < ACount; ++queued)
        RunInThread(&PoolProc, AItems[queued]);
    }
    catch (...)
    {
      // Items already queued still use the procedure: wait for them before the caller's
      // procedure and items may go away.
      int32_t missing = ACount - queued;
      if (FNumberOfActiveThreads.fetch_sub(missing) != missing)
        FLockEvent->WaitForNoSynchronize(INFINITE);
      throw;
    }
    FLockEvent->WaitForNoSynchronize(INFINITE);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRMainThread

UINT TVYRMainThread::FMessage = 0;
TThreadList* TVYRMainThread::FQueue = nullptr;

namespace
{
// Guards the queue pointer itself: any thread may queue or withdraw calls while shutdown takes
// the queue away and frees it. Users hold it shared, start-up and shutdown exclusively.
SRWLOCK QueueGuard = SRWLOCK_INIT;

class TQueueAccess
{
public:
  TQueueAccess() { AcquireSRWLockShared(&QueueGuard); }
  ~TQueueAccess() { ReleaseSRWLockShared(&QueueGuard); }
  TQueueAccess(const TQueueAccess&) = delete;
  TQueueAccess& operator=(const TQueueAccess&) = delete;
};

// The calls before this index have been taken by a drain (their slots hold nil); guarded by
// the queue's lock. Taking from the front by index, and dropping the taken slots only once they
// are half the list, keeps a drain of n calls linear where deleting the first slot each time
// moved the whole rest of the queue.
int32_t QueueHead = 0;
// A wake-up message is on its way to the bus window, which drains the whole queue: calls queued
// meanwhile post none. One message per call would cost a trip to the window system each and,
// past the system's quota of posted messages, make every other post to the main thread fail.
// Guarded by the queue's lock.
bool WakePending = false;

// Holds the queue's own lock for a scope.
class TQueueLock
{
public:
  explicit TQueueLock(TThreadList* AQueue) : FQueue(AQueue), FList(AQueue->LockList()) {}
  ~TQueueLock() { FQueue->UnlockList(); }
  TQueueLock(const TQueueLock&) = delete;
  TQueueLock& operator=(const TQueueLock&) = delete;
  TList* List() const { return FList; }

private:
  TThreadList* FQueue;
  TList* FList;
};
} // namespace

// The bus handler of the main-thread calls.
class TVYRMainThreadHandler
{
public:
  void Handle(TMessage& AMessage, bool& AHandled)
  {
    if (AMessage.Msg != TVYRMainThread::FMessage)
      return;
    AHandled = true;
    if (AMessage.LParam)
      TVYRMainThread::Execute(reinterpret_cast<TSynchronizeRecord*>(AMessage.LParam));
    else
      TVYRMainThread::Drain();
    AMessage.Result = 0;
  }
  static TVYRMessageHandler Delegate();
};

namespace
{
TVYRMainThreadHandler MainThreadHandler;
} // namespace

TVYRMessageHandler TVYRMainThreadHandler::Delegate()
{
  return TVYRMessageHandler::Make<TVYRMainThreadHandler, &TVYRMainThreadHandler::Handle>(&MainThreadHandler);
}

void TVYRMainThread::Run(const TThreadProcedure& AProc, bool AWait, void* AReceiver)
{
  Run(new TSynchronizeRecord{TThreadMethod(), AProc, AReceiver}, AWait);
}

void TVYRMainThread::Run(const TThreadMethod& AMethod, bool AWait, void* AReceiver)
{
  Run(new TSynchronizeRecord{AMethod, TThreadProcedure(), AReceiver}, AWait);
}

void TVYRMainThread::Run(TSynchronizeRecord* ARecord, bool AWait)
{
  if (AWait && IsMainThread())
  {
    Execute(ARecord);
    return;
  }
  // Freed on the way out unless handed on; after the locks, as what the call captured may
  // queue calls of its own when it goes.
  std::unique_ptr<TSynchronizeRecord> record(ARecord);
  bool wake = false;
  {
    TQueueAccess access;
    if (!FQueue || !TVYRMessaging::Handle())
      return; // shut down: nothing would ever run the call
    if (!AWait)
    {
      TQueueLock lock(FQueue);
      lock.List()->Add(record.get());
      record.release();
      wake = !WakePending;
      WakePending = true;
    }
  }
  if (AWait)
    TVYRMessaging::SendMessage(FMessage, 0, reinterpret_cast<LPARAM>(record.release()));
  else if (wake && !TVYRMessaging::PostMessage(FMessage, 0, 0))
  {
    // The call stays queued for the next drain; the next call tries to wake the window again.
    TQueueAccess access;
    if (FQueue)
    {
      TQueueLock lock(FQueue);
      WakePending = false;
    }
  }
}

void TVYRMainThread::Execute(TSynchronizeRecord* ARecord)
{
  try
  {
    if (ARecord->Method)
      ARecord->Method();
    if (ARecord->Proc)
      ARecord->Proc();
  }
  catch (...)
  {
    // Main-thread calls fail silently.
  }
  delete ARecord;
}

void TVYRMainThread::Drain()
{
  for (;;)
  {
    TSynchronizeRecord* record = nullptr;
    {
      TQueueAccess access;
      if (!FQueue)
        return;
      TQueueLock lock(FQueue);
      TList* queue = lock.List();
      const int32_t count = queue->Count();
      if (QueueHead >= count)
      {
        // Everything was taken: the list starts again from its first slot, and the next call
        // queued wakes the window again.
        if (count)
          queue->SetCount(0);
        QueueHead = 0;
        WakePending = false;
        return;
      }
      // One at a time, each in its turn: a call may withdraw later ones or drain the queue
      // itself, and a nested drain goes on from here.
      record = static_cast<TSynchronizeRecord*>(queue->Items(QueueHead));
      queue->SetItems(QueueHead++, nullptr);
      if (QueueHead >= 1024 && QueueHead * 2 >= count)
      {
        void** slots = queue->List();
        std::copy(slots + QueueHead, slots + count, slots);
        queue->SetCount(count - QueueHead);
        QueueHead = 0;
      }
    }
    Execute(record);
  }
}

template <class F>
void TVYRMainThread::Withdraw(F&& AMatch)
{
  std::vector<TSynchronizeRecord*> removed;
  {
    TQueueAccess access;
    if (!FQueue)
      return;
    TQueueLock lock(FQueue);
    TList* queue = lock.List();
    for (int32_t i = queue->Count() - 1; i >= QueueHead; --i)
    {
      auto* record = static_cast<TSynchronizeRecord*>(queue->Items(i));
      if (AMatch(record))
      {
        removed.push_back(record);
        queue->Delete(i);
      }
    }
  }
  // Outside the locks: releasing a procedure may free what it captured.
  for (TSynchronizeRecord* record : removed)
    delete record;
}

void TVYRMainThread::Unsubscribe(void* AReceiver)
{
  Withdraw([AReceiver](TSynchronizeRecord* R) { return R->Receiver == AReceiver; });
}

void TVYRMainThread::Unsubscribe(const TThreadMethod& AMethod)
{
  // Object and code must both match: the same method of another object is another call.
  Withdraw([&AMethod](TSynchronizeRecord* R) { return R->Method && R->Method == AMethod; });
}

void TVYRMainThread::CheckSynchronize()
{
  if (!IsMainThread())
    throw EInvalidArgument(StaticClassName());
  ::CheckSynchronize();
  Drain();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Threading_Initialization()
{
  TVYRMultithreadedOperation::FLock = New<TVYRCriticalSection>(nullptr, String());
  TVYRMultithreadedOperation::FLockEvent = New<TVYREvent>(TRUE, FALSE);
  TVYRMainThread::FMessage = TVYRMessaging::RegisterMessage(TVYRMainThread::StaticClassName());
  TVYRMessaging::HandlerAdd(TVYRMainThreadHandler::Delegate());
  TThreadList* queue = New<TThreadList>();
  queue->SetDuplicates(dupAccept);
  AcquireSRWLockExclusive(&QueueGuard);
  TVYRMainThread::FQueue = queue;
  ReleaseSRWLockExclusive(&QueueGuard);
  IsMultiThread = true;
}

void VYR_Threading_Finalization()
{
  TVYRMessaging::HandlerRemove(TVYRMainThreadHandler::Delegate());
  // Once the pointer is gone no other thread holds the queue, so it can be freed.
  AcquireSRWLockExclusive(&QueueGuard);
  TThreadList* queue = TVYRMainThread::FQueue;
  TVYRMainThread::FQueue = nullptr;
  ReleaseSRWLockExclusive(&QueueGuard);
  if (queue)
  {
    // Calls still queued are dropped without running.
    TList* list = queue->LockList();
    for (int32_t i = QueueHead; i < list->Count(); ++i)
      delete static_cast<TSynchronizeRecord*>(list->Items(i));
    list->Clear();
    QueueHead = 0;
    WakePending = false;
    queue->UnlockList();
    queue->Free();
  }
  FreeAndNil(TVYRMultithreadedOperation::FLockEvent);
  FreeAndNil(TVYRMultithreadedOperation::FLock);
}
