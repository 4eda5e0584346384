/*
 * Shows a date, or a date with a time, as edit text, reads such text back, and builds the popup in
 * which the value is picked. The popup takes its starting value, styles and mode from the edit
 * once, in AfterConstruction, and from then on the user works on the popup's own controls. Apply
 * joins the picked day and time, hands them to the edit's SetValue and closes. Sizes are scaled on
 * creation and again on a DPI change, after which UpdateLayout places the controls anew.
 */
#include "VYR.UI.Controls.DateTimeEdit.h"

#include "System.DateUtils.h"
#include "System.SysUtils.DateTime.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"

VYR_IMPLEMENT_CLASS(TVYRDateTimeEditDropDown, TVYRPopupWindow)
VYR_IMPLEMENT_CLASS_F(TVYRDateTimeEdit, TVYRCustomComboBox, &ComponentFactory<TVYRDateTimeEdit>)

VYR_PUBLISHED_BEGIN(TVYRDateTimeEdit)
  VYR_PROPERTY(Buttons),
  VYR_PROPERTY(ButtonsImages),
  VYR_PROPERTY(Mode).Default(dtmDateAndTime),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(StyleCalendar),
  VYR_PROPERTY(StylePushButton),
  VYR_PROPERTY(StyleSpinButton),
  VYR_PROPERTY(Value).Stored<&TVYRDateTimeEdit::IsValueStored>(),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
  VYR_PROPERTY_FIELD(OnDropDown, OnDropDown),
  VYR_PROPERTY_FIELD(OnSelect, OnSelect),
VYR_PUBLISHED_END

namespace
{
// Fixed popup size and spacing, at 96 DPI.
constexpr int32_t PopupWidth = 290;
constexpr int32_t PopupHeight = 320;
// Used both as the border around the content and as the gap between controls; the gap above the
// button row is twice this.
constexpr int32_t PopupMargin = 5;
constexpr int32_t PushButtonWidth = 75;

String DefaultButtonText(bool ACancel)
{
  return ACancel ? L"Cancel" : L"OK";
}

// Null means the built-in texts. ButtonText tests it at each call, so a routine set while a popup
// is open shows only in the next popup.
TVYRDateTimeEditButtonTextProc ButtonTextProc = nullptr;

String ButtonText(bool ACancel)
{
  return ButtonTextProc ? ButtonTextProc(ACancel) : DefaultButtonText(ACancel);
}

// Checked before the window is made: a popup of another owner must leave nothing behind.
TComponent* DateTimeEditOwner(TComponent* AOwner)
{
  // A null owner fails this cast too. The check runs as the argument of the base constructor, so
  // before any base code, and it is what makes the static_cast to FEdit valid.
  if (!dynamic_cast<TVYRDateTimeEdit*>(AOwner))
    throw EInvalidCast(L"Invalid class typecast");
  return AOwner;
}
} // namespace

