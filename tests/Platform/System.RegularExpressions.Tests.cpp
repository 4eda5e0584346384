#include "TestUtils.h"
#include "System.RegularExpressions.h"

TEST(PlatformRegEx, NamedGroupsAndPositions)
{
  TRegEx re(L"(?<data>.*) \\b(featuring |feat\\.|feat |ft |ft\\.)(?<data2>.*)", {roIgnoreCase});
  TMatch m = re.Match(L"Song FEAT. Someone Else");
  ASSERT_TRUE(m.Success());
  EXPECT_EQ(1, m.Index());
  EXPECT_EQ(23, m.Length());
  EXPECT_EQ(L"Song", m.Groups().Item(L"data").Value());
  EXPECT_EQ(L" Someone Else", m.Groups().Item(L"data2").Value());
  EXPECT_EQ(L"FEAT.", m.Groups().Item(2).Value());
  EXPECT_EQ(6, m.Groups().Item(2).Index());
  EXPECT_EQ(4, m.Groups().Count());
  // A name the pattern lacks is an error; TryGetNamedGroup only answers.
  ExpectRaises<ERegularExpressionError>([&] { m.Groups().Item(L"data3"); }, L"Invalid group name: data3");
  TGroup g;
  EXPECT_FALSE(m.Groups().TryGetNamedGroup(L"data3", g));
  // A group that took no part in the match.
  TMatch opt = TRegEx(L"a(?<x>b)?c").Match(L"zac");
  ASSERT_TRUE(opt.Success());
  EXPECT_EQ(2, opt.Index());
  EXPECT_FALSE(opt.Groups().Item(L"x").Success());
  EXPECT_EQ(0, opt.Groups().Item(L"x").Index());
  EXPECT_FALSE(TRegEx(L"x").Match(L"abc").Success());
  EXPECT_THROW(TRegEx(L"(?<data"), ERegularExpressionError);
  EXPECT_THROW(TRegEx(L"a)"), ERegularExpressionError);
}

TEST(PlatformRegEx, IgnoreCaseFoldsEveryScript)
{
  struct
  {
    const wchar_t* Pattern;
    const wchar_t* Input;
  } cases[] = {
      {L"при участии", L"Песня (При участии X)"},
      {L"ПРИ УЧ\\.", L"при уч. Y"},
      {L"[а-я]+ник", L"ПОНЕДЕЛЬНИК"},
      {L"straße", L"STRAßE"},
      {L"élan", L"ÉLAN"},
      {L"ωμέγα", L"ΩΜΈΓΑ"},
  };
  for (const auto& c : cases)
  {
    EXPECT_TRUE(TRegEx::IsMatch(c.Input, c.Pattern, {roIgnoreCase})) << U8(c.Pattern);
    EXPECT_FALSE(TRegEx::IsMatch(c.Input, c.Pattern, {})) << U8(c.Pattern);
  }
  // The resolver's own expression over a Cyrillic title.
  String title = L"Песня (При участии X)";
  TRegEx re(L" ?(\\(|\\[)(п-у |при уч\\.|при участии |уч\\.)(?<data>[^)]*)(\\)|\\])", {roIgnoreCase, roMultiLine});
  String data;
  String rest = re.Replace(title, [&](const TMatch& m) {
    data = m.Groups().Item(L"data").Value();
    return String();
  });
  EXPECT_EQ(L"Песня", rest);
  EXPECT_EQ(L"X", data);
}

TEST(PlatformRegEx, LongSubjectsNeverCrash)
{
  // The matcher keeps its backtracking state on the heap: a subject far longer than any title
  // matches, and a pathological one ends in an error, not in a stack overflow.
  String longTitle(20000, L'a');
  TRegEx feat(L"(?<data>.*) \\b(featuring |feat\\.|feat |ft |ft\\.)(?<data2>.*)", {roIgnoreCase, roMultiLine});
  EXPECT_FALSE(feat.IsMatch(longTitle));
  TMatch m = feat.Match(longTitle + L" feat. B");
  ASSERT_TRUE(m.Success());
  EXPECT_EQ(20000, static_cast<int32_t>(m.Groups().Item(L"data").Value().size()));
  EXPECT_TRUE(TRegEx(L"^[ab]*$").IsMatch(String(100000, L'b')));
  // A capture repeated 100,000 times exceeds the matcher's memory bound: an error, not a crash.
  EXPECT_THROW(TRegEx(L"^(a|b)*$").IsMatch(String(100000, L'b')), ERegularExpressionError);

  String hostile(30, L'a');
  hostile += L'!';
  bool matched = true;
  try
  {
    matched = TRegEx(L"^(a+)+$").IsMatch(hostile);
  }
  catch (const ERegularExpressionError&)
  {
    matched = false;
  }
  EXPECT_FALSE(matched);
}

TEST(PlatformRegEx, MatchesAndReplace)
{
  TRegEx digits(L"\\d+");
  TMatchCollection all = digits.Matches(L"a1b22c333");
  ASSERT_EQ(3, all.Count());
  EXPECT_EQ(L"22", all.Item(1).Value());
  EXPECT_EQ(4, all.Item(1).Index());
  ExpectRaises<ERegularExpressionError>([&] { all.Item(3); }, L"Index out of bounds (3)");
  EXPECT_EQ(L"a#b#c#", digits.Replace(L"a1b22c333", L"#"));
  EXPECT_EQ(L"a#b22c333", digits.Replace(L"a1b22c333", L"#", 1));
  EXPECT_EQ(L"a<1>b<22>c<333>", digits.Replace(L"a1b22c333", L"<$&>"));
  EXPECT_EQ(L"2014-12", TRegEx::Replace(L"12/2014", L"(?<m>\\d+)/(?<y>\\d+)", L"$+{y}-$1", {}));
  EXPECT_EQ(L"nothing", digits.Replace(L"nothing", L"#"));
  // Empty matches advance one character at a time and never repeat.
  EXPECT_EQ(L"-a-b-", TRegEx(L"x*").Replace(L"ab", L"-"));
  EXPECT_EQ(3, TRegEx(L"x*").Matches(L"ab").Count());
  EXPECT_EQ(0, TRegEx(L"x*", {roNotEmpty}).Matches(L"ab").Count());
  // A start position sees the character before it for word boundaries.
  EXPECT_FALSE(TRegEx(L"\\bcd").IsMatch(L"abcd", 3));
  EXPECT_TRUE(TRegEx(L"cd").IsMatch(L"abcd", 3));
  EXPECT_EQ(L"a\\.b\\*", TRegEx::Escape(L"a.b*"));
  EXPECT_TRUE(TRegEx(TRegEx::Escape(L"(1+1)*[x]")).IsMatch(L"=(1+1)*[x]="));
}

TEST(PlatformRegEx, LinesAndDots)
{
  String text = L"one\ntwo";
  EXPECT_FALSE(TRegEx(L"^two").IsMatch(text));
  EXPECT_TRUE(TRegEx(L"^two", {roMultiLine}).IsMatch(text));
  EXPECT_FALSE(TRegEx(L"one.two").IsMatch(text));
  EXPECT_TRUE(TRegEx(L"one.two", {roSingleLine}).IsMatch(text));
  EXPECT_TRUE(TRegEx(L"o n e # comment", {roIgnorePatternSpace}).IsMatch(text));
  // Multi-line removal of a remark on every line.
  EXPECT_EQ(L"A\nB", TRegEx(L" \\(bonus\\)$", {roMultiLine, roIgnoreCase}).Replace(L"A (Bonus)\nB (bonus)", L""));
}
