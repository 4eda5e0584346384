/*
 * Does calendar arithmetic on TDateTime values: zone conversion, month and year shifts, week
 * layout, and finding the next value of a repeating series. The month and year shifts share one
 * routine that decodes the date, normalises the month and re-encodes it with the time of day kept.
 * Zone conversion goes through whole milliseconds counted from day 0. The week functions depend on
 * shared static state, the first day of the week and the layout derived from it, which the class
 * constructor sets from the locale's calendar type and which SetFirstDayInWeek can change later.
 */
#include "VYR.Utils.Date.h"
#include "System.DateUtils.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRDateUtils, TObject)

TWeekDay TVYRDateUtils::FFirstDayInWeek = wdMonday;
// Maps a zero-based position in the week to its weekday. It must stay the rotation that starts at
// FFirstDayInWeek, so SetFirstDayInWeek rewrites both together.
std::array<TWeekDay, 7> TVYRDateUtils::FWeekLayout = {wdMonday, wdTuesday, wdWednesday, wdThusday, wdFriday, wdSaturday, wdSunday};

namespace
{
const Char DeltaError[] = L"Datetime delta must be a positive value";

// Milliseconds since day 0, the time of day rounded to the millisecond.
int64_t ToMilliseconds(TDateTime ADate)
{
  return static_cast<int64_t>(DateOf(ADate)) * MSecsPerDay + std::llround(TimeOf(ADate) * MSecsPerDay);
}

TDateTime FromMilliseconds(int64_t AMilliseconds)
{
  int64_t day = AMilliseconds / MSecsPerDay, ms = AMilliseconds % MSecsPerDay;
  // C++ division truncates toward zero, so a negative remainder borrows a day to make the time of
  // day non-negative: -64800000 gives day 0 and -64800000, then day -1 and 21600000, which is
  // 06:00.
  if (ms < 0)
  {
    ms += MSecsPerDay;
    --day;
  }
  return ComposeDateTime(static_cast<double>(day), static_cast<double>(ms) / MSecsPerDay);
}

// The time moved by the offset (in whole seconds) that the system's conversion applies at that
// time.
template <class F>
TDateTime ShiftByZone(TDateTime ADate, F&& AConvert)
{
  SYSTEMTIME from, to;
  DateTimeToSystemTime(ADate, from);
  // When the system can't convert the time, the input comes back unshifted.
  if (!AConvert(&from, &to))
    return ADate;
  // Both times pass through SYSTEMTIME, so its rounding cancels out in the difference. Only the
  // offset is taken from the conversion; ADate keeps its own milliseconds.
  const int64_t offsetMs = (ToMilliseconds(SystemTimeToDateTime(to)) - ToMilliseconds(SystemTimeToDateTime(from))) / 1000 * 1000;
  return FromMilliseconds(ToMilliseconds(ADate) + offsetMs);
}

// ADay 0 keeps the day of ADate; any other value is clamped to the target month, so 31 January
// plus one month gives the last day of February. One month back from January: month is -1, the
// year drops by (-1 - 11) / 12 = -1 and the month becomes 12. A year outside 1 to 9999 raises
// EConvertError.
TDateTime ShiftMonths(TDateTime ADate, int32_t AYears, int32_t AMonths, int32_t ADay)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  int64_t year = y, month = static_cast<int64_t>(m) - 1 + AMonths;
  // Floor division keeps the month in 0..11 for negative shifts too.
  year += AYears + (month >= 0 ? month / 12 : (month - 11) / 12);
  month = (month % 12 + 12) % 12 + 1;
  if (year < 1 || year > 9999)
    throw EConvertError(L"Invalid argument to date encode");
  const int32_t last = DaysInAMonth(static_cast<uint32_t>(year), static_cast<uint32_t>(month));
  const int32_t day = std::clamp(ADay != 0 ? ADay : static_cast<int32_t>(d), 1, last);
  return ComposeDateTime(EncodeDate(static_cast<uint32_t>(year), static_cast<uint32_t>(month), static_cast<uint32_t>(day)), TimeOf(ADate));
}

