#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ByteStreams.h"
#include "FileTestFolder.h"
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

Bytes Freeform(const Bytes& AName, const Bytes& AValue, const Bytes& ANamespace = "com.apple.iTunes")
{
  return Atom("----", Atom("mean", Zeros(4) + ANamespace) + Atom("name", Zeros(4) + AName) +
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
  EXPECT_EQ(Atom("Xtra", content), saved.Content());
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
      // Halves go to the even neighbour.
      {44100, 44100, 96500, true, 44100, 1000, 96},
      {44100, 44100, 97500, true, 44100, 1000, 98},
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

// Each sample is found from the start of the tables: a damaged track of 200,000 samples (and as
// many time runs) must still load at once, with the first 10,000 of them.
TEST(M4AChapters, HugeChapterTracksStayBounded)
{
  TLoaded file(ChapterFile(std::vector<Bytes>(200000, Bytes(2, '\0'))));
  ASSERT_TRUE(file.M4A->Loaded());
  EXPECT_EQ(10000, file.M4A->Chapters()->Count());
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
  // ffmpeg-co64-chapters.m4a: the text track addressed by 64-bit chunk offsets.
  for (const auto& [name, end] : {std::pair{L"ffmpeg-chapters.m4a", "0.523"}, std::pair{L"ffmpeg-text-chapters.m4a", "0.5"},
           std::pair{L"ffmpeg-co64-chapters.m4a", "0.5"}})
  {
    SCOPED_TRACE(U8(name));
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ("Chaptered", U8(file.Tag()->Title()));
    EXPECT_EQ((std::vector<std::string>{"Intro 0 0.25", "Outro \xC3\xA9 0.25 " + std::string(end)}), file.Chapters());
  }
  // The one-byte descriptor lengths of ffmpeg-short-esds.m4a give what the four-byte ones of the
  // file it was made from give (ffprobe: 63,254 bit/s, stereo).
  for (const Char* name : {L"ffmpeg-short-esds.m4a", L"ffmpeg-aac-moov-last.m4a"})
  {
    SCOPED_TRACE(U8(name));
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(63, file.M4A->StreamInfo().Bitrate);
    EXPECT_EQ(2, file.M4A->StreamInfo().Channels.ToInt32());
    EXPECT_EQ(44100, file.M4A->StreamInfo().SampleRate);
    EXPECT_EQ(L"MPEG-4 Audio (AAC LC)", file.M4A->StreamInfo().Codec);
  }
  for (const Char* name : {L"ffmpeg-alac-moov-first.m4a", L"ffmpeg-alac-moov-last.m4a"})
  {
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(L"Apple lossless audio codec", file.M4A->StreamInfo().Codec);
    EXPECT_EQ(16, static_cast<int32_t>(file.M4A->StreamInfo().BitDepth));
    EXPECT_EQ(250, file.M4A->StreamInfo().Duration);
  }
  // ffmpeg's "mp4a" entry says 2 channels for these mono streams (ffprobe: 1 channel).
  for (const Char* name : {L"ffmpeg-aac-mono.m4a", L"ffmpeg-chapters.m4a"})
  {
    SCOPED_TRACE(U8(name));
    TLoaded file(FileBytes(name));
    ASSERT_TRUE(file.M4A->Loaded());
    EXPECT_EQ(1, file.M4A->StreamInfo().Channels.ToInt32());
    EXPECT_EQ(44100, file.M4A->StreamInfo().SampleRate);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace
{
constexpr TMP4AtomID idMoov = MP4AtomID("moov");
constexpr TMP4AtomID idUdta = MP4AtomID("udta");
constexpr TMP4AtomID idMeta = MP4AtomID("meta");
constexpr TMP4AtomID idIlst = MP4AtomID("ilst");
const Bytes Media = "audio-bytes-of-the-track";

uint64_t GetBE64(const Bytes& AData, size_t AAt)
{
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i)
    value = (value << 8) | static_cast<uint8_t>(AData[AAt + i]);
  return value;
}

// A file laid out in parts: "moov" (an audio track whose one chunk is the media, the udta
// content), AFree bytes of "free" right behind it, ABetween, then "mdat"; with AMoovLast the
// media comes first. AMediaBefore adds media data in front of "moov" that a second chunk
// addresses.
struct TLayout
{
  Bytes Udta;
  size_t Free = 0;
  Bytes Between;
  bool MoovLast = false;
  bool Co64 = false;
  Bytes MediaBefore;
  Bytes Tracks;

  Bytes Build() const
  {
    const Bytes ftyp = Ftyp();
    const Bytes before = MediaBefore.empty() ? Bytes() : Atom("mdat", MediaBefore);
    auto moov = [&](uint32_t AMediaOffset)
    {
      TTrack track;
      std::vector<uint32_t> sizes{static_cast<uint32_t>(Media.size())}, durations{1024}, offsets{AMediaOffset};
      if (!MediaBefore.empty())
      {
        sizes.push_back(static_cast<uint32_t>(MediaBefore.size()));
        durations.push_back(1024);
        offsets.push_back(static_cast<uint32_t>(ftyp.size() + 8));
      }
      track.Tables = Tables(sizes, durations, offsets, Co64);
      return Atom("moov", Atom("mvhd", Zeros(100)) + Trak(track) + Tracks + (Udta.empty() ? Bytes() : Atom("udta", Udta)));
    };
    const Bytes free = Free ? Atom("free", Zeros(Free - 8)) : Bytes();
    if (MoovLast)
      return ftyp + Atom("mdat", Media) + moov(static_cast<uint32_t>(ftyp.size() + 8));
    const size_t head = ftyp.size() + before.size() + moov(0).size() + free.size() + Between.size();
    return ftyp + before + moov(static_cast<uint32_t>(head + 8)) + free + Between + Atom("mdat", Media);
  }
};

// A tree loaded from bytes, freed on leave.
struct TTree
{
  TWUZM4AContainer* Root = New<TWUZM4AContainer>();
  explicit TTree(const Bytes& AData)
  {
    TFreeGuard guard(Root);
    TStreamOf file(AData);
    Root->Load(file.Stream);
    guard.Release();
  }
  ~TTree() { Root->Free(); }
  TMP4Atom* Find(const std::vector<TMP4AtomID>& APath) const
  {
    TMP4Atom* atom = nullptr;
    Root->Find(APath, atom);
    return atom;
  }
  std::vector<std::string> Ids(TMP4Atom* AList) const
  {
    std::vector<std::string> r;
    auto* list = static_cast<TMP4AtomList*>(AList);
    for (int32_t i = 0; list && i < list->GetCount(); ++i)
      r.push_back(list->GetAtom(i)->GetName());
    return r;
  }
  std::vector<std::string> TopLevel() const
  {
    std::vector<std::string> r;
    for (int32_t i = 0; i < Root->GetCount(); ++i)
      r.push_back(Root->GetAtom(i)->GetName() + ":" + std::to_string(Root->GetAtom(i)->Size));
    return r;
  }
  // The content of the single item of that id in the item list (its data atoms' payloads).
  std::vector<Bytes> Payloads(TMP4AtomID AID, uint32_t* AType = nullptr) const
  {
    std::vector<Bytes> r;
    auto* ilst = static_cast<TMP4AtomList*>(Find({idMoov, idUdta, idMeta, idIlst}));
    for (int32_t i = 0; ilst && i < ilst->GetCount(); ++i)
    {
      auto* item = static_cast<TMP4AtomList*>(ilst->GetAtom(i));
      if (item->ID != AID)
        continue;
      for (int32_t k = 0; k < item->GetCount(); ++k)
        if (item->GetAtom(k)->ID == MP4AtomID("data"))
        {
          auto* data = static_cast<TMP4AtomData*>(item->GetAtom(k));
          if (AType)
            *AType = data->DataType;
          r.push_back(Bytes(static_cast<const char*>(data->Data->Memory()), static_cast<size_t>(data->Data->Size())));
        }
    }
    return r;
  }
  // The values of the freeform items of that name, with their namespace.
  std::vector<std::string> Freeforms(const AnsiString& AName) const
  {
    std::vector<std::string> r;
    auto* ilst = static_cast<TMP4AtomList*>(Find({idMoov, idUdta, idMeta, idIlst}));
    for (int32_t i = 0; ilst && i < ilst->GetCount(); ++i)
    {
      TMP4Atom* item = ilst->GetAtom(i);
      AnsiString name;
      if (item->ID != MP4AtomID("----") || !TWUZM4AFiler::GetFreeformName(item, name) || name != AName)
        continue;
      TMP4Atom *mean, *data;
      item->Find(MP4AtomID("mean"), mean);
      item->Find(MP4AtomID("data"), data);
      r.push_back(static_cast<TMP4AtomName*>(mean)->Value + ":" + U8(static_cast<TMP4AtomData*>(data)->DataGetAsUnicodeString()));
    }
    return r;
  }
  // The chunk offsets of the first track.
  std::vector<uint64_t> Offsets(const Bytes&) const
  {
    std::vector<uint64_t> r;
    const std::vector<TMP4AtomID> stbl = {idMoov, MP4AtomID("trak"), MP4AtomID("mdia"), MP4AtomID("minf"), MP4AtomID("stbl")};
    std::vector<TMP4AtomID> path = stbl;
    path.push_back(MP4AtomID("stco"));
    if (auto* stco = static_cast<TMP4AtomSTCO*>(Find(path)))
      r.assign(stco->Offsets.begin(), stco->Offsets.end());
    path.back() = MP4AtomID("co64");
    if (auto* co64 = static_cast<TMP4AtomRaw*>(Find(path)))
    {
      Bytes content(static_cast<const char*>(co64->Data->Memory()), static_cast<size_t>(co64->Data->Size()));
      for (size_t at = 8; at + 8 <= content.size(); at += 8)
        r.push_back(GetBE64(content, at));
    }
    return r;
  }
};

// Writes the bytes to a file, loads it, lets AEdit change the tag, saves and answers the
// saved bytes; ASaved tells whether the save succeeded.
template <class F>
Bytes SaveEdited(const Bytes& AFile, F&& AEdit, bool* ASaved = nullptr)
{
  TFileTestFolder folder;
  const String name = folder / L"track.m4a";
  TFileTestFolder::WriteFile(name, FromBytes(AFile));
  auto* m4a = New<TWUZTagsContainerM4A>(name, nullptr);
  TFreeGuard guard(m4a);
  EXPECT_TRUE(m4a->Loaded());
  AEdit(m4a);
  const bool saved = m4a->SafeSave();
  if (ASaved)
    *ASaved = saved;
  else
    EXPECT_TRUE(saved);
  return ToBytes(TFileTestFolder::ReadFile(name));
}

// The media still lies where the chunk offsets point.
void ExpectMediaAtOffsets(const Bytes& ASaved, const Bytes& AMediaBefore = Bytes())
{
  TTree tree(ASaved);
  std::vector<uint64_t> offsets = tree.Offsets(ASaved);
  ASSERT_FALSE(offsets.empty());
  EXPECT_EQ(Media, ASaved.substr(static_cast<size_t>(offsets[0]), Media.size()));
  if (!AMediaBefore.empty())
  {
    ASSERT_EQ(2u, offsets.size());
    EXPECT_EQ(AMediaBefore, ASaved.substr(static_cast<size_t>(offsets[1]), AMediaBefore.size()));
  }
}
} // namespace

TEST(M4AWriterRegion, MoovFirstBalancesTheRegionWithFree)
{
  // The writer rebuilds this layout as it is: a comment of N bytes changes "moov" by N.
  const Bytes comment(400, 'c');
  struct TCase
  {
    size_t Free;
    int32_t Grow;
    int64_t FileDelta;
    std::vector<std::string> TopLevel;
  };
  TLayout probe;
  probe.Udta = Meta(Text("\xA9" "cmt", comment));
  const size_t moovSize = TTree(probe.Build()).Find({idMoov})->Size;
  const std::string moov = "moov:" + std::to_string(moovSize);
  const TCase cases[] = {
      // 100 bytes smaller: a "free" of 92 content bytes, nothing moves.
      {0, -100, 0, {"ftyp:28", "moov:" + std::to_string(moovSize - 100), "free:100", "mdat:32"}},
      // 3 bytes smaller: too little for a "free"; the media moves 3 bytes toward the start.
      {0, -3, -3, {"ftyp:28", "moov:" + std::to_string(moovSize - 3), "mdat:32"}},
      {0, 500, 500, {"ftyp:28", "moov:" + std::to_string(moovSize + 500), "mdat:32"}},
      // 200,000 spare bytes: the "free" keeps 102,400 of them.
      {200000, 0, -97592, {"ftyp:28", moov, "free:102408", "mdat:32"}},
      {0, 0, 0, {"ftyp:28", moov, "mdat:32"}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Grow);
    TLayout layout = probe;
    layout.Free = c.Free;
    const Bytes original = layout.Build();
    const Bytes saved = SaveEdited(original, [&](TWUZTagsContainerM4A* AM4A)
        { AM4A->Tag()->SetComment(UTF8ToString(Bytes(comment.size() + c.Grow, 'c'))); });
    EXPECT_EQ(static_cast<int64_t>(original.size()) + c.FileDelta, static_cast<int64_t>(saved.size()));
    EXPECT_EQ(c.TopLevel, TTree(saved).TopLevel());
    const uint64_t oldOffset = TTree(original).Offsets(original)[0];
    EXPECT_EQ(oldOffset + c.FileDelta, TTree(saved).Offsets(saved)[0]);
    ExpectMediaAtOffsets(saved);
  }
}

TEST(M4AWriterRegion, MoovLastAndAtomsBehindTheFreeRun)
{
  TLayout layout;
  layout.Udta = Meta(Text("\xA9nam", "Old"));
  layout.MoovLast = true;
  const Bytes original = layout.Build();
  for (const char* title : {"A much longer title than before", ""})
  {
    const Bytes saved = SaveEdited(original, [&](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetTitle(UTF8ToString(title)); });
    TTree tree(saved);
    EXPECT_EQ(TTree(original).Offsets(original), tree.Offsets(saved));
    ExpectMediaAtOffsets(saved);
    EXPECT_EQ(original.substr(0, 28 + 8 + Media.size()), saved.substr(0, 28 + 8 + Media.size()));
  }

  // Atoms between the "free" run and "mdat" are not part of the region: they move as a whole
  // with the media, byte for byte.
  TLayout between;
  between.Free = 16;
  between.Between = Atom("uuid", Bytes(20, 'u')) + Atom("free", Zeros(30));
  const Bytes before = between.Build();
  const Bytes saved = SaveEdited(before, [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetTitle(L"Longer than the free room"); });
  const size_t tail = between.Between.size() + 8 + Media.size();
  EXPECT_EQ(before.substr(before.size() - tail), saved.substr(saved.size() - tail));
  ExpectMediaAtOffsets(saved);
}

TEST(M4AWriterRegion, OffsetsMoveOnlyBehindTheRegion)
{
  // Media before and behind "moov": only the offsets that point behind the region move.
  for (bool co64 : {false, true})
  {
    SCOPED_TRACE(co64);
    TLayout layout;
    layout.MediaBefore = "media-in-front-of-moov";
    layout.Co64 = co64;
    const Bytes original = layout.Build();
    const Bytes saved = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetTitle(L"Grown"); });
    ExpectMediaAtOffsets(saved, layout.MediaBefore);
    const std::vector<uint64_t> before = TTree(original).Offsets(original), after = TTree(saved).Offsets(saved);
    EXPECT_EQ(before[1], after[1]);
    EXPECT_EQ(before[0] + (saved.size() - original.size()), after[0]);
  }
}

TEST(M4AWriterRegion, RefusedSavesLeaveTheFileByteIdentical)
{
  TLayout fragmented;
  fragmented.Between = Atom("moof", Atom("mfhd", Zeros(8)));
  TLayout overflow;
  overflow.Tracks = Trak([] {
    TTrack track;
    track.ID = 2;
    track.Tables = Tables({4}, {1024}, {0xFFFFFFF0u});
    return track;
  }());
  const Bytes noMdat = Ftyp() + Atom("moov", Atom("mvhd", Zeros(100)) + Trak(TTrack()));
  for (const Bytes& original : {fragmented.Build(), overflow.Build(), noMdat})
  {
    bool saved = true;
    const Bytes after = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetTitle(L"Grows the region"); }, &saved);
    EXPECT_FALSE(saved);
    EXPECT_EQ(original, after);
  }
  // Without a change of size the fragments and the far offset stay valid: the save goes on.
  for (TLayout layout : {fragmented, overflow})
  {
    layout.Free = 200;
    const Bytes original = layout.Build();
    const Bytes after = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetTitle(L"Fits"); });
    EXPECT_EQ(original.size(), after.size());
  }

  // An error while the file is read again for the save (here a damaged track header) leaves it
  // untouched.
  TFileTestFolder folder;
  const String name = folder / L"track.m4a";
  TLayout layout;
  TFileTestFolder::WriteFile(name, FromBytes(layout.Build()));
  auto* m4a = New<TWUZTagsContainerM4A>(name, nullptr);
  TFreeGuard guard(m4a);
  ASSERT_TRUE(m4a->Loaded());
  const Bytes shortTkhd = Ftyp() + Atom("moov", Atom("trak", Atom("tkhd", Zeros(6)))) + Atom("mdat", Media);
  TFileTestFolder::WriteFile(name, FromBytes(shortTkhd));
  m4a->Tag()->SetTitle(L"Never written");
  EXPECT_FALSE(m4a->SafeSave());
  EXPECT_EQ(shortTkhd, ToBytes(TFileTestFolder::ReadFile(name)));
}

