// The track metadata record of the whole system: 26 texts, numbers, the file's name, size and
// dates, the stream information, album art and custom fields, with validation of the texts set
// one by one, field-by-field merging, one change listener and a compact stream form. Around it:
// the chapter list and its side file, the counted keeper that hands a record to plug-ins, the
// record of the playing track and the display-title helpers.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "VYR.Classes.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Classes.Collections.h"
#include "JOV.AudioTypes.h"

class TJOVCustomFileInfo;
class TJOVFileInfo;

// Supplies the creation and last-write dates of a file (0 when unknown).
using TJOVGetFileDateProc = void (*)(const String& AFileName, TDateTime& ACreation, TDateTime& AModification);

// The hook every record asks for file dates; the module's start-up installs the default, which
// reads the file's directory entry. The host may replace it.
extern VYR_API TJOVGetFileDateProc FGetFileDateProc;

// ---------------------------------------------------------------------------------------------
// Custom fields: name and value pairs that no text field covers, as the tag format stores them.

class VYR_API TJOVFileInfoCustomField : public TObject
{
  VYR_CLASS(TJOVFileInfoCustomField, TObject)
public:
  TJOVFileInfoCustomField(const AnsiString& AName, const AnsiString& AValue) : FName(AName), FValue(AValue) {}

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& AValue) { FName = AValue; }
  const AnsiString& Value() const { return FValue; }
  void SetValue(const AnsiString& AValue) { FValue = AValue; }

private:
  AnsiString FName;
  AnsiString FValue;
};

// Owns its fields. Several fields may share a name; the lookups by name find the last one,
// ignoring case.
class VYR_API TJOVFileInfoCustomFields : public TVYRObjectList
{
  VYR_CLASS(TJOVFileInfoCustomFields, TVYRObjectList)
public:
  TJOVFileInfoCustomFields() : TVYRObjectList(true) {}

  using TVYRObjectList::Add;
  using TVYRObjectList::IndexOf;
  using TVYRObjectList::Remove;

  // Appends a field, also when one of that name exists.
  TJOVFileInfoCustomField* Add(const AnsiString& AName, const AnsiString& AValue);
  // Replaces the fields with copies of ASource's (nil: empties the list).
  void Assign(TJOVFileInfoCustomFields* ASource);
  bool Find(const AnsiString& AName, TJOVFileInfoCustomField*& AField) const;
  int32_t IndexOf(const AnsiString& AName) const;
  // The value of the last field of that name; empty when there is none.
  AnsiString GetValue(const AnsiString& AName) const;
  // Deletes the last field of that name, if any.
  void Remove(const AnsiString& AName);
  TJOVFileInfoCustomField* GetItem(int32_t AIndex) const { return static_cast<TJOVFileInfoCustomField*>(Items(AIndex)); }
};

// Track and disc texts: a number, optionally "/" and the count ("3/12").
class VYR_API TJOVFileInfoTrackNumbersHelper
{
public:
  // The text before the first "/" and after it (the whole text and nothing without a "/").
  static void Split(const String& AText, String& ANumber, String& ATotal);
  static String GetNumber(const String& AText);
  static String GetTotal(const String& AText);
  // The number alone when the total is empty or the number holds a "/" already, otherwise
  // number, "/" and total.
  static String Join(const String& ANumber, const String& ATotal);
  static String SetNumber(const String& AText, const String& ANumber) { return Join(ANumber, GetTotal(AText)); }
  static String SetTotal(const String& AText, const String& ATotal) { return Join(GetNumber(AText), ATotal); }
};

// ---------------------------------------------------------------------------------------------
// The record

// The text fields of a record, by index.
enum TJOVFileInfoField : int32_t
{
  fifAlbum, fifAlbumArtist, fifArtist, fifComment, fifComposer, fifCopyright, fifDate, fifEncodedBy, fifGenre,
  fifCueSheet, fifLink, fifLyrics, fifTitle, fifTrack, fifDisk, fifPublisher, fifAlbumGain, fifAlbumPeak,
  fifTrackGain, fifTrackPeak, fifMood, fifISRC, fifCatalog, fifLyricist, fifConductor, fifKey
};

