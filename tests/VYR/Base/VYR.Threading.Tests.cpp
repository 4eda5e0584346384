#include "TestUtils.h"
#include "BoundedRun.h"
#include "MainThreadPump.h"
#include "VYR.Threading.h"

#include <thread>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// Exposes the lock's state so a test can see it free again and can corrupt it on purpose.
class TInspectableSection : public TVYRCriticalSection
{
public:
  bool IsFree() const { return FLockFlag == 0 && FOwningThread == 0 && FRecursionCount == 0; }
  bool IsFlagClear() const { return FLockFlag == 0; }
  void CorruptRecursionCount() { FRecursionCount = 0; }
  void CorruptOwner(DWORD AThread) { FOwningThread = AThread; }
};
} // namespace

TEST(SpinLock, RecursiveEnterAndLeaveFreesTheLock)
{
  TInspectableSection lock;
  lock.Enter();
  lock.Enter();
  lock.Leave();
  EXPECT_FALSE(lock.IsFree());
  lock.Leave();
  EXPECT_TRUE(lock.IsFree());
  ExpectRaises<EInvalidOperation>([&] { lock.Leave(); }, L"Section is not owned (0)");
}

TEST(SpinLock, LeaveTooOftenOnACorruptedLockRaises)
{
  TInspectableSection lock;
  lock.Enter();
  lock.CorruptRecursionCount();
  ExpectRaises<EInvalidOperation>([&] { lock.Leave(); }, L"Section.RecursionCount < 0");
}

TEST(SpinLock, AnAcquireThatFindsAnOwnerRaisesAndLeavesTheLockFree)
{
  for (bool bounded : {false, true})
  {
    SCOPED_TRACE(bounded ? "TryEnter" : "Enter");
    TInspectableSection lock;
    lock.CorruptOwner(12345);
    ExpectRaises<EInvalidOperation>(
        [&] {
          if (bounded)
            lock.TryEnter();
          else
            lock.Enter();
        },
        L"Section is locked by 12345");
    EXPECT_TRUE(lock.IsFlagClear());
  }
}

TEST(SpinLock, LeaveFromAnotherThreadNamesTheOwner)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  lock.Enter();
  String message;
  std::thread([&] {
    try
    {
      lock.Leave();
    }
    catch (const EInvalidOperation& e)
    {
      message = e.Message();
    }
  }).join();
  EXPECT_EQ(U8(Format(L"Section is not owned (%d)", {static_cast<uint32_t>(GetCurrentThreadId())})), U8(message));
  lock.Leave();
}

TEST(SpinLock, TryEnterFailsWhileHeldElsewhereAndSucceedsAfterRelease)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter()); // the owner enters again at once
  lock.Leave();
  bool gotIt = true;
  std::thread([&] { gotIt = lock.TryEnter(); }).join();
  EXPECT_FALSE(gotIt);
  lock.Leave();
  std::thread([&] {
    gotIt = lock.TryEnter();
    if (gotIt)
      lock.Leave();
  }).join();
  EXPECT_TRUE(gotIt);
}

TEST(SpinLock, TryEnterWithCancelMakesOneAttemptEvenWhenCancelled)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  bool cancel = true;
  EXPECT_TRUE(lock.TryEnter(cancel)); // free: the one attempt succeeds
  lock.Leave();
  lock.Enter();
  bool result = true;
  std::thread([&] { result = lock.TryEnter(cancel); }).join();
  EXPECT_FALSE(result);
  lock.Leave();
}

TEST(SpinLock, ExcludesOtherThreads)
{
  TVYRCriticalSection lock(nullptr, L"Counter");
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i)
      {
        lock.Enter();
        ++counter;
        lock.Leave();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(80000, counter);
}

// ---------------------------------------------------------------------------------------------
// Threads, events and main-thread calls

