/*
 * Implements a track's metadata record: an array of text fields with BPM, rating, file size, file
 * dates and stream information, which descendants extend with custom fields, cover art and
 * playback data; chapter lists and text helpers complete it. Texts set by index pass through
 * StoreString, which validates them unless a raw assignment is running, and then report to
 * Changed. Changed calls DoChanged at once, or leaves a pending flag while the update lock is
 * held, which the outermost EndUpdate delivers. Assign, Merge and Generalize hold that lock around
 * a virtual Do* method, where a descendant calls its parent first and then handles its own
 * members. Stream reading, clearing and generalizing write the members directly, without
 * validation.
 */
#include "JOV.FileInfo.h"

#include "System.Encoding.h"
#include "System.Math.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <cctype>
#include <cmath>

VYR_IMPLEMENT_CLASS(TJOVFileInfoCustomField, TObject)
VYR_IMPLEMENT_CLASS(TJOVFileInfoCustomFields, TVYRObjectList)
VYR_IMPLEMENT_CLASS_F(TJOVCustomFileInfo, TVYRUnknownObject, &PlainFactory<TJOVCustomFileInfo>)

VYR_PUBLISHED_BEGIN(TJOVCustomFileInfo)
  VYR_PROPERTY(Album), VYR_PROPERTY(AlbumArtist), VYR_PROPERTY(Artist), VYR_PROPERTY(Comment),
  VYR_PROPERTY(Composer), VYR_PROPERTY(Copyright), VYR_PROPERTY(Date), VYR_PROPERTY(EncodedBy),
  VYR_PROPERTY(Genre), VYR_PROPERTY(CueSheet), VYR_PROPERTY(Link), VYR_PROPERTY(Lyrics),
  VYR_PROPERTY(Title), VYR_PROPERTY(Track), VYR_PROPERTY(Disk), VYR_PROPERTY(Publisher),
  VYR_PROPERTY(AlbumGain), VYR_PROPERTY(AlbumPeak), VYR_PROPERTY(TrackGain), VYR_PROPERTY(TrackPeak),
  VYR_PROPERTY(Mood), VYR_PROPERTY(ISRC), VYR_PROPERTY(Catalog), VYR_PROPERTY(Lyricist),
  VYR_PROPERTY(Conductor), VYR_PROPERTY(Key),
  VYR_PROPERTY(BPM), VYR_PROPERTY(Rating),
  VYR_PROPERTY(TrackNumber), VYR_PROPERTY(TrackTotal), VYR_PROPERTY(DiskNumber), VYR_PROPERTY(DiskTotal),
  VYR_PROPERTY(AlbumGainAsSingle), VYR_PROPERTY(AlbumPeakAsSingle),
  VYR_PROPERTY(TrackGainAsSingle), VYR_PROPERTY(TrackPeakAsSingle),
  VYR_PROPERTY_READONLY(FileDateOfCreation).Type(&TypeInfoTDateTime),
  VYR_PROPERTY_READONLY(FileDateOfModification).Type(&TypeInfoTDateTime),
  VYR_PROPERTY(FileName), VYR_PROPERTY(FileSize),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TJOVFileInfo, TJOVCustomFileInfo, &PlainFactory<TJOVFileInfo>)

VYR_PUBLISHED_BEGIN(TJOVFileInfo)
  VYR_PROPERTY(PartOfCompilation),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TJOVPlayingFileInfo, TJOVFileInfo, &PlainFactory<TJOVPlayingFileInfo>)
VYR_IMPLEMENT_CLASS(TJOVChapter, TObject)
VYR_IMPLEMENT_CLASS(TJOVFileInfoKeeper, TVYRInterfacedObject)

TJOVGetFileDateProc FGetFileDateProc = nullptr;

namespace
{
// One bound for every text: a tag's field of any length a file holds in practice survives a read
// and a save (a field cut when read is lost from the file at its next save); only a hostile size
// is cut.
constexpr int32_t MaxTextLength = 524288;
// Bounds chapter captions and the titles taken from file names, counted in Char units.
constexpr size_t MaxCaptionLength = 65535;

// The placeholder title some rippers write for an unknown track.
const Char DefaultTitle[] = L"Zu Zozuz";

// Whether a merge takes ASource's text over AOwn: an empty field takes any text; with a better
// text preferred (and a source of first choice) a text with characters beyond ASCII beats a
// plain one, and otherwise the longer text wins.
bool TakeMergedText(const String& AOwn, const String& ASource, bool ASecondChoice, bool APreferBetterText)
{
  // An empty source never wins, so a merge cannot erase a text.
  if (ASource.empty())
    return false;
  if (!APreferBetterText || ASecondChoice)
    return AOwn.empty();
  // When just one of the two texts is beyond ASCII, the source wins exactly if it is that one,
  // whatever the lengths.
  bool sourceUnicode = vyStringIsRealUnicode(ASource);
  if (sourceUnicode != vyStringIsRealUnicode(AOwn))
    return sourceUnicode;
  // The comparison is strict: at equal length the record keeps its own text, so merging equal
  // texts changes nothing.
  return ASource.size() > AOwn.size();
}

// Compares byte by byte without regard to case; names of different length never match.
bool SameNameA(const AnsiString& A, const AnsiString& B)
{
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i)
  {
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the casts.
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a != b && std::tolower(a) != std::tolower(b))
      return false;
  }
  return true;
}

