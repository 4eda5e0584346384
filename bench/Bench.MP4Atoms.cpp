// MP4 atom tree. 2,000 generated M4A files ("ftyp", a "moov" with one audio track of 2,000
// samples and an item list of 10 texts, a quarter of them with a 30 KB cover, 16 KiB of "mdat";
// "moov" first in half of them, last in the other half) loaded by TMP4Container, against the
// floor of the same files: open each, walk the top-level headers, read "moov", close it. Warm
// cache.
#include "BenchTagFiles.h"
#include "JOV.FileFormats.MP4.h"
#include "VYR.Utils.Stream.h"

#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;
constexpr int SampleCount = 2000;

std::string BE32(uint32_t AValue)
{
  return {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16), static_cast<char>(AValue >> 8),
      static_cast<char>(AValue)};
}

std::string Atom(const char* AName, const std::string& ABody)
{
  return BE32(static_cast<uint32_t>(8 + ABody.size())) + AName + ABody;
}

std::string Item(const char* AName, const std::string& AText, uint32_t AType = 1)
{
  return Atom(AName, Atom("data", BE32(AType) + BE32(0) + AText));
}

std::string Moov(int AIndex, uint32_t AMdatData)
{
  std::string sizes = BE32(0) + BE32(0) + BE32(SampleCount);
  for (int i = 0; i < SampleCount; ++i)
    sizes += BE32(static_cast<uint32_t>(200 + (i * 37 + AIndex) % 300));
  std::string offsets = BE32(0) + BE32(SampleCount / 20);
  for (int i = 0; i < SampleCount / 20; ++i)
    offsets += BE32(AMdatData + static_cast<uint32_t>(i) * 8);
  const std::string stbl = Atom("stbl", Atom("stts", BE32(0) + BE32(1) + BE32(SampleCount) + BE32(1024)) +
      Atom("stsc", BE32(0) + BE32(1) + BE32(1) + BE32(20) + BE32(1)) + Atom("stsz", sizes) + Atom("stco", offsets));
  const std::string minf = Atom("minf", Atom("smhd", std::string(8, '\0')) + stbl);
  const std::string mdia = Atom("mdia", Atom("mdhd", std::string(24, '\0')) +
      Atom("hdlr", std::string(8, '\0') + "soun" + std::string(13, '\0')) + minf);
  const std::string trak = Atom("trak", Atom("tkhd", std::string(84, '\0')) + mdia);
  const std::string number = std::to_string(AIndex);
  std::string items = Item("\xA9nam", "Title " + number) + Item("\xA9" "ART", "Artist " + number) +
      Item("\xA9" "alb", "Album") + Item("aART", "Album Artist") + Item("\xA9" "day", "2001") +
      Item("\xA9gen", "Rock") + Item("\xA9wrt", "Composer") + Item("\xA9too", "Lavf59") +
      Item("trkn", std::string("\0\0\0\3\0\x0C\0\0", 8), 0) + Item("disk", std::string("\0\0\0\1\0\2", 6), 0);
  if (AIndex % 4 == 0)
    items += Item("covr", "\xFF\xD8\xFF\xE0" + std::string(30 * 1024 - 4, '\x5A'), 13);
  const std::string meta = Atom("meta", BE32(0) + Atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0')) +
      Atom("ilst", items));
  return Atom("moov", Atom("mvhd", std::string(100, '\0')) + trak + Atom("udta", meta));
}

std::string MakeFile(int AIndex)
{
  const std::string ftyp = Atom("ftyp", "M4A " + BE32(0x200) + "isomiso2");
  std::string media(16 * 1024, '\0');
  for (size_t i = 0; i < media.size(); ++i)
    media[i] = static_cast<char>(i * 7 + AIndex);
  const std::string mdat = Atom("mdat", media);
  if (AIndex % 2 == 0)
  {
    const std::string moov = Moov(AIndex, 0);
    return ftyp + Moov(AIndex, static_cast<uint32_t>(ftyp.size() + moov.size() + 8)) + mdat;
  }
  return ftyp + mdat + Moov(AIndex, static_cast<uint32_t>(ftyp.size() + 8));
}

// What any reader of these files must do: the top-level headers up to "moov", and "moov" whole.
bool ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool found = false;
  for (;;)
  {
    unsigned char header[8];
    DWORD n = 0;
    if (!ReadFile(h, header, 8, &n, nullptr) || n != 8)
      break;
    const DWORD size = (DWORD(header[0]) << 24) | (DWORD(header[1]) << 16) | (DWORD(header[2]) << 8) | header[3];
    if (size < 8)
      break;
    if (std::memcmp(header + 4, "moov", 4) == 0)
    {
      if (ABuffer.size() < size - 8)
        ABuffer.resize(size - 8);
      found = ReadFile(h, ABuffer.data(), size - 8, &n, nullptr) && n == size - 8;
      break;
    }
    LARGE_INTEGER skip;
    skip.QuadPart = size - 8;
    SetFilePointerEx(h, skip, nullptr, FILE_CURRENT);
  }
  CloseHandle(h);
  return found;
}

// The library's loading of one file: a reader over the file, the whole atom tree, and "moov"
// found in it.
bool LoadTree(TStream* AStream)
{
  auto* tree = New<TMP4Container>();
  TFreeGuard guard(tree);
  tree->Load(AStream);
  TMP4Atom* moov = nullptr;
  return tree->Find(MP4AtomID("moov"), moov);
}
} // namespace

BENCH(MP4Atoms)
{
  const String folder = BenchFolder(L"mp4atoms");
  const std::vector<String> names = WriteBenchFiles(folder, L".m4a", FileCount, [](int i) { return MakeFile(i); });
  int loaded = 0;
  const double lib = TimeMs([&] {
    loaded = 0;
    for (const String& name : names)
    {
      TStream* reader = StreamCreateReader(name);
      TFreeGuard guard(reader);
      loaded += LoadTree(reader);
    }
  });
  int floorRead = 0;
  const double floor = TimeFloor(names, floorRead, ReadFloor);
  ReportRead("MP4 atoms: 2,000 trees vs open+moov+close", lib, floor, loaded, floorRead, FileCount);
  const double opens = TimeReaderOpens(names);
  Report("  of it: the buffered reader's open, first block, close", opens, floor);
  // The parsing alone, the files' bytes already in memory.
  const double parse = TimeMemoryLoads(FileCount, [](int i) { return MakeFile(i); }, [](TMemoryStream* AStream) { LoadTree(AStream); });
  Report("  of it: loading 2,000 trees from memory", parse, floor);

  for (const String& name : names)
    DeleteFileW(name.c_str());
  RemoveDirectoryW(folder.c_str());
}
