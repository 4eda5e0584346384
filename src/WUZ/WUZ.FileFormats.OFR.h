// OptimFROG files: the 23-byte "OFR " header behind an optional ID3v2 tag.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.FileFormats.Common.h"

#pragma pack(push, 1)
struct TOptimFROGHeader
{
  char ID[4];
  uint32_t HeaderSize;
  uint32_t SamplesLow;
  uint16_t SamplesHigh;
  uint8_t SampleType;
  uint8_t ChannelConfig;
  int32_t SampleRate;
  uint16_t EncoderID;
  uint8_t CompressionMode;
};
#pragma pack(pop)
static_assert(sizeof(TOptimFROGHeader) == 23);

class VYR_API TWUZTagsContainerOptimFROG : public TWUZTagsContainerCommon
{
  VYR_CLASS(TWUZTagsContainerOptimFROG, TWUZTagsContainerCommon)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerOptimFROG)
public:
  using TWUZTagsContainerCommon::TWUZTagsContainerCommon;

  static String SupportedExts() { return L"*.ofr;*.ofs;"; }

  // The name of an encoder mode byte ("best"); the number for modes without a name.
  static String ModeName(uint8_t AMode);

protected:
  bool DoReadData(TStream* AStream) override;
  // The 23 bytes DoReadData parses.
  int64_t HeaderSize(TStream*, int64_t) const override { return sizeof(TOptimFROGHeader); }
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_OFR_Initialization();
