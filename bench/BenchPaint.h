// Painting benchmarks of styled controls against system controls: a panel for each side of the
// form, and full repaints of a panel with its children.
#pragma once
#include "Vcl.Forms.h"

inline TCustomControl* NewPanel(TForm* AForm, int32_t ALeft, int32_t AWidth, int32_t AHeight)
{
  TCustomControl* panel = New<TCustomControl>(AForm);
  panel->SetBounds(ALeft, 0, AWidth, AHeight);
  panel->SetParent(AForm);
  return panel;
}

inline void RepaintAll(HWND AWindow, int32_t ACount)
{
  for (int32_t i = 0; i < ACount; ++i)
    RedrawWindow(AWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
