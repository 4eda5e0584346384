/*
 * Describes audio streams and converts between the units, texts and table entries that go with
 * them. A stream record is filled field by field, topped up by merging other records, and its
 * bitrate and duration are computed from size, sample count and rate through MulDiv64. Since
 * bitrate is worked out from the duration, the duration has to be in place first. The media-type
 * lookup rests on one shared table, which the start-up function publishes and the shutdown
 * function clears; outside that span lookups simply fail.
 */
#include "JOV.AudioTypes.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Math.h"
#include "VYR.Utils.Stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Two bytes of bit depth put Bitrate at 2; the numbers then take 2+4+2+4+4+8 = 24 bytes, so Codec
// lands on a multiple of 8. Adding or reordering a field breaks this layout.
static_assert(offsetof(TJOVStreamInfo, Bitrate) == 2 && offsetof(TJOVStreamInfo, Codec) == 24, "the numbers are packed");

// ---------------------------------------------------------------------------------------------
// TJOVBitDepth, TJOVChannels

void TJOVBitDepth::Put(uint16_t ABits, bool AIsFloat)
{
  // The cap keeps the value well inside int16_t, so both the cast and the negation below are
  // exact: 32 float bits become -32, and 65535 integer bits become 256.
  int16_t bits = static_cast<int16_t>(std::min<uint16_t>(ABits, 256));
  Value = AIsFloat ? static_cast<int16_t>(-bits) : bits;
}

String TJOVBitDepth::ToString() const
{
  if (IsEmpty())
    return String();
  String result = IntToStr(ToInt32()) + L" bit";
  if (IsFloat())
    result += L" float";
  return result;
}

String TJOVChannels::ToString() const
{
  // The flag is tested before the count, so 0x1002 reads "Joint Stereo" and not "Stereo".
  if (Value & JointStereo)
    return L"Joint Stereo";
  return ChannelsToString(ToInt32());
}

// ---------------------------------------------------------------------------------------------
// TJOVStreamInfo

void TJOVStreamInfo::Reset()
{
  BitDepth.Reset();
  Bitrate = 0;
  Channels = TJOVChannels();
  Duration = 0;
  SampleRate = 0;
  Size = 0;
  Codec.clear();
}

// Each field is decided on its own and a value already set wins, so the order of merges sets the
// priority between sources, and one record may end up with numbers from several.
void TJOVStreamInfo::Merge(const TJOVStreamInfo& AOther)
{
  if (Codec.empty())
    Codec = AOther.Codec;
  if (Bitrate == 0)
    Bitrate = AOther.Bitrate;
  if (BitDepth.IsEmpty())
    BitDepth = AOther.BitDepth;
  // Tests the whole value: a lone joint-stereo bit with a count of 0 counts as set and is kept.
  if (Channels.IsEmpty())
    Channels = AOther.Channels;
  if (Duration == 0)
    Duration = AOther.Duration;
  if (SampleRate == 0)
    SampleRate = AOther.SampleRate;
  if (Size == 0)
    Size = AOther.Size;
}

bool TJOVStreamInfo::operator==(const TJOVStreamInfo& AOther) const
{
  // Bit depth and channels compare as stored, so 32-bit float differs from 32-bit integer, and
  // joint stereo from plain stereo.
  return BitDepth == AOther.BitDepth && Bitrate == AOther.Bitrate && Channels == AOther.Channels &&
      Duration == AOther.Duration && SampleRate == AOther.SampleRate && Size == AOther.Size && Codec == AOther.Codec;
}

void TJOVStreamInfo::Save(TStream* AStream) const
{
  // Load reads in exactly this order, which differs from the field order in memory; change both
  // together.
  TVYRStreamHelper helper(AStream);
  helper.WriteStringWithLength(Codec);
  helper.WriteInt32(Bitrate);
  helper.WriteInt32(BitDepth.Value);
  helper.WriteInt32(Channels.Value);
  helper.WriteInt32(Duration);
  helper.WriteInt32(SampleRate);
  helper.WriteInt64(Size);
}

void TJOVStreamInfo::Load(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  Codec = helper.ReadStringWithLength();
  Bitrate = helper.ReadInt32();
  // A float depth was written as a negative 32-bit number, and narrowing restores it: -32 stays
  // -32.
  BitDepth.Value = static_cast<int16_t>(helper.ReadInt32());
  Channels.Value = static_cast<uint16_t>(helper.ReadInt32());
  Duration = helper.ReadInt32();
  SampleRate = helper.ReadInt32();
  Size = helper.ReadInt64();
}

// ---------------------------------------------------------------------------------------------
// Conversions and texts

float RefTimeToSeconds(int64_t ARefTime)
{
  return static_cast<float>(static_cast<double>(ARefTime) / 10000000.0);
}

int64_t SecondsToRefTime(float ASeconds)
{
  return static_cast<int64_t>(static_cast<double>(ASeconds) * 10000000.0);
}

TDateTime SecondsToTime(float ASeconds)
{
  return ASeconds / 86400.0;
}

float TimeToSeconds(TDateTime ATime)
{
  // Cuts to whole seconds, so a fraction that SecondsToTime carried does not come back.
  return static_cast<float>(std::trunc(ATime * 86400.0));
}

String ChannelsToString(int32_t ACount)
{
  switch (ACount)
  {
  case 1:
    return L"Mono";
  case 2:
    return L"Stereo";
  case 4:
    return L"Quad";
  case 5:
    return L"5.0 Surround";
  case 6:
    return L"5.1 Surround";
  case 7:
    return L"7.0 Surround";
  case 8:
    return L"7.1 Surround";
  default:
    return IntToStr(ACount);
  }
}

