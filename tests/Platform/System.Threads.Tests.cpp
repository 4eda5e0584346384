#include "TestUtils.h"
#include "System.Threads.h"

#include <atomic>
#include <stdexcept>

namespace
{
// A thread whose body is given by the test.
class TProcThread : public TThread
{
  VYR_CLASS(TProcThread, TThread)
public:
  TProcThread(std::function<void(TProcThread*)> ABody, bool ASuspended = false, std::atomic<int>* ADestroyed = nullptr)
      : TThread(ASuspended), FBody(std::move(ABody)), FDestroyed(ADestroyed)
  {
  }
  ~TProcThread() override
  {
    if (FDestroyed)
      ++*FDestroyed;
  }
  using TThread::Queue;
  using TThread::SetReturnValue;
  using TThread::Synchronize;

protected:
  void Execute() override { FBody(this); }

private:
  std::function<void(TProcThread*)> FBody;
  std::atomic<int>* FDestroyed;
};

// Collects what reaches the application's exception handler during a test.
struct THandlerProbe
{
  static inline std::vector<String> Messages;
  TExceptionHandler FOld;
  THandlerProbe() : FOld(ApplicationHandleException)
  {
    Messages.clear();
    ApplicationHandleException = [](TObject*, const Exception& E) { Messages.push_back(E.Message()); };
  }
  ~THandlerProbe() { ApplicationHandleException = FOld; }
};

// Runs the synchronisation queue on the main thread until ADone holds or ATimeoutMs passed.
template <class F>
bool PumpUntil(F&& ADone, DWORD ATimeoutMs = 10000)
{
  DWORD start = GetTickCount();
  while (!ADone())
  {
    if (GetTickCount() - start > ATimeoutMs)
      return false;
    CheckSynchronize(10);
  }
  return true;
}
} // namespace
VYR_IMPLEMENT_CLASS(TProcThread, TThread)

TEST(Thread, RunsExecuteOnItsOwnThreadAndReturnsItsValue)
{
  std::atomic<DWORD> ranOn{0};
  auto* t = New<TProcThread>([&](TProcThread* Self) {
    ranOn = GetCurrentThreadId();
    Self->SetReturnValue(42);
  });
  EXPECT_EQ(42u, t->WaitFor());
  EXPECT_EQ(t->ThreadID(), ranOn.load());
  EXPECT_NE(GetCurrentThreadId(), ranOn.load());
  EXPECT_TRUE(t->Finished());
  EXPECT_EQ(nullptr, t->FatalException());
  t->Free();
}

TEST(Thread, SuspendedThreadStartsOnlyOnStart)
{
  std::atomic<int> runs{0};
  auto* t = New<TProcThread>([&](TProcThread*) { ++runs; }, true);
  Sleep(50);
  EXPECT_EQ(0, runs.load());
  EXPECT_TRUE(t->Suspended());
  t->Start();
  t->WaitFor();
  EXPECT_EQ(1, runs.load());
  ExpectRaises<EThread>([&] { t->Start(); }, L"Cannot call Start on a running or finished thread");
  t->Free();
}

TEST(Thread, FreeingANeverStartedThreadSkipsExecute)
{
  std::atomic<int> runs{0};
  auto* t = New<TProcThread>([&](TProcThread*) { ++runs; }, true);
  t->Free();
  EXPECT_EQ(0, runs.load());
}

