// The APEv2 tag: key/value items closed by a 32-byte footer at the end of a file, in front of an
// optional ID3v1 tag; read into the record through the APEv2 field map and written back in place.
#pragma once

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"

#include <vector>

#pragma pack(push, 1)
// The footer as stored (little-endian numbers).
struct TAPEv2Footer
{
  char ID[8];         // "APETAGEX"
  int32_t Version;    // 2000
  int32_t TagSize;    // the items and this footer; a header in front of the items is not counted
  int32_t ItemCount;
  int32_t Flags;
  uint8_t Reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(TAPEv2Footer) == 32);

// Footer flags: the tag has a header in front of its items; these 32 bytes are the header.
constexpr uint32_t APEv2HasHeader = 0x80000000u;
constexpr uint32_t APEv2IsHeader = 0x20000000u;
// Item flags: the value is binary.
constexpr uint32_t APEv2ItemBinary = 2;

// The map of APEv2 item keys onto the record.
class VYR_API TWUZTagAPEv2FieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TWUZTagAPEv2FieldMap, TWUZTagFieldMap)
public:
  // The process-wide map, made on first use.
  static TWUZTagAPEv2FieldMap* Instance();

protected:
  void Initialize() override;
};

class TWUZTagAPEv2;

// The shared part of the reader and the writer: the map, and several values of a field stored as
// one item with zero bytes between them.
class VYR_API TWUZTagAPEv2Filer : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZTagAPEv2Filer, TWUZTagMappedFiler)
public:
  TWUZTagAPEv2Filer(TWUZTagAPEv2* ATag, TStream* AStream);

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
  String DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem) override;
  String EncodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem* AItem) override;

  TWUZTagAPEv2* FAPETag;
};

// Reads the tag found at the end of the stream into the tag; lives for one Read.
class VYR_API TWUZTagAPEv2Reader : public TWUZTagAPEv2Filer
{
  VYR_CLASS(TWUZTagAPEv2Reader, TWUZTagAPEv2Filer)
public:
  using TWUZTagAPEv2Filer::TWUZTagAPEv2Filer;
  // Items are read as long as each lies wholly inside the tag; a damaged item ends the reading
  // with what was read so far.
  void Read();

private:
  bool ReadItem(int64_t ALimit);
};

// Replaces the tag at the end of the stream (or removes it); lives for one Write.
class VYR_API TWUZTagAPEv2Writer : public TWUZTagAPEv2Filer
{
  VYR_CLASS(TWUZTagAPEv2Writer, TWUZTagAPEv2Filer)
public:
  using TWUZTagAPEv2Filer::TWUZTagAPEv2Filer;
  // The new tag is built in memory first: a failure before the stream is cut leaves it as it
  // was. The ID3v1 block behind the tag is kept byte for byte.
  void Write();

private:
  void BuildTag(TStream* ATarget, uint32_t AFlags);
};

class VYR_API TWUZTagAPEv2 : public TWUZTag
{
  VYR_CLASS(TWUZTagAPEv2, TWUZTag)
public:
  // An item the record does not hold (a binary item other than the front cover, a text too long
  // to edit), kept as read and written back unless the record writes that key again.
  struct TKeptItem
  {
    uint32_t Flags;
    AnsiString Key;
    RawByteString Value;
  };

  TWUZTagAPEv2();
  // Reads the tag from the stream.
  explicit TWUZTagAPEv2(TStream* AStream);

  void Read(TStream* AStream);
  // Rewrites the tag at the end of the stream, in front of the ID3v1 block; with DeleteTagOnSave
  // only removes it (a header in front of the items goes too).
  void Write(TStream* AStream);
  static void DeleteFromStream(TStream* AStream);

  const std::vector<TKeptItem>& KeptItems() const { return FKeptItems; }
  std::vector<TKeptItem>& KeptItems() { return FKeptItems; }

  // Looks for the footer that ends in front of the ID3v1 block (an ID3v1 tag and a Lyrics3 block)
  // at the end of the stream. True with the footer's fields when one is there, and true with all
  // fields zero (an empty tag) when the stream leaves no room for one. A footer whose tag size is
  // below its own 32 bytes or beyond the bytes in front of the ID3v1 block is no footer: callers
  // cut the file by that size.
  static bool FindFooter(TStream* AStream, TAPEv2Footer& AFooter);
  // The footer's tag size, 0 without a tag.
  static int32_t GetTagSize(TStream* AStream);
  // The bytes the whole tag takes in front of the ID3v1 block: the footer's tag size and a
  // header the footer announces when "APETAGEX" stands there; 0 without a tag.
  static int64_t GetTagSizeWithHeader(TStream* AStream);

private:
  static int64_t HeaderSize(TStream* AStream, const TAPEv2Footer& AFooter, int64_t AEnd);

  std::vector<TKeptItem> FKeptItems;
};

// The end of a file behind its audio: the APEv2 tag (with its header), a Lyrics3 block and the
// ID3v1 record. A writer that replaces them keeps this copy and puts it back (Restore) when a
// later step of its save fails.
class VYR_API TWUZTagsTail
{
public:
  // The bytes from the start of those tags, or from AFrom when that is later, to the end.
  TWUZTagsTail(TStream* AStream, int64_t AFrom);
  ~TWUZTagsTail();
  TWUZTagsTail(const TWUZTagsTail&) = delete;
  TWUZTagsTail& operator=(const TWUZTagsTail&) = delete;

  int64_t Start() const { return FStart; }
  TMemoryStream* Data() const { return FData; }
  // Cuts the stream at Start and appends the kept bytes.
  void Restore() const;

private:
  TStream* FStream;
  int64_t FStart;
  TMemoryStream* FData;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_Tags_APEv2_Initialization();
void WUZ_Tags_APEv2_Finalization();