void DefaultGetFileDate(const String& AFileName, TDateTime& ACreation, TDateTime& AModification)
{
  TVYRFileStat stat;
  // When the file cannot be examined, both dates keep what the caller put there; GetFileDate puts
  // 0.
  if (stat.Init(AFileName))
  {
    ACreation = stat.CreationTime;
    AModification = stat.LastWriteTime;
  }
}

// Keeps an index from reaching past FStrings; callers run it before they touch the array.
void CheckFieldIndex(int32_t AIndex)
{
  if (AIndex < 0 || AIndex >= TJOVCustomFileInfo::FieldCount)
    throw EArgumentOutOfRangeException(L"Argument out of range");
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoCustomFields

TJOVFileInfoCustomField* TJOVFileInfoCustomFields::Add(const AnsiString& AName, const AnsiString& AValue)
{
  auto* field = New<TJOVFileInfoCustomField>(AName, AValue);
  // The guard frees the field if the list fails to take it. Names are not checked for duplicates,
  // so adding a name twice keeps both fields.
  TFreeGuard guard(field);
  Add(static_cast<TObject*>(field));
  return guard.Release();
}

void TJOVFileInfoCustomFields::Assign(TJOVFileInfoCustomFields* ASource)
{
  // Without this check Clear would empty the source before it is copied. A null source leaves the
  // list empty.
  if (ASource == this)
    return;
  Clear();
  if (ASource)
    for (int32_t i = 0; i < ASource->Count(); ++i)
      Add(ASource->GetItem(i)->Name(), ASource->GetItem(i)->Value());
}

int32_t TJOVFileInfoCustomFields::IndexOf(const AnsiString& AName) const
{
  // The search runs from the end, so among duplicate names the last one added counts. With
  // "Mood=a" and "Mood=b" the value is "b"; Remove deletes only that field, and afterwards the
  // value is "a".
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (SameNameA(GetItem(i)->Name(), AName))
      return i;
  return -1;
}

bool TJOVFileInfoCustomFields::Find(const AnsiString& AName, TJOVFileInfoCustomField*& AField) const
{
  // AField is set in either case, to null when the name is missing.
  int32_t index = IndexOf(AName);
  AField = index >= 0 ? GetItem(index) : nullptr;
  return AField != nullptr;
}

AnsiString TJOVFileInfoCustomFields::GetValue(const AnsiString& AName) const
{
  TJOVFileInfoCustomField* field;
  // A missing field and a field with an empty value both give the empty text; Find tells them
  // apart.
  return Find(AName, field) ? field->Value() : AnsiString();
}

void TJOVFileInfoCustomFields::Remove(const AnsiString& AName)
{
  int32_t index = IndexOf(AName);
  if (index >= 0)
    Delete(index);
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoTrackNumbersHelper

void TJOVFileInfoTrackNumbersHelper::Split(const String& AText, String& ANumber, String& ATotal)
{
  // Splits at the first slash and trims nothing: "3/12" gives "3" and "12", "7" gives "7" and an
  // empty total, "/12" gives an empty number and "12".
  size_t slash = AText.find(L'/');
  if (slash == String::npos)
  {
    ANumber = AText;
    ATotal.clear();
  }
  else
  {
    ANumber = AText.substr(0, slash);
    ATotal = AText.substr(slash + 1);
  }
}

String TJOVFileInfoTrackNumbersHelper::GetNumber(const String& AText)
{
  String number, total;
  Split(AText, number, total);
  return number;
}

String TJOVFileInfoTrackNumbersHelper::GetTotal(const String& AText)
{
  String number, total;
  Split(AText, number, total);
  return total;
}

String TJOVFileInfoTrackNumbersHelper::Join(const String& ANumber, const String& ATotal)
{
  // An empty total adds no slash, so "5" stays "5". A number that already holds a slash, such as
  // "5/9", is taken as the whole text and ATotal is dropped, as a second slash would end up in the
  // total at the next Split.
  if (ATotal.empty() || ANumber.find(L'/') != String::npos)
    return ANumber;
  return ANumber + L"/" + ATotal;
}

// ---------------------------------------------------------------------------------------------
// TJOVCustomFileInfo

TJOVCustomFileInfo::TJOVCustomFileInfo() = default;

void TJOVCustomFileInfo::BeforeDestruction()
{
  // This lock is never released: changes made during teardown only set the pending flag and no
  // longer reach DoChanged, whose handler would see a dying record.
  ++FUpdateLockCount;
  TVYRUnknownObject::BeforeDestruction();
}

TJOVCustomFileInfo* TJOVCustomFileInfo::Clone()
{
  // Creating through the runtime class gives a copy of the same descendant, not of this base. The
  // caller owns the result; the guard frees it if Assign throws.
  auto* result = static_cast<TJOVCustomFileInfo*>(ClassType()->Create());
  TFreeGuard guard(result);
  result->Assign(this);
  return guard.Release();
}

void TJOVCustomFileInfo::Assign(TJOVCustomFileInfo* ASource)
{
  if (!ASource)
  {
    // Clear leaves the file name and file dates alone, so assigning null keeps them too.
    Clear();
    return;
  }
  TUpdateGuard update(this);
  // In raw mode texts and file name are taken exactly as the source holds them, without a second
  // validation or path expansion. The flag's guard is declared after the update guard and so ends
  // first: validation is on again before the lock is released.
  SetFlag(RawAssignmentFlag, true);
  TLeaveGuard endRaw([this] { SetFlag(RawAssignmentFlag, false); });
  DoAssign(ASource);
}

void TJOVCustomFileInfo::Merge(TJOVCustomFileInfo* ASource, bool APreferBetterText)
{
  MergeFrom(ASource, APreferBetterText, false);
}

void TJOVCustomFileInfo::MergeTaking(TJOVCustomFileInfo* ASource, bool APreferBetterText)
{
  // Winning texts are moved out of ASource, which leaves those fields of it unspecified; use this
  // only for a source whose texts are no longer needed.
  MergeFrom(ASource, APreferBetterText, true);
}

void TJOVCustomFileInfo::MergeFrom(TJOVCustomFileInfo* ASource, bool APreferBetterText, bool ATakeTexts)
{
  if (!ASource)
    return;
  TUpdateGuard update(this);
  // DoMerge's signature is the descendants': the choice reaches it through the record.
  FTakingTexts = ATakeTexts;
  // Resets the choice even if DoMerge throws; otherwise a later plain Merge would empty its
  // source's texts.
  TLeaveGuard taken([this] { FTakingTexts = false; });
  DoMerge(ASource, APreferBetterText);
  // Needed because DoMerge writes the rating without reporting it. Under the lock this joins the
  // setters' reports into one, and it reports even when nothing was taken over.
  Changed();
}

void TJOVCustomFileInfo::Generalize(TJOVCustomFileInfo* ASource)
{
  if (!ASource)
    return;
  TUpdateGuard update(this);
  // Keeps only what both records share. Called in turn for several records, it leaves the values
  // common to them all: tracks of one album keep the album and lose their differing titles.
  DoGeneralize(ASource);
  Changed();
}

void TJOVCustomFileInfo::Clear()
{
  // File name and file dates stay. ClearData is virtual, so descendants empty their own data here
  // as well.
  FStreamInfo.Reset();
  FFileSize = 0;
  ClearData();
  Changed();
}

void TJOVCustomFileInfo::ClearData()
{
  // Reports nothing itself; Clear calls Changed afterwards.
  FRating = 0;
  FBPM = 0;
  for (String& s : FStrings)
    s.clear();
}

bool TJOVCustomFileInfo::IsEmpty()
{
  // Only tag data counts: a record with a file name, size or stream information but no tags is
  // still empty.
  if (FBPM != 0 || FRating != 0)
    return false;
  for (const String& s : FStrings)
    if (!s.empty())
      return false;
  return true;
}

bool TJOVCustomFileInfo::IsAnsiSourceEncoding()
{
  return false;
}

String TJOVCustomFileInfo::LiveArtist()
{
  return Artist();
}

String TJOVCustomFileInfo::LiveTitle()
{
  return Title();
}

void TJOVCustomFileInfo::BeginUpdate()
{
  ++FUpdateLockCount;
}

void TJOVCustomFileInfo::EndUpdate()
{
  // Only the outermost EndUpdate reports. Two nested BeginUpdate calls with five changes inside
  // lead to one DoChanged, at the second EndUpdate, and to none if nothing changed.
  if (--FUpdateLockCount == 0 && GetFlag(ChangePendingFlag))
    Changed();
}

void TJOVCustomFileInfo::CancelUpdate()
{
  // The pending flag is shared by all nesting levels, so cancelling an inner level also drops what
  // outer levels had noted so far. No report follows, even when the count reaches 0.
  FFlags &= ~ChangePendingFlag;
  --FUpdateLockCount;
}

void TJOVCustomFileInfo::Changed()
{
  FFlags |= ChangePendingFlag;
  if (FUpdateLockCount == 0)
  {
    // Cleared before the call, so a change made inside DoChanged is noted anew and not wiped
    // afterwards. The flag is written directly, as SetFlag would also call DoFlagChanged.
    FFlags &= ~ChangePendingFlag;
    DoChanged();
  }
}

void TJOVCustomFileInfo::DoReadData(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  // The order and widths must mirror DoWriteData. The number of texts is not stored, so adding,
  // removing or reordering fields makes existing data unreadable or shifts its texts. Values go
  // straight into the members, with no validation and no change report.
  FStreamInfo.Load(AStream);
  FBPM = static_cast<int16_t>(helper.ReadInt32());
  FRating = static_cast<int16_t>(helper.ReadInt32());
  FFileSize = helper.ReadInt64();
  // A length beyond what the stream holds raises the read error before anything is allocated.
  for (String& s : FStrings)
    s = helper.ReadString(helper.ReadInt32());
}

void TJOVCustomFileInfo::DoWriteData(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  FStreamInfo.Save(AStream);
  helper.WriteInt32(FBPM);
  helper.WriteInt32(FRating);
  helper.WriteInt64(FFileSize);
  for (const String& s : FStrings)
  {
    // The length counts Char units, not bytes.
    helper.WriteInt32(static_cast<int32_t>(s.size()));
    helper.WriteString(s);
  }
}

String TJOVCustomFileInfo::GetString(int32_t AIndex) const
{
  CheckFieldIndex(AIndex);
  return FStrings[AIndex];
}

void TJOVCustomFileInfo::SetString(int32_t AIndex, const String& AValue)
{
  CheckFieldIndex(AIndex);
  if (FStrings[AIndex] == AValue)
    return;
  // Validation edits the text in place and StoreString moves it away, so the caller's constant
  // text needs a copy.
  String value = AValue;
  StoreString(AIndex, value);
}

void TJOVCustomFileInfo::SetString(int32_t AIndex, String&& AValue)
{
  CheckFieldIndex(AIndex);
  // Compares with the text before validation; when it is equal, the argument is not moved from.
  if (FStrings[AIndex] == AValue)
    return;
  StoreString(AIndex, AValue);
}

void TJOVCustomFileInfo::StoreString(int32_t AIndex, String& AValue)
{
  // DoValidateString may rewrite the text, so what is stored can differ from what was passed.
  if (!GetFlag(RawAssignmentFlag))
    DoValidateString(AIndex, AValue);
  FStrings[AIndex] = std::move(AValue);
  Changed();
}

String TJOVCustomFileInfo::TrackNumber() const
{
  // Number and total are not stored on their own: both are parts of the one Track text, such as
  // "3/12". The setters read that text, replace one part and write the whole back; Disk works the
  // same way.
  return TJOVFileInfoTrackNumbersHelper::GetNumber(Track());
}

void TJOVCustomFileInfo::SetTrackNumber(const String& AValue)
{
  SetTrack(TJOVFileInfoTrackNumbersHelper::SetNumber(Track(), AValue));
}

String TJOVCustomFileInfo::TrackTotal() const
{
  return TJOVFileInfoTrackNumbersHelper::GetTotal(Track());
}

void TJOVCustomFileInfo::SetTrackTotal(const String& AValue)
{
  SetTrack(TJOVFileInfoTrackNumbersHelper::SetTotal(Track(), AValue));
}

String TJOVCustomFileInfo::DiskNumber() const
{
  return TJOVFileInfoTrackNumbersHelper::GetNumber(Disk());
}

void TJOVCustomFileInfo::SetDiskNumber(const String& AValue)
{
  SetDisk(TJOVFileInfoTrackNumbersHelper::SetNumber(Disk(), AValue));
}

String TJOVCustomFileInfo::DiskTotal() const
{
  return TJOVFileInfoTrackNumbersHelper::GetTotal(Disk());
}

void TJOVCustomFileInfo::SetDiskTotal(const String& AValue)
{
  SetDisk(TJOVFileInfoTrackNumbersHelper::SetTotal(Disk(), AValue));
}

float TJOVCustomFileInfo::GetReplayGainValue(int32_t AIndex) const
{
  // Gains and peaks are kept as text only and decoded at each call.
  return ReplayGainDecodeString(GetString(AIndex));
}

void TJOVCustomFileInfo::SetReplayGainValue(int32_t AIndex, float AValue)
{
  // AIndex must name a gain field. Any valid index is accepted, and a wrong one would overwrite
  // that field's text; the same holds for peaks below.
  SetString(AIndex, ReplayGainTrackGainToString(AValue));
}

void TJOVCustomFileInfo::SetReplayGainPeak(int32_t AIndex, float AValue)
{
  SetString(AIndex, ReplayGainTrackPeakToString(AValue));
}

void TJOVCustomFileInfo::SetBPM(int16_t AValue)
{
  // 0 stands for no BPM, as IsEmpty and DoMerge read it. Clamping comes before the comparison, so
  // setting -5 on a record without BPM reports nothing.
  AValue = std::max<int16_t>(AValue, 0);
  if (FBPM != AValue)
  {
    FBPM = AValue;
    Changed();
  }
}

void TJOVCustomFileInfo::SetFlag(uint16_t AFlag, bool AValue)
{
  // DoFlagChanged runs only when the flag really flips, and after it has its new value.
  if (GetFlag(AFlag) == AValue)
    return;
  if (AValue)
    FFlags |= AFlag;
  else
    FFlags &= ~AFlag;
  DoFlagChanged(AFlag);
}

void TJOVCustomFileInfo::SetFileName(const String& AValue)
{
  if (FFileName == AValue)
    return;
  // The lock turns whatever DoFileNameChanged reports and the Changed below into one notification.
  TUpdateGuard update(this);
  // Outside raw mode the name is stored expanded and trimmed, so FileName can differ from the
  // value set.
  FFileName = GetFlag(RawAssignmentFlag) ? AValue : vyTrim(vyExpandFileName(AValue));
  DoFileNameChanged();
  Changed();
}

void TJOVCustomFileInfo::SetFileSize(int64_t AValue)
{
  if (FFileSize != AValue)
  {
    FFileSize = AValue;
    Changed();
  }
}

TDateTime TJOVCustomFileInfo::GetFileDate(int32_t AIndex)
{
  if (AIndex < 0 || AIndex > 1)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  // A negative first date means not asked yet. Both slots become 0 before the request, so a file
  // without readable dates gives 0 and is not asked again until the name changes. Index 0 is the
  // creation, 1 the modification.
  if (FFileDates[0] < 0)
  {
    FFileDates[0] = 0;
    FFileDates[1] = 0;
    DoGetFileDate(FFileDates[0], FFileDates[1]);
  }
  return FFileDates[AIndex];
}

void TJOVCustomFileInfo::DoAssign(TJOVCustomFileInfo* ASource)
{
  // Assign always reports one change, also between equal records.
  FFlags |= ChangePendingFlag;
  // Must come before the dates are copied: a new name resets them to -1 through DoFileNameChanged,
  // which would discard the copies. Dates the source has not asked for yet are copied as -1 and
  // stay on demand.
  SetFileName(ASource->FFileName);
  FStreamInfo = ASource->FStreamInfo;
  FFileDates[0] = ASource->FFileDates[0];
  FFileDates[1] = ASource->FFileDates[1];
  for (int32_t i = 0; i < FieldCount; ++i)
    SetString(i, ASource->FStrings[i]);
  SetFileSize(ASource->FFileSize);
  FRating = ASource->FRating;
  SetBPM(ASource->FBPM);
}

void TJOVCustomFileInfo::DoChanged()
{
}

void TJOVCustomFileInfo::DoFileNameChanged()
{
  FFileDates[0] = -1.0;
  FFileDates[1] = -1.0;
}

void TJOVCustomFileInfo::DoGeneralize(TJOVCustomFileInfo* ASource)
{
  // A text that matches keeps this record's own spelling; one that does not is cleared. BPM and
  // rating fall back to 0, their value for none. Nothing is reported here, which is why Generalize
  // calls Changed.
  for (int32_t i = 0; i < FieldCount; ++i)
    if (!vySameText(FStrings[i], ASource->FStrings[i]))
      FStrings[i].clear();
  if (FBPM != ASource->FBPM)
    FBPM = 0;
  if (FRating != ASource->FRating)
    FRating = 0;
}

void TJOVCustomFileInfo::DoGetFileDate(TDateTime& ACreation, TDateTime& AModification)
{
  // Without an installed procedure both dates stay at the 0 that GetFileDate has set.
  if (FGetFileDateProc)
    FGetFileDateProc(FFileName, ACreation, AModification);
}

void TJOVCustomFileInfo::DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText)
{
  // Texts of a single-byte source only fill gaps, but for the lyrics, which such tags carry
  // in their own blocks.
  bool ansiSource = ASource->IsAnsiSourceEncoding();
  for (int32_t i = 0; i < FieldCount; ++i)
    if (TakeMergedText(FStrings[i], ASource->FStrings[i], ansiSource && i != fifLyrics, APreferBetterText))
    {
      // TakeMergedText never picks a text equal to the own one, so SetString does not return early
      // here and each chosen text is really moved.
      if (FTakingTexts)
        SetString(i, std::move(ASource->FStrings[i]));
      else
        SetString(i, ASource->FStrings[i]);
    }
  // Numbers only fill gaps, whatever APreferBetterText says: an own BPM of 120 stays against a
  // source's 128.
  if (FBPM == 0)
    SetBPM(ASource->FBPM);
  if (FRating == 0)
    FRating = ASource->FRating;
}

void TJOVCustomFileInfo::DoValidateString(int32_t AIndex, String& AValue)
{
  // Done before trimming, so that a tab or null character at either end disappears as well: a tab
  // followed by "Song" becomes "Song".
  for (Char& c : AValue)
    if (c == 0 || c == L'\t')
      c = L' ';
  AValue = vyTrim(std::move(AValue));
  switch (AIndex)
  {
  case fifAlbumGain:
  case fifTrackGain:
    // Decoding and formatting again brings differently written values into one notation. An empty
    // text is left alone, since it means no value and formatting would make a number of it.
    if (!AValue.empty())
      AValue = ReplayGainTrackGainToString(ReplayGainDecodeString(AValue));
    break;
  case fifAlbumPeak:
  case fifTrackPeak:
    if (!AValue.empty())
      AValue = ReplayGainTrackPeakToString(ReplayGainDecodeString(AValue));
    break;
  default:
    TJOVFileInfoUtils::CutText(AValue, MaxTextLength);
  }
}

void TJOVCustomFileInfo::DoFlagChanged(uint16_t)
{
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfo

TJOVFileInfo::TJOVFileInfo()
{
  FCustomFields = New<TJOVFileInfoCustomFields>();
  // Edits made directly on the list thus count as changes of the record and obey its update lock.
  FCustomFields->OnChanged = [this](TObject*) { Changed(); };
}

TJOVFileInfo::~TJOVFileInfo()
{
  if (FCustomFields)
  {
    // Detached first, so that the list cannot call back into a half-destroyed record while it
    // frees its fields.
    FCustomFields->OnChanged = nullptr;
    FreeAndNil(FCustomFields);
  }
}

void TJOVFileInfo::ClearData()
{
  TJOVCustomFileInfo::ClearData();
  FAlbumArt = nullptr;
  FPartOfCompilation = false;
  FCustomFields->Clear();
}

bool TJOVFileInfo::IsEmpty()
{
  return TJOVCustomFileInfo::IsEmpty() && FCustomFields->Count() == 0 && !FAlbumArt && !FPartOfCompilation;
}

void TJOVFileInfo::DoReadData(TStream* AStream)
{
  // The fields are appended below, so those from before the read must go first.
  FCustomFields->Clear();
  TJOVCustomFileInfo::DoReadData(AStream);
  TVYRStreamHelper helper(AStream);
  SetPartOfCompilation(helper.ReadBoolean());
  // The count is not trusted: each field is read as it comes, so a hostile count ends at the
  // stream's end with the read error.
  int32_t count = helper.ReadInt32();
  for (int32_t i = 0; i < count; ++i)
  {
    AnsiString name = helper.ReadStringWithLengthA();
    AnsiString value = helper.ReadStringA(helper.ReadInt32());
    FCustomFields->Add(name, value);
  }
  int32_t artSize = helper.ReadInt32();
  if (artSize <= 0)
  {
    ClearAlbumArt();
    return;
  }
  // The container zero-fills its block before reading: a size the stream cannot hold fails first.
  if (artSize > helper.Available())
    RaiseStreamReadError();
  TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>(AStream, artSize));
  SetAlbumArt(art.Get());
}

void TJOVFileInfo::DoWriteData(TStream* AStream)
{
  TJOVCustomFileInfo::DoWriteData(AStream);
  TVYRStreamHelper helper(AStream);
  helper.WriteBoolean(FPartOfCompilation);
  helper.WriteInt32(FCustomFields->Count());
  for (int32_t i = 0; i < FCustomFields->Count(); ++i)
  {
    TJOVFileInfoCustomField* field = FCustomFields->GetItem(i);
    helper.WriteStringWithLengthA(field->Name());
    helper.WriteInt32(static_cast<int32_t>(field->Value().size()));
    helper.WriteStringA(field->Value());
  }
  if (!FAlbumArt)
  {
    // A size of 0 stands for no cover art; DoReadData clears the art on it.
    helper.WriteInt32(0);
    return;
  }
  TMemoryStream* data = FAlbumArt->LockData();
  // Unlocks the data also when writing to the stream throws.
  TLeaveGuard unlock([this] { FAlbumArt->UnlockData(); });
  helper.WriteInt32(static_cast<int32_t>(data->Size()));
  AStream->WriteBuffer(data->Memory(), data->Size());
}

void TJOVFileInfo::SetAlbumArt(IVYRDataContainer* AValue)
{
  // Compares the containers, not their contents: another container with the same picture counts as
  // a change.
  if (FAlbumArt.Get() == AValue)
    return;
  FAlbumArt = AValue;
  Changed();
}

void TJOVFileInfo::SetPartOfCompilation(bool AValue)
{
  if (FPartOfCompilation != AValue)
  {
    FPartOfCompilation = AValue;
    Changed();
  }
}

void TJOVFileInfo::DoAssign(TJOVCustomFileInfo* ASource)
{
  TJOVCustomFileInfo::DoAssign(ASource);
  // A source of the base class knows nothing of these members, so the record keeps its own art,
  // custom fields and compilation flag.
  if (!ASource->Is<TJOVFileInfo>())
    return;
  auto* source = static_cast<TJOVFileInfo*>(ASource);
  // Both records then share one container; the picture itself is not copied.
  SetAlbumArt(source->FAlbumArt.Get());
  FCustomFields->Assign(source->FCustomFields);
  SetPartOfCompilation(source->FPartOfCompilation);
}

void TJOVFileInfo::DoChanged()
{
  if (OnChanged)
    OnChanged(this);
}

void TJOVFileInfo::DoGeneralize(TJOVCustomFileInfo* ASource)
{
  TJOVCustomFileInfo::DoGeneralize(ASource);
  if (!ASource->Is<TJOVFileInfo>())
    return;
  auto* source = static_cast<TJOVFileInfo*>(ASource);
  // Differing flags fall back to false, and art is kept only when vyCompare accepts both. Custom
  // fields take no part, neither here nor in DoMerge.
  if (FPartOfCompilation != source->FPartOfCompilation)
    FPartOfCompilation = false;
  if (!vyCompare(FAlbumArt, source->FAlbumArt))
    FAlbumArt = nullptr;
}

void TJOVFileInfo::DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText)
{
  TJOVCustomFileInfo::DoMerge(ASource, APreferBetterText);
  if (!ASource->Is<TJOVFileInfo>())
    return;
  auto* source = static_cast<TJOVFileInfo*>(ASource);
  // One record that belongs to a compilation is enough. Cover art only fills a gap and never
  // replaces the record's own.
  SetPartOfCompilation(FPartOfCompilation || source->FPartOfCompilation);
  if (!FAlbumArt && source->FAlbumArt)
    SetAlbumArt(source->FAlbumArt.Get());
}

