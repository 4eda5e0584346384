// Module VYR.Utils.Strings: fuzzy search and text comparison.
#include "Layer.Base.Text.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cmath>

#include "System.Classes.Strings.h"
#include "VYR.Parsers.h"
#include "VYR.Threading.Primitives.h"

// ---------------------------------------------------------------------------------------------
// Fuzzy search

VYR_IMPLEMENT_CLASS(TVYRSearchString, TObject)
VYR_IMPLEMENT_CLASS(TVYRLCSCalculator, TObject)

TVYRSearchString::TVYRSearchString() : FLock(New<TVYRCriticalSection>())
{
}

// The delegated constructor creates the lock first, since SetValue enters it. The case option is
// set directly because SetValue builds the words afterwards anyway.
TVYRSearchString::TVYRSearchString(const String& AValue, bool AIgnoreCase) : TVYRSearchString()
{
  FIgnoreCase = AIgnoreCase;
  SetValue(AValue);
}

TVYRSearchString::~TVYRSearchString()
{
  FLock->Free();
}

// Search words and compared texts both pass through here, so a plain find can match them later.
// With punctuation and case ignored, "Rock&Roll_Mix-1" becomes "ROCK & ROLL MIX1".
void TVYRSearchString::Prepare(const String& AText, String& AResult) const
{
  AResult.clear();
  AResult.reserve(AText.size());
  for (Char c : AText)
  {
    if (FIgnoreDiacritics)
      c = vyBaseLetter(c);
    if (FIgnorePunctuation)
      switch (c)
      {
      case L'-':
      case L'.':
      case L'\'':
        continue;
      case L'_':
        c = L' ';
        break;
      case L'&':
        AResult.append(L" & ");
        continue;
      default:
        break;
      }
    AResult.push_back(c);
  }
  // Upper-casing maps none of the characters above, so it may come last.
  if (FIgnoreCase && !AResult.empty())
    CharUpperBuffW(AResult.data(), static_cast<DWORD>(AResult.size()));
}

String TVYRSearchString::PrepareString(const String& AText) const
{
  String r;
  Prepare(AText, r);
  return r;
}

// Rebuilds the prepared words from the raw value. Callers hold the lock, because a comparison
// reads the same lists.
void TVYRSearchString::UpdateWords()
{
  FEmpty = FValue.empty();
  FWords.clear();
  if (!FEmpty)
  {
    String phrase = FValue;
    // A value that vyUnquot accepts stays one phrase, with its separators; otherwise the prepared
    // text is split. Preparing comes before splitting, so an underscore turned into a space can
    // also divide words.
    if (vyUnquot(phrase))
      FWords.push_back(PrepareString(phrase));
    else
      vyExplodeString(PrepareString(FValue), String(1, FSeparator), FWords);
  }
  // One flag for each word: AddToCompare indexes both lists together, so their lengths must stay
  // equal.
  FFound.assign(FWords.size(), false);
}

String TVYRSearchString::Value() const
{
  TVYRLockScope lock(FLock);
  return FValue;
}

void TVYRSearchString::SetValue(const String& AValue)
{
  TVYRLockScope lock(FLock);
  FValue = AValue;
  UpdateWords();
}

// Numeric here means that the value fits a signed 32-bit integer; 2147483648 does not count.
bool TVYRSearchString::GetValueIsNumeric() const
{
  int32_t value;
  return TryStrToInt(Value(), value);
}

// Each option shapes the prepared words, so the field and the words change under one lock and no
// comparison sees the one without the other.
template <class T>
void TVYRSearchString::SetOption(T& AField, T AValue)
{
  TVYRLockScope lock(FLock);
  AField = AValue;
  UpdateWords();
}

void TVYRSearchString::SetIgnoreCase(bool AValue)
{
  SetOption(FIgnoreCase, AValue);
}

void TVYRSearchString::SetIgnoreDiacritics(bool AValue)
{
  SetOption(FIgnoreDiacritics, AValue);
}

void TVYRSearchString::SetIgnorePunctuation(bool AValue)
{
  SetOption(FIgnorePunctuation, AValue);
}

void TVYRSearchString::SetSeparator(Char AValue)
{
  SetOption(FSeparator, AValue);
}

