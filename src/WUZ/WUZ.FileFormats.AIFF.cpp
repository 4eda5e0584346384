#include "WUZ.FileFormats.AIFF.h"

#include "VYR.Utils.Stream.h"

#include <climits>
#include <cmath>
#include <cstring>

VYR_IMPLEMENT_CLASS(TAIFFChunk, TObject)
VYR_IMPLEMENT_CLASS(TWUZFileContainerAIFF, TWUZTagsContainer)

uint32_t AIFFChunkID(const char (&AText)[5])
{
  uint32_t id;
  std::memcpy(&id, AText, 4);
  return id;
}

// ---------------------------------------------------------------------------------------------
// TAIFFChunk, TAIFFChunks

String TAIFFChunk::ToString() const
{
  char text[4];
  std::memcpy(text, &ID, 4);
  return String(text, text + 4);
}

void TAIFFChunk::Read(TStream* AStream, int64_t ARemaining)
{
  Position = AStream->Position();
  TVYRStreamHelper helper(AStream);
  ID = static_cast<uint32_t>(helper.ReadInt32());
  Size = helper.ReadInt32BE();
  if (Size > 0 && (Size & 1) != 0 && Size != INT32_MAX)
  {
    ++Size;
    if (GetSize() > ARemaining || GetEndPosition() > AStream->Size())
      --Size;
  }
}

void TAIFFChunk::Write(TStream* AStream)
{
  if ((Size & 1) != 0)
    throw EInvalidOperation(L"Chunk size is invalid");
  TVYRStreamHelper helper(AStream);
  helper.WriteInt32(static_cast<int32_t>(ID));
  helper.WriteInt32BE(Size);
}

TAIFFChunk* TAIFFChunks::Add()
{
  auto* chunk = New<TAIFFChunk>();
  Add(chunk);
  return chunk;
}

bool TAIFFChunks::Find(uint32_t AID, TAIFFChunk*& AChunk) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->ID == AID)
    {
      AChunk = Items(i);
      return true;
    }
  AChunk = nullptr;
  return false;
}

uint32_t TAIFFChunks::CalculateSize() const
{
  uint32_t size = 0;
  for (int32_t i = 0; i < Count(); ++i)
    size += static_cast<uint32_t>(Items(i)->GetSize());
  return size;
}

void TAIFFChunks::Read(TStream* AStream, int64_t ARemaining)
{
  const int64_t streamSize = AStream->Size();
  FDamaged = TDamaged();
  while (ARemaining > 0)
  {
    TAIFFChunk* chunk = Add();
    if (AStream->Size() - AStream->Position() < 8)
    {
      Delete(Count() - 1);
      break;
    }
    chunk->Read(AStream, ARemaining);
    ARemaining -= chunk->GetSize();
    // A chunk the FORM cannot hold, or one the FORM claims but the file lacks.
    if (ARemaining < 0 || chunk->Size < 0 || chunk->GetEndPosition() > streamSize)
    {
      FDamaged.ID = chunk->ID;
      FDamaged.Position = chunk->Position;
      Delete(Count() - 1);
      break;
    }
    if (chunk->Size > 0)
      AStream->Seek(chunk->Size, soCurrent);
  }
}

// ---------------------------------------------------------------------------------------------
// TWUZFileContainerAIFF

TWUZFileContainerAIFF::TWUZFileContainerAIFF()
{
  FTag = RegisterTag<TWUZTagID3v2>();
}

TWUZFileContainerAIFF::TWUZFileContainerAIFF(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagID3v2>();
}

TWUZFileContainerAIFF::TWUZFileContainerAIFF(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagID3v2>();
}

