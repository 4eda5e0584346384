// The editor's change announcements are heard by a second process; every program that runs a hub
// is a peer of the others, so no other hub may run meanwhile.
// Test resource: ipchub
#include "TestUtils.h"
#include "AudioFixtures.h"
#include "IPCPeer.h"
#include "MainThreadPump.h"
#include "JOV.FileChangeNotifier.h"
#include "VYR.SimpleIPC.h"
#include "FileTestFolder.h"
#include "WUZ.Editor.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.FileSystem.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// A mask and a target tag.
struct TMaskFixture : ::testing::Test
{
  // Made anew for each test, so fields selected on the mask or values left in the target do not
  // carry over.
  TWUZQuickSetMask* Mask = New<TWUZQuickSetMask>();
  TWUZTag* Target = New<TWUZTag>();

  void TearDown() override
  {
    Target->Free();
    Mask->Free();
  }
};
} // namespace

// A text counts as empty when it has no characters and the BPM when it is 0. The first call fills
// both, and the second finds "X" and 120 and leaves them.
TEST_F(TMaskFixture, OnlyEmptyFieldsFillsGapsOnly)
{
  Mask->SetTitle(L"New");
  Mask->SetBPM(100);
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle, qsBPM});
  Mask->SetOnlyEmptyFields(true);

  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("New", U8(Target->Title()));
  EXPECT_EQ(100, Target->BPM());

  Target->SetTitle(L"X");
  Target->SetBPM(120);
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("X", U8(Target->Title()));
  EXPECT_EQ(120, Target->BPM());

  // Without the switch every selected field is written; unselected ones are not.
  Mask->SetOnlyEmptyFields(false);
  // The artist has a value but is not among the selected fields. The target's empty artist below
  // shows that selection decides, not the presence of a value.
  Mask->SetArtist(L"Unused");
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("New", U8(Target->Title()));
  EXPECT_EQ(100, Target->BPM());
  EXPECT_EQ("", U8(Target->Artist()));
  // Nothing happens for a missing target.
  Mask->ApplyTo(nullptr, tecmUpper, tetmNone);
}

TEST_F(TMaskFixture, InlineExpressionsNeedAContext)
{
  auto* context = New<TWUZTag>();
  TFreeGuard guard(context);
  context->SetArtist(L"Beta");
  Mask->SetTitle(L"=%Artist");
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle});

  // The last three arguments are the tag the expression reads from, the index and the total. With
  // them "=%Artist" becomes "Beta"; without a context the same text is written literally.
  Mask->ApplyTo(Target, tecmNone, tetmNone, context, 1, 1);
  EXPECT_EQ("Beta", U8(Target->Title()));
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("=%Artist", U8(Target->Title()));
}

TEST_F(TMaskFixture, ExpressionsSeeEachTargetsValueAndCaseComesAfter)
{
  // %Value stands for what the target holds in the field being written, so one expression gives
  // each field and each target its own result. The index is padded to two digits here: 3 of 12
  // becomes "03/12".
  Mask->SetTitle(L"=%Up(%Value) %Index/%Total");
  Mask->SetArtist(L"=[%Value]");
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle, qsArtist});
  Target->SetTitle(L"first song");
  Target->SetArtist(L"Alpha");
  // The target is its own context, so its old title has to be read before the new one replaces it.
  Mask->ApplyTo(Target, tecmNone, tetmNone, Target, 3, 12);
  EXPECT_EQ("FIRST SONG 03/12", U8(Target->Title()));
  EXPECT_EQ("[Alpha]", U8(Target->Artist()));

  auto* other = New<TWUZTag>();
  TFreeGuard guard(other);
  other->SetTitle(L"Second Song");
  // The mask still holds the expression after the first use and not its result. %Up makes
  // capitals, and the case mode then works on the finished text, so the title ends in lower case.
  // An empty artist gives "[]".
  Mask->ApplyTo(other, tecmLower, tetmNone, other, 4, 12);
  EXPECT_EQ("second song 04/12", U8(other->Title()));
  EXPECT_EQ("[]", U8(other->Artist()));
}

TEST_F(TMaskFixture, NumberAndTotalPartsAreWrittenApart)
{
  Target->SetTrack(L"3/12");
  Target->SetDisk(L"1/2");
  Mask->SetTrack(L"5");
  Mask->SetDisk(L"9/9");
  // Track and disk are single texts of the form number/total, and each half can be selected alone.
  // From "9/9" only the total is taken, turning "1/2" into "1/9", while the track keeps its 12.
  Mask->SetFields(TWUZQuickSetMaskFields{qsTrackNumber, qsDiskTotal});
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("5/12", U8(Target->Track()));
  EXPECT_EQ("1/9", U8(Target->Disk()));
}

TEST_F(TMaskFixture, EveryFieldGoesToItsProperty)
{
  // Each selected field alone: the mask's value reaches the target's property of that name.
  auto* source = New<TWUZQuickSetMask>();
  TFreeGuard guard(source);
  // Each field gets a text of its own, so a value that lands in the wrong property is noticed.
  // Track and disk need the number/total form because their halves are selected separately.
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    source->SetString(i, i == fifTrack || i == fifDisk ? String(L"7/8") : L"v" + IntToStr(i));
  // The gains and peaks come after the loop, which has put a plain text into every field; in the
  // other order those texts would replace the numbers.
  source->SetAlbumGainAsSingle(-1.5f);
  source->SetAlbumPeakAsSingle(0.5f);
  source->SetTrackGainAsSingle(-2.5f);
  source->SetTrackPeakAsSingle(0.25f);
  source->SetBPM(90);
  source->SetRating(3);
  source->SetPartOfCompilation(true);
  // Relies on the enumeration running without gaps from qsAlbum to qsKey.
  for (int f = qsAlbum; f <= qsKey; ++f)
  {
    const auto field = static_cast<TWUZQuickSetMaskField>(f);
    const String name = TWUZQuickSetMaskFieldHelper::GetName(field);
    // A fresh target for each field, so the count below sees only what this one field wrote.
    auto* target = New<TWUZTag>();
    TFreeGuard targetGuard(target);
    source->SetFields(TWUZQuickSetMaskFields{field});
    source->ApplyTo(target, tecmNone, tetmNone);
    EXPECT_EQ(U8(GetPropValue(source, name).AsString()), U8(GetPropValue(target, name).AsString())) << U8(name);
    // Nothing else changed.
    int32_t filled = 0;
    // Counts the filled texts and then the values not kept as texts, each condition adding 0 or 1.
    // The total must be 1; a half such as the track number also fills just one text.
    for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
      filled += !target->GetString(i).empty();
    filled += target->BPM() != 0;
    filled += target->Rating() != 0;
    filled += target->PartOfCompilation();
    EXPECT_EQ(1, filled) << U8(name);
  }
}

TEST_F(TMaskFixture, ChangeCaseConvertsTheSelectedFieldsOfTheMask)
{
  Mask->SetTitle(L"some title");
  Mask->SetArtist(L"some artist");
  // With no field selected nothing is converted. The second call changes the selected title and
  // leaves the artist.
  Mask->ChangeCase(tecmUpper);
  EXPECT_EQ("some title", U8(Mask->Title()));
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle});
  Mask->ChangeCase(tecmAllWordUpper);
  EXPECT_EQ("Some Title", U8(Mask->Title()));
  EXPECT_EQ("some artist", U8(Mask->Artist()));
}

