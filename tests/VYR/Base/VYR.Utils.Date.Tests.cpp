#include "TestUtils.h"
#include "System.DateUtils.h"
#include "VYR.Utils.Date.h"

#include <cmath>
#include <random>

namespace
{
TDateTime At(uint32_t AYear, uint32_t AMonth, uint32_t ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0)
{
  return EncodeDate(AYear, AMonth, ADay) + ((AHour * 60.0 + AMinute) * 60.0 + ASecond + AMs / 1000.0) / 86400.0;
}

std::string Text(TDateTime ADate)
{
  return U8(FormatDateTime(L"yyyy-mm-dd hh:nn:ss.zzz", ADate));
}

// Restores the first day of the week that start-up chose.
struct TFirstDayScope
{
  TWeekDay Saved = TVYRDateUtils::FirstDayInWeek();
  explicit TFirstDayScope(TWeekDay ADay) { TVYRDateUtils::SetFirstDayInWeek(ADay); }
  ~TFirstDayScope() { TVYRDateUtils::SetFirstDayInWeek(Saved); }
};

constexpr double Minute = 1.0 / 1440;
} // namespace

TEST(DateUtils, MonthsAndYearsClampTheDay)
{
  struct TCase
  {
    TDateTime Date;
    int32_t Months, Years, Day;
    TDateTime Expected;
  };
  const TCase cases[] = {
      {At(2023, 1, 31, 10, 30), 1, 0, 0, At(2023, 2, 28, 10, 30)},
      {At(2023, 3, 15), -3, 0, 0, At(2022, 12, 15)},
      {At(2023, 5, 10), 1, 0, 31, At(2023, 6, 30)},
      {At(2023, 5, 10), 0, 0, 99, At(2023, 5, 31)},
      {At(2024, 1, 31), 1, 0, 0, At(2024, 2, 29)},
      {At(2023, 1, 15), -25, 0, 0, At(2020, 12, 15)},
      {At(2023, 1, 15), 24, 0, 0, At(2025, 1, 15)},
      {At(2024, 2, 29, 23, 59), 0, 1, 0, At(2025, 2, 28, 23, 59)},
      {At(2024, 2, 29), 0, 4, 0, At(2028, 2, 29)},
      {At(2024, 2, 10), 0, -1, 30, At(2023, 2, 28)},
  };
  for (const TCase& c : cases)
  {
    TDateTime r = c.Years ? TVYRDateUtils::AddYears(c.Date, c.Years, c.Day) : TVYRDateUtils::AddMonths(c.Date, c.Months, c.Day);
    EXPECT_EQ(Text(c.Expected), Text(r)) << Text(c.Date) << " " << c.Months << "/" << c.Years << "/" << c.Day;
  }
  EXPECT_EQ(Text(At(2023, 1, 22)), Text(TVYRDateUtils::AddWeeks(At(2023, 1, 1), 3)));
}

TEST(DateUtils, MonthAndYearBounds)
{
  const TDateTime d = At(2024, 2, 17, 13, 5);
  EXPECT_EQ(17, TVYRDateUtils::GetDayOfMonth(d));
  EXPECT_EQ(2, TVYRDateUtils::GetMonthOfYear(d));
  EXPECT_EQ(29, TVYRDateUtils::GetDaysInMonth(d));
  EXPECT_EQ("2024-02-01 00:00:00.000", Text(TVYRDateUtils::GetStartOfMonth(d)));
  EXPECT_EQ("2024-02-29 23:59:59.999", Text(TVYRDateUtils::GetEndOfMonth(d)));
  EXPECT_EQ("2024-01-01 00:00:00.000", Text(TVYRDateUtils::GetStartOfYear(d)));
  EXPECT_EQ("2024-12-31 23:59:59.999", Text(TVYRDateUtils::GetEndOfYear(d)));
}

