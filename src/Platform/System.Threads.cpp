#include "System.Threads.h"

#include <algorithm>
#include <vector>

VYR_IMPLEMENT_CLASS(EThread, Exception)
VYR_IMPLEMENT_CLASS(TThread, TObject)
VYR_IMPLEMENT_CLASS(TThreadList, TObject)

TWakeMainThreadProc WakeMainThread = nullptr;
bool IsMultiThread = false;

namespace
{
// One method handed to the main thread. Waiting records live on the waiting thread's stack;
// queued ones are allocated and freed by whoever takes them out of the list.
struct TSyncRecord
{
  TThread* Thread;
  TThreadProcedure Method;
  bool Queued;
  bool Done;
  std::exception_ptr Error;
};

// One pass of CheckSynchronize: the records it took from the list, run outside the lock. A
// method may run the queue again, so passes nest; the outer ones hold the older records.
struct TSyncRun
{
  std::vector<TSyncRecord*> Records; // oldest first; a record taken out or withdrawn is nil
  size_t Next;
  TSyncRecord* Running; // the queued record whose method runs now
  TSyncRun* Outer;
};

SRWLOCK SyncLock = SRWLOCK_INIT;
CONDITION_VARIABLE SyncDone = CONDITION_VARIABLE_INIT; // a waiting record done, or a method ended
std::vector<TSyncRecord*>* SyncList = nullptr; // oldest first; guarded by SyncLock
TSyncRun* SyncRuns = nullptr;                  // the innermost pass; guarded by SyncLock
HANDLE SyncEventHandle = nullptr;

const int WinPriorities[] = {THREAD_PRIORITY_IDLE,   THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                             THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                             THREAD_PRIORITY_TIME_CRITICAL};

[[noreturn]] void RaiseNotRunning()
{
  throw EThread(L"Thread synchronization is not running");
}

// Appends a record and wakes the main thread. Returns false when the module is not running.
bool PushRecord(TSyncRecord* ARecord)
{
  AcquireSRWLockExclusive(&SyncLock);
  bool ok = SyncList != nullptr;
  if (ok)
  {
    // CheckSynchronize resets the event before it takes the whole list, so a list that holds
    // records always has the event set or is about to be taken: only the first record needs
    // to set it (which costs a trip to the kernel).
    if (SyncList->empty())
      SetEvent(SyncEventHandle);
    SyncList->push_back(ARecord);
  }
  ReleaseSRWLockExclusive(&SyncLock);
  if (ok && WakeMainThread)
    WakeMainThread(nullptr);
  return ok;
}

void MarkDone(TSyncRecord* ARecord)
{
  AcquireSRWLockExclusive(&SyncLock);
  ARecord->Done = true;
  ReleaseSRWLockExclusive(&SyncLock);
  WakeAllConditionVariable(&SyncDone);
}

// Drops records that will never run: queued methods are freed, waiting threads are released
// with an error instead of being left blocked for ever.
void DropRecords(const std::vector<TSyncRecord*>& ARecords)
{
  for (TSyncRecord* r : ARecords)
    if (!r)
      continue;
    else if (r->Queued)
      delete r;
    else
    {
      r->Error = std::make_exception_ptr(EThread(L"Thread synchronization is not running"));
      MarkDone(r);
    }
}

// Takes the next record for ARun under the lock: the oldest one not yet taken from this pass or
// an outer one, so a nested pass keeps the order of the queue.
TSyncRecord* TakeNext(TSyncRun* ARun)
{
  TSyncRun* from = nullptr;
  for (TSyncRun* run = ARun; run; run = run->Outer)
  {
    while (run->Next < run->Records.size() && !run->Records[run->Next])
      ++run->Next;
    if (run->Next < run->Records.size())
      from = run;
  }
  if (!from)
    return nullptr;
  TSyncRecord* r = from->Records[from->Next];
  from->Records[from->Next++] = nullptr;
  if (r->Queued)
    ARun->Running = r;
  return r;
}

bool IsRunningFor(TThread* AThread)
{
  for (TSyncRun* run = SyncRuns; run; run = run->Outer)
    if (run->Running && run->Running->Thread == AThread)
      return true;
  return false;
}

// Registers a pass for the time it runs; records it leaves behind (only when it is left by an
// exception) go back to the front of the list.
class TSyncRunScope
{
public:
  explicit TSyncRunScope(TSyncRun* ARun) : FRun(ARun)
  {
    AcquireSRWLockExclusive(&SyncLock);
    FRun->Outer = SyncRuns;
    SyncRuns = FRun;
    if (SyncList)
      FRun->Records.swap(*SyncList);
    ReleaseSRWLockExclusive(&SyncLock);
  }
  ~TSyncRunScope()
  {
    std::vector<TSyncRecord*> left;
    AcquireSRWLockExclusive(&SyncLock);
    SyncRuns = FRun->Outer;
    for (size_t i = FRun->Next; i < FRun->Records.size(); ++i)
      if (FRun->Records[i])
        left.push_back(FRun->Records[i]);
    if (SyncList && !left.empty())
    {
      SyncList->insert(SyncList->begin(), left.begin(), left.end());
      left.clear();
      SetEvent(SyncEventHandle);
    }
    ReleaseSRWLockExclusive(&SyncLock);
    WakeAllConditionVariable(&SyncDone);
    DropRecords(left);
  }
  TSyncRunScope(const TSyncRunScope&) = delete;
  TSyncRunScope& operator=(const TSyncRunScope&) = delete;

private:
  TSyncRun* FRun;
};
} // namespace

