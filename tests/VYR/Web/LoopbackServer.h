// An HTTP/1.1 server for the tests, inside the test process: Winsock on 127.0.0.1 and a port
// the system picks. Every request is recorded exactly as received (head and body) before a
// scripted handler answers it; keep-alive connections are served, each on a thread of its own.
// The server is bounded: it stops serving after MaxRequests requests or after its lifetime,
// and its destructor closes every socket and waits for every thread.
//
//   TLoopbackServer server([](const TLoopbackRequest& R) { return TLoopbackServer::Reply(200, "OK", "body"); });
//   ... TVYRHttp::Get(server.Url(L"/x")) ...
//   server.Requests()[0].Header("Range")
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One request as the server received it.
struct TLoopbackRequest
{
  // The head (request line, header lines, blank line) and the body, byte for byte.
  std::string Raw;
  std::string Method;
  std::string Target;
  // The request line and the header lines, each ending in CR LF, without the blank line.
  std::string Head;
  std::string Body;

  // The value of the first header line of that name (case ignored), without the blanks after
  // the colon; empty when there is none.
  std::string Header(const std::string& AName) const
  {
    std::string value;
    FindHeader(AName, &value, 0);
    return value;
  }
  bool HasHeader(const std::string& AName) const { return FindHeader(AName, nullptr, 0); }
  // How many header lines carry that name.
  int HeaderCount(const std::string& AName) const
  {
    int n = 0;
    while (FindHeader(AName, nullptr, n))
      ++n;
    return n;
  }

private:
  bool FindHeader(const std::string& AName, std::string* AValue, int ASkip) const
  {
    size_t line = Head.find("\r\n");
    while (line != std::string::npos && line + 2 < Head.size())
    {
      line += 2;
      size_t end = Head.find("\r\n", line);
      if (end == std::string::npos)
        end = Head.size();
      if (end - line > AName.size() && Head[line + AName.size()] == ':' &&
          std::equal(AName.begin(), AName.end(), Head.begin() + line,
              [](char A, char B) { return std::tolower(static_cast<unsigned char>(A)) == std::tolower(static_cast<unsigned char>(B)); }))
      {
        if (ASkip-- == 0)
        {
          if (AValue)
          {
            size_t v = line + AName.size() + 1;
            while (v < end && (Head[v] == ' ' || Head[v] == '\t'))
              ++v;
            *AValue = Head.substr(v, end - v);
          }
          return true;
        }
      }
      line = end;
    }
    return false;
  }
};

// One reply: Text goes first, then TailSize bytes at Tail, which the test keeps alive while the
// server lives (for large bodies). Close ends the connection after the reply.
struct TLoopbackReply
{
  std::string Text;
  const char* Tail = nullptr;
  size_t TailSize = 0;
  bool Close = false;
};

class TLoopbackServer
{
public:
  using THandler = std::function<TLoopbackReply(const TLoopbackRequest& ARequest)>;

  // The handler runs on the connection's thread; it may be called for several connections at
  // once.
  explicit TLoopbackServer(THandler AHandler, int AMaxRequests = 64, DWORD ALifetimeMs = 120000)
      : FHandler(std::move(AHandler)), FMaxRequests(AMaxRequests), FDeadline(GetTickCount64() + ALifetimeMs)
  {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof(address);
    if (FListener == INVALID_SOCKET || bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(FListener, 16) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
      if (FListener != INVALID_SOCKET)
        closesocket(FListener);
      WSACleanup();
      throw std::runtime_error("the loopback server cannot listen");
    }
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }

  ~TLoopbackServer()
  {
    FStop.store(true);
    {
      std::lock_guard<std::mutex> lock(FLock);
      for (SOCKET s : FSockets)
        shutdown(s, SD_BOTH);
    }
    FAcceptor.join();
    for (std::thread& t : FConnections)
      t.join();
    for (SOCKET s : FSockets)
      closesocket(s);
    closesocket(FListener);
    WSACleanup();
  }

  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  unsigned short Port() const { return FPort; }
  // "http://127.0.0.1:<port>" followed by APath.
  std::wstring Url(const std::wstring& APath = L"/") const { return L"http://127.0.0.1:" + std::to_wstring(FPort) + APath; }

  std::vector<TLoopbackRequest> Requests() const
  {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
  }
  size_t RequestCount() const
  {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests.size();
  }
  // Connections accepted so far.
  int ConnectionCount() const { return FConnectionCount.load(); }

  // ---------------------------------------------------------------------------------------
  // Replies

  // A complete reply with Content-Length; AHeaders are extra lines, each ending in CR LF.
  static TLoopbackReply Reply(int AStatus, const std::string& AReason, const std::string& ABody = std::string(),
      const std::string& AHeaders = std::string())
  {
    TLoopbackReply r;
    r.Text = "HTTP/1.1 " + std::to_string(AStatus) + " " + AReason + "\r\nContent-Length: " + std::to_string(ABody.size()) +
        "\r\n" + AHeaders + "\r\n" + ABody;
    return r;
  }

