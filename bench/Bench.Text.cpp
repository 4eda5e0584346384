// Text at memory speed: UTF-8 decoding and loading large text files into a string list, each
// against memcpy of the same bytes in the same run (the physical limit), the system's decoder
// (MultiByteToWideChar) and the floor that every string list pays whatever its decoder: making one
// string per line.
#include "BenchCommon.h"
#include "System.Encoding.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <random>
#include <string>

namespace
{
constexpr size_t TextBytes = 50 * 1024 * 1024;

double Megabytes(size_t ABytes)
{
  return double(ABytes) / (1024 * 1024);
}

String WriteTempFile(const std::string& ABytes)
{
  const String name = vyTempFileName(L"qvt");
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, ABytes.data(), static_cast<DWORD>(ABytes.size()), &written, nullptr);
  CloseHandle(h);
  return name;
}

// Lines of file names as a player meets them, with a byte-order mark. With ACyrillic about a
// third of the characters lie outside ASCII (two bytes each in UTF-8); otherwise two letters a
// line do.
std::string MakeText(bool ACyrillic)
{
  std::string text = "\xEF\xBB\xBF";
  text.reserve(TextBytes + 256);
  std::mt19937 random(2);
  // "Исполнитель", "Диск", "Песня"
  const std::string artist = "\xD0\x98\xD1\x81\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD\xD0\xB8\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C";
  const std::string disc = "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA";
  const std::string song = "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F";
  for (int32_t i = 0; text.size() < TextBytes; ++i)
  {
    if (ACyrillic)
      text += "C:\\Music\\" + artist + " " + std::to_string(random() % 900) + "\\Album " + std::to_string(random() % 40) +
          " " + disc + "\\" + std::to_string(i % 20 + 1) + " - " + song + " " + std::to_string(i) + ".mp3\r\n";
    else
      text += "C:\\Music\\Art\xC3\xADst " + std::to_string(random() % 900) + "\\Album " + std::to_string(random() % 40) +
          "\\" + std::to_string(i % 20 + 1) + " - Tr\xC3\xA4" "ck " + std::to_string(i) + ".mp3\r\n";
  }
  return text;
}

// Reads, decodes and splits a file the way the list loads it, without making the items: the part
// of a load that is the library's own work.
class TLineCounter : public TVYRStringList
{
public:
  static size_t CountLines(const String& AFileName)
  {
    TStream* stream = nullptr;
    if (!StreamCreateReader(AFileName, stream))
      return 0;
    TFreeGuard<TStream> freeStream(stream);
    size_t lines = 0;
    TEncoding* detected = nullptr;
    ReadTextBlocks(stream, nullptr, detected,
        [&](const Char* ABuffer, int32_t ALength) { ForEachLine(ABuffer, ALength, [&](int32_t, int32_t) { ++lines; }); },
        [&] { lines = 0; });
    return lines;
  }
};

// The share of characters (UTF-16 units) outside ASCII.
double NonAsciiShare(const std::wstring& AText)
{
  const size_t outside = static_cast<size_t>(std::count_if(AText.begin(), AText.end(), [](wchar_t c) { return c >= 0x80; }));
  return AText.empty() ? 0 : double(outside) / double(AText.size());
}

