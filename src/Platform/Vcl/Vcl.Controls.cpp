/*
 * Implements the controls: their state and bounds, parents and children, alignment, focus, mouse
 * and keys, painting, hints, and the lookup from window to control. A window's messages enter at
 * MainWndProc, run through the control's FWindowProc to WndProc and end in DefaultHandler;
 * windowless children get theirs from the parent by Perform. Many setters change a field and then
 * Perform a CM_ message, on which the control redraws or informs its children. A change of bounds
 * asks the parent to align again, with FInAlign and FAlignLevel holding back repeated runs.
 */
#include "Vcl.Controls.h"
#include "System.Classes.Filer.h"
#include "Vcl.Forms.h"
#include "Vcl.Menus.h"

#include <algorithm>
#include <unordered_map>

VYR_IMPLEMENT_CLASS(TMargins, TPersistent)

VYR_PUBLISHED_BEGIN(TMargins)
  VYR_PROPERTY(Left).Stored<&TMargins::IsSideStored<0>>(),
  VYR_PROPERTY(Top).Stored<&TMargins::IsSideStored<1>>(),
  VYR_PROPERTY(Right).Stored<&TMargins::IsSideStored<2>>(),
  VYR_PROPERTY(Bottom).Stored<&TMargins::IsSideStored<3>>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TPadding, TMargins)
VYR_IMPLEMENT_CLASS(TSizeConstraints, TPersistent)

VYR_PUBLISHED_BEGIN(TSizeConstraints)
  VYR_PROPERTY(MaxHeight).Default(0),
  VYR_PROPERTY(MaxWidth).Default(0),
  VYR_PROPERTY(MinHeight).Default(0),
  VYR_PROPERTY(MinWidth).Default(0),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TTouchManager, TPersistent)
VYR_IMPLEMENT_CLASS_F(TCustomHint, TComponent, &ComponentFactory<TCustomHint>)

VYR_PUBLISHED_BEGIN(TCustomHint)
  VYR_PROPERTY(Title),
  VYR_PROPERTY(Description),
  VYR_PROPERTY(Delay).Default(500),
  VYR_PROPERTY(HideAfter).Default(-1),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TControl, TComponent, &ComponentFactory<TControl>)

VYR_PUBLISHED_BEGIN(TControl)
  VYR_PROPERTY(Left),
  VYR_PROPERTY(Top),
  VYR_PROPERTY(Width),
  VYR_PROPERTY(Height),
  VYR_PROPERTY(Align).Default(alNone),
  VYR_PROPERTY(Anchors).Default(TAnchors{akLeft, akTop}),
  VYR_PROPERTY(AlignWithMargins).Default(false),
  VYR_PROPERTY(Margins),
  VYR_PROPERTY(Constraints),
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Color).Type(&TypeInfoTColor).Stored<&TControl::IsColorStored>(),
  VYR_PROPERTY(Cursor).Default(0),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(Font).Stored<&TControl::IsFontStored>(),
  VYR_PROPERTY(ParentColor),
  VYR_PROPERTY(ParentFont),
  VYR_PROPERTY(ParentShowHint).Default(true),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(ShowHint).Stored<&TControl::IsShowHintStored>(),
  VYR_PROPERTY(CustomHint).Stored<&TControl::IsCustomHintStored>(),
  VYR_PROPERTY(ParentCustomHint).Default(true),
  VYR_PROPERTY(BiDiMode).Stored<&TControl::IsBiDiModeStored>(),
  VYR_PROPERTY(ParentBiDiMode).Default(true),
  VYR_PROPERTY(Visible).Default(true),
  VYR_PROPERTY(HelpContext).Default(0),
  VYR_PROPERTY(HelpKeyword),
  VYR_PROPERTY(HelpType).Default(htContext),
  VYR_PROPERTY(DragCursor).Default(-12),
  VYR_PROPERTY(DragKind).Default(dkDrag),
  VYR_PROPERTY(DragMode).Default(dmManual),
  VYR_PROPERTY_RW(PopupMenu, PopupMenuComponent, SetPopupMenuComponent).Type(PopupMenuTypeInfo()),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
  VYR_PROPERTY_FIELD(OnMouseMove, OnMouseMove),
  VYR_PROPERTY_FIELD(OnMouseEnter, OnMouseEnter),
  VYR_PROPERTY_FIELD(OnMouseLeave, OnMouseLeave),
  VYR_PROPERTY_FIELD(OnResize, OnResize),
  VYR_PROPERTY_FIELD(OnContextPopup, OnContextPopup),
  VYR_PROPERTY_FIELD(OnDragOver, OnDragOver),
  VYR_PROPERTY_FIELD(OnDragDrop, OnDragDrop),
  VYR_PROPERTY_FIELD(OnStartDrag, OnStartDrag),
  VYR_PROPERTY_FIELD(OnEndDrag, OnEndDrag),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TWinControl, TControl, &ComponentFactory<TWinControl>)

VYR_PUBLISHED_BEGIN(TWinControl)
  VYR_PROPERTY(Padding),
  VYR_PROPERTY(TabOrder).Default(-1).NoStored(),
  VYR_PROPERTY(TabStop).Default(false),
  VYR_PROPERTY(DoubleBuffered).Stored<&TWinControl::IsDoubleBufferedStored>(),
  VYR_PROPERTY(ParentDoubleBuffered).Default(true),
  VYR_PROPERTY_FIELD(OnEnter, OnEnter),
  VYR_PROPERTY_FIELD(OnExit, OnExit),
  VYR_PROPERTY_FIELD(OnKeyDown, OnKeyDown),
  VYR_PROPERTY_FIELD(OnKeyUp, OnKeyUp),
  VYR_PROPERTY_FIELD(OnKeyPress, OnKeyPress),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TControlCanvas, TCanvas)
VYR_IMPLEMENT_CLASS_F(TCustomControl, TWinControl, &ComponentFactory<TCustomControl>)
VYR_IMPLEMENT_CLASS_F(TGraphicControl, TControl, &ComponentFactory<TGraphicControl>)
VYR_IMPLEMENT_CLASS_F(THintWindow, TCustomControl, &ComponentFactory<THintWindow>)
VYR_IMPLEMENT_CLASS(TMouse, TObject)

TMouse* Mouse = nullptr;

namespace
{
// -- The window-to-control lookup ---------------------------------------------------------------

struct TControlWindow
{
  // Neither pointer is owned, so the entry has to be taken out before the control ends.
  TWinControl* Control;
  // Nil for a control that is no form.
  TCustomForm* Form;
};

using TControlWindows = std::unordered_map<HWND, TControlWindow>;

// Made by the first registration and dropped at shutdown, so nothing runs at load.
SRWLOCK ControlWindowsLock = SRWLOCK_INIT;
// Read and written under ControlWindowsLock; nil counts as an empty table.
TControlWindows* ControlWindows = nullptr;

// Copies the entry out while the shared lock is held, so the caller reads nothing of the map
// afterwards. The lock covers the table and not the lifetime of the control named in it. When the
// answer is false, AEntry is left unset.
bool Lookup(HWND AHandle, TControlWindow& AEntry)
{
  if (!AHandle)
    return false;
  AcquireSRWLockShared(&ControlWindowsLock);
  bool found = false;
  if (ControlWindows)
  {
    auto it = ControlWindows->find(AHandle);
    if (it != ControlWindows->end())
    {
      AEntry = it->second;
      found = true;
    }
  }
  ReleaseSRWLockShared(&ControlWindowsLock);
  return found;
}

// -- Window procedure ---------------------------------------------------------------------------

// The control whose window is being made on this thread: its first message ties them.
thread_local TWinControl* CreationControl = nullptr;
// The windowless control that holds the mouse (its parent's window has the capture).
TControl* CapturedControl = nullptr;

// Window property that holds the pointer to the control. InitWndProc sets it, MainWndProc reads it
// for each message and DetachWindow removes it.
const wchar_t* const ControlProp = L"QUVO.Control";

LRESULT CALLBACK StdWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);

// First procedure of every window made from a class that CreateWnd registers. On the window's
// first message it takes the control from CreationControl, ties the two together, puts StdWndProc
// in its own place and passes the message on. So the messages sent while CreateWindowExW is still
// running reach the control too.
LRESULT CALLBACK InitWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  TWinControl* control = CreationControl;
  if (!control)
    return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  // Cleared before the message is handled, so a further window created meanwhile cannot be tied to
  // the same control.
  CreationControl = nullptr;
  SetPropW(AWnd, ControlProp, control);
  SetWindowLongPtrW(AWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StdWndProc));
  return StdWndProc(AWnd, AMsg, AWParam, ALParam);
}

// Shifts the drawing origin. With the origin at (0, 0) and a child at (30, 10), the window origin
// becomes (-30, -10), and what the child draws at (0, 0) lands at (30, 10). Calls add up, which
// lets nested controls shift in turn.
void MoveWindowOrg(HDC ADC, int32_t DX, int32_t DY)
{
  POINT p;
  GetWindowOrgEx(ADC, &p);
  SetWindowOrgEx(ADC, p.x - DX, p.y - DY, nullptr);
}

// The cast to a signed 16-bit value keeps points left of or above the client area negative, as
// they occur while the mouse is captured: 0xFFFB becomes -5.
int16_t ClientX(LPARAM A) { return static_cast<int16_t>(LOWORD(A)); }
int16_t ClientY(LPARAM A) { return static_cast<int16_t>(HIWORD(A)); }
// Packs a point so that ClientX and ClientY read it back: -5 is stored as 0xFFFB. Coordinates have
// to fit into 16 signed bits.
LPARAM PointToLParam(const TPoint& P) { return MAKELPARAM(static_cast<uint16_t>(P.X), static_cast<uint16_t>(P.Y)); }

bool IsMouseMessage(UINT AMsg)
{
  // The range ends before the wheel messages, which have their own cases in TWinControl::WndProc.
  return AMsg >= WM_MOUSEFIRST && AMsg <= WM_MBUTTONDBLCLK;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Shift states

TShiftState KeysToShiftState(WPARAM AKeys)
{
  TShiftState result;
  if (AKeys & MK_SHIFT)
    result.Include(ssShift);
  if (AKeys & MK_CONTROL)
    result.Include(ssCtrl);
  if (AKeys & MK_LBUTTON)
    result.Include(ssLeft);
  if (AKeys & MK_RBUTTON)
    result.Include(ssRight);
  if (AKeys & MK_MBUTTON)
    result.Include(ssMiddle);
  // The MK_ flags have no bit for Alt, so the keyboard is asked. GetKeyState gives a negative
  // number while a key is down.
  if (GetKeyState(VK_MENU) < 0)
    result.Include(ssAlt);
  return result;
}

// For key messages, which carry no MK_ flags: modifiers and mouse buttons are all read from the
// key state that belongs to the message being handled.
TShiftState KeyboardStateToShiftState()
{
  TShiftState result;
  if (GetKeyState(VK_SHIFT) < 0)
    result.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0)
    result.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0)
    result.Include(ssAlt);
  if (GetKeyState(VK_LBUTTON) < 0)
    result.Include(ssLeft);
  if (GetKeyState(VK_RBUTTON) < 0)
    result.Include(ssRight);
  if (GetKeyState(VK_MBUTTON) < 0)
    result.Include(ssMiddle);
  return result;
}

TShortCut ShortCut(uint16_t AKey, const TShiftState& AShift)
{
  // The key takes the low byte and the shift flags lie above it, so a key code over 255 would run
  // into the flags and gives scNone.
  if (AKey & 0xFF00)
    return scNone;
  TShortCut result = AKey;
  if (AShift.Contains(ssShift))
    result |= scShift;
  if (AShift.Contains(ssCtrl))
    result |= scCtrl;
  if (AShift.Contains(ssAlt))
    result |= scAlt;
  return result;
}

// Takes apart what ShortCut put together. Both results are written anew, so nothing of the
// caller's former values stays.
void ShortCutToKey(TShortCut AShortCut, uint16_t& AKey, TShiftState& AShift)
{
  AKey = AShortCut & 0xFF;
  AShift = TShiftState();
  if (AShortCut & scShift)
    AShift.Include(ssShift);
  if (AShortCut & scCtrl)
    AShift.Include(ssCtrl);
  if (AShortCut & scAlt)
    AShift.Include(ssAlt);
}

uint16_t ShiftStateToWord(const TShiftState& AShift)
{
  return static_cast<uint16_t>(AShift.LowBits());
}

// The number of a bit is the ordinal of a shift state item, so the bits 0 and 2 (value 5) give the
// items 0 and 2. ShiftStateToWord goes the other way, and together they carry a shift state
// through a CM_MOUSEWHEEL message.
TShiftState WordToShiftState(uint16_t AValue)
{
  TShiftState result;
  for (int i = 0; i < 16; ++i)
    if (AValue & (1u << i))
      result.Include(static_cast<TShiftStateItem>(i));
  return result;
}

// ---------------------------------------------------------------------------------------------
// TMargins

TMargins::TMargins(TControl* AControl, int32_t ADefault)
    : FControl(AControl), FDefault(ADefault), FLeft(ADefault), FTop(ADefault), FRight(ADefault), FBottom(ADefault)
{
}

// Takes over the four sides and nothing else: the default value, the control and the change
// handler stay the target's own.
void TMargins::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TMargins*>(ASource))
  {
    SetBounds(source->FLeft, source->FTop, source->FRight, source->FBottom);
    return;
  }
  inherited::Assign(ASource);
}

void TMargins::SetMargin(int32_t& AField, int32_t AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Change();
}

// All four sides are set before the single notification, so a listener that aligns again does not
// see a half-changed set. Equal values notify nobody.
void TMargins::SetBounds(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom)
{
  if (FLeft == ALeft && FTop == ATop && FRight == ARight && FBottom == ABottom)
    return;
  FLeft = ALeft;
  FTop = ATop;
  FRight = ARight;
  FBottom = ABottom;
  Change();
}

void TMargins::ChangeScale(int32_t M, int32_t D)
{
  // MulDiv answers -1 for a divisor of 0, which would turn into a margin. Otherwise it rounds to
  // the nearest number: 3 scaled by 144 / 96 is 4.5 and becomes 5.
  if (M == D || D == 0)
    return;
  SetBounds(MulDiv(FLeft, M, D), MulDiv(FTop, M, D), MulDiv(FRight, M, D), MulDiv(FBottom, M, D));
}

void TMargins::Change()
{
  if (FOnChange)
    FOnChange(this);
}

// The control counts as the owner although the margins are no component of its list; TControl
// frees them in its destructor.
TPersistent* TMargins::GetOwner()
{
  return FControl;
}

// ---------------------------------------------------------------------------------------------
// TSizeConstraints

void TSizeConstraints::Assign(TPersistent* ASource)
{
  // Copies the fields directly, without the mutual adjustment SetConstraint makes, and notifies
  // once at the end, also when nothing differs.
  if (auto* source = dynamic_cast<TSizeConstraints*>(ASource))
  {
    FMaxHeight = source->FMaxHeight;
    FMaxWidth = source->FMaxWidth;
    FMinHeight = source->FMinHeight;
    FMinWidth = source->FMinWidth;
    if (FOnChange)
      FOnChange(this);
    return;
  }
  inherited::Assign(ASource);
}

// AField has to be one of the object's own four fields, because its address tells which limit was
// set and so which opposite one must give way. 0 stands for no limit, and negative values become
// 0. With a maximum of 200, a minimum of 300 lifts the maximum to 300.
void TSizeConstraints::SetConstraint(int32_t& AField, int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (AField == AValue)
    return;
  AField = AValue;
  // A minimum above the maximum lifts the maximum, and the other way round.
  if (&AField == &FMinWidth && FMaxWidth > 0 && FMaxWidth < FMinWidth)
    FMaxWidth = FMinWidth;
  else if (&AField == &FMaxWidth && FMaxWidth > 0 && FMinWidth > FMaxWidth)
    FMinWidth = FMaxWidth;
  else if (&AField == &FMinHeight && FMaxHeight > 0 && FMaxHeight < FMinHeight)
    FMaxHeight = FMinHeight;
  else if (&AField == &FMaxHeight && FMaxHeight > 0 && FMinHeight > FMaxHeight)
    FMinHeight = FMaxHeight;
  if (FOnChange)
    FOnChange(this);
}

