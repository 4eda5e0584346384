#include "VYR.Threading.Sorting.h"

VYR_IMPLEMENT_CLASS(TVYRCustomMultithreadedSorter, TObject)
VYR_IMPLEMENT_CLASS(TVYRMultithreadedListSorter, TVYRCustomMultithreadedSorter)

namespace
{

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
  // A failed comparison must not pass for a sorted list: the caller gets what the job raised.
  if (FFirstError)
    std::rethrow_exception(FFirstError);
}

void TVYRCustomMultithreadedSorter::JobFailed()
{
  // Only the first job to fail writes; the caller reads after every job has ended.
  if (!FFailed.exchange(true))
    FFirstError = std::current_exception();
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
    // The chunk stays partly sorted, every item still in it once.
    chunk->Sorter->JobFailed();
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
    chunk->Sorter->JobFailed();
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
