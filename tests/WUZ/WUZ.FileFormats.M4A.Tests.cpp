#include "TestUtils.h"
#include "ByteBuilders.h"
#include "../VYR/Base/FileTestFolder.h"
#include "WUZ.FileFormats.M4A.h"
#include "VYR.Classes.ByteBuffer.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

Bytes Zeros(size_t N)
{
  return Bytes(N, '\0');
}

Bytes BE64(uint64_t V)
{
  return BE32(static_cast<uint32_t>(V >> 32)) + BE32(static_cast<uint32_t>(V));
}

Bytes Atom(const Bytes& AID, const Bytes& AContent = Bytes())
{
  return BE32(static_cast<uint32_t>(8 + AContent.size())) + AID + AContent;
}

// An item of the item list with one "data" child per payload.
Bytes Item(const Bytes& AID, uint32_t AType, const std::vector<Bytes>& APayloads)
{
  Bytes data;
  for (const Bytes& payload : APayloads)
    data += Atom("data", BE32(AType) + BE32(0) + payload);
  return Atom(AID, data);
}

Bytes Text(const Bytes& AID, const Bytes& AText)
{
  return Item(AID, 1, {AText});
}

Bytes Freeform(const Bytes& AName, const Bytes& AValue)
{
  return Atom("----", Atom("mean", Zeros(4) + "com.apple.iTunes") + Atom("name", Zeros(4) + AName) +
      Atom("data", BE32(1) + BE32(0) + AValue));
}

// One "Xtra" item: size, name length, name, value.
Bytes XtraItem(const Bytes& AName, const Bytes& AValue)
{
  return BE32(static_cast<uint32_t>(8 + AName.size() + AValue.size())) + BE32(static_cast<uint32_t>(AName.size())) + AName + AValue;
}

Bytes RatingValue(uint8_t APercentage)
{
  return BE32(1) + BE32(14) + BE16(19) + Bytes(1, static_cast<char>(APercentage)) + Zeros(7);
}

Bytes Meta(const Bytes& AItems)
{
  return Atom("meta", Zeros(4) + Atom("hdlr", Zeros(8) + "mdirappl" + Zeros(9)) + Atom("ilst", AItems));
}

