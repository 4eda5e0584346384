#include "AudioFixtures.h"
#include "FileTestFolder.h"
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

namespace
{
const Bytes OFRPicture = Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(60, 'j');

// An APEv2 tag with its header in front of the items.
Bytes APEv2TagWithHeader(const Bytes& AItems, uint32_t ACount)
{
  auto frame = [&](uint32_t AFlags) {
    return "APETAGEX" + LE32(2000) + LE32(static_cast<uint32_t>(AItems.size() + 32)) + LE32(ACount) + LE32(AFlags) + Bytes(8, '\0');
  };
  return frame(0xA0000000u) + AItems + frame(0x80000000u);
}

Bytes TextItem(const Bytes& AKey, const Bytes& AValue)
{
  return LE32(static_cast<uint32_t>(AValue.size())) + LE32(0) + AKey + Bytes(1, '\0') + AValue;
}

// Saves a new title into every tag and the picture into the APEv2 tag, as a tag editor does;
// answers the library's error message, empty when the save went through.
String SaveTitleAndPicture(const String& AName)
{
  auto* ofr = New<TWUZTagsContainerOptimFROG>(AName, nullptr);
  TFreeGuard guard(ofr);
  EXPECT_TRUE(ofr->Loaded());
  for (int32_t i = 0; i < ofr->GetCount(); ++i)
    ofr->GetTagItem(i)->SetTitle(L"Saved title");
  TComPtr<IVYRDataContainer> art(DataContainer(OFRPicture));
  ofr->APEv2()->SetAlbumArt(art.Get());
  try
  {
    ofr->Save();
  }
  catch (const EWUZError& e)
  {
    return e.Message();
  }
  return String();
}
} // namespace

// A damaged file that is "OFR " followed at once by an APEv2 tag with its header: the 23 bytes
// read as the OptimFROG header are the tag header's. The tag's items, which end at its footer,
// are its tag, and the header stays as the read took it: the save keeps the file OptimFROG.
TEST(OptimFROG, TagHeaderInsideTheOptimFROGHeaderStays)
{
  const Bytes items = TextItem("Title", "ape") + TextItem("Artist", "someone");
  for (const Bytes& front : {Bytes(), ID3v2Title("front")})
  {
    SCOPED_TRACE(front.empty() ? "plain" : "behind an ID3v2 tag");
    const Bytes original = front + "OFR " + APEv2TagWithHeader(items, 2);
    const Bytes header = original.substr(front.size(), 4 + 32);
    {
      auto* ofr = LoadContainer<TWUZTagsContainerOptimFROG>(original);
      TFreeGuard guard(ofr);
      ASSERT_TRUE(ofr->Loaded());
      EXPECT_EQ("ape", U8(ofr->APEv2()->Title()));
      EXPECT_EQ(static_cast<int32_t>(items.size() + 32), ofr->APEv2()->TagSize()) << "the tag header is the OptimFROG header's";
    }
    TFileTestFolder folder;
    const String name = folder / L"damaged.ofr";
    TFileTestFolder::WriteFile(name, FromBytes(original));
    EXPECT_EQ(L"", SaveTitleAndPicture(name));

    const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
    auto* again = New<TWUZTagsContainerOptimFROG>(name, nullptr);
    TFreeGuard againGuard(again);
    ASSERT_TRUE(again->Loaded()) << "the saved file is still OptimFROG";
    const int64_t at = again->ID3v2()->TagSize();
    EXPECT_EQ(header, saved.substr(static_cast<size_t>(at), header.size()));
    EXPECT_EQ("Saved title", U8(again->APEv2()->Title()));
    EXPECT_EQ("Saved title", U8(again->ID3v2()->Title()));
    EXPECT_EQ(OFRPicture, ContainerBytes(again->APEv2()->AlbumArt()));
    EXPECT_EQ("someone", U8(again->APEv2()->Artist()));
  }
}

// A footer whose items end at it but begin inside the OptimFROG header is damaged: the tag is
// not read, and the save refuses before anything changes (cutting the tag would cut the header).
TEST(OptimFROG, TagReachingIntoTheHeaderRefusesTheSave)
{
  // The items begin at offset 10: the header's sample type and channel byte are the item's flags
  // (0), its sample rate the flags' high bytes and "Ti".
  const Bytes items = TextItem("Title", "ape");
  const Bytes original = "OFR " + LE32(15) + Bytes(2, '\0') + items + "APETAGEX" + LE32(2000) +
                         LE32(static_cast<uint32_t>(items.size() + 32)) + LE32(1) + LE32(0) + Bytes(8, '\0');
  {
    auto* ofr = LoadContainer<TWUZTagsContainerOptimFROG>(original);
    TFreeGuard guard(ofr);
    ASSERT_TRUE(ofr->Loaded());
    EXPECT_EQ(0, ofr->APEv2()->TagSize());
    EXPECT_EQ(L"", ofr->APEv2()->Title());
  }
  TFileTestFolder folder;
  const String name = folder / L"damaged.ofr";
  TFileTestFolder::WriteFile(name, FromBytes(original));
  EXPECT_EQ(L"The APEv2 tag at the end of the file is damaged", SaveTitleAndPicture(name));
  EXPECT_EQ(original, ToBytes(TFileTestFolder::ReadFile(name)));
}

// An ID3v1 record that would begin inside the OptimFROG header is no record: its bytes stay the
// header's, and the new record goes behind them.
TEST(OptimFROG, ID3v1RecordInsideTheHeaderIsNone)
{
  // The record begins at offset 16, where the sample rate is: "TAG" and the title's first byte.
  const Bytes original = "OFR " + LE32(15) + LE32(88200) + LE16(0) + Bytes{3, 1} + ID3v1Title("old");
  int32_t rate = 0;
  {
    auto* ofr = LoadContainer<TWUZTagsContainerOptimFROG>(original);
    TFreeGuard guard(ofr);
    ASSERT_TRUE(ofr->Loaded());
    EXPECT_EQ(0, ofr->ID3v1()->TagSize());
    EXPECT_EQ(L"", ofr->ID3v1()->Title());
    rate = ofr->StreamInfo().SampleRate;
  }
  TFileTestFolder folder;
  const String name = folder / L"damaged.ofr";
  TFileTestFolder::WriteFile(name, FromBytes(original));
  EXPECT_EQ(L"", SaveTitleAndPicture(name));

  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  auto* again = New<TWUZTagsContainerOptimFROG>(name, nullptr);
  TFreeGuard againGuard(again);
  ASSERT_TRUE(again->Loaded());
  EXPECT_EQ(original, saved.substr(static_cast<size_t>(again->ID3v2()->TagSize()), original.size()));
  EXPECT_EQ(rate, again->StreamInfo().SampleRate);
  EXPECT_EQ("Saved title", U8(again->ID3v1()->Title()));
  EXPECT_EQ("Saved title", U8(again->APEv2()->Title()));
}
