/*
 * Checks the audio value types against exact results: how bit depth and channels carry a flag
 * beside their number, how bitrate, duration and size are derived, and how decibel and ReplayGain
 * texts are written and read. The stream info record is filled by MakeInfo, saved to a memory
 * stream, compared there through StreamBytes and loaded back. Writing and reading share the
 * stream's one position, so the tests rewind it before Load.
 */
#include "TestUtils.h"
#include "JOV.AudioTypes.h"

#include <cmath>
#include <limits>

namespace
{
TBytes StreamBytes(TMemoryStream* AStream)
{
  auto* p = static_cast<const uint8_t*>(AStream->Memory());
  return TBytes(p, p + AStream->Size());
}

// Takes the channels as the raw value, so a caller can pass the joint stereo bit with the count
// (0x1002).
TJOVStreamInfo MakeInfo(const String& ACodec, int32_t ABitrate, uint16_t ABits, bool AIsFloat, int32_t AChannels,
    int32_t ADuration, int32_t ASampleRate, int64_t ASize)
{
  TJOVStreamInfo info;
  info.Codec = ACodec;
  info.Bitrate = ABitrate;
  info.BitDepth.Put(ABits, AIsFloat);
  info.Channels = AChannels;
  info.Duration = ADuration;
  info.SampleRate = ASampleRate;
  info.Size = ASize;
  return info;
}
} // namespace

TEST(AudioValueTypes, BitDepthClampsAndMarksFloatingPoint)
{
  // Put limits the bits to 256 and stores floating point as a negative number: 32 with the mark
  // becomes -32, while the conversion to int32_t and the text drop the sign. Zero has no sign to
  // carry the mark, so a float depth of 0 is simply empty.
  struct TCase
  {
    uint16_t Bits;
    bool IsFloat;
    int16_t Stored;
    int32_t Magnitude;
    const wchar_t* Text;
  } cases[] = {
      {300, false, 256, 256, L"256 bit"},
      {256, false, 256, 256, L"256 bit"},
      {32, true, -32, 32, L"32 bit float"},
      {24, false, 24, 24, L"24 bit"},
      {0, false, 0, 0, L""},
      {0, true, 0, 0, L""},
  };
  for (const TCase& c : cases)
  {
    TJOVBitDepth depth;
    depth.Put(c.Bits, c.IsFloat);
    EXPECT_EQ(c.Stored, depth.Value) << c.Bits;
    EXPECT_EQ(c.Magnitude, static_cast<int32_t>(depth)) << c.Bits;
    EXPECT_EQ(U8(c.Text), U8(depth.ToString())) << c.Bits;
    EXPECT_EQ(c.Stored == 0, depth.IsEmpty());
  }
  TJOVBitDepth a, b;
  a.Put(16, false);
  b.Put(16, true);
  EXPECT_FALSE(a == b) << "the float mark takes part in comparisons";
}

TEST(AudioValueTypes, ChannelsCarryTheJointStereoBit)
{
  // 0x1002 is the joint stereo bit 0x1000 over a count of 2. The further bit in 0x11002 reaches
  // neither the count nor the text. Counts without a name, such as 3 or 0, are written as plain
  // numbers.
  struct TCase
  {
    int32_t Value;
    int32_t Count;
    const wchar_t* Text;
  } cases[] = {
      {0x1002, 2, L"Joint Stereo"}, {2, 2, L"Stereo"}, {1, 1, L"Mono"}, {6, 6, L"5.1 Surround"},
      {3, 3, L"3"}, {0, 0, L"0"}, {0x11002, 2, L"Joint Stereo"},
  };
  for (const TCase& c : cases)
  {
    TJOVChannels channels = c.Value;
    EXPECT_EQ(c.Count, channels.ToInt32()) << c.Value;
    EXPECT_EQ(U8(c.Text), U8(channels.ToString())) << c.Value;
  }
  // Equality compares the raw value, so joint and plain stereo differ although both count 2
  // channels.
  EXPECT_FALSE(TJOVChannels(0x1002) == TJOVChannels(2));
  for (auto [count, text] : {std::pair{4, "Quad"}, {5, "5.0 Surround"}, {7, "7.0 Surround"}, {8, "7.1 Surround"}, {9, "9"}, {-1, "-1"}})
    EXPECT_EQ(text, U8(ChannelsToString(count)));
}

