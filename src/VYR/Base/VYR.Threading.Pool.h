// The library's shared thread pool: tasks wait in a list ordered by priority and a limited
// number of them runs at once, each on a pooled system thread. A processor-load monitor lets the
// limit grow while the machine is idle. Around it: the task base, a ready-made task for
// procedures and methods, groups (learn when all tasks have finished) and queues (tasks run one
// after another in the order of addition).
#pragma once
#include "Layer.Base.Threads.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Threads.h"
#include "VYR.Classes.h"
#include "VYR.Threading.h"
#include "VYR.Timers.h"

#include <deque>
#include <vector>

class TVYRTaskDispatcher;

// Thread priority of a running task: idle, normal, highest.
enum TVYRTaskPriority { atpLow, atpNormal, atpHigh };

// True once the task has been asked to stop.
using TVYRTaskCancelCallback = std::function<bool()>;
using TVYRTaskProc = std::function<void(const TVYRTaskCancelCallback& AIsCanceled)>;

// Signalled when a run of a task has ended; waiters hold their own reference, so they wake
// safely after the task is gone.
struct IVYRTaskEvent : IUnknown
{
  virtual void STDMETHODCALLTYPE Signal() = 0;
  // On the main thread the wait keeps serving other threads' calls.
  virtual TWaitResult STDMETHODCALLTYPE WaitFor(uint32_t ATimeout) = 0;
};
VYR_DECLARE_IID(IVYRTaskEvent, 0x5d0c7e12, 0x4b1a, 0x4f63, 0x8e, 0x27, 0x61, 0x3a, 0x9c, 0x14, 0x0b, 0x01)

class VYR_API TVYRTaskEvent : public TInterfacedObject, public IVYRTaskEvent
{
  VYR_CLASS(TVYRTaskEvent, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTaskEvent)
  VYR_INTERFACES_END
public:
  TVYRTaskEvent();
  ~TVYRTaskEvent() override;
  void STDMETHODCALLTYPE Signal() override;
  TWaitResult STDMETHODCALLTYPE WaitFor(uint32_t ATimeout) override;

private:
  // Most runs are never waited for, so the system event is made only for the first waiter.
  HANDLE AcquireHandle();

  std::atomic<bool> FSignaled{false};
  std::atomic<HANDLE> FHandle{nullptr};
};

// A unit of work for the dispatcher, which owns and frees every task handed to it.
class VYR_API TVYRTask : public TVYRUnknownObject
{
  VYR_CLASS(TVYRTask, TVYRUnknownObject)
public:
  TVYRTask();

  // Calls the completion callback in the stored mode: directly on the pool thread, as a waiting
  // or as a queued main-thread call.
  virtual void Complete();
  // The work, run on the pool thread; it should poll IsCanceled and return early.
  virtual void Execute() = 0;
  virtual String GetCaption();
  virtual TVYRTaskPriority GetPriority();
  virtual bool IsCanceled();

  // Asks the task to stop.
  void Cancel();
  // Identifies the task to the dispatcher. Handles come from a process-wide counter and never
  // repeat, so a handle kept after its task has finished cannot reach a later task.
  uint64_t GetHandle() const { return FHandle; }
  TVYRTaskDispatcher* Dispatcher() const { return FDispatcher; }
  // The thread running the task; 0 before it starts.
  DWORD Thread() const { return FThread.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> FCanceled{0};
  TComPtr<IVYRTaskEvent> FEvent;
  TVYRTaskDispatcher* FDispatcher = nullptr;
  std::atomic<DWORD> FThread{0};
  TThreadMethod FOnComplete;
  TVYRThreadMethodCallMode FCompleteMode = tmcmAsync;
  uint64_t FHandle;
  TVYRTaskPriority FQueuedPriority = atpNormal; // the priority it waits with

  friend class TVYRTaskDispatcher;
};

// A task around a procedure (which gets the cancel check) or a method.
class VYR_API TVYRSimpleTask : public TVYRTask
{
  VYR_CLASS(TVYRSimpleTask, TVYRTask)
public:
  explicit TVYRSimpleTask(const TVYRTaskProc& AProc) : FProc(AProc) {}
  explicit TVYRSimpleTask(const TThreadMethod& AMethod) : FMethod(AMethod) {}
  void Execute() override;

private:
  TVYRTaskProc FProc;
  TThreadMethod FMethod;
};

// Runs tasks on pooled system threads, at most ActiveLimit at once, higher priorities first and
// tasks of equal priority in the order of addition. Every operation may be called from any
// thread unless stated.
class VYR_API TVYRTaskDispatcher : public TObject
{
  VYR_CLASS(TVYRTaskDispatcher, TObject)
public:
  // Both limits start at 4 per processor; AProcessorCount 0 takes the machine's count. The
  // process-wide dispatcher is TaskDispatcher().
  explicit TVYRTaskDispatcher(int32_t AProcessorCount = 0);
  ~TVYRTaskDispatcher() override;
  // Stops the monitor, starts nothing more, cancels every task and waits for the running ones.
  void BeforeDestruction() override;

  // Takes ownership of ATask and queues it; answers its handle. An exception of the task is
  // written to the general log under "ThreadPool" and never reaches the caller.
  uint64_t Run(TVYRTask* ATask, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode);
  uint64_t Run(TVYRTask* ATask) { return Run(ATask, TThreadMethod(), tmcmAsync); }
  uint64_t Run(const TVYRTaskProc& AProc);
  uint64_t Run(const TVYRTaskProc& AProc, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode);
  uint64_t Run(const TThreadMethod& AMethod, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode);
  // Runs and frees a task on the calling thread: Execute, then Complete (also when Execute
  // raised); an exception of Execute then propagates.
  static void RunInCurrentThread(TVYRTask* ATask);

