// The Vorbis comment tag: a vendor string and a list of "NAME=value" fields, kept by FLAC files in
// their VORBIS_COMMENT block and by Ogg Vorbis and Opus files in their comment packet; its field
// map, reader and writer; and the codec of the FLAC picture block, which the comment list embeds
// in base64 and FLAC files also keep as a block of its own.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "VYR.Classes.ByteBuffer.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"

#include <vector>

class TWUZTagVorbisComments;

// The map of Vorbis comment names onto the record (names compared without regard to case).
class VYR_API TWUZTagVorbisCommentsFieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TWUZTagVorbisCommentsFieldMap, TWUZTagFieldMap)
public:
  // The process-wide map, made on first use.
  static TWUZTagVorbisCommentsFieldMap* Instance();

protected:
  // The shared names, then the Vorbis comment names (AddVorbisFields).
  void Initialize() override;
  // Registers every Vorbis comment name after the five every format shares. A family whose
  // writer prefers other names for a property registers those first.
  void AddVorbisFields();
};

// The shared part of the reader and the writer: the map. A family of the tag (FLAC, Opus)
// derives its reader and writer and returns its own map here.
class VYR_API TWUZTagVorbisCommentsFiler : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZTagVorbisCommentsFiler, TWUZTagMappedFiler)
public:
  TWUZTagVorbisCommentsFiler(TWUZTagVorbisComments* ATag, TStream* AStream);

  TWUZTagVorbisComments* VorbisTag() const { return FVorbisTag; }

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;

  TWUZTagVorbisComments* FVorbisTag;
};

// Reads one comment list at the stream's position into the tag; lives for one Read.
class VYR_API TWUZTagVorbisCommentsReader : public TWUZTagVorbisCommentsFiler
{
  VYR_CLASS(TWUZTagVorbisCommentsReader, TWUZTagVorbisCommentsFiler)
public:
  using TWUZTagVorbisCommentsFiler::TWUZTagVorbisCommentsFiler;
  // Reads no byte at or beyond ALimit (the end of the block or packet holding the list): all
  // lengths are unsigned, a length that runs past the limit ends the list, and a field count
  // larger than the fields present stops at the limit.
  void Read(int64_t ALimit);

  // A 4-byte little-endian length and that many bytes; empty when the length field is short
  // (the position stays), the length is 0 or the bytes would pass ALimit. The stream then
  // stands behind the length field plus the length.
  static AnsiString ReadString(TStream* AStream, int64_t ALimit);

protected:
  // One "NAME=value" text: a mapped name goes into its property, pictures into the album art
  // (or the kept pictures), any other name into a custom field with its bytes as read.
  virtual void ReadField(const AnsiString& AText);
  void ReadPicture(const AnsiString& AValue);
  // A mapped field. Of two names of a single-valued field holding a value each, the name the
  // writer uses fills the record (else the first one read) and the other one is kept as read.
  void ReadMapped(TWUZTagFieldMapItem* AItem, const AnsiString& AName, const AnsiString& AValue);

private:
  // The name and value that filled a single-valued property in this list.
  struct TFilled
  {
    PPropInfo Prop;
    TWUZTagFieldMapItem* Item;
    AnsiString Name;
    AnsiString Value;
  };
  std::vector<TFilled> FFilled;
};

// Writes the tag's comment list at the stream's position; lives for one Write.
class VYR_API TWUZTagVorbisCommentsWriter : public TWUZTagVorbisCommentsFiler
{
  VYR_CLASS(TWUZTagVorbisCommentsWriter, TWUZTagVorbisCommentsFiler)
public:
  using TWUZTagVorbisCommentsFiler::TWUZTagVorbisCommentsFiler;
  // The vendor (the family's default when the tag's is empty), the count and the fields; with
  // DeleteTagOnSave only the vendor and a count of 0.
  void Write();
  int32_t FieldCount() const { return FFieldCount; }

protected:
  // The album art as a "METADATA_BLOCK_PICTURE" field, then the picture fields kept from the
  // file.
  virtual void WriteAlbumArtField();
  // The mapped values (several values of a field as repeated fields), the custom fields, the
  // kept fields of second names, then the pictures.
  virtual void WriteFields();
  // The values kept under a second name of a field, each while the field holds the value it
  // was read with (a changed field would contradict them).
  void WriteKeptFields();
  // Whether WriteKeptFields wrote a field of that name (ASCII case ignored).
  bool KeptFieldWritten(const char* AName) const;
  // A field "NAME=value"; the count rises by one.
  void WriteField(const AnsiString& AName, const RawByteString& AValue);

private:
  int32_t FFieldCount = 0;
  std::vector<AnsiString> FKeptWritten;
};

