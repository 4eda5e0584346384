// M4A reading and saving.
// Reading: 2,000 generated M4A files (an AAC track of 1,000 samples, an item list of 12 texts,
// a quarter of them with a 30 KB cover; "moov" before "mdat" in half of them, after it in the
// other half) read by TagsManager()->GetInfo, against the floor of the same files: open each,
// read its "ftyp" and "moov" atoms (skipping "mdat" by its header), close it. Warm cache.
// Saving: a generated 50 MiB file with "moov" first and 1 KiB of "free" behind it; a change that
// outgrows that room (the media moves and every chunk offset with it), saved through the
// container, against rewriting the whole file (every byte read and written into a new file).
// Best of five saves, the file restored before each.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.M4A.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;
constexpr int SampleCount = 1000;

std::string BE16(uint16_t AValue)
{
  return {static_cast<char>(AValue >> 8), static_cast<char>(AValue)};
}

std::string BE32(uint32_t AValue)
{
  return {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16), static_cast<char>(AValue >> 8),
      static_cast<char>(AValue)};
}

std::string Atom(const std::string& AID, const std::string& AContent)
{
  return BE32(static_cast<uint32_t>(8 + AContent.size())) + AID + AContent;
}

std::string Zeros(size_t ACount)
{
  return std::string(ACount, '\0');
}

// "moov" with one AAC track whose samples (one chunk of 20 each) start at AMediaOffset, and the
// item list.
std::string Moov(uint32_t AMediaOffset, uint32_t ASampleSize, const std::string& AItems)
{
  const std::string config = "\x12\x10"; // AAC LC, 44.1 kHz, stereo
  const std::string decoder = std::string("\x40\x15\0\0\0", 5) + BE32(160000) + BE32(128000) + "\x05" +
      std::string(1, static_cast<char>(config.size())) + config;
  const std::string es = std::string("\0\x01\0\x04", 4) + std::string(1, static_cast<char>(decoder.size())) + decoder;
  const std::string esds = Atom("esds", Zeros(4) + "\x03" + std::string(1, static_cast<char>(es.size())) + es);
  const std::string entry = Atom("mp4a", Zeros(6) + BE16(1) + Zeros(8) + BE16(2) + BE16(16) + Zeros(4) + BE32(44100u << 16) + esds);
  std::string sizes, offsets;
  for (int i = 0; i < SampleCount; ++i)
    sizes += BE32(ASampleSize);
  for (int i = 0; i < SampleCount / 20; ++i)
    offsets += BE32(AMediaOffset + static_cast<uint32_t>(i) * 20 * ASampleSize);
  const std::string stbl = Atom("stsd", Zeros(4) + BE32(1) + entry) + Atom("stts", Zeros(4) + BE32(1) + BE32(SampleCount) + BE32(1024)) +
      Atom("stsc", Zeros(4) + BE32(1) + BE32(1) + BE32(20) + BE32(1)) +
      Atom("stsz", Zeros(4) + BE32(0) + BE32(SampleCount) + sizes) + Atom("stco", Zeros(4) + BE32(SampleCount / 20) + offsets);
  const std::string minf = Atom("smhd", Zeros(8)) + Atom("dinf", Atom("dref", Zeros(4) + BE32(1) + Atom("url ", BE32(1)))) + Atom("stbl", stbl);
  const std::string mdia = Atom("mdhd", Zeros(12) + BE32(44100) + BE32(SampleCount * 1024) + Zeros(4)) +
      Atom("hdlr", Zeros(8) + "soun" + Zeros(12)) + Atom("minf", minf);
  const std::string trak = Atom("trak", Atom("tkhd", Zeros(12) + BE32(1) + Zeros(68)) + Atom("mdia", mdia));
  const std::string meta = Atom("meta", Zeros(4) + Atom("hdlr", Zeros(8) + "mdirappl" + Zeros(9)) + Atom("ilst", AItems));
  return Atom("moov", Atom("mvhd", Zeros(100)) + trak + Atom("udta", meta));
}

std::string Items(int AIndex)
{
  const char* ids[12] = {"\xA9nam", "\xA9" "ART", "\xA9" "alb", "aART", "\xA9wrt", "\xA9gen", "\xA9" "day", "\xA9" "cmt", "\xA9too",
      "cprt", "\xA9lyr", "desc"};
  std::string items;
  for (int i = 0; i < 12; ++i)
    items += Atom(ids[i], Atom("data", BE32(1) + BE32(0) + "Value " + std::to_string(i) + " of file " + std::to_string(AIndex)));
  items += Atom("trkn", Atom("data", Zeros(8) + BE32(AIndex % 20 + 1) + BE16(20) + Zeros(2)));
  if (AIndex % 4 == 0)
    items += Atom("covr", Atom("data", BE32(13) + BE32(0) + "\xFF\xD8\xFF\xE0" + std::string(30 * 1024 - 4, '\x5A')));
  return items;
}