// Bits, most significant first, padded with zeros to whole bytes.
Bytes Bits(const std::string& ABits)
{
  Bytes r((ABits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < ABits.size(); ++i)
    if (ABits[i] == '1')
      r[i / 8] = static_cast<char>(r[i / 8] | (0x80 >> (i % 8)));
  return r;
}

// AAC LC at 24 kHz, stereo, then the SBR extension with its flag.
const std::string AacSbr = "00010" "0110" "0010" "000" "01010110111" "00101" "1";

Bytes Esds(const Bytes& AConfig, uint32_t AAverageBitrate)
{
  Bytes decoderConfig = Bytes("\x40\x15\0\0\0", 5) + BE32(256000) + BE32(AAverageBitrate) + "\x05" +
      Bytes(1, static_cast<char>(AConfig.size())) + AConfig;
  Bytes es = Bytes("\0\x01\0\x04", 4) + Bytes(1, static_cast<char>(decoderConfig.size())) + decoderConfig;
  return Atom("esds", Zeros(4) + "\x03" + Bytes(1, static_cast<char>(es.size())) + es);
}

Bytes AudioEntry(uint32_t AAverageBitrate = 0, const std::string& AConfig = AacSbr)
{
  return Atom("mp4a", Zeros(6) + BE16(1) + Zeros(8) + BE16(2) + BE16(16) + Zeros(4) + BE32(44100u << 16) +
      Esds(Bits(AConfig), AAverageBitrate));
}

struct TTrack
{
  uint32_t ID = 1;
  Bytes Handler = "soun";
  uint32_t TimeScale = 44100;
  uint32_t Duration = 44100;
  Bytes Entry = AudioEntry();
  uint32_t ChapterTrack = 0;
  // stts, stsc, stsz and the chunk offsets.
  Bytes Tables;
};

Bytes Trak(const TTrack& ATrack)
{
  Bytes mdhd = Zeros(12) + BE32(ATrack.TimeScale) + BE32(ATrack.Duration) + Zeros(4);
  Bytes stbl = Atom("stsd", Zeros(4) + BE32(1) + ATrack.Entry) + ATrack.Tables;
  Bytes minf = Atom("dinf", Atom("dref", Zeros(4) + BE32(1) + Atom("url ", BE32(1)))) + Atom("stbl", stbl);
  Bytes mdia = Atom("mdhd", mdhd) + Atom("hdlr", Zeros(8) + ATrack.Handler + Zeros(12)) + Atom("minf", minf);
  Bytes tref = ATrack.ChapterTrack ? Atom("tref", Atom("chap", BE32(ATrack.ChapterTrack))) : Bytes();
  return Atom("trak", Atom("tkhd", Zeros(12) + BE32(ATrack.ID) + Zeros(68)) + tref + Atom("mdia", mdia));
}

// Sample tables of one sample per chunk: the sizes, durations and offsets of the samples.
Bytes Tables(const std::vector<uint32_t>& ASizes, const std::vector<uint32_t>& ADurations, const std::vector<uint32_t>& AOffsets,
    bool A64Bit = false)
{
  Bytes stts = Zeros(4) + BE32(static_cast<uint32_t>(ADurations.size()));
  for (uint32_t d : ADurations)
    stts += BE32(1) + BE32(d);
  Bytes stsz = Zeros(4) + BE32(0) + BE32(static_cast<uint32_t>(ASizes.size()));
  for (uint32_t s : ASizes)
    stsz += BE32(s);
  Bytes offsets = Zeros(4) + BE32(static_cast<uint32_t>(AOffsets.size()));
  for (uint32_t o : AOffsets)
    offsets += A64Bit ? BE64(o) : BE32(o);
  return Atom("stts", stts) + Atom("stsc", Zeros(4) + BE32(1) + BE32(1) + BE32(1) + BE32(1)) + Atom("stsz", stsz) +
      Atom(A64Bit ? "co64" : "stco", offsets);
}

Bytes Ftyp(const Bytes& ABrand = "M4A ", const Bytes& ACompatible = "M4A mp42isom")
{
  return Atom("ftyp", ABrand + BE32(0) + ACompatible);
}

Bytes ToBytes(const TBytes& AData)
{
  return Bytes(AData.begin(), AData.end());
}

struct TStreamOf
{
  TMemoryStream* Stream = New<TMemoryStream>();
  explicit TStreamOf(const Bytes& AData)
  {
    Stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
    Stream->SetPosition(0);
  }
  ~TStreamOf() { Stream->Free(); }
};

// A container loaded from bytes, freed on leave.
struct TLoaded
{
  TStreamOf File;
  TWUZTagsContainerM4A* M4A;
  explicit TLoaded(const Bytes& AData) : File(AData), M4A(New<TWUZTagsContainerM4A>(File.Stream, nullptr)) {}
  ~TLoaded() { M4A->Free(); }
  TWUZTagM4A* Tag() const { return M4A->Tag(); }
  std::vector<std::string> Chapters() const
  {
    std::vector<std::string> r;
    char times[64];
    for (int32_t i = 0; i < M4A->Chapters()->Count(); ++i)
    {
      TJOVChapter* chapter = M4A->Chapters()->Items(i);
      std::snprintf(times, sizeof(times), " %g %g", chapter->Start(), chapter->Finish());
      r.push_back(U8(chapter->Caption()) + times);
    }
    return r;
  }
};

// A file with one audio track (its one chunk at the start of the media data), the udta content
// and AFree bytes of "free" after "moov"; "moov" before "mdat" unless AMoovLast.
Bytes M4AFile(const Bytes& AUdta, size_t AFree = 0, bool AMoovLast = false, const Bytes& AMedia = "audio-bytes")
{
  const Bytes ftyp = Ftyp();
  auto build = [&](uint32_t AMediaOffset)
  {
    TTrack track;
    track.Tables = Tables({static_cast<uint32_t>(AMedia.size())}, {1024}, {AMediaOffset});
    Bytes udta = AUdta.empty() ? Bytes() : Atom("udta", AUdta);
    return Atom("moov", Atom("mvhd", Zeros(100)) + Trak(track) + udta);
  };
  const Bytes free = AFree ? Atom("free", Zeros(AFree - 8)) : Bytes();
  if (AMoovLast)
    return ftyp + Atom("mdat", AMedia) + build(static_cast<uint32_t>(ftyp.size() + 8));
  const size_t moovSize = build(0).size();
  return ftyp + build(static_cast<uint32_t>(ftyp.size() + moovSize + free.size() + 8)) + free + Atom("mdat", AMedia);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Recognition

TEST(M4ARecognition, MajorBrandDecides)
{
  struct TCase
  {
    Bytes Brand, Compatible;
    bool Loaded;
  };
  const TCase cases[] = {
      {"M4A ", "", true}, {"M4B ", "", true}, {"M4V ", "", true}, {"mp41", "", true}, {"mp42", "", true},
      {"iso8", "", true}, {"isom", "", true},
      // The compatible brands are not consulted.
      {"qt  ", "M4A isom", false}, {"M4A_", "", false}, {"3gp4", "M4A ", false},
  };
  TTrack track;
  const Bytes moov = Atom("moov", Trak(track));
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Brand);
    TLoaded file(Ftyp(c.Brand, c.Compatible) + moov + Atom("mdat", "x"));
    EXPECT_EQ(c.Loaded, file.M4A->Loaded());
  }
}

