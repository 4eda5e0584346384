/*
 * Turns typing, button presses, arrow keys and the wheel into one stored number, shown in an inner
 * edit between two step buttons. The custom control lays out the buttons and repeats a held press
 * by timer, handing each step to ButtonClick, which the spin edit carries out. SetValue validates
 * a number against the options object, stores it, refreshes the text and reports the change; a
 * change of the options sends the current value through it again. With the focus the edit holds
 * the bare number, without it the formatted text. Typed text is brought in line with the value
 * after a pause.
 */
#include "VYR.UI.Controls.SpinEdit.h"

#include "System.Math.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRStyleSpinButton, TVYRStyleEditButton)
VYR_IMPLEMENT_CLASS(TVYRSpinButtonSubClass, TVYRButtonSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomSpinEdit, TVYRCustomEdit)

VYR_PUBLISHED_BEGIN(TVYRCustomSpinEdit)
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Anchors),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(TabOrder),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRSpinEditOptionsValue, TVYRLockablePersistent)

VYR_PUBLISHED_BEGIN(TVYRSpinEditOptionsValue)
  VYR_PROPERTY(DisplayFormat).Stored<&TVYRSpinEditOptionsValue::IsDisplayFormatStored>(),
  VYR_PROPERTY(FloatPrecision).Default(2),
  VYR_PROPERTY_RW(IncCount, IncCount, &TVYRSpinEditOptionsValue::SetIncCount).Stored<&TVYRSpinEditOptionsValue::IsIncCountStored>(),
  VYR_PROPERTY_RW(MaxValue, MaxValue, &TVYRSpinEditOptionsValue::SetMaxValue).Stored<&TVYRSpinEditOptionsValue::IsMaxValueStored>(),
  VYR_PROPERTY_RW(MinValue, MinValue, &TVYRSpinEditOptionsValue::SetMinValue).Stored<&TVYRSpinEditOptionsValue::IsMinValueStored>(),
  VYR_PROPERTY(ValueType).Default(evtInteger),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRSpinEdit, TVYRCustomSpinEdit, &ComponentFactory<TVYRSpinEdit>)

VYR_PUBLISHED_BEGIN(TVYRSpinEdit)
  VYR_PROPERTY(Align).Default(alNone),
  VYR_PROPERTY(OptionsValue),
  VYR_PROPERTY(Value).Stored<&TVYRSpinEdit::IsValueStored>(),
  VYR_PROPERTY_RW(OnGetDisplayText, OnGetDisplayText, &TVYRSpinEdit::SetOnGetDisplayText),
  VYR_PROPERTY_FIELD(OnKeyDown, OnKeyDown),
  VYR_PROPERTY_FIELD(OnKeyPress, OnKeyPress),
  VYR_PROPERTY_FIELD(OnKeyUp, OnKeyUp),
VYR_PUBLISHED_END

namespace
{
// In milliseconds. The first five ticks of a held button only count down, so the first repeated
// step comes with the sixth, about 600 ms after the press; from then on there are about ten a
// second.
constexpr uint32_t AutoClickInterval = 100;
constexpr int32_t AutoClickInitialTicks = 5;
// Milliseconds without typing before the text is replaced by what the value became.
constexpr uint32_t ValidationDelay = 750;
// The largest 32-bit signed integer, and the bound for float values as well.
constexpr double MaxSpinValue = 2147483647.0;

bool HasFocus(TWinControl* AControl)
{
  return AControl && AControl->HandleAllocated() && GetFocus() == AControl->Handle();
}

// The spin edit's inner edit: centred, and for integers it takes any run of digits (an
// overlong number is taken over as the largest value, not refused key by key).
class TSpinInnerEdit : public TVYRInnerEdit
{
  VYR_CLASS(TSpinInnerEdit, TVYRInnerEdit)
public:
  using TVYRInnerEdit::TVYRInnerEdit;

protected:
  // Judges the text as it would be after the key, not the key alone. With "12" and the 1 selected,
  // a minus gives "-2" and passes; with the caret after the 1 and nothing selected it gives "1-2"
  // and is refused. A sign on its own passes, or no negative number could be started.
  bool CanType(Char AKey) override
  {
    if (InputMask() != eimInteger)
      return TVYRInnerEdit::CanType(AKey);
    const String text = Text();
    // The selection is held inside the text, so that the substr calls below cannot start past its
    // end.
    const int32_t start = std::clamp(SelStart(), 0, static_cast<int32_t>(text.size()));
    const int32_t length = std::clamp(SelLength(), 0, static_cast<int32_t>(text.size()) - start);
    const String candidate = text.substr(0, start) + AKey + text.substr(static_cast<size_t>(start + length));
    // The candidate holds at least the typed key, so its first character can be read even when the
    // edit was empty.
    size_t i = candidate[0] == L'-' || candidate[0] == L'+' ? 1 : 0;
    for (; i < candidate.size(); ++i)
      if (candidate[i] < L'0' || candidate[i] > L'9')
        return false;
    return true;
  }
  void CreateParams(TCreateParams& AParams) override
  {
    TVYRInnerEdit::CreateParams(AParams);
    // The alignment styles exclude each other, so the old one is cleared before centring is set.
    AParams.Style = (AParams.Style & ~(ES_LEFT | ES_RIGHT)) | ES_CENTER;
  }
};
VYR_IMPLEMENT_CLASS_F(TSpinInnerEdit, TVYRInnerEdit, &ComponentFactory<TSpinInnerEdit>)
} // namespace

