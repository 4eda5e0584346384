/*
 * Tests how text fields of a tag format are translated to and from tag properties, together with
 * the helpers for values joined by ";". A small map registers field names and one identifier
 * against properties, and a reader bound to that map moves data both ways: SetFieldValue looks a
 * field up and stores its value in the tag, EnumValues walks the tag and hands back name and
 * bytes. The fixture builds map, tag and reader afresh for each of its tests, so one test may
 * remove names or switch off appending without affecting another. The remaining tests call the
 * helpers or the shared map instance directly.
 */
#include "TestUtils.h"
#include "WUZ.Tags.h"
#include "VYR.Utils.Strings.h"

#include <vector>

namespace
{
// A format with two names for the album artist, a multi-valued artist and genre (the genre by
// identifier), and the number and flag properties.
class TTestFieldMap : public TWUZTagFieldMap
{
  VYR_CLASS(TTestFieldMap, TWUZTagFieldMap)
protected:
  void Initialize() override
  {
    // The inherited registrations go in first, and because the first registration of a name
    // stands, they would win over an equal name added below.
    TWUZTagFieldMap::Initialize();
    Add("Album Artist", L"AlbumArtist", false);
    Add("ALBUMARTIST", L"AlbumArtist", false);
    Add("ARTIST", L"Artist", true);
    Add("TITLE", L"Title", false);
    Add("COMPILATION", L"PartOfCompilation", false);
    Add("BPM", L"BPM", false);
    Add(7, L"Genre", true);
    // A second registration of a name or an identifier changes nothing.
    Add("artist", L"Title", false);
    Add(7, L"Comment", false);
  }
};

// Reads through the test map; the format separates values with "/".
class TTestReader : public TWUZTagMappedReader
{
  VYR_CLASS(TTestReader, TWUZTagMappedReader)
public:
  // The map is only borrowed: whoever creates the reader must keep the map alive and free it
  // afterwards.
  TTestReader(TWUZTag* ATag, TWUZTagFieldMap* AMap) : TWUZTagMappedReader(ATag, nullptr), FMap(AMap) {}

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override { return FMap; }
  String DecodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*) override
  {
    return TagsDecodeValues(AValue, L'/');
  }
  String EncodeValuesSeparator(const String& AValue, TWUZTagFieldMapItem*) override
  {
    return vyReplaceChar(AValue, L';', L'/');
  }

private:
  TWUZTagFieldMap* FMap;
};

// A factory without arguments suits the map; the reader's constructor needs a tag and a map, so it
// is registered without one.
VYR_IMPLEMENT_CLASS_F(TTestFieldMap, TWUZTagFieldMap, &PlainFactory<TTestFieldMap>)
VYR_IMPLEMENT_CLASS(TTestReader, TWUZTagMappedReader)

using TFields = std::vector<std::pair<AnsiString, RawByteString>>;

struct TFieldMapFixture : ::testing::Test
{
  // Members are initialized in declaration order, so Map and Tag must stay above Reader, which
  // receives both.
  TWUZTagFieldMap* Map = New<TTestFieldMap>();
  TWUZTag* Tag = New<TWUZTag>();
  TTestReader* Reader = New<TTestReader>(Tag, Map);

  ~TFieldMapFixture() override
  {
    // The reader goes first because it holds pointers to the other two.
    Reader->Free();
    Tag->Free();
    Map->Free();
  }

  TFields Written(bool ASplit)
  {
    TFields result;
    Reader->EnumValues([&](const AnsiString& AName, const RawByteString& AValue) { result.emplace_back(AName, AValue); },
        ASplit);
    return result;
  }
  RawByteString WrittenValue(const AnsiString& AName)
  {
    // Takes the first match from the unsplit output, so several values arrive joined. The marker
    // tells a field that was not written from one written empty.
    for (const auto& field : Written(false))
      if (field.first == AName)
        return field.second;
    return "<none>";
  }
};
} // namespace