TEST(M4AWriterItems, NumbersFreeformsAndRatings)
{
  TLayout layout;
  layout.Udta = Meta(Item("trkn", 0, {Zeros(8)}) + Freeform("PUBLISHER", "Old1") + Freeform("publisher", "Old2") +
      Freeform("Rating", "20") + Text("lyrt", "Old lyricist") + Text("zzzz", "kept") + Item("gnre", 0, {BE16(3)}) +
      Freeform("CUESHEET", "FILE \"a.wav\" WAVE")) +
      Atom("Xtra", XtraItem("WM/Other", "x") + XtraItem("WM/SharedUserRating", RatingValue(0)));
  const Bytes original = layout.Build();
  const Bytes saved = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) {
    TWUZTagM4A* tag = AM4A->Tag();
    EXPECT_EQ(L"FILE \"a.wav\" WAVE", tag->CueSheet());
    tag->SetTrack(L"5/12");
    tag->SetDisk(L"2");
    tag->SetPublisher(L"A;B");
    tag->SetRating(4);
    tag->SetGenre(L"Rock;Pop");
    tag->SetBPM(300);
    tag->SetPartOfCompilation(true);
  });
  TTree tree(saved);
  uint32_t type = 99;
  EXPECT_EQ(std::vector<Bytes>{Bytes("\0\0\0\x05\0\x0C\0\0", 8)}, tree.Payloads(MP4AtomID("trkn"), &type));
  EXPECT_EQ(0u, type);
  EXPECT_EQ(std::vector<Bytes>{Bytes("\0\0\0\x02\0\0\0\0", 8)}, tree.Payloads(MP4AtomID("disk")));
  EXPECT_EQ((std::vector<std::string>{"com.apple.iTunes:A", "com.apple.iTunes:B"}), tree.Freeforms("PUBLISHER"));
  EXPECT_TRUE(tree.Freeforms("publisher").empty());
  EXPECT_EQ(std::vector<std::string>{"com.apple.iTunes:80"}, tree.Freeforms("Rating"));
  EXPECT_EQ((std::vector<Bytes>{"Rock", "Pop"}), tree.Payloads(MP4AtomID("\xA9gen")));
  EXPECT_TRUE(tree.Payloads(MP4AtomID("gnre")).empty());
  EXPECT_TRUE(tree.Payloads(MP4AtomID("lyrt")).empty());
  EXPECT_EQ(std::vector<Bytes>{"kept"}, tree.Payloads(MP4AtomID("zzzz")));
  // The cue sheet is read but never written: its item stays as the file had it.
  EXPECT_EQ(std::vector<std::string>{"com.apple.iTunes:FILE \"a.wav\" WAVE"}, tree.Freeforms("CUESHEET"));
  EXPECT_EQ(std::vector<Bytes>{BE16(300)}, tree.Payloads(MP4AtomID("tmpo"), &type));
  EXPECT_EQ(21u, type);
  EXPECT_EQ(std::vector<Bytes>{"\x01"}, tree.Payloads(MP4AtomID("cpil")));
  auto* xtra = static_cast<TWUZM4AAtomXtra*>(tree.Find({idMoov, idUdta, MP4AtomID("Xtra")}));
  ASSERT_NE(nullptr, xtra);
  ASSERT_EQ(2, xtra->Items->Count());
  EXPECT_EQ("WM/Other", xtra->Items->Items(0)->Name);
  TWUZM4AAtomXtraItem* rating = xtra->Items->Items(1);
  EXPECT_EQ(Bytes("\0\0\0\x01\0\0\0\x0E\0\x13\x4B", 11) + Zeros(7),
      Bytes(static_cast<const char*>(rating->Memory()), static_cast<size_t>(rating->Size())));
  ExpectMediaAtOffsets(saved);

  // An empty Track and Rating 0 remove the items, the rating of "Xtra" and "Xtra" once empty.
  const Bytes cleared = SaveEdited(saved, [](TWUZTagsContainerM4A* AM4A) {
    EXPECT_EQ(4, AM4A->Tag()->Rating());
    EXPECT_EQ("5/12", U8(AM4A->Tag()->Track()));
    AM4A->Tag()->SetTrack(L"");
    AM4A->Tag()->SetRating(0);
  });
  TTree clearedTree(cleared);
  EXPECT_TRUE(clearedTree.Payloads(MP4AtomID("trkn")).empty());
  EXPECT_TRUE(clearedTree.Freeforms("Rating").empty());
  xtra = static_cast<TWUZM4AAtomXtra*>(clearedTree.Find({idMoov, idUdta, MP4AtomID("Xtra")}));
  ASSERT_NE(nullptr, xtra);
  EXPECT_EQ(1, xtra->Items->Count());
  TLayout onlyRating;
  onlyRating.Udta = Atom("Xtra", XtraItem("WM/SharedUserRating", RatingValue(50)));
  TTree noXtra(SaveEdited(onlyRating.Build(), [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetRating(0); }));
  EXPECT_EQ(nullptr, noXtra.Find({idMoov, idUdta, MP4AtomID("Xtra")}));
}

