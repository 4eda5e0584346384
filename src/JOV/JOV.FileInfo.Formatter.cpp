/*
 * Provides the macros and functions that turn a format string into text about an audio file. The
 * factory registers them by name and compiles format strings; evaluation passes a context object
 * to each macro, which takes its values from the record, batch position and file name held there.
 * A context works out missing values on demand and keeps them until Initialize is called for the
 * next file. A preview record with made-up values stands in for a real file. Factory and preview
 * are single instances, created on first use and freed by the functions at the end.
 */
#include "JOV.FileInfo.Formatter.h"

#include "System.DateUtils.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.FileSystem.Watcher.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Utils.Strings.h"

#include <random>

VYR_IMPLEMENT_CLASS(TJOVFileInfoFormatString, TVYRFormatString)
VYR_IMPLEMENT_CLASS_F(TJOVFileInfoFormatStringFactory, TVYRFormatStringFactory, &PlainFactory<TJOVFileInfoFormatStringFactory>)
VYR_IMPLEMENT_CLASS(TJOVFileInfoFormatStringContext, TObject)
VYR_IMPLEMENT_CLASS_F(TJOVFileInfoPreview, TJOVFileInfo, &PlainFactory<TJOVFileInfoPreview>)

namespace
{
// Filled by the two Instance methods and freed by the class destructors at the end.
TJOVFileInfoFormatStringFactory* FactoryInstance = nullptr;
TJOVFileInfoPreview* PreviewInstance = nullptr;

// Category numbers given at registration. Index and Total count as tag macros and FileFormat as a
// file macro, although all three take their value from the context and not from the record.
constexpr uint8_t TagCategory = 10;
constexpr uint8_t FileCategory = 11;

TJOVFileInfoFormatStringContext* AsContext(TObject* AContext)
{
  // A null context and an object of another class both give null, so callers need one test only.
  // The class check is what makes the static cast valid.
  if (AContext && AContext->InheritsFrom(TJOVFileInfoFormatStringContext::StaticClass()))
    return static_cast<TJOVFileInfoFormatStringContext*>(AContext);
  return nullptr;
}

bool Formatted(TJOVFileInfoFormatStringContext* AContext)
{
  // AContext must not be null; the macro wrappers below have tested it before their function runs.
  return AContext->Settings().Contains(fsFormatValues);
}

// A macro over the context's record: the empty text without a context or a record.
template <class F>
TVYRFormatStringMacroProc InfoMacro(F AFunction)
{
  // AFunction is captured by value because the macro is called long after this function has
  // returned.
  return [AFunction](TObject* AContext) -> String {
    TJOVFileInfoFormatStringContext* context = AsContext(AContext);
    if (!context || !context->FileInfo())
      return String();
    return AFunction(context, context->FileInfo());
  };
}

// A macro over what the context holds itself (the batch position, the file format): the empty
// text only without a context.
template <class F>
TVYRFormatStringMacroProc ContextMacro(F AFunction)
{
  return [AFunction](TObject* AContext) -> String {
    TJOVFileInfoFormatStringContext* context = AsContext(AContext);
    // The record may still be null here, so a function passed in must not use FileInfo() without
    // its own test.
    return context ? AFunction(context) : String();
  };
}

String BatchNumber(int32_t AValue)
{
  // Zero or less means that no batch position is known, and the macro then gives the empty text
  // instead of "0".
  return AValue > 0 ? vyFormatTrackNo(AValue) : String();
}

// The record's creation (0) or modification (1) date with one of the patterns.
String FileDate(TJOVFileInfoFormatStringContext* AContext, TJOVCustomFileInfo* AInfo, int32_t AIndex,
    const wchar_t* const* APatterns)
{
  const TDateTime date = AInfo->GetFileDate(AIndex);
  // A date of zero counts as unknown and gives the empty text instead of the calendar's base date.
  if (!(date > 0))
    return String();
  // APatterns needs two entries: the plain pattern first, then the one used when fsFormatValues is
  // set.
  return FormatDateTime(APatterns[Formatted(AContext) ? 1 : 0], date);
}

// A date pattern that does not depend on formatting.
const wchar_t* const DatePatterns[2] = {L"yyyy.MM.dd", L"yyyy.MM.dd"};

// Whether the first argument reads as an integer.
bool IntegerArgument(TObject* AContext, TVYRExpressionElements* AParams, int32_t& N)
{
  // The count is tested first, so Items(0) is not touched on an empty list. The argument is
  // evaluated with the context and may itself be an expression. After a false result callers set
  // their own default and do not rely on N.
  return AParams->Count() > 0 &&
         TVYRFormatStringFactory::TryProcessAsNumber(AParams->Items(0)->Evaluate(AContext), N);
}

// The prefix of Prefixes that begins AText (ignoring case), or -1.
int32_t PrefixIndex(const String& AText)
{
  // The bound is the number of prefixes tried; a further entry in Prefixes is ignored until it is
  // raised.
  for (int32_t i = 0; i < 2; ++i)
  {
    const String prefix = TJOVFileInfoFormatStringConstants::Prefixes[i];
    // The length test keeps a text shorter than the prefix from matching. A text that is nothing
    // but the prefix does match.
    if (AText.size() >= prefix.size() && vySameText(AText.substr(0, prefix.size()), prefix))
      return i;
  }
  return -1;
}

std::mt19937& RandomGenerator()
{
  // Seeded per thread from the performance counter and the thread, so threads draw apart.
  thread_local std::mt19937 generator([] {
    // The initializer runs once per thread, at the first draw. As each thread owns its generator,
    // drawing needs no lock.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Folds the high half of the counter into the low one and moves the thread id up 16 bits, away
    // from the counter's fastest-changing bits.
    return static_cast<std::mt19937::result_type>(counter.QuadPart ^ (counter.QuadPart >> 32) ^
                                                  (static_cast<uint64_t>(GetCurrentThreadId()) << 16));
  }());
  return generator;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoFormatStringFactory

void TJOVFileInfoFormatStringFactory::AfterConstruction()
{
  TVYRFormatStringFactory::AfterConstruction();
  // Set after the inherited step, so this value has the last word over what that step may set.
  SetRaiseCompileErrors(false);
}

TJOVFileInfoFormatStringFactory* TJOVFileInfoFormatStringFactory::Instance()
{
  // The acquire load lets a thread that sees the pointer also see the finished object, so the
  // usual call takes no further step. After CreateInstance the pointer is loaded again, to return
  // whichever instance ended up in the shared variable.
  TJOVFileInfoFormatStringFactory* factory = __atomic_load_n(&FactoryInstance, __ATOMIC_ACQUIRE);
  if (!factory)
  {
    CreateInstance(FactoryInstance);
    factory = __atomic_load_n(&FactoryInstance, __ATOMIC_ACQUIRE);
  }
  return factory;
}

TJOVFileInfoFormatString* TJOVFileInfoFormatStringFactory::Compile(const String& AText, bool AOptimize)
{
  // The cast depends on CreateExpression below making objects of this class; a different class
  // there would break it.
  return static_cast<TJOVFileInfoFormatString*>(TVYRFormatStringFactory::Compile(AText, AOptimize));
}

TVYRExpression* TJOVFileInfoFormatStringFactory::CreateExpression(const String& AText, TVYRExpressionElement* ARoot)
{
  return New<TJOVFileInfoFormatString>(this, ARoot, AText);
}

void TJOVFileInfoFormatStringFactory::RegisterMacros()
{
  // Inherited names come first, this class's own follow, and the aliases go last because they
  // refer to names registered before them.
  TVYRFormatStringFactory::RegisterMacros();

  // Functions registered with -1 as the argument count look at Count() themselves before they use
  // an argument.
  RegisterFunction(L"Random", [this](TObject* C, TVYRExpressionElements* P) { return FunctionRandom(C, P); }, -1, false, 0);
  RegisterFunction(
      L"Today",
      [](TObject* C, TVYRExpressionElements* P) {
        // Without an argument the second entry of DateTimeFormats is used, the one FileDate takes
        // for formatted values. Now() is called inside the lambda, so the time is that of the
        // evaluation and not of the registration.
        const String pattern = P->Count() > 0 ? P->Items(0)->Evaluate(C).AsString() : String(DateTimeFormats[1]);
        return Variant(FormatDateTime(pattern, Now()));
      },
      -1, false, 0);
  // Registered with exactly one argument, which is why this function and PrefixTrim read Items(0)
  // without testing the count.
  RegisterFunction(
      L"PrefixToTail",
      [](TObject* C, TVYRExpressionElements* P) { return Variant(PrefixToTail(P->Items(0)->Evaluate(C).AsString())); }, 1,
      true, 3);
  RegisterFunction(
      L"PrefixTrim",
      [](TObject* C, TVYRExpressionElements* P) { return Variant(PrefixTrim(P->Items(0)->Evaluate(C).AsString())); }, 1,
      true, 3);

  // Tag macros
  auto field = [this](const wchar_t* AName, TJOVFileInfoField AField) {
    // For fields whose text is shown as GetString returns it. AField is captured by value, as the
    // macro outlives this method.
    RegisterMacro(AName, InfoMacro([AField](auto*, TJOVCustomFileInfo* I) { return I->GetString(AField); }), TagCategory);
  };
  auto macro = [this](const wchar_t* AName, auto AFunction) { RegisterMacro(AName, InfoMacro(AFunction), TagCategory); };
  using C = TJOVFileInfoFormatStringContext;
  using I = TJOVCustomFileInfo;
  field(L"Album", fifAlbum);
  field(L"AlbumArtist", fifAlbumArtist);
  field(L"AlbumGain", fifAlbumGain);
  macro(L"Artist", [](C*, I* AInfo) { return AInfo->LiveArtist(); });
  macro(L"Bitrate", [](C*, I* AInfo) { return IntToStr(AInfo->StreamInfo().Bitrate) + L" kbps"; });
  macro(L"BitDepth", [](C*, I* AInfo) { return AInfo->StreamInfo().BitDepth.ToString(); });
  macro(L"BPM", [](C*, I* AInfo) { return IntToStr(AInfo->BPM()); });
  field(L"Catalog", fifCatalog);
  macro(L"Channels", [](C* AContext, I* AInfo) {
    const TJOVChannels channels = AInfo->StreamInfo().Channels;
    // The plain form is a bare number, which an expression can compare or calculate with; the
    // formatted one is meant for reading.
    return Formatted(AContext) ? channels.ToString() : IntToStr(channels.ToInt32());
  });
  macro(L"Comment", [this](C* AContext, I*) { return GetComment(AContext); });
  field(L"Composer", fifComposer);
  field(L"Conductor", fifConductor);
  field(L"Copyright", fifCopyright);
  macro(L"DiskNumber", [](C*, I* AInfo) { return AInfo->DiskNumber(); });
  macro(L"DiskTotal", [](C*, I* AInfo) { return AInfo->DiskTotal(); });
  macro(L"Duration", [](C* AContext, I* AInfo) {
    // Kept in milliseconds. Unformatted, 320000 comes out as that number; formatted, it becomes
    // 320 seconds, that is 5 minutes and 20 seconds, split at the colons.
    const int32_t duration = AInfo->StreamInfo().Duration;
    if (!Formatted(AContext))
      return IntToStr(duration);
    return TVYRTimeFormat::FormatEx(static_cast<float>(duration / 1000.0),
        TVYRFormatTimeParts{ftpSeconds, ftpMinutes, ftpHours}, String(1, L':'), true);
  });
  field(L"EncodedBy", fifEncodedBy);
  field(L"Genre", fifGenre);
  // Index and Total use ContextMacro, so a batch position is shown even when the context has no
  // record.
  RegisterMacro(L"Index", ContextMacro([](C* AContext) { return BatchNumber(AContext->GetFileNumber()); }), TagCategory);
  RegisterMacro(L"Total", ContextMacro([](C* AContext) { return BatchNumber(AContext->GetFileTotal()); }), TagCategory);
  field(L"ISRC", fifISRC);
  field(L"Link", fifLink);
  field(L"Lyricist", fifLyricist);
  field(L"Lyrics", fifLyrics);
  field(L"Mood", fifMood);
  field(L"Publisher", fifPublisher);
  // Integer division drops the fraction, so 44100 gives "44 kHz".
  macro(L"SampleRate", [](C*, I* AInfo) { return IntToStr(AInfo->StreamInfo().SampleRate / 1000) + L" kHz"; });
  macro(L"Title", [](C*, I* AInfo) { return AInfo->LiveTitle(); });
  field(L"TrackGain", fifTrackGain);
  macro(L"TrackNumber", [](C*, I* AInfo) { return AInfo->TrackNumber(); });
  macro(L"TrackTotal", [](C*, I* AInfo) { return AInfo->TrackTotal(); });
  // Takes the date field as it stands; nothing here cuts a longer date down to the year.
  field(L"Year", fifDate);

  // File macros and functions
  auto file = [this](const wchar_t* AName, auto AFunction) { RegisterMacro(AName, InfoMacro(AFunction), FileCategory); };
  file(L"FileCreatedDate", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 0, DatePatterns); });
  file(L"FileCreatedTime", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 0, TimeFormats); });
  file(L"FileCreatedDateAndTime", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 0, DateTimeFormats); });
  RegisterMacro(L"FileFormat", ContextMacro([](C* AContext) { return AContext->GetFileFormat(); }), FileCategory);
  file(L"FileModifiedDateAndTime", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 1, DateTimeFormats); });
  file(L"FileModifiedDate", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 1, DatePatterns); });
  file(L"FileModifiedTime", [](C* AContext, I* AInfo) { return FileDate(AContext, AInfo, 1, TimeFormats); });
  file(L"FileSize", [](C* AContext, I* AInfo) {
    return Formatted(AContext) ? vyFormatSize(AInfo->FileSize(), true) : IntToStr(AInfo->FileSize());
  });

  // Shared by FileParentDir and, with short paths, by FileDir. Without an integer argument the
  // level is 1, the folder the file lies in; a level of 0 or less gives the whole folder path.
  auto parentDir = [this](TObject* AContext, TVYRExpressionElements* AParams) {
    TJOVFileInfoFormatStringContext* context = AsContext(AContext);
    if (!context || !context->FileInfo())
      return Variant(String());
    int32_t level;
    if (!IntegerArgument(AContext, AParams, level))
      level = 1;
    return Variant(GetFileDirectoryName(context->FileInfo()->FileName(), level));
  };
  RegisterFunction(
      L"FileDir",
      [this, parentDir](TObject* AContext, TVYRExpressionElements* AParams) {
        TJOVFileInfoFormatStringContext* context = AsContext(AContext);
        if (!context || !context->FileInfo())
          return Variant(String());
        // With fsShortPaths the function behaves just like FileParentDir, argument included.
        // Otherwise the argument is ignored and the full folder path is returned.
        if (context->Settings().Contains(fsShortPaths))
          return parentDir(AContext, AParams);
        return Variant(GetFileDirectoryName(context->FileInfo()->FileName(), 0));
      },
      -1, false, FileCategory);
  RegisterFunction(
      L"FileName",
      [](TObject* AContext, TVYRExpressionElements* AParams) {
        TJOVFileInfoFormatStringContext* context = AsContext(AContext);
        if (!context)
          return Variant(String());
        // Asks the context and not the record, so a derived context can supply another name.
        const String name = context->GetRealFileName();
        int32_t mode;
        // Mode 0 is the full name, 1 the name with its extension, and other numbers the name
        // without it: "D:\Music\Song.mp3" gives itself, "Song.mp3" or "Song". By default a URL is
        // shown whole, since its last part alone says little, and a file by its bare name.
        if (!IntegerArgument(AContext, AParams, mode))
          mode = vyIsUrlFileName(name) ? 0 : 2;
        if (mode == 0)
          return Variant(name);
        return Variant(mode == 1 ? vyExtractFileName(name) : vyExtractFileNameWithoutExt(name));
      },
      -1, false, FileCategory);
  RegisterFunction(L"FileParentDir", parentDir, -1, false, FileCategory);

  // Aliases, hidden from the listing.
  static const wchar_t* const aliases[][2] = {{L"A", L"Album"}, {L"B", L"Bitrate"}, {L"C", L"Channels"},
      {L"D", L"FileDir"}, {L"E", L"FileFormat"}, {L"F", L"FileName"}, {L"G", L"Genre"}, {L"H", L"SampleRate"},
      {L"L", L"Duration"}, {L"R", L"Artist"}, {L"S", L"FileSize"}, {L"T", L"Title"}, {L"Y", L"Year"},
      {L"dc", L"FileCreatedDate"}, {L"dm", L"FileModifiedDate"}, {L"dn", L"DiskNumber"}, {L"in", L"Index"},
      {L"pd", L"FileParentDir"}, {L"tc", L"FileCreatedTime"}, {L"tm", L"FileModifiedTime"}, {L"tn", L"TrackNumber"}};
  // Each target in the table has been registered above, so this loop has to stay behind the
  // registrations.
  for (const auto& alias : aliases)
    RemapFunction(alias[0], alias[1]);
}

