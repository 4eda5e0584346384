// The spin edit: a numeric editor between a decrement button at its left edge and an increment
// button at its right edge. Holding a button repeats its step; the keys, the wheel and the
// buttons step the value by IncCount within optional limits; typed text is taken over at once
// and shown validated (with a beep when it had to be corrected) a moment after the typing stops.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.Buttons.h"

#include <functional>

class TVYRSpinEdit;

enum TVYRSpinEditAssignedValue : uint8_t { seavIncCount, seavMaxValue, seavMinValue };
VYR_ENUM_TYPEINFO(TVYRSpinEditAssignedValue, seavIncCount, seavMaxValue, seavMinValue)
using TVYRSpinEditAssignedValues = TSet<TVYRSpinEditAssignedValue, 3>;

enum TVYRSpinEditValueType : uint8_t { evtInteger, evtFloat };
VYR_ENUM_TYPEINFO(TVYRSpinEditValueType, evtInteger, evtFloat)

// The text an editor shows for a value: (sender, the value, var the text).
using TVYREditGetDisplayTextEvent = std::function<void(TObject* Sender, const Variant& AValue, String& ADisplayText)>;
VYR_METHOD_TYPEINFO(TVYREditGetDisplayTextEvent)

// ---------------------------------------------------------------------------------------------
// Buttons

// The two buttons share one texture: frames 0 to 4 are the decrement button's states, 5 to 9
// the increment button's.
class VYR_API TVYRStyleSpinButton : public TVYRStyleEditButton
{
  VYR_CLASS(TVYRStyleSpinButton, TVYRStyleEditButton)
public:
  using TVYRStyleEditButton::TVYRStyleEditButton;

protected:
  void InitializeTextures() override;
};

class VYR_API TVYRSpinButtonSubClass : public TVYRButtonSubClass
{
  VYR_CLASS(TVYRSpinButtonSubClass, TVYRButtonSubClass)
public:
  // ADirection: -1 decrements, +1 increments.
  TVYRSpinButtonSubClass(IVYRButtonOwner* AOwner, int32_t ADirection);
  int32_t Direction() const { return FDirection; }

protected:
  void DrawBackground(TCanvas* ACanvas, const TRect& R) override;

private:
  int32_t FDirection;
};

// ---------------------------------------------------------------------------------------------
// The spin frame: two buttons and their repeat

class VYR_API TVYRCustomSpinEdit : public TVYRCustomEdit
{
  VYR_CLASS(TVYRCustomSpinEdit, TVYRCustomEdit)
public:
  explicit TVYRCustomSpinEdit(TComponent* AOwner);
  ~TVYRCustomSpinEdit() override;
  void BeforeDestruction() override;

  TVYRSpinButtonSubClass* DecButton() const { return FDecButton; }
  TVYRSpinButtonSubClass* IncButton() const { return FIncButton; }
  // The button held down, nil when none.
  TVYRSpinButtonSubClass* PressedButton() const { return FPressedButton; }
  // The hold repeat's timer runs.
  bool AutoClickActive() const { return FAutoClickTimer; }

  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::SetStyleButton;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::ResourceCollection;
  using TVYRCustomEdit::SetResourceCollection;

  VYR_PUBLISHED(TVYRCustomSpinEdit)

protected:
  // A step of the value: -1 or +1 for a click, the wheel and the keys, -10 or +10 per tick of a
  // held button. Nothing in the base.
  virtual void ButtonClick(int32_t ADirection) {}
  // The width of a button at the control's DPI.
  int32_t ButtonWidth();

  TVYRStyleButton* CreateStyleButton() override;
  void Calculate(const TRect& R) override;
  void CalculateAutoHeight(int32_t& AHeight) override;
  TRect CalculateEditorPosition() override;
  void DrawContent(TCanvas* ACanvas) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void STDMETHODCALLTYPE MouseLeave() override;
  void WndProc(TMessage& AMessage) override;

private:
  void AutoClickTimerTick();
  void StartAutoClick();
  // Ends a hold: the timer stops and the held button is let go without a click.
  void StopAutoClick();
  // The repeat goes on only while the press that started it lasts.
  bool CanRepeat();

  TVYRSpinButtonSubClass* FDecButton = nullptr;
  TVYRSpinButtonSubClass* FIncButton = nullptr;
  TVYRSpinButtonSubClass* FPressedButton = nullptr;
  bool FAutoClickTimer = false;
  int32_t FAutoClickInitialTicks = 0;
  // The release of the left button is under way: the capture it lets go is no lost capture.
  bool FReleasing = false;
};

// ---------------------------------------------------------------------------------------------
// Value options

