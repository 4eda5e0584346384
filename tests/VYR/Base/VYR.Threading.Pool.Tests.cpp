/*
 * Drives the task dispatcher, task groups and task queues with probe tasks that record which ids
 * ran, on which thread and at which thread priority. The fixture tests build their own dispatcher
 * and usually fill its slots with tasks held at a closed gate, so that further tasks have to wait.
 * They then open the gate, cancel or wait, and compare the recorded order with the expected one.
 * The group and queue tests use no dispatcher of their own; where they need one directly they take
 * the process-wide TaskDispatcher(). Results written on pool threads go through the recorder's
 * lock or atomics, and the locals that a task refers to have to outlive it.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "FileTestFolder.h"
#include "MainThreadPump.h"
#include "System.Math.h"
#include "VYR.Threading.Pool.h"
#include "VYR.Utils.Logger.h"

#include <cstring>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

// Declared here for the instance test, which ends the process-wide dispatcher with Finalize and
// must call Initialize again before it leaves.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// What the probe tasks did, in the order they did it.
struct TRecorder
{
  // Pool threads append to the vectors while the test thread polls them.
  std::mutex Lock;
  std::vector<int> Executed;
  std::vector<int> Completed;
  std::vector<int> CompletedCanceled;
  std::vector<int> Priorities;
  std::vector<DWORD> Threads;

  // Returns a copy taken under the lock, so a polling test can compare it while tasks still
  // append.
  std::vector<int> ExecutedNow()
  {
    std::lock_guard<std::mutex> lock(Lock);
    return Executed;
  }
};

// A task that waits for its gate (when given), records itself and then runs its action.
class TProbeTask : public TVYRTask
{
public:
  // The recorder and the gate are borrowed: the task neither frees nor closes them, so both must
  // outlive it.
  TProbeTask(TRecorder* ARecorder, int AId, TVYRTaskPriority APriority = atpNormal, HANDLE AGate = nullptr)
      : FRecorder(ARecorder), FId(AId), FPriority(APriority), FGate(AGate)
  {
  }
  // Set it before the task is handed to Run, because the task may start at once on another thread.
  std::function<void(TProbeTask*)> Action;

  void Execute() override
  {
    // A blocked task is missing from Executed until its gate opens. The limit of 10 s keeps a test
    // that never opens the gate from holding a pool thread forever; after it the task carries on
    // as if the gate had opened.
    if (FGate)
      WaitForSingleObject(FGate, 10000);
    {
      // One lock spans the three additions, so index i means the same task in each vector, and a
      // reader that sees n ids in Executed also finds n priorities and threads.
      std::lock_guard<std::mutex> lock(FRecorder->Lock);
      FRecorder->Executed.push_back(FId);
      FRecorder->Priorities.push_back(GetThreadPriority(GetCurrentThread()));
      FRecorder->Threads.push_back(GetCurrentThreadId());
    }
    // Runs outside the lock, so an action may raise or spin until it is canceled while other tasks
    // still record. By then the task is already in Executed, which therefore says that it started,
    // not that it ended.
    if (Action)
      Action(this);
  }
  TVYRTaskPriority GetPriority() override { return FPriority; }
  // Also reached by a task canceled before it started, so CompletedCanceled can hold an id that
  // Executed lacks.
  void Complete() override
  {
    {
      std::lock_guard<std::mutex> lock(FRecorder->Lock);
      FRecorder->Completed.push_back(FId);
      if (IsCanceled())
        FRecorder->CompletedCanceled.push_back(FId);
    }
    TVYRTask::Complete();
  }

private:
  TRecorder* FRecorder;
  int FId;
  TVYRTaskPriority FPriority;
  HANDLE FGate;
};

// Counts completion callbacks.
struct TCallbacks
{
  // Atomic, so the count is right whichever threads the callbacks arrive on.
  std::atomic<int> Calls{0};
  void Done() { ++Calls; }
  // The method is bound to this object's address, so the object must outlive the tasks it is
  // passed to.
  TThreadMethod Method() { return TThreadMethod::Make<TCallbacks, &TCallbacks::Done>(this); }
};

// A dispatcher of its own with 8 processors (limits 32 and 64) and a closed gate for tasks that
// must keep running.
class TaskDispatcherTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // Manual reset and closed at first: a single SetEvent lets every blocker through and the gate
    // stays open, so the second SetEvent in TearDown does no harm.
    FGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FDispatcher = New<TVYRTaskDispatcher>(8);
  }
  void TearDown() override
  {
    // The order matters: blockers must be let go before the dispatcher is freed, and the handle
    // may be closed only when no task can still wait on it.
    SetEvent(FGate);
    FDispatcher->Free();
    CloseHandle(FGate);
  }
  // A task that runs until the gate opens.
  uint64_t RunBlocker(int AId = 0) { return FDispatcher->Run(New<TProbeTask>(&FRecorder, AId, atpNormal, FGate)); }
  // Waits until ACount tasks run.
  bool WaitActive(int32_t ACount)
  {
    // The count has to match exactly; a dispatcher that runs more tasks than expected fails the
    // wait as well.
    return PumpUntil([&] { return FDispatcher->ActiveCount() == ACount; }, 5000);
  }

  HANDLE FGate;
  TVYRTaskDispatcher* FDispatcher;
  TRecorder FRecorder;
};

// Copies the bytes unchanged, so a byte order mark or a "\r\n" in the file stays visible to the
// caller.
std::string ReadText(const String& AFileName)
{
  TBytes bytes = TFileTestFolder::ReadFile(AFileName);
  return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST_F(TaskDispatcherTest, HigherPrioritiesStartFirstAndEqualOnesInOrder)
{
  // With one slot, taken by the blocker, the next three tasks must queue and then run strictly one
  // after another, which makes their order observable.
  FDispatcher->SetMaxActiveTasks(1);
  RunBlocker(0);
  FDispatcher->Run(New<TProbeTask>(&FRecorder, 1, atpLow));
  FDispatcher->Run(New<TProbeTask>(&FRecorder, 2, atpHigh));
  FDispatcher->Run(New<TProbeTask>(&FRecorder, 3, atpNormal));
  EXPECT_EQ(3, FDispatcher->PendingCount());
  SetEvent(FGate);
  // Not WaitFor, which would start the task it waits for at once.
  ASSERT_TRUE(PumpUntil([&] { return FRecorder.ExecutedNow().size() == 4; }, 5000));
  // The blocker 0 held the slot and records first. Then come 2 (high), 3 (normal) and 1 (low),
  // although they were added as 1, 2, 3.
  EXPECT_EQ((std::vector<int>{0, 2, 3, 1}), FRecorder.ExecutedNow());
  // Each ran at its priority's thread priority.
  EXPECT_EQ((std::vector<int>{THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_IDLE}),
      FRecorder.Priorities);
}

TEST_F(TaskDispatcherTest, ABurstOfMixedPrioritiesKeepsTheOrderOfAdditionWithinEachPriority)
{
  FDispatcher->SetMaxActiveTasks(1);
  // The id -1 keeps the blocker apart from the ids 0 to 299, which double as indexes into
  // priorities.
  RunBlocker(-1);
  std::vector<TVYRTaskPriority> priorities;
  for (int i = 0; i < 300; ++i)
  {
    // The cast relies on the three priorities having the values 0 to 2, and the check below on a
    // higher priority having the greater value.
    auto p = static_cast<TVYRTaskPriority>(Random(3));
    priorities.push_back(p);
    FDispatcher->Run(New<TProbeTask>(&FRecorder, i, p));
  }
  SetEvent(FGate);
  ASSERT_TRUE(PumpUntil([&] { return FRecorder.ExecutedNow().size() == 301; }, 10000));
  std::vector<int> executed = FRecorder.ExecutedNow();
  ASSERT_EQ(301u, executed.size());
  // Starts at 2 because executed[0] is the blocker, whose id -1 must not index priorities.
  // Comparing neighbours is enough: if each pair is in order, the whole list is.
  for (size_t i = 2; i < executed.size(); ++i)
  {
    int a = executed[i - 1], b = executed[i];
    ASSERT_TRUE(priorities[a] > priorities[b] || (priorities[a] == priorities[b] && a < b)) << a << " before " << b;
  }
}

TEST_F(TaskDispatcherTest, WaitForStartsAPendingTaskBeyondTheLimit)
{
  FDispatcher->SetMaxActiveTasks(1);
  RunBlocker(0);
  uint64_t h = FDispatcher->Run(New<TProbeTask>(&FRecorder, 1));
  ASSERT_TRUE(WaitActive(1));
  EXPECT_EQ(1, FDispatcher->PendingCount());
  // The blocker still runs: only the wait let the task in.
  EXPECT_TRUE(FDispatcher->WaitFor(h));
  // The blocker is absent because it records itself only after the gate opens, which shows that
  // task 1 ran beside it and not after it.
  EXPECT_EQ((std::vector<int>{1}), FRecorder.ExecutedNow());
  EXPECT_EQ(0, FDispatcher->PendingCount());
  // Finished: the handle answers at once, also to a wait without a time limit (the bounds leave
  // a loaded machine a few hundred ms).
  DWORD start = GetTickCount();
  EXPECT_TRUE(FDispatcher->WaitFor(h));
  // The unsigned difference stays right even if the tick counter wraps between the two readings.
  EXPECT_LT(GetTickCount() - start, 400u) << "an unbounded wait for a finished task waited";
  start = GetTickCount();
  EXPECT_EQ(wrAbandoned, FDispatcher->WaitFor(h, 0));
  // A handle that was never given out gets the same answer as one whose task is finished.
  EXPECT_EQ(wrAbandoned, FDispatcher->WaitFor(12345678901234ull, 0));
  EXPECT_LT(GetTickCount() - start, 400u);
}

TEST_F(TaskDispatcherTest, CancelOfAPendingTaskCompletesItWithoutExecuting)
{
  FDispatcher->SetMaxActiveTasks(1);
  RunBlocker(0);
  TCallbacks callbacks;
  uint64_t h = FDispatcher->Run(New<TProbeTask>(&FRecorder, 1), callbacks.Method(), tmcmAsync);
  // The 0u picks the overload that takes a time limit and returns a wait result; the bool overload
  // is used further down. No waiting time is needed, since a pending task is completed inside the
  // call, callback included.
  EXPECT_EQ(wrSignaled, FDispatcher->Cancel(h, 0u));
  EXPECT_EQ(1, callbacks.Calls.load());
  EXPECT_EQ((std::vector<int>{1}), FRecorder.CompletedCanceled);
  // The handle is no longer known, so the timed form answers wrAbandoned, while the bool form
  // counts a task that is already gone as success.
  EXPECT_EQ(wrAbandoned, FDispatcher->Cancel(h, 0u));
  EXPECT_TRUE(FDispatcher->Cancel(h, true));
  SetEvent(FGate);
  // Returns after the blocker has ended, so the check below needs no polling. The blocker records
  // itself even if the cancel reaches it first, because Execute does not look at the flag.
  FDispatcher->CancelAll(true);
  EXPECT_EQ((std::vector<int>{0}), FRecorder.ExecutedNow()) << "the cancelled task never ran";
}

TEST_F(TaskDispatcherTest, CancelOfARunningTaskAsksItToStopAndWaits)
{
  std::atomic<bool> started{false};
  auto* task = New<TProbeTask>(&FRecorder, 1);
  task->Action = [&](TProbeTask* ATask) {
    started = true;
    while (!ATask->IsCanceled())
      Sleep(1);
  };
  uint64_t h = FDispatcher->Run(task);
  // Without this wait the cancel could meet a task that is still pending and would test the other
  // path.
  ASSERT_TRUE(PumpUntil([&] { return started.load(); }, 5000));
  EXPECT_EQ(wrSignaled, FDispatcher->Cancel(h, 5000u));
  EXPECT_EQ(0, FDispatcher->ActiveCount());
  EXPECT_EQ((std::vector<int>{1}), FRecorder.CompletedCanceled);

  // A procedure polls through the callback it is handed.
  std::atomic<bool> procStarted{false}, sawCancel{false};
  h = FDispatcher->Run([&](const TVYRTaskCancelCallback& AIsCanceled) {
    procStarted = true;
    while (!AIsCanceled())
      Sleep(1);
    sawCancel = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return procStarted.load(); }, 5000));
  // Waits for the procedure to end, so sawCancel is already set and the captured locals are no
  // longer in use.
  EXPECT_TRUE(FDispatcher->Cancel(h, true));
  EXPECT_TRUE(sawCancel);
}

TEST_F(TaskDispatcherTest, TaskExceptionsAreLoggedAndTheNextTaskStarts)
{
  TFileTestFolder folder;
  LogInit(folder / L"pool.log", 0);
  // One task at a time makes the log lines follow the order of the cases, so line i belongs to
  // cases[i] and to Threads[i].
  FDispatcher->SetMaxActiveTasks(1);
  TCallbacks callbacks;
  const struct
  {
    std::function<void(TProbeTask*)> Raise;
    std::string Text;
  } cases[] = {
      {[](TProbeTask*) { throw EInvalidOperation(L"boom"); }, "[EInvalidOperation] boom"},
      // Neither a standard exception nor any other object may leave the pool thread.
      {[](TProbeTask*) { throw std::runtime_error("std boom"); }, "[std::runtime_error] std boom"},
      {[](TProbeTask*) { throw 42; }, "[Unknown exception] A task raised an unknown object"},
  };
  std::vector<uint64_t> handles;
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    auto* task = New<TProbeTask>(&FRecorder, static_cast<int>(i));
    task->Action = cases[i].Raise;
    handles.push_back(FDispatcher->Run(task, callbacks.Method(), tmcmAsync));
  }
  handles.push_back(FDispatcher->Run(New<TProbeTask>(&FRecorder, 9)));
  // WaitFor can start a pending task early, but the handles are waited for in the order of
  // addition, so the task it would pull forward is the next one anyway.
  for (uint64_t h : handles)
    EXPECT_TRUE(FDispatcher->WaitFor(h));
  LogInit(String(), 0);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 9}), FRecorder.ExecutedNow());
  // Three and not four, because the last task was added without a callback.
  EXPECT_EQ(3, callbacks.Calls.load()) << "a raising task still completes";

  std::string text = ReadText(folder / L"pool.log");
  EXPECT_NE("\xEF\xBB\xBF", text.substr(0, 3));
  size_t pos = 0;
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    char thread[32];
    // The id is padded with blanks on the left to four places: 812 gives "thread- 812", and longer
    // ids are written in full.
    std::snprintf(thread, sizeof thread, "thread-%4lu", static_cast<unsigned long>(FRecorder.Threads[i]));
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(std::string::npos, end);
    std::string line = text.substr(pos, end - pos);
    // Puts a backslash before the characters of the texts that a pattern could misread, so
    // "[EInvalidOperation] boom" becomes "\[EInvalidOperation\] boom" and is matched literally.
    std::string escaped = std::regex_replace(cases[i].Text, std::regex(R"([\[\]\.\:])"), R"(\$&)");
    EXPECT_TRUE(std::regex_match(line,
        std::regex(std::string(thread) + R"(\t\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\tE/ThreadPool:\t)" + escaped)))
        << line;
    pos = end + 2;
  }
  EXPECT_EQ(text.size(), pos) << "one line per exception";
}

// A raised limit fills at once: every pending task the new limit allows starts in the call.
TEST_F(TaskDispatcherTest, RaisingTheLimitStartsAsManyPendingTasksAsItAllows)
{
  FDispatcher->SetMaxActiveTasks(1);
  for (int i = 0; i < 4; ++i)
    RunBlocker(i);
  ASSERT_TRUE(WaitActive(1));
  EXPECT_EQ(3, FDispatcher->PendingCount());
  FDispatcher->SetMaxActiveTasks(3);
  // Checked without polling, since the counts change within the call: of four blockers one ran,
  // two more start and one stays pending.
  EXPECT_EQ(3, FDispatcher->ActiveCount());
  EXPECT_EQ(1, FDispatcher->PendingCount());
}

TEST_F(TaskDispatcherTest, ToStringShowsRunningAndPendingTasks)
{
  FDispatcher->SetMaxActiveTasks(3);
  EXPECT_EQ(L"Active: 0", FDispatcher->ToString());
  for (int i = 0; i < 3; ++i)
    RunBlocker(i);
  ASSERT_TRUE(WaitActive(3));
  EXPECT_EQ(L"Active: 3", FDispatcher->ToString());
  // Blockers 0 to 2 fill the limit, so 3 and 4 have to wait and the pending part of the text
  // appears.
  RunBlocker(3);
  RunBlocker(4);
  EXPECT_EQ(L"Active: 3 (Pending: 2)", FDispatcher->ToString());
  SetEvent(FGate);
  FDispatcher->CancelAll(true);
  EXPECT_EQ(L"Active: 0", FDispatcher->ToString());
}

TEST_F(TaskDispatcherTest, TheLoadMonitorMovesTheLimitWhileTasksWait)
{
  EXPECT_EQ(32, FDispatcher->MaxActiveTasks());
  EXPECT_EQ(32, FDispatcher->ActiveLimit());
  std::vector<uint64_t> handles;
  // 70 tasks are more than the upper limit of 64, so some still wait at each step up: 38 at a
  // limit of 32 and 6 at 64.
  for (int i = 0; i < 70; ++i)
    handles.push_back(RunBlocker(i));
  ASSERT_TRUE(WaitActive(32));
  EXPECT_EQ(38, FDispatcher->PendingCount());

  // Ten samples make one step.
  for (int i = 0; i < 9; ++i)
    FDispatcher->AddCpuUsageSample(80);
  EXPECT_EQ(32, FDispatcher->ActiveLimit());
  FDispatcher->AddCpuUsageSample(80);
  EXPECT_EQ(33, FDispatcher->ActiveLimit());
  // The sample that raises the limit also starts a pending task before it returns.
  EXPECT_EQ(33, FDispatcher->ActiveCount());
  // Between 80 and 95 nothing changes.
  for (int i = 0; i < 20; ++i)
    FDispatcher->AddCpuUsageSample(90);
  EXPECT_EQ(33, FDispatcher->ActiveLimit());
  // The samples in between count for the average: ten more of 80 first outweigh them.
  for (int i = 0; i < 10; ++i)
    FDispatcher->AddCpuUsageSample(80);
  EXPECT_EQ(34, FDispatcher->ActiveLimit());
  // Up to 8 per processor, and no further.
  for (int i = 0; i < 400; ++i)
    FDispatcher->AddCpuUsageSample(10);
  // 400 samples are enough for 40 steps of ten, more than the 30 needed from 34 to 64, so the
  // limit has met its ceiling.
  EXPECT_EQ(64, FDispatcher->ActiveLimit());
  EXPECT_EQ(64, FDispatcher->ActiveCount());
  // A busy machine takes one back.
  for (int i = 0; i < 10; ++i)
    FDispatcher->AddCpuUsageSample(99);
  EXPECT_EQ(63, FDispatcher->ActiveLimit());

  // Nothing waits any more: back to the configured limit.
  SetEvent(FGate);
  for (uint64_t h : handles)
    EXPECT_TRUE(FDispatcher->WaitFor(h));
  for (int i = 0; i < 10; ++i)
    FDispatcher->AddCpuUsageSample(10);
  // The same low load raised the limit while tasks were waiting; with none waiting it drops from
  // 63 straight to 32.
  EXPECT_EQ(32, FDispatcher->ActiveLimit());
}

TEST_F(TaskDispatcherTest, RunInCurrentThreadCompletesAndFreesARaisingTask)
{
  TCallbacks callbacks;
  auto* task = New<TProbeTask>(&FRecorder, 1);
  task->Action = [](TProbeTask*) { throw EInvalidArgument(L"bad"); };
  task->Cancel(); // the flag stays readable in Complete
  // Unlike on a pool thread, the exception reaches the caller. It also shows that a cancel
  // beforehand does not keep the task from executing.
  ExpectRaises<EInvalidArgument>([&] { TVYRTaskDispatcher::RunInCurrentThread(task); }, L"bad");
  EXPECT_EQ((std::vector<int>{1}), FRecorder.Completed);
  EXPECT_EQ(GetCurrentThreadId(), FRecorder.Threads[0]);
}

TEST_F(TaskDispatcherTest, CurrentTaskIsTheTaskOfTheCallingThread)
{
  EXPECT_EQ(nullptr, FDispatcher->CurrentTask());
  std::atomic<TVYRTask*> seen{nullptr};
  auto* task = New<TProbeTask>(&FRecorder, 1);
  // Kept for comparing addresses only: the task may already be freed when the wait returns, so it
  // must not be dereferenced.
  TVYRTask* expected = task;
  task->Action = [&](TProbeTask*) { seen = FDispatcher->CurrentTask(); };
  FDispatcher->WaitFor(FDispatcher->Run(task));
  EXPECT_EQ(expected, seen.load());
}

TEST(TaskHandles, NeverRepeatEvenWhereTaskAddressesDo)
{
  TRecorder recorder;
  std::set<uint64_t> handles;
  std::set<TVYRTask*> addresses;
  for (int i = 0; i < 200; ++i)
  {
    auto* task = New<TProbeTask>(&recorder, i);
    addresses.insert(task);
    uint64_t h = TaskDispatcher()->Run(task);
    EXPECT_TRUE(handles.insert(h).second) << "handle " << h << " given out twice";
    // Letting each task end before the next is created gives the allocator the chance to hand out
    // the same address again, the case in which a handle derived from the address would repeat.
    TaskDispatcher()->WaitFor(h);
  }
  EXPECT_EQ(200u, handles.size());
}

TEST(TaskHandles, AFreedGroupLeavesALaterTaskAlone)
{
  // The group's finished task leaves its memory to the next task of the same size; the group
  // cancels its old handle when it is freed, which must not reach the new task.
  TRecorder recorder;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* group = New<TVYRTaskGroup>();
  group->Initialize();
  group->Add(New<TProbeTask>(&recorder, 1));
  group->Run(true);
  // Starts as true, so the test also fails if the action never runs.
  std::atomic<bool> canceled{true};
  auto* later = New<TProbeTask>(&recorder, 2, atpNormal, gate);
  later->Action = [&](TProbeTask* ATask) { canceled = ATask->IsCanceled(); };
  uint64_t h = TaskDispatcher()->Run(later);
  // The gate is still closed here, so the later task is unfinished when the group cancels its old
  // handle. Its action reads the flag after the gate opens and would see a cancel that went
  // astray.
  group->Free();
  SetEvent(gate);
  EXPECT_TRUE(TaskDispatcher()->WaitFor(h));
  EXPECT_FALSE(canceled.load());
  CloseHandle(gate);
}

TEST(TaskDispatcherInstance, BelongsToTheMainThread)
{
  TVYRTaskDispatcher* dispatcher = TaskDispatcher();
  EXPECT_EQ(dispatcher, TaskDispatcher());
  EXPECT_TRUE(dispatcher->GetUseCpuUsageMonitor());
  EXPECT_EQ(dispatcher->MaxActiveTasks(), dispatcher->ActiveLimit());
  std::thread([&] {
    ExpectRaises<EInvalidOperation>([&] { dispatcher->SetUseCpuUsageMonitor(false); },
        L"SetUseCpuUsageMonitor must be called from MainThread");
    // The process-wide one may be used from any thread once it exists.
    EXPECT_EQ(dispatcher, TaskDispatcher());
  }).join();
  EXPECT_TRUE(dispatcher->GetUseCpuUsageMonitor());

  // Made first off the main thread, it refuses as well.
  Finalize();
  // Finalize has ended the earlier instance, so the pointer above is no longer valid and this call
  // has to create a new one. Creating it sets the usage monitor, which is where the thread check
  // raises.
  std::thread([] {
    ExpectRaises<EInvalidOperation>([] { TaskDispatcher(); }, L"SetUseCpuUsageMonitor must be called from MainThread");
  }).join();
  // Back on the main thread, so that the tests that follow find a working dispatcher.
  Initialize();
  EXPECT_NE(nullptr, TaskDispatcher());
}

TEST(TaskGroup, ReportsTheEndOfAllItsTasks)
{
  TRecorder recorder;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* group = New<TVYRTaskGroup>();
  TFreeGuard<TVYRTaskGroup> guard(group);
  std::atomic<int> finished{0};
  std::atomic<DWORD> finishedOn{0};
  group->SetOnFinished([&](TObject* Sender) {
    EXPECT_EQ(group, Sender);
    ++finished;
    finishedOn = GetCurrentThreadId();
  });
  EXPECT_FALSE(group->IsActive());
  group->Initialize();
  for (int i = 0; i < 5; ++i)
    group->Add(New<TProbeTask>(&recorder, i, atpNormal, gate));
  // Add has already started the tasks. Until Run, the group holds a share of its own besides the
  // five tasks, so tasks that end early cannot report the group as finished.
  group->Run(false);
  EXPECT_TRUE(group->IsActive());
  EXPECT_EQ(0, finished.load());
  SetEvent(gate);
  group->WaitFor();
  // The callback has run by the time WaitFor returns, so no polling is needed.
  EXPECT_EQ(1, finished.load());
  EXPECT_FALSE(group->IsActive());
  EXPECT_NE(GetCurrentThreadId(), finishedOn.load()) << "the last task's thread reports";
  EXPECT_EQ(5u, recorder.ExecutedNow().size());

  // Every task finished before Run: Run itself reports.
  group->Initialize();
  // The task ends while the group still holds its share, so the count stays at 1 until Run gives
  // that share up and reports on this thread.
  uint64_t h = group->Add(New<TProbeTask>(&recorder, 9));
  TaskDispatcher()->WaitFor(h);
  EXPECT_EQ(1, finished.load());
  group->Run(false);
  EXPECT_EQ(2, finished.load());
  EXPECT_EQ(GetCurrentThreadId(), finishedOn.load());
  CloseHandle(gate);
}

TEST(TaskGroup, CancelAndFreeBeforeRunDoNotWaitForTheGroupItself)
{
  auto* group = New<TVYRTaskGroup>();
  std::atomic<bool> stopped{false};
  group->Initialize();
  // Ends only when canceled, so a cancel that does not reach the task shows up as a timeout and
  // not as a pass.
  auto* task = New<TVYRSimpleTask>([&](const TVYRTaskCancelCallback& AIsCanceled) {
    while (!AIsCanceled())
      Sleep(1);
    stopped = true;
  });
  group->Add(task);
  // The group still holds its own share: a wait for the finish event would never end.
  ASSERT_TRUE(FinishesWithin(5000, [group] { group->Cancel(true); }));
  // Already set on return: Cancel(true) waits for the tasks, though not for the group's own share.
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(group->IsActive()) << "its own share is still held";

  // Freeing between Initialize and Run cancels and returns as well.
  std::atomic<bool> stoppedToo{false};
  group->Initialize();
  group->Add(New<TVYRSimpleTask>([&](const TVYRTaskCancelCallback& AIsCanceled) {
    while (!AIsCanceled())
      Sleep(1);
    stoppedToo = true;
  }));
  ASSERT_TRUE(FinishesWithin(5000, [group] { group->Free(); }));
  EXPECT_TRUE(stoppedToo.load());
}

TEST(TaskQueue, RunsTasksOneAtATimeInOrderAndLosesNone)
{
  TRecorder recorder;
  auto* queue = New<TVYRTaskQueue>();
  TFreeGuard<TVYRTaskQueue> guard(queue);
  std::atomic<int> finishedRuns{0};
  queue->SetOnFinished([&](TObject*) { ++finishedRuns; });
  std::atomic<int> running{0}, overlap{0};
  const int count = 1000;
  // Added from another thread in bursts and trickles, so additions meet runners that are just
  // ending.
  std::thread producer([&] {
    for (int i = 0; i < count; ++i)
    {
      auto* task = New<TProbeTask>(&recorder, i);
      task->Action = [&](TProbeTask*) {
        // The counter goes up on entry and down on exit, so a task that enters while another is
        // inside gets 2 and is counted as an overlap.
        if (++running > 1)
          ++overlap;
        --running;
      };
      queue->Add(task);
      // About one addition in four is followed by a pause of 0 or 1 ms, which lets the queue run
      // dry now and then.
      if (Random(4) == 0)
        Sleep(Random(2));
    }
  });
  producer.join();
  // Both conditions are needed: tasks record themselves before their action, so the full count
  // alone could be reached while the last action still uses the counters.
  ASSERT_TRUE(PumpUntil([&] { return recorder.ExecutedNow().size() == count && !queue->IsActive(); }, 20000))
      << recorder.ExecutedNow().size() << " of " << count << " ran";
  std::vector<int> executed = recorder.ExecutedNow();
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(i, executed[i]);
  EXPECT_EQ(0, overlap.load());
  // The number of runs depends on how often the queue ran dry between additions, so just the lower
  // bound is certain.
  EXPECT_GE(finishedRuns.load(), 1);
}

// A queued task that raises is logged, and the tasks behind it still run in the same pass.
TEST(TaskQueue, ATaskThatRaisesIsLoggedAndTheNextOneRuns)
{
  TFileTestFolder folder;
  LogInit(folder / L"queue.log", 0);
  TRecorder recorder;
  auto* queue = New<TVYRTaskQueue>();
  std::atomic<int> finishedRuns{0};
  queue->SetOnFinished([&](TObject*) { ++finishedRuns; });
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The gate holds the first task until all three are queued, so one runner serves them.
  auto* raising = New<TProbeTask>(&recorder, 0, atpNormal, gate);
  raising->Action = [](TProbeTask*) { throw EInvalidOperation(L"queued boom"); };
  queue->Add(raising);
  queue->Add(New<TProbeTask>(&recorder, 1));
  queue->Add(New<TProbeTask>(&recorder, 2));
  SetEvent(gate);
  // Kept and asserted later, so that the queue is freed, the gate closed and the log switched even
  // when the wait times out.
  const bool done = PumpUntil([&] { return !queue->IsActive(); }, 10000);
  queue->Free();
  CloseHandle(gate);
  LogInit(String(), 0);
  ASSERT_TRUE(done);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), recorder.ExecutedNow());
  // One pass served the three tasks, so the end is reported once, also with a raising task among
  // them.
  EXPECT_EQ(1, finishedRuns.load());
  const std::string text = ReadText(folder / L"queue.log");
  EXPECT_NE(std::string::npos, text.find("E/ThreadPool:\t[EInvalidOperation] queued boom")) << text;
}

TEST(TaskQueue, CancelDropsQueuedTasksAndStopsTheRunningOne)
{
  TRecorder recorder;
  auto* queue = New<TVYRTaskQueue>();
  std::atomic<bool> started{false};
  auto* first = New<TProbeTask>(&recorder, 0);
  first->Action = [&](TProbeTask* ATask) {
    started = true;
    while (!ATask->IsCanceled())
      Sleep(1);
  };
  queue->Add(first);
  for (int i = 1; i < 5; ++i)
    queue->Add(New<TProbeTask>(&recorder, i));
  // Makes sure that task 0 is running and 1 to 4 are still queued when the cancel comes; otherwise
  // task 0 could be dropped too.
  ASSERT_TRUE(PumpUntil([&] { return started.load(); }, 5000));
  // Returns once the running task has stopped, so the queue is inactive without polling and the
  // list can be compared at once.
  queue->Cancel();
  EXPECT_FALSE(queue->IsActive());
  EXPECT_EQ((std::vector<int>{0}), recorder.ExecutedNow());
  // Usable again afterwards.
  queue->Add(New<TProbeTask>(&recorder, 7));
  ASSERT_TRUE(PumpUntil([&] { return recorder.ExecutedNow().size() == 2; }, 5000));
  queue->Free(); // waits for the runner
  EXPECT_EQ((std::vector<int>{0, 7}), recorder.ExecutedNow());
}
