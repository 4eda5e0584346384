// WMA. Reading: 2,000 generated WMA files (File and Stream Properties, a content description, 14
// extended attributes, a quarter of them with a 30 KB picture, a Header Extension with padding,
// 16 KiB of data packets) read by TagsManager()->GetInfo, against the floor of the same files:
// open each, read its Header Object, close it. Saving: a change that grows the header of a
// 50 MiB file, so every data byte moves, against a plain copy of the file. Warm cache.
#include "BenchTagFiles.h"
#include "WUZ.FileFormats.WMA.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <vector>

namespace
{
constexpr int FileCount = 2000;

std::string LE16(uint16_t AValue)
{
  return {static_cast<char>(AValue), static_cast<char>(AValue >> 8)};
}

std::string LE32(uint32_t AValue)
{
  return LE16(static_cast<uint16_t>(AValue)) + LE16(static_cast<uint16_t>(AValue >> 16));
}

std::string LE64(uint64_t AValue)
{
  return LE32(static_cast<uint32_t>(AValue)) + LE32(static_cast<uint32_t>(AValue >> 32));
}

// A GUID "75B22630-668E-11CF-A6D9-00AA0062CE6C" in the file's byte order.
std::string Guid(const char* AText)
{
  auto hex = [&](int AAt) { return static_cast<char>(std::stoi(std::string(AText + AAt, 2), nullptr, 16)); };
  std::string result;
  for (int at : {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34})
    result += hex(at);
  return result;
}

std::string Wide(const std::string& AText)
{
  std::string result;
  for (char c : AText)
    result += {c, '\0'};
  return result + std::string(2, '\0');
}

std::string Object(const char* AID, const std::string& ABody)
{
  return Guid(AID) + LE64(24 + ABody.size()) + ABody;
}

std::string MakeFile(int AIndex, size_t ADataSize)
{
  std::vector<std::string> objects;
  objects.push_back(Object("8CABDCA1-A947-11CF-8EE4-00C00C205365", std::string(16, 'f') + LE64(0) + LE64(0) + LE64(1) +
      LE64(600'000'000) + LE64(600'000'000) + LE64(3000) + LE32(2) + LE32(2973) + LE32(2973) + LE32(128000)));
  objects.push_back(Object("B7DC0791-A9B7-11CF-8EE6-00C00C205365", std::string(32, 's') + LE64(0) + LE32(28) + LE32(0) +
      LE16(1) + LE32(0) + LE16(0x161) + LE16(2) + LE32(44100) + LE32(16000) + LE16(2973) + LE16(16) + LE16(10) +
      std::string(10, '\0')));
  const std::string number = std::to_string(AIndex);
  const std::string texts[5] = {"Title " + number, "Artist " + number, "Copyright", "Comment " + number, ""};
  std::string lengths, strings;
  for (const std::string& text : texts)
  {
    lengths += LE16(static_cast<uint16_t>(text.empty() ? 0 : text.size() * 2 + 2));
    if (!text.empty())
      strings += Wide(text);
  }
  objects.push_back(Object("75B22633-668E-11CF-A6D9-00AA0062CE6C", lengths + strings));
  const char* names[13] = {"WM/AlbumTitle", "WM/AlbumArtist", "WM/Genre", "WM/TrackNumber", "WM/Year", "WM/Composer",
      "WM/Publisher", "WM/PartOfSet", "replaygain_track_gain", "replaygain_track_peak", "WM/EncodingSettings",
      "WMFSDKVersion", "WM/MediaPrimaryClassID"};
  std::string descriptors;
  for (const char* name : names)
  {
    const std::string value = Wide(std::string("Value of ") + number);
    descriptors += LE16(static_cast<uint16_t>(Wide(name).size())) + Wide(name) + LE16(0) +
        LE16(static_cast<uint16_t>(value.size())) + value;
  }
  descriptors += LE16(static_cast<uint16_t>(Wide("WM/SharedUserRating").size())) + Wide("WM/SharedUserRating") + LE16(3) +
      LE16(4) + LE32(75);
  int count = 14;
  if (AIndex % 4 == 0)
  {
    const std::string data = "\xFF\xD8\xFF\xE0" + std::string(30 * 1024 - 4, '\x5A');
    const std::string value = std::string(1, '\3') + LE32(static_cast<uint32_t>(data.size())) + Wide("image/jpeg") + Wide("") + data;
    descriptors += LE16(static_cast<uint16_t>(Wide("WM/Picture").size())) + Wide("WM/Picture") + LE16(1) +
        LE16(static_cast<uint16_t>(value.size())) + value;
    ++count;
  }
  objects.push_back(Object("D2D0A440-E307-11D2-97F0-00A0C95EA850", LE16(static_cast<uint16_t>(count)) + descriptors));
  const std::string padding = Object("1806D474-CADF-4509-A4BA-9AABCB96AAE8", std::string(4096, '\0'));
  objects.push_back(Object("5FBF03B5-A92E-11CF-8EE3-00C00C205365", Guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365") + LE16(6) +
      LE32(static_cast<uint32_t>(padding.size())) + padding));
  std::string header;
  for (const std::string& object : objects)
    header += object;
  std::string data(ADataSize, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + AIndex);
  return Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C") + LE64(30 + header.size()) + LE32(static_cast<uint32_t>(objects.size())) +
      std::string("\1\2", 2) + header + Object("75B22636-668E-11CF-A6D9-00AA0062CE6C", std::string(26, '\0') + data);
}

// What any reader of these files must do: the Header Object's preamble and the rest of it.
bool ReadFloor(const String& AName, std::vector<char>& ABuffer)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD n = 0;
  char preamble[30];
  bool ok = ReadFile(h, preamble, 30, &n, nullptr) && n == 30;
  uint64_t size = 0;
  std::memcpy(&size, preamble + 16, 8);
  ok = ok && size > 30 && size < (1u << 30);
  if (ok)
  {
    const DWORD rest = static_cast<DWORD>(size - 30);
    if (ABuffer.size() < rest)
      ABuffer.resize(rest);
    ok = ReadFile(h, ABuffer.data(), rest, &n, nullptr) && n == rest;
  }
  CloseHandle(h);
  return ok;
}
} // namespace

