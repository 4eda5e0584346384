// The APE-tagged lossless formats, Musepack and TAK. Reading: 2,000 generated files (Monkey's
// Audio, OptimFROG, TTA, WavPack, Musepack and TAK in turn; 16 KiB of audio, an APEv2 tag of ten
// items, a quarter of the first four with an ID3v2 tag in front) read by TagsManager()->GetInfo,
// against the floor of the same files: open each, read a leading ID3v2 tag, the format header and
// the tags at the end, close it. Saving: a 50 MiB Monkey's Audio file whose ID3v2 tag outgrows its
// room, so every audio byte moves, against a plain copy of the file. Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.APE.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;
constexpr int HeaderBytes = 64;

std::string LE16(uint16_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8)};
}

std::string LE32(uint32_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8), static_cast<char>(AValue >> 16),
      static_cast<char>(AValue >> 24)};
}

std::string APEv2Tag(int AIndex)
{
  const char* keys[10] = {"Title", "Artist", "Album", "Album Artist", "Year", "Track", "Genre", "Comment",
      "replaygain_track_gain", "replaygain_track_peak"};
  std::string items;
  for (const char* key : keys)
  {
    const std::string value = "Value of " + std::to_string(AIndex);
    items += LE32(static_cast<uint32_t>(value.size())) + LE32(0) + key + std::string(1, '\0') + value;
  }
  return items + "APETAGEX" + LE32(2000) + LE32(static_cast<uint32_t>(items.size() + 32)) + LE32(10) + LE32(0) +
         std::string(8, '\0');
}

std::string ID3v2Tag()
{
  const std::string title = "Title of the track";
  std::string frames = "TIT2" + std::string{0, 0, 0, static_cast<char>(title.size() + 1), 0, 0, 0} + title;
  frames.resize(1024 - 10, '\0');
  return "ID3" + std::string{3, 0, 0, 0, 0, static_cast<char>((1014 >> 7) & 0x7F), static_cast<char>(1014 & 0x7F)} + frames;
}

// The stream header of the file's format, its first byte at offset 0 after an ID3v2 tag.
std::string Header(int AFormat)
{
  switch (AFormat)
  {
    case 0: // Monkey's Audio 3.99
    {
      std::string descriptor = "MAC " + LE16(3990) + LE16(0) + LE32(52) + LE32(24);
      descriptor.resize(52, '\0');
      return descriptor + LE16(2000) + LE16(0) + LE32(73728) + LE32(1000) + LE32(10) + LE16(16) + LE16(2) + LE32(44100);
    }
    case 1: // OptimFROG
      return "OFR " + LE32(15) + LE32(882000) + LE16(0) + std::string{3, 1} + LE32(44100) + LE16(0x4A) + std::string(1, 32);
    case 2: // TTA
      return "TTA1" + LE16(1) + LE16(2) + LE16(16) + LE32(44100) + LE32(441000) + LE32(0);
    case 3: // WavPack: one block with its audio sub-block
      return "wvpk" + LE32(24 + 4 + 16 * 1024) + LE16(0x410) + std::string(2, '\0') + LE32(441000) + LE32(0) +
             LE32(441000) + LE32((9u << 23) | 1) + LE32(0) + std::string("\x8A\0\x20\0", 4);
    case 4: // Musepack stream version 8: the stream header, then audio packets
      return "MPCK" + std::string("SH\x0E", 3) + LE32(0) + std::string(1, 8) + std::string("\x9A\xF5\x28\0\0\x10", 6) +
             std::string("RG\x0C\x01\x3F\xD1\x51\x96\x3F\xD1\x51\x96", 12);
    default: // TAK: the stream information block and the end block
      return "tBaK" + std::string("\x01\x0A\0\0\0\0", 6) + LE32(110250) + std::string("\x40\x4D\x09\x0A", 4) +
             std::string(4, '\0');
  }
}

std::string MakeFile(int AIndex)
{
  const int format = AIndex % 6;
  std::string file = format < 4 && AIndex % 4 == 0 ? ID3v2Tag() : std::string();
  file += Header(format);
  std::string audio(16 * 1024, '\0');
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] = static_cast<char>(i * 7 + AIndex);
  return file + audio + APEv2Tag(AIndex);
}