// The tolerance is relative to the smaller magnitude but never below 1e-12. Near day 45000 it is
// 4.5e-8 days, about 4 ms.
bool NearlyEqual(double A, double B)
{
  return std::fabs(A - B) <= std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Free routines

TWeekDays TWeekDaysHelper::FromInteger(uint32_t ABits)
{
  // Bit 0 stands for Monday and bit 6 for Sunday; higher bits are ignored.
  TWeekDays r;
  for (int i = 0; i < 7; ++i)
    if (ABits & (1u << i))
      r.Include(static_cast<TWeekDay>(i));
  return r;
}

uint32_t TWeekDaysHelper::ToInteger(const TWeekDays& ADays)
{
  uint32_t r = 0;
  for (int i = 0; i < 7; ++i)
    if (ADays.Contains(static_cast<TWeekDay>(i)))
      r |= 1u << i;
  return r;
}

TDateTime LocalDateTimeToUTC(TDateTime ADateTime)
{
  return ShiftByZone(ADateTime, [](const SYSTEMTIME* AFrom, SYSTEMTIME* ATo) {
    // With nullptr the system uses its currently active time zone.
    return TzSpecificLocalTimeToSystemTime(nullptr, AFrom, ATo) != FALSE;
  });
}

TDateTime UTCToLocalDateTime(TDateTime ADateTime)
{
  return ShiftByZone(ADateTime, [](const SYSTEMTIME* AFrom, SYSTEMTIME* ATo) {
    return SystemTimeToTzSpecificLocalTime(nullptr, AFrom, ATo) != FALSE;
  });
}

// ---------------------------------------------------------------------------------------------
// TVYRDateUtils

TDateTime TVYRDateUtils::AddMonths(TDateTime ADate, int32_t AMonths, int32_t ADay)
{
  return ShiftMonths(ADate, 0, AMonths, ADay);
}

TDateTime TVYRDateUtils::AddYears(TDateTime ADate, int32_t AYears, int32_t ADay)
{
  return ShiftMonths(ADate, AYears, 0, ADay);
}

uint16_t TVYRDateUtils::GetDayOfMonth(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return d;
}

uint16_t TVYRDateUtils::GetMonthOfYear(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return m;
}

uint16_t TVYRDateUtils::GetDaysInMonth(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return DaysInAMonth(y, m);
}

TDateTime TVYRDateUtils::GetStartOfMonth(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime TVYRDateUtils::GetStartOfYear(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return EncodeDate(y, 1, 1);
}

TDateTime TVYRDateUtils::GetEndOfMonth(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  // The last millisecond of the day, 23:59:59.999. The 1.0 forces floating-point division; in
  // integers the quotient would be 0, midnight.
  return ComposeDateTime(EncodeDate(y, m, DaysInAMonth(y, m)), (MSecsPerDay - 1.0) / MSecsPerDay);
}

TDateTime TVYRDateUtils::GetEndOfYear(TDateTime ADate)
{
  uint16_t y, m, d;
  DecodeDate(ADate, y, m, d);
  return ComposeDateTime(EncodeDate(y, 12, 31), (MSecsPerDay - 1.0) / MSecsPerDay);
}

TDateTime TVYRDateUtils::GetStartOfWeek(TDateTime ADate)
{
  // Shift the week so that it runs Monday to Sunday, take that Monday and shift back.
  const int32_t k = (7 - static_cast<int32_t>(FFirstDayInWeek)) % 7;
  // With Sunday first (6), k is 1: a Wednesday becomes Thursday, its Monday is three days earlier,
  // and one day back from that is the Sunday starting the week.
  const TDateTime shifted = DateOf(ADate) + k;
  return shifted - (DayOfTheWeek(shifted) - 1) - k;
}

// The position runs from 1 to 7 and counts from FFirstDayInWeek, so it changes meaning with that
// setting.
int32_t TVYRDateUtils::GetDayOfWeek(TDateTime ADate)
{
  return static_cast<int32_t>(DateOf(ADate) - GetStartOfWeek(ADate)) + 1;
}

TWeekDay TVYRDateUtils::DayOfWeekToWeekDay(int32_t ADayOfWeek)
{
  // Any position wraps into the week: 0 gives the seventh day and 8 the first.
  return FWeekLayout[static_cast<size_t>(((ADayOfWeek - 1) % 7 + 7) % 7)];
}

int32_t TVYRDateUtils::WeekDayToDayOfWeek(TWeekDay AWeekDay)
{
  for (size_t i = 0; i < FWeekLayout.size(); ++i)
    if (FWeekLayout[i] == AWeekDay)
      return static_cast<int32_t>(i) + 1;
  // Reached only for a value that is none of the seven weekdays.
  return 0;
}

String TVYRDateUtils::GetDayOfWeekName(int32_t ADayOfWeek, bool AShort)
{
  // The system numbers its names from Monday (1) to Sunday (7), as TWeekDay does.
  const LCTYPE first = AShort ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1;
  const LCTYPE type = first + static_cast<LCTYPE>(DayOfWeekToWeekDay(ADayOfWeek));
  Char buffer[80];
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 80);
  // The returned length includes the terminating null, so 0 (failure) and 1 (empty name) both give
  // an empty string.
  return n > 1 ? String(buffer, static_cast<size_t>(n - 1)) : String();
}

bool TVYRDateUtils::IsWeekend(TDateTime ADate)
{
  // DayOfTheWeek numbers Monday as 1, so this means Saturday and Sunday whatever the first day of
  // the week is.
  return DayOfTheWeek(ADate) >= 6;
}

void TVYRDateUtils::SetFirstDayInWeek(TWeekDay AValue)
{
  const int32_t first = ((static_cast<int32_t>(AValue) % 7) + 7) % 7;
  FFirstDayInWeek = static_cast<TWeekDay>(first);
  for (int32_t i = 0; i < 7; ++i)
    FWeekLayout[static_cast<size_t>(i)] = static_cast<TWeekDay>((first + i) % 7);
}

uint64_t TVYRDateUtils::DateTimeToMilliseconds(TDateTime ADate)
{
  return static_cast<uint64_t>(ToMilliseconds(ADate));
}

TDateTime TVYRDateUtils::MillisecondsToDateTime(uint64_t AMilliseconds)
{
  return static_cast<double>(AMilliseconds / MSecsPerDay) + static_cast<double>(AMilliseconds % MSecsPerDay) / MSecsPerDay;
}

bool TVYRDateUtils::InRange(TDateTime ADate, TDateTime AStart, TDateTime AFinish)
{
  // Both ends belong to the range, and the comparison is made on whole seconds rather than on the
  // doubles.
  const uint64_t date = DateTimeToSeconds(ADate);
  return DateTimeToSeconds(AStart) <= date && date <= DateTimeToSeconds(AFinish);
}

TDateTime TVYRDateUtils::GetNearestFutureValue(TDateTime ANow, TDateTime AStart, TDateTime ADelta)
{
  // The negated test also rejects NaN. The other two reject a delta too small to change AStart in
  // double precision, with which the stepping below would never advance.
  if (!(ADelta > 1e-12) || AStart + ADelta == AStart || AStart - ADelta == AStart)
    throw EInvalidArgument(DeltaError);
  // The step count comes straight from the distance; the few steps after it settle rounding,
  // so the result is the one that stepping one delta at a time would reach.
  constexpr int MaxCorrections = 64;
  if (ANow < AStart)
  {
    // The last value of the series after now: s - delta <= now < s. A value that differs from
    // now only by the rounding of n * delta is now itself, not after it.
    auto after = [&](double S) { return ANow < S && !(std::fabs(S - ANow) <= std::max(std::fabs(ANow) * 1e-15, 1e-15)); };
    // With start 10, delta 3 and now 5, n is ceil(5 / 3) - 1 = 1 and s is 7. For now 4 it is also
    // 7, since the series value 4 is now itself.
    const double n = std::max(std::ceil((AStart - ANow) / ADelta) - 1, 0.0);
    double s = AStart - n * ADelta;
    for (int i = 0; i < MaxCorrections && after(s - ADelta); ++i)
      s -= ADelta;
    for (int i = 0; i < MaxCorrections && !after(s); ++i)
      s += ADelta;
    return s;
  }
  // The first value after now that does not equal it within the tolerance.
  auto reached = [&](double S) { return !(S < ANow) && !NearlyEqual(S, ANow); };
  const double tolerance = std::max(std::fabs(ANow) * 1e-12, 1e-12);
  // The tolerance keeps a quotient that rounding left just under a whole number from losing a
  // step. With start 10, delta 3 and now 16, n is 2 and s is 16, which equals now, so the last
  // loop moves on to 19.
  const double n = std::max(std::floor((ANow + tolerance - AStart) / ADelta), 0.0);
  double s = AStart + n * ADelta;
  // Stepping back stops at AStart, so this branch never returns a value before the start of the
  // series.
  for (int i = 0; i < MaxCorrections && s - ADelta >= AStart && reached(s - ADelta); ++i)
    s -= ADelta;
  for (int i = 0; i < MaxCorrections && !reached(s); ++i)
    s += ADelta;
  return s;
}

void VYR_Utils_Date_TVYRDateUtils_ClassConstructor()
{
  DWORD calendar = 0;
  // LOCALE_RETURN_NUMBER makes the system write a binary DWORD instead of text, yet the size is
  // still counted in characters, hence the division. If the call fails, calendar stays 0 and the
  // default case picks Monday.
  GetLocaleInfoW(GetThreadLocale(), LOCALE_ICALENDARTYPE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&calendar),
      sizeof(calendar) / sizeof(Char));
  switch (calendar)
  {
  case CAL_GREGORIAN_US:
  case CAL_HIJRI:
    TVYRDateUtils::SetFirstDayInWeek(wdSunday);
    break;
  case CAL_GREGORIAN_ARABIC:
    TVYRDateUtils::SetFirstDayInWeek(wdSaturday);
    break;
  default:
    TVYRDateUtils::SetFirstDayInWeek(wdMonday);
    break;
  }
}
