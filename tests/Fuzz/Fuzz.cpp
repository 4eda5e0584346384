// Fuzz.exe: runs one target over inputs made in-process from its seeds, or replays saved inputs.
//
//   Fuzz.exe --list
//   Fuzz.exe --target NAME [--inputs N] [--seconds S] [--run-seed N] [--regressions DIR] [--seen FILE]
//   Fuzz.exe --target NAME --replay FILE [--replay FILE ...]
//
// Every input is named "<target>-<seed>-r<run seed>-i<iteration>" and made from that name
// alone, so a run is reproduced by its run seed. The inputs counted are distinct ones: an
// iteration whose bytes an earlier one of the run made already (or of the campaign, whose inputs'
// hashes --seen keeps from one process to the next) is skipped, and the leak checks' reruns
// never count. A finding writes the input to
// fuzz-findings/<target>/<kind>-<name>:
// - crash: a fatal system exception on any thread (a vectored handler hands it to the
//   watchdog, which writes the input and ends the process with its name);
// - hang: an input that runs longer than the time limit (the watchdog, 2 s by default);
// - memory: the process's private bytes (PagefileUsage; PrivateUsage reads 0 under Wine) over
//   the limit (512 MB by default);
// - leak: the library's live objects not back at their level after a batch, pinned to the
//   input that leaves objects behind every time it runs (under Wine, the stream its GDI+
//   keeps after refusing an image is counted apart);
// - exception: anything but the library's own error classes escaping the target;
// - write: a write-path target found the file damaged or the changes lost.
// The last line of a run is "RESULT <target> <inputs> <seconds> <inputs/s> <findings>".
#include "Fuzz.h"
#include "VYR.Utils.Common.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <typeinfo>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// ---------------------------------------------------------------------------------------------
// Settings and shared state

struct TOptions
{
  std::string Target;
  uint64_t Inputs = 2000;
  // The iteration to start at: a campaign goes on in a fresh process where the last one ended.
  uint64_t First = 0;
  double Seconds = 0;
  uint64_t RunSeed = 1;
  std::vector<std::string> Replays;
  std::string Regressions;
  std::string FindingsFolder = "fuzz-findings";
  uint32_t TimeLimitMs = 2000;
  uint64_t MemoryLimit = 512ull * 1024 * 1024;
  uint32_t Batch = 256;
  uint32_t MaxFindings = 20;
  // Inputs that take at least this long are named (0: none).
  uint32_t ReportSlowMs = 0;
  // The hashes of the inputs the campaign ran before this process, which adds its own.
  std::string SeenFile;
};

TOptions Options;

// The input that runs now, in one of two slots: the main thread fills the idle slot and then
// publishes it, so the watchdog (which suspends the main thread first) never sees half a name.
struct TSlot
{
  const TFuzzBytes* Input = nullptr;
  char Name[512] = {};
};
TSlot Slots[2];
std::atomic<int> ActiveSlot{0};
// GetTickCount64 when the input started; 0 between inputs.
std::atomic<uint64_t> InputStarted{0};

std::atomic<uint32_t> CrashCode{0};
std::atomic<void*> CrashAddress{nullptr};
// The crashing thread's return addresses, walked from its context in the handler.
void* CrashStack[24] = {};
int CrashDepth = 0;
CONTEXT CrashContext;
std::atomic<DWORD> CrashThread{0};
HANDLE CrashEvent = nullptr;
HANDLE MainThread = nullptr;
// Set by the thread that reports a finding; the main thread then stops at the next edge of an
// input (where it holds no lock and its input is alive) and sets MainParked.
std::atomic<bool> Stopping{false};
HANDLE MainParked = nullptr;
DWORD WatchdogThreadId = 0;

// Distinct inputs of the run, and the iterations skipped as repeats of one of them.
std::atomic<uint64_t> InputsRun{0};
uint64_t Repeats = 0;
std::atomic<uint32_t> FindingCount{0};
uint64_t StartTick = 0;
bool ReplayMode = false;
// Set while the regressions of a run are replayed.
bool Replaying = false;
// The inputs the target read only in part on purpose, by reason (main thread only).
std::map<std::string, uint64_t> PartlyRead;
// The iteration the next input is made from.
std::atomic<uint64_t> NextIteration{0};

