#include "VYR.Utils.Messaging.h"

VYR_IMPLEMENT_CLASS(TVYRMessaging, TObject)

HWND TVYRMessaging::FHandle = nullptr;
std::vector<String>* TVYRMessaging::FCustomMessages = nullptr;
TVYRThreadListOf<TVYRMessaging::THandlerEntry>* TVYRMessaging::FHandlers = nullptr;

// One dispatch of the bus window and the handler it is calling now. Dispatches nest when a
// handler sends to the bus; the innermost is first.
struct TVYRMessaging::TDispatch
{
  uint32_t Removals; // the count of removals when the handlers were copied
  uint64_t Running;  // serial number of the handler being called, 0 between calls
  TDispatch* Outer;
};

TVYRMessaging::TDispatch* TVYRMessaging::FDispatches = nullptr;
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
  if (FCustomMessages)
    return;
  FHandle = WndCreate(&TVYRMessaging::WndProc, StaticClassName(), true);
  FHandlers = New<TVYRThreadListOf<THandlerEntry>>();
  FCustomMessages = new std::vector<String>();
}

void TVYRMessaging::Shutdown()
{
  // The handlers still see the window's last messages.
  WndFree(FHandle);
  FHandle = nullptr;
  delete FCustomMessages;
  FCustomMessages = nullptr;
  FreeAndNil(FHandlers);
}

UINT TVYRMessaging::RegisterMessage(const String& AName)
{
  EnsureInitialized();
  TLockedList<THandlerEntry> lock(FHandlers); // the handler list's lock also guards the names
  size_t index = 0;
  while (index < FCustomMessages->size() && !AnsiSameText((*FCustomMessages)[index], AName))
    ++index;
  if (index == FCustomMessages->size())
    FCustomMessages->push_back(AName);
  return WM_USER + 1 + static_cast<UINT>(index);
}

void TVYRMessaging::HandlerAdd(const TVYRMessageHandler& AHandler)
{
  EnsureInitialized();
  TLockedList<THandlerEntry> list(FHandlers);
  list->Add(THandlerEntry{AHandler, ++FNextSerial});
}

void TVYRMessaging::HandlerRemove(const TVYRMessageHandler& AHandler)
{
  uint64_t serial = 0;
  {
    if (!FHandlers)
      return;
    TLockedList<THandlerEntry> list(FHandlers);
    for (int32_t i = 0; i < list->Count() && !serial; ++i)
      if (list->Items(i).Handler == AHandler)
      {
        serial = list->Items(i).Serial;
        list->Delete(i);
        ++FRemovals;
      }
  }
  // The caller may free the handler's object next. On the main thread a dispatch that runs it
  // is further up this stack; elsewhere, wait until the dispatch is done with it.
  if (serial && !IsMainThread())
    while (IsRunning(serial))
      Sleep(1);
}

bool TVYRMessaging::IsRunning(uint64_t ASerial)
{
  if (!FHandlers)
    return false;
  TLockedList<THandlerEntry> list(FHandlers);
  for (TDispatch* d = FDispatches; d; d = d->Outer)
    if (d->Running == ASerial)
      return true;
  return false;
}

// Marks the handler as running unless it was removed since the dispatch copied the list.
bool TVYRMessaging::StartCall(TDispatch& ADispatch, uint64_t ASerial)
{
  if (!FHandlers)
    return false;
  TLockedList<THandlerEntry> list(FHandlers);
  bool listed = ADispatch.Removals == FRemovals;
  for (int32_t i = 0; i < list->Count() && !listed; ++i)
    listed = list->Items(i).Serial == ASerial;
  ADispatch.Running = listed ? ASerial : 0;
  return listed;
}

void TVYRMessaging::EndDispatch(TDispatch& ADispatch)
{
  if (!FHandlers)
  {
    FDispatches = ADispatch.Outer;
    return;
  }
  TLockedList<THandlerEntry> list(FHandlers);
  FDispatches = ADispatch.Outer;
}

bool TVYRMessaging::PostMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  return vyPostMessage(FHandle, AMsg, AWParam, ALParam);
}

LRESULT TVYRMessaging::SendMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  return vySendMessage(FHandle, AMsg, AWParam, ALParam);
}

void TVYRMessaging::WndProc(TMessage& AMessage)
{
  try
  {
    if (!FHandlers)
    {
      WndDefaultProc(FHandle, AMessage);
      return;
    }
    // The handlers run on a copy, without the lock: one may wait for a thread that registers a
    // name or a handler meanwhile.
    std::vector<THandlerEntry> current;
    TDispatch dispatch{0, 0, nullptr};
    {
      TLockedList<THandlerEntry> list(FHandlers);
      current.reserve(list->Count());
      for (int32_t i = 0; i < list->Count(); ++i)
        current.push_back(list->Items(i));
      dispatch.Removals = FRemovals;
      dispatch.Outer = FDispatches;
      FDispatches = &dispatch;
    }
    struct TEnd
    {
      TDispatch& Dispatch;
      ~TEnd() { EndDispatch(Dispatch); }
    } end{dispatch};
    bool handled = false;
    // Newest first. A handler removed since the copy (by an earlier handler or another thread)
    // is skipped; one added since runs from the next message on.
    for (size_t i = current.size(); i-- > 0 && !handled;)
      if (StartCall(dispatch, current[i].Serial))
        current[i].Handler(AMessage, handled);
    if (!handled)
      WndDefaultProc(FHandle, AMessage);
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
