#include "TestUtils.h"
#include "BoundedRun.h"
#include "FileTestFolder.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.ID3v2.h"
#include "VYR.Utils.Strings.h"

#include <cstring>

namespace
{
using Bytes = std::string;

Bytes BigEndian(uint32_t AValue, int32_t ACount)
{
  Bytes r;
  for (int32_t i = ACount - 1; i >= 0; --i)
    r.push_back(static_cast<char>(AValue >> (8 * i)));
  return r;
}

Bytes Synchsafe(uint32_t AValue)
{
  Bytes r;
  for (int32_t i = 3; i >= 0; --i)
    r.push_back(static_cast<char>((AValue >> (7 * i)) & 0x7F));
  return r;
}

// A frame as the given major version stores it; AFlags: first flag byte low, second high.
Bytes Frame(int32_t AVersion, const Bytes& AID, const Bytes& AData, uint16_t AFlags = 0)
{
  if (AVersion == 2)
    return AID.substr(0, 3) + BigEndian(static_cast<uint32_t>(AData.size()), 3) + AData;
  Bytes size = AVersion == 3 ? BigEndian(static_cast<uint32_t>(AData.size()), 4) : Synchsafe(static_cast<uint32_t>(AData.size()));
  return AID + size + static_cast<char>(AFlags & 0xFF) + static_cast<char>(AFlags >> 8) + AData;
}

// A tag of the given version around the frames, with zero padding.
Bytes ID3Tag(int32_t AVersion, const Bytes& AFrames, uint8_t AFlags = 0, int32_t APadding = 16)
{
  Bytes body = AFrames + Bytes(APadding, '\0');
  return Bytes("ID3") + static_cast<char>(AVersion) + '\0' + static_cast<char>(AFlags) +
         Synchsafe(static_cast<uint32_t>(body.size())) + body;
}

// The unsynchronisation scheme over a whole tag body: a zero after every FF that is followed by
// 111xxxxx or 00, and after an FF at the end.
Bytes Unsynchronise(const Bytes& ABody)
{
  Bytes r;
  for (size_t i = 0; i < ABody.size(); ++i)
  {
    r.push_back(ABody[i]);
    if (static_cast<uint8_t>(ABody[i]) == 0xFF &&
        (i + 1 == ABody.size() || static_cast<uint8_t>(ABody[i + 1]) >= 0xE0 || ABody[i + 1] == '\0'))
      r.push_back('\0');
  }
  return r;
}

// A version 2.2 or 2.3 tag whose body (frames and padding) is unsynchronised as a whole.
Bytes UnsynchronisedTag(int32_t AVersion, const Bytes& AFrames, uint8_t AFlags = 0)
{
  const Bytes body = Unsynchronise(AFrames + Bytes(16, '\0'));
  return Bytes("ID3") + static_cast<char>(AVersion) + '\0' + static_cast<char>(AFlags | 0x80) +
         Synchsafe(static_cast<uint32_t>(body.size())) + body;
}

// A text frame's data: encoding byte and text.
Bytes Text(const Bytes& AText, char AEncoding = 0)
{
  return AEncoding + AText;
}

Bytes UTF16LE(const String& AText)
{
  Bytes r;
  for (Char c : AText)
  {
    r.push_back(static_cast<char>(c & 0xFF));
    r.push_back(static_cast<char>(c >> 8));
  }
  return r;
}

TMemoryStream* Stream(const Bytes& ABytes)
{
  auto* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  s->SetPosition(0);
  return s;
}

Bytes ArtBytes(IVYRDataContainer* AArt)
{
  if (!AArt)
    return Bytes();
  return Bytes(static_cast<const char*>(AArt->GetDataPtr()), AArt->GetDataSize());
}

const Bytes Jpeg = Bytes("\xFF\xD8\xFF\xE0", 4) + "JFIF-body";
const Bytes Png = Bytes("\x89PNG\r\n\x1A\n", 8) + "png-body";

struct TID3v2Fixture : ::testing::Test
{
  int32_t SavedCodePage = DefaultCodePage;
  TWUZTagID3v2* Tag = New<TWUZTagID3v2>();
  ~TID3v2Fixture() override
  {
    Tag->Free();
    DefaultCodePage = SavedCodePage;
  }
  // A fresh tag read from the bytes at the position.
  void ReadFrom(const Bytes& ABytes, int64_t APosition = 0)
  {
    Tag->Free();
    Tag = New<TWUZTagID3v2>();
    TMemoryStream* s = Stream(ABytes);
    TFreeGuard guard(s);
    Tag->Read(s, APosition);
  }
  Bytes Custom(const AnsiString& AName)
  {
    TJOVFileInfoCustomField* field;
    return Tag->CustomFields()->Find(AName, field) ? field->Value() : Bytes("<none>");
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The tag header

TEST(TID3v2Header, SizeOfTheHeaderAtAPosition)
{
  struct TCase
  {
    const char* Name;
    Bytes Header;
    int32_t Size;
  } cases[] = {
      {"synchsafe size", Bytes("ID3\x03\x00\x00", 6) + Synchsafe(1000), 1010},
      {"largest size", Bytes("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10), 0x0FFFFFFF + 10},
      {"no ID3", Bytes("ID4\x03\x00\x00", 6) + Synchsafe(1000), 0},
      // A size byte with its top bit set is no synchsafe size: no tag.
      {"top bit set", Bytes("ID3\x03\x00\x00\x00\x00\x01\x80", 10), 0},
      {"top bit of the first byte", Bytes("ID3\x03\x00\x00\x80\x00\x00\x00", 10), 0},
      // Missing bytes count as zero.
      {"cut header", Bytes("ID3\x03\x00", 5), 10},
      {"empty", Bytes(), 0},
  };
  for (const TCase& c : cases)
  {
    TMemoryStream* s = Stream("abc" + c.Header);
    TFreeGuard guard(s);
    EXPECT_EQ(c.Size, TWUZTagID3v2::GetTagSize(s, 3)) << c.Name;
    EXPECT_EQ(3, s->Position()) << c.Name;
    TWUZTagID3v2::Skip(s, 3);
    EXPECT_EQ(3 + c.Size, s->Position()) << c.Name;
  }
}

TEST(TID3v2Header, ExtendedHeaderSize)
{
  TID3v2TagInfo info;
  std::memcpy(&info, (Bytes("ID3\x03\x00\x40", 6) + Synchsafe(100)).data(), 10);
  const uint8_t crc23[4] = {0, 0, 0, 10};
  EXPECT_EQ(14, info.GetExtendedHeaderSize(crc23));
  const uint8_t beyond23[4] = {0, 0, 0, 97};
  EXPECT_EQ(-1, info.GetExtendedHeaderSize(beyond23));
  info.MajorVersion = 4;
  const uint8_t six24[4] = {0, 0, 0, 6};
  EXPECT_EQ(6, info.GetExtendedHeaderSize(six24));
  const uint8_t notSynchsafe[4] = {0, 0, 0, 0x86};
  EXPECT_EQ(-1, info.GetExtendedHeaderSize(notSynchsafe));
  info.Flags = 0;
  EXPECT_EQ(0, info.GetExtendedHeaderSize(six24));
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(TID3v2Fixture, TagNameAttributesAndEmptiness)
{
  EXPECT_EQ(L"ID3v2", Tag->TagName());
  EXPECT_TRUE(Tag->Attributes() == (TWUZTagAttributes{atoPlacedAtFileBeginning, atoAdditionalFields, atoAlbumArt}));
  EXPECT_TRUE(Tag->IsEmpty());
  Tag->Chapters()->Add(L"A", 0, 1);
  EXPECT_FALSE(Tag->IsEmpty());

  bool registered = false;
  for (int32_t i = 0; i < TagsManager()->GetTagNameCount(); ++i)
    registered = registered || TagsManager()->GetTagName(i) == L"ID3v2";
  EXPECT_TRUE(registered);

  // The reading constructor reads at position 0.
  TMemoryStream* s = Stream(ID3Tag(3, Frame(3, "TIT2", Text("Song"))));
  TFreeGuard guard(s);
  auto* read = New<TWUZTagID3v2>(s);
  TFreeGuard readGuard(read);
  EXPECT_EQ(L"Song", read->Title());
  EXPECT_FALSE(read->IsEmpty());
}

TEST_F(TID3v2Fixture, NoTagLeavesTheTagAsItWas)
{
  Bytes good = ID3Tag(3, Frame(3, "TIT2", Text("Song")));
  Bytes badVersion = good;
  badVersion[3] = 5;
  Bytes notSynchsafe = good;
  notSynchsafe[9] = static_cast<char>(notSynchsafe[9] | 0x80);
  struct TCase
  {
    const char* Name;
    Bytes Data;
  } cases[] = {
      {"version 5", badVersion},
      {"size not synchsafe", notSynchsafe + Bytes(200, 'x')},
      {"no ID3", "XYZ" + good.substr(3)},
      {"cut header", good.substr(0, 9)},
      {"tag longer than the stream", good.substr(0, good.size() - 1)},
  };
  for (const TCase& c : cases)
  {
    Tag->SetTitle(L"kept");
    Tag->SetTagSize(77);
    TMemoryStream* s = Stream(c.Data);
    TFreeGuard guard(s);
    Tag->Read(s, 0);
    EXPECT_EQ(0, Tag->TagSize()) << c.Name;
    EXPECT_EQ(L"kept", Tag->Title()) << c.Name;
  }
}

TEST_F(TID3v2Fixture, TagAtAPosition)
{
  ReadFrom("RIFF....ID3 " + ID3Tag(4, Frame(4, "TIT2", Text("Inside"))), 12);
  EXPECT_EQ(L"Inside", Tag->Title());
  EXPECT_EQ(10 + 10 + 7 + 16, Tag->TagSize());
}

// The same fields in each version's frame ids.
TEST_F(TID3v2Fixture, TextFramesOfEveryVersion)
{
  struct TCase
  {
    int32_t Version;
    const char* Title;
    const char* Artist;
    const char* Album;
    const char* Track;
    const char* Year;
  } cases[] = {
      {2, "TT2", "TP1", "TAL", "TRK", "TYE"},
      {3, "TIT2", "TPE1", "TALB", "TRCK", "TYER"},
      {4, "TIT2", "TPE1", "TALB", "TRCK", "TDRC"},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(c.Version, Frame(c.Version, c.Title, Text("The Title")) + Frame(c.Version, c.Artist, Text("AC/DC")) +
                                Frame(c.Version, c.Album, Text("Album", 3)) + Frame(c.Version, c.Track, Text("3/12")) +
                                Frame(c.Version, c.Year, Text("2001"))));
    EXPECT_EQ(L"The Title", Tag->Title()) << c.Version;
    EXPECT_EQ(L"AC/DC", Tag->Artist()) << c.Version;
    EXPECT_EQ(L"Album", Tag->Album()) << c.Version;
    EXPECT_EQ(L"3/12", Tag->Track()) << c.Version;
    EXPECT_EQ(L"2001", Tag->Date()) << c.Version;
  }
}

TEST_F(TID3v2Fixture, MultipleValues)
{
  struct TCase
  {
    int32_t Version;
    const char* ID;
    Bytes Value;
    const wchar_t* Artist;
    const wchar_t* Composer;
  } cases[] = {
      {3, "TPE1", "AC/DC", L"AC/DC", L""},
      {3, "TCOM", "A/B", L"", L"A;B"},
      {2, "TCM", "A / B", L"", L"A;B"},
      {4, "TCOM", "A/B", L"", L"A/B"},
      {4, "TPE1", Bytes("A\0B", 3), L"A;B", L""},
      {3, "TPE1", Bytes("A\0B\0", 4), L"A;B", L""},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(c.Version, Frame(c.Version, c.ID, Text(c.Value))));
    EXPECT_EQ(c.Artist, Tag->Artist()) << c.Version << c.ID;
    EXPECT_EQ(c.Composer, Tag->Composer()) << c.Version << c.ID;
  }
  // A reader that has read no tag header yet splits as version 2.3 does.
  {
    TMemoryStream* s = Stream(Bytes());
    TFreeGuard streamGuard(s);
    auto* reader = New<TWUZTagID3v2Reader>(Tag, s);
    TFreeGuard readerGuard(reader);
    EXPECT_TRUE(reader->IsVersion23OrOlder());
    reader->SetFieldValue(static_cast<int32_t>(ID3v2FrameID("TCOM")), Text("X/Y"));
    EXPECT_EQ(L"X;Y", Tag->Composer());
  }
  // A field met again replaces the value.
  ReadFrom(ID3Tag(3, Frame(3, "TPE1", Text("First")) + Frame(3, "TPE1", Text("Second"))));
  EXPECT_EQ(L"Second", Tag->Artist());
  // The later frame of the same property wins.
  ReadFrom(ID3Tag(4, Frame(4, "TYER", Text("1999")) + Frame(4, "TDRC", Text("2001-05"))));
  EXPECT_EQ(L"2001-05", Tag->Date());
}

// The rest of the map, read back through the tag's published properties.
TEST_F(TID3v2Fixture, MappedFrames)
{
  struct TCase
  {
    int32_t Version;
    const char* ID;
    Bytes Value;
    const wchar_t* Property;
    const wchar_t* Expected;
  } cases[] = {
      {3, "TPE2", "A/B", L"AlbumArtist", L"A/B"},
      {2, "TP2", "Band", L"AlbumArtist", L"Band"},
      {2, "TP3", "Cond", L"Conductor", L"Cond"},
      {3, "TPE3", "Cond", L"Conductor", L"Cond"},
      {4, "TMOO", "Calm", L"Mood", L"Calm"},
      {2, "TCR", "(c) X", L"Copyright", L"(c) X"},
      {3, "TCOP", "(c) X", L"Copyright", L"(c) X"},
      {2, "TEN", "Enc", L"EncodedBy", L"Enc"},
      {3, "TENC", "Enc", L"EncodedBy", L"Enc"},
      {3, "TBPM", "128", L"BPM", L"128"},
      {3, "TCMP", "1", L"PartOfCompilation", L"1"},
      {3, "TPUB", "P1/P2", L"Publisher", L"P1;P2"},
      {3, "TEXT", "L1/L2", L"Lyricist", L"L1;L2"},
      {3, "TSRC", "USABC0000001", L"ISRC", L"USABC0000001"},
      {2, "TKE", "Am", L"Key", L"Am"},
      {4, "TKEY", "Am", L"Key", L"Am"},
      {3, "TXXX", Bytes("Band\0Group", 10), L"AlbumArtist", L"Group"},
      {3, "TXXX", Bytes("MusicMatch_Mood\0Calm", 20), L"Mood", L"Calm"},
      {3, "TXXX", Bytes("BPM (beats per minute)\0" "99", 25), L"BPM", L"99"},
      {3, "TXXX", Bytes("replaygain_album_gain\0-1.00 dB", 30), L"AlbumGain", L"-1.00 dB"},
      {3, "TXXX", Bytes("COPYRIGHT MESSAGE\0(c)", 21), L"Copyright", L"(c)"},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(c.Version, Frame(c.Version, c.ID, Text(c.Value))));
    PPropInfo prop = GetPropInfo(TWUZTag::StaticClass(), c.Property);
    ASSERT_NE(nullptr, prop) << U8(c.Property);
    EXPECT_EQ(c.Expected, TWUZTagFieldMap::DefaultGetProc(Tag, prop)) << c.ID << " " << U8(c.Property);
  }
}

TEST_F(TID3v2Fixture, Genres)
{
  struct TCase
  {
    Bytes Value;
    const wchar_t* Genre;
  } cases[] = {
      {"(17)", L"Rock"},
      {"(17)Indie", L"Indie"},
      {"Rock", L"Rock"},
      {"Drum & Bass (Liquid)", L"Drum & Bass (Liquid)"},
      {"(200)", L""},
      {"(abc)", L"Blues"},
      {"(99999999999999)", L"Blues"},
      {"(", L"("},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(3, Frame(3, "TCON", Text(c.Value))));
    EXPECT_EQ(c.Genre, Tag->Genre()) << c.Value;
    ReadFrom(ID3Tag(2, Frame(2, "TCO", Text(c.Value))));
    EXPECT_EQ(c.Genre, Tag->Genre()) << "v2.2 " << c.Value;
  }
}

TEST_F(TID3v2Fixture, DescribedFrames)
{
  Bytes itunes = Bytes("\0eng", 4) + Bytes("iTunNORM\0 0000 0001", 19);
  ReadFrom(ID3Tag(3, Frame(3, "COMM", Bytes("\0eng\0Hello", 10)) + Frame(3, "COMM", Bytes("\0eng", 4) + Bytes("Catalog Number\0CAT-1", 20)) +
                      Frame(3, "COMM", itunes) +
                      Frame(3, "TXXX", Bytes("\0replaygain_track_gain\0-6.50 dB", 31)) +
                      Frame(3, "TXXX", Bytes("\0Unknown\0x", 10)) +
                      Frame(3, "PRIV", Bytes("WM/Mood\0", 8) + UTF16LE(L"Calm\u00E9") + Bytes(2, '\0'))));
  EXPECT_EQ(L"Hello", Tag->Comment());
  EXPECT_EQ(L"CAT-1", Tag->Catalog());
  EXPECT_EQ(L"-6.50 dB", Tag->TrackGain());
  EXPECT_EQ(L"Calm\u00E9", Tag->Mood());
  // Unknown descriptions keep the frame's raw bytes under the frame id.
  EXPECT_EQ(itunes, Custom("COMM"));
  EXPECT_EQ(Bytes("\0Unknown\0x", 10), Custom("TXXX"));

  // UTF-16 description and value, each with its own mark.
  Bytes utf16 = Bytes("\x01", 1) + "eng" + "\xFF\xFE" + UTF16LE(L"Composer") + Bytes(2, '\0') + "\xFF\xFE" + UTF16LE(L"C1") +
                Bytes(2, '\0') + UTF16LE(L"C2");
  ReadFrom(ID3Tag(3, Frame(3, "COMM", utf16)));
  EXPECT_EQ(L"C1;C2", Tag->Composer());
  EXPECT_EQ(L"", Tag->Comment());

  // Too short a comment is an empty one; a PRIV without the end of its owner a custom field.
  ReadFrom(ID3Tag(3, Frame(3, "COMM", Bytes("\0en", 3)) + Frame(3, "PRIV", "owner")));
  EXPECT_EQ(L"", Tag->Comment());
  EXPECT_EQ("<none>", Custom("COMM"));
  EXPECT_EQ("owner", Custom("PRIV"));
}

TEST_F(TID3v2Fixture, LyricsAndLyricist)
{
  Bytes lyrics = Bytes("\0eng", 4) + Bytes("Jane\0Line one\nLine two", 22);
  ReadFrom(ID3Tag(3, Frame(3, "USLT", lyrics)));
  EXPECT_EQ(L"Line one\r\nLine two", Tag->Lyrics());
  EXPECT_EQ(L"Jane", Tag->Lyricist());
  // A lyricist already there stays.
  ReadFrom(ID3Tag(3, Frame(3, "TEXT", Text("Joe")) + Frame(3, "USLT", lyrics)));
  EXPECT_EQ(L"Joe", Tag->Lyricist());
  EXPECT_EQ(L"Line one\r\nLine two", Tag->Lyrics());
}

TEST_F(TID3v2Fixture, RatingsFromPopularimeter)
{
  struct TCase
  {
    Bytes Data;
    int32_t Rating;
  } cases[] = {
      {Bytes("a@b\0\xC4", 5), 4},
      {Bytes("a@b\0\x00", 5), 1},
      {Bytes("\0\x01", 2), 1},
      {Bytes("\0\x40\0\0\0\x01", 6), 2},
      {Bytes("\0\x80", 2), 3},
      {Bytes("\0\xFF", 2), 5},
      {Bytes("a@b\0", 4), 0},
      {"nozero", 0},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(3, Frame(3, "POPM", c.Data)));
    EXPECT_EQ(c.Rating, Tag->Rating()) << c.Data.size();
  }
}

TEST_F(TID3v2Fixture, Links)
{
  struct TCase
  {
    Bytes Data;
    const wchar_t* Link;
  } cases[] = {
      {Bytes(2, '\0') + "http://example.com/", L"http://example.com/"},
      {Bytes("\0site\0", 6) + "http://example.com", L"http://example.com"},
      {Bytes(2, '\0') + "www.xn--bcher-kva.example", L"www.b\u00FCcher.example"},
      {Bytes("\0\0\0", 3), L""},
      // An empty UTF-16 description: the link starts at byte 5.
      {Bytes("\x01\xFF\xFE\0\0", 5) + "http://example.com", L"http://example.com"},
      // A UTF-16 description (as mutagen writes version 2.3) is no part of the address.
      {Bytes("\x01\xFF\xFE" "H\0o\0m\0e\0\0\0", 13) + "http://example.org/home" + Bytes(1, '\0'), L"http://example.org/home"},
      {Bytes("\x02\0H\0o\0\0", 7) + "http://example.org/", L"http://example.org/"},
      // A frame that ends inside its description has no link.
      {Bytes("\x01\xFF\xFE", 3), L""},
      {Bytes("\x01\xFF\xFE\0", 4), L""},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(3, Frame(3, "WXXX", c.Data)));
    EXPECT_EQ(c.Link, Tag->Link()) << c.Data.substr(2);
  }
}