namespace
{
// A library thread whose body is given by the test.
class TTestThread : public TVYRThread
{
  VYR_CLASS(TTestThread, TVYRThread)
public:
  TTestThread(std::function<void(TTestThread*)> ABody, bool ASuspended = false)
      : TVYRThread(ASuspended), FBody(std::move(ABody))
  {
  }
  using TThread::SetReturnValue;
  using TThread::Terminated;

protected:
  void Execute() override { FBody(this); }

private:
  std::function<void(TTestThread*)> FBody;
};

// A pauseable thread that counts its passes, and the times it found itself paused and went
// into its wait to be resumed.
class TCountingThread : public TVYRPauseableThread
{
  VYR_CLASS(TCountingThread, TVYRPauseableThread)
public:
  explicit TCountingThread(bool ASuspended) : TVYRPauseableThread(ASuspended) {}
  std::atomic<int> Passes{0};
  std::atomic<int> PausedWaits{0};
  std::atomic<bool> LeftLoop{false};
  std::atomic<bool> UseCheckForPause{false};

protected:
  void Execute() override
  {
    while (!Terminated())
    {
      ++Passes;
      Sleep(1);
      if (UseCheckForPause)
        CheckForPause(INFINITE);
      else if (!WaitForUnpause(0) && !Terminated())
      {
        // Counted before it blocks, so a test that sees the count knows it waits (or is about to).
        ++PausedWaits;
        WaitForUnpause(INFINITE);
      }
    }
    LeftLoop = true;
  }
};

// Receivers of queued main-thread calls.
class TReceiver
{
public:
  TReceiver(std::vector<int>* ALog, int AId) : FLog(ALog), FId(AId) {}
  void Call() { FLog->push_back(FId); }
  TThreadMethod Method() { return TThreadMethod::Make<TReceiver, &TReceiver::Call>(this); }

private:
  std::vector<int>* FLog;
  int FId;
};

// Dispatches posted messages until the main-thread queue is drained.
void DrainMainThreadQueue()
{
  PumpFor(50);
}
} // namespace
VYR_IMPLEMENT_CLASS(TTestThread, TVYRThread)
VYR_IMPLEMENT_CLASS(TCountingThread, TVYRPauseableThread)

TEST(MainThreadChecks, RaiseOffTheMainThread)
{
  CheckIsMainThread();
  String checkMessage, syncClass, syncMessage;
  std::thread([&] {
    try
    {
      CheckIsMainThread();
    }
    catch (const Exception& e)
    {
      checkMessage = e.Message();
    }
    try
    {
      TVYRMainThread::CheckSynchronize();
    }
    catch (const Exception& e)
    {
      syncClass = e.ClassName();
      syncMessage = e.Message();
    }
  }).join();
  EXPECT_EQ(L"Must be called from main thread only", checkMessage);
  EXPECT_EQ(L"EInvalidArgument", syncClass);
  EXPECT_EQ(L"TVYRMainThread", syncMessage);
}

TEST(WaitForSyncObject, ReportsSignalledAndTimeoutOnEitherThread)
{
  TVYREvent event;
  // A time-out ends its wait after the time asked, never before; a loaded machine may end some
  // waits late, so the typical wait (the median of several) is bounded, not each one. The
  // worker's waits are measured on the worker.
  auto timedWaits = [&](bool AOnWorker) {
    std::vector<DWORD> waits;
    for (int i = 0; i < 5; ++i)
    {
      TWaitResult result = wrError;
      DWORD elapsed = 0;
      auto wait = [&] {
        DWORD start = GetTickCount();
        result = WaitForSyncObject(event.Handle(), 150);
        elapsed = GetTickCount() - start;
      };
      if (AOnWorker)
        std::thread(wait).join();
      else
        wait();
      EXPECT_EQ(wrTimeout, result) << "wait " << i;
      EXPECT_GE(elapsed, 140u) << "wait " << i;
      waits.push_back(elapsed);
    }
    EXPECT_LT(Median(waits), 450u) << "a 150 ms time-out typically ends within three times its length";
  };
  for (bool onWorker : {true, false})
  {
    SCOPED_TRACE(onWorker ? "worker" : "main thread");
    TWaitResult result = wrError;
    auto zeroWait = [&] { result = WaitForSyncObject(event.Handle(), 0); };
    if (onWorker)
      std::thread(zeroWait).join();
    else
      zeroWait();
    EXPECT_EQ(wrTimeout, result);
    timedWaits(onWorker);
  }

  // A wait with a long time-out ends when another thread signals the handle.
  TWaitResult workerResult = wrError;
  TVYREvent waiting;
  std::thread worker([&] {
    waiting.Signal();
    workerResult = WaitForSyncObject(event.Handle(), 60000);
  });
  EXPECT_TRUE(waiting.WaitForNoSynchronize(INFINITE));
  event.Signal();
  worker.join();
  EXPECT_EQ(wrSignaled, workerResult);

  EXPECT_EQ(wrSignaled, WaitForSyncObject(event.Handle(), 0));
  EXPECT_EQ(wrSignaled, WaitForSyncObject(event.Handle(), INFINITE));
  std::thread([&] { workerResult = WaitForSyncObject(event.Handle(), 0); }).join();
  EXPECT_EQ(wrSignaled, workerResult);
}

