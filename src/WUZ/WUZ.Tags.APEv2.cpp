/*
 * Measures, reads, rewrites and removes the APEv2 tag at the end of a stream, in front of an
 * optional ID3v1 block. FindTail turns the end of the stream into a layout, and the reader and the
 * writer both take their offsets from it, so the stream must not change between measuring and use.
 * The reader sends short texts through the field map into the record and leaves the rest, with the
 * details of the front cover, in the tag object. That state links a read to a later save: the
 * writer merges the record's values, the cover and the kept items, then replaces the old bytes.
 * TWUZTagsTail holds a copy of the end bytes with which a save can be undone.
 */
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

// Filled through Instance and released by WUZ_Tags_APEv2_Finalization.
std::atomic<TWUZTagFieldMap*> APEv2FieldMapInstance{nullptr};

const char CoverArtFront[] = "Cover Art (Front)";
// Texts from this length on are not taken into the record.
constexpr uint32_t MaxTextItemSize = 65535;

bool SameKey(const AnsiString& A, const AnsiString& B)
{
  // The lengths are compared first, so std::equal cannot run past the end of B. Only A to Z are
  // folded ('A' 65 becomes 'a' 97); every other byte must match exactly, whatever the locale.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// One item of a tag's items held in memory.
struct TItemView
{
  // Counts the bytes of the value only, not the eight bytes of the head or the key.
  uint32_t Size;
  uint32_t Flags;
  AnsiString Key;
  // Points into the buffer the item was taken from, so a view is valid only while that buffer
  // lives unchanged.
  const char* Value;
};

// The item at AAt, which moves behind it; false when the item does not end inside the items
// (its head, its key's zero byte or its value), which ends the list.
bool NextItem(const RawByteString& AItems, size_t& AAt, TItemView& AItem)
{
  // The position is tested before the subtraction because the unsigned difference would wrap. Nine
  // bytes are the least an item takes: 4 for the size, 4 for the flags and 1 for the zero byte of
  // an empty key.
  const size_t limit = AItems.size();
  // The size and flags, and at least the key's zero byte.
  if (AAt > limit || limit - AAt < 9)
    return false;
  const char* head = AItems.data() + AAt;
  // Copied rather than read through a pointer, since an item can begin at an address not aligned
  // for a 32-bit number.
  std::memcpy(&AItem.Size, head, 4);
  std::memcpy(&AItem.Flags, head + 4, 4);
  const char* key = head + 8;
  const auto* zero = static_cast<const char*>(std::memchr(key, 0, limit - AAt - 8));
  if (!zero)
    return false;
  const size_t valueStart = static_cast<size_t>(zero + 1 - AItems.data());
  // The size comes from the file, so it is compared with the bytes left; adding it to valueStart
  // first could overflow where size_t has 32 bits.
  if (AItem.Size > limit - valueStart)
    return false;
  AItem.Key.assign(key, static_cast<size_t>(zero - key));
  AItem.Value = zero + 1;
  // For the key DISC with the value 1/2 the position moves by 8 + 5 + 3 = 16 bytes.
  AAt = valueStart + AItem.Size;
  return true;
}

// A footer without a header is taken only when its items, walked one by one, end exactly where
// it starts: a damaged tag size or count then shows as items that do not fit.
bool ItemsEndAtFooter(const RawByteString& AItems, uint32_t ACount)
{
  // Both the count and the bytes must agree: a count of 2 over three items stops short of the end
  // and fails, a count of 4 runs out of items and fails. No items and a count of 0 pass.
  size_t at = 0;
  TItemView item;
  for (uint32_t i = 0; i < ACount; ++i)
    if (!NextItem(AItems, at, item))
      return false;
  return at == AItems.size();
}

template <class T>
void PutLE(RawByteString& ATarget, T AValue)
{
  // The lowest byte goes first whatever the machine's own order: a 32-bit 2000 (0x7D0) becomes D0
  // 07 00 00.
  for (size_t i = 0; i < sizeof(T); ++i)
    ATarget.push_back(static_cast<char>((static_cast<uint64_t>(AValue) >> (8 * i)) & 0xFF));
}

// The bytes of the items of the layout's tag: those the layout walked, or read at once.
RawByteString ItemsOf(TStream* AStream, const TWUZTagsTailLayout& ALayout)
{
  const TAPEv2Footer& footer = ALayout.APEv2Footer;
  // The layout of a stream too short for a tag says found with a zeroed footer, so the tag size is
  // tested too; without that the subtraction of the footer's size below would wrap.
  if (!ALayout.APEv2Found || footer.TagSize == 0)
    return RawByteString();
  if (ALayout.APEv2ItemsRead)
    return ALayout.APEv2Items;
  // In a stream of 1000 bytes with a 128-byte ID3v1 block the items end at 1000 - 128 - 32 = 840.
  // A tag size of 232 then means 200 bytes of items, read from 640.
  const int64_t itemsEnd = AStream->Size() - ALayout.ID3v1.Size() - static_cast<int64_t>(sizeof(TAPEv2Footer));
  RawByteString items(static_cast<size_t>(footer.TagSize) - sizeof(TAPEv2Footer), '\0');
  AStream->SetPosition(itemsEnd - static_cast<int64_t>(items.size()));
  // A short read shrinks the buffer to the bytes received, and a negative result counts as none,
  // so NextItem never walks over the zero filling.
  items.resize(static_cast<size_t>(std::max(AStream->Read(items.data(), static_cast<int32_t>(items.size())), 0)));
  return items;
}

// A value of the UTF-8 text kind (not binary, not an external locator).
bool IsTextItem(uint32_t AFlags)
{
  // The lowest flag bit lies outside the mask and does not matter here: flags of 1 are still a
  // text.
  return (AFlags & APEv2ItemKindMask) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2FieldMap

TWUZTagAPEv2FieldMap* TWUZTagAPEv2FieldMap::Instance()
{
  return BindInstance<TWUZTagAPEv2FieldMap>(APEv2FieldMapInstance);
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
  // DISC and DiscNumber share one property, which is why the reader has to tell a field's own key
  // from another name of it. Only fields whose last column is false are set aside there.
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

// Works on the decoded text, where a separator is a single zero character: Rock, zero, Pop becomes
// "Rock;Pop".
String TWUZTagAPEv2Filer::DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*)
{
  String result = AValue;
  std::replace(result.begin(), result.end(), L'\0', L';');
  return result;
}

// The reverse of DecodeValuesSeparator. Each semicolon becomes a zero character, so "Rock;Pop" is
// stored as two values.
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
  Read(TWUZTagAPEv2::FindTail(Stream()));
}

void TWUZTagAPEv2Reader::Read(const TWUZTagsTailLayout& ALayout)
{
  // Set first, so that a stream without a tag does not leave the size of an earlier read.
  SetTagSize(0);
  const TAPEv2Footer& footer = ALayout.APEv2Footer;
  if (!ALayout.APEv2Found || footer.TagSize == 0)
    return;
  SetTagSize(footer.TagSize);
  // The items are read at once and taken apart in memory.
  const RawByteString items = ItemsOf(Stream(), ALayout);
  // Every item takes at least nine bytes, so a count beyond the tag ends at its limit. A text
  // under another name of a single-valued field (DiscNumber for DISC) waits until the field's
  // own name has been read, whatever the order of the items.
  const uint32_t count = static_cast<uint32_t>(footer.ItemCount);
  size_t at = 0;
  TItemView item;
  // The views point into items, which therefore has to outlive the second loop.
  std::vector<std::pair<TItemView, TWUZTagFieldMapItem*>> otherNames;
  for (uint32_t i = 0; i < count && NextItem(items, at, item); ++i)
  {
    // An item waits only when it is a text short enough for the record, its key is in the map, the
    // field takes one value, and the map names another key as the one the field is written under.
    TWUZTagFieldMapItem *field, *writer;
    if (IsTextItem(item.Flags) && item.Size < MaxTextItemSize && FieldMap()->Find(item.Key, field) &&
        !field->MultiValue() && !(FieldMap()->FindWriter(field->PropInfo(), writer) && writer == field))
      otherNames.emplace_back(item, field);
    else
      ReadItem(item.Flags, item.Key, item.Value, item.Size);
  }
  // With DISC 1 and DiscNumber 2 the field holds 1, and DiscNumber is kept together with that 1.
  // Without DISC the field takes the 2. A value equal to the field's is neither set nor kept.
  for (const auto& [other, field] : otherNames)
  {
    const RawByteString value(other.Value, other.Size);
    // Asked anew for each item, because an earlier one in this loop may have just filled the
    // field.
    const String current = field->GetProc()(Tag(), field->PropInfo());
    if (current.empty())
      SetFieldValue(field, value);
    else if (DecodeValue(value, field) != current)
      FAPETag->KeptItems().push_back({other.Flags, other.Key, value, true, current});
  }
}

void TWUZTagAPEv2Reader::ReadItem(uint32_t AFlags, const AnsiString& AKey, const char* AValue, uint32_t ASize)
{
  // Only one front cover becomes the album art. When album art is already set, a further cover
  // item falls through to the kept items, since its binary kind rules out the text branch.
  if ((AFlags & APEv2ItemKindMask) == APEv2ItemBinary && SameKey(AKey, CoverArtFront) && !FAPETag->AlbumArt())
  {
    // The description up to its zero byte, then the picture.
    const auto* zero = static_cast<const char*>(std::memchr(AValue, 0, ASize));
    // With 20 bytes and the zero byte at offset 5, the picture takes 20 - 5 - 1 = 14 bytes. A
    // missing zero byte gives -1 and a description with nothing behind it gives 0; neither yields
    // a picture.
    const int64_t picture = zero ? static_cast<int64_t>(ASize) - (zero - AValue) - 1 : -1;
    if (picture > 0)
    {
      TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>());
      {
        // The inner block ends the lock before the container is handed to the tag.
        TMemoryStream* data = container->LockData();
        TLeaveGuard unlock([&] { container->UnlockData(); });
        data->WriteBuffer(zero + 1, picture);
      }
      FAPETag->SetAlbumArt(container.Get());
      // The stored value includes the zero byte, so it is not empty even when the description is.
      // BuildTag relies on this to see that a cover was read.
      FAPETag->FCoverItem = {AFlags, AKey, RawByteString(AValue, static_cast<size_t>(zero + 1 - AValue))};
      FAPETag->FCoverSize = picture;
      // Size and digest let a save recognise the unchanged picture without a second copy of it.
      FAPETag->FCoverDigest = TagsDataDigest(zero + 1, static_cast<size_t>(picture));
    }
    else
      FAPETag->ClearAlbumArt();
  }
  else if (IsTextItem(AFlags) && ASize < MaxTextItemSize)
    SetFieldValue(AKey, RawByteString(AValue, ASize));
  else
    // Binary items, external locators and long texts are no texts the record can hold: they
    // stay as they are, kind and all.
    FAPETag->KeptItems().push_back({AFlags, AKey, RawByteString(AValue, ASize)});
}

