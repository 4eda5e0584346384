// The date-time edit: a date, or a date and a time, as text in a drop-down edit. The popup holds
// a month calendar, a time editor (date-and-time mode only) and OK and Cancel buttons; only OK
// writes the picked value back.
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Variants.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.Calendar.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Controls.SpinEdit.h"
#include "VYR.UI.Controls.TimeEdit.h"

class TVYRDateTimeEdit;

enum TVYRDateTimeEditMode : uint8_t { dtmDateAndTime, dtmDate };
VYR_ENUM_TYPEINFO(TVYRDateTimeEditMode, dtmDateAndTime, dtmDate)

// The texts of the popup's OK (false) and Cancel (true) buttons. The dialog texts live in a
// module above this one, which puts its routine here at start-up; until then "OK" and "Cancel".
using TVYRDateTimeEditButtonTextProc = String (*)(bool ACancel);
// Returns the routine used before; nil restores the built-in texts.
VYR_API TVYRDateTimeEditButtonTextProc vySetDateTimeEditButtonTextProc(TVYRDateTimeEditButtonTextProc AProc);

class VYR_API TVYRDateTimeEditDropDown : public TVYRPopupWindow
{
  VYR_CLASS(TVYRDateTimeEditDropDown, TVYRPopupWindow)
public:
  // AOwner must be a date-time edit (EInvalidCast otherwise).
  explicit TVYRDateTimeEditDropDown(TComponent* AOwner);
  void AfterConstruction() override;

  TVYRDateTimeEdit* Edit() const { return FEdit; }
  TVYRCalendar* Calendar() const { return FCalendar; }
  TVYRTimeEdit* TimeEdit() const { return FTimeEdit; }
  TVYRButton* ButtonOK() const { return FButtonOK; }
  TVYRButton* ButtonCancel() const { return FButtonCancel; }
  // The calendar's day at the time editor's time of day, written to the edit; then closes.
  void Apply();

protected:
  void DpiChanged() override;
  void Paint() override;
  void Resize() override;

private:
  void ApplyFixedSize();
  void UpdateLayout();

  TVYRDateTimeEdit* FEdit;
  TVYRCalendar* FCalendar = nullptr;
  TVYRTimeEdit* FTimeEdit = nullptr;
  TVYRButton* FButtonOK = nullptr;
  TVYRButton* FButtonCancel = nullptr;
};

class VYR_API TVYRDateTimeEdit : public TVYRCustomComboBox
{
  VYR_CLASS(TVYRDateTimeEdit, TVYRCustomComboBox)
public:
  explicit TVYRDateTimeEdit(TComponent* AOwner);
  ~TVYRDateTimeEdit() override;

  TVYRDateTimeEditMode Mode() const { return FMode; }
  // Writes the value again, so the text follows the mode at once.
  void SetMode(TVYRDateTimeEditMode AValue);
  TVYRStyleCalendar* StyleCalendar() const { return FStyleCalendar; }
  void SetStyleCalendar(TVYRStyleCalendar* AValue) { FStyleCalendar->Assign(AValue); }
  TVYRStyleButton* StylePushButton() const { return FStylePushButton; }
  void SetStylePushButton(TVYRStyleButton* AValue) { FStylePushButton->Assign(AValue); }
  TVYRStyleButton* StyleSpinButton() const { return FStyleSpinButton; }
  void SetStyleSpinButton(TVYRStyleButton* AValue) { FStyleSpinButton->Assign(AValue); }
  // The open popup, nil while closed.
  TVYRDateTimeEditDropDown* DateTimePopup() const;

  // Empty for a value of 0 or below; the short date, then (date and time) a space and the
  // long time of the default format settings.
  String ValueToText(const Variant& AValue) const override;
  // 0 for a text that does not read as a date and time; only the day in dtmDate.
  Variant TextToValue(const String& AText) const override;

  using TVYRCustomEdit::Buttons;
  using TVYRCustomEdit::SetButtons;
  using TVYRCustomEdit::ButtonsImages;
  using TVYRCustomEdit::SetButtonsImages;
  using TVYRCustomEdit::ResourceCollection;
  using TVYRCustomEdit::SetResourceCollection;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::SetStyleButton;

  TNotifyEvent OnSelect;

  VYR_PUBLISHED(TVYRDateTimeEdit)

protected:
  void Changed() override;
  TVYRPopupWindow* CreateDropDownWindow() override;
  void SetTargetDPI(int32_t AValue) override;

private:
  bool IsValueStored() const { return Value().AsDate() > 0; }

  TVYRDateTimeEditMode FMode = dtmDateAndTime;
  TVYRStyleCalendar* FStyleCalendar = nullptr;
  TVYRStyleButton* FStylePushButton = nullptr;
  TVYRStyleButton* FStyleSpinButton = nullptr;
};
