// The target tables of the areas, and the container helpers their targets share.
#pragma once

#include "Fuzz.h"
#include "WUZ.Core.h"

using TFuzzTargetSet = std::vector<TFuzzTarget>;

extern const TFuzzTargetSet FuzzAudioTargets;
extern const TFuzzTargetSet FuzzDocumentTargets;
extern const TFuzzTargetSet FuzzImageTargets;
extern const TFuzzTargetSet FuzzWebTargets;

// Loads a container of the class from the input and reads what a host reads of it.
void FuzzReadContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput);

// The write path: the input as a file, loaded, a new title and picture set and saved. Either the
// load or the save raises the library's error and the file keeps every byte, or the save
// succeeds and a fresh load reads the title and picture back; anything else is a finding.
void FuzzWriteContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput);

template <class T>
void FuzzWrite(const TFuzzBytes& AInput)
{
  FuzzWriteContainer(WUZContainerClass<T>(), AInput);
}