// A freeform name in another namespace than iTunes' is another tool's item: it neither fills the
// record nor goes with the save of the record's own item of that name.
TEST(M4AWriterItems, FreeformItemsOfOtherNamespacesStay)
{
  TLayout layout;
  const Bytes other = Freeform("ISRC", "OTHER-ISRC", "org.example.other");
  layout.Udta = Meta(other + Freeform("ISRC", "USABC0000001") + Freeform("PUBLISHER", "Other label", "org.example.other"));
  const Bytes original = layout.Build();
  const Bytes titled = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) {
    EXPECT_EQ(L"USABC0000001", AM4A->Tag()->ISRC());
    EXPECT_EQ(L"", AM4A->Tag()->Publisher());
    AM4A->Tag()->SetTitle(L"T");
  });
  TTree tree(titled);
  EXPECT_EQ((std::vector<std::string>{"org.example.other:OTHER-ISRC", "com.apple.iTunes:USABC0000001"}), tree.Freeforms("ISRC"));
  EXPECT_EQ(std::vector<std::string>{"org.example.other:Other label"}, tree.Freeforms("PUBLISHER"));

  const Bytes changed = SaveEdited(titled, [](TWUZTagsContainerM4A* AM4A) {
    AM4A->Tag()->SetISRC(L"");
    AM4A->Tag()->SetPublisher(L"Mine");
  });
  TTree changedTree(changed);
  EXPECT_EQ(std::vector<std::string>{"org.example.other:OTHER-ISRC"}, changedTree.Freeforms("ISRC"));
  EXPECT_EQ((std::vector<std::string>{"org.example.other:Other label", "com.apple.iTunes:Mine"}), changedTree.Freeforms("PUBLISHER"));
}

