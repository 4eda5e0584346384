// Cleanup on error paths is a scope guard of System.SysUtils.h: the library's sources hold no
// catch (...) that only repeats a cleanup and rethrows, and no test of the exceptions in flight
// outside the guards themselves.
#include "TestUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr size_t npos = std::string::npos;

bool IsIdentChar(char C)
{
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

// The text with its comments and its string and character literals blanked; line breaks stay,
// so an offset still falls on its line.
std::string CodeOnly(const std::string& AText)
{
  std::string code = AText;
  const size_t n = code.size();
  auto blank = [&](size_t AFrom, size_t ATo) {
    for (size_t k = AFrom; k < ATo && k < n; ++k)
      if (code[k] != '\n')
        code[k] = ' ';
  };
  // The end of a quoted literal that opens at AFrom, escapes skipped.
  auto literalEnd = [&](size_t AFrom, char AQuote) {
    size_t k = AFrom + 1;
    while (k < n && code[k] != AQuote && code[k] != '\n')
      k += code[k] == '\\' ? 2 : 1;
    return std::min(k + 1, n);
  };
  for (size_t i = 0; i < n;)
  {
    const char c = code[i];
    const char next = i + 1 < n ? code[i + 1] : '\0';
    size_t end = i + 1;
    if (c == '/' && next == '/')
      end = code.find('\n', i) == npos ? n : code.find('\n', i);
    else if (c == '/' && next == '*')
      end = code.find("*/", i + 2) == npos ? n : code.find("*/", i + 2) + 2;
    else if (c == '"' && i > 0 && code[i - 1] == 'R' && (i < 2 || !IsIdentChar(code[i - 2]) || code[i - 2] == 'L' ||
                                                        code[i - 2] == 'u' || code[i - 2] == 'U' || code[i - 2] == '8'))
    {
      // A raw string: R"delimiter( ... )delimiter"
      const size_t open = code.find('(', i);
      const std::string close = ")" + code.substr(i + 1, open - i - 1) + "\"";
      end = open == npos || code.find(close, open) == npos ? n : code.find(close, open) + close.size();
    }
    else if (c == '"')
      end = literalEnd(i, '"');
    else if (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(code[i - 1])))) // not 1'000
      end = literalEnd(i, '\'');
    else
    {
      ++i;
      continue;
    }
    blank(i, end);
    i = end;
  }
  return code;
}

int LineAt(const std::string& AText, size_t AOffset)
{
  return 1 + static_cast<int>(std::count(AText.begin(), AText.begin() + static_cast<std::ptrdiff_t>(AOffset), '\n'));
}

size_t SkipSpaceForward(const std::string& ACode, size_t AAt)
{
  while (AAt < ACode.size() && std::isspace(static_cast<unsigned char>(ACode[AAt])))
    ++AAt;
  return AAt;
}

// The last non-space offset at or before AAt; npos when there is none.
size_t SkipSpaceBack(const std::string& ACode, size_t AAt)
{
  for (size_t k = AAt + 1; k-- > 0;)
    if (!std::isspace(static_cast<unsigned char>(ACode[k])))
      return k;
  return npos;
}

// The offset of the bracket that closes the one at AOpen; npos when unbalanced.
size_t MatchForward(const std::string& ACode, size_t AOpen)
{
  const char open = ACode[AOpen], close = open == '{' ? '}' : ')';
  int depth = 0;
  for (size_t k = AOpen; k < ACode.size(); ++k)
    if (ACode[k] == open)
      ++depth;
    else if (ACode[k] == close && --depth == 0)
      return k;
  return npos;
}

// The offset of the bracket that opens the one at AClose; npos when unbalanced.
size_t MatchBack(const std::string& ACode, size_t AClose)
{
  const char close = ACode[AClose], open = close == '}' ? '{' : '(';
  int depth = 0;
  for (size_t k = AClose + 1; k-- > 0;)
    if (ACode[k] == close)
      ++depth;
    else if (ACode[k] == open && --depth == 0)
      return k;
  return npos;
}

// Whether the word AWord ends at AEnd (inclusive) as a whole identifier.
bool WordEndsAt(const std::string& ACode, size_t AEnd, const std::string& AWord)
{
  if (AEnd == npos || AEnd + 1 < AWord.size())
    return false;
  const size_t start = AEnd + 1 - AWord.size();
  return ACode.compare(start, AWord.size(), AWord) == 0 && (start == 0 || !IsIdentChar(ACode[start - 1]));
}

