// Ogg Vorbis. 2,000 generated Ogg Vorbis files (identification page, a comment page, a setup page,
// 24 audio pages of 4 KB) read by TagsManager()->GetInfo, against the floor of the same files:
// open each, read its three header pages and its last 8 KiB, close it. Then a save
// whose comments outgrow their pages in a 50 MiB file (the rest of the file moves), against a
// plain copy of that file, both when the comment's page count stays and when it grows (the pages
// behind are renumbered then). Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.OggVorbis.h"
#include "JOV.FileFormats.OGG.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;

// The pages of one packet, built by the library's page writer.
std::string Pages(TJOVOggPage* APage, const std::string& APacket, uint32_t& ASequence, uint8_t AFlags, int64_t AGranule)
{
  auto* source = New<TMemoryStream>();
  TFreeGuard sourceGuard(source);
  source->WriteBuffer(APacket.data(), static_cast<int64_t>(APacket.size()));
  source->SetPosition(0);
  std::string out;
  bool continued = false;
  APage->Header().SerialNumber = 4711;
  APage->Header().GranulePosition = AGranule;
  // Sequence numbers without gaps, as an encoder writes them.
  while (APage->Construct(source, ASequence, continued, true))
  {
    ++ASequence;
    APage->Header().HeaderType |= AFlags;
    TMemoryStream* built = APage->Build();
    out.append(static_cast<const char*>(built->Memory()), static_cast<size_t>(built->Size()));
    built->Free();
    continued = true;
  }
  return out;
}

std::string LE32(uint32_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8), static_cast<char>(AValue >> 16),
      static_cast<char>(AValue >> 24)};
}

// A Vorbis stream with the given audio size (4 KB packets, one per page).
std::string MakeFile(int AIndex, int64_t AAudioBytes)
{
  auto* page = New<TJOVOggPage>();
  TFreeGuard pageGuard(page);
  uint32_t sequence = 0;
  std::string id = std::string("\x01vorbis", 7) + LE32(0) + "\x02" + LE32(44100) + LE32(0) + LE32(128000) + LE32(0) +
      "\xB8\x01";
  std::string file = Pages(page, id, sequence, OggPageFirst, 0);
  const char* names[] = {"TITLE", "ARTIST", "ALBUM", "DATE", "GENRE", "TRACKNUMBER", "COMMENT", "COMPOSER"};
  std::string comment = std::string("\x03vorbis", 7) + LE32(12) + "bench vendor" + LE32(8);
  for (const char* name : names)
  {
    const std::string field = std::string(name) + "=Value of file " + std::to_string(AIndex);
    comment += LE32(static_cast<uint32_t>(field.size())) + field;
  }
  comment += "\x01";
  // The comment and the setup header are two packets, each on pages of its own.
  const std::string setup = std::string("\x05vorbis", 7) + std::string(3000, '\x42');
  file += Pages(page, comment, sequence, 0, 0);
  file += Pages(page, setup, sequence, 0, 0);
  const std::string audio(4096, '\x5A');
  const int64_t count = AAudioBytes / 4096;
  for (int64_t i = 0; i < count; ++i)
    file += Pages(page, audio, sequence, i + 1 == count ? OggPageLast : 0, (i + 1) * 1024);
  return file;
}

// What any reader of these files must do: the three header pages and the end of the file.
void ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  ABuffer.resize(65536);
  DWORD n = 0;
  for (int i = 0; i < 3; ++i)
  {
    uint8_t header[27 + 255];
    ReadFile(h, header, 27, &n, nullptr);
    ReadFile(h, header + 27, header[26], &n, nullptr);
    DWORD size = 0;
    for (int s = 0; s < header[26]; ++s)
      size += header[27 + s];
    ReadFile(h, ABuffer.data(), size, &n, nullptr);
  }
  LARGE_INTEGER at;
  at.QuadPart = -8192;
  SetFilePointerEx(h, at, nullptr, FILE_END);
  ReadFile(h, ABuffer.data(), 8192, &n, nullptr);
  CloseHandle(h);
}
} // namespace

BENCH(OggRead)
{
  const String folder = BenchFolder(L"ogg");
  const std::vector<String> names = WriteBenchFiles(folder, L".ogg", FileCount, [](int i) { return MakeFile(i, 24 * 4096); });

  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded,
      [](TWUZTag* tag) { return tag->StreamInfo().SampleRate == 44100 && !tag->Title().empty(); }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  if (loaded != FileCount)
    std::printf("Ogg read: only %d of %d files read\n", loaded, FileCount);
  Report("Ogg read: 2,000 files by GetInfo vs open+headers+end+close", lib, floor);
  ReportGetInfoPeers(names, lib);
  for (const String& name : names)
    DeleteFileW(name.c_str());

  // A save that outgrows the comment's pages moves the 50 MiB behind them.
  const String big = folder + L"big.ogg";
  const String copy = folder + L"copy.ogg";
  auto saveComment = [&](int32_t ALength) {
    TWUZTagsContainer* container = nullptr;
    if (!TagsManager()->Find(big, container, nullptr))
      return;
    TFreeGuard guard(container);
    container->GetTagItem(0)->SetComment(String(ALength, L'c'));
    container->Save();
  };
  // The first such save adds a page, so every page behind it is renumbered too: best of three,
  // each on a fresh file.
  double renumbered = 1e300;
  for (int i = 0; i < 3; ++i)
  {
    WriteAll(big, MakeFile(0, 50 * 1024 * 1024));
    renumbered = std::min(renumbered, TimeMs([&] { saveComment(70000); }, 1));
  }
  // Later ones keep the page count.
  int32_t round = 0;
  const double save = TimeMs([&] { saveComment(70000 + 1000 * ++round); });
  const double plain = TimeMs([&] { CopyPlain(big, copy); });
  Report("Ogg save: comments outgrow their pages in 50 MiB vs copying the file", save, plain);
  Report("Ogg save: the same, a page added and every page behind renumbered", renumbered, plain);
  DeleteFileW(big.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
