// RIFF/WAVE files: the 12-byte file header, the top-level chunks with their positions, the
// stream information of the "fmt " and "data" chunks, the names of the WAVE format tags and the
// canonical 44-byte header of a plain WAVE file. The parser keeps no state; the chunk list it
// returns belongs to the caller. Chunks come from outside: none is listed that runs past the
// end of the stream, and every step of the walk moves forward.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"
#include "JOV.AudioTypes.h"

// A chunk or form identifier as stored ("RIFF", "WAVE", "fmt ", "data", "LIST", ...).
struct VYR_API TWaveID
{
  char Chars[4] = {0, 0, 0, 0};

  TWaveID() = default;
  // The first four characters of a literal such as "fmt ".
  TWaveID(const char (&AText)[5]) : Chars{AText[0], AText[1], AText[2], AText[3]} {}
  bool operator==(const TWaveID& AOther) const;
  bool operator!=(const TWaveID& AOther) const { return !(*this == AOther); }
  AnsiString ToString() const { return AnsiString(Chars, 4); }
};
static_assert(sizeof(TWaveID) == 4);

#pragma pack(push, 1)
// The file header, as stored: "RIFF", the RIFF size (the file's length - 8), "WAVE".
struct VYR_API TWaveHeader
{
  TWaveID ID;
  uint32_t Size = 0;
  TWaveID Format;

  // "RIFF" and "WAVE", exactly.
  bool IsValid() const;
  static constexpr int32_t SizeOf() { return 12; }
};
static_assert(sizeof(TWaveHeader) == 12);

// The first 16 bytes of an "fmt " chunk's content.
struct VYR_API TWaveFormatChunk
{
  uint16_t FormatTag = 0;  // 1 = PCM, 3 = IEEE float (GetCodec)
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint32_t BytesPerSecond = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
};
static_assert(sizeof(TWaveFormatChunk) == 16);
#pragma pack(pop)

// One chunk header: 8 bytes in the file (identifier, content size), plus the stream offset of its
// first byte, recorded when it is read.
struct VYR_API TWaveChunkHeader
{
  TWaveID ID;
  // The content length as declared (the header and a pad byte not included).
  uint32_t Size = 0;
  int64_t Position = 0;

  // Records the position, reads the 8 bytes; true when all 8 were read.
  bool Read(TStream* AStream);
  void Write(TStream* AStream) const;
  void Reset();
  // Each identifier character is a space, a digit or an ASCII letter.
  bool IsValid() const;
  static constexpr int32_t SizeOf() { return 8; }
  int64_t SizeFull() const { return int64_t(Size) + 8; }
  int64_t ContentOffset() const { return Position + 8; }
};
using PWaveChunkHeader = TWaveChunkHeader*;

// The header of a WAVE file with one "fmt " and one "data" chunk (44 bytes in the file).
struct VYR_API TWaveFileHeader
{
  TWaveHeader Header;
  TWaveChunkHeader FormatHeader;
  TWaveFormatChunk Format;
  TWaveChunkHeader DataHeader;

  // Block align = channels * (bits div 8), bytes per second = rate * block align; nothing is
  // validated.
  void Build(int32_t ASampleRate, int32_t AChannels, int32_t ABitsPerSample, int32_t AFormatTag, int64_t ADataSize);
  // The four parts in order, identifiers unchecked.
  void Read(TStream* AStream);
  void Write(TStream* AStream) const;
  static constexpr int32_t SizeOf() { return 44; }
};

// The top-level chunk headers in file order.
class VYR_API TJOVWaveChunks : public TVYRListOf<TWaveChunkHeader>
{
  VYR_TEMPLATE_CLASS(TJOVWaveChunks, TVYRListOf<TWaveChunkHeader>, L"TJOVWaveChunks")
public:
  // The first chunk with the identifier.
  bool Find(const TWaveID& AID, TWaveChunkHeader& AHeader) const;
  bool Contains(const TWaveID& AID) const;
};

class VYR_API TJOVWaveParser
{
public:
  // Chunks searched for when a header is not valid, and the reach of that search.
  static constexpr uint32_t ResyncLimit = 4096;

  // The file header at the stream's position, then ParseContent; false (and no list) when it is
  // not "RIFF"/"WAVE".
  static bool ParseFile(TStream* AStream, TJOVWaveChunks*& AChunks);
  // The chunks from the stream's position to its end; AChunks is nil when the result is false.
  // A walk ends at a chunk that runs past the end of the stream or at an invalid header with no
  // known chunk within reach. A zero pad byte behind an odd-sized chunk is stepped over when a
  // valid header follows it; files written without pads are still walked.
  static bool ParseContent(TStream* AStream, TJOVWaveChunks*& AChunks);
  // From the header just read, moves to the nearest "RIFF", "fmt ", "LIST", "data", "ID3 " or
  // "id3 " within ResyncLimit bytes and reads the header there; AHeader stays zero when there is
  // none.
  static void ResyncChunk(TStream* AStream, TWaveChunkHeader& AHeader);
  // Format, channels, rate, bit depth, size, codec, duration and bitrate from "fmt " and "data";
  // only those fields are written. False without either chunk, with an "fmt " of less than 16
  // bytes, or without a rate, bitrate or channel count.
  static bool ReadStreamInfo(TStream* AStream, TJOVWaveChunks* AChunks, TJOVStreamInfo& AInfo);
  // Adds ADelta (wrapping) to the size of the chunk header at APosition.
  static void UpdateChunkSize(TStream* AStream, uint32_t APosition, uint32_t ADelta);
};

// The name of a WAVE format tag; "Unknown" for tags without one.
VYR_API String GetCodec(int32_t AFormatTag);
