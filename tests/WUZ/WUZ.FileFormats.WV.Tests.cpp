/*
 * Builds WavPack files in memory as byte strings, from the inside out: sub-blocks are joined into
 * a body, the body goes behind a block header, and blocks are joined into a file. The first two
 * tests pass such files through one helper that loads a container and copies out its stream facts,
 * then compare these with values worked out by hand. The third compares the two container classes
 * on a RIFF-headered file and lets the tags manager choose between them. The last works on files
 * from disk, saves new tags and checks that the audio in front of the tag is unchanged. Durations
 * are in milliseconds throughout.
 */
#include "AudioFixtures.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.WV.h"

#include <vector>

namespace
{
// 16-bit stereo at 44,100 Hz (rate index 9).
constexpr uint32_t Stereo16At44100 = (9u << 23) | 1;
// As a block's total this means the length is not known, so the reader has to add up the samples
// of the blocks: three blocks of 22,050 at 44,100 Hz give 1500 ms.
constexpr uint32_t Unknown = 0xFFFFFFFFu;

// A sub-block: the id byte (with the large-size bit when asked) and its size in words, then the
// data padded to even.
Bytes SubBlock(uint8_t AID, Bytes AData, bool ALarge = false)
{
  // Sizes are counted in 16-bit words, so an odd length could not be written. The pad is counted
  // as data: three bytes become four, stored as 2 words.
  if (AData.size() % 2)
    AData += '\0';
  const uint32_t words = static_cast<uint32_t>(AData.size() / 2);
  Bytes head(1, static_cast<char>(AID | (ALarge ? 0x80 : 0)));
  // Only the low byte goes here. Data above 510 bytes needs ALarge, or the upper part of the count
  // is lost: 600 bytes are 300 words, stored as 2C 01 00.
  head += static_cast<char>(words);
  if (ALarge)
    head += Bytes{static_cast<char>(words >> 8), static_cast<char>(words >> 16)};
  return head + AData;
}

// 40 data bytes behind a two-byte head, 42 in all. A block with this default body is 74 bytes long
// and carries the size 66.
const Bytes Audio = SubBlock(0x0A, Bytes(40, 'a'));

// A block header and its sub-blocks; the block size is the true one unless given.
Bytes Block(uint32_t AFlags, uint32_t ATotal, uint32_t ASamples, const Bytes& ABody = Audio, int64_t ABlockSize = -1)
{
  // The size field leaves out the first eight bytes (the mark and the field itself), so 24 of the
  // 32 header bytes count. Any negative argument asks for the true size, which keeps 0 free as a
  // deliberately false one.
  const uint32_t size = ABlockSize < 0 ? static_cast<uint32_t>(24 + ABody.size()) : static_cast<uint32_t>(ABlockSize);
  // The block index and the checksum are 0 in every block, also in files of several blocks, so
  // these tests depend on a reader that accepts that.
  return "wvpk" + LE32(size) + LE16(0x410) + Bytes(2, '\0') + LE32(ATotal) + LE32(0) + LE32(ASamples) +
         LE32(AFlags) + LE32(0) + ABody;
}

// "RIFF"/"WAVE" with an "fmt " chunk and a "data" chunk of the given length (its bytes absent
// unless AData).
Bytes RiffHeader(uint16_t ATag, uint16_t AChannels, uint32_t ARate, uint16_t ABits, uint32_t ADataSize, const Bytes& AData = "")
{
  const uint16_t align = static_cast<uint16_t>(AChannels * ABits / 8);
  const Bytes fmt = "fmt " + LE32(16) + LE16(ATag) + LE16(AChannels) + LE32(ARate) + LE32(ARate * align) + LE16(align) + LE16(ABits);
  // The RIFF size covers "WAVE", the 24-byte format chunk, the 8-byte data head and the declared
  // data length, even when the data itself is left out.
  return "RIFF" + LE32(static_cast<uint32_t>(4 + fmt.size() + 8 + ADataSize)) + "WAVE" + fmt + "data" + LE32(ADataSize) + AData;
}

struct TInfo
{
  bool Loaded;
  int32_t SampleRate, Channels, Bits, Duration;
  bool Float;
  Bytes Codec;
};

// The values are copied out before the guard frees the container, so the result stays valid after
// the return. A file that was refused still gives a record, with Loaded false.
TInfo Read(const Bytes& AData)
{
  auto* wv = LoadContainer<TWUZTagsContainerWavePack4>(AData);
  TFreeGuard guard(wv);
  const TJOVStreamInfo& s = wv->StreamInfo();
  return {wv->Loaded(), s.SampleRate, s.Channels.ToInt32(), s.BitDepth.ToInt32(), s.Duration, s.BitDepth.IsFloat(), U8(s.Codec)};
}
} // namespace