TEST_F(TMaskFixture, SyncCustomFieldsRemovesWhatTheMaskLacks)
{
  Target->CustomFields()->Add("ONE", "1");
  Target->CustomFields()->Add("two", "2");
  Target->CustomFields()->Add("Three", "3");
  // This switch works without any selected field. It removes the target's entries whose names the
  // mask lacks and neither adds entries nor changes values.
  Mask->SetSyncCustomFields(true);
  // "TWO" matches the target's "two", since names are compared without regard to case. "ONE" and
  // "Three" have no counterpart and go.
  Mask->CustomFields()->Add("TWO", "x");
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  ASSERT_EQ(1, Target->CustomFields()->Count());
  // The value is not copied.
  EXPECT_EQ("2", Target->CustomFields()->GetValue("two"));

  // An empty list in the mask means that no name is wanted, so the synchronisation removes
  // everything.
  Mask->CustomFields()->Clear();
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ(0, Target->CustomFields()->Count());
}

TEST_F(TMaskFixture, AssignAndClear)
{
  Mask->SetTitle(L"T");
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle, qsKey});
  Mask->SetOnlyEmptyFields(true);
  Mask->SetSyncCustomFields(true);
  auto* copy = New<TWUZQuickSetMask>();
  TFreeGuard guard(copy);
  // From another mask the selection and both switches are taken along with the values. From a
  // plain tag there are none to take, so the selection made here is still in place after the
  // second Assign.
  copy->Assign(Mask);
  EXPECT_EQ("T", U8(copy->Title()));
  EXPECT_TRUE(copy->Fields() == Mask->Fields());
  EXPECT_TRUE(copy->OnlyEmptyFields());
  EXPECT_TRUE(copy->SyncCustomFields());
  // From a plain record only the values come.
  Target->SetTitle(L"U");
  copy->Assign(Target);
  EXPECT_EQ("U", U8(copy->Title()));
  EXPECT_TRUE(copy->Fields() == Mask->Fields());

  copy->Clear();
  EXPECT_EQ("", U8(copy->Title()));
  EXPECT_TRUE(copy->Fields().IsEmpty());
  EXPECT_FALSE(copy->OnlyEmptyFields());
  EXPECT_FALSE(copy->SyncCustomFields());
}

TEST(QuickSetMaskFields, FourBytesThirtyFieldsAndTheirNames)
{
  // The set has to stay four bytes. Thirty fields fill the bits 0 to 29, which gives 0x3FFFFFFF
  // for all of them.
  EXPECT_EQ(4u, sizeof(TWUZQuickSetMaskFields));
  EXPECT_EQ(0x3FFFFFFFu, TWUZQuickSetMaskFieldHelper::All().LowBits());
  TWUZQuickSetMaskFields fields{qsAlbum, qsKey};
  // The first field is bit 0 and the last is bit 29: 0x1 + 0x20000000. Moving a field in the
  // enumeration changes these values.
  EXPECT_EQ(0x20000001u, fields.LowBits());
  // The names are those of the published properties, which need not match the enumerator: qsYear
  // leads to "Date".
  EXPECT_EQ("Date", U8(TWUZQuickSetMaskFieldHelper::GetName(qsYear)));
  EXPECT_EQ("Album", U8(TWUZQuickSetMaskFieldHelper::GetName(qsAlbum)));
  EXPECT_EQ("PartOfCompilation", U8(TWUZQuickSetMaskFieldHelper::GetName(qsPartOfCompilation)));
  EXPECT_EQ("Key", U8(TWUZQuickSetMaskFieldHelper::GetName(qsKey)));
}

TEST(TagsTranslateString, CaseThenScript)
{
  // The first-word and all-words modes also lower the remaining letters, so "hELLO" becomes
  // "Hello". The last row asks for case and script together: "zhenya" gets its capital and turns
  // into four letters, because its first two characters make one.
  struct
  {
    const wchar_t* Text;
    TWUZEditorCaseMode CaseMode;
    TWUZEditorTransliterateMode Transliterate;
    const wchar_t* Expected;
  } cases[] = {
      {L"hELLO wORLD", tecmFirstWordUpper, tetmNone, L"Hello world"},
      {L"hELLO wORLD", tecmAllWordUpper, tetmNone, L"Hello World"},
      {L"hELLO wORLD", tecmUpper, tetmNone, L"HELLO WORLD"},
      {L"hELLO wORLD", tecmLower, tetmNone, L"hello world"},
      {L"hELLO wORLD", tecmNone, tetmNone, L"hELLO wORLD"},
      {L"\u0429\u0443\u043A\u0430", tecmNone, tetmTranslit, L"Schuka"},
      {L"Zhenya", tecmNone, tetmDetranslit, L"\u0416\u0435\u043D\u044F"},
      {L"\u0449\u0443\u043A\u0430", tecmUpper, tetmNone, L"\u0429\u0423\u041A\u0410"},
      {L"zhenya", tecmAllWordUpper, tetmDetranslit, L"\u0416\u0435\u043D\u044F"},
  };
  for (const auto& c : cases)
  {
    // The routine changes its argument in place, so each row works on a copy.
    String s = c.Text;
    TagsTranslateString(s, c.CaseMode, c.Transliterate);
    EXPECT_EQ(U8(c.Expected), U8(s)) << U8(c.Text) << " " << c.CaseMode << " " << c.Transliterate;
  }
  // Only an equals sign as the very first character makes an expression. A space in front of it,
  // or an empty text, does not count.
  EXPECT_TRUE(TagsIsExpression(L"=%Artist"));
  EXPECT_FALSE(TagsIsExpression(L" =%Artist"));
  EXPECT_FALSE(TagsIsExpression(L""));
}

// ---------------------------------------------------------------------------------------------
// The tag editor on copies of the committed files

namespace
{
Bytes FileBytes(const String& AName)
{
  return ToBytes(TFileTestFolder::ReadFile(AName));
}

// Searches the raw bytes, so a picture is found wherever a format puts it, without relying on any
// reader.
bool Contains(const Bytes& AHaystack, const Bytes& ANeedle)
{
  return AHaystack.find(ANeedle) != Bytes::npos;
}

// A 1x1 GIF picture.
const Bytes Gif = Bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF\x21\xF9\x04\x01\x00\x00\x00\x00"
                        "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B", 43);

// Declared ahead because Copy in the fixture below calls it.
Bytes TakFile();

// An editor over copies of committed files in a temporary folder.
struct TEditorFixture : ::testing::Test
{
  TFileTestFolder Folder;
  // The argument is false here and true in the announcing fixture further down, whose editor a
  // second process listens to.
  TWUZEditor* Editor = New<TWUZEditor>(false);

  void TearDown() override { Editor->Free(); }

  // A committed file ("byte-built.tak": the TAK file made here) copied into the folder.
  String Copy(const String& AFixture, const String& AName = String())
  {
    // Without a second name the copy keeps the fixture's own. A different name allows several
    // copies of one file side by side, as the list saves need.
    const String name = Folder / (AName.empty() ? AFixture : AName);
    TFileTestFolder::WriteFile(name, AFixture == L"byte-built.tak" ? FromBytes(TakFile())
                                                                     : TFileTestFolder::ReadFile(WUZTestFile(AFixture)));
    return name;
  }