TEST(M4AWriterItems, NewAtomsAndTheirOrder)
{
  TLayout layout;
  const Bytes saved = SaveEdited(layout.Build(), [](TWUZTagsContainerM4A* AM4A) {
    AM4A->Tag()->SetTitle(L"T\u00e9");
    AM4A->Tag()->SetArtist(L"A;B");
    AM4A->Tag()->SetRating(5);
    AM4A->Chapters()->Add(L"One", 0);
    AM4A->Chapters()->Add(L"Two", 0.25);
  });
  TTree tree(saved);
  EXPECT_EQ((std::vector<std::string>{"meta", "Xtra", "chpl"}), tree.Ids(tree.Find({idMoov, idUdta})));
  EXPECT_EQ((std::vector<std::string>{"hdlr", "ilst"}), tree.Ids(tree.Find({idMoov, idUdta, idMeta})));
  auto* hdlr = static_cast<TMP4AtomRaw*>(tree.Find({idMoov, idUdta, idMeta, MP4AtomID("hdlr")}));
  EXPECT_EQ(Zeros(8) + "mdirappl" + Zeros(9), Bytes(static_cast<const char*>(hdlr->Data->Memory()), static_cast<size_t>(hdlr->Data->Size())));
  EXPECT_EQ(0u, static_cast<TMP4AtomMeta*>(tree.Find({idMoov, idUdta, idMeta}))->VersionFlags);
  // Several values are several items of one id.
  EXPECT_EQ((std::vector<std::string>{"\xA9" "ART", "\xA9" "ART", "\xA9nam", "----"}), tree.Ids(tree.Find({idMoov, idUdta, idMeta, idIlst})));
  EXPECT_EQ(std::vector<Bytes>{"T\xC3\xA9"}, tree.Payloads(MP4AtomID("\xA9nam")));
  auto* chpl = static_cast<TMP4AtomCHPL*>(tree.Find({idMoov, idUdta, MP4AtomID("chpl")}));
  ASSERT_EQ(2, chpl->GetCount());
  EXPECT_EQ("Two", U8(chpl->GetName(1)));
  EXPECT_DOUBLE_EQ(0.25, chpl->GetTime(1));

  // Everything reads back.
  TLoaded back(saved);
  EXPECT_EQ("T\xC3\xA9", U8(back.Tag()->Title()));
  EXPECT_EQ("A;B", U8(back.Tag()->Artist()));
  EXPECT_EQ(5, back.Tag()->Rating());
  EXPECT_EQ(2u, back.Chapters().size());
}

