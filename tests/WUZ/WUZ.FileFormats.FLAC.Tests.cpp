/*
 * Checks how FLAC metadata is read and how a save rebuilds it. Small builders stack up to whole
 * files: length-prefixed texts form comment lists, these become blocks, and Flac joins the blocks
 * with audio. The bytes go to a container through a stream or a file, and after a save ParseBlocks
 * and Fields take the result apart without help from the container. The container reads at
 * construction, so a file has to be written before it is opened. Tests that save sample files
 * first copy them to a temporary folder. The saved order expected throughout is STREAMINFO, the
 * other blocks, comments, picture, padding.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ByteStreams.h"
#include "FailingWrites.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.FLAC.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

String TestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

// Vorbis comments store a text as a 32-bit little-endian length followed by its bytes, without a
// closing zero: "v" becomes 01 00 00 00 76.
Bytes Text(const Bytes& AText)
{
  return LE32(static_cast<uint32_t>(AText.size())) + AText;
}

// A negative ACount writes the real number of fields; another value is written as it is, so that a
// list can claim more than it holds. The parameter has 64 bits because 0xFFFFFFFF would be -1 in
// 32 and would count as "not given".
Bytes CommentList(const Bytes& AVendor, const std::vector<Bytes>& AFields, int64_t ACount = -1)
{
  Bytes r = Text(AVendor) + LE32(static_cast<uint32_t>(ACount < 0 ? AFields.size() : ACount));
  for (const Bytes& field : AFields)
    r += Text(field);
  return r;
}

// One byte holds the type in its low seven bits and the last-block flag in the top bit; the size
// follows as 24 bits, big-endian. Header(2, 5000) gives 02 00 13 88. ASize is not tied to a body,
// so damaged files can declare more than they contain.
Bytes Header(uint8_t AType, size_t ASize, bool ALast = false)
{
  return Bytes{static_cast<char>(AType | (ALast ? 0x80 : 0)), static_cast<char>(ASize >> 16),
      static_cast<char>(ASize >> 8), static_cast<char>(ASize)};
}

Bytes Block(uint8_t AType, const Bytes& ABody, bool ALast = false)
{
  return Header(AType, ABody.size(), ALast) + ABody;
}

// 44,100 Hz, 2 channels, 16 bits, 441,000 samples.
Bytes StreamInfoBody()
{
  // The 8 bytes in the middle pack four values: 20 bits of sample rate (0x0AC44 = 44,100), 3 bits
  // of channels less one (1), 5 bits of depth less one (15) and 36 bits of sample count (0x6BAA8 =
  // 441,000). With 10 bytes before and 16 behind, the body has the 34 bytes the format demands.
  return Bytes(10, '\x10') + Bytes("\x0A\xC4\x42\xF0\x00\x06\xBA\xA8", 8) + Bytes(16, '\x5A');
}

// "fLaC", the STREAMINFO block and the other blocks (the last flag set on the last), then audio.
Bytes Flac(const std::vector<Bytes>& ABlocks, const Bytes& AAudio = "AUDIO-FRAMES")
{
  Bytes r = "fLaC" + Block(0, StreamInfoBody(), ABlocks.empty());
  for (size_t i = 0; i < ABlocks.size(); ++i)
  {
    Bytes block = ABlocks[i];
    // Callers build their blocks without the last flag; it is set here on a copy, so a list can be
    // reordered or extended without care for it.
    if (i + 1 == ABlocks.size())
      block[0] = static_cast<char>(block[0] | 0x80);
    r += block;
  }
  return r + AAudio;
}

struct TParsedBlock
{
  uint8_t Type;
  bool Last;
  Bytes Body;
};

// The blocks of a FLAC file that starts with "fLaC" at offset 0, and the audio behind them.
std::vector<TParsedBlock> ParseBlocks(const Bytes& AFile, Bytes* AAudio = nullptr)
{
  std::vector<TParsedBlock> r;
  // EXPECT is used because a gtest ASSERT cannot leave a function that returns a value; parsing
  // goes on after the failure is recorded.
  EXPECT_EQ("fLaC", AFile.substr(0, 4));
  size_t at = 4;
  for (;;)
  {
    // The four header bytes are read without a look at the remaining length, so the function is
    // meant for complete files, not for the damaged ones.
    const auto* h = reinterpret_cast<const uint8_t*>(AFile.data() + at);
    const size_t size = (h[1] << 16) | (h[2] << 8) | h[3];
    r.push_back({static_cast<uint8_t>(h[0] & 0x7F), (h[0] & 0x80) != 0, AFile.substr(at + 4, size)});
    at += 4 + size;
    // The walk stops at the flagged block or at the end of the data. A file without a last flag
    // therefore ends the loop too, and the tests check Last on their own.
    if (r.back().Last || at >= AFile.size())
      break;
  }
  if (AAudio)
    *AAudio = AFile.substr(at);
  return r;
}

// The fields of a comment list.
std::vector<Bytes> Fields(const Bytes& AList, Bytes* AVendor = nullptr)
{
  size_t at = 0;
  // Each call reads one text and moves the shared offset behind it, so the calls have to follow
  // the order of the list.
  auto text = [&] {
    uint32_t length;
    // Copying the four bytes avoids an unaligned read, as the offset depends on the text lengths
    // before it. The value comes out right on a little-endian machine.
    std::memcpy(&length, AList.data() + at, 4);
    Bytes t = AList.substr(at + 4, length);
    at += 4 + length;
    return t;
  };
  Bytes vendor = text();
  if (AVendor)
    *AVendor = vendor;
  uint32_t count;
  std::memcpy(&count, AList.data() + at, 4);
  at += 4;
  std::vector<Bytes> r;
  for (uint32_t i = 0; i < count; ++i)
    r.push_back(text());
  return r;
}

Bytes Base64(const Bytes& ABytes)
{
  return U8(TVYRMimecode::EncodeBytes(ABytes.data(), static_cast<int32_t>(ABytes.size())));
}

// A FLAC picture block body.
Bytes PictureBody(uint32_t AType, const Bytes& AData)
{
  // The order is picture type, MIME type with its length, an empty description, 16 zero bytes for
  // width, height, depth and colours, then the data with its length. Picture numbers are
  // big-endian, unlike those of the comment list.
  return BE32(AType) + BE32(9) + "image/png" + BE32(0) + Bytes(16, '\0') + BE32(static_cast<uint32_t>(AData.size())) + AData;
}

// The guard frees the stream on return, so containers from here serve only to check what was read.
// Tests that save open a file by name instead.
TWUZTagsContainerFLAC* Load(const Bytes& AData)
{
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  stream->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  return New<TWUZTagsContainerFLAC>(stream, nullptr);
}

// The data stream is filled between LockData and UnlockData, and the container is handed out
// unlocked. Callers put the result in a TComPtr, which releases it.
IVYRDataContainer* Picture(const Bytes& ABytes)
{
  auto* container = New<TVYRDataContainer>();
  TMemoryStream* data = container->LockData();
  data->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  container->UnlockData();
  return container;
}

// A tag without album art gives an empty string, so a missing picture shows up as a failed
// comparison.
Bytes ArtBytes(TJOVFileInfo* ATag)
{
  IVYRDataContainer* art = ATag->AlbumArt();
  return art ? Bytes(static_cast<const char*>(art->GetDataPtr()), static_cast<size_t>(art->GetDataSize())) : Bytes();
}

// 32 bytes of which only the first four look like a JPEG; the save test expects "image/jpeg" to be
// written for them.
const Bytes Jpeg = Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(28, 'j');

// The fields of the file's comment block.
std::vector<Bytes> CommentFields(const Bytes& AFile);

// Reduces a file to its block order for one comparison. The format's types are 0 STREAMINFO, 1
// padding, 2 application, 3 seek table, 4 Vorbis comment, 5 cue sheet and 6 picture.
std::vector<uint8_t> Types(const std::vector<TParsedBlock>& ABlocks)
{
  std::vector<uint8_t> r;
  for (const TParsedBlock& block : ABlocks)
    r.push_back(block.Type);
  return r;
}
// Returns the fields of the first comment block. If there is none, the test is marked as failed
// and gets an empty list.
std::vector<Bytes> CommentFields(const Bytes& AFile)
{
  for (const TParsedBlock& block : ParseBlocks(AFile))
    if (block.Type == 4)
      return Fields(block.Body);
  ADD_FAILURE() << "no comment block";
  return {};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(FlacRead, StreamInformationComesFromStreamInfo)
{
  TWUZTagsContainerFLAC* flac = Load(Flac({Block(4, CommentList("v", {"TITLE=t"}))}, Bytes(1000, 'a')));
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  EXPECT_EQ(44100, flac->StreamInfo().SampleRate);
  EXPECT_EQ(2, flac->StreamInfo().Channels.Value);
  EXPECT_EQ(16, flac->StreamInfo().BitDepth.Value);
  // 441,000 samples at 44,100 Hz are 10 s, given in milliseconds.
  EXPECT_EQ(10000, flac->StreamInfo().Duration);
  EXPECT_EQ(1000, flac->StreamInfo().Size);
  // 8,000 bits over 10 s are 0.8 kbit/s, so the expected 1 shows that the value is rounded and not
  // cut off to 0.
  EXPECT_EQ(1, flac->StreamInfo().Bitrate) << "1,000 bytes over 10 s";
  EXPECT_EQ("t", U8(flac->Tag()->Title()));
}

TEST(FlacRead, DamagedMetadataIsNotTaken)
{
  const Bytes good = Flac({Block(4, CommentList("v", {})), Block(1, Bytes(100, '\0'))});
  // The block header states the true 33 bytes, so nothing but the wrong STREAMINFO length can
  // cause the refusal. The 35-byte variant works the same way.
  Bytes shortInfo = "fLaC" + Block(0, StreamInfoBody().substr(0, 33), true) + "AUDIO";
  Bytes longInfo = "fLaC" + Block(0, StreamInfoBody() + "x", true) + "AUDIO";
  Bytes notInfo = "fLaC" + Block(2, StreamInfoBody(), true) + "AUDIO";
  // Each entry breaks one rule. STREAMINFO ends at byte 42 (4 + 4 + 34), so a cut at 30 falls
  // inside it. The comment block at the end claims 16,777,215 bytes over a list of 9.
  const struct
  {
    const char* Name;
    Bytes Data;
  } cases[] = {
      {"cut inside STREAMINFO", good.substr(0, 30)},
      {"STREAMINFO of 33 bytes", shortInfo},
      {"STREAMINFO of 35 bytes", longInfo},
      {"first block no STREAMINFO", notInfo},
      {"no fLaC", "fLaX" + good.substr(4)},
      {"block past the end", Flac({Block(4, CommentList("v", {})) , Header(2, 5000) + "abc"}, "")},
      {"last block past the end", "fLaC" + Block(0, StreamInfoBody()) + Header(1, 5000, true) + "abc"},
      {"no last block", "fLaC" + Block(0, StreamInfoBody()) + Block(2, "app1")},
      {"comment block past the end", "fLaC" + Block(0, StreamInfoBody()) + Header(4, 0xFFFFFF, true) + CommentList("v", {})},
  };
  for (const auto& c : cases)
  {
    TWUZTagsContainerFLAC* flac = Load(c.Data);
    TFreeGuard guard(flac);
    EXPECT_FALSE(flac->Loaded()) << c.Name;
  }
  // The undamaged file has to load, which shows that the cases above are refused for their damage
  // and not for the way they are built.
  TWUZTagsContainerFLAC* flac = Load(good);
  TFreeGuard guard(flac);
  EXPECT_TRUE(flac->Loaded());
}

TEST(FlacRead, CommentListEndsWithItsBlock)
{
  // A count of 0xFFFFFFFF over two fields; the application block behind must not be read as fields.
  const Bytes list = CommentList("v", {"TITLE=t", "ARTIST=a"}, 0xFFFFFFFFu);
  TWUZTagsContainerFLAC* flac = Load(Flac({Block(4, list), Block(2, Text("ALBUM=x"))}));
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  EXPECT_EQ("t", U8(flac->Tag()->Title()));
  EXPECT_EQ("a", U8(flac->Tag()->Artist()));
  EXPECT_EQ("", U8(flac->Tag()->Album()));
  // The tag size is that of the list in the file, 5 + 4 + 11 + 12 = 32 bytes, whatever its count
  // claims.
  EXPECT_EQ(static_cast<int32_t>(list.size()), flac->Tag()->TagSize());
}

// The first padding block is skipped, later ones are kept among the other blocks until the save
// leaves them out; every comment block is read, and the save writes their fields in one.
TEST(FlacRead, PaddingAndCommentBlocksAsTheFileHoldsThem)
{
  TFileTestFolder folder;
  const String name = folder / L"blocks.flac";
  TFileTestFolder::WriteFile(name, FromBytes(Flac({Block(1, Bytes(10, '\0')), Block(4, CommentList("first", {"TITLE=t"})),
      Block(1, Bytes(20, '\0')), Block(4, CommentList("second", {"ARTIST=a"})), Block(2, "app1")})));
  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  EXPECT_EQ("t", U8(flac->Tag()->Title()));
  EXPECT_EQ("a", U8(flac->Tag()->Artist())) << "the second comment block is read too";
  std::vector<std::pair<uint8_t, size_t>> others;
  for (const TWUZTagsContainerFLAC::TOtherBlock& block : flac->OtherBlocks())
    others.push_back({block.Header.BlockType(), static_cast<size_t>(block.Data->Size())});
  // The 10-byte padding is missing because it was the first; the 20-byte one is kept. Comment
  // blocks are not listed here, as their fields went into the tag.
  EXPECT_EQ((std::vector<std::pair<uint8_t, size_t>>{{1, 20}, {2, 4}}), others);

  flac->Save();
  const std::vector<TParsedBlock> after = ParseBlocks(ToBytes(TFileTestFolder::ReadFile(name)));
  // Five blocks behind STREAMINFO became three: the application block, one comment block with both
  // lists, and one new padding block.
  ASSERT_EQ((std::vector<uint8_t>{0, 2, 4, 1}), Types(after));
  const std::vector<Bytes> fields = Fields(after[2].Body);
  // Fields the tag knows are written back in the writer's own spelling, so TITLE from the file
  // returns as Title.
  EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), "Title=t"));
  EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), "Artist=a"));
  EXPECT_EQ(Bytes(4096, '\0'), after[3].Body);

  // A picture field kept from the first list survives the read of the second and the save.
  const Bytes front = "METADATA_BLOCK_PICTURE=" + Base64(PictureBody(3, Jpeg));
  const Bytes back = "METADATA_BLOCK_PICTURE=" + Base64(PictureBody(4, "BACK"));
  TFileTestFolder::WriteFile(name,
      FromBytes(Flac({Block(4, CommentList("first", {front, back})), Block(4, CommentList("second", {"ARTIST=a"}))})));
  auto* two = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard twoGuard(two);
  ASSERT_TRUE(two->Loaded());
  two->Save();
  const std::vector<TParsedBlock> saved = ParseBlocks(ToBytes(TFileTestFolder::ReadFile(name)));
  // The front cover has moved from the comments into a picture block of its own (6), while the
  // back cover stays a comment field.
  ASSERT_EQ((std::vector<uint8_t>{0, 4, 6, 1}), Types(saved));
  const std::vector<Bytes> list = Fields(saved[1].Body);
  EXPECT_NE(list.end(), std::find(list.begin(), list.end(), back)) << "the back cover is in the list written";
}

// Values that only a leading ID3v2 tag holds reach the comments before the save removes the tag;
// the comments' own values win (mutagen's tag over flac's comments, make-keep-files.sh).
TEST(FlacRead, ALeadingID3v2TagFillsWhatTheCommentsLack)
{
  TFileTestFolder folder;
  const String name = folder / L"front.flac";
  // The save below changes the file, so it works on a copy and the sample keeps its content.
  TFileTestFolder::WriteFile(name, TFileTestFolder::ReadFile(TestFile(L"preserve\\keep-id3v2-front.flac")));
  {
    auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
    TFreeGuard guard(flac);
    ASSERT_TRUE(flac->Loaded());
    // Both tags hold a title and the comment's wins; artist and album are missing from the
    // comments and come from the ID3v2 tag.
    EXPECT_EQ("Vorbis title", U8(flac->Tag()->Title()));
    EXPECT_EQ("ID3 artist", U8(flac->Tag()->Artist()));
    EXPECT_EQ("ID3 album", U8(flac->Tag()->Album()));
    flac->Tag()->SetTitle(L"Saved title");
    flac->Save();
  }
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  ASSERT_EQ("fLaC", saved.substr(0, 4)) << "the ID3v2 tag went";
  std::vector<Bytes> fields = CommentFields(saved);
  std::sort(fields.begin(), fields.end());
  // Description is written along with the comment and repeats its text; there is no comment here,
  // so it is empty.
  EXPECT_EQ((std::vector<Bytes>{"Album=ID3 album", "Artist=ID3 artist", "Description=", "Title=Saved title"}), fields);
}

// Of COMMENT and DESCRIPTION holding different values neither is lost: the description is not
// written a second time from the comment while it stays.
TEST(FlacSave, ADescriptionOfItsOwnStaysBesideTheComment)
{
  TFileTestFolder folder;
  const String name = folder / L"names.flac";
  TFileTestFolder::WriteFile(name, TFileTestFolder::ReadFile(TestFile(L"preserve\\keep-names.flac")));
  // Reads the file anew on each call, so it shows the state after the latest save. Sorting makes
  // the comparison independent of the order written.
  auto fields = [&] {
    std::vector<Bytes> r = CommentFields(ToBytes(TFileTestFolder::ReadFile(name)));
    std::sort(r.begin(), r.end());
    return r;
  };
  // The list has to be in byte order to match the sorted fields, with capitals before small
  // letters: DESCRIPTION stands before Date. The capitals also tell the file's own field from the
  // Description the writer would add.
  const std::vector<Bytes> kept = {"Artist=Keeper", "Comment=Comment text", "DESCRIPTION=Description text", "Date=2001-05-03",
      "INITIALKEY=Am", "KEY=C", "Lyrics=Lyrics text", "Title=Saved title", "UNSYNCEDLYRICS=Unsynced lyrics", "YEAR=1999"};
  // Two rounds on the same file: the first changes only the title, the second loads that result
  // and changes the comment. The checks on top of the second round thus also prove that the first
  // save kept comment and date.
  for (const bool second : {false, true})
  {
    auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
    TFreeGuard guard(flac);
    ASSERT_TRUE(flac->Loaded());
    EXPECT_EQ("Comment text", U8(flac->Tag()->Comment()));
    EXPECT_EQ("2001-05-03", U8(flac->Tag()->Date()));
    if (second)
      flac->Tag()->SetComment(L"New");
    else
      flac->Tag()->SetTitle(L"Saved title");
    flac->Save();
    // The outcome of the second round is compared behind the loop, against a list derived from
    // this one.
    if (!second)
    {
      EXPECT_EQ(kept, fields());
    }
  }
  // Only the two texts differ from the first round; both old values go and the new comment appears
  // under both names.
  std::vector<Bytes> changed = kept;
  changed.erase(std::find(changed.begin(), changed.end(), "Comment=Comment text"));
  changed.erase(std::find(changed.begin(), changed.end(), "DESCRIPTION=Description text"));
  changed.push_back("Comment=New");
  changed.push_back("Description=New");
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, fields()) << "a new comment takes the description's place";
}

TEST(FlacRead, ToolMadeFileWithTwoPictures)
{
  TWUZTagsContainer* found = nullptr;
  ASSERT_TRUE(TagsManager()->Find(TestFile(L"metaflac-tags.flac"), found, nullptr));
  TFreeGuard guard(found);
  // The class is made sure of here because the custom fields are reached further down through a
  // static_cast, which checks nothing itself.
  ASSERT_TRUE(found->InheritsFrom(TWUZTagsContainerFLAC::StaticClass()));
  TJOVFileInfo* info = found->GetMergedInfo();
  TFreeGuard infoGuard(info);
  EXPECT_EQ(U8(L"Title \u00E9"), U8(info->Title()));
  // The file holds one ARTIST field for each value, and the reader joins them with a semicolon;
  // the save test on the same file gets two fields back.
  EXPECT_EQ("A;B", U8(info->Artist()));
  EXPECT_EQ("Album Artist", U8(info->AlbumArtist()));
  EXPECT_EQ("3/12", U8(info->Track()));
  EXPECT_EQ("1/2", U8(info->Disk()));
  EXPECT_EQ("Rock;Indie", U8(info->Genre()));
  EXPECT_EQ("Hello", U8(info->Comment()));
  EXPECT_EQ(3, info->Rating());
  EXPECT_EQ("-6.50 dB", U8(info->TrackGain()));
  EXPECT_NE(String::npos, info->Lyrics().find(L"line two"));
  EXPECT_EQ(ToBytes(TFileTestFolder::ReadFile(TestFile(L"metaflac-front.jpg"))), ArtBytes(info))
      << "the front cover wins over the back cover before it";
  EXPECT_EQ(U8(L"\u00E7a va \u263A"),
      U8(UTF8ToString(static_cast<TWUZTagsContainerFLAC*>(found)->Tag()->CustomFields()->GetValue("MYFIELD"))));
  EXPECT_EQ(44100, found->StreamInfo().SampleRate);
  EXPECT_EQ(200, found->StreamInfo().Duration);
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(FlacSave, RebuildsTheMetadataAreaInItsOrder)
{
  TFileTestFolder folder;
  const String name = folder / L"blocks.flac";
  const Bytes original = ToBytes(TFileTestFolder::ReadFile(TestFile(L"flac-blocks-id3v2.flac")));
  ASSERT_EQ("ID3", original.substr(0, 3));
  TFileTestFolder::WriteFile(name, FromBytes(original));
  // ParseBlocks expects "fLaC" at offset 0, so the ID3v2 tag in front is cut off before the
  // original is parsed.
  const size_t flacStart = original.find("fLaC");
  Bytes originalAudio;
  const std::vector<TParsedBlock> before = ParseBlocks(original.substr(flacStart), &originalAudio);
  ASSERT_EQ((std::vector<uint8_t>{0, 3, 2, 5, 4, 1}), Types(before));

  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  EXPECT_EQ("", U8(flac->Tag()->CueSheet())) << "the binary cue sheet is no text";
  TComPtr<IVYRDataContainer> art(Picture(Jpeg));
  flac->Tag()->SetAlbumArt(art.Get());
  flac->Tag()->SetComment(L"x");
  flac->Save();

  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  Bytes audio;
  const std::vector<TParsedBlock> after = ParseBlocks(saved, &audio);
  ASSERT_EQ((std::vector<uint8_t>{0, 3, 2, 5, 4, 6, 1}), Types(after)) << "no ID3v2 in front any more";
  // STREAMINFO, seek table, application block and cue sheet keep both their place and their bytes;
  // the comments are rebuilt and compared by field below.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(before[i].Body, after[i].Body) << "block " << i;
  EXPECT_EQ(0x00, static_cast<uint8_t>(saved[4])) << "the STREAMINFO flag is cleared";
  Bytes vendor;
  const std::vector<Bytes> fields = Fields(after[4].Body, &vendor);
  EXPECT_EQ(Bytes("reference libFLAC 1.4.2 20221022"), vendor) << "the vendor read is kept";
  ASSERT_FALSE(fields.empty());
  EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), "Comment=x"));
  // The writer puts Description at the very end of the list, with the text of the comment.
  EXPECT_EQ("Description=x", fields.back());
  for (const Bytes& field : fields)
    EXPECT_NE(0u, field.rfind("METADATA_BLOCK_PICTURE", 0)) << "album art never travels in the comments";
  // The 18 bytes are picture type 3 (front cover), the MIME length 10 and "image/jpeg" (4 + 4 +
  // 10). The type was found from the data, as the test set none.
  EXPECT_EQ(Bytes("\0\0\0\x03\0\0\0\x0Aimage/jpeg", 18), after[5].Body.substr(0, 18));
  EXPECT_EQ(Jpeg, after[5].Body.substr(after[5].Body.size() - Jpeg.size()));
  EXPECT_TRUE(after[6].Last);
  EXPECT_EQ(Bytes(4096, '\0'), after[6].Body);
  EXPECT_EQ(originalAudio, audio) << "the audio frames move unchanged";
  // The container must know the new start of the audio after a save, or its next save would work
  // from the old layout. The metadata runs from byte 0 up to there, now that the ID3v2 tag is
  // gone.
  EXPECT_EQ(static_cast<int64_t>(saved.size() - audio.size()), flac->AudioStart());

  // A second save reads its own output.
  auto* again = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard againGuard(again);
  ASSERT_TRUE(again->Loaded());
  EXPECT_EQ("x", U8(again->Tag()->Comment()));
  EXPECT_EQ(Jpeg, ArtBytes(again->Tag()));
}

TEST(FlacSave, OtherPicturesStayUnlessTheTagIsDeleted)
{
  TFileTestFolder folder;
  const String name = folder / L"tags.flac";
  const Bytes original = ToBytes(TFileTestFolder::ReadFile(TestFile(L"metaflac-tags.flac")));
  TFileTestFolder::WriteFile(name, FromBytes(original));
  const std::vector<TParsedBlock> before = ParseBlocks(original);
  // The front cover, which becomes the album art, is written anew on a save. This block is not, so
  // its bytes are remembered for the comparison.
  const Bytes backCover = before[3].Body;
  ASSERT_EQ(6, before[3].Type);

  {
    auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
    TFreeGuard guard(flac);
    flac->Tag()->SetTitle(L"New");
    flac->Save();
  }
  const std::vector<TParsedBlock> after = ParseBlocks(ToBytes(TFileTestFolder::ReadFile(name)));
  // The two pictures end up apart: the back cover stays among the other blocks in front of the
  // comments, the front cover is written behind them.
  ASSERT_EQ((std::vector<uint8_t>{0, 3, 6, 4, 6, 1}), Types(after));
  EXPECT_EQ(backCover, after[2].Body) << "the back cover block is kept byte for byte";
  const std::vector<Bytes> fields = Fields(after[3].Body);
  // Values are split up again on writing: track 3/12 becomes TrackNumber and TRACKTOTAL, "A;B" two
  // Artist fields, and a rating of 3 is stored as 60.
  for (const char* field : {"Title=New", "Artist=A", "Artist=B", "Album Artist=Album Artist", "TrackNumber=3",
           "TRACKTOTAL=12", "DiscNumber=1", "DISCTOTAL=2", "Rating=60", "Comment=Hello"})
    EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), field)) << field;
  // The literal is split after \xA7 because the "a" that follows would otherwise be read as
  // another hex digit.
  EXPECT_NE(fields.end(), std::find(fields.begin(), fields.end(), "MYFIELD=\xC3\xA7" "a va \xE2\x98\xBA"));

  {
    auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
    TFreeGuard guard(flac);
    flac->Tag()->SetDeleteTagOnSave(true);
    flac->Save();
  }
  const std::vector<TParsedBlock> deleted = ParseBlocks(ToBytes(TFileTestFolder::ReadFile(name)));
  // Deleting the tag removes both pictures but leaves the seek table. The comment block stays as
  // well, with its vendor and no fields.
  ASSERT_EQ((std::vector<uint8_t>{0, 3, 4, 1}), Types(deleted));
  Bytes vendor;
  EXPECT_TRUE(Fields(deleted[2].Body, &vendor).empty());
  EXPECT_EQ("reference libFLAC 1.4.2 20221022", vendor);
}

// The editor clears a tag its save deleted; the pictures it kept go with it, so the next save of
// the same container writes none of them back.
TEST(FlacSave, ADeletedTagLeavesNoPictureForTheNextSave)
{
  TFileTestFolder folder;
  const String name = folder / L"tags.flac";
  TFileTestFolder::WriteFile(name, TFileTestFolder::ReadFile(TestFile(L"metaflac-tags.flac")));
  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  flac->Tag()->SetDeleteTagOnSave(true);
  flac->Save();
  flac->Tag()->ClearData();
  // The flag has to be taken back, or the second save would delete the new title as well.
  flac->Tag()->SetDeleteTagOnSave(false);
  flac->Tag()->SetTitle(L"After");
  flac->Save();
  const Bytes after = ToBytes(TFileTestFolder::ReadFile(name));
  EXPECT_EQ((std::vector<uint8_t>{0, 3, 4, 1}), Types(ParseBlocks(after))) << "the seek table, no picture";
  // The fields are compared unsorted here: the title comes first and Description closes the list.
  EXPECT_EQ((std::vector<Bytes>{"Title=After", "Description="}), CommentFields(after));
}

TEST(FlacSave, StreamInfoAloneGetsCommentsAndPadding)
{
  TFileTestFolder folder;
  const String name = folder / L"bare.flac";
  // With no other blocks, STREAMINFO itself carries the last flag. The save has to clear it, or a
  // reader would take the new comment block for audio.
  TFileTestFolder::WriteFile(name, FromBytes(Flac({})));
  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  flac->Tag()->SetTrack(L"3/12");
  flac->Tag()->SetAlbumArtist(L"AA");
  flac->Save();
  Bytes audio;
  const std::vector<TParsedBlock> after = ParseBlocks(ToBytes(TFileTestFolder::ReadFile(name)), &audio);
  ASSERT_EQ((std::vector<uint8_t>{0, 4, 1}), Types(after));
  EXPECT_FALSE(after[0].Last);
  EXPECT_TRUE(after[2].Last);
  Bytes vendor;
  const std::vector<Bytes> fields = Fields(after[1].Body, &vendor);
  EXPECT_EQ("reference libFLAC 1.1.0 20030126", vendor) << "an empty vendor is written as the default";
  // The order of the other fields is left open, so all but the last are sorted first. The last one
  // is put back unsorted, which still proves that Description ends the list.
  EXPECT_EQ((std::vector<Bytes>{"Album Artist=AA", "TRACKTOTAL=12", "TrackNumber=3", "Description="}),
      [&] {
        std::vector<Bytes> sorted(fields.begin(), fields.end() - 1);
        std::sort(sorted.begin(), sorted.end());
        sorted.push_back(fields.back());
        return sorted;
      }());
  EXPECT_EQ("AUDIO-FRAMES", audio);
}

TEST(FlacSave, OversizedPictureIsRefusedAndTheFileKept)
{
  TFileTestFolder folder;
  const String name = folder / L"big.flac";
  const TBytes original = FromBytes(Flac({Block(4, CommentList("v", {"TITLE=t"})), Block(1, Bytes(64, '\0'))}));
  TFileTestFolder::WriteFile(name, original);
  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  // With "image/jpeg" and the block's 32 other bytes the picture block needs 16,777,216 bytes.
  TComPtr<IVYRDataContainer> art(Picture(Jpeg + Bytes(16777174 - Jpeg.size(), '\0')));
  // The 24-bit size field of a block ends at 16,777,215. The picture has 16,777,174 bytes, and 10
  // for the MIME type and 32 for the fixed fields bring the block to 16,777,216, one too many.
  flac->Tag()->SetAlbumArt(art.Get());
  ExpectRaises<EInvalidArgument>([&] { flac->Save(); }, L"Block #6 size (16777216) is too big!");
  // The size must be checked before the first write, as the file is expected to be the same to the
  // byte.
  EXPECT_TRUE(original == TFileTestFolder::ReadFile(name));
}

TEST(FlacSave, FileChangedSinceLoadingIsNotWritten)
{
  TFileTestFolder folder;
  const String name = folder / L"changed.flac";
  TFileTestFolder::WriteFile(name, FromBytes(Flac({Block(4, CommentList("v", {}))})));
  auto* flac = New<TWUZTagsContainerFLAC>(name, nullptr);
  TFreeGuard guard(flac);
  ASSERT_TRUE(flac->Loaded());
  // Plays another program that saves its own title after the container has read the file. The
  // offsets known to the container no longer fit this content.
  const TBytes changed = FromBytes(Flac({Block(4, CommentList("v", {"TITLE=other program"}))}));
  TFileTestFolder::WriteFile(name, changed);
  flac->Tag()->SetTitle(L"mine");
  // SafeSave reports the refusal by its result, so no exception is expected here. The other
  // program's file must survive, not the state that was loaded.
  EXPECT_FALSE(flac->SafeSave());
  EXPECT_TRUE(changed == TFileTestFolder::ReadFile(name));
}

TEST(FlacSave, AFailedWriteLeavesTheFileAsItWas)
{
  // 2.5 MiB of frames: the audio moves in three blocks, towards the end or towards the start.
  Bytes audio(2621441, '\0');
  // i * 7 alone would repeat every 256 bytes. The slow i / 251 breaks that pattern, so audio that
  // ends up at a wrong offset after the undo differs from the original.
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] = static_cast<char>(i * 7 + i / 251);
  struct TCase
  {
    const char* Name;
    Bytes Original;
    size_t Picture; // bytes of album art to set
  };
  // The first case adds about 20,000 bytes of picture to an area with 64 bytes of padding, so the
  // audio moves back. The second swaps 40,000 bytes of padding for the usual 4,096, so it moves
  // forward. An undo has to reverse both directions.
  const TCase cases[] = {
      {"the area grows past its padding", Flac({Block(4, CommentList("v", {"TITLE=t"})), Block(1, Bytes(64, '\0'))}, audio),
          20000},
      {"the area shrinks", Flac({Block(4, CommentList("v", {"TITLE=t"})), Block(1, Bytes(40000, '\0'))}, audio), 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // The function passed in only edits the tag; the helper does the saving and the comparison
    // with the original bytes.
    ExpectEveryFailedSaveLeavesTheBytes<TWUZTagsContainerFLAC>(c.Original, [&](TWUZTagsContainerFLAC* AFlac) {
      AFlac->Tag()->SetTitle(L"New title");
      // A size of 0 leaves the album art alone, so that in the shrinking case only the title
      // changes.
      if (c.Picture > 0)
      {
        TComPtr<IVYRDataContainer> art(Picture(Jpeg + Bytes(c.Picture, 'p')));
        AFlac->Tag()->SetAlbumArt(art.Get());
      }
    });
  }
}

TEST(FlacSave, ContentSearchFindsFlacUnderAnotherExtension)
{
  TFileTestFolder folder;
  // The extension belongs to another format, so the lookup can find the right class only by the
  // content.
  const String name = folder / L"song.mp3";
  TFileTestFolder::WriteFile(name, FromBytes(Flac({Block(4, CommentList("v", {"TITLE=t"}))})));
  TWUZTagsContainer* found = nullptr;
  ASSERT_TRUE(TagsManager()->Find(name, found, nullptr));
  TFreeGuard guard(found);
  EXPECT_TRUE(found->InheritsFrom(TWUZTagsContainerFLAC::StaticClass()));
}