// ---------------------------------------------------------------------------------------------
// Buttons

void TVYRStyleSpinButton::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"EditBox.Textures.SpinButton");
}

TVYRSpinButtonSubClass::TVYRSpinButtonSubClass(IVYRButtonOwner* AOwner, int32_t ADirection)
    : TVYRButtonSubClass(AOwner), FDirection(ADirection)
{
}

void TVYRSpinButtonSubClass::DrawBackground(TCanvas* ACanvas, const TRect& R)
{
  // Both buttons share one texture: the increment button's frames start five after the decrement
  // button's, so state 2 draws frame 2 or frame 7.
  if (TVYRStyleButton* style = GetStyle())
    style->Texture()->Draw(ACanvas, R, static_cast<int32_t>(State()) + (FDirection > 0 ? 5 : 0));
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomSpinEdit

TVYRCustomSpinEdit::TVYRCustomSpinEdit(TComponent* AOwner) : TVYRCustomEdit(AOwner)
{
  // Fast clicks on a button are single clicks each.
  FControlStyle.Exclude(csDoubleClicks);
  FDecButton = New<TVYRSpinButtonSubClass>(static_cast<IVYRButtonOwner*>(this), -1);
  FIncButton = New<TVYRSpinButtonSubClass>(static_cast<IVYRButtonOwner*>(this), 1);
}

TVYRCustomSpinEdit::~TVYRCustomSpinEdit()
{
  FreeAndNil(FIncButton);
  FreeAndNil(FDecButton);
}

void TVYRCustomSpinEdit::BeforeDestruction()
{
  // Comes first, while the buttons that StopAutoClick releases still exist.
  StopAutoClick();
  TVYRCustomEdit::BeforeDestruction();
}

TVYRStyleButton* TVYRCustomSpinEdit::CreateStyleButton()
{
  return New<TVYRStyleSpinButton>(this);
}

// The frame width scaled from the texture's DPI to the control's: 20 pixels drawn for 96 DPI
// become 30 at 144. A target DPI of 0 counts as 1, which keeps the divisor valid. Without a
// texture the buttons take no width.
int32_t TVYRCustomSpinEdit::ButtonWidth()
{
  TVYRResourceTexture* texture = StyleButton() ? StyleButton()->Texture() : nullptr;
  if (!texture)
    return 0;
  return MulDiv(texture->FrameWidth(), GetCurrentDpi(), std::max(texture->TargetDPI(), 1));
}

void TVYRCustomSpinEdit::Calculate(const TRect& R)
{
  // Without the buttons there is nothing to lay out, and the lines below would dereference null.
  if (!FDecButton)
    return;
  const int32_t width = ButtonWidth();
  FDecButton->SetFlag(bsfEnabled, Enabled());
  FIncButton->SetFlag(bsfEnabled, Enabled());
  FDecButton->Calculate(TRect(R.Left, R.Top, R.Left + width, R.Bottom));
  FIncButton->Calculate(TRect(R.Right - width, R.Top, R.Right, R.Bottom));
  // The content gets what the buttons leave, so their bounds must be set before this line.
  CalculateContent(TRect(FDecButton->Bounds.Right, R.Top, FIncButton->Bounds.Left, R.Bottom));
}

void TVYRCustomSpinEdit::CalculateAutoHeight(int32_t& AHeight)
{
  int32_t frameHeight = 0;
  if (TVYRResourceTexture* texture = StyleButton() ? StyleButton()->Texture() : nullptr)
    frameHeight = MulDiv(texture->FrameHeight(), GetCurrentDpi(), std::max(texture->TargetDPI(), 1));
  // The taller of the text with two spare pixels and the button frame at the current DPI, so that
  // neither is cut.
  AHeight = std::max(CalculateTextHeight() + 2, frameHeight);
}

// Reads the bounds that Calculate gave the buttons, so it has to run after it; otherwise the
// editor would be placed by an outdated layout.
TRect TVYRCustomSpinEdit::CalculateEditorPosition()
{
  const TRect client = GetClientRect();
  // Windows 11's thicker focus line needs the room.
  const int32_t inset = dpiApply(vyOSCheckVersion(10, 0, 22000) ? 2 : 1, GetCurrentDpi());
  return TRect(FDecButton->Bounds.Right, client.Top + inset, FIncButton->Bounds.Left, client.Bottom - inset);
}

void TVYRCustomSpinEdit::DrawContent(TCanvas* ACanvas)
{
  TVYRCustomEdit::DrawContent(ACanvas);
  TRect clip = GetClientRect();
  // The buttons reach to the client edge; leaving one pixel out of the clip keeps them from
  // painting over the border.
  if (Borders())
    clip = TRect(clip.Left + 1, clip.Top + 1, clip.Right - 1, clip.Bottom - 1);
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(ACanvas->Handle(), clip, saved))
    return;
  // Puts the saved clip region back on every way out, so later drawing on this canvas is not cut
  // to the inner rectangle.
  TLeaveGuard restore([&] { vyRestoreClipRegion(ACanvas->Handle(), saved); });
  FDecButton->Draw(ACanvas);
  FIncButton->Draw(ACanvas);
}

