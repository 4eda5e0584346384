/*
 * Checks the multithreaded sorters on three levels: how a range is cut into chunks and merged,
 * whether threaded results equal single-threaded ones, and what happens when a comparison throws
 * or contradicts itself. Small subclasses expose DoSort, so a test passes the processor count
 * itself and the cutting does not depend on the machine. One of them replaces sorting and merging
 * with recording, which lets the plan be checked without any data. The other tests sort real
 * pointers or string items through SortPointers and SortItems, then compare them with std::sort or
 * with another run. Random data comes from fixed seeds, so each run sees the same input.
 */
#include "TestUtils.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <tuple>

namespace
{
// Records the ranges it is asked to sort and merge, and on which threads.
class TRecordingSorter : public TVYRCustomMultithreadedSorter
{
public:
  using TVYRCustomMultithreadedSorter::TVYRCustomMultithreadedSorter;
  void Run(bool AMultithreaded, int32_t AProcessorCount) { DoSort(AMultithreaded, AProcessorCount); }

  // Inclusive left and right bounds, in the order the calls arrived. With several threads that
  // order varies, so sort a copy before comparing.
  std::vector<std::pair<int32_t, int32_t>> Sorted;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Merged;
  std::vector<DWORD> Threads;

protected:
  // Moves no data, so the sorter needs only an item count and no list. The lock is needed because
  // chunks are handed out to several threads, which append to the same vectors.
  void QuickSort(int32_t ALeft, int32_t ARight) override
  {
    std::lock_guard<std::mutex> guard(FMutex);
    Sorted.emplace_back(ALeft, ARight);
    Threads.push_back(GetCurrentThreadId());
  }
  void Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight) override
  {
    std::lock_guard<std::mutex> guard(FMutex);
    Merged.emplace_back(ALeft, AMiddle, ARight);
  }

private:
  // Guards the three vectors during a run. Tests read them without it, so they may do so only
  // after Run has returned.
  std::mutex FMutex;
};

// Lets a test pick the processor count that cuts the list.
class TTestListSorter : public TVYRMultithreadedListSorter
{
public:
  using TVYRMultithreadedListSorter::TVYRMultithreadedListSorter;
  void Run(bool AMultithreaded, int32_t AProcessorCount) { DoSort(AMultithreaded, AProcessorCount); }
};

class TTestStringListSorter : public TVYRMultithreadedStringListSorter
{
public:
  using TVYRMultithreadedStringListSorter::TVYRMultithreadedStringListSorter;
  void Run(bool AMultithreaded, int32_t AProcessorCount) { DoSort(AMultithreaded, AProcessorCount); }
};

// Sorts the vector's own storage in place, so the vector must not be resized meanwhile. The sorter
// is held by a guard instead of being freed by hand because a throwing comparison leaves through
// Run.
void SortPointers(std::vector<void*>& AItems, const TVYRMultithreadedListSorter::TCompareProc& ACompare, bool AMultithreaded,
    int32_t AProcessorCount)
{
  TFreeGuard<TTestListSorter> sorter(New<TTestListSorter>(AItems.data(), static_cast<int32_t>(AItems.size()), ACompare));
  sorter->Run(AMultithreaded, AProcessorCount);
}

// Works on the list's item array directly instead of calling the list's Sort, which takes no
// processor count.
void SortItems(TVYRStringList* AList, const TVYRStringListCompareProc& ACompare, bool AMultithreaded, int32_t AProcessorCount)
{
  TFreeGuard<TTestStringListSorter> sorter(New<TTestStringListSorter>(AList->List(), AList->Count(), ACompare));
  sorter->Run(AMultithreaded, AProcessorCount);
}

// Compares with < and > instead of subtracting, since the difference of two pointer-sized values
// need not fit the 32-bit result.
int32_t CompareAsNumbers(void* const& A, void* const& B)
{
  auto a = reinterpret_cast<intptr_t>(A);
  auto b = reinterpret_cast<intptr_t>(B);
  return a < b ? -1 : a > b ? 1 : 0;
}

// The pointers are plain numbers from 0 to AModulo - 1 and must never be dereferenced. Duplicates
// and null can occur. The same arguments give the same sequence.
std::vector<void*> RandomNumbers(int32_t ACount, int32_t AModulo, uint32_t ASeed)
{
  std::mt19937 random(ASeed);
  std::vector<void*> result;
  for (int32_t i = 0; i < ACount; ++i)
    result.push_back(reinterpret_cast<void*>(static_cast<intptr_t>(random() % static_cast<uint32_t>(AModulo))));
  return result;
}

