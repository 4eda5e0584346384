#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.MPC.h"

#include <cmath>

namespace
{
// A variable-length number: seven bits a byte, the highest first.
Bytes Number(uint64_t AValue)
{
  Bytes r(1, static_cast<char>(AValue & 0x7F));
  while (AValue >>= 7)
    r.insert(r.begin(), static_cast<char>(0x80 | (AValue & 0x7F)));
  return r;
}

// A packet whose size counts the key, the size field and the payload.
Bytes Packet(const Bytes& AKey, const Bytes& APayload)
{
  size_t size = 3 + APayload.size();
  if (Number(size).size() > 1)
    ++size;
  return AKey + Number(size) + APayload;
}

// Stream version 8, 44,100 Hz stereo (rate index 0, channels − 1 = 1).
Bytes StreamHeader(uint64_t ASamples)
{
  return Packet("SH", LE32(0) + Bytes(1, 8) + Number(ASamples) + Number(0) + Bytes{0x00, 0x10});
}

Bytes ReplayGain(int16_t ATrackGain, int16_t ATrackPeak, int16_t AAlbumGain, int16_t AAlbumPeak)
{
  return Packet("RG", Bytes(1, 1) + BE16(ATrackGain) + BE16(ATrackPeak) + BE16(AAlbumGain) + BE16(AAlbumPeak));
}

const Bytes AudioPacket = Packet("AP", Bytes(200, 'p'));

// Stream version 7: the frame count, the word with the rate index in bits 12 and 13, and the
// word with the last frame's samples in bits 1 to 11.
Bytes Version7(uint32_t AFrames, uint32_t ARateIndex, uint32_t ALastFrame)
{
  return Bytes("MP+\x07", 4) + LE32(AFrames) + LE32(ARateIndex << 12) + Bytes(8, '\0') + LE32(ALastFrame << 1) +
         Bytes(1000, 'a');
}

struct TGains
{
  Bytes TrackGain, TrackPeak, AlbumGain, AlbumPeak;
};

TGains Gains(TWUZTag* ATag)
{
  return {U8(ATag->TrackGain()), U8(ATag->TrackPeak()), U8(ATag->AlbumGain()), U8(ATag->AlbumPeak())};
}

// The four values of the file's "RG" packet, read back as stored.
std::vector<int16_t> StoredGains(const Bytes& AFile)
{
  const size_t at = AFile.find("RG");
  if (at == Bytes::npos)
    return {};
  const size_t payload = at + 3 + (static_cast<uint8_t>(AFile[at + 2]) & 0x80 ? 1 : 0);
  std::vector<int16_t> r;
  for (size_t i = 0; i < 4; ++i)
    r.push_back(static_cast<int16_t>(static_cast<uint8_t>(AFile[payload + 1 + 2 * i]) << 8 | static_cast<uint8_t>(AFile[payload + 2 + 2 * i])));
  return r;
}
} // namespace

TEST(MusePackReplayGain, ValuesAndTheirDecibels)
{
  EXPECT_EQ(16337, TMusePackReplayGainHelper::EncodeGain(1.0f)) << "truncation of 63.82 × 256";
  EXPECT_EQ("1.00 dB", U8(ReplayGainTrackGainToString(TMusePackReplayGainHelper::DecodeGain(16337))));
  EXPECT_EQ(0, TMusePackReplayGainHelper::EncodeGain(0.0f));
  EXPECT_EQ(0.0f, TMusePackReplayGainHelper::DecodeGain(0));
  EXPECT_EQ(0, TMusePackReplayGainHelper::EncodePeak(0.0f));
  EXPECT_EQ(0, TMusePackReplayGainHelper::EncodePeak(-1.0f));
  EXPECT_EQ(0.0f, TMusePackReplayGainHelper::DecodePeak(0));
  // mpcgain stores 20 × log10 of the peak sample × 256: 20,886 for a peak of 12,003 (0.3663 of
  // full scale).
  EXPECT_NEAR(0.3663, TMusePackReplayGainHelper::DecodePeak(20886), 0.0001);
  EXPECT_NEAR(20886, TMusePackReplayGainHelper::EncodePeak(TMusePackReplayGainHelper::DecodePeak(20886)), 1);
  EXPECT_NEAR(23119, TMusePackReplayGainHelper::EncodePeak(1.0f), 1) << "full scale";
  // Gains beyond the 16 bits are held at their ends, not wrapped.
  EXPECT_EQ(INT16_MAX, TMusePackReplayGainHelper::EncodeGain(-1000.0f));
  EXPECT_EQ(INT16_MIN, TMusePackReplayGainHelper::EncodeGain(1000.0f));
}

