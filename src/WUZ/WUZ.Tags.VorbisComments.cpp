/*
 * Reads a Vorbis comment list into a tag and writes it back with as little change as possible. The
 * tag's Read makes a reader that sends each field by its name to a mapped property, the pictures
 * or a custom field; Write makes a writer that puts them out again. Both live for one call and
 * share their state through the tag: kept fields, kept pictures and texts as read. These are tied
 * to the property values noted once a list is complete, so a later save can tell an untouched
 * value from a changed one.
 */
#include "WUZ.Tags.VorbisComments.h"

#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

VYR_IMPLEMENT_CLASS_F(TWUZTagVorbisComments, TWUZTag, &PlainFactory<TWUZTagVorbisComments>)
VYR_IMPLEMENT_CLASS_F(TWUZTagVorbisCommentsFieldMap, TWUZTagFieldMap, &PlainFactory<TWUZTagVorbisCommentsFieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagVorbisCommentsFiler, TWUZTagMappedFiler)
VYR_IMPLEMENT_CLASS(TWUZTagVorbisCommentsReader, TWUZTagVorbisCommentsFiler)
VYR_IMPLEMENT_CLASS(TWUZTagVorbisCommentsWriter, TWUZTagVorbisCommentsFiler)

namespace
{

// Instance hands this slot to BindInstance, and the module's finalization frees the map through
// it.
std::atomic<TWUZTagFieldMap*> VorbisCommentsFieldMapInstance{nullptr};

const char PictureFieldName[] = "METADATA_BLOCK_PICTURE";
const char CoverArtFieldName[] = "CoverArt";

// Folds the letters A to Z only, so the result does not depend on a locale and bytes above ASCII
// must match exactly. B must end with a zero; the length test comes first because the loop indexes
// both texts by B's length.
bool SameName(const AnsiString& A, const char* B)
{
  const size_t length = std::strlen(B);
  if (A.size() != length)
    return false;
  for (size_t i = 0; i < length; ++i)
  {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(A[i]) != lower(B[i]))
      return false;
  }
  return true;
}

// The bytes of a data container.
RawByteString ContainerBytes(IVYRDataContainer* AData)
{
  // The return value is built before the guard's destructor runs, so the bytes are copied while
  // the data is still locked.
  TMemoryStream* data = AData->LockData();
  TLeaveGuard unlock([&] { AData->UnlockData(); });
  return RawByteString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
}

String GetRating(TWUZTag* ATag, PPropInfo)
{
  return TWUZTagVorbisComments::EncodeRating(ATag->Rating());
}

// DecodeRating caps its result at the int16_t range, so the narrowing here loses nothing.
void SetRating(TWUZTag* ATag, PPropInfo, const String& AValue)
{
  ATag->SetRating(static_cast<int16_t>(TWUZTagVorbisComments::DecodeRating(AValue)));
}

void WriteUInt32BE(TStream* AStream, uint32_t AValue)
{
  // Shifting the bytes out fixes their order whatever the byte order of the machine.
  const uint8_t bytes[4] = {static_cast<uint8_t>(AValue >> 24), static_cast<uint8_t>(AValue >> 16),
      static_cast<uint8_t>(AValue >> 8), static_cast<uint8_t>(AValue)};
  AStream->WriteBuffer(bytes, 4);
}

uint32_t ReadUInt32BE(TStream* AStream)
{
  uint8_t bytes[4];
  AStream->ReadBuffer(bytes, 4);
  // Each byte is widened first: a plain uint8_t would be promoted to a signed int, and a high bit
  // shifted by 24 would not fit it.
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisCommentsFieldMap

TWUZTagVorbisCommentsFieldMap* TWUZTagVorbisCommentsFieldMap::Instance()
{
  return BindInstance<TWUZTagVorbisCommentsFieldMap>(VorbisCommentsFieldMapInstance);
}

void TWUZTagVorbisCommentsFieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  AddVorbisFields();
}

