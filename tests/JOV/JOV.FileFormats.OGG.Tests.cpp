#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOV.FileFormats.OGG.h"
#include "OggTestPages.h"
#include "FailingWrites.h"

#include <cstring>
#include <string>
#include <vector>

using namespace OggTest;

namespace
{
// A codec of the tests: the identification packet "\x01test" with the channel count behind it,
// header packets beginning with "\x03", then audio at 1,000 samples per second.
class TTestOggTrack : public TJOVOggTrack
{
  VYR_CLASS(TTestOggTrack, TJOVOggTrack)
public:
  using TJOVOggTrack::TJOVOggTrack;
  bool ReadHeader(TJOVOggStream* AStream) override
  {
    if (!AStream->ReadNextPage(false, true))
      return false;
    TJOVOggPage* page = AStream->Page();
    if (!(page->Header().HeaderType & OggPageFirst) || page->DataSize() < 6 || std::memcmp(page->Data(), "\x01test", 5) != 0)
      return false;
    FStartPosition = page->Position();
    FChannelCount = page->Data()[5];
    FSampleRate = 1000;
    return true;
  }
  bool CheckPageContent(TJOVOggStream* AStream) override
  {
    ++HeaderPagesSeen;
    return AStream->Page()->DataSize() > 0 && AStream->Page()->Data()[0] == 3;
  }
  int32_t HeaderPagesSeen = 0;
};
VYR_IMPLEMENT_CLASS(TTestOggTrack, TJOVOggTrack)

class TTestOggFile : public TJOVOggContainer
{
  VYR_CLASS(TTestOggFile, TJOVOggContainer)
protected:
  TJOVOggTrack* AddTrack() override { return New<TTestOggTrack>(this); }
};
VYR_IMPLEMENT_CLASS(TTestOggFile, TJOVOggContainer)

// A stream of the test codec: identification, one header page, audio pages with granules 1000,
// 2000, ... and the last-page flag on the last.
TBytes TestStream(uint32_t ASerial, int AAudioPages, uint32_t AFirstSequence = 0)
{
  TBytes out = Page(OggPageFirst, 0, ASerial, AFirstSequence, std::string("\x01test\x02", 6));
  out = Join({out, Page(0, 0, ASerial, AFirstSequence + 1, "\x03header")});
  for (int i = 1; i <= AAudioPages; ++i)
    out = Join({out, Page(i == AAudioPages ? OggPageLast : 0, 1000 * i, ASerial, AFirstSequence + 1 + i,
                             "audio" + std::to_string(i))});
  return out;
}
// The same without the last page: the audio ends on granule 1000 without the last-page flag.
TBytes OpenStream()
{
  return Join({Page(OggPageFirst, 0, 1, 0, std::string("\x01test\x02", 6)), Page(0, 0, 1, 1, "\x03header"),
      Page(0, 1000, 1, 2, "a")});
}

// Stream 1 over about 2.3 MiB: identification, a header page, then 60 audio pages of 37,000
// bytes (so that pages straddle every MiB), with a page of stream 2 after every tenth; with
// AJunkAfter > 0, 100 bytes of damage follow that audio page.
TBytes LongStream(int AJunkAfter = 0)
{
  TBytes out = Join({Page(OggPageFirst, 0, 1, 0, std::string("\x01test\x02", 6)), Page(0, 0, 1, 1, "\x03header")});
  uint32_t other = 0;
  for (int i = 1; i <= 60; ++i)
  {
    out = Join({out, Page(i == 60 ? OggPageLast : 0, 1000 * i, 1, 1 + i, std::string(37000, static_cast<char>('a' + i % 26)))});
    if (i % 10 == 0)
      out = Join({out, Page(other == 0 ? OggPageFirst : 0, 0, 2, other, "other" + std::to_string(other))}), ++other;
    if (i == AJunkAfter)
      out.insert(out.end(), 100, 'J');
  }
  return out;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Pages

TEST(OggPage, BuildWritesTheChecksumOfTheWholePage)
{
  TOwned<TJOVOggPage> page;
  TMemory packet(TBytes{'x'});
  ASSERT_TRUE(page->Construct(packet.Stream, 0, false, true));
  page->Header().HeaderType = OggPageFirst;
  page->Header().SerialNumber = 1;
  TMemoryStream* built = page->Build();
  TFreeGuard guard(built);
  const uint8_t* bytes = static_cast<const uint8_t*>(built->Memory());
  ASSERT_EQ(29, built->Size());
  EXPECT_EQ(0xC891B3D4u, page->Header().Checksum);
  EXPECT_EQ((TBytes{0xD4, 0xB3, 0x91, 0xC8}), TBytes(bytes + 22, bytes + 26));
  EXPECT_EQ(0, built->Position());
  EXPECT_EQ(Page(OggPageFirst, 0, 1, 0, "x"), TBytes(bytes, bytes + 29));
}

TEST(OggPage, ConstructLacesPacketsAndTails)
{
  struct TCase
  {
    size_t Size;
    bool Terminate;
    std::vector<std::pair<size_t, uint8_t>> Pages; // lacing count, last lacing value
  } cases[] = {
      {0, true, {}},
      {1, true, {{1, 1}}},
      {254, true, {{1, 254}}},
      {255, true, {{2, 0}}},
      {255, false, {{1, 255}}},
      {255 * 3, true, {{4, 0}}},
      {255 * 3, false, {{3, 255}}},
      {300, true, {{2, 45}}},
      {51000, true, {{201, 0}}},
      {51000, false, {{200, 255}}},
      {51001, true, {{200, 255}, {1, 1}}},
      {51000 + 255, true, {{200, 255}, {2, 0}}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Size);
    TBytes data(c.Size);
    for (size_t i = 0; i < c.Size; ++i)
      data[i] = static_cast<uint8_t>(i * 7);
    TMemory packet(data);
    TOwned<TJOVOggPage> page;
    std::vector<std::pair<size_t, uint8_t>> got;
    TBytes joined;
    uint32_t n = 5;
    bool continued = false;
    while (page->Construct(packet.Stream, n, continued, c.Terminate))
    {
      EXPECT_EQ(n, page->Header().PageNumber);
      EXPECT_EQ(continued ? OggPageContinued : 0, page->Header().HeaderType);
      got.emplace_back(page->Header().SegmentCount, page->Segments()[page->Header().SegmentCount - 1]);
      joined.insert(joined.end(), page->Data(), page->Data() + page->DataSize());
      continued = true;
      ++n;
    }
    EXPECT_EQ(c.Pages, got);
    EXPECT_EQ(data, joined);
  }
}

TEST(OggPage, ReadHeaderTakesTheLacingAndKeepsBadChecksums)
{
  // 255 values of 255: the largest page there is.
  const std::string big(255 * 255, 'b');
  TBytes bigPage = Page(0, 7, 3, 9, big, std::vector<uint8_t>(255, 255));
  bigPage[22] ^= 0xFF; // a checksum that does not verify is not looked at
  TMemory stream(Join({TBytes{'j', 'u', 'n', 'k'}, bigPage}));
  TOwned<TJOVOggStream> ogg(stream.Stream);
  ogg->SeekTo(4);
  ASSERT_TRUE(ogg->ReadNextPage(false, true));
  TJOVOggPage* page = ogg->Page();
  EXPECT_EQ(4, page->Position());
  EXPECT_EQ(255 * 255, page->DataSize());
  EXPECT_EQ(4 + 27 + 255, page->GetDataPosition());
  EXPECT_EQ(stream.Stream->Size(), page->GetEndPosition());
  EXPECT_EQ(stream.Stream->Size(), stream.Stream->Position());
  EXPECT_EQ(big, std::string(reinterpret_cast<char*>(page->Data()), page->DataSize()));
  EXPECT_EQ(7, page->Header().GranulePosition);
}

TEST(OggPage, HostileLacingAndGarbageAreNoPages)
{
  // The lacing promises more than the file holds: no page, also not by resynchronisation.
  TBytes truncated = Page(0, 0, 1, 0, std::string(600, 'a'));
  truncated.resize(truncated.size() - 100);
  {
    TMemory stream(truncated);
    TOwned<TJOVOggStream> ogg(stream.Stream);
    EXPECT_FALSE(ogg->ReadNextPage(true, true));
    EXPECT_FALSE(ogg->Page()->IsValid());
  }
  // Garbage in front of a page is stepped over by the resync, also a stray capture pattern whose
  // page would run past the end.
  TBytes garbage(64 * 1024 - 10, 0x5A);
  std::memcpy(&garbage[garbage.size() - 40], "OggS", 4);
  TBytes page = Page(0, 5, 1, 3, "data");
  {
    TMemory stream(Join({garbage, page}));
    TOwned<TJOVOggStream> ogg(stream.Stream);
    EXPECT_FALSE(ogg->ReadNextPage(false, false));
    ogg->SeekTo(0);
    ASSERT_TRUE(ogg->ReadNextPage(true, true));
    EXPECT_EQ(static_cast<int64_t>(garbage.size()), ogg->Page()->Position());
    EXPECT_EQ(3u, ogg->Page()->Header().PageNumber);
  }
  // Beyond the search window the resync gives up instead of reading the whole file.
  {
    TMemory stream(Join({TBytes(TJOVOggStream::SyncWindow + 10, 0), page}));
    TOwned<TJOVOggStream> ogg(stream.Stream);
    EXPECT_FALSE(ogg->ReadNextPage(true, false));
  }
}

TEST(OggPage, UnpackDataJoinsTheDataBetweenTwoOffsets)
{
  TBytes a = Page(0, 0, 1, 0, "first");
  TBytes b = Page(0, 0, 2, 0, "OTHER");
  TBytes c = Page(0, 0, 1, 1, "second");
  TBytes file = Join({a, b, c, Page(0, 0, 1, 2, "third")});
  TMemory stream(file);
  TOwned<TJOVOggStream> ogg(stream.Stream);
  auto unpack = [&](int64_t AFrom, int64_t ATo) {
    TMemoryStream* data = ogg->UnpackData(AFrom, ATo);
    TFreeGuard guard(data);
    EXPECT_EQ(data->Size(), data->Position());
    return std::string(static_cast<char*>(data->Memory()), data->Size());
  };
  const int64_t cData = a.size() + b.size() + c.size() - 6;
  EXPECT_EQ("firstOTHERseco", unpack(0, cData + 4));
  // A stream that knows its serial number sees its own pages only.
  ogg->SetTrackSerialNumber(1);
  EXPECT_EQ("firstsecondthird", unpack(0, file.size()));
  EXPECT_EQ("first", unpack(0, a.size() + b.size()));
}

// ---------------------------------------------------------------------------------------------
// Rewriting

TEST(OggReplace, AGrownPacketRenumbersThePagesBehind)
{
  TFileTestFolder folder;
  const TBytes original = TestStream(77, 4);
  const std::vector<TParsedPage> before = ParsePages(original);
  const std::string comment(70000, 'c');
  TMemory packet(TBytes(comment.begin(), comment.end()));
  TMemory file(original);
  {
    TOwned<TJOVOggStream> ogg(file.Stream);
    ogg->ReplaceData(before[1].Position, before[2].Position, packet.Stream, nullptr);
  }
  const TBytes saved = file.Bytes();
  ExpectConsistent(saved);
  const std::vector<TParsedPage> after = ParsePages(saved);
  ASSERT_EQ(before.size() + 1, after.size());
  EXPECT_EQ(before[0].Data, after[0].Data);
  // The new pages take the replaced page's header and carry neither first nor last flag.
  EXPECT_EQ(0, after[1].Flags);
  EXPECT_EQ(OggPageContinued, after[2].Flags);
  EXPECT_EQ(77u, after[2].Serial);
  EXPECT_EQ(comment, after[1].Data + after[2].Data);
  EXPECT_NE(255, after[2].Lacing.back());
  for (size_t i = 2; i < before.size(); ++i)
  {
    EXPECT_EQ(before[i].Data, after[i + 1].Data);
    EXPECT_EQ(before[i].Granule, after[i + 1].Granule);
    EXPECT_EQ(before[i].Sequence + 1, after[i + 1].Sequence);
  }
  EXPECT_EQ((std::vector<std::string>{std::string("\x01test\x02", 6), comment, "audio1", "audio2", "audio3", "audio4"}),
      Packets(saved, 77));
}

TEST(OggReplace, RenumberingRunsOverLongStreamsAndDamage)
{
  for (int junkAfter : {0, 30})
  {
    SCOPED_TRACE(junkAfter);
    const TBytes original = LongStream(junkAfter);
    const std::vector<TParsedPage> before = ParsePages(LongStream());
    TMemory file(original);
    TMemory packet(TBytes(70000, 'c'));
    {
      TOwned<TJOVOggStream> ogg(file.Stream);
      ogg->ReplaceData(before[1].Position, before[2].Position, packet.Stream, nullptr);
    }
    TBytes saved = file.Bytes();
    // The damage stays where it was behind the page before it, and the pages behind it are
    // renumbered as well.
    if (junkAfter > 0)
    {
      const std::string junk(100, 'J');
      const size_t at = std::string(saved.begin(), saved.end()).find(junk);
      ASSERT_NE(std::string::npos, at);
      saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(at), saved.begin() + static_cast<std::ptrdiff_t>(at + 100));
    }
    ExpectConsistent(saved);
    const std::vector<TParsedPage> after = ParsePages(saved);
    ASSERT_EQ(before.size() + 1, after.size());
    std::vector<uint32_t> numbers[2];
    for (const TParsedPage& page : after)
      numbers[page.Serial - 1].push_back(page.Sequence);
    EXPECT_EQ(62u, numbers[0].back());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), numbers[1]) << "stream 2 keeps its numbers";
    const std::vector<std::string> packets = Packets(saved, 1);
    ASSERT_EQ(62u, packets.size());
    EXPECT_EQ(std::string(70000, 'c'), packets[1]);
    EXPECT_EQ(std::string(37000, 'a' + 60 % 26), packets[61]);
    EXPECT_EQ(6u, Packets(saved, 2).size());
  }
}