TEST(M4AWriterItems, ChapterTracksBecomeANeroListAndDeletedTagsGo)
{
  // Chapters left as they are stay in the chapter text track, which players that read only
  // QuickTime chapters use.
  const Bytes original = ChapterFile({Sample("One"), Sample("Two")}, Atom("name", "kept udta atom"));
  const Bytes titled = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) {
    EXPECT_EQ(2, AM4A->Chapters()->Count());
    AM4A->Tag()->SetTitle(L"T");
  });
  TTree kept(titled);
  EXPECT_EQ((std::vector<std::string>{"trak", "trak", "udta"}), kept.Ids(kept.Find({idMoov})));
  EXPECT_NE(nullptr, kept.Find({idMoov, MP4AtomID("trak"), MP4AtomID("tref"), MP4AtomID("chap")}));
  EXPECT_EQ((std::vector<std::string>{"name", "meta"}), kept.Ids(kept.Find({idMoov, idUdta}))) << "no Nero list added";
  EXPECT_EQ(TLoaded(original).Chapters(), TLoaded(titled).Chapters());

  // Changed chapters: the text track and its reference go; its samples stay in "mdat"; the
  // chapters land in "chpl".
  const Bytes saved = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) { AM4A->Chapters()->Items(1)->SetCaption(L"Zwei"); });
  TTree tree(saved);
  EXPECT_EQ((std::vector<std::string>{"trak", "udta"}), tree.Ids(tree.Find({idMoov})));
  EXPECT_EQ(nullptr, tree.Find({idMoov, MP4AtomID("trak"), MP4AtomID("tref"), MP4AtomID("chap")}));
  EXPECT_EQ((std::vector<std::string>{"name", "meta", "chpl"}), tree.Ids(tree.Find({idMoov, idUdta})));
  TLoaded back(saved);
  EXPECT_EQ((std::vector<std::string>{"One 0 0.5", "Zwei 0.5 2"}), back.Chapters());
  EXPECT_EQ(original.substr(0, 28 + 8 + 20), saved.substr(0, 28 + 8 + 20));

  // A chapter reference to an audio track (here the track itself) removes no track.
  TTrack self;
  self.ChapterTrack = 1;
  const Bytes selfRef = Ftyp() + Atom("mdat", Media) + Atom("moov", Trak(self));
  TTree selfTree(SaveEdited(selfRef, [](TWUZTagsContainerM4A*) {}));
  EXPECT_EQ((std::vector<std::string>{"trak", "udta"}), selfTree.Ids(selfTree.Find({idMoov})));
  EXPECT_NE(nullptr, selfTree.Find({idMoov, MP4AtomID("trak"), MP4AtomID("tref"), MP4AtomID("chap")}));

  // A deleted tag takes "meta", "Xtra" and "chpl" and keeps the rest of "udta".
  TLayout tagged;
  tagged.Udta = Atom("name", "kept") + Meta(Text("\xA9nam", "Gone")) + Atom("Xtra", XtraItem("WM/SharedUserRating", RatingValue(50))) +
      Chpl({{"Gone", 0}});
  TTree deleted(SaveEdited(tagged.Build(), [](TWUZTagsContainerM4A* AM4A) { AM4A->Tag()->SetDeleteTagOnSave(true); }));
  EXPECT_EQ(std::vector<std::string>{"name"}, deleted.Ids(deleted.Find({idMoov, idUdta})));
}