void System_Threads_Initialization()
{
  SyncEventHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!SyncEventHandle)
    RaiseLastOSError();
  AcquireSRWLockExclusive(&SyncLock);
  SyncList = new std::vector<TSyncRecord*>();
  ReleaseSRWLockExclusive(&SyncLock);
}

void System_Threads_Finalization()
{
  AcquireSRWLockExclusive(&SyncLock);
  std::vector<TSyncRecord*>* list = SyncList;
  SyncList = nullptr;
  ReleaseSRWLockExclusive(&SyncLock);
  if (list)
  {
    DropRecords(*list);
    delete list;
  }
  if (SyncEventHandle)
  {
    CloseHandle(SyncEventHandle);
    SyncEventHandle = nullptr;
  }
}

HANDLE SyncEvent()
{
  return SyncEventHandle;
}

bool CheckSynchronize(uint32_t ATimeout)
{
  if (!IsMainThread())
    throw EThread(L"CheckSynchronize called from thread $%x, which is NOT the main thread",
                  {static_cast<uint32_t>(GetCurrentThreadId())});
  HANDLE event = SyncEventHandle;
  if (!event)
    return false;
  if (ATimeout > 0)
    WaitForSingleObject(event, ATimeout);
  ResetEvent(event);

  // Only what is there now: the whole list is taken at once, and a method queued meanwhile
  // runs on the next call. The records are claimed one by one under the lock, so
  // RemoveQueuedEvents still withdraws those not yet run.
  TSyncRun run{{}, 0, nullptr, nullptr};
  TSyncRunScope scope(&run);
  bool ran = false;
  for (;;)
  {
    AcquireSRWLockExclusive(&SyncLock);
    TSyncRecord* r = TakeNext(&run);
    ReleaseSRWLockExclusive(&SyncLock);
    if (!r)
      break;
    ran = true;
    if (r->Queued)
    {
      try
      {
        r->Method();
      }
      catch (...)
      {
        HandleCurrentException(nullptr);
      }
      // Its captures go while the thread still waits for it.
      r->Method = nullptr;
      AcquireSRWLockExclusive(&SyncLock);
      run.Running = nullptr;
      ReleaseSRWLockExclusive(&SyncLock);
      WakeAllConditionVariable(&SyncDone);
      delete r;
    }
    else
    {
      try
      {
        r->Method();
      }
      catch (...)
      {
        r->Error = std::current_exception();
      }
      MarkDone(r);
    }
  }
  return ran;
}

// ---------------------------------------------------------------------------------------------
// TThread

TThread::TThread(bool ACreateSuspended)
{
  IsMultiThread = true;
  FSuspended = ACreateSuspended;
  DWORD id = 0;
  // Always created suspended: the thread must not run before the object is complete.
  FHandle = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &id);
  if (!FHandle)
  {
    DWORD error = GetLastError();
    throw EThread(L"Thread creation error: %s", {SysErrorMessage(error)});
  }
  FThreadID = id;
}

