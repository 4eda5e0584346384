#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.APE.h"

namespace
{
// The layout before version 3.98: one header from the first byte.
Bytes OldMonkey(uint16_t AVersion, uint16_t ALevel, uint16_t AFlags, uint32_t AFrames, uint32_t AFinal,
    uint16_t AChannels = 2, uint32_t ARate = 44100)
{
  return "MAC " + LE16(AVersion) + LE16(ALevel) + LE16(AFlags) + LE16(AChannels) + LE32(ARate) + LE32(0) + LE32(0) +
         LE32(AFrames) + LE32(AFinal) + Bytes(64, 'a');
}

// The layout from version 3.98 on: a descriptor of ADescriptor bytes, then the header, of which
// AHeaderLength bytes are declared.
Bytes NewMonkey(uint16_t AVersion, uint32_t ADescriptor, uint32_t AHeaderLength, uint32_t ABlocksPerFrame,
    uint32_t AFinal, uint32_t AFrames, uint16_t ABits = 16, uint16_t AChannels = 2, uint32_t ARate = 44100)
{
  Bytes descriptor = "MAC " + LE16(AVersion) + LE16(0) + LE32(ADescriptor) + LE32(AHeaderLength);
  descriptor.resize(ADescriptor < 1024 ? ADescriptor : 52, 'd');
  return descriptor + LE16(2000) + LE16(0) + LE32(ABlocksPerFrame) + LE32(AFinal) + LE32(AFrames) + LE16(ABits) +
         LE16(AChannels) + LE32(ARate) + Bytes(64, 'a');
}

struct TExpected
{
  bool Loaded;
  int64_t Duration;
  int32_t Bits;
  const char* Codec;
};

void Check(const char* AName, const Bytes& AFile, const TExpected& AExpected)
{
  auto* ape = LoadContainer<TWUZTagsContainerAPE>(AFile);
  TFreeGuard guard(ape);
  ASSERT_EQ(AExpected.Loaded, ape->Loaded()) << AName;
  if (!AExpected.Loaded)
    return;
  EXPECT_EQ(AExpected.Duration, ape->StreamInfo().Duration) << AName;
  EXPECT_EQ(AExpected.Bits, ape->StreamInfo().BitDepth.ToInt32()) << AName;
  EXPECT_EQ(44100, ape->StreamInfo().SampleRate) << AName;
  EXPECT_EQ(2, ape->StreamInfo().Channels.ToInt32()) << AName;
  EXPECT_EQ(AExpected.Codec, U8(ape->StreamInfo().Codec)) << AName;
}
} // namespace

TEST(MonkeysAudio, OldLayoutFrameSizesAndDepths)
{
  // Blocks per frame by version and compression level; 10 frames, the last with 1,000 blocks.
  EXPECT_EQ(73728u, TWUZTagsContainerAPE::OldBlocksPerFrame(3850, 4000));
  EXPECT_EQ(9216u, TWUZTagsContainerAPE::OldBlocksPerFrame(3850, 3000));
  EXPECT_EQ(9216u, TWUZTagsContainerAPE::OldBlocksPerFrame(3790, 4000));
  EXPECT_EQ(73728u, TWUZTagsContainerAPE::OldBlocksPerFrame(3900, 1000));
  EXPECT_EQ(294912u, TWUZTagsContainerAPE::OldBlocksPerFrame(3960, 1000));
  // 9 × 73,728 + 1,000 = 664,552 samples.
  Check("3850 at 4000", OldMonkey(3850, 4000, 0, 10, 1000), {true, 15069, 16, "Monkey's Audio v3.850"});
  // 9 × 9,216 + 1,000 = 83,944 samples.
  Check("3850 at 3000", OldMonkey(3850, 3000, 0, 10, 1000), {true, 1903, 16, "Monkey's Audio v3.850"});
  Check("8-bit flag", OldMonkey(3850, 3000, 1 | 8, 10, 1000), {true, 1903, 8, "Monkey's Audio v3.850"});
  Check("24-bit flag", OldMonkey(3850, 3000, 8, 10, 1000), {true, 1903, 24, "Monkey's Audio v3.850"});
  Check("no frames", OldMonkey(3850, 3000, 0, 0, 1000), {false});
  Check("no channels", OldMonkey(3850, 3000, 0, 10, 1000, 0), {false});
  Check("no rate", OldMonkey(3850, 3000, 0, 10, 1000, 2, 0), {false});
  Check("short header", OldMonkey(3850, 3000, 0, 10, 1000).substr(0, 20), {false});
}

