// WAVE and AIFF. Reading: 1,000 generated WAVE files (a "LIST"/"INFO" chunk of eight texts
// before the samples, half of them with a 4 KiB "ID3 " chunk behind) and 1,000 AIFF files (an
// "ID3 " chunk behind the samples), 16 KiB of samples each, read by TagsManager()->GetInfo,
// against the floor of the same files: open each, walk its chunk headers, read the format and
// tag chunks, close it. Saving: a WAVE file whose old tag chunks stand before 50 MiB of samples,
// so every sample moves down, against a plain copy of the file. Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.WAV.h"
#include "WUZ.Tags.ID3v2.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;

std::string LE32(uint32_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8), static_cast<char>(AValue >> 16),
      static_cast<char>(AValue >> 24)};
}

std::string BE32(uint32_t AValue)
{
  return {static_cast<char>(AValue >> 24), static_cast<char>(AValue >> 16), static_cast<char>(AValue >> 8),
      static_cast<char>(AValue)};
}

std::string Chunk(const std::string& AID, const std::string& ABody, bool ABigEndian = false)
{
  const uint32_t size = static_cast<uint32_t>(ABody.size());
  return AID + (ABigEndian ? BE32(size) : LE32(size)) + ABody + (size % 2 ? std::string(1, '\0') : std::string());
}

std::string Samples(size_t ASize, int AIndex)
{
  std::string audio(ASize, '\0');
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] = static_cast<char>(i * 7 + AIndex);
  return audio;
}

// An ID3v2 tag of 4 KiB as the library writes it.
std::string Id3(int AIndex)
{
  auto* tag = New<TWUZTagID3v2>();
  tag->SetTitle(L"Title " + IntToStr(AIndex));
  tag->SetArtist(L"Artist");
  tag->SetAlbum(L"Album");
  tag->SetTrack(L"3/12");
  auto* out = New<TMemoryStream>();
  tag->Build(out, 0, true);
  std::string bytes(static_cast<const char*>(out->Memory()), static_cast<size_t>(out->Size()));
  out->Free();
  tag->Free();
  return bytes;
}

std::string Info(int AIndex)
{
  std::string subs;
  for (const char* id : {"INAM", "IPRD", "IART", "ICMT", "ICRD", "ICOP", "IGNR", "ITRK"})
    subs += Chunk(id, std::string("Value ") + std::to_string(AIndex) + '\0');
  return Chunk("LIST", "INFO" + subs);
}

std::string MakeWave(int AIndex, size_t AAudioSize)
{
  const std::string fmt = Chunk("fmt ", std::string("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 16));
  std::string content = fmt + Info(AIndex) + Chunk("data", Samples(AAudioSize, AIndex));
  if (AIndex % 2 == 0)
    content += Chunk("ID3 ", Id3(AIndex));
  return "RIFF" + LE32(static_cast<uint32_t>(content.size() + 4)) + "WAVE" + content;
}

std::string MakeAIFF(int AIndex)
{
  // 2 channels, 4,096 frames, 16 bits, 44,100 Hz.
  const std::string comm = Chunk("COMM", std::string("\x00\x02\x00\x00\x10\x00\x00\x10\x40\x0E\xAC\x44\0\0\0\0\0\0", 18), true);
  const std::string content = comm + Chunk("SSND", std::string(8, '\0') + Samples(16 * 1024, AIndex), true) +
                              Chunk("ID3 ", Id3(AIndex), true);
  return "FORM" + BE32(static_cast<uint32_t>(content.size() + 4)) + "AIFF" + content;
}

std::string MakeFile(int AIndex)
{
  return AIndex % 2 == 0 ? MakeWave(AIndex / 2, 16 * 1024) : MakeAIFF(AIndex);
}

// What any reader of these files must do: the header, every chunk header, and the content of the
// format chunk and of the tag chunks.
bool ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD n = 0;
  char header[12];
  bool ok = ReadFile(h, header, 12, &n, nullptr) && n == 12;
  const bool big = std::memcmp(header, "FORM", 4) == 0;
  int read = 0;
  while (ok)
  {
    uint8_t chunk[8];
    if (!ReadFile(h, chunk, 8, &n, nullptr) || n != 8)
      break;
    const DWORD size = big ? (DWORD(chunk[4]) << 24) | (chunk[5] << 16) | (chunk[6] << 8) | chunk[7]
                           : chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) | (DWORD(chunk[7]) << 24);
    const DWORD padded = size + (size & 1);
    if (std::memcmp(chunk, "fmt ", 4) == 0 || std::memcmp(chunk, "COMM", 4) == 0 || std::memcmp(chunk, "LIST", 4) == 0 ||
        std::memcmp(chunk, "ID3 ", 4) == 0)
    {
      if (ABuffer.size() < padded)
        ABuffer.resize(padded);
      ok = ReadFile(h, ABuffer.data(), padded, &n, nullptr) && n == padded;
      ++read;
    }
    else
      ok = SetFilePointer(h, LONG(padded), nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER;
  }
  CloseHandle(h);
  return ok && read >= 2;
}
} // namespace

BENCH(Wave)
{
  const String folder = BenchFolder(L"wave");
  std::vector<String> names;
  for (int i = 0; i < FileCount; ++i)
  {
    names.push_back(folder + L"track" + IntToStr(i) + (i % 2 == 0 ? L".wav" : L".aiff"));
    WriteAll(names.back(), MakeFile(i));
  }

  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded, [](TWUZTag* tag) { return tag->StreamInfo().SampleRate == 44100 && !tag->Title().empty(); }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  ReportRead("WAVE+AIFF read: 2,000 files by GetInfo vs open+chunks+close", lib, floor, loaded, floorRead, FileCount);
  ReportGetInfoPeers(names, lib);
  for (const String& name : names)
    DeleteFileW(name.c_str());

  // Saving a 50 MiB file whose "LIST" and "ID3 " chunks stand before the samples: the file is
  // made again before each save, so every run moves all of it.
  const String big = folder + L"big.wav";
  const String copy = folder + L"copy.wav";
  const std::string samples = Samples(50 * 1024 * 1024, 1);
  const std::string fmt = Chunk("fmt ", std::string("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 16));
  const std::string content = fmt + Info(1) + Chunk("ID3 ", Id3(1)) + Chunk("data", samples);
  const std::string original = "RIFF" + LE32(static_cast<uint32_t>(content.size() + 4)) + "WAVE" + content;
  double save = 1e300;
  bool saved = true;
  for (int run = 0; run < 3; ++run)
  {
    WriteAll(big, original);
    auto* wave = New<TWUZTagsContainerWave>(big, nullptr);
    wave->Tag()->SetTitle(L"Saved " + IntToStr(run));
    save = std::min(save, TimeMs([&] { wave->Save(); }, 1));
    saved = saved && wave->Loaded() && wave->FileSize() < int64_t(original.size()) + 8192;
    wave->Free();
  }
  const double plain = TimeMs([&] { CopyPlain(big, copy); });
  if (!saved)
    std::printf("Wave save: the file was not saved\n");
  Report("WAVE save: 50 MiB moved past old tag chunks vs plain copy", save, plain);

  DeleteFileW(big.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
