// The ID3v1 tag: the fixed 128-byte record at the end of an MPEG audio file (ID3v1.1 track
// number included), and the Lyrics3 version 2 block that may stand in front of it (read only).
#pragma once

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

class VYR_API TWUZTagID3v1 : public TWUZTag
{
  VYR_CLASS(TWUZTagID3v1, TWUZTag)
public:
  TWUZTagID3v1();
  // Reads the tag from the stream.
  explicit TWUZTagID3v1(TStream* AStream);

  // Eight-bit texts only: merged after the tags that hold Unicode.
  bool IsAnsiSourceEncoding() override { return true; }

  // The tag and a Lyrics3 block in front of it; TagSize counts both.
  void Read(TStream* AStream);
  // Removes the old tag and Lyrics3 block and appends the tag unless it is to be deleted or is
  // empty.
  void Write(TStream* AStream);
  // The bytes at the end of the stream taken by an ID3v1 tag (128) and a Lyrics3 version 2
  // block in front of it; 0 when there is neither. A Lyrics3 trailer counts only when its whole
  // block fits in the stream and begins with "LYRICSBEGIN".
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
