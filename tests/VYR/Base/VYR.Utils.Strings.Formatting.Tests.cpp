/*
 * Pins down the exact text that size, time and version formatting produce, and what the time
 * parser accepts. Most tests walk a table and print the input when a row fails. Size text uses the
 * global FormatSettings.DecimalSeparator, so those expectations are localised or built with
 * FormatFloat, while the time expectations hold a fixed '.'. One test changes that separator and
 * the KB suffix and has to restore both, because they are shared by the whole process.
 */
#include "VYR.Utils.Strings.h"
#include "System.DateUtils.h"
#include "TestUtils.h"

#include <climits>

namespace
{
// The expected text with the user's decimal separator in place of ".".
String Localised(String AText)
{
  for (Char& c : AText)
    if (c == L'.')
      c = FormatSettings.DecimalSeparator;
  return AText;
}
} // namespace

TEST(FormatSize, UnitsAndBoundaries)
{
  struct TCase
  {
    int64_t Size;
    bool AllowGigabytes;
    const wchar_t* Expected;
  };
  // The unit is chosen from the size before rounding: 1048575 is below 1 MB, so it reads 1024.00
  // KB and not 1.00 MB. INT64_MIN needs care because its magnitude, 2^63, does not fit int64_t;
  // 2^63 / 2^30 gives 8589934592.00 GB.
  const TCase cases[] = {
      {0, false, L"0 B"},
      {1023, false, L"1023 B"},
      {-1023, false, L"-1023 B"},
      {1024, false, L"1.00 KB"},
      {1536, false, L"1.50 KB"},
      {1152, false, L"1.13 KB"}, // 1.125: halves away from zero
      {1048575, false, L"1024.00 KB"},
      {1048576, false, L"1.00 MB"},
      {4479139, true, L"4.27 MB"},
      {1073741823, true, L"1024.00 MB"},
      {1073741824, true, L"1.00 GB"},
      {1073741824, false, L"1024.00 MB"},
      {5368709120, false, L"5120.00 MB"},
      {-2048, false, L"-2.00 KB"},
      {-1073741824, true, L"-1.00 GB"},
      {INT64_MAX, true, L"8589934592.00 GB"},
      {INT64_MIN, true, L"-8589934592.00 GB"},
      {INT64_MIN, false, L"-8796093022208.00 MB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(Localised(c.Expected)), U8(vyFormatSize(c.Size, c.AllowGigabytes))) << c.Size;
}

TEST(FormatSize, AgreesWithFormatFloat)
{
  // The fast path must give what the "0.00" picture gives, exact halves included (both round
  // them away from zero: 1.125 KB is '1.13 KB').
  for (int64_t size = 1024; size < 1048576; size += 997)
    ASSERT_EQ(U8(FormatFloat(L"0.00", size / 1024.0) + L" KB"), U8(vyFormatSize(size, false))) << size;
  // Each step adds an eighth of a KB to the fraction: 1152 is 1.125, 10496 is 10.25, 19840 is
  // 19.375. Odd eighths end in 5 at the third decimal, the case where a rounding difference would
  // show.
  for (int64_t size = 1152; size < 1048576; size += 1024 * 9 + 128) // many exact halves
    ASSERT_EQ(U8(FormatFloat(L"0.00", size / 1024.0) + L" KB"), U8(vyFormatSize(size, false))) << size;
  for (int64_t size = 1048576; size < (int64_t(1) << 40); size = size * 3 + 12345)
    ASSERT_EQ(U8(FormatFloat(L"0.00", size / 1048576.0) + L" MB"), U8(vyFormatSize(size, false))) << size;
}

TEST(FormatSize, UsesSeparatorAndSuffixVariables)
{
  const Char oldSeparator = FormatSettings.DecimalSeparator;
  const String oldSuffix = vyLangSizeSuffixKB;
  FormatSettings.DecimalSeparator = L',';
  vyLangSizeSuffixKB = L"\x041A\x0411";
  String text = vyFormatSize(2560, false);
  FormatSettings.DecimalSeparator = oldSeparator;
  vyLangSizeSuffixKB = oldSuffix;
  EXPECT_EQ(U8(L"2,50 \x041A\x0411"), U8(text));
}

TEST(TimeFormat, FormatExWithParts)
{
  using P = TVYRFormatTimeParts;
  struct TCase
  {
    float Seconds;
    P Parts;
    const wchar_t* Separator;
    // When true, leading zero units and the padding of the first unit go, but minutes stay beside
    // seconds: 5 with hours, minutes and seconds gives 0:05, not 5.
    bool Suppress;
    const wchar_t* Expected;
  };
  const P ms{ftpMinutes, ftpSeconds};
  const P hms{ftpHours, ftpMinutes, ftpSeconds};
  // Time is rounded up to the smallest requested unit: 3599.2 s becomes 3600, and 100 s in minutes
  // becomes 02. The largest requested unit takes all the rest, so 5400 s without hours is 90:00.
  const TCase cases[] = {
      {3.25f, P{ftpSeconds, ftpMilliSeconds}, L":", false, L"03.250"},
      {3.25f, P{ftpMinutes, ftpSeconds, ftpMilliSeconds}, L":", false, L"00:03.250"},
      {187.25f, P{ftpHours, ftpMinutes, ftpSeconds, ftpMilliSeconds}, L":", false, L"00:03:07.250"},
      {-65, ms, L":", true, L"-1:05"},
      {0, ms, L":", true, L"0:00"},
      {5, ms, L":", true, L"0:05"},
      {5, hms, L":", false, L"00:00:05"},
      {5, hms, L":", true, L"0:05"},
      {5400, ms, L":", true, L"90:00"},
      {3599.2f, ms, L":", true, L"60:00"},
      {3723, hms, L".", true, L"1.02.03"},
      {3723, hms, L"", false, L"010203"},
      {100, P{ftpMinutes}, L":", false, L"02"},
      {0.5f, P{ftpMilliSeconds}, L":", false, L"500"},
      {-0.5f, P{ftpMilliSeconds}, L":", false, L"-500"},
      {0, P{ftpSeconds}, L":", true, L"0"},
      {90061, P{ftpDays, ftpHours, ftpMinutes, ftpSeconds}, L":", true, L"1:01:01:01"},
      {3661, P{ftpDays, ftpHours, ftpMinutes, ftpSeconds}, L":", true, L"1:01:01"},
      {3661, P{ftpDays, ftpHours, ftpMinutes, ftpSeconds}, L":", false, L"00:01:01:01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(TVYRTimeFormat::FormatEx(c.Seconds, c.Parts, c.Separator, c.Suppress))) << c.Seconds;
}

TEST(TimeFormat, ShortFormsAndFormatString)
{
  EXPECT_EQ("1:00", U8(TVYRTimeFormat::FormatEx(59.2f)));
  EXPECT_EQ("3:07", U8(TVYRTimeFormat::FormatEx(187)));
  EXPECT_EQ("1:00:00", U8(TVYRTimeFormat::FormatEx(3600)));
  EXPECT_EQ("1:01:00:00", U8(TVYRTimeFormat::FormatEx(90000)));
  EXPECT_EQ("-0:05", U8(TVYRTimeFormat::FormatEx(-5)));

  // The format string has up to three parts split by ';': the units in any order, the separator,
  // and Z for suppression. 3723.4 s rounds up to 3724, hence 1:02:04. Without a second part the
  // separator is ':'.
  EXPECT_EQ("1:02:04", U8(TVYRTimeFormat::FormatEx(3723.4f, L"SMH;:;Z")));
  EXPECT_EQ("01:02:04", U8(TVYRTimeFormat::FormatEx(3723.4f, L"HMS")));
  EXPECT_EQ("01-02-04", U8(TVYRTimeFormat::FormatEx(3723.4f, L"SMH;-")));
  EXPECT_EQ("10204", U8(TVYRTimeFormat::FormatEx(3723.4f, L"SMH;;Z")));
  // In the first part Z asks for milliseconds instead, so nothing is rounded up to a whole second.
  EXPECT_EQ("01:02:03.250", U8(TVYRTimeFormat::FormatEx(3723.25f, L"ZSMH")));
  // Letters are case-sensitive: lower-case ones request nothing, so only minutes are shown,
  // rounded up to whole minutes.
  EXPECT_EQ("63", U8(TVYRTimeFormat::FormatEx(3723.4f, L"Msh;:;Z")));

  EXPECT_EQ("03:07.250", U8(TVYRTimeFormat::Format(187250, {ftpMinutes, ftpSeconds, ftpMilliSeconds}, false)));
  // Format takes whole milliseconds: 187001 is just over 187 s and rounds up to 188, which is
  // 3:08.
  EXPECT_EQ("3:08", U8(TVYRTimeFormat::Format(187001, {ftpMinutes, ftpSeconds}, true)));
}

TEST(TimeFormat, Parse)
{
  struct TCase
  {
    const wchar_t* Text;
    bool Ok;
    double Seconds;
    int StopAt; // index of the character the pointer is left on
  };
  // Digits after the dot are a count of milliseconds, not a decimal fraction: .5 adds 0.005. A
  // time may end at the end of the text, at white space or at a closing bracket, while a letter or
  // a further ':' refuses it. Seconds need two digits, and three-digit minutes are refused.
  const TCase cases[] = {
      {L"3:07", true, 187, 4},
      {L"03:07", true, 187, 5},
      {L"1:02:03", true, 3723, 7},
      {L"1:02:03.250)", true, 3723.25, 11},
      {L"12:34:56.5]", true, 45296.005, 10},
      {L"3:07 and more", true, 187, 4},
      {L"3:07\t", true, 187, 4},
      {L"3:7", false, 0, 0},
      {L"123:45", false, 0, 0},
      {L"3:07x", false, 0, 0},
      {L"3:07.", false, 0, 0},
      {L"3:07.x", false, 0, 0},
      {L"1:02:03:04", false, 0, 0},
      {L":07", false, 0, 0},
      {L"", false, 0, 0},
      {L"\xFF13:07", false, 0, 0}, // full-width digits are not read
  };
  for (const auto& c : cases)
  {
    const Char* p = c.Text;
    double seconds = -1;
    EXPECT_EQ(c.Ok, TVYRTimeFormat::Parse(p, seconds)) << U8(c.Text);
    if (c.Ok)
    {
      EXPECT_DOUBLE_EQ(c.Seconds, seconds) << U8(c.Text);
    }
    // A refused text has StopAt 0: the pointer must still be at the start, so a caller can try
    // something else there.
    EXPECT_EQ(c.Text + c.StopAt, p) << U8(c.Text);
  }
  double seconds = 0;
  EXPECT_TRUE(TVYRTimeFormat::Parse(String(L" \t\r\n1:02:03.250"), seconds));
  EXPECT_DOUBLE_EQ(3723.25, seconds);
  EXPECT_FALSE(TVYRTimeFormat::Parse(String(L"x1:02"), seconds));
  const Char* none = nullptr;
  EXPECT_FALSE(TVYRTimeFormat::Parse(none, seconds));
  // What FormatEx writes reads back.
  EXPECT_TRUE(TVYRTimeFormat::Parse(TVYRTimeFormat::FormatEx(3723.25f, L"ZSMH"), seconds));
  EXPECT_DOUBLE_EQ(3723.25, seconds);
}

TEST(AppVersion, Texts)
{
  const TDateTime before = Now();
  // The thousands, hundreds and tens digits become major, minor and release; the units digit is
  // dropped, so 5302 has ID 5300. A date of -1 takes the current time, which lies between the two
  // Now() calls.
  TVYRAppVersion v = TVYRAppVersion::Create(5302, 2431, L"beta", -1);
  EXPECT_EQ(5, v.MajorVersion);
  EXPECT_EQ(3, v.MinorVersion);
  EXPECT_EQ(0, v.Release);
  EXPECT_EQ(5300, v.ID());
  EXPECT_EQ("5.3.0.2431 beta", U8(v.ToString()));
  EXPECT_EQ("5.3.0.2431", U8(v.ToScriptString()));
  EXPECT_GE(v.BuildDate, before);
  EXPECT_LE(v.BuildDate, Now());

  SYSTEMTIME st{};
  st.wYear = 2024;
  st.wMonth = 3;
  st.wDay = 7;
  st.wHour = 23;
  TVYRAppVersion w = TVYRAppVersion::Create(1234, 0, L"", SystemTimeToDateTime(st));
  EXPECT_EQ("1.2.3", U8(w.ToString()));
  EXPECT_EQ("1.2.3.0", U8(w.ToScriptString()));
  EXPECT_EQ("v1.2.3 (07.03.2024)", U8(w.ToDisplayString()));
  EXPECT_EQ("(07.03.2024)", U8(TVYRAppVersion::FormatBuildDate(w.BuildDate)));
  w.BuildDate = 0;
  EXPECT_EQ("v1.2.3", U8(w.ToDisplayString()));
  // Any date of the calendar, also before the system's own dates begin (1601).
  EXPECT_EQ("(07.03.1500)", U8(TVYRAppVersion::FormatBuildDate(ComposeDateTime(EncodeDate(1500, 3, 7), 0.5))));
  EXPECT_EQ("(31.12.0001)", U8(TVYRAppVersion::FormatBuildDate(EncodeDate(1, 12, 31))));
}
