// The single-line text edit: an editor whose inner edit does the typing while the outer control
// keeps the text, normalised through the value kind of its input mask (text, integer, float,
// date-time), with password display, read-only mode, a length limit, a text hint and the
// in-place editor interface.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Variants.h"
#include "VYR.UI.Controls.BaseEditors.h"

// The same signature as the control bases' custom-draw event, whose type information it shares.
using TVYRTextEditCustomDrawEvent = TVYRCustomDrawEvent;

class VYR_API TVYRCustomTextEdit : public TVYRCustomEdit, public IVYRInplaceControl
{
  VYR_CLASS(TVYRCustomTextEdit, TVYRCustomEdit)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRInplaceControl)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomTextEdit(TComponent* AOwner);
  explicit TVYRCustomTextEdit(const TVYRInplaceInfo& AInfo);

  String GetText() const override { return FText; }
  // Stores the text as its value kind writes it back.
  void SetText(const String& AValue) override;
  String Text() const { return FText; }

  TVYREditInputMask InputMask() const { return FInputMask; }
  void SetInputMask(TVYREditInputMask AValue);
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t AValue);
  bool PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(bool AValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  String TextHint() const { return FTextHint; }
  void SetTextHint(const String& AValue);

  Variant Value() const { return TextToValue(FText); }
  void SetValue(const Variant& AValue) { SetText(ValueToText(AValue)); }
  int32_t SelStart() const;
  void SetSelStart(int32_t AValue);
  int32_t SelLength() const;
  void SetSelLength(int32_t AValue);
  String SelText() const;
  void SetSelText(const String& AValue);
  void SelectAll();
  TVYRInnerEdit* InnerEdit() const { return static_cast<TVYRInnerEdit*>(FEditor); }
  const TRect& ContentRect() const { return FContentRect; }
  const TRect& TextRect() const { return FTextRect; }

  // One "x" per character with PasswordChar.
  virtual String TextToDisplayText(const String& AText) const;
  virtual Variant TextToValue(const String& AText) const;
  virtual String ValueToText(const Variant& AValue) const;

  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  // IVYRInplaceControl
  Variant STDMETHODCALLTYPE InplaceGetValue() override { return Variant(ValueToText(Value())); }
  bool STDMETHODCALLTYPE Focused() override { return TVYRCustomEdit::Focused(); }
  void STDMETHODCALLTYPE InplaceSetFocus() override;
  void STDMETHODCALLTYPE InplaceSetValue(const Variant& AValue) override { SetText(AValue.AsString()); }

  TVYRTextEditCustomDrawEvent OnCustomDraw;

  VYR_PUBLISHED(TVYRCustomTextEdit)

protected:
  virtual void DrawEditorContent(TCanvas* ACanvas);
  virtual void SetTextCore(const String& AText) { FText = AText; }
  virtual bool DoCustomDraw(TCanvas* ACanvas);

  // The text edit types through its inner edit also at design time.
  bool CanOpenEditor() override;
  TWinControl* CreateEditor() override;
  TRect CalculateEditorPosition() override;
  void CalculateContent(const TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override;
  void EditorUpdateParamsCore() override;
  void SetFocusToInnerEdit() override;
  void Loaded() override;

private:
  void Construct();
  void RetriveValueFromInnerEdit(TObject* Sender);
  void EditorValidateText();

  String FText;
  TVYREditInputMask FInputMask = eimText;
  int32_t FMaxLength = 0;
  bool FPasswordChar = false;
  bool FReadOnly = false;
  String FTextHint;
  TRect FContentRect;
  TRect FTextRect;
  int32_t FUpdateCount = 0;
};

class VYR_API TVYREdit : public TVYRCustomTextEdit
{
  VYR_CLASS(TVYREdit, TVYRCustomTextEdit)
public:
  using TVYRCustomTextEdit::TVYRCustomTextEdit;
  using TVYRCustomEdit::Borders;
  using TVYRCustomEdit::SetBorders;
  using TVYRCustomEdit::Buttons;
  using TVYRCustomEdit::SetButtons;
  using TVYRCustomEdit::ButtonsImages;
  using TVYRCustomEdit::SetButtonsImages;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::SetStyleButton;

  VYR_PUBLISHED(TVYREdit)

private:
  bool IsTextStored() const { return !Text().empty(); }
  bool IsTextHintStored() const { return !TextHint().empty(); }
};
