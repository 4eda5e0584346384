// Date-time values of the class library: TDateTime counts days since 30 December 1899, the
// fraction of a day being the time of day.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"

// The current local date and time.
VYR_API TDateTime Now();

// Calendar parts of a date-time (proleptic Gregorian). EncodeDate raises EConvertError
// "Invalid argument to date encode" for a day that does not exist.
// 0 for a month outside 1 to 12.
VYR_API uint16_t DaysInAMonth(uint32_t AYear, uint32_t AMonth);
VYR_API TDateTime EncodeDate(uint32_t AYear, uint32_t AMonth, uint32_t ADay);
// Every day from 1 January 0001 to 31 December 9999; other values raise EConvertError
// "Invalid argument to date decode". DecodeDate takes the whole day (DateOf); DecodeDateTime
// rounds the time to the millisecond, so the last half millisecond of a day is the next day.
VYR_API void DecodeDate(TDateTime ADateTime, uint16_t& AYear, uint16_t& AMonth, uint16_t& ADay);
VYR_API void DecodeDateTime(TDateTime ADateTime, uint16_t& AYear, uint16_t& AMonth, uint16_t& ADay, uint16_t& AHour,
    uint16_t& AMinute, uint16_t& ASecond, uint16_t& AMilliSecond);
// A time of day as a fraction of a day; EncodeTime raises EConvertError "Invalid argument to
// time encode" for an hour above 23, a minute or second above 59 or a millisecond above 999.
VYR_API TDateTime EncodeTime(uint32_t AHour, uint32_t AMinute, uint32_t ASecond, uint32_t AMilliSecond);
// The time of day of any date-time, rounded to the millisecond (the last half millisecond of a
// day is midnight); a value that is not finite raises EConvertError "Invalid argument to time
// decode".
VYR_API void DecodeTime(TDateTime ADateTime, uint16_t& AHour, uint16_t& AMinute, uint16_t& ASecond, uint16_t& AMilliSecond);
// The whole days and the time of day (always counted forward from midnight).
VYR_API TDateTime DateOf(TDateTime ADateTime);
VYR_API TDateTime TimeOf(TDateTime ADateTime);
// The day and a time of day, in the class library's sign convention before 1899.
VYR_API TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);
// 1 for Monday up to 7 for Sunday.
VYR_API uint16_t DayOfTheWeek(TDateTime ADateTime);
