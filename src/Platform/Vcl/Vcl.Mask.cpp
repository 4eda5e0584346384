/*
 * Keeps an edit's text inside a fixed pattern. SetEditMask compiles the mask into one entry per
 * shown character, and FormatText, Blanked and TypeText then work index by index, so position i of
 * the window text belongs to entry i. The window text is the only copy of the content; GetText
 * derives the outward value from it. Keys, paste, cut and clear are taken over before the system
 * edit can insert or remove characters, and their results go through ShowText. Without entries the
 * control behaves as a plain edit.
 */
#include "Vcl.Mask.h"

#include "Vcl.Clipbrd.h"

#include <algorithm>
#include <cwctype>

VYR_IMPLEMENT_CLASS_F(TCustomMaskEdit, TCustomEdit, &ComponentFactory<TCustomMaskEdit>)

VYR_PUBLISHED_BEGIN(TCustomMaskEdit)
  VYR_PROPERTY(EditMask).Stored<&TCustomMaskEdit::IsEditMaskStored>(),
VYR_PUBLISHED_END

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner)
{
}

void TCustomMaskEdit::SetEditMask(const String& AValue)
{
  if (FEditMask == AValue)
    return;
  // Read under the old mask, because GetText needs the entries, blank and literal setting that are
  // replaced below.
  String text = GetText();
  FEditMask = AValue;
  FPositions.clear();
  FSaveLiterals = true;
  FBlank = L'_';
  size_t i = 0;
  // With "00/00;0;*" this loop makes five entries and stops at index 5, the first semicolon. A
  // semicolon meant as a literal is written "\;": the escape case steps over it, so it does not
  // end the mask.
  for (; i < AValue.size() && AValue[i] != L';'; ++i)
  {
    Char c = AValue[i];
    TMaskKind kind = mkLiteral;
    switch (c)
    {
    case L'0': kind = mkDigit; break;
    case L'9': kind = mkDigitOpt; break;
    case L'#': kind = mkDigitSign; break;
    case L'L': kind = mkLetter; break;
    case L'l': kind = mkLetterOpt; break;
    case L'A': kind = mkAlnum; break;
    case L'a': kind = mkAlnumOpt; break;
    case L'C': kind = mkAny; break;
    case L'c': kind = mkAnyOpt; break;
    case L'\\':
      // A trailing backslash stands for itself.
      if (i + 1 < AValue.size())
        c = AValue[++i];
      break;
    default:
      break;
    }
    FPositions.push_back({kind, kind == mkLiteral ? c : Char(0)});
  }
  // The fields after the mask: whether literals are saved, then the blank character.
  if (i < AValue.size())
  {
    size_t save = i + 1;
    if (save < AValue.size() && AValue[save] != L';')
      FSaveLiterals = AValue[save] != L'0';
    // The search starts at the save field itself, so an empty one works: in "00;;*" the separator
    // is found at index 3 and the blank is read from index 4.
    size_t next = AValue.find(L';', save);
    if (next != String::npos && next + 1 < AValue.size())
      FBlank = AValue[next + 1];
  }
  if (IsMasked())
    ShowText(FormatText(text), 0);
  else
    WriteWindowText(text);
}

// Literals fit nothing, so callers must deal with them before asking.
bool TCustomMaskEdit::Fits(TMaskKind AKind, Char AChar)
{
  switch (AKind)
  {
  case mkDigit:
  case mkDigitOpt:
    return AChar >= L'0' && AChar <= L'9';
  case mkDigitSign:
    return (AChar >= L'0' && AChar <= L'9') || AChar == L'+' || AChar == L'-';
  case mkLetter:
  case mkLetterOpt:
    return std::iswalpha(AChar) != 0;
  case mkAlnum:
  case mkAlnumOpt:
    return std::iswalnum(AChar) != 0;
  case mkAny:
  case mkAnyOpt:
    return AChar >= L' ';
  default:
    return false;
  }
}

// AIndex may lie outside the mask; the result stays within 0 and the mask length.
int32_t TCustomMaskEdit::NextInput(int32_t AIndex) const
{
  const int32_t count = static_cast<int32_t>(FPositions.size());
  int32_t i = std::max(AIndex, 0);
  while (i < count && FPositions[i].Kind == mkLiteral)
    ++i;
  return std::min(i, count);
}

