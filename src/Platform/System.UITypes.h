// Colour and font-style types of the class library shared by graphics and settings code.
#pragma once

#include "System.h"

// A GDI colour (0x00BBGGRR, or a system colour with the high byte set).
using TColor = int32_t;

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;

// System colours: the high byte set, the system's colour index in the low byte.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The colour as 0x00BBGGRR: a system colour becomes its current value, any other stays.
inline int32_t ColorToRGB(TColor AColor)
{
  return AColor < 0 ? static_cast<int32_t>(GetSysColor(AColor & 0xFF)) : AColor;
}