// In the flags, the low two bits are the bytes per sample less one, 4 is mono and 8 is hybrid, so
// 8 | 4 | 2 is hybrid mono with 24 bits. With rate index 0 the channels and bits are expected as 0
// too, and a rate sub-block brings back the rate alone.
TEST(WavPackHeader, StreamInformationFromTheBlocks)
{
  // The declared data length would give about 5208 ms at four bytes a sample. The expected 1000 ms
  // therefore has to come from the block's own total of 48,000 samples.
  const Bytes riff = SubBlock(0x21, RiffHeader(3, 1, 48000, 32, 1000000));
  const Bytes rate27 = SubBlock(0x27, Bytes("\x22\x56\x00", 3)); // 22,050 in three bytes and a pad
  struct TCase
  {
    const char* Name;
    Bytes File;
    TInfo Expected;
  } cases[] = {
      {"lossless", Block(Stereo16At44100, 44100, 44100), {true, 44100, 2, 16, 1000, false, "WavPack (Lossless)"}},
      {"hybrid, mono, 24-bit", Block((9u << 23) | 8 | 4 | 2, 22050, 22050),
          {true, 44100, 1, 24, 500, false, "WavPack (Hybrid Lossy)"}},
      {"unknown total over three blocks",
          Block(Stereo16At44100, Unknown, 22050) + Block(Stereo16At44100, Unknown, 22050) + Block(Stereo16At44100, Unknown, 22050),
          {true, 44100, 2, 16, 1500, false, "WavPack (Lossless)"}},
      {"rate index 0: nothing from the header", Block(1, 1000, 1000), {true, 0, 0, 0, 0, false, "WavPack (Lossless)"}},
      {"rate index 0, rate sub-block", Block(1, 22050, 22050, rate27 + Audio), {true, 22050, 0, 0, 1000, false, "WavPack (Lossless)"}},
      {"index 15 and an embedded RIFF header behind a large sub-block",
          Block(15u << 23, 48000, 48000, SubBlock(0x02, Bytes(600, 'd'), true) + riff + Audio),
          {true, 48000, 1, 32, 1000, true, "WavPack (Lossless)"}},
      {"a search past a leading junk", Bytes(4000, 'j') + Block(Stereo16At44100, 44100, 44100),
          {true, 44100, 2, 16, 1000, false, "WavPack (Lossless)"}},
      {"DSD", Block(Stereo16At44100, 44100, 44100, SubBlock(0x0E, Bytes(8, 'd'))), {false, 0, 0, 0, 0, false, ""}},
      {"no block near the start", Bytes(9000, 'j') + Block(Stereo16At44100, 44100, 44100), {false, 0, 0, 0, 0, false, ""}},
  };
  for (const TCase& c : cases)
  {
    const TInfo got = Read(c.File);
    EXPECT_EQ(c.Expected.Loaded, got.Loaded) << c.Name;
    // For a refused file only Loaded is compared; the zeros and empty codec in those rows are
    // placeholders.
    if (!got.Loaded)
      continue;
    EXPECT_EQ(c.Expected.SampleRate, got.SampleRate) << c.Name;
    EXPECT_EQ(c.Expected.Channels, got.Channels) << c.Name;
    EXPECT_EQ(c.Expected.Bits, got.Bits) << c.Name;
    EXPECT_EQ(c.Expected.Float, got.Float) << c.Name;
    EXPECT_EQ(c.Expected.Duration, got.Duration) << c.Name;
    EXPECT_EQ(c.Expected.Codec, got.Codec) << c.Name;
  }
}

