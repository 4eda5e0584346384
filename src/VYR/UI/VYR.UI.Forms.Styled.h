// The form that draws its own frame: a one-pixel border in the skin's border colours, the caption
// with the icon and the text, and minimize, maximize and close buttons from the skin's glyphs.
// TVYRCustomStyledFormImpl turns the whole window into client area (from Windows 8 on), keeps
// the frame sizes the system would use and answers the hit tests for resizing and moving itself.
#pragma once
#include "Layer.UI.Controls.h"

#include "VYR.UI.Forms.h"

// The caption buttons and their hit-test codes (constants of an exported class live in a base of
// their own, see ARCHITECTURE.md).
class TVYRCustomStyledFormConstants
{
public:
  enum class TFormButton { Minimize, Maximize, Close };
  // HTMINBUTTON, HTMAXBUTTON, HTCLOSE.
  static constexpr int32_t ButtonHitCodes[3] = {8, 9, 20};
};

class VYR_API TVYRCustomStyledForm : public TVYRCustomForm, public TVYRCustomStyledFormConstants
{
  VYR_CLASS(TVYRCustomStyledForm, TVYRCustomForm)
public:
  using TVYRCustomForm::TVYRCustomForm;
  void BeforeDestruction() override;

  // The frame part under a client point: HTSYSMENU, a button's code, a resizing edge or corner,
  // HTCAPTION or HTCLIENT; 0 outside the client area or without the custom style.
  int32_t HitTest(const TPoint& APoint);

  // The frame's metrics, in pixels at the form's DPI.
  int32_t HoveredId() const { return FHoveredId; }
  int32_t PressedId() const { return FPressedId; }
  bool ThinBorder() const { return FThinBorder; }
  int32_t BorderWidth() const { return FBorderWidth; }
  int32_t ButtonWidth() const { return FButtonWidth; }
  int32_t ButtonHeight() const { return FButtonHeight; }
  int32_t CaptionHeight() const { return FCaptionHeight; }
  int32_t CaptionOffset() const { return FCaptionOffset; }
  int32_t IconSize() const { return FIconSize; }
  const TRect& CaptionRect() const { return FCaptionRect; }
  const TRect& ButtonRect(TFormButton AButton) const { return FButtonRects[static_cast<int32_t>(AButton)]; }
  const TRect& IconRect() const { return FIconRect; }
  const TRect& SystemMenuRect() const { return FSystemMenuRect; }
  const TRect& TextRect() const { return FTextRect; }

  using TVYRCustomForm::ResourceChanged;
  // The colour, and a repaint of the frame.
  void ResourceChanged() override;

protected:
  // Lays out the caption, icon, text and buttons from the sizes above.
  virtual void CalculateMetrics();
  virtual void PaintAppIcon(TCanvas* ACanvas, const TRect& ARect, TIcon* AIcon);
  virtual bool UseCustomStyle() { return true; }

  void AdjustClientRect(TRect& ARect) override;
  void DpiChanged() override;
  void InitializeNewForm() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void Resize() override;
  void WndProc(TMessage& AMessage) override;

  // Metrics, realignment and a repaint.
  void RecalculateFrame();
  // The hovered id from the present cursor position (cleared for a hidden or minimized form).
  void UpdateMouseTracking();
  void SetHoveredId(int32_t AValue);
  void SetPressedId(int32_t AValue);
  void SetThinBorder(bool AValue) { FThinBorder = AValue; }
  // Active, or a menu or popup of the form is open.
  bool IsFrameActive();

  int32_t FHoveredId = 0;
  int32_t FPressedId = 0;
  bool FThinBorder = false;
  int32_t FBorderWidth = 0;
  int32_t FButtonWidth = 0;
  int32_t FButtonHeight = 0;
  int32_t FCaptionOffset = 0;
  int32_t FCaptionHeight = 0;
  int32_t FIconSize = 0;
  TRect FCaptionRect;
  TRect FButtonRects[3];
  TRect FIconRect;
  TRect FSystemMenuRect;
  TRect FTextRect;

private:
  void PaintBorder();
  void PaintButtons();
  void PaintCaption();
};

// The concrete styled form: the whole window is client area, the frame sizes are those the system
// measures in its non-client calculation, and the buttons are clicked as client area.
class VYR_API TVYRCustomStyledFormImpl : public TVYRCustomStyledForm
{
  VYR_CLASS(TVYRCustomStyledFormImpl, TVYRCustomStyledForm)
public:
  using TVYRCustomStyledForm::TVYRCustomStyledForm;

  // From the system's last non-client calculation.
  int32_t MeasuredFrameWidth() const { return FMeasuredFrameWidth; }
  int32_t MeasuredCaptionHeight() const { return FMeasuredCaptionHeight; }
  TRect GetClientRect() override;

protected:
  void CalculateMetrics() override;
  void PaintAppIcon(TCanvas* ACanvas, const TRect& ARect, TIcon* AIcon) override;
  // From Windows 8 on and not at design time.
  bool UseCustomStyle() override;
  void CreateHandle() override;
  void CreateParams(TCreateParams& AParams) override;
  void WndProc(TMessage& AMessage) override;

private:
  int32_t FMeasuredFrameWidth = 0;
  int32_t FMeasuredCaptionHeight = 0;
};