TEST(M4ARecognition, UnreadableFilesGiveFalseWithoutAnException)
{
  TTrack track;
  const Bytes moov = Atom("moov", Trak(track));
  Bytes deep = Atom("free");
  for (int32_t i = 0; i < TMP4AtomList::MaxDepth + 2; ++i)
    deep = Atom("udta", deep);
  const Bytes cases[] = {
      Bytes(),
      "ID3\x03\0\0\0\0\0\0" + Zeros(100),
      // No "ftyp", a size beyond the file, a "data" shorter than its fields, nesting too deep.
      moov + Atom("mdat", "x"),
      Ftyp() + BE32(5000) + "moov" + Zeros(20),
      Ftyp() + Atom("moov", Trak(track) + Atom("udta", Meta(Atom("\xA9nam", Atom("data", Zeros(7)))))),
      Ftyp() + Atom("moov", Trak(track) + deep),
      // A file of this family without an audio track.
      Ftyp() + Atom("moov", Atom("mvhd", Zeros(100))) + Atom("mdat", "x"),
  };
  for (const Bytes& data : cases)
  {
    TStreamOf file(data);
    auto* m4a = New<TWUZTagsContainerM4A>();
    TFreeGuard guard(m4a);
    TWUZM4AContainer* tree = reinterpret_cast<TWUZM4AContainer*>(1);
    bool created = m4a->CreateContainer(file.Stream, tree);
    EXPECT_EQ(created, tree != nullptr);
    if (tree)
      tree->Free();
    TLoaded loaded(data);
    EXPECT_FALSE(loaded.M4A->Loaded());
  }
}

TEST(M4ARecognition, TagsManagerFindsTheContainerByContent)
{
  TTrack track;
  TStreamOf file(Ftyp() + Atom("moov", Trak(track) + Atom("udta", Meta(Text("\xA9nam", "Found")))) + Atom("mdat", "x"));
  TWUZTagsContainer* container = nullptr;
  ASSERT_TRUE(TagsManager()->Find(file.Stream, container, nullptr, L"track.m4b", false));
  TFreeGuard guard(container);
  EXPECT_EQ("TWUZTagsContainerM4A", U8(container->ClassName()));
  TWUZTag* tag;
  ASSERT_TRUE(container->GetTagByName(L"M4A", tag));
  EXPECT_EQ("Found", U8(tag->Title()));
}

