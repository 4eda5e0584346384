// Sequential reading of a 64 MiB resource from the loopback server through the HTTP input
// stream (memory cache, HEAD and worker included) against plain InternetReadFile loops over the
// same resource in the same run. The stream keeps the whole resource in its cache, so a stream
// whose cache is fresh memory touches 64 MiB of it: its floor is the loop that reads the
// resource into one fresh block of its size. A later stream reuses the memory of a freed one:
// its floor is the loop that reads into one reused buffer. Neither side writes WinINet's disk
// cache.
#include "BenchCommon.h"
#include "../tests/VYR/Web/LoopbackServer.h"
#include "VYR.Web.Http.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr int64_t Size = 64 * 1024 * 1024;

// Reads the whole resource, each chunk to ATarget(offset) (nil: the end of the loop).
template <class T>
uint64_t ReadAll(unsigned short APort, T&& ATarget)
{
  HINTERNET internet = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connect = InternetConnectW(internet, L"127.0.0.1", APort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connect, L"GET", L"/r", nullptr, nullptr, nullptr,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY, 0);
  uint64_t total = 0;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0))
  {
    DWORD n = 0;
    for (uint8_t* place; (place = ATarget(total)) != nullptr;)
    {
      if (!InternetReadFile(request, place, THttpConnection::ChunkSize, &n) || n == 0)
        break;
      total += n;
      KeepAlive(place[n - 1]);
    }
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connect);
  InternetCloseHandle(internet);
  return total;
}

// Into one reused buffer of a chunk.
uint64_t PlainReadAll(unsigned short APort)
{
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[THttpConnection::ChunkSize]);
  return ReadAll(APort, [&](uint64_t) { return chunk.get(); });
}

// Into one fresh block of the resource's size, given back afterwards.
uint64_t FreshReadAll(unsigned short APort)
{
  const SIZE_T room = static_cast<SIZE_T>(Size) + THttpConnection::ChunkSize;
  auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, room, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  const uint64_t total = ReadAll(APort, [&](uint64_t AOffset) { return AOffset < uint64_t(Size) ? block + AOffset : nullptr; });
  VirtualFree(block, 0, MEM_RELEASE);
  return total;
}

uint64_t StreamReadAll(const TVYRWebURL& AURL)
{
  TStream* stream = New<TVYRHttpInputStream>(AURL, L"", false);
  std::unique_ptr<uint8_t[]> piece(new uint8_t[65536]);
  uint64_t total = 0;
  for (int32_t n; (n = stream->Read(piece.get(), 65536)) > 0;)
  {
    total += static_cast<uint64_t>(n);
    KeepAlive(piece[n - 1]);
  }
  stream->Free();
  return total;
}
} // namespace

BENCH(HttpInputStreamSequential)
{
  std::string data(static_cast<size_t>(Size), '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 131);
  TLoopbackServer server(TLoopbackServer::Resource(&data), 64, 600000);
  TVYRWebURL url;
  url.ParseHttp(server.Url(L"/r"));

  uint64_t plain = 0, fresh = 0, cold = 0, warm = 0;
  // Each stream and its loop run in turns, so that both meet the machine in the same state (the
  // loopback transfer's speed moves from run to run); best of each.
  // A cold stream: no memory of a freed one is kept (given back before each run, untimed).
  double freshMs = 1e300, coldMs = 1e300;
  for (int run = 0; run < 3; ++run)
  {
    freshMs = std::min(freshMs, TimeMs([&] { fresh = FreshReadAll(server.Port()); }, 1));
    TVYRHttpInputStream::ReleaseCachedMemory();
    coldMs = std::min(coldMs, TimeMs([&] { cold = StreamReadAll(url); }, 1));
  }
  // Warm: each stream takes the memory the one before it left.
  double plainMs = 1e300, warmMs = 1e300;
  for (int run = 0; run < 5; ++run)
  {
    plainMs = std::min(plainMs, TimeMs([&] { plain = PlainReadAll(server.Port()); }, 1));
    warmMs = std::min(warmMs, TimeMs([&] { warm = StreamReadAll(url); }, 1));
  }
  TVYRHttpInputStream::ReleaseCachedMemory();
  const double touchMs = TimeMs([&] {
    void* p = VirtualAlloc(nullptr, static_cast<SIZE_T>(Size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::memset(p, 0, static_cast<size_t>(Size));
    KeepAlive(p);
    VirtualFree(p, 0, MEM_RELEASE);
  });
  Report("HTTP input stream: 64 MiB, fresh cache / loop into a fresh block", coldMs, freshMs);
  Report("HTTP input stream: 64 MiB, reused cache / loop into one buffer", warmMs, plainMs);
  ReportRate("  InternetReadFile loop into one buffer", plainMs, 64);
  ReportRate("  InternetReadFile loop into a fresh 64 MiB block", freshMs, 64);
  ReportRate("  input stream, fresh memory cache", coldMs, 64);
  ReportRate("  input stream, reused memory cache", warmMs, 64);
  std::printf("  first touch of 64 MiB of fresh memory: %.2f ms\n", touchMs);
  for (uint64_t total : {plain, fresh, cold, warm})
    if (total != uint64_t(Size))
      std::printf("  (a loop did not read the whole resource: %llu of %llu bytes)\n", static_cast<unsigned long long>(total),
          static_cast<unsigned long long>(Size));
}
