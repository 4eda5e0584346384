/*
 * Converts 32-bit alpha colours to text and back, through one table of names with a hexadecimal
 * form for values that have no name. Writing looks the value up in the table and otherwise
 * produces an x followed by eight hex digits; reading recognises that hex form first and leaves
 * other text to the table. The pair working on int32_t has the signature that the integer-constant
 * registration takes, and the TAlphaColor functions are thin wrappers around it. Initialization
 * registers the pair for the colour type and finalization withdraws it, so streamed properties are
 * converted by the same code as direct calls.
 */
#include "System.UIConsts.h"
#include "System.SysUtils.h"

// Registration and unregistration both pass the address of this record, so it is the record's
// identity that ties the converters to the type, not its contents alone.
const TTypeInfo TypeInfoTAlphaColor = {tkInteger, L"TAlphaColor", otULong, 0, 0xFFFFFFFF};

namespace
{
// The colour names, alphabetical after claNull; of two names for one value the first is written.
const TIdentMapEntry AlphaColors[] = {
    {int32_t(0x00000000), L"claNull"},
    {int32_t(0xFFF0F8FF), L"claAliceblue"},
    {int32_t(0xFFFAEBD7), L"claAntiquewhite"},
    {int32_t(0xFF00FFFF), L"claAqua"},
    {int32_t(0xFF7FFFD4), L"claAquamarine"},
    {int32_t(0xFFF0FFFF), L"claAzure"},
    {int32_t(0xFFF5F5DC), L"claBeige"},
    {int32_t(0xFFFFE4C4), L"claBisque"},
    {int32_t(0xFF000000), L"claBlack"},
    {int32_t(0xFFFFEBCD), L"claBlanchedalmond"},
    {int32_t(0xFF0000FF), L"claBlue"},
    {int32_t(0xFF8A2BE2), L"claBlueviolet"},
    {int32_t(0xFFA52A2A), L"claBrown"},
    {int32_t(0xFFDEB887), L"claBurlywood"},
    {int32_t(0xFF5F9EA0), L"claCadetblue"},
    {int32_t(0xFF7FFF00), L"claChartreuse"},
    {int32_t(0xFFD2691E), L"claChocolate"},
    {int32_t(0xFFFF7F50), L"claCoral"},
    {int32_t(0xFF6495ED), L"claCornflowerblue"},
    {int32_t(0xFFFFF8DC), L"claCornsilk"},
    {int32_t(0xFFDC143C), L"claCrimson"},
    {int32_t(0xFF00FFFF), L"claCyan"},
    {int32_t(0xFF00008B), L"claDarkblue"},
    {int32_t(0xFF008B8B), L"claDarkcyan"},
    {int32_t(0xFFB8860B), L"claDarkgoldenrod"},
    {int32_t(0xFFA9A9A9), L"claDarkgray"},
    {int32_t(0xFF006400), L"claDarkgreen"},
    {int32_t(0xFFA9A9A9), L"claDarkgrey"},
    {int32_t(0xFFBDB76B), L"claDarkkhaki"},
    {int32_t(0xFF8B008B), L"claDarkmagenta"},
    {int32_t(0xFF556B2F), L"claDarkolivegreen"},
    {int32_t(0xFFFF8C00), L"claDarkorange"},
    {int32_t(0xFF9932CC), L"claDarkorchid"},
    {int32_t(0xFF8B0000), L"claDarkred"},
    {int32_t(0xFFE9967A), L"claDarksalmon"},
    {int32_t(0xFF8FBC8F), L"claDarkseagreen"},
    {int32_t(0xFF483D8B), L"claDarkslateblue"},
    {int32_t(0xFF2F4F4F), L"claDarkslategray"},
    {int32_t(0xFF2F4F4F), L"claDarkslategrey"},
    {int32_t(0xFF00CED1), L"claDarkturquoise"},
    {int32_t(0xFF9400D3), L"claDarkviolet"},
    {int32_t(0xFFFF1493), L"claDeeppink"},
    {int32_t(0xFF00BFFF), L"claDeepskyblue"},
    {int32_t(0xFF696969), L"claDimgray"},
    {int32_t(0xFF696969), L"claDimgrey"},
    {int32_t(0xFF1E90FF), L"claDodgerblue"},
    {int32_t(0xFFB22222), L"claFirebrick"},
    {int32_t(0xFFFFFAF0), L"claFloralwhite"},
    {int32_t(0xFF228B22), L"claForestgreen"},
    {int32_t(0xFFFF00FF), L"claFuchsia"},
    {int32_t(0xFFDCDCDC), L"claGainsboro"},
    {int32_t(0xFFF8F8FF), L"claGhostwhite"},
    {int32_t(0xFFFFD700), L"claGold"},
    {int32_t(0xFFDAA520), L"claGoldenrod"},
    {int32_t(0xFF808080), L"claGray"},
    {int32_t(0xFF008000), L"claGreen"},
    {int32_t(0xFFADFF2F), L"claGreenyellow"},
    {int32_t(0xFF808080), L"claGrey"},
    {int32_t(0xFFF0FFF0), L"claHoneydew"},
    {int32_t(0xFFFF69B4), L"claHotpink"},
    {int32_t(0xFFCD5C5C), L"claIndianred"},
    {int32_t(0xFF4B0082), L"claIndigo"},
    {int32_t(0xFFFFFFF0), L"claIvory"},
    {int32_t(0xFFF0E68C), L"claKhaki"},
    {int32_t(0xFFE6E6FA), L"claLavender"},
    {int32_t(0xFFFFF0F5), L"claLavenderblush"},
    {int32_t(0xFF7CFC00), L"claLawngreen"},
    {int32_t(0xFFFFFACD), L"claLemonchiffon"},
    {int32_t(0xFFADD8E6), L"claLightblue"},
    {int32_t(0xFFF08080), L"claLightcoral"},
    {int32_t(0xFFE0FFFF), L"claLightcyan"},
    {int32_t(0xFFFAFAD2), L"claLightgoldenrodyellow"},
    {int32_t(0xFFD3D3D3), L"claLightgray"},
    {int32_t(0xFF90EE90), L"claLightgreen"},
    {int32_t(0xFFD3D3D3), L"claLightgrey"},
    {int32_t(0xFFFFB6C1), L"claLightpink"},
    {int32_t(0xFFFFA07A), L"claLightsalmon"},
    {int32_t(0xFF20B2AA), L"claLightseagreen"},
    {int32_t(0xFF87CEFA), L"claLightskyblue"},
    {int32_t(0xFF778899), L"claLightslategray"},
    {int32_t(0xFF778899), L"claLightslategrey"},
    {int32_t(0xFFB0C4DE), L"claLightsteelblue"},
    {int32_t(0xFFFFFFE0), L"claLightyellow"},
    {int32_t(0xFF00FF00), L"claLime"},
    {int32_t(0xFF32CD32), L"claLimegreen"},
    {int32_t(0xFFFAF0E6), L"claLinen"},
    {int32_t(0xFFFF00FF), L"claMagenta"},
    {int32_t(0xFF800000), L"claMaroon"},
    {int32_t(0xFF66CDAA), L"claMediumaquamarine"},
    {int32_t(0xFF0000CD), L"claMediumblue"},
    {int32_t(0xFFBA55D3), L"claMediumorchid"},
    {int32_t(0xFF9370DB), L"claMediumpurple"},
    {int32_t(0xFF3CB371), L"claMediumseagreen"},
    {int32_t(0xFF7B68EE), L"claMediumslateblue"},
    {int32_t(0xFF00FA9A), L"claMediumspringgreen"},
    {int32_t(0xFF48D1CC), L"claMediumturquoise"},
    {int32_t(0xFFC71585), L"claMediumvioletred"},
    {int32_t(0xFF191970), L"claMidnightblue"},
    {int32_t(0xFFF5FFFA), L"claMintcream"},
    {int32_t(0xFFFFE4E1), L"claMistyrose"},
    {int32_t(0xFFFFE4B5), L"claMoccasin"},
    {int32_t(0xFFFFDEAD), L"claNavajowhite"},
    {int32_t(0xFF000080), L"claNavy"},
    {int32_t(0xFFFDF5E6), L"claOldlace"},
    {int32_t(0xFF808000), L"claOlive"},
    {int32_t(0xFF6B8E23), L"claOlivedrab"},
    {int32_t(0xFFFFA500), L"claOrange"},
    {int32_t(0xFFFF4500), L"claOrangered"},
    {int32_t(0xFFDA70D6), L"claOrchid"},
    {int32_t(0xFFEEE8AA), L"claPalegoldenrod"},
    {int32_t(0xFF98FB98), L"claPalegreen"},
    {int32_t(0xFFAFEEEE), L"claPaleturquoise"},
    {int32_t(0xFFDB7093), L"claPalevioletred"},
    {int32_t(0xFFFFEFD5), L"claPapayawhip"},
    {int32_t(0xFFFFDAB9), L"claPeachpuff"},
    {int32_t(0xFFCD853F), L"claPeru"},
    {int32_t(0xFFFFC0CB), L"claPink"},
    {int32_t(0xFFDDA0DD), L"claPlum"},
    {int32_t(0xFFB0E0E6), L"claPowderblue"},
    {int32_t(0xFF800080), L"claPurple"},
    {int32_t(0xFFFF0000), L"claRed"},
    {int32_t(0xFFBC8F8F), L"claRosybrown"},
    {int32_t(0xFF4169E1), L"claRoyalblue"},
    {int32_t(0xFF8B4513), L"claSaddlebrown"},
    {int32_t(0xFFFA8072), L"claSalmon"},
    {int32_t(0xFFF4A460), L"claSandybrown"},
    {int32_t(0xFF2E8B57), L"claSeagreen"},
    {int32_t(0xFFFFF5EE), L"claSeashell"},
    {int32_t(0xFFA0522D), L"claSienna"},
    {int32_t(0xFFC0C0C0), L"claSilver"},
    {int32_t(0xFF87CEEB), L"claSkyblue"},
    {int32_t(0xFF6A5ACD), L"claSlateblue"},
    {int32_t(0xFF708090), L"claSlategray"},
    {int32_t(0xFF708090), L"claSlategrey"},
    {int32_t(0xFFFFFAFA), L"claSnow"},
    {int32_t(0xFF00FF7F), L"claSpringgreen"},
    {int32_t(0xFF4682B4), L"claSteelblue"},
    {int32_t(0xFFD2B48C), L"claTan"},
    {int32_t(0xFF008080), L"claTeal"},
    {int32_t(0xFFD8BFD8), L"claThistle"},
    {int32_t(0xFFFF6347), L"claTomato"},
    {int32_t(0xFF40E0D0), L"claTurquoise"},
    {int32_t(0xFFEE82EE), L"claViolet"},
    {int32_t(0xFFF5DEB3), L"claWheat"},
    {int32_t(0xFFFFFFFF), L"claWhite"},
    {int32_t(0xFFF5F5F5), L"claWhitesmoke"},
    {int32_t(0xFFFFFF00), L"claYellow"},
    {int32_t(0xFF9ACD32), L"claYellowgreen"},
};

// Value of one hex digit in either case, or -1 for any other character, which lets the caller tell
// a bad digit from a zero. For example, L'b' gives 1 + 10 = 11.
int HexDigit(wchar_t C)
{
  if (C >= L'0' && C <= L'9')
    return C - L'0';
  if (C >= L'A' && C <= L'F')
    return C - L'A' + 10;
  if (C >= L'a' && C <= L'f')
    return C - L'a' + 10;
  return -1;
}
} // namespace

