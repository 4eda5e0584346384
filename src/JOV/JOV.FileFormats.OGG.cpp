#include "JOV.FileFormats.OGG.h"

#include "VYR.Hashes.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

VYR_IMPLEMENT_CLASS(TJOVOggPage, TObject)
VYR_IMPLEMENT_CLASS(TJOVOggStream, TObject)
VYR_IMPLEMENT_CLASS(TJOVOggTrack, TObject)
VYR_IMPLEMENT_CLASS(TJOVOggContainer, TObject)

const char sOggPageID[5] = "OggS";

// ---------------------------------------------------------------------------------------------
// TJOVOggPage

TJOVOggPage::TJOVOggPage()
{
  FData = static_cast<uint8_t*>(AllocMem(BufferSize));
}

TJOVOggPage::~TJOVOggPage()
{
  FreeMem(FData);
}

bool TJOVOggPage::IsValid() const
{
  return std::memcmp(FHeader.ID, sOggPageID, 4) == 0;
}

std::vector<int32_t> TJOVOggPage::GetPacketStarts() const
{
  std::vector<int32_t> starts;
  bool atStart = !(FHeader.HeaderType & OggPageContinued);
  int32_t offset = 0;
  for (int32_t i = 0; i < FHeader.SegmentCount; ++i)
  {
    if (atStart)
      starts.push_back(offset);
    offset += FSegments[i];
    atStart = FSegments[i] < 255;
  }
  return starts;
}

bool TJOVOggPage::DataStartsWith(int32_t AOffset, const char* APrefix, int32_t ALength) const
{
  return AOffset >= 0 && AOffset + ALength <= FDataSize && std::memcmp(FData + AOffset, APrefix, ALength) == 0;
}

bool TJOVOggPage::ReadHeader(TStream* AStream)
{
  FDataSize = 0;
  std::memset(&FHeader, 0, sizeof(FHeader));
  std::memset(FSegments, 0, sizeof(FSegments));
  FPosition = AStream->Position();
  if (AStream->Read(&FHeader, sizeof(FHeader)) != static_cast<int32_t>(sizeof(FHeader)))
    FHeader.SegmentCount = 0;
  const int32_t got = FHeader.SegmentCount > 0 ? AStream->Read(FSegments, FHeader.SegmentCount) : 0;
  if (got < FHeader.SegmentCount)
    std::memset(FSegments + std::max(got, 0), 0, FHeader.SegmentCount - std::max(got, 0));
  uint32_t size = 0;
  for (int32_t i = 0; i < FHeader.SegmentCount; ++i)
    size += FSegments[i];
  FDataSize = static_cast<uint16_t>(size);
  return IsValid();
}

bool TJOVOggPage::Construct(TStream* ASource, uint32_t ASequenceNumber, bool AContinued, bool ATerminate)
{
  const int64_t left = ASource->Size() - ASource->Position();
  const int32_t count = static_cast<int32_t>(std::clamp<int64_t>(left, 0, MaxConstructSize));
  if (count == 0)
    return false;
  FDataSize = static_cast<uint16_t>(count);
  ASource->ReadBuffer(FData, count);
  const bool closePacket = ATerminate && ASource->Position() >= ASource->Size();

  std::memset(FSegments, 0, sizeof(FSegments));
  uint8_t segments = 0;
  int32_t rest = count;
  auto append = [&](uint8_t AValue) {
    if (segments >= 254)
      throw Exception(L"OggPage: too much data");
    FSegments[segments++] = AValue;
  };
  while (rest > 254)
  {
    append(255);
    rest -= 255;
  }
  if (rest > 0)
    append(static_cast<uint8_t>(rest));
  if (FSegments[segments - 1] == 255 && closePacket)
    append(0);
  FHeader.SegmentCount = segments;

  FHeader.HeaderType = AContinued ? OggPageContinued : 0;
  FHeader.PageNumber = ASequenceNumber;
  std::memcpy(FHeader.ID, sOggPageID, 4);
  return true;
}

