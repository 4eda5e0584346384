#include "TestUtils.h"
#include "ByteBuilders.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.MP3.h"
#include "WUZ.Tags.APEv2.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Classes.ByteBuffer.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace
{
// The files made by tests/WUZ/Files/make-files.sh, as this process sees them (drive Z: under Wine).
String TestFile(const String& AName)
{
  return SourceFile(L"tests\\WUZ\\Files\\" + AName);
}

enum : uint8_t
{
  MPEG25 = 0,
  MPEG2 = 2,
  MPEG1 = 3
};
enum : uint8_t
{
  Stereo = 0,
  Joint = 1,
  Dual = 2,
  Mono = 3
};

// A frame header; layer 1 to 3, 0 for the reserved layer bits.
std::string Header(uint8_t AVersion, int ALayer, int ABitrateIndex, int ARateIndex, uint8_t AMode, int APadding = 0)
{
  std::string h(4, '\0');
  h[0] = static_cast<char>(0xFF);
  h[1] = static_cast<char>(0xE0 | (AVersion << 3) | ((ALayer == 0 ? 0 : 4 - ALayer) << 1) | 1);
  h[2] = static_cast<char>((ABitrateIndex << 4) | (ARateIndex << 2) | (APadding << 1));
  h[3] = static_cast<char>(AMode << 6);
  return h;
}

// A whole frame of zero bytes behind its header.
std::string Frame(uint8_t AVersion, int ALayer, int ABitrateIndex, int ARateIndex, uint8_t AMode, int APadding = 0)
{
  std::string h = Header(AVersion, ALayer, ABitrateIndex, ARateIndex, AMode, APadding);
  TMP3FrameHeader header;
  header.Decode(reinterpret_cast<const uint8_t*>(h.data()));
  std::string frame(std::max(4, header.FrameLength()), '\0');
  frame.replace(0, 4, h);
  return frame;
}

std::string Repeat(const std::string& AFrame, int ACount)
{
  std::string r;
  for (int i = 0; i < ACount; ++i)
    r += AFrame;
  return r;
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz.
const int Br128 = 9;
std::string Frame128(uint8_t AMode = Stereo)
{
  return Frame(MPEG1, 3, Br128, 0, AMode);
}

// A frame of 128 kbit/s whose side information is followed by AMarker and its fields.
std::string VBRFrame(const std::string& AMarker, const std::string& AFields, int AOffset = 4 + 32)
{
  std::string f = Frame128();
  f.replace(AOffset, AMarker.size() + AFields.size(), AMarker + AFields);
  return f;
}

TMemoryStream* Stream(const std::string& ABytes)
{
  auto* s = New<TMemoryStream>();
  s->WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  s->SetPosition(0);
  return s;
}

// The container read from the bytes; nil when they do not load.
struct TLoaded
{
  TWUZTagsContainerMP3* Container = nullptr;
  explicit TLoaded(const std::string& ABytes)
  {
    TMemoryStream* s = Stream(ABytes);
    TFreeGuard guard(s);
    Container = New<TWUZTagsContainerMP3>(s, nullptr);
  }
  explicit TLoaded(const String& AFileName) { Container = New<TWUZTagsContainerMP3>(AFileName, nullptr); }
  ~TLoaded() { Container->Free(); }
  TWUZTagsContainerMP3* operator->() const { return Container; }
  TJOVStreamInfo& Info() const { return Container->StreamInfo(); }
};

// A small ID3v2.3 tag of text frames (ISO-8859-1).
std::string ID3v23(const std::vector<std::pair<std::string, std::string>>& AFrames)
{
  std::string body;
  for (const auto& [id, text] : AFrames)
    body += id + BE32(static_cast<uint32_t>(text.size() + 1)) + std::string(2, '\0') + std::string(1, '\0') + text;
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string header = "ID3";
  header += {3, 0, 0, static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
      static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
  return header + body;
}

std::string ID3v1(const std::string& ATitle)
{
  std::string r(128, '\0');
  std::memcpy(&r[0], "TAG", 3);
  std::memcpy(&r[3], ATitle.data(), ATitle.size());
  r[127] = static_cast<char>(255);
  return r;
}

std::string APEFooter(int32_t ATagSize, int32_t ACount = 0)
{
  std::string f(32, '\0');
  std::memcpy(&f[0], "APETAGEX", 8);
  int32_t version = 2000;
  std::memcpy(&f[8], &version, 4);
  std::memcpy(&f[12], &ATagSize, 4);
  std::memcpy(&f[16], &ACount, 4);
  return f;
}

// One APEv2 text item.
std::string APEItem(const std::string& AKey, const std::string& AValue)
{
  std::string item(8, '\0');
  const uint32_t size = static_cast<uint32_t>(AValue.size());
  std::memcpy(&item[0], &size, 4);
  return item + AKey + '\0' + AValue;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Headers and tables

TEST(MP3FrameHeader, DerivedValuesAndValidity)
{
  struct TCase
  {
    const char* Name;
    uint8_t Version;
    int Layer, BitrateIndex, RateIndex;
    uint8_t Mode;
    int Padding;
    bool Valid;
    int32_t Bitrate, SampleRate, Length, Samples, SideInfo;
  };
  const TCase cases[] = {
      {"MPEG-1 III 128", MPEG1, 3, 9, 0, Joint, 0, true, 128, 44100, 417, 1152, 32},
      {"MPEG-1 III 128 padded", MPEG1, 3, 9, 0, Stereo, 1, true, 128, 44100, 418, 1152, 32},
      {"MPEG-1 III mono", MPEG1, 3, 9, 1, Mono, 0, true, 128, 48000, 384, 1152, 17},
      {"MPEG-2 III 32 mono", MPEG2, 3, 4, 0, Mono, 0, true, 32, 22050, 104, 576, 9},
      {"MPEG-2.5 III 16 mono", MPEG25, 3, 2, 2, Mono, 0, true, 16, 8000, 144, 576, 9},
      {"MPEG-2 III stereo", MPEG2, 3, 8, 1, Stereo, 0, true, 64, 24000, 192, 576, 17},
      {"MPEG-1 II 192", MPEG1, 2, 10, 0, Stereo, 0, true, 192, 44100, 626, 1152, 32},
      {"MPEG-1 I 32", MPEG1, 1, 1, 0, Stereo, 1, true, 32, 44100, 36, 384, 32},
      {"MPEG-2 I 256", MPEG2, 1, 14, 1, Stereo, 0, true, 256, 24000, 512, 384, 17},
      {"MPEG-1 II 32 stereo", MPEG1, 2, 1, 0, Stereo, 0, false, 32, 44100, 104, 1152, 32},
      {"MPEG-1 II 32 mono", MPEG1, 2, 1, 0, Mono, 0, true, 32, 44100, 104, 1152, 17},
      {"MPEG-1 II 80 joint", MPEG1, 2, 5, 0, Joint, 0, false, 80, 44100, 261, 1152, 32},
      {"MPEG-1 II 384 mono", MPEG1, 2, 14, 0, Mono, 0, false, 384, 44100, 1253, 1152, 17},
      {"MPEG-1 II 384 dual", MPEG1, 2, 14, 0, Dual, 0, true, 384, 44100, 1253, 1152, 32},
      {"MPEG-2 II 32 stereo", MPEG2, 2, 4, 0, Stereo, 0, true, 32, 22050, 208, 1152, 17},
      {"free format", MPEG1, 3, 0, 0, Stereo, 0, false, 0, 44100, 0, 1152, 32},
      {"bitrate index 15", MPEG1, 3, 15, 0, Stereo, 0, false, 0, 44100, 0, 1152, 32},
      {"sample-rate index 3", MPEG1, 3, 9, 3, Stereo, 0, false, 128, 0, 0, 1152, 32},
      {"reserved version", 1, 3, 9, 0, Stereo, 0, false, 80, 0, 0, 576, 17},
      {"reserved layer", MPEG1, 0, 9, 0, Stereo, 0, false, 0, 44100, 0, 1152, 32},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::string bytes = Header(c.Version, c.Layer, c.BitrateIndex, c.RateIndex, c.Mode, c.Padding);
    TMP3FrameHeader h;
    h.Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(c.Valid, h.IsValid());
    EXPECT_EQ(c.Bitrate, h.Bitrate());
    EXPECT_EQ(c.SampleRate, h.SampleRate());
    EXPECT_EQ(c.Length, h.FrameLength());
    EXPECT_EQ(c.Samples, h.SamplesPerFrame());
    EXPECT_EQ(c.SideInfo, h.SideInfoSize());
    EXPECT_EQ(c.Mode == Mono ? 1 : 2, h.Channels());
    EXPECT_EQ(c.Version != MPEG1, h.LowSamplingFrequency);
    EXPECT_FALSE(h.CRCProtected);
  }
  // The protection bit clear means a CRC follows.
  std::string crc = Header(MPEG1, 3, 9, 0, Stereo);
  crc[1] = static_cast<char>(crc[1] & 0xFE);
  TMP3FrameHeader h;
  h.Decode(reinterpret_cast<const uint8_t*>(crc.data()));
  EXPECT_TRUE(h.CRCProtected);
  EXPECT_EQ(4, h.HeaderSize());
}

TEST(MP3FrameHeader, NearestSampleRate)
{
  const std::pair<int32_t, int32_t> cases[] = {
      {44100, 44100}, {44000, 44100}, {46050, 44100}, {46051, 48000}, {100000, 48000},
      {23025, 22050}, {10000, 11025}, {9000, 8000}, {2000, 0}, {-5, 0}, {0, 0},
  };
  for (const auto& [rate, nearest] : cases)
    EXPECT_EQ(nearest, TMP3Tables::NearestSampleRate(rate)) << rate;
}

TEST(MP3FrameHeader, FindFrameSkipsFalseSyncsWithinItsWindow)
{
  // FF E0 followed by a byte with all four top bits set, and a sync with reserved fields, are
  // passed over; the valid header behind them is found with the stream just behind it.
  std::string bytes = std::string(10, '\0') + std::string("\xFF\xE0\xF0\x00", 4) + Header(MPEG1, 3, 0, 0, Stereo) + Frame128();
  TMemoryStream* s = Stream(bytes);
  TFreeGuard guard(s);
  TMP3FrameHeader h;
  ASSERT_TRUE(TMP3Parser::FindFrame(s, h));
  EXPECT_EQ(18, h.FramePosition);
  EXPECT_EQ(22, s->Position());

  // The window tries 262,144 positions: a header that starts at the last one is found, one
  // byte later it is not.
  for (int64_t offset : {int64_t(TMP3Parser::MaxSearchPositions - 1), int64_t(TMP3Parser::MaxSearchPositions)})
  {
    TMemoryStream* distant = Stream(std::string(static_cast<size_t>(offset), '\0') + Frame128());
    TFreeGuard distantGuard(distant);
    EXPECT_EQ(offset < TMP3Parser::MaxSearchPositions, TMP3Parser::FindFrame(distant, h)) << offset;
  }
  // Fewer than four bytes: no frame.
  TMemoryStream* tiny = Stream("\xFF\xFB\x90");
  TFreeGuard tinyGuard(tiny);
  EXPECT_FALSE(TMP3Parser::FindFrame(tiny, h));
}

// ---------------------------------------------------------------------------------------------
// Stream information

TEST(MP3Container, XingHeader)
{
  // 1,000 frames and 418,000 bytes at 44.1 kHz: 26,122.449 ms, 418000 / 26122 * 8 = 128.01.
  std::string xing = VBRFrame("Xing", BE32(3) + BE32(1000) + BE32(418000));
  TLoaded both(xing + Repeat(Frame128(), 3));
  ASSERT_TRUE(both->Loaded());
  EXPECT_EQ(26122, both.Info().Duration);
  EXPECT_EQ(128, both.Info().Bitrate);
  EXPECT_TRUE(both->IsVBR());
  EXPECT_EQ(44100, both.Info().SampleRate);

  // Without the byte count the audio size counts: 4 frames of 417 bytes over 26,122 ms.
  TLoaded framesOnly(VBRFrame("Xing", BE32(1) + BE32(1000)) + Repeat(Frame128(), 3));
  ASSERT_TRUE(framesOnly->Loaded());
  EXPECT_EQ(26122, framesOnly.Info().Duration);
  EXPECT_EQ(1668, framesOnly.Info().Size);
  EXPECT_EQ(1, framesOnly.Info().Bitrate); // 1668 / 26122 * 8 = 0.51
  EXPECT_TRUE(framesOnly->IsVBR());

  // A count of 0x7FFFFFFF frames cannot be a file's: the header is not used, the frames are.
  TLoaded huge(VBRFrame("Xing", BE32(3) + BE32(0x7FFFFFFF) + BE32(0xFFFFFFFF)) + Repeat(Frame128(), 3));
  ASSERT_TRUE(huge->Loaded());
  EXPECT_EQ(128, huge.Info().Bitrate);
  EXPECT_FALSE(huge->IsVBR());
  EXPECT_EQ(104, huge.Info().Duration); // 1668 * 8 / 128 = 104.25

  // "Info" (lame's constant-bitrate header) is not taken; neither are no frames.
  for (const std::string& marker : {std::string("Info"), std::string("Xing")})
  {
    const std::string count = marker == "Info" ? BE32(1000) : BE32(0);
    TLoaded ignored(VBRFrame(marker, BE32(1) + count) + Repeat(Frame128(), 3));
    ASSERT_TRUE(ignored->Loaded());
    EXPECT_EQ(128, ignored.Info().Bitrate) << marker;
    EXPECT_FALSE(ignored->IsVBR()) << marker;
    EXPECT_EQ(104, ignored.Info().Duration) << marker;
  }
}

TEST(MP3Container, VBRIHeaderStands32BytesBehindTheHeader)
{
  // MPEG-2 mono puts a Xing header 4 + 9 bytes in; VBRI is always at 4 + 32.
  std::string first = Frame(MPEG2, 3, 8, 0, Mono); // 64 kbit/s, 22.05 kHz: 208 bytes
  const std::string vbri = "VBRI" + std::string(6, '\x01') + BE32(100000) + BE32(500);
  first.replace(36, vbri.size(), vbri);
  TLoaded loaded(first + Repeat(Frame(MPEG2, 3, 8, 0, Mono), 3));
  ASSERT_TRUE(loaded->Loaded());
  // 500 * 576 / 22050 s = 13,061.2 ms; 100000 / 13061 * 8 = 61.25.
  EXPECT_EQ(13061, loaded.Info().Duration);
  EXPECT_EQ(61, loaded.Info().Bitrate);
  EXPECT_TRUE(loaded->IsVBR());
  EXPECT_EQ(1, loaded.Info().Channels.Value);
  EXPECT_EQ(22050, loaded.Info().SampleRate);
}

TEST(MP3Container, ConstantBitrateAndChannels)
{
  // 300 frames of 128 kbit/s without a VBR header, tags around them.
  const std::string audio = Repeat(Frame128(Joint), 300);
  const std::string tag = ID3v23({{"TIT2", "X"}});
  TLoaded joint(tag + audio + ID3v1("Y"));
  ASSERT_TRUE(joint->Loaded());
  EXPECT_EQ(128, joint.Info().Bitrate);
  EXPECT_FALSE(joint->IsVBR());
  EXPECT_EQ(static_cast<int64_t>(audio.size()), joint.Info().Size);
  EXPECT_EQ(static_cast<int32_t>(std::nearbyint(audio.size() * 8.0 / 128)), joint.Info().Duration);
  EXPECT_EQ(0x1002, joint.Info().Channels.Value);
  EXPECT_EQ(L"Joint Stereo", joint.Info().Channels.ToString());
  EXPECT_EQ(44100, joint.Info().SampleRate);

  TLoaded mono(Repeat(Frame128(Mono), 5));
  ASSERT_TRUE(mono->Loaded());
  EXPECT_EQ(1, mono.Info().Channels.Value);
  TLoaded dual(Repeat(Frame128(Dual), 5));
  EXPECT_EQ(2, dual.Info().Channels.Value);

  // Bitrates that change make the file VBR, averaged over its frames.
  std::string mixed;
  for (int i = 0; i < 10; ++i)
    mixed += Frame(MPEG1, 3, i % 2 ? 9 : 11, 0, Stereo); // 128 and 192
  TLoaded vbr(mixed);
  ASSERT_TRUE(vbr->Loaded());
  EXPECT_TRUE(vbr->IsVBR());
  EXPECT_EQ(160, vbr.Info().Bitrate);
}

TEST(MP3Container, LayerIIIFrameBehindALayerIIFrameRules)
{
  // A mono Layer II frame at 192 kbit/s, then joint-stereo Layer III frames at 128.
  TLoaded loaded(Frame(MPEG1, 2, 10, 0, Mono) + Repeat(Frame128(Joint), 20));
  ASSERT_TRUE(loaded->Loaded());
  EXPECT_EQ(0x1002, loaded.Info().Channels.Value);
  EXPECT_EQ(128, loaded.Info().Bitrate);
  EXPECT_FALSE(loaded->IsVBR());

  // MPEG-1 Layer II at 32 kbit/s: refused in stereo, taken in mono.
  TLoaded stereo(Repeat(Frame(MPEG1, 2, 1, 0, Stereo), 10));
  EXPECT_FALSE(stereo->Loaded());
  TLoaded mono(Repeat(Frame(MPEG1, 2, 1, 0, Mono), 10));
  ASSERT_TRUE(mono->Loaded());
  EXPECT_EQ(32, mono.Info().Bitrate);
}

TEST(MP3Container, AveragingStopsAfter4096FramesOfAnyLayer)
{
  // One Layer III frame, 6,000 Layer I frames, then Layer III frames of another bitrate: the
  // later Layer III frames are never reached, so the reference bitrate stays alone.
  const std::string layerI = Frame(MPEG1, 1, 1, 0, Stereo); // 32 bytes
  TLoaded loaded(Frame128() + Repeat(layerI, 6000) + Repeat(Frame(MPEG1, 3, 14, 0, Stereo), 20));
  ASSERT_TRUE(loaded->Loaded());
  EXPECT_EQ(128, loaded.Info().Bitrate);
  EXPECT_FALSE(loaded->IsVBR());
}

TEST(MP3Container, RefusedInputs)
{
  // Free format and reserved fields are never frames.
  for (const std::string& frame : {Frame(MPEG1, 3, 0, 0, Stereo) + std::string(400, '\0'),
           Frame(MPEG1, 3, 15, 0, Stereo) + std::string(400, '\0'), Frame(MPEG1, 3, 9, 3, Stereo),
           Frame(1, 3, 9, 0, Stereo), Frame(MPEG1, 0, 9, 0, Stereo)})
  {
    TLoaded loaded(Repeat(frame, 4));
    EXPECT_FALSE(loaded->Loaded());
  }
  // An MP4 file named .mp3: "ftyp" at offset 4 and no ID3v2 tag.
  TLoaded mp4(std::string("\0\0\0\x20", 4) + "ftypM4A " + Repeat(Frame128(), 4));
  EXPECT_FALSE(mp4->Loaded());
  // Behind an ID3v2 tag the same bytes are just data in front of the frames.
  TLoaded tagged(ID3v23({{"TIT2", "x"}}) + std::string("\0\0\0\x20", 4) + "ftypM4A " + Repeat(Frame128(), 4));
  EXPECT_TRUE(tagged->Loaded());

  // Empty, 3 bytes and 1 MiB of random bytes.
  std::string random(1 << 20, '\0');
  uint32_t seed = 12345;
  for (char& c : random)
  {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  for (const std::string& bytes : {std::string(), std::string("\xFF\xFB\x90", 3), random})
  {
    TLoaded loaded(bytes);
    EXPECT_FALSE(loaded->Loaded()) << bytes.size();
  }
  // A lone sync inside other data is not taken for audio when no frame follows it, also when
  // the frame it declares would run past the end; a single frame that ends the file is audio.
  TLoaded lone(std::string(100, 'x') + Header(MPEG1, 3, 9, 0, Stereo) + std::string(1000, 'x'));
  EXPECT_FALSE(lone->Loaded());
  TLoaded cut(std::string(100, 'x') + Header(MPEG1, 3, 9, 0, Stereo) + std::string(200, 'x'));
  EXPECT_FALSE(cut->Loaded());
  TLoaded single(std::string(100, 'x') + Frame128() + ID3v1("t"));
  EXPECT_TRUE(single->Loaded());
}

TEST(MP3Container, TagsAndAudioSize)
{
  const std::string audio = Repeat(Frame128(), 10);
  // A v2 title beats a v1 title; the v1 title counts alone.
  TLoaded both(ID3v23({{"TIT2", "X"}}) + audio + ID3v1("Y"));
  ASSERT_TRUE(both->Loaded());
  TJOVFileInfo* merged = both->GetMergedInfo();
  TFreeGuard mergedGuard(merged);
  EXPECT_EQ(L"X", merged->Title());
  EXPECT_EQ(L"X", both->ID3v2()->Title());
  EXPECT_EQ(L"Y", both->ID3v1()->Title());
  EXPECT_EQ(2, both->GetCount());
  EXPECT_EQ(both->ID3v1(), both->GetTagItem(0));

  TLoaded v1Only(audio + ID3v1("Y"));
  TJOVFileInfo* v1Merged = v1Only->GetMergedInfo();
  TFreeGuard v1Guard(v1Merged);
  EXPECT_EQ(L"Y", v1Merged->Title());

  // The audio excludes the ID3v2 tag, a second one behind it, the APEv2 tag as its footer
  // declares it, a Lyrics3 block and the ID3v1 tag.
  const std::string tag = ID3v23({{"TIT2", "X"}});
  const std::string second = ID3v23({{"TALB", "Z"}});
  const std::string item = APEItem("Title", "Ape");
  const std::string ape = item + APEFooter(static_cast<int32_t>(item.size() + 32), 1);
  const std::string lyrics = std::string("LYRICSBEGIN") + "IND00002" + "10" + "000021LYRICS200";
  TLoaded all(tag + second + audio + ape + lyrics + ID3v1("Y"));
  ASSERT_TRUE(all->Loaded());
  EXPECT_EQ(static_cast<int64_t>(second.size() + audio.size()), all.Info().Size);
  EXPECT_EQ(static_cast<int32_t>(tag.size()), all->ID3v2()->TagSize());
  EXPECT_EQ(128 + 36, all->ID3v1()->TagSize());
  EXPECT_EQ(128, all.Info().Bitrate);

  // A header behind the first tag that no reader takes (a size byte with its top bit set, a tag
  // running past the audio) hides nothing: the frames behind it are found.
  for (const std::string& stray : {std::string("ID3\x03\0\0\x7F\xFF\xFF\xFF", 10), std::string("ID3\x03\0\0\0\0\x7F\x7F", 10)})
  {
    TLoaded loaded(tag + stray + audio);
    ASSERT_TRUE(loaded->Loaded());
    EXPECT_EQ(128, loaded.Info().Bitrate);
    EXPECT_EQ(static_cast<int64_t>(stray.size() + audio.size()), loaded.Info().Size);
  }
}

// ---------------------------------------------------------------------------------------------
// The APEv2 footer

TEST(APEv2Footer, Lookup)
{
  const std::string audio(1000, 'a');
  const std::string item = APEItem("Title", "T");
  const int32_t size = static_cast<int32_t>(item.size() + 32);
  struct TCase
  {
    const char* Name;
    std::string Bytes;
    bool Found;
    int32_t Size;
  };
  const TCase cases[] = {
      {"footer at the end", audio + item + APEFooter(size, 1), true, size},
      {"footer before ID3v1", audio + item + APEFooter(size, 1) + ID3v1("t"), true, size},
      {"no footer", audio + ID3v1("t"), false, 0},
      {"40 bytes, no ID3v1", std::string(40, 'x'), false, 0},
      {"32 bytes: an empty tag", std::string(32, 'x'), true, 0},
      {"size below the footer", audio + APEFooter(31), false, 0},
      {"size beyond the file", audio + item + APEFooter(static_cast<int32_t>(audio.size()) + size + 1, 1), false, 0},
      {"size of the whole file", item + APEFooter(size, 1), true, size},
      {"size raised over audio", audio + item + APEFooter(size + 64, 1), false, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TMemoryStream* s = Stream(c.Bytes);
    TFreeGuard guard(s);
    TAPEv2Footer footer;
    EXPECT_EQ(c.Found, TWUZTagAPEv2::FindFooter(s, footer));
    EXPECT_EQ(c.Size, TWUZTagAPEv2::GetTagSize(s));
    EXPECT_EQ(c.Size, footer.TagSize);
    if (c.Size > 0)
    {
      EXPECT_EQ(2000, footer.Version);
    }
  }
  auto* tag = New<TWUZTagAPEv2>();
  TFreeGuard tagGuard(tag);
  EXPECT_EQ(L"APE", tag->TagName());
  EXPECT_TRUE(tag->Attributes() == (TWUZTagAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt}));
}

// ---------------------------------------------------------------------------------------------
// Real files

TEST(MP3RealFiles, StreamInformation)
{
  struct TCase
  {
    const wchar_t* Name;
    int32_t Bitrate;
    bool VBR;
    int32_t SampleRate;
    const wchar_t* Channels;
  };
  const TCase cases[] = {
      {L"lame-cbr128.mp3", 128, false, 44100, L"Joint Stereo"},
      {L"lame-mpeg2-22k-mono.mp3", 32, false, 22050, L"Mono"},
      {L"lame-mpeg25-8k-mono.mp3", 16, false, 8000, L"Mono"},
      {L"twolame-l2-192.mp3", 192, false, 44100, L"Stereo"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    TLoaded f(TestFile(c.Name));
    ASSERT_TRUE(f->Loaded());
    EXPECT_EQ(c.Bitrate, f.Info().Bitrate);
    EXPECT_EQ(c.VBR, f->IsVBR());
    EXPECT_EQ(c.SampleRate, f.Info().SampleRate);
    EXPECT_EQ(c.Channels, f.Info().Channels.ToString());
    EXPECT_EQ(f->FileSize() - f->GetTagsSize(), f.Info().Size);
    EXPECT_EQ(static_cast<int32_t>(std::nearbyint(f.Info().Size * 8.0 / c.Bitrate)), f.Info().Duration);
  }

  // lame -V 5: the Xing frame count decides (2 s of input and lame's delay and padding).
  TBytes bytes = TFileTestFolder::ReadFile(TestFile(L"lame-v5.mp3"));
  ASSERT_GT(bytes.size(), 48u);
  ASSERT_EQ(0, std::memcmp(&bytes[36], "Xing", 4));
  const uint32_t frames = (bytes[44] << 24) | (bytes[45] << 16) | (bytes[46] << 8) | bytes[47];
  TLoaded vbr(TestFile(L"lame-v5.mp3"));
  ASSERT_TRUE(vbr->Loaded());
  EXPECT_TRUE(vbr->IsVBR());
  EXPECT_EQ(static_cast<int32_t>(std::nearbyint(frames * 1152 / 44.1)), vbr.Info().Duration);
  EXPECT_NEAR(2038, vbr.Info().Duration, 30);
  EXPECT_EQ(44100, vbr.Info().SampleRate);

  // mp3gain's APEv2 tag: its footer's size leaves the audio (the header in front of the items
  // is not counted by the footer).
  TLoaded gain(TestFile(L"mp3gain-ape.mp3"));
  ASSERT_TRUE(gain->Loaded());
  TBytes gainBytes = TFileTestFolder::ReadFile(TestFile(L"mp3gain-ape.mp3"));
  int32_t apeSize;
  std::memcpy(&apeSize, &gainBytes[gainBytes.size() - 32 + 12], 4);
  EXPECT_EQ(static_cast<int64_t>(gainBytes.size()) - apeSize, gain.Info().Size);
  EXPECT_EQ(128, gain.Info().Bitrate);
}

TEST(MP3RealFiles, Tags)
{
  TLoaded id3v2(TestFile(L"id3v2-v23.mp3"));
  ASSERT_TRUE(id3v2->Loaded());
  TJOVFileInfo* merged = id3v2->GetMergedInfo();
  TFreeGuard mergedGuard(merged);
  EXPECT_EQ(L"AC/DC", merged->Artist());
  EXPECT_EQ(L"Thunder", merged->Title());
  EXPECT_EQ(L"Hello", merged->Comment());
  EXPECT_EQ(L"07", id3v2->ID3v1()->TrackNumber());
  EXPECT_EQ(L"Rock", id3v2->ID3v1()->Genre());
  EXPECT_EQ(128, merged->StreamInfo().Bitrate);

  TLoaded eyed3(TestFile(L"eyed3-v24.mp3"));
  ASSERT_TRUE(eyed3->Loaded());
  EXPECT_EQ(L"Art\u00efst", eyed3->ID3v2()->Artist());
  EXPECT_EQ(L"T\u00eftle", eyed3->ID3v2()->Title());
  EXPECT_EQ(L"Hello", eyed3->ID3v2()->Comment());

  for (const wchar_t* name : {L"mutagen-v24.mp3", L"mutagen-v23.mp3"})
  {
    SCOPED_TRACE(U8(name));
    TLoaded m(TestFile(name));
    ASSERT_TRUE(m->Loaded());
    EXPECT_EQ(L"Title \u00e9", m->ID3v2()->Title());
    EXPECT_EQ(L"Hello", m->ID3v2()->Comment());
    ASSERT_EQ(2, m->Chapters()->Count());
    EXPECT_EQ(L"A", m->Chapters()->Items(0)->Caption());
    EXPECT_DOUBLE_EQ(95.25, m->Chapters()->Items(1)->Start());
    EXPECT_EQ(128, m.Info().Bitrate);
  }

  // Through the tags manager, by the file's extension.
  TWUZTag* info = nullptr;
  ASSERT_TRUE(TagsManager()->GetInfo(TestFile(L"mutagen-v24.mp3"), info));
  TFreeGuard infoGuard(info);
  EXPECT_EQ(L"Title \u00e9", info->Title());
  EXPECT_EQ(44100, info->StreamInfo().SampleRate);
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace
{
std::string FileBytes(const String& AFileName)
{
  TBytes bytes = TFileTestFolder::ReadFile(AFileName);
  return std::string(bytes.begin(), bytes.end());
}

void PutFile(const String& AFileName, const std::string& ABytes)
{
  TFileTestFolder::WriteFile(AFileName, TBytes(ABytes.begin(), ABytes.end()));
}

// An APEv2 tag as mp3gain and mutagen write it: a header (flags A0000000) in front of the items
// and a footer (flags 80000000).
std::string APEWithHeader(const std::string& AKey, const std::string& AValue)
{
  std::string item(8, '\0');
  const uint32_t size = static_cast<uint32_t>(AValue.size());
  std::memcpy(&item[0], &size, 4);
  item += AKey + '\0' + AValue;
  auto block = [&](uint32_t AFlags) {
    std::string b = APEFooter(static_cast<int32_t>(item.size() + 32));
    b[16] = 1;
    std::memcpy(&b[20], &AFlags, 4);
    return b;
  };
  return block(0xA0000000u) + item + block(0x80000000u);
}

const std::string Lyrics3 = std::string("LYRICSBEGIN") + "INF00005Hello" + "000024LYRICS200";

// The whole ID3v2 tag at the start of the bytes; 0 without one.
size_t ID3v2Size(const std::string& ABytes)
{
  if (ABytes.compare(0, 3, "ID3") != 0)
    return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(ABytes.data()) + 6;
  return 10 + (b[0] << 21 | b[1] << 14 | b[2] << 7 | b[3]);
}

TWUZTagsContainerMP3* Open(const String& AFileName)
{
  TWUZTagsContainer* container = nullptr;
  if (!TagsManager()->Find(AFileName, container, nullptr))
    return nullptr;
  return static_cast<TWUZTagsContainerMP3*>(container);
}
} // namespace

TEST(MP3Container, TheAudioEndsInFrontOfTheAPEv2Header)
{
  // A single frame ends the audio where an APEv2 tag with a header begins; a lone sync whose
  // frame would end behind that header (at the tag's items) is no audio, neither before a save,
  // which removes the tag, nor after it.
  const std::string ape = APEWithHeader("Title", "Ape") + ID3v1("t");
  TLoaded single(std::string(100, 'x') + Frame128() + ape);
  EXPECT_TRUE(single->Loaded());
  const std::string frame = Frame128();
  TLoaded intoHeader(std::string(100, 'x') + frame.substr(0, frame.size() - 32) + ape);
  EXPECT_FALSE(intoHeader->Loaded());
}

TEST(MP3Save, TagsRewrittenAndTheAudioKept)
{
  TFileTestFolder folder;
  const String name = folder / L"song.mp3";
  const std::string audio = FileBytes(TestFile(L"lame-cbr128.mp3"));
  ASSERT_GT(audio.size(), 30000u);
  PutFile(name, ID3v23({{"TIT2", "Old"}, {"TPE1", "Artist"}}) + audio + APEWithHeader("Title", "Ape") + Lyrics3 + ID3v1("Old v1"));

  // Each save: the ID3v2 tag, the audio byte for byte, the ID3v1 record; no APEv2 tag (its
  // one item, the title, is the ID3v2 tag's now), no Lyrics3 block. The third save outgrows the
  // room and moves the audio. The open last chapter ends with the track.
  struct TStep
  {
    const wchar_t* Title;
    size_t LyricsLength;
    bool Moves;
  } steps[] = {{L"New", 0, true}, {L"Newer", 0, false}, {L"Longer", 20000, true}, {L"Short", 0, false}};
  for (const TStep& step : steps)
  {
    SCOPED_TRACE(U8(step.Title));
    TWUZTagsContainerMP3* mp3 = Open(name);
    ASSERT_NE(nullptr, mp3);
    TFreeGuard guard(mp3);
    mp3->ID3v2()->SetTitle(step.Title);
    mp3->ID3v2()->SetLyrics(String(step.LyricsLength, L'x'));
    mp3->ID3v1()->SetTitle(step.Title);
    mp3->Chapters()->Clear();
    mp3->Chapters()->Add(L"Intro", 0, 1.5);
    mp3->Chapters()->Add(step.Title, 1.5, -1);
    std::vector<float> reports;
    mp3->OnProgress = [&](TObject*, float AProgress) { reports.push_back(AProgress); };
    mp3->Save();
    EXPECT_EQ(step.Moves, !reports.empty());
    if (step.Moves)
    {
      EXPECT_FLOAT_EQ(100, reports.back());
    }

    const std::string bytes = FileBytes(name);
    const size_t tagSize = ID3v2Size(bytes);
    ASSERT_GE(tagSize, 4096u);
    ASSERT_EQ(tagSize + audio.size() + 128, bytes.size());
    EXPECT_TRUE(bytes.compare(tagSize, audio.size(), audio) == 0);
    EXPECT_EQ("TAG", bytes.substr(bytes.size() - 128, 3));
    EXPECT_EQ(std::string::npos, bytes.find("APETAGEX"));
    EXPECT_EQ(std::string::npos, bytes.find("LYRICS"));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), mp3->FileSize());
    EXPECT_EQ(static_cast<int32_t>(tagSize), mp3->ID3v2()->TagSize());

    TWUZTagsContainerMP3* again = Open(name);
    ASSERT_NE(nullptr, again);
    TFreeGuard againGuard(again);
    EXPECT_EQ(step.Title, again->ID3v2()->Title());
    EXPECT_EQ(L"Artist", again->ID3v2()->Artist());
    EXPECT_EQ(step.Title, again->ID3v1()->Title());
    ASSERT_EQ(2, again->Chapters()->Count());
    EXPECT_EQ(step.Title, again->Chapters()->Items(1)->Caption());
    EXPECT_NEAR(again->StreamInfo().Duration / 1000.0, again->Chapters()->Items(1)->Finish(), 0.01);
    EXPECT_EQ(static_cast<int64_t>(audio.size()), again->StreamInfo().Size);
  }
}

TEST(MP3Save, TagsThatAreToBeDeleted)
{
  TFileTestFolder folder;
  const String name = folder / L"song.mp3";
  const std::string audio = FileBytes(TestFile(L"lame-cbr128.mp3"));
  PutFile(name, ID3v23({{"TIT2", "Old"}}) + audio + ID3v1("Old v1"));
  TWUZTagsContainerMP3* mp3 = Open(name);
  ASSERT_NE(nullptr, mp3);
  TFreeGuard guard(mp3);
  mp3->ID3v2()->SetDeleteTagOnSave(true);
  mp3->ID3v1()->SetDeleteTagOnSave(true);
  mp3->Save();
  EXPECT_TRUE(FileBytes(name) == audio);
  EXPECT_EQ(0, mp3->ID3v2()->TagSize());
  EXPECT_EQ(0, mp3->ID3v1()->TagSize());

  // An ID3v2 header the reader refuses is no tag: it stays behind the new one.
  const std::string refused = std::string("ID3\x03\x00\x00\x00\x00\x80\x10", 10);
  PutFile(name, refused + audio);
  TWUZTagsContainerMP3* other = Open(name);
  ASSERT_NE(nullptr, other);
  TFreeGuard otherGuard(other);
  other->ID3v2()->SetTitle(L"T");
  other->Save();
  const std::string bytes = FileBytes(name);
  EXPECT_EQ(4096u, ID3v2Size(bytes));
  EXPECT_TRUE(bytes.substr(4096) == refused + audio);
}

TEST(MP3Save, Mp3gainFileSavedTwiceKeepsEveryByte)
{
  TFileTestFolder folder;
  const String name = folder / L"gain.mp3";
  const std::string original = FileBytes(TestFile(L"mp3gain-ape.mp3"));
  const size_t ape = original.find("APETAGEX");
  ASSERT_NE(std::string::npos, ape);
  ASSERT_NE("ID3", original.substr(0, 3));
  PutFile(name, original);
  for (int32_t pass = 0; pass < 2; ++pass)
  {
    TWUZTagsContainerMP3* mp3 = Open(name);
    ASSERT_NE(nullptr, mp3);
    TFreeGuard guard(mp3);
    mp3->Save();
    // Nothing to write, and the APEv2 tag holds only what no ID3v2 tag does: the file stays.
    EXPECT_TRUE(FileBytes(name) == original) << "pass " << pass;
  }
}

namespace
{
// The APEv2 tag at the end of the bytes (no ID3v1 record behind it): whether a header stands in
// front of its items, and each item as stored (size, flags, key and value).
struct TAPEv2Items
{
  bool Header = false;
  std::vector<std::string> Items;
};

TAPEv2Items APEv2ItemsAtEnd(const std::string& ABytes)
{
  TAPEv2Items result;
  if (ABytes.size() < 32 || ABytes.compare(ABytes.size() - 32, 8, "APETAGEX") != 0)
    return result;
  uint32_t size, count;
  std::memcpy(&size, &ABytes[ABytes.size() - 20], 4);
  std::memcpy(&count, &ABytes[ABytes.size() - 16], 4);
  size_t at = ABytes.size() - size;
  result.Header = at >= 32 && ABytes.compare(at - 32, 8, "APETAGEX") == 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    uint32_t valueSize;
    std::memcpy(&valueSize, &ABytes[at], 4);
    const size_t end = ABytes.find('\0', at + 8) + 1 + valueSize;
    result.Items.push_back(ABytes.substr(at, end - at));
    at = end;
  }
  return result;
}
} // namespace

// The APEv2 tag that mp3gain (its undo data) and other tools wrote stays through saves, its
// header too; only an item whose field the ID3v2 tag holds (here the artist) goes.
TEST(MP3Save, TheAPEv2TagKeepsWhatTheID3v2TagDoesNotHold)
{
  TFileTestFolder folder;
  const String name = folder / L"gain.mp3";
  const std::string original = FileBytes(TestFile(L"mp3gain-id3.mp3"));
  const TAPEv2Items before = APEv2ItemsAtEnd(original);
  ASSERT_TRUE(before.Header);
  std::vector<std::string> kept;
  for (const std::string& item : before.Items)
    if (item.find("Artist") != 8)
      kept.push_back(item);
  ASSERT_EQ(before.Items.size() - 1, kept.size());
  PutFile(name, original);
  for (const wchar_t* title : {L"Saved", L"Saved again"})
  {
    SCOPED_TRACE(U8(title));
    TWUZTagsContainerMP3* mp3 = Open(name);
    ASSERT_NE(nullptr, mp3);
    TFreeGuard guard(mp3);
    EXPECT_EQ(L"Gain artist", mp3->ID3v2()->Artist());
    mp3->ID3v2()->SetTitle(title);
    mp3->Save();
    const TAPEv2Items after = APEv2ItemsAtEnd(FileBytes(name));
    EXPECT_TRUE(after.Header);
    EXPECT_EQ(kept, after.Items);
  }
  // With nothing to hold, the ID3v2 tag's removal leaves every item.
  TWUZTagsContainerMP3* mp3 = Open(name);
  ASSERT_NE(nullptr, mp3);
  TFreeGuard guard(mp3);
  mp3->ID3v2()->SetDeleteTagOnSave(true);
  mp3->Save();
  EXPECT_EQ(kept, APEv2ItemsAtEnd(FileBytes(name)).Items);
}

TEST(MP3Save, FailedSaveChangesNothing)
{
  TFileTestFolder folder;
  const String name = folder / L"song.mp3";
  const std::string audio = FileBytes(TestFile(L"lame-cbr128.mp3"));
  const std::string original = ID3v23({{"TIT2", "Old"}}) + audio + APEWithHeader("Title", "Ape") + ID3v1("Old v1");
  PutFile(name, original);
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  const DWORD attributes = GetFileAttributesW(name.c_str());
  TWUZTagsContainerMP3* mp3 = Open(name);
  ASSERT_NE(nullptr, mp3);
  TFreeGuard guard(mp3);
  mp3->ID3v2()->SetTitle(L"New");
  mp3->ID3v1()->SetTitle(L"New");

  // Held open elsewhere without sharing.
  {
    HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    TLeaveGuard close([&] { CloseHandle(held); });
    EXPECT_FALSE(mp3->SafeSave());
  }
  EXPECT_TRUE(FileBytes(name) == original);
  EXPECT_EQ(attributes, GetFileAttributesW(name.c_str()));

  // A tag the size field cannot describe: refused before any byte changes.
  TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
  {
    TMemoryStream* data = art->LockData();
    TLeaveGuard unlock([&] { art->UnlockData(); });
    data->SetSize(0x10000000);
  }
  mp3->ID3v2()->SetAlbumArt(art.Get());
  ExpectRaises<EWUZError>([&] { mp3->Save(); }, L"The ID3v2 tag is too large");
  EXPECT_TRUE(FileBytes(name) == original);
  EXPECT_EQ(attributes, GetFileAttributesW(name.c_str()));
  EXPECT_EQ(static_cast<int64_t>(original.size()), mp3->FileSize());
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}