// Enters the lock and keeps it until EndComparing, which must follow on the same thread. Several
// texts may be added in between; a word found in one of them stays found.
void TVYRSearchString::BeginComparing()
{
  FLock->Enter();
  std::fill(FFound.begin(), FFound.end(), false);
}

void TVYRSearchString::AddToCompare(const String& AText)
{
  // The buffer is a member reused between calls, which is one more reason to call this only
  // between BeginComparing and EndComparing.
  Prepare(AText, FBuffer);
  for (size_t i = 0; i < FWords.size(); ++i)
  {
    if (FFound[i])
      continue;
    const String& word = FWords[i];
    if (word.empty())
    {
      FFound[i] = true;
      continue;
    }
    // Words may occur in any order. Searching for "AN" twice succeeds in "BANANA" but not in
    // "BAN", as each match is overwritten. Zeros are used instead of erasing, so that the text on
    // both sides cannot join into a new match.
    const size_t p = FBuffer.find(word);
    if (p != String::npos)
    {
      // That part of the text is used up: it cannot satisfy another word.
      std::fill_n(FBuffer.begin() + static_cast<ptrdiff_t>(p), word.size(), Char(0));
      FFound[i] = true;
    }
  }
}

// With no words this is true, so an empty search value matches every text.
bool TVYRSearchString::AllFound() const
{
  return std::all_of(FFound.begin(), FFound.end(), [](bool AFound) { return AFound; });
}

bool TVYRSearchString::EndComparing()
{
  const bool found = AllFound();
  FLock->Leave();
  return found;
}

bool TVYRSearchString::Compare(const String& AText)
{
  BeginComparing();
  // The guard takes the place of EndComparing, so the lock is also left when AddToCompare throws.
  // The result is computed before the guard runs.
  TLeaveGuard release([this] { FLock->Leave(); });
  AddToCompare(AText);
  return AllFound();
}

// The mask is only split at the asterisks: each piece must occur somewhere in the text, in no
// fixed order and not tied to its start or end.
bool vyCompareStringByMask(const String& AMask, const String& AText)
{
  TVYRSearchString* s = New<TVYRSearchString>();
  TFreeGuard<TVYRSearchString> guard(s);
  s->SetSeparator(L'*');
  s->SetValue(AMask);
  return s->Compare(AText);
}

// ---------------------------------------------------------------------------------------------
// Longest common subsequence

void TVYRLCSCalculator::Difference(int32_t ACountA, int32_t ACountB, const TDiffCompareProc& ACompare,
    const TDiffResultProc& AResult, int32_t AMinRun)
{
  const int32_t na = std::max(ACountA, 0), nb = std::max(ACountB, 0);
  // The table's size in 64 bits: long texts overflow 32.
  const uint64_t rows = static_cast<uint64_t>(na) + 1, cols = static_cast<uint64_t>(nb) + 1;
  // Dividing instead of multiplying keeps the check itself from overflowing.
  if (rows > SIZE_MAX / sizeof(int32_t) / cols)
    OutOfMemoryError();
  // The zeroed memory supplies row 0 and column 0, the comparisons with an empty sequence, which
  // the loops below never write.
  int32_t* m = static_cast<int32_t*>(std::calloc(rows * cols, sizeof(int32_t)));
  if (!m)
    OutOfMemoryError();
  TLeaveGuard release([m] { std::free(m); });
  auto at = [m, cols](int32_t I, int32_t J) -> int32_t& { return m[static_cast<uint64_t>(I) * cols + static_cast<uint64_t>(J)]; };

  // Cell (i, j) is the length of the longest common subsequence of the first i items of A and the
  // first j of B. The indices are one higher than those given to ACompare.
  for (int32_t i = 1; i <= na; ++i)
    for (int32_t j = 1; j <= nb; ++j)
      at(i, j) = ACompare(i - 1, j - 1) ? at(i - 1, j - 1) + 1 : std::max(at(i, j - 1), at(i - 1, j));

  // An equal pair counts only as part of a diagonal run of at least AMinRun equal pairs. The run
  // is counted forwards, then backwards, and stops once it is long enough.
  auto runMatch = [&](int32_t I, int32_t J) {
    if (!ACompare(I - 1, J - 1))
      return false;
    if (AMinRun <= 1)
      return true;
    int32_t count = 1;
    for (int32_t k = 1; count < AMinRun && I + k <= na && J + k <= nb && ACompare(I + k - 1, J + k - 1); ++k)
      ++count;
    for (int32_t k = 1; count < AMinRun && I - k >= 1 && J - k >= 1 && ACompare(I - k - 1, J - k - 1); ++k)
      ++count;
    return count >= AMinRun;
  };

  // Walked back from the end without recursion; the steps come out reversed.
  std::vector<std::pair<int32_t, TDiffState>> steps;
  // Each step lowers at least one index, so there are at most na + nb steps.
  steps.reserve(static_cast<size_t>(na) + static_cast<size_t>(nb));
  int32_t i = na, j = nb;
  while (i > 0 || j > 0)
  {
    // On a tie the insertion is taken first while walking back, so after reversal a replaced item
    // is reported as deleted, then inserted. The index reported belongs to B for insertions and to
    // A otherwise.
    if (i > 0 && j > 0 && runMatch(i, j))
    {
      --i;
      --j;
      steps.emplace_back(i, tsEquals);
    }
    else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j)))
    {
      --j;
      steps.emplace_back(j, tsInserted);
    }
    else
    {
      --i;
      steps.emplace_back(i, tsDeleted);
    }
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    AResult(it->first, it->second);
}

