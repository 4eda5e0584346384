// Helpers of the tag library's benchmarks: a fresh folder of generated files, whole-file writes,
// the plain copy that is the saving benchmarks' peer, and the timed GetInfo pass over a folder.
#pragma once
#include "BenchCommon.h"
#include "WUZ.Core.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <type_traits>
#include <vector>

#ifdef QUVO_HAVE_TAGLIB
#include <fileref.h>
#endif

// An ID3v2.3 tag of ATagSize bytes: one TIT2 frame with the title, then padding.
inline std::string BenchID3v2Title(const std::string& ATitle, int ATagSize)
{
  std::string frames = "TIT2" + std::string{0, 0, 0, static_cast<char>(ATitle.size() + 1), 0, 0, 0} + ATitle;
  frames.resize(static_cast<size_t>(ATagSize - 10), '\0');
  const uint32_t size = static_cast<uint32_t>(ATagSize - 10);
  std::string tag = "ID3";
  tag += {3, 0, 0, static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
      static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
  return tag + frames;
}

// One MPEG-1 Layer III frame (128 kbit/s, 44.1 kHz, 417 bytes) of filler.
inline std::string BenchMP3Frame()
{
  std::string frame(417, '\x55');
  frame.replace(0, 4, "\xFF\xFB\x90\x00", 4);
  return frame;
}

// A new folder under the temporary path, named after the benchmark and this process.
inline String BenchFolder(const String& AName)
{
  const String folder =
    vyIncludeTrailingPathDelimiter(vyTempPath()) + L"quvo-bench-" + AName + L"-" + IntToStr(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline void WriteAll(const String& AName, const std::string& ABytes)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(h, ABytes.data(), static_cast<DWORD>(ABytes.size()), &n, nullptr);
  CloseHandle(h);
}

// ACount files "track<i><AExtension>" in AFolder, file i holding AMake(i).
template <class M>
std::vector<String> WriteBenchFiles(const String& AFolder, const String& AExtension, int ACount, M&& AMake)
{
  std::vector<String> names;
  for (int i = 0; i < ACount; ++i)
  {
    names.push_back(AFolder + L"track" + IntToStr(i) + AExtension);
    WriteAll(names.back(), AMake(i));
  }
  return names;
}

// Every tenth of ACount generated files (file i holding AMake(i)) as a memory stream, for timing
// the parsing alone; FreeAll frees them.
template <class M>
std::vector<TMemoryStream*> MemoryCopies(int ACount, M&& AMake)
{
  std::vector<TMemoryStream*> streams;
  for (int i = 0; i < ACount; i += 10)
  {
    const std::string bytes = AMake(i);
    auto* stream = New<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    streams.push_back(stream);
  }
  return streams;
}

inline void FreeAll(std::vector<TMemoryStream*>& AStreams)
{
  for (TMemoryStream* stream : AStreams)
    stream->Free();
  AStreams.clear();
}

// Milliseconds of ALoad(stream) over every tenth of ACount generated files (file i holding
// AMake(i)) held in memory, ten times over: the parsing alone, as many loads as the files.
template <class M, class L>
double TimeMemoryLoads(int ACount, M&& AMake, L&& ALoad)
{
  std::vector<TMemoryStream*> memory = MemoryCopies(ACount, AMake);
  const double ms = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (TMemoryStream* stream : memory)
      {
        stream->SetPosition(0);
        ALoad(stream);
      }
  });
  FreeAll(memory);
  return ms;
}

// Milliseconds of the physical floor, best of three: AReadFloor(name, buffer) reads what any
// reader of the file must read; ARead counts the files for which it answered true.
template <class F>
double TimeFloor(const std::vector<String>& ANames, int& ARead, F&& AReadFloor)
{
  std::vector<char> buffer;
  return TimeMs([&] {
    ARead = 0;
    for (const String& name : ANames)
      ARead += AReadFloor(name, buffer) ? 1 : 0;
  });
}

// Milliseconds of the library's buffered reader made for each file, handed to AUse and freed, as
// every load from a file does: the reader's share of a GetInfo pass.
template <class U>
double TimeReaders(const std::vector<String>& ANames, U&& AUse)
{
  return TimeMs([&] {
    for (const String& name : ANames)
    {
      TStream* reader = StreamCreateReader(name);
      AUse(reader);
      reader->Free();
    }
  });
}