TEST(WaitForSyncObject, ReportsAnAbandonedMutexAndABadHandle)
{
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  std::thread([&] { WaitForSingleObject(mutex, INFINITE); }).join(); // ends while owning it
  EXPECT_EQ(wrAbandoned, WaitForSyncObject(mutex, 1000));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(wrError, WaitForSyncObject(nullptr, 100));
}

TEST(WaitForSyncObject, MainThreadRunsAWorkersWaitingCallWhileItWaitsWithoutLimit)
{
  TVYREvent event;
  std::atomic<DWORD> ranOn{0};
  auto* worker = New<TTestThread>([&](TTestThread*) {
    TVYRMainThread::Run([&] { ranOn = GetCurrentThreadId(); }, true);
    event.Signal();
  });
  EXPECT_EQ(wrSignaled, WaitForSyncObject(event.Handle(), INFINITE));
  EXPECT_EQ(GetCurrentThreadId(), ranOn.load());
  worker->Free();
}

TEST(WaitForSyncObject, RunsBothSynchronisationQueuesWhenTheClassLibrarysOneFires)
{
  // The worker queues its call for the main thread before it hands one to the class library,
  // so both are there when the class library's event fires: its call runs first, then ours.
  // Nothing else may have set that event before (it stays set until served).
  ::CheckSynchronize();
  TVYREvent event;
  std::vector<int> order;
  auto* worker = New<TTestThread>([&](TTestThread*) {
    TVYRMainThread::RunPostponed([&] { order.push_back(2); });
    TThread::Synchronize(nullptr, [&] { order.push_back(1); });
    event.Signal();
  });
  EXPECT_TRUE(event.WaitFor(INFINITE));
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  worker->Free();
}

TEST(WaitForSyncObject, MainThreadLeavesQueuedCallsForLaterUnlessTheClassLibrarysQueueFires)
{
  // A worker queues a call for the main thread (1), then makes a waiting one (2): the wait
  // delivers the waiting call, while the queued one stays queued until the wait has ended. When
  // the worker then hands a call to the class library (3), its event fires inside the wait, which
  // runs that call and then the library's queue, the queued call included.
  for (uint32_t timeout : {30000u, INFINITE})
    for (bool classLibraryCall : {false, true})
    {
      SCOPED_TRACE(std::to_string(timeout) + (classLibraryCall ? ", the class library's queue fires" : ""));
      ::CheckSynchronize();
      TVYREvent event;
      std::vector<int> order;
      auto* worker = New<TTestThread>([&](TTestThread*) {
        TVYRMainThread::RunPostponed([&] { order.push_back(1); });
        TVYRMainThread::Run([&] { order.push_back(2); }, true);
        if (classLibraryCall)
          TThread::Synchronize(nullptr, [&] { order.push_back(3); });
        event.Signal();
      });
      EXPECT_EQ(wrSignaled, WaitForSyncObject(event.Handle(), timeout));
      EXPECT_EQ(classLibraryCall ? (std::vector<int>{2, 3, 1}) : (std::vector<int>{2}), order);
      worker->Free();
      DrainMainThreadQueue();
      EXPECT_EQ(classLibraryCall ? (std::vector<int>{2, 3, 1}) : (std::vector<int>{2, 1}), order);
    }
}