TThread::~TThread()
{
  if (FHandle)
  {
    // Only reached with a live thread when construction failed: stop it (a thread that never
    // started ends without running Execute) before the object goes.
    if (!FFinished && GetCurrentThreadId() != FThreadID)
    {
      FTerminated = true;
      if (!FStarted.exchange(true))
        ResumeThread(FHandle);
      WaitForSingleObject(FHandle, INFINITE);
    }
    CloseHandle(FHandle);
  }
  RemoveQueuedEvents(this);
}

void TThread::AfterConstruction()
{
  inherited::AfterConstruction();
  if (!FSuspended)
  {
    FStarted = true;
    ResumeThread(FHandle);
  }
}

void TThread::BeforeDestruction()
{
  ShutdownThread();
  // Before any destructor: a queued method of this thread that the main thread runs now may
  // still use the whole object.
  RemoveQueuedEvents(this);
  inherited::BeforeDestruction();
}

void TThread::ShutdownThread()
{
  // A thread that frees itself has nothing to wait for.
  if (!FHandle || GetCurrentThreadId() == FThreadID)
    return;
  Terminate();
  if (FSuspended)
    Resume();
  WaitFor();
}

void TThread::Start()
{
  if (!FSuspended || FStarted || FFinished)
    throw EThread(L"Cannot call Start on a running or finished thread");
  Resume();
}

void TThread::Resume()
{
  if (FSuspended.exchange(false))
  {
    FStarted = true;
    ResumeThread(FHandle);
  }
}

void TThread::Terminate()
{
  FTerminated = true;
  TerminatedSet();
}

uint32_t TThread::WaitFor()
{
  if (GetCurrentThreadId() == FThreadID)
    throw EThread(L"A thread cannot wait for itself");
  if (IsMainThread())
  {
    for (;;)
    {
      HANDLE handles[2] = {FHandle, SyncEventHandle};
      DWORD count = SyncEventHandle ? 2 : 1;
      DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_SENDMESSAGE);
      if (r == WAIT_OBJECT_0)
        break;
      if (r == WAIT_OBJECT_0 + 1 && count == 2)
        CheckSynchronize();
      else if (r == WAIT_OBJECT_0 + count)
      {
        // Delivers the messages other threads sent to this one; posted ones stay queued.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      }
      else if (r == WAIT_FAILED)
        RaiseLastOSError();
    }
  }
  else if (WaitForSingleObject(FHandle, INFINITE) == WAIT_FAILED)
    RaiseLastOSError();
  DWORD code = 0;
  GetExitCodeThread(FHandle, &code);
  return code;
}

TThreadPriority TThread::Priority() const
{
  int p = GetThreadPriority(FHandle);
  for (int i = 0; i <= tpTimeCritical; ++i)
    if (WinPriorities[i] == p)
      return static_cast<TThreadPriority>(i);
  return tpNormal;
}

void TThread::SetPriority(TThreadPriority AValue)
{
  if (!SetThreadPriority(FHandle, WinPriorities[AValue]))
    RaiseLastOSError();
}

void TThread::DoTerminate()
{
  if (FOnTerminate)
    Synchronize([this] { FOnTerminate(this); });
}

void TThread::KeepFatalException(std::exception_ptr AError)
{
  // The object stays inside the exception pointer, which the thread keeps until it is freed.
  for (int pass = 0; pass < 2; ++pass)
  {
    try
    {
      std::rethrow_exception(AError);
    }
    catch (const Exception& e)
    {
      FFatalException = AError;
      FFatalObject = &e;
      return;
    }
    catch (const std::exception& e)
    {
      AError = std::make_exception_ptr(Exception(UTF8ToString(e.what())));
    }
    catch (...)
    {
      AError = std::make_exception_ptr(Exception(L"Unknown exception"));
    }
  }
}