// The text encodings through a title frame.
TEST_F(TID3v2Fixture, TextEncodings)
{
  DefaultCodePage = 1252;
  struct TCase
  {
    const char* Name;
    Bytes Data;
    const wchar_t* Title;
  } cases[] = {
      {"ISO-8859-1 in the default code page", Bytes("\0Caf\xE9", 5), L"Caf\u00E9"},
      {"encoding 0 holding UTF-8", Bytes("\0Caf\xC3\xA9", 6), L"Caf\u00E9"},
      {"encoding 0 holding marked UTF-16", Bytes("\0\xFF\xFE", 3) + UTF16LE(L"Caf\u00E9"), L"Caf\u00E9"},
      {"UTF-16 with mark", Bytes("\x01\xFF\xFE", 3) + UTF16LE(L"\u5BFF\u53F8") + Bytes(2, '\0'), L"\u5BFF\u53F8"},
      {"UTF-16 big-endian mark", Bytes("\x01\xFE\xFF\x5B\xFF\x53\xF8", 7), L"\u5BFF\u53F8"},
      {"UTF-16 without mark", Bytes("\x01", 1) + UTF16LE(L"Hi"), L"Hi"},
      {"UTF-16BE units with an FF low byte", Bytes("\x02\x5B\xFF\x53\xF8", 5), L"\u5BFF\u53F8"},
      {"UTF-16BE mark dropped", Bytes("\x02\xFE\xFF\x00H\x00i\x00\x00\x00x", 11), L"Hi"},
      {"UTF-8", Bytes("\x03\xEF\xBB\xBF\xE5\xAF\xBF\xE5\x8F\xB8 \0", 12), L"\u5BFF\u53F8"},
      {"no encoding byte", "Plain", L"Plain"},
      {"ISO-8859-1 with 8-bit chars that look like a mark", Bytes("\0a\xFF\xFE", 4), L"a\u00FF\u00FE"},
      {"empty", Bytes(), L""},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(3, Frame(3, "TIT2", c.Data.empty() ? Bytes(1, '\0') : c.Data)));
    EXPECT_EQ(c.Title, Tag->Title()) << c.Name;
  }
  EXPECT_EQ(L"", TID3v2Encoding::DoDecode(Bytes()));
  EXPECT_EQ(L"", TID3v2Encoding::DoDecodeUTF8("\xC3", 1));
  // The zero between description and value stays in DoDecode and ends Decode.
  EXPECT_EQ(String(L"d\0v", 3), TID3v2Encoding::DoDecode(Bytes("\0d\0v", 4)));
  EXPECT_EQ(L"d", TID3v2Encoding::Decode(Bytes("\0d\0v", 4)));
}

