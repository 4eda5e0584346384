/*
 * Turns templates such as %Artist - %Title into text and compares the result with what a user
 * should see. A factory compiles the template into a format object, the format is evaluated
 * against a context, and the context answers from a record or from what it was given itself. Tests
 * set values on the record, call Context->Initialize where the file name, batch position or format
 * matters, and then evaluate. The context's settings decide between formatted and plain values, so
 * tests that change them put fsFormatValues back. Where the fixture does not fit, tests build
 * their own context or factory.
 */
#include "TestUtils.h"
#include "JOV.FileInfo.Formatter.h"
#include "System.DateUtils.h"
#include "VYR.Utils.FileSystem.Watcher.h"

#include <set>
#include <thread>
#include <vector>

// Declared by hand because the test of racing threads shuts the library down and starts it again.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// Compiles the template afresh on each call. AContext may be null, which one test uses to show
// that macros then come out empty.
String Evaluate(TJOVFileInfoFormatStringFactory* AFactory, const String& ATemplate, TObject* AContext)
{
  TJOVFileInfoFormatString* format = AFactory->Compile(ATemplate, true);
  // Frees the format on the way out. The returned text is built before the guard runs, so it does
  // not depend on the format.
  TFreeGuard guard(format);
  return format->Evaluate(AContext).AsString();
}

// A record and a default context over it.
struct TFormatterFixture : ::testing::Test
{
  // The test framework builds a new fixture object for each test, so neither the record nor the
  // context carries values from one test to the next.
  TJOVFileInfo* Info = New<TJOVFileInfo>();
  TJOVFileInfoFormatStringContext* Context = New<TJOVFileInfoFormatStringContext>();

  // Zero for number and total means that no batch position is stored, and the empty text means
  // that no format is given. The context then works both out when asked.
  void SetUp() override { Context->Initialize(Info, 0, 0, String()); }
  void TearDown() override
  {
    // The context goes first because it was initialised with the record.
    Context->Free();
    Info->Free();
  }

  std::string Eval(const String& ATemplate) { return U8(Evaluate(TJOVFileInfoFormatStringFactory::Instance(), ATemplate, Context)); }
  // Evaluates once with no settings, so values come out plain: a duration of 320000 gives 320000
  // here and 5:20 through Eval. Afterwards the settings are fsFormatValues alone, whatever they
  // were before, so a test that needs fsShortPaths has to set it again.
  std::string EvalUnformatted(const String& ATemplate)
  {
    Context->SetSettings(TJOVFileInfoFormatStringSettings{});
    std::string r = Eval(ATemplate);
    Context->SetSettings(TJOVFileInfoFormatStringSettings{fsFormatValues});
    return r;
  }
  // Renames the record and initialises the context again. The second step drops a format given for
  // an earlier name and sets the batch position back to zero, so that %FileFormat follows the new
  // name.
  void SetFile(const String& AFileName)
  {
    Info->SetFileName(AFileName);
    Context->Initialize(Info, 0, 0, String());
  }
};

// Answers a given batch position and counts how often it was asked.
class TCountingContext : public TJOVFileInfoFormatStringContext
{
public:
  // The answer of DoGetFileNumber. Zero stands for an unknown number and makes %Index empty.
  int32_t Number = 0;
  int32_t Asked = 0;

protected:
  // Reached only when the context holds no positive number yet, which is what the count in Asked
  // is there to prove.
  int32_t DoGetFileNumber() override
  {
    ++Asked;
    return Number;
  }
  // Differs from the total of 4 that a test stores later, so the output shows which of the two was
  // used.
  int32_t DoGetFileTotal() override { return 12; }
};

// Names the file on disk without a record.
class TRealNameContext : public TJOVFileInfoFormatStringContext
{
protected:
  String DoGetRealFileName() override { return L"C:\\Music\\Song.flac"; }
};

// Owns the context and frees it when the test's scope ends, also when an assertion leaves the test
// early. The arrow reaches the context's methods, while Context is passed where a plain pointer is
// needed.
struct TNamedContext
{
  TRealNameContext* Context = New<TRealNameContext>();
  ~TNamedContext() { Context->Free(); }
  TRealNameContext* operator->() const { return Context; }
};

