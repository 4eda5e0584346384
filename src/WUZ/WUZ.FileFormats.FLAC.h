// The FLAC file: an optional ID3v2 tag, "fLaC", the metadata blocks (stream information, the
// Vorbis comment block, pictures, cue sheet, seek table, application data, padding) and the audio
// frames. The container reads the stream information, the comments and the album art and keeps
// every other block; saving rebuilds the whole metadata area in a fixed order with a fresh
// padding block and splices it over the old one.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"
#include "WUZ.Tags.VorbisComments.h"

#include <vector>

// Block types.
constexpr uint8_t FlacBlockStreamInfo = 0;
constexpr uint8_t FlacBlockPadding = 1;
constexpr uint8_t FlacBlockVorbisComment = 4;
constexpr uint8_t FlacBlockCueSheet = 5;
constexpr uint8_t FlacBlockPicture = 6;
// The flag of the last metadata block in the first header byte.
constexpr uint8_t FlacLastBlockFlag = 0x80;

#pragma pack(push, 1)
// The 4-byte header of a metadata block: the last-block flag and the type, then the body's
// length (24-bit big-endian).
struct VYR_API TFlacBlock
{
  uint8_t Header[4];

  // Raises EInvalidArgument "Block #%d size (%d) is too big!" (type, size) for a size of 16 MiB or
  // more.
  void Init(uint8_t AType, int32_t ASize);
  int32_t Size() const { return (Header[1] << 16) | (Header[2] << 8) | Header[3]; }
  uint8_t BlockType() const { return Header[0] & 0x7F; }
  bool IsLast() const { return (Header[0] & FlacLastBlockFlag) != 0; }
  void SetLast(bool AValue)
  {
    Header[0] = static_cast<uint8_t>(AValue ? (Header[0] | FlacLastBlockFlag) : (Header[0] & ~FlacLastBlockFlag));
  }
};
static_assert(sizeof(TFlacBlock) == 4);

// The first 18 bytes of the STREAMINFO body: block and frame sizes, then the packed sample rate,
// channels, bits per sample and sample count.
struct VYR_API TFlacInfo
{
  uint8_t Data[18];

  // 20 bits, Hz.
  uint32_t SampleRate() const { return (Data[10] << 12) | (Data[11] << 4) | (Data[12] >> 4); }
  uint32_t Channels() const { return ((Data[12] >> 1) & 7) + 1; }
  uint32_t BitDepth() const { return (((Data[12] & 1) << 4) | (Data[13] >> 4)) + 1; }
  // 36 bits; 0 when unknown.
  int64_t NumSamples() const
  {
    return (static_cast<int64_t>(Data[13] & 15) << 32) | (static_cast<int64_t>(Data[14]) << 24) |
           (static_cast<int64_t>(Data[15]) << 16) | (static_cast<int64_t>(Data[16]) << 8) | Data[17];
  }
};
static_assert(sizeof(TFlacInfo) == 18);
#pragma pack(pop)

// FLAC writes "Album Artist", "DISCTOTAL" and "TRACKTOTAL" for the album artist and the totals.
class VYR_API TWUZTagFlacFieldMap : public TWUZTagVorbisCommentsFieldMap
{
  VYR_CLASS(TWUZTagFlacFieldMap, TWUZTagVorbisCommentsFieldMap)
public:
  static TWUZTagFlacFieldMap* Instance();

protected:
  void Initialize() override;
};

class VYR_API TWUZTagFlacReader : public TWUZTagVorbisCommentsReader
{
  VYR_CLASS(TWUZTagFlacReader, TWUZTagVorbisCommentsReader)
public:
  using TWUZTagVorbisCommentsReader::TWUZTagVorbisCommentsReader;

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
};

class VYR_API TWUZTagFlacWriter : public TWUZTagVorbisCommentsWriter
{
  VYR_CLASS(TWUZTagFlacWriter, TWUZTagVorbisCommentsWriter)
public:
  using TWUZTagVorbisCommentsWriter::TWUZTagVorbisCommentsWriter;

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
  // The Vorbis comment fields, then the comment once more as "Description" (also when empty).
  void WriteFields() override;
};

// The comment list of a FLAC file.
class VYR_API TWUZTagFLAC : public TWUZTagVorbisComments
{
  VYR_CLASS(TWUZTagFLAC, TWUZTagVorbisComments)
public:
  using TWUZTagVorbisComments::TWUZTagVorbisComments;

  // "reference libFLAC 1.1.0 20030126"
  AnsiString GetDefaultVendor() override;

protected:
  TWUZTagVorbisCommentsReader* CreateReader(TStream* AStream) override;
  TWUZTagVorbisCommentsWriter* CreateWriter(TStream* AStream) override;
};

class VYR_API TWUZTagsContainerFLAC : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerFLAC, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerFLAC)
public:
  // A block the container does not interpret, kept as read (the data stream is owned).
  struct TOtherBlock
  {
    TFlacBlock Header;
    TMemoryStream* Data;
  };

  // The size of the padding block every save writes.
  static constexpr int32_t PaddingSize = 4096;

  TWUZTagsContainerFLAC();
  TWUZTagsContainerFLAC(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerFLAC(TStream* AStream, TObject* AUserData);
  ~TWUZTagsContainerFLAC() override;

  static String SupportedExts() { return L"*.flac;*.fla;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfLyrics, tcfCueSheet, tcfCustom};
  }

  TWUZTagFLAC* Tag() const { return FTag; }
  // The offset of the first audio byte.
  int64_t AudioStart() const { return FAudioStart; }
  const std::vector<TOtherBlock>& OtherBlocks() const { return FOtherBlocks; }

  // Copies ASize bytes from the stream's position into a new block behind the others.
  void AddMetaDataOther(const TFlacBlock& AHeader, TStream* AStream, int32_t ASize);
  void ClearMetaBlockOther();

protected:
  bool DataRead(TStream* AStream) override;
  bool DataWrite(TStream* AStream) override;
  // The new metadata area is built in memory first and goes in with one Insert, which puts the
  // file back when a write fails.
  bool SaveNeedsBackup() const override { return false; }
  // Replaces everything in front of the audio with "fLaC", the stream information, the kept
  // blocks, the comment list, the album art and a fresh padding block. False (nothing written)
  // when the file no longer has the metadata it was read with.
  bool Rebuild(TStream* AStream, TMemoryStream* AComments);
  // The album art as a PICTURE block, header included; nothing without album art.
  void WriteImageData(TStream* ATarget);

private:
  bool ReadBlocks(TStream* AStream);
  // Frees the PICTURE block the album art came from: no block of its own to write back.
  void ClearArtBlock();
  // Walks the block headers from the "fLaC" at APosition: the audio start, or -1 when a header
  // is missing or a block runs past the end of the stream.
  static int64_t FindAudioStart(TStream* AStream, int64_t APosition);

  TWUZTagFLAC* FTag = nullptr;
  int64_t FAudioStart = 0;
  std::vector<TOtherBlock> FOtherBlocks;
  // The PICTURE block the album art came from, written back as read while the album art is the
  // same picture (none: Data is nil).
  TOtherBlock FArtBlock{};
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_FLAC_Initialization();
void WUZ_FileFormats_FLAC_Finalization();