TEST(M4AWriterItems, CoversByFormatAndTheKeptImages)
{
  const Bytes png = FileBytes(L"cover.png"), jpeg = FileBytes(L"cover.jpg");
  const Bytes bmp = "BM" + LE32(58) + Zeros(4) + LE32(54) + LE32(40) + LE32(1) + LE32(1) + LE16(1) + LE16(24) + Zeros(24) + Zeros(4);
  struct TCase
  {
    Bytes Image;
    uint32_t Type;
  };
  for (const TCase& c : {TCase{png, 14}, TCase{bmp, 27}, TCase{jpeg, 13}})
  {
    TLayout layout;
    layout.Udta = Meta(Item("covr", 13, {"first", "second"}) + Item("covr", 14, {"third"}));
    const Bytes saved = SaveEdited(layout.Build(), [&](TWUZTagsContainerM4A* AM4A) {
      ASSERT_EQ(2u, AM4A->Tag()->KeptCovers().size());
      TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
      art->SetDataSize(static_cast<int32_t>(c.Image.size()));
      std::memcpy(art->GetDataPtr(), c.Image.data(), c.Image.size());
      AM4A->Tag()->SetAlbumArt(art.Get());
    });
    TTree tree(saved);
    std::vector<Bytes> payloads = tree.Payloads(MP4AtomID("covr"));
    // One item: the album art, then the file's other images as they were.
    EXPECT_EQ((std::vector<Bytes>{c.Image, "second", "third"}), payloads);
    auto* covr = static_cast<TMP4AtomList*>(tree.Find({idMoov, idUdta, idMeta, idIlst, MP4AtomID("covr")}));
    ASSERT_EQ(3, covr->GetCount());
    EXPECT_EQ(c.Type, static_cast<TMP4AtomData*>(covr->GetAtom(0))->DataType);
    EXPECT_EQ(13u, static_cast<TMP4AtomData*>(covr->GetAtom(1))->DataType);
    EXPECT_EQ(14u, static_cast<TMP4AtomData*>(covr->GetAtom(2))->DataType);
  }
}