TEST(OggReplace, AFailedWriteLeavesTheStreamAsItWas)
{
  // Pages renumbered in several blocks, then the stream moved in several blocks.
  const TBytes original = LongStream();
  const size_t from = ParsePages(original)[1].Position;
  const size_t to = ParsePages(original)[2].Position;
  // A page more (every page behind renumbered) and a shorter header page (no renumbering).
  for (size_t size : {70000u, 2u})
  {
    SCOPED_TRACE(size);
    ExpectEveryFailedWriteLeavesTheBytes(std::string(original.begin(), original.end()), [&](TWriteFailingStream* AStream) {
      TMemory packet(TBytes(size, 'c'));
      TOwned<TJOVOggStream> ogg(AStream);
      ogg->ReplaceData(static_cast<int64_t>(from), static_cast<int64_t>(to), packet.Stream, nullptr);
    });
  }
}

TEST(OggReplace, ATailKeepsItsPacketBoundary)
{
  // The setup packet of 255 bytes shares the page with the comment; a tail that ended its packet
  // there must end it again, one that runs on into the next page must run on.
  for (bool terminate : {true, false})
  {
    SCOPED_TRACE(terminate);
    const std::string setup(255, 's');
    TBytes shared = terminate ? Page(0, 0, 9, 1, "cc" + setup, {2, 255, 0})
                              : Page(0, 0, 9, 1, "cc" + setup, {2, 255});
    TBytes rest = terminate ? Page(0, 0, 9, 2, "audio") : Page(OggPageContinued, 0, 9, 2, "more");
    TBytes original = Join({Page(OggPageFirst, 0, 9, 0, std::string("\x01test\x01", 6)), shared, rest,
        Page(OggPageLast, 500, 9, 3, "end")});
    TMemory file(original);
    TMemory packet(TBytes(300, 'C'));
    TMemory tail(TBytes(setup.begin(), setup.end()));
    {
      TOwned<TJOVOggStream> ogg(file.Stream);
      const int64_t from = ParsePages(original)[1].Position;
      ogg->ReplaceData(from, from + shared.size(), packet.Stream, tail.Stream, terminate);
    }
    const TBytes saved = file.Bytes();
    ExpectConsistent(saved);
    const std::vector<std::string> packets = Packets(saved, 9);
    ASSERT_EQ(terminate ? 5u : 4u, packets.size());
    EXPECT_EQ(std::string(300, 'C'), packets[1]);
    if (terminate)
    {
      EXPECT_EQ(setup, packets[2]);
      EXPECT_EQ("audio", packets[3]);
    }
    else
      EXPECT_EQ(setup + "more", packets[2]);
  }
}

