#include "WUZ.FileFormats.M4A.h"

#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.FileFormats.WMA.h"
#include "WUZ.PredefinedValues.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZM4AAtomXtraItem, TMemoryStream)
VYR_IMPLEMENT_CLASS(TWUZM4AAtomXtra, TMP4Atom)
VYR_IMPLEMENT_CLASS(TWUZM4AContainer, TMP4Container)
VYR_IMPLEMENT_CLASS_F(TWUZTagM4A, TWUZTag, &PlainFactory<TWUZTagM4A>)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerM4A, TWUZTagsContainer)
VYR_IMPLEMENT_CLASS_F(TWUZM4AFieldMap, TWUZTagFieldMap, &PlainFactory<TWUZM4AFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZM4AFiler, TWUZTagMappedFiler)
VYR_IMPLEMENT_CLASS(TWUZM4AReader, TWUZM4AFiler)

namespace
{
std::atomic<TWUZTagFieldMap*> FieldMapInstance{nullptr};

constexpr TMP4AtomID idMoov = MP4AtomID("moov");
constexpr TMP4AtomID idUdta = MP4AtomID("udta");
constexpr TMP4AtomID idMeta = MP4AtomID("meta");
constexpr TMP4AtomID idIlst = MP4AtomID("ilst");
constexpr TMP4AtomID idXtra = MP4AtomID("Xtra");
constexpr TMP4AtomID idChpl = MP4AtomID("chpl");
constexpr TMP4AtomID idMdat = MP4AtomID("mdat");
constexpr TMP4AtomID idData = MP4AtomID("data");
constexpr TMP4AtomID idName = MP4AtomID("name");
constexpr TMP4AtomID idFreeform = MP4AtomID("----");
constexpr TMP4AtomID idCovr = MP4AtomID("covr");
constexpr TMP4AtomID idGnre = MP4AtomID("gnre");
constexpr TMP4AtomID idTrkn = MP4AtomID("trkn");
constexpr TMP4AtomID idDisk = MP4AtomID("disk");

// "\xA9" followed by three letters: the ids of the classic iTunes text items.
constexpr TMP4AtomID CopyrightID(const char (&ALetters)[4])
{
  return 0xA9u | (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[0])) << 8) |
      (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[1])) << 16) |
      (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[2])) << 24);
}

const char SharedUserRating[] = "WM/SharedUserRating";

uint32_t GetU32BE(const uint8_t* P)
{
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) | (static_cast<uint32_t>(P[2]) << 8) | P[3];
}

bool SameNameIgnoringCase(const AnsiString& A, const AnsiString& B)
{
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i)
  {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(A[i]) != lower(B[i]))
      return false;
  }
  return true;
}

String GetRating(TWUZTag* ATag, PPropInfo)
{
  return TWUZM4AFieldMap::EncodeRating(ATag->Rating());
}

void SetRating(TWUZTag* ATag, PPropInfo, const String& AValue)
{
  ATag->SetRating(static_cast<int16_t>(TWUZM4AFieldMap::DecodeRating(AValue)));
}

// Text of ACount bytes in a code page; MB_ERR_INVALID_CHARS makes invalid input fail (false).
bool DecodeCodePage(uint32_t ACodePage, const uint8_t* ABytes, int32_t ACount, bool AStrict, String& AText)
{
  AText.clear();
  if (ACount <= 0)
    return true;
  const DWORD flags = AStrict ? MB_ERR_INVALID_CHARS : 0;
  const char* bytes = reinterpret_cast<const char*>(ABytes);
  int32_t length = MultiByteToWideChar(ACodePage, flags, bytes, ACount, nullptr, 0);
  if (length <= 0)
    return false;
  AText.resize(static_cast<size_t>(length));
  return MultiByteToWideChar(ACodePage, flags, bytes, ACount, AText.data(), length) == length;
}

