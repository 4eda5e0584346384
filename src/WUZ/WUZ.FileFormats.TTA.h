// TTA files: the 22-byte "TTA1" header behind an optional ID3v2 tag.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.FileFormats.Common.h"

#pragma pack(push, 1)
struct TTTAHeader
{
  char ID[4];
  uint16_t AudioFormat;
  uint16_t Channels;
  uint16_t BitsPerSample;
  uint32_t SampleRate;
  uint32_t Samples;
  uint32_t CRC32;
};
#pragma pack(pop)
static_assert(sizeof(TTTAHeader) == 22);

class VYR_API TWUZTagsContainerTTA : public TWUZTagsContainerCommon
{
  VYR_CLASS(TWUZTagsContainerTTA, TWUZTagsContainerCommon)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerTTA)
public:
  using TWUZTagsContainerCommon::TWUZTagsContainerCommon;

  static String SupportedExts() { return L"*.tta;"; }

protected:
  bool DoReadData(TStream* AStream) override;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_TTA_Initialization();