BENCH(WMA)
{
  const String folder = BenchFolder(L"wma");
  const std::vector<String> names = WriteBenchFiles(folder, L".wma", FileCount, [](int i) { return MakeFile(i, 16 * 1024); });
  int loaded = 0;
  int floorRead = 0;
  const TGetInfoBesideFloor times = TimeGetInfoBesideFloor(names, loaded, [](TWUZTag* tag) {
    return tag->StreamInfo().SampleRate == 44100 && !tag->Title().empty() && tag->Rating() == 4;
  }, floorRead, ReadFloor);
  const double lib = times.Lib, floor = times.Floor;
  ReportRead("WMA read: 2,000 files by GetInfo vs open+header+close", lib, floor, loaded, floorRead, FileCount);
  ReportGetInfoPeers(names, lib);
  // Where the time goes: the reading alone (the files' bytes already in memory) and the buffered
  // reader alone.
  const double parse = TimeMemoryLoads(FileCount, [](int i) { return MakeFile(i, 16 * 1024); },
      [](TMemoryStream* AStream) { New<TWUZTagsContainerWMA>(AStream, nullptr)->Free(); });
  const double readers = TimeReaderOpens(names);
  Report("  of it: reading 2,000 files from memory", parse, floor);
  Report("  of it: the buffered reader's open, first block, close", readers, floor);
  for (const String& name : names)
    DeleteFileW(name.c_str());

  // Saving into a 50 MiB file: each run writes a longer lyrics text, so the header grows and
  // every data byte moves.
  const String big = folder + L"big.wma";
  const String copy = folder + L"copy.wma";
  WriteAll(big, MakeFile(1, 50 * 1024 * 1024));
  auto* wma = New<TWUZTagsContainerWMA>(big, nullptr);
  int run = 0;
  int64_t before = wma->FileSize();
  bool grew = true;
  const double save = TimeMs([&] {
    ++run;
    wma->Tag()->SetLyrics(String(run * 4096, L'l'));
    wma->Save();
    grew = grew && wma->FileSize() > before;
    before = wma->FileSize();
  });
  const bool saved = wma->Loaded() && grew;
  wma->Free();
  const double plain = TimeMs([&] { CopyPlain(big, copy); });
  if (!saved)
    std::printf("WMA save: the header did not grow\n");
  Report("WMA save: header grows in 50 MiB vs plain copy", save, plain);

  DeleteFileW(big.c_str());
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}
