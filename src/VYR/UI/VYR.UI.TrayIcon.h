// The application's icon in the notification area: its tooltip and balloons, clicks, double
// clicks, middle clicks, enter and exit, and a popup on a right click.
#pragma once
#include "Layer.UI.Controls.h"

#include <shellapi.h>

#include "System.h"
#include "System.Classes.h"
#include "Vcl.Graphics.h"
#include "Vcl.Menus.h"
#include "VYR.Classes.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.Utils.DPIAware.h"

enum TVYRTrayIconCommand { ticAdd, ticUpdate, ticRemove };
enum TVYRTrayBalloonIcon { bitNone, bitInfo, bitWarning, bitError };
VYR_ENUM_TYPEINFO(TVYRTrayBalloonIcon, bitNone, bitInfo, bitWarning, bitError)

class TVYRTrayIcon;

// What the icon needs of the platform.
class VYR_API TVYRTrayIconImpl : public TObject
{
  VYR_CLASS(TVYRTrayIconImpl, TObject)
public:
  explicit TVYRTrayIconImpl(TVYRTrayIcon* ATrayIcon) : FTrayIcon(ATrayIcon) {}
  virtual void ShowBalloonHint(const String& ATitle, const String& AText, TVYRTrayBalloonIcon AIcon) = 0;
  virtual void Execute(TVYRTrayIconCommand ACommand) = 0;
  TVYRTrayIcon* TrayIcon() const { return FTrayIcon; }

protected:
  TVYRTrayIcon* FTrayIcon;
};

// The shell's notification-area call: Shell_NotifyIconW, or what SetShellCall puts in its place.
using TVYRShellNotifyIconCall = BOOL(WINAPI*)(DWORD AMessage, PNOTIFYICONDATAW AData);

// The icon through the shell, with a hidden top-level window (it must hear "TaskbarCreated",
// a broadcast) that receives the shell's callbacks.
class VYR_API TWinTrayIconImpl : public TVYRTrayIconImpl
{
  VYR_CLASS(TWinTrayIconImpl, TVYRTrayIconImpl)
public:
  // The callback message of the shell.
  static constexpr UINT CallbackMessage = 0x800;

  explicit TWinTrayIconImpl(TVYRTrayIcon* ATrayIcon);
  void BeforeDestruction() override;
  void ShowBalloonHint(const String& ATitle, const String& AText, TVYRTrayBalloonIcon AIcon) override;
  void Execute(TVYRTrayIconCommand ACommand) override;

  HWND Window() const { return FWindow; }
  // The record of the last call.
  const NOTIFYICONDATAW& IconData() const { return FIconData; }
  // Puts ACall in place of the shell (nil: the shell again); tests read the records there, as
  // a display without a notification area shows nothing.
  static void SetShellCall(TVYRShellNotifyIconCall ACall);
  // The registered "TaskbarCreated" message.
  static UINT TaskbarCreatedMessage();

private:
  void BuildIconData();
  void WndProc(TMessage& AMessage);
  BOOL Call(DWORD AMessage);

  NOTIFYICONDATAW FIconData{};
  HWND FWindow = nullptr;
  uint32_t FAddTime = 0;
};

// True while the mouse is over the icon of any tray icon of the process.
VYR_API bool vyTrayIconGetIsMouseAtIcon();

class VYR_API TVYRTrayIcon : public TVYRComponent, public IVYRMouseTracking, public IVYRCurrentDpi
{
  VYR_CLASS(TVYRTrayIcon, TVYRComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRMouseTracking)
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACES_END
public:
  explicit TVYRTrayIcon(TComponent* AOwner);
  void BeforeDestruction() override;
  ~TVYRTrayIcon() override;

  // Shows the balloon while the icon is shown.
  void BalloonHint(const String& ATitle, const String& AText, TVYRTrayBalloonIcon AIcon = bitNone);
  // Pops PopupMenu up at the cursor with the application in front: the menu's AutoPopup goes
  // off and its PopupComponent is this icon.
  void PopupAtCursor();
  // Modifies the shown icon in place.
  void Update();

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue);
  TIcon* Icon() const { return FIcon; }
  void SetIcon(TIcon* AValue);
  bool IconVisible() const { return FIconVisible; }
  void SetIconVisible(bool AValue);
  const String& ID() const { return FID; }
  void SetID(const String& AValue);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* AValue);
  // Double clicks are told apart only while this is on (the default).
  bool AllowDblClick() const { return FAllowDblClick; }
  void SetAllowDblClick(bool AValue) { FAllowDblClick = AValue; }
  // The icon is in the notification area.
  bool Shown() const { return FShown; }
  TVYRTrayIconImpl* Impl() const { return FImpl; }
  TVYRTimer* ClickTimer() const { return FClickTimer; }

  // What the hidden window reports, in screen coordinates.
  void MouseDown(TMouseButton AButton);
  void MouseUp(TMouseButton AButton);
  void MouseMove(const TPoint& P);
  void DoBalloonHintClick();

  // IVYRMouseTracking: the shell tells no leave, so the mouse counts as at the icon until the
  // cursor moves away from where the last move was told.
  bool STDMETHODCALLTYPE IsMouseAtControl() override;
  void STDMETHODCALLTYPE MouseEnter() override;
  void STDMETHODCALLTYPE MouseLeave() override;
  // IVYRCurrentDpi: the system's.
  int32_t GetCurrentDpi() override { return vyGetSystemDpi(); }

  TNotifyEvent OnBallonHintClick;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnMidClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseExit;

  VYR_PUBLISHED(TVYRTrayIcon)

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void UpdateVisibility();
  void ClickTimerHandler();

  bool FEnabled = false;
  String FHint;
  TIcon* FIcon;
  bool FIconVisible = false;
  String FID;
  TPopupMenu* FPopupMenu = nullptr;
  bool FAllowDblClick = true;
  bool FShown = false;
  bool FMouseInside = false;
  TVYRTrayIconImpl* FImpl = nullptr;
  TVYRTimer* FClickTimer;
  TSet<TMouseButton, 8> FPressed;
  TPoint FLastCursorPos;
};
