// Controls of the class library: the control (windowless or with a window of its own), the
// windowed control with children, alignment, focus and keys, the custom and graphic controls
// with a canvas, the hint window and the mouse object. Windowed controls are real windows of
// the system; every one enters its window in the window-to-control lookup while it exists, so
// code that only holds a window handle finds the control behind it.
//
// Not built: the docking and drag loop of the class library (its properties and events are
// kept, nothing starts a drag), multiple-document windows.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.Actions.h"
#include "System.Classes.h"
#include "System.Messages.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "Vcl.Graphics.h"

class TControl;
class TWinControl;
class TCustomForm; // the form, defined with the forms (Vcl.Forms)
class TControlActionLink;
class TPopupMenu; // the popup menu, defined with the menus (Vcl.Menus)

// ---------------------------------------------------------------------------------------------
// Messages of the class library. The control messages (CM_) and the notifications a parent
// reflects to its child windows' controls (CN_ = CN_BASE + the system message) lie in
// 0xB000..0xBEFF, clear of the library's scale messages (0xBF00, 0xBF01) and of WM_USER + 101.

constexpr UINT CM_BASE = 0xB000;
enum : UINT
{
  CM_ACTIVATE = CM_BASE,
  CM_DEACTIVATE,
  CM_GOTFOCUS,
  CM_LOSTFOCUS,
  CM_CANCELMODE,     // WParam: the control that takes over (a TControl*)
  CM_DIALOGKEY,      // WParam: virtual key, LParam: key data; result 1 when handled
  CM_DIALOGCHAR,     // WParam: character; result 1 when handled (an accelerator)
  CM_FOCUSCHANGED,   // LParam: the new focused control
  CM_PARENTFONTCHANGED,
  CM_PARENTCOLORCHANGED,
  CM_HITTEST,        // LParam: point (low word X, high word Y); result non-zero when hit
  CM_VISIBLECHANGED, // WParam: the new value
  CM_ENABLEDCHANGED,
  CM_COLORCHANGED,
  CM_FONTCHANGED,
  CM_CURSORCHANGED,
  CM_TEXTCHANGED,
  CM_MOUSEENTER,
  CM_MOUSELEAVE,
  CM_SHOWINGCHANGED,
  CM_ENTER,
  CM_EXIT,
  CM_WANTSPECIALKEY, // WParam: virtual key; result 1 when the control handles it itself
  CM_RELEASE,
  CM_SHOWHINTCHANGED,
  CM_PARENTSHOWHINTCHANGED,
  CM_TABSTOPCHANGED,
  CM_CHILDKEY,       // WParam: virtual key, LParam: the control; result 1 when handled
  CM_HINTSHOW,       // LParam: THintInfo*; result non-zero suppresses the hint
  CM_HINTSHOWPAUSE,  // WParam: hint was active, LParam: int32_t* pause
  CM_RECREATEWND,
  CM_CONTROLCHANGE,  // WParam: the control, LParam: inserted
  CM_CONTROLLISTCHANGE,
  CM_BORDERCHANGED,
  CM_PARENTBIDIMODECHANGED,
  CM_MOUSEWHEEL,     // WParam: shift-state bits (low word), wheel delta (high word); LParam:
                     // screen point (low word X, high word Y); result 1 when handled
  CM_UPDATEACTIONS,
  CM_DOUBLEBUFFEREDCHANGED,
  CM_PARENTDOUBLEBUFFEREDCHANGED,
  CM_SYSFONTCHANGED,
  CM_INVALIDATE,
  CM_ISSHORTCUT,
  CM_DESIGNHITTEST,  // WParam: key state, LParam: client point (low word X, high word Y); result 1
                     // when the control takes a click at design time itself
  CM_BIDIMODECHANGED,
};

constexpr UINT CN_BASE = 0xBC00;
enum : UINT
{
  CN_CHARTOITEM = CN_BASE + WM_CHARTOITEM,
  CN_COMMAND = CN_BASE + WM_COMMAND,
  CN_COMPAREITEM = CN_BASE + WM_COMPAREITEM,
  CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN,
  CN_CTLCOLORDLG = CN_BASE + WM_CTLCOLORDLG,
  CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT,
  CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX,
  CN_CTLCOLORMSGBOX = CN_BASE + WM_CTLCOLORMSGBOX,
  CN_CTLCOLORSCROLLBAR = CN_BASE + WM_CTLCOLORSCROLLBAR,
  CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC,
  CN_DELETEITEM = CN_BASE + WM_DELETEITEM,
  CN_DRAWITEM = CN_BASE + WM_DRAWITEM,
  CN_HSCROLL = CN_BASE + WM_HSCROLL,
  CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM,
  CN_PARENTNOTIFY = CN_BASE + WM_PARENTNOTIFY,
  CN_VKEYTOITEM = CN_BASE + WM_VKEYTOITEM,
  CN_VSCROLL = CN_BASE + WM_VSCROLL,
  CN_KEYDOWN = CN_BASE + WM_KEYDOWN,
  CN_KEYUP = CN_BASE + WM_KEYUP,
  CN_CHAR = CN_BASE + WM_CHAR,
  CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN,
  CN_SYSCHAR = CN_BASE + WM_SYSCHAR,
  CN_NOTIFY = CN_BASE + WM_NOTIFY,
};
static_assert(CN_SYSCHAR < 0xBF00 && CN_CTLCOLORSTATIC < 0xBF00, "control notifications overlap the scale messages");

// ---------------------------------------------------------------------------------------------
// Types

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch, ssPen, ssCommand, ssHorizontal };
using TShiftState = TSet<TShiftStateItem, 16>;
VYR_ENUM_TYPEINFO(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch, ssPen, ssCommand, ssHorizontal)

