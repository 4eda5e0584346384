#include "TestUtils.h"
#include "MainThreadPump.h"
#include "VYR.Utils.Messaging.h"
#include "System.Threads.h"

#include <thread>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// Whether AWnd is among the windows of that class under AParent (other processes may have
// windows of the same class name).
bool IsListed(HWND AParent, const wchar_t* AClassName, HWND AWnd)
{
  for (HWND w = FindWindowExW(AParent, nullptr, AClassName, nullptr); w; w = FindWindowExW(AParent, w, AClassName, nullptr))
    if (w == AWnd)
      return true;
  return false;
}

// Top-level windows need Wine's display driver; a desktop started without the X display has
// none, and then no top-level window of any class can be made.
bool TopLevelWindowsAvailable()
{
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!probe)
    return false;
  DestroyWindow(probe);
  return true;
}

// A bus handler that records its calls and may mark the message handled.
class TRecorder
{
public:
  TRecorder(std::vector<int>* ALog, int AId, bool AHandles) : FLog(ALog), FId(AId), FHandles(AHandles) {}
  void Handle(TMessage& AMessage, bool& AHandled)
  {
    if (AMessage.Msg != FMsg)
      return;
    FLog->push_back(FId);
    if (FHandles)
    {
      AMessage.Result = FId;
      AHandled = true;
    }
  }
  void Raise(TMessage& AMessage, bool&)
  {
    if (AMessage.Msg == FMsg)
      throw EInvalidOperation(L"handler failed");
  }
  TVYRMessageHandler Delegate() { return TVYRMessageHandler::Make<TRecorder, &TRecorder::Handle>(this); }
  TVYRMessageHandler RaisingDelegate() { return TVYRMessageHandler::Make<TRecorder, &TRecorder::Raise>(this); }
  static inline UINT FMsg = 0;

private:
  std::vector<int>* FLog;
  int FId;
  bool FHandles;
};

struct TCaughtErrors
{
  static inline std::vector<String> Messages;
  TExceptionHandler FOld;
  TCaughtErrors() : FOld(ApplicationHandleException)
  {
    Messages.clear();
    ApplicationHandleException = [](TObject*, const Exception& E) { Messages.push_back(E.Message()); };
  }
  ~TCaughtErrors() { ApplicationHandleException = FOld; }
};
} // namespace

TEST(Messaging, NumbersFollowRegistrationAndARepeatedNameKeepsItsNumber)
{
  // A fresh start: the main-thread queue registers its name first.
  Finalize();
  Initialize();
  EXPECT_EQ(1025u, TVYRMessaging::RegisterMessage(L"TVYRMainThread"));
  EXPECT_EQ(1026u, TVYRMessaging::RegisterMessage(L"QuvoTest.First"));
  EXPECT_EQ(1027u, TVYRMessaging::RegisterMessage(L"QuvoTest.Second"));
  EXPECT_EQ(1026u, TVYRMessaging::RegisterMessage(L"QUVOTEST.FIRST"));
  EXPECT_EQ(1027u, TVYRMessaging::RegisterMessage(L"QuvoTest.Second"));
}

TEST(Messaging, HandlersRunNewestFirstUntilOneHandlesTheMessage)
{
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.Handlers");
  std::vector<int> log;
  TRecorder a(&log, 1, false), b(&log, 2, true), c(&log, 3, false);
  TVYRMessaging::HandlerAdd(a.Delegate());
  TVYRMessaging::HandlerAdd(b.Delegate());
  TVYRMessaging::HandlerAdd(c.Delegate());
  EXPECT_EQ(2, TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0));
  EXPECT_EQ((std::vector<int>{3, 2}), log);

  // Without B nobody handles it: every handler runs, then the default procedure answers 0.
  TVYRMessaging::HandlerRemove(b.Delegate());
  log.clear();
  EXPECT_EQ(0, TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0));
  EXPECT_EQ((std::vector<int>{3, 1}), log);

  // Duplicates are kept, and a removal takes out one of them.
  TVYRMessaging::HandlerAdd(a.Delegate());
  log.clear();
  TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
  EXPECT_EQ((std::vector<int>{1, 3, 1}), log);
  TVYRMessaging::HandlerRemove(a.Delegate());
  TVYRMessaging::HandlerRemove(a.Delegate());
  TVYRMessaging::HandlerRemove(c.Delegate());
  log.clear();
  TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
  EXPECT_TRUE(log.empty());
}

TEST(Messaging, PostedMessagesReachTheHandlersThroughTheLoop)
{
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.Posted");
  std::vector<int> log;
  TRecorder a(&log, 7, true);
  TVYRMessaging::HandlerAdd(a.Delegate());
  EXPECT_TRUE(TVYRMessaging::PostMessage(TRecorder::FMsg, 0, 0));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(PumpUntil([&] { return !log.empty(); }, 5000));
  TVYRMessaging::HandlerRemove(a.Delegate());
}

