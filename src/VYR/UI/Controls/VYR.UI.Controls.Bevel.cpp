/*
 * Paints lines along chosen sides of a control's rectangle. The control owns one style object,
 * creates it after construction through a virtual method, and hands its canvas and client
 * rectangle to that style on paint. The style holds the sides, the border kind and two colours,
 * and its setters report a change only when a value really differs. Assigning a style copies these
 * values through the same setters.
 */
#include "VYR.UI.Controls.Bevel.h"
#include "VYR.Graphics.h"

VYR_IMPLEMENT_CLASS(TVYRStyleBevel, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleBevel)
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(BorderStyle).Default(bbs3D),
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRBevel, TVYRGraphicControl, &ComponentFactory<TVYRBevel>)

VYR_PUBLISHED_BEGIN(TVYRBevel)
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TVYRStyleBevel

void TVYRStyleBevel::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Bevels.Colors.Line1", true);
  ColorBorder2()->InitailizeDefaults(L"Bevels.Colors.Line2", true);
}

void TVYRStyleBevel::DoAssign(TPersistent* ASource)
{
  TVYRStyle::DoAssign(ASource);
  if (auto* source = dynamic_cast<TVYRStyleBevel*>(ASource))
  {
    SetBorders(source->FBorders);
    SetBorderStyle(source->FBorderStyle);
  }
}

void TVYRStyleBevel::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  Changed(apcStruct);
}

void TVYRStyleBevel::SetBorderStyle(TVYRBevelBorderStyle AValue)
{
  if (AValue == FBorderStyle)
    return;
  FBorderStyle = AValue;
  Changed(apcStruct);
}

void TVYRStyleBevel::Draw(TCanvas* ACanvas, const TRect& R)
{
  // bbsNone reaches the default branch, so nothing is drawn for it.
  switch (FBorderStyle)
  {
  case bbsSimple:
    vyDrawFrameEx(ACanvas, R, ColorBorder1()->GetValue(), FBorders);
    break;
  case bbs3D:
    vyDrawComplexFrame(ACanvas, R, ColorBorder1()->GetValue(), ColorBorder2()->GetValue(), FBorders);
    break;
  case bbsRounded:
  {
    HRGN saved = nullptr;
    if (!vyStartClippedDraw(ACanvas->Handle(), R, saved))
      return;
    // The guard puts the old clip region back on leaving the case, also when a drawing call
    // throws.
    TLeaveGuard restore([&] { vyRestoreClipRegion(ACanvas->Handle(), saved); });
    // A side without a line is pushed out of the clip, its corners with it. The 5 pixels and
    // the corners are the same at every DPI.
    TRect r = R;
    // With only mTop set, a rectangle of 0,0,100,40 becomes -5,0,105,45: left, right and bottom
    // fall outside the clip and just the top line shows.
    if (!FBorders.Contains(mLeft))
      r.Left -= 5;
    if (!FBorders.Contains(mTop))
      r.Top -= 5;
    if (!FBorders.Contains(mRight))
      r.Right += 5;
    if (!FBorders.Contains(mBottom))
      r.Bottom += 5;
    // A clear brush keeps RoundRect from filling the inside, so what lies behind stays visible.
    ACanvas->Brush()->SetStyle(bsClear);
    ACanvas->Pen()->SetColor(ColorBorder1()->AsColor());
    ACanvas->Pen()->SetStyle(psSolid);
    ACanvas->Pen()->SetWidth(1);
    ACanvas->RoundRect(r.Left, r.Top, r.Right, r.Bottom, 5, 5);
    break;
  }
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRBevel

TVYRBevel::~TVYRBevel()
{
  FreeAndNil(FStyle);
}

void TVYRBevel::AfterConstruction()
{
  // CreateStyle is virtual, and a call from the constructor would not reach an override in a
  // derived class.
  FStyle = CreateStyle();
  TVYRGraphicControl::AfterConstruction();
  UpdateTransparency();
}

TVYRStyleBevel* TVYRBevel::CreateStyle()
{
  return New<TVYRStyleBevel>(static_cast<TPersistent*>(this));
}

void TVYRBevel::Paint()
{
  if (FStyle)
    FStyle->Draw(Canvas(), GetClientRect());
}

void TVYRBevel::SetTargetDPI(int32_t AValue)
{
  TVYRGraphicControl::SetTargetDPI(AValue);
  // The style is null until AfterConstruction has made it, so an earlier DPI change must pass it
  // by.
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
}

void TVYRBevel::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  style.Exclude(csOpaque);
  SetControlStyle(style);
}