enum TMouseButton { mbLeft, mbRight, mbMiddle };
VYR_ENUM_TYPEINFO(TMouseButton, mbLeft, mbRight, mbMiddle)

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
VYR_ENUM_TYPEINFO(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
using TAlignSet = TSet<TAlign, 8>;

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
VYR_ENUM_TYPEINFO(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = TSet<TAnchorKind, 4>;

enum TDragMode { dmManual, dmAutomatic };
VYR_ENUM_TYPEINFO(TDragMode, dmManual, dmAutomatic)
enum TDragKind { dkDrag, dkDock };
VYR_ENUM_TYPEINFO(TDragKind, dkDrag, dkDock)
enum THelpType { htKeyword, htContext };
VYR_ENUM_TYPEINFO(THelpType, htKeyword, htContext)
// Reading order and alignment of a control's text.
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
VYR_ENUM_TYPEINFO(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
VYR_ENUM_TYPEINFO(TBevelCut, bvNone, bvLowered, bvRaised, bvSpace)
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
VYR_ENUM_TYPEINFO(TBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)

// The cursor numbers of the screen's cursor table.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12,
                  crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18,
                  crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22, crSize = -22;

enum TControlStyleItem
{
  csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed, csSetCaption, csOpaque,
  csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible, csReplicatable, csNoStdEvents,
  csDisplayDragImage, csReflector, csActionClient, csMenuEvents, csNeedsBorderPaint, csParentBackground,
  csPannable, csAlignWithMargins, csGestures, csPaintBlackOpaqueOnGlass, csOverrideStylePaint
};
using TControlStyle = TSet<TControlStyleItem, 32>;

enum TControlStateItem
{
  csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing, csCreating, csPaintCopy,
  csCustomPaint, csDestroyingHandle, csDocking, csDesignerHide, csPanning, csRecreating, csAligning, csGlassPaint,
  csPrintClient
};
using TControlState = TSet<TControlStateItem, 32>;

// The scaling steps of a control while it is read from a form stream.
enum TScalingFlag { sfLeft, sfTop, sfWidth, sfHeight, sfFont, sfDesignSize };
using TScalingFlags = TSet<TScalingFlag, 8>;

// -- Events ----------------------------------------------------------------------------------
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, Char& Key)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, const TPoint& MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = std::function<void(TObject* Sender, TShiftState Shift, const TPoint& MousePos, bool& Handled)>;
using TContextPopupEvent = std::function<void(TObject* Sender, const TPoint& MousePos, bool& Handled)>;
using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, int32_t State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TObject*& DragObject)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TStartDockEvent = std::function<void(TObject* Sender, TObject*& DragObject)>;
using TEndDockEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TCanResizeEvent = std::function<void(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize)>;
VYR_METHOD_TYPEINFO(TMouseEvent)
VYR_METHOD_TYPEINFO(TMouseMoveEvent)
VYR_METHOD_TYPEINFO(TKeyEvent)
VYR_METHOD_TYPEINFO(TKeyPressEvent)
VYR_METHOD_TYPEINFO(TMouseWheelEvent)
VYR_METHOD_TYPEINFO(TMouseWheelUpDownEvent)
VYR_METHOD_TYPEINFO(TContextPopupEvent)
VYR_METHOD_TYPEINFO(TDragOverEvent)
VYR_METHOD_TYPEINFO(TDragDropEvent)
VYR_METHOD_TYPEINFO(TStartDragEvent)
VYR_METHOD_TYPEINFO(TCanResizeEvent)

// -- Gestures --------------------------------------------------------------------------------
// A touch gesture as the system reports it (WM_GESTURE). Interactive gestures are numbered from
// igiFirst on, each at igiFirst + the system's identifier (GID_ZOOM and on); the values that
// matter depend on the gesture: Distance for zoom and two-finger tap, Angle (radians) for rotate,
// TapLocation for press-and-tap, InertiaVector while a pan runs on by inertia.
using TGestureID = int32_t;
constexpr TGestureID sgiNoGesture = 0, igiFirst = 256, igiZoom = igiFirst + 3, igiPan = igiFirst + 4,
                     igiRotate = igiFirst + 5, igiTwoFingerTap = igiFirst + 6, igiPressAndTap = igiFirst + 7,
                     igiLast = 511;
enum TInteractiveGestureFlag { gfBegin, gfInertia, gfEnd };
using TInteractiveGestureFlags = TSet<TInteractiveGestureFlag, 8>;

struct TGestureEventInfo
{
  TGestureID GestureID = sgiNoGesture;
  TPoint Location;  // where the gesture happens, client coordinates of the control
  TInteractiveGestureFlags Flags;
  double Angle = 0;
  TPoint InertiaVector;
  int32_t Distance = 0;
  TPoint TapLocation;
};

// The interactive gestures a window asks the system for, and how a pan starts.
enum TInteractiveGesture { igZoom, igPan, igRotate, igTwoFingerTap, igPressAndTap };
using TInteractiveGestures = TSet<TInteractiveGesture, 8>;
enum TInteractiveGestureOption { igoPanSingleFingerHorizontal, igoPanSingleFingerVertical, igoPanInertia, igoPanGutter };
using TInteractiveGestureOptions = TSet<TInteractiveGestureOption, 8>;

// The system's gesture record turned into the event's, with the points made client points by
// AScreenToClient. False for what is no interactive gesture (the begin and end of a sequence).
VYR_API bool GestureInfoToEventInfo(const GESTUREINFO& AInfo, const std::function<TPoint(const TPoint&)>& AScreenToClient,
    TGestureEventInfo& AEventInfo);

using TGestureEvent = std::function<void(TObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled)>;
VYR_METHOD_TYPEINFO(TGestureEvent)

// The shift state of key flags of a mouse message (MK_*) or of the keyboard now.
VYR_API TShiftState KeysToShiftState(WPARAM AKeys);
VYR_API TShiftState KeyboardStateToShiftState();
// The bits of a shift state as CM_MOUSEWHEEL carries them, and back.
VYR_API uint16_t ShiftStateToWord(const TShiftState& AShift);
VYR_API TShiftState WordToShiftState(uint16_t AValue);
// A shortcut of a virtual key with the Shift, Ctrl and Alt of the shift state, and back.
VYR_API TShortCut ShortCut(uint16_t AKey, const TShiftState& AShift);
VYR_API void ShortCutToKey(TShortCut AShortCut, uint16_t& AKey, TShiftState& AShift);

// ---------------------------------------------------------------------------------------------
// Side values

// Four sides around a control (margins) or inside it (padding), with a change notification.
class VYR_API TMargins : public TPersistent
{
  VYR_CLASS(TMargins, TPersistent)
public:
  explicit TMargins(TControl* AControl, int32_t ADefault = 3);
  void Assign(TPersistent* ASource) override;

  TControl* Control() const { return FControl; }
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t AValue) { SetMargin(FLeft, AValue); }
  int32_t Top() const { return FTop; }
  void SetTop(int32_t AValue) { SetMargin(FTop, AValue); }
  int32_t Right() const { return FRight; }
  void SetRight(int32_t AValue) { SetMargin(FRight, AValue); }
  int32_t Bottom() const { return FBottom; }
  void SetBottom(int32_t AValue) { SetMargin(FBottom, AValue); }
  // Sets all four; one notification.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom);
  TRect Rect() const { return TRect(FLeft, FTop, FRight, FBottom); }
  // The sides times M / D (a rescale).
  void ChangeScale(int32_t M, int32_t D);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

  VYR_PUBLISHED(TMargins)

protected:
  virtual void Change();
  TPersistent* GetOwner() override;

private:
  template <int I>
  bool IsSideStored() const
  {
    const int32_t* sides[] = {&FLeft, &FTop, &FRight, &FBottom};
    return *sides[I] != FDefault;
  }
  void SetMargin(int32_t& AField, int32_t AValue);

  TControl* FControl;
  int32_t FDefault;
  int32_t FLeft, FTop, FRight, FBottom;
  TNotifyEvent FOnChange;
};