TEST(MusePackFiles, StreamVersion7Header)
{
  struct TCase
  {
    uint32_t RateIndex;
    int32_t Rate;
  } cases[] = {{0, 44100}, {1, 48000}, {2, 37800}, {3, 32000}};
  for (const TCase& c : cases)
  {
    // 10 × 1,152 + 1,000 samples.
    const Bytes file = Version7(10, c.RateIndex, 1000);
    auto* mpc = LoadContainer<TWUZTagsContainerMusePack>(file);
    TFreeGuard guard(mpc);
    ASSERT_TRUE(mpc->Loaded());
    const TJOVStreamInfo& s = mpc->StreamInfo();
    EXPECT_EQ(c.Rate, s.SampleRate);
    EXPECT_EQ(2, s.Channels.ToInt32());
    EXPECT_EQ(16, s.BitDepth.ToInt32());
    const int32_t duration = static_cast<int32_t>(std::lround(12520 * 1000.0 / c.Rate));
    EXPECT_EQ(duration, s.Duration);
    EXPECT_EQ(static_cast<int32_t>(std::lround(file.size() * 8.0 / duration)), s.Bitrate) << "from size and duration";
  }
}

TEST(MusePackFiles, StreamVersion8PacketsAndReplayGain)
{
  const Bytes ape = APEv2Tag({{"Title", "t"}, {"replaygain_album_gain", "-2.00 dB"}, {"replaygain_track_gain", "-9.00 dB"}});
  // The title gain (1 dB) replaces the tag's; the album gain 0 leaves the tag's.
  const Bytes file = "MPCK" + StreamHeader(88200) + Packet("EI", Bytes(300, 'e')) + ReplayGain(16337, 20886, 0, 0) +
                     AudioPacket + ape;
  auto* mpc = LoadContainer<TWUZTagsContainerMusePack>(file);
  TFreeGuard guard(mpc);
  ASSERT_TRUE(mpc->Loaded());
  EXPECT_EQ(44100, mpc->StreamInfo().SampleRate);
  EXPECT_EQ(2, mpc->StreamInfo().Channels.ToInt32());
  EXPECT_EQ(2000, mpc->StreamInfo().Duration);
  const TGains gains = Gains(mpc->APEv2());
  EXPECT_EQ("1.00 dB", gains.TrackGain);
  EXPECT_EQ("0.366308", gains.TrackPeak);
  EXPECT_EQ("-2.00 dB", gains.AlbumGain);
  EXPECT_EQ("", gains.AlbumPeak);

  // Packets the walk must not follow: each file loads without its gains.
  struct TCase
  {
    const char* Name;
    Bytes File;
  } damaged[] = {
      {"a number of ten bytes", "MPCK" + StreamHeader(88200) + "RG" + Bytes(10, '\x80') + Bytes(20, 'x')},
      {"a size below 3", "MPCK" + StreamHeader(88200) + "RG" + Number(2) + Bytes(9, '\x01')},
      // A payload without room for the four values: the next packet's bytes are no gains.
      {"a short RG packet", "MPCK" + StreamHeader(88200) + Packet("RG", Bytes{1, 0x3F, 0x11}) + Packet("XX", Bytes(6, '\x3F'))},
      {"the stream ends", "MPCK" + StreamHeader(88200)},
  };
  for (const TCase& c : damaged)
  {
    auto* other = LoadContainer<TWUZTagsContainerMusePack>(c.File);
    TFreeGuard otherGuard(other);
    ASSERT_TRUE(other->Loaded()) << c.Name;
    EXPECT_EQ(2000, other->StreamInfo().Duration) << c.Name;
    EXPECT_EQ("", U8(other->APEv2()->TrackGain())) << c.Name;
  }
}

