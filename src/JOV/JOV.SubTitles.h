// Timed lyrics and subtitles of a track: text parts with start and finish in milliseconds, a few
// descriptive texts and a playback offset, read and written as LRC lyrics, SubRip subtitles or
// plain text. A repository lists the formats for file dialogs and picks one by extension.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "System.TypInfo.h"
#include "VYR.Classes.Collections.h"

class TJOVSubTitles;
class TVYRStringBuilder;

class VYR_API TJOVSubTitlesPart : public TObject
{
  VYR_CLASS(TJOVSubTitlesPart, TObject)
public:
  // Zero-width spaces (U+200B) are dropped from the text.
  TJOVSubTitlesPart(const String& AText, int32_t AStartTime, int32_t AFinishTime);

  // From the start on, up to and including the finish; an open (negative) finish never ends.
  bool Contains(int32_t ATime) const;

  int32_t StartTime;
  String Text;
  int32_t FinishTime;
  int32_t Order = 0;
};

// A format is a constant record of its class functions; formats have no instances.
struct TJOVSubTitlesFormat
{
  void (*Load)(TJOVSubTitles* ASubTitles, const String& AText);
  void (*Save)(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder);
  String (*GetName)();
  String (*GetExt)();
};
using TJOVSubTitlesFormatClass = const TJOVSubTitlesFormat*;

class VYR_API TJOVSubTitlesFormatLRC
{
public:
  static TJOVSubTitlesFormatClass ClassRef();
  static void Load(TJOVSubTitles* ASubTitles, const String& AText);
  static void Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder);
  static String GetName() { return L"Lyrics"; }
  static String GetExt() { return L".lrc"; }
  // "[mm:ss.xx]" (hundredths, the rest dropped).
  static String EncodeTime(int32_t ATime);
  // The inside of "[...]" as a time in milliseconds; false unless it is a valid time within
  // the 32-bit range.
  static bool IsTime(const String& AText, int32_t& ATime);
  // "name:value" with a name of ASCII letters.
  static bool IsMeta(const String& AText, String& AName, String& AValue);
};

class VYR_API TJOVSubTitlesFormatSRT
{
public:
  static TJOVSubTitlesFormatClass ClassRef();
  static void Load(TJOVSubTitles* ASubTitles, const String& AText);
  static void Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder);
  static String GetName() { return L"Subrip Subtitles"; }
  static String GetExt() { return L".srt"; }
  // "hh:mm:ss,mmm".
  static String EncodeTime(int32_t ATime);
  // Four numbers split at ":" and ","; 0 for anything else and for times beyond the 32-bit range.
  static int32_t DecodeTime(const String& AText);
};

class VYR_API TJOVSubTitlesFormatTXT
{
public:
  static TJOVSubTitlesFormatClass ClassRef();
  static void Load(TJOVSubTitles* ASubTitles, const String& AText);
  static void Save(TJOVSubTitles* ASubTitles, TVYRStringBuilder* ABuilder);
  static String GetName() { return L"Text Files"; }
  static String GetExt() { return L".txt"; }
};

class VYR_API TJOVSubTitles : public TPersistent
{
  VYR_CLASS(TJOVSubTitles, TPersistent)
public:
  TJOVSubTitles();
  explicit TJOVSubTitles(const String& AFileName);
  ~TJOVSubTitles() override;

  // Copies only from another TJOVSubTitles; other sources are ignored.
  void Assign(TPersistent* ASource) override;

  TJOVSubTitlesPart* Add(const String& AText, int32_t AStartTime, int32_t AFinishTime);
  // Appends without sorting.
  TJOVSubTitlesPart* AddCore(const String& AText, int32_t AStartTime, int32_t AFinishTime);
  void Delete(int32_t AIndex);
  void Clear();
  int32_t GetCount() const { return FParts->Count(); }
  TJOVSubTitlesPart* GetPart(int32_t AIndex) const { return FParts->Items(AIndex); }
  // By start, then by order of adding.
  void ValidateOrder();

  // The first part that contains ATime + Offset, or -1.
  int32_t Find(int32_t ATime) const;
  bool Find(int32_t ATime, TJOVSubTitlesPart*& APart) const;
  bool IsSynced() const;

  void LoadFromFile(const String& AFileName);
  void LoadFromStream(TStream* AStream, TJOVSubTitlesFormatClass AFormat);
  void LoadFromText(const String& AText, TJOVSubTitlesFormatClass AFormat);
  // The format is picked before the file is created, so an unknown extension leaves an
  // existing file as it was.
  void SaveToFile(const String& AFileName);
  // A UTF-8 byte-order mark and the text in UTF-8.
  void SaveToStream(TStream* AStream, TJOVSubTitlesFormatClass AFormat);
  String SaveToText(TJOVSubTitlesFormatClass AFormat);
  // LRC when synced, else plain text.
  String SaveToText();
  String ToString() const override;

  const String& Album() const { return FAlbum; }
  void SetAlbum(const String& AValue) { FAlbum = AValue; }
  const String& Creator() const { return FCreator; }
  void SetCreator(const String& AValue) { FCreator = AValue; }
  const String& CreatorApp() const { return FCreatorApp; }
  void SetCreatorApp(const String& AValue) { FCreatorApp = AValue; }
  const String& CreatorAppVersion() const { return FCreatorAppVersion; }
  void SetCreatorAppVersion(const String& AValue) { FCreatorAppVersion = AValue; }
  const String& Lyricist() const { return FLyricist; }
  void SetLyricist(const String& AValue) { FLyricist = AValue; }
  int32_t Offset() const { return FOffset; }
  void SetOffset(int32_t AValue) { FOffset = AValue; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& AValue) { FTitle = AValue; }

  VYR_PUBLISHED(TJOVSubTitles)

private:
  String FAlbum;
  String FCreator;
  String FCreatorApp;
  String FCreatorAppVersion;
  String FLyricist;
  int32_t FOffset = 0;
  TVYRObjectListOf<TJOVSubTitlesPart>* FParts = nullptr;
  String FTitle;
};

// The process-wide list of formats, filled at start-up with LRC, SRT and TXT.
class VYR_API TJOVSubTitlesFormatRepository
{
public:
  static void Register(TJOVSubTitlesFormatClass AFormat);
  static TJOVSubTitlesFormatClass GetFormat(int32_t AIndex);
  static int32_t GetFormatCount();
  // Raises ENotSupportedException "The %s was not supported".
  static TJOVSubTitlesFormatClass GetFormatByExt(const String& AExt);
  // "*.lrc;*.srt;*.txt;"
  static String GetExts();
  static String GetDialogFilter();
};

// Start-up and shutdown of the module, run by the library's initialisation table (not exported).
void JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassConstructor();
void JOV_SubTitles_TJOVSubTitlesFormatRepository_ClassDestructor();
