/*
 * Tests how Vorbis comments in Ogg files are read and saved, on copies of tool-made files and on
 * streams built page by page. The usual path is to put a file into a test folder, load a
 * container, change a tag, save, free the container and compare what is then on disk. In a Vorbis
 * stream packet 0 is the identification header, packet 1 the comment, packet 2 the setup header,
 * and audio follows, so a save may change packet 1 but must carry the others over unchanged. Where
 * a save has to be refused or fails, the whole file is compared byte for byte instead.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "OggTestPages.h"
#include "FailingWrites.h"
#include "WUZ.FileFormats.OggVorbis.h"
#include "WUZ.FileFormats.OPUS.h"
#include "VYR.Utils.FileSystem.h"

#include <cstring>
#include <string>

using namespace OggTest;

namespace
{
// The files made by tests/WUZ/Files/make-ogg-files.sh, as this process sees them.
String TestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

// A copy of a test file in the folder.
String CopyTestFile(const TFileTestFolder& AFolder, const String& AName)
{
  const String target = AFolder / AName;
  TFileTestFolder::WriteFile(target, TFileTestFolder::ReadFile(TestFile(AName)));
  return target;
}

// The serial number sits at byte 14 of an Ogg page header, behind the 4-byte signature, the
// version, the flags and the 8-byte granule position. APagePosition must be the start of a page.
// The copy through memcpy avoids an unaligned read and takes the bytes in host order, which
// matches the file on a little-endian machine.
uint32_t SerialAt(const TBytes& AFile, size_t APagePosition)
{
  uint32_t serial;
  std::memcpy(&serial, &AFile[APagePosition + 14], 4);
  return serial;
}

bool Contains(const std::string& AText, const std::string& APart)
{
  return AText.find(APart) != std::string::npos;
}

// A synthetic Vorbis stream whose setup header of ASetupSize bytes ends on the comment's page.
TBytes SharedSetupFile(size_t ASetupSize)
{
  // The explicit length keeps the embedded zeros. The 16 bytes are the type and "vorbis" (7), a
  // zero version (4), 2 channels and the rate 0x0000AC44 = 44,100; with the 14 zeros below, the
  // packet has its full 30 bytes.
  std::string id("\x01vorbis\0\0\0\0\x02\x44\xAC\0\0", 16);
  id += std::string(14, '\0');
  // 7 + 23 + 1 = 31 bytes: the vendor "test", a count of 1, the 7-byte comment "TITLE=x" and the
  // framing byte. Being below 255, the packet needs a single lacing value.
  const std::string comment = std::string("\x03vorbis", 7) + std::string("\x04\0\0\0test\x01\0\0\0\x07\0\0\0TITLE=x", 23) + "\x01";
  const std::string setup = std::string("\x05vorbis", 7) + std::string(ASetupSize - 7, 'S');
  std::vector<uint8_t> lacing{static_cast<uint8_t>(comment.size())};
  // A packet ends at its first lacing value below 255. 300 bytes give 255, 45; 510 bytes give 255,
  // 255, 0, where the 0 is needed to mark the end. The break comes before the subtraction, so rest
  // can't wrap around.
  for (size_t rest = setup.size();; rest -= 255)
  {
    lacing.push_back(static_cast<uint8_t>(std::min<size_t>(rest, 255)));
    if (rest < 255)
      break;
  }
  // The comment and the setup header share page 1. The last granule position, 88,200 at 44,100 Hz,
  // makes the stream 2 seconds long.
  return Join({Page(OggPageFirst, 0, 42, 0, id), Page(0, 0, 42, 1, comment + setup, lacing),
      Page(0, 44100, 42, 2, "audio-1"), Page(OggPageLast, 88200, 42, 3, "audio-2")});
}

// Owns the container and frees it at the end of the scope, which is why the tests open a block
// around a save and read the file behind it. Don't copy it: both copies would free the same
// object.
struct TContainer
{
  TWUZTagsContainerOggVorbis* Object;
  explicit TContainer(const String& AFileName) : Object(New<TWUZTagsContainerOggVorbis>(AFileName, nullptr)) {}
  ~TContainer() { Object->Free(); }
  TWUZTagsContainerOggVorbis* operator->() const { return Object; }
};
} // namespace

TEST(OggVorbisContainer, ReadsTheToolsFiles)
{
  {
    TContainer ogg(TestFile(L"oggenc.ogg"));
    ASSERT_TRUE(ogg->Loaded());
    TWUZTagVorbisComments* tag = ogg->Tag();
    EXPECT_EQ(L"Sine", tag->Title());
    EXPECT_EQ(L"Oggenc", tag->Artist());
    EXPECT_EQ(L"Tones", tag->Album());
    EXPECT_EQ(L"3", tag->Track());
    EXPECT_EQ(L"Hello", tag->Comment());
    EXPECT_EQ(L"2020", tag->Date());
    EXPECT_TRUE(Contains(tag->VendorString(), "Xiph.Org libVorbis"));
    EXPECT_EQ(22050, ogg->StreamInfo().SampleRate);
    EXPECT_EQ(1, ogg->StreamInfo().Channels.Value);
    EXPECT_EQ(1000, ogg->StreamInfo().Duration);
    EXPECT_GT(ogg->StreamInfo().Bitrate, 0);
    EXPECT_GT(tag->TagSize(), 0);
  }
  {
    TContainer ogg(TestFile(L"vorbiscomment.ogg"));
    ASSERT_TRUE(ogg->Loaded());
    TWUZTagVorbisComments* tag = ogg->Tag();
    EXPECT_EQ(L"Title \u00E9", tag->Title());
    EXPECT_EQ(L"A;B", tag->Artist());
    EXPECT_EQ(L"Rock;Indie", tag->Genre());
    EXPECT_EQ(L"3/12", tag->Track());
    EXPECT_EQ(L"1/2", tag->Disk());
    EXPECT_EQ(4, tag->Rating());
    // The literal is split because "\xAF" directly followed by "c" would be read as one longer
    // hexadecimal escape. The value is compared as UTF-8 bytes, not as a String.
    EXPECT_EQ("\xC3\xBCn\xC3\xAF" "code", tag->CustomFields()->GetValue("MYFIELD"));
    ASSERT_EQ(2, ogg->Chapters()->Count());
    EXPECT_EQ(L"Outro", ogg->Chapters()->Items(1)->Caption());
    EXPECT_DOUBLE_EQ(0.5, ogg->Chapters()->Items(1)->Start());
    EXPECT_DOUBLE_EQ(1.0, ogg->Chapters()->Items(1)->Finish());
  }
  {
    TContainer ogg(TestFile(L"mutagen.ogg"));
    ASSERT_TRUE(ogg->Loaded());
    EXPECT_NE(nullptr, ogg->Tag()->AlbumArt());
    EXPECT_EQ(L"-6.50 dB", ogg->Tag()->TrackGain());
    EXPECT_EQ(L"line one\r\nline two", ogg->Tag()->Lyrics());
  }
}

// Chapters are saved as "CHAPTERnnn" comments by both Ogg containers. An open last chapter (a list
// built by start times alone) ends with the track, as reading it back would end it.
TEST(OggContainerChapters, AnOpenLastChapterEndsWithTheTrack)
{
  for (const bool opus : {false, true})
  {
    SCOPED_TRACE(opus ? "Opus" : "Ogg Vorbis");
    TFileTestFolder folder;
    const String name = CopyTestFile(folder, opus ? L"opusenc.opus" : L"oggenc.ogg");
    // Creates a new container on each call, so the second call reads what the save has put on disk
    // and not what the first container still holds.
    auto load = [&]() -> TWUZTagsContainer* {
      if (opus)
        return New<TWUZTagsContainerOpus>(name, nullptr);
      return New<TWUZTagsContainerOggVorbis>(name, nullptr);
    };
    double end;
    {
      TWUZTagsContainer* ogg = load();
      TFreeGuard guard(ogg);
      ASSERT_TRUE(ogg->Loaded());
      // Durations are in milliseconds, chapter times in seconds. The value is kept outside the
      // block because the container it comes from is freed before the comparison.
      end = ogg->StreamInfo().Duration / 1000.0;
      // The last chapter starts at 0.5, so a shorter track would leave it no room to end behind
      // its start.
      ASSERT_GT(end, 0.5);
      ogg->Chapters()->Clear();
      // Both chapters are added without an end. The first has to end where the second starts, at
      // 0.5, and the second at the end of the track.
      ogg->Chapters()->Add(L"Intro", 0);
      ogg->Chapters()->Add(L"Rest", 0.5);
      ogg->Save();
    }
    TWUZTagsContainer* ogg = load();
    TFreeGuard guard(ogg);
    EXPECT_EQ(StringToUTF8(TJOVOggChapters::EncodeTimeData(0, 0.5)), ogg->GetTagItem(0)->CustomFields()->GetValue("CHAPTER000"));
    EXPECT_EQ(StringToUTF8(TJOVOggChapters::EncodeTimeData(0.5, end)), ogg->GetTagItem(0)->CustomFields()->GetValue("CHAPTER001"));
    ASSERT_EQ(2, ogg->Chapters()->Count());
    // The end time has been written as text and read back, so it is compared within a millisecond.
    EXPECT_NEAR(end, ogg->Chapters()->Items(1)->Finish(), 0.001);
  }
}

// Covers a comment that outgrows its page while the setup header begins on that same page: the
// setup header has to move with the pages and still come out as the same packet.
TEST(OggVorbisContainer, AGrownCommentKeepsTheSharedSetupHeader)
{
  TFileTestFolder folder;
  const String name = CopyTestFile(folder, L"oggenc.ogg");
  const TBytes before = TFileTestFolder::ReadFile(name);
  const std::vector<std::string> packets = Packets(before, 1001);
  // oggenc puts the setup header on the comment's page.
  ASSERT_EQ(1u, ParsePages(before)[1].Sequence);
  // The comment packet is shorter than 255 bytes here, so its one lacing value is also the offset
  // of the next packet in the page data. Type byte 5 marks the setup header. Without this check
  // the test could pass on a file that doesn't have the shared page.
  ASSERT_EQ('\x05', ParsePages(before)[1].Data[ParsePages(before)[1].Lacing[0]]);
  {
    TContainer ogg(name);
    // An Ogg page holds at most 255 × 255 = 65,025 bytes of data, so 70,000 characters can't fit
    // on one page.
    ogg->Tag()->SetComment(String(70000, L'c'));
    // One "3/12" value is stored as two comments, the track number and the total.
    ogg->Tag()->SetTrack(L"3/12");
    ogg->Save();
  }
  const TBytes after = TFileTestFolder::ReadFile(name);
  ExpectConsistent(after);
  const std::vector<std::string> saved = Packets(after, 1001);
  ASSERT_EQ(packets.size(), saved.size());
  EXPECT_EQ(packets[0], saved[0]);
  EXPECT_TRUE(Contains(saved[1], "TrackNumber=3"));
  EXPECT_TRUE(Contains(saved[1], "TotalTracks=12"));
  EXPECT_TRUE(Contains(saved[1], "Comment=" + std::string(70000, 'c')));
  // Starts at 2 because packet 1 is the comment that was changed. The setup header and each audio
  // packet must be byte for byte the same, however the pages around them were cut.
  for (size_t i = 2; i < packets.size(); ++i)
    EXPECT_EQ(packets[i], saved[i]) << "packet " << i;
  // More pages than before means the later pages of the stream needed new sequence numbers, the
  // case this test is after.
  EXPECT_GT(ParsePages(after).size(), ParsePages(before).size());

  TContainer ogg(name);
  EXPECT_EQ(70000u, ogg->Tag()->Comment().size());
  EXPECT_EQ(1000, ogg->StreamInfo().Duration);
}

TEST(OggVorbisContainer, ASetupHeaderEndingOnTheSharedPageStaysWhole)
{
  // 510 bytes: a multiple of 255, so its last lacing value on the shared page is 0.
  for (size_t setupSize : {size_t(510), size_t(300)})
  {
    SCOPED_TRACE(setupSize);
    TFileTestFolder folder;
    const String name = folder / L"shared.ogg";
    const TBytes original = SharedSetupFile(setupSize);
    TFileTestFolder::WriteFile(name, original);
    {
      TContainer ogg(name);
      ASSERT_TRUE(ogg->Loaded());
      EXPECT_EQ(L"x", ogg->Tag()->Title());
      ogg->Tag()->SetTitle(L"A longer title");
      ogg->Save();
    }
    const TBytes after = TFileTestFolder::ReadFile(name);
    ExpectConsistent(after);
    const std::vector<std::string> before = Packets(original, 42);
    const std::vector<std::string> saved = Packets(after, 42);
    ASSERT_EQ(before.size(), saved.size());
    // If the closing 0 of the 510-byte header were lost, the packet would run on into the next
    // page and swallow "audio-1"; the packet count and both comparisons here would show it.
    EXPECT_EQ(before[2], saved[2]);
    EXPECT_EQ("audio-1", saved[3]);
    TContainer ogg(name);
    EXPECT_EQ(L"A longer title", ogg->Tag()->Title());
  }
}

// In the chained file a second stream follows the first; in the multiplexed one the pages of two
// streams alternate or mix. Saving the first stream's tag must leave the other stream's contents
// alone in both.
TEST(OggVorbisContainer, ChainedAndMultiplexedFilesKeepTheOtherStreams)
{
  TFileTestFolder folder;
  {
    const String name = CopyTestFile(folder, L"chained.ogg");
    const TBytes before = TFileTestFolder::ReadFile(name);
    TWUZOggVorbisFile* file = New<TWUZOggVorbisFile>();
    TFreeGuard guard(file);
    file->LoadFromFile(name);
    ASSERT_EQ(2, file->GetTrackCount());
    EXPECT_EQ(L"Second", file->GetTrack(1)->Tag()->Title());
    // 16,537 / 11,025 is 1.49995 seconds, so the expected 1499 is the cut value, not the rounded
    // one.
    EXPECT_EQ(1499, file->GetTrack(1)->Tag()->StreamInfo().Duration); // 16,537 samples at 11,025 Hz
    const int64_t second = file->GetTrack(1)->StartPosition();
    {
      auto* stream = New<TVYRFileStream>(name, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
      TFreeGuard streamGuard(stream);
      // Any position other than 0 and the probed ones will do: the last check of this block wants
      // to find 7 again, so probing has to put the stream position back.
      stream->SetPosition(7);
      EXPECT_TRUE(OggVorbisIsTrackBeginsAt(stream, second));
      EXPECT_TRUE(OggVorbisIsTrackBeginsAt(stream, 0));
      EXPECT_FALSE(OggVorbisIsTrackBeginsAt(stream, 1));
      EXPECT_EQ(7, stream->Position());
    }
    {
      TContainer ogg(name);
      EXPECT_EQ(L"Sine", ogg->Tag()->Title());
      EXPECT_EQ(1000, ogg->StreamInfo().Duration);
      ogg->Tag()->SetTitle(String(300, L't'));
      ogg->Save();
    }
    const TBytes after = TFileTestFolder::ReadFile(name);
    ExpectConsistent(after);
    // An unsigned difference, which holds because the 300-character title makes the file longer.
    const size_t grown = after.size() - before.size();
    // The second stream has only moved by the growth. Its pages are compared whole, headers
    // included, since sequence numbers count within a stream and a longer first stream gives no
    // reason to renumber them.
    EXPECT_EQ(TBytes(before.begin() + second, before.end()), TBytes(after.begin() + second + grown, after.end()));
  }
  {
    const String name = CopyTestFile(folder, L"multiplexed.ogg");
    const TBytes before = TFileTestFolder::ReadFile(name);
    // Ogg puts the first pages of all multiplexed streams before any other page, so pages 0 and 1
    // carry the two serial numbers.
    const uint32_t first = SerialAt(before, 0), other = SerialAt(before, ParsePages(before)[1].Position);
    {
      TContainer ogg(name);
      ASSERT_TRUE(ogg->Loaded());
      EXPECT_EQ(L"Sine", ogg->Tag()->Title());
      ogg->Tag()->SetComment(String(5000, L'a'));
      ogg->Save();
    }
    const TBytes after = TFileTestFolder::ReadFile(name);
    ExpectConsistent(after);
    // Compares packets and not positions, because the other stream's pages may lie further back
    // after the save.
    EXPECT_EQ(Packets(before, other), Packets(after, other));
    const std::vector<std::string> mine = Packets(after, first);
    EXPECT_TRUE(Contains(mine[1], "Comment=" + std::string(5000, 'a')));
    const std::vector<std::string> old = Packets(before, first);
    ASSERT_EQ(old.size(), mine.size());
    for (size_t i = 2; i < old.size(); ++i)
      EXPECT_EQ(old[i], mine[i]);
  }
}

TEST(OggVorbisContainer, AFailedWriteLeavesTheFileAsItWas)
{
  struct TCase
  {
    const char* Name;
    const wchar_t* File;
    String Comment;
  };
  const TCase cases[] = {
      // Pages added: every page behind is renumbered before the rest of the file moves.
      {"the comment grows by pages", L"oggenc.ogg", String(70000, L'c')},
      {"the comment shrinks", L"oggenc.ogg", String()},
      {"another stream's pages stay behind the new ones", L"multiplexed.ogg", String(70000, L'm')},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    const TBytes file = TFileTestFolder::ReadFile(TestFile(c.File));
    ExpectEveryFailedSaveLeavesTheBytes<TWUZTagsContainerOggVorbis>(
        std::string(file.begin(), file.end()), [&](TWUZTagsContainerOggVorbis* AOgg) {
          // A non-empty text grows the comment packet. For the empty one the album is cleared as
          // well, so that the packet gets shorter.
          AOgg->Tag()->SetComment(c.Comment);
          if (c.Comment.empty())
            AOgg->Tag()->SetAlbum(String());
        });
  }
}

TEST(OggVorbisContainer, AStreamWithoutItsHeadersIsNotSaved)
{
  TFileTestFolder folder;
  const TBytes full = SharedSetupFile(300);
  const std::vector<TParsedPage> pages = ParsePages(full);
  // The identification page followed straight by audio: no comment and no setup header.
  const TBytes broken = Join({TBytes(full.begin(), full.begin() + pages[1].Position),
      TBytes(full.begin() + pages[2].Position, full.end())});
  const String name = folder / L"headless.ogg";
  TFileTestFolder::WriteFile(name, broken);
  TContainer ogg(name);
  ASSERT_TRUE(ogg->Loaded());
  ogg->Tag()->SetTitle(L"new");
  ExpectRaises<EWUZError>([&] { ogg->Save(); }, L"Something goes wrong while saving the file");
  // The same refusal reaches the caller in two ways: Save raises, SafeSave returns false. The file
  // is compared after both attempts.
  EXPECT_FALSE(ogg->SafeSave());
  EXPECT_EQ(broken, TFileTestFolder::ReadFile(name));
}

TEST(OggVorbisContainer, DamageAmongTheHeaderPagesIsNotSaved)
{
  // Between the identification and the comment page, a page header whose lacing claims 50 bytes
  // more than the file holds: reading steps over it. A longer tag that grew the file would make
  // it a whole page, and that page would swallow the new comment pages.
  const TBytes good = SharedSetupFile(300);
  const std::vector<TParsedPage> pages = ParsePages(good);
  const size_t at = static_cast<size_t>(pages[1].Position);
  constexpr size_t laced = 3;
  // With the 489-byte file and the comment page at 58, this is 489 - 58 - 30 + 50 = 451, more than
  // the 431 bytes that will follow the inserted header. The loop below turns it into the lacing
  // values 255, 196, 0.
  size_t claimed = good.size() - at - (27 + laced) + 50;
  std::vector<uint8_t> lacing;
  for (size_t i = 0; i < laced; ++i)
  {
    lacing.push_back(static_cast<uint8_t>(std::min<size_t>(claimed, 255)));
    claimed -= lacing.back();
  }
  // Three lacing values can state at most 765 bytes. A remainder would mean the header claims less
  // than intended.
  ASSERT_EQ(0u, claimed);
  // The data is empty, so just a header with its lacing goes into the file. Serial 99 belongs to
  // neither the Vorbis stream nor any other page here.
  const TBytes damage = Page(0, 0, 99, 0, "", lacing);
  TBytes file(good.begin(), good.begin() + at);
  file.insert(file.end(), damage.begin(), damage.end());
  file.insert(file.end(), good.begin() + at, good.end());

  TFileTestFolder folder;
  const String name = folder / L"damaged-headers.ogg";
  TFileTestFolder::WriteFile(name, file);
  {
    TContainer ogg(name);
    ASSERT_TRUE(ogg->Loaded());
    EXPECT_EQ(L"x", ogg->Tag()->Title());
    // 199 characters more than before, enough to bring the claimed end of the damaged page inside
    // a grown file.
    ogg->Tag()->SetTitle(String(200, L't'));
    ExpectRaises<EWUZError>([&] { ogg->Save(); }, L"Something goes wrong while saving the file");
  }
  EXPECT_EQ(file, TFileTestFolder::ReadFile(name));
  TContainer again(name);
  EXPECT_EQ(L"x", again->Tag()->Title());
}

TEST(OggVorbisContainer, DamagedFilesReadWithoutHarm)
{
  const TBytes good = TFileTestFolder::ReadFile(TestFile(L"vorbiscomment.ogg"));
  TFileTestFolder folder;
  // Cut at every few bytes and with bytes flipped: reading never raises out of the manager.
  for (size_t cut = 0; cut < good.size(); cut += 97)
  {
    TBytes data(good.begin(), good.begin() + cut);
    // The cuts are multiples of 97, so every second one is odd and gets flipped bytes too, from
    // the middle on. At 97 that is byte 48 alone; at 194 the file is cut but not altered.
    if (cut % 2 && cut < good.size())
      for (size_t i = cut / 2; i < data.size(); i += 211)
        data[i] ^= 0x5A;
    const String name = folder / (L"damaged" + IntToStr(static_cast<int32_t>(cut)) + L".ogg");
    TFileTestFolder::WriteFile(name, data);
    // Stays null when the manager finds no tag, which is a valid result here. A tag that is
    // returned belongs to the caller and must be freed.
    TWUZTag* tag = nullptr;
    TagsManager()->GetInfo(name, tag);
    if (tag)
    {
      EXPECT_GE(tag->StreamInfo().Duration, 0);
      tag->Free();
    }
  }
}

// Crafted identification and comment headers: a packet too short for its fields is no stream, a
// rate past the signed range is none, and the comment list is read from where its packet begins.
TEST(OggVorbisContainer, DamagedIdentificationHeadersAndSharedPages)
{
  auto le32 = [](uint32_t AValue) { return std::string(reinterpret_cast<const char*>(&AValue), 4); };
  // The identification packet cut to ASize bytes; its rate is bytes 12 to 15.
  auto id = [&](size_t ASize, uint32_t ARate) {
    // The full packet has 12 + 4 + 14 = 30 bytes. Cut to 16 it still ends with a whole rate; cut
    // to 15 the rate lacks its last byte.
    std::string packet = std::string("\x01vorbis\0\0\0\0\x02", 12) + le32(ARate) + std::string(14, '\0');
    packet.resize(ASize);
    return packet;
  };
  const std::string comment = std::string("\x03vorbis", 7) + std::string("\x04\0\0\0test\x01\0\0\0\x07\0\0\0TITLE=x", 23) + "\x01";
  const std::string setup = std::string("\x05vorbis", 7) + std::string(20, 'S');
  // The sizes are 31 and 27. Each fits one lacing value because it is below 255.
  const uint8_t c = static_cast<uint8_t>(comment.size()), s = static_cast<uint8_t>(setup.size());
  const TBytes audio = Join({Page(0, 44100, 42, 2, "audio-1"), Page(OggPageLast, 88200, 42, 3, "audio-2")});
  auto file = [&](const std::string& AId) {
    return Join({Page(OggPageFirst, 0, 42, 0, AId), Page(0, 0, 42, 1, comment + setup, {c, s}), audio});
  };
  // A 300-byte identification packet runs on into the next page; the comment packet begins
  // behind its last 45 bytes there.
  const std::string longId = id(30, 44100) + std::string(270, 'i');

  struct TCase
  {
    const char* Name;
    TBytes File;
    bool Loaded;
    int32_t SampleRate;
    const wchar_t* Title;
    bool Saves;
  } cases[] = {
      {"a whole identification packet", file(id(30, 44100)), true, 44100, L"x", true},
      {"16 bytes: the rate is the last field read", file(id(16, 44100)), true, 44100, L"x", true},
      {"15 bytes", file(id(15, 44100)), false, 0, L"", false},
      {"8 bytes", file(id(8, 44100)), false, 0, L"", false},
      {"a rate of 2^31", file(id(30, 0x80000000u)), true, 0, L"x", true},
      {"a rate of 2^32 - 1", file(id(30, 0xFFFFFFFFu)), true, 0, L"x", true},
      {"the comment packet shares the identification packet's last page",
          Join({Page(OggPageFirst, 0, 42, 0, longId.substr(0, 255), {255}),
              Page(OggPageContinued, 0, 42, 1, longId.substr(255) + comment + setup, {45, c, s}), audio}),
          true, 44100, L"x", false},
  };
  for (const TCase& tc : cases)
  {
    SCOPED_TRACE(tc.Name);
    TFileTestFolder folder;
    const String name = folder / L"crafted.ogg";
    TFileTestFolder::WriteFile(name, tc.File);
    {
      TContainer ogg(name);
      EXPECT_EQ(tc.Loaded, ogg->Loaded());
      // A file that isn't loaded has nothing more to check; continue still runs the destructors of
      // the container, the folder and the trace.
      if (!ogg->Loaded())
        continue;
      EXPECT_EQ(tc.SampleRate, ogg->StreamInfo().SampleRate);
      // 88,200 samples at 44,100 Hz are 2000 ms. Rates from 2^31 on are reported as 0, and the
      // duration must then be 0 too, not the result of a division by zero.
      EXPECT_EQ(tc.SampleRate ? 2000 : 0, ogg->StreamInfo().Duration);
      EXPECT_EQ(String(tc.Title), ogg->Tag()->Title());
      EXPECT_EQ("test", ogg->Tag()->VendorString());
      ogg->Tag()->SetTitle(L"new");
      // The tag that shares a page with the identification packet can be read but not saved, and
      // its file must stay as it was.
      EXPECT_EQ(tc.Saves, ogg->SafeSave());
    }
    if (tc.Saves)
    {
      TContainer ogg(name);
      EXPECT_EQ(L"new", ogg->Tag()->Title());
    }
    else
      EXPECT_EQ(tc.File, TFileTestFolder::ReadFile(name));
  }
}
