// Module VYR.UI.Menus, its shortcut texts.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Converts shortcuts and modifier sets to text and back. KeyToText and TextToKey handle the key
// names kept here and leave the rest to the class library's ShortCutToText and TextToShortCut, so
// a name added to one side needs its counterpart on the other. The prefixes are indexed by
// TKeyModifier, so their order must match that enumeration.
const Char* const sKeyModifiersPrefix[4] = {L"Win+", L"Alt+", L"Ctrl+", L"Shift+"};
// Entry i names key 0xA6 + i; the 18 names must stay in key order, since both directions compute
// the key from the position.
const Char* const sKeyMedia[0xB7 - 0xA6 + 1] = {
    L"Browser Back", L"Browser Forward", L"Browser Refresh", L"Browser Stop", L"Browser Search",
    L"Browser Favorites", L"Browser Home", L"Volume Mute", L"Volume Down", L"Volume Up", L"Media Next Track",
    L"Media Prev Track", L"Media Stop", L"Media Play/Pause", L"Launch Mail", L"Launch Media Select",
    L"Launch App1", L"Launch App2"};


// ---------------------------------------------------------------------------------------------
// TVYRShortCut

String TVYRShortCut::KeyToText(uint8_t AKey)
{
  switch (AKey)
  {
  case 0:
    return String();
  case 19:
    return L"Break";
  case 93:
    return L"Apps";
  case 144:
    return L"Num Lock";
  case 250:
    return L"Play";
  default:
    break;
  }
  if (AKey >= 96 && AKey <= 105)
    return L"Num " + IntToStr(AKey - 96);
  if (AKey >= 0xA6 && AKey <= 0xB7)
    return sKeyMedia[AKey - 0xA6];
  return ShortCutToText(AKey);
}

String TVYRShortCut::ToText(TShortCut AShortCut)
{
  // The low byte is the key. Each prefix goes in front of the text so far, so the last one tested
  // comes first: Ctrl, Shift and A give "Shift+Ctrl+A".
  String result = KeyToText(static_cast<uint8_t>(AShortCut & 0xFF));
  if (AShortCut & scAlt)
    result = sKeyModifiersPrefix[kmAlt] + result;
  if (AShortCut & scCtrl)
    result = sKeyModifiersPrefix[kmCtrl] + result;
  if (AShortCut & scShift)
    result = sKeyModifiersPrefix[kmShift] + result;
  return result;
}

String TVYRShortCut::ModifiersToText(const TKeyModifiers& AModifiers)
{
  String result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AModifiers.Contains(m))
      result = sKeyModifiersPrefix[m] + result;
  return result;
}

TKeyModifiers TVYRShortCut::TextToModifiers(const String& AText)
{
  TKeyModifiers result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AText.find(sKeyModifiersPrefix[m]) != String::npos)
      result.Include(m);
  return result;
}

uint8_t TVYRShortCut::TextToKey(const String& AText)
{
  // With the prefixes removed only the key's name is left: "Ctrl+Num 5" becomes "Num 5", which
  // gives 96 + 5 = 101, the inverse of KeyToText.
  String text = AText;
  for (const Char* prefix : sKeyModifiersPrefix)
    text = vyStringReplace(text, prefix, L"", true, false);
  if (text.find(L"Num ") != String::npos)
  {
    if (SameText(text, L"Num Lock"))
      return 144;
    // Only a keypad digit is read here; "Num *" and the other keypad keys are the class
    // library's names.
    if (text.size() == 5 && text.compare(0, 4, L"Num ") == 0 && text[4] >= L'0' && text[4] <= L'9')
      return static_cast<uint8_t>(96 + (text[4] - L'0'));
  }
  if (SameText(text, L"Apps"))
    return 93;
  if (SameText(text, L"Break"))
    return 19;
  if (SameText(text, L"Play"))
    return 250;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(sKeyMedia)); ++i)
    if (SameText(text, sKeyMedia[i]))
      return static_cast<uint8_t>(0xA6 + i);
  // The mask keeps the key and drops modifier bits; a text the class library does not know gives
  // 0.
  return static_cast<uint8_t>(TextToShortCut(text) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
