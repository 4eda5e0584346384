// Module VYR.Utils.Strings, its font routines: a class-library font and its text form in settings
// files ("name,colour,height,style bits"). They stand in the layer that sees the fonts; the text
// form itself (vyFontToString of the four parts, vyStringToFontData, the style bits) is in
// VYR.Utils.Strings.Routines.h, the core, where the settings files' text routines are.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "VYR.Utils.Strings.Routines.h"

class TFont;

// The text of a font: its name, colour, height and style.
VYR_API String vyFontToString(TFont* AFont);
// Gives the font all four parts of the text; a number that does not read is 0.
VYR_API void vyStringToFont(const String& AText, TFont* AFont);
