/*
 * Exercises the web helpers: address parsing, percent encoding, query building, date decoding,
 * error texts and the connection settings with their stored form. The first groups are independent
 * of each other and compare returned values with literals. The settings are process-wide, so the
 * later tests run inside a fixture that copies them before each test, puts them back afterwards
 * and supplies an empty INI object to save to and load from. The user agent lies outside that
 * copy, so the tests that touch it clear it themselves. Expected dates are built in UTC and then
 * converted, which keeps the results independent of the machine's time zone.
 */
#include "TestUtils.h"
#include "System.DateUtils.h"
#include "VYR.Crypto.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Date.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Web.h"

#include <cmath>
#include <regex>
#include <vector>

// Serve as a restart of the module under test: Finalize comes first, then Initialize. A test that
// uses them has to end with Initialize, because later tests in the same process need the module
// started.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// Adds the time as a fraction of a day to 6 November 1994, taken as UTC, and converts the sum to
// local time. 8:49:37 is 31777 seconds, so 31777 / 86400 of a day is added.
TDateTime Local(uint32_t AHour, uint32_t AMinute, uint32_t ASecond)
{
  return UTCToLocalDateTime(EncodeDate(1994, 11, 6) + (AHour * 3600 + AMinute * 60 + ASecond) / 86400.0);
}

