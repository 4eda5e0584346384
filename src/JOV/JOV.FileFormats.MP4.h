// The atom (box) tree of MP4-family files (.m4a, .mp4, .m4b, .m4r): containers become lists of
// children, a fixed set of atoms get typed classes, every other atom keeps its content as raw
// bytes that are written back unchanged. Media data is never loaded: only the place and size of
// "mdat" are kept. Files come from outside: sizes are 64-bit, nesting stops at a depth limit and
// no count or length is trusted beyond its atom.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"

#include <initializer_list>
#include <span>
#include <vector>

// The four id bytes in file order read as a little-endian number ("moov": lowest byte 'm').
using TMP4AtomID = uint32_t;
using TMP4AtomClass = TClass;

constexpr TMP4AtomID MP4AtomID(const char (&AName)[5])
{
  return static_cast<uint32_t>(static_cast<uint8_t>(AName[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(AName[1])) << 8) |
      (static_cast<uint32_t>(static_cast<uint8_t>(AName[2])) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(AName[3])) << 24);
}

// The four characters of an id.
VYR_API AnsiString AtomGetName(TMP4AtomID AID);

class VYR_API EMP4InvalidAtomStructure : public Exception
{
  VYR_CLASS(EMP4InvalidAtomStructure, Exception)
public:
  using Exception::Exception;
  // Raises "MP4: atom %s has a wrong size (%d < %d)" when AActual < ARequired.
  static void EnsureSize(int64_t AActual, int64_t ARequired, TMP4AtomID AID);
};

class TMP4AtomList;
class TMP4Container;

class VYR_API TMP4Atom : public TObject
{
  VYR_CLASS(TMP4Atom, TObject)
public:
  TMP4Atom(TMP4AtomID AID, TMP4AtomList* AParent) : ID(AID), Parent(AParent) {}

  virtual TMP4Container* GetContainer();
  // Reads the content (what follows the 8-byte header) of AContentSize bytes.
  virtual void LoadContent(TStream* AStream, int64_t AContentSize);
  virtual void SaveContent(TStream* AStream) {}
  // Raises "MP4: unable to add child to the %s atom" unless the atom is a list.
  virtual TMP4Atom* Add(TMP4AtomID AID);
  virtual void Clear() {}
  virtual uint32_t CalculateSize() { return 8; }
  virtual bool Find(TMP4AtomID AID, TMP4Atom*& AAtom);
  // Direct children first, then each child's own search in order.
  virtual bool FindRecursive(TMP4AtomID AID, TMP4Atom*& AAtom);

  bool Find(const std::vector<TMP4AtomID>& APath, TMP4Atom*& AAtom) { return GetOrCreateCore(APath, false, AAtom); }
  // A path written in place is walked where it stands: a reader's look-ups make no vector.
  bool Find(std::initializer_list<TMP4AtomID> APath, TMP4Atom*& AAtom) { return GetOrCreateCore(APath, false, AAtom); }
  // Raises "MP4: Invalid State" when the path cannot be completed.
  TMP4Atom* GetOrCreate(const std::vector<TMP4AtomID>& APath);
  bool GetOrCreateCore(std::span<const TMP4AtomID> APath, bool ACreate, TMP4Atom*& AAtom);
  bool Delete(const std::vector<TMP4AtomID>& APath);
  // Removes the atom from its parent and frees it; true when it was there.
  bool DeleteSelf();
  // Size := CalculateSize; header, then content.
  virtual void Save(TStream* AStream);
  int32_t GetIndex();
  AnsiString GetName() const { return AtomGetName(ID); }

  TMP4AtomID ID;
  TMP4AtomList* Parent;
  int64_t Position = 0;
  // As loaded (the whole atom, header included; 64-bit for a large "mdat"); the computed size
  // after a save.
  uint64_t Size = 0;
};

class VYR_API TMP4AtomList : public TMP4Atom
{
  VYR_CLASS(TMP4AtomList, TMP4Atom)
public:
  // Atoms nested deeper than this below the root are refused.
  static constexpr int32_t MaxDepth = 64;

