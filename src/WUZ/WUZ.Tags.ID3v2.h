// The ID3v2 tag at the start of MPEG audio files (and embedded in WAV, AIFF and WMA files): the
// tag and frame headers of versions 2.2, 2.3 and 2.4, the reader with its recovery of wrong frame
// sizes, the text encodings, the field map onto the metadata record, pictures and chapters; the
// builder of version 2.3 tags and the writer that puts them in place.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "VYR.Classes.ByteBuffer.h"
#include "JOV.FileInfo.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"

#include <vector>

#pragma pack(push, 1)
// The 10-byte tag header as stored.
struct VYR_API TID3v2TagInfo
{
  char ID[3];
  uint8_t MajorVersion;
  uint8_t Revision;
  // 0x80 unsynchronisation, 0x40 extended header.
  uint8_t Flags;
  // The size without the header, 7 bits per byte, most significant first.
  uint8_t Size[4];

  // The whole tag size, header included; 0 when the bytes are no tag header: no "ID3", or a size
  // byte with its top bit set (a size that is not synchsafe is no tag size).
  int32_t GetSize() const;
  bool IsValid() const { return GetSize() > 0; }
  bool HasExtendedHeader() const { return (Flags & 0x40) != 0; }
  // The bytes of the extended header as it declares them, from its first four bytes (the size
  // field): version 2.3 and older count the size field apart, version 2.4 counts it in and
  // stores the size synchsafe. 0 without an extended header, -1 for a declared size that cannot
  // be one (not synchsafe, or beyond the tag).
  int32_t GetExtendedHeaderSize(const uint8_t ASizeField[4]) const;
  bool Unsynchronized() const { return (Flags & 0x80) != 0; }
  // Version 2.4 flag 0x10: a 10-byte footer ("3DI") follows the tag.
  bool HasFooter() const { return MajorVersion == 4 && (Flags & 0x10) != 0; }
};
#pragma pack(pop)
static_assert(sizeof(TID3v2TagInfo) == 10);

// One frame header as read.
struct VYR_API TID3v2FrameInfo
{
  // The id's bytes in file order, the first byte lowest; version 2.2 ids have a zero fourth byte.
  uint32_t ID = 0;
  // The first flag byte low, the second high; 0x200 marks an unsynchronised frame.
  uint16_t Flags = 0;
  // Offset of the frame data in the tag's buffer.
  int64_t DataPosition = 0;
  int32_t Size = 0;
  // The tag's major version.
  int32_t Version = 0;

  bool IsUnsynchronized() const { return (Flags & 0x200) != 0; }
  // A known id and a size that is not negative.
  bool IsValid() const;
};

// The frame id as a number: "TIT2" or, with a zero fourth byte, "TT2".
constexpr uint32_t ID3v2FrameID(const char* AID)
{
  return static_cast<uint8_t>(AID[0]) | static_cast<uint8_t>(AID[1]) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(AID[2])) << 16 |
         (AID[3] ? static_cast<uint32_t>(static_cast<uint8_t>(AID[3])) << 24 : 0);
}

// Static class: the texts of ID3v2 frames, led by their encoding byte.
class VYR_API TID3v2Encoding
{
public:
  enum TOption : uint8_t
  {
    oIncludeID,  // the encoding byte 01 (UTF-16 with byte-order mark) first
    oIncludeBOM, // the little-endian byte-order mark FF FE next
  };
  using TOptions = TSet<TOption>;

  TID3v2Encoding() = delete;

  // The text's UTF-16 code units, little-endian and without terminator, behind what the options
  // put first.
  static RawByteString Encode(const String& AText, TOptions AOptions);
  // Appends Encode's bytes to the buffer.
  static void DoEncode(const String& AText, TOptions AOptions, RawByteString& ABuffer);

  // DoDecode, trimmed and cut at the first control character.
  static String Decode(const RawByteString& AData);
  // By the encoding byte: 0 ISO-8859-1 (or what it really holds: UTF-16 with a mark, UTF-8, the
  // default code page), 1 UTF-16 with or without mark, 2 UTF-16 big-endian, 3 UTF-8; any other
  // first byte is the first text byte of a frame written without encoding byte. Zero characters
  // between values stay.
  static String DoDecode(const RawByteString& AData);
  static String DoDecode(const void* ABuffer, int32_t ALength);
  // UTF-16 found by a byte-order mark (after a 0 or 1 byte, or with a zero byte inside it), or
  // led by the byte 1 (little-endian without mark); false when the bytes are neither.
  static bool DoDecodeUnicode(const void* ABuffer, int32_t ALength, String& AText);
  // Empty for bytes that are not UTF-8; a leading UTF-8 mark and trailing blanks go.
  static String DoDecodeUTF8(const void* ABuffer, int32_t ALength);
  // Up to a zero unit; a byte-order mark is dropped; trimmed of blanks.
  static String DoDecodeUTF16BE(const void* ABuffer, int32_t ALength);
};

