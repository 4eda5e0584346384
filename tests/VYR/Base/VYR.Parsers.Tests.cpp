/*
 * Checks how text is split into words, delimiters, quote characters and quoted strings, along with
 * line and field extraction, unquoting and case-free token comparison. Many of the tokenizer tests
 * go through the Tokens helpers, which run a parser to its end and turn each token into a text and
 * kind pair. A token is a pointer and a length into the caller's text, not a copy, so that text
 * must outlive it. The extraction functions move a position and a remaining count that the caller
 * passes by reference and hands on to the next call.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "VYR.Parsers.h"
#include "VYR.Classes.Collections.h"

#include <vector>

namespace
{
// An owning copy of a token, so that results can be compared after the parser and its text are
// gone.
struct TTok
{
  String Text;
  int32_t Kind;
  bool operator==(const TTok& R) const { return Text == R.Text && Kind == R.Kind; }
};

// The test framework finds this through the argument's namespace and uses it to print tokens when
// a comparison fails.
std::ostream& operator<<(std::ostream& AOut, const TTok& T)
{
  return AOut << "(" << U8(T.Text) << ", " << T.Kind << ")";
}

std::vector<TTok> Tokens(TVYRParser* AParser, const String& AText)
{
  AParser->Initialize(AText);
  std::vector<TTok> r;
  TVYRParserToken t;
  while (AParser->GetToken(t))
    r.push_back({t.ToString(), t.TokenType});
  EXPECT_EQ(nullptr, t.Data) << "the token is empty after the end";
  return r;
}

std::vector<TTok> Tokens(const String& AText, bool ASkipDelimiters = true, bool AQuoted = false, bool AUnquote = true)
{
  TVYRParser* p = New<TVYRParser>();
  TFreeGuard<TVYRParser> guard(p);
  p->SetSkipDelimiters(ASkipDelimiters);
  p->SetQuotedTextAsSingleTokens(AQuoted);
  p->SetQuotedTextAsSingleTokensUnquote(AUnquote);
  return Tokens(p, AText);
}

constexpr int32_t W = TVYRParser::ttWord, D = TVYRParser::ttDelimiter, Q = TVYRParser::ttQuote, S = TVYRParser::ttQuotedString;
} // namespace

TEST(Tokenizer, DefaultsGiveWordsAndQuoteCharacters)
{
  EXPECT_EQ((std::vector<TTok>{{L"a", W}, {L"b", W}}), Tokens(L"a, b"));
  EXPECT_EQ((std::vector<TTok>{{L"a", W}, {L",", D}, {L"b", W}}), Tokens(L"a, b", false)) << "the space is still skipped";
  // The underscore and the dot are default delimiters, so this name splits into three words.
  EXPECT_EQ((std::vector<TTok>{{L"file", W}, {L"name", W}, {L"mp3", W}}), Tokens(L"file_name.mp3"));
  // Quotes are in the delimiter set too, but the quote rule comes first.
  EXPECT_EQ((std::vector<TTok>{{L"\"", Q}, {L"x", W}, {L"\"", Q}}), Tokens(L"\"x\""));
  // The angle quotes vanish like delimiters and give no quote token, while the accented letters
  // stay inside their word. The tab separates as a space does.
  EXPECT_EQ((std::vector<TTok>{{L"un", W}, {L"\u00E9t\u00E9", W}, {L"x", W}}), Tokens(L"\u00ABun\u00BB \u00E9t\u00E9\tx"));
  EXPECT_TRUE(Tokens(L"").empty());
  EXPECT_TRUE(Tokens(L" ,;. \r\n").empty());
}

namespace
{
// Reads nothing at a "#": a descendant that knows no token there.
class TStuckParser : public TVYRParser
{
public:
  bool FetchToken(const Char*& APosition, int32_t& ARemaining, TVYRParserToken& AToken) override
  {
    if (ARemaining > 0 && *APosition == L'#')
      return false;
    return TVYRParser::FetchToken(APosition, ARemaining, AToken);
  }
};
} // namespace

// A token that a descendant neither reads nor gives ends the scan instead of being asked for
// again and again.
TEST(Tokenizer, AFetchThatReadsNothingEndsTheScan)
{
  auto* p = New<TStuckParser>();
  auto* tokens = new std::vector<TTok>(); // left to a worker that does not end
  // On a time-out the assertion leaves the test here, skipping the delete and the Free below, so a
  // worker that is still running keeps valid memory. The pointers are captured by value for the
  // same reason.
  ASSERT_TRUE(FinishesWithin(10000, [p, tokens] { *tokens = Tokens(p, L"a #b"); }));
  EXPECT_EQ((std::vector<TTok>{{L"a", W}}), *tokens);
  delete tokens;
  p->Free();
}

TEST(Tokenizer, QuotedTextAsSingleTokens)
{
  EXPECT_EQ((std::vector<TTok>{{L"x y", S}, {L"z", W}}), Tokens(L"\"x y\" z", true, true));
  // Without unquoting, the token's text keeps both quote characters.
  EXPECT_EQ((std::vector<TTok>{{L"\"x y\"", S}, {L"z", W}}), Tokens(L"\"x y\" z", true, true, false));
  // Unclosed: the quote alone, then the text after it as usual.
  EXPECT_EQ((std::vector<TTok>{{L"\"", Q}, {L"x", W}, {L"y", W}}), Tokens(L"\"x y", true, true));
  // A quote closes only with the same character.
  EXPECT_EQ((std::vector<TTok>{{L"a\"b", S}}), Tokens(L"'a\"b'", true, true));

  TVYRParser* p = New<TVYRParser>();
  TFreeGuard<TVYRParser> guard(p);
  p->SetQuotedTextAsSingleTokens(true);
  const String text = L"\"\"";
  // Fetches directly with a cursor of its own. An empty quoted string has length 0, so the return
  // value is what tells it from the end of the text: the first call takes both characters and
  // returns true, the second finds nothing left.
  const Char* pos = text.data();
  int32_t remaining = 2;
  TVYRParserToken t;
  t.Reset();
  EXPECT_TRUE(p->FetchToken(pos, remaining, t)) << "an empty quoted string is still a token";
  EXPECT_EQ(S, t.TokenType);
  EXPECT_EQ(0, t.DataLength);
  EXPECT_EQ(0, remaining);
  EXPECT_FALSE(p->FetchToken(pos, remaining, t));
}

TEST(Tokenizer, SetsForOneCallAndCallerBuffers)
{
  TVYRParser* p = New<TVYRParser>(L", ", L"", L" ");
  TFreeGuard<TVYRParser> guard(p);
  const Char buffer[] = L"a b,c;d";
  // The count is 7 characters, without the terminating null.
  p->Initialize(buffer, 7);
  TVYRParserToken t;
  ASSERT_TRUE(p->GetToken(t));
  EXPECT_EQ(L"a", t.ToString());
  EXPECT_EQ(buffer, t.Data) << "tokens point into the caller's buffer";
  ASSERT_TRUE(p->GetToken(t, L";"));
  EXPECT_EQ(L"b,c", t.ToString()) << "the comma is no delimiter for this call";
  EXPECT_EQ(L", ", p->Delimiters()) << "restored";
  // The semicolon that ended the last token was not consumed. With all three sets empty nothing
  // splits the text, so the rest comes as one word.
  ASSERT_TRUE(p->GetToken(t, L"", L"", L""));
  EXPECT_EQ(L";d", t.ToString());
  EXPECT_EQ(L" ", p->Spaces());
  EXPECT_FALSE(p->GetToken(t));

  // A descendant's skip rule that raises leaves the sets restored too.
  struct TRaising : TVYRParser
  {
    bool ShouldSkipToken(const TVYRParserToken&) override { throw EAbort(L"stop"); }
  };
  TRaising r;
  r.Initialize(L"x");
  ExpectRaises<EAbort>([&] { r.GetToken(t, L"x", L"y", L"z"); }, L"stop");
  EXPECT_EQ(TVYRParser::DefaultDelimiters, r.Delimiters());
  EXPECT_EQ(TVYRParser::DefaultQuotes, r.Quotes());
  EXPECT_EQ(TVYRParser::DefaultSpaces, r.Spaces());
  EXPECT_EQ(39u, TVYRParser::DefaultDelimiters.size());
}

TEST(Tokenizer, TokenComparison)
{
  const String text = L"Hello";
  TVYRParserToken t{nullptr, text.data(), 5, TVYRParser::ttWord};
  EXPECT_TRUE(t.Compare(L"Hello", false));
  EXPECT_FALSE(t.Compare(L"hello", false));
  EXPECT_TRUE(t.Compare(L"hELLO", true));
  // Compare needs equal lengths; a mere prefix is a matter for StartsWith.
  EXPECT_FALSE(t.Compare(L"Hell", true));
  EXPECT_TRUE(t.StartsWith(L"he", true));
  EXPECT_FALSE(t.StartsWith(L"he", false));
  // A prefix longer than the token must fail without reading past its 5 characters, as a token
  // need not be null-terminated.
  EXPECT_FALSE(t.StartsWith(L"Hello!", false));
  EXPECT_TRUE(t.StartsWith(L"", false));
}

TEST(Tokenizer, ExtractLineAndString)
{
  const String text = L"a\r\n\r\nb";
  const Char* pos = text.data();
  int32_t remaining = static_cast<int32_t>(text.size());
  TVYRParserToken t;
  ASSERT_TRUE(vyExtractLine(pos, remaining, t));
  EXPECT_EQ(L"a", t.ToString());
  // False stands for an empty line as well as for the end, so a loop has to test the remaining
  // count. Of the 6 characters, the first call takes 3 and this one the 2 of the second line
  // break, leaving 1.
  EXPECT_FALSE(vyExtractLine(pos, remaining, t)) << "an empty line";
  EXPECT_EQ(1, remaining) << "the empty line is consumed";
  ASSERT_TRUE(vyExtractLine(pos, remaining, t));
  EXPECT_EQ(L"b", t.ToString());
  EXPECT_FALSE(vyExtractLine(pos, remaining, t));

  // A lone CR and a lone LF end lines as well; a CR at the very end is consumed.
  const String mixed = L"x\ry\nz\r";
  pos = mixed.data();
  remaining = static_cast<int32_t>(mixed.size());
  std::vector<String> lines;
  // Were the final CR left unread, remaining would stay at 1 and this loop would never end.
  while (remaining > 0)
    if (vyExtractLine(pos, remaining, t))
      lines.push_back(t.ToString());
  EXPECT_EQ((std::vector<String>{L"x", L"y", L"z"}), lines);

  const String csv = L"a;;b";
  pos = csv.data();
  remaining = 4;
  ASSERT_TRUE(vyExtractString(pos, remaining, t, L';'));
  EXPECT_EQ(L"a", t.ToString());
  // The empty field gives false, yet its separator is consumed; otherwise the next call could not
  // reach b.
  EXPECT_FALSE(vyExtractString(pos, remaining, t, L';'));
  ASSERT_TRUE(vyExtractString(pos, remaining, t, L';'));
  EXPECT_EQ(L"b", t.ToString());
  EXPECT_EQ(0, remaining);

  int32_t head, tail;
  // The start marker matches without regard to case. Positions count from 1: the start marker is
  // at 1 and the end marker, after 4 characters, at 5.
  EXPECT_EQ(L"x", vyExtractString(L"<b>x</b>", L"<B>", L"</b>", head, tail));
  EXPECT_EQ(1, head);
  EXPECT_EQ(5, tail);
  // A missing end marker gives an empty text and a tail of 0, whereas an empty end marker, used
  // below, takes everything to the end.
  EXPECT_EQ(L"", vyExtractString(L"<b>x", L"<B>", L"</b>", head, tail));
  EXPECT_EQ(0, tail);
  EXPECT_EQ(L"x</b>", vyExtractString(L"<b>x</b>", L"<b>", L""));
  EXPECT_EQ(L"", vyExtractString(L"x</b>", L"<b>", L""));
}

TEST(Tokenizer, Unquote)
{
  struct TCase
  {
    String Text;
    bool Result;
    String After;
  };
  // A lone quote is the first and last character at once and must not count as a pair. Where the
  // result is false, the text stays as it was.
  const TCase cases[] = {
      {L"\"abc\"", true, L"abc"},
      {L"'abc'", true, L"abc"},
      {L"\"\"", true, L""},
      {L"\"abc'", false, L"\"abc'"},
      {L"\"", false, L"\""},
      {L"abc", false, L"abc"},
      {L"", false, L""},
  };
  for (const TCase& c : cases)
  {
    String s = c.Text;
    EXPECT_EQ(c.Result, vyUnquot(s)) << U8(c.Text);
    EXPECT_EQ(c.After, s) << U8(c.Text);
    // Built on c.Text because the call above may already have changed s; both overloads thus start
    // from the same text.
    TVYRParserToken t{nullptr, c.Text.data(), static_cast<int32_t>(c.Text.size()), 0};
    EXPECT_EQ(c.Result, vyUnquot(t)) << U8(c.Text);
    EXPECT_EQ(c.After, t.ToString()) << U8(c.Text);
  }
}

TEST(Tokenizer, TokenCompareFoldsAsciiOnly)
{
  EXPECT_TRUE(vyCompareTokens(L"Abc", L"aBC"));
  EXPECT_FALSE(vyCompareTokens(L"\u00E9", L"\u00C9"));
  EXPECT_FALSE(vyCompareTokens(L"abc", L"abcd"));
  // These two characters differ by 0x20, the same distance as between upper and lower case, so
  // folding by that bit alone would wrongly match them.
  EXPECT_FALSE(vyCompareTokens(L"[", L"{")) << "only letters fold";
  const String b = L"ABCD";
  // The length decides, not a terminator: the same buffer matches with 3 characters and fails with
  // 4.
  EXPECT_TRUE(vyCompareTokens(L"abc", b.data(), 3));
  EXPECT_FALSE(vyCompareTokens(L"abc", b.data(), 4));

  TVYRTokenComparer* comparer = New<TVYRTokenComparer>();
  TComPtr<IEqualityComparer<String>> keep(comparer);
  EXPECT_TRUE(comparer->Equals(L"Volume", L"VOLUME"));
  // Keys that compare equal must hash equally, or a dictionary lookup with other letter case would
  // miss them.
  EXPECT_EQ(comparer->GetHashCode(L"Volume"), comparer->GetHashCode(L"VOLUME"));
  EXPECT_NE(comparer->GetHashCode(L"\u00E9"), comparer->GetHashCode(L"\u00C9"));
  // The ELF hash: "AB" is (0x41 << 4) + 0x42.
  EXPECT_EQ(0x452, comparer->GetHashCode(L"ab"));
  EXPECT_EQ(0, comparer->GetHashCode(L""));

  // Dictionaries key on tokens through it.
  TVYRDictionary<String, int32_t>* d = New<TVYRDictionary<String, int32_t>>(comparer);
  // Declared after keep and so destroyed before it: the comparer is still held while the
  // dictionary goes.
  TFreeGuard<TVYRDictionary<String, int32_t>> guard(d);
  d->Add(L"Sum", 1);
  int32_t v = 0;
  EXPECT_TRUE(d->TryGetValue(L"SUM", v));
  EXPECT_EQ(1, v);
}
