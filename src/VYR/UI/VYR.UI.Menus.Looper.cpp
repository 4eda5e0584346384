// Module VYR.UI.Menus, its popup loop: the modal loop that runs open popup windows.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Runs the message loop of an open popup menu and manages its chain of submenu windows. FStack
// holds that chain, the root first and the deepest submenu last; the last one has the mouse
// capture and gets the keyboard input. Clicks open submenus at once and selections open them after
// a delay, while closing shortens the stack or clears FInLoop, which ends RunLoop. A choice is
// only recorded during the loop and carried out in BeforeDestruction, after the submenus are gone.
// FGrabbingInput marks capture changes the looper causes itself, so that they do not close the
// menu.
VYR_IMPLEMENT_CLASS(TVYRMenuPopupLooper, TVYRComponent)
VYR_IMPLEMENT_CLASS(TVYRMenuPopupLooperImpl, TVYRMenuPopupLooper)

// TVYRMenuPopupLooper

TVYRMenuPopupLooper::TVYRMenuPopupLooper(TVYRMenuPopupWindow* ARootWindow) : TVYRComponent(nullptr), FRootWindow(ARootWindow)
{
  ++vyMenusActivePopupCount;
  // The user's system-wide submenu delay in milliseconds, with 400 when it can't be read; a
  // setting of 0 becomes 1 to give the timer a positive interval.
  UINT delay = 400;
  if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0))
    delay = 400;
  FShowDelayTimer = New<TVYRTimer>([this](TObject* ASender) { ShowDelayTimerHandler(ASender); }, std::max<UINT>(delay, 1), false);
  FStack.push_back(ARootWindow);
  ARootWindow->FLooper = this;
  TCustomForm* form = dynamic_cast<TCustomForm*>(ARootWindow->PopupMenu()->Owner());
  if (!form && Screen)
    form = Screen->ActiveCustomForm();
  if (form && form->HandleAllocated())
  {
    FOwnerForm = form->Handle();
    // Windows sends this only for its own menus, so the owner form is told by hand;
    // BeforeDestruction sends the matching exit message.
    SendMessageW(FOwnerForm, WM_ENTERMENULOOP, 0, 0);
  }
  FInLoop = true;
  DoGrabInput();
}

void TVYRMenuPopupLooper::BeforeDestruction()
{
  FInLoop = false;
  FreeAndNil(FShowDelayTimer);
  // Withdraws a close still postponed by CloseMenu, whose callback would otherwise run on a freed
  // looper.
  TVYRMainThread::Unsubscribe(this);
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    // The root window stays, as the looper does not own it. Each submenu leaves the stack before
    // it is freed, so nothing run by its destruction finds it there.
    while (FStack.size() > 1)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
    if (GetCapture() && FRootWindow->HandleAllocated() && GetCapture() == FRootWindow->Handle())
      ReleaseCapture();
  }
  --vyMenusActivePopupCount;
  // The form may have been destroyed while the menu was open, hence the check of the handle.
  if (FOwnerForm && IsWindow(FOwnerForm))
    SendMessageW(FOwnerForm, WM_EXITMENULOOP, 0, 0);
  // The choice runs last, with submenus closed, capture released and the form told that the menu
  // has ended, so its handler can open a dialog or another menu undisturbed.
  TMenuItem* chosen = FChosenItem;
  FChosenItem = nullptr;
  FStack.clear();
  if (chosen)
    FRootWindow->PopupMenu()->DoSelect(chosen);
  // A quit the loop took ends the application's loop after all.
  if (FQuitPending)
    PostQuitMessage(FQuitCode);
  TVYRComponent::BeforeDestruction();
}

void TVYRMenuPopupLooper::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRComponent::Notification(AComponent, AOperation);
  // Windows can be freed while a delayed popup or a postponed close still waits for them; clearing
  // the pointers turns both into no-ops.
  if (AOperation == opRemove && AComponent == FDelayWindow)
    FDelayWindow = nullptr;
  if (AOperation == opRemove && AComponent == FWindowToClose)
    FWindowToClose = nullptr;
}

bool TVYRMenuPopupLooper::IsInLoop()
{
  return FInLoop && FRootWindow->HandleAllocated() && IsWindowVisible(FRootWindow->Handle()) &&
         !(Application && Application->Terminated());
}

