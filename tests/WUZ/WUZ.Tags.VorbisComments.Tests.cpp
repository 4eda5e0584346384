/*
 * Feeds hand-built Vorbis comment lists to TWUZTagVorbisComments and checks what the tag holds and
 * what it writes back. The helpers turn strings into length-prefixed bytes and streams, and parse
 * written bytes into vendor and fields again, so most tests run from bytes to tag to bytes.
 * Damaged lists are read as well, to show that reading keeps the fields before the damage and
 * stops there. The picture tests check the block encoder and decoder alone, then the choice
 * between album art and kept pictures within a tag. Objects made with New are freed by a
 * TFreeGuard in the scope that uses them.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "WUZ.Tags.VorbisComments.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// Copies with memcpy because the lengths in a list fall on unaligned offsets. The value takes the
// byte order of the machine, so this matches LE32 on a little-endian one. Four bytes must exist at
// AOffset.
uint32_t ReadLE32(const Bytes& ABytes, size_t AOffset)
{
  uint32_t value;
  std::memcpy(&value, &ABytes[AOffset], 4);
  return value;
}

// The 32-bit byte length comes first and no terminator follows: "v" becomes 01 00 00 00 76.
Bytes Text(const Bytes& AText)
{
  return LE32(static_cast<uint32_t>(AText.size())) + AText;
}

// A comment list with the vendor and the fields, the count as given (or the number of fields).
Bytes List(const Bytes& AVendor, const std::vector<Bytes>& AFields, int64_t ACount = -1)
{
  // ACount is 64 bits wide so that 0xFFFFFFFF stays a positive count apart from -1. A count above
  // the number of fields lets a test append a damaged field by hand.
  Bytes r = Text(AVendor) + LE32(static_cast<uint32_t>(ACount < 0 ? AFields.size() : ACount));
  for (const Bytes& field : AFields)
    r += Text(field);
  return r;
}

// Writing leaves the position at the end, so it is set back to 0 for the reader. The caller frees
// the stream.
TMemoryStream* Stream(const Bytes& ABytes)
{
  auto* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  s->SetPosition(0);
  return s;
}

// Copies from the start of the memory whatever the current position is.
Bytes All(TMemoryStream* AStream)
{
  return Bytes(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

// The vendor and the fields of a written list.
struct TParsed
{
  Bytes Vendor;
  std::vector<Bytes> Fields;
};

// Follows the lengths as they stand, so it suits only lists that are well formed. The lambda moves
// the shared offset by 4 + length for each text, which is why vendor, count and fields must be
// taken in this order.
TParsed Parse(const Bytes& AList)
{
  TParsed r;
  size_t at = 0;
  auto text = [&] {
    const uint32_t length = ReadLE32(AList, at);
    Bytes t = AList.substr(at + 4, length);
    at += 4 + length;
    return t;
  };
  r.Vendor = text();
  const uint32_t count = ReadLE32(AList, at);
  at += 4;
  for (uint32_t i = 0; i < count; ++i)
    r.Fields.push_back(text());
  // A vendor "v" and no fields must end at 4 + 1 + 4 = 9; one byte more in the list fails here.
  EXPECT_EQ(AList.size(), at) << "bytes behind the last field";
  return r;
}

// The bytes are copied into the result before the guard frees the stream.
Bytes Written(TWUZTagVorbisComments* ATag)
{
  TMemoryStream* s = New<TMemoryStream>();
  TFreeGuard guard(s);
  ATag->Write(s);
  return All(s);
}

// The stream is freed on return, so the tag must have taken in all it needs by the end of its
// constructor. The caller frees the tag.
TWUZTagVorbisComments* ReadTag(const Bytes& AList)
{
  TMemoryStream* s = Stream(AList);
  TFreeGuard guard(s);
  return New<TWUZTagVorbisComments>(s);
}

// Compares whole fields byte for byte, so the spelling and case of the name count too.
bool Has(const std::vector<Bytes>& AFields, const Bytes& AField)
{
  return std::find(AFields.begin(), AFields.end(), AField) != AFields.end();
}

// A picture block as the FLAC PICTURE block body.
Bytes PictureBlock(uint32_t AType, const Bytes& AMime, const Bytes& ADescription, const Bytes& AData)
{
  // The numbers here are big-endian, unlike the little-endian lengths of the list around them. The
  // 16 zero bytes fill the four 32-bit numbers between description and data: width, height, depth
  // and colour count.
  return BE32(AType) + BE32(static_cast<uint32_t>(AMime.size())) + AMime +
         BE32(static_cast<uint32_t>(ADescription.size())) + ADescription + Bytes(16, '\0') +
         BE32(static_cast<uint32_t>(AData.size())) + AData;
}

Bytes Base64(const Bytes& ABytes)
{
  return U8(TVYRMimecode::EncodeBytes(ABytes.data(), static_cast<int32_t>(ABytes.size())));
}

// A tag without album art gives an empty string, so a comparison fails cleanly instead of reading
// through a null pointer.
Bytes ArtBytes(TWUZTag* ATag)
{
  IVYRDataContainer* art = ATag->AlbumArt();
  return art ? Bytes(static_cast<const char*>(art->GetDataPtr()), static_cast<size_t>(art->GetDataSize())) : Bytes();
}

// 32 bytes: the start of a JPEG file, then filler. The CoverArt test passes only these bytes, with
// no MIME type beside them.
const Bytes Jpeg = Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(28, 'j');
} // namespace

// ---------------------------------------------------------------------------------------------
// Fields

TEST(VorbisCommentsFields, NamesMatchWithoutCaseAndMultiValuesSplitOnWriting)
{
  // The three album values join with ";" in file order, while a second title replaces the first.
  TWUZTagVorbisComments* tag = ReadTag(List("vendor x", {"Album=a", "album=b", "ALBUM=c", "TITLE=T1", "title=T2",
                                                           "Year=1999", "TrackNumber=3", "TRACKTOTAL=12"}));
  TFreeGuard guard(tag);
  EXPECT_EQ("a;b;c", U8(tag->Album()));
  EXPECT_EQ("T2", U8(tag->Title())) << "of a repeated single field the last wins";
  EXPECT_EQ("1999", U8(tag->Date()));
  // Number and total come from two fields, form one value here, and are split into TrackNumber and
  // TotalTracks again on writing.
  EXPECT_EQ("3/12", U8(tag->Track()));
  EXPECT_EQ("vendor x", tag->VendorString());

  const TParsed written = Parse(Written(tag));
  EXPECT_EQ("vendor x", written.Vendor) << "the vendor read is written back";
  for (const char* field : {"Album=a", "Album=b", "Album=c", "Title=T2", "Date=1999", "TrackNumber=3", "TotalTracks=12"})
    EXPECT_TRUE(Has(written.Fields, field)) << field;
  // Three albums, title, date, track number and total make 7, so neither Title=T1 nor a second
  // copy under Year or TRACKTOTAL was written.
  EXPECT_EQ(7u, written.Fields.size());
}

// Two names of one field holding different values: the name the writer uses fills the record,
// whatever the order, and the other value goes back under its own name. Once the field changes,
// the other value would contradict it and goes.
TEST(VorbisCommentsFields, SecondNamesOfAFieldKeepTheirValues)
{
  struct TCase
  {
    Bytes File, Written, Other; // the field under the name written, as the file and the library
                                // write it; the other name's field
    Bytes Record;               // the record's value
    // Pointers to the getter and setter let one loop run the same steps on five different fields.
    String (TJOVCustomFileInfo::*Get)() const;
    void (TJOVCustomFileInfo::*Set)(const String&);
  };
  // The names in the first column differ in case from those in the second, so the result shows the
  // writer's own spelling: "DATE" comes back as "Date", "initialkey" as "INITIALKEY". The other
  // name must come back exactly as it was.
  const TCase cases[] = {
      {"DATE=2001-05-03", "Date=2001-05-03", "YEAR=1999", "2001-05-03", &TJOVCustomFileInfo::Date, &TJOVCustomFileInfo::SetDate},
      {"COMMENT=Comment text", "Comment=Comment text", "DESCRIPTION=Description text", "Comment text", &TJOVCustomFileInfo::Comment,
          &TJOVCustomFileInfo::SetComment},
      {"LYRICS=Lyrics text", "Lyrics=Lyrics text", "UNSYNCEDLYRICS=Unsynced", "Lyrics text", &TJOVCustomFileInfo::Lyrics,
          &TJOVCustomFileInfo::SetLyrics},
      {"initialkey=Am", "INITIALKEY=Am", "KEY=C", "Am", &TJOVCustomFileInfo::Key, &TJOVCustomFileInfo::SetKey},
      {"TOTALTRACKS=12", "TotalTracks=12", "TRACKTOTAL=11", "12", &TJOVCustomFileInfo::TrackTotal, &TJOVCustomFileInfo::SetTrackTotal},
  };
  for (const TCase& c : cases)
    for (const bool writtenFirst : {true, false})
    {
      TWUZTagVorbisComments* tag = ReadTag(writtenFirst ? List("", {c.File, c.Other}) : List("", {c.Other, c.File}));
      TFreeGuard guard(tag);
      EXPECT_EQ(c.Record, U8((tag->*c.Get)())) << c.Other;
      // Both sides are sorted because only the set of fields matters here, not their order.
      std::vector<Bytes> fields = Parse(Written(tag)).Fields;
      std::sort(fields.begin(), fields.end());
      std::vector<Bytes> both = {c.Written, c.Other};
      std::sort(both.begin(), both.end());
      EXPECT_EQ(both, fields) << "neither value is lost";

      (tag->*c.Set)(L"7");
      // Writes the same tag a second time, so the first writing must have left the record in
      // place.
      fields = Parse(Written(tag)).Fields;
      EXPECT_EQ(1u, fields.size()) << c.Other << " gives way to the value just set";
      EXPECT_FALSE(Has(fields, c.Other));
    }

  // A second name alone fills the field and is written under the field's name.
  TWUZTagVorbisComments* tag = ReadTag(List("", {"UNSYNCEDLYRICS=only"}));
  TFreeGuard guard(tag);
  EXPECT_EQ((std::vector<Bytes>{"Lyrics=only"}), Parse(Written(tag)).Fields);
  // Cleared with the tag's data, as a deleted tag is after its save.
  TWUZTagVorbisComments* both = ReadTag(List("", {"Date=1", "Year=2", "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/jpeg", "", Jpeg)),
      "metadata_block_picture=" + Base64(PictureBlock(4, "image/png", "", "BACK"))}));
  TFreeGuard bothGuard(both);
  // Date=1 fills the record and Year=2 is kept beside it; picture type 3 becomes the album art and
  // type 4 is kept. Without these two entries the checks for emptiness below would prove nothing.
  ASSERT_EQ(1u, both->KeptFields().size());
  ASSERT_EQ(1u, both->KeptPictures().size());
  both->ClearData();
  EXPECT_TRUE(both->KeptFields().empty());
  EXPECT_TRUE(both->KeptPictures().empty());
  // The date and the album art must be gone as well, not just the kept entries.
  EXPECT_TRUE(Parse(Written(both)).Fields.empty());
}

TEST(VorbisCommentsFields, RatingReadsStarsAndWritesTwentyPerStar)
{
  // 3 and 5 count as stars directly, while larger values are divided by 20 with halves going to
  // the even number: 50 / 20 = 2.5 gives 2, 70 / 20 = 3.5 gives 4, 90 / 20 = 4.5 gives 4. Text
  // that is no number gives 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"3", 3}, {"5", 5}, {"60", 3}, {"50", 2}, {"70", 4}, {"90", 4}, {"100", 5}, {"0", 0}, {"x", 0}, {"", 0}};
  for (const auto& [value, stars] : cases)
  {
    TWUZTagVorbisComments* tag = ReadTag(List("", {Bytes("rating=") + value}));
    TFreeGuard guard(tag);
    EXPECT_EQ(stars, tag->Rating()) << value;
  }
  auto* tag = New<TWUZTagVorbisComments>();
  TFreeGuard guard(tag);
  tag->SetRating(4);
  EXPECT_EQ(std::vector<Bytes>{"Rating=80"}, Parse(Written(tag)).Fields);
  tag->SetRating(0);
  EXPECT_TRUE(Parse(Written(tag)).Fields.empty()) << "no stars, no field";
}

TEST(VorbisCommentsFields, UnmappedAndOddFieldsGoBackAsTheyCame)
{
  // Two-byte UTF-8 letters and a control character would show any trimming or conversion on the
  // way through.
  const Bytes custom = "My Field=\xC3\xA9t\xC3\xA9 \x01raw";
  TWUZTagVorbisComments* tag = ReadTag(List("", {custom, "no equals sign", "=empty name", "Comment=c"}));
  TFreeGuard guard(tag);
  // Comment goes to the record and the text without "=" is no field, which leaves "My Field" and
  // the one with the empty name.
  ASSERT_EQ(2, tag->CustomFields()->Count());
  EXPECT_EQ("My Field", tag->CustomFields()->GetItem(0)->Name());
  EXPECT_EQ("", tag->CustomFields()->GetItem(1)->Name());
  const TParsed written = Parse(Written(tag));
  EXPECT_EQ((std::vector<Bytes>{"Comment=c", custom, "=empty name"}), written.Fields)
      << "mapped values first, then the custom fields in their order; a text without '=' is dropped";
}

TEST(VorbisCommentsFields, DeletedTagWritesOnlyTheVendorAndNoCount)
{
  TWUZTagVorbisComments* tag = ReadTag(List("v", {"Title=t", "Other=o"}));
  TFreeGuard guard(tag);
  tag->SetDeleteTagOnSave(true);
  // A list without fields still carries its count of 0, so 4 + 1 + 4 = 9 bytes remain. The mapped
  // title and the custom field are both left out.
  EXPECT_EQ(Text("v") + LE32(0), Written(tag));
}

TEST(VorbisCommentsFields, OggPacketHasThePrefixTheListAndTheFramingBit)
{
  auto* tag = New<TWUZTagVorbisComments>();
  TFreeGuard guard(tag);
  tag->SetTitle(L"t");
  TMemoryStream* packet = tag->ConstructOggPacket("\x03vorbis");
  TFreeGuard packetGuard(packet);
  EXPECT_EQ(0, packet->Position());
  // The 7 bytes of the prefix, a list of 4 + 4 + 4 + 7 = 19 bytes with an empty vendor, and the
  // closing byte make 27.
  EXPECT_EQ(Bytes("\x03vorbis") + List("", {"Title=t"}) + Bytes("\x01"), All(packet));
}

// ---------------------------------------------------------------------------------------------
// Damaged lists: no read past the list, no loop beyond the data

TEST(VorbisCommentsHostile, CountsAndLengthsBeyondTheDataEndTheList)
{
  struct TCase
  {
    const char* Name;
    Bytes List;
    const char* Title;
    int32_t Customs;
  };
  // Fields read before the damage must survive. The data of the second field starts at offset 24,
  // and 24 + 0xFFFFFFF0 wraps to 8 in 32 bits, which would look in range; 0x80000000 turns
  // negative as a signed number. A count of 3 over one field makes the reader go on to the
  // appended length.
  const TCase cases[] = {
      {"count 0xFFFFFFFF over two fields", List("v", {"Title=t", "X=y"}, 0xFFFFFFFFu), "t", 1},
      {"field length 0xFFFFFFF0", List("v", {"Title=t"}, 3) + LE32(0xFFFFFFF0u) + Bytes("Artist=a"), "t", 0},
      {"field length 0x80000000", List("v", {"Title=t"}, 3) + LE32(0x80000000u) + Bytes(16, 'z'), "t", 0},
      {"field running past the end", List("v", {"Title=t"}, 2) + LE32(100) + Bytes("X=y"), "t", 0},
      {"no count", Text("v") + Bytes("\x01\x00", 2), "", 0},
      {"vendor length 0xFFFFFFFF", LE32(0xFFFFFFFFu) + LE32(1) + Text("Title=t"), "", 0},
      {"empty stream", Bytes(), "", 0},
  };
  for (const TCase& c : cases)
  {
    TMemoryStream* s = Stream(c.List);
    TFreeGuard streamGuard(s);
    auto* tag = New<TWUZTagVorbisComments>();
    TFreeGuard guard(tag);
    tag->Read(s);
    EXPECT_EQ(c.Title, U8(tag->Title())) << c.Name;
    EXPECT_EQ(c.Customs, tag->CustomFields()->Count()) << c.Name;
    // A size summed from the claimed lengths would exceed the bytes present.
    EXPECT_LE(tag->TagSize(), static_cast<int32_t>(c.List.size())) << c.Name;
  }
}

TEST(VorbisCommentsHostile, ReadingStopsAtTheEndOfTheBlock)
{
  const Bytes list = List("v", {"Title=t", "Artist=a"});
  // The list's block ends inside the second field; the bytes after it belong to the next block.
  const Bytes data = list + Text("Album=not mine");
  TMemoryStream* s = Stream(data);
  TFreeGuard streamGuard(s);
  auto* tag = New<TWUZTagVorbisComments>();
  TFreeGuard guard(tag);
  // The list has 5 + 4 + 11 + 12 = 32 bytes. At 30 the block holds only "Artist" of the 8 bytes
  // promised, although the stream goes on.
  tag->Read(s, static_cast<int64_t>(list.size()) - 2);
  EXPECT_EQ("t", U8(tag->Title()));
  EXPECT_EQ("", U8(tag->Artist()));
  EXPECT_EQ("", U8(tag->Album()));

  s->SetPosition(0);
  auto* whole = New<TWUZTagVorbisComments>();
  TFreeGuard wholeGuard(whole);
  whole->Read(s, static_cast<int64_t>(list.size()));
  EXPECT_EQ("a", U8(whole->Artist()));
  EXPECT_EQ(static_cast<int32_t>(list.size()), whole->TagSize());
  EXPECT_EQ("", U8(whole->Album())) << "a count of two reads two fields";

  // A size promised beyond the data: the data's end stops the count and the large length.
  const Bytes endless = List("v", {"Title=t"}, 0xFFFFFFFFu) + LE32(0x7FFFFFF0u) + Bytes("x=y");
  TMemoryStream* e = Stream(endless);
  TFreeGuard endlessGuard(e);
  auto* promised = New<TWUZTagVorbisComments>();
  TFreeGuard promisedGuard(promised);
  // 1 << 40 would become 0 if cut to 32 bits, and 0x7FFFFFF0 is positive even when signed, so only
  // a comparison with the real end of the data stops this read.
  promised->Read(e, int64_t(1) << 40);
  EXPECT_EQ("t", U8(promised->Title()));
  EXPECT_EQ(0, promised->CustomFields()->Count());
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST(VorbisPicture, EncodeWritesAFrontCoverBlock)
{
  TMemoryStream* s = New<TMemoryStream>();
  TFreeGuard guard(s);
  TWUZTagVorbisPicture::Encode(s, "DATA", 4, "image/jpg");
  // "image/jpg" is written as "image/jpeg", 10 bytes long. The 20 zeros are the empty
  // description's length and the four numbers after it. Explicit sizes keep the zero bytes in the
  // string, and the last literal is split so that "DA" does not join the hex escape.
  EXPECT_EQ(Bytes("\0\0\0\x03\0\0\0\x0Aimage/jpeg", 18) + Bytes(20, '\0') + Bytes("\0\0\0\x04" "DATA", 8), All(s));
  s->Clear();
  TWUZTagVorbisPicture::Encode(s, "DATA", 0, "image/png");
  EXPECT_EQ(0, s->Size()) << "no bytes, no block";
}

TEST(VorbisPicture, DamagedBlocksGiveNoPicture)
{
  struct TCase
  {
    const char* Name;
    Bytes Block;
    int64_t BlockSize; // -1: the block's length
  };
  const Bytes good = PictureBlock(3, "image/png", "", "PIXELS");
  // The good block has 47 bytes; a block size of 46 must refuse it even though the stream holds
  // the last byte. The cut at 10 leaves two bytes of the MIME type. The texts of 513 bytes are
  // really present, so their length alone is the reason for refusal.
  const TCase cases[] = {
      {"MIME length 513", PictureBlock(3, Bytes(513, 'm'), "", "PIXELS"), -1},
      {"description length 513", PictureBlock(3, "image/png", Bytes(513, 'd'), "PIXELS"), -1},
      {"data past the block", good, static_cast<int64_t>(good.size()) - 1},
      {"data length 0", PictureBlock(3, "image/png", "", ""), -1},
      {"cut in the header", good.substr(0, 10), -1},
      {"MIME length 0xFFFFFFFF", BE32(3) + BE32(0xFFFFFFFFu) + Bytes(40, 'x'), -1},
  };
  for (const TCase& c : cases)
  {
    TMemoryStream* s = Stream(c.Block);
    TFreeGuard guard(s);
    TWUZAlbumArtType type = aatUnknown;
    EXPECT_FALSE(TWUZTagVorbisPicture::Decode(s, c.BlockSize < 0 ? s->Size() : c.BlockSize, type)) << c.Name;
  }
  TMemoryStream* s = Stream(PictureBlock(0, "image/png", "back", "PIXELS"));
  TFreeGuard guard(s);
  TWUZAlbumArtType type = aatUnknown;
  TComPtr<IVYRDataContainer> art = TWUZTagVorbisPicture::Decode(s, s->Size(), type);
  ASSERT_TRUE(art);
  EXPECT_EQ(aatCoverBack, type) << "an unknown type described 'back'";
  EXPECT_EQ("PIXELS", Bytes(static_cast<const char*>(art->GetDataPtr()), static_cast<size_t>(art->GetDataSize())));
}

TEST(VorbisPicture, FrontCoverWinsAndOtherPicturesAreKept)
{
  const Bytes front = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/jpeg", "", Jpeg));
  const Bytes back = "metadata_block_picture=" + Base64(PictureBlock(4, "image/png", "b", "BACK"));
  const Bytes broken = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, Bytes(600, 'm'), "", "X"));
  for (const auto& fields : {std::vector<Bytes>{front, back, broken}, std::vector<Bytes>{back, front, broken}})
  {
    TWUZTagVorbisComments* tag = ReadTag(List("", fields));
    TFreeGuard guard(tag);
    EXPECT_EQ(Jpeg, ArtBytes(tag)) << "the front cover is the album art whatever its place";
    const TParsed written = Parse(Written(tag));
    // Stops the test here on a wrong count, as back() needs at least one field.
    ASSERT_EQ(3u, written.Fields.size());
    // The album art goes last: of several front covers the last one wins on reading.
    EXPECT_EQ("METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/jpeg", "", Jpeg)), written.Fields.back());
    // 23 is the length of "metadata_block_picture=", so the data is compared under the upper-case
    // name the writer uses.
    EXPECT_TRUE(Has(written.Fields, "METADATA_BLOCK_PICTURE=" + back.substr(23))) << "the back cover stays";
    EXPECT_TRUE(Has(written.Fields, broken)) << "a picture that cannot be read stays";

    tag->SetDeleteTagOnSave(true);
    EXPECT_TRUE(Parse(Written(tag)).Fields.empty());
  }
}

// Two front covers: the last is the album art and the first is kept. A new picture saved must
// read back, not the kept front cover written behind it.
TEST(VorbisPicture, SavedPictureReadsBackBesideAKeptFrontCover)
{
  const Bytes first = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/png", "", "FIRST"));
  const Bytes last = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/png", "", "LAST"));
  TWUZTagVorbisComments* tag = ReadTag(List("", {first, last}));
  TFreeGuard guard(tag);
  EXPECT_EQ("LAST", ArtBytes(tag));
  TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
  TMemoryStream* data = art->LockData();
  data->WriteBuffer(Jpeg.data(), int64_t(Jpeg.size()));
  art->UnlockData();
  tag->SetAlbumArt(art.Get());
  // The new picture takes the place of LAST, while FIRST stays kept and has the same front cover
  // type. Only the order of the two fields decides which one the second tag shows.
  const Bytes written = Written(tag);
  TWUZTagVorbisComments* again = ReadTag(written);
  TFreeGuard againGuard(again);
  EXPECT_EQ(Jpeg, ArtBytes(again));
  EXPECT_TRUE(Has(Parse(written).Fields, first)) << "the other front cover stays";
}

TEST(VorbisPicture, CoverArtFieldReplacesTheAlbumArt)
{
  const Bytes front = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock(3, "image/png", "", "FRONT"));
  // CoverArt holds the bare image in Base64, with no picture block around it. It comes after the
  // front cover here and pushes that one among the kept pictures.
  TWUZTagVorbisComments* tag = ReadTag(List("", {front, "CoverArt=" + Base64(Jpeg)}));
  TFreeGuard guard(tag);
  EXPECT_EQ(Jpeg, ArtBytes(tag));
  const TParsed written = Parse(Written(tag));
  EXPECT_EQ(2u, written.Fields.size()) << "the replaced picture is kept, the cover art is written as a picture";
  EXPECT_TRUE(Has(written.Fields, front));

  // A value that holds no picture makes none and goes back as it came.
  TWUZTagVorbisComments* empty = ReadTag(List("", {"CoverArt="}));
  TFreeGuard emptyGuard(empty);
  EXPECT_EQ(nullptr, empty->AlbumArt());
  EXPECT_EQ((std::vector<Bytes>{"CoverArt="}), Parse(Written(empty)).Fields);
}
