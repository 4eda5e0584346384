/*
 * Reads and writes the tags, chapters and stream information of MP4 audio files. Each load or save
 * parses the file into a temporary atom tree, accepts it by its "ftyp" brand, and hands it to a
 * filer that moves values between the tree and the container's tag and chapter list. Reading takes
 * the audio track's data first, then the chapters, the "ilst" items, and last the rating in
 * "Xtra". Saving edits "moov" in the tree, fits its padding, corrects the media offsets and
 * replaces the old bytes with a single insert, so a save refused before that point leaves the file
 * untouched.
 */
#include "WUZ.FileFormats.M4A.h"
#include "System.Encoding.h"

#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Graphics.Images.h"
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
VYR_IMPLEMENT_CLASS(TWUZM4AWriter, TWUZM4AFiler)
VYR_IMPLEMENT_CLASS(TWUZM4ATagsBuilder, TObject)

namespace
{
// Shared by readers and writers through TWUZM4AFieldMap::Instance, and released in the module's
// finalization.
std::atomic<TWUZTagFieldMap*> M4AFieldMapInstance{nullptr};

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
  // The first character goes into the lowest byte: "nam" gives 0x6D616EA9. The casts through
  // uint8_t keep a negative char from spreading its sign over the other bytes.
  return 0xA9u | (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[0])) << 8) |
      (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[1])) << 16) |
      (static_cast<uint32_t>(static_cast<uint8_t>(ALetters[2])) << 24);
}

const char SharedUserRating[] = "WM/SharedUserRating";
// The most chapters read from a chapter text track.
constexpr int32_t MaxTextChapters = 10000;
// The namespace ("mean") of the freeform items this library writes.
const char FreeformNamespace[] = "com.apple.iTunes";

uint32_t GetU32BE(const uint8_t* P)
{
  // Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed
  // int. Callers keep the result in an int64_t, so their sums with it cannot wrap.
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) | (static_cast<uint32_t>(P[2]) << 8) | P[3];
}

bool SameNameIgnoringCase(const AnsiString& A, const AnsiString& B)
{
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i)
  {
    // Folds ASCII letters alone, independent of the locale; bytes of other characters must match
    // exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(A[i]) != lower(B[i]))
      return false;
  }
  return true;
}

// Field map accessor for "Rating": the tag counts stars, the file's item holds a multiple of 20,
// so 4 stars read as "80".
String GetRating(TWUZTag* ATag, PPropInfo)
{
  return TWUZM4AFieldMap::EncodeRating(ATag->Rating());
}

// The reverse of GetRating: "80" sets 4 stars, and text that is no number sets 0.
void SetRating(TWUZTag* ATag, PPropInfo, const String& AValue)
{
  ATag->SetRating(static_cast<int16_t>(TWUZM4AFieldMap::DecodeRating(AValue)));
}

// Text of ACount bytes in a code page; MB_ERR_INVALID_CHARS makes invalid input fail (false).
bool DecodeCodePage(uint32_t ACodePage, const uint8_t* ABytes, int32_t ACount, bool AStrict, String& AText)
{
  AText.clear();
  // No bytes is a valid empty text. It has to be settled here, because MultiByteToWideChar reports
  // a count of 0 as an error.
  if (ACount <= 0)
    return true;
  if (ACodePage == CP_UTF8)
  {
    if (AStrict)
      return TryDecodeUtf8(ABytes, static_cast<size_t>(ACount), AText);
    AText = DecodeUtf8(ABytes, static_cast<size_t>(ACount));
    return true;
  }
  const DWORD flags = AStrict ? MB_ERR_INVALID_CHARS : 0;
  const char* bytes = reinterpret_cast<const char*>(ABytes);
  // The first call measures and the second converts. The explicit byte count means no terminator
  // is expected in the input or counted in the length.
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
  // A last odd byte is dropped. Units are copied one by one, so a surrogate pair arrives as its
  // two halves in order; the bytes 41 00 in little-endian order give "A".
  for (int32_t i = 0; i + 1 < ACount; i += 2)
    text += static_cast<Char>(ABigEndian ? (ABytes[i] << 8) | ABytes[i + 1] : ABytes[i] | (ABytes[i + 1] << 8));
  return text;
}

