#include "TestUtils.h"
#include "BoundedRun.h"
#include "WUZ.Utils.h"
#include "VYR.Utils.Strings.h"

#include <chrono>
#include <memory>

namespace
{
// Runs the tests with a code page of their choice and puts the process's back.
struct TCodePageFixture : ::testing::Test
{
  int32_t Saved = DefaultCodePage;
  void TearDown() override { DefaultCodePage = Saved; }

  static String Decode(const std::string& ABytes) { return TWUZTagsEncoding::ASCIIOrUTF8ToString(ABytes); }
};

std::string Hex(std::initializer_list<uint8_t> ABytes)
{
  return std::string(ABytes.begin(), ABytes.end());
}
} // namespace

TEST_F(TCodePageFixture, CodePageKindFollowsDefaultCodePage)
{
  struct
  {
    int32_t CodePage;
    uint8_t Kind;
  } cases[] = {{1252, TWUZTagsEncoding::SingleByteLocale}, {1251, TWUZTagsEncoding::CyrillicLocale},
      {932, TWUZTagsEncoding::MultiByteLocale}, {65001, TWUZTagsEncoding::MultiByteLocale},
      {1250, TWUZTagsEncoding::SingleByteLocale}, {99999, TWUZTagsEncoding::SingleByteLocale}};
  for (const auto& c : cases)
  {
    DefaultCodePage = c.CodePage;
    EXPECT_EQ(c.Kind, TWUZTagsEncoding::CurrentLocale()) << c.CodePage;
    // The cached kind answers until the code page changes.
    EXPECT_EQ(c.Kind, TWUZTagsEncoding::CurrentLocale()) << c.CodePage;
  }
  // 0 is the system ANSI code page (1252 in the test locale).
  DefaultCodePage = 0;
  EXPECT_EQ(GetACP() == 1251 ? TWUZTagsEncoding::CyrillicLocale : TWUZTagsEncoding::SingleByteLocale,
      TWUZTagsEncoding::CurrentLocale());
}

TEST_F(TCodePageFixture, Utf8AndTwiceEncodedUtf8)
{
  for (int32_t codePage : {0, 1251, 932})
  {
    DefaultCodePage = codePage;
    EXPECT_EQ(L"Caf\u00E9", Decode(Hex({0x43, 0x61, 0x66, 0xC3, 0xA9}))) << codePage;
    EXPECT_EQ(L"Caf\u00E9", Decode(Hex({0x43, 0x61, 0x66, 0xC3, 0x83, 0xC2, 0xA9}))) << codePage;
    EXPECT_EQ(L"\u041F\u0440\u0438\u0432\u0435\u0442", Decode(vyStringToUtf8(L"\u041F\u0440\u0438\u0432\u0435\u0442")));
    EXPECT_EQ(L"plain ascii", Decode("plain ascii"));
    EXPECT_EQ(L"", Decode(""));
  }
}