// ---------------------------------------------------------------------------------------------
// Items

TEST(M4AItems, TextsNumbersAndGenres)
{
  const Bytes items = Text("\xA9" "ART", "A") + Text("\xA9" "ART", "B") + Text("\xA9nam", "First") +
      Text("\xA9nam", "Second") + Item("\xA9" "alb", 1, {"X", "Y", "X"}) + Item("tmpo", 21, {BE16(120)}) +
      Item("cpil", 21, {"\x01"}) + Freeform("publisher", "Label") + Freeform("PUBLISHER", "Other") +
      Freeform("Unknown", "ignored") + Freeform("", "nameless") + Text("zzzz", "unmapped") +
      Text("\xA9wrt", "C1;C2") + Item("disk", 0, {Zeros(3) + "\x01" + BE16(2)}) + Freeform("replaygain_track_gain", "-6.50 dB");
  TLoaded file(M4AFile(Meta(items)));
  ASSERT_TRUE(file.M4A->Loaded());
  TWUZTagM4A* tag = file.Tag();
  EXPECT_EQ("A;B", U8(tag->Artist()));
  EXPECT_EQ("Second", U8(tag->Title()));
  EXPECT_EQ("X;Y", U8(tag->Album()));
  EXPECT_EQ(120, tag->BPM());
  EXPECT_TRUE(tag->PartOfCompilation());
  EXPECT_EQ("Label;Other", U8(tag->Publisher()));
  EXPECT_EQ("C1;C2", U8(tag->Composer()));
  EXPECT_EQ("1/2", U8(tag->Disk()));
  EXPECT_EQ("-6.50 dB", U8(tag->TrackGain()));
  EXPECT_EQ(0, tag->CustomFields()->Count());
  // The tag's size is the sum of its items.
  EXPECT_EQ(static_cast<int32_t>(items.size()), tag->TagSize());
}

TEST(M4AItems, TrackPairsAndGenreNumbers)
{
  struct TCase
  {
    Bytes Item;
    const char *Track, *Genre;
  };
  const TCase cases[] = {
      {Item("trkn", 0, {Bytes("\0\0\0\x05\0\x0C\0\0", 8)}), "5/12", ""},
      {Item("trkn", 0, {Bytes("\0\0\0\x05\0\0", 6)}), "5", ""},
      {Item("trkn", 0, {Zeros(8)}), "", ""},
      // Short payloads count the missing bytes as zeros.
      {Item("trkn", 0, {Bytes("\0\0\0\x07", 4)}), "7", ""},
      {Item("trkn", 0, {Bytes("\0", 1)}), "", ""},
      {Item("gnre", 0, {BE16(1)}), "", "Blues"},
      {Item("gnre", 0, {BE16(0)}), "", ""},
      {Item("gnre", 0, {BE16(149)}), "", ""},
  };
  for (const TCase& c : cases)
  {
    TLoaded file(M4AFile(Meta(c.Item)));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(c.Track, U8(file.Tag()->Track()));
    EXPECT_EQ(c.Genre, U8(file.Tag()->Genre()));
  }
}

TEST(M4AItems, Ratings)
{
  const Bytes xtra99 = Atom("Xtra", XtraItem("WM/SharedUserRating", RatingValue(99)));
  struct TCase
  {
    Bytes Udta;
    int32_t Rating;
  };
  const TCase cases[] = {
      {Meta(Freeform("Rating", "60")), 3},
      {Meta(Freeform("rating", "50")), 2},
      {Meta(Freeform("Rating", "70")), 4},
      {Meta(Freeform("Rating", "abc")), 0},
      {xtra99, 5},
      {Atom("Xtra", XtraItem("wm/shareduserrating", RatingValue(0))), 1},
      // The "Xtra" rating is read last and wins.
      {Meta(Freeform("Rating", "20")) + xtra99, 5},
      {Atom("Xtra", XtraItem("WM/Other", RatingValue(99))), 0},
  };
  for (const TCase& c : cases)
  {
    TLoaded file(M4AFile(c.Udta));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(c.Rating, file.Tag()->Rating());
  }
}

