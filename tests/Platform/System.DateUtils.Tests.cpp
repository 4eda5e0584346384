#include "System.DateUtils.h"
#include "System.SysUtils.h"
#include "CalendarTable.h"
#include "TestUtils.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace
{
SYSTEMTIME MakeTime(WORD AYear, WORD AMonth, WORD ADay, WORD AHour = 0, WORD AMinute = 0, WORD ASecond = 0, WORD AMs = 0)
{
  SYSTEMTIME st{};
  st.wYear = AYear;
  st.wMonth = AMonth;
  st.wDay = ADay;
  st.wHour = AHour;
  st.wMinute = AMinute;
  st.wSecond = ASecond;
  st.wMilliseconds = AMs;
  return st;
}
} // namespace

TEST(DateUtils, KnownDaysAndRoundTrips)
{
  struct TCase
  {
    SYSTEMTIME Time;
    TDateTime Value;
    WORD DayOfWeek;
  };
  const TCase cases[] = {
      {MakeTime(1899, 12, 30), 0, 6},
      {MakeTime(1899, 12, 29, 6), -1.25, 5},
      {MakeTime(2000, 2, 29), 36585, 2},
      {MakeTime(2024, 3, 17, 12), 45368.5, 0},
      {MakeTime(1601, 1, 1), MinSystemTimeDay, 1},
      {MakeTime(9999, 12, 31), 2958465, 5},
  };
  for (const auto& c : cases)
  {
    EXPECT_DOUBLE_EQ(c.Value, SystemTimeToDateTime(c.Time)) << c.Time.wYear;
    SYSTEMTIME back;
    DateTimeToSystemTime(c.Value, back);
    EXPECT_EQ(c.Time.wYear, back.wYear);
    EXPECT_EQ(c.Time.wMonth, back.wMonth);
    EXPECT_EQ(c.Time.wDay, back.wDay);
    EXPECT_EQ(c.Time.wHour, back.wHour);
    EXPECT_EQ(c.DayOfWeek, back.wDayOfWeek) << c.Time.wYear;
  }
  // Milliseconds survive the trip, and a time that rounds up to midnight moves to the next day.
  SYSTEMTIME t;
  DateTimeToSystemTime(SystemTimeToDateTime(MakeTime(2021, 7, 4, 23, 59, 59, 999)), t);
  EXPECT_EQ(999, t.wMilliseconds);
  EXPECT_EQ(59, t.wSecond);
  DateTimeToSystemTime(45368.9999999999, t);
  EXPECT_EQ(18, t.wDay);
  EXPECT_EQ(0, t.wHour);
  // Before day 0 too: the last moment of 29 December 1899 rounds to 30 December.
  DateTimeToSystemTime(-1.9999999999, t);
  EXPECT_EQ(30, t.wDay);
  EXPECT_EQ(0, t.wHour);
}

TEST(DateUtils, EveryYearOfTheCalendarAsPythonCountsIt)
{
  // The table (calendar-table.py) holds the days around the start of every century, the ends of
  // the calendar, the 1582 reform and the system's 1601 limit.
  for (const TCalendarDay& c : CalendarTable)
  {
    SCOPED_TRACE(testing::Message() << c.Year << "-" << c.Month << "-" << c.Day);
    EXPECT_EQ(c.Number, EncodeDate(c.Year, c.Month, c.Day));
    EXPECT_EQ(c.Weekday, DayOfTheWeek(c.Number));
    EXPECT_EQ(c.Leap, IsLeapYear(c.Year));
    EXPECT_EQ(c.Leap ? 29 : 28, DaysInAMonth(c.Year, 2));
    // The time of day leaves the day alone on both sides of day 0.
    const TDateTime evening = ComposeDateTime(c.Number, 0.75);
    uint16_t y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(evening, y, m, d);
    EXPECT_EQ(c.Year, y);
    EXPECT_EQ(c.Month, m);
    EXPECT_EQ(c.Day, d);
    DecodeDateTime(evening, y, m, d, h, n, s, ms);
    EXPECT_EQ(c.Day, d);
    EXPECT_EQ(18, h);
    EXPECT_EQ(0, n + s + ms);
    char iso[16];
    std::snprintf(iso, sizeof(iso), "%04d-%02d-%02d", c.Year, c.Month, c.Day);
    EXPECT_EQ(iso, U8(FormatDateTime(L"yyyy-mm-dd", evening, TFormatSettings::Invariant())));
  }
  // The last half millisecond of a day is the next day for DecodeDateTime, not for DecodeDate.
  uint16_t y, m, d, h, n, s, ms;
  const TDateTime late = ComposeDateTime(EncodeDate(1500, 2, 28), 1 - 0.25 / MSecsPerDay);
  DecodeDateTime(late, y, m, d, h, n, s, ms);
  EXPECT_EQ(3, m);
  EXPECT_EQ(1, d);
  DecodeDate(late, y, m, d);
  EXPECT_EQ(28, d);
}

