// Calendar arithmetic for schedulers, calendars and date editors: local time and UTC, adding
// days, weeks, months and years with day clamping, the start and end of weeks, months and years
// in a week that begins on the locale's first day, millisecond counts, and the next occurrence
// of a repeating time.
#pragma once
#include "Layer.Base.Text.h"

#include "System.h"
#include "System.SysUtils.h"

#include <array>

// wdThusday is spelt as the settings and scripts that store these values spell it.
enum TWeekDay { wdMonday, wdTuesday, wdWednesday, wdThusday, wdFriday, wdSaturday, wdSunday };
using TWeekDays = TSet<TWeekDay, 7>;
// The system's calendar type number.
using TCalendarId = int32_t;

// The integer form of a set of weekdays: bit 0 Monday up to bit 6 Sunday.
struct VYR_API TWeekDaysHelper
{
  // Higher bits are ignored.
  static TWeekDays FromInteger(uint32_t ABits);
  static uint32_t ToInteger(const TWeekDays& ADays);
};

// The local time zone's rules in force at the given time.
VYR_API TDateTime LocalDateTimeToUTC(TDateTime ADateTime);
VYR_API TDateTime UTCToLocalDateTime(TDateTime ADateTime);

// A "day of week" here is the day's position in the locale week: 1 for its first day up to 7.
class VYR_API TVYRDateUtils : public TObject
{
  VYR_CLASS(TVYRDateUtils, TObject)
public:
  static TDateTime AddDays(TDateTime ADate, int32_t ADays) { return ADate + ADays; }
  static TDateTime AddWeeks(TDateTime ADate, int32_t AWeeks) { return AddDays(ADate, AWeeks * 7); }
  // A day other than 0 replaces the date's day; the day is clamped to the target month (31
  // January plus a month is 28 or 29 February) and the time of day kept.
  static TDateTime AddMonths(TDateTime ADate, int32_t AMonths, int32_t ADay);
  static TDateTime AddYears(TDateTime ADate, int32_t AYears, int32_t ADay);

  static uint16_t GetDayOfMonth(TDateTime ADate);
  static uint16_t GetMonthOfYear(TDateTime ADate);
  static uint16_t GetDaysInMonth(TDateTime ADate);
  // 00:00:00.000 of the first day, 23:59:59.999 of the last.
  static TDateTime GetStartOfMonth(TDateTime ADate);
  static TDateTime GetStartOfYear(TDateTime ADate);
  static TDateTime GetEndOfMonth(TDateTime ADate);
  static TDateTime GetEndOfYear(TDateTime ADate);
  // 00:00 of the first day of the locale week holding the date.
  static TDateTime GetStartOfWeek(TDateTime ADate);
  static int32_t GetDayOfWeek(TDateTime ADate);
  static TWeekDay DayOfWeekToWeekDay(int32_t ADayOfWeek);
  // 0 for a value that is no weekday.
  static int32_t WeekDayToDayOfWeek(TWeekDay AWeekDay);
  // The user locale's short or long name.
  static String GetDayOfWeekName(int32_t ADayOfWeek, bool AShort);
  // Saturday or Sunday, whatever day the week begins with.
  static bool IsWeekend(TDateTime ADate);

  static TWeekDay FirstDayInWeek() { return FFirstDayInWeek; }
  // Meant for the main thread while no other thread computes weeks.
  static void SetFirstDayInWeek(TWeekDay AValue);

  // Counts from 30 December 1899 00:00.
  static uint64_t DateTimeToMilliseconds(TDateTime ADate);
  static uint64_t DateTimeToSeconds(TDateTime ADate) { return DateTimeToMilliseconds(ADate) / 1000; }
  static TDateTime MillisecondsToDateTime(uint64_t AMilliseconds);
  static TDateTime SecondsToDateTime(uint64_t ASeconds) { return MillisecondsToDateTime(ASeconds * 1000); }
  static TDateTime MinutesToDateTime(uint64_t AMinutes) { return SecondsToDateTime(AMinutes * 60); }
  // Compared in whole seconds.
  static bool InRange(TDateTime ADate, TDateTime AStart, TDateTime AFinish);

  // The first value of the series AStart + n * ADelta (n any integer) that lies after ANow.
  // Raises EInvalidArgument for a delta that is not positive or too small to move AStart.
  static TDateTime GetNearestFutureValue(TDateTime ANow, TDateTime AStart, TDateTime ADelta);

private:
  static TWeekDay FFirstDayInWeek;
  static std::array<TWeekDay, 7> FWeekLayout;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void VYR_Utils_Date_TVYRDateUtils_ClassConstructor();
