/*
 * Checks a word search and a longest-common-subsequence comparison. The search prepares its value
 * and the compared text, then wants every word of the value found; several fields of one item go
 * between BeginComparing and EndComparing, while Compare handles a single text. The comparison
 * reports equal, deleted and inserted steps, and Compliance gives the likeness as a number from 0
 * to 1. Locking, use from several threads and oversized tables are tested too.
 */
#include "TestUtils.h"
#include "System.Classes.Strings.h"
#include "VYR.Utils.Strings.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
bool Matches(const String& AValue, const String& AText)
{
  TVYRSearchString* s = New<TVYRSearchString>(AValue, true);
  TFreeGuard<TVYRSearchString> guard(s);
  return s->Compare(AText);
}

// Writes each step as its character plus '=', '+' or '-', so a whole difference reads as one
// string; abc against abd gives a=b=c-d+.
String DiffText(const String& A, const String& B)
{
  TVYRLCSCalculator::TDiffList* list = TVYRLCSCalculator::Difference(A, B);
  TFreeGuard<TVYRLCSCalculator::TDiffList> guard(list);
  String r;
  for (int32_t i = 0; i < list->Count(); ++i)
  {
    const auto& item = list->Items(i);
    r += item.Key;
    r += item.Value == TVYRLCSCalculator::tsEquals ? L'=' : (item.Value == TVYRLCSCalculator::tsInserted ? L'+' : L'-');
  }
  return r;
}
} // namespace