// Replaces two of the factory's class functions.
class TBracketFactory : public TJOVFileInfoFormatStringFactory
{
  // Goes together with VYR_IMPLEMENT_CLASS below. Both name the same class and parent and have to
  // change together.
  VYR_CLASS(TBracketFactory, TJOVFileInfoFormatStringFactory)
public:
  // Calls the inherited function and wraps its result, so note becomes <note>. This shows that a
  // replacement can still build on the function it replaces.
  String GetComment(TJOVFileInfoFormatStringContext* AContext) override
  {
    return L"<" + TJOVFileInfoFormatStringFactory::GetComment(AContext) + L">";
  }
  // Ignores its arguments. The fixed 42 cannot be mistaken for the inherited result of %Random(1),
  // which is 0.
  Variant FunctionRandom(TObject*, TVYRExpressionElements*) override { return Variant(42); }
};
} // namespace

// Stands outside the unnamed namespace, whose names are still visible here.
VYR_IMPLEMENT_CLASS(TBracketFactory, TJOVFileInfoFormatStringFactory)

// ---------------------------------------------------------------------------------------------
// The language

TEST_F(TFormatterFixture, AliasesGiveWhatTheirTargetsGive)
{
  Info->SetArtist(L"Alpha");
  Info->SetTitle(L"Song");
  Info->SetAlbum(L"Record");
  Info->SetGenre(L"Jazz");
  Info->SetDate(L"1999");
  // One text holds number and total. From 3/12 the macro %tn takes 3, and from 2/2 the macro %dn
  // takes 2.
  Info->SetTrack(L"3/12");
  Info->SetDisk(L"2/2");
  Info->SetFileName(L"C:\\Music\\Record\\03 Song.ogg");
  TJOVStreamInfo& stream = Info->StreamInfo();
  stream.Bitrate = 192;
  stream.Channels = 2;
  stream.SampleRate = 48000;
  // Milliseconds: 61000 is 61 seconds and prints as 1:01.
  stream.Duration = 61000;
  Info->SetFileSize(123456);
  // Comes after SetFileName so that the context works from the new name. Number 4 is padded to two
  // digits and prints as 04.
  Context->Initialize(Info, 4, 9, String());

  EXPECT_EQ("Alpha - Song", Eval(L"%R - %T"));
  EXPECT_EQ(Eval(L"%R - %T"), Eval(L"%Artist - %Title"));
  const wchar_t* const aliases[][2] = {{L"A", L"Album"}, {L"B", L"Bitrate"}, {L"C", L"Channels"}, {L"D", L"FileDir"},
      {L"E", L"FileFormat"}, {L"F", L"FileName"}, {L"G", L"Genre"}, {L"H", L"SampleRate"}, {L"L", L"Duration"},
      {L"R", L"Artist"}, {L"S", L"FileSize"}, {L"T", L"Title"}, {L"Y", L"Year"}, {L"dc", L"FileCreatedDate"},
      {L"dm", L"FileModifiedDate"}, {L"dn", L"DiskNumber"}, {L"in", L"Index"}, {L"pd", L"FileParentDir"},
      {L"tc", L"FileCreatedTime"}, {L"tm", L"FileModifiedTime"}, {L"tn", L"TrackNumber"}};
  // Each alias is compared with its long name's result, not with a fixed text. The file dates
  // therefore need no real file: both sides give the same whether or not it exists.
  for (const auto& alias : aliases)
    EXPECT_EQ(Eval(String(L"[%") + alias[1] + L"]"), Eval(String(L"[%") + alias[0] + L"]")) << U8(alias[0]);
  // Fixed values as well, because an alias and its target that were both empty would pass the loop
  // above.
  EXPECT_EQ("[Record|192 kbps|Stereo|C:\\Music\\Record|OGG|03 Song|Jazz|48 kHz|1:01|1999|2|04|Record|3]",
      Eval(L"[%A|%B|%C|%D|%E|%F|%G|%H|%L|%Y|%dn|%in|%pd|%tn]"));
}