// File names in a shuffled order, all different.
TVYRStringList* MakeFileNames(int32_t ACount)
{
  auto* list = New<TVYRStringList>();
  const wchar_t* stems[] = {L"Track ", L"song ", L"Disc 1 - Track ", L"intro", L"Outro ", L"b-side "};
  // Stem and number together are unique: items 0 to 5 take the six stems with number 0, items 6 to
  // 11 the same stems with number 1.
  for (int32_t i = 0; i < ACount; ++i)
    list->Add(stems[i % 6] + IntToStr(i / 6) + L".flac");
  std::mt19937 random(7);
  // Walks down from the end and swaps each item with one at or before it, so names are only
  // exchanged and none is lost or doubled.
  for (int32_t i = ACount - 1; i > 0; --i)
    list->Exchange(i, static_cast<int32_t>(random() % static_cast<uint32_t>(i + 1)));
  return list;
}

// Looks at the text alone, so an item's object and interface have no influence on its place.
int32_t CompareLogical(const TVYRStringListItem& A, const TVYRStringListItem& B)
{
  return vyLogicalCompare(A.FString, B.FString, true);
}

// A counted object that tells how many references it has.
class TCounted : public TInterfacedObject
{
public:
  int32_t Count() const { return RefCount(); }
};
} // namespace

TEST(ParallelSort, ChunkCountFollowsTheProcessorCount)
{
  // Zero and one processor give a single chunk, 2 and 3 give 8, and from 4 upwards the count stays
  // at 16, even for 64.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {2, 8}, {3, 8}, {4, 16}, {8, 16}, {64, 16}};
  for (auto [processors, chunks] : cases)
    EXPECT_EQ(chunks, TVYRCustomMultithreadedSorter::GetSortChunkCount(processors)) << processors;
}

TEST(ParallelSort, OneHundredAndOneItemsOnFourProcessorsMakeSixteenChunksMergedPairwise)
{
  auto* sorter = New<TRecordingSorter>(101);
  sorter->Run(true, 4);

  std::vector<std::pair<int32_t, int32_t>> chunks = sorter->Sorted;
  std::sort(chunks.begin(), chunks.end());
  ASSERT_EQ(16u, chunks.size());
  int32_t first = 0;
  for (int32_t i = 0; i < 16; ++i)
  {
    // 101 = 16 * 6 + 5, so the five spare items make the first five chunks one longer: 0-6, 7-13
    // and so on up to 28-34, then 35-40 with six.
    int32_t size = i < 5 ? 7 : 6;
    EXPECT_EQ(std::make_pair(first, first + size - 1), chunks[i]) << i;
    first += size;
  }
  for (DWORD thread : sorter->Threads)
    EXPECT_NE(GetCurrentThreadId(), thread);

  // Runs of chunks 2i and 2i + 1 merge at each level: 8, then 4, 2 and 1 merges.
  std::vector<std::tuple<int32_t, int32_t, int32_t>> merges = sorter->Merged;
  ASSERT_EQ(15u, merges.size());
  // Slicing by position relies on a level being finished before the next one starts. Within a
  // level the order is open, hence the sort. Each tuple holds left, last index of the left run,
  // and right: chunks 28-34 and 35-40 give (28, 34, 40).
  std::vector<std::tuple<int32_t, int32_t, int32_t>> level1(merges.begin(), merges.begin() + 8);
  std::sort(level1.begin(), level1.end());
  EXPECT_EQ(std::make_tuple(0, 6, 13), level1[0]);
  EXPECT_EQ(std::make_tuple(28, 34, 40), level1[2]);
  EXPECT_EQ(std::make_tuple(89, 94, 100), level1[7]);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> level2(merges.begin() + 8, merges.begin() + 12);
  std::sort(level2.begin(), level2.end());
  EXPECT_EQ(std::make_tuple(0, 13, 27), level2[0]);
  EXPECT_EQ(std::make_tuple(77, 88, 100), level2[3]);
  // The two merges of level 3 may be recorded either way round, so min and max pick the lower and
  // the upper half.
  EXPECT_EQ(std::make_tuple(0, 27, 52), std::min(merges[12], merges[13]));
  EXPECT_EQ(std::make_tuple(53, 76, 100), std::max(merges[12], merges[13]));
  EXPECT_EQ(std::make_tuple(0, 52, 100), merges[14]);
  sorter->Free();
}

