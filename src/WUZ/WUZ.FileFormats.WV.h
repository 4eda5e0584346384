// WavPack files: blocks that begin with a 32-byte "wvpk" header followed by metadata sub-blocks
// and the audio bitstream, behind an optional ID3v2 tag. Files of the versions before 4 begin
// with a RIFF/WAVE header instead.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.FileFormats.Common.h"

#pragma pack(push, 1)
struct TWavPackHeader
{
  char ID[4];                // "wvpk"
  uint32_t BlockSize;        // the block's bytes from offset 8 on
  uint16_t Version;
  uint8_t BlockIndexHigh;
  uint8_t TotalSamplesHigh;
  uint32_t TotalSamples;     // all ones when the encoder did not know it
  uint32_t BlockIndex;
  uint32_t BlockSamples;
  uint32_t Flags;
  uint32_t CRC;
};
#pragma pack(pop)
static_assert(sizeof(TWavPackHeader) == 32);

class VYR_API TWUZTagsContainerWavePack4 : public TWUZTagsContainerCommon
{
  VYR_CLASS(TWUZTagsContainerWavePack4, TWUZTagsContainerCommon)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerWavePack4)
public:
  // What the first audio sub-block of a block holds.
  enum TAudioKind : uint8_t
  {
    akNone,       // no audio sub-block before the block's end, or a damaged sub-block
    akBitstream,
    akCorrection,
    akExtended,
    akDSD,
  };

  // The distance from the start of the search in which a block header must begin.
  static constexpr uint32_t SearchLimit = 4096;
  // Sample rates by the index in the header flags; index 15: a sub-block holds the rate.
  static const int32_t SampleRates[15];

  using TWUZTagsContainerCommon::TWUZTagsContainerCommon;

  static String SupportedExts() { return L"*.wv;"; }

  // The first block's header at the stream's position and its sub-blocks; the sample count of
  // all blocks when the header lacks it. False for a DSD stream.
  bool ReadVersion4(TStream* AStream);
  // Channels, bit depth and sample rate that the header's flags give.
  void ProcessHeader(const TWavPackHeader& AHeader);
  // Walks the sub-blocks from the stream's position up to the first audio sub-block; the walk
  // never raises and never leaves the block.
  TAudioKind ProcessChunks(const TWavPackHeader& AHeader, TStream* AStream);
  // The stream information of an embedded RIFF/WAVE header of ASize bytes at the stream's
  // position.
  void ProcessChunkRIFF(int64_t ASize, TStream* AStream);

protected:
  bool DoReadData(TStream* AStream) override;
  // Up to the end of the first block's header, which the read looks for as it does.
  int64_t HeaderSize(TStream* AStream, int64_t AStart) const override;

  // "wvpk" within SearchLimit bytes of the stream's position; the stream stands there when found.
  static bool FindBlock(TStream* AStream);

private:
  // The samples of the blocks from the one whose header ends at AFirstEnd on.
  static int64_t CountSamples(TStream* AStream, int64_t AFirstEnd, const TWavPackHeader& AFirst);
};

// Also takes the files of the versions before 4, which begin with a RIFF/WAVE header; tried by
// extension only.
class VYR_API TWUZTagsContainerWavePack : public TWUZTagsContainerWavePack4
{
  VYR_CLASS(TWUZTagsContainerWavePack, TWUZTagsContainerWavePack4)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerWavePack)
public:
  using TWUZTagsContainerWavePack4::TWUZTagsContainerWavePack4;

  static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes(); }

protected:
  bool DoReadData(TStream* AStream) override;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_WV_Initialization();