TEST(M4AItems, TheFirstCoverIsTheAlbumArtAndTheOthersAreKept)
{
  const Bytes jpeg = "\xFF\xD8\xFF\xE0jpeg", png = "\x89PNG\r\n\x1A\npng", bmp = "BMbmp";
  TLoaded file(M4AFile(Meta(Item("covr", 13, {jpeg}) + Item("covr", 14, {png}) + Atom("covr", Atom("data", BE32(27) + BE32(0) + bmp)))));
  IVYRDataContainer* art = file.Tag()->AlbumArt();
  ASSERT_NE(nullptr, art);
  EXPECT_EQ(jpeg, Bytes(static_cast<const char*>(art->GetDataPtr()), static_cast<size_t>(art->GetDataSize())));
  const auto& kept = file.Tag()->KeptCovers();
  ASSERT_EQ(2u, kept.size());
  EXPECT_EQ(14u, kept[0].DataType);
  EXPECT_EQ(png, kept[0].Bytes);
  EXPECT_EQ(27u, kept[1].DataType);
  EXPECT_EQ(bmp, kept[1].Bytes);
  // A copy of the tag keeps them too.
  auto* copy = New<TWUZTagM4A>();
  TFreeGuard guard(copy);
  copy->Assign(file.Tag());
  EXPECT_EQ(2u, copy->KeptCovers().size());
}

// ---------------------------------------------------------------------------------------------
// The "Xtra" atom

TEST(M4AXtra, LoadsSavesAndFindsItems)
{
  const Bytes content = XtraItem("WM/SharedUserRating", RatingValue(75)) + XtraItem("WM/Other", "value") + XtraItem("wm/OTHER", "");
  TLoaded file(M4AFile(Atom("Xtra", content)));
  auto* tree = New<TWUZM4AContainer>();
  TFreeGuard guard(tree);
  TStreamOf atom(Atom("Xtra", content));
  tree->Load(atom.Stream);
  auto* xtra = static_cast<TWUZM4AAtomXtra*>(tree->GetAtom(0));
  ASSERT_TRUE(xtra->Is<TWUZM4AAtomXtra>());
  ASSERT_EQ(3, xtra->Items->Count());
  EXPECT_EQ(content.size() + 8, xtra->CalculateSize());
  TStreamOf saved("");
  xtra->Save(saved.Stream);
  EXPECT_EQ(Atom("Xtra", content), Bytes(static_cast<const char*>(saved.Stream->Memory()), static_cast<size_t>(saved.Stream->Size())));
  TWUZM4AAtomXtraItem* item;
  ASSERT_TRUE(xtra->Items->FindByName("WM/OTHER", item));
  EXPECT_EQ(1, xtra->Items->IndexOf(item));
  EXPECT_EQ(2, xtra->Items->DeleteByName("wm/other"));
  EXPECT_EQ(1, xtra->Items->Count());
  // Nested deeper, an "Xtra" atom is still one.
  TStreamOf nested(Atom("moov", Atom("udta", Atom("Xtra", content))));
  auto* other = New<TWUZM4AContainer>();
  TFreeGuard otherGuard(other);
  other->Load(nested.Stream);
  TMP4Atom* found;
  ASSERT_TRUE(other->Find({MP4AtomID("moov"), MP4AtomID("udta"), MP4AtomID("Xtra")}, found));
  EXPECT_TRUE(found->Is<TWUZM4AAtomXtra>());
}

