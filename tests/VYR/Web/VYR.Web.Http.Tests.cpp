/*
 * Exercises the HTTP classes over real sockets, mostly against loopback servers started inside
 * each test. A request built with TVYRHttp or THttpConnection goes out, the server records what
 * arrived, and the test compares the reply, the error record and the recorded requests with what
 * it expects. The input stream tests read generated resources at chosen offsets and deduce from
 * the recorded Range headers which blocks were fetched. Task dispatcher, log file name, proxy
 * settings and cached stream memory are shared by the process, so tests that change them use
 * guards or release calls.
 */
#include "TestUtils.h"
#include "LoopbackServer.h"
#include "FileTestFolder.h"
#include "MainThreadPump.h"
#include "VYR.Utils.Logger.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Web.Http.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// A resource whose bytes tell their offset apart.
std::string Resource(size_t ASize)
{
  std::string data(ASize, '\0');
  // The second term keeps the pattern from repeating every 256 bytes, because 7 * 256 is 0 modulo
  // 256. Offset 0 gives 0, offset 256 gives 1792 + 1, which is 1 in the low byte, and offset 65536
  // gives 261, which is 5. A block delivered at the wrong place therefore shows up in a
  // comparison.
  for (size_t i = 0; i < ASize; ++i)
    data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return data;
}

TVYRWebURL Url(const TLoopbackServer& AServer, const std::wstring& APath = L"/r")
{
  // THttpConnection and TVYRHttpInputStream take a parsed URL, while TVYRHttp::Get and Post take
  // the text, so tests of the first two go through this helper.
  TVYRWebURL url;
  url.ParseHttp(AServer.Url(APath));
  return url;
}

std::string Text(TVYRMemoryStream* AStream)
{
  // The length is passed explicitly because the resource bytes include zeros, at which a plain C
  // string would end. The stream's position plays no part.
  return std::string(static_cast<const char*>(AStream->Memory()), static_cast<size_t>(AStream->Size()));
}

// The whole stream from its start, read in pieces of APiece bytes.
std::string ReadAll(TStream* AStream, int32_t APiece = 50000)
{
  std::string data;
  std::string piece(static_cast<size_t>(APiece), '\0');
  AStream->SetPosition(0);
  // Stops at the first Read that returns 0 or less, so a stream that fails midway yields a short
  // string and the caller's comparison fails. The default piece of 50000 does not divide 65536:
  // the second read covers 50000 to 99999 and crosses a block border.
  for (int32_t n; (n = AStream->Read(piece.data(), APiece)) > 0;)
    data.append(piece.data(), static_cast<size_t>(n));
  return data;
}

std::string ReadAt(TStream* AStream, int64_t APosition, int32_t ACount)
{
  std::string data(static_cast<size_t>(ACount), '\0');
  AStream->SetPosition(APosition);
  // Read is called once and the string is cut to the count it returned. A test that asks for
  // 100000 bytes thus also demands that one Read spans several blocks, and a read at the end or on
  // a stopped stream gives an empty string.
  data.resize(static_cast<size_t>(AStream->Read(data.data(), ACount)));
  return data;
}

