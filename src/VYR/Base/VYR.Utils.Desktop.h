// Geometry of the desktop: the monitor of a point, rectangle or window, monitor bounds and work
// areas, the taskbar and the room it leaves, popups kept on screen, full-screen programs in
// front, the focused form and the mouse cursor. Monitors are the screen object's TMonitor
// objects; the monitor routines are called on the main thread.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.Types.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"
#include "VYR.Utils.Common.h"

// The screen edge a bar sits on, in the order of the system's edge numbers.
enum TTaskBarPosition : uint8_t { tbpLeft, tbpTop, tbpRight, tbpBottom };

struct VYR_API TVYRTaskbarInfo
{
  // The taskbar hides itself.
  bool AutoHide = false;
  // In screen coordinates.
  TRect Bounds;
  TTaskBarPosition Position = tbpLeft;
};

// ---------------------------------------------------------------------------------------------
// Monitors (nil only while the system reports no monitor)

// The primary monitor, or the first one when none is reported primary.
VYR_API TMonitor* MonitorGetDefault();
// The monitor nearest to the point; the default monitor when none.
VYR_API TMonitor* MonitorGet(const TPoint& APoint);
// The monitor nearest to the window; the default monitor when none.
VYR_API TMonitor* MonitorGet(HWND AWnd);
// The monitor of the rectangle's centre (each coordinate halved toward zero).
VYR_API TMonitor* MonitorGet(const TRect& ARect);
// The monitor with that index; the default monitor for an index outside the list.
VYR_API TMonitor* MonitorGetByIndex(int32_t AIndex);

// ---------------------------------------------------------------------------------------------
// Bounds and areas (NullRect when no monitor is found)

VYR_API TRect MonitorGetBounds(const TPoint& APoint);
VYR_API TRect MonitorGetBounds(HWND AWnd);
VYR_API TRect MonitorGetBoundsByIndex(int32_t AIndex);
VYR_API TRect MonitorGetDefaultBounds();
// The bounds less the docked bars, as the system reports them.
VYR_API TRect MonitorGetWorkArea(const TPoint& APoint);
// The largest free rectangle of the point's monitor beside the taskbar.
VYR_API TRect MonitorGetDesktopClientArea(const TPoint& APoint);
// The largest free rectangle of ABounds beside the bar ATaskbar describes: ABounds itself when
// the bar hides itself, is empty or lies outside ABounds; otherwise the largest of the room
// above, left of, right of and below the bar (the earlier one on equal areas).
VYR_API TRect MonitorGetDesktopClientArea(const TRect& ABounds, const TVYRTaskbarInfo& ATaskbar);
// The rectangle moved, at its size, into the bounds of the monitor of its centre; one larger
// than the monitor ends flush with the monitor's right or bottom edge.
VYR_API TRect MonitorAlignPopupWindow(const TRect& ARect);

// ---------------------------------------------------------------------------------------------
// Taskbar

// The shell's taskbar: its auto-hide state, rectangle and edge; all zeros when there is none.
VYR_API TVYRTaskbarInfo MonitorGetTaskBarInfo();
VYR_API TRect MonitorGetTaskBarRect();

// ---------------------------------------------------------------------------------------------
// Foreground and focus

// True when the foreground window covers the bounds of its monitor (AMonitor, or any monitor
// when nil); the desktop itself in front never counts.
VYR_API bool MonitorIsFullScreenApplicationRunning(TMonitor* AMonitor = nullptr);
// The top-level form of the control that has the keyboard focus; nil when the focus is in none
// of the process's controls.
VYR_API TCustomForm* MonitorGetFocusedForm();

// ---------------------------------------------------------------------------------------------
// Mouse

// The cursor position in screen coordinates; InvalidPoint when the system cannot give it (on
// a secure desktop).
VYR_API TPoint MouseCursorPos();
// The size of the system's mouse cursor.
VYR_API TSize MouseCursorSize();
// The window under the cursor; 0 when the cursor position cannot be read.
VYR_API HWND MouseCurrentWindow();
