/*
 * Reads and writes the comments and gains of an Opus track inside an Ogg file. Loading notes where
 * the OpusHead page, the OpusTags page and the first audio page lie; reading unpacks the comments
 * between the last two, and writing replaces that same stretch. Gains may come from the head's
 * output gain or from custom fields, but a save puts them into "R128_" fields and sets the output
 * gain to 0. The container makes a new track for each read and each write, so page positions are
 * found again before anything is changed.
 */
#include "WUZ.FileFormats.OPUS.h"

#include "WUZ.FileFormats.OggVorbis.h"

#include "VYR.Utils.Stream.h"

#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>

VYR_IMPLEMENT_CLASS_F(TWUZTagOpusFieldMap, TWUZTagVorbisCommentsFieldMap, &PlainFactory<TWUZTagOpusFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagOpusReader, TWUZTagVorbisCommentsReader)
VYR_IMPLEMENT_CLASS(TWUZTagOpusWriter, TWUZTagVorbisCommentsWriter)
VYR_IMPLEMENT_CLASS_F(TWUZTagOpus, TWUZTagVorbisComments, &PlainFactory<TWUZTagOpus>)
VYR_IMPLEMENT_CLASS(TWUZOpusTrack, TJOVOggTrack)
VYR_IMPLEMENT_CLASS(TWUZOpusFile, TJOVOggContainer)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerOpus, TWUZTagsContainer)

