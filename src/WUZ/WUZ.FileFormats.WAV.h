// WAVE files: one tag, read from an "ID3 " chunk (an ID3v2 tag stored as a RIFF chunk) or, when
// the file has none, from the first "LIST" chunk of type "INFO". A save takes out every "ID3 ",
// "id3 " and "LIST"/"INFO" chunk, moves the chunks that stay down over the gaps (word-aligned,
// each odd-sized one followed by its pad byte) and appends a fresh "LIST"/"INFO" chunk and a
// fresh "ID3 " chunk. Lists of other types ("adtl" with cue labels, ...) stay where they are, and
// INFO sub-chunks the record has no field for are carried over into the new list, as are those of
// fields the record keeps as its read left them (an "ID3 " chunk that won gave them, or none).
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "VYR.Classes.h"
#include "JOV.FileFormats.WAV.h"
#include "WUZ.Core.h"

// Record fields that INFO sub-chunks carry.
using TWUZWaveInfoFields = TSet<TJOVFileInfoField, 32, uint32_t>;

class TWUZTagID3v2;

// The tag of a WAVE file ("Wave"). The frames of its "ID3 " chunk that the record has no field
// for are its custom fields; the chunk's tag as read (ChunkTag) keeps the rest that the record
// does not hold (further pictures, chapters, the tag's version, ...) for the chunk a save writes.
class VYR_API TWUZTagWave : public TWUZTag
{
  VYR_CLASS(TWUZTagWave, TWUZTag)
public:
  TWUZTagWave();
  ~TWUZTagWave() override;

  // No record value, and no picture or chapter kept from the chunk.
  bool IsEmpty() override;
  // The record's values and the chunk's tag.
  void ClearData() override;

  // The ID3v2 tag of the "ID3 " chunk read; nil without one.
  TWUZTagID3v2* ChunkTag() const { return FChunkTag; }
  // Takes the tag over (nil: none), freeing the one before.
  void SetChunkTag(TWUZTagID3v2* ATag);

private:
  TWUZTagID3v2* FChunkTag = nullptr;
};

class VYR_API TWUZTagsContainerWave : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerWave, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerWave)
public:
  TWUZTagsContainerWave();
  TWUZTagsContainerWave(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerWave(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.wav;"; }

  TWUZTagWave* Tag() const { return FTag; }

protected:
  bool DataRead(TStream* AStream) override;
  // Parses the file again, builds the new chunks in memory, then compacts and appends; an error
  // after the first byte has changed puts the file back as it was (TWUZWaveEditor::Save).
  bool DataWrite(TStream* AStream) override;
  bool SaveNeedsBackup() const override { return false; }

private:
  TWUZTagWave* FTag = nullptr;
  // The values of the INFO fields as the last read left them in the record: the file's own INFO
  // item of a field stays while the record keeps that value (a field the "ID3 " chunk gave, or
  // one the record was left without).
  String FReadInfoValues[8];
};

// The reading and writing of a WAVE file's tag chunks (class methods only).
class VYR_API TWUZWaveEditor
{
public:
  // The copy buffer of the compaction.
  static constexpr int32_t CopyBufferSize = 1048576;

  // The stream information of "fmt " and "data"; when that succeeds and AFileInfo is given, the
  // tag: the "ID3 " (else the "id3 ") chunk, or without either the first "LIST"/"INFO" chunk.
  static bool ReadInfo(TStream* AStream, TJOVStreamInfo& AInfo, TJOVCustomFileInfo* AFileInfo);
  // The chunk's content read into memory and given to the next overload.
  static bool ReadWaveList(TStream* AStream, TJOVCustomFileInfo* AFileInfo, const TWaveChunkHeader& AChunk);
  // A list's content: true when its type is "INFO", whose eight known sub-chunks then fill the
  // record. A sub-chunk running past the end of the list raises the read error.
  static bool ReadWaveList(TMemoryStream* AStream, TJOVCustomFileInfo* AFileInfo);
  // ACount bytes, trimmed of bytes up to space at both ends, decoded as UTF-8 when they are
  // well-formed UTF-8, otherwise in DefaultCodePage.
  static String ReadString(TStream* AStream, int32_t ACount);
  // The ID3v2 tag of the ACount bytes at the stream's position, merged into the record; its
  // custom fields (the frames the record has no field for) go to a record that has them, and a
  // WAVE tag keeps the tag itself (TWUZTagWave::ChunkTag).
  static bool ReadID3(TStream* AStream, int32_t ACount, TJOVCustomFileInfo* AFileInfo);

  // Whether a save takes the chunk out: "ID3 ", "id3 ", and a "LIST" of type "INFO" (or one too
  // short to have a type).
  static bool IsMetaChunk(TStream* AStream, const TWaveChunkHeader& AChunk);
  // The sub-chunks of the "INFO" lists that the record has no field for, and those of the fields
  // in AKeptFields, each as stored (header, content and pad byte), the first of each identifier
  // only; what follows a damaged sub-chunk is left out. ACarried (when given) gets the fields of
  // AKeptFields that a sub-chunk was found for.
  static TBytes ReadUnknownInfo(TStream* AStream, TJOVWaveChunks* AChunks, const TWUZWaveInfoFields& AKeptFields = {},
      TWUZWaveInfoFields* ACarried = nullptr);

  // Takes the tag chunks out of the file and moves the others down over the gaps (word-aligned),
  // sets the RIFF size and cuts the stream behind the last chunk. The list then holds the kept
  // chunks at their new positions.
  static void RemoveMeta(TStream* AStream, TJOVWaveChunks* AChunks, const TVYRProgressEvent& AOnProgress);
  // The "LIST" and "ID3 " chunks written at APosition; the RIFF size grows by their sizes.
  static void AddMeta(TStream* AStream, int64_t APosition, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo = TBytes());
  // The container's save: RemoveMeta, then the new chunks unless AFileInfo is nil; the new
  // chunks are built before the file changes, and an error on the way puts every moved byte back.
  // The fields of ACarried come with AUnknownInfo and are not written from the record.
  static void Save(TStream* AStream, TJOVWaveChunks* AChunks, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo,
      const TVYRProgressEvent& AOnProgress, const TWUZWaveInfoFields& ACarried = {});

  // The "LIST"/"INFO" chunk at the stream's position: the eight fields in their order but those
  // of ACarried, then AUnknownInfo as it is. Answers its full size.
  static uint32_t WriteWaveList(TStream* AStream, TJOVCustomFileInfo* AFileInfo, const TBytes& AUnknownInfo = TBytes(),
      const TWUZWaveInfoFields& ACarried = {});
  // The "ID3 " chunk (a tag of at least 4,096 bytes) and its pad byte; answers the bytes written.
  // The tag is the record's with what a WAVE tag's chunk tag kept (TWUZTagID3v2::KeepFrom).
  static uint32_t WriteID3(TStream* AStream, TJOVCustomFileInfo* AFileInfo);
  // A header with size 0 at the stream's position, recorded in AHeader.
  static void WriteChunkBegin(TWaveChunkHeader& AHeader, TStream* AStream, const TWaveID& AID);
  // Writes the header again with the size of what follows it; answers the full size.
  static uint32_t WriteChunkEnd(TStream* AStream, TWaveChunkHeader& AHeader);
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_WAV_Initialization();
