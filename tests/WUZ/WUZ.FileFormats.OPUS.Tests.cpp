#include "TestUtils.h"
#include "FileTestFolder.h"
#include "OggTestPages.h"
#include "FailingWrites.h"
#include "WUZ.FileFormats.OPUS.h"

#include <cstring>
#include <limits>
#include <string>

using namespace OggTest;

namespace
{
String OpusTestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

String CopyOpusTestFile(const TFileTestFolder& AFolder, const String& AName)
{
  const String target = AFolder / AName;
  TFileTestFolder::WriteFile(target, TFileTestFolder::ReadFile(OpusTestFile(AName)));
  return target;
}

// The output gain in the OpusHead packet of the first page.
int16_t HeaderGain(const TBytes& AFile)
{
  const TParsedPage head = ParsePages(AFile)[0];
  int16_t gain;
  std::memcpy(&gain, head.Data.data() + 16, 2);
  return gain;
}

struct TOpusContainer
{
  TWUZTagsContainerOpus* Object;
  explicit TOpusContainer(const String& AFileName) : Object(New<TWUZTagsContainerOpus>(AFileName, nullptr)) {}
  ~TOpusContainer() { Object->Free(); }
  TWUZTagsContainerOpus* operator->() const { return Object; }
};
} // namespace

TEST(OpusGain, EncodesAndDecodesHeaderSteps)
{
  struct TCase
  {
    float Gain;
    int16_t Steps;
  } cases[] = {{200, 32767}, {-200, -32768}, {5.001953125f, 0}, {5.005859375f, 2}, {6, 256}, {5, 0}, {4, -256},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.Steps, OpusEncodeGain(c.Gain)) << c.Gain;
  EXPECT_FLOAT_EQ(6, OpusDecodeGain(256));
  EXPECT_FLOAT_EQ(5, OpusDecodeGain(0));
  EXPECT_FLOAT_EQ(5 - 128, OpusDecodeGain(-32768));
}

TEST(OpusContainer, ReadsOpusencOutput)
{
  TOpusContainer opus(OpusTestFile(L"opusenc.opus"));
  ASSERT_TRUE(opus->Loaded());
  TWUZTagOpus* tag = opus->Tag();
  EXPECT_EQ(L"Opus Title", tag->Title());
  EXPECT_EQ(L"Opus Artist", tag->Artist());
  EXPECT_EQ("value", tag->CustomFields()->GetValue("MYFIELD"));
  EXPECT_NE(nullptr, tag->AlbumArt());
  // No header gain: R128_TRACK_GAIN alone decides the track gain.
  EXPECT_EQ(L"4.00 dB", tag->TrackGain());
  EXPECT_EQ(L"", tag->AlbumGain());
  EXPECT_EQ(48000, opus->StreamInfo().SampleRate);
  EXPECT_EQ(1, opus->StreamInfo().Channels.Value);
  // The granule position counts 48 kHz samples, pre-skip included.
  EXPECT_EQ(static_cast<int32_t>(ParsePages(TFileTestFolder::ReadFile(OpusTestFile(L"opusenc.opus"))).back().Granule * 1000 / 48000),
      opus->StreamInfo().Duration);
}

// A gain field holds a decimal number: any other text counts 0, hexadecimal forms among them.
TEST(OpusContainer, GainFieldsAreDecimalNumbers)
{
  auto le32 = [](uint32_t AValue) { return std::string(reinterpret_cast<const char*>(&AValue), 4); };
  const std::pair<const char*, const wchar_t*> cases[] = {{"-256", L"4.00 dB"}, {"512", L"7.00 dB"}, {"0x100", L"5.00 dB"},
      {"$100", L"5.00 dB"}, {" 256", L"5.00 dB"}, {"+256", L"5.00 dB"}, {"25x", L"5.00 dB"}, {"-", L"5.00 dB"}};
  for (const auto& [value, gain] : cases)
  {
    const std::string field = std::string("R128_TRACK_GAIN=") + value;
    const std::string tags = "OpusTags" + le32(6) + "vendor" + le32(1) + le32(static_cast<uint32_t>(field.size())) + field;
    const std::string head = std::string("OpusHead\x01\x01\x38\x01\x80\xBB\0\0\0\0\0", 19);
    TFileTestFolder folder;
    const String name = folder / L"gain.opus";
    TFileTestFolder::WriteFile(name, Join({Page(2, 0, 7, 0, head), Page(0, 0, 7, 1, tags), Page(4, 48000, 7, 2, std::string(40, 'a'))}));
    TOpusContainer opus(name);
    ASSERT_TRUE(opus->Loaded()) << value;
    EXPECT_EQ(String(gain), opus->Tag()->TrackGain()) << value;
  }
}

