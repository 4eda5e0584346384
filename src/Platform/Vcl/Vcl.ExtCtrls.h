// Further plain controls of the class library: the paint box, a windowless surface whose owner
// draws it in its paint event.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

// Paints nothing itself: OnPaint draws on Canvas, which holds the box's font and colour.
class VYR_API TPaintBox : public TGraphicControl
{
  VYR_CLASS(TPaintBox, TGraphicControl)
public:
  explicit TPaintBox(TComponent* AOwner);

  TNotifyEvent OnPaint;

  VYR_PUBLISHED(TPaintBox)

protected:
  void Paint() override;
};
