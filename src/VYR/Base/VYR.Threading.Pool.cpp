#include "VYR.Threading.Pool.h"
#include "VYR.Utils.Logger.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

VYR_IMPLEMENT_CLASS(TVYRTaskEvent, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRTask, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRSimpleTask, TVYRTask)
VYR_IMPLEMENT_CLASS(TVYRTaskDispatcher, TObject)
VYR_IMPLEMENT_CLASS(TVYRTaskGroup, TObject)
VYR_IMPLEMENT_CLASS(TVYRTaskQueue, TObject)

namespace
{
// The process-wide dispatcher; made on first use, freed by the module's shutdown.
std::atomic<TVYRTaskDispatcher*> DispatcherInstance{nullptr};
// Task handles. Constant-initialised and never reset, so no handle is ever given out twice.
std::atomic<uint64_t> NextTaskHandle{0};

const int TaskThreadPriorities[] = {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST};

int32_t SystemProcessorCount()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

String DemangledTypeName(const std::type_info& AType)
{
  int status = 0;
  char* name = abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status);
  String result = UTF8ToString(status == 0 && name ? name : AType.name());
  std::free(name);
  return result;
}

// Writes the exception in flight to the general log. Whatever a task raises stops here: nothing
// may leave a pool thread, which would end the process.
void LogTaskException() noexcept
{
  try
  {
    try
    {
      throw;
    }
    catch (const Exception& E)
    {
      LogEntry(vyGeneralLogFileName, L"ThreadPool", E);
    }
    catch (const std::exception& E)
    {
      LogError(vyGeneralLogFileName, L"ThreadPool", DemangledTypeName(typeid(E)), UTF8ToString(E.what()), String());
    }
    catch (...)
    {
      LogError(vyGeneralLogFileName, L"ThreadPool", L"Unknown exception", L"A task raised an unknown object", String());
    }
  }
  catch (...)
  {
    // The log itself failed; there is nowhere left to report it.
  }
}