TEST(DateUtils, InvalidValuesRaise)
{
  ExpectRaises<EConvertError>([] { SystemTimeToDateTime(MakeTime(2023, 2, 29)); }, L"Invalid argument to date encode");
  ExpectRaises<EConvertError>([] { SystemTimeToDateTime(MakeTime(2023, 13, 1)); }, L"Invalid argument to date encode");
  ExpectRaises<EConvertError>([] { SystemTimeToDateTime(MakeTime(2023, 1, 1, 24)); }, L"Invalid argument to date encode");
  SYSTEMTIME t;
  ExpectRaises<EConvertError>([&] { DateTimeToSystemTime(2958466, t); }, L"Invalid argument to date decode");
  ExpectRaises<EConvertError>([&] { DateTimeToSystemTime(MinSystemTimeDay - 1, t); }, L"Invalid argument to date decode");
  ExpectRaises<EConvertError>([&] { DateTimeToSystemTime(NAN, t); }, L"Invalid argument to date decode");
  // The calendar itself ends at 1 January 0001 and 31 December 9999.
  uint16_t y, m, d, h, n, s, ms;
  for (TDateTime value : {MinDateTimeDay - 1.0, MaxDateTimeDay + 1.0, double(NAN), double(INFINITY)})
  {
    ExpectRaises<EConvertError>([&] { DecodeDate(value, y, m, d); }, L"Invalid argument to date decode");
    ExpectRaises<EConvertError>([&] { DecodeDateTime(value, y, m, d, h, n, s, ms); }, L"Invalid argument to date decode");
  }
  ExpectRaises<EConvertError>([&] { DecodeDateTime(MaxDateTimeDay + 1 - 0.25 / MSecsPerDay, y, m, d, h, n, s, ms); },
      L"Invalid argument to date decode");
}

TEST(DateUtils, NowIsTheLocalTime)
{
  SYSTEMTIME local;
  GetLocalTime(&local);
  const TDateTime now = Now();
  EXPECT_NEAR(SystemTimeToDateTime(local), now, 5.0 / 86400);
}

