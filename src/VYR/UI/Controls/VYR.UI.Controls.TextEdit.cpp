/*
 * Keeps the text of a single-line edit in the outer control and mirrors it into an inner edit
 * whenever one exists. Assigned text runs through TextToValue and ValueToText, so it is stored the
 * way the input mask's value kind writes it, while typed text is stored raw until the inner edit
 * asks for validation. Property setters store a field and call EditorUpdateParams, which leads to
 * one routine that writes the fields to the inner edit. FUpdateCount is above zero during such
 * writes, so the inner edit's change reports are not mistaken for typing. Without an inner edit
 * the control paints the text or the hint itself.
 */
#include "VYR.UI.Controls.TextEdit.h"

#include "System.SysUtils.DateTime.h"
#include "VYR.Graphics.h"
#include "VYR.MUI.h"
#include "VYR.Utils.DPIAware.h"

VYR_IMPLEMENT_CLASS(TVYRCustomTextEdit, TVYRCustomEdit)

VYR_PUBLISHED_BEGIN(TVYRCustomTextEdit)
  VYR_PROPERTY(Color).Default(clWindow),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYREdit, TVYRCustomTextEdit, &ComponentFactory<TVYREdit>)

VYR_PUBLISHED_BEGIN(TVYREdit)
  VYR_PROPERTY(Borders).Default(true),
  VYR_PROPERTY(Buttons),
  VYR_PROPERTY(ButtonsImages),
  VYR_PROPERTY(InputMask).Default(eimText),
  VYR_PROPERTY(MaxLength).Default(0),
  VYR_PROPERTY(PasswordChar).Default(false),
  VYR_PROPERTY(ReadOnly).Default(false),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(Text).Stored<&TVYREdit::IsTextStored>(),
  VYR_PROPERTY(TextHint).Stored<&TVYREdit::IsTextHintStored>(),
  VYR_PROPERTY_FIELD(OnCustomDraw, OnCustomDraw),
VYR_PUBLISHED_END

TVYRCustomTextEdit::TVYRCustomTextEdit(TComponent* AOwner) : TVYRCustomEdit(AOwner)
{
  Construct();
}

TVYRCustomTextEdit::TVYRCustomTextEdit(const TVYRInplaceInfo& AInfo) : TVYRCustomEdit(AInfo)
{
  Construct();
}

void TVYRCustomTextEdit::Construct()
{
  // Must match the default published for Color above, or an untouched control would no longer
  // count as having its default colour.
  SetColor(clWindow);
}

bool TVYRCustomTextEdit::CanOpenEditor()
{
  // Keeps a control that is being destroyed from creating a new inner edit.
  return !IsDestroying();
}

TWinControl* TVYRCustomTextEdit::CreateEditor()
{
  TVYRInnerEdit* edit = New<TVYRInnerEdit>(this);
  // Typing arrives here raw; normalising waits for OnValidate, so a half-typed number or date is
  // not rewritten under the caret.
  edit->OnChange = [this](TObject* Sender) { RetriveValueFromInnerEdit(Sender); };
  edit->OnValidate = [this] { EditorValidateText(); };
  return edit;
}

// Compares twice: first the raw text as a shortcut, then the normalised form, so another spelling
// of the same value causes no change event. With an integer mask and "7" stored, "007" normalises
// to "7" and is dropped.
void TVYRCustomTextEdit::SetText(const String& AValue)
{
  if (AValue == FText)
    return;
  const String normalised = ValueToText(TextToValue(AValue));
  if (normalised == FText)
    return;
  SetTextCore(normalised);
  EditorUpdateParams();
  Changed();
}

// Text that does not parse becomes the zero of its kind and raises nothing: "12a" gives 0 under
// the integer mask. Under the date mask the fallback is day zero of TDateTime, not an empty value.
Variant TVYRCustomTextEdit::TextToValue(const String& AText) const
{
  switch (FInputMask)
  {
  case eimInteger:
  {
    int32_t value;
    return Variant(TryStrToInt(AText, value) ? value : 0);
  }
  case eimFloat:
  {
    double value;
    return Variant(TryStrToFloat(AText, value, FormatSettings) ? value : 0.0);
  }
  case eimDateAndTime:
  {
    TDateTime value;
    return VarFromDateTime(TryStrToDateTime(AText, value, EditDateTimeFormat()) ? value : 0.0);
  }
  default:
    return Variant(AText);
  }
}

