#include "VYR.Threading.h"
#include "VYR.Utils.Messaging.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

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

// A queued procedure, and whom it belongs to. A method is queued as a TMethodRecord, whose
// procedure is empty: a procedure's record stays as small as the procedure allows, which a drain
// of many calls feels in its frees.
struct TSynchronizeRecord
{
  TThreadProcedure Proc;
  void* Receiver;
};

struct TMethodRecord : TSynchronizeRecord
{
  TThreadMethod Method;
};

namespace
{
TMethodRecord* AsMethod(TSynchronizeRecord* ARecord)
{
  return ARecord->Proc ? nullptr : static_cast<TMethodRecord*>(ARecord);
}

// The queued method, or none for a procedure: what a withdrawal by method matches.
TThreadMethod MethodOf(TSynchronizeRecord* ARecord)
{
  TMethodRecord* method = AsMethod(ARecord);
  return method ? method->Method : TThreadMethod();
}

// Frees a record as what it is.
void Dispose(TSynchronizeRecord* ARecord)
{
  if (TMethodRecord* method = AsMethod(ARecord))
    delete method;
  else
    delete ARecord;
}

struct TRecordDisposer
{
  void operator()(TSynchronizeRecord* ARecord) const { Dispose(ARecord); }
};
} // namespace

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
// main thread runs them without the queue's locks, one lock per batch rather than two per call,
// and no atomic operation per call: the main thread alone owns the records of a batch, runs each
// one not marked withdrawn when it comes to it, and frees each one, run or not. A withdrawal on
// another thread marks the entries it matches under the queue's lock; a mark the drain reads is
// honoured, and one set after the drain read the entry's is too late, as for a call already
// running (a withdrawal on the main thread frees its matches at once). The receiver and the
// method are copies, so a withdrawal matches an entry without reading a record the drain may be
// freeing.
struct TTakenCall
{
  TSynchronizeRecord* Record; // main thread only: nil once run or freed
  void* Receiver;
  TThreadMethod Method;
  bool Withdrawn;
};
constexpr int32_t TakenCapacity = 512;
TTakenCall TakenCalls[TakenCapacity];
// Entries [0, TakenCount) are the batch (written only under the queue's lock); TakenNext is the
// next to run, read and moved by the main thread alone, so a nested drain goes on from there.
int32_t TakenCount = 0;
int32_t TakenNext = 0;

bool IsWithdrawn(TTakenCall& ACall)
{
  return std::atomic_ref<bool>(ACall.Withdrawn).load(std::memory_order_acquire);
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
  if (AProc) // an empty call would run nothing
    Run(new TSynchronizeRecord{AProc, AReceiver}, AWait);
}

void TVYRMainThread::Run(const TThreadMethod& AMethod, bool AWait, void* AReceiver)
{
  if (AMethod)
    Run(new TMethodRecord{{TThreadProcedure(), AReceiver}, AMethod}, AWait);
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
  std::unique_ptr<TSynchronizeRecord, TRecordDisposer> record(ARecord);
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
  TMethodRecord* method = AsMethod(ARecord);
  try
  {
    if (method)
      method->Method();
    else
      ARecord->Proc();
  }
  catch (...)
  {
    // Main-thread calls fail silently.
  }
  Dispose(ARecord);
}

void TVYRMainThread::Drain()
{
  for (;;)
  {
    // The batch first: calls queued meanwhile come after it. A call that drains the queue
    // itself goes on with this batch, and may take the next.
    while (TakenNext < TakenCount)
    {
      TTakenCall& call = TakenCalls[TakenNext++];
      TSynchronizeRecord* record = call.Record;
      call.Record = nullptr;
      if (!record)
        continue; // withdrawn on this thread, and freed there
      if (IsWithdrawn(call))
        Dispose(record);
      else
        Execute(record);
    }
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
      TakenCalls[i] = TTakenCall{record, record->Receiver, MethodOf(record), false};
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
    // The batch a drain has taken: its entries before the queue's, in their order. On the main
    // thread, the entries the drain has not come to are freed here; elsewhere they are marked,
    // and the drain frees them (the entries it has come to are run or freed already).
    const bool mainThread = IsMainThread();
    for (int32_t i = mainThread ? TakenNext : 0; i < TakenCount; ++i)
    {
      TTakenCall& call = TakenCalls[i];
      if (!AMatch(call.Receiver, call.Method))
        continue;
      if (!mainThread)
        std::atomic_ref<bool>(call.Withdrawn).store(true, std::memory_order_release);
      else if (call.Record)
      {
        removed.push_back(call.Record);
        call.Record = nullptr;
      }
    }
    TList* queue = lock.List();
    for (int32_t i = queue->Count() - 1; i >= QueueHead; --i)
    {
      auto* record = static_cast<TSynchronizeRecord*>(queue->Items(i));
      if (AMatch(record->Receiver, MethodOf(record)))
      {
        removed.push_back(record);
        queue->Delete(i);
      }
    }
  }
  // Outside the locks: releasing a procedure may free what it captured.
  for (TSynchronizeRecord* record : removed)
    Dispose(record);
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
    for (int32_t i = TakenNext; i < TakenCount; ++i)
      if (TSynchronizeRecord* record = std::exchange(TakenCalls[i].Record, nullptr))
        Dispose(record);
    TakenCount = 0;
    TakenNext = 0;
    for (int32_t i = QueueHead; i < list->Count(); ++i)
      Dispose(static_cast<TSynchronizeRecord*>(list->Items(i)));
    list->Clear();
    QueueHead = 0;
    WakePending = false;
    queue->UnlockList();
    queue->Free();
  }
  FreeAndNil(TVYRMultithreadedOperation::FLockEvent);
  FreeAndNil(TVYRMultithreadedOperation::FLock);
}
