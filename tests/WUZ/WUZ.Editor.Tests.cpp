#include "TestUtils.h"
#include "WUZ.Editor.h"

namespace
{
// A mask and a target tag.
struct TMaskFixture : ::testing::Test
{
  TWUZQuickSetMask* Mask = New<TWUZQuickSetMask>();
  TWUZTag* Target = New<TWUZTag>();

  void TearDown() override
  {
    Target->Free();
    Mask->Free();
  }
};
} // namespace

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

  Mask->ApplyTo(Target, tecmNone, tetmNone, context, 1, 1);
  EXPECT_EQ("Beta", U8(Target->Title()));
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  EXPECT_EQ("=%Artist", U8(Target->Title()));
}

TEST_F(TMaskFixture, ExpressionsSeeEachTargetsValueAndCaseComesAfter)
{
  Mask->SetTitle(L"=%Up(%Value) %Index/%Total");
  Mask->SetArtist(L"=[%Value]");
  Mask->SetFields(TWUZQuickSetMaskFields{qsTitle, qsArtist});
  Target->SetTitle(L"first song");
  Target->SetArtist(L"Alpha");
  Mask->ApplyTo(Target, tecmNone, tetmNone, Target, 3, 12);
  EXPECT_EQ("FIRST SONG 03/12", U8(Target->Title()));
  EXPECT_EQ("[Alpha]", U8(Target->Artist()));

  auto* other = New<TWUZTag>();
  TFreeGuard guard(other);
  other->SetTitle(L"Second Song");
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
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    source->SetString(i, i == fifTrack || i == fifDisk ? String(L"7/8") : L"v" + IntToStr(i));
  source->SetAlbumGainAsSingle(-1.5f);
  source->SetAlbumPeakAsSingle(0.5f);
  source->SetTrackGainAsSingle(-2.5f);
  source->SetTrackPeakAsSingle(0.25f);
  source->SetBPM(90);
  source->SetRating(3);
  source->SetPartOfCompilation(true);
  for (int f = qsAlbum; f <= qsKey; ++f)
  {
    const auto field = static_cast<TWUZQuickSetMaskField>(f);
    const String name = TWUZQuickSetMaskFieldHelper::GetName(field);
    auto* target = New<TWUZTag>();
    TFreeGuard targetGuard(target);
    source->SetFields(TWUZQuickSetMaskFields{field});
    source->ApplyTo(target, tecmNone, tetmNone);
    EXPECT_EQ(U8(GetPropValue(source, name).AsString()), U8(GetPropValue(target, name).AsString())) << U8(name);
    // Nothing else changed.
    int32_t filled = 0;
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
  Mask->SetSyncCustomFields(true);
  Mask->CustomFields()->Add("TWO", "x");
  Mask->ApplyTo(Target, tecmNone, tetmNone);
  ASSERT_EQ(1, Target->CustomFields()->Count());
  // The value is not copied.
  EXPECT_EQ("2", Target->CustomFields()->GetValue("two"));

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
  EXPECT_EQ(4u, sizeof(TWUZQuickSetMaskFields));
  EXPECT_EQ(0x3FFFFFFFu, TWUZQuickSetMaskFieldHelper::All().LowBits());
  TWUZQuickSetMaskFields fields{qsAlbum, qsKey};
  EXPECT_EQ(0x20000001u, fields.LowBits());
  EXPECT_EQ("Date", U8(TWUZQuickSetMaskFieldHelper::GetName(qsYear)));
  EXPECT_EQ("Album", U8(TWUZQuickSetMaskFieldHelper::GetName(qsAlbum)));
  EXPECT_EQ("PartOfCompilation", U8(TWUZQuickSetMaskFieldHelper::GetName(qsPartOfCompilation)));
  EXPECT_EQ("Key", U8(TWUZQuickSetMaskFieldHelper::GetName(qsKey)));
}

TEST(TagsTranslateString, CaseThenScript)
{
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
    String s = c.Text;
    TagsTranslateString(s, c.CaseMode, c.Transliterate);
    EXPECT_EQ(U8(c.Expected), U8(s)) << U8(c.Text) << " " << c.CaseMode << " " << c.Transliterate;
  }
  EXPECT_TRUE(TagsIsExpression(L"=%Artist"));
  EXPECT_FALSE(TagsIsExpression(L" =%Artist"));
  EXPECT_FALSE(TagsIsExpression(L""));
}
