// Benchmarks: each prints the library's time, the C++ standard library's time on the same work
// and their ratio (library / standard). Run with scripts/bench.sh; never part of the tests.
#include "BenchCommon.h"

#include <cstdio>

int main(int argc, char** argv)
{
  Initialize();
  std::printf("%-48s %12s %12s %8s\n", "benchmark", "library ms", "std ms", "ratio");
  for (const auto& b : BenchRegistry())
    if (argc < 2 || std::strstr(b.Name, argv[1]))
      b.Run();
  Finalize();
  return 0;
}