// ---------------------------------------------------------------------------------------------
// TWUZTagAPEv2Writer

void TWUZTagAPEv2Writer::Write()
{
  Write(TWUZTagAPEv2::FindTail(Stream()));
}

void TWUZTagAPEv2Writer::Write(const TWUZTagsTailLayout& ALayout)
{
  TStream* stream = Stream();
  const int64_t oldSize = ALayout.APEv2Found ? ALayout.APEv2SizeWithHeader() : 0;
  const bool deleting = Tag()->DeleteTagOnSave();
  // This stands in front of the test for damage: a damaged footer counts as no tag, so a delete
  // leaves the stream untouched and raises nothing.
  if (oldSize == 0 && deleting)
  {
    SetTagSize(0);
    return;
  }
  if (ALayout.APEv2Damaged)
    throw EWUZError(L"The APEv2 tag at the end of the file is damaged");

  TMemoryStream* tag = New<TMemoryStream>();
  TFreeGuard tagGuard(tag);
  if (!deleting)
    BuildTag(tag, ALayout.APEv2Footer);

  // The ID3v1 block lies behind the old tag and is lost when the stream is cut, so it is copied
  // out first.
  const int64_t tailSize = ALayout.ID3v1.Size();
  const int64_t end = stream->Size() - tailSize;
  TMemoryStream* tail = New<TMemoryStream>();
  TFreeGuard tailGuard(tail);
  if (tailSize > 0)
    StreamCopy(tail, stream, end, tailSize);

  // In a stream of 1000 bytes with a 128-byte ID3v1 block and an old tag of 232 bytes plus a
  // 32-byte header, the cut is at 1000 - 128 - 264 = 608. A new tag of 300 bytes then gives 608 +
  // 300 + 128 = 1036. When deleting, the new tag is empty and only the ID3v1 block follows.
  stream->SetSize(end - oldSize);
  stream->Seek(0, soEnd);
  if (tag->Size() > 0)
    StreamCopy(stream, tag, 0, tag->Size());
  if (tailSize > 0)
    StreamCopy(stream, tail, 0, tailSize);
  SetTagSize(static_cast<int32_t>(tag->Size()));
}