TEST(AudioValueTypes, BitrateDurationAndSizeArithmetic)
{
  // Bytes times 8 over milliseconds gives kbit/s: 1000000 * 8 / 62500 = 128. The two small cases
  // fall exactly on a half (8 / 16 and 24 / 16) and fix the rounding; a duration of zero or less
  // gives 0.
  EXPECT_EQ(128, TJOVStreamInfoUtils::CalcBitrate(1000000, 62500));
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcBitrate(1, 16)) << "0.5 rounds to even";
  EXPECT_EQ(2, TJOVStreamInfoUtils::CalcBitrate(3, 16)) << "1.5 rounds to even";
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcBitrate(1000000, 0));
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcBitrate(1000000, -5));
  EXPECT_EQ(2000, TJOVStreamInfoUtils::CalcDuration(88200, 44100));
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcDuration(44100, 0));
  // 16-bit stereo: 4 bytes a frame.
  EXPECT_EQ(1000, TJOVStreamInfoUtils::CalcDuration(176400, 2, 16, 44100));
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcDuration(176400, 1, 4, 44100)) << "a frame of less than a byte";
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcDuration(176400, 0, 16, 44100));
  EXPECT_EQ(250, TJOVStreamInfoUtils::CalcFileSize(1000, 4, 1));
  EXPECT_EQ(0, TJOVStreamInfoUtils::CalcFileSize(1000, 0, 1));

  TJOVStreamInfo info;
  info.Size = 1000000;
  info.Duration = 62500;
  // The overloads that take the record also store their result in it.
  EXPECT_EQ(128, TJOVStreamInfoUtils::CalcBitrate(info));
  EXPECT_EQ(128, info.Bitrate);
  info.SampleRate = 48000;
  EXPECT_EQ(1500, TJOVStreamInfoUtils::CalcDuration(info, 72000));
  EXPECT_EQ(1500, info.Duration);

  // Counts from a file that the 32-bit fields cannot hold are held at their ends, not wrapped.
  struct THeld
  {
    int64_t Size, DurationMs;
    int32_t Bitrate;
    int64_t Samples;
    int32_t SampleRate, Duration;
  } held[] = {
      {INT64_C(1) << 40, 1, INT32_MAX, INT64_C(1) << 40, 1, INT32_MAX},
      {-1000, 8, 0, -48000, 48000, 0},
      {4294967296LL * 1000 / 8, 1000, INT32_MAX, 4294967296LL + 1000, 1000, INT32_MAX},
  };
  // The third row tells holding from wrapping: 2^32 kbit/s would wrap to 0 and 2^32 + 1000 ms to
  // 1000, both believable values. Negative counts are held at 0, not at INT32_MIN.
  for (const THeld& h : held)
  {
    EXPECT_EQ(h.Bitrate, TJOVStreamInfoUtils::CalcBitrate(h.Size, h.DurationMs)) << h.Size;
    TJOVStreamInfo record;
    record.SampleRate = h.SampleRate;
    EXPECT_EQ(h.Duration, TJOVStreamInfoUtils::CalcDuration(record, h.Samples)) << h.Samples;
    EXPECT_EQ(h.Duration, record.Duration) << h.Samples;
  }
}

TEST(AudioValueTypes, TimeUnitConversions)
{
  // Reference time counts units of 100 ns, so 15000000 is 1.5 s; the other pair counts in days,
  // where 43200 s is 0.5.
  EXPECT_FLOAT_EQ(1.5f, RefTimeToSeconds(15000000));
  EXPECT_EQ(15000000, SecondsToRefTime(1.5f));
  EXPECT_DOUBLE_EQ(0.5, SecondsToTime(43200));
  EXPECT_FLOAT_EQ(43200.0f, TimeToSeconds(0.5));
  EXPECT_FLOAT_EQ(1.0f, TimeToSeconds(1.9 / 86400)) << "whole seconds";
}