TMemoryStream* TJOVOggPage::Build()
{
  auto* result = New<TMemoryStream>();
  TFreeGuard guard(result);
  FHeader.Checksum = 0;
  result->WriteBuffer(&FHeader, sizeof(FHeader));
  result->WriteBuffer(FSegments, FHeader.SegmentCount);
  result->WriteBuffer(FData, FDataSize);
  uint32_t crc = 0;
  TVYRHashCRC32::UpdateCore(crc, result->Memory(), static_cast<uint32_t>(result->Size()));
  FHeader.Checksum = crc;
  result->SetPosition(0);
  result->WriteBuffer(&FHeader, sizeof(FHeader));
  result->SetPosition(0);
  return static_cast<TMemoryStream*>(guard.Release());
}

void TJOVOggPage::BuildTo(TStream* AStream, int64_t APosition)
{
  TMemoryStream* bytes = Build();
  TFreeGuard guard(bytes);
  if (APosition >= 0)
    AStream->SetPosition(APosition);
  AStream->WriteBuffer(bytes->Memory(), bytes->Size());
}

// ---------------------------------------------------------------------------------------------
// TJOVOggStream

TJOVOggStream::TJOVOggStream(TStream* AStream) : FStream(AStream), FStreamSize(AStream->Size())
{
  FPage = New<TJOVOggPage>();
}

TJOVOggStream::~TJOVOggStream()
{
  FreeAndNil(FPage);
}

void TJOVOggStream::SetTrackSerialNumber(uint32_t ASerialNumber)
{
  FTrackSerial = ASerialNumber;
  FHasTrackSerial = true;
}

void TJOVOggStream::SeekTo(int64_t APosition)
{
  FStream->SetPosition(APosition);
}

bool TJOVOggStream::ReadPage(bool AResync, bool AReadData)
{
  // A page counts only when its data lies inside the stream: lacing that promises more than
  // the file holds is damage, not a page. Such a refused capture pattern is remembered: once the
  // file changes it may read as a page. Other bytes stepped over (a tag in front of the stream)
  // never can.
  bool refusedPage = false;
  auto readValid = [&] {
    if (!FPage->ReadHeader(FStream))
      return false;
    refusedPage = refusedPage || FPage->GetEndPosition() > FStreamSize;
    return FPage->GetEndPosition() <= FStreamSize;
  };
  bool valid = readValid();
  if (!valid && AResync)
  {
    const int64_t windowEnd = FPage->Position() + 1 + SyncWindow;
    int64_t from = FPage->Position() + 1;
    // A capture pattern inside damaged data may not start a page: the search goes on behind it
    // within the same window.
    while (!valid && from < FStreamSize && from <= windowEnd)
    {
      FStream->SetPosition(from);
      AnsiString found;
      const int64_t at = TVYRStreamHelper(FStream).FindStringEx({AnsiString(sOggPageID, 4)}, found,
          static_cast<uint32_t>(windowEnd - from + 4));
      if (at < 0 || at > windowEnd)
        break;
      FStream->SetPosition(at);
      valid = readValid();
      from = at + 1;
    }
    FSteppedOverDamage = FSteppedOverDamage || (valid && refusedPage);
  }
  if (!valid)
  {
    FPage->Header() = TOggPageHeader{};
    return false;
  }
  if (FPage->Header().HeaderType & OggPageFirst && !IsOtherStream())
    FSerialNumber = FPage->Header().SerialNumber;
  if (AReadData && !IsOtherStream())
  {
    FStream->SetPosition(FPage->GetDataPosition());
    FStream->ReadBuffer(FPage->Data(), FPage->DataSize());
  }
  FStream->SetPosition(FPage->GetEndPosition());
  return true;
}

bool TJOVOggStream::ReadNextPage(bool AResync, bool AReadData)
{
  // Pages of other logical streams are stepped over; they are contiguous pages, so stepping
  // ends at the stream's end at the latest.
  while (ReadPage(AResync, AReadData))
    if (!IsOtherStream())
      return true;
  return false;
}

