// Module VYR.UI.Controls.Base, its windowed control base.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Controls.Base.Steps.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Core.Impl.Win32.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <algorithm>

using namespace VyrBaseSteps;

// ---------------------------------------------------------------------------------------------
// TCustomScalableControl

VYR_IMPLEMENT_CLASS(TCustomScalableControl, TCustomControl)

void TCustomScalableControl::ScaleForPPI(int32_t ANewPPI)
{
  Perform(CM_SCALECHANGING);
  // The guard sends the closing message even if scaling throws. TVYRCustomControl counts these
  // pairs, and a missing one would leave its refreshes suppressed.
  TLeaveGuard changed([this] { Perform(CM_SCALECHANGED); });
  TCustomControl::ScaleForPPI(ANewPPI);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomControl

VYR_IMPLEMENT_CLASS_F(TVYRCustomControl, TCustomScalableControl, &ComponentFactory<TVYRCustomControl>)

VYR_PUBLISHED_BEGIN(TVYRCustomControl)
  VYR_PROPERTY(AlignOrder).Default(0),
  VYR_PROPERTY(Margins).Stored<&TVYRCustomControl::IsMarginsStored>(),
  VYR_PROPERTY(Padding).Stored<&TVYRCustomControl::IsPaddingStored>(),
  VYR_PROPERTY(ParentColor).Default(true),
  VYR_PROPERTY(ParentFont).Default(true),
  VYR_PROPERTY(TabOrder).Default(-1),
  VYR_PROPERTY_FIELD(OnBoundsChanged, OnBoundsChanged),
  VYR_PROPERTY_FIELD(OnEndDock, OnEndDock),
  VYR_PROPERTY_FIELD(OnGetHint, OnGetHint),
  VYR_PROPERTY_FIELD(OnMouseWheel, OnMouseWheel),
  VYR_PROPERTY_FIELD(OnMouseWheelDown, OnMouseWheelDown),
  VYR_PROPERTY_FIELD(OnMouseWheelUp, OnMouseWheelUp),
  VYR_PROPERTY_FIELD(OnStartDock, OnStartDock),
VYR_PUBLISHED_END

TVYRCustomControl::TVYRCustomControl(TComponent* AOwner) : TCustomScalableControl(AOwner), FMargins(New<TVYRMargins>(3))
{
  FMargins->SetOnChange([this](TObject* Sender) { MarginsChangeHandler(Sender); });
  FPadding = CreatePadding();
  FPadding->SetOnChange([this](TObject* Sender) { PaddingChangeHandler(Sender); });
}

TVYRCustomControl::~TVYRCustomControl()
{
  FreeAndNil(FPadding);
  FreeAndNil(FMargins);
}

TVYRPadding* TVYRCustomControl::CreatePadding()
{
  return New<TVYRPadding>(0);
}

void TVYRCustomControl::AfterConstruction()
{
  // A descendant's CreatePadding is not reachable from the base's constructor: its padding
  // (another default, another class) takes over here, with any sides set meanwhile.
  TVYRPadding* padding = CreatePadding();
  // Both class and default value must match for the constructor's padding to stay; a descendant
  // may differ only in its default.
  if (padding->ClassType() == FPadding->ClassType() && padding->DefaultValue() == FPadding->DefaultValue())
    padding->Free();
  else
  {
    const int32_t d = FPadding->DefaultValue();
    // Sides are carried over only if one was changed. With an old default of 0 and a new one of 4,
    // an untouched 0, 0, 0, 0 is not copied and the padding stays at 4, while 0, 0, 8, 0 replaces
    // all four sides.
    if (FPadding->GetMargins() != TRect(d, d, d, d))
      padding->Assign(FPadding);
    std::swap(padding, FPadding);
    padding->Free();
    // Attached after Assign, so copying the sides does not set off a refresh of a control still
    // under construction.
    FPadding->SetOnChange([this](TObject* Sender) { PaddingChangeHandler(Sender); });
  }
  TCustomScalableControl::AfterConstruction();
  ApplyDefaultSize(this, FDefaultSize);
  // Applies the initial margins, for which no change event has fired; the handler ignores its
  // sender.
  MarginsChangeHandler(nullptr);
  UpdateTransparency();
}

void TVYRCustomControl::BeforeDestruction()
{
  // The class library's own step takes the control from its form and its parent: the control
  // marks itself as going, leaves its collection and only then lets the form defocus it.
  Destroying();
  RemoveFreeNotifications();
  LinkCollection(this, FResourceCollection, nullptr);
  if (Parent())
    if (TCustomForm* form = GetParentForm(this))
      form->DefocusControl(this, true);
  UnlinkControl(this);
  TCustomScalableControl::BeforeDestruction();
}

void TVYRCustomControl::SetAlignOrder(int32_t AValue)
{
  SetAlignOrderField(this, FAlignOrder, AValue);
}

void TVYRCustomControl::SetResourceCollection(TVYRCustomResourceCollection* AValue)
{
  LinkCollection(this, FResourceCollection, AValue);
}

void TVYRCustomControl::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  // When the collection itself reports the change, the styles are refreshed first, so the repaint
  // below uses their new values.
  if (ASender == FResourceCollection)
    ResourceCollectionChanged();
  ResourceChanged();
}