TEST(SearchString, WordsMatchInAnyOrderIgnoringCaseAccentsAndPunctuation)
{
  struct TCase
  {
    String Value;
    String Text;
    bool Match;
  };
  // Words match as parts of words, and each needs its own occurrence: 'a a' finds two in Abba but
  // one in Adele. Quotes make a phrase whose words must stand together in order. A value without
  // words matches anything.
  const TCase cases[] = {
      {L"pink floyd", L"Pink Floyd - Time", true},
      {L"pink floyd", L"Floyd, Pink", true},
      {L"pink floyd", L"Pink Panther", false},
      {L"\"pink floyd\"", L"The Pink Floyd Story", true},
      {L"\"pink floyd\"", L"Floyd, Pink", false},
      {L"'pink floyd'", L"the pink floyd story", true},
      {L"lin park", L"Linkin Park", true},
      {L"a a", L"Abba", true},
      {L"a a", L"Adele", false},
      {L"a a a", L"Abba", false},
      {L"beyonce", L"Beyonc\u00E9", true},
      {L"BEYONC\u00C9", L"beyonce", true},
      {L"ac/dc", L"AC/DC - Thunderstruck", true},
      {L"dont", L"Don't Stop", true},
      {L"don't", L"Dont Stop", true},
      {L"my song", L"my_song.mp3", true},
      {L"r&b", L"R & B Hits", true},
      {L"rock", L"Rock&Roll", true},
      {L"", L"anything", true},
      {L"   ", L"anything", true},
      {L"x", L"", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Match, Matches(c.Value, c.Text)) << U8(c.Value) << " / " << U8(c.Text);
}

TEST(SearchString, FieldsOfOneItemAndOptions)
{
  TVYRSearchString* s = New<TVYRSearchString>();
  TFreeGuard<TVYRSearchString> guard(s);
  EXPECT_TRUE(s->Empty());
  EXPECT_TRUE(s->IgnoreCase());
  EXPECT_TRUE(s->IgnoreDiacritics());
  EXPECT_TRUE(s->IgnorePunctuation());
  EXPECT_EQ(L' ', s->Separator());

  s->SetValue(L"pink floyd");
  EXPECT_FALSE(s->Empty());
  // The words may be spread over several fields: each AddToCompare adds what its text contains,
  // and EndComparing is true once all were found.
  s->BeginComparing();
  s->AddToCompare(L"Pink");
  s->AddToCompare(L"Floyd");
  EXPECT_TRUE(s->EndComparing());
  s->BeginComparing();
  s->AddToCompare(L"Pink");
  EXPECT_FALSE(s->EndComparing()) << "found flags start clear in each comparison";

  // Preparation keeps '/', drops the apostrophe, turns '_' into a space and sets '&' between
  // spaces, so r&b meets R & B.
  EXPECT_EQ(L"AC/DC DONT MY SONG & B", s->PrepareString(L"ac/dc don't my_song&b"));
  s->SetIgnoreCase(false);
  EXPECT_FALSE(s->Compare(L"Pink Floyd")) << "the value is prepared again for the new flag";
  EXPECT_TRUE(s->Compare(L"pink floyd"));
  s->SetIgnoreDiacritics(false);
  s->SetValue(L"caf\u00E9");
  EXPECT_FALSE(s->Compare(L"cafe"));
  s->SetIgnorePunctuation(false);
  s->SetValue(L"a-b");
  EXPECT_FALSE(s->Compare(L"ab"));
  EXPECT_TRUE(s->Compare(L"xa-by"));

  s->SetValue(L"123");
  EXPECT_TRUE(s->ValueIsNumeric());
  s->SetValue(L"12a");
  EXPECT_FALSE(s->ValueIsNumeric());
  s->SetValue(L"99999999999");
  EXPECT_FALSE(s->ValueIsNumeric()) << "beyond 32 bits";
  s->SetValue(L"");
  EXPECT_TRUE(s->Empty());
  EXPECT_TRUE(s->Compare(L"x"));
}

TEST(SearchString, MaskPieces)
{
  EXPECT_TRUE(vyCompareStringByMask(L"*.mp3", L"Song.MP3"));
  // The pieces around '*' are sought in free order, as words are, and are not tied to the ends, so
  // mp3 may come before song.
  EXPECT_TRUE(vyCompareStringByMask(L"song*mp3", L"MP3 of a song"));
  EXPECT_FALSE(vyCompareStringByMask(L"*.mp3", L"Song.ogg"));
  EXPECT_TRUE(vyCompareStringByMask(L"", L"x"));
}

TEST(SearchString, LockIsReleasedWhenComparingRaises)
{
  // A normalisation that fails for one text, as running out of memory would.
  class TFailing : public TVYRSearchString
  {
  protected:
    void Prepare(const String& AText, String& AResult) const override
    {
      if (AText == L"boom")
        throw EOutOfMemory(L"Out of memory");
      TVYRSearchString::Prepare(AText, AResult);
    }
  };
  TFailing* s = New<TFailing>();
  TFreeGuard<TFailing> guard(s);
  s->SetValue(L"x");
  ExpectRaises<EOutOfMemory>([&] { s->Compare(L"boom"); }, L"Out of memory");
  // Another thread can take the lock now; it would wait for ever if the failed comparison kept it.
  bool found = false;
  // The retry runs on another thread because a re-entrant lock would let its own holder in again.
  // join() comes before found is read, so a plain bool is enough.
  std::thread([&] {
    s->SetValue(L"y");
    found = s->Compare(L"y");
  }).join();
  EXPECT_TRUE(found);
}

TEST(SearchString, SharedBetweenThreads)
{
  TVYRSearchString* s = New<TVYRSearchString>(L"floyd pink", true);
  TFreeGuard<TVYRSearchString> guard(s);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Odd rounds match, 1000 in each of 4 threads. Pink Panther holds pink alone; if found flags
      // leaked between threads, another thread's floyd could complete it and the total would pass
      // 4000.
      for (int i = 0; i < 2000; ++i)
        found += s->Compare(i % 2 ? L"Pink Floyd - Time" : L"Pink Panther");
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(4000, found.load());
}

TEST(LCSCalculator, ComplianceAndDifference)
{
  EXPECT_DOUBLE_EQ(1.0, TVYRLCSCalculator::Compliance(L"abc", L"abc"));
  EXPECT_DOUBLE_EQ(1.0, TVYRLCSCalculator::Compliance(L"ABC", L"abc"));
  EXPECT_DOUBLE_EQ(0.0, TVYRLCSCalculator::Compliance(L"abc", L"xyz"));
  EXPECT_DOUBLE_EQ(1.0, TVYRLCSCalculator::Compliance(L"", L""));
  EXPECT_DOUBLE_EQ(0.0, TVYRLCSCalculator::Compliance(L"", L"abc"));
  // Equal characters count here only in runs of at least two: ab counts, the lone d does not, so 2
  // of 4 give 0.5.
  EXPECT_DOUBLE_EQ(0.5, TVYRLCSCalculator::Compliance(L"abcd", L"abxd"));

  EXPECT_EQ(L"a=b=c-d+", DiffText(L"abc", L"abd"));
  EXPECT_EQ(L"x+y+", DiffText(L"", L"xy"));
  EXPECT_EQ(L"x-y-", DiffText(L"xy", L""));
  // An isolated equal character is a deletion plus an insertion.
  EXPECT_EQ(L"a-x+b=c=", DiffText(L"abc", L"xbc"));
  EXPECT_EQ(L"a=b=c-d-x+d+", DiffText(L"abcd", L"abxd")) << "the lone d is no run";

  TStringList* a = New<TStringList>();
  TFreeGuard<TStringList> ga(a);
  TStringList* b = New<TStringList>();
  TFreeGuard<TStringList> gb(b);
  for (const Char* line : {L"one", L"two", L"three", L"four"})
    a->Add(line);
  for (const Char* line : {L"ONE", L"Two", L"3", L"four"})
    b->Add(line);
  // The first two lines match without regard to case and form a run; the single equal line four is
  // left out, so 2 of 4 lines count.
  EXPECT_DOUBLE_EQ(0.5, TVYRLCSCalculator::Compliance(a, b));
}

TEST(LCSCalculator, GenericStepsAndRuns)
{
  const std::vector<int> a = {1, 2, 3, 4, 5}, b = {1, 2, 9, 4, 5, 6};
  std::vector<std::pair<int32_t, TVYRLCSCalculator::TDiffState>> steps;
  TVYRLCSCalculator::Difference(
      5, 6, [&](int32_t I, int32_t J) { return a[I] == b[J]; },
      [&](int32_t AIndex, TVYRLCSCalculator::TDiffState AState) { steps.emplace_back(AIndex, AState); }, 1);
  using S = TVYRLCSCalculator::TDiffState;
  // The index counts in a for deletions and in b for insertions: {2, deleted} is the 3, {2,
  // inserted} the 9.
  const std::vector<std::pair<int32_t, S>> expected = {{0, S::tsEquals}, {1, S::tsEquals}, {2, S::tsDeleted},
      {2, S::tsInserted}, {3, S::tsEquals}, {4, S::tsEquals}, {5, S::tsInserted}};
  EXPECT_EQ(expected, steps);

  // Long inputs walk back without deep recursion.
  const int32_t n = 3000;
  int32_t equal = 0, total = 0;
  TVYRLCSCalculator::Difference(
      n, n, [](int32_t I, int32_t J) { return I == J; },
      [&](int32_t, S AState) {
        ++total;
        equal += AState == S::tsEquals;
      },
      2);
  EXPECT_EQ(n, equal);
  EXPECT_EQ(n, total);
}

TEST(LCSCalculator, TableTooLargeRaisesOutOfMemory)
{
  // Shows that the size is refused before a single pair is compared; even 100000 x INT32_MAX is
  // some 2.1 * 10^14 cells.
  bool called = false;
  auto compare = [&](int32_t, int32_t) {
    called = true;
    return false;
  };
  auto result = [](int32_t, TVYRLCSCalculator::TDiffState) {};
  // 2^31 x 2^31 cells overflow even 64 bits of bytes; 10^9 x 10^9 overflow 32 bits many times.
  for (int32_t count : {INT32_MAX, 1000000000, 100000})
    ExpectRaises<EOutOfMemory>([&] { TVYRLCSCalculator::Difference(count, INT32_MAX, compare, result, 2); }, L"Out of memory");
  EXPECT_FALSE(called);
}
