// The MPEG audio file: its ID3v1 and ID3v2 tags (an APEv2 tag in front of the ID3v1 tag is not
// read into the record: its items ride along), and the stream information read from the first
// frames: sample rate, channels, bitrate, duration, audio size and whether the bitrate varies.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.ID3v1.h"
#include "WUZ.Tags.APEv2.h"
#include "WUZ.Tags.ID3v2.h"

// One decoded four-byte frame header.
struct VYR_API TMP3FrameHeader
{
  int32_t BitrateIndex = 0;
  uint8_t ChannelMode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool CRCProtected = false;
  uint8_t LayerIndex = 0; // 0 Layer I, 1 Layer II, 2 Layer III, 3 reserved
  bool LowSamplingFrequency = false; // MPEG-2 or MPEG-2.5
  int32_t PaddingBit = 0;
  int64_t FramePosition = 0;
  int32_t SampleRateIndex = 0;
  uint8_t VersionID = 0; // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1

  // Decodes the four bytes; FramePosition is left as it is.
  void Decode(const uint8_t* ABytes);
  // Kbit/s, 0 for free format and reserved fields.
  int32_t Bitrate() const;
  // Hz, 0 for reserved fields.
  int32_t SampleRate() const;
  int32_t SamplesPerFrame() const;
  // Bytes of the whole frame, header included; 0 when bitrate or sample rate is unknown.
  int32_t FrameLength() const;
  int32_t Channels() const { return ChannelMode == 3 ? 1 : 2; }
  // The CRC is not counted.
  int32_t HeaderSize() const { return 4; }
  // The side information behind the header: where a Xing header starts.
  int32_t SideInfoSize() const;
  bool IsValid() const;
};

// What a Xing or VBRI header tells; 0 for what it lacks.
struct TMP3VBRInfo
{
  int64_t Bytes = 0;
  int32_t Frames = 0;
};

class VYR_API TMP3Tables
{
public:
  // [LowSamplingFrequency][LayerIndex][BitrateIndex], kbit/s.
  static const int32_t Bitrates[2][3][16];
  // [VersionID][SampleRateIndex], Hz.
  static const int32_t SampleRates[4][4];

  // The table rate closest to ARate (zeros included); on a tie the first in table order.
  static int32_t NearestSampleRate(int32_t ARate);
};

class VYR_API TMP3Parser
{
public:
  // The window positions a search tries before it gives up.
  static constexpr int32_t MaxSearchPositions = 0x40000;

  // Searches forward from the stream's position for a valid frame header; on success the stream
  // stands just behind its four bytes.
  static bool FindFrame(TStream* AStream, TMP3FrameHeader& AHeader);
  // Fills the header from four bytes just read (FramePosition = position - 4); its validity.
  static bool ParseHeader(TStream* AStream, const uint8_t* ABytes, TMP3FrameHeader& AHeader);
  // A Xing header behind the side information of the frame, or a VBRI header 32 bytes behind
  // its header. "Info" headers (constant bitrate) are not taken.
  static bool ReadVBRInfo(TStream* AStream, const TMP3FrameHeader& AHeader, TMP3VBRInfo& AInfo);
};

class VYR_API TWUZTagsContainerMP3 : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerMP3, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerMP3)
public:
  // The averaging of frame bitrates stops after this many frames of any layer, and after
  // ConstantBitrateFrames frames of one bitrate.
  static constexpr int32_t MaxAveragedFrames = 4096;
  static constexpr int32_t ConstantBitrateFrames = 128;

  TWUZTagsContainerMP3();
  TWUZTagsContainerMP3(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerMP3(TStream* AStream, TObject* AUserData);

  // Tried by extension only (and for a nameless stream in the forced content search).
  static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes(); }
  static String SupportedExts() { return L"*.mp3;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfLyrics, tcfChapters};
  }

  TWUZTagID3v1* ID3v1() const { return FID3v1; }
  TWUZTagID3v2* ID3v2() const { return FID3v2; }

protected:
  bool DataRead(TStream* AStream) override;
  // Writes the chapters into the ID3v2 tag (an open last chapter ending with the track), writes
  // the APEv2 tag again without the items that hold other values of fields the ID3v2 tag holds
  // (no APEv2 tag when none is left), removes a Lyrics3 block, and rewrites the ID3v1 and ID3v2
  // tags. Every tag is
  // built in memory and every size is checked before the file changes; a step that fails is
  // undone, so an error leaves the file as it was. Always true (failures raise).
  bool DataWrite(TStream* AStream) override;
  // DataWrite undoes its own steps: no copy of the file is needed.
  bool SaveNeedsBackup() const override { return false; }

private:
  void RegisterTags();
  // Four bytes that merely look like a header are common in any data: a frame counts only when
  // the next frame's header follows it with the same version and sample rate (or when it ends
  // exactly where the audio ends), so random bytes and a false sync inside a picture or
  // inside audio data are not taken for a frame. The stream is left just behind the header.
  static bool IsConfirmed(TStream* AStream, const TMP3FrameHeader& AHeader, int64_t AAudioEnd);
  // The first confirmed frame.
  bool FindFirstFrame(TStream* AStream, int64_t AAudioEnd, TMP3FrameHeader& AHeader);
  // Bitrate, sample rate, channels and IsVBR averaged over the frames from the reference frame on.
  void AverageFrames(TStream* AStream, const TMP3FrameHeader& AReference);

  // The APEv2 tag as the save writes it again: every item but those holding another value of a
  // field the ID3v2 tag holds, with the old footer's flags and reserved bytes, and a header when
  // the old tag had one.
  RawByteString KeptAPEv2Tag();

  TWUZTagID3v1* FID3v1 = nullptr;
  TWUZTagID3v2* FID3v2 = nullptr;
  // The APEv2 tag as read: its items, its footer and whether a header stood in front of them.
  std::vector<TWUZTagAPEv2::TKeptItem> FAPEv2Items;
  TAPEv2Footer FAPEv2Footer{};
  bool FAPEv2Header = false;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_MP3_Initialization();