void TVYRCustomSpinEdit::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomEdit::MouseDown(AButton, AShift, X, Y);
  const TPoint p(X, Y);
  FDecButton->MouseDown(AButton, p);
  FIncButton->MouseDown(AButton, p);
  if (AButton != mbLeft || !Enabled())
    return;
  // A press changes no value yet. It remembers the button and starts the timer; the step comes
  // from MouseUp for a short press or from the ticks for a long one.
  TVYRSpinButtonSubClass* button = FDecButton->Bounds.Contains(p) ? FDecButton : FIncButton->Bounds.Contains(p) ? FIncButton : nullptr;
  if (button)
  {
    FPressedButton = button;
    StartAutoClick();
  }
}

void TVYRCustomSpinEdit::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomEdit::MouseMove(AShift, X, Y);
  FDecButton->MouseMove(AShift, TPoint(X, Y));
  FIncButton->MouseMove(AShift, TPoint(X, Y));
}

void TVYRCustomSpinEdit::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomEdit::MouseUp(AButton, AShift, X, Y);
  const TPoint p(X, Y);
  TVYRSpinButtonSubClass* pressed = AButton == mbLeft ? FPressedButton : nullptr;
  // A release before the repeat began is one click; after it, the ticks did the stepping.
  const bool repeating = FAutoClickTimer && FAutoClickInitialTicks == 0;
  FDecButton->MouseUp(AButton, p);
  FIncButton->MouseUp(AButton, p);
  if (!pressed)
    return;
  // The press and its timer are cleared before the click is carried out, so whatever the change of
  // value sets off finds no press pending.
  FPressedButton = nullptr;
  if (FAutoClickTimer && HandleAllocated())
    KillTimer(Handle(), reinterpret_cast<UINT_PTR>(this));
  FAutoClickTimer = false;
  // A release outside the button drops the click, which lets the user back out of a press.
  if (pressed->Bounds.Contains(p) && !repeating)
    ButtonClick(pressed->Direction());
}

void STDMETHODCALLTYPE TVYRCustomSpinEdit::MouseLeave()
{
  TVYRCustomEdit::MouseLeave();
  FDecButton->MouseMove(TShiftState(), InvalidPoint);
  FIncButton->MouseMove(TShiftState(), InvalidPoint);
}

