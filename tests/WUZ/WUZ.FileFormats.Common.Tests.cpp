/*
 * Builds small tagged audio files in memory and checks the behaviour the container classes share:
 * reading tags around the audio, saving them back, finding the right class and undoing a failed
 * save. Containers load either from bytes through LoadContainer or from a file in a temporary
 * folder that must be written first. The save tests change the tag items, write, then look at the
 * raw bytes or load the result again. For the failure test, a stream with a size limit and a
 * subclass that opens up the writer stand in for a full disk.
 */
#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.APE.h"
#include "WUZ.FileFormats.MPC.h"
#include "WUZ.FileFormats.OFR.h"
#include "WUZ.FileFormats.TAK.h"
#include "WUZ.FileFormats.TTA.h"
#include "WUZ.FileFormats.WV.h"

namespace
{
// A disk that fills up: the stream cannot grow beyond its limit (the write error).
class TFullDiskStream : public TMemoryStream
{
public:
  // ALimit is the largest size in bytes the stream may reach; a size equal to the limit is still
  // allowed.
  explicit TFullDiskStream(int64_t ALimit) : FLimit(ALimit) {}
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    // The check comes before the inherited call, so a refused write stores nothing, not even the
    // part that would have fitted.
    if (Position() + ACount > FLimit)
      throw EWriteError(L"Stream write error");
    return TMemoryStream::Write(ABuffer, ACount);
  }
  void SetSize(int64_t ANewSize) override
  {
    // Growing by SetSize must hit the same limit as Write, or a writer could reserve room on a
    // full disk. Shrinking to a size within the limit passes, which an undo needs to cut the file
    // back.
    if (ANewSize > FLimit)
      throw EWriteError(L"Stream write error");
    TMemoryStream::SetSize(ANewSize);
  }

private:
  int64_t FLimit;
};

// The writer reached directly, with any stream.
class TWritableAPE : public TWUZTagsContainerAPE
{
public:
  using TWUZTagsContainerAPE::TWUZTagsContainerAPE;
  // DataWrite is called directly, so the test picks the stream and no file on disk is involved.
  bool Write(TStream* AStream) { return DataWrite(AStream); }
};

// A TTA stream of one second: the header and 1,000 bytes of audio.
const Bytes TTAHeader = "TTA1" + LE16(1) + LE16(2) + LE16(16) + LE32(44100) + LE32(44100) + LE32(0);
const Bytes TTAAudio = Bytes(1000, 'a');
} // namespace

TEST(CommonContainer, ReadsTheThreeTagsAroundTheHeader)
{
  const Bytes id3v2 = ID3v2Title("front");
  // The length of 3 is given because the artist holds a zero byte between its two values; a plain
  // literal would end at "A". The merged info shows the pair as "A;B".
  const Bytes ape = APEv2Tag({{"Title", "ape"}, {"Artist", Bytes("A\0B", 3)}, {"Album", "x"}});
  const Bytes id3v1 = ID3v1Title("back");
  auto* tta = LoadContainer<TWUZTagsContainerTTA>(id3v2 + TTAHeader + TTAAudio + ape + id3v1);
  TFreeGuard guard(tta);
  ASSERT_TRUE(tta->Loaded());
  EXPECT_EQ("front", U8(tta->ID3v2()->Title()));
  EXPECT_EQ("ape", U8(tta->APEv2()->Title()));
  EXPECT_EQ("back", U8(tta->ID3v1()->Title()));
  EXPECT_EQ(static_cast<int64_t>(id3v2.size() + ape.size() + id3v1.size()), tta->GetTagsSize());
  // Size counts the audio without its tags: the 22 header bytes and 1,000 bytes of audio, 1,022 in
  // all.
  EXPECT_EQ(static_cast<int64_t>(TTAHeader.size() + TTAAudio.size()), tta->StreamInfo().Size);
  EXPECT_EQ(1000, tta->StreamInfo().Duration);
  // 1,022 × 8 bits in 1,000 ms are 8.176 kbit/s, which is given as 8.
  EXPECT_EQ(8, tta->StreamInfo().Bitrate) << "1,022 bytes in one second";

  // The ID3v2 tag and the APEv2 tag hold Unicode texts and decide before the ID3v1 record.
  TJOVFileInfo* merged = tta->GetMergedInfo();
  TFreeGuard mergedGuard(merged);
  EXPECT_EQ("front", U8(merged->Title()));
  EXPECT_EQ("A;B", U8(merged->Artist()));
  EXPECT_EQ("x", U8(merged->Album()));
}