bool TVYRMenuPopupLooper::IsInStack(TMenuItem* AItem)
{
  // The root is skipped because it is not the submenu of any entry.
  for (TVYRMenuPopupWindow* window : FStack)
    if (window != FRootWindow && window->FParentItem == AItem)
      return true;
  return false;
}

bool TVYRMenuPopupLooper::IsInStack(TVYRMenuWindow::TItemInfo* AEntry)
{
  return AEntry && IsInStack(AEntry->Item);
}

TVYRMenuPopupWindow* TVYRMenuPopupLooper::PopupWindowAtCursor()
{
  const TPoint cursor = Mouse->CursorPos();
  // Starts at the deepest submenu and climbs to the root, so where windows overlap the upper one
  // is found.
  for (TVYRMenuPopupWindow* window = FStack.back(); window; window = window->FParentWindow)
    if (window->HandleAllocated() && window->GetClientRect().Contains(window->ScreenToClient(cursor)))
      return window;
  return nullptr;
}

void TVYRMenuPopupLooper::CloseMenu(TVYRMenuWindow* AWindow)
{
  // Null ends the whole menu at the next loop test. A given window is closed later, since the
  // request may come from its own message handler, where freeing it would destroy an object still
  // in use.
  if (!AWindow)
  {
    FInLoop = false;
    return;
  }
  if (FWindowToClose)
    FWindowToClose->RemoveFreeNotification(this);
  FWindowToClose = AWindow;
  AWindow->FreeNotification(this);
  TVYRMainThread::RunPostponed(
      [this] {
        TVYRMenuWindow* window = FWindowToClose;
        // Null when the window died meanwhile or an earlier callback already closed it: two
        // requests in a row share FWindowToClose, so the first callback takes the latest window
        // and the second finds nothing.
        if (!window)
          return;
        window->RemoveFreeNotification(this);
        FWindowToClose = nullptr;
        DoCloseMenu(window);
      },
      this);
}

void TVYRMenuPopupLooper::CloseMenuOnSelect(TMenuItem* AItem)
{
  FChosenItem = AItem;
  FInLoop = false;
}

void TVYRMenuPopupLooper::DoCloseMenu(TVYRMenuWindow* AWindow)
{
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    // With root, A and B open, closing A frees B here and A below, leaving the root. Closing the
    // root, null or a window not on the stack frees both, and the remaining single entry ends the
    // loop.
    while (FStack.size() > 1 && FStack.back() != AWindow)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
    if (FStack.size() == 1)
      FInLoop = false;
    else if (AWindow)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
  }
  DoGrabInput();
}

bool TVYRMenuPopupLooper::DoShowPopup(TVYRMenuWindow* AWindow)
{
  SetDelayWindow(nullptr);
  auto* window = dynamic_cast<TVYRMenuPopupWindow*>(AWindow);
  if (!window)
    return false;
  TVYRMenuWindow::TItemInfo* selected = window->GetSelectedItemInfo();
  // The submenu of the selected entry is already open, so it and anything below it stay as they
  // are.
  if (selected && IsInStack(selected->Item))
    return true;
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    // Submenus opened from another entry of this window go before the new one is made.
    while (FStack.size() > 1 && FStack.back() != window)
    {
      TVYRMenuPopupWindow* top = FStack.back();
      FStack.pop_back();
      top->Free();
    }
  }
  bool result = false;
  if (selected && selected->HasSubMenu && !selected->Item->IsLine())
  {
    TMenuItem* item = selected->Item;
    // The application may fill the submenu now.
    item->Click();
    // The click may have rebuilt the entries, so the selected pointer is no longer used and the
    // item is looked up again; -1 means it has vanished.
    const int32_t index = EntryIndexOf(window, item);
    if (index >= 0)
    {
      // The guard frees a child that turns out empty. Otherwise Release hands it to the stack,
      // which frees it on closing.
      TFreeGuard<TVYRMenuPopupWindow> child(New<TVYRMenuPopupWindow>(window, &window->Items(index)));
      if (child->Count() > 0)
      {
        TVYRMenuPopupWindow* shown = child.Release();
        FStack.push_back(shown);
        shown->Popup(TRect());
        result = true;
      }
    }
  }
  DoGrabInput();
  return result;
}

