/*
 * Checks an ID3v1 tag class against byte strings built in memory. A fixture owns one tag and keeps
 * it through a whole test; its helpers feed the tag a stream to read, or hand back the bytes it
 * writes behind some leading audio. The tests cover reading, text in the global default code page,
 * the coding of genre and track, replacing and deleting a tag, and the Lyrics3 block that can
 * stand before the record. Because the tag outlives each read, a test that needs a field blank
 * resets it first.
 */
#include "TestUtils.h"
#include "WUZ.Tags.ID3v1.h"
#include "VYR.Utils.Strings.h"

#include <cstring>

namespace
{
// A record with the given fields; the rest zero.
std::string Record(const std::string& ATitle, const std::string& AArtist, const std::string& AComment, uint8_t AGenre)
{
  // Offsets in the 128 bytes: title 3, artist 33, comment 97, genre 127. Longer texts are cut at
  // 30 bytes so they can't run into the next field.
  std::string r(128, '\0');
  std::memcpy(&r[0], "TAG", 3);
  std::memcpy(&r[3], ATitle.data(), std::min<size_t>(ATitle.size(), 30));
  std::memcpy(&r[33], AArtist.data(), std::min<size_t>(AArtist.size(), 30));
  std::memcpy(&r[97], AComment.data(), std::min<size_t>(AComment.size(), 30));
  r[127] = static_cast<char>(AGenre);
  return r;
}

TMemoryStream* Stream(const std::string& ABytes)
{
  // The caller owns the stream. Its position is left behind the last byte, and the tests pass it
  // on without rewinding.
  auto* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  return s;
}

std::string Bytes(TMemoryStream* AStream)
{
  return std::string(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

struct TID3v1Fixture : ::testing::Test
{
  // The code page is global, so it is saved before the test body and restored in the destructor;
  // otherwise a test that changes it would affect later ones.
  int32_t SavedCodePage = DefaultCodePage;
  TWUZTagID3v1* Tag = New<TWUZTagID3v1>();
  ~TID3v1Fixture() override
  {
    Tag->Free();
    DefaultCodePage = SavedCodePage;
  }
  void ReadFrom(const std::string& ABytes)
  {
    TMemoryStream* s = Stream(ABytes);
    TFreeGuard guard(s);
    Tag->Read(s);
  }
  // The record written for the tag into an empty stream.
  std::string Written()
  {
    TMemoryStream* s = Stream("audio");
    TFreeGuard guard(s);
    Tag->Write(s);
    std::string all = Bytes(s);
    // Cuts off the five bytes of "audio", so an index into the result is an offset in the record.
    return all.size() >= 5 ? all.substr(5) : std::string();
  }
};
} // namespace

TEST_F(TID3v1Fixture, ReadsTheRecord)
{
  std::string comment(30, '\0');
  std::memcpy(&comment[0], "a comment", 9);
  // Byte 28 stays zero, which makes byte 29 a track number: 5 reads back as "05".
  comment[29] = 5;
  ReadFrom(std::string(300, 'x') + Record("Title", "Artist", comment, 17));
  EXPECT_EQ(128, Tag->TagSize());
  EXPECT_EQ(L"ID3v1", Tag->TagName());
  EXPECT_TRUE(Tag->IsAnsiSourceEncoding());
  EXPECT_EQ(L"Title", Tag->Title());
  EXPECT_EQ(L"Artist", Tag->Artist());
  EXPECT_EQ(L"Rock", Tag->Genre());
  EXPECT_EQ(L"05", Tag->TrackNumber());
  EXPECT_EQ(L"a comment", Tag->Comment());

  // Byte 28 not zero: 30 bytes of comment and no track.
  std::string full(30, 'c');
  full[29] = 'd';
  ReadFrom(Record("T", "A", full, 200));
  EXPECT_EQ(String(29, L'c') + L"d", Tag->Comment());
  EXPECT_EQ(L"", Tag->TrackNumber());
  EXPECT_EQ(L"", Tag->Genre());
  ReadFrom(Record("T", "A", "", 255));
  EXPECT_EQ(L"", Tag->Genre());

  // Too short, or no "TAG": nothing.
  Tag->SetTitle(L"");
  // This input has the marker but not the length; the next has the length but no marker.
  ReadFrom("TAG");
  EXPECT_EQ(0, Tag->TagSize());
  ReadFrom(std::string(200, 'z'));
  EXPECT_EQ(0, Tag->TagSize());
}

TEST_F(TID3v1Fixture, TextsInDefaultCodePage)
{
  // A Cyrillic title written with 1251 reads back with 1251.
  DefaultCodePage = 1251;
  Tag->SetTitle(L"\u041F\u0440\u0438\u0432\u0435\u0442");
  Tag->SetArtist(L"\u0410\u0440\u0442\u0438\u0441\u0442");
  std::string record = Written();
  ASSERT_EQ(128u, record.size());
  EXPECT_EQ(std::string("\xCF\xF0\xE8\xE2\xE5\xF2", 6), record.substr(3, 6));
  // A second tag, so the texts can only come from the stream.
  auto* other = New<TWUZTagID3v1>();
  TFreeGuard guard(other);
  TMemoryStream* s = Stream(record);
  TFreeGuard streamGuard(s);
  other->Read(s);
  EXPECT_EQ(L"\u041F\u0440\u0438\u0432\u0435\u0442", other->Title());
  EXPECT_EQ(L"\u0410\u0440\u0442\u0438\u0441\u0442", other->Artist());
}

TEST_F(TID3v1Fixture, WritesGenreTrackAndComment)
{
  struct
  {
    // Names match whatever their case. Unknown and empty names both give 255, since 0 is already
    // Blues.
    const wchar_t* Genre;
    uint8_t Byte;
  } genres[] = {{L"Chillout", 255}, {L"", 255}, {L"rock", 17}, {L"Blues", 0}};
  Tag->SetTitle(L"x");
  for (const auto& c : genres)
  {
    Tag->SetGenre(c.Genre);
    EXPECT_EQ(c.Byte, static_cast<uint8_t>(Written()[127])) << U8(c.Genre);
  }

  // Fills the comment field, bytes 97 to 126, so a track has to overwrite its last two bytes with
  // a zero and the number.
  Tag->SetComment(String(30, L'c'));
  struct
  {
    const wchar_t* Track;
    // 'c' in both bytes means no track was stored: 256, -1 and the overlong number don't fit a
    // byte. "abc" still writes a zero pair.
    char Byte125, Byte126;
  } tracks[] = {{L"3/12", 0, 3}, {L"256", 'c', 'c'}, {L"abc", 0, 0}, {L"255", 0, '\xFF'}, {L" 7 ", 0, 7},
      {L"99999999999999999999", 'c', 'c'}, {L"-1", 'c', 'c'}};
  for (const auto& c : tracks)
  {
    Tag->SetTrack(c.Track);
    std::string record = Written();
    EXPECT_EQ(c.Byte125, record[125]) << U8(c.Track);
    EXPECT_EQ(c.Byte126, record[126]) << U8(c.Track);
  }
  Tag->SetTrack(L"");
  EXPECT_EQ('c', Written()[126]);
}

TEST_F(TID3v1Fixture, WriteReplacesRemovesAndDeletes)
{
  TMemoryStream* s = Stream("audio" + Record("Old", "", "", 1));
  TFreeGuard guard(s);
  Tag->SetTitle(L"New");
  Tag->Write(s);
  // 5 bytes of audio and one record of 128: the old record was replaced, not followed by a second.
  EXPECT_EQ(133, s->Size());
  EXPECT_EQ("audioTAGNew", Bytes(s).substr(0, 11));

  // An empty tag, or one to be deleted, leaves no tag.
  Tag->SetTitle(L"");
  Tag->Write(s);
  EXPECT_EQ("audio", Bytes(s));
  s->Seek(0, soEnd);
  std::string again = Record("Old", "", "", 1);
  s->WriteBuffer(again.data(), 128);
  TWUZTagID3v1::DeleteFromStream(s);
  EXPECT_EQ("audio", Bytes(s));
}

TEST_F(TID3v1Fixture, Lyrics3Block)
{
  std::string block = "LYRICSBEGIN" "IND00002" "10" "EAR00004" "Beta" "000033LYRICS200";
  std::string file = std::string(1000, 'a') + block + Record("T", "Alpha", "", 17);
  ReadFrom(file);
  // The block is 11 + (8 + 2) + (8 + 4) = 33 bytes, its trailer 6 + 9 = 15, the record 128: 176
  // together. The artist in the block wins over "Alpha"; the title, absent there, comes from the
  // record.
  EXPECT_EQ(176, Tag->TagSize());
  EXPECT_EQ(L"Beta", Tag->Artist());
  EXPECT_EQ(L"T", Tag->Title());

  // Lyrics with CR or CR LF breaks become CR LF.
  std::string lyrics = "LYRICSBEGIN" "LYR00012" "one\rtwo\r\nsix" "ETT00003" "New";
  // Six digits and the terminating zero. The lyrics block gives "000042".
  char size[7];
  std::snprintf(size, sizeof(size), "%06d", static_cast<int>(lyrics.size()));
  ReadFrom(std::string(100, 'a') + lyrics + size + "LYRICS200" + Record("T", "", "", 1));
  EXPECT_EQ(L"one\r\ntwo\r\nsix", Tag->Lyrics());
  EXPECT_EQ(L"New", Tag->Title());

  // Without an ID3v1 tag the block alone counts; writing removes it.
  TMemoryStream* s = Stream(std::string(100, 'a') + block);
  TFreeGuard guard(s);
  EXPECT_EQ(48, TWUZTagID3v1::GetTagSize(s));
  TWUZTagID3v1::DeleteFromStream(s);
  EXPECT_EQ(std::string(100, 'a'), Bytes(s));
}

TEST_F(TID3v1Fixture, BogusLyrics3TrailersCountNothing)
{
  // A trailer whose block does not fit, or does not begin with "LYRICSBEGIN", is no block: a
  // writer must never cut audio for it.
  struct
  {
    std::string Bytes;
    int32_t Size;
  } cases[] = {
      {std::string(5000 - 15 - 128, 'a') + "999999LYRICS200" + Record("T", "", "", 1), 128},
      {std::string(100, 'a') + "000033LYRICS200" + Record("T", "", "", 1), 128},
      {std::string(100, 'a') + "00003xLYRICS200", 0},
      {"000000LYRICS200", 0},
      {"LYRICS200", 0},
      {"", 0},
  };
  for (const auto& c : cases)
  {
    TMemoryStream* s = Stream(c.Bytes);
    TFreeGuard guard(s);
    EXPECT_EQ(c.Size, TWUZTagID3v1::GetTagSize(s)) << c.Bytes.size();
    Tag->Read(s);
    EXPECT_EQ(c.Size, Tag->TagSize());
    TWUZTagID3v1::DeleteFromStream(s);
    // Deleting must remove exactly the bytes that were counted, so a refused trailer stays in the
    // stream.
    EXPECT_EQ(static_cast<int64_t>(c.Bytes.size()) - c.Size, s->Size());
  }

  // A field that claims more than its block ends the Lyrics3 reading; the ID3v1 values stay.
  std::string block = "LYRICSBEGIN" "EAR00004" "Beta" "ETT00900" "Gamma";
  char size[7];
  std::snprintf(size, sizeof(size), "%06d", static_cast<int>(block.size()));
  ReadFrom(std::string(2000, 'a') + block + size + "LYRICS200" + Record("Title", "Alpha", "", 17));
  // The block counts in full despite its bad field: 128 + 36 + 15 = 179. "Beta" stands before that
  // field and is still taken.
  EXPECT_EQ(static_cast<int32_t>(128 + block.size() + 15), Tag->TagSize());
  EXPECT_EQ(L"Beta", Tag->Artist());
  EXPECT_EQ(L"Title", Tag->Title());
}
