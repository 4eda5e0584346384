// Helpers of the benchmark program.
#pragma once
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" void Initialize();
extern "C" void Finalize();

struct TBench
{
  const char* Name;
  void (*Run)();
};

inline std::vector<TBench>& BenchRegistry()
{
  static std::vector<TBench> list;
  return list;
}

struct TBenchRegistrar
{
  TBenchRegistrar(const char* AName, void (*ARun)()) { BenchRegistry().push_back({AName, ARun}); }
};

#define BENCH(NAME) \
  static void NAME(); \
  static TBenchRegistrar NAME##_registrar(#NAME, &NAME); \
  static void NAME()

// Milliseconds taken by AWork, best of ARuns.
template <class F>
double TimeMs(F&& AWork, int ARuns = 3)
{
  LARGE_INTEGER freq, a, b;
  QueryPerformanceFrequency(&freq);
  double best = 1e300;
  for (int i = 0; i < ARuns; ++i)
  {
    QueryPerformanceCounter(&a);
    AWork();
    QueryPerformanceCounter(&b);
    double ms = double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart);
    if (ms < best)
      best = ms;
  }
  return best;
}

// Milliseconds to take ABytes of memory that the process has never touched and write one byte a
// page: what new memory costs on this machine before anything is written to it.
inline double TouchNewMemory(size_t ABytes)
{
  double best = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    auto* memory = static_cast<volatile char*>(VirtualAlloc(nullptr, ABytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    best = std::min(best, TimeMs([&] {
      for (size_t i = 0; i < ABytes; i += 4096)
        memory[i] = 1;
    }, 1));
    VirtualFree(const_cast<char*>(memory), 0, MEM_RELEASE);
  }
  return best;
}

// A point in time in milliseconds, for timing single steps.
inline double NowMs()
{
  LARGE_INTEGER freq, at;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&at);
  return double(at.QuadPart) * 1000.0 / double(freq.QuadPart);
}

inline void Report(const char* AName, double ALibMs, double AStdMs)
{
  std::printf("%-48s %12.2f %12.2f %8.2f\n", AName, ALibMs, AStdMs, AStdMs > 0 ? ALibMs / AStdMs : 0.0);
}

inline void ReportRate(const char* AName, double AMs, double AMegabytes)
{
  std::printf("%-48s %12.2f %12s %8s  %.0f MB/s\n", AName, AMs, "-", "-", AMegabytes / (AMs / 1000.0));
}

// Keeps a value alive so the optimiser cannot drop the work.
template <class T>
inline void KeepAlive(const T& AValue)
{
  asm volatile("" : : "g"(&AValue) : "memory");
}

// Prints the first three records whose template output differs from the hand-written one, and
// how many differ.
inline void ReportMismatches(const std::vector<std::wstring>& ALib, const std::vector<std::wstring>& AHand)
{
  int mismatches = 0;
  for (size_t i = 0; i < ALib.size() && i < AHand.size(); ++i)
    if (ALib[i] != AHand[i] && mismatches++ < 3)
      std::printf("  record %d differs: template gave %ls, hand-written %ls\n", int(i), ALib[i].c_str(), AHand[i].c_str());
  if (mismatches)
    std::printf("  %d records differ\n", mismatches);
}