// The map of ID3v2 frame ids (and of the descriptions of COMM, TXXX and PRIV frames) onto the
// record.
class VYR_API TWUZTagID3v2FieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TWUZTagID3v2FieldMap, TWUZTagFieldMap)
public:
  // The process-wide map, made on first use.
  static TWUZTagID3v2FieldMap* Instance();

protected:
  void Initialize() override;
};

class TWUZTagID3v2;

// What a tag read from a file holds beyond the record, which a save writes back as it came: the
// tag's version, the frames that gave each field, every picture frame, the chapter frames and
// tables of contents, and the language and description of the frames that gave the comment, the
// lyrics and the link (for a changed one).
struct TWUZID3v2Kept
{
  // A frame as read: its id (as ID3v2FrameID gives it) and its data.
  struct TFrame
  {
    uint32_t ID = 0;
    RawByteString Data;
    // For the frame of the album art: Data ends in front of the picture, whose size and digest
    // tell the album art read from a new one.
    int64_t PictureSize = 0;
    uint64_t PictureDigest = 0;
  };
  // A chapter frame beside the chapter of the list it gave (caption and times as the list held
  // them after the read).
  struct TChapter
  {
    AnsiString ElementID;
    String Caption;
    double Start = 0;
    double Finish = -1;
    // Start and end time and the two byte offsets, 16 bytes as stored.
    RawByteString Times;
    RawByteString SubFrames;
    // The title sub-frame (header included) inside SubFrames; TitleSize 0 without one.
    size_t TitleAt = 0;
    size_t TitleSize = 0;
  };

  // The frames that gave a field of the record, in the order read, and the field's text after
  // the read: a field a save finds as it was goes back as these frames, byte for byte.
  struct TField
  {
    PPropInfo Property = nullptr;
    std::vector<TFrame> Frames;
    String Value;
  };

  // The major version read: 2, 3 or 4; 0 for a tag not read from a file.
  int32_t Version = 0;
  std::vector<TField> Fields;
  // Every picture frame in the order read; AlbumArtPicture is the one that gave the album art
  // (-1: none).
  std::vector<TFrame> Pictures;
  int32_t AlbumArtPicture = -1;
  // The chapter frames in the order of the list.
  std::vector<TChapter> Chapters;
  // Every table of contents ("CTOC" data) in the order read; the first top-level one (else the
  // first) leads: its element id, flags and sub-frames (its title) stay when the chapters change.
  std::vector<RawByteString> TOCs;
  int32_t MainTOC = -1;
  AnsiString TOCElementID;
  uint8_t TOCFlags = 0;
  RawByteString TOCSubFrames;
  // The language of the comment and of the lyrics (3 bytes; empty: "eng"), the lyrics' content
  // descriptor, whether the lyricist came from it alone, and the link frame's bytes in front of
  // the address (encoding and description; empty: none).
  RawByteString CommentLanguage;
  RawByteString LyricsLanguage;
  String LyricsDescriptor;
  bool LyricistInLyrics = false;
  RawByteString LinkHead;
};

// Reads one tag from its stream's position into the tag; lives for one Read.
class VYR_API TWUZTagID3v2Reader : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZTagID3v2Reader, TWUZTagMappedFiler)
public:
  TWUZTagID3v2Reader(TWUZTagID3v2* ATag, TStream* AStream);

  // The tag at the stream's position; without a tag there nothing changes and TagSize is 0.
  void Read();
  // The picture of an attached-picture frame body: the whole stream from its position, read as
  // a version 2.4 "APIC" frame.
  void ReadPicture();

  using TWUZTagMappedFiler::SetFieldValue;
  void SetFieldValue(int32_t AID, const RawByteString& AValue) override;

  bool IsVersion23OrOlder() const { return FIsVersion23OrOlder; }

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
  String DecodeValue(const RawByteString& AValue, TWUZTagFieldMapItem* AItem) override;
  String DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem) override;
  AnsiString FieldIDToAnsiString(int32_t AID) override;
  String ValidateValue(String AValue) override;