void TWUZTagVorbisCommentsFieldMap::AddVorbisFields()
{
  // Several names may lead to one property, such as Date and Year. For a single-valued property
  // ReadMapped settles which of them fills it; MultiValue entries skip that choice.
  struct TEntry
  {
    const char* Name;
    const wchar_t* Property;
    bool MultiValue;
  };
  static constexpr TEntry Names[] = {
      {"Album", L"Album", true}, {"AlbumArtist", L"AlbumArtist", true}, {"Album Artist", L"AlbumArtist", true},
      {"Artist", L"Artist", true}, {"BPM", L"BPM", false}, {"LABELNO", L"Catalog", false},
      {"Comment", L"Comment", false}, {"Compilation", L"PartOfCompilation", false},
      {"Composer", L"Composer", true}, {"CONDUCTOR", L"Conductor", false}, {"Copyright", L"Copyright", true},
      {"Date", L"Date", false}, {"Year", L"Date", false}, {"Description", L"Comment", false},
      {"DiscNumber", L"DiskNumber", false}, {"TotalDiscs", L"DiskTotal", false}, {"DISCTOTAL", L"DiskTotal", false},
      {"EncodedBy", L"EncodedBy", true}, {"Genre", L"Genre", true}, {"ISRC", L"ISRC", false},
      {"Lyricist", L"Lyricist", true}, {"Lyrics", L"Lyrics", false}, {"Mood", L"Mood", true},
      {"Organization", L"Publisher", true}, {"Title", L"Title", false}, {"TrackNumber", L"TrackNumber", false},
      {"TotalTracks", L"TrackTotal", false}, {"TRACKTOTAL", L"TrackTotal", false}, {"Url", L"Link", true},
      {"UNSYNCEDLYRICS", L"Lyrics", false},
  };
  for (const TEntry& entry : Names)
    Add(AnsiString(entry.Name), entry.Property, entry.MultiValue);
  // The rating needs its own accessors because the text counts 20 per star while the tag holds
  // stars: 4 stars are read and written through them as "80".
  Add(AnsiString("Rating"), L"Rating", false, &GetRating, &SetRating);
  Add(AnsiString("INITIALKEY"), L"Key", false);
  Add(AnsiString("KEY"), L"Key", false);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisCommentsFiler

TWUZTagVorbisCommentsFiler::TWUZTagVorbisCommentsFiler(TWUZTagVorbisComments* ATag, TStream* AStream)
    : TWUZTagMappedFiler(ATag, AStream), FVorbisTag(ATag)
{
}

TWUZTagFieldMap* TWUZTagVorbisCommentsFiler::BindTagFieldMapInstance()
{
  return TWUZTagVorbisCommentsFieldMap::Instance();
}

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisCommentsReader

AnsiString TWUZTagVorbisCommentsReader::ReadString(TStream* AStream, int64_t ALimit)
{
  // The four bytes land in the integer unchanged, which gives the list's little-endian length on a
  // little-endian machine.
  uint32_t length = 0;
  const int64_t start = AStream->Position();
  if (ALimit - start < 4 || AStream->Read(&length, 4) != 4)
  {
    // Going back to the start is a signal to Read: an empty field still moves the stream four
    // bytes on, a missing length moves it not at all.
    AStream->SetPosition(start);
    return AnsiString();
  }
  const int64_t textStart = start + 4;
  AnsiString result;
  // A large field (a picture) is held against the stream's real end as well, so a limit beyond
  // the data never makes the reader allocate more than the data holds.
  if (length > 0 && static_cast<int64_t>(length) <= ALimit - textStart &&
      (length <= 0x10000 || static_cast<int64_t>(length) <= AStream->Size() - textStart))
  {
    result.resize(length);
    const int32_t count = AStream->Read(result.data(), static_cast<int32_t>(length));
    // A short read leaves the text with the bytes that really came; a negative count is taken as
    // none.
    result.resize(static_cast<size_t>(std::max(count, 0)));
  }
  // The jump is made for a refused length too. With a limit of 100, a text starting at 40 and a
  // length of 500, the position becomes 540, so the caller finds less than four bytes left and its
  // loop ends.
  AStream->SetPosition(textStart + length);
  return result;
}

void TWUZTagVorbisCommentsReader::Read(int64_t ALimit)
{
  TStream* stream = Stream();
  const int64_t start = stream->Position();
  // Short reads are checked as they come: the stream's size is not asked (a system call for a
  // file).
  const int64_t limit = ALimit;
  // Kept fields of an earlier list already have their Stood value; remembering the count lets the
  // loop below fill in those of this list alone.
  const size_t keptBefore = FVorbisTag->FKeptFields.size();
  FVorbisTag->FVendorString = ReadString(stream, limit);
  uint32_t count = 0;
  if (limit - stream->Position() >= 4 && stream->Read(&count, 4) == 4)
  {
    // Every field takes four bytes at least, so a count beyond the data ends at the limit.
    for (uint32_t i = 0; i < count && limit - stream->Position() >= 4; ++i)
    {
      const int64_t before = stream->Position();
      AnsiString text = ReadString(stream, limit);
      if (stream->Position() == before)
        break; // the data ended before the limit
      if (!text.empty())
        ReadField(text);
    }
  }
  // A kept field stands beside the value its field holds now, after the whole list.
  for (size_t i = keptBefore; i < FVorbisTag->FKeptFields.size(); ++i)
    FVorbisTag->FKeptFields[i].Stood = TWUZTagFieldMap::DefaultGetProc(Tag(), FVorbisTag->FKeptFields[i].Prop);
  // This has to wait for the end of the list, since a later field may still change a property an
  // earlier one filled.
  NoteReadTexts();
  // A refused length can leave the position beyond the limit, so the smaller of the two counts,
  // brought into the int32_t range.
  SetTagSize(static_cast<int32_t>(std::clamp<int64_t>(std::min(stream->Position(), limit) - start, 0, INT32_MAX)));
}

void TWUZTagVorbisCommentsReader::ReadField(const AnsiString& AText)
{
  // The first "=" splits the text, so "COMMENT=a=b" has the value "a=b". A text without one is
  // dropped.
  const size_t equals = AText.find('=');
  if (equals == AnsiString::npos)
    return;
  const AnsiString name = AText.substr(0, equals);
  const AnsiString value = AText.substr(equals + 1);
  TWUZTagFieldMapItem* item;
  if (FieldMap()->Find(name, item))
    ReadMapped(item, name, value);
  else if (SameName(name, PictureFieldName))
    ReadPicture(value);
  else if (SameName(name, CoverArtFieldName))
  {
    // This field holds the base64 of the picture itself, with no block around it. A value that
    // does not decode, or decodes to nothing, stays as a custom field so that its text is not
    // lost.
    auto* data = New<TMemoryStream>();
    TFreeGuard dataGuard(data);
    if (!TVYRMimecode::Decode(value, data) || data->Size() == 0)
    {
      SetFieldValue(name, value);
      return;
    }
    TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>(data));
    if (!FVorbisTag->FAlbumArtField.empty())
      FVorbisTag->FKeptPictures.push_back(FVorbisTag->FAlbumArtField);
    // An empty text here tells the writer that no stored block belongs to the album art, so it
    // encodes a new one. The text of the art being replaced has to join the kept pictures first.
    FVorbisTag->FAlbumArtField.clear();
    FVorbisTag->SetAlbumArt(art.Get());
  }
  else
    SetFieldValue(name, value);
}

