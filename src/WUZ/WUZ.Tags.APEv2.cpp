#include "WUZ.Tags.APEv2.h"

#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"
#include "WUZ.Tags.ID3v1.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

VYR_IMPLEMENT_CLASS_F(TWUZTagAPEv2, TWUZTag, &PlainFactory<TWUZTagAPEv2>)
VYR_IMPLEMENT_CLASS_F(TWUZTagAPEv2FieldMap, TWUZTagFieldMap, &PlainFactory<TWUZTagAPEv2FieldMap>)
VYR_IMPLEMENT_CLASS(TWUZTagAPEv2Filer, TWUZTagMappedFiler)
VYR_IMPLEMENT_CLASS(TWUZTagAPEv2Reader, TWUZTagAPEv2Filer)
VYR_IMPLEMENT_CLASS(TWUZTagAPEv2Writer, TWUZTagAPEv2Filer)

namespace
{

std::atomic<TWUZTagFieldMap*> FieldMapInstance{nullptr};

const char CoverArtFront[] = "Cover Art (Front)";
// Texts from this length on are not taken into the record.
constexpr uint32_t MaxTextItemSize = 65535;

bool SameKey(const AnsiString& A, const AnsiString& B)
{
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The bytes up to the next zero byte, which is passed over; false when none comes before ALimit.
bool ReadZeroEnded(TStream* AStream, int64_t ALimit, AnsiString& AText)
{
  AText.clear();
  char buffer[256];
  for (;;)
  {
    const int64_t position = AStream->Position();
    const int64_t left = ALimit - position;
    if (left <= 0)
      return false;
    const int32_t count = AStream->Read(buffer, static_cast<int32_t>(std::min<int64_t>(left, sizeof(buffer))));
    if (count <= 0)
      return false;
    const char* zero = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(count)));
    if (zero)
    {
      AText.append(buffer, static_cast<size_t>(zero - buffer));
      AStream->SetPosition(position + (zero - buffer) + 1);
      return true;
    }
    AText.append(buffer, static_cast<size_t>(count));
  }
}

RawByteString ReadBytes(TStream* AStream, uint32_t ASize)
{
  RawByteString result(ASize, '\0');
  if (ASize > 0)
    AStream->ReadBuffer(result.data(), static_cast<int32_t>(ASize));
  return result;
}

