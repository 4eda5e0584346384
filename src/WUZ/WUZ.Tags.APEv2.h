// The APEv2 tag: key/value items closed by a 32-byte footer at the end of a file, in front of an
// optional ID3v1 tag; read into the record through the APEv2 field map and written back in place.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.ID3v1.h"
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
// Item flags: bits 1 and 2 give the kind of the value: 0 UTF-8 text, 1 binary, 2 an external
// locator (a link to the value), 3 reserved.
constexpr uint32_t APEv2ItemBinary = 2;
constexpr uint32_t APEv2ItemKindMask = 6;

// The tags at the end of a file behind its audio, measured once per read or save and handed to
// every module that reads, measures or replaces them: from the end, the ID3v1 block (record and
// Lyrics3 block) and an APEv2 tag in front of it (items and footer, and a header in front of
// the items when there is one).
struct TWUZTagsTailLayout
{
  TWUZID3v1Block ID3v1;
  // What TWUZTagAPEv2::FindFooter answers: a footer was found, or the stream leaves no room for
  // one (an empty tag, all fields zero).
  bool APEv2Found = false;
  // The accepted footer; all fields zero without a tag.
  TAPEv2Footer APEv2Footer{};
  // 32 when the header the footer announces stands in front of the items, else 0.
  int32_t APEv2HeaderSize = 0;
  // "APETAGEX" stands where the footer belongs, but its size or items do not confirm it.
  bool APEv2Damaged = false;
  // The items when the footer had to be checked by walking them (no header); else empty, and
  // the reader reads them.
  RawByteString APEv2Items;
  bool APEv2ItemsRead = false;

  int32_t APEv2TagSize() const { return APEv2Footer.TagSize; }
  int64_t APEv2SizeWithHeader() const { return APEv2Footer.TagSize == 0 ? 0 : int64_t(APEv2Footer.TagSize) + APEv2HeaderSize; }
  // The bytes all of them take at the end of the file.
  int64_t Size() const { return ID3v1.Size() + APEv2SizeWithHeader(); }
};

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
  void Read(const TWUZTagsTailLayout& ALayout);

private:
  void ReadItem(uint32_t AFlags, const AnsiString& AKey, const char* AValue, uint32_t ASize);
};

// Replaces the tag at the end of the stream (or removes it); lives for one Write.
class VYR_API TWUZTagAPEv2Writer : public TWUZTagAPEv2Filer
{
  VYR_CLASS(TWUZTagAPEv2Writer, TWUZTagAPEv2Filer)
public:
  using TWUZTagAPEv2Filer::TWUZTagAPEv2Filer;
  // The new tag is built in memory first: a failure before the stream is cut leaves it as it
  // was. The ID3v1 block behind the tag is kept byte for byte. A damaged footer where the tag
  // belongs raises EWUZError "The APEv2 tag at the end of the file is damaged" before anything
  // changes: neither cutting by its size nor writing behind it leaves every decoder's audio as
  // it was (ffmpeg reads a Musepack stream up to the last tag it finds).
  void Write();
  void Write(const TWUZTagsTailLayout& ALayout);

private:
  // The items and the footer, which keeps the flags (but for the header bits) and the reserved
  // bytes of the footer found (zero without one).
  void BuildTag(TStream* ATarget, const TAPEv2Footer& AFound);
};

class VYR_API TWUZTagAPEv2 : public TWUZTag
{
  VYR_CLASS(TWUZTagAPEv2, TWUZTag)
public:
  // An item the record does not hold (a binary item other than the front cover, an external
  // locator, a text too long to edit), kept as read and written back unless the record writes
  // that key again. An item of another name of a field that holds a different value under its
  // own name (DiscNumber beside DISC) is kept with BesideField set and the field's value as read
  // (FieldValue): it gives way once the field's value changes.
  struct TKeptItem
  {
    uint32_t Flags;
    AnsiString Key;
    RawByteString Value;
    bool BesideField = false;
    String FieldValue;
  };

  TWUZTagAPEv2();
  // Reads the tag from the stream.
  explicit TWUZTagAPEv2(TStream* AStream);

