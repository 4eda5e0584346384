#include "AudioFixtures.h"
#include "WUZ.FileFormats.OFR.h"

namespace
{
Bytes OptimFROG(uint32_t ALow, uint16_t AHigh, uint8_t AType, uint8_t AConfig, int32_t ARate, uint8_t AMode)
{
  return "OFR " + LE32(15) + LE32(ALow) + LE16(AHigh) + Bytes{static_cast<char>(AType), static_cast<char>(AConfig)} +
         LE32(static_cast<uint32_t>(ARate)) + LE16(0x4A) + Bytes(1, static_cast<char>(AMode)) + Bytes(100, 'a');
}
} // namespace

TEST(OptimFROG, HeaderFields)
{
  struct TCase
  {
    const char* Name;
    Bytes File;
    bool Loaded;
    int32_t Channels, Bits;
    bool Float;
    int32_t Duration;
    const char* Codec;
  } cases[] = {
      // 88,200 samples of both channels: 44,100 per channel.
      {"stereo, best", OptimFROG(88200, 0, 3, 1, 44100, 32), true, 2, 16, false, 1000, "OptimFROG (best)"},
      {"mono 8-bit, fast", OptimFROG(44100, 0, 0, 0, 44100, 0), true, 1, 8, false, 1000, "OptimFROG (fast)"},
      {"float, maximal", OptimFROG(88200, 0, 9, 1, 44100, 80), true, 2, 32, true, 1000, "OptimFROG (maximal)"},
      {"unnamed mode", OptimFROG(88200, 0, 5, 1, 44100, 96), true, 2, 24, false, 1000, "OptimFROG (12)"},
      // Each half is shifted on its own: (2 >> 1) × 2^32 + (0x80000000 >> 1) samples.
      {"high half", OptimFROG(0x80000000u, 2, 6, 1, 1000000, 8), true, 2, 32, false, 5368709, "OptimFROG (normal)"},
      {"no rate", OptimFROG(88200, 0, 3, 1, 0, 32), false},
      {"negative rate", OptimFROG(88200, 0, 3, 1, -44100, 32), false},
      {"sample type 11", OptimFROG(88200, 0, 11, 1, 44100, 32), false},
      {"channel configuration 2", OptimFROG(88200, 0, 3, 2, 44100, 32), false},
      {"22 bytes", OptimFROG(88200, 0, 3, 1, 44100, 32).substr(0, 22), false},
  };
  for (const TCase& c : cases)
  {
    auto* ofr = LoadContainer<TWUZTagsContainerOptimFROG>(c.File);
    TFreeGuard guard(ofr);
    ASSERT_EQ(c.Loaded, ofr->Loaded()) << c.Name;
    if (!c.Loaded)
      continue;
    const TJOVStreamInfo& s = ofr->StreamInfo();
    EXPECT_EQ(c.Channels, s.Channels.ToInt32()) << c.Name;
    EXPECT_EQ(c.Bits, s.BitDepth.ToInt32()) << c.Name;
    EXPECT_EQ(c.Float, s.BitDepth.IsFloat()) << c.Name;
    EXPECT_EQ(c.Duration, s.Duration) << c.Name;
    EXPECT_EQ(c.Codec, U8(s.Codec)) << c.Name;
  }
}
