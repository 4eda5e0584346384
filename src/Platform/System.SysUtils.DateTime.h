// Reading a date and time back from text, a module of its own: it builds its values with the
// calendar of System.DateUtils, which stands on System.SysUtils, so it cannot be a part of
// System.SysUtils without the two modules including each other. Only its users see it.
#pragma once
#include "Layer.Platform.h"

#include "System.SysUtils.h"

// Reads a date, a time of day, or a date followed by a time, as the settings write them.
// The date is two or three numbers joined by the settings' DateSeparator, in the order of the
// day, month and year in ShortDateFormat (two numbers are the day and month of the current
// year; a year of one or two digits lies within 50 years of the current one). The time is one
// to three numbers joined by TimeSeparator, the seconds optionally followed by "." and the
// milliseconds, with an optional AM or PM designator (the settings' own or "AM"/"PM") before or
// after it (hours 1 to 12 follow it; 0 and 13 to 23 stand as they are). Spaces around the parts
// are ignored; anything else left over refuses the text.
// TryStrToDateTime answers false (leaving AValue alone) where StrToDateTime raises
// EConvertError "'%s' is not a valid date and time".
VYR_API bool TryStrToDateTime(const String& S, TDateTime& AValue);
VYR_API bool TryStrToDateTime(const String& S, TDateTime& AValue, const TFormatSettings& ASettings);
VYR_API TDateTime StrToDateTime(const String& S);
VYR_API TDateTime StrToDateTime(const String& S, const TFormatSettings& ASettings);
