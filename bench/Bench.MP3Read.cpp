// MP3 reading. 2,000 generated MP3 files (an ID3v2.3 tag of 12 text frames padded to 4 KiB, a
// quarter of them with a 30 KB picture; a Xing frame and Layer III frames; half with an ID3v1
// tag) read by TagsManager()->GetInfo, against the floor of the same files: open each, read its
// ID3v2 bytes, its first frame and its last 128 bytes, close it. Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.MP3.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;
constexpr int FrameLength = 417; // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz

std::string BE32(uint32_t AValue)
{
  return {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16), static_cast<char>(AValue >> 8),
      static_cast<char>(AValue)};
}

std::string Frame(const std::string& AId, const std::string& AData)
{
  return AId + BE32(static_cast<uint32_t>(AData.size())) + std::string(2, '\0') + AData;
}

std::string MakeFile(int AIndex)
{
  const char* ids[12] = {"TIT2", "TPE1", "TALB", "TPE2", "TCOM", "TCON", "TRCK", "TPOS", "TYER", "TPUB", "TCOP", "TENC"};
  std::string frames;
  for (int i = 0; i < 12; ++i)
    frames += Frame(ids[i], std::string(1, '\0') + "Value " + std::to_string(i) + " of file " + std::to_string(AIndex));
  if (AIndex % 4 == 0)
  {
    std::string picture = "\xFF\xD8\xFF\xE0" + std::string(30 * 1024 - 4, '\x5A');
    frames += Frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" + std::string(1, '\0') + picture);
  }
  const uint32_t size = static_cast<uint32_t>((frames.size() + 10 + 4095) / 4096 * 4096 - 10);
  frames.resize(size, '\0');
  std::string tag = "ID3";
  tag += {3, 0, 0, static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
      static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
  tag += frames;

  std::string frame(FrameLength, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x00", 4);
  std::string xing = frame;
  xing.replace(36, 16, "Xing" + BE32(3) + BE32(20) + BE32(20 * FrameLength));
  std::string audio = xing;
  for (int i = 0; i < 19; ++i)
    audio += frame;

  std::string id3v1;
  if (AIndex % 2 == 0)
  {
    id3v1.assign(128, '\0');
    id3v1.replace(0, 8, "TAGTitle");
  }
  return tag + audio + id3v1;
}

// What any reader of these files must do: the ID3v2 tag, the first frame, the ID3v1 bytes.
void ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  DWORD n = 0;
  uint8_t header[10];
  ReadFile(h, header, 10, &n, nullptr);
  const uint32_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
  if (ABuffer.size() < size + FrameLength)
    ABuffer.resize(size + FrameLength);
  ReadFile(h, ABuffer.data(), size + FrameLength, &n, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = -128;
  SetFilePointerEx(h, at, nullptr, FILE_END);
  ReadFile(h, ABuffer.data(), 128, &n, nullptr);
  CloseHandle(h);
}
} // namespace

BENCH(MP3Read)
{
  const String folder = BenchFolder(L"mp3");
  const std::vector<String> names = WriteBenchFiles(folder, L".mp3", FileCount, [](int i) { return MakeFile(i); });

  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times =
    TimeGetInfoBesideFloor(names, loaded, [](TWUZTag* tag) { return tag->StreamInfo().Bitrate == 128; }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  // Where the time goes: the reading alone (the files' bytes already in memory) and the buffered
  // reader alone (made and freed per file, as every load does).
  std::vector<TMemoryStream*> memory = MemoryCopies(FileCount, [](int i) { return MakeFile(i); });
  const double parse = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (TMemoryStream* stream : memory)
        New<TWUZTagsContainerMP3>(stream, nullptr)->Free();
  });
  const double id3v2 = TimeMs([&] {
    for (int repeat = 0; repeat < 10; ++repeat)
      for (TMemoryStream* stream : memory)
      {
        auto* tag = New<TWUZTagID3v2>();
        tag->Read(stream, 0);
        tag->Free();
      }
  });
  FreeAll(memory);
  const double readers = TimeMs([&] {
    for (const String& name : names)
      StreamCreateReader(name)->Free();
  });
  if (loaded != FileCount)
    std::printf("MP3 read: only %d of %d files read with 128 kbit/s\n", loaded, FileCount);

  Report("MP3 read: 2,000 files by GetInfo vs open+read+close", lib, floor);
  ReportGetInfoPeers(names, lib);
  Report("  of it: reading 2,000 files from memory", parse, floor);
  Report("  of that: the ID3v2 tags alone", id3v2, floor);
  Report("  of it: making and freeing the buffered reader", readers, floor);
  std::printf("%-48s %12.0f %12.0f files/s\n", "  files per second (library, floor)", FileCount / (lib / 1000),
      FileCount / (floor / 1000));

  for (const String& name : names)
    DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}