TEST(FormatterLanguage, ListingShowsMacrosAndFunctionsButNoAliases)
{
  // Filled in step by the callback: entry i of categories belongs to entry i of texts.
  std::vector<std::string> texts;
  std::vector<int> categories;
  TJOVFileInfoFormatStringFactory::Instance()->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo* AInfo) {
    texts.push_back(U8(AText));
    categories.push_back(AInfo->Category());
  });
  auto listed = [&](const char* AText) { return std::find(texts.begin(), texts.end(), AText) != texts.end(); };
  // The ending (..) marks functions that can be called with or without an argument, as %FileName
  // is in other tests. The ending (A) marks one that takes an argument.
  for (const char* text : {"%Artist", "%FileParentDir(..)", "%FileName(..)", "%Random(..)", "%Today(..)", "%PrefixToTail(A)",
           "%Duration", "%FileSize", "%Up(A)"})
    EXPECT_TRUE(listed(text)) << text;
  for (const char* alias : {"%R", "%T", "%pd", "%tn", "%in", "%D"})
    EXPECT_FALSE(listed(alias)) << alias;
  // The listing comes grouped by category in rising order. Equal neighbours are allowed.
  EXPECT_TRUE(std::is_sorted(categories.begin(), categories.end()));
  // A position found in texts is used as the index into categories.
  const size_t artist = std::find(texts.begin(), texts.end(), "%Artist") - texts.begin();
  const size_t fileSize = std::find(texts.begin(), texts.end(), "%FileSize") - texts.begin();
  EXPECT_EQ(10, categories[artist]);
  EXPECT_EQ(11, categories[fileSize]);
}

TEST_F(TFormatterFixture, BrokenTemplatesCompileToWhatWasReadBeforeTheError)
{
  Info->SetArtist(L"Alpha");
  // An unknown name ends the reading. The text before it stays, while the name and the rest, here
  // b, are dropped.
  EXPECT_EQ("a ", Eval(L"a %Nope b"));
  // The bracket of %Up is not closed, so the whole call is lost, including the %Artist inside it.
  // The first %Artist was complete and stays.
  EXPECT_EQ("Alpha: ", Eval(L"%Artist: %Up(%Artist"));
  // %Artist takes no argument. Giving it one is an error that drops the macro itself and leaves x.
  EXPECT_EQ("x", Eval(L"x%Artist(1)"));
  EXPECT_EQ("", Eval(L""));
}

TEST_F(TFormatterFixture, WithoutARecordTheContextStillAnswersWhatItHolds)
{
  // Without a context every macro and function is empty.
  EXPECT_EQ("[]", U8(Evaluate(TJOVFileInfoFormatStringFactory::Instance(),
                      L"[%Artist%FileName%pd%Index%Total%FileFormat%FileSize%Duration]", nullptr)));
  // Over a context without a record, what reads the record is empty; the batch position, the
  // format and the real file name come from the context.
  Context->Initialize(nullptr, 7, 12, L"MP3");
  // The stored 7 prints as 07 through both %Index and %in, and the given MP3 through both
  // %FileFormat and %E. Everything after the last bar needs a record and is empty.
  EXPECT_EQ("[07|12|MP3|MP3|07|]", Eval(L"[%Index|%Total|%FileFormat|%E|%in|%Artist%FileName%FileDir%pd%Comment%FileSize%dc]"));
  TNamedContext named;
  named->Initialize(nullptr, 0, 0, String());
  // The name, with and without extension, and the format FLAC are cut from the path that
  // DoGetRealFileName answers. %FileDir reads the record and stays empty.
  EXPECT_EQ("[Song|Song.flac|FLAC|]",
      U8(Evaluate(TJOVFileInfoFormatStringFactory::Instance(), L"[%FileName|%FileName(1)|%FileFormat|%FileDir]", named.Context)));
}

TEST(FormatterLanguage, RacingThreadsMakeOneFactory)
{
  // A fresh start leaves the factory to be made by the racers.
  Finalize();
  // Has to follow Finalize and be done before the threads start, as they use the library at once.
  Initialize();
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<TJOVFileInfoFormatStringFactory*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = TJOVFileInfoFormatStringFactory::Instance(); });
  // The results may be read only after the joins. The threads also refer to seen, which has to
  // outlive them.
  for (std::thread& t : threads)
    t.join();
  for (TJOVFileInfoFormatStringFactory* factory : seen)
    EXPECT_EQ(TJOVFileInfoFormatStringFactory::Instance(), factory);
}