private:
  // A chapter frame or table of contents as read, before the list takes them in order.
  struct TReadChapter
  {
    TWUZID3v2Kept::TChapter Kept;
    String Caption;
    double Start = 0;
    double Finish = -1;
  };
  struct TReadTOC
  {
    AnsiString ElementID;
    uint8_t Flags = 0;
    std::vector<AnsiString> Children;
    // The sub-frames behind the entries.
    RawByteString SubFrames;
  };

  bool ReadHeader(int64_t APosition, TID3v2FrameInfo& AFrame) const;
  bool ReadFrame(int64_t APosition, int64_t ALimit, TID3v2FrameInfo& AFrame) const;
  bool SearchHeader(TID3v2FrameInfo& AFrame, int32_t AOffset, int64_t ALimit) const;
  RawByteString FrameData(const TID3v2FrameInfo& AFrame) const;
  void ReadFrames();
  void ReadChapter(const TID3v2FrameInfo& AFrame);
  void ReadTOC(const TID3v2FrameInfo& AFrame);
  // The chapters into the list in the order of the tables of contents, then the others.
  void AddChapters();
  void ReadPicture(const TID3v2FrameInfo& AFrame);
  // The picture frames into the kept ones, the album art's without its picture.
  void KeepPictures();
  // The frame feeds its field only when no frame of its kind did before (or, in English, when
  // the one before was in another language; that one then stays as a custom field); otherwise it
  // stays as a custom field. True when it feeds the field.
  bool TakeFirst(TWUZTagFieldMapItem* AItem, uint32_t AID, const RawByteString& AValue);
  // The frame gives the item's field: it is kept beside the field.
  void KeepFieldFrame(TWUZTagFieldMapItem* AItem, uint32_t AID, const RawByteString& AValue);

  TWUZTagID3v2* FID3Tag;
  TJOVChapters* FChapters;
  TWUZID3v2Kept* FKept;
  RawByteString FBuffer;
  std::vector<TReadChapter> FReadChapters;
  std::vector<TReadTOC> FReadTOCs;
  // Every picture frame read, with where its picture starts in the buffer.
  std::vector<std::pair<TID3v2FrameInfo, int64_t>> FPictures;
  // The fields a comment, lyrics or link frame has fed.
  std::vector<TWUZTagFieldMapItem*> FTaken;
  // The rating came from the library's own popularimeter (0), another one (1), none yet (2).
  int32_t FRatingSource = 2;
  int32_t FVersion = 4;
  // Until a tag header says otherwise, values are split as in version 2.3 ("/").
  bool FIsVersion23OrOlder = true;
  // Version 2.4 with the tag's flag: every frame is unsynchronised on its own.
  bool FUnsynchronized = false;
};

// Turns the record of a tag into a complete tag with UTF-16 texts, of version 2.3 (2.4 for a tag
// read as version 2.4), with the frames kept from the tag read; lives for one Build.
class VYR_API TWUZTagID3v2Builder : public TObject
{
  VYR_CLASS(TWUZTagID3v2Builder, TObject)
public:
  // The size field's limit: the bytes a tag may have behind its header.
  static constexpr int32_t MaxTagBodySize = 0x0FFFFFFF;
  // A new tag has at least this many bytes (with the minimum size on).
  static constexpr int32_t MinimumTagSize = 4096;
  // An old tag of this size or more is never kept at its size.
  static constexpr int32_t MaxKeptTagSize = 102400;
  static constexpr int32_t MaxChapters = 255;

  TWUZTagID3v2Builder(TWUZTagID3v2* ATag, TStream* AStream);

  // Writes the tag at the stream's position and answers the padding bytes written behind the
  // frames. The tag keeps APreviousSize when that is below MaxKeptTagSize and large enough;
  // with AMinimumSize it has at least MinimumTagSize bytes. Raises EWUZError "The ID3v2 tag is
  // too large" as soon as the frames need more than MaxTagBodySize bytes: build into memory,
  // so that nothing reaches the file then.
  int32_t Build(int32_t APreviousSize, bool AMinimumSize);