TEST(Messaging, AHandlerExceptionGoesToTheApplicationHandler)
{
  TCaughtErrors caught;
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.Raise");
  std::vector<int> log;
  TRecorder a(&log, 1, true);
  TVYRMessaging::HandlerAdd(a.RaisingDelegate());
  TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
  EXPECT_EQ(std::vector<String>{L"handler failed"}, TCaughtErrors::Messages);
  TVYRMessaging::HandlerRemove(a.RaisingDelegate());
  // The bus still works and its lock was released.
  TVYRMessaging::HandlerAdd(a.Delegate());
  EXPECT_EQ(1, TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0));
  TVYRMessaging::HandlerRemove(a.Delegate());
}

TEST(UtilityWindow, RoutesMessagesToItsMethodAndIsFreedWithIt)
{
  std::vector<UINT> seen;
  HWND wnd = nullptr;
  wnd = WndCreate(
      [&](TMessage& M) {
        seen.push_back(M.Msg);
        if (M.Msg == WM_USER + 5)
          M.Result = static_cast<LRESULT>(M.WParam + M.LParam);
        else
          WndDefaultProc(wnd, M);
      },
      L"TQuvoTestUtilityWindow", true);
  ASSERT_NE(nullptr, wnd);
  EXPECT_TRUE(IsListed(HWND_MESSAGE, L"TQuvoTestUtilityWindow", wnd));
  EXPECT_EQ(12, vySendMessage(wnd, WM_USER + 5, 5, 7));
  EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), WM_USER + 5));
  WndFree(wnd);
  EXPECT_FALSE(IsWindow(wnd));
  WndFree(nullptr);
}

TEST(UtilityWindow, TopLevelWindowIsHiddenAndFindableByItsClassAndTitle)
{
  if (!TopLevelWindowsAvailable())
    GTEST_SKIP() << "Wine has no display driver here: its desktop was started outside the X display";
  HWND wnd = WndCreate(nullptr, L"TQuvoTestTopLevel", false, L"QuvoTest top");
  ASSERT_NE(nullptr, wnd);
  EXPECT_TRUE(IsListed(nullptr, L"TQuvoTestTopLevel", wnd));
  wchar_t title[32] = {};
  GetWindowTextW(wnd, title, 32);
  EXPECT_EQ(String(L"QuvoTest top"), title);
  EXPECT_FALSE(IsWindowVisible(wnd));
  // Without a method the window keeps the default procedure.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&DefWindowProcW), GetWindowLongPtrW(wnd, GWLP_WNDPROC));
  WndFree(wnd);
  EXPECT_FALSE(IsWindow(wnd));
}

TEST(UtilityWindow, CreatingOneOffTheMainThreadRaises)
{
  String message, className;
  std::thread([&] {
    try
    {
      WndCreate(nullptr, L"TQuvoTestWorkerWindow", true);
    }
    catch (const Exception& e)
    {
      className = e.ClassName();
      message = e.Message();
    }
  }).join();
  EXPECT_EQ(L"EInvalidOperation", className);
  EXPECT_EQ(L"Cannot create window in non-main thread", message);
}

TEST(MessagesHelper, FindsRemovesAndProcessesQueuedMessages)
{
  int processed = 0;
  HWND wnd = nullptr;
  wnd = WndCreate(
      [&](TMessage& M) {
        if (M.Msg == WM_USER + 1)
          ++processed;
        else
          WndDefaultProc(wnd, M);
      },
      L"TQuvoTestQueueWindow", true);
  EXPECT_FALSE(TMessagesHelper::IsInQueue(wnd, WM_USER + 1));
  vyPostMessage(wnd, WM_USER + 1, 0, 0);
  vyPostMessage(wnd, WM_USER + 1, 0, 0);
  EXPECT_TRUE(TMessagesHelper::IsInQueue(wnd, WM_USER + 1));
  EXPECT_FALSE(TMessagesHelper::IsInQueue(wnd, WM_USER + 2));
  TMessagesHelper::Remove(WM_USER + 1, wnd);
  EXPECT_FALSE(TMessagesHelper::IsInQueue(wnd, WM_USER + 1));
  EXPECT_EQ(0, processed);
  for (int i = 0; i < 3; ++i)
    vyPostMessage(wnd, WM_USER + 1, 0, 0);
  TMessagesHelper::Process(WM_USER + 1, wnd);
  EXPECT_EQ(3, processed);
  EXPECT_FALSE(TMessagesHelper::IsInQueue(wnd, WM_USER + 1));
  WndFree(wnd);
}