// ---------------------------------------------------------------------------------------------
// Unsynchronisation, flags and headers

TEST_F(TID3v2Fixture, Unsynchronisation)
{
  // Up to version 2.3 the tag's flag covers the whole body, and every frame size counts the
  // bytes after resynchronisation: a stuffed zero must not shift the next frame's header.
  const Bytes raw = Bytes("\0eng\0", 5) + Bytes("\xFF\x00\xFF\xE0\xFF", 5);
  const Bytes jpeg = Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\xFF\xDB\xFF\xC4\xFF\xDA", 16) + Bytes(40, '\xFF') + Bytes("\xFF\xD9", 2);
  for (int32_t version : {2, 3})
  {
    SCOPED_TRACE(version);
    const Bytes apic = version == 2 ? Frame(2, "PIC", Bytes("\0JPG\x03\0", 6) + jpeg)
                                    : Frame(3, "APIC", Bytes("\0image/jpeg\0\x03\0", 14) + jpeg);
    const Bytes body = Frame(version, version == 2 ? "TT2" : "TIT2", Text("T")) + Frame(version, version == 2 ? "GEO" : "GEOB", raw) + apic +
                       Frame(version, version == 2 ? "TP1" : "TPE1", Text("Artist"));
    const Bytes tag = UnsynchronisedTag(version, body);
    ASSERT_GT(tag.size(), ID3Tag(version, body).size()) << "the bodies hold bytes to stuff";
    ReadFrom(tag);
    EXPECT_EQ(static_cast<int32_t>(tag.size()), Tag->TagSize());
    EXPECT_EQ(L"T", Tag->Title());
    EXPECT_EQ(raw, Custom(version == 2 ? "GEO" : "GEOB"));
    EXPECT_EQ(jpeg, ArtBytes(Tag->AlbumArt()));
    EXPECT_EQ(L"Artist", Tag->Artist()) << "the frame behind the picture";
  }
  // Version 2.3 with an extended header: it is part of the resynchronised body.
  const Bytes extended = BigEndian(6, 4) + Bytes(6, '\0') + Frame(3, "GEOB", raw) + Frame(3, "TIT2", Text("After"));
  ReadFrom(UnsynchronisedTag(3, extended, 0x40));
  EXPECT_EQ(raw, Custom("GEOB"));
  EXPECT_EQ(L"After", Tag->Title());

  // Version 2.4: the frame sizes count the stored bytes and every frame is resynchronised on its
  // own, by its own flag or by the tag's.
  const Bytes stored = Bytes("\0eng\0", 5) + Bytes("\xFF\x00\x00\xFF\x00\xE0\xFF\x00", 8);
  ReadFrom(ID3Tag(4, Frame(4, "GEOB", stored, 0x0200) + Frame(4, "PCNT", stored)));
  EXPECT_EQ(raw, Custom("GEOB"));
  EXPECT_EQ(stored, Custom("PCNT"));
  ReadFrom(ID3Tag(4, Frame(4, "GEOB", stored) + Frame(4, "TIT2", Text("T")), 0x80));
  EXPECT_EQ(raw, Custom("GEOB"));
  EXPECT_EQ(L"T", Tag->Title());
  // The bit of the 2.4 flag means nothing in a version 2.3 frame.
  ReadFrom(ID3Tag(3, Frame(3, "GEOB", stored, 0x0200)));
  EXPECT_EQ(stored, Custom("GEOB"));
}

TEST_F(TID3v2Fixture, FrameFlags)
{
  struct TCase
  {
    const char* Name;
    int32_t Version;
    uint16_t Flags;
    Bytes Before; // the bytes a flag puts before the data
    const wchar_t* Title;
  } cases[] = {
      {"v2.3 compressed", 3, 0x8000, Bytes("\0\0\0\x10", 4), L""},
      {"v2.3 encrypted", 3, 0x4000, Bytes("\x80", 1), L""},
      {"v2.3 grouped", 3, 0x2000, Bytes("\x81", 1), L"Text"},
      {"v2.3 status flags", 3, 0x00E0, Bytes(), L"Text"},
      {"v2.4 compressed", 4, 0x0900, Bytes("\0\0\0\x10", 4), L""},
      {"v2.4 encrypted", 4, 0x0400, Bytes("\x80", 1), L""},
      {"v2.4 grouped", 4, 0x4000, Bytes("\x81", 1), L"Text"},
      {"v2.4 data length", 4, 0x0100, Bytes("\0\0\0\x05", 4), L"Text"},
      {"v2.4 grouped with data length", 4, 0x4100, Bytes("\x81\0\0\0\x05", 5), L"Text"},
      {"v2.4 unsynchronised with data length", 4, 0x0300, Bytes("\0\0\0\x05", 4), L"Text"},
  };
  for (const TCase& c : cases)
  {
    ReadFrom(ID3Tag(c.Version, Frame(c.Version, "TIT2", c.Before + Text("Text"), c.Flags) + Frame(c.Version, "TALB", Text("Next"))));
    EXPECT_EQ(c.Title, Tag->Title()) << c.Name;
    EXPECT_EQ(L"Next", Tag->Album()) << c.Name;
  }
}

TEST_F(TID3v2Fixture, ExtendedHeaders)
{
  Bytes frames = Frame(3, "TIT2", Text("Title")) + Frame(3, "TALB", Text("Album"));
  // Version 2.3: the size field counts the rest (6, or 10 with a CRC).
  for (uint32_t size : {6u, 10u})
  {
    Bytes ext = BigEndian(size, 4) + Bytes(size, '\x01');
    ReadFrom(ID3Tag(3, ext + frames, 0x40));
    EXPECT_EQ(L"Title", Tag->Title()) << size;
    EXPECT_EQ(L"Album", Tag->Album()) << size;
  }
  // Version 2.4: a synchsafe size that counts itself.
  Bytes frames24 = Frame(4, "TIT2", Text("Title")) + Frame(4, "TALB", Text("Album"));
  for (uint32_t size : {6u, 12u})
  {
    Bytes ext = Synchsafe(size) + Bytes(size - 4, '\x01');
    ReadFrom(ID3Tag(4, ext + frames24, 0x40));
    EXPECT_EQ(L"Title", Tag->Title()) << size;
    EXPECT_EQ(L"Album", Tag->Album()) << size;
  }
  // One declared beyond the tag leaves nothing to read; the tag still takes its bytes.
  Bytes beyond = ID3Tag(3, BigEndian(100000, 4) + frames, 0x40);
  ReadFrom(beyond);
  EXPECT_EQ(static_cast<int32_t>(beyond.size()), Tag->TagSize());
  EXPECT_EQ(L"", Tag->Title());
}

TEST_F(TID3v2Fixture, FrameSizeRecovery)
{
  // Plain sizes in a version 2.4 tag: 300 bytes (00 00 01 2C) read 7 bits per byte are 172.
  Bytes title = Text(Bytes(299, 't'));
  Bytes plain = "TIT2" + BigEndian(300, 4) + Bytes(2, '\0') + title;
  ReadFrom(ID3Tag(4, plain + Frame(4, "TALB", Text("Album")) + Frame(4, "TPE1", Text("Artist"))));
  EXPECT_EQ(String(299, L't'), Tag->Title());
  EXPECT_EQ(L"Album", Tag->Album());
  EXPECT_EQ(L"Artist", Tag->Artist());

  // A size past the tag's end: the next header ends the frame, else the tag's end.
  Bytes tooLong = "TIT2" + BigEndian(5000, 4) + Bytes(2, '\0') + Text("Title");
  ReadFrom(ID3Tag(3, tooLong + Frame(3, "TALB", Text("Album"))));
  EXPECT_EQ(L"Title", Tag->Title());
  EXPECT_EQ(L"Album", Tag->Album());
  ReadFrom(ID3Tag(3, Frame(3, "TALB", Text("Album")) + tooLong, 0, 0));
  EXPECT_EQ(L"Title", Tag->Title());

  // A size that stops short of the next header.
  Bytes tooShort = "TIT2" + BigEndian(3, 4) + Bytes(2, '\0') + Text("Title");
  ReadFrom(ID3Tag(3, tooShort + Frame(3, "TALB", Text("Album"))));
  EXPECT_EQ(L"Title", Tag->Title());
  EXPECT_EQ(L"Album", Tag->Album());

  // Garbage instead of a header ends the reading; what was read stays.
  ReadFrom(ID3Tag(3, Frame(3, "TIT2", Text("Title")) + "JUNK" + Bytes(20, 'x'), 0, 0));
  EXPECT_EQ(L"Title", Tag->Title());
  Bytes garbageFirst = ID3Tag(3, "JUNK" + Bytes(20, 'x') + Frame(3, "TIT2", Text("Title")));
  ReadFrom(garbageFirst);
  EXPECT_EQ(L"", Tag->Title());
  EXPECT_EQ(static_cast<int32_t>(garbageFirst.size()), Tag->TagSize());
}

TEST_F(TID3v2Fixture, CustomFieldsByFrameID)
{
  // Frames without an entry keep their raw bytes under the id; version 2.2 ids have three
  // characters.
  ReadFrom(ID3Tag(2, Frame(2, "COM", Bytes("\0eng\0Hello", 10)) + Frame(2, "TT2", Text("T"))));
  EXPECT_EQ(Bytes("\0eng\0Hello", 10), Custom("COM"));
  EXPECT_EQ(L"T", Tag->Title());
  EXPECT_EQ(L"", Tag->Comment());
  ReadFrom(ID3Tag(4, Frame(4, "TSSE", Text("LAME"))));
  EXPECT_EQ(Text("LAME"), Custom("TSSE"));
}

// ---------------------------------------------------------------------------------------------
// Pictures and chapters

TEST_F(TID3v2Fixture, Pictures)
{
  auto apic = [](char AType, const Bytes& ADescription, const Bytes& APicture, char AEncoding = 0) {
    return Frame(3, "APIC", AEncoding + Bytes("image/jpeg\0", 11) + AType + ADescription + APicture);
  };
  // A UTF-16 description leaves bytes behind its first zero: the signature search steps over.
  Bytes utf16 = Bytes("\xFF\xFE", 2) + UTF16LE(L"Cover") + Bytes(2, '\0');
  ReadFrom(ID3Tag(3, apic(3, utf16, Jpeg, 1)));
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));

  // The first picture stays unless a later front cover replaces it.
  ReadFrom(ID3Tag(3, apic(4, Bytes("\0", 1), Png) + apic(3, Bytes("\0", 1), Jpeg)));
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));
  ReadFrom(ID3Tag(3, apic(3, Bytes("\0", 1), Jpeg) + apic(4, Bytes("\0", 1), Png)));
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));

  // A format the repository does not know starts right behind the description.
  ReadFrom(ID3Tag(3, apic(3, Bytes("d\0", 2), "unknown picture")));
  EXPECT_EQ("unknown picture", ArtBytes(Tag->AlbumArt()));

  // Version 2.2: a three-character image format.
  ReadFrom(ID3Tag(2, Frame(2, "PIC", Bytes("\0JPG\x03\0", 6) + Jpeg)));
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));

  // Unsynchronised picture bytes.
  Bytes synced = Bytes("\xFF\xD8\xFF\x00\xE0", 5) + "body";
  ReadFrom(ID3Tag(4, Frame(4, "APIC", Bytes("\0image/jpeg\0\x03\0", 14) + synced, 0x0200)));
  EXPECT_EQ(Bytes("\xFF\xD8\xFF\xE0", 4) + "body", ArtBytes(Tag->AlbumArt()));

  // A picture frame without picture bytes clears the art.
  ReadFrom(ID3Tag(3, apic(3, Bytes("\0", 1), Jpeg) + apic(3, Bytes("\0", 1), Bytes())));
  EXPECT_EQ(nullptr, Tag->AlbumArt());
}

