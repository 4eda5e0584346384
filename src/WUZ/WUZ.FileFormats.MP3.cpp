#include "WUZ.FileFormats.MP3.h"

#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerMP3, TWUZTagsContainer)

// ---------------------------------------------------------------------------------------------
// Tables

const int32_t TMP3Tables::Bitrates[2][3][16] = {
    // MPEG-1 (ISO/IEC 11172-3)
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    // MPEG-2 and MPEG-2.5, the lower sampling frequencies (ISO/IEC 13818-3)
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

const int32_t TMP3Tables::SampleRates[4][4] = {
    {11025, 12000, 8000, 0}, // MPEG-2.5
    {0, 0, 0, 0},            // reserved
    {22050, 24000, 16000, 0}, // MPEG-2
    {44100, 48000, 32000, 0}, // MPEG-1
};

int32_t TMP3Tables::NearestSampleRate(int32_t ARate)
{
  int32_t result = SampleRates[0][0];
  int64_t best = INT64_MAX;
  for (const auto& row : SampleRates)
    for (int32_t rate : row)
    {
      const int64_t distance = std::llabs(static_cast<int64_t>(rate) - ARate);
      if (distance < best)
      {
        best = distance;
        result = rate;
      }
    }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TMP3FrameHeader

void TMP3FrameHeader::Decode(const uint8_t* ABytes)
{
  VersionID = (ABytes[1] >> 3) & 3;
  LayerIndex = static_cast<uint8_t>(3 - ((ABytes[1] >> 1) & 3));
  CRCProtected = (ABytes[1] & 1) == 0;
  BitrateIndex = ABytes[2] >> 4;
  SampleRateIndex = (ABytes[2] >> 2) & 3;
  PaddingBit = (ABytes[2] >> 1) & 1;
  ChannelMode = ABytes[3] >> 6;
  LowSamplingFrequency = VersionID != 3;
}

int32_t TMP3FrameHeader::Bitrate() const
{
  if (LayerIndex > 2 || BitrateIndex < 0 || BitrateIndex > 15)
    return 0;
  return TMP3Tables::Bitrates[LowSamplingFrequency ? 1 : 0][LayerIndex][BitrateIndex];
}

int32_t TMP3FrameHeader::SampleRate() const
{
  if (VersionID > 3 || SampleRateIndex < 0 || SampleRateIndex > 3)
    return 0;
  return TMP3Tables::SampleRates[VersionID][SampleRateIndex];
}

int32_t TMP3FrameHeader::SamplesPerFrame() const
{
  switch (LayerIndex)
  {
    case 0:
      return 384;
    case 1:
      return 1152;
    default:
      return LowSamplingFrequency ? 576 : 1152;
  }
}

int32_t TMP3FrameHeader::FrameLength() const
{
  const int32_t rate = SampleRate();
  if (rate <= 0)
    return 0;
  const int32_t coefficient = LayerIndex == 0 ? 12 : (LayerIndex == 2 && LowSamplingFrequency ? 72 : 144);
  const int32_t slot = LayerIndex == 0 ? 4 : 1;
  return (coefficient * Bitrate() * 1000 / rate + PaddingBit) * slot;
}

int32_t TMP3FrameHeader::SideInfoSize() const
{
  if (LowSamplingFrequency)
    return ChannelMode == 3 ? 9 : 17;
  return ChannelMode == 3 ? 17 : 32;
}

bool TMP3FrameHeader::IsValid() const
{
  if (VersionID == 1 || LayerIndex > 2 || BitrateIndex == 15 || SampleRateIndex == 3)
    return false;
  const int32_t bitrate = Bitrate();
  if (bitrate <= 0 || SampleRate() <= 0)
    return false;
  // MPEG-1 Layer II allows the lowest rates only in mono and the highest only with two channels.
  if (VersionID == 3 && LayerIndex == 1)
  {
    const bool mono = ChannelMode == 3;
    switch (bitrate)
    {
      case 32:
      case 48:
      case 56:
      case 80:
        return mono;
      case 224:
      case 256:
      case 320:
      case 384:
        return !mono;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TMP3Parser

bool TMP3Parser::ParseHeader(TStream* AStream, const uint8_t* ABytes, TMP3FrameHeader& AHeader)
{
  AHeader.Decode(ABytes);
  AHeader.FramePosition = AStream->Position() - 4;
  return AHeader.IsValid();
}

bool TMP3Parser::FindFrame(TStream* AStream, TMP3FrameHeader& AHeader)
{
  uint8_t window[4];
  if (AStream->Read(window, 4) < 4)
    return false;
  for (int32_t i = 0;;)
  {
    if (window[0] == 0xFF && window[1] >= 0xE0 && (window[2] & 0xF0) != 0xF0 && ParseHeader(AStream, window, AHeader))
      return true;
    if (++i >= TMP3Parser::MaxSearchPositions)
      return false;
    std::memmove(window, window + 1, 3);
    if (AStream->Read(window + 3, 1) < 1)
      return false;
  }
}

namespace
{
uint32_t BigEndian32(const uint8_t* ABytes)
{
  return (static_cast<uint32_t>(ABytes[0]) << 24) | (static_cast<uint32_t>(ABytes[1]) << 16) |
         (static_cast<uint32_t>(ABytes[2]) << 8) | ABytes[3];
}

// ACount bytes at the offset; false when fewer are there.
bool ReadAt(TStream* AStream, int64_t AOffset, uint8_t* ABuffer, int32_t ACount)
{
  AStream->SetPosition(AOffset);
  return AStream->Read(ABuffer, ACount) == ACount;
}

// A double rounded to the nearest integer (halves to even) when it fits a positive 32-bit
// number; false otherwise.
bool RoundToInt32(double AValue, int32_t& AResult)
{
  const double rounded = std::nearbyint(AValue);
  if (!(rounded >= 0 && rounded <= INT32_MAX))
    return false;
  AResult = static_cast<int32_t>(rounded);
  return true;
}
} // namespace

bool TMP3Parser::ReadVBRInfo(TStream* AStream, const TMP3FrameHeader& AHeader, TMP3VBRInfo& AInfo)
{
  AInfo = TMP3VBRInfo();
  const int64_t data = AHeader.FramePosition + AHeader.HeaderSize();
  uint8_t bytes[12];
  if (ReadAt(AStream, data + AHeader.SideInfoSize(), bytes, 4) && std::memcmp(bytes, "Xing", 4) == 0)
  {
    if (AStream->Read(bytes, 4) < 4)
      return false;
    const uint32_t flags = BigEndian32(bytes);
    if (flags & 1)
    {
      if (AStream->Read(bytes, 4) < 4)
        return false;
      AInfo.Frames = static_cast<int32_t>(BigEndian32(bytes));
    }
    if (flags & 2)
    {
      if (AStream->Read(bytes, 4) < 4)
        return false;
      AInfo.Bytes = BigEndian32(bytes);
    }
    return true;
  }
  if (ReadAt(AStream, data + 32, bytes, 4) && std::memcmp(bytes, "VBRI", 4) == 0)
  {
    // Version, delay and quality, then the byte and frame counts.
    if (AStream->Read(bytes, 6) < 6 || AStream->Read(bytes, 8) < 8)
      return false;
    AInfo.Bytes = BigEndian32(bytes);
    AInfo.Frames = static_cast<int32_t>(BigEndian32(bytes + 4));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerMP3

TWUZTagsContainerMP3::TWUZTagsContainerMP3()
{
  RegisterTags();
}

TWUZTagsContainerMP3::TWUZTagsContainerMP3(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  RegisterTags();
}

TWUZTagsContainerMP3::TWUZTagsContainerMP3(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  RegisterTags();
}

void TWUZTagsContainerMP3::RegisterTags()
{
  FID3v1 = RegisterTag<TWUZTagID3v1>();
  FID3v2 = RegisterTag<TWUZTagID3v2>();
}

bool TWUZTagsContainerMP3::IsConfirmed(TStream* AStream, const TMP3FrameHeader& AHeader, int64_t AAudioEnd)
{
  const int64_t next = AHeader.FramePosition + AHeader.FrameLength();
  bool result = next == AAudioEnd;
  uint8_t bytes[4];
  if (!result && next + 4 <= AAudioEnd && ReadAt(AStream, next, bytes, 4) && bytes[0] == 0xFF && bytes[1] >= 0xE0)
  {
    TMP3FrameHeader following;
    following.Decode(bytes);
    result = following.IsValid() && following.VersionID == AHeader.VersionID &&
             following.SampleRateIndex == AHeader.SampleRateIndex;
  }
  AStream->SetPosition(AHeader.FramePosition + 4);
  return result;
}

bool TWUZTagsContainerMP3::FindFirstFrame(TStream* AStream, int64_t AAudioEnd, TMP3FrameHeader& AHeader)
{
  const int64_t start = AStream->Position();
  while (TMP3Parser::FindFrame(AStream, AHeader))
  {
    if (IsConfirmed(AStream, AHeader, AAudioEnd))
      return true;
    // The search goes on one byte behind the rejected candidate, within the same window limit.
    if (AHeader.FramePosition + 1 - start >= TMP3Parser::MaxSearchPositions)
      return false;
    AStream->SetPosition(AHeader.FramePosition + 1);
  }
  return false;
}

void TWUZTagsContainerMP3::AverageFrames(TStream* AStream, const TMP3FrameHeader& AReference)
{
  const int32_t referenceBitrate = AReference.Bitrate();
  bool isVBR = false;
  uint32_t count = 1;
  uint32_t bitrateSum = referenceBitrate;
  uint32_t sampleRateSum = AReference.SampleRate();
  int32_t channels = AReference.Channels();
  // Frames of every layer count towards the limit, so a file whose later frames have another
  // layer is not read to its end.
  int32_t visited = 1;
  AStream->SetPosition(AReference.FramePosition + AReference.FrameLength());
  TMP3FrameHeader frame;
  while (visited < MaxAveragedFrames && TMP3Parser::FindFrame(AStream, frame))
  {
    ++visited;
    if (frame.LayerIndex == AReference.LayerIndex)
    {
      isVBR = isVBR || frame.Bitrate() != referenceBitrate;
      channels = std::max(channels, frame.Channels());
      sampleRateSum += frame.SampleRate();
      bitrateSum += frame.Bitrate();
      ++count;
      if ((count >= ConstantBitrateFrames && !isVBR) || (count >= MaxAveragedFrames && isVBR))
        break;
    }
    AStream->Seek(std::max(0, frame.FrameLength() - 4), soCurrent);
  }
  FIsVBR = isVBR;
  FStreamInfo.Channels = channels;
  FStreamInfo.SampleRate = TMP3Tables::NearestSampleRate(static_cast<int32_t>(sampleRateSum / count));
  FStreamInfo.Bitrate = static_cast<int32_t>(bitrateSum / count);
}

bool TWUZTagsContainerMP3::DataRead(TStream* AStream)
{
  FIsVBR = false;
  FStreamInfo.Reset();
  const TWUZTagsTailLayout tail = TWUZTagAPEv2::FindTail(AStream);
  FID3v1->Read(AStream, tail.ID3v1);
  FID3v2->Read(AStream, 0);
  FAPEv2Items = TWUZTagAPEv2::ReadItems(AStream, tail);
  FAPEv2Footer = tail.APEv2Footer;
  FAPEv2Header = tail.APEv2HeaderSize > 0;

  const int64_t size = AStream->Size();
  const int32_t apeSize = tail.APEv2TagSize();
  FStreamInfo.Size = std::max<int64_t>(0, size - GetTagsSize() - apeSize);
  // The audio ends where the APEv2 tag begins, at its header when it has one: a frame that seems
  // to end inside the header is not confirmed by it (the save, which writes the tag anew or
  // removes it, would not find that frame again).
  const int64_t audioEnd = size - FID3v1->TagSize() - tail.APEv2SizeWithHeader();

  const int32_t id3v2Size = FID3v2->TagSize();
  AStream->SetPosition(id3v2Size);
  if (id3v2Size > 0)
  {
    // A second tag behind the first is stepped over only when Read would take it and it ends
    // before the tags at the end: a header it refuses (which a save keeps as it is) is searched
    // through, as at the file's start. A header cut short at the end of a file must not come to
    // swallow the audio once a save has appended a tag there.
    int64_t second = TWUZTagID3v2::GetTagSizeWithFooter(AStream, id3v2Size);
    if (id3v2Size + second > audioEnd)
      second = 0;
    AStream->SetPosition(id3v2Size + second);
  }
  else
  {
    uint8_t head[8];
    if (ReadAt(AStream, 0, head, 8) && std::memcmp(head + 4, "ftyp", 4) == 0)
      return false;
    AStream->SetPosition(0);
  }

  TMP3FrameHeader first;
  if (!FindFirstFrame(AStream, audioEnd, first))
    return false;
  Chapters()->Assign(FID3v2->Chapters());

  // A Layer III frame decides when one follows soon: a stray Layer I or II sync in front of
  // Layer III audio would report the wrong rate. The bytes of Layer I and II audio hold false
  // Layer III syncs, so a candidate counts only when the next frame's header confirms it.
  TMP3FrameHeader reference = first;
  if (first.LayerIndex != 2)
  {
    TMP3FrameHeader candidate;
    for (int32_t i = 0; i < 31 && TMP3Parser::FindFrame(AStream, candidate); ++i)
      if (candidate.LayerIndex == 2 && IsConfirmed(AStream, candidate, audioEnd))
      {
        reference = candidate;
        break;
      }
  }
  FStreamInfo.SampleRate = reference.SampleRate();
  FStreamInfo.Channels = reference.Channels();

  TMP3VBRInfo vbr;
  bool fromVBRHeader = false;
  if (TMP3Parser::ReadVBRInfo(AStream, first, vbr) && vbr.Frames > 0)
  {
    const int64_t bytes = vbr.Bytes == 0 ? FStreamInfo.Size : vbr.Bytes;
    // A count that no file can hold (its duration or bitrate overflows) leaves the header unused.
    int32_t duration, bitrate;
    const double exactDuration =
        static_cast<double>(vbr.Frames) * reference.SamplesPerFrame() / reference.SampleRate() * 1000;
    if (RoundToInt32(exactDuration, duration) && duration > 0 &&
        RoundToInt32(static_cast<double>(bytes) / duration * 8, bitrate))
    {
      FStreamInfo.Duration = duration;
      FStreamInfo.Bitrate = bitrate;
      FIsVBR = true;
      fromVBRHeader = true;
    }
  }
  if (!fromVBRHeader)
  {
    AverageFrames(AStream, reference);
    int32_t duration = 0;
    if (FStreamInfo.Bitrate > 0 &&
        !RoundToInt32(static_cast<double>(FStreamInfo.Size) * 1000 / FStreamInfo.Bitrate * 0.008, duration))
      duration = INT32_MAX;
    FStreamInfo.Duration = duration;
  }
  if (reference.ChannelMode == 1)
    FStreamInfo.Channels = TJOVChannels::JointStereo | 2;
  return true;
}

RawByteString TWUZTagsContainerMP3::KeptAPEv2Tag()
{
  // An item that holds another value of a field the ID3v2 tag holds goes, so the two tags never
  // disagree; the others (mp3gain's undo data, other tools' own items, a value both tags hold)
  // stay as they were.
  TWUZTagAPEv2FieldMap* map = TWUZTagAPEv2FieldMap::Instance();
  const bool holds = !FID3v2->DeleteTagOnSave();
  std::vector<TWUZTagAPEv2::TKeptItem> items;
  for (const TWUZTagAPEv2::TKeptItem& item : FAPEv2Items)
  {
    const uint32_t kind = item.Flags & APEv2ItemKindMask;
    TWUZTagFieldMapItem* field;
    if (holds && kind == 0 && map->Find(item.Key, field))
    {
      const String held = field->GetProc()(FID3v2, field->PropInfo());
      String value = vyStringFromUtf8(item.Value);
      std::replace(value.begin(), value.end(), L'\0', L';');
      if (!held.empty() && held != value)
        continue;
    }
    IVYRDataContainer* art = FID3v2->AlbumArt();
    if (holds && art && kind == APEv2ItemBinary && TWUZTagAPEv2::IsFrontCoverKey(item.Key))
    {
      const size_t zero = item.Value.find('\0');
      const size_t at = zero == RawByteString::npos ? item.Value.size() : zero + 1;
      if (item.Value.compare(at, RawByteString::npos, static_cast<const char*>(art->GetDataPtr()),
              static_cast<size_t>(art->GetDataSize())) != 0)
        continue;
    }
    items.push_back(item);
  }
  return items.empty() ? RawByteString() : TWUZTagAPEv2::BuildItems(items, FAPEv2Footer, FAPEv2Header);
}

bool TWUZTagsContainerMP3::DataWrite(TStream* AStream)
{
  // Everything is decided and built before the first byte changes. An open last chapter ends
  // with the track (never before its own start), as reading it back would end it.
  if (Chapters()->Count() > 0 && Chapters()->Last()->Finish() < 0)
    Chapters()->UpdateTimeOfLastTrackIfNecessary(std::max(FStreamInfo.Duration / 1000.0, Chapters()->Last()->Start()));
  FID3v2->Chapters()->Assign(Chapters());
  int64_t headSize = 0;
  TMemoryStream* head = nullptr;
  const bool headChanges = FID3v2->PrepareWrite(AStream, headSize, head);
  TFreeGuard headGuard(head);
  // The new end of the file: the APEv2 tag with the items kept, then the ID3v1 record (nothing
  // when it is to be deleted or is empty); a Lyrics3 block goes.
  auto* tail = New<TMemoryStream>();
  TFreeGuard tailGuard(tail);
  const RawByteString ape = KeptAPEv2Tag();
  tail->WriteBuffer(ape.data(), static_cast<int64_t>(ape.size()));
  FID3v1->Write(tail, TWUZID3v1Block());
  const TWUZTagsTail oldTail(AStream, headSize, TWUZTagAPEv2::FindTail(AStream));
  const int64_t cut = oldTail.Start();
  TLeaveGuard restoreTail([&] { oldTail.Restore(); });
  if (StreamEquals(tail, oldTail.Data()))
    restoreTail.Dismiss();
  else
  {
    AStream->SetSize(cut);
    AStream->Seek(0, soEnd);
    StreamCopy(AStream, tail, 0, tail->Size());
  }
  if (headChanges)
    FID3v2->CommitWrite(AStream, headSize, head, OnProgress);
  restoreTail.Dismiss();
  FID3v1->SetTagSize(static_cast<int32_t>(tail->Size() - static_cast<int64_t>(ape.size())));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_MP3_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerMP3>());
}
