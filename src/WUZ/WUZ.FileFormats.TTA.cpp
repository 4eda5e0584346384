/*
 * Recognises a TTA stream by its packed header and fills the stream information from it, passing
 * the sample count to an inherited method.
 */
#include "WUZ.FileFormats.TTA.h"

#include <climits>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerTTA, TWUZTagsContainerCommon)

bool TWUZTagsContainerTTA::DoReadData(TStream* AStream)
{
  TTTAHeader header;
  // The length test comes first, so a short read never compares unset ID bytes.
  if (AStream->Read(&header, sizeof(header)) != sizeof(header) || std::memcmp(header.ID, "TTA1", 4) != 0)
    return false;
  FStreamInfo.Channels = TJOVChannels(header.Channels);
  // Clamped before the cast: a stored 4294967295 becomes 2147483647, not -1.
  FStreamInfo.SampleRate = static_cast<int32_t>(std::min<uint32_t>(header.SampleRate, INT32_MAX));
  FStreamInfo.BitDepth.Put(header.BitsPerSample, false);
  UpdateStreamInfo(AStream, header.Samples);
  return true;
}

void WUZ_FileFormats_TTA_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerTTA>());
}