// The container's own list of a path below the root, or nil.
TMP4AtomList* FindList(TMP4Atom* ARoot, std::initializer_list<TMP4AtomID> APath)
{
  TMP4Atom* atom;
  // An atom that is there but was not loaded as a list counts as absent, which makes the cast
  // below valid.
  if (!ARoot->Find(APath, atom) || !atom->Is<TMP4AtomList>())
    return nullptr;
  return static_cast<TMP4AtomList*>(atom);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZM4AAtomXtraItems, TWUZM4AAtomXtra

TWUZM4AAtomXtraItem* TWUZM4AAtomXtraItems::Add(const AnsiString& AName)
{
  // The item starts without a value; the caller writes it into the returned stream.
  auto* item = New<TWUZM4AAtomXtraItem>();
  item->Name = AName;
  Add(item);
  return item;
}

bool TWUZM4AAtomXtraItems::FindByName(const AnsiString& AName, TWUZM4AAtomXtraItem*& AItem) const
{
  // With duplicate names the first one wins. AItem is nil when the result is false.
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
  // Runs backwards so that a deletion does not shift the items still to be looked at; duplicates
  // go too.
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
  // Belongs to the atom for its whole life, so the other methods use it without a nil check.
  Items = New<TWUZM4AAtomXtraItems>();
}

TWUZM4AAtomXtra::~TWUZM4AAtomXtra()
{
  FreeAndNil(Items);
}

void TWUZM4AAtomXtra::LoadContent(TStream* AStream, int64_t AContentSize)
{
  // A record is a 4-byte size that counts itself, a 4-byte name length, the name without
  // terminator, and the value. A 19-character name with an 18-byte value has the size 4 + 4 + 19 +
  // 18 = 45.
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
    // A size below 8 could not hold the two length fields, and 0 would keep the loop on the same
    // spot for ever. A damaged record ends the list; the records before it stay.
    if (size < 8 || p + size > end)
      break;
    const int64_t nameLength = GetU32BE(&content[p + 4]);
    // The name must fit into what the record has left after its two length fields, or the copy
    // would run into the next record or past the buffer.
    if (nameLength > size - 8)
      break;
    TWUZM4AAtomXtraItem* item = Items->Add(AnsiString(reinterpret_cast<const char*>(&content[p + 8]), static_cast<size_t>(nameLength)));
    const int64_t valueSize = size - 8 - nameLength;
    if (valueSize > 0)
      item->WriteBuffer(&content[p + 8 + nameLength], valueSize);
    // Writing left the position at the end; the item is handed on rewound.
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
    // The 4 is the size field itself, which LoadContent expects to be counted. GetDataSize
    // therefore has to cover the name length field, the name and the value.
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
  // The 8 bytes are the atom's own header. The rest must equal what SaveContent writes, or the
  // sizes of the enclosing atoms would not match their content.
  uint32_t size = 8;
  for (int32_t i = 0; i < Items->Count(); ++i)
    size += 4 + static_cast<uint32_t>(Items->Items(i)->GetDataSize());
  return size;
}

TMP4Atom* TWUZM4AContainer::CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent)
{
  // Read and BuildMoov test for this class, so an "Xtra" atom made any other way would be ignored
  // on reading and raise on saving.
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
  // The base copies first, so that nothing it resets can take away the covers copied below. They
  // come along only from another M4A tag, as other tags have no such list.
  TWUZTag::DoAssign(ASource);
  if (ASource && ASource->InheritsFrom(TWUZTagM4A::StaticClass()))
    FKeptCovers = static_cast<TWUZTagM4A*>(ASource)->FKeptCovers;
}

void TWUZTagM4A::ClearData()
{
  TWUZTag::ClearData();
  // ReadTags appends to this list, so covers left from an earlier load would end up in the next
  // file saved.
  FKeptCovers.clear();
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
  // The major brand alone decides; compatible brands are not looked at. Brands are four characters
  // long, hence the trailing space in "M4A ".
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
  // ATree stays nil on every way out that returns false, so a caller has something to free only
  // after true.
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
  // The type is tested before the cast to TMP4AtomFTYP, since a file could carry an "ftyp" that
  // was loaded as something else.
  if (!tree->Find(MP4AtomID("ftyp"), ftyp) || !ftyp->Is<TMP4AtomFTYP>() || !IsSupported(static_cast<TMP4AtomFTYP*>(ftyp)))
    return false;
  // From here on the caller owns the tree.
  ATree = static_cast<TWUZM4AContainer*>(guard.Release());
  return true;
}

bool TWUZTagsContainerM4A::DataRead(TStream* AStream)
{
  TWUZM4AContainer* tree;
  if (!CreateContainer(AStream, tree))
    return false;
  TFreeGuard treeGuard(tree);
  // Cleared only once the file has been accepted: a file of another kind leaves the tag's values
  // alone.
  FTag->Clear();
  // The whole file is the fallback; ReadStreamInfo replaces it with the size of "mdat" when there
  // is one.
  FStreamInfo.Size = AStream->Size();
  auto* reader = New<TWUZM4AReader>(AStream, this, tree);
  // Declared after the tree's guard and so freed before it: the reader's tracks point to atoms of
  // that tree.
  TFreeGuard readerGuard(reader);
  return reader->Read();
}

// ---------------------------------------------------------------------------------------------
// TWUZM4AFieldMap

TWUZM4AFieldMap* TWUZM4AFieldMap::Instance()
{
  return BindInstance<TWUZM4AFieldMap>(M4AFieldMapInstance);
}

int32_t TWUZM4AFieldMap::DecodeRating(const String& AValue)
{
  // Text that is no integer means no rating. Whatever EncodeRating wrote comes back exactly ("80"
  // / 20 = 4), while values of other programs go to the nearest star: 95 / 20 = 4.75 gives 5.
  int32_t value = 0;
  if (!TryStrToInt(vyTrim(AValue), value))
    return 0;
  // The default rounding mode sends halves to the even neighbour: 50 is 2, 70 is 4.
  return static_cast<int32_t>(std::nearbyint(value / 20.0));
}

String TWUZM4AFieldMap::EncodeRating(int32_t AStars)
{
  // No rating is an empty text, not "0".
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
  // Two ids may lead to one property: both genre items fill Genre, and "lyrt" fills Lyricist as
  // the freeform LYRICIST does. The writer keeps one form of each and deletes the other, so a
  // changed value cannot stand beside an old one.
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
  // Needs accessors of its own because the item's text is not the star count the tag holds.
  Add(AnsiString("Rating"), L"Rating", false, &GetRating, &SetRating);
  struct TFreeform
  {
    const char* Name;
    const wchar_t* Property;
    bool MultiValue;
  };
  // Names of "----" items. They are looked up by text, the items above by their numeric id.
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
  // Owned by the filer, but the tracks refer to atoms of the tree, so the tree has to outlive the
  // filer.
  Tracks = Tree->ReadTracks();
}

TWUZM4AFiler::~TWUZM4AFiler()
{
  FreeAndNil(Tracks);
}

TWUZTagFieldMap* TWUZM4AFiler::BindTagFieldMapInstance()
{
  return TWUZM4AFieldMap::Instance();
}

TMP4Track* TWUZM4AFiler::AudioTrack() const
{
  // The first audio track in the file's order stands for the file; stream information and chapters
  // both come from it.
  for (int32_t i = 0; i < Tracks->Count(); ++i)
    if (Tracks->Items(i)->TrackType == ttAudio)
      return Tracks->Items(i);
  return nullptr;
}

