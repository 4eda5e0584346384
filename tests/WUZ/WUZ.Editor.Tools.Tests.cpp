/*
 * Exercises the tag editor's helpers by feeding them small in-memory tags, file names and INI
 * sections and comparing the text or flags that come back. Two fixtures own a tag with a fixed
 * path, created with the fixture and freed in TearDown. The inline expressions and the track
 * format names are class-wide or global, so a test that installs a folder handler shares it with
 * later tests until it is cleared. Functions that can fail are checked for their fallback value as
 * well as for their normal result, and the last test writes a real file in a temporary folder.
 */
#include "TestUtils.h"
#include "BoundedRun.h"
#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.Editor.h"
#include "WUZ.Editor.Tools.h"
#include "VYR.FileFormats.INI.h"

#include <set>

namespace
{
// A tag of the file C:\Music\Album\CD1\01.mp3 (stored as given).
struct TInlineFixture : ::testing::Test
{
  TWUZTag* Tag = New<TWUZTag>();

  void SetUp() override
  {
    // The flag is on just around the file name assignment, so the setters the tests call later run
    // in the normal mode.
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
    Tag->SetFileName(L"C:\\Music\\Album\\CD1\\01.mp3");
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, false);
  }
  void TearDown() override
  {
    // The handler is class-wide and one test installs a lambda that captures a local vector by
    // reference. Clearing it here works even when an ASSERT leaves that test early, so later tests
    // cannot call into a dead stack frame.
    TWUZInlineExpressions::SetOnGetDirectoryName(nullptr);
    Tag->Free();
  }

  std::string Eval(const String& AExpression, const String& AValue = String())
  {
    // Index 2 and total 10 are fixed for the whole fixture, which is where "02 of 10" in the first
    // test comes from.
    return U8(TWUZInlineExpressions::Evaluate(AExpression, AValue, Tag, 2, 10));
  }
};
} // namespace

TEST_F(TInlineFixture, ValueCueSheetAndTheMetadataMacros)
{
  Tag->SetArtist(L"Alpha");
  Tag->SetCueSheet(L"FILE \"a.wav\" WAVE");
  // The current field value "old" reaches the expression through %Value and is upper-cased by the
  // surrounding %Up. %FileName gives "01", the name without folder and extension.
  EXPECT_EQ("OLD|Alpha|02 of 10|01", Eval(L"%Up(%Value)|%Artist|%Index of %Total|%FileName", L"old"));
  EXPECT_EQ("FILE \"a.wav\" WAVE", Eval(L"%CueSheet"));
  EXPECT_EQ("Album\\CD1", Eval(L"%FileParentDir"));
  // The value of a numeric function becomes text.
  EXPECT_EQ("3", Eval(L"%Length(%Value)", L"abc"));
  // Through TagsSetValue, with and without a tag.
  EXPECT_EQ("ALPHA", U8(TagsSetValue(L"=%Up(%Artist)", L"", Tag, 1, 1)));
  // With no tag there is nothing to evaluate against, so the text comes back unchanged, its "="
  // included.
  EXPECT_EQ("=%Up(%Artist)", U8(TagsSetValue(L"=%Up(%Artist)", L"", nullptr, 1, 1)));
  // Text without a leading "=" is plain text: it is returned as it is, and the old value "x" plays
  // no part.
  EXPECT_EQ("plain", U8(TagsSetValue(L"plain", L"x", Tag, 1, 1)));
}

TEST_F(TInlineFixture, CleanTitleTakesOutFeaturedArtists)
{
  // The space in front of the bracket has to go too, otherwise the result would be "Song " with a
  // trailing blank.
  EXPECT_EQ("Song", Eval(L"%CleanTitle(%Value)", L"Song (feat. X)"));
  // Square brackets are handled as well, and the bracket need not name an artist: "[Bonus Track]"
  // is dropped too.
  EXPECT_EQ("Song", Eval(L"%CleanTitle(%Value)", L"Song [Bonus Track]"));
  EXPECT_EQ("Plain", Eval(L"%CleanTitle(Plain)"));
}

