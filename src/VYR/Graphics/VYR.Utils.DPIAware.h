// DPI scaling: every size of the library is authored at 96 DPI and scaled to the DPI of the
// monitor a control is on. One rule for scaling and reverting, the valid DPI range, the DPI an
// object works at, the DPI of a monitor and the system DPI.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.Types.h"

class TWinControl;

constexpr int32_t vyDefaultDpi = 96;
constexpr int32_t vyMinDpi = 96;
constexpr int32_t vyMaxDpi = 480;

// The DPI values that skin picture sets offer: 100 % to 300 % in steps of 25 %, without 275 %.
constexpr int32_t vyDefaultDpiValues[8] = {96, 120, 144, 168, 192, 216, 240, 288};

// Answered by anything that knows the DPI it works at (controls, menus, popup windows).
struct IVYRCurrentDpi : IUnknown
{
  virtual int32_t GetCurrentDpi() = 0;
};
VYR_DECLARE_IID(IVYRCurrentDpi, 0x6b0f3a52, 0x1d7e, 0x4c8a, 0x9e, 0x3b, 0x57, 0x20, 0xc4, 0x8d, 0x91, 0xa6)

// A value authored at 96 DPI scaled to ADpi (MulDiv, halves away from zero); 96 changes nothing.
VYR_API int32_t dpiApply(int32_t AValue, int32_t ADpi);
VYR_API TPoint dpiApply(const TPoint& AValue, int32_t ADpi);
VYR_API TSize dpiApply(const TSize& AValue, int32_t ADpi);
// The four coordinates are scaled, not the width and height: a scaled rectangle's width can
// differ by one from the scaled width.
VYR_API TRect dpiApply(const TRect& AValue, int32_t ADpi);
// A value at ADpi taken back to 96 DPI.
VYR_API int32_t dpiRevert(int32_t AValue, int32_t ADpi);
VYR_API TPoint dpiRevert(const TPoint& AValue, int32_t ADpi);
VYR_API TSize dpiRevert(const TSize& AValue, int32_t ADpi);
VYR_API TRect dpiRevert(const TRect& AValue, int32_t ADpi);

// The value within the valid range 96 to 480.
VYR_API int32_t vyCheckDpiValue(int32_t AValue);
// The (negative, character) height in pixels of a font of APointSize at ADpi.
VYR_API int32_t vyGetFontHeight(int32_t APointSize, int32_t ADpi);
// The screen's logical pixels per inch, read once and kept for the life of the process.
VYR_API int32_t vyGetSystemDpi();
// Drops the kept value so that the next vyGetSystemDpi reads it again (after a settings change).
VYR_API void vyResetSystemDpi();
// The effective DPI of the monitor that holds the point (the primary one when none does), from
// the system's per-monitor DPI service from Windows 8.1 on; otherwise, or when the service
// fails, the system DPI.
VYR_API int32_t vyGetTargetDPI(const TPoint& APoint);
// The same for the centre of the control's window in its normal placement (its client area on
// the screen when the placement cannot be read); a control without window asks for its place.
VYR_API int32_t vyGetTargetDPI(TWinControl* AControl);
// Puts AQuery in place of the system's per-monitor DPI service for every vyGetTargetDPI (tests
// use it to give places DPIs of their own, where the test display is one monitor at one DPI);
// nil returns to the service.
using TVYRTargetDpiQuery = int32_t (*)(const TPoint& APoint);
VYR_API void vySetTargetDpiOverride(TVYRTargetDpiQuery AQuery);
// The DPI the object works at: its own answer (IVYRCurrentDpi), else a control's current PPI,
// else that of its owner for a component; 0 when nothing is known.
VYR_API int32_t vyTryGetCurrentDpi(TObject* AObject);
// As vyTryGetCurrentDpi, with the system DPI in place of 0.
VYR_API int32_t vyGetCurrentDpi(TObject* AObject);