String DecodeUTF16(const uint8_t* ABytes, int32_t ACount, bool ABigEndian)
{
  String text;
  text.reserve(static_cast<size_t>(ACount / 2));
  for (int32_t i = 0; i + 1 < ACount; i += 2)
    text += static_cast<Char>(ABigEndian ? (ABytes[i] << 8) | ABytes[i + 1] : ABytes[i] | (ABytes[i + 1] << 8));
  return text;
}

// The container's own list of a path below the root, or nil.
TMP4AtomList* FindList(TMP4Atom* ARoot, const std::vector<TMP4AtomID>& APath)
{
  TMP4Atom* atom;
  if (!ARoot->Find(APath, atom) || !atom->Is<TMP4AtomList>())
    return nullptr;
  return static_cast<TMP4AtomList*>(atom);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZM4AAtomXtraItems, TWUZM4AAtomXtra

TWUZM4AAtomXtraItem* TWUZM4AAtomXtraItems::Add(const AnsiString& AName)
{
  auto* item = New<TWUZM4AAtomXtraItem>();
  item->Name = AName;
  Add(item);
  return item;
}

bool TWUZM4AAtomXtraItems::FindByName(const AnsiString& AName, TWUZM4AAtomXtraItem*& AItem) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (SameNameIgnoringCase(Items(i)->Name, AName))
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

int32_t TWUZM4AAtomXtraItems::DeleteByName(const AnsiString& AName)
{
  int32_t count = 0;
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (SameNameIgnoringCase(Items(i)->Name, AName))
    {
      Delete(i);
      ++count;
    }
  return count;
}

TWUZM4AAtomXtra::TWUZM4AAtomXtra(TMP4AtomID AID, TMP4AtomList* AParent) : TMP4Atom(AID, AParent)
{
  Items = New<TWUZM4AAtomXtraItems>();
}

void TWUZM4AAtomXtra::BeforeDestruction()
{
  FreeAndNil(Items);
  TMP4Atom::BeforeDestruction();
}

void TWUZM4AAtomXtra::LoadContent(TStream* AStream, int64_t AContentSize)
{
  Items->Clear();
  if (AContentSize <= 0)
    return;
  // The content is read once; every size is then checked against it.
  TBytes content(static_cast<size_t>(AContentSize));
  AStream->ReadBuffer(content.data(), AContentSize);
  const int64_t end = AContentSize;
  int64_t p = 0;
  while (p + 4 <= end)
  {
    const int64_t size = GetU32BE(&content[p]);
    if (size < 8 || p + size > end)
      break;
    const int64_t nameLength = GetU32BE(&content[p + 4]);
    if (nameLength > size - 8)
      break;
    TWUZM4AAtomXtraItem* item = Items->Add(AnsiString(reinterpret_cast<const char*>(&content[p + 8]), static_cast<size_t>(nameLength)));
    const int64_t valueSize = size - 8 - nameLength;
    if (valueSize > 0)
      item->WriteBuffer(&content[p + 8 + nameLength], valueSize);
    item->SetPosition(0);
    p += size;
  }
}

void TWUZM4AAtomXtra::SaveContent(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  for (int32_t i = 0; i < Items->Count(); ++i)
  {
    TWUZM4AAtomXtraItem* item = Items->Items(i);
    helper.WriteInt32BE(4 + item->GetDataSize());
    helper.WriteInt32BE(static_cast<int32_t>(item->Name.size()));
    helper.WriteStringA(item->Name);
    if (item->Size() > 0)
      AStream->WriteBuffer(item->Memory(), item->Size());
  }
}

void TWUZM4AAtomXtra::Clear()
{
  Items->Clear();
}

uint32_t TWUZM4AAtomXtra::CalculateSize()
{
  uint32_t size = 8;
  for (int32_t i = 0; i < Items->Count(); ++i)
    size += 4 + static_cast<uint32_t>(Items->Items(i)->GetDataSize());
  return size;
}

TMP4Atom* TWUZM4AContainer::CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent)
{
  if (AID == idXtra)
    return New<TWUZM4AAtomXtra>(AID, AParent);
  return TMP4Container::CreateAtom(AID, AParent);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagM4A

TWUZTagM4A::TWUZTagM4A()
{
  SetTagName(L"M4A");
  SetAttributes(TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoAlbumArt});
}