String TJOVFileInfoFormatStringFactory::GetComment(TJOVFileInfoFormatStringContext* AContext)
{
  // InfoMacro has made both tests already; they are repeated so that the method can also be called
  // directly.
  return AContext && AContext->FileInfo() ? AContext->FileInfo()->Comment() : String();
}

String TJOVFileInfoFormatStringFactory::GetFileDirectoryName(const String& AFileName, int32_t ALevel)
{
  const String folder = vyExtractFileDir(AFileName);
  // A name without folder (or no name at all) lies in no drive whose title could stand for it.
  if (folder.empty())
    return String();
  if (ALevel <= 0)
    return folder;
  // ALevel counts folders upwards from the file. In "D:\Music\Album\CD1\x.flac" level 1 is "CD1",
  // which names a disc and not an album, so the next folder up, "Album", is returned. A level of 2
  // or more is taken literally, without this step.
  String result = vyExtractDirName(folder, ALevel);
  if (ALevel == 1 && IsDiscFolder(result))
    result = vyExtractDirName(folder, 2);
  // The path had no folder name at that level, as for a file in the root of a drive. A URL has no
  // drive to ask, so its folder text is returned whole; a local file gets the title of its drive.
  if (result.empty())
  {
    if (vyIsUrlFileName(AFileName))
      return folder;
    return TVYRDriveManager::GetInfo(AFileName).GetTitle();
  }
  return result;
}

