/*
 * Edits a time of day as a fixed "hh:mm:ss" text. The inner edit handles digits, deletion and the
 * up and down keys itself, overwriting characters in place so that the positions of the parts
 * hold. Each result is decoded into three numbers and encoded again, then written by
 * SetTextAndCaret, which raises FNormalising so that Change does not normalise a second time. The
 * outer control copies the text into FText on each change report and reads the inner edit first
 * when there is one.
 */
#include "VYR.UI.Controls.TimeEdit.h"

#include "System.DateUtils.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS_F(TVYRInnerTimeEdit, TVYRInnerEdit, &ComponentFactory<TVYRInnerTimeEdit>)
VYR_IMPLEMENT_CLASS_F(TVYRTimeEdit, TVYRCustomSpinEdit, &ComponentFactory<TVYRTimeEdit>)

VYR_PUBLISHED_BEGIN(TVYRTimeEdit)
  VYR_PROPERTY(Time).Stored<&TVYRTimeEdit::IsTimeStored>(),
VYR_PUBLISHED_END

namespace
{
// Decoding and encoding in turn brings any text into the fixed form: an empty one becomes
// "00:00:00", "9" becomes "09:00:00".
String Normalised(const String& AText)
{
  int32_t hours, minutes, seconds;
  TVYRInnerTimeEdit::DecodeText(AText, hours, minutes, seconds);
  return TVYRInnerTimeEdit::EncodeText(hours, minutes, seconds);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRInnerTimeEdit

TVYRInnerTimeEdit::TVYRInnerTimeEdit(TComponent* AOwner) : TVYRInnerEdit(AOwner)
{
  // Eight characters are exactly the length of "00:00:00".
  SetMaxLength(8);
  ++FNormalising;
  TLeaveGuard done([this] { --FNormalising; });
  SetText(Normalised(String()));
}

void TVYRInnerTimeEdit::CreateParams(TCreateParams& AParams)
{
  TVYRInnerEdit::CreateParams(AParams);
  // The alignment bits exclude one another, so the old ones are cleared before centring is set.
  AParams.Style = (AParams.Style & ~(ES_LEFT | ES_RIGHT)) | ES_CENTER;
}

void TVYRInnerTimeEdit::CreateWnd()
{
  // The window takes over the text; that is no edit.
  ++FNormalising;
  TLeaveGuard done([this] { --FNormalising; });
  TVYRInnerEdit::CreateWnd();
}

// Reads two characters each at positions 0, 3 and 6 and never looks at the separators. A part that
// is missing or is no number counts as 0, and ranges are left to EncodeText.
void TVYRInnerTimeEdit::DecodeText(const String& AText, int32_t& AHours, int32_t& AMinutes, int32_t& ASeconds)
{
  auto part = [&AText](size_t APosition) {
    int32_t value = 0;
    if (APosition >= AText.size() || !TryStrToInt(AText.substr(APosition, 2), value))
      return 0;
    return value;
  };
  AHours = part(0);
  AMinutes = part(3);
  ASeconds = part(6);
}

String TVYRInnerTimeEdit::EncodeText(int32_t AHours, int32_t AMinutes, int32_t ASeconds)
{
  // Summing to seconds lets a part that is out of range carry into the next: 12:70:00 is 47400
  // seconds and comes out as 13:10:00. Past midnight the hours wrap, so 23:59:60 gives 00:00:00,
  // while a negative total stops at zero. The sum is 64-bit because the parts can be any 32-bit
  // number.
  int64_t total = int64_t(AHours) * 3600 + int64_t(AMinutes) * 60 + ASeconds;
  if (total < 0)
    total = 0;
  const int32_t parts[3] = {int32_t(total / 3600 % 24), int32_t(total / 60 % 60), int32_t(total % 60)};
  String text = L"00:00:00";
  for (int32_t i = 0; i < 3; ++i)
  {
    text[i * 3] = static_cast<Char>(L'0' + parts[i] / 10);
    text[i * 3 + 1] = static_cast<Char>(L'0' + parts[i] % 10);
  }
  return text;
}

TVYRTimeEditorSection TVYRInnerTimeEdit::FocusedSection()
{
  // A caret just before a separator still belongs to the part on its left, and position 8, after
  // the last digit, to the seconds.
  const int32_t caret = SelStart();
  if (caret >= 0 && caret <= 2)
    return tesHour;
  if (caret >= 3 && caret <= 5)
    return tesMinutes;
  if (caret >= 6 && caret <= 8)
    return tesSeconds;
  return tesNone;
}

void TVYRInnerTimeEdit::SetTextAndCaret(const String& AText, int32_t ACaret)
{
  // Unchanged text is not written again and so causes no change report; only the caret moves.
  if (AText != Text())
  {
    ++FNormalising;
    TLeaveGuard done([this] { --FNormalising; });
    SetText(AText);
  }
  // Set after the text, since replacing the text of an edit loses the caret position.
  SetSelStart(std::clamp(ACaret, 0, static_cast<int32_t>(Text().size())));
  SetSelLength(0);
}

void TVYRInnerTimeEdit::ValidateEdit()
{
  SetTextAndCaret(Normalised(Text()), SelStart());
}

void TVYRInnerTimeEdit::Increase(bool AUp)
{
  const int32_t caret = SelStart();
  int32_t parts[3];
  DecodeText(Text(), parts[0], parts[1], parts[2]);
  const TVYRTimeEditorSection section = FocusedSection();
  // Uses the section as an array index, so the enumeration must keep hours, minutes and seconds
  // consecutive and in this order.
  if (section != tesNone)
    parts[section - tesHour] += AUp ? 1 : -1;
  SetTextAndCaret(EncodeText(parts[0], parts[1], parts[2]), caret);
}

void TVYRInnerTimeEdit::CleanSelection()
{
  String text = Text();
  const int32_t start = std::clamp(SelStart(), 0, static_cast<int32_t>(text.size()));
  const int32_t length = std::clamp(SelLength(), 0, static_cast<int32_t>(text.size()) - start);
  // Zeros replace the selection one for one, so later digits keep their positions. Separators may
  // be overwritten too, as normalising restores them: clearing three characters from position 1 of
  // "12:34:56" gives "10004:56", then "10:04:56".
  std::fill_n(text.begin() + start, length, L'0');
  SetTextAndCaret(Normalised(text), start);
}

void TVYRInnerTimeEdit::KeyPress(Char& AKey)
{
  const Char key = AKey;
  // Nothing else is typed: the text is written here, digit by digit.
  AKey = 0;
  if (key < L'0' || key > L'9')
    return;
  if (SelLength() > 0)
    CleanSelection();
  String text = Text();
  int32_t p = std::clamp(SelStart(), 0, static_cast<int32_t>(text.size()));
  // A digit typed in front of a separator goes to the first digit after it: 5 at position 2 of
  // "12:34:56" gives "12:54:56" with the caret at 4.
  if (p < static_cast<int32_t>(text.size()) && text[p] == L':')
    ++p;
  // Overwrite; a digit past the end falls out in the normalisation.
  if (p < static_cast<int32_t>(text.size()))
    text[p] = key;
  else
    text += key;
  SetTextAndCaret(Normalised(text), p + 1);
}

void TVYRInnerTimeEdit::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  switch (AKey)
  {
  case VK_BACK:
    if (SelLength() == 0)
    {
      // Nothing lies before the start of the text.
      const int32_t caret = SelStart();
      if (caret <= 0)
      {
        AKey = 0;
        return;
      }
      // Selects the character before the caret so that CleanSelection zeroes it and leaves the
      // caret in front of it. On a separator only the caret moves, because the separator comes
      // back.
      SetSelStart(caret - 1);
      SetSelLength(1);
    }
    CleanSelection();
    AKey = 0;
    return;
  case VK_DELETE:
    if (SelLength() == 0)
    {
      // Nothing lies after the end of the text.
      if (SelStart() >= static_cast<int32_t>(Text().size()))
      {
        AKey = 0;
        return;
      }
      SetSelLength(1);
    }
    CleanSelection();
    AKey = 0;
    return;
  case VK_UP:
  case VK_DOWN:
    Increase(AKey == VK_UP);
    AKey = 0;
    return;
  default:
    // Caret movement is the edit's own; the inner editor's word deletion has no place here.
    TCustomMaskEdit::KeyDown(AKey, AShift);
    return;
  }
}

void TVYRInnerTimeEdit::Change()
{
  // An edit the keys above did not make (a paste, a cut, an undo) is normalised; the
  // normalisation reports the change itself.
  if (FNormalising == 0 && HandleAllocated())
  {
    const String text = Text();
    const String valid = Normalised(text);
    // Normalised text is its own normal form, so the rewrite happens at most once per edit.
    // Returning after it avoids a second change report.
    if (valid != text)
    {
      SetTextAndCaret(valid, SelStart());
      return;
    }
  }
  TVYRInnerEdit::Change();
}

// ---------------------------------------------------------------------------------------------
// TVYRTimeEdit

TVYRTimeEdit::TVYRTimeEdit(TComponent* AOwner) : TVYRCustomSpinEdit(AOwner)
{
}

TWinControl* TVYRTimeEdit::CreateEditor()
{
  TVYRInnerTimeEdit* edit = New<TVYRInnerTimeEdit>(this);
  // Filled before OnChange is assigned, so handing over the stored text is not reported as a
  // change.
  edit->SetText(FText);
  edit->OnChange = [this](TObject*) {
    FText = InnerEdit()->Text();
    Changed();
  };
  edit->OnValidate = [edit] { edit->ValidateEdit(); };
  return edit;
}

TDateTime TVYRTimeEdit::Time() const
{
  int32_t hours, minutes, seconds;
  // Normalising again covers a stored text that is still empty, which reads as midnight, and keeps
  // the parts within the range EncodeTime accepts.
  TVYRInnerTimeEdit::DecodeText(Normalised(InnerEdit() ? InnerEdit()->Text() : FText), hours, minutes, seconds);
  return EncodeTime(hours, minutes, seconds, 0);
}

void TVYRTimeEdit::SetTime(TDateTime AValue)
{
  uint16_t hours, minutes, seconds, milliseconds;
  DecodeTime(AValue, hours, minutes, seconds, milliseconds);
  const String text = TVYRInnerTimeEdit::EncodeText(hours, minutes, seconds);
  // Both copies have to match before the call is skipped, since the inner edit may hold something
  // other than FText. The date and the milliseconds of the value play no part.
  if (text == FText && (!InnerEdit() || InnerEdit()->Text() == text))
    return;
  FText = text;
  // With an inner edit its change report calls Changed; calling it here as well would report the
  // change twice.
  if (InnerEdit())
    InnerEdit()->SetText(text);
  else
    Changed();
}

TDateTime TVYRTimeEdit::DateTime() const
{
  return DateOf(Now()) + Time();
}

void TVYRTimeEdit::ButtonClick(int32_t ADirection)
{
  // Steps the part the caret is in; without an inner edit there is no caret and nothing happens.
  if (InnerEdit())
    InnerEdit()->Increase(ADirection > 0);
}

bool TVYRTimeEdit::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  // The base class goes first, and the time is stepped only if it did not handle the wheel. The
  // result is true either way, so the wheel counts as handled.
  if (!TVYRCustomSpinEdit::MouseWheel(ADirection, AShift, AMousePos))
    ButtonClick(ADirection == mwdUp ? 1 : -1);
  return true;
}