TEST(AudioValueTypes, DecibelAndReplayGainTexts)
{
  const float inf = std::numeric_limits<float>::infinity();
  // The logarithm is not finite at 0 and not defined for negative or NaN input; these give minus
  // infinity, so no NaN comes out.
  EXPECT_EQ(-inf, LevelToDB(0));
  EXPECT_EQ(-inf, LevelToDB(-1));
  EXPECT_EQ(-inf, LevelToDB(std::nanf("")));
  EXPECT_NEAR(-6.0206f, LevelToDB(0.5f), 1e-4);
  EXPECT_EQ(0.0f, DBToLevel(-inf));
  EXPECT_EQ(0.0f, DBToLevel(inf));
  EXPECT_NEAR(0.5f, DBToLevel(-6.0206f), 1e-5);
  EXPECT_EQ("-\xE2\x88\x9E dB", U8(DBToString(LevelToDB(0))));
  EXPECT_EQ("-\xE2\x88\x9E dB", U8(DBToString(inf)));
  // The user's decimal separator.
  EXPECT_EQ(U8(String(L"-6") + FormatSettings.DecimalSeparator + L"02 dB"), U8(DBToString(-6.0206f)));

  // Reading wants a decimal point and a number at the very start: a comma or a leading space gives
  // 0, while the dB suffix may be missing.
  struct TDecode
  {
    const wchar_t* Text;
    float Value;
  } decodes[] = {
      {L"-6.48 dB", -6.48f}, {L"-6,48 dB", 0}, {L"", 0}, {L"+2.5", 2.5f}, {L"0.988553", 0.988553f},
      {L"abc dB", 0}, {L" -1 dB", 0},
  };
  for (const TDecode& d : decodes)
    EXPECT_FLOAT_EQ(d.Value, ReplayGainDecodeString(d.Text)) << U8(d.Text);

  // A gain of 0 is a real value and is written; a peak of 0 or less counts as none and gives an
  // empty text.
  EXPECT_EQ("0.00 dB", U8(ReplayGainTrackGainToString(0)));
  EXPECT_EQ("-7.20 dB", U8(ReplayGainTrackGainToString(-7.2f)));
  EXPECT_EQ("3.46 dB", U8(ReplayGainTrackGainToString(3.456f)));
  EXPECT_EQ("", U8(ReplayGainTrackPeakToString(0)));
  EXPECT_EQ("", U8(ReplayGainTrackPeakToString(-0.5f)));
  EXPECT_EQ("0.988553", U8(ReplayGainTrackPeakToString(0.988553f)));
}

TEST(AudioStreamInfo, SavesItsExactStreamFormAndLoadsItBack)
{
  const TJOVStreamInfo info = MakeInfo(L"MP3", 320, 32, true, 0x1002, 1000, 44100, 5);
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  info.Save(stream);
  // Compared byte for byte, so a change to the order or width of a stored field fails here even
  // when Save and Load still agree with each other.
  const TBytes expected = {0x03, 0x00, 0x4D, 0x00, 0x50, 0x00, 0x33, 0x00, 0x40, 0x01, 0x00, 0x00, 0xE0, 0xFF,
      0xFF, 0xFF, 0x02, 0x10, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(expected, StreamBytes(stream));

  stream->SetPosition(0);
  TJOVStreamInfo loaded;
  loaded.Load(stream);
  EXPECT_TRUE(loaded == info);
  EXPECT_EQ(-32, loaded.BitDepth.Value);

  // Every field takes part in the comparison; the codec is compared with case.
  auto differs = [&](auto AChange) {
    // Starts from a fresh copy on each call, so a case differs from info only in the field its
    // lambda sets.
    TJOVStreamInfo other = info;
    AChange(other);
    return !(other == info);
  };
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.Codec = L"mp3"; }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.Bitrate = 0; }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.BitDepth.Reset(); }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.Channels = 2; }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.Duration = 1; }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.SampleRate = 1; }));
  EXPECT_TRUE(differs([](TJOVStreamInfo& I) { I.Size = 1; }));

  // A stream that ends early.
  auto* cut = New<TMemoryStream>();
  TFreeGuard cutGuard(cut);
  // 20 of the 36 bytes, so Load runs out in the middle of the record.
  cut->Write(expected.data(), 20);
  cut->SetPosition(0);
  ExpectRaises<EReadError>([&] { loaded.Load(cut); }, L"Stream read error");
}

