// Entry point of every test executable: starts the library on this thread (its main thread),
// runs the tests and shuts the library down again. A crash anywhere (any thread, during or after
// the tests) ends the process with a failing exit code, so CTest never counts it as passed.
#include <gtest/gtest.h>
#include "LibraryResidue.h"
#include "System.h"
#include <windows.h>
#include <cstdio>
#include <exception>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
constexpr UINT CrashExitCode = 3;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* AInfo)
{
  std::fprintf(stderr, "\nUnhandled exception 0x%08lX at %p: the test run crashed\n",
      static_cast<unsigned long>(AInfo->ExceptionRecord->ExceptionCode), AInfo->ExceptionRecord->ExceptionAddress);
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), CrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void ReportTerminate()
{
  std::fprintf(stderr, "\nstd::terminate called: the test run crashed\n");
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), CrashExitCode);
}
} // namespace

int main(int argc, char** argv)
{
  // The runner (tests/run-test.sh) reads these two lines: a run without the first never reached
  // this point, one without the last ended early whatever exit code came back.
  std::printf("[quvo] test program started\n");
  std::fflush(stdout);
  SetUnhandledExceptionFilter(&ReportCrash);
  std::set_terminate(&ReportTerminate);
  testing::InitGoogleTest(&argc, argv);
  Initialize();
  int result = RUN_ALL_TESTS();
  Finalize();
  // Shutting the library down stops every thread it started and frees every window it made.
  int threads = LibraryThreadCount(), windows = LibraryWindowCount();
  if (threads != 0 || windows != 0)
  {
    std::fprintf(stderr, "\nLeft running after Finalize: %d library threads, %d library windows\n", threads, windows);
    result = 1;
  }
#ifdef QUVO_COUNT_LIVE_OBJECTS
  // Every object the tests made must be gone once the library has stopped.
  String leaked = vyLiveObjectReport();
  if (!leaked.empty())
  {
    std::fprintf(stderr, "\nObjects left alive after the tests: %ls\n", leaked.c_str());
    result = 1;
  }
#endif
  std::printf("[quvo] test program ended: %d\n", result);
  std::fflush(stdout);
  return result;
}
