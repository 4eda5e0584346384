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

SRWLOCK SyncLock = SRWLOCK_INIT;
CONDITION_VARIABLE SyncDone = CONDITION_VARIABLE_INIT;
std::vector<TSyncRecord*>* SyncList = nullptr; // oldest first; guarded by SyncLock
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
    SyncList->push_back(ARecord);
    SetEvent(SyncEventHandle);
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
    // Nothing will run these any more: drop queued methods and release waiting threads with an
    // error instead of leaving them blocked for ever.
    for (TSyncRecord* r : *list)
      if (r->Queued)
        delete r;
      else
      {
        r->Error = std::make_exception_ptr(EThread(L"Thread synchronization is not running"));
        MarkDone(r);
      }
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

  // Only what is there now: a method that queues itself again runs on the next call, and
  // records are taken out one at a time so RemoveQueuedEvents still sees those not yet run.
  AcquireSRWLockShared(&SyncLock);
  size_t n = SyncList ? SyncList->size() : 0;
  ReleaseSRWLockShared(&SyncLock);
  bool ran = false;
  for (size_t i = 0; i < n; ++i)
  {
    TSyncRecord* r = nullptr;
    AcquireSRWLockExclusive(&SyncLock);
    if (SyncList && !SyncList->empty())
    {
      r = SyncList->front();
      SyncList->erase(SyncList->begin());
    }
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
  std::vector<TSyncRecord*> removed;
  AcquireSRWLockExclusive(&SyncLock);
  if (SyncList)
  {
    auto it = std::stable_partition(SyncList->begin(), SyncList->end(),
                                    [AThread](TSyncRecord* r) { return !(r->Queued && r->Thread == AThread); });
    removed.assign(it, SyncList->end());
    SyncList->erase(it, SyncList->end());
  }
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
  try
  {
    if (FDuplicates == dupAccept || list->IndexOf(AItem) < 0)
      list->Add(AItem);
    else if (FDuplicates == dupError)
      throw EListError(L"Duplicates not allowed");
  }
  catch (...)
  {
    UnlockList();
    throw;
  }
  UnlockList();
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
