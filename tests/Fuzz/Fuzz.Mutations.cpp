// The mutations and the structure boundaries they aim at. The boundaries come from small walks
// over the layouts the seeds use (chunks, atoms, pages, blocks, frames, records, lines) and from
// the signatures that open such structures; a walk that meets nonsense just stops, as the seeds
// themselves may be damaged inputs kept as regressions.
#include "Fuzz.h"

#include <algorithm>
#include <cstring>

namespace
{
// Turns seeds into changed inputs, with a bias toward the places where file formats keep lengths
// and block edges. FuzzBoundaries runs the format walks of TWalker over a seed; they append to one
// shared, capped list that is then sorted and freed of duplicates. FuzzMutate copies a seed and
// applies one to eight random steps to the copy. The steps aim by the seed's list even after the
// copy has changed size, so a position taken from it is checked or clamped against the current
// data. The choices come from the TFuzzRandom passed in, so the order of draws is part of the
// result.
uint32_t BE32At(const TFuzzBytes& B, size_t P)
{
  // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
  // otherwise widen with ones and spoil the higher bytes. There is no bounds check, so the caller
  // must have P + 4 <= B.size().
  return (uint32_t(uint8_t(B[P])) << 24) | (uint32_t(uint8_t(B[P + 1])) << 16) | (uint32_t(uint8_t(B[P + 2])) << 8) |
         uint32_t(uint8_t(B[P + 3]));
}

uint32_t LE32At(const TFuzzBytes& B, size_t P)
{
  return uint32_t(uint8_t(B[P])) | (uint32_t(uint8_t(B[P + 1])) << 8) | (uint32_t(uint8_t(B[P + 2])) << 16) |
         (uint32_t(uint8_t(B[P + 3])) << 24);
}

// Needs eight readable bytes at P; the low half comes first.
uint64_t LE64At(const TFuzzBytes& B, size_t P)
{
  return uint64_t(LE32At(B, P)) | (uint64_t(LE32At(B, P + 4)) << 32);
}

bool IsTypeChar(char C)
{
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == ' ' || C == '-' ||
         uint8_t(C) == 0xA9;
}

// The size test must stay first, as it guards the four reads. Chunks() and Atoms() use this as
// their stop condition: bytes that do not look like a type end the walk.
bool IsType(const TFuzzBytes& B, size_t P)
{
  return P + 4 <= B.size() && IsTypeChar(B[P]) && IsTypeChar(B[P + 1]) && IsTypeChar(B[P + 2]) && IsTypeChar(B[P + 3]);
}

struct TWalker
{
  // Both members are references, so the bytes and the list must outlive the walker.
  // FuzzBoundaries() fills them by position, so their order matters.
  const TFuzzBytes& B;
  std::vector<size_t>& Out;
  // Counts entries before duplicates are removed, over all walks together. Walks that run early
  // can therefore use up the room of later ones.
  static constexpr size_t MaxBoundaries = 20000;

  // An offset equal to the size is kept, as the end is a valid place to cut. Larger offsets are
  // dropped, so walks may pass computed positions without checking them first.
  void Add(size_t AOffset)
  {
    if (AOffset <= B.size() && Out.size() < MaxBoundaries)
      Out.push_back(AOffset);
  }

  // Chunks of an id and a 32-bit size (RIFF little-endian, IFF big-endian), padded to even.
  void Chunks(size_t AFrom, size_t ATo, bool ABigEndian, int ADepth)
  {
    size_t p = AFrom;
    while (p + 8 <= ATo && IsType(B, p) && Out.size() < MaxBoundaries)
    {
      // Held in 64 bits so that adding a 32-bit size to the position cannot wrap where size_t has
      // 32 bits.
      const uint64_t size = ABigEndian ? BE32At(B, p + 4) : LE32At(B, p + 4);
      const uint64_t end = p + 8 + size;
      Add(p);
      Add(p + 8);
      // A chunk that claims more than its parent holds still gives its start and content start,
      // but nothing behind it can be located.
      if (end > ATo)
        break;
      Add(end);
      // LIST and FORM hold a four-byte form type before their children, hence the size test and
      // the start at p + 12. The depth limit bounds the recursion on nested input.
      if (ADepth < 4 && size >= 4 && (std::memcmp(&B[p], "LIST", 4) == 0 || std::memcmp(&B[p], "FORM", 4) == 0))
        Chunks(p + 12, end, ABigEndian, ADepth + 1);
      // The pad byte is not part of the size. A chunk at 12 with size 5 ends at 25, and the next
      // one starts at 26.
      p = end + (size & 1);
    }
  }

