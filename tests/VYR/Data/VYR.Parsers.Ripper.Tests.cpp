/*
 * Exercises the text-extraction rules: cutting between tags, turning markup into text, reshaping
 * through expressions, and chaining. Each rule takes a text and yields a list of pieces, and a
 * rule built on a previous one works on what that one yields. The last rule owns the rules before
 * it, so the tests free only the outermost. Lifetime is checked through a counter that the tests
 * share and reset before use.
 */
#include "TestUtils.h"
#include "VYR.Parsers.Ripper.h"

#include <vector>

namespace
{
// The list from ExtractEx belongs to the caller, so the guard frees it once its strings are copied
// into the vector.
std::vector<String> Pieces(TVYRRipperRule* ARule, const String& AText)
{
  TFreeGuard<TVYRListOfString> list(ARule->ExtractEx(AText));
  std::vector<String> result;
  for (int32_t i = 0; i < list->Count(); ++i)
    result.push_back(list->Items(i));
  return result;
}

std::string Show(const std::vector<String>& AList)
{
  std::string r;
  for (const String& s : AList)
    r += "'" + U8(s) + "' ";
  return r;
}

// Counts the rules of its kind that are alive, to see a chain freed through its last rule.
class TCountedRule : public TVYRRipperRule
{
  VYR_CLASS(TCountedRule, TVYRRipperRule)
public:
  // Static, so it outlives each test; a test that reads it sets it to 0 first, or objects counted
  // elsewhere would spoil its numbers.
  static inline int32_t Alive = 0;
  explicit TCountedRule(TVYRRipperRule* APrevious = nullptr) : TVYRRipperRule(APrevious) { ++Alive; }
  ~TCountedRule() override { --Alive; }
};
} // namespace

VYR_IMPLEMENT_CLASS(TCountedRule, TVYRRipperRule)

TEST(RipperAiming, CutsTheTextBetweenTags)
{
  const TVYRRipperRuleAimingByTagsOptions none;
  // Options decide which end tag counts. In "(a(b)c)" the first ")" after the begin tag gives
  // "a(b", while ratConstrictionMode takes the last ")" and gives "a(b)c". Tags joined by "|" are
  // applied in turn, each pair narrowing the text for the next.
  struct TCase
  {
    const Char* Begin;
    const Char* End;
    TVYRRipperRuleAimingByTagsOptions Options;
    const Char* Text;
    std::vector<String> Expected;
  } cases[] = {
      {L"a", L"c", none, L"xabcx", {L"b"}},
      {L"a", L"c", {ratMultipleTargets}, L"abcabc", {L"b", L"b"}},
      {L"<b>", L"</b>", {ratCaseInsensitive}, L"<B>x</B>", {L"x"}},
      {L"<b>", L"</b>", none, L"<B>x</B>", {}},
      {L"(", L")", none, L"(a(b)c)", {L"a(b"}},
      {L"(", L")", {ratConstrictionMode}, L"(a(b)c)", {L"a(b)c"}},
      {L"<table>|<td>", L"</table>|</td>", none, L"<table><tr><td>X</td></tr></table>", {L"X"}},
      // Each pair searches inside the window of the pair before it.
      {L"<table>|<td>", L"</table>|</td>", none, L"<td>Y</td><table><tr></tr></table>", {}},
      {L"q", L"c", none, L"xabcx", {}},
      {L"a", L"q", none, L"xabcx", {}},
      // A begin tag at the very end leaves no room for the end tag.
      {L"x", L"", none, L"abx", {}},
      // An empty first begin tag: each pass starts after the previous one, then it stops.
      {L"", L"x", {ratMultipleTargets}, L"axbx", {L"a", L""}},
      {L"", L"", {ratMultipleTargets}, L"abc", {L""}},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TVYRRipperRule> rule(New<TVYRRipperRuleAimingByTags>(c.Begin, c.End, c.Options));
    EXPECT_EQ(c.Expected, Pieces(rule.Get(), c.Text)) << U8(c.Begin) << " / " << U8(c.End) << " over " << U8(c.Text) << ": "
                                                    << Show(Pieces(rule.Get(), c.Text));
  }
}

TEST(RipperAiming, ExtractGivesTheFirstPieceOrNothing)
{
  TFreeGuard<TVYRRipperRule> rule(New<TVYRRipperRuleAimingByTags>(L"[", L"]", TVYRRipperRuleAimingByTagsOptions{ratMultipleTargets}));
  EXPECT_EQ(L"one", rule->Extract(L"[one][two]"));
  EXPECT_EQ(L"", rule->Extract(L"no brackets"));
}

