/*
 * Adds a million fixed pseudo-random integers to the library's list, sorts it and looks up each
 * one, against the same steps on std::vector. Both sides sum the positions they find, and
 * differing sums are printed as a mismatch.
 */
#include "BenchCommon.h"
#include "VYR.Classes.Collections.h"

#include <algorithm>
#include <vector>

namespace
{
std::vector<int32_t> RandomValues(int32_t ACount)
{
  std::vector<int32_t> v(ACount);
  uint32_t seed = 2463534242u;
  for (auto& x : v)
  {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    x = static_cast<int32_t>(seed & 0x7FFFFFFF);
  }
  return v;
}
} // namespace

BENCH(ListAddSortBinarySearch)
{
  const int32_t n = 1000000;
  std::vector<int32_t> values = RandomValues(n);
  int64_t libFound = 0, stdFound = 0;
  double lib = TimeMs([&] {
    auto* list = New<TVYRListOfInteger>();
    for (int32_t v : values)
      list->Add(v);
    list->Sort();
    int32_t index;
    // Set back in each run, so the sum covers the last one alone.
    libFound = 0;
    for (int32_t v : values)
      libFound += list->BinarySearch(v, index) ? index : 0;
    list->Free();
  });
  double std = TimeMs([&] {
    std::vector<int32_t> vec;
    for (int32_t v : values)
      vec.push_back(v);
    std::sort(vec.begin(), vec.end());
    stdFound = 0;
    for (int32_t v : values)
    {
      // lower_bound gives the first of equal values, so with duplicates the sums depend on the
      // library's search picking the same one.
      auto it = std::lower_bound(vec.begin(), vec.end(), v);
      stdFound += (it != vec.end() && *it == v) ? it - vec.begin() : 0;
    }
  });
  if (libFound != stdFound)
    std::printf("  (mismatch: %lld vs %lld)\n", static_cast<long long>(libFound), static_cast<long long>(stdFound));
  Report("TVYRListOf<int> add+Sort+BinarySearch 1M", lib, std);
}