TEST_F(TFormatterFixture, DescendantsReplaceClassFunctionsForTheirOwnTemplatesOnly)
{
  Info->SetComment(L"note");
  // A separate object that the test owns. The shared factory behind Instance() is not touched by
  // it.
  auto* factory = New<TBracketFactory>();
  TFreeGuard guard(factory);
  EXPECT_EQ("<note> 42", U8(Evaluate(factory, L"%Comment %Random(1000)", Context)));
  // The shared factory still uses its own functions: no brackets, and 0, the one number below 1.
  EXPECT_EQ("note 0", Eval(L"%Comment %Random(1)"));
}

// ---------------------------------------------------------------------------------------------
// Values

TEST_F(TFormatterFixture, StreamValuesFormattedAndPlain)
{
  // Durations are milliseconds, and the formatted text rounds up to the next full second. 320400
  // is 320.4 seconds, becomes 321 and prints as 5:21; 59999 becomes 60 seconds and prints as 1:00.
  // Hours appear only when needed.
  struct
  {
    int32_t Duration;
    const char* Formatted;
    const char* Plain;
  } durations[] = {{320000, "5:20", "320000"}, {3725000, "1:02:05", "3725000"}, {320400, "5:21", "320400"}, {59999, "1:00", "59999"}};
  for (const auto& d : durations)
  {
    // Written straight into the record without initialising the context again, so the macro has to
    // read the stream values at evaluation.
    Info->StreamInfo().Duration = d.Duration;
    EXPECT_EQ(d.Formatted, Eval(L"%Duration")) << d.Duration;
    EXPECT_EQ(d.Plain, EvalUnformatted(L"%Duration")) << d.Duration;
  }

  // The channel value holds more than a count. 0x1002 is 0x1000 plus 2: plain output gives the
  // count 2, formatted output also names the joint mode.
  struct
  {
    int32_t Channels;
    const char* Formatted;
    const char* Plain;
  } channels[] = {{0x1002, "Joint Stereo", "2"}, {6, "5.1 Surround", "6"}, {1, "Mono", "1"}};
  for (const auto& c : channels)
  {
    Info->StreamInfo().Channels = c.Channels;
    EXPECT_EQ(c.Formatted, Eval(L"%Channels")) << c.Channels;
    EXPECT_EQ(c.Plain, EvalUnformatted(L"%Channels")) << c.Channels;
  }

  Info->StreamInfo().SampleRate = 22050;
  EXPECT_EQ("22 kHz", Eval(L"%SampleRate"));
  Info->StreamInfo().Reset();
  // Runs the same checks through both helpers, since these three values look the same formatted
  // and plain. Even the unit in 0 kbps stays.
  for (auto eval : {&TFormatterFixture::Eval, &TFormatterFixture::EvalUnformatted})
  {
    EXPECT_EQ("0 kbps", (this->*eval)(L"%Bitrate"));
    EXPECT_EQ("", (this->*eval)(L"%BitDepth"));
    EXPECT_EQ("0", (this->*eval)(L"%BPM"));
  }
  // The second argument marks the depth as floating point, which adds the word float.
  Info->StreamInfo().BitDepth.Put(32, true);
  Info->StreamInfo().Bitrate = 1411;
  Info->SetBPM(128);
  EXPECT_EQ("32 bit float|1411 kbps|128", Eval(L"%BitDepth|%Bitrate|%BPM"));
}

TEST_F(TFormatterFixture, TextFieldsAndTheirParts)
{
  Info->SetTrack(L"3/12");
  Info->SetDisk(L"1/2");
  Info->SetDate(L"2001");
  Info->SetAlbumArtist(L"Various");
  Info->SetCueSheet(L"REM");
  Info->SetKey(L"Am");
  EXPECT_EQ("3|12|1|2|2001|Various", Eval(L"%TrackNumber|%TrackTotal|%DiskNumber|%DiskTotal|%Year|%AlbumArtist"));
  // Neither the cue sheet nor the key has a macro.
  EXPECT_EQ("x", Eval(L"x%CueSheet"));
  // Such a name is unknown to the compiler, so reading stops there and only the x before it is
  // left.
  EXPECT_EQ("x", Eval(L"x%Key"));
}

