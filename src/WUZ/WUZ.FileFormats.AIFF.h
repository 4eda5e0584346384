// The AIFF file: "FORM", its size, "AIFF", then big-endian chunks, each padded to an even size.
// The container reads the stream information of the "COMM" chunk and one ID3v2 tag held by an
// "ID3 " chunk; a save rewrites, adds or removes that chunk in place and corrects the FORM size.
// A chunk added behind a last chunk of odd size that lacks its pad byte brings the pad byte.
// Only chunks that lie inside both the FORM and the file are listed, so a save never writes
// past the end of the file or over bytes behind the FORM. A chunk that does not fit (a file cut
// inside it, a damaged size) ends the list; a save replaces it when it is the "ID3 " chunk at
// the end of the file, and refuses to change the file when it is any other.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "VYR.Classes.Collections.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.ID3v2.h"

// A chunk identifier ("COMM", "ID3 ") as one 32-bit value of its four bytes as stored.
VYR_API uint32_t AIFFChunkID(const char (&AText)[5]);

// One chunk: its header's position, its identifier and its size with the pad byte.
class VYR_API TAIFFChunk : public TObject
{
  VYR_CLASS(TAIFFChunk, TObject)
public:
  // The content size, rounded up to even (the pad byte) when the FORM leaves room for it.
  int32_t Size = 0;
  uint32_t ID = 0;
  int64_t Position = 0;

  int64_t GetSize() const { return int64_t(Size) + 8; }
  int64_t GetContentPosition() const { return Position + 8; }
  int64_t GetEndPosition() const { return Position + GetSize(); }
  // The identifier as four characters.
  String ToString() const override;

  // Records the position and reads the header; ARemaining holds the FORM's bytes not yet walked,
  // this chunk included. The read error when the stream ends inside the header.
  void Read(TStream* AStream, int64_t ARemaining);
  // The header: identifier, size big-endian. Raises EInvalidOperation "Chunk size is invalid"
  // for an odd size.
  void Write(TStream* AStream);
};

// The chunks of a FORM in file order (owned).
class VYR_API TAIFFChunks : public TVYRObjectListOf<TAIFFChunk>
{
  VYR_TEMPLATE_CLASS(TAIFFChunks, TVYRObjectListOf<TAIFFChunk>, L"TAIFFChunks")
public:
  TAIFFChunks() : TVYRObjectListOf<TAIFFChunk>(true) {}

  using TVYRObjectListOf<TAIFFChunk>::Add;
  // Appends a zeroed chunk.
  TAIFFChunk* Add();
  bool Find(uint32_t AID, TAIFFChunk*& AChunk) const;
  // The sum of GetSize over the chunks.
  uint32_t CalculateSize() const;
  // The chunks from the stream's position within ARemaining bytes. The walk ends without raising
  // at a chunk that does not fit them or runs past the end of the stream (not listed, but noted
  // as Damaged), and when the stream ends inside a header.
  void Read(TStream* AStream, int64_t ARemaining);

  // The header of the chunk that ended the walk because it did not fit; Position -1 when the
  // walk ended otherwise.
  struct TDamaged
  {
    uint32_t ID = 0;
    int64_t Position = -1;
  };
  const TDamaged& Damaged() const { return FDamaged; }

private:
  TDamaged FDamaged;
};

class VYR_API TWUZFileContainerAIFF : public TWUZTagsContainer
{
  VYR_CLASS(TWUZFileContainerAIFF, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZFileContainerAIFF)
public:
  TWUZFileContainerAIFF();
  TWUZFileContainerAIFF(const String& AFileName, TObject* AUserData);
  TWUZFileContainerAIFF(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.aiff;*.aif;"; }

  TWUZTagID3v2* Tag() const { return FTag; }

  // The file header at the stream's position ("FORM", "AIFF") and its chunks; false (no list)
  // for another file or a FORM without a chunk. The list belongs to the caller.
  bool ReadSkeleton(TStream* AStream, TAIFFChunks*& AChunks);
  // The stream information from a "COMM" chunk of at least 18 bytes; false without one.
  bool ReadStreamInfo(TStream* AStream, TAIFFChunks* AChunks);
  // Puts the tag (built in memory, padded to even) with its header at the chunk's position in
  // place of the chunk's old bytes (none for a new chunk); what follows moves.
  void WriteTagData(TStream* AStream, TAIFFChunk* AChunk);

  // The sample rate of a big-endian 80-bit extended value, rounded to the nearest integer (ties
  // to even); 0 for a value that is negative, not a number, infinite or beyond 32-bit.
  static int32_t DecodeSampleRate(const uint8_t (&AValue)[10]);

protected:
  bool DataRead(TStream* AStream) override;
  // False (the file untouched) when a chunk other than an "ID3 " chunk at the end of the file
  // does not fit the FORM or the file: no save may leave the structure worse than it was.
  bool DataWrite(TStream* AStream) override;

private:
  // Whether the chunk that ended the walk is an "ID3 " chunk (and none was listed) whose tag
  // runs to the end of the file (the file was cut inside it, or its size raised while it is the
  // last chunk), so that its bytes up to the end are the tag's alone.
  static bool IsDamagedTagChunkAtTheEnd(TStream* AStream, const TAIFFChunks* AChunks);
  // The same, replacing AOldSize bytes at the chunk's position (0: a new chunk, inserted).
  void WriteTagData(TStream* AStream, TAIFFChunk* AChunk, int64_t AOldSize);

  TWUZTagID3v2* FTag = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_AIFF_Initialization();
