/*
 * Shows an icon in the Windows notification area and turns what the shell reports about it into
 * click, double-click, enter, exit and popup events. Property changes on the component end in a
 * command to its platform object, which builds a fresh shell record from the component's current
 * state for each call. The way back is a hidden window that receives the shell's callback messages
 * and forwards them to the component's mouse methods. The component and its platform object point
 * at each other, so the icon must be removed before the platform object is freed.
 */
#include "VYR.UI.TrayIcon.h"

#include <atomic>

#include "Vcl.Forms.h"
#include "VYR.Hashes.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.Messaging.h"
#include "VYR.UI.Controls.Base.Mouse.h"

VYR_IMPLEMENT_CLASS(TVYRTrayIconImpl, TObject)
VYR_IMPLEMENT_CLASS(TWinTrayIconImpl, TVYRTrayIconImpl)
VYR_IMPLEMENT_CLASS(TVYRTrayIcon, TVYRComponent)

VYR_PUBLISHED_BEGIN(TVYRTrayIcon)
  VYR_PROPERTY(Enabled).Default(false),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(Icon),
  VYR_PROPERTY(IconVisible).Default(false),
  VYR_PROPERTY(ID),
  VYR_PROPERTY(PopupMenu),
  VYR_PROPERTY_FIELD(OnBallonHintClick, OnBallonHintClick),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnMidClick, OnMidClick),
  VYR_PROPERTY_FIELD(OnMouseEnter, OnMouseEnter),
  VYR_PROPERTY_FIELD(OnMouseExit, OnMouseExit),
VYR_PUBLISHED_END

namespace
{
// Constant-initialised: nothing runs at load.
std::atomic<int32_t> MouseAtIconCount{0};
// Shared by all instances; while it is null, Call goes to Shell_NotifyIconW.
TVYRShellNotifyIconCall ShellCall = nullptr;
UINT TaskbarCreated = 0;

// The first move the shell reports within this time after an add is dropped: the shell sends
// one for an icon that appears under a resting cursor.
constexpr uint32_t AddSettleTime = 2000;

std::string UTF8Bytes(const String& S)
{
  return StringToUTF8(S);
}
} // namespace

bool vyTrayIconGetIsMouseAtIcon()
{
  return MouseAtIconCount.load() > 0;
}

// ---------------------------------------------------------------------------------------------
// TWinTrayIconImpl

TWinTrayIconImpl::TWinTrayIconImpl(TVYRTrayIcon* ATrayIcon) : TVYRTrayIconImpl(ATrayIcon)
{
  TaskbarCreatedMessage();
  // Not message-only: "TaskbarCreated" is a broadcast.
  FWindow = WndCreate([this](TMessage& AMessage) { WndProc(AMessage); }, L"TVYRTrayIcon", false);
}

void TWinTrayIconImpl::BeforeDestruction()
{
  // The window goes first, so that no callback can reach WndProc while the object is being torn
  // down.
  WndFree(FWindow);
  FWindow = nullptr;
  inherited::BeforeDestruction();
}

void TWinTrayIconImpl::SetShellCall(TVYRShellNotifyIconCall ACall)
{
  ShellCall = ACall;
}

UINT TWinTrayIconImpl::TaskbarCreatedMessage()
{
  if (!TaskbarCreated)
    TaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  return TaskbarCreated;
}

BOOL TWinTrayIconImpl::Call(DWORD AMessage)
{
  return ShellCall ? ShellCall(AMessage, &FIconData) : Shell_NotifyIconW(AMessage, &FIconData);
}