TEST(FormatterValues, IndexAsksForAPositiveNumberOnce)
{
  auto* info = New<TJOVFileInfo>();
  TFreeGuard infoGuard(info);
  auto* context = New<TCountingContext>();
  // Guards run in reverse order: first the format goes, then the context, then the record that the
  // context was initialised with.
  TFreeGuard contextGuard(context);
  // One compiled format serves all the evaluations, so what is remembered between them must not
  // outlive the next Initialize.
  TJOVFileInfoFormatString* format = TJOVFileInfoFormatStringFactory::Instance()->Compile(L"[%Index/%Total]", true);
  TFreeGuard formatGuard(format);

  // A zero is not remembered, so two evaluations ask twice. A positive number is kept after the
  // first question: 7 is asked for once and prints as 07 both times.
  struct
  {
    int32_t Number;
    const char* Expected;
    int32_t Asked; // after two evaluations
  } cases[] = {{0, "[/12]", 2}, {7, "[07/12]", 1}, {12, "[12/12]", 1}};
  for (const auto& c : cases)
  {
    // Initialize forgets the number of the previous case. Without it the second 7 or 12 could come
    // from memory.
    context->Initialize(info, 0, 0, String());
    context->Number = c.Number;
    context->Asked = 0;
    EXPECT_EQ(c.Expected, U8(format->Evaluate(context).AsString())) << c.Number;
    EXPECT_EQ(c.Expected, U8(format->Evaluate(context).AsString())) << c.Number;
    EXPECT_EQ(c.Asked, context->Asked) << c.Number;
  }
  // A stored number is not asked for.
  context->Initialize(info, 3, 4, String());
  context->Asked = 0;
  // The stored total 4 also wins over the 12 from DoGetFileTotal.
  EXPECT_EQ("[03/04]", U8(format->Evaluate(context).AsString()));
  EXPECT_EQ(0, context->Asked);
}