  // The bytes AFirst..ALast (inclusive) of AData as a 206 reply (a 200 reply of the whole when
  // AWhole), without a body for HEAD. AData must outlive the server.
  static TLoopbackReply Serve(const TLoopbackRequest& ARequest, const std::string& AData, int64_t AFirst, int64_t ALast,
      bool AWhole = false)
  {
    const int64_t size = static_cast<int64_t>(AData.size());
    TLoopbackReply r;
    if (AWhole)
    {
      AFirst = 0;
      ALast = size - 1;
      r.Text = "HTTP/1.1 200 OK\r\n";
    }
    else
      r.Text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(AFirst) + "-" + std::to_string(ALast) +
          "/" + std::to_string(size) + "\r\n";
    const int64_t length = ALast >= AFirst ? ALast - AFirst + 1 : 0;
    r.Text += "Content-Length: " + std::to_string(length) + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (ARequest.Method != "HEAD" && length > 0)
    {
      r.Tail = AData.data() + AFirst;
      r.TailSize = static_cast<size_t>(length);
    }
    return r;
  }

  // The range a request asks for ("bytes=a-" or "bytes=a-b"), clipped to ASize; false without
  // a Range line.
  static bool RequestedRange(const TLoopbackRequest& ARequest, int64_t ASize, int64_t& AFirst, int64_t& ALast)
  {
    std::string range = ARequest.Header("Range");
    if (range.compare(0, 6, "bytes=") != 0)
      return false;
    size_t dash = range.find('-');
    AFirst = std::stoll(range.substr(6, dash - 6));
    std::string last = range.substr(dash + 1);
    ALast = last.empty() ? ASize - 1 : std::min<int64_t>(std::stoll(last), ASize - 1);
    return true;
  }

  // Serves AData (kept alive by the test) for GET and HEAD, answering ranges with 206; with
  // ARanges false every request gets the whole resource with 200.
  static THandler Resource(const std::string* AData, bool ARanges = true)
  {
    return [AData, ARanges](const TLoopbackRequest& ARequest) {
      int64_t first, last;
      if (ARanges && RequestedRange(ARequest, static_cast<int64_t>(AData->size()), first, last))
        return Serve(ARequest, *AData, first, last);
      return Serve(ARequest, *AData, 0, 0, true);
    };
  }

private:
  bool Stopping() const { return FStop.load() || GetTickCount64() >= FDeadline; }

  // Waits up to 50 ms for the socket to become readable.
  static bool Readable(SOCKET ASocket)
  {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(ASocket, &set);
    timeval wait{0, 50000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
  }

  void AcceptLoop()
  {
    while (!Stopping() && RequestCount() < static_cast<size_t>(FMaxRequests))
    {
      if (!Readable(FListener))
        continue;
      SOCKET s = accept(FListener, nullptr, nullptr);
      if (s == INVALID_SOCKET)
        continue;
      DWORD sendTimeout = 10000;
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof(sendTimeout));
      ++FConnectionCount;
      std::lock_guard<std::mutex> lock(FLock);
      FSockets.push_back(s);
      FConnections.emplace_back([this, s] { Serve(s); });
    }
  }

  // Reads one request; false when the connection ended or the server stops.
  bool ReadRequest(SOCKET ASocket, std::string& ABuffer, TLoopbackRequest& ARequest)
  {
    size_t headEnd;
    while ((headEnd = ABuffer.find("\r\n\r\n")) == std::string::npos)
      if (!Receive(ASocket, ABuffer))
        return false;
    ARequest.Head = ABuffer.substr(0, headEnd + 2);
    size_t space = ARequest.Head.find(' ');
    ARequest.Method = ARequest.Head.substr(0, space);
    ARequest.Target = ARequest.Head.substr(space + 1, ARequest.Head.find(' ', space + 1) - space - 1);
    std::string length = ARequest.Header("Content-Length");
    const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    const size_t total = headEnd + 4 + bodyLength;
    while (ABuffer.size() < total)
      if (!Receive(ASocket, ABuffer))
        return false;
    ARequest.Raw = ABuffer.substr(0, total);
    ARequest.Body = ABuffer.substr(headEnd + 4, bodyLength);
    ABuffer.erase(0, total);
    return true;
  }

  bool Receive(SOCKET ASocket, std::string& ABuffer)
  {
    while (!Readable(ASocket))
      if (Stopping())
        return false;
    char chunk[65536];
    int n = recv(ASocket, chunk, sizeof(chunk), 0);
    if (n <= 0)
      return false;
    ABuffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  bool SendAll(SOCKET ASocket, const char* AData, size_t ASize)
  {
    while (ASize > 0 && !Stopping())
    {
      int n = send(ASocket, AData, static_cast<int>(std::min<size_t>(ASize, 1 << 20)), 0);
      if (n <= 0)
        return false;
      AData += n;
      ASize -= static_cast<size_t>(n);
    }
    return ASize == 0;
  }

  void Serve(SOCKET ASocket)
  {
    std::string buffer;
    TLoopbackRequest request;
    while (ReadRequest(ASocket, buffer, request))
    {
      {
        std::lock_guard<std::mutex> lock(FLock);
        if (FRequests.size() >= static_cast<size_t>(FMaxRequests))
          break;
        FRequests.push_back(request);
      }
      TLoopbackReply reply = FHandler(request);
      if (!SendAll(ASocket, reply.Text.data(), reply.Text.size()) || !SendAll(ASocket, reply.Tail, reply.TailSize) || reply.Close)
        break;
      request = TLoopbackRequest();
    }
    shutdown(ASocket, SD_SEND);
  }

  THandler FHandler;
  const int FMaxRequests;
  const ULONGLONG FDeadline;
  SOCKET FListener = INVALID_SOCKET;
  unsigned short FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnectionCount{0};
  mutable std::mutex FLock;
  std::vector<TLoopbackRequest> FRequests;
  std::vector<SOCKET> FSockets;
  std::vector<std::thread> FConnections;
  std::thread FAcceptor;
};
