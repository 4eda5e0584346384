// The string list: natural-order sorting of file names against std::sort with the system's
// natural compare (StrCmpLogicalW), and the parallel sort against the same sort on one thread.
// Loading text files is in Bench.Text.cpp.
#include "BenchCommon.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace
{
constexpr int32_t NameCount = 200000;

// File names as a player meets them, in a shuffled order.
TVYRStringList* MakeFileNames()
{
  static const wchar_t* const Words[] = {L"Song", L"track", L"Intro", L"Remix", L"live", L"Acoustic", L"Interlude",
      L"Outro", L"Part", L"Demo"};
  auto* list = New<TVYRStringList>();
  list->SetCapacity(NameCount);
  std::mt19937 random(1);
  for (int32_t i = 0; i < NameCount; ++i)
  {
    String name = vyFormatTrackNo(static_cast<int32_t>(random() % 30) + 1) + L" - " + Words[random() % 10] + L" " +
        IntToStr(static_cast<int32_t>(random() % 5000)) + L" (Disc " + IntToStr(static_cast<int32_t>(random() % 4) + 1) +
        L") " + IntToStr(i) + L".flac";
    list->Add(name);
  }
  return list;
}

// Best of three: APrepare is not timed, AWork is.
template <class P, class W>
double TimeSorted(P&& APrepare, W&& AWork)
{
  double best = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    APrepare();
    double ms = TimeMs(AWork, 1);
    best = std::min(best, ms);
  }
  return best;
}

int32_t CompareLogical(const TVYRStringListItem& A, const TVYRStringListItem& B)
{
  return vyLogicalCompare(A.FString, B.FString, true);
}
} // namespace

BENCH(StringListSorting)
{
  TVYRStringList* source = MakeFileNames();
  TVYRStringList* list = New<TVYRStringList>();
  std::vector<std::wstring> plain;

  double logical = TimeSorted([&] { list->Assign(source); }, [&] { list->SortLogical(); });
  // The system's own natural order is the peer: the same sort with StrCmpLogicalW.
  double system = TimeSorted([&] { plain = source->ToStringArray(); },
      [&] { std::sort(plain.begin(), plain.end(), [](const std::wstring& A, const std::wstring& B) { return StrCmpLogicalW(A.c_str(), B.c_str()) < 0; }); });
  int32_t differ = 0;
  for (int32_t i = 0; i < list->Count(); ++i)
    differ += list->GetString(i) != plain[static_cast<size_t>(i)] ? 1 : 0;
  Report("string list: SortLogical 200k names vs StrCmpLogicalW sort", logical, system);
  std::printf("  %s\n", differ == 0 ? "same order as StrCmpLogicalW" : ("places that differ from StrCmpLogicalW: " + std::to_string(differ)).c_str());

  double parallel = TimeSorted([&] { list->Assign(source); }, [&] { list->Sort(&CompareLogical, true); });
  double single = TimeSorted([&] { list->Assign(source); }, [&] { list->Sort(&CompareLogical, false); });
  Report("string list: natural sort, threads vs one thread", parallel, single);
  Report("  natural sort on one thread vs StrCmpLogicalW sort", single, system);
  std::printf("  parallel speed-up %.2f on %d chunks\n", single / parallel, TVYRCustomMultithreadedSorter::GetSortChunkCount());

  list->Free();
  source->Free();
}