template <class T>
void PutLE(RawByteString& ATarget, T AValue)
{
  for (size_t i = 0; i < sizeof(T); ++i)
    ATarget.push_back(static_cast<char>((static_cast<uint64_t>(AValue) >> (8 * i)) & 0xFF));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2FieldMap

TWUZTagAPEv2FieldMap* TWUZTagAPEv2FieldMap::Instance()
{
  return BindInstance<TWUZTagAPEv2FieldMap>(FieldMapInstance);
}

void TWUZTagAPEv2FieldMap::Initialize()
{
  TWUZTagFieldMap::Initialize();
  struct TEntry
  {
    const char* Key;
    const wchar_t* Property;
    bool MultiValue;
  };
  static constexpr TEntry Keys[] = {
      {"ALBUM", L"Album", true}, {"ALBUM ARTIST", L"AlbumArtist", true}, {"ARTIST", L"Artist", true},
      {"BPM", L"BPM", false}, {"COMMENT", L"Comment", false}, {"COMPILATION", L"PartOfCompilation", false},
      {"COMPOSER", L"Composer", true}, {"CONDUCTOR", L"Conductor", false}, {"COPYRIGHT", L"Copyright", true},
      {"YEAR", L"Date", false}, {"DISC", L"Disk", false}, {"DiscNumber", L"Disk", false},
      {"ENCODEDBY", L"EncodedBy", true}, {"GENRE", L"Genre", true}, {"INITIALKEY", L"Key", false},
      {"LYRICS", L"Lyrics", false}, {"LYRICIST", L"Lyricist", true}, {"MOOD", L"Mood", true},
      {"Publisher", L"Publisher", true}, {"RATING", L"Rating", false}, {"TITLE", L"Title", false},
      {"TRACK", L"Track", false}, {"LABELNO", L"Catalog", false}, {"ISRC", L"ISRC", false},
      {"URL", L"Link", true},
  };
  for (const TEntry& entry : Keys)
    Add(AnsiString(entry.Key), entry.Property, entry.MultiValue);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2Filer

TWUZTagAPEv2Filer::TWUZTagAPEv2Filer(TWUZTagAPEv2* ATag, TStream* AStream)
    : TWUZTagMappedFiler(ATag, AStream), FAPETag(ATag)
{
}

TWUZTagFieldMap* TWUZTagAPEv2Filer::BindTagFieldMapInstance()
{
  return TWUZTagAPEv2FieldMap::Instance();
}

String TWUZTagAPEv2Filer::DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*)
{
  String result = AValue;
  std::replace(result.begin(), result.end(), L'\0', L';');
  return result;
}

String TWUZTagAPEv2Filer::EncodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*)
{
  String result = AValue;
  std::replace(result.begin(), result.end(), L';', L'\0');
  return result;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2Reader

void TWUZTagAPEv2Reader::Read()
{
  SetTagSize(0);
  TStream* stream = Stream();
  TAPEv2Footer footer;
  if (!TWUZTagAPEv2::FindFooter(stream, footer) || footer.TagSize == 0)
    return;
  SetTagSize(footer.TagSize);
  const int64_t end = stream->Size() - TWUZTagID3v1::GetTagSize(stream);
  // Items end where the footer starts.
  const int64_t limit = end - static_cast<int64_t>(sizeof(footer));
  stream->SetPosition(end - footer.TagSize);
  const uint32_t count = static_cast<uint32_t>(footer.ItemCount);
  try
  {
    // Every item takes at least nine bytes, so a count beyond the tag ends at its limit.
    for (uint32_t i = 0; i < count; ++i)
      if (!ReadItem(limit))
        break;
  }
  catch (const Exception&)
  {
    // A short read: the items read so far stay.
  }
}

bool TWUZTagAPEv2Reader::ReadItem(int64_t ALimit)
{
  TStream* stream = Stream();
  uint32_t header[2];
  if (ALimit - stream->Position() < static_cast<int64_t>(sizeof(header)) + 1 ||
      stream->Read(header, sizeof(header)) != static_cast<int32_t>(sizeof(header)))
    return false;
  const uint32_t size = header[0];
  const uint32_t flags = header[1];
  AnsiString key;
  if (!ReadZeroEnded(stream, ALimit, key))
    return false;
  const int64_t valueStart = stream->Position();
  if (static_cast<int64_t>(size) > ALimit - valueStart)
    return false;
  if (flags & APEv2ItemBinary)
  {
    if (SameKey(key, CoverArtFront) && !FAPETag->AlbumArt())
    {
      AnsiString description;
      int64_t picture = -1;
      if (ReadZeroEnded(stream, valueStart + size, description))
        picture = static_cast<int64_t>(size) - static_cast<int64_t>(description.size()) - 1;
      if (picture > 0)
      {
        TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(stream, static_cast<int32_t>(picture)));
        FAPETag->SetAlbumArt(container.Get());
      }
      else
        FAPETag->ClearAlbumArt();
    }
    else
      FAPETag->KeptItems().push_back({flags, key, ReadBytes(stream, size)});
  }
  else if (size < MaxTextItemSize)
    SetFieldValue(key, ReadBytes(stream, size));
  else
    FAPETag->KeptItems().push_back({flags, key, ReadBytes(stream, size)});
  stream->SetPosition(valueStart + size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2Writer

void TWUZTagAPEv2Writer::Write()
{
  TStream* stream = Stream();
  TAPEv2Footer footer;
  const bool found = TWUZTagAPEv2::FindFooter(stream, footer);
  const int64_t oldSize = found ? TWUZTagAPEv2::GetTagSizeWithHeader(stream) : 0;
  const bool deleting = Tag()->DeleteTagOnSave();
  if (oldSize == 0 && deleting)
    return;

  TMemoryStream* tag = New<TMemoryStream>();
  TFreeGuard tagGuard(tag);
  if (!deleting)
    BuildTag(tag, found ? static_cast<uint32_t>(footer.Flags) : 0);

  const int64_t tailSize = TWUZTagID3v1::GetTagSize(stream);
  const int64_t end = stream->Size() - tailSize;
  TMemoryStream* tail = New<TMemoryStream>();
  TFreeGuard tailGuard(tail);
  if (tailSize > 0)
    StreamCopy(tail, stream, end, tailSize);

  stream->SetSize(end - oldSize);
  stream->Seek(0, soEnd);
  if (tag->Size() > 0)
    StreamCopy(stream, tag, 0, tag->Size());
  if (tailSize > 0)
    StreamCopy(stream, tail, 0, tailSize);
  SetTagSize(static_cast<int32_t>(tag->Size()));
}

void TWUZTagAPEv2Writer::BuildTag(TStream* ATarget, uint32_t AFlags)
{
  RawByteString items;
  uint32_t count = 0;
  std::vector<AnsiString> keys;
  auto put = [&](uint32_t AItemFlags, const AnsiString& AKey, const RawByteString& AValue) {
    if (AValue.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw EWUZError(L"The APEv2 tag is too large");
    PutLE<uint32_t>(items, static_cast<uint32_t>(AValue.size()));
    PutLE<uint32_t>(items, AItemFlags);
    items.append(AKey);
    items.push_back('\0');
    items.append(AValue);
    keys.push_back(AKey);
    ++count;
  };
  EnumValues([&](const AnsiString& AName, const RawByteString& AValue) { put(0, AName, AValue); }, false);
  if (IVYRDataContainer* art = Tag()->AlbumArt())
  {
    String filter, ext;
    AnsiString description = CoverArtFront;
    if (TVYRImageFormatRepository::GetDialogFilter(art, filter, ext))
      description += vyStringToUtf8(ext);
    RawByteString value = description;
    value.push_back('\0');
    TMemoryStream* data = art->LockData();
    TLeaveGuard unlock([&] { art->UnlockData(); });
    value.append(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
    put(APEv2ItemBinary, CoverArtFront, value);
  }
  for (const TWUZTagAPEv2::TKeptItem& item : FAPETag->KeptItems())
    if (std::none_of(keys.begin(), keys.end(), [&](const AnsiString& AKey) { return SameKey(AKey, item.Key); }))
      put(item.Flags, item.Key, item.Value);

  const uint64_t tagSize = items.size() + sizeof(TAPEv2Footer);
  if (tagSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw EWUZError(L"The APEv2 tag is too large");
  TAPEv2Footer footer;
  std::memset(&footer, 0, sizeof(footer));
  std::memcpy(footer.ID, "APETAGEX", 8);
  footer.Version = 2000;
  footer.TagSize = static_cast<int32_t>(tagSize);
  footer.ItemCount = static_cast<int32_t>(count);
  // No header is written, and these 32 bytes are the footer.
  footer.Flags = static_cast<int32_t>(AFlags & ~(APEv2HasHeader | APEv2IsHeader));
  ATarget->WriteBuffer(items.data(), static_cast<int32_t>(items.size()));
  ATarget->WriteBuffer(&footer, sizeof(footer));
}

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2

TWUZTagAPEv2::TWUZTagAPEv2()
{
  SetTagName(L"APE");
  SetAttributes(TWUZTagAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt});
}

TWUZTagAPEv2::TWUZTagAPEv2(TStream* AStream) : TWUZTagAPEv2()
{
  Read(AStream);
}

void TWUZTagAPEv2::Read(TStream* AStream)
{
  FKeptItems.clear();
  TWUZTagAPEv2Reader* reader = New<TWUZTagAPEv2Reader>(this, AStream);
  TFreeGuard guard(reader);
  reader->Read();
}

void TWUZTagAPEv2::Write(TStream* AStream)
{
  TWUZTagAPEv2Writer* writer = New<TWUZTagAPEv2Writer>(this, AStream);
  TFreeGuard guard(writer);
  writer->Write();
}

void TWUZTagAPEv2::DeleteFromStream(TStream* AStream)
{
  TWUZTagAPEv2* tag = New<TWUZTagAPEv2>();
  TFreeGuard guard(tag);
  tag->SetDeleteTagOnSave(true);
  tag->Write(AStream);
}

bool TWUZTagAPEv2::FindFooter(TStream* AStream, TAPEv2Footer& AFooter)
{
  std::memset(&AFooter, 0, sizeof(AFooter));
  const int64_t end = AStream->Size() - TWUZTagID3v1::GetTagSize(AStream);
  if (end <= static_cast<int64_t>(sizeof(AFooter)))
    return true;
  TAPEv2Footer footer;
  AStream->SetPosition(end - static_cast<int64_t>(sizeof(footer)));
  if (AStream->Read(&footer, sizeof(footer)) != static_cast<int32_t>(sizeof(footer)) ||
      std::memcmp(footer.ID, "APETAGEX", 8) != 0)
    return false;
  if (footer.TagSize < static_cast<int32_t>(sizeof(footer)) || footer.TagSize > end)
    return false;
  AFooter = footer;
  return true;
}

int32_t TWUZTagAPEv2::GetTagSize(TStream* AStream)
{
  TAPEv2Footer footer;
  return FindFooter(AStream, footer) ? footer.TagSize : 0;
}

int64_t TWUZTagAPEv2::GetTagSizeWithHeader(TStream* AStream)
{
  TAPEv2Footer footer;
  if (!FindFooter(AStream, footer) || footer.TagSize == 0)
    return 0;
  const int64_t end = AStream->Size() - TWUZTagID3v1::GetTagSize(AStream);
  return footer.TagSize + HeaderSize(AStream, footer, end);
}

int64_t TWUZTagAPEv2::HeaderSize(TStream* AStream, const TAPEv2Footer& AFooter, int64_t AEnd)
{
  const int64_t itemsStart = AEnd - AFooter.TagSize;
  if (!(static_cast<uint32_t>(AFooter.Flags) & APEv2HasHeader) || itemsStart < static_cast<int64_t>(sizeof(AFooter)))
    return 0;
  char id[8];
  AStream->SetPosition(itemsStart - static_cast<int64_t>(sizeof(AFooter)));
  if (AStream->Read(id, sizeof(id)) != static_cast<int32_t>(sizeof(id)) || std::memcmp(id, "APETAGEX", 8) != 0)
    return 0;
  return sizeof(AFooter);
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsTail

TWUZTagsTail::TWUZTagsTail(TStream* AStream, int64_t AFrom) : FStream(AStream)
{
  const int64_t size = AStream->Size();
  FStart = std::max(AFrom, size - TWUZTagID3v1::GetTagSize(AStream) - TWUZTagAPEv2::GetTagSizeWithHeader(AStream));
  FData = New<TMemoryStream>();
  TFreeGuard guard(FData);
  StreamCopy(FData, AStream, FStart, size - FStart);
  guard.Release();
}

TWUZTagsTail::~TWUZTagsTail()
{
  FData->Free();
}

void TWUZTagsTail::Restore() const
{
  FStream->SetSize(FStart);
  FStream->Seek(0, soEnd);
  StreamCopy(FStream, FData, 0, FData->Size());
}

// ---------------------------------------------------------------------------------------------
// Start-up

void WUZ_Tags_APEv2_Initialization()
{
  TagsManager()->RegisterTag(L"APE");
}

void WUZ_Tags_APEv2_Finalization()
{
  TWUZTagFieldMap::FreeInstance(FieldMapInstance);
}