// The same with the first 64 bytes read, as every container's recognition does.
inline double TimeReaderOpens(const std::vector<String>& ANames)
{
  return TimeReaders(ANames, [](TStream* AReader) {
    uint8_t head[64];
    AReader->Read(head, sizeof(head));
  });
}

// Every byte of the file read and written into a new file, in blocks of 1 MiB, as a program that
// rewrites the file would do.
inline void CopyPlain(const String& ASource, const String& ATarget)
{
  HANDLE in = CreateFileW(ASource.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(ATarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::vector<char> buffer(1 << 20);
  DWORD n = 0, written = 0;
  while (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0)
    WriteFile(out, buffer.data(), n, &written, nullptr);
  CloseHandle(out);
  CloseHandle(in);
}

// A GetInfo pass and the floor's pass over the same files, timed file by file in turns: each
// file is read by GetInfo and by AReadFloor one right after the other, which of them goes first
// alternating from file to file and from pass to pass. Timed as two separate passes, the two
// figures could meet the system in different states (in five runs of one benchmark the floor
// alone took 278 to 382 ms), and the ratio moved with it. Best of five passes each, after
// one untimed pass; ALoaded counts the files whose tag passes ACheck, AFloorRead those for which
// AReadFloor answered true (every file, for a floor that answers nothing).
struct TGetInfoBesideFloor
{
  double Lib = 1e300, Floor = 1e300;
};

template <class C, class F>
TGetInfoBesideFloor TimeGetInfoBesideFloor(const std::vector<String>& ANames, int& ALoaded, C&& ACheck, int& AFloorRead, F&& AReadFloor)
{
  std::vector<char> buffer;
  auto getInfo = [&](const String& AName) {
    TWUZTag* tag = nullptr;
    if (!TagsManager()->GetInfo(AName, tag))
      return 0;
    const int passed = ACheck(tag) ? 1 : 0;
    tag->Free();
    return passed;
  };
  auto readFloor = [&](const String& AName) {
    if constexpr (std::is_same_v<decltype(AReadFloor(AName, buffer)), bool>)
      return AReadFloor(AName, buffer) ? 1 : 0;
    else
    {
      AReadFloor(AName, buffer);
      return 1;
    }
  };
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  TGetInfoBesideFloor best;
  for (int pass = 0; pass < 6; ++pass)
  {
    ALoaded = 0;
    AFloorRead = 0;
    int64_t lib = 0, floor = 0;
    for (size_t i = 0; i < ANames.size(); ++i)
    {
      const bool libFirst = (i + static_cast<size_t>(pass)) % 2 == 0;
      LARGE_INTEGER a, b, c;
      QueryPerformanceCounter(&a);
      if (libFirst)
        ALoaded += getInfo(ANames[i]);
      else
        AFloorRead += readFloor(ANames[i]);
      QueryPerformanceCounter(&b);
      if (libFirst)
        AFloorRead += readFloor(ANames[i]);
      else
        ALoaded += getInfo(ANames[i]);
      QueryPerformanceCounter(&c);
      (libFirst ? lib : floor) += b.QuadPart - a.QuadPart;
      (libFirst ? floor : lib) += c.QuadPart - b.QuadPart;
    }
    if (pass == 0)
      continue;
    best.Lib = std::min(best.Lib, double(lib) * 1000.0 / double(freq.QuadPart));
    best.Floor = std::min(best.Floor, double(floor) * 1000.0 / double(freq.QuadPart));
  }
  return best;
}

// The reading line of a benchmark of ACount files, with a note when not every file was read.
inline void ReportRead(const char* AName, double ALibMs, double AFloorMs, int ALoaded, int AFloorRead, int ACount)
{
  if (ALoaded != ACount || AFloorRead != ACount)
    std::printf("%s: only %d (floor %d) of %d files read\n", AName, ALoaded, AFloorRead, ACount);
  Report(AName, ALibMs, AFloorMs);
}

// ---------------------------------------------------------------------------------------------
// What a GetInfo pass asks of the file system and of the heap: the library module's imports of
// the file calls and of the allocators (operator new, new[], malloc, realloc) are redirected to
// counters for one pass (a benchmark's tool; the library knows nothing of it).

struct TBenchIoCounts
{
  int64_t Opens = 0, Reads = 0, Bytes = 0, Seeks = 0, Allocations = 0;
  // Other questions to the file system: an open file's size, a named file's attributes, a full
  // path.
  int64_t Sizes = 0, Attributes = 0, Paths = 0;
};

inline TBenchIoCounts& BenchIoCounts()
{
  static TBenchIoCounts counts;
  return counts;
}

namespace BenchIo
{
inline decltype(&CreateFileW) RealCreateFileW = nullptr;
inline decltype(&ReadFile) RealReadFile = nullptr;
inline decltype(&SetFilePointerEx) RealSetFilePointerEx = nullptr;
inline decltype(&SetFilePointer) RealSetFilePointer = nullptr;
inline decltype(&GetFileSizeEx) RealGetFileSizeEx = nullptr;
inline decltype(&GetFileAttributesW) RealGetFileAttributesW = nullptr;
inline decltype(&GetFileAttributesExW) RealGetFileAttributesExW = nullptr;
inline decltype(&GetFullPathNameW) RealGetFullPathNameW = nullptr;
using TAllocate = void* (*)(size_t);
using TReallocate = void* (*)(void*, size_t);
inline TAllocate RealNew = nullptr, RealNewArray = nullptr, RealMalloc = nullptr;
inline TReallocate RealRealloc = nullptr;

inline void* CountedNew(size_t ASize)
{
  ++BenchIoCounts().Allocations;
  return RealNew(ASize);
}

inline void* CountedNewArray(size_t ASize)
{
  ++BenchIoCounts().Allocations;
  return RealNewArray(ASize);
}

inline void* CountedMalloc(size_t ASize)
{
  ++BenchIoCounts().Allocations;
  return RealMalloc(ASize);
}

inline void* CountedRealloc(void* APtr, size_t ASize)
{
  ++BenchIoCounts().Allocations;
  return RealRealloc(APtr, ASize);
}

inline HANDLE WINAPI CountedCreateFileW(LPCWSTR AName, DWORD AAccess, DWORD AShare, LPSECURITY_ATTRIBUTES ASecurity,
    DWORD ADisposition, DWORD AFlags, HANDLE ATemplate)
{
  HANDLE h = RealCreateFileW(AName, AAccess, AShare, ASecurity, ADisposition, AFlags, ATemplate);
  if (h != INVALID_HANDLE_VALUE)
    ++BenchIoCounts().Opens;
  return h;
}

inline BOOL WINAPI CountedReadFile(HANDLE AFile, LPVOID ABuffer, DWORD ACount, LPDWORD ARead, LPOVERLAPPED AOverlapped)
{
  DWORD read = 0;
  BOOL ok = RealReadFile(AFile, ABuffer, ACount, ARead ? ARead : &read, AOverlapped);
  ++BenchIoCounts().Reads;
  BenchIoCounts().Bytes += ARead ? *ARead : read;
  return ok;
}

inline BOOL WINAPI CountedSetFilePointerEx(HANDLE AFile, LARGE_INTEGER ADistance, PLARGE_INTEGER ANew, DWORD AMethod)
{
  ++BenchIoCounts().Seeks;
  return RealSetFilePointerEx(AFile, ADistance, ANew, AMethod);
}

inline DWORD WINAPI CountedSetFilePointer(HANDLE AFile, LONG ADistance, PLONG AHigh, DWORD AMethod)
{
  ++BenchIoCounts().Seeks;
  return RealSetFilePointer(AFile, ADistance, AHigh, AMethod);
}

inline BOOL WINAPI CountedGetFileSizeEx(HANDLE AFile, PLARGE_INTEGER ASize)
{
  ++BenchIoCounts().Sizes;
  return RealGetFileSizeEx(AFile, ASize);
}

inline DWORD WINAPI CountedGetFileAttributesW(LPCWSTR AName)
{
  ++BenchIoCounts().Attributes;
  return RealGetFileAttributesW(AName);
}

inline BOOL WINAPI CountedGetFileAttributesExW(LPCWSTR AName, GET_FILEEX_INFO_LEVELS ALevel, LPVOID AInfo)
{
  ++BenchIoCounts().Attributes;
  return RealGetFileAttributesExW(AName, ALevel, AInfo);
}

inline DWORD WINAPI CountedGetFullPathNameW(LPCWSTR AName, DWORD ALength, LPWSTR ABuffer, LPWSTR* AFilePart)
{
  ++BenchIoCounts().Paths;
  return RealGetFullPathNameW(AName, ALength, ABuffer, AFilePart);
}

// Points the module's import of AName (from any DLL) at AHook; the previous target goes to AReal.
template <class F>
void Redirect(HMODULE AModule, const char* AName, F AHook, F& AReal)
{
  auto* base = reinterpret_cast<uint8_t*>(AModule);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress)
    return;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc)
  {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots)
    {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
        continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), AName) != 0)
        continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
      if (!AReal)
        AReal = reinterpret_cast<F>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(AHook);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
    }
  }
}