void TWUZTagM4A::DoAssign(TJOVCustomFileInfo* ASource)
{
  TWUZTag::DoAssign(ASource);
  if (ASource && ASource->InheritsFrom(TWUZTagM4A::StaticClass()))
    FKeptCovers = static_cast<TWUZTagM4A*>(ASource)->FKeptCovers;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsContainerM4A

TWUZTagsContainerM4A::TWUZTagsContainerM4A()
{
  FTag = RegisterTag<TWUZTagM4A>();
}

TWUZTagsContainerM4A::TWUZTagsContainerM4A(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FTag = RegisterTag<TWUZTagM4A>();
}

TWUZTagsContainerM4A::TWUZTagsContainerM4A(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FTag = RegisterTag<TWUZTagM4A>();
}

bool TWUZTagsContainerM4A::IsSupported(TMP4AtomFTYP* AFileType)
{
  switch (AFileType->MajorBrand)
  {
    case MP4AtomID("M4A "):
    case MP4AtomID("M4B "):
    case MP4AtomID("M4V "):
    case MP4AtomID("mp41"):
    case MP4AtomID("mp42"):
    case MP4AtomID("iso8"):
    case MP4AtomID("isom"):
      return true;
    default:
      return false;
  }
}

bool TWUZTagsContainerM4A::CreateContainer(TStream* AStream, TWUZM4AContainer*& ATree)
{
  ATree = nullptr;
  auto* tree = New<TWUZM4AContainer>();
  TFreeGuard guard(tree);
  try
  {
    tree->Load(AStream);
  }
  catch (const Exception&)
  {
    // Not a file of this family, or one damaged beyond reading: no tree.
    return false;
  }
  TMP4Atom* ftyp;
  if (!tree->Find(MP4AtomID("ftyp"), ftyp) || !ftyp->Is<TMP4AtomFTYP>() || !IsSupported(static_cast<TMP4AtomFTYP*>(ftyp)))
    return false;
  ATree = static_cast<TWUZM4AContainer*>(guard.Release());
  return true;
}

bool TWUZTagsContainerM4A::DataRead(TStream* AStream)
{
  TWUZM4AContainer* tree;
  if (!CreateContainer(AStream, tree))
    return false;
  TFreeGuard treeGuard(tree);
  FTag->Clear();
  FTag->KeptCovers().clear();
  FStreamInfo.Size = AStream->Size();
  auto* reader = New<TWUZM4AReader>(AStream, this, tree);
  TFreeGuard readerGuard(reader);
  return reader->Read();
}

// ---------------------------------------------------------------------------------------------
// TWUZM4AFieldMap

TWUZM4AFieldMap* TWUZM4AFieldMap::Instance()
{
  return BindInstance<TWUZM4AFieldMap>(FieldMapInstance);
}

int32_t TWUZM4AFieldMap::DecodeRating(const String& AValue)
{
  int32_t value = 0;
  if (!TryStrToInt(vyTrim(AValue), value))
    return 0;
  // The default rounding mode sends halves to the even neighbour: 50 is 2, 70 is 4.
  return static_cast<int32_t>(std::nearbyint(value / 20.0));
}

String TWUZM4AFieldMap::EncodeRating(int32_t AStars)
{
  return AStars > 0 ? IntToStr(static_cast<int64_t>(AStars) * 20) : String();
}

void TWUZM4AFieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  struct TItem
  {
    TMP4AtomID ID;
    const wchar_t* Property;
    bool MultiValue;
  };
  const TItem items[] = {
      {CopyrightID("alb"), L"Album", true}, {MP4AtomID("tmpo"), L"BPM", false},
      {MP4AtomID("aART"), L"AlbumArtist", true}, {CopyrightID("ART"), L"Artist", true},
      {CopyrightID("cmt"), L"Comment", false}, {CopyrightID("wrt"), L"Composer", true},
      {MP4AtomID("cprt"), L"Copyright", true}, {CopyrightID("gen"), L"Genre", true}, {idGnre, L"Genre", true},
      {idDisk, L"Disk", false}, {idTrkn, L"Track", false}, {CopyrightID("lyr"), L"Lyrics", false},
      {MP4AtomID("lyrt"), L"Lyricist", true}, {CopyrightID("nam"), L"Title", false},
      {CopyrightID("day"), L"Date", false}, {MP4AtomID("mood"), L"Mood", false},
      {MP4AtomID("cpil"), L"PartOfCompilation", false}, {MP4AtomID("cat#"), L"Catalog", false},
      {CopyrightID("con"), L"Conductor", true},
  };
  for (const TItem& item : items)
    Add(static_cast<int32_t>(item.ID), item.Property, item.MultiValue);
  Add(AnsiString("Rating"), L"Rating", false, &GetRating, &SetRating);
  struct TFreeform
  {
    const char* Name;
    const wchar_t* Property;
    bool MultiValue;
  };
  const TFreeform freeforms[] = {
      {"WWW", L"Link", false}, {"PUBLISHER", L"Publisher", true}, {"ENCODEDBY", L"EncodedBy", false},
      {"ISRC", L"ISRC", false}, {"LYRICIST", L"Lyricist", true}, {"INITIALKEY", L"Key", false},
  };
  for (const TFreeform& freeform : freeforms)
    Add(AnsiString(freeform.Name), freeform.Property, freeform.MultiValue);
}