bool TWUZM4AFiler::Read()
{
  // A file without an audio track, such as one with video alone, is not taken. Missing tags or
  // chapters are no reason to refuse it.
  TMP4Track* audio = AudioTrack();
  if (!audio)
    return false;
  // Must run before ReadChapters, which needs the duration for the last chapter.
  ReadStreamInfo(audio);
  ReadChapters(audio);
  if (TMP4AtomList* items = FindList(Tree, {idMoov, idUdta, idMeta, idIlst}))
    ReadTags(items);
  // Read after the "ilst" items, so a shared user rating here replaces the one from the freeform
  // "Rating" item.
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
  // Must see the track's own rate, before the doubling below. 1,323,000 units at 22050 are 60
  // seconds; at the doubled 44100 they would come out as 30.
  TJOVStreamInfoUtils::CalcDuration(info, ATrack->Duration);
  // A bitrate stated by the track is brought to thousands and rounded, 127,999 to 128. Otherwise
  // it is computed from the information gathered so far, which is why size and duration are set
  // first.
  if (ATrack->AverageBitrate > 0)
    info.Bitrate = static_cast<int32_t>(std::nearbyint(ATrack->AverageBitrate / 1000.0));
  else
    TJOVStreamInfoUtils::CalcBitrate(info);
  // The AAC core of HE-AAC runs at half the output rate; the time scale gave the duration.
  if (ATrack->IsSBR && info.SampleRate < 40000)
    info.SampleRate *= 2;
}