// The Range values of the recorded requests of one method, "-" for a request without one.
std::vector<std::string> Ranges(const TLoopbackServer& AServer, const std::string& AMethod = "GET")
{
  // Keeps the order in which the server recorded the requests, so an expected list checks both the
  // number of requests and their sequence.
  std::vector<std::string> ranges;
  for (const TLoopbackRequest& r : AServer.Requests())
    if (r.Method == AMethod)
      ranges.push_back(r.HasHeader("Range") ? r.Header("Range") : "-");
  return ranges;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Header lines

TEST(HttpHeaders, MatchNamesAtLineStartsOnly)
{
  // Start and Finish count characters from 1, and Finish is one past the last character of the
  // line, without its line break. In the first case the line before takes 15 characters and its
  // break 2, so the match starts at 18; its own 13 characters put Finish at 31. Both are 0 when
  // nothing matches. Extracted is what remains once the line and the break after it are gone.
  struct TCase
  {
    const wchar_t* Headers;
    const wchar_t* Name;
    bool Found;
    const wchar_t* Value;
    int32_t Start, Finish;
    const wchar_t* Extracted;
  };
  const TCase cases[] = {
      {L"X-User-Agent: a\r\nUser-Agent: b", L"User-Agent", true, L"b", 18, 31, L"X-User-Agent: a\r\n"},
      {L"X-User-Agent: a\r\nZ: 1", L"User-Agent", false, L"", 0, 0, L"X-User-Agent: a\r\nZ: 1"},
      {L"User-Agent-X: a", L"User-Agent", false, L"", 0, 0, L"User-Agent-X: a"},
      {L"A: 1\r\nuser-agent: c\r\nB: 2", L"User-Agent", true, L"c", 7, 20, L"A: 1\r\nB: 2"},
      {L"User-Agent:\r\nB: 2", L"User-Agent", true, L"", 1, 12, L"B: 2"},
      {L"Cookie: a=1; Cookie: b=2", L"Cookie", true, L"a=1; Cookie: b=2", 1, 25, L""},
      {L"", L"Cookie", false, L"", 0, 0, L""},
  };
  for (const TCase& c : cases)
  {
    String value;
    // Starting from -1 shows that Get itself writes the zeros for a missing name instead of
    // leaving the arguments alone.
    int32_t start = -1, finish = -1;
    EXPECT_EQ(c.Found, THttpHeaders::Get(c.Headers, c.Name, value, start, finish)) << U8(c.Headers);
    EXPECT_EQ(c.Value, value) << U8(c.Headers);
    EXPECT_EQ(c.Start, start) << U8(c.Headers);
    EXPECT_EQ(c.Finish, finish) << U8(c.Headers);
    EXPECT_EQ(c.Found, THttpHeaders::Contains(c.Headers, c.Name));
    // Extract shortens the string it is given, so it works on a copy and the literal of the case
    // stays available for the messages.
    String headers = c.Headers;
    EXPECT_EQ(c.Found, THttpHeaders::Extract(headers, c.Name, value));
    EXPECT_EQ(c.Extracted, headers) << U8(c.Headers);
  }
}

// ---------------------------------------------------------------------------------------------
// Requests against the loopback server

TEST(HttpConnection, DeliversTheBodyInChunksWithRisingProgress)
{
  // 1048576 is four times 262144, the largest chunk accepted below, so a correct transfer has to
  // call the data procedure at least four times.
  const std::string data = Resource(1048576);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  TFreeGuard<THttpConnection> connection(New<THttpConnection>(Url(server)));
  std::string body;
  std::vector<int32_t> chunks;
  std::vector<std::pair<int64_t, int64_t>> progress;
  THttpResponse response = connection->Request(L"GET", nullptr, nullptr, nullptr,
      [&](int64_t APosition, int64_t ATotal) {
        progress.emplace_back(APosition, ATotal);
        return true;
      },
      [&](const void* AData, int32_t ASize) {
        chunks.push_back(ASize);
        body.append(static_cast<const char*>(AData), static_cast<size_t>(ASize));
        return true;
      });
  EXPECT_EQ(200, response.StatusCode);
  EXPECT_EQ(L"OK", response.StatusText);
  EXPECT_EQ(1048576, response.ContentLength);
  EXPECT_EQ(L"application/octet-stream", response.ContentType);
  EXPECT_NE(String::npos, response.RawHeaders.find(L"Content-Length: 1048576"));
  EXPECT_TRUE(body == data);
  // Stops the test here if no data came: together with the size comparison below it guarantees
  // that progress.back() has an element to return.
  ASSERT_FALSE(chunks.empty());
  for (int32_t size : chunks)
    EXPECT_TRUE(size > 0 && size <= 262144) << size;
  // One progress call belongs to each chunk. As chunks are not empty, the positions must rise
  // strictly and end at the total.
  ASSERT_EQ(chunks.size(), progress.size());
  for (size_t i = 0; i < progress.size(); ++i)
  {
    EXPECT_EQ(1048576, progress[i].second);
    if (i > 0)
    {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
  EXPECT_EQ(1048576, progress.back().first);

  // The connection runs further requests.
  body.clear();
  connection->Request(L"GET", nullptr, nullptr, nullptr, nullptr, [&](const void* AData, int32_t ASize) {
    body.append(static_cast<const char*>(AData), static_cast<size_t>(ASize));
    return true;
  });
  EXPECT_TRUE(body == data);
}

TEST(HttpConnection, SendsRangesAndChecksTheReply)
{
  const std::string data = Resource(5000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  struct TCase
  {
    // Size is a byte count and -1 means up to the end. The header names the last byte inclusively,
    // so offset 1000 with size 500 becomes 1000-1499. Offset 0 with size -1 is the whole resource
    // and is expected to send no Range header, which Ranges reports as a dash.
    int64_t Offset, Size;
    const char* Range;
    size_t First, Length;
  };
  const TCase cases[] = {{1000, 500, "bytes=1000-1499", 1000, 500}, {1000, -1, "bytes=1000-", 1000, 4000}, {0, -1, "-", 0, 5000}};
  for (const TCase& c : cases)
  {
    TVYRMemoryStream* body = New<TVYRMemoryStream>();
    TFreeGuard<TVYRMemoryStream> freeBody(body);
    TVYRWebErrorInfo info = TVYRHttp::Get(server.Url(L"/r"))
                                ->SetRange(TComPtr<IVYRWebRequestRange>(New<TVYRWebRequestRange>(c.Offset, c.Size)).Get())
                                ->OnData(body)
                                ->RunNoThread();
    EXPECT_EQ(0, info.ErrorCode) << U8(info.ErrorMessage);
    // The server lives through all cases and keeps adding to its record, so the last entry is the
    // one of this case.
    EXPECT_EQ(c.Range, Ranges(server).back());
    EXPECT_TRUE(Text(body) == data.substr(c.First, c.Length)) << c.Range;
  }
}

TEST(HttpConnection, SendsTheDefaultHeadersUnlessTheExtraLinesReplaceThem)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK", "done"); });
  // Extra header lines travel in the URL text: whatever follows the first line break after the
  // address is taken as header lines. The tests below append them to this base.
  const String base = server.Url(L"/form?a=1");

  // POST: the form content type, the user agent and keep-alive; the path and query travel as
  // they are, the posted bytes exactly.
  EXPECT_TRUE(TVYRHttp::Post(base)->OnPost(AnsiString("x=1&y=2"))->RunNoThread().Succeeded());
  // An extra Content-Type replaces the default; a line that only ends in the name does not
  // count as the name ("X-User-Agent"), so the default user agent stays.
  EXPECT_TRUE(TVYRHttp::Post(base + L"\r\nContent-Type: application/json\r\nX-User-Agent: a")->OnPost(AnsiString("{}"))->RunNoThread().Succeeded());
  // An empty User-Agent line suppresses the header; GET sends no content type.
  EXPECT_TRUE(TVYRHttp::Get(base + L"\r\nUser-Agent:")->RunNoThread().Succeeded());

  // RunNoThread returns after the request has finished, so the records stand in the order of the
  // calls above and can be addressed by index.
  std::vector<TLoopbackRequest> requests = server.Requests();
  ASSERT_EQ(3u, requests.size());
  const std::string agent = U8(TVYRWebSettings::GetUserAgent());

  EXPECT_EQ("POST", requests[0].Method);
  EXPECT_EQ("/form?a=1", requests[0].Target);
  EXPECT_EQ("x=1&y=2", requests[0].Body);
  EXPECT_EQ("application/x-www-form-urlencoded", requests[0].Header("Content-Type"));
  EXPECT_EQ(agent, requests[0].Header("User-Agent"));
  EXPECT_EQ("300", requests[0].Header("Keep-Alive"));
  // The value alone would not reveal a header sent twice, so the count is checked too, here for
  // the default and below for the replacement.
  EXPECT_EQ(1, requests[0].HeaderCount("Content-Type"));

  EXPECT_EQ("application/json", requests[1].Header("Content-Type"));
  EXPECT_EQ(1, requests[1].HeaderCount("Content-Type"));
  EXPECT_EQ(agent, requests[1].Header("User-Agent"));
  EXPECT_EQ("a", requests[1].Header("X-User-Agent"));
  EXPECT_EQ("{}", requests[1].Body);

  EXPECT_EQ("GET", requests[2].Method);
  EXPECT_FALSE(requests[2].HasHeader("User-Agent")) << requests[2].Head;
  EXPECT_FALSE(requests[2].HasHeader("Content-Type")) << requests[2].Head;
}

TEST(HttpConnection, CookieLinesGoThroughTheCookieStore)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK"); });
  // The two Cookie lines are separated by another header. Taking out just the first match, or a
  // single run of neighbouring lines, would lose the second cookie or the line between them.
  const String url = server.Url(L"/c") + L"\r\nCookie: qa=1\r\nX-Other: z\r\nCookie: qb=2";
  EXPECT_TRUE(TVYRHttp::Get(url)->RunNoThread().Succeeded());
  std::vector<TLoopbackRequest> requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  // Both cookies arrive in the one line WinINet writes: none of ours travelled besides it.
  ASSERT_EQ(1, requests[0].HeaderCount("Cookie")) << requests[0].Head;
  const std::string cookies = requests[0].Header("Cookie");
  EXPECT_NE(std::string::npos, cookies.find("qa=1")) << cookies;
  EXPECT_NE(std::string::npos, cookies.find("qb=2")) << cookies;
  EXPECT_EQ("z", requests[0].Header("X-Other"));
}

TEST(HttpConnection, UploadsInChunksReportingProgress)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK"); });
  const std::string data = Resource(600000);
  std::vector<int64_t> positions;
  // soOwned hands the stream over to the request, which is why no guard frees it here.
  TVYRWebErrorInfo info = TVYRHttp::Post(server.Url(L"/up"))
                              ->OnPost(New<TVYRAnsiStringStream>(data), soOwned)
                              ->OnProgress([&](int64_t APosition, int64_t ATotal) {
                                EXPECT_EQ(600000, ATotal);
                                positions.push_back(APosition);
                                return true;
                              }, false)
                              ->RunNoThread();
  EXPECT_EQ(0, info.ErrorCode) << U8(info.ErrorMessage);
  // 600000 bytes make two chunks of 262144 and a rest of 75712, giving 262144, 524288 and 600000.
  // The final position is expected a second time, so a progress handler has to cope with a
  // repeated value on an upload.
  EXPECT_EQ((std::vector<int64_t>{262144, 524288, 600000, 600000}), positions);
  ASSERT_EQ(1u, server.RequestCount());
  EXPECT_TRUE(server.Requests()[0].Body == data);
  EXPECT_EQ("600000", server.Requests()[0].Header("Content-Length"));
}

TEST(HttpConnection, ReportsFailuresAsErrorRecords)
{
  const std::string data = Resource(5000);
  // With false as its second argument the server answers a range request with the whole resource,
  // which the first case relies on.
  TLoopbackServer whole(TLoopbackServer::Resource(&data, false));
  TLoopbackServer missing([](const TLoopbackRequest&) { return TLoopbackServer::Reply(404, "Not Found", "gone"); });

  // SetUp receives a request that already has the recording data procedure and returns it with the
  // setting under test. Code is the HTTP status for a refused status, and a negative number for
  // failures found by the classes themselves: -1 for writing, -2 for a cancel, -3 for a reply that
  // is not accepted.
  struct TCase
  {
    const char* What;
    std::function<TComPtr<IVYRHttpRequest>(TComPtr<IVYRHttpRequest>)> SetUp;
    const TLoopbackServer* Server;
    int32_t Code;
    const wchar_t* Message;
  };
  bool dataCalled = false;
  // The assignment has the value true, so this procedure notes that it was called and also tells
  // the connection to go on.
  THttpDataProc keep = [&](const void*, int32_t) { return dataCalled = true; };
  const TCase cases[] = {
      {"a whole reply to a range",
          [&](TComPtr<IVYRHttpRequest> R) { return R->SetRange(TComPtr<IVYRWebRequestRange>(New<TVYRWebRequestRange>(1000, -1)).Get()); },
          &whole, -3, L"Range is not supported by Server"},
      {"a status outside 2xx", [&](TComPtr<IVYRHttpRequest> R) { return R; }, &missing, 404, L"Not Found"},
      {"a progress that cancels",
          [&](TComPtr<IVYRHttpRequest> R) { return R->OnProgress([](int64_t, int64_t) { return false; }, false); }, &whole, -2,
          L"The operation has been canceled by user."},
      {"a data procedure that refuses", [&](TComPtr<IVYRHttpRequest> R) { return R->OnData([](const void*, int32_t) { return false; }); },
          &whole, -1, L"Cannot write data to the stream."},
      {"a reply above the accepted size", [&](TComPtr<IVYRHttpRequest> R) { return R->OnAccept(1000); }, &whole, -3,
          L"Content type is not accepted"},
      {"a cancel check at the accept point", [&](TComPtr<IVYRHttpRequest> R) {
         // The cast is needed to reach OnCheckCanceled on the class. A check that returns true at
         // this point ends as a reply that is not accepted, with -3, and not with the -2 of a
         // cancelling progress procedure.
         return static_cast<TVYRHttp*>(R.Get())->OnCheckCanceled([] { return true; });
       }, &whole, -3, L"Content type is not accepted"},
  };
  for (const TCase& c : cases)
  {
    dataCalled = false;
    TComPtr<IVYRHttpRequest> request = c.SetUp(TVYRHttp::Get(c.Server->Url(L"/r"))->OnData(keep));
    TVYRWebErrorInfo info = request->RunNoThread();
    EXPECT_EQ(c.Code, info.ErrorCode) << c.What;
    EXPECT_EQ(c.Message, info.ErrorMessage) << c.What;
    // All the -3 cases are decided from the reply's headers, before any body byte is passed on. A
    // caller's stream therefore stays untouched by a reply that was refused.
    if (c.Code == -3)
    {
      EXPECT_FALSE(dataCalled) << c.What;
    }
    // The exception text must equal the record's own text, so callers see the same message whether
    // they inspect the record or let it raise. A record without an error makes RaiseOnError return
    // true instead.
    ExpectRaises<EVYRWebError>([&] { TVYRHttp::RaiseOnError(info); }, info.ToString());
  }
  EXPECT_TRUE(TVYRHttp::RaiseOnError(TVYRWebErrorInfo()));
  ExpectRaises<EVYRWebError>([&] { TVYRHttp::RaiseOnError(TVYRHttp::Get(missing.Url())->RunNoThread()); }, L"Error: 404 \r\nNot Found");

  // OnAccept (0) accepts any size; the connection itself raises the write error by its class.
  EXPECT_TRUE(TVYRHttp::Get(whole.Url())->OnAccept(0)->OnData(keep)->RunNoThread().Succeeded());
  TFreeGuard<THttpConnection> connection(New<THttpConnection>(Url(whole)));
  ExpectRaises<EHttpWriteError>([&] {
    connection->Request(L"GET", nullptr, nullptr, nullptr, nullptr, [](const void*, int32_t) { return false; });
  }, L"Error: -1 \r\nCannot write data to the stream.");
}

TEST(HttpConnection, ReportsAnUnreachableServerByItsErrorNumber)
{
  // A port that was just free: nothing listens there.
  unsigned short port;
  {
    // The inner block ends the server's life before the request below is made; just the port
    // number is carried out of it.
    TLoopbackServer gone([](const TLoopbackRequest&) { return TLoopbackReply(); });
    port = gone.Port();
  }
  TVYRWebErrorInfo info = TVYRHttp::Get(L"http://127.0.0.1:" + IntToStr(port) + L"/")->RunNoThread();
  EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, info.ErrorCode) << U8(info.ErrorMessage);
  EXPECT_FALSE(info.ErrorMessage.empty());

  // A port past 16 bits never reaches the port of its lower 16 bits.
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK", "x"); });
  // A port cut to 16 bits would hit the running server: for port 50000 the text says 115536, whose
  // lower 16 bits are 50000 again. The outcome of the call is left open, and what counts is that
  // the server saw no request.
  TVYRHttp::Get(L"http://127.0.0.1:" + IntToStr(int32_t(server.Port()) + 65536) + L"/")->RunNoThread();
  EXPECT_EQ(0u, server.RequestCount());
}