void LoadText(const char* ATitle, const std::string& AText)
{
  const double megabytes = Megabytes(AText.size());
  const String name = WriteTempFile(AText);

  // Into a new list each run (freeing the one before is not timed): every string takes memory
  // that the process has not touched yet.
  TVYRStringList* list = nullptr;
  int32_t libLines = 0;
  double fresh = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    if (list)
      list->Free();
    list = New<TVYRStringList>();
    fresh = std::min(fresh, TimeMs([&] { list->LoadFromFile(name); }, 1));
    libLines = list->Count();
  }
  // Into the same list again: the strings of the last load are freed first (timed), and the heap
  // may give their memory to the new ones.
  double again = TimeMs([&] { list->LoadFromFile(name); });

  // The same bytes copied, decoded by the system and by the library, each into a buffer that the
  // runs before have already touched.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(AText.data()) + 3;
  const size_t count = AText.size() - 3;
  std::string copy(AText.size(), '\0');
  double copying = TimeMs([&] { std::memcpy(copy.data(), AText.data(), AText.size()); });
  std::wstring wide(count, L'\0');
  int units = 0;
  double system = TimeMs([&] {
    units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count), wide.data(),
        static_cast<int>(wide.size()));
  });
  wide.resize(static_cast<size_t>(units));
  std::wstring ours(count, L'\0');
  size_t ourUnits = 0;
  double decoding = TimeMs([&] { ourUnits = DecodeUtf8(bytes, count, ours.data(), ours.size(), TUtf8Errors::Replace).Written; });
  ours.resize(ourUnits);

  // The floor of a list whose items own their text: one string per line, made from the decoded
  // text (the lines as the list finds them), into new memory, and in place of the strings of the
  // run before (their freeing timed).
  std::vector<std::pair<int32_t, int32_t>> lines;
  TVYRStringList::ForEachLine(wide.data(), static_cast<int32_t>(wide.size()),
      [&](int32_t AStart, int32_t ALength) { lines.emplace_back(AStart, ALength); });
  auto makeStrings = [&](std::vector<std::wstring>& AMade) {
    AMade.reserve(lines.size());
    for (const auto& l : lines)
      AMade.emplace_back(wide.data() + l.first, static_cast<size_t>(l.second));
  };
  double stringsFresh = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    std::vector<std::wstring> made;
    stringsFresh = std::min(stringsFresh, TimeMs([&] { makeStrings(made); }, 1));
  }
  std::vector<std::wstring> made;
  makeStrings(made);
  double stringsAgain = TimeMs([&] {
    std::vector<std::wstring>().swap(made);
    makeStrings(made);
  });

  size_t counted = 0;
  double splitting = TimeMs([&] { counted = TLineCounter::CountLines(name); });
  // The memory the items take: their block and each string's heap block (the text, its
  // terminator and the heap's header, rounded to 16 bytes).
  size_t itemBytes = lines.size() * sizeof(TVYRStringListItem);
  for (const auto& l : lines)
    itemBytes += (static_cast<size_t>(l.second + 1) * sizeof(Char) + 16 + 15) / 16 * 16;
  double touching = TouchNewMemory(itemBytes);

  std::printf("  %s: %.1f MB, %zu lines, %.0f%% of the characters outside ASCII, %.0f MB of items\n", ATitle, megabytes,
      lines.size(), 100 * NonAsciiShare(wide), Megabytes(itemBytes));
  Report("  LoadFromFile, new list vs memcpy", fresh, copying);
  Report("  LoadFromFile, new list vs strings in new memory", fresh, stringsFresh);
  Report("  LoadFromFile, same list vs memcpy", again, copying);
  Report("  LoadFromFile, same list vs strings again", again, stringsAgain);
  ReportRate("  LoadFromFile into a new list", fresh, megabytes);
  ReportRate("  LoadFromFile into the same list again", again, megabytes);
  ReportRate("  memcpy", copying, megabytes);
  ReportRate("  DecodeUtf8 into one buffer", decoding, megabytes);
  ReportRate("  MultiByteToWideChar into one buffer", system, megabytes);
  ReportRate("  one string per line in new memory (floor)", stringsFresh, megabytes);
  ReportRate("  one string per line again (floor)", stringsAgain, megabytes);
  ReportRate("  new memory of the items' size, touched (floor)", touching, megabytes);
  ReportRate("  read, decode and split, no items", splitting, megabytes);
  Report("  read, decode and split vs memcpy", splitting, copying);
  if (static_cast<size_t>(libLines) != lines.size() || counted != lines.size())
    std::printf("  (line counts differ: %d, %zu and %zu)\n", libLines, counted, lines.size());
  if (ours != wide)
    std::printf("  (DecodeUtf8 and MultiByteToWideChar differ)\n");

  list->Free();
  DeleteFileW(name.c_str());
}
} // namespace

BENCH(Utf8Decoding)
{
  // 50 MB of ASCII (the first text without its two accented letters a line), and the same text
  // back to UTF-8.
  std::string text = MakeText(false).substr(3);
  for (char& c : text)
    if (static_cast<uint8_t>(c) >= 0x80)
      c = 'a';
  const double megabytes = Megabytes(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::string copy(text.size(), '\0');
  double copying = TimeMs([&] { std::memcpy(copy.data(), text.data(), text.size()); });
  std::wstring wide(text.size(), L'\0');
  double lib = TimeMs([&] { DecodeUtf8(bytes, text.size(), wide.data(), wide.size(), TUtf8Errors::Replace); });
  double system = TimeMs([&] {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()));
  });
  Report("UTF-8 decode 50 MB ASCII vs memcpy", lib, copying);
  Report("UTF-8 decode 50 MB ASCII vs MultiByteToWideChar", lib, system);
  ReportRate("  DecodeUtf8", lib, megabytes);
  ReportRate("  MultiByteToWideChar", system, megabytes);
  ReportRate("  memcpy", copying, megabytes);

  std::string back(text.size(), '\0');
  double encoding = TimeMs([&] {
    EncodeUtf8(wide.data(), wide.size(), reinterpret_cast<uint8_t*>(back.data()), back.size());
  });
  double systemEncoding = TimeMs([&] {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), back.data(), static_cast<int>(back.size()),
        nullptr, nullptr);
  });
  Report("UTF-8 encode 50 MB ASCII vs WideCharToMultiByte", encoding, systemEncoding);
  ReportRate("  EncodeUtf8", encoding, megabytes);
  ReportRate("  WideCharToMultiByte", systemEncoding, megabytes);
  if (back != text)
    std::printf("  (the text did not come back)\n");
}

BENCH(StringListLoading)
{
  std::printf("string list: load a UTF-8 file\n");
  LoadText("file names", MakeText(false));
  LoadText("file names in Cyrillic", MakeText(true));
}