TEST(FormatDateTime, PicturesOfTheLog)
{
  const TDateTime t = SystemTimeToDateTime(MakeTime(2024, 3, 7, 9, 5, 4, 21));
  TFormatSettings dots = TFormatSettings::Invariant();
  dots.TimeSeparator = L'.';
  dots.DateSeparator = L'-';
  struct TCase
  {
    const wchar_t* Picture;
    const TFormatSettings& Settings;
    const wchar_t* Expected;
  };
  const TFormatSettings colons = TFormatSettings::Invariant();
  const TCase cases[] = {
      {L"yyyy.MM.dd hh:mm:ss.zzz", colons, L"2024.03.07 09:05:04.021"},
      // ":" and "/" are the settings' separators; "mm" after an hour is the minute.
      {L"yyyy.MM.dd hh:mm:ss.zzz", dots, L"2024.03.07 09.05.04.021"},
      {L"d/m/yy h:n:s", dots, L"7-3-24 9.5.4"},
      {L"hh 'hh' \"mm\" mm", colons, L"09 hh mm 05"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(FormatDateTime(c.Picture, t, c.Settings))) << U8(c.Picture);
}

TEST(FormatDateTime, EveryPatternLetter)
{
  const TDateTime morning = SystemTimeToDateTime(MakeTime(2024, 3, 7, 9, 5, 4, 21)); // a Thursday
  const TDateTime evening = SystemTimeToDateTime(MakeTime(2024, 3, 7, 21, 5, 4, 0));
  const TDateTime midnight = SystemTimeToDateTime(MakeTime(2024, 3, 7, 0, 30, 0, 0));
  const TDateTime day = SystemTimeToDateTime(MakeTime(2024, 3, 7));
  const TFormatSettings english = TFormatSettings::Invariant();
  struct TCase
  {
    const wchar_t* Picture;
    TDateTime Time;
    const wchar_t* Expected;
  };
  const TCase cases[] = {
      {L"ddd dddd|mmm mmmm|MMMM", morning, L"Thu Thursday|Mar March|March"},
      {L"ddddd|dddddd", morning, L"03/07/2024|Thursday, 07 March 2024 09:05:04"},
      {L"c", morning, L"03/07/2024 09:05:04"},
      {L"c", day, L"03/07/2024"},
      {L"t|tt", morning, L"09:05|09:05:04"},
      {L"y|yy|yyy|yyyy|e|ee", morning, L"24|24|2024|2024|2024|2024"},
      {L"z|zz|zzz", morning, L"21|21|021"},
      {L"h:nn am/pm|hh:mm AM/PM|h a/p|h A/P|h ampm", morning, L"9:05 am|09:05 AM|9 a|9 A|9 AM"},
      {L"h:nn am/pm|h ampm|H:mm", evening, L"9:05 pm|9 PM|21:05"},
      {L"hh:nn AM/PM", midnight, L"12:30 AM"},
      // An "a" that is no hour marker ends the search for one and stands for itself.
      {L"h 'at' ampm|h ax", evening, L"9 at PM|21 ax"},
      {L"'yyyy'\"mm\"yyyy", morning, L"yyyymm2024"},
      {L"hh:mm:ss mm", morning, L"09:05:04 03"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(FormatDateTime(c.Picture, c.Time, english))) << U8(c.Picture);

  // Named pictures that name themselves stop instead of recursing for ever.
  TFormatSettings looping = english;
  looping.ShortDateFormat = L"[ddddd]";
  looping.LongTimeFormat = L"<tt c>";
  EXPECT_EQ(U8(L"[[]]"), U8(FormatDateTime(L"ddddd", morning, looping)));
  EXPECT_FALSE(FormatDateTime(L"c", morning, looping).empty());

  // The user's settings take the locale's names and turn its time pictures into these letters.
  const TFormatSettings user = TFormatSettings::Create();
  EXPECT_EQ(U8(user.LongMonthNames[2]), U8(FormatDateTime(L"mmmm", morning, user)));
  EXPECT_EQ(U8(user.ShortDayNames[4]), U8(FormatDateTime(L"ddd", morning, user)));
  EXPECT_EQ(std::wstring::npos, user.LongTimeFormat.find(L't')) << U8(user.LongTimeFormat);
  EXPECT_EQ(std::wstring::npos, user.LongTimeFormat.find(L'H')) << U8(user.LongTimeFormat);
}

TEST(DateUtils, EncodeAndDecodeTime)
{
  struct TCase
  {
    uint16_t Hour, Minute, Second, MilliSecond;
    TDateTime Value;
  };
  const TCase cases[] = {
      {0, 0, 0, 0, 0}, {12, 0, 0, 0, 0.5}, {6, 0, 0, 0, 0.25}, {23, 59, 59, 999, (MSecsPerDay - 1.0) / MSecsPerDay},
      {13, 5, 7, 250, (13 * 3600000.0 + 5 * 60000 + 7000 + 250) / MSecsPerDay},
  };
  for (const TCase& c : cases)
  {
    EXPECT_DOUBLE_EQ(c.Value, EncodeTime(c.Hour, c.Minute, c.Second, c.MilliSecond)) << c.Hour << ":" << c.Minute;
    uint16_t h, m, s, ms;
    // The date part and its sign play no part.
    for (TDateTime day : {0.0, 45368.0, -3.0})
    {
      DecodeTime(ComposeDateTime(day, c.Value), h, m, s, ms);
      EXPECT_EQ(c.Hour, h) << day;
      EXPECT_EQ(c.Minute, m) << day;
      EXPECT_EQ(c.Second, s) << day;
      EXPECT_EQ(c.MilliSecond, ms) << day;
    }
  }
  // A time a hair before midnight rounds to midnight, never to hour 24.
  uint16_t h, m, s, ms;
  DecodeTime(45368.9999999999, h, m, s, ms);
  EXPECT_EQ(0, h + m + s + ms);
  DecodeTime(1.5, h, m, s, ms);
  EXPECT_EQ(12, h);

  for (const auto& parts : {std::array<uint32_t, 4>{24, 0, 0, 0}, std::array<uint32_t, 4>{0, 60, 0, 0},
           std::array<uint32_t, 4>{0, 0, 60, 0}, std::array<uint32_t, 4>{0, 0, 0, 1000}})
    ExpectRaises<EConvertError>([&] { EncodeTime(parts[0], parts[1], parts[2], parts[3]); }, L"Invalid argument to time encode");
  ExpectRaises<EConvertError>([&] { DecodeTime(NAN, h, m, s, ms); }, L"Invalid argument to time decode");
  ExpectRaises<EConvertError>([&] { DecodeTime(INFINITY, h, m, s, ms); }, L"Invalid argument to time decode");
}