TVYRDateTimeEditButtonTextProc vySetDateTimeEditButtonTextProc(TVYRDateTimeEditButtonTextProc AProc)
{
  const TVYRDateTimeEditButtonTextProc previous = ButtonTextProc;
  ButtonTextProc = AProc;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// TVYRDateTimeEditDropDown

TVYRDateTimeEditDropDown::TVYRDateTimeEditDropDown(TComponent* AOwner)
    : TVYRPopupWindow(DateTimeEditOwner(AOwner)), FEdit(static_cast<TVYRDateTimeEdit*>(AOwner))
{
}

void TVYRDateTimeEditDropDown::AfterConstruction()
{
  TVYRPopupWindow::AfterConstruction();
  const TDateTime value = FEdit->Value().AsDate();

  FCalendar = New<TVYRCalendar>(this);
  FCalendar->SetParent(this);
  FCalendar->SetResourceCollection(FEdit->ResourceCollection());
  FCalendar->SetStyle(FEdit->StyleCalendar());
  FCalendar->SetValue(value);

  FTimeEdit = New<TVYRTimeEdit>(this);
  FTimeEdit->SetParent(this);
  FTimeEdit->SetResourceCollection(FEdit->ResourceCollection());
  FTimeEdit->SetTime(value);
  FTimeEdit->SetStyle(FEdit->Style());
  FTimeEdit->SetStyleButton(FEdit->StyleSpinButton());
  // The time editor is made in both modes and only hidden for dtmDate, so UpdateLayout can use the
  // pointer without a null test.
  FTimeEdit->SetVisible(FEdit->Mode() == dtmDateAndTime);

  const int32_t dpi = CurrentPPI();
  FButtonOK = New<TVYRButton>(this);
  FButtonOK->SetParent(this);
  FButtonOK->SetResourceCollection(FEdit->ResourceCollection());
  FButtonOK->SetCaption(ButtonText(false));
  FButtonOK->SetStyle(FEdit->StylePushButton());
  FButtonOK->SetWidth(dpiApply(PushButtonWidth, dpi));
  FButtonOK->OnClick = [this](TObject*) { Apply(); };

  FButtonCancel = New<TVYRButton>(this);
  FButtonCancel->SetParent(this);
  FButtonCancel->SetResourceCollection(FEdit->ResourceCollection());
  FButtonCancel->SetCaption(ButtonText(true));
  FButtonCancel->SetStyle(FEdit->StylePushButton());
  FButtonCancel->SetWidth(dpiApply(PushButtonWidth, dpi));
  FButtonCancel->OnClick = [this](TObject*) { ClosePopup(); };

  // A click on a button closes the popup from inside that button's own message.
  for (TControl* control : {static_cast<TControl*>(FCalendar), static_cast<TControl*>(FTimeEdit),
           static_cast<TControl*>(FButtonOK), static_cast<TControl*>(FButtonCancel)})
    FEdit->WatchDropDownMessages(control);

  // UpdateLayout is called as well, so the first layout does not depend on SetBounds leading to a
  // Resize.
  ApplyFixedSize();
  UpdateLayout();
}

void TVYRDateTimeEditDropDown::ApplyFixedSize()
{
  const int32_t dpi = CurrentPPI();
  TSizeConstraints* constraints = Constraints();
  // Equal minimum and maximum fix the size in both directions. At 144 DPI, 290 x 320 becomes 435 x
  // 480.
  constraints->SetMinWidth(dpiApply(PopupWidth, dpi));
  constraints->SetMaxWidth(dpiApply(PopupWidth, dpi));
  constraints->SetMinHeight(dpiApply(PopupHeight, dpi));
  constraints->SetMaxHeight(dpiApply(PopupHeight, dpi));
  SetBounds(Left(), Top(), dpiApply(PopupWidth, dpi), dpiApply(PopupHeight, dpi));
}

void TVYRDateTimeEditDropDown::DpiChanged()
{
  TVYRPopupWindow::DpiChanged();
  if (!FButtonOK)
    return;
  const int32_t dpi = CurrentPPI();
  // The widths come first, because UpdateLayout reads them back from the buttons to place the row.
  FButtonOK->SetWidth(dpiApply(PushButtonWidth, dpi));
  FButtonCancel->SetWidth(dpiApply(PushButtonWidth, dpi));
  ApplyFixedSize();
  UpdateLayout();
}

void TVYRDateTimeEditDropDown::Resize()
{
  TVYRPopupWindow::Resize();
  UpdateLayout();
}

void TVYRDateTimeEditDropDown::UpdateLayout()
{
  // FButtonCancel is the last control AfterConstruction makes, so once it is set the other three
  // exist too. A Resize before that has nothing to place.
  if (!FButtonCancel)
    return;
  const int32_t m = dpiApply(PopupMargin, CurrentPPI());
  TRect area = GetClientRect();
  area = TRect(area.Left + m, area.Top + m, area.Right - m, area.Bottom - m);

  // The layout runs from the bottom up: the button row, the time editor if visible, then the
  // calendar in what is left. At 96 DPI with a client width of 290, the area spans 5 to 285, so
  // Cancel starts at 285 - 75 = 210 and OK at 210 - 5 - 75 = 130.
  const int32_t buttonTop = area.Bottom - FButtonCancel->Height();
  const int32_t cancelLeft = area.Right - FButtonCancel->Width();
  const int32_t okLeft = cancelLeft - m - FButtonOK->Width();
  area.Bottom = buttonTop - 2 * m;

  TRect time;
  if (FTimeEdit->Visible())
  {
    const int32_t width = FTimeEdit->Width();
    // Centres the editor at its own width: in an area from 5 to 285, a width of 100 gives 5 + (280
    // - 100) / 2 = 95. The right edge needs Left, so it is filled in afterwards.
    time = TRect(area.Left + (area.Width() - width) / 2, area.Bottom - FTimeEdit->Height(), 0, area.Bottom);
    time.Right = time.Left + width;
    area.Bottom = time.Top - m;
  }

  FButtonCancel->SetBounds(cancelLeft, buttonTop, FButtonCancel->Width(), FButtonCancel->Height());
  FButtonOK->SetBounds(okLeft, buttonTop, FButtonOK->Width(), FButtonOK->Height());
  if (FTimeEdit->Visible())
    FTimeEdit->SetBounds(time.Left, time.Top, time.Width(), time.Height());
  // The clamp keeps the height from going negative when the client area is too low for the rows
  // below.
  FCalendar->SetBounds(area.Left, area.Top, area.Width(), std::max<int32_t>(0, area.Height()));
}

void TVYRDateTimeEditDropDown::Paint()
{
  TCanvas* canvas = Canvas();
  const TRect client = GetClientRect();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(FCalendar->Style()->ColorBackground()->AsColor());
  // The fill must come before the frame, which it would otherwise paint over.
  canvas->FillRect(client);
  canvas->Brush()->SetColor(FEdit->Style()->ColorBorder()->AsColor());
  canvas->FrameRect(client);
}

void TVYRDateTimeEditDropDown::Apply()
{
  // The day comes from the calendar alone and the time from the time editor alone: day 45000 and
  // 18:00 (0.75) give 45000.75. In dtmDate the value stays a whole day.
  TDateTime value = DateOf(FCalendar->Value());
  if (FEdit->Mode() == dtmDateAndTime)
    value = ComposeDateTime(value, TimeOf(FTimeEdit->Time()));
  FEdit->SetValue(VarFromDateTime(value));
  ClosePopup();
}

// ---------------------------------------------------------------------------------------------
// TVYRDateTimeEdit

TVYRDateTimeEdit::TVYRDateTimeEdit(TComponent* AOwner) : TVYRCustomComboBox(AOwner)
{
  // The style setters assign into these objects and never replace them, so the pointers stay the
  // same until the destructor.
  FStyleCalendar = New<TVYRStyleCalendar>(this);
  FStylePushButton = New<TVYRStyleButton>(this);
  FStyleSpinButton = New<TVYRStyleSpinButton>(this);
}

TVYRDateTimeEdit::~TVYRDateTimeEdit()
{
  FreeAndNil(FStyleSpinButton);
  FreeAndNil(FStylePushButton);
  FreeAndNil(FStyleCalendar);
}

TVYRDateTimeEditDropDown* TVYRDateTimeEdit::DateTimePopup() const
{
  // The cast gives null while closed, and also for a popup of another class.
  return dynamic_cast<TVYRDateTimeEditDropDown*>(DropDownWindow());
}

void TVYRDateTimeEdit::SetMode(TVYRDateTimeEditMode AValue)
{
  if (FMode == AValue)
    return;
  // Read before FMode changes, because both text conversions depend on the mode.
  const Variant value = Value();
  FMode = AValue;
  SetValue(value);
}

String TVYRDateTimeEdit::ValueToText(const Variant& AValue) const
{
  TDateTime value = 0;
  const TVarType type = AValue.VarType();
  // Text goes through TextToValue, so unreadable text becomes 0 and ends as an empty string
  // instead of an exception.
  if (type == varUString || type == varOleStr || type == varString)
    value = TextToValue(AValue.AsString()).AsDate();
  else if (type != varEmpty && type != varNull)
    value = AValue.AsDate();
  // The negated form also sends a NaN to the empty text.
  if (!(value > 0))
    return String();
  String picture = FormatSettings.ShortDateFormat;
  if (FMode == dtmDateAndTime)
    picture += L" " + FormatSettings.LongTimeFormat;
  return FormatDateTime(picture, value, FormatSettings);
}

Variant TVYRDateTimeEdit::TextToValue(const String& AText) const
{
  TDateTime value = 0;
  if (!TryStrToDateTime(AText, value, FormatSettings))
    value = 0;
  // Cuts off the time of day: 45000.75 becomes 45000.
  if (FMode == dtmDate)
    value = std::trunc(value);
  return VarFromDateTime(value);
}

void TVYRDateTimeEdit::Changed()
{
  TVYRCustomComboBox::Changed();
  // Values read while the component is loading are no choice of the user, so OnSelect stays silent
  // then. Otherwise it follows each Changed, not just the popup's OK.
  if (!ComponentState().Contains(csLoading) && OnSelect)
    OnSelect(this);
}

TVYRPopupWindow* TVYRDateTimeEdit::CreateDropDownWindow()
{
  return New<TVYRDateTimeEditDropDown>(this);
}

void TVYRDateTimeEdit::SetTargetDPI(int32_t AValue)
{
  TVYRCustomComboBox::SetTargetDPI(AValue);
  FStyleCalendar->SetTargetDPI(AValue);
  FStylePushButton->SetTargetDPI(AValue);
  FStyleSpinButton->SetTargetDPI(AValue);
}
