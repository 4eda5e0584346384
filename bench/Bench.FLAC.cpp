// FLAC. Reading: 2,000 generated FLAC files (STREAMINFO, a seek table, a comment block of 14
// fields, a quarter of them with a 30 KB picture, 4 KiB of padding, 16 KiB of frames) read by
// TagsManager()->GetInfo, against the floor of the same files: open each, read its metadata
// blocks, close it. Saving: a comment and picture change that outgrows the padding of a 50 MiB
// file, so every audio byte moves, against a plain copy of the file. Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.FLAC.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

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

std::string Block(uint8_t AType, const std::string& ABody, bool ALast = false)
{
  const size_t size = ABody.size();
  return std::string{static_cast<char>(AType | (ALast ? 0x80 : 0)), static_cast<char>(size >> 16),
             static_cast<char>(size >> 8), static_cast<char>(size)} +
         ABody;
}

std::string StreamInfo()
{
  // 44,100 Hz, 2 channels, 16 bits, 441,000 samples.
  return std::string(10, '\x10') + std::string("\x0A\xC4\x42\xF0\x00\x06\xBA\xA8", 8) + std::string(16, '\x5A');
}

std::string Comments(int AIndex)
{
  const char* names[14] = {"TITLE", "ARTIST", "ARTIST", "ALBUM", "ALBUMARTIST", "DATE", "TRACKNUMBER", "TRACKTOTAL",
      "DISCNUMBER", "GENRE", "COMMENT", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "ENCODER"};
  std::string fields;
  for (const char* name : names)
  {
    const std::string field = std::string(name) + "=Value of " + std::to_string(AIndex);
    fields += LE32(static_cast<uint32_t>(field.size())) + field;
  }
  const std::string vendor = "reference libFLAC 1.4.2 20221022";
  return LE32(static_cast<uint32_t>(vendor.size())) + vendor + LE32(14) + fields;
}

std::string PictureBody(size_t ASize)
{
  std::string body = std::string("\0\0\0\x03\0\0\0\x0Aimage/jpeg", 18) + std::string(20, '\0');
  const std::string data = "\xFF\xD8\xFF\xE0" + std::string(ASize - 4, '\x5A');
  body += std::string{static_cast<char>(data.size() >> 24), static_cast<char>(data.size() >> 16),
      static_cast<char>(data.size() >> 8), static_cast<char>(data.size())};
  return body + data;
}

std::string MakeFile(int AIndex, size_t AAudioSize)
{
  std::string file = "fLaC" + Block(0, StreamInfo()) + Block(3, std::string(18 * 10, '\x01')) + Block(4, Comments(AIndex));
  if (AIndex % 4 == 0)
    file += Block(6, PictureBody(30 * 1024));
  file += Block(1, std::string(4096, '\0'), true);
  std::string audio(AAudioSize, '\0');
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] = static_cast<char>(i * 7 + AIndex);
  return file + audio;
}

// What any reader of these files must do: "fLaC" and every metadata block's header and body.
bool ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD n = 0;
  char marker[4];
  bool ok = ReadFile(h, marker, 4, &n, nullptr) && n == 4;
  for (bool last = false; ok && !last;)
  {
    uint8_t header[4];
    ok = ReadFile(h, header, 4, &n, nullptr) && n == 4;
    const DWORD size = (header[1] << 16) | (header[2] << 8) | header[3];
    last = (header[0] & 0x80) != 0;
    if (ABuffer.size() < size)
      ABuffer.resize(size);
    ok = ok && ReadFile(h, ABuffer.data(), size, &n, nullptr) && n == size;
  }
  CloseHandle(h);
  return ok;
}

} // namespace

BENCH(FLAC)
{
  const String folder = BenchFolder(L"flac");
  const std::vector<String> names = WriteBenchFiles(folder, L".flac", FileCount, [](int i) { return MakeFile(i, 16 * 1024); });

  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded, [](TWUZTag* tag) { return tag->StreamInfo().SampleRate == 44100 && !tag->Title().empty(); }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  ReportRead("FLAC read: 2,000 files by GetInfo vs open+blocks+close", lib, floor, loaded, floorRead, FileCount);
  ReportGetInfoPeers(names, lib);
  // Where the time goes: the reading alone (the files' bytes already in memory) and the buffered
  // reader alone (made and freed per file, as every load does).
  const double parse = TimeMemoryLoads(FileCount, [](int i) { return MakeFile(i, 16 * 1024); },
      [](TMemoryStream* AStream) { New<TWUZTagsContainerFLAC>(AStream, nullptr)->Free(); });
  const double readers = TimeReaderOpens(names);
  Report("  of it: reading 2,000 files from memory", parse, floor);
  Report("  of it: the buffered reader's open, first block, close", readers, floor);
  for (const String& name : names)
    DeleteFileW(name.c_str());

  // Saving into a 50 MiB file: each run sets a picture larger than the padding and the last one.
  const String big = folder + L"big.flac";
  const String copy = folder + L"copy.flac";
  WriteAll(big, MakeFile(1, 50 * 1024 * 1024));
  auto* flac = New<TWUZTagsContainerFLAC>(big, nullptr);
  int run = 0;
  const double save = TimeMs([&] {
    ++run;
    TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
    {
      TMemoryStream* data = art->LockData();
      const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(run * 16 * 1024, '\x33');
      data->WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
      art->UnlockData();
    }
    flac->Tag()->SetAlbumArt(art.Get());
    flac->Tag()->SetTitle(L"Saved " + IntToStr(run));
    flac->Save();
  });
  const bool saved = flac->Loaded() && flac->AudioStart() > 4096 + 16 * 1024;
  flac->Free();
  const double plain = TimeMs([&] { CopyPlain(big, copy); });
  if (!saved)
    std::printf("FLAC save: the file was not saved\n");
  Report("FLAC save: 50 MiB past the padding vs plain copy", save, plain);

  DeleteFileW(big.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
