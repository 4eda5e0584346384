/*
 * Checks how a CUE sheet is read into one album record and a list of track records, and how these
 * are written back as text. Lines before the first TRACK fill the album and later ones the current
 * track; tracks start from the album's values, and saving leaves out what equals them. INDEX 01
 * gives a track's start, which also becomes the finish of the track before it in the same audio
 * file. FILE names are resolved against the sheet's own name, so that name has to be set before
 * the text is loaded.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOV.FileFormats.CUE.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

namespace
{
// A sheet freed with the test.
struct TSheet
{
  // Owned here and freed by the destructor. Helpers are given this pointer, since a copy of the
  // struct would free the same sheet a second time.
  TJOVCueSheet* Sheet = New<TJOVCueSheet>();
  ~TSheet() { Sheet->Free(); }
  TJOVCueSheet* operator->() const { return Sheet; }
};

std::string Text(const TBytes& ABytes)
{
  return std::string(ABytes.begin(), ABytes.end());
}

// Passes the chars on as raw bytes without any conversion, so a test can put UTF-8 or a lone ANSI
// byte into a file.
TBytes Bytes(const std::string& AText)
{
  return TBytes(AText.begin(), AText.end());
}

// The album and two tracks of one file that the exact save below writes.
void FillSample(TJOVCueSheet* ASheet)
{
  // AddTrack keeps its own copy of the values: info is refilled for the second track and the first
  // still saves as "One". 330.6 seconds are 5 min 30 s and 0.6 * 75 = 45 frames, hence 05:30:45
  // below.
  ASheet->AddAlbumInfo(L"A", L"B", L"Rock", L"2001", L"", L"", L"", L"");
  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  info->SetTitle(L"One");
  info->SetArtist(L"B");
  ASheet->AddTrack(info, L"C:\\m\\x.flac", 0);
  info->SetTitle(L"Two");
  info->SetArtist(L"C");
  ASheet->AddTrack(info, L"C:\\m\\x.flac", 330.6);
}

// Both tracks lie in one file, so FILE is written once. The first track's artist equals the
// album's and gets no PERFORMER line; empty album values give no line either.
const char* const SampleSheet =
    "TITLE \"A\"\r\nPERFORMER \"B\"\r\nREM GENRE \"Rock\"\r\nREM DATE \"2001\"\r\nFILE \"x.flac\" WAVE\r\n"
    "TRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n  TITLE \"One\"\r\nTRACK 02 AUDIO\r\n  INDEX 01 05:30:45\r\n"
    "  TITLE \"Two\"\r\n  PERFORMER \"C\"\r\n";
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(CueSheetReading, CommandsMapOntoTheAlbumAndTheTracks)
{
  // Mixes quoted and bare values, indented lines, a lone LF and a lower-case key, which are read
  // alike.
  TSheet s;
  s->LoadFromString(L"REM GENRE \"Alternative Rock\"\r\n"
                    L"REM DATE 2001 05\n"
                    L"  PERFORMER \"The Band\"\r\n"
                    L"TITLE \"Album\"\r\n"
                    L"REM COMPILATION 1\r\n"
                    L"TRACK 01 AUDIO\r\n"
                    L"  TITLE \"First\"\r\n"
                    L"  REM BPM 120\r\n"
                    L"  REM COMMENT one\r\n"
                    L"  INDEX 01 00:00:00\r\n"
                    L"TRACK 02 AUDIO\r\n"
                    L"  TITLE Second Song\r\n"
                    L"  PERFORMER Guest\r\n"
                    L"  REM GENRE Alternative Rock\r\n"
                    L"  REM replaygain_track_gain -3.5 dB\r\n"
                    L"  INDEX 01 05:30:45\r\n");
  TJOVFileInfo* album = s->AlbumInfo();
  EXPECT_EQ(U8(L"Alternative Rock"), U8(album->Genre()));
  EXPECT_EQ(U8(L"2001"), U8(album->Date()));
  EXPECT_EQ(U8(L"The Band"), U8(album->Artist()));
  EXPECT_EQ(U8(L"Album"), U8(album->Album()));
  // In the header TITLE names the album, so the record's own title stays empty.
  EXPECT_EQ(U8(L""), U8(album->Title()));
  EXPECT_TRUE(album->PartOfCompilation());

  ASSERT_EQ(2, s->GetCount());
  TJOVCueSheetItem* one = s->GetItem(0);
  TJOVCueSheetItem* two = s->GetItem(1);
  EXPECT_EQ(U8(L"First"), U8(one->Title()));
  EXPECT_EQ(U8(L"Album"), U8(one->Album()));
  EXPECT_EQ(U8(L"The Band"), U8(one->AlbumArtist()));
  EXPECT_EQ(120, one->BPM());
  EXPECT_EQ(U8(L"one"), U8(one->Comment()));
  // The total is known only when reading has ended, so it is added to the tracks last.
  EXPECT_EQ(U8(L"01/2"), U8(one->Track()));
  EXPECT_EQ(U8(L"Second Song"), U8(two->Title()));
  EXPECT_EQ(U8(L"Guest"), U8(two->Artist()));
  EXPECT_EQ(U8(L"Alternative Rock"), U8(two->Genre()));
  EXPECT_EQ(U8(L"-3.50 dB"), U8(two->TrackGain()));
  EXPECT_EQ(U8(L"02/2"), U8(two->Track()));
  EXPECT_EQ(0, one->TrackIndex);
  EXPECT_EQ(1, two->TrackIndex);
  EXPECT_DOUBLE_EQ(0, one->StartTime);
  EXPECT_NEAR(330.6, two->StartTime, 1e-9);
  EXPECT_NEAR(330.6, one->FinishTime, 1e-9); // same file: the first ends where the second starts
  EXPECT_DOUBLE_EQ(-1, two->FinishTime);
}

TEST(CueSheetReading, IndexLinesAndTimes)
{
  // A frame is 1/75 second, so 05:30:45 is 5 * 60 + 30 + 45 / 75 = 330.6. "1:2:3" has only five
  // characters and is too short to be read as a time.
  EXPECT_DOUBLE_EQ(0, TJOVCueSheet::ParseCueTime(L"1:2:3"));
  EXPECT_NEAR(330.6, TJOVCueSheet::ParseCueTime(L"05:30:45"), 1e-9);
  EXPECT_DOUBLE_EQ(62, TJOVCueSheet::ParseCueTime(L"01:02:x1")); // frames "x1" give 0

  TSheet s;
  s->LoadFromString(L"INDEX 01 00:10:00\r\n" // before the first track: a custom field of the album
                    L"FILE \"a.wav\" WAVE\r\nTRACK 01 AUDIO\r\n  INDEX 00 00:00:00\r\n  INDEX 01 00:02:00\r\n"
                    L"  INDEX 02 09:00:00\r\n"
                    L"TRACK 02 AUDIO\r\n  INDEX 00 03:00:00\r\n  INDEX 01 03:02:00\r\n"
                    L"FILE \"b.wav\" WAVE\r\nTRACK 03 AUDIO\r\n  INDEX 01 00:00:00\r\n"
                    L"TRACK 04 AUDIO\r\n  INDEX 01 1:2\r\n");
  ASSERT_EQ(4, s->GetCount());
  EXPECT_EQ(U8(L"INDEX 01 00:10:00"), s->AlbumInfo()->CustomFields()->GetItem(0)->Name());
  // Neither INDEX 00 before INDEX 01 nor INDEX 02 after it moves the start.
  EXPECT_DOUBLE_EQ(2, s->GetItem(0)->StartTime);
  EXPECT_DOUBLE_EQ(182, s->GetItem(0)->FinishTime); // INDEX 00 of track 2, then its INDEX 01
  EXPECT_DOUBLE_EQ(182, s->GetItem(1)->StartTime);
  EXPECT_DOUBLE_EQ(-1, s->GetItem(1)->FinishTime); // the next track is in another file
  EXPECT_EQ(U8(L"b.wav"), U8(vyExtractFileName(s->GetItem(2)->FileName())));
  EXPECT_DOUBLE_EQ(0, s->GetItem(3)->StartTime); // a time shorter than 6 characters
  // Track 4 is in the same file and starts at 0, which becomes the finish of track 3.
  EXPECT_DOUBLE_EQ(0, s->GetItem(2)->FinishTime);
  EXPECT_FALSE(s->GetIsPartOfSingleAudioFile());

  TJOVCueSheetItem* found = nullptr;
  // Find goes by start time, not by span: 182.5 is half a second past the start of track 2, while
  // 100 finds nothing although track 1 runs from 2 to 182.
  EXPECT_TRUE(s->Find(182.5, found));
  EXPECT_EQ(s->GetItem(1), found);
  EXPECT_FALSE(s->Find(100, found));
}

TEST(CueSheetReading, UnknownLinesBecomeCustomFieldsOfTheirRecord)
{
  TSheet s;
  s->LoadFromString(L"CDTEXTFILE \"x.cdt\"\r\nFILE \"a.wav\" WAVE\r\nTRACK 01 AUDIO\r\n  FLAGS DCP\r\n  PREGAP 00:02:00\r\n"
                    L"  INDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\n  INDEX 01 01:00:00\r\n");
  TJOVFileInfoCustomFields* album = s->AlbumInfo()->CustomFields();
  ASSERT_EQ(1, album->Count());
  EXPECT_EQ("CDTEXTFILE \"x.cdt\"", album->GetItem(0)->Name());
  TJOVFileInfoCustomFields* track = s->GetItem(0)->CustomFields();
  ASSERT_EQ(2, track->Count());
  EXPECT_EQ("FLAGS DCP", track->GetItem(0)->Name());
  // The whole line is kept as the name and the value stays empty, so saving can write the line
  // back unchanged.
  EXPECT_EQ("PREGAP 00:02:00", track->GetItem(1)->Name());
  EXPECT_EQ("", track->GetItem(1)->Value());
  EXPECT_EQ(0, s->GetItem(1)->CustomFields()->Count()); // tracks do not copy the album's

  // Custom fields are written after the INDEX line, though they stood before it in the text.
  EXPECT_EQ(U8(L"CDTEXTFILE \"x.cdt\"\r\nFILE \"a.wav\" WAVE\r\nTRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\n  FLAGS DCP\r\n"
               L"  PREGAP 00:02:00\r\nTRACK 02 AUDIO\r\n  INDEX 01 01:00:00\r\n"),
      U8(s->SaveToString()));
}

TEST(CueSheetReading, ReadingEndsQuietlyAtAValueThatDoesNotConvert)
{
  TSheet s;
  // "abc" is no number, so reading stops inside track 2: its later TITLE and the third TRACK line
  // are not reached, and no exception leaves LoadFromString.
  s->LoadFromString(L"TRACK 01 AUDIO\r\n  TITLE a\r\nTRACK 02 AUDIO\r\n  REM BPM abc\r\n  TITLE b\r\nTRACK 03 AUDIO\r\n");
  ASSERT_EQ(2, s->GetCount());
  EXPECT_EQ(U8(L""), U8(s->GetItem(1)->Title()));
  EXPECT_EQ(U8(L"02/2"), U8(s->GetItem(1)->Track())); // the totals are still filled

  s->LoadFromString(L"TRACK 01 AUDIO\r\nREM COMPILATION yes\r\n");
  EXPECT_FALSE(s->GetItem(0)->PartOfCompilation());
}

TEST(CueSheetReading, EmbeddedSheetsIgnoreFileLines)
{
  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  // The last part of a time is frames, so 00:01:00 is one second, not one minute.
  info->SetCueSheet(L"FILE \"other.wav\" WAVE\r\nTRACK 01 AUDIO\r\n  INDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\n  INDEX 01 00:01:00\r\n");
  auto* sheet = New<TJOVCueSheet>(L"C:\\music\\album.flac", info);
  TFreeGuard freeSheet(sheet);
  EXPECT_TRUE(sheet->Embedded());
  EXPECT_EQ(U8(L"C:\\music\\album.flac"), U8(sheet->FileName()));
  EXPECT_EQ(U8(L""), U8(sheet->AlbumInfo()->FileName()));
  ASSERT_EQ(2, sheet->GetCount());
  EXPECT_DOUBLE_EQ(1, sheet->GetItem(0)->FinishTime);
  EXPECT_TRUE(sheet->GetIsPartOfSingleAudioFile());
}

TEST(CueSheetReading, FileNamesAreFoundBesideTheSheet)
{
  TFileTestFolder folder;
  TSheet s;
  s->SetFileName(folder / L"album.cue");
  // Nothing exists yet, so the name is only joined to the sheet's folder. The files are then added
  // from the weaker match to the stronger: CDImage.flac, with the extension replaced, wins over
  // CDImage.wav.flac, with it appended, though both are there.
  EXPECT_EQ(U8(folder / L"CDImage.wav"), U8(s->ExpandFileName(L"CDImage.wav")));
  TFileTestFolder::WriteFile(folder / L"CDImage.wav.flac", Bytes("x"));
  EXPECT_EQ(U8(folder / L"CDImage.wav.flac"), U8(s->ExpandFileName(L"CDImage.wav")));
  TFileTestFolder::WriteFile(folder / L"CDImage.flac", Bytes("x"));
  EXPECT_EQ(U8(folder / L"CDImage.flac"), U8(s->ExpandFileName(L"CDImage.wav")));
  EXPECT_EQ(U8(L"D:\\elsewhere\\a.wav"), U8(s->ExpandFileName(L"D:\\elsewhere\\a.wav")));

  // The file's text: UTF-8 by default, ANSI where it is no UTF-8.
  TFileTestFolder::WriteFile(folder / L"album.cue", Bytes("TITLE \"Caf\xC3\xA9\"\r\nFILE \"CDImage.wav\" WAVE\r\nTRACK 01 AUDIO\r\n"));
  auto* sheet = New<TJOVCueSheet>(folder / L"album.cue");
  TFreeGuard freeSheet(sheet);
  EXPECT_EQ(U8(L"Caf\u00E9"), U8(sheet->AlbumInfo()->Album()));
  EXPECT_EQ(U8(folder / L"CDImage.flac"), U8(sheet->GetItem(0)->FileName()));
  // E9 followed by a quote is no valid UTF-8 sequence, so this text is taken as ANSI.
  TFileTestFolder::WriteFile(folder / L"album.cue", Bytes("TITLE \"Caf\xE9\"\r\n"));
  sheet->LoadFromCueSheetFile(folder / L"album.cue");
  EXPECT_EQ(U8(L"Caf\u00E9"), U8(sheet->AlbumInfo()->Album()));
}

namespace
{
// Knows of one file only, wherever the sheet lies, and counts the loads it is asked for.
class TOneFileSheet : public TJOVCueSheet
{
  VYR_CLASS(TOneFileSheet, TJOVCueSheet)
public:
  using TJOVCueSheet::TJOVCueSheet;
  int32_t Loads = 0;
  // Compares the name alone, without folder or case, so the answer does not depend on what is on
  // the disk.
  bool CheckIsFileNameExists(const String& AFileName) override { return vySameText(vyExtractFileName(AFileName), L"CDImage.ape"); }
  void LoadFromFileInfo(const String& AFileName, TJOVFileInfo* AInfo) override
  {
    ++Loads;
    TJOVCueSheet::LoadFromFileInfo(AFileName, AInfo);
  }
};
} // namespace

VYR_IMPLEMENT_CLASS_F(TOneFileSheet, TJOVCueSheet, &PlainFactory<TOneFileSheet>)

TEST(CueSheetReading, LoadingConstructorsRunADescendantsOverrides)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"album.cue", Bytes("FILE \"CDImage.wav\" WAVE\r\nTRACK 01 AUDIO\r\n"));
  auto* sheet = New<TOneFileSheet>(folder / L"album.cue");
  TFreeGuard freeSheet(sheet);
  ASSERT_EQ(1, sheet->GetCount());
  // A virtual call made inside a C++ base constructor reaches the base's own version. The .ape
  // name can only come from the override, so it shows that loading saw the finished object.
  EXPECT_EQ(U8(folder / L"CDImage.ape"), U8(sheet->GetItem(0)->FileName()));

  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  info->SetCueSheet(L"TRACK 01 AUDIO\r\n");
  auto* embedded = New<TOneFileSheet>(L"C:\\music\\album.flac", info);
  TFreeGuard freeEmbedded(embedded);
  EXPECT_EQ(1, embedded->Loads);
  EXPECT_EQ(1, embedded->GetCount());

  // A class reference makes an empty sheet of its class.
  for (TClass sheetClass : {TJOVCueSheet::StaticClass(), TOneFileSheet::StaticClass()})
  {
    TObject* made = sheetClass->Create();
    TFreeGuard freeMade(made);
    EXPECT_EQ(sheetClass, made->ClassType());
    EXPECT_EQ(0, static_cast<TJOVCueSheet*>(made)->GetCount());
  }
}

// Each track copies the album record: a sheet whose album comment is as long as a record keeps
// followed by a flood of TRACK lines would ask for about 100 GB. Reading ends at the budget.
TEST(CueSheetReading, ReadingEndsWhenTheRecordsPassTheTextBudget)
{
  String text = L"REM COMMENT " + String(524288, L'c') + L"\r\n";
  // 16 is the length of one TRACK line with its CR LF.
  text.reserve(text.size() + 100000 * 16);
  for (int i = 0; i < 100000; ++i)
    text += L"TRACK 01 AUDIO\r\n";
  TSheet s;
  s->LoadFromString(text);
  EXPECT_EQ(524288u, s->AlbumInfo()->Comment().size());
  EXPECT_GT(s->GetCount(), 10);
  // The album comment is copied into each track, so this product is the least text the tracks
  // hold. The unary plus passes the constant as a value; EXPECT_LE takes references, which could
  // otherwise require a definition of the static member.
  EXPECT_LE(int64_t(s->GetCount()) * 524288, +TJOVCueSheetParser::TextBudget);
  EXPECT_EQ(524288u, s->GetItem(s->GetCount() - 1)->Comment().size());

  // Appending copies the whole text each time: many small lines are bounded the same way.
  String lines;
  for (int i = 0; i < 200000; ++i)
    lines += L"REM COMMENT xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";
  // Appending line by line copies an amount that grows with the square of the number of lines, so
  // the budget is reached long before all 200000 are in.
  s->LoadFromString(L"TRACK 01 AUDIO\r\n" + lines);
  ASSERT_EQ(1, s->GetCount());
  EXPECT_GT(s->GetItem(0)->Comment().size(), 50000u);
  EXPECT_LT(s->GetItem(0)->Comment().size(), 200000u);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(CueSheetWriting, SavesTheExactBytes)
{
  TFileTestFolder folder;
  TSheet s;
  FillSample(s.Sheet);
  s->SaveToFile(folder / L"out.cue");
  TBytes bytes = TFileTestFolder::ReadFile(folder / L"out.cue");
  EXPECT_EQ(202u, bytes.size());
  EXPECT_EQ(std::string(SampleSheet), Text(bytes));
  EXPECT_EQ(U8(String(SampleSheet, SampleSheet + std::strlen(SampleSheet))), U8(s->SaveToString()));

  // And it reads back to the same records.
  TSheet t;
  // Set before loading, since x.flac is resolved against the folder of this name.
  t->SetFileName(L"C:\\m\\x.cue");
  t->LoadFromString(s->SaveToString());
  ASSERT_EQ(2, t->GetCount());
  EXPECT_EQ(U8(L"A"), U8(t->AlbumInfo()->Album()));
  EXPECT_EQ(U8(L"Two"), U8(t->GetItem(1)->Title()));
  EXPECT_EQ(U8(L"C"), U8(t->GetItem(1)->Artist()));
  // No PERFORMER line was written for this track; its artist comes from the album.
  EXPECT_EQ(U8(L"B"), U8(t->GetItem(0)->Artist()));
  EXPECT_EQ(U8(L"C:\\m\\x.flac"), U8(t->GetItem(1)->FileName()));
  EXPECT_NEAR(330.6, t->GetItem(0)->FinishTime, 1e-9);
}

TEST(CueSheetWriting, ValuesStayOnTheirLineAndInsideTheirQuotes)
{
  TSheet s;
  s->AlbumInfo()->SetAlbum(L"Say \"Hi\"");
  // A quoted value cannot span lines, so the comment is split over several REM COMMENT lines, and
  // its empty line is written as a single space.
  s->AlbumInfo()->SetComment(L"first\r\n\r\nthird");
  s->AlbumInfo()->SetLyricist(L"Me");
  s->AlbumInfo()->SetPartOfCompilation(true);
  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  info->SetFileName(L"C:\\a\\song.mp3");
  TJOVCueSheetItem* item = s->AddTrack(info, -1);
  // CR and LF each become a space, hence the two spaces in the expected text.
  item->SetTitle(L"Two\r\nLines");
  // A custom field with a line break must not come back as commands.
  item->CustomFields()->Add("FLAGS DCP\r\nTRACK 99 AUDIO", "x\ny");
  item->CustomFields()->Add("PREGAP 00:02:00", "");

  String text = s->SaveToString();
  // Double quotes turn into single ones. A custom field's name and value are joined by one space,
  // which is left out when the value is empty; the start of -1 gives no INDEX line.
  EXPECT_EQ(U8(L"TITLE \"Say 'Hi'\"\r\nLYRICIST \"Me\"\r\nREM COMPILATION \"1\"\r\nREM COMMENT \"first\"\r\n"
               L"REM COMMENT \" \"\r\nREM COMMENT \"third\"\r\nFILE \"song.mp3\" MP3\r\nTRACK 01 AUDIO\r\n"
               L"  TITLE \"Two  Lines\"\r\n  FLAGS DCP  TRACK 99 AUDIO x y\r\n  PREGAP 00:02:00\r\n"),
      U8(text));

  TSheet t;
  t->LoadFromString(text);
  ASSERT_EQ(1, t->GetCount());
  EXPECT_EQ(U8(L"first\r\nthird"), U8(t->AlbumInfo()->Comment())); // the album trims its texts
  EXPECT_EQ(U8(L"Me"), U8(t->AlbumInfo()->Lyricist())); // the header's bare LYRICIST line reads too
  EXPECT_DOUBLE_EQ(-1, t->GetItem(0)->StartTime);
  ASSERT_EQ(2, t->GetItem(0)->CustomFields()->Count());
  EXPECT_EQ("FLAGS DCP  TRACK 99 AUDIO x y", t->GetItem(0)->CustomFields()->GetItem(0)->Name());
}

TEST(CueSheetWriting, TracksWriteWhatDiffersFromTheAlbum)
{
  TSheet s;
  s->AddAlbumInfo(L"Al", L"Ar", L"Pop", L"1999", L"Comp", L"1/2", L"-6.5", L"0.9");
  s->AlbumInfo()->SetTrack(L"/12");
  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  // Starting from a copy of the album makes the shared values equal, so only those set below reach
  // the track's lines.
  info->Assign(s->AlbumInfo());
  info->SetTitle(L"T");
  info->SetISRC(L"USRC17607839");
  info->SetLyricist(L"Ly");
  info->SetBPM(90);
  info->SetMood(L"Calm");
  info->SetTrackGain(L"-1");
  info->SetFileName(L"C:\\a\\1.wav");
  // 61.5 s is 1:01 and 37.5 frames, rounded to 38; 125.04 s below is 2:05 and 0.04 * 75 = 3
  // frames.
  s->AddTrack(info, 61.5);
  // Differs from the first name only in case and counts as the same file, so no second FILE line
  // appears and the first track gets a finish.
  info->SetFileName(L"C:\\A\\1.WAV");
  info->SetMood(L"");
  s->AddTrack(info, 125.04);
  String text = s->SaveToString();
  EXPECT_EQ(U8(L"TITLE \"Al\"\r\nPERFORMER \"Ar\"\r\nSONGWRITER \"Comp\"\r\nREM GENRE \"Pop\"\r\nREM DATE \"1999\"\r\n"
               L"REM DISCNUMBER \"1/2\"\r\nREM TRACKTOTAL \"12\"\r\nREM REPLAYGAIN_ALBUM_GAIN \"-6.50 dB\"\r\n"
               L"REM REPLAYGAIN_ALBUM_PEAK \"0.900000\"\r\nFILE \"1.wav\" WAVE\r\nTRACK 01 AUDIO\r\n  ISRC \"USRC17607839\"\r\n"
               L"  INDEX 01 01:01:38\r\n  TITLE \"T\"\r\n  REM LYRICIST \"Ly\"\r\n  REM BPM \"90\"\r\n  REM MOOD \"Calm\"\r\n"
               L"  REM REPLAYGAIN_TRACK_GAIN \"-1.00 dB\"\r\nTRACK 02 AUDIO\r\n  ISRC \"USRC17607839\"\r\n"
               L"  INDEX 01 02:05:03\r\n  TITLE \"T\"\r\n  REM LYRICIST \"Ly\"\r\n  REM BPM \"90\"\r\n"
               L"  REM REPLAYGAIN_TRACK_GAIN \"-1.00 dB\"\r\n"),
      U8(text));

  TSheet copy;
  copy->Assign(s.Sheet);
  EXPECT_EQ(U8(text), U8(copy->SaveToString()));
  EXPECT_DOUBLE_EQ(125.04, copy->GetItem(0)->FinishTime);
  copy->Delete(0);
  EXPECT_EQ(1, copy->GetCount());
}
