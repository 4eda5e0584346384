/*
 * Checks that date and time text is read according to format settings, by writing values out and
 * reading them back, by tables of accepted and refused text, and by the process's own settings.
 * Both the Try form and the raising form are covered. Results are compared to within half a
 * second, because a TDateTime is a floating-point count of days.
 */
#include "System.SysUtils.DateTime.h"
#include "System.DateUtils.h"
#include "TestUtils.h"

#include <cmath>

namespace
{
// Settings written out here so that the cases do not depend on the machine's locale.
TFormatSettings Settings(const wchar_t* AShortDate, Char ADateSeparator, const wchar_t* ALongTime, Char ATimeSeparator = L':')
{
  // Starting from the invariant settings fixes the fields not set below as well.
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = AShortDate;
  fs.DateSeparator = ADateSeparator;
  fs.LongTimeFormat = ALongTime;
  fs.TimeSeparator = ATimeSeparator;
  return fs;
}

bool SameSecond(TDateTime A, TDateTime B)
{
  // One day is 1, so half a second is 0.5 / 86400.
  return std::fabs(A - B) < 0.5 / 86400.0;
}
} // namespace

TEST(StrToDateTime, ShortDateAndLongTimeReadBackToTheSecond)
{
  // The pictures vary the order of day, month and year, the separators, the year's length and the
  // side on which AMPM stands.
  const TFormatSettings pictures[] = {Settings(L"M/d/yyyy", L'/', L"h:nn:ss AMPM"),
      Settings(L"dd.MM.yyyy", L'.', L"hh:nn:ss"), Settings(L"yyyy-MM-dd", L'-', L"hh:nn:ss"),
      Settings(L"d/M/yy", L'/', L"hh.nn.ss", L'.'), Settings(L"yyyy/M/d", L'/', L"AMPM h:nn:ss")};
  // The values include a leap day, noon, the last second of a day and midnight, where 12-hour text
  // is easiest to misread.
  const TDateTime values[] = {EncodeDate(2024, 2, 29) + EncodeTime(0, 0, 1, 0), EncodeDate(2001, 12, 31) + EncodeTime(12, 0, 0, 0),
      EncodeDate(1999, 7, 4) + EncodeTime(23, 59, 59, 0), EncodeDate(2030, 1, 9) + EncodeTime(11, 5, 7, 0),
      EncodeDate(2026, 6, 15) + EncodeTime(0, 0, 0, 0)};
  for (const TFormatSettings& fs : pictures)
    for (TDateTime v : values)
    {
      const String text = FormatDateTime(fs.ShortDateFormat + L" " + fs.LongTimeFormat, v, fs);
      // Starts at a value that no case expects, so a result left unset fails the comparison.
      TDateTime back = -1;
      EXPECT_TRUE(TryStrToDateTime(text, back, fs)) << text;
      EXPECT_TRUE(SameSecond(back, v)) << text << " read as " << back;
      EXPECT_TRUE(SameSecond(StrToDateTime(text, fs), v)) << text;
    }
}

TEST(StrToDateTime, DatesAloneTimesAloneAndTheirParts)
{
  const TFormatSettings dmy = Settings(L"dd.MM.yyyy", L'.', L"hh:nn:ss");
  const TFormatSettings mdy = Settings(L"M/d/yyyy", L'/', L"h:nn:ss AMPM");
  // Text without a full year depends on today's year. For "1.1.05" the table expects 2005 while
  // this year is at most 2055, and 2105 from 2056 on.
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The settings decide the order: "03.04.2020" and "4/3/2020" both mean 3 April.
  struct TCase
  {
    const wchar_t* Text;
    const TFormatSettings* Settings;
    TDateTime Expected;
  } cases[] = {
      {L"03.04.2020", &dmy, EncodeDate(2020, 4, 3)},
      {L"  3 . 4 . 2020  ", &dmy, EncodeDate(2020, 4, 3)},
      {L"4/3/2020", &mdy, EncodeDate(2020, 4, 3)},
      {L"13:45", &dmy, EncodeTime(13, 45, 0, 0)},
      {L"13:45:10.25", &dmy, EncodeTime(13, 45, 10, 250)},
      {L"12:00:00 AM", &mdy, 0},
      {L"12:30 pm", &mdy, EncodeTime(12, 30, 0, 0)},
      {L"5 PM", &mdy, EncodeTime(17, 0, 0, 0)},
      // Before the time the designator leaves the 24-hour clock alone.
      {L"PM 13:05", &mdy, EncodeTime(13, 5, 0, 0)},
      {L"AM 0:05", &mdy, EncodeTime(0, 5, 0, 0)},
      {L"1/2/2020 1:02:03 PM", &mdy, EncodeDate(2020, 1, 2) + EncodeTime(13, 2, 3, 0)},
      // Before 1899 the time still counts forward from midnight.
      {L"1.1.1800 06:00", &dmy, ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(6, 0, 0, 0))},
      // A day and month alone are in the current year.
      {L"24.12", &dmy, EncodeDate(now.wYear, 12, 24)},
      // Two-digit years within 50 years of this one.
      {L"1.1.05", &dmy, EncodeDate(now.wYear - 50 <= 2005 && 2005 < now.wYear + 50 ? 2005 : 2105, 1, 1)},
  };
  for (const TCase& c : cases)
  {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToDateTime(c.Text, v, *c.Settings)) << c.Text;
    EXPECT_TRUE(SameSecond(v, c.Expected)) << c.Text << " read as " << v;
  }
}

TEST(StrToDateTime, RefusesWhatIsNoDateOrTime)
{
  const TFormatSettings mdy = Settings(L"M/d/yyyy", L'/', L"h:nn:ss AMPM");
  const wchar_t* refused[] = {L"", L"   ", L"abc", L"2/30/2020", L"13/1/2020", L"0/1/2020", L"1/1/0000", L"1/1/10000",
      L"1/1/2020 25:00", L"1/1/2020 10:60", L"1/1/2020 10:00:61", L"24:00 PM", L"1/1/2020 x",
      L"1/1/2020 10:00 extra", L"12345", L"1/1/2020/5", L"1.1.2020", L"1/1/99999", L"10:00:00.", L"1//2020"};
  for (const wchar_t* text : refused)
  {
    // The marker 42 must survive, since a refused text may not touch the caller's variable.
    TDateTime v = 42;
    EXPECT_FALSE(TryStrToDateTime(text, v, mdy)) << text;
    EXPECT_EQ(v, 42) << "left alone: " << text;
    EXPECT_THROW(StrToDateTime(text, mdy), EConvertError) << text;
  }
  try
  {
    StrToDateTime(L"soon", mdy);
    // Reached only if the call above did not raise.
    FAIL();
  }
  catch (const EConvertError& e)
  {
    EXPECT_EQ(e.Message(), L"'soon' is not a valid date and time");
  }
}

TEST(StrToDateTime, TheDefaultSettingsReadWhatTheyWrite)
{
  // The process's own settings, whatever the machine's locale: the pair the editors use.
  const TDateTime v = EncodeDate(2025, 11, 30) + EncodeTime(18, 7, 9, 0);
  // Without a settings argument, formatting and the parsing below both use the process-wide
  // settings, so the two must agree.
  const String text = FormatDateTime(FormatSettings.ShortDateFormat + L" " + FormatSettings.LongTimeFormat, v);
  EXPECT_TRUE(SameSecond(StrToDateTime(text), v)) << text;
}