// Room inside a windowed control that its children are not aligned into.
class VYR_API TPadding : public TMargins
{
  VYR_CLASS(TPadding, TMargins)
public:
  explicit TPadding(TControl* AControl) : TMargins(AControl, 0) {}
};

// Limits of a control's size; 0 means no limit.
class VYR_API TSizeConstraints : public TPersistent
{
  VYR_CLASS(TSizeConstraints, TPersistent)
public:
  explicit TSizeConstraints(TControl* AControl) : FControl(AControl) {}
  void Assign(TPersistent* ASource) override;

  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t AValue) { SetConstraint(FMaxHeight, AValue); }
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t AValue) { SetConstraint(FMaxWidth, AValue); }
  int32_t MinHeight() const { return FMinHeight; }
  void SetMinHeight(int32_t AValue) { SetConstraint(FMinHeight, AValue); }
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t AValue) { SetConstraint(FMinWidth, AValue); }
  // Clamps a width and a height to the limits.
  void Apply(int32_t& AWidth, int32_t& AHeight) const;
  void ChangeScale(int32_t M, int32_t D);

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

  VYR_PUBLISHED(TSizeConstraints)

protected:
  TPersistent* GetOwner() override;

private:
  void SetConstraint(int32_t& AField, int32_t AValue);

  TControl* FControl;
  int32_t FMaxHeight = 0, FMaxWidth = 0, FMinHeight = 0, FMinWidth = 0;
  TNotifyEvent FOnChange;
};

// The touch settings of a control: the interactive gestures its window asks for, given to the
// system (SetGestureConfig) when the window is made and whenever they change while it exists.
class VYR_API TTouchManager : public TPersistent
{
  VYR_CLASS(TTouchManager, TPersistent)
public:
  explicit TTouchManager(TControl* AControl) : FControl(AControl) {}
  void Assign(TPersistent* ASource) override;

  TControl* Control() const { return FControl; }
  // Empty: the window keeps the system's defaults.
  const TInteractiveGestures& InteractiveGestures() const { return FInteractiveGestures; }
  void SetInteractiveGestures(const TInteractiveGestures& AValue);
  const TInteractiveGestureOptions& InteractiveGestureOptions() const { return FInteractiveGestureOptions; }
  void SetInteractiveGestureOptions(const TInteractiveGestureOptions& AValue);

  // What the window is given: one entry per gesture, wanted or blocked; none without gestures.
  std::vector<GESTURECONFIG> GestureConfigs() const;
  // Gives the settings to the window. The system may refuse (Wine does): the window then keeps
  // its defaults, which is no error for the control.
  void Apply(HWND AWnd) const;

private:
  void Changed();

  TControl* FControl;
  TInteractiveGestures FInteractiveGestures;
  TInteractiveGestureOptions FInteractiveGestureOptions{igoPanSingleFingerHorizontal, igoPanSingleFingerVertical,
      igoPanInertia, igoPanGutter};
};

// ---------------------------------------------------------------------------------------------
// Hints

class THintWindow;
using THintWindowClass = TClass;

// What CM_HINTSHOW hands to the control under the mouse; the control may change any field.
struct THintInfo
{
  TControl* HintControl = nullptr;
  THintWindowClass HintWindowClass = nullptr;
  TPoint HintPos;      // screen coordinates where the hint shows
  int32_t HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;    // client coordinates of the control: the hint stays while the mouse is in it
  TPoint CursorPos;    // client coordinates of the control
  int32_t ReshowTimeout = 0;
  int32_t HideTimeout = 0;
  String HintStr;
  void* HintData = nullptr;
};

// ---------------------------------------------------------------------------------------------
// TCustomHint

// A hint that controls name through their CustomHint: the application shows it in place of
// its standard hint, in a window of the hint's own. An empty title or description takes the
// control's short or long hint.
class VYR_API TCustomHint : public TComponent
{
  VYR_CLASS(TCustomHint, TComponent)
public:
  explicit TCustomHint(TComponent* AOwner);
  void BeforeDestruction() override;

  const String& Title() const { return FTitle; }
  void SetTitle(const String& AValue) { FTitle = AValue; }
  const String& Description() const { return FDescription; }
  void SetDescription(const String& AValue) { FDescription = AValue; }
  // Milliseconds the mouse rests before the hint shows.
  int32_t Delay() const { return FDelay; }
  void SetDelay(int32_t AValue) { FDelay = AValue; }
  // Milliseconds the hint stays; -1 leaves it to the application's hide pause.
  int32_t HideAfter() const { return FHideAfter; }
  void SetHideAfter(int32_t AValue) { FHideAfter = AValue; }

