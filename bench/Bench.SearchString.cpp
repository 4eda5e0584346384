// The quick-search matcher against the system's case-insensitive substring search on a filter
// run over a large library: every title is tested for two words.
#include "BenchCommon.h"
#include "VYR.Utils.Strings.h"

#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int TitleCount = 1000000;

using TStrStrIW = PCWSTR(WINAPI*)(PCWSTR, PCWSTR);

std::vector<String> MakeTitles()
{
  static const wchar_t* const Words[] = {L"Pink", L"Floyd", L"Time", L"Money", L"The", L"Wall", L"Comfortably", L"Numb",
      L"Wish", L"You", L"Were", L"Here", L"Echoes", L"Dogs", L"Sheep", L"Shine", L"On", L"Crazy", L"Diamond", L"Us",
      L"Them", L"Brain", L"Damage", L"Eclipse", L"Breathe", L"Speak", L"To", L"Me", L"Great", L"Gig", L"In", L"Sky"};
  // The fixed seed yields the same titles on every run, so timings and hit counts stay comparable.
  std::mt19937 random(42);
  std::vector<String> titles;
  titles.reserve(TitleCount);
  for (int i = 0; i < TitleCount; ++i)
  {
    String t;
    // Gives three to eight words; the third follows a dash, as in "Pink Floyd - Time Money". Words
    // are drawn independently and may repeat.
    const int n = 3 + static_cast<int>(random() % 6);
    for (int k = 0; k < n; ++k)
    {
      if (k)
        t += k == 2 ? L" - " : L" ";
      t += Words[random() % (sizeof(Words) / sizeof(Words[0]))];
    }
    titles.push_back(t);
  }
  return titles;
}
} // namespace

BENCH(SearchStringFilter)
{
  // The library is never released, so the pointer stays valid for the whole benchmark.
  auto strStrIW = reinterpret_cast<TStrStrIW>(GetProcAddress(LoadLibraryW(L"shlwapi.dll"), "StrStrIW"));
  if (!strStrIW)
  {
    std::printf("SearchStringFilter: StrStrIW is missing\n");
    return;
  }
  const std::vector<String> titles = MakeTitles();

  int libFound = 0, sysFound = 0;
  // Built once outside the timing, so only the comparisons are measured.
  TVYRSearchString* search = New<TVYRSearchString>(L"pink floyd", true);
  double lib = TimeMs([&] {
    // TimeMs may run the block more than once; without this the hits of several runs would add up.
    libFound = 0;
    for (const String& t : titles)
      libFound += search->Compare(t);
  });
  search->Free();
  double sys = TimeMs([&] {
    sysFound = 0;
    // The second word is searched only in titles holding the first, and their order does not
    // matter.
    for (const String& t : titles)
      sysFound += strStrIW(t.c_str(), L"pink") && strStrIW(t.c_str(), L"floyd");
  });
  Report("search string: 1M titles, two words (StrStrIW)", lib, sys);
  if (libFound != sysFound)
    std::printf("  found %d, StrStrIW found %d\n", libFound, sysFound);
}