// ---------------------------------------------------------------------------------------------
// TWUZM4AFiler

TWUZM4AFiler::TWUZM4AFiler(TStream* AStream, TWUZTagsContainerM4A* AContainer, TWUZM4AContainer* ATree)
    : TWUZTagMappedFiler(AContainer->Tag(), AStream), Container(AContainer), Tree(ATree)
{
  Tracks = Tree->ReadTracks();
}

void TWUZM4AFiler::BeforeDestruction()
{
  FreeAndNil(Tracks);
  TWUZTagMappedFiler::BeforeDestruction();
}

TWUZTagFieldMap* TWUZM4AFiler::BindTagFieldMapInstance()
{
  return TWUZM4AFieldMap::Instance();
}

bool TWUZM4AFiler::Read()
{
  TMP4Track* audio = nullptr;
  for (int32_t i = 0; i < Tracks->Count() && !audio; ++i)
    if (Tracks->Items(i)->TrackType == ttAudio)
      audio = Tracks->Items(i);
  if (!audio)
    return false;
  ReadStreamInfo(audio);
  ReadChapters(audio);
  if (TMP4AtomList* items = FindList(Tree, {idMoov, idUdta, idMeta, idIlst}))
    ReadTags(items);
  TMP4Atom* xtra;
  if (Tree->Find({idMoov, idUdta, idXtra}, xtra) && xtra->Is<TWUZM4AAtomXtra>())
    ReadXtra(static_cast<TWUZM4AAtomXtra*>(xtra));
  return true;
}

void TWUZM4AFiler::ReadStreamInfo(TMP4Track* ATrack)
{
  TJOVStreamInfo& info = Container->StreamInfo();
  TMP4Atom* mdat;
  if (Tree->Find(idMdat, mdat))
    info.Size = static_cast<int64_t>(mdat->Size);
  info.Codec = ATrack->Codec;
  info.Channels = TJOVChannels(ATrack->Channels);
  info.SampleRate = ATrack->SampleRate;
  info.BitDepth.Put(static_cast<uint16_t>(ATrack->BitsPerSample), false);
  TJOVStreamInfoUtils::CalcDuration(info, ATrack->Duration);
  if (ATrack->AverageBitrate > 0)
    info.Bitrate = static_cast<int32_t>(std::lround(ATrack->AverageBitrate / 1000.0));
  else
    TJOVStreamInfoUtils::CalcBitrate(info);
  // The AAC core of HE-AAC runs at half the output rate; the time scale gave the duration.
  if (ATrack->IsSBR && info.SampleRate < 40000)
    info.SampleRate *= 2;
}