  // The text shown for the control (nil: the hint's own title and description alone).
  String HintText(TControl* AControl) const;
  // Shows the hint for the control with its top-left at the screen point; an empty text shows
  // nothing and answers false.
  bool ShowHint(const TPoint& AScreenPos, TControl* AControl);
  // Shows the hint under the mouse cursor.
  bool ShowHint(TControl* AControl);
  void HideHint();
  bool Showing() const { return FShowing; }
  THintWindow* HintWindow() const { return FHintWindow; }

  VYR_PUBLISHED(TCustomHint)

private:
  String FTitle;
  String FDescription;
  int32_t FDelay = 500;
  int32_t FHideAfter = -1;
  THintWindow* FHintWindow = nullptr;
  bool FShowing = false;
};

// ---------------------------------------------------------------------------------------------
// TControl

class VYR_API TControl : public TComponent
{
  VYR_CLASS(TControl, TComponent)
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  void BeforeDestruction() override;

  // -- Parent and bounds ---------------------------------------------------------------------
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t AValue) { SetBounds(AValue, FTop, FWidth, FHeight); }
  int32_t Top() const { return FTop; }
  void SetTop(int32_t AValue) { SetBounds(FLeft, AValue, FWidth, FHeight); }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue) { SetBounds(FLeft, FTop, AValue, FHeight); }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue) { SetBounds(FLeft, FTop, FWidth, AValue); }
  TRect BoundsRect() const { return TRect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // Applies the auto size, the constraints and OnCanResize, then moves the control.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // Takes bounds as they are without moving anything and makes them the anchor origin.
  void UpdateBoundsRect(const TRect& R);
  // The client area: (0, 0, Width, Height) for a windowless control.
  virtual TRect GetClientRect();
  TRect ClientRect() { return GetClientRect(); }
  int32_t ClientWidth() { return GetClientRect().Width(); }
  void SetClientWidth(int32_t AValue) { SetClientSize(TPoint(AValue, ClientHeight())); }
  int32_t ClientHeight() { return GetClientRect().Height(); }
  void SetClientHeight(int32_t AValue) { SetClientSize(TPoint(ClientWidth(), AValue)); }
  // The client area's top-left in screen coordinates.
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(const TPoint& P);
  TPoint ScreenToClient(const TPoint& P);
  TPoint ClientToParent(const TPoint& P, TWinControl* AParent = nullptr);

  // -- Alignment -------------------------------------------------------------------------------
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign AValue);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors AValue);
  // The bounds and parent size the anchors keep distances from.
  TRect AnchorOrigin() const { return FAnchorOrigin; }
  TPoint AnchorParentSize() const { return FAnchorParentSize; }
  // Set while a rescale moves the control: its bounds then do not become the anchor origin.
  bool AnchorMove() const { return FAnchorMove; }
  void SetAnchorMove(bool AValue) { FAnchorMove = AValue; }
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool AValue);
  TMargins* Margins() const { return FMargins; }
  void SetMargins(TMargins* AValue) { FMargins->Assign(AValue); }
  TSizeConstraints* Constraints() const { return FConstraints; }
  void SetConstraints(TSizeConstraints* AValue) { FConstraints->Assign(AValue); }
  bool AutoSize() const { return FAutoSize; }
  virtual void SetAutoSize(bool AValue);
  // Asks the parent to align its children again.
  void RequestAlign();
  // Runs the auto size step now (SetBounds with the current bounds).
  virtual void AdjustSize();

  // -- State -----------------------------------------------------------------------------------
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  void Show();
  void Hide();
  // Visible and on a shown parent (a windowed control: its window is shown).
  virtual bool Showing() const;
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool AValue);
  const TControlStyle& ControlStyle() const { return FControlStyle; }
  void SetControlStyle(const TControlStyle& AValue) { FControlStyle = AValue; }
  const TControlState& ControlState() const { return FControlState; }
  void SetControlState(const TControlState& AValue) { FControlState = AValue; }
  const TScalingFlags& ScalingFlags() const { return FScalingFlags; }
  void SetScalingFlags(const TScalingFlags& AValue) { FScalingFlags = AValue; }
  // The window text. Only classes that show it as a caption publish it (labels, buttons,
  // panels, forms): an edit's text, a password included, is no caption that streams, the
  // language files or the insight search should see.
  String Caption() const { return GetText(); }
  void SetCaption(const String& AValue) { SetText(AValue); }
  virtual String GetText() const;
  virtual void SetText(const String& AValue);

  // -- Appearance ------------------------------------------------------------------------------
  TFont* Font() const { return FFont; }
  void SetFont(TFont* AValue) { FFont->Assign(AValue); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool AValue);
  TColor Color() const { return FColor; }
  void SetColor(TColor AValue);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool AValue);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool AValue);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool AValue);
  // The parent's custom hint while ParentCustomHint is set (the control's own otherwise); setting
  // one ends the taking.
  TCustomHint* CustomHint() const;
  void SetCustomHint(TCustomHint* AValue);
  bool ParentCustomHint() const { return FParentCustomHint; }
  void SetParentCustomHint(bool AValue) { FParentCustomHint = AValue; }
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode AValue);
  bool ParentBiDiMode() const { return FParentBiDiMode; }
  void SetParentBiDiMode(bool AValue);
  bool UseRightToLeftReading() const { return FBiDiMode != bdLeftToRight; }
  bool UseRightToLeftAlignment() const { return FBiDiMode == bdRightToLeft; }
  // The context menu: an unhandled context request opens it when its AutoPopup is set. The
  // control is told when the menu goes.
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* AValue);
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t AValue) { FHelpContext = AValue; }
  const String& HelpKeyword() const { return FHelpKeyword; }
  void SetHelpKeyword(const String& AValue) { FHelpKeyword = AValue; }
  THelpType HelpType() const { return FHelpType; }
  void SetHelpType(THelpType AValue) { FHelpType = AValue; }
  // Kept for streams and handlers; the class library's own drag and dock loop is not built.
  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor AValue) { FDragCursor = AValue; }
  TDragKind DragKind() const { return FDragKind; }
  void SetDragKind(TDragKind AValue) { FDragKind = AValue; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode AValue) { FDragMode = AValue; }
  // The touch settings, made on first use.
  TTouchManager* Touch();
  void SetTouch(TTouchManager* AValue) { Touch()->Assign(AValue); }

  // -- Scaling ---------------------------------------------------------------------------------
  // The pixels per inch the control's sizes are in now.
  int32_t CurrentPPI() const { return FCurrentPPI; }
  void SetCurrentPPI(int32_t AValue) { FCurrentPPI = AValue; }
  // Rescales position, size, font, margins and constraints by M / D; a DPI change also makes
  // M the current PPI.
  virtual void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange);
  void ChangeScale(int32_t M, int32_t D) { ChangeScale(M, D, false); }
  // Rescales from the current PPI to ANewPPI (nothing when they are equal).
  virtual void ScaleForPPI(int32_t ANewPPI);

  // -- Messages --------------------------------------------------------------------------------
  // Sends a message straight to the control's window procedure (WindowProc).
  LRESULT Perform(UINT AMsg, WPARAM AWParam = 0, LPARAM ALParam = 0);
  const TWndMethod& WindowProc() const { return FWindowProc; }
  void SetWindowProc(const TWndMethod& AValue) { FWindowProc = AValue; }
  // The control's own handling; a replaced WindowProc passes what it does not take here.
  virtual void WndProc(TMessage& AMessage);
  // The default for what no handler takes.
  virtual void DefaultHandler(TMessage& AMessage);
  // Sends the message to the control and, for windowed controls, to all controls below it.
  void Broadcast(TMessage& AMessage);

  // -- Painting --------------------------------------------------------------------------------
  virtual void Invalidate();
  virtual void Update();
  void Repaint();
  void Refresh() { Repaint(); }
  // Paints the control and its children into a device context with its top-left at (X, Y).
  virtual void PaintTo(HDC ADC, int32_t X, int32_t Y);
  void PaintTo(TCanvas* ACanvas, int32_t X, int32_t Y) { PaintTo(ACanvas->Handle(), X, Y); }

  // -- Mouse -----------------------------------------------------------------------------------
  bool MouseInClient() const { return FMouseInClient; }
  bool MouseCapture() const;
  void SetMouseCapture(bool AValue);
  // Kept from the class library's drag loop: nothing is dragged, the calls only report.
  bool Dragging() const { return false; }
  void BringToFront();
  void SendToBack();
  void SetZOrder(bool ATopMost);

  // -- Actions ---------------------------------------------------------------------------------
  // The action the control shows and runs (through its action link); nil for none. Setting one
  // copies its values at once; its later changes reach the control through the link.
  TBasicAction* Action() const;
  void SetAction(TBasicAction* AValue);
  TControlActionLink* ActionLink() const { return FActionLink; }
  // Lets the linked action update itself (its OnUpdate), as the idle time does.
  virtual void InitiateAction();

  // -- Streaming and parents -------------------------------------------------------------------
  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* AValue) override;
  // The form or other top parent that owns the control's window chain.
  TWinControl* GetTopParent();
  virtual bool IsRightToLeft() const { return FBiDiMode != bdLeftToRight; }

  // -- Events ----------------------------------------------------------------------------------
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TNotifyEvent OnResize;
  TCanResizeEvent OnCanResize;
  TNotifyEvent OnConstrainedResize;
  TContextPopupEvent OnContextPopup;
  TGestureEvent OnGesture;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDrag;
  TStartDockEvent OnStartDock;
  TEndDockEvent OnEndDock;

  VYR_PUBLISHED(TControl)

