/*
 * Pins down how file-info records store, report, combine and save their values, along with their
 * custom fields, chapter lists, keepers and display titles. Many tests hold the record in a
 * wrapper that counts OnChanged, because the number of notifications is checked as closely as the
 * values. Single setters normalise what they get unless the raw-assignment flag is set; operations
 * on whole records copy, merge or compare and report once at their end. The stream tests write a
 * record, read it into another, and then feed the reader damaged copies of the same bytes.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOV.FileInfo.h"
#include "System.TypInfo.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

#include <cstring>

namespace
{
// A record whose OnChanged calls are counted.
struct TWatchedRecord
{
  // Created before the constructor body runs, which hooks the callback onto it.
  TJOVFileInfo* Record = New<TJOVFileInfo>();
  int Changes = 0;
  TWatchedRecord()
  {
    // The callback holds a pointer to this wrapper, so the wrapper has to stay in place while its
    // record lives.
    Record->OnChanged = [this](TObject* Sender) {
      // The sender must be the record itself, also when the change came from its custom fields.
      EXPECT_EQ(Record, Sender);
      ++Changes;
    };
  }
  ~TWatchedRecord() { Record->Free(); }
  // With this, r-> reaches the record and r. the wrapper's own count.
  TJOVFileInfo* operator->() const { return Record; }
};

// A tag whose texts come from a single-byte code page.
class TAnsiTag : public TJOVFileInfo
{
public:
  // Merge asks the source this and, on true, replaces hardly any text that the target already has.
  bool IsAnsiSourceEncoding() override { return true; }
};

// Wraps the bytes as a picture. The stream is freed on return while tests go on reading the
// picture, so the container must not depend on it. Callers pass Get() of the temporary result,
// which lets go of its reference at the end of the statement; the record has to hold one of its
// own.
TComPtr<IVYRDataContainer> MakeArt(const AnsiString& ABytes)
{
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  stream->Write(ABytes.data(), static_cast<int32_t>(ABytes.size()));
  return TComPtr<IVYRDataContainer>(New<TVYRDataContainer>(stream));
}

// Built with an explicit size, so that zero bytes inside the picture are compared too.
AnsiString ArtBytes(IVYRDataContainer* AArt)
{
  return AnsiString(static_cast<const char*>(AArt->GetDataPtr()), AArt->GetDataSize());
}

TBytes FileBytes(const String& AFileName)
{
  return TFileTestFolder::ReadFile(AFileName);
}

TBytes Bytes(const std::string& AText)
{
  return TBytes(AText.begin(), AText.end());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Texts, numbers and notifications

TEST(FileInfoFields, TextsAreNormalisedWhenSetOneByOne)
{
  TWatchedRecord r;
  // A long title is kept whole: a tag's text cut when read would be cut from the file at its next
  // save.
  String title = L" " + String(10, L'a') + L"\t" + String(1989, L'b');
  // The leading blank goes and the tab becomes a blank: 10 letters, 1 blank and 1989 letters make
  // the 2000 checked below.
  r->SetTitle(title);
  ASSERT_EQ(2000u, r->Title().size());
  EXPECT_EQ(U8(String(10, L'a') + L" " + String(1989, L'b')), U8(r->Title()));

  // Gains are rewritten with two decimals and dB, peaks with six decimals; a peak that is negative
  // or no number is emptied. Texts are cut at 524288 units. The emoji takes two units: after
  // 524287 letters it would end one past the limit and is dropped, after 524286 it fits exactly.
  struct TCase
  {
    int32_t Index;
    String Value;
    String Stored;
  } cases[] = {
      {fifTrackGain, L"-7.2 dB", L"-7.20 dB"},
      {fifAlbumGain, L"3", L"3.00 dB"},
      {fifAlbumGain, L"", L""},
      {fifTrackPeak, L"abc", L""},
      {fifAlbumPeak, L"0.5", L"0.500000"},
      {fifAlbumPeak, L"-0.5", L""},
      {fifArtist, String(L"A\0B", 3), L"A B"},
      {fifComment, L"line 1\r\nline 2\r\n", L"line 1\r\nline 2"},
      {fifLink, String(3000, L'l'), String(3000, L'l')},
      {fifLyrics, String(600000, L'x'), String(524288, L'x')},
      {fifKey, String(400, L'k'), String(400, L'k')},
      {fifTitle, String(600000, L't'), String(524288, L't')},
      // A cut never parts the two halves of a character: an emoji across the limit goes whole.
      {fifTitle, String(524287, L't') + L"\U0001F600" + L"tail", String(524287, L't')},
      {fifComment, String(524286, L'c') + L"\U0001F600" + L"tail", String(524286, L'c') + L"\U0001F600"},
      {fifLink, String(524287, L'l') + L"\U0001F600", String(524287, L'l')},
  };
  for (const TCase& c : cases)
  {
    // Reaches any text field by its index, under the same rules as the named setters.
    r->SetString(c.Index, c.Value);
    // The message shows only the first 20 characters, since some values have 600000.
    EXPECT_EQ(U8(c.Stored), U8(r->GetString(c.Index))) << c.Index << " " << U8(c.Value.substr(0, 20));
  }

  // The same text again is no change; a text that validates to the old one still is.
  r.Changes = 0;
  // The artist is already A B, left by the table row with the zero character.
  r->SetArtist(L"A B");
  EXPECT_EQ(0, r.Changes);
  // The incoming text is compared before it is normalised, so the extra blanks count as a
  // difference.
  r->SetArtist(L" A B ");
  EXPECT_EQ(1, r.Changes);
  EXPECT_EQ("A B", U8(r->Artist()));

  // The raw-assignment flag stores texts as they are.
  r->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
  // With the flag set, neither the blank in front nor the tab is touched.
  r->SetTitle(L" raw\t");
  EXPECT_EQ(" raw\t", U8(r->Title()));

  // The 26 text fields have the indexes 0 to 25, so this is the first one outside.
  ExpectRaises<EArgumentOutOfRangeException>([&] { r->SetString(26, L"x"); }, L"Argument out of range");
}

TEST(FileInfoFields, TrackAndDiskNumbersKeepTheirOtherPart)
{
  TWatchedRecord r;
  // Number and total live in one text, parted by a slash. Setting one part rewrites that text and
  // keeps the other part.
  r->SetTrack(L"3");
  EXPECT_EQ("3", U8(r->TrackNumber()));
  EXPECT_EQ("", U8(r->TrackTotal()));
  r->SetTrackTotal(L"12");
  EXPECT_EQ("3/12", U8(r->Track()));
  r->SetTrackNumber(L"4");
  EXPECT_EQ("4/12", U8(r->Track()));
  EXPECT_EQ("12", U8(r->TrackTotal()));
  r->SetTrack(L"");
  // A total without a number keeps its slash, so that 12 is not read back as the number.
  r->SetTrackTotal(L"12");
  EXPECT_EQ("/12", U8(r->Track()));

  r->SetDisk(L"1/2");
  // An empty total takes the slash with it.
  r->SetDiskTotal(L"");
  EXPECT_EQ("1", U8(r->Disk()));
  r->SetDiskNumber(L"2/3");
  EXPECT_EQ("2/3", U8(r->Disk())) << "a number that holds a total already";
  EXPECT_EQ("2", U8(r->DiskNumber()));
  EXPECT_EQ("3", U8(r->DiskTotal()));

  EXPECT_EQ("5/9", U8(TJOVFileInfoTrackNumbersHelper::Join(L"5", L"9")));
  EXPECT_EQ("5", U8(TJOVFileInfoTrackNumbersHelper::Join(L"5", L"")));
}

TEST(FileInfoFields, NumbersReplayGainAndTheirNotifications)
{
  TWatchedRecord r;
  // A negative tempo is stored as 0. That is the value already there, so nothing is reported.
  r->SetBPM(-5);
  EXPECT_EQ(0, r->BPM());
  EXPECT_EQ(0, r.Changes);
  r->SetBPM(120);
  EXPECT_EQ(1, r.Changes);
  r->SetRating(7);
  EXPECT_EQ(7, r->Rating());
  EXPECT_EQ(1, r.Changes) << "the rating never notifies";
  r->SetFileSize(10);
  // The same size again is no change, which leaves the count at 2: one for the tempo, one for the
  // size.
  r->SetFileSize(10);
  EXPECT_EQ(2, r.Changes);

  // The number is stored in the text field in the field's usual form, here with two decimals and
  // the unit.
  r->SetTrackGainAsSingle(-6.48f);
  EXPECT_EQ("-6.48 dB", U8(r->TrackGain()));
  EXPECT_FLOAT_EQ(-6.48f, r->TrackGainAsSingle());
  r->SetAlbumPeakAsSingle(0.25f);
  EXPECT_EQ("0.250000", U8(r->AlbumPeak()));
  // A peak of zero counts as no peak and empties the text.
  r->SetAlbumPeakAsSingle(0);
  EXPECT_EQ("", U8(r->AlbumPeak()));

  // The stream holds milliseconds, Duration() gives seconds.
  r->StreamInfo().Duration = 2500;
  EXPECT_FLOAT_EQ(2.5f, r->Duration());

  int flagChanges = 0;
  // Counts the calls of the flag hook. Setting a flag to the value it has does not call it, so the
  // three SetFlag calls below give two.
  struct TFlagged : TJOVFileInfo
  {
    // Points at the test's local counter, which is declared before the guard and so outlives the
    // record.
    int* Count;
    explicit TFlagged(int* ACount) : Count(ACount) {}
    void DoFlagChanged(uint16_t) override { ++*Count; }
  };
  auto* flagged = New<TFlagged>(&flagChanges);
  TFreeGuard guard(flagged);
  flagged->SetFlag(0x10, true);
  flagged->SetFlag(0x10, true);
  EXPECT_TRUE(flagged->GetFlag(0x10));
  flagged->SetFlag(0x10, false);
  EXPECT_EQ(2, flagChanges);
}

TEST(FileInfoFields, PublishedPropertiesReachTheFieldsByName)
{
  TWatchedRecord r;
  // Every text field is published under its name, in field order, then the other values.
  std::vector<PPropInfo> props = GetPropInfos(r->ClassType());
  // Stops here if properties are missing, because the loop below indexes the list by field number.
  ASSERT_GE(props.size(), size_t(TJOVCustomFileInfo::FieldCount));
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
  {
    // Empties the record, so that only the field written next can hold a text.
    r->ClearData();
    // The text 1 is used because it passes the rules of number fields too: a gain turns it into
    // 1.00 dB, which is still not empty.
    SetStrProp(r.Record, props[i], L"1");
    // Checks every field, not just the one written, so a name bound to a wrong field shows up
    // twice: its own field is empty and another is filled.
    for (int32_t j = 0; j < TJOVCustomFileInfo::FieldCount; ++j)
      EXPECT_EQ(i == j, !r->GetString(j).empty()) << U8(props[i]->Name) << " " << j;
  }
  EXPECT_EQ(String(L"Album"), props[0]->Name);
  EXPECT_EQ(String(L"Key"), props[TJOVCustomFileInfo::FieldCount - 1]->Name);
  EXPECT_EQ(String(L"PartOfCompilation"), props.back()->Name);

  // The field maps' lookups: names ignore case, values go through the setters' rules.
  r->SetTrack(L"");
  SetPropValue(r.Record, L"tracktotal", Variant(L"12"));
  SetPropValue(r.Record, L"TrackGain", Variant(L"-7.2 dB"));
  SetPropValue(r.Record, L"BPM", Variant(-5));
  SetPropValue(r.Record, L"PartOfCompilation", Variant(true));
  EXPECT_EQ(L"/12", r->Track());
  EXPECT_EQ(L"-7.20 dB", r->TrackGain());
  EXPECT_EQ(0, r->BPM());
  EXPECT_TRUE(r->PartOfCompilation());
  // Compared with a tolerance, as a single-precision number holds -7.2 only approximately.
  EXPECT_NEAR(-7.2, GetPropValue(r.Record, L"TrackGainAsSingle").AsDouble(), 1e-6);
  // A 64-bit kind, so that sizes above 4 GB pass through the property unharmed.
  EXPECT_EQ(tkInt64, GetPropInfo(r.Record, L"FileSize")->PropType->Kind);
  ExpectRaises<EPropReadOnly>([&] { SetPropValue(r.Record, L"FileDateOfCreation", Variant(1.0)); },
                              L"Property FileDateOfCreation is read only");
}

TEST(FileInfoFields, UpdatesCollectChangesIntoOne)
{
  TWatchedRecord r;
  // Changes made between BeginUpdate and EndUpdate are only noted. The matching EndUpdate reports
  // them as one.
  r->BeginUpdate();
  for (int i = 0; i < 10; ++i)
    r->SetAlbum(L"Album " + IntToStr(i));
  EXPECT_EQ(0, r.Changes);
  r->EndUpdate();
  EXPECT_EQ(1, r.Changes);

  r->BeginUpdate();
  r->BeginUpdate();
  r->SetAlbum(L"nested");
  // Updates nest. The inner end reports nothing, and only the outermost one does.
  r->EndUpdate();
  EXPECT_EQ(1, r.Changes);
  r->EndUpdate();
  EXPECT_EQ(2, r.Changes);

  r->BeginUpdate();
  for (int i = 0; i < 10; ++i)
    r->SetTitle(L"Title " + IntToStr(i));
  // Ends the update and drops the noted change. The titles set meanwhile are not reported later
  // either.
  r->CancelUpdate();
  EXPECT_EQ(2, r.Changes);
  r->SetTitle(L"after");
  EXPECT_EQ(3, r.Changes) << "the cancelled update is over";

  // Custom fields report through the record.
  r.Changes = 0;
  r->CustomFields()->Add("X", "1");
  // Custom field names ignore case, so x removes X. Adding and removing report once each.
  r->CustomFields()->Remove("x");
  EXPECT_EQ(2, r.Changes);
}

TEST(FileInfoFields, FileNamesAndCachedFileDates)
{
  TFileTestFolder folder;
  // A real file, so that there are dates on disk to compare with.
  const String file = folder / L"Track.mp3";
  TFileTestFolder::WriteFile(file, Bytes("data"));

  TWatchedRecord r;
  // The blanks around the name are removed, as the comparison below shows.
  r->SetFileName(L"  " + file + L" ");
  EXPECT_EQ(U8(file), U8(r->FileName()));
  EXPECT_EQ(1, r.Changes);
  // Setting the name does not touch the disk. The dates are read when first asked for, and one
  // read fills both.
  EXPECT_TRUE(r->FileDatesUnread());
  TVYRFileStat stat;
  ASSERT_TRUE(stat.Init(file));
  EXPECT_EQ(stat.LastWriteTime, r->FileDateOfModification());
  EXPECT_EQ(stat.CreationTime, r->FileDateOfCreation());
  EXPECT_GT(r->FileDateOfModification(), 0);
  EXPECT_FALSE(r->FileDatesUnread());

  // The hook runs once per file name.
  static int calls;
  // A static keeps its value when the test is run again in the same process, so it is set back
  // here. It is static so that the hook below can count without capturing anything.
  calls = 0;
  // The hook is shared by the whole program. The guard puts the old one back even if an assertion
  // ends the test early.
  TJOVGetFileDateProc saved = FGetFileDateProc;
  TLeaveGuard restore([saved] { FGetFileDateProc = saved; });
  FGetFileDateProc = [](const String&, TDateTime& ACreation, TDateTime& AModification) {
    ++calls;
    ACreation = 1;
    AModification = 2;
  };
  EXPECT_NE(2, r->FileDateOfModification()) << "cached";
  EXPECT_EQ(0, calls);
  // A new name discards the remembered dates, so the next question goes to the hook.
  r->SetFileName(folder / L"Other.mp3");
  EXPECT_TRUE(r->FileDatesUnread());
  // Index 1 is the modification date, index 0 the creation date. One call of the hook answers
  // both, hence the count of 1.
  EXPECT_EQ(2, r->GetFileDate(1));
  EXPECT_EQ(1, r->GetFileDate(0));
  EXPECT_EQ(1, calls);

  // The usual lookup has to be back before the next name is asked about. For a missing file it
  // gives 0.
  FGetFileDateProc = saved;
  r->SetFileName(folder / L"Missing.mp3");
  EXPECT_EQ(0, r->FileDateOfModification());
}

// ---------------------------------------------------------------------------------------------
// Whole-record operations

TEST(FileInfoRecord, AssignCopiesUnvalidatedAndNotifiesOnce)
{
  TWatchedRecord source, target;
  // Lets the file name keep its outer blanks, which the setter would remove. If they arrive in the
  // target, Assign did not validate.
  source->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, true);
  source->SetTitle(String(400, L't'));
  source->SetFileName(L" raw name ");
  // Off again, so the values that follow go through the usual rules.
  source->SetFlag(TJOVCustomFileInfo::RawAssignmentFlag, false);
  source->SetBPM(90);
  source->SetRating(3);
  source->SetFileSize(1234);
  source->StreamInfo().Codec = L"FLAC";
  source->SetPartOfCompilation(true);
  source->SetAlbumArt(MakeArt("PNG").Get());
  source->CustomFields()->Add("TXXX", "value");

  // The many fields copied here are reported as one change.
  target->Assign(source.Record);
  EXPECT_EQ(1, target.Changes);
  EXPECT_EQ(400u, target->Title().size());
  EXPECT_EQ(" raw name ", U8(target->FileName()));
  EXPECT_EQ(90, target->BPM());
  EXPECT_EQ(3, target->Rating());
  EXPECT_EQ(1234, target->FileSize());
  EXPECT_EQ("FLAC", U8(target->StreamInfo().Codec));
  EXPECT_TRUE(target->PartOfCompilation());
  EXPECT_EQ(source->AlbumArt(), target->AlbumArt()) << "the picture is shared";
  EXPECT_EQ("value", target->CustomFields()->GetValue("txxx"));
  EXPECT_FALSE(target->GetFlag(TJOVCustomFileInfo::RawAssignmentFlag));

  target->Assign(source.Record);
  EXPECT_EQ(2, target.Changes) << "an equal record still gives one change";

  // Acts like Clear. The count goes from 2 to 4: one for the single custom field, one for the
  // clearing itself.
  target->Assign(nullptr);
  EXPECT_TRUE(target->IsEmpty());
  EXPECT_EQ(" raw name ", U8(target->FileName())) << "Clear keeps the file name";
  EXPECT_EQ(0, target->FileSize());
  EXPECT_TRUE(target->StreamInfo() == TJOVStreamInfo());
  EXPECT_EQ(4, target.Changes) << "the custom field's removal, then the clearing";
}

TEST(FileInfoRecord, WholeRecordOperationsReportTheirChanges)
{
  // Clear reports each custom field it removes and then itself; Merge and Generalize report
  // one change, also when the source is the record itself, which keeps its values.
  struct TCase
  {
    const char* Name;
    void (*Run)(TJOVFileInfo* ARecord);
    // 3 stands for two custom fields removed plus the clearing. The checks below also use it to
    // tell the rows that empty the record from those that keep it.
    int Changes;
    const char* Title;
  } cases[] = {
      {"Clear", [](TJOVFileInfo* R) { R->Clear(); }, 3, ""},
      {"Assign(nil)", [](TJOVFileInfo* R) { R->Assign(nullptr); }, 3, ""},
      {"Merge with itself", [](TJOVFileInfo* R) { R->Merge(R, true); }, 1, "Title"},
      {"MergeTaking with itself", [](TJOVFileInfo* R) { R->MergeTaking(R, true); }, 1, "Title"},
      {"Generalize with itself", [](TJOVFileInfo* R) { R->Generalize(R); }, 1, "Title"},
      {"Merge with nil", [](TJOVFileInfo* R) { R->Merge(nullptr, true); }, 0, "Title"},
  };
  for (const TCase& c : cases)
  {
    TWatchedRecord r;
    r->SetTitle(L"Title");
    r->SetAlbumArt(MakeArt("PNG").Get());
    r->CustomFields()->Add("A", "1");
    r->CustomFields()->Add("B", "2");
    // The setters above have already reported, so the count starts again just before the operation
    // under test.
    r.Changes = 0;
    c.Run(r.Record);
    EXPECT_EQ(c.Changes, r.Changes) << c.Name;
    EXPECT_EQ(c.Title, U8(r->Title())) << c.Name;
    // Rows that clear leave no custom field, the others keep both.
    EXPECT_EQ(c.Changes == 3 ? 0 : 2, r->CustomFields()->Count()) << c.Name;
    EXPECT_EQ(c.Changes == 3, r->AlbumArt() == nullptr) << c.Name;
  }

  // Clone is virtual: a descendant's own copy is made through the base class.
  struct TCounting : TJOVFileInfo
  {
    int Clones = 0;
    TJOVCustomFileInfo* Clone() override
    {
      ++Clones;
      return TJOVFileInfo::Clone();
    }
  };
  auto* counting = New<TCounting>();
  TFreeGuard countingGuard(counting);
  counting->SetTitle(L"Copied");
  // The call goes through the base type on purpose. Were Clone not virtual, the count would stay
  // 0.
  TJOVCustomFileInfo* base = counting;
  TJOVCustomFileInfo* copy = base->Clone();
  TFreeGuard copyGuard(copy);
  EXPECT_EQ(1, counting->Clones);
  EXPECT_EQ("Copied", U8(copy->Title()));
}

TEST(FileInfoRecord, CloneMakesTheSameClass)
{
  auto* playing = New<TJOVPlayingFileInfo>();
  TFreeGuard guard(playing);
  playing->SetArtist(L"Artist");
  // Besides the fields of a plain record, this class has texts and numbers reached by index.
  playing->SetData(6, L"extra");
  playing->SetNumber(1, 42);
  TJOVCustomFileInfo* clone = playing->Clone();
  TFreeGuard cloneGuard(clone);
  // Must hold before the cast below, which does not check the type itself.
  ASSERT_TRUE(clone->Is<TJOVPlayingFileInfo>());
  auto* copy = static_cast<TJOVPlayingFileInfo*>(clone);
  EXPECT_EQ("Artist", U8(copy->Artist()));
  EXPECT_EQ("extra", U8(copy->GetData(6)));
  EXPECT_EQ(42, copy->GetNumber(1));
  // This number was not set and is 0 in a new record.
  EXPECT_EQ(0, copy->GetNumber(0));

  copy->Clear();
  // Clear sets the numbers to -1, not to the 0 of a new record. Merge later treats that -1 as a
  // gap to fill.
  EXPECT_EQ(-1, copy->GetNumber(0));
  EXPECT_EQ(-1, copy->GetNumber(1));
  EXPECT_EQ("", U8(copy->GetData(6)));
  EXPECT_TRUE(copy->IsEmpty());
}

TEST(FileInfoRecord, MergeTakesBetterTexts)
{
  // With PreferBetter, a text with accented letters beats one without, whatever the lengths: Café
  // stays against Cafe del Mar. When both or neither have them, the longer one wins. An empty text
  // loses in either mode, and without PreferBetter only empty texts are filled.
  struct TCase
  {
    String Own;
    String Source;
    bool PreferBetter;
    String Result;
  } cases[] = {
      {L"Cafe", L"Caf\u00e9", true, L"Caf\u00e9"},
      {L"Caf\u00e9", L"Cafe del Mar", true, L"Caf\u00e9"},
      {L"Short", L"Longer text", true, L"Longer text"},
      {L"Longer text", L"Short", true, L"Longer text"},
      {L"Caf\u00e9", L"\u00c9t\u00e9 long", true, L"\u00c9t\u00e9 long"},
      {L"", L"Anything", true, L"Anything"},
      {L"Own", L"", true, L"Own"},
      {L"Short", L"Longer text", false, L"Short"},
      {L"", L"Filled", false, L"Filled"},
  };
  // MergeTaking (for a source about to go) decides as Merge does; only the texts it takes
  // leave the source.
  for (bool taking : {false, true})
    for (const TCase& c : cases)
    {
      TWatchedRecord own, source;
      own->SetArtist(c.Own);
      source->SetArtist(c.Source);
      // The target has no title, so this one is taken in each row. Its length makes a text moved
      // or shared wrongly more likely to show.
      source->SetTitle(L"A title long enough to live on the heap");
      own.Changes = 0;
      if (taking)
        own->MergeTaking(source.Record, c.PreferBetter);
      else
        own->Merge(source.Record, c.PreferBetter);
      EXPECT_EQ(U8(c.Result), U8(own->Artist())) << U8(c.Own) << " / " << U8(c.Source) << " taking " << taking;
      EXPECT_EQ("A title long enough to live on the heap", U8(own->Title()));
      // Artist and title may both change, yet the merge reports once.
      EXPECT_EQ(1, own.Changes);
      // A text leaves the source only if it replaced the target's own. Where the target kept its
      // text, the source must still have its own.
      const bool taken = taking && c.Result != c.Own;
      EXPECT_EQ(U8(taken ? L"" : c.Source), U8(source->Artist())) << U8(c.Own) << " / " << U8(c.Source) << " taking " << taking;
    }
  // Merge after a MergeTaking copies again.
  TWatchedRecord first, second, third;
  second->SetAlbum(L"Second album");
  // Only this call may empty its source. The Merge two lines on has to leave the third record's
  // composer in place.
  first->MergeTaking(second.Record, true);
  third->SetComposer(L"Composer of the third record");
  first->Merge(third.Record, true);
  EXPECT_EQ("Second album", U8(first->Album()));
  EXPECT_EQ("Composer of the third record", U8(first->Composer()));
  EXPECT_EQ("Composer of the third record", U8(third->Composer()));

  TWatchedRecord own, source;
  // Both have a rating, so the target's 2 stays. Its tempo, compilation mark and picture are unset
  // and come from the source.
  own->SetRating(2);
  source->SetRating(5);
  source->SetBPM(100);
  source->SetPartOfCompilation(true);
  source->SetAlbumArt(MakeArt("JPG").Get());
  source->CustomFields()->Add("A", "1");
  own->Merge(source.Record, true);
  EXPECT_EQ(2, own->Rating());
  EXPECT_EQ(100, own->BPM());
  EXPECT_TRUE(own->PartOfCompilation());
  // The same picture object is shared, not a copy of its bytes.
  EXPECT_EQ(source->AlbumArt(), own->AlbumArt());
  EXPECT_EQ(0, own->CustomFields()->Count()) << "custom fields are not merged";
}

TEST(FileInfoRecord, MergeOfASingleByteSourceOnlyFillsGaps)
{
  TWatchedRecord own;
  auto* ansi = New<TAnsiTag>();
  TFreeGuard guard(ansi);
  own->SetTitle(L"Old");
  own->SetLyrics(L"short");
  ansi->SetTitle(L"Much longer title");
  ansi->SetAlbum(L"Album");
  ansi->SetLyrics(L"much longer lyrics");
  // Prefers better texts, but the source says its texts come from a single-byte code page. Its
  // longer title therefore does not replace Old, while the missing album is filled.
  own->Merge(ansi, true);
  EXPECT_EQ("Old", U8(own->Title()));
  EXPECT_EQ("Album", U8(own->Album()));
  EXPECT_EQ("much longer lyrics", U8(own->Lyrics())) << "lyrics follow the prefer-better rule";
}

TEST(FileInfoRecord, GeneralizeKeepsWhatBothShare)
{
  TWatchedRecord own, other;
  // Texts are compared without case, and the record keeps its own spelling.
  own->SetTitle(L"Song");
  other->SetTitle(L"SONG");
  own->SetArtist(L"One");
  other->SetArtist(L"Two");
  // Values that differ are cleared, so 120 against 121 gives 0. Equal ones, such as the rating,
  // stay.
  own->SetBPM(120);
  other->SetBPM(121);
  own->SetRating(4);
  other->SetRating(4);
  // Set on one side only, which counts as different.
  own->SetPartOfCompilation(true);
  // Two separate pictures with the same bytes, so that the comparison has to look at content and
  // not at the object.
  own->SetAlbumArt(MakeArt("same").Get());
  other->SetAlbumArt(MakeArt("same").Get());
  own->CustomFields()->Add("K", "V");
  own.Changes = 0;
  own->Generalize(other.Record);
  EXPECT_EQ(1, own.Changes);
  EXPECT_EQ("Song", U8(own->Title()));
  EXPECT_EQ("", U8(own->Artist()));
  EXPECT_EQ(0, own->BPM());
  EXPECT_EQ(4, own->Rating());
  EXPECT_FALSE(own->PartOfCompilation());
  EXPECT_NE(nullptr, own->AlbumArt()) << "equal bytes keep the picture";
  // Custom fields are left alone, although the other record has none.
  EXPECT_EQ(1, own->CustomFields()->Count());

  other->SetAlbumArt(MakeArt("different").Get());
  own->Generalize(other.Record);
  EXPECT_EQ(nullptr, own->AlbumArt());
}

TEST(FileInfoRecord, IsEmptyLooksAtEveryValueButFileAndStream)
{
  TWatchedRecord r;
  EXPECT_TRUE(r->IsEmpty());
  // File name, size and stream values describe the file and not the tag, so the record still
  // counts as empty.
  r->SetFileName(L"C:\\a.mp3");
  r->SetFileSize(5);
  r->StreamInfo().Bitrate = 128;
  EXPECT_TRUE(r->IsEmpty());
  // Tests one value at a time: set it, expect not empty, clear, expect empty. Without the clearing
  // an earlier value could hide one that IsEmpty overlooks.
  auto check = [&](auto ASet) {
    ASet();
    EXPECT_FALSE(r->IsEmpty());
    r->ClearData();
    EXPECT_TRUE(r->IsEmpty());
  };
  check([&] { r->SetKey(L"Am"); });
  check([&] { r->SetBPM(1); });
  check([&] { r->SetRating(1); });
  check([&] { r->SetPartOfCompilation(true); });
  check([&] { r->SetAlbumArt(MakeArt("x").Get()); });
  // A custom field counts by being there, even with an empty value.
  check([&] { r->CustomFields()->Add("a", ""); });
}

TEST(FileInfoRecord, CustomFieldsFindTheLastOfAName)
{
  auto* fields = New<TJOVFileInfoCustomFields>();
  TFreeGuard guard(fields);
  fields->Add("Name", "first");
  fields->Add("Other", "x");
  // Add does not replace a field of the same name. Lookups ignore case and search from the end, so
  // this one hides the first.
  fields->Add("NAME", "second");
  EXPECT_EQ(3, fields->Count());
  EXPECT_EQ("second", fields->GetValue("name"));
  EXPECT_EQ(2, fields->IndexOf("name"));
  EXPECT_EQ(-1, fields->IndexOf("none"));
  EXPECT_EQ("", fields->GetValue("none"));
  TJOVFileInfoCustomField* found;
  EXPECT_FALSE(fields->Find("none", found));
  // The out parameter is set to null when nothing is found, so callers need not clear it first.
  EXPECT_EQ(nullptr, found);
  // Removes only the last match, after which the earlier field of that name is visible again.
  fields->Remove("Name");
  EXPECT_EQ("first", fields->GetValue("name"));
  // Removing an unknown name does nothing.
  fields->Remove("none");
  EXPECT_EQ(2, fields->Count());

  auto* copy = New<TJOVFileInfoCustomFields>();
  TFreeGuard copyGuard(copy);
  // This field has to be gone after Assign, which replaces the list and does not add to it.
  copy->Add("gone", "");
  copy->Assign(fields);
  ASSERT_EQ(2, copy->Count());
  // The copy makes field objects of its own, so each list can free or change its items alone.
  EXPECT_NE(fields->GetItem(0), copy->GetItem(0));
  EXPECT_EQ("Other", copy->GetItem(1)->Name());
}

// ---------------------------------------------------------------------------------------------
// Stream form

TEST(FileInfoStreamForm, RecordSurvivesWriteAndRead)
{
  TWatchedRecord source;
  // The accented letter makes sure that more than plain ASCII survives, and the number tells the
  // fields apart.
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    source->SetString(i, L"Text \u00e9 " + IntToStr(i));
  // The loop's text is no number, so the gain gets a valid one here.
  source->SetTrackGain(L"-1.5");
  source->SetBPM(128);
  source->SetRating(-3);
  // Needs more than 32 bits, so a size written as a 32-bit number would come back wrong.
  source->SetFileSize(0x123456789);
  source->SetFileName(L"C:\\Music\\a.mp3");
  source->StreamInfo().Codec = L"Opus";
  source->StreamInfo().BitDepth.Put(32, true);
  source->SetPartOfCompilation(true);
  source->CustomFields()->Add("DUP", "one");
  // The length is given because the value starts with a zero byte, which would otherwise end it.
  // The picture below ends with one for the same reason.
  source->CustomFields()->Add("DUP", AnsiString("\x00\xFF\x01", 3));
  source->SetAlbumArt(MakeArt(AnsiString("\x89PNG\r\n\x1a\n\x00", 9)).Get());
  // Makes the source read its dates, so that the check at the end shows that this state does not
  // travel with the stream.
  source->GetFileDate(0);

  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  source->DoWriteData(stream);
  // Writing leaves the position at the end. Reading has to start from the front.
  stream->SetPosition(0);

  TWatchedRecord target;
  target->DoReadData(stream);
  // The reader must take exactly what the writer wrote. Otherwise data stored after the record
  // would be read from the wrong place.
  EXPECT_EQ(stream->Size(), stream->Position());
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    EXPECT_EQ(U8(source->GetString(i)), U8(target->GetString(i))) << i;
  EXPECT_EQ(128, target->BPM());
  EXPECT_EQ(-3, target->Rating());
  EXPECT_EQ(0x123456789, target->FileSize());
  EXPECT_TRUE(target->StreamInfo() == source->StreamInfo());
  EXPECT_TRUE(target->PartOfCompilation());
  ASSERT_EQ(2, target->CustomFields()->Count());
  EXPECT_EQ("DUP", target->CustomFields()->GetItem(0)->Name());
  EXPECT_EQ("one", target->CustomFields()->GetItem(0)->Value());
  EXPECT_EQ(AnsiString("\x00\xFF\x01", 3), target->CustomFields()->GetValue("dup"));
  ASSERT_NE(nullptr, target->AlbumArt());
  // The picture is a new object with equal bytes, unlike after Assign or Merge, which share it.
  EXPECT_NE(source->AlbumArt(), target->AlbumArt());
  EXPECT_EQ(ArtBytes(source->AlbumArt()), ArtBytes(target->AlbumArt()));
  // The file name is not part of the stream form.
  EXPECT_EQ("", U8(target->FileName()));
  EXPECT_TRUE(target->FileDatesUnread());

  // Reading again replaces the custom fields and drops a picture the stream does not hold.
  auto* empty = New<TMemoryStream>();
  TFreeGuard emptyGuard(empty);
  auto* blank = New<TJOVFileInfo>();
  TFreeGuard blankGuard(blank);
  blank->DoWriteData(empty);
  empty->SetPosition(0);
  // The target is full from the first read, so this shows that reading replaces values and does
  // not merge them.
  target->DoReadData(empty);
  EXPECT_TRUE(target->IsEmpty());
}

TEST(FileInfoStreamForm, HostileLengthsRaiseTheReadError)
{
  // The bytes of an empty record, up to the text fields, the custom fields or the picture.
  auto* blank = New<TJOVFileInfo>();
  TFreeGuard blankGuard(blank);
  auto* whole = New<TMemoryStream>();
  TFreeGuard wholeGuard(whole);
  blank->DoWriteData(whole);
  auto* p = static_cast<const uint8_t*>(whole->Memory());
  const int64_t size = whole->Size();
  // Counted back from the end: 26 text lengths of 4 bytes, one more byte, then two 4-byte numbers
  // for the custom-field count and the picture's size. That is 104 + 9 bytes. A new text field or
  // a changed tail means changing these offsets too.
  const int64_t textsStart = size - 9 - 26 * 4;
  const int64_t countStart = size - 8;

  // Builds a damaged stream from the first AKeep valid bytes, then the given numbers, then a raw
  // tail, and expects the read to fail. The guards free stream and record, so a record left half
  // read must still be freed cleanly.
  auto readFrom = [&](int64_t AKeep, std::initializer_list<int32_t> AInts, const std::string& ATail) {
    auto* s = New<TMemoryStream>();
    TFreeGuard guard(s);
    s->Write(p, static_cast<int32_t>(AKeep));
    TVYRStreamHelper helper(s);
    for (int32_t v : AInts)
      helper.WriteInt32(v);
    s->Write(ATail.data(), static_cast<int32_t>(ATail.size()));
    s->SetPosition(0);
    auto* r = New<TJOVFileInfo>();
    TFreeGuard recordGuard(r);
    ExpectRaises<EReadError>([&] { r->DoReadData(s); }, L"Stream read error");
  };
  // The length claims about two billion characters with four bytes left. The reader has to answer
  // with its read error and not with an attempt to reserve that much.
  readFrom(textsStart, {INT32_MAX}, "abcd");                 // a text length
  readFrom(countStart, {INT32_MAX}, "abcd");                 // the custom-field count
  // The nine bytes are a two-byte name length of 1, the name a, the value size 0x7FFFFFFF with its
  // low byte first, and two bytes of value. The length is given because of the zero byte inside.
  readFrom(countStart, {1}, std::string("\x01\x00" "a" "\xFF\xFF\xFF\x7F" "xy", 9)); // a custom-field value size
  readFrom(countStart, {0, INT32_MAX}, "abcd");              // the picture's size
  // Ends in the middle of the last text length, with two of its four bytes left.
  readFrom(countStart - 3, {}, "");                          // cut anywhere
}

// ---------------------------------------------------------------------------------------------
// Chapters

TEST(FileInfoChapters, AddClosesTheOpenChapter)
{
  auto* chapters = New<TJOVChapters>();
  TFreeGuard guard(chapters);
  EXPECT_EQ(0, chapters->Add(L"A", 0));
  // The new start becomes the finish of the chapter before it. A finish of -1 marks a chapter that
  // is still open.
  EXPECT_EQ(1, chapters->Add(L"B", 95.25));
  EXPECT_EQ(95.25, chapters->Items(0)->Finish());
  EXPECT_EQ(-1, chapters->Items(1)->Finish());
  EXPECT_EQ(1, chapters->Items(1)->GetIndex());
  EXPECT_EQ(chapters, chapters->Items(1)->Owner());

  // Gives the last chapter a finish only while it is open, so the second call with 130 changes
  // nothing.
  chapters->UpdateTimeOfLastTrackIfNecessary(120);
  EXPECT_EQ(120, chapters->Items(1)->Finish());
  chapters->UpdateTimeOfLastTrackIfNecessary(130);
  EXPECT_EQ(120, chapters->Items(1)->Finish());
  // The finish is passed in, so this chapter is closed from the start.
  chapters->Add(L"C", 200, 210);
  EXPECT_EQ(120, chapters->Items(1)->Finish()) << "a closed chapter keeps its finish";

  auto* copy = New<TJOVChapters>();
  TFreeGuard copyGuard(copy);
  // Must vanish, as Assign replaces the whole list.
  copy->Add(L"old", 1);
  copy->Assign(chapters);
  EXPECT_TRUE(copy->Equals(chapters));
  copy->Items(2)->SetCaption(L"c");
  EXPECT_TRUE(copy->Equals(chapters)) << "captions compare without case";
  copy->Items(2)->SetStart(201);
  EXPECT_FALSE(copy->Equals(chapters));
  // Assigning null empties the list.
  copy->Assign(nullptr);
  EXPECT_EQ(0, copy->Count());

  auto* empty = New<TJOVChapters>();
  TFreeGuard emptyGuard(empty);
  // With no last chapter there is nothing to close, and the call returns quietly.
  empty->UpdateTimeOfLastTrackIfNecessary(5);
  EXPECT_EQ(0, empty->Count());
}

TEST(FileInfoChapters, SideFileSavesAndLoads)
{
  TFileTestFolder folder;
  const String file = folder / L"Track.chapters.txt";
  auto* chapters = New<TJOVChapters>();
  TFreeGuard guard(chapters);
  chapters->Add(L"A", 0);
  chapters->Add(L"B", 95.25);
  ASSERT_TRUE(chapters->SaveToFile(file));
  // The file starts with the UTF-8 mark, and each line holds time, blank, caption and CR LF. 95.25
  // seconds is written as 00:01:35.250. The finish is not written.
  EXPECT_EQ(Bytes("\xEF\xBB\xBF" "00:00:00.000 A\r\n00:01:35.250 B\r\n"), FileBytes(file));

  auto* loaded = New<TJOVChapters>();
  TFreeGuard loadedGuard(loaded);
  // Loading has to drop this chapter.
  loaded->Add(L"stale", 1);
  loaded->LoadFromFile(file);
  EXPECT_TRUE(loaded->Equals(chapters));

  // Covers what a hand-written file may hold: minutes without hours, bare line feeds, a tab in
  // front. The lines abc x and noblank have no readable time and blank, so they are skipped and
  // three chapters remain.
  TFileTestFolder::WriteFile(file, Bytes("1:05 x\r\n00:01:05.5 two words\nabc x\nnoblank\n\t2:00:00 \xC3\xA9t\xC3\xA9\n"));
  loaded->LoadFromFile(file);
  ASSERT_EQ(3, loaded->Count());
  EXPECT_DOUBLE_EQ(65, loaded->Items(0)->Start());
  EXPECT_EQ("x", U8(loaded->Items(0)->Caption()));
  // The digits after the dot are a count of milliseconds, not a decimal fraction: .5 means 5 ms,
  // so 00:01:05.5 is 65.005 seconds.
  EXPECT_NEAR(65.005, loaded->Items(1)->Start(), 1e-9);
  EXPECT_EQ("two words", U8(loaded->Items(1)->Caption()));
  // Loading closes chapters as Add does, each at the start of the next. The last one stays open.
  EXPECT_NEAR(65.005, loaded->Items(0)->Finish(), 1e-9);
  EXPECT_DOUBLE_EQ(7200, loaded->Items(2)->Start());
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", U8(loaded->Items(2)->Caption()));
  EXPECT_EQ(-1, loaded->Items(2)->Finish());

  loaded->LoadFromFile(folder / L"missing.txt");
  // A missing file raises nothing, but it still empties the list.
  EXPECT_EQ(0, loaded->Count());

  // A file that cannot be written is reported.
  EXPECT_FALSE(chapters->SaveToFile(folder / L"no such folder\\x.chapters.txt"));
  // The target is the folder itself, which cannot be opened as a file.
  EXPECT_FALSE(chapters->SaveToFile(folder.Path()));
}

TEST(FileInfoChapters, SideFileNameOfATrack)
{
  String name;
  // The name is filled in even when the answer is false, so a caller can use it to create the
  // file. The track's extension is replaced, not kept.
  EXPECT_FALSE(TJOVChapters::FindForFileName(L"D:\\Music\\Track.mp3", name));
  EXPECT_EQ("D:\\Music\\Track.chapters.txt", U8(name));

  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"Song.chapters.txt", Bytes("00:00 a"));
  EXPECT_TRUE(TJOVChapters::FindForFileName(folder / L"Song.flac", name));
  EXPECT_EQ(U8(folder / L"Song.chapters.txt"), U8(name));
}

// ---------------------------------------------------------------------------------------------
// Keeper, playing record and display titles

TEST(FileInfoKeeper, OwnsItsRecordUntilTheLastReference)
{
  TComPtr<IJOVFileInfo> keeper(New<TJOVFileInfoKeeper>());
  // Without an argument the keeper makes a record of its own.
  ASSERT_NE(nullptr, keeper->GetData());
  keeper->GetData()->SetTitle(L"kept");

  auto* record = New<TJOVFileInfo>();
  // The keeper takes the record over, so the test must not free it.
  TComPtr<IJOVFileInfo> taken(New<TJOVFileInfoKeeper>(record));
  EXPECT_EQ(record, taken->GetData());
  TComPtr<IJOVFileInfo> second = taken;
  // Drops one of two references. The record has to stay until the second goes too.
  taken = nullptr;
  EXPECT_EQ(record, second->GetData());
  // The test build's count of live objects shows that both records go with their keepers.
}

TEST(FileInfoPlaying, ExtraValuesAreCopiedAndMerged)
{
  auto* a = New<TJOVPlayingFileInfo>();
  TFreeGuard guardA(a);
  auto* b = New<TJOVPlayingFileInfo>();
  TFreeGuard guardB(b);
  int changes = 0;
  a->OnChanged = [&](TObject*) { ++changes; };
  a->SetData(0, L"x");
  // The extra texts follow the rule of the others: the same value again reports nothing.
  a->SetData(0, L"x");
  EXPECT_EQ(1, changes);

  // Sets the numbers to -1, the state that Merge fills.
  a->Clear();
  b->SetData(0, L"longer");
  b->SetData(1, L"filled");
  b->SetNumber(0, 5);
  b->SetNumber(1, 6);
  a->SetData(0, L"own");
  a->SetNumber(1, 1);
  // The longer text replaces own and the empty text is filled. Number 0 is still -1 and takes 5,
  // while number 1 has been set and keeps 1.
  a->Merge(b, true);
  EXPECT_EQ("longer", U8(a->GetData(0)));
  EXPECT_EQ("filled", U8(a->GetData(1)));
  EXPECT_EQ(5, a->GetNumber(0));
  EXPECT_EQ(1, a->GetNumber(1));

  auto* plain = New<TJOVFileInfo>();
  TFreeGuard plainGuard(plain);
  plain->SetTitle(L"T");
  a->Assign(plain);
  EXPECT_EQ("T", U8(a->Title()));
  EXPECT_EQ("longer", U8(a->GetData(0))) << "a plain record leaves the extra values alone";
  // The indexes run from 0 to 6; the clone test uses the last one.
  ExpectRaises<EArgumentOutOfRangeException>([&] { a->GetData(7); }, L"Argument out of range");
}

TEST(FileInfoUtilities, DisplayTitles)
{
  String artist, title;
  // Folder and extension are dropped, then the name is split at the first blank, dash, blank.
  // Later dashes stay in the title, and further blanks stay in both parts.
  EXPECT_TRUE(TJOVFileInfoUtils::ExtractArtistAndTitleFromFileName(L"C:\\M\\ Band  - Song - Live .mp3", artist, title));
  EXPECT_EQ(" Band ", U8(artist));
  EXPECT_EQ("Song - Live ", U8(title));
  // A title cut from a long file name keeps its last character whole.
  EXPECT_TRUE(TJOVFileInfoUtils::ExtractArtistAndTitleFromFileName(L"A - " + String(65534, L't') + L"\U0001F600.mp3", artist, title));
  // The title would be 65534 letters plus a character of two units. The cut drops both units and
  // not just one, so the last unit left is a letter.
  EXPECT_EQ(65534u, title.size());
  EXPECT_EQ(L't', title.back());
  // A dash without blanks around it does not separate.
  EXPECT_FALSE(TJOVFileInfoUtils::ExtractArtistAndTitleFromFileName(L"C:\\M\\Band-Song.mp3", artist, title));

  EXPECT_EQ("A - T", U8(TJOVFileInfoUtils::GetFileTitle(L"C:\\x.mp3", L"A", L"T")));
  EXPECT_EQ("T", U8(TJOVFileInfoUtils::GetFileTitle(L"C:\\x.mp3", L"", L"T")));
  // Without a title the artist is ignored too, and the file name without its extension is shown.
  EXPECT_EQ("x", U8(TJOVFileInfoUtils::GetFileTitle(L"C:\\x.mp3", L"A", L"")));

  TWatchedRecord r;
  r->SetFileName(L"C:\\Music\\Track 01.mp3");
  // An empty title counts as a default one.
  EXPECT_TRUE(TJOVFileInfoUtils::IsDefaultTitle(r.Record));
  EXPECT_EQ("Track 01", U8(TJOVFileInfoUtils::GetFileTitle(r.Record)));
  // A title that only repeats the file name says nothing new. The bare name has to match in case,
  // the full path may differ in it.
  for (const wchar_t* title : {L"Track 01", L"ZU ZOZUZ", L"c:\\music\\track 01.mp3"})
  {
    r->SetTitle(title);
    EXPECT_TRUE(TJOVFileInfoUtils::IsDefaultTitle(r.Record)) << U8(title);
  }
  // Differs from Track 01 only in case, and is therefore taken as a title that someone chose.
  for (const wchar_t* title : {L"track 01", L"Real Title"})
  {
    r->SetTitle(title);
    EXPECT_FALSE(TJOVFileInfoUtils::IsDefaultTitle(r.Record)) << U8(title);
  }
  r->SetArtist(L"Artist");
  EXPECT_EQ("Artist - Real Title", U8(TJOVFileInfoUtils::GetFileTitle(r.Record)));
}