// Looks strictly before AIndex and gives -1 when only literals, or nothing, stand there.
int32_t TCustomMaskEdit::PrevInput(int32_t AIndex) const
{
  int32_t i = std::min(AIndex, static_cast<int32_t>(FPositions.size())) - 1;
  while (i >= 0 && FPositions[i].Kind == mkLiteral)
    --i;
  return i;
}

// The result is as long as the mask, whatever the input length. With the mask "00/00", "12/34" is
// read as it stands when literals are saved, and "1234" gives the same "12/34" when they are not.
String TCustomMaskEdit::FormatText(const String& AValue) const
{
  String result(FPositions.size(), FBlank);
  size_t source = 0;
  for (size_t i = 0; i < FPositions.size(); ++i)
  {
    const TMaskPosition& position = FPositions[i];
    if (position.Kind == mkLiteral)
    {
      result[i] = position.Literal;
      // Saved literals stand in the text at their own place.
      if (FSaveLiterals)
        ++source;
      continue;
    }
    if (source < AValue.size())
    {
      // A character that does not fit is still used up, so those after it keep their places:
      // "1a/34" becomes "1_/34".
      Char c = AValue[source++];
      if (c != FBlank && Fits(position.Kind, c))
        result[i] = c;
    }
  }
  return result;
}

String TCustomMaskEdit::EditText() const
{
  return WindowText();
}

void TCustomMaskEdit::SetEditText(const String& AValue)
{
  if (IsMasked())
    ShowText(FormatText(AValue), 0);
  else
    TCustomEdit::SetText(AValue);
}

// Empty positions become spaces instead of being dropped, which keeps later characters aligned
// when FormatText reads the value back.
String TCustomMaskEdit::GetText() const
{
  String shown = WindowText();
  if (!IsMasked())
    return shown;
  String result;
  result.reserve(shown.size());
  for (size_t i = 0; i < FPositions.size() && i < shown.size(); ++i)
  {
    if (FPositions[i].Kind == mkLiteral)
    {
      if (FSaveLiterals)
        result += shown[i];
    }
    else
      result += shown[i] == FBlank ? L' ' : shown[i];
  }
  return result;
}

void TCustomMaskEdit::SetText(const String& AValue)
{
  if (!IsMasked())
  {
    TCustomEdit::SetText(AValue);
    return;
  }
  String shown = FormatText(AValue);
  // An unchanged text is not shown again, so the caret stays where the user has it.
  if (shown != WindowText())
    ShowText(shown, 0);
}

// Optional kinds, including the digit-or-sign one, may stay blank. Without a mask there is nothing
// to check and the result is true.
bool TCustomMaskEdit::IsComplete() const
{
  String shown = WindowText();
  for (size_t i = 0; i < FPositions.size(); ++i)
  {
    TMaskKind kind = FPositions[i].Kind;
    bool required = kind == mkDigit || kind == mkLetter || kind == mkAlnum || kind == mkAny;
    if (required && (i >= shown.size() || shown[i] == FBlank))
      return false;
  }
  return true;
}

// The text is written only when it differs, but the caret is set in either case.
void TCustomMaskEdit::ShowText(const String& AText, int32_t ACaret)
{
  if (AText != WindowText())
    WriteWindowText(AText);
  if (HandleAllocated())
    SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(ACaret), static_cast<LPARAM>(ACaret));
}

String TCustomMaskEdit::Blanked(const String& AText, int32_t AStart, int32_t AFinish) const
{
  String result = AText;
  for (int32_t i = std::max(AStart, 0); i < AFinish && i < static_cast<int32_t>(FPositions.size()) &&
       i < static_cast<int32_t>(result.size());
       ++i)
    if (FPositions[i].Kind != mkLiteral)
      result[i] = FBlank;
  return result;
}

// Both ends are 0 while the control has no window.
void TCustomMaskEdit::GetSelection(int32_t& AStart, int32_t& AFinish)
{
  DWORD start = 0, finish = 0;
  if (HandleAllocated())
    SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
  AStart = static_cast<int32_t>(start);
  AFinish = static_cast<int32_t>(finish);
}

