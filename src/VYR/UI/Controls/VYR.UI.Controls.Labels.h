// Labels: the styled windowless label (alignment, word wrap, an etched line, contour or shadow
// text, a hyperlink, an attached sibling control) and the validation label with a state icon.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Placement.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

enum TVYRLabelEffect { sleNone, sleContour, sleShadow };
VYR_ENUM_TYPEINFO(TVYRLabelEffect, sleNone, sleContour, sleShadow)
// The value is also the frame of the icon texture.
enum TVYRValidationLabelIcon { vliSuccess, vliWarning, vliError, vliCriticalWarning, vliInformation };
VYR_ENUM_TYPEINFO(TVYRValidationLabelIcon, vliSuccess, vliWarning, vliError, vliCriticalWarning, vliInformation)

// An etched line along the top of LineRect (outer row AColor1, inner row AColor2) that stops
// 4 pixels before and after the text rectangle.
VYR_API void vyDrawLabelLine(TCanvas* ACanvas, const TRect& ALineRect, const TRect& ATextRect, TAlphaColor AColor1,
    TAlphaColor AColor2);

class VYR_API TVYRStyleLabel : public TVYRStyle
{
  VYR_CLASS(TVYRStyleLabel, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* ColorContent() { return GetColor(0); }
  TVYRResourceColor* ColorLine1() { return GetColor(1); }
  TVYRResourceColor* ColorLine2() { return GetColor(2); }
  TVYRResourceColor* ColorShadow() { return GetColor(3); }
  TVYRResourceColor* ColorText() { return GetColor(4); }
  TVYRResourceColor* ColorTextDisabled() { return GetColor(5); }
  TVYRResourceColor* ColorTextHyperlink() { return GetColor(6); }
  TVYRLabelEffect Effect() const { return FEffect; }
  void SetEffect(TVYRLabelEffect AValue);
  int32_t EffectSize() const { return FEffectSize; }
  // Clamped to -10..10.
  void SetEffectSize(int32_t AValue);
  bool ShowLine() const { return FShowLine; }
  // True switches WordWrap off.
  void SetShowLine(bool AValue);
  bool WordWrap() const { return FWordWrap; }
  // True switches ShowLine off.
  void SetWordWrap(bool AValue);
  TColor GetTextColor(bool AEnabled);

  VYR_PUBLISHED(TVYRStyleLabel)

protected:
  void DoAssign(TPersistent* ASource) override;
  void InitializeResources() override;

private:
  // A line and word wrap exclude each other: switching one on switches the other off.
  void SetExclusiveFlag(bool& AField, bool& AOther, bool AValue);

  TVYRLabelEffect FEffect = sleNone;
  int32_t FEffectSize = 1;
  bool FShowLine = false;
  bool FWordWrap = false;
};

class VYR_API TVYRStyleValidationLabel : public TVYRStyleLabel
{
  VYR_CLASS(TVYRStyleValidationLabel, TVYRStyleLabel)
public:
  using TVYRStyleLabel::TVYRStyleLabel;

  // One frame per TVYRValidationLabelIcon value.
  TVYRResourceTexture* Icons() { return GetTexture(0); }

  VYR_PUBLISHED(TVYRStyleValidationLabel)

protected:
  void InitializeResources() override;
};

// The label's sub-control options: the shared ones as they are.
class VYR_API TVYRLabelSubControlOptions : public TVYRSubControlOptions
{
  VYR_CLASS(TVYRLabelSubControlOptions, TVYRSubControlOptions)
public:
  using TVYRSubControlOptions::TVYRSubControlOptions;
};

class VYR_API TVYRLabel : public TVYRGraphicControl
{
  VYR_CLASS(TVYRLabel, TVYRGraphicControl)
public:
  explicit TVYRLabel(TComponent* AOwner);
  ~TVYRLabel() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue);
  TVerticalAlignment AlignmentVert() const { return FAlignmentVert; }
  void SetAlignmentVert(TVerticalAlignment AValue);
  TVYRStyleLabel* Style() const { return FStyle; }
  void SetStyle(TVYRStyleLabel* AValue) { FStyle->Assign(AValue); }
  TVYRLabelSubControlOptions* SubControl() const { return FSubControl; }
  void SetSubControl(TVYRLabelSubControlOptions* AValue) { FSubControl->Assign(AValue); }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool AValue);
  const String& URL() const { return FURL; }
  // A new URL sets the hand cursor (or the default one) unless the cursor was set by hand.
  void SetURL(const String& AValue);
  // The calculated text and line rectangles (client coordinates).
  const TRect& TextRect() const { return FTextRect; }
  const TRect& LineRect() const { return FLineRect; }
  void SetCaption(const String& AValue) { TControl::SetCaption(AValue); }

  void STDMETHODCALLTYPE MouseEnter() override;
  void STDMETHODCALLTYPE MouseLeave() override;

  VYR_PUBLISHED(TVYRLabel)

protected:
  virtual TVYRStyleLabel* CreateStyle();
  virtual TVYRLabelSubControlOptions* CreateSubControlOptions();
  // Lays the text and the line out in R (client coordinates).
  virtual void Calculate(const TRect& R);
  virtual void DrawBackground(TCanvas* ACanvas);
  virtual void DrawLabelLine(TCanvas* ACanvas);
  virtual void DrawText(TCanvas* ACanvas, const TRect& R, TColor AColor);
  // May shrink R.
  virtual void DrawTextEffects(TCanvas* ACanvas, TRect& R);
  // The size of the caption (word-wrapped within AMaxWidth when WordWrap; 0 or less: no limit)
  // with the effect's room.
  virtual TSize MeasureSize(int32_t AMaxWidth);

  void BoundsChanged() override;
  bool CanAutoSize(int32_t& AWidth, int32_t& AHeight) override;
  void Click() override;
  void Loaded() override;
  void FontChanged() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;

  // The caption changed: auto size when on, else a new layout.
  void TextChanged();
  void Recalculate();
  TColor ActualTextColor();
  bool IsCursorStored() const;

private:
  void StyleChanged(TObject*);

  TAlignment FAlignment = taLeftJustify;
  TVerticalAlignment FAlignmentVert = taVerticalCenter;
  TVYRStyleLabel* FStyle = nullptr;
  TVYRLabelSubControlOptions* FSubControl = nullptr;
  bool FTransparent = true;
  String FURL;
  TRect FTextRect;
  TRect FLineRect;
};

class VYR_API TVYRValidationLabel : public TVYRLabel
{
  VYR_CLASS(TVYRValidationLabel, TVYRLabel)
public:
  explicit TVYRValidationLabel(TComponent* AOwner);
  void AfterConstruction() override;

  TVYRValidationLabelIcon Icon() const { return FIcon; }
  void SetIcon(TVYRValidationLabelIcon AValue);
  TVYRStyleValidationLabel* Style() const { return static_cast<TVYRStyleValidationLabel*>(TVYRLabel::Style()); }
  void SetStyle(TVYRStyleValidationLabel* AValue) { TVYRLabel::Style()->Assign(AValue); }
  void SetCaption(const String& AText, TVYRValidationLabelIcon AIcon);
  using TVYRLabel::SetCaption;

  VYR_PUBLISHED(TVYRValidationLabel)

protected:
  TVYRStyleLabel* CreateStyle() override;
  void Calculate(const TRect& R) override;
  void DrawBackground(TCanvas* ACanvas) override;
  TSize MeasureSize(int32_t AMaxWidth) override;
  // The icon frame's width and 5 pixels at the label's DPI.
  int32_t TextOffset();

private:
  TVYRValidationLabelIcon FIcon = vliWarning;
};