  // The major version a tag read as AVersion is written as: 4 stays 4, any other is 3.
  static int32_t WrittenVersion(int32_t AVersion) { return AVersion == 4 ? 4 : 3; }
  // The version 2.3 id of a version 2.2 id (a three-character one), 0 when it has none; other
  // ids as they are.
  static uint32_t UpgradedID(uint32_t AID);

private:
  void WriteFrame(uint32_t AID, const RawByteString& AData);
  // A frame kept from the tag read: a version 2.2 one under its version 2.3 id (a picture with
  // a MIME type for its image format), one without such an id not at all.
  void WriteKeptFrame(uint32_t AID, const RawByteString& AData);
  void WriteFrameHeader(uint32_t AID, int64_t ASize);
  // A frame header in the form of the written version, for sub-frames.
  RawByteString FrameHeader(uint32_t AID, int64_t ASize) const;
  void WriteTextFrames();
  void WriteChapters();
  void WritePictures();
  void WriteAlbumArt(const TWUZID3v2Kept::TFrame* AKept);
  // A field as it was read goes back as the frames that gave it (the first time it is asked
  // for); then true, and the caller writes nothing for it.
  bool WriteKeptField(const wchar_t* AProperty);
  // The frame of the property's field, unless the field goes back as read.
  void WriteField(const wchar_t* AProperty, uint32_t AID, const RawByteString& AData);

  TWUZTagID3v2* FTag;
  TStream* FStream;
  int64_t FStart = 0;
  int32_t FVersion = 3;
  std::vector<PPropInfo> FKeptWritten;
};

class VYR_API TWUZTagID3v2 : public TWUZTag
{
  VYR_CLASS(TWUZTagID3v2, TWUZTag)
public:
  TWUZTagID3v2();
  // Reads the tag at position 0 of the stream.
  explicit TWUZTagID3v2(TStream* AStream);
  ~TWUZTagID3v2() override;

  // No record value and no chapter.
  bool IsEmpty() override;
  // The record's values and, with them, the pictures and the languages and descriptions kept
  // from the tag read (its version and chapters stay).
  void ClearData() override;

  // The tag at the position; without a valid tag there the tag stays as it was and TagSize is 0.
  void Read(TStream* AStream, int64_t APosition);
  // The whole tag size (header included) of the header at the position, 0 when there is none;
  // the stream is put back at the position.
  static int32_t GetTagSize(TStream* AStream, int64_t APosition);
  // Leaves the stream behind the tag at the position (at the position when there is none).
  static void Skip(TStream* AStream, int64_t APosition);
  // The picture of an attached-picture frame body held by the stream from its position to its
  // end; nothing when the body holds none.
  static TComPtr<IVYRDataContainer> ParseAPIC(TStream* AStream);

  // The bytes at the position that hold a tag Read accepts (a header of version 2, 3 or 4 whose
  // tag fits the stream) and its version 2.4 footer; 0 when Read finds no tag there.
  static int64_t GetTagSizeWithFooter(TStream* AStream, int64_t APosition);
  // Builds this record's tag at the stream's position (see TWUZTagID3v2Builder::Build); answers
  // the padding bytes.
  int32_t Build(TStream* AStream, int32_t APreviousSize, bool AMinimumSize);
  // Replaces the tag at offset 0 of the stream with this record's tag, keeping its room when the
  // new tag fits; with DeleteTagOnSave removes it. Only a tag Read accepts is replaced (with its
  // version 2.4 footer): other bytes stay behind the new tag. Without an old tag an empty record
  // writes nothing. The new tag is built in memory first, so an error leaves the stream as it
  // was; data that moves reports through AOnProgress (the tag is the sender), ending at 100.
  void Write(TStream* AStream, const TVYRProgressEvent& AOnProgress = nullptr);
  // Removes the tag at offset 0, if any.
  static void DeleteFromStream(TStream* AStream);
  // Write's first half, which changes nothing: false when Write leaves the stream as it is;
  // otherwise the AOldSize bytes at offset 0 are to be replaced by AData (nil: removed), which
  // the caller frees.
  bool PrepareWrite(TStream* AStream, int64_t& AOldSize, TMemoryStream*& AData);
  // Write's second half: puts the prepared tag in place and sets TagSize.
  void CommitWrite(TStream* AStream, int64_t AOldSize, TMemoryStream* AData, const TVYRProgressEvent& AOnProgress);

  TJOVChapters* Chapters() const { return FChapters; }
  // What the tag read holds beyond the record (see TWUZID3v2Kept).
  const TWUZID3v2Kept& Kept() const { return FKept; }
  TWUZID3v2Kept& Kept() { return FKept; }
  // Takes what the source tag holds beyond its record: its kept frames and its chapters. A
  // container that merges a tag into a record of its own hands them to the tag it builds.
  void KeepFrom(const TWUZTagID3v2* ASource);

private:
  TJOVChapters* FChapters = nullptr;
  TWUZID3v2Kept FKept;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_Tags_ID3v2_Initialization();
void WUZ_Tags_ID3v2_Finalization();
