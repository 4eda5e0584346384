// Test resource: port8090
#include "TestUtils.h"
#include "LoopbackServer.h"
#include "MainThreadPump.h"
#include "VYR.Crypto.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Web.Auth.h"

#include <ws2tcpip.h>

#include <string>

namespace
{
const int32_t RedirectPort = 8090;

// Winsock for the test's own clients, for the span of a test.
struct TWinsock
{
  TWinsock() { WSAStartup(MAKEWORD(2, 2), &Data); }
  ~TWinsock() { WSACleanup(); }
  WSADATA Data;
};

// A client playing the browser: connects to 127.0.0.1 (waiting up to ten seconds for the
// listener to come up), sends the bytes, if any, and keeps the socket until freed.
class TClient
{
public:
  explicit TClient(int32_t APort)
  {
    for (int attempt = 0; attempt < 200 && FSocket == INVALID_SOCKET; ++attempt)
    {
      SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<u_short>(APort));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        FSocket = s;
      else
      {
        closesocket(s);
        Sleep(50);
      }
    }
    // Every wait of the test stays bounded.
    const DWORD timeOut = 20000;
    setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeOut), sizeof(timeOut));
  }
  ~TClient()
  {
    if (FSocket != INVALID_SOCKET)
      closesocket(FSocket);
  }
  bool Connected() const { return FSocket != INVALID_SOCKET; }

  void Send(const std::string& ABytes) { send(FSocket, ABytes.data(), static_cast<int>(ABytes.size()), 0); }

  // Everything until the server closes (or the bound runs out).
  std::string Receive()
  {
    std::string reply;
    char buffer[4096];
    for (int count; (count = recv(FSocket, buffer, sizeof(buffer), 0)) > 0;)
      reply.append(buffer, count);
    return reply;
  }

  std::string Request(const std::string& ABytes)
  {
    Send(ABytes);
    return Receive();
  }

private:
  SOCKET FSocket = INVALID_SOCKET;
};

const std::string ReplyHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

