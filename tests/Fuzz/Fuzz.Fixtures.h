// Byte-built seeds for the layouts that have no committed file made by a real tool (or whose
// rarer parts the committed files do not show): small, valid, and each with the structures a
// mutation can then damage.
#pragma once

#include "Fuzz.h"
#include "ByteBuilders.h"

#include <string>
#include <utility>
#include <vector>

namespace FuzzFixtures
{
using B = std::string;

inline B Repeat(const B& AText, size_t ACount)
{
  B r;
  for (size_t i = 0; i < ACount; ++i)
    r += AText;
  return r;
}

// Packs the low 28 bits big-endian, seven to a byte with the top bit clear, so that no size byte
// can look like an MPEG sync; higher bits are dropped. 417 becomes 00 00 03 21, as 3 * 128 + 33 =
// 417.
inline B Synchsafe(uint32_t AValue)
{
  return {char((AValue >> 21) & 0x7F), char((AValue >> 14) & 0x7F), char((AValue >> 7) & 0x7F), char(AValue & 0x7F)};
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: a 417-byte frame of zeros behind its header.
inline B Frame128()
{
  // 144 * 128000 / 44100 is 417.96, cut to 417 because the header sets no padding bit.
  B f(417, '\0');
  f[0] = char(0xFF);
  f[1] = char(0xFB);
  f[2] = char(0x90);
  f[3] = char(0x00);
  return f;
}

// A Layer III frame carrying a Xing (or Info) header with frames, bytes and a TOC.
inline B XingFrame(const B& AMarker)
{
  B f = Frame128();
  // The flags value 7 announces all three optional fields: frame count, byte count and TOC. The
  // counts agree with each other, as 100 frames of 417 bytes make 41700.
  B fields = AMarker + BE32(7) + BE32(100) + BE32(41700);
  for (int i = 0; i < 100; ++i)
    fields += char(i * 255 / 100);
  // Offset 36 is the 4-byte header plus the 32 bytes of side information of an MPEG-1 stereo
  // frame. Replacing as many bytes as are put in keeps the frame at 417.
  f.replace(36, fields.size(), fields);
  return f;
}

inline B VbriFrame()
{
  B f = Frame128();
  // The table is described before it comes: 4 entries, scale 1, 2 bytes an entry, 1 frame an
  // entry. The four values at the end must stay in step with that count and width.
  const B fields = "VBRI" + BE16(1) + BE16(0) + BE16(50) + BE32(41700) + BE32(100) + BE16(4) + BE16(1) + BE16(2) +
                   BE16(1) + BE16(0x0100) + BE16(0x0100) + BE16(0x0100) + BE16(0x0100);
  f.replace(36, fields.size(), fields);
  return f;
}

inline B ID3v2Frame23(const B& AId, const B& ABody)
{
  return AId + BE32(uint32_t(ABody.size())) + B(2, '\0') + ABody;
}

// Differs from version 2.3 only in the synchsafe size. Bodies below 128 bytes come out the same
// either way; 128 is 00 00 01 00 here and 00 00 00 80 there.
inline B ID3v2Frame24(const B& AId, const B& ABody)
{
  return AId + Synchsafe(uint32_t(ABody.size())) + B(2, '\0') + ABody;
}

// Version 2.2 has three-character ids, a 24-bit size and no flag bytes.
inline B ID3v2Frame22(const B& AId, const B& ABody)
{
  const uint32_t n = uint32_t(ABody.size());
  return AId + B{char(n >> 16), char(n >> 8), char(n)} + ABody;
}

inline B ID3v2Tag(uint8_t AVersion, const B& AFrames, uint8_t AFlags = 0, size_t APadding = 16)
{
  // The padding counts towards the tag size, the ten header bytes do not.
  const B body = AFrames + B(APadding, '\0');
  return "ID3" + B{char(AVersion), 0, char(AFlags)} + Synchsafe(uint32_t(body.size())) + body;
}

inline B Latin1(const B& AText)
{
  // The leading zero is the encoding byte. It is added as a counted string because a zero inside a
  // plain literal would end it. No terminator follows the text, so a caller adds one where another
  // field comes next.
  return B(1, '\0') + AText;
}

// UTF-16 with its byte-order mark.
inline B Utf16(const B& AText)
{
  // Encoding byte 1, then the little-endian mark; each char then becomes one unit with a zero high
  // byte, which suits ASCII text only.
  B r = "\x01\xFF\xFE";
  for (char c : AText)
    r += B{c, 0};
  return r + B(2, '\0');
}

inline B Picture23(const B& AMime, const B& AData)
{
  return Latin1(AMime) + B(1, '\0') + B(1, 3) + "cover" + B(1, '\0') + AData;
}

// A version 2.3 tag with texts, a comment, a picture, a chapter with its sub-frame and a table
// of contents: every frame kind the reader takes apart.
inline B RichID3v23(const B& APicture)
{
  // Start and end are in milliseconds; the two 0xFFFFFFFF byte offsets mean that the times apply
  // instead.
  const B chapter = "ch1" + B(1, '\0') + BE32(0) + BE32(5000) + BE32(0xFFFFFFFF) + BE32(0xFFFFFFFF) +
                    ID3v2Frame23("TIT2", Latin1("Chapter one"));
  // Flags 3 mark a top-level, ordered table; its single entry must name the chapter's id, "ch1".
  const B toc = "toc" + B(1, '\0') + B(1, 3) + B(1, 1) + "ch1" + B(1, '\0');
  return ID3v2Tag(3, ID3v2Frame23("TIT2", Utf16("Title")) + ID3v2Frame23("TPE1", Latin1("Artist")) +
                         ID3v2Frame23("TRCK", Latin1("3/12")) + ID3v2Frame23("TCON", Latin1("(17)Rock")) +
                         ID3v2Frame23("COMM", B(1, '\0') + "eng" + B(1, '\0') + "A comment") +
                         ID3v2Frame23("USLT", B(1, '\0') + "eng" + B(1, '\0') + "Line one\r\nLine two") +
                         ID3v2Frame23("TXXX", Latin1("REPLAYGAIN_TRACK_GAIN") + B(1, '\0') + "-6.5 dB") +
                         ID3v2Frame23("APIC", Picture23("image/png", APicture)) + ID3v2Frame23("CHAP", chapter) +
                         ID3v2Frame23("CTOC", toc));
}

inline B ID3v24Tag()
{
  return ID3v2Tag(4, ID3v2Frame24("TIT2", B(1, 3) + "Title 2.4") + ID3v2Frame24("TDRC", B(1, 3) + "2001-02-03") +
                         ID3v2Frame24("TPE2", B(1, 3) + "Band"));
}

inline B ID3v22Tag(const B& APicture)
{
  return ID3v2Tag(2, ID3v2Frame22("TT2", Latin1("Title 2.2")) + ID3v2Frame22("TP1", Latin1("Artist 2.2")) +
                         ID3v2Frame22("COM", B(1, '\0') + "eng" + B(1, '\0') + "comment") +
                         ID3v2Frame22("PIC", B(1, '\0') + "PNG" + B(1, 3) + "c" + B(1, '\0') + APicture));
}

inline B ID3v1(const B& ATitle, uint8_t ATrack = 5)
{
  B r = "TAG" + ATitle;
  // Each resize pads a field with zeros or cuts it to its fixed width, so the tag is 128 bytes for
  // a title of any length.
  r.resize(3 + 30, '\0');
  r += "Artist";
  r.resize(63, '\0');
  r += "Album";
  r.resize(93, '\0');
  r += "1999";
  r += "Comment";
  r.resize(125, '\0');
  // The zero before the track number is what marks the comment's last byte as a track (ID3v1.1).
  r += B{0, char(ATrack), 17};
  return r;
}

inline B Lyrics3v2()
{
  const B fields = B("IND00002") + "11" + "LYR00021" + "[00:01]Hello\r[00:02]Hi" + "ETT00005Title" + "EAR00006Artist";
  // The size counts LYRICSBEGIN (11 bytes) and the fields, but neither its own six digits nor the
  // end marker.
  const B size = std::to_string(11 + fields.size());
  return "LYRICSBEGIN" + fields + B(6 - size.size(), '0') + size + "LYRICS200";
}

inline B ApeItem(const B& AKey, const B& AValue, uint32_t AFlags = 0)
{
  return LE32(uint32_t(AValue.size())) + LE32(AFlags) + AKey + B(1, '\0') + AValue;
}

// An APEv2 tag with its header and footer.
inline B APEv2(const std::vector<B>& AItems)
{
  B items;
  for (const B& item : AItems)
    items += item;
  // Covers the items and the 32-byte footer, not the header; both blocks store this same value.
  const uint32_t size = uint32_t(items.size() + 32);
  const uint32_t count = uint32_t(AItems.size());
  // Bit 31 says that the tag has a header, and bit 29, set only in the first block, that this
  // block is the header.
  return "APETAGEX" + LE32(2000) + LE32(size) + LE32(count) + LE32(0xA0000000u) + B(8, '\0') + items + "APETAGEX" +
         LE32(2000) + LE32(size) + LE32(count) + LE32(0x80000000u) + B(8, '\0');
}

inline B RichAPEv2(const B& APicture)
{
  // A cover value is a file name, a zero and the picture; item flags 2 mark it as binary.
  return APEv2({ApeItem("Title", "Ape title"), ApeItem("Artist", "Ape artist"), ApeItem("Track", "2/9"),
      ApeItem("Cover Art (Front)", "cover.png" + B(1, '\0') + APicture, 2), ApeItem("replaygain_track_gain", "-3.10 dB"),
      ApeItem("Lyrics", "la la")});
}

// Monkey's Audio before version 3.98 and from it on.
inline B OldMonkey()
{
  return "MAC " + LE16(3970) + LE16(2000) + LE16(0) + LE16(2) + LE32(44100) + LE32(0) + LE32(0) + LE32(10) + LE32(4000) +
         B(600, 'a');
}

inline B NewMonkey()
{
  B descriptor = "MAC " + LE16(3990) + LE16(0) + LE32(52) + LE32(24) + LE32(0) + LE32(0) + LE32(0) + LE32(0) + LE32(0);
  // Fills the descriptor's last 16 bytes, the place of the MD5, to reach the 52 bytes it states.
  // The header behind it has the stated 24.
  descriptor.resize(52, '\0');
  return descriptor + LE16(2000) + LE16(0) + LE32(73728) + LE32(1000) + LE32(12) + LE16(16) + LE16(2) + LE32(44100) +
         B(600, 'a');
}

inline B OptimFROG()
{
  // 15 is the length of the fields up to the filler: 4 + 2 + 2 + 4 + 2 + 1. The braces in B{1, 4}
  // give two bytes, where B(1, 4) would give one.
  return "OFR " + LE32(15) + LE32(441000) + LE16(0) + B{1, 4} + LE32(44100) + LE16(0x4A) + B(1, 1) + B(600, 'a');
}

inline B TakBlock(uint8_t AType, const B& ABody)
{
  const uint32_t n = uint32_t(ABody.size());
  return B{char(AType), char(n), char(n >> 8), char(n >> 16)} + ABody;
}

inline B Tak()
{
  const B info = B(1, '\0') + B(1, '\0') + LE32(11025) + B("\x40\x4D\x09", 3) + B(1, 0x0A);
  // The empty block of type 0 ends the metadata, so it has to stay last before the filler.
  return "tBaK" + TakBlock(1, info + B(3, '\0')) + TakBlock(2, B(5, 'x')) + TakBlock(0, B()) + B(600, 'a');
}

inline B MpcNumber(uint64_t AValue)
{
  // Seven bits a byte, highest group first, with the top bit set on all but the last byte. 88200
  // becomes 85 B1 08, and zero is still one byte.
  B r(1, char(AValue & 0x7F));
  while (AValue >>= 7)
    r.insert(r.begin(), char(0x80 | (AValue & 0x7F)));
  return r;
}

inline B MpcPacket(const B& AKey, const B& APayload)
{
  // The size includes the two-byte key and the size field itself, first taken as one byte. A
  // 300-byte payload gives 303, which needs two bytes, so 304 is written. One correction is enough
  // for payloads up to 16379 bytes.
  size_t size = 3 + APayload.size();
  if (MpcNumber(size).size() > 1)
    ++size;
  return AKey + MpcNumber(size) + APayload;
}

inline B Musepack8()
{
  // The stream header comes first and the empty SE packet closes the stream; its size is 3, just
  // key and size byte.
  return "MPCK" + MpcPacket("SH", LE32(0) + B(1, 8) + MpcNumber(88200) + MpcNumber(0) + B{0x00, 0x10}) +
         MpcPacket("RG", B(1, 1) + BE16(16337) + BE16(20886) + BE16(16337) + BE16(20886)) + MpcPacket("EI", B(20, 'e')) +
         MpcPacket("SO", B(4, '\0')) + MpcPacket("AP", B(300, 'p')) + MpcPacket("SE", B());
}

inline B Musepack7()
{
  return B("MP+\x07", 4) + LE32(10) + LE32(0u << 12) + LE16(0) + LE16(0) + LE16(0) + LE16(0) + LE32(1000 << 1) + B(600, 'a');
}

inline B Tta()
{
  // 88200 samples at 44100 Hz describe two seconds of 16-bit stereo.
  return "TTA1" + LE16(1) + LE16(2) + LE16(16) + LE32(44100) + LE32(88200) + LE32(0) + B(600, 't');
}

// The committed small pictures, for tags that carry one.
inline B CoverPng()
{
  return FuzzSourceFile("tests/WUZ/Files/cover.png");
}

inline B CoverJpeg()
{
  return FuzzSourceFile("tests/WUZ/Files/cover.jpg");
}
} // namespace FuzzFixtures