  // The merged record the tags manager reads from the file now (the caller frees it).
  static TWUZTag* ReadBack(const String& AName)
  {
    TWUZTag* tag = nullptr;
    // A soft expectation, since a fatal one may only stand in a function that returns nothing. On
    // failure the caller gets null.
    EXPECT_TRUE(TagsManager()->GetInfo(AName, tag)) << U8(AName);
    return tag;
  }

  // Sets the title on every page (selected for saving).
  void SetTitle(const String& ATitle)
  {
    for (int32_t i = 0; i < Editor->GetPageCount(); ++i)
    {
      Editor->GetPage(i)->SetTitle(ATitle);
      // Adds the title to the fields already selected instead of replacing them, so a test may
      // select others first.
      Editor->GetPage(i)->SetFields(Editor->GetPage(i)->Fields() + TWUZQuickSetMaskFields{qsTitle});
    }
  }

  TWUZTag* Tag(const String& ATagName)
  {
    TWUZTag* tag = nullptr;
    EXPECT_TRUE(Editor->TagsContainer()->GetTagByName(ATagName, tag)) << U8(ATagName);
    return tag;
  }
};

struct TContainerCase
{
  const wchar_t* Fixture;
  // Lyrics are tried only if this is set and the loaded container also reports support for them.
  bool Lyrics;
};

// No Debian tool writes TAK: a stream information block (44,100 Hz, stereo, 16 bit), the end
// block, stand-in audio and an APEv2 tag.
Bytes TakFile()
{
  const Bytes info = Bytes{1, 10, 0, 0} + Bytes(2, '\0') + LE32(11025) + Bytes("\x40\x4D\x09\x0A", 4);
  return "tBaK" + info + Bytes(4, '\0') + Bytes(500, 'a') + APEv2Tag({{"Title", "tak"}});
}

// One committed file of every container the editor saves.
const TContainerCase Containers[] = {
    {L"id3v2-v23.mp3", true},
    {L"metaflac-tags.flac", true},
    {L"oggenc.ogg", true},
    {L"opusenc.opus", true},
    {L"mutagen-id3.wav", true},
    {L"sox-mutagen.aiff", true},
    {L"wavpack-lossless.wv", true},
    {L"ffmpeg-mutagen.tta", true},
    {L"mpcenc-gain.mpc", true},
    {L"mutagen.wma", true},
    {L"mutagen-items.m4a", true},
    {L"byte-built.tak", true},
};
} // namespace

TEST_F(TEditorFixture, EveryContainerSavesPagesAndSharedValues)
{
  for (const TContainerCase& c : Containers)
  {
    SCOPED_TRACE(U8(c.Fixture));
    const String name = Copy(c.Fixture);
    ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
    ASSERT_GT(Editor->GetPageCount(), 0);
    for (int32_t i = 0; i < Editor->GetPageCount(); ++i)
    {
      TWUZQuickSetMask* page = Editor->GetPage(i);
      page->SetTitle(L"Edited Title");
      page->SetArtist(L"A;B");
      // Setting a value on a page does not select it. Without this line the save would leave both
      // texts out.
      page->SetFields(TWUZQuickSetMaskFields{qsTitle, qsArtist});
    }
    const bool lyrics = c.Lyrics && Editor->GetSupportFor(tcfLyrics);
    if (lyrics)
    {
      // Lyrics are set once for the whole file and not per page, and have to be marked as
      // assigned, just as page fields have to be selected.
      Editor->PageCommon()->SetLyrics(L"Line one");
      Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaLyrics});
    }
    bool edited = false;
    // Set again in each turn because it refers to a variable that lives only for that turn.
    Editor->OnFileEdited = [&](TObject*, bool ASuccessful) { edited = ASuccessful; };
    Editor->SaveTags();
    // The error text is fetched only if there is one, since index 0 of an empty list is out of
    // range.
    EXPECT_EQ(0, Editor->Errors()->GetCount()) << (Editor->Errors()->GetCount() ? U8(Editor->Errors()->GetString(0)) : "");
    EXPECT_TRUE(edited);
    // The pages are built anew from the saved tags, with nothing selected.
    for (int32_t i = 0; i < Editor->GetPageCount(); ++i)
    {
      EXPECT_TRUE(Editor->GetPage(i)->Fields().IsEmpty());
      EXPECT_EQ("Edited Title", U8(Editor->GetPage(i)->Title()));
    }
    // Closed before reading back, so the values checked below come from the file and not from the
    // editor.
    Editor->CloseFile();

    TWUZTag* info = ReadBack(name);
    TFreeGuard guard(info);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Edited Title", U8(info->Title()));
    EXPECT_EQ("A;B", U8(info->Artist()));
    if (lyrics)
    {
      EXPECT_EQ("Line one", U8(info->Lyrics()));
    }
  }
}

// A tag deleted by a save is cleared with everything it kept from the file (pictures other than
// the album art, binary items): the next save of the same file, a title say, brings none back.
TEST_F(TEditorFixture, ADeletedTagKeepsNothingForTheNextSave)
{
  // A TAK file whose APEv2 tag holds a back cover, a binary item the record does not take.
  const Bytes back = "BACK-COVER-BYTES";
  // The size covers the item's value only: the name "b", a zero and the 16 picture bytes make 18.
  // The item's key is not counted.
  const Bytes item = LE32(static_cast<uint32_t>(back.size() + 2)) + LE32(2) + "Cover Art (Back)" + Bytes(1, '\0') + "b" +
      Bytes(1, '\0') + back;
  const Bytes info = Bytes{1, 10, 0, 0} + Bytes(2, '\0') + LE32(11025) + Bytes("\x40\x4D\x09\x0A", 4);
  // The size in the footer covers the items and the 32 bytes of the footer itself. This item is 43
  // bytes long, so the field holds 75; a wrong value would make a reader look for the item in the
  // wrong place.
  const Bytes tak = "tBaK" + info + Bytes(4, '\0') + Bytes(500, 'a') + item + "APETAGEX" + LE32(2000) +
      LE32(static_cast<uint32_t>(item.size() + 32)) + LE32(1) + LE32(0) + Bytes(8, '\0');
  // Each file comes with bytes known to occur in the picture that the record does not carry, so a
  // plain search can tell whether that picture is still there.
  const std::pair<const wchar_t*, Bytes> files[] = {
      {L"metaflac-tags.flac", "\x89PNG"}, // the back cover block
      {L"mutagen-items.m4a", "\x89PNG"},  // the second cover
      {L"mutagen.wma", "\x89PNG"},        // a back cover and a large picture
      {L"kept.tak", back},
  };
  for (const auto& [fixture, picture] : files)
  {
    SCOPED_TRACE(U8(fixture));
    const String name = fixture == String(L"kept.tak") ? Folder / fixture : Copy(fixture);
    if (fixture == String(L"kept.tak"))
      TFileTestFolder::WriteFile(name, FromBytes(tak));
    // Makes sure the picture is there to begin with; otherwise its absence after the saves would
    // prove nothing.
    ASSERT_TRUE(Contains(FileBytes(name), picture));
    ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
    for (int32_t i = 0; i < Editor->GetPageCount(); ++i)
      Editor->GetPage(i)->SetDeleteTagOnSave(true);
    // This first save deletes the tags. The same editor then goes on without reloading, because
    // what it might still remember of the old tags is the point in question.
    Editor->SaveTags();
    ASSERT_EQ(0, Editor->Errors()->Count());
    // The pages were rebuilt by the save, so the title has to be set and selected on the new ones.
    SetTitle(L"After");
    Editor->SaveTags();
    ASSERT_EQ(0, Editor->Errors()->Count());
    EXPECT_FALSE(Contains(FileBytes(name), picture)) << "a deleted picture came back";
    TWUZTag* read = ReadBack(name);
    TFreeGuard readGuard(read);
    EXPECT_EQ(L"After", read->Title());
    EXPECT_EQ(nullptr, read->AlbumArt());
  }
}

