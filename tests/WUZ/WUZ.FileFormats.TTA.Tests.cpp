/*
 * Checks the stream information and APEv2 tag of a tool-made TTA file, then loads a header built
 * in memory and two damaged versions of it.
 */
#include "AudioFixtures.h"
#include "WUZ.FileFormats.TTA.h"

TEST(TTAFiles, HeaderAndTheMutagenTag)
{
  auto* tta = New<TWUZTagsContainerTTA>(WUZTestFile(L"ffmpeg-mutagen.tta"), nullptr);
  TFreeGuard guard(tta);
  ASSERT_TRUE(tta->Loaded());
  const TJOVStreamInfo& s = tta->StreamInfo();
  EXPECT_EQ(44100, s.SampleRate);
  EXPECT_EQ(2, s.Channels.ToInt32());
  EXPECT_EQ(16, s.BitDepth.ToInt32());
  EXPECT_EQ(100, s.Duration);
  EXPECT_EQ("TTA Title", U8(tta->APEv2()->Title()));
  EXPECT_EQ("A;B", U8(tta->APEv2()->Artist()));
  EXPECT_EQ("5", U8(tta->APEv2()->Track()));

  // 22 bytes: signature, format, channels, bits, rate, sample count and checksum. 48,000 samples
  // at 96,000 Hz last 500 ms.
  const Bytes header = "TTA1" + LE16(1) + LE16(1) + LE16(24) + LE32(96000) + LE32(48000) + LE32(0);
  auto* built = LoadContainer<TWUZTagsContainerTTA>(header + Bytes(500, 'a'));
  TFreeGuard builtGuard(built);
  ASSERT_TRUE(built->Loaded());
  EXPECT_EQ(96000, built->StreamInfo().SampleRate);
  EXPECT_EQ(1, built->StreamInfo().Channels.ToInt32());
  EXPECT_EQ(24, built->StreamInfo().BitDepth.ToInt32());
  EXPECT_EQ(500, built->StreamInfo().Duration);

  // One header is a byte short of the 22, the other has a wrong signature.
  for (const Bytes& refused : {header.substr(0, 21), "TTA2" + header.substr(4)})
  {
    auto* tta2 = LoadContainer<TWUZTagsContainerTTA>(refused);
    TFreeGuard refusedGuard(tta2);
    EXPECT_FALSE(tta2->Loaded());
  }
}
