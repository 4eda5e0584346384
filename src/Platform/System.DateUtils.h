// Date-time values of the class library: TDateTime counts days since 30 December 1899, the
// fraction of a day being the time of day.
#pragma once

#include "System.h"

constexpr int64_t MSecsPerDay = 86400000;
// The day number of 1 January 1601, the first day a SYSTEMTIME can hold.
constexpr int32_t MinSystemTimeDay = -109205;

// The current local date and time.
VYR_API TDateTime Now();
// The system's record of a date-time and back; the time is rounded to the millisecond.
// Raises EConvertError "Invalid argument to date encode" for a record that is not a valid date.
VYR_API TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime);
// Fills the fields from wYear to wMilliseconds (wDayOfWeek included); values before 1601 or
// after 9999 raise EConvertError "Invalid argument to date decode".
VYR_API void DateTimeToSystemTime(TDateTime ADateTime, SYSTEMTIME& ATime);