TEST_F(TEditorFixture, AFailedSaveKeepsTheFileAndReportsIt)
{
  for (const TContainerCase& c : Containers)
  {
    SCOPED_TRACE(U8(c.Fixture));
    const String name = Copy(c.Fixture);
    const Bytes original = FileBytes(name);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
    SetTitle(L"Never written");
    // A list and not a flag: the handler must be called exactly once, and with false.
    std::vector<bool> results;
    Editor->OnFileEdited = [&](TObject*, bool ASuccessful) { results.push_back(ASuccessful); };
    {
      // Opened after loading and without sharing, so only the save runs into it. It is closed
      // before the bytes are compared, because reading them would be refused as well.
      HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
      // The editor does not raise here. The failure arrives through the handler and as one line in
      // Errors.
      Editor->SaveTags();
      CloseHandle(held);
    }
    EXPECT_EQ(std::vector<bool>{false}, results);
    ASSERT_EQ(1, Editor->Errors()->GetCount());
    const String line = Editor->Errors()->GetString(0);
    EXPECT_NE(String::npos, line.find(vyExtractFileName(name))) << U8(line);
    EXPECT_TRUE(original == FileBytes(name));
    EXPECT_EQ(attributes, GetFileAttributesW(name.c_str()));
    Editor->CloseFile();
  }
}

TEST_F(TEditorFixture, AnOversizedFlacCoverIsAnErrorLineAndTheFileStays)
{
  const String name = Copy(L"metaflac-tags.flac");
  const Bytes original = FileBytes(name);
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  // The picture block adds 42 bytes to the picture: 16777174 + 42 = 16777216, one more than a
  // 24-bit length can hold. The leading bytes are those of a JPEG, a format the editor stores
  // without converting, so the size stays as calculated.
  TComPtr<IVYRDataContainer> art(DataContainer(Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(16777174 - 4, '\0')));
  Editor->PageCommon()->SetAlbumArt(art.Get());
  Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaAlbumArt});
  Editor->SaveTags();
  ASSERT_EQ(1, Editor->Errors()->GetCount());
  EXPECT_EQ("Block #6 size (16777216) is too big! (" + U8(name) + ")", U8(Editor->Errors()->GetString(0)));
  EXPECT_TRUE(original == FileBytes(name));
}

TEST_F(TEditorFixture, AFragmentedM4AWhoseMoovMustGrowIsRefused)
{
  // A movie fragment behind the media: its absolute offsets would go wrong if "moov" grew.
  const String name = Folder / L"fragmented.m4a";
  // An outer box of 16 bytes holding an empty one of 8. That is enough for the file to count as
  // fragmented.
  const Bytes moof = BE32(16) + "moof" + BE32(8) + "mfhd";
  TFileTestFolder::WriteFile(name, FromBytes(FileBytes(WUZTestFile(L"ffmpeg-aac-moov-first.m4a")) + moof));
  const Bytes original = FileBytes(name);
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  // A long title, so that the tags cannot fit into the present "moov" box and it would have to
  // grow.
  SetTitle(String(400, L't'));
  // Starts as true, so the check below fails if the handler is never called.
  bool edited = true;
  Editor->OnFileEdited = [&](TObject*, bool ASuccessful) { edited = ASuccessful; };
  Editor->SaveTags();
  EXPECT_FALSE(edited);
  ASSERT_EQ(1, Editor->Errors()->GetCount());
  EXPECT_NE(String::npos, Editor->Errors()->GetString(0).find(L"fragmented.m4a")) << U8(Editor->Errors()->GetString(0));
  EXPECT_TRUE(original == FileBytes(name));
}

TEST_F(TEditorFixture, PagesRecordsAndExpressions)
{
  // Without a file there are no pages (one merged page in batch mode).
  EXPECT_EQ(0, Editor->GetPageCount());
  ExpectRaises<EListError>([&] { Editor->GetPage(0); }, L"List index out of bounds (0)");
  Editor->SetBatchMode(true);
  EXPECT_EQ(1, Editor->GetPageCount());
  Editor->SetBatchMode(false);

  const String name = Copy(L"id3v2-v23.mp3");
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  TWUZQuickSetMask* page = nullptr;
  // Finds the page by tag name without regard to case. The page belongs to the editor and must not
  // be freed here.
  ASSERT_TRUE(Editor->FindPage(L"id3V2", page));
  EXPECT_EQ("ID3v2", U8(page->TagName()));
  EXPECT_FALSE(Editor->HasChanges());

  // A whole record becomes every page's contents and the shared texts.
  auto* record = New<TJOVFileInfo>();
  TFreeGuard recordGuard(record);
  record->SetArtist(L"Band");
  record->SetLyrics(L"Words");
  // Selects every field of every page and marks the shared values, chapters excepted. The page
  // found earlier is changed in place, so the pointer to it still holds.
  Editor->ApplyToAll(record);
  EXPECT_TRUE(Editor->PageCommon()->Assigns() ==
              (TWUZEditorPageCommonAssigns{ciaAlbumArt, ciaLyrics, ciaLyricist, ciaCueSheet}));
  EXPECT_EQ("Words", U8(Editor->PageCommon()->Lyrics()));
  EXPECT_TRUE(page->Fields() == TWUZQuickSetMaskFieldHelper::All());
  EXPECT_EQ("Band", U8(page->Artist()));
  EXPECT_TRUE(Editor->HasChanges());

  // Values beginning with "=" are evaluated against each tag only when asked to.
  for (bool evaluate : {false, true})
  {
    SCOPED_TRACE(evaluate);
    // Loading again drops the unsaved values of ApplyToAll and builds new pages. That is why the
    // page is looked up afresh instead of using the earlier pointer.
    ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
    Editor->SetEvaluateExpressions(evaluate);
    TWUZQuickSetMask* id3v2 = nullptr;
    ASSERT_TRUE(Editor->FindPage(L"ID3v2", id3v2));
    // The artist is changed in the same save as the title that refers to it. The title shows the
    // new artist, so the expression sees values already written to the tag, not those the file
    // had.
    id3v2->SetArtist(L"Artist of the file");
    id3v2->SetTitle(L"=%Artist");
    id3v2->SetFields(TWUZQuickSetMaskFields{qsArtist, qsTitle});
    Editor->PageCommon()->SetLyrics(L"=%Artist");
    Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaLyrics});
    Editor->SaveTags();
    ASSERT_EQ(0, Editor->Errors()->GetCount());
    TWUZTag* tag = Tag(L"ID3v2");
    EXPECT_EQ(evaluate ? "Artist of the file" : "=%Artist", U8(tag->Title()));
    EXPECT_EQ(evaluate ? "Artist of the file" : "=%Artist", U8(tag->Lyrics()));
  }
}

