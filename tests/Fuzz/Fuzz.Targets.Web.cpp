// The target of what runs on received web bytes: an in-process server on 127.0.0.1 answers each
// request with the input, byte for byte, and closes the connection; the library's HTTP client
// reads it through WinINet (plain and ranged requests) and parses the body as a token reply. The
// same bytes go through the header lookups, the date-time decoding of reply headers and the
// parsing of the redirect request that the authorization listener receives. A second target
// reads the connection settings and a stored token, as a damaged settings file holds them.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "VYR.Web.h"
#include "VYR.Web.Auth.h"
#include "VYR.UI.Dialogs.Auth.h"
#include "VYR.Web.Http.h"
#include "System.Encoding.h"
#include "VYR.FileFormats.INI.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>

using namespace FuzzFixtures;

namespace
{
// One listening socket and one thread that serves the connections one after another: read the
// request's head, send the current reply, close. Made on first use, for the process's life.
class TReplyServer
{
public:
  TReplyServer()
  {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (FListener == INVALID_SOCKET || bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(FListener, 8) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      FuzzFail("the reply server cannot listen");
    FPort = ntohs(address.sin_port);
    FReplyLock = CreateMutexW(nullptr, FALSE, nullptr);
    CloseHandle(CreateThread(nullptr, 0, &TReplyServer::Run, this, 0, nullptr));
  }

  String Url(const String& APath) const { return L"http://127.0.0.1:" + IntToStr(FPort) + APath; }

  void SetReply(const TFuzzBytes& AReply)
  {
    WaitForSingleObject(FReplyLock, INFINITE);
    FReply = AReply;
    FServed = 0;
    ReleaseMutex(FReplyLock);
  }

private:
  static DWORD WINAPI Run(void* ASelf)
  {
    auto* self = static_cast<TReplyServer*>(ASelf);
    for (;;)
    {
      SOCKET client = accept(self->FListener, nullptr, nullptr);
      if (client == INVALID_SOCKET)
        continue;
      self->Serve(client);
    }
  }

  void Serve(SOCKET AClient)
  {
    DWORD timeout = 1000;
    setsockopt(AClient, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    setsockopt(AClient, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
      const int n = recv(AClient, buffer, sizeof(buffer), 0);
      if (n <= 0)
        break;
      head.append(buffer, size_t(n));
    }
    // The input answers the first requests of its run; later ones (a redirect to itself, which
    // WinINet under Wine follows without end) are refused.
    WaitForSingleObject(FReplyLock, INFINITE);
    const std::string reply = ++FServed <= MaxServed ? FReply : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    ReleaseMutex(FReplyLock);
    for (size_t sent = 0; sent < reply.size();)
    {
      const int n = send(AClient, reply.data() + sent, int(std::min<size_t>(reply.size() - sent, 65536)), 0);
      if (n <= 0)
        break;
      sent += size_t(n);
    }
    shutdown(AClient, SD_SEND);
    closesocket(AClient);
  }

  SOCKET FListener = INVALID_SOCKET;
  unsigned short FPort = 0;
  HANDLE FReplyLock = nullptr;
  std::string FReply;
  int32_t FServed = 0;
  static constexpr int32_t MaxServed = 4;
};

TReplyServer* Server()
{
  static TReplyServer* server = new TReplyServer();
  return server;
}

B Reply(const B& AStatus, const B& AHeaders, const B& ABody)
{
  return "HTTP/1.1 " + AStatus + "\r\n" + AHeaders + "Content-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
}

void SeedsHTTP(TFuzzSeeds& ASeeds)
{
  const B token = "{\"access_token\":\"abc\",\"expires_in\":3600,\"refresh_token\":\"def\",\"token_type\":\"Bearer\"}";
  FuzzAdd(ASeeds, "token.http",
      Reply("200 OK", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Last-Modified: 2021-12-31T08:26:13Z\r\nSet-Cookie: a=b; Path=/\r\n",
          token));
  FuzzAdd(ASeeds, "range.http",
      Reply("206 Partial Content", "Content-Range: bytes 100-199/1000\r\nContent-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\n",
          B(100, 'r')));
  FuzzAdd(ASeeds, "chunked.http",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n5\r\nhello\r\n1a\r\n"
      "abcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n");
  FuzzAdd(ASeeds, "error.http", Reply("400 Bad Request", "Content-Type: application/json\r\n",
                                    "{\"error\":\"invalid_grant\",\"error_description\":\"Bad\"}"));
  FuzzAdd(ASeeds, "redirect.http", Reply("302 Found", "Location: http://127.0.0.1:1/elsewhere\r\n", ""));
  FuzzAdd(ASeeds, "http10.http", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>no length</html>");
  FuzzAdd(ASeeds, "callback.http",
      "GET /callback?state=xyz&code=4/0AX4XfWh&scope=email%20profile HTTP/1.1\r\nHost: 127.0.0.1:8090\r\n\r\n");
}

// The reply's header lines as WinINet hands them (NUL-separated) turned into CR LF lines.
String HeaderLines(const String& ARaw)
{
  String lines = ARaw;
  for (Char& c : lines)
    if (c == 0)
      c = L'\n';
  String result;
  for (Char c : lines)
  {
    if (c == L'\n')
      result += L'\r';
    result += c;
  }
  return result;
}

// The input served to the library's client: a plain request, and a ranged one.
void RoundTrip(const TFuzzBytes& AInput, bool ARanged, THttpResponse& AResponse, TMemoryStream* ABody)
{
  TReplyServer* server = Server();
  server->SetReply(AInput);
  // One connection object for the process, as a host keeps one per server.
  static THttpConnection* connection = [server] {
    TVYRWebSettings::SetConnectionMode(ncmDirect);
    TVYRWebURL url;
    url.ParseHttp(server->Url(L"/fuzz"));
    return New<THttpConnection>(url);
  }();
  ABody->Clear();
  try
  {
    AResponse = connection->Request(
        L"GET", nullptr, nullptr, [](const THttpResponse& AReply) { return AReply.ContentLength <= 16 * 1024 * 1024; },
        [](int64_t, int64_t) { return true; },
        [&](const void* AData, int32_t ASize) {
          if (ABody->Size() < 16 * 1024 * 1024)
            ABody->WriteBuffer(AData, ASize);
          return true;
        });
  }
  catch (const Exception&)
  {
    // The ranged request and the parsing still run.
  }
  if (!ARanged)
    return;
  server->SetReply(AInput);
  try
  {
    TComPtr<IVYRWebRequestRange> range(New<TVYRWebRequestRange>(100, 100));
    connection->Request(L"GET", range.Get(), nullptr, nullptr, nullptr, [](const void*, int32_t) { return true; });
  }
  catch (const Exception&)
  {
  }
}

// What the library parses of a reply (its header lines, dates and token body), of the request
// the authorization listener receives and of the address the dialog adds its state to.
void ParseReceived(const TFuzzBytes& AInput, const THttpResponse& AResponse, TMemoryStream* ABody)
{
  const String headers = HeaderLines(AResponse.RawHeaders);
  String value;
  for (const wchar_t* name : {L"Date", L"Last-Modified", L"Expires"})
    if (THttpHeaders::Get(headers, name, value))
    {
      (void)vyDecodeDateTime(value, RFC822);
      (void)vyDecodeDateTime(value, ISO8601);
    }
  (void)THttpHeaders::Contains(headers, L"Content-Type");
  String extracted = headers;
  THttpHeaders::Extract(extracted, L"Set-Cookie", value);

  const String text = UTF8ToString(AInput);
  (void)vyURLDecode(text);
  (void)TOAuth2::ExtractParam(text, L"state");
  String state;
  (void)TVYRAuthDialog::AddState(text, state);
  try
  {
    (void)TOAuth2::ExtractAuthorizationCode(text, L"code");
  }
  catch (const Exception&)
  {
  }
  ABody->SetPosition(0);
  (void)TOAuth2::ParseToken(ABody);
}

void RunHTTP(const TFuzzBytes& AInput)
{
  // A round trip through WinINet under Wine takes tens of milliseconds, a thousand times the
  // parsing: one input in 64 (chosen by its bytes) takes it, half of those with a range too; a
  // replay takes every step. Every input is parsed as it would arrive: header lines
  // NUL-separated, the body behind them.
  const uint64_t choice = FuzzHash(AInput) % 128;
  const bool roundTrip = FuzzReplaying() || choice < 2;
  const bool ranged = FuzzReplaying() || choice == 0;
  const size_t bodyStart = AInput.find("\r\n\r\n");
  THttpResponse response;
  response.RawHeaders = UTF8ToString(AInput.substr(0, bodyStart));
  for (size_t at = response.RawHeaders.find(L"\r\n"); at != String::npos; at = response.RawHeaders.find(L"\r\n", at))
    response.RawHeaders.replace(at, 2, 1, L'\0');
  TFreeGuard<TMemoryStream> body(New<TMemoryStream>());
  if (bodyStart != TFuzzBytes::npos)
    body->WriteBuffer(AInput.data() + bodyStart + 4, int64_t(AInput.size() - bodyStart - 4));
  if (roundTrip)
    RoundTrip(AInput, ranged, response, body.Get());
  ParseReceived(AInput, response, body.Get());
}
// ---------------------------------------------------------------------------------------------
// Connection settings and stored tokens from a settings file

void SeedsWebSettings(TFuzzSeeds& ASeeds)
{
  const TVYRWebProxyInfo proxy = TVYRWebSettings::ProxyInfo();
  TLeaveGuard restore([&] { TVYRWebSettings::SetProxyInfo(proxy); });
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"proxy.example", L"3128", L"user", L"secret \u00e9"));
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  TVYRWebSettings::ConfigSave(ini.Get());
  ini->WriteString(L"Auth", L"Token", TAuthToken::Create(L"access", L"refresh", L"extra\tdata").ToString());
  TFreeGuard<TMemoryStream> saved(New<TMemoryStream>());
  ini->SaveToStream(saved.Get(), TEncoding::UTF8());
  FuzzAdd(ASeeds, "saved.ini", B(static_cast<const char*>(saved->Memory()), size_t(saved->Size())));
  // The oldest block: four texts with their counts, no marker; and a block shorter than one.
  FuzzAdd(ASeeds, "unmarked.ini", "[Connection]\r\nMode=7\r\nTimeOut=abc\r\nProxy=0100680002003800300000000000\r\n");
  FuzzAdd(ASeeds, "short.ini", "[Connection]\r\nMode=-3\r\nProxy=5852\r\n[Auth]\r\nToken=AAAA\r\n");
}

void RunWebSettings(const TFuzzBytes& AInput)
{
  const TVYRWebProxyInfo proxy = TVYRWebSettings::ProxyInfo();
  const TVYRWebConnectionMode mode = TVYRWebSettings::ConnectionMode();
  const int32_t timeOut = TVYRWebSettings::ConnectionTimeOut();
  TLeaveGuard restore([&] {
    TVYRWebSettings::SetProxyInfo(proxy);
    TVYRWebSettings::SetConnectionMode(mode);
    TVYRWebSettings::SetConnectionTimeOut(timeOut);
  });
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->LoadFromStream(stream.Get());
  (void)TAuthToken::CreateFromString(ini->ReadString(L"Auth", L"Token", String()));
  (void)TAuthToken::CreateFromString(UTF8ToString(AInput));
  TVYRWebSettings::ConfigLoad(ini.Get());
  if (TVYRWebSettings::ConnectionMode() < ncmDirect || TVYRWebSettings::ConnectionMode() > ncmUserDefined)
    FuzzFail("the connection mode left its range");
  if (TVYRWebSettings::ConnectionTimeOut() < 1000 || TVYRWebSettings::ConnectionTimeOut() > 30000)
    FuzzFail("the time-out left its range");
}
} // namespace

const TFuzzTargetSet FuzzWebTargets = {
    {"HTTP", SeedsHTTP, RunHTTP},
    {"WebSettings", SeedsWebSettings, RunWebSettings},
};