namespace
{
std::atomic<TWUZTagFieldMap*> OpusFieldMapInstance{nullptr};

constexpr char OpusHead[] = "OpusHead";
constexpr char OpusTags[] = "OpusTags";
constexpr int32_t OpusPrefixLength = 8;
// The output gain's place in the OpusHead packet.
constexpr int32_t OutputGainOffset = 16;

int16_t ReadGain(const uint8_t* AData)
{
  // Low byte first and signed: 0x00 0xFE is -512, or -2 dB. The caller must have checked that the
  // page holds 18 bytes.
  return static_cast<int16_t>(AData[OutputGainOffset] | AData[OutputGainOffset + 1] << 8);
}

// A custom field's value as a decimal number (digits with an optional minus sign); 0 for
// anything else, hexadecimal forms ("0x100", "$100") and blanks among them.
int32_t FieldNumber(const AnsiString& AValue)
{
  size_t i = !AValue.empty() && AValue[0] == '-' ? 1 : 0;
  // An empty value or a lone minus sign has no digits; past this point AValue[0] exists.
  if (i == AValue.size())
    return 0;
  int64_t value = 0;
  for (; i < AValue.size(); ++i)
  {
    if (AValue[i] < '0' || AValue[i] > '9')
      return 0;
    value = value * 10 + (AValue[i] - '0');
    // One more than INT32_MAX is let through because -2147483648 is a valid result; without the
    // minus sign the last line turns it into 0. Leaving at the first excess also keeps long digit
    // strings from overflowing the 64 bits.
    if (value > int64_t(INT32_MAX) + 1)
      return 0;
  }
  if (AValue[0] == '-')
    value = -value;
  return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tag, map and filers

TWUZTagOpusFieldMap* TWUZTagOpusFieldMap::Instance()
{
  return BindInstance<TWUZTagOpusFieldMap>(OpusFieldMapInstance);
}

void TWUZTagOpusFieldMap::Initialize()
{
  // The inherited map has to be filled first, or there would be nothing to remove. ReadTag depends
  // on the removal, since it looks for both names among the custom fields.
  TWUZTagVorbisCommentsFieldMap::Initialize();
  // Opus keeps its gains in the header and in "R128_" fields.
  Remove("replaygain_album_gain");
  Remove("replaygain_track_gain");
}

TWUZTagFieldMap* TWUZTagOpusReader::BindTagFieldMapInstance()
{
  // The writer binds the same map, so a field read as a custom field is also written as one.
  return TWUZTagOpusFieldMap::Instance();
}

TWUZTagFieldMap* TWUZTagOpusWriter::BindTagFieldMapInstance()
{
  return TWUZTagOpusFieldMap::Instance();
}

TWUZTagVorbisCommentsReader* TWUZTagOpus::CreateReader(TStream* AStream)
{
  return New<TWUZTagOpusReader>(this, AStream);
}

TWUZTagVorbisCommentsWriter* TWUZTagOpus::CreateWriter(TStream* AStream)
{
  return New<TWUZTagOpusWriter>(this, AStream);
}

// ---------------------------------------------------------------------------------------------
// Gains

float OpusDecodeGain(int16_t AValue)
{
  // A stored 0 means 5 dB, and -1280 means 0 dB.
  return AValue / 256.0f + 5;
}

int16_t OpusEncodeGain(float AValue)
{
  // A gain of -3 gives -8 × 256 = -2048, which decodes to -3 again.
  const double steps = std::nearbyint((static_cast<double>(AValue) - 5) * 256);
  // Negated so that NaN, which fails the comparison, comes in here too and gives 0. The limits
  // must precede the cast, which is undefined for values outside 16 bits.
  if (!(steps < 32767))
    return steps != steps ? 0 : 32767;
  if (steps < -32768)
    return -32768;
  return static_cast<int16_t>(steps);
}

// ---------------------------------------------------------------------------------------------
// TWUZOpusTrack

TJOVFileInfo* TWUZOpusTrack::CreateFileTag()
{
  return New<TWUZTagOpus>();
}

void TWUZOpusTrack::Reset()
{
  TJOVOggTrack::Reset();
  // An empty FOpusTags tells CheckPageContent that the comments are still to be found, so old
  // positions must not survive into another load.
  FOutputGain = 0;
  FFirstAudioPage = {};
  FOpusHead = {};
  FOpusTags = {};
}

int64_t TWUZOpusTrack::GetStreamSize()
{
  return FEndPosition - FFirstAudioPage.PagePosition;
}

void TWUZOpusTrack::UpdateSectionInfo(TJOVOggPage* APage, TOpusSectionInfo& ASection)
{
  ASection.PageNumber = APage->Header().PageNumber;
  ASection.PagePosition = APage->Position();
  ASection.PageDataPosition = APage->GetDataPosition();
  ASection.PageLength = APage->GetLength();
}

bool TWUZOpusTrack::ReadHeader(TJOVOggStream* AStream)
{
  if (!AStream->ReadNextPage(true, true))
    return false;
  TJOVOggPage* page = AStream->Page();
  // OpusHead is 19 bytes at least; the gain ends at its 18th.
  if (!(page->Header().HeaderType & OggPageFirst) || !page->DataStartsWith(0, OpusHead, OpusPrefixLength) ||
      page->DataSize() < OutputGainOffset + 2)
    return false;
  FStartPosition = page->Position();
  UpdateSectionInfo(page, FOpusHead);
  FOutputGain = ReadGain(page->Data());
  // Byte 9 follows the eight-byte mark and the version byte; the size test above covers it.
  FChannelCount = page->Data()[9];
  // The granule position counts 48 kHz samples whatever rate the input had.
  FSampleRate = 48000;
  return true;
}

bool TWUZOpusTrack::CheckPageContent(TJOVOggStream* AStream)
{
  TJOVOggPage* page = AStream->Page();
  if (!FOpusTags.Found())
  {
    if (page->DataStartsWith(0, OpusTags, OpusPrefixLength) && !(page->Header().HeaderType & OggPageContinued))
      UpdateSectionInfo(page, FOpusTags);
    return true;
  }
  // A long comment packet runs over several pages, and the later ones carry the continued flag.
  // Opus audio starts on a page of its own, so the first page without the flag is taken as audio,
  // and false ends the search.
  if (page->Header().HeaderType & OggPageContinued)
    return true;
  UpdateSectionInfo(page, FFirstAudioPage);
  return false;
}

void TWUZOpusTrack::ReadTag(TJOVOggStream* AStream)
{
  TWUZTagOpus* tag = Tag();
  if (FOpusTags.Found() && FFirstAudioPage.Found())
  {
    TMemoryStream* data = AStream->UnpackData(FOpusTags.PagePosition, FFirstAudioPage.PagePosition);
    TFreeGuard guard(data);
    if (data->Size() >= OpusPrefixLength)
    {
      data->SetPosition(OpusPrefixLength);
      tag->Read(data, data->Size() - OpusPrefixLength);
    }
  }

  TJOVFileInfoCustomFields* fields = tag->CustomFields();
  TJOVFileInfoCustomField* field;
  // With an output gain of -512 the album gain is -2 + 5 = 3 dB; an R128_TRACK_GAIN of 256 is
  // added to it, and the sum of -256 gives 4 dB. R128_ALBUM_GAIN is not looked at in this case.
  if (FOutputGain != 0)
  {
    tag->SetReplayGainValue(fifAlbumGain, OpusDecodeGain(static_cast<int16_t>(FOutputGain)));
    if (fields->Find("R128_TRACK_GAIN", field))
      tag->SetReplayGainValue(fifTrackGain,
          OpusDecodeGain(static_cast<int16_t>(FOutputGain + FieldNumber(field->Value()))));
  }
  else
  {
    // The order decides: an "R128_" field, looked up later, replaces the gain of its "replaygain_"
    // counterpart.
    if (fields->Find("replaygain_album_gain", field))
      tag->SetReplayGainValue(fifAlbumGain, ReplayGainDecodeString(UTF8ToString(field->Value())));
    if (fields->Find("replaygain_track_gain", field))
      tag->SetReplayGainValue(fifTrackGain, ReplayGainDecodeString(UTF8ToString(field->Value())));
    if (fields->Find("R128_ALBUM_GAIN", field))
      tag->SetReplayGainValue(fifAlbumGain, OpusDecodeGain(static_cast<int16_t>(FieldNumber(field->Value()))));
    if (fields->Find("R128_TRACK_GAIN", field))
      tag->SetReplayGainValue(fifTrackGain, OpusDecodeGain(static_cast<int16_t>(FieldNumber(field->Value()))));
  }
  TJOVOggTrack::ReadTag(AStream);
}

void TWUZOpusTrack::PrepareData(TWUZTagOpus* ATag)
{
  // With the header at 0, ReadTag takes each field as a full gain. Any other value would be added
  // to the track gain and would hide the album field.
  FOutputGain = 0;
  TJOVFileInfoCustomFields* fields = ATag->CustomFields();
  // Both go first, so a gain that the record no longer has leaves no old field behind.
  fields->Remove(AnsiString("R128_ALBUM_GAIN"));
  fields->Remove(AnsiString("R128_TRACK_GAIN"));
  // The text is tested, not the number: a gain of 0 dB is a real value and is stored as -1280.
  if (!ATag->AlbumGain().empty())
    fields->Add("R128_ALBUM_GAIN", StringToUTF8(IntToStr(OpusEncodeGain(ATag->AlbumGainAsSingle()))));
  if (!ATag->TrackGain().empty())
    fields->Add("R128_TRACK_GAIN", StringToUTF8(IntToStr(OpusEncodeGain(ATag->TrackGainAsSingle()))));
}

void TWUZOpusTrack::WriteTag(TStream* AStream, TWUZTagOpus* ATag)
{
  // Must come first: the packet is built from the fields set here, and the gain comparison below
  // uses the new FOutputGain.
  PrepareData(ATag);
  auto* ogg = New<TJOVOggStream>(AStream);
  TFreeGuard oggGuard(ogg);
  ogg->SetTrackSerialNumber(FSerialNumber);

  ogg->SeekTo(FOpusHead.PagePosition);
  if (!ogg->ReadNextPage(false, true) || !ogg->Page()->DataStartsWith(0, OpusHead, OpusPrefixLength) ||
      ogg->Page()->DataSize() < OutputGainOffset + 2)
    throw Exception(L"Synchronization Error at %s.%s", {ClassName(), String(L"SaveChangesToHeader.1")});
  TJOVOggPage* page = ogg->Page();
  TMemoryStream* packet = ATag->ConstructOggPacket(AnsiString(OpusTags, OpusPrefixLength));
  TFreeGuard packetGuard(packet);
  // The head page as it was, for putting back when the tags cannot be written after it changed.
  auto* head = New<TMemoryStream>();
  TFreeGuard headGuard(head);
  const int64_t headPosition = page->Position();
  const bool gainChanged = ReadGain(page->Data()) != FOutputGain;
  if (gainChanged)
  {
    page->Data()[OutputGainOffset] = static_cast<uint8_t>(FOutputGain);
    page->Data()[OutputGainOffset + 1] = static_cast<uint8_t>(FOutputGain >> 8);
    // The page is written over in place, so a different length would run into the next page or
    // leave a gap.
    if (page->GetLength() != FOpusHead.PageLength)
      throw Exception(L"Synchronization Error at %s.%s", {ClassName(), String(L"SaveChangesToHeader.2")});
    AStream->SetPosition(headPosition);
    StreamCopy(head, AStream, page->GetLength());
  }

  // Declared before the first write, so a failure in either write is covered, and after headGuard,
  // so head still exists when this runs. An empty head means that the page was not touched.
  TFailureGuard restoreHead([&] {
    if (head->Size() > 0)
    {
      AStream->SetPosition(headPosition);
      AStream->WriteBuffer(head->Memory(), head->Size());
    }
  });
  if (gainChanged)
    page->BuildTo(AStream, headPosition);
  ogg->ReplaceData(FOpusTags.PagePosition, FFirstAudioPage.PagePosition, packet, nullptr);
}

// ---------------------------------------------------------------------------------------------
// TWUZOpusFile

TJOVOggTrack* TWUZOpusFile::AddTrack()
{
  return New<TWUZOpusTrack>(this);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerOpus

TWUZTagsContainerOpus::TWUZTagsContainerOpus()
{
  FTag = RegisterTag<TWUZTagOpus>();
}

TWUZTagsContainerOpus::TWUZTagsContainerOpus(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagOpus>();
}

TWUZTagsContainerOpus::TWUZTagsContainerOpus(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagOpus>();
}

bool TWUZTagsContainerOpus::DataRead(TStream* AStream)
{
  auto* track = New<TWUZOpusTrack>(nullptr);
  TFreeGuard guard(track);
  return OggContainerReadTrack(track, AStream, 0, FTag, FStreamInfo, Chapters());
}

bool TWUZTagsContainerOpus::DataWrite(TStream* AStream)
{
  auto* track = New<TWUZOpusTrack>(nullptr);
  TFreeGuard guard(track);
  if (!track->LoadFromStream(AStream, 0) || !track->CanWriteTag())
    return false;
  // An open last chapter ends with the track (see the Ogg Vorbis container).
  Chapters()->UpdateTimeOfLastTrackIfNecessary(FStreamInfo.Duration / 1000.0);
  // The chapters are stored in the tag, so this has to happen before WriteTag builds the packet
  // from it.
  TJOVOggChapters::Save(FTag, Chapters());
  track->WriteTag(AStream, FTag);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_OPUS_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerOpus>());
}

void WUZ_FileFormats_OPUS_Finalization()
{
  TWUZTagFieldMap::FreeInstance(OpusFieldMapInstance);
}