void TWUZTagAPEv2Writer::BuildTag(TStream* ATarget, const TAPEv2Footer& AFound)
{
  // The order decides which item wins: the record's values and the cover go in first, and kept
  // items are added only where they do not clash with those. Flags of 0 mark the values as UTF-8
  // text.
  std::vector<TWUZTagAPEv2::TKeptItem> items;
  EnumValues([&](const AnsiString& AName, const RawByteString& AValue) { items.push_back({0, AName, AValue}); }, false);
  if (IVYRDataContainer* art = Tag()->AlbumArt())
  {
    // The cover read keeps its item's key, flags and description while it is the album art.
    const TWUZTagAPEv2::TKeptItem& read = FAPETag->CoverItem();
    // The empty value has to be tested, because ClearData and Read reset the cover item but not
    // its size and digest. The digest is computed only when the sizes agree.
    const bool same = !read.Value.empty() && FAPETag->FCoverSize == art->GetDataSize() &&
                      FAPETag->FCoverDigest == TagsDataDigest(art->GetDataPtr(), static_cast<size_t>(art->GetDataSize()));
    RawByteString value;
    if (same)
      value = read.Value;
    else
    {
      // A new picture gets a new description: the key's text, followed by the extension when the
      // image format is recognised.
      String filter, ext;
      AnsiString description = CoverArtFront;
      if (TVYRImageFormatRepository::GetDialogFilter(art, filter, ext))
        description += vyStringToUtf8(ext);
      value = description;
      value.push_back('\0');
    }
    TMemoryStream* data = art->LockData();
    TLeaveGuard unlock([&] { art->UnlockData(); });
    value.append(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()));
    items.push_back({same ? read.Flags : APEv2ItemBinary, same ? read.Key : AnsiString(CoverArtFront), std::move(value)});
  }
  // Taken before kept items are added, so these are compared with the record's items only, and two
  // kept items of one key both stay. It is a count rather than an iterator because push_back can
  // move the vector's storage.
  const size_t written = items.size();
  for (const TWUZTagAPEv2::TKeptItem& item : FAPETag->KeptItems())
  {
    if (std::any_of(items.begin(), items.begin() + static_cast<ptrdiff_t>(written),
            [&](const TWUZTagAPEv2::TKeptItem& AItem) { return SameKey(AItem.Key, item.Key); }))
      continue;
    // Another name of a field stays only while the field holds the value it was read beside.
    TWUZTagFieldMapItem* field;
    // If the field was read as 1 beside a DiscNumber of 2 and now holds 3, or nothing, DiscNumber
    // is left out; otherwise it would contradict the new value.
    if (item.BesideField &&
        (!FieldMap()->Find(item.Key, field) || field->GetProc()(Tag(), field->PropInfo()) != item.FieldValue))
      continue;
    items.push_back(item);
  }
  // No header is written, and these 32 bytes are the footer.
  const RawByteString tag = TWUZTagAPEv2::BuildItems(items, AFound, false);
  // A record with nothing to write still produces a tag, made of the 32-byte footer alone.
  ATarget->WriteBuffer(tag.data(), static_cast<int64_t>(tag.size()));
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