TEST(DateUtils, WeeksFollowTheFirstDay)
{
  const TDateTime saturday = At(2023, 10, 7, 15);
  {
    TFirstDayScope scope(wdSunday);
    EXPECT_EQ("2023-10-01 00:00:00.000", Text(TVYRDateUtils::GetStartOfWeek(saturday)));
    EXPECT_EQ(7, TVYRDateUtils::GetDayOfWeek(saturday));
    EXPECT_EQ(1, TVYRDateUtils::GetDayOfWeek(At(2023, 10, 8, 1)));
    EXPECT_EQ(wdSunday, TVYRDateUtils::DayOfWeekToWeekDay(1));
    EXPECT_EQ(wdSaturday, TVYRDateUtils::DayOfWeekToWeekDay(7));
    EXPECT_EQ(2, TVYRDateUtils::WeekDayToDayOfWeek(wdMonday));
  }
  {
    TFirstDayScope scope(wdMonday);
    EXPECT_EQ("2023-10-02 00:00:00.000", Text(TVYRDateUtils::GetStartOfWeek(saturday)));
    EXPECT_EQ(6, TVYRDateUtils::GetDayOfWeek(saturday));
  }
  for (TWeekDay first : {wdMonday, wdTuesday, wdWednesday, wdThusday, wdFriday, wdSaturday, wdSunday})
  {
    TFirstDayScope scope(first);
    // Every day of two weeks lies in a week that starts on the first day, at most six days back.
    for (int i = 0; i < 14; ++i)
    {
      const TDateTime d = At(2023, 10, 1, 12) + i;
      const TDateTime start = TVYRDateUtils::GetStartOfWeek(d);
      EXPECT_EQ(first + 1, DayOfTheWeek(start)) << Text(d);
      EXPECT_LE(start, d);
      EXPECT_GT(start + 7, d);
      EXPECT_EQ(static_cast<int32_t>(std::floor(d - start)) + 1, TVYRDateUtils::GetDayOfWeek(d));
      EXPECT_EQ(DayOfTheWeek(d) >= 6, TVYRDateUtils::IsWeekend(d)) << Text(d);
    }
  }
}

TEST(DateUtils, WeekDayNamesAndSets)
{
  TFirstDayScope scope(wdMonday);
  // The system's own names for Monday.
  Char name[80];
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME1, name, 80);
  EXPECT_EQ(String(name), TVYRDateUtils::GetDayOfWeekName(1, false));
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVDAYNAME7, name, 80);
  EXPECT_EQ(String(name), TVYRDateUtils::GetDayOfWeekName(7, true));
  EXPECT_FALSE(TVYRDateUtils::GetDayOfWeekName(3, false).empty());

  TWeekDays days = TWeekDaysHelper::FromInteger(0x41);
  EXPECT_TRUE(days.Contains(wdMonday));
  EXPECT_TRUE(days.Contains(wdSunday));
  EXPECT_FALSE(days.Contains(wdSaturday));
  EXPECT_EQ(0x41u, TWeekDaysHelper::ToInteger(days));
  EXPECT_EQ(0x7Fu, TWeekDaysHelper::ToInteger(TWeekDaysHelper::FromInteger(0xFFFFFFFF))) << "higher bits ignored";
}

TEST(DateUtils, MillisecondCounts)
{
  for (TDateTime d : {0.0, At(1899, 12, 31, 0, 0, 0, 1), At(2023, 10, 7, 15, 4, 5, 678), At(9999, 12, 31, 23, 59, 59, 999)})
  {
    const uint64_t ms = TVYRDateUtils::DateTimeToMilliseconds(d);
    EXPECT_EQ(Text(d), Text(TVYRDateUtils::MillisecondsToDateTime(ms)));
    EXPECT_EQ(ms / 1000, TVYRDateUtils::DateTimeToSeconds(d));
  }
  EXPECT_EQ(86400000ull + 3600000 + 2000 + 3, TVYRDateUtils::DateTimeToMilliseconds(At(1899, 12, 31, 1, 0, 2, 3)));
  EXPECT_EQ("1899-12-30 01:01:00.000", Text(TVYRDateUtils::MinutesToDateTime(61)));
  EXPECT_EQ("1900-01-01 00:00:01.000", Text(TVYRDateUtils::SecondsToDateTime(2 * 86400 + 1)));
  // Whole seconds: the milliseconds do not count.
  EXPECT_TRUE(TVYRDateUtils::InRange(At(2023, 1, 1, 0, 0, 5, 900), At(2023, 1, 1, 0, 0, 5, 950), At(2023, 1, 1, 0, 0, 6)));
  EXPECT_FALSE(TVYRDateUtils::InRange(At(2023, 1, 1, 0, 0, 7), At(2023, 1, 1), At(2023, 1, 1, 0, 0, 6, 999)));
}