Variant TJOVFileInfoFormatStringFactory::FunctionRandom(TObject* AContext, TVYRExpressionElements* AParams)
{
  int32_t range = 100;
  // No argument gives a range of 100, so 0 to 99. An argument that is not an integer sets the
  // range to 1, which the next test turns into a constant 0.
  if (AParams->Count() > 0 && !IntegerArgument(AContext, AParams, range))
    range = 1;
  // Must come before the distribution, which requires its lower bound not to exceed the upper: a
  // range of 0 would ask for 0 to -1. A range of 6 draws 0 to 5.
  if (range <= 1)
    return Variant(0);
  std::uniform_int_distribution<int32_t> distribution(0, range - 1);
  return Variant(distribution(RandomGenerator()));
}

bool TJOVFileInfoFormatStringFactory::IsDiscFolder(const String& AName)
{
  const size_t length = AName.size();
  // The short form needs capital letters and a digit right behind them: "CD1" and "CD12" match,
  // "cd1" and "CD 1" do not.
  if (length > 2 && AName[0] == L'C' && AName[1] == L'D' && vyIsDigit(AName[2]))
    return true;
  // The long form ignores case and needs at least five characters, as in "Disc1". The length test
  // also covers the reads of characters 3 and 4 below.
  if (length < 5 || !vySameText(AName.substr(0, 3), L"DIS"))
    return false;
  if (AName[3] != L'C' && AName[3] != L'c' && AName[3] != L'K' && AName[3] != L'k')
    return false;
  size_t i = 4;
  while (i < length && AName[i] == L' ')
    ++i;
  // Spaces before the number are optional, so "Disk 2" and "DISC2" both match. "Discovery" fails
  // at the "o", and a name ending in spaces fails the length test before a character is read.
  return i < length && vyIsDigit(AName[i]);
}

