/*
 * Answers questions about screen geometry by asking the global Screen object, the shell's taskbar
 * window and the system's window and cursor calls. The monitor overloads fall back to one default
 * monitor, and the bounds and area routines build on them, so a missing Screen or monitor ends in
 * NullRect instead of a nil access. The taskbar is read afresh on each call into a plain record,
 * which the free-area computation takes as an argument. Nothing is cached between calls.
 */
#include "VYR.Utils.Desktop.h"

#include <shellapi.h>

namespace
{
TRect BoundsOf(const TMonitor* AMonitor)
{
  return AMonitor ? AMonitor->BoundsRect() : NullRect;
}

int64_t Area(const TRect& ARect)
{
  // One side is widened before multiplying, so the product is formed in 64 bits. A candidate with
  // one negative side gets a negative area and loses the comparison.
  return static_cast<int64_t>(ARect.Width()) * ARect.Height();
}

bool IsDesktopWindow(HWND AWnd)
{
  // The shell shows the desktop in a Progman or WorkerW window as large as the screen, which would
  // otherwise pass the full-screen size test. The final TRUE makes the comparison ignore case.
  String className = vyGetClassName(AWnd);
  return CompareStringOrdinal(className.c_str(), -1, L"progman", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(className.c_str(), -1, L"WorkerW", -1, TRUE) == CSTR_EQUAL;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Monitors

TMonitor* MonitorGetDefault()
{
  if (!Screen)
    return nullptr;
  if (TMonitor* primary = Screen->PrimaryMonitor())
    return primary;
  return Screen->MonitorCount() > 0 ? Screen->Monitors(0) : nullptr;
}

TMonitor* MonitorGet(const TPoint& APoint)
{
  TMonitor* monitor = Screen ? Screen->MonitorFromPoint(APoint, mdNearest) : nullptr;
  return monitor ? monitor : MonitorGetDefault();
}

TMonitor* MonitorGet(HWND AWnd)
{
  TMonitor* monitor = Screen ? Screen->MonitorFromWindow(AWnd, mdNearest) : nullptr;
  return monitor ? monitor : MonitorGetDefault();
}

TMonitor* MonitorGet(const TRect& ARect)
{
  // Halved in 64 bits, so far-out rectangles do not overflow; C++ division rounds toward zero.
  int64_t x = (static_cast<int64_t>(ARect.Left) + ARect.Right) / 2;
  int64_t y = (static_cast<int64_t>(ARect.Top) + ARect.Bottom) / 2;
  // The mean of two 32-bit values fits in 32 bits again, so these casts lose nothing.
  return MonitorGet(TPoint(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

TMonitor* MonitorGetByIndex(int32_t AIndex)
{
  if (Screen && AIndex >= 0 && AIndex < Screen->MonitorCount())
    return Screen->Monitors(AIndex);
  return MonitorGetDefault();
}

// ---------------------------------------------------------------------------------------------
// Bounds and areas

TRect MonitorGetBounds(const TPoint& APoint)
{
  return BoundsOf(MonitorGet(APoint));
}

TRect MonitorGetBounds(HWND AWnd)
{
  return BoundsOf(MonitorGet(AWnd));
}

TRect MonitorGetBoundsByIndex(int32_t AIndex)
{
  return BoundsOf(MonitorGetByIndex(AIndex));
}

TRect MonitorGetDefaultBounds()
{
  return BoundsOf(MonitorGetDefault());
}

TRect MonitorGetWorkArea(const TPoint& APoint)
{
  TMonitor* monitor = MonitorGet(APoint);
  return monitor ? monitor->WorkareaRect() : NullRect;
}

TRect MonitorGetDesktopClientArea(const TPoint& APoint)
{
  return MonitorGetDesktopClientArea(MonitorGetBounds(APoint), MonitorGetTaskBarInfo());
}

TRect MonitorGetDesktopClientArea(const TRect& ABounds, const TVYRTaskbarInfo& ATaskbar)
{
  const TRect& b = ABounds;
  const TRect& t = ATaskbar.Bounds;
  if (ATaskbar.AutoHide || t.IsEmpty() || !t.IntersectsWith(b))
    return b;
  const TRect candidates[] = {
      TRect(b.Left, b.Top, b.Right, t.Top),    // above
      TRect(b.Left, t.Top, t.Left, t.Bottom),  // left
      TRect(t.Right, t.Top, b.Right, t.Bottom), // right
      TRect(b.Left, t.Bottom, b.Right, b.Bottom) // below
  };
  // Starting from the first candidate and replacing it on a strictly larger area keeps the earlier
  // one on ties. With a 1920 x 1080 monitor and a bar at (0, 1040, 1920, 1080), the room above has
  // 1920 * 1040 and the other three have no area, so the result is (0, 0, 1920, 1040).
  TRect result = candidates[0];
  for (const TRect& candidate : candidates)
    if (Area(candidate) > Area(result))
      result = candidate;
  return result;
}

TRect MonitorAlignPopupWindow(const TRect& ARect)
{
  TMonitor* monitor = MonitorGet(ARect);
  if (!monitor)
    return ARect;
  TRect b = monitor->BoundsRect();
  TRect r = ARect;
  auto offset = [&r](int32_t dx, int32_t dy) { r = TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); };
  // Each test sees the rectangle as already moved. Right and bottom come last and so win for an
  // oversized popup: 100..2100 on a monitor 0..1920 moves by -180 to -80..1920.
  if (r.Top < b.Top)
    offset(0, b.Top - r.Top);
  if (r.Left < b.Left)
    offset(b.Left - r.Left, 0);
  if (r.Right > b.Right)
    offset(b.Right - r.Right, 0);
  if (r.Bottom > b.Bottom)
    offset(0, b.Bottom - r.Bottom);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Taskbar

TVYRTaskbarInfo MonitorGetTaskBarInfo()
{
  TVYRTaskbarInfo result;
  HWND taskbar = vyFindWindow(L"ShellTrayWnd");
  if (!taskbar)
    taskbar = vyFindWindow(L"Shell_TrayWnd");
  if (!taskbar)
    return result;
  APPBARDATA data = {};
  data.cbSize = sizeof(data);
  data.hWnd = taskbar;
  // If the call fails, Bounds stays empty and MonitorGetDesktopClientArea gives back the whole
  // monitor.
  if (SHAppBarMessage(ABM_GETTASKBARPOS, &data))
  {
    result.Bounds = TRect(data.rc);
    // The cast relies on TTaskBarPosition having the order of ABE_LEFT to ABE_BOTTOM, 0 to 3.
    if (data.uEdge <= ABE_BOTTOM)
      result.Position = static_cast<TTaskBarPosition>(data.uEdge);
  }
  data = {};
  data.cbSize = sizeof(data);
  data.hWnd = taskbar;
  // The answer is a set of flags, so the auto-hide bit is masked out instead of comparing the
  // whole value.
  result.AutoHide = (SHAppBarMessage(ABM_GETSTATE, &data) & ABS_AUTOHIDE) != 0;
  return result;
}

TRect MonitorGetTaskBarRect()
{
  return MonitorGetTaskBarInfo().Bounds;
}

// ---------------------------------------------------------------------------------------------
// Foreground and focus

bool MonitorIsFullScreenApplicationRunning(TMonitor* AMonitor)
{
  HWND wnd = GetForegroundWindow();
  if (!wnd || IsDesktopWindow(wnd))
    return false;
  TMonitor* monitor = MonitorGet(wnd);
  if (!monitor || (AMonitor && AMonitor != monitor))
    return false;
  TRect r = vyGetWindowRect(wnd);
  TRect b = monitor->BoundsRect();
  // Sizes are compared, not positions, and a window larger than the monitor also counts.
  return r.Width() >= b.Width() && r.Height() >= b.Height();
}

TCustomForm* MonitorGetFocusedForm()
{
  // GetFocus reports the focus of the calling thread's message queue, so it gives null while
  // another program has the keyboard.
  HWND focus = GetFocus();
  if (!FindControl(focus))
    return nullptr;
  return FindTopLevelForm(focus);
}

// ---------------------------------------------------------------------------------------------
// Mouse

TPoint MouseCursorPos()
{
  POINT p;
  return GetCursorPos(&p) ? TPoint(p) : InvalidPoint;
}

TSize MouseCursorSize()
{
  return TSize(GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR));
}

HWND MouseCurrentWindow()
{
  POINT p;
  // WindowFromPoint skips hidden and disabled windows, so the result can be a window lying behind
  // a disabled one.
  return GetCursorPos(&p) ? WindowFromPoint(p) : nullptr;
}
