// Value types of one audio stream: bit depth, channels and the stream information record that
// every parser and tag container fills, with the arithmetic that derives bitrate and duration,
// time-unit conversions, decibel and replay-gain texts, and the table of audio media types.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"

class TVYRStringList;

// ---------------------------------------------------------------------------------------------
// Bit depth and channels

// Bits per sample; 0 is unset and a negative value marks floating-point samples.
struct VYR_API TJOVBitDepth
{
  int16_t Value = 0;

  // Stores min(ABits, 256), negated for floating-point samples.
  void Put(uint16_t ABits, bool AIsFloat);
  void Reset() { Value = 0; }
  bool IsEmpty() const { return Value == 0; }
  bool IsFloat() const { return Value < 0; }
  // The number of bits (the magnitude).
  int32_t ToInt32() const { return Value < 0 ? -int32_t(Value) : Value; }
  explicit operator int32_t() const { return ToInt32(); }
  // "24 bit", "32 bit float"; empty when unset.
  String ToString() const;
  explicit operator String() const { return ToString(); }
  bool operator==(const TJOVBitDepth& AOther) const { return Value == AOther.Value; }
};

// The channel count in the low 12 bits; the bit 0x1000 marks joint stereo.
struct VYR_API TJOVChannels
{
  static constexpr uint16_t JointStereo = 0x1000;

  uint16_t Value = 0;

  TJOVChannels() = default;
  // Keeps the low 16 bits: a count, or JointStereo plus a count.
  TJOVChannels(int32_t AValue) : Value(static_cast<uint16_t>(AValue)) {}

  bool IsEmpty() const { return Value == 0; }
  // The count, without the joint-stereo bit.
  int32_t ToInt32() const { return Value & 0xFFF; }
  explicit operator int32_t() const { return ToInt32(); }
  // "Joint Stereo" when the bit is set, else ChannelsToString of the count.
  String ToString() const;
  explicit operator String() const { return ToString(); }
  bool operator==(const TJOVChannels& AOther) const { return Value == AOther.Value; }
};

// ---------------------------------------------------------------------------------------------
// Stream information

// Packed as the host and plug-ins lay it out; the record as a whole stays 8-aligned, so the codec
// text behind the numbers always is.
#pragma pack(push, 1)
struct VYR_API __attribute__((aligned(8))) TJOVStreamInfo
{
  TJOVBitDepth BitDepth;
  int32_t Bitrate = 0;     // kbit/s
  TJOVChannels Channels;
  int32_t Duration = 0;    // milliseconds
  int32_t SampleRate = 0;  // Hz
  int64_t Size = 0;        // bytes of audio data
  String Codec;

  void Reset();
  // Fills what is unset here (0, or an empty codec) from AOther.
  void Merge(const TJOVStreamInfo& AOther);
  bool operator==(const TJOVStreamInfo& AOther) const;

  // The stream form: the codec as a 16-bit count of UTF-16 units and the units, then Bitrate,
  // BitDepth, Channels, Duration and SampleRate as 32-bit and Size as 64-bit numbers, all
  // little-endian. A codec of more than 65,535 units cannot be stored: Save raises EWriteError.
  void Save(TStream* AStream) const;
  void Load(TStream* AStream);
};
#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Conversions and texts

// 100-nanosecond units and seconds.
VYR_API float RefTimeToSeconds(int64_t ARefTime);
VYR_API int64_t SecondsToRefTime(float ASeconds);
// Seconds and date-time values (days).
VYR_API TDateTime SecondsToTime(float ASeconds);
VYR_API float TimeToSeconds(TDateTime ATime);

// "Mono", "Stereo", "Quad", "5.0 Surround" ... "7.1 Surround"; other counts in decimal.
VYR_API String ChannelsToString(int32_t ACount);

// Decibels and linear levels; an infinite dB value is level 0, and a level of 0 or less (or not
// a number) is negative infinity.
VYR_API float DBToLevel(float ADB);
VYR_API float LevelToDB(float ALevel);
// "-6.02 dB" with the user's decimal separator; "-∞ dB" for an infinite value.
VYR_API String DBToString(float ADB);

// Replay-gain texts: the number before the first blank, with "." as decimal separator (0 when
// there is none); the gain as "-6.48 dB" and the peak as "0.988553" (empty for 0 or less).
VYR_API float ReplayGainDecodeString(const String& AText);
VYR_API String ReplayGainTrackGainToString(float AGain);
VYR_API String ReplayGainTrackPeakToString(float APeak);

// Bitrate, duration and size arithmetic; every division rounds to the nearest integer.
class VYR_API TJOVStreamInfoUtils
{
public:
  // Kbit/s of ASize bytes over ADuration ms; 0 for a duration of 0 or less. Held between 0 and
  // INT32_MAX, as the duration CalcDuration stores in a record.
  static int32_t CalcBitrate(int64_t ASize, int64_t ADuration);
  // Sets AInfo.Bitrate from its Size and Duration.
  static int32_t CalcBitrate(TJOVStreamInfo& AInfo);
  // Milliseconds of ASamples at ASampleRate; 0 for a rate of 0.
  static int64_t CalcDuration(int64_t ASamples, uint32_t ASampleRate);
  // Sets AInfo.Duration from the sample count and its SampleRate, held between 0 and INT32_MAX.
  static int64_t CalcDuration(TJOVStreamInfo& AInfo, int64_t ASamples);
  // Milliseconds of ABytes of interleaved PCM frames; 0 for formats of less than one byte per
  // frame.
  static int64_t CalcDuration(int64_t ABytes, uint32_t AChannels, uint32_t ABitsPerSample, uint32_t ASampleRate);
  // AValue scaled by APart / AWhole; 0 for a whole of 0 or less.
  static int64_t CalcFileSize(int64_t AValue, int64_t AWhole, int64_t APart);
};

// ---------------------------------------------------------------------------------------------
// Audio media types

// The table of audio media types and their file extensions, from the data resource MIMETYPES
// ("audio/mpeg=.mp3" lines), loaded when the module starts.
class VYR_API TJOVMimeTypes
{
public:
  // The extension (with its dot) of a media type, ignoring case; a type with a "+" suffix that
  // is not listed itself is looked up by the part before the "+". AKind is the media type
  // before its first "/". False, with both outputs empty, for an unknown type.
  static bool GetInfo(const String& AMimeType, String& AKind, String& AExtension);
  static bool GetInfo(const String& AMimeType, String& AExtension);

private:
  friend void JOV_AudioTypes_TJOVMimeTypes_ClassConstructor();
  friend void JOV_AudioTypes_TJOVMimeTypes_ClassDestructor();
  static TVYRStringList* FList;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void JOV_AudioTypes_TJOVMimeTypes_ClassConstructor();
void JOV_AudioTypes_TJOVMimeTypes_ClassDestructor();