// A text property over one text field: Name() and SetName(value).
#define JOV_FILEINFO_TEXT(Name)                                         \
  String Name() const { return FStrings[fif##Name]; }                   \
  void Set##Name(const String& AValue) { SetString(fif##Name, AValue); }

class VYR_API TJOVCustomFileInfo : public TVYRUnknownObject
{
  VYR_CLASS(TJOVCustomFileInfo, TVYRUnknownObject)
public:
  static constexpr int32_t FieldCount = 26;
  // Flags of the record; the other bits are free for its users.
  static constexpr uint16_t RawAssignmentFlag = 1; // texts are stored unvalidated, names unexpanded
  static constexpr uint16_t ChangePendingFlag = 2;

  TJOVCustomFileInfo();
  // Raises the update lock: a record sends nothing while it goes.
  void BeforeDestruction() override;

  // A new record of this class (through the virtual constructor) with this record's values.
  virtual TJOVCustomFileInfo* Clone();

  // Copies everything from ASource in one change, texts unvalidated; nil clears the record.
  void Assign(TJOVCustomFileInfo* ASource);
  // Fills what this record lacks from ASource; with APreferBetterText a text may also replace
  // one of less worth (see DoMerge). One change.
  void Merge(TJOVCustomFileInfo* ASource, bool APreferBetterText);
  // Merge for a source about to be freed: the texts this record takes move out of ASource
  // instead of being copied (ASource lacks them afterwards).
  void MergeTaking(TJOVCustomFileInfo* ASource, bool APreferBetterText);
  // Keeps only what this record shares with ASource. One change.
  void Generalize(TJOVCustomFileInfo* ASource);
  // Resets the stream information, the size and the data (ClearData), then reports the change;
  // the file name stays.
  virtual void Clear();
  // The rating, the BPM and the texts.
  virtual void ClearData();
  virtual bool IsEmpty();
  // A tag whose texts come from a single-byte code page answers true: its texts are then only
  // second choice in a merge.
  virtual bool IsAnsiSourceEncoding();
  virtual String LiveArtist();
  virtual String LiveTitle();

  // Change notification: Changed reports at once, or at the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  // Ends one level and drops the pending change.
  void CancelUpdate();
  void Changed();

  // The stream form (without the file name, the dates and the flags).
  virtual void DoReadData(TStream* AStream);
  virtual void DoWriteData(TStream* AStream);

  // Texts by index (0 to FieldCount - 1); setting validates unless the raw-assignment flag is on.
  String GetString(int32_t AIndex) const;
  void SetString(int32_t AIndex, const String& AValue);
  void SetString(int32_t AIndex, String&& AValue);

  JOV_FILEINFO_TEXT(Album)
  JOV_FILEINFO_TEXT(AlbumArtist)
  JOV_FILEINFO_TEXT(Artist)
  JOV_FILEINFO_TEXT(Comment)
  JOV_FILEINFO_TEXT(Composer)
  JOV_FILEINFO_TEXT(Copyright)
  JOV_FILEINFO_TEXT(Date)
  JOV_FILEINFO_TEXT(EncodedBy)
  JOV_FILEINFO_TEXT(Genre)
  JOV_FILEINFO_TEXT(CueSheet)
  JOV_FILEINFO_TEXT(Link)
  JOV_FILEINFO_TEXT(Lyrics)
  JOV_FILEINFO_TEXT(Title)
  JOV_FILEINFO_TEXT(Track)
  JOV_FILEINFO_TEXT(Disk)
  JOV_FILEINFO_TEXT(Publisher)
  JOV_FILEINFO_TEXT(AlbumGain)
  JOV_FILEINFO_TEXT(AlbumPeak)
  JOV_FILEINFO_TEXT(TrackGain)
  JOV_FILEINFO_TEXT(TrackPeak)
  JOV_FILEINFO_TEXT(Mood)
  JOV_FILEINFO_TEXT(ISRC)
  JOV_FILEINFO_TEXT(Catalog)
  JOV_FILEINFO_TEXT(Lyricist)
  JOV_FILEINFO_TEXT(Conductor)
  JOV_FILEINFO_TEXT(Key)

  // The parts of Track and Disk; setting one keeps the other.
  String TrackNumber() const;
  void SetTrackNumber(const String& AValue);
  String TrackTotal() const;
  void SetTrackTotal(const String& AValue);
  String DiskNumber() const;
  void SetDiskNumber(const String& AValue);
  String DiskTotal() const;
  void SetDiskTotal(const String& AValue);

  // Replay gain as numbers: AIndex is fifAlbumGain, fifAlbumPeak, fifTrackGain or fifTrackPeak.
  float GetReplayGainValue(int32_t AIndex) const;
  void SetReplayGainValue(int32_t AIndex, float AValue);
  void SetReplayGainPeak(int32_t AIndex, float AValue);
  float AlbumGainAsSingle() const { return GetReplayGainValue(fifAlbumGain); }
  void SetAlbumGainAsSingle(float AValue) { SetReplayGainValue(fifAlbumGain, AValue); }
  float AlbumPeakAsSingle() const { return GetReplayGainValue(fifAlbumPeak); }
  void SetAlbumPeakAsSingle(float AValue) { SetReplayGainPeak(fifAlbumPeak, AValue); }
  float TrackGainAsSingle() const { return GetReplayGainValue(fifTrackGain); }
  void SetTrackGainAsSingle(float AValue) { SetReplayGainValue(fifTrackGain, AValue); }
  float TrackPeakAsSingle() const { return GetReplayGainValue(fifTrackPeak); }
  void SetTrackPeakAsSingle(float AValue) { SetReplayGainPeak(fifTrackPeak, AValue); }

  int16_t BPM() const { return FBPM; }
  // Negative values store 0.
  void SetBPM(int16_t AValue);
  int16_t Rating() const { return FRating; }
  // Stored as it is, without a notification.
  void SetRating(int16_t AValue) { FRating = AValue; }

  uint16_t Flags() const { return FFlags; }
  // True when any of the flag's bits is set.
  bool GetFlag(uint16_t AFlag) const { return (FFlags & AFlag) != 0; }
  void SetFlag(uint16_t AFlag, bool AValue);

  const String& FileName() const { return FFileName; }
  // Expanded and trimmed unless the raw-assignment flag is on; forgets the cached dates.
  void SetFileName(const String& AValue);
  int64_t FileSize() const { return FFileSize; }
  void SetFileSize(int64_t AValue);
  // 0 creation, 1 modification: read through FGetFileDateProc once, then cached until the file
  // name changes.
  TDateTime GetFileDate(int32_t AIndex);
  TDateTime FileDateOfCreation() { return GetFileDate(0); }
  TDateTime FileDateOfModification() { return GetFileDate(1); }
  // True while the dates have not been read (or were forgotten).
  bool FileDatesUnread() const { return FFileDates[0] < 0; }

  TJOVStreamInfo& StreamInfo() { return FStreamInfo; }
  const TJOVStreamInfo& StreamInfo() const { return FStreamInfo; }
  void SetStreamInfo(const TJOVStreamInfo& AValue) { FStreamInfo = AValue; }
  // The stream's duration in seconds.
  float Duration() const { return FStreamInfo.Duration / 1000.0f; }

  // The names the field maps look the values up by.
  VYR_PUBLISHED(TJOVCustomFileInfo)

protected:
  // Steps of the whole-record operations, run inside one update.
  virtual void DoAssign(TJOVCustomFileInfo* ASource);
  virtual void DoChanged();
  virtual void DoFileNameChanged();
  virtual void DoGeneralize(TJOVCustomFileInfo* ASource);
  virtual void DoGetFileDate(TDateTime& ACreation, TDateTime& AModification);
  virtual void DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText);
  // Normalises a text before it is stored: control blanks, trimming, length limits and the
  // replay-gain forms.
  virtual void DoValidateString(int32_t AIndex, String& AValue);
  virtual void DoFlagChanged(uint16_t AFlag);

  String FStrings[FieldCount];

private:
  // Validates AValue (unless the raw-assignment flag is on) and stores it.
  void StoreString(int32_t AIndex, String& AValue);
  // Merge and MergeTaking: ATakeTexts moves the texts taken out of ASource.
  void MergeFrom(TJOVCustomFileInfo* ASource, bool APreferBetterText, bool ATakeTexts);

  int16_t FBPM = 0;
  int16_t FRating = 0;
  uint16_t FFlags = 0;
  int16_t FUpdateLockCount = 0;
  // Set while MergeTaking runs.
  bool FTakingTexts = false;
  TDateTime FFileDates[2] = {-1.0, -1.0};
  int64_t FFileSize = 0;
  String FFileName;
  TJOVStreamInfo FStreamInfo;
};

#undef JOV_FILEINFO_TEXT

class VYR_API TJOVFileInfo : public TJOVCustomFileInfo
{
  VYR_CLASS(TJOVFileInfo, TJOVCustomFileInfo)
public:
  TJOVFileInfo();
  ~TJOVFileInfo() override;

  void ClearData() override;
  bool IsEmpty() override;
  void DoReadData(TStream* AStream) override;
  void DoWriteData(TStream* AStream) override;

  // The picture's bytes (an encoded image file), shared by reference; nil when there is none.
  IVYRDataContainer* AlbumArt() const { return FAlbumArt.Get(); }
  void SetAlbumArt(IVYRDataContainer* AValue);
  void ClearAlbumArt() { SetAlbumArt(nullptr); }
  TJOVFileInfoCustomFields* CustomFields() const { return FCustomFields; }
  bool PartOfCompilation() const { return FPartOfCompilation; }
  void SetPartOfCompilation(bool AValue);

  VYR_PUBLISHED(TJOVFileInfo)
public:

  // Called for every change (at the last EndUpdate inside an update).
  TNotifyEvent OnChanged;

protected:
  void DoAssign(TJOVCustomFileInfo* ASource) override;
  void DoChanged() override;
  void DoGeneralize(TJOVCustomFileInfo* ASource) override;
  void DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText) override;

private:
  TComPtr<IVYRDataContainer> FAlbumArt;
  TJOVFileInfoCustomFields* FCustomFields = nullptr;
  bool FPartOfCompilation = false;
};