TEST(M4AWriterItems, ToolFilesSaveAndReadBack)
{
  for (const Char* name : {L"mutagen-items.m4a", L"atomicparsley.m4a", L"ffmpeg-aac-moov-first.m4a", L"ffmpeg-alac-moov-last.m4a"})
  {
    SCOPED_TRACE(U8(name));
    const Bytes original = FileBytes(name);
    const Bytes saved = SaveEdited(original, [](TWUZTagsContainerM4A* AM4A) {
      AM4A->Tag()->SetAlbum(L"Saved album");
      AM4A->Tag()->SetLyrics(L"line one\r\nline two");
    });
    TLoaded before(original), after(saved);
    ASSERT_TRUE(after.M4A->Loaded());
    EXPECT_EQ("Saved album", U8(after.Tag()->Album()));
    EXPECT_EQ(before.Tag()->Title(), after.Tag()->Title());
    EXPECT_EQ(before.Tag()->Artist(), after.Tag()->Artist());
    EXPECT_EQ(before.Tag()->Track(), after.Tag()->Track());
    EXPECT_EQ(before.Tag()->Rating(), after.Tag()->Rating());
    EXPECT_EQ(before.Tag()->KeptCovers().size(), after.Tag()->KeptCovers().size());
    EXPECT_EQ(before.M4A->StreamInfo().Duration, after.M4A->StreamInfo().Duration);
    EXPECT_EQ(before.M4A->StreamInfo().SampleRate, after.M4A->StreamInfo().SampleRate);
    // Every chunk offset still points at the bytes it pointed at.
    const std::vector<uint64_t> from = TTree(original).Offsets(original), to = TTree(saved).Offsets(saved);
    ASSERT_EQ(from.size(), to.size());
    for (size_t i = 0; i < from.size(); ++i)
      EXPECT_EQ(original.substr(static_cast<size_t>(from[i]), 16), saved.substr(static_cast<size_t>(to[i]), 16));
  }
}