// ---------------------------------------------------------------------------------------------
// TJOVPlayingFileInfo

String TJOVPlayingFileInfo::GetData(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= DataCount)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  return FData[AIndex];
}

void TJOVPlayingFileInfo::SetData(int32_t AIndex, const String& AValue)
{
  // GetData also checks the range, so a bad index throws before anything is written.
  if (GetData(AIndex) != AValue)
  {
    FData[AIndex] = AValue;
    Changed();
  }
}

int32_t TJOVPlayingFileInfo::GetNumber(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= NumberCount)
    throw EArgumentOutOfRangeException(L"Argument out of range");
  return FNumbers[AIndex];
}

void TJOVPlayingFileInfo::SetNumber(int32_t AIndex, int32_t AValue)
{
  // Called for its range check alone. Unlike SetData, a new number is not reported as a change.
  GetNumber(AIndex);
  FNumbers[AIndex] = AValue;
}

void TJOVPlayingFileInfo::Clear()
{
  TJOVFileInfo::Clear();
  // -1 marks a number as unknown, while 0 is a real value; DoMerge relies on the difference.
  for (int32_t& n : FNumbers)
    n = -1;
  for (String& s : FData)
    s.clear();
}

void TJOVPlayingFileInfo::DoAssign(TJOVCustomFileInfo* ASource)
{
  TJOVFileInfo::DoAssign(ASource);
  if (!ASource->Is<TJOVPlayingFileInfo>())
    return;
  auto* source = static_cast<TJOVPlayingFileInfo*>(ASource);
  for (int32_t i = 0; i < DataCount; ++i)
    SetData(i, source->FData[i]);
  for (int32_t i = 0; i < NumberCount; ++i)
    FNumbers[i] = source->FNumbers[i];
}