void TWUZM4AFiler::ReadChapters(TMP4Track* ATrack)
{
  // Appends to the container's list without clearing it; ChaptersChanged relies on clearing it
  // first.
  TMP4Atom* moov;
  if (!Tree->Find(idMoov, moov))
    return;
  TMP4Atom* chpl;
  // A "chpl" atom takes precedence over a chapter text track, and even an empty one ends the
  // search.
  if (moov->Find({idUdta, idChpl}, chpl) && chpl->Is<TMP4AtomCHPL>())
  {
    ReadNeroChapters(static_cast<TMP4AtomCHPL*>(chpl));
    return;
  }
  for (int32_t i = 0; i < Tracks->Count(); ++i)
  {
    TMP4Track* track = Tracks->Items(i);
    // The audio track names its chapter track by id, and the type must be text as well. An id that
    // matches nothing leaves the list without chapters.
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
  // The atom gives a name and a start for each chapter but no end.
  for (int32_t i = 0; i < AChapters->GetCount(); ++i)
    Container->Chapters()->Add(AChapters->GetName(i), AChapters->GetTime(i));
  // No later start follows the last chapter, so the file's length is passed for it, turned from
  // milliseconds into seconds.
  Container->Chapters()->UpdateTimeOfLastTrackIfNecessary(Container->StreamInfo().Duration / 1000.0);
}

void TWUZM4AFiler::ReadTextChapters(TMP4Track* ATrack)
{
  // The rate is the divisor that turns sample times into seconds below.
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
  // One buffer serves every sample. The guard frees it on each way out, including when reading a
  // sample raises.
  void* buffer = nullptr;
  int32_t capacity = 0;
  TLeaveGuard freeBuffer([&] { std::free(buffer); });
  // Finding a sample walks the tables from their start, so the work grows with the square of the
  // samples read: a damaged table of millions of samples must not stall the load.
  const int32_t count = std::min(table->GetNumOfSamples(), MaxTextChapters);
  int64_t start = 0, duration = 0;
  const double rate = ATrack->SampleRate;
  try
  {
    for (int32_t i = 0; i < count; ++i)
    {
      // The end of the previous sample is the time at which the next one is looked up. At a rate
      // of 1000, samples of 5000 and 7000 units are looked up at 0 and 5000 and give chapters of 0
      // to 5 and 5 to 12 seconds.
      const TMP4SampleID sample = table->GetSampleId(start + duration, true);
      table->ReadSample(Stream(), sample, buffer, capacity);
      table->GetSampleTimes(sample, start, duration);
      String text;
      // A sample too short for its own text ends the list, like one that cannot be read.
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
  // The sample starts with a big-endian length of the text: 00 05 is followed by the 5 bytes of
  // "Intro". Bytes behind the text are ignored, and a length of 0 is a valid empty title.
  const int32_t length = (ASample[0] << 8) | ASample[1];
  if (length + 2 > ASize)
    return false;
  const uint8_t* text = ASample + 2;
  // A byte order mark decides the encoding and is left out of the text. The length tests keep the
  // comparison inside the text.
  if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
    DecodeCodePage(CP_UTF8, text + 3, length - 3, false, AText);
  else if (length >= 2 && text[0] == 0xFF && text[1] == 0xFE)
    AText = DecodeUTF16(text + 2, length - 2, false);
  else if (length >= 2 && text[0] == 0xFE && text[1] == 0xFF)
    AText = DecodeUTF16(text + 2, length - 2, true);
  else
  {
    // Without a mark, strict UTF-8 is tried first, but only where the system code page is
    // single-byte: C3 A9 becomes one character, while a lone E9 fails and goes to the code page.
    // With a multi-byte code page the text goes straight there, since its byte pairs can happen to
    // be valid UTF-8.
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
    // Items that no field takes count towards the tag's size too.
    tagSize += static_cast<int64_t>(item->Size);
    TWUZTagFieldMapItem* entry;
    if (item->ID == idFreeform)
    {
      // Only the iTunes namespace holds the record's fields: an item of another namespace is
      // another tool's, and stays in the file as it is.
      AnsiString name;
      // Namespace, name and field map must all agree. The tests run in this order because the name
      // is filled by the second and needed by the third.
      if (IsOwnFreeform(item) && GetFreeformName(item, name) && FieldMap()->Find(name, entry))
        SetFieldValue(entry, ReadItemValue(item));
    }
    else if (item->ID == idCovr)
    {
      if (!item->Is<TMP4AtomList>())
        continue;
      // The first image becomes the album art; every other one is kept for the next save.
      auto* list = static_cast<TMP4AtomList*>(item);
      // One "covr" item may hold several "data" atoms. Of three images the first becomes the album
      // art and the other two are kept with their type and bytes, in the order in which SetCover
      // writes them back.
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
  // The sum is kept in 64 bits and capped, as damaged or huge items could exceed the 32-bit tag
  // size.
  SetTagSize(static_cast<int32_t>(std::min<int64_t>(tagSize, INT32_MAX)));
}

bool TWUZM4AFiler::IsOwnFreeform(TMP4Atom* AItem)
{
  TMP4Atom* mean;
  // An item without a namespace is accepted as one of our own. One whose "mean" was not loaded as
  // a name atom is not.
  if (!AItem->Find(MP4AtomID("mean"), mean))
    return true;
  return mean->Is<TMP4AtomName>() && SameNameIgnoringCase(static_cast<TMP4AtomName*>(mean)->Value, FreeformNamespace);
}

bool TWUZM4AFiler::IsOwnFreeformNamed(TMP4Atom* AItem, const AnsiString& AName)
{
  AnsiString name;
  // ItemsHold and DeleteFreeform share this test, so the items compared are the same ones a
  // rewrite removes. The "----" id comes first because the other tests make sense for freeform
  // items alone.
  return AItem->ID == idFreeform && IsOwnFreeform(AItem) && GetFreeformName(AItem, name) && SameNameIgnoringCase(name, AName);
}

bool TWUZM4AFiler::GetFreeformName(TMP4Atom* AItem, AnsiString& AName)
{
  AName.clear();
  TMP4Atom* name;
  if (!AItem->Find(idName, name) || !name->Is<TMP4AtomName>())
    return false;
  AName = static_cast<TMP4AtomName*>(name)->Value;
  // An empty name counts as none, so it is never looked up.
  return !AName.empty();
}

String TWUZM4AFiler::ReadItemValue(TMP4Atom* AItem)
{
  if (!AItem->Is<TMP4AtomList>())
    return String();
  auto* list = static_cast<TMP4AtomList*>(AItem);
  // A freeform item takes this way as well, since "mean" and "name" stand beside its "data";
  // children that are not "data" are skipped. Several "data" atoms are joined into one multi-value
  // text.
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
  // The meaning of the bytes depends on the item around them, so the parent's id picks the
  // decoding.
  const TMP4AtomID item = AData->Parent ? AData->Parent->ID : 0;
  // The stored number starts at 1 and the genre list at 0: a stored 18 looks up genre 17.
  if (item == idGnre)
    return TWUZGenres::GetGenreByID(AData->DataGetAsInteger() - 1);
  if (item == idTrkn || item == idDisk)
  {
    // Two unused bytes, then number and total as big-endian words: 00 00 00 03 00 0C gives "3/12".
    // Data shorter than 6 bytes leaves zeros, a total of 0 gives just "3", and two zeros give an
    // empty text.
    uint8_t pair[6] = {};
    if (AData->Data->Size() > 0)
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
  // The rating is the byte at offset 10 of the value, where WriteXtra puts it.
  item->SetPosition(10);
  item->ReadBuffer(&percentage, 1);
  Tag()->SetRating(static_cast<int16_t>(WmaDecodeRating(percentage)));
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace
{
// The "data" types of cover images.
constexpr uint32_t CoverJPEG = 13, CoverPNG = 14, CoverBMP = 27;

// The most room a save leaves behind "moov" for later saves.
constexpr int64_t MaxPadding = 102400;

// Fragments address media by absolute positions of their own: a file with them cannot have
// the data behind "moov" moved.
bool IsFragmentAtom(TMP4AtomID AID)
{
  return AID == MP4AtomID("moof") || AID == MP4AtomID("sidx") || AID == MP4AtomID("mfra");
}
} // namespace

bool TWUZTagsContainerM4A::DataWrite(TStream* AStream)
{
  // The tree is read anew from the stream being saved, because positions and chunk offsets must be
  // those of the file as it is now.
  TWUZM4AContainer* tree;
  if (!CreateContainer(AStream, tree))
    return false;
  TFreeGuard treeGuard(tree);
  auto* writer = New<TWUZM4AWriter>(AStream, this, tree);
  TFreeGuard writerGuard(writer);
  return writer->Write();
}

bool TWUZM4AFiler::Write()
{
  TMP4Atom *mdat, *moov;
  // The media atom is merely required to exist; "moov" has to be a list because tracks and tags
  // are changed inside it.
  if (!Tree->Find(idMdat, mdat) || !Tree->Find(idMoov, moov) || !moov->Is<TMP4AtomList>())
    return false;
  const int64_t moovPosition = moov->Position;

  // The region: "moov" and the unbroken run of "free" atoms behind it. Only the tree is
  // trimmed to it; the other top-level atoms stay in the file as they are.
  const int32_t moovIndex = moov->GetIndex();
  int32_t last = moovIndex;
  // With "moov" at 32 and 10,000 bytes long and a "free" atom of 2,000 behind it, the region runs
  // from 32 to 12,032 and is 12,000 bytes long.
  while (last + 1 < Tree->GetCount() && Tree->GetAtom(last + 1)->ID == MP4AtomID("free"))
    ++last;
  const int64_t regionEnd = Tree->GetAtom(last)->Position + static_cast<int64_t>(Tree->GetAtom(last)->Size);
  const int64_t region = regionEnd - moovPosition;
  // Noted while the atoms are being deleted, as the tree cannot tell any more afterwards. Going
  // down from the end keeps the indexes up to "last" valid.
  bool fragmentsBehind = false;
  for (int32_t i = Tree->GetCount() - 1; i > last; --i)
  {
    fragmentsBehind = fragmentsBehind || IsFragmentAtom(Tree->GetAtom(i)->ID);
    Tree->Delete(i);
  }
  // What remains in the tree is exactly the region, which is what Save has to produce below. The
  // indexes taken above no longer hold after this.
  for (int32_t i = moovIndex - 1; i >= 0; --i)
    Tree->Delete(i);
  if (region > INT32_MAX)
    return false;

  // Comes before the padding is fitted, because the room left over depends on the final size of
  // "moov".
  BuildMoov(moov);
  // A delta of 0 means the new content fills the old region exactly and the media stays where it
  // is. With -500 the region grows by 500 bytes and the offsets behind it rise by 500.
  const int32_t delta = Tree->AdjustPadding(region, MaxPadding);
  // The bytes behind the region move by -delta: so must every offset that points there.
  if (delta != 0 && (fragmentsBehind || !AdjustChunkOffsets(moov, regionEnd, -static_cast<int64_t>(delta))))
    return false;

  // Built completely in memory first. The stream is not changed before the Insert, so each "return
  // false" above leaves the file as it was.
  auto* data = New<TMemoryStream>();
  TFreeGuard dataGuard(data);
  Tree->Save(data);
  TVYRStreamHelper(Stream()).Insert(data, moovPosition, region, Container->OnProgress, Container);
  return true;
}

bool TWUZM4AFiler::AdjustChunkOffsets(TMP4Atom* AMoov, int64_t ARegionEnd, int64_t AShift)
{
  // Changes values in place and never a table's length, so the padding fitted before this call
  // stays right. On false some tables may already be changed, which does no harm because the
  // caller gives up the tree unsaved.
  auto* moov = static_cast<TMP4AtomList*>(AMoov);
  for (int32_t i = 0; i < moov->GetCount(); ++i)
  {
    TMP4Atom* trak = moov->GetAtom(i);
    if (trak->ID != MP4AtomID("trak"))
      continue;
    TMP4Atom* table;
    if (trak->Find({MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl"), MP4AtomID("stco")}, table) && table->Is<TMP4AtomSTCO>())
      for (uint32_t& offset : static_cast<TMP4AtomSTCO*>(table)->Offsets)
      {
        // Media in front of the region does not move. With a region end of 12,032 and a shift of
        // 500, an offset of 40 stays and 12,040 becomes 12,540.
        if (offset < ARegionEnd)
          continue;
        const int64_t moved = offset + AShift;
        // A 32-bit table cannot address media pushed beyond 4 GiB.
        if (moved < 0 || moved > UINT32_MAX)
          return false;
        offset = static_cast<uint32_t>(moved);
      }
    if (trak->Find({MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl"), MP4AtomID("co64")}, table) && table->Is<TMP4AtomRaw>())
    {
      // The 64-bit table is held as raw bytes: 4 bytes of version and flags, a 4-byte count, then
      // 8 bytes for each offset.
      TMemoryStream* content = static_cast<TMP4AtomRaw*>(table)->Data;
      if (content->Size() < 8)
        return false;
      auto* bytes = static_cast<uint8_t*>(content->Memory());
      const int64_t count = GetU32BE(bytes + 4);
      // The count is checked against the bytes really there before the loop writes to them. It
      // comes from 32 bits, so multiplying it by 8 cannot overflow here.
      if (8 + count * 8 > content->Size())
        return false;
      for (int64_t k = 0; k < count; ++k)
      {
        uint8_t* p = bytes + 8 + k * 8;
        const uint64_t offset = (static_cast<uint64_t>(GetU32BE(p)) << 32) | GetU32BE(p + 4);
        if (offset < static_cast<uint64_t>(ARegionEnd))
          continue;
        const int64_t moved = static_cast<int64_t>(offset) + AShift;
        if (moved < 0)
          return false;
        // Written back in big-endian order: b = 0 takes the top byte with a shift of 56, b = 7 the
        // lowest with a shift of 0.
        for (int32_t b = 0; b < 8; ++b)
          p[b] = static_cast<uint8_t>(static_cast<uint64_t>(moved) >> (56 - 8 * b));
      }
    }
  }
  return true;
}

bool TWUZM4AFiler::ChaptersChanged()
{
  TMP4Track* audio = AudioTrack();
  // Without an audio track the file's chapters cannot be read for comparison, so they count as
  // changed.
  if (!audio)
    return true;
  // The file's chapters are read again into the container's list, which then gets the caller's
  // back.
  TJOVChapters* chapters = Container->Chapters();
  auto* wanted = New<TJOVChapters>();
  TFreeGuard wantedGuard(wanted);
  wanted->Assign(chapters);
  // Gives the caller's chapters back on every way out, also when reading raises. The comparison in
  // the return statement is done before this runs.
  TLeaveGuard restore([&] { chapters->Assign(wanted); });
  // ReadChapters appends, so the caller's chapters would otherwise mix with the file's.
  chapters->Clear();
  ReadChapters(audio);
  return !chapters->SameAs(wanted);
}

void TWUZM4AFiler::BuildMoov(TMP4Atom* AMoov)
{
  // Chapters left as the file has them stay in the file's own form: the chapter text track, which
  // players that read only QuickTime chapters use, goes only when the chapters change.
  const bool chapters = Tag()->DeleteTagOnSave() || ChaptersChanged();
  // Runs after ChaptersChanged, which still needs the old chapters in the tree.
  if (chapters)
    RemoveChapters(AMoov);
  if (Tag()->DeleteTagOnSave())
  {
    // Deleting the tag drops the whole "meta" atom along with "Xtra", and the chapters have gone
    // above. Nothing is written in their place.
    AMoov->Delete({idUdta, idMeta});
    AMoov->Delete({idUdta, idXtra});
    return;
  }
  WriteTags(AMoov);
  // Created even when there is no rating to store; WriteXtra removes it again if it ends up empty.
  TMP4Atom* xtra = AMoov->GetOrCreate({idUdta, idXtra});
  if (!xtra->Is<TWUZM4AAtomXtra>())
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  WriteXtra(static_cast<TWUZM4AAtomXtra*>(xtra));
  if (!chapters)
    return;
  TMP4Atom* chpl = AMoov->GetOrCreate({idUdta, idChpl});
  if (!chpl->Is<TMP4AtomCHPL>())
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  WriteChapters(static_cast<TMP4AtomCHPL*>(chpl));
}

void TWUZM4AFiler::RemoveChapters(TMP4Atom* AMoov)
{
  AMoov->Delete({idUdta, idChpl});
  for (int32_t i = Tracks->Count() - 1; i >= 0; --i)
  {
    // A deletion in the inner loop shortens the list this loop walks, so the index is checked
    // against the current count.
    if (i >= Tracks->Count())
      continue;
    TMP4Track* audio = Tracks->Items(i);
    if (audio->TrackType != ttAudio || audio->ChapterTrackID == 0)
      continue;
    const uint32_t reference = audio->ChapterTrackID;
    // Marks the track as done. If a chapter track in front of it is deleted, the audio track moves
    // down one place and is met again: from index 2 to 1 when track 0 goes.
    audio->ChapterTrackID = 0;
    for (int32_t k = Tracks->Count() - 1; k >= 0; --k)
    {
      TMP4Track* chapters = Tracks->Items(k);
      if (chapters->TrackID != reference)
        continue;
      // A reference to an audio track (the track itself included) is no chapter track: the
      // audio is never removed.
      if (chapters->TrackType == ttAudio)
        break;
      // The reference goes together with the track it names, so the audio track does not point to
      // a missing one.
      audio->TrackAtom->Delete({MP4AtomID("tref"), MP4AtomID("chap")});
      chapters->TrackAtom->DeleteSelf();
      // Keeps the track list in step with the tree, whose atom for this track has just been
      // deleted.
      Tracks->Delete(k);
      break;
    }
  }
}

void TWUZM4AFiler::WriteTags(TMP4Atom* AMoov)
{
  TWUZTag* tag = Tag();
  auto* builder = New<TWUZM4ATagsBuilder>(AMoov);
  TFreeGuard guard(builder);
  // The genre does not go through ItemsHold: it is rewritten as text on every save.
  builder->SetGenre(tag->Genre());
  // The flag tells whether the text may hold several values, each to be written as an item of its
  // own.
  const std::pair<TMP4AtomID, std::pair<String, bool>> texts[] = {
      {CopyrightID("alb"), {tag->Album(), true}}, {MP4AtomID("aART"), {tag->AlbumArtist(), true}},
      {CopyrightID("ART"), {tag->Artist(), true}}, {CopyrightID("cmt"), {tag->Comment(), false}},
      {CopyrightID("wrt"), {tag->Composer(), true}}, {MP4AtomID("cprt"), {tag->Copyright(), true}},
      {CopyrightID("lyr"), {tag->Lyrics(), false}}, {CopyrightID("nam"), {tag->Title(), false}},
      {CopyrightID("day"), {tag->Date(), false}}, {MP4AtomID("mood"), {tag->Mood(), false}},
      {MP4AtomID("cat#"), {tag->Catalog(), false}}, {CopyrightID("con"), {tag->Conductor(), true}},
  };
  // The items of a field whose value is the one read from them stay in their form (one item with
  // several "data" atoms, a peak with all its decimals): written anew they would say it otherwise.
  auto* scratch = New<TWUZTagM4A>();
  // ItemsHold uses this tag as a workplace for reading the file's items, which leaves the real tag
  // untouched.
  TFreeGuard scratchGuard(scratch);
  for (const auto& [id, value] : texts)
    if (!ItemsHold(builder->ItemList, scratch, id, AnsiString()))
      builder->AddText(id, value.first, value.second);
  builder->AddPair(idDisk, tag->DiskNumber(), tag->DiskTotal());
  builder->AddPair(idTrkn, tag->TrackNumber(), tag->TrackTotal());
  builder->AddFlag(MP4AtomID("cpil"), tag->PartOfCompilation());
  builder->AddWord(MP4AtomID("tmpo"), tag->BPM());
  const std::pair<const char*, std::pair<String, bool>> customs[] = {
      {"replaygain_album_gain", {tag->AlbumGain(), false}}, {"replaygain_album_peak", {tag->AlbumPeak(), false}},
      {"replaygain_track_gain", {tag->TrackGain(), false}}, {"replaygain_track_peak", {tag->TrackPeak(), false}},
      {"WWW", {tag->Link(), true}}, {"PUBLISHER", {tag->Publisher(), true}}, {"ENCODEDBY", {tag->EncodedBy(), false}},
      {"ISRC", {tag->ISRC(), false}}, {"LYRICIST", {tag->Lyricist(), true}}, {"INITIALKEY", {tag->Key(), false}},
  };
  for (const auto& [name, value] : customs)
    if (!ItemsHold(builder->ItemList, scratch, 0, name))
      builder->AddCustom(name, value.first, value.second);
  if (tag->Rating() > 0)
    builder->AddCustom("Rating", TWUZM4AFieldMap::EncodeRating(tag->Rating()), false);
  else
    builder->DeleteFreeform("Rating");
  // Replaces the whole "covr" item, so the covers kept at reading have to be passed along or they
  // would be lost.
  builder->SetCover(tag->AlbumArt(), static_cast<TWUZTagM4A*>(tag)->KeptCovers());
  // The lyricist lives in the freeform item only.
  builder->DeleteItems(MP4AtomID("lyrt"));
}

bool TWUZM4AFiler::ItemsHold(TMP4AtomList* AItemList, TWUZTag* AScratch, TMP4AtomID AID, const AnsiString& AFreeform)
{
  TWUZTagFieldMapItem* entry;
  // An AID of 0 selects the freeform item by name. A field the map does not know cannot be
  // compared, so false makes the caller write it anew.
  if (AID != 0 ? !FieldMap()->Find(static_cast<int32_t>(AID), entry) : !FieldMap()->Find(AFreeform, entry))
    return false;
  // The items are read as the reader reads them (every field they fill holds text).
  const PPropInfo prop = entry->PropInfo();
  // The scratch tag serves one field after another, so the field is emptied first. If no item
  // matches, it stays empty and equals an empty value in the tag, and nothing is written.
  entry->SetProc()(AScratch, prop, String());
  for (int32_t i = 0; i < AItemList->GetCount(); ++i)
  {
    TMP4Atom* item = AItemList->GetAtom(i);
    if (AID != 0 ? item->ID != AID : !IsOwnFreeformNamed(item, AFreeform))
      continue;
    String value = ReadItemValue(item);
    // Items "A" and "B" of a multi-value field add up to both values; for a single-value field the
    // last item wins.
    if (entry->MultiValue())
      value = TagsAppendValue(entry->GetProc()(AScratch, prop), value);
    entry->SetProc()(AScratch, prop, value);
  }
  // Both sides pass through the same property accessors, so differences in notation that the tag
  // itself does not keep do not count as a change.
  return entry->GetProc()(AScratch, prop) == entry->GetProc()(Tag(), prop);
}

void TWUZM4AFiler::WriteXtra(TWUZM4AAtomXtra* AAtom)
{
  const int32_t rating = Tag()->Rating();
  // Without a rating every item of that name goes, duplicates included, or the next read would
  // bring the old rating back.
  if (rating <= 0)
    AAtom->Items->DeleteByName(SharedUserRating);
  else
  {
    TWUZM4AAtomXtraItem* item;
    if (!AAtom->Items->FindByName(SharedUserRating, item))
      item = AAtom->Items->Add(AnsiString(SharedUserRating));
    // Limited to 0 to 99 before the value is narrowed to one byte.
    const uint8_t percentage = static_cast<uint8_t>(std::clamp(WmaEncodeRating(rating), 0, 99));
    const uint8_t value[18] = {0, 0, 0, 1, 0, 0, 0, 14, 0, 19, percentage, 0, 0, 0, 0, 0, 0, 0};
    // The old value is emptied first, so no bytes of a longer one remain behind the new 18.
    item->Clear();
    item->WriteBuffer(value, sizeof(value));
    item->SetPosition(0);
  }
  // An "Xtra" atom without items is not left in the file. Items of other names keep it alive. The
  // caller must not use AAtom after this.
  if (AAtom->Items->Count() == 0)
    AAtom->DeleteSelf();
}

void TWUZM4AFiler::WriteChapters(TMP4AtomCHPL* AAtom)
{
  TJOVChapters* chapters = Container->Chapters();
  // BuildMoov has just fetched or created the atom; with no chapters to hold, it is taken out
  // again.
  if (chapters->Count() == 0)
  {
    AAtom->DeleteSelf();
    return;
  }
  // Old entries are dropped before the list is added anew. Caption and start are stored; the ends
  // are left to reading.
  AAtom->Clear();
  for (int32_t i = 0; i < chapters->Count(); ++i)
    AAtom->Add(chapters->Items(i)->Caption(), chapters->Items(i)->Start());
}

// ---------------------------------------------------------------------------------------------
// TWUZM4ATagsBuilder

TWUZM4ATagsBuilder::TWUZM4ATagsBuilder(TMP4Atom* AMoov)
{
  TMP4Atom* ilst;
  // "meta" is not simply created along with the path, because a new one needs its handler first;
  // CreateMeta adds that before "ilst" goes in.
  if (!AMoov->Find({idUdta, idMeta, idIlst}, ilst))
  {
    TMP4Atom* udta = AMoov->GetOrCreate({idUdta});
    TMP4Atom* meta;
    if (!udta->Find(idMeta, meta))
      meta = CreateMeta(udta);
    ilst = meta->GetOrCreate({idIlst});
  }
  // Raising here ends the save before the file has been touched, since the insert comes last.
  if (!ilst->Is<TMP4AtomList>())
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  ItemList = static_cast<TMP4AtomList*>(ilst);
}

TMP4AtomList* TWUZM4ATagsBuilder::CreateMeta(TMP4Atom* AUdta)
{
  TMP4Atom* meta = AUdta->Add(idMeta);
  if (!meta->Is<TMP4AtomMeta>())
    throw EMP4InvalidAtomStructure(L"MP4: Invalid State");
  static_cast<TMP4AtomMeta*>(meta)->VersionFlags = 0;
  // The metadata handler: 8 zero bytes, "mdir", "appl", 9 zero bytes.
  const uint8_t handler[25] = {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l'};
  // Added as the first child, so the handler stands in front of the item list the constructor
  // creates next.
  TMP4Atom* hdlr = meta->Add(MP4AtomID("hdlr"));
  static_cast<TMP4AtomRaw*>(hdlr)->Data->WriteBuffer(handler, sizeof(handler));
  return static_cast<TMP4AtomList*>(meta);
}

void TWUZM4ATagsBuilder::DeleteItems(TMP4AtomID AID)
{
  // Backwards, as each deletion shifts the items behind it.
  for (int32_t i = ItemList->GetCount() - 1; i >= 0; --i)
    if (ItemList->GetAtom(i)->ID == AID)
      ItemList->Delete(i);
}

TMP4AtomData* TWUZM4ATagsBuilder::AddItemData(TMP4AtomID AID)
{
  // Makes one new item with one "data" child each time, even if an item with this id exists;
  // callers delete the old ones first.
  TMP4Atom* item = ItemList->Add(AID);
  return static_cast<TMP4AtomData*>(item->Add(idData));
}

void TWUZM4ATagsBuilder::AddText(TMP4AtomID AID, const String& AValue, bool ASeveralValues)
{
  // The old items go before the new are added. Two artists become two items with one "data" atom
  // each, which ReadTags and ItemsHold accept as well.
  DeleteItems(AID);
  TagsEnumValues(AValue, ASeveralValues, [&](const String& AOne) { AddItemData(AID)->DataSetAsUnicodeString(AOne); });
}

void TWUZM4ATagsBuilder::DeleteFreeform(const AnsiString& AName)
{
  // Items of the same name in another namespace are left alone.
  for (int32_t i = ItemList->GetCount() - 1; i >= 0; --i)
    if (TWUZM4AFiler::IsOwnFreeformNamed(ItemList->GetAtom(i), AName))
      ItemList->Delete(i);
}

void TWUZM4ATagsBuilder::AddFreeform(const AnsiString& AName, const UTF8String& AValue)
{
  // "mean" and "name" are what the reader and DeleteFreeform recognise the item by; the value is
  // stored as UTF-8.
  TMP4Atom* item = ItemList->Add(idFreeform);
  static_cast<TMP4AtomName*>(item->Add(MP4AtomID("mean")))->Value = FreeformNamespace;
  static_cast<TMP4AtomName*>(item->Add(idName))->Value = AName;
  static_cast<TMP4AtomData*>(item->Add(idData))->DataSetAsAnsiString(AValue);
}

void TWUZM4ATagsBuilder::AddCustom(const AnsiString& AName, const String& AValue, bool ASeveralValues)
{
  DeleteFreeform(AName);
  TagsEnumValues(AValue, ASeveralValues, [&](const String& AOne) { AddFreeform(AName, StringToUTF8(AOne)); });
}

void TWUZM4ATagsBuilder::SetGenre(const String& AValue)
{
  DeleteItems(CopyrightID("gen"));
  // The numeric genre has to go too, or the next read would find the old genre beside the new
  // text.
  DeleteItems(idGnre);
  AddText(CopyrightID("gen"), AValue, true);
}

void TWUZM4ATagsBuilder::AddPair(TMP4AtomID AID, const String& ANumber, const String& ATotal)
{
  // Text that is no number counts as 0, and 70000 is cut to 65535, the most a 16-bit word holds.
  const int32_t number = std::clamp(StrToIntDef(vyTrim(ANumber), 0), 0, 0xFFFF);
  const int32_t total = std::clamp(StrToIntDef(vyTrim(ATotal), 0), 0, 0xFFFF);
  DeleteItems(AID);
  // With neither number nor total the item stays deleted instead of being written as zeros.
  if (number <= 0 && total <= 0)
    return;
  // "3" and "12" become 00 00 00 03 00 0C 00 00, the layout DecodeItemData reads.
  const uint8_t pair[8] = {0, 0, static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total), 0, 0};
  AddItemData(AID)->DataSetAs(0, pair, sizeof(pair));
}

void TWUZM4ATagsBuilder::AddFlag(TMP4AtomID AID, bool AFlag)
{
  DeleteItems(AID);
  // A cleared flag is stored as the absence of the item, not as a 0.
  if (AFlag)
    AddItemData(AID)->DataSetAsByte(1);
}

void TWUZM4ATagsBuilder::AddWord(TMP4AtomID AID, int32_t AValue)
{
  DeleteItems(AID);
  // A value of 0 means not set and leaves no item behind.
  if (AValue != 0)
    AddItemData(AID)->DataSetAsWord(static_cast<uint16_t>(AValue));
}

uint32_t TWUZM4ATagsBuilder::GetCoverDataType(IVYRDataContainer* AImage)
{
  // An image whose format is not recognised, or is neither PNG nor BMP, is labelled as JPEG.
  TVYRImageFormatClass format = TVYRImageFormatRepository::GetFormat(AImage);
  const String mime = format ? format->MimeType() : String();
  if (mime == L"image/png")
    return CoverPNG;
  if (mime == L"image/bmp")
    return CoverBMP;
  return CoverJPEG;
}

void TWUZM4ATagsBuilder::SetCover(IVYRDataContainer* AAlbumArt, const std::vector<TWUZTagM4A::TCover>& AKeptCovers)
{
  DeleteItems(idCovr);
  TMP4Atom* item = nullptr;
  // The first image creates the "covr" item and remembers it; each later one adds a further "data"
  // atom to that same item.
  auto add = [&](uint32_t AType, const void* ABytes, int32_t ACount)
  {
    TMP4AtomData* data = item ? static_cast<TMP4AtomData*>(item->Add(idData)) : AddItemData(idCovr);
    item = data->Parent;
    data->DataSetAs(AType, ABytes, ACount);
  };
  // The album art goes first because ReadTags takes the first image as the album art. Without it,
  // the first kept cover takes that place at the next read.
  if (AAlbumArt && AAlbumArt->GetDataSize() > 0)
    add(GetCoverDataType(AAlbumArt), AAlbumArt->GetDataPtr(), AAlbumArt->GetDataSize());
  for (const TWUZTagM4A::TCover& cover : AKeptCovers)
    add(cover.DataType, cover.Bytes.data(), static_cast<int32_t>(cover.Bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void WUZ_FileFormats_M4A_Initialization()
{
  // Makes the container known to the tags manager, along with the name "M4A" that the tag's
  // constructor sets.
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerM4A>());
  TagsManager()->RegisterTag(L"M4A");
}

void WUZ_FileFormats_M4A_Finalization()
{
  TWUZTagFieldMap::FreeInstance(M4AFieldMapInstance);
}
