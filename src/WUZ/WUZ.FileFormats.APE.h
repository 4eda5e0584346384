// Monkey's Audio files: "MAC ", the version, then a descriptor and a header (version 3.98 and
// later) or the older single header, behind an optional ID3v2 tag.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.FileFormats.Common.h"

#pragma pack(push, 1)
// The header behind the descriptor (version 3.98 and later), as far as it is read.
struct TMonkeyHeader
{
  uint16_t CompressionLevel;
  uint16_t FormatFlags;
  uint32_t BlocksPerFrame;
  uint32_t FinalFrameBlocks;
  uint32_t TotalFrames;
  uint16_t BitsPerSample;
  uint16_t Channels;
  uint32_t SampleRate;
};

// The header of the versions before 3.98, from the file's first byte.
struct TMonkeyOldHeader
{
  char ID[4];
  uint16_t Version;
  uint16_t CompressionLevel;
  uint16_t FormatFlags;
  uint16_t Channels;
  uint32_t SampleRate;
  uint32_t HeaderBytes;
  uint32_t TerminatingBytes;
  uint32_t TotalFrames;
  uint32_t FinalFrameBlocks;
};
#pragma pack(pop)
static_assert(sizeof(TMonkeyHeader) == 24);
static_assert(sizeof(TMonkeyOldHeader) == 32);

class VYR_API TWUZTagsContainerAPE : public TWUZTagsContainerCommon
{
  VYR_CLASS(TWUZTagsContainerAPE, TWUZTagsContainerCommon)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerAPE)
public:
  using TWUZTagsContainerCommon::TWUZTagsContainerCommon;

  static String SupportedExts() { return L"*.ape;*.mac;"; }

  // The blocks (samples per channel) of one frame in the files before version 3.98.
  static uint32_t OldBlocksPerFrame(uint16_t AVersion, uint16_t ACompressionLevel);

protected:
  bool DoReadData(TStream* AStream) override;
  // The descriptor and the header as far as the descriptor declares them (the old header's
  // fixed size before version 3.98).
  int64_t HeaderSize(TStream* AStream, int64_t AStart) const override;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_APE_Initialization();