void TJOVPlayingFileInfo::DoMerge(TJOVCustomFileInfo* ASource, bool APreferBetterText)
{
  TJOVFileInfo::DoMerge(ASource, APreferBetterText);
  if (!ASource->Is<TJOVPlayingFileInfo>())
    return;
  auto* source = static_cast<TJOVPlayingFileInfo*>(ASource);
  for (int32_t i = 0; i < DataCount; ++i)
    if (TakeMergedText(FData[i], source->FData[i], false, APreferBetterText))
      SetData(i, source->FData[i]);
  for (int32_t i = 0; i < NumberCount; ++i)
    if (FNumbers[i] < 0)
      FNumbers[i] = source->FNumbers[i];
}

// ---------------------------------------------------------------------------------------------
// TJOVChapter, TJOVChapters

TJOVChapter::TJOVChapter(TJOVChapters* AOwner, const String& ACaption, double AStart, double AFinish)
    : FOwner(AOwner), FFinish(AFinish), FStart(AStart), FCaption(ACaption)
{
}

bool TJOVChapter::Equals(const TObject* AObj) const
{
  if (!AObj || !AObj->Is<TJOVChapter>())
    return false;
  auto* other = static_cast<const TJOVChapter*>(AObj);
  // Times may differ by SameValue's tolerance and captions are compared with vySameText; SameAs
  // below compares captions exactly.
  return SameValue(FStart, other->FStart) && SameValue(FFinish, other->FFinish) && vySameText(FCaption, other->FCaption);
}