TEST(WUZMultiValues, AppendDecodeEnumAndFirst)
{
  // Duplicates are judged by whole value and by case: "Pop" is added to "Popular", and "pop" to
  // "Rock;Pop". In "Popular;Pop" the search must go on past the partial match at the start to find
  // the real one. An empty value adds nothing, and an empty text gets no leading separator.
  struct
  {
    const wchar_t* Text;
    const wchar_t* Value;
    const wchar_t* Result;
  } appends[] = {
      {L"Rock;Pop", L"Pop", L"Rock;Pop"},
      {L"Rock;Pop", L"pop", L"Rock;Pop;pop"},
      {L"Popular", L"Pop", L"Popular;Pop"},
      {L"Popular;Pop", L"Pop", L"Popular;Pop"},
      {L"Pop;Popular", L"Popular", L"Pop;Popular"},
      {L"Rock", L"", L"Rock"},
      {L"", L"Jazz", L"Jazz"},
  };
  for (const auto& c : appends)
    EXPECT_EQ(c.Result, TagsAppendValue(c.Text, c.Value)) << U8(c.Text) << " + " << U8(c.Value);

  EXPECT_EQ(L"Rock;Pop;Jazz", TagsDecodeValues(L"Rock / Pop /  / Jazz", L'/'));
  // Trimming happens only when the separator occurs; other text comes back with its spaces intact.
  EXPECT_EQ(L" Rock  Pop ", TagsDecodeValues(L" Rock  Pop ", L'/'));
  EXPECT_EQ(L"", TagsDecodeValues(L" / ", L'/'));

  std::vector<String> seen;
  auto collect = [&](const String& AValue) { seen.push_back(AValue); };
  // Splitting trims the pieces and skips blank ones, so " a ; ;b" counts 2. Without splitting, a
  // non-empty text is passed on once, untouched. The callback may be null when only the count is
  // wanted.
  EXPECT_EQ(2, TagsEnumValues(L" a ; ;b", true, collect));
  EXPECT_EQ((std::vector<String>{L"a", L"b"}), seen);
  seen.clear();
  EXPECT_EQ(1, TagsEnumValues(L" a ; ;b", false, collect));
  EXPECT_EQ((std::vector<String>{L" a ; ;b"}), seen);
  EXPECT_EQ(0, TagsEnumValues(L"", false, collect));
  EXPECT_EQ(0, TagsEnumValues(L" ; ", true, nullptr));
  EXPECT_EQ(3, TagsEnumValues(L"x;y;z", true, nullptr));

  EXPECT_EQ(L" a ", TagsGetFirstValue(L" a ;b"));
  EXPECT_EQ(L"whole", TagsGetFirstValue(L"whole"));
  // A leading separator gives an empty first value; the search does not move on to "b".
  EXPECT_EQ(L"", TagsGetFirstValue(L";b"));
}

TEST_F(TFieldMapFixture, SeveralNamesReadOneProperty)
{
  Reader->SetFieldValue("album artist", "First");
  EXPECT_EQ(L"First", Tag->AlbumArtist());
  Reader->SetFieldValue("AlbumArtist", "Second");
  EXPECT_EQ(L"Second", Tag->AlbumArtist());
  // Only the first registered name is written.
  TFields written = Written(false);
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ("Album Artist", written[0].first);
  EXPECT_EQ("Second", written[0].second);

  // The shared fields every map has.
  TWUZTagFieldMapItem* item;
  ASSERT_TRUE(Map->Find("REPLAYGAIN_TRACK_GAIN", item));
  EXPECT_EQ(String(L"TrackGain"), item->PropInfo()->Name);
  EXPECT_FALSE(Map->Find("", item));
  EXPECT_FALSE(Map->Find(0, item));
  ASSERT_TRUE(Map->Find(7, item));
  EXPECT_EQ(String(L"Genre"), item->PropInfo()->Name);
  // Still multi-valued, which shows that the later single-valued "artist" registration was
  // ignored.
  ASSERT_TRUE(Map->Find("Artist", item));
  EXPECT_TRUE(item->MultiValue());

  // Names held as UTF-16 find what the same names as bytes find; one key buffer serves a run of
  // look-ups of any lengths.
  String key;
  // The order matters: "Art" follows "artist", so a buffer that kept its old tail would read as
  // "Artist" and be found by mistake. A null Bytes marks a name that must not be found.
  const struct
  {
    const wchar_t* Text;
    const char* Bytes;
  } names[] = {{L"replaygain_track_gain", "replaygain_track_gain"}, {L"ALBUM ARTIST", "ALBUM ARTIST"}, {L"artist", "artist"},
      {L"Art", "Art"}, {L"Artistí", nullptr}, {L"", ""}};
  for (const auto& name : names)
  {
    // Both start as null so that a miss on both sides compares equal below.
    TWUZTagFieldMapItem* byText = nullptr;
    TWUZTagFieldMapItem* byBytes = nullptr;
    const bool found = Map->Find(String(name.Text), byText, key);
    EXPECT_EQ(name.Bytes && Map->Find(AnsiString(name.Bytes), byBytes), found) << U8(name.Text);
    EXPECT_EQ(byBytes, byText) << U8(name.Text);
  }

  // Without its writer the property is still read, but no longer written.
  Map->Remove("ALBUM ARTIST");
  EXPECT_FALSE(Map->Find("Album Artist", item));
  Reader->SetFieldValue("ALBUMARTIST", "Third");
  EXPECT_EQ(L"Third", Tag->AlbumArtist());
  EXPECT_EQ("<none>", WrittenValue("ALBUMARTIST"));
  Map->Remove("nothing");
}

