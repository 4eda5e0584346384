// The buffered file stream against a plain ReadFile loop of 1 MiB blocks, and moving the rest of
// a file to insert bytes at its start, against the same move done with raw handles.
#include "BenchCommon.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

#include <memory>

namespace
{
constexpr int64_t MiB = 1024 * 1024;

// A file of ASize bytes of a simple pattern, written in 1 MiB blocks.
void MakeFile(const String& AName, int64_t ASize)
{
  std::unique_ptr<uint8_t[]> block(new uint8_t[MiB]);
  // The cast keeps the low byte, so block[2] is 262 - 256 = 6, and the pattern repeats after 256
  // bytes.
  for (int64_t i = 0; i < MiB; ++i)
    block[i] = static_cast<uint8_t>(i * 131);
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The last block may be short: for 2.5 MiB the writes are 1, 1 and 0.5 MiB, and left ends below
  // zero, which stops the loop as zero does.
  for (int64_t left = ASize; left > 0; left -= MiB)
  {
    DWORD n = 0;
    WriteFile(h, block.get(), static_cast<DWORD>(left < MiB ? left : MiB), &n, nullptr);
  }
  CloseHandle(h);
}

// Both loops return the number of bytes they read.
uint64_t RawReadAll(const String& AName)
{
  std::unique_ptr<uint8_t[]> block(new uint8_t[MiB]);
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  uint64_t total = 0;
  DWORD n = 0;
  // At the end of the file ReadFile succeeds with n at 0, so n is tested too; this also keeps
  // block[n - 1] inside the block.
  while (ReadFile(h, block.get(), MiB, &n, nullptr) && n > 0)
  {
    total += n;
    KeepAlive(block[n - 1]);
  }
  CloseHandle(h);
  return total;
}

// Chunk is a template argument because it sizes an array on the stack.
template <int32_t Chunk>
uint64_t BufferedReadAll(const String& AName)
{
  uint8_t chunk[Chunk];
  TStream* s = StreamCreateReader(AName);
  uint64_t total = 0;
  for (int32_t n; (n = s->Read(chunk, Chunk)) > 0;)
  {
    total += static_cast<uint64_t>(n);
    KeepAlive(chunk[n - 1]);
  }
  s->Free();
  return total;
}

// The move that inserting at the start makes, with raw handles: 1 MiB blocks from the end.
void RawInsertAtStart(const String& AName, const uint8_t* AData, int32_t ACount)
{
  std::unique_ptr<uint8_t[]> block(new uint8_t[MiB]);
  // Share mode 0 makes the open fail while another handle to the file is open, so the library's
  // stream must be freed before this runs.
  HANDLE h = CreateFileW(AName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size, at;
  GetFileSizeEx(h, &size);
  // Going from the end, each block lands on bytes already moved or past the old end. From the
  // start, writing a block 10 bytes higher would overwrite the first 10 bytes of the next one
  // before they were read.
  for (int64_t end = size.QuadPart; end > 0;)
  {
    // The short block comes last: for 2.5 MiB, start is 1.5 MiB, then 0.5 MiB, then 0 with 0.5 MiB
    // left to move.
    int64_t start = end > MiB ? end - MiB : 0;
    DWORD len = static_cast<DWORD>(end - start), n = 0;
    at.QuadPart = start;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ReadFile(h, block.get(), len, &n, nullptr);
    at.QuadPart = start + ACount;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    WriteFile(h, block.get(), len, &n, nullptr);
    end = start;
  }
  at.QuadPart = 0;
  // The loop leaves the file pointer after the last block it wrote, so it must go back to 0. In an
  // empty file the loop does nothing and AData becomes the whole content.
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  DWORD n = 0;
  WriteFile(h, AData, static_cast<DWORD>(ACount), &n, nullptr);
  CloseHandle(h);
}
} // namespace

BENCH(BufferedFileStreamReads)
{
  const String name = vyTempFileName(L"qvb");
  constexpr int64_t size = 256 * MiB;
  MakeFile(name, size);
  const double megabytes = double(size) / MiB;
  RawReadAll(name); // warms the system's file cache

  uint64_t raw = 0, lib4k = 0, lib13 = 0;
  double rawMs = TimeMs([&] { raw = RawReadAll(name); });
  double lib4kMs = TimeMs([&] { lib4k = BufferedReadAll<4096>(name); });
  double lib13Ms = TimeMs([&] { lib13 = BufferedReadAll<13>(name); });
  bool ok = raw == uint64_t(size) && lib4k == uint64_t(size) && lib13 == uint64_t(size);
  Report("buffered file: 256 MiB in 4 KiB reads vs ReadFile 1 MiB", lib4kMs, rawMs);
  Report("buffered file: 256 MiB in 13-byte reads vs ReadFile 1 MiB", lib13Ms, rawMs);
  ReportRate("  ReadFile 1 MiB blocks", rawMs, megabytes);
  ReportRate("  buffered 4 KiB reads", lib4kMs, megabytes);
  ReportRate("  buffered 13-byte reads", lib13Ms, megabytes);
  if (!ok)
    std::printf("  (a loop did not read the whole file)\n");
  DeleteFileW(name.c_str());
}

BENCH(StreamInsertAtStart)
{
  const String name = vyTempFileName(L"qvb");
  constexpr int64_t size = 64 * MiB;
  MakeFile(name, size);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TMemoryStream* data = New<TMemoryStream>();
  data->WriteBuffer(ten, 10);

  double lib = TimeMs([&] {
    TStream* s = New<TVYRBufferedFileStream>(name, fmOpenReadWrite);
    TVYRStreamHelper(s).Insert(data, 0, 0);
    s->Free();
  });
  // Each raw run makes the file 10 bytes longer, while the rates below divide by the 64 MiB it
  // began with.
  double raw = TimeMs([&] { RawInsertAtStart(name, ten, 10); });
  Report("insert 10 bytes at the start of 64 MiB vs raw move", lib, raw);
  ReportRate("  buffered stream insert (moved bytes)", lib, double(size) / MiB);
  ReportRate("  raw handle move (moved bytes)", raw, double(size) / MiB);
  data->Free();
  DeleteFileW(name.c_str());
}