// ---------------------------------------------------------------------------------------------
// The request object on the task dispatcher

TEST(HttpRequest, CompletesOnTheMainThreadAfterTheBody)
{
  const std::string data = Resource(300000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  TVYRMemoryStream* body = New<TVYRMemoryStream>();
  TFreeGuard<TVYRMemoryStream> freeBody(body);
  // Set as the last step of the completion handler, after the thread id, size and outcome are
  // stored, so the test reads those values once they are complete.
  std::atomic<bool> done{false};
  DWORD completedOn = 0;
  int64_t sizeAtCompletion = -1;
  TVYRWebErrorInfo outcome;
  uint64_t handle = TVYRHttp::Get(server.Url(L"/r"))
                        ->OnData(body)
                        ->OnComplete([&](const TVYRWebErrorInfo& AInfo) {
                          completedOn = GetCurrentThreadId();
                          // The size is taken inside the handler and not after the wait, which
                          // proves that the whole body was in the stream when completion was
                          // reported.
                          sizeAtCompletion = body->Size();
                          outcome = AInfo;
                          done.store(true);
                        }, true)
                        ->SetPriority(atpHigh)
                        ->Run();
  // The completion is delivered on this thread, so the test has to pump while it waits. A plain
  // blocking wait would keep the handler from running.
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 30000));
  EXPECT_TRUE(TaskDispatcher()->WaitFor(handle));
  EXPECT_EQ(GetCurrentThreadId(), completedOn);
  EXPECT_EQ(300000, sizeAtCompletion);
  EXPECT_TRUE(outcome.Succeeded()) << U8(outcome.ErrorMessage);
  EXPECT_TRUE(Text(body) == data);
}