float DBToLevel(float ADB)
{
  if (std::isinf(ADB))
    return 0;
  return static_cast<float>(std::pow(10.0, static_cast<double>(ADB) / 20.0));
}

float LevelToDB(float ALevel)
{
  // Written as a negated comparison because any comparison with NaN is false; "ALevel <= 0" would
  // let NaN through to the logarithm.
  if (!(ALevel > 0))
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(20.0 * std::log10(static_cast<double>(ALevel)));
}

String DBToString(float ADB)
{
  if (std::isinf(ADB))
    return L"-\u221E dB";
  return FormatFloat(L"0.00", ADB, FormatSettings) + L" dB";
}

float ReplayGainDecodeString(const String& AText)
{
  // The invariant reading takes no thousands separator: "-6,48 dB" is no number.
  double value;
  // Without a blank, find returns npos and substr takes the whole text, so "-6.48" and "-6.48 dB"
  // give the same number.
  if (!TryStrToFloat(AText.substr(0, AText.find(L' ')), value, TFormatSettings::Invariant()))
    return 0;
  return static_cast<float>(value);
}

String ReplayGainTrackGainToString(float AGain)
{
  return FormatFloat(L"0.00", AGain, TFormatSettings::Invariant()) + L" dB";
}

String ReplayGainTrackPeakToString(float APeak)
{
  if (APeak <= 0)
    return String();
  return FormatFloat(L"0.000000", APeak, TFormatSettings::Invariant());
}

// ---------------------------------------------------------------------------------------------
// TJOVStreamInfoUtils

namespace
{
// Sizes, sample counts and durations come from files: a result beyond the 32-bit field is held
// at its end instead of wrapping round to a negative or small value.
int32_t HeldInField(int64_t AValue)
{
  return static_cast<int32_t>(std::clamp<int64_t>(AValue, 0, INT32_MAX));
}
} // namespace

int32_t TJOVStreamInfoUtils::CalcBitrate(int64_t ASize, int64_t ADuration)
{
  if (ADuration <= 0)
    return 0;
  // Bits per millisecond equal kbit/s: 4,000,000 bytes over 200,000 ms give 32,000,000 / 200,000 =
  // 160.
  return HeldInField(MulDiv64(ASize, 8, ADuration));
}

int32_t TJOVStreamInfoUtils::CalcBitrate(TJOVStreamInfo& AInfo)
{
  AInfo.Bitrate = CalcBitrate(AInfo.Size, AInfo.Duration);
  return AInfo.Bitrate;
}

int64_t TJOVStreamInfoUtils::CalcDuration(int64_t ASamples, uint32_t ASampleRate)
{
  if (ASampleRate == 0)
    return 0;
  return MulDiv64(ASamples, 1000, ASampleRate);
}

int64_t TJOVStreamInfoUtils::CalcDuration(TJOVStreamInfo& AInfo, int64_t ASamples)
{
  // The return value is the held one from the record, not the raw 64-bit result.
  AInfo.Duration = HeldInField(CalcDuration(ASamples, static_cast<uint32_t>(AInfo.SampleRate)));
  return AInfo.Duration;
}

int64_t TJOVStreamInfoUtils::CalcDuration(int64_t ABytes, uint32_t AChannels, uint32_t ABitsPerSample, uint32_t ASampleRate)
{
  uint32_t frameSize = (AChannels * ABitsPerSample) / 8;
  // A frame of less than one byte is no real format: nothing to count.
  if (frameSize == 0)
    return 0;
  // Integer division drops an incomplete last frame. For 16-bit stereo a frame is 4 bytes, so
  // 176,400 bytes are 44,100 frames, or 1000 ms at 44,100 Hz.
  return CalcDuration(ABytes / static_cast<int64_t>(frameSize), ASampleRate);
}

int64_t TJOVStreamInfoUtils::CalcFileSize(int64_t AValue, int64_t AWhole, int64_t APart)
{
  if (AWhole <= 0)
    return 0;
  // The whole comes before the part in the parameters but is the divisor here: 5,000,000 bytes,
  // whole 200,000 and part 50,000 give 1,250,000.
  return MulDiv64(AValue, APart, AWhole);
}

// ---------------------------------------------------------------------------------------------
// TJOVMimeTypes

TVYRStringList* TJOVMimeTypes::FList = nullptr;

bool TJOVMimeTypes::GetInfo(const String& AMimeType, String& AKind, String& AExtension)
{
  // Cleared before AMimeType is read, so the caller must not pass the same string as input and
  // output.
  AKind.clear();
  AExtension.clear();
  if (!FList)
    return false;
  int32_t index = FList->IndexOfName(AMimeType);
  // The full name is tried first, so a listed "+" type keeps its own entry. Without a "+", this
  // repeats the same search and fails again.
  if (index < 0)
    index = FList->IndexOfName(AMimeType.substr(0, AMimeType.find(L'+')));
  if (index < 0)
    return false;
  size_t slash = AMimeType.find(L'/');
  AKind = slash == String::npos ? String() : AMimeType.substr(0, slash);
  AExtension = FList->GetValue(index);
  return true;
}

bool TJOVMimeTypes::GetInfo(const String& AMimeType, String& AExtension)
{
  String kind;
  return GetInfo(AMimeType, kind, AExtension);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void JOV_AudioTypes_TJOVMimeTypes_ClassConstructor()
{
  TVYRStringList* list = New<TVYRStringList>();
  TFreeGuard guard(list);
  list->LoadFromResource(HInstance, L"MIMETYPES", RT_RCDATA);
  // Published only once loading has finished: if loading raises, FList stays null and GetInfo
  // returns false.
  TJOVMimeTypes::FList = guard.Release();
}

void JOV_AudioTypes_TJOVMimeTypes_ClassDestructor()
{
  FreeAndNil(TJOVMimeTypes::FList);
}