// Always succeeds, because a value without a name still gets the hex form. Callers may therefore
// ignore the result.
bool AlphaColorToIdent(int32_t AColor, String& AIdent)
{
  // The whole value must match, alpha included: 0xFFFF0000 is found as claRed, but the
  // half-transparent 0x80FF0000 is not and goes on to the hex form.
  if (IntToIdent(AColor, AIdent, AlphaColors))
    return true;
  // The precision of 8 pads with leading zeros, so 0x00123456 becomes x00123456. IdentToAlphaColor
  // accepts exactly nine characters and would not take a shorter text as hex.
  AIdent = Format(L"x%.8X", {static_cast<uint32_t>(AColor)});
  return true;
}

// Reads what AlphaColorToIdent writes, plus the second names of shared values and hex digits in
// lower case. Returns false for a malformed hex text, leaving AColor untouched.
bool IdentToAlphaColor(const String& AIdent, int32_t& AColor)
{
  // No name in the table begins with an x, so testing for the hex form first cannot hide a name.
  // The length test also guards the indexing below, and comes before AIdent[0] is read.
  if (AIdent.size() == 9 && (AIdent[0] == L'x' || AIdent[0] == L'X'))
  {
    // Unsigned, so that shifting a digit into the top bit is well defined.
    uint32_t value = 0;
    for (size_t i = 1; i < 9; ++i)
    {
      int digit = HexDigit(AIdent[i]);
      if (digit < 0)
        return false;
      // Each digit moves the earlier ones up by four bits, and eight digits fill the 32 bits
      // exactly with nothing shifted out. For x80FF0000 the value runs 0x8, 0x80, 0x80F and so on
      // up to 0x80FF0000.
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    // Keeps the bit pattern: colours with an alpha of 0x80 or more become negative here, and the
    // cast in StringToAlphaColor turns them back.
    AColor = static_cast<int32_t>(value);
    return true;
  }
  return IdentToInt(AIdent, AColor, AlphaColors);
}

// The throwing form of IdentToAlphaColor: text that is neither a known name nor valid hex raises
// EConvertError with the text in the message.
TAlphaColor StringToAlphaColor(const String& AText)
{
  // Has no initial value, so it may be read only after the conversion has succeeded.
  int32_t value;
  if (!IdentToAlphaColor(AText, value))
    throw EConvertError(L"Invalid alpha colour: %s", {AText});
  return static_cast<TAlphaColor>(value);
}

// Text that StringToAlphaColor reads back to the same value. The name itself may change on a round
// trip: claCyan is read as 0xFF00FFFF, which is written as claAqua.
String AlphaColorToString(TAlphaColor AColor)
{
  String result;
  AlphaColorToIdent(static_cast<int32_t>(AColor), result);
  return result;
}

// Calls AProc once per table entry, in table order, so claNull comes first and both names of a
// shared value are passed. An exception from AProc ends the walk and reaches the caller.
void GetAlphaColorValues(const std::function<void(const String&)>& AProc)
{
  for (const auto& entry : AlphaColors)
    AProc(entry.Name);
}

// Alpha-colour properties read and write their names as text.
void System_UIConsts_Initialization()
{
  // The reader comes before the writer in the argument list.
  RegisterIntegerConsts(&TypeInfoTAlphaColor, &IdentToAlphaColor, &AlphaColorToIdent);
}

void System_UIConsts_Finalization()
{
  // Must name the same type record as the registration did.
  UnRegisterIntegerConsts(&TypeInfoTAlphaColor);
}
