/*
 * Gives the paint box its starting size and, on each paint, readies the canvas with its font and
 * colour before OnPaint draws.
 */
#include "Vcl.ExtCtrls.h"

VYR_IMPLEMENT_CLASS_F(TPaintBox, TGraphicControl, &ComponentFactory<TPaintBox>)

VYR_PUBLISHED_BEGIN(TPaintBox)
  VYR_PROPERTY_FIELD(OnPaint, OnPaint),
VYR_PUBLISHED_END

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner)
{
  SetBounds(Left(), Top(), 105, 105);
}

void TPaintBox::Paint()
{
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(Font());
  canvas->Brush()->SetColor(Color());
  if (OnPaint)
    OnPaint(this);
}
