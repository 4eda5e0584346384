/*
 * Wraps Boost.Regex behind value types for expressions, matches and groups. A TRegEx compiles its
 * pattern into shared, constant data; every search goes through TRegEx::Search, which returns a
 * TMatch holding that data, a shared copy of the input and the positions found. NextMatch
 * continues from there, and Matches and Replace are loops over it. Positions are 1-based outside
 * and offsets from 0 inside. Case folding uses a process-wide table filled once, and Boost's
 * exceptions are turned into ERegularExpressionError.
 */
#include "System.RegularExpressions.h"

// Boost.Regex, header-only and without the rest of Boost.
#define BOOST_REGEX_STANDALONE
#include <boost/regex.hpp>

#include <mutex>

VYR_IMPLEMENT_CLASS(ERegularExpressionError, Exception)

namespace
{

// Lower case the way the system maps it, for every UTF-16 unit: one table, filled by the system
// on first use, so a match folds case without a call per character. Plain static data: nothing
// runs for it when the library is loaded or unloaded.
wchar_t GLowerCase[0x10000];
std::once_flag GLowerCaseOnce;

void FillLowerCaseTable()
{
  // Every unit first maps to itself, with A to Z moved by 32 ('A' 65 becomes 'a' 97). This has to
  // come first: the system calls below read their input from the table, and a unit they refuse
  // keeps this value.
  for (uint32_t c = 0; c < 0x10000; ++c)
    GLowerCase[c] = static_cast<wchar_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Surrogate halves have no case; the system maps the rest unit for unit, a block at a time
  // (one unit at a time in a block it refuses as a whole).
  auto lower = [](uint32_t AFirst, int ACount) {
    // The result goes to a buffer and is copied back only when the full count was mapped, so a
    // refused block stays untouched for the retry unit by unit. The largest call passes 0x80
    // units.
    wchar_t target[256];
    return LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, GLowerCase + AFirst, ACount, target, ACount,
               nullptr, nullptr, 0) == ACount
        ? (std::copy(target, target + ACount, GLowerCase + AFirst), true)
        : false;
  };
  // Starts at 0x80 because ASCII is already done.
  for (uint32_t block = 0x0080; block < 0x10000; block += 0x80)
  {
    if (block >= 0xD800 && block < 0xE000)
      continue;
    if (!lower(block, 0x80))
      for (uint32_t c = block; c < block + 0x80; ++c)
        lower(c, 1);
  }
}

const wchar_t* SystemLowerCaseTable()
{
  // Threads that arrive during the first fill wait until it is complete, so nobody reads a
  // half-filled table.
  std::call_once(GLowerCaseOnce, &FillLowerCaseTable);
  return GLowerCase;
}

// The Windows traits of Boost with the system's case folding: their own folding goes through the
// C run-time's locale, which knows no case beyond Latin under MinGW.
class TSystemRegexTraits : public boost::regex_traits<wchar_t>
{
public:
  // Creating the traits fills the table, so it is ready before any pattern is compiled. The
  // pointer stays valid because the table is static.
  TSystemRegexTraits() : FLower(SystemLowerCaseTable()) {}
  wchar_t translate(wchar_t c) const { return c; }
  // The cast keeps the index within the table's 0x10000 entries.
  wchar_t translate_nocase(wchar_t c) const { return FLower[static_cast<uint16_t>(c)]; }
  wchar_t translate(wchar_t c, bool icase) const { return icase ? translate_nocase(c) : c; }
  wchar_t tolower(wchar_t c) const { return translate_nocase(c); }

private:
  const wchar_t* FLower;
};

using TBoostRegex = boost::basic_regex<wchar_t, TSystemRegexTraits>;
using TBoostMatch = boost::match_results<const wchar_t*>;

// Called from catch blocks, so callers see one exception type for bad patterns and for searches
// that Boost gives up.
[[noreturn]] void RaiseRegexError(const std::exception& AError)
{
  throw ERegularExpressionError(UTF8ToString(AError.what()));
}

} // namespace

struct TRegExData
{
  TBoostRegex Expression;
  TRegExOptions Options;
};

// What a match needs to outlive the call that found it. Results holds bare pointers into the
// characters of Input, so the two must stay together; RegEx is kept for NextMatch.
struct TRegExMatchData
{
  std::shared_ptr<const TRegExData> RegEx;
  std::shared_ptr<const String> Input;
  TBoostMatch Results;

  const wchar_t* Begin() const { return Input->c_str(); }
};

// ---------------------------------------------------------------------------------------------
// TGroupCollection

int32_t TGroupCollection::Count() const
{
  // Group 0, the whole match, is counted too: "(a)(b)" gives 3. Without a match the count is 0,
  // and every index is out of bounds.
  return FData ? static_cast<int32_t>(FData->Results.size()) : 0;
}

TGroup TGroupCollection::Item(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw ERegularExpressionError(L"Index out of bounds (%d)", {AIndex});
  TGroup result;
  const auto& sub = FData->Results[AIndex];
  // A group that took no part is returned without success instead of raising: with "(a)|(b)" on
  // "b", group 1 is such a group. For a group that starts at offset 2, FIndex is 3.
  if (sub.matched)
  {
    result.FSuccess = true;
    result.FIndex = static_cast<int32_t>(sub.first - FData->Begin()) + 1;
    result.FLength = static_cast<int32_t>(sub.second - sub.first);
    result.FValue.assign(sub.first, sub.second);
  }
  return result;
}