TEST(WavPackHeader, DamagedBlocksEndTheWalks)
{
  // Each file must load without hanging or reading beyond itself.
  struct TCase
  {
    const char* Name;
    Bytes File;
    int32_t Duration;
  } cases[] = {
      // A size below the header's own bytes would send the count back to the same header.
      {"first block size below 24", Block(Stereo16At44100, Unknown, 22050, Audio, 16) + Block(Stereo16At44100, Unknown, 22050), 500},
      {"second block size 0", Block(Stereo16At44100, Unknown, 22050) + Block(Stereo16At44100, Unknown, 22050, Audio, 0), 1000},
      {"block size 24", Block(Stereo16At44100, Unknown, 22050, Audio, 24) + Block(Stereo16At44100, Unknown, 22050), 500},
      {"truncated second header", Block(Stereo16At44100, Unknown, 22050) + Bytes("wvpk\x10", 5), 500},
      {"block size far past the end", Block(Stereo16At44100, Unknown, 22050, Audio, 0x7FFFFFFF), 500},
  };
  // Each block counted adds 500 ms, so the duration tells where the walk stopped. A second block
  // of size 0 still counts, as its header is whole, and gives 1000. With size 24 the next header
  // is looked for at offset 32, where the audio sub-block lies, so the walk ends at 500.
  for (const TCase& c : cases)
  {
    const TInfo got = Read(c.File);
    EXPECT_TRUE(got.Loaded) << c.Name;
    EXPECT_EQ(c.Duration, got.Duration) << c.Name;
  }

  // Sub-blocks whose sizes run past the block or the file: the walk ends, the header's facts stay.
  const Bytes hostile[] = {
      Block(Stereo16At44100, 44100, 44100, Bytes("\xA1\xFF\xFF\xFF", 4) + Bytes(10, 'r')),
      Block(Stereo16At44100, 44100, 44100, Bytes("\x21\xFF", 2) + Bytes(10, 'r')),
      Block(Stereo16At44100, 44100, 44100, Bytes("\xA1\x01", 2)),
      Block(Stereo16At44100, 44100, 44100, SubBlock(0x21, "RIFF" + LE32(0xFFFFFFFF) + "WAVEfmt " + LE32(0xFFFFFFF0))),
      Block(Stereo16At44100, 44100, 44100, SubBlock(0x27, Bytes("\xFF\xFF\xFF\xFF", 4))),
  };
  // The header gives a known total and a valid rate index, so all three facts are settled without
  // the sub-blocks. The last file's rate sub-block of all ones must not replace 44,100.
  for (const Bytes& file : hostile)
  {
    const TInfo got = Read(file);
    EXPECT_TRUE(got.Loaded);
    EXPECT_EQ(44100, got.SampleRate);
    EXPECT_EQ(2, got.Channels);
    EXPECT_EQ(1000, got.Duration);
  }
}