// The share of matched characters in the longer text, ignoring case. "abcd" and "abxd" give 2 / 4
// = 0.5: the lone "d" is no run of two. The early return for two empty texts also avoids dividing
// by zero.
double TVYRLCSCalculator::Compliance(const String& A, const String& B)
{
  if (A.empty() && B.empty())
    return 1;
  const String a = vyLowerCase(A), b = vyLowerCase(B);
  int32_t equal = 0;
  Difference(
      vyLength(a), vyLength(b), [&](int32_t I, int32_t J) { return a[static_cast<size_t>(I)] == b[static_cast<size_t>(J)]; },
      [&](int32_t, TDiffState AState) { equal += AState == tsEquals; }, 2);
  return static_cast<double>(equal) / std::max(vyLength(a), vyLength(b));
}

double TVYRLCSCalculator::Compliance(TStrings* A, TStrings* B)
{
  // A null list counts as empty. The lines are copied first, as the comparison visits every pair
  // and would otherwise fetch each line many times.
  const int32_t na = A ? A->Count() : 0, nb = B ? B->Count() : 0;
  if (na == 0 && nb == 0)
    return 1;
  std::vector<String> a(static_cast<size_t>(na)), b(static_cast<size_t>(nb));
  for (int32_t i = 0; i < na; ++i)
    a[static_cast<size_t>(i)] = A->Strings(i);
  for (int32_t i = 0; i < nb; ++i)
    b[static_cast<size_t>(i)] = B->Strings(i);
  int32_t equal = 0;
  Difference(
      na, nb, [&](int32_t I, int32_t J) { return AnsiSameText(a[static_cast<size_t>(I)], b[static_cast<size_t>(J)]); },
      [&](int32_t, TDiffState AState) { equal += AState == tsEquals; }, 2);
  return static_cast<double>(equal) / std::max(na, nb);
}

// The caller owns the returned list; until Release the guard frees it if a step throws.
TVYRLCSCalculator::TDiffList* TVYRLCSCalculator::Difference(const String& A, const String& B)
{
  TDiffList* list = New<TDiffList>();
  TFreeGuard<TDiffList> guard(list);
  // Only a starting size: texts with little in common need more entries, up to the sum of both
  // lengths.
  list->SetCapacity(std::max(vyLength(A), vyLength(B)));
  Difference(
      vyLength(A), vyLength(B), [&](int32_t I, int32_t J) { return A[static_cast<size_t>(I)] == B[static_cast<size_t>(J)]; },
      [&](int32_t AIndex, TDiffState AState) {
        list->Add(TDiffItem(AState == tsInserted ? B[static_cast<size_t>(AIndex)] : A[static_cast<size_t>(AIndex)], AState));
      },
      2);
  guard.Release();
  return list;
}