int32_t TJOVChapter::GetIndex() const
{
  // Searched anew at each call, so the index stays right after insertions and deletions; a chapter
  // without owner gives -1.
  return FOwner ? FOwner->IndexOf(const_cast<TJOVChapter*>(this)) : -1;
}

int32_t TJOVChapters::Add(const String& ACaption, double AStart, double AFinish)
{
  // A negative finish marks an open chapter, which the next one closes with its start. Adding A at
  // 0 and B at 90, both with finish -1, gives A the finish 90 and leaves B open. Chapters must
  // therefore be added in order of time.
  if (Count() > 0 && Last()->Finish() < 0)
    Last()->SetFinish(AStart);
  auto* chapter = New<TJOVChapter>(this, ACaption, AStart, AFinish);
  TFreeGuard guard(chapter);
  int32_t index = Add(chapter);
  // Released only once the list has taken the chapter; if Add throws, the guard frees it.
  guard.Release();
  return index;
}

void TJOVChapters::Assign(TJOVChapters* ASource)
{
  if (ASource == this)
    return;
  Clear();
  // Chapters are made anew with this list as owner; the two lists share no objects.
  if (ASource)
    for (TJOVChapter* chapter : *ASource)
      Add(chapter->Caption(), chapter->Start(), chapter->Finish());
}

