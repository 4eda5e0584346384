// Forms, the application object and the screen object of the class library: top-level
// windows with their active control, modal showing and closing, the message loop with hints,
// exceptions and idle time, and the screen's monitors, forms, cursors and fonts.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Types.h"
#include "Vcl.Controls.h"

// What a monitor query answers for a place on no monitor.
enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

// One display monitor. Its geometry is asked of the system on every read, so it follows
// changes of resolution and layout; the object itself lives as long as the monitor stays
// attached (the screen drops it when a later enumeration no longer finds it).
class VYR_API TMonitor : public TObject
{
  VYR_CLASS(TMonitor, TObject)
public:
  explicit TMonitor(HMONITOR AHandle) : FHandle(AHandle) {}

  HMONITOR Handle() const { return FHandle; }
  // The monitor's index in the screen's list.
  int32_t MonitorNum() const { return FMonitorNum; }
  bool Primary() const;
  // The monitor's rectangle in screen coordinates; all zeros once the monitor is gone.
  TRect BoundsRect() const;
  // The bounds less the docked bars (the taskbar), as the system reports them.
  TRect WorkareaRect() const;
  int32_t Left() const { return BoundsRect().Left; }
  int32_t Top() const { return BoundsRect().Top; }
  int32_t Width() const { return BoundsRect().Width(); }
  int32_t Height() const { return BoundsRect().Height(); }

private:
  friend class TScreen;
  bool GetInfo(MONITORINFO& AInfo) const;

  HMONITOR FHandle;
  int32_t FMonitorNum = 0;
};

class TCustomForm;

// The process's view of the display, one instance (Screen), made by the unit's start-up.
// Used on the main thread.
class VYR_API TScreen : public TComponent
{
  VYR_CLASS(TScreen, TComponent)
public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;

  // Enumerates the monitors again: monitors still attached keep their objects, new ones get
  // one, and the objects of detached monitors are freed.
  int32_t MonitorCount();
  // Raises EListError for an index outside 0..MonitorCount - 1.
  TMonitor* Monitors(int32_t AIndex);
  // The monitor the system calls primary; nil when none is reported.
  TMonitor* PrimaryMonitor();
  TMonitor* MonitorFromPoint(const TPoint& APoint, TMonitorDefaultTo ADefault = mdNearest);
  // The monitor that shares the largest area with the rectangle.
  TMonitor* MonitorFromRect(const TRect& ARect, TMonitorDefaultTo ADefault = mdNearest);
  TMonitor* MonitorFromWindow(HWND AWnd, TMonitorDefaultTo ADefault = mdNearest);
  // The rectangle around all monitors.
  TRect DesktopRect() const;
  // The work area of the primary monitor.
  TRect WorkAreaRect() const;
  int32_t Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int32_t Height() const { return GetSystemMetrics(SM_CYSCREEN); }
  // The system DPI.
  int32_t PixelsPerInch() const;

  // -- Forms -----------------------------------------------------------------------------------
  // Every form of the process, in creation order.
  int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
  TCustomForm* Forms(int32_t AIndex) const;
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const { return FActiveControl; }
  // Every form is a custom form here: the same list and the same active form.
  TCustomForm* ActiveCustomForm() const { return FActiveForm; }
  int32_t CustomFormCount() const { return FormCount(); }
  TCustomForm* CustomForms(int32_t AIndex) const { return Forms(AIndex); }
  // The form whose control holds the focus (last set by a form's focus change); nil when that
  // form went.
  TCustomForm* FocusedForm() const { return FFocusedForm; }
  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

  // -- Cursors ---------------------------------------------------------------------------------
  // The cursor table: the system cursors under the class library's numbers, and cursors the
  // program enters (replacing a number's or under numbers of its own). The table never
  // destroys a cursor: the handles stay their maker's (system cursors are shared anyway). An
  // unknown number gives the arrow.
  HCURSOR Cursors(int32_t AIndex) const;
  // Enters a cursor (0 takes a program's entry out again).
  void SetCursors(int32_t AIndex, HCURSOR AHandle);
  // A forced cursor for the whole application (crDefault: each control's own).
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor AValue);
  // Pixels from the cursor's hot spot to the bottom of the arrow.
  int32_t CursorHeightMargin() const;

  // -- Fonts -----------------------------------------------------------------------------------
  // The system's fonts for hints, captions, menus and icon titles, read at start-up and again
  // on a settings change.
  TFont* HintFont() const { return FHintFont; }
  TFont* CaptionFont() const { return FCaptionFont; }
  TFont* MenuFont() const { return FMenuFont; }
  TFont* IconFont() const { return FIconFont; }
  void UpdateFonts();