void TVYRCustomControl::ResourceChanged()
{
  // Changes during a rescale are dropped here, not queued; CMScaleChanged makes one call when the
  // outermost rescale ends.
  if (IsDestroying() || FScalingDepth > 0)
    return;
  // The opaque flag decides how the background is painted, so it is settled before the refresh.
  // The children are aligned last, since a padding change also arrives here and moves the client
  // rectangle.
  UpdateTransparency();
  FullRefresh();
  AlignControl(nullptr);
}

void TVYRCustomControl::ResourceCollectionChanged()
{
  TVYRStyle::Refresh(this);
}

void TVYRCustomControl::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  vyApplyColorSchemaForPublishedProperties(this, AValue);
}

void TVYRCustomControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  TCustomScalableControl::Notification(AComponent, AOperation);
  // Drops the reference when the collection is being destroyed, so that no dangling pointer stays
  // behind.
  if (AOperation == opRemove && AComponent == FResourceCollection && AComponent)
    SetResourceCollection(nullptr);
}

void TVYRCustomControl::SetTransparent(bool AValue)
{
  if (FTransparent == AValue)
    return;
  FTransparent = AValue;
  UpdateTransparency();
}

void TVYRCustomControl::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (FTransparent)
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

bool TVYRCustomControl::IsInScaling() const
{
  // Besides a running rescale, a control still loading with scaling flags pending counts as
  // scaling.
  return FScalingDepth > 0 || (ComponentState().Contains(csLoading) && !ScalingFlags().IsEmpty());
}

void TVYRCustomControl::MarginsChangeHandler(TObject*)
{
  // Alignment is held back until the margins have been updated, and the guard releases it on every
  // way out.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  TVYRControls::UpdateMargins(this, FMargins, CurrentPPI());
}

void TVYRCustomControl::PaddingChangeHandler(TObject*)
{
  ResourceChanged();
}

void TVYRCustomControl::BoundsChanged()
{
  if (OnBoundsChanged)
    OnBoundsChanged(this);
}

void TVYRCustomControl::DoGetHint(const TPoint& P, String& AHint)
{
  FireHint(OnGetHint, this, P, AHint);
}

void TVYRCustomControl::FullRefresh()
{
  // Nothing is refreshed while the form is loading; Loaded calls this again once the properties
  // are in.
  if (ComponentState().Contains(csLoading) || IsDestroying())
    return;
  BoundsChanged();
  AdjustSize();
  // With AutoSize the step above may have changed the size, so bounds worked out before it are
  // computed again. OnBoundsChanged handlers must therefore expect two calls for one refresh.
  if (AutoSize())
    BoundsChanged();
  DoFullRefresh();
  Invalidate();
}

void TVYRCustomControl::Loaded()
{
  TCustomScalableControl::Loaded();
  DoLoaded();
  FullRefresh();
}

void TVYRCustomControl::Resize()
{
  TCustomScalableControl::Resize();
  if (!IsDestroying())
    BoundsChanged();
}

void TVYRCustomControl::Invalidate()
{
  InvalidateRect(GetClientRect());
}

void TVYRCustomControl::InvalidateRect(const TRect& R)
{
  if (!IsDestroying())
    vyInvalidateRect(this, R, true);
}