void TVYRMenuPopupLooper::DoGrabInput()
{
  // SetCapture makes the previous holder receive WM_CAPTURECHANGED, which WndProc must ignore. The
  // flag is no counter and is false on leaving, so callers finish their own guarded block before
  // calling this.
  FGrabbingInput = true;
  TLeaveGuard grabbed([this] { FGrabbingInput = false; });
  if (!FStack.empty() && FStack.back()->HandleAllocated())
    SetCapture(FStack.back()->Handle());
}

void TVYRMenuPopupLooper::UpdateSelection(TVYRMenuWindow* AWindow)
{
  auto* window = dynamic_cast<TVYRMenuPopupWindow*>(AWindow);
  // Reselects in each ancestor the entry that leads to this window, as the mouse may have crossed
  // other entries on its way into the submenu.
  while (window && window->FParentWindow && window->FParentItem)
  {
    TVYRMenuPopupWindow* parent = window->FParentWindow;
    const int32_t index = EntryIndexOf(parent, window->FParentItem);
    if (index < 0)
      break;
    parent->SelectItem(index, ccatNone);
    window = parent;
  }
}

void TVYRMenuPopupLooper::SetDelayWindow(TVYRMenuWindow* AWindow)
{
  FShowDelayTimer->SetEnabled(false);
  if (FDelayWindow)
    FDelayWindow->RemoveFreeNotification(this);
  FDelayWindow = AWindow;
  if (!AWindow)
    return;
  // The index is kept so the timer can tell whether the selection has moved on. Each new selection
  // restarts the wait, so sweeping over three entries opens only the last one's submenu.
  FDelayIndex = AWindow->SelectedIndex();
  AWindow->FreeNotification(this);
  FShowDelayTimer->Restart();
}

void TVYRMenuPopupLooper::ShowDelayTimerHandler(TObject*)
{
  FShowDelayTimer->SetEnabled(false);
  TVYRMenuWindow* window = FDelayWindow;
  if (window && window->HasSelection() && window->SelectedIndex() == FDelayIndex)
    DoShowPopup(window);
  // DoShowPopup has already cleared the pointer if it ran; this covers a selection that changed or
  // vanished.
  if (FDelayWindow)
    FDelayWindow->RemoveFreeNotification(this);
  FDelayWindow = nullptr;
}

bool TVYRMenuPopupLooper::WndProc(TVYRMenuWindow* AWindow, TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_CAPTURECHANGED:
    // Another window took the capture, for instance after a switch of application, so the whole
    // menu closes.
    if (!FGrabbingInput)
      CloseMenu(FRootWindow);
    return false;
  case CM_MENUCLICKED:
  {
    // An entry with a submenu runs its OnClick to fill it. Left empty, that click was the
    // choice: the menu closes without choosing the entry a second time.
    auto* window = dynamic_cast<TVYRMenuPopupWindow*>(AWindow);
    TVYRMenuWindow::TItemInfo* selected = window ? window->GetSelectedItemInfo() : nullptr;
    // Worked out before DoShowPopup, whose click may rebuild the entries and leave the selected
    // pointer invalid.
    const bool fills = selected && selected->HasSubMenu && !selected->Item->IsLine() && !IsInStack(selected->Item);
    if (DoShowPopup(AWindow))
      return true;
    if (!fills)
      return false;
    CloseMenu(nullptr);
    return true;
  }
  case CM_MENUSELECTED:
    UpdateSelection(AWindow);
    SetDelayWindow(AWindow);
    return false;
  case CM_MENUGRABINPUT:
    DoGrabInput();
    return false;
  default:
    return false;
  }
}

