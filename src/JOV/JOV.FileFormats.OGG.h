// Ogg bitstreams (pages of RFC 3533) for the tag library: reading pages with resynchronisation,
// the chain of logical streams in a file, rewriting a run of pages with renumbering of the pages
// behind it, and the "CHAPTERnnn" convention Ogg files keep in their comments. Codecs come from
// descendants: they recognise their identification page and find their header packets.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"
#include "JOV.AudioTypes.h"
#include "JOV.FileInfo.h"

#include <vector>

// The capture pattern of every page.
extern VYR_API const char sOggPageID[5];

#pragma pack(push, 1)
// The page header as stored (little-endian numbers), followed by the segment table.
struct TOggPageHeader
{
  char ID[4];               // "OggS"
  uint8_t StreamVersion;
  uint8_t HeaderType;       // OggPageContinued, OggPageFirst, OggPageLast
  int64_t GranulePosition;
  uint32_t SerialNumber;
  uint32_t PageNumber;
  uint32_t Checksum;
  uint8_t SegmentCount;
};
#pragma pack(pop)
static_assert(sizeof(TOggPageHeader) == 27);

// Header type flags.
constexpr uint8_t OggPageContinued = 1;
constexpr uint8_t OggPageFirst = 2;
constexpr uint8_t OggPageLast = 4;

// One reusable page: the header read last (or built) with its segment table and data.
class VYR_API TJOVOggPage : public TObject
{
  VYR_CLASS(TJOVOggPage, TObject)
public:
  static constexpr int32_t BufferSize = 65535;
  // The most data Construct puts into one page (200 lacing values of 255).
  static constexpr int32_t MaxConstructSize = 51000;

  TJOVOggPage();
  ~TJOVOggPage() override;

  // Reads a header and its segment table at the stream's position (short reads leave zeros);
  // true when it begins with the capture pattern. Version and checksum are not checked.
  bool ReadHeader(TStream* AStream);
  // Fills the page from the next bytes of a packet stream (at most MaxConstructSize): lacing
  // values of 255 and one for the rest; with ATerminate, a packet that ends here on a value of
  // 255 gets a closing 0. False when the source is exhausted. Version, granule position and
  // serial number stay as they were.
  bool Construct(TStream* ASource, uint32_t ASequenceNumber, bool AContinued, bool ATerminate);
  // The serialised page with its checksum, positioned at 0; the caller frees it.
  TMemoryStream* Build();
  // Build's bytes at APosition (negative: the current position).
  void BuildTo(TStream* AStream, int64_t APosition);

  int64_t GetDataPosition() const { return FPosition + sizeof(TOggPageHeader) + FHeader.SegmentCount; }
  int64_t GetEndPosition() const { return GetDataPosition() + FDataSize; }
  // Header, segment table and data.
  uint32_t GetLength() const { return sizeof(TOggPageHeader) + FHeader.SegmentCount + FDataSize; }
  bool IsValid() const;
  // The offsets inside the data where packets begin; the first bytes of a continued page end a
  // packet of an earlier page and do not count.
  std::vector<int32_t> GetPacketStarts() const;
  // Whether the data holds APrefix at AOffset.
  bool DataStartsWith(int32_t AOffset, const char* APrefix, int32_t ALength) const;

  uint8_t* Data() const { return FData; }
  uint16_t DataSize() const { return FDataSize; }
  TOggPageHeader& Header() { return FHeader; }
  const TOggPageHeader& Header() const { return FHeader; }
  uint8_t* Segments() { return FSegments; }
  const uint8_t* Segments() const { return FSegments; }
  int64_t Position() const { return FPosition; }

private:
  uint8_t* FData = nullptr;
  uint16_t FDataSize = 0;
  TOggPageHeader FHeader{};
  uint8_t FSegments[255]{};
  int64_t FPosition = 0;
};