  // MP4 atoms: a 32-bit big-endian size (1: a 64-bit size follows) and a type; children of the
  // atoms whose content reads as atoms again ("meta" after its version and flags).
  void Atoms(size_t AFrom, size_t ATo, int ADepth)
  {
    size_t p = AFrom;
    while (p + 8 <= ATo && IsType(B, p + 4) && Out.size() < MaxBoundaries)
    {
      uint64_t size = BE32At(B, p);
      size_t header = 8;
      // If the 64-bit size does not fit in the range, size stays 1, which is below the header
      // length, and the walk stops after marking the start. A size of 0 means the atom reaches to
      // the end of its parent.
      if (size == 1 && p + 16 <= ATo)
      {
        size = (uint64_t(BE32At(B, p + 8)) << 32) | BE32At(B, p + 12);
        header = 16;
      }
      else if (size == 0)
        size = ATo - p;
      if (size < header || p + size > ATo)
      {
        Add(p);
        break;
      }
      Add(p);
      Add(p + header);
      Add(p + size);
      if (ADepth < 8)
      {
        // Children do not always start right behind the header: "meta" has four bytes of version
        // and flags first, "stsd" has those and a four-byte entry count.
        size_t content = p + header;
        if (std::memcmp(&B[p + 4], "meta", 4) == 0)
          content += 4;
        else if (std::memcmp(&B[p + 4], "stsd", 4) == 0)
          content += 8;
        // Containers are recognised by content, not by a list of names: if a type stands where the
        // first child would have it, the content is walked. Media data that looks so by chance
        // only adds some extra boundaries.
        if (content + 8 <= p + size && IsType(B, content + 4))
          Atoms(content, p + size, ADepth + 1);
      }
      p += size;
    }
  }

  void OggPages()
  {
    // The next page is searched for, not computed from this page's length, so one damaged page
    // does not hide those behind it.
    for (size_t p = B.find("OggS"); p != TFuzzBytes::npos && Out.size() < MaxBoundaries; p = B.find("OggS", p + 4))
    {
      Add(p);
      // A page header has 27 fixed bytes, the last being the number of lacing values that follow.
      // A page cut short here still leaves its start in the list.
      if (p + 27 > B.size())
        continue;
      const size_t segments = uint8_t(B[p + 26]);
      if (p + 27 + segments > B.size())
        continue;
      size_t body = 0;
      // The lacing values add up to the body length. With 255, 45, 30 the first packet ends 300
      // bytes into the body and the second at 330; the 255 only says that the packet goes on.
      for (size_t i = 0; i < segments; ++i)
      {
        body += uint8_t(B[p + 27 + i]);
        // Packets end at lacing values below 255.
        if (uint8_t(B[p + 27 + i]) < 255)
          Add(p + 27 + segments + body);
      }
      Add(p + 27 + segments);
      Add(p + 27 + segments + body);
    }
  }

  void FlacBlocks()
  {
    const size_t start = B.find("fLaC");
    if (start == TFuzzBytes::npos)
      return;
    size_t p = start + 4;
    Add(start);
    while (p + 4 <= B.size() && Out.size() < MaxBoundaries)
    {
      Add(p);
      // The top bit of the first byte marks the last metadata block, the next three bytes are a
      // big-endian length. Bytes 84 00 00 28 (hex) mean the last block, 40 bytes long; the
      // position behind it is where the audio frames begin.
      const bool last = uint8_t(B[p]) & 0x80;
      const size_t length = (size_t(uint8_t(B[p + 1])) << 16) | (size_t(uint8_t(B[p + 2])) << 8) | uint8_t(B[p + 3]);
      Add(p + 4);
      // Moves on by at least the four header bytes, so a length of 0 cannot hold the loop. A
      // length past the end makes the loop condition fail.
      p += 4 + length;
      Add(p);
      if (last)
        break;
    }
  }