// If the writer uses DATE, then YEAR=1999 followed by DATE=1999-05-01 first fills the property
// with 1999, then keeps YEAR and lets DATE fill it. In the other order DATE stays and YEAR is kept
// at once. Either way both texts survive.
void TWUZTagVorbisCommentsReader::ReadMapped(TWUZTagFieldMapItem* AItem, const AnsiString& AName, const AnsiString& AValue)
{
  if (AItem->MultiValue())
  {
    // Such a field may hold several values, so a second name causes no conflict and nothing is
    // noted in FFilled.
    SetFieldValue(AItem, AValue);
    return;
  }
  const PPropInfo prop = AItem->PropInfo();
  auto filled = std::find_if(FFilled.begin(), FFilled.end(), [&](const TFilled& AFilled) { return AFilled.Prop == prop; });
  if (filled == FFilled.end() || filled->Item == AItem)
  {
    // The first value of the field, or the same name again (its last value stands).
    if (filled == FFilled.end())
      FFilled.push_back({prop, AItem, AName, AValue});
    else
      filled->Value = AValue;
    SetFieldValue(AItem, AValue);
    return;
  }
  // A second name of the field: neither value is lost. The name the writer uses fills the record;
  // the other value rides along under its own name.
  TWUZTagFieldMapItem* writer;
  auto keep = [&](const AnsiString& AKeptName, const AnsiString& AKeptValue) {
    // Stood is left empty for now; Read fills it in when the whole list is through, as the
    // property may still change.
    FVorbisTag->FKeptFields.push_back({AKeptName, AKeptValue, prop, String()});
  };
  if (FieldMap()->FindWriter(prop, writer) && writer == AItem)
  {
    // The old name and value must be kept before the record of what filled the property is
    // overwritten.
    keep(filled->Name, filled->Value);
    *filled = {prop, AItem, AName, AValue};
    SetFieldValue(AItem, AValue);
  }
  else
    keep(AName, AValue);
}