void TVYRCustomSpinEdit::StartAutoClick()
{
  if (!HandleAllocated())
    return;
  FAutoClickInitialTicks = AutoClickInitialTicks;
  // The object's address serves as the timer id, by which WndProc tells this timer from others on
  // the window. If no timer can be had the flag stays false, and the press still counts as a
  // single click on release.
  FAutoClickTimer = SetTimer(Handle(), reinterpret_cast<UINT_PTR>(this), AutoClickInterval, nullptr) != 0;
}

// Ends a press without a step, and may be called when none is under way. The pressed button is
// cleared before the buttons are released, so a nested call returns early.
void TVYRCustomSpinEdit::StopAutoClick()
{
  if (FAutoClickTimer && HandleAllocated())
    KillTimer(Handle(), reinterpret_cast<UINT_PTR>(this));
  FAutoClickTimer = false;
  if (!FPressedButton)
    return;
  FPressedButton = nullptr;
  // Let go without a click.
  FDecButton->MouseUp(mbLeft, InvalidPoint);
  FIncButton->MouseUp(mbLeft, InvalidPoint);
}

// The mouse capture stands for the button still being held: once another window has it, the
// release would not arrive here.
bool TVYRCustomSpinEdit::CanRepeat()
{
  return FPressedButton && HandleAllocated() && GetCapture() == Handle() && Enabled() && IsWindowVisible(Handle());
}

void TVYRCustomSpinEdit::AutoClickTimerTick()
{
  // The press ended without a release here (the capture went elsewhere, the control was
  // disabled or hidden): the repeat ends with it.
  if (!CanRepeat())
  {
    StopAutoClick();
    return;
  }
  if (FAutoClickInitialTicks > 0)
  {
    --FAutoClickInitialTicks;
    return;
  }
  // A repeat tick moves ten increments at once: with an increment of 2 each tick changes the value
  // by 20, where a single click changes it by 2.
  ButtonClick(10 * FPressedButton->Direction());
}

void TVYRCustomSpinEdit::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_TIMER:
    if (AMessage.WParam == reinterpret_cast<WPARAM>(this))
    {
      AutoClickTimerTick();
      return;
    }
    break;
  case WM_LBUTTONUP:
  {
    // Handling the release can give up the mouse capture, which sends WM_CAPTURECHANGED before
    // MouseUp has finished. The flag keeps that message from calling StopAutoClick, which would
    // forget the pressed button and lose the click. The guard clears it even when a handler
    // throws.
    FReleasing = true;
    TLeaveGuard done([this] { FReleasing = false; });
    TVYRCustomEdit::WndProc(AMessage);
    return;
  }
  case WM_CAPTURECHANGED:
    if (!FReleasing)
      StopAutoClick();
    break;
  case WM_CANCELMODE:
  case CM_CANCELMODE:
    StopAutoClick();
    break;
  case CM_ENABLEDCHANGED:
  case CM_VISIBLECHANGED:
    // The base class handles the message first, and the test then reads the state that results.
    TVYRCustomEdit::WndProc(AMessage);
    if (!Enabled() || !Visible())
      StopAutoClick();
    return;
  case WM_SHOWWINDOW:
    // A zero WParam means that the window is being hidden.
    if (AMessage.WParam == 0)
      StopAutoClick();
    break;
  default:
    break;
  }
  TVYRCustomEdit::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRSpinEditOptionsValue

TVYRSpinEditOptionsValue::TVYRSpinEditOptionsValue(TVYRSpinEdit* AOwner) : FOwner(AOwner)
{
}

TPersistent* TVYRSpinEditOptionsValue::GetOwner()
{
  return FOwner;
}

// Brings a value into the form in which it is kept: empty and null become 0, the rest is held to
// the 32-bit range, and integers are rounded, with halves going to even in the default rounding
// mode (2.5 gives 2, 3.5 gives 4).
Variant TVYRSpinEditOptionsValue::NormalizeValue(const Variant& AValue) const
{
  double value = AValue.IsEmpty() || AValue.VarType() == varNull ? 0.0 : AValue.AsDouble();
  // NaN has to go before the clamp, whose comparisons are all false for it and would let it
  // through to the integer cast.
  if (std::isnan(value))
    value = 0;
  // -2147483648 stays out: its negation does not fit.
  value = std::clamp(value, -MaxSpinValue, MaxSpinValue);
  if (FValueType == evtInteger)
    return Variant(static_cast<int32_t>(std::nearbyint(value)));
  return Variant(value);
}

