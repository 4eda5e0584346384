/*
 * Tests how tags in WAVE files are read and saved, mostly on files put together in memory from
 * chunk builders. SavedFrom carries most save tests: it writes the bytes to a file, loads, edits
 * and saves them through the container, and returns the new bytes, which Chunks splits and Body
 * looks up. Other tests drive the editor directly on a memory stream, where the chunks have to be
 * parsed before they can be removed or replaced. Throughout, chunks that hold no tag must keep
 * their bytes and order, and a save that fails or is refused must leave the file unchanged.
 */
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "ChunkFiles.h"
#include "FileTestFolder.h"
#include "WUZ.FileFormats.WAV.h"
#include "WUZ.Tags.ID3v2.h"
#include "VYR.Utils.Strings.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::string;

// Puts the number together byte by byte, so the result doesn't depend on the host's byte order.
// The unsigned pointer keeps bytes from 0x80 up from being sign-extended. AAt + 4 must not pass
// the end of the data.
uint32_t ReadLE32(const Bytes& AData, size_t AAt)
{
  const auto* p = reinterpret_cast<const uint8_t*>(AData.data() + AAt);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A chunk with its declared size; an odd body gets its zero pad byte unless APad is off.
Bytes Chunk(const Bytes& AID, const Bytes& ABody, bool APad = true)
{
  // The size field counts the body without its pad: 3 bytes are declared as 3 and take up 4.
  return AID + LE32(static_cast<uint32_t>(ABody.size())) + ABody + (APad && ABody.size() % 2 ? Bytes(1, '\0') : Bytes());
}

Bytes Riff(const Bytes& AContent)
{
  // The RIFF size counts the form type "WAVE" and the chunks, but not its own 8-byte header, hence
  // the 4.
  return "RIFF" + LE32(static_cast<uint32_t>(AContent.size() + 4)) + "WAVE" + AContent;
}

// 16-bit stereo PCM at 44,100 Hz.
const Bytes Fmt = Chunk("fmt ", LE16(1) + LE16(2) + LE32(44100) + LE32(176400) + LE16(4) + LE16(16));

// i * 7 alone would repeat every 256 bytes. The slow i / 251 shifts the pattern, so byte 0 is 0
// and byte 256 is 1, and samples that end up at a wrong offset after a move are noticed.
Bytes Samples(size_t ACount)
{
  Bytes r(ACount, '\0');
  for (size_t i = 0; i < ACount; ++i)
    r[i] = static_cast<char>(i * 7 + i / 251);
  return r;
}

Bytes Info(const Bytes& ASubChunks)
{
  return Chunk("LIST", "INFO" + ASubChunks);
}

// The bytes of a whole ID3v2 tag with just a title, built in memory. The returned string is a copy
// made before the guards free the stream and the tag.
Bytes Id3Tag(const String& ATitle)
{
  auto* tag = New<TWUZTagID3v2>();
  TFreeGuard guard(tag);
  tag->SetTitle(ATitle);
  auto* out = New<TMemoryStream>();
  TFreeGuard outGuard(out);
  tag->Build(out, 0, false);
  return Bytes(static_cast<const char*>(out->Memory()), static_cast<size_t>(out->Size()));
}

Bytes Content(TMemoryStream* AStream)
{
  return Bytes(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

// The chunks of a saved file, which must be in RIFF's own form.
std::vector<std::pair<Bytes, Bytes>> Chunks(const Bytes& AFile)
{
  return ChunkList(AFile, false);
}

// Finds the first chunk of a name. A list is also found by its type, as "LIST/INFO"; its body
// still begins with those four type bytes, which is why expected chunks are compared from byte 8,
// behind identifier and size. An absent chunk fails the test but returns empty bytes, so the other
// checks still run.
Bytes Body(const std::vector<std::pair<Bytes, Bytes>>& AChunks, const Bytes& AName)
{
  for (const auto& chunk : AChunks)
    if (chunk.first == AName || "LIST/" + chunk.second.substr(0, 4) == AName)
      return chunk.second;
  ADD_FAILURE() << "no chunk " << AName;
  return Bytes();
}

// A loaded container of a file, or of bytes.
struct TWave
{
  // Freed by the destructor. Tests that load from a stream declare the stream first, so that it is
  // destroyed after the container.
  TWUZTagsContainerWave* File;
  explicit TWave(const String& AFileName) : File(New<TWUZTagsContainerWave>(AFileName, nullptr)) {}
  explicit TWave(TStream* AStream) : File(New<TWUZTagsContainerWave>(AStream, nullptr)) {}
  ~TWave() { File->Free(); }
  TWUZTagsContainerWave* operator->() const { return File; }
};

// The bytes of AFile once saved through the container after AEdit, which gets it loaded.
template <class F>
Bytes SavedFrom(const Bytes& AFile, F&& AEdit)
{
  TFileTestFolder folder;
  const String name = folder / L"saved.wav";
  TFileTestFolder::WriteFile(name, FromBytes(AFile));
  {
    // The block frees the container before the file is read back. AEdit runs between loading and
    // saving, so it can check what was read as well as change it.
    TWave wave(name);
    EXPECT_TRUE(wave->Loaded());
    AEdit(wave.File);
    wave->Save();
  }
  return ToBytes(TFileTestFolder::ReadFile(name));
}

// Reads the title through a new container on a memory stream, so it shows what the bytes hold, not
// what a saving container remembers.
String TitleOf(const Bytes& AFile)
{
  TStreamOf stream(AFile);
  TWave wave(stream.Stream);
  EXPECT_TRUE(wave->Loaded());
  return wave->Tag()->Title();
}

// A memory stream whose Nth write fails (once).
class TFailingStream : public TMemoryStream
{
public:
  // Counted from 1, failed writes included, so a FailAt of -1 is never reached.
  int32_t Writes = 0;
  int32_t FailAt = -1;
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    // Reports 0 bytes written and stores nothing. Because the count moves on, later writes work
    // again, and an undo that has to write gets its chance.
    if (++Writes == FailAt)
      return 0;
    return TMemoryStream::Write(ABuffer, ACount);
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(WAVRead, InfoListAndStreamInformation)
{
  // Two lists come before or behind the one that counts: an "adtl" list that is no tag, and a
  // second "INFO" list whose title must not replace the first one's.
  const Bytes file = Riff(Fmt + Chunk("LIST", "adtl" + Chunk("labl", LE32(1) + "Not read")) +
                          Info(Chunk("INAM", "Title") + Chunk("ISFT", "Tool\0", false) +
                               Chunk("IART", "  Artist \0\0", false) + Chunk("ICMT", "") + Chunk("ITRK", "3\0") +
                               Chunk("IPRD", "Caf\xC3\xA9\0") + Chunk("IGNR", "Caf\xE9\0") + Chunk("ICRD", "2001\0") +
                               Chunk("ICOP", "(c)\0")) +
                          Info(Chunk("INAM", "Second list")) + Chunk("data", Samples(17640)));
  TStreamOf stream(file);
  TWave wave(stream.Stream);
  ASSERT_TRUE(wave->Loaded());
  const TJOVStreamInfo& info = wave->StreamInfo();
  EXPECT_EQ(44100, info.SampleRate);
  EXPECT_EQ(2, info.Channels.ToInt32());
  EXPECT_EQ(16, info.BitDepth.Value);
  // 17,640 bytes at 176,400 bytes a second are 100 ms. The bit rate below is 176,400 × 8 =
  // 1,411,200, given in thousands.
  EXPECT_EQ(100, info.Duration);
  EXPECT_EQ(1411, info.Bitrate);
  EXPECT_EQ(L"WAVE (PCM)", info.Codec);

  TWUZTagWave* tag = wave->Tag();
  EXPECT_EQ(L"Wave", tag->TagName());
  EXPECT_EQ(0, tag->TagSize());
  // "Title" (odd, its pad byte follows) is found, and so is every sub-chunk behind it.
  EXPECT_EQ(L"Title", tag->Title());
  EXPECT_EQ(L"Artist", tag->Artist());
  EXPECT_EQ(L"", tag->Comment());
  EXPECT_EQ(L"3", tag->Track());
  EXPECT_EQ(L"Caf\u00E9", tag->Album()) << "UTF-8";
  // A lone 0xE9 is not valid UTF-8, so the text is taken in the default code page. The expected
  // value is converted with the same code page and therefore holds on any machine.
  EXPECT_EQ(vyStringFromAnsiString(AnsiString("Caf\xE9"), DefaultCodePage), tag->Genre()) << "the default code page";
  EXPECT_EQ(L"2001", tag->Date());
  EXPECT_EQ(L"(c)", tag->Copyright());
}

TEST(WAVRead, TheID3ChunkWinsOverTheInfoList)
{
  const Bytes data = Chunk("data", Samples(400));
  const Bytes info = Info(Chunk("INAM", "Info\0") + Chunk("IART", "Info artist\0"));
  // Each file is paired with the title that must win. "ID3 " goes before "id3 " even when it comes
  // later in the file, and either goes before the list wherever they stand.
  const std::pair<Bytes, const wchar_t*> cases[] = {
      {Riff(Fmt + info + data + Chunk("ID3 ", Id3Tag(L"Upper"))), L"Upper"},
      {Riff(Fmt + Chunk("id3 ", Id3Tag(L"Lower")) + info + data), L"Lower"},
      {Riff(Fmt + Chunk("id3 ", Id3Tag(L"Lower")) + Chunk("ID3 ", Id3Tag(L"Upper")) + data), L"Upper"},
      {Riff(Fmt + info + data), L"Info"},
      // Whatever the ID3 chunk holds, the list is not read then.
      {Riff(Fmt + info + data + Chunk("ID3 ", "no tag")), L""},
  };
  for (const auto& [file, title] : cases)
  {
    TStreamOf stream(file);
    TWave wave(stream.Stream);
    ASSERT_TRUE(wave->Loaded());
    EXPECT_EQ(title, wave->Tag()->Title());
    // The list's artist may show up just where its title does. With an ID3 chunk present, the list
    // doesn't fill in the fields the chunk leaves empty.
    EXPECT_EQ(String(title) == L"Info" ? L"Info artist" : L"", wave->Tag()->Artist()) << U8(title);
  }
}

TEST(WAVRead, DamagedFilesAreRefusedOrRaiseTheReadError)
{
  const Bytes data = Chunk("data", Samples(400));
  // Files that are no WAVE file to this container.
  const Bytes refused[] = {
      Riff(""),
      Riff(Fmt).substr(0, 30),
      Riff(Fmt + "data" + LE32(0xFFFFFFFF) + Samples(400)),
      Riff(Fmt + "data" + LE32(401) + Samples(400)),
      Riff(Fmt + Chunk("data", "")),
      Riff(data),
      Riff(Chunk("fmt ", Bytes(12, '\x01')) + data),
      "RIFX" + Riff(Fmt + data).substr(4),
      Riff(Chunk("fmt ", LE16(0x55) + LE16(2) + LE32(44100) + LE32(0) + LE16(4) + LE16(16)) + data),
  };
  for (const Bytes& file : refused)
  {
    TStreamOf stream(file);
    TJOVStreamInfo info;
    auto* record = New<TJOVFileInfo>();
    TFreeGuard guard(record);
    // These must be answered with false and not with an exception, unlike the lists below.
    EXPECT_FALSE(TWUZWaveEditor::ReadInfo(stream.Stream, info, record)) << file.size();
  }
  // Lists too short for their type or sub-chunks: the read error, without a buffer of the size
  // the file claims.
  const Bytes raising[] = {
      Riff(Fmt + Chunk("LIST", "IN") + data),
      Riff(Fmt + Chunk("LIST", "INFO" + Bytes("INAM") + LE32(100) + "short") + data),
      Riff(Fmt + Chunk("LIST", "INFO" + Bytes("INAM") + LE32(0xFFFFFFFF) + "short") + data),
  };
  for (const Bytes& file : raising)
  {
    TStreamOf stream(file);
    TJOVStreamInfo info;
    auto* record = New<TJOVFileInfo>();
    TFreeGuard guard(record);
    ExpectRaises<EReadError>([&] { TWUZWaveEditor::ReadInfo(stream.Stream, info, record); }, L"Stream read error");
  }
  // Sizes of 0 and garbage between chunks are walked over.
  TStreamOf stream(Riff(Fmt + Chunk("zero", "") + Bytes(9, '\x01') + Info(Chunk("INAM", "T\0")) + data));
  TWave wave(stream.Stream);
  ASSERT_TRUE(wave->Loaded());
  EXPECT_EQ(L"T", wave->Tag()->Title());
}

TEST(WAVRead, TheManagerKnowsTheFormatByContent)
{
  TStreamOf stream(Riff(Fmt + Info(Chunk("INAM", "Found\0")) + Chunk("data", Samples(400))));
  TWUZTagsContainer* container = nullptr;
  // The name has no WAVE extension, so the content has to decide. The container that is found
  // belongs to the caller, which is why a guard takes it at once.
  ASSERT_TRUE(TagsManager()->Find(stream.Stream, container, nullptr, L"noext.bin", true));
  TFreeGuard guard(container);
  EXPECT_EQ(L"TWUZTagsContainerWave", container->ClassName());
  EXPECT_EQ(L"Found", container->GetTagItem(0)->Title());
  bool named = false;
  for (int32_t i = 0; i < TagsManager()->GetTagNameCount(); ++i)
    named = named || TagsManager()->GetTagName(i) == L"Wave";
  EXPECT_TRUE(named);
}

// ---------------------------------------------------------------------------------------------
// Writing the chunks

TEST(WAVSave, InfoTextsAreTerminatedAndPaddedToEven)
{
  struct TCase
  {
    const wchar_t* Title;
    const wchar_t* Artist;
    Bytes List;
  };
  // A text gets one zero, then a second if the length is odd: "abc" becomes 4 bytes, "ab" becomes
  // 3 and then 4. Here the filler counts in the declared size, so "ab" is declared as 4. An empty
  // field writes no sub-chunk, and an empty record still writes a list with its type alone.
  const TCase cases[] = {
      {L"abc", L"", Info(Chunk("INAM", Bytes("abc\0", 4)))},
      {L"ab", L"", Info(Chunk("INAM", Bytes("ab\0\0", 4)))},
      {L"ab", L"A;B", Info(Chunk("INAM", Bytes("ab\0\0", 4)) + Chunk("IART", Bytes("A;B\0", 4)))},
      {L"", L"", Info("")},
  };
  for (const TCase& c : cases)
  {
    auto* record = New<TJOVFileInfo>();
    TFreeGuard guard(record);
    record->SetTitle(c.Title);
    record->SetArtist(c.Artist);
    TStreamOf out("");
    // The returned size covers the whole list chunk, identifier and size field included.
    EXPECT_EQ(c.List.size(), TWUZWaveEditor::WriteWaveList(out.Stream, record));
    EXPECT_EQ(c.List, Content(out.Stream)) << U8(c.Title);
  }

  // Every field in the order of the table, the carried-over sub-chunks behind them.
  auto* record = New<TJOVFileInfo>();
  TFreeGuard guard(record);
  // The fields are set in another order than the expected one, so the order in the output must
  // come from the writer.
  record->SetTrack(L"3");
  record->SetGenre(L"G");
  record->SetCopyright(L"C");
  record->SetDate(L"D");
  record->SetComment(L"Cm");
  record->SetArtist(L"Ar");
  record->SetAlbum(L"Al");
  record->SetTitle(L"T");
  const Bytes unknown = Chunk("ISFT", Bytes("x\0", 2));
  TStreamOf out("");
  TWUZWaveEditor::WriteWaveList(out.Stream, record, FromBytes(unknown));
  EXPECT_EQ(Info(Chunk("INAM", Bytes("T\0", 2)) + Chunk("IPRD", Bytes("Al\0\0", 4)) + Chunk("IART", Bytes("Ar\0\0", 4)) +
                 Chunk("ICMT", Bytes("Cm\0\0", 4)) + Chunk("ICRD", Bytes("D\0", 2)) + Chunk("ICOP", Bytes("C\0", 2)) +
                 Chunk("IGNR", Bytes("G\0", 2)) + Chunk("ITRK", Bytes("3\0", 2)) + unknown),
      Content(out.Stream));
}

TEST(WAVSave, ID3ChunkHoldsAtLeast4096TagBytes)
{
  auto* record = New<TJOVFileInfo>();
  TFreeGuard guard(record);
  record->SetTitle(L"Title \u00E9");
  TStreamOf out("");
  const uint32_t written = TWUZWaveEditor::WriteID3(out.Stream, record);
  const Bytes chunk = Content(out.Stream);
  EXPECT_EQ(chunk.size(), written);
  EXPECT_EQ("ID3 ", chunk.substr(0, 4));
  EXPECT_GE(ReadLE32(chunk, 4), 4096u);
  // 8 bytes of header, the declared size and a pad byte if that size is odd. The pad is written
  // but not declared.
  EXPECT_EQ(chunk.size(), 8 + ReadLE32(chunk, 4) + ReadLE32(chunk, 4) % 2);
  TStreamOf tag(chunk.substr(8));
  auto* read = New<TWUZTagID3v2>(tag.Stream);
  TFreeGuard readGuard(read);
  EXPECT_EQ(L"Title \u00E9", read->Title());
}

// ---------------------------------------------------------------------------------------------
// Saving files

// An "ID3 " chunk whose frames the record has no field for (private data, a back cover) is a
// tag all the same: a save writes it again, every frame as it was.
TEST(WAVSave, AnID3ChunkOfFramesOutsideTheRecordStays)
{
  // An ID3v2.3 frame is its name, a big-endian size, two flag bytes and the body: 6 bytes of
  // "owner" with its zero plus 2 of data make 8. The picture below has 13 + 4 = 17, with picture
  // type 4 for the back cover.
  const Bytes priv = "PRIV" + BE32(8) + Bytes(2, '\0') + Bytes("owner\0\x01\x02", 8);
  const Bytes back = "APIC" + BE32(17) + Bytes(2, '\0') + Bytes("\0image/png\0\x04\0", 13) + "\x89PNG";
  const Bytes frames = priv + back;
  // The tag size is stored in four bytes of 7 bits each. The frames take 18 + 27 = 45 bytes, below
  // 128, so the last byte alone can hold it and the other three stay 0.
  const Bytes tag = "ID3" + Bytes("\x03\0\0\0\0\0", 6) + static_cast<char>(frames.size()) + frames;
  const Bytes saved = SavedFrom(Riff(Fmt + Chunk("data", Samples(400)) + Chunk("ID3 ", tag)), [](TWUZTagsContainerWave* AFile) {
    EXPECT_FALSE(AFile->Tag()->IsEmpty());
  });
  const Bytes chunk = Body(Chunks(saved), "ID3 ");
  // The search is for the whole frame, header included, so a changed size or flag would fail as
  // well.
  EXPECT_NE(Bytes::npos, chunk.find(priv));
  EXPECT_NE(Bytes::npos, chunk.find(back));
}

TEST(WAVSave, TagChunksAreReplacedAndEveryOtherChunkKept)
{
  // An odd "data" chunk with its pad byte, then a chunk the walk does not search for, lists of
  // other types, and tag chunks before and between them.
  const Bytes samples = Samples(4001);
  const Bytes smpl = Chunk("smpl", "sampler");
  const Bytes adtl = Chunk("LIST", "adtl" + Chunk("labl", LE32(1) + "Verse\0"));
  const Bytes cue = Chunk("cue ", LE32(1) + Bytes(24, '\x02'));
  const Bytes isft = Chunk("ISFT", "Lavf58\0");
  const Bytes original = Riff(Fmt + Info(Chunk("INAM", "Old\0") + isft + Chunk("IMED", Bytes("CD", 2))) +
                              Chunk("id3 ", Id3Tag(L"Lower")) + Chunk("data", samples) + smpl + adtl +
                              Info(Chunk("ISFT", "second\0") + Chunk("ISRC", "src\0")) + cue);
  const Bytes saved = SavedFrom(original, [](TWUZTagsContainerWave* AWave) {
    EXPECT_EQ(L"Lower", AWave->Tag()->Title());
    AWave->Tag()->SetTitle(L"abc");
    AWave->Tag()->SetArtist(L"A;B");
  });
  const auto chunks = Chunks(saved);
  // The kept chunks stay in their old order, and the new list and ID3 chunk go behind them,
  // wherever the old tag chunks stood.
  ASSERT_EQ((std::vector<Bytes>{"fmt ", "data", "smpl", "LIST/adtl", "cue ", "LIST/INFO", "ID3 "}), ChunkNames(chunks));
  EXPECT_EQ(samples, Body(chunks, "data"));
  // The body comes back without its pad, so the header and the zero byte are put around it again
  // before the comparison.
  EXPECT_EQ(smpl, "smpl" + LE32(7) + Body(chunks, "smpl") + Bytes(1, '\0'));
  EXPECT_EQ(adtl.substr(8), Body(chunks, "LIST/adtl"));
  EXPECT_EQ(cue.substr(8), Body(chunks, "cue "));
  // The sub-chunks without a field come over as they were, the first of each identifier only.
  EXPECT_EQ(Info(Chunk("INAM", Bytes("abc\0", 4)) + Chunk("IART", Bytes("A;B\0", 4)) + isft +
                 Chunk("IMED", Bytes("CD", 2)) + Chunk("ISRC", "src\0")).substr(8),
      Body(chunks, "LIST/INFO"));
  EXPECT_GE(Body(chunks, "ID3 ").size(), 4096u);
  // Saving unchanged tags must reproduce the file exactly. If the carried-over sub-chunks were
  // doubled or the padding grew, each save would make the file larger.
  EXPECT_EQ(saved, SavedFrom(saved, [&](TWUZTagsContainerWave* AWave) {
    EXPECT_EQ(L"abc", AWave->Tag()->Title());
    EXPECT_EQ(L"A;B", AWave->Tag()->Artist());
    // The size of the audio is the declared 4001 bytes, without the pad byte.
    EXPECT_EQ(int64_t(samples.size()), AWave->StreamInfo().Size);
  })) << "a second save changes nothing";

  // Deleting the tag, or emptying it, leaves no tag chunk at all.
  for (bool remove : {true, false})
  {
    const auto untagged = Chunks(SavedFrom(saved, [&](TWUZTagsContainerWave* AWave) {
      if (remove)
        AWave->Tag()->SetDeleteTagOnSave(true);
      else
        AWave->Tag()->ClearData();
    }));
    // The sub-chunks without a field, such as "ISFT", go as well here: they are carried over into
    // a new list, but don't cause one to be written.
    EXPECT_EQ((std::vector<Bytes>{"fmt ", "data", "smpl", "LIST/adtl", "cue "}), ChunkNames(untagged));
    EXPECT_EQ(samples, Body(untagged, "data"));
  }
}

TEST(WAVSave, InfoItemsOfFieldsLeftAsReadAreKept)
{
  // The "ID3 " chunk wins: the list's title, album, date and copyright never reach the record;
  // its items stay while the record keeps the values the read left (the chunk's title, none).
  const Bytes data = Chunk("data", Samples(400));
  const Bytes album = Chunk("IPRD", Bytes("Info album\0", 11)), date = Chunk("ICRD", Bytes("1999\0", 5)),
              rights = Chunk("ICOP", Bytes("Info rights\0", 12));
  const Bytes original = Riff(Fmt + Info(Chunk("INAM", Bytes("Info title\0", 11)) + album + date + rights +
                                          Chunk("IGNR", Bytes("Jazz\0", 5))) + data + Chunk("ID3 ", Id3Tag(L"ID3 title")));
  const Bytes saved = SavedFrom(original, [](TWUZTagsContainerWave* AWave) {
    // Empty although the list has an album, because the ID3 chunk was read instead. An empty field
    // in the record therefore doesn't mean that the user removed the value.
    EXPECT_EQ(L"", AWave->Tag()->Album());
    AWave->Tag()->SetArtist(L"New artist");
    AWave->Tag()->SetGenre(L"Rock");
  });
  // The fields the user changed first; then the list's items of the others.
  const Bytes title = Chunk("INAM", Bytes("Info title\0", 11));
  // Written items include their filler in the size: "Rock" with its zero is 5 bytes and becomes 6.
  // Kept items come over as they were, so "Info title" still declares 11 bytes and has its pad
  // outside. "Jazz" is gone because the genre was changed.
  EXPECT_EQ(Info(Chunk("IART", Bytes("New artist\0\0", 12)) + Chunk("IGNR", Bytes("Rock\0\0", 6)) + title + album + date +
                 rights).substr(8),
      Body(Chunks(saved), "LIST/INFO"));
  EXPECT_EQ(saved, SavedFrom(saved, [](TWUZTagsContainerWave*) {})) << "a second save changes nothing";

  // A value the user sets replaces the item.
  const Bytes own = SavedFrom(saved, [](TWUZTagsContainerWave* AWave) { AWave->Tag()->SetAlbum(L"Mine"); });
  EXPECT_EQ(Info(Chunk("IPRD", Bytes("Mine\0\0", 6)) + Chunk("IART", Bytes("New artist\0\0", 12)) +
                 Chunk("IGNR", Bytes("Rock\0\0", 6)) + title + date + rights).substr(8),
      Body(Chunks(own), "LIST/INFO"));

  // An item the record read and the user emptied goes.
  const Bytes fromList = Riff(Fmt + Info(Chunk("INAM", Bytes("T\0", 2)) + album) + data);
  // There is no ID3 chunk here, so the album did reach the record. Emptying it is a change by the
  // user, and the old item must not come back as a kept one.
  const Bytes emptied = SavedFrom(fromList, [](TWUZTagsContainerWave* AWave) {
    EXPECT_EQ(L"Info album", AWave->Tag()->Album());
    AWave->Tag()->SetAlbum(String());
  });
  EXPECT_EQ(Info(Chunk("INAM", Bytes("T\0", 2))).substr(8), Body(Chunks(emptied), "LIST/INFO"));
}

TEST(WAVSave, RemoveMetaLeavesTheKeptChunksListedAtTheirNewPlaces)
{
  // A list too short for a type goes with the tag chunks; a list of another type stays.
  const Bytes adtl = Chunk("LIST", "adtl" + Chunk("labl", LE32(1) + "Verse"));
  const Bytes samples = Samples(801);
  TStreamOf stream(Riff(Fmt + Chunk("LIST", "IN") + Chunk("ID3 ", Id3Tag(L"Old")) + adtl + Chunk("data", samples) +
                        Info(Chunk("INAM", "x"))));
  TJOVWaveChunks* chunks;
  // On success the caller owns the chunk list, which the guard frees.
  ASSERT_TRUE(TJOVWaveParser::ParseFile(stream.Stream, chunks));
  TFreeGuard guard(chunks);
  TWUZWaveEditor::RemoveMeta(stream.Stream, chunks, nullptr);
  const Bytes removed = Content(stream.Stream);
  EXPECT_EQ(Riff(Fmt + adtl + Chunk("data", samples)), removed);
  std::vector<std::pair<Bytes, int64_t>> listed;
  for (int32_t i = 0; i < chunks->Count(); ++i)
    listed.push_back({chunks->Items(i).ID.ToString(), chunks->Items(i).Position});
  // RemoveMeta has to correct the list as it moves the chunks, or later steps would work with old
  // offsets. The format chunk fills 12 to 36, the 30-byte "adtl" list follows, and "data" moves up
  // to 66.
  EXPECT_EQ((std::vector<std::pair<Bytes, int64_t>>{{"fmt ", 12}, {"LIST", 36}, {"data", 36 + int64_t(adtl.size())}}), listed);

  auto* record = New<TJOVFileInfo>();
  TFreeGuard recordGuard(record);
  record->SetTitle(L"New");
  TWUZWaveEditor::AddMeta(stream.Stream, stream.Stream->Size(), record);
  const auto saved = Chunks(Content(stream.Stream));
  EXPECT_EQ((std::vector<Bytes>{"fmt ", "LIST/adtl", "data", "LIST/INFO", "ID3 "}), ChunkNames(saved));
  // Compared from byte 12 because the RIFF size in front of it changes when chunks are added.
  // Everything from there to the old end must be untouched.
  EXPECT_EQ(removed.substr(12), Content(stream.Stream).substr(12, removed.size() - 12));
}

TEST(WAVSave, ChunksWrittenWithoutPadsAreAlignedWhenTheyMove)
{
  // A writer that leaves pads out: the odd "data" chunk stays where it is, the chunk behind the
  // removed list moves to the next even offset behind a zero pad byte.
  const Bytes samples = Samples(4001);
  const Bytes original = Riff(Fmt + Chunk("data", samples, false) + Info(Chunk("INAM", "Old\0")) + Chunk("smpl", "odd", false));
  const Bytes saved = SavedFrom(original, [](TWUZTagsContainerWave* AWave) {
    EXPECT_EQ(L"Old", AWave->Tag()->Title());
    AWave->Tag()->SetTitle(L"New");
  });
  // Takes in bytes 8 to 4045, the end of the unpadded samples; the RIFF size in front is left out
  // because it changes. The next check finds the new zero at the odd offset 4045, so "smpl" starts
  // at 4046.
  EXPECT_EQ(original.substr(8, 36 + samples.size()), saved.substr(8, 36 + samples.size()));
  EXPECT_EQ('\0', saved[44 + samples.size()]);
  // Past the unpadded chunk, the file is in RIFF's form.
  const auto rest = Chunks("RIFF" + LE32(static_cast<uint32_t>(saved.size() - 44 - samples.size() - 1 + 4)) + "WAVE" +
                           saved.substr(44 + samples.size() + 1));
  EXPECT_EQ((std::vector<Bytes>{"smpl", "LIST/INFO", "ID3 "}), ChunkNames(rest));
  EXPECT_EQ("odd", Body(rest, "smpl"));
  EXPECT_EQ(saved.size() - 8, ReadLE32(saved, 4));
  EXPECT_EQ(L"New", TitleOf(saved));
}

TEST(WAVSave, AFailedWriteLeavesTheFileAsItWas)
{
  // Tag chunks before 2.5 MiB of samples: the samples move in three blocks. Bytes behind the
  // last chunk that the walk cannot place go with the save, and come back with the undo.
  const Bytes original = Riff(Fmt + Info(Chunk("INAM", "Old\0") + Chunk("ISFT", "x\0")) + Chunk("ID3 ", Id3Tag(L"Old")) +
                              Chunk("data", Samples(2621441)) + Chunk("smpl", "sampler") + Bytes(5000, '\x01'));
  auto save = [&](TFailingStream* AStream, int32_t AFailAt) {
    // Failing is switched off while the original is put back, and the count starts again at 0
    // afterwards. Otherwise the writes of this preparation would be counted, or one of them would
    // fail.
    AStream->FailAt = -1;
    AStream->SetSize(0);
    AStream->WriteBuffer(original.data(), static_cast<int64_t>(original.size()));
    AStream->SetPosition(0);
    AStream->Writes = 0;
    AStream->FailAt = AFailAt;
    TJOVWaveChunks* chunks;
    ASSERT_TRUE(TJOVWaveParser::ParseFile(AStream, chunks));
    TFreeGuard guard(chunks);
    auto* record = New<TJOVFileInfo>();
    TFreeGuard recordGuard(record);
    record->SetTitle(L"New");
    // The sub-chunks without a field are read as an argument, so before the save starts to move or
    // remove the list they come from.
    TWUZWaveEditor::Save(AStream, chunks, record, TWUZWaveEditor::ReadUnknownInfo(AStream, chunks), nullptr);
  };
  auto* stream = New<TFailingStream>();
  TFreeGuard guard(stream);
  // A run without a failure counts the writes. The loop below then repeats the same save once for
  // each of them and lets that one fail.
  save(stream, -1);
  const int32_t writes = stream->Writes;
  ASSERT_GT(writes, 5);
  // The 5000 trailing bytes are gone after a successful save, so the loop also proves that an undo
  // brings them back.
  EXPECT_EQ((std::vector<Bytes>{"fmt ", "data", "smpl", "LIST/INFO", "ID3 "}), ChunkNames(Chunks(Content(stream))));
  for (int32_t failAt = 1; failAt <= writes; ++failAt)
  {
    EXPECT_ANY_THROW(save(stream, failAt)) << failAt;
    // Compared as a plain condition: a failing equality check would print both contents, more than
    // 2.5 million bytes each.
    EXPECT_TRUE(Content(stream) == original) << "write " << failAt;
  }
}

TEST(WAVSave, ProgressFollowsTheMoveAndItsErrorsAreIgnored)
{
  const Bytes original = Riff(Fmt + Chunk("ID3 ", Id3Tag(L"Old")) + Chunk("data", Samples(2621440)));
  std::vector<float> reports;
  const Bytes saved = SavedFrom(original, [&](TWUZTagsContainerWave* AWave) {
    AWave->OnProgress = [&](TObject* ASender, float AProgress) {
      EXPECT_EQ(nullptr, ASender);
      reports.push_back(AProgress);
      // Thrown on each report. The save must still finish, and the reports must keep coming, since
      // at least four are expected below.
      throw Exception(L"display failed");
    };
    AWave->Tag()->SetTitle(L"New");
  });
  ASSERT_GE(reports.size(), 4u);
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_LE(reports[i - 1], reports[i]);
  EXPECT_GT(reports.front(), 0.0f);
  EXPECT_FLOAT_EQ(100.0f, reports.back());
  EXPECT_EQ((std::vector<Bytes>{"fmt ", "data", "LIST/INFO", "ID3 "}), ChunkNames(Chunks(saved)));
}

TEST(WAVSave, ARefusedSaveLeavesTheFileAsItWas)
{
  TFileTestFolder folder;
  const String name = folder / L"changed.wav";
  TFileTestFolder::WriteFile(name, FromBytes(Riff(Fmt + Chunk("data", Samples(400)))));
  TWave wave(name);
  ASSERT_TRUE(wave->Loaded());
  // The file is no WAVE file any more when the save comes.
  const Bytes other = "RIFF" + LE32(12) + "AVI " + Chunk("data", "abcd");
  // Replaces the file behind the loaded container. Save has to look at the file again and must not
  // write by the chunk positions it found when loading.
  TFileTestFolder::WriteFile(name, FromBytes(other));
  wave->Tag()->SetTitle(L"T");
  ExpectRaises<EWUZError>([&] { wave->Save(); }, L"Something goes wrong while saving the file");
  EXPECT_EQ(other, ToBytes(TFileTestFolder::ReadFile(name)));
}

// ---------------------------------------------------------------------------------------------
// Files made by tools (tests/WUZ/Files/make-wav-files.sh)

TEST(WAVFiles, ToolFilesAreReadAndSavedWithTheirOtherChunks)
{
  struct TCase
  {
    const wchar_t* Name;
    int32_t SampleRate, Channels, Bits;
    bool Float;
    int32_t Duration;
    const wchar_t* Codec;
    const wchar_t* Title;
    // The chunk names expected after the save, in order. Tag chunks end up last, whatever their
    // place in the tool's file.
    std::vector<Bytes> After;
  };
  const std::vector<Bytes> plain = {"fmt ", "data", "LIST/INFO", "ID3 "};
  const TCase cases[] = {
      {L"sox-16bit.wav", 44100, 2, 16, false, 20, L"WAVE (PCM)", L"", plain},
      {L"sox-float.wav", 44100, 1, 32, true, 20, L"WAVE (IEEE Float)", L"", {"fmt ", "fact", "data", "LIST/INFO", "ID3 "}},
      {L"sox-8bit-odd.wav", 8000, 1, 8, false, 2, L"WAVE (PCM)", L"", plain},
      {L"ffmpeg-16bit.wav", 44100, 2, 16, false, 20, L"WAVE (PCM)", L"FF Title", plain},
      {L"ffmpeg-float.wav", 48000, 1, 32, false, 20, L"WAVE (Unknown)", L"", {"fmt ", "fact", "data", "LIST/INFO", "ID3 "}},
      {L"ffmpeg-8bit-odd.wav", 8000, 1, 8, false, 12, L"WAVE (PCM)", L"Odd", plain},
      {L"mutagen-id3.wav", 44100, 2, 16, false, 20, L"WAVE (PCM)", L"Mutagen \u00E9", plain},
      {L"cue-adtl.wav", 8000, 1, 8, false, 12, L"WAVE (PCM)", L"Odd", {"fmt ", "data", "cue ", "LIST/adtl", "LIST/INFO", "ID3 "}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    // The tool's file is only read here; SavedFrom works on a copy in its own folder, so the
    // source files stay as they are.
    const Bytes original = ToBytes(TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + c.Name)));
    const Bytes saved = SavedFrom(original, [&](TWUZTagsContainerWave* AWave) {
      const TJOVStreamInfo& info = AWave->StreamInfo();
      EXPECT_EQ(c.SampleRate, info.SampleRate);
      EXPECT_EQ(c.Channels, info.Channels.ToInt32());
      EXPECT_EQ(c.Bits, info.BitDepth.ToInt32());
      // The two float files differ: one is reported as IEEE float, the other as 32 bits that are
      // not float, with an unknown codec.
      EXPECT_EQ(c.Float, info.BitDepth.IsFloat());
      EXPECT_EQ(c.Duration, info.Duration);
      EXPECT_EQ(c.Codec, info.Codec);
      EXPECT_EQ(c.Title, AWave->Tag()->Title());
      AWave->Tag()->SetTitle(L"Saved");
    });
    const auto before = Chunks(original);
    const auto after = Chunks(saved);
    EXPECT_EQ(c.After, ChunkNames(after));
    for (const auto& chunk : before)
    {
      if (chunk.first != "id3 " && !(chunk.first == "LIST" && chunk.second.substr(0, 4) == "INFO"))
      {
        // ChunkNames turns the chunk into the name Body looks for, so that an "adtl" list is
        // compared with the "adtl" list and not with the new "INFO" one.
        EXPECT_EQ(chunk.second, Body(after, ChunkNames({chunk})[0])) << chunk.first;
      }
    }
    // ffmpeg's "ISFT" comes over into the new list.
    if (original.find("ISFT") != Bytes::npos)
    {
      // 22 bytes: the identifier, the size 0x0E = 14 and a text of 13 characters with its zero.
      // Finding the size too shows that the item was copied whole.
      EXPECT_NE(Bytes::npos, Body(after, "LIST/INFO").find(Bytes("ISFT\x0E\0\0\0Lavf59.27.100\0", 22)));
    }
    EXPECT_EQ(L"Saved", TitleOf(saved));
  }
}