// The record of the playing track: seven texts and two numbers more, whose meaning belongs to
// the host. They are copied, merged and cleared with the record but not stored in its stream
// form.
class VYR_API TJOVPlayingFileInfo : public TJOVFileInfo
{
  VYR_CLASS(TJOVPlayingFileInfo, TJOVFileInfo)
public:
  static constexpr int32_t DataCount = 7;
  static constexpr int32_t NumberCount = 2;

  // Texts 0 to 6; setting a different text is a change.
  String GetData(int32_t AIndex) const;
  void SetData(int32_t AIndex, const String& AValue);
  // Numbers 0 and 1: -1 when unset (0 until the first Clear).
  int32_t GetNumber(int32_t AIndex) const;
  void SetNumber(int32_t AIndex, int32_t AValue);

  void Clear() override;

protected:
  void DoAssign(TJOVCustomFileInfo* ASource) override;
  void DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText) override;

private:
  String FData[DataCount];
  int32_t FNumbers[NumberCount] = {0, 0};
};

// ---------------------------------------------------------------------------------------------
// Chapters

class TJOVChapters;

class VYR_API TJOVChapter : public TObject
{
  VYR_CLASS(TJOVChapter, TObject)
public:
  TJOVChapter(TJOVChapters* AOwner, const String& ACaption, double AStart, double AFinish);

