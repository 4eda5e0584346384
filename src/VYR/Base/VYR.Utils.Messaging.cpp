#include "VYR.Utils.Messaging.h"

VYR_IMPLEMENT_CLASS(TVYRMessaging, TObject)

std::atomic<HWND> TVYRMessaging::FHandle{nullptr};
std::vector<String>* TVYRMessaging::FCustomMessages = nullptr;
TVYRThreadListOf<TVYRMessaging::THandlerEntry>* TVYRMessaging::FHandlers = nullptr;
uint64_t TVYRMessaging::FNextSerial = 0;
uint32_t TVYRMessaging::FRemovals = 0;

namespace
{
// Every window made by WndCreate runs this procedure: the window's user data points to the
// method it was made for, so no executable code is generated per window.
LRESULT CALLBACK UtilityWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  auto* method = reinterpret_cast<TWndMethod*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  if (!method)
    return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  TMessage message{AMsg, AWParam, ALParam, 0};
  try
  {
    (*method)(message);
  }
  catch (...)
  {
    // An exception must not unwind through the system's frames.
    HandleCurrentException(nullptr);
  }
  return message.Result;
}

WNDPROC DefaultWndProc()
{
  return &DefWindowProcW;
}

// Guards the names and handler list pointers themselves: any thread may use the bus while
// shutdown takes them away and frees them. Users hold it shared (never across a handler call),
// start-up and shutdown exclusively.
SRWLOCK BusGuard = SRWLOCK_INIT;

class TBusAccess
{
public:
  TBusAccess() { AcquireSRWLockShared(&BusGuard); }
  ~TBusAccess() { ReleaseSRWLockShared(&BusGuard); }
  TBusAccess(const TBusAccess&) = delete;
  TBusAccess& operator=(const TBusAccess&) = delete;
};

class TBusChange
{
public:
  TBusChange() { AcquireSRWLockExclusive(&BusGuard); }
  ~TBusChange() { ReleaseSRWLockExclusive(&BusGuard); }
  TBusChange(const TBusChange&) = delete;
  TBusChange& operator=(const TBusChange&) = delete;
};

// Holds a thread list's lock for a scope.
template <class T>
class TLockedList
{
public:
  explicit TLockedList(TVYRThreadListOf<T>* AOwner) : FOwner(AOwner), FList(AOwner->LockList()) {}
  ~TLockedList() { FOwner->UnlockList(); }
  TLockedList(const TLockedList&) = delete;
  TLockedList& operator=(const TLockedList&) = delete;
  TVYRListOf<T>* operator->() const { return FList; }

private:
  TVYRThreadListOf<T>* FOwner;
  TVYRListOf<T>* FList;
};
} // namespace

HWND WndCreate(const TWndMethod& AMethod, const String& AClassName, bool AMessageOnly, const String& AWindowName)
{
  if (!IsMainThread())
    throw EInvalidOperation(L"Cannot create window in non-main thread");

  WNDCLASSW utilClass{};
  utilClass.lpfnWndProc = DefaultWndProc();
  utilClass.hInstance = HInstance;
  utilClass.lpszClassName = AClassName.c_str();

  WNDCLASSW existing{};
  bool registered = GetClassInfoW(HInstance, AClassName.c_str(), &existing) != 0;
  if (!registered || existing.lpfnWndProc != DefaultWndProc())
  {
    if (registered)
      UnregisterClassW(AClassName.c_str(), HInstance);
    // A class still in use by a live window cannot be replaced; its windows get our procedure
    // installed below all the same.
    if (!RegisterClassW(&utilClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      RaiseLastOSError();
  }

  HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, AClassName.c_str(), AWindowName.c_str(), WS_POPUP, 0, 0, 0, 0,
                             AMessageOnly ? HWND_MESSAGE : nullptr, nullptr, HInstance, nullptr);
  if (!wnd)
    RaiseLastOSError();
  if (AMethod)
  {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TWndMethod(AMethod)));
    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UtilityWndProc));
  }
  return wnd;
}

void WndFree(HWND AWnd)
{
  if (!AWnd)
    return;
  TWndMethod* method = nullptr;
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(AWnd, GWLP_WNDPROC)) != DefaultWndProc())
    method = reinterpret_cast<TWndMethod*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  // The method still receives the destroy messages; it is released afterwards.
  DestroyWindow(AWnd);
  delete method;
}

LRESULT WndDefaultProc(HWND AWnd, TMessage& AMessage)
{
  AMessage.Result = DefWindowProcW(AWnd, AMessage.Msg, AMessage.WParam, AMessage.LParam);
  return AMessage.Result;
}

LRESULT vySendMessage(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  return SendMessageW(AWnd, AMsg, AWParam, ALParam);
}

bool vyPostMessage(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  return PostMessageW(AWnd, AMsg, AWParam, ALParam) != 0;
}

// ---------------------------------------------------------------------------------------------
// TMessagesHelper

bool TMessagesHelper::IsInQueue(HWND AWnd, UINT AMsg)
{
  MSG msg;
  return PeekMessageW(&msg, AWnd, AMsg, AMsg, PM_NOREMOVE) && msg.hwnd == AWnd;
}