String TVYRCustomTextEdit::ValueToText(const Variant& AValue) const
{
  if (FInputMask == eimDateAndTime)
  {
    TDateTime value = 0;
    // SetValue may hand in a date as text, so strings are parsed with the edit's own date format
    // instead of being left to the variant's conversion.
    if (AValue.VarType() == varUString || AValue.VarType() == varOleStr || AValue.VarType() == varString)
      TryStrToDateTime(AValue.AsString(), value, EditDateTimeFormat());
    else
      value = AValue.AsDate();
    return FormatDateTime(EditDateTimeFormatToString(), value, EditDateTimeFormat());
  }
  return AValue.AsString();
}

String TVYRCustomTextEdit::TextToDisplayText(const String& AText) const
{
  return FPasswordChar ? String(AText.size(), L'x') : AText;
}

void TVYRCustomTextEdit::SetInputMask(TVYREditInputMask AValue)
{
  if (FInputMask == AValue)
    return;
  FInputMask = AValue;
  // Held over both steps, so that nothing the inner edit reports while it takes the new mask is
  // read back as typing. The validation then converts the stored text: "abc" becomes "0" on a
  // switch to the integer mask.
  ++FUpdateCount;
  TLeaveGuard done([this] { --FUpdateCount; });
  EditorUpdateParams();
  EditorValidateText();
}

void TVYRCustomTextEdit::SetMaxLength(int32_t AValue)
{
  if (FMaxLength == AValue)
    return;
  // The limit is only passed on to the inner edit; the stored text is not cut here.
  FMaxLength = AValue;
  EditorUpdateParams();
}

void TVYRCustomTextEdit::SetPasswordChar(bool AValue)
{
  if (FPasswordChar == AValue)
    return;
  FPasswordChar = AValue;
  EditorUpdateParams();
  // Without an inner edit the control paints the masked or plain text itself, so it has to repaint
  // too.
  Invalidate();
}

void TVYRCustomTextEdit::SetReadOnly(bool AValue)
{
  if (FReadOnly == AValue)
    return;
  FReadOnly = AValue;
  EditorUpdateParams();
}

void TVYRCustomTextEdit::SetTextHint(const String& AValue)
{
  if (FTextHint == AValue)
    return;
  FTextHint = AValue;
  EditorUpdateParams();
  Invalidate();
}

void TVYRCustomTextEdit::EditorUpdateParamsCore()
{
  // The edit's own change reports are echoes of what is written here.
  ++FUpdateCount;
  TLeaveGuard done([this] { --FUpdateCount; });
  TVYRCustomEdit::EditorUpdateParamsCore();
  TVYRInnerEdit* edit = InnerEdit();
  // The same "x" that TextToDisplayText paints, so the text looks alike with and without the inner
  // edit.
  edit->SetPasswordChar(FPasswordChar ? L'x' : Char(0));
  edit->SetInputMask(FInputMask);
  edit->SetMaxLength(FMaxLength);
  edit->SetReadOnly(FReadOnly);
  edit->SetText(FText);
  edit->SetTextHint(FTextHint);
}

void TVYRCustomTextEdit::RetriveValueFromInnerEdit(TObject*)
{
  if (FUpdateCount > 0)
    return;
  // What the user types stays as typed until it is normalised.
  SetTextCore(InnerEdit()->Text());
  // Writes the text just read back to the inner edit; the counter raised in EditorUpdateParamsCore
  // stops this from calling the method again.
  EditorUpdateParams();
  Changed();
}

void TVYRCustomTextEdit::EditorValidateText()
{
  // The conversion is done before the call because SetText returns at once when given the text
  // already stored. With "007" typed under an integer mask, SetText(FText) would do nothing,
  // whereas "7" differs and is stored.
  SetText(ValueToText(TextToValue(FText)));
}

int32_t TVYRCustomTextEdit::SelStart() const
{
  return InnerEdit() ? InnerEdit()->SelStart() : 0;
}

