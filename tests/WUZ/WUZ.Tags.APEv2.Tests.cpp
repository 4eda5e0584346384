#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ByteStreams.h"
#include "FileTestFolder.h"
#include "WUZ.Tags.APEv2.h"
#include "WUZ.Tags.ID3v1.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.Strings.h"

#include <cstring>
#include <string>

namespace
{
using Bytes = std::string;

uint32_t ReadLE32(const Bytes& ABytes, size_t AOffset)
{
  uint32_t value;
  std::memcpy(&value, &ABytes[AOffset], 4);
  return value;
}

Bytes Item(const Bytes& AKey, const Bytes& AValue, uint32_t AFlags = 0)
{
  return LE32(static_cast<uint32_t>(AValue.size())) + LE32(AFlags) + AKey + Bytes(1, '\0') + AValue;
}

Bytes Footer(uint32_t ASize, uint32_t ACount, uint32_t AFlags = 0)
{
  return Bytes("APETAGEX") + LE32(2000) + LE32(ASize) + LE32(ACount) + LE32(AFlags) + Bytes(8, '\0');
}

// Items closed by a footer that counts them.
Bytes TagBytes(const std::vector<Bytes>& AItems, uint32_t AFlags = 0)
{
  Bytes items;
  for (const Bytes& item : AItems)
    items += item;
  return items + Footer(static_cast<uint32_t>(items.size() + 32), static_cast<uint32_t>(AItems.size()), AFlags);
}

// Items between a header and a footer, as mp3gain and mutagen write them.
Bytes WithHeader(const Bytes& AItems, uint32_t ACount)
{
  const uint32_t size = static_cast<uint32_t>(AItems.size() + 32);
  return Footer(size, ACount, APEv2HasHeader | APEv2IsHeader) + AItems + Footer(size, ACount, APEv2HasHeader);
}

Bytes ID3v1()
{
  Bytes r(128, '\0');
  std::memcpy(&r[0], "TAG", 3);
  std::memcpy(&r[3], "Old title", 9);
  r[127] = 17;
  return r;
}

TMemoryStream* Stream(const Bytes& ABytes)
{
  auto* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  return s;
}

Bytes All(TMemoryStream* AStream)
{
  return Bytes(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

IVYRDataContainer* Picture(const Bytes& ABytes)
{
  auto* container = New<TVYRDataContainer>();
  TMemoryStream* data = container->LockData();
  data->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  container->UnlockData();
  return container;
}

Bytes PictureBytes(IVYRDataContainer* AContainer)
{
  return Bytes(static_cast<const char*>(AContainer->GetDataPtr()), static_cast<size_t>(AContainer->GetDataSize()));
}

// The items of a written tag at the end of the bytes (no ID3v1 behind it): key, flags, value.
struct TParsedItem
{
  Bytes Key;
  uint32_t Flags;
  Bytes Value;
};

std::vector<TParsedItem> ParseTag(const Bytes& ABytes, size_t AEnd)
{
  std::vector<TParsedItem> items;
  const uint32_t size = ReadLE32(ABytes, AEnd - 32 + 12);
  const uint32_t count = ReadLE32(ABytes, AEnd - 32 + 16);
  size_t at = AEnd - size;
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint32_t valueSize = ReadLE32(ABytes, at);
    const uint32_t flags = ReadLE32(ABytes, at + 4);
    size_t zero = ABytes.find('\0', at + 8);
    Bytes key = ABytes.substr(at + 8, zero - at - 8);
    items.push_back({key, flags, ABytes.substr(zero + 1, valueSize)});
    at = zero + 1 + valueSize;
  }
  EXPECT_EQ(AEnd - 32, at);
  return items;
}

const TParsedItem* FindItem(const std::vector<TParsedItem>& AItems, const Bytes& AKey)
{
  for (const TParsedItem& item : AItems)
    if (item.Key == AKey)
      return &item;
  return nullptr;
}

struct TAPEv2Fixture : ::testing::Test
{
  TWUZTagAPEv2* Tag = New<TWUZTagAPEv2>();
  ~TAPEv2Fixture() override { Tag->Free(); }
  void ReadFrom(const Bytes& ABytes)
  {
    TMemoryStream* s = Stream(ABytes);
    TFreeGuard guard(s);
    Tag->Read(s);
  }
  // The file after the tag is written over it.
  Bytes WrittenOver(const Bytes& ABytes)
  {
    TMemoryStream* s = Stream(ABytes);
    TFreeGuard guard(s);
    Tag->Write(s);
    return All(s);
  }
};

const Bytes Audio = Bytes("\xFF\xFB\x90\x64", 4) + Bytes(200, 'a');
} // namespace

TEST_F(TAPEv2Fixture, ReadsItemsThroughTheMap)
{
  ReadFrom(Audio + TagBytes({Item("Artist", Bytes("A\0B", 3)), Item("GENRE", "Rock"), Item("genre", "Pop"),
                        Item("TITLE", "First"), Item("TITLE", "Second"), Item("YEAR", "1999"),
                        Item("DiscNumber", "2/3"), Item("LABELNO", "CAT-1"), Item("INITIALKEY", "Am"),
                        Item("URL", "http://example.com"), Item("my own key", "mine")}) +
           ID3v1());
  EXPECT_EQ(L"A;B", Tag->Artist());
  EXPECT_EQ(L"Rock;Pop", Tag->Genre());
  EXPECT_EQ(L"Second", Tag->Title());
  EXPECT_EQ(L"1999", Tag->Date());
  EXPECT_EQ(L"2/3", Tag->Disk());
  EXPECT_EQ(L"CAT-1", Tag->Catalog());
  EXPECT_EQ(L"Am", Tag->Key());
  EXPECT_EQ(L"http://example.com", Tag->Link());
  EXPECT_EQ("mine", Tag->CustomFields()->GetValue("my own key"));
  EXPECT_EQ(-1, Tag->CustomFields()->IndexOf("TITLE"));
}

TEST_F(TAPEv2Fixture, WritesItemsAndFooterInFrontOfID3v1)
{
  const Bytes input = Audio + TagBytes({Item("ARTIST", Bytes("A\0B", 3)), Item("DiscNumber", "2/3"),
                                   Item("my own key", Bytes("m\x01ne", 4))}, 0x80000001u) + ID3v1();
  ReadFrom(input);
  Tag->SetGenre(L"Rock");
  Bytes out = WrittenOver(input);

  ASSERT_GT(out.size(), Audio.size() + 128 + 32);
  EXPECT_EQ(Audio, out.substr(0, Audio.size()));
  EXPECT_EQ(ID3v1(), out.substr(out.size() - 128));
  const size_t end = out.size() - 128;
  Bytes footer = out.substr(end - 32, 32);
  EXPECT_EQ("APETAGEX", footer.substr(0, 8));
  EXPECT_EQ(Bytes("\xD0\x07\0\0", 4), footer.substr(8, 4));
  EXPECT_EQ(end - Audio.size(), ReadLE32(footer, 12));
  EXPECT_EQ(4u, ReadLE32(footer, 16));
  // No header is written: the flag saying there is one goes, the others stay.
  EXPECT_EQ(1u, ReadLE32(footer, 20));
  EXPECT_EQ(static_cast<int32_t>(end - Audio.size()), Tag->TagSize());

  std::vector<TParsedItem> items = ParseTag(out, end);
  ASSERT_NE(nullptr, FindItem(items, "ARTIST"));
  EXPECT_EQ(Bytes("A\0B", 3), FindItem(items, "ARTIST")->Value);
  ASSERT_NE(nullptr, FindItem(items, "DISC"));
  EXPECT_EQ("2/3", FindItem(items, "DISC")->Value);
  EXPECT_EQ(nullptr, FindItem(items, "DiscNumber"));
  ASSERT_NE(nullptr, FindItem(items, "GENRE"));
  EXPECT_EQ("Rock", FindItem(items, "GENRE")->Value);
  ASSERT_NE(nullptr, FindItem(items, "my own key"));
  EXPECT_EQ(Bytes("m\x01ne", 4), FindItem(items, "my own key")->Value);

  // Read back, the same record.
  TWUZTagAPEv2* again = New<TWUZTagAPEv2>();
  TFreeGuard guard(again);
  TMemoryStream* s = Stream(out);
  TFreeGuard streamGuard(s);
  again->Read(s);
  EXPECT_EQ(L"A;B", again->Artist());
  EXPECT_EQ(L"2/3", again->Disk());
}

TEST_F(TAPEv2Fixture, FrontCoverPicture)
{
  // The description's length counts bytes, also where UTF-8 makes fewer characters of them.
  for (const Bytes& description : {Bytes("abcdefgh"), Bytes("\xC3\xA4\xC3\xB6\xC3\xBC" "ab")})
  {
    Tag->ClearAlbumArt();
    const Bytes picture = Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(50, 'p');
    ReadFrom(Audio + TagBytes({Item("Cover Art (front)", description + Bytes(1, '\0') + picture, 2)}));
    ASSERT_NE(nullptr, Tag->AlbumArt());
    EXPECT_EQ(picture, PictureBytes(Tag->AlbumArt()));
  }

  // A JPEG is written with its extension in the description, as a binary item.
  TComPtr<IVYRDataContainer> jpeg(Picture(Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(20, 'j')));
  Tag->SetAlbumArt(jpeg.Get());
  Bytes out = WrittenOver(Audio);
  std::vector<TParsedItem> items = ParseTag(out, out.size());
  const TParsedItem* cover = FindItem(items, "Cover Art (Front)");
  ASSERT_NE(nullptr, cover);
  EXPECT_EQ(2u, cover->Flags);
  EXPECT_EQ(Bytes("Cover Art (Front).jpg") + Bytes(1, '\0') + PictureBytes(jpeg.Get()), cover->Value);

  // What is written is read back whole.
  TWUZTagAPEv2* again = New<TWUZTagAPEv2>();
  TFreeGuard guard(again);
  TMemoryStream* s = Stream(out);
  TFreeGuard streamGuard(s);
  again->Read(s);
  ASSERT_NE(nullptr, again->AlbumArt());
  EXPECT_EQ(PictureBytes(jpeg.Get()), PictureBytes(again->AlbumArt()));
}

TEST_F(TAPEv2Fixture, ItemsOutsideTheRecordAreWrittenBack)
{
  const Bytes back = Item("Cover Art (Back)", Bytes("b.png\0", 6) + Bytes(30, 'b'), 2);
  const Bytes longText = Item("LYRICS", Bytes(70000, 'l'));
  const Bytes input = Audio + TagBytes({back, longText, Item("TITLE", "T")}) + ID3v1();
  ReadFrom(input);
  EXPECT_EQ(nullptr, Tag->AlbumArt());
  EXPECT_EQ(L"", Tag->Lyrics());
  EXPECT_EQ(L"T", Tag->Title());

  Bytes out = WrittenOver(input);
  std::vector<TParsedItem> items = ParseTag(out, out.size() - 128);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ("TITLE", items[0].Key);
  EXPECT_EQ("Cover Art (Back)", items[1].Key);
  EXPECT_EQ(2u, items[1].Flags);
  EXPECT_EQ(Bytes("b.png\0", 6) + Bytes(30, 'b'), items[1].Value);
  EXPECT_EQ("LYRICS", items[2].Key);
  EXPECT_EQ(70000u, items[2].Value.size());

  // Once the record writes the key, its value wins.
  Tag->SetLyrics(L"Short");
  out = WrittenOver(input);
  items = ParseTag(out, out.size() - 128);
  ASSERT_EQ(3u, items.size());
  ASSERT_NE(nullptr, FindItem(items, "LYRICS"));
  EXPECT_EQ("Short", FindItem(items, "LYRICS")->Value);
}

// An item keeps its kind (an external locator stays one), a second name of a field holding
// another value stays beside the field's own name until the field changes, and the footer
// written keeps the reserved bytes of the one found.
TEST_F(TAPEv2Fixture, KindsSecondNamesAndTheFooterStay)
{
  const Bytes related = Item("Related", "http://example.org/related", 4);
  Bytes items = Item("DiscNumber", "2") + Item("DISC", "1/2") + related + Item("TITLE", "T");
  Bytes footer = Footer(static_cast<uint32_t>(items.size() + 32), 4);
  footer.replace(24, 8, "RSVD1234");
  const Bytes input = Audio + items + footer;
  ReadFrom(input);
  EXPECT_EQ(L"1/2", Tag->Disk());
  EXPECT_EQ(-1, Tag->CustomFields()->IndexOf("Related"));

  Tag->SetTitle(L"Saved");
  Bytes out = WrittenOver(input);
  EXPECT_EQ("RSVD1234", out.substr(out.size() - 8));
  std::vector<TParsedItem> written = ParseTag(out, out.size());
  struct TCase
  {
    Bytes Key;
    uint32_t Flags;
    Bytes Value;
  } cases[] = {{"TITLE", 0, "Saved"}, {"DISC", 0, "1/2"}, {"DiscNumber", 0, "2"}, {"Related", 4, "http://example.org/related"}};
  ASSERT_EQ(std::size(cases), written.size());
  for (const TCase& c : cases)
  {
    const TParsedItem* item = FindItem(written, c.Key);
    ASSERT_NE(nullptr, item) << c.Key;
    EXPECT_EQ(c.Flags, item->Flags) << c.Key;
    EXPECT_EQ(c.Value, item->Value) << c.Key;
  }

  // The field changed: its second name gives way. The same value under both names is one item.
  Tag->SetDisk(L"3/4");
  out = WrittenOver(input);
  written = ParseTag(out, out.size());
  EXPECT_EQ(nullptr, FindItem(written, "DiscNumber"));
  EXPECT_EQ("3/4", FindItem(written, "DISC")->Value);
  Tag->Free();
  Tag = New<TWUZTagAPEv2>();
  ReadFrom(Audio + TagBytes({Item("DISC", "1/2"), Item("DiscNumber", "1/2")}));
  out = WrittenOver(Audio);
  written = ParseTag(out, out.size());
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ("DISC", written[0].Key);
}

TEST_F(TAPEv2Fixture, EmptyRecordAndDeleting)
{
  // An empty record is a footer alone.
  Bytes out = WrittenOver(Audio + ID3v1());
  EXPECT_EQ(Audio + Footer(32, 0) + ID3v1(), out);

  // Deleting removes items, footer and the header in front of them; the ID3v1 block stays.
  const Bytes header = Footer(0, 0, 0xA0000000u);
  const Bytes items = Item("TITLE", "T");
  Bytes tagged = Audio + header.substr(0, 12) + LE32(static_cast<uint32_t>(items.size() + 32)) + LE32(1) +
                 LE32(0xA0000000u) + Bytes(8, '\0') + items +
                 Footer(static_cast<uint32_t>(items.size() + 32), 1, 0x80000000u) + ID3v1();
  TMemoryStream* s = Stream(tagged);
  TFreeGuard guard(s);
  TWUZTagAPEv2::DeleteFromStream(s);
  EXPECT_EQ(Audio + ID3v1(), All(s));
  // Nothing to delete: nothing changes.
  TWUZTagAPEv2::DeleteFromStream(s);
  EXPECT_EQ(Audio + ID3v1(), All(s));

  // A stream too short for a footer is an empty tag.
  TMemoryStream* small = Stream(Bytes(40, 'x'));
  TFreeGuard smallGuard(small);
  Tag->Read(small);
  EXPECT_EQ(0, Tag->TagSize());
  EXPECT_EQ(0, Tag->CustomFields()->Count());
}

TEST_F(TAPEv2Fixture, HostileFooterSizesAreNoTag)
{
  const Bytes items = Item("TITLE", "T");
  const uint32_t real = static_cast<uint32_t>(items.size() + 32);
  struct TCase
  {
    uint32_t Size, Count, Flags;
  } cases[] = {
      {0, 1, 0}, {31, 1, 0}, {static_cast<uint32_t>(Audio.size()) + real + 1, 1, 0}, {0x7FFFFFFF, 1, 0}, {0xFFFFFFF0, 1, 0},
      // Sizes that fit the file but do not match the items: without a header, the walk over the
      // items must end exactly at the footer; with one announced, it must stand there.
      {real + 64, 1, 0}, {real + 64, 1, APEv2HasHeader}, {real + 32, 1, APEv2HasHeader}, {real - 4, 1, 0},
      {real, 2, 0}, {real, 0, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Size << " " << c.Count << " " << c.Flags);
    const Bytes input = Audio + items + Footer(c.Size, c.Count, c.Flags) + ID3v1();
    TMemoryStream* s = Stream(input);
    TFreeGuard guard(s);
    EXPECT_EQ(0, TWUZTagAPEv2::GetTagSize(s));
    TWUZTagAPEv2::DeleteFromStream(s);
    EXPECT_EQ(input, All(s));
    auto* read = New<TWUZTagAPEv2>(s);
    TFreeGuard readGuard(read);
    EXPECT_EQ(0, read->TagSize());
    EXPECT_EQ(L"", read->Title());
    // Writing refuses before anything changes.
    Tag->SetTitle(L"New");
    ExpectRaises<EWUZError>([&] { Tag->Write(s); }, L"The APEv2 tag at the end of the file is damaged");
    EXPECT_EQ(input, All(s));
  }
  // The same items under a matching footer are a tag, with the header it announces or without.
  const Bytes header = Footer(real, 1, APEv2HasHeader | APEv2IsHeader);
  for (const Bytes& tag : {items + Footer(real, 1), header + items + Footer(real, 1, APEv2HasHeader),
           items + Footer(real, 1, APEv2HasHeader)})
  {
    TMemoryStream* s = Stream(Audio + tag + ID3v1());
    TFreeGuard guard(s);
    EXPECT_EQ(static_cast<int32_t>(real), TWUZTagAPEv2::GetTagSize(s));
    EXPECT_EQ(static_cast<int64_t>(tag.size()), TWUZTagAPEv2::GetTagSizeWithHeader(s));
    TWUZTagAPEv2::DeleteFromStream(s);
    EXPECT_EQ(Audio + ID3v1(), All(s));
  }
}

TEST_F(TAPEv2Fixture, HostileItemSizesEndReadingInsideTheTag)
{
  for (uint32_t valueSize : {0xFFFFFFF0u, 0x80000000u, 0x7FFFFFFFu})
  {
    SCOPED_TRACE(valueSize);
    Tag->Free();
    Tag = New<TWUZTagAPEv2>();
    // A good item, then one whose value would reach beyond the tag, under a count of 2^32 - 1.
    // The header vouches for the footer, so the items are read as far as they go.
    const Bytes items = Item("TITLE", "T") + LE32(valueSize) + LE32(0) + "ARTIST" + Bytes(1, '\0') + "xyz";
    ReadFrom(Audio + WithHeader(items, 0xFFFFFFFFu) + ID3v1());
    EXPECT_EQ(L"T", Tag->Title());
    EXPECT_EQ(L"", Tag->Artist());
    // The same as a cover: no picture and no allocation of the claimed size.
    const Bytes cover = LE32(valueSize) + LE32(2) + "Cover Art (Front)" + Bytes(1, '\0') + "d" + Bytes(1, '\0') + "xyz";
    ReadFrom(Audio + WithHeader(cover, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, Tag->AlbumArt());
    EXPECT_TRUE(Tag->KeptItems().empty());
    // Without a header such items are no tag at all.
    TMemoryStream* headless = Stream(Audio + items + Footer(static_cast<uint32_t>(items.size() + 32), 0xFFFFFFFFu) + ID3v1());
    TFreeGuard headlessGuard(headless);
    auto* none = New<TWUZTagAPEv2>(headless);
    TFreeGuard noneGuard(none);
    EXPECT_EQ(0, none->TagSize());
    EXPECT_EQ(L"", none->Title());
  }
  // A key without its zero byte inside the tag ends the reading too.
  ReadFrom(Audio + WithHeader(Bytes(8, '\0') + "KEY", 5));
  EXPECT_EQ(0, Tag->CustomFields()->Count());
}

TEST_F(TAPEv2Fixture, Mp3gainFileWithHeaderAndFooter)
{
  const String path = SourceFile(L"tests\\WUZ\\Files\\mp3gain-ape.mp3");
  TBytes file = TFileTestFolder::ReadFile(path);
  const Bytes original(file.begin(), file.end());
  const uint32_t oldSize = ReadLE32(original, original.size() - 32 + 12);
  // mp3gain writes a header: 32 bytes in front of the items that the footer does not count.
  const size_t audioEnd = original.size() - oldSize - 32;
  ASSERT_EQ("APETAGEX", original.substr(audioEnd, 8));
  const Bytes audio = original.substr(0, audioEnd);

  ReadFrom(original);
  EXPECT_EQ(static_cast<int32_t>(oldSize), Tag->TagSize());
  EXPECT_EQ(L"0.62 dB", Tag->TrackGain());
  EXPECT_EQ("126,206", Tag->CustomFields()->GetValue("MP3GAIN_MINMAX"));

  // Written twice over a copy: the header goes, the audio stays, one tag behind it.
  Tag->SetTitle(L"Gain");
  Bytes out = WrittenOver(WrittenOver(original));
  EXPECT_EQ(audio, out.substr(0, audio.size()));
  EXPECT_EQ(out.size() - 32, out.find("APETAGEX"));
  EXPECT_EQ(0u, ReadLE32(out, out.size() - 32 + 20));
  std::vector<TParsedItem> items = ParseTag(out, out.size());
  ASSERT_NE(nullptr, FindItem(items, "MP3GAIN_UNDO"));
  EXPECT_EQ("+004,+004,N", FindItem(items, "MP3GAIN_UNDO")->Value);

  TMemoryStream* s = Stream(original);
  TFreeGuard guard(s);
  TWUZTagAPEv2::DeleteFromStream(s);
  EXPECT_EQ(audio, All(s));
}

// ---------------------------------------------------------------------------------------------
// A footer whose tag size was raised, in the files of the formats that keep an APEv2 tag: no tag,
// and a save through the format's container is refused with the file as it was; the MP3
// container, which only removes such tags, leaves its bytes alone.

// mutagen's DISC and DiscNumber with different values and its external locator
// (make-kept-files.sh) stay through a title save and an album save through the tags manager.
TEST(APEv2Kept, TwoNamesOfAFieldAndALocatorStayThroughSaves)
{
  TFileTestFolder folder;
  const String name = folder / L"keys.wv";
  TFileTestFolder::WriteFile(name, TFileTestFolder::ReadFile(SourceFile(L"tests\\WUZ\\Files\\mutagen-ape-keys.wv")));
  auto save = [&](const std::function<void(TWUZTag*)>& ASet) {
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(name, container, nullptr));
    TFreeGuard guard(container);
    TWUZTag* ape = nullptr;
    ASSERT_TRUE(container->GetTagByName(L"APE", ape));
    EXPECT_EQ(L"1/2", ape->Disk());
    ASet(ape);
    container->Save();
  };
  save([](TWUZTag* ATag) { ATag->SetTitle(L"Saved"); });
  save([](TWUZTag* ATag) { ATag->SetAlbum(L"Saved album"); });
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  const std::vector<TParsedItem> items = ParseTag(saved, saved.size());
  struct TCase
  {
    Bytes Key;
    uint32_t Flags;
    Bytes Value;
  } cases[] = {{"TITLE", 0, "Saved"}, {"ALBUM", 0, "Saved album"}, {"DISC", 0, "1/2"}, {"DiscNumber", 0, "2"},
      {"Related", 4, "http://example.org/related"}, {"MOOD", 0, "Calm"}};
  for (const TCase& c : cases)
  {
    const TParsedItem* item = FindItem(items, c.Key);
    ASSERT_NE(nullptr, item) << c.Key;
    EXPECT_EQ(c.Flags, item->Flags) << c.Key;
    EXPECT_EQ(c.Value, item->Value) << c.Key;
  }
}

TEST(APEv2DamagedFooter, IsNoTagAndASaveCutsNothing)
{
  // Monkey's Audio 3.99 built byte by byte (no Debian tool writes it), with a tag without header.
  Bytes monkey = "MAC " + LE16(3990) + LE16(0) + LE32(52) + LE32(24);
  monkey.resize(52, '\0');
  monkey += LE16(2000) + LE16(0) + LE32(73728) + LE32(1000) + LE32(10) + LE16(16) + LE16(2) + LE32(44100) + Bytes(4096, 'm');
  monkey += TagBytes({Item("Title", "Monkey"), Item("Artist", "A")});
  struct TCase
  {
    const wchar_t* Name;
    Bytes File;
  } cases[] = {
      {L"wavpack.wv", ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests\\WUZ\\Files\\wavpack-lossless.wv")))},
      {L"mutagen.tta", ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests\\WUZ\\Files\\ffmpeg-mutagen.tta")))},
      {L"mp3gain.mp3", ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests\\WUZ\\Files\\mp3gain-ape.mp3")))},
      {L"built.ape", monkey},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    // The tag size raised by 64, as in a damaged copy: 64 bytes of audio would go with the tag.
    Bytes damaged = c.File;
    const size_t footer = damaged.size() - 32;
    ASSERT_EQ("APETAGEX", damaged.substr(footer, 8));
    const uint32_t size = ReadLE32(damaged, footer + 12);
    const uint32_t raised = size + 64;
    std::memcpy(&damaged[footer + 12], &raised, 4);
    TFileTestFolder folder;
    const String name = folder / c.Name;
    TFileTestFolder::WriteFile(name, FromBytes(damaged));
    {
      TWUZTagsContainer* container = nullptr;
      ASSERT_TRUE(TagsManager()->Find(name, container, nullptr));
      TFreeGuard guard(container);
      TWUZTag* ape = nullptr;
      const bool writesAPEv2 = container->GetTagByName(L"APE", ape);
      if (writesAPEv2)
      {
        EXPECT_EQ(0, ape->TagSize());
      }
      for (int32_t i = 0; i < container->GetCount(); ++i)
        container->GetTagItem(i)->SetTitle(L"Saved");
      if (writesAPEv2)
      {
        ExpectRaises<EWUZError>([&] { container->Save(); }, L"The APEv2 tag at the end of the file is damaged");
        EXPECT_EQ(damaged, ToBytes(TFileTestFolder::ReadFile(name)));
        continue;
      }
      container->Save();
    }
    // Every byte of the damaged file (none starts with an ID3v2 tag), its old tag included, is
    // still there in front of the new tags; an ID3v2 tag may now stand in front of it.
    const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
    ASSERT_NE(0, c.File.compare(0, 3, "ID3"));
    EXPECT_NE(Bytes::npos, saved.find(damaged)) << "the damaged bytes moved or went";
    TWUZTagsContainer* again = nullptr;
    ASSERT_TRUE(TagsManager()->Find(name, again, nullptr));
    TFreeGuard guard(again);
    TJOVFileInfo* merged = again->GetMergedInfo();
    TFreeGuard mergedGuard(merged);
    EXPECT_EQ(L"Saved", merged->Title());
  }
}

// ---------------------------------------------------------------------------------------------
// The end of a file, measured once: ID3v1 record, Lyrics3 block and APEv2 tag, and their order.

TEST(TagsTailLayout, EveryCombinationOfTheTailTags)
{
  const Bytes items = Item("TITLE", "Tail");
  const Bytes plain = TagBytes({Item("TITLE", "Tail")});
  const Bytes headed = WithHeader(items, 1);
  const Bytes lyrics = Bytes("LYRICSBEGIN") + "INF00005Hello" + "000024LYRICS200";
  // The Lyrics3 block stands right in front of the ID3v1 record, the APEv2 tag in front of both.
  struct TCase
  {
    const char* Name;
    Bytes Tail;
    int32_t Record, Lyrics3, APEv2, Header;
  } cases[] = {
      {"nothing", "", 0, 0, 0, 0},
      {"ID3v1", ID3v1(), 128, 0, 0, 0},
      {"Lyrics3 and ID3v1", lyrics + ID3v1(), 128, 39, 0, 0},
      {"Lyrics3 alone", lyrics, 0, 39, 0, 0},
      {"APEv2 alone", plain, 0, 0, static_cast<int32_t>(plain.size()), 0},
      {"APEv2 with header and ID3v1", headed + ID3v1(), 128, 0, static_cast<int32_t>(items.size() + 32), 32},
      {"APEv2, Lyrics3 and ID3v1", headed + lyrics + ID3v1(), 128, 39, static_cast<int32_t>(items.size() + 32), 32},
      {"APEv2 and Lyrics3", plain + lyrics, 0, 39, static_cast<int32_t>(plain.size()), 0},
      // In any other order what stands in front of the APEv2 tag is audio to the tags.
      {"Lyrics3 in front of APEv2", lyrics + plain + ID3v1(), 128, 0, static_cast<int32_t>(plain.size()), 0},
      {"ID3v1 in front of APEv2", ID3v1() + plain, 0, 0, static_cast<int32_t>(plain.size()), 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TMemoryStream* s = Stream(Audio + c.Tail);
    TFreeGuard guard(s);
    const TWUZTagsTailLayout layout = TWUZTagAPEv2::FindTail(s);
    EXPECT_EQ(c.Record, layout.ID3v1.RecordSize);
    EXPECT_EQ(c.Lyrics3, layout.ID3v1.Lyrics3Size);
    EXPECT_EQ(c.APEv2, layout.APEv2TagSize());
    EXPECT_EQ(c.Header, layout.APEv2HeaderSize);
    const int64_t tagged = c.Record + c.Lyrics3 + (c.APEv2 > 0 ? c.APEv2 + c.Header : 0);
    EXPECT_EQ(tagged, layout.Size());
    // The modules read the same layout without measuring again.
    auto* ape = New<TWUZTagAPEv2>();
    TFreeGuard apeGuard(ape);
    ape->Read(s, layout);
    EXPECT_EQ(c.APEv2 > 0 ? L"Tail" : L"", ape->Title());
    auto* id3v1 = New<TWUZTagID3v1>();
    TFreeGuard id3v1Guard(id3v1);
    id3v1->Read(s, layout.ID3v1);
    EXPECT_EQ(c.Record + c.Lyrics3, id3v1->TagSize());
    EXPECT_EQ(c.Record > 0 ? L"Old title" : L"", id3v1->Title());
    EXPECT_EQ(c.Lyrics3 > 0 ? L"Hello" : L"", id3v1->Comment());
    // The tail kept for a save is exactly those bytes.
    const TWUZTagsTail tail(s, 0, layout);
    EXPECT_EQ(static_cast<int64_t>(Audio.size() + c.Tail.size()) - tagged, tail.Start());
  }
}

// With the first byte the tags may take (the end of a format's header), nothing of them begins in
// front of it: a Lyrics3 block or ID3v1 record there is none, a tag reaching there is damaged, and
// a header announced there is not looked for.
TEST(TagsTailLayout, NothingBeginsInFrontOfTheFirstByte)
{
  const Bytes items = Item("TITLE", "Tail");
  const Bytes plain = TagBytes({Item("TITLE", "Tail")});
  const Bytes headed = WithHeader(items, 1);
  const Bytes lyrics = Bytes("LYRICSBEGIN") + "INF00005Hello" + "000024LYRICS200";
  const int64_t audio = static_cast<int64_t>(Audio.size());
  const int32_t tagSize = static_cast<int32_t>(items.size() + 32);
  struct TCase
  {
    const char* Name;
    Bytes Tail;
    int64_t First;
    int32_t Record, Lyrics3, APEv2, Header;
    bool Found, Damaged;
  } cases[] = {
      {"all behind it", headed + lyrics + ID3v1(), audio, 128, 39, tagSize, 32, true, false},
      {"header in front", headed + ID3v1(), audio + 1, 128, 0, tagSize, 0, true, false},
      {"items in front", plain + ID3v1(), audio + 1, 128, 0, 0, 0, false, true},
      {"Lyrics3 in front", lyrics + ID3v1(), audio + 1, 128, 0, 0, 0, false, false},
      {"record in front", ID3v1(), audio + 1, 0, 0, 0, 0, false, false},
      {"a footer alone right behind it", Footer(32, 0), audio, 0, 0, 32, 0, true, false},
      {"less than a footer behind it", plain, audio + static_cast<int64_t>(plain.size()) - 31, 0, 0, 0, 0, true, false},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TMemoryStream* s = Stream(Audio + c.Tail);
    TFreeGuard guard(s);
    const TWUZTagsTailLayout layout = TWUZTagAPEv2::FindTail(s, c.First);
    EXPECT_EQ(c.Record, layout.ID3v1.RecordSize);
    EXPECT_EQ(c.Lyrics3, layout.ID3v1.Lyrics3Size);
    EXPECT_EQ(c.APEv2, layout.APEv2TagSize());
    EXPECT_EQ(c.Header, layout.APEv2HeaderSize);
    EXPECT_EQ(c.Found, layout.APEv2Found);
    EXPECT_EQ(c.Damaged, layout.APEv2Damaged);
    EXPECT_LE(c.First, s->Size() - layout.Size());
  }
}