TEST(DateUtils, NearestFutureValue)
{
  const TDateTime day = At(2023, 10, 7);
  const TDateTime now = day + 10 * 60 * Minute;
  struct TCase
  {
    TDateTime Start, Delta, Expected;
  };
  const TCase cases[] = {
      {day + 9 * 60 * Minute, 30 * Minute, day + 630 * Minute},
      {day + 12 * 60 * Minute, 30 * Minute, day + 630 * Minute},
      {now, 30 * Minute, now + 30 * Minute},                  // now itself is not after now
      {day + 10 * 60 * Minute - 1e-13, 30 * Minute, day + 630 * Minute}, // equal within the tolerance
      {day + 9 * 60 * Minute + 59 * Minute, 7 * Minute, day + 606 * Minute},
      {day - 3650, 1, day + 1},                               // ten years of daily steps
      {day + 36500, 1, day + 1},
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(c.Expected, TVYRDateUtils::GetNearestFutureValue(now, c.Start, c.Delta), 1e-9)
        << Text(c.Start) << " every " << c.Delta * 1440 << " min";

  // A delta of one millisecond a century away is counted, not stepped through. Values within
  // the relative tolerance (1e-12 of the date, about 4 ms today) count as now.
  const TDateTime ms = 1.0 / MSecsPerDay, tolerance = now * 1e-12;
  TDateTime r = TVYRDateUtils::GetNearestFutureValue(now, now - 36500, ms);
  EXPECT_GT(r - now, tolerance);
  EXPECT_LE(r - now, tolerance + ms * 1.5);
  // Stepping down from a start after now knows no tolerance.
  r = TVYRDateUtils::GetNearestFutureValue(now, now + 36500 + ms / 3, ms);
  EXPECT_GT(r, now);
  EXPECT_LE(r - now, ms * 1.5);

  for (TDateTime bad : {0.0, -Minute, 1e-13, std::nan("")})
    ExpectRaises<EInvalidArgument>([&] { TVYRDateUtils::GetNearestFutureValue(now, day, bad); },
        L"Datetime delta must be a positive value");
  // Positive, but below the start's precision: stepping would never move.
  ExpectRaises<EInvalidArgument>([&] { TVYRDateUtils::GetNearestFutureValue(now, day, 3e-12); },
      L"Datetime delta must be a positive value");
}

TEST(DateUtils, NearestFutureValueIsExact)
{
  // Whole minutes give the exact answer in integers: the next value of the series after now
  // (now itself, when it lies on the series, is not after now).
  auto exact = [](int64_t ANow, int64_t AStart, int64_t ADelta) {
    const int64_t offset = ((ANow - AStart) % ADelta + ADelta) % ADelta;
    return ANow + ADelta - offset;
  };
  std::mt19937 random(7);
  const TDateTime base = At(2024, 3, 1);
  for (int i = 0; i < 500; ++i)
  {
    const int64_t now = random() % 20000, start = static_cast<int64_t>(random() % 40000) - 20000, delta = 1 + random() % 300;
    // A third of the cases put now on the series.
    const int64_t onSeries = i % 3 ? now : start + delta * ((now - start) / delta);
    EXPECT_NEAR(base + exact(onSeries, start, delta) * Minute,
        TVYRDateUtils::GetNearestFutureValue(base + onSeries * Minute, base + start * Minute, delta * Minute), 1e-9)
        << onSeries << " " << start << " " << delta;
  }
}

TEST(DateUtils, LocalTimeAndUtc)
{
  // The test run pins the zone to UTC; take the expected offset from the system anyway.
  TIME_ZONE_INFORMATION tz;
  const DWORD kind = GetTimeZoneInformation(&tz);
  const TDateTime local = At(2023, 1, 15, 12, 0, 0, 250);
  if (kind == TIME_ZONE_ID_UNKNOWN || kind == TIME_ZONE_ID_STANDARD)
  {
    const double bias = tz.Bias / 1440.0; // UTC = local + bias in winter
    EXPECT_NEAR(local + bias, LocalDateTimeToUTC(local), 1e-9);
  }
  EXPECT_EQ(Text(local), Text(UTCToLocalDateTime(LocalDateTimeToUTC(local))));
}