// An OpusHead packet too short to hold the output gain (its bytes 16 and 17) is no stream.
TEST(OpusContainer, AHeadShorterThanItsGainIsNoStream)
{
  // Version, one channel, pre-skip, 48 kHz, a gain of 256 steps (1 dB), mapping family 0.
  const std::string whole = std::string("OpusHead\x01\x01\x38\x01\x80\xBB\0\0\0\x01\0", 19);
  const std::string tags = std::string("OpusTags\x06\0\0\0vendor\0\0\0\0", 22);
  struct TCase
  {
    size_t HeadSize;
    bool Loaded;
  } cases[] = {{19, true}, {18, true}, {17, false}, {16, false}, {8, false}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.HeadSize);
    TFileTestFolder folder;
    const String name = folder / L"head.opus";
    TFileTestFolder::WriteFile(name,
        Join({Page(2, 0, 7, 0, whole.substr(0, c.HeadSize)), Page(0, 0, 7, 1, tags), Page(4, 48000, 7, 2, std::string(40, 'a'))}));
    TOpusContainer opus(name);
    EXPECT_EQ(c.Loaded, opus->Loaded());
    if (!opus->Loaded())
      continue;
    EXPECT_EQ(L"6.00 dB", opus->Tag()->AlbumGain());
    EXPECT_EQ(48000, opus->StreamInfo().SampleRate);
    EXPECT_EQ(1000, opus->StreamInfo().Duration);
  }
}

TEST(OpusContainer, HeaderGainMovesIntoR128Fields)
{
  TFileTestFolder folder;
  const String name = CopyOpusTestFile(folder, L"opus-gain.opus");
  const TBytes before = TFileTestFolder::ReadFile(name);
  ASSERT_EQ(256, HeaderGain(before));
  {
    TOpusContainer opus(name);
    ASSERT_TRUE(opus->Loaded());
    EXPECT_EQ(L"6.00 dB", opus->Tag()->AlbumGain());
    EXPECT_EQ(L"5.00 dB", opus->Tag()->TrackGain());
    opus->Chapters()->Add(L"Start", 0, 0.5);
    opus->Save();
  }
  const TBytes after = TFileTestFolder::ReadFile(name);
  ExpectConsistent(after);
  EXPECT_EQ(0, HeaderGain(after));
  const std::vector<std::string> packets = Packets(after, 3003);
  const std::vector<std::string> old = Packets(before, 3003);
  ASSERT_EQ(old.size(), packets.size());
  const std::string& tags = packets[1];
  EXPECT_NE(std::string::npos, tags.find("R128_ALBUM_GAIN=256"));
  EXPECT_NE(std::string::npos, tags.find("R128_TRACK_GAIN=0"));
  EXPECT_EQ(std::string::npos, tags.find("R128_TRACK_GAIN=-256"));
  EXPECT_NE(std::string::npos, tags.find("CHAPTER000=00:00:00.000-->00:00:00.500"));
  EXPECT_EQ(0, tags.compare(0, 8, "OpusTags"));
  for (size_t i = 2; i < old.size(); ++i)
    EXPECT_EQ(old[i], packets[i]);

  TOpusContainer opus(name);
  EXPECT_EQ(L"6.00 dB", opus->Tag()->AlbumGain());
  EXPECT_EQ(L"5.00 dB", opus->Tag()->TrackGain());
}

TEST(OpusContainer, TextsOfAnyLengthSurviveASave)
{
  // Long enough for the tags packet to run over several pages.
  struct TCase
  {
    const char* Name;
    size_t Length;
  } cases[] = {{"a title of 2,000 characters", 2000}, {"one of 70,000", 70000}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TFileTestFolder folder;
    const String name = CopyOpusTestFile(folder, L"opusenc.opus");
    String title(c.Length, L'\u00E9');
    title[0] = L'T';
    title.back() = L'!';
    const String artist = String(c.Length / 2, L'a') + L"\u65E5";
    {
      TOpusContainer opus(name);
      ASSERT_TRUE(opus->Loaded());
      opus->Tag()->SetTitle(title);
      opus->Tag()->SetArtist(artist);
      EXPECT_EQ(title.size(), opus->Tag()->Title().size());
      opus->Save();
    }
    ExpectConsistent(TFileTestFolder::ReadFile(name));
    TOpusContainer opus(name);
    ASSERT_TRUE(opus->Loaded());
    EXPECT_EQ(title, opus->Tag()->Title());
    EXPECT_EQ(artist, opus->Tag()->Artist());
    EXPECT_EQ("value", opus->Tag()->CustomFields()->GetValue("MYFIELD"));
  }
}