void TVYRSpinEditOptionsValue::SetValues(TVYRSpinEditAssignedValue AIndex, const Variant& AValue)
{
  // Holds notifications together until the end of the method, so that the owner does not see one
  // limit moved and the other not yet.
  TUpdateGuard<TVYRSpinEditOptionsValue> update(this);
  const bool newlyAssigned = !FAssignedValues.Contains(AIndex);
  // Being given a value makes it count, even when the number stays the same: a maximum set to the
  // 0 it already holds becomes a limit from then on.
  FAssignedValues.Include(AIndex);
  if (FValues[AIndex] == AValue)
  {
    // A limit that starts to count holds for the current value too.
    if (newlyAssigned)
      Changed(apcContent);
    return;
  }
  FValues[AIndex] = NormalizeValue(AValue);
  // The limit set last wins and takes the other along: with a minimum of 10, setting the maximum
  // to 5 lowers the minimum to 5. A limit that is not assigned is left alone.
  if (AIndex == seavMaxValue && FAssignedValues.Contains(seavMinValue))
    FValues[seavMinValue] = NormalizeValue(std::min(FValues[seavMinValue].AsDouble(), FValues[seavMaxValue].AsDouble()));
  else if (AIndex == seavMinValue && FAssignedValues.Contains(seavMaxValue))
    FValues[seavMaxValue] = NormalizeValue(std::max(FValues[seavMaxValue].AsDouble(), FValues[seavMinValue].AsDouble()));
  Changed(apcContent);
}

void TVYRSpinEditOptionsValue::SetAssignedValues(const TVYRSpinEditAssignedValues& AValue)
{
  if (FAssignedValues == AValue)
    return;
  // Changes which values count, not the values themselves, so a limit can be switched off and on
  // again with its number kept.
  FAssignedValues = AValue;
  Changed(apcContent);
}

void TVYRSpinEditOptionsValue::SetValueType(TVYRSpinEditValueType AValue)
{
  if (FValueType == AValue)
    return;
  FValueType = AValue;
  // The stored values follow the type: a limit of 2.5 becomes 2 for integers, and going back to
  // float does not restore the fraction.
  for (Variant& value : FValues)
    value = NormalizeValue(value);
  Changed(apcContent);
}

void TVYRSpinEditOptionsValue::SetDisplayFormat(const String& AValue)
{
  // An empty format would show no number at all, so it stands for the plain value.
  const String value = AValue.empty() ? String(L"%s") : AValue;
  if (FDisplayFormat == value)
    return;
  FDisplayFormat = value;
  Changed(apcContent);
}

void TVYRSpinEditOptionsValue::SetFloatPrecision(int32_t AValue)
{
  // Held to 1..8 decimals. ValidateValue rounds to this many places and ValueText writes as many.
  FFloatPrecision = std::clamp(AValue, 1, 8);
}

void TVYRSpinEditOptionsValue::DoAssign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TVYRSpinEditOptionsValue::StaticClass()))
  {
    auto* source = static_cast<TVYRSpinEditOptionsValue*>(ASource);
    // The type goes first, so that the limits copied next are normalized for it.
    SetValueType(source->FValueType);
    SetMaxValue(source->MaxValue());
    SetMinValue(source->MinValue());
    SetIncCount(source->IncCount());
    SetDisplayFormat(source->FDisplayFormat);
    SetFloatPrecision(source->FFloatPrecision);
    // Comes last because SetValues marks whatever it is given as assigned; without this line a
    // limit that does not count in the source would count here.
    SetAssignedValues(source->FAssignedValues);
    return;
  }
  TVYRLockablePersistent::DoAssign(ASource);
}

void TVYRSpinEditOptionsValue::DoChanged(const TVYRPersistentChanges&)
{
  if (FOwner)
    FOwner->OptionsValueChanged();
}

// ---------------------------------------------------------------------------------------------
// TVYRSpinEdit