TEST(TID3v2ParseAPIC, PictureOfAFrameBody)
{
  TMemoryStream* s = Stream("xx" + Bytes("\0image/png\0\x03", 12) + "desc" + Bytes(1, '\0') + Png);
  TFreeGuard guard(s);
  s->SetPosition(2);
  TComPtr<IVYRDataContainer> art = TWUZTagID3v2::ParseAPIC(s);
  EXPECT_EQ(Png, ArtBytes(art.Get()));

  TMemoryStream* cut = Stream(Bytes("\0image/png", 10));
  TFreeGuard cutGuard(cut);
  EXPECT_EQ(nullptr, TWUZTagID3v2::ParseAPIC(cut).Get());
}

TEST_F(TID3v2Fixture, Chapters)
{
  auto chap = [](int32_t AVersion, const Bytes& AElement, int32_t AStart, int32_t AEnd, const Bytes& ASub) {
    return Frame(AVersion, "CHAP", AElement + '\0' + BigEndian(AStart, 4) + BigEndian(AEnd, 4) + Bytes(8, '\xFF') + ASub);
  };
  ReadFrom(ID3Tag(4, Frame(4, "CTOC", Bytes("toc\0\x03\x02", 6) + "ch0" + '\0' + "ch1" + '\0') +
                      chap(4, "ch0", 0, 95250, Frame(4, "TIT2", Text("A"))) +
                      chap(4, "ch1", 95250, 120000, Frame(4, "TIT2", Text("B", 3))) +
                      chap(4, "ch2", 120000, -1000, Frame(4, "TPE1", Text("Someone"))) +
                      Frame(4, "TIT2", Text("Title"))));
  ASSERT_EQ(3, Tag->Chapters()->Count());
  EXPECT_EQ(L"A", Tag->Chapters()->Items(0)->Caption());
  EXPECT_DOUBLE_EQ(0, Tag->Chapters()->Items(0)->Start());
  EXPECT_DOUBLE_EQ(95.25, Tag->Chapters()->Items(0)->Finish());
  EXPECT_EQ(L"B", Tag->Chapters()->Items(1)->Caption());
  EXPECT_DOUBLE_EQ(120, Tag->Chapters()->Items(1)->Finish());
  // Without a title sub-frame the element id names the chapter; -1000 ms is the open end.
  EXPECT_EQ(L"ch2", Tag->Chapters()->Items(2)->Caption());
  EXPECT_DOUBLE_EQ(-1, Tag->Chapters()->Items(2)->Finish());
  EXPECT_EQ(L"Title", Tag->Title());
  EXPECT_EQ(L"", Tag->Artist());
}

// ---------------------------------------------------------------------------------------------
// Hostile input

TEST_F(TID3v2Fixture, HostileSizes)
{
  // 200 MiB claimed in a 2 KB file: no tag, nothing allocated.
  Bytes huge = Bytes("ID3\x03\x00\x00", 6) + Synchsafe(200 * 1024 * 1024) + Bytes(2038, '\0');
  ReadFrom(huge);
  EXPECT_EQ(0, Tag->TagSize());

  // Frames of size 0 are skipped; reading goes on behind them.
  ReadFrom(ID3Tag(3, Frame(3, "TIT2", Bytes()) + Frame(3, "TALB", Text("Album"))));
  EXPECT_EQ(L"Album", Tag->Album());
  EXPECT_EQ(L"", Tag->Title());
  // A negative version 2.3 size is no header.
  ReadFrom(ID3Tag(3, Frame(3, "TALB", Text("Album")) + "TIT2" + Bytes("\xFF\xFF\xFF\xF0\0\0", 6) + Text("T")));
  EXPECT_EQ(L"Album", Tag->Album());
  EXPECT_EQ(L"", Tag->Title());

  // Pictures and chapters cut inside their fixed fields change nothing.
  struct TCase
  {
    const char* Name;
    Bytes Frame;
  } cut[] = {
      {"APIC without MIME end", Frame(3, "APIC", Bytes("\0image/jpeg", 11))},
      {"APIC without picture type", Frame(3, "APIC", Bytes("\0image/jpeg\0", 12))},
      {"APIC without description end", Frame(3, "APIC", Bytes("\0image/jpeg\0\x03" "desc", 17))},
      {"PIC without picture type", Frame(2, "PIC", Bytes("\0JPG", 4))},
      {"CHAP without element end", Frame(4, "CHAP", "ch0")},
      {"CHAP without times", Frame(4, "CHAP", Bytes("ch0\0\0\0\0\0\0\0\0\0", 12))},
  };
  for (const TCase& c : cut)
  {
    int32_t version = c.Frame.compare(0, 3, "PIC") == 0 ? 2 : c.Frame.compare(0, 4, "CHAP") == 0 ? 4 : 3;
    Tag->Free();
    Tag = New<TWUZTagID3v2>();
    Tag->SetAlbumArt(TComPtr<IVYRDataContainer>(New<TVYRDataContainer>()).Get());
    IVYRDataContainer* before = Tag->AlbumArt();
    TMemoryStream* s = Stream(ID3Tag(version, c.Frame + Frame(version, "TALB", Text("Album"))));
    TFreeGuard guard(s);
    Tag->Read(s, 0);
    EXPECT_EQ(before, Tag->AlbumArt()) << c.Name;
    EXPECT_EQ(0, Tag->Chapters()->Count()) << c.Name;
    EXPECT_EQ(L"Album", Tag->Album()) << c.Name;
  }
}

TEST(TID3v2Hostile, FramesThatAllClaimSizesPastTheTagReadInBoundedTime)
{
  // 1 MiB of frames, each claiming far more than the tag holds.
  Bytes frame = "TIT2" + BigEndian(0x7FFFFFF0, 4) + Bytes(2, '\0') + Text("abcdef");
  Bytes frames;
  while (frames.size() < 1024 * 1024)
    frames += frame;
  TMemoryStream* s = Stream(ID3Tag(3, frames, 0, 0));
  auto* tag = New<TWUZTagID3v2>();
  bool finished = FinishesWithin(60000, [s, tag] { tag->Read(s, 0); });
  ASSERT_TRUE(finished);
  EXPECT_EQ(L"abcdef", tag->Title());
  tag->Free();
  s->Free();

  // The same with version 2.4 sizes and chapters whose sub-frames claim too much.
  Bytes chap = Frame(4, "CHAP", Bytes("c\0", 2) + Bytes(16, '\0') + "TIT2" + Synchsafe(0x0FFFFFFF) + Bytes(2, '\0') + Bytes("\0x", 2));
  frames.clear();
  while (frames.size() < 1024 * 1024)
    frames += chap;
  s = Stream(ID3Tag(4, frames, 0, 0));
  tag = New<TWUZTagID3v2>();
  finished = FinishesWithin(60000, [s, tag] { tag->Read(s, 0); });
  ASSERT_TRUE(finished);
  EXPECT_LT(0, tag->Chapters()->Count());
  EXPECT_EQ(L"x", tag->Chapters()->Items(0)->Caption());
  tag->Free();
  s->Free();
}

// ---------------------------------------------------------------------------------------------
// Building and writing

namespace
{
// The frames of a built version 2.3 tag, in order, up to the padding.
struct TBuiltFrame
{
  Bytes ID;
  Bytes Data;
};

std::vector<TBuiltFrame> BuiltFrames(const Bytes& ATag)
{
  std::vector<TBuiltFrame> frames;
  size_t at = 10;
  while (at + 10 <= ATag.size() && ATag[at] != '\0')
  {
    const auto* size = reinterpret_cast<const uint8_t*>(ATag.data() + at + 4);
    const uint32_t n = static_cast<uint32_t>(size[0]) << 24 | size[1] << 16 | size[2] << 8 | size[3];
    frames.push_back({ATag.substr(at, 4), ATag.substr(at + 10, n)});
    at += 10 + n;
  }
  return frames;
}

Bytes StreamBytes(TStream* AStream)
{
  Bytes r(static_cast<size_t>(AStream->Size()), '\0');
  AStream->SetPosition(0);
  if (!r.empty())
    AStream->ReadBuffer(r.data(), static_cast<int64_t>(r.size()));
  return r;
}

// The tag of the record built as Write builds it into memory.
Bytes BuildTag(TWUZTagID3v2* ATag, int32_t APreviousSize = 0, bool AMinimumSize = true, int32_t* APadding = nullptr)
{
  auto* s = New<TMemoryStream>();
  TFreeGuard guard(s);
  int32_t padding = ATag->Build(s, APreviousSize, AMinimumSize);
  if (APadding)
    *APadding = padding;
  return StreamBytes(s);
}

Bytes PlainUTF16(const String& AText)
{
  return Bytes("\x01\xFF\xFE", 3) + UTF16LE(AText);
}

TComPtr<IVYRDataContainer> Picture(const Bytes& ABytes)
{
  TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
  TMemoryStream* data = art->LockData();
  TLeaveGuard unlock([&] { art->UnlockData(); });
  data->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  return art;
}

// The stream's bytes after the record's tag was written over them.
Bytes WrittenOver(TWUZTagID3v2* ATag, const Bytes& AOld)
{
  TMemoryStream* s = Stream(AOld);
  TFreeGuard guard(s);
  ATag->Write(s);
  return StreamBytes(s);
}

const Bytes Audio = Bytes("\xFF\xFB\x90\x64", 4) + Bytes(3000, 'a') + "end of audio";

// One custom frame whose tag needs exactly ANeeded bytes (header, frame header and data).
void NeedBytes(TWUZTagID3v2* ATag, int32_t ANeeded)
{
  ATag->CustomFields()->Clear();
  ATag->CustomFields()->Add("XHD3", Bytes(ANeeded - 20, 'x'));
}
} // namespace

TEST(TID3v2Encoding, EncodeWithOptions)
{
  using E = TID3v2Encoding;
  EXPECT_EQ(Bytes("\x01\xFF\xFE" "A\0", 5), E::Encode(L"A", {E::oIncludeID, E::oIncludeBOM}));
  EXPECT_EQ(Bytes("\xFF\xFE" "A\0", 4), E::Encode(L"A", {E::oIncludeBOM}));
  EXPECT_EQ(Bytes("\x01\x41\0\xAC\x20", 5), E::Encode(L"A\u20AC", {E::oIncludeID}));
  EXPECT_EQ(Bytes(), E::Encode(L"", E::TOptions()));
  // What the builder writes the reader takes back.
  EXPECT_EQ(L"\u00e9t\u00e9", E::Decode(E::Encode(L"\u00e9t\u00e9", {E::oIncludeID, E::oIncludeBOM})));
}

