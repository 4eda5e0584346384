// Colour and font-style types of the class library shared by graphics and settings code.
#pragma once

#include "System.h"

// A GDI colour (0x00BBGGRR, or a system colour with the high byte set).
using TColor = int32_t;

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;