TEST(RipperAiming, FindStaysInsideTheWindow)
{
  // Positions count from 1, both window ends are included, and 0 means not found. The last
  // argument searches from the end: "c" in "abcabc" is then found at 6, or at 3 when the window
  // stops at 5.
  EXPECT_EQ(3, TVYRRipperRuleAimingByTags::Find(L"c", L"abcabc", 1, 6, false));
  EXPECT_EQ(6, TVYRRipperRuleAimingByTags::Find(L"c", L"abcabc", 1, 6, true));
  EXPECT_EQ(3, TVYRRipperRuleAimingByTags::Find(L"c", L"abcabc", 1, 5, true));
  // The whole match must fit: "bc" covers 5 to 6, but the window ends at 5. A start of 0 or a
  // reversed window finds nothing, and an empty tag matches at the start.
  EXPECT_EQ(0, TVYRRipperRuleAimingByTags::Find(L"bc", L"abcabc", 4, 5, false));
  EXPECT_EQ(0, TVYRRipperRuleAimingByTags::Find(L"a", L"abc", 0, 3, false));
  EXPECT_EQ(0, TVYRRipperRuleAimingByTags::Find(L"a", L"abc", 3, 2, false));
  EXPECT_EQ(2, TVYRRipperRuleAimingByTags::Find(L"", L"abc", 2, 3, false));
  EXPECT_EQ(0, TVYRRipperRuleAimingByTags::Find(L"abcd", L"abc", 1, 10, true));
}

TEST(RipperRemoveHtmlTags, TurnsMarkupIntoText)
{
  struct TCase
  {
    const Char* Text;
    const Char* Expected;
  } cases[] = {
      {L"a<br/>b", L"a\r\nb"},
      {L"a<BR>b", L"a\r\nb"},
      {L"x&amp;y", L"x&y"},
      {L"\\u0041", L"A"},
      {L"\\u00e9t\\u00E9", L"\u00e9t\u00e9"},
      {L"\\u00g1", L"\\u00g1"},
      {L"a\\nb", L"a\r\nb"},
      {L"a\\b", L"a\\b"},
      {L"keep <i", L"keep"},
      {L"<p>one\r\ntwo</p>", L"onetwo"},
      {L"  <b>bold</b> text \t", L"bold text"},
      {L"\\u00", L"\\u00"},
  };
  TFreeGuard<TVYRRipperRule> rule(New<TVYRRipperRuleRemoveHtmlTags>());
  for (const TCase& c : cases)
    EXPECT_EQ(String(c.Expected), rule->Extract(c.Text)) << U8(c.Text);
}

TEST(RipperExpression, ReshapesEveryString)
{
  TFreeGuard<TVYRRipperRule> rule(
      New<TVYRRipperRuleExpression>(L"%Up(%Value)", New<TVYRRipperRuleAimingByTags>(L"<", L">", TVYRRipperRuleAimingByTagsOptions{ratMultipleTargets})));
  // The previous rule yields two strings here, and the expression runs once for each, keeping
  // their order.
  EXPECT_EQ((std::vector<String>{L"ABC", L"\u00c9T\u00c9"}), Pieces(rule.Get(), L"<abc> and <\u00e9t\u00e9>"));

  TFreeGuard<TVYRRipperRule> trim(New<TVYRRipperRuleExpression>(L"[%StrTrim(%Value)]"));
  EXPECT_EQ(L"[x y]", trim->Extract(L"  x y  "));
}

TEST(RipperExpression, ValueMacroIsHidden)
{
  bool listed = false;
  int32_t count = 0;
  TVYRRipperRuleExpressions::Instance()->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo*) {
    ++count;
    listed |= AText.find(L"Value") != String::npos;
  });
  // Without this check the test would also pass if the enumeration never called back.
  EXPECT_GT(count, 0);
  EXPECT_FALSE(listed);
}

TEST(RipperExpression, SyntaxErrorRaisesFromTheConstructorAndFreesTheChain)
{
  TCountedRule::Alive = 0;
  // The inner rule exists before the outer constructor raises, and the caller gets no object to
  // free, so the count returns to 0 only if the failed construction releases it.
  EXPECT_THROW(New<TVYRRipperRuleExpression>(L"%Nope(%Value)", New<TCountedRule>()), EVYRExpressionCompiler);
  EXPECT_EQ(0, TCountedRule::Alive);
}

TEST(RipperChain, LastRuleOwnsTheChain)
{
  TCountedRule::Alive = 0;
  TVYRRipperRule* chain = New<TCountedRule>(New<TCountedRule>(New<TCountedRule>()));
  EXPECT_EQ(3, TCountedRule::Alive);
  EXPECT_EQ(L"x", chain->Extract(L"x"));
  // One Free on the outermost rule must bring all three down.
  chain->Free();
  EXPECT_EQ(0, TCountedRule::Alive);
}