// Whether the word starts at AAt as a whole identifier.
bool WordStartsAt(const std::string& ACode, size_t AAt, const std::string& AWord)
{
  return ACode.compare(AAt, AWord.size(), AWord) == 0 && (AAt == 0 || !IsIdentChar(ACode[AAt - 1])) &&
         (AAt + AWord.size() >= ACode.size() || !IsIdentChar(ACode[AAt + AWord.size()]));
}

// Whether the handler that starts at ACatch belongs to a constructor's function-try-block with
// member initialisers: such a handler rethrows when its end is reached.
bool EndsInImplicitRethrow(const std::string& ACode, size_t ACatch)
{
  size_t k = ACatch;
  for (;;)
  {
    size_t close = SkipSpaceBack(ACode, k - 1);
    if (close == npos || ACode[close] != '}')
      return false;
    size_t open = MatchBack(ACode, close);
    if (open == npos)
      return false;
    size_t before = SkipSpaceBack(ACode, open - 1);
    if (WordEndsAt(ACode, before, "try"))
      return false;
    if (before == npos || ACode[before] != ')')
      return before != npos && ACode[before] == '}'; // an initialiser in braces
    size_t paren = MatchBack(ACode, before);
    size_t word = paren == npos ? npos : SkipSpaceBack(ACode, paren - 1);
    if (!WordEndsAt(ACode, word, "catch"))
      return true; // an initialiser in parentheses
    k = word - 4; // an earlier handler of the same try: look further back from it
  }
}

// Names whose use in a handler reports or keeps the exception: real work, not only cleanup.
const char* const ReportingNames[] = {"current_exception", "HandleCurrentException", "HandleException", "LogError",
                                      "LogEntry"};

struct TFinding
{
  int Line;
  std::string What;
  bool operator==(const TFinding&) const = default;
};

std::ostream& operator<<(std::ostream& AOut, const TFinding& AFinding)
{
  return AOut << AFinding.Line << ": " << AFinding.What;
}

const char* const CleanupAndRethrow = "catch (...) only cleans up and rethrows: use a scope guard";
const char* const UncaughtExceptions = "uncaught_exceptions outside the scope guards: use TFailureGuard";

// What the rule finds in one source file's text. AGuards: the file that defines the guards.
std::vector<TFinding> CleanupFindings(const std::string& AText, bool AGuards)
{
  const std::string code = CodeOnly(AText);
  std::vector<TFinding> findings;
  for (size_t at = code.find("catch"); at != npos; at = code.find("catch", at + 5))
  {
    if (!WordStartsAt(code, at, "catch"))
      continue;
    size_t k = SkipSpaceForward(code, at + 5);
    if (k >= code.size() || code[k] != '(')
      continue;
    k = SkipSpaceForward(code, k + 1);
    if (code.compare(k, 3, "...") != 0)
      continue;
    k = SkipSpaceForward(code, k + 3);
    if (k >= code.size() || code[k] != ')')
      continue;
    const size_t open = SkipSpaceForward(code, k + 1);
    const size_t close = open < code.size() && code[open] == '{' ? MatchForward(code, open) : npos;
    if (close == npos)
      continue;
    const std::string body = code.substr(open + 1, close - open - 1);
    bool reports = false;
    for (const char* name : ReportingNames)
      reports = reports || body.find(name) != npos;
    if (reports)
      continue;
    // A bare rethrow as the handler's last statement, not one under an if or an else.
    size_t last = SkipSpaceBack(body, body.size() - 1);
    bool rethrows = false;
    if (last != npos && body[last] == ';')
    {
      size_t word = SkipSpaceBack(body, last - 1);
      if (WordEndsAt(body, word, "throw"))
      {
        size_t before = SkipSpaceBack(body, word - 5);
        rethrows = word < 5 || before == npos || body[before] == ';' || body[before] == '{' || body[before] == '}';
      }
    }
    // A constructor's handler rethrows at its end, unless it raises an error of its own.
    bool raisesOwn = false;
    for (size_t t = body.find("throw"); t != npos; t = body.find("throw", t + 5))
      raisesOwn = raisesOwn || WordStartsAt(body, t, "throw");
    if (rethrows || (!raisesOwn && EndsInImplicitRethrow(code, at)))
      findings.push_back({LineAt(code, at), CleanupAndRethrow});
  }
  if (!AGuards)
    for (size_t at = code.find("uncaught_exceptions"); at != npos; at = code.find("uncaught_exceptions", at + 1))
      findings.push_back({LineAt(code, at), UncaughtExceptions});
  return findings;
}

