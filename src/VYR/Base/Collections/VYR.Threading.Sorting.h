// Sorting of pointer lists and string-list items with a caller's comparison: on the calling
// thread, or cut into chunks that pooled system threads sort and then merge pairwise. The chunk
// boundaries and the merge pairs depend only on the item count and the processor count, so the
// result never depends on thread timing.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Threading.h"

#include <atomic>
#include <functional>
#include <vector>

class TVYRStringList;
struct TVYRStringListItem;

// Compares two items of a string list: negative, 0 or positive.
using TVYRStringListCompareProc = std::function<int32_t(const TVYRStringListItem& A, const TVYRStringListItem& B)>;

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
  // Queues AProc for ACount chunks (AStride bytes apart from AFirst) on the pool and waits for
  // all of them, pumping nothing.
  void RunStage(TVYRThreadFunc AProc, void* AFirst, size_t AStride, int32_t ACount);

  std::atomic<int32_t> FActiveCount{0};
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

// Sorts the items of a string list in place. Items are moved, never copied, so no string or
// interface reference changes hands except by position.
class VYR_API TVYRMultithreadedStringListSorter : public TVYRCustomMultithreadedSorter
{
  VYR_CLASS(TVYRMultithreadedStringListSorter, TVYRCustomMultithreadedSorter)
public:
  TVYRMultithreadedStringListSorter(TVYRStringListItem* AItems, int32_t ACount, const TVYRStringListCompareProc& ACompare);
  ~TVYRMultithreadedStringListSorter() override;

  // Nothing for fewer than two items.
  static void Sort(TVYRStringList* AList, const TVYRStringListCompareProc& ACompare, bool AMultithreaded);

protected:
  void DoMerge() override;
  void Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight) override;
  void QuickSort(int32_t ALeft, int32_t ARight) override;

private:
  TVYRStringListItem* FItems;
  TVYRStringListItem* FBuffer = nullptr; // only while merging
  TVYRStringListCompareProc FCompare;
};
