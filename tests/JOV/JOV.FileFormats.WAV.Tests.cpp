/*
 * Checks the WAVE chunk walk, the stream information drawn from it and the plain file header on
 * small files built in memory as byte strings. Chunk, RawChunk and Fmt make the parts, Riff wraps
 * them into a file, and Parse or ReadInfo runs the parser over it and hands back plain values to
 * compare. A list that ParseFile hands out belongs to the caller, so each user frees it. Expected
 * positions count from the start of the file, where the first chunk stands at 12.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ByteStreams.h"
#include "JOV.FileFormats.WAV.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// A chunk with its declared size; an odd body gets its zero pad byte unless APad is off.
Bytes Chunk(const Bytes& AID, const Bytes& ABody, bool APad = true)
{
  // The declared size leaves the pad byte out: "abc" declares 3 but takes 8 + 3 + 1 = 12 bytes.
  return AID + LE32(static_cast<uint32_t>(ABody.size())) + ABody + (APad && ABody.size() % 2 ? Bytes(1, '\0') : Bytes());
}

// Declares ASize whatever the body holds and adds no pad, for sizes that are wrong on purpose.
Bytes RawChunk(const Bytes& AID, uint32_t ASize, const Bytes& ABody)
{
  return AID + LE32(ASize) + ABody;
}

Bytes Fmt(uint16_t ATag, uint16_t AChannels, uint32_t ARate, uint32_t ABytesPerSecond, uint16_t ABits)
{
  // A body of 16 bytes. The block alignment is derived, 2 channels of 16 bits giving 4, while the
  // bytes per second are taken as passed, so that a test can declare 0 or a rate that doesn't fit.
  return Chunk("fmt ", LE16(ATag) + LE16(AChannels) + LE32(ARate) + LE32(ABytesPerSecond) +
                           LE16(static_cast<uint16_t>(AChannels * ABits / 8)) + LE16(ABits));
}

Bytes Riff(const Bytes& AContent)
{
  // The size counts "WAVE" and the chunks but not the 8 bytes in front of them.
  return "RIFF" + LE32(static_cast<uint32_t>(AContent.size() + 4)) + "WAVE" + AContent;
}

struct TListedChunk
{
  Bytes ID;
  uint32_t Size;
  // Offset of the chunk's header, not of its body, which begins 8 bytes later.
  int64_t Position;
  bool operator==(const TListedChunk&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as, say,
// "data/8@62".
void PrintTo(const TListedChunk& A, std::ostream* AOut)
{
  *AOut << A.ID << "/" << A.Size << "@" << A.Position;
}

// ParseFile's chunks; empty when it answers false (which must come with no list).
std::vector<TListedChunk> Parse(const Bytes& AFile)
{
  TStreamOf file(AFile);
  // Starts as a non-null dummy, so the check below fails if ParseFile answers false without
  // setting the pointer to null.
  TJOVWaveChunks* chunks = reinterpret_cast<TJOVWaveChunks*>(1);
  const bool parsed = TJOVWaveParser::ParseFile(file.Stream, chunks);
  EXPECT_EQ(parsed, chunks != nullptr);
  std::vector<TListedChunk> r;
  if (!chunks)
    return r;
  for (int32_t i = 0; i < chunks->Count(); ++i)
    r.push_back({chunks->Items(i).ID.ToString(), chunks->Items(i).Size, chunks->Items(i).Position});
  chunks->Free();
  return r;
}

struct TInfoResult
{
  bool Result;
  TJOVStreamInfo Info;
};

// Result is false both when the file is refused and when the information is incomplete; in the
// second case Info still holds what was read, which the tests of untimed files look at.
TInfoResult ReadInfo(const Bytes& AFile)
{
  TStreamOf file(AFile);
  TJOVWaveChunks* chunks;
  TInfoResult r{false, {}};
  if (!TJOVWaveParser::ParseFile(file.Stream, chunks))
    return r;
  TFreeGuard guard(chunks);
  r.Result = TJOVWaveParser::ReadStreamInfo(file.Stream, chunks, r.Info);
  return r;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Format names and the canonical header

TEST(WaveCodec, NamesTheTagsOfTheTable)
{
  // The unknown ones include a gap right behind a known tag (0x0056) and 0x10055, which would pass
  // for MPEG Layer 3 if it were cut to 16 bits.
  const std::pair<int32_t, const wchar_t*> cases[] = {{0x0001, L"PCM"}, {0x0003, L"IEEE Float"},
      {0x000B, L"WMAVOICE10"}, {0x0055, L"MPEG Layer 3"}, {0x00FF, L"RAW AAC1"}, {0x0163, L"WMAUDIO LOSSLESS"},
      {0x1500, L"SOUNDSPACE MUSICOMPRESS"}, {0x160A, L"VODAFONE MPEG ADTS AAC"}, {0x2001, L"DTS2"},
      {0x0000, L"Unknown"}, {0x0056, L"Unknown"}, {0xFFFE, L"Unknown"}, {0x10055, L"Unknown"}, {-1, L"Unknown"}};
  for (const auto& [tag, name] : cases)
    EXPECT_EQ(U8(name), U8(GetCodec(tag))) << std::hex << tag;
  // Counts the named tags over the whole 16-bit range, so a name added to the table or lost from
  // it shows up here; the number has to change with the table.
  int32_t named = 0;
  for (int32_t tag = 0; tag <= 0xFFFF; ++tag)
    named += GetCodec(tag) != L"Unknown";
  EXPECT_EQ(149, named);
}

TEST(WaveCodec, BuildFillsThePlainHeader)
{
  TWaveFileHeader header;
  header.Build(44100, 2, 16, 1, 1000);
  EXPECT_EQ(4, header.Format.BlockAlign);
  EXPECT_EQ(176400u, header.Format.BytesPerSecond);
  // 1000 bytes of data plus 36: "WAVE" (4), the format chunk (8 + 16) and the header of the data
  // chunk (8).
  EXPECT_EQ(1036u, header.Header.Size);
  TStreamOf out("");
  header.Write(out.Stream);
  const Bytes expected = "RIFF" + LE32(1036) + "WAVE" + "fmt " + LE32(16) + LE16(1) + LE16(2) + LE32(44100) +
                         LE32(176400) + LE16(4) + LE16(16) + "data" + LE32(1000);
  EXPECT_EQ(expected, out.Content());

  out.Stream->SetPosition(0);
  TWaveFileHeader back;
  back.Read(out.Stream);
  EXPECT_EQ(36, back.DataHeader.Position);
  EXPECT_EQ(1000u, back.DataHeader.Size);
  EXPECT_EQ(44100u, back.Format.SampleRate);

  // The bits are divided before the channels are multiplied in: 12 / 8 gives 1, times 2 channels
  // is 2. Multiplying first, as Fmt does, would give 3.
  header.Build(8000, 2, 12, 1, 10);
  EXPECT_EQ(2, header.Format.BlockAlign) << "12 bits count as one byte per channel";
  EXPECT_EQ(16000u, header.Format.BytesPerSecond);
}

TEST(WaveCodec, ChunkHeadersAndSizeUpdates)
{
  TWaveChunkHeader header;
  for (const char* id : {"fmt ", "LIST", "ID3 ", "a1Z "})
  {
    std::memcpy(header.ID.Chars, id, 4);
    EXPECT_TRUE(header.IsValid()) << id;
  }
  // A zero byte, punctuation and a byte above 127 each spoil an identifier. The last literal is
  // split because "\xC4abc" would read the letters as further hex digits.
  for (const Bytes& id : {Bytes("\0fmt", 4), Bytes("fm-t"), Bytes("\xC4" "abc")})
  {
    std::memcpy(header.ID.Chars, id.data(), 4);
    EXPECT_FALSE(header.IsValid()) << id;
  }
  header.Reset();
  EXPECT_FALSE(header.IsValid());

  TStreamOf file(Riff(Chunk("data", "ab")));
  // The last argument is added to the stored size: 14 (4 + 8 + 2) becomes 24. Below, adding
  // 0xFFFFFFFF to 2 gives 1 modulo 2^32, which amounts to subtracting 1.
  TJOVWaveParser::UpdateChunkSize(file.Stream, 0, 10);
  EXPECT_EQ(LE32(24), file.Content().substr(4, 4));
  TJOVWaveParser::UpdateChunkSize(file.Stream, 12, 0xFFFFFFFF);
  EXPECT_EQ(LE32(1), file.Content().substr(16, 4)) << "the size wraps";
}

// ---------------------------------------------------------------------------------------------
// The chunk walk

TEST(WaveParser, ListsTheChunksInFileOrder)
{
  const Bytes file = Riff(Fmt(1, 2, 44100, 176400, 16) + Chunk("LIST", "INFOab") + Chunk("LIST", "adtl") +
                          Chunk("data", Bytes(8, 'x')));
  // Each position is the one before plus 8 plus the size: 12 + 24 = 36, 36 + 14 = 50, 50 + 12 =
  // 62. The list type, such as INFO, counts as part of the body.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 16, 12}, {"LIST", 6, 36}, {"LIST", 4, 50}, {"data", 8, 62}}),
      Parse(file));

  TStreamOf stream(file);
  TJOVWaveChunks* chunks;
  ASSERT_TRUE(TJOVWaveParser::ParseFile(stream.Stream, chunks));
  TFreeGuard guard(chunks);
  TWaveChunkHeader found;
  ASSERT_TRUE(chunks->Find("LIST", found));
  EXPECT_EQ(36, found.Position) << "the first of two";
  EXPECT_EQ(44, found.ContentOffset());
  EXPECT_EQ(14, found.SizeFull());
  EXPECT_TRUE(chunks->Contains("data"));
  EXPECT_FALSE(chunks->Contains("ID3 "));
}

TEST(WaveParser, RefusesOtherFilesWithoutAList)
{
  // In order: no chunk behind the header, a header one byte short, the wrong container, the wrong
  // form type, lower case, and an empty file.
  for (const Bytes& file : {Bytes("RIFF") + LE32(4) + "WAVE", Bytes("RIFF") + LE32(4) + "WAV",
           Bytes("RIFX") + LE32(20) + "WAVE" + Chunk("data", "ab"), Bytes("RIFF") + LE32(20) + "AVI " + Chunk("data", "ab"),
           Bytes("riff") + LE32(20) + "wave" + Chunk("data", "ab"), Bytes()})
    EXPECT_TRUE(Parse(file).empty());
}

TEST(WaveParser, StepsOverPadBytes)
{
  // Any chunk behind a padded odd-sized one is found, also with an identifier the walk does not
  // search for.
  EXPECT_EQ((std::vector<TListedChunk>{{"bext", 3, 12}, {"junk", 1, 24}, {"cue ", 0, 34}, {"data", 2, 42}}),
      Parse(Riff(Chunk("bext", "abc") + Chunk("junk", "z") + Chunk("cue ", "") + Chunk("data", "ab"))));
  // Writers that leave the pad out.
  EXPECT_EQ((std::vector<TListedChunk>{{"bext", 3, 12}, {"junk", 1, 23}, {"data", 2, 32}}),
      Parse(Riff(Chunk("bext", "abc", false) + Chunk("junk", "z", false) + Chunk("data", "ab"))));
  // An odd-sized last chunk with or without its pad.
  EXPECT_EQ((std::vector<TListedChunk>{{"data", 3, 12}}), Parse(Riff(Chunk("data", "abc"))));
  // The body ends exactly with the file at 23, so a missing pad must not make the chunk count as
  // running past the end.
  EXPECT_EQ((std::vector<TListedChunk>{{"data", 3, 12}}), Parse(Riff(Chunk("data", "abc", false))));
}

TEST(WaveParser, ResynchronisesOnKnownChunks)
{
  // Garbage between chunks: the nearest known identifier within reach is taken.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 2, 12}, {"data", 2, 28}}),
      Parse(Riff(Chunk("fmt ", "ab") + Bytes("\x01\x02\x03\x04\x05\x06", 6) + Chunk("data", "ab"))));
  // The valid data chunk behind the garbage is lost, but the chunks found before it are kept.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 2, 12}}),
      Parse(Riff(Chunk("fmt ", "ab") + Bytes(20000, '\x01') + Chunk("data", "ab"))))
      << "beyond the reach of the search";
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 2, 12}}),
      Parse(Riff(Chunk("fmt ", "ab") + Bytes(6, '\x01') + Chunk("bext", "ab"))))
      << "an unknown identifier is not searched for";
}

TEST(WaveParser, HostileSizesEndTheWalk)
{
  // A size of 0 is a chunk; sizes past the end are not listed, and the walk ends there.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 0, 12}, {"data", 2, 20}}),
      Parse(Riff(RawChunk("fmt ", 0, "") + Chunk("data", "ab"))));
  // The intact LIST behind the oversized chunk is not listed either: a bad size ends the walk and
  // starts no search.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 2, 12}}),
      Parse(Riff(Chunk("fmt ", "ab") + RawChunk("data", 0xFFFFFFFF, "abcd") + Chunk("LIST", "INFO"))));
  // One byte too many is enough: 5 declared, 4 present.
  EXPECT_EQ((std::vector<TListedChunk>{{"fmt ", 2, 12}}),
      Parse(Riff(Chunk("fmt ", "ab") + RawChunk("data", 5, "abcd"))));
  // This size would be negative as a signed 32-bit number; it has to count as a large one.
  EXPECT_TRUE(Parse(Riff(RawChunk("data", 0x80000000, "abcd"))).empty());
  // A list too short for its type, a header cut short.
  EXPECT_EQ((std::vector<TListedChunk>{{"LIST", 2, 12}, {"data", 2, 22}}),
      Parse(Riff(Chunk("LIST", "IN") + Chunk("data", "ab") + "dat")));
}

// ---------------------------------------------------------------------------------------------
// Stream information

TEST(WaveParser, StreamInformationOfPcmAndOtherFormats)
{
  // PCM declaring 0 bytes per second is timed from bits, rate and channels.
  const TInfoResult pcm = ReadInfo(Riff(Fmt(1, 2, 44100, 0, 16) + Chunk("data", Bytes(176400, '\0'))));
  ASSERT_TRUE(pcm.Result);
  EXPECT_EQ(1000, pcm.Info.Duration);
  // 176,400 bytes per second times 8 is 1411.2 kbit/s, cut to whole kilobits.
  EXPECT_EQ(1411, pcm.Info.Bitrate);
  // The size is that of the sound data alone, without the 44 bytes of headers in front.
  EXPECT_EQ(176400, pcm.Info.Size);
  EXPECT_EQ(44100, pcm.Info.SampleRate);
  EXPECT_EQ(2, pcm.Info.Channels.ToInt32());
  EXPECT_EQ(16, pcm.Info.BitDepth.Value);
  EXPECT_EQ("WAVE (PCM)", U8(pcm.Info.Codec));

  // Other formats keep their own rate; 0 leaves the file untimed.
  const TInfoResult silent = ReadInfo(Riff(Fmt(0x55, 2, 44100, 0, 0) + Chunk("data", Bytes(1000, '\0'))));
  EXPECT_FALSE(silent.Result);
  EXPECT_EQ(0, silent.Info.Duration);
  EXPECT_EQ("WAVE (MPEG Layer 3)", U8(silent.Info.Codec));

  // The extensible tag gets no name of its own, yet the file is timed by its declared rate: 48,000
  // bytes at 96,000 per second last 500 ms.
  const TInfoResult extensible = ReadInfo(Riff(Fmt(0xFFFE, 1, 48000, 96000, 16) + Chunk("data", Bytes(48000, '\0'))));
  ASSERT_TRUE(extensible.Result);
  EXPECT_EQ("WAVE (Unknown)", U8(extensible.Info.Codec));
  EXPECT_EQ(16, extensible.Info.BitDepth.Value);
  EXPECT_EQ(500, extensible.Info.Duration);

  const TInfoResult real = ReadInfo(Riff(Fmt(3, 1, 8000, 32000, 32) + Chunk("data", Bytes(16000, '\0'))));
  ASSERT_TRUE(real.Result);
  EXPECT_TRUE(real.Info.BitDepth.IsFloat());
  EXPECT_EQ(32, real.Info.BitDepth.ToInt32());
  EXPECT_EQ("WAVE (IEEE Float)", U8(real.Info.Codec));
}

TEST(WaveParser, StreamInformationNeedsBothChunks)
{
  EXPECT_FALSE(ReadInfo(Riff(Fmt(1, 2, 44100, 0, 16))).Result);
  EXPECT_FALSE(ReadInfo(Riff(Chunk("data", Bytes(100, '\0')))).Result);
  EXPECT_FALSE(ReadInfo(Riff(Chunk("fmt ", Bytes(8, '\x01')) + Chunk("data", Bytes(100, '\0')))).Result)
      << "a format chunk too short for its fields";
  // A "data" size beyond the stream is not listed.
  EXPECT_FALSE(ReadInfo(Riff(Fmt(1, 2, 44100, 0, 16) + RawChunk("data", 0xFFFFFFFF, Bytes(100, '\0')))).Result);
  // A rate of one byte per second over a large chunk does not overflow the milliseconds.
  const TInfoResult slow = ReadInfo(Riff(Fmt(2, 1, 8000, 1, 4) + Chunk("data", Bytes(3000000, '\0'))));
  // 3,000,000 seconds are 3,000,000,000 ms, more than the 2,147,483,647 an int32_t holds, so the
  // duration stops at the maximum instead of turning negative.
  EXPECT_EQ(INT32_MAX, slow.Info.Duration);
}
