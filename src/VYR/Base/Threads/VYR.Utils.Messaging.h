// The library's hidden utility windows and its message bus: process-local message numbers for
// names, and handlers that hook the bus window's messages on the main thread.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Messages.h"
#include "VYR.Classes.Collections.h"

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
  // Removes the first equal entry; nothing after shutdown. A handler removed during a dispatch
  // is not called in the rest of it; off the main thread the call returns once a dispatch that
  // is running the handler has finished it, so its object may go.
  static void HandlerRemove(const TVYRMessageHandler& AHandler);
  static bool PostMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  static LRESULT SendMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  // Creates the names, the handlers and the bus window unless they exist.
  static void EnsureInitialized();
  static HWND Handle() { return FHandle; }

private:
  // One added handler; the serial number tells apart the entries of a handler added twice.
  struct THandlerEntry
  {
    TVYRMessageHandler Handler;
    uint64_t Serial;
    bool operator==(const THandlerEntry& R) const { return Serial == R.Serial; }
  };

  struct TDispatch;

  static void WndProc(TMessage& AMessage);
  static bool StartCall(TDispatch& ADispatch, uint64_t ASerial);
  static void EndDispatch(TDispatch& ADispatch);
  static bool IsRunning(uint64_t ASerial);
  static void Shutdown();

  static HWND FHandle;
  static std::vector<String>* FCustomMessages;
  static TVYRThreadListOf<THandlerEntry>* FHandlers;
  // Guarded by the handler list's lock.
  static TDispatch* FDispatches;
  static uint64_t FNextSerial;
  static uint32_t FRemovals;

  friend void VYR_Utils_Messaging_Finalization();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Messaging_Initialization();
void VYR_Utils_Messaging_Finalization();
