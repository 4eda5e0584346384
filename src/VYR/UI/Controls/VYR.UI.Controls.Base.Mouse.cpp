// Module VYR.UI.Controls.Base, its mouse services: enter and leave tracking, wheel settings and
// the start of a drag.
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Core.Impl.Win32.h"

#include <algorithm>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// TVYRMouseTracker

VYR_IMPLEMENT_CLASS(TVYRMouseTracker, TVYRTimerListOf<IVYRMouseTracking*>)

TVYRMouseTracker* TVYRMouseTracker::FInstance = nullptr;

TVYRMouseTracker* TVYRMouseTracker::Get()
{
  if (!FInstance)
  {
    FInstance = New<TVYRMouseTracker>();
    FInstance->SetInterval(50);
  }
  return FInstance;
}

void TVYRMouseTracker::Start(IVYRMouseTracking* AIntf)
{
  Get()->Add(AIntf);
}

void TVYRMouseTracker::Release(IVYRMouseTracking* AIntf)
{
  // FInstance is tested directly, because Get would create a tracker just to remove something from
  // it. Before the first Start, and after the class destructor, there is nothing to do.
  if (FInstance)
    FInstance->Remove(AIntf);
}

void TVYRMouseTracker::Release(TObject* AObject)
{
  IVYRMouseTracking* intf = nullptr;
  // An object without the IVYRMouseTracking interface is passed over.
  if (FInstance && AObject && AObject->GetInterface(IIDOf<IVYRMouseTracking>(), reinterpret_cast<void**>(&intf)))
    Release(intf);
}

void VYR_UI_Controls_Base_TVYRMouseTracker_ClassDestructor()
{
  FreeAndNil(TVYRMouseTracker::FInstance);
}

void TVYRMouseTracker::DoAdding(IVYRMouseTracking* const& AItem)
{
  AItem->MouseEnter();
}

void TVYRMouseTracker::TimerObject(IVYRMouseTracking* const& AItem)
{
  if (AItem->IsMouseAtControl())
    return;
  // AItem is a reference and may point into the list itself, so the pointer is copied before
  // Remove. Removal comes before MouseLeave, so a handler that starts tracking again is not undone
  // by it.
  IVYRMouseTracking* item = AItem;
  Remove(item);
  item->MouseLeave();
}

// ---------------------------------------------------------------------------------------------
// TVYRMouseWheel

int32_t TVYRMouseWheel::ScrollLines = 1;
int32_t TVYRMouseWheel::ScrollLinesAlt = 2;
int32_t TVYRMouseWheel::ScrollLinesCtrl = 4;

void VYR_UI_Controls_Base_TVYRMouseWheel_ClassConstructor()
{
  TVYRMouseWheel::ScrollLines = 1;
  TVYRMouseWheel::ScrollLinesAlt = 2;
  TVYRMouseWheel::ScrollLinesCtrl = 4;
}

int32_t TVYRMouseWheel::GetScrollLines(const TShiftState& AShift)
{
  // Ctrl and Alt held together give the Ctrl value, 4 by default. A chosen value of 0 falls
  // through to the system's setting, or to 3 while there is no Mouse object.
  int32_t result = AShift.Contains(ssCtrl) ? ScrollLinesCtrl : AShift.Contains(ssAlt) ? ScrollLinesAlt : ScrollLines;
  if (result <= 0)
    result = Mouse ? Mouse->WheelScrollLines() : 3;
  return result;
}

TMessage TVYRMouseWheel::HWheelToVWheel(const TMessage& AMessage)
{
  TMessage result = AMessage;
  result.Msg = WM_MOUSEWHEEL;
  uint16_t keys = static_cast<uint16_t>(GET_KEYSTATE_WPARAM(AMessage.WParam) | MK_SHIFT);
  // A delta of 120 becomes -120, stored as 0xFF88 in the high word. The casts to 16 bits keep the
  // sign from spilling into the key flags in the low word.
  int16_t delta = static_cast<int16_t>(-GET_WHEEL_DELTA_WPARAM(AMessage.WParam));
  result.WParam = MAKEWPARAM(keys, static_cast<uint16_t>(delta));
  result.Result = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Drag start

bool vyCanStartDragging(TWinControl* AControl, int32_t X, int32_t Y)
{
  int32_t dpi = vyTryGetCurrentDpi(AControl);
  // A DPI of 0 means none could be found for the control; the system's value then scales the
  // threshold.
  if (dpi == 0)
    dpi = vyGetSystemDpi();
  return CheckStartDragImpl(AControl, X, Y, dpiApply(Mouse->DragThreshold(), dpi));
}

bool vyCanStartDragging(int32_t ADeltaX, int32_t ADeltaY, int32_t ADpi)
{
  // The larger of the two distances decides, so the limit is a square. With a scaled threshold of
  // 5, a move of (3, -5) starts a drag and (4, 4) does not.
  return std::max(std::abs(ADeltaX), std::abs(ADeltaY)) >= dpiApply(Mouse->DragThreshold(), ADpi);
}

bool vyCanStartDragging(const TPoint& P1, const TPoint& P2, int32_t ADpi)
{
  return vyCanStartDragging(P2.X - P1.X, P2.Y - P1.Y, ADpi);
}