// The port the listener has bound, 0 while it has not (or could not).
int32_t BoundPort(const TAuthServer* AServer)
{
  sockaddr_in bound{};
  int length = sizeof(bound);
  if (getsockname(AServer->Socket(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return 0;
  return ntohs(bound.sin_port);
}

// A listener on the redirect port. The port is fixed, and other test runs on this machine (other
// build folders, other users of the port) may hold it for a while: the listener is started again
// until it holds the port itself, so that the test's clients never reach another process's
// listener. Null (with a failure) when the port stayed taken for minutes.
TAuthServer* StartListener(const TAuthServer::THandler& AHandler, const String& AHomeUrl)
{
  const ULONGLONG deadline = GetTickCount64() + 240000;
  for (;;)
  {
    TAuthServer* server = New<TAuthServer>(RedirectPort, AHandler, AHomeUrl);
    // The listener binds on its thread, which ends at once when the port is taken.
    while (BoundPort(server) != RedirectPort && WaitForSingleObject(server->Handle(), 10) == WAIT_TIMEOUT &&
        GetTickCount64() < deadline)
      ;
    if (BoundPort(server) == RedirectPort)
      return server;
    server->Free();
    if (GetTickCount64() >= deadline)
    {
      ADD_FAILURE() << "port " << RedirectPort << " stayed taken by another process";
      return nullptr;
    }
    Sleep(250); // another process holds the port: try again a little later
  }
}

// The older stored form of a token, made as the older writer made it.
String OlderForm(String AText)
{
  vyCryptStringXOR(AText, L"QuvoAuthK1");
  const UTF8String bytes = vyEncodeUtf8(AText);
  return TVYRMimecode::EncodeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TAuthToken Parsed(const std::string& AReply)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(AReply.data(), static_cast<int32_t>(AReply.size()));
  return TOAuth2::ParseToken(stream.Get());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tokens

TEST(AuthToken, StoredFormIsProtectedAndReadsBack)
{
  TAuthToken token = TAuthToken::Create(L"access-\u00e9-123", L"refresh-456", L"extra\twith tab");
  token.ExpiresIn = 3600;
  const String stored = token.ToString();
  EXPECT_TRUE(stored.starts_with(L"DPAPI:")) << U8(stored);
  for (const Char* secret : {L"access", L"refresh-456", L"extra"})
    EXPECT_EQ(String::npos, stored.find(secret)) << U8(secret);
  // Not the older scrambled form either, which anyone with the key can open.
  EXPECT_EQ(String::npos, stored.find(OlderForm(L"access")));
  EXPECT_TRUE(token == TAuthToken::CreateFromString(stored));
  EXPECT_TRUE(TAuthToken() == TAuthToken::CreateFromString(TAuthToken().ToString()));

  // Forms that do not decrypt, damaged or not, give the empty record.
  for (const String& broken : {String(L"DPAPI:"), String(L"DPAPI:AAAAAAAAAAAA"), String(L"DPAPI:not base64!"),
           stored.substr(0, stored.size() - 8), String(L"")})
    EXPECT_TRUE(TAuthToken() == TAuthToken::CreateFromString(broken)) << U8(broken);

  token.Reset();
  EXPECT_TRUE(TAuthToken() == token);
}

TEST(AuthToken, OlderScrambledFormStillReads)
{
  TAuthToken expected = TAuthToken::Create(L"a1", L"r1", L"x");
  expected.ExpiresIn = 7200;
  EXPECT_TRUE(expected == TAuthToken::CreateFromString(OlderForm(L"a1\tr1\tx\t7200")));

  TAuthToken noNumber = TAuthToken::Create(L"a", L"r", L"");
  EXPECT_TRUE(noNumber == TAuthToken::CreateFromString(OlderForm(L"a\tr\t\tsoon")));
  // Fewer than four parts, and text that is no Base64, give the empty record.
  EXPECT_TRUE(TAuthToken() == TAuthToken::CreateFromString(OlderForm(L"a\tr\tx")));
  EXPECT_TRUE(TAuthToken() == TAuthToken::CreateFromString(L"%%%"));
}

// ---------------------------------------------------------------------------------------------
// JSON lookups and token replies

TEST(AuthJSON, MembersPathsAndClasses)
{
  TJSONValue* value = TJSONValue::ParseJSONValue(L"{\"a.b\":1,\"o\":{\"s\":\"t\"},\"l\":[\"x\",2]}");
  ASSERT_NE(nullptr, value);
  TFreeGuard<TJSONValue> guard(value);
  // On an object the name is a member's name, dots and all.
  EXPECT_EQ(L"1", JSON::GetString(value, L"a.b"));
  EXPECT_EQ(L"", JSON::GetString(value, L"o.s"));
  // On anything else it is a path.
  TJSONValue* list = nullptr;
  ASSERT_TRUE(JSON::TryGetValue(value, L"l", TJSONArray::StaticClass(), list));
  EXPECT_EQ(L"x", JSON::GetString(list, L"[0]"));
  EXPECT_EQ(L"2", JSON::GetString(list, L"[1]"));

  TJSONValue* found = value;
  EXPECT_FALSE(JSON::TryGetValue(value, L"o", TJSONArray::StaticClass(), found));
  EXPECT_EQ(value, found) << "a failed try leaves the result";
  EXPECT_FALSE(JSON::GetValue(value, L"o", TJSONArray::StaticClass(), found));
  EXPECT_EQ(nullptr, found) << "a failed get clears it";
  EXPECT_TRUE(JSON::GetValue(value, L"o", TJSONObject::StaticClass(), found));
  EXPECT_EQ(L"t", JSON::GetString(found, L"s"));
  String text = L"kept";
  EXPECT_FALSE(JSON::TryGetString(nullptr, L"a", text));
  EXPECT_EQ(L"kept", text);
}

TEST(OAuth2Token, ReadsRepliesAndTheirErrors)
{
  TAuthToken token = Parsed(R"({"access_token":"at","token_type":"Bearer","expires_in":3600,"refresh_token":"rt"})");
  EXPECT_EQ(L"at", token.AccessToken);
  EXPECT_EQ(L"rt", token.RefreshToken);
  EXPECT_EQ(3600, token.ExpiresIn);
  EXPECT_EQ(L"", token.ExtraData);

  struct
  {
    const char* Reply;
    int32_t ExpiresIn;
  } lifetimes[] = {{R"({"access_token":"a","expires_in":"7200"})", 7200}, {R"({"access_token":"a"})", 0},
      {R"({"access_token":"a","expires_in":"soon"})", 0}, {R"({"access_token":"a","expires_in":1.5})", 0},
      {R"({"access_token":"a","expires_in":null})", 0}, {R"({"access_token":"a","error":""})", 0}};
  for (const auto& c : lifetimes)
  {
    token = Parsed(c.Reply);
    EXPECT_EQ(L"a", token.AccessToken) << c.Reply;
    EXPECT_EQ(c.ExpiresIn, token.ExpiresIn) << c.Reply;
  }

  ExpectRaises<EAuthorizationError>([] { Parsed(R"({"error":"invalid_grant","error_description":"Bad code"})"); },
      L"invalid_grant");
  EXPECT_TRUE(Parsed(R"({"error":"x")").AccessToken.empty());
  for (const char* notAnObject : {"", "[1]", "\"access_token\"", "<html>Bad gateway</html>"})
    EXPECT_TRUE(TAuthToken() == Parsed(notAnObject)) << notAnObject;
}

// ---------------------------------------------------------------------------------------------
// Redirects

TEST(OAuth2Redirect, ParametersCountAtTheQueryStartAndAfterAmpersands)
{
  struct
  {
    const Char* Text;
    const Char* Name;
    const Char* Value;
  } cases[] = {
      {L"GET /?code=a%20b&x=1", L"code", L"a b"},
      {L"GET /?code=a%20b&x=1", L"x", L"1"},
      {L"GET /?code=abc&state=x", L"state", L"x"},
      {L"GET /cb?state=s&code=%E2%82%AC+1", L"code", L"\u20ac+1"},
      {L"GET /?error_code=5&code=c", L"code", L"c"},
      {L"GET /?error_code=5", L"code", L""},
      {L"GET /?xcode=1&codes=2", L"code", L""},
      {L"GET /?code=&state=s", L"code", L""},
      {L"GET /?code", L"code", L""},
      {L"GET /favicon.ico", L"code", L""},
      {L"code=bare&y=2", L"code", L"bare"},
      {L"GET /?a=1&code=last", L"code", L"last"},
      {L"GET /?A=1", L"a", L""},
      {L"", L"code", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Value, TOAuth2::ExtractParam(c.Text, c.Name)) << U8(c.Text) << " " << U8(c.Name);
}

TEST(OAuth2Redirect, ErrorsAndMissingCodes)
{
  EXPECT_EQ(L"abc", TOAuth2::ExtractAuthorizationCode(L"GET /?code=abc&state=x", L"code"));
  ExpectRaises<EInvalidOperation>(
      [] { TOAuth2::ExtractAuthorizationCode(L"GET /?error=access_denied&error_description=User%20said%20no", L"code"); },
      L"access_denied\r\nUser said no");
  // An error parameter wins over a code.
  ExpectRaises<EInvalidOperation>([] { TOAuth2::ExtractAuthorizationCode(L"GET /?code=c&error=e", L"code"); }, L"e\r\n");
  ExpectRaises<EInvalidArgument>([] { TOAuth2::ExtractAuthorizationCode(L"GET /favicon.ico", L"code"); },
      L"GET /favicon.ico");
  // "error_code" is no "error", and an empty code is no code.
  ExpectRaises<EInvalidArgument>([] { TOAuth2::ExtractAuthorizationCode(L"GET /?error_code=1&code=", L"code"); },
      L"GET /?error_code=1&code=");
  EXPECT_NO_THROW(TOAuth2::CheckForError(L"GET /?error="));
}

// ---------------------------------------------------------------------------------------------
// The redirect listener

TEST(AuthServer, AnswersTheBrowserOnTheLoopbackAddress)
{
  TWinsock winsock;
  std::vector<String> requests;
  TAuthServer* server = StartListener([&](const String& ARequest) { requests.push_back(ARequest); }, L"");
  ASSERT_TRUE(server);
  TFreeGuard<TAuthServer> guard(server);

  TClient client(RedirectPort);
  ASSERT_TRUE(client.Connected());
  sockaddr_in bound{};
  int length = sizeof(bound);
  ASSERT_EQ(0, getsockname(server->Socket(), reinterpret_cast<sockaddr*>(&bound), &length));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);
  EXPECT_EQ(htons(RedirectPort), bound.sin_port);
  BOOL exclusive = FALSE;
  int size = sizeof(exclusive);
  ASSERT_EQ(0, getsockopt(server->Socket(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &size));
  EXPECT_TRUE(exclusive);

  EXPECT_EQ(ReplyHead + "<html><body>Please return to the app</body></html>",
      client.Request("GET /?code=a%20b&x=1 HTTP/1.1\r\nHost: 127.0.0.1:8090\r\n\r\n"));
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(L"GET /?code=a%20b&x=1", requests[0]);
  EXPECT_EQ(L"a b", TOAuth2::ExtractParam(requests[0], L"code"));

  // Every further request is answered and handed on; one without a version gives the empty text.
  TClient second(RedirectPort);
  EXPECT_EQ(ReplyHead + "<html><body>Please return to the app</body></html>", second.Request("garbage\r\n\r\n"));
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(L"", requests[1]);
}

TEST(AuthServer, PagesShowHandlerErrorsEscapedAndTheHomeRefresh)
{
  TWinsock winsock;
  String message;
  TAuthServer* server = StartListener([&](const String&) {
    if (!message.empty())
      throw EInvalidOperation(message);
  }, L"https://app.example/home");
  ASSERT_TRUE(server);
  TFreeGuard<TAuthServer> guard(server);

  const String head = L"<head><meta http-equiv=\"refresh\" content=\"3;url=https://app.example/home\"></head>";
  EXPECT_EQ(L"<html>" + head + L"<body>Please return to the app</body></html>", server->GetResponce(L"GET /"));
  message = L"<b>\"Tom & Jerry\"</b>";
  EXPECT_EQ(L"<html>" + head +
          L"<body><font color=\"red\">&lt;b&gt;&quot;Tom &amp; Jerry&quot;&lt;/b&gt;</font><br/><br/>"
          L"Please return to the app</body></html>",
      server->GetResponce(L"GET /"));

  // The same page reaches the browser, as UTF-8.
  message = L"<b>\u00e9";
  TClient client(RedirectPort);
  ASSERT_TRUE(client.Connected());
  const std::string page = client.Request("GET /?error=access_denied HTTP/1.1\r\n\r\n");
  EXPECT_NE(std::string::npos, page.find("<font color=\"red\">&lt;b&gt;\xC3\xA9</font>")) << page;
}

TEST(AuthServer, SilentClientsNeitherBlockTheListenerNorItsEnd)
{
  TWinsock winsock;
  std::atomic<int32_t> handled{0};
  TAuthServer* server = StartListener([&](const String&) { ++handled; }, L"");
  ASSERT_TRUE(server);
  TFreeGuard<TAuthServer> guard(server);

  // A client that connects and says nothing is dropped after the time-out; the browser behind it
  // is answered then.
  TClient silent(RedirectPort);
  ASSERT_TRUE(silent.Connected());
  TClient browser(RedirectPort);
  ASSERT_TRUE(browser.Connected());
  EXPECT_EQ(ReplyHead + "<html><body>Please return to the app</body></html>", browser.Request("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ("", silent.Receive());
  EXPECT_EQ(1, handled);

  // Freeing the listener while a silent client is connected does not wait for it: a listener
  // that waited would drop the client only once its time-out has run from the connection on.
  const DWORD connecting = GetTickCount();
  TClient another(RedirectPort);
  ASSERT_TRUE(another.Connected());
  // Accepted: the listener now serves the silent client.
  ASSERT_TRUE(PumpUntil([&] { return server->AcceptedCount() == 3; }, 20000));
  FreeAndNil(server);
  guard.Release();
  EXPECT_LT(GetTickCount() - connecting, DWORD{TAuthServer::ClientTimeOut}) << "freeing waited for the silent client";
  EXPECT_EQ("", another.Receive());
}

TEST(AuthServer, PortTakenEndsTheSecondListener)
{
  TWinsock winsock;
  TAuthServer* first = StartListener(nullptr, L"");
  ASSERT_TRUE(first);
  TFreeGuard<TAuthServer> firstGuard(first);
  TClient probe(RedirectPort);
  ASSERT_TRUE(probe.Connected());
  probe.Request("GET / HTTP/1.1\r\n\r\n");

  TAuthServer* second = New<TAuthServer>(RedirectPort, nullptr, L"");
  TFreeGuard<TAuthServer> secondGuard(second);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second->Handle(), 30000));
  ASSERT_TRUE(second->Finished());
  ASSERT_NE(nullptr, second->FatalException());
  EXPECT_TRUE(second->FatalException()->Is<EOSError>()) << U8(second->FatalException()->ClassName());

  // The first keeps answering.
  TClient client(RedirectPort);
  EXPECT_EQ(ReplyHead + "<html><body>Please return to the app</body></html>", client.Request("GET / HTTP/1.1\r\n\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Token requests against the loopback server

namespace
{
const char* const TokenReply = R"({"access_token":"at","expires_in":3600,"refresh_token":"rt","token_type":"Bearer"})";

// Every text a failure may show: the exception's message, and the general log afterwards.
std::vector<String> FailureTexts(const std::function<void()>& AAction)
{
  std::vector<String> texts;
  try
  {
    AAction();
    ADD_FAILURE() << "no exception raised";
  }
  catch (const Exception& e)
  {
    texts.push_back(e.ClassName() + L": " + e.Message());
  }
  return texts;
}
} // namespace

TEST(OAuth2Fetch, PostsTheGrantsAndReadsTheToken)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK", TokenReply, "Content-Type: application/json\r\n"); });

  TAuthToken token = TOAuth2::FetchToken(server.Url(L"/token"), TOAuth2::gtAccessCode, L"c", L"i", L"s");
  EXPECT_EQ(L"at", token.AccessToken);
  EXPECT_EQ(L"rt", token.RefreshToken);
  EXPECT_EQ(3600, token.ExpiresIn);
  token = TOAuth2::FetchToken(server.Url(L"/token"), TOAuth2::gtRefreshToken, L"r", L"i", L"s");
  EXPECT_EQ(L"at", token.AccessToken);
  // The caller's parameters go first and are escaped like the others; the list is the call's.
  TOAuth2::FetchToken(server.Url(L"/token"), TOAuth2::gtAccessCode, L"a b&c", L"i", L"s",
      TVYRWebParams::Add(nullptr, L"redirect_uri", L"http://127.0.0.1:8090/"));

  const std::vector<TLoopbackRequest> requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("POST", requests[0].Method);
  EXPECT_EQ("/token", requests[0].Target);
  EXPECT_EQ("application/x-www-form-urlencoded", requests[0].Header("Content-Type"));
  EXPECT_EQ("grant_type=authorization_code&code=c&client_id=i&client_secret=s", requests[0].Body);
  EXPECT_EQ("grant_type=refresh_token&refresh_token=r&client_id=i&client_secret=s", requests[1].Body);
  EXPECT_EQ("redirect_uri=http%3a%2f%2f127.0.0.1%3a8090%2f&grant_type=authorization_code&code=a%20b%26c&client_id=i&"
            "client_secret=s",
      requests[2].Body);

  // Fetch hands the body over at position 0.
  TFreeGuard<TMemoryStream> body(TOAuth2::Fetch(server.Url(L"/raw"), TVYRWebParams::Add(nullptr, L"k", L"\u00e9")));
  EXPECT_EQ(0, body->Position());
  EXPECT_EQ(static_cast<int64_t>(strlen(TokenReply)), body->Size());
  EXPECT_EQ("k=%c3%a9", server.Requests()[3].Body);
}

TEST(OAuth2Fetch, FailuresRaiseWithoutTheSecrets)
{
  TLoopbackServer server([](const TLoopbackRequest& ARequest) {
    if (ARequest.Target == "/denied")
      return TLoopbackServer::Reply(400, "Bad Request", R"({"error":"invalid_grant"})");
    if (ARequest.Target == "/error")
      return TLoopbackServer::Reply(200, "OK", R"({"error":"invalid_client","error_description":"Unknown client"})");
    return TLoopbackServer::Reply(200, "OK", "<html>not json</html>");
  });
  const String code = L"SECRET-CODE", secret = L"SECRET-CLIENT", refresh = L"SECRET-REFRESH";
  Char folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const String logFile = String(folder) + L"quvo-auth-" + IntToStr(GetCurrentProcessId()) + L".log";
  DeleteFileW(logFile.c_str());
  LogInit(logFile, 0);
  TLeaveGuard logOff([&] {
    LogInit(String(), 0);
    DeleteFileW(logFile.c_str());
  });

  ExpectRaises<EVYRWebError>([&] { TOAuth2::FetchToken(server.Url(L"/denied"), TOAuth2::gtAccessCode, code, L"i", secret); },
      L"Error: 400 \r\nBad Request");
  try
  {
    TOAuth2::FetchToken(server.Url(L"/denied"), TOAuth2::gtRefreshToken, refresh, L"i", secret);
  }
  catch (const EVYRWebError& e)
  {
    EXPECT_EQ(400, e.ErrorInfo.ErrorCode);
  }
  ExpectRaises<EAuthorizationError>(
      [&] { TOAuth2::FetchToken(server.Url(L"/error"), TOAuth2::gtAccessCode, code, L"i", secret); }, L"invalid_client");
  EXPECT_TRUE(TAuthToken() == TOAuth2::FetchToken(server.Url(L"/html"), TOAuth2::gtAccessCode, code, L"i", secret));

  // Every error path, the unreachable service and the browser's page included, keeps the
  // secrets to itself, and so does the general log.
  std::vector<String> texts;
  auto add = [&](const std::vector<String>& AMore) { texts.insert(texts.end(), AMore.begin(), AMore.end()); };
  add(FailureTexts([&] { TOAuth2::FetchToken(server.Url(L"/denied"), TOAuth2::gtAccessCode, code, L"i", secret); }));
  add(FailureTexts([&] { TOAuth2::FetchToken(server.Url(L"/error"), TOAuth2::gtRefreshToken, refresh, L"i", secret); }));
  add(FailureTexts([&] { TOAuth2::FetchToken(L"http://127.0.0.1:1/token", TOAuth2::gtAccessCode, code, L"i", secret); }));
  add(FailureTexts([&] { TOAuth2::Fetch(L"http://127.0.0.1:1/token", TVYRWebParams::Add(nullptr, L"client_secret", secret)); }));
  {
    TWinsock winsock;
    TAuthServer* listener = New<TAuthServer>(RedirectPort, [&](const String& ARequest) {
      TOAuth2::FetchToken(server.Url(L"/error"), TOAuth2::gtAccessCode, TOAuth2::ExtractAuthorizationCode(ARequest, L"code"),
          L"i", secret);
    }, L"");
    TFreeGuard<TAuthServer> guard(listener);
    TClient browser(RedirectPort);
    const std::string page = browser.Request("GET /?code=SECRET-CODE HTTP/1.1\r\n\r\n");
    EXPECT_NE(std::string::npos, page.find("invalid_client")) << page;
    texts.push_back(UTF8ToString(page));
  }
  ASSERT_GE(texts.size(), 5u);
  for (const String& text : texts)
    EXPECT_EQ(String::npos, text.find(L"SECRET")) << U8(text);
  if (GetFileAttributesW(logFile.c_str()) != INVALID_FILE_ATTRIBUTES)
  {
    TFreeGuard<TMemoryStream> log(New<TMemoryStream>());
    log->LoadFromFile(logFile);
    const std::string bytes(static_cast<const char*>(log->Memory()), static_cast<size_t>(log->Size()));
    EXPECT_EQ(std::string::npos, bytes.find("SECRET")) << bytes;
    EXPECT_EQ(std::string::npos, bytes.find(std::string("S\0E\0C\0R\0E\0T", 11))) << bytes;
  }
}