bool TJOVChapters::Equals(const TObject* AObj) const
{
  if (!AObj || !AObj->Is<TJOVChapters>())
    return false;
  auto* other = static_cast<const TJOVChapters*>(AObj);
  if (other->Count() != Count())
    return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Equals(other->Items(i)))
      return false;
  return true;
}

bool TJOVChapters::SameAs(const TJOVChapters* AOther) const
{
  if (!AOther || AOther->Count() != Count())
    return false;
  // Half a millisecond, finer than the milliseconds SaveToFile writes: 1.0002 equals 1.0, but
  // 1.001 does not.
  auto sameTime = [](double A, double B) { return std::fabs(A - B) < 0.0005; };
  for (int32_t i = 0; i < Count(); ++i)
  {
    const TJOVChapter* own = Items(i);
    const TJOVChapter* other = AOther->Items(i);
    if (!sameTime(own->Start(), other->Start()) || !sameTime(own->Finish(), other->Finish()) ||
        own->Caption() != other->Caption())
      return false;
  }
  return true;
}

void TJOVChapters::UpdateTimeOfLastTrackIfNecessary(double ASeconds)
{
  // Meant for when the track's length is known: it closes the last chapter only while that is
  // open, so a finish already set stays and repeated calls do no harm.
  if (Count() > 0 && Last()->Finish() < 0)
    Last()->SetFinish(ASeconds);
}

