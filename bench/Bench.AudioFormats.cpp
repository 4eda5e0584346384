// Audio base formats. Walking an ISO 9660 image of 20,000 files in 1,000 folders made by
// genisoimage, against the physical limit (open the image, read the same directory sectors in
// the same order, close it); and reading a 99-track CUE sheet, against hand-written code that
// fills equal records (a switch on the command and direct setters).
#include "BenchCommon.h"
#include "JOV.FileFormats.CUE.h"
#include "JOV.FileFormats.ISO.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using TUnixSpawn = LONG(CDECL*)(char* const* AArgv, int AWait);
using TUnixFileName = char*(CDECL*)(LPCWSTR ADosName);

// Runs a shell command on the host (only under Wine, where genisoimage is).
bool RunOnHost(const std::string& ACommand)
{
  // Only Wine's ntdll exports this function, so on Windows the lookup gives null and the caller
  // skips the benchmark.
  auto spawn = reinterpret_cast<TUnixSpawn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp"));
  if (!spawn)
    return false;
  std::string shell = "/bin/sh", flag = "-c", command = ACommand;
  char* argv[] = {shell.data(), flag.data(), command.data(), nullptr};
  // TRUE waits for the shell to end, and its exit code comes back, so 0 means that every step of
  // an && chain succeeded.
  return spawn(argv, TRUE) == 0;
}

std::string UnixName(const String& AName)
{
  auto convert = reinterpret_cast<TUnixFileName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!convert)
    return std::string();
  char* name = convert(AName.c_str());
  std::string r = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return r;
}