void TVYRCustomTextEdit::SetSelStart(int32_t AValue)
{
  if (InnerEdit())
    InnerEdit()->SetSelStart(AValue);
}

int32_t TVYRCustomTextEdit::SelLength() const
{
  return InnerEdit() ? InnerEdit()->SelLength() : 0;
}

void TVYRCustomTextEdit::SetSelLength(int32_t AValue)
{
  if (InnerEdit())
    InnerEdit()->SetSelLength(AValue);
}

String TVYRCustomTextEdit::SelText() const
{
  return InnerEdit() ? InnerEdit()->SelText() : String();
}

void TVYRCustomTextEdit::SetSelText(const String& AValue)
{
  if (!InnerEdit())
    return;
  InnerEdit()->SetSelText(AValue);
  // The replacement may leave text that is no valid value for the mask, so it is normalised at
  // once instead of at the next validation.
  EditorValidateText();
}

void TVYRCustomTextEdit::SelectAll()
{
  if (InnerEdit())
    InnerEdit()->SelectAll();
}

void STDMETHODCALLTYPE TVYRCustomTextEdit::InplaceSetFocus()
{
  SetFocus();
  // Has to follow the focus change: SetFocusToInnerEdit puts back an earlier partial selection,
  // which this then widens to the whole text.
  SelectAll();
}

void TVYRCustomTextEdit::SetFocusToInnerEdit()
{
  TVYRInnerEdit* edit = InnerEdit();
  if (!edit)
    return;
  // The edit selects all when it is entered; a selection of the user's is kept.
  const int32_t start = edit->SelStart();
  const int32_t length = edit->SelLength();
  vySafeSetFocus(edit);
  // With no earlier selection nothing is restored, and what the edit selected on entry stands.
  if (length > 0)
  {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
  }
  Invalidate();
}

TRect TVYRCustomTextEdit::CalculateEditorPosition()
{
  return FTextRect;
}

void TVYRCustomTextEdit::CalculateContent(const TRect& R)
{
  FContentRect = R;
  // The margin is scaled to the current DPI and taken off each side. With a margin of 2, a content
  // area of 0, 0, 100, 20 leaves a text area of 2, 2, 98, 18, which is also where the inner edit
  // is placed.
  const int32_t indent = dpiApply(2, GetCurrentDpi());
  FTextRect = TRect(R.Left + indent, R.Top + indent, R.Right - indent, R.Bottom - indent);
}

bool TVYRCustomTextEdit::DoCustomDraw(TCanvas* ACanvas)
{
  bool handled = false;
  if (OnCustomDraw)
    OnCustomDraw(this, ACanvas, FContentRect, handled);
  // True means the handler has drawn the content and the default drawing is skipped; with no
  // handler it stays false.
  return handled;
}

void TVYRCustomTextEdit::DrawContent(TCanvas* ACanvas)
{
  TVYRCustomEdit::DrawContent(ACanvas);
  // The inner edit shows the text; without it the control paints it.
  if (!FEditor && !DoCustomDraw(ACanvas))
    DrawEditorContent(ACanvas);
}

void TVYRCustomTextEdit::DrawEditorContent(TCanvas* ACanvas)
{
  AssignTextDrawParams(ACanvas);
  ACanvas->Brush()->SetStyle(bsClear);
  // The hint shows only while the control is empty and unfocused. It is drawn as it is, not
  // through TextToDisplayText, so it stays readable in password mode.
  if (Focused() || !FText.empty())
    vyTextDraw(ACanvas, TextToDisplayText(FText), FTextRect, taLeftJustify, taVerticalCenter);
  else
  {
    ACanvas->Font()->SetColor(Style()->ColorTextDisabled()->AsColor());
    vyTextDraw(ACanvas, FTextHint, FTextRect, taLeftJustify, taVerticalCenter);
  }
}

void TVYRCustomTextEdit::Localize(const String& ASection, const String& AName)
{
  TVYRCustomEdit::Localize(ASection, AName);
  SetTextHint(LangGet(ASection, L"th", FTextHint));
}

void TVYRCustomTextEdit::Loaded()
{
  TVYRCustomEdit::Loaded();
  // Reports text that came in with loading once the base class has finished; an empty edit reports
  // nothing.
  if (!FText.empty())
    Changed();
}
