// The library's hidden utility windows and its message bus: process-local message numbers for
// names, and handlers that hook the bus window's messages on the main thread.
#pragma once
#include "Layer.Base.Threads.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Messages.h"
#include "VYR.Classes.Collections.h"

#include <atomic>

// Creates a hidden utility window on the main thread (raises EInvalidOperation elsewhere). Its
// window class, named AClassName, belongs to the library's module; its messages go to AMethod
// when one is given. A message-only window receives no broadcasts; the other kind is a hidden
// top-level window.
VYR_API HWND WndCreate(const TWndMethod& AMethod, const String& AClassName, bool AMessageOnly = true,
               const String& AWindowName = String());
// Destroys a window made by WndCreate and releases its binding; a zero handle is ignored.
VYR_API void WndFree(HWND AWnd);
// Passes the message to the system's default procedure and stores its answer.
VYR_API LRESULT WndDefaultProc(HWND AWnd, TMessage& AMessage);
VYR_API LRESULT vySendMessage(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
VYR_API bool vyPostMessage(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);

// Small routines over the calling thread's message queue.
class VYR_API TMessagesHelper
{
public:
  // True when the queue holds a message AMsg for AWnd.
  static bool IsInQueue(HWND AWnd, UINT AMsg);
  // Removes and dispatches every queued message of AWnd in the range.
  static void Process(UINT AMsgMin, UINT AMsgMax, HWND AWnd);
  static void Process(UINT AMsg, HWND AWnd);
  // Removes every queued message AMsg of AWnd without dispatching it.
  static void Remove(UINT AMsg, HWND AWnd);
};

// A bus handler: sets Handled to stop the older handlers and the default procedure.
using TVYRMessageHandler = TMethodDelegate<TMessage&, bool&>;

class VYR_API TVYRMessaging : public TObject
{
  VYR_CLASS(TVYRMessaging, TObject)
public:
  // WM_USER + 1 for the first name, WM_USER + 2 for the next, ...; a name registered before
  // (in any letter case) keeps its number.
  static UINT RegisterMessage(const String& AName);
  // Handlers are called newest first, on the main thread and without a lock held, so a handler
  // may wait for other threads that use the bus. The same handler may be added twice.
  static void HandlerAdd(const TVYRMessageHandler& AHandler);
  // Removes the first equal entry; nothing after shutdown. Once it returns, no call of that
  // entry starts, also in a dispatch that is running. It never waits: a call that the main
  // thread is making at that moment (which may be waiting for this very thread) finishes on its
  // own, so off the main thread the handler's object must not go while such a call may run.
  static void HandlerRemove(const TVYRMessageHandler& AHandler);
  // Any thread, also during shutdown (nothing is posted or sent once the window is gone).
  static bool PostMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  static LRESULT SendMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  // Creates the names, the handlers and the bus window unless they exist.
  static void EnsureInitialized();
  static HWND Handle() { return FHandle.load(std::memory_order_acquire); }

private:
  // One added handler; the serial number tells apart the entries of a handler added twice.
  struct THandlerEntry
  {
    TVYRMessageHandler Handler;
    uint64_t Serial;
    bool operator==(const THandlerEntry& R) const { return Serial == R.Serial; }
  };

  static void WndProc(TMessage& AMessage);
  static bool StartCall(uint32_t ARemovals, uint64_t ASerial);
  static void Shutdown();

  static std::atomic<HWND> FHandle;
  // The names and the handlers; other threads reach them through a guard that start-up and
  // shutdown take exclusively.
  static std::vector<String>* FCustomMessages;
  static TVYRThreadListOf<THandlerEntry>* FHandlers;
  // Guarded by the handler list's lock.
  static uint64_t FNextSerial;
  static uint32_t FRemovals;

  friend void VYR_Utils_Messaging_Finalization();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Messaging_Initialization();
void VYR_Utils_Messaging_Finalization();
