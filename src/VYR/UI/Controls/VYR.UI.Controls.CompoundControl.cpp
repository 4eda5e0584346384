/*
 * Passes window messages, input, geometry, painting and resource or DPI changes on to one engine
 * object held in FSubClass. That pointer is set only between AfterConstruction and
 * BeforeDestruction, so the methods here test it before use and fall back to the base class or a
 * neutral answer. The order of base and engine differs by event: for keys, focus and gestures the
 * base runs first, for mouse buttons and moves the engine does. Resource and DPI changes are
 * wrapped in an engine update lock.
 */
#include "VYR.UI.Controls.CompoundControl.h"

#include "VYR.MUI.h"

VYR_IMPLEMENT_CLASS(TVYRCompoundControl, TVYRCustomControl)

VYR_PUBLISHED_BEGIN(TVYRCompoundControl)
  VYR_PROPERTY(DoubleBuffered).Default(true),
VYR_PUBLISHED_END

namespace
{
// The shift state of a key message: the keyboard's, with Alt as the key data gives it.
TShiftState KeyDataToShiftState(LPARAM AKeyData)
{
  // The intersection keeps Shift and Ctrl and drops whatever else the keyboard state reports,
  // including its own Alt, so that Alt depends on the message alone.
  TShiftState result = KeyboardStateToShiftState() * TShiftState{ssShift, ssCtrl};
  // Bit 29 of a keystroke message's LPARAM is the context code, set while Alt is held.
  if (AKeyData & 0x20000000)
    result.Include(ssAlt);
  return result;
}
} // namespace

TVYRCompoundControl::TVYRCompoundControl(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FDefaultSize = TSize(320, 240);
  SetDoubleBuffered(true);
}

void TVYRCompoundControl::AfterConstruction()
{
  // The engine must exist before the base call and FullRefresh, since DoFullRefresh does nothing
  // while FSubClass is null.
  FSubClass = CreateSubClass();
  TVYRCustomControl::AfterConstruction();
  FullRefresh();
}

void TVYRCompoundControl::BeforeDestruction()
{
  if (FSubClass)
  {
    FSubClass->Free();
    // Cleared only once Free has returned: if it raises, the pointer stays set and the base
    // teardown below is not reached.
    FSubClass = nullptr;
  }
  TVYRCustomControl::BeforeDestruction();
}

void TVYRCompoundControl::LayoutChanged()
{
  if (FSubClass)
    FSubClass->Changed(ccnLayout);
}

TCursor TVYRCompoundControl::GetCursor(const TPoint& P)
{
  return FSubClass ? FSubClass->GetCursor(P) : crDefault;
}

TPoint TVYRCompoundControl::ClientToScreen(const TPoint& P)
{
  return HandleAllocated() ? TVYRCustomControl::ClientToScreen(P) : P;
}

TPoint TVYRCompoundControl::ScreenToClient(const TPoint& P)
{
  return HandleAllocated() ? TVYRCustomControl::ScreenToClient(P) : P;
}

bool TVYRCompoundControl::Focused()
{
  // Tested before Handle(), which in the VCL creates the window on demand; a mere focus query must
  // not do that.
  if (!HandleAllocated())
    return false;
  const HWND focus = GetFocus();
  return focus && (focus == Handle() || IsChild(Handle(), focus));
}

void TVYRCompoundControl::MouseLeave()
{
  if (FSubClass)
    FSubClass->MouseLeave();
  TVYRCustomControl::MouseLeave();
}

void TVYRCompoundControl::Localize(const String& ASection, const String& AName)
{
  TVYRCustomControl::Localize(ASection, AName);
  if (FSubClass)
    FSubClass->Localize(LangSubSection(ASection, AName));
}

void TVYRCompoundControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_CANCELMODE:
    if (FSubClass)
      FSubClass->CMCancelMode(AMessage);
    break;
  case CM_ENABLEDCHANGED:
    // The base handles the change first, so the Enabled() value passed to the engine is read
    // afterwards.
    TVYRCustomControl::WndProc(AMessage);
    if (FSubClass)
      FSubClass->SetEnabledContent(Enabled());
    return;
  case CM_WANTSPECIALKEY:
    TVYRCustomControl::WndProc(AMessage);
    // A zero result means the base did not claim the key; only then is the engine asked, so it can
    // add wanted keys but not refuse one.
    if (AMessage.Result == 0 && FSubClass)
      AMessage.Result =
          FSubClass->WantSpecialKey(static_cast<uint16_t>(AMessage.WParam), KeyDataToShiftState(AMessage.LParam)) ? 1 : 0;
    return;
  case WM_HSCROLL:
  case WM_VSCROLL:
  {
    const uint16_t code = LOWORD(AMessage.WParam);
    // The low word is the scroll code; values above scEndScroll are not cast to TScrollCode and
    // are ignored, though the message still counts as handled.
    if (FSubClass && code <= scEndScroll)
    {
      if (AMessage.Msg == WM_HSCROLL)
        FSubClass->ScrollHorizontally(static_cast<TScrollCode>(code));
      else
        FSubClass->ScrollVertically(static_cast<TScrollCode>(code));
    }
    AMessage.Result = 1;
    return;
  }
  default:
    break;
  }
  TVYRCustomControl::WndProc(AMessage);
}