void TJOVOggStream::SeekToLastPage()
{
  const int64_t start = FStream->Position();
  const uint32_t firstSerial = FSerialNumber;
  // The last pages of a stream are usually a few KiB: a page of the stream in the last 16 KiB
  // leads to the end without walking the pages before it. Only when there is none does the
  // search look at the last 2 * SyncWindow bytes.
  bool found = false;
  for (int64_t window : {int64_t(LastPageProbe), 2 * static_cast<int64_t>(SyncWindow)})
  {
    FStream->SetPosition(std::max<int64_t>(0, FStreamSize - window));
    found = ReadNextPage(true, false) && FPage->Header().SerialNumber == firstSerial;
    if (found || window >= FStreamSize)
      break;
  }
  if (!found)
    FStream->SetPosition(start);
  // The start of the last page read: a stream without a last-page flag ends on it.
  int64_t last = found ? FPage->Position() : -1;
  while (!found || !(FPage->Header().HeaderType & OggPageLast))
  {
    if (!ReadNextPage(true, false))
    {
      if (last >= 0)
      {
        FStream->SetPosition(last);
        ReadNextPage(false, false);
      }
      break;
    }
    found = true;
    last = FPage->Position();
  }
}

TMemoryStream* TJOVOggStream::UnpackData(int64_t AFrom, int64_t ATo)
{
  auto* result = New<TMemoryStream>();
  TFreeGuard guard(result);
  FStream->SetPosition(AFrom);
  while (ReadNextPage(true, true))
  {
    if (FPage->Position() >= ATo)
      break;
    const int64_t dataPosition = FPage->GetDataPosition();
    const int64_t count = std::clamp<int64_t>(ATo - dataPosition, 0, FPage->DataSize());
    result->WriteBuffer(FPage->Data(), count);
  }
  return static_cast<TMemoryStream*>(guard.Release());
}

namespace
{
// Pages are renumbered in blocks of this size (a page has at most 65,307 bytes).
constexpr int32_t RenumberBlockSize = 1048576;

// Gives this stream's whole pages from APosition on the numbers from AN on, a block at a time,
// keeping each changed page's original header in ARenumbered; pages of other streams are
// stepped over. True when it reached a page that already has its number or the stream's last
// page; false where a block does not start with a whole page (damage, the stream's end), with
// APosition and AN there.
bool RenumberPageBlocks(TStream* AStream, int64_t AStreamSize, uint32_t ASerial, int64_t& APosition, uint32_t& AN,
    std::vector<std::pair<int64_t, TOggPageHeader>>& ARenumbered)
{
  constexpr int32_t headerSize = static_cast<int32_t>(sizeof(TOggPageHeader));
  std::vector<uint8_t> block;
  for (;;)
  {
    const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(AStreamSize - APosition, 0, RenumberBlockSize));
    if (length < headerSize)
      return false;
    block.resize(static_cast<size_t>(length));
    AStream->SetPosition(APosition);
    AStream->ReadBuffer(block.data(), length);
    int32_t offset = 0;
    int32_t changedEnd = 0;
    bool done = false;
    while (offset + headerSize <= length)
    {
      uint8_t* page = block.data() + offset;
      TOggPageHeader header;
      std::memcpy(&header, page, headerSize);
      if (std::memcmp(header.ID, sOggPageID, 4) != 0 || offset + headerSize + header.SegmentCount > length)
        break;
      int32_t pageLength = headerSize + header.SegmentCount;
      for (int32_t i = 0; i < header.SegmentCount; ++i)
        pageLength += page[headerSize + i];
      if (offset + pageLength > length)
        break;
      if (header.SerialNumber == ASerial)
      {
        if (header.PageNumber == AN)
        {
          done = true;
          break;
        }
        ARenumbered.emplace_back(APosition + offset, header);
        TOggPageHeader changed = header;
        changed.PageNumber = AN;
        changed.Checksum = 0;
        std::memcpy(page, &changed, headerSize);
        uint32_t crc = 0;
        TVYRHashCRC32::UpdateCore(crc, page, static_cast<uint32_t>(pageLength));
        changed.Checksum = crc;
        std::memcpy(page, &changed, headerSize);
        changedEnd = offset + pageLength;
        if (header.HeaderType & OggPageLast)
        {
          done = true;
          break;
        }
        ++AN;
      }
      offset += pageLength;
    }
    if (changedEnd > 0)
    {
      AStream->SetPosition(APosition);
      AStream->WriteBuffer(block.data(), changedEnd);
    }
    if (done)
      return true;
    APosition += offset;
    if (offset == 0 || (offset + headerSize <= length && std::memcmp(block.data() + offset, sOggPageID, 4) != 0))
      return false;
  }
}
} // namespace

