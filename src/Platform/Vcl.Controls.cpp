/*
 * Maps window handles to the control and form registered for them, behind one reader/writer lock.
 * Registering and unregistering take the lock exclusively, while lookups share it and copy the
 * entry out. The map holds plain pointers and keeps nothing alive, so a handle has to be
 * unregistered before its control is freed.
 */
#include "Vcl.Controls.h"
#include "System.SysUtils.h"

#include <unordered_map>

namespace
{
struct TControlWindow
{
  TWinControl* Control;
  TCustomForm* Form;
};

using TControlWindows = std::unordered_map<HWND, TControlWindow>;

// Made by the first registration and dropped at shutdown, so nothing runs at load.
SRWLOCK ControlWindowsLock = SRWLOCK_INIT;
TControlWindows* ControlWindows = nullptr;

bool Lookup(HWND AHandle, TControlWindow& AEntry)
{
  if (!AHandle)
    return false;
  AcquireSRWLockShared(&ControlWindowsLock);
  bool found = false;
  if (ControlWindows)
  {
    auto it = ControlWindows->find(AHandle);
    if (it != ControlWindows->end())
    {
      AEntry = it->second;
      found = true;
    }
  }
  ReleaseSRWLockShared(&ControlWindowsLock);
  return found;
}
} // namespace

void RegisterControlWindow(HWND AHandle, TWinControl* AControl, TCustomForm* AForm)
{
  if (!AHandle || !AControl)
    return;
  AcquireSRWLockExclusive(&ControlWindowsLock);
  // Releases the lock on scope exit, even when allocating the map or inserting the entry throws.
  // Registering a known handle replaces its entry.
  TLeaveGuard leave([] { ReleaseSRWLockExclusive(&ControlWindowsLock); });
  if (!ControlWindows)
    ControlWindows = new TControlWindows();
  (*ControlWindows)[AHandle] = {AControl, AForm};
}

void UnregisterControlWindow(HWND AHandle)
{
  AcquireSRWLockExclusive(&ControlWindowsLock);
  if (ControlWindows)
    ControlWindows->erase(AHandle);
  ReleaseSRWLockExclusive(&ControlWindowsLock);
}

TWinControl* FindControl(HWND AHandle)
{
  TControlWindow entry;
  return Lookup(AHandle, entry) ? entry.Control : nullptr;
}

TCustomForm* FindControlForm(HWND AHandle)
{
  TControlWindow entry;
  return Lookup(AHandle, entry) ? entry.Form : nullptr;
}

TCustomForm* FindTopLevelForm(HWND AHandle)
{
  // The walk continues after a match, so the outermost registered form wins: for a control in form
  // B embedded in form A, the result is A.
  TCustomForm* result = nullptr;
  HWND desktop = GetDesktopWindow();
  // Parent windows only: an owned popup is a top-level window of its own.
  for (HWND wnd = AHandle; wnd && wnd != desktop; wnd = GetAncestor(wnd, GA_PARENT))
    if (TCustomForm* form = FindControlForm(wnd))
      result = form;
  return result;
}

void Vcl_Controls_Finalization()
{
  AcquireSRWLockExclusive(&ControlWindowsLock);
  // Detached under the lock and deleted outside it; later lookups find no map and return null.
  TControlWindows* windows = ControlWindows;
  ControlWindows = nullptr;
  ReleaseSRWLockExclusive(&ControlWindowsLock);
  delete windows;
}
