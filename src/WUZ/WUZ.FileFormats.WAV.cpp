#include "WUZ.FileFormats.WAV.h"

#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Tags.ID3v2.h"

#include <algorithm>
#include <cstring>
#include <vector>

VYR_IMPLEMENT_CLASS_F(TWUZTagWave, TWUZTag, &PlainFactory<TWUZTagWave>)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerWave, TWUZTagsContainer)

namespace
{
// The INFO sub-chunks the record has fields for, in the order they are written.
struct TInfoField
{
  TWaveID ID;
  TJOVFileInfoField Field;
};

const TInfoField InfoFields[] = {
    {"INAM", fifTitle}, {"IPRD", fifAlbum}, {"IART", fifArtist}, {"ICMT", fifComment},
    {"ICRD", fifDate}, {"ICOP", fifCopyright}, {"IGNR", fifGenre}, {"ITRK", fifTrack},
};

const TInfoField* FindInfoField(const TWaveID& AID)
{
  for (const TInfoField& field : InfoFields)
    if (field.ID == AID)
      return &field;
  return nullptr;
}

void ReportProgress(const TVYRProgressEvent& AOnProgress, int64_t APosition, int64_t ATotal)
{
  if (!AOnProgress || ATotal <= 0)
    return;
  try
  {
    AOnProgress(nullptr, static_cast<float>(double(APosition) * 100 / ATotal));
  }
  catch (...)
  {
    // A failing progress display must not stop the save half-way.
  }
}

// Walks the sub-chunks of an INFO list (the stream stands behind the list type). A position that
// holds no valid header (a pad byte, garbage) is stepped over one byte at a time. AOnChunk gets
// each valid header with the stream at its content and answers whether it has read the content;
// otherwise the walk skips it. A sub-chunk running past the end raises the read error with
// ARaise, else ends the walk.
template <class F>
void WalkInfoList(TMemoryStream* AStream, bool ARaise, F AOnChunk)
{
  TWaveChunkHeader header;
  while (header.Read(AStream))
  {
    if (!header.IsValid())
    {
      AStream->Seek(-7, soCurrent);
      continue;
    }
    if (header.Size > AStream->Size() - AStream->Position())
    {
      if (ARaise)
        throw EReadError(L"Stream read error");
      return;
    }
    if (!AOnChunk(header) && header.Size > 0)
      AStream->Seek(header.Size, soCurrent);
  }
}

// The in-place compaction of a save, with what it needs to put the file back: every chunk it
// moved (moved back last first) and the bytes of everything it drops.
class TWaveCompaction
{
public:
  explicit TWaveCompaction(TStream* AStream) : FStream(AStream) {}

  // Moves the chunks to keep down from offset 12, each at an even offset (a zero pad byte behind
  // an odd one) unless a chunk without its pad already stands where it is; takes the others out
  // of the list. Answers the even end of the kept chunks. The header, the AAppendSize bytes the
  // caller writes there and the stream's size are left to the caller.
  int64_t Run(TJOVWaveChunks* AChunks, const TVYRProgressEvent& AOnProgress, int64_t AAppendSize)
  {
    FOldSize = FStream->Size();
    FStream->SetPosition(0);
    FStream->ReadBuffer(FHeader, sizeof(FHeader));

    // Everything is decided, and every byte that may be overwritten saved, before the first write.
    // Nothing is written at or behind the kept bytes, a pad byte for each and the appended bytes.
    std::vector<bool> keep;
    FWriteLimit = TWaveHeader::SizeOf() + 1 + AAppendSize;
    for (int32_t i = 0; i < AChunks->Count(); ++i)
    {
      keep.push_back(!TWUZWaveEditor::IsMetaChunk(FStream, AChunks->Items(i)));
      if (keep.back())
        FWriteLimit += AChunks->Items(i).SizeFull() + 1;
    }
    int64_t covered = TWaveHeader::SizeOf();
    for (int32_t i = 0; i < AChunks->Count(); ++i)
      if (keep[i])
      {
        SaveDropped(covered, AChunks->Items(i).Position);
        covered = AChunks->Items(i).Position + AChunks->Items(i).SizeFull();
      }
    SaveDropped(covered, FOldSize);

    int64_t w = TWaveHeader::SizeOf();
    for (int32_t i = 0, k = 0; i < AChunks->Count(); ++k)
    {
      if (!keep[k])
      {
        AChunks->Delete(i);
        continue;
      }
      TWaveChunkHeader chunk = AChunks->Items(i);
      const int64_t oldEnd = chunk.Position + chunk.SizeFull();
      if ((w & 1) != 0 && chunk.Position > w)
        WritePad(w++);
      if (chunk.Position != w)
      {
        Move(chunk.Position, w, chunk.SizeFull(), AOnProgress);
        chunk.Position = w;
        AChunks->SetItem(i, chunk);
      }
      w += chunk.SizeFull();
      ReportProgress(AOnProgress, oldEnd, FOldSize);
      ++i;
    }
    if ((w & 1) != 0)
      WritePad(w++);
    return w;
  }

