// Module WUZ.Editor: its quick-set mask and value conversions (see WUZ.Editor.Mask.h).
#include "WUZ.Editor.Mask.h"

#include "VYR.Utils.Strings.h"
#include "WUZ.Editor.Tools.Expressions.h"

// Copies selected fields from one tag-shaped record into another, driven by a table that says how
// each field is read and written. A text goes from GetText through TagsSetValue and
// TagsTranslateString to SetText, while BPM, rating and the compilation flag are copied without
// conversion. The short ApplyTo and ChangeCase both end in the long ApplyTo, so a change there
// reaches them too. A new field needs its enumerator, its table row and its name in GetName added
// together.
VYR_IMPLEMENT_CLASS_F(TWUZQuickSetMask, TWUZTag, &PlainFactory<TWUZQuickSetMask>)

namespace
{
// How a mask field is read and written: a text field by index, a part of Track or Disk, or a
// number.
enum TMaskFieldKind { mfkText, mfkDiskNumber, mfkDiskTotal, mfkTrackNumber, mfkTrackTotal, mfkBPM, mfkRating, mfkPartOfCompilation };

struct TMaskField
{
  TWUZQuickSetMaskField Member;
  TMaskFieldKind Kind;
  // Read only in the default branches of GetText and SetText, so it matters for mfkText alone. The
  // fifAlbum in the BPM, rating and compilation rows is a filler and does not touch the album.
  TJOVFileInfoField Field;
};

// In the order the fields are applied.
constexpr TMaskField MaskFields[] = {
    {qsAlbum, mfkText, fifAlbum},
    {qsAlbumArtist, mfkText, fifAlbumArtist},
    {qsAlbumGain, mfkText, fifAlbumGain},
    {qsAlbumPeak, mfkText, fifAlbumPeak},
    {qsArtist, mfkText, fifArtist},
    {qsBPM, mfkBPM, fifAlbum},
    {qsRating, mfkRating, fifAlbum},
    {qsCatalog, mfkText, fifCatalog},
    {qsComment, mfkText, fifComment},
    {qsPartOfCompilation, mfkPartOfCompilation, fifAlbum},
    {qsComposer, mfkText, fifComposer},
    {qsConductor, mfkText, fifConductor},
    {qsCopyright, mfkText, fifCopyright},
    {qsYear, mfkText, fifDate},
    {qsDiskNumber, mfkDiskNumber, fifDisk},
    {qsDiskTotal, mfkDiskTotal, fifDisk},
    {qsEncodedBy, mfkText, fifEncodedBy},
    {qsGenre, mfkText, fifGenre},
    {qsISRC, mfkText, fifISRC},
    {qsLink, mfkText, fifLink},
    {qsLyricist, mfkText, fifLyricist},
    {qsLyrics, mfkText, fifLyrics},
    {qsMood, mfkText, fifMood},
    {qsPublisher, mfkText, fifPublisher},
    {qsTitle, mfkText, fifTitle},
    {qsTrackGain, mfkText, fifTrackGain},
    {qsTrackNumber, mfkTrackNumber, fifTrack},
    {qsTrackPeak, mfkText, fifTrackPeak},
    {qsTrackTotal, mfkTrackTotal, fifTrack},
    {qsKey, mfkText, fifKey},
};
// One row for each of the 30 members of the set: ApplyTo walks this table, so a selected member
// without a row would be skipped.
static_assert(std::size(MaskFields) == 30);

// Reads both sides of ApplyTo, the target's current value and the mask's own, through the same
// row. BPM, rating and compilation rows must not come here: the default branch would return the
// album for them.
String GetText(TJOVCustomFileInfo* AInfo, const TMaskField& AField)
{
  switch (AField.Kind)
  {
  case mfkDiskNumber:
    return AInfo->DiskNumber();
  case mfkDiskTotal:
    return AInfo->DiskTotal();
  case mfkTrackNumber:
    return AInfo->TrackNumber();
  case mfkTrackTotal:
    return AInfo->TrackTotal();
  default:
    return AInfo->GetString(AField.Field);
  }
}

void SetText(TJOVCustomFileInfo* AInfo, const TMaskField& AField, const String& AValue)
{
  switch (AField.Kind)
  {
  case mfkDiskNumber:
    AInfo->SetDiskNumber(AValue);
    break;
  case mfkDiskTotal:
    AInfo->SetDiskTotal(AValue);
    break;
  case mfkTrackNumber:
    AInfo->SetTrackNumber(AValue);
    break;
  case mfkTrackTotal:
    AInfo->SetTrackTotal(AValue);
    break;
  default:
    AInfo->SetString(AField.Field, AValue);
    break;
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Value conversion

void TagsTranslateString(String& S, TWUZEditorCaseMode ACaseMode, TWUZEditorTransliterateMode ATransliterateMode)
{
  switch (ACaseMode)
  {
  case tecmAllWordUpper:
    S = vyAllWordsWithCaptialLetter(S, false);
    break;
  case tecmFirstWordUpper:
    S = vyFirstWordWithCaptialLetter(S);
    break;
  case tecmUpper:
    S = vyUpperCase(S);
    break;
  case tecmLower:
    S = vyLowerCase(S);
    break;
  case tecmNone:
    break;
  }
  switch (ATransliterateMode)
  {
  case tetmTranslit:
    S = TVYRTranslit::Encode(S);
    break;
  case tetmDetranslit:
    S = TVYRTranslit::Decode(S);
    break;
  case tetmNone:
    break;
  }
}

bool TagsIsExpression(const String& S)
{
  // The sign must be the very first character: "=%Value" is an expression, " =%Value" is plain
  // text.
  return !S.empty() && S[0] == L'=';
}

String TagsSetValue(const String& AValue, const String& ACurrentValue, TJOVCustomFileInfo* ATag, int32_t AFileNumber,
    int32_t AFileTotal)
{
  if (!ATag || !TagsIsExpression(AValue))
    return AValue;
  return TWUZInlineExpressions::Evaluate(AValue.substr(1), ACurrentValue, ATag, AFileNumber, AFileTotal);
}

// ---------------------------------------------------------------------------------------------
// TWUZQuickSetMaskFieldHelper

String TWUZQuickSetMaskFieldHelper::GetName(TWUZQuickSetMaskField AField)
{
  static const wchar_t* const names[] = {L"Album", L"Artist", L"Comment", L"Genre", L"Title", L"Date", L"Lyrics",
      L"Composer", L"Copyright", L"Link", L"AlbumArtist", L"DiskNumber", L"DiskTotal", L"TrackNumber", L"TrackTotal",
      L"Publisher", L"BPM", L"TrackGain", L"AlbumGain", L"TrackPeak", L"AlbumPeak", L"EncodedBy", L"Mood",
      L"PartOfCompilation", L"ISRC", L"Catalog", L"Lyricist", L"Conductor", L"Rating", L"Key"};
  // The names are looked up by ordinal, so they must stand in the order of the enumeration. The
  // assertion checks their number (qsKey is 29, hence 30 names) but not their order.
  static_assert(std::size(names) == qsKey + 1);
  const size_t index = static_cast<size_t>(AField);
  return index < std::size(names) ? String(names[index]) : String();
}

TWUZQuickSetMaskFields TWUZQuickSetMaskFieldHelper::All()
{
  TWUZQuickSetMaskFields all;
  for (int i = qsAlbum; i <= qsKey; ++i)
    all.Include(static_cast<TWUZQuickSetMaskField>(i));
  return all;
}

// ---------------------------------------------------------------------------------------------
// TWUZQuickSetMask

void TWUZQuickSetMask::ApplyTo(TWUZTag* ATarget, TWUZEditorCaseMode ACaseMode, TWUZEditorTransliterateMode ATransliterateMode)
{
  // A null context makes TagsSetValue return before it looks at the file numbers, so the two -1
  // are not used.
  ApplyTo(ATarget, ACaseMode, ATransliterateMode, nullptr, -1, -1);
}

void TWUZQuickSetMask::ApplyTo(TWUZTag* ATarget, TWUZEditorCaseMode ACaseMode,
    TWUZEditorTransliterateMode ATransliterateMode, TJOVCustomFileInfo* AContext, int32_t AFileNumber, int32_t AFileTotal)
{
  if (!ATarget)
    return;
  for (const TMaskField& field : MaskFields)
  {
    if (!FFields.Contains(field.Member))
      continue;
    switch (field.Kind)
    {
    case mfkBPM:
      if (!FOnlyEmptyFields || ATarget->BPM() == 0)
        ATarget->SetBPM(BPM());
      break;
    case mfkRating:
      if (!FOnlyEmptyFields || ATarget->Rating() == 0)
        ATarget->SetRating(Rating());
      break;
    case mfkPartOfCompilation:
      if (!FOnlyEmptyFields || !ATarget->PartOfCompilation())
        ATarget->SetPartOfCompilation(PartOfCompilation());
      break;
    default:
    {
      // Read before anything is written, because it serves twice: for the empty test and as
      // %Value. If AContext is ATarget itself, an expression is evaluated after the rows above it
      // have already been written, so the table order can change its result.
      const String current = GetText(ATarget, field);
      // Leaves the switch only; the loop goes on with the next field.
      if (FOnlyEmptyFields && !current.empty())
        break;
      String value = TagsSetValue(GetText(this, field), current, AContext, AFileNumber, AFileTotal);
      TagsTranslateString(value, ACaseMode, ATransliterateMode);
      SetText(ATarget, field, value);
      break;
    }
    }
  }
  // Depends on its own switch alone and runs even when no field is selected.
  if (FSyncCustomFields)
    DoApplyTo(ATarget->CustomFields());
}

void TWUZQuickSetMask::DoApplyTo(TJOVFileInfoCustomFields* ATargetFields)
{
  // Deleting item i moves only the items after it, which are already done. With A, B, C in the
  // target and B in the mask, C goes at 2, B stays at 1 and A goes at 0.
  for (int32_t i = ATargetFields->Count() - 1; i >= 0; --i)
    if (CustomFields()->IndexOf(ATargetFields->GetItem(i)->Name()) < 0)
      ATargetFields->Delete(i);
}

void TWUZQuickSetMask::ChangeCase(TWUZEditorCaseMode ACaseMode)
{
  // The mask is source and target at once. Without a context an inline expression is not
  // evaluated, so its own text is converted: "=%Up(%Value)" becomes "=%up(%value)" with tecmLower.
  // The custom-field step finds each name in the same list and deletes nothing.
  ApplyTo(this, ACaseMode, tetmNone);
}

void TWUZQuickSetMask::Clear()
{
  TWUZTag::Clear();
  FFields.Clear();
  FOnlyEmptyFields = false;
  FSyncCustomFields = false;
}

void TWUZQuickSetMask::DoAssign(TJOVCustomFileInfo* ASource)
{
  TWUZTag::DoAssign(ASource);
  // The type test must come before the cast: a plain tag has no field set or switches to copy.
  if (ASource && ASource->InheritsFrom(TWUZQuickSetMask::StaticClass()))
  {
    auto* source = static_cast<TWUZQuickSetMask*>(ASource);
    FFields = source->FFields;
    FOnlyEmptyFields = source->FOnlyEmptyFields;
    FSyncCustomFields = source->FSyncCustomFields;
  }
}