TEST(HttpRequest, ACancelledTaskReportsCancellationWithoutTraffic)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(200, "OK"); });
  TVYRTaskDispatcher* dispatcher = TaskDispatcher();
  const int32_t savedLimit = dispatcher->MaxActiveTasks();
  // One task at a time, and a task that holds the only place: the request has to wait.
  dispatcher->SetMaxActiveTasks(1);
  // The limit belongs to the shared dispatcher. The guard puts it back even when an assertion
  // leaves the test early; otherwise later tests would run one task at a time.
  TLeaveGuard restore([&] { dispatcher->SetMaxActiveTasks(savedLimit); });
  TFreeGuard<TVYREvent> gate(New<TVYREvent>());
  TVYREvent* gateEvent = gate.Get();
  // Holds the single place until the gate is signalled. The wait is bounded at 30 seconds so that
  // a failing test still ends.
  uint64_t blocker = dispatcher->Run([gateEvent](const TVYRTaskCancelCallback&) { gateEvent->WaitForNoSynchronize(30000); });

  std::vector<TVYRWebErrorInfo> outcomes;
  uint64_t handle = TVYRHttp::Get(server.Url(L"/never"))->OnComplete([&](const TVYRWebErrorInfo& AInfo) { outcomes.push_back(AInfo); }, false)->Run();
  dispatcher->Cancel(handle, true);
  // The gate opens after the cancel, never before. In the other order the request could start and
  // reach the server, and the checks for zero requests and zero connections would depend on
  // timing.
  gate->Signal();
  dispatcher->WaitFor(blocker);

  ASSERT_EQ(1u, outcomes.size());
  EXPECT_EQ(-2, outcomes[0].ErrorCode);
  EXPECT_EQ(L"The operation has been canceled by user.", outcomes[0].ErrorMessage);
  EXPECT_EQ(0u, server.RequestCount());
  EXPECT_EQ(0, server.ConnectionCount());
}