std::string ReadText(const fs::path& APath)
{
  std::ifstream in(APath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
} // namespace

// The rule itself, on small pieces of code: what it must find, and real work it must leave alone.
TEST(CleanupOnFailure, TheRuleFindsCleanupThatRethrowsAndNothingElse)
{
  const std::vector<TFinding> none;
  const std::vector<TFinding> rethrowAt2{{2, CleanupAndRethrow}};
  struct
  {
    const char* Name;
    const char* Code;
    std::vector<TFinding> Expected;
  } cases[] = {
      {"cleanup, then a rethrow", "try { Work(); }\ncatch (...)\n{\n  Undo();\n  throw;\n}", rethrowAt2},
      {"a swallowed undo, then a rethrow",
       "try { Work(); }\ncatch(...) { try { Undo(); } catch (...) { } throw; }", rethrowAt2},
      {"a bare rethrow alone", "f();\ntry { Work(); } catch ( ... ) { throw ; }", rethrowAt2},
      {"the handler after a typed one", "try { Work(); } catch (const EAbort&) { Quiet(); }\ncatch (...) { Undo(); throw; }",
       rethrowAt2},
      {"a constructor's handler that cleans up",
       "T::T(const String& AName)\ntry : TBase(AName), FCount{0}\n{\n}\ncatch (...)\n{\n  Remove(AName);\n}",
       {{5, CleanupAndRethrow}}},
      {"a constructor's handler after a parenthesised initialiser",
       "T::T(int A)\ntry : TBase(A)\n{\n  Init();\n}\ncatch (...)\n{\n  Undo();\n}", {{6, CleanupAndRethrow}}},
      {"a home-made failure test", "Guard g([] {\n  if (std::uncaught_exceptions() > 0) Undo(); });",
       {{2, UncaughtExceptions}}},
      // Real work: a report, a kept error, a translation, a discard, a decision.
      {"reported", "try { Work(); } catch (...) { HandleCurrentException(this); }", none},
      {"reported, then rethrown", "try { Work(); } catch (...) { LogError(Name, L\"failed\"); throw; }", none},
      {"kept for later", "try { Work(); } catch (...) { if (!first) first = std::current_exception(); }", none},
      {"translated", "try { Work(); } catch (...) { throw EReadError(L\"Bad\"); }", none},
      {"discarded", "try { Work(); } catch (...) { return false; }", none},
      {"rethrown on a condition", "try { Work(); } catch (...) { if (AStrict) throw; }", none},
      {"a constructor's handler that translates", "T::T() try : TBase(1) { } catch (...) { throw EFail(); }", none},
      {"an ordinary function's try block", "void f() try { Work(); } catch (...) { Undo(); }", none},
      // Words inside comments and literals are not code.
      {"in comments and literals",
       "// catch (...) { Undo(); throw; }\n/* uncaught_exceptions */ s = \"catch (...) { throw; }\";\n"
       "c = '\\''; r = R\"x(catch (...) { throw; })x\"; n = 1'000;",
       none},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Expected, CleanupFindings(c.Code, false)) << c.Name;
  }
  // The guards' own definition measures the exceptions in flight.
  EXPECT_EQ(none, CleanupFindings("int n = std::uncaught_exceptions();", true));
}

TEST(CleanupOnFailure, NoSourceRepeatsACleanupAndRethrows)
{
  const fs::path root(SourceFile(L"src"));
  std::vector<std::string> findings;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root))
  {
    const fs::path& p = entry.path();
    if (p.extension() != ".cpp" && p.extension() != ".h")
      continue;
    ++files;
    for (const TFinding& f : CleanupFindings(ReadText(p), p.filename() == "System.SysUtils.h"))
      findings.push_back(fs::relative(p, root).generic_string() + ":" + std::to_string(f.Line) + ": " + f.What);
  }
  ASSERT_GT(files, 100u) << "the sources were not found under " << root.string();
  std::string report;
  for (const std::string& f : findings)
    report += "\n  src/" + f;
  EXPECT_TRUE(findings.empty()) << findings.size() << " places:" << report;
}