private:
  friend class TCustomForm;
  friend class TApplication;
  void UpdateMonitors();
  TMonitor* FindMonitor(HMONITOR AHandle);
  void AddForm(TCustomForm* AForm);
  void RemoveForm(TCustomForm* AForm);
  void SetActive(TCustomForm* AForm, TWinControl* AControl);

  std::vector<TMonitor*> FMonitors;
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
  TCustomForm* FFocusedForm = nullptr;
  TWinControl* FActiveControl = nullptr;
  std::vector<std::pair<int32_t, HCURSOR>> FCursors; // the program's entries
  TCursor FCursor = crDefault;
  TFont* FHintFont;
  TFont* FCaptionFont;
  TFont* FMenuFont;
  TFont* FIconFont;
};

// The screen object; nil while the library is not started.
extern VYR_API TScreen* Screen;

// ---------------------------------------------------------------------------------------------
// Forms

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
VYR_ENUM_TYPEINFO(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
enum TPosition
{
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
  poOwnerFormCenter
};
VYR_ENUM_TYPEINFO(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
    poDesktopCenter, poMainFormCenter, poOwnerFormCenter)
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };
VYR_ENUM_TYPEINFO(TDefaultMonitor, dmDesktop, dmPrimary, dmMainForm, dmActiveForm)
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
VYR_ENUM_TYPEINFO(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp)
using TBorderIcons = TSet<TBorderIcon, 4>;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
VYR_ENUM_TYPEINFO(TWindowState, wsNormal, wsMinimized, wsMaximized)
enum TPopupMode { pmNone, pmAuto, pmExplicit };
VYR_ENUM_TYPEINFO(TPopupMode, pmNone, pmAuto, pmExplicit)
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated, fsPositioned };
using TFormState = TSet<TFormStateItem, 8>;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12,
                       mrNoToAll = 13, mrYesToAll = 14;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
VYR_METHOD_TYPEINFO(TCloseEvent)
VYR_METHOD_TYPEINFO(TCloseQueryEvent)

class TCustomForm;
class TApplicationEvents;

// A scroll bar of a form's window: a range larger than the client area's side shows the
// system's scroll bar for it.
class VYR_API TControlScrollBar : public TPersistent
{
  VYR_CLASS(TControlScrollBar, TPersistent)
public:
  TControlScrollBar(TCustomForm* AControl, int32_t ABar) : FControl(AControl), FBar(ABar) {}
  void Assign(TPersistent* ASource) override;

  // The scrolled extent in pixels; 0 for none.
  int32_t Range() const { return FRange; }
  void SetRange(int32_t AValue);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  bool IsScrollBarVisible() const;
  // Shows the range to the window (when it has one).
  void Update();

  VYR_PUBLISHED(TControlScrollBar)

private:
  TCustomForm* FControl;
  int32_t FBar; // SB_HORZ or SB_VERT
  int32_t FRange = 0;
  int32_t FPosition = 0;
  bool FVisible = true;
};

using TMonitorDpiChangedEvent = std::function<void(TObject* Sender, int32_t OldDPI, int32_t NewDPI)>;
VYR_METHOD_TYPEINFO(TMonitorDpiChangedEvent)

// A top-level window with controls. Made by New<TForm>(owner) it reads the form resource of
// its class (an RCDATA resource named after the class, its ancestors' first); made with the
// extra argument (New<TForm>(owner, 0)) it starts empty. Forms are freed by their owner, by
// Free, or after Release.
class VYR_API TCustomForm : public TWinControl
{
  VYR_CLASS(TCustomForm, TWinControl)
public:
  explicit TCustomForm(TComponent* AOwner);
  TCustomForm(TComponent* AOwner, int32_t ADummy);
  ~TCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TCanvas* Canvas() const { return FCanvas; }