TEST_F(TInlineFixture, TheHostMayReplaceTheFolderRule)
{
  // Records each call's file name and depth in the order the macros are evaluated, left to right.
  std::vector<std::pair<std::string, int32_t>> calls;
  TWUZInlineExpressions::SetOnGetDirectoryName([&calls](const String& AFileName, int32_t ANameDepth) {
    calls.emplace_back(U8(AFileName), ANameDepth);
    return String(L"<host>");
  });
  EXPECT_TRUE(TWUZInlineExpressions::OnGetDirectoryName());
  EXPECT_EQ("<host>|<host>|<host>", Eval(L"%FileDir|%FileParentDir(2)|%pd"));
  // This must be an ASSERT, because the next lines index the vector.
  ASSERT_EQ(3u, calls.size());
  // %FileDir asks with depth 0, %FileParentDir(2) passes its argument on as depth 2, and %pd asks
  // with depth 1.
  EXPECT_EQ(std::make_pair(std::string("C:\\Music\\Album\\CD1\\01.mp3"), 0), calls[0]);
  EXPECT_EQ(2, calls[1].second);
  EXPECT_EQ(1, calls[2].second);
  // The process-wide metadata factory keeps its own rule.
  auto* context = New<TJOVFileInfoFormatStringContext>();
  TFreeGuard guard(context);
  // The handler is still installed at this point, so a result other than "<host>" shows that the
  // metadata factory does not consult it.
  context->Initialize(Tag, 0, 0, String());
  EXPECT_EQ("Album\\CD1", U8(TJOVFileInfoFormatStringFactory::Instance()->Evaluate(L"%pd", context).AsString()));

  // A null handler brings the built-in rule back, which the next line confirms with the real
  // folder.
  TWUZInlineExpressions::SetOnGetDirectoryName(nullptr);
  EXPECT_EQ("C:\\Music\\Album\\CD1", Eval(L"%FileDir"));
}

TEST_F(TInlineFixture, ClassStateAndCache)
{
  ASSERT_NE(nullptr, TWUZInlineExpressions::Factory());
  ASSERT_NE(nullptr, TWUZInlineExpressions::Cache());
  ASSERT_NE(nullptr, TWUZInlineExpressions::Recents());
  EXPECT_EQ(255, TWUZInlineExpressions::Cache()->Capacity());
  EXPECT_EQ(10, TWUZInlineExpressions::Recents()->Capacity());
  // The extra macros are listed where the host picks them; Value only among the numeric ones.
  std::vector<std::string> texts;
  // The callback's second argument, the function info, is not needed here; the displayed texts are
  // enough for the search below.
  TWUZInlineExpressions::Factory()->EnumMacros([&](const String& AText, TVYRExpressionFunctionInfo*) { texts.push_back(U8(AText)); });
  for (const char* text : {"%CleanTitle(A)", "%CueSheet", "%Value", "%Artist"})
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), text)) << text;
  // The same text twice is compiled once and answers for each record.
  Tag->SetTitle(L"One");
  // The two evaluations use the same expression text with a different title in between. If a
  // cached entry held the first record's value, the second answer would be "One" again.
  EXPECT_EQ("One", Eval(L"%Title"));
  Tag->SetTitle(L"Two");
  EXPECT_EQ("Two", Eval(L"%Title"));
}

