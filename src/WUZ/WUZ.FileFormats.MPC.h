// Musepack files: stream version 7 ("MP+" and a fixed header) and stream version 8 ("MPCK" and
// packets), behind an optional ID3v2 tag, with an APEv2 tag at the end. Version 8 keeps the
// replay gain in an "RG" packet, which a save rewrites from the record.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.APEv2.h"

#include <functional>

// One gain and peak pair of a Musepack "RG" packet: 16-bit big-endian values.
class VYR_API TMusePackReplayGainHelper
{
public:
  // Decibels; 0 (no gain) for the value 0.
  static float DecodeGain(int16_t AValue);
  // The linear peak (1 = full scale); 0 (no peak) for the value 0.
  static float DecodePeak(int16_t AValue);
  // 0 for a gain of 0; values beyond the 16 bits are held at their ends.
  static int16_t EncodeGain(float AGain);
  // 0 for a peak of 0 or less; rounded to the nearest value.
  static int16_t EncodePeak(float APeak);
  // Four bytes at the stream's position: the gain, then the peak.
  static void Read(TStream* AStream, float& AGain, float& APeak);
  static void Write(TStream* AStream, float AGain, float APeak);
};

class VYR_API TWUZTagsContainerMusePack : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerMusePack, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerMusePack)
public:
  // A variable-length number takes at most this many bytes.
  static constexpr int32_t MaxNumberBytes = 9;
  // Sample rates by the header's index.
  static const int32_t SampleRates[4];

  TWUZTagsContainerMusePack();
  TWUZTagsContainerMusePack(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerMusePack(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.mpc;*.mp+;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfCueSheet, tcfLyrics, tcfCustom};
  }

  TWUZTagAPEv2* APEv2() const { return FAPEv2; }

  // A variable-length number (seven bits a byte, the highest first); false when the stream ends
  // inside it or it runs beyond MaxNumberBytes.
  static bool ReadNumber(TStream* AStream, uint64_t& AValue);

protected:
  bool DataRead(TStream* AStream) override;
  // Removes ID3v1 and ID3v2 tags, rewrites the APEv2 tag and, in a version 8 stream, the values
  // of the "RG" packet from the merged record. Always true (failures raise).
  bool DataWrite(TStream* AStream) override;

private:
  // Gets each packet's key and end with the stream at its payload; false ends the walk.
  using TPacketVisitor = std::function<bool(const char (&AKey)[2], int64_t APacketEnd)>;

  // The packets from the stream's position up to "AP", a size below 3 or the end of the data.
  static void WalkPackets(TStream* AStream, const TPacketVisitor& AVisit);
  // One packet header at the stream's position; false at the end of the walk. The stream is
  // left at the payload.
  static bool ReadPacket(TStream* AStream, char (&AKey)[2], int64_t& APacketEnd);
  void ReadVersion7(TStream* AStream, int64_t& ASamples);
  // AAudioEnd: where the tags at the end of the file begin.
  void ReadVersion8(TStream* AStream, int64_t& ASamples, int64_t AAudioEnd);
  // Whether the payload at the stream's position holds the version byte and the four values and
  // ends in front of the tags at the end of the stream (at AAudioEnd).
  static bool HoldsReplayGain(TStream* AStream, int64_t APacketEnd, int64_t AAudioEnd);
  void ReadReplayGain(TStream* AStream, int64_t APacketEnd, int64_t AAudioEnd);
  void WriteReplayGain(TStream* AStream, int64_t AAudioEnd);

  TWUZTagAPEv2* FAPEv2 = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_MPC_Initialization();