  // Puts every byte back where it was, the header and the size too (bytes behind everything
  // written are only cut at the very end, so they are still there).
  void Undo()
  {
    for (auto it = FMoves.rbegin(); it != FMoves.rend(); ++it)
      for (int64_t done = 0; done < it->Count;)
      {
        // Last block first: the chunk goes up over bytes of its own.
        const int64_t len = std::min<int64_t>(it->Count - done, int64_t(FBuffer.size()));
        const int64_t offset = it->Count - done - len;
        FStream->SetPosition(it->To + offset);
        FStream->ReadBuffer(FBuffer.data(), len);
        FStream->SetPosition(it->From + offset);
        FStream->WriteBuffer(FBuffer.data(), len);
        done += len;
      }
    for (const TDropped& dropped : FDropped)
    {
      FStream->SetPosition(dropped.Position);
      FStream->WriteBuffer(dropped.Bytes.data(), int64_t(dropped.Bytes.size()));
    }
    FStream->SetPosition(0);
    FStream->WriteBuffer(FHeader, sizeof(FHeader));
    FStream->SetSize(FOldSize);
  }

private:
  struct TMove
  {
    int64_t From, To, Count;
  };
  struct TDropped
  {
    int64_t Position;
    std::string Bytes;
  };

  void SaveDropped(int64_t AFrom, int64_t ATo)
  {
    ATo = std::min(ATo, FWriteLimit);
    if (ATo <= AFrom)
      return;
    TDropped dropped{AFrom, std::string(static_cast<size_t>(ATo - AFrom), '\0')};
    FStream->SetPosition(AFrom);
    FStream->ReadBuffer(dropped.Bytes.data(), ATo - AFrom);
    FDropped.push_back(std::move(dropped));
  }

  void WritePad(int64_t APosition)
  {
    const uint8_t zero = 0;
    FStream->SetPosition(APosition);
    FStream->WriteBuffer(&zero, 1);
  }

  // Front to back: the chunk moves down, so no byte is overwritten before it has been read.
  void Move(int64_t AFrom, int64_t ATo, int64_t ACount, const TVYRProgressEvent& AOnProgress)
  {
    if (FBuffer.empty())
      FBuffer.resize(static_cast<size_t>(std::clamp<int64_t>(ACount, 1, TWUZWaveEditor::CopyBufferSize)));
    FMoves.push_back({AFrom, ATo, 0});
    for (int64_t done = 0; done < ACount;)
    {
      ReportProgress(AOnProgress, AFrom + done, FOldSize);
      const int64_t len = std::min<int64_t>(ACount - done, int64_t(FBuffer.size()));
      FStream->SetPosition(AFrom + done);
      FStream->ReadBuffer(FBuffer.data(), len);
      FStream->SetPosition(ATo + done);
      FStream->WriteBuffer(FBuffer.data(), len);
      done += len;
      FMoves.back().Count = done;
    }
  }