// Limits both sizes in place and skips a limit of 0. With a minimum of 100 and a maximum of 300, a
// width of 50 becomes 100 and one of 400 becomes 300. The maximum is tested last, so it would win
// if the two disagreed.
void TSizeConstraints::Apply(int32_t& AWidth, int32_t& AHeight) const
{
  if (FMinWidth > 0 && AWidth < FMinWidth)
    AWidth = FMinWidth;
  if (FMaxWidth > 0 && AWidth > FMaxWidth)
    AWidth = FMaxWidth;
  if (FMinHeight > 0 && AHeight < FMinHeight)
    AHeight = FMinHeight;
  if (FMaxHeight > 0 && AHeight > FMaxHeight)
    AHeight = FMaxHeight;
}

// Notifies nobody: TControl::ChangeScale sets the scaled bounds right after this, and they pass
// through the new limits there. A limit of 0 stays 0 and so remains no limit.
void TSizeConstraints::ChangeScale(int32_t M, int32_t D)
{
  if (M == D || D == 0)
    return;
  FMaxHeight = MulDiv(FMaxHeight, M, D);
  FMaxWidth = MulDiv(FMaxWidth, M, D);
  FMinHeight = MulDiv(FMinHeight, M, D);
  FMinWidth = MulDiv(FMinWidth, M, D);
}

TPersistent* TSizeConstraints::GetOwner()
{
  return FControl;
}

// ---------------------------------------------------------------------------------------------
// Gestures

bool GestureInfoToEventInfo(const GESTUREINFO& AInfo, const std::function<TPoint(const TPoint&)>& AScreenToClient,
    TGestureEventInfo& AEventInfo)
{
  // Reset before the ID is looked at, so a false answer also leaves a clean record. The IDs below
  // GID_ZOOM are the begin and end marks of a sequence, which describe no gesture.
  AEventInfo = TGestureEventInfo();
  if (AInfo.dwID < GID_ZOOM || AInfo.dwID > GID_PRESSANDTAP)
    return false;
  AEventInfo.GestureID = igiFirst + static_cast<TGestureID>(AInfo.dwID);
  AEventInfo.Location = AScreenToClient(TPoint(AInfo.ptsLocation.x, AInfo.ptsLocation.y));
  if (AInfo.dwFlags & GF_BEGIN)
    AEventInfo.Flags.Include(gfBegin);
  if (AInfo.dwFlags & GF_INERTIA)
    AEventInfo.Flags.Include(gfInertia);
  if (AInfo.dwFlags & GF_END)
    AEventInfo.Flags.Include(gfEnd);
  // What the 64-bit argument means depends on the gesture, so it is split into halves here and
  // read in the cases below.
  const uint32_t low = static_cast<uint32_t>(AInfo.ullArguments);
  const uint32_t high = static_cast<uint32_t>(AInfo.ullArguments >> 32);
  switch (AInfo.dwID)
  {
  case GID_ZOOM:
  case GID_TWOFINGERTAP:
    // Both gestures report the distance between the two fingers.
    AEventInfo.Distance = static_cast<int32_t>(low);
    break;
  case GID_ROTATE:
    // The macro maps the argument's range 0 to 65535 onto -2 pi to 2 pi radians.
    AEventInfo.Angle = GID_ROTATE_ANGLE_FROM_ARGUMENT(low);
    break;
  case GID_PAN:
    // The vector of an inertia pan sits in the high half as two signed 16-bit values.
    if (AInfo.dwFlags & GF_INERTIA)
      AEventInfo.InertiaVector = TPoint(static_cast<int16_t>(LOWORD(high)), static_cast<int16_t>(HIWORD(high)));
    break;
  case GID_PRESSANDTAP:
  {
    // The tapping finger lies at this offset from the pressing one.
    const TPoint offset(static_cast<int16_t>(LOWORD(low)), static_cast<int16_t>(HIWORD(low)));
    AEventInfo.TapLocation = TPoint(AEventInfo.Location.X + offset.X, AEventInfo.Location.Y + offset.Y);
    break;
  }
  default:
    break;
  }
  return true;
}

void TTouchManager::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TTouchManager*>(ASource))
  {
    FInteractiveGestures = source->FInteractiveGestures;
    FInteractiveGestureOptions = source->FInteractiveGestureOptions;
    Changed();
    return;
  }
  inherited::Assign(ASource);
}

void TTouchManager::SetInteractiveGestures(const TInteractiveGestures& AValue)
{
  if (AValue == FInteractiveGestures)
    return;
  FInteractiveGestures = AValue;
  Changed();
}

void TTouchManager::SetInteractiveGestureOptions(const TInteractiveGestureOptions& AValue)
{
  if (AValue == FInteractiveGestureOptions)
    return;
  FInteractiveGestureOptions = AValue;
  Changed();
}

// Builds the list for SetGestureConfig with one entry per gesture. Each gesture is either wanted
// or blocked, so once a set is given, nothing is left to the system's defaults. An empty set gives
// an empty list, for which Apply makes no call.
std::vector<GESTURECONFIG> TTouchManager::GestureConfigs() const
{
  std::vector<GESTURECONFIG> result;
  if (FInteractiveGestures.IsEmpty())
    return result;
  struct TEntry
  {
    TInteractiveGesture Gesture;
    DWORD ID;
    DWORD Flag;
  };
  static const TEntry entries[] = {{igZoom, GID_ZOOM, GC_ZOOM}, {igPan, GID_PAN, GC_PAN}, {igRotate, GID_ROTATE, GC_ROTATE},
      {igTwoFingerTap, GID_TWOFINGERTAP, GC_TWOFINGERTAP}, {igPressAndTap, GID_PRESSANDTAP, GC_PRESSANDTAP}};
  for (const TEntry& entry : entries)
  {
    // The members are the gesture's ID, the flags wanted and the flags blocked.
    GESTURECONFIG config{entry.ID, 0, 0};
    if (!FInteractiveGestures.Contains(entry.Gesture))
      config.dwBlock = entry.Flag;
    else if (entry.Gesture != igPan)
      config.dwWant = entry.Flag;
    else
    {
      static const std::pair<TInteractiveGestureOption, DWORD> options[] = {
          {igoPanSingleFingerHorizontal, GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY},
          {igoPanSingleFingerVertical, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY}, {igoPanInertia, GC_PAN_WITH_INERTIA},
          {igoPanGutter, GC_PAN_WITH_GUTTER}};
      // Panning has options of its own, and each goes to one of the two sides. With igoPanInertia
      // alone, dwWant is GC_PAN | GC_PAN_WITH_INERTIA and dwBlock holds the other three flags.
      config.dwWant = GC_PAN;
      for (const auto& option : options)
        (FInteractiveGestureOptions.Contains(option.first) ? config.dwWant : config.dwBlock) |= option.second;
    }
    result.push_back(config);
  }
  return result;
}

void TTouchManager::Apply(HWND AWnd) const
{
  std::vector<GESTURECONFIG> configs = GestureConfigs();
  if (AWnd && !configs.empty())
    SetGestureConfig(AWnd, 0, static_cast<UINT>(configs.size()), configs.data(), sizeof(GESTURECONFIG));
}

void TTouchManager::Changed()
{
  // Handle() would create the window, so it is asked for only when there is one. Without a window
  // nothing is lost, since CreateWnd applies the settings when it makes it.
  if (auto* control = dynamic_cast<TWinControl*>(FControl))
    if (control->HandleAllocated())
      Apply(control->Handle());
}

// ---------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
  FControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  // Messages go through this function object and not straight to WndProc; the lambda makes the
  // virtual call, so overrides of derived classes are reached.
  FWindowProc = [this](TMessage& AMessage) { WndProc(AMessage); };
  FFont = New<TFont>();
  FFont->SetOnChange([this](TObject* Sender) { FontChangedHandler(Sender); });
  FMargins = New<TMargins>(this);
  FMargins->SetOnChange([this](TObject* Sender) { MarginsChanged(Sender); });
  FConstraints = New<TSizeConstraints>(this);
  // AdjustSize sets the present bounds once more, and SetBounds then applies the new limits at
  // once.
  FConstraints->SetOnChange([this](TObject*) { AdjustSize(); });
  // Without a screen object 96 is taken, the system's resolution at 100 percent scaling.
  FCurrentPPI = Screen ? Screen->PixelsPerInch() : 96;
}

TControl::~TControl()
{
  // Made on demand by Touch(), so it may be nil, unlike the three objects the constructor makes.
  if (FTouch)
    FTouch->Free();
  FConstraints->Free();
  FMargins->Free();
  FFont->Free();
}

void TControl::BeforeDestruction()
{
  // This runs before the destructors, while virtual calls still reach the derived class. The
  // control marks itself as ending and then takes leave of the application, the mouse capture and
  // the parent, which would otherwise keep a pointer to it.
  Destroying();
  if (FActionLink)
  {
    FActionLink->Free();
    FActionLink = nullptr;
  }
  if (Application)
    Application->ControlDestroyed(this);
  if (CapturedControl == this)
    SetCaptureControl(nullptr);
  if (FParent)
    FParent->RemoveControl(this);
  inherited::BeforeDestruction();
}

void TControl::HandleException(TControl* ASender)
{
  HandleCurrentException(ASender);
}

// -- Parent and bounds -------------------------------------------------------------------------

void TControl::SetParent(TWinControl* AParent)
{
  // A control sits in one parent at a time, so it leaves the old one first; RemoveControl sets
  // FParent to nil and InsertControl sets it again. The font is copied after that because
  // ParentFontChanged reads FParent. A nil AParent just detaches the control.
  if (FParent == AParent)
    return;
  if (AParent == this)
    throw EInvalidOperation(L"A control cannot have itself as its parent");
  if (FParent)
    FParent->RemoveControl(this);
  if (AParent)
  {
    AParent->InsertControl(this);
    if (FParentFont)
      ParentFontChanged();
    if (FParentColor)
      FColor = AParent->Color();
    // Anchor distances belong to one parent, so they are measured anew in the new one.
    UpdateAnchorRules();
  }
}

TComponent* TControl::GetParentComponent()
{
  return FParent;
}

void TControl::SetParentComponent(TComponent* AValue)
{
  // A component that is no windowed control is ignored, and the parent stays as it was.
  if (auto* parent = dynamic_cast<TWinControl*>(AValue))
    SetParent(parent);
}

// Climbs to the outermost control, which may be this one. The result is nil for a windowless
// control without a parent.
TWinControl* TControl::GetTopParent()
{
  TControl* control = this;
  while (control->FParent)
    control = control->FParent;
  return dynamic_cast<TWinControl*>(control);
}

// A new size passes several stages: auto size proposes one, negative values become 0, the
// constraints limit it, and CanResize may change or refuse it. A refusal keeps the old size, but
// the new position still goes through to DoBoundsChange.
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  if (FAutoSize && !FAutoSizing && !ComponentState().Contains(csLoading))
  {
    // Set while CanAutoSize runs, so a SetBounds called from inside it does not start auto sizing
    // again. The guard clears the flag also when an exception passes.
    FAutoSizing = true;
    TLeaveGuard done([this] { FAutoSizing = false; });
    int32_t w = AWidth, h = AHeight;
    if (CanAutoSize(w, h))
    {
      AWidth = w;
      AHeight = h;
    }
  }
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  FConstraints->Apply(AWidth, AHeight);
  if ((AWidth != FWidth || AHeight != FHeight) && !CanResize(AWidth, AHeight))
  {
    AWidth = FWidth;
    AHeight = FHeight;
  }
  DoBoundsChange(ALeft, ATop, AWidth, AHeight);
}

void TControl::DoBoundsChange(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
    return;
  // Has to be known before UpdateBounds overwrites the fields compared here.
  bool sized = AWidth != FWidth || AHeight != FHeight;
  UpdateBounds(ALeft, ATop, AWidth, AHeight);
  // Bounds set from outside the parent's alignment become the anchor origin.
  if (!FParent || !FParent->FInAlign)
    UpdateAnchorRules();
  if (sized)
    SizeChanged();
  // The parent may answer by setting these bounds again. While the parent itself is arranging,
  // AlignControl returns at once, so the two do not call each other without end.
  RequestAlign();
}

// Invalidates twice, because Invalidate works from the fields: the first call marks the place the
// control leaves, the second the place it takes. Without the first, the old picture would stay on
// the parent's window.
void TControl::UpdateBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  bool showing = FParent && Showing() && FParent->HandleAllocated();
  if (showing)
    Invalidate();
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (showing)
    Invalidate();
}

// Stores the bounds without constraints, resize events or alignment, yet makes them the new anchor
// origin. FAnchorMove is switched off meanwhile because UpdateAnchorRules does nothing while it is
// set.
void TControl::UpdateBoundsRect(const TRect& R)
{
  UpdateBounds(R.Left, R.Top, R.Width(), R.Height());
  bool saved = FAnchorMove;
  FAnchorMove = false;
  UpdateAnchorRules();
  FAnchorMove = saved;
}

// Records where the control stands and how large the parent's area is at this moment.
// ArrangeControl later computes anchored bounds from this pair, so it has to be renewed whenever
// the bounds are set from outside.
void TControl::UpdateAnchorRules()
{
  if (!FParent || FAnchorMove)
    return;
  FAnchorOrigin = BoundsRect();
  FAnchorParentSize = FParent->AlignParentSize();
}

TRect TControl::GetClientRect()
{
  return TRect(0, 0, FWidth, FHeight);
}

void TControl::SetClientSize(const TPoint& ASize)
{
  TRect client = GetClientRect();
  // Outer size less client size is the frame, which is kept: 110 outside, 100 inside and 150
  // wanted give 110 - 100 + 150 = 160.
  SetBounds(FLeft, FTop, FWidth - client.Width() + ASize.X, FHeight - client.Height() + ASize.Y);
}

// The position within the parent is added to the parent's own origin on the screen. The climb ends
// at the first parent that has a window, or at a top-level control without one.
TPoint TControl::ClientOrigin()
{
  if (!FParent)
    throw EInvalidOperation(Format(L"Control '%s' has no parent window", {Name()}));
  TPoint origin = FParent->ClientOrigin();
  return TPoint(origin.X + FLeft, origin.Y + FTop);
}

TPoint TControl::ClientToScreen(const TPoint& P)
{
  TPoint origin = ClientOrigin();
  return TPoint(P.X + origin.X, P.Y + origin.Y);
}

TPoint TControl::ScreenToClient(const TPoint& P)
{
  TPoint origin = ClientOrigin();
  return TPoint(P.X - origin.X, P.Y - origin.Y);
}

// Adds up the positions from this control to just below AParent: the point (1, 1) of a control at
// (5, 5) in a panel at (20, 10) is (26, 16) in the form. A nil AParent means the direct parent; an
// AParent that is not above this control ends in the exception.
TPoint TControl::ClientToParent(const TPoint& P, TWinControl* AParent)
{
  if (!AParent)
    AParent = FParent;
  TPoint result = P;
  for (TControl* control = this; control != AParent; control = control->FParent)
  {
    if (!control->FParent)
      throw EInvalidOperation(Format(L"Control '%s' has no parent window", {Name()}));
    result.X += control->FLeft;
    result.Y += control->FTop;
  }
  return result;
}

// -- Alignment ---------------------------------------------------------------------------------

void TControl::SetAlign(TAlign AValue)
{
  if (FAlign == AValue)
    return;
  TAlign old = FAlign;
  FAlign = AValue;
  // Aligned controls take the anchors of their side.
  switch (AValue)
  {
  case alTop:
    FAnchors = {akLeft, akTop, akRight};
    break;
  case alBottom:
    FAnchors = {akLeft, akRight, akBottom};
    break;
  case alLeft:
    FAnchors = {akLeft, akTop, akBottom};
    break;
  case alRight:
    FAnchors = {akRight, akTop, akBottom};
    break;
  case alClient:
    FAnchors = {akLeft, akTop, akRight, akBottom};
    break;
  default:
    // Leaving a side gives back the usual left and top anchors. Between alNone and alCustom the
    // anchors stay, since no side had replaced them.
    if (old != alNone && old != alCustom)
      FAnchors = {akLeft, akTop};
    break;
  }
  RequestAlign();
}

void TControl::SetAnchors(TAnchors AValue)
{
  if (FAnchors == AValue)
    return;
  FAnchors = AValue;
  // The control does not move now: the new anchors start from the present bounds and take effect
  // when the parent changes its size.
  UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool AValue)
{
  if (FAlignWithMargins == AValue)
    return;
  FAlignWithMargins = AValue;
  RequestAlign();
}

void TControl::MarginsChanged(TObject*)
{
  if (FAlignWithMargins)
    RequestAlign();
}

void TControl::SetAutoSize(bool AValue)
{
  if (FAutoSize == AValue)
    return;
  FAutoSize = AValue;
  if (AValue)
    AdjustSize();
}

void TControl::RequestAlign()
{
  if (FParent)
    FParent->AlignControl(this);
}