protected:
  friend class TWinControl;
  friend class TApplication;

  // Hooks of the bounds: a changed size (OnResize), the auto size and the constraints.
  virtual void Resize();
  // The size changed: windowed controls align their children, then Resize.
  virtual void SizeChanged() { Resize(); }
  virtual bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight);
  virtual bool CanResize(int32_t& ANewWidth, int32_t& ANewHeight);
  virtual void ConstrainedResize(int32_t& AMinWidth, int32_t& AMinHeight, int32_t& AMaxWidth, int32_t& AMaxHeight) {}
  virtual void SetClientSize(const TPoint& ASize);
  // Stores the bounds and moves the window when there is one.
  virtual void UpdateBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  void UpdateAnchorRules();
  // The font or colour of the parent reaches a control that takes it.
  void ParentFontChanged();
  virtual void FontChanged();

  // OnClick, or the action when OnClick is the action's own handler (or unset).
  virtual void Click();
  virtual void DblClick();
  // The action's values reach the control; with ACheckDefaults only where the control still
  // has its default (a form being read keeps what it stored).
  virtual void ActionChange(TObject* ASender, bool ACheckDefaults);
  virtual TControlActionLink* CreateActionLink();
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState AShift, int32_t X, int32_t Y);
  virtual bool DoMouseWheel(TShiftState AShift, int32_t AWheelDelta, const TPoint& AMousePos);
  virtual bool DoMouseWheelDown(TShiftState AShift, const TPoint& AMousePos);
  virtual bool DoMouseWheelUp(TShiftState AShift, const TPoint& AMousePos);
  // AMousePos is a client point, or (-1, -1) for a request from the keyboard.
  virtual void DoContextPopup(const TPoint& AMousePos, bool& AHandled);
  // A gesture on the control's window: fires OnGesture.
  virtual void DoGesture(const TGestureEventInfo& AEventInfo, bool& AHandled);
  virtual void Loaded() override;
  virtual void ReadState(TReader* AReader) override;
  virtual bool IsCaptionStored() const { return FControlStyle.Contains(csSetCaption); }
  bool IsColorStored() const { return !FParentColor; }
  bool IsFontStored() const { return !FParentFont; }
  bool IsShowHintStored() const { return !FParentShowHint; }
  bool IsCustomHintStored() const { return !FParentCustomHint; }
  bool IsBiDiModeStored() const { return !FParentBiDiMode; }
  // The state of the window procedure: the visible text, the paint with a device context.
  virtual void VisibleChanging() {}
  virtual void SetZOrderPosition(int32_t APosition);
  // Runs inside a message handler: an exception goes to the application's handler.
  static void HandleException(TControl* ASender);

  TMouseButton FLastPressed = mbLeft;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TControlStyle FControlStyle;
  TControlState FControlState;
  String FText;
  TColor FColor = clWindow;
  TFont* FFont;
  int32_t FCurrentPPI = 96;
  bool FVisible = true;
  bool FEnabled = true;
  // Set while the control changes its own font (the parent's, a rescale): ParentFont stays.
  bool FFontChanging = false;

