// Sorting of pointer lists and string-list items with a caller's comparison: on the calling
// thread, or cut into chunks that pooled system threads sort and then merge pairwise. The chunk
// boundaries and the merge pairs depend only on the item count and the processor count, so the
// result never depends on thread timing.
#pragma once
#include "Layer.Base.Collections.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Threading.Primitives.h"

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

struct TVYRStringListItem;

// Compares two items of a string list: negative, 0 or positive.
using TVYRStringListCompareProc = std::function<int32_t(const TVYRStringListItem& A, const TVYRStringListItem& B)>;

// The sorting steps the sorters share (the string list's sorter too).

// Hoare partitioning around the middle element, followed by index as items move. The scans
// stop at the range's ends, so a comparison that is not a strict order cannot lead them out of
// the range; for a proper order the bounds are never reached. The smaller side is sorted by
// recursion and the larger one by the loop, which keeps the stack depth logarithmic; the two
// sides are disjoint, so the order of doing them does not change the result.
template <class T, class C>
void HoareQuickSort(T* AItems, int32_t ALeft, int32_t ARight, const C& ACompare)
{
  while (ALeft < ARight)
  {
    int32_t i = ALeft;
    int32_t j = ARight;
    int32_t p = ALeft + (ARight - ALeft) / 2;
    do
    {
      while (i < ARight && ACompare(AItems[i], AItems[p]) < 0)
        ++i;
      while (j > ALeft && ACompare(AItems[j], AItems[p]) > 0)
        --j;
      if (i <= j)
      {
        if (i != j)
        {
          using std::swap;
          swap(AItems[i], AItems[j]);
          if (p == i)
            p = j;
          else if (p == j)
            p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - ALeft < ARight - i)
    {
      if (ALeft < j)
        HoareQuickSort(AItems, ALeft, j, ACompare);
      ALeft = i;
    }
    else
    {
      if (i < ARight)
        HoareQuickSort(AItems, i, ARight, ACompare);
      ARight = j;
    }
  }
}

// Merges the sorted runs ALeft..AMiddle and AMiddle + 1..ARight through the buffer (same
// positions). On equal items the right run's item goes first. When the comparison raises, the
// items still in the buffer go back unsorted, so every item is in the array exactly once.
template <class T, class C>
void MergeRuns(T* AItems, T* ABuffer, int32_t ALeft, int32_t AMiddle, int32_t ARight, const C& ACompare)
{
  for (int32_t k = ALeft; k <= ARight; ++k)
    ABuffer[k] = std::move(AItems[k]);
  int32_t i = ALeft;
  int32_t j = AMiddle + 1;
  int32_t k = ALeft;
  TLeaveGuard rest([&] {
    while (i <= AMiddle)
      AItems[k++] = std::move(ABuffer[i++]);
    while (j <= ARight)
      AItems[k++] = std::move(ABuffer[j++]);
  });
  while (i <= AMiddle && j <= ARight)
  {
    if (ACompare(ABuffer[i], ABuffer[j]) < 0)
      AItems[k++] = std::move(ABuffer[i++]);
    else
      AItems[k++] = std::move(ABuffer[j++]);
  }
}

// One sort call: made, run and freed by the class procedures of the two list sorters.
class VYR_API TVYRCustomMultithreadedSorter : public TObject
{
  VYR_CLASS(TVYRCustomMultithreadedSorter, TObject)
public:
  // Lists of up to this many items are always sorted on the calling thread.
  static constexpr int32_t MinParallelCount = 100;

  explicit TVYRCustomMultithreadedSorter(int32_t ACount) : FCount(ACount) {}
  ~TVYRCustomMultithreadedSorter() override;

  // Chunks for a machine with that many processors: 1 for one, 8 for two or three, 16 for
  // more. Always a power of two, so pairwise merging ends in one run.
  static int32_t GetSortChunkCount(int32_t AProcessorCount);
  // The same for this machine.
  static int32_t GetSortChunkCount();

protected:
  struct TSortChunk
  {
    TVYRCustomMultithreadedSorter* Sorter;
    int32_t First;
    int32_t Last;
  };
  struct TMergeChunk
  {
    int32_t Right;
    int32_t Middle; // the last index of the left run
    TVYRCustomMultithreadedSorter* Sorter;
    int32_t Left;
  };

  virtual void DoMerge();
  virtual void DoSort(bool AMultithreaded);
  // As DoSort, cutting the list as a machine with AProcessorCount processors would.
  void DoSort(bool AMultithreaded, int32_t AProcessorCount);
  // Merges the sorted runs ALeft..AMiddle and AMiddle + 1..ARight.
  virtual void Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight) = 0;
  virtual void QuickSort(int32_t ALeft, int32_t ARight) = 0;

  int32_t Count() const { return FCount; }

private:
  static int32_t WINAPI SortChunkProc(void* AContext);
  static int32_t WINAPI MergeChunkProc(void* AContext);
  void JobDone();
  // Keeps the first exception a job raised, for the caller's thread.
  void JobFailed();
  // Queues AProc for ACount chunks (AStride bytes apart from AFirst) on the pool and waits for
  // all of them, pumping nothing. When a job raised, the first exception passes to the caller
  // once all of them have ended.
  void RunStage(TVYRThreadFunc AProc, void* AFirst, size_t AStride, int32_t ACount);

  std::atomic<int32_t> FActiveCount{0};
  std::atomic<bool> FFailed{false};
  std::exception_ptr FFirstError;
  TVYREvent* FStageEvent = nullptr;
  std::vector<TMergeChunk> FMergeChunks;
  std::vector<TSortChunk> FSortChunks;
  int32_t FCount;
};

// Sorts an array of pointers in place.
class VYR_API TVYRMultithreadedListSorter : public TVYRCustomMultithreadedSorter
{
  VYR_CLASS(TVYRMultithreadedListSorter, TVYRCustomMultithreadedSorter)
public:
  using TCompareProc = TVYRListCompareProc<void*>;

  TVYRMultithreadedListSorter(void** AItems, int32_t ACount, const TCompareProc& ACompare)
      : TVYRCustomMultithreadedSorter(ACount), FItems(AItems), FCompare(ACompare)
  {
  }

  static void Sort(TList* AList, const TCompareProc& ACompare, bool AMultithreaded);
  // Nothing for fewer than two items.
  static void Sort(void** AItems, int32_t ACount, const TCompareProc& ACompare, bool AMultithreaded);

protected:
  void DoMerge() override;
  void Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight) override;
  void QuickSort(int32_t ALeft, int32_t ARight) override;

private:
  void** FItems;
  std::vector<void*> FBuffer; // only while merging
  TCompareProc FCompare;
};

