// Graphics vocabulary of the class library: the names of the colours ("clRed" and its value),
// used by component streaming and by the colour text forms of the library.
#pragma once

#include "System.h"
#include "System.UITypes.h"

#include <functional>

// The value of a colour identifier ("clRed", "clBtnFace", "clNone"; case is ignored); false,
// with AColor unchanged, for any other text.
VYR_API bool IdentToColor(const String& AIdent, int32_t& AColor);
// The identifier of a named, system or special colour; false, with AIdent unchanged, for any
// other value.
VYR_API bool ColorToIdent(int32_t AColor, String& AIdent);
// Calls AProc with every colour identifier, in the table's order.
VYR_API void GetColorValues(const std::function<void(const String& AIdent)>& AProc);