TEST(ParallelSort, SmallListsAndSingleProcessorsSortOnTheCallingThread)
{
  struct TCase
  {
    int32_t Count;
    bool Multithreaded;
    int32_t Processors;
  };
  // Each case has one reason to stay unsplit: 100 items are one short of the 101 split above, one
  // processor gives one chunk, and the last case switches threading off.
  const TCase cases[] = {{100, true, 16}, {101, true, 1}, {5000, false, 8}};
  for (const TCase& c : cases)
  {
    auto* sorter = New<TRecordingSorter>(c.Count);
    sorter->Run(c.Multithreaded, c.Processors);
    ASSERT_EQ(1u, sorter->Sorted.size()) << c.Count;
    EXPECT_EQ(std::make_pair(0, c.Count - 1), sorter->Sorted[0]);
    EXPECT_EQ(GetCurrentThreadId(), sorter->Threads[0]);
    EXPECT_TRUE(sorter->Merged.empty());
    sorter->Free();
  }
}

TEST(ParallelSort, ListsOfFewerThanTwoItemsAreNotTouched)
{
  int32_t calls = 0;
  auto compare = [&](void* const&, void* const&) {
    ++calls;
    return 0;
  };
  TVYRMultithreadedListSorter::Sort(nullptr, 0, compare, true);
  void* one = reinterpret_cast<void*>(1);
  TVYRMultithreadedListSorter::Sort(&one, 1, compare, true);
  EXPECT_EQ(reinterpret_cast<void*>(1), one);

  auto* list = New<TVYRStringList>();
  list->Add(L"only");
  TVYRMultithreadedStringListSorter::Sort(list, [&](const TVYRStringListItem&, const TVYRStringListItem&) {
    ++calls;
    return 0;
  }, true);
  EXPECT_EQ(0, calls);
  EXPECT_EQ(L"only", list->GetString(0));
  list->Free();
}

TEST(ParallelSort, PointerListResultEqualsTheSingleThreadedSort)
{
  for (int32_t processors : {2, 4})
    for (int32_t count : {101, 117, 10000})
    {
      std::vector<void*> expected = RandomNumbers(count, 1 << 30, static_cast<uint32_t>(count));
      std::vector<void*> parallel = expected;
      // Orders by pointer value, which agrees with CompareAsNumbers because the numbers are never
      // negative. Equal numbers are indistinguishable, so an unstable sort still gives an
      // identical vector.
      std::sort(expected.begin(), expected.end());
      SortPointers(parallel, &CompareAsNumbers, true, processors);
      EXPECT_EQ(expected, parallel) << count << " items, " << processors << " processors";
    }

  TList* list = New<TList>();
  std::vector<void*> numbers = RandomNumbers(3000, 1000000, 3);
  for (void* p : numbers)
    list->Add(p);
  TVYRMultithreadedListSorter::Sort(list, &CompareAsNumbers, true);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), list->List()));
  list->Free();
}

TEST(ParallelSort, EqualKeysAllSurviveExactlyOnce)
{
  // Records with few distinct keys: every record must come out once, in key order.
  struct TRecord
  {
    int32_t Key;
    int32_t Id;
  };
  std::vector<TRecord> records;
  // The keys run 0, 2, 1, 0, 2, 1 and so on, while Id is the record's index and tells equal keys
  // apart. The vector must not grow later, as the sorted items point into it.
  for (int32_t i = 0; i < 5000; ++i)
    records.push_back({(i * 7919) % 3, i});
  auto compare = [](void* const& A, void* const& B) {
    return static_cast<TRecord*>(A)->Key - static_cast<TRecord*>(B)->Key;
  };
  for (auto [multithreaded, processors] : {std::pair{false, 1}, std::pair{true, 2}, std::pair{true, 4}})
  {
    std::vector<void*> items;
    for (TRecord& r : records)
      items.push_back(&r);
    SortPointers(items, compare, multithreaded, processors);
    // Indexed by Id. A flag already set reveals a doubled record, and the final count reveals a
    // lost one. The order among equal keys is not checked.
    std::vector<bool> seen(records.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
      auto* r = static_cast<TRecord*>(items[i]);
      EXPECT_FALSE(seen[r->Id]);
      seen[r->Id] = true;
      if (i > 0)
      {
        EXPECT_LE(static_cast<TRecord*>(items[i - 1])->Key, r->Key);
      }
    }
    EXPECT_EQ(records.size(), static_cast<size_t>(std::count(seen.begin(), seen.end(), true)));
  }
}

