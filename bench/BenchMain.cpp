// Benchmarks: each prints the library's time, the C++ standard library's time on the same work
// and their ratio (library / standard). Run with scripts/bench.sh; never part of the tests.
// Each benchmark is announced before it runs, so a crash names it; a benchmark that raises is
// reported and the run goes on; the last line counts what ran and what failed.
#include "BenchCommon.h"
#include "System.SysUtils.h"

#include <cstdio>
#include <exception>

namespace
{
const char* GCurrent = "(start-up)";

[[noreturn]] void DieCrashed(const char* AWhat)
{
  std::fflush(stdout);
  std::fprintf(stderr, "\nbenchmark %s crashed: %s\n", GCurrent, AWhat);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {}
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* AInfo)
{
  char what[64];
  std::snprintf(what, sizeof what, "exception 0x%08lX", static_cast<unsigned long>(AInfo->ExceptionRecord->ExceptionCode));
  DieCrashed(what);
}

void ReportTerminate()
{
  DieCrashed("std::terminate");
}
} // namespace

int main(int argc, char** argv)
{
  SetUnhandledExceptionFilter(&ReportCrash);
  std::set_terminate(&ReportTerminate);
  Initialize();
  std::printf("%-48s %12s %12s %8s\n", "benchmark", "library ms", "std ms", "ratio");
  int ran = 0, failed = 0;
  for (const auto& b : BenchRegistry())
  {
    if (argc >= 2 && !std::strstr(b.Name, argv[1]))
      continue;
    GCurrent = b.Name;
    std::printf("== %s\n", b.Name);
    std::fflush(stdout);
    ++ran;
    try
    {
      b.Run();
    }
    catch (const Exception& e)
    {
      ++failed;
      std::printf("benchmark %s raised %ls: %ls\n", b.Name, e.ClassName().c_str(), e.Message().c_str());
    }
    catch (const std::exception& e)
    {
      ++failed;
      std::printf("benchmark %s raised %s\n", b.Name, e.what());
    }
    std::fflush(stdout);
  }
  GCurrent = "(shutdown)";
  Finalize();
  std::printf("benchmarks: %d ran, %d failed\n", ran, failed);
  std::fflush(stdout);
  return failed ? 1 : 0;
}