// ---------------------------------------------------------------------------------------------
// TLS

TEST(HttpTls, ASelfSignedCertificateIsRefused)
{
  const char* portFile = std::getenv("QUVO_HTTPS_PORT_FILE");
  if (!portFile)
    GTEST_SKIP() << "runs with the HTTPS server of the CTest fixture";
  std::string path = portFile;
  // A path in Unix form is put under drive Z:, where Wine maps the root directory by default.
  if (!path.empty() && path[0] == '/')
    path = "Z:" + path;
  std::ifstream in(path);
  // Stays 0 when the file cannot be opened, so the assertion below reports the path instead of
  // letting the test connect to a meaningless port.
  int port = 0;
  in >> port;
  ASSERT_GT(port, 0) << path;
  TVYRMemoryStream* body = New<TVYRMemoryStream>();
  TFreeGuard<TVYRMemoryStream> freeBody(body);
  TVYRWebErrorInfo info = TVYRHttp::Get(L"https://127.0.0.1:" + IntToStr(port) + L"/page")->OnData(body)->RunNoThread();
  EXPECT_EQ(ERROR_INTERNET_INVALID_CA, info.ErrorCode) << U8(info.ErrorMessage);
  // The refusal has to come before any content is handed over, so the error code alone is not
  // enough.
  EXPECT_EQ(0, body->Size());
}

TEST(HttpTls, NoCodeSwitchesCertificateChecksOff)
{
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(SourceFile(L"src"))))
  {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // These are fragments and not full names, so one entry covers a family: IGNORE_CERT matches
    // the WinINet flags for a wrong host name and for a wrong date. The search runs over plain
    // text, so even a comment under src that mentions a fragment fails the test.
    for (const char* flag : {"IGNORE_CERT", "SECURITY_FLAG_IGNORE", "INTERNET_OPTION_SECURITY_FLAGS", "IGNORE_INVALID_CA"})
      EXPECT_EQ(std::string::npos, text.str().find(flag)) << entry.path().string() << ": " << flag;
  }
}

// ---------------------------------------------------------------------------------------------
// Secrets

