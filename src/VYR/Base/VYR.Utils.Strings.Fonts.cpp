// Module VYR.Utils.Strings, its font routines: fonts and their text form in settings files. They
// sit in a layer that sees the class library's fonts; the basic string routines below it declare
// them, so that settings files can read and write fonts without seeing a font themselves.
#include "Layer.Base.Services.h"
#include "VYR.Utils.Strings.Routines.h"

#include "System.SysUtils.h"
#include "Vcl.Graphics.h"

int32_t vyFontStyleDecode(TFontStyles AStyle)
{
  int32_t bits = 0;
  if (AStyle.Contains(fsItalic))
    bits |= 1;
  if (AStyle.Contains(fsBold))
    bits |= 2;
  if (AStyle.Contains(fsUnderline))
    bits |= 4;
  if (AStyle.Contains(fsStrikeOut))
    bits |= 8;
  return bits;
}

TFontStyles vyFontStyleEncode(int32_t AStyle)
{
  TFontStyles r;
  if (AStyle & 1)
    r.Include(fsItalic);
  if (AStyle & 2)
    r.Include(fsBold);
  if (AStyle & 4)
    r.Include(fsUnderline);
  if (AStyle & 8)
    r.Include(fsStrikeOut);
  return r;
}

String vyFontToString(const String& AName, TColor AColor, int32_t AHeight, TFontStyles AStyle)
{
  return Format(L"%s,%d,%d,%d", {AName, AColor, AHeight, vyFontStyleDecode(AStyle)});
}

String vyFontToString(TFont* AFont)
{
  return vyFontToString(AFont->Name(), AFont->Color(), AFont->Height(), AFont->Style());
}

void vyStringToFont(const String& AText, TFont* AFont)
{
  std::array<String, 4> data;
  vyStringToFontData(AText, data);
  AFont->SetName(data[0]);
  AFont->SetColor(StrToIntDef(data[1], 0));
  AFont->SetHeight(StrToIntDef(data[2], 0));
  AFont->SetStyle(vyFontStyleEncode(StrToIntDef(data[3], 0)));
}
