// Module VYR.UI.Controls.Base: the shared vocabulary of the controls (check-box states, keys, geometry,
// focus, sounds) and the side values; its other parts live in VYR.UI.Controls.Base.<Part>.cpp.
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Controls.Base.Steps.h"

#include <algorithm>

// Supplies the helpers that controls share for key states, scroll arithmetic, coordinate mapping,
// focus and beeps, together with change-only option setters and the four-sided padding object. The
// setters compare first, write the field and then call Changed, so a listener already reads the
// new value. Padding works the same way and passes its changes on through FOnChange. Focus is
// handled as a pair: vySaveFocus returns a window handle, and vyRestoreFocus checks that it still
// exists before using it. The beep routine is the one piece of module-wide state defined here, and
// finalization releases the shared paint buffer.
VYR_IMPLEMENT_CLASS(TVYRCustomOptionsPersistent, TVYRLockablePersistent)

// ---------------------------------------------------------------------------------------------
// Check-box states and option setters

TCheckBoxState TVYRCheckBoxStateHelper::Create(TVYRBoolean AValue)
{
  // The third value, Default, becomes cbGrayed, and ToBool maps it back, so a round trip loses
  // nothing.
  switch (AValue)
  {
  case TVYRBoolean::False:
    return cbUnchecked;
  case TVYRBoolean::True:
    return cbChecked;
  default:
    return cbGrayed;
  }
}

TCheckBoxState TVYRCheckBoxStateHelper::Create(bool AHasChecked, bool AHasUnchecked)
{
  // Meant for a group of items: a mix is grayed, and a group with neither kind falls through to
  // unchecked.
  if (AHasChecked && AHasUnchecked)
    return cbGrayed;
  return AHasChecked ? cbChecked : cbUnchecked;
}

TVYRBoolean TVYRCheckBoxStateHelper::ToBool(TCheckBoxState AState)
{
  switch (AState)
  {
  case cbUnchecked:
    return TVYRBoolean::False;
  case cbChecked:
    return TVYRBoolean::True;
  default:
    return TVYRBoolean::Default;
  }
}

void TVYRCustomOptionsPersistent::SetBooleanFieldValue(bool& AField, bool AValue, const TVYRPersistentChanges& AChanges)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(AChanges);
}

void TVYRCustomOptionsPersistent::SetIntegerFieldValue(int32_t& AField, int32_t AValue, const TVYRPersistentChanges& AChanges)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(AChanges);
}