// Evaluation stops at the first part that cannot be resolved and returns the text produced so far.
// For "a %Nope b" that is "a ", so the " b" behind the unknown macro is lost as well.
TEST_F(TInlineFixture, BadExpressionsNeverRaise)
{
  Tag->SetArtist(L"Alpha");
  EXPECT_EQ("a ", Eval(L"a %Nope b"));
  // The first %Artist is already in the output when the unclosed %Up is met, so "Alpha " with its
  // blank remains.
  EXPECT_EQ("Alpha ", Eval(L"%Artist %Up(%Artist"));
  EXPECT_EQ("", Eval(L""));
  EXPECT_EQ("x", Eval(L"x%Up(a,b)"));

  // 100,000 nested calls end quietly at the depth limit, on a worker with a small stack.
  String nested = L"start ";
  // Opens 100,000 calls that are closed again below, so the expression is well formed and depth is
  // its one problem.
  for (int i = 0; i < 100000; ++i)
    nested += L"%Up(";
  nested += L"x";
  nested += String(100000, L')');
  // A start value that no evaluation would give, so a call that never stored its result cannot
  // pass the last check.
  String result = L"not evaluated";
  TWUZTag* tag = Tag;
  // ASSERT rather than EXPECT, because the result may be looked at only after the worker has
  // finished.
  ASSERT_TRUE(FinishesWithin(120000, [&] { result = TWUZInlineExpressions::Evaluate(nested, L"", tag, 1, 1); }, 1024 * 1024));
  EXPECT_EQ("start ", U8(result));
}

// ---------------------------------------------------------------------------------------------
// Track numbering

TEST(TagsAutoNumerate, FormatsTotalsAndTheTagsOwnNumbers)
{
  // One row holds the Track text before the call, the arguments, the Track text expected
  // afterwards and the expected return value.
  struct TCase
  {
    TWUZEditorNumerationFormat Format;
    // When this is negative the number is read from the Track text in Before.
    int32_t Number;
    // Zero means that no total is given; a negative value takes the total from Before.
    int32_t Total;
    const wchar_t* Before;
    const char* After;
    // The return value tells whether the Track text became different, not whether the call was
    // accepted.
    bool Changed;
  };
  // Both halves are padded to the width of the format. With tnXX_XX, number 3, total -1 and "1/8",
  // the total 8 comes from the field and the result is "03/08". Longer numbers are not cut, so
  // 1234 stays whole under tnXXX. Text that is no number, such as "x", counts as 0 and gives "00".
  const TCase cases[] = {
      {tnX, 5, 12, L"", "5", true},
      {tnXX_XX, 3, 12, L"", "03/12", true},
      // Without a total the two-part formats write the number alone.
      {tnXX_XX, 3, 0, L"", "03", true},
      {tnXXXX_XXXX, 3, 0, L"", "0003", true},
      // A negative total is the tag's own one.
      {tnXX_XX, 3, -1, L"1/8", "03/08", true},
      {tnXX_XX, 3, -1, L"1", "03", true},
      {tnXXX, 7, 0, L"", "007", true},
      {tnXXX, 1234, 0, L"", "1234", true},
      {tnXXX_XXX, 7, 12, L"", "007/012", true},
      {tnXXXX_XXXX, 7, 12, L"", "0007/0012", true},
      // A negative number is the tag's own one; when that is negative too nothing changes.
      {tnXXX, -1, 0, L"4/10", "004", true},
      {tnXX, -1, 0, L"x", "00", true},
      {tnXX, -1, 0, L"-5", "-5", false},
      // The same text is no change.
      {tnXX, 3, 0, L"03", "03", false},
      // A value outside the enumeration keeps the field.
      {static_cast<TWUZEditorNumerationFormat>(99), 3, 0, L"9", "9", false},
  };
  for (const TCase& c : cases)
  {
    TWUZTag* tag = New<TWUZTag>();
    TFreeGuard guard(tag);
    tag->SetTrack(c.Before);
    // The format name is for the failure message. The index is limited to 6, so the row with the
    // value 99 does not read far outside the name table.
    EXPECT_EQ(c.Changed, TagsAutoNumerate(tag, c.Format, c.Number, c.Total))
        << TrackNumerationFormats[std::min<int>(c.Format, 6)] << " " << c.Number << " " << c.Total;
    // The field is compared in the unchanged rows too, so a false answer must also mean an
    // untouched text.
    EXPECT_EQ(c.After, U8(tag->Track())) << c.Number << " " << c.Total;
  }
  // The name table is indexed by the enumeration, so its order has to follow the enumeration's
  // order.
  EXPECT_EQ("XX/XX", U8(TrackNumerationFormats[tnXX_XX]));
  EXPECT_EQ("XXXX/XXXX", U8(TrackNumerationFormats[tnXXXX_XXXX]));
}