void TWUZTagAPEv2::ClearData()
{
  TWUZTag::ClearData();
  FKeptItems.clear();
  FCoverItem = {0, AnsiString(), RawByteString()};
}

void TWUZTagAPEv2::Read(TStream* AStream)
{
  Read(AStream, FindTail(AStream));
}

void TWUZTagAPEv2::Read(TStream* AStream, const TWUZTagsTailLayout& ALayout)
{
  // The reader appends to the kept items, so a second read into the same tag would otherwise hold
  // them twice.
  FKeptItems.clear();
  FCoverItem = {0, AnsiString(), RawByteString()};
  TWUZTagAPEv2Reader* reader = New<TWUZTagAPEv2Reader>(this, AStream);
  TFreeGuard guard(reader);
  reader->Read(ALayout);
}

void TWUZTagAPEv2::Write(TStream* AStream)
{
  Write(AStream, FindTail(AStream));
}

void TWUZTagAPEv2::Write(TStream* AStream, const TWUZTagsTailLayout& ALayout)
{
  TWUZTagAPEv2Writer* writer = New<TWUZTagAPEv2Writer>(this, AStream);
  TFreeGuard guard(writer);
  writer->Write(ALayout);
}

void TWUZTagAPEv2::DeleteFromStream(TStream* AStream)
{
  // An empty tag is enough, since a delete needs only the flag and the layout that Write measures
  // for itself.
  TWUZTagAPEv2* tag = New<TWUZTagAPEv2>();
  TFreeGuard guard(tag);
  tag->SetDeleteTagOnSave(true);
  tag->Write(AStream);
}