inline void Install()
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  HMODULE module = GetModuleHandleW(L"QUVO.Runtime.dll");
  if (!module)
    return;
  RealCreateFileW = &CreateFileW;
  RealReadFile = &ReadFile;
  RealSetFilePointerEx = &SetFilePointerEx;
  RealSetFilePointer = &SetFilePointer;
  Redirect(module, "CreateFileW", &CountedCreateFileW, RealCreateFileW);
  Redirect(module, "ReadFile", &CountedReadFile, RealReadFile);
  Redirect(module, "SetFilePointerEx", &CountedSetFilePointerEx, RealSetFilePointerEx);
  Redirect(module, "SetFilePointer", &CountedSetFilePointer, RealSetFilePointer);
  Redirect(module, "GetFileSizeEx", &CountedGetFileSizeEx, RealGetFileSizeEx);
  Redirect(module, "GetFileAttributesW", &CountedGetFileAttributesW, RealGetFileAttributesW);
  Redirect(module, "GetFileAttributesExW", &CountedGetFileAttributesExW, RealGetFileAttributesExW);
  Redirect(module, "GetFullPathNameW", &CountedGetFullPathNameW, RealGetFullPathNameW);
  // The allocators as the module imports them (operator new takes an unsigned long long here).
  Redirect(module, "_Znwy", &CountedNew, RealNew);
  Redirect(module, "_Znay", &CountedNewArray, RealNewArray);
  Redirect(module, "malloc", &CountedMalloc, RealMalloc);
  Redirect(module, "realloc", &CountedRealloc, RealRealloc);
}
} // namespace BenchIo

