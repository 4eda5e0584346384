/*
 * Reads and rewrites the tags and stream details of a Musepack file. Reading loads the APEv2 tag
 * from the end, skips ID3v2 and lets the signature choose between a fixed header and a walk over
 * packets; gains from an "RG" packet are then set over those of the tag. Writing removes the ID3
 * tags and rewrites APEv2 before it touches the gains, because that packet walk expects the
 * signature at byte 0 and must know where the new tag begins.
 */
#include "WUZ.FileFormats.MPC.h"

#include "VYR.Utils.Stream.h"
#include "WUZ.Tags.ID3v1.h"
#include "WUZ.Tags.ID3v2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerMusePack, TWUZTagsContainer)

const int32_t TWUZTagsContainerMusePack::SampleRates[4] = {44100, 48000, 37800, 32000};

namespace
{
// The gain in a replay-gain value counts from this reference level, in decibels.
constexpr double GainReference = 64.82;
constexpr double PeakReference = 32768;
// The version byte and the four values of an "RG" payload.
constexpr int64_t ReplayGainPayloadSize = 9;

int16_t ClampToInt16(double AValue)
{
  // A NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
  // is caught first.
  if (std::isnan(AValue))
    return 0;
  return static_cast<int16_t>(std::clamp(AValue, double(INT16_MIN), double(INT16_MAX)));
}

bool IsKey(const char (&AKey)[2], const char* AName)
{
  // The key has no terminating zero, so it cannot be compared as a string.
  return AKey[0] == AName[0] && AKey[1] == AName[1];
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TMusePackReplayGainHelper

float TMusePackReplayGainHelper::DecodeGain(int16_t AValue)
{
  return AValue == 0 ? 0.0f : static_cast<float>(GainReference - AValue / 256.0);
}

// The value is 20 × log10 of the peak sample (full scale 32,768) × 256, as mpcgain stores it.
float TMusePackReplayGainHelper::DecodePeak(int16_t AValue)
{
  return AValue == 0 ? 0.0f : static_cast<float>(DBToLevel(static_cast<float>(AValue / 256.0)) / PeakReference);
}

int16_t TMusePackReplayGainHelper::EncodeGain(float AGain)
{
  // Truncation loses up to 1/256 dB: a gain of -6 gives 70.82 × 256 = 18129.92, stored as 18129,
  // which DecodeGain turns into about -5.996.
  return AGain == 0 ? 0 : ClampToInt16(std::trunc((GainReference - AGain) * 256));
}

// A full-scale peak of 1 becomes 32768, about 90.309 dB, and is stored as 23119.
int16_t TMusePackReplayGainHelper::EncodePeak(float APeak)
{
  // Rounded: the record keeps the peak with six decimals, and a truncated value would sink by
  // one with every save.
  return APeak > 0 ? ClampToInt16(std::round(double(LevelToDB(static_cast<float>(APeak * PeakReference))) * 256)) : 0;
}

void TMusePackReplayGainHelper::Read(TStream* AStream, float& AGain, float& APeak)
{
  TVYRStreamHelper helper(AStream);
  AGain = DecodeGain(static_cast<int16_t>(helper.ReadWordBE()));
  APeak = DecodePeak(static_cast<int16_t>(helper.ReadWordBE()));
}

void TMusePackReplayGainHelper::Write(TStream* AStream, float AGain, float APeak)
{
  TVYRStreamHelper helper(AStream);
  helper.WriteWordBE(static_cast<uint16_t>(EncodeGain(AGain)));
  helper.WriteWordBE(static_cast<uint16_t>(EncodePeak(APeak)));
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerMusePack

TWUZTagsContainerMusePack::TWUZTagsContainerMusePack()
{
  // Each constructor registers the tag, because DataRead and DataWrite count on FAPEv2 being set.
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

TWUZTagsContainerMusePack::TWUZTagsContainerMusePack(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

TWUZTagsContainerMusePack::TWUZTagsContainerMusePack(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

// Nine bytes of seven bits make 63, so a result also fits a signed 64-bit integer. The bytes 0x81
// 0x00 give 1 << 7 = 128.
bool TWUZTagsContainerMusePack::ReadNumber(TStream* AStream, uint64_t& AValue)
{
  AValue = 0;
  for (int32_t i = 0; i < MaxNumberBytes; ++i)
  {
    uint8_t byte;
    if (AStream->Read(&byte, 1) != 1)
      return false;
    AValue = (AValue << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

bool TWUZTagsContainerMusePack::ReadPacket(TStream* AStream, char (&AKey)[2], int64_t& APacketEnd)
{
  const int64_t start = AStream->Position();
  uint64_t size;
  // The size counts from the key's first byte, so 3 is the least possible: two for the key and one
  // for the size itself. This puts the end beyond the start and keeps WalkPackets moving forward.
  // The last test stops start + size from overflowing; a size beyond the end of the stream still
  // passes, and HoldsReplayGain tests that for the gains.
  if (AStream->Read(AKey, 2) != 2 || !ReadNumber(AStream, size) || size < 3 ||
      size > static_cast<uint64_t>(INT64_MAX - start))
    return false;
  // A packet at 100 with a one-byte size of 12 has its payload at 103 and ends at 112.
  APacketEnd = start + static_cast<int64_t>(size);
  return true;
}

void TWUZTagsContainerMusePack::ReadVersion7(TStream* AStream, int64_t& ASamples)
{
  uint32_t header[5];
  // The four signature bytes are already read, so these words start right behind them. ReadBuffer
  // raises when the file is too short.
  AStream->ReadBuffer(header, sizeof(header));
  const uint32_t frames = header[0];
  // Two bits, so the index stays within the four sample rates.
  const uint32_t rateIndex = (header[1] >> 12) & 3;
  const uint32_t lastFrameSamples = (header[4] >> 1) & 0x7FF;
  // 0 makes DataRead calculate the bitrate.
  FStreamInfo.Bitrate = 0;
  FStreamInfo.Channels = TJOVChannels(2);
  FStreamInfo.SampleRate = SampleRates[rateIndex];
  // Widened before the multiplication, as the product can exceed 32 bits.
  ASamples = int64_t(frames) * 1152 + lastFrameSamples;
}

void TWUZTagsContainerMusePack::WalkPackets(TStream* AStream, const TPacketVisitor& AVisit)
{
  int64_t position = AStream->Position();
  char key[2];
  int64_t packetEnd;
  for (;;)
  {
    // Each turn seeks to the packet's start, so a visitor may leave the stream anywhere.
    AStream->SetPosition(position);
    if (!ReadPacket(AStream, key, packetEnd) || IsKey(key, "AP") || !AVisit(key, packetEnd))
      return;
    position = packetEnd;
  }
}

void TWUZTagsContainerMusePack::ReadVersion8(TStream* AStream, int64_t& ASamples, int64_t AAudioEnd)
{
  TVYRStreamHelper helper(AStream);
  WalkPackets(AStream, [&](const char (&AKey)[2], int64_t APacketEnd) {
    if (IsKey(AKey, "SH"))
    {
      helper.Skip(4); // checksum
      if (helper.ReadByte() == 8)
      {
        uint64_t samples, silence;
        // The silence count is not used, but it has to be read to reach the two bytes behind it.
        if (!ReadNumber(AStream, samples) || !ReadNumber(AStream, silence))
          throw EReadError(L"Stream read error");
        const uint8_t rate = helper.ReadByte();
        const uint8_t channels = helper.ReadByte();
        ASamples = static_cast<int64_t>(samples);
        // The top three bits can reach 7, so the index is held at 3, the last entry. A rate byte
        // of 0x20 gives index 1, 48000 Hz.
        FStreamInfo.SampleRate = SampleRates[std::min(rate >> 5, 3)];
        FStreamInfo.Channels = TJOVChannels((channels >> 4) + 1);
      }
    }
    else if (IsKey(AKey, "RG"))
      ReadReplayGain(AStream, APacketEnd, AAudioEnd);
    return true;
  });
}

bool TWUZTagsContainerMusePack::HoldsReplayGain(TStream* AStream, int64_t APacketEnd, int64_t AAudioEnd)
{
  // A packet too short for its values would lend them from the next packet, and one that runs
  // into the tags at the end from those.
  return APacketEnd - AStream->Position() >= ReplayGainPayloadSize && APacketEnd <= AAudioEnd;
}

void TWUZTagsContainerMusePack::ReadReplayGain(TStream* AStream, int64_t APacketEnd, int64_t AAudioEnd)
{
  // The version byte is read only when the payload is long enough, and reading it moves the stream
  // to the track pair, which precedes the album pair.
  if (!HoldsReplayGain(AStream, APacketEnd, AAudioEnd) || TVYRStreamHelper(AStream).ReadByte() != 1)
    return;
  float trackGain, trackPeak, albumGain, albumPeak;
  TMusePackReplayGainHelper::Read(AStream, trackGain, trackPeak);
  TMusePackReplayGainHelper::Read(AStream, albumGain, albumPeak);
  for (int32_t i = 0; i < GetCount(); ++i)
  {
    TWUZTag* tag = GetTagItem(i);
    // A 0 means that the packet holds no value, so the gain or peak read from APEv2 stays.
    if (albumGain != 0)
      tag->SetReplayGainValue(fifAlbumGain, albumGain);
    if (trackGain != 0)
      tag->SetReplayGainValue(fifTrackGain, trackGain);
    if (albumPeak > 0)
      tag->SetReplayGainPeak(fifAlbumPeak, albumPeak);
    if (trackPeak > 0)
      tag->SetReplayGainPeak(fifTrackPeak, trackPeak);
  }
}

bool TWUZTagsContainerMusePack::DataRead(TStream* AStream)
{
  FStreamInfo.Reset();
  const TWUZTagsTailLayout tail = TWUZTagAPEv2::FindTail(AStream);
  FAPEv2->Read(AStream, tail);
  TWUZTagID3v2::Skip(AStream, 0);
  char signature[4];
  if (AStream->Read(signature, 4) != 4)
    return false;
  int64_t samples = 0;
  if (std::memcmp(signature, "MPCK", 4) == 0)
    ReadVersion8(AStream, samples, AStream->Size() - tail.Size());
  else if (std::memcmp(signature, "MP+", 3) == 0)
    ReadVersion7(AStream, samples);
  else
    return false;

  FStreamInfo.Size = std::max<int64_t>(0, AStream->Size() - GetTagsSize());
  // A version 8 stream without a usable "SH" packet sets no rate, and no duration is calculated
  // for a rate of 0. Longer durations are held at INT32_MAX so that the cast cannot wrap.
  if (FStreamInfo.SampleRate != 0)
    FStreamInfo.Duration = static_cast<int32_t>(std::min<int64_t>(
        TJOVStreamInfoUtils::CalcDuration(std::max<int64_t>(0, samples), static_cast<uint32_t>(FStreamInfo.SampleRate)),
        INT32_MAX));
  if (FStreamInfo.Bitrate == 0)
    TJOVStreamInfoUtils::CalcBitrate(FStreamInfo);
  FStreamInfo.BitDepth.Put(16, false);
  return true;
}

void TWUZTagsContainerMusePack::WriteReplayGain(TStream* AStream, int64_t AAudioEnd)
{
  char signature[4];
  AStream->SetPosition(0);
  // A version 7 stream has no packets and is left as it is.
  if (AStream->Read(signature, 4) != 4 || std::memcmp(signature, "MPCK", 4) != 0)
    return;
  WalkPackets(AStream, [&](const char (&AKey)[2], int64_t APacketEnd) {
    if (!IsKey(AKey, "RG"))
      return true;
    // Only a payload that holds the version byte and the four values in front of the tags is
    // written over.
    if (HoldsReplayGain(AStream, APacketEnd, AAudioEnd) && TVYRStreamHelper(AStream).ReadByte() == 1)
    {
      TJOVFileInfo* info = GetMergedInfo();
      TFreeGuard infoGuard(info);
      // These eight bytes replace the old ones right behind the version byte, so neither the
      // packet nor the file changes its length.
      TMusePackReplayGainHelper::Write(AStream, info->TrackGainAsSingle(), info->TrackPeakAsSingle());
      TMusePackReplayGainHelper::Write(AStream, info->AlbumGainAsSingle(), info->AlbumPeakAsSingle());
    }
    // The walk ends at the first "RG" packet, whether or not it was written.
    return false;
  });
}

bool TWUZTagsContainerMusePack::DataWrite(TStream* AStream)
{
  // The end is measured once: the ID3v1 block goes, and the APEv2 tag, which stood in front of
  // it, then ends the file; removing the ID3v2 tag at the start changes neither.
  TWUZTagsTailLayout tail = TWUZTagAPEv2::FindTail(AStream);
  AStream->SetSize(AStream->Size() - tail.ID3v1.Size());
  tail.ID3v1 = TWUZID3v1Block();
  TWUZTagID3v2::DeleteFromStream(AStream);
  FAPEv2->Write(AStream, tail);
  WriteReplayGain(AStream, AStream->Size() - FAPEv2->TagSize());
  return true;
}

void WUZ_FileFormats_MPC_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerMusePack>());
}
