// The ID3v1 tag: the fixed 128-byte record at the end of an MPEG audio file (ID3v1.1 track
// number included), and the Lyrics3 version 2 block that may stand in front of it (read only).
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"

using TID3v1ID = char[3];
using TID3v1String30 = char[30];
using TID3v1String4 = char[4];

#pragma pack(push, 1)
// The record as stored.
struct TID3v1Tag
{
  TID3v1ID ID;
  TID3v1String30 Title;
  TID3v1String30 Artist;
  TID3v1String30 Album;
  TID3v1String4 Year;
  // ID3v1.1: byte 28 is 0 and byte 29 the track number.
  TID3v1String30 Comment;
  uint8_t Genre;
};
#pragma pack(pop)
static_assert(sizeof(TID3v1Tag) == 128);

// The last bytes of a stream, read at once: the tags at the end of a file (ID3v1, Lyrics3,
// APEv2) are measured from them, so that a probe does not go back to the stream (a buffered
// file stream would load a block for every probe that lies in front of the previous one).
class VYR_API TWUZTailBytes
{
public:
  static constexpr int32_t WindowSize = 4096;

  explicit TWUZTailBytes(TStream* AStream);

  TStream* Stream() const { return FStream; }
  int64_t StreamSize() const { return FSize; }
  // ACount bytes from the offset, from the window when it holds them; bytes in front of the
  // stream's start or behind its end read as zero.
  void ReadAt(int64_t AOffset, void* ABuffer, int32_t ACount) const;

private:
  TStream* FStream;
  int64_t FSize;
  int64_t FStart;
  uint8_t FBytes[WindowSize];
};

// The block at the very end of a file: the ID3v1 record and a Lyrics3 version 2 block in front
// of it, each 0 when absent.
struct TWUZID3v1Block
{
  int32_t RecordSize = 0;
  int32_t Lyrics3Size = 0; // the whole block: its stored size + 15
  int32_t Size() const { return RecordSize + Lyrics3Size; }
};

class VYR_API TWUZTagID3v1 : public TWUZTag
{
  VYR_CLASS(TWUZTagID3v1, TWUZTag)
public:
  TWUZTagID3v1();
  // Reads the tag from the stream.
  explicit TWUZTagID3v1(TStream* AStream);

  // Eight-bit texts only: merged after the tags that hold Unicode.
  bool IsAnsiSourceEncoding() override { return true; }

  // The tag and a Lyrics3 block in front of it; TagSize counts both. The second form takes the
  // block as the caller measured it.
  void Read(TStream* AStream);
  void Read(TStream* AStream, const TWUZID3v1Block& ABlock);
  // Removes the old tag and Lyrics3 block and appends the tag unless it is to be deleted or is
  // empty; answers the bytes appended (128 or 0). The second form removes the block the caller
  // measured.
  int32_t Write(TStream* AStream);
  int32_t Write(TStream* AStream, const TWUZID3v1Block& ABlock);
  // The ID3v1 tag (128 bytes) and a Lyrics3 version 2 block in front of it at the end of the
  // stream. A Lyrics3 trailer counts only when its whole block fits in the stream and begins
  // with "LYRICSBEGIN".
  static TWUZID3v1Block FindBlock(const TWUZTailBytes& ATail);
  // The bytes of that block; 0 when there is neither.
  static int32_t GetTagSize(TStream* AStream);
  static void DeleteFromStream(TStream* AStream);
  bool IsEmpty();
  void DecodeTag(const TID3v1Tag& ATag);
  void DecodeComment(const TID3v1String30& AComment);

private:
  void ReadLyrics3(TStream* AStream, int64_t AStart, int64_t AEnd);
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_Tags_ID3v1_Initialization();