TEST(CommonContainer, SaveWritesEachTagAndKeepsTheAudio)
{
  TFileTestFolder folder;
  const String name = folder / L"tagged.ape";
  const Bytes audio = "MAC " + LE16(3850) + LE16(3000) + LE16(0) + LE16(2) + LE32(44100) + LE32(0) + LE32(0) + LE32(10) +
                      LE32(1000) + Bytes(3000, 'm');
  TFileTestFolder::WriteFile(name, FromBytes(ID3v2Title("old") + audio + APEv2Tag({{"Title", "old"}}) + ID3v1Title("old")));
  {
    auto* ape = New<TWUZTagsContainerAPE>(name, nullptr);
    TFreeGuard guard(ape);
    ASSERT_TRUE(ape->Loaded());
    for (int32_t i = 0; i < ape->GetCount(); ++i)
      ape->GetTagItem(i)->SetTitle(L"A title long enough to outgrow the old ID3v2 tag's room");
    // The ID3v1 item got the new title in the loop as well; the flag must still win and remove the
    // record.
    ape->ID3v1()->SetDeleteTagOnSave(true);
    ape->Save();
  }
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  // The new ID3v2 tag has a size the test does not presume, so the audio is located by its
  // signature.
  const size_t at = saved.find("MAC ");
  ASSERT_NE(Bytes::npos, at);
  EXPECT_EQ("ID3", saved.substr(0, 3));
  EXPECT_EQ(audio, saved.substr(at, audio.size())) << "the audio stays whole behind the new ID3v2 tag";
  // An ID3v1 record fills the last 128 bytes of a file and starts with "TAG", so its absence is
  // checked at exactly that place.
  EXPECT_NE("TAG", saved.substr(saved.size() - 128, 3)) << "the ID3v1 record was deleted";
  // With the ID3v1 record gone, the 32-byte APEv2 footer must be the last thing in the file.
  EXPECT_EQ("APETAGEX", saved.substr(saved.size() - 32, 8));

  auto* again = New<TWUZTagsContainerAPE>(name, nullptr);
  TFreeGuard againGuard(again);
  ASSERT_TRUE(again->Loaded());
  EXPECT_EQ("A title long enough to outgrow the old ID3v2 tag's room", U8(again->ID3v2()->Title()));
  EXPECT_EQ("A title long enough to outgrow the old ID3v2 tag's room", U8(again->APEv2()->Title()));
  EXPECT_EQ(0, again->ID3v1()->TagSize());
  EXPECT_EQ(1903, again->StreamInfo().Duration) << "9 × 9,216 + 1,000 samples";
}

