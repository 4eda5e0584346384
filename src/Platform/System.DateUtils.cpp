#include "System.DateUtils.h"
#include "System.SysUtils.h"

#include <cmath>

namespace
{
// Days from 30 December 1899 to a proleptic Gregorian date (H. Hinnant's civil calendar
// arithmetic, shifted to this epoch).
int64_t DaysFromCivil(int64_t AYear, uint32_t AMonth, uint32_t ADay)
{
  AYear -= AMonth <= 2;
  const int64_t era = (AYear >= 0 ? AYear : AYear - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(AYear - era * 400);
  const uint32_t doy = (153 * (AMonth > 2 ? AMonth - 3 : AMonth + 9) + 2) / 5 + ADay - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

void CivilFromDays(int64_t ADays, int64_t& AYear, uint32_t& AMonth, uint32_t& ADay)
{
  const int64_t z = ADays - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  ADay = doy - (153 * mp + 2) / 5 + 1;
  AMonth = mp < 10 ? mp + 3 : mp - 9;
  AYear = static_cast<int64_t>(yoe) + era * 400 + (AMonth <= 2);
}

[[noreturn]] void RaiseDecodeError()
{
  throw EConvertError(L"Invalid argument to date decode");
}

// The day and the millisecond of that day; the time is rounded to the millisecond and a time
// that rounds up to midnight moves to the next day. Days before AMinDay or after the last day of
// the calendar raise.
void SplitDateTime(TDateTime ADateTime, int64_t AMinDay, int64_t& ADay, int64_t& AMilliseconds)
{
  if (!std::isfinite(ADateTime) || ADateTime < static_cast<double>(AMinDay - 1) || ADateTime >= MaxDateTimeDay + 1.0)
    RaiseDecodeError();
  ADay = static_cast<int64_t>(std::trunc(ADateTime));
  AMilliseconds = std::llround(std::fabs(ADateTime - static_cast<double>(ADay)) * MSecsPerDay);
  // The next day is the next number on both sides of day 0: -1.9999999999 is 29 December 1899
  // at the last moment, which rounds to 30 December (day 0).
  if (AMilliseconds >= MSecsPerDay)
  {
    AMilliseconds -= MSecsPerDay;
    ++ADay;
  }
  if (ADay < AMinDay || ADay > MaxDateTimeDay)
    RaiseDecodeError();
}
} // namespace

bool IsLeapYear(uint32_t AYear)
{
  return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

uint16_t DaysInAMonth(uint32_t AYear, uint32_t AMonth)
{
  static constexpr uint8_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12)
    return 0;
  return static_cast<uint16_t>(Days[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear)));
}

TDateTime EncodeDate(uint32_t AYear, uint32_t AMonth, uint32_t ADay)
{
  if (AYear < 1 || AYear > 9999 || ADay < 1 || ADay > DaysInAMonth(AYear, AMonth))
    throw EConvertError(L"Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(AYear, AMonth, ADay));
}

void DecodeDate(TDateTime ADateTime, uint16_t& AYear, uint16_t& AMonth, uint16_t& ADay)
{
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
  int64_t day, ms;
  SplitDateTime(ADateTime, MinDateTimeDay, day, ms);
  int64_t year;
  uint32_t month, dayOfMonth;
  CivilFromDays(day, year, month, dayOfMonth);
  AYear = static_cast<uint16_t>(year);
  AMonth = static_cast<uint16_t>(month);
  ADay = static_cast<uint16_t>(dayOfMonth);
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
  return day < 0 ? day - time : day + time;
}

uint16_t DayOfTheWeek(TDateTime ADateTime)
{
  // Day 0 (30 December 1899) was a Saturday.
  const int64_t day = static_cast<int64_t>(std::trunc(ADateTime));
  return static_cast<uint16_t>(((day % 7) + 7 + 5) % 7 + 1);
}

TDateTime Now()
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  return SystemTimeToDateTime(st);
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& ATime)
{
  static constexpr uint8_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t y = ATime.wYear, m = ATime.wMonth, d = ATime.wDay;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth[m - 1] + (m == 2 && IsLeapYear(y)) ||
      ATime.wHour > 23 || ATime.wMinute > 59 || ATime.wSecond > 59 || ATime.wMilliseconds > 999)
    throw EConvertError(L"Invalid argument to date encode");
  const double day = static_cast<double>(DaysFromCivil(y, m, d));
  const double time =
      (((ATime.wHour * 60.0 + ATime.wMinute) * 60.0 + ATime.wSecond) * 1000.0 + ATime.wMilliseconds) / MSecsPerDay;
  // Before the epoch the time of day still counts forward from midnight: -1.25 is 29 December
  // 1899, 06:00.
  return day < 0 ? day - time : day + time;
}

void DateTimeToSystemTime(TDateTime ADateTime, SYSTEMTIME& ATime)
{
  int64_t day, ms;
  SplitDateTime(ADateTime, MinSystemTimeDay, day, ms);
  int64_t year;
  uint32_t month, dayOfMonth;
  CivilFromDays(day, year, month, dayOfMonth);
  ATime.wYear = static_cast<WORD>(year);
  ATime.wMonth = static_cast<WORD>(month);
  ATime.wDay = static_cast<WORD>(dayOfMonth);
  // Day 0 (30 December 1899) was a Saturday.
  ATime.wDayOfWeek = static_cast<WORD>(((day % 7) + 7 + 6) % 7);
  ATime.wHour = static_cast<WORD>(ms / 3600000);
  ATime.wMinute = static_cast<WORD>(ms / 60000 % 60);
  ATime.wSecond = static_cast<WORD>(ms / 1000 % 60);
  ATime.wMilliseconds = static_cast<WORD>(ms % 1000);
}
