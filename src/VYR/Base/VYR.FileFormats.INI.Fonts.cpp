// Module VYR.FileFormats.INI, its font values: a font is read and written through the font
// routines of VYR.Utils.Strings, which see the class library's fonts, so these members stand in
// their layer while the settings file's header stays below.
#include "Layer.Base.Services.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Strings.Fonts.h"

bool TVYRIniFileSection::ReadFont(const String& AKey, TFont* AFont)
{
  String text;
  if (!ReadStringEx(AKey, text))
    return false;
  vyStringToFont(text, AFont);
  return true;
}

void TVYRIniFileSection::WriteFont(const String& AKey, TFont* AFont)
{
  WriteString(AKey, vyFontToString(AFont));
}

bool TVYRIniFile::ReadFont(const String& ASection, const String& AKey, TFont* AFont)
{
  TVYRIniFileSection* section = GetSection(ASection, false);
  return section && section->ReadFont(AKey, AFont);
}

void TVYRIniFile::WriteFont(const String& ASection, const String& AKey, TFont* AFont)
{
  TUpdateGuard<TVYRIniFile> update(this);
  GetSection(ASection, true)->WriteFont(AKey, AFont);
}