  // The same start and finish (within the default tolerance) and caption, case ignored.
  bool Equals(const TObject* AObj) const override;
  int32_t GetIndex() const;

  TJOVChapters* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue) { FCaption = AValue; }
  // Seconds; the finish is -1 while the chapter is open.
  double Start() const { return FStart; }
  void SetStart(double AValue) { FStart = AValue; }
  double Finish() const { return FFinish; }
  void SetFinish(double AValue) { FFinish = AValue; }

private:
  TJOVChapters* FOwner;
  double FFinish;
  double FStart;
  String FCaption;
};

// The chapters of a track in the order they were added; owns them. The side file of a track
// (its name with the extension ".chapters.txt") holds one "hh:mm:ss.zzz caption" line per
// chapter in UTF-8.
class VYR_API TJOVChapters : public TVYRObjectListOf<TJOVChapter>
{
  VYR_TEMPLATE_CLASS(TJOVChapters, TVYRObjectListOf<TJOVChapter>, L"TJOVChapters")
public:
  TJOVChapters() : TVYRObjectListOf<TJOVChapter>(true) {}

  using TVYRObjectListOf<TJOVChapter>::Add;
  // Appends an open chapter.
  int32_t Add(const String& ACaption, double AStart) { return Add(ACaption, AStart, -1); }
  // An open last chapter ends where the new one starts.
  int32_t Add(const String& ACaption, double AStart, double AFinish);
  // Copies the chapters through Add (nil: empties the list).
  void Assign(TJOVChapters* ASource);
  bool Equals(const TObject* AObj) const override;
  // The same chapters as another list to the millisecond, captions with their case: a save
  // that finds them so leaves the file's own chapter data as it is.
  bool SameAs(const TJOVChapters* AOther) const;
  // Closes an open last chapter at ASeconds (the track's duration); otherwise nothing changes.
  void UpdateTimeOfLastTrackIfNecessary(double ASeconds);