bool TJOVChapters::FindForFileName(const String& AFileName, String& AChaptersFileName)
{
  // For "song.mp3" this is "song.chapters.txt". The name is handed out even when no such file
  // exists.
  AChaptersFileName = vyChangeFileExt(AFileName, L".chapters.txt", false);
  return vyFileExists(AChaptersFileName);
}

void TJOVChapters::LoadFromFile(const String& AFileName)
{
  // Cleared before reading, so a file that cannot be loaded leaves an empty list, not the old
  // chapters.
  Clear();
  auto* lines = New<TVYRStringList>();
  TFreeGuard freeLines(lines);
  if (!lines->LoadFromFile(AFileName, TEncoding::UTF8()))
    return;
  for (int32_t i = 0; i < lines->Count(); ++i)
  {
    const String line = lines->GetString(i);
    // A line is a time, one blank and the caption: "03:25 Second Part" splits into "03:25" and
    // "Second Part". Lines without a blank or with an unreadable time are skipped and loading goes
    // on.
    size_t blank = line.find(L' ');
    if (blank == String::npos)
      continue;
    double start;
    if (!TVYRTimeFormat::Parse(line.substr(0, blank), start))
      continue;
    String caption = line.substr(blank + 1);
    TJOVFileInfoUtils::CutText(caption, MaxCaptionLength);
    Add(caption, start);
  }
}