TVYRSpinEdit::TVYRSpinEdit(TComponent* AOwner) : TVYRCustomSpinEdit(AOwner)
{
  // Created after the base constructor has run, which is why the methods that serve the editor
  // test for null options.
  FOptionsValue = New<TVYRSpinEditOptionsValue>(this);
  SetBounds(Left(), Top(), 100, 20);
}

TVYRSpinEdit::~TVYRSpinEdit()
{
  FreeAndNil(FOptionsValue);
}

void TVYRSpinEdit::BeforeDestruction()
{
  // The timer's callback uses this object and its editor, so it goes before the teardown starts.
  FreeAndNil(FValidationTimer);
  TVYRCustomSpinEdit::BeforeDestruction();
}

TWinControl* TVYRSpinEdit::CreateEditor()
{
  TVYRInnerEdit* edit = New<TSpinInnerEdit>(this);
  // Set before OnChange is attached, so the starting text is not taken for typing.
  edit->SetText(L"0");
  edit->OnChange = [this](TObject* Sender) { InnerEditChanged(Sender); };
  // A paste shows at once what it made of the value.
  edit->OnValidate = [this] { UpdateDisplayValue(); };
  return edit;
}

void TVYRSpinEdit::EditorUpdateParamsCore()
{
  TVYRCustomSpinEdit::EditorUpdateParamsCore();
  // The mask decides which keys the inner edit takes, so it has to follow the value type.
  if (FOptionsValue)
    InnerEdit()->SetInputMask(FOptionsValue->ValueType() == evtFloat ? eimFloat : eimInteger);
}

// Normalizes, applies the assigned limits, then rounds floats to the precision. With limits 0 and
// 10 and two decimals, 12 gives 10 and 3.14159 gives 3.14. The result is normalized again because
// the steps between work on a double, while an integer edit stores an integer.
Variant TVYRSpinEdit::ValidateValue(const Variant& AValue) const
{
  Variant value = FOptionsValue->NormalizeValue(AValue);
  const TVYRSpinEditAssignedValues& assigned = FOptionsValue->AssignedValues();
  double number = value.AsDouble();
  if (assigned.Contains(seavMaxValue))
    number = std::min(FOptionsValue->MaxValue().AsDouble(), number);
  if (assigned.Contains(seavMinValue))
    number = std::max(FOptionsValue->MinValue().AsDouble(), number);
  if (FOptionsValue->ValueType() == evtFloat)
    number = RoundTo(number, -FOptionsValue->FloatPrecision());
  return FOptionsValue->NormalizeValue(Variant(number));
}

void TVYRSpinEdit::SetValue(const Variant& AValue)
{
  const Variant value = ValidateValue(AValue);
  // The variant type is compared too: after a switch from integer to float the 5 must be stored
  // anew as a float even though the numbers are equal.
  if (value.VarType() == FValue.VarType() && value == FValue)
    return;
  FValue = value;
  // While the user types, the text is left as it is, or it would be rewritten under the caret at
  // each key.
  if (!FTextLock)
    UpdateDisplayValue();
  // Reading the value from a form is not a change to report.
  if (!ComponentState().Contains(csLoading))
    Changed();
}

bool TVYRSpinEdit::IsValueStored() const
{
  return FValue.AsDouble() != 0;
}

void TVYRSpinEdit::SetOnGetDisplayText(const TVYREditGetDisplayTextEvent& AValue)
{
  FOnGetDisplayText = AValue;
  // The event shapes the text shown without the focus; while the user edits, the bare number
  // stays.
  if (!HasFocus(FEditor))
    UpdateDisplayValue();
}

String TVYRSpinEdit::ValueText() const
{
  if (FOptionsValue->ValueType() == evtInteger)
    return IntToStr(FValue.AsInteger());
  return FormatFloat(L"0." + String(static_cast<size_t>(FOptionsValue->FloatPrecision()), L'0'), FValue.AsDouble());
}

