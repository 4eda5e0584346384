// The string list: natural-order sorting of file names against std::sort with the system's
// natural compare (StrCmpLogicalW), the parallel sort against the same sort on one thread, and loading a large UTF-8
// text file against the floor (the system decoding the same bytes into one buffer) and against
// reading, decoding and splitting it with the standard library.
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

BENCH(StringListLoading)
{
  constexpr size_t Target = 50 * 1024 * 1024;
  // UTF-8 lines of file names with a few letters beyond ASCII, with a byte-order mark.
  std::string text = "\xEF\xBB\xBF";
  text.reserve(Target + 256);
  std::mt19937 random(2);
  for (int32_t i = 0; text.size() < Target; ++i)
    text += "C:\\Music\\Art\xC3\xADst " + std::to_string(random() % 900) + "\\Album " + std::to_string(random() % 40) +
        "\\" + std::to_string(i % 20 + 1) + " - Tr\xC3\xA4" "ck " + std::to_string(i) + ".mp3\r\n";
  const double megabytes = double(text.size()) / (1024 * 1024);

  const String name = vyTempFileName(L"qvb");
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  std::string().swap(text);

  TVYRStringList* list = New<TVYRStringList>();
  int32_t libLines = 0;
  double lib = TimeMs([&] {
    list->LoadFromFile(name);
    libLines = list->Count();
  });

  // The standard library's way: read, decode, split at CR LF.
  size_t stdLines = 0;
  double std = TimeMs([&] {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(f, &size);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD n = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(f);
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), wide.data(), units);
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t pos; (pos = wide.find(L"\r\n", start)) != std::wstring::npos; start = pos + 2)
      lines.emplace_back(wide, start, pos - start);
    stdLines = lines.size();
  });
  // The floor: the same bytes, already in memory, decoded by the system into one buffer.
  std::string bytes;
  {
    HANDLE f = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(f, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD n = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(f);
  }
  double floor = TimeMs([&] {
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3), wide.data(), units);
    KeepAlive(wide);
  });
  std::string().swap(bytes);
  Report("string list: load 50 MB UTF-8 vs decode to one buffer", lib, floor);
  Report("  LoadFromFile vs read+decode+split", lib, std);
  ReportRate("  LoadFromFile", lib, megabytes);
  ReportRate("  decode to one buffer (floor)", floor, megabytes);
  ReportRate("  standard library", std, megabytes);
  if (static_cast<size_t>(libLines) != stdLines)
    std::printf("  (line counts differ: %d and %zu)\n", libLines, stdLines);

  list->Free();
  DeleteFileW(name.c_str());
}