// ---------------------------------------------------------------------------------------------
// File names

namespace
{
// A randomizer whose numbers cannot be had.
class TBrokenRandomizer : public TWUZRandomizer
{
public:
  TBrokenRandomizer() : TWUZRandomizer(0) {}
  // Lets a test raise in the middle of a template, after earlier macros have already given their
  // text.
  int32_t STDMETHODCALLTYPE GetIndex(int32_t) override { throw Exception(L"no numbers"); }
};

// The path C:\M\orig.mp3 supplies both things the results depend on: the extension added to
// generated names and the name used as the fallback.
struct TFileNameFixture : ::testing::Test
{
  TWUZTag* Tag = New<TWUZTag>();

  void SetUp() override
  {
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
    Tag->SetFileName(L"C:\\M\\orig.mp3");
    Tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, false);
  }
  void TearDown() override { Tag->Free(); }

  std::string Name(const String& ATemplate, const TComPtr<IWUZRandomizer>& ARandomizer = nullptr)
  {
    // File 1 of 1; the randomizer may stay null for templates that do not use %Random.
    return U8(TagsGenerateFileName(ATemplate, Tag, 1, 1, ARandomizer));
  }
};
} // namespace

TEST_F(TFileNameFixture, MacroValuesBecomeValidNamesWhileLiteralBackslashesMakeFolders)
{
  Tag->SetTitle(L"a:b\\c");
  // The colon and the backslash come from the tag value, so both turn into "_". Were the backslash
  // kept, a title could create a folder.
  EXPECT_EQ("a_b_c.mp3", Name(L"%Title"));
  Tag->SetTitle(L"Song");
  Tag->SetArtist(L"AC/DC");
  // The slash inside "AC/DC" is replaced, while the backslash written in the template still
  // separates folder and name.
  EXPECT_EQ("AC_DC\\Song.mp3", Name(L"%Artist\\%Title"));
  // Empty parts of the path are dropped, and no folder is left in front.
  EXPECT_EQ("Song.mp3", Name(L"\\%Album\\%Title"));
  // A tag value cannot climb out of the folder.
  Tag->SetArtist(L"..");
  EXPECT_EQ("Song.mp3", Name(L"%Artist\\%Title"));
}

TEST_F(TFileNameFixture, EmptyOrFailingTemplatesKeepTheFilesOwnName)
{
  // Both macros are empty, so the literal " - " that is left over does not count as a name.
  EXPECT_EQ("orig.mp3", Name(L"%Artist - %Title"));
  EXPECT_EQ("orig.mp3", Name(L""));
  // One macro of two gives something: that is a name.
  Tag->SetTitle(L"Song");
  EXPECT_EQ("=Song.mp3", Name(L"%Artist=%Title"));
  // A template without macros counts when it gives another text.
  EXPECT_EQ("Fixed.mp3", Name(L"Fixed"));
  // A template that raises falls back too, and raises nothing.
  EXPECT_EQ("orig.mp3", Name(L"%Title %Random", TComPtr<IWUZRandomizer>(New<TBrokenRandomizer>())));
}