  // The second forms take the end of the file as the caller measured it (FindTail).
  void Read(TStream* AStream);
  void Read(TStream* AStream, const TWUZTagsTailLayout& ALayout);
  // Rewrites the tag at the end of the stream, in front of the ID3v1 block; with DeleteTagOnSave
  // only removes it (a header in front of the items goes too).
  void Write(TStream* AStream);
  void Write(TStream* AStream, const TWUZTagsTailLayout& ALayout);
  static void DeleteFromStream(TStream* AStream);

  // The items as stored, for a container that keeps the tag beside a tag of its own: every
  // item the layout's tag holds (flags, key and value as read; damaged items end the list).
  static std::vector<TKeptItem> ReadItems(TStream* AStream, const TWUZTagsTailLayout& ALayout);
  // A whole tag of these items: the header (with AHeader), the items and the footer with
  // AFooter's flags and reserved bytes (the header bits set as AHeader says).
  static RawByteString BuildItems(const std::vector<TKeptItem>& AItems, const TAPEv2Footer& AFooter, bool AHeader);
  // Whether the key is the front cover's ("Cover Art (Front)", in any case).
  static bool IsFrontCoverKey(const AnsiString& AKey);

  const std::vector<TKeptItem>& KeptItems() const { return FKeptItems; }
  std::vector<TKeptItem>& KeptItems() { return FKeptItems; }
  // The front cover's item as read without its picture (key, flags and the description with its
  // zero byte in Value), and the picture's size and digest: while the album art is that
  // picture, the item is written back as it was. Value is empty without one.
  const TKeptItem& CoverItem() const { return FCoverItem; }
  // The record's data, the kept items and the front cover's item: a tag deleted by a save has
  // none to write back.
  void ClearData() override;

  // Measures the end of the stream: the ID3v1 block and the APEv2 tag in front of it. A footer
  // ("APETAGEX" in front of the ID3v1 block) is accepted only when its tag size lies between
  // its own 32 bytes and the bytes in front of the ID3v1 block, and the header it announces
  // stands in front of the items or, without one, its items walked one by one end exactly at
  // the footer. Any other footer is no tag: its bytes count as audio, and nothing is cut.
  // AFirst is the first byte the tags may take (the end of the format's header behind an ID3v2
  // tag; 0: the whole stream): a Lyrics3 block or an ID3v1 record that would begin in front of
  // it is none, a footer whose tag would begin there is damaged, and a header announced in front
  // of it is not looked for (the items alone must then confirm the footer, and the header's bytes
  // stay where they are). So no writer given the layout cuts or overwrites those bytes.
  static TWUZTagsTailLayout FindTail(TStream* AStream, int64_t AFirst = 0);
  // The footer of FindTail. True with the footer's fields when an accepted one is there, and
  // true with all fields zero (an empty tag) when the stream leaves no room for one.
  static bool FindFooter(TStream* AStream, TAPEv2Footer& AFooter);
  // The footer's tag size, 0 without a tag.
  static int32_t GetTagSize(TStream* AStream);
  // The bytes the whole tag takes in front of the ID3v1 block: the footer's tag size and a
  // header the footer announces when "APETAGEX" stands there; 0 without a tag.
  static int64_t GetTagSizeWithHeader(TStream* AStream);

private:
  friend class TWUZTagAPEv2Reader;
  friend class TWUZTagAPEv2Writer;
  std::vector<TKeptItem> FKeptItems;
  TKeptItem FCoverItem{0, AnsiString(), RawByteString()};
  int64_t FCoverSize = 0;
  uint64_t FCoverDigest = 0;
};

// The end of a file behind its audio: the APEv2 tag (with its header), a Lyrics3 block and the
// ID3v1 record. A writer that replaces them keeps this copy and puts it back (Restore) when a
// later step of its save fails.
class VYR_API TWUZTagsTail
{
public:
  // The bytes from the start of those tags (as measured by TWUZTagAPEv2::FindTail), or from
  // AFrom when that is later, to the end.
  TWUZTagsTail(TStream* AStream, int64_t AFrom, const TWUZTagsTailLayout& ALayout);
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