TEST(Thread, FreeTerminatesAndWaitsForALoopingThread)
{
  std::atomic<bool> running{false}, left{false};
  auto* t = New<TProcThread>([&](TProcThread* Self) {
    running = true;
    while (!Self->Terminated())
      Sleep(1);
    left = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
  EXPECT_FALSE(t->Finished());
  t->Free();
  EXPECT_TRUE(left.load());
}

TEST(Thread, KeepsTheExceptionThatEndedExecute)
{
  auto* t = New<TProcThread>([](TProcThread*) { throw EInvalidOperation(L"broken %d", {7}); });
  t->WaitFor();
  ASSERT_NE(nullptr, t->FatalException());
  EXPECT_TRUE(t->FatalException()->Is<EInvalidOperation>());
  EXPECT_EQ(L"broken 7", t->FatalException()->Message());
  t->Free();

  auto* s = New<TProcThread>([](TProcThread*) { throw std::runtime_error("plain"); });
  s->WaitFor();
  ASSERT_NE(nullptr, s->FatalException());
  EXPECT_EQ(L"plain", s->FatalException()->Message());
  s->Free();
}

TEST(Thread, PriorityIsTheSystemsLevelAndReadsBack)
{
  auto* t = New<TProcThread>([](TProcThread* Self) {
    while (!Self->Terminated())
      Sleep(1);
  });
  struct
  {
    TThreadPriority Priority;
    int System;
  } cases[] = {
      {tpIdle, THREAD_PRIORITY_IDLE},
      {tpLowest, THREAD_PRIORITY_LOWEST},
      {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
      {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
      {tpHighest, THREAD_PRIORITY_HIGHEST},
      {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
      {tpNormal, THREAD_PRIORITY_NORMAL},
  };
  for (const auto& c : cases)
  {
    t->SetPriority(c.Priority);
    EXPECT_EQ(c.System, GetThreadPriority(t->Handle())) << c.Priority;
    EXPECT_EQ(c.Priority, t->Priority());
  }
  // The system set it: the level reads back as what it is.
  ASSERT_TRUE(SetThreadPriority(t->Handle(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(tpLowest, t->Priority());
  t->Free();
}

TEST(ThreadSync, SynchronizeRunsOnTheMainThreadWhileItWaitsForTheWorker)
{
  std::atomic<DWORD> ranOn{0};
  auto* t = New<TProcThread>([&](TProcThread* Self) { Self->Synchronize([&] { ranOn = GetCurrentThreadId(); }); });
  t->WaitFor(); // would never return if the wait did not serve the queue
  EXPECT_EQ(GetCurrentThreadId(), ranOn.load());
  t->Free();
}

TEST(ThreadSync, SynchronizeRaisesTheMethodsErrorInTheCaller)
{
  String caught;
  auto* t = New<TProcThread>([&](TProcThread* Self) {
    try
    {
      Self->Synchronize([] { throw EConvertError(L"bad value"); });
    }
    catch (const EConvertError& e)
    {
      caught = e.Message();
    }
  });
  t->WaitFor();
  EXPECT_EQ(L"bad value", caught);
  t->Free();
}

TEST(ThreadSync, QueuedMethodsRunInOrderAndARaisingOneIsReported)
{
  THandlerProbe probe;
  std::vector<int> order;
  auto* t = New<TProcThread>([&](TProcThread* Self) {
    Self->Queue([&] { order.push_back(1); });
    Self->Queue([] { throw EInvalidOperation(L"queued failure"); });
    Self->Queue([&] { order.push_back(3); });
  });
  t->WaitFor(); // runs the queue too
  CheckSynchronize();
  EXPECT_EQ((std::vector<int>{1, 3}), order);
  EXPECT_EQ(std::vector<String>{L"queued failure"}, THandlerProbe::Messages);
  t->Free();
}

TEST(ThreadSync, RemoveQueuedEventsWithdrawsOnlyThatThreadsMethods)
{
  std::vector<int> ran;
  auto* a = New<TProcThread>([&](TProcThread* Self) { Self->Queue([&] { ran.push_back(1); }); }, true);
  auto* b = New<TProcThread>([&](TProcThread* Self) { Self->Queue([&] { ran.push_back(2); }); }, true);
  // Plain waits: nothing runs the queue until the test says so.
  a->Start();
  b->Start();
  WaitForSingleObject(a->Handle(), INFINITE);
  WaitForSingleObject(b->Handle(), INFINITE);
  TThread::RemoveQueuedEvents(a);
  CheckSynchronize();
  EXPECT_EQ(std::vector<int>{2}, ran);
  a->Free();
  b->Free();
}

TEST(ThreadSync, QueueAndSynchronizeOnTheMainThreadRunAtOnce)
{
  int n = 0;
  TThread::Queue(nullptr, [&] { ++n; });
  EXPECT_EQ(1, n);
  TThread::Synchronize(nullptr, [&] { ++n; });
  EXPECT_EQ(2, n);
}

TEST(ThreadSync, CheckSynchronizeOffTheMainThreadRaises)
{
  bool raised = false;
  auto* t = New<TProcThread>([&](TProcThread*) {
    try
    {
      CheckSynchronize();
    }
    catch (const EThread&)
    {
      raised = true;
    }
  });
  t->WaitFor();
  EXPECT_TRUE(raised);
  t->Free();
}

TEST(ThreadSync, OnTerminateRunsOnTheMainThreadAndFreeOnTerminateFreesTheThread)
{
  std::atomic<int> destroyed{0};
  DWORD terminatedOn = 0;
  auto* t = New<TProcThread>([](TProcThread*) {}, true, &destroyed);
  t->SetFreeOnTerminate(true);
  t->SetOnTerminate([&](TObject*) { terminatedOn = GetCurrentThreadId(); });
  t->Start();
  EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
  EXPECT_EQ(GetCurrentThreadId(), terminatedOn);
}

TEST(ThreadSync, ASelfFreeingThreadLastsUntilItsRunningQueuedMethodHasEnded)
{
  std::atomic<int> destroyed{0};
  HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> destroyedMeanwhile{-1};
  auto* t = New<TProcThread>(
      [&](TProcThread* Self) {
        // The method uses the thread while the thread ends and frees itself: it waits until
        // the thread has finished, and then gives a free that did not wait a while to happen.
        Self->Queue([&, Self] {
          SetEvent(running);
          bool finished = false;
          for (DWORD start = GetTickCount(); !(finished = Self->Finished()) && GetTickCount() - start < 10000;)
            Sleep(1);
          Sleep(50);
          destroyedMeanwhile = finished ? destroyed.load() : -2;
        });
        WaitForSingleObject(running, 5000);
      },
      true, &destroyed);
  t->SetFreeOnTerminate(true);
  t->Start();
  EXPECT_TRUE(PumpUntil([&] { return destroyedMeanwhile != -1; }));
  EXPECT_EQ(0, destroyedMeanwhile.load()) << "-2: the thread never finished";
  EXPECT_TRUE(PumpUntil([&] { return destroyed.load() == 1; }));
  CloseHandle(running);
}

TEST(ThreadSync, QueuedMethodsKeepTheirOrderThroughNestedRunsAndWithdrawals)
{
  std::vector<char> order;
  HANDLE queueD = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE queuedD = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* y = New<TProcThread>([&](TProcThread* Self) { Self->Queue([&] { order.push_back('B'); }); }, true);
  auto* z = New<TProcThread>([&](TProcThread* Self) {
    WaitForSingleObject(queueD, 5000);
    Self->Queue([&] { order.push_back('D'); });
    SetEvent(queuedD);
  });
  auto* x = New<TProcThread>(
      [&](TProcThread* Self) {
        Self->Queue([&] {
          order.push_back('A');
          // B, queued before, is withdrawn; D arrives while A runs; the nested run takes the
          // older C first.
          TThread::RemoveQueuedEvents(y);
          SetEvent(queueD);
          WaitForSingleObject(queuedD, 5000);
          CheckSynchronize();
        });
        y->Start();
        WaitForSingleObject(y->Handle(), 5000);
        Self->Queue([&] { order.push_back('C'); });
      },
      true);
  // Plain waits: nothing runs the queue until the test says so.
  x->Start();
  WaitForSingleObject(x->Handle(), 5000);
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ((std::vector<char>{'A', 'C', 'D'}), order);
  EXPECT_FALSE(CheckSynchronize());

  // A method queued while the queue runs waits for the next run.
  order.clear();
  HANDLE queueF = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE queuedF = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* w = New<TProcThread>([&](TProcThread* Self) {
    Self->Queue([&] {
      order.push_back('E');
      SetEvent(queueF);
      WaitForSingleObject(queuedF, 5000);
    });
    WaitForSingleObject(queueF, 5000);
    Self->Queue([&] { order.push_back('F'); });
    SetEvent(queuedF);
  });
  ASSERT_TRUE(PumpUntil([&] { return !order.empty(); }));
  EXPECT_EQ(std::vector<char>{'E'}, order);
  EXPECT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ((std::vector<char>{'E', 'F'}), order);
  for (TProcThread* t : {x, y, z, w})
    t->Free();
  for (HANDLE h : {queueD, queuedD, queueF, queuedF})
    CloseHandle(h);
}

TEST(ThreadSync, ALongQueueRunsInLinearTime)
{
  // Taking the records out one by one from the front of the list made this quadratic.
  const int count = 400000;
  int ran = 0;
  auto* t = New<TProcThread>(
      [&](TProcThread* Self) {
        for (int i = 0; i < count; ++i)
          Self->Queue([&] { ++ran; });
      },
      true);
  t->Start();
  WaitForSingleObject(t->Handle(), INFINITE);
  DWORD start = GetTickCount();
  CheckSynchronize();
  DWORD took = GetTickCount() - start;
  EXPECT_EQ(count, ran);
  // Well under a second when linear, even on a loaded machine; a drain that moves the rest of
  // the queue on every call takes minutes.
  EXPECT_LT(took, 10000u);
  t->Free();
}

namespace
{
std::atomic<int> SentMessages{0};
LRESULT CALLBACK CountingWndProc(HWND AWnd, UINT AMsg, WPARAM W, LPARAM L)
{
  if (AMsg == WM_USER)
  {
    ++SentMessages;
    return 5;
  }
  return DefWindowProcW(AWnd, AMsg, W, L);
}
} // namespace

TEST(ThreadSync, WaitForOnTheMainThreadDeliversMessagesSentByTheWorker)
{
  WNDCLASSW wc{};
  wc.lpfnWndProc = &CountingWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuvoThreadTestsWnd";
  RegisterClassW(&wc);
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, wnd);
  SentMessages = 0;
  std::atomic<LRESULT> answer{0};
  auto* t = New<TProcThread>([&](TProcThread*) { answer = SendMessageW(wnd, WM_USER, 0, 0); });
  t->WaitFor();
  EXPECT_EQ(1, SentMessages.load());
  EXPECT_EQ(5, answer.load());
  t->Free();
  DestroyWindow(wnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(ThreadList, DuplicatesFollowTheSettingAndTheLockExcludesOtherThreads)
{
  auto* list = New<TThreadList>();
  int a = 0, b = 0;
  list->Add(&a);
  list->Add(&a); // ignored by default
  EXPECT_EQ(1, list->LockList()->Count());
  list->UnlockList();
  list->SetDuplicates(dupError);
  ExpectRaises<EListError>([&] { list->Add(&a); }, L"Duplicates not allowed");
  list->SetDuplicates(dupAccept);
  list->Add(&a);
  list->Add(&b);
  list->Remove(&a);
  TList* locked = list->LockList();
  EXPECT_EQ(2, locked->Count());
  EXPECT_EQ(&a, locked->Items(0));
  EXPECT_EQ(&b, locked->Items(1));

  // While this thread holds the list, another one waits for it (and this one may lock again).
  list->LockList();
  list->UnlockList();
  std::atomic<bool> asking{false}, added{false};
  auto* t = New<TProcThread>([&](TProcThread*) {
    asking = true;
    list->Add(&b);
    added = true;
  });
  // The other thread asks for the list, and is given a while to get it if it could.
  EXPECT_TRUE(PumpUntil([&] { return asking.load(); }));
  Sleep(50);
  EXPECT_FALSE(added.load());
  list->UnlockList();
  t->WaitFor();
  EXPECT_TRUE(added.load());
  t->Free();
  list->Free();
}

TEST(ThreadCpuUsage, MeasuresTheLoadSinceThePreviousCall)
{
  TThread::TSystemTimes times;
  ASSERT_TRUE(TThread::GetSystemTimes(times));
  EXPECT_GE(times.KernelTime, times.IdleTime);
  TThread::TSystemTimes before = times;
  // Keep one processor busy for a while, so the times move.
  DWORD start = GetTickCount();
  volatile uint64_t spin = 0;
  while (GetTickCount() - start < 200)
    spin = spin + 1;
  int32_t usage = TThread::GetCPUUsage(times);
  EXPECT_GT(usage, 0); // one busy processor shows
  EXPECT_LE(usage, 100);
  // The record now holds the current times.
  EXPECT_GT(times.KernelTime + times.UserTime, before.KernelTime + before.UserTime);
}