TEST_F(TID3v2Fixture, BuildKeepsOrFreesTheRoom)
{
  int32_t padding = 0;
  // A new tag: at least 4,096 bytes, version 2.3, no flags, size 4,086 in 7-bit groups.
  Tag->SetTitle(L"T");
  Bytes fresh = BuildTag(Tag, 0, true, &padding);
  ASSERT_EQ(4096u, fresh.size());
  EXPECT_EQ(Bytes("ID3\x03\x00\x00\x00\x00\x1F\x76", 10), fresh.substr(0, 10));
  EXPECT_EQ(4096 - 10 - 10 - 5, padding);
  EXPECT_EQ(Bytes(padding, '\0'), fresh.substr(fresh.size() - padding));
  Tag->SetTitle(String());

  struct TCase
  {
    const char* Name;
    int32_t Needed, Previous;
    bool Minimum;
    int32_t Size;
  } cases[] = {
      {"fits an old room", 1000, 8192, true, 8192},
      {"an old room of 100 KiB or more is given up", 1000, 200000, true, 4096},
      {"a room too small grows to what is needed", 5000, 4096, true, 5000},
      {"largest kept room", 1000, 102399, true, 102399},
      {"without minimum and previous size (AIFF)", 1000, 0, false, 1000},
      {"without minimum, an old room is kept", 1000, 2000, false, 2000},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    NeedBytes(Tag, c.Needed);
    Bytes tag = BuildTag(Tag, c.Previous, c.Minimum, &padding);
    EXPECT_EQ(static_cast<size_t>(c.Size), tag.size());
    EXPECT_EQ(c.Size - c.Needed, padding);
    EXPECT_EQ(Synchsafe(c.Size - 10), tag.substr(6, 4));
    ASSERT_EQ(1u, BuiltFrames(tag).size());
  }
}

TEST_F(TID3v2Fixture, WriteReplacesOnlyWhatTheReaderTakes)
{
  auto oldTag = [](int32_t ASize) {
    Bytes t = Bytes("ID3\x03\x00\x00", 6) + Synchsafe(ASize - 10) + Frame(3, "TIT2", Text("Old"));
    return t + Bytes(ASize - t.size(), '\0');
  };
  NeedBytes(Tag, 1000);
  // The room is kept: the audio stays where it was.
  Bytes file = WrittenOver(Tag, oldTag(8192) + Audio);
  ASSERT_EQ(8192 + Audio.size(), file.size());
  EXPECT_EQ(Audio, file.substr(8192));
  EXPECT_EQ(Bytes(7192, '\0'), file.substr(1000, 7192));
  EXPECT_EQ(8192, Tag->TagSize());
  // A room of 200,000 bytes shrinks to 4,096: the file is 195,904 bytes shorter.
  file = WrittenOver(Tag, oldTag(200000) + Audio);
  EXPECT_EQ(4096 + Audio.size(), file.size());
  EXPECT_EQ(Audio, file.substr(4096));
  // 5,000 bytes over 4,096: the audio moves by 904.
  NeedBytes(Tag, 5000);
  file = WrittenOver(Tag, oldTag(4096) + Audio);
  EXPECT_EQ(5000 + Audio.size(), file.size());
  EXPECT_EQ(Audio, file.substr(5000));

  // No tag and an empty record: nothing is written. An emptied record over a tag leaves a tag
  // without frames in the old room.
  Tag->CustomFields()->Clear();
  EXPECT_EQ(Audio, WrittenOver(Tag, Audio));
  file = WrittenOver(Tag, oldTag(8192) + Audio);
  EXPECT_EQ(Bytes("ID3\x03\0\0", 6) + Synchsafe(8182) + Bytes(8182, '\0') + Audio, file);

  // Headers the reader refuses are no tag: they stay behind the new tag, nothing is removed.
  Tag->SetTitle(L"New");
  const Bytes refused[] = {
      Bytes("ID3\x03\x00\x00\x00\x00\x80\x10", 10) + Audio, // not synchsafe
      Bytes("ID3\x03\x00\x00", 6) + Synchsafe(1 << 20) + Audio, // larger than the file
      Bytes("ID3\x05\x00\x00", 6) + Synchsafe(100) + Bytes(100, '\0') + Audio, // unknown version
  };
  for (const Bytes& old : refused)
  {
    file = WrittenOver(Tag, old);
    ASSERT_EQ(4096 + old.size(), file.size());
    EXPECT_EQ(old, file.substr(4096));
  }

  // A version 2.4 footer goes with its tag; a flag without a footer there leaves the bytes.
  Bytes v24 = ID3Tag(4, Frame(4, "TIT2", Text("Old")), 0x10);
  Bytes footer = "3DI" + v24.substr(3, 7);
  file = WrittenOver(Tag, v24 + footer + Audio);
  EXPECT_EQ(4096 + Audio.size(), file.size());
  EXPECT_EQ(Audio, file.substr(4096));
  file = WrittenOver(Tag, v24 + Audio);
  EXPECT_EQ(Audio, file.substr(4096));

  // A version 2.2 tag is replaced like any other.
  file = WrittenOver(Tag, ID3Tag(2, Frame(2, "TT2", Text("Old"))) + Audio);
  EXPECT_EQ(Audio, file.substr(4096));
  ReadFrom(file);
  EXPECT_EQ(L"New", Tag->Title());
}

TEST(TID3v2Writer, DeleteFromStreamAndProgress)
{
  TMemoryStream* s = Stream(ID3Tag(4, Frame(4, "TIT2", Text("Old")), 0x10) + "3DI" + Bytes(7, '\0') + Audio);
  TFreeGuard guard(s);
  TWUZTagID3v2::DeleteFromStream(s);
  EXPECT_EQ(Audio, StreamBytes(s));
  TWUZTagID3v2::DeleteFromStream(s);
  EXPECT_EQ(Audio, StreamBytes(s));

  // A tag that moves the audio reports through the handler, with the tag as sender, up to 100.
  auto* tag = New<TWUZTagID3v2>();
  TFreeGuard tagGuard(tag);
  tag->SetTitle(L"T");
  std::vector<float> reports;
  TObject* sender = nullptr;
  tag->Write(s, [&](TObject* ASender, float AProgress) {
    sender = ASender;
    reports.push_back(AProgress);
  });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(tag, sender);
  EXPECT_FLOAT_EQ(100, reports.back());
  EXPECT_EQ(4096, tag->TagSize());
  // Written into its own room again: nothing moves, nothing is reported.
  reports.clear();
  tag->SetTitle(L"Other");
  tag->Write(s, [&](TObject*, float AProgress) { reports.push_back(AProgress); });
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(Audio, StreamBytes(s).substr(4096));
}

TEST_F(TID3v2Fixture, BuiltFrames)
{
  auto frameOf = [&](const char* AID) {
    Bytes found = "<none>";
    for (const TBuiltFrame& f : BuiltFrames(BuildTag(Tag)))
      if (f.ID == AID)
        return f.Data;
    return found;
  };
  struct TCase
  {
    const char* Name;
    std::function<void(TWUZTagID3v2*)> Set;
    const char* ID;
    Bytes Data;
  } cases[] = {
      {"built-in genre", [](TWUZTagID3v2* t) { t->SetGenre(L"Rock"); }, "TCON", Bytes("\0(17)", 5)},
      {"genre 0", [](TWUZTagID3v2* t) { t->SetGenre(L"Blues"); }, "TCON", Bytes("\0(0)", 4)},
      {"other genre", [](TWUZTagID3v2* t) { t->SetGenre(L"Chillout"); }, "TCON", PlainUTF16(L"Chillout")},
      {"several genres", [](TWUZTagID3v2* t) { t->SetGenre(L"Rock;Pop"); }, "TCON", PlainUTF16(L"Rock/Pop")},
      {"artists", [](TWUZTagID3v2* t) { t->SetArtist(L"A;B"); }, "TPE1", Bytes("\x01\xFF\xFE" "A\0\0\0B\0", 9)},
      {"album artists", [](TWUZTagID3v2* t) { t->SetAlbumArtist(L"A;B"); }, "TPE2", Bytes("\x01\xFF\xFE" "A\0\0\0B\0", 9)},
      {"composers", [](TWUZTagID3v2* t) { t->SetComposer(L"A;B"); }, "TCOM", PlainUTF16(L"A/B")},
      {"publishers", [](TWUZTagID3v2* t) { t->SetPublisher(L"A;B"); }, "TPUB", PlainUTF16(L"A/B")},
      {"lyricists", [](TWUZTagID3v2* t) { t->SetLyricist(L"A;B"); }, "TEXT", PlainUTF16(L"A/B")},
      {"rating 3", [](TWUZTagID3v2* t) { t->SetRating(3); }, "POPM", Bytes("Windows Media Player 9 Series\0\x80", 31)},
      {"rating 1", [](TWUZTagID3v2* t) { t->SetRating(1); }, "POPM", Bytes("Windows Media Player 9 Series\0\x01", 31)},
      {"rating 5", [](TWUZTagID3v2* t) { t->SetRating(5); }, "POPM", Bytes("Windows Media Player 9 Series\0\xFF", 31)},
      {"rating 0", [](TWUZTagID3v2* t) { t->SetRating(0); }, "POPM", "<none>"},
      {"rating 6", [](TWUZTagID3v2* t) { t->SetRating(6); }, "POPM", "<none>"},
      {"mood (private)", [](TWUZTagID3v2* t) { t->SetMood(L"Happy"); }, "PRIV", Bytes("WM/Mood\0", 8) + UTF16LE(L"Happy") + Bytes(2, '\0')},
      {"mood (text)", [](TWUZTagID3v2* t) { t->SetMood(L"Happy"); }, "TMOO", PlainUTF16(L"Happy")},
      {"comment", [](TWUZTagID3v2* t) { t->SetComment(L"Hi"); }, "COMM", Bytes("\x01" "eng\xFF\xFE\0\0\xFF\xFE", 10) + UTF16LE(L"Hi")},
      {"lyrics", [](TWUZTagID3v2* t) { t->SetLyrics(L"La"); }, "USLT", Bytes("\x01" "eng\xFF\xFE\0\0\xFF\xFE", 10) + UTF16LE(L"La")},
      {"catalog", [](TWUZTagID3v2* t) { t->SetCatalog(L"C1"); }, "COMM",
       Bytes("\x01" "eng\xFF\xFE", 6) + UTF16LE(L"Catalog Number") + Bytes("\0\0\xFF\xFE", 4) + UTF16LE(L"C1")},
      {"track gain", [](TWUZTagID3v2* t) { t->SetTrackGain(L"-6.50 dB"); }, "TXXX", Bytes("\0replaygain_track_gain\0-6.50 dB\0", 32)},
      {"cue sheet", [](TWUZTagID3v2* t) { t->SetCueSheet(L"FILE \"\u00E9.wav\" WAVE"); }, "TXXX",
       PlainUTF16(L"CUESHEET") + Bytes("\0\0\xFF\xFE", 4) + UTF16LE(L"FILE \"\u00E9.wav\" WAVE")},
      {"link", [](TWUZTagID3v2* t) { t->SetLink(L"http://example.org/a"); }, "WXXX", Bytes("\0\0http://example.org/a", 22)},
      {"tempo", [](TWUZTagID3v2* t) { t->SetBPM(120); }, "TBPM", PlainUTF16(L"120")},
      {"compilation", [](TWUZTagID3v2* t) { t->SetPartOfCompilation(true); }, "TCMP", PlainUTF16(L"1")},
      {"no compilation", [](TWUZTagID3v2* t) { t->SetPartOfCompilation(false); }, "TCMP", "<none>"},
      {"date", [](TWUZTagID3v2* t) { t->SetDate(L"1999"); }, "TYER", PlainUTF16(L"1999")},
      {"disk", [](TWUZTagID3v2* t) { t->SetDisk(L"1/2"); }, "TPOS", PlainUTF16(L"1/2")},
      {"JPEG picture", [](TWUZTagID3v2* t) { t->SetAlbumArt(Picture(Jpeg).Get()); }, "APIC", Bytes("\0image/jpg\0\x03\0", 13) + Jpeg},
      {"PNG picture", [](TWUZTagID3v2* t) { t->SetAlbumArt(Picture(Png).Get()); }, "APIC", Bytes("\0image/png\0\x03\0", 13) + Png},
      {"unknown picture", [](TWUZTagID3v2* t) { t->SetAlbumArt(Picture("data").Get()); }, "APIC", Bytes("\0\0\x03\0", 4) + "data"},
  };
  for (const TCase& c : cases)
  {
    Tag->Free();
    Tag = New<TWUZTagID3v2>();
    c.Set(Tag);
    EXPECT_EQ(c.Data, frameOf(c.ID)) << c.Name;
  }
}

