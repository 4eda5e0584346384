// CUE sheets: an album record and one record per track with its start and finish within its
// audio file, read from a cue file or from the CueSheet field of a record (a sheet embedded in
// an audio file's tags) and written back as text. Commands, with the usual "REM" extensions,
// map onto the record's published properties; lines the reader does not know travel as custom
// fields and are written back unchanged.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "System.Encoding.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Parsers.h"
#include "JOV.FileInfo.h"

#include <unordered_map>

class TJOVCueSheet;

// One track: a record with its place in its audio file, in seconds.
class VYR_API TJOVCueSheetItem : public TJOVFileInfo
{
  VYR_CLASS(TJOVCueSheetItem, TJOVFileInfo)
public:
  // -1 while open: the track runs to the end of its file.
  double FinishTime = -1;
  // INDEX 01; -1 while not set.
  double StartTime = -1;
  // The number of tracks the sheet held when this one was added.
  int32_t TrackIndex = 0;

protected:
  // Comments and lyrics keep their blanks and length (they gather several lines).
  void DoValidateString(int32_t AIndex, String& AValue) override;
};

class VYR_API TJOVCueSheet : public TObject
{
  VYR_CLASS(TJOVCueSheet, TObject)
public:
  // The virtual constructor: an empty sheet.
  TJOVCueSheet();
  // Load through LoadFromCueSheetFile and LoadFromFileInfo once the whole object is made
  // (AfterConstruction), so a descendant's overrides of them and of CheckIsFileNameExists run.
  explicit TJOVCueSheet(const String& ACueSheetFileName);
  TJOVCueSheet(const String& AFileName, TJOVFileInfo* AInfo);
  void AfterConstruction() override;
  ~TJOVCueSheet() override;

  virtual bool CheckIsFileNameExists(const String& AFileName);
  // The file's text (UTF-8 unless a byte-order mark says otherwise; bytes that are no valid
  // UTF-8 are read in the ANSI code page).
  virtual void LoadFromCueSheetFile(const String& AFileName);
  // The sheet embedded in AInfo's CueSheet field; FILE lines are then ignored.
  virtual void LoadFromFileInfo(const String& AFileName, TJOVFileInfo* AInfo);
  // Never raises for bad content: reading ends where it fails and keeps what was read.
  void LoadFromString(const String& AText);

  // UTF-8 without a byte-order mark; an existing file is replaced.
  void SaveToFile(const String& AFileName);
  void SaveToStream(TStream* AStream, TEncoding* AEncoding);
  String SaveToString();

  void Clear();
  void Delete(int32_t AIndex);
  void Assign(TJOVCueSheet* ASheet);

  void AddAlbumInfo(const String& AAlbum, const String& AArtist, const String& AGenre, const String& ADate,
      const String& AComposer, const String& ADisk, const String& AAlbumGain, const String& AAlbumPeak);
  TJOVCueSheetItem* AddTrack(TJOVFileInfo* AInfo, const String& AFileName, double AStartTime);
  TJOVCueSheetItem* AddTrack(TJOVFileInfo* AInfo, double AStartTime);
  TJOVCueSheetItem* AddCore(TJOVCueSheetItem* AItem);
  // The last track starts at ATime; the one before it, in the same file, ends there.
  void SetTimeToLastTrack(double ATime);

  // The first track starting less than a second away from ATime.
  bool Find(double ATime, TJOVCueSheetItem*& AItem);
  // Every track's Track field becomes n/total (its own total, or the number of tracks).
  void CheckTrackTotal();
  bool GetIsPartOfSingleAudioFile();
  // A FILE line's name made absolute beside the sheet, trying the usual audio extensions when
  // the named file is missing.
  String ExpandFileName(const String& AName);

  int32_t GetCount() const { return FItems->Count(); }
  TJOVCueSheetItem* GetItem(int32_t AIndex) const { return FItems->Items(AIndex); }
  TJOVFileInfo* AlbumInfo() const { return FAlbumInfo; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& AValue) { FFileName = AValue; }
  bool Embedded() const { return FEmbedded; }
  void SetEmbedded(bool AValue) { FEmbedded = AValue; }

  // "mm:ss:ff" in seconds; texts shorter than 6 characters give 0.
  static double ParseCueTime(const String& AText);

private:
  enum class TPendingLoad : uint8_t
  {
    None,
    CueSheetFile,
    FileInfo
  };

  TJOVFileInfo* FAlbumInfo = nullptr;
  TVYRObjectListOf<TJOVCueSheetItem>* FItems = nullptr;
  String FFileName;
  bool FEmbedded = false;
  // What a loading constructor asked for, until AfterConstruction runs it.
  TPendingLoad FPendingLoad = TPendingLoad::None;
  String FPendingFileName;
  TJOVFileInfo* FPendingInfo = nullptr;
};

// Reads one sheet's text into a sheet.
class VYR_API TJOVCueSheetParser : public TObject
{
  VYR_CLASS(TJOVCueSheetParser, TObject)
public:
  using THandler = void (TJOVCueSheetParser::*)(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);
  struct THandlerInfo
  {
    String PropName;
    int32_t RestOfLine = 0;
    THandler Handler = nullptr;
    // The property last found for PropName, and on which class.
    TClass CachedClass = nullptr;
    PPropInfo CachedProp = nullptr;
  };

  // Copying album records into every track must stop somewhere: reading ends once the texts
  // handed to the records pass this many units (64 MiB).
  static constexpr int64_t TextBudget = 64 * 1024 * 1024 / sizeof(Char);

  explicit TJOVCueSheetParser(TJOVCueSheet* ASheet);
  ~TJOVCueSheetParser() override;

  void Parse(const String& AText);
  void RegisterHandler(const String& ACommand, const String& APropName, int32_t ARestOfLine, THandler AHandler);

  void HandlerSet(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);
  void HandlerAppend(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);
  void HandlerFile(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);
  void HandlerTitle(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);
  void HandlerTrack(TJOVFileInfo* AInfo, const String& APropName, int32_t ARestOfLine);

private:
  void ParseLine(const Char* ALine, int32_t ALength);
  String ReadValue(int32_t ARestOfLine);
  PPropInfo FindProp(TJOVFileInfo* AInfo, const String& APropName);
  void Spend(int64_t AUnits);

  TJOVCueSheet* FSheet;
  TJOVFileInfo* FCurrent = nullptr;
  THandlerInfo* FCurrentHandler = nullptr;
  TVYRParser* FParser;
  std::unordered_map<String, THandlerInfo> FHandlers;
  int64_t FSpent = 0;
};

// Writes one sheet's text.
class VYR_API TJOVCueSheetBuilder : public TObject
{
  VYR_CLASS(TJOVCueSheetBuilder, TObject)
public:
  TJOVCueSheetBuilder(TJOVFileInfo* AAlbumInfo, TStream* AStream, TEncoding* AEncoding);

  void WriteHeader();
  void WriteTrack(TJOVCueSheetItem* AItem);

private:
  void WriteLine(const String& AText);
  void WriteField(const String& ACommand, const String& AValue, bool ARem);
  void WriteMultiLineField(const String& ACommand, const String& AValue);
  void WriteCustomFields(TJOVFileInfo* AInfo);

  TJOVFileInfo* FAlbumInfo;
  TEncoding* FEncoding;
  String FLastFileName;
  int32_t FLevel = 0;
  TStream* FStream;
  int32_t FTrackCounter = 0;
};