double Elapsed()
{
  return (GetTickCount64() - StartTick) / 1000.0;
}

void PrintResult()
{
  const double seconds = Elapsed();
  const uint64_t inputs = InputsRun.load();
  const double rate = seconds > 0 ? inputs / seconds : 0;
  std::printf("%s: %llu distinct inputs in %.1f s (%.0f inputs/s; %llu repeats skipped), %u finding%s\n", Options.Target.c_str(),
      static_cast<unsigned long long>(inputs), seconds, rate, static_cast<unsigned long long>(Repeats), FindingCount.load(),
      FindingCount.load() == 1 ? "" : "s");
  std::printf("RESULT %s %llu %.1f %.0f %u\n", Options.Target.c_str(), static_cast<unsigned long long>(inputs), seconds, rate,
      FindingCount.load());
  std::printf("NEXT %llu\n", static_cast<unsigned long long>(NextIteration.load()));
  std::fflush(stdout);
}

void WriteBytes(const std::string& AFile, const TFuzzBytes& ABytes)
{
  HANDLE h = CreateFileA(AFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE)
  {
    DWORD written = 0;
    WriteFile(h, ABytes.data(), static_cast<DWORD>(ABytes.size()), &written, nullptr);
    CloseHandle(h);
  }
}

// fuzz-findings/<target>/<kind>-<name> (in a replay: beside the replayed file, only what shows
// the finding); the name of the written file.
std::string SaveFinding(const char* AKind, const char* AName, const TFuzzBytes* AInput, const TFuzzBytes& AAfter)
{
  if (ReplayMode)
  {
    if (!AAfter.empty())
      WriteBytes(std::string(AName) + ".after", AAfter);
    return std::string();
  }
  if (!AInput)
    return std::string();
  const std::string folder = Options.FindingsFolder + "\\" + Options.Target;
  CreateDirectoryA(Options.FindingsFolder.c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string file = folder + "\\" + AKind + "-" + AName;
  WriteBytes(file, *AInput);
  if (!AAfter.empty())
    WriteBytes(file + ".after", AAfter);
  return file;
}

void ReportFinding(const char* AKind, const char* AName, const TFuzzBytes* AInput, const std::string& ADetail,
    const TFuzzBytes& AAfter = TFuzzBytes())
{
  const std::string file = SaveFinding(AKind, AName, AInput, AAfter);
  FindingCount.fetch_add(1);
  std::printf("FINDING %s %s: %s%s%s\n", AKind, AName, ADetail.c_str(), file.empty() ? "" : " -> ", file.c_str());
  std::fflush(stdout);
}

// A finding the process cannot go on from: reported with the running input's name, then the
// process ends.
[[noreturn]] void Stop(const char* AKind, const std::string& ADetail)
{
  // The main thread is never suspended: stopped inside the heap or the console (a memory finding
  // comes in the middle of allocations), it would hold the lock the report needs, and both
  // threads would wait for good. It parks itself at the next edge of an input; one hung in its
  // input keeps running while the report is written.
  if (MainThread && GetCurrentThreadId() != GetThreadId(MainThread))
  {
    Stopping.store(true);
    WaitForSingleObject(MainParked, 2000);
  }
  const TSlot& slot = Slots[ActiveSlot.load()];
  ReportFinding(AKind, slot.Name[0] ? slot.Name : "(between inputs)", slot.Input, ADetail);
  PrintResult();
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 2);
  for (;;)
    Sleep(INFINITE);
}

// The watchdog failing while it reports the first crash: that crash damaged the heap (a decoder
// writing past its buffer), so the report's allocations fail too. The input's name and the
// result line go out through the output handle alone, from buffers on the stack.
[[noreturn]] void StopWithoutHeap()
{
  const TSlot& slot = Slots[ActiveSlot.load()];
  char line[sizeof(slot.Name) + 256];
  const int length = std::snprintf(line, sizeof(line),
      "FINDING crash %s: the report failed too (the heap is damaged), so the input is not saved\n"
      "RESULT %s %llu 0 0 1\n",
      slot.Name, Options.Target.c_str(), static_cast<unsigned long long>(InputsRun.load()));
  DWORD written = 0;
  if (length > 0)
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(std::min<size_t>(size_t(length), sizeof(line) - 1)), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 2);
  for (;;)
    Sleep(INFINITE);
}