void TCustomMaskEdit::TypeText(const String& AChars)
{
  int32_t start, finish;
  GetSelection(start, finish);
  String text = WindowText();
  const int32_t count = static_cast<int32_t>(FPositions.size());
  int32_t position = start;
  bool placed = false;
  for (Char c : AChars)
  {
    // Literals on the way are passed; one equal to the character takes it.
    bool consumed = false;
    // With the mask "00/00" and the caret at 2, typing "/" only moves to 3, while typing "3"
    // passes the slash and lands at 3.
    while (position < count && FPositions[position].Kind == mkLiteral)
    {
      bool same = FPositions[position].Literal == c;
      ++position;
      if (same)
      {
        consumed = true;
        placed = true;
        break;
      }
    }
    if (consumed)
      continue;
    if (position >= count)
      break;
    // A misfit is dropped and the next character tries the same position, so pasted text loses its
    // unsuitable characters.
    if (!Fits(FPositions[position].Kind, c))
      continue;
    if (!placed && finish > start)
      text = Blanked(text, start, finish);
    text[position++] = c;
    placed = true;
  }
  if (!placed)
    return;
  // The caret skips literals that follow: after the second digit of "00/00" it stands at 3, not 2.
  ShowText(text, NextInput(position));
}

void TCustomMaskEdit::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // The inherited call comes first, so a key it sets to 0 is not handled again here.
  TCustomEdit::KeyDown(AKey, AShift);
  if (!IsMasked() || (AKey != VK_BACK && AKey != VK_DELETE))
    return;
  const uint16_t key = AKey;
  // The system edit would shift the text out of its mask.
  AKey = 0;
  if (ReadOnly())
    return;
  int32_t start, finish;
  GetSelection(start, finish);
  String text = WindowText();
  if (finish > start)
  {
    ShowText(Blanked(text, start, finish), start);
    return;
  }
  if (key == VK_BACK)
  {
    // Backspace at 3 in "12/34" passes the slash, blanks index 1 and leaves the caret there.
    int32_t position = PrevInput(start);
    if (position >= 0)
      ShowText(Blanked(text, position, position + 1), position);
  }
  else
  {
    // Delete at 2 in "12/34" blanks index 3, but the caret stays at 2.
    int32_t position = NextInput(start);
    if (position < static_cast<int32_t>(FPositions.size()))
      ShowText(Blanked(text, position, position + 1), start);
  }
}

void TCustomMaskEdit::KeyPress(Char& AKey)
{
  TCustomEdit::KeyPress(AKey);
  if (!IsMasked() || AKey == 0)
    return;
  switch (AKey)
  {
  case 0x16: // Ctrl+V
    PasteFromClipboard();
    AKey = 0;
    return;
  case 0x18: // Ctrl+X
    CutToClipboard();
    AKey = 0;
    return;
  case L'\b':
  case 0x7F: // Ctrl+Backspace
    // Handled on key-down.
    AKey = 0;
    return;
  default:
    break;
  }
  // The remaining control characters, such as Ctrl+C, go on to the edit untouched.
  if (AKey < L' ')
    return;
  // Cleared even when the character is refused or the edit is read-only; otherwise the system edit
  // would insert it and lengthen the text beyond the mask.
  Char key = AKey;
  AKey = 0;
  if (!ReadOnly())
    TypeText(String(1, key));
}

void TCustomMaskEdit::WndProc(TMessage& AMessage)
{
  if (IsMasked() && HandleAllocated())
    switch (AMessage.Msg)
    {
    case WM_PASTE:
      if (!ReadOnly())
        TypeText(Clipboard()->AsText());
      AMessage.Result = 0;
      return;
    case WM_CUT:
    case WM_CLEAR:
    {
      if (AMessage.Msg == WM_CUT)
        CopyToClipboard();
      int32_t start, finish;
      GetSelection(start, finish);
      // A read-only edit still copies on a cut, but its text is left alone.
      if (!ReadOnly() && finish > start)
        ShowText(Blanked(WindowText(), start, finish), start);
      AMessage.Result = 0;
      return;
    }
    default:
      break;
    }
  TCustomEdit::WndProc(AMessage);
}
