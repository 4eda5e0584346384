// Helpers of the tag library's benchmarks: a fresh folder of generated files, whole-file writes,
// the plain copy that is the saving benchmarks' peer, and the timed GetInfo pass over a folder.
#pragma once
#include "BenchCommon.h"
#include "WUZ.Core.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.Strings.h"

#include <string>
#include <vector>

// A new folder under the temporary path, named after the benchmark and this process.
inline String BenchFolder(const String& AName)
{
  const String folder =
    vyIncludeTrailingPathDelimiter(vyTempPath()) + L"quvo-bench-" + AName + L"-" + IntToStr(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline void WriteAll(const String& AName, const std::string& ABytes)
{
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(h, ABytes.data(), static_cast<DWORD>(ABytes.size()), &n, nullptr);
  CloseHandle(h);
}

// ACount files "track<i><AExtension>" in AFolder, file i holding AMake(i).
template <class M>
std::vector<String> WriteBenchFiles(const String& AFolder, const String& AExtension, int ACount, M&& AMake)
{
  std::vector<String> names;
  for (int i = 0; i < ACount; ++i)
  {
    names.push_back(AFolder + L"track" + IntToStr(i) + AExtension);
    WriteAll(names.back(), AMake(i));
  }
  return names;
}

// Every tenth of ACount generated files (file i holding AMake(i)) as a memory stream, for timing
// the parsing alone; FreeAll frees them.
template <class M>
std::vector<TMemoryStream*> MemoryCopies(int ACount, M&& AMake)
{
  std::vector<TMemoryStream*> streams;
  for (int i = 0; i < ACount; i += 10)
  {
    const std::string bytes = AMake(i);
    auto* stream = New<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    streams.push_back(stream);
  }
  return streams;
}

inline void FreeAll(std::vector<TMemoryStream*>& AStreams)
{
  for (TMemoryStream* stream : AStreams)
    stream->Free();
  AStreams.clear();
}

// Every byte of the file read and written into a new file, in blocks of 1 MiB, as a program that
// rewrites the file would do.
inline void CopyPlain(const String& ASource, const String& ATarget)
{
  HANDLE in = CreateFileW(ASource.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(ATarget.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::vector<char> buffer(1 << 20);
  DWORD n = 0, written = 0;
  while (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0)
    WriteFile(out, buffer.data(), n, &written, nullptr);
  CloseHandle(out);
  CloseHandle(in);
}

// Milliseconds of TagsManager()->GetInfo over every file, best of three after one untimed pass;
// ALoaded counts the files whose tag passes ACheck.
template <class C>
double TimeGetInfo(const std::vector<String>& ANames, int& ALoaded, C&& ACheck)
{
  auto pass = [&] {
    ALoaded = 0;
    for (const String& name : ANames)
    {
      TWUZTag* tag = nullptr;
      if (TagsManager()->GetInfo(name, tag))
      {
        ALoaded += ACheck(tag) ? 1 : 0;
        tag->Free();
      }
    }
  };
  pass();
  return TimeMs(pass);
}

// Milliseconds of AReadOne(name) over every file, best of three: the floor that a GetInfo pass
// is held against; ARead counts the files read whole.
template <class R>
double TimeFloor(const std::vector<String>& ANames, int& ARead, R&& AReadOne)
{
  return TimeMs([&] {
    ARead = 0;
    for (const String& name : ANames)
      ARead += AReadOne(name) ? 1 : 0;
  });
}

// Milliseconds of the library's buffered reader made, handed to AUse and freed for every file,
// best of three: the share of the reader in a GetInfo pass.
template <class U>
double TimeReaders(const std::vector<String>& ANames, U&& AUse)
{
  return TimeMs([&] {
    for (const String& name : ANames)
    {
      TStream* reader = StreamCreateReader(name);
      AUse(reader);
      reader->Free();
    }
  });
}