// Sets the bounds to what they are, which sends them through auto size and constraints again.
// Skipped while loading, because Loaded calls it for auto-sized controls once the values are
// complete.
void TControl::AdjustSize()
{
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying))
    return;
  SetBounds(FLeft, FTop, FWidth, FHeight);
}

// An override writes the size it wants into the arguments and returns true; false keeps the size
// the caller asked for. This one agrees to the size as it is.
bool TControl::CanAutoSize(int32_t&, int32_t&)
{
  return true;
}

bool TControl::CanResize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  bool result = true;
  if (OnCanResize)
    OnCanResize(this, ANewWidth, ANewHeight, result);
  return result;
}

void TControl::Resize()
{
  if (OnResize)
    OnResize(this);
}

// -- State -------------------------------------------------------------------------------------

void TControl::SetVisible(bool AValue)
{
  if (FVisible == AValue)
    return;
  // Runs while FVisible still has the old value; the message below goes out with the new one. The
  // parent aligns last, because a hidden aligned child gives up its room.
  VisibleChanging();
  FVisible = AValue;
  Perform(CM_VISIBLECHANGED, AValue);
  RequestAlign();
}

void TControl::Show()
{
  if (FParent)
    FParent->ShowControl(this);
  SetVisible(true);
}

void TControl::Hide()
{
  SetVisible(false);
}

// A visible control in a hidden parent is not showing, and neither is one without a parent.
bool TControl::Showing() const
{
  return FVisible && FParent && FParent->Showing();
}

void TControl::SetEnabled(bool AValue)
{
  if (FEnabled == AValue)
    return;
  FEnabled = AValue;
  Perform(CM_ENABLEDCHANGED);
}

String TControl::GetText() const
{
  return FText;
}

void TControl::SetText(const String& AValue)
{
  if (GetText() == AValue)
    return;
  FText = AValue;
  Perform(CM_TEXTCHANGED);
}

// -- Appearance --------------------------------------------------------------------------------

void TControl::FontChangedHandler(TObject*)
{
  // A font changed by the user of the control ends the tie to the parent's font. FFontChanging
  // marks the changes the control makes itself, while copying or scaling.
  if (!FFontChanging)
    FParentFont = false;
  Perform(CM_FONTCHANGED);
}

void TControl::ParentFontChanged()
{
  if (!FParent)
    return;
  // Assign fires the change handler, which would otherwise take the copy for a font of the
  // control's own and clear FParentFont.
  FFontChanging = true;
  TLeaveGuard done([this] { FFontChanging = false; });
  FFont->Assign(FParent->Font());
}

void TControl::FontChanged()
{
  Invalidate();
}

void TControl::SetParentFont(bool AValue)
{
  if (FParentFont == AValue)
    return;
  FParentFont = AValue;
  if (AValue)
    ParentFontChanged();
}

void TControl::SetColor(TColor AValue)
{
  // Setting the colour the parent happens to have is no idle call: it still makes the colour the
  // control's own. So the shortcut holds only when FParentColor is already off.
  if (FColor == AValue && !FParentColor)
    return;
  FColor = AValue;
  FParentColor = false;
  Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool AValue)
{
  if (FParentColor == AValue)
    return;
  FParentColor = AValue;
  if (AValue && FParent)
  {
    FColor = FParent->Color();
    Perform(CM_COLORCHANGED);
    // Set once more after the message, since a handler that sets the colour would have cleared it.
    FParentColor = true;
  }
}

void TControl::SetCursor(TCursor AValue)
{
  if (FCursor == AValue)
    return;
  FCursor = AValue;
  Perform(CM_CURSORCHANGED);
}

namespace
{
// A value the control may take from its parent: setting its own ends the taking.
template <class T>
void SetOwnValue(TControl* AControl, T& AField, bool& ATakesParents, T AValue, UINT AChanged)
{
  // Cleared before the comparison: setting a value equal to the inherited one still makes it the
  // control's own, and a later change of the parent no longer reaches it.
  ATakesParents = false;
  if (AField == AValue)
    return;
  AField = AValue;
  AControl->Perform(AChanged);
}

// Taking the parent's value again copies it at once.
void SetTakesParents(bool& AField, bool& ATakesParents, bool AValue, bool AHasParent, bool AParentsValue)
{
  // Switching the taking off keeps the value last taken. Without a parent just the flag changes.
  if (ATakesParents == AValue)
    return;
  ATakesParents = AValue;
  if (AValue && AHasParent)
    AField = AParentsValue;
}
} // namespace

void TControl::SetShowHint(bool AValue)
{
  SetOwnValue(this, FShowHint, FParentShowHint, AValue, CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool AValue)
{
  SetTakesParents(FShowHint, FParentShowHint, AValue, FParent != nullptr, FParent && FParent->ShowHint());
}

TCustomHint* TControl::CustomHint() const
{
  // Climbs to the nearest control that does not take its parent's hint. Nothing is copied on the
  // way, so a change up there shows here at once.
  if (FParentCustomHint && FParent)
    return FParent->CustomHint();
  return FCustomHint;
}

void TControl::SetCustomHint(TCustomHint* AValue)
{
  FParentCustomHint = false;
  if (FCustomHint == AValue)
    return;
  // The notification brings opRemove to Notification when the hint component ends, where the
  // pointer is cleared. The old component must stop sending it before the pointer moves on.
  if (FCustomHint)
    FCustomHint->RemoveFreeNotification(this);
  FCustomHint = AValue;
  if (FCustomHint)
    FCustomHint->FreeNotification(this);
}

void TControl::SetBiDiMode(TBiDiMode AValue)
{
  SetOwnValue(this, FBiDiMode, FParentBiDiMode, AValue, CM_BIDIMODECHANGED);
}

void TControl::SetParentBiDiMode(bool AValue)
{
  if (FParentBiDiMode == AValue)
    return;
  FParentBiDiMode = AValue;
  // The handler in WndProc copies the parent's mode and reports CM_BIDIMODECHANGED when it
  // differs, so this setter needs no copy of its own.
  if (AValue)
    Perform(CM_PARENTBIDIMODECHANGED);
}

// -- Scaling -----------------------------------------------------------------------------------

void TControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  if (M == D || D == 0)
    return;
  int32_t left = MulDiv(FLeft, M, D);
  int32_t top = MulDiv(FTop, M, D);
  // The far edge is scaled and the near one subtracted, so controls that touch go on touching. At
  // 125 / 100, left 5 and width 5 give the edges 6 and 13, so width 7; a neighbour at left 10 also
  // goes to 13. Scaling the width by itself would give 6 and leave a gap.
  int32_t width = FControlStyle.Contains(csFixedWidth) ? FWidth : MulDiv(FLeft + FWidth, M, D) - left;
  int32_t height = FControlStyle.Contains(csFixedHeight) ? FHeight : MulDiv(FTop + FHeight, M, D) - top;
  // A font taken from the parent is scaled there and comes down as a copy; scaling it here as well
  // would scale it twice.
  if (!FParentFont)
  {
    FFontChanging = true;
    TLeaveGuard done([this] { FFontChanging = false; });
    FFont->SetHeight(MulDiv(FFont->Height(), M, D));
  }
  FMargins->ChangeScale(M, D);
  FConstraints->ChangeScale(M, D);
  // In a DPI change M is the new resolution itself. In any other scaling M and D are just a ratio
  // and say nothing about the resolution.
  if (AIsDpiChange)
    FCurrentPPI = M;
  // The scaled constraints must not clip the scaled size.
  SetBounds(left, top, width, height);
}

// The resolution reached so far is the divisor: from 96 to 144 the control grows by 144 / 96 =
// 1.5. The same value again is ignored, so repeated calls do not scale repeatedly.
void TControl::ScaleForPPI(int32_t ANewPPI)
{
  if (ANewPPI == FCurrentPPI || ANewPPI <= 0)
    return;
  ChangeScale(ANewPPI, FCurrentPPI, true);
  FCurrentPPI = ANewPPI;
}

// -- Messages ----------------------------------------------------------------------------------

LRESULT TControl::Perform(UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  TMessage message{AMsg, AWParam, ALParam, 0};
  FWindowProc(message);
  return message.Result;
}

// Goes depth first: the control, then each child with all below it, until someone leaves a result
// other than 0. The count is read anew on each round, so children that go meanwhile do not lead
// the index past the end.
void TControl::Broadcast(TMessage& AMessage)
{
  FWindowProc(AMessage);
  if (auto* win = dynamic_cast<TWinControl*>(this))
    for (int32_t i = 0; i < win->ControlCount(); ++i)
    {
      if (AMessage.Result != 0)
        return;
      win->Controls(i)->Broadcast(AMessage);
    }
}

// End of the line for a control without a window: it answers the text messages from FText, as a
// window would do from its title. Other messages leave the result untouched.
void TControl::DefaultHandler(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_GETTEXT:
  {
    // WParam is the size of the buffer with its terminator: a size of 4 copies "Hel" from "Hello",
    // adds the 0 and answers 3. A size of 0 writes nothing.
    size_t count = std::min<size_t>(FText.size(), AMessage.WParam ? AMessage.WParam - 1 : 0);
    if (AMessage.WParam)
    {
      auto* buffer = reinterpret_cast<wchar_t*>(AMessage.LParam);
      std::copy_n(FText.data(), count, buffer);
      buffer[count] = 0;
    }
    AMessage.Result = static_cast<LRESULT>(count);
    break;
  }
  case WM_GETTEXTLENGTH:
    AMessage.Result = static_cast<LRESULT>(FText.size());
    break;
  case WM_SETTEXT:
    FText = reinterpret_cast<const wchar_t*>(AMessage.LParam);
    Perform(CM_TEXTCHANGED);
    AMessage.Result = 1;
    break;
  default:
    break;
  }
}

void TControl::WMMouse(TMessage& AMessage, TMouseButton AButton, bool ADown)
{
  TShiftState shift = KeysToShiftState(AMessage.WParam);
  if (AMessage.Msg == WM_LBUTTONDBLCLK || AMessage.Msg == WM_RBUTTONDBLCLK || AMessage.Msg == WM_MBUTTONDBLCLK)
    shift.Include(ssDouble);
  int32_t x = ClientX(AMessage.LParam), y = ClientY(AMessage.LParam);
  if (ADown)
  {
    // With the capture the release arrives here even when the mouse has left the control, so the
    // pressed state ends properly.
    if (FControlStyle.Contains(csCaptureMouse))
      SetMouseCapture(true);
    // Remembers that a click began on this control; the release alone is not enough for one.
    if (AButton == mbLeft && FControlStyle.Contains(csClickEvents))
      FControlState.Include(csClicked);
    FControlState.Include(csLButtonDown);
    FLastPressed = AButton;
    MouseDown(AButton, shift, x, y);
    return;
  }
  // Read before the flags are cleared in the next step.
  bool clicked = AButton == mbLeft && FControlState.Contains(csClicked);
  FControlState.Exclude(csClicked).Exclude(csLButtonDown);
  // On a release the message's keys name the buttons still held. The capture stays until the last
  // of the three is up, so a second button's release is not missed.
  if (FControlStyle.Contains(csCaptureMouse) && MouseCapture() && !shift.Contains(ssLeft) && !shift.Contains(ssRight) &&
      !shift.Contains(ssMiddle))
    SetMouseCapture(false);
  // A click also needs the release inside the control: at a width of 75, a release at x = 80 gives
  // none. The click event comes before the mouse-up event.
  if (clicked && TRect(0, 0, FWidth, FHeight).Contains(TPoint(x, y)))
    Click();
  MouseUp(AButton, shift, x, y);
}

// Unpacks what TWinControl::WndProc packed into CM_MOUSEWHEEL: the shift state in the low word and
// the signed turn in the high one. The point is in screen coordinates, as wheel messages carry it.
void TControl::MouseWheelHandler(TMessage& AMessage)
{
  TShiftState shift = WordToShiftState(LOWORD(AMessage.WParam));
  auto delta = static_cast<int16_t>(HIWORD(AMessage.WParam));
  TPoint pos(ClientX(AMessage.LParam), ClientY(AMessage.LParam));
  AMessage.Result = DoMouseWheel(shift, delta, pos) ? 1 : 0;
}

// Shared handling for windowed and windowless controls; TWinControl comes here for what it does
// not finish itself. A case that returns ends the message, one that breaks lets it go on to
// DefaultHandler.
void TControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDBLCLK:
  case WM_MBUTTONDBLCLK:
  {
    TMouseButton button = AMessage.Msg == WM_LBUTTONDOWN || AMessage.Msg == WM_LBUTTONDBLCLK ? mbLeft
                          : AMessage.Msg == WM_RBUTTONDOWN || AMessage.Msg == WM_RBUTTONDBLCLK ? mbRight
                                                                                                : mbMiddle;
    // The default handling (a system control's own) runs first, as for every mouse message.
    DefaultHandler(AMessage);
    if (FControlStyle.Contains(csNoStdEvents))
      return;
    // The double-click event comes first, then the mouse-down event of the same message with
    // ssDouble in its shift state.
    if (AMessage.Msg == WM_LBUTTONDBLCLK && FControlStyle.Contains(csDoubleClicks))
      DblClick();
    WMMouse(AMessage, button, true);
    return;
  }
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
  case WM_MBUTTONUP:
    DefaultHandler(AMessage);
    if (FControlStyle.Contains(csNoStdEvents))
      return;
    WMMouse(AMessage, AMessage.Msg == WM_LBUTTONUP ? mbLeft : AMessage.Msg == WM_RBUTTONUP ? mbRight : mbMiddle, false);
    return;
  case WM_MOUSEMOVE:
    DefaultHandler(AMessage);
    if (Application)
      Application->HintMouseMessage(this, AMessage);
    if (!FControlStyle.Contains(csNoStdEvents))
      MouseMove(KeysToShiftState(AMessage.WParam), ClientX(AMessage.LParam), ClientY(AMessage.LParam));
    return;
  case CM_MOUSEWHEEL:
    MouseWheelHandler(AMessage);
    return;
  case CM_HITTEST:
    // Any answer other than 0 makes ControlAtPos accept the point. A control with holes can answer
    // 0 there and let the one below be found.
    AMessage.Result = HTCLIENT;
    return;
  case CM_MOUSEENTER:
    FMouseInClient = true;
    if (OnMouseEnter)
      OnMouseEnter(this);
    return;
  case CM_MOUSELEAVE:
    FMouseInClient = false;
    if (OnMouseLeave)
      OnMouseLeave(this);
    return;
  case CM_VISIBLECHANGED:
  case CM_ENABLEDCHANGED:
  case CM_TEXTCHANGED:
  case CM_COLORCHANGED:
    Invalidate();
    return;
  case CM_FONTCHANGED:
    FontChanged();
    return;
  case CM_PARENTFONTCHANGED:
    if (FParentFont)
      ParentFontChanged();
    return;
  case CM_PARENTCOLORCHANGED:
    if (FParentColor && FParent)
    {
      // Written straight into the field, because SetColor would end the taking of the parent's
      // colour.
      FColor = FParent->Color();
      Invalidate();
    }
    return;
  case CM_PARENTSHOWHINTCHANGED:
    if (FParentShowHint && FParent)
      FShowHint = FParent->ShowHint();
    return;
  case CM_PARENTBIDIMODECHANGED:
    // A mode that is already equal ends the message here; otherwise CM_BIDIMODECHANGED carries it
    // on to the children of a windowed control.
    if (FParentBiDiMode && FParent && FBiDiMode != FParent->BiDiMode())
    {
      FBiDiMode = FParent->BiDiMode();
      Perform(CM_BIDIMODECHANGED);
    }
    return;
  case CM_BIDIMODECHANGED:
    Invalidate();
    return;
  case WM_CONTEXTMENU:
  {
    bool handled = false;
    // The message carries a screen point; (-1, -1) stays as the mark of a request from the
    // keyboard.
    TPoint pos(ClientX(AMessage.LParam), ClientY(AMessage.LParam));
    if (pos.X != -1 || pos.Y != -1)
      pos = ScreenToClient(pos);
    DoContextPopup(pos, handled);
    AMessage.Result = handled ? 1 : 0;
    // An unhandled request goes on to the default handling, by which the system offers it to the
    // parent window.
    if (handled)
      return;
    break;
  }
  default:
    break;
  }
  DefaultHandler(AMessage);
}

void TControl::Click()
{
  // A handler of the control's own wins; the action's handler runs through the link, which
  // updates the action first and leaves a disabled one alone.
  TBasicAction* action = Action();
  if (OnClick && action && !IsActionClickHandler(OnClick, action))
    OnClick(this);
  else if (FActionLink && !ComponentState().Contains(csDesigning))
    FActionLink->Execute(this);
  else if (OnClick)
    OnClick(this);
}