void TVYRMenuPopupLooper::ProcessMessage(MSG& AMsg)
{
  switch (AMsg.message)
  {
  case WM_QUIT:
    // Taken here, the quit would be lost: the menu closes and the quit is posted again.
    DoCloseMenu(nullptr);
    FQuitPending = true;
    FQuitCode = static_cast<int32_t>(AMsg.wParam);
    return;
  // The menu closes, yet the message is still dispatched so that its own window handles it too.
  case WM_CLOSE:
  case CM_RELEASE:
    DoCloseMenu(nullptr);
    break;
  default:
    // Keys go straight to the deepest window whatever window has the focus, and return before
    // TranslateMessage, so no character messages are generated from them.
    if (AMsg.message >= WM_KEYFIRST && AMsg.message <= WM_UNICHAR)
    {
      FStack.back()->Perform(AMsg.message, AMsg.wParam, AMsg.lParam);
      return;
    }
    break;
  }
  TranslateMessage(&AMsg);
  DispatchMessageW(&AMsg);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuPopupLooperImpl

TVYRMenuPopupLooperImpl::TVYRMenuPopupLooperImpl(TVYRMenuPopupWindow* ARootWindow) : TVYRMenuPopupLooper(ARootWindow)
{
  FActionUpdateTimer = New<TVYRTimer>([this](TObject* ASender) { ActionUpdateTimerHandler(ASender); }, 1000, false);
}

void TVYRMenuPopupLooperImpl::BeforeDestruction()
{
  // Freed before the base teardown, which runs the chosen item's handler; a dialog opened there
  // pumps messages and could let the timer fire on a dying looper.
  FreeAndNil(FActionUpdateTimer);
  TVYRMenuPopupLooper::BeforeDestruction();
}

void TVYRMenuPopupLooperImpl::RunLoop()
{
  while (IsInLoop())
  {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      ProcessMessage(msg);
    else
    {
      bool done = true;
      DoIdle(done);
    }
  }
}

void TVYRMenuPopupLooperImpl::UpdateActions()
{
  if (!Screen)
    return;
  for (int32_t i = Screen->CustomFormCount() - 1; i >= 0; --i)
  {
    // Updating a form may close others, so the index is checked again against the current count.
    if (i >= Screen->CustomFormCount())
      continue;
    TCustomForm* form = Screen->CustomForms(i);
    if (form->HandleAllocated() && IsWindowVisible(form->Handle()) && IsWindowEnabled(form->Handle()))
      form->Perform(CM_UPDATEACTIONS);
  }
}

void TVYRMenuPopupLooperImpl::ActionUpdateTimerHandler(TObject*)
{
  // Fires once per start; DoIdle arms it again. Exceptions are reported here so that they don't
  // break out of the menu's loop.
  FActionUpdateTimer->SetEnabled(false);
  try
  {
    UpdateActions();
  }
  catch (...)
  {
    if (Application)
      Application->HandleException(this);
  }
}

void TVYRMenuPopupLooperImpl::DoIdle(bool& ADone)
{
  if (Application)
  {
    TVYRMenuWindow* top = FStack.back();
    if (TVYRMenuWindow::TItemInfo* entry = top->GetSelectedItemInfo())
    {
      // Takes the part after the bar: a hint of "Copy|Copies the text" shows "Copies the text".
      String hint = GetLongHint(entry->Item->Hint());
      if (Application->HintShortCuts())
        hint = vyMenuAppendShortCut(hint, entry->Item->ShortCut());
      Application->SetHint(hint);
    }
    else
    {
      Application->SetHint(String());
      Application->CancelHint();
    }
  }
  ADone = true;
  try
  {
    if (Application && Application->OnIdle)
      Application->OnIdle(this, ADone);
  }
  catch (...)
  {
    if (Application)
      Application->HandleException(this);
  }
  if (ADone && Application)
  {
    try
    {
      const int32_t delay = Application->ActionUpdateDelay();
      // Without a delay actions update on every idle pass; otherwise a timer already running is
      // left alone, so frequent idling can't keep postponing the update.
      if (delay <= 0)
        UpdateActions();
      else if (!FActionUpdateTimer->Enabled())
      {
        FActionUpdateTimer->SetInterval(static_cast<uint32_t>(delay));
        FActionUpdateTimer->SetEnabled(true);
      }
    }
    catch (...)
    {
      Application->HandleException(this);
    }
  }
  // Calls queued by other threads run here; if there were some, the loop looks for messages again
  // before it sleeps.
  if (IsMainThread() && CheckSynchronize())
    ADone = false;
  // The loop condition is tested again because the handlers above may have ended the menu, and
  // waiting then would keep it open until another message arrives.
  if (ADone && IsInLoop())
    WaitMessage();
}

// ---------------------------------------------------------------------------------------------