class VYR_API TWUZTagVorbisComments : public TWUZTag
{
  VYR_CLASS(TWUZTagVorbisComments, TWUZTag)
public:
  TWUZTagVorbisComments();
  // Reads a comment list at the stream's position (once the whole object is made, so through
  // the reader of the tag's family).
  explicit TWUZTagVorbisComments(TStream* AStream);
  void AfterConstruction() override;

  // The vendor written when the tag's own is empty.
  virtual AnsiString GetDefaultVendor();
  // Reads a comment list at the stream's position through the family's reader, up to the end
  // of the stream.
  virtual void Read(TStream* AStream);
  // The same, reading no byte beyond ASize bytes from the position (a block's or packet's end).
  void Read(TStream* AStream, int64_t ASize);
  // Writes the comment list at the stream's position through the family's writer.
  virtual void Write(TStream* AStream);

  // A new memory stream at position 0 (the caller frees it): the prefix, the comment list and
  // the framing byte 0x01.
  TMemoryStream* ConstructOggPacket(const AnsiString& APrefix);
  // Empty for 0 stars or less, else the stars times 20 in decimal.
  static String EncodeRating(int32_t AStars);
  // The stars of a "Rating" value: 1 to 5 as they are, any other number divided by 20 (halves
  // to even), 0 for a text that is no number.
  static int32_t DecodeRating(const String& AValue);

  const AnsiString& VendorString() const { return FVendorString; }
  void SetVendorString(const AnsiString& AValue) { FVendorString = AValue; }
  // The values (base64 picture blocks, as read) of the "METADATA_BLOCK_PICTURE" fields the record
  // did not take as its album art; written back in front of the album art unless the tag is deleted.
  std::vector<AnsiString>& KeptPictures() { return FKeptPictures; }
  const std::vector<AnsiString>& KeptPictures() const { return FKeptPictures; }

  // A value the file held under a second name of a single-valued field (YEAR beside DATE): its
  // name and value as read, the field, and the field's value once the list was read. Written
  // back while the field still holds that value.
  struct TKeptField
  {
    AnsiString Name;
    AnsiString Value;
    PPropInfo Prop;
    String Stood;
  };
  std::vector<TKeptField>& KeptFields() { return FKeptFields; }
  const std::vector<TKeptField>& KeptFields() const { return FKeptFields; }

  // The record's data, the kept pictures and the kept fields: a tag deleted by a save keeps
  // nothing to write back at the next one.
  void ClearData() override;

protected:
  void DoAssign(TJOVCustomFileInfo* ASource) override;
  // The reader and writer of the tag's family (the caller frees them).
  virtual TWUZTagVorbisCommentsReader* CreateReader(TStream* AStream);
  virtual TWUZTagVorbisCommentsWriter* CreateWriter(TStream* AStream);

private:
  friend class TWUZTagVorbisCommentsReader;
  friend class TWUZTagVorbisCommentsWriter;
  TStream* FPendingStream = nullptr;
  AnsiString FVendorString;
  std::vector<AnsiString> FKeptPictures;
  std::vector<TKeptField> FKeptFields;
  // The field value the album art was taken from; it joins the kept pictures when a later
  // front cover replaces it.
  AnsiString FAlbumArtField;
};

// The FLAC picture block (all numbers 32-bit big-endian): picture type, MIME type, description,
// width, height, colour depth, colour count, data length, data.
class VYR_API TWUZTagVorbisPicture
{
public:
  // MIME types and descriptions longer than this are not read.
  static constexpr int32_t MaxStringLength = 512;

  // A picture block of ABlockSize bytes at the stream's position: the picture, or none when the
  // block holds no valid picture (no exception leaves it).
  static TComPtr<IVYRDataContainer> Decode(TStream* AStream, int64_t ABlockSize, TWUZAlbumArtType& AType);
  // The same into ATarget (sized to the picture); false when the block holds none.
  static bool Decode(TStream* AStream, int64_t ABlockSize, TWUZAlbumArtType& AType, TStream* ATarget);
  // A base64 picture block.
  static TComPtr<IVYRDataContainer> DecodeMime(const AnsiString& AText, TWUZAlbumArtType& AType);
  // A front cover block of the bytes with the MIME type ("image/jpg" is written "image/jpeg");
  // nothing for a count of 0 or less.
  static void Encode(TStream* AStream, const void* ABytes, int32_t ACount, const AnsiString& AMimeType);
  // A new memory stream (the caller frees it) with the base64 text of the picture's block, the
  // MIME type told by the picture's format.
  static TMemoryStream* EncodeToMime(IVYRDataContainer* AData);
  // A big-endian length and that many bytes; raises EReadError for a length above
  // MaxStringLength.
  static AnsiString ReadString(TStream* AStream);
  // A picture of unknown type described "Front", "Back" or "Leaflet" is of that type.
  static void ValidateImageType(const AnsiString& ADescription, TWUZAlbumArtType& AType);
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_Tags_VorbisComments_Initialization();
void WUZ_Tags_VorbisComments_Finalization();
