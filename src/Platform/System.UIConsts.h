// Names of alpha colours ("claBlack", "claWhitesmoke", ...) and their conversions, the text form
// that streaming and text access of TAlphaColor properties use.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.TypInfo.h"
#include "System.UITypes.h"

// The type record of TAlphaColor properties: declare them with .Type(&TypeInfoTAlphaColor) so
// they read and write as "cla" names, or "x" and eight hex digits AARRGGBB.
extern VYR_API const TTypeInfo TypeInfoTAlphaColor;

// The name of a colour: its "cla" name when it has one (the first in the table for values with
// two names), else "x" followed by eight upper-case hex digits. Always true.
VYR_API bool AlphaColorToIdent(int32_t AColor, String& AIdent);
// A "cla" name (ignoring case) or "x" and exactly eight hex digits.
VYR_API bool IdentToAlphaColor(const String& AIdent, int32_t& AColor);
// The same as a value: raises EConvertError "Invalid alpha colour: %s" for any other text.
VYR_API TAlphaColor StringToAlphaColor(const String& AText);
VYR_API String AlphaColorToString(TAlphaColor AColor);
// Calls AProc with every name of the table, in table order.
VYR_API void GetAlphaColorValues(const std::function<void(const String&)>& AProc);

void System_UIConsts_Initialization();
void System_UIConsts_Finalization();