bool TThread::GetSystemTimes(TSystemTimes& ASystemTimes)
{
  FILETIME idle, kernel, user;
  if (!::GetSystemTimes(&idle, &kernel, &user))
    return false;
  auto value = [](const FILETIME& ATime) { return (uint64_t(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime; };
  ASystemTimes.IdleTime = value(idle);
  ASystemTimes.KernelTime = value(kernel);
  ASystemTimes.UserTime = value(user);
  return true;
}

int32_t TThread::GetCPUUsage(TSystemTimes& APrevSystemTimes)
{
  TSystemTimes now;
  if (!GetSystemTimes(now))
    return 0;
  uint64_t idle = now.IdleTime - APrevSystemTimes.IdleTime;
  uint64_t total = (now.KernelTime - APrevSystemTimes.KernelTime) + (now.UserTime - APrevSystemTimes.UserTime);
  APrevSystemTimes = now;
  if (total == 0 || idle >= total)
    return 0;
  return static_cast<int32_t>((total - idle) * 100 / total);
}

DWORD WINAPI TThread::ThreadProc(LPVOID AParameter)
{
  TThread* thread = static_cast<TThread*>(AParameter);
  try
  {
    if (!thread->Terminated())
      thread->Execute();
  }
  catch (...)
  {
    thread->KeepFatalException(std::current_exception());
  }
  bool freeThread = thread->FFreeOnTerminate;
  DWORD result = thread->FReturnValue;
  try
  {
    thread->DoTerminate();
  }
  catch (...)
  {
    // OnTerminate failed; nobody else can hear of it.
    if (!thread->FFatalObject)
      thread->KeepFatalException(std::current_exception());
  }
  thread->FFinished = true;
  if (freeThread)
  {
    try
    {
      thread->Free();
    }
    catch (...)
    {
      HandleCurrentException(nullptr);
    }
  }
  return result;
}

void TThread::Synchronize(TThread* AThread, const TThreadProcedure& AMethod)
{
  if (IsMainThread())
  {
    AMethod();
    return;
  }
  TSyncRecord record{AThread, AMethod, false, false, {}};
  if (!PushRecord(&record))
    RaiseNotRunning();
  AcquireSRWLockExclusive(&SyncLock);
  while (!record.Done)
    SleepConditionVariableSRW(&SyncDone, &SyncLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&SyncLock);
  if (record.Error)
    std::rethrow_exception(record.Error);
}

void TThread::Queue(TThread* AThread, const TThreadProcedure& AMethod)
{
  if (IsMainThread())
  {
    AMethod();
    return;
  }
  auto* record = new TSyncRecord{AThread, AMethod, true, false, {}};
  if (!PushRecord(record))
  {
    delete record;
    RaiseNotRunning();
  }
}

void TThread::RemoveQueuedEvents(TThread* AThread)
{
  auto isWithdrawn = [AThread](TSyncRecord* r) { return r && r->Queued && r->Thread == AThread; };
  std::vector<TSyncRecord*> removed;
  AcquireSRWLockExclusive(&SyncLock);
  if (SyncList)
  {
    auto it = std::stable_partition(SyncList->begin(), SyncList->end(), [&](TSyncRecord* r) { return !isWithdrawn(r); });
    removed.assign(it, SyncList->end());
    SyncList->erase(it, SyncList->end());
  }
  // Also those that a running CheckSynchronize has taken but not run yet.
  for (TSyncRun* run = SyncRuns; run; run = run->Outer)
    for (size_t i = run->Next; i < run->Records.size(); ++i)
      if (isWithdrawn(run->Records[i]))
      {
        removed.push_back(run->Records[i]);
        run->Records[i] = nullptr;
      }
  // A method of the thread that runs now may still use it (a thread that frees itself goes
  // right after this). On the main thread that method is further up this very stack.
  if (!IsMainThread())
    while (IsRunningFor(AThread))
      SleepConditionVariableSRW(&SyncDone, &SyncLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&SyncLock);
  // The methods are destroyed outside the lock: their captures may free anything.
  for (TSyncRecord* r : removed)
    delete r;
}

// ---------------------------------------------------------------------------------------------
// TThreadList

TThreadList::TThreadList() : FList(New<TList>())
{
  InitializeCriticalSection(&FLock);
}

TThreadList::~TThreadList()
{
  FList->Free();
  DeleteCriticalSection(&FLock);
}

void TThreadList::Add(void* AItem)
{
  TList* list = LockList();
  TLeaveGuard unlock([this] { UnlockList(); });
  if (FDuplicates == dupAccept || list->IndexOf(AItem) < 0)
    list->Add(AItem);
  else if (FDuplicates == dupError)
    throw EListError(L"Duplicates not allowed");
}

void TThreadList::Remove(void* AItem)
{
  LockList()->Remove(AItem);
  UnlockList();
}

void TThreadList::Clear()
{
  LockList()->Clear();
  UnlockList();
}

TList* TThreadList::LockList()
{
  EnterCriticalSection(&FLock);
  return FList;
}

void TThreadList::UnlockList()
{
  LeaveCriticalSection(&FLock);
}