const wchar_t* Extension(int AIndex)
{
  static const wchar_t* const Extensions[] = {L".ape", L".ofr", L".tta", L".wv", L".mpc", L".tak"};
  return Extensions[AIndex % 6];
}

// What any reader of these files must do: a leading ID3v2 tag, the format header, the last 160
// bytes (ID3v1 record and APEv2 footer) and the APEv2 tag's items.
bool ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD n = 0;
  uint8_t head[10];
  bool ok = ReadFile(h, head, 10, &n, nullptr) && n == 10;
  DWORD start = 0;
  if (ok && head[0] == 'I' && head[1] == 'D' && head[2] == '3')
    start = 10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]);
  if (ABuffer.size() < 64 * 1024)
    ABuffer.resize(64 * 1024);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  ok = ok && ReadFile(h, ABuffer.data(), start + HeaderBytes, &n, nullptr) && n == start + HeaderBytes;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  LARGE_INTEGER at;
  at.QuadPart = size.QuadPart - 160;
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  char tail[160];
  ok = ok && ReadFile(h, tail, 160, &n, nullptr) && n == 160;
  if (ok && std::memcmp(tail + 128, "APETAGEX", 8) == 0)
  {
    uint32_t tagSize;
    std::memcpy(&tagSize, tail + 140, 4);
    at.QuadPart = size.QuadPart - tagSize;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ok = tagSize <= ABuffer.size() && ReadFile(h, ABuffer.data(), tagSize - 32, &n, nullptr) && n == tagSize - 32;
  }
  CloseHandle(h);
  return ok;
}
} // namespace

BENCH(APEFamily)
{
  const String folder = BenchFolder(L"apefamily");
  std::vector<String> names;
  for (int i = 0; i < FileCount; ++i)
  {
    names.push_back(folder + L"track" + IntToStr(i) + Extension(i));
    WriteAll(names.back(), MakeFile(i));
  }
  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded, [](TWUZTag* tag) {
    return tag->StreamInfo().SampleRate == 44100 && tag->StreamInfo().Duration > 0 && !tag->Album().empty();
  }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  ReportRead("APE family read: 2,000 files by GetInfo vs floor", lib, floor, loaded, floorRead, FileCount);
  ReportGetInfoPeers(names, lib);
  // Where the time goes: the reading alone (the files' bytes already in memory, each format by
  // its own extension) and the buffered reader alone (made and freed per file, as every load does).
  std::vector<TMemoryStream*> memory = MemoryCopies(FileCount, [](int i) { return MakeFile(i); });
  const double parse = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (size_t i = 0; i < memory.size(); ++i)
      {
        TWUZTag* tag = nullptr;
        if (TagsManager()->GetInfo(memory[i], tag, String(L"x") + Extension(static_cast<int>(i) * 10)))
          tag->Free();
      }
  });
  FreeAll(memory);
  const double readers = TimeReaders(names, [](TStream* AReader) {
    uint8_t bytes[160];
    AReader->Read(bytes, HeaderBytes);
    AReader->Seek(-160, soEnd);
    AReader->Read(bytes, 160);
  });
  Report("  of it: reading 2,000 files from memory", parse, floor);
  Report("  of it: the buffered reader's open, reads, close", readers, floor);
  for (const String& name : names)
    DeleteFileW(name.c_str());

  // Saving into a 50 MiB file: a title longer than the ID3v2 tag's room each run.
  const String big = folder + L"big.ape";
  const String copy = folder + L"copy.ape";
  std::string original = ID3v2Tag() + Header(0);
  original.resize(50 * 1024 * 1024, '\x5A');
  original += APEv2Tag(1);
  double best = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    WriteAll(big, original);
    auto* ape = New<TWUZTagsContainerAPE>(big, nullptr);
    ape->ID3v2()->SetLyrics(String(4000 + run, L'x'));
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&a);
    ape->Save();
    QueryPerformanceCounter(&b);
    best = std::min(best, double(b.QuadPart - a.QuadPart) * 1000.0 / double(freq.QuadPart));
    if (ape->FileSize() <= static_cast<int64_t>(original.size()))
      std::printf("APE save: the ID3v2 tag did not grow\n");
    ape->Free();
  }
  const double plain = TimeMs([&] { CopyPlain(big, copy); });
  Report("APE save: 50 MiB, ID3v2 tag outgrows vs copy", best, plain);
  DeleteFileW(big.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