// The steps run in the order replacement, then case. "Hello World" becomes "Hello There" and then
// "HELLO THERE". The other way round the replacement text would keep its own case and give "HELLO
// There".
TEST_F(TFileNameFixture, ReplacementThenCaseConversion)
{
  // One generator serves all the calls, and its settings stay in force from one Generate to the
  // next.
  TWUZFileNameGenerator* generator = New<TWUZFileNameGenerator>();
  TFreeGuard guard(generator);
  Tag->SetTitle(L"Hello World");
  generator->SetTemplate(L"%Title");
  generator->SetReplaceWhat(L"world");
  generator->SetReplaceWith(L"There");
  EXPECT_EQ("Hello There.mp3", U8(generator->Generate(Tag, 1, 1)));
  generator->SetReplaceCaseSensitive(true);
  // "world" does not match "World" when case counts, so the title passes through unreplaced.
  EXPECT_EQ("Hello World.mp3", U8(generator->Generate(Tag, 1, 1)));
  generator->SetReplaceCaseSensitive(false);
  generator->SetCaseMode(tecmUpper);
  // The case mode leaves the extension alone: ".mp3" stays in lower case.
  EXPECT_EQ("HELLO THERE.mp3", U8(generator->Generate(Tag, 1, 1)));
  // A file that cannot be read gives its name back whole.
  EXPECT_EQ("C:\\nowhere\\x.mp3", U8(generator->Generate(String(L"C:\\nowhere\\x.mp3"), 1, 1)));
}

TEST_F(TFileNameFixture, AFileNameGivesTheNameOfItsTags)
{
  // id3v2 tagged this copy with the title "Thunder".
  TFileTestFolder folder;
  const String file = folder / L"track.mp3";
  // Works on a copy, so the shared test file is never the one handed to the generator.
  TFileTestFolder::WriteFile(file, TFileTestFolder::ReadFile(WUZTestFile(L"id3v2-v23.mp3")));
  TWUZFileNameGenerator* generator = New<TWUZFileNameGenerator>();
  TFreeGuard guard(generator);
  generator->SetTemplate(L"%Index %Title");
  // This overload reads the tags from the file itself. Index 3 of 12 is written as "03".
  EXPECT_EQ("03 Thunder.mp3", U8(generator->Generate(file, 3, 12)));
}

TEST(TWUZRandomizer, RandomGivesEveryFileItsOwnNumber)
{
  // The order is random, so a single run could hide a fault; twenty fresh randomizers make that
  // unlikely.
  for (int run = 0; run < 20; ++run)
  {
    // One randomizer is shared by the three files of a run. That sharing is what keeps their
    // numbers apart.
    TComPtr<IWUZRandomizer> randomizer(New<TWUZRandomizer>(3));
    std::set<std::string> names;
    for (int32_t i = 1; i <= 3; ++i)
    {
      TWUZTag* tag = New<TWUZTag>();
      TFreeGuard guard(tag);
      tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
      tag->SetFileName(L"C:\\M\\f" + IntToStr(i) + L".mp3");
      tag->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, false);
      // A number given out twice would leave fewer than three names in the set, so the comparison
      // below proves a permutation of 1 to 3.
      names.insert(U8(TagsGenerateFileName(L"%Random", tag, i, 3, randomizer)));
    }
    EXPECT_EQ((std::set<std::string>{"1.mp3", "2.mp3", "3.mp3"}), names);
    // Outside 1 to N the index is its own number.
    EXPECT_EQ(0, randomizer->GetIndex(0));
    EXPECT_EQ(4, randomizer->GetIndex(4));
  }
}

// ---------------------------------------------------------------------------------------------
// Tags from file names