// -- Actions -----------------------------------------------------------------------------------

void TActionClickHandler::operator()(TObject* ASender) const
{
  // The action's event is looked up at each click, so a handler changed on the action later is
  // used without linking again.
  if (Action && Action->OnExecute())
    Action->OnExecute()(ASender);
}

bool IsActionClickHandler(const TNotifyEvent& AEvent, TBasicAction* AAction)
{
  // target() gives the stored function object only when it is of exactly this type, and nil for
  // any other handler or an empty event. The action is compared too, so a handler taken from
  // another action does not count.
  const TActionClickHandler* handler = AEvent.target<TActionClickHandler>();
  return handler && handler->Action == AAction;
}

TBasicAction* TControl::Action() const
{
  return FActionLink ? FActionLink->Action() : nullptr;
}

TControlActionLink* TControl::CreateActionLink()
{
  return New<TControlActionLink>(this);
}

void TControl::SetAction(TBasicAction* AValue)
{
  TBasicAction* old = FLinkedAction;
  // FLinkedAction and the link's own action can disagree, so both have to match before the call is
  // skipped. For nil there must be no link left either.
  if (AValue == old && AValue == Action() && (AValue || !FActionLink))
    return;
  FLinkedAction = AValue;
  if (!AValue)
  {
    // The handler taken over from the action would outlive it.
    if (old && IsActionClickHandler(OnClick, old))
      OnClick = nullptr;
    if (FActionLink)
    {
      FActionLink->Free();
      FActionLink = nullptr;
    }
    if (old)
      old->RemoveFreeNotification(this);
    return;
  }
  // Cleared so that ActionChange, when it spares values already set, finds OnClick empty and takes
  // the new action's handler.
  if (old && IsActionClickHandler(OnClick, old))
    OnClick = nullptr;
  if (old)
    old->RemoveFreeNotification(this);
  if (!FActionLink)
    FActionLink = CreateActionLink();
  FActionLink->SetAction(AValue);
  // Changes of the action made later are copied without looking at defaults. The test drops a call
  // from an action that is no longer the linked one.
  FActionLink->OnChange = [this](TObject* ASender) {
    if (ASender == Action())
      ActionChange(ASender, false);
  };
  // An action still being read has no final values, so what the control already has of its own is
  // kept in that case.
  ActionChange(AValue, AValue->ComponentState().Contains(csLoading));
  AValue->FreeNotification(this);
}

// With ACheckDefaults a value is taken only where the control seems untouched: a caption that is
// empty or equal to its name, an empty hint, no click handler, still enabled, still visible.
// Without it all five are taken over.
void TControl::ActionChange(TObject* ASender, bool ACheckDefaults)
{
  auto* action = dynamic_cast<TCustomAction*>(ASender);
  if (!action)
    return;
  if (!ACheckDefaults || Caption().empty() || Caption() == Name())
    SetCaption(action->Caption());
  if (!ACheckDefaults || Enabled())
    SetEnabled(action->Enabled());
  if (!ACheckDefaults || Hint().empty())
    SetHint(action->Hint());
  if (!ACheckDefaults || Visible())
    SetVisible(action->Visible());
  if (!ACheckDefaults || !OnClick)
    OnClick = TActionClickHandler{action};
}

void TControl::InitiateAction()
{
  if (FActionLink)
    FActionLink->Update();
}

void TControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  // SetAction is called, and not just the pointer cleared, because the link and the click handler
  // taken from the action have to go too.
  if (AOperation == opRemove && AComponent && AComponent == FLinkedAction)
    SetAction(nullptr);
  if (AOperation == opRemove && AComponent && AComponent == FPopupMenu)
    FPopupMenu = nullptr;
  if (AOperation == opRemove && AComponent && AComponent == FCustomHint)
    FCustomHint = nullptr;
}

// -- TControlActionLink --------------------------------------------------------------------------

VYR_IMPLEMENT_CLASS(TControlActionLink, TActionLink)
VYR_IMPLEMENT_CLASS(TWinControlActionLink, TControlActionLink)

void TControlActionLink::AssignClient(TObject* AClient)
{
  // The tests below use FClient without a check, so the client of this link has to be a TControl.
  FClient = dynamic_cast<TControl*>(AClient);
}

// A value counts as linked as long as the control still shows the same one as the action. Once a
// caption has been set by hand to something else, SetCaption below leaves it alone. Enabled, hint
// and visible follow the same rule.
bool TControlActionLink::IsCaptionLinked()
{
  return TActionLink::IsCaptionLinked() && FClient->Caption() == CustomAction()->Caption();
}

bool TControlActionLink::IsEnabledLinked()
{
  return TActionLink::IsEnabledLinked() && FClient->Enabled() == CustomAction()->Enabled();
}

bool TControlActionLink::IsHintLinked()
{
  return TActionLink::IsHintLinked() && FClient->Hint() == CustomAction()->Hint();
}

bool TControlActionLink::IsVisibleLinked()
{
  return TActionLink::IsVisibleLinked() && FClient->Visible() == CustomAction()->Visible();
}

bool TControlActionLink::IsOnExecuteLinked()
{
  // Function objects cannot be compared with each other, so the handler is recognised by the
  // action it forwards to.
  return TActionLink::IsOnExecuteLinked() && IsActionClickHandler(FClient->OnClick, FAction);
}

void TControlActionLink::SetCaption(const String& AValue)
{
  if (IsCaptionLinked())
    FClient->SetCaption(AValue);
}

void TControlActionLink::SetEnabled(bool AValue)
{
  if (IsEnabledLinked())
    FClient->SetEnabled(AValue);
}

void TControlActionLink::SetHint(const String& AValue)
{
  if (IsHintLinked())
    FClient->SetHint(AValue);
}

void TControlActionLink::SetVisible(bool AValue)
{
  if (IsVisibleLinked())
    FClient->SetVisible(AValue);
}

void TControl::DblClick()
{
  if (OnDblClick)
    OnDblClick(this);
}

void TControl::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (OnMouseDown)
    OnMouseDown(this, AButton, AShift, X, Y);
}

void TControl::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (OnMouseUp)
    OnMouseUp(this, AButton, AShift, X, Y);
}

void TControl::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  if (OnMouseMove)
    OnMouseMove(this, AShift, X, Y);
}

// The general event is asked first, then the one for the direction, until someone handles the
// turn. A negative turn is down; 0 counts as up.
bool TControl::DoMouseWheel(TShiftState AShift, int32_t AWheelDelta, const TPoint& AMousePos)
{
  bool handled = false;
  if (OnMouseWheel)
    OnMouseWheel(this, AShift, AWheelDelta, AMousePos, handled);
  if (!handled)
    handled = AWheelDelta < 0 ? DoMouseWheelDown(AShift, AMousePos) : DoMouseWheelUp(AShift, AMousePos);
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState AShift, const TPoint& AMousePos)
{
  bool handled = false;
  if (OnMouseWheelDown)
    OnMouseWheelDown(this, AShift, AMousePos, handled);
  return handled;
}

bool TControl::DoMouseWheelUp(TShiftState AShift, const TPoint& AMousePos)
{
  bool handled = false;
  if (OnMouseWheelUp)
    OnMouseWheelUp(this, AShift, AMousePos, handled);
  return handled;
}

void TControl::DoContextPopup(const TPoint& AMousePos, bool& AHandled)
{
  if (OnContextPopup)
    OnContextPopup(this, AMousePos, AHandled);
  // Before the menu is considered, a handler may have set AHandled, either because it showed
  // something itself or to suppress the menu.
  if (AHandled || !FPopupMenu || !FPopupMenu->AutoPopup() || ComponentState().Contains(csDesigning))
    return;
  // A request from the keyboard opens the menu at the client area's corner.
  const TPoint at = AMousePos.X == -1 && AMousePos.Y == -1 ? ClientToScreen(TPoint(0, 0)) : ClientToScreen(AMousePos);
  // Set before the menu opens, so its handlers can ask which control it belongs to.
  FPopupMenu->SetPopupComponent(this);
  AHandled = true;
  FPopupMenu->Popup(at.X, at.Y);
}

void TControl::SetPopupMenu(TPopupMenu* AValue)
{
  if (AValue == FPopupMenu)
    return;
  if (FPopupMenu)
    FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = AValue;
  if (FPopupMenu)
    FPopupMenu->FreeNotification(this);
}

PTypeInfo TControl::PopupMenuTypeInfo()
{
  return TypeInfo<TPopupMenu*>();
}

TComponent* TControl::PopupMenuComponent() const
{
  return FPopupMenu;
}

void TControl::SetPopupMenuComponent(TComponent* AValue)
{
  // A component that is no popup menu turns into nil and so clears the property.
  SetPopupMenu(dynamic_cast<TPopupMenu*>(AValue));
}

void TControl::DoGesture(const TGestureEventInfo& AEventInfo, bool& AHandled)
{
  if (OnGesture)
    OnGesture(this, AEventInfo, AHandled);
}

// Made on first use. A control nobody asks has FTouch nil, which the destructor and CreateWnd take
// into account.
TTouchManager* TControl::Touch()
{
  if (!FTouch)
    FTouch = New<TTouchManager>(this);
  return FTouch;
}

// Makes up for what waits while the values are being read: the parent's font and reading
// direction, the anchor origin of the final bounds, auto size and, last, alignment, which needs
// the size to be settled.
void TControl::Loaded()
{
  inherited::Loaded();
  if (FParent && FParentFont)
    ParentFontChanged();
  // A stream's children joined their parent while reading, before its values were known.
  if (FParent && FParentBiDiMode)
    Perform(CM_PARENTBIDIMODECHANGED);
  UpdateAnchorRules();
  if (FAutoSize)
    AdjustSize();
  RequestAlign();
}

void TControl::ReadState(TReader* AReader)
{
  FControlState.Include(csReadingState);
  TLeaveGuard done([this] { FControlState.Exclude(csReadingState); });
  // A stream's parent is the component the reader reads into.
  inherited::ReadState(AReader);
}

// -- Painting ----------------------------------------------------------------------------------

void TControl::Invalidate()
{
  // A windowless control is just a rectangle on its parent's window, so that part of the parent is
  // marked. The last argument has the background erased first, which an opaque control does not
  // need as it covers its whole area.
  if (FParent && FParent->HandleAllocated() && FVisible)
  {
    RECT r = BoundsRect();
    InvalidateRect(FParent->Handle(), &r, !FControlStyle.Contains(csOpaque));
  }
}

void TControl::Update()
{
  if (FParent)
    FParent->Update();
}

void TControl::Repaint()
{
  Invalidate();
  Update();
}

// Draws the control into any device context with its corner at (X, Y). csPaintCopy marks such a
// run for the painting code. The guard gives the context back as it was, also after an exception.
void TControl::PaintTo(HDC ADC, int32_t X, int32_t Y)
{
  FControlState.Include(csPaintCopy);
  int saved = SaveDC(ADC);
  TLeaveGuard restore([&] {
    RestoreDC(ADC, saved);
    FControlState.Exclude(csPaintCopy);
  });
  MoveWindowOrg(ADC, X, Y);
  // Comes after the shift of the origin, as the rectangle counts from the control's own corner.
  IntersectClipRect(ADC, 0, 0, FWidth, FHeight);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(ADC), 0);
}

// -- Mouse -------------------------------------------------------------------------------------

bool TControl::MouseCapture() const
{
  return GetCaptureControl() == this;
}

void TControl::SetMouseCapture(bool AValue)
{
  if (MouseCapture() == AValue)
    return;
  SetCaptureControl(AValue ? this : nullptr);
}

void TControl::BringToFront()
{
  SetZOrder(true);
}

void TControl::SendToBack()
{
  SetZOrder(false);
}

void TControl::SetZOrder(bool ATopMost)
{
  // The list runs from bottom to top, so the last index is the front.
  if (FParent)
    SetZOrderPosition(ATopMost ? FParent->ControlCount() - 1 : 0);
}

void TControl::SetZOrderPosition(int32_t APosition)
{
  if (!FParent)
    return;
  auto& list = FParent->FControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end())
    return;
  list.erase(it);
  // Counted without the control itself: with three others left, 0 to 3 are valid, and 3 puts it
  // above them all.
  APosition = std::clamp<int32_t>(APosition, 0, static_cast<int32_t>(list.size()));
  list.insert(list.begin() + APosition, this);
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner)
{
  FPadding = New<TPadding>(this);
  FPadding->SetOnChange([this](TObject* Sender) { PaddingChanged(Sender); });
}

TWinControl::~TWinControl()
{
  FPadding->Free();
}

void TWinControl::BeforeDestruction()
{
  // The order of the steps matters: first the form gives up its focus on the control, then the
  // children go, then the window, and the base class leaves the parent last.
  Destroying();
  // The form forgets the control before its window goes (the system then moves the focus).
  if (Parent())
    if (TCustomForm* form = GetParentForm(this))
      form->DefocusControl(this, true);
  // Children not owned by anyone else go with their parent.
  while (!FControls.empty())
  {
    // Each round shortens FControls, because a freed child calls RemoveControl from its own
    // BeforeDestruction. Going from the end keeps the rest in place.
    TControl* child = FControls.back();
    if (child->Owner() == nullptr || child->Owner() == this)
      child->Free();
    else
      RemoveControl(child);
  }
  // Destroying a window sends messages back to the control, so it has to happen while the object
  // is still whole.
  DestroyHandle();
  inherited::BeforeDestruction();
}

void TWinControl::PaddingChanged(TObject*)
{
  Realign();
}

// -- Window ------------------------------------------------------------------------------------

HWND TWinControl::Handle()
{
  HandleNeeded();
  return FHandle;
}

void TWinControl::HandleNeeded()
{
  if (FHandle)
    return;
  // A child window needs the parent's handle at its creation, so the chain is built from the
  // outside in.
  if (FParent)
    FParent->HandleNeeded();
  CreateHandle();
}

void TWinControl::CreateHandle()
{
  if (FHandle)
    return;
  CreateWnd();
  // The children's bounds keep their distances from the client area the window now has.
  for (TControl* child : FControls)
    child->UpdateAnchorRules();
}

// Gives the starting values for the window; an override calls this first and then changes what it
// needs. The styles mirror the present fields, so what was set before the window existed takes
// effect now.
void TWinControl::CreateParams(TCreateParams& AParams)
{
  AParams = TCreateParams();
  AParams.Caption = FText;
  AParams.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (FControlStyle.Contains(csAcceptsControls))
    AParams.Style |= WS_CLIPCHILDREN;
  if (FTabStop)
    AParams.Style |= WS_TABSTOP;
  if (!FEnabled)
    AParams.Style |= WS_DISABLED;
  AParams.X = FLeft;
  AParams.Y = FTop;
  AParams.Width = FWidth;
  AParams.Height = FHeight;
  if (FParent)
    AParams.WndParent = FParent->Handle();
  else
  {
    // Without a parent control the window goes into FParentWindow. When that is 0 too, it cannot
    // be a child window, which needs a parent, and becomes a popup.
    AParams.WndParent = FParentWindow;
    if (!FParentWindow)
      AParams.Style = (AParams.Style & ~WS_CHILD) | WS_POPUP;
  }
  AParams.WindowClass.cbSize = sizeof(WNDCLASSEXW);
  AParams.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  AParams.WindowClass.lpfnWndProc = &DefWindowProcW;
  AParams.WindowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  AParams.WindowClass.hInstance = HInstance;
  AParams.WinClassName = ClassName();
}

// For an override of CreateParams that wants to wrap a system control. The class data of the
// system's class replaces the defaults; its procedure lands in lpfnWndProc, from where CreateWnd
// keeps it as FDefWndProc, so unhandled messages reach the system control.
void TWinControl::CreateSubClass(TCreateParams& AParams, const wchar_t* AClassName)
{
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  if (!GetClassInfoExW(nullptr, AClassName, &info))
    RaiseLastOSError();
  // The system class's procedure and styles; our own name and entry.
  AParams.WindowClass.style = info.style & ~(CS_OWNDC | CS_CLASSDC | CS_PARENTDC | CS_GLOBALCLASS);
  AParams.WindowClass.lpfnWndProc = info.lpfnWndProc;
  AParams.WindowClass.cbClsExtra = info.cbClsExtra;
  // The system's procedure keeps data of its own in these extra bytes, so the new class has to
  // reserve as many.
  AParams.WindowClass.cbWndExtra = info.cbWndExtra;
  AParams.WindowClass.hCursor = info.hCursor;
  AParams.WindowClass.hbrBackground = info.hbrBackground;
}