uint32_t Get32(const uint8_t* P)
{
  // A copy, not a cast, because the fields sit at unaligned offsets. ISO 9660 stores these numbers
  // in both byte orders, little-endian first, which is the half read here.
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

// The directory extents of the image (depth first, records in order), found by a plain reading
// of the image outside the timing.
void CollectDirectories(HANDLE AFile, uint32_t AExtent, uint32_t ALength, std::vector<std::pair<uint32_t, uint32_t>>& AList)
{
  AList.push_back({AExtent, ALength});
  // Rounded up to whole sectors: 2,048 bytes take one, 2,049 take two.
  const uint32_t sectors = (ALength + 2047) / 2048;
  std::vector<uint8_t> data(static_cast<size_t>(sectors) * 2048);
  LARGE_INTEGER at;
  at.QuadPart = int64_t(AExtent) * 2048;
  SetFilePointerEx(AFile, at, nullptr, FILE_BEGIN);
  DWORD n;
  ReadFile(AFile, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
  for (uint32_t s = 0; s < sectors; ++s)
  {
    const uint8_t* sector = &data[static_cast<size_t>(s) * 2048];
    // A record never crosses a sector boundary, so each sector is walked by itself. 33 bytes are
    // the fixed part in front of a name; with fewer left, no further record can start.
    for (uint32_t pos = 0; 2048 - pos >= 33;)
    {
      const uint8_t* r = sector + pos;
      if (r[0] == 0)
      {
        // A zero length means padding up to the sector's end. Steps of 33 run through it: from
        // 2,000 to 2,033, where 15 bytes are left and the loop ends.
        pos += 33;
        continue;
      }
      pos += r[0];
      // These two entries point back to the directory itself and to its parent, so following them
      // would recurse without end.
      if (r[32] == 1 && r[33] <= 1)
        continue; // "." and ".."
      // The value 2 in the flags byte marks a directory. Its extent starts at byte 2 of the record
      // and its length at byte 10; plain files are passed over.
      if (r[25] & 2)
        CollectDirectories(AFile, Get32(r + 2), Get32(r + 10), AList);
    }
  }
}
} // namespace

BENCH(ISOImageWalk)
{
  const String folder = vyIncludeTrailingPathDelimiter(vyTempPath()) + L"quvo-bench-iso-" + IntToStr(GetCurrentProcessId());
  const String image = folder + L"\\tree.iso";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string unixFolder = UnixName(folder);
  // seq -w pads with zeros, giving DIR0001 to DIR1000 with FILE01 to FILE20 in each, all empty.
  // The && chain stops at the first step that fails.
  const std::string script = "cd '" + unixFolder +
      "' && mkdir tree && cd tree && for d in $(seq -w 1 1000); do mkdir DIR$d; for f in $(seq -w 1 20); do "
      ": > DIR$d/FILE$f.TXT; done; done && cd .. && genisoimage -quiet -o tree.iso tree && rm -rf tree";
  // Outside Wine the empty folder name ends the test first, so the script is never run without a
  // folder to change into.
  if (unixFolder.empty() || !RunOnHost(script) || !vyFileExists(image))
  {
    std::printf("ISO walk: skipped (genisoimage is reached through Wine only)\n");
    RemoveDirectoryW(folder.c_str());
    return;
  }

  int32_t libFiles = 0;
  double lib = TimeMs([&] {
    auto* iso = New<TJOVISOImage>(image);
    libFiles = iso->Root()->GetAbsoluteFilesCount();
    iso->Free();
  }, 5);

  // The peer reads the primary descriptor and then every directory sector, each with its own read.
  std::vector<std::pair<uint32_t, uint32_t>> directories;
  {
    HANDLE h = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    uint8_t pvd[2048];
    LARGE_INTEGER at;
    at.QuadPart = 16 * 2048;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    DWORD n;
    ReadFile(h, pvd, sizeof pvd, &n, nullptr);
    // The root directory's record lies at byte 156 of the descriptor, so its extent is at 156 + 2
    // and its length at 156 + 10.
    CollectDirectories(h, Get32(pvd + 158), Get32(pvd + 166), directories);
    CloseHandle(h);
  }
  size_t peerBytes = 0;
  double peer = TimeMs([&] {
    HANDLE h = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    uint8_t sector[2048];
    DWORD n;
    LARGE_INTEGER at;
    at.QuadPart = 16 * 2048;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ReadFile(h, sector, sizeof sector, &n, nullptr);
    for (const auto& [extent, length] : directories)
      for (uint32_t s = 0; s < (length + 2047) / 2048; ++s)
      {
        at.QuadPart = (int64_t(extent) + s) * 2048;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        ReadFile(h, sector, sizeof sector, &n, nullptr);
        peerBytes += n;
      }
    CloseHandle(h);
  }, 5);
  std::printf("ISO walk: %d files, %zu directories\n", libFiles, directories.size());
  Report("ISO walk: 20,000 files in 1,000 folders vs reads", lib, peer);
  // Items are made when first asked for; making every one of them, for comparison.
  int32_t madeFiles = 0;
  const double all = TimeMs([&] {
    auto* iso = New<TJOVISOImage>(image);
    for (int32_t i = 0; i < iso->Root()->GetAbsoluteFilesCount(); ++i)
      madeFiles += iso->Root()->GetAbsoluteFiles(i)->Size == 0 ? 1 : 0;
    iso->Free();
  }, 5);
  Report("  the same walk, every item made", all, peer);
  KeepAlive(madeFiles);
  KeepAlive(peerBytes);
  DeleteFileW(image.c_str());
  RemoveDirectoryW(folder.c_str());
}

namespace
{
String CueSheetText()
{
  String text = L"REM GENRE \"Progressive Rock\"\r\nREM DATE 1999\r\nPERFORMER \"The Band\"\r\nTITLE \"The Album\"\r\n"
                L"FILE \"CDImage.flac\" WAVE\r\n";
  for (int32_t t = 1; t <= 99; ++t)
  {
    const String n = t < 10 ? L"0" + IntToStr(t) : IntToStr(t);
    text += L"  TRACK " + n + L" AUDIO\r\n    TITLE \"Track number " + n + L"\"\r\n    PERFORMER \"Guest " + n + L"\"\r\n"
        L"    INDEX 01 " + IntToStr(t / 2) + L":" + n + L":00\r\n";
  }
  return text;
}

// Hand-written reading of the same sheet into equal records.
void ReadByHand(TJOVCueSheet* ASheet, const String& AText)
{
  ASheet->Clear();
  TJOVFileInfo* album = ASheet->AlbumInfo();
  // Commands write to current: the album until the first TRACK line, then the newest track.
  TJOVFileInfo* current = album;
  const Char* p = AText.data();
  const Char* const end = p + AText.size();
  // Gives a command's value: the text between quotes, or else the first word. "CDImage.flac" WAVE
  // gives CDImage.flac and 01 AUDIO gives 01; an unclosed quote runs to the end of the line.
  auto rest = [](const Char* AFrom, const Char* ATo) {
    while (AFrom < ATo && *AFrom == L' ')
      ++AFrom;
    if (AFrom < ATo && *AFrom == L'"')
    {
      const Char* close = AFrom + 1;
      while (close < ATo && *close != L'"')
        ++close;
      return String(AFrom + 1, close);
    }
    const Char* stop = AFrom;
    while (stop < ATo && *stop != L' ')
      ++stop;
    return String(AFrom, stop);
  };
  while (p < end)
  {
    const Char* lineEnd = p;
    while (lineEnd < end && *lineEnd != L'\r' && *lineEnd != L'\n')
      ++lineEnd;
    const Char* w = p;
    while (w < lineEnd && *w == L' ')
      ++w;
    // Dropping REM lets REM GENRE and REM DATE go through the same switch as the plain commands.
    if (lineEnd - w > 4 && std::wcsncmp(w, L"REM ", 4) == 0)
      w += 4;
    const Char* we = w;
    while (we < lineEnd && *we != L' ')
      ++we;
    const String value = rest(we, lineEnd);
    // The command's length and its first or second letter are enough to tell apart the commands of
    // the generated text; other sheets may hold commands this would misread.
    switch (we - w)
    {
    case 4: // DATE, FILE
      if (*w == L'D')
        current->SetDate(value);
      else
        album->SetFileName(ASheet->ExpandFileName(value));
      break;
    case 5: // GENRE, TITLE, TRACK, INDEX
      // A TITLE line ahead of the first track names the album, a later one the track. The cast
      // gives both arms of the conditional the type void.
      if (*w == L'G')
        current->SetGenre(rest(we, lineEnd));
      else if (w[1] == L'I')
        (ASheet->GetCount() == 0 ? static_cast<void>(current->SetAlbum(value)) : current->SetTitle(value));
      else if (w[1] == L'R')
      {
        // The new track starts from the album's values, and the TITLE and PERFORMER lines below it
        // then set its own, which works because current moves to it.
        auto* item = New<TJOVCueSheetItem>();
        item->Assign(album);
        item->SetAlbumArtist(album->Artist());
        item->SetTrackNumber(value);
        ASheet->AddCore(item);
        current = item;
      }
      else
      {
        current->SetFileName(album->FileName());
        // Here value holds the index number 01, so the scan skips that word and the time is read
        // from the next one.
        const Char* time = we + 1;
        while (time < lineEnd && *time != L' ')
          ++time;
        ASheet->SetTimeToLastTrack(TJOVCueSheet::ParseCueTime(rest(time, lineEnd)));
      }
      break;
    case 9: // PERFORMER
      current->SetArtist(value);
      break;
    }
    p = lineEnd;
    while (p < end && (*p == L'\r' || *p == L'\n'))
      ++p;
  }
  ASheet->CheckTrackTotal();
}
} // namespace

BENCH(CueSheetLoad)
{
  const String text = CueSheetText();
  auto* sheet = New<TJOVCueSheet>();
  sheet->SetFileName(L"C:\\music\\album.cue");
  constexpr int Rounds = 200;
  double lib = TimeMs([&] {
    for (int i = 0; i < Rounds; ++i)
      sheet->LoadFromString(text);
  });
  // Index 98 is the last of the 99 tracks. Its title is saved now because the hand-written rounds
  // fill the same sheet again.
  const String libTitle = sheet->GetItem(98)->Title();
  double hand = TimeMs([&] {
    for (int i = 0; i < Rounds; ++i)
      ReadByHand(sheet, text);
  });
  if (sheet->GetCount() != 99 || sheet->GetItem(98)->Title() != libTitle)
    std::printf("CUE sheet: the hand-written reading differs\n");
  Report("CUE sheet: 99 tracks x200 vs hand-written", lib, hand);
  sheet->Free();
}