  TStream* FStream;
  uint8_t FHeader[12] = {};
  int64_t FOldSize = 0;
  int64_t FWriteLimit = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<TMove> FMoves;
  std::vector<TDropped> FDropped;
};

// The "LIST" and "ID3 " chunks at the stream's position; answers their full sizes.
uint32_t WriteMeta(TStream* AStream, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo, const TWUZWaveInfoFields& ACarried = {})
{
  const uint32_t list = TWUZWaveEditor::WriteWaveList(AStream, AFileInfo, AUnknownInfo, ACarried);
  return list + TWUZWaveEditor::WriteID3(AStream, AFileInfo);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZTagWave

TWUZTagWave::TWUZTagWave()
{
  SetTagName(L"Wave");
  SetAttributes(TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoAlbumArt});
}

TWUZTagWave::~TWUZTagWave()
{
  FreeAndNil(FChunkTag);
}

bool TWUZTagWave::IsEmpty()
{
  return TWUZTag::IsEmpty() && (!FChunkTag || (FChunkTag->Kept().Pictures.empty() && FChunkTag->Chapters()->Count() == 0));
}

void TWUZTagWave::ClearData()
{
  TWUZTag::ClearData();
  FreeAndNil(FChunkTag);
}

void TWUZTagWave::SetChunkTag(TWUZTagID3v2* ATag)
{
  if (ATag == FChunkTag)
    return;
  FreeAndNil(FChunkTag);
  FChunkTag = ATag;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerWave

TWUZTagsContainerWave::TWUZTagsContainerWave()
{
  FTag = RegisterTag<TWUZTagWave>();
}

TWUZTagsContainerWave::TWUZTagsContainerWave(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagWave>();
}

TWUZTagsContainerWave::TWUZTagsContainerWave(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagWave>();
}

bool TWUZTagsContainerWave::DataRead(TStream* AStream)
{
  if (!TWUZWaveEditor::ReadInfo(AStream, FStreamInfo, FTag))
    return false;
  for (size_t i = 0; i < std::size(InfoFields); ++i)
    FReadInfoValues[i] = FTag->GetString(InfoFields[i].Field);
  return true;
}

bool TWUZTagsContainerWave::DataWrite(TStream* AStream)
{
  AStream->SetPosition(0);
  TJOVWaveChunks* chunks;
  if (!TJOVWaveParser::ParseFile(AStream, chunks))
    return false;
  TFreeGuard guard(chunks);
  // The list's own item of a field stays while the record keeps the value the read left (the
  // "ID3 " chunk's value, or none); a field the user changed is written from the record.
  TWUZWaveInfoFields kept, carried;
  for (size_t i = 0; i < std::size(InfoFields); ++i)
    if (FTag->GetString(InfoFields[i].Field) == FReadInfoValues[i])
      kept.Include(InfoFields[i].Field);
  const TBytes unknownInfo = TWUZWaveEditor::ReadUnknownInfo(AStream, chunks, kept, &carried);
  const bool writeTag = !FTag->DeleteTagOnSave() && !FTag->IsEmpty();
  TWUZWaveEditor::Save(AStream, chunks, writeTag ? FTag : nullptr, unknownInfo, OnProgress, carried);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZWaveEditor: reading

bool TWUZWaveEditor::ReadInfo(TStream* AStream, TJOVStreamInfo& AInfo, TJOVCustomFileInfo* AFileInfo)
{
  AStream->SetPosition(0);
  TJOVWaveChunks* chunks;
  if (!TJOVWaveParser::ParseFile(AStream, chunks))
    return false;
  TFreeGuard guard(chunks);
  const bool result = TJOVWaveParser::ReadStreamInfo(AStream, chunks, AInfo);
  if (!result || !AFileInfo)
    return result;
  TWaveChunkHeader id3;
  if (chunks->Find("ID3 ", id3) || chunks->Find("id3 ", id3))
  {
    AStream->SetPosition(id3.ContentOffset());
    ReadID3(AStream, id3.Size, AFileInfo);
  }
  else
    for (int32_t i = 0; i < chunks->Count(); ++i)
      if (chunks->Items(i).ID == TWaveID("LIST") && ReadWaveList(AStream, AFileInfo, chunks->Items(i)))
        break;
  return result;
}

bool TWUZWaveEditor::ReadWaveList(TStream* AStream, TJOVCustomFileInfo* AFileInfo, const TWaveChunkHeader& AChunk)
{
  auto* content = New<TMemoryStream>();
  TFreeGuard guard(content);
  StreamCopy(content, AStream, AChunk.ContentOffset(), AChunk.Size);
  content->SetPosition(0);
  return ReadWaveList(content, AFileInfo);
}

bool TWUZWaveEditor::ReadWaveList(TMemoryStream* AStream, TJOVCustomFileInfo* AFileInfo)
{
  TWaveID type;
  AStream->ReadBuffer(type.Chars, 4);
  if (type != TWaveID("INFO"))
    return false;
  WalkInfoList(AStream, true, [&](const TWaveChunkHeader& AHeader) {
    const TInfoField* field = FindInfoField(AHeader.ID);
    if (!field)
      return false;
    AFileInfo->SetString(field->Field, ReadString(AStream, static_cast<int32_t>(AHeader.Size)));
    return true;
  });
  return true;
}

String TWUZWaveEditor::ReadString(TStream* AStream, int32_t ACount)
{
  if (ACount <= 0)
    return String();
  // Checked before the buffer is made: a size comes from the file.
  if (ACount > AStream->Size() - AStream->Position())
    throw EReadError(L"Stream read error");
  AnsiString text(static_cast<size_t>(ACount), '\0');
  AStream->ReadBuffer(text.data(), ACount);
  const auto first = std::find_if(text.begin(), text.end(), [](char c) { return uint8_t(c) > ' '; });
  const auto last = std::find_if(text.rbegin(), text.rend(), [](char c) { return uint8_t(c) > ' '; }).base();
  if (first >= last)
    return String();
  text = AnsiString(first, last);
  if (vyUtf8IsWellformed(text.data(), static_cast<int32_t>(text.size())))
    return vyDecodeUtf8(text);
  return vyStringFromAnsiString(text, DefaultCodePage);
}

bool TWUZWaveEditor::ReadID3(TStream* AStream, int32_t ACount, TJOVCustomFileInfo* AFileInfo)
{
  auto* content = New<TMemoryStream>();
  TFreeGuard guard(content);
  StreamCopy(content, AStream, static_cast<int64_t>(static_cast<uint32_t>(ACount)));
  content->SetPosition(0);
  auto* tag = New<TWUZTagID3v2>(content);
  TFreeGuard tagGuard(tag);
  AFileInfo->Merge(tag, true);
  // The frames the record has no field for stay the tag's, as in an MP3 file.
  if (AFileInfo->Is<TJOVFileInfo>())
  {
    TJOVFileInfoCustomFields* fields = tag->CustomFields();
    for (int32_t i = 0; i < fields->Count(); ++i)
      static_cast<TJOVFileInfo*>(AFileInfo)->CustomFields()->Add(fields->GetItem(i)->Name(), fields->GetItem(i)->Value());
  }
  if (AFileInfo->Is<TWUZTagWave>())
    static_cast<TWUZTagWave*>(AFileInfo)->SetChunkTag(static_cast<TWUZTagID3v2*>(tagGuard.Release()));
  return true;
}

bool TWUZWaveEditor::IsMetaChunk(TStream* AStream, const TWaveChunkHeader& AChunk)
{
  if (AChunk.ID == TWaveID("ID3 ") || AChunk.ID == TWaveID("id3 "))
    return true;
  if (AChunk.ID != TWaveID("LIST"))
    return false;
  if (AChunk.Size < 4)
    return true;
  TWaveID type;
  AStream->SetPosition(AChunk.ContentOffset());
  AStream->ReadBuffer(type.Chars, 4);
  return type == TWaveID("INFO");
}

TBytes TWUZWaveEditor::ReadUnknownInfo(TStream* AStream, TJOVWaveChunks* AChunks, const TWUZWaveInfoFields& AKeptFields,
    TWUZWaveInfoFields* ACarried)
{
  TBytes result;
  std::vector<TWaveID> seen;
  for (int32_t i = 0; i < AChunks->Count(); ++i)
  {
    const TWaveChunkHeader& chunk = AChunks->Items(i);
    if (chunk.ID != TWaveID("LIST") || chunk.Size < 4 || !IsMetaChunk(AStream, chunk))
      continue;
    auto* content = New<TMemoryStream>();
    TFreeGuard guard(content);
    StreamCopy(content, AStream, chunk.ContentOffset(), chunk.Size);
    content->SetPosition(4);
    WalkInfoList(content, false, [&](const TWaveChunkHeader& AHeader) {
      const TInfoField* known = FindInfoField(AHeader.ID);
      if ((known && !AKeptFields.Contains(known->Field)) || std::find(seen.begin(), seen.end(), AHeader.ID) != seen.end())
        return false;
      seen.push_back(AHeader.ID);
      if (known && ACarried)
        ACarried->Include(known->Field);
      const auto* bytes = static_cast<const uint8_t*>(content->Memory());
      const int64_t at = AHeader.Position;
      result.insert(result.end(), bytes + at, bytes + at + AHeader.SizeFull());
      if ((AHeader.Size & 1) != 0)
        result.push_back(0);
      return false;
    });
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TWUZWaveEditor: writing

void TWUZWaveEditor::RemoveMeta(TStream* AStream, TJOVWaveChunks* AChunks, const TVYRProgressEvent& AOnProgress)
{
  Save(AStream, AChunks, nullptr, TBytes(), AOnProgress);
}

void TWUZWaveEditor::AddMeta(TStream* AStream, int64_t APosition, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo)
{
  AStream->SetPosition(APosition);
  TJOVWaveParser::UpdateChunkSize(AStream, 0, WriteMeta(AStream, AFileInfo, AUnknownInfo));
}

void TWUZWaveEditor::Save(TStream* AStream, TJOVWaveChunks* AChunks, TJOVCustomFileInfo* AFileInfo,
    const TBytes& AUnknownInfo, const TVYRProgressEvent& AOnProgress, const TWUZWaveInfoFields& ACarried)
{
  auto* meta = New<TMemoryStream>();
  TFreeGuard guard(meta);
  if (AFileInfo)
    WriteMeta(meta, AFileInfo, AUnknownInfo, ACarried);

  TWaveCompaction compaction(AStream);
  TFailureGuard undo([&] { compaction.Undo(); });
  int64_t end = compaction.Run(AChunks, AOnProgress, meta->Size());
  AStream->SetPosition(end);
  AStream->WriteBuffer(meta->Memory(), meta->Size());
  end += meta->Size();
  const uint32_t riffSize = static_cast<uint32_t>(end - 8);
  AStream->SetPosition(4);
  AStream->WriteBuffer(&riffSize, 4);
  AStream->SetSize(end);
}

uint32_t TWUZWaveEditor::WriteWaveList(TStream* AStream, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo,
    const TWUZWaveInfoFields& ACarried)
{
  TWaveChunkHeader list;
  WriteChunkBegin(list, AStream, "LIST");
  uint32_t result = 0;
  {
    // The list's header is completed whatever happens to its content.
    TLeaveGuard end([&] { result = WriteChunkEnd(AStream, list); });
    AStream->WriteBuffer("INFO", 4);
    for (const TInfoField& field : InfoFields)
    {
      const String value = AFileInfo->GetString(field.Field);
      if (value.empty() || ACarried.Contains(field.Field))
        continue;
      TWaveChunkHeader sub;
      WriteChunkBegin(sub, AStream, field.ID);
      AnsiString text = vyUStringToAnsiString(value, DefaultCodePage);
      text.push_back('\0');
      if ((text.size() & 1) != 0)
        text.push_back('\0');
      AStream->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      WriteChunkEnd(AStream, sub);
    }
    if (!AUnknownInfo.empty())
      AStream->WriteBuffer(AUnknownInfo.data(), static_cast<int64_t>(AUnknownInfo.size()));
  }
  return result;
}

uint32_t TWUZWaveEditor::WriteID3(TStream* AStream, TJOVCustomFileInfo* AFileInfo)
{
  // Built apart first: the builder measures the tag up to the end of its stream.
  auto* data = New<TMemoryStream>();
  TFreeGuard dataGuard(data);
  {
    auto* tag = New<TWUZTagID3v2>();
    TFreeGuard tagGuard(tag);
    if (AFileInfo->Is<TWUZTagWave>())
      tag->KeepFrom(static_cast<TWUZTagWave*>(AFileInfo)->ChunkTag());
    tag->Assign(AFileInfo);
    tag->Build(data, 0, true);
  }
  TWaveChunkHeader chunk;
  WriteChunkBegin(chunk, AStream, "ID3 ");
  AStream->WriteBuffer(data->Memory(), data->Size());
  uint32_t result = WriteChunkEnd(AStream, chunk);
  if ((chunk.Size & 1) != 0)
  {
    const uint8_t pad = 0;
    AStream->WriteBuffer(&pad, 1);
    ++result;
  }
  return result;
}

void TWUZWaveEditor::WriteChunkBegin(TWaveChunkHeader& AHeader, TStream* AStream, const TWaveID& AID)
{
  AHeader.Reset();
  AHeader.ID = AID;
  AHeader.Position = AStream->Position();
  AHeader.Write(AStream);
}

uint32_t TWUZWaveEditor::WriteChunkEnd(TStream* AStream, TWaveChunkHeader& AHeader)
{
  AHeader.Size = static_cast<uint32_t>(AStream->Position() - AHeader.Position - 8);
  AStream->SetPosition(AHeader.Position);
  AHeader.Write(AStream);
  AStream->SetPosition(AHeader.Position + AHeader.SizeFull());
  return static_cast<uint32_t>(AHeader.SizeFull());
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_FileFormats_WAV_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerWave>());
  TagsManager()->RegisterTag(L"Wave");
}
