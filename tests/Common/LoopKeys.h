// Key messages handed over as the application's loop hands them over, without the loop.
#pragma once
#include "Vcl.Controls.h"

// The control of the window gets the key first as a control notification (its dialog keys,
// the key handlers of an editor around it); only a key it does not take reaches the window.
inline void DeliverKeyMessage(HWND AWindow, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  if (TWinControl* control = FindControl(AWindow))
    if (control->Perform(CN_BASE + AMsg, AWParam, ALParam) != 0)
      return;
  SendMessageW(AWindow, AMsg, AWParam, ALParam);
}