// Notes the texts a save would otherwise rewrite in another form. Rating=4 gives 4 stars, which
// the property shows as "80"; both mean the same, so "4" is stored beside "80" and an untouched
// rating goes back as "4".
void TWUZTagVorbisCommentsReader::NoteReadTexts()
{
  std::vector<TWUZTagVorbisComments::TReadText>& texts = FVorbisTag->FReadTexts;
  for (const TFilled& filled : FFilled)
  {
    // A text of this list replaces one an earlier list filled the field with.
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                    [&](const TWUZTagVorbisComments::TReadText& AText) { return AText.Prop == filled.Prop; }),
        texts.end());
    String stood = filled.Item->GetProc()(Tag(), filled.Prop);
    // Nothing is noted for an empty property, for a text that plain encoding gives back anyway, or
    // for one that says more than the property shows.
    if (stood.empty() || TWUZTagMappedFiler::EncodeValue(stood, filled.Item) == filled.Value ||
        !SaysOnlyTheValue(filled.Item, filled.Value, stood))
      continue;
    texts.push_back({filled.Prop, filled.Value, std::move(stood)});
  }
}

// Sets the text as read on one scratch tag and the property's value on another, then compares the
// two. A difference means the text carries something the value does not, so it must not stand in
// for that value later.
bool TWUZTagVorbisCommentsReader::SaysOnlyTheValue(TWUZTagFieldMapItem* AItem, const AnsiString& AText, const String& AValue)
{
  auto* asRead = New<TWUZTagVorbisComments>();
  TFreeGuard asReadGuard(asRead);
  auto* asValue = New<TWUZTagVorbisComments>();
  TFreeGuard asValueGuard(asValue);
  AItem->SetProc()(asRead, AItem->PropInfo(), DecodeValue(AText, AItem));
  AItem->SetProc()(asValue, AItem->PropInfo(), AValue);
  if (AItem->GetProc()(asRead, AItem->PropInfo()) != AItem->GetProc()(asValue, AItem->PropInfo()))
    return false;
  // A setter may touch more than its own property, so every string field of the two records is
  // compared as well.
  for (int32_t field = 0; field < TJOVCustomFileInfo::FieldCount; ++field)
    if (asRead->GetString(field) != asValue->GetString(field))
      return false;
  return true;
}