void TWinControl::CreateWnd()
{
  TCreateParams params;
  CreateParams(params);
  // Kept before the class gets InitWndProc as its entry; DefaultHandler passes messages on to this
  // procedure.
  FDefWndProc = params.WindowClass.lpfnWndProc;
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // A window class is registered by the first control that needs it and found by the later ones.
  // So the class data has to be the same for every control that gives this class name.
  if (!GetClassInfoExW(params.WindowClass.hInstance, params.WinClassName.c_str(), &existing))
  {
    WNDCLASSEXW wc = params.WindowClass;
    wc.lpfnWndProc = &InitWndProc;
    wc.lpszClassName = params.WinClassName.c_str();
    if (!RegisterClassExW(&wc))
      RaiseLastOSError();
  }
  CreateWindowHandle(params);
  if (!FHandle)
    RaiseLastOSError();
  if (FTouch)
    FTouch->Apply(FHandle);
  // A procedure other than DefWindowProcW means a system control, which draws its text itself and
  // has to be told the font. Other controls take it from FFont while painting.
  if (FDefWndProc != &DefWindowProcW)
    SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), 0);
  // Sibling windows keep the order of the control list.
  if (FParent)
    SetZOrderPosition(static_cast<int32_t>(std::find(FParent->FControls.begin(), FParent->FControls.end(), this) -
                                           FParent->FControls.begin()));
}

void TWinControl::CreateWindowHandle(const TCreateParams& AParams)
{
  // The first message arrives before CreateWindowExW returns, so the control is left here for
  // InitWndProc to find. The guard clears it also when creation fails before any message.
  CreationControl = this;
  TLeaveGuard done([] { CreationControl = nullptr; });
  HWND wnd = CreateWindowExW(AParams.ExStyle, AParams.WinClassName.c_str(), AParams.Caption.c_str(), AParams.Style,
      AParams.X, AParams.Y, AParams.Width, AParams.Height, AParams.WndParent, nullptr, AParams.WindowClass.hInstance,
      AParams.Param);
  // As a rule MainWndProc attached the window on its first message; this covers a window whose
  // messages went another way.
  if (wnd && !FHandle)
    AttachWindow(wnd);
}

void TWinControl::AttachWindow(HWND AHandle)
{
  FHandle = AHandle;
  RegisterControlWindow(AHandle, this, dynamic_cast<TCustomForm*>(this));
}

// Undoes what InitWndProc and AttachWindow did. It runs on WM_NCDESTROY and once more from
// DestroyWindowHandle, where the nil handle ends it at once. The original procedure is put back so
// that late messages no longer look for the control.
void TWinControl::DetachWindow()
{
  HWND wnd = FHandle;
  if (!wnd)
    return;
  UnregisterControlWindow(wnd);
  RemovePropW(wnd, ControlProp);
  if (FDefWndProc)
    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefWndProc));
  FHandle = nullptr;
  FShowing = false;
}

// Entry of all messages of a control's window. The property leads from the window to the control;
// a window that has none gets the default handling. On the first message the handle is stored, so
// the control can use it even while the window is being created.
LRESULT CALLBACK TWinControl::MainWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  auto* control = static_cast<TWinControl*>(GetPropW(AWnd, ControlProp));
  if (!control)
    return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  if (!control->FHandle)
    control->AttachWindow(AWnd);
  TMessage message{AMsg, AWParam, ALParam, 0};
  // The caller is the system, through whose code an exception must not pass. It is reported here,
  // and the message ends with the result it has so far.
  try
  {
    control->FWindowProc(message);
  }
  catch (...)
  {
    HandleCurrentException(control);
  }
  // The last message a window gets. The control lets go of the handle here, which also covers a
  // window the system destroyed along with its parent.
  if (AMsg == WM_NCDESTROY)
    control->DetachWindow();
  return message.Result;
}

namespace
{
LRESULT CALLBACK StdWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  return TWinControl::MainWndProc(AWnd, AMsg, AWParam, ALParam);
}
} // namespace

void TWinControl::DestroyWnd()
{
  DestroyWindowHandle();
}

void TWinControl::DestroyWindowHandle()
{
  FControlState.Include(csDestroyingHandle);
  TLeaveGuard done([this] { FControlState.Exclude(csDestroyingHandle); });
  HWND wnd = FHandle;
  // A failed call matters only when the window still exists afterwards; one that went by another
  // way is no error.
  if (wnd && !DestroyWindow(wnd) && IsWindow(wnd))
    RaiseLastOSError();
  DetachWindow();
}

void TWinControl::DestroyHandle()
{
  if (!FHandle)
    return;
  // Children let go of their windows first (the system destroys them with ours anyway).
  for (TControl* child : FControls)
    if (auto* win = dynamic_cast<TWinControl*>(child))
      win->DestroyHandle();
  DestroyWnd();
}

// For properties the system accepts only at creation. The window goes, and UpdateShowing makes a
// new one when the control is to be seen; a hidden control gets its window when it is next needed.
void TWinControl::RecreateWnd()
{
  if (!FHandle)
    return;
  FControlState.Include(csRecreating);
  TLeaveGuard done([this] { FControlState.Exclude(csRecreating); });
  DestroyHandle();
  UpdateShowing();
}

void TWinControl::SetParentWindow(HWND AValue)
{
  // Ignored for a control with a parent control, whose window is the parent already.
  if (FParent || FParentWindow == AValue)
    return;
  DestroyHandle();
  FParentWindow = AValue;
  UpdateShowing();
}

void TWinControl::SetParent(TWinControl* AParent)
{
  if (Parent() == AParent)
    return;
  if (FHandle && !AParent)
    DestroyHandle();
  TControl::SetParent(AParent);
  // RemoveControl destroys the window of a control that leaves a parent, so a window met here as a
  // rule belonged to a control without one. It moves into the new parent's window, or goes and is
  // made again once that parent has one.
  if (FHandle && AParent)
  {
    if (AParent->HandleAllocated())
      ::SetParent(FHandle, AParent->Handle());
    else
      DestroyHandle();
  }
  UpdateShowing();
}

// Brings the window into line with the visible state of the control and its parents. Windows are
// created here at the latest moment, when the control is really to be seen; a change runs down
// through all windowed children.
void TWinControl::UpdateShowing()
{
  bool showing = FVisible && !ComponentState().Contains(csDestroying) &&
                 (Parent() ? Parent()->FShowing : (FParentWindow != nullptr || IsTopLevelControl()));
  // Equal states usually end the call, but a control that should show and has lost its window goes
  // on to get a new one.
  if (showing == FShowing && (!showing || FHandle))
    return;
  if (showing)
  {
    HandleNeeded();
    // Set before the children are visited, because each of them reads its parent's FShowing.
    FShowing = true;
    for (TControl* child : FControls)
      if (auto* win = dynamic_cast<TWinControl*>(child))
        win->UpdateShowing();
    // The window appears after the children have theirs, so it comes up complete.
    UpdateControlState();
    Realign();
  }
  else
  {
    FShowing = false;
    for (TControl* child : FControls)
      if (auto* win = dynamic_cast<TWinControl*>(child))
        win->UpdateShowing();
    UpdateControlState();
  }
  Perform(CM_SHOWINGCHANGED);
}

void TWinControl::UpdateControlState()
{
  if (!FHandle)
    return;
  // The flags switch off everything but showing or hiding, so the zeros for position and size are
  // not used and the active window stays active.
  if (FShowing)
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  else
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

void TWinControl::UpdateBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // The fields are set before the window is moved. SetWindowPos sends its messages before it
  // returns, and UpdateBoundsFromWindow then finds equal bounds and stops; the other way round it
  // would take the move for one made from outside.
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (FHandle)
    SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The opposite way, from the window to the fields, for moves and sizes the user or the system
// made. It follows with the same steps as DoBoundsChange but does not set the window again.
void TWinControl::UpdateBoundsFromWindow()
{
  // A minimised window reports a position that has nothing to do with its bounds, which must not
  // overwrite them.
  if (!FHandle || IsIconic(FHandle))
    return;
  RECT r;
  GetWindowRect(FHandle, &r);
  // GetWindowRect gives screen coordinates, while a child's bounds count from its parent's client
  // area. Both corners of the rectangle are mapped in one call.
  if (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD)
    MapWindowPoints(HWND_DESKTOP, GetParent(FHandle), reinterpret_cast<POINT*>(&r), 2);
  TRect bounds(r);
  if (bounds == BoundsRect())
    return;
  bool sized = bounds.Width() != FWidth || bounds.Height() != FHeight;
  FLeft = bounds.Left;
  FTop = bounds.Top;
  FWidth = bounds.Width();
  FHeight = bounds.Height();
  if (!Parent() || !Parent()->FInAlign)
    UpdateAnchorRules();
  if (sized)
    SizeChanged();
  RequestAlign();
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TWinControl::SizeChanged()
{
  // The children are arranged before the resize event, so its handler finds them in their new
  // places.
  Realign();
  Resize();
}

TRect TWinControl::GetClientRect()
{
  if (FHandle)
  {
    RECT r;
    ::GetClientRect(FHandle, &r);
    return TRect(r);
  }
  // Without a window no frame is known, and the whole bounds count as client area.
  return TControl::GetClientRect();
}

TPoint TWinControl::ClientOrigin()
{
  if (FHandle)
  {
    POINT p{0, 0};
    ::ClientToScreen(FHandle, &p);
    return TPoint(p.x, p.y);
  }
  if (Parent())
    return TControl::ClientOrigin();
  // A top-level control without window yet: its bounds are screen coordinates.
  return TPoint(FLeft, FTop);
}

// -- Children ----------------------------------------------------------------------------------

TControl* TWinControl::Controls(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= ControlCount())
    ListIndexError(AIndex);
  return FControls[AIndex];
}

// A control contains itself; nil is contained nowhere.
bool TWinControl::ContainsControl(TControl* AControl) const
{
  for (TControl* c = AControl; c; c = c->Parent())
    if (c == this)
      return true;
  return false;
}

void TWinControl::InsertControl(TControl* AControl)
{
  ValidateInsert(AControl);
  Insert(AControl);
  // A control still being read gets these values from its stream, so the parent's must not replace
  // them now; Loaded asks for the reading direction later.
  if (!AControl->ComponentState().Contains(csReading))
  {
    AControl->Perform(CM_PARENTCOLORCHANGED);
    AControl->Perform(CM_PARENTSHOWHINTCHANGED);
    AControl->Perform(CM_PARENTBIDIMODECHANGED);
  }
  // LParam 1 says the control has come in. RemoveControl sends 0, and does so before the control
  // leaves the list.
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 1);
  Realign();
}

void TWinControl::ShowControl(TControl*)
{
  // Passes the request up, with this control as the child to be shown. An override can react on
  // its level, for instance by turning to the page that holds the child.
  if (Parent())
    Parent()->ShowControl(this);
}

void TWinControl::RemoveControl(TControl* AControl)
{
  // The steps up to Remove still need the link to the parent: GetParentForm climbs it, and
  // Invalidate finds the window to mark through it. Just after that the lists and FParent are
  // cleared and the remaining children arranged.
  Perform(CM_CONTROLCHANGE, reinterpret_cast<WPARAM>(AControl), 0);
  if (auto* win = dynamic_cast<TWinControl*>(AControl))
  {
    if (TCustomForm* form = GetParentForm(this))
      form->DefocusControl(win, true);
    win->DestroyHandle();
  }
  else
    AControl->Invalidate();
  Remove(AControl);
  Realign();
}

// FControls holds all children in drawing order, FTabList the windowed ones in tab order. The two
// are sorted independently, and Remove has to clean both.
void TWinControl::Insert(TControl* AControl)
{
  FControls.push_back(AControl);
  if (auto* win = dynamic_cast<TWinControl*>(AControl))
    FTabList.push_back(win);
  AControl->FParent = this;
}

void TWinControl::Remove(TControl* AControl)
{
  FControls.erase(std::remove(FControls.begin(), FControls.end(), AControl), FControls.end());
  FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), AControl), FTabList.end());
  AControl->FParent = nullptr;
}

TControl* TWinControl::ControlAtPos(const TPoint& APos, bool AAllowDisabled, bool AAllowWinControls, bool AAllLevels)
{
  // The cheap tests come first. CM_HITTEST then asks the child itself, with the point in the
  // child's own coordinates, so a child may leave out parts of its rectangle.
  auto hit = [&](TControl* c) {
    if (!c->Visible() || (!AAllowDisabled && !c->Enabled()))
      return false;
    if (!c->BoundsRect().Contains(APos))
      return false;
    TPoint p(APos.X - c->Left(), APos.Y - c->Top());
    return c->Perform(CM_HITTEST, 0, PointToLParam(p)) != 0;
  };
  // Both searches run from the end of the list, where the uppermost control stands, so of two that
  // overlap the upper one is found.
  TControl* result = nullptr;
  // Windowed children lie above the windowless ones: look at them first when allowed.
  if (AAllowWinControls)
    for (auto it = FControls.rbegin(); it != FControls.rend() && !result; ++it)
      if (dynamic_cast<TWinControl*>(*it) && hit(*it))
        result = *it;
  if (!result)
    for (auto it = FControls.rbegin(); it != FControls.rend() && !result; ++it)
      if (!dynamic_cast<TWinControl*>(*it) && hit(*it))
        result = *it;
  // For the next level the point is moved by the child's position. When nothing inside is hit, the
  // child itself remains the answer.
  if (result && AAllLevels)
    if (auto* win = dynamic_cast<TWinControl*>(result))
      if (TControl* inner = win->ControlAtPos(TPoint(APos.X - win->Left(), APos.Y - win->Top()), AAllowDisabled,
              AAllowWinControls, true))
        result = inner;
  return result;
}

// Searches depth first: a match inside an earlier child comes before a later direct child of the
// same name. Case is ignored.
TControl* TWinControl::FindChildControl(const String& AName)
{
  for (TControl* c : FControls)
  {
    if (SameText(c->Name(), AName))
      return c;
    if (auto* win = dynamic_cast<TWinControl*>(c))
      if (TControl* found = win->FindChildControl(AName))
        return found;
  }
  return nullptr;
}

void TWinControl::GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot)
{
  // Just the children owned by ARoot are reported. Those of another owner are passed over, even
  // though they sit in this control.
  for (TControl* c : FControls)
    if (c->Owner() == ARoot)
      AProc(c);
}

void TWinControl::Loaded()
{
  inherited::Loaded();
  Realign();
}

void TWinControl::ReadState(TReader* AReader)
{
  // Each child that joins asks for an alignment. These requests are held back until all are read,
  // so no child is moved by the arrival of the next.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  inherited::ReadState(AReader);
}

// -- Alignment ---------------------------------------------------------------------------------

void TWinControl::DisableAlign()
{
  ++FAlignLevel;
}

void TWinControl::EnableAlign()
{
  // Calls nest, and the last one arranges only when a request came in meanwhile. A surplus call
  // does not take the counter below zero.
  if (FAlignLevel > 0 && --FAlignLevel == 0 && FControlState.Contains(csAlignmentNeeded))
    Realign();
}

void TWinControl::Realign()
{
  AlignControl(nullptr);
}

// Every request to arrange the children comes through here. It is dropped while arranging is under
// way, since the SetBounds calls made there lead back to this method, and noted in
// csAlignmentNeeded while alignment is disabled or the control is loading.
void TWinControl::AlignControl(TControl* AControl)
{
  if (FInAlign || ComponentState().Contains(csDestroying))
    return;
  if (FAlignLevel > 0 || ComponentState().Contains(csLoading))
  {
    FControlState.Include(csAlignmentNeeded);
    return;
  }
  FControlState.Exclude(csAlignmentNeeded);
  TRect r = GetClientRect();
  AlignControls(AControl, r);
}

void TWinControl::AdjustClientRect(TRect& ARect)
{
  ARect.Left += FPadding->Left();
  ARect.Top += FPadding->Top();
  ARect.Right -= FPadding->Right();
  ARect.Bottom -= FPadding->Bottom();
}

// Reference size for anchors. UpdateAnchorRules records it and DoAlign compares with it, so both
// have to take it from here, or anchored children would drift by the padding.
TPoint TWinControl::AlignParentSize()
{
  TRect r = GetClientRect();
  return TPoint(r.Width() - FPadding->Left() - FPadding->Right(), r.Height() - FPadding->Top() - FPadding->Bottom());
}