TEST_F(TCodePageFixture, SingleByteTextsOfTheSystemCodePage)
{
  ASSERT_EQ(1252u, GetACP()) << "the tests run in a locale with ANSI code page 1252";
  DefaultCodePage = 0;
  struct
  {
    std::string Bytes;
    const wchar_t* Text;
  } cases[] = {
      {Hex({0x43, 0x61, 0x66, 0xE9}), L"Caf\u00E9"},
      {Hex({0x80, 0x31, 0x30}), L"\u20AC10"},
      // A word of two is too weak a sign: the bytes stay Latin-1 units.
      {Hex({0x80, 0x31}), L"\u0080" L"1"},
      {Hex({0x80, 0x31, 0x20, 0x9C, 0x75, 0x76, 0x72, 0x65}), L"\u20AC" L"1 \u0153uvre"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Text, Decode(c.Bytes));
  // Another single-byte code page decodes in that code page, as every 8-bit tag text does.
  DefaultCodePage = 1250;
  EXPECT_EQ(L"\u0141\u00F3d\u017A", Decode(Hex({0xA3, 0xF3, 0x64, 0x9F})));
}

TEST_F(TCodePageFixture, CyrillicRecovery)
{
  DefaultCodePage = 1251;
  struct
  {
    std::string Bytes;
    const wchar_t* Text;
  } cases[] = {
      {Hex({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}), L"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {Hex({0xA5, 0xE0, 0xEA}), L"\u0490\u0430\u043A"},
      {Hex({0xE3, 0xB4, 0xE0, 0xE4, 0xE8}), L"\u0433\u0491\u0430\u0434\u0438"},
      // Latin letters other than i keep the word Latin-1.
      {Hex({0xCF, 0x74, 0x65, 0x73, 0x74}), L"\u00CFtest"},
      // "i" may stand in a Cyrillic word (Ukrainian, Belarusian).
      {Hex({0xEF, 0x69, 0xE2}), L"\u043Fi\u0432"},
      {Hex({0xC4, 0xE0, 0x20, 0x28, 0xED, 0xE5, 0xF2, 0x29}), L"\u0414\u0430 (\u043D\u0435\u0442)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Text, Decode(c.Bytes));
  EXPECT_TRUE(TWUZTagsEncoding::IsCyrilic(L"\u00CF\u00F0i", 3));
  EXPECT_FALSE(TWUZTagsEncoding::IsCyrilic(L"\u00CFt", 2));
  EXPECT_FALSE(TWUZTagsEncoding::IsCyrilic(L"", 0));
}

TEST_F(TCodePageFixture, MultiByteCodePageDecodesWhole)
{
  DefaultCodePage = 932;
  EXPECT_EQ(L"\u65E5\u672C", Decode(Hex({0x93, 0xFA, 0x96, 0x7B})));
  EXPECT_EQ(L"\u65E5\u672C", TWUZTagsEncoding::Validate(Hex({0x93, 0xFA, 0x96, 0x7B})));
}

TEST(WUZTagsEncoding, ExtendedAscii)
{
  EXPECT_FALSE(TWUZTagsEncoding::IsExtendedASCII16(L"", 0));
  EXPECT_FALSE(TWUZTagsEncoding::IsExtendedASCII16(L"abc", 3));
  EXPECT_TRUE(TWUZTagsEncoding::IsExtendedASCII16(L"ab\u00FF", 3));
  EXPECT_FALSE(TWUZTagsEncoding::IsExtendedASCII16(L"\u00E9\u0100", 2));
}

TEST(WUZMetaDataResolver, ProcessTitlesAndArtists)
{
  struct
  {
    const wchar_t* Title;
    const wchar_t* Artists;
    const wchar_t* NewTitle;
    const wchar_t* NewArtists;
  } cases[] = {
      {L"Song (feat. X)", L"A", L"Song", L"A;X"},
      {L"Song [Bonus Track]", L"A", L"Song", L"A"},
      {L"Song (Exclusive Mix)", L"", L"Song", L""},
      {L"Song", L"A & B feat. C", L"Song", L"A;B;C"},
      {L"Song", L"A feat. B feat. C", L"Song", L"A;B;C"},
      {L"Song", L"A;a", L"Song", L"A"},
      {L"Song", L" A ; ;B ", L"Song", L"A;B"},
      {L"A FEAT. B - Song", L"", L"Song", L"A;B"},
      {L"Song ft. Y", L"A", L"Song", L"A;Y"},
      {L"Song [featuring Y & Z]", L"A", L"Song", L"A;Y;Z"},
      {L"\u041F\u0435\u0441\u043D\u044F (\u041F\u0440\u0438 \u0443\u0447\u0430\u0441\u0442\u0438\u0438 X)", L"",
          L"\u041F\u0435\u0441\u043D\u044F", L"X"},
      {L"\u041F\u0435\u0441\u043D\u044F \u043F\u0440\u0438 \u0443\u0447. Y", L"A", L"\u041F\u0435\u0441\u043D\u044F",
          L"A;Y"},
      {L"Left", L"A, B & C", L"Left", L"A;B & C"},
  };
  for (const auto& c : cases)
  {
    String title = c.Title;
    String artists = c.Artists;
    TWUZMetaDataResolver::Process(title, artists);
    EXPECT_EQ(c.NewTitle, title) << U8(c.Title) << " / " << U8(c.Artists);
    EXPECT_EQ(c.NewArtists, artists) << U8(c.Title) << " / " << U8(c.Artists);
  }
}

TEST(WUZMetaDataResolver, SplitArtists)
{
  struct
  {
    const wchar_t* Text;
    const wchar_t* Artists;
  } cases[] = {
      {L"A AND B", L"A AND B"},
      {L"A and B and C", L"A;B;C"},
      // The delimiter is chosen exactly, then cut at ignoring case.
      {L"A and B AND C", L"A;B;C"},
      {L"A \u00D7 B", L"A;B"},
      {L"A, B & C", L"A;B & C"},
      {L"A, a, , B", L"A;B"},
      {L"  ", L""},
  };
  for (const auto& c : cases)
  {
    auto* list = New<TVYRStringList>();
    TFreeGuard guard(list);
    TWUZMetaDataResolver::SplitArtists(c.Text, list);
    EXPECT_EQ(c.Artists, list->GetDelimitedText(L";", false)) << U8(c.Text);
  }
}

TEST(WUZMetaDataResolver, ApplyRegExprHandsGroupsOver)
{
  std::vector<String> seen;
  TWUZMetaDataResolver::THandler handler;
  handler.Callback = [&](const String& AValue) { seen.push_back(AValue); };
  String text = L"x feat. y\nz FT. w";
  TWUZMetaDataResolver::ApplyRegExpr(text, L"(?<data>.*) \\b(feat\\.|ft\\.)(?<data2>.*)", &handler);
  EXPECT_EQ(L"\n", text);
  EXPECT_EQ((std::vector<String>{L"x", L" y", L"z", L" w"}), seen);
  // Without "data2" only "data" is delivered.
  seen.clear();
  text = L"a (feat. b)";
  TWUZMetaDataResolver::ApplyRegExpr(text, L" ?\\((feat\\.)(?<data>[^)]*)\\)", &handler);
  EXPECT_EQ(L"a", text);
  EXPECT_EQ((std::vector<String>{L" b"}), seen);
  // A pattern without "data" hands nothing over and still removes its matches.
  seen.clear();
  text = L"Song [Bonus Track] (Exclusive Mix)";
  TWUZMetaDataResolver::ApplyRegExpr(text, L" (\\(|\\[).*?(exclusive|bonus)[^)\\]]*(\\)|\\])", &handler);
  EXPECT_EQ(L"Song", text);
  EXPECT_TRUE(seen.empty());
}

namespace
{
// Process on a worker with a time limit, so that a resolver that runs away fails the test; the
// texts stay with the worker when it does not end.
struct TResolved
{
  String Title, Artists;
};
bool ProcessWithin(DWORD ATimeoutMs, TResolved& AValues)
{
  auto values = std::make_shared<TResolved>(AValues);
  if (!FinishesWithin(ATimeoutMs, [values] { TWUZMetaDataResolver::Process(values->Title, values->Artists); }))
    return false;
  AValues = *values;
  return true;
}
} // namespace

TEST(WUZMetaDataResolver, LongTitlesReturn)
{
  // Titles from the record are short, but Process is public: any length returns in time (a
  // second or so on a loaded machine; a matcher or a recursion that blew up would take far
  // longer), and a long text keeps its words when nothing can be resolved.
  constexpr DWORD Bound = 30000;
  const String plain(20000, L'a');
  TResolved values{plain, L"A"};
  ASSERT_TRUE(ProcessWithin(Bound, values));
  EXPECT_EQ(plain, values.Title);
  EXPECT_EQ(L"A", values.Artists);

  // Only the first "ft " is a featuring: the title ends before it, and the rest, in which no
  // "ft " follows a blank, is one artist.
  String brackets, featured = L"(ft";
  for (int i = 0; i < 4000; ++i)
    brackets += L" (ft ";
  for (int i = 1; i < 3999; ++i)
    featured += L"  (ft";
  values = {brackets, L""};
  ASSERT_TRUE(ProcessWithin(Bound, values));
  EXPECT_EQ(L" (", values.Title);
  EXPECT_EQ(featured.size(), values.Artists.size());
  EXPECT_TRUE(featured == values.Artists);

  values = {L"Song", L""};
  for (int i = 0; i < 3000; ++i)
    values.Artists += L"x ft ";
  values.Artists += L"y";
  ASSERT_TRUE(ProcessWithin(Bound, values));
  EXPECT_EQ(L"x;y", values.Artists);
}