TEST_F(TFormatterFixture, PreviewValuesAndFileDates)
{
  // The preview record is shared and is not freed here. TearDown frees only Info.
  Context->Initialize(TJOVFileInfoPreview::Instance(), 0, 0, String());
  // 10244096 bytes divided by 1048576 is about 9.7695, printed with two decimals.
  EXPECT_EQ("9.77 MB", Eval(L"%FileSize"));
  EXPECT_EQ("10244096", EvalUnformatted(L"%FileSize"));
  EXPECT_EQ("01:13:25", Eval(L"%FileCreatedTime"));
  // Plain times add the milliseconds after another colon.
  EXPECT_EQ("01:13:25:000", EvalUnformatted(L"%FileCreatedTime"));
  EXPECT_EQ("2006.08.08 01:13:25", Eval(L"%FileCreatedDateAndTime"));
  EXPECT_EQ("2006.08.08 01:13:25:000", EvalUnformatted(L"%FileCreatedDateAndTime"));
  EXPECT_EQ("2006.08.08", Eval(L"%FileCreatedDate"));
  EXPECT_EQ("2021.12.31", Eval(L"%FileModifiedDate"));
  EXPECT_EQ("08:26:13|2021.12.31 08:26:13", Eval(L"%FileModifiedTime|%FileModifiedDateAndTime"));
  EXPECT_EQ("10. Artist - Title [Album, 2007] 5:20, 256 kbps, Stereo, 44 kHz, 16 bit",
      Eval(L"%TrackNumber. %Artist - %Title [%Album, %Year] %Duration, %Bitrate, %Channels, %SampleRate, %BitDepth"));
  EXPECT_EQ("DemoTrack.mp3|MP3|Here is very long comment|90|01|21", Eval(L"%FileName(1)|%FileFormat|%Comment|%BPM|%DiskNumber|%TrackTotal"));

  // A record whose file has no dates.
  SetFile(L"C:\\No such folder\\none.mp3");
  EXPECT_EQ("[||||||]", Eval(L"[%FileCreatedDate|%FileCreatedTime|%FileCreatedDateAndTime|%FileModifiedDate|"
                               L"%FileModifiedTime|%FileModifiedDateAndTime|%tc]"));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(TFormatterFixture, FileNamesAndFormats)
{
  SetFile(L"C:\\Music\\A\\01 Song.mp3");
  // No argument gives the name without its extension, 1 adds the extension and 0 gives the full
  // path. An argument that is no number, such as x, counts as none.
  EXPECT_EQ("01 Song", Eval(L"%FileName"));
  EXPECT_EQ("01 Song.mp3", Eval(L"%FileName(1)"));
  EXPECT_EQ("C:\\Music\\A\\01 Song.mp3", Eval(L"%FileName(0)"));
  EXPECT_EQ("01 Song", Eval(L"%FileName(x)"));
  EXPECT_EQ("01 Song", Eval(L"%FileName( 2 )"));
  EXPECT_EQ("MP3", Eval(L"%FileFormat"));

  SetFile(L"http://radio.example/live/stream.mp3");
  // An address is given whole, and its ending is not taken as a format.
  EXPECT_EQ("http://radio.example/live/stream.mp3", Eval(L"%FileName"));
  EXPECT_EQ("", Eval(L"%FileFormat"));

  SetFile(L"D:\\x.flac");
  EXPECT_EQ("FLAC", Eval(L"%FileFormat"));
  // A given format is kept; Initialize replaces it.
  Context->Initialize(Info, 0, 0, L"Wave");
  // The given text wins over the extension and keeps its case, while a format taken from the name
  // is in capitals.
  EXPECT_EQ("Wave", Eval(L"%FileFormat"));
}

TEST_F(TFormatterFixture, FolderNames)
{
  // %FileParentDir gives the last folder, or the last two when the last is a disc folder: CD1
  // gives Album\CD1, but Disc A stands alone. A number sets how many folders to take. %FileDir
  // gives the full path and ignores its argument, unless short paths are on.
  struct
  {
    const wchar_t* FileName;
    const wchar_t* Template;
    bool ShortPaths;
    const wchar_t* Expected;
  } cases[] = {
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileParentDir", false, L"Album\\CD1"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileParentDir(2)", false, L"Album\\CD1"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileParentDir(3)", false, L"Music\\Album\\CD1"},
      {L"C:\\Music\\Album\\Disc A\\01.mp3", L"%FileParentDir", false, L"Disc A"},
      {L"C:\\Music\\Album\\Disc 2\\01.mp3", L"%FileParentDir(x)", false, L"Album\\Disc 2"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileDir", false, L"C:\\Music\\Album\\CD1"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileDir(5)", false, L"C:\\Music\\Album\\CD1"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileDir", true, L"Album\\CD1"},
      {L"C:\\Music\\Album\\CD1\\01.mp3", L"%FileDir(2)", true, L"Album\\CD1"},
      {L"C:\\01.mp3", L"%FileDir", false, L"C:\\"},
      {L"http://radio.example/live/a.mp3", L"%FileParentDir", false, L"live"},
      // Without a file name there is no folder, and no drive to take a title from.
      {L"", L"%FileDir", false, L""},
      {L"", L"%FileParentDir", false, L""},
      {L"", L"%FileDir", true, L""},
      {L"01.mp3", L"%FileParentDir", false, L""},
  };
  for (const auto& c : cases)
  {
    // Stores each name exactly as the table has it, without the setter's changes.
    Info->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
    SetFile(c.FileName);
    // Set for each row, so that short paths from one row do not reach the next.
    Context->SetSettings(c.ShortPaths ? TJOVFileInfoFormatStringSettings{fsShortPaths, fsFormatValues}
                                      : TJOVFileInfoFormatStringSettings{fsFormatValues});
    EXPECT_EQ(U8(c.Expected), Eval(c.Template)) << U8(c.FileName) << " " << U8(c.Template);
  }
  Context->SetSettings(TJOVFileInfoFormatStringSettings{fsFormatValues});
  // A file in the root has no parent folder, so the drive's title is used. It differs between
  // machines and is therefore read from the drive manager.
  SetFile(L"C:\\01.mp3");
  const std::string title = U8(TVYRDriveManager::GetInfo(L"C:\\").GetTitle());
  EXPECT_FALSE(title.empty());
  EXPECT_EQ(title, Eval(L"%FileParentDir"));
  EXPECT_EQ(title, Eval(L"%pd(1)"));
}

TEST(FormatterFiles, DiscFolders)
{
  // CD has to be in capitals with a digit right after it. Disc and disk match in any case, and
  // blanks may stand before the digit. Full-width digits count too, and text may follow, as in CD2
  // bonus.
  for (const wchar_t* name : {L"CD1", L"CD2 bonus", L"Disc 1", L"disk03", L"DISC  2", L"CD\xFF11", L"diSk\xFF19"})
    EXPECT_TRUE(TJOVFileInfoFormatStringFactory::IsDiscFolder(name)) << U8(name);
  for (const wchar_t* name : {L"cd1", L"CD-1", L"Discs", L"Disc A", L"CD", L"Disc ", L"Dis 1", L""})
    EXPECT_FALSE(TJOVFileInfoFormatStringFactory::IsDiscFolder(name)) << U8(name);
}

// ---------------------------------------------------------------------------------------------
// Functions

TEST_F(TFormatterFixture, PrefixFunctions)
{
  // The article counts in any case, but only with a blank and more text after it, so Theme, A-side
  // and a lone The stay. At the tail it gets a capital: the band becomes band, The.
  struct
  {
    const wchar_t* Template;
    const char* Expected;
  } cases[] = {
      {L"%PrefixToTail(A Day Out)", "Day Out, A"},
      {L"%PrefixToTail(the band)", "band, The"},
      {L"%PrefixToTail(Theme)", "Theme"},
      {L"%PrefixToTail(A-side)", "A-side"},
      {L"%PrefixToTail(The)", "The"},
      {L"%PrefixTrim(The Band)", "Band"},
      {L"%PrefixTrim(a story)", "story"},
      {L"%PrefixTrim(Anthem)", "Anthem"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, Eval(c.Template)) << U8(c.Template);
  Info->SetArtist(L"The Who");
  EXPECT_EQ("Who, The", Eval(L"%PrefixToTail(%Artist)"));
}

TEST_F(TFormatterFixture, RandomNumbers)
{
  // A limit of 1 leaves only 0, and limits that are zero, negative or no number give 0 as well.
  // Twenty rounds, because a single 0 could be chance.
  for (const wchar_t* t : {L"%Random(1)", L"%Random(0)", L"%Random(-5)", L"%Random(x)"})
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ("0", Eval(t)) << U8(t);
  // Compiled once and evaluated a thousand times, so the number must be drawn at evaluation.
  // Without an argument the range is 0 to 99.
  TJOVFileInfoFormatString* format = TJOVFileInfoFormatStringFactory::Instance()->Compile(L"%Random", true);
  TFreeGuard guard(format);
  std::set<int32_t> values;
  for (int i = 0; i < 1000; ++i)
  {
    const Variant v = format->Evaluate(Context);
    // A template that is a single function hands back its number as a number, not as text.
    ASSERT_TRUE(VarIsNumeric(v));
    const int32_t n = v.AsInteger();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 99);
    values.insert(n);
  }
  EXPECT_GT(values.size(), 10u);
}

TEST_F(TFormatterFixture, TodayTakesTheUsersPattern)
{
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string year = std::to_string(now.wYear);
  // Around midnight on New Year's Eve the year may move on between the two readings.
  const std::string today = Eval(L"%Today(yyyy)");
  EXPECT_TRUE(today == year || today == std::to_string(now.wYear + 1)) << today;
  const std::string full = Eval(L"%Today");
  // Ten characters of date, a blank and eight of time make 19. The test stops here on another
  // length, because the next checks index into the text.
  ASSERT_EQ(19u, full.size()) << full;
  EXPECT_EQ('.', full[4]);
  EXPECT_EQ(' ', full[10]);
  // Quoted text of the pattern stands as it is.
  EXPECT_EQ("yyyy " + today, Eval(L"%Today(\"yyyy\" yyyy)"));
}