void TWUZM4AFiler::ReadChapters(TMP4Track* ATrack)
{
  TMP4Atom* moov;
  if (!Tree->Find(idMoov, moov))
    return;
  TMP4Atom* chpl;
  if (moov->Find({idUdta, idChpl}, chpl) && chpl->Is<TMP4AtomCHPL>())
  {
    ReadNeroChapters(static_cast<TMP4AtomCHPL*>(chpl));
    return;
  }
  for (int32_t i = 0; i < Tracks->Count(); ++i)
  {
    TMP4Track* track = Tracks->Items(i);
    if (track->TrackID == ATrack->ChapterTrackID && track->TrackType == ttText)
    {
      ReadTextChapters(track);
      return;
    }
  }
}

void TWUZM4AFiler::ReadNeroChapters(TMP4AtomCHPL* AChapters)
{
  if (AChapters->GetCount() == 0)
    return;
  for (int32_t i = 0; i < AChapters->GetCount(); ++i)
    Container->Chapters()->Add(AChapters->GetName(i), AChapters->GetTime(i));
  Container->Chapters()->UpdateTimeOfLastTrackIfNecessary(Container->StreamInfo().Duration / 1000.0);
}

void TWUZM4AFiler::ReadTextChapters(TMP4Track* ATrack)
{
  if (ATrack->SampleRate <= 0)
    return;
  TMP4TrackSeekTable* table;
  try
  {
    table = New<TMP4TrackSeekTable>(ATrack);
  }
  catch (const Exception&)
  {
    // A damaged sample index: no chapters.
    return;
  }
  TFreeGuard tableGuard(table);
  void* buffer = nullptr;
  int32_t capacity = 0;
  TLeaveGuard freeBuffer([&] { std::free(buffer); });
  const int32_t count = table->GetNumOfSamples();
  int64_t start = 0, duration = 0;
  const double rate = ATrack->SampleRate;
  try
  {
    for (int32_t i = 0; i < count; ++i)
    {
      const TMP4SampleID sample = table->GetSampleId(start + duration, true);
      table->ReadSample(Stream(), sample, buffer, capacity);
      table->GetSampleTimes(sample, start, duration);
      String text;
      if (!DecodeChapterText(static_cast<const uint8_t*>(buffer), static_cast<int32_t>(table->GetSampleSize(sample)), text))
        break;
      Container->Chapters()->Add(text, start / rate, (start + duration) / rate);
    }
  }
  catch (const Exception&)
  {
    // A damaged sample ends the list; the chapters read so far stay.
  }
}

bool TWUZM4AFiler::DecodeChapterText(const uint8_t* ASample, int32_t ASize, String& AText)
{
  AText.clear();
  if (ASize < 2)
    return false;
  const int32_t length = (ASample[0] << 8) | ASample[1];
  if (length + 2 > ASize)
    return false;
  const uint8_t* text = ASample + 2;
  if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
    DecodeCodePage(CP_UTF8, text + 3, length - 3, false, AText);
  else if (length >= 2 && text[0] == 0xFF && text[1] == 0xFE)
    AText = DecodeUTF16(text + 2, length - 2, false);
  else if (length >= 2 && text[0] == 0xFE && text[1] == 0xFF)
    AText = DecodeUTF16(text + 2, length - 2, true);
  else
  {
    CPINFO info{};
    const bool singleByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
    if (!singleByte || !DecodeCodePage(CP_UTF8, text, length, true, AText))
      DecodeCodePage(CP_ACP, text, length, false, AText);
  }
  return true;
}

