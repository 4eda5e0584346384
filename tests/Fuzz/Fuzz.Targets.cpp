// Every target: the tables of the areas, in this order. A target is one line in its area's
// table (name, seeds, run); a reader that lands later joins its area's table with one.
#include "Fuzz.Targets.h"

#include <cstdlib>
#include <set>
#include <vector>

const std::vector<TFuzzTarget>& FuzzTargets()
{
  static const std::vector<TFuzzTarget> targets = [] {
    std::vector<TFuzzTarget> all;
    for (const TFuzzTargetSet* set : {&FuzzAudioTargets, &FuzzDocumentTargets, &FuzzImageTargets, &FuzzWebTargets})
      all.insert(all.end(), set->begin(), set->end());
    return all;
  }();
  return targets;
}

namespace
{
// A check of the harness itself, not a reader (so not listed): an input that allocates small
// blocks until the memory limit stops it. The finding must be reported while the main thread is
// in the middle of the heap's calls.
void SeedsHarnessMemory(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "any", TFuzzBytes("x"));
}

void RunHarnessMemory(const TFuzzBytes&)
{
  std::vector<void*> blocks;
  for (;;)
  {
    void* block = std::malloc(48);
    if (!block)
      return;
    static_cast<char*>(block)[0] = 1;
    blocks.push_back(block);
  }
}

const TFuzzTarget HarnessMemoryTarget = {"Harness.MemoryFinding", SeedsHarnessMemory, RunHarnessMemory};

// The other check of the harness: a seed of two bytes, whose mutations often repeat an earlier
// input. The engine hands each distinct input over once and counts only those; one handed over
// twice is a finding.
void SeedsHarnessDistinct(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "two", TFuzzBytes("ab"));
}

void RunHarnessDistinct(const TFuzzBytes& AInput)
{
  static std::set<TFuzzBytes> seen;
  // The warm-up runs the seed before the counted inputs, which begin with it again.
  if (!seen.insert(AInput).second && AInput != "ab")
    FuzzFail("an input was handed over twice");
}

const TFuzzTarget HarnessDistinctTarget = {"Harness.DistinctInputs", SeedsHarnessDistinct, RunHarnessDistinct};
} // namespace

const TFuzzTarget* FuzzFindTarget(const std::string& AName)
{
  for (const TFuzzTarget& target : FuzzTargets())
    if (AName == target.Name)
      return &target;
  for (const TFuzzTarget* harness : {&HarnessMemoryTarget, &HarnessDistinctTarget})
    if (AName == harness->Name)
      return harness;
  return nullptr;
}