void TWUZTagVorbisCommentsReader::ReadPicture(const AnsiString& AValue)
{
  TWUZAlbumArtType type = aatUnknown;
  TComPtr<IVYRDataContainer> art = TWUZTagVorbisPicture::DecodeMime(AValue, type);
  // The first picture that decodes is taken, and a later front cover replaces it. With a back
  // cover before a front cover, the front becomes the album art and the back's text joins the kept
  // pictures; in the other order the back is kept straight away.
  if (art && (!FVorbisTag->AlbumArt() || type == aatCoverFront))
  {
    if (!FVorbisTag->FAlbumArtField.empty())
      FVorbisTag->FKeptPictures.push_back(FVorbisTag->FAlbumArtField);
    FVorbisTag->SetAlbumArt(art.Get());
    FVorbisTag->FAlbumArtField = AValue;
  }
  else
    // Not taken (another picture, or one this library cannot show), but the file's own: it
    // goes back as it came.
    FVorbisTag->FKeptPictures.push_back(AValue);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisCommentsWriter

void TWUZTagVorbisCommentsWriter::Write()
{
  TStream* stream = Stream();
  AnsiString vendor = FVorbisTag->VendorString();
  if (vendor.empty())
    vendor = FVorbisTag->GetDefaultVendor();
  const uint32_t vendorLength = static_cast<uint32_t>(vendor.size());
  stream->WriteBuffer(&vendorLength, 4);
  if (vendorLength > 0)
    stream->WriteBuffer(vendor.data(), vendorLength);
  FFieldCount = 0;
  // The number of fields is known only after they are written, so a zero holds its place and is
  // overwritten below. This needs a stream that can move back.
  const int64_t countPosition = stream->Position();
  const uint32_t zero = 0;
  stream->WriteBuffer(&zero, 4);
  // Leaving here keeps the zero as the final count, which makes a valid empty list.
  if (Tag()->DeleteTagOnSave())
    return;
  WriteFields();
  const int64_t end = stream->Position();
  stream->SetPosition(countPosition);
  const uint32_t count = static_cast<uint32_t>(FFieldCount);
  stream->WriteBuffer(&count, 4);
  // The stream must stand behind the list again, as ConstructOggPacket appends a byte right after
  // it.
  stream->SetPosition(end);
}

void TWUZTagVorbisCommentsWriter::WriteFields()
{
  EnumValues([this](const AnsiString& AName, const RawByteString& AValue) { WriteField(AName, AValue); }, true);
  WriteKeptFields();
  WriteAlbumArtField();
}

void TWUZTagVorbisCommentsWriter::WriteKeptFields()
{
  // The value is fetched with the same getter the reader used for Stood, so the two texts can be
  // compared. A kept YEAR=1999 is dropped once the date has been changed to 2005.
  for (const TWUZTagVorbisComments::TKeptField& kept : FVorbisTag->KeptFields())
    if (TWUZTagFieldMap::DefaultGetProc(Tag(), kept.Prop) == kept.Stood)
    {
      WriteField(kept.Name, kept.Value);
      FKeptWritten.push_back(kept.Name);
    }
}

// Has an answer only after WriteKeptFields has run; before that the list of names is empty.
bool TWUZTagVorbisCommentsWriter::KeptFieldWritten(const char* AName) const
{
  return std::any_of(FKeptWritten.begin(), FKeptWritten.end(), [&](const AnsiString& AKept) { return SameName(AKept, AName); });
}

void TWUZTagVorbisCommentsWriter::WriteAlbumArtField()
{
  // The kept pictures go first: a reader takes the last front cover, and a kept one behind the
  // album art would hide the picture just saved.
  for (const AnsiString& value : FVorbisTag->KeptPictures())
    WriteField(PictureFieldName, value);
  if (IVYRDataContainer* art = Tag()->AlbumArt())
  {
    // The picture as the file held it (its description, size and colours with it) while it is the
    // same picture.
    const AnsiString& own = FVorbisTag->FAlbumArtField;
    TWUZAlbumArtType type;
    // The stored block is decoded again and its content compared with the present art, so art
    // replaced since reading fails the test and is encoded anew below.
    if (!own.empty())
      if (TComPtr<IVYRDataContainer> read = TWUZTagVorbisPicture::DecodeMime(own, type);
          vyCompare(read.Get(), art))
      {
        WriteField(PictureFieldName, own);
        return;
      }
    // Art without bytes gives an empty text, and then no picture field is written.
    TMemoryStream* text = TWUZTagVorbisPicture::EncodeToMime(art);
    TFreeGuard textGuard(text);
    if (text->Size() > 0)
      WriteField(PictureFieldName,
          RawByteString(static_cast<const char*>(text->Memory()), static_cast<size_t>(text->Size())));
  }
}

// Gives back the text as read while the property still shows the value noted with it. A rating
// read as "4" and noted as "80" is written as "4"; changed to 3 stars it shows "60", finds no
// match and is encoded normally.
RawByteString TWUZTagVorbisCommentsWriter::EncodeValue(const String& AValue, TWUZTagFieldMapItem* AItem)
{
  if (!AItem->MultiValue())
    for (const TWUZTagVorbisComments::TReadText& text : FVorbisTag->ReadTexts())
      if (text.Prop == AItem->PropInfo() && text.Stood == AValue)
        return text.Value;
  return TWUZTagVorbisCommentsFiler::EncodeValue(AValue, AItem);
}

void TWUZTagVorbisCommentsWriter::WriteField(const AnsiString& AName, const RawByteString& AValue)
{
  // The sum is made in 64 bits so that it cannot wrap before the check; the 1 is for the "=". The
  // bound is that of int32_t because ReadString passes the length on in that type.
  const uint64_t length = static_cast<uint64_t>(AName.size()) + AValue.size() + 1;
  if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw EWUZError(L"The Vorbis comment field is too large");
  TStream* stream = Stream();
  const uint32_t length32 = static_cast<uint32_t>(length);
  stream->WriteBuffer(&length32, 4);
  if (!AName.empty())
    stream->WriteBuffer(AName.data(), static_cast<int64_t>(AName.size()));
  stream->WriteBuffer("=", 1);
  if (!AValue.empty())
    stream->WriteBuffer(AValue.data(), static_cast<int64_t>(AValue.size()));
  // Write stores this number as the list's count, so any field written by another way than this
  // method would be missing from it.
  ++FFieldCount;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisComments

TWUZTagVorbisComments::TWUZTagVorbisComments()
{
  SetTagName(L"Vorbis");
  SetAttributes(TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoCueSheet, atoAlbumArt});
}

TWUZTagVorbisComments::TWUZTagVorbisComments(TStream* AStream) : TWUZTagVorbisComments()
{
  // The stream is only set aside, because a virtual call made in a constructor would not reach a
  // derived class's CreateReader.
  FPendingStream = AStream;
}

void TWUZTagVorbisComments::AfterConstruction()
{
  TWUZTag::AfterConstruction();
  TStream* stream = FPendingStream;
  // Cleared before reading, so the tag keeps no pointer to a stream it does not own, even when
  // Read throws.
  FPendingStream = nullptr;
  if (stream)
    Read(stream);
}

AnsiString TWUZTagVorbisComments::GetDefaultVendor()
{
  return AnsiString();
}

void TWUZTagVorbisComments::Read(TStream* AStream)
{
  Read(AStream, AStream->Size() - AStream->Position());
}

void TWUZTagVorbisComments::Read(TStream* AStream, int64_t ASize)
{
  // Like the fields, the pictures of a second list join those read before.
  TWUZTagVorbisCommentsReader* reader = CreateReader(AStream);
  TFreeGuard guard(reader);
  // A negative size counts as 0: the limit is then the position itself, no byte is read and the
  // vendor string becomes empty.
  reader->Read(AStream->Position() + std::max<int64_t>(ASize, 0));
}

void TWUZTagVorbisComments::Write(TStream* AStream)
{
  TWUZTagVorbisCommentsWriter* writer = CreateWriter(AStream);
  TFreeGuard guard(writer);
  writer->Write();
}

TWUZTagVorbisCommentsReader* TWUZTagVorbisComments::CreateReader(TStream* AStream)
{
  return New<TWUZTagVorbisCommentsReader>(this, AStream);
}

TWUZTagVorbisCommentsWriter* TWUZTagVorbisComments::CreateWriter(TStream* AStream)
{
  return New<TWUZTagVorbisCommentsWriter>(this, AStream);
}

TMemoryStream* TWUZTagVorbisComments::ConstructOggPacket(const AnsiString& APrefix)
{
  auto* result = New<TMemoryStream>();
  // The guard owns the stream until Release, so an exception while writing frees it instead of
  // leaking it.
  TFreeGuard guard(result);
  if (!APrefix.empty())
    result->WriteBuffer(APrefix.data(), static_cast<int64_t>(APrefix.size()));
  Write(result);
  const uint8_t framing = 1;
  result->WriteBuffer(&framing, 1);
  // Callers get the packet ready to be read from its first byte.
  result->SetPosition(0);
  return static_cast<TMemoryStream*>(guard.Release());
}

String TWUZTagVorbisComments::EncodeRating(int32_t AStars)
{
  // The stars are widened before multiplying, so a large number cannot overflow 32 bits.
  return AStars <= 0 ? String() : IntToStr(static_cast<int64_t>(AStars) * 20);
}

int32_t TWUZTagVorbisComments::DecodeRating(const String& AValue)
{
  int32_t value = 0;
  if (!TryStrToInt(vyTrim(AValue), value))
    return 0;
  // Small numbers are stars already: "5" means five stars, while "6" falls through to the division
  // and gives 0.
  if (value >= 1 && value <= 5)
    return value;
  // Halves go to the even neighbour: 50 is 2, 70 and 90 are 4.
  const int32_t sign = value < 0 ? -1 : 1;
  // Negated in 64 bits, since the lowest int32_t has no positive counterpart in its own type.
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  int64_t stars = magnitude / 20;
  // For 30 the quotient is 1 and the rest 10; 1 is odd, so it becomes 2. For 10 the quotient 0 is
  // even and stays 0, while 31 has a rest of 11 and goes up to 2.
  const int64_t rest = magnitude % 20;
  if (rest > 10 || (rest == 10 && (stars & 1)))
    ++stars;
  // The cap keeps the result within int16_t, which SetRating relies on for its cast.
  return static_cast<int32_t>(std::min<int64_t>(stars, std::numeric_limits<int16_t>::max())) * sign;
}

void TWUZTagVorbisComments::DoAssign(TJOVCustomFileInfo* ASource)
{
  TWUZTag::DoAssign(ASource);
  // A null source or another kind of tag gets no further than the base class's copy. The kept
  // fields and read texts travel with the values they were noted against, so saving the copy can
  // make the same comparisons.
  if (ASource && ASource->InheritsFrom(TWUZTagVorbisComments::StaticClass()))
  {
    auto* source = static_cast<TWUZTagVorbisComments*>(ASource);
    FVendorString = source->FVendorString;
    FKeptPictures = source->FKeptPictures;
    FKeptFields = source->FKeptFields;
    FReadTexts = source->FReadTexts;
    FAlbumArtField = source->FAlbumArtField;
  }
}

// The vendor string is not cleared, so a list written afterwards still carries it.
void TWUZTagVorbisComments::ClearData()
{
  TWUZTag::ClearData();
  FKeptPictures.clear();
  FKeptFields.clear();
  FReadTexts.clear();
  FAlbumArtField.clear();
}

// ---------------------------------------------------------------------------------------------
// TWUZTagVorbisPicture

AnsiString TWUZTagVorbisPicture::ReadString(TStream* AStream)
{
  const uint32_t length = ReadUInt32BE(AStream);
  // Checked before the text is allocated, as a damaged length could ask for up to 4 GB. Decode
  // catches the exception and reports no picture.
  if (length > static_cast<uint32_t>(MaxStringLength))
    throw EReadError(L"The picture block holds a text of %d bytes", {static_cast<int64_t>(length)});
  AnsiString result(length, '\0');
  if (length > 0)
    AStream->ReadBuffer(result.data(), static_cast<int32_t>(length));
  return result;
}

void TWUZTagVorbisPicture::ValidateImageType(const AnsiString& ADescription, TWUZAlbumArtType& AType)
{
  // A type the block states itself wins; the description is consulted only when there is none.
  if (AType != aatUnknown)
    return;
  if (SameName(ADescription, "Front"))
    AType = aatCoverFront;
  else if (SameName(ADescription, "Back"))
    AType = aatCoverBack;
  else if (SameName(ADescription, "Leaflet"))
    AType = aatLeafletPage;
}

bool TWUZTagVorbisPicture::Decode(TStream* AStream, int64_t ABlockSize, TWUZAlbumArtType& AType, TStream* ATarget)
{
  try
  {
    const int64_t start = AStream->Position();
    const int64_t end = start + std::max<int64_t>(ABlockSize, 0);
    const uint32_t type = ReadUInt32BE(AStream);
    // A number above the last known type becomes unknown, which lets the description decide in
    // ValidateImageType.
    AType = type <= aatPublisherLogo ? static_cast<TWUZAlbumArtType>(type) : aatUnknown;
    ReadString(AStream); // the MIME type: the picture's own bytes tell its format
    const AnsiString description = ReadString(AStream);
    ValidateImageType(description, AType);
    // Skips width, height, colour depth and colour count, four bytes each.
    AStream->Seek(16, soCurrent);
    const uint32_t length = ReadUInt32BE(AStream);
    // The data must fit what is left of the block. If the texts already ran past its end, the
    // remainder is negative and every length is refused.
    if (length == 0 || static_cast<int64_t>(length) > end - AStream->Position() ||
        length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
      return false;
    ATarget->SetSize(length);
    ATarget->SetPosition(0);
    StreamCopy(ATarget, AStream, length);
    // The target is left at its start, so the caller can read the picture without moving it.
    ATarget->SetPosition(0);
    return true;
  }
  catch (const Exception&)
  {
    // A damaged block is no picture.
    return false;
  }
}

TComPtr<IVYRDataContainer> TWUZTagVorbisPicture::Decode(TStream* AStream, int64_t ABlockSize, TWUZAlbumArtType& AType)
{
  TComPtr<IVYRDataContainer> result(New<TVYRDataContainer>());
  TMemoryStream* data = result->LockData();
  bool decoded;
  {
    // The inner scope ends the lock before the container is handed on. After a failure the
    // container may be partly filled, so an empty pointer is returned in its place.
    TLeaveGuard unlock([&] { result->UnlockData(); });
    decoded = Decode(AStream, ABlockSize, AType, data);
  }
  return decoded ? result : TComPtr<IVYRDataContainer>();
}

TComPtr<IVYRDataContainer> TWUZTagVorbisPicture::DecodeMime(const AnsiString& AText, TWUZAlbumArtType& AType)
{
  auto* block = New<TMemoryStream>();
  TFreeGuard guard(block);
  if (!TVYRMimecode::Decode(AText, block))
    return TComPtr<IVYRDataContainer>();
  return Decode(block, block->Size(), AType);
}

void TWUZTagVorbisPicture::Encode(TStream* AStream, const void* ABytes, int32_t ACount, const AnsiString& AMimeType)
{
  // Writing nothing here leaves EncodeToMime with an empty block.
  if (ACount <= 0)
    return;
  const AnsiString mime = SameName(AMimeType, "image/jpg") ? AnsiString("image/jpeg") : AMimeType;
  WriteUInt32BE(AStream, aatCoverFront);
  WriteUInt32BE(AStream, static_cast<uint32_t>(mime.size()));
  if (!mime.empty())
    AStream->WriteBuffer(mime.data(), static_cast<int64_t>(mime.size()));
  // The picture is not examined for its size and colours; the zeros keep each number in its place,
  // so the data length stays where Decode expects it.
  for (int i = 0; i < 5; ++i)
    WriteUInt32BE(AStream, 0); // description length, width, height, colour depth, colour count
  WriteUInt32BE(AStream, static_cast<uint32_t>(ACount));
  AStream->WriteBuffer(ABytes, ACount);
}

TMemoryStream* TWUZTagVorbisPicture::EncodeToMime(IVYRDataContainer* AData)
{
  auto* block = New<TMemoryStream>();
  TFreeGuard blockGuard(block);
  // A null container leaves the block empty, as one without bytes does.
  if (AData)
  {
    const String mime = TVYRImageFormatRepository::GetMimeType(AData);
    const RawByteString bytes = ContainerBytes(AData);
    // MIME types are plain ASCII, so copying them character by character into the narrow text
    // loses nothing.
    Encode(block, bytes.data(), static_cast<int32_t>(bytes.size()), AnsiString(mime.begin(), mime.end()));
  }
  return TVYRMimecode::Encode(block->Memory(), static_cast<int32_t>(block->Size()));
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_Tags_VorbisComments_Initialization()
{
  // The name must match the one the tag's constructor sets with SetTagName.
  TagsManager()->RegisterTag(L"Vorbis");
}

void WUZ_Tags_VorbisComments_Finalization()
{
  // Readers hold pointers to items of this map, so none may still be in use when it is freed.
  TWUZTagFieldMap::FreeInstance(VorbisCommentsFieldMapInstance);
}