TEST(WaitForSyncObject, ATimeOutEndsTheWaitThoughACallServedTooLateSignalledTheHandle)
{
  // The class library's queue is served inside the wait; its call outlasts the time-out and
  // signals the handle only then. The wait reports the time-out.
  constexpr uint32_t Timeout = 100;
  TVYREvent event, queued;
  std::thread([&] {
    TThread::Queue(nullptr, [&] {
      // The call starts after the wait did: once its own time-out has passed on the wait's
      // clock, the wait's has too, however late the call ran.
      const uint32_t began = TVYRThread::Timestamp();
      while (!TVYRThread::IsTimeout(began, Timeout))
        SwitchToThread();
      event.Signal();
    });
    queued.Signal();
  }).join();
  EXPECT_TRUE(queued.WaitForNoSynchronize(INFINITE));
  EXPECT_EQ(wrTimeout, WaitForSyncObject(event.Handle(), Timeout));
  EXPECT_TRUE(event.WaitForNoSynchronize(0));
}

TEST(MainThreadCalls, AQueuedCallRunsAfterTheCurrentMessageAndAWaitingOneAtOnce)
{
  std::vector<int> order;
  TVYRMainThread::RunPostponed([&] { order.push_back(1); });
  RunInMainThread([&] { order.push_back(2); }, true);
  EXPECT_EQ(std::vector<int>{2}, order);
  DrainMainThreadQueue();
  EXPECT_EQ((std::vector<int>{2, 1}), order);
}

TEST(MainThreadCalls, AQueuedCallFromAWorkerRunsLaterOnTheMainThread)
{
  std::atomic<DWORD> ranOn{0};
  auto* worker = New<TTestThread>([&](TTestThread*) { RunInMainThread([&] { ranOn = GetCurrentThreadId(); }, false); });
  worker->WaitFor();
  EXPECT_TRUE(PumpUntil([&] { return ranOn != 0; }, 5000));
  EXPECT_EQ(GetCurrentThreadId(), ranOn.load());
  worker->Free();
}

TEST(MainThreadCalls, UnsubscribeWithdrawsOnlyThatReceiversCalls)
{
  std::vector<int> log;
  int r1 = 0, r2 = 0;
  TVYRMainThread::RunPostponed([&] { log.push_back(1); }, &r1);
  TVYRMainThread::RunPostponed([&] { log.push_back(2); }, &r2);
  TVYRMainThread::RunPostponed([&] { log.push_back(3); }, &r1);
  TVYRMainThread::RunPostponed([&] { log.push_back(4); }, &r2);
  TVYRMainThread::Unsubscribe(&r1);
  DrainMainThreadQueue();
  EXPECT_EQ((std::vector<int>{2, 4}), log);
}

TEST(MainThreadCalls, UnsubscribeByMethodKeepsTheSameMethodOfAnotherObject)
{
  std::vector<int> log;
  TReceiver a(&log, 1), b(&log, 2);
  TVYRMainThread::RunPostponed(a.Method(), &a);
  TVYRMainThread::RunPostponed(b.Method(), &b);
  TVYRMainThread::RunPostponed(a.Method());
  TVYRMainThread::Unsubscribe(a.Method());
  DrainMainThreadQueue();
  EXPECT_EQ(std::vector<int>{2}, log);
}

TEST(MainThreadCalls, ALargeQueueDrainsInOrderInLinearTime)
{
  // 400,000 calls; every thousandth belongs to a receiver that a call early in the drain
  // withdraws, and a call halfway drains the queue itself (nested), which must keep the order.
  constexpr int32_t Calls = 400000;
  std::vector<int32_t> ran;
  ran.reserve(Calls);
  int withdrawn = 0;
  for (int32_t i = 0; i < Calls; ++i)
    if (i == 500)
      TVYRMainThread::RunPostponed([&ran, &withdrawn, i] {
        ran.push_back(i);
        TVYRMainThread::Unsubscribe(&withdrawn);
      });
    else if (i == Calls / 2)
      TVYRMainThread::RunPostponed([&ran, i] {
        ran.push_back(i);
        TVYRMainThread::CheckSynchronize();
      });
    else
      TVYRMainThread::RunPostponed([&ran, i] { ran.push_back(i); }, i % 1000 == 999 ? &withdrawn : nullptr);
  const DWORD start = GetTickCount();
  TVYRMainThread::CheckSynchronize();
  const DWORD elapsed = GetTickCount() - start;

  std::vector<int32_t> expected;
  for (int32_t i = 0; i < Calls; ++i)
    if (i < 500 || i % 1000 != 999)
      expected.push_back(i);
  EXPECT_TRUE(ran == expected) << ran.size() << " calls ran of " << expected.size();
  // About 0.1 s, even on a loaded machine; taking each call from the front of the list (moving
  // all the others) took 18 s here (100,000 calls: 0.9 s).
  EXPECT_LT(elapsed, 4000u);
  DrainMainThreadQueue();
}

