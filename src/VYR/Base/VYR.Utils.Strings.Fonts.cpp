// Module VYR.Utils.Strings, its font routines (declared in VYR.Utils.Strings.Fonts.h).
#include "VYR.Utils.Strings.Fonts.h"

#include "System.SysUtils.h"
#include "Vcl.Graphics.h"

// Carries a font's name, colour, height and style into one line of text and back, leaving the text
// form to the shared string routines and touching only the font here.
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
