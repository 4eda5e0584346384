// The styled panel: a container of controls with the background style, borders and ordered
// alignment of the container base, which tells its owner when its window is made or destroyed
// and when it has painted its background.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "Vcl.Controls.h"

class VYR_API TVYRPanel : public TVYRContainer
{
  VYR_CLASS(TVYRPanel, TVYRContainer)
public:
  explicit TVYRPanel(TComponent* AOwner);

  // The window is destroyed, then OnHandleDestroy fires.
  void DestroyHandle() override;

  TNotifyEvent OnHandleCreate;
  TNotifyEvent OnHandleDestroy;
  // After the background and the borders, with the panel's canvas.
  TNotifyEvent OnPaint;

  // AutoSize, Borders, Transparent and Padding are published by the bases already.
  VYR_PUBLISHED(TVYRPanel)

protected:
  // The window is made, then OnHandleCreate fires.
  void CreateHandle() override;
  void Paint() override;
};