TEST(HttpSecrets, NoErrorTextOrLogEntryCarriesThem)
{
  TFileTestFolder folder;
  const String savedLog = vyGeneralLogFileName;
  LogInit(folder / L"general.log", 0);
  TLeaveGuard restoreLog([&] { vyGeneralLogFileName = savedLog; });
  // Proxy and connection mode are process-wide. They are saved before the first request and
  // restored by the guard, or later tests would try to go through the dead proxy set below.
  const TVYRWebProxyInfo savedProxy = TVYRWebSettings::ProxyInfo();
  const TVYRWebConnectionMode savedMode = TVYRWebSettings::ConnectionMode();
  TLeaveGuard restoreSettings([&] {
    TVYRWebSettings::SetProxyInfo(savedProxy);
    TVYRWebSettings::SetConnectionMode(savedMode);
  });

  TLoopbackServer server([](const TLoopbackRequest& R) {
    if (R.Target == "/missing")
      return TLoopbackServer::Reply(404, "Not Found");
    return TLoopbackServer::Reply(200, "OK", "body");
  });
  unsigned short deadPort;
  {
    TLoopbackServer gone([](const TLoopbackRequest&) { return TLoopbackReply(); });
    deadPort = gone.Port();
  }
  const String secrets = L"\r\nCookie: sid=CookieSecret1\r\nAuthorization: Bearer TokenSecret2";
  std::vector<String> texts;
  // Adds the secret header lines to each URL and keeps the resulting error text, so that every
  // failure provoked through it is searched at the end.
  auto run = [&](const String& AUrl, const THttpDataProc& AData = nullptr) {
    TComPtr<IVYRHttpRequest> request = TVYRHttp::Get(AUrl + secrets);
    if (AData)
      request->OnData(AData);
    TVYRWebErrorInfo info = request->RunNoThread();
    texts.push_back(info.ToString());
    return info;
  };
  EXPECT_EQ(404, run(server.Url(L"/missing")).ErrorCode);
  EXPECT_EQ(-1, run(server.Url(L"/r"), [](const void*, int32_t) { return false; }).ErrorCode);
  EXPECT_NE(0, run(L"http://127.0.0.1:" + IntToStr(deadPort) + L"/").ErrorCode);
  // A data procedure that raises something else ends in the dispatcher's log.
  uint64_t handle = TVYRHttp::Get(server.Url(L"/r") + secrets)
                        ->OnData([](const void*, int32_t) -> bool { throw EInvalidOperation(L"the sink is closed"); })
                        ->Run();
  // The entry is written by the task, so the log may be read only after the task has ended.
  TaskDispatcher()->WaitFor(handle);
  // A proxy of the user's that cannot be reached, with its password.
  TVYRWebSettings::SetProxyInfo(TVYRWebProxyInfo::Create(L"127.0.0.1", IntToStr(deadPort), L"ProxyUser", L"ProxySecret3"));
  TVYRWebSettings::SetConnectionMode(ncmUserDefined);
  // The host lies in the reserved invalid top-level domain and the proxy port has no listener, so
  // this request fails without depending on an outside server.
  EXPECT_NE(0, run(L"http://example.invalid/").ErrorCode);

  std::string log;
  {
    std::ifstream in(std::filesystem::path(folder / L"general.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  // Proves that the log was written and read back. Without this line the searches below would also
  // pass on an empty or missing file.
  EXPECT_NE(std::string::npos, log.find("the sink is closed")) << log;
  for (const char* secret : {"CookieSecret1", "TokenSecret2", "ProxySecret3"})
  {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    for (const String& text : texts)
      EXPECT_EQ(String::npos, text.find(UTF8ToString(secret))) << U8(text);
  }
  // The cookie and the authorization did reach the server, where they belong.
  EXPECT_NE(std::string::npos, server.Requests()[0].Header("Cookie").find("CookieSecret1"));
  // Index 0 is the request for the missing page, the first one made. This check shows that the
  // secrets were really in use, so their absence from the texts means something.
  EXPECT_EQ("Bearer TokenSecret2", server.Requests()[0].Header("Authorization"));
}

// ---------------------------------------------------------------------------------------------
// Input stream

TEST(HttpInputStream, FetchesEveryBlockWithOneRequest)
{
  const std::string data = Resource(200000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  // With false as the last argument the stream loads the resource without waiting for a reader.
  // One HEAD supplies the size and one GET without a range supplies all four blocks: three of
  // 65536 bytes and a last one of 3392.
  TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", false));
  EXPECT_EQ(200000, stream->Size());
  EXPECT_TRUE(ReadAll(stream.Get()) == data);
  EXPECT_EQ((std::vector<std::string>{"-"}), Ranges(server, "HEAD"));
  EXPECT_EQ((std::vector<std::string>{"-"}), Ranges(server));
}

TEST(HttpInputStream, ALargeResourceArrivesIntact)
{
  // Many blocks whose fresh pages a second thread prepares while the worker reads into them;
  // the last ones are fetched first, before that thread can have reached them.
  const size_t size = (32 << 20) + 12345;
  const std::string data = Resource(size);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  for (bool onDemand : {false, true})
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", onDemand));
    EXPECT_TRUE(ReadAt(stream.Get(), static_cast<int64_t>(size) - 100000, 100000) == data.substr(size - 100000)) << onDemand;
    EXPECT_TRUE(ReadAll(stream.Get(), 65536) == data) << onDemand;
  }
}

// Streams whose cache takes the memory a freed one wrote: each reads its own resource, whether
// it is smaller or larger than the one before, and on demand no block is taken for present
// because the memory still holds the bytes of another resource.
TEST(HttpInputStream, AStreamInTheMemoryOfAFreedOneReadsOnlyItsOwnResource)
{
  // Emptied before and after the test, so that the memory reused here comes from this test's
  // streams and none of it is kept for later ones.
  TVYRHttpInputStream::ReleaseCachedMemory();
  TLeaveGuard release([] { TVYRHttpInputStream::ReleaseCachedMemory(); });
  std::string first = Resource(3 << 20);
  // Inverting changes every byte, so what this resource leaves in memory differs at each offset
  // from the two resources read later. A leftover byte cannot pass for a correct one.
  for (char& c : first)
    c = static_cast<char>(~c);
  const std::string smaller = Resource((1 << 20) + 5), larger = Resource((5 << 20) + 3);
  TLoopbackServer server(TLoopbackServer::Resource(&first));
  TLoopbackServer smallServer(TLoopbackServer::Resource(&smaller));
  TLoopbackServer largeServer(TLoopbackServer::Resource(&larger));
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", false));
    EXPECT_TRUE(ReadAll(stream.Get()) == first);
  }
  for (bool onDemand : {true, false})
    for (TLoopbackServer* next : {&smallServer, &largeServer})
    {
      const std::string& data = next == &smallServer ? smaller : larger;
      SCOPED_TRACE(testing::Message() << data.size() << (onDemand ? " on demand" : ""));
      TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(*next), L"", onDemand));
      // The last 70000 bytes are more than one block, so this read always touches at least two
      // blocks before the start of the resource is asked for.
      const int64_t last = static_cast<int64_t>(data.size()) - 70000;
      EXPECT_TRUE(ReadAt(stream.Get(), last, 70000) == data.substr(static_cast<size_t>(last)));
      EXPECT_TRUE(ReadAt(stream.Get(), 100000, 1000) == data.substr(100000, 1000));
      EXPECT_TRUE(ReadAll(stream.Get()) == data);
    }
}

