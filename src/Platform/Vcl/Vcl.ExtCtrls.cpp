#include "Vcl.ExtCtrls.h"

VYR_IMPLEMENT_CLASS_F(TPaintBox, TGraphicControl, &ComponentFactory<TPaintBox>)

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
