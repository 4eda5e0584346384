#include "System.DateUtils.h"
#include "System.SysUtils.h"
#include "TestUtils.h"

#include <cmath>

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