TEST(MainThreadCalls, ARaisingProcedureIsDiscardedAndTheNextOneRuns)
{
  std::vector<int> log;
  TVYRMainThread::RunPostponed([] { throw EInvalidOperation(L"queued failure"); });
  TVYRMainThread::RunPostponed([&] { log.push_back(1); });
  DrainMainThreadQueue();
  EXPECT_EQ(std::vector<int>{1}, log);

  // A waiting caller does not learn of the failure either.
  bool raised = false;
  TVYREvent done;
  auto* worker = New<TTestThread>([&](TTestThread*) {
    try
    {
      TVYRMainThread::RunImmediately([] { throw EInvalidOperation(L"sent failure"); });
    }
    catch (...)
    {
      raised = true;
    }
    done.Signal();
  });
  EXPECT_TRUE(done.WaitFor(INFINITE));
  EXPECT_FALSE(raised);
  worker->Free();
}

namespace
{
// Counts the live copies of a queued call's captures: each call must be run or dropped, and
// freed either way.
struct TTrackedCapture
{
  static inline std::atomic<int> Alive{0};
  TTrackedCapture() { ++Alive; }
  TTrackedCapture(const TTrackedCapture&) { ++Alive; }
  ~TTrackedCapture() { --Alive; }
};
} // namespace

TEST(MainThreadCalls, WorkersMayQueueCallsWhileTheLibraryStopsAndStartsAgain)
{
  TTrackedCapture::Alive = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> queued{0};
  std::vector<TTestThread*> workers;
  for (int i = 0; i < 3; ++i)
    workers.push_back(New<TTestThread>([&](TTestThread*) {
      while (!stop)
      {
        TVYRMainThread::RunPostponed([capture = TTrackedCapture()] {});
        ++queued;
      }
    }));
  DWORD start = GetTickCount();
  int cycles = 0;
  while (GetTickCount() - start < 2000)
  {
    Finalize();
    Initialize();
    ++cycles;
  }
  stop = true;
  bool ended = true;
  for (TTestThread* w : workers)
    ended = WaitForSingleObject(w->Handle(), 10000) == WAIT_OBJECT_0 && ended;
  ASSERT_TRUE(ended) << "a worker hangs in RunPostponed";
  for (TTestThread* w : workers)
    w->Free();
  DrainMainThreadQueue();
  EXPECT_GT(cycles, 1);
  EXPECT_GT(queued.load(), 0);
  EXPECT_EQ(0, TTrackedCapture::Alive.load());
}

TEST(MainThreadCalls, ACallWithdrawsLaterCallsTheDrainHasAlreadyTaken)
{
  // Neighbours in the queue, so the drain holds them together: the withdrawn ones must still
  // not run, by receiver and by method, and a call a call queues runs after all of them.
  std::vector<int> log;
  int r = 0;
  TReceiver a(&log, 5), b(&log, 6);
  TVYRMainThread::RunPostponed([&] {
    log.push_back(1);
    TVYRMainThread::Unsubscribe(&r);
    TVYRMainThread::Unsubscribe(a.Method());
    TVYRMainThread::RunPostponed([&] { log.push_back(9); });
  });
  TVYRMainThread::RunPostponed([&] { log.push_back(2); }, &r);
  TVYRMainThread::RunPostponed(a.Method());
  TVYRMainThread::RunPostponed([&] { log.push_back(3); });
  TVYRMainThread::RunPostponed(b.Method());
  TVYRMainThread::RunPostponed([&] { log.push_back(4); }, &r);
  TVYRMainThread::CheckSynchronize();
  EXPECT_EQ((std::vector<int>{1, 3, 6, 9}), log);
}

