// Metadata templates: the format-string dialect over a track's metadata record, such as
// '%R - %T' or '%IF(%TrackNumber,%TrackNumber. ,)%Artist - %Title'. Tag macros read the record
// and its stream information, file macros and functions read the track's file name and dates,
// and a few text and utility functions complete it. The host compiles user templates once with
// the process-wide factory and evaluates them per track against a context.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Expressions.FormatString.h"
#include "JOV.FileInfo.h"

class TJOVFileInfoFormatStringContext;

// A template compiled by the metadata factory (or a descendant of it); the caller owns it.
class VYR_API TJOVFileInfoFormatString : public TVYRFormatString
{
  VYR_CLASS(TJOVFileInfoFormatString, TVYRFormatString)
public:
  using TVYRFormatString::TVYRFormatString;
};

// The factory's class constants; pairs indexed by whether values are formatted.
struct TJOVFileInfoFormatStringConstants
{
  // The article prefixes in the order tried, each with its blank.
  static constexpr const wchar_t* Prefixes[2] = {L"The ", L"A "};
  static constexpr const wchar_t* TimeFormats[2] = {L"hh:mm:ss:zzz", L"hh:mm:ss"};
  // The formatted one is also Today's default pattern.
  static constexpr const wchar_t* DateTimeFormats[2] = {L"yyyy.MM.dd hh:mm:ss:zzz", L"yyyy.MM.dd hh:mm:ss"};
};

// Knows every macro and function of the dialect. Its callbacks are bound to the instance that
// registers them, so a descendant that replaces GetComment, GetFileDirectoryName or
// FunctionRandom changes what its own instance registers and calls. Compile errors are not
// raised: a broken template keeps what was read before the error.
class VYR_API TJOVFileInfoFormatStringFactory : public TVYRFormatStringFactory, public TJOVFileInfoFormatStringConstants
{
  VYR_CLASS(TJOVFileInfoFormatStringFactory, TVYRFormatStringFactory)
public:
  TJOVFileInfoFormatStringFactory() = default;
  // Registers the macros, then switches the raising of compile errors off.
  void AfterConstruction() override;

  // The process-wide factory, made by the first caller on any thread; freed at shutdown.
  static TJOVFileInfoFormatStringFactory* Instance();

  // A new template that the caller owns; with AOptimize constant parts are folded.
  TJOVFileInfoFormatString* Compile(const String& AText, bool AOptimize);
  TVYRExpression* CreateExpression(const String& AText, TVYRExpressionElement* ARoot) override;
  // The built-in functions, then Random, Today, PrefixToTail and PrefixTrim, the tag macros
  // (category 10), the file macros and functions (category 11) and the hidden one- and
  // two-letter aliases.
  void RegisterMacros() override;

  // The text of %Comment: the record's comment.
  virtual String GetComment(TJOVFileInfoFormatStringContext* AContext);
  // The folder text of FileDir and FileParentDir: the whole folder for a level of 0 or less,
  // else the last ALevel folder names (two for a disc folder such as "CD1" at level 1); for a
  // file in a drive root the drive's title, for a web address its folder part. A name without
  // folder gives the empty text.
  virtual String GetFileDirectoryName(const String& AFileName, int32_t ALevel);
  // Random([n]): a uniformly drawn integer from 0 to n - 1 (n is 100 without an argument, 1 when
  // it is 1 or less or no integer).
  virtual Variant FunctionRandom(TObject* AContext, TVYRExpressionElements* AParams);

  // "CD" and a digit, or "DIS", "C" or "K", blanks and a digit (letters of any case); digits
  // include the full-width ones.
  static bool IsDiscFolder(const String& AName);
  // PrefixToTail('A Day Out') is 'Day Out, A'; PrefixTrim('The Band') is 'Band'.
  static String PrefixToTail(const String& AText);
  static String PrefixTrim(const String& AText);
};

enum TJOVFileInfoFormatStringSetting { fsShortPaths, fsFormatValues };
using TJOVFileInfoFormatStringSettings = TSet<TJOVFileInfoFormatStringSetting, 2>;

// What a template is evaluated against: a record (not owned) and facts about its file, asked of
// the Do* operations on first use and kept until the next Initialize. One evaluation at a time.
class VYR_API TJOVFileInfoFormatStringContext : public TObject
{
  VYR_CLASS(TJOVFileInfoFormatStringContext, TObject)
public:
  TJOVFileInfoFormatStringContext() = default;

  // Stores the four values and forgets the real file name; Settings stay.
  virtual void Initialize(TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber, int32_t AFileTotal, const String& AFileFormat);

  // The stored value, asked of the Do* operation first while it is empty (not positive).
  const String& GetFileFormat();
  int32_t GetFileNumber();
  int32_t GetFileTotal();
  const String& GetRealFileName();

  const String& FileFormat() const { return FFileFormat; }
  void SetFileFormat(const String& AValue) { FFileFormat = AValue; }
  TJOVCustomFileInfo* FileInfo() const { return FFileInfo; }
  void SetFileInfo(TJOVCustomFileInfo* AValue) { FFileInfo = AValue; }
  int32_t FileNumber() const { return FFileNumber; }
  void SetFileNumber(int32_t AValue) { FFileNumber = AValue; }
  int32_t FileTotal() const { return FFileTotal; }
  void SetFileTotal(int32_t AValue) { FFileTotal = AValue; }
  const String& RealFileName() const { return FRealFileName; }
  void SetRealFileName(const String& AValue) { FRealFileName = AValue; }
  TJOVFileInfoFormatStringSettings Settings() const { return FSettings; }
  void SetSettings(TJOVFileInfoFormatStringSettings AValue) { FSettings = AValue; }

protected:
  // Empty for a web address, else the real file name's extension in capitals ("MP3").
  virtual String DoGetFileFormat();
  // 0 here: the batch is unknown.
  virtual int32_t DoGetFileNumber();
  virtual int32_t DoGetFileTotal();
  // The record's file name here.
  virtual String DoGetRealFileName();

private:
  String FFileFormat;
  TJOVCustomFileInfo* FFileInfo = nullptr;
  int32_t FFileNumber = 0;
  int32_t FFileTotal = 0;
  String FRealFileName;
  TJOVFileInfoFormatStringSettings FSettings{fsFormatValues};
};

// A record of sample values for showing what a template gives.
class VYR_API TJOVFileInfoPreview : public TJOVFileInfo
{
  VYR_CLASS(TJOVFileInfoPreview, TJOVFileInfo)
public:
  TJOVFileInfoPreview();

  // Made on first use (on the main thread: there is no guard), freed at shutdown.
  static TJOVFileInfoPreview* Instance();

protected:
  // Created 2006-08-08 01:13:25, modified 2021-12-31 08:26:13.
  void DoGetFileDate(TDateTime& ACreation, TDateTime& AModification) override;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void JOV_FileInfo_Formatter_TJOVFileInfoFormatStringFactory_ClassDestructor();
void JOV_FileInfo_Formatter_TJOVFileInfoPreview_ClassDestructor();
