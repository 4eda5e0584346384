#include "VYR.Utils.Messaging.h"

VYR_IMPLEMENT_CLASS(TVYRMessaging, TObject)

HWND TVYRMessaging::FHandle = nullptr;
std::vector<String>* TVYRMessaging::FCustomMessages = nullptr;
TVYRThreadListOf<TVYRMessageHandler>* TVYRMessaging::FHandlers = nullptr;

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
  FHandlers = New<TVYRThreadListOf<TVYRMessageHandler>>();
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
  FHandlers->LockList(); // the handler list's lock also guards the names
  size_t index = 0;
  while (index < FCustomMessages->size() && !AnsiSameText((*FCustomMessages)[index], AName))
    ++index;
  if (index == FCustomMessages->size())
  {
    try
    {
      FCustomMessages->push_back(AName);
    }
    catch (...)
    {
      FHandlers->UnlockList();
      throw;
    }
  }
  FHandlers->UnlockList();
  return WM_USER + 1 + static_cast<UINT>(index);
}

void TVYRMessaging::HandlerAdd(const TVYRMessageHandler& AHandler)
{
  EnsureInitialized();
  FHandlers->Add(AHandler);
}

void TVYRMessaging::HandlerRemove(const TVYRMessageHandler& AHandler)
{
  if (FHandlers)
    FHandlers->Remove(AHandler);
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
    TVYRThreadListOf<TVYRMessageHandler>* handlers = FHandlers;
    if (!handlers)
    {
      WndDefaultProc(FHandle, AMessage);
      return;
    }
    auto* list = handlers->LockList();
    try
    {
      bool handled = false;
      // Newest first; a handler may add or remove handlers while the lock is held here.
      for (int32_t i = list->Count() - 1; i >= 0 && !handled; --i)
      {
        if (i >= list->Count())
          continue;
        TVYRMessageHandler handler = list->Items(i);
        handler(AMessage, handled);
      }
      if (!handled)
        WndDefaultProc(FHandle, AMessage);
    }
    catch (...)
    {
      handlers->UnlockList();
      throw;
    }
    handlers->UnlockList();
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