TEST(TWUZAutoTag, TemplatesFillTheMaskFromNamesAndFolders)
{
  // Fields lists the mask members expected to be marked, the strings their values. A member can be
  // marked and still be empty, as the track is for "Song.mp3" in the second row.
  struct TCase
  {
    const wchar_t* Template;
    const wchar_t* FileName;
    TWUZQuickSetMaskFields Fields;
    const char* Artist;
    const char* Album;
    const char* Track;
    const char* Title;
  };
  // Parts are paired from the file name backwards. For "Album\Song.mp3" the template's %title%
  // meets "Song" and %album% meets "Album", while %artist% and %genre% find no folder and stay
  // unmarked. The extension is not part of the title.
  const TCase cases[] = {
      {L"%track% - %title%", L"C:\\Music\\07 - Song.mp3", {qsTrackNumber, qsTitle}, "", "", "07", "Song"},
      // A missing literal leaves its macro empty and the search where it was.
      {L"%track% - %title%", L"C:\\Music\\Song.mp3", {qsTrackNumber, qsTitle}, "", "", "", "Song"},
      {L"%artist%\\%album%\\%track% - %title%", L"C:\\Music\\Band\\Album\\07 - Song.mp3",
          {qsArtist, qsAlbum, qsTrackNumber, qsTitle}, "Band", "Album", "07", "Song"},
      // Names and literals ignore case; values are trimmed.
      {L"%Artist% FEAT %TITLE%", L"C:\\M\\ Alpha feat  Beta .flac", {qsArtist, qsTitle}, "Alpha", "", "", "Beta"},
      // Unknown names are skipped.
      {L"%foo% - %title%", L"C:\\M\\x - Song.mp3", {qsTitle}, "", "", "", "Song"},
      // A leading literal that is absent abandons the part.
      {L"CD %track%", L"C:\\M\\Song.mp3", {}, "", "", "", ""},
      // More template parts than folders: the extra ones match nothing.
      {L"%genre%\\%artist%\\%album%\\%title%", L"Album\\Song.mp3", {qsAlbum, qsTitle}, "", "Album", "", "Song"},
  };
  // One object runs through all rows, so anything left from an earlier file would show up in a
  // later one.
  TWUZAutoTag* autoTag = New<TWUZAutoTag>();
  TFreeGuard guard(autoTag);
  for (const TCase& c : cases)
  {
    autoTag->SetTemplate(c.Template);
    // The previous case's values must not survive.
    autoTag->Mask()->SetGenre(L"left over");
    // True is expected even where nothing matches, as in the "CD %track%" row; the mask's fields
    // tell whether a value was found.
    EXPECT_TRUE(autoTag->Prepare(c.FileName));
    TWUZQuickSetMask* mask = autoTag->Mask();
    const std::string what = U8(String(c.Template) + L" on " + c.FileName);
    EXPECT_EQ(c.Fields.LowBits(), mask->Fields().LowBits()) << what;
    EXPECT_EQ(c.Artist, U8(mask->Artist())) << what;
    EXPECT_EQ(c.Album, U8(mask->Album())) << what;
    EXPECT_EQ(c.Track, U8(mask->TrackNumber())) << what;
    EXPECT_EQ(c.Title, U8(mask->Title())) << what;
    EXPECT_EQ("", U8(mask->Genre())) << what;
  }
  autoTag->SetTemplate(L"");
  // With an empty template Prepare answers false, and it also clears what the last row had left in
  // the mask.
  EXPECT_FALSE(autoTag->Prepare(L"C:\\M\\07 - Song.mp3"));
  EXPECT_TRUE(autoTag->Mask()->Fields().IsEmpty());
}

TEST(TWUZAutoTagParser, PosExSearchesIgnoringCaseWithinTheText)
{
  TWUZAutoTagParser* parser = New<TWUZAutoTagParser>();
  TFreeGuard guard(parser);
  TWUZQuickSetMask* mask = New<TWUZQuickSetMask>();
  TFreeGuard maskGuard(mask);
  // ParsePart comes first because it sets the text length that PosEx searches within; the empty
  // template leaves nothing to store.
  parser->ParsePart(L"", L"abcab", mask);
  EXPECT_EQ(5, parser->TextLength());
  EXPECT_EQ(2, parser->PosEx(L"BC", L"abcab", 1));
  // Positions count from 1. Starting at 2 skips the "ab" at the front and finds the one at 4.
  EXPECT_EQ(4, parser->PosEx(L"ab", L"abcab", 2));
  // From position 4 two characters remain, too few for a match of three.
  EXPECT_EQ(0, parser->PosEx(L"abc", L"abcab", 4));
  EXPECT_EQ(0, parser->PosEx(L"a", L"abcab", 6));
  // An empty search text from a start behind the end answers one past the text: 5 + 1 = 6.
  EXPECT_EQ(6, parser->PosEx(L"", L"abcab", 9));
}