void TJOVOggStream::ReplaceData(int64_t AFrom, int64_t ATo, TStream* APacket, TStream* ATail, bool ATerminateTail)
{
  FStream->SetPosition(AFrom);
  if (!FPage->ReadHeader(FStream) || FPage->GetEndPosition() > FStreamSize)
    throw Exception(L"Synchronization Error at %s.%s", {ClassName(), String(L"ReplaceData")});
  // Every new page takes this header's version, granule position and serial number.
  const uint32_t serial = FPage->Header().SerialNumber;
  SetTrackSerialNumber(serial);
  uint32_t n = FPage->Header().PageNumber;

  auto* pages = New<TMemoryStream>();
  TFreeGuard pagesGuard(pages);
  auto appendPages = [&](TStream* ASource, bool ATerminate) {
    ASource->SetPosition(0);
    bool continued = false;
    while (FPage->Construct(ASource, n, continued, ATerminate))
    {
      TMemoryStream* page = FPage->Build();
      TFreeGuard pageGuard(page);
      pages->CopyFrom(page, 0);
      continued = true;
      ++n;
    }
  };
  appendPages(APacket, true);
  if (ATail)
    appendPages(ATail, ATerminateTail);

  // Pages of other logical streams inside the range are not this stream's to drop: they follow
  // the new pages unchanged.
  FHasTrackSerial = false;
  FStream->SetPosition(AFrom);
  while (FStream->Position() < ATo && ReadPage(false, false) && FPage->GetEndPosition() <= ATo)
    if (FPage->Header().SerialNumber != serial)
    {
      FStream->SetPosition(FPage->Position());
      pages->CopyFrom(FStream, FPage->GetLength());
    }
  SetTrackSerialNumber(serial);

  // Renumber this stream's pages behind the range; the first one that is right already ends it.
  // Only a page's header changes (its number and checksum), so the original headers are all a
  // failed save needs to put these pages back; Insert puts back what it moved itself.
  std::vector<std::pair<int64_t, TOggPageHeader>> renumbered;
  // The size is taken again however the save ends (made first, so it runs last).
  TLeaveGuard resize([this] { FStreamSize = FStream->Size(); });
  TFailureGuard restoreHeaders([&] {
    for (auto it = renumbered.rbegin(); it != renumbered.rend(); ++it)
    {
      FStream->SetPosition(it->first);
      FStream->WriteBuffer(&it->second, sizeof(it->second));
    }
  });
  int64_t position = ATo;
  const bool done = RenumberPageBlocks(FStream, FStreamSize, serial, position, n, renumbered);
  // Damaged data or the stream's end: page by page from there, looking for the next page as
  // reading does.
  FStream->SetPosition(position);
  while (!done && ReadNextPage(true, true))
  {
    if (FPage->Header().PageNumber == n)
      break;
    renumbered.emplace_back(FPage->Position(), FPage->Header());
    FPage->Header().PageNumber = n;
    FPage->BuildTo(FStream, FPage->Position());
    if (FPage->Header().HeaderType & OggPageLast)
      break;
    ++n;
  }

  TVYRStreamHelper(FStream).Insert(pages, AFrom, ATo - AFrom);
}

// ---------------------------------------------------------------------------------------------
// TJOVOggTrack

TJOVOggTrack::TJOVOggTrack(TJOVOggContainer* AContainer) : FContainer(AContainer) {}

void TJOVOggTrack::AfterConstruction()
{
  TObject::AfterConstruction();
  FFileTag = CreateFileTag();
}

TJOVOggTrack::~TJOVOggTrack()
{
  FreeAndNil(FChapters);
  FreeAndNil(FFileTag);
}

