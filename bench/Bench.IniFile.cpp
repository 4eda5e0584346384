// The settings file: loading a large UTF-16 settings file and reading every key in file order,
// against memcpy of the same bytes, loading the same text with vyLoadString and splitting it into
// lines, and the floor of a model whose lines own their text: new memory of the lines' size.
#include "BenchCommon.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr int32_t SectionCount = 10000;
constexpr int32_t KeyCount = 40;

String SectionName(int32_t AIndex)
{
  return L"Section.Options" + IntToStr(AIndex);
}

String KeyName(int32_t AIndex)
{
  return L"OptionKey" + IntToStr(AIndex);
}
} // namespace

BENCH(IniFileLoadAndRead)
{
  // About 20 MB: 10,000 sections of 40 keys with values of varied length.
  String text;
  text.reserve(10 * 1024 * 1024 + 1024);
  std::vector<String> keys;
  for (int32_t k = 0; k < KeyCount; ++k)
    keys.push_back(KeyName(k));
  for (int32_t s = 0; s < SectionCount; ++s)
  {
    text += L"[" + SectionName(s) + L"]\r\n";
    for (int32_t k = 0; k < KeyCount; ++k)
      text += keys[k] + L"=" + IntToStr(s * 7919 + k * 104729) + L",value text " + IntToStr(k) + L"\r\n";
    text += L"\r\n";
  }
  const double megabytes = double(text.size() * 2 + 2) / (1024 * 1024);
  const String name = vyTempFileName(L"qvi");
  vySaveString(name, text, nullptr, true);
  String().swap(text);

  std::vector<String> sections;
  for (int32_t s = 0; s < SectionCount; ++s)
    sections.push_back(SectionName(s));

  size_t libValues = 0;
  double lib = TimeMs([&] {
    TVYRIniFile* ini = New<TVYRIniFile>(name, false);
    size_t length = 0;
    for (const String& section : sections)
      for (const String& key : keys)
        length += ini->ReadString(section, key, String()).size();
    libValues = length;
    ini->Free();
  });

  size_t stdLines = 0;
  double std = TimeMs([&] {
    const String loaded = vyLoadString(name, nullptr);
    std::vector<String> lines;
    size_t start = 0;
    for (size_t pos; (pos = loaded.find(L"\r\n", start)) != String::npos; start = pos + 2)
      lines.emplace_back(loaded, start, pos - start);
    stdLines = lines.size();
  });

  // The parts: the load alone (into a new model, freed untimed), the reads alone, the bytes copied.
  TVYRIniFile* ini = nullptr;
  double loading = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    if (ini)
      ini->Free();
    loading = std::min(loading, TimeMs([&] { ini = New<TVYRIniFile>(name, false); }, 1));
  }
  double reading = TimeMs([&] {
    size_t length = 0;
    for (const String& section : sections)
      for (const String& key : keys)
        length += ini->ReadString(section, key, String()).size();
    KeepAlive(length);
  });
  // The memory of the lines: the item of each (its block slot) and its string's heap block.
  size_t lineBytes = 0;
  for (int32_t s = 0; s < ini->GetSectionCount(); ++s)
  {
    TVYRIniFileSection* section = ini->GetSectionObj(s);
    for (int32_t i = 0; i < section->Count(); ++i)
      lineBytes += sizeof(TVYRStringListItem) + (section->GetString(i).size() * sizeof(Char) + 2 + 16 + 15) / 16 * 16;
  }
  ini->Free();
  std::string bytes;
  {
    HANDLE f = CreateFileW(vyLongPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(f, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD n = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(f);
  }
  std::string copy(bytes.size(), '\0');
  double copying = TimeMs([&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); });
  double touching = TouchNewMemory(lineBytes);

  Report("INI file: load 20 MB + read all keys vs load+split", lib, std);
  Report("INI file: load 20 MB + read all keys vs memcpy", lib, copying);
  ReportRate("  TVYRIniFile: load, read every key, free", lib, megabytes);
  ReportRate("  TVYRIniFile: load", loading, megabytes);
  ReportRate("  TVYRIniFile: read every key", reading, megabytes);
  ReportRate("  vyLoadString + split", std, megabytes);
  ReportRate("  memcpy", copying, megabytes);
  std::printf("  the lines take %.0f MB\n", double(lineBytes) / (1024 * 1024));
  ReportRate("  new memory of the lines' size, touched (floor)", touching, megabytes);
  KeepAlive(libValues);
  KeepAlive(stdLines);
  DeleteFileW(vyLongPath(name).c_str());
}
