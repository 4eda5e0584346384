// Test resource: port8090
// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "ModalAnswerer.h"
#include "TestSurface.h"
#include "TestWindow.h"
#include "VYR.Threading.h"
#include "VYR.UI.Dialogs.Auth.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Web.Auth.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// No test here starts a browser: the shell's launcher is replaced by one that records the launch,
// and a Winsock client on a worker thread plays the browser, on 127.0.0.1:8090 only.

namespace
{
const u_short RedirectPort = 8090;
const String AuthorizeUrl = L"https://auth.test/authorize?client_id=i&redirect_uri=http%3A%2F%2F127.0.0.1%3A8090%2F";

// Winsock for the test's own sockets, for the span of a test.
struct TWinsock
{
  TWinsock() { WSAStartup(MAKEWORD(2, 2), &Data); }
  ~TWinsock() { WSACleanup(); }
  WSADATA Data;
};

// A socket holding 127.0.0.1:8090 exclusively, as another waiting program would; INVALID_SOCKET
// when the port is taken.
SOCKET HoldPort()
{
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(RedirectPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 1) != 0)
  {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Other programs on this machine (test runs of other build folders) use the fixed port too: a
// dialog is made only once it is free, so the test's client reaches the dialog's listener.
void WaitForFreePort()
{
  const bool free = PumpUntil(
      [] {
        SOCKET s = HoldPort();
        if (s == INVALID_SOCKET)
          return false;
        closesocket(s);
        return true;
      },
      240000);
  if (!free)
    ADD_FAILURE() << "port 8090 stayed taken by another process";
}

// The port the listener has bound; 0 while it has not (or could not).
int32_t BoundPort(const TAuthServer* AServer)
{
  sockaddr_in bound{};
  int length = sizeof(bound);
  if (!AServer || getsockname(AServer->Socket(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return 0;
  return ntohs(bound.sin_port);
}

// Waits until the dialog's listener holds the port (true) or has given up on it (false).
bool ListenerBound(TVYRAuthDialog* ADialog)
{
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (BoundPort(ADialog->AuthServer()) != RedirectPort && !ADialog->AuthServer()->Finished() &&
         GetTickCount64() < deadline)
    Sleep(5);
  return BoundPort(ADialog->AuthServer()) == RedirectPort;
}

// One browser request: the request line for the target, and the whole reply; empty when nothing
// listens.
std::string Get(const std::string& ATarget)
{
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(RedirectPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
  {
    const DWORD timeOut = 20000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeOut), sizeof(timeOut));
    const std::string request = "GET " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1:8090\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[4096];
    for (int count; (count = recv(s, buffer, sizeof(buffer), 0)) > 0;)
      reply.append(buffer, count);
  }
  closesocket(s);
  return reply;
}

// The browser, on a worker thread: requests the targets one after the other, keeps the pages and
// then runs AAfter there.
class TBrowser
{
public:
  ~TBrowser() { Join(); }
  void Start(std::vector<std::string> ATargets, std::function<void()> AAfter = nullptr)
  {
    FThread = std::thread([this, targets = std::move(ATargets), after = std::move(AAfter)] {
      for (const std::string& target : targets)
      {
        std::string page = Get(target);
        std::lock_guard<std::mutex> lock(FMutex);
        FPages.push_back(std::move(page));
        LastPageTick = GetTickCount64();
      }
      if (after)
        after();
      Done = true;
    });
  }
  // Waits for the requests, serving the main thread meanwhile (the listener may wait for it).
  bool Finish()
  {
    const bool done = PumpUntil([this] { return Done.load(); }, 30000);
    if (done)
      Join();
    return done;
  }
  std::vector<std::string> Pages()
  {
    std::lock_guard<std::mutex> lock(FMutex);
    return FPages;
  }
  std::atomic<bool> Done{false};
  std::atomic<ULONGLONG> LastPageTick{0};

private:
  void Join()
  {
    if (FThread.joinable())
      FThread.join();
  }
  std::thread FThread;
  std::mutex FMutex;
  std::vector<std::string> FPages;
};

// Records what the opening routines hand to the shell, and reads the address back.
struct TLaunches
{
  std::vector<TShellLaunch> Calls;
  // Runs on the main thread inside the launch, with the address opened.
  std::function<void(const String& AAddress)> OnOpen;
  TShellLauncher Launcher = [this](const TShellLaunch& ALaunch) {
    Calls.push_back(ALaunch);
    if (OnOpen)
      OnOpen(Address(ALaunch));
    return true;
  };
  TLaunches() { ShellSetLauncher(&Launcher); }
  ~TLaunches() { ShellSetLauncher(nullptr); }
  TLaunches(const TLaunches&) = delete;
  TLaunches& operator=(const TLaunches&) = delete;

  // Under Wine the browser is "winebrowser" with the quoted address as its parameter.
  static String Address(const TShellLaunch& ALaunch)
  {
    if (ALaunch.FileName != L"winebrowser")
      return ALaunch.FileName;
    const String& text = ALaunch.Parameters;
    return text.size() >= 2 && text.front() == L'"' && text.back() == L'"' ? text.substr(1, text.size() - 2) : text;
  }
};

// The consumer's record: each request and the thread it ran on.
struct TReceived
{
  std::mutex Mutex;
  std::vector<String> Requests;
  std::vector<DWORD> Threads;
  void Add(const String& ARequest)
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Requests.push_back(ARequest);
    Threads.push_back(GetCurrentThreadId());
  }
  size_t Count()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    return Requests.size();
  }
};

// The dialog on screen, if one is.
TVYRAuthDialog* OpenDialog()
{
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    if (auto* dialog = dynamic_cast<TVYRAuthDialog*>(Screen->Forms(i)))
      return dialog;
  return nullptr;
}

bool IsState(const String& AValue)
{
  return AValue.size() == 32 &&
         std::all_of(AValue.begin(), AValue.end(), [](Char c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

std::string Redirect(const String& AQuery)
{
  return "/?" + U8(AQuery);
}

// A dialog shown without its modal loop, so that it and its listener stay after a redirect it
// accepted; its consumer records what it got, and the browser opened once.
struct TShownDialog
{
  TWinsock Winsock;
  TLaunches Launches;
  TReceived Received;
  TVYRAuthDialog* Dialog = nullptr;
  String Opened;
  String State;

  explicit TShownDialog(const String& AUrl = AuthorizeUrl)
  {
    WaitForFreePort();
    Dialog = New<TVYRAuthDialog>(nullptr);
    Dialog->SetReceiveProc([this](const String& ARequest) { Received.Add(ARequest); });
    Dialog->SetGetUrlProc([AUrl] { return AUrl; });
    Launches.OnOpen = [this](const String& AAddress) { Opened = AAddress; };
    Dialog->Show();
    EXPECT_TRUE(PumpUntil([this] { return !Launches.Calls.empty(); }, 20000)) << "the browser opens";
    State = TOAuth2::ExtractParam(Opened, L"state");
    EXPECT_TRUE(ListenerBound(Dialog));
  }
  ~TShownDialog() { Dialog->Free(); }
  TShownDialog(const TShownDialog&) = delete;
  TShownDialog& operator=(const TShownDialog&) = delete;

  std::vector<std::string> Send(std::vector<std::string> ATargets)
  {
    TBrowser browser;
    browser.Start(std::move(ATargets));
    EXPECT_TRUE(browser.Finish());
    // The acceptance reaches the dialog through the main thread's queue.
    PumpFor(50);
    return browser.Pages();
  }
};

// Restores the application's main form on leave.
struct TMainFormScope
{
  TCustomForm* Old;
  explicit TMainFormScope(TCustomForm* AForm) : Old(Application->MainForm()) { Application->SetMainForm(AForm); }
  ~TMainFormScope() { Application->SetMainForm(Old); }
};
} // namespace

// -- The state ---------------------------------------------------------------------------------

TEST(AuthDialogState, EachRequestGetsItsOwnRandomState)
{
  const String a = TVYRAuthDialog::NewState(), b = TVYRAuthDialog::NewState();
  EXPECT_TRUE(IsState(a)) << U8(a);
  EXPECT_TRUE(IsState(b)) << U8(b);
  EXPECT_NE(a, b);
}

TEST(AuthDialogState, TheStateGoesIntoTheQueryOrTheHostsOwnIsKept)
{
  struct TCase
  {
    const Char* Url;
    const Char* Expected; // "<v>" stands for the new value
    const Char* ExpectedState; // nullptr: a new value
  };
  const TCase cases[] = {
      {L"https://auth.test/a", L"https://auth.test/a?state=<v>", nullptr},
      {L"https://auth.test/a#f", L"https://auth.test/a?state=<v>#f", nullptr},
      {L"https://auth.test/a?x=1", L"https://auth.test/a?x=1&state=<v>", nullptr},
      {L"https://auth.test/a?x=1#f&state=q", L"https://auth.test/a?x=1&state=<v>#f&state=q", nullptr},
      {L"https://auth.test/a?", L"https://auth.test/a?state=<v>", nullptr},
      // A parameter that only ends in "state" is another one.
      {L"https://auth.test/a?xstate=h", L"https://auth.test/a?xstate=h&state=<v>", nullptr},
      {L"https://auth.test/a?state=h", L"https://auth.test/a?state=h", L"h"},
      {L"https://auth.test/a?x=1&state=h%20i&y=2#f", L"https://auth.test/a?x=1&state=h%20i&y=2#f", L"h i"},
      // An empty state would match every redirect without one: it makes way for a new value.
      {L"https://auth.test/a?state=", L"https://auth.test/a?state=<v>", nullptr},
      {L"https://auth.test/a?x=1&state=&y=2#f", L"https://auth.test/a?x=1&y=2&state=<v>#f", nullptr},
      {L"https://auth.test/a?x=1&state=", L"https://auth.test/a?x=1&state=<v>", nullptr},
  };
  for (const TCase& c : cases)
  {
    String state;
    const String url = TVYRAuthDialog::AddState(c.Url, state);
    if (c.ExpectedState)
      EXPECT_EQ(U8(c.ExpectedState), U8(state)) << U8(c.Url);
    else
      EXPECT_TRUE(IsState(state)) << U8(c.Url) << " " << U8(state);
    String expected = c.Expected;
    if (const size_t v = expected.find(L"<v>"); v != String::npos)
      expected.replace(v, 3, state);
    EXPECT_EQ(U8(expected), U8(url)) << U8(c.Url);
  }
}

// -- The flow ----------------------------------------------------------------------------------

TEST(AuthDialogFlow, ARedirectWithTheStateIsAcceptedAndExecuteReturnsAtOnce)
{
  TWinsock winsock;
  TLaunches launches;
  TReceived received;
  TBrowser browser;
  String opened, urlEditText;
  DWORD listenerThread = 0;
  launches.OnOpen = [&](const String& AAddress) {
    opened = AAddress;
    TVYRAuthDialog* dialog = OpenDialog();
    ASSERT_NE(nullptr, dialog);
    urlEditText = dialog->UrlEdit()->Text();
    listenerThread = dialog->AuthServer()->ThreadID();
    ASSERT_TRUE(ListenerBound(dialog));
    browser.Start({Redirect(L"code=c&state=" + TOAuth2::ExtractParam(AAddress, L"state"))});
  };
  WaitForFreePort();
  int urlCalls = 0;
  const bool result = TVYRAuthDialog::Execute(
      nullptr, [&](const String& ARequest) { received.Add(ARequest); },
      [&] {
        ++urlCalls;
        return AuthorizeUrl;
      },
      L"", L"");
  const ULONGLONG returned = GetTickCount64();
  ASSERT_TRUE(browser.Finish());
  EXPECT_TRUE(result);
  // With no other input: the modal loop learns of the acceptance by itself.
  EXPECT_LT(static_cast<int64_t>(returned) - static_cast<int64_t>(browser.LastPageTick.load()), 1000);

  EXPECT_EQ(1, urlCalls);
  ASSERT_EQ(1u, launches.Calls.size());
  const String state = TOAuth2::ExtractParam(opened, L"state");
  EXPECT_EQ(U8(AuthorizeUrl + L"&state=" + state), U8(opened));
  EXPECT_TRUE(IsState(state)) << U8(state);
  EXPECT_EQ(U8(opened), U8(urlEditText));

  ASSERT_EQ(1u, received.Count());
  EXPECT_EQ(U8(L"GET /?code=c&state=" + state), U8(received.Requests[0]));
  EXPECT_EQ(listenerThread, received.Threads[0]) << "the consumer runs on the listener's thread";
  const std::vector<std::string> pages = browser.Pages();
  ASSERT_EQ(1u, pages.size());
  EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Please return to the app</body></html>", pages[0]);
  EXPECT_EQ(nullptr, OpenDialog()) << "freed";
}

TEST(AuthDialogFlow, ASecondRedirectDoesNotReachTheConsumer)
{
  TShownDialog f;
  const std::string redirect = Redirect(L"code=c&state=" + f.State);
  const std::vector<std::string> pages = f.Send({redirect, redirect, "/favicon.ico"});
  EXPECT_EQ(1u, f.Received.Count());
  ASSERT_EQ(3u, pages.size());
  for (const std::string& page : pages)
  {
    EXPECT_NE(std::string::npos, page.find("Please return to the app")) << page;
    EXPECT_EQ(std::string::npos, page.find("red")) << page;
  }
  EXPECT_EQ(mrOk, f.Dialog->ModalResult());
}

TEST(AuthDialogFlow, RedirectsOfOtherRequestsAreRefusedAndTheRightOneIsStillAccepted)
{
  TShownDialog f;
  ASSERT_TRUE(IsState(f.State));
  const String refused[] = {
      L"code=secret1",
      L"code=secret2&state=" + TVYRAuthDialog::NewState(),
      L"code=secret3&state=",
      L"code=secret4&xstate=" + f.State,
      L"code=secret5&state=" + f.State.substr(0, 31),
      L"code=secret6&state=" + f.State + L"0",
  };
  for (const String& query : refused)
  {
    const std::vector<std::string> pages = f.Send({Redirect(query)});
    ASSERT_EQ(1u, pages.size());
    EXPECT_NE(std::string::npos, pages[0].find("<font color=\"red\">")) << pages[0];
    EXPECT_NE(std::string::npos, pages[0].find(U8(TVYRAuthDialog::SStateMismatch))) << pages[0];
    EXPECT_EQ(std::string::npos, pages[0].find("secret")) << "the code never shows: " << pages[0];
    EXPECT_EQ(0u, f.Received.Count()) << U8(query);
    EXPECT_EQ(mrNone, f.Dialog->ModalResult()) << U8(query);
  }
  f.Send({Redirect(L"code=c&state=" + f.State)});
  ASSERT_EQ(1u, f.Received.Count());
  EXPECT_EQ(mrOk, f.Dialog->ModalResult());
}

TEST(AuthDialogFlow, TheHostsOwnStateIsOpenedUnchangedAndExpected)
{
  const String url = L"https://auth.test/authorize?client_id=i&state=h";
  TShownDialog f(url);
  EXPECT_EQ(U8(url), U8(f.Opened));
  EXPECT_EQ(U8(url), U8(f.Dialog->UrlEdit()->Text()));
  f.Send({Redirect(L"code=c&state=" + TVYRAuthDialog::NewState())});
  EXPECT_EQ(0u, f.Received.Count());
  f.Send({Redirect(L"code=c&state=h")});
  EXPECT_EQ(1u, f.Received.Count());
  EXPECT_EQ(mrOk, f.Dialog->ModalResult());
}

TEST(AuthDialogFlow, AConsumerThatRaisesShowsItsErrorAndTheDialogWaitsToBeClosed)
{
  TWinsock winsock;
  TLaunches launches;
  TBrowser browser;
  int calls = 0;
  bool openAfterPage = false;
  launches.OnOpen = [&](const String& AAddress) {
    TVYRAuthDialog* dialog = OpenDialog();
    ASSERT_TRUE(ListenerBound(dialog));
    const String query = L"error=access_denied&error_description=d&state=" + TOAuth2::ExtractParam(AAddress, L"state");
    const HWND handle = dialog->Handle();
    browser.Start({Redirect(query)}, [&, dialog, handle] {
      // Queued behind anything the refused redirect queued: the dialog is still waiting.
      TVYRMainThread::RunPostponed([&, dialog, handle] {
        openAfterPage = OpenDialog() == dialog && IsWindowVisible(handle) && dialog->ModalResult() == mrNone;
        PostMessageW(handle, WM_CLOSE, 0, 0);
      });
    });
  };
  WaitForFreePort();
  const bool result = TVYRAuthDialog::Execute(
      nullptr,
      [&](const String& ARequest) {
        ++calls;
        TOAuth2::ExtractAuthorizationCode(ARequest, L"code");
      },
      [] { return AuthorizeUrl; }, L"", L"");
  // Execute only returns once the test closed the dialog below.
  EXPECT_FALSE(result);
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(openAfterPage);
  const std::vector<std::string> pages = browser.Pages();
  ASSERT_EQ(1u, pages.size());
  EXPECT_NE(std::string::npos, pages[0].find("<font color=\"red\">access_denied\r\nd</font>")) << pages[0];
}

// -- The window --------------------------------------------------------------------------------

TEST(AuthDialogWindow, CaptionMessageSizeOwnerAndPlace)
{
  TWinsock winsock;
  TFreeGuard<TForm> main(New<TForm>(nullptr, 0));
  main->SetBounds(100, 100, 600, 400);
  main->Show();
  TMainFormScope mainForm(main.Get());
  struct TCase
  {
    const Char* Service;
    const Char* Message;
    const Char* Caption;
  };
  const TCase cases[] = {
      {L"", L"", L"Authorization Master"},
      {L"N", L"Sign in, please.", L"Authorization Master - N"},
  };
  for (const TCase& c : cases)
  {
    TLaunches launches;
    struct
    {
      String Caption, MessageText;
      TRect Bounds;
      HWND Owner = nullptr, Parent = nullptr;
      bool Child = true;
    } seen;
    launches.OnOpen = [&](const String&) {
      TVYRAuthDialog* dialog = OpenDialog();
      ASSERT_NE(nullptr, dialog);
      seen.Caption = dialog->TControl::Caption();
      seen.MessageText = dialog->MessageText();
      RECT r;
      GetWindowRect(dialog->Handle(), &r);
      seen.Bounds = TRect(r);
      seen.Owner = GetWindow(dialog->Handle(), GW_OWNER);
      seen.Child = (GetWindowLongPtrW(dialog->Handle(), GWL_STYLE) & WS_CHILD) != 0;
      PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
    };
    WaitForFreePort();
    EXPECT_FALSE(TVYRAuthDialog::Execute(main->Handle(), nullptr, [] { return AuthorizeUrl; }, c.Service, c.Message));
    EXPECT_EQ(U8(c.Caption), U8(seen.Caption));
    EXPECT_EQ(U8(*c.Message ? String(c.Message) : TVYRAuthDialog::Message), U8(seen.MessageText));
    EXPECT_EQ("(144, 220, 656, 380)", Text(seen.Bounds)) << "512 x 160, centred on the main form";
    EXPECT_EQ(main->Handle(), seen.Owner);
    EXPECT_FALSE(seen.Child);
  }
  EXPECT_TRUE(TVYRAuthDialog::Message.starts_with(L"Waiting for authorization...\r\n"));
}

// An address that cannot be had means no redirect will ever come: the dialog ends at once with
// the error instead of waiting to be closed.
TEST(AuthDialogWindow, ARequestThatRaisesEndsTheDialogWithItsError)
{
  TWinsock winsock;
  TLaunches launches;
  // Closes a dialog left waiting, so that the fault fails the test instead of hanging it.
  TModalAnswerer answerer([](const TModalWindow&) {}, 20000);
  WaitForFreePort();
  ExpectRaises<EInvalidOperation>(
      [] {
        TVYRAuthDialog::Execute(
            nullptr, nullptr, []() -> String { throw EInvalidOperation(L"no address"); }, L"", L"");
      },
      L"no address");
  EXPECT_FALSE(answerer.TimedOut());
  EXPECT_TRUE(launches.Calls.empty());
  EXPECT_EQ(nullptr, OpenDialog());
  SOCKET s = HoldPort();
  EXPECT_NE(INVALID_SOCKET, s) << "the listener stopped";
  closesocket(s);
}

TEST(AuthDialogWindow, ClosingBeforeAnyRedirectCancelsAndFreesThePort)
{
  TWinsock winsock;
  TLaunches launches;
  launches.OnOpen = [&](const String&) {
    TVYRAuthDialog* dialog = OpenDialog();
    ASSERT_TRUE(ListenerBound(dialog));
    PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
  };
  TReceived received;
  WaitForFreePort();
  EXPECT_FALSE(TVYRAuthDialog::Execute(nullptr, [&](const String& A) { received.Add(A); }, [] { return AuthorizeUrl; }, L"", L""));
  SOCKET s = HoldPort();
  EXPECT_NE(INVALID_SOCKET, s) << "the port is free at once";
  closesocket(s);
  EXPECT_EQ(1u, launches.Calls.size());
  EXPECT_EQ(0u, received.Count());
}

TEST(AuthDialogWindow, WithThePortTakenTheAddressStillOpensAndTheDialogWaits)
{
  TWinsock winsock;
  WaitForFreePort();
  SOCKET held = HoldPort();
  ASSERT_NE(INVALID_SOCKET, held);
  TLaunches launches;
  bool waited = false;
  launches.OnOpen = [&](const String&) {
    TVYRAuthDialog* dialog = OpenDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(ListenerBound(dialog));
    EXPECT_TRUE(dialog->AuthServer()->Finished()) << "the listener gave up on the port";
    const HWND handle = dialog->Handle();
    // Messages come and go; the dialog stays until it is closed.
    TVYRMainThread::RunPostponed([&, dialog, handle] {
      PumpFor(200);
      waited = OpenDialog() == dialog && IsWindowVisible(handle) && dialog->ModalResult() == mrNone;
      PostMessageW(handle, WM_CLOSE, 0, 0);
    });
  };
  EXPECT_FALSE(TVYRAuthDialog::Execute(nullptr, nullptr, [] { return AuthorizeUrl; }, L"", L""));
  closesocket(held);
  EXPECT_TRUE(waited);
  EXPECT_EQ(1u, launches.Calls.size());
}

TEST(AuthDialogWindow, ADialogFreedBeforeItsRequestRanNeverOpensTheBrowser)
{
  TWinsock winsock;
  TLaunches launches;
  int urlCalls = 0;
  WaitForFreePort();
  TVYRAuthDialog* dialog = New<TVYRAuthDialog>(nullptr);
  dialog->SetGetUrlProc([&] {
    ++urlCalls;
    return AuthorizeUrl;
  });
  dialog->Show();
  dialog->Free();
  PumpFor(200);
  EXPECT_EQ(0, urlCalls);
  EXPECT_TRUE(launches.Calls.empty());
}

TEST(AuthDialogWindow, ADoubleClickShowsTheAddressField)
{
  TWinsock winsock;
  WaitForFreePort();
  TFreeGuard<TVYRAuthDialog> dialog(New<TVYRAuthDialog>(nullptr));
  TVYREdit* edit = dialog->UrlEdit();
  EXPECT_FALSE(edit->Visible());
  SendMessageW(dialog->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 40));
  EXPECT_TRUE(edit->Visible());
  EXPECT_TRUE(edit->ReadOnly());
  EXPECT_EQ(12, edit->Left());
  EXPECT_EQ(dialog->ClientWidth() - 12, edit->Left() + edit->Width());
  EXPECT_EQ(dialog->ClientHeight() - 12, edit->Top() + edit->Height());
}

// -- Threads -----------------------------------------------------------------------------------

TEST(AuthDialogThreads, AConsumerThatWaitsForTheMainThreadCompletes)
{
  TWinsock winsock;
  TLaunches launches;
  TBrowser browser;
  launches.OnOpen = [&](const String& AAddress) {
    ASSERT_TRUE(ListenerBound(OpenDialog()));
    browser.Start({Redirect(L"code=c&state=" + TOAuth2::ExtractParam(AAddress, L"state"))});
  };
  DWORD ranOn = 0;
  WaitForFreePort();
  const bool result = TVYRAuthDialog::Execute(
      nullptr, [&](const String&) { TVYRMainThread::Run([&] { ranOn = GetCurrentThreadId(); }, true); },
      [] { return AuthorizeUrl; }, L"", L"");
  ASSERT_TRUE(browser.Finish());
  EXPECT_TRUE(result);
  EXPECT_EQ(GetCurrentThreadId(), ranOn);
}

TEST(AuthDialogThreads, ClosingWhileSuchAConsumerRunsNeitherHangsNorReachesTheFreedDialog)
{
  TWinsock winsock;
  TLaunches launches;
  TBrowser browser;
  HANDLE closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  TLeaveGuard closeEvent([&] { CloseHandle(closing); });
  HWND handle = nullptr;
  launches.OnOpen = [&](const String& AAddress) {
    TVYRAuthDialog* dialog = OpenDialog();
    ASSERT_TRUE(ListenerBound(dialog));
    handle = dialog->Handle();
    dialog->OnClose = [&](TObject*, TCloseAction&) { SetEvent(closing); };
    browser.Start({Redirect(L"code=c&state=" + TOAuth2::ExtractParam(AAddress, L"state"))});
  };
  bool ran = false, sawClosing = false;
  WaitForFreePort();
  const bool result = TVYRAuthDialog::Execute(
      nullptr,
      [&](const String&) {
        // The user closes the dialog while the consumer works; it then needs the main thread,
        // which by now is freeing the dialog.
        PostMessageW(handle, WM_CLOSE, 0, 0);
        sawClosing = WaitForSingleObject(closing, 20000) == WAIT_OBJECT_0;
        TVYRMainThread::Run([&] { ran = true; }, true);
      },
      [] { return AuthorizeUrl; }, L"", L"");
  EXPECT_FALSE(result);
  ASSERT_TRUE(browser.Finish());
  EXPECT_TRUE(sawClosing);
  EXPECT_TRUE(ran);
  // Nothing queued for the freed dialog runs.
  PumpFor(100);
  EXPECT_EQ(nullptr, OpenDialog());
}

// -- Painting ----------------------------------------------------------------------------------

TEST(AuthDialogPaint, TheMessageLiesInsideABandOfTwelvePixelsThatScales)
{
  TWinsock winsock;
  WaitForFreePort();
  TFreeGuard<TVYRAuthDialog> dialog(New<TVYRAuthDialog>(nullptr));
  dialog->SetMessageText(TVYRAuthDialog::Message);
  for (int32_t ppi : {96, 144})
  {
    if (ppi != 96)
      dialog->ScaleForPPI(ppi);
    const int32_t band = ppi == 96 ? 12 : 18;
    TSurface s(dialog->ClientWidth(), dialog->ClientHeight());
    dialog->PaintTo(s.Canvas(), 0, 0);
    const TColor background = ColorToRGB(dialog->Color());
    const TRect client(0, 0, dialog->ClientWidth(), dialog->ClientHeight());
    const TRect inner(band, band, client.Right - band, client.Bottom - band);
    int32_t outside = 0, ink = 0;
    for (int32_t y = 0; y < client.Bottom; ++y)
      for (int32_t x = 0; x < client.Right; ++x)
      {
        const bool inside = x >= inner.Left && x < inner.Right && y >= inner.Top && y < inner.Bottom;
        if (!inside)
          outside += s.At(x, y) != background;
        else
          ink += s.At(x, y) != background;
      }
    EXPECT_EQ(0, outside) << ppi;
    EXPECT_GT(ink, 200) << ppi;
    // Word-wrapped and centred vertically: the text reaches neither inner edge's first rows.
    const TRect bounds = s.InkBounds(background);
    EXPECT_GT(bounds.Top, inner.Top) << ppi;
    EXPECT_LT(bounds.Bottom, inner.Bottom) << ppi;
    EXPECT_LE(bounds.Left, inner.Left + 2) << ppi << " left-aligned";
  }
}