TEST(MainThreadCalls, AWorkerWithdrawingWhileTheMainThreadDrainsRunsOrFreesEachCallOnce)
{
  // The worker withdraws its receiver's calls while the main thread runs them without the
  // queue's lock: each call is either run or freed, never both, and none is lost or freed twice.
  TTrackedCapture::Alive = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> queued{0}, ran{0};
  int receiver = 0;
  auto* worker = New<TTestThread>([&](TTestThread*) {
    while (!stop)
    {
      for (int i = 0; i < 200; ++i)
      {
        TVYRMainThread::RunPostponed([&ran, capture = TTrackedCapture()] { ++ran; }, &receiver);
        ++queued;
      }
      TVYRMainThread::Unsubscribe(&receiver);
    }
  });
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 1500)
    TVYRMainThread::CheckSynchronize();
  stop = true;
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->Handle(), 10000)) << "the worker hangs";
  worker->Free();
  DrainMainThreadQueue();
  EXPECT_GT(queued.load(), 0);
  EXPECT_LE(ran.load(), queued.load());
  EXPECT_EQ(0, TTrackedCapture::Alive.load());
}

TEST(MainThreadCalls, AWorkerWithdrawsCallsTheDrainHasTakenBeforeTheyRun)
{
  // The first call waits for a worker that withdraws the calls behind it, which the drain holds
  // in its batch: they must not run, and their captures are freed by the time the drain ends.
  TTrackedCapture::Alive = 0;
  std::vector<int> log;
  int r = 0;
  TVYRMainThread::RunPostponed([&] {
    log.push_back(1);
    auto* worker = New<TTestThread>([&](TTestThread*) { TVYRMainThread::Unsubscribe(&r); });
    // A wait that serves no queued call: the batch must stay where it is.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->Handle(), 10000));
    worker->Free();
  });
  TVYRMainThread::RunPostponed([&log, capture = TTrackedCapture()] { log.push_back(2); }, &r);
  TVYRMainThread::RunPostponed([&] { log.push_back(3); });
  TVYRMainThread::RunPostponed([&log, capture = TTrackedCapture()] { log.push_back(4); }, &r);
  TVYRMainThread::CheckSynchronize();
  EXPECT_EQ((std::vector<int>{1, 3}), log);
  EXPECT_EQ(0, TTrackedCapture::Alive.load());
}

TEST(MainThreadCalls, CallThreadMethodPicksTheThreadByMode)
{
  std::vector<int> log;
  TReceiver r(&log, 5);
  CallThreadMethod(TThreadMethod(), tmcmSync); // unassigned: nothing
  DWORD asyncOn = 0, syncOn = 0;
  std::atomic<int> count{0};
  class TWhere
  {
  public:
    DWORD* Target;
    void Note() { *Target = GetCurrentThreadId(); }
  };
  TWhere asyncWhere{&asyncOn}, syncWhere{&syncOn};
  auto* worker = New<TTestThread>([&](TTestThread*) {
    CallThreadMethod(TThreadMethod::Make<TWhere, &TWhere::Note>(&asyncWhere), tmcmAsync);
    CallThreadMethod(TThreadMethod::Make<TWhere, &TWhere::Note>(&syncWhere), true);
    CallThreadMethod(r.Method(), tmcmSyncPostponed);
    ++count;
  });
  worker->WaitFor(); // serves the waiting call
  EXPECT_EQ(worker->ThreadID(), asyncOn);
  EXPECT_EQ(GetCurrentThreadId(), syncOn);
  EXPECT_TRUE(PumpUntil([&] { return !log.empty(); }, 5000));
  EXPECT_EQ(std::vector<int>{5}, log);
  worker->Free();
}