void TWinTrayIconImpl::BuildIconData()
{
  // Starting from zero keeps flags of an earlier call out, such as the NIF_INFO of a balloon,
  // which would otherwise show again with the next update.
  FIconData = NOTIFYICONDATAW{};
  const bool vista = vyOSCheckVersion(6, 0);
  // The record of Windows Vista and later (976 bytes), else the one that ends before the GUID
  // (952).
  static_assert(sizeof(NOTIFYICONDATAW) == 976 && offsetof(NOTIFYICONDATAW, guidItem) == 952, "the shell's records");
  FIconData.cbSize = vista ? sizeof(NOTIFYICONDATAW) : offsetof(NOTIFYICONDATAW, guidItem);
  FIconData.hWnd = FWindow;
  FIconData.uCallbackMessage = CallbackMessage;
  FIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  FIconData.hIcon = FTrayIcon->Icon()->Handle();
  FIconData.uVersion = vista ? NOTIFYICON_VERSION_4 : NOTIFYICON_VERSION;
  // The shell finds an icon by window and uID, or by GUID. Both are derived from the ID text
  // alone, so add, modify and delete address the same icon as long as the text stays the same. An
  // empty ID leaves uID at 0 and sets no GUID.
  const String& id = FTrayIcon->ID();
  if (!id.empty())
  {
    const std::string bytes = UTF8Bytes(id);
    // Windows 7 and later identify the icon by a GUID made of the 16 bytes of the MD5 digest;
    // earlier systems get the CRC-32 as a number.
    if (vyOSCheckVersion(6, 1))
    {
      TVYRHashState state = nullptr;
      TVYRHashMD5::Initialize(state);
      TVYRHashMD5::Update(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
      TMD5Byte16 digest;
      TVYRHashMD5::Finalize(state, digest);
      static_assert(sizeof(GUID) == 16, "a GUID holds the whole digest");
      std::memcpy(&FIconData.guidItem, digest.data(), sizeof(GUID));
      FIconData.uFlags |= NIF_GUID;
    }
    else
    {
      uint32_t crc = 0;
      TVYRHashCRC32::UpdateCore(crc, bytes.data(), static_cast<uint32_t>(bytes.size()));
      FIconData.uID = crc;
    }
  }
  String tip = FTrayIcon->Hint();
  // Before Windows 11 the shell takes "&" as a prefix mark: three of them show one.
  if (!vyOSCheckVersion(10, 0, 22000))
  {
    String escaped;
    for (Char c : tip)
      if (c == L'&')
        escaped += L"&&&";
      else
        escaped += c;
    tip = escaped;
  }
  // szTip holds 128 characters, one of them the terminator. The limit applies after escaping:
  // "A&B" takes five characters there, as "A&&&B".
  const size_t length = std::min<size_t>(tip.size(), 127);
  std::memcpy(FIconData.szTip, tip.data(), length * sizeof(Char));
  FIconData.szTip[length] = L'\0';
}

void TWinTrayIconImpl::Execute(TVYRTrayIconCommand ACommand)
{
  // A removal needs the full record too, as the shell identifies the icon by it.
  BuildIconData();
  DWORD message = NIM_MODIFY;
  if (ACommand == ticAdd)
  {
    // Starts the settle time in which WndProc drops the first move. An add after a taskbar restart
    // comes through here as well.
    FAddTime = GetTickCount();
    message = NIM_ADD;
  }
  else if (ACommand == ticRemove)
    message = NIM_DELETE;
  Call(message);
}

void TWinTrayIconImpl::ShowBalloonHint(const String& ATitle, const String& AText, TVYRTrayBalloonIcon AIcon)
{
  BuildIconData();
  FIconData.uFlags |= NIF_INFO;
  const size_t textLength = std::min<size_t>(AText.size(), 255);
  std::memcpy(FIconData.szInfo, AText.data(), textLength * sizeof(Char));
  FIconData.szInfo[textLength] = L'\0';
  const size_t titleLength = std::min<size_t>(ATitle.size(), 63);
  std::memcpy(FIconData.szInfoTitle, ATitle.data(), titleLength * sizeof(Char));
  FIconData.szInfoTitle[titleLength] = L'\0';
  // Indexed by TVYRTrayBalloonIcon, so the order must follow that enumeration: bitWarning is 2 and
  // picks NIIF_WARNING.
  static const DWORD flags[] = {NIIF_NONE, NIIF_INFO, NIIF_WARNING, NIIF_ERROR};
  FIconData.dwInfoFlags = flags[AIcon];
  Call(NIM_MODIFY);
}

void TWinTrayIconImpl::WndProc(TMessage& AMessage)
{
  try
  {
    if (AMessage.Msg == TaskbarCreatedMessage())
    {
      // A newly created taskbar knows none of the earlier icons, so a shown one is added again; a
      // hidden one needs nothing.
      if (FTrayIcon->Shown())
        Execute(ticAdd);
    }
    else if (AMessage.Msg == CallbackMessage)
    {
      const TPoint cursor = MouseCursorPos();
      switch (static_cast<UINT>(AMessage.LParam))
      {
      case WM_MOUSEMOVE:
        // The unsigned difference stays right when the tick count wraps. A move 500 ms after the
        // add is dropped and FAddTime set to 0, so that the next move passes without waiting out
        // the rest of the 2000 ms.
        if (GetTickCount() - FAddTime > AddSettleTime)
          FTrayIcon->MouseMove(cursor);
        else
          FAddTime = 0;
        break;
      case WM_LBUTTONDOWN:
      // Windows sends the double-click message in place of the second button-down. Without it the
      // second release would find no press in FPressed and be ignored.
      case WM_LBUTTONDBLCLK:
        FTrayIcon->MouseDown(mbLeft);
        break;
      case WM_LBUTTONUP:
        FTrayIcon->MouseUp(mbLeft);
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        FTrayIcon->MouseDown(mbRight);
        break;
      case WM_RBUTTONUP:
        FTrayIcon->MouseUp(mbRight);
        break;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
        FTrayIcon->MouseDown(mbMiddle);
        break;
      case WM_MBUTTONUP:
        FTrayIcon->MouseUp(mbMiddle);
        break;
      case NIN_BALLOONUSERCLICK:
        FTrayIcon->DoBalloonHintClick();
        break;
      }
    }
  }
  catch (...)
  {
    // Exceptions from event handlers are dealt with here, so that they do not leave through the
    // window procedure.
    HandleCurrentException(FTrayIcon);
  }
  WndDefaultProc(FWindow, AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRTrayIcon

TVYRTrayIcon::TVYRTrayIcon(TComponent* AOwner)
    : TVYRComponent(AOwner), FIcon(New<TIcon>()),
      FClickTimer(New<TVYRTimer>([this](TObject*) { ClickTimerHandler(); }, GetDoubleClickTime(), false, false))
{
  FIcon->SetOnChange([this](TObject*) { Update(); });
  // At design time there is no platform object, so each use of FImpl tests it for null; FShown
  // changes all the same.
  if (!ComponentState().Contains(csDesigning))
    FImpl = New<TWinTrayIconImpl>(this);
}

void TVYRTrayIcon::BeforeDestruction()
{
  // Takes the icon out of the notification area while FImpl still exists. The timer and the mouse
  // tracker are stopped next, as both call back into this object.
  SetEnabled(false);
  FClickTimer->SetEnabled(false);
  TVYRMouseTracker::Release(static_cast<IVYRMouseTracking*>(this));
  if (FMouseInside)
  {
    // Gives back this icon's share of the process-wide count without raising OnMouseExit.
    FMouseInside = false;
    --MouseAtIconCount;
  }
  TVYRComponent::BeforeDestruction();
  FreeAndNil(FImpl);
}

TVYRTrayIcon::~TVYRTrayIcon()
{
  FreeAndNil(FClickTimer);
  FreeAndNil(FIcon);
}

void TVYRTrayIcon::UpdateVisibility()
{
  // Both switches must be on. Setting Enabled first changes nothing here, and setting IconVisible
  // after it sends ticAdd; turning either one off sends ticRemove.
  const bool show = FEnabled && FIconVisible;
  if (show == FShown)
    return;
  FShown = show;
  if (FImpl)
    FImpl->Execute(show ? ticAdd : ticRemove);
}

void TVYRTrayIcon::Update()
{
  if (FShown && FImpl)
    FImpl->Execute(ticUpdate);
}

void TVYRTrayIcon::BalloonHint(const String& ATitle, const String& AText, TVYRTrayBalloonIcon AIcon)
{
  if (FShown && FImpl)
    FImpl->ShowBalloonHint(ATitle, AText, AIcon);
}

void TVYRTrayIcon::PopupAtCursor()
{
  if (!FPopupMenu)
    return;
  const TPoint cursor = MouseCursorPos();
  if (cursor == InvalidPoint)
    return;
  // The menu of a tray icon closes on a click elsewhere only if its application is in the
  // foreground.
  if (HWND window = Application->HandleIfMade())
    SetForegroundWindow(window);
  FPopupMenu->SetAutoPopup(false);
  FPopupMenu->SetPopupComponent(this);
  FPopupMenu->Popup(cursor.X, cursor.Y);
}

void TVYRTrayIcon::SetEnabled(bool AValue)
{
  if (FEnabled == AValue)
    return;
  FEnabled = AValue;
  UpdateVisibility();
}

void TVYRTrayIcon::SetIconVisible(bool AValue)
{
  if (FIconVisible == AValue)
    return;
  FIconVisible = AValue;
  UpdateVisibility();
}

void TVYRTrayIcon::SetHint(const String& AValue)
{
  if (FHint == AValue)
    return;
  FHint = AValue;
  Update();
}

void TVYRTrayIcon::SetID(const String& AValue)
{
  if (FID == AValue)
    return;
  FID = AValue;
  Update();
}

void TVYRTrayIcon::SetIcon(TIcon* AValue)
{
  // FIcon stays the same object; the OnChange handler set in the constructor passes the change on
  // to the shell.
  FIcon->Assign(AValue);
}

void TVYRTrayIcon::SetPopupMenu(TPopupMenu* AValue)
{
  if (FPopupMenu == AValue)
    return;
  // The free notification makes the menu report its destruction to Notification, which clears the
  // pointer. The old menu is released from it first.
  if (FPopupMenu)
    FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = AValue;
  if (FPopupMenu)
    FPopupMenu->FreeNotification(this);
}

void TVYRTrayIcon::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent == FPopupMenu)
    FPopupMenu = nullptr;
  TVYRComponent::Notification(AComponent, AOperation);
}

void TVYRTrayIcon::MouseDown(TMouseButton AButton)
{
  FPressed = FPressed + AButton;
}

void TVYRTrayIcon::MouseUp(TMouseButton AButton)
{
  // A release counts only after a press on this icon, so a button pressed elsewhere and let go
  // here does nothing.
  if (!FPressed.Contains(AButton))
    return;
  FPressed = FPressed - AButton;
  switch (AButton)
  {
  case mbRight:
    PopupAtCursor();
    break;
  case mbMiddle:
    if (OnMidClick)
      OnMidClick(this);
    break;
  case mbLeft:
    // With double clicks in use, a single click has to wait until no second one can follow. The
    // first release starts the timer and sets the tag to 1; a second one in time makes it 2 and
    // calls ClickTimerHandler at once. Otherwise OnClick fires directly on each release.
    if (OnDblClick && FAllowDblClick)
    {
      if (!FClickTimer->Enabled())
      {
        // Read anew for each click, as the user can change the system setting while the program
        // runs.
        FClickTimer->SetInterval(GetDoubleClickTime());
        FClickTimer->Restart();
        FClickTimer->SetTag(0);
      }
      FClickTimer->SetTag(FClickTimer->Tag() + 1);
      if (FClickTimer->Tag() > 1)
        ClickTimerHandler();
    }
    else if (OnClick)
      OnClick(this);
    break;
  }
}

void TVYRTrayIcon::ClickTimerHandler()
{
  // Reached from the timer or from the second release. The timer and the count are reset before
  // any event runs, so clicks arriving during a handler start a new count.
  FClickTimer->SetEnabled(false);
  const NativeInt clicks = FClickTimer->Tag();
  FClickTimer->SetTag(0);
  if (clicks == 1)
  {
    if (OnClick)
      OnClick(this);
  }
  else if (clicks >= 2 && FAllowDblClick && OnDblClick)
    OnDblClick(this);
}

void TVYRTrayIcon::MouseMove(const TPoint& P)
{
  // The position is stored before tracking starts, because IsMouseAtControl compares the cursor
  // with it.
  FLastCursorPos = P;
  TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
}

void TVYRTrayIcon::DoBalloonHintClick()
{
  if (OnBallonHintClick)
    OnBallonHintClick(this);
}

bool TVYRTrayIcon::IsMouseAtControl()
{
  return MouseCursorPos() == FLastCursorPos;
}

void TVYRTrayIcon::MouseEnter()
{
  if (!FMouseInside)
  {
    FMouseInside = true;
    ++MouseAtIconCount;
  }
  if (OnMouseEnter)
    OnMouseEnter(this);
}

void TVYRTrayIcon::MouseLeave()
{
  if (FMouseInside)
  {
    FMouseInside = false;
    --MouseAtIconCount;
  }
  if (OnMouseExit)
    OnMouseExit(this);
}
