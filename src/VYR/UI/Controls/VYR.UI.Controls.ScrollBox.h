// Styled scrolling containers: two styled scroll bars and a size grip as child controls instead
// of the window's system bars, and a two-line frame of their own in the non-client area. The
// scroll box scrolls its children by moving them; the styled memo drives the same bars from its
// inner editor.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "Vcl.StdCtrls.h"

// The scroll-bar textures with a two-colour frame and a gradient content fill.
class VYR_API TVYRScrollBoxStyle : public TVYRStyleScrollBox
{
  VYR_CLASS(TVYRScrollBoxStyle, TVYRStyleScrollBox)
public:
  using TVYRStyleScrollBox::TVYRStyleScrollBox;

  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorContent1() { return GetColor(2); }
  TVYRResourceColor* ColorContent2() { return GetColor(3); }

  // An outer line in border 1 and an inner one in border 2 on ABorders.
  virtual void DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders);
  // A vertical gradient from content 1 to content 2.
  void DrawContent(TCanvas* ACanvas, const TRect& R);
  // The parent shows through the content fill.
  bool IsTransparentBackground();

  VYR_PUBLISHED(TVYRScrollBoxStyle)

protected:
  void InitializeResources() override;
};

// A bar of a scrolling control: always opaque, and the container passes the wheel to it.
class VYR_API TVYRInnerScrollBar : public TVYRScrollBar
{
  VYR_CLASS(TVYRInnerScrollBar, TVYRScrollBar)
public:
  using TVYRScrollBar::TVYRScrollBar;
  // A line step per notch while enabled; answers whether the bar took the wheel.
  bool HandleMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
  {
    return MouseWheel(ADirection, AShift, AMousePos);
  }

protected:
  void UpdateTransparency() override;
};

// The corner between the two bars, drawn by its parent's style.
class VYR_API TVYRSizeGrip : public TVYRCustomControl
{
  VYR_CLASS(TVYRSizeGrip, TVYRCustomControl)
public:
  using TVYRCustomControl::TVYRCustomControl;

protected:
  void Paint() override;
};

// The base of styled containers with their own scroll bars and frame. The bars, the grip and
// the style are made in AfterConstruction, where a descendant's CreateStyle is reachable.
class VYR_API TVYRCustomScrollingControl : public TVYRCustomInplaceContainer
{
  VYR_CLASS(TVYRCustomScrollingControl, TVYRCustomInplaceContainer)
public:
  explicit TVYRCustomScrollingControl(TComponent* AOwner);
  ~TVYRCustomScrollingControl() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TBorderStyle Borders() const { return FBorders; }
  void SetBorders(TBorderStyle AValue);
  // The bars' Tag holds the position the content was last moved to.
  TVYRInnerScrollBar* HorzScrollBar() const { return FHorzScrollBar; }
  TVYRInnerScrollBar* VertScrollBar() const { return FVertScrollBar; }
  TVYRSizeGrip* SizeGrip() const { return FSizeGrip; }
  TVYRScrollBoxStyle* Style() const { return FStyle; }
  void SetStyle(TVYRScrollBoxStyle* AValue) { FStyle->Assign(AValue); }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;

  void AdjustClientRect(TRect& ARect) override;
  // The two bars and the size grip.
  bool IsInternalControl(TControl* AControl) const;
  // Positive deltas move the content right and down; each bar takes what its range allows.
  void ScrollBy(int32_t ADeltaX, int32_t ADeltaY);
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // False: the system computes the frame again; True: nothing.
  void UpdateBorders(bool AFlag);

  TVYRCustomDrawEvent OnCustomDraw;

protected:
  // Places the bars and the grip around ARect, the content area.
  virtual void AlignScrollBars(const TRect& ARect);
  virtual TVYRScrollBoxStyle* CreateStyle();
  // The bars' scroll handler.
  virtual void Scroll(TObject* Sender, TScrollCode AScrollCode, int32_t& AScrollPos);
  virtual void ScrollContent(int32_t ADeltaX, int32_t ADeltaY) {}

  TVYRInnerScrollBar* CreateScrollBar(TScrollBarKind AKind);
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void CreateWnd() override;
  void Paint() override;
  void PaintWindow(HDC ADC) override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;
  bool IsPlacementLocked() const { return FPlacementLock > 0; }

private:
  void WMNCCalcSize(TMessage& AMessage);
  void WMNCPaint(TMessage& AMessage);

  TBorderStyle FBorders = bsSingle;
  TVYRInnerScrollBar* FHorzScrollBar = nullptr;
  TVYRInnerScrollBar* FVertScrollBar = nullptr;
  TVYRSizeGrip* FSizeGrip = nullptr;
  TVYRScrollBoxStyle* FStyle = nullptr;
  int32_t FPlacementLock = 0;
};

// A scrolling container of child controls: the range follows the children, scrolling moves
// them, and a control that gets the focus is scrolled into view.
class VYR_API TVYRCustomScrollBox : public TVYRCustomScrollingControl
{
  VYR_CLASS(TVYRCustomScrollBox, TVYRCustomScrollingControl)
public:
  using TVYRCustomScrollingControl::TVYRCustomScrollingControl;

  // The content's size from the children that are not internal (at the bars' positions 0).
  virtual TSize CalculateRange();
  // Scrolls the control (the whole composite control of an inner editor) into view.
  void MakeVisible(TControl* AControl);
  // Scrolls the rectangle (client coordinates) into view.
  void MakeVisible(const TRect& R);
  // While disabled the bars keep their range; enabling it again realigns at once.
  void DisableAutoRange();
  void EnableAutoRange();

protected:
  void AlignScrollBars(const TRect& ARect) override;
  void ScrollContent(int32_t ADeltaX, int32_t ADeltaY) override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void WndProc(TMessage& AMessage) override;

private:
  void SetScrollParams(TVYRInnerScrollBar* ABar, int32_t APageSize, int32_t ARange);

  int32_t FAutoRangeLock = 0;
  bool FFocusing = false;
};

class VYR_API TVYRScrollBox : public TVYRCustomScrollBox
{
  VYR_CLASS(TVYRScrollBox, TVYRCustomScrollBox)
public:
  using TVYRCustomScrollBox::TVYRCustomScrollBox;

  VYR_PUBLISHED(TVYRScrollBox)
};