TEST_F(TEditorFixture, ChaptersAutoTagAndDates)
{
  // Chapters go into the file's chapter list.
  const String name = Copy(L"id3v2-v23.mp3");
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  Editor->PageCommon()->Chapters()->Add(L"Intro", 0.0, 0.05);
  Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaChapters});
  Editor->SaveTags();
  ASSERT_EQ(0, Editor->Errors()->GetCount());
  // Loaded again so that the chapter is read from the file. It then appears both in the container
  // and among the shared values of the editor.
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  ASSERT_EQ(1, Editor->TagsContainer()->Chapters()->Count());
  EXPECT_EQ("Intro", U8(Editor->TagsContainer()->Chapters()->Items(0)->Caption()));
  EXPECT_EQ(1, Editor->PageCommon()->Chapters()->Count());

  // The file's dates in the editor's form.
  HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // Even seconds: the file dates are kept to two seconds.
  SYSTEMTIME created = {2021, 3, 0, 4, 5, 6, 8, 0}, modified = {2022, 11, 0, 12, 13, 14, 16, 0};
  FILETIME createdTime, modifiedTime, local;
  // File times are kept in UTC while the editor shows local time. The wanted local time is
  // therefore converted before it is set, which makes the expected text the same in any time zone.
  SystemTimeToFileTime(&created, &local);
  LocalFileTimeToFileTime(&local, &createdTime);
  SystemTimeToFileTime(&modified, &local);
  LocalFileTimeToFileTime(&local, &modifiedTime);
  // The null in the middle leaves the time of last access as it is.
  SetFileTime(file, &createdTime, nullptr, &modifiedTime);
  CloseHandle(file);
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  // Wine keeps no creation time of its own on every file system: only the form is checked.
  EXPECT_EQ(19u, Editor->GetFileCreatedDate().size());
  EXPECT_EQ("2022.11.12 13:14:16", U8(Editor->GetFileModifiedDate()));
  Editor->CloseFile();
  EXPECT_EQ("", U8(Editor->GetFileModifiedDate()));

  // A list save with an auto tag: each file's name fills its fields.
  auto* files = New<TVYRStringList>();
  TFreeGuard filesGuard(files);
  files->Add(Copy(L"id3v2-v23.mp3", L"07 - Song.mp3"));
  files->Add(Copy(L"id3v2-v23.mp3", L"08 - Other.mp3"));
  auto* autoTag = New<TWUZAutoTag>();
  TFreeGuard autoTagGuard(autoTag);
  // Splits the name without its extension, so "07 - Song.mp3" gives the track "07" and the title
  // "Song". The leading zero is kept.
  autoTag->SetTemplate(L"%track% - %title%");
  Editor->SetBatchMode(true);
  Editor->SaveTagsToFiles(files, autoTag);
  EXPECT_EQ(0, Editor->Errors()->GetCount());
  const char* titles[] = {"Song", "Other"};
  for (int i = 0; i < 2; ++i)
  {
    TWUZTag* info = ReadBack(files->GetString(i));
    TFreeGuard guard(info);
    EXPECT_EQ(titles[i], U8(info->Title()));
    EXPECT_EQ(i == 0 ? "07" : "08", U8(info->TrackNumber()));
  }
}

TEST_F(TEditorFixture, SharedValuesGoToTheTagThatTakesThemAll)
{
  // A WavPack file with an ID3v2 tag in front of it besides its APEv2 tag.
  const String name = Folder / L"front.wv";
  // Two tags in one file: an ID3v2 tag put before the audio and the APEv2 tag the sample already
  // has. The shared values must end up in just one of them.
  TFileTestFolder::WriteFile(name, FromBytes(ID3v2Title("Front") + FileBytes(WUZTestFile(L"wavpack-lossless.wv"))));
  TComPtr<IVYRDataContainer> art(DataContainer(Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(60, 'j')));

  struct TCase
  {
    const wchar_t* Allow; // nullptr: no restriction
    bool ID3v2Gets;
    bool APEv2Gets;
  };
  // Without a restriction both values go to the APEv2 tag alone. Each name in the list needs its
  // closing semicolon: "ID3v2;" lets that tag change, while "ID3v2" matches no tag and nothing is
  // written.
  const TCase cases[] = {
      {nullptr, false, true},
      {L"ID3v2;", true, false},
      {L"ID3v2", false, false},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Allow ? U8(c.Allow) : "none");
    TFileTestFolder::WriteFile(name, FromBytes(ID3v2Title("Front") + FileBytes(WUZTestFile(L"wavpack-lossless.wv"))));
    // Each case has its own editor, because a restriction once set is not lifted by a later empty
    // list, as the end of this test shows.
    auto* editor = New<TWUZEditor>(false);
    TFreeGuard guard(editor);
    if (c.Allow)
      editor->SetAllowChangeTags(c.Allow);
    ASSERT_TRUE(editor->LoadFromFile(name, nullptr));
    ASSERT_GE(editor->TagsContainer()->GetCount(), 2);
    editor->PageCommon()->SetLyrics(L"Shared lyrics");
    editor->PageCommon()->SetAlbumArt(art.Get());
    editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaLyrics, ciaAlbumArt});
    editor->SaveTags();
    ASSERT_EQ(0, editor->Errors()->GetCount());

    // A merged record would not tell which tag holds a value, so the file is opened in a second
    // editor and each tag is looked at separately.
    auto* reread = New<TWUZEditor>(false);
    TFreeGuard rereadGuard(reread);
    ASSERT_TRUE(reread->LoadFromFile(name, nullptr));
    TWUZTag* id3v2 = nullptr;
    TWUZTag* apev2 = nullptr;
    ASSERT_TRUE(reread->TagsContainer()->GetTagByName(L"ID3v2", id3v2));
    // The APEv2 tag goes by the name "APE" in the container.
    ASSERT_TRUE(reread->TagsContainer()->GetTagByName(L"APE", apev2));
    // Comparing two truth values checks both directions: the chosen tag must have the text and the
    // other must not.
    EXPECT_EQ(c.ID3v2Gets, U8(id3v2->Lyrics()) == "Shared lyrics");
    EXPECT_EQ(c.ID3v2Gets, ContainerBytes(id3v2->AlbumArt()) == ContainerBytes(art.Get()));
    EXPECT_EQ(c.APEv2Gets, U8(apev2->Lyrics()) == "Shared lyrics");
    EXPECT_EQ(c.APEv2Gets, ContainerBytes(apev2->AlbumArt()) == ContainerBytes(art.Get()));
  }

  // An empty list set after another keeps the restriction: no tag changes.
  Editor->SetAllowChangeTags(L"ID3v2;");
  // An empty list does not mean that there is no restriction. With no names in it every tag is
  // shut out, so the title set below must not reach the file.
  Editor->SetAllowChangeTags(L"");
  EXPECT_TRUE(Editor->RestrictChangeTags());
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  const Bytes before = FileBytes(name);
  SetTitle(L"Changed");
  Editor->SaveTags();
  Editor->CloseFile();
  TWUZTag* info = ReadBack(name);
  TFreeGuard infoGuard(info);
  EXPECT_NE("Changed", U8(info->Title()));
  (void)before;
}

