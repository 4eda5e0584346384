// The MP4-family audio file (.m4a, .m4b, .mp4, .m4r) as a tag container: the stream information
// of its first audio track, its chapters (a Nero chapter list, else a QuickTime chapter text
// track), the metadata item list under "moov/udta/meta/ilst" and the Windows Media rating kept
// in an "Xtra" atom. A save rebuilds "moov" in the loaded atom tree and writes it back in place
// over the "moov" atom and the "free" atoms behind it, correcting the chunk offsets of every
// track when the media data moves.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"
#include "JOV.FileFormats.MP4.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.h"

#include <vector>

// ---------------------------------------------------------------------------------------------
// The "Xtra" atom: Windows Media attributes stored by Windows Explorer and Media Player

// One attribute: its name and its value data (the stream's content).
class VYR_API TWUZM4AAtomXtraItem : public TMemoryStream
{
  VYR_CLASS(TWUZM4AAtomXtraItem, TMemoryStream)
public:
  // The bytes after the item's size field: name length, name and value data.
  int32_t GetDataSize() { return static_cast<int32_t>(4 + Name.size() + Size()); }

  AnsiString Name;
};

class VYR_API TWUZM4AAtomXtraItems : public TVYRObjectListOf<TWUZM4AAtomXtraItem>
{
  VYR_TEMPLATE_CLASS(TWUZM4AAtomXtraItems, TVYRObjectListOf<TWUZM4AAtomXtraItem>, L"TWUZM4AAtomXtraItems")
public:
  TWUZM4AAtomXtraItems() : TVYRObjectListOf<TWUZM4AAtomXtraItem>(true) {}

  using TVYRObjectListOf<TWUZM4AAtomXtraItem>::Add;
  // Appends an empty item of that name.
  TWUZM4AAtomXtraItem* Add(const AnsiString& AName);
  // The first item of that name, ignoring ASCII case.
  bool FindByName(const AnsiString& AName, TWUZM4AAtomXtraItem*& AItem) const;
  // Removes every item of that name, ignoring ASCII case; the number removed.
  int32_t DeleteByName(const AnsiString& AName);
};

// Items back to back, each: size (u32 big-endian, counting itself), name length m (u32
// big-endian), m bytes of name, then the value data up to the item's end. Loading stops quietly
// at an item that is shorter than its own fields or runs past the atom, keeping the items before.
class VYR_API TWUZM4AAtomXtra : public TMP4Atom
{
  VYR_CLASS(TWUZM4AAtomXtra, TMP4Atom)
public:
  TWUZM4AAtomXtra(TMP4AtomID AID, TMP4AtomList* AParent);
  ~TWUZM4AAtomXtra() override;

  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  void Clear() override;
  uint32_t CalculateSize() override;

  TWUZM4AAtomXtraItems* Items = nullptr;
};

// The atom tree of a tagged file: "Xtra" atoms, at any depth, are read as such.
class VYR_API TWUZM4AContainer : public TMP4Container
{
  VYR_CLASS(TWUZM4AContainer, TMP4Container)
public:
  TMP4Atom* CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent) override;
};

// ---------------------------------------------------------------------------------------------
// Tag and container

// The one tag of the file: the item list with the "Xtra" rating.
class VYR_API TWUZTagM4A : public TWUZTag
{
  VYR_CLASS(TWUZTagM4A, TWUZTag)
public:
  // A cover image of the file other than the album art: its "data" type and its bytes.
  struct TCover
  {
    uint32_t DataType;
    RawByteString Bytes;
  };

  TWUZTagM4A();

  // The file's cover images after the first (which became the album art), in file order;
  // written back after the album art unless the tag is deleted.
  std::vector<TCover>& KeptCovers() { return FKeptCovers; }
  const std::vector<TCover>& KeptCovers() const { return FKeptCovers; }
  // The record's data and the kept covers: a tag deleted by a save has none to write back.
  void ClearData() override;

protected:
  void DoAssign(TJOVCustomFileInfo* ASource) override;

private:
  std::vector<TCover> FKeptCovers;
};