bool TJOVChapters::SaveToFile(const String& AFileName)
{
  auto* lines = New<TVYRStringList>();
  TFreeGuard freeLines(lines);
  const TVYRFormatTimeParts parts{ftpMilliSeconds, ftpSeconds, ftpMinutes, ftpHours};
  // Only the starts are written. A finish is not saved; after loading, it follows from the next
  // chapter's start.
  for (TJOVChapter* chapter : *this)
    lines->Add(TVYRTimeFormat::FormatEx(static_cast<float>(chapter->Start()), parts, L":", false) + L" " + chapter->Caption());
  // A file that was created but could not be written is no saved chapter list either.
  try
  {
    return lines->SaveToFile(AFileName, TEncoding::UTF8());
  }
  catch (const EStreamError&)
  {
    return false;
  }
  catch (const EOSError&)
  {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoKeeper

TJOVFileInfoKeeper::TJOVFileInfoKeeper() : FData(New<TJOVFileInfo>())
{
}

// Takes ownership: the destructor frees ARecord, so the caller must not.
TJOVFileInfoKeeper::TJOVFileInfoKeeper(TJOVFileInfo* ARecord) : FData(ARecord)
{
}

TJOVFileInfoKeeper::~TJOVFileInfoKeeper()
{
  FreeAndNil(FData);
}

// ---------------------------------------------------------------------------------------------
// TJOVFileInfoUtils

bool TJOVFileInfoUtils::ExtractArtistAndTitleFromFileName(const String& AFileName, String& AArtist, String& ATitle)
{
  const String name = vyExtractFileNameWithoutExt(AFileName);
  // The first separator counts: "Band - Song - Live" gives the artist "Band" and the title "Song -
  // Live". Without one, both results stay untouched.
  size_t separator = name.find(L" - ");
  if (separator == String::npos)
    return false;
  AArtist = name.substr(0, separator);
  ATitle = name.substr(separator + 3);
  CutText(ATitle, MaxCaptionLength);
  return true;
}

void TJOVFileInfoUtils::CutText(String& AText, size_t AUnits)
{
  if (AText.size() <= AUnits)
    return;
  // A cut between the halves of a surrogate pair would leave a broken character, so the limit
  // moves back by one. With a limit of 3 and the units a, b, high, low, only "ab" remains. Reading
  // AText[AUnits] is valid because the text is longer than the limit here.
  if (AUnits > 0 && AText[AUnits - 1] >= 0xD800 && AText[AUnits - 1] <= 0xDBFF && AText[AUnits] >= 0xDC00 &&
      AText[AUnits] <= 0xDFFF)
    --AUnits;
  AText.resize(AUnits);
}

String TJOVFileInfoUtils::GetFileTitle(const String& AFileName, const String& AArtist, const String& ATitle)
{
  // An artist without a title is not used; the file name then serves as the title.
  if (!AArtist.empty() && !ATitle.empty())
    return AArtist + L" - " + ATitle;
  if (!ATitle.empty())
    return ATitle;
  return vyExtractFileNameWithoutExt(AFileName);
}

String TJOVFileInfoUtils::GetFileTitle(TJOVCustomFileInfo* AInfo)
{
  return GetFileTitle(AInfo->FileName(), AInfo->Artist(), AInfo->Title());
}

bool TJOVFileInfoUtils::IsDefaultTitle(TJOVCustomFileInfo* AInfo)
{
  const String title = AInfo->Title();
  // True when the title tells nothing of its own: it is empty, repeats the file name with or
  // without path and extension, or is the placeholder.
  return title.empty() || title == vyExtractFileNameWithoutExt(AInfo->FileName()) || vySameText(title, DefaultTitle) ||
      vySameText(title, AInfo->FileName());
}

// ---------------------------------------------------------------------------------------------
// Start-up

void JOV_FileInfo_Initialization()
{
  // Must run before the first date is asked for, since a record keeps the 0 it got without a
  // procedure until its file name changes.
  FGetFileDateProc = &DefaultGetFileDate;
}
