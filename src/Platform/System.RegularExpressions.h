// Regular expressions of the class library: Perl syntax with named groups "(?<name>...)",
// case-insensitive matching that folds case the system's way (Cyrillic and every other script
// included), and a matcher that never recurses per character, so a long subject cannot exhaust
// the stack: a match that grows too complex raises ERegularExpressionError instead.
//
// Positions are 1-based character indexes, as everywhere in the class library's text routines.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"

#include <functional>
#include <memory>
#include <vector>

enum TRegExOption : uint8_t
{
  roNone,
  roIgnoreCase,
  // "^" and "$" also match at line breaks.
  roMultiLine,
  // "." also matches line breaks.
  roSingleLine,
  // Blanks and "#" comments in the pattern are ignored.
  roIgnorePatternSpace,
  // Empty matches are not reported.
  roNotEmpty,
  // Accepted for compatibility: every expression is compiled once when it is made.
  roCompiled,
};
using TRegExOptions = TSet<TRegExOption>;

// A pattern that does not compile, an unknown group, or a match that exceeded the matcher's
// bounds (time or memory) on a pathological subject.
VYR_EXCEPTION(ERegularExpressionError, Exception)

struct TRegExData;
struct TRegExMatchData;

// One group of a match: Index is the 1-based position in the subject, 0 when the group took no
// part in the match.
class VYR_API TGroup
{
public:
  TGroup() = default;
  bool Success() const { return FSuccess; }
  int32_t Index() const { return FIndex; }
  int32_t Length() const { return FLength; }
  const String& Value() const { return FValue; }

private:
  friend class TGroupCollection;
  bool FSuccess = false;
  int32_t FIndex = 0;
  int32_t FLength = 0;
  String FValue;
};

// The groups of a match: 0 is the whole match, then the groups in pattern order.
class VYR_API TGroupCollection
{
public:
  TGroupCollection() = default;
  int32_t Count() const;
  // Raises ERegularExpressionError for an index out of range.
  TGroup Item(int32_t AIndex) const;
  // Raises ERegularExpressionError "Invalid group name: %s" when the pattern has no such group.
  TGroup Item(const String& AName) const;
  bool TryGetNamedGroup(const String& AName, TGroup& AGroup) const;

private:
  friend class TMatch;
  std::shared_ptr<const TRegExMatchData> FData;
};

class VYR_API TMatch
{
public:
  TMatch() = default;
  bool Success() const;
  int32_t Index() const;
  int32_t Length() const;
  String Value() const;
  TGroupCollection Groups() const;
  // The next match after this one in the same subject (an unsuccessful match when none).
  TMatch NextMatch() const;

private:
  friend class TRegEx;
  std::shared_ptr<const TRegExMatchData> FData;
};

class VYR_API TMatchCollection
{
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises ERegularExpressionError for an index out of range.
  TMatch Item(int32_t AIndex) const;
  std::vector<TMatch>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TMatch>::const_iterator end() const { return FItems.end(); }

private:
  friend class TRegEx;
  std::vector<TMatch> FItems;
};

// Gives the text that replaces one match.
using TMatchEvaluator = std::function<String(const TMatch& AMatch)>;

// A compiled expression; copies share the compiled form, which is never changed, so one
// expression may serve several threads.
class VYR_API TRegEx
{
public:
  TRegEx() = default;
  // Raises ERegularExpressionError when the pattern does not compile.
  explicit TRegEx(const String& APattern, TRegExOptions AOptions = TRegExOptions());

  bool IsMatch(const String& AInput) const;
  // AStartPos: 1-based position where the search starts.
  bool IsMatch(const String& AInput, int32_t AStartPos) const;
  TMatch Match(const String& AInput) const;
  TMatch Match(const String& AInput, int32_t AStartPos) const;
  TMatchCollection Matches(const String& AInput) const;
  TMatchCollection Matches(const String& AInput, int32_t AStartPos) const;
  // Replaces every match (at most ACount when it is not negative). The replacement may refer
  // to groups: "$1", "${1}", "$&" (the match), "$+{name}"; "$$" is a dollar sign.
  String Replace(const String& AInput, const String& AReplacement, int32_t ACount = -1) const;
  String Replace(const String& AInput, const TMatchEvaluator& AEvaluator, int32_t ACount = -1) const;

  static bool IsMatch(const String& AInput, const String& APattern, TRegExOptions AOptions);
  static TMatch Match(const String& AInput, const String& APattern, TRegExOptions AOptions);
  static TMatchCollection Matches(const String& AInput, const String& APattern, TRegExOptions AOptions);
  static String Replace(const String& AInput, const String& APattern, const String& AReplacement,
      TRegExOptions AOptions);
  static String Replace(const String& AInput, const String& APattern, const TMatchEvaluator& AEvaluator,
      TRegExOptions AOptions);
  // The text with every character that has a meaning in a pattern escaped.
  static String Escape(const String& AText);

private:
  friend class TMatch;
  // The first match at or after the 0-based offset; with ANotEmptyAtStart an empty match at
  // that very offset does not count.
  static TMatch Search(const std::shared_ptr<const TRegExData>& ARegEx, const std::shared_ptr<const String>& AInput,
      size_t AOffset, bool ANotEmptyAtStart);
  const std::shared_ptr<const TRegExData>& Data() const;

  std::shared_ptr<const TRegExData> FData;
};