TEST(OggReplace, MissingPageRaisesAndWritesNothing)
{
  const TBytes original = Join({TBytes(10, 0), TestStream(1, 2)});
  TMemory file(original);
  TMemory packet(TBytes(10, 'p'));
  TOwned<TJOVOggStream> ogg(file.Stream);
  ExpectRaises<Exception>([&] { ogg->ReplaceData(3, 40, packet.Stream, nullptr); },
      L"Synchronization Error at TJOVOggStream.ReplaceData");
  EXPECT_EQ(original, file.Bytes());
}

TEST(OggReplace, OtherStreamsOfAMultiplexedFileStayAsTheyWere)
{
  // Two logical streams, pages interleaved; the page of stream 2 inside the replaced range and
  // those behind it keep their bytes, numbers and order among themselves.
  const TBytes original = Join({Page(OggPageFirst, 0, 1, 0, std::string("\x01test\x01", 6)),
      Page(OggPageFirst, 0, 2, 0, std::string("\x01test\x02", 6)), Page(0, 0, 1, 1, "\x03old"),
      Page(0, 0, 2, 1, "\x03two"), Page(0, 1000, 1, 2, "a1"), Page(0, 1000, 2, 2, "b1"),
      Page(OggPageLast, 2000, 1, 3, "a2"), Page(OggPageLast, 2000, 2, 3, "b2")});
  const std::vector<TParsedPage> before = ParsePages(original);
  TMemory file(original);
  TMemory packet(TBytes(60000, 'n'));
  {
    TOwned<TJOVOggStream> ogg(file.Stream);
    ogg->ReplaceData(before[2].Position, before[4].Position, packet.Stream, nullptr);
  }
  const TBytes saved = file.Bytes();
  ExpectConsistent(saved);
  EXPECT_EQ((std::vector<std::string>{std::string("\x01test\x02", 6), "\x03two", "b1", "b2"}), Packets(saved, 2));
  EXPECT_EQ((std::vector<std::string>{std::string("\x01test\x01", 6), std::string(60000, 'n'), "a1", "a2"}),
      Packets(saved, 1));
  for (const TParsedPage& p : ParsePages(saved))
  {
    if (p.Serial == 2)
    {
      EXPECT_EQ(p.Data == "b2" ? 3u : p.Data == "b1" ? 2u : p.Data == "\x03two" ? 1u : 0u, p.Sequence);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tracks and containers

TEST(OggTrack, ReadsStreamInformationFromTheLastPage)
{
  const TBytes data = TestStream(5, 3);
  TMemory stream(data);
  TOwned<TTestOggTrack> track(nullptr);
  ASSERT_TRUE(track->LoadFromStream(stream.Stream, 0));
  EXPECT_EQ(5u, track->SerialNumber());
  EXPECT_EQ(3000, track->GranulePosition());
  EXPECT_EQ(static_cast<int64_t>(data.size()), track->EndPosition());
  EXPECT_EQ(static_cast<int64_t>(data.size()), stream.Stream->Position());
  const TJOVStreamInfo& info = track->FileTag()->StreamInfo();
  EXPECT_EQ(3000, info.Duration);
  EXPECT_EQ(1000, info.SampleRate);
  EXPECT_EQ(2, info.Channels.Value);
  EXPECT_EQ(static_cast<int64_t>(data.size()), info.Size);
  EXPECT_EQ(-1, track->GetIndex());
  EXPECT_TRUE(track->GetValid());

  // Not the codec's first page: nothing is read.
  TMemory other(Page(OggPageFirst, 0, 5, 0, "\x01vorbis"));
  TOwned<TTestOggTrack> none(nullptr);
  EXPECT_FALSE(none->LoadFromStream(other.Stream, 0));

  // The identification page alone: no page behind it is taken into account, so the track
  // has no end and is not valid.
  TMemory lone(Page(OggPageFirst, 0, 5, 0, std::string("\x01test\x02", 6)));
  TOwned<TTestOggTrack> single(nullptr);
  ASSERT_TRUE(single->LoadFromStream(lone.Stream, 0));
  EXPECT_EQ(0, single->EndPosition());
  EXPECT_FALSE(single->GetValid());
}

TEST(OggTrack, HostileEndsGiveNoNegativeOrRunawayDuration)
{
  struct TCase
  {
    const char* Name;
    TBytes Data;
    int32_t Duration;
  } cases[] = {
      // An unfinished stream whose last page holds no finished packet.
      {"granule -1", Join({OpenStream(), Page(0, -1, 1, 3, std::string(255, 'x'), {255})}), 0},
      // A granule whose milliseconds pass 32 bits (and whose product with 1000 passes 64).
      {"granule past the range", Join({OpenStream(), Page(OggPageLast, INT64_MAX, 1, 3, "z")}), INT32_MAX},
      // Cut inside the last page: the last whole page counts.
      {"cut", [] { TBytes b = TestStream(1, 3); b.resize(b.size() - 3); return b; }(), 2000},
      // 64 KiB of garbage between two pages of the audio.
      {"garbage", Join({OpenStream(), TBytes(64 * 1024, 0xEE), Page(OggPageLast, 4000, 1, 3, "z")}), 4000},
      // A bad checksum on the last page changes nothing.
      {"bad crc", [] { TBytes b = TestStream(1, 2); b[b.size() - 10] ^= 1; return b; }(), 2000},
      // The last page is longer than the first, short look at the end of the file.
      {"long last page", Join({OpenStream(), Page(OggPageLast, 5000, 1, 3, std::string(30000, 'y'))}), 5000},
      // Another logical stream's pages fill the last 20 KiB.
      {"other stream at the end", Join({TestStream(1, 3), Page(OggPageFirst, 0, 2, 0, std::string(10000, 'o')),
                                      Page(OggPageLast, 9000, 2, 1, std::string(10000, 'p'))}), 3000},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TMemory stream(c.Data);
    TOwned<TTestOggTrack> track(nullptr);
    ASSERT_TRUE(track->LoadFromStream(stream.Stream, 0));
    EXPECT_EQ(c.Duration, track->FileTag()->StreamInfo().Duration);
    EXPECT_GE(track->FileTag()->StreamInfo().Bitrate, 0);
  }
}

TEST(OggTrack, PagesOfAnotherStreamAreNotTaken)
{
  // Stream 2 is multiplexed with stream 1 and ends later with a larger granule; it must not
  // lend stream 1 its header pages or its last page.
  const TBytes data = Join({Page(OggPageFirst, 0, 1, 0, std::string("\x01test\x01", 6)),
      Page(OggPageFirst, 0, 2, 0, std::string("\x01test\x02", 6)), Page(0, 0, 2, 1, "\x03two"),
      Page(0, 0, 1, 1, "\x03one"), Page(0, 0, 2, 2, "\x03two"), Page(OggPageLast, 1000, 1, 2, "a"),
      Page(OggPageLast, 9000, 2, 3, "b")});
  TMemory stream(data);
  TOwned<TTestOggTrack> track(nullptr);
  ASSERT_TRUE(track->LoadFromStream(stream.Stream, 0));
  EXPECT_EQ(2, track->HeaderPagesSeen);
  EXPECT_EQ(1000, track->FileTag()->StreamInfo().Duration);
  EXPECT_EQ(1, track->FileTag()->StreamInfo().Channels.Value);
}

TEST(OggTrack, AContainerListsChainedStreams)
{
  TFileTestFolder folder;
  const String name = folder / L"chained.ogg";
  TFileTestFolder::WriteFile(name, Join({TestStream(10, 2), TestStream(20, 5), TBytes{'t', 'a', 'i', 'l'}}));
  TOwned<TTestOggFile> file;
  file->LoadFromFile(name);
  ASSERT_EQ(2, file->GetTrackCount());
  EXPECT_EQ(10u, file->GetTrack(0)->SerialNumber());
  EXPECT_EQ(2000, file->GetTrack(0)->FileTag()->StreamInfo().Duration);
  EXPECT_EQ(20u, file->GetTrack(1)->SerialNumber());
  EXPECT_EQ(5000, file->GetTrack(1)->FileTag()->StreamInfo().Duration);
  EXPECT_EQ(1, file->GetTrack(1)->GetIndex());
  EXPECT_EQ(file->GetTrack(0)->EndPosition(), file->GetTrack(1)->StartPosition());

  TOwned<TTestOggTrack> second(nullptr);
  ASSERT_TRUE(second->LoadFromFile(name, file->GetTrack(1)->StartPosition()));
  EXPECT_EQ(20u, second->SerialNumber());
}

// ---------------------------------------------------------------------------------------------
// Chapters

TEST(OggChapters, TimeDataRoundTrips)
{
  EXPECT_EQ(L"00:01:05.500-->00:01:35.250", TJOVOggChapters::EncodeTimeData(65.5, 95.25));
  double start, finish;
  ASSERT_TRUE(TJOVOggChapters::DecodeTimeData(L"00:01:05.500-->00:01:35.250", start, finish));
  EXPECT_DOUBLE_EQ(65.5, start);
  EXPECT_DOUBLE_EQ(95.25, finish);
  ASSERT_TRUE(TJOVOggChapters::DecodeTimeData(L"01:02:03.004", start, finish));
  EXPECT_NEAR(3723.004, start, 1e-9);
  EXPECT_EQ(-1, finish);
  EXPECT_FALSE(TJOVOggChapters::DecodeTimeData(L"soon-->00:00:01.000", start, finish));
  EXPECT_EQ("CHAPTER007", TJOVOggChapters::MakeFieldName(7));
}

TEST(OggChapters, LoadTakesTheNumbersUpToTheFirstGap)
{
  TOwned<TJOVFileInfo> info;
  TJOVStreamInfo stream;
  stream.Duration = 100000;
  info->SetStreamInfo(stream);
  info->CustomFields()->Add("CHAPTER001", "00:00:10.000");
  info->CustomFields()->Add("chapter001name", "Caf\xC3\xA9");
  info->CustomFields()->Add("CHAPTER002", "bad");
  info->CustomFields()->Add("CHAPTER003", "00:00:50.000");
  info->CustomFields()->Add("CHAPTER005", "00:00:70.000");
  TOwned<TJOVChapters> chapters;
  TJOVOggChapters::Load(chapters.Get(), info.Get());
  ASSERT_EQ(2, chapters->Count());
  EXPECT_EQ(L"Caf\u00E9", chapters->Items(0)->Caption());
  EXPECT_DOUBLE_EQ(10, chapters->Items(0)->Start());
  EXPECT_DOUBLE_EQ(50, chapters->Items(0)->Finish());
  // The open last chapter ends with the track.
  EXPECT_DOUBLE_EQ(50, chapters->Items(1)->Start());
  EXPECT_DOUBLE_EQ(100, chapters->Items(1)->Finish());
}

// The chapter fields give way to the new chapters; fields the chapters do not own (a chapter's
// link, a user field whose name starts with CHAPTER) stay.
TEST(OggChapters, SaveReplacesTheChapterFieldsOnly)
{
  TOwned<TJOVFileInfo> info;
  info->CustomFields()->Add("chapter002name", "old");
  info->CustomFields()->Add("Chapter009", "00:00:01.000");
  info->CustomFields()->Add("CHAPTER1000", "00:00:02.000");
  info->CustomFields()->Add("CHAPTER009URL", "http://example.org/");
  info->CustomFields()->Add("CHAPTERS", "two");
  info->CustomFields()->Add("CHAPTER01", "short");
  info->CustomFields()->Add("OTHER", "kept");
  TOwned<TJOVChapters> chapters;
  chapters->Add(L"One", 0, 65.5);
  chapters->Add(L"Zwei \u00DC", 65.5, 95.25);
  TJOVOggChapters::Save(info.Get(), chapters.Get());
  auto fields = [](TJOVFileInfo* AInfo) {
    std::vector<std::string> got;
    for (int32_t i = 0; i < AInfo->CustomFields()->Count(); ++i)
      got.push_back(AInfo->CustomFields()->GetItem(i)->Name() + "=" + AInfo->CustomFields()->GetItem(i)->Value());
    return got;
  };
  const std::vector<std::string> saved = {"CHAPTER009URL=http://example.org/", "CHAPTERS=two", "CHAPTER01=short", "OTHER=kept",
      "CHAPTER000=00:00:00.000-->00:01:05.500", "CHAPTER000NAME=One", "CHAPTER001=00:01:05.500-->00:01:35.250",
      "CHAPTER001NAME=Zwei \xC3\x9C"};
  EXPECT_EQ(saved, fields(info.Get()));
  EXPECT_TRUE(TJOVOggChapters::IsChapterFieldName("chapter123Name"));
  EXPECT_FALSE(TJOVOggChapters::IsChapterFieldName("CHAPTER123NAMES"));

  // Chapters as the fields hold them leave the fields alone: their numbering from 1 and an open
  // end stay. A caption that changes only its case is a change.
  TOwned<TJOVFileInfo> file;
  for (const auto& [name, value] : {std::pair{"CHAPTER001", "00:00:10.000"}, {"CHAPTER001NAME", "A"}, {"OTHER", "x"},
           {"CHAPTER002", "00:00:20.000"}, {"CHAPTER002NAME", "B"}})
    file->CustomFields()->Add(name, value);
  file->StreamInfo().Duration = 30000;
  TOwned<TJOVChapters> same;
  TJOVOggChapters::Load(same.Get(), file.Get());
  TJOVOggChapters::Save(file.Get(), same.Get());
  EXPECT_EQ((std::vector<std::string>{"CHAPTER001=00:00:10.000", "CHAPTER001NAME=A", "OTHER=x", "CHAPTER002=00:00:20.000",
                "CHAPTER002NAME=B"}),
      fields(file.Get()));
  same->Items(1)->SetCaption(L"b");
  TJOVOggChapters::Save(file.Get(), same.Get());
  EXPECT_EQ((std::vector<std::string>{"OTHER=x", "CHAPTER000=00:00:10.000-->00:00:20.000", "CHAPTER000NAME=A",
                "CHAPTER001=00:00:20.000-->00:00:30.000", "CHAPTER001NAME=b"}),
      fields(file.Get()));
}
