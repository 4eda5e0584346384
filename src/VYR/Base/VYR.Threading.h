// Threads, waits and locks of the library: the lower half (lock, events, worker threads) in
// VYR.Threading.Primitives.h, and here the calls that run code on the main thread.
#pragma once
#include "Layer.Base.Threads.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Threads.h"
#include "VYR.Threading.Primitives.h"

enum TVYRThreadMethodCallMode
{
  tmcmAsync,        // at once, in the calling thread
  tmcmSync,         // on the main thread, waiting for it
  tmcmSyncPostponed // queued for the main thread
};

VYR_API void RunInMainThread(const TThreadProcedure& AProc, bool AWait);
VYR_API void RunInMainThread(const TThreadMethod& AMethod, bool AWait);
VYR_API void CallThreadMethod(const TThreadMethod& AMethod, TVYRThreadMethodCallMode AMode);
VYR_API void CallThreadMethod(const TThreadMethod& AMethod, bool ASynchronize);

// ---------------------------------------------------------------------------------------------
// Main-thread calls

// One queued call for the main thread (its layout is the queue's own).
struct TSynchronizeRecord;

// Runs code on the main thread: a waiting call runs at once on the main thread and is sent to it
// from other threads; a call that does not wait is always queued and runs after the current
// message. An exception raised by such code is discarded.
class VYR_API TVYRMainThread : public TObject
{
  VYR_CLASS(TVYRMainThread, TObject)
public:
  static void Run(const TThreadProcedure& AProc, bool AWait, void* AReceiver = nullptr);
  static void Run(const TThreadMethod& AMethod, bool AWait, void* AReceiver = nullptr);
  static void RunImmediately(const TThreadProcedure& AProc) { Run(AProc, true); }
  static void RunImmediately(const TThreadMethod& AMethod) { Run(AMethod, true); }
  static void RunPostponed(const TThreadProcedure& AProc, void* AReceiver = nullptr) { Run(AProc, false, AReceiver); }
  static void RunPostponed(const TThreadMethod& AMethod, void* AReceiver = nullptr) { Run(AMethod, false, AReceiver); }
  // Withdraws the queued calls of a receiver, which calls this before it is freed.
  static void Unsubscribe(void* AReceiver);
  // Withdraws the queued calls of this method of this object.
  static void Unsubscribe(const TThreadMethod& AMethod);
  // Main thread only (EInvalidArgument elsewhere): runs the class library's synchronisation
  // queue, then the library's own queue.
  static void CheckSynchronize();

private:
  static void Run(TSynchronizeRecord* ARecord, bool AWait);
  static void Execute(TSynchronizeRecord* ARecord);
  static void Drain();
  template <class F>
  static void Withdraw(F&& AMatch);

  static UINT FMessage;
  static TThreadList* FQueue;

  friend class TVYRMainThreadHandler;
  friend void VYR_Threading_Initialization();
  friend void VYR_Threading_Finalization();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Threading_Initialization();
void VYR_Threading_Finalization();