// Called by the main thread where it holds no lock and its input is alive: once a finding is
// being reported it waits there for the end of the process.
void ParkIfStopping()
{
  if (!Stopping.load())
    return;
  SetEvent(MainParked);
  for (;;)
    Sleep(INFINITE);
}

// ---------------------------------------------------------------------------------------------
// Crash, hang and memory detection

bool IsFatal(DWORD ACode)
{
  switch (ACode)
  {
  case EXCEPTION_ACCESS_VIOLATION:
  case EXCEPTION_STACK_OVERFLOW:
  case EXCEPTION_ILLEGAL_INSTRUCTION:
  case EXCEPTION_PRIV_INSTRUCTION:
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
  case EXCEPTION_INT_OVERFLOW:
  case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
  case EXCEPTION_IN_PAGE_ERROR:
  case EXCEPTION_DATATYPE_MISALIGNMENT:
  case EXCEPTION_NONCONTINUABLE_EXCEPTION:
  case 0xC0000374: // heap corruption
  case 0xC0000409: // stack buffer overrun (fail-fast)
  case 0xC0000420: // assertion failure
    return true;
  default:
    return false;
  }
}

const char* CodeName(DWORD ACode)
{
  switch (ACode)
  {
  case EXCEPTION_ACCESS_VIOLATION:
    return "access violation";
  case EXCEPTION_STACK_OVERFLOW:
    return "stack overflow";
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
    return "integer division by zero";
  case EXCEPTION_ILLEGAL_INSTRUCTION:
    return "illegal instruction";
  case 0xC0000374:
    return "heap corruption";
  case 0xC0000409:
    return "fail-fast";
  case 0xFFFFFFFE:
    return "std::terminate";
  case 0xFFFFFFFD:
    return "abort";
  default:
    return "fatal exception";
  }
}

// The return addresses of the thread whose context this is, as the unwind tables describe its
// frames; frames without tables (leaf functions) are left by their return address.
void WalkStack(CONTEXT AContext)
{
  for (CrashDepth = 0; CrashDepth < int(std::size(CrashStack)) && AContext.Rip; ++CrashDepth)
  {
    CrashStack[CrashDepth] = reinterpret_cast<void*>(AContext.Rip);
    DWORD64 base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(AContext.Rip, &base, nullptr);
    if (function)
    {
      void* handlerData = nullptr;
      DWORD64 frame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, AContext.Rip, function, &AContext, &handlerData, &frame, nullptr);
    }
    else
    {
      AContext.Rip = *reinterpret_cast<DWORD64*>(AContext.Rsp);
      AContext.Rsp += 8;
    }
  }
}

// "module+0xoffset" of a code address.
std::string Where(void* AAddress)
{
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(AAddress), &module))
    GetModuleFileNameA(module, name, sizeof(name));
  const char* slash = std::strrchr(name, '\\');
  char text[MAX_PATH + 32];
  std::snprintf(text, sizeof(text), "%s+0x%llx", slash ? slash + 1 : name,
      static_cast<unsigned long long>(static_cast<const char*>(AAddress) - reinterpret_cast<const char*>(module)));
  return text;
}

// Runs first for every exception of every thread: C++ exceptions and debug output pass on, a
// fatal one goes to the watchdog (this thread's stack may be spent) and the thread waits.
LONG CALLBACK OnException(EXCEPTION_POINTERS* AInfo)
{
  const DWORD code = AInfo->ExceptionRecord->ExceptionCode;
  if (!IsFatal(code))
    return EXCEPTION_CONTINUE_SEARCH;
  uint32_t none = 0;
  if (CrashCode.compare_exchange_strong(none, code))
  {
    CrashAddress = AInfo->ExceptionRecord->ExceptionAddress;
    CrashContext = *AInfo->ContextRecord;
    if (code != EXCEPTION_STACK_OVERFLOW)
      WalkStack(*AInfo->ContextRecord);
    CrashThread = GetCurrentThreadId();
    if (GetCurrentThreadId() == WatchdogThreadId)
      Stop("crash", "the watchdog crashed");
    SetEvent(CrashEvent);
  }
  else if (GetCurrentThreadId() == WatchdogThreadId)
    StopWithoutHeap();
  // A crashed main thread goes no further: the report need not wait for it.
  if (MainThread && GetCurrentThreadId() == GetThreadId(MainThread))
    SetEvent(MainParked);
  for (;;)
    Sleep(INFINITE);
}