  void ID3v2Frames(size_t AStart)
  {
    // Checks the signature itself, so callers may offer a position that only might hold a tag.
    if (AStart + 10 > B.size() || B.compare(AStart, 3, "ID3") != 0)
      return;
    const int version = uint8_t(B[AStart + 3]);
    // The tag size has seven bits per byte and leaves out the ten header bytes. Bytes 00 00 02 01
    // give 2 * 128 + 1 = 257, so a tag at 0 ends at 267.
    const size_t size = (size_t(uint8_t(B[AStart + 6]) & 0x7F) << 21) | (size_t(uint8_t(B[AStart + 7]) & 0x7F) << 14) |
                        (size_t(uint8_t(B[AStart + 8]) & 0x7F) << 7) | (uint8_t(B[AStart + 9]) & 0x7F);
    const size_t end = std::min(B.size(), AStart + 10 + size);
    Add(AStart);
    Add(AStart + 10);
    Add(end);
    // Version 2.2 frames have a three-byte id and a three-byte size; later ones have four of each
    // and two flag bytes.
    const size_t header = version == 2 ? 6 : 10;
    size_t p = AStart + 10;
    // A zero where an id should start is padding, which ends the frames. The header must fit
    // before end, which keeps the size reads below within the data.
    while (p + header <= end && B[p] != 0 && Out.size() < MaxBoundaries)
    {
      size_t length;
      // Version 2.4 stores frame sizes with seven bits per byte, 2.3 as plain 32-bit numbers. The
      // same bytes 00 00 01 00 mean 128 in 2.4 and 256 in 2.3.
      if (version == 2)
        length = (size_t(uint8_t(B[p + 3])) << 16) | (size_t(uint8_t(B[p + 4])) << 8) | uint8_t(B[p + 5]);
      else if (version == 4)
        length = (size_t(uint8_t(B[p + 4]) & 0x7F) << 21) | (size_t(uint8_t(B[p + 5]) & 0x7F) << 14) |
                 (size_t(uint8_t(B[p + 6]) & 0x7F) << 7) | (uint8_t(B[p + 7]) & 0x7F);
      else
        length = BE32At(B, p + 4);
      Add(p);
      Add(p + header);
      p += header + length;
      Add(p);
    }
  }

  // A few MPEG audio frame starts behind a leading ID3v2 tag.
  void MpegFrames()
  {
    size_t p = 0;
    // Skips the tag because its pictures or text may hold bytes that look like a frame sync. If
    // the claimed size passes the end of the data, the scan below finds nothing.
    if (B.size() >= 10 && B.compare(0, 3, "ID3") == 0)
      p = 10 + ((size_t(uint8_t(B[6]) & 0x7F) << 21) | (size_t(uint8_t(B[7]) & 0x7F) << 14) |
                   (size_t(uint8_t(B[8]) & 0x7F) << 7) | (uint8_t(B[9]) & 0x7F));
    int found = 0;
    for (; p + 4 <= B.size() && found < 24; ++p)
      if (uint8_t(B[p]) == 0xFF && (uint8_t(B[p + 1]) & 0xE0) == 0xE0 && (uint8_t(B[p + 2]) & 0xF0) != 0xF0)
      {
        Add(p);
        Add(p + 4);
        ++found;
      }
  }