  TMP4AtomList(TMP4AtomID AID, TMP4AtomList* AParent);
  ~TMP4AtomList() override;

  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  TMP4Atom* Add(TMP4AtomID AID) override;
  void Clear() override;
  uint32_t CalculateSize() override;
  bool Find(TMP4AtomID AID, TMP4Atom*& AAtom) override;
  bool FindRecursive(TMP4AtomID AID, TMP4Atom*& AAtom) override;
  using TMP4Atom::Find;

  int32_t GetCount() const { return Items->Count(); }
  TMP4Atom* GetAtom(int32_t AIndex) const { return static_cast<TMP4Atom*>(Items->Items(AIndex)); }
  void Delete(int32_t AIndex) { Items->Delete(AIndex); }
  using TMP4Atom::Delete;

  TVYRObjectList* Items = nullptr;

protected:
  // Children back to back over ASpace bytes; returns their number.
  int32_t LoadChildren(TStream* AStream, int64_t ASpace);
};

// "meta" under "udta": 4 bytes of version and flags, then children.
class VYR_API TMP4AtomMeta : public TMP4AtomList
{
  VYR_CLASS(TMP4AtomMeta, TMP4AtomList)
public:
  using TMP4AtomList::TMP4AtomList;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return TMP4AtomList::CalculateSize() + 4; }

  uint32_t VersionFlags = 0;
};

// "stsd", "dref": version and flags, an entry count, then the entries as children.
class VYR_API TMP4AtomTable : public TMP4AtomList
{
  VYR_CLASS(TMP4AtomTable, TMP4AtomList)
public:
  using TMP4AtomList::TMP4AtomList;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return TMP4AtomList::CalculateSize() + 8; }

  uint32_t VersionFlags = 0;
};

class TMP4Tracks;

// The root: the top-level atoms, no header of its own.
class VYR_API TMP4Container : public TMP4AtomList
{
  VYR_CLASS(TMP4Container, TMP4AtomList)
public:
  TMP4Container() : TMP4AtomList(0, nullptr) {}

  TMP4Container* GetContainer() override { return this; }
  // Chooses the class by the id and the parent's id; descendants add their own classes.
  virtual TMP4Atom* CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent);
  // Parses from the current position to the end of the stream.
  void Load(TStream* AStream);
  // The top-level atoms only.
  void Save(TStream* AStream) override;
  uint32_t CalculateSize() override { return TMP4AtomList::CalculateSize() - 8; }
  // Drops every "free" atom, then appends one at the root that fills the space up to
  // AMaxPadding content bytes; the space left (negative: the tree is larger).
  int32_t AdjustPadding(int64_t AAvailableSpace, int64_t AMaxPadding);
  // A new list of the tracks under "moov"; the caller frees it.
  TMP4Tracks* ReadTracks();

  // The class the base factory chooses (no container needed).
  static TMP4Atom* CreateDefaultAtom(TMP4AtomID AID, TMP4AtomList* AParent);
};

class VYR_API TMP4AtomRaw : public TMP4Atom
{
  VYR_CLASS(TMP4AtomRaw, TMP4Atom)
public:
  TMP4AtomRaw(TMP4AtomID AID, TMP4AtomList* AParent);
  ~TMP4AtomRaw() override;

  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  void Clear() override;
  uint32_t CalculateSize() override { return 8 + static_cast<uint32_t>(Data->Size()); }

  TMemoryStream* Data = nullptr;
};

// "data" under a metadata item: type, locale, payload (in Data).
class VYR_API TMP4AtomData : public TMP4AtomRaw
{
  VYR_CLASS(TMP4AtomData, TMP4AtomRaw)
public:
  using TMP4AtomRaw::TMP4AtomRaw;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  void Clear() override;
  uint32_t CalculateSize() override { return TMP4AtomRaw::CalculateSize() + 8; }

  // Types 0 and 21: the first two bytes big-endian (one byte alone, 0 when empty); others: the
  // text value (DataGetAsUnicodeString) as a number, 0 when it is none.
  int32_t DataGetAsInteger();
  // Type 1: UTF-8 text; types 0 and 21: the number as text; others: empty.
  String DataGetAsUnicodeString();
  void DataSetAs(uint32_t AType, const void* ABytes, int32_t ACount);
  void DataSetAsAnsiString(const AnsiString& AText);
  void DataSetAsUnicodeString(const String& AText);
  void DataSetAsByte(uint8_t AValue);
  void DataSetAsWord(uint16_t AValue);
  void DataSetAsRaw(const void* ABytes, int32_t ACount);