TEST(HttpInputStream, OnDemandFetchesFromTheBlockAReaderNeeds)
{
  const std::string data = Resource(200000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", true));
  EXPECT_EQ(0u, Ranges(server).size());

  // 150000 / 65536 is 2, so the reader needs block 2, which begins at 131072. The request starts
  // at that block border and is open-ended, hence the expected range.
  EXPECT_TRUE(ReadAt(stream.Get(), 150000, 100) == data.substr(150000, 100));
  // The last bytes come from the same reply: blocks 2 and 3 in one request.
  EXPECT_TRUE(ReadAt(stream.Get(), 199990, 100) == data.substr(199990));
  EXPECT_EQ((std::vector<std::string>{"bytes=131072-"}), Ranges(server));

  // Blocks 0 and 1 are still missing. Fetching from offset 0 needs no Range header, so the second
  // entry is a dash.
  EXPECT_TRUE(ReadAll(stream.Get()) == data);
  EXPECT_EQ((std::vector<std::string>{"bytes=131072-", "-"}), Ranges(server));
}

TEST(HttpInputStream, AReopenedCacheFetchesOnlyItsMarkedBlocks)
{
  const std::string data = Resource(200000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  TFileTestFolder folder;
  const String cache = folder / L"cache.bin";
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), cache, true));
    // The last block is read first, then block 2. That leaves blocks 0 and 1 unfetched when the
    // stream closes, while the file already has its full length of 200000 bytes.
    EXPECT_TRUE(ReadAt(stream.Get(), 199990, 10) == data.substr(199990));
    EXPECT_TRUE(ReadAt(stream.Get(), 150000, 10) == data.substr(150000, 10));
  }
  TBytes half = TFileTestFolder::ReadFile(cache);
  ASSERT_EQ(200000u, half.size());
  TVYRMemoryStream* halfStream = New<TVYRMemoryStream>();
  TFreeGuard<TVYRMemoryStream> freeHalf(halfStream);
  halfStream->WriteBuffer(half.data(), static_cast<int64_t>(half.size()));
  TFreeGuard<TVYRListOf<int32_t>> marked(New<TVYRListOf<int32_t>>());
  // Unfetched blocks are recognised from the content of the cache alone: the list receives their
  // indices, here 0 and 1. Without a list the call just tells whether the cache is complete.
  TVYRHttpInputStream::ValidateCacheStream(halfStream, marked.Get());
  ASSERT_EQ(2, marked->Count());
  EXPECT_EQ(0, marked->Items(0));
  EXPECT_EQ(1, marked->Items(1));
  EXPECT_FALSE(TVYRHttpInputStream::ValidateCacheStream(halfStream));

  // The requests of the first stream are already on record, so the checks below count from here:
  // one HEAD and one GET for the two missing blocks.
  const size_t before = server.RequestCount();
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), cache, false));
    EXPECT_TRUE(ReadAll(stream.Get()) == data);
  }
  std::vector<TLoopbackRequest> requests = server.Requests();
  ASSERT_EQ(before + 2, requests.size());
  EXPECT_EQ("HEAD", requests[before].Method);
  EXPECT_EQ("GET", requests[before + 1].Method);
  EXPECT_FALSE(requests[before + 1].HasHeader("Range"));
  TBytes full = TFileTestFolder::ReadFile(cache);
  EXPECT_TRUE(std::string(full.begin(), full.end()) == data);

  // A complete cache is served without any request.
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), cache, true));
    // A complete cache needs no server, so the stream does not even create a connection. Code that
    // uses Connection() has to expect null.
    EXPECT_EQ(nullptr, stream->Connection());
    EXPECT_TRUE(ReadAll(stream.Get()) == data);
  }
  EXPECT_EQ(before + 2, server.RequestCount());
}

TEST(HttpInputStream, SeeksWithinTheResourceAndRefusesWrites)
{
  const std::string data = Resource(200000);
  TLoopbackServer server(TLoopbackServer::Resource(&data));
  TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", true));
  // Targets outside 0 to 200000 are clamped to the nearest end instead of failing. The calls build
  // on each other: the move of -1000 starts from the end reached just before and gives 199000.
  EXPECT_EQ(0, stream->Seek(-10, soBeginning));
  EXPECT_EQ(200000, stream->Seek(10, soEnd));
  EXPECT_EQ(199000, stream->Seek(-1000, soCurrent));
  EXPECT_EQ(0, stream->Seek(-300000, soCurrent));
  EXPECT_EQ(200000, stream->Seek(500000, soBeginning));
  char byte = 0;
  // The seek above left the position at the end, so reading returns 0 and does not raise or wait.
  EXPECT_EQ(0, stream->Read(&byte, 1));
  ExpectRaises<EInvalidOperation>([&] { stream->Write("x", 1); }, L"TVYRHttpInputStream");
  ExpectRaises<EInvalidOperation>([&] { stream->SetSize(10); }, L"TVYRHttpInputStream");
}

TEST(HttpInputStream, ReadsShortLastBlocksExactly)
{
  // Sizes whose last block is too short for a marker of its own, and their neighbours.
  for (size_t size : {65538u, 65537u, 65539u, 65540u, 131073u, 2u, 65536u})
  {
    // With blocks of 65536 bytes, 65537 leaves a last block of 1 byte, 65538 one of 2, 65539 one
    // of 3 and 65540 one of 4. 131073 puts the single byte behind two full blocks, 2 is a lone
    // short block, and 65536 has no short block at all.
    const std::string data = Resource(size);
    TLoopbackServer server(TLoopbackServer::Resource(&data));
    for (bool onDemand : {false, true})
    {
      TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", onDemand));
      EXPECT_TRUE(ReadAll(stream.Get(), 4096) == data) << size << " " << onDemand;
      EXPECT_TRUE(ReadAt(stream.Get(), static_cast<int64_t>(size) - 1, 10) == data.substr(size - 1)) << size;
    }
  }
}