void OnTerminate()
{
  uint32_t none = 0;
  if (CrashCode.compare_exchange_strong(none, 0xFFFFFFFE))
  {
    CrashThread = GetCurrentThreadId();
    SetEvent(CrashEvent);
  }
  for (;;)
    Sleep(INFINITE);
}

void OnAbort(int)
{
  uint32_t none = 0;
  if (CrashCode.compare_exchange_strong(none, 0xFFFFFFFD))
  {
    CrashThread = GetCurrentThreadId();
    SetEvent(CrashEvent);
  }
  for (;;)
    Sleep(INFINITE);
}

uint64_t PrivateBytes()
{
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
    return 0;
  return counters.PagefileUsage;
}

// Set when main is done: the watchdog ends before the process tears its statics and modules
// down, so it never looks at them half gone.
std::atomic<bool> WatchdogDone{false};

DWORD WINAPI Watchdog(void*)
{
  while (!WatchdogDone.load())
  {
    if (WaitForSingleObject(CrashEvent, 10) == WAIT_OBJECT_0)
    {
      char detail[160];
      std::snprintf(detail, sizeof(detail), "%s (0x%08X) at %s on thread %lu", CodeName(CrashCode.load()), CrashCode.load(),
          CrashAddress.load() ? Where(CrashAddress.load()).c_str() : "?", static_cast<unsigned long>(CrashThread.load()));
      std::string text = detail;
      const CONTEXT& c = CrashContext;
      char registers[400];
      std::snprintf(registers, sizeof(registers),
          "\n    rax %llx rbx %llx rcx %llx rdx %llx rsi %llx rdi %llx rbp %llx rsp %llx\n    r8 %llx r9 %llx r10 %llx "
          "r11 %llx r12 %llx r13 %llx r14 %llx r15 %llx",
          c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp, c.R8, c.R9, c.R10, c.R11, c.R12, c.R13, c.R14, c.R15);
      if (CrashAddress.load())
        text += registers;
      for (int i = 1; i < CrashDepth; ++i)
        text += "\n    from " + Where(CrashStack[i]);
      Stop("crash", text);
    }
    const uint64_t started = InputStarted.load();
    if (started && GetTickCount64() - started > Options.TimeLimitMs)
    {
      // Looked at again: the input may have ended between the two reads.
      if (InputStarted.load() == started)
        Stop("hang", "over " + std::to_string(Options.TimeLimitMs) + " ms");
    }
    const uint64_t bytes = PrivateBytes();
    if (bytes > Options.MemoryLimit)
      Stop("memory", std::to_string(bytes / (1024 * 1024)) + " MB of private bytes");
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Live objects

using TObjectCounts = std::map<std::string, int64_t>;

TObjectCounts LiveObjectCounts()
{
  TObjectCounts counts;
#ifdef QUVO_COUNT_LIVE_OBJECTS
  std::istringstream report(StringToUTF8(vyLiveObjectReport()));
  std::string item;
  while (std::getline(report, item, ','))
  {
    const size_t start = item.find_first_not_of(' ');
    const size_t space = item.rfind(' ');
    if (start == std::string::npos || space == std::string::npos || space <= start)
      continue;
    counts[item.substr(start, space - start)] = std::stoll(item.substr(space + 1));
  }
#endif
  return counts;
}

// "TFoo +2, TBar -1"; empty when equal.
std::string Difference(const TObjectCounts& ABefore, const TObjectCounts& AAfter)
{
  std::map<std::string, int64_t> diff;
  for (const auto& [name, count] : AAfter)
    diff[name] += count;
  for (const auto& [name, count] : ABefore)
    diff[name] -= count;
  std::string text;
  for (const auto& [name, delta] : diff)
    if (delta)
      text += (text.empty() ? "" : ", ") + name + (delta > 0 ? " +" : " ") + std::to_string(delta);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Distinct inputs

// A hash of an input's bytes, eight at a time (a campaign hashes every input it makes). A million
// distinct inputs hold two of the same hash with a chance of about 3e-8, so the count stands.
uint64_t InputHash(const TFuzzBytes& ABytes)
{
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ ABytes.size();
  auto mix = [&](uint64_t AWord) {
    h = (h ^ AWord) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  };
  size_t i = 0;
  for (; i + 8 <= ABytes.size(); i += 8)
  {
    uint64_t word;
    std::memcpy(&word, ABytes.data() + i, 8);
    mix(word);
  }
  uint64_t last = 0;
  std::memcpy(&last, ABytes.data() + i, ABytes.size() - i);
  mix(last);
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

// The hashes of the inputs run so far: an open-addressed table, kept at most half full.
class TSeenInputs
{
public:
  TSeenInputs() : FSlots(1 << 16, 0) {}

  // True when the hash is new (and from now on known).
  bool Add(uint64_t AHash)
  {
    if (!Insert(AHash))
      return false;
    FAdded.push_back(AHash);
    return true;
  }

  // The campaign's earlier processes' hashes; no file is an empty campaign.
  void Load(const std::string& AFile)
  {
    std::ifstream file(AFile, std::ios::binary);
    uint64_t hash;
    while (file.read(reinterpret_cast<char*>(&hash), sizeof(hash)))
      Insert(hash);
  }

  // Appends the hashes this process added.
  void Save(const std::string& AFile) const
  {
    std::ofstream file(AFile, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(FAdded.data()), std::streamsize(FAdded.size() * sizeof(uint64_t)));
    if (!file)
      std::printf("the hashes of the inputs run cannot be written to %s\n", AFile.c_str());
  }

private:
  bool Insert(uint64_t AHash)
  {
    // 0 marks an empty slot.
    AHash = AHash ? AHash : 1;
    if ((FCount + 1) * 2 > FSlots.size())
      Grow();
    const size_t mask = FSlots.size() - 1;
    for (size_t i = size_t(AHash) & mask;; i = (i + 1) & mask)
    {
      if (FSlots[i] == AHash)
        return false;
      if (FSlots[i] == 0)
      {
        FSlots[i] = AHash;
        ++FCount;
        return true;
      }
    }
  }

  void Grow()
  {
    std::vector<uint64_t> old(FSlots.size() * 2, 0);
    old.swap(FSlots);
    FCount = 0;
    for (uint64_t hash : old)
      if (hash)
        Insert(hash);
  }

  std::vector<uint64_t> FSlots;
  size_t FCount = 0;
  std::vector<uint64_t> FAdded;
};

// ---------------------------------------------------------------------------------------------
// Running inputs

std::string ExceptionTypeName()
{
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type)
    return "unknown";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  return name;
}

class TEngine
{
public:
  explicit TEngine(const TFuzzTarget& ATarget) : FTarget(ATarget)
  {
    TFuzzSeeds seeds;
    FTarget.Seeds(seeds);
    for (TFuzzSeed& seed : seeds)
    {
      std::vector<size_t> boundaries = FuzzBoundaries(seed.Bytes);
      FCorpus.push_back({std::move(seed), std::move(boundaries)});
    }
  }

  size_t SeedCount() const { return FCorpus.size(); }

  // Runs the input; false when it is a finding (already reported).
  bool Run(const TFuzzBytes& AInput, const std::string& AName)
  {
    const int slot = 1 - ActiveSlot.load();
    Slots[slot].Input = &AInput;
    std::snprintf(Slots[slot].Name, sizeof(Slots[slot].Name), "%s", AName.c_str());
    ActiveSlot = slot;
    ParkIfStopping();
    InputStarted = GetTickCount64();
    FLastError.clear();
    std::string failure;
    TFuzzBytes after;
    const char* kind = "exception";
    try
    {
      FTarget.Run(AInput);
    }
    catch (const Exception& e)
    {
      ++FErrorClasses[StringToUTF8(e.ClassName())];
      FLastError = StringToUTF8(e.ClassName()) + ": " + StringToUTF8(e.Message());
    }
    catch (const EFuzzFinding& e)
    {
      kind = "write";
      failure = e.Message;
      after = e.After;
    }
    catch (const std::exception& e)
    {
      failure = ExceptionTypeName() + ": " + e.what();
    }
    catch (...)
    {
      failure = ExceptionTypeName();
    }
    ParkIfStopping();
    if (Options.ReportSlowMs && GetTickCount64() - InputStarted.load() >= Options.ReportSlowMs)
      std::printf("slow: %llu ms %s (%zu bytes)\n", static_cast<unsigned long long>(GetTickCount64() - InputStarted.load()),
          AName.c_str(), AInput.size());
    InputStarted = 0;
    if (failure.empty())
      return true;
    ReportFinding(kind, AName.c_str(), &AInput, failure, after);
    return false;
  }

  // The input of an iteration: the seeds as they are first, then mutations.
  TFuzzBytes Make(uint64_t AIteration, std::string& AName) const
  {
    const size_t entry = static_cast<size_t>(AIteration % FCorpus.size());
    AName = FTarget.Name + std::string("-") + SafeName(FCorpus[entry].Seed.Name) + "-r" + std::to_string(Options.RunSeed) + "-i" +
            std::to_string(AIteration);
    if (AIteration < FCorpus.size())
      return FCorpus[entry].Seed.Bytes;
    TFuzzRandom random(FuzzHash(AName));
    return FuzzMutate(FCorpus, entry, random);
  }

  // Runs the seeds once, so what the library makes on first use is made before the live
  // objects are counted.
  void WarmUp()
  {
    for (size_t i = 0; i < FCorpus.size(); ++i)
    {
      std::string name;
      const TFuzzBytes input = Make(i, name);
      Run(input, name);
    }
    FBaseline = LiveObjectCounts();
  }

  // Compares the live objects with their level; on a difference finds the input of the batch
  // that leaves objects behind each time it runs. Objects made once on first use only move
  // the level.
  void CheckLeaks(const std::vector<uint64_t>& ABatch)
  {
    TObjectCounts now = LiveObjectCounts();
    if (now == FBaseline)
      return;
    for (uint64_t iteration : ABatch)
    {
      std::string name;
      const TFuzzBytes input = Make(iteration, name);
      CheckLeak(input, name);
    }
    FBaseline = LiveObjectCounts();
  }

  // Runs the input twice; a leak when both runs leave objects behind.
  bool CheckLeak(const TFuzzBytes& AInput, const std::string& AName)
  {
    const TObjectCounts before = LiveObjectCounts();
    Run(AInput, AName);
    const TObjectCounts after = LiveObjectCounts();
    if (after == before)
      return true;
    Run(AInput, AName);
    const TObjectCounts again = LiveObjectCounts();
    if (again == after)
      return true;
    const std::string left = Difference(after, again);
    // Wine's GDI+ keeps the stream of an image it refused, where Windows releases it: the stream
    // and the memory copy it owns stay behind once per such input. That is Wine's, not ours.
    if (IsWine() && left == "TMemoryStream +1, TOwningGdiplusStream +1" && FLastError.rfind("EGdipException", 0) == 0)
    {
      ++FKeptBySystem;
      return true;
    }
    ReportFinding("leak", AName.c_str(), &AInput,
        "objects left alive: " + left + (FLastError.empty() ? "" : " (the input raised " + FLastError + ")"));
    return false;
  }

  void PrintErrorClasses() const
  {
    if (FKeptBySystem)
      std::printf("  streams kept by Wine's GDI+ after it refused an image: %llu inputs\n",
          static_cast<unsigned long long>(FKeptBySystem));
    for (const auto& [reason, count] : PartlyRead)
      std::printf("  read in part: %s: %llu inputs\n", reason.c_str(), static_cast<unsigned long long>(count));
    if (FErrorClasses.empty())
      return;
    std::string text;
    for (const auto& [name, count] : FErrorClasses)
      text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    std::printf("  library errors: %s\n", text.c_str());
  }

  static std::string SafeName(const std::string& AName)
  {
    std::string r = AName;
    for (char& c : r)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'))
        c = '_';
    return r;
  }

private:
  const TFuzzTarget& FTarget;
  std::vector<TFuzzCorpusEntry> FCorpus;
  TObjectCounts FBaseline;
  std::map<std::string, uint64_t> FErrorClasses;
  // The library's error of the last input, for the report of a leak.
  std::string FLastError;
  uint64_t FKeptBySystem = 0;
};

// Under Wine the C runtime's heap gives back the committed pages at the end of a region each
// time the last block there is freed, and the next input's blocks fault them in again one page
// at a time: on a loaded virtual machine that cost milliseconds per 100 KB and was most of the
// time of an input of 70 KB. The heap is grown by 32 MB of small blocks and the last block of
// each region stays allocated, so the room in front of it stays committed for the process's life
// (it counts towards the memory limit). Called once the library knows it runs under Wine.
void KeepHeapCommitted()
{
  if (!IsWine())
    return;
  constexpr size_t BlockSize = 4000;
  std::vector<char*> blocks(32 * 1024 * 1024 / BlockSize);
  for (char*& block : blocks)
    block = static_cast<char*>(std::malloc(BlockSize));
  // The highest block of each region: a reservation of its own, though regions may lie side by side.
  std::map<void*, char*> lastOfRegion;
  for (char* block : blocks)
  {
    MEMORY_BASIC_INFORMATION info{};
    if (block && VirtualQuery(block, &info, sizeof(info)))
    {
      char*& last = lastOfRegion[info.AllocationBase];
      last = std::max(last, block);
    }
  }
  for (char* block : blocks)
  {
    MEMORY_BASIC_INFORMATION info{};
    if (!block || !VirtualQuery(block, &info, sizeof(info)) || lastOfRegion[info.AllocationBase] != block)
      std::free(block);
  }
}

bool ReadFileBytes(const std::string& AName, TFuzzBytes& ABytes)
{
  std::ifstream file(AName, std::ios::binary);
  if (!file)
    return false;
  std::ostringstream data;
  data << file.rdbuf();
  ABytes = data.str();
  return true;
}

std::vector<std::string> FilesOf(const std::string& AFolder)
{
  std::vector<std::string> files;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((AFolder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return files;
  // A replay leaves "<input>.after" (the file after a failed save) beside its input: not an input.
  auto isAfter = [](const std::string& AName) { return AName.size() > 6 && AName.compare(AName.size() - 6, 6, ".after") == 0; };
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isAfter(data.cFileName))
      files.push_back(AFolder + "\\" + data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(files.begin(), files.end());
  return files;
}

// Replays saved inputs; each must pass and leave no objects behind.
int Replay(TEngine& AEngine, const std::vector<std::string>& AFiles)
{
  int failed = 0;
  for (const std::string& file : AFiles)
  {
    TFuzzBytes input;
    if (!ReadFileBytes(file, input))
    {
      std::printf("cannot read %s\n", file.c_str());
      ++failed;
      continue;
    }
    const uint32_t before = FindingCount.load();
    AEngine.CheckLeak(input, file);
    const bool passed = FindingCount.load() == before;
    std::printf("%s %s\n", passed ? "PASS" : "FAIL", file.c_str());
    if (!passed)
      ++failed;
  }
  std::fflush(stdout);
  return failed;
}

int Usage()
{
  std::printf("Fuzz.exe --list\n"
              "Fuzz.exe --target NAME [--inputs N] [--first N] [--seconds S] [--run-seed N] [--regressions DIR]\n"
              "         [--findings DIR] [--time-limit MS] [--memory-limit MB] [--report-slow MS] [--seen FILE]\n"
              "Fuzz.exe --target NAME --replay FILE [--replay FILE ...]\n");
  return 64;
}

bool ParseOptions(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--target")
      Options.Target = value();
    else if (arg == "--inputs")
      Options.Inputs = std::stoull(value());
    else if (arg == "--first")
      Options.First = std::stoull(value());
    else if (arg == "--seconds")
      Options.Seconds = std::stod(value());
    else if (arg == "--run-seed")
      Options.RunSeed = std::stoull(value());
    else if (arg == "--replay")
      Options.Replays.push_back(value());
    else if (arg == "--regressions")
      Options.Regressions = value();
    else if (arg == "--findings")
      Options.FindingsFolder = value();
    else if (arg == "--time-limit")
      Options.TimeLimitMs = static_cast<uint32_t>(std::stoul(value()));
    else if (arg == "--memory-limit")
      Options.MemoryLimit = std::stoull(value()) * 1024 * 1024;
    else if (arg == "--report-slow")
      Options.ReportSlowMs = static_cast<uint32_t>(std::stoul(value()));
    else if (arg == "--seen")
      Options.SeenFile = value();
    else
      return false;
  }
  return true;
}
} // namespace

void FuzzCountPartlyRead(const char* AReason)
{
  ++PartlyRead[AReason];
}

bool FuzzReplaying()
{
  return ReplayMode || Replaying;
}

[[noreturn]] void FuzzFail(const std::string& AMessage)
{
  throw EFuzzFinding{AMessage, TFuzzBytes()};
}

[[noreturn]] void FuzzFail(const std::string& AMessage, const TFuzzBytes& AAfter)
{
  throw EFuzzFinding{AMessage, AAfter};
}

int main(int argc, char** argv)
{
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
  {
    for (const TFuzzTarget& target : FuzzTargets())
      std::printf("%s\n", target.Name);
    return 0;
  }
  try
  {
    if (!ParseOptions(argc, argv) || Options.Target.empty())
      return Usage();
  }
  catch (const std::exception& e)
  {
    std::printf("%s\n", e.what());
    return Usage();
  }
  const TFuzzTarget* target = FuzzFindTarget(Options.Target);
  if (!target)
  {
    std::printf("no target %s (--list names them)\n", Options.Target.c_str());
    return 64;
  }
  ReplayMode = !Options.Replays.empty();

  CrashEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  MainParked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  AddVectoredExceptionHandler(1, &OnException);
  std::set_terminate(&OnTerminate);
  std::signal(SIGABRT, &OnAbort);
  StartTick = GetTickCount64();
  const HANDLE watchdog = CreateThread(nullptr, 64 * 1024, &Watchdog, nullptr, 0, &WatchdogThreadId);

  Initialize();
  KeepHeapCommitted();
  int failed = 0;
  {
    TEngine engine(*target);
    engine.WarmUp();
    if (ReplayMode)
      failed = Replay(engine, Options.Replays);
    else
    {
      if (!Options.Regressions.empty())
      {
        Replaying = true;
        failed = Replay(engine, FilesOf(Options.Regressions));
        Replaying = false;
      }
      InputsRun = 0;
      StartTick = GetTickCount64();
      TSeenInputs seen;
      if (!Options.SeenFile.empty())
        seen.Load(Options.SeenFile);
      std::vector<uint64_t> batch;
      double reported = 0;
      uint64_t repeatsInRow = 0;
      NextIteration = Options.First;
      for (uint64_t iteration = Options.First; InputsRun.load() < Options.Inputs && FindingCount.load() < Options.MaxFindings; ++iteration)
      {
        const double elapsed = Elapsed();
        if (Options.Seconds > 0 && elapsed >= Options.Seconds)
          break;
        // A line a minute, so a long run shows how far it is.
        if (elapsed - reported >= 60)
        {
          reported = elapsed;
          std::printf("%s: %llu inputs after %.0f s\n", Options.Target.c_str(), static_cast<unsigned long long>(InputsRun.load()), elapsed);
          std::fflush(stdout);
        }
        std::string name;
        const TFuzzBytes input = engine.Make(iteration, name);
        NextIteration = iteration + 1;
        if (!seen.Add(InputHash(input)))
        {
          ++Repeats;
          // Seeds too small to give more distinct inputs end the run short of its count.
          if (++repeatsInRow == 1000000)
          {
            std::printf("%s: no new input in a million iterations\n", Options.Target.c_str());
            break;
          }
          continue;
        }
        repeatsInRow = 0;
        InputsRun.fetch_add(1);
        engine.Run(input, name);
        batch.push_back(iteration);
        if (batch.size() == Options.Batch)
        {
          engine.CheckLeaks(batch);
          batch.clear();
        }
      }
      engine.CheckLeaks(batch);
      if (!Options.SeenFile.empty())
        seen.Save(Options.SeenFile);
      PrintResult();
      engine.PrintErrorClasses();
    }
  }
  Finalize();
  FuzzRemoveScratchFolder();
  WatchdogDone.store(true);
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
  std::fflush(stdout);
  return failed || FindingCount.load() ? 1 : 0;
}