TEST(M4AXtra, DamagedItemsEndTheListAndKeepTheItemsBefore)
{
  const Bytes good = XtraItem("A", "1");
  const Bytes cases[] = {
      good + BE32(7) + BE32(0) + "x",                 // an item size below 8
      good + BE32(100) + BE32(1) + "Bxx",             // an item past its atom
      good + BE32(12) + BE32(0xFFFFFFF0u) + "Bxxx",   // a name length beyond its item
      good + BE32(9) + BE32(2) + "B",                 // the same by one byte
      good + "\0\0",                                   // a tail shorter than a size field
  };
  for (const Bytes& content : cases)
  {
    auto* tree = New<TWUZM4AContainer>();
    TFreeGuard guard(tree);
    TStreamOf atom(Atom("Xtra", content) + Atom("free"));
    tree->Load(atom.Stream);
    ASSERT_EQ(2, tree->GetCount()) << "the next atom is still found";
    auto* xtra = static_cast<TWUZM4AAtomXtra*>(tree->GetAtom(0));
    ASSERT_EQ(1, xtra->Items->Count());
    EXPECT_EQ("A", xtra->Items->Items(0)->Name);
  }
  // A rating value shorter than its percentage byte is a read error of the file.
  TStreamOf shortRating(M4AFile(Atom("Xtra", XtraItem("WM/SharedUserRating", Zeros(10)))));
  ExpectRaises<EReadError>([&] { New<TWUZTagsContainerM4A>(shortRating.Stream, nullptr)->Free(); }, L"Stream read error");
}

// ---------------------------------------------------------------------------------------------
// Stream information

TEST(M4AStreamInfo, RatesDurationSizeAndBitrate)
{
  struct TCase
  {
    uint32_t TimeScale, Duration, AverageBitrate;
    bool WithMdat;
    int32_t SampleRate, DurationMs, Bitrate;
  };
  const TCase cases[] = {
      // HE-AAC: the time scale is the core's rate; the output runs at twice that.
      {24000, 48000, 0, true, 48000, 2000, 0},
      {44100, 22050, 0, true, 44100, 500, 0},
      {44100, 44100, 128000, true, 44100, 1000, 128},
      {44100, 44100, 0, false, 44100, 1000, 0},
  };
  for (const TCase& c : cases)
  {
    TTrack track;
    track.TimeScale = c.TimeScale;
    track.Duration = c.Duration;
    track.Entry = AudioEntry(c.AverageBitrate);
    const Bytes media(4000, 'm');
    const Bytes data = Ftyp() + Atom("moov", Trak(track)) + (c.WithMdat ? Atom("mdat", media) : Atom("abcd", media));
    TLoaded file(data);
    ASSERT_TRUE(file.M4A->Loaded());
    const TJOVStreamInfo& info = file.M4A->StreamInfo();
    EXPECT_EQ(c.SampleRate, info.SampleRate);
    EXPECT_EQ(c.DurationMs, info.Duration);
    EXPECT_EQ(static_cast<int32_t>(info.Channels), 2);
    EXPECT_EQ(L"MPEG-4 Audio (AAC LC SBR)", info.Codec);
    // Without a top-level "mdat" the whole file counts.
    EXPECT_EQ(static_cast<int64_t>(c.WithMdat ? media.size() + 8 : data.size()), info.Size);
    const int32_t bitrate = c.Bitrate ? c.Bitrate : TJOVStreamInfoUtils::CalcBitrate(info.Size, info.Duration);
    EXPECT_EQ(bitrate, info.Bitrate);
  }
}

// ---------------------------------------------------------------------------------------------
// Chapters