class VYR_API TVYRSpinEditOptionsValue : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRSpinEditOptionsValue, TVYRLockablePersistent)
public:
  explicit TVYRSpinEditOptionsValue(TVYRSpinEdit* AOwner);

  const Variant& Values(TVYRSpinEditAssignedValue AIndex) const { return FValues[AIndex]; }
  // Adds the value's flag; a new value is stored type-normalised and keeps the limits in order.
  void SetValues(TVYRSpinEditAssignedValue AIndex, const Variant& AValue);
  const Variant& IncCount() const { return FValues[seavIncCount]; }
  void SetIncCount(const Variant& AValue) { SetValues(seavIncCount, AValue); }
  const Variant& MaxValue() const { return FValues[seavMaxValue]; }
  void SetMaxValue(const Variant& AValue) { SetValues(seavMaxValue, AValue); }
  const Variant& MinValue() const { return FValues[seavMinValue]; }
  void SetMinValue(const Variant& AValue) { SetValues(seavMinValue, AValue); }
  // Which values were set: only an assigned limit limits.
  const TVYRSpinEditAssignedValues& AssignedValues() const { return FAssignedValues; }
  void SetAssignedValues(const TVYRSpinEditAssignedValues& AValue);
  TVYRSpinEditValueType ValueType() const { return FValueType; }
  void SetValueType(TVYRSpinEditValueType AValue);
  // "%s" takes the number; empty means "%s".
  const String& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const String& AValue);
  // Decimals of a floating-point value, 1 to 8.
  int32_t FloatPrecision() const { return FFloatPrecision; }
  void SetFloatPrecision(int32_t AValue);

  // The number within -2147483647..2147483647 as an integer (rounded) or a double, by ValueType.
  Variant NormalizeValue(const Variant& AValue) const;

  VYR_PUBLISHED(TVYRSpinEditOptionsValue)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override;

private:
  bool IsDisplayFormatStored() const { return FDisplayFormat != L"%s"; }
  bool IsIncCountStored() const { return FAssignedValues.Contains(seavIncCount); }
  bool IsMaxValueStored() const { return FAssignedValues.Contains(seavMaxValue); }
  bool IsMinValueStored() const { return FAssignedValues.Contains(seavMinValue); }

  TVYRSpinEdit* FOwner;
  Variant FValues[3] = {Variant(1), Variant(0), Variant(0)};
  TVYRSpinEditAssignedValues FAssignedValues;
  TVYRSpinEditValueType FValueType = evtInteger;
  String FDisplayFormat = L"%s";
  int32_t FFloatPrecision = 2;
};

// ---------------------------------------------------------------------------------------------
// The numeric spin edit

class VYR_API TVYRSpinEdit : public TVYRCustomSpinEdit
{
  VYR_CLASS(TVYRSpinEdit, TVYRCustomSpinEdit)
  friend class TVYRSpinEditOptionsValue;
public:
  explicit TVYRSpinEdit(TComponent* AOwner);
  ~TVYRSpinEdit() override;
  void BeforeDestruction() override;

  const Variant& Value() const { return FValue; }
  // Validated; a new value shows and fires OnChange (not while loading).
  void SetValue(const Variant& AValue);
  TVYRSpinEditOptionsValue* OptionsValue() const { return FOptionsValue; }
  void SetOptionsValue(TVYRSpinEditOptionsValue* AValue) { FOptionsValue->Assign(AValue); }
  const TVYREditGetDisplayTextEvent& OnGetDisplayText() const { return FOnGetDisplayText; }
  void SetOnGetDisplayText(const TVYREditGetDisplayTextEvent& AValue);
  TVYRInnerEdit* InnerEdit() const { return static_cast<TVYRInnerEdit*>(FEditor); }
  // Typed text waits for its validation.
  bool ValidationPending() const { return FValidationTimer != nullptr; }

  // The value as the options allow it: normalised, limited, rounded to FloatPrecision.
  Variant ValidateValue(const Variant& AValue) const;
  // The inner editor shows the value: the bare number while it has the focus (the caret
  // stays), else the number in DisplayFormat and through OnGetDisplayText.
  virtual void UpdateDisplayValue();

  VYR_PUBLISHED(TVYRSpinEdit)

protected:
  void ButtonClick(int32_t ADirection) override;
  TWinControl* CreateEditor() override;
  void EditorUpdateParamsCore() override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;

private:
  bool IsValueStored() const;
  // The number without format: decimal, or with FloatPrecision decimals always.
  String ValueText() const;
  void OptionsValueChanged();
  void InnerEditChanged(TObject* Sender);
  void ValidationTimerHandler(TObject* Sender);

  Variant FValue = Variant(0);
  TVYRSpinEditOptionsValue* FOptionsValue = nullptr;
  TVYREditGetDisplayTextEvent FOnGetDisplayText;
  TVYRTimer* FValidationTimer = nullptr;
  // Typed text is being taken over: the display stays as typed.
  bool FTextLock = false;
  // The display is being written: that is no typing.
  int32_t FDisplayUpdating = 0;
};
