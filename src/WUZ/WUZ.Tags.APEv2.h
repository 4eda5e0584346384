// The APEv2 tag: key/value items closed by a 32-byte footer at the end of a file, in front of an
// optional ID3v1 tag. Today the tag is only found and measured (formats that carry one count it
// out of their audio size).
#pragma once

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"

#pragma pack(push, 1)
// The footer as stored (little-endian numbers).
struct TAPEv2Footer
{
  char ID[8];         // "APETAGEX"
  int32_t Version;    // 2000
  int32_t TagSize;    // the items and this footer; a header in front of the items is not counted
  int32_t ItemCount;
  int32_t Flags;
  uint8_t Reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(TAPEv2Footer) == 32);

class VYR_API TWUZTagAPEv2 : public TWUZTag
{
  VYR_CLASS(TWUZTagAPEv2, TWUZTag)
public:
  TWUZTagAPEv2();

  // Looks for the footer that ends in front of the ID3v1 block (an ID3v1 tag and a Lyrics3 block)
  // at the end of the stream. True with the footer's fields when one is there, and true with all
  // fields zero (an empty tag) when the stream leaves no room for one. A footer whose tag size is
  // below its own 32 bytes or beyond the bytes in front of the ID3v1 block is no footer: callers
  // cut the file by that size.
  static bool FindFooter(TStream* AStream, TAPEv2Footer& AFooter);
  // The footer's tag size, 0 without a tag.
  static int32_t GetTagSize(TStream* AStream);
};
