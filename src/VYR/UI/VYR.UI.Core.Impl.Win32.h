// Pieces of the user interface that talk to the system directly.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "Vcl.Controls.h"

// A short modal mouse loop after a button press at (X, Y) in the control's client
// coordinates: True once the mouse leaves the square of AThreshold pixels around the point,
// False when a button or wheel message ends the gesture, the window goes, loses the capture or
// the application is asked to quit (the quit message is posted again).
VYR_API bool CheckStartDragImpl(TWinControl* AControl, int32_t X, int32_t Y, int32_t AThreshold);