// Pages of a stream the caller owns. A stream that knows its track's serial number
// (SetTrackSerialNumber) sees only that logical stream's pages: pages of other streams of a
// multiplexed file are stepped over by every read, so they are never unpacked or renumbered.
class VYR_API TJOVOggStream : public TObject
{
  VYR_CLASS(TJOVOggStream, TObject)
public:
  // The window of the capture-pattern search and a quarter of the last-page search.
  static constexpr int32_t SyncWindow = 65535;
  // The first, short window of the last-page search.
  static constexpr int32_t LastPageProbe = 16384;

  explicit TJOVOggStream(TStream* AStream);
  ~TJOVOggStream() override;

  // Reads the page at the position (with AResync, the next page found within SyncWindow
  // bytes); a page whose data runs past the end of the stream is no page. With AReadData the
  // data is read too. The stream is left at the page's end.
  bool ReadNextPage(bool AResync, bool AReadData);
  void SeekTo(int64_t APosition);
  // Makes the last page of the logical stream the current page, looking for it within the
  // last LastPageProbe bytes first, then within the last 2 * SyncWindow bytes, then from the
  // position on.
  void SeekToLastPage();
  // The page data between two offsets; the caller frees the stream, which is positioned at its
  // end.
  TMemoryStream* UnpackData(int64_t AFrom, int64_t ATo);
  // Replaces the pages from AFrom up to ATo with pages of APacket (and ATail, which continues
  // into the next page unless ATerminateTail), renumbers the pages behind them and shifts the
  // rest of the stream. Pages of other logical streams inside the range are kept, behind the
  // new ones. Raises "Synchronization Error at %s.%s" when no page starts at AFrom.
  void ReplaceData(int64_t AFrom, int64_t ATo, TStream* APacket, TStream* ATail, bool ATerminateTail = false);

  TJOVOggPage* Page() const { return FPage; }
  TStream* Stream() const { return FStream; }
  uint32_t SerialNumber() const { return FSerialNumber; }
  int64_t StreamSize() const { return FStreamSize; }
  void SetTrackSerialNumber(uint32_t ASerialNumber);
  bool HasTrackSerialNumber() const { return FHasTrackSerial; }
  // True once a read with AResync stepped over a capture pattern whose page was refused (its
  // lacing ran past the end of the stream).
  bool SteppedOverDamage() const { return FSteppedOverDamage; }

private:
  bool ReadPage(bool AResync, bool AReadData);
  bool IsOtherStream() const { return FHasTrackSerial && FPage->Header().SerialNumber != FTrackSerial; }

  TJOVOggPage* FPage = nullptr;
  TStream* FStream;
  // The serial number of the last first page read.
  uint32_t FSerialNumber = 0;
  int64_t FStreamSize;
  uint32_t FTrackSerial = 0;
  bool FHasTrackSerial = false;
  bool FSteppedOverDamage = false;
};

class TJOVOggContainer;

// One logical stream of a file; codecs derive from it.
class VYR_API TJOVOggTrack : public TObject
{
  VYR_CLASS(TJOVOggTrack, TObject)
public:
  explicit TJOVOggTrack(TJOVOggContainer* AContainer);
  // Makes the file tag (CreateFileTag reaches the codec's override only now).
  void AfterConstruction() override;
  ~TJOVOggTrack() override;

  // Opens the file for reading, others may read and write.
  bool LoadFromFile(const String& AFileName, int64_t APosition);
  // Reads the track whose first page is at APosition; the stream is left just past its last
  // page.
  bool LoadFromStream(TStream* AStream, int64_t APosition);
  void UpdateTrackEndInfo(TJOVOggPage* APage);

  TJOVChapters* GetChapters();
  int32_t GetIndex() const;
  bool GetValid() const { return FStartPosition < FEndPosition; }