private:
  // The published face of PopupMenu: the menus are defined above this unit.
  static PTypeInfo PopupMenuTypeInfo();
  TComponent* PopupMenuComponent() const;
  void SetPopupMenuComponent(TComponent* AValue);
  void WMMouse(TMessage& AMessage, TMouseButton AButton, bool ADown);
  void MouseWheelHandler(TMessage& AMessage);
  void FontChangedHandler(TObject*);
  void MarginsChanged(TObject*);
  void DoBoundsChange(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  TWinControl* FParent = nullptr;
  TAlign FAlign = alNone;
  TAnchors FAnchors{akLeft, akTop};
  TRect FAnchorOrigin;
  TPoint FAnchorParentSize;
  bool FAnchorMove = false;
  bool FAlignWithMargins = false;
  TMargins* FMargins;
  TSizeConstraints* FConstraints;
  bool FAutoSize = false;
  bool FAutoSizing = false;
  bool FParentFont = true;
  bool FParentColor = true;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCustomHint* FCustomHint = nullptr;
  bool FParentCustomHint = true;
  TBiDiMode FBiDiMode = bdLeftToRight;
  bool FParentBiDiMode = true;
  bool FMouseInClient = false;
  TCursor FCursor = crDefault;
  TCursor FDragCursor = crDrag;
  TDragKind FDragKind = dkDrag;
  TDragMode FDragMode = dmManual;
  THelpType FHelpType = htContext;
  int32_t FHelpContext = 0;
  String FHelpKeyword;
  String FHint;
  TPopupMenu* FPopupMenu = nullptr;
  TTouchManager* FTouch = nullptr;
  TScalingFlags FScalingFlags;
  TWndMethod FWindowProc;
  TControlActionLink* FActionLink = nullptr;
  // The action set last; its removal is recognised even after it let go of the link (a
  // sibling's removal is announced by the owner only once the action is gone).
  TBasicAction* FLinkedAction = nullptr;
};

// The OnClick a control takes over from its action: it runs the action's OnExecute. A control
// recognises it, so its click runs the action through the link (updating it first) instead.
struct VYR_API TActionClickHandler
{
  TBasicAction* Action;
  void operator()(TObject* ASender) const;
};
// Whether the event is the handler taken over from the action.
VYR_API bool IsActionClickHandler(const TNotifyEvent& AEvent, TBasicAction* AAction);

// The link of a control to its action: the control follows the action's caption, enabled
// state, hint, visibility and OnExecute while it still shows the action's value.
class VYR_API TControlActionLink : public TActionLink
{
  VYR_CLASS(TControlActionLink, TActionLink)
public:
  using TActionLink::TActionLink;
  TControl* Client() const { return FClient; }

  bool IsCaptionLinked() override;
  bool IsEnabledLinked() override;
  bool IsHintLinked() override;
  bool IsVisibleLinked() override;
  void SetCaption(const String& AValue) override;
  void SetEnabled(bool AValue) override;
  void SetHint(const String& AValue) override;
  void SetVisible(bool AValue) override;

protected:
  void AssignClient(TObject* AClient) override;
  bool IsOnExecuteLinked() override;

  TControl* FClient = nullptr;
};

class VYR_API TWinControlActionLink : public TControlActionLink
{
  VYR_CLASS(TWinControlActionLink, TControlActionLink)
public:
  using TControlActionLink::TControlActionLink;
};

// ---------------------------------------------------------------------------------------------
// TWinControl

// What CreateParams fills for the window of a control.
struct TCreateParams
{
  String Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASSEXW WindowClass{};
  // The class name the window is registered under.
  String WinClassName;
};