  // A pending task is taken out, flagged, completed and freed (wrSignaled); a running one is
  // flagged and waited for up to ATimeout ms; an unknown or finished handle gives wrAbandoned.
  TWaitResult Cancel(uint64_t AHandle, uint32_t ATimeout);
  // False only when the wait failed.
  bool Cancel(uint64_t AHandle, bool AWait);
  // A pending task starts at once, outside the limit; then the caller waits up to ATimeout ms
  // for it; an unknown or finished handle gives wrAbandoned.
  TWaitResult WaitFor(uint64_t AHandle, uint32_t ATimeout);
  // Waits without limit; true when the task has finished (or was already gone).
  bool WaitFor(uint64_t AHandle);
  // Cancels every pending task and flags every running one (last first); with AWait, waits
  // until none runs.
  void CancelAll(bool AWait);
  // The running task of the calling thread, or nil.
  TVYRTask* CurrentTask();

  // Sets both the configured and the effective limit to max(1, AValue).
  void SetMaxActiveTasks(int32_t AValue);
  int32_t MaxActiveTasks() const { return FMaxActiveTasks; }
  // The limit in force, which the monitor moves between MaxActiveTasks and 8 per processor.
  int32_t ActiveLimit() const { return FActiveLimit; }
  int32_t ActiveCount();
  int32_t PendingCount();

  // Main thread only: the monitor samples the processor load once a second.
  void SetUseCpuUsageMonitor(bool AValue);
  bool GetUseCpuUsageMonitor() const { return FCpuUsageMonitor != nullptr; }
  // One step of the monitor with the load ALoad in percent: after ten samples the limit moves by
  // one while tasks wait (up at an average of 80 or less, down at 95 or more) and returns to
  // MaxActiveTasks when none waits.
  void AddCpuUsageSample(int32_t ALoad);

  // "Active: 3", with " (Pending: 2)" while tasks wait.
  String ToString() const override;

private:
  void CpuUsageMonitorTimer(TObject* Sender);
  void CheckActiveTasks();
  // Start moves a task to the running ones under the lock; Launch then hands it to a pooled
  // thread outside the lock.
  void Start(TVYRTask* ATask);
  void Launch(TVYRTask* ATask);
  void AddPending(TVYRTask* ATask);
  TVYRTask* ExtractPending(uint64_t AHandle);
  TVYRTask* FindActive(uint64_t AHandle) const;
  void Finished(TVYRTask* ATask);
  void CancelPending(TVYRTask* ATask);
  static int32_t WINAPI PoolProc(void* ATask);

  std::vector<TVYRTask*> FActiveTasks;
  int32_t FActiveLimit;
  int32_t FCpuUsage[10] = {};
  TVYRTimer* FCpuUsageMonitor = nullptr;
  int32_t FCpuUsageCount = 0;
  TVYRCriticalSection* FLock;
  int32_t FMaxActiveTasks;
  int32_t FProcessorCount;
  TThread::TSystemTimes FSystemTimes;
  // Waiting tasks, one first-in first-out line per priority.
  std::deque<TVYRTask*> FPendingTasks[3];
  int32_t FPendingCount = 0;
  // Pool procedures that have not returned yet: shutdown waits for them.
  std::atomic<int32_t> FPoolProcs{0};
};

// The process-wide dispatcher, made on first use, which must be on the main thread.
VYR_API TVYRTaskDispatcher* TaskDispatcher();

// Several tasks whose common end is reported: Initialize, Add the tasks, Run; OnFinished runs
// (on the pool thread of the last task to finish) once all have finished.
class VYR_API TVYRTaskGroup : public TObject
{
  VYR_CLASS(TVYRTaskGroup, TObject)
public:
  TVYRTaskGroup();
  ~TVYRTaskGroup() override;
  // Cancels the tasks and waits for them.
  void BeforeDestruction() override;

  void Initialize();
  uint64_t Add(TVYRTask* ATask);
  void Run(bool AWait);
  void WaitFor();
  // Cancels every task of the group; with AWait, waits until each has ended.
  void Cancel(bool AWait);
  bool IsActive() const { return FCount.load() > 0; }

  const TNotifyEvent& OnFinished() const { return FOnFinished; }
  void SetOnFinished(const TNotifyEvent& AValue) { FOnFinished = AValue; }

private:
  void FinishStep();

  std::atomic<int32_t> FCount{0};
  TVYREvent* FFinishEvent;
  std::vector<uint64_t> FHandles;
  TNotifyEvent FOnFinished;
};

// Tasks that run one after another in the order of addition, on one pool task at a time.
class VYR_API TVYRTaskQueue : public TObject
{
  VYR_CLASS(TVYRTaskQueue, TObject)
public:
  TVYRTaskQueue();
  ~TVYRTaskQueue() override;
  // Cancels and waits.
  void BeforeDestruction() override;

  // Takes ownership of ATask.
  void Add(TVYRTask* ATask);
  // Frees the queued tasks, asks the running one to stop and waits until the queue is idle.
  void Cancel();
  bool IsActive();

  // Runs on the pool thread each time the queue has run empty.
  const TNotifyEvent& OnFinished() const { return FOnFinished; }
  void SetOnFinished(const TNotifyEvent& AValue) { FOnFinished = AValue; }

private:
  void RunnerExecute();
  void RunnerFinished();

  TVYRTask* FActiveTask = nullptr;
  TVYRCriticalSection* FLock;
  std::deque<TVYRTask*> FTasks;
  uint64_t FRunner = 0;
  // Runners whose finish step has not ended; the idle event is set while there are none.
  int32_t FRunners = 0;
  TVYREvent* FIdleEvent;
  TNotifyEvent FOnFinished;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Threading_Pool_Finalization();