bool TGroupCollection::TryGetNamedGroup(const String& AName, TGroup& AGroup) const
{
  if (!FData || AName.empty())
    return false;
  int index = FData->Results.named_subexpression_index(AName.data(), AName.data() + AName.size());
  // Boost answers an unknown name with a negative index. AGroup is left unchanged whenever the
  // result is false.
  if (index < 0)
    return false;
  AGroup = Item(index);
  return true;
}

TGroup TGroupCollection::Item(const String& AName) const
{
  TGroup result;
  if (!TryGetNamedGroup(AName, result))
    throw ERegularExpressionError(L"Invalid group name: %s", {AName});
  return result;
}

// ---------------------------------------------------------------------------------------------
// TMatch

bool TMatch::Success() const
{
  // Search sets FData only when something was found, so the pointer alone tells success.
  return FData != nullptr;
}

int32_t TMatch::Index() const
{
  return FData ? static_cast<int32_t>(FData->Results[0].first - FData->Begin()) + 1 : 0;
}

int32_t TMatch::Length() const
{
  return FData ? static_cast<int32_t>(FData->Results[0].length()) : 0;
}

String TMatch::Value() const
{
  return FData ? String(FData->Results[0].first, FData->Results[0].second) : String();
}

TGroupCollection TMatch::Groups() const
{
  TGroupCollection result;
  result.FData = FData;
  return result;
}

// With "a*" on "ba" the matches are empty at offset 0, "a" at offset 1 and empty at offset 2; then
// the search ends.
TMatch TMatch::NextMatch() const
{
  if (!FData)
    return TMatch();
  size_t end = static_cast<size_t>(FData->Results[0].second - FData->Begin());
  // After an empty match the next one must not be the same empty match again.
  return TRegEx::Search(FData->RegEx, FData->Input, end, FData->Results[0].length() == 0);
}

// ---------------------------------------------------------------------------------------------
// TMatchCollection

TMatch TMatchCollection::Item(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw ERegularExpressionError(L"Index out of bounds (%d)", {AIndex});
  return FItems[AIndex];
}

// ---------------------------------------------------------------------------------------------
// TRegEx

TRegEx::TRegEx(const String& APattern, TRegExOptions AOptions)
{
  boost::regex_constants::syntax_option_type flags = boost::regex_constants::perl;
  if (AOptions.Contains(roIgnoreCase))
    flags |= boost::regex_constants::icase;
  // Perl's defaults of Boost are the other way round: "^" and "$" at every line, "." anywhere.
  if (!AOptions.Contains(roMultiLine))
    flags |= boost::regex_constants::no_mod_m;
  // One of the two is set explicitly, so "a.c" matches across a line feed only with roSingleLine.
  flags |= AOptions.Contains(roSingleLine) ? boost::regex_constants::mod_s : boost::regex_constants::no_mod_s;
  if (AOptions.Contains(roIgnorePatternSpace))
    flags |= boost::regex_constants::mod_x;
  auto data = std::make_shared<TRegExData>();
  // Kept because roNotEmpty is no syntax flag; Search reads it from here for each search.
  data->Options = AOptions;
  try
  {
    data->Expression.assign(APattern.data(), APattern.data() + APattern.size(), flags);
  }
  catch (const std::exception& e)
  {
    RaiseRegexError(e);
  }
  // Set only after the pattern compiled.
  FData = std::move(data);
}

// Searches fetch the expression here, so a TRegEx that was given no pattern raises instead of
// searching through a null pointer.
const std::shared_ptr<const TRegExData>& TRegEx::Data() const
{
  if (!FData)
    throw ERegularExpressionError(L"The regular expression has no pattern");
  return FData;
}

TMatch TRegEx::Search(const std::shared_ptr<const TRegExData>& ARegEx, const std::shared_ptr<const String>& AInput,
    size_t AOffset, bool ANotEmptyAtStart)
{
  const wchar_t* begin = AInput->c_str();
  const wchar_t* end = begin + AInput->size();
  // An offset equal to the size is still searched, since an empty match can lie at the very end.
  if (AOffset > AInput->size())
    return TMatch();
  auto flags = boost::match_default;
  if (ARegEx->Options.Contains(roNotEmpty))
    flags |= boost::match_not_null;
  // Tells Boost that a character precedes the start, so "^" and "\b" take it into account: "^b"
  // finds nothing in "ab" from offset 1.
  if (AOffset > 0)
    flags |= boost::match_prev_avail;
  auto data = std::make_shared<TRegExMatchData>();
  data->RegEx = ARegEx;
  data->Input = AInput;
  try
  {
    bool found;
    // First a non-empty match exactly at the offset is tried. Failing that, the search moves one
    // character on, where an empty match is allowed again; at the end of the input there is
    // nowhere to move, and the matches end.
    if (ANotEmptyAtStart)
    {
      found = boost::regex_search(begin + AOffset, end, data->Results, ARegEx->Expression,
          flags | boost::match_not_null | boost::match_continuous, begin);
      if (!found && AOffset < AInput->size())
        found = boost::regex_search(begin + AOffset + 1, end, data->Results, ARegEx->Expression,
            flags | boost::match_prev_avail, begin);
    }
    else
      found = boost::regex_search(begin + AOffset, end, data->Results, ARegEx->Expression, flags, begin);
    if (!found)
      return TMatch();
  }
  catch (const std::exception& e)
  {
    RaiseRegexError(e);
  }
  TMatch result;
  result.FData = std::move(data);
  return result;
}