class VYR_API TWinControl : public TControl
{
  VYR_CLASS(TWinControl, TControl)
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  // -- Window ----------------------------------------------------------------------------------
  // The window, made on first use.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded();
  // A window of another program or of plain system code to put the control in.
  HWND ParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND AValue);
  // Destroys the window (children first) and makes it again when it is needed.
  void RecreateWnd();
  virtual void DestroyHandle();
  bool Showing() const override { return FShowing; }
  void SetParent(TWinControl* AParent) override;

  // -- Children --------------------------------------------------------------------------------
  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t AIndex) const;
  bool ContainsControl(TControl* AControl) const;
  // The visible (and, unless asked, enabled) child at a client point: windowless children
  // above windowed ones, the topmost first; with AAllLevels the search goes down.
  TControl* ControlAtPos(const TPoint& APos, bool AAllowDisabled, bool AAllowWinControls = false, bool AAllLevels = false);
  // A child of this control by name, at any level.
  TControl* FindChildControl(const String& AName);
  // Raises when AControl may not be a child of this control (InsertControl asks first).
  virtual void ValidateInsert(TComponent* AComponent) {}
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  // A child is to be shown (TControl::Show): a container that shows one child at a time (a
  // page control) brings it forward; the request goes on up the parents.
  virtual void ShowControl(TControl* AControl);

  // -- Alignment -------------------------------------------------------------------------------
  TPadding* Padding() const { return FPadding; }
  void SetPadding(TPadding* AValue) { FPadding->Assign(AValue); }
  void DisableAlign();
  void EnableAlign();
  bool AlignDisabled() const { return FAlignLevel > 0; }
  // Aligns the children now (unless disabled: then once alignment is enabled again).
  void Realign();
  void AlignControl(TControl* AControl);
  // The client rectangle children are aligned into.
  virtual void AdjustClientRect(TRect& ARect);
  // The size anchored children keep their distances to: the client size (the control size
  // without a window) less the padding.
  TPoint AlignParentSize();
  // Places one child for its alignment into the remaining rectangle (top, bottom, left and
  // right take their slice and shrink it; alClient takes it; alNone and alCustom children
  // follow their anchors).
  virtual void ArrangeControl(TControl* AControl, const TPoint& AParentSize, TAlign AAlign, TRect& ARect);
  // Sets a child's bounds as its alignment asks, with margins when it aligns with margins.
  void SetAlignedBounds(TControl* AControl, const TRect& ARect);
  // Runs AProc as the alignment of the children (for AlignControls of descendants): bounds it
  // sets do not become anchor origins and ask for no further alignment.
  void RunAsAlignment(const std::function<void()>& AProc);

  // -- Focus and keys --------------------------------------------------------------------------
  virtual bool CanFocus();
  bool Focused();
  virtual void SetFocus();
  int32_t TabOrder() const;
  void SetTabOrder(int32_t AValue);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool AValue);
  // The windowed children in tab order, recursively when the list is for a form.
  virtual void GetTabOrderList(std::vector<TWinControl*>& AList);
  // The next (or previous) control after ACurrent that can take the focus.
  TWinControl* FindNextControl(TWinControl* ACurrent, bool AGoForward, bool ACheckTabStop, bool ACheckParent);
  void SelectNext(TWinControl* ACurrent, bool AGoForward, bool ACheckTabStop);

  // -- Painting --------------------------------------------------------------------------------
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool AValue);
  bool ParentDoubleBuffered() const { return FParentDoubleBuffered; }
  void SetParentDoubleBuffered(bool AValue);
  void Invalidate() override;
  void Update() override;
  using TControl::PaintTo;
  void PaintTo(HDC ADC, int32_t X, int32_t Y) override;
  TRect GetClientRect() override;
  TPoint ClientOrigin() override;
  // Paints the windowless children into a device context that shows this control's client
  // area; AFirst is the child to start with (nil: all).
  void PaintControls(HDC ADC, TControl* AFirst);
  TBevelCut BevelKind() const { return FBevelKind; }

  // -- Scaling ---------------------------------------------------------------------------------
  using TControl::ChangeScale;
  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override;
  void ScaleForPPI(int32_t ANewPPI) override;
  void WndProc(TMessage& AMessage) override;
  void DefaultHandler(TMessage& AMessage) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // The entry of every control window: runs WindowProc, hands exceptions to the application.
  static LRESULT CALLBACK MainWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  VYR_PUBLISHED(TWinControl)

protected:
  friend class TControl;
  friend class TApplication;
  friend class TCustomForm;

  virtual void CreateParams(TCreateParams& AParams);
  // Makes the window (CreateParams, class registration, CreateWindowHandle) and its children's.
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& AParams);
  virtual void DestroyWnd();
  virtual void DestroyWindowHandle();
  virtual void CreateHandle();
  // Superclasses a system window class: the control's window procedure runs first, the system
  // class's procedure is the default handling.
  void CreateSubClass(TCreateParams& AParams, const wchar_t* AClassName);
  // Ties the control to its window on its first message, and lets go at its last.
  void AttachWindow(HWND AHandle);
  void DetachWindow();
  // Whether the control makes a top-level window of its own when it has no parent.
  virtual bool IsTopLevelControl() const { return false; }
  // The focus moved to AControl inside this top parent (forms keep their active control).
  virtual void SetFocusedControl(TWinControl* AControl) {}

  // Children are aligned here; the default aligns them in the class library's order.
  virtual void AlignControls(TControl* AControl, TRect& ARect);
  virtual void ControlsAligned() {}
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void UpdateBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Reads the window's place back after the system moved it.
  void UpdateBoundsFromWindow();
  void UpdateShowing();
  virtual void UpdateControlState();
  void SetZOrderPosition(int32_t APosition) override;
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override;
  void Loaded() override;
  void ReadState(TReader* AReader) override;
  void SizeChanged() override;

  virtual void PaintWindow(HDC ADC);
  // A WM_PAINT: with a device context in the message it paints into it, else BeginPaint;
  // double-buffered controls paint a WM_PAINT without device context through a memory bitmap.
  void PaintHandler(TMessage& AMessage);
  void WMPaint(TMessage& AMessage);

  virtual bool DoKeyDown(TMessage& AMessage);
  virtual bool DoKeyUp(TMessage& AMessage);
  virtual bool DoKeyPress(TMessage& AMessage);
  virtual void KeyDown(uint16_t& AKey, TShiftState AShift);
  virtual void KeyUp(uint16_t& AKey, TShiftState AShift);
  virtual void KeyPress(Char& AKey);
  virtual void DoEnter();
  virtual void DoExit();
  // A key the form may take as a dialog key (tab, arrows, return, escape) unless the control
  // wants it: answers 1 when the form took it.
  void CNKeyDown(TMessage& AMessage);
  // The key is a shortcut of the form (its action lists): True when it ran.
  bool IsMenuKey(TMessage& AMessage);
  // Decodes the gesture and hands it to DoGesture; unhandled, to the default handling.
  void WMGesture(TMessage& AMessage);
  virtual void DialogKey(TMessage& AMessage) {}
  // Children with the mnemonic of a character get CM_DIALOGCHAR.
  bool IsControlMouseMsg(TMessage& AMessage);

  HWND FHandle = nullptr;
  WNDPROC FDefWndProc = nullptr;

private:
  void DoAlign(TAlign AAlign, TRect& ARect);
  void AlignChildren();
  void Insert(TControl* AControl);
  void Remove(TControl* AControl);
  // Sends a child window's notification to the child's control as a CN_ message; true when a
  // control took it.
  bool ReflectNotification(TMessage& AMessage);
  void PaddingChanged(TObject*);

  std::vector<TControl*> FControls;
  std::vector<TWinControl*> FTabList;
  HWND FParentWindow = nullptr;
  TPadding* FPadding;
  int32_t FAlignLevel = 0;
  bool FShowing = false;
  bool FTabStop = false;
  bool FDoubleBuffered = false;
  bool FParentDoubleBuffered = true;
  bool FInAlign = false;
  TBevelCut FBevelKind = bvNone;
  bool IsDoubleBufferedStored() const { return !FParentDoubleBuffered; }
};