TEST(HttpInputStream, ARangeReplyEndingInsideABlockIsAskedAgain)
{
  const std::string data = Resource(200000);
  std::atomic<int> gets{0};
  TLoopbackServer server([&](const TLoopbackRequest& R) {
    int64_t first, last;
    // The order of the conditions matters: the counter rises just for GET requests with a range,
    // so exactly the first of those is cut short and the ones after it are served normally.
    if (R.Method == "GET" && TLoopbackServer::RequestedRange(R, 200000, first, last) && gets++ == 0)
      return TLoopbackServer::Serve(R, data, first, 99999); // ends inside block 1
    return TLoopbackServer::Resource(&data)(R);
  });
  TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", true));
  // Offset 120000 lies in block 1, which runs from 65536 to 131071. The first reply ends at 99999
  // and does not reach it, so the block is requested again from its start, not from the place
  // where the reply broke off.
  EXPECT_TRUE(ReadAt(stream.Get(), 120000, 100) == data.substr(120000, 100));
  EXPECT_TRUE(ReadAt(stream.Get(), 70000, 100) == data.substr(70000, 100));
  std::vector<std::string> ranges = Ranges(server);
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_EQ("bytes=65536-", ranges[0]);
  EXPECT_EQ("bytes=65536-", ranges[1]);
  EXPECT_TRUE(ReadAll(stream.Get()) == data);
}

TEST(HttpInputStream, ReadersOutwaitASlowServer)
{
  // Every reply comes later than a reader's first, brief wait for its block: the reader goes
  // on to wait for the worker's signal and still gets every byte.
  const std::string data = Resource(200000);
  // Just the GET replies are delayed. The HEAD that supplies the size is answered at once, so the
  // wait falls on the readers and not on the constructor.
  TLoopbackServer server([&](const TLoopbackRequest& R) {
    if (R.Method == "GET")
      Sleep(40);
    return TLoopbackServer::Resource(&data)(R);
  });
  for (bool onDemand : {false, true})
  {
    TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", onDemand));
    const DWORD start = GetTickCount();
    EXPECT_TRUE(ReadAt(stream.Get(), 150000, 100) == data.substr(150000, 100)) << onDemand;
    EXPECT_TRUE(ReadAll(stream.Get(), 4096) == data) << onDemand;
    EXPECT_LT(GetTickCount() - start, 5000u) << onDemand; // woken by the arrival, not by a wait's end
  }
}

TEST(HttpInputStream, StopsWhenTheServerIgnoresRanges)
{
  const std::string data = Resource(200000);
  TLoopbackServer server(TLoopbackServer::Resource(&data, false));
  TFreeGuard<TVYRHttpInputStream> stream(New<TVYRHttpInputStream>(Url(server), L"", true));
  const DWORD start = GetTickCount();
  // Block 2 needs a range, and a server that sends the whole resource instead is refused. The
  // waiting reader then gets 0 bytes rather than bytes from the wrong offset.
  EXPECT_EQ("", ReadAt(stream.Get(), 150000, 100));
  EXPECT_LT(GetTickCount() - start, 9000u); // woken by the failure, not by the wait's end
  EXPECT_TRUE(stream->Stopped());
  // Stopping is final for the stream: even offset 0, which could be fetched without a range,
  // yields nothing afterwards.
  EXPECT_EQ("", ReadAt(stream.Get(), 0, 100));
}

TEST(HttpInputStream, RefusesResourcesItCannotServe)
{
  TLoopbackServer server([](const TLoopbackRequest&) { return TLoopbackServer::Reply(404, "Not Found"); });
  // A HEAD reply's Content-Length of 2 GiB, written by hand (the body is never asked for).
  TLoopbackServer huge([](const TLoopbackRequest&) {
    TLoopbackReply r;
    // 2147483648 is one more than the largest signed 32-bit value, so this is the smallest size
    // that has to be refused.
    r.Text = "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n";
    return r;
  });
  // Both failures come out of the constructor. Free is there for the case that no exception is
  // raised, so that a failing test does not leak the stream.
  ExpectRaises<EHttpError>([&] { New<TVYRHttpInputStream>(Url(huge), L"", false)->Free(); },
      L"Error: -3 \r\nThe resource is too large: 2 GiB or more cannot be read as a stream");
  ExpectRaises<EHttpError>([&] { New<TVYRHttpInputStream>(Url(server, L"/missing"), L"", false)->Free(); }, L"Error: 404 \r\nNot Found");
}

TEST(HttpRequest, ABodyCutShortIsReportedNotPassedAsWhole)
{
  // The server declares 5000 bytes, sends 2000 and closes the connection.
  TLoopbackServer cut([](const TLoopbackRequest&) {
    TLoopbackReply r;
    r.Text = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(2000, 'x');
    // Closing is what ends the body early. On a connection left open the client would go on
    // waiting for the other 3000 bytes.
    r.Close = true;
    return r;
  });
  TFreeGuard<TVYRMemoryStream> body(New<TVYRMemoryStream>());
  TVYRWebErrorInfo info = TVYRHttp::Get(cut.Url(L"/r"))->OnData(body.Get())->RunNoThread();
  EXPECT_EQ(-1, info.ErrorCode);
  EXPECT_EQ(L"The connection closed before the whole reply arrived (2000 of 5000 bytes).", info.ErrorMessage);
  // The bytes that did arrive have already been passed on and stay in the stream. Callers must go
  // by the error record, because a stream with content is no sign of a complete reply.
  EXPECT_EQ(2000, body->Size());

  // A whole body and a HEAD reply, whose declared length has no body, stay successes.
  const std::string data = Resource(5000);
  TLoopbackServer whole(TLoopbackServer::Resource(&data, false));
  EXPECT_TRUE(TVYRHttp::Get(whole.Url(L"/r"))->OnData([](const void*, int32_t) { return true; })->RunNoThread().Succeeded());
  EXPECT_TRUE(TVYRHttp::Head(whole.Url(L"/r"))->OnData([](const void*, int32_t) { return true; })->RunNoThread().Succeeded());
}