  // The side file name of an audio file, and whether it exists.
  static bool FindForFileName(const String& AFileName, String& AChaptersFileName);
  // Lines without a blank or with no time before it are skipped; a file that cannot be read
  // leaves the list empty.
  void LoadFromFile(const String& AFileName);
  // False when the file cannot be created or written.
  bool SaveToFile(const String& AFileName);
};

// ---------------------------------------------------------------------------------------------
// Handing a record across the plug-in interface

struct IJOVFileInfo : IUnknown
{
  virtual TJOVFileInfo* STDMETHODCALLTYPE GetData() = 0;
};
VYR_DECLARE_IID(IJOVFileInfo, 0x79959FFC, 0x4FC6, 0x4FB1, 0x8E, 0xBC, 0x60, 0x14, 0x3F, 0xF0, 0xC9, 0x1B)

// Owns one record, which goes with the last reference.
class VYR_API TJOVFileInfoKeeper : public TVYRInterfacedObject, public IJOVFileInfo
{
  VYR_CLASS(TJOVFileInfoKeeper, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IJOVFileInfo)
  VYR_INTERFACES_END
public:
  // A new empty record.
  TJOVFileInfoKeeper();
  // Takes over ARecord.
  explicit TJOVFileInfoKeeper(TJOVFileInfo* ARecord);
  ~TJOVFileInfoKeeper() override;

  TJOVFileInfo* STDMETHODCALLTYPE GetData() override { return FData; }

private:
  TJOVFileInfo* FData;
};

// ---------------------------------------------------------------------------------------------
// Display titles

class VYR_API TJOVFileInfoUtils
{
public:
  // "Artist - Title" in the file name (without folder and extension): true and the two parts,
  // untrimmed.
  static bool ExtractArtistAndTitleFromFileName(const String& AFileName, String& AArtist, String& ATitle);
  // "Artist - Title", the title alone, or the file name without folder and extension.
  static String GetFileTitle(const String& AFileName, const String& AArtist, const String& ATitle);
  static String GetFileTitle(TJOVCustomFileInfo* AInfo);
  // True when the title is empty, the bare file name, the file name, or the placeholder title.
  static bool IsDefaultTitle(TJOVCustomFileInfo* AInfo);
  // Cuts AText to at most AUnits code units, never between the two halves of a surrogate pair
  // (one unit fewer then): a cut text stays well-formed.
  static void CutText(String& AText, size_t AUnits);
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void JOV_FileInfo_Initialization();