int32_t TWUZFileContainerAIFF::DecodeSampleRate(const uint8_t (&AValue)[10])
{
  const bool negative = (AValue[0] & 0x80) != 0;
  const int32_t exponent = ((AValue[0] & 0x7F) << 8) | AValue[1];
  uint64_t mantissa = 0;
  for (int32_t i = 2; i < 10; ++i)
    mantissa = (mantissa << 8) | AValue[i];
  if (exponent == 0x7FFF || mantissa == 0)
    return 0;
  if (negative)
    return 0;
  const double value = std::nearbyint(std::ldexp(double(mantissa), exponent - 16383 - 63));
  return value > double(INT32_MAX) ? 0 : static_cast<int32_t>(value);
}

bool TWUZFileContainerAIFF::ReadSkeleton(TStream* AStream, TAIFFChunks*& AChunks)
{
  AChunks = nullptr;
  uint8_t header[12];
  if (AStream->Read(header, 12) != 12 || std::memcmp(header, "FORM", 4) != 0 || std::memcmp(header + 8, "AIFF", 4) != 0)
    return false;
  const uint32_t formSize = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) | (uint32_t(header[6]) << 8) | header[7];
  AChunks = New<TAIFFChunks>();
  AChunks->Read(AStream, int64_t(formSize) - 4);
  if (AChunks->Count() > 0)
    return true;
  AChunks->Free();
  AChunks = nullptr;
  return false;
}

bool TWUZFileContainerAIFF::ReadStreamInfo(TStream* AStream, TAIFFChunks* AChunks)
{
  TAIFFChunk* comm;
  if (!AChunks->Find(AIFFChunkID("COMM"), comm) || comm->Size < 18)
    return false;
  AStream->SetPosition(comm->GetContentPosition());
  TVYRStreamHelper helper(AStream);
  const uint16_t channels = helper.ReadWordBE();
  const uint32_t frames = static_cast<uint32_t>(helper.ReadInt32BE());
  const int16_t bits = static_cast<int16_t>(helper.ReadWordBE());
  uint8_t rate[10];
  AStream->ReadBuffer(rate, 10);

  FStreamInfo.Channels = TJOVChannels(channels);
  FStreamInfo.BitDepth.Put(static_cast<uint16_t>(bits), false);
  FStreamInfo.SampleRate = DecodeSampleRate(rate);
  FStreamInfo.Size = AStream->Size() - GetTagsSize();
  TJOVStreamInfoUtils::CalcDuration(FStreamInfo, frames);
  TJOVStreamInfoUtils::CalcBitrate(FStreamInfo);
  return true;
}

bool TWUZFileContainerAIFF::DataRead(TStream* AStream)
{
  TAIFFChunks* chunks;
  if (!ReadSkeleton(AStream, chunks))
    return false;
  TFreeGuard guard(chunks);
  const bool result = ReadStreamInfo(AStream, chunks);
  TAIFFChunk* id3;
  if (chunks->Find(AIFFChunkID("ID3 "), id3))
    FTag->Read(AStream, id3->GetContentPosition());
  else if (IsDamagedTagChunkAtTheEnd(AStream, chunks))
    // The tag of a chunk whose size was damaged is still read when it fits the file (the tag
    // reader takes no tag that does not), so that a save keeps it.
    FTag->Read(AStream, chunks->Damaged().Position + 8);
  return result;
}

bool TWUZFileContainerAIFF::IsDamagedTagChunkAtTheEnd(TStream* AStream, const TAIFFChunks* AChunks)
{
  const TAIFFChunks::TDamaged& damaged = AChunks->Damaged();
  TAIFFChunk* listed;
  if (damaged.Position < 0 || damaged.ID != AIFFChunkID("ID3 ") || AChunks->Find(AIFFChunkID("ID3 "), listed))
    return false;
  const int64_t size = AStream->Size();
  const int64_t content = damaged.Position + 8;
  // Cut inside the tag's own header: nothing else fits behind it.
  if (size - content < static_cast<int64_t>(sizeof(TID3v2TagInfo)))
    return true;
  TID3v2TagInfo info;
  AStream->SetPosition(content);
  AStream->ReadBuffer(&info, sizeof(info));
  if (!info.IsValid())
    return false;
  // The tag as its own header declares it (with a version 2.4 footer) reaches the end of the
  // file, give or take the chunk's pad byte: no other chunk can stand behind it.
  const int64_t tagEnd = content + info.GetSize() + (info.HasFooter() ? 10 : 0);
  return tagEnd >= size - 1;
}