TEST_F(TEditorFixture, DeletionOfTagsOnSave)
{
  const String name = Folder / L"v1.mp3";
  // Writes the file from scratch with an old-style tag at its end, so each part of the test starts
  // with the tag that is to be removed.
  auto withID3v1 = [&] {
    TFileTestFolder::WriteFile(name, FromBytes(FileBytes(WUZTestFile(L"eyed3-v24.mp3")) + ID3v1Title("Old")));
  };
  auto hasTag = [&](const wchar_t* ATagName) {
    auto* editor = New<TWUZEditor>(false);
    TFreeGuard guard(editor);
    EXPECT_TRUE(editor->LoadFromFile(name, nullptr));
    TWUZTag* tag = nullptr;
    // The container may list a tag that the file does not have. Only a size above 0 counts as
    // present.
    return editor->TagsContainer()->GetTagByName(ATagName, tag) && tag->TagSize() > 0;
  };
  auto files = New<TVYRStringList>();
  TFreeGuard filesGuard(files);
  files->Add(name);

  withID3v1();
  ASSERT_TRUE(hasTag(L"ID3v1"));
  TagsRemoveID3v1Forcely = true;
  // The switch is global. The guard turns it off even if an assertion ends the test early, or
  // later tests would lose their ID3v1 tags.
  TLeaveGuard restore([] { TagsRemoveID3v1Forcely = false; });
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  SetTitle(L"Single");
  Editor->SaveTags();
  EXPECT_EQ(0, Editor->Errors()->GetCount()) << (Editor->Errors()->GetCount() ? U8(Editor->Errors()->GetString(0)) : "");
  EXPECT_FALSE(hasTag(L"ID3v1"));

  withID3v1();
  Editor->SetBatchMode(true);
  SetTitle(L"Batch");
  Editor->SaveTagsToFiles(files, nullptr);
  EXPECT_EQ(0, Editor->Errors()->GetCount());
  EXPECT_FALSE(hasTag(L"ID3v1"));
  // Off for the rest of the test, so the removals below can only come from the list of names.
  TagsRemoveID3v1Forcely = false;

  // In batch mode the page's own flag does nothing; the list of names does.
  withID3v1();
  Editor->CloseFile();
  // After closing the file this rebuilds the single page of batch mode, free of what the earlier
  // saves had set.
  Editor->ReloadPages();
  Editor->GetPage(0)->SetDeleteTagOnSave(true);
  SetTitle(L"Batch");
  Editor->SaveTagsToFiles(files, nullptr);
  EXPECT_TRUE(hasTag(L"ID3v1"));
  EXPECT_TRUE(hasTag(L"ID3v2"));
  // The name is matched without regard to case, and the list takes effect only together with the
  // switch on the next line. The ID3v2 tag is not named and stays.
  Editor->SetDeleteTags(L"ID3V1;");
  Editor->SetDeleteTagsEnabled(true);
  Editor->SaveTagsToFiles(files, nullptr);
  EXPECT_FALSE(hasTag(L"ID3v1"));
  EXPECT_TRUE(hasTag(L"ID3v2"));
}

TEST_F(TEditorFixture, ListSavesProgressCancelAndErrors)
{
  auto* files = New<TVYRStringList>();
  TFreeGuard filesGuard(files);
  for (int i = 0; i < 4; ++i)
    files->Add(Copy(L"id3v2-v23.mp3", L"f" + IntToStr(i) + L".mp3"));
  Editor->SetBatchMode(true);
  SetTitle(L"Listed");

  std::vector<float> progress;
  Editor->OnSaveProgress = [&](TObject*, float AProgress, bool&) { progress.push_back(AProgress); };
  // The second file can be read but not written: its error is a line, the others are still saved.
  HANDLE held = CreateFileW(files->GetString(1).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The open handle allows sharing for reading only, so the second file loads and then fails when
  // it is to be written.
  Editor->SaveTagsToFiles(files, nullptr);
  CloseHandle(held);
  ASSERT_EQ(1, Editor->Errors()->GetCount());
  EXPECT_NE(String::npos, Editor->Errors()->GetString(0).find(vyExtractFileName(files->GetString(1))));
  // Index 1 is left out because it is the file held open. The files after it show that the list
  // went on past the error.
  for (int i : {0, 2, 3})
  {
    TWUZTag* info = ReadBack(files->GetString(i));
    TFreeGuard guard(info);
    EXPECT_EQ("Listed", U8(info->Title()));
  }
  // The writers' own reports stay within their file's share; after the second of four files
  // the whole save is at 50.
  ASSERT_FALSE(progress.empty());
  // The value may stand still but must not fall. Two of four files give 50, which a float holds
  // exactly, so the search by equality below it is reliable.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), 50.0f));
  EXPECT_EQ(100.0f, progress.back());

  // A cancel after a file stops the list.
  int saved = 0;
  Editor->OnFileEdited = [&](TObject*, bool) { ++saved; };
  // With four files each has a share of 25, and 50 is reached when the second is done. The refusal
  // then stops the list, so the count of edited files is 2.
  Editor->OnSaveProgress = [&](TObject*, float AProgress, bool& ACanContinue) {
    if (AProgress >= 50)
      ACanContinue = false;
  };
  Editor->SaveTagsToFiles(files, nullptr);
  EXPECT_EQ(2, saved);

  // A cancel during one file's write is not honoured.
  Editor->SetBatchMode(false);
  ASSERT_TRUE(Editor->LoadFromFile(files->GetString(0), nullptr));
  saved = 0;
  // Refuses from the first report on. A write that has begun is still carried out, since breaking
  // off in the middle would leave a half-written file.
  Editor->OnSaveProgress = [&](TObject*, float, bool& ACanContinue) { ACanContinue = false; };
  // Calls the progress handler directly with a report of 10, so the refusal is met without
  // depending on how often a real save reports.
  Editor->TagsContainer()->OnProgress(Editor->TagsContainer(), 10);
  SetTitle(L"Single");
  Editor->SaveTags();
  EXPECT_EQ(1, saved);
  EXPECT_EQ(0, Editor->Errors()->GetCount());
}

TEST_F(TEditorFixture, AlbumArtFormats)
{
  const String name = Copy(L"id3v2-v23.mp3");
  const Bytes jpeg = FileBytes(WUZTestFile(L"cover.jpg"));
  struct TCase
  {
    const char* Name;
    Bytes Picture;
    const char* Stored; // "png", "same" or "none"
  };
  // The cases share one file and run in this order. When "none" is reached the JPEG of the case
  // before is stored, so an empty result means that it was removed.
  const TCase cases[] = {
      {"gif", Gif, "png"},
      {"jpeg", jpeg, "same"},
      {"none", Bytes(), "none"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
    // An empty picture is passed as null. Together with the assigned flag that means "remove", not
    // "leave alone".
    TComPtr<IVYRDataContainer> art(c.Picture.empty() ? nullptr : DataContainer(c.Picture));
    Editor->PageCommon()->SetAlbumArt(art.Get());
    Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaAlbumArt});
    Editor->SaveTags();
    ASSERT_EQ(0, Editor->Errors()->GetCount());
    Editor->CloseFile();
    TWUZTag* info = ReadBack(name);
    TFreeGuard guard(info);
    // Gives an empty string for a record without a picture, which the last case relies on.
    const Bytes stored = ContainerBytes(info->AlbumArt());
    if (std::string(c.Stored) == "png")
    {
      EXPECT_EQ("\x89PNG", stored.substr(0, 4));
    }
    else if (std::string(c.Stored) == "same")
    {
      EXPECT_TRUE(stored == jpeg);
    }
    else
    {
      EXPECT_TRUE(stored.empty());
    }
  }
}