TEST_F(TID3v2Fixture, FrameOrderAndCustomFields)
{
  Tag->SetTitle(L"Title");
  Tag->SetArtist(L"Artist");
  Tag->SetComment(L"Comment");
  Tag->SetRating(4);
  Tag->SetTrack(L"3/12");
  Tag->SetLyrics(L"Lyrics");
  Tag->SetAlbumArt(Picture(Jpeg).Get());
  Tag->Chapters()->Add(L"One", 0, 1);
  // A described frame the reader kept whole, a three-character id of version 2.2 with no
  // version 2.3 id and an empty value.
  const Bytes txxx = Bytes("\0iTunSMPB\0 0 1", 14);
  Tag->CustomFields()->Add("TXXX", txxx);
  Tag->CustomFields()->Add("CRM", "dropped");
  Tag->CustomFields()->Add("TOFN", "");
  std::vector<Bytes> ids;
  Bytes custom;
  for (const TBuiltFrame& f : BuiltFrames(BuildTag(Tag)))
  {
    ids.push_back(f.ID);
    if (f.ID == "TXXX")
      custom = f.Data;
  }
  EXPECT_EQ((std::vector<Bytes>{"COMM", "POPM", "TIT2", "TPE1", "TRCK", "USLT", "TXXX", "CTOC", "CHAP", "APIC"}), ids);
  EXPECT_EQ(txxx, custom);
}

TEST_F(TID3v2Fixture, BuiltChapters)
{
  for (int32_t i = 0; i < 300; ++i)
    Tag->Chapters()->Add(i == 1 ? String() : L"C" + IntToStr(i), i * 10.5, i == 299 ? -1 : (i + 1) * 10.5);
  std::vector<TBuiltFrame> frames = BuiltFrames(BuildTag(Tag));
  ASSERT_EQ(256u, frames.size());
  Bytes toc = Bytes("chapter toc\0\x03\xFF", 14);
  for (int32_t i = 1; i <= 255; ++i)
    toc += "Ch" + std::to_string(i) + '\0';
  EXPECT_EQ("CTOC", frames[0].ID);
  EXPECT_EQ(toc, frames[0].Data);
  EXPECT_EQ("CHAP", frames[255].ID);
  EXPECT_EQ(Bytes("Ch1\0", 4) + BigEndian(0, 4) + BigEndian(10500, 4) + Bytes(8, '\xFF') + "TIT2" + BigEndian(7, 4) + Bytes(2, '\0') +
                PlainUTF16(L"C0"),
      frames[1].Data);
  // An empty caption: an empty title sub-frame.
  EXPECT_EQ(Bytes("Ch2\0", 4) + BigEndian(10500, 4) + BigEndian(21000, 4) + Bytes(8, '\xFF') + "TIT2" + Bytes(6, '\0'),
      frames[2].Data);

  // An open end is written as -1000 ms; times read back to the millisecond, however often saved.
  Tag->Chapters()->Clear();
  Tag->Chapters()->Add(L"A", 1.001, 95.25);
  Tag->Chapters()->Add(L"B", 95.25, -1);
  for (int32_t pass = 0; pass < 3; ++pass)
  {
    Bytes tag = BuildTag(Tag);
    EXPECT_EQ(BigEndian(static_cast<uint32_t>(-1000), 4), BuiltFrames(tag)[2].Data.substr(8, 4));
    ReadFrom(tag);
    ASSERT_EQ(2, Tag->Chapters()->Count());
    EXPECT_DOUBLE_EQ(1.001, Tag->Chapters()->Items(0)->Start());
    EXPECT_DOUBLE_EQ(-1, Tag->Chapters()->Items(1)->Finish());
  }
}

TEST_F(TID3v2Fixture, BuiltTagReadsBack)
{
  Tag->SetTitle(L"T\u00eftle \u4e2d");
  Tag->SetArtist(L"A;B");
  Tag->SetAlbumArtist(L"AC/DC");
  Tag->SetComposer(L"C1;C2");
  Tag->SetGenre(L"Rock;Indie");
  Tag->SetAlbum(L"Album");
  Tag->SetTrack(L"3/12");
  Tag->SetDisk(L"1/2");
  Tag->SetDate(L"2001");
  Tag->SetComment(L"Hello");
  Tag->SetCatalog(L"CAT-1");
  Tag->SetMood(L"Happy");
  Tag->SetRating(4);
  Tag->SetBPM(128);
  Tag->SetTrackGain(L"-6.50 dB");
  Tag->SetAlbumPeak(L"0.98");
  Tag->SetLyrics(L"Line 1\r\nLine 2\r\n");
  Tag->SetLink(L"http://example.org/");
  Tag->SetKey(L"Am");
  Tag->SetPartOfCompilation(true);
  Tag->SetLyricist(L"L1;L2");
  Tag->SetConductor(L"Conductor");
  Tag->SetCopyright(L"(c) 2001");
  Tag->SetEncodedBy(L"Encoder");
  Tag->SetPublisher(L"P1;P2");
  Tag->SetISRC(L"USRC17607839");
  Tag->SetCueSheet(L"PERFORMER \"Caf\u00E9\"\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00");
  Tag->SetAlbumArt(Picture(Jpeg).Get());
  TWUZTagID3v2* source = Tag;
  Tag = New<TWUZTagID3v2>();
  TFreeGuard sourceGuard(source);
  ReadFrom(BuildTag(source));
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    EXPECT_EQ(source->GetString(i), Tag->GetString(i)) << "field " << i;
  EXPECT_EQ(4, Tag->Rating());
  EXPECT_EQ(128, Tag->BPM());
  EXPECT_TRUE(Tag->PartOfCompilation());
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));
  EXPECT_EQ(0, Tag->CustomFields()->Count());
}

// ---------------------------------------------------------------------------------------------
// The containers that keep their tags in an ID3v2 tag: MP3 files, and WAVE and AIFF files in an
// "ID3 " chunk

namespace
{
// The files made by tests/WUZ/Files/make-*.sh, as this process sees them (drive Z: under Wine).
String TestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

Bytes FileBytes(const String& AName)
{
  const TBytes data = TFileTestFolder::ReadFile(AName);
  return Bytes(data.begin(), data.end());
}

void WriteBytes(const String& AName, const Bytes& AData)
{
  TFileTestFolder::WriteFile(AName, TBytes(AData.begin(), AData.end()));
}
} // namespace