  // -- Scrolling -------------------------------------------------------------------------------
  // Whether the form sets its scroll ranges to its controls' extent (kept for streams and the
  // library's rescale, which leaves the bounds of a scrolling form as they are).
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool AValue) { FAutoScroll = AValue; }
  TControlScrollBar* HorzScrollBar() const { return FHorzScrollBar; }
  void SetHorzScrollBar(TControlScrollBar* AValue) { FHorzScrollBar->Assign(AValue); }
  TControlScrollBar* VertScrollBar() const { return FVertScrollBar; }
  void SetVertScrollBar(TControlScrollBar* AValue) { FVertScrollBar->Assign(AValue); }
  const TFormState& FormState() const { return FFormState; }

  // -- Showing and closing ---------------------------------------------------------------------
  void Show();
  void Hide();
  // Shows the form and runs the message loop until ModalResult is set (or the application
  // ends: mrCancel); the other windows of the thread are disabled meanwhile.
  virtual TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
  // Asks OnCloseQuery, then OnClose decides what closing does (hide, free, minimize, nothing).
  void Close();
  virtual bool CloseQuery();
  // Frees the form once the messages already posted to it are handled (the class library's
  // Release; that name is the component's IUnknown release here).
  void ReleaseForm();
  bool Active() const { return FActive; }

  // -- Window ----------------------------------------------------------------------------------
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle AValue);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition AValue) { FPosition = AValue; }
  TDefaultMonitor DefaultMonitor() const { return FDefaultMonitor; }
  void SetDefaultMonitor(TDefaultMonitor AValue) { FDefaultMonitor = AValue; }
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle AValue);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons AValue);
  TWindowState WindowState() const;
  void SetWindowState(TWindowState AValue);
  TPopupMode PopupMode() const { return FPopupMode; }
  void SetPopupMode(TPopupMode AValue);
  TCustomForm* PopupParent() const { return FPopupParent; }
  void SetPopupParent(TCustomForm* AValue);
  // The monitor the form's window is on (the primary one without window).
  TMonitor* Monitor();
  // Moves the form (and shrinks it when needed) so that it lies on the monitor's work area.
  void MakeFullyVisible(TMonitor* AMonitor = nullptr);
  TRect GetClientRect() override;
  // The window's icon; a main form without one shows the application's.
  TIcon* Icon() const { return FIcon; }
  void SetIcon(TIcon* AValue) { FIcon->Assign(AValue); }

  // -- Scaling ---------------------------------------------------------------------------------
  // The pixels per inch the form's sizes were designed at.
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t AValue);
  bool Scaled() const { return FScaled; }
  void SetScaled(bool AValue) { FScaled = AValue; }
  using TWinControl::ChangeScale;
  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override;
  void ScaleForPPI(int32_t ANewPPI) override;

  // -- Focus -----------------------------------------------------------------------------------
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* AValue);
  // Takes the focus away from AControl (or a control inside it), to its parent unless it is
  // being removed.
  void DefocusControl(TWinControl* AControl, bool ARemoving);
  void FocusControl(TWinControl* AControl);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool AValue) { FKeyPreview = AValue; }
  void PreviewKeyDown(uint16_t& AKey, TShiftState AShift) { KeyDown(AKey, AShift); }
  void PreviewKeyUp(uint16_t& AKey, TShiftState AShift) { KeyUp(AKey, AShift); }
  void PreviewKeyPress(Char& AKey) { KeyPress(AKey); }
  // A key message (WParam the virtual key) with the keyboard's modifiers as a shortcut: the
  // action lists of the form's component tree are offered it. True when an action ran.
  virtual bool IsShortCut(TMessage& AMessage);
  // Lets the form and every control on it update its action (the idle time's step).
  virtual void UpdateActions();

  void WndProc(TMessage& AMessage) override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TMonitorDpiChangedEvent OnBeforeMonitorDpiChanged;
  TMonitorDpiChangedEvent OnAfterMonitorDpiChanged;

  VYR_PUBLISHED(TCustomForm)

protected:
  friend class TApplication;
  // Sets up a new form (hidden, default size, the application's default font, the screen's
  // DPI) before its resource or stream is read.
  virtual void InitializeNewForm();
  // Runs once the form is made (its resource read, when it has one) and before OnCreate: the last
  // steps of a constructor, which cannot take them itself since the resource is read after it.
  virtual void FormCreated() {}
  void CreateParams(TCreateParams& AParams) override;
  void CreateWnd() override;
  bool IsTopLevelControl() const override { return Parent() == nullptr && ParentWindow() == nullptr; }
  void SetFocusedControl(TWinControl* AControl) override;
  void UpdateControlState() override;
  void ReadState(TReader* AReader) override;
  void Loaded() override;
  void PaintWindow(HDC ADC) override;
  virtual void Paint();
  virtual void DoClose(TCloseAction& AAction);
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void Activate();
  virtual void Deactivate();
  // Around a rescale for a new monitor DPI: the events of the same names.
  virtual void DoBeforeMonitorDpiChanged(int32_t AOldDPI, int32_t ANewDPI);
  virtual void DoAfterMonitorDpiChanged(int32_t AOldDPI, int32_t ANewDPI);
  void DialogKey(TMessage& AMessage) override;
  // Places the form by Position before it first shows.
  void ApplyPosition();
  bool IsCaptionStored() const override { return true; }
  // For constructors that decide at run time whether the form resource is read (before
  // AfterConstruction, which reads it).
  void SetCreateNew(bool AValue) { FCreateNew = AValue; }