TEST_F(TEditorFixture, APictureThatCannotBeConvertedLeavesPictureAndFile)
{
  const String name = Copy(L"id3v2-v23.mp3");
  const Bytes original = FileBytes(name);
  // A GIF signature over bytes no decoder reads.
  const Bytes broken = "GIF89a" + Bytes(40, '\x7F');
  TComPtr<IVYRDataContainer> art(DataContainer(broken));
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));
  Editor->PageCommon()->SetAlbumArt(art.Get());
  Editor->PageCommon()->SetAssigns(TWUZEditorPageCommonAssigns{ciaAlbumArt});
  bool edited = true;
  Editor->OnFileEdited = [&](TObject*, bool ASuccessful) { edited = ASuccessful; };
  Editor->SaveTags();
  EXPECT_FALSE(edited);
  EXPECT_EQ(1, Editor->Errors()->GetCount());
  // The same picture object may still be in use by the caller, so a failed conversion must leave
  // its bytes alone. The file is compared as well, since nothing of the save may have been
  // written.
  EXPECT_TRUE(ContainerBytes(art.Get()) == broken);
  EXPECT_TRUE(original == FileBytes(name));
}

TEST_F(TEditorFixture, Texts)
{
  // Before a file is loaded the descriptions return a fixed text and do not fail.
  EXPECT_EQ("<unknown>", U8(Editor->GetFileFormat()));
  EXPECT_EQ("<unknown>", U8(Editor->GetQualityString()));
  EXPECT_EQ("<unknown>", U8(Editor->GetFileSizeString()));

  // The sample is opened where it lies, as this test saves nothing.
  ASSERT_TRUE(Editor->LoadFromFile(WUZTestFile(L"lame-v5.mp3"), nullptr));
  EXPECT_EQ("MP3, VBR", U8(Editor->GetFileFormat()));
  ASSERT_TRUE(Editor->LoadFromFile(WUZTestFile(L"lame-cbr128.mp3"), nullptr));
  EXPECT_EQ("MP3", U8(Editor->GetFileFormat()));
  EXPECT_EQ("44100 Hz, 128 kbps, Joint Stereo", U8(Editor->GetQualityString()));

  // A WAV file of 5,000,000 bytes.
  const String big = Folder / L"big.wav";
  // The header written below is 44 bytes long, so header and data together make 5,000,000.
  const uint32_t dataSize = 5000000 - 44;
  // The first size leaves out the 8 bytes before it. The others follow from the format: 2 channels
  // of 16 bits are 4 bytes per sample, and 44100 of them make 176400 bytes a second.
  Bytes wav = "RIFF" + LE32(5000000 - 8) + "WAVE" + "fmt " + LE32(16) + LE16(1) + LE16(2) + LE32(44100) + LE32(176400) +
              LE16(4) + LE16(16) + "data" + LE32(dataSize);
  wav.resize(5000000, '\0');
  TFileTestFolder::WriteFile(big, FromBytes(wav));
  const TFormatSettings saved = FormatSettings;
  // The separators are global settings that depend on the system. They are fixed for the
  // comparison and put back on leaving.
  TLeaveGuard restore([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = L'.';
  FormatSettings.ThousandSeparator = L',';
  ASSERT_TRUE(Editor->LoadFromFile(big, nullptr));
  // 5,000,000 / 1,048,576 is 4.768, shown with two digits as 4.77.
  EXPECT_EQ("4.77 MB (5,000,000)", U8(Editor->GetFileSizeString()));
}

TEST_F(TEditorFixture, Rename)
{
  const String name = Copy(L"id3v2-v23.mp3");
  const String other = Copy(L"lame-cbr128.mp3", L"other.mp3");
  std::vector<std::string> events;
  Editor->OnFileRename = [&](TObject*, const String& A, const String& B) { events.push_back(U8(vyExtractFileName(A) + L">" + vyExtractFileName(B))); };
  // Logs the call and leaves the last argument alone, so the editor goes on to do the renaming
  // itself.
  Editor->OnFileRenaming = [&](TObject*, const String&, const String&, bool&) { events.push_back("renaming"); };
  ASSERT_TRUE(Editor->LoadFromFile(name, nullptr));

  // The name it already has is turned down before either handler is called.
  EXPECT_FALSE(Editor->Rename(name));
  EXPECT_TRUE(events.empty());

  // Onto an existing file: refused, names kept.
  EXPECT_FALSE(Editor->Rename(other));
  EXPECT_EQ(name, Editor->FileName());
  // Only the question was asked. The second handler stays silent because no renaming took place.
  EXPECT_EQ((std::vector<std::string>{"renaming"}), events);

  events.clear();
  const String moved = Folder / L"moved.mp3";
  EXPECT_TRUE(Editor->Rename(moved));
  EXPECT_TRUE(TFileTestFolder::Exists(moved));
  EXPECT_FALSE(TFileTestFolder::Exists(name));
  EXPECT_EQ(moved, Editor->FileName());
  EXPECT_EQ(moved, Editor->TagsContainer()->FileName());

  // A handler that renames the file itself.
  const String byHost = Folder / L"host.mp3";
  Editor->OnFileRenaming = [&](TObject*, const String& AOld, const String& ANew, bool& AHandled) {
    // Reports success only if the move worked. The editor then takes over the new name without
    // moving the file again; the old file is gone by that time.
    AHandled = MoveFileW(AOld.c_str(), ANew.c_str()) != 0;
  };
  EXPECT_TRUE(Editor->Rename(byHost));
  EXPECT_TRUE(TFileTestFolder::Exists(byHost));
  EXPECT_EQ(byHost, Editor->FileName());
  // Moved back by the same handler, so the file has a known name before it is deleted.
  ASSERT_TRUE(Editor->Rename(moved));

  // A file that is gone: only the names change.
  DeleteFileW(moved.c_str());
  const String gone = Folder / L"gone.mp3";
  // Succeeds without a file, as the names are all there is to change, and creates nothing under
  // the new name.
  EXPECT_TRUE(Editor->Rename(gone));
  EXPECT_EQ(gone, Editor->FileName());
  EXPECT_FALSE(TFileTestFolder::Exists(gone));
}

TEST(EditorPageCommon, AssignCopiesAndNilClears)
{
  auto* a = New<TWUZEditorPageCommon>();
  TFreeGuard guardA(a);
  auto* b = New<TWUZEditorPageCommon>();
  TFreeGuard guardB(b);
  TComPtr<IVYRDataContainer> art(DataContainer("x"));
  a->SetAssigns(TWUZEditorPageCommonAssigns{ciaLyrics, ciaChapters});
  a->SetAlbumArt(art.Get());
  a->Chapters()->Add(L"One", 0.0);
  a->SetCueSheet(L"c");
  a->SetLyricist(L"l");
  a->SetLyrics(L"y");
  b->Assign(a);
  EXPECT_TRUE(b->Assigns() == a->Assigns());
  // The picture is shared: both objects point to the same container. Chapters are copied, so
  // changing one in the copy does not affect the source.
  EXPECT_EQ(art.Get(), b->AlbumArt());
  ASSERT_EQ(1, b->Chapters()->Count());
  EXPECT_NE(a->Chapters()->Items(0), b->Chapters()->Items(0));
  EXPECT_EQ("c|l|y", U8(b->CueSheet() + L"|" + b->Lyricist() + L"|" + b->Lyrics()));
  // The published table carries the values.
  EXPECT_NE(nullptr, GetPropInfo(b, L"Lyrics"));
  EXPECT_NE(nullptr, GetPropInfo(b, L"Assigns"));
  // Assigning null acts as a reset of all values, chapters and assigned flags included.
  b->Assign(nullptr);
  EXPECT_TRUE(b->Assigns().IsEmpty());
  EXPECT_EQ(nullptr, b->AlbumArt());
  EXPECT_EQ(0, b->Chapters()->Count());
  EXPECT_EQ("", U8(b->Lyrics()));
}

// ---------------------------------------------------------------------------------------------
// Announcements heard by a second process

namespace
{
// The lines a listening peer reports about the files of one folder.
class TPeerHeard
{
public:
  // Registers in the body, when all members exist, so a message that arrives at once finds FLines
  // ready.
  explicit TPeerHeard(const String& AFolder) : FFolder(AFolder), FCommand(TVYRIPCHub::RegisterCmd(L"Peer:Heard"))
  {
    TVYRIPCHub::Register(Delegate());
  }
  // The delegate is built anew here and has to equal the one registered. It does because it is
  // made from the same method and object.
  ~TPeerHeard() { TVYRIPCHub::Unregister(Delegate()); }

  // Waits for ACount lines, then a little longer for any extra one; empties the record.
  std::vector<String> Take(size_t ACount)
  {
    // Lines arrive only while messages are pumped. If too few come in time, the wait ends and the
    // shorter list makes the caller's comparison fail.
    PumpUntil([&] { return FLines.size() >= ACount; }, 10000);
    PumpFor(100);
    std::vector<String> result;
    result.swap(FLines);
    return result;
  }

private:
  void Receive(uint32_t ACommand, const String& AData)
  {
    // The folder in the text tells this test's files from others, so stray announcements are not
    // counted.
    if (ACommand == FCommand && AData.find(FFolder) != String::npos)
      FLines.push_back(AData);
  }
  TVYRIPCReceiver Delegate() { return TVYRIPCReceiver::Make<TPeerHeard, &TPeerHeard::Receive>(this); }

  String FFolder;
  uint32_t FCommand;
  std::vector<String> FLines;
};

struct EditorAnnouncements : TEditorFixture
{
  void SetUp() override
  {
    // The process number in the name keeps test programs that run at the same time from sharing a
    // hub.
    TVYRIPCHub::Initialize(L"QUVO.Tests.Editor." + IntToStr(static_cast<int32_t>(GetCurrentProcessId())));
    // Peers of earlier tests have ended: a send drops them.
    TVYRIPCHub::Send(0, String());
    // Started before the editor exists, so the first announcement already has a listener.
    Peer = std::make_unique<TIPCPeer>(NextPeerName(), L"--listen");
    Announcing = New<TWUZEditor>(true);
  }
  void TearDown() override
  {
    // The editor goes first, while the peer is still there, and the base class frees its own
    // editor last.
    Announcing->Free();
    Peer.reset();
    TEditorFixture::TearDown();
  }

  std::unique_ptr<TIPCPeer> Peer;
  // Built with the fixture and therefore before SetUp names the hub. Folder belongs to the base
  // class, so its path is ready by then.
  TPeerHeard Heard{Folder.Path()};
  TWUZEditor* Announcing = nullptr;
};
} // namespace

TEST_F(EditorAnnouncements, SavesAndRenamesAreHeard)
{
  const String name = Copy(L"id3v2-v23.mp3");
  const String other = Copy(L"lame-cbr128.mp3", L"other.mp3");
  ASSERT_TRUE(Announcing->LoadFromFile(name, nullptr));
  for (int32_t i = 0; i < Announcing->GetPageCount(); ++i)
  {
    Announcing->GetPage(i)->SetTitle(L"Heard");
    Announcing->GetPage(i)->SetFields(TWUZQuickSetMaskFields{qsTitle});
  }
  Announcing->SaveTags();
  // An announcement before the write and one after it, in this order. The 0 and the empty last
  // part mean that the file kept its name.
  EXPECT_EQ((std::vector<String>{L"all:FileChanging(" + name + L")", L"all:FileChanged(" + name + L"|0|)"}), Heard.Take(2));

  // A failed save is announced all the same.
  HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The save before has rebuilt the pages with nothing selected, so the title must be selected
  // again for this save to have work to do.
  Announcing->GetPage(0)->SetFields(TWUZQuickSetMaskFields{qsTitle});
  Announcing->SaveTags();
  CloseHandle(held);
  EXPECT_EQ(1, Announcing->Errors()->GetCount());
  EXPECT_EQ((std::vector<String>{L"all:FileChanging(" + name + L")", L"all:FileChanged(" + name + L"|0|)"}), Heard.Take(2));

  // The same name: nothing at all.
  EXPECT_FALSE(Announcing->Rename(name));
  // Onto an existing file: a plain change of the old one.
  EXPECT_FALSE(Announcing->Rename(other));
  // Covers both calls above. Had the renaming to the same name been announced too, more than two
  // lines would be here.
  EXPECT_EQ((std::vector<String>{L"all:FileChanging(" + name + L")", L"all:FileChanged(" + name + L"|0|)"}), Heard.Take(2));
  // A file that is gone: the names change and the rename is announced.
  DeleteFileW(name.c_str());
  const String gone = Folder / L"gone.mp3";
  EXPECT_TRUE(Announcing->Rename(gone));
  // A 1 and the new name mark a rename, and the first line still carries the old name.
  EXPECT_EQ((std::vector<String>{L"all:FileChanging(" + name + L")", L"all:FileChanged(" + name + L"|1|" + gone + L")"}),
      Heard.Take(2));
}

TEST_F(EditorAnnouncements, EveryContainersSaveIsHeard)
{
  for (const TContainerCase& c : Containers)
  {
    SCOPED_TRACE(U8(c.Fixture));
    const String name = Copy(c.Fixture);
    ASSERT_TRUE(Announcing->LoadFromFile(name, nullptr));
    Announcing->GetPage(0)->SetTitle(L"Heard");
    Announcing->GetPage(0)->SetFields(TWUZQuickSetMaskFields{qsTitle});
    Announcing->SaveTags();
    EXPECT_EQ(0, Announcing->Errors()->GetCount());
    // Taking the lines also empties the record, so each turn sees only the announcements of its
    // own file.
    EXPECT_EQ((std::vector<String>{L"all:FileChanging(" + name + L")", L"all:FileChanged(" + name + L"|0|)"}), Heard.Take(2));
  }
}