void TWinControl::AlignControls(TControl* AControl, TRect& ARect)
{
  if (!FControls.empty())
  {
    AdjustClientRect(ARect);
    // Also tells DoBoundsChange that the bounds come from alignment, so they do not become new
    // anchor origins.
    FInAlign = true;
    TLeaveGuard done([this] { FInAlign = false; });
    // Each pass cuts its strips from ARect and leaves the rest to the next. In 200 x 100, a top
    // child of height 20 and a left child of width 50 leave (50, 20) to (200, 100) for alClient.
    // Top and bottom come first and so get the full width.
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient, alCustom, alNone})
      DoAlign(align, ARect);
  }
  ControlsAligned();
  // Comes after the children have their places, because the size of an auto-sized control is
  // worked out from them.
  if (Showing())
    AdjustSize();
}

// For code that places children itself: bounds set within AProc change no anchor origin and start
// no alignment here. The former value is put back, not simply false, so the call may also be made
// during an alignment.
void TWinControl::RunAsAlignment(const std::function<void()>& AProc)
{
  bool saved = FInAlign;
  FInAlign = true;
  TLeaveGuard done([this, saved] { FInAlign = saved; });
  AProc();
}

void TWinControl::DoAlign(TAlign AAlign, TRect& ARect)
{
  std::vector<TControl*> list;
  // Hidden children give up their strip, but those without alignment are kept in the list, so a
  // hidden anchored control still follows its parent and stands right when shown.
  for (TControl* c : FControls)
    if (c->Align() == AAlign && (c->Visible() || AAlign == alNone))
      list.push_back(c);
  // Sorts the child nearest to the side first. Bottom and right edges are negated for that: edges
  // at 300 and 250 give -300 and -250, so the one at 300 is laid at the side.
  auto key = [AAlign](TControl* c) {
    switch (AAlign)
    {
    case alTop:
      return c->Top();
    case alBottom:
      return -(c->Top() + c->Height());
    case alLeft:
      return c->Left();
    case alRight:
      return -(c->Left() + c->Width());
    default:
      return 0;
    }
  };
  // Stable, so children with equal keys keep the order of the list, above all for the sides where
  // each key is 0. All places are read before the first child moves.
  std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
  TPoint parentSize = AlignParentSize();
  for (TControl* c : list)
    ArrangeControl(c, parentSize, AAlign, ARect);
}

// ARect is the strip including the margins. A strip 30 high with margins of 3 above and below
// leaves 24 for the control; one smaller than its margins gives a size of 0 and not a negative
// one.
void TWinControl::SetAlignedBounds(TControl* AControl, const TRect& ARect)
{
  TRect r = ARect;
  if (AControl->AlignWithMargins())
  {
    TMargins* m = AControl->Margins();
    r = TRect(r.Left + m->Left(), r.Top + m->Top(), r.Right - m->Right(), r.Bottom - m->Bottom());
  }
  AControl->SetBounds(r.Left, r.Top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

namespace
{
// One axis of an anchored control: both sides anchored stretch it with the parent, the far side
// alone moves it, neither keeps it centred; the near side alone leaves it where it is.
void AnchorAxis(bool ANear, bool AFar, int32_t AOriginPos, int32_t AOriginSize, int32_t ADelta, int32_t& APos, int32_t& ASize)
{
  // With the position 10 and the size 80 in a parent that grew by 40, both sides anchored give 10
  // and 120, the far side alone 50 and 80, and neither 30 and 80.
  if (AFar && ANear)
  {
    APos = AOriginPos;
    ASize = AOriginSize + ADelta;
  }
  else if (AFar)
    APos = AOriginPos + ADelta;
  else if (!ANear)
    APos = AOriginPos + ADelta / 2;
}
} // namespace

// Places one child and cuts the room it takes from ARect. For alignment the child keeps one
// measure, such as its height at the top, and takes the other from the rectangle.
void TWinControl::ArrangeControl(TControl* AControl, const TPoint& AParentSize, TAlign AAlign, TRect& ARect)
{
  TMargins* m = AControl->Margins();
  bool withMargins = AControl->AlignWithMargins();
  int32_t mh = withMargins ? m->Left() + m->Right() : 0;
  int32_t mv = withMargins ? m->Top() + m->Bottom() : 0;
  switch (AAlign)
  {
  case alTop:
  {
    int32_t h = AControl->Height() + mv;
    SetAlignedBounds(AControl, TRect(ARect.Left, ARect.Top, ARect.Right, ARect.Top + h));
    // The height is read again after the bounds were set, since constraints or auto size may have
    // changed it. The next child has to start at the real edge.
    ARect.Top += AControl->Height() + mv;
    break;
  }
  case alBottom:
  {
    int32_t h = AControl->Height() + mv;
    SetAlignedBounds(AControl, TRect(ARect.Left, ARect.Bottom - h, ARect.Right, ARect.Bottom));
    // Again the real height, so the strip above begins where this child ends.
    ARect.Bottom -= AControl->Height() + mv;
    break;
  }
  case alLeft:
  {
    int32_t w = AControl->Width() + mh;
    SetAlignedBounds(AControl, TRect(ARect.Left, ARect.Top, ARect.Left + w, ARect.Bottom));
    ARect.Left += AControl->Width() + mh;
    break;
  }
  case alRight:
  {
    int32_t w = AControl->Width() + mh;
    SetAlignedBounds(AControl, TRect(ARect.Right - w, ARect.Top, ARect.Right, ARect.Bottom));
    ARect.Right -= AControl->Width() + mh;
    break;
  }
  case alClient:
    // ARect is not cut, so several alClient children share the same area and lie over each other.
    SetAlignedBounds(AControl, ARect);
    break;
  default:
  {
    // Anchored: keep the distances of the anchored sides from the anchor origin.
    TPoint origin = AControl->AnchorParentSize();
    // Without a recorded parent size there is no growth to work out, and the child stays where it
    // is.
    if (origin.X <= 0 && origin.Y <= 0)
      break;
    TRect o = AControl->AnchorOrigin();
    TAnchors a = AControl->Anchors();
    // The growth counts from the recorded origin and not from the last size. So rounding, or a
    // parent that was very small for a while, does not add up: back at the old size the child has
    // its old bounds again.
    int32_t dx = AParentSize.X - origin.X, dy = AParentSize.Y - origin.Y;
    int32_t left = AControl->Left(), top = AControl->Top(), width = AControl->Width(), height = AControl->Height();
    AnchorAxis(a.Contains(akLeft), a.Contains(akRight), o.Left, o.Width(), dx, left, width);
    AnchorAxis(a.Contains(akTop), a.Contains(akBottom), o.Top, o.Height(), dy, top, height);
    AControl->SetBounds(left, top, width, height);
    break;
  }
  }
}

// Works out the outer size that just holds the children. It looks at right and lower edges alone,
// so room left free at the left and top stays.
bool TWinControl::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // Wraps the children that do not take their size from this control.
  bool any = false;
  int32_t right = 0, bottom = 0;
  for (TControl* c : FControls)
  {
    if (!c->Visible() || c->Align() == alClient)
      continue;
    any = true;
    int32_t mr = c->AlignWithMargins() ? c->Margins()->Right() : 0;
    int32_t mb = c->AlignWithMargins() ? c->Margins()->Bottom() : 0;
    right = std::max(right, c->Left() + c->Width() + mr);
    bottom = std::max(bottom, c->Top() + c->Height() + mb);
  }
  // With nothing to wrap, the size asked for stands; otherwise an empty container would shrink to
  // its padding.
  if (!any)
    return false;
  TRect client = GetClientRect();
  int32_t frameW = FWidth - client.Width(), frameH = FHeight - client.Height();
  // The edges are in client coordinates, so padding and frame are added: an edge at 90, padding of
  // 5 and a frame of 4 give a width of 99.
  ANewWidth = right + FPadding->Right() + frameW;
  ANewHeight = bottom + FPadding->Bottom() + frameH;
  return true;
}

// -- Scaling -----------------------------------------------------------------------------------

void TWinControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  if (M == D || D == 0)
    return;
  // Alignment waits until the control and all its children are scaled. Run in between, it would
  // mix new sizes of the one with old sizes of the others.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  FPadding->ChangeScale(M, D);
  TControl::ChangeScale(M, D, AIsDpiChange);
  // Goes over a copy, since handlers called by the scaling may add or remove children.
  for (TControl* c : std::vector<TControl*>(FControls))
    c->ChangeScale(M, D, AIsDpiChange);
}

void TWinControl::ScaleForPPI(int32_t ANewPPI)
{
  TControl::ScaleForPPI(ANewPPI);
}

// -- Focus -------------------------------------------------------------------------------------

bool TWinControl::CanFocus()
{
  if (ComponentState().Contains(csDestroying))
    return false;
  TWinControl* top = GetTopParent();
  if (!top || !top->IsTopLevelControl())
    return false;
  for (TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled())
      return false;
  return true;
}

bool TWinControl::Focused()
{
  return FHandle && GetFocus() == FHandle;
}

void TWinControl::SetFocus()
{
  if (!CanFocus())
    throw EInvalidOperation(L"Cannot focus a disabled or invisible window");
  // The top-level control hears of the new focus even when no window exists yet; the system's
  // focus can move only to a window.
  if (TWinControl* top = GetTopParent())
    top->SetFocusedControl(this);
  // The first step may already have moved the focus, so it is not set a second time.
  if (FHandle && GetFocus() != FHandle)
    ::SetFocus(FHandle);
}

int32_t TWinControl::TabOrder() const
{
  if (!Parent())
    return -1;
  auto& list = Parent()->FTabList;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// A negative value means the end, and one too large is cut to it. The position counts after the
// control has been taken out: moving A to 1 in A B C gives B A C.
void TWinControl::SetTabOrder(int32_t AValue)
{
  if (!Parent())
    return;
  auto& list = Parent()->FTabList;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end())
    return;
  list.erase(it);
  AValue = AValue < 0 ? static_cast<int32_t>(list.size()) : std::min<int32_t>(AValue, static_cast<int32_t>(list.size()));
  list.insert(list.begin() + AValue, this);
}

void TWinControl::SetTabStop(bool AValue)
{
  if (FTabStop == AValue)
    return;
  FTabStop = AValue;
  // Keeps the style of an existing window in step; a later window gets it from CreateParams.
  if (FHandle)
  {
    LONG style = GetWindowLongW(FHandle, GWL_STYLE);
    SetWindowLongW(FHandle, GWL_STYLE, AValue ? style | WS_TABSTOP : style & ~WS_TABSTOP);
  }
  Perform(CM_TABSTOPCHANGED);
}

// Each control is followed at once by all below it, so the result is the order in which Tab walks
// through nested containers.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& AList)
{
  for (TWinControl* c : FTabList)
  {
    AList.push_back(c);
    c->GetTabOrderList(AList);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* ACurrent, bool AGoForward, bool ACheckTabStop, bool ACheckParent)
{
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty())
    return nullptr;
  int32_t count = static_cast<int32_t>(list.size());
  auto it = std::find(list.begin(), list.end(), ACurrent);
  // When ACurrent is not in the list, the start is chosen so that the first step lands on the
  // first control going forward, (count - 1 + 1) % count = 0, or on the last going back.
  int32_t start = it == list.end() ? (AGoForward ? count - 1 : 0) : static_cast<int32_t>(it - list.begin());
  int32_t i = start;
  for (int32_t step = 0; step < count; ++step)
  {
    // Wraps round at both ends; count is added on the way back so that the number stays positive
    // before the remainder is taken.
    i = AGoForward ? (i + 1) % count : (i + count - 1) % count;
    TWinControl* c = list[i];
    // Back at the start after a full round: no other control can take the focus.
    if (c == ACurrent)
      break;
    if ((!ACheckTabStop || c->TabStop()) && (!ACheckParent || c->Parent() == this) && c->CanFocus())
      return c;
  }
  return nullptr;
}

void TWinControl::SelectNext(TWinControl* ACurrent, bool AGoForward, bool ACheckTabStop)
{
  if (TWinControl* next = FindNextControl(ACurrent, AGoForward, ACheckTabStop, false))
    next->SetFocus();
}

void TWinControl::DoEnter()
{
  if (OnEnter)
    OnEnter(this);
}

void TWinControl::DoExit()
{
  if (OnExit)
    OnExit(this);
}

// -- Keys --------------------------------------------------------------------------------------

void TWinControl::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (OnKeyDown)
    OnKeyDown(this, AKey, AShift);
}

void TWinControl::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  if (OnKeyUp)
    OnKeyUp(this, AKey, AShift);
}

void TWinControl::KeyPress(Char& AKey)
{
  if (OnKeyPress)
    OnKeyPress(this, AKey);
}

namespace
{
// Runs a key step of the form (when it previews keys) and then the control's own; true when
// one of them took the key (set it to 0).
template <class K, class F, class C>
bool PreviewedKey(TWinControl* AControl, TMessage& AMessage, const F& AFormStep, const C& AOwnStep)
{
  K key = static_cast<K>(AMessage.WParam);
  TCustomForm* form = GetParentForm(AControl);
  // The form does not preview its own keys, which would then reach its handlers twice.
  if (form && form != static_cast<TControl*>(AControl) && form->KeyPreview())
  {
    AFormStep(form, key);
    if (key == 0)
      return true;
  }
  AOwnStep(key);
  // A handler may also replace the key by another; the new value goes into the message, so the
  // default handling works with it.
  AMessage.WParam = key;
  return key == 0;
}
} // namespace

bool TWinControl::DoKeyDown(TMessage& AMessage)
{
  TShiftState shift = KeyboardStateToShiftState();
  return PreviewedKey<uint16_t>(
      this, AMessage, [&](TCustomForm* F, uint16_t& K) { F->PreviewKeyDown(K, shift); },
      [&](uint16_t& K) { KeyDown(K, shift); });
}

bool TWinControl::DoKeyUp(TMessage& AMessage)
{
  TShiftState shift = KeyboardStateToShiftState();
  return PreviewedKey<uint16_t>(
      this, AMessage, [&](TCustomForm* F, uint16_t& K) { F->PreviewKeyUp(K, shift); }, [&](uint16_t& K) { KeyUp(K, shift); });
}

bool TWinControl::DoKeyPress(TMessage& AMessage)
{
  return PreviewedKey<Char>(
      this, AMessage, [](TCustomForm* F, Char& K) { F->PreviewKeyPress(K); }, [&](Char& K) { KeyPress(K); });
}

// Offers a key to the parents, to the form's shortcuts and, for dialog keys, to the form, in that
// order. The result is 1 from the start, so each early return reports the key as taken; just the
// last line says that it is still free.
void TWinControl::CNKeyDown(TMessage& AMessage)
{
  AMessage.Result = 1;
  uint16_t key = static_cast<uint16_t>(AMessage.WParam);
  // A parent may take the key for its child.
  if (Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0)
    return;
  // A shortcut of the form's action lists comes before the dialog keys.
  if (IsMenuKey(AMessage))
    return;
  LRESULT mask = 0;
  // Finds the bit with which a control claims this key in its answer to WM_GETDLGCODE. Other keys
  // leave the mask at 0 and are no dialog keys.
  switch (key)
  {
  case VK_TAB:
    mask = DLGC_WANTTAB;
    break;
  case VK_LEFT:
  case VK_RIGHT:
  case VK_UP:
  case VK_DOWN:
    mask = DLGC_WANTARROWS;
    break;
  case VK_RETURN:
  case VK_EXECUTE:
  case VK_ESCAPE:
  case VK_CANCEL:
    mask = DLGC_WANTALLKEYS;
    break;
  default:
    break;
  }
  // The form gets the key only when the control claims it in neither way. A control that answers
  // DLGC_WANTTAB keeps the Tab key for itself, and the form does not move the focus.
  if (mask != 0 && Perform(CM_WANTSPECIALKEY, key) == 0 && (Perform(WM_GETDLGCODE) & mask) == 0)
    if (TCustomForm* form = GetParentForm(this))
      if (form->Perform(CM_DIALOGKEY, key, AMessage.LParam) != 0)
        return;
  AMessage.Result = 0;
}

bool TWinControl::IsMenuKey(TMessage& AMessage)
{
  if (ComponentState().Contains(csDesigning))
    return false;
  TCustomForm* form = GetParentForm(this);
  return form && form->IsShortCut(AMessage);
}

// -- Mouse routing -----------------------------------------------------------------------------

bool TWinControl::IsControlMouseMsg(TMessage& AMessage)
{
  TControl* target = nullptr;
  TControl* capture = GetCaptureControl();
  TPoint p(ClientX(AMessage.LParam), ClientY(AMessage.LParam));
  if (capture && capture->Parent() == this && !dynamic_cast<TWinControl*>(capture))
    target = capture;
  else if (!capture && (GetCapture() == nullptr || GetCapture() == FHandle))
    target = ControlAtPos(p, false);
  if (!target)
    return false;
  // The child gets the point in its own coordinates: (45, 20) on a child at (40, 15) arrives as
  // (5, 5).
  TPoint local(p.X - target->Left(), p.Y - target->Top());
  AMessage.Result = target->Perform(AMessage.Msg, AMessage.WParam, PointToLParam(local));
  return true;
}

