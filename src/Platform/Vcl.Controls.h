// Controls of the class library. For now the window-to-control lookup: every windowed control
// enters its window here while the window exists, so code that only holds a window handle
// (the focus, the window under the cursor, a message's target) finds the control behind it.
#pragma once

#include "System.h"

class TWinControl; // the windowed control, defined with the controls
class TCustomForm; // the form, defined with the forms (Vcl.Forms)

// Enters the window of a windowed control; a form passes itself as AForm too. A window entered
// again takes the new control. Ignored for a 0 window or a nil control.
VYR_API void RegisterControlWindow(HWND AHandle, TWinControl* AControl, TCustomForm* AForm = nullptr);
// Takes the window out again (when its control is destroyed); an unknown window is ignored.
VYR_API void UnregisterControlWindow(HWND AHandle);

// The windowed control whose window AHandle is; nil for 0 and for every window that is none
// of the process's controls.
VYR_API TWinControl* FindControl(HWND AHandle);
// The form whose window AHandle is; nil when the window is no form of the process.
VYR_API TCustomForm* FindControlForm(HWND AHandle);
// The outermost form that holds the window: the last form met going from the window up
// through its parent windows; nil when the window lies in none of the process's forms.
VYR_API TCustomForm* FindTopLevelForm(HWND AHandle);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the unit, run by the library's initialisation table (not exported).

void Vcl_Controls_Finalization();
