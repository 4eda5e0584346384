// Forms and the screen object of the class library. For now the monitor part of the screen:
// the display monitors, the primary one, and the monitor of a point, a rectangle or a window.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Types.h"
#include "Vcl.Controls.h"

// What a monitor query answers for a place on no monitor.
enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

// One display monitor. Its geometry is asked of the system on every read, so it follows
// changes of resolution and layout; the object itself lives as long as the monitor stays
// attached (the screen drops it when a later enumeration no longer finds it).
class VYR_API TMonitor : public TObject
{
  VYR_CLASS(TMonitor, TObject)
public:
  explicit TMonitor(HMONITOR AHandle) : FHandle(AHandle) {}

  HMONITOR Handle() const { return FHandle; }
  // The monitor's index in the screen's list.
  int32_t MonitorNum() const { return FMonitorNum; }
  bool Primary() const;
  // The monitor's rectangle in screen coordinates; all zeros once the monitor is gone.
  TRect BoundsRect() const;
  // The bounds less the docked bars (the taskbar), as the system reports them.
  TRect WorkareaRect() const;
  int32_t Left() const { return BoundsRect().Left; }
  int32_t Top() const { return BoundsRect().Top; }
  int32_t Width() const { return BoundsRect().Width(); }
  int32_t Height() const { return BoundsRect().Height(); }

private:
  friend class TScreen;
  bool GetInfo(MONITORINFO& AInfo) const;

  HMONITOR FHandle;
  int32_t FMonitorNum = 0;
};

// The process's view of the display, one instance (Screen), made by the unit's start-up.
// Used on the main thread.
class VYR_API TScreen : public TComponent
{
  VYR_CLASS(TScreen, TComponent)
public:
  explicit TScreen(TComponent* AOwner);
  void BeforeDestruction() override;

  // Enumerates the monitors again: monitors still attached keep their objects, new ones get
  // one, and the objects of detached monitors are freed.
  int32_t MonitorCount();
  // Raises EListError for an index outside 0..MonitorCount - 1.
  TMonitor* Monitors(int32_t AIndex);
  // The monitor the system calls primary; nil when none is reported.
  TMonitor* PrimaryMonitor();
  TMonitor* MonitorFromPoint(const TPoint& APoint, TMonitorDefaultTo ADefault = mdNearest);
  // The monitor that shares the largest area with the rectangle.
  TMonitor* MonitorFromRect(const TRect& ARect, TMonitorDefaultTo ADefault = mdNearest);
  TMonitor* MonitorFromWindow(HWND AWnd, TMonitorDefaultTo ADefault = mdNearest);
  // The rectangle around all monitors.
  TRect DesktopRect() const;
  // The work area of the primary monitor.
  TRect WorkAreaRect() const;

private:
  void UpdateMonitors();
  TMonitor* FindMonitor(HMONITOR AHandle);

  std::vector<TMonitor*> FMonitors;
};

// The screen object; nil while the library is not started.
extern VYR_API TScreen* Screen;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the unit, run by the library's initialisation table (not exported).

void Vcl_Forms_Initialization();
void Vcl_Forms_Finalization();