class VYR_API TWUZTagsContainerM4A : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerM4A, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerM4A)
public:
  TWUZTagsContainerM4A();
  TWUZTagsContainerM4A(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerM4A(TStream* AStream, TObject* AUserData);

  static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes{tcaCanCheckByContent}; }
  static String SupportedExts() { return L"*.m4a;*.mp4;*.m4b;*.m4r;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfLyrics, tcfChapters};
  }

  // The brands of the file type atom that the container takes (the major brand only).
  static bool IsSupported(TMP4AtomFTYP* AFileType);
  // A new tree of the stream (the caller frees it) when it loads and its file type is
  // supported; false (no tree) otherwise, load errors included.
  bool CreateContainer(TStream* AStream, TWUZM4AContainer*& ATree);

  TWUZTagM4A* Tag() const { return FTag; }

protected:
  bool DataRead(TStream* AStream) override;
  // Rebuilds "moov" in the loaded tree and writes it over its region.
  bool DataWrite(TStream* AStream) override;
  // The file changes in one step, after the new region has been built and checked.
  bool SaveNeedsBackup() const override { return false; }

private:
  TWUZTagM4A* FTag = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Field map, reader

// Item ids (as TMP4AtomID numbers) and freeform names ("----" items, case ignored) onto the
// record.
class VYR_API TWUZM4AFieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TWUZM4AFieldMap, TWUZTagFieldMap)
public:
  // The process-wide map, made on first use.
  static TWUZM4AFieldMap* Instance();
  // A freeform "Rating" value: the number divided by 20, halves to even; 0 for no number.
  static int32_t DecodeRating(const String& AValue);
  // Rating x 20 in decimal; empty for 0 or less.
  static String EncodeRating(int32_t AStars);

protected:
  void Initialize() override;
};

// What the reader and the writer share: the file, the container, the loaded tree (not owned)
// and its tracks (owned).
class VYR_API TWUZM4AFiler : public TWUZTagMappedFiler
{
  VYR_CLASS(TWUZM4AFiler, TWUZTagMappedFiler)
public:
  TWUZM4AFiler(TStream* AStream, TWUZTagsContainerM4A* AContainer, TWUZM4AContainer* ATree);
  ~TWUZM4AFiler() override;

  // Reads the stream information, the chapters, the items and the rating into the container;
  // false when the file has no audio track.
  bool Read();
  // Rebuilds "moov" and writes it, with one "free" atom of at most 100 KiB for the room left,
  // over the bytes of the old "moov" and the "free" atoms behind it. False, with the file
  // untouched, without a top-level "moov" and "mdat", and when the media behind the region
  // cannot follow a change of its size: fragments address it, or a 32-bit chunk offset would
  // leave its range.
  bool Write();

  // The text of the item's "name" child; false when it has none or it is empty.
  static bool GetFreeformName(TMP4Atom* AItem, AnsiString& AName);
  // Whether a freeform item is of the iTunes namespace, whose names the record's fields use (an
  // item without a "mean" child counts as one).
  static bool IsOwnFreeform(TMP4Atom* AItem);
  // Whether the item is a freeform item of the iTunes namespace with that name (case ignored).
  static bool IsOwnFreeformNamed(TMP4Atom* AItem, const AnsiString& AName);
  // The text of a chapter sample: a big-endian length, then the text, its encoding told by a
  // byte order mark or, without one, UTF-8 when it is valid and the ANSI code page otherwise.
  // False when the length runs past the sample.
  static bool DecodeChapterText(const uint8_t* ASample, int32_t ASize, String& AText);
  // The value of a "data" atom by the id of its item: genre numbers by name, "trkn" and "disk"
  // as "n/total", the rest as text.
  static String DecodeItemData(TMP4AtomData* AData);

  TWUZTagsContainerM4A* Container = nullptr;
  TWUZM4AContainer* Tree = nullptr;
  TMP4Tracks* Tracks = nullptr;

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;

  void ReadStreamInfo(TMP4Track* ATrack);
  void ReadChapters(TMP4Track* ATrack);
  void ReadNeroChapters(TMP4AtomCHPL* AChapters);
  void ReadTextChapters(TMP4Track* ATrack);
  void ReadTags(TMP4AtomList* AItemList);
  String ReadItemValue(TMP4Atom* AItem);
  void ReadXtra(TWUZM4AAtomXtra* AAtom);

