/*
 * Translates between colour values and their identifiers through one constant table. IdentToColor
 * searches it by name, ColorToIdent by value, and GetColorValues walks it from start to end. The
 * searches are linear and stop at the first match, so the order of the entries decides which name
 * a value with two names gives back.
 */
#include "Vcl.Graphics.h"
#include "System.SysUtils.h"

namespace
{
// Name points at a string literal, so an entry owns nothing and the table can be built at compile
// time.
struct TColorIdent
{
  TColor Value;
  const wchar_t* Name;
};

// Named colours first, then the system colours and the two special values. A value with two
// names (clSilver and clLtGray) gives the first one back.
constexpr TColorIdent ColorIdents[] = {
    {clBlack, L"clBlack"},
    {clMaroon, L"clMaroon"},
    {clGreen, L"clGreen"},
    {clOlive, L"clOlive"},
    {clNavy, L"clNavy"},
    {clPurple, L"clPurple"},
    {clTeal, L"clTeal"},
    {clGray, L"clGray"},
    {clSilver, L"clSilver"},
    {clRed, L"clRed"},
    {clLime, L"clLime"},
    {clYellow, L"clYellow"},
    {clBlue, L"clBlue"},
    {clFuchsia, L"clFuchsia"},
    {clAqua, L"clAqua"},
    {clWhite, L"clWhite"},
    {clLtGray, L"clLtGray"},
    {clDkGray, L"clDkGray"},
    {clMoneyGreen, L"clMoneyGreen"},
    {clSkyBlue, L"clSkyBlue"},
    {clCream, L"clCream"},
    {clMedGray, L"clMedGray"},
    {clActiveBorder, L"clActiveBorder"},
    {clActiveCaption, L"clActiveCaption"},
    {clAppWorkSpace, L"clAppWorkSpace"},
    {clBackground, L"clBackground"},
    {clBtnFace, L"clBtnFace"},
    {clBtnHighlight, L"clBtnHighlight"},
    {clBtnShadow, L"clBtnShadow"},
    {clBtnText, L"clBtnText"},
    {clCaptionText, L"clCaptionText"},
    {clDefault, L"clDefault"},
    {clGradientActiveCaption, L"clGradientActiveCaption"},
    {clGradientInactiveCaption, L"clGradientInactiveCaption"},
    {clGrayText, L"clGrayText"},
    {clHighlight, L"clHighlight"},
    {clHighlightText, L"clHighlightText"},
    {clHotLight, L"clHotLight"},
    {clInactiveBorder, L"clInactiveBorder"},
    {clInactiveCaption, L"clInactiveCaption"},
    {clInactiveCaptionText, L"clInactiveCaptionText"},
    {clInfoBk, L"clInfoBk"},
    {clInfoText, L"clInfoText"},
    {clMenu, L"clMenu"},
    {clMenuBar, L"clMenuBar"},
    {clMenuHighlight, L"clMenuHighlight"},
    {clMenuText, L"clMenuText"},
    {clNone, L"clNone"},
    {clScrollBar, L"clScrollBar"},
    {cl3DDkShadow, L"cl3DDkShadow"},
    {cl3DLight, L"cl3DLight"},
    {clWindow, L"clWindow"},
    {clWindowFrame, L"clWindowFrame"},
    {clWindowText, L"clWindowText"},
};
} // namespace

// Knows the identifiers of the table alone: a number written as text is not parsed and gives
// false.
bool IdentToColor(const String& AIdent, int32_t& AColor)
{
  for (const TColorIdent& entry : ColorIdents)
    if (SameText(AIdent, entry.Name))
    {
      AColor = entry.Value;
      return true;
    }
  return false;
}

// Compares the whole value, so a system colour is found by its own constant and not by the RGB
// colour it stands for at the moment.
bool ColorToIdent(int32_t AColor, String& AIdent)
{
  for (const TColorIdent& entry : ColorIdents)
    if (entry.Value == AColor)
    {
      AIdent = entry.Name;
      return true;
    }
  return false;
}

// Reports names and not values: clSilver and clLtGray both come, although they share one value.
void GetColorValues(const std::function<void(const String& AIdent)>& AProc)
{
  for (const TColorIdent& entry : ColorIdents)
    AProc(entry.Name);
}