private:
  void CloseModal();
  void IconChanged(TObject*);
  HICON GetIconHandle();
  void SetWindowFocus();
  HWND PopupOwner();

  TControlCanvas* FCanvas;
  TIcon* FIcon;
  TControlScrollBar* FHorzScrollBar;
  TControlScrollBar* FVertScrollBar;
  bool FAutoScroll = false;
  bool FCreateNew = false;
  TFormState FFormState;
  TModalResult FModalResult = mrNone;
  TWinControl* FActiveControl = nullptr;
  TWinControl* FFocusedControl = nullptr;
  TFormStyle FFormStyle = fsNormal;
  TPosition FPosition = poDefaultPosOnly;
  TDefaultMonitor FDefaultMonitor = dmActiveForm;
  TBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TWindowState FWindowState = wsNormal;
  TPopupMode FPopupMode = pmNone;
  TCustomForm* FPopupParent = nullptr;
  int32_t FPixelsPerInch = 96;
  bool FScaled = true;
  bool FKeyPreview = false;
  bool FActive = false;
};

class VYR_API TForm : public TCustomForm
{
  VYR_CLASS(TForm, TCustomForm)
public:
  using TCustomForm::TCustomForm;
};

// The menus' part of a form's shortcut path (the menus of the form's component tree run the
// shortcut before its action lists); set by the menus' start-up, as they stand above the forms.
extern VYR_API bool (*FormMenuShortCut)(TCustomForm* AForm, TShortCut AShortCut);

// The form a control lies on: its top parent when that is a form (ATopForm), else the nearest
// form among its parents; nil when there is none.
VYR_API TCustomForm* GetParentForm(TControl* AControl, bool ATopForm);

// ---------------------------------------------------------------------------------------------
// Application

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

// The class of window hints show in.
extern VYR_API THintWindowClass HintWindowClass;

// The program: its forms, its message loop with idle time, hints and keyboard handling, and
// what becomes of exceptions raised in event handlers. One instance (Application), made by the
// unit's start-up.
class VYR_API TApplication : public TComponent
{
  VYR_CLASS(TApplication, TComponent)
public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;
  void BeforeDestruction() override;

  void Initialize() {}
  // Makes a form owned by the application; the first form made becomes the main form.
  template <class T>
  void CreateForm(T*& AReference)
  {
    AReference = nullptr;
    T* form = New<T>(this);
    AReference = form;
    if (!FMainForm)
      FMainForm = form;
  }
  void CreateForm(TClass AClass, TComponent*& AReference);
  // Shows the main form and runs the message loop until the application ends.
  void Run();
  bool Running() const { return FRunning; }
  // Handles one message, or the idle step when there is none (then waits for the next).
  void HandleMessage();
  // Handles every message waiting.
  void ProcessMessages();
  // Ends the message loop (posts the quit message).
  void Terminate();
  bool Terminated() const { return FTerminated; }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* AValue) { FMainForm = AValue; }
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool AValue) { FMainFormOnTaskBar = AValue; }
  // The application's own hidden window (owner of forms unless the main form is on the taskbar),
  // made on first use on the main thread.
  HWND Handle();
  // The window when it exists (any thread may ask).
  HWND HandleIfMade() const { return FHandle; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& AValue) { FTitle = AValue; }
  // The font new forms start with.
  TFont* DefaultFont() const { return FDefaultFont; }
  void SetDefaultFont(TFont* AValue) { FDefaultFont->Assign(AValue); }
  // The program's icon: the main module's "MAINICON" when it has one.
  TIcon* Icon() const { return FIcon; }
  void SetIcon(TIcon* AValue) { FIcon->Assign(AValue); }

  // -- Exceptions ------------------------------------------------------------------------------
  // The exception in flight (call from a catch block) goes to OnException, or is shown.
  void HandleException(TObject* ASender);
  void ShowException(const Exception& E);
  TExceptionEvent OnException;
  TIdleEvent OnIdle;
  // Milliseconds between two updates of the actions on idle time: 0 updates on every idle
  // time, a negative value never.
  int32_t ActionUpdateDelay() const { return FActionUpdateDelay; }
  void SetActionUpdateDelay(int32_t AValue) { FActionUpdateDelay = AValue; }

  // -- Modal state -----------------------------------------------------------------------------
  int32_t ModalLevel() const { return FModalLevel; }
  void ModalStarted();
  void ModalFinished();
  TNotifyEvent OnModalBegin;
  TNotifyEvent OnModalEnd;

  // -- Hints -----------------------------------------------------------------------------------
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool AValue);
  int32_t HintPause() const { return FHintPause; }
  void SetHintPause(int32_t AValue) { FHintPause = AValue; }
  int32_t HintShortPause() const { return FHintShortPause; }
  void SetHintShortPause(int32_t AValue) { FHintShortPause = AValue; }
  int32_t HintHidePause() const { return FHintHidePause; }
  void SetHintHidePause(int32_t AValue) { FHintHidePause = AValue; }
  TColor HintColor() const { return FHintColor; }
  void SetHintColor(TColor AValue) { FHintColor = AValue; }
  // Shows the hint of the control under a screen point now (when it has one to show).
  void ActivateHint(const TPoint& ACursorPos);
  void CancelHint();
  THintWindow* HintWindow() const { return FHintWindow; }
  // The mouse moved over a control: starts, moves or ends the hint.
  void HintMouseMessage(TControl* AControl, TMessage& AMessage);
  // The hint text of the moment (a menu's selected entry sets it), for a status bar to show.
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  // Whether hints add the shortcut of their item: "Opens (Ctrl+O)".
  bool HintShortCuts() const { return FHintShortCuts; }
  void SetHintShortCuts(bool AValue) { FHintShortCuts = AValue; }

  // A control goes away: the application forgets it as the mouse or hint control.
  void ControlDestroyed(TControl* AControl);
  // A custom hint goes away: the application forgets it as the hint on show.
  void CustomHintDestroyed(TCustomHint* AHint);
  // The custom hint on show for the hint control, if any.
  TCustomHint* ActiveCustomHint() const { return FActiveCustomHint; }