TEST_F(TFieldMapFixture, MultiValuedFieldsCollectDistinctValues)
{
  Reader->SetFieldValue("ARTIST", "A");
  Reader->SetFieldValue("artist", "B");
  Reader->SetFieldValue("ARTIST", "A");
  EXPECT_EQ(L"A;B", Tag->Artist());
  // The format's separator becomes ";" and values are trimmed.
  Reader->SetFieldValue(7, "Rock / Pop");
  // Trimmed before the comparison, so this is a duplicate of the "Pop" already stored.
  Reader->SetFieldValue(7, " Pop ");
  EXPECT_EQ(L"Rock;Pop", Tag->Genre());
  // A single-valued field keeps its last value.
  Reader->SetFieldValue("TITLE", "one");
  Reader->SetFieldValue("TITLE", "two");
  EXPECT_EQ(L"two", Tag->Title());
  // Without appending, a multi-valued field is replaced as well.
  Reader->SetAppendValues(false);
  Reader->SetFieldValue("ARTIST", "C");
  EXPECT_EQ(L"C", Tag->Artist());
  // Set on the tag directly, because the reader now replaces and would keep only the last value.
  Tag->SetArtist(L"A;B");

  // Split: one call per value under the same name; otherwise the format's separator.
  TFields split = Written(true);
  int artists = 0;
  for (const auto& field : split)
  {
    if (field.first == "ARTIST")
    {
      // The counter picks the expected value, which also fixes the order, and then serves as the
      // total.
      EXPECT_EQ(artists++ == 0 ? "A" : "B", field.second);
    }
  }
  EXPECT_EQ(2, artists);
  EXPECT_EQ("A/B", WrittenValue("ARTIST"));
  // A field registered by identifier is written under the identifier's decimal text.
  EXPECT_EQ("Rock/Pop", WrittenValue("7"));
}

TEST_F(TFieldMapFixture, UnmappedFieldsTravelAsCustomFields)
{
  // The explicit length keeps the zero byte from ending the string. The bytes are not valid UTF-8,
  // so the round trip succeeds only if custom values are never converted to text.
  const RawByteString raw("\xFF\x00x", 3);
  Reader->SetFieldValue("MyField", raw);
  Reader->SetFieldValue(99, "by id");
  Reader->SetFieldValue("TITLE", vyStringToUtf8(L"  Caf\u00E9  "));
  ASSERT_EQ(2, Tag->CustomFields()->Count());
  EXPECT_EQ("MyField", Tag->CustomFields()->GetItem(0)->Name());
  EXPECT_EQ(raw, Tag->CustomFields()->GetItem(0)->Value());
  EXPECT_EQ("99", Tag->CustomFields()->GetItem(1)->Name());
  EXPECT_EQ(L"Caf\u00E9", Tag->Title());

  TFields written = Written(false);
  // Mapped fields come before custom ones, although TITLE was set last; custom fields keep their
  // order of arrival.
  ASSERT_EQ(3u, written.size());
  EXPECT_EQ("TITLE", written[0].first);
  EXPECT_EQ(vyStringToUtf8(L"Caf\u00E9"), written[0].second);
  EXPECT_EQ(TFields::value_type("MyField", raw), written[1]);
  EXPECT_EQ(TFields::value_type("99", "by id"), written[2]);
}