// ---------------------------------------------------------------------------------------------
// Case settings

TEST(TWUZCaseSettings, LoadClampsModesAndDropsUnknownFieldBits)
{
  struct TCase
  {
    // A null here means that none of the three values is written, so loading meets a missing
    // section.
    const wchar_t* CaseMode;
    const wchar_t* TransliterateMode;
    const wchar_t* Fields;
    TWUZEditorCaseMode ExpectedCase;
    TWUZEditorTransliterateMode ExpectedTranslit;
    uint64_t ExpectedFields;
  };
  // Modes above the range become the last one, negative or unreadable ones the first, and blanks
  // around a number are ignored. The field set is eight hex digits with the lowest byte first, so
  // "11000000" is 0x11. "FFFFFFFF" loses its two highest bits and gives 0x3FFFFFFF. Text that is
  // too short or not hexadecimal gives the empty set.
  const TCase cases[] = {
      {L"9", L"5", L"11000000", tecmLower, tetmDetranslit, 0x11},
      {L"abc", L"", L"FFFFFFFF", tecmNone, tetmNone, 0x3FFFFFFF},
      {L"-3", L"1", L"1100", tecmNone, tetmTranslit, 0},
      {L" 2 ", L"x", L"zz000000", tecmFirstWordUpper, tetmNone, 0},
      {nullptr, nullptr, nullptr, tecmNone, tetmNone, 0},
  };
  for (const TCase& c : cases)
  {
    TVYRIniFile* ini = New<TVYRIniFile>();
    TFreeGuard guard(ini);
    if (c.CaseMode)
    {
      ini->WriteString(L"Case", L"CaseMode", c.CaseMode);
      ini->WriteString(L"Case", L"TransliterateMode", c.TransliterateMode);
      ini->WriteString(L"Case", L"ApplyToFields", c.Fields);
    }
    TWUZCaseSettings settings = TWUZCaseSettings::Create();
    // No row writes this value, so loading has to replace it with an empty text rather than keep
    // it.
    settings.ApplyToTags = L"stale";
    settings.ConfigLoad(ini, L"Case");
    const std::string what = c.CaseMode ? U8(c.CaseMode) : "missing";
    EXPECT_EQ(c.ExpectedCase, settings.CaseMode) << what;
    EXPECT_EQ(c.ExpectedTranslit, settings.TransliterateMode) << what;
    EXPECT_EQ(c.ExpectedFields, settings.ApplyToFields.LowBits()) << what;
    EXPECT_EQ("", U8(settings.ApplyToTags)) << what;
    // Every member loaded has a name.
    for (int i = 0; i < 32; ++i)
    {
      // Runs over all 32 bits of the stored set, including the two highest ones that loading must
      // have dropped.
      if (settings.ApplyToFields.Contains(static_cast<TWUZQuickSetMaskField>(i)))
      {
        EXPECT_FALSE(TWUZQuickSetMaskFieldHelper::GetName(static_cast<TWUZQuickSetMaskField>(i)).empty());
      }
    }
  }
}