namespace
{
// ftyp, the samples in "mdat", then "moov" with an audio track (2 s at 1000) referring to a
// text track of the samples (one per chunk, 500 units each) and the udta content.
Bytes ChapterFile(const std::vector<Bytes>& ASamples, const Bytes& AUdta = Bytes(), uint32_t ADamagedSize = 0)
{
  const Bytes ftyp = Ftyp();
  Bytes media;
  std::vector<uint32_t> sizes, durations, offsets;
  for (const Bytes& sample : ASamples)
  {
    offsets.push_back(static_cast<uint32_t>(ftyp.size() + 8 + media.size()));
    sizes.push_back(static_cast<uint32_t>(sample.size()));
    durations.push_back(500);
    media += sample;
  }
  if (ADamagedSize)
    sizes.back() = ADamagedSize;
  TTrack audio;
  audio.TimeScale = 1000;
  audio.Duration = 2000;
  audio.ChapterTrack = 2;
  TTrack text;
  text.ID = 2;
  text.Handler = "text";
  text.TimeScale = 1000;
  text.Duration = 2000;
  text.Entry = Atom("text", Zeros(6) + BE16(1) + Zeros(40));
  text.Tables = Tables(sizes, durations, offsets);
  return ftyp + Atom("mdat", media) + Atom("moov", Trak(audio) + Trak(text) + (AUdta.empty() ? Bytes() : Atom("udta", AUdta)));
}

Bytes Sample(const Bytes& AText)
{
  return BE16(static_cast<uint16_t>(AText.size())) + AText + Atom("encd", BE32(0x100));
}

Bytes Chpl(const std::vector<std::pair<Bytes, double>>& AChapters)
{
  Bytes content = Bytes("\x01", 1) + Zeros(7) + Bytes(1, static_cast<char>(AChapters.size()));
  for (const auto& [title, seconds] : AChapters)
    content += BE64(static_cast<uint64_t>(seconds * 10000000)) + Bytes(1, static_cast<char>(title.size())) + title;
  return Atom("chpl", content);
}
} // namespace

TEST(M4AChapters, NeroListWinsOverTheTextTrack)
{
  TLoaded file(ChapterFile({Sample("Text one"), Sample("Text two")}, Chpl({{"Nero one", 0}, {"Nero two", 1.5}})));
  ASSERT_TRUE(file.M4A->Loaded());
  // The last chapter is closed at the stream's duration.
  EXPECT_EQ((std::vector<std::string>{"Nero one 0 1.5", "Nero two 1.5 2"}), file.Chapters());
}

TEST(M4AChapters, TextTrackSamplesAndTheirEncodings)
{
  // "Ä" in UTF-16 big-endian after its mark, plain UTF-8, UTF-8 after its mark, UTF-16
  // little-endian, and a byte that is no UTF-8 (the ANSI code page: 1252 under the tests).
  TLoaded file(ChapterFile({Sample(Bytes("\xFE\xFF\0\xC4\0b", 6)), Sample("caf\xC3\xA9"), Sample("\xEF\xBB\xBF" "x\xC3\xA9"),
      Sample(Bytes("\xFF\xFE" "d\0", 4)), Sample("caf\xE9")}));
  ASSERT_TRUE(file.M4A->Loaded());
  std::vector<std::string> expected = {"\xC3\x84" "b 0 0.5", "caf\xC3\xA9 0.5 1", "x\xC3\xA9 1 1.5", "d 1.5 2", "caf\xC3\xA9 2 2.5"};
  CPINFO info{};
  if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 1 || GetACP() != 1252)
    expected.pop_back();
  std::vector<std::string> read = file.Chapters();
  if (expected.size() == 4)
    read.resize(4);
  EXPECT_EQ(expected, read);
}

TEST(M4AChapters, DamagedSamplesEndTheListQuietly)
{
  struct TCase
  {
    std::vector<Bytes> Samples;
    uint32_t DamagedSize;
    size_t Kept;
  };
  const TCase cases[] = {
      // A text length beyond its sample, a sample size beyond the file, a sample too short for
      // its length field.
      {{Sample("One"), Sample("Two"), BE16(200) + "short"}, 0, 2},
      {{Sample("One"), Sample("Two")}, 0x7FFFFFF0u, 1},
      {{Sample("One"), "x"}, 0, 1},
  };
  for (const TCase& c : cases)
  {
    TLoaded file(ChapterFile(c.Samples, Bytes(), c.DamagedSize));
    ASSERT_TRUE(file.M4A->Loaded());
    std::vector<std::string> chapters = file.Chapters();
    ASSERT_EQ(c.Kept, chapters.size());
    EXPECT_EQ("One 0 0.5", chapters[0]);
  }
}

