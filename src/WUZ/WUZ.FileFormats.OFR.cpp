/*
 * Recognises an OptimFROG file by its fixed header, takes the stream details from it and hands the
 * sample count to the base class.
 */
#include "WUZ.FileFormats.OFR.h"

#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerOptimFROG, TWUZTagsContainerCommon)

String TWUZTagsContainerOptimFROG::ModeName(uint8_t AMode)
{
  static const wchar_t* const Names[] = {L"fast", L"normal", L"high", L"extra", L"best", L"ultra", L"insane",
      L"highnew", L"extranew", L"bestnew", L"maximal"};
  // The mode sits above the three lowest bits: 32 gives index 4, "best", while 88 gives 11, past
  // the list, and returns "11".
  const int32_t index = AMode >> 3;
  return index < static_cast<int32_t>(std::size(Names)) ? String(Names[index]) : IntToStr(index);
}

bool TWUZTagsContainerOptimFROG::DoReadData(TStream* AStream)
{
  TOptimFROGHeader header;
  // SampleType is limited because it indexes the 11 entries of Bits, ChannelConfig because it
  // becomes a channel count of 1 or 2. A rejected header leaves FStreamInfo as it was.
  if (AStream->Read(&header, sizeof(header)) != sizeof(header) || std::memcmp(header.ID, "OFR ", 4) != 0 ||
      header.SampleRate <= 0 || header.SampleType > 10 || header.ChannelConfig > 1)
    return false;
  // Bits per sample by sample type; 8 to 10 are floating point.
  static const uint8_t Bits[11] = {8, 8, 16, 16, 24, 24, 32, 32, 32, 32, 32};
  FStreamInfo.Channels = TJOVChannels(header.ChannelConfig + 1);
  FStreamInfo.SampleRate = header.SampleRate;
  FStreamInfo.BitDepth.Put(Bits[header.SampleType], header.SampleType >= 8);
  FStreamInfo.Codec = L"OptimFROG (" + ModeName(header.CompressionMode) + L")";
  // The header counts the samples of all channels.
  const int64_t samples =
      (int64_t(header.SamplesHigh >> header.ChannelConfig) << 32) + (header.SamplesLow >> header.ChannelConfig);
  UpdateStreamInfo(AStream, samples);
  return true;
}

void WUZ_FileFormats_OFR_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerOptimFROG>());
}
