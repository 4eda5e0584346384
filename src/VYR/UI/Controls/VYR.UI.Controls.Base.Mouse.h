// Module VYR.UI.Controls.Base, its mouse services: enter and leave tracking by polling, wheel
// settings and the start of a drag.
#pragma once
#include "Layer.UI.Controls.h"

#include "VYR.UI.Controls.Base.h"
#include "VYR.Timers.h"

// Mouse enter and leave by polling: one list for the process, ticking every 50 ms while a
// control is inside.
class VYR_API TVYRMouseTracker : public TVYRTimerListOf<IVYRMouseTracking*>
{
  VYR_CLASS(TVYRMouseTracker, TVYRTimerListOf<IVYRMouseTracking*>)
public:
  static void Start(IVYRMouseTracking* AIntf);
  static void Release(IVYRMouseTracking* AIntf);
  static void Release(TObject* AObject);
  // Made on first use.
  static TVYRMouseTracker* Get();

protected:
  void DoAdding(IVYRMouseTracking* const& AItem) override;
  void TimerObject(IVYRMouseTracking* const& AItem) override;

private:
  static TVYRMouseTracker* FInstance;
  friend void VYR_UI_Controls_Base_TVYRMouseTracker_ClassDestructor();
};

// Wheel settings: lines per notch, with Alt and with Ctrl.
class VYR_API TVYRMouseWheel
{
public:
  TVYRMouseWheel() = delete;
  static int32_t ScrollLines;
  static int32_t ScrollLinesAlt;
  static int32_t ScrollLinesCtrl;
  static TVYRMouseWheelDirection GetDirection(int32_t ADelta) { return ADelta >= 0 ? mwdUp : mwdDown; }
  // The direction as a step sign: -1 for down, +1 for up.
  static int32_t DirectionToInteger(TVYRMouseWheelDirection ADirection) { return ADirection == mwdUp ? 1 : -1; }
  // Ctrl before Alt before none; 0 or less is the system's setting.
  static int32_t GetScrollLines(const TShiftState& AShift);
  // A horizontal wheel message as the vertical one with Shift and the opposite delta.
  static TMessage HWheelToVWheel(const TMessage& AMessage);
};

// ---------------------------------------------------------------------------------------------
// Drag start

// Waits in a short mouse loop after a press at (X, Y) (client coordinates) until the mouse
// leaves the square of the system drag threshold at the control's DPI (True) or a button or
// wheel ends the gesture (False).
VYR_API bool vyCanStartDragging(TWinControl* AControl, int32_t X, int32_t Y);
// The plain threshold test.
VYR_API bool vyCanStartDragging(int32_t ADeltaX, int32_t ADeltaY, int32_t ADpi);
VYR_API bool vyCanStartDragging(const TPoint& P1, const TPoint& P2, int32_t ADpi);
