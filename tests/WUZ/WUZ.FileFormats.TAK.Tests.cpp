#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.TAK.h"

namespace
{
Bytes BlockHeader(uint8_t AType, uint32_t ALength)
{
  return Bytes{static_cast<char>(AType), static_cast<char>(ALength), static_cast<char>(ALength >> 8), static_cast<char>(ALength >> 16)};
}

// The stream information block: an ignored byte, b, the 32-bit c, the three rate bytes and g.
Bytes StreamInfo(uint8_t AB, int32_t AC, const Bytes& ARate, uint8_t AG)
{
  const Bytes body = Bytes(1, '\0') + Bytes(1, static_cast<char>(AB)) + LE32(static_cast<uint32_t>(AC)) + ARate + Bytes(1, static_cast<char>(AG));
  return BlockHeader(1, static_cast<uint32_t>(body.size())) + body;
}

const Bytes Rate44100("\x40\x4D\x09", 3);
const Bytes EndBlock = BlockHeader(0, 0);
} // namespace

TEST(TAKFiles, StreamInformationBlock)
{
  struct TCase
  {
    const char* Name;
    Bytes Blocks;
    int32_t Rate, Channels, Bits, Duration;
  } cases[] = {
      // 11,025 × 4 + 0 samples.
      {"stereo 16-bit", StreamInfo(0, 11025, Rate44100, 0x0A), 44100, 2, 16, 1000},
      {"mono 8-bit, b adds samples", StreamInfo(2, 11025, Rate44100, 0x00), 44100, 1, 8, 1000},
      {"24-bit", StreamInfo(0, 11025, Rate44100, 0x0C), 44100, 2, 24, 1000},
      {"(g and 6) = 6 leaves the depth unset", StreamInfo(0, 11025, Rate44100, 0x0E), 44100, 2, 0, 1000},
      {"behind another block", BlockHeader(2, 5) + Bytes(5, 'x') + StreamInfo(0, 11025, Rate44100, 0x0A), 44100, 2, 16, 1000},
      {"(r >> 4) + 6000", StreamInfo(0, 6000, Bytes("\0\0\0", 3), 0x0A), 6000, 2, 16, 4000},
      {"the end block first", EndBlock + StreamInfo(0, 11025, Rate44100, 0x0A), 0, 0, 0, 0},
  };
  for (const TCase& c : cases)
  {
    const Bytes tag = APEv2Tag({{"Title", "tak"}});
    auto* tak = LoadContainer<TWUZTagsContainerTAK>("tBaK" + c.Blocks + EndBlock + Bytes(500, 'a') + tag);
    TFreeGuard guard(tak);
    ASSERT_TRUE(tak->Loaded()) << c.Name;
    const TJOVStreamInfo& s = tak->StreamInfo();
    EXPECT_EQ(c.Rate, s.SampleRate) << c.Name;
    EXPECT_EQ(c.Channels, s.Channels.ToInt32()) << c.Name;
    EXPECT_EQ(c.Bits, s.BitDepth.ToInt32()) << c.Name;
    EXPECT_EQ(c.Duration, s.Duration) << c.Name;
    EXPECT_EQ("", U8(s.Codec)) << c.Name;
    EXPECT_EQ("tak", U8(tak->APEv2()->Title())) << c.Name;
    EXPECT_EQ(static_cast<int64_t>(4 + c.Blocks.size() + 4 + 500), s.Size) << c.Name;
  }
}