void TVYRCustomOptionsPersistent::SetSingleFieldValue(float& AField, float AValue, const TVYRPersistentChanges& AChanges)
{
  // Not-a-number never compares equal, so writing it over itself still stores and reports a
  // change.
  if (AField == AValue && !std::isnan(AField) && !std::isnan(AValue))
    return;
  AField = AValue;
  Changed(AChanges);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and shift state

TShiftState vyGetShiftState()
{
  return KeyboardStateToShiftState();
}

bool vyIsAltKeyPressed()
{
  // GetKeyState sets the high bit of its 16-bit result while the key is down, which makes the
  // value negative; the toggle state is in the low bit and does not affect the test.
  return GetKeyState(VK_MENU) < 0;
}

bool vyIsCtrlKeyPressed()
{
  return GetKeyState(VK_CONTROL) < 0;
}

WPARAM vyShiftStateToKeys(const TShiftState& AShift)
{
  WPARAM keys = 0;
  if (AShift.Contains(ssShift))
    keys |= MK_SHIFT;
  if (AShift.Contains(ssCtrl))
    keys |= MK_CONTROL;
  if (AShift.Contains(ssLeft))
    keys |= MK_LBUTTON;
  if (AShift.Contains(ssRight))
    keys |= MK_RBUTTON;
  if (AShift.Contains(ssMiddle))
    keys |= MK_MBUTTON;
  return keys;
}

bool vyIsShiftPressed(const TShiftState& AShift, const TShiftState& AExpected)
{
  // Only keyboard modifiers are required here, while the final subtraction looks at the whole set.
  // With Ctrl and Left expected, Ctrl alone passes, but Ctrl with the right button fails.
  for (TShiftStateItem modifier : {ssShift, ssAlt, ssCtrl})
    if (AExpected.Contains(modifier) && !AShift.Contains(modifier))
      return false;
  // Nothing held that is not expected.
  return (AShift - AExpected).IsEmpty();
}

bool vyIsDropDownCommand(uint16_t AKey, const TShiftState& AShift)
{
  // The intersection drops mouse buttons, so a held button does not stop the key from counting.
  TShiftState modifiers = AShift * TShiftState{ssShift, ssAlt, ssCtrl};
  return (AKey == VK_F4 && modifiers.IsEmpty()) || (AKey == VK_DOWN && modifiers == TShiftState{ssAlt});
}

// ---------------------------------------------------------------------------------------------
// Geometry and scrolling

int32_t vyCalculateScrollToDelta(int32_t A, int32_t B, int32_t C, int32_t D, TVYRScrollToMode AMode)
{
  switch (AMode)
  {
  case TVYRScrollToMode::MakeTop:
    return A - C;
  case TVYRScrollToMode::MakeCenter:
    // Item 10..30 in view 100..200 gives 20 - 150 = -130. An item at least as long as the view is
    // aligned at its start instead, so its beginning stays visible.
    return B - A < D - C ? (A + B) / 2 - (C + D) / 2 : A - C;
  default:
    // For view 0..100, item 90..130 gives min(90, 30) = 30, just enough to show its end; item
    // 50..250 gives min(50, 150) = 50, which stops at its start.
    if (A < C)
      return A - C;
    if (B <= D)
      return 0;
    // Bring the end into view without pushing the start out.
    return std::min(A - C, B - D);
  }
}

TPoint vyCalculateScrollToDelta(const TRect& AItem, const TRect& AView, TVYRScrollToMode AMode)
{
  return TPoint(vyCalculateScrollToDelta(AItem.Left, AItem.Right, AView.Left, AView.Right, AMode),
      vyCalculateScrollToDelta(AItem.Top, AItem.Bottom, AView.Top, AView.Bottom, AMode));
}

int32_t vyCalculateNextPageIndex(int32_t AIndex, int32_t AFirstVisible, int32_t ALastVisible, bool ADown)
{
  if (AFirstVisible < 0 || ALastVisible < 0)
    return AIndex;
  // One less than the number of visible rows, so successive pages share a row. With 10..19
  // visible, page down goes from 15 to 19 and from 19 to 28. The result is not limited to existing
  // indexes.
  int32_t page = ALastVisible - AFirstVisible;
  if (ADown)
    return AIndex != ALastVisible ? ALastVisible : AIndex + page;
  return AIndex != AFirstVisible ? AFirstVisible : AIndex - page;
}

int32_t GetElementWidthIncludeOffset(const TRect& R, int32_t ADpi)
{
  int32_t width = R.Width();
  // An empty element gets no gap, so it takes up no room in a row.
  return width > 0 ? width + dpiApply(5, ADpi) : width;
}

// The result starts at 15 rather than 0: 50 % gives 120 + 15 = 135.
uint8_t vyOpacityToAlphaBlendValue(int32_t APercent)
{
  // Outside 0..100 the byte would wrap (150 % gave 119): the percentage is clamped first.
  return static_cast<uint8_t>(MulDiv(240, std::clamp(APercent, 0, 100), 100) + 15);
}

TPoint vyMapPoint(TWinControl* AFrom, TWinControl* ATo, const TPoint& P)
{
  POINT p{P.X, P.Y};
  MapWindowPoints(AFrom ? AFrom->Handle() : nullptr, ATo ? ATo->Handle() : nullptr, &p, 1);
  return TPoint(p.x, p.y);
}

TRect vyMapRect(TWinControl* AFrom, TWinControl* ATo, const TRect& R)
{
  RECT r = R;
  // A count of 2 makes MapWindowPoints treat the points as a rectangle, so left and right stay in
  // order when one window is mirrored. A null control stands for the screen.
  MapWindowPoints(AFrom ? AFrom->Handle() : nullptr, ATo ? ATo->Handle() : nullptr, reinterpret_cast<POINT*>(&r), 2);
  return TRect(r);
}

// ---------------------------------------------------------------------------------------------
// Controls and focus

bool vyIsChildOrSelf(TControl* AControl, TControl* AChild)
{
  for (TControl* c = AChild; c; c = c->Parent())
    if (c == AControl)
      return true;
  return false;
}

TWinControl* vyGetContainer(TWinControl* AControl)
{
  TComPtr<IVYRInnerControl> inner;
  if (AControl && Supports(AControl, inner))
    if (TWinControl* outer = inner->GetInnerContainer())
      return outer;
  return AControl;
}

HWND vyGetFocus()
{
  return GetFocus();
}

void vySetFocus(HWND AWindow)
{
  SetFocus(AWindow);
}

HWND vySaveFocus()
{
  // GetFocus sees only the calling thread's windows, so it is null while another application has
  // the focus; the foreground window then stands in.
  HWND wnd = GetFocus();
  if (!wnd)
    wnd = GetForegroundWindow();
  TComPtr<IVYRInnerControl> inner;
  // An outer control without a window is passed over, and the inner editor's own handle is kept.
  if (TWinControl* control = FindControl(wnd); control && Supports(control, inner))
    if (TWinControl* outer = inner->GetInnerContainer(); outer && outer->HandleAllocated())
      return outer->Handle();
  return wnd;
}

bool vyRestoreFocus(HWND AWindow)
{
  if (!AWindow || !IsWindow(AWindow))
    return false;
  DWORD process = 0;
  GetWindowThreadProcessId(AWindow, &process);
  if (process == GetCurrentProcessId())
    SetFocus(AWindow);
  else
    SetForegroundWindow(AWindow);
  // True says that the window existed; the outcome of the focus call is not examined.
  return true;
}

bool vySafeSetFocus(TWinControl* AControl)
{
  try
  {
    if (AControl && AControl->CanFocus())
    {
      AControl->SetFocus();
      return true;
    }
  }
  catch (...)
  {
    // Focusing is a courtesy here: a control that refuses stays unfocused.
  }
  return false;
}

int32_t vySaveDC(TCanvas* ACanvas)
{
  return SaveDC(ACanvas->Handle());
}

void vyRestoreDC(TCanvas* ACanvas, int32_t ASaved)
{
  RestoreDC(ACanvas->Handle(), ASaved);
  ACanvas->Refresh();
}

TControl* CreateControl(TClass AClass, TWinControl* AParent, const TRect& R, TAlign AAlign, TAnchors AAnchors)
{
  auto* control = static_cast<TControl*>(CreateComponent(AClass, AParent));
  // Frees the new control if a setter below throws; Release ends that once the control is
  // complete.
  TFreeGuard<TControl> guard(control);
  control->SetParent(AParent);
  control->SetBoundsRect(R);
  control->SetAlign(AAlign);
  if (AAlign == alNone)
    control->SetAnchors(AAnchors);
  return guard.Release();
}

bool CallCustomDrawEvent(TObject* ASender, const TVYRCustomDrawEvent& AEvent, TCanvas* ACanvas, const TRect& R)
{
  // Stays False when no event is assigned or the handler leaves it alone, which tells the caller
  // to do its own drawing.
  bool handled = false;
  if (AEvent)
    AEvent(ASender, ACanvas, R, handled);
  return handled;
}

void vyDesignerSetModified(TObject*) {}

namespace
{
// Constant-initialised: nil is the system's beep.
TVYRMessageBeepProc MessageBeepProc = nullptr;
} // namespace

void vyMessageBeep(uint32_t AType)
{
  if (MessageBeepProc)
    MessageBeepProc(AType);
  else
    MessageBeep(AType);
}

TVYRMessageBeepProc vySetMessageBeepProc(TVYRMessageBeepProc AProc)
{
  // The caller can hand this back later to undo its replacement; nil stands for the system beep.
  TVYRMessageBeepProc previous = MessageBeepProc;
  MessageBeepProc = AProc;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Side values

VYR_IMPLEMENT_CLASS(TVYRPadding, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRPadding)
  VYR_PROPERTY(All).Stored<&TVYRPadding::IsAllStored>(),
  VYR_PROPERTY(Bottom).Stored<&TVYRPadding::IsSideStored<0>>(),
  VYR_PROPERTY(Left).Stored<&TVYRPadding::IsSideStored<1>>(),
  VYR_PROPERTY(Right).Stored<&TVYRPadding::IsSideStored<2>>(),
  VYR_PROPERTY(Top).Stored<&TVYRPadding::IsSideStored<3>>(),
  VYR_PROPERTY(Scalable).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRMargins, TVYRPadding)

TVYRPadding::TVYRPadding(int32_t ADefault) : FDefault(ADefault)
{
  for (int32_t& side : FSides)
    side = ADefault;
}

void TVYRPadding::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

int32_t TVYRPadding::All() const
{
  // A result of 0 is ambiguous: four zero sides and four differing sides both give it.
  return IsAllEqual() ? FSides[0] : 0;
}

void TVYRPadding::SetAll(int32_t AValue)
{
  // Comparing FSides[0] alone is not enough: with sides 5, 3, 3, 3, SetAll(5) must still write the
  // other three.
  if (IsAllEqual() && FSides[0] == AValue)
    return;
  for (int32_t& side : FSides)
    side = AValue;
  Changed();
}

// AIndex is 0 bottom, 1 left, 2 right, 3 top. The accessors and the IsSideStored entries rely on
// this order, and the index is not range-checked.
void TVYRPadding::SetSide(int32_t AIndex, int32_t AValue)
{
  if (FSides[AIndex] == AValue)
    return;
  FSides[AIndex] = AValue;
  Changed();
}

void TVYRPadding::SetScalable(bool AValue)
{
  if (FScalable == AValue)
    return;
  FScalable = AValue;
  Changed();
}

void TVYRPadding::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRPadding*>(ASource))
  {
    // Copies the sides only; the target keeps its own Scalable and default value. Changed is
    // raised once, even when the sides were already equal.
    std::copy(std::begin(source->FSides), std::end(source->FSides), std::begin(FSides));
    Changed();
  }
  else if (auto* margins = dynamic_cast<TMargins*>(ASource))
  {
    // Each setter reports by itself, so a listener may be called up to four times and see a partly
    // updated set.
    SetLeft(margins->Left());
    SetTop(margins->Top());
    SetRight(margins->Right());
    SetBottom(margins->Bottom());
  }
  else
    TPersistent::Assign(ASource);
}