void TMessagesHelper::Process(UINT AMsgMin, UINT AMsgMax, HWND AWnd)
{
  MSG msg;
  while (PeekMessageW(&msg, AWnd, AMsgMin, AMsgMax, PM_REMOVE))
  {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TMessagesHelper::Process(UINT AMsg, HWND AWnd)
{
  Process(AMsg, AMsg, AWnd);
}

void TMessagesHelper::Remove(UINT AMsg, HWND AWnd)
{
  MSG msg;
  while (PeekMessageW(&msg, AWnd, AMsg, AMsg, PM_REMOVE))
  {
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRMessaging

void TVYRMessaging::EnsureInitialized()
{
  {
    TBusAccess access;
    if (FCustomMessages)
      return;
  }
  // Only the main thread gets this far (the window raises elsewhere), so nobody else makes the
  // bus meanwhile; it is made first and published at once.
  HWND handle = WndCreate(&TVYRMessaging::WndProc, StaticClassName(), true);
  auto* handlers = New<TVYRThreadListOf<THandlerEntry>>();
  {
    TBusChange change;
    FHandlers = handlers;
    FCustomMessages = new std::vector<String>();
  }
  FHandle.store(handle, std::memory_order_release);
}

void TVYRMessaging::Shutdown()
{
  // The handlers still see the window's last messages; nothing reaches it afterwards.
  WndFree(Handle());
  FHandle.store(nullptr, std::memory_order_release);
  std::vector<String>* names;
  TVYRThreadListOf<THandlerEntry>* handlers;
  {
    // Once the pointers are gone no other thread holds the lists, so they can be freed.
    TBusChange change;
    names = FCustomMessages;
    handlers = FHandlers;
    FCustomMessages = nullptr;
    FHandlers = nullptr;
  }
  delete names;
  FreeAndNil(handlers);
}

UINT TVYRMessaging::RegisterMessage(const String& AName)
{
  for (;;)
  {
    EnsureInitialized();
    TBusAccess access;
    if (!FHandlers)
      continue; // shut down meanwhile: start again (on the main thread; elsewhere it raises)
    TLockedList<THandlerEntry> lock(FHandlers); // the handler list's lock also guards the names
    size_t index = 0;
    while (index < FCustomMessages->size() && !AnsiSameText((*FCustomMessages)[index], AName))
      ++index;
    if (index == FCustomMessages->size())
      FCustomMessages->push_back(AName);
    return WM_USER + 1 + static_cast<UINT>(index);
  }
}

void TVYRMessaging::HandlerAdd(const TVYRMessageHandler& AHandler)
{
  for (;;)
  {
    EnsureInitialized();
    TBusAccess access;
    if (!FHandlers)
      continue;
    TLockedList<THandlerEntry> list(FHandlers);
    list->Add(THandlerEntry{AHandler, ++FNextSerial});
    return;
  }
}

void TVYRMessaging::HandlerRemove(const TVYRMessageHandler& AHandler)
{
  TBusAccess access;
  if (!FHandlers)
    return;
  TLockedList<THandlerEntry> list(FHandlers);
  for (int32_t i = 0; i < list->Count(); ++i)
    if (list->Items(i).Handler == AHandler)
    {
      list->Delete(i);
      ++FRemovals;
      return;
    }
}

// True unless the entry was removed since the dispatch copied the list (ARemovals: the count of
// removals then). Checked under the lock right before each call: a removal made before the check
// keeps the entry from being called.
bool TVYRMessaging::StartCall(uint32_t ARemovals, uint64_t ASerial)
{
  TBusAccess access;
  if (!FHandlers)
    return false;
  TLockedList<THandlerEntry> list(FHandlers);
  bool listed = ARemovals == FRemovals;
  for (int32_t i = 0; i < list->Count() && !listed; ++i)
    listed = list->Items(i).Serial == ASerial;
  return listed;
}

bool TVYRMessaging::PostMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  HWND handle = Handle();
  return handle && vyPostMessage(handle, AMsg, AWParam, ALParam);
}

LRESULT TVYRMessaging::SendMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  HWND handle = Handle();
  return handle ? vySendMessage(handle, AMsg, AWParam, ALParam) : 0;
}

void TVYRMessaging::WndProc(TMessage& AMessage)
{
  try
  {
    // The handlers run on a copy, without the lock: one may wait for a thread that registers a
    // name or a handler meanwhile.
    std::vector<THandlerEntry> current;
    uint32_t removals = 0;
    {
      TBusAccess access;
      if (FHandlers)
      {
        TLockedList<THandlerEntry> list(FHandlers);
        current.reserve(list->Count());
        for (int32_t i = 0; i < list->Count(); ++i)
          current.push_back(list->Items(i));
        removals = FRemovals;
      }
    }
    bool handled = false;
    // Newest first. A handler removed since the copy (by an earlier handler or another thread)
    // is skipped; one added since runs from the next message on.
    for (size_t i = current.size(); i-- > 0 && !handled;)
      if (StartCall(removals, current[i].Serial))
        current[i].Handler(AMessage, handled);
    if (!handled)
      WndDefaultProc(Handle(), AMessage);
  }
  catch (...)
  {
    HandleCurrentException(nullptr);
  }
}

void VYR_Utils_Messaging_Initialization()
{
  TVYRMessaging::EnsureInitialized();
}

void VYR_Utils_Messaging_Finalization()
{
  TVYRMessaging::Shutdown();
}