  uint32_t DataType = 0;
  uint32_t Locale = 0;
};

class VYR_API TMP4AtomFTYP : public TMP4AtomRaw
{
  VYR_CLASS(TMP4AtomFTYP, TMP4AtomRaw)
public:
  using TMP4AtomRaw::TMP4AtomRaw;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  void Clear() override;
  uint32_t CalculateSize() override { return TMP4AtomRaw::CalculateSize() + 4; }

  TMP4AtomID MajorBrand = 0;
};

// "mean", "name": version and flags, then 8-bit text.
class VYR_API TMP4AtomName : public TMP4Atom
{
  VYR_CLASS(TMP4AtomName, TMP4Atom)
public:
  using TMP4Atom::TMP4Atom;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return 12 + static_cast<uint32_t>(Value.size()); }

  uint32_t VersionFlags = 0;
  AnsiString Value;
};

class VYR_API TMP4AtomFree : public TMP4Atom
{
  VYR_CLASS(TMP4AtomFree, TMP4Atom)
public:
  using TMP4Atom::TMP4Atom;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return 8 + FreeSize; }

  uint32_t FreeSize = 0;
};

// The media data: never loaded, never saved.
class VYR_API TMP4AtomMDAT : public TMP4Atom
{
  VYR_CLASS(TMP4AtomMDAT, TMP4Atom)
public:
  using TMP4Atom::TMP4Atom;
  void LoadContent(TStream*, int64_t) override {}
  // Raises EInvalidOperation "MP4: MDAT does not store the data".
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return static_cast<uint32_t>(Size); }
};

// Chunk offsets ("stco").
class VYR_API TMP4AtomSTCO : public TMP4Atom
{
  VYR_CLASS(TMP4AtomSTCO, TMP4Atom)
public:
  using TMP4Atom::TMP4Atom;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  uint32_t CalculateSize() override { return 16 + 4 * static_cast<uint32_t>(Offsets.size()); }
  // Adds ADelta to every offset (modulo 2^32); the number of offsets.
  int32_t AdjustOffsets(int32_t ADelta);

  uint32_t VersionFlags = 0;
  std::vector<uint32_t> Offsets;
};

// The chapter list ("chpl"): titles (UTF-8) with start times in seconds.
class VYR_API TMP4AtomCHPL : public TMP4Atom
{
  VYR_CLASS(TMP4AtomCHPL, TMP4Atom)
public:
  // The count is stored in one byte: more chapters are not written.
  static constexpr int32_t MaxChapters = 255;
  static constexpr size_t MaxTitleLength = 255;

  struct TEntry
  {
    UTF8String Title;
    float Time;
  };

  using TMP4Atom::TMP4Atom;
  void LoadContent(TStream* AStream, int64_t AContentSize) override;
  void SaveContent(TStream* AStream) override;
  void Clear() override { Entries.clear(); }
  uint32_t CalculateSize() override;

  // A title longer than 255 UTF-8 bytes is cut after its last whole character that fits.
  void Add(const String& ATitle, double ASeconds);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  String GetName(int32_t AIndex) const;
  double GetTime(int32_t AIndex) const { return Entries.at(AIndex).Time; }

  std::vector<TEntry> Entries;

private:
  int32_t SavedCount() const { return GetCount() < MaxChapters ? GetCount() : MaxChapters; }
};

// ---------------------------------------------------------------------------------------------
// Tracks

enum TMP4TrackType { ttUnknown, ttAudio, ttText, ttVideo };

// One "trak" atom: handler, codec, audio format, time scale and chapter reference. The atom
// tree must outlive the track.
class VYR_API TMP4Track : public TObject
{
  VYR_CLASS(TMP4Track, TObject)
public:
  explicit TMP4Track(TMP4Atom* ATrackAtom);

  // False when the path does not exist below the track; raises "TMP4Track.GetAtom" when the
  // atom is not of AClass (or a descendant).
  bool GetAtom(std::span<const TMP4AtomID> APath, TMP4AtomClass AClass, TMP4Atom*& AAtom);
  bool GetAtom(std::initializer_list<TMP4AtomID> APath, TMP4AtomClass AClass, TMP4Atom*& AAtom)
  {
    return GetAtom(std::span<const TMP4AtomID>(APath), AClass, AAtom);
  }