// Reflects a child window's notification to the child's control as CN_BASE + the message:
// true when a control answered (its answer is in AMessage.Result).
VYR_API bool DoControlMsg(HWND AControlHandle, TMessage& AMessage);

// ---------------------------------------------------------------------------------------------
// Controls with a canvas

// A canvas on the device context of a control (windowed: its window's; windowless: its
// parent's, clipped to the control).
class VYR_API TControlCanvas : public TCanvas
{
  VYR_CLASS(TControlCanvas, TCanvas)
public:
  explicit TControlCanvas(TControl* AControl) : FControl(AControl) {}
  void BeforeDestruction() override;
  TControl* Control() const { return FControl; }
  // Releases a device context the canvas fetched for itself.
  void FreeHandle() override;
  // Paints on a device context the system or a caller hands over, with the control's font and
  // colour selected; the canvas lets go of it afterwards, also when painting raises.
  void PaintOn(HDC ADC, const std::function<void()>& APaint);

protected:
  void CreateHandle() override;

private:
  TControl* FControl;
  HWND FWindow = nullptr;
  HDC FOwnDC = nullptr;
};

// A windowed control that paints itself on a canvas.
class VYR_API TCustomControl : public TWinControl
{
  VYR_CLASS(TCustomControl, TWinControl)
public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return FCanvas; }

protected:
  virtual void Paint() {}
  void PaintWindow(HDC ADC) override;

private:
  TControlCanvas* FCanvas;
};

// A windowless control: it paints on its parent's window and gets its mouse messages from it.
class VYR_API TGraphicControl : public TControl
{
  VYR_CLASS(TGraphicControl, TControl)
public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return FCanvas; }
  void WndProc(TMessage& AMessage) override;

protected:
  virtual void Paint() {}

private:
  TControlCanvas* FCanvas;
};

// ---------------------------------------------------------------------------------------------
// Hint window

// The small topmost window a hint shows in.
class VYR_API THintWindow : public TCustomControl
{
  VYR_CLASS(THintWindow, TCustomControl)
public:
  explicit THintWindow(TComponent* AOwner);
  // The rectangle (screen coordinates, at the origin) the text needs within AMaxWidth.
  virtual TRect CalcHintRect(int32_t AMaxWidth, const String& AHint, void* AData);
  // Shows the window at ARect (screen coordinates) with the text.
  virtual void ActivateHint(const TRect& ARect, const String& AHint);
  virtual void ActivateHintData(const TRect& ARect, const String& AHint, void* AData) { ActivateHint(ARect, AHint); }
  void ReleaseHandle();

protected:
  void CreateParams(TCreateParams& AParams) override;
  void Paint() override;
  void WndProc(TMessage& AMessage) override;
};

// ---------------------------------------------------------------------------------------------
// Mouse

// The mouse of the system: cursor position, capture, drag threshold and wheel.
class VYR_API TMouse : public TObject
{
  VYR_CLASS(TMouse, TObject)
public:
  TMouse();
  TPoint CursorPos() const;
  void SetCursorPos(const TPoint& AValue);
  HWND Capture() const { return GetCapture(); }
  void SetCapture(HWND AValue);
  // The control that holds the capture (windowless controls through their parent's window).
  TControl* CaptureControl() const;
  // Pixels the mouse moves with a button down before a drag starts.
  int32_t DragThreshold() const { return FDragThreshold; }
  void SetDragThreshold(int32_t AValue) { FDragThreshold = AValue; }
  bool DragImmediate() const { return FDragImmediate; }
  void SetDragImmediate(bool AValue) { FDragImmediate = AValue; }
  bool MousePresent() const { return GetSystemMetrics(SM_MOUSEPRESENT) != 0; }
  bool WheelPresent() const { return GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0; }
  // Lines per wheel notch (the system's setting).
  int32_t WheelScrollLines() const;

private:
  friend class TControl;
  friend class TWinControl;
  int32_t FDragThreshold = 5;
  bool FDragImmediate = true;
};

extern VYR_API TMouse* Mouse;

// The windowless control that holds the capture; nil when a windowed one does (or none).
VYR_API TControl* GetCaptureControl();
VYR_API void SetCaptureControl(TControl* AControl);
// The control under a screen point (windowless children included).
VYR_API TControl* FindDragTarget(const TPoint& APos, bool AAllowDisabled);
// The control whose window (or windowless part of it) holds the point; nil for none.
VYR_API TControl* FindVCLWindow(const TPoint& APos);
// The form a control lies on (its top parent when that is a form).
VYR_API TCustomForm* GetParentForm(TControl* AControl, bool ATopForm = true);

// ---------------------------------------------------------------------------------------------
// The window-to-control lookup

// Enters the window of a windowed control; a form passes itself as AForm too. A window entered
// again takes the new control. Ignored for a 0 window or a nil control.
VYR_API void RegisterControlWindow(HWND AHandle, TWinControl* AControl, TCustomForm* AForm = nullptr);
// Takes the window out again (when its control is destroyed); an unknown window is ignored.
VYR_API void UnregisterControlWindow(HWND AHandle);

// The windowed control whose window AHandle is; nil for 0 and for every window that is none
// of the process's controls.
VYR_API TWinControl* FindControl(HWND AHandle);
// The form whose window AHandle is; nil when the window is no form of the process.
VYR_API TCustomForm* FindControlForm(HWND AHandle);
// The outermost form that holds the window: the last form met going from the window up
// through its parent windows; nil when the window lies in none of the process's forms.
VYR_API TCustomForm* FindTopLevelForm(HWND AHandle);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the unit, run by the library's initialisation table (not exported).

void Vcl_Controls_Initialization();
void Vcl_Controls_Finalization();
