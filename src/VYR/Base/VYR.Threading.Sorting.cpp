#include "VYR.Threading.Sorting.h"
#include "VYR.Classes.StringList.h"

VYR_IMPLEMENT_CLASS(TVYRCustomMultithreadedSorter, TObject)
VYR_IMPLEMENT_CLASS(TVYRMultithreadedListSorter, TVYRCustomMultithreadedSorter)
VYR_IMPLEMENT_CLASS(TVYRMultithreadedStringListSorter, TVYRCustomMultithreadedSorter)

namespace
{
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

int32_t SystemProcessorCount()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRCustomMultithreadedSorter

TVYRCustomMultithreadedSorter::~TVYRCustomMultithreadedSorter()
{
  delete FStageEvent;
}

int32_t TVYRCustomMultithreadedSorter::GetSortChunkCount(int32_t AProcessorCount)
{
  if (AProcessorCount >= 4)
    return 16;
  if (AProcessorCount >= 2)
    return 8;
  return 1;
}

int32_t TVYRCustomMultithreadedSorter::GetSortChunkCount()
{
  return GetSortChunkCount(SystemProcessorCount());
}

void TVYRCustomMultithreadedSorter::DoSort(bool AMultithreaded)
{
  DoSort(AMultithreaded, SystemProcessorCount());
}

void TVYRCustomMultithreadedSorter::DoSort(bool AMultithreaded, int32_t AProcessorCount)
{
  int32_t chunkCount = GetSortChunkCount(AProcessorCount);
  if (!AMultithreaded || chunkCount <= 1 || chunkCount >= FCount || FCount <= MinParallelCount)
  {
    QuickSort(0, FCount - 1);
    return;
  }

  // Consecutive chunks; the first (FCount mod chunkCount) take one item more.
  int32_t base = FCount / chunkCount;
  int32_t rest = FCount % chunkCount;
  FSortChunks.resize(static_cast<size_t>(chunkCount));
  int32_t first = 0;
  for (int32_t i = 0; i < chunkCount; ++i)
  {
    int32_t size = base + (i < rest ? 1 : 0);
    FSortChunks[i] = {this, first, first + size - 1};
    first += size;
  }

  FStageEvent = New<TVYREvent>(TRUE, FALSE);
  TLeaveGuard freeEvent([this] { FreeAndNil(FStageEvent); });
  RunStage(&SortChunkProc, FSortChunks.data(), sizeof(TSortChunk), chunkCount);
  DoMerge();
}

void TVYRCustomMultithreadedSorter::DoMerge()
{
  int32_t m = static_cast<int32_t>(FSortChunks.size()) / 2;
  FMergeChunks.resize(static_cast<size_t>(m));
  while (m > 0)
  {
    for (int32_t i = 0; i < m; ++i)
    {
      const TSortChunk& a = FSortChunks[2 * i];
      const TSortChunk& b = FSortChunks[2 * i + 1];
      FMergeChunks[i] = {b.Last, a.Last, this, a.First};
      // Chunk i now stands for the merged run; chunks 2i and 2i + 1 are not read again.
      FSortChunks[i] = {this, a.First, b.Last};
    }
    RunStage(&MergeChunkProc, FMergeChunks.data(), sizeof(TMergeChunk), m);
    m /= 2;
  }
}

void TVYRCustomMultithreadedSorter::RunStage(TVYRThreadFunc AProc, void* AFirst, size_t AStride, int32_t ACount)
{
  FStageEvent->Reset();
  FActiveCount = ACount;
  int32_t queued = 0;
  {
    // Jobs already queued work on this sorter: they must end before it goes away.
    TFailureGuard waitForQueued([&] {
      int32_t missing = ACount - queued;
      if (FActiveCount.fetch_sub(missing) != missing)
        FStageEvent->WaitForNoSynchronize(INFINITE);
    });
    for (; queued < ACount; ++queued)
      RunInThread(AProc, static_cast<uint8_t*>(AFirst) + AStride * static_cast<size_t>(queued));
  }
  // The jobs' comparisons make no waiting main-thread calls, so nothing needs pumping.
  FStageEvent->WaitForNoSynchronize(INFINITE);
}

void TVYRCustomMultithreadedSorter::JobDone()
{
  // The last job wakes the caller, which may free the sorter at once: nothing touches it after.
  if (FActiveCount.fetch_sub(1) == 1)
    FStageEvent->Signal();
}

int32_t WINAPI TVYRCustomMultithreadedSorter::SortChunkProc(void* AContext)
{
  auto* chunk = static_cast<TSortChunk*>(AContext);
  try
  {
    chunk->Sorter->QuickSort(chunk->First, chunk->Last);
  }
  catch (...)
  {
    // A failing comparison leaves this chunk partly sorted; the sort still completes.
  }
  chunk->Sorter->JobDone();
  return 0;
}

int32_t WINAPI TVYRCustomMultithreadedSorter::MergeChunkProc(void* AContext)
{
  auto* chunk = static_cast<TMergeChunk*>(AContext);
  try
  {
    chunk->Sorter->Merge(chunk->Left, chunk->Middle, chunk->Right);
  }
  catch (...)
  {
    // As for the chunk sort: the run stays partly merged.
  }
  chunk->Sorter->JobDone();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// TVYRMultithreadedListSorter

void TVYRMultithreadedListSorter::Sort(TList* AList, const TCompareProc& ACompare, bool AMultithreaded)
{
  Sort(AList->List(), AList->Count(), ACompare, AMultithreaded);
}

void TVYRMultithreadedListSorter::Sort(void** AItems, int32_t ACount, const TCompareProc& ACompare, bool AMultithreaded)
{
  if (ACount < 2)
    return;
  auto* sorter = New<TVYRMultithreadedListSorter>(AItems, ACount, ACompare);
  TFreeGuard freeSorter(sorter);
  sorter->DoSort(AMultithreaded);
}

void TVYRMultithreadedListSorter::DoMerge()
{
  FBuffer.assign(static_cast<size_t>(Count()), nullptr);
  TLeaveGuard freeBuffer([this] { std::vector<void*>().swap(FBuffer); });
  inherited::DoMerge();
}

void TVYRMultithreadedListSorter::Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight)
{
  MergeRuns(FItems, FBuffer.data(), ALeft, AMiddle, ARight, FCompare);
}

void TVYRMultithreadedListSorter::QuickSort(int32_t ALeft, int32_t ARight)
{
  HoareQuickSort(FItems, ALeft, ARight, FCompare);
}

// ---------------------------------------------------------------------------------------------
// TVYRMultithreadedStringListSorter

TVYRMultithreadedStringListSorter::TVYRMultithreadedStringListSorter(
    TVYRStringListItem* AItems, int32_t ACount, const TVYRStringListCompareProc& ACompare)
    : TVYRCustomMultithreadedSorter(ACount), FItems(AItems), FCompare(ACompare)
{
}

TVYRMultithreadedStringListSorter::~TVYRMultithreadedStringListSorter()
{
  delete[] FBuffer;
}

void TVYRMultithreadedStringListSorter::Sort(TVYRStringList* AList, const TVYRStringListCompareProc& ACompare, bool AMultithreaded)
{
  if (AList->Count() < 2)
    return;
  auto* sorter = New<TVYRMultithreadedStringListSorter>(AList->List(), AList->Count(), ACompare);
  TFreeGuard freeSorter(sorter);
  sorter->DoSort(AMultithreaded);
}

void TVYRMultithreadedStringListSorter::DoMerge()
{
  FBuffer = new TVYRStringListItem[static_cast<size_t>(Count())];
  TLeaveGuard freeBuffer([this] {
    delete[] FBuffer;
    FBuffer = nullptr;
  });
  inherited::DoMerge();
}

void TVYRMultithreadedStringListSorter::Merge(int32_t ALeft, int32_t AMiddle, int32_t ARight)
{
  MergeRuns(FItems, FBuffer, ALeft, AMiddle, ARight, FCompare);
}

void TVYRMultithreadedStringListSorter::QuickSort(int32_t ALeft, int32_t ARight)
{
  HoareQuickSort(FItems, ALeft, ARight, FCompare);
}