  TJOVOggContainer* Container() const { return FContainer; }
  TJOVFileInfo* FileTag() const { return FFileTag; }
  int32_t ChannelCount() const { return FChannelCount; }
  int64_t EndPosition() const { return FEndPosition; }
  int64_t GranulePosition() const { return FGranulePosition; }
  int32_t SampleRate() const { return FSampleRate; }
  int64_t StartPosition() const { return FStartPosition; }
  // The serial number of the identification page.
  uint32_t SerialNumber() const { return FSerialNumber; }
  // True when reading stepped over a refused page before the last page of the header packets.
  // A page skipped there because its lacing ran past the file's end may read as whole once the
  // save changes the file, and would then hide the new header pages: such a file's tags are not
  // written.
  bool HeadersDamaged() const { return FHeadersDamaged; }

  // True while the pages still belong to the header packets.
  virtual bool CheckPageContent(TJOVOggStream* AStream) = 0;
  virtual TJOVFileInfo* CreateFileTag();
  virtual int64_t GetStreamSize();
  // True when the page at the stream's position is the codec's first page.
  virtual bool ReadHeader(TJOVOggStream* AStream) = 0;
  // Stream information of the file tag; codecs read their comments first.
  virtual void ReadTag(TJOVOggStream* AStream);
  virtual void Reset();

protected:
  TJOVChapters* FChapters = nullptr;
  TJOVOggContainer* FContainer;
  TJOVFileInfo* FFileTag = nullptr;
  int32_t FChannelCount = 0;
  int64_t FEndPosition = 0;
  int64_t FGranulePosition = 0;
  int32_t FSampleRate = 0;
  int64_t FStartPosition = 0;
  uint32_t FSerialNumber = 0;
  bool FHeadersDamaged = false;
};

// The logical streams of a file, chained one after the other; owns its tracks.
class VYR_API TJOVOggContainer : public TObject
{
  VYR_CLASS(TJOVOggContainer, TObject)
public:
  TJOVOggContainer();
  ~TJOVOggContainer() override;

  void LoadFromFile(const String& AFileName);
  void LoadFromStream(TStream* AStream);
  void Clear();
  TJOVOggTrack* GetTrack(int32_t AIndex) const { return static_cast<TJOVOggTrack*>(FTracks->Items(AIndex)); }
  int32_t GetTrackCount() const { return FTracks->Count(); }
  TVYRObjectList* Tracks() const { return FTracks; }

protected:
  // A new track of the codec, owned by nobody yet.
  virtual TJOVOggTrack* AddTrack() = 0;

private:
  TVYRObjectList* FTracks = nullptr;
};

// The class constants of TJOVOggChapters (not exported: constants of an exported class would be
// imported by their users).
struct TJOVOggChaptersConstants
{
  static constexpr const char* ChapterPrefix = "CHAPTER";
  static constexpr const wchar_t* TimeDelimiter = L"-->";
};

// Chapters in comments: "CHAPTER000" = "00:01:05.500-->00:01:35.250", "CHAPTER000NAME" = the
// caption, both UTF-8.
class VYR_API TJOVOggChapters : public TJOVOggChaptersConstants
{
public:
  // From CHAPTER000 (or CHAPTER001 when there is no CHAPTER000) up to the first missing
  // number; an open last chapter ends with the track.
  static void Load(TJOVChapters* AChapters, TJOVFileInfo* AInfo);
  // Nothing when the fields already hold these chapters. Otherwise removes the fields the
  // chapters are written to ("CHAPTER", three or more digits, optionally "NAME", any case; other
  // tools' fields such as CHAPTER001URL or CHAPTERS stay), then writes the chapters from
  // CHAPTER000 on.
  static void Save(TJOVFileInfo* AInfo, TJOVChapters* AChapters);
  // Whether the name is one of the fields Save writes (CHAPTERnnn, CHAPTERnnnNAME).
  static bool IsChapterFieldName(const AnsiString& AName);
  static String EncodeTimeData(double AStart, double AFinish);
  // Without "-->" the finish is -1; the result tells whether the start was read.
  static bool DecodeTimeData(const String& AText, double& AStart, double& AFinish);
  static bool FindChapterInfo(TJOVFileInfo* AInfo, int32_t AIndex, String& ATimeData, String& AName);
  static AnsiString MakeFieldName(int32_t AIndex);
};