TEST(ParallelSort, StringListItemsSortAlikeInBothModesAndKeepTheirReferences)
{
  auto* counted = New<TCounted>();
  // Holds a reference of its own, so the object outlives the three lists and its count can still
  // be read after they are freed.
  TComPtr<IUnknown> keep(static_cast<IUnknown*>(counted));
  TObject* marker = reinterpret_cast<TObject*>(0x1000);

  auto* single = MakeFileNames(3001);
  // Indexes 0, 10, up to 3000 give 301 tagged items, the 301 in the reference sums below. Each
  // clone adds that many references, and freeing the three lists takes back 3 * 301.
  for (int32_t i = 0; i < single->Count(); i += 10)
  {
    single->SetInterface(i, counted);
    single->SetObject(i, marker);
  }
  int32_t references = counted->Count();
  auto* parallel = single->Clone();
  auto* pooled = single->Clone();
  EXPECT_EQ(references + 2 * 301, counted->Count());
  references = counted->Count();

  SortItems(single, &CompareLogical, false, 1);
  SortItems(parallel, &CompareLogical, true, 4);
  pooled->Sort(&CompareLogical, true); // this machine's own chunking

  EXPECT_EQ(single->ToStringArray(), parallel->ToStringArray());
  EXPECT_EQ(single->ToStringArray(), pooled->ToStringArray());
  EXPECT_EQ(L"b-side 0.flac", single->GetString(0));
  EXPECT_EQ(references, counted->Count()) << "items move, their references are not copied";
  for (int32_t i = 0; i < parallel->Count(); ++i)
  {
    // The object and the interface were set on the same items, so finding one without the other
    // would mean an item was torn apart while moving.
    bool tagged = parallel->GetObject(i) == marker;
    EXPECT_EQ(tagged, parallel->GetInterface(i).Get() == static_cast<IUnknown*>(counted)) << i;
    EXPECT_EQ(single->GetObject(i), parallel->GetObject(i));
  }
  for (TVYRStringList* list : {single, parallel, pooled})
    list->Free();
  EXPECT_EQ(references - 3 * 301, counted->Count());
}

TEST(ParallelSort, ARaisingComparisonReachesTheCallerWithEveryItemKept)
{
  std::vector<void*> items = RandomNumbers(4000, 1 << 30, 11);
  std::vector<void*> expected = items;
  std::sort(expected.begin(), expected.end());
  // Atomic because comparisons run on several pool threads at once.
  std::atomic<int32_t> calls{0};
  auto compare = [&](void* const& A, void* const& B) {
    if (++calls % 997 == 0)
      throw EInvalidOperation(L"comparison failed");
    return CompareAsNumbers(A, B);
  };
  // From the pool, the first failure passes to the caller once every job has ended.
  ExpectRaises<EInvalidOperation>([&] { SortPointers(items, compare, true, 4); }, L"comparison failed");
  // The order after a failed sort is unspecified. Sorting what is left and comparing it with the
  // sorted input shows that no item was lost or doubled.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(expected, items);

  // On the calling thread the error reaches the caller.
  items = RandomNumbers(50, 1000, 12);
  // The seventh comparison brings the counter to 997 and throws. Sorting 50 items takes at least
  // 49 comparisons, so that point is reached, and so short a list is not split despite the four
  // processors.
  calls = 990;
  ExpectRaises<EInvalidOperation>([&] { SortPointers(items, compare, true, 4); }, L"comparison failed");
  EXPECT_EQ(50u, items.size());
}

TEST(ParallelSort, AComparisonThatIsNoOrderStaysInsideTheList)
{
  // Such comparisons must neither crash nor lose items, whatever order they give.
  const TVYRMultithreadedListSorter::TCompareProc comparisons[] = {
      [](void* const&, void* const&) { return -1; },
      [](void* const&, void* const&) { return 1; },
      [](void* const& A, void* const& B) { return A == B ? -2 : CompareAsNumbers(A, B); },
  };
  // The first two answer the same whichever way round the items are passed, and the third puts an
  // item before itself. A scan that trusted only the comparison to stop it could leave the range,
  // so both the unsplit and the split path are tried.
  for (const auto& compare : comparisons)
    for (bool multithreaded : {false, true})
    {
      std::vector<void*> items = RandomNumbers(2000, 1 << 30, 5);
      std::vector<void*> expected = items;
      SortPointers(items, compare, multithreaded, 4);
      std::sort(items.begin(), items.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, items);
    }
}