TEST(ThreadTimeouts, IntervalsElapseAcrossTheWrapOfTheTickCount)
{
  // Intervals 0 and INFINITE never elapse and leave the start alone.
  uint32_t start = TVYRThread::Timestamp() - 100000;
  uint32_t kept = start;
  EXPECT_FALSE(TVYRThread::IsTimeoutEx(start, 0));
  EXPECT_FALSE(TVYRThread::IsTimeoutEx(start, INFINITE));
  EXPECT_EQ(kept, start);

  EXPECT_TRUE(TVYRThread::IsTimeout(start, 50000));
  EXPECT_EQ(kept, start); // the plain form works on a copy
  EXPECT_TRUE(TVYRThread::IsTimeoutEx(start, 50000));
  EXPECT_LE(TVYRThread::Timestamp() - start, 1000u); // restarted from now
  EXPECT_FALSE(TVYRThread::IsTimeoutEx(start, 60000));

  // A start "after" now was taken before the counter wrapped: the time passed is then
  // 0xFFFFFFFF - start + now, here 0xFFFFFFFF - 5000 plus the ticks this test takes.
  uint32_t now = TVYRThread::Timestamp();
  uint32_t beforeWrap = now + 5000;
  EXPECT_TRUE(TVYRThread::IsTimeout(beforeWrap, 0xFFFFFFFFu - 5000));
  EXPECT_FALSE(TVYRThread::IsTimeout(beforeWrap, 0xFFFFFFFFu - 1000));
}

TEST(Events, ManualAndAutomaticResetAndPlainWaits)
{
  TVYREvent manual(TRUE, TRUE);
  EXPECT_TRUE(manual.WaitForNoSynchronize(0));
  EXPECT_TRUE(manual.WaitFor(0));
  manual.Reset();
  EXPECT_FALSE(manual.WaitFor(0));
  TVYREvent automatic(FALSE, FALSE);
  automatic.Signal();
  EXPECT_TRUE(automatic.WaitForNoSynchronize(0));
  EXPECT_FALSE(automatic.WaitForNoSynchronize(0));
}

TEST(VYRThread, TerminatingASuspendedThreadEndsItWithoutRunningExecute)
{
  std::atomic<int> runs{0};
  auto* t = New<TTestThread>([&](TTestThread*) { ++runs; }, true);
  t->Terminate();
  t->WaitFor();
  EXPECT_EQ(0, runs.load());
  t->Free();

  // Freeing a suspended thread does not wait for ever either.
  auto* u = New<TTestThread>([&](TTestThread*) { ++runs; }, true);
  u->Free();
  EXPECT_EQ(0, runs.load());
}

TEST(VYRThread, AnswersItsInterfaceWithoutCounting)
{
  auto* t = New<TTestThread>([](TTestThread*) {}, true);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, t->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(ULONG(-1), unknown->AddRef());
  EXPECT_EQ(ULONG(-1), unknown->Release());
  void* other = nullptr;
  EXPECT_EQ(E_NOINTERFACE, t->QueryInterface(IID_IDispatch, &other));
  t->Free();
}

TEST(VYRThread, TerminateForceLetsACooperativeThreadEndByItself)
{
  std::atomic<bool> cleanedUp{false}, running{false};
  int terminated = 0;
  auto* t = New<TTestThread>([&](TTestThread* Self) {
    running = true;
    while (!Self->Terminated())
      Sleep(1);
    cleanedUp = true;
    Self->SetReturnValue(7);
  });
  t->SetOnTerminate([&](TObject*) { ++terminated; });
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }, 5000));
  t->TerminateForce(10000);
  EXPECT_TRUE(t->Finished());
  EXPECT_TRUE(cleanedUp.load());
  EXPECT_EQ(7u, t->WaitFor()); // it ended normally, with its own exit code
  EXPECT_EQ(1, terminated);    // the exit path ran once, on its own
  t->Free();
}

TEST(VYRThread, TerminateForceReleasesAPausedThread)
{
  auto* t = New<TCountingThread>(false);
  EXPECT_TRUE(PumpUntil([&] { return t->Passes > 0; }, 5000));
  t->SetPaused(true);
  ASSERT_TRUE(PumpUntil([&] { return t->PausedWaits > 0; }, 5000));
  t->TerminateForce(10000);
  EXPECT_TRUE(t->LeftLoop.load()) << "killed in its wait instead of released";
  t->Free();
}

