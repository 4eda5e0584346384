// Every target: the tables of the areas, in this order. A target is one line in its area's
// table (name, seeds, run); a reader that lands later joins its area's table with one.
#include "Fuzz.Targets.h"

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

const TFuzzTarget* FuzzFindTarget(const std::string& AName)
{
  for (const TFuzzTarget& target : FuzzTargets())
    if (AName == target.Name)
      return &target;
  return nullptr;
}