  void ReadTKHD(TStream* AStream);
  void ReadCHAP(TStream* AStream);
  void ReadHDLR(TStream* AStream);
  void ReadMDHD(TStream* AStream);
  void ReadSTSD(TMP4AtomTable* ATable);
  // The elementary stream descriptor, from the version and flags on.
  void ReadESDS(TStream* AStream);
  void ReadALAC(TMemoryStream* AContent);
  // Version 1: 64 bits, else 32.
  static uint64_t ReadSize(TStream* AStream, uint8_t AVersion);

  TMP4Atom* TrackAtom;
  uint32_t TrackID = 0;
  TMP4TrackType TrackType = ttUnknown;
  String Codec;
  int32_t Channels = 0;
  int32_t SampleSize = 0;
  int32_t BitsPerSample = 0;
  int32_t SampleRate = 0;
  int64_t Duration = 0;
  int32_t AverageBitrate = 0;
  bool IsSBR = false;
  uint32_t ChapterTrackID = 0;
};

// Owns its tracks, in the order of the "trak" atoms.
class VYR_API TMP4Tracks : public TVYRObjectList
{
  VYR_CLASS(TMP4Tracks, TVYRObjectList)
public:
  TMP4Tracks() : TVYRObjectList(true) {}
  TMP4Track* Items(int32_t AIndex) const { return static_cast<TMP4Track*>(TVYRObjectList::Items(AIndex)); }
};

// Names of sample entry codes.
class VYR_API TMP4Codecs
{
public:
  // A listed code's name; any other code in upper case ("fLaC": "FLAC").
  static String GetDescription(const AnsiString& ACode);
};

using TMP4SampleID = uint32_t;

// The sample index of one track: the sample at a time, its start and duration, its bytes.
class VYR_API TMP4TrackSeekTable : public TObject
{
  VYR_CLASS(TMP4TrackSeekTable, TObject)
public:
  struct TSTSCEntry
  {
    uint32_t FirstChunk;
    uint32_t FirstSample;
    uint32_t SampleDescriptionIndex;
    uint32_t SamplesPerChunk;
  };
  struct TSTTSEntry
  {
    uint32_t SampleCount;
    uint32_t SampleDelta;
  };

  explicit TMP4TrackSeekTable(TMP4Track* ATrack);

  int32_t GetNumOfSamples() const { return static_cast<int32_t>(SampleSizes.size()); }
  // 0 without time runs; one past the last sample for a time at or beyond the end.
  TMP4SampleID GetSampleId(int64_t ATime, bool ASyncOnly);
  void GetSampleTimes(TMP4SampleID ASample, int64_t& AStart, int64_t& ADuration);
  // Reads the sample's bytes into ABuffer (a malloc block the caller frees), growing it and
  // ACapacity when it is too small.
  void ReadSample(TStream* AStream, TMP4SampleID ASample, void*& ABuffer, int32_t& ACapacity);

  int64_t GetSamplePlacement(TMP4SampleID ASample);
  // The file offset of a chunk (counted from 0): from "stco", or from "co64" when the track
  // keeps 64-bit offsets.
  int64_t GetChunkOffset(uint64_t AChunk);
  uint32_t GetSampleSize(TMP4SampleID ASample);
  int32_t GetSampleSTSCIndex(TMP4SampleID ASample);
  TMP4SampleID GetNextSyncSample(TMP4SampleID ASample);

  TMP4Track* Track;
  std::vector<TMP4SampleID> SyncSamples;
  std::vector<TSTSCEntry> ChunkRuns;
  std::vector<uint32_t> SampleSizes;
  uint32_t FixedSampleSize = 0;
  int32_t BytesPerUnit = 1;
  std::vector<TSTTSEntry> TimeRuns;

protected:
  // Raises "TMP4TrackSeekTable" when ACondition is false.
  void Check(bool ACondition);
  void Initialize();
  void ReadSTSS(TStream* AStream);
  void ReadSTSC(TStream* AStream);
  void ReadSTSZ(TStream* AStream);
  void ReadSTTS(TStream* AStream);

private:
  // The count of a table of AEntrySize-byte entries, refused when they pass the stream's end.
  uint32_t ReadCount(TStream* AStream, int64_t AEntrySize);
};
