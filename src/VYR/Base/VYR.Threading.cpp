#include "VYR.Threading.h"
#include "VYR.Utils.Messaging.h"

#include <algorithm>
#include <atomic>

VYR_IMPLEMENT_CLASS(TVYRMainThread, TObject)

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

// The calls a drain has taken from the queue in one batch and not yet run, in their order. The
// main thread runs them without the queue's locks, one lock per batch rather than two per call;
// a withdrawal still finds them here under the queue's lock. Whoever swaps a record out of its
// slot owns it: the drain to run it, a withdrawal to free it. The receiver and the method are
// copies, so a withdrawal matches an entry without reading a record the drain may be freeing.
struct TTakenCall
{
  TSynchronizeRecord* Record;
  void* Receiver;
  TThreadMethod Method;
};
constexpr int32_t TakenCapacity = 512;
TTakenCall TakenCalls[TakenCapacity];
// Entries [0, TakenCount) are the batch (written only under the queue's lock); TakenNext is the
// next to run, read and moved by the main thread alone, so a nested drain goes on from there.
int32_t TakenCount = 0;
int32_t TakenNext = 0;

TSynchronizeRecord* ClaimTaken(TTakenCall& ACall)
{
  return std::atomic_ref<TSynchronizeRecord*>(ACall.Record).exchange(nullptr, std::memory_order_acq_rel);
}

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
    // The batch first: calls queued meanwhile come after it. A call that drains the queue
    // itself goes on with this batch, and may take the next.
    while (TakenNext < TakenCount)
      if (TSynchronizeRecord* record = ClaimTaken(TakenCalls[TakenNext++]))
        Execute(record);
    TQueueAccess access;
    if (!FQueue)
      return;
    TQueueLock lock(FQueue);
    TakenCount = 0;
    TakenNext = 0;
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
    const int32_t taken = std::min(count - QueueHead, TakenCapacity);
    void** slots = queue->List();
    for (int32_t i = 0; i < taken; ++i)
    {
      auto* record = static_cast<TSynchronizeRecord*>(slots[QueueHead + i]);
      slots[QueueHead + i] = nullptr;
      TakenCalls[i] = TTakenCall{record, record->Receiver, record->Method};
    }
    TakenCount = taken;
    QueueHead += taken;
    if (QueueHead >= 1024 && QueueHead * 2 >= count)
    {
      std::copy(slots + QueueHead, slots + count, slots);
      queue->SetCount(count - QueueHead);
      QueueHead = 0;
    }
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
    // The batch a drain has taken: its entries before the queue's, in their order.
    for (int32_t i = 0; i < TakenCount; ++i)
      if (std::atomic_ref<TSynchronizeRecord*>(TakenCalls[i].Record).load(std::memory_order_acquire) &&
          AMatch(TakenCalls[i].Receiver, TakenCalls[i].Method))
        if (TSynchronizeRecord* record = ClaimTaken(TakenCalls[i]))
          removed.push_back(record);
    TList* queue = lock.List();
    for (int32_t i = queue->Count() - 1; i >= QueueHead; --i)
    {
      auto* record = static_cast<TSynchronizeRecord*>(queue->Items(i));
      if (AMatch(record->Receiver, record->Method))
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
  Withdraw([AReceiver](void* AOf, const TThreadMethod&) { return AOf == AReceiver; });
}

void TVYRMainThread::Unsubscribe(const TThreadMethod& AMethod)
{
  // Object and code must both match: the same method of another object is another call.
  Withdraw([&AMethod](void*, const TThreadMethod& AOf) { return AOf && AOf == AMethod; });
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
  vyMainThreadServeQueue = &TVYRMainThread::Drain;
}

void VYR_Threading_Finalization()
{
  vyMainThreadServeQueue = nullptr;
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
    for (int32_t i = 0; i < TakenCount; ++i)
      delete ClaimTaken(TakenCalls[i]);
    TakenCount = 0;
    TakenNext = 0;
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
