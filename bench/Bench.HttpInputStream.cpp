// Sequential reading of a 64 MiB resource from the loopback server through the HTTP input
// stream (memory cache, HEAD and worker included) against a plain InternetReadFile loop over the
// same resource in the same run. The stream keeps the whole resource in its cache, so it has to
// touch 64 MiB of fresh memory, which the loop never needs (it does so beside the download);
// that cost is printed on its own line for reference. Neither side writes WinINet's disk cache.
#include "BenchCommon.h"
#include "../tests/VYR/Web/LoopbackServer.h"
#include "VYR.Web.Http.h"

#include <memory>

namespace
{
constexpr int64_t Size = 64 * 1024 * 1024;

uint64_t PlainReadAll(unsigned short APort)
{
  HINTERNET internet = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connect = InternetConnectW(internet, L"127.0.0.1", APort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connect, L"GET", L"/r", nullptr, nullptr, nullptr,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_BINARY, 0);
  uint64_t total = 0;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0))
  {
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[THttpConnection::ChunkSize]);
    DWORD n = 0;
    while (InternetReadFile(request, chunk.get(), THttpConnection::ChunkSize, &n) && n > 0)
    {
      total += n;
      KeepAlive(chunk[n - 1]);
    }
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connect);
  InternetCloseHandle(internet);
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

  uint64_t plain = 0, stream = 0;
  double plainMs = TimeMs([&] { plain = PlainReadAll(server.Port()); });
  double streamMs = TimeMs([&] { stream = StreamReadAll(url); });
  double touchMs = TimeMs([&] {
    void* p = VirtualAlloc(nullptr, static_cast<SIZE_T>(Size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::memset(p, 0, static_cast<size_t>(Size));
    KeepAlive(p);
    VirtualFree(p, 0, MEM_RELEASE);
  });
  Report("HTTP input stream: 64 MiB vs InternetReadFile loop", streamMs, plainMs);
  ReportRate("  InternetReadFile loop", plainMs, 64);
  ReportRate("  input stream (memory cache)", streamMs, 64);
  std::printf("  first touch of 64 MiB of fresh memory: %.2f ms\n", touchMs);
  if (plain != uint64_t(Size) || stream != uint64_t(Size))
    std::printf("  (a loop did not read the whole resource: %llu, %llu)\n", static_cast<unsigned long long>(plain),
        static_cast<unsigned long long>(stream));
}
