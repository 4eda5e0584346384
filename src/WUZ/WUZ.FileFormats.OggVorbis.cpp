#include "WUZ.FileFormats.OggVorbis.h"

#include "VYR.Utils.Stream.h"

#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZOggVorbisTrack, TJOVOggTrack)
VYR_IMPLEMENT_CLASS(TWUZOggVorbisFile, TJOVOggContainer)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerOggVorbis, TWUZTagsContainer)

const char sOggVorbisHeader[8] = "\x01vorbis";
const char sOggVorbisTagOggComments[8] = "\x03vorbis";
const char sOggVorbisBooks[8] = "\x05vorbis";

namespace
{
constexpr int32_t VorbisPrefixLength = 7;

uint32_t ReadLE32(const uint8_t* ABytes)
{
  return ABytes[0] | ABytes[1] << 8 | ABytes[2] << 16 | static_cast<uint32_t>(ABytes[3]) << 24;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZOggVorbisTrack

TJOVFileInfo* TWUZOggVorbisTrack::CreateFileTag()
{
  return New<TWUZTagVorbisComments>();
}

void TWUZOggVorbisTrack::Reset()
{
  TJOVOggTrack::Reset();
  FIdentification = {};
  FComment = {};
  FSetup = {};
}

int64_t TWUZOggVorbisTrack::GetStreamSize()
{
  return FEndPosition - FSetup.PacketPosition;
}

void TWUZOggVorbisTrack::UpdateSectionLocation(TJOVOggPage* APage, TOggVorbisTrackSectionInfo& ASection, int32_t AOffset)
{
  ASection.PageNumber = APage->Header().PageNumber;
  ASection.PagePosition = APage->Position();
  ASection.PageDataPosition = APage->GetDataPosition();
  ASection.PageLength = APage->GetLength();
  ASection.PacketPosition = APage->GetDataPosition() + AOffset;
}

bool TWUZOggVorbisTrack::ReadHeader(TJOVOggStream* AStream)
{
  if (!AStream->ReadNextPage(false, true))
    return false;
  TJOVOggPage* page = AStream->Page();
  // The identification packet is 30 bytes; the rate is read from its bytes 12 to 15.
  if (!(page->Header().HeaderType & OggPageFirst) || !page->DataStartsWith(0, sOggVorbisHeader, VorbisPrefixLength) ||
      page->DataSize() < 16)
    return false;
  FStartPosition = page->Position();
  FChannelCount = page->Data()[11];
  FSampleRate = static_cast<int32_t>(ReadLE32(page->Data() + 12));
  if (FSampleRate < 0)
    FSampleRate = 0;
  UpdateSectionLocation(page, FIdentification, 0);
  return true;
}

bool TWUZOggVorbisTrack::CheckPageContent(TJOVOggStream* AStream)
{
  TJOVOggPage* page = AStream->Page();
  // The header packets are looked for where packets begin, so comment text that happens to hold
  // a prefix is not taken for a header.
  for (int32_t offset : page->GetPacketStarts())
  {
    if (!FComment.Found())
    {
      if (page->DataStartsWith(offset, sOggVorbisTagOggComments, VorbisPrefixLength))
        UpdateSectionLocation(page, FComment, offset);
    }
    else if (!FSetup.Found() && page->DataStartsWith(offset, sOggVorbisBooks, VorbisPrefixLength))
    {
      UpdateSectionLocation(page, FSetup, offset);
      return false;
    }
  }
  return true;
}

void TWUZOggVorbisTrack::ReadTag(TJOVOggStream* AStream)
{
  if (FComment.Found() && FSetup.Found())
  {
    TMemoryStream* data = AStream->UnpackData(FComment.PagePosition, FSetup.PacketPosition);
    TFreeGuard guard(data);
    const int64_t start = FComment.PacketPosition - FComment.PageDataPosition + VorbisPrefixLength;
    if (start <= data->Size())
    {
      data->SetPosition(start);
      Tag()->Read(data, data->Size() - start);
    }
  }
  TJOVOggTrack::ReadTag(AStream);
}

bool TWUZOggVorbisTrack::WriteTag(TStream* AStream, TWUZTagVorbisComments* ATag)
{
  // Without both sections there is nothing to splice into: the pages would go to offset 0. A
  // comment packet that does not begin its page shares it with the identification header,
  // which the rewrite would drop. Damage among the header pages could hide the new ones.
  if (!FComment.Found() || !FSetup.Found() || FComment.PacketPosition != FComment.PageDataPosition || HeadersDamaged())
    return false;
  auto* ogg = New<TJOVOggStream>(AStream);
  TFreeGuard oggGuard(ogg);
  ogg->SetTrackSerialNumber(FSerialNumber);

  int64_t end = FSetup.PagePosition;
  auto* tail = New<TMemoryStream>();
  TFreeGuard tailGuard(tail);
  const bool shared = FSetup.PacketPosition != FSetup.PageDataPosition;
  bool terminateTail = false;
  if (shared)
  {
    // The setup header begins on the comment's last page: its bytes there are laced again
    // behind the new comment pages.
    ogg->SeekTo(FSetup.PagePosition);
    if (!ogg->ReadNextPage(true, true) || ogg->Page()->Position() != FSetup.PagePosition)
      return false;
    TJOVOggPage* page = ogg->Page();
    const int64_t offset = FSetup.PacketPosition - FSetup.PageDataPosition;
    tail->WriteBuffer(page->Data() + offset, page->DataSize() - offset);
    // A packet that ended on that page ends again; one that runs on into the next page stays
    // open.
    const uint8_t count = page->Header().SegmentCount;
    terminateTail = count > 0 && page->Segments()[count - 1] < 255;
    end = page->GetEndPosition();
    if (!ogg->ReadNextPage(true, false))
      return false;
  }

  TMemoryStream* packet = ATag->ConstructOggPacket(AnsiString(sOggVorbisTagOggComments, VorbisPrefixLength));
  TFreeGuard packetGuard(packet);
  ogg->ReplaceData(FComment.PagePosition, end, packet, shared ? tail : nullptr, terminateTail);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZOggVorbisFile

TJOVOggTrack* TWUZOggVorbisFile::AddTrack()
{
  return New<TWUZOggVorbisTrack>(this);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerOggVorbis

TWUZTagsContainerOggVorbis::TWUZTagsContainerOggVorbis()
{
  FTag = RegisterTag<TWUZTagVorbisComments>();
}

TWUZTagsContainerOggVorbis::TWUZTagsContainerOggVorbis(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagVorbisComments>();
}

TWUZTagsContainerOggVorbis::TWUZTagsContainerOggVorbis(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagVorbisComments>();
}

bool TWUZTagsContainerOggVorbis::DataRead(TStream* AStream)
{
  auto* track = New<TWUZOggVorbisTrack>(nullptr);
  TFreeGuard guard(track);
  return OggContainerReadTrack(track, AStream, AStream->Position(), FTag, FStreamInfo, Chapters());
}

bool TWUZTagsContainerOggVorbis::DataWrite(TStream* AStream)
{
  // An open last chapter ends with the track, as reading it back would end it: its end is never
  // written as a time below zero.
  Chapters()->UpdateTimeOfLastTrackIfNecessary(FStreamInfo.Duration / 1000.0);
  TJOVOggChapters::Save(FTag, Chapters());
  auto* track = New<TWUZOggVorbisTrack>(nullptr);
  TFreeGuard guard(track);
  return track->LoadFromStream(AStream, AStream->Position()) && track->WriteTag(AStream, FTag);
}

// ---------------------------------------------------------------------------------------------
// Routines

bool OggVorbisIsTrackBeginsAt(TStream* AStream, int64_t APosition)
{
  const int64_t position = AStream->Position();
  TLeaveGuard restore([&] { AStream->SetPosition(position); });
  auto* track = New<TWUZOggVorbisTrack>(nullptr);
  TFreeGuard trackGuard(track);
  AStream->SetPosition(APosition);
  auto* ogg = New<TJOVOggStream>(AStream);
  TFreeGuard oggGuard(ogg);
  return track->ReadHeader(ogg);
}

bool OggContainerReadTrack(TJOVOggTrack* ATrack, TStream* AStream, int64_t APosition, TWUZTag* ATag,
    TJOVStreamInfo& AStreamInfo, TJOVChapters* AChapters)
{
  if (!ATrack->LoadFromStream(AStream, APosition))
    return false;
  ATag->Assign(ATrack->FileTag());
  AStreamInfo = ATrack->FileTag()->StreamInfo();
  AChapters->Assign(ATrack->GetChapters());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_OggVorbis_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerOggVorbis>());
}