// -- Painting ----------------------------------------------------------------------------------

void TWinControl::SetDoubleBuffered(bool AValue)
{
  SetOwnValue(this, FDoubleBuffered, FParentDoubleBuffered, AValue, CM_DOUBLEBUFFEREDCHANGED);
}

void TWinControl::SetParentDoubleBuffered(bool AValue)
{
  SetTakesParents(FDoubleBuffered, FParentDoubleBuffered, AValue, Parent() != nullptr, Parent() && Parent()->DoubleBuffered());
}

void TWinControl::Invalidate()
{
  if (FHandle)
    InvalidateRect(FHandle, nullptr, !FControlStyle.Contains(csOpaque));
}

void TWinControl::Update()
{
  if (FHandle)
    UpdateWindow(FHandle);
}

// Lets the procedure behind the window paint into ADC, which suits system controls. TCustomControl
// overrides this to call Paint.
void TWinControl::PaintWindow(HDC ADC)
{
  TMessage message{WM_PAINT, reinterpret_cast<WPARAM>(ADC), 0, 0};
  DefaultHandler(message);
}

// Draws the windowless children from bottom to top, each with its own origin and clipped to its
// bounds. A nil AFirst draws all, otherwise drawing starts at that child. The loop uses a copy of
// the list, since painting runs handlers.
void TWinControl::PaintControls(HDC ADC, TControl* AFirst)
{
  bool started = AFirst == nullptr;
  for (TControl* c : std::vector<TControl*>(FControls))
  {
    if (!started)
    {
      if (c != AFirst)
        continue;
      started = true;
    }
    if (dynamic_cast<TWinControl*>(c) || !c->Visible())
      continue;
    RECT clip;
    // With nothing left to paint on, no later child can show either.
    if (GetClipBox(ADC, &clip) == NULLREGION)
      break;
    RECT bounds = c->BoundsRect(), common;
    if (!IntersectRect(&common, &clip, &bounds))
      continue;
    int saved = SaveDC(ADC);
    // Runs after each child, so the next one starts from the parent's origin and clipping.
    TLeaveGuard restore([&] { RestoreDC(ADC, saved); });
    MoveWindowOrg(ADC, c->Left(), c->Top());
    IntersectClipRect(ADC, 0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(ADC), 0);
  }
}

void TWinControl::PaintHandler(TMessage& AMessage)
{
  HDC dc = reinterpret_cast<HDC>(AMessage.WParam);
  PAINTSTRUCT ps{};
  // A context handed over in WParam belongs to the caller and is just used; BeginPaint and
  // EndPaint are for the window's own paint message.
  bool own = dc == nullptr;
  if (own)
    dc = BeginPaint(FHandle, &ps);
  TLeaveGuard end([&] {
    if (own)
      EndPaint(FHandle, &ps);
  });
  // The state is restored before the children are drawn, because the areas cut out for the opaque
  // ones have to be open again for them.
  int saved = SaveDC(dc);
  {
    TLeaveGuard restore([&] { RestoreDC(dc, saved); });
    // Opaque windowless children paint their own area.
    for (TControl* c : FControls)
      if (!dynamic_cast<TWinControl*>(c) && c->Visible() && c->ControlStyle().Contains(csOpaque))
        ExcludeClipRect(dc, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
    PaintWindow(dc);
  }
  PaintControls(dc, nullptr);
}

void TWinControl::WMPaint(TMessage& AMessage)
{
  // A context in WParam means that a buffer or a copy is being painted already. This ends the
  // recursion, as the WM_PAINT performed below comes back here with the buffer's context.
  if (AMessage.WParam || !FDoubleBuffered)
  {
    PaintHandler(AMessage);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(FHandle, &ps);
  TLeaveGuard end([&] { EndPaint(FHandle, &ps); });
  // Only the update rectangle is buffered: a small invalidation of a large window neither
  // makes a bitmap of the whole client area nor copies it back.
  const RECT update = ps.rcPaint;
  if (IsRectEmpty(&update))
    return;
  // An update from (100, 50) to (160, 90) needs a bitmap of 60 x 40.
  const int32_t width = update.right - update.left, height = update.bottom - update.top;
  HDC memDC = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(memDC, bitmap);
  // The bitmap has to leave the context before it can be deleted. This guard was made after the
  // one for EndPaint, so it runs before it.
  TLeaveGuard free([&] {
    SelectObject(memDC, old);
    DeleteObject(bitmap);
    DeleteDC(memDC);
  });
  // The control paints in client coordinates; the bitmap's origin is the update's corner.
  SetWindowOrgEx(memDC, update.left, update.top, nullptr);
  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memDC), reinterpret_cast<LPARAM>(memDC));
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(memDC), 0);
  // Both contexts use client coordinates here, so source and target have the same corner.
  BitBlt(dc, update.left, update.top, width, height, memDC, update.left, update.top, SRCCOPY);
}

// Draws the background, the control with its windowless children and then the windowed ones, which
// paint in windows of their own and would be missing from the copy otherwise.
void TWinControl::PaintTo(HDC ADC, int32_t X, int32_t Y)
{
  FControlState.Include(csPaintCopy);
  int saved = SaveDC(ADC);
  TLeaveGuard restore([&] {
    RestoreDC(ADC, saved);
    FControlState.Exclude(csPaintCopy);
  });
  MoveWindowOrg(ADC, X, Y);
  TRect client = GetClientRect();
  IntersectClipRect(ADC, 0, 0, client.Width(), client.Height());
  Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(ADC), 0);
  Perform(WM_PAINT, reinterpret_cast<WPARAM>(ADC), 0);
  // Each child moves the origin further from where it is now, so the positions of nested controls
  // add up.
  for (TControl* c : FControls)
    if (auto* win = dynamic_cast<TWinControl*>(c); win && win->Visible())
      win->PaintTo(ADC, win->Left(), win->Top());
}

void TWinControl::SetZOrderPosition(int32_t APosition)
{
  // The base class moves the control in the parent's list; the rest takes the place of the window
  // from that list.
  TControl::SetZOrderPosition(APosition);
  if (!FHandle || !Parent())
    return;
  // The window goes behind the next windowed sibling in the list (or to the bottom).
  auto& list = Parent()->FControls;
  auto it = std::find(list.begin(), list.end(), this);
  HWND after = HWND_BOTTOM;
  for (auto next = it + 1; next != list.end(); ++next)
    if (auto* win = dynamic_cast<TWinControl*>(*next); win && win->HandleAllocated())
    {
      after = win->FHandle;
      // SetWindowPos puts the window behind "after": the list runs bottom to top.
      HWND prev = GetWindow(after, GW_HWNDNEXT);
      (void)prev;
      break;
    }
  if (after == HWND_BOTTOM)
    SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  else
    SetWindowPos(FHandle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// -- Messages ----------------------------------------------------------------------------------

bool DoControlMsg(HWND AControlHandle, TMessage& AMessage)
{
  TWinControl* control = FindControl(AControlHandle);
  if (!control)
    return false;
  // The offset CN_BASE keeps the message apart from the same one sent to the child's own window: a
  // WM_COMMAND about a button reaches the button's control as CN_BASE + WM_COMMAND.
  AMessage.Result = control->Perform(CN_BASE + AMessage.Msg, AMessage.WParam, AMessage.LParam);
  return true;
}

// The system sends a child's notifications to its parent window. This finds the child concerned,
// whose handle sits in a different place for each kind of message, and lets its control answer.
bool TWinControl::ReflectNotification(TMessage& AMessage)
{
  HWND child = nullptr;
  switch (AMessage.Msg)
  {
  case WM_COMMAND:
  case WM_HSCROLL:
  case WM_VSCROLL:
  case WM_VKEYTOITEM:
  case WM_CHARTOITEM:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORDLG:
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORLISTBOX:
  case WM_CTLCOLORMSGBOX:
  case WM_CTLCOLORSCROLLBAR:
  case WM_CTLCOLORSTATIC:
    // LParam is 0 for a menu command or the window's own scroll bar; such a message stays with
    // this control.
    child = reinterpret_cast<HWND>(AMessage.LParam);
    break;
  case WM_NOTIFY:
    if (AMessage.LParam)
      child = reinterpret_cast<NMHDR*>(AMessage.LParam)->hwndFrom;
    break;
  case WM_DRAWITEM:
    if (AMessage.LParam)
      child = reinterpret_cast<DRAWITEMSTRUCT*>(AMessage.LParam)->hwndItem;
    break;
  case WM_DELETEITEM:
    if (AMessage.LParam)
      child = reinterpret_cast<DELETEITEMSTRUCT*>(AMessage.LParam)->hwndItem;
    break;
  case WM_COMPAREITEM:
    if (AMessage.LParam)
      child = reinterpret_cast<COMPAREITEMSTRUCT*>(AMessage.LParam)->hwndItem;
    break;
  case WM_MEASUREITEM:
    // This structure names the control by its ID alone, so the window is looked up among the
    // children.
    if (AMessage.LParam)
      child = GetDlgItem(FHandle, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(AMessage.LParam)->CtlID));
    break;
  default:
    break;
  }
  // Notifications of windows that are no controls take the ordinary way.
  return child && child != FHandle && DoControlMsg(child, AMessage);
}

// Goes on to the procedure CreateWnd kept, either DefWindowProcW or that of the system control.
// Without a window the base class answers from the fields.
void TWinControl::DefaultHandler(TMessage& AMessage)
{
  if (FHandle && FDefWndProc)
  {
    AMessage.Result = CallWindowProcW(FDefWndProc, FHandle, AMessage.Msg, AMessage.WParam, AMessage.LParam);
    return;
  }
  TControl::DefaultHandler(AMessage);
}

void TWinControl::WMGesture(TMessage& AMessage)
{
  const auto handle = reinterpret_cast<HGESTUREINFO>(AMessage.LParam);
  GESTUREINFO info{};
  // The system refuses the record unless its size is filled in.
  info.cbSize = sizeof(info);
  TGestureEventInfo eventInfo;
  // Begin and end of a sequence, and a record the system will not give (Wine gives none), go to
  // the default handling, which also closes the handle.
  if (GetGestureInfo(handle, &info) &&
      GestureInfoToEventInfo(info, [this](const TPoint& P) { return ScreenToClient(P); }, eventInfo))
  {
    bool handled = false;
    DoGesture(eventInfo, handled);
    if (handled)
    {
      // A handled gesture does not reach the default handling, so the handle has to be closed
      // here.
      CloseGestureInfoHandle(handle);
      AMessage.Result = 0;
      return;
    }
  }
  DefaultHandler(AMessage);
}

// Handles what concerns the window: painting, bounds, focus, keys and the news passed on to the
// children. A case that returns ends the message; the others go on to TControl::WndProc and from
// there to the default handling.
void TWinControl::WndProc(TMessage& AMessage)
{
  // A child window's notification goes to the child's control first.
  if (ReflectNotification(AMessage))
    return;
  switch (AMessage.Msg)
  {
  case WM_PAINT:
    WMPaint(AMessage);
    return;
  case WM_ERASEBKGND:
    // A system control erases its background itself.
    if (FDefWndProc && FDefWndProc != &DefWindowProcW)
      break;
    if (!FControlStyle.Contains(csOpaque))
    {
      HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(FColor)));
      RECT r = GetClientRect();
      FillRect(reinterpret_cast<HDC>(AMessage.WParam), &r, brush);
      DeleteObject(brush);
    }
    // Tells the system that the background is done; an opaque control gets this answer without
    // anything being drawn.
    AMessage.Result = 1;
    return;
  case WM_SIZE:
  case WM_MOVE:
    // The default handling runs first, and the fields are then read from where the window really
    // is.
    DefaultHandler(AMessage);
    UpdateBoundsFromWindow();
    return;
  case WM_WINDOWPOSCHANGED:
    DefaultHandler(AMessage);
    UpdateBoundsFromWindow();
    return;
  case WM_SETFOCUS:
    // Reports a focus that came from the system as well, such as by a click into a system control,
    // which did not pass through SetFocus.
    if (TWinControl* top = GetTopParent())
      top->SetFocusedControl(this);
    DefaultHandler(AMessage);
    return;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
    if (!DoKeyDown(AMessage))
      DefaultHandler(AMessage);
    return;
  case WM_KEYUP:
  case WM_SYSKEYUP:
    if (!DoKeyUp(AMessage))
      DefaultHandler(AMessage);
    return;
  case WM_CHAR:
    if (!DoKeyPress(AMessage))
      DefaultHandler(AMessage);
    return;
  case CN_KEYDOWN:
  case CN_SYSKEYDOWN:
    CNKeyDown(AMessage);
    return;
  case CN_CHAR:
    // As in CNKeyDown, 1 stands for each early return. A control that wants characters keeps them;
    // for any other the form looks for a matching mnemonic.
    AMessage.Result = 1;
    if ((Perform(WM_GETDLGCODE) & DLGC_WANTCHARS) == 0)
      if (TCustomForm* form = GetParentForm(this))
        if (form->Perform(CM_DIALOGCHAR, AMessage.WParam, AMessage.LParam) != 0)
          return;
    AMessage.Result = 0;
    return;
  case CN_SYSCHAR:
    // Alt with a character: the mnemonic of a control on the form.
    AMessage.Result = 0;
    // Alt with the space bar opens the window's system menu and is left to the system.
    if (AMessage.WParam != VK_SPACE)
      if (TCustomForm* form = GetParentForm(this))
        if (form->Perform(CM_DIALOGCHAR, AMessage.WParam, AMessage.LParam) != 0)
          AMessage.Result = 1;
    return;
  case CM_FOCUSCHANGED:
    // Every control below hears where the focus went.
    for (TControl* c : std::vector<TControl*>(FControls))
      c->Perform(AMessage.Msg, AMessage.WParam, AMessage.LParam);
    return;
  case CM_ENTER:
    DoEnter();
    return;
  case CM_EXIT:
    DoExit();
    return;
  case CM_DIALOGKEY:
  case CM_DIALOGCHAR:
    // Children may take a dialog key or an accelerator.
    for (TControl* c : std::vector<TControl*>(FControls))
    {
      AMessage.Result = c->Perform(AMessage.Msg, AMessage.WParam, AMessage.LParam);
      if (AMessage.Result != 0)
        return;
    }
    return;
  case CM_CHILDKEY:
    // Climbs from parent to parent until one overrides this and takes the key. At the top the
    // result stays 0.
    if (Parent())
      AMessage.Result = Parent()->Perform(CM_CHILDKEY, AMessage.WParam, AMessage.LParam);
    return;
  case WM_GESTURE:
    WMGesture(AMessage);
    return;
  case WM_MOUSEWHEEL:
  case WM_MOUSEHWHEEL:
  {
    // Unhandled, the system's default passes the wheel on to the parent window.
    TShiftState shift = KeysToShiftState(GET_KEYSTATE_WPARAM(AMessage.WParam));
    if (AMessage.Msg == WM_MOUSEHWHEEL)
      shift.Include(ssHorizontal);
    // Packed as MouseWheelHandler unpacks it. The cast keeps the bits of a negative turn: -120
    // goes in as 0xFF88.
    WPARAM wheel = MAKEWPARAM(ShiftStateToWord(shift), static_cast<uint16_t>(GET_WHEEL_DELTA_WPARAM(AMessage.WParam)));
    if (Perform(CM_MOUSEWHEEL, wheel, AMessage.LParam) != 0)
    {
      AMessage.Result = 1;
      return;
    }
    DefaultHandler(AMessage);
    return;
  }
  case CM_FONTCHANGED:
    // The system control gets the new font and redraws. The children hear of it next and take it
    // when they follow their parent's font.
    if (FHandle && FDefWndProc != &DefWindowProcW)
      SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), TRUE);
    for (TControl* c : FControls)
      c->Perform(CM_PARENTFONTCHANGED);
    FontChanged();
    return;
  case CM_COLORCHANGED:
    for (TControl* c : FControls)
      c->Perform(CM_PARENTCOLORCHANGED);
    Invalidate();
    return;
  case CM_SHOWHINTCHANGED:
    for (TControl* c : FControls)
      c->Perform(CM_PARENTSHOWHINTCHANGED);
    return;
  case CM_BIDIMODECHANGED:
    for (TControl* c : FControls)
      c->Perform(CM_PARENTBIDIMODECHANGED);
    Invalidate();
    return;
  case CM_VISIBLECHANGED:
    UpdateShowing();
    return;
  case CM_ENABLEDCHANGED:
    if (FHandle)
      EnableWindow(FHandle, FEnabled);
    Invalidate();
    return;
  case CM_TEXTCHANGED:
    if (FHandle)
      SetWindowTextW(FHandle, FText.c_str());
    Invalidate();
    return;
  case CM_RECREATEWND:
    RecreateWnd();
    return;
  case WM_SETCURSOR:
    // Deals with the client area of this very window. The screen's cursor comes first, then that
    // of the windowless child under the mouse, then the control's own; when all are crDefault, the
    // system shows the cursor of the window class.
    if (reinterpret_cast<HWND>(AMessage.WParam) == FHandle && LOWORD(AMessage.LParam) == HTCLIENT && Screen)
    {
      TCursor cursor = Screen->Cursor();
      if (cursor == crDefault)
      {
        POINT p;
        GetCursorPos(&p);
        ::ScreenToClient(FHandle, &p);
        TControl* control = GetCaptureControl();
        // A windowless child that holds the mouse keeps its cursor even while the mouse is outside
        // it.
        if (!control || control->Parent() != this)
          control = ControlAtPos(TPoint(p.x, p.y), false);
        cursor = control ? control->Cursor() : crDefault;
        if (cursor == crDefault)
          cursor = Cursor();
      }
      if (cursor != crDefault)
      {
        ::SetCursor(Screen->Cursors(cursor));
        AMessage.Result = 1;
        return;
      }
    }
    break;
  default:
    if (IsMouseMessage(AMessage.Msg))
    {
      // A windowless child that takes the message ends it here, so a press on it does not move the
      // focus to this control.
      if (IsControlMouseMsg(AMessage))
        return;
      // A press on the control focuses it first when it is focusable.
      if ((AMessage.Msg == WM_LBUTTONDOWN || AMessage.Msg == WM_LBUTTONDBLCLK) && FTabStop && !Focused() && CanFocus())
        SetFocus();
    }
    break;
  }
  TControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TControlCanvas