private:
  bool ProcessMessage(MSG& AMsg);
  void Idle(const MSG& AMsg);
  bool IsKeyMsg(MSG& AMsg);
  bool IsDlgMsg(MSG& AMsg);
  void DoMouseIdle();
  // Updates the actions of every visible, enabled form (CM_UPDATEACTIONS); answers how long
  // the idle wait may last until the next update is due (INFINITE when none is).
  DWORD DoActionIdle();
  void DoHandleException(TObject* ASender, const Exception& E);
  static void HandleExceptionHook(TObject* ASender, const Exception& E);
  static LRESULT CALLBACK WndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  void HintTimerExpired();

  friend class TApplicationEvents;
  std::vector<TApplicationEvents*> FEvents;
  HWND FHandle = nullptr;
  TCustomForm* FMainForm = nullptr;
  bool FRunning = false;
  bool FTerminated = false;
  bool FMainFormOnTaskBar = false;
  String FTitle;
  TFont* FDefaultFont;
  TIcon* FIcon;
  int32_t FModalLevel = 0;
  int32_t FActionUpdateDelay = 0;
  DWORD FLastActionUpdate = 0;
  bool FShowHint = true;
  int32_t FHintPause = 500;
  int32_t FHintShortPause = 50;
  int32_t FHintHidePause = 2500;
  TColor FHintColor = clInfoBk;
  THintWindow* FHintWindow = nullptr;
  String FHint;
  bool FHintShortCuts = true;
  TControl* FHintControl = nullptr;
  TRect FHintCursorRect;
  bool FHintActive = false;
  TCustomHint* FActiveCustomHint = nullptr;
  TControl* FMouseControl = nullptr;
  TExceptionHandler FOldExceptionHandler = nullptr;
};

// The application object; nil while the library is not started.
extern VYR_API TApplication* Application;

// The application's events for a component of its own: every instance hears them, so several
// parts of a program can follow the modal state without taking each other's handler.
class VYR_API TApplicationEvents : public TComponent
{
  VYR_CLASS(TApplicationEvents, TComponent)
public:
  explicit TApplicationEvents(TComponent* AOwner);
  void BeforeDestruction() override;

  TNotifyEvent OnModalBegin;
  TNotifyEvent OnModalEnd;

  VYR_PUBLISHED(TApplicationEvents)
};

// The part of a hint after "|" (the whole hint when it has none): the long text for a status bar.
VYR_API String GetLongHint(const String& AHint);

// Whether the character is the mnemonic of the caption: the one marked with "&" ("&&" is a
// plain ampersand), compared without case.
VYR_API bool IsAccel(uint32_t AVirtualKey, const String& ACaption);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the unit, run by the library's initialisation table (not exported).

void Vcl_Forms_Initialization();
void Vcl_Forms_Finalization();