TEST(CommonContainer, ManagerFindsEachFormatByExtensionAndContent)
{
  TFileTestFolder folder;
  // The size field counts what follows it: 24 remaining header bytes and the 4 bytes of data at
  // the end.
  const Bytes wavpack = "wvpk" + LE32(24 + 4) + LE16(0x410) + Bytes(2, '\0') + LE32(44100) + LE32(0) + LE32(44100) +
                        LE32((9u << 23) | 1) + LE32(0) + Bytes("\x0A\x01xx", 4);
  const Bytes musepack = Bytes("MP+\x07", 4) + LE32(10) + LE32(0) + Bytes(8, '\0') + LE32(0) + Bytes(100, 'm');
  const Bytes tak = "tBaK" + Bytes("\x01\x0A\0\0", 4) + Bytes{0, 0} + LE32(11025) + Bytes("\x40\x4D\x09\x0A", 4) +
                    Bytes(4, '\0') + Bytes(100, 't');
  struct TCase
  {
    const wchar_t* Ext;
    Bytes File;
    const char* Class;
  } cases[] = {
      {L"ape", "MAC " + LE16(3850) + LE16(3000) + LE16(0) + LE16(2) + LE32(44100) + LE32(0) + LE32(0) + LE32(10) +
                   LE32(1000) + Bytes(100, 'm'),
          "TWUZTagsContainerAPE"},
      {L"ofr", "OFR " + LE32(15) + LE32(88200) + LE16(0) + Bytes{3, 1} + LE32(44100) + LE16(0) + Bytes(1, 32) + Bytes(100, 'o'),
          "TWUZTagsContainerOptimFROG"},
      {L"tta", TTAHeader + TTAAudio, "TWUZTagsContainerTTA"},
      {L"wv", wavpack, "TWUZTagsContainerWavePack"},
      {L"mpc", musepack, "TWUZTagsContainerMusePack"},
      {L"tak", tak, "TWUZTagsContainerTAK"},
  };
  for (const TCase& c : cases)
  {
    // Each file is stored twice, under its own extension and as "dat", so that the second lookup
    // has to go by the content.
    for (const wchar_t* ext : {c.Ext, L"dat"})
    {
      const String name = folder / (String(c.Ext) + L"-file." + ext);
      TFileTestFolder::WriteFile(name, FromBytes(c.File));
      TWUZTagsContainer* found = nullptr;
      TagsManager()->Find(name, found, nullptr);
      TFreeGuard guard(found);
      // The content search takes a WavPack file by its block header only.
      const Bytes expected = String(ext) == L"dat" && String(c.Ext) == L"wv" ? "TWUZTagsContainerWavePack4" : c.Class;
      // A format that is not found yields an empty name, so the comparison fails with the file
      // name instead of reading a null container.
      EXPECT_EQ(expected, found ? U8(found->ClassName()) : "") << U8(name);
    }
  }
}

TEST(CommonContainer, FailedSaveStepsAreUndone)
{
  // Every tag grows; wherever the disk runs full, the file comes back as it was.
  const Bytes original = ID3v2Title("old") + "MAC " + LE16(3850) + LE16(3000) + LE16(0) + LE16(2) + LE32(44100) + LE32(0) +
                         LE32(0) + LE32(10) + LE32(1000) + Bytes(3000, 'm') + APEv2Tag({{"Title", "old"}}) + ID3v1Title("old");
  auto* ape = LoadContainer<TWritableAPE>(original);
  TFreeGuard guard(ape);
  ASSERT_TRUE(ape->Loaded());
  for (int32_t i = 0; i < ape->GetCount(); ++i)
    ape->GetTagItem(i)->SetTitle(String(40, L't'));
  ape->APEv2()->SetComment(String(300, L'c'));

  // A first run without a real limit gives the size of the finished file, from which the range of
  // limits below is taken.
  auto* unlimited = New<TFullDiskStream>(INT64_MAX);
  TFreeGuard unlimitedGuard(unlimited);
  unlimited->WriteBuffer(original.data(), static_cast<int64_t>(original.size()));
  ASSERT_TRUE(ape->Write(unlimited));
  const int64_t savedSize = unlimited->Size();
  ASSERT_GT(savedSize, static_cast<int64_t>(original.size()));

  int32_t failures = 0;
  // The limits start at the original size, so that the file itself fits on the disk. They run
  // 4,096 bytes past the saved size in case a save needs more room on the way than its result has.
  // The step of 97 puts the failures at many different points of the write.
  for (int64_t limit = static_cast<int64_t>(original.size()); limit < savedSize + 4096; limit += 97)
  {
    auto* disk = New<TFullDiskStream>(limit);
    TFreeGuard diskGuard(disk);
    disk->WriteBuffer(original.data(), static_cast<int64_t>(original.size()));
    try
    {
      ape->Write(disk);
      // The disk was large enough and the save went through, so there is nothing to undo.
      continue;
    }
    catch (const EWriteError&)
    {
      ++failures;
    }
    // The comparison covers the size as well as the content, so bytes left over behind the old end
    // count as a failure too.
    const Bytes after(static_cast<const char*>(disk->Memory()), static_cast<size_t>(disk->Size()));
    EXPECT_EQ(original, after) << "disk full at " << limit;
  }
  // Without a single failed write the loop would have compared nothing and still passed.
  EXPECT_GT(failures, 0);
}
