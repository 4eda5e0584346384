// The bevel: a windowless separator or frame that draws lines on chosen sides of its rectangle
// in one of four border styles, coloured from the skin.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

// The VYR_ENUM_TYPEINFO line below repeats these names in the same order; a new value has to go
// into both, and into the switch in Draw.
enum TVYRBevelBorderStyle { bbsNone, bbsSimple, bbs3D, bbsRounded };
VYR_ENUM_TYPEINFO(TVYRBevelBorderStyle, bbsNone, bbsSimple, bbs3D, bbsRounded)

class VYR_API TVYRStyleBevel : public TVYRStyle
{
  VYR_CLASS(TVYRStyleBevel, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  TVYRBevelBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TVYRBevelBorderStyle AValue);
  // Index 0 and 1 are also used by the published ColorBorder1 and ColorBorder2 properties and must
  // stay the same there.
  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }

  void Draw(TCanvas* ACanvas, const TRect& R);

  VYR_PUBLISHED(TVYRStyleBevel)

protected:
  void DoAssign(TPersistent* ASource) override;
  void InitializeResources() override;

private:
  // The initial values equal the defaults declared for the published properties; change both
  // together.
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
  TVYRBevelBorderStyle FBorderStyle = bbs3D;
};

class VYR_API TVYRBevel : public TVYRGraphicControl
{
  VYR_CLASS(TVYRBevel, TVYRGraphicControl)
public:
  using TVYRGraphicControl::TVYRGraphicControl;
  ~TVYRBevel() override;
  void AfterConstruction() override;

  // Null before AfterConstruction; SetStyle assigns into this object and therefore needs it to
  // exist.
  TVYRStyleBevel* Style() const { return FStyle; }
  // Copies the style.
  void SetStyle(TVYRStyleBevel* AValue) { FStyle->Assign(AValue); }
  using TVYRGraphicControl::ResourceCollection;
  using TVYRGraphicControl::SetResourceCollection;

  VYR_PUBLISHED(TVYRBevel)

protected:
  // An override may return a derived style. The control takes ownership and frees it in its
  // destructor.
  virtual TVYRStyleBevel* CreateStyle();
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  // The parent always shows through.
  void UpdateTransparency() override;

private:
  TVYRStyleBevel* FStyle = nullptr;
};