namespace
{

size_t StartOffset(const String& AInput, int32_t AStartPos)
{
  if (AStartPos < 1)
    return 0;
  // For "abc", position 4 gives offset 3, the end, while position 9 is cut to 4, which Search
  // answers with no match. Positions below 1 start at the beginning.
  return std::min(static_cast<size_t>(AStartPos - 1), AInput.size() + 1);
}

} // namespace

bool TRegEx::IsMatch(const String& AInput) const
{
  return Match(AInput).Success();
}

bool TRegEx::IsMatch(const String& AInput, int32_t AStartPos) const
{
  return Match(AInput, AStartPos).Success();
}

TMatch TRegEx::Match(const String& AInput) const
{
  return Match(AInput, 1);
}

TMatch TRegEx::Match(const String& AInput, int32_t AStartPos) const
{
  // The input is copied once into a shared string, so the match and those that follow it do not
  // depend on the caller's string.
  return Search(Data(), std::make_shared<const String>(AInput), StartOffset(AInput, AStartPos), false);
}

TMatchCollection TRegEx::Matches(const String& AInput) const
{
  return Matches(AInput, 1);
}

TMatchCollection TRegEx::Matches(const String& AInput, int32_t AStartPos) const
{
  TMatchCollection result;
  for (TMatch m = Match(AInput, AStartPos); m.Success(); m = m.NextMatch())
    result.FItems.push_back(m);
  return result;
}

// A negative ACount replaces every match, and 0 replaces none. The evaluator's text goes straight
// to the result and is not searched again.
String TRegEx::Replace(const String& AInput, const TMatchEvaluator& AEvaluator, int32_t ACount) const
{
  String result;
  size_t copied = 0;
  int32_t done = 0;
  for (TMatch m = Match(AInput); m.Success() && (ACount < 0 || done < ACount); m = m.NextMatch(), ++done)
  {
    size_t start = static_cast<size_t>(m.Index() - 1);
    // Copies the text between the previous match and this one. Replacing digits in "a1b2" by "#"
    // appends "a", "#", "b", "#".
    result.append(AInput, copied, start - copied);
    result += AEvaluator(m);
    copied = start + static_cast<size_t>(m.Length());
  }
  if (done == 0)
    return AInput;
  result.append(AInput, copied, String::npos);
  return result;
}

String TRegEx::Replace(const String& AInput, const String& AReplacement, int32_t ACount) const
{
  return Replace(
      AInput,
      [&](const TMatch& AMatch) -> String {
        try
        {
          // Perl format: "$2-$1" turns a match of "(a)(b)" into "b-a". FData is set here because
          // the loop passes on successful matches only.
          return AMatch.FData->Results.format(AReplacement, boost::format_perl);
        }
        catch (const std::exception& e)
        {
          RaiseRegexError(e);
        }
      },
      ACount);
}

// The static forms compile the pattern on every call; a TRegEx object saves that for repeated use.
bool TRegEx::IsMatch(const String& AInput, const String& APattern, TRegExOptions AOptions)
{
  return TRegEx(APattern, AOptions).IsMatch(AInput);
}

TMatch TRegEx::Match(const String& AInput, const String& APattern, TRegExOptions AOptions)
{
  // The temporary TRegEx may go, as the returned match shares its compiled expression.
  return TRegEx(APattern, AOptions).Match(AInput);
}

TMatchCollection TRegEx::Matches(const String& AInput, const String& APattern, TRegExOptions AOptions)
{
  return TRegEx(APattern, AOptions).Matches(AInput);
}

String TRegEx::Replace(const String& AInput, const String& APattern, const String& AReplacement, TRegExOptions AOptions)
{
  return TRegEx(APattern, AOptions).Replace(AInput, AReplacement);
}

String TRegEx::Replace(const String& AInput, const String& APattern, const TMatchEvaluator& AEvaluator,
    TRegExOptions AOptions)
{
  return TRegEx(APattern, AOptions).Replace(AInput, AEvaluator);
}

String TRegEx::Escape(const String& AText)
{
  static const String special = L"\\^$.|?*+()[]{}#- \t\r\n";
  String result;
  result.reserve(AText.size());
  for (Char c : AText)
  {
    if (c == L'\t')
      result += L"\\t";
    else if (c == L'\r')
      result += L"\\r";
    else if (c == L'\n')
      result += L"\\n";
    else
    {
      if (special.find(c) != String::npos)
        result += L'\\';
      result += c;
    }
  }
  return result;
}