void TWUZFileContainerAIFF::WriteTagData(TStream* AStream, TAIFFChunk* AChunk)
{
  WriteTagData(AStream, AChunk, AChunk->GetSize());
}

void TWUZFileContainerAIFF::WriteTagData(TStream* AStream, TAIFFChunk* AChunk, int64_t AOldSize)
{
  auto* data = New<TMemoryStream>();
  TFreeGuard guard(data);
  // Room for the header, written once the tag's size is known.
  data->SetSize(8);
  data->SetPosition(8);
  FTag->Build(data, 0, false);
  if ((data->Size() & 1) != 0)
    TVYRStreamHelper(data).WritePadding(1);
  AChunk->Size = static_cast<int32_t>(data->Size() - 8);
  data->SetPosition(0);
  AChunk->Write(data);
  TVYRStreamHelper(AStream).Insert(data, AChunk->Position, AOldSize, OnProgress, this);
}

bool TWUZFileContainerAIFF::DataWrite(TStream* AStream)
{
  TAIFFChunks* chunks;
  if (!ReadSkeleton(AStream, chunks))
    return false;
  TFreeGuard guard(chunks);
  TAIFFChunk* id3;
  if (chunks->Damaged().Position >= 0)
  {
    // A damaged tag chunk at the end is dropped: its bytes up to the end of the file make way
    // for the new chunk (or for nothing). Any other damaged chunk holds what a save must not
    // move out of the FORM.
    if (!IsDamagedTagChunkAtTheEnd(AStream, chunks))
      return false;
    const int64_t position = chunks->Damaged().Position;
    const int64_t oldSize = AStream->Size() - position;
    if (FTag->DeleteTagOnSave())
      TVYRStreamHelper(AStream).Insert(nullptr, position, oldSize, OnProgress, this);
    else
    {
      id3 = chunks->Add();
      id3->ID = AIFFChunkID("ID3 ");
      id3->Position = position;
      WriteTagData(AStream, id3, oldSize);
    }
  }
  else if (!chunks->Find(AIFFChunkID("ID3 "), id3))
  {
    if (!FTag->DeleteTagOnSave() && !FTag->IsEmpty())
    {
      TAIFFChunk* last = chunks->Last();
      if ((last->Size & 1) != 0)
      {
        // The last chunk lacks its pad byte (the file or the FORM ends before it). It goes in
        // first: readers look for the next chunk behind it, at an even offset.
        if (last->Size == INT32_MAX)
          return false;
        auto* pad = New<TMemoryStream>();
        TFreeGuard padGuard(pad);
        TVYRStreamHelper(pad).WritePadding(1);
        TVYRStreamHelper(AStream).Insert(pad, last->GetEndPosition(), 0, OnProgress, this);
        ++last->Size;
      }
      const int64_t end = last->GetEndPosition();
      id3 = chunks->Add();
      id3->ID = AIFFChunkID("ID3 ");
      id3->Position = end;
      WriteTagData(AStream, id3, 0);
    }
  }
  else if (FTag->DeleteTagOnSave())
  {
    TVYRStreamHelper(AStream).Insert(nullptr, id3->Position, id3->GetSize(), OnProgress, this);
    chunks->Delete(chunks->IndexOf(id3));
  }
  else
    WriteTagData(AStream, id3);

  AStream->SetPosition(4);
  TVYRStreamHelper(AStream).WriteInt32BE(static_cast<int32_t>(chunks->CalculateSize() + 4));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_AIFF_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZFileContainerAIFF>());
}