TRect TVYRPadding::GetMargins() const
{
  return TRect(Left(), Top(), Right(), Bottom());
}

void TVYRPadding::SetMargins(const TRect& AValue)
{
  SetBottom(AValue.Bottom);
  SetLeft(AValue.Left);
  SetRight(AValue.Right);
  SetTop(AValue.Top);
}

TRect TVYRPadding::GetScaledMargins(int32_t ADpi) const
{
  TRect result = GetMargins();
  if (!FScalable || ADpi == 96)
    return result;
  float s = static_cast<float>(ADpi) / 96.0f;
  // Truncates toward zero: 3 at 144 DPI is 4.5 and becomes 4, and -3 becomes -4.
  auto scale = [s](int32_t AValue) { return static_cast<int32_t>(std::trunc(static_cast<float>(AValue) * s)); };
  return TRect(scale(result.Left), scale(result.Top), scale(result.Right), scale(result.Bottom));
}

bool TVYRPadding::IsStored() const
{
  // With default 3, four sides of 5 are stored, and so is a single side of 5 among 3s; four 3s are
  // stored only when Scalable is off.
  if (IsAllStored() || !FScalable)
    return true;
  return !IsAllEqual() && std::any_of(std::begin(FSides), std::end(FSides), [this](int32_t s) { return s != FDefault; });
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_Base_Initialization()
{
}

void VYR_UI_Controls_Base_Finalization()
{
  vyReleaseSharedPaintBuffer();
}