TEST(WavPackHeader, RiffHeaderedFilesAreTakenOnlyByExtension)
{
  // 17,640 bytes at 4 bytes per stereo sample are 4410 samples, which is the 100 ms expected
  // below.
  const Bytes oldFile = RiffHeader(1, 2, 44100, 16, 17640, Bytes(17640, 's'));
  auto* wv4 = LoadContainer<TWUZTagsContainerWavePack4>(oldFile);
  TFreeGuard wv4Guard(wv4);
  EXPECT_FALSE(wv4->Loaded());
  auto* wv = LoadContainer<TWUZTagsContainerWavePack>(oldFile);
  TFreeGuard wvGuard(wv);
  ASSERT_TRUE(wv->Loaded());
  EXPECT_EQ(44100, wv->StreamInfo().SampleRate);
  EXPECT_EQ(100, wv->StreamInfo().Duration);
  // Ordinary WAVE files begin with the same RIFF header, so a class that accepts it could claim
  // them in a search by content.
  EXPECT_FALSE(TWUZTagsContainerWavePack::Attributes().Contains(tcaCanCheckByContent));
  EXPECT_TRUE(TWUZTagsContainerWavePack4::Attributes().Contains(tcaCanCheckByContent));

  // The manager: the ".wv" extension tries the RIFF-capable class first; the content search
  // (another extension) can only use the block header.
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"old.wv", FromBytes(oldFile));
  TFileTestFolder::WriteFile(folder / L"new.dat", FromBytes(Block(Stereo16At44100, 44100, 44100)));
  struct TCase
  {
    const wchar_t* Name;
    const char* Class;
  } cases[] = {{L"old.wv", "TWUZTagsContainerWavePack"}, {L"new.dat", "TWUZTagsContainerWavePack4"}};
  for (const TCase& c : cases)
  {
    // Starts as null so that a failed search is compared as an empty class name and reported, not
    // read through a stray pointer.
    TWUZTagsContainer* found = nullptr;
    TagsManager()->Find(folder / c.Name, found, nullptr);
    TFreeGuard foundGuard(found);
    EXPECT_EQ(Bytes(c.Class), found ? U8(found->ClassName()) : "") << U8(c.Name);
  }
}

TEST(WavPackFiles, ReadsAndSavesTheEncodersFiles)
{
  struct TCase
  {
    const wchar_t* Name;
    const char* Codec;
    const char* Title;
  } cases[] = {
      {L"wavpack-lossless.wv", "WavPack (Lossless)", "WavPack Title"},
      {L"wavpack-hybrid.wv", "WavPack (Hybrid Lossy)", "Hybrid Title"},
  };
  for (const TCase& c : cases)
  {
    TFileTestFolder folder;
    const String name = folder / c.Name;
    const Bytes original = ToBytes(TFileTestFolder::ReadFile(WUZTestFile(c.Name)));
    // The test saves into this copy, which leaves the shared test file unchanged for later runs.
    TFileTestFolder::WriteFile(name, FromBytes(original));
    auto* wv = New<TWUZTagsContainerWavePack>(name, nullptr);
    TFreeGuard guard(wv);
    ASSERT_TRUE(wv->Loaded()) << U8(c.Name);
    EXPECT_EQ(c.Codec, U8(wv->StreamInfo().Codec));
    EXPECT_EQ(44100, wv->StreamInfo().SampleRate);
    EXPECT_EQ(2, wv->StreamInfo().Channels.ToInt32());
    EXPECT_EQ(16, wv->StreamInfo().BitDepth.ToInt32());
    EXPECT_EQ(100, wv->StreamInfo().Duration);
    EXPECT_EQ(c.Title, U8(wv->APEv2()->Title()));
    // wavpack writes the tag with a header in front of its items.
    const size_t audioSize = original.find("APETAGEX");
    // Has to stop the test here: with npos, substr would take the whole file and the comparison
    // after the save would include the tags.
    ASSERT_NE(Bytes::npos, audioSize);

    wv->APEv2()->SetTitle(L"Saved");
    wv->APEv2()->SetArtist(L"X;Y");
    wv->Save();
    const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
    EXPECT_EQ(original.substr(0, audioSize), saved.substr(0, audioSize)) << "the blocks stay as they were";
    // A new container reads the file again, so the values checked below come from disk and not
    // from the fields set on the first one.
    auto* again = New<TWUZTagsContainerWavePack>(name, nullptr);
    TFreeGuard againGuard(again);
    ASSERT_TRUE(again->Loaded());
    EXPECT_EQ("Saved", U8(again->APEv2()->Title()));
    EXPECT_EQ("X;Y", U8(again->APEv2()->Artist()));
    EXPECT_EQ(100, again->StreamInfo().Duration);
  }
}