TEST(TWUZCaseSettings, SaveWritesTheSetsBytesInMemoryOrder)
{
  TVYRIniFile* ini = New<TVYRIniFile>();
  TFreeGuard guard(ini);
  TWUZCaseSettings settings = TWUZCaseSettings::Create();
  EXPECT_TRUE(settings.ApplyToFields.IsEmpty());
  settings.ApplyToFields = TWUZQuickSetMaskFields{qsAlbum, qsTitle};
  settings.ApplyToTags = L"ID3v2;APEv2";
  settings.CaseMode = tecmUpper;
  settings.TransliterateMode = tetmTranslit;
  settings.ConfigSave(ini, L"Case");
  // Album and title are bits 0 and 4, together 0x11, and that byte is written first. Reversing the
  // byte order would make existing settings unreadable.
  EXPECT_EQ("11000000", U8(ini->ReadString(L"Case", L"ApplyToFields", L"")));
  // Modes are stored as numbers, so renumbering the enumeration would change the meaning of saved
  // settings.
  EXPECT_EQ("3", U8(ini->ReadString(L"Case", L"CaseMode", L"")));
  EXPECT_EQ("1", U8(ini->ReadString(L"Case", L"TransliterateMode", L"")));

  // Loads into a second object, so the values compared can come from the INI data alone.
  TWUZCaseSettings loaded = TWUZCaseSettings::Create();
  loaded.ConfigLoad(ini, L"Case");
  EXPECT_TRUE(loaded.ApplyToFields == settings.ApplyToFields);
  EXPECT_EQ("ID3v2;APEv2", U8(loaded.ApplyToTags));
  EXPECT_EQ(tecmUpper, loaded.CaseMode);
  EXPECT_EQ(tetmTranslit, loaded.TransliterateMode);
}

// ---------------------------------------------------------------------------------------------
// Small tools

TEST(TagsBuildLogEntry, NamesTheFileUnlessTheMessageDoes)
{
  EXPECT_EQ("Access is denied. (C:\\M\\x.mp3)", U8(TagsBuildLogEntry(L"Access is denied.", L"C:\\M\\x.mp3")));
  // The bare file name in the message is enough; the full path need not appear in it.
  EXPECT_EQ("Cannot open x.mp3", U8(TagsBuildLogEntry(L"Cannot open x.mp3", L"C:\\M\\x.mp3")));
}

TEST(TagsSaveToFile, WritesEveryTagAndReportsFailureWithoutRaising)
{
  TFileTestFolder folder;
  const String file = folder / L"song.mp3";
  TFileTestFolder::WriteFile(file, TFileTestFolder::ReadFile(WUZTestFile(L"lame-cbr128.mp3")));
  TJOVFileInfo* info = New<TJOVFileInfo>();
  TFreeGuard guard(info);
  info->SetTitle(L"Saved");
  info->SetArtist(L"Band");

  ASSERT_TRUE(TagsSaveToFile(file, info));
  TWUZTag* tag = nullptr;
  ASSERT_TRUE(TagsManager()->GetInfo(file, tag));
  EXPECT_EQ("Saved", U8(tag->Title()));
  EXPECT_EQ("Band", U8(tag->Artist()));
  // GetInfo hands the tag over to the caller, who has to free it.
  tag->Free();

  // A file held open elsewhere, sharing reading only: false, and the file as it was.
  const TBytes before = TFileTestFolder::ReadFile(file);
  // A changed title ensures that a save which did go through would alter the file.
  info->SetTitle(L"Other");
  // Sharing for reading lets others open the file but not write to it, so the save cannot get
  // write access while this handle is open.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_FALSE(TagsSaveToFile(file, info));
  CloseHandle(h);
  EXPECT_TRUE(before == TFileTestFolder::ReadFile(file));

  // No container takes it.
  const String text = folder / L"notes.txt";
  TFileTestFolder::WriteFile(text, TBytes{'a', 'b', 'c'});
  EXPECT_FALSE(TagsSaveToFile(text, info));
  // A missing file is reported with false as well.
  EXPECT_FALSE(TagsSaveToFile(folder / L"missing.mp3", info));
}
