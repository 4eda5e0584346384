// The colour dialog: the colour picker above the standard colour palette, with OK, Cancel and,
// for a caller that previews colours live, Apply (a cancel after a preview puts the starting
// colour back and tells the caller again). The colour button shows a swatch of its colour and
// opens the dialog when clicked.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "System.SysUtils.Proc.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ColorPalette.h"
#include "VYR.UI.Controls.ColorPicker.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Dialogs.h"

class VYR_API TVYRColorPickerDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TVYRColorPickerDialog, TVYRCustomInputDialog)
public:
  // For the form of that window (else the application), without a form resource.
  explicit TVYRColorPickerDialog(HWND AOwnerWindow);

  // Each shows a new dialog modally and answers True for OK. An empty caption shows "Color".
  // Without alpha; on OK the colour without alpha.
  static bool Execute(TColor& AColor, HWND AOwnerWindow = nullptr, const String& ACaption = String());
  static bool Execute(TAlphaColor& AColor, HWND AOwnerWindow = nullptr, const String& ACaption = String());
  // AApplyProc (may be empty) runs after every apply, with AColor already written.
  static bool Execute(TAlphaColor& AColor, bool AAllowEditAlpha, HWND AOwnerWindow, const String& ACaption,
      const TProc& AApplyProc);
  // The chosen colour on OK, else the given one.
  static TAlphaColor ExecuteQuery(TAlphaColor AColor, HWND AOwnerWindow = nullptr, const String& ACaption = String());
  static TAlphaColor ExecuteQuery(TAlphaColor AColor, bool AAllowEditAlpha, HWND AOwnerWindow, const String& ACaption);

  // Remembers the variable (read and written by reference until the dialog goes) and its value,
  // makes the controls and shows the colour; Apply only with a procedure.
  void Initialize(bool AAllowEditAlpha, TAlphaColor& AColor, const TProc& AApplyProc);

  TVYRPanel* Panel() const { return FPanel; }
  TVYRColorPicker* Picker() const { return FPicker; }
  TVYRColorPalette* Palette() const { return FPalette; }

  void CreateControls() override;
  void DoApply(TObject* ASender) override;
  void DoCancel(TObject* ASender) override;
  void PlaceControls(TRect& ARect) override;

protected:
  // The picker and the palette follow each other.
  virtual void ColorChangeHandler(TObject* Sender);
  void AfterFormCreate() override;

private:
  TVYRPanel* FPanel = nullptr;
  TVYRColorPicker* FPicker = nullptr;
  TVYRColorPalette* FPalette = nullptr;
  TAlphaColor* FColor = nullptr;
  TAlphaColor FStartColor = 0;
  TProc FApplyProc;
};

// The button's area: the caption, and a swatch at its right end (the whole area without one).
class VYR_API TVYRColorButtonSubClass : public TVYRButtonSubClass
{
  VYR_CLASS(TVYRColorButtonSubClass, TVYRButtonSubClass)
public:
  using TVYRButtonSubClass::TVYRButtonSubClass;

  TAlphaColor Color = 0;
  TRect SwatchRect;

protected:
  void CalculateImageRect(TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override;
};

class VYR_API TVYRColorButton : public TVYRCustomButton
{
  VYR_CLASS(TVYRColorButton, TVYRCustomButton)
public:
  explicit TVYRColorButton(TComponent* AOwner);

  TVYRColorButtonSubClass* ColorSubClass() const { return static_cast<TVYRColorButtonSubClass*>(FSubClass); }
  TAlphaColor Color() const { return FSubClass ? ColorSubClass()->Color : 0; }
  void SetColor(TAlphaColor AValue);
  bool ColorAllowEditAlpha() const { return FColorAllowEditAlpha; }
  void SetColorAllowEditAlpha(bool AValue) { FColorAllowEditAlpha = AValue; }

  // Opens the colour dialog; only a confirmed choice takes the colour and fires OnClick.
  void Click() override;

  VYR_PUBLISHED(TVYRColorButton)

protected:
  TVYRStyleButton* CreateStyle() override;
  TVYRCustomButtonSubClass* CreateSubClass() override;

private:
  bool FColorAllowEditAlpha = true;
};