String TJOVFileInfoFormatStringFactory::PrefixToTail(const String& AText)
{
  const int32_t index = PrefixIndex(AText);
  if (index < 0)
    return AText;
  const String prefix = Prefixes[index];
  // Drops the last character of the prefix, so entries in Prefixes must end in exactly one
  // separator. If "The " is the matching prefix, "the Example" becomes "Example, The": the tail
  // takes its spelling from Prefixes, not from the text.
  return AText.substr(prefix.size()) + L", " + prefix.substr(0, prefix.size() - 1);
}

String TJOVFileInfoFormatStringFactory::PrefixTrim(const String& AText)
{
  const int32_t index = PrefixIndex(AText);
  // Cuts by the length of the prefix; a text made of the prefix alone becomes empty.
  return index < 0 ? AText : AText.substr(String(Prefixes[index]).size());
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoFormatStringContext

void TJOVFileInfoFormatStringContext::Initialize(TJOVCustomFileInfo* AFileInfo, int32_t AFileNumber, int32_t AFileTotal,
    const String& AFileFormat)
{
  FFileInfo = AFileInfo;
  FFileNumber = AFileNumber;
  FFileTotal = AFileTotal;
  FFileFormat = AFileFormat;
  // The name kept from the previous file has to go, or FileName would go on showing it for the new
  // record. The other values are overwritten; an empty format or a number of 0 means that the
  // getters work them out on demand.
  FRealFileName.clear();
}

const String& TJOVFileInfoFormatStringContext::GetFileFormat()
{
  // Empty text marks a format not yet known. If DoGetFileFormat returns empty as well, it is asked
  // again on each call.
  if (FFileFormat.empty())
    FFileFormat = DoGetFileFormat();
  return FFileFormat;
}

int32_t TJOVFileInfoFormatStringContext::GetFileNumber()
{
  // Values of 0 or less count as not set, so a number given to Initialize wins over
  // DoGetFileNumber. GetFileTotal follows the same rule.
  if (FFileNumber <= 0)
    FFileNumber = DoGetFileNumber();
  return FFileNumber;
}

int32_t TJOVFileInfoFormatStringContext::GetFileTotal()
{
  if (FFileTotal <= 0)
    FFileTotal = DoGetFileTotal();
  return FFileTotal;
}

const String& TJOVFileInfoFormatStringContext::GetRealFileName()
{
  // The name is kept after the first call, so a costly DoGetRealFileName runs once per file as
  // long as it returns some text.
  if (FRealFileName.empty())
    FRealFileName = DoGetRealFileName();
  return FRealFileName;
}

String TJOVFileInfoFormatStringContext::DoGetFileFormat()
{
  // For a URL the format is left empty, as the end of an address need not be a file extension.
  if (FFileInfo && vyIsUrlFileName(FFileInfo->FileName()))
    return String();
  // Goes through the getter, so a context that overrides DoGetRealFileName changes the format
  // along with the name.
  return vyExtractFileFormat(GetRealFileName());
}

int32_t TJOVFileInfoFormatStringContext::DoGetFileNumber()
{
  // No batch by default; BatchNumber turns the 0 into empty text. A derived context that knows its
  // position returns it here.
  return 0;
}

int32_t TJOVFileInfoFormatStringContext::DoGetFileTotal()
{
  return 0;
}

String TJOVFileInfoFormatStringContext::DoGetRealFileName()
{
  return FFileInfo ? FFileInfo->FileName() : String();
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoPreview

TJOVFileInfoPreview::TJOVFileInfoPreview()
{
  // Many of the text fields hold their own name, so a preview shows which macro produced which
  // part of the result.
  SetAlbum(L"Album");
  SetAlbumArtist(L"AlbumArtist");
  SetArtist(L"Artist");
  SetDate(L"2007");
  // Number and total go in as one text, which gives both DiskNumber and DiskTotal something to
  // show. The track below is set the same way.
  SetDisk(L"01/02");
  SetGenre(L"Genre");
  SetTitle(L"Title");
  SetTrack(L"10/21");
  SetComment(L"Here is very long comment");
  SetComposer(L"Composer");
  SetCopyright(L"Copyright");
  SetEncodedBy(L"Encoded By");
  SetLink(L"www.example.com");
  SetLyrics(L"Lyrics");
  SetLyricist(L"Lyricist");
  SetPublisher(L"Publisher");
  SetBPM(90);
  // The file need not exist: its size is set below and its dates come from DoGetFileDate.
  SetFileName(ShellPathMyMusic() + L"DemoTrack.mp3");
  TJOVStreamInfo& info = StreamInfo();
  info.Channels = 2;
  info.Bitrate = 256;
  info.BitDepth.Put(16, false);
  info.Duration = 320000;
  info.SampleRate = 44100;
  // Milliseconds times kilobits per second gives bits, and dividing by 8 gives bytes: 320000 * 256
  // / 8 = 10240000. Duration and Bitrate must therefore be set before this line.
  info.Size = static_cast<int64_t>(info.Duration) * info.Bitrate / 8;
  // Comes out a little larger than the audio data, at 10244096 bytes.
  SetFileSize(info.Size + 4096);
}

TJOVFileInfoPreview* TJOVFileInfoPreview::Instance()
{
  if (!PreviewInstance)
    PreviewInstance = New<TJOVFileInfoPreview>();
  return PreviewInstance;
}

void TJOVFileInfoPreview::DoGetFileDate(TDateTime& ACreation, TDateTime& AModification)
{
  // Fixed times, so the preview needs no file on disk and looks the same on each run. In
  // SYSTEMTIME the third value is the day of the week, left at 0 here, and the fourth is the day
  // of the month.
  ACreation = SystemTimeToDateTime(SYSTEMTIME{2006, 8, 0, 8, 1, 13, 25, 0});
  AModification = SystemTimeToDateTime(SYSTEMTIME{2021, 12, 0, 31, 8, 26, 13, 0});
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void JOV_FileInfo_Formatter_TJOVFileInfoFormatStringFactory_ClassDestructor()
{
  // The pointer is cleared as well as freed, so a later Instance call would create a new factory
  // and not return a dead one.
  FreeAndNil(FactoryInstance);
}

void JOV_FileInfo_Formatter_TJOVFileInfoPreview_ClassDestructor()
{
  // Clearing matters here for the same reason, as TJOVFileInfoPreview::Instance tests nothing but
  // this pointer.
  FreeAndNil(PreviewInstance);
}