const std::string FileType = Atom("ftyp", "M4A " + BE32(0) + "M4A mp42isom");

// "moov" and "free" before "mdat", or "mdat" first.
std::string MakeFile(int AIndex, bool AMoovFirst, uint32_t ASampleSize, size_t AFree)
{
  const std::string items = Items(AIndex);
  const std::string media(static_cast<size_t>(SampleCount) * ASampleSize, '\x33');
  const std::string free = AFree ? Atom("free", Zeros(AFree - 8)) : std::string();
  if (!AMoovFirst)
    return FileType + Atom("mdat", media) + Moov(static_cast<uint32_t>(FileType.size() + 8), ASampleSize, items);
  const size_t moovSize = Moov(0, ASampleSize, items).size();
  return FileType + Moov(static_cast<uint32_t>(FileType.size() + moovSize + free.size() + 8), ASampleSize, items) + free +
      Atom("mdat", media);
}

uint32_t GetBE32(const uint8_t* P)
{
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}

// What any reader of these files must do: walk the top-level headers, read "ftyp" and "moov".
void ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  LARGE_INTEGER size, at;
  GetFileSizeEx(h, &size);
  int64_t position = 0;
  while (position + 8 <= size.QuadPart)
  {
    uint8_t header[8];
    DWORD n = 0;
    at.QuadPart = position;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    if (!ReadFile(h, header, 8, &n, nullptr) || n != 8)
      break;
    const uint32_t atomSize = GetBE32(header);
    if (atomSize < 8)
      break;
    if (std::memcmp(header + 4, "mdat", 4) != 0)
    {
      if (ABuffer.size() < atomSize)
        ABuffer.resize(atomSize);
      ReadFile(h, ABuffer.data(), atomSize - 8, &n, nullptr);
    }
    position += atomSize;
  }
  CloseHandle(h);
}
} // namespace

BENCH(M4ARead)
{
  const String folder = BenchFolder(L"m4a");
  auto make = [](int i) { return MakeFile(i, i % 2 == 0, 40, 0); };
  const std::vector<String> names = WriteBenchFiles(folder, L".m4a", FileCount, make);

  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded,
      [](TWUZTag* tag) { return tag->StreamInfo().SampleRate == 44100 && !tag->Title().empty(); }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  std::vector<TMemoryStream*> memory = MemoryCopies(FileCount, make);
  const double parse = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (TMemoryStream* stream : memory)
        New<TWUZTagsContainerM4A>(stream, nullptr)->Free();
  });
  const double trees = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (TMemoryStream* stream : memory)
      {
        auto* tree = New<TWUZM4AContainer>();
        stream->SetPosition(0);
        tree->Load(stream);
        tree->ReadTracks()->Free();
        tree->Free();
      }
  });
  FreeAll(memory);
  const double readers = TimeMs([&] {
    for (const String& name : names)
      StreamCreateReader(name)->Free();
  });
  if (loaded != FileCount)
    std::printf("M4A read: only %d of %d files read with their title and rate\n", loaded, FileCount);

  Report("M4A read: 2,000 files by GetInfo vs open+read+close", lib, floor);
  ReportGetInfoPeers(names, lib);
  Report("  of it: reading 2,000 files from memory", parse, floor);
  Report("  of that: the atom trees and tracks alone", trees, floor);
  Report("  of it: making and freeing the buffered reader", readers, floor);
  std::printf("%-48s %12.2fx (target 2x or less)\n", "  GetInfo's time over the floor's", lib / floor);

  for (const String& name : names)
    DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}

BENCH(M4ASave)
{
  const String folder = BenchFolder(L"m4asave");
  const String name = folder + L"track.m4a";
  const String copy = folder + L"copy.m4a";
  // 1,000 samples of 52,429 bytes: 50 MiB of media.
  const std::string original = MakeFile(1, true, 52429, 1024);
  WriteAll(name, original);

  const double rewrite = TimeMs([&] { CopyPlain(name, copy); });
  double best = 1e300;
  int64_t size = 0;
  for (int run = 0; run < 5; ++run)
  {
    WriteAll(name, original);
    auto* m4a = New<TWUZTagsContainerM4A>(name, nullptr);
    m4a->Tag()->SetLyrics(String(6000, L'x'));
    const double start = NowMs();
    m4a->Save();
    best = std::min(best, NowMs() - start);
    size = m4a->FileSize();
    m4a->Free();
  }
  if (size <= static_cast<int64_t>(original.size()))
    std::printf("M4A save: the outgrowing save did not grow the file (%lld bytes)\n", static_cast<long long>(size));

  Report("M4A save: moov outgrows its free room vs rewrite", best, rewrite);
  std::printf("%-48s %12.2fx (target 2x or less)\n", "  outgrowing save's time over the rewrite's", best / rewrite);

  DeleteFileW(name.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