template <class F>
void RunLogged(F&& AStep) noexcept
{
  try
  {
    AStep();
  }
  catch (...)
  {
    LogTaskException();
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRTaskEvent

TVYRTaskEvent::TVYRTaskEvent() {}

TVYRTaskEvent::~TVYRTaskEvent()
{
  if (HANDLE handle = FHandle.load())
    CloseHandle(handle);
}

HANDLE TVYRTaskEvent::AcquireHandle()
{
  HANDLE handle = FHandle.load();
  if (handle)
    return handle;
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!fresh)
    RaiseLastOSError();
  if (FHandle.compare_exchange_strong(handle, fresh))
    return fresh;
  CloseHandle(fresh); // another waiter was first
  return handle;
}

void STDMETHODCALLTYPE TVYRTaskEvent::Signal()
{
  // Flag first: a waiter that makes the handle after this reads the flag and does not wait.
  FSignaled.store(true);
  if (HANDLE handle = FHandle.load())
    SetEvent(handle);
}

TWaitResult STDMETHODCALLTYPE TVYRTaskEvent::WaitFor(uint32_t ATimeout)
{
  if (FSignaled.load())
    return wrSignaled;
  HANDLE handle = AcquireHandle();
  if (FSignaled.load())
    return wrSignaled;
  return WaitForSyncObject(handle, ATimeout);
}

// ---------------------------------------------------------------------------------------------
// TVYRTask

TVYRTask::TVYRTask() : FHandle(++NextTaskHandle) {}

void TVYRTask::Complete()
{
  CallThreadMethod(FOnComplete, FCompleteMode);
}

String TVYRTask::GetCaption()
{
  return String();
}

TVYRTaskPriority TVYRTask::GetPriority()
{
  return atpNormal;
}

bool TVYRTask::IsCanceled()
{
  return FCanceled.load() != 0;
}

void TVYRTask::Cancel()
{
  FCanceled.exchange(1);
}

void TVYRSimpleTask::Execute()
{
  if (FProc)
    FProc([this] { return IsCanceled(); });
  else
    FMethod();
}

// ---------------------------------------------------------------------------------------------
// TVYRTaskDispatcher

TVYRTaskDispatcher::TVYRTaskDispatcher(int32_t AProcessorCount)
    : FLock(New<TVYRCriticalSection>(this, L"TaskLock"))
{
  FProcessorCount = AProcessorCount > 0 ? AProcessorCount : SystemProcessorCount();
  FMaxActiveTasks = 4 * FProcessorCount;
  FActiveLimit = FMaxActiveTasks;
}

TVYRTaskDispatcher::~TVYRTaskDispatcher()
{
  FreeAndNil(FLock);
}

void TVYRTaskDispatcher::BeforeDestruction()
{
  if (FCpuUsageMonitor)
    SetUseCpuUsageMonitor(false);
  {
    TVYRLockScope lock(FLock);
    FMaxActiveTasks = 0;
    FActiveLimit = 0;
  }
  // Tasks may still hand in new ones while they end; nothing starts any more, so those are
  // cancelled by the next pass.
  for (;;)
  {
    CancelAll(true);
    TVYRLockScope lock(FLock);
    if (FPendingCount == 0 && FActiveTasks.empty())
      break;
  }
  // A pool procedure signals its task's event a moment before it returns.
  while (FPoolProcs.load() != 0)
    Sleep(0);
  inherited::BeforeDestruction();
}

uint64_t TVYRTaskDispatcher::Run(TVYRTask* ATask, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode)
{
  ATask->FOnComplete = AOnComplete;
  ATask->FCompleteMode = ACompleteMode;
  uint64_t handle = ATask->FHandle;
  {
    TFreeGuard<TVYRTask> guard(ATask);
    TVYRLockScope lock(FLock);
    AddPending(guard.Release());
  }
  CheckActiveTasks();
  return handle;
}

uint64_t TVYRTaskDispatcher::Run(const TVYRTaskProc& AProc)
{
  return Run(New<TVYRSimpleTask>(AProc));
}

uint64_t TVYRTaskDispatcher::Run(const TVYRTaskProc& AProc, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode)
{
  return Run(New<TVYRSimpleTask>(AProc), AOnComplete, ACompleteMode);
}

uint64_t TVYRTaskDispatcher::Run(const TThreadMethod& AMethod, const TThreadMethod& AOnComplete, TVYRThreadMethodCallMode ACompleteMode)
{
  return Run(New<TVYRSimpleTask>(AMethod), AOnComplete, ACompleteMode);
}

void TVYRTaskDispatcher::RunInCurrentThread(TVYRTask* ATask)
{
  TFreeGuard<TVYRTask> guard(ATask);
  TLeaveGuard complete([ATask] { ATask->Complete(); });
  ATask->Execute();
}

// Tasks of a priority wait after every task of the same or a higher one, so a burst of tasks
// costs one step each and equal priorities keep their order.
void TVYRTaskDispatcher::AddPending(TVYRTask* ATask)
{
  TVYRTaskPriority priority = ATask->GetPriority();
  if (priority < atpLow || priority > atpHigh)
    priority = atpNormal;
  ATask->FQueuedPriority = priority;
  FPendingTasks[priority].push_back(ATask);
  ++FPendingCount;
}

TVYRTask* TVYRTaskDispatcher::ExtractPending(uint64_t AHandle)
{
  for (auto& line : FPendingTasks)
    for (auto it = line.begin(); it != line.end(); ++it)
      if ((*it)->FHandle == AHandle)
      {
        TVYRTask* task = *it;
        line.erase(it);
        --FPendingCount;
        return task;
      }
  return nullptr;
}

TVYRTask* TVYRTaskDispatcher::FindActive(uint64_t AHandle) const
{
  for (TVYRTask* task : FActiveTasks)
    if (task->FHandle == AHandle)
      return task;
  return nullptr;
}

void TVYRTaskDispatcher::CheckActiveTasks()
{
  for (;;)
  {
    TVYRTask* task = nullptr;
    {
      TVYRLockScope lock(FLock);
      if (FPendingCount == 0 || static_cast<int32_t>(FActiveTasks.size()) >= FActiveLimit)
        return;
      for (int32_t priority = atpHigh; priority >= atpLow && !task; --priority)
      {
        auto& line = FPendingTasks[priority];
        if (line.empty())
          continue;
        task = line.front();
        line.pop_front();
        --FPendingCount;
      }
      Start(task);
    }
    Launch(task);
  }
}

// Under the lock.
void TVYRTaskDispatcher::Start(TVYRTask* ATask)
{
  TFreeGuard<TVYRTask> guard(ATask);
  ATask->FDispatcher = this;
  ATask->FEvent = New<TVYRTaskEvent>();
  FActiveTasks.push_back(ATask);
  ++FPoolProcs;
  guard.Release();
}

// Outside the lock: queueing a work item may take a while.
void TVYRTaskDispatcher::Launch(TVYRTask* ATask)
{
  TLeaveGuard refused([this, ATask] {
    // The system refused the work item: the task will never run.
    {
      TVYRLockScope lock(FLock);
      auto it = std::find(FActiveTasks.begin(), FActiveTasks.end(), ATask);
      if (it != FActiveTasks.end())
        FActiveTasks.erase(it);
    }
    TComPtr<IVYRTaskEvent> event = ATask->FEvent;
    ATask->Free();
    event->Signal();
    --FPoolProcs;
  });
  RunInThread(&PoolProc, ATask);
  refused.Dismiss();
}

int32_t WINAPI TVYRTaskDispatcher::PoolProc(void* ATask)
{
  auto* task = static_cast<TVYRTask*>(ATask);
  TVYRTaskDispatcher* dispatcher = task->FDispatcher;
  task->FThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  // Pooled threads serve others after this task, so they get the normal priority back.
  int priority = TaskThreadPriorities[task->FQueuedPriority];
  if (priority != THREAD_PRIORITY_NORMAL)
    SetThreadPriority(GetCurrentThread(), priority);
  RunLogged([task] { task->Execute(); });
  RunLogged([task] { task->Complete(); });
  dispatcher->Finished(task);
  if (priority != THREAD_PRIORITY_NORMAL)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  // The last touch of the dispatcher, which shutdown may free right after.
  --dispatcher->FPoolProcs;
  return 0;
}

void TVYRTaskDispatcher::Finished(TVYRTask* ATask)
{
  {
    TVYRLockScope lock(FLock);
    auto it = std::find(FActiveTasks.begin(), FActiveTasks.end(), ATask);
    if (it != FActiveTasks.end())
      FActiveTasks.erase(it);
  }
  RunLogged([this] { CheckActiveTasks(); });
  // The task goes before its waiters wake, so whoever waited for it finds it gone.
  TComPtr<IVYRTaskEvent> event = ATask->FEvent;
  RunLogged([ATask] { ATask->Free(); });
  event->Signal();
}

void TVYRTaskDispatcher::CancelPending(TVYRTask* ATask)
{
  TFreeGuard<TVYRTask> guard(ATask);
  ATask->Cancel();
  ATask->Complete();
}

TWaitResult TVYRTaskDispatcher::Cancel(uint64_t AHandle, uint32_t ATimeout)
{
  TVYRTask* pending;
  TComPtr<IVYRTaskEvent> event;
  {
    TVYRLockScope lock(FLock);
    pending = ExtractPending(AHandle);
    if (!pending)
      if (TVYRTask* running = FindActive(AHandle))
      {
        running->Cancel();
        event = running->FEvent;
      }
  }
  TWaitResult result = wrAbandoned;
  if (pending)
  {
    CancelPending(pending);
    result = wrSignaled;
  }
  else if (event)
    result = event->WaitFor(ATimeout);
  if (IsMainThread())
    ::CheckSynchronize();
  return result;
}

bool TVYRTaskDispatcher::Cancel(uint64_t AHandle, bool AWait)
{
  return Cancel(AHandle, AWait ? uint32_t(INFINITE) : uint32_t(0)) != wrError;
}

TWaitResult TVYRTaskDispatcher::WaitFor(uint64_t AHandle, uint32_t ATimeout)
{
  TComPtr<IVYRTaskEvent> event;
  TVYRTask* started;
  {
    TVYRLockScope lock(FLock);
    started = ExtractPending(AHandle);
    TVYRTask* task = started;
    if (task)
      Start(task); // outside the limit: the caller is about to block on it
    else
      task = FindActive(AHandle);
    if (task)
      event = task->FEvent;
  }
  if (!event)
    return wrAbandoned;
  if (started)
    Launch(started);
  return event->WaitFor(ATimeout);
}

bool TVYRTaskDispatcher::WaitFor(uint64_t AHandle)
{
  TWaitResult result = WaitFor(AHandle, INFINITE);
  return result == wrSignaled || result == wrAbandoned;
}

void TVYRTaskDispatcher::CancelAll(bool AWait)
{
  std::vector<TVYRTask*> pending;
  {
    TVYRLockScope lock(FLock);
    // Last first: the lowest priorities, the latest additions.
    for (int32_t priority = atpLow; priority <= atpHigh; ++priority)
    {
      auto& line = FPendingTasks[priority];
      pending.insert(pending.end(), line.rbegin(), line.rend());
      line.clear();
    }
    FPendingCount = 0;
    for (auto it = FActiveTasks.rbegin(); it != FActiveTasks.rend(); ++it)
      (*it)->Cancel();
  }
  {
    // Every task is completed and freed even when a callback raises; the first error goes on.
    TLeaveGuard rest([&pending] {
      for (TVYRTask* task : pending)
        if (task)
          task->Free();
    });
    for (TVYRTask*& task : pending)
    {
      TVYRTask* t = task;
      task = nullptr;
      CancelPending(t);
    }
  }
  if (!AWait)
    return;
  for (;;)
  {
    TComPtr<IVYRTaskEvent> event;
    {
      TVYRLockScope lock(FLock);
      if (FActiveTasks.empty())
        break;
      event = FActiveTasks.front()->FEvent;
    }
    event->WaitFor(INFINITE);
  }
}

TVYRTask* TVYRTaskDispatcher::CurrentTask()
{
  DWORD me = GetCurrentThreadId();
  TVYRLockScope lock(FLock);
  for (TVYRTask* task : FActiveTasks)
    if (task->Thread() == me)
      return task;
  return nullptr;
}

void TVYRTaskDispatcher::SetMaxActiveTasks(int32_t AValue)
{
  {
    TVYRLockScope lock(FLock);
    FMaxActiveTasks = std::max(1, AValue);
    FActiveLimit = FMaxActiveTasks;
  }
  CheckActiveTasks();
}

int32_t TVYRTaskDispatcher::ActiveCount()
{
  TVYRLockScope lock(FLock);
  return static_cast<int32_t>(FActiveTasks.size());
}

int32_t TVYRTaskDispatcher::PendingCount()
{
  TVYRLockScope lock(FLock);
  return FPendingCount;
}

void TVYRTaskDispatcher::SetUseCpuUsageMonitor(bool AValue)
{
  if (!IsMainThread())
    throw EInvalidOperation(L"SetUseCpuUsageMonitor must be called from MainThread");
  if (AValue == GetUseCpuUsageMonitor())
    return;
  if (AValue)
  {
    TThread::GetCPUUsage(FSystemTimes); // the first sample measures from now
    FCpuUsageMonitor = New<TVYRTimer>(
        [this](TObject* Sender) { CpuUsageMonitorTimer(Sender); }, 1000, true, false);
  }
  else
    FreeAndNil(FCpuUsageMonitor);
}

void TVYRTaskDispatcher::CpuUsageMonitorTimer(TObject* Sender)
{
  AddCpuUsageSample(TThread::GetCPUUsage(FSystemTimes));
}

void TVYRTaskDispatcher::AddCpuUsageSample(int32_t ALoad)
{
  {
    TVYRLockScope lock(FLock);
    for (int32_t i = 9; i > 0; --i)
      FCpuUsage[i] = FCpuUsage[i - 1];
    FCpuUsage[0] = ALoad;
    FCpuUsageCount = std::min(FCpuUsageCount + 1, 10);
    if (FCpuUsageCount < 10)
      return;
    int32_t sum = 0;
    for (int32_t sample : FCpuUsage)
      sum += sample;
    int32_t average = sum / 10;
    int32_t candidate;
    if (FPendingCount == 0)
      candidate = FMaxActiveTasks;
    else if (average >= 95)
      candidate = static_cast<int32_t>(FActiveTasks.size()) - 1;
    else if (average <= 80)
      candidate = static_cast<int32_t>(FActiveTasks.size()) + 1;
    else
      candidate = FActiveLimit;
    int32_t limit = std::min(std::max(candidate, FMaxActiveTasks), 8 * FProcessorCount);
    if (limit == FActiveLimit)
      return;
    FActiveLimit = limit;
    FCpuUsageCount = 0; // ten more samples before the next change
  }
  CheckActiveTasks();
}

String TVYRTaskDispatcher::ToString() const
{
  auto* self = const_cast<TVYRTaskDispatcher*>(this);
  TVYRLockScope lock(self->FLock);
  String result = L"Active: " + IntToStr(static_cast<int64_t>(FActiveTasks.size()));
  if (FPendingCount > 0)
    result += L" (Pending: " + IntToStr(FPendingCount) + L")";
  return result;
}

TVYRTaskDispatcher* TaskDispatcher()
{
  TVYRTaskDispatcher* dispatcher = DispatcherInstance.load(std::memory_order_acquire);
  if (dispatcher)
    return dispatcher;
  // Its monitor's timer belongs to the main thread.
  if (!IsMainThread())
    throw EInvalidOperation(L"SetUseCpuUsageMonitor must be called from MainThread");
  TFreeGuard<TVYRTaskDispatcher> guard(New<TVYRTaskDispatcher>());
  guard->SetUseCpuUsageMonitor(true);
  dispatcher = guard.Release();
  DispatcherInstance.store(dispatcher, std::memory_order_release);
  return dispatcher;
}

// ---------------------------------------------------------------------------------------------
// TVYRTaskGroup

TVYRTaskGroup::TVYRTaskGroup() : FFinishEvent(New<TVYREvent>(TRUE, TRUE)) {}

TVYRTaskGroup::~TVYRTaskGroup()
{
  FreeAndNil(FFinishEvent);
}

void TVYRTaskGroup::BeforeDestruction()
{
  Cancel(true);
  inherited::BeforeDestruction();
}

void TVYRTaskGroup::Initialize()
{
  Cancel(true);
  FFinishEvent->Reset();
  FHandles.clear();
  FCount = 1;
}

uint64_t TVYRTaskGroup::Add(TVYRTask* ATask)
{
  ++FCount;
  // A task the dispatcher refused never finishes: its share is given back.
  TLeaveGuard refused([this] { FinishStep(); });
  uint64_t handle = TaskDispatcher()->Run(ATask, TThreadMethod::Make<TVYRTaskGroup, &TVYRTaskGroup::FinishStep>(this), tmcmAsync);
  refused.Dismiss();
  FHandles.push_back(handle);
  return handle;
}

void TVYRTaskGroup::Run(bool AWait)
{
  FinishStep();
  if (AWait)
    WaitFor();
}

void TVYRTaskGroup::FinishStep()
{
  if (--FCount != 0)
    return;
  // The event is set even when the handler raises, or a waiter would wait for ever.
  TLeaveGuard finished([this] { FFinishEvent->Signal(); });
  if (FOnFinished)
    FOnFinished(this);
}

void TVYRTaskGroup::WaitFor()
{
  FFinishEvent->WaitFor(INFINITE);
}

void TVYRTaskGroup::Cancel(bool AWait)
{
  TVYRTaskDispatcher* dispatcher = DispatcherInstance.load(std::memory_order_acquire);
  if (!dispatcher || FHandles.empty())
    return;
  for (auto it = FHandles.rbegin(); it != FHandles.rend(); ++it)
    dispatcher->Cancel(*it, false);
  if (!AWait)
    return;
  // Each task's event is set after its finish step has ended, and handles never repeat, so this
  // also waits correctly before Run has given up the group's own share.
  for (auto it = FHandles.rbegin(); it != FHandles.rend(); ++it)
    dispatcher->Cancel(*it, true);
}

// ---------------------------------------------------------------------------------------------
// TVYRTaskQueue

TVYRTaskQueue::TVYRTaskQueue()
    : FLock(New<TVYRCriticalSection>(this, L"TaskQueue")), FIdleEvent(New<TVYREvent>(TRUE, TRUE))
{
}

TVYRTaskQueue::~TVYRTaskQueue()
{
  FreeAndNil(FIdleEvent);
  FreeAndNil(FLock);
}

void TVYRTaskQueue::BeforeDestruction()
{
  Cancel();
  inherited::BeforeDestruction();
}

void TVYRTaskQueue::Add(TVYRTask* ATask)
{
  TFreeGuard<TVYRTask> guard(ATask);
  TVYRLockScope lock(FLock);
  FTasks.push_back(guard.Release());
  if (FRunner != 0)
    return;
  if (FRunners++ == 0)
    FIdleEvent->Reset();
  TLeaveGuard refused([this] {
    if (--FRunners == 0)
      FIdleEvent->Signal();
  });
  FRunner = TaskDispatcher()->Run(New<TVYRSimpleTask>(TThreadMethod::Make<TVYRTaskQueue, &TVYRTaskQueue::RunnerExecute>(this)),
      TThreadMethod::Make<TVYRTaskQueue, &TVYRTaskQueue::RunnerFinished>(this), tmcmAsync);
  refused.Dismiss();
}

void TVYRTaskQueue::RunnerExecute()
{
  for (;;)
  {
    TVYRTask* task;
    {
      TVYRLockScope lock(FLock);
      if (FTasks.empty())
      {
        // Given up in the same step that found the queue empty: a task added from now on
        // starts a new runner.
        FRunner = 0;
        return;
      }
      task = FTasks.front();
      FTasks.pop_front();
      FActiveTask = task;
    }
    RunLogged([task] { task->Execute(); });
    RunLogged([task] { task->Complete(); });
    {
      TVYRLockScope lock(FLock);
      FActiveTask = nullptr;
    }
    RunLogged([task] { task->Free(); });
  }
}

void TVYRTaskQueue::RunnerFinished()
{
  TLeaveGuard done([this] {
    TVYRLockScope lock(FLock);
    if (--FRunners == 0)
      FIdleEvent->Signal();
  });
  if (FOnFinished)
    FOnFinished(this);
}

void TVYRTaskQueue::Cancel()
{
  std::deque<TVYRTask*> queued;
  uint64_t runner;
  {
    TVYRLockScope lock(FLock);
    queued.swap(FTasks);
    if (FActiveTask)
      FActiveTask->Cancel();
    runner = FRunner;
  }
  {
    TLeaveGuard rest([&queued] {
      for (TVYRTask* task : queued)
        if (task)
          task->Free();
    });
    for (TVYRTask*& task : queued)
    {
      TVYRTask* t = task;
      task = nullptr;
      t->Free();
    }
  }
  if (runner != 0)
    if (TVYRTaskDispatcher* dispatcher = DispatcherInstance.load(std::memory_order_acquire))
      dispatcher->Cancel(runner, true);
  {
    // A runner cancelled before it started never gives up its handle itself.
    TVYRLockScope lock(FLock);
    if (FRunner == runner)
      FRunner = 0;
  }
  FIdleEvent->WaitFor(INFINITE);
  // The last runner signals under the lock; taking it once more lets that runner leave it
  // before the lock may be freed.
  TVYRLockScope lock(FLock);
}

bool TVYRTaskQueue::IsActive()
{
  TVYRLockScope lock(FLock);
  return FRunner != 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Threading_Pool_Finalization()
{
  // The instance stays reachable while it shuts down: its ending tasks may still use it.
  TVYRTaskDispatcher* dispatcher = DispatcherInstance.load();
  if (!dispatcher)
    return;
  dispatcher->Free();
  DispatcherInstance.store(nullptr);
}