TEST(TAKFiles, DamagedBlocksAndRefusedSaves)
{
  // A block length past the end runs the walk into the end of the stream: the read error, and
  // the manager does not take the file.
  const Bytes pastEnd = "tBaK" + BlockHeader(2, 0xFFFFFF) + Bytes(10, 'x');
  ExpectRaises<EReadError>([&] { LoadContainer<TWUZTagsContainerTAK>(pastEnd)->Free(); }, L"Stream read error");
  ExpectRaises<EReadError>([&] { LoadContainer<TWUZTagsContainerTAK>("tBaK" + BlockHeader(1, 3) + Bytes(3, 'x'))->Free(); },
      L"Stream read error");
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"damaged.tak", FromBytes(pastEnd));
  TWUZTagsContainer* found = nullptr;
  EXPECT_FALSE(TagsManager()->Find(folder / L"damaged.tak", found, nullptr));

  auto* other = LoadContainer<TWUZTagsContainerTAK>("fLaC" + StreamInfo(0, 11025, Rate44100, 0x0A) + EndBlock);
  TFreeGuard otherGuard(other);
  EXPECT_FALSE(other->Loaded());

  // A file that lost its signature or its blocks after loading: the save is refused and the
  // file stays as it was.
  const String name = folder / L"song.tak";
  TFileTestFolder::WriteFile(name, FromBytes("tBaK" + StreamInfo(0, 11025, Rate44100, 0x0A) + EndBlock + Bytes(100, 'a')));
  auto* tak = New<TWUZTagsContainerTAK>(name, nullptr);
  TFreeGuard guard(tak);
  ASSERT_TRUE(tak->Loaded());
  tak->APEv2()->SetTitle(L"new");
  for (const Bytes& changed : {"TBAK" + StreamInfo(0, 11025, Rate44100, 0x0A) + EndBlock + Bytes(100, 'a'), pastEnd})
  {
    TFileTestFolder::WriteFile(name, FromBytes(changed));
    ExpectRaises<EWUZError>([&] { tak->Save(); }, L"Something goes wrong while saving the file");
    EXPECT_EQ(changed, ToBytes(TFileTestFolder::ReadFile(name)));
  }

  TFileTestFolder::WriteFile(name, FromBytes("tBaK" + StreamInfo(0, 11025, Rate44100, 0x0A) + EndBlock + Bytes(100, 'a')));
  tak->Save();
  auto* again = New<TWUZTagsContainerTAK>(name, nullptr);
  TFreeGuard againGuard(again);
  EXPECT_EQ("new", U8(again->APEv2()->Title()));
}

TEST(TAKFiles, TagsReachingIntoTheBlocks)
{
  // Damaged files whose tags at the end begin inside the bytes the stream information is read
  // from still load, but rewriting the tags there would rewrite those bytes: the save is refused
  // and the file stays as it was. Tags that begin right behind those bytes are rewritten.
  struct TCase
  {
    const char* Name;
    Bytes File;
    bool Refused;
  } cases[] = {
      // The first item's size, 256, reads as the end block.
      {"APEv2 items that begin at the end block", "tBaK" + APEv2Tag({{"Comment", Bytes(256, 'c')}, {"Title", "old"}}), true},
      {"APEv2 items that begin inside the stream information", "tBaK" + BlockHeader(1, 10) + APEv2Tag({{"Title", "old"}}), true},
      {"an ID3v1 record over the stream information", "tBaK" + Bytes(1, '\x01') + ID3v1Title("old"), true},
      {"a tag right behind the end block", "tBaK" + EndBlock + APEv2Tag({{"Title", "old"}}), false},
      {"a tag right behind the stream information", "tBaK" + StreamInfo(0, 11025, Rate44100, 0x0A) + APEv2Tag({{"Title", "old"}}), false},
  };
  TFileTestFolder folder;
  const String name = folder / L"song.tak";
  for (const TCase& c : cases)
  {
    TFileTestFolder::WriteFile(name, FromBytes(c.File));
    auto* tak = New<TWUZTagsContainerTAK>(name, nullptr);
    TFreeGuard guard(tak);
    ASSERT_TRUE(tak->Loaded()) << c.Name;
    const TJOVStreamInfo before = tak->StreamInfo();
    tak->APEv2()->SetTitle(L"new");
    if (c.Refused)
    {
      ExpectRaises<EWUZError>([&] { tak->Save(); }, L"The tags at the end of the file reach into the TAK metadata");
      EXPECT_EQ(c.File, ToBytes(TFileTestFolder::ReadFile(name))) << c.Name;
      continue;
    }
    tak->Save();
    auto* again = New<TWUZTagsContainerTAK>(name, nullptr);
    TFreeGuard againGuard(again);
    ASSERT_TRUE(again->Loaded()) << c.Name;
    EXPECT_EQ("new", U8(again->APEv2()->Title())) << c.Name;
    EXPECT_EQ(before.SampleRate, again->StreamInfo().SampleRate) << c.Name;
    EXPECT_EQ(before.Duration, again->StreamInfo().Duration) << c.Name;
  }
}