  // Writes the items and the rating, or removes them for a deleted tag. Chapters that changed (or
  // a deleted tag) replace the file's (Nero list, chapter text tracks with their references) by a
  // Nero chapter list; unchanged ones stay as the file holds them.
  void BuildMoov(TMP4Atom* AMoov);
  // Whether the container's chapters differ from those the file holds.
  bool ChaptersChanged();
  // The first audio track, in "trak" order; none without one.
  TMP4Track* AudioTrack() const;
  void RemoveChapters(TMP4Atom* AMoov);
  void WriteTags(TMP4Atom* AMoov);
  // Whether the record holds the value that the items of one field (those of AID, else the
  // freeform items of AFreeform's name in the iTunes namespace) read into, as AScratch, a tag of
  // no other use, shows: such items stay as the file holds them.
  bool ItemsHold(TMP4AtomList* AItemList, TWUZTag* AScratch, TMP4AtomID AID, const AnsiString& AFreeform);
  void WriteXtra(TWUZM4AAtomXtra* AAtom);
  void WriteChapters(TMP4AtomCHPL* AAtom);
  // Moves by AShift every chunk offset ("stco" and "co64") that points at or behind the end of
  // the old region; false when one would leave the range of its table.
  bool AdjustChunkOffsets(TMP4Atom* AMoov, int64_t ARegionEnd, int64_t AShift);
};

class VYR_API TWUZM4AReader : public TWUZM4AFiler
{
  VYR_CLASS(TWUZM4AReader, TWUZM4AFiler)
public:
  using TWUZM4AFiler::TWUZM4AFiler;
};

class VYR_API TWUZM4AWriter : public TWUZM4AFiler
{
  VYR_CLASS(TWUZM4AWriter, TWUZM4AFiler)
public:
  using TWUZM4AFiler::TWUZM4AFiler;
};

// ---------------------------------------------------------------------------------------------
// Writer

// Edits the item list of a "moov" atom: items are appended to ItemList; a rewritten item is
// removed first, so it moves to the end, and items of other ids keep their place.
class VYR_API TWUZM4ATagsBuilder : public TObject
{
  VYR_CLASS(TWUZM4ATagsBuilder, TObject)
public:
  // Finds "udta/meta/ilst" below the atom or makes what is missing of it.
  explicit TWUZM4ATagsBuilder(TMP4Atom* AMoov);

  // One item per value (the ";" parts with ASeveralValues, else the whole text), as UTF-8.
  void AddText(TMP4AtomID AID, const String& AValue, bool ASeveralValues);
  // One freeform item per value, under the iTunes namespace.
  void AddCustom(const AnsiString& AName, const String& AValue, bool ASeveralValues);
  void AddFreeform(const AnsiString& AName, const UTF8String& AValue);
  // A new item of that id with one empty "data" atom, which is returned.
  TMP4AtomData* AddItemData(TMP4AtomID AID);
  void DeleteItems(TMP4AtomID AID);
  // Removes every freeform item of that name, ignoring ASCII case.
  void DeleteFreeform(const AnsiString& AName);
  // The genre as text items; numeric genre items go.
  void SetGenre(const String& AValue);
  // "trkn" and "disk": 0, 0, number, total (16-bit big-endian each), 0, 0; nothing when both
  // are 0 or no numbers.
  void AddPair(TMP4AtomID AID, const String& ANumber, const String& ATotal);
  void AddFlag(TMP4AtomID AID, bool AFlag);
  void AddWord(TMP4AtomID AID, int32_t AValue);
  // One "covr" item: the album art first (typed by its image format), then the kept covers.
  void SetCover(IVYRDataContainer* AAlbumArt, const std::vector<TWUZTagM4A::TCover>& AKeptCovers = {});
  // Appends "meta" with its metadata handler to the "udta" atom and returns it.
  static TMP4AtomList* CreateMeta(TMP4Atom* AUdta);
  // The "data" type of a picture: 14 for PNG, 27 for BMP, 13 (JPEG) for any other.
  static uint32_t GetCoverDataType(IVYRDataContainer* AImage);

  TMP4AtomList* ItemList = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_M4A_Initialization();
void WUZ_FileFormats_M4A_Finalization();