// Beside a GetInfo benchmark's line: what one GetInfo pass over the files opened, read and
// sought per file, and the same files read by TagLib (FileRef with audio properties) in this
// run, when the benchmarks were built with it.
inline void ReportGetInfoPeers(const std::vector<String>& ANames, double ALibMs)
{
  BenchIo::Install();
  BenchIoCounts() = TBenchIoCounts();
  for (const String& name : ANames)
  {
    TWUZTag* tag = nullptr;
    if (TagsManager()->GetInfo(name, tag))
      tag->Free();
  }
  const TBenchIoCounts counts = BenchIoCounts();
  const double files = ANames.empty() ? 1.0 : double(ANames.size());
  std::printf("  per file: %.2f opens, %.2f reads, %.0f bytes read, %.2f seeks, %.2f size, %.2f attribute and %.2f full-path "
              "queries, %.0f allocations\n",
      double(counts.Opens) / files, double(counts.Reads) / files, double(counts.Bytes) / files, double(counts.Seeks) / files,
      double(counts.Sizes) / files, double(counts.Attributes) / files, double(counts.Paths) / files, double(counts.Allocations) / files);
#ifdef QUVO_HAVE_TAGLIB
  int read = 0;
  auto pass = [&] {
    read = 0;
    for (const String& name : ANames)
    {
      TagLib::FileRef file(name.c_str(), true, TagLib::AudioProperties::Average);
      read += !file.isNull() && file.audioProperties() ? 1 : 0;
    }
  };
  pass();
  const double taglib = TimeMs(pass);
  Report("  GetInfo vs TagLib FileRef (same files)", ALibMs, taglib);
  if (read != static_cast<int>(ANames.size()))
    std::printf("  TagLib read %d of %zu files\n", read, ANames.size());
#else
  (void)ALibMs;
  std::printf("  (TagLib not built: scripts/bench.sh builds it)\n");
#endif
}