void TWUZM4AFiler::ReadTags(TMP4AtomList* AItemList)
{
  auto* tag = static_cast<TWUZTagM4A*>(Tag());
  int64_t tagSize = 0;
  for (int32_t i = 0; i < AItemList->GetCount(); ++i)
  {
    TMP4Atom* item = AItemList->GetAtom(i);
    tagSize += static_cast<int64_t>(item->Size);
    TWUZTagFieldMapItem* entry;
    if (item->ID == idFreeform)
    {
      AnsiString name;
      if (GetFreeformName(item, name) && FieldMap()->Find(name, entry))
        SetFieldValue(entry, ReadItemValue(item));
    }
    else if (item->ID == idCovr)
    {
      if (!item->Is<TMP4AtomList>())
        continue;
      // The first image becomes the album art; every other one is kept for the next save.
      auto* list = static_cast<TMP4AtomList*>(item);
      for (int32_t k = 0; k < list->GetCount(); ++k)
      {
        TMP4Atom* child = list->GetAtom(k);
        if (child->ID != idData || !child->Is<TMP4AtomData>())
          continue;
        auto* data = static_cast<TMP4AtomData*>(child);
        if (!tag->AlbumArt())
        {
          data->Data->SetPosition(0);
          TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>(data->Data));
          tag->SetAlbumArt(art.Get());
        }
        else
          tag->KeptCovers().push_back({data->DataType, RawByteString(static_cast<const char*>(data->Data->Memory()), static_cast<size_t>(data->Data->Size()))});
      }
    }
    else if (item->ID != 0 && FieldMap()->Find(static_cast<int32_t>(item->ID), entry))
      SetFieldValue(entry, ReadItemValue(item));
  }
  SetTagSize(static_cast<int32_t>(std::min<int64_t>(tagSize, INT32_MAX)));
}

bool TWUZM4AFiler::GetFreeformName(TMP4Atom* AItem, AnsiString& AName)
{
  AName.clear();
  TMP4Atom* name;
  if (!AItem->Find(idName, name) || !name->Is<TMP4AtomName>())
    return false;
  AName = static_cast<TMP4AtomName*>(name)->Value;
  return !AName.empty();
}

String TWUZM4AFiler::ReadItemValue(TMP4Atom* AItem)
{
  if (!AItem->Is<TMP4AtomList>())
    return String();
  auto* list = static_cast<TMP4AtomList*>(AItem);
  if (list->GetCount() > 1)
  {
    String result;
    for (int32_t i = 0; i < list->GetCount(); ++i)
    {
      TMP4Atom* child = list->GetAtom(i);
      if (child->ID == idData && child->Is<TMP4AtomData>())
        result = TagsAppendValue(result, DecodeItemData(static_cast<TMP4AtomData*>(child)));
    }
    return result;
  }
  TMP4Atom* data;
  if (list->Find(idData, data) && data->Is<TMP4AtomData>())
    return DecodeItemData(static_cast<TMP4AtomData*>(data));
  return String();
}

String TWUZM4AFiler::DecodeItemData(TMP4AtomData* AData)
{
  const TMP4AtomID item = AData->Parent ? AData->Parent->ID : 0;
  if (item == idGnre)
    return TWUZGenres::GetGenreByID(AData->DataGetAsInteger() - 1);
  if (item == idTrkn || item == idDisk)
  {
    uint8_t pair[6] = {};
    std::memcpy(pair, AData->Data->Memory(), static_cast<size_t>(std::min<int64_t>(AData->Data->Size(), 6)));
    const int32_t number = (pair[2] << 8) | pair[3];
    const int32_t total = (pair[4] << 8) | pair[5];
    if (total != 0)
      return IntToStr(number) + L"/" + IntToStr(total);
    return number != 0 ? IntToStr(number) : String();
  }
  return AData->DataGetAsUnicodeString();
}

void TWUZM4AFiler::ReadXtra(TWUZM4AAtomXtra* AAtom)
{
  TWUZM4AAtomXtraItem* item;
  if (!AAtom->Items->FindByName(SharedUserRating, item))
    return;
  uint8_t percentage;
  item->SetPosition(10);
  item->ReadBuffer(&percentage, 1);
  Tag()->SetRating(static_cast<int16_t>(WmaDecodeRating(percentage)));
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void WUZ_FileFormats_M4A_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerM4A>());
  TagsManager()->RegisterTag(L"M4A");
}

void WUZ_FileFormats_M4A_Finalization()
{
  TWUZTagFieldMap::FreeInstance(FieldMapInstance);
}