TEST(AudioStreamInfo, RefusesACodecItsLengthCannotHold)
{
  TJOVStreamInfo info;
  // One more than a 16-bit length can count; cut to 16 bits it would be stored as 0.
  info.Codec = String(65536, L'x');
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  EXPECT_THROW(info.Save(stream), EWriteError);
  EXPECT_EQ(0, stream->Size()) << "no length that reads back wrong";
  // 65535 is the largest length that fits. The refused save left the stream empty, so it can be
  // used again.
  info.Codec.resize(65535);
  info.Save(stream);
  stream->SetPosition(0);
  TJOVStreamInfo loaded;
  loaded.Load(stream);
  EXPECT_TRUE(loaded == info);
}

TEST(AudioStreamInfo, MergeFillsOnlyUnsetFields)
{
  // Only the codec and the sample rate are set, so these two stay and the other five fields come
  // from the other record.
  TJOVStreamInfo own;
  own.Codec = L"MP3";
  own.SampleRate = 44100;
  const TJOVStreamInfo other = MakeInfo(L"AAC", 320, 16, false, 2, 1000, 48000, 99);
  own.Merge(other);
  EXPECT_EQ("MP3", U8(own.Codec));
  EXPECT_EQ(320, own.Bitrate);
  EXPECT_EQ(16, own.BitDepth.Value);
  EXPECT_EQ(2, own.Channels.Value);
  EXPECT_EQ(1000, own.Duration);
  EXPECT_EQ(44100, own.SampleRate);
  EXPECT_EQ(99, own.Size);

  TJOVStreamInfo empty;
  empty.Merge(other);
  EXPECT_TRUE(empty == other);
  empty.Reset();
  EXPECT_TRUE(empty == TJOVStreamInfo());
}

TEST(AudioMimeTypes, MapMediaTypesToExtensions)
{
  // The kind is the text before the slash, in the caller's own case. What follows a plus sign does
  // not take part in the lookup: aac+foo gives .aac, but xyz+aac gives nothing.
  struct TCase
  {
    const wchar_t* MimeType;
    bool Found;
    const wchar_t* Kind;
    const wchar_t* Extension;
  } cases[] = {
      {L"AUDIO/MPEG", true, L"AUDIO", L".mp3"},
      {L"audio/aac", true, L"audio", L".aac"},
      {L"audio/aac+foo", true, L"audio", L".aac"},
      {L"audio/amr-wb+", true, L"audio", L".amr"},
      {L"audio/AMR-WB", true, L"audio", L".amr"},
      {L"application/ogg", true, L"application", L".ogg"},
      {L"audio/vnd.dts.hd", true, L"audio", L".dts"},
      {L"audio/xyz", false, L"", L""},
      {L"audio/xyz+aac", false, L"", L""},
      {L"", false, L"", L""},
  };
  for (const TCase& c : cases)
  {
    // Filled beforehand to show that a failed lookup empties both outputs instead of leaving them
    // alone.
    String kind = L"old", extension = L"old";
    EXPECT_EQ(c.Found, TJOVMimeTypes::GetInfo(c.MimeType, kind, extension)) << U8(c.MimeType);
    EXPECT_EQ(U8(c.Kind), U8(kind)) << U8(c.MimeType);
    EXPECT_EQ(U8(c.Extension), U8(extension)) << U8(c.MimeType);
    String only = L"old";
    EXPECT_EQ(c.Found, TJOVMimeTypes::GetInfo(c.MimeType, only));
    EXPECT_EQ(U8(c.Extension), U8(only));
  }
}