TEST(MonkeysAudio, NewLayoutDescriptorAndHeaderLengths)
{
  Check("3990", NewMonkey(3990, 52, 24, 73728, 1000, 10), {true, 15069, 16, "Monkey's Audio v3.990"});
  Check("descriptor of 56", NewMonkey(3990, 56, 24, 73728, 1000, 10), {true, 15069, 16, "Monkey's Audio v3.990"});
  Check("a longer header", NewMonkey(3980, 52, 200, 73728, 1000, 10), {true, 15069, 16, "Monkey's Audio v3.980"});
  Check("header of 20: no rate", NewMonkey(3990, 52, 20, 73728, 1000, 10), {false});
  Check("descriptor beyond the file", NewMonkey(3990, 0xFFFFFFFF, 24, 73728, 1000, 10), {false});
  Check("header length of all ones", NewMonkey(3990, 52, 0xFFFFFFFF, 73728, 1000, 10), {true, 15069, 16, "Monkey's Audio v3.990"});
  Check("cut inside the header", NewMonkey(3990, 52, 24, 73728, 1000, 10).substr(0, 60), {false});
  Check("not Monkey's Audio", "MAX " + NewMonkey(3990, 52, 24, 73728, 1000, 10).substr(4), {false});
}

TEST(MonkeysAudio, ATagHoldingTheDeclaredHeaderIsNotRewritten)
{
  // A damaged descriptor declares a length that puts the header inside the APEv2 tag at the end
  // (in an item's value, where the header's fields read as sound). Rewriting the tag would take
  // the header with it: the tag counts as damaged, and the save changes nothing.
  const Bytes header = LE16(2000) + LE16(0) + LE32(73728) + LE32(1000) + LE32(10) + LE16(16) + LE16(2) + LE32(44100);
  const Bytes tag = APEv2Tag({{"Comment", header}, {"Title", "old"}});
  Bytes descriptor = "MAC " + LE16(3990) + LE16(0) + LE32(uint32_t(52 + 10 + tag.find(header))) + LE32(24);
  descriptor.resize(52, 'd');
  const Bytes file = descriptor + Bytes(10, 'x') + tag;
  TFileTestFolder folder;
  const String name = folder / L"header-in-the-tag.ape";
  TFileTestFolder::WriteFile(name, FromBytes(file));
  {
    auto* ape = New<TWUZTagsContainerAPE>(name, nullptr);
    TFreeGuard guard(ape);
    ASSERT_TRUE(ape->Loaded());
    EXPECT_EQ(15069, ape->StreamInfo().Duration);
    ape->APEv2()->SetTitle(L"new");
    EXPECT_THROW(ape->Save(), EWUZError);
  }
  EXPECT_EQ(file, ToBytes(TFileTestFolder::ReadFile(name)));

  // A header declared past the end of the file (cut in its rate's last byte, which is 0, so it
  // still loads): tags added behind the file's end would be read as its bytes, so the save
  // changes nothing.
  const Bytes cut = NewMonkey(3990, 52, 24, 73728, 1000, 10).substr(0, 75);
  TFileTestFolder::WriteFile(name, FromBytes(cut));
  {
    auto* ape = New<TWUZTagsContainerAPE>(name, nullptr);
    TFreeGuard guard(ape);
    ASSERT_TRUE(ape->Loaded());
    ape->APEv2()->SetTitle(L"new");
    ExpectRaises<EWUZError>([&] { ape->Save(); }, L"The file ends inside the header of its format");
  }
  EXPECT_EQ(cut, ToBytes(TFileTestFolder::ReadFile(name)));
}
