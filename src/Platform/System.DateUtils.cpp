/*
 * Converts between TDateTime values and calendar or clock parts. The encoders check their parts
 * and return whole days or a fraction of a day; DecodeDate and DecodeTime refuse values that are
 * not finite before splitting them. Days before day 0 are negative while their time still counts
 * forward, so DateOf, TimeOf and ComposeDateTime truncate toward zero and treat the fraction as a
 * magnitude.
 */
#include "System.DateUtils.h"

#include <cmath>

namespace
{
[[noreturn]] void RaiseDecodeError()
{
  throw EConvertError(L"Invalid argument to date decode");
}
} // namespace

uint16_t DaysInAMonth(uint32_t AYear, uint32_t AMonth)
{
  static constexpr uint8_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12)
    return 0;
  // The bool adds 1 in February of a leap year: 28 becomes 29 for 2024 and stays 28 for 1900.
  return static_cast<uint16_t>(Days[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear)));
}

TDateTime EncodeDate(uint32_t AYear, uint32_t AMonth, uint32_t ADay)
{
  // DaysInAMonth gives 0 for a month outside 1 to 12, so the day test rejects a bad month as well.
  if (AYear < 1 || AYear > 9999 || ADay < 1 || ADay > DaysInAMonth(AYear, AMonth))
    throw EConvertError(L"Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(AYear, AMonth, ADay));
}

void DecodeDate(TDateTime ADateTime, uint16_t& AYear, uint16_t& AMonth, uint16_t& ADay)
{
  // Must come first: NaN would pass both range comparisons below, and its conversion to int64_t is
  // undefined.
  if (!std::isfinite(ADateTime))
    RaiseDecodeError();
  const double day = std::trunc(ADateTime);
  if (day < MinDateTimeDay || day > MaxDateTimeDay)
    RaiseDecodeError();
  int64_t year;
  uint32_t month, dayOfMonth;
  CivilFromDays(static_cast<int64_t>(day), year, month, dayOfMonth);
  AYear = static_cast<uint16_t>(year);
  AMonth = static_cast<uint16_t>(month);
  ADay = static_cast<uint16_t>(dayOfMonth);
}

void DecodeDateTime(TDateTime ADateTime, uint16_t& AYear, uint16_t& AMonth, uint16_t& ADay, uint16_t& AHour,
    uint16_t& AMinute, uint16_t& ASecond, uint16_t& AMilliSecond)
{
  SYSTEMTIME time;
  DecodeCalendarTime(ADateTime, MinDateTimeDay, time);
  AYear = time.wYear;
  AMonth = time.wMonth;
  ADay = time.wDay;
  AHour = time.wHour;
  AMinute = time.wMinute;
  ASecond = time.wSecond;
  AMilliSecond = time.wMilliseconds;
}

TDateTime EncodeTime(uint32_t AHour, uint32_t AMinute, uint32_t ASecond, uint32_t AMilliSecond)
{
  if (AHour > 23 || AMinute > 59 || ASecond > 59 || AMilliSecond > 999)
    throw EConvertError(L"Invalid argument to time encode");
  // 06:00 is 360 minutes, 21600000 ms, and so 0.25.
  return ((AHour * 60 + AMinute) * 60000.0 + ASecond * 1000.0 + AMilliSecond) / MSecsPerDay;
}

void DecodeTime(TDateTime ADateTime, uint16_t& AHour, uint16_t& AMinute, uint16_t& ASecond, uint16_t& AMilliSecond)
{
  if (!std::isfinite(ADateTime))
    throw EConvertError(L"Invalid argument to time decode");
  // A time that rounds up to a whole day is the next day's midnight, never hour 24.
  const int64_t ms = static_cast<int64_t>(std::llround(TimeOf(ADateTime) * MSecsPerDay)) % MSecsPerDay;
  // For 0.75, ms is 64800000 and the hour 18; each remainder below drops the larger units.
  AHour = static_cast<uint16_t>(ms / 3600000);
  AMinute = static_cast<uint16_t>(ms / 60000 % 60);
  ASecond = static_cast<uint16_t>(ms / 1000 % 60);
  AMilliSecond = static_cast<uint16_t>(ms % 1000);
}

TDateTime DateOf(TDateTime ADateTime)
{
  return std::trunc(ADateTime);
}

TDateTime TimeOf(TDateTime ADateTime)
{
  return std::fabs(ADateTime - std::trunc(ADateTime));
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime)
{
  const double day = std::trunc(ADate), time = std::fabs(ATime - std::trunc(ATime));
  // A negative day needs the time subtracted: day -2 at 0.25 becomes -2.25, which DateOf and
  // TimeOf split back into -2 and 0.25.
  return day < 0 ? day - time : day + time;
}

uint16_t DayOfTheWeek(TDateTime ADateTime)
{
  // Day 0 (30 December 1899) was a Saturday.
  const int64_t day = static_cast<int64_t>(std::trunc(ADateTime));
  // C++ remainders can be negative, hence the + 7. Day 0 gives 12 % 7 + 1 = 6, Saturday; day -1
  // gives 11 % 7 + 1 = 5, Friday.
  return static_cast<uint16_t>(((day % 7) + 7 + 5) % 7 + 1);
}

TDateTime Now()
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  return SystemTimeToDateTime(st);
}