  void AsfObjects(size_t AFrom, size_t ATo, int ADepth)
  {
    size_t p = AFrom;
    while (p + 24 <= ATo && Out.size() < MaxBoundaries)
    {
      // The 64-bit size follows the 16-byte GUID and counts the whole object, these 24 bytes
      // included. A smaller value is refused, which also makes sure that the walk moves forward.
      const uint64_t size = LE64At(B, p + 16);
      Add(p);
      Add(p + 16);
      Add(p + 24);
      if (size < 24 || size > ATo - p)
        break;
      // The Header Object's children start behind its count and reserved bytes; the Header
      // Extension's behind its reserved GUID, word and data size.
      static const uint8_t Header[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
      static const uint8_t Extension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
      if (ADepth < 2 && std::memcmp(&B[p], Header, 16) == 0)
        AsfObjects(p + 30, p + size, ADepth + 1);
      else if (ADepth < 2 && std::memcmp(&B[p], Extension, 16) == 0)
        AsfObjects(p + 46, p + size, ADepth + 1);
      p += size;
      Add(p);
    }
  }

  void PngChunks()
  {
    if (B.size() < 8 || B.compare(0, 4, "\x89PNG") != 0)
      return;
    size_t p = 8;
    Add(8);
    while (p + 12 <= B.size() && Out.size() < MaxBoundaries)
    {
      const uint64_t length = BE32At(B, p);
      // Chunks are length, type, data, CRC, and the length counts the data alone. From a chunk at
      // 8 with length 13, the marks are 16 (data), 29 (CRC) and 33 (next chunk).
      Add(p + 8);
      if (length > B.size() - p - 12)
        break;
      p += 12 + length;
      Add(p - 4);
      Add(p);
    }
  }

  void JpegMarkers()
  {
    if (B.size() < 4 || uint8_t(B[0]) != 0xFF || uint8_t(B[1]) != 0xD8)
      return;
    size_t p = 2;
    while (p + 4 <= B.size() && uint8_t(B[p]) == 0xFF && Out.size() < MaxBoundaries)
    {
      Add(p);
      const uint8_t marker = uint8_t(B[p + 1]);
      const size_t length = (size_t(uint8_t(B[p + 2])) << 8) | uint8_t(B[p + 3]);
      Add(p + 4);
      // The length counts its own two bytes but not the two marker bytes, so even a length of 0
      // moves the walk on by two.
      p += 2 + length;
      Add(p);
      // Compressed image data follows the start-of-scan segment and has no lengths to step by, so
      // the end marker is searched for from the back instead.
      if (marker == 0xDA)
        break;
    }
    const size_t end = B.rfind("\xFF\xD9");
    if (end != TFuzzBytes::npos)
      Add(end);
  }

  void WavPackBlocks()
  {
    for (size_t p = B.find("wvpk"); p != TFuzzBytes::npos && p + 8 <= B.size() && Out.size() < MaxBoundaries;
         p = B.find("wvpk", p + 4))
    {
      Add(p);
      Add(p + 32);
      // The stored block size leaves out the id and the size field itself, hence the 8. The 32
      // above is the length of the whole block header.
      Add(p + 8 + LE32At(B, p + 4));
    }
  }

  void MusepackPackets()
  {
    const size_t start = B.find("MPCK");
    if (start == TFuzzBytes::npos)
      return;
    size_t p = start + 4;
    while (p + 3 <= B.size() && Out.size() < MaxBoundaries)
    {
      Add(p);
      uint64_t size = 0;
      size_t q = p + 2;
      int n = 0;
      // The size has seven bits per byte, high bits first, and a set top bit says that another
      // byte follows: 81 00 (hex) is 128. Nine bytes at most keep the value within 63 bits.
      while (q < B.size() && n < 9)
      {
        const uint8_t c = uint8_t(B[q++]);
        size = (size << 7) | (c & 0x7F);
        ++n;
        if (!(c & 0x80))
          break;
      }
      Add(q);
      // The size counts the two-byte key and the size field too, so less than 3 is impossible.
      // Refusing it keeps the walk moving forward.
      if (size < 3 || size > B.size() - p)
        break;
      p += size;
    }
  }

  void TakBlocks()
  {
    const size_t start = B.find("tBaK");
    if (start == TFuzzBytes::npos)
      return;
    size_t p = start + 4;
    while (p + 4 <= B.size() && Out.size() < MaxBoundaries)
    {
      Add(p);
      const size_t length = uint8_t(B[p + 1]) | (size_t(uint8_t(B[p + 2])) << 8) | (size_t(uint8_t(B[p + 3])) << 16);
      Add(p + 4);
      // Type 0 ends the metadata list; the position just behind it is already marked.
      if ((uint8_t(B[p]) & 0x7F) == 0)
        break;
      p += 4 + length;
    }
  }

  void ApeTags()
  {
    for (size_t p = B.find("APETAGEX"); p != TFuzzBytes::npos && p + 32 <= B.size() && Out.size() < MaxBoundaries;
         p = B.find("APETAGEX", p + 8))
    {
      Add(p);
      Add(p + 8);
      Add(p + 12);
      Add(p + 16);
      Add(p + 32);
      const uint32_t size = LE32At(B, p + 12);
      // The stored size covers the items and the 32-byte footer but not a header. For a footer at
      // 500 with size 132 the items start at 532 - 132 = 400. The second test keeps the
      // subtraction from wrapping.
      if (size >= 32 && size <= p + 32)
      {
        size_t item = p + 32 - size;
        Add(item);
        // Items: value size, flags, key and its zero, value.
        while (item + 8 < p && Out.size() < MaxBoundaries)
        {
          const size_t key = B.find('\0', item + 8);
          if (key == TFuzzBytes::npos || key >= p)
            break;
          // The value starts behind the key's zero. The result lies at least nine bytes past item,
          // so the loop advances even when the value is empty.
          const size_t next = key + 1 + LE32At(B, item);
          if (next > p)
            break;
          Add(next);
          item = next;
        }
      }
    }
  }

  void ZipRecords()
  {
    static const char* const Signatures[] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x06\x06", "PK\x06\x07", "PK\x07\x08"};
    // The length 4 is passed to find() so that exactly the four signature bytes are compared.
    for (const char* s : Signatures)
      for (size_t p = B.find(s, 0, 4); p != TFuzzBytes::npos && Out.size() < MaxBoundaries; p = B.find(s, p + 4, 4))
      {
        Add(p);
        // The fixed part of the local and central headers, where name and extra begin.
        if (s[2] == 3)
          Add(p + 30);
        else if (s[2] == 1)
          Add(p + 46);
        else if (s[2] == 5)
          Add(p + 22);
      }
  }

  void IsoSectors()
  {
    if (B.size() < 17 * 2048 || B.compare(16 * 2048 + 1, 5, "CD001") != 0)
      return;
    // The volume descriptors start at sector 16. Only sectors up to 63 are walked, so a large
    // image does not fill the list with sector starts.
    for (size_t p = 16 * 2048; p < B.size() && p < 64 * 2048; p += 2048)
    {
      Add(p);
      // Directory records of the sector.
      size_t r = p;
      // A directory record has at least 34 bytes, its length in the first. The test ends the walk
      // at the zero fill of a sector and stops a length of 0 from looping forever.
      while (r < p + 2048 && r < B.size() && uint8_t(B[r]) >= 34 && Out.size() < MaxBoundaries)
      {
        Add(r);
        r += uint8_t(B[r]);
      }
    }
  }

  // Text: every line start; markup: every tag start.
  void TextLines()
  {
    size_t printable = 0;
    for (char c : B)
      if ((uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) || c == '\r' || c == '\n' || c == '\t' || uint8_t(c) >= 0x80)
        ++printable;
    // At least nine bytes in ten must look like text. Bytes from 0x80 up count too, so UTF-8 and
    // old code pages pass, while Latin text in UTF-16 fails, as about half of its bytes are zero.
    if (B.empty() || printable * 10 < B.size() * 9)
      return;
    for (size_t p = 0; p < B.size() && Out.size() < MaxBoundaries; ++p)
      if (B[p] == '\n' || B[p] == '<' || B[p] == '>' || B[p] == '[' || B[p] == '{' || B[p] == '(' || B[p] == '%' || B[p] == '=')
      {
        Add(p);
        Add(p + 1);
      }
  }

  void Signatures()
  {
    static const char* const List[] = {"ID3", "TAG", "APETAGEX", "LYRICSBEGIN", "LYRICS200", "LYRICSEND", "OggS",
        "\x01vorbis", "\x03vorbis", "\x05vorbis", "OpusHead", "OpusTags", "fLaC", "RIFF", "LIST", "INFO", "data",
        "fmt ", "FORM", "COMM", "SSND", "ID3 ", "id3 ", "moov", "mdat", "udta", "meta", "ilst", "trak", "stbl",
        "stco", "co64", "stsz", "stsc", "stts", "chpl", "Xing", "Info", "VBRI", "LAME", "MAC ", "OFR ", "tBaK", "TTA1",
        "wvpk", "MPCK", "MP+", "TPF0", "SXML", "BXML", "<?xml", "IHDR", "IDAT", "IEND", "GIF8", "VYRIMG32", "bits",
        "bitz", "CD001", "\r\n\r\n", "HTTP/"};
    for (const char* s : List)
    {
      const size_t length = std::strlen(s);
      // Searches again from p + 1 so that overlapping matches are found. Both the signature's
      // start and the byte behind it are marked, since a size or version often follows.
      for (size_t p = B.find(s, 0, length); p != TFuzzBytes::npos && Out.size() < MaxBoundaries; p = B.find(s, p + 1, length))
      {
        Add(p);
        Add(p + length);
      }
    }
  }
};
} // namespace

size_t TFuzzRandom::Length(size_t AMax)
{
  if (AMax == 0)
    return 0;
  // Half of the lengths below 16, most below 256, a few up to the maximum.
  size_t limit;
  switch (Below(4))
  {
  case 0:
  case 1:
    limit = 16;
    break;
  case 2:
    limit = 256;
    break;
  default:
    limit = 65536;
    break;
  }
  // The result is at least 1 and at most AMax. With AMax 100, half of the calls give 1 to 16 and
  // the rest 1 to 100.
  return 1 + Below(std::min(limit, AMax));
}

uint64_t FuzzHash(const std::string& AText, uint64_t ASeed)
{
  // FNV-1a, then a SplitMix step so close texts give distant values.
  uint64_t h = 0xCBF29CE484222325ULL ^ ASeed;
  for (char c : AText)
  {
    h ^= uint8_t(c);
    h *= 0x100000001B3ULL;
  }
  TFuzzRandom mix(h);
  return mix.Next();
}

std::vector<size_t> FuzzBoundaries(const TFuzzBytes& ABytes)
{
  std::vector<size_t> out;
  TWalker w{ABytes, out};
  // Added before the walks so that the cap cannot push them out. They also keep the list from
  // being empty, even for an empty input.
  w.Add(0);
  w.Add(ABytes.size());
  // The walk starts at 12, behind the id, the total size and the form type. The total size is not
  // used, so a wrong one does not stop the walk.
  if (ABytes.size() >= 12 && (ABytes.compare(0, 4, "RIFF") == 0 || ABytes.compare(0, 4, "RF64") == 0))
    w.Chunks(12, ABytes.size(), false, 0);
  if (ABytes.size() >= 12 && ABytes.compare(0, 4, "FORM") == 0)
    w.Chunks(12, ABytes.size(), true, 0);
  if (ABytes.size() >= 8 && IsType(ABytes, 4))
    w.Atoms(0, ABytes.size(), 0);
  w.OggPages();
  w.FlacBlocks();
  w.ID3v2Frames(0);
  // AIFF and WAV files can hold an ID3v2 tag in a chunk of this id, so the tag is looked for
  // behind the eight-byte chunk header.
  for (size_t p = ABytes.find("ID3 "); p != TFuzzBytes::npos && p + 8 < ABytes.size(); p = ABytes.find("ID3 ", p + 4))
    w.ID3v2Frames(p + 8);
  w.MpegFrames();
  if (ABytes.size() >= 30 && uint8_t(ABytes[0]) == 0x30 && uint8_t(ABytes[1]) == 0x26 && uint8_t(ABytes[2]) == 0xB2)
    w.AsfObjects(0, ABytes.size(), 0);
  w.PngChunks();
  w.JpegMarkers();
  w.WavPackBlocks();
  w.MusepackPackets();
  w.TakBlocks();
  w.ApeTags();
  // An ID3v1 tag takes the last 128 bytes, so this offset is added whether or not a tag is there.
  if (ABytes.size() >= 128)
    w.Add(ABytes.size() - 128);
  w.ZipRecords();
  w.IsoSectors();
  w.TextLines();
  w.Signatures();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace
{
enum TMutation
{
  mBitFlip,
  mSetByte,
  mSetField,
  mRemoveBlock,
  mRepeatBlock,
  mMoveBlock,
  mTruncate,
  mSplice,
  // Must stay last: it is the number of kinds that Mutate() draws from.
  mMutationCount
};

// A position: at a boundary (often), near the start or the end, or anywhere.
size_t PickPosition(const TFuzzBytes& AData, const std::vector<size_t>& ABoundaries, TFuzzRandom& R)
{
  // For an empty input 0 is not a readable position, so callers that write through the result test
  // for empty data first. Otherwise the result is below the size.
  if (AData.empty())
    return 0;
  switch (R.Below(4))
  {
  case 0:
    if (!ABoundaries.empty())
    {
      const size_t b = ABoundaries[R.Below(ABoundaries.size())];
      // The structure's start, or a field a few bytes into it.
      const size_t p = b + (R.OneIn(2) ? 0 : R.Below(16));
      // The boundaries belong to the seed and may lie past the end of shortened data. In that
      // case, the pick falls through to one of the first 256 bytes.
      if (p < AData.size())
        return p;
    }
    [[fallthrough]];
  case 1:
    return R.Below(std::min<size_t>(AData.size(), 256));
  case 2:
    return AData.size() - 1 - R.Below(std::min<size_t>(AData.size(), 256));
  default:
    return R.Below(AData.size());
  }
}

void SetField(TFuzzBytes& AData, const std::vector<size_t>& ABoundaries, TFuzzRandom& R)
{
  static const size_t Widths[] = {2, 4, 8};
  const size_t width = Widths[R.Below(3)];
  if (AData.size() < width)
    return;
  size_t p = PickPosition(AData, ABoundaries, R);
  // Moves the field back so that it ends with the data; the size test above makes sure that it
  // fits.
  if (p + width > AData.size())
    p = AData.size() - width;
  // The length that remains behind the field, or behind its start.
  const uint64_t rest = R.OneIn(2) ? AData.size() - p - width : AData.size() - p;
  uint64_t value;
  switch (R.Below(7))
  {
  case 0:
    value = 0;
    break;
  case 1:
    value = 1;
    break;
  case 2:
    // If rest is 0 this wraps to all ones, which is the largest value for any width.
    value = rest - 1;
    break;
  case 3:
    value = rest;
    break;
  case 4:
    value = rest + 1;
    break;
  case 5:
    value = width == 2 ? 0x7FFF : width == 4 ? 0x7FFFFFFF : (R.OneIn(2) ? 0x7FFFFFFFULL : 0x7FFFFFFFFFFFFFFFULL);
    break;
  default:
    value = width == 2 ? 0xFFFF : width == 4 ? 0xFFFFFFFF : (R.OneIn(2) ? 0xFFFFFFFFULL : ~0ULL);
    break;
  }
  const bool bigEndian = R.OneIn(2);
  for (size_t i = 0; i < width; ++i)
  {
    const uint8_t byte = uint8_t(value >> (8 * i));
    // Byte i is the i-th lowest, so big-endian order writes it from the back. Bits above the width
    // are dropped.
    AData[bigEndian ? p + width - 1 - i : p + i] = char(byte);
  }
}

// A block [AStart, AStart + ALength): from a boundary to another one or a random length.
void PickBlock(const TFuzzBytes& AData, const std::vector<size_t>& ABoundaries, TFuzzRandom& R, size_t& AStart, size_t& ALength)
{
  if (!ABoundaries.empty() && R.OneIn(2))
  {
    size_t a = ABoundaries[R.Below(ABoundaries.size())];
    size_t b = ABoundaries[R.Below(ABoundaries.size())];
    if (a > b)
      std::swap(a, b);
    // The first test is needed because the data may have become shorter than the seed, the second
    // refuses an empty block.
    if (b <= AData.size() && a < b)
    {
      AStart = a;
      ALength = b - a;
      return;
    }
  }
  AStart = PickPosition(AData, ABoundaries, R);
  // At least 1 for data that is not empty, and never past the end.
  ALength = R.Length(AData.size() - AStart);
}

void Mutate(TFuzzBytes& AData, const std::vector<TFuzzCorpusEntry>& ACorpus, const std::vector<size_t>& ABoundaries, TFuzzRandom& R)
{
  switch (static_cast<TMutation>(R.Below(mMutationCount)))
  {
  case mBitFlip:
    if (!AData.empty())
      for (size_t n = 1 + R.Below(R.OneIn(4) ? 32 : 4); n > 0; --n)
      {
        const size_t p = PickPosition(AData, ABoundaries, R);
        AData[p] = char(uint8_t(AData[p]) ^ (1u << R.Below(8)));
      }
    break;
  case mSetByte:
    if (!AData.empty())
    {
      static const uint8_t Values[] = {0x00, 0xFF, 0x7F, 0x80};
      const uint8_t value = Values[R.Below(4)];
      const size_t p = PickPosition(AData, ABoundaries, R);
      // A single byte, or in one case of three a run of up to 64, cut at the end of the data.
      const size_t n = std::min(AData.size() - p, R.OneIn(3) ? R.Length(64) : 1);
      std::memset(&AData[p], value, n);
    }
    break;
  case mSetField:
    SetField(AData, ABoundaries, R);
    break;
  case mRemoveBlock:
    if (!AData.empty())
    {
      size_t start, length;
      PickBlock(AData, ABoundaries, R, start, length);
      AData.erase(start, length);
    }
    break;
  case mRepeatBlock:
    if (!AData.empty())
    {
      size_t start, length;
      PickBlock(AData, ABoundaries, R, start, length);
      const TFuzzBytes block = AData.substr(start, length);
      // Once, or a small block many times over (nesting, long lists).
      size_t times = block.size() <= 4096 && R.OneIn(4) ? 1 + R.Below(64) : 1;
      // The limit is tested before each insertion, so the copies stop early instead of going past
      // the maximum input size.
      while (times-- > 0 && AData.size() + block.size() <= FuzzMaxInputSize)
        AData.insert(start, block);
    }
    break;
  case mMoveBlock:
    if (AData.size() > 1)
    {
      size_t start, length;
      PickBlock(AData, ABoundaries, R, start, length);
      const TFuzzBytes block = AData.substr(start, length);
      AData.erase(start, length);
      // Picked after the removal, as the position must fit the shortened data. If the block was
      // the whole input, this is 0 and the data comes back unchanged.
      size_t to = PickPosition(AData, ABoundaries, R);
      AData.insert(std::min(to, AData.size()), block);
    }
    break;
  case mTruncate:
  {
    // At a boundary the seed shows, or a byte off one.
    size_t at = ABoundaries.empty() ? R.Below(AData.size() + 1) : ABoundaries[R.Below(ABoundaries.size())];
    if (R.OneIn(3))
      at = R.OneIn(2) ? at + 1 : (at ? at - 1 : 0);
    // Only shortens: a position at or past the end changes nothing, and resize() would otherwise
    // append zeros.
    if (at < AData.size())
      AData.resize(at);
    break;
  }
  case mSplice:
  {
    // This input up to a boundary, then another seed from one of its boundaries.
    const TFuzzCorpusEntry& other = ACorpus[R.Below(ACorpus.size())];
    const size_t cut = ABoundaries.empty() ? R.Below(AData.size() + 1) : std::min(AData.size(), ABoundaries[R.Below(ABoundaries.size())]);
    const size_t from = other.Boundaries.empty() ? 0 : other.Boundaries[R.Below(other.Boundaries.size())];
    AData.resize(cut);
    // A boundary may be the very end of the other seed; then nothing is appended and the step is a
    // plain cut. The inner min() keeps the remaining room from wrapping below zero.
    if (from < other.Seed.Bytes.size())
      AData.append(other.Seed.Bytes, from, FuzzMaxInputSize - std::min(FuzzMaxInputSize, AData.size()));
    break;
  }
  default:
    break;
  }
}
} // namespace

TFuzzBytes FuzzMutate(const std::vector<TFuzzCorpusEntry>& ACorpus, size_t AEntry, TFuzzRandom& ARandom)
{
  const TFuzzCorpusEntry& entry = ACorpus[AEntry];
  TFuzzBytes data = entry.Seed.Bytes;
  // One mutation half of the time, else a stack of up to eight. The boundaries stay those of the
  // seed: after the first change they still point near the structures.
  size_t count = ARandom.OneIn(2) ? 1 : 2 + ARandom.Below(7);
  while (count-- > 0)
    Mutate(data, ACorpus, entry.Boundaries, ARandom);
  // The steps themselves do not grow the data past the limit, so this cuts only what began as a
  // longer seed.
  if (data.size() > FuzzMaxInputSize)
    data.resize(FuzzMaxInputSize);
  return data;
}