void TVYRCompoundControl::BoundsChanged()
{
  // The engine's own change report follows; the base's notification is not fired.
  if (!FSubClass)
    return;
  TRect r = GetClientRect();
  AdjustClientRect(r);
  FSubClass->SetBounds(r);
}

bool TVYRCompoundControl::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  if (!FSubClass || !AutoSize() || FSubClass->IsUpdateLocked())
    return false;
  int32_t width = ANewWidth, height = ANewHeight;
  // When the engine computes no size, the proposed width and height stay as they came in and are
  // still accepted.
  if (!FSubClass->CalculateAutoSize(width, height))
    return true;
  // The frame around the engine's content: padding and content offset.
  TRect frame;
  // Adjusting an empty rectangle leaves the frame as a negative size. With insets of 3 on each
  // side it becomes (3, 3, -3, -3), its width is -6, and a content width of 100 gives 100 - (-6) =
  // 106.
  AdjustClientRect(frame);
  ANewWidth = width - frame.Width();
  ANewHeight = height - frame.Height();
  return true;
}

void TVYRCompoundControl::DoContextPopup(const TPoint& AMousePos, bool& AHandled)
{
  if (FSubClass)
    FSubClass->ContextPopup(AMousePos, AHandled);
  if (!AHandled)
    TVYRCustomControl::DoContextPopup(AMousePos, AHandled);
}

void TVYRCompoundControl::DoFullRefresh()
{
  if (FSubClass)
    FSubClass->FullRefresh();
}

void TVYRCompoundControl::DoGesture(const TGestureEventInfo& AEventInfo, bool& AHandled)
{
  TVYRCustomControl::DoGesture(AEventInfo, AHandled);
  if (!AHandled && FSubClass)
    FSubClass->Gesture(AEventInfo, AHandled);
}

void TVYRCompoundControl::FocusChanged()
{
  TVYRCustomControl::FocusChanged();
  if (FSubClass)
    FSubClass->FocusChanged();
}

void TVYRCompoundControl::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyDown(AKey, AShift);
  // AKey is passed by reference, so the engine sees any change the base made to it.
  if (FSubClass)
    FSubClass->KeyDown(AKey, AShift);
}

void TVYRCompoundControl::KeyPress(Char& AKey)
{
  TVYRCustomControl::KeyPress(AKey);
  if (FSubClass)
    FSubClass->KeyPress(AKey);
}

void TVYRCompoundControl::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyUp(AKey, AShift);
  if (FSubClass)
    FSubClass->KeyUp(AKey, AShift);
}

void TVYRCompoundControl::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FSubClass)
    FSubClass->MouseDown(AButton, AShift, X, Y);
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
}

void TVYRCompoundControl::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  if (FSubClass)
    FSubClass->MouseMove(AShift, X, Y);
  TVYRCustomControl::MouseMove(AShift, X, Y);
}

void TVYRCompoundControl::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FSubClass)
    FSubClass->MouseUp(AButton, AShift, X, Y);
  TVYRCustomControl::MouseUp(AButton, AShift, X, Y);
}

bool TVYRCompoundControl::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  if (!TVYRCustomControl::MouseWheel(ADirection, AShift, AMousePos) && FSubClass)
    FSubClass->MouseWheel(ADirection, AShift);
  // Reports the wheel as handled even when neither the base nor an engine acted on it.
  return true;
}

void TVYRCompoundControl::Paint()
{
  if (FSubClass)
    FSubClass->Draw(Canvas());
}

void TVYRCompoundControl::ResourceChanged()
{
  if (IsDestroying())
    return;
  if (!FSubClass)
  {
    TVYRCustomControl::ResourceChanged();
    return;
  }
  FSubClass->BeginUpdate();
  // The guard unlocks on every exit, exceptions included, and reads FSubClass at that moment, so
  // the engine must outlive this scope.
  TLeaveGuard endUpdate([this] { FSubClass->EndUpdate(); });
  FSubClass->ResourceChanged();
  TVYRCustomControl::ResourceChanged();
}

void TVYRCompoundControl::SetTargetDPI(int32_t AValue)
{
  if (!FSubClass)
  {
    TVYRCustomControl::SetTargetDPI(AValue);
    return;
  }
  // One pass at the new DPI for whatever the control's own styles report on the way.
  FSubClass->BeginUpdate();
  TLeaveGuard endUpdate([this] { FSubClass->EndUpdate(); });
  TVYRCustomControl::SetTargetDPI(AValue);
  FSubClass->SetTargetDPI(AValue);
  // Still inside the lock, so EndUpdate runs only after the engine has both the new DPI and the
  // refresh request.
  FSubClass->FullRefresh();
}