TRect TVYRCustomControl::GetClientRect()
{
  // Handle() would create the window if there were none, so without one the stored size is used.
  if (HandleAllocated())
  {
    RECT r;
    ::GetClientRect(Handle(), &r);
    return TRect(r.left, r.top, r.right, r.bottom);
  }
  return TRect(0, 0, Width(), Height());
}

void TVYRCustomControl::AdjustClientRect(TRect& ARect)
{
  TCustomScalableControl::AdjustClientRect(ARect);
  // The content offset comes off first, then the padding scaled to the current DPI. A container of
  // 100 by 50 with all borders and a scaled padding of 4 leaves 5, 5, 95, 45.
  TRect offset = GetContentOffset();
  ARect = TRect(ARect.Left + offset.Left, ARect.Top + offset.Top, ARect.Right - offset.Right, ARect.Bottom - offset.Bottom);
  TRect padding = FPadding->GetScaledMargins(CurrentPPI());
  ARect = TRect(ARect.Left + padding.Left, ARect.Top + padding.Top, ARect.Right - padding.Right, ARect.Bottom - padding.Bottom);
}

void TVYRCustomControl::AlignControls(TControl*, TRect& ARect)
{
  TVYROrderedAlign::Apply(this, ARect);
}

void TVYRCustomControl::AdjustSize()
{
  // Resizing in the middle of an alignment would start another one from inside it.
  if (ControlState().Contains(csAligning))
    return;
  SetBounds(Left(), Top(), Width(), Height());
  TCustomScalableControl::AdjustSize();
}

void TVYRCustomControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  // ScaleForPPI sends the same pair of messages, so the two can nest: the depth then runs 1, 2, 1,
  // 0 and only the last step refreshes.
  Perform(CM_SCALECHANGING);
  TLeaveGuard changed([this] { Perform(CM_SCALECHANGED); });
  TCustomScalableControl::ChangeScale(M, D, AIsDpiChange);
  // Follows the inherited call so that CurrentPPI is already the new value. The depth is still
  // above zero here, so ResourceChanged calls caused by these two lines do nothing yet.
  SetTargetDPI(CurrentPPI());
  MarginsChangeHandler(nullptr);
}

void TVYRCustomControl::CMScaleChanging()
{
  // Only the outermost change saves the auto-size state; an inner one would overwrite it with the
  // state in force during scaling.
  if (++FScalingDepth == 1)
    TVYRControls::ScaleChanging(this, FSavedAutoSize);
}

void TVYRCustomControl::CMScaleChanged()
{
  // A changed message without its changing one would leave the depth below zero, and no later
  // rescale would refresh the control: it is ignored.
  if (FScalingDepth <= 0)
    return;
  // The depth is already zero when ResourceChanged runs, otherwise that call would return at once.
  if (--FScalingDepth == 0)
  {
    ResourceChanged();
    TVYRControls::ScaleChanged(this, FSavedAutoSize);
  }
}

void TVYRCustomControl::Paint()
{
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(GetClientRect());
}

void TVYRCustomControl::PaintWindow(HDC ADC)
{
  // A control that is not opaque needs what lies behind it drawn first, because its own painting
  // may not cover every pixel.
  if (!ControlStyle().Contains(csOpaque))
    vyDrawTransparentControlBackground(this, ADC, GetClientRect(), false);
  TCustomScalableControl::PaintWindow(ADC);
}

void TVYRCustomControl::SetFocusOnClick()
{
  if (!Focused())
    vySafeSetFocus(this);
}

void TVYRCustomControl::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // Focus moves before the inherited call, so mouse-down handlers run after the attempt to focus
  // the control.
  if (FFocusOnClick)
    SetFocusOnClick();
  TCustomScalableControl::MouseDown(AButton, AShift, X, Y);
}

bool TVYRCustomControl::IsMouseAtControl()
{
  if (!HandleAllocated() || !IsWindowVisible(Handle()))
    return false;
  // While the control holds the mouse capture, the pointer counts as being at it even outside its
  // bounds, as during a drag.
  if (GetCapture() == Handle())
    return true;
  return CursorHitsControl(this);
}

void TVYRCustomControl::MouseEnter()
{
  // Set before the event here and cleared after it in MouseLeave, so handlers of both events find
  // the flag true. UpdateCursor needs it as well.
  FMouseInControl = true;
  if (OnTrackedMouseEnter)
    OnTrackedMouseEnter(this);
  UpdateCursor();
}