// Bypasses the record: no field map, no length limit and no special case for the cover. The values
// are copied, so the result does not depend on the items buffer.
std::vector<TWUZTagAPEv2::TKeptItem> TWUZTagAPEv2::ReadItems(TStream* AStream, const TWUZTagsTailLayout& ALayout)
{
  std::vector<TKeptItem> result;
  const RawByteString items = ItemsOf(AStream, ALayout);
  const uint32_t count = static_cast<uint32_t>(ALayout.APEv2Footer.ItemCount);
  size_t at = 0;
  TItemView item;
  for (uint32_t i = 0; i < count && NextItem(items, at, item); ++i)
    result.push_back({item.Flags, item.Key, RawByteString(item.Value, item.Size)});
  return result;
}

RawByteString TWUZTagAPEv2::BuildItems(const std::vector<TKeptItem>& AItems, const TAPEv2Footer& AFooter, bool AHeader)
{
  RawByteString items;
  for (const TKeptItem& item : AItems)
  {
    // Each value and the sum so far are checked before the size is narrowed to 32 bits. The exact
    // check, with the last item and the footer counted, follows the loop.
    if (item.Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw EWUZError(L"The APEv2 tag is too large");
    PutLE<uint32_t>(items, static_cast<uint32_t>(item.Value.size()));
    PutLE<uint32_t>(items, item.Flags);
    items.append(item.Key);
    items.push_back('\0');
    items.append(item.Value);
  }
  // A header is left out of this number: 200 bytes of items give a tag size of 232, although the
  // result with a header has 264 bytes.
  const uint64_t tagSize = items.size() + sizeof(TAPEv2Footer);
  if (tagSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw EWUZError(L"The APEv2 tag is too large");
  TAPEv2Footer footer;
  std::memset(&footer, 0, sizeof(footer));
  std::memcpy(footer.ID, "APETAGEX", 8);
  footer.Version = 2000;
  footer.TagSize = static_cast<int32_t>(tagSize);
  footer.ItemCount = static_cast<int32_t>(AItems.size());
  // The footer passed in may come from a tag with a header, so both header bits are cleared before
  // AHeader decides.
  uint32_t flags = static_cast<uint32_t>(AFooter.Flags) & ~(APEv2HasHeader | APEv2IsHeader);
  if (AHeader)
    flags |= APEv2HasHeader;
  footer.Flags = static_cast<int32_t>(flags);
  std::memcpy(footer.Reserved, AFooter.Reserved, sizeof(footer.Reserved));
  RawByteString result;
  if (AHeader)
  {
    // The header repeats the footer, tag size and item count included, and differs only in the
    // flag that marks it as the header.
    TAPEv2Footer header = footer;
    header.Flags = static_cast<int32_t>(flags | APEv2IsHeader);
    result.append(reinterpret_cast<const char*>(&header), sizeof(header));
  }
  result += items;
  result.append(reinterpret_cast<const char*>(&footer), sizeof(footer));
  return result;
}

bool TWUZTagAPEv2::IsFrontCoverKey(const AnsiString& AKey)
{
  return SameKey(AKey, CoverArtFront);
}

TWUZTagsTailLayout TWUZTagAPEv2::FindTail(TStream* AStream, int64_t AFirst)
{
  const TWUZTailBytes tail(AStream);
  // Keeps the first byte inside the stream, so the room computed below cannot grow beyond the
  // bytes in front of the ID3v1 block.
  const int64_t first = std::clamp<int64_t>(AFirst, 0, tail.StreamSize());
  TWUZTagsTailLayout layout;
  layout.ID3v1 = TWUZTagID3v1::FindBlock(tail);
  // A Lyrics3 block, then an ID3v1 record, that would begin in front of the first byte the tags
  // may take is none: its bytes belong to what stands there.
  if (tail.StreamSize() - layout.ID3v1.Size() < first)
    layout.ID3v1.Lyrics3Size = 0;
  // Measured again, because dropping the Lyrics3 block moves the start of the ID3v1 block back.
  // With 300 bytes, a Lyrics3 block of 100, a record of 128 and a first byte of 100, the start is
  // 72 and the Lyrics3 block goes; the record alone starts at 172 and stays.
  if (tail.StreamSize() - layout.ID3v1.Size() < first)
    layout.ID3v1.RecordSize = 0;
  const int64_t end = tail.StreamSize() - layout.ID3v1.Size();
  // The bytes an APEv2 tag may take: from the first byte to the ID3v1 block. A stream of no more
  // than a footer holds no tag; behind a format's header, a tag of a footer alone fits.
  const int64_t room = end - first;
  constexpr int64_t FooterSize = sizeof(TAPEv2Footer);
  if (end <= FooterSize || room < FooterSize)
  {
    layout.APEv2Found = true;
    return layout;
  }
  TAPEv2Footer footer;
  tail.ReadAt(end - FooterSize, &footer, sizeof(footer));
  if (std::memcmp(footer.ID, "APETAGEX", 8) != 0)
    return layout;
  // Set in advance, so that each return before the acceptance at the end reports damage; passing
  // the checks clears it.
  layout.APEv2Damaged = true;
  if (footer.TagSize < FooterSize || footer.TagSize > room)
    return layout;
  const int64_t itemsStart = end - footer.TagSize;
  // The header is looked for only when its 32 bytes fit between the first byte and the items. If
  // they do not, or the ID is not there, the walk below has to confirm the footer.
  if ((static_cast<uint32_t>(footer.Flags) & APEv2HasHeader) && itemsStart - first >= FooterSize)
  {
    char id[8];
    tail.ReadAt(itemsStart - FooterSize, id, sizeof(id));
    if (std::memcmp(id, "APETAGEX", 8) == 0)
      layout.APEv2HeaderSize = static_cast<int32_t>(FooterSize);
  }
  if (layout.APEv2HeaderSize == 0)
  {
    // The checks above keep this size between 0 and the room in the stream, so a wild tag size
    // cannot cause a huge allocation.
    RawByteString items(static_cast<size_t>(footer.TagSize - FooterSize), '\0');
    tail.ReadAt(itemsStart, items.data(), static_cast<int32_t>(items.size()));
    // A negative count becomes a very large unsigned one and fails once the items run out.
    if (!ItemsEndAtFooter(items, static_cast<uint32_t>(footer.ItemCount)))
      return layout;
    // Handed on in the layout so that ItemsOf need not read the same bytes again. With a header
    // found they are not read here, and ItemsOf fetches them.
    layout.APEv2Items = std::move(items);
    layout.APEv2ItemsRead = true;
  }
  layout.APEv2Damaged = false;
  layout.APEv2Found = true;
  layout.APEv2Footer = footer;
  return layout;
}

bool TWUZTagAPEv2::FindFooter(TStream* AStream, TAPEv2Footer& AFooter)
{
  const TWUZTagsTailLayout layout = FindTail(AStream);
  AFooter = layout.APEv2Footer;
  return layout.APEv2Found;
}

int32_t TWUZTagAPEv2::GetTagSize(TStream* AStream)
{
  return FindTail(AStream).APEv2TagSize();
}

int64_t TWUZTagAPEv2::GetTagSizeWithHeader(TStream* AStream)
{
  return FindTail(AStream).APEv2SizeWithHeader();
}

// ---------------------------------------------------------------------------------------------
// TWUZTagsTail

TWUZTagsTail::TWUZTagsTail(TStream* AStream, int64_t AFrom, const TWUZTagsTailLayout& ALayout) : FStream(AStream)
{
  const int64_t size = AStream->Size();
  // With 1000 bytes and tags of 392 the copy starts at 608; an AFrom of 650 moves it to 650.
  FStart = std::max(AFrom, size - ALayout.Size());
  FData = New<TMemoryStream>();
  // The destructor does not run when a constructor throws, so the guard frees the buffer if the
  // copy fails. Release then leaves it to the destructor.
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
  // Only bytes from FStart on are put back; a caller must not have changed what lies in front of
  // it. The stream is not owned and has to outlive this object.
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

// Map pointers obtained from Instance must not be used after this.
void WUZ_Tags_APEv2_Finalization()
{
  TWUZTagFieldMap::FreeInstance(APEv2FieldMapInstance);
}