// A cue sheet read from a TXXX frame (where mutagen and foobar2000 put one) stays through saves
// of other fields, and one the record is given is saved; the audio stays as it was.
TEST(TID3v2Containers, CueSheetStaysThroughSaves)
{
  const String cue = L"PERFORMER \"Caf\u00E9\"\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00";
  TFileTestFolder folder;
  const Bytes audio = FileBytes(TestFile(L"lame-cbr128.mp3"));
  ASSERT_FALSE(audio.empty());
  // Version 2.4 with UTF-8 texts, as mutagen writes it.
  WriteBytes(folder / L"mutagen.mp3",
      ID3Tag(4, Frame(4, "TIT2", Text("Title", 3)) + Frame(4, "TXXX", Text(Bytes("CUESHEET\0", 9) + U8(cue), 3))) + audio);
  WriteBytes(folder / L"plain.mp3", audio);
  WriteBytes(folder / L"plain.wav", FileBytes(TestFile(L"sox-16bit.wav")));
  WriteBytes(folder / L"plain.aiff", FileBytes(TestFile(L"sox-sine.aiff")));

  struct TCase
  {
    const wchar_t* Name;
    bool ReadsCueSheet;
  } cases[] = {{L"mutagen.mp3", true}, {L"plain.mp3", false}, {L"plain.wav", false}, {L"plain.aiff", false}};
  for (const TCase& c : cases)
  {
    const String name = folder / c.Name;
    // The record of the file, and its tag that takes the values (the ID3v2 tag of an MP3 file).
    auto step = [&](const std::function<void(TWUZTag*, TJOVFileInfo*)>& AOn, bool ASave) {
      TWUZTagsContainer* container = nullptr;
      ASSERT_TRUE(TagsManager()->Find(name, container, nullptr)) << U8(c.Name);
      TFreeGuard containerGuard(container);
      TJOVFileInfo* merged = container->GetMergedInfo();
      TFreeGuard mergedGuard(merged);
      AOn(container->GetTagItem(container->GetCount() - 1), merged);
      if (ASave)
        container->Save();
    };
    step([&](TWUZTag* ATag, TJOVFileInfo* AMerged) {
      EXPECT_EQ(c.ReadsCueSheet ? cue : String(), AMerged->CueSheet()) << U8(c.Name);
      if (!c.ReadsCueSheet)
        ATag->SetCueSheet(cue);
    }, true);
    step([&](TWUZTag* ATag, TJOVFileInfo* AMerged) {
      EXPECT_EQ(cue, AMerged->CueSheet()) << U8(c.Name);
      ATag->SetTitle(L"Saved");
    }, true);
    step([&](TWUZTag*, TJOVFileInfo* AMerged) {
      EXPECT_EQ(cue, AMerged->CueSheet()) << U8(c.Name);
      EXPECT_EQ(L"Saved", AMerged->Title()) << U8(c.Name);
    }, false);
    if (vyEndsWith(name, L".mp3", true))
    {
      const Bytes saved = FileBytes(name);
      ASSERT_GE(saved.size(), audio.size());
      EXPECT_TRUE(saved.compare(saved.size() - audio.size(), audio.size(), audio) == 0) << U8(c.Name);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What a save keeps: the files of make-kept-files.sh hold what taggers write beside the fields a
// player edits. A title save and then an album save through the tags manager rewrite the frames
// of the record's fields alone; every other frame stays byte for byte.

namespace
{
struct TTagFrame
{
  Bytes ID;
  Bytes Data;
  bool operator<(const TTagFrame& A) const { return ID != A.ID ? ID < A.ID : Data < A.Data; }
  bool operator==(const TTagFrame& A) const { return ID == A.ID && Data == A.Data; }
};

// The ID3v2 tag of an MP3 file (at its start) or of the "ID3 " chunk of a WAVE or AIFF file.
Bytes TagOfFile(const Bytes& AFile)
{
  if (AFile.compare(0, 3, "ID3") == 0)
    return AFile;
  const bool big = AFile.compare(0, 4, "FORM") == 0;
  for (size_t at = 12; at + 8 <= AFile.size();)
  {
    const auto* b = reinterpret_cast<const uint8_t*>(AFile.data() + at + 4);
    const uint32_t size = big ? uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3] : uint32_t(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0];
    if (AFile.compare(at, 4, "ID3 ") == 0 || AFile.compare(at, 4, "id3 ") == 0)
      return AFile.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return Bytes();
}

// The frames of a tag of version 2.3 or 2.4 (no unsynchronisation), in the order stored.
std::vector<TTagFrame> TagFrames(const Bytes& ATag)
{
  std::vector<TTagFrame> frames;
  if (ATag.size() < 10 || ATag.compare(0, 3, "ID3") != 0)
    return frames;
  const int32_t version = ATag[3];
  const auto* h = reinterpret_cast<const uint8_t*>(ATag.data());
  const size_t end = std::min(ATag.size(), size_t(10) + (h[6] << 21 | h[7] << 14 | h[8] << 7 | h[9]));
  for (size_t at = 10; at + 10 <= end && ATag[at] != '\0';)
  {
    const auto* f = h + at + 4;
    const size_t size = version == 4 ? f[0] << 21 | f[1] << 14 | f[2] << 7 | f[3] : size_t(f[0]) << 24 | f[1] << 16 | f[2] << 8 | f[3];
    frames.push_back({ATag.substr(at, 4), ATag.substr(at + 10, size)});
    at += 10 + size;
  }
  return frames;
}

// AFrom without the frames of AWithout (each taken once), sorted.
std::vector<TTagFrame> Without(std::vector<TTagFrame> AFrom, std::vector<TTagFrame> AWithout)
{
  std::sort(AFrom.begin(), AFrom.end());
  std::sort(AWithout.begin(), AWithout.end());
  std::vector<TTagFrame> result;
  std::set_difference(AFrom.begin(), AFrom.end(), AWithout.begin(), AWithout.end(), std::back_inserter(result));
  return result;
}

std::vector<Bytes> IDsOf(const std::vector<TTagFrame>& AFrames)
{
  std::vector<Bytes> ids;
  for (const TTagFrame& f : AFrames)
    ids.push_back(f.ID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// What the library reads from a file: every field of the merged record, the album art and the
// chapters, one line each.
Bytes RecordOfFile(const String& AName)
{
  TWUZTagsContainer* container = nullptr;
  if (!TagsManager()->Find(AName, container, nullptr))
    return "not loaded";
  TFreeGuard containerGuard(container);
  TJOVFileInfo* merged = container->GetMergedInfo();
  TFreeGuard mergedGuard(merged);
  Bytes r;
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    r += std::to_string(i) + "=" + U8(merged->GetString(i)) + "\n";
  r += "Rating=" + std::to_string(merged->Rating()) + "\nArt=" + ArtBytes(merged->AlbumArt()) + "\n";
  TJOVChapters* chapters = container->Chapters()->Count() > 0 ? container->Chapters() : nullptr;
  TWUZTag* last = container->GetTagItem(container->GetCount() - 1);
  if (!chapters && last->Is<TWUZTagID3v2>())
    chapters = static_cast<TWUZTagID3v2*>(last)->Chapters();
  for (int32_t i = 0; chapters && i < chapters->Count(); ++i)
    r += "Chapter=" + U8(chapters->Items(i)->Caption()) + " " + std::to_string(chapters->Items(i)->Start()) + " " +
         std::to_string(chapters->Items(i)->Finish()) + "\n";
  return r;
}

// A save through the tags manager: the file found, the value set on the tag that takes the
// values (the last one: the ID3v2 tag of an MP3 file), the file saved.
void SaveThroughTheManager(const String& AName, const std::function<void(TWUZTag*)>& ASet)
{
  TWUZTagsContainer* container = nullptr;
  ASSERT_TRUE(TagsManager()->Find(AName, container, nullptr)) << U8(AName);
  TFreeGuard containerGuard(container);
  ASet(container->GetTagItem(container->GetCount() - 1));
  container->Save();
}

Bytes Replaced(Bytes AText, const Bytes& AOld, const Bytes& ANew)
{
  const size_t at = AText.find(AOld);
  return at == Bytes::npos ? AText : AText.replace(at, AOld.size(), ANew);
}
} // namespace

TEST(TID3v2Kept, TitleAndAlbumSavesKeepEveryOtherFrame)
{
  struct TCase
  {
    const wchar_t* Name;
    // The frames the title save writes anew, the frames it adds (the library's own rating
    // beside another player's), the version written.
    std::vector<Bytes> Rewritten;
    std::vector<Bytes> Added;
    char Version;
  } cases[] = {
      {L"mutagen-kept-v24.mp3", {"TIT2"}, {"POPM"}, 4},
      {L"mutagen-kept-v23.mp3", {"TIT2"}, {"POPM"}, 3},
      {L"mutagen-kept.wav", {"TIT2"}, {"POPM"}, 4},
      {L"mutagen-kept.aiff", {"TIT2"}, {"POPM"}, 4},
  };
  TFileTestFolder folder;
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    const String name = folder / c.Name;
    WriteBytes(name, FileBytes(TestFile(c.Name)));
    const std::vector<TTagFrame> before = TagFrames(TagOfFile(FileBytes(name)));
    ASSERT_GT(before.size(), 30u);
    const Bytes record = RecordOfFile(name);

    SaveThroughTheManager(name, [](TWUZTag* ATag) { ATag->SetTitle(L"Saved title"); });
    const Bytes tag = TagOfFile(FileBytes(name));
    EXPECT_EQ(c.Version, tag[3]);
    const std::vector<TTagFrame> titled = TagFrames(tag);
    std::vector<Bytes> added = c.Rewritten;
    added.insert(added.end(), c.Added.begin(), c.Added.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(c.Rewritten, IDsOf(Without(before, titled)));
    EXPECT_EQ(added, IDsOf(Without(titled, before)));
    EXPECT_EQ(Replaced(record, "Kept title", "Saved title"), RecordOfFile(name));

    SaveThroughTheManager(name, [](TWUZTag* ATag) { ATag->SetAlbum(L"Saved album"); });
    const std::vector<TTagFrame> album = TagFrames(TagOfFile(FileBytes(name)));
    EXPECT_EQ(std::vector<Bytes>{"TALB"}, IDsOf(Without(titled, album)));
    EXPECT_EQ(std::vector<Bytes>{"TALB"}, IDsOf(Without(album, titled)));
    EXPECT_EQ(Replaced(Replaced(record, "Kept title", "Saved title"), "Kept album", "Saved album"), RecordOfFile(name));
  }
}

namespace
{
// The frames of the tag built from ATag after AChange.
std::vector<TTagFrame> RebuiltFrames(TWUZTagID3v2* ATag, const std::function<void(TWUZTagID3v2*)>& AChange = nullptr)
{
  if (AChange)
    AChange(ATag);
  return TagFrames(BuildTag(ATag));
}

std::vector<TTagFrame> FramesOf(const Bytes& ATag)
{
  return TagFrames(ATag);
}

bool Holds(const std::vector<TTagFrame>& AFrames, const TTagFrame& AFrame)
{
  return std::find(AFrames.begin(), AFrames.end(), AFrame) != AFrames.end();
}

// A UTF-16 text with its mark and terminator, as mutagen writes version 2.3 texts.
Bytes UTF16Z(const String& AText)
{
  return Bytes("\xFF\xFE", 2) + UTF16LE(AText) + Bytes(2, '\0');
}
} // namespace

// Comments and lyrics in further languages and another player's rating stay as they are beside
// the ones the record takes (the first comment and lyrics, the library's own rating); a link's
// UTF-16 description is no part of its address.
TEST_F(TID3v2Fixture, FramesBesideTheRecordsOwn)
{
  const TTagFrame comment{"COMM", Bytes("\x01" "eng", 4) + UTF16Z(L"") + UTF16Z(L"Hello")};
  const TTagFrame german{"COMM", Bytes("\x01" "deu", 4) + UTF16Z(L"") + UTF16Z(L"Hallo")};
  const TTagFrame lyrics{"USLT", Bytes("\x01" "eng", 4) + UTF16Z(L"") + UTF16Z(L"La la")};
  const TTagFrame germanLyrics{"USLT", Bytes("\x01" "deu", 4) + UTF16Z(L"Jane") + UTF16Z(L"Lala")};
  const TTagFrame other{"POPM", Bytes("rating@example.org\0\xC8\0\0\0\x2A", 24)};
  const TTagFrame link{"WXXX", Bytes("\x01", 1) + UTF16Z(L"Homepage") + "http://example.org/home" + Bytes(1, '\0')};
  Bytes frames;
  for (const TTagFrame& f : {comment, german, lyrics, germanLyrics, other, link})
    frames += Frame(3, f.ID, f.Data);
  ReadFrom(ID3Tag(3, frames));
  EXPECT_EQ(L"Hello", Tag->Comment());
  EXPECT_EQ(L"La la", Tag->Lyrics());
  EXPECT_EQ(4, Tag->Rating());
  EXPECT_EQ(L"http://example.org/home", Tag->Link());

  // Nothing changed: every frame as it was, and the library's own rating beside the other one.
  std::vector<TTagFrame> built = RebuiltFrames(Tag);
  const TTagFrame own{"POPM", Bytes("Windows Media Player 9 Series\0\xC4", 31)};
  std::vector<TTagFrame> expected{comment, german, lyrics, germanLyrics, other, link, own};
  EXPECT_TRUE(Without(expected, built).empty() && Without(built, expected).empty());

  // Changed: the record's frames are new (in the language read), the others stay; the own
  // rating, read back, wins over the other one whatever their order.
  built = RebuiltFrames(Tag, [](TWUZTagID3v2* ATag) {
    ATag->SetComment(L"Hi");
    ATag->SetLyrics(L"Lu");
    ATag->SetRating(2);
    ATag->SetLink(L"http://example.org/new");
  });
  for (const TTagFrame& kept : {german, germanLyrics, other})
    EXPECT_TRUE(Holds(built, kept)) << kept.ID;
  EXPECT_TRUE(Holds(built, {"COMM", Bytes("\x01" "eng\xFF\xFE\0\0\xFF\xFE", 10) + UTF16LE(L"Hi")}));
  EXPECT_TRUE(Holds(built, {"POPM", Bytes("Windows Media Player 9 Series\0\x40", 31)}));
  EXPECT_TRUE(Holds(built, {"WXXX", Bytes("\x01", 1) + UTF16Z(L"Homepage") + "http://example.org/new"}));
  ReadFrom(ID3Tag(3, Frame(3, "POPM", other.Data) + Frame(3, "POPM", Bytes("Windows Media Player 9 Series\0\x40", 31))));
  EXPECT_EQ(2, Tag->Rating());

  // Read in another order, the English texts still feed the record, and every frame stays.
  ReadFrom(ID3Tag(3, Frame(3, "COMM", german.Data) + Frame(3, "USLT", germanLyrics.Data) + Frame(3, "COMM", comment.Data) +
                         Frame(3, "USLT", lyrics.Data)));
  EXPECT_EQ(L"Hello", Tag->Comment());
  EXPECT_EQ(L"La la", Tag->Lyrics());
  EXPECT_EQ(L"", Tag->Lyricist());
  built = RebuiltFrames(Tag);
  expected = {german, germanLyrics, comment, lyrics};
  EXPECT_TRUE(Without(expected, built).empty() && Without(built, expected).empty());

  // A German comment alone keeps its language when it changes.
  ReadFrom(ID3Tag(3, Frame(3, "COMM", german.Data)));
  built = RebuiltFrames(Tag, [](TWUZTagID3v2* ATag) { ATag->SetComment(L"Tag"); });
  EXPECT_TRUE(Holds(built, {"COMM", Bytes("\x01" "deu\xFF\xFE\0\0\xFF\xFE", 10) + UTF16LE(L"Tag")}));

  // Two frames of one field (a year and a recording time) stay while the field does.
  ReadFrom(ID3Tag(3, Frame(3, "TYER", Text("1999")) + Frame(3, "TDRC", Text("1999-05-03"))));
  EXPECT_EQ(L"1999-05-03", Tag->Date());
  built = RebuiltFrames(Tag);
  EXPECT_TRUE(Holds(built, {"TYER", Text("1999")}) && Holds(built, {"TDRC", Text("1999-05-03")}));
  built = RebuiltFrames(Tag, [](TWUZTagID3v2* ATag) { ATag->SetDate(L"2001"); });
  EXPECT_EQ((std::vector<Bytes>{"TYER"}), IDsOf(built));
}

// A version 2.2 tag is written as version 2.3, its frames under their version 2.3 ids; a
// version 2.4 tag stays version 2.4, in its own form.
TEST_F(TID3v2Fixture, VersionsOfTheTagRead)
{
  const Bytes cue = "FILE \"a.wav\" WAVE";
  ReadFrom(ID3Tag(2, Frame(2, "TT2", Text("Old")) + Frame(2, "TP1", Text("Artist")) +
                         Frame(2, "COM", Bytes("\0eng\0A comment", 15)) + Frame(2, "COM", Bytes("\0engiTunSMPB\0 0 210", 19)) +
                         Frame(2, "TXX", Bytes("\0CUESHEET\0", 10) + cue) + Frame(2, "TCP", Text("1")) +
                         Frame(2, "TT1", Text("Grouping")) + Frame(2, "CRM", "no 2.3 id") +
                         Frame(2, "PIC", Bytes("\0JPG\x03" "Cover\0", 11) + Jpeg)));
  Bytes tag = BuildTag(Tag);
  EXPECT_EQ(3, tag[3]);
  std::vector<TTagFrame> built = FramesOf(tag);
  EXPECT_EQ((std::vector<Bytes>{"APIC", "COMM", "COMM", "TCMP", "TIT1", "TIT2", "TPE1", "TXXX"}), IDsOf(built));
  EXPECT_TRUE(Holds(built, {"TPE1", Text("Artist")}));
  EXPECT_TRUE(Holds(built, {"COMM", Bytes("\0engiTunSMPB\0 0 210", 19)}));
  EXPECT_TRUE(Holds(built, {"TXXX", Bytes("\0CUESHEET\0", 10) + cue}));
  EXPECT_TRUE(Holds(built, {"APIC", Bytes("\0image/jpeg\0\x03" "Cover\0", 19) + Jpeg}));
  // Read back as version 2.3: the comment and the cue sheet reach the record now.
  ReadFrom(tag);
  EXPECT_EQ(L"A comment", Tag->Comment());
  EXPECT_EQ(L"FILE \"a.wav\" WAVE", Tag->CueSheet());
  EXPECT_TRUE(Tag->PartOfCompilation());
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));
  // A frame whose version 2.3 form gives a field the record holds gives way to the record's value.
  ReadFrom(ID3Tag(2, Frame(2, "TPA", Text("1/2"))));
  EXPECT_TRUE(Holds(RebuiltFrames(Tag), {"TPOS", Text("1/2")}));
  built = RebuiltFrames(Tag, [](TWUZTagID3v2* ATag) { ATag->SetDisk(L"3/4"); });
  EXPECT_EQ((std::vector<TTagFrame>{{"TPOS", PlainUTF16(L"3/4")}}), built);

  // Version 2.4: its frames (UTF-8, ids of version 2.4 alone) as they were; changed fields in
  // its form: sizes 7 bits per byte, a recording time for the date, values apart by a zero.
  const Bytes title(200, 'T');
  const std::vector<TTagFrame> v24{{"TDOR", Text("1998-04-07", 3)}, {"TIPL", Text(Bytes("producer\0P. Roducer", 19), 3)},
      {"TSOP", Text("Band, The", 3)}, {"RVA2", Bytes("track\0\x01\xFB\x00\x10\x00", 11)}};
  Bytes frames;
  for (const TTagFrame& f : v24)
    frames += Frame(4, f.ID, f.Data);
  ReadFrom(ID3Tag(4, frames + Frame(4, "TCOM", Text(Bytes("C1\0C2", 5), 3))));
  EXPECT_EQ(L"C1;C2", Tag->Composer());
  tag = BuildTag(Tag);
  EXPECT_EQ(4, tag[3]);
  built = RebuiltFrames(Tag, [&](TWUZTagID3v2* ATag) {
    ATag->SetTitle(String(title.begin(), title.end()));
    ATag->SetComposer(L"A;B");
    ATag->SetDate(L"2001-05");
  });
  for (const TTagFrame& kept : v24)
    EXPECT_TRUE(Holds(built, kept)) << kept.ID;
  EXPECT_TRUE(Holds(built, {"TIT2", PlainUTF16(String(title.begin(), title.end()))}));
  EXPECT_TRUE(Holds(built, {"TCOM", Bytes("\x01\xFF\xFE" "A\0\0\0B\0", 9)}));
  EXPECT_TRUE(Holds(built, {"TDRC", PlainUTF16(L"2001-05")}));
  ReadFrom(BuildTag(Tag));
  EXPECT_EQ(L"A;B", Tag->Composer());
  EXPECT_EQ(L"2001-05", Tag->Date());
  EXPECT_EQ(String(title.begin(), title.end()), Tag->Title());
}

// Every picture stays in its place; the album art's frame keeps its description while the
// album art is the one read, and gives way to a new one or to none.
TEST_F(TID3v2Fixture, PicturesBesideTheAlbumArt)
{
  const TTagFrame back{"APIC", Bytes("\0image/png\0\x04" "Back\0", 16) + Png};
  const TTagFrame front{"APIC", Bytes("\x01image/jpeg\0\x03", 13) + UTF16Z(L"Front cover") + Jpeg};
  const TTagFrame artist{"APIC", Bytes("\0image/png\0\x08\0", 13) + Png};
  ReadFrom(ID3Tag(3, Frame(3, "APIC", back.Data) + Frame(3, "APIC", front.Data) + Frame(3, "APIC", artist.Data)));
  EXPECT_EQ(Jpeg, ArtBytes(Tag->AlbumArt()));
  std::vector<TTagFrame> built = RebuiltFrames(Tag);
  EXPECT_EQ((std::vector<TTagFrame>{back, front, artist}), built);

  const Bytes other = Bytes("\xFF\xD8\xFF\xE0", 4) + "another picture";
  built = RebuiltFrames(Tag, [&](TWUZTagID3v2* ATag) { ATag->SetAlbumArt(Picture(other).Get()); });
  EXPECT_EQ((std::vector<TTagFrame>{back, {"APIC", Bytes("\0image/jpg\0\x03\0", 13) + other}, artist}), built);
  built = RebuiltFrames(Tag, [&](TWUZTagID3v2* ATag) { ATag->ClearAlbumArt(); });
  EXPECT_EQ((std::vector<TTagFrame>{back, artist}), built);
}

// Chapters come in the order of their table of contents; each chapter frame's element id, byte
// offsets, sub-frames (subtitle, link, image) and an end of FF FF FF FF stay, as does the
// table's own title, also when the list changes.
TEST_F(TID3v2Fixture, ChaptersAndTheirTable)
{
  auto chap = [](const Bytes& AElement, uint32_t AStart, uint32_t AEnd, const Bytes& ATitle) {
    return TTagFrame{"CHAP", AElement + '\0' + BigEndian(AStart, 4) + BigEndian(AEnd, 4) + BigEndian(7, 4) + BigEndian(9, 4) +
                                 Frame(3, "TIT2", Text(ATitle)) + Frame(3, "TIT3", Text(ATitle + " subtitle")) +
                                 Frame(3, "WXXX", Bytes(2, '\0') + "http://example.org/" + AElement) +
                                 Frame(3, "APIC", Bytes("\0image/png\0\0\0", 13) + Png)};
  };
  const TTagFrame toc{"CTOC", Bytes("toc\0\x03\x03" "c\0a\0b\0", 12) + Frame(3, "TIT2", Text("Chapters"))};
  const TTagFrame a = chap("a", 1000, 0xFFFFFFFF, "A");
  const TTagFrame b = chap("b", 2000, 3000, "B");
  const TTagFrame c = chap("c", 0, 1000, "C");
  ReadFrom(ID3Tag(3, Frame(3, "CTOC", toc.Data) + Frame(3, "CHAP", a.Data) + Frame(3, "CHAP", b.Data) + Frame(3, "CHAP", c.Data)));
  TJOVChapters* chapters = Tag->Chapters();
  ASSERT_EQ(3, chapters->Count());
  const std::pair<const wchar_t*, double> read[] = {{L"C", 0}, {L"A", 1}, {L"B", 2}};
  for (int32_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(read[i].first, chapters->Items(i)->Caption());
    EXPECT_DOUBLE_EQ(read[i].second, chapters->Items(i)->Start());
  }
  // No end: the next chapter's start ends it.
  EXPECT_DOUBLE_EQ(2, chapters->Items(1)->Finish());
  std::vector<TTagFrame> built = RebuiltFrames(Tag);
  EXPECT_TRUE(Without(built, {toc, a, b, c}).empty() && Without({toc, a, b, c}, built).empty());

  // A new caption replaces the title sub-frame alone; a chapter added last gets an id of its own.
  built = RebuiltFrames(Tag, [](TWUZTagID3v2* ATag) {
    ATag->Chapters()->Items(1)->SetCaption(L"New");
    ATag->Chapters()->Add(L"D", 3, 4);
  });
  const TTagFrame renamed{"CHAP", Replaced(a.Data, Frame(3, "TIT2", Text("A")), Frame(3, "TIT2", PlainUTF16(L"New")))};
  const TTagFrame added{"CHAP", Bytes("Ch4\0", 4) + BigEndian(3000, 4) + BigEndian(4000, 4) + Bytes(8, '\xFF') + Frame(3, "TIT2", PlainUTF16(L"D"))};
  const TTagFrame listed{"CTOC", Bytes("toc\0\x03\x04" "c\0a\0b\0Ch4\0", 16) + Frame(3, "TIT2", Text("Chapters"))};
  std::vector<TTagFrame> expected{listed, renamed, b, c, added};
  EXPECT_TRUE(Without(built, expected).empty() && Without(expected, built).empty());

  // A chapter saved with an empty caption is read back under its element id.
  ReadFrom(BuildTag(Tag));
  Tag->Chapters()->Items(0)->SetCaption(String());
  ReadFrom(BuildTag(Tag));
  ASSERT_EQ(4, Tag->Chapters()->Count());
  EXPECT_EQ(L"c", Tag->Chapters()->Items(0)->Caption());
}

// iTunes' version 2.2 tag (make-kept-files.sh) saved through the tags manager: a version 2.3 tag
// whose frames are the version 2.2 ones under their version 2.3 ids, the picture's image format
// a MIME type; the comments (iTunNORM, iTunSMPB), the cue sheet and the compilation now reach
// the record.
TEST(TID3v2Kept, Version22FileSavedAsVersion23)
{
  TFileTestFolder folder;
  const String name = folder / L"itunes.mp3";
  const Bytes original = FileBytes(TestFile(L"itunes-v22.mp3"));
  WriteBytes(name, original);
  std::vector<TTagFrame> expected;
  const std::pair<const char*, const char*> ids[] = {{"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TRK", "TRCK"},
      {"TYE", "TYER"}, {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TT1", "TIT1"}, {"TEN", "TENC"}, {"COM", "COMM"}, {"TXX", "TXXX"}};
  for (size_t at = 10; original[at] != '\0';)
  {
    const auto* f = reinterpret_cast<const uint8_t*>(original.data() + at);
    const size_t size = f[3] << 16 | f[4] << 8 | f[5];
    const Bytes id = original.substr(at, 3), data = original.substr(at + 6, size);
    for (const auto& [old, upgraded] : ids)
      if (id == old && id != "TT2")
        expected.push_back({upgraded, data});
    if (id == "PIC")
      expected.push_back({"APIC", data.substr(0, 1) + Bytes("image/jpeg\0", 11) + data.substr(4)});
    at += 6 + size;
  }
  ASSERT_EQ(14u, expected.size());
  for (const wchar_t* title : {L"Saved", L"Saved again"})
  {
    SaveThroughTheManager(name, [&](TWUZTag* ATag) { ATag->SetTitle(title); });
    const Bytes tag = TagOfFile(FileBytes(name));
    EXPECT_EQ(3, tag[3]);
    const std::vector<TTagFrame> saved = TagFrames(tag);
    EXPECT_TRUE(Without(expected, saved).empty());
    EXPECT_EQ(std::vector<Bytes>{"TIT2"}, IDsOf(Without(saved, expected)));
  }
  TWUZTagsContainer* container = nullptr;
  ASSERT_TRUE(TagsManager()->Find(name, container, nullptr));
  TFreeGuard containerGuard(container);
  TWUZTag* tag = container->GetTagItem(container->GetCount() - 1);
  EXPECT_EQ(L"A comment", tag->Comment());
  EXPECT_EQ(L"FILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00", tag->CueSheet());
  EXPECT_TRUE(tag->PartOfCompilation());
}
