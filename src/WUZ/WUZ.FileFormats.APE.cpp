/*
 * Reads the stream parameters of a "MAC " file and measures its header, with one layout for
 * versions from 3980 and another for older ones. The base class calls DoReadData with the stream
 * placed behind any ID3v2 tag, while HeaderSize gets that offset as an argument and bounds how far
 * forward the tags at the end may reach, on reading and on saving.
 */
#include "WUZ.FileFormats.APE.h"

#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerAPE, TWUZTagsContainerCommon)

uint32_t TWUZTagsContainerAPE::OldBlocksPerFrame(uint16_t AVersion, uint16_t ACompressionLevel)
{
  if (AVersion >= 3950)
    return 294912;
  // Level 4000 has the larger frame from 3800 on, the other levels from 3900: version 3850 gives
  // 73728 at level 4000 but 9216 at 3000.
  if (AVersion >= 3900 || (AVersion >= 3800 && ACompressionLevel == 4000))
    return 73728;
  return 9216;
}

bool TWUZTagsContainerAPE::DoReadData(TStream* AStream)
{
  const int64_t start = AStream->Position();
  char signature[6];
  if (AStream->Read(signature, 6) != 6 || std::memcmp(signature, "MAC ", 4) != 0)
    return false;
  uint16_t version;
  std::memcpy(&version, signature + 4, 2);

  uint32_t bitsPerSample, channels, sampleRate, blocksPerFrame, finalFrameBlocks, totalFrames;
  if (version >= 3980)
  {
    uint32_t lengths[2] = {0, 0}; // descriptor, header
    AStream->SetPosition(start + 8);
    if (AStream->Read(lengths, 8) != 8)
      return false;
    // A short header leaves the fields it lacks at 0, which refuses the file below.
    TMonkeyHeader header;
    std::memset(&header, 0, sizeof(header));
    // The header follows the descriptor, whatever length that declares.
    AStream->SetPosition(start + lengths[0]);
    // A declared length above 24 is cut to the structure's size, so a longer header cannot overrun
    // it.
    AStream->Read(&header, static_cast<int32_t>(std::min<uint32_t>(lengths[1], sizeof(header))));
    bitsPerSample = header.BitsPerSample;
    channels = header.Channels;
    sampleRate = header.SampleRate;
    blocksPerFrame = header.BlocksPerFrame;
    finalFrameBlocks = header.FinalFrameBlocks;
    totalFrames = header.TotalFrames;
  }
  else
  {
    TMonkeyOldHeader header;
    std::memset(&header, 0, sizeof(header));
    AStream->SetPosition(start);
    if (AStream->Read(&header, sizeof(header)) != sizeof(header))
      return false;
    // Bit 0 wins over bit 3: flags 9 give 8 bits.
    bitsPerSample = (header.FormatFlags & 1) ? 8 : (header.FormatFlags & 8) ? 24 : 16;
    channels = header.Channels;
    sampleRate = header.SampleRate;
    blocksPerFrame = OldBlocksPerFrame(version, header.CompressionLevel);
    finalFrameBlocks = header.FinalFrameBlocks;
    totalFrames = header.TotalFrames;
  }
  // Only the last frame may differ in length: 3 frames of 73728 with a final one of 1000 give 2 *
  // 73728 + 1000 = 148456. The cast keeps the product in 64 bits.
  const int64_t samples =
      totalFrames > 0 ? (int64_t(totalFrames) - 1) * blocksPerFrame + finalFrameBlocks : 0;
  if (bitsPerSample == 0 || sampleRate == 0 || sampleRate > INT32_MAX || samples <= 0 || channels == 0)
    return false;

  FStreamInfo.SampleRate = static_cast<int32_t>(sampleRate);
  FStreamInfo.Channels = TJOVChannels(static_cast<int32_t>(channels));
  FStreamInfo.BitDepth.Put(static_cast<uint16_t>(bitsPerSample), false);
  FStreamInfo.Codec = L"Monkey's Audio v" + vyFormatFloat(L"0.000", version / 1000.0);
  // Needs SampleRate set above, since the duration is derived from it.
  UpdateStreamInfo(AStream, samples);
  return true;
}

// Moves the stream, so callers must set the position again. A result of 0 means no header was
// recognised.
int64_t TWUZTagsContainerAPE::HeaderSize(TStream* AStream, int64_t AStart) const
{
  uint8_t head[16];
  AStream->SetPosition(AStart);
  if (AStream->Read(head, sizeof(head)) != int32_t(sizeof(head)) || std::memcmp(head, "MAC ", 4) != 0)
    return 0;
  const uint16_t version = uint16_t(head[4] | head[5] << 8);
  if (version < 3980)
    return sizeof(TMonkeyOldHeader);
  uint32_t lengths[2]; // descriptor, header
  std::memcpy(lengths, head + 8, sizeof(lengths));
  // Lengths of 52 and 40 count as 52 + 24 = 76. The sum may pass the end of the file, which
  // DataWrite checks.
  return int64_t(lengths[0]) + std::min<uint32_t>(lengths[1], sizeof(TMonkeyHeader));
}

void WUZ_FileFormats_APE_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerAPE>());
}