void TControlCanvas::BeforeDestruction()
{
  FreeHandle();
  inherited::BeforeDestruction();
}

// Lends a context to the canvas while APaint runs. The canvas lets go of it before it is unlocked,
// also after an exception, because the context belongs to the caller. Font and brush colour are
// set anew on each run, so changes made while painting do not last.
void TControlCanvas::PaintOn(HDC ADC, const std::function<void()>& APaint)
{
  Lock();
  TLeaveGuard unlock([this] {
    SetHandle(nullptr);
    Unlock();
  });
  SetHandle(ADC);
  SetFont(FControl->Font());
  Brush()->SetColor(FControl->Color());
  APaint();
}

// Gets a context for drawing outside a paint message. A windowless control borrows one of its
// parent's window. Without a window the canvas stays without a handle.
void TControlCanvas::CreateHandle()
{
  if (!FControl)
    return;
  TWinControl* window = dynamic_cast<TWinControl*>(FControl);
  bool windowless = window == nullptr;
  if (windowless)
    window = FControl->Parent();
  if (!window || !window->HandleAllocated())
    return;
  FWindow = window->Handle();
  FOwnDC = GetDCEx(FWindow, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
  if (windowless)
  {
    // Makes the control's corner the point (0, 0): for a control at left 40 the origin is -40. The
    // clipping after it counts from that corner and keeps the drawing off the neighbours.
    SetWindowOrgEx(FOwnDC, -FControl->Left(), -FControl->Top(), nullptr);
    IntersectClipRect(FOwnDC, 0, 0, FControl->Width(), FControl->Height());
  }
  SetHandle(FOwnDC);
}

void TControlCanvas::FreeHandle()
{
  // Copied and cleared first; the canvas then gives up the handle, and the context is released
  // last, with the window it came from. For a context lent by PaintOn, FOwnDC is nil and nothing
  // is released.
  HDC own = FOwnDC;
  HWND window = FWindow;
  FOwnDC = nullptr;
  FWindow = nullptr;
  if (HandleAllocated())
    TCanvas::FreeHandle();
  if (own)
    ReleaseDC(window, own);
}

// ---------------------------------------------------------------------------------------------
// TCustomControl and TGraphicControl

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner)
{
  FCanvas = New<TControlCanvas>(this);
}

TCustomControl::~TCustomControl()
{
  FCanvas->Free();
}

void TCustomControl::PaintWindow(HDC ADC)
{
  FCanvas->PaintOn(ADC, [this] { Paint(); });
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner)
{
  FCanvas = New<TControlCanvas>(this);
}

TGraphicControl::~TGraphicControl()
{
  FCanvas->Free();
}

void TGraphicControl::WndProc(TMessage& AMessage)
{
  // PaintControls and PaintTo send this with the context in WParam, its origin and clipping
  // already set to the control.
  if (AMessage.Msg == WM_PAINT && AMessage.WParam)
  {
    FCanvas->PaintOn(reinterpret_cast<HDC>(AMessage.WParam), [this] { Paint(); });
    return;
  }
  TControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner)
{
  SetVisible(false);
  FColor = clInfoBk;
  FFont->SetColor(clInfoText);
  if (Screen)
    FFont->Assign(Screen->HintFont());
  // Paint fills the whole client area, so erasing beforehand would just flicker.
  FControlStyle.Include(csOpaque);
}

void THintWindow::CreateParams(TCreateParams& AParams)
{
  TCustomControl::CreateParams(AParams);
  AParams.Style = WS_POPUP | WS_BORDER;
  // The window shows above the others, has no taskbar button and does not take the activation from
  // the window the user works in.
  AParams.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  AParams.WndParent = Application ? Application->Handle() : nullptr;
  AParams.WindowClass.style |= CS_SAVEBITS;
}

TRect THintWindow::CalcHintRect(int32_t AMaxWidth, const String& AHint, void*)
{
  // DT_CALCRECT measures without drawing: the width shrinks to the longest line and the height
  // grows with the lines. The other flags have to match those in Paint, or the text would break
  // differently there. A measured 100 x 26 gives 106 x 30.
  RECT r{0, 0, AMaxWidth > 0 ? AMaxWidth : 300, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  DrawTextW(dc, AHint.c_str(), -1, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Room for the border and a little space around the text.
  return TRect(0, 0, r.right + 6, r.bottom + 4);
}

void THintWindow::ActivateHint(const TRect& ARect, const String& AHint)
{
  SetText(AHint);
  TRect r = ARect;
  // Keep the hint on the monitor of its point.
  if (Screen)
  {
    TRect work = Screen->MonitorFromPoint(r.TopLeft())->WorkareaRect();
    // Moves the hint without changing its size: with the work area ending at 1920, a hint from
    // 1850 to 2000 goes to 1770 to 1920. Left and top are checked last, so a hint too large for
    // the monitor still shows its beginning.
    if (r.Right > work.Right)
      r = TRect(work.Right - r.Width(), r.Top, work.Right, r.Bottom);
    if (r.Bottom > work.Bottom)
      r = TRect(r.Left, work.Bottom - r.Height(), r.Right, work.Bottom);
    if (r.Left < work.Left)
      r = TRect(work.Left, r.Top, work.Left + r.Width(), r.Bottom);
    if (r.Top < work.Top)
      r = TRect(r.Left, work.Top, r.Right, work.Top + r.Height());
  }
  SetBounds(r.Left, r.Top, r.Width(), r.Height());
  HandleNeeded();
  SetWindowPos(FHandle, HWND_TOPMOST, r.Left, r.Top, r.Width(), r.Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // Written directly, because SetVisible would send the message that runs UpdateShowing, while
  // SetWindowPos has already shown the window.
  FVisible = true;
  Invalidate();
}

void THintWindow::ReleaseHandle()
{
  // Hiding destroys the window; the next ActivateHint makes a new one through HandleNeeded.
  FVisible = false;
  DestroyHandle();
}

void THintWindow::Paint()
{
  TRect r = GetClientRect();
  Canvas()->Brush()->SetColor(FColor);
  Canvas()->FillRect(r);
  r = TRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
  Canvas()->Font()->SetColor(clInfoText);
  RECT rr = r;
  SetBkMode(Canvas()->Handle(), TRANSPARENT);
  SetTextColor(Canvas()->Handle(), static_cast<COLORREF>(ColorToRGB(clInfoText)));
  DrawTextW(Canvas()->Handle(), FText.c_str(), -1, &rr, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

void THintWindow::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_NCHITTEST)
  {
    // Mouse messages go through to the window below, so the hint does not catch clicks or stand
    // between the mouse and its control.
    AMessage.Result = HTTRANSPARENT;
    return;
  }
  TCustomControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TCustomHint

TCustomHint::TCustomHint(TComponent* AOwner) : TComponent(AOwner)
{
}

void TCustomHint::BeforeDestruction()
{
  if (Application)
    Application->CustomHintDestroyed(this);
  HideHint();
  // The hint window was made without an owner, so nobody else frees it.
  FreeAndNil(FHintWindow);
  inherited::BeforeDestruction();
}

// The component's own texts win; what is missing comes from the control's hint, whose part before
// the bar is the title: "Save|Saves the file" gives "Save". A hint without a bar fills the title
// alone. Two equal texts are shown once.
String TCustomHint::HintText(TControl* AControl) const
{
  String title = FTitle;
  String description = FDescription;
  if (AControl)
  {
    const String& hint = AControl->Hint();
    if (title.empty())
      title = hint.substr(0, hint.find(L'|'));
    if (description.empty() && hint.find(L'|') != String::npos)
      description = GetLongHint(hint);
  }
  if (title.empty())
    return description;
  if (description.empty() || description == title)
    return title;
  return title + L"\r\n" + description;
}

bool TCustomHint::ShowHint(const TPoint& AScreenPos, TControl* AControl)
{
  const String text = HintText(AControl);
  // Nothing to say also ends a hint that is still showing.
  if (text.empty())
  {
    HideHint();
    return false;
  }
  if (!FHintWindow)
    FHintWindow = New<THintWindow>(nullptr);
  // Text breaks at half the width of the monitor's work area, 960 on one that is 1920 wide.
  const int32_t maxWidth = Screen ? Screen->MonitorFromPoint(AScreenPos)->WorkareaRect().Width() / 2 : 300;
  const TRect size = FHintWindow->CalcHintRect(maxWidth, text, nullptr);
  FHintWindow->ActivateHint(TRect(AScreenPos.X, AScreenPos.Y, AScreenPos.X + size.Width(), AScreenPos.Y + size.Height()), text);
  FShowing = true;
  return true;
}

bool TCustomHint::ShowHint(TControl* AControl)
{
  POINT p{};
  GetCursorPos(&p);
  // Placed below the cursor picture, which would cover the first line otherwise.
  return ShowHint(TPoint(p.x, p.y + (Screen ? Screen->CursorHeightMargin() : 16)), AControl);
}

void TCustomHint::HideHint()
{
  if (FHintWindow && FShowing)
    FHintWindow->ReleaseHandle();
  FShowing = false;
}

// ---------------------------------------------------------------------------------------------
// TMouse

TMouse::TMouse()
{
  // The system's drag rectangle is the drag threshold on either side.
  FDragThreshold = std::max(GetSystemMetrics(SM_CXDRAG), 1);
}

TPoint TMouse::CursorPos() const
{
  POINT p{};
  GetCursorPos(&p);
  return TPoint(p.x, p.y);
}

void TMouse::SetCursorPos(const TPoint& AValue)
{
  ::SetCursorPos(AValue.X, AValue.Y);
}

void TMouse::SetCapture(HWND AValue)
{
  // The capture now goes to a window as such, so a windowless control no longer holds it.
  CapturedControl = nullptr;
  if (AValue)
    ::SetCapture(AValue);
  else
    ReleaseCapture();
}

TControl* TMouse::CaptureControl() const
{
  return GetCaptureControl();
}

int32_t TMouse::WheelScrollLines() const
{
  // Stays at 3 when the system gives no answer. The setting for a whole page per step, the largest
  // unsigned value, comes back as -1.
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  return static_cast<int32_t>(lines);
}

// The system can take the capture away without this unit taking part, so CapturedControl is
// compared with the real capture on each call. It counts only while its parent's window holds the
// mouse and is dropped as soon as that no longer fits.
TControl* GetCaptureControl()
{
  HWND capture = GetCapture();
  if (!capture)
  {
    CapturedControl = nullptr;
    return nullptr;
  }
  // A windowless control holds the capture through its parent's window.
  if (CapturedControl && CapturedControl->Parent() && CapturedControl->Parent()->HandleAllocated() &&
      CapturedControl->Parent()->Handle() == capture)
    return CapturedControl;
  CapturedControl = nullptr;
  return FindControl(capture);
}

// The old capture ends in any case. The new control gets one only when a window exists to hold it:
// its own, or its parent's for a windowless control. No window is created for this.
void SetCaptureControl(TControl* AControl)
{
  ReleaseCapture();
  CapturedControl = nullptr;
  if (!AControl)
    return;
  if (auto* win = dynamic_cast<TWinControl*>(AControl))
  {
    if (win->HandleAllocated())
      SetCapture(win->Handle());
    return;
  }
  if (AControl->Parent() && AControl->Parent()->HandleAllocated())
  {
    CapturedControl = AControl;
    SetCapture(AControl->Parent()->Handle());
  }
}

TControl* FindVCLWindow(const TPoint& APos)
{
  HWND wnd = WindowFromPoint(APos);
  // The window under the point may belong to no control, such as the edit field inside a combo
  // box, so the search climbs to the first parent that does. At the end of the chain the handle is
  // 0, for which FindControl gives nil.
  while (wnd && !FindControl(wnd))
    wnd = GetParent(wnd);
  return FindControl(wnd);
}

TControl* FindDragTarget(const TPoint& APos, bool AAllowDisabled)
{
  // FindVCLWindow returns results of FindControl alone, so the object is a TWinControl and the
  // cast holds.
  TWinControl* window = static_cast<TWinControl*>(FindVCLWindow(APos));
  if (!window)
    return nullptr;
  TPoint local = window->ScreenToClient(APos);
  if (TControl* inner = window->ControlAtPos(local, AAllowDisabled))
    return inner;
  return window;
}

// ---------------------------------------------------------------------------------------------
// The window-to-control lookup

void RegisterControlWindow(HWND AHandle, TWinControl* AControl, TCustomForm* AForm)
{
  if (!AHandle || !AControl)
    return;
  // Exclusive because the map changes. The guard gives the lock back also when making the map or
  // an entry throws.
  AcquireSRWLockExclusive(&ControlWindowsLock);
  TLeaveGuard leave([] { ReleaseSRWLockExclusive(&ControlWindowsLock); });
  if (!ControlWindows)
    ControlWindows = new TControlWindows();
  (*ControlWindows)[AHandle] = {AControl, AForm};
}

void UnregisterControlWindow(HWND AHandle)
{
  // This runs for windows whose control was entered long before, possibly after the table is gone
  // at shutdown, so the pointer is checked under the lock.
  AcquireSRWLockExclusive(&ControlWindowsLock);
  if (ControlWindows)
    ControlWindows->erase(AHandle);
  ReleaseSRWLockExclusive(&ControlWindowsLock);
}

TWinControl* FindControl(HWND AHandle)
{
  TControlWindow entry;
  return Lookup(AHandle, entry) ? entry.Control : nullptr;
}

TCustomForm* FindControlForm(HWND AHandle)
{
  TControlWindow entry;
  return Lookup(AHandle, entry) ? entry.Form : nullptr;
}

// Does not stop at the first form: for a form placed inside another, the outer one replaces it in
// the result. The parent of a top-level window is the desktop, which ends the walk.
TCustomForm* FindTopLevelForm(HWND AHandle)
{
  TCustomForm* result = nullptr;
  HWND desktop = GetDesktopWindow();
  // Parent windows only: an owned popup is a top-level window of its own.
  for (HWND wnd = AHandle; wnd && wnd != desktop; wnd = GetAncestor(wnd, GA_PARENT))
    if (TCustomForm* form = FindControlForm(wnd))
      result = form;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Vcl_Controls_Initialization()
{
  Mouse = New<TMouse>();
}

void Vcl_Controls_Finalization()
{
  FreeAndNil(Mouse);
  AcquireSRWLockExclusive(&ControlWindowsLock);
  // The pointer is taken out under the lock and the table deleted outside it. A lookup that comes
  // later finds nil and answers that it knows no such window.
  TControlWindows* windows = ControlWindows;
  ControlWindows = nullptr;
  ReleaseSRWLockExclusive(&ControlWindowsLock);
  delete windows;
}
