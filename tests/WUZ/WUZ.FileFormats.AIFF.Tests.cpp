/*
 * Checks the AIFF container against files assembled byte by byte and against files made by other
 * tools. The helpers in front build chunks, FORM headers and ID3 tags, so a test can state a wrong
 * size or cut a file at an exact offset. Reading tests work on memory streams; saving tests write
 * a file, load it, change the tag, save, and then compare the chunk list and the bytes.
 * Throughout, chunks other than the tag must come through unchanged, and a file whose structure
 * cannot be kept must be left as it was.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ChunkFiles.h"
#include "ByteStreams.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.AIFF.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// A chunk with its declared size; an odd body gets its zero pad byte unless APad is off.
Bytes Chunk(const Bytes& AID, const Bytes& ABody, bool APad = true)
{
  // The declared size counts the body without the pad byte. A body of 17 bytes is declared as 17
  // but takes 8 + 17 + 1 = 26 bytes in the file.
  return AID + BE32(static_cast<uint32_t>(ABody.size())) + ABody + (APad && ABody.size() % 2 ? Bytes(1, '\0') : Bytes());
}

// An 80-bit extended number: the exponent 0x400E less the bias 0x3FFF is 15, and the leading
// mantissa bits 0xAC44 are 44100. The length is passed because the literal contains zero bytes.
const Bytes Rate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

Bytes Comm(uint16_t AChannels, uint32_t AFrames, uint16_t ABits, const Bytes& ARate = Rate44100)
{
  // The body is 2 + 4 + 2 + 10 = 18 bytes and the whole chunk 26, a figure that returns in many
  // offsets below.
  return Chunk("COMM", BE16(AChannels) + BE32(AFrames) + BE16(ABits) + ARate);
}

// "FORM", the size (the content's when none is given), the form type and the chunks.
Bytes Form(const Bytes& AChunks, int64_t AFormSize = -1, const Bytes& AType = "AIFF")
{
  // The FORM size counts the four bytes of the form type plus the chunks, but not the first eight
  // bytes. The parameter is 64 bits wide so that 0xFFFFFFFF can be asked for while -1 still means
  // "work it out".
  return "FORM" + BE32(static_cast<uint32_t>(AFormSize < 0 ? AChunks.size() + 4 : AFormSize)) + AType + AChunks;
}

// Eight bytes of sound chunk header fields and 400 bytes of sample data: a body of 408 and a chunk
// of 416 bytes.
const Bytes Sound = Chunk("SSND", Bytes(8, '\0') + Bytes(400, 's'));
// 12 + 26 + 416 = 454 bytes. These constants build on each other, so their order in the file is
// also their order of initialisation.
const Bytes Plain = Form(Comm(2, 44100, 16) + Sound);

struct TListedChunk
{
  Bytes ID;
  // As the container reports it, which for an odd chunk may include the pad byte.
  int32_t Size;
  // Offset of the chunk's header in the file, so the first chunk stands at 12, right behind the
  // FORM header.
  int64_t Position;
  bool operator==(const TListedChunk&) const = default;
};

// Lets GoogleTest print a failed list as "COMM/18@12" instead of raw bytes.
void PrintTo(const TListedChunk& A, std::ostream* AOut)
{
  *AOut << A.ID << "/" << A.Size << "@" << A.Position;
}

// ReadSkeleton's chunks; empty when it answers false (which must come with no list).
std::vector<TListedChunk> Skeleton(const Bytes& AFile)
{
  TStreamOf file(AFile);
  auto* aiff = New<TWUZFileContainerAIFF>();
  TFreeGuard guard(aiff);
  TAIFFChunks* chunks;
  const bool read = aiff->ReadSkeleton(file.Stream, chunks);
  // The answer and the pointer have to agree: a list exists exactly when the call succeeds.
  EXPECT_EQ(read, chunks != nullptr);
  std::vector<TListedChunk> r;
  // An empty result therefore stands for a refused file as well as for a list without chunks.
  if (!chunks)
    return r;
  for (int32_t i = 0; i < chunks->Count(); ++i)
    r.push_back({U8(chunks->Items(i)->ToString()), chunks->Items(i)->Size, chunks->Items(i)->Position});
  // The list belongs to the caller, so it is copied into plain values and freed here.
  chunks->Free();
  return r;
}

// An ID3 tag built by the library with the title, artist and album.
Bytes Id3Tag(const String& ATitle, const String& AArtist = String(), const String& AAlbum = String())
{
  auto* tag = New<TWUZTagID3v2>();
  TFreeGuard guard(tag);
  tag->SetTitle(ATitle);
  tag->SetArtist(AArtist);
  tag->SetAlbum(AAlbum);
  TStreamOf out("");
  tag->Build(out.Stream, 0, false);
  // Copies by size, since a built tag contains zero bytes that would end a C string.
  return Bytes(static_cast<const char*>(out.Stream->Memory()), static_cast<size_t>(out.Stream->Size()));
}

// The chunks of a saved file, which must be in the FORM's own form.
std::vector<std::pair<Bytes, Bytes>> Chunks(const Bytes& AFile)
{
  return ChunkList(AFile, true);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(AIFFRead, StreamInformationAndTag)
{
  const Bytes file = Form(Comm(2, 44100, 16) + Chunk("ID3 ", Id3Tag(L"Song")) + Sound);
  TStreamOf stream(file);
  auto* aiff = New<TWUZFileContainerAIFF>(stream.Stream, nullptr);
  TFreeGuard guard(aiff);
  ASSERT_TRUE(aiff->Loaded());
  EXPECT_EQ(44100, aiff->StreamInfo().SampleRate);
  EXPECT_EQ(2, aiff->StreamInfo().Channels.ToInt32());
  EXPECT_EQ(16, aiff->StreamInfo().BitDepth.Value);
  // 44100 frames at 44100 per second are 1000 milliseconds.
  EXPECT_EQ(1000, aiff->StreamInfo().Duration);
  EXPECT_EQ(static_cast<int64_t>(file.size()), aiff->StreamInfo().Size);
  // The bitrate is worked out from the size of the whole file, headers and tag included, not from
  // the audio chunk alone.
  EXPECT_EQ(TJOVStreamInfoUtils::CalcBitrate(static_cast<int64_t>(file.size()), 1000), aiff->StreamInfo().Bitrate);
  EXPECT_TRUE(aiff->StreamInfo().Codec.empty());
  EXPECT_EQ("Song", U8(aiff->Tag()->Title()));
}

TEST(AIFFRead, OtherFilesAndShortCommonChunks)
{
  // In turn: another form type, a header one byte short of 12, a common chunk of 16 bytes instead
  // of 18, no common chunk, and no chunks at all. The third also has a tag and audio, so those do
  // not make up for a short common chunk.
  for (const Bytes& file : {Form(Comm(2, 44100, 16) + Sound, -1, "AIFC"), Plain.substr(0, 11),
           Form(Chunk("COMM", Bytes(16, '\x01')) + Chunk("ID3 ", Id3Tag(L"T")) + Sound), Form(Sound), Form("")})
  {
    TStreamOf stream(file);
    auto* aiff = New<TWUZFileContainerAIFF>(stream.Stream, nullptr);
    TFreeGuard guard(aiff);
    EXPECT_FALSE(aiff->Loaded()) << file.size();
  }
}

TEST(AIFFRead, ExtendedSampleRates)
{
  // The value is the leading 16 mantissa bits times 2 to the power of (exponent - 0x3FFF - 15).
  // For 0x400B and 0xFA00 that is 64000 / 8 = 8000. Anything that does not fit a positive 32-bit
  // integer gives 0, so callers can test for one value.
  const std::pair<Bytes, int32_t> cases[] = {
      {Rate44100, 44100},
      {Bytes("\x40\x0D\xAC\x45\0\0\0\0\0\0", 10), 22050},              // 22050.5, ties to even
      {Bytes("\x40\x0D\xAC\x47\0\0\0\0\0\0", 10), 22052},              // 22051.5
      {Bytes("\x40\x0B\xFA\0\0\0\0\0\0\0", 10), 8000},
      {Bytes("\x7F\xFF\xC0\0\0\0\0\0\0\0", 10), 0},                    // not a number
      {Bytes("\x7F\xFF\x80\0\0\0\0\0\0\0", 10), 0},                    // infinite
      {Bytes("\x40\x1F\x80\0\0\0\0\0\0\0", 10), 0},                    // 2^32
      {Bytes("\x40\x1D\xFF\xFF\xFF\xFE\0\0\0\0", 10), 2147483647},     // 2^31 - 1
      {Bytes("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10), 0},                  // negative
      {Bytes(10, '\0'), 0}};
  for (const auto& [value, rate] : cases)
  {
    uint8_t raw[10];
    // The decoder takes the ten raw bytes as they stand in the common chunk, most significant byte
    // first.
    std::memcpy(raw, value.data(), 10);
    EXPECT_EQ(rate, TWUZFileContainerAIFF::DecodeSampleRate(raw)) << rate;
  }
}

TEST(AIFFRead, ChunkListFollowsFormAndFile)
{
  // A 17-byte chunk is listed with its pad byte, and the next one is found.
  EXPECT_EQ((std::vector<TListedChunk>{{"APPL", 18, 12}, {"COMM", 18, 38}}),
      Skeleton(Form(Chunk("APPL", Bytes(17, 'a')) + Comm(1, 1, 8))));
  // An odd last chunk ending with the FORM keeps its odd size.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}, {"APPL", 17, 38}}),
      Skeleton(Form(Comm(1, 1, 8) + Chunk("APPL", Bytes(17, 'a'), false))));
  // A FORM smaller than its chunks lists what it holds.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}}), Skeleton(Form(Comm(1, 1, 8) + Sound, 4 + 26 + 10)));
  // A FORM larger than the file lists only what the file holds.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}, {"SSND", 408, 38}}),
      Skeleton(Form(Comm(1, 1, 8) + Sound, 0x7FFFFFF0)));
  // The FORM size is right for the full audio chunk, but the file has 92 of its 408 body bytes, so
  // the chunk is left out of the list.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}}),
      Skeleton(Form(Comm(1, 1, 8) + Sound.substr(0, 100), 4 + 26 + 416)))
      << "a chunk the FORM claims but the file cuts short";
  // Hostile sizes.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}, {"NULL", 0, 38}, {"APPL", 2, 46}}),
      Skeleton(Form(Comm(1, 1, 8) + Chunk("NULL", "") + Chunk("APPL", "ab"))));
  // Read as a signed 32-bit number this size is -1. It must neither be listed nor move the reading
  // position backwards.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}}),
      Skeleton(Form(Comm(1, 1, 8) + "SSND" + BE32(0xFFFFFFFF) + Bytes(100, 's'), 0xFFFFFFFF)));
  // The largest positive 32-bit size: adding it to the position must not wrap round and look as if
  // it fitted.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}}),
      Skeleton(Form(Comm(1, 1, 8) + "SSND" + BE32(0x7FFFFFFF) + Bytes(100, 's'), 0xFFFFFFFF)));
  // The bad chunk comes first here, so there is nothing in front of it to list.
  EXPECT_TRUE(Skeleton(Form("SSND" + BE32(0x80000000) + Bytes(100, 's'))).empty());
  // Three bytes are too few for a chunk header, so reading stops there and keeps the chunk found
  // before.
  EXPECT_EQ((std::vector<TListedChunk>{{"COMM", 18, 12}}), Skeleton(Form(Comm(1, 1, 8) + "SSN")))
      << "a header cut short";
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST(AIFFSave, AddsRewritesAndDeletesTheTagChunk)
{
  TFileTestFolder folder;
  const String name = folder / L"plain.aiff";
  TFileTestFolder::WriteFile(name, FromBytes(Plain));
  {
    // The container lives in its own block, so it is freed before the file is read back and opened
    // again.
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    aiff->Tag()->SetTitle(L"First");
    aiff->Save();
  }
  Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  // Starts at 12 because the size in the FORM header has to change when a chunk is added.
  EXPECT_EQ(Plain.substr(12), saved.substr(12, Plain.size() - 12)) << "the chunks before stay as they were";
  EXPECT_EQ((std::vector<Bytes>{"COMM", "SSND", "ID3 "}), ChunkNames(Chunks(saved)));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    EXPECT_EQ("First", U8(aiff->Tag()->Title()));
    aiff->Tag()->SetTitle(L"A much longer title than before");
    aiff->Save();
  }
  saved = ToBytes(TFileTestFolder::ReadFile(name));
  const auto chunks = Chunks(saved);
  // The longer title is written into the existing chunk; a second "ID3 " chunk would show up in
  // this list.
  ASSERT_EQ((std::vector<Bytes>{"COMM", "SSND", "ID3 "}), ChunkNames(chunks));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    EXPECT_EQ("A much longer title than before", U8(aiff->Tag()->Title()));
    // Deleting needs this flag. Emptying the fields is not enough, as the next test shows.
    aiff->Tag()->SetDeleteTagOnSave(true);
    aiff->Save();
  }
  EXPECT_EQ(Plain, ToBytes(TFileTestFolder::ReadFile(name))) << "the chunk and its FORM bytes are gone";
}

TEST(AIFFSave, TagChunkInTheMiddleIsPaddedToEven)
{
  // Find texts that make a tag of 1001 bytes.
  const String title(300, L't'), artist(100, L'a');
  String album;
  // The tag grows with the album text, so trying one length after another reaches the wanted odd
  // size without relying on the tag's inner layout.
  for (int32_t length = 1; length < 300; ++length)
  {
    album = String(static_cast<size_t>(length), L'b');
    if (Id3Tag(title, artist, album).size() == 1001)
      break;
  }
  // Proves that the loop ended with a match and did not simply run out of lengths.
  ASSERT_EQ(1001u, Id3Tag(title, artist, album).size());

  TFileTestFolder folder;
  const String name = folder / L"middle.aiff";
  // The tag stands between the common chunk and the audio, so a tag of another size forces the
  // audio to move.
  const Bytes original = Form(Comm(2, 44100, 16) + Chunk("ID3 ", Id3Tag(L"Old")) + Sound);
  TFileTestFolder::WriteFile(name, FromBytes(original));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    aiff->Tag()->SetTitle(title);
    aiff->Tag()->SetArtist(artist);
    aiff->Tag()->SetAlbum(album);
    aiff->Save();
  }
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
  const auto chunks = Chunks(saved);
  ASSERT_EQ((std::vector<Bytes>{"COMM", "ID3 ", "SSND"}), ChunkNames(chunks));
  // 1001 bytes plus one zero. The pad byte is counted in the size written to the chunk header,
  // which is therefore even.
  EXPECT_EQ(1002u, chunks[1].second.size());
  EXPECT_EQ('\0', chunks[1].second.back());
  // The audio has moved behind the larger tag, and its body must have arrived byte for byte.
  EXPECT_EQ(Sound.substr(8), chunks[2].second);

  // An emptied tag keeps its chunk with a tag of no frames.
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    aiff->Tag()->SetTitle(L"");
    aiff->Tag()->SetArtist(L"");
    aiff->Tag()->SetAlbum(L"");
    aiff->Save();
  }
  const auto emptied = Chunks(ToBytes(TFileTestFolder::ReadFile(name)));
  ASSERT_EQ((std::vector<Bytes>{"COMM", "ID3 ", "SSND"}), ChunkNames(emptied));
  // The chunk still begins with a tag header, so it stays readable as an ID3 tag.
  EXPECT_EQ("ID3", emptied[1].second.substr(0, 3));
  EXPECT_EQ(Sound.substr(8), emptied[2].second);
}

TEST(AIFFSave, NewChunkStaysInsideTheFileAndKeepsTrailingBytes)
{
  TFileTestFolder folder;
  // A FORM that claims more than the file holds: the chunk goes behind the last one in the file.
  const String larger = folder / L"larger.aiff";
  // The FORM claims 65536 bytes while the file has 454. Placing the new chunk by the claimed size
  // would put it far behind the end of the file.
  TFileTestFolder::WriteFile(larger, FromBytes(Form(Comm(2, 44100, 16) + Sound, 0x10000)));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(larger, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    aiff->Tag()->SetTitle(L"T");
    aiff->Save();
  }
  const Bytes saved = ToBytes(TFileTestFolder::ReadFile(larger));
  EXPECT_EQ((std::vector<Bytes>{"COMM", "SSND", "ID3 "}), ChunkNames(Chunks(saved)));

  // Bytes behind the FORM stay behind the new chunk.
  const String trailing = folder / L"trailing.aiff";
  const Bytes tail = "TRAILING-BYTES";
  TFileTestFolder::WriteFile(trailing, FromBytes(Plain + tail));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(trailing, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    aiff->Tag()->SetTitle(L"T");
    aiff->Save();
  }
  const Bytes withTail = ToBytes(TFileTestFolder::ReadFile(trailing));
  // Checked first, so the subtractions below cannot go below zero and something must have been
  // inserted.
  ASSERT_GT(withTail.size(), Plain.size() + tail.size());
  EXPECT_EQ(tail, withTail.substr(withTail.size() - tail.size()));
  // The tail does not belong to the FORM, so it is cut off before the chunks are listed.
  const Bytes form = withTail.substr(0, withTail.size() - tail.size());
  EXPECT_EQ((std::vector<Bytes>{"COMM", "SSND", "ID3 "}), ChunkNames(Chunks(form)));
}

TEST(AIFFSave, NewChunkBehindAnOddLastChunkWithoutItsPadByte)
{
  // 8 + 17 = 25 bytes; the pad byte that would make it 26 is missing.
  const Bytes odd = Chunk("APPL", Bytes(17, 'a'), false);
  // The three files hold the same bytes behind the FORM size, which counts the missing pad byte,
  // leaves it out, or claims far more than the file has.
  const struct
  {
    const char* Name;
    Bytes File;
  } cases[] = {
      {"the file ends before the pad byte", Form(Comm(2, 44100, 16) + Sound + odd, 4 + 26 + 416 + 26)},
      {"the FORM and the file end before it", Form(Comm(2, 44100, 16) + Sound + odd)},
      {"a FORM larger than the file", Form(Comm(2, 44100, 16) + Sound + odd, 0x10000)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TFileTestFolder folder;
    const String name = folder / L"odd.aiff";
    TFileTestFolder::WriteFile(name, FromBytes(c.File));
    {
      auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
      TFreeGuard guard(aiff);
      ASSERT_TRUE(aiff->Loaded());
      aiff->Tag()->SetTitle(L"Saved");
      aiff->Save();
    }
    // The new chunk stands at an even offset behind the pad byte, where readers look for it.
    const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
    // Makes sure that the file grew, so that the index used two lines below exists.
    ASSERT_GT(saved.size(), c.File.size());
    EXPECT_EQ(c.File.substr(12), saved.substr(12, c.File.size() - 12));
    // The old file has 12 + 26 + 416 + 25 = 479 bytes. The save has to supply the missing zero at
    // offset 479, so that the new chunk starts at 480.
    EXPECT_EQ('\0', saved[c.File.size()]);
    const auto chunks = Chunks(saved);
    ASSERT_EQ((std::vector<Bytes>{"COMM", "SSND", "APPL", "ID3 "}), ChunkNames(chunks));
    // The old chunk keeps its declared size of 17; the added byte is padding and not part of its
    // body.
    EXPECT_EQ(Bytes(17, 'a'), chunks[2].second);
    auto* again = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(again);
    ASSERT_TRUE(again->Loaded());
    EXPECT_EQ(L"Saved", again->Tag()->Title());
  }
}

TEST(AIFFSave, EmptyRecordAddsNothingAndOddHeadersAreRefused)
{
  TFileTestFolder folder;
  const String name = folder / L"plain.aiff";
  TFileTestFolder::WriteFile(name, FromBytes(Plain));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    // The tag has no values and the file has no tag chunk, so saving must not add an empty one.
    aiff->Save();
  }
  EXPECT_EQ(Plain, ToBytes(TFileTestFolder::ReadFile(name)));

  auto* chunk = New<TAIFFChunk>();
  TFreeGuard guard(chunk);
  // Reading can list an odd chunk at the end, but a header is written only with an even size,
  // because the size written is meant to include the pad byte.
  chunk->Size = 17;
  TStreamOf out("");
  ExpectRaises<EInvalidOperation>([&] { chunk->Write(out.Stream); }, L"Chunk size is invalid");
}

// ---------------------------------------------------------------------------------------------
// A file made by a tool (tests/WUZ/Files/make-aiff-files.sh)

TEST(AIFFFiles, SoxFileIsReadAndTagged)
{
  TFileTestFolder folder;
  const String name = folder / L"sox.aiff";
  const Bytes original = ToBytes(TFileTestFolder::ReadFile(SourceFile(L"tests\\WUZ\\Files\\sox-sine.aiff")));
  TFileTestFolder::WriteFile(name, FromBytes(original));
  {
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    ASSERT_TRUE(aiff->Loaded());
    EXPECT_EQ(44100, aiff->StreamInfo().SampleRate);
    EXPECT_EQ(1, aiff->StreamInfo().Channels.ToInt32());
    EXPECT_EQ(16, aiff->StreamInfo().BitDepth.Value);
    // In milliseconds, as in the generated files above: the sample is very short.
    EXPECT_EQ(20, aiff->StreamInfo().Duration);
    aiff->Tag()->SetTitle(L"Sine");
    aiff->Tag()->SetArtist(L"Sox");
    aiff->Save();
  }
  const auto before = Chunks(original);
  const auto after = Chunks(ToBytes(TFileTestFolder::ReadFile(name)));
  // Must hold before the loop, which uses the positions in the original list to index the new one.
  ASSERT_EQ((std::vector<Bytes>{"COMT", "COMM", "SSND", "ID3 "}), ChunkNames(after));
  // Compares name and body of every chunk the file had before the save; the new tag stands behind
  // them.
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(before[i], after[i]) << before[i].first;
  auto* again = New<TWUZFileContainerAIFF>(name, nullptr);
  TFreeGuard guard(again);
  ASSERT_TRUE(again->Loaded());
  EXPECT_EQ("Sine", U8(again->Tag()->Title()));
  EXPECT_EQ("Sox", U8(again->Tag()->Artist()));
  EXPECT_EQ(20, again->StreamInfo().Duration);
}

TEST(AIFFSave, RefusedSaveLeavesTheFileAsItWas)
{
  TFileTestFolder folder;
  const String name = folder / L"changed.aiff";
  // The container first loads a valid file, so the refusal below can come only from what the save
  // finds on disk.
  TFileTestFolder::WriteFile(name, FromBytes(Plain));
  auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
  TFreeGuard guard(aiff);
  ASSERT_TRUE(aiff->Loaded());
  // The file is no AIFF any more when the save comes.
  const Bytes other = Form(Comm(2, 44100, 16) + Sound, -1, "AIFC");
  // Same chunks but another form type. The save has to look at the file again and not trust what
  // was loaded earlier.
  TFileTestFolder::WriteFile(name, FromBytes(other));
  aiff->Tag()->SetTitle(L"T");
  EXPECT_ANY_THROW(aiff->Save());
  // Save raises for this file, while SafeSave turns the same failure into a false answer.
  EXPECT_FALSE(aiff->SafeSave());
  EXPECT_EQ(other, ToBytes(TFileTestFolder::ReadFile(name)));
}

// mutagen's "ID3 " chunk in files of sox and ffmpeg (make-aiff-files.sh); AIFF-C is not taken.
TEST(AIFFFiles, MutagenTagsAreReadAndReplaced)
{
  TFileTestFolder folder;
  for (const wchar_t* file : {L"sox-mutagen.aiff", L"ffmpeg-mutagen.aiff"})
  {
    SCOPED_TRACE(U8(file));
    const String name = folder / file;
    const Bytes original = ToBytes(TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + file)));
    TFileTestFolder::WriteFile(name, FromBytes(original));
    {
      auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
      TFreeGuard guard(aiff);
      ASSERT_TRUE(aiff->Loaded());
      EXPECT_EQ(44100, aiff->StreamInfo().SampleRate);
      EXPECT_EQ(20, aiff->StreamInfo().Duration);
      // The accented letter checks that text beyond ASCII is decoded properly.
      EXPECT_EQ(L"Mutagen \u00E9", aiff->Tag()->Title());
      EXPECT_EQ(L"A;B", aiff->Tag()->Artist());
      EXPECT_EQ(L"3/12", aiff->Tag()->Track());
      EXPECT_EQ(L"Hello", aiff->Tag()->Comment());
      aiff->Tag()->SetTitle(L"Saved");
      aiff->Save();
    }
    const auto before = Chunks(original);
    const auto after = Chunks(ToBytes(TFileTestFolder::ReadFile(name)));
    // The same names in the same order: the tag was replaced where it stood, not added a second
    // time.
    ASSERT_EQ(ChunkNames(before), ChunkNames(after));
    // Leaves out the last chunk, which is the tag and has changed. Writing i + 1 < size avoids
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < before.size(); ++i)
      EXPECT_EQ(before[i], after[i]) << before[i].first;
    auto* again = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(again);
    EXPECT_EQ(L"Saved", again->Tag()->Title());
    EXPECT_EQ(L"A;B", again->Tag()->Artist());
  }
  for (const wchar_t* file : {L"sox-mutagen.aifc", L"ffmpeg-mutagen.aifc"})
  {
    auto* aifc = New<TWUZFileContainerAIFF>(SourceFile(String(L"tests\\WUZ\\Files\\") + file), nullptr);
    TFreeGuard guard(aifc);
    EXPECT_FALSE(aifc->Loaded()) << U8(file);
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged copies: a save never leaves the structure worse than it was.

namespace
{
// The position and size of the file's "ID3 " chunk, which mutagen puts last.
std::pair<size_t, uint32_t> LastID3Chunk(const Bytes& AFile)
{
  // Chunks start behind the 12 bytes of the FORM header. The file must contain an "ID3 " chunk,
  // since the search ends there.
  size_t at = 12;
  for (;;)
  {
    const auto* head = reinterpret_cast<const uint8_t*>(AFile.data() + at);
    // Sizes are big-endian. The bytes are read as unsigned, so values from 0x80 up are not
    // sign-extended when shifted.
    const uint32_t size = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
    if (AFile.compare(at, 4, "ID3 ") == 0)
    {
      // The tests cut the file inside this chunk and rely on nothing following it, pad byte
      // included.
      EXPECT_EQ(AFile.size(), at + 8 + size + size % 2) << "the ID3 chunk is not the last";
      return {at, size};
    }
    // Header, body and pad byte: from a common chunk at 12 with 18 bytes the next step leads to 12
    // + 8 + 18 = 38.
    at += 8 + size + size % 2;
  }
}
} // namespace

TEST(AIFFSave, DamagedTagChunkAtTheEndIsReplaced)
{
  for (const wchar_t* file : {L"sox-mutagen.aiff", L"ffmpeg-mutagen.aiff"})
  {
    const Bytes original = ToBytes(TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + file)));
    const auto [at, size] = LastID3Chunk(original);
    Bytes raised = original;
    const Bytes raisedSize = BE32(size + 64);
    // Only the four size bytes behind the chunk's name change. The tag itself stays whole, but its
    // chunk now claims 64 bytes more than the file has.
    raised.replace(at + 4, 4, raisedSize);
    struct TCase
    {
      const char* Name;
      Bytes File;
      // A cut tag cannot be read, so its artist is empty; with the raised size the tag is still
      // complete and gives "A;B".
      const wchar_t* OldArtist; // the old tag is read when it fits the file
    } cases[] = {
        {"cut inside the tag", original.substr(0, at + 8 + size / 2), L""},
        {"cut inside the tag's header", original.substr(0, at + 8 + 5), L""},
        {"chunk size raised past the end", raised, L"A;B"},
    };
    for (const TCase& c : cases)
    {
      // Both ways of saving have to remove the damaged rest: one writes a new tag in its place,
      // the other leaves none.
      for (bool deleting : {false, true})
      {
        SCOPED_TRACE(testing::Message() << U8(file) << ": " << c.Name << (deleting ? ", deleting" : ""));
        TFileTestFolder folder;
        const String name = folder / L"damaged.aiff";
        TFileTestFolder::WriteFile(name, FromBytes(c.File));
        {
          auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
          TFreeGuard guard(aiff);
          ASSERT_TRUE(aiff->Loaded());
          EXPECT_EQ(c.OldArtist, aiff->Tag()->Artist());
          aiff->Tag()->SetTitle(L"Saved");
          // The title is set in both runs, so when deleting, the flag has to win over a tag that
          // has values.
          aiff->Tag()->SetDeleteTagOnSave(deleting);
          aiff->Save();
        }
        // A sound FORM again: its size is the file's, its chunks reach the end exactly.
        const Bytes saved = ToBytes(TFileTestFolder::ReadFile(name));
        // Taken from the undamaged file, so the chunks in front of the tag are measured against
        // their proper contents.
        const auto before = Chunks(original);
        const auto after = Chunks(saved);
        // Deleting leaves one chunk fewer; otherwise the new tag takes the damaged one's place and
        // the count is unchanged.
        ASSERT_EQ(before.size() - (deleting ? 1 : 0), after.size());
        for (size_t i = 0; i + 1 < before.size(); ++i)
          EXPECT_EQ(before[i], after[i]) << before[i].first;
        auto* again = New<TWUZFileContainerAIFF>(name, nullptr);
        TFreeGuard guard(again);
        ASSERT_TRUE(again->Loaded());
        EXPECT_EQ(deleting ? L"" : L"Saved", again->Tag()->Title());
        // An artist that could be read survives the save along with the new title, so repairing
        // the chunk loses no readable value.
        EXPECT_EQ(deleting ? L"" : c.OldArtist, again->Tag()->Artist());
        EXPECT_EQ(20, again->StreamInfo().Duration);
      }
    }
  }
}

TEST(AIFFSave, OtherDamagedChunksRefuseTheSave)
{
  const Bytes tag = Chunk("ID3 ", Id3Tag(L"Old"));
  Bytes raisedInTheMiddle = Form(Comm(2, 44100, 16) + tag + Sound);
  // The tag chunk starts at 12 + 26 = 38 and its size field at 42. The new size reaches past the
  // audio and 100 bytes further, beyond the end of the file.
  raisedInTheMiddle.replace(12 + 26 + 4, 4, BE32(static_cast<uint32_t>(tag.size() + Sound.size() + 100)));
  // The last row resembles the raised size in the test before, but there nothing followed the tag.
  // Here, treating the chunk as a damaged end of the file would throw the audio away.
  const Bytes cases[] = {
      // Audio cut short: moving it behind a new chunk would put it out of the FORM.
      Form(Comm(2, 44100, 16) + Sound, 4 + 26 + static_cast<int64_t>(Sound.size())).substr(0, 12 + 26 + 100),
      // A FORM too small for its audio chunk.
      Form(Comm(2, 44100, 16) + Sound, 4 + 26 + 10),
      // A tag chunk whose raised size swallows the audio behind it: its tag ends long before.
      raisedInTheMiddle,
  };
  for (const Bytes& original : cases)
  {
    TFileTestFolder folder;
    const String name = folder / L"damaged.aiff";
    TFileTestFolder::WriteFile(name, FromBytes(original));
    auto* aiff = New<TWUZFileContainerAIFF>(name, nullptr);
    TFreeGuard guard(aiff);
    // Loading still works, because the common chunk is whole in these files. The refusal belongs
    // to the save alone.
    ASSERT_TRUE(aiff->Loaded());
    aiff->Tag()->SetTitle(L"T");
    EXPECT_FALSE(aiff->SafeSave());
    // Compares the whole file, so a save that gave up after changing just the FORM size would be
    // noticed.
    EXPECT_EQ(original, ToBytes(TFileTestFolder::ReadFile(name)));
  }
}
