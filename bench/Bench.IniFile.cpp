// The settings file: loading a large UTF-16 settings file and reading every key in file order,
// against loading the same text with vyLoadString and splitting it into lines.
#include "BenchCommon.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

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
  Report("INI file: load 20 MB + read all keys vs load+split", lib, std);
  ReportRate("  TVYRIniFile", lib, megabytes);
  ReportRate("  vyLoadString + split", std, megabytes);
  KeepAlive(libValues);
  KeepAlive(stdLines);
  DeleteFileW(vyLongPath(name).c_str());
}