void TVYRCustomControl::MouseLeave()
{
  if (OnTrackedMouseLeave)
    OnTrackedMouseLeave(this);
  FMouseInControl = false;
}

void TVYRCustomControl::UpdateCursor()
{
  // Windows asks for the cursor only when the mouse moves. Sending the message by hand shows a
  // changed cursor under a resting pointer.
  if (FMouseInControl && HandleAllocated() && !IsDestroying())
    Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

bool TVYRCustomControl::DoMouseWheelDown(TShiftState AShift, const TPoint& AMousePos)
{
  return MouseWheel(mwdDown, AShift, AMousePos);
}

bool TVYRCustomControl::DoMouseWheelUp(TShiftState AShift, const TPoint& AMousePos)
{
  return MouseWheel(mwdUp, AShift, AMousePos);
}

bool TVYRCustomControl::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  bool handled = false;
  const TMouseWheelUpDownEvent& event = ADirection == mwdUp ? OnMouseWheelUp : OnMouseWheelDown;
  if (event)
    event(this, AShift, AMousePos, handled);
  // Stays false without a handler, or if the handler does not claim the step, which tells the
  // caller the wheel was not used.
  return handled;
}

void TVYRCustomControl::WndProc(TMessage& AMessage)
{
  // The shared handler sees each message first; if it returns true, nothing below runs.
  if (TVYRControls::WndProc(this, AMessage))
    return;
  switch (AMessage.Msg)
  {
  case CM_SCALECHANGING:
    CMScaleChanging();
    return;
  case CM_SCALECHANGED:
    CMScaleChanged();
    return;
  case CM_HINTSHOW:
  {
    // The inherited handling comes first, so OnGetHint can still change the text it leaves.
    // HintCursorPos may yield no string, and then the event is skipped.
    TCustomScalableControl::WndProc(AMessage);
    String* hint;
    TPoint p = HintCursorPos(AMessage, hint);
    if (hint)
      DoGetHint(p, *hint);
    return;
  }
  case CM_FONTCHANGED:
    TCustomScalableControl::WndProc(AMessage);
    ResourceChanged();
    return;
  case WM_ERASEBKGND:
    // Reports the background as erased without drawing it, since painting covers it; a separate
    // erase would flicker.
    AMessage.Result = 1;
    return;
  case WM_SIZE:
    if (!IsDestroying())
    {
      // The stored bounds are brought in line with the window first, so that BoundsChanged and its
      // handlers see the new size. An auto-sizing parent follows last, after the control has
      // finished its own resize.
      UpdateBoundsFromWindow();
      BoundsChanged();
    }
    TCustomScalableControl::WndProc(AMessage);
    if (Parent() && Parent()->AutoSize())
      Parent()->AdjustSize();
    return;
  case WM_PAINT:
    // A nonzero WParam is a DC supplied by the sender, so the control draws straight into it. Only
    // a normal paint of a double-buffered control goes through the buffer.
    if (AMessage.WParam != 0 || !DoubleBuffered())
      PaintHandler(AMessage);
    else
      TVYRControls::BufferedPaint(this);
    return;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    // The inherited handling runs first, so FocusChanged comes after the focus message has been
    // processed.
    TCustomScalableControl::WndProc(AMessage);
    FocusChanged();
    return;
  case CM_ENABLEDCHANGED:
    TCustomScalableControl::WndProc(AMessage);
    Invalidate();
    UpdateCursor();
    return;
  case CM_DIALOGCHAR:
    // A character that DialogChar accepts ends here with result 1; others go on to the inherited
    // handling.
    if (DialogChar(AMessage))
    {
      AMessage.Result = 1;
      return;
    }
    break;
  case WM_MOUSEMOVE:
    // The check keeps tracking from starting on a stray move message when the pointer is no longer
    // at the control. The message itself still goes on to the inherited handling.
    if (IsMouseAtControl())
      TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
    break;
  case WM_MOUSEHWHEEL:
  {
    // The horizontal wheel is turned into a vertical message and sent through Perform, so it takes
    // the same path as a real one, and its result answers the original message.
    TMessage vertical = TVYRMouseWheel::HWheelToVWheel(AMessage);
    AMessage.Result = Perform(vertical.Msg, vertical.WParam, vertical.LParam);
    return;
  }
  default:
    break;
  }
  TCustomScalableControl::WndProc(AMessage);
}