TJOVFileInfo* TJOVOggTrack::CreateFileTag()
{
  return New<TJOVFileInfo>();
}

int64_t TJOVOggTrack::GetStreamSize()
{
  return FEndPosition - FStartPosition;
}

void TJOVOggTrack::Reset()
{
  FChannelCount = 0;
  FSampleRate = 0;
  FStartPosition = 0;
  FEndPosition = 0;
  FSerialNumber = 0;
  FHeadersDamaged = false;
  FreeAndNil(FChapters);
}

void TJOVOggTrack::UpdateTrackEndInfo(TJOVOggPage* APage)
{
  FGranulePosition = APage->Header().GranulePosition;
  FEndPosition = APage->GetEndPosition();
}

bool TJOVOggTrack::LoadFromFile(const String& AFileName, int64_t APosition)
{
  auto* stream = New<TVYRFileStream>(AFileName, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
  TFreeGuard guard(stream);
  Reset();
  return LoadFromStream(stream, APosition);
}

bool TJOVOggTrack::LoadFromStream(TStream* AStream, int64_t APosition)
{
  Reset();
  AStream->SetPosition(APosition);
  auto* ogg = New<TJOVOggStream>(AStream);
  TFreeGuard guard(ogg);
  if (!ReadHeader(ogg))
    return false;
  // From here on only the pages of this logical stream count.
  FSerialNumber = ogg->Page()->Header().SerialNumber;
  ogg->SetTrackSerialNumber(FSerialNumber);
  while (ogg->ReadNextPage(true, true))
  {
    UpdateTrackEndInfo(ogg->Page());
    if (!CheckPageContent(ogg))
    {
      FHeadersDamaged = ogg->SteppedOverDamage();
      ogg->SeekToLastPage();
      if (ogg->Page()->IsValid())
        UpdateTrackEndInfo(ogg->Page());
      const int64_t position = AStream->Position();
      ReadTag(ogg);
      AStream->SetPosition(position);
      break;
    }
    if (ogg->Page()->Header().HeaderType & OggPageLast)
      break;
  }
  return true;
}

void TJOVOggTrack::ReadTag(TJOVOggStream*)
{
  TJOVStreamInfo& info = FFileTag->StreamInfo();
  info.Channels = FChannelCount;
  info.SampleRate = FSampleRate;
  info.Size = GetStreamSize();
  info.Duration = 0;
  // A damaged or unfinished stream may end on a granule of -1: no duration then.
  if (FSampleRate > 0 && FGranulePosition > 0)
  {
    const int64_t ms = FGranulePosition / FSampleRate * 1000 + FGranulePosition % FSampleRate * 1000 / FSampleRate;
    info.Duration = static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
  }
  TJOVStreamInfoUtils::CalcBitrate(info);
}

TJOVChapters* TJOVOggTrack::GetChapters()
{
  if (!FChapters)
  {
    FChapters = New<TJOVChapters>();
    TJOVOggChapters::Load(FChapters, FFileTag);
  }
  return FChapters;
}

int32_t TJOVOggTrack::GetIndex() const
{
  return FContainer ? FContainer->Tracks()->IndexOf(const_cast<TJOVOggTrack*>(this)) : -1;
}

// ---------------------------------------------------------------------------------------------
// TJOVOggContainer

TJOVOggContainer::TJOVOggContainer()
{
  FTracks = New<TVYRObjectList>(true);
}

TJOVOggContainer::~TJOVOggContainer()
{
  FreeAndNil(FTracks);
}

void TJOVOggContainer::Clear()
{
  FTracks->Clear();
}

void TJOVOggContainer::LoadFromFile(const String& AFileName)
{
  TStream* reader = StreamCreateReader(AFileName);
  TFreeGuard guard(reader);
  Clear();
  LoadFromStream(reader);
}

void TJOVOggContainer::LoadFromStream(TStream* AStream)
{
  Clear();
  for (;;)
  {
    TJOVOggTrack* track = AddTrack();
    TFreeGuard guard(track);
    if (!track->LoadFromStream(AStream, AStream->Position()))
      break;
    FTracks->Add(guard.Release());
  }
}

// ---------------------------------------------------------------------------------------------
// TJOVOggChapters

AnsiString TJOVOggChapters::MakeFieldName(int32_t AIndex)
{
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%03d", AIndex);
  return AnsiString(ChapterPrefix) + digits;
}

String TJOVOggChapters::EncodeTimeData(double AStart, double AFinish)
{
  const TVYRFormatTimeParts parts{ftpMilliSeconds, ftpSeconds, ftpMinutes, ftpHours};
  const String separator = L":";
  return TVYRTimeFormat::FormatEx(static_cast<float>(AStart), parts, separator, false) + TimeDelimiter +
      TVYRTimeFormat::FormatEx(static_cast<float>(AFinish), parts, separator, false);
}

bool TJOVOggChapters::DecodeTimeData(const String& AText, double& AStart, double& AFinish)
{
  AFinish = -1;
  const size_t delimiter = AText.find(TimeDelimiter);
  if (delimiter == String::npos)
    return TVYRTimeFormat::Parse(AText, AStart);
  const bool result = TVYRTimeFormat::Parse(AText.substr(0, delimiter), AStart);
  if (!TVYRTimeFormat::Parse(AText.substr(delimiter + std::wcslen(TimeDelimiter)), AFinish))
    AFinish = -1;
  return result;
}

bool TJOVOggChapters::FindChapterInfo(TJOVFileInfo* AInfo, int32_t AIndex, String& ATimeData, String& AName)
{
  const AnsiString name = MakeFieldName(AIndex);
  TJOVFileInfoCustomField* field;
  if (!AInfo->CustomFields()->Find(name, field))
    return false;
  ATimeData = UTF8ToString(field->Value());
  AName = UTF8ToString(AInfo->CustomFields()->GetValue(name + "NAME"));
  return true;
}

void TJOVOggChapters::Load(TJOVChapters* AChapters, TJOVFileInfo* AInfo)
{
  TJOVFileInfoCustomField* field;
  const int32_t first = AInfo->CustomFields()->Find(MakeFieldName(0), field) ? 0 : 1;
  String timeData, name;
  for (int32_t i = first; i < 1000 && FindChapterInfo(AInfo, i, timeData, name); ++i)
  {
    double start, finish;
    if (DecodeTimeData(timeData, start, finish))
      AChapters->Add(name, start, finish);
  }
  AChapters->UpdateTimeOfLastTrackIfNecessary(AInfo->Duration());
}

bool TJOVOggChapters::IsChapterFieldName(const AnsiString& AName)
{
  const size_t prefixLength = std::strlen(ChapterPrefix);
  if (AName.size() < prefixLength || _strnicmp(AName.c_str(), ChapterPrefix, prefixLength) != 0)
    return false;
  size_t digits = prefixLength;
  while (digits < AName.size() && AName[digits] >= '0' && AName[digits] <= '9')
    ++digits;
  if (digits - prefixLength < 3)
    return false;
  return digits == AName.size() || (AName.size() - digits == 4 && _stricmp(AName.c_str() + digits, "NAME") == 0);
}

void TJOVOggChapters::Save(TJOVFileInfo* AInfo, TJOVChapters* AChapters)
{
  // Unchanged chapters leave their fields as the file holds them (numbering, open ends, order).
  TJOVChapters* stored = New<TJOVChapters>();
  TFreeGuard storedGuard(stored);
  Load(stored, AInfo);
  if (stored->SameAs(AChapters))
    return;
  TJOVFileInfoCustomFields* fields = AInfo->CustomFields();
  for (int32_t i = fields->Count() - 1; i >= 0; --i)
    if (IsChapterFieldName(fields->GetItem(i)->Name()))
      fields->Delete(i);
  for (int32_t i = 0; i < AChapters->Count(); ++i)
  {
    TJOVChapter* chapter = AChapters->Items(i);
    const AnsiString name = MakeFieldName(i);
    fields->Add(name, StringToUTF8(EncodeTimeData(chapter->Start(), chapter->Finish())));
    fields->Add(name + "NAME", StringToUTF8(chapter->Caption()));
  }
}