// Day fractions such as 31777 / 86400 have no exact binary form, so values count as equal within a
// tenth of a second. That is still fine enough to tell neighbouring seconds apart.
bool SameMoment(TDateTime A, TDateTime B)
{
  return std::fabs(A - B) < 0.1 / 86400;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Addresses

TEST(WebURL, ParsesAndPrintsBack)
{
  TVYRWebURL url;
  // The second argument is the protocol for a text that names none. Here the text's own https wins
  // over http; in the next case, "H:8080", the default is used.
  url.Parse(L"https://H:8443/a/b?c=1", L"http");
  EXPECT_EQ(L"https", url.Protocol);
  EXPECT_TRUE(url.Secured);
  EXPECT_EQ(L"H", url.Host);
  EXPECT_EQ(8443, url.Port);
  EXPECT_FALSE(url.PortIsDefault);
  EXPECT_EQ(L"/a/b?c=1", url.Path);
  EXPECT_EQ(L"https://H:8443/a/b?c=1", url.ToString());

  url.Parse(L"H:8080", L"http");
  EXPECT_EQ(L"H", url.Host);
  EXPECT_EQ(8080, url.Port);
  EXPECT_EQ(L"", url.Path);
  EXPECT_EQ(L"http", url.Protocol);
  EXPECT_FALSE(url.Secured);

  // A colon in the path is no port separator.
  url.Parse(L"http://H/p:1", L"http");
  // -1 together with PortIsDefault means that the text has no port. Plain Parse does not fill in
  // the protocol's port; ParseHttp does.
  EXPECT_EQ(-1, url.Port);
  EXPECT_TRUE(url.PortIsDefault);
  EXPECT_EQ(L"/p:1", url.Path);
  EXPECT_EQ(L"http://H/p:1", url.ToString());
}

TEST(WebURL, DefaultPortsHeadersAndOddPorts)
{
  TVYRWebURL url;
  url.ParseHttp(L"http://H/x");
  EXPECT_EQ(80, url.Port);
  // Port is 80 now, yet the text is printed without it, because PortIsDefault decides whether the
  // port is written.
  EXPECT_EQ(L"http://H/x", url.ToString());
  url.ParseHttp(L"HTTPS://H");
  EXPECT_EQ(443, url.Port);
  EXPECT_TRUE(url.Secured);

  // The address ends at the first line break. What follows goes to CustomHeaders without that
  // break, and ToString puts the break back between the two.
  url.ParseHttp(L"http://H/p\r\nCookie: a=1\r\nX: y");
  EXPECT_EQ(L"Cookie: a=1\r\nX: y", url.CustomHeaders);
  EXPECT_EQ(L"/p", url.Path);
  EXPECT_EQ(L"http://H/p\r\nCookie: a=1\r\nX: y", url.ToString());

  // A port that is no number is written back as the default port after ParseHttp.
  url.ParseHttp(L"http://H:abc/");
  EXPECT_EQ(80, url.Port);
  EXPECT_FALSE(url.PortIsDefault);
  EXPECT_EQ(L"http://H:80/", url.ToString());
  // The port is read as a decimal number, nothing else.
  for (const wchar_t* text : {L"H:0x50", L"H:$50", L"H: 80", L"H:80a", L"H:99999999999"})
  {
    url.Parse(text, L"http");
    // An unreadable port gives the same -1 as a missing one; only PortIsDefault being false tells
    // them apart. The last text has digits only but exceeds 32 bits and counts as unreadable too.
    EXPECT_EQ(-1, url.Port) << U8(text);
    EXPECT_FALSE(url.PortIsDefault) << U8(text);
  }
  // A sign is part of a decimal number here, so negative ports pass through and callers have to
  // check the range themselves.
  url.Parse(L"H:-5", L"http");
  EXPECT_EQ(-5, url.Port);

  url.Parse(L"", L"http");
  EXPECT_EQ(L"", url.ToString());
}

// ---------------------------------------------------------------------------------------------
// Encodings

TEST(WebEncoding, EscapeEncodeDecode)
{
  EXPECT_EQ(L"a%20b%26c%3d%25%2f\u00e9x", vyURLEscape(L"a b&c=%/\u00e9x"));
  EXPECT_EQ(L"%0d%0a%7e%24", vyURLEscape(L"\r\n~$"));
  EXPECT_EQ(L"%c3%a9&=%", vyURLEncode(L"\u00e9&=%"));
  EXPECT_EQ(L"%20%7f", vyURLEncode(L" \x7f"));

  struct TCase
  {
    const wchar_t* Text;
    const wchar_t* Decoded;
  };
  // Escapes are collected as bytes and then read as UTF-8, so C3 A9 becomes one character.
  // Incomplete or non-hexadecimal escapes stay in the text, and a plus sign is not turned into a
  // space.
  const TCase cases[] = {
      {L"%C3%A9", L"\u00e9"},
      {L"%c3%a9-x", L"\u00e9-x"},
      {L"a+b%", L"a+b%"},
      {L"%4", L"%4"},
      {L"%zz%41", L"%zzA"},
      // A lone escape that is no UTF-8 gives the Latin-1 character.
      {L"%E9", L"\u00e9"},
      // A wide character keeps the collected characters as they are.
      {L"%C3%A9\u0101", L"\u00c3\u00a9\u0101"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(String(c.Decoded), vyURLDecode(c.Text)) << U8(c.Text);
}

TEST(WebParams, BuildsQueryText)
{
  // With nullptr as the list, the static Add creates one and returns it, so a chain can start
  // without a separate New. The guard owns that list; the calls on it below return it for
  // chaining.
  TFreeGuard<TVYRWebParams> params(TVYRWebParams::Add(nullptr, L"q", L"a b"));
  params->Add(L"n", 5)->AddIfNonEmpty(L"skip", L"")->Add(L"s", L"x&y=\u00e9")->AddPlain(L"p", L"a b");
  EXPECT_EQ(L"q=a%20b&n=5&s=x%26y%3d%c3%a9&p=a b", params->ToString());

  // Nothing to add means that no list is created, so a chain started this way can yield null.
  EXPECT_EQ(nullptr, TVYRWebParams::AddIfNonEmpty(nullptr, L"a", L""));
  TFreeGuard<TVYRWebParams> empty(TVYRWebParams::New());
  EXPECT_EQ(L"", empty->ToString());
}

// ---------------------------------------------------------------------------------------------
// Dates

TEST(WebDates, DecodesRFC822Zones)
{
  struct TCase
  {
    const wchar_t* Text;
    TDateTime Expected;
  };
  // The zone offset is subtracted to reach UTC: 08:49:37 at +0530 is 03:19:37, and at PST, eight
  // hours behind, it is 16:49:37. Month and zone names match in either case, and the day may have
  // one digit.
  const TCase cases[] = {
      {L"Sun, 06 Nov 1994 08:49:37 GMT", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 +0530", Local(3, 19, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 PST", Local(16, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 PDT", Local(15, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 -0100", Local(9, 49, 37)},
      {L"Sunday, 6 november 1994 08:49:37 Z", Local(8, 49, 37)},
      // Without a zone the value is not converted.
      {L"Sun, 06 Nov 1994 08:49:37", EncodeDate(1994, 11, 6) + (8 * 3600 + 49 * 60 + 37) / 86400.0},
      // The North American zones RFC 822 names.
      {L"Sun, 06 Nov 1994 08:49:37 UT", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 EST", Local(13, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 EDT", Local(12, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 CST", Local(14, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 cdt", Local(13, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 MST", Local(15, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 MDT", Local(14, 49, 37)},
      // Any other name is universal time, the military letters too (their signs in RFC 822 run
      // the wrong way round).
      {L"Sun, 06 Nov 1994 08:49:37 A", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 m", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 N", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 Y", Local(8, 49, 37)},
      {L"Sun, 06 Nov 1994 08:49:37 CET", Local(8, 49, 37)},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(SameMoment(c.Expected, vyDecodeDateTime(c.Text, RFC822))) << U8(c.Text);
}

TEST(WebDates, ZonesMoveTheDayBeforeDayZeroToo)
{
  // Before day 0 the date-time number counts the day backwards and the time forwards.
  struct TCase
  {
    const wchar_t* Text;
    TVYRDateTimeFormat Format;
    TDateTime Utc;
  };
  // In the first row 00:30 at +0100 is 23:30 UTC on day -1, stored as -1 - 23.5/24, about -1.979.
  // Plain subtraction would give 0.5/24 - 1/24, about -0.021, which reads as 00:30 on day 0.
  const TCase cases[] = {
      {L"Sat, 30 Dec 1899 00:30:00 +0100", RFC822, ComposeDateTime(-1, 23.5 / 24)},
      {L"Fri, 29 Dec 1899 23:30:00 -0100", RFC822, ComposeDateTime(0, 0.5 / 24)},
      {L"1899-12-30T00:30:00+01:00", ISO8601, ComposeDateTime(-1, 23.5 / 24)},
      {L"1899-12-29T23:30:00-01:00", ISO8601, ComposeDateTime(0, 0.5 / 24)},
      {L"1899-12-30T12:00:00+12:00", ISO8601, 0},
      {L"Sat, 30 Dec 1899 12:00:00 +1200", RFC822, 0},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(SameMoment(UTCToLocalDateTime(c.Utc), vyDecodeDateTime(c.Text, c.Format))) << U8(c.Text);
  // Without a zone the text is taken as it stands: 29 December 1899, 06:00.
  EXPECT_DOUBLE_EQ(-1.25, vyDecodeDateTime(L"Fri, 29 Dec 1899 06:00:00", RFC822));
}

TEST(WebDates, UnreadableTextsGiveZero)
{
  const wchar_t* texts[] = {L"", L"06 Nov 1994 08:49:37 GMT", L"Sun, 06 Foo 1994 08:49:37 GMT",
      L"Sun, 31 Feb 1994 08:49:37 GMT", L"Sun, 06 Nov 1994 25:49:37 GMT", L"Sun, 06 Nov 1994 08-49-37 GMT",
      L"Sun, 06 Nov 1994 08:49", L"Sun, 06 Nov 1994 08:49:37 +", L"Sun,", L"1994/11/06", L"2000-01-01T10:00:00x"};
  // Each text has to fail in both formats. The result 0 is also the number of midnight on 30
  // December 1899, so a caller cannot tell that moment from a failure.
  for (const wchar_t* t : texts)
    for (TVYRDateTimeFormat format : {RFC822, ISO8601})
      EXPECT_EQ(0.0, vyDecodeDateTime(t, format)) << U8(t);

  EXPECT_TRUE(SameMoment(Local(8, 49, 37), vyDecodeDateTime(L"1994-11-06T08:49:37Z", ISO8601)));
}

// ---------------------------------------------------------------------------------------------
// Outcomes

TEST(WebError, TextsAndException)
{
  TVYRWebErrorInfo info;
  info.Initialize(404, L"Not Found");
  EXPECT_FALSE(info.Succeeded());
  // The space after the code belongs to the format and stays even when there is no message; only
  // the line break depends on the message.
  EXPECT_EQ(L"Error: 404 \r\nNot Found", info.ToString());
  info.Initialize(404, L"");
  EXPECT_EQ(L"Error: 404 ", info.ToString());
  info.Reset();
  EXPECT_TRUE(info.Succeeded());

  TVYRWebErrorInfo refused;
  refused.Initialize(-3, L"Range is not supported by Server");
  try
  {
    throw EVYRWebError(refused);
  }
  catch (const EVYRWebError& e)
  {
    // The exception carries the whole info, so a handler can branch on the code and need not take
    // the message text apart.
    EXPECT_EQ(-3, e.ErrorInfo.ErrorCode);
    EXPECT_EQ(L"Range is not supported by Server", e.ErrorInfo.ErrorMessage);
    EXPECT_EQ(L"Error: -3 \r\nRange is not supported by Server", e.Message());
  }

  TComPtr<IVYRWebRequestRange> range(New<TVYRWebRequestRange>(1000, -1));
  EXPECT_EQ(1000, range->GetOffset());
  EXPECT_EQ(-1, range->GetSize());
}

// ---------------------------------------------------------------------------------------------
// Settings

namespace
{
// Has to equal the key the settings code uses, since the tests both compare stored texts with it
// and build blocks that ConfigLoad must read.
const String ScrambleKey = L"QuvoProxyKey1";

// Keeps the process-wide settings of the other tests out of reach of each test.
class WebSettings : public ::testing::Test
{
protected:
  // Copies mode, timeout and proxy only. A test that sets the user agent has to reset it before it
  // ends.
  void SetUp() override
  {
    FMode = TVYRWebSettings::ConnectionMode();
    FTimeOut = TVYRWebSettings::ConnectionTimeOut();
    FProxy = TVYRWebSettings::ProxyInfo();
    FConfig = New<TVYRIniFile>();
  }
  void TearDown() override
  {
    // Google Test runs TearDown after a failed assertion too, so the INI object is freed and the
    // settings return even then.
    FreeAndNil(FConfig);
    TVYRWebSettings::SetConnectionMode(FMode);
    TVYRWebSettings::SetConnectionTimeOut(FTimeOut);
    TVYRWebSettings::SetProxyInfo(FProxy);
  }

  // Stores a "Proxy" block of the given texts as they are, with or without the marker.
  void StoreBlock(bool AMarked, const std::vector<String>& ATexts)
  {
    // The marker is the three letters and their terminating zero, hence the length of 4. After it,
    // or at the very start of an unmarked block, come the texts in the order host, port, user,
    // password, each with its length in front.
    TFreeGuard<TMemoryStream> block(New<TMemoryStream>());
    TVYRStreamHelper writer(block.Get());
    if (AMarked)
      block->WriteBuffer("XRP", 4);
    for (const String& s : ATexts)
      writer.WriteStringWithLength(s);
    // The writes leave the position at the end of the stream, so it goes back to the start before
    // the block is handed over.
    block->SetPosition(0);
    FConfig->WriteStream(L"Connection", L"Proxy", block.Get());
  }

  // The four texts of the stored block as they stand in it (marker skipped).
  std::vector<String> StoredTexts()
  {
    TFreeGuard<TMemoryStream> block(New<TMemoryStream>());
    EXPECT_TRUE(FConfig->ReadStream(L"Connection", L"Proxy", block.Get()));
    TVYRStreamHelper reader(block.Get());
    // Reads the bytes 58 52 50 00 as one little-endian number. This also moves the reader past the
    // marker; without it the first text's length would be taken from the marker bytes.
    EXPECT_EQ(0x00505258, reader.ReadInt32());
    std::vector<String> texts;
    for (int i = 0; i < 4; ++i)
      texts.push_back(reader.ReadStringWithLength());
    return texts;
  }

  // vyCryptStringXOR changes its argument in place, so the by-value parameter serves as the
  // working copy and the caller's text stays as it was.
  static String Scrambled(String AText)
  {
    vyCryptStringXOR(AText, ScrambleKey);
    return AText;
  }

  TVYRIniFile* FConfig = nullptr;

private:
  TVYRWebConnectionMode FMode = ncmSystemDefaults;
  int32_t FTimeOut = 5000;
  TVYRWebProxyInfo FProxy;
};
} // namespace

TEST_F(WebSettings, ValuesAndUserAgent)
{
  // The timeout is clamped to 1000 through 30000: 500 becomes 1000, 60000 becomes 30000, and 7000
  // is kept.
  TVYRWebSettings::SetConnectionTimeOut(500);
  EXPECT_EQ(1000, TVYRWebSettings::ConnectionTimeOut());
  TVYRWebSettings::SetConnectionTimeOut(60000);
  EXPECT_EQ(30000, TVYRWebSettings::ConnectionTimeOut());
  TVYRWebSettings::SetConnectionTimeOut(7000);
  EXPECT_EQ(7000, TVYRWebSettings::ConnectionTimeOut());

  TVYRWebSettings::SetConnectionMode(ncmUserDefined);
  // A host of blanks counts as no host, even with a port given, so the user-defined mode acts as a
  // direct connection.
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"  ", L"8080", L"", L""));
  EXPECT_EQ(ncmDirect, TVYRWebSettings::ActualConnectionMode());
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"proxy", L"8080", L"", L""));
  EXPECT_EQ(ncmUserDefined, TVYRWebSettings::ActualConnectionMode());

  const String agent = TVYRWebSettings::BuildUserAgent();
  EXPECT_TRUE(agent.starts_with(L"Mozilla/5.0 (Windows NT ")) << U8(agent);
  EXPECT_TRUE(agent.ends_with(L"; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)")) << U8(agent);
  TVYRWebSettings::SetUserAgent(L"Mine/1");
  EXPECT_EQ(L"Mine/1", TVYRWebSettings::GetUserAgent());
  TVYRWebSettings::SetUserAgent(agent);
  EXPECT_EQ(agent, TVYRWebSettings::GetUserAgent());
  // The empty text drops the agent set here, which the fixture would not do.
  TVYRWebSettings::SetUserAgent(L"");
}

// The host names its product before the first request; the built user agent, made once, opens
// its parenthesis with that name.
TEST(WebUserAgent, TheHostsProductOpensTheParenthesis)
{
  // A fresh start empties the agent built by the tests before.
  Finalize();
  Initialize();
  // Has to come before the first GetUserAgent after the restart, because that call builds the text
  // and keeps it.
  TVYRWebSettings::SetAppVersion(L"P 1.0");
  const std::string agent = U8(TVYRWebSettings::GetUserAgent());
  // The Windows version depends on the machine, so only its form, digits around a dot, is checked;
  // the rest has to match exactly.
  EXPECT_TRUE(std::regex_match(agent, std::regex(R"(Mozilla/5\.0 \(P 1\.0; Windows NT \d+\.\d+; Win64; x64\) )"
                                                 R"(AppleWebKit/537\.36 \(KHTML, like Gecko\))")))
      << agent;
  // Made once: a later change of the product does not reach it.
  TVYRWebSettings::SetAppVersion(L"Q 2.0");
  EXPECT_EQ(agent, U8(TVYRWebSettings::BuildUserAgent()));
  // The restart clears both the kept agent and the product name, so later tests see an agent
  // without "P 1.0".
  Finalize();
  Initialize();
  EXPECT_TRUE(TVYRWebSettings::AppVersion().empty());
  EXPECT_EQ(0u, TVYRWebSettings::BuildUserAgent().find(L"Mozilla/5.0 (Windows NT "));
}

TEST_F(WebSettings, SavedProxyReadsBackAndDefaultsWriteOnlyTheBlock)
{
  const TVYRWebProxyInfo proxy = TVYRWebProxyInfo::Create(L"proxy.example", L"3128", L"user", L"p\u00e4ss w0rd");
  TVYRWebSettings::SetProxyInfo(proxy);
  TVYRWebSettings::SetConnectionMode(ncmUserDefined);
  TVYRWebSettings::SetConnectionTimeOut(9000);
  TVYRWebSettings::ConfigSave(FConfig);
  // The mode is stored as its number, so the order of the enumeration's values is part of the file
  // format.
  EXPECT_EQ(L"2", FConfig->ReadString(L"Connection", L"Mode", L""));
  EXPECT_EQ(L"9000", FConfig->ReadString(L"Connection", L"TimeOut", L""));

  // Moves proxy and mode away from the saved values, so that the checks after loading cannot pass
  // on leftovers.
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo());
  TVYRWebSettings::SetConnectionMode(ncmDirect);
  TVYRWebSettings::ConfigLoad(FConfig);
  EXPECT_TRUE(proxy == TVYRWebSettings::ProxyInfo());
  EXPECT_EQ(ncmUserDefined, TVYRWebSettings::ConnectionMode());
  EXPECT_EQ(9000, TVYRWebSettings::ConnectionTimeOut());

  // Defaults: the keys go, the block stays (marker and four empty texts).
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo());
  TVYRWebSettings::SetConnectionMode(ncmSystemDefaults);
  TVYRWebSettings::SetConnectionTimeOut(5000);
  // FConfig still holds Mode and TimeOut from the first save, so this save has to delete them and
  // not merely leave them out.
  TVYRWebSettings::ConfigSave(FConfig);
  // 58525000 is the marker, and the eight zero bytes after it are four empty texts with a two-byte
  // length of 0 each.
  EXPECT_EQ(L"Proxy=585250000000000000000000", FConfig->GetSectionData(L"Connection"));

  // No section: defaults, proxy kept.
  TVYRWebSettings::SetProxyInfo(proxy);
  TVYRWebSettings::SetConnectionMode(ncmDirect);
  TVYRWebSettings::SetConnectionTimeOut(2000);
  FConfig->Clear();
  TVYRWebSettings::ConfigLoad(FConfig);
  EXPECT_EQ(ncmSystemDefaults, TVYRWebSettings::ConnectionMode());
  EXPECT_EQ(5000, TVYRWebSettings::ConnectionTimeOut());
  EXPECT_TRUE(proxy == TVYRWebSettings::ProxyInfo());
}

TEST_F(WebSettings, ReadsOlderBlocksAndClampsMode)
{
  // Without the marker the texts are taken as clear text, not unscrambled.
  StoreBlock(false, {L"old.proxy", L"8080", L"ann", L"secret"});
  TVYRWebSettings::ConfigLoad(FConfig);
  EXPECT_TRUE(TVYRWebProxyInfo::Create(L"old.proxy", L"8080", L"ann", L"secret") == TVYRWebSettings::ProxyInfo());

  // The marked form with every text scrambled, as written before the password was protected.
  StoreBlock(true, {Scrambled(L"p2"), Scrambled(L"81"), Scrambled(L"bob"), Scrambled(L"hunter2")});
  TVYRWebSettings::ConfigLoad(FConfig);
  EXPECT_TRUE(TVYRWebProxyInfo::Create(L"p2", L"81", L"bob", L"hunter2") == TVYRWebSettings::ProxyInfo());

  struct TCase
  {
    const wchar_t* Stored;
    TVYRWebConnectionMode Mode;
  };
  // Numbers outside the range move to its nearest end, 7 to 2 and -3 to 0, while a text that is no
  // number gives the system default.
  const TCase cases[] = {{L"7", ncmUserDefined}, {L"-3", ncmDirect}, {L"x", ncmSystemDefaults}, {L"0", ncmDirect}};
  for (const TCase& c : cases)
  {
    FConfig->WriteString(L"Connection", L"Mode", c.Stored);
    // Starts from a mode other than the expected one, so the check passes only if loading really
    // changes it.
    TVYRWebSettings::SetConnectionMode(ncmUserDefined == c.Mode ? ncmDirect : ncmUserDefined);
    TVYRWebSettings::ConfigLoad(FConfig);
    EXPECT_EQ(c.Mode, TVYRWebSettings::ConnectionMode()) << U8(c.Stored);
  }

  // A block too short for the marker fails with the stream's read error.
  FConfig->WriteString(L"Connection", L"Proxy", L"5852");
  EXPECT_THROW(TVYRWebSettings::ConfigLoad(FConfig), EReadError);
}

TEST_F(WebSettings, PasswordIsStoredProtected)
{
  const String password = L"Pa55-w\u00f6rd!";
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"proxy", L"3128", L"user", password));
  TVYRWebSettings::ConfigSave(FConfig);

  // Neither the clear nor the scrambled password is in the block; the other texts keep their form.
  const std::vector<String> stored = StoredTexts();
  EXPECT_EQ(Scrambled(L"proxy"), stored[0]);
  EXPECT_EQ(Scrambled(L"user"), stored[2]);
  EXPECT_EQ(String::npos, stored[3].find(password));
  EXPECT_NE(Scrambled(password), stored[3]);
  // The prefix is what tells a protected password from a merely scrambled one, so loading can
  // accept both forms.
  EXPECT_TRUE(stored[3].starts_with(L"\u0001DPAPI\u0001")) << U8(stored[3]);
  const String file = FConfig->GetSectionData(L"Connection");
  for (const String& form : {password, Scrambled(password)})
  {
    String hex;
    // Builds the form the INI data would show: hexadecimal UTF-16 with the low byte first, so P,
    // U+0050, becomes 5000. Searching the section for the plain password would prove nothing.
    for (Char c : form)
      hex += Format(L"%.2X%.2X", {static_cast<int32_t>(c & 0xFF), static_cast<int32_t>(c >> 8)});
    EXPECT_EQ(String::npos, file.find(hex));
  }

  // The protected password reads back.
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo());
  TVYRWebSettings::ConfigLoad(FConfig);
  EXPECT_EQ(password, TVYRWebSettings::ProxyInfo().UserPass);

  // A protected form that does not decrypt gives the empty password and keeps the rest.
  for (const String& broken : {String(L"\u0001DPAPI\u0001AAAAAAAA"), String(L"\u0001DPAPI\u0001not base64!")})
  {
    // The first three texts come from the saved block and are already scrambled, so they go back
    // unchanged.
    StoreBlock(true, {stored[0], stored[1], stored[2], broken});
    TVYRWebSettings::ConfigLoad(FConfig);
    EXPECT_TRUE(TVYRWebProxyInfo::Create(L"proxy", L"3128", L"user", L"") == TVYRWebSettings::ProxyInfo());
  }

  // An empty password stores an empty text.
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"proxy", L"", L"", L""));
  TVYRWebSettings::ConfigSave(FConfig);
  // No protected form is made for an empty password, which is also why the block of default
  // settings ends in plain zero bytes.
  EXPECT_EQ(L"", StoredTexts()[3]);
}