TEST(VYRThread, TerminateForceKillsOnlyAThreadThatIgnoresTheRequest)
{
  int terminated = 0;
  std::atomic<bool> running{false};
  auto* t = New<TTestThread>([&](TTestThread*) {
    running = true;
    for (;;)
      Sleep(5);
  });
  t->SetOnTerminate([&](TObject*) { ++terminated; });
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }, 5000));
  DWORD start = GetTickCount();
  t->TerminateForce(200);
  EXPECT_GE(GetTickCount() - start, 150u); // it was given its time first
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t->Handle(), 0));
  EXPECT_EQ(1, terminated);
  t->Free(); // does not wait for a thread that is gone
}

TEST(PauseableThread, PausesResumesAndEndsWhenFreedWhilePaused)
{
  auto* t = New<TCountingThread>(true);
  Sleep(20);
  EXPECT_EQ(0, t->Passes.load());
  t->Start();
  EXPECT_TRUE(PumpUntil([&] { return t->Passes > 2; }, 5000));
  t->SetPaused(true);
  ASSERT_TRUE(PumpUntil([&] { return t->PausedWaits == 1; }, 5000));
  int paused = t->Passes;
  Sleep(50);
  EXPECT_EQ(paused, t->Passes.load()) << "a pass while paused";
  t->SetPaused(false);
  EXPECT_TRUE(PumpUntil([&] { return t->Passes > paused + 2; }, 5000));
  t->SetPaused(true);
  ASSERT_TRUE(PumpUntil([&] { return t->PausedWaits == 2; }, 5000));
  // Resumes the paused loop, which then sees Terminated. Bounded: a loop left paused would hang
  // the free for ever (the thread then stays, and the object with it).
  EXPECT_TRUE(FinishesWithin(10000, [t] { t->Free(); })) << "freeing a paused thread hangs";
}

TEST(PauseableThread, CheckForPauseWaitsUntilResumed)
{
  auto* t = New<TCountingThread>(true);
  t->UseCheckForPause = true;
  t->Start();
  EXPECT_TRUE(PumpUntil([&] { return t->Passes == 1; }, 5000));
  Sleep(50);
  EXPECT_EQ(1, t->Passes.load()); // paused itself after its first pass
  t->SetPaused(false);
  EXPECT_TRUE(PumpUntil([&] { return t->Passes == 2; }, 5000));
  t->Free();
}

TEST(MultithreadedOperation, RunsEveryItemAndReturnsWhenAllHaveFinished)
{
  TVYRMultithreadedOperation::Run(nullptr, 0, [](void*) { FAIL() << "no items"; });

  DWORD single = 0;
  int one = 1;
  void* oneItem[] = {&one};
  TVYRMultithreadedOperation::Run(oneItem, 1, [&](void*) { single = GetCurrentThreadId(); });
  EXPECT_EQ(GetCurrentThreadId(), single);

  int values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  void* items[8];
  for (int i = 0; i < 8; ++i)
    items[i] = &values[i];
  std::atomic<int> sum{0};
  std::atomic<int> onCaller{0};
  DWORD me = GetCurrentThreadId();
  TVYRMultithreadedOperation::Run(items, 8, [&](void* AItem) {
    if (GetCurrentThreadId() == me)
      ++onCaller;
    int v = *static_cast<int*>(AItem);
    Sleep(5);
    if (v == 3)
      throw EInvalidOperation(L"item failed");
    sum += v;
  });
  EXPECT_EQ(36 - 3, sum.load());
  EXPECT_EQ(0, onCaller.load());
}

TEST(MultithreadedOperation, RunInThreadRunsOnAPoolThread)
{
  struct TContext
  {
    TVYREvent Done;
    DWORD Thread = 0;
  } context;
  RunInThread(
      [](void* AContext) -> int32_t {
        auto* c = static_cast<TContext*>(AContext);
        c->Thread = GetCurrentThreadId();
        c->Done.Signal();
        return 0;
      },
      &context);
  EXPECT_TRUE(context.Done.WaitFor(10000));
  EXPECT_NE(GetCurrentThreadId(), context.Thread);
}