TEST_F(TFieldMapFixture, FlagsAndNumbers)
{
  Tag->SetPartOfCompilation(true);
  EXPECT_EQ("1", WrittenValue("COMPILATION"));
  Tag->SetPartOfCompilation(false);
  EXPECT_EQ("<none>", WrittenValue("COMPILATION"));
  // Recognized texts start from the opposite flag, so they must change it. "maybe" is tried from
  // both states and must leave either alone.
  struct
  {
    const char* Text;
    bool Before;
    bool After;
  } flags[] = {{"1", false, true}, {"True", false, true}, {"0", true, false}, {"false", true, false},
      {"maybe", true, true}, {"maybe", false, false}, {"5", false, false}};
  for (const auto& c : flags)
  {
    Tag->SetPartOfCompilation(c.Before);
    Reader->SetFieldValue("COMPILATION", c.Text);
    EXPECT_EQ(c.After, Tag->PartOfCompilation()) << c.Text;
  }

  Tag->SetBPM(0);
  EXPECT_EQ("<none>", WrittenValue("BPM"));
  // Fractions are cut off, and the whole text must be numeric, so "12abc" gives 0. Values outside
  // the 16-bit range also give 0 instead of wrapping: 70000 would otherwise become 4464, and
  // -32769 would become 32767.
  struct
  {
    const char* Text;
    int16_t BPM;
  } numbers[] = {{"128", 128}, {"128.6", 128}, {" 99 ", 99}, {"70000", 0}, {"1e300", 0},
      {"1e2", 100}, {"abc", 0}, {"12abc", 0}, {"", 0}, {".", 0}, {"32767", 32767}, {"-32769", 0}};
  for (const auto& c : numbers)
  {
    // Starting from 5 shows that a result of 0 was really stored and not just left over.
    Tag->SetBPM(5);
    Reader->SetFieldValue("BPM", c.Text);
    EXPECT_EQ(c.BPM, Tag->BPM()) << c.Text;
  }
  Tag->SetBPM(140);
  EXPECT_EQ("140", WrittenValue("BPM"));
}

TEST_F(TFieldMapFixture, MisuseIsReported)
{
  ExpectRaises<EPropertyError>([&] { Map->Add("X", L"NoSuchProperty", false); },
      L"Property NoSuchProperty does not exist");
  // Gains as numbers have no default text form.
  auto* gains = New<TWUZTagFieldMap>();
  TFreeGuard gainsGuard(gains);
  // Registering such a property succeeds; the exception comes only when a conversion is called, in
  // either direction.
  gains->Add("GAIN", L"AlbumGainAsSingle", false);
  TWUZTagFieldMapItem* item;
  ASSERT_TRUE(gains->Find("gain", item));
  ExpectRaises<ENotSupportedException>([&] { item->SetProc()(Tag, item->PropInfo(), L"1.5"); }, L"AlbumGainAsSingle");
  ExpectRaises<ENotSupportedException>([&] { item->GetProc()(Tag, item->PropInfo()); }, L"AlbumGainAsSingle");
}

TEST(WUZFieldMapInstance, OneSharedMapPerFormat)
{
  std::atomic<TWUZTagFieldMap*> instance{nullptr};
  // The first call creates the map and stores it in the slot; the second must return that same
  // object.
  TTestFieldMap* first = TWUZTagFieldMap::BindInstance<TTestFieldMap>(instance);
  EXPECT_EQ(first, TWUZTagFieldMap::BindInstance<TTestFieldMap>(instance));
  TWUZTagFieldMapItem* item;
  EXPECT_TRUE(first->Find("TITLE", item));
  TWUZTagFieldMap::FreeInstance(instance);
  EXPECT_EQ(nullptr, instance.load());
  // Freeing an already empty slot must be harmless. The pointer in first is dangling by now and
  // must not be used.
  TWUZTagFieldMap::FreeInstance(instance);
}