void TVYRSpinEdit::UpdateDisplayValue()
{
  TVYRInnerEdit* edit = InnerEdit();
  if (!edit || !FOptionsValue)
    return;
  // Setting the text raises the edit's OnChange. The count tells InnerEditChanged to ignore it,
  // and being a count rather than a flag it also holds for nested updates.
  ++FDisplayUpdating;
  TLeaveGuard done([this] { --FDisplayUpdating; });
  const String raw = ValueText();
  if (HasFocus(edit))
  {
    // Replacing the text moves the caret to the front, so its place is noted and set again.
    const int32_t start = edit->SelStart();
    edit->SetText(raw);
    edit->SetSelStart(start);
    return;
  }
  // Without the focus the number goes through the format first and the event after it, which may
  // replace the result: 5 with the format "%s mm" arrives there as "5 mm".
  String text = Format(FOptionsValue->DisplayFormat(), {raw});
  if (FOnGetDisplayText)
    FOnGetDisplayText(this, Variant(raw), text);
  edit->SetText(text);
}

void TVYRSpinEdit::OptionsValueChanged()
{
  EditorUpdateParams();
  // The current value again, so that the new options hold for it.
  SetValue(FValue);
  // SetValue leaves the text alone when the value stays the same, but a new format or type can
  // still change how it reads.
  UpdateDisplayValue();
}

// Takes over the number at each key but leaves the text. With a maximum of 100, typing 150 stores
// 100 at once while the edit still reads 150, until the validation timer corrects it.
void TVYRSpinEdit::InnerEditChanged(TObject*)
{
  if (FDisplayUpdating > 0 || !HasFocus(FEditor))
    return;
  FTextLock = true;
  TLeaveGuard unlock([this] { FTextLock = false; });
  FreeAndNil(FValidationTimer);
  double number = 0;
  // Text that is no number yet, such as a lone minus or an empty edit, counts as 0 and then goes
  // through the limits.
  if (!TryStrToFloat(InnerEdit()->Text(), number, FormatSettings))
    number = 0;
  SetValue(Variant(number));
  // A new timer for each change, so the delay runs from the last key.
  FValidationTimer = New<TVYRTimer>([this](TObject* Sender) { ValidationTimerHandler(Sender); }, ValidationDelay);
}

void TVYRSpinEdit::ValidationTimerHandler(TObject*)
{
  TVYRInnerEdit* edit = InnerEdit();
  // The user is still at work on the text: try again later.
  if (!edit || edit->SelLength() > 0 || edit->Text().empty())
    return;
  FreeAndNil(FValidationTimer);
  // The text before and after is compared to warn with a beep when it was altered. That includes a
  // mere change of writing, such as 007 to 7.
  const String typed = edit->Text();
  UpdateDisplayValue();
  if (edit->Text() != typed)
    vyMessageBeep(MB_OK);
}

// The argument is a signed number of increments, 1 for a click and 10 for a repeat tick. The sum
// is made in doubles, so a step beyond the integer range does not overflow; SetValue then stops it
// at the limit.
void TVYRSpinEdit::ButtonClick(int32_t ADirection)
{
  SetValue(Variant(FValue.AsDouble() + ADirection * FOptionsValue->IncCount().AsDouble()));
  if (TVYRInnerEdit* edit = InnerEdit())
    edit->SelectAll();
}

void TVYRSpinEdit::FocusChanged()
{
  TVYRCustomSpinEdit::FocusChanged();
  // The focus decides between bare and formatted text, so a change of it rewrites the edit. The
  // selection follows afterwards, since new text would drop it.
  UpdateDisplayValue();
  TVYRInnerEdit* edit = InnerEdit();
  if (edit && HasFocus(edit) && edit->AutoSelect())
    edit->SelectAll();
}

void TVYRSpinEdit::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // The base class sees the key first; if it sets the key to 0, no step follows.
  TVYRCustomSpinEdit::KeyDown(AKey, AShift);
  switch (AKey)
  {
  case VK_UP:
    ButtonClick(1);
    // A key of 0 counts as handled, which keeps the arrow from also moving the caret.
    AKey = 0;
    break;
  case VK_DOWN:
    ButtonClick(-1);
    AKey = 0;
    break;
  case VK_RETURN:
    // Shows the validated value at once instead of waiting for the timer.
    UpdateDisplayValue();
    AKey = 0;
    break;
  default:
    break;
  }
}

bool TVYRSpinEdit::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  // Steps by one increment when the base class has not used the wheel. The result is true either
  // way, so the wheel does not also scroll a parent.
  if (!TVYRCustomSpinEdit::MouseWheel(ADirection, AShift, AMousePos))
    ButtonClick(ADirection == mwdUp ? 1 : -1);
  return true;
}