// ---------------------------------------------------------------------------------------------
// Files written by ffmpeg, mutagen and AtomicParsley (tests/WUZ/Files/make-m4a-files.sh)

namespace
{
String TestFile(const Char* AName)
{
  return SourceFile(String(L"tests\\WUZ\\Files\\") + AName);
}

Bytes FileBytes(const Char* AName)
{
  return ToBytes(TFileTestFolder::ReadFile(TestFile(AName)));
}
} // namespace

TEST(M4AToolFiles, ReadsWhatTheToolsWrote)
{
  {
    TLoaded file(FileBytes(L"mutagen-items.m4a"));
    ASSERT_TRUE(file.M4A->Loaded());
    TWUZTagM4A* tag = file.Tag();
    EXPECT_EQ("Mutagen \xC3\xA9", U8(tag->Title()));
    EXPECT_EQ("A;B", U8(tag->Artist()));
    EXPECT_EQ("5/12", U8(tag->Track()));
    EXPECT_EQ("1/2", U8(tag->Disk()));
    EXPECT_EQ(120, tag->BPM());
    EXPECT_TRUE(tag->PartOfCompilation());
    EXPECT_EQ("P1;P2", U8(tag->Publisher()));
    EXPECT_EQ(4, tag->Rating());
    ASSERT_NE(nullptr, tag->AlbumArt());
    EXPECT_EQ(FileBytes(L"cover.jpg").size(), static_cast<size_t>(tag->AlbumArt()->GetDataSize()));
    ASSERT_EQ(1u, tag->KeptCovers().size());
    EXPECT_EQ(FileBytes(L"cover.png"), tag->KeptCovers()[0].Bytes);
    EXPECT_EQ(44100, file.M4A->StreamInfo().SampleRate);
    EXPECT_EQ(523, file.M4A->StreamInfo().Duration);
  }
  {
    TLoaded file(FileBytes(L"atomicparsley.m4a"));
    ASSERT_TRUE(file.M4A->Loaded());
    TWUZTagM4A* tag = file.Tag();
    EXPECT_EQ("Parsley", U8(tag->Title()));
    EXPECT_EQ("AP Artist", U8(tag->Artist()));
    EXPECT_EQ("Jazz", U8(tag->Genre()));
    EXPECT_EQ("3/9", U8(tag->Track()));
    EXPECT_EQ("2/4", U8(tag->Disk()));
    EXPECT_EQ("AP comment", U8(tag->Comment()));
    EXPECT_EQ("2004", U8(tag->Date()));
    EXPECT_EQ(99, tag->BPM());
    ASSERT_NE(nullptr, tag->AlbumArt());
    EXPECT_EQ(FileBytes(L"cover.png").size(), static_cast<size_t>(tag->AlbumArt()->GetDataSize()));
  }
  // ffmpeg writes both chapter forms; the second file keeps the text track only. The Nero list
  // has no end times: its last chapter ends with the stream (0.523 s with the encoder's delay).
  for (const auto& [name, end] : {std::pair{L"ffmpeg-chapters.m4a", "0.523"}, std::pair{L"ffmpeg-text-chapters.m4a", "0.5"}})
  {
    SCOPED_TRACE(U8(name));
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ("Chaptered", U8(file.Tag()->Title()));
    EXPECT_EQ((std::vector<std::string>{"Intro 0 0.25", "Outro \xC3\xA9 0.25 " + std::string(end)}), file.Chapters());
  }
  for (const Char* name : {L"ffmpeg-alac-moov-first.m4a", L"ffmpeg-alac-moov-last.m4a"})
  {
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(L"Apple lossless audio codec", file.M4A->StreamInfo().Codec);
    EXPECT_EQ(16, static_cast<int32_t>(file.M4A->StreamInfo().BitDepth));
    EXPECT_EQ(250, file.M4A->StreamInfo().Duration);
  }
}