TEST(MusePackSave, LeavesOnlyTheAPEv2TagAndRewritesTheGains)
{
  TFileTestFolder folder;
  const String name = folder / L"gain.mpc";
  // The packet in front of "RG" is 300 bytes long: its size field takes two bytes.
  const Bytes stream = "MPCK" + StreamHeader(88200) + Packet("EI", Bytes(300, 'e')) + ReplayGain(16337, 20886, 16337, 20886) + AudioPacket;
  TFileTestFolder::WriteFile(name, FromBytes(ID3v2Title("front") + stream + APEv2Tag({{"Title", "t"}}) + ID3v1Title("back")));
  {
    auto* mpc = New<TWUZTagsContainerMusePack>(name, nullptr);
    TFreeGuard guard(mpc);
    ASSERT_TRUE(mpc->Loaded());
    EXPECT_EQ("1.00 dB", U8(mpc->APEv2()->AlbumGain()));
    mpc->APEv2()->SetTrackGain(L"-3.50 dB");
    mpc->APEv2()->SetAlbumGain(L"");
    mpc->APEv2()->SetAlbumPeak(L"");
    mpc->Save();
  }
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  EXPECT_EQ("MPCK", saved.substr(0, 4)) << "the ID3v2 tag is gone";
  EXPECT_EQ("APETAGEX", saved.substr(saved.size() - 32, 8)) << "the ID3v1 record is gone";
  // 64.82 + 3.5 = 68.32 dB × 256; the peak as it was; no album values.
  EXPECT_EQ((std::vector<int16_t>{17489, 20886, 0, 0}), StoredGains(saved));
  EXPECT_EQ(stream.substr(0, stream.find("RG")), saved.substr(0, stream.find("RG")));
  EXPECT_EQ(AudioPacket, saved.substr(stream.size() - AudioPacket.size(), AudioPacket.size()));

  auto* again = New<TWUZTagsContainerMusePack>(name, nullptr);
  TFreeGuard againGuard(again);
  ASSERT_TRUE(again->Loaded());
  const TGains gains = Gains(again->APEv2());
  EXPECT_EQ("-3.50 dB", gains.TrackGain);
  EXPECT_EQ("", gains.AlbumGain) << "0 is no gain";
}

TEST(MusePackSave, ShortReplayGainPacketIsNotWrittenOver)
{
  TFileTestFolder folder;
  const String name = folder / L"short.mpc";
  const Bytes stream = "MPCK" + StreamHeader(88200) + Packet("RG", Bytes{1, 0x3F, 0x11}) + Packet("XX", Bytes(6, '\x3F')) + AudioPacket;
  TFileTestFolder::WriteFile(name, FromBytes(stream));
  auto* mpc = New<TWUZTagsContainerMusePack>(name, nullptr);
  TFreeGuard guard(mpc);
  ASSERT_TRUE(mpc->Loaded());
  mpc->APEv2()->SetTrackGain(L"-3.50 dB");
  mpc->Save();
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  EXPECT_EQ(stream, saved.substr(0, stream.size())) << "the next packet keeps its bytes";

  // An "RG" packet that runs into the APEv2 tag: its values are neither read from the tag's bytes
  // nor written over them.
  const Bytes tag = APEv2Tag({{"Title", "t"}});
  const Bytes intoTag = "MPCK" + StreamHeader(88200) + ReplayGain(16337, 20886, 0, 0).substr(0, 7);
  TFileTestFolder::WriteFile(name, FromBytes(intoTag + tag));
  auto* into = New<TWUZTagsContainerMusePack>(name, nullptr);
  TFreeGuard intoGuard(into);
  ASSERT_TRUE(into->Loaded());
  EXPECT_EQ("", U8(into->APEv2()->TrackGain()));
  into->APEv2()->SetTrackGain(L"-3.50 dB");
  into->Save();
  const Bytes after = ToBytes(TFileTestFolder::ReadFile(name));
  EXPECT_EQ(intoTag, after.substr(0, intoTag.size()));
  auto* again = New<TWUZTagsContainerMusePack>(name, nullptr);
  TFreeGuard againGuard(again);
  ASSERT_TRUE(again->Loaded());
  EXPECT_EQ("t", U8(again->APEv2()->Title())) << "the tag is whole";
  EXPECT_EQ("-3.50 dB", U8(again->APEv2()->TrackGain()));
}

TEST(MusePackFiles, ReadsMpcgainsFile)
{
  auto* mpc = New<TWUZTagsContainerMusePack>(WUZTestFile(L"mpcenc-gain.mpc"), nullptr);
  TFreeGuard guard(mpc);
  ASSERT_TRUE(mpc->Loaded());
  EXPECT_EQ(44100, mpc->StreamInfo().SampleRate);
  EXPECT_EQ(2, mpc->StreamInfo().Channels.ToInt32());
  EXPECT_EQ(100, mpc->StreamInfo().Duration);
  const TGains gains = Gains(mpc->APEv2());
  EXPECT_EQ("-5.85 dB", gains.TrackGain);
  EXPECT_EQ("-5.85 dB", gains.AlbumGain);
  EXPECT_EQ("0.366308", gains.TrackPeak);
}
