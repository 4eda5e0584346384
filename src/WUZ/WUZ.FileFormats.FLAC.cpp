#include "WUZ.FileFormats.FLAC.h"

#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Tags.ID3v2.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

VYR_IMPLEMENT_CLASS_F(TWUZTagFlacFieldMap, TWUZTagVorbisCommentsFieldMap, &PlainFactory<TWUZTagFlacFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagFlacReader, TWUZTagVorbisCommentsReader)
VYR_IMPLEMENT_CLASS(TWUZTagFlacWriter, TWUZTagVorbisCommentsWriter)
VYR_IMPLEMENT_CLASS_F(TWUZTagFLAC, TWUZTagVorbisComments, &PlainFactory<TWUZTagFLAC>)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerFLAC, TWUZTagsContainer)

namespace
{

std::atomic<TWUZTagFieldMap*> FlacFieldMapInstance{nullptr};

// "fLaC", the STREAMINFO header and its body.
constexpr int32_t HeadSize = 42;
constexpr int32_t StreamInfoSize = 34;
constexpr int32_t MaxBlockSize = 0xFFFFFF;

bool ReadExactly(TStream* AStream, void* ABuffer, int32_t ACount)
{
  return AStream->Read(ABuffer, ACount) == ACount;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFlacBlock

void TFlacBlock::Init(uint8_t AType, int32_t ASize)
{
  if (ASize < 0 || ASize > MaxBlockSize)
    throw EInvalidArgument(L"Block #%d size (%d) is too big!", {static_cast<int32_t>(AType), ASize});
  Header[0] = AType;
  Header[1] = static_cast<uint8_t>(ASize >> 16);
  Header[2] = static_cast<uint8_t>(ASize >> 8);
  Header[3] = static_cast<uint8_t>(ASize);
}

// ---------------------------------------------------------------------------------------------
// The FLAC tag

TWUZTagFlacFieldMap* TWUZTagFlacFieldMap::Instance()
{
  return BindInstance<TWUZTagFlacFieldMap>(FlacFieldMapInstance);
}

void TWUZTagFlacFieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  Add(AnsiString("Album Artist"), L"AlbumArtist", true);
  Add(AnsiString("DISCTOTAL"), L"DiskTotal", false);
  Add(AnsiString("TRACKTOTAL"), L"TrackTotal", false);
  AddVorbisFields();
}

TWUZTagFieldMap* TWUZTagFlacReader::BindTagFieldMapInstance()
{
  return TWUZTagFlacFieldMap::Instance();
}

TWUZTagFieldMap* TWUZTagFlacWriter::BindTagFieldMapInstance()
{
  return TWUZTagFlacFieldMap::Instance();
}

void TWUZTagFlacWriter::WriteFields()
{
  TWUZTagVorbisCommentsWriter::WriteFields();
  // A description of its own that the file held beside the comment was written back as it came.
  if (!KeptFieldWritten("Description"))
    WriteField("Description", vyStringToUtf8(Tag()->Comment()));
}

AnsiString TWUZTagFLAC::GetDefaultVendor()
{
  return "reference libFLAC 1.1.0 20030126";
}

TWUZTagVorbisCommentsReader* TWUZTagFLAC::CreateReader(TStream* AStream)
{
  return New<TWUZTagFlacReader>(this, AStream);
}

TWUZTagVorbisCommentsWriter* TWUZTagFLAC::CreateWriter(TStream* AStream)
{
  return New<TWUZTagFlacWriter>(this, AStream);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerFLAC

TWUZTagsContainerFLAC::TWUZTagsContainerFLAC()
{
  FTag = RegisterTag<TWUZTagFLAC>();
}

TWUZTagsContainerFLAC::TWUZTagsContainerFLAC(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagFLAC>();
}

TWUZTagsContainerFLAC::TWUZTagsContainerFLAC(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagFLAC>();
}

TWUZTagsContainerFLAC::~TWUZTagsContainerFLAC()
{
  ClearMetaBlockOther();
}

void TWUZTagsContainerFLAC::AddMetaDataOther(const TFlacBlock& AHeader, TStream* AStream, int32_t ASize)
{
  auto* data = New<TMemoryStream>();
  TFreeGuard guard(data);
  StreamCopy(data, AStream, ASize);
  data->SetPosition(0);
  FOtherBlocks.push_back({AHeader, data});
  guard.Release();
}

void TWUZTagsContainerFLAC::ClearMetaBlockOther()
{
  std::vector<TOtherBlock> blocks;
  blocks.swap(FOtherBlocks);
  for (TOtherBlock& block : blocks)
    block.Data->Free();
  ClearArtBlock();
}

void TWUZTagsContainerFLAC::ClearArtBlock()
{
  if (FArtBlock.Data)
    FArtBlock.Data->Free();
  FArtBlock = {};
}

int64_t TWUZTagsContainerFLAC::FindAudioStart(TStream* AStream, int64_t APosition)
{
  const int64_t size = AStream->Size();
  AStream->SetPosition(APosition);
  char marker[4];
  if (!ReadExactly(AStream, marker, 4) || std::memcmp(marker, "fLaC", 4) != 0)
    return -1;
  int64_t position = APosition + 4;
  for (;;)
  {
    TFlacBlock header;
    AStream->SetPosition(position);
    if (!ReadExactly(AStream, &header, sizeof(header)))
      return -1;
    position += static_cast<int64_t>(sizeof(header)) + header.Size();
    if (position > size)
      return -1;
    if (header.IsLast())
      return position;
  }
}

bool TWUZTagsContainerFLAC::DataRead(TStream* AStream)
{
  ClearMetaBlockOther();
  FStreamInfo.Reset();
  try
  {
    return ReadBlocks(AStream);
  }
  catch (const Exception&)
  {
    // Damaged metadata: the file is not taken.
    return false;
  }
}

bool TWUZTagsContainerFLAC::ReadBlocks(TStream* AStream)
{
  // A leading ID3v2 tag goes with the next save: the values only it holds reach the comment list
  // first (read into a tag of its own and merged behind the comments, which win).
  const int32_t leadingSize = TWUZTagID3v2::GetTagSize(AStream, 0);
  TWUZTagID3v2* leading = leadingSize > 0 ? New<TWUZTagID3v2>() : nullptr;
  TFreeGuard leadingGuard(leading);
  if (leading)
  {
    try
    {
      leading->Read(AStream, 0);
    }
    catch (const Exception&)
    {
      // A damaged tag in front gives nothing; the file is still read.
      leading->Clear();
    }
  }
  AStream->SetPosition(leadingSize);
  // Loading has just measured the stream (FileSize); asking a file again is a system call.
  const int64_t fileSize = FFileSize > 0 ? FFileSize : AStream->Size();
  uint8_t head[HeadSize];
  if (!ReadExactly(AStream, head, HeadSize) || std::memcmp(head, "fLaC", 4) != 0)
    return false;
  TFlacBlock streamInfo;
  std::memcpy(&streamInfo, head + 4, sizeof(streamInfo));
  if (streamInfo.BlockType() != FlacBlockStreamInfo || streamInfo.Size() != StreamInfoSize)
    return false;
  TFlacInfo info;
  std::memcpy(&info, head + 8, sizeof(info));

  bool last = streamInfo.IsLast();
  bool paddingSkipped = false;
  // The picture block the album art came from; it joins the kept blocks when a later front cover
  // replaces it.
  TMemoryStream* artBlock = nullptr;
  TFlacBlock artHeader{};
  TLeaveGuard freeArtBlock([&] {
    if (artBlock)
      artBlock->Free();
  });
  while (!last)
  {
    TFlacBlock header;
    if (!ReadExactly(AStream, &header, sizeof(header)))
      return false;
    last = header.IsLast();
    const int64_t start = AStream->Position();
    const int32_t size = header.Size();
    if (size > fileSize - start)
      return false;
    switch (header.BlockType())
    {
      case FlacBlockStreamInfo:
        if (size >= static_cast<int32_t>(sizeof(info)))
        {
          if (!ReadExactly(AStream, &info, sizeof(info)))
            return false;
          AStream->SetPosition(start);
        }
        AddMetaDataOther(header, AStream, size);
        break;
      case FlacBlockPadding:
        // Every save writes one fresh padding block and leaves the kept ones out.
        if (paddingSkipped)
          AddMetaDataOther(header, AStream, size);
        paddingSkipped = true;
        break;
      case FlacBlockVorbisComment:
        // A second list (which no encoder writes) adds its fields to the first: the save
        // writes them all in one list.
        FTag->Read(AStream, size);
        break;
      case FlacBlockPicture:
      {
        TWUZAlbumArtType type = aatUnknown;
        TComPtr<IVYRDataContainer> art = TWUZTagVorbisPicture::Decode(AStream, size, type);
        AStream->SetPosition(start);
        if (art && (!FTag->AlbumArt() || type == aatCoverFront))
        {
          if (artBlock)
          {
            artBlock->SetPosition(0);
            FOtherBlocks.push_back({artHeader, artBlock});
            artBlock = nullptr;
          }
          auto* block = New<TMemoryStream>();
          TFreeGuard blockGuard(block);
          StreamCopy(block, AStream, size);
          FTag->SetAlbumArt(art.Get());
          artBlock = static_cast<TMemoryStream*>(blockGuard.Release());
          artHeader = header;
        }
        else
          // Another picture (or one this library cannot show) stays in the file as it is.
          AddMetaDataOther(header, AStream, size);
        break;
      }
      default:
        // Cue sheets (binary), seek tables, application data and unknown blocks go back as read.
        AddMetaDataOther(header, AStream, size);
    }
    AStream->SetPosition(start + size);
  }
  FAudioStart = AStream->Position();
  if (artBlock)
  {
    artBlock->SetPosition(0);
    FArtBlock = {artHeader, artBlock};
    artBlock = nullptr;
  }
  if (leading && leading->TagSize() > 0)
    FTag->Merge(leading, false);

  FStreamInfo.Size = std::max<int64_t>(0, fileSize - FAudioStart);
  FStreamInfo.Channels = TJOVChannels(static_cast<int32_t>(info.Channels()));
  FStreamInfo.SampleRate = static_cast<int32_t>(info.SampleRate());
  FStreamInfo.BitDepth.Put(static_cast<uint16_t>(info.BitDepth()), false);
  const int64_t duration = TJOVStreamInfoUtils::CalcDuration(info.NumSamples(), info.SampleRate());
  FStreamInfo.Duration = static_cast<int32_t>(std::clamp<int64_t>(duration, 0, INT_MAX));
  TJOVStreamInfoUtils::CalcBitrate(FStreamInfo);
  return true;
}

bool TWUZTagsContainerFLAC::DataWrite(TStream* AStream)
{
  auto* comments = New<TMemoryStream>();
  TFreeGuard commentsGuard(comments);
  {
    // Album art travels as a PICTURE block of its own, never inside the comment list.
    TComPtr<IVYRDataContainer> art(FTag->AlbumArt());
    FTag->ClearAlbumArt();
    TLeaveGuard restore([&] { FTag->SetAlbumArt(art.Get()); });
    FTag->Write(comments);
  }
  return Rebuild(AStream, comments);
}

void TWUZTagsContainerFLAC::WriteImageData(TStream* ATarget)
{
  IVYRDataContainer* art = FTag->AlbumArt();
  if (!art)
    return;
  if (FArtBlock.Data)
  {
    // The file's own block (its description, size and colours) while the picture is the same.
    TWUZAlbumArtType type;
    FArtBlock.Data->SetPosition(0);
    if (vyCompare(TWUZTagVorbisPicture::Decode(FArtBlock.Data, FArtBlock.Data->Size(), type).Get(), art))
    {
      TFlacBlock header = FArtBlock.Header;
      header.SetLast(false);
      ATarget->WriteBuffer(&header, sizeof(header));
      ATarget->WriteBuffer(FArtBlock.Data->Memory(), FArtBlock.Data->Size());
      return;
    }
  }
  auto* block = New<TMemoryStream>();
  TFreeGuard blockGuard(block);
  const String mime = TVYRImageFormatRepository::GetMimeType(art);
  {
    TMemoryStream* data = art->LockData();
    TLeaveGuard unlock([&] { art->UnlockData(); });
    TWUZTagVorbisPicture::Encode(block, data->Memory(), static_cast<int32_t>(data->Size()),
        AnsiString(mime.begin(), mime.end()));
  }
  if (block->Size() == 0)
    return;
  TFlacBlock header;
  header.Init(FlacBlockPicture, static_cast<int32_t>(std::min<int64_t>(block->Size(), INT_MAX)));
  ATarget->WriteBuffer(&header, sizeof(header));
  ATarget->WriteBuffer(block->Memory(), block->Size());
}

bool TWUZTagsContainerFLAC::Rebuild(TStream* AStream, TMemoryStream* AComments)
{
  const int64_t start = TWUZTagID3v2::GetTagSize(AStream, 0);
  // The file must still be the one read: the same metadata area in front of the audio.
  if (FindAudioStart(AStream, start) != FAudioStart)
    return false;

  auto* area = New<TMemoryStream>();
  TFreeGuard areaGuard(area);
  uint8_t head[HeadSize];
  AStream->SetPosition(start);
  AStream->ReadBuffer(head, HeadSize);
  head[4] &= static_cast<uint8_t>(~FlacLastBlockFlag);
  area->WriteBuffer(head, HeadSize);

  const bool deleting = FTag->DeleteTagOnSave();
  for (const TOtherBlock& block : FOtherBlocks)
  {
    if (block.Header.BlockType() == FlacBlockPadding || (deleting && block.Header.BlockType() == FlacBlockPicture))
      continue;
    TFlacBlock header = block.Header;
    header.SetLast(false);
    area->WriteBuffer(&header, sizeof(header));
    area->WriteBuffer(block.Data->Memory(), block.Data->Size());
  }

  TFlacBlock header;
  header.Init(FlacBlockVorbisComment, static_cast<int32_t>(std::min<int64_t>(AComments->Size(), INT_MAX)));
  area->WriteBuffer(&header, sizeof(header));
  area->WriteBuffer(AComments->Memory(), AComments->Size());

  if (!deleting)
    WriteImageData(area);

  header.Init(FlacBlockPadding, PaddingSize);
  header.SetLast(true);
  area->WriteBuffer(&header, sizeof(header));
  TVYRStreamHelper(area).WritePadding(PaddingSize);

  // Everything up to the audio, a leading ID3v2 tag included, gives way to the new area.
  TVYRStreamHelper(AStream).Insert(area, 0, FAudioStart, OnProgress, this);
  FAudioStart = area->Size();
  if (deleting)
  {
    // The pictures went with the tag: the next save has none of them to write back.
    auto picture = [](const TOtherBlock& ABlock) { return ABlock.Header.BlockType() == FlacBlockPicture; };
    for (TOtherBlock& block : FOtherBlocks)
      if (picture(block))
        block.Data->Free();
    FOtherBlocks.erase(std::remove_if(FOtherBlocks.begin(), FOtherBlocks.end(), picture), FOtherBlocks.end());
    ClearArtBlock();
  }
  FStreamInfo.Size = std::max<int64_t>(0, AStream->Size() - FAudioStart);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_FLAC_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerFLAC>());
}

void WUZ_FileFormats_FLAC_Finalization()
{
  TWUZTagFieldMap::FreeInstance(FlacFieldMapInstance);
}
