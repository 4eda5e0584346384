// Threads of the class library and the thread-synchronisation queue: worker threads hand
// methods to the main thread, which runs them in CheckSynchronize.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"

#include <atomic>
#include <exception>

VYR_EXCEPTION(EThread, Exception)

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Code handed to the main thread: a method of an object (comparable, so it can be found
// again) or any procedure.
using TThreadMethod = TMethodDelegate<>;
using TThreadProcedure = std::function<void()>;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Set once a second thread may run code of the library.
extern VYR_API bool IsMultiThread;

// A thread of the operating system with an object around it. Descendants override Execute,
// which should return soon after Terminated becomes true: threads are stopped by asking them.
class VYR_API TThread : public TObject
{
  VYR_CLASS(TThread, TObject)
public:
  // The thread is created at once; it starts after construction unless ACreateSuspended.
  explicit TThread(bool ACreateSuspended = false);
  ~TThread() override;
  void AfterConstruction() override;
  // Terminates the thread and waits for it (a thread that never started is released to end
  // without running Execute).
  void BeforeDestruction() override;

  // Starts a thread created suspended; raises EThread for a started or finished thread.
  void Start();
  // Asks the thread to stop: sets Terminated and calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Waits until the thread has ended and returns its exit code. On the main thread the wait
  // keeps running the synchronisation queue and sent messages, so a thread that synchronizes
  // or sends to the main thread on its way out can still finish.
  uint32_t WaitFor();

  // A thread created suspended and not started yet.
  bool Suspended() const { return FSuspended.load(); }
  // Starts a suspended thread; does nothing otherwise.
  void Resume();
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }

  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool AValue) { FFreeOnTerminate = AValue; }
  HANDLE Handle() const { return FHandle; }
  TThreadID ThreadID() const { return FThreadID; }
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority AValue);
  uint32_t ReturnValue() const { return FReturnValue; }
  // The exception that ended Execute, kept by the thread until it is freed; nil when none.
  const Exception* FatalException() const { return FFatalObject; }
  // Runs on the main thread after Execute has ended.
  const TNotifyEvent& OnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(const TNotifyEvent& AValue) { FOnTerminate = AValue; }

  // Processor times of the whole system, for the load measurement.
  struct TSystemTimes
  {
    uint64_t IdleTime = 0;
    uint64_t UserTime = 0;
    uint64_t KernelTime = 0; // idle time included, as the system counts it
  };
  static bool GetSystemTimes(TSystemTimes& ASystemTimes);
  // The processor load in percent (0..100) since APrevSystemTimes, which then becomes now.
  static int32_t GetCPUUsage(TSystemTimes& APrevSystemTimes);

  // Runs AMethod on the main thread and waits for it; on the main thread it runs at once. An
  // exception raised by AMethod is raised again in the caller.
  static void Synchronize(TThread* AThread, const TThreadProcedure& AMethod);
  // Queues AMethod for the main thread and returns at once; on the main thread it runs at once.
  // An exception raised by a queued method goes to the application's exception handler.
  static void Queue(TThread* AThread, const TThreadProcedure& AMethod);
  // Withdraws the queued methods of a thread that have not run yet.
  static void RemoveQueuedEvents(TThread* AThread);

protected:
  virtual void Execute() = 0;
  // Called on the thread after Execute: runs OnTerminate on the main thread.
  virtual void DoTerminate();
  // Called by Terminate after the flag is set, so a descendant can wake a waiting Execute.
  virtual void TerminatedSet() {}
  // Stops the thread before destruction: terminate, release a suspended thread, wait.
  virtual void ShutdownThread();

  void Synchronize(const TThreadProcedure& AMethod) { Synchronize(this, AMethod); }
  void Queue(const TThreadProcedure& AMethod) { Queue(this, AMethod); }
  void SetReturnValue(uint32_t AValue) { FReturnValue = AValue; }
  // Marks the thread as ended without running its exit path (after a hard stop).
  void MarkFinished() { FFinished = true; }

private:
  static DWORD WINAPI ThreadProc(LPVOID AParameter);
  void KeepFatalException(std::exception_ptr AError);

  HANDLE FHandle = nullptr;
  TThreadID FThreadID = 0;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSuspended{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  bool FFreeOnTerminate = false;
  uint32_t FReturnValue = 0;
  std::exception_ptr FFatalException;
  const Exception* FFatalObject = nullptr;
  TNotifyEvent FOnTerminate;
};

// A pointer list behind a lock: LockList gives the list to one thread at a time (the same thread
// may lock it again).
class VYR_API TThreadList : public TObject
{
  VYR_CLASS(TThreadList, TObject)
public:
  TThreadList();
  ~TThreadList() override;

  // Adds under the lock; a duplicate is ignored, accepted or raises EListError as set.
  void Add(void* AItem);
  void Remove(void* AItem);
  void Clear();
  TList* LockList();
  void UnlockList();
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates AValue) { FDuplicates = AValue; }

private:
  TList* FList;
  CRITICAL_SECTION FLock;
  TDuplicates FDuplicates = dupIgnore;
};

// Runs the methods that other threads handed to the main thread with Synchronize and Queue.
// Main thread only (raises EThread elsewhere). With a timeout it first waits up to that long
// for work to arrive. Returns true when something ran.
VYR_API bool CheckSynchronize(uint32_t ATimeout = 0);
// The event that is set whenever work for CheckSynchronize arrives; main-thread waits watch it.
// Nil while the module is not started.
VYR_API HANDLE SyncEvent();
// Hook that the application object sets to wake its message loop when work for
// CheckSynchronize arrives (for example by posting a message to its window).
using TWakeMainThreadProc = void (*)(TObject* Sender);
extern VYR_API TWakeMainThreadProc WakeMainThread;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void System_Threads_Initialization();
void System_Threads_Finalization();
