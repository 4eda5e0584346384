/*
 * Turns the system's monitor handles into TMonitor objects and answers which one holds a point, a
 * rectangle or a window. Queries by place end in FindMonitor, which looks in the screen's list and
 * enumerates once more when a handle is new to it. UpdateMonitors alone adds objects to that list
 * and also frees those of detached monitors, so a TMonitor pointer may end with a later query.
 * Geometry is read from the system on each call and not kept.
 */
#include "Vcl.Forms.h"

VYR_IMPLEMENT_CLASS(TMonitor, TObject)
VYR_IMPLEMENT_CLASS(TScreen, TComponent)

TScreen* Screen = nullptr;

namespace
{
DWORD MonitorFlags(TMonitorDefaultTo ADefault)
{
  switch (ADefault)
  {
  case mdNull:
    return MONITOR_DEFAULTTONULL;
  case mdPrimary:
    return MONITOR_DEFAULTTOPRIMARY;
  default:
    return MONITOR_DEFAULTTONEAREST;
  }
}

// Runs once per monitor inside EnumDisplayMonitors; AData carries the address of the caller's
// vector. Returning FALSE would end the enumeration early.
BOOL CALLBACK CollectMonitor(HMONITOR AMonitor, HDC, LPRECT, LPARAM AData)
{
  reinterpret_cast<std::vector<HMONITOR>*>(AData)->push_back(AMonitor);
  return TRUE;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TMonitor

bool TMonitor::GetInfo(MONITORINFO& AInfo) const
{
  AInfo = {};
  // The system refuses the structure unless cbSize is set before the call.
  AInfo.cbSize = sizeof(AInfo);
  return GetMonitorInfoW(FHandle, &AInfo);
}

bool TMonitor::Primary() const
{
  MONITORINFO info;
  return GetInfo(info) && (info.dwFlags & MONITORINFOF_PRIMARY);
}

TRect TMonitor::BoundsRect() const
{
  MONITORINFO info;
  return GetInfo(info) ? TRect(info.rcMonitor) : TRect();
}

TRect TMonitor::WorkareaRect() const
{
  MONITORINFO info;
  return GetInfo(info) ? TRect(info.rcWork) : TRect();
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

void TScreen::BeforeDestruction()
{
  std::vector<TMonitor*> monitors;
  // The list is emptied before the objects are freed, so FMonitors holds no pointer to a freed
  // monitor meanwhile.
  monitors.swap(FMonitors);
  for (TMonitor* monitor : monitors)
    monitor->Free();
  inherited::BeforeDestruction();
}

void TScreen::UpdateMonitors()
{
  std::vector<HMONITOR> handles;
  // A failed enumeration keeps the list as it was: objects handed out stay valid.
  if (!EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&handles)))
    return;
  std::vector<TMonitor*> monitors;
  monitors.reserve(handles.size());
  for (HMONITOR handle : handles)
  {
    // Matching by handle keeps the object of a monitor that is still attached, and with it the
    // pointers callers hold.
    auto it = std::find_if(FMonitors.begin(), FMonitors.end(), [handle](TMonitor* m) { return m->FHandle == handle; });
    if (it != FMonitors.end())
    {
      monitors.push_back(*it);
      FMonitors.erase(it);
    }
    else
      monitors.push_back(New<TMonitor>(handle));
    // Numbers follow the new order: when monitor 0 of three goes, the former 1 and 2 become 0 and
    // 1.
    monitors.back()->FMonitorNum = static_cast<int32_t>(monitors.size() - 1);
  }
  // What is left in the old list is detached.
  monitors.swap(FMonitors);
  for (TMonitor* monitor : monitors)
    monitor->Free();
}

TMonitor* TScreen::FindMonitor(HMONITOR AHandle)
{
  if (!AHandle)
    return nullptr;
  for (int pass = 0; pass < 2; ++pass)
  {
    for (TMonitor* monitor : FMonitors)
      if (monitor->FHandle == AHandle)
        return monitor;
    // A monitor attached since the last enumeration.
    if (pass == 0)
      UpdateMonitors();
  }
  return nullptr;
}

int32_t TScreen::MonitorCount()
{
  UpdateMonitors();
  return static_cast<int32_t>(FMonitors.size());
}

TMonitor* TScreen::Monitors(int32_t AIndex)
{
  // A filled list is not enumerated again, so the indices stay steady in a loop that asked for
  // MonitorCount first.
  if (FMonitors.empty())
    UpdateMonitors();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FMonitors.size()))
    ListIndexError(AIndex);
  return FMonitors[AIndex];
}

TMonitor* TScreen::PrimaryMonitor()
{
  // The primary monitor is the one that holds the origin.
  TMonitor* monitor = MonitorFromPoint(TPoint(0, 0), mdNull);
  // With no monitor at the origin, or one not flagged as primary, the flags of a fresh enumeration
  // decide.
  if (monitor && monitor->Primary())
    return monitor;
  UpdateMonitors();
  for (TMonitor* m : FMonitors)
    if (m->Primary())
      return m;
  return nullptr;
}

TMonitor* TScreen::MonitorFromPoint(const TPoint& APoint, TMonitorDefaultTo ADefault)
{
  return FindMonitor(::MonitorFromPoint(APoint, MonitorFlags(ADefault)));
}

TMonitor* TScreen::MonitorFromRect(const TRect& ARect, TMonitorDefaultTo ADefault)
{
  RECT r = ARect;
  return FindMonitor(::MonitorFromRect(&r, MonitorFlags(ADefault)));
}

TMonitor* TScreen::MonitorFromWindow(HWND AWnd, TMonitorDefaultTo ADefault)
{
  // A window that does not exist is on no monitor.
  if (!IsWindow(AWnd))
    return ADefault == mdNull ? nullptr : PrimaryMonitor();
  return FindMonitor(::MonitorFromWindow(AWnd, MonitorFlags(ADefault)));
}

TRect TScreen::DesktopRect() const
{
  int32_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int32_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  // The corner may be negative: a left of -1920 with a width of 3840 gives a right edge of 1920.
  return TRect(left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TRect TScreen::WorkAreaRect() const
{
  RECT r;
  return SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0) ? TRect(r) : TRect();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Vcl_Forms_Initialization()
{
  // Made without an owner, so the finalization below has to free it.
  Screen = New<TScreen>(nullptr);
}

void Vcl_Forms_Finalization()
{
  FreeAndNil(Screen);
}