TEST(OpusContainer, AFailedWriteLeavesTheFileAsItWas)
{
  // The header gain moves into the tags: the head page is rewritten in place first.
  struct TCase
  {
    const char* Name;
    String Comment;
  };
  const TCase cases[] = {{"the tags grow by pages", String(70000, L'c')}, {"the tags shrink", String()}};
  const TBytes file = TFileTestFolder::ReadFile(OpusTestFile(L"opus-gain.opus"));
  ASSERT_EQ(256, HeaderGain(file));
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ExpectEveryFailedSaveLeavesTheBytes<TWUZTagsContainerOpus>(
        std::string(file.begin(), file.end()), [&](TWUZTagsContainerOpus* AOpus) {
          AOpus->Tag()->SetComment(c.Comment);
          if (c.Comment.empty())
          {
            AOpus->Tag()->SetTitle(String());
            AOpus->Tag()->SetArtist(String());
          }
        });
  }
}

TEST(OpusContainer, AStreamWithoutOpusTagsIsNotSaved)
{
  TFileTestFolder folder;
  const TBytes full = TFileTestFolder::ReadFile(OpusTestFile(L"opus-gain.opus"));
  const std::vector<TParsedPage> pages = ParsePages(full);
  const TBytes broken = Join({TBytes(full.begin(), full.begin() + pages[1].Position),
      TBytes(full.begin() + pages[2].Position, full.end())});
  const String name = folder / L"broken.opus";
  TFileTestFolder::WriteFile(name, broken);
  TOpusContainer opus(name);
  ASSERT_TRUE(opus->Loaded());
  opus->Tag()->SetTitle(L"new");
  EXPECT_FALSE(opus->SafeSave());
  EXPECT_EQ(broken, TFileTestFolder::ReadFile(name));
}

TEST(OpusContainer, DamageAmongTheHeaderPagesIsNotSaved)
{
  // Reading steps over a page header whose lacing runs past the file's end; the saved file
  // could make it a whole page that hides the head or the tags pages.
  const TBytes good = TFileTestFolder::ReadFile(OpusTestFile(L"opusenc.opus"));
  const std::vector<TParsedPage> pages = ParsePages(good);
  ASSERT_EQ(0, HeaderGain(good));
  struct TCase
  {
    const char* Name;
    TBytes File;
  };
  std::vector<TCase> cases;
  {
    // A capture pattern before the head page: the header it begins reads the head page's
    // checksum as its lacing count. The gain moves into the tags, the head page's checksum
    // changes, and the header then claims a page inside the file that covers the head page.
    TBytes head(good.begin(), good.begin() + pages[1].Position);
    head[28 + 16 + 1] = 1;
    Put32(head, 22, 0);
    Put32(head, 22, OggCrc(head.data(), head.size()));
    cases.push_back({"a capture pattern before the head page",
        Join({{'O', 'g', 'g', 'S'}, head, TBytes(good.begin() + pages[1].Position, good.end())})});
  }
  {
    // Between the head and the tags pages, a header of another stream claiming 50 bytes more
    // than the file holds; the longer tags grow the file past it, and the page it then makes
    // swallows the tags pages.
    const size_t at = static_cast<size_t>(pages[1].Position);
    size_t claimed = good.size() - at + 50;
    std::vector<uint8_t> lacing;
    while (claimed > 0)
    {
      lacing.push_back(static_cast<uint8_t>(std::min<size_t>(claimed, 255)));
      claimed -= lacing.back();
    }
    cases.push_back({"a page claiming more than the file before the tags",
        Join({TBytes(good.begin(), good.begin() + at), Page(0, 0, 99, 0, "", lacing), TBytes(good.begin() + at, good.end())})});
  }

  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TFileTestFolder folder;
    const String name = folder / L"damaged-headers.opus";
    TFileTestFolder::WriteFile(name, c.File);
    {
      TOpusContainer opus(name);
      ASSERT_TRUE(opus->Loaded());
      EXPECT_EQ(L"Opus Title", opus->Tag()->Title());
      // Longer by far than the tags' padding.
      opus->Tag()->SetComment(String(2000, L'c'));
      ExpectRaises<EWUZError>([&] { opus->Save(); }, L"Something goes wrong while saving the file");
    }
    EXPECT_EQ(c.File, TFileTestFolder::ReadFile(name));
    TOpusContainer again(name);
    EXPECT_EQ(L"Opus Title", again->Tag()->Title());
  }

  // Bytes without a capture pattern in front of the stream (a tag another program put there)
  // can never read as a page: such a file is saved, and the bytes stay in front.
  const TBytes prefix = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 'j', 'u', 'n', 'k', 0, 0, 0, 0, 0, 0};
  TFileTestFolder folder;
  const String name = folder / L"prefixed.opus";
  TFileTestFolder::WriteFile(name, Join({prefix, good}));
  {
    TOpusContainer opus(name);
    ASSERT_TRUE(opus->Loaded());
    opus->Tag()->SetComment(String(2000, L'c'));
    opus->Save();
  }
  const TBytes saved = TFileTestFolder::ReadFile(name);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), saved.begin()));
  TOpusContainer again(name);
  EXPECT_EQ(L"Opus Title", again->Tag()->Title());
  EXPECT_EQ(String(2000, L'c'), again->Tag()->Comment());
}
