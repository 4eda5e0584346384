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

namespace
{
// A bus handler that logs its id and, the first time, may act on the handler list.
class TActor
{
public:
  int Id = 0;
  std::vector<int>* Log = nullptr;
  std::function<void()> Action;
  void Handle(TMessage& AMessage, bool&)
  {
    if (AMessage.Msg != TRecorder::FMsg)
      return;
    Log->push_back(Id);
    if (Action && !FActed)
    {
      FActed = true;
      Action();
    }
  }
  TVYRMessageHandler Delegate() { return TVYRMessageHandler::Make<TActor, &TActor::Handle>(this); }

private:
  bool FActed = false;
};
} // namespace

TEST(Messaging, HandlersRemovedDuringADispatchAreSkippedAndNoneRunsTwice)
{
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.Dispatch");
  // H0..H4 exist; the case lists what is added before the message (in order), which handler
  // acts, what it does, and the calls expected for that one message.
  struct TCase
  {
    const char* Name;
    std::vector<int> Added;
    int Actor;
    std::vector<int> Removes;
    int Adds; // -1: none
    std::vector<int> Expected;
  };
  const TCase cases[] = {
      {"removes an older one", {0, 1, 2, 3}, 2, {1}, -1, {3, 2, 0}},
      {"removes itself", {0, 1, 2, 3}, 2, {2}, -1, {3, 2, 1, 0}},
      {"removes one already called", {0, 1, 2, 3}, 2, {3}, -1, {3, 2, 1, 0}},
      {"removes all older ones", {0, 1, 2, 3}, 2, {1, 0}, -1, {3, 2}},
      {"adds one and removes another", {0, 1, 2, 3}, 2, {1}, 4, {3, 2, 0}},
      {"the newest removes the next", {0, 1, 2, 3}, 3, {2}, -1, {3, 1, 0}},
      // A duplicate: the removal takes out the older entry, the newer one has already run.
      {"removes the older twin of a newer one", {0, 1, 2, 1}, 2, {1}, -1, {1, 2, 0}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::vector<int> log;
    TActor h[5];
    for (int i = 0; i < 5; ++i)
    {
      h[i].Id = i;
      h[i].Log = &log;
    }
    h[c.Actor].Action = [&] {
      if (c.Adds >= 0)
        TVYRMessaging::HandlerAdd(h[c.Adds].Delegate());
      for (int r : c.Removes)
        TVYRMessaging::HandlerRemove(h[r].Delegate());
    };
    for (int a : c.Added)
      TVYRMessaging::HandlerAdd(h[a].Delegate());
    TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
    EXPECT_EQ(c.Expected, log);
    for (int round = 0; round < 2; ++round)
      for (TActor& a : h)
        TVYRMessaging::HandlerRemove(a.Delegate());
    log.clear();
    TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
    EXPECT_TRUE(log.empty());
  }

  // A handler added during a dispatch runs from the next message on.
  std::vector<int> log;
  TActor h[2];
  for (int i = 0; i < 2; ++i)
  {
    h[i].Id = i;
    h[i].Log = &log;
  }
  h[0].Action = [&] { TVYRMessaging::HandlerAdd(h[1].Delegate()); };
  TVYRMessaging::HandlerAdd(h[0].Delegate());
  TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
  TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
  EXPECT_EQ((std::vector<int>{0, 1, 0}), log);
  TVYRMessaging::HandlerRemove(h[0].Delegate());
  TVYRMessaging::HandlerRemove(h[1].Delegate());
}

TEST(Messaging, AHandlerMayWaitForAWorkerThatUsesTheBus)
{
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.WaitingHandler");
  // What the worker does with the bus while the handler waits for it.
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"registers a name", [] { TVYRMessaging::RegisterMessage(L"QuvoTest.FromWorker"); }},
      {"adds and removes a handler",
       [] {
         std::vector<int> unused;
         TRecorder other(&unused, 9, false);
         TVYRMessaging::HandlerAdd(other.Delegate());
         TVYRMessaging::HandlerRemove(other.Delegate());
       }},
  };
  for (const auto& [name, use] : uses)
  {
    SCOPED_TRACE(name);
    DWORD waited = WAIT_FAILED;
    TActor handler;
    std::vector<int> log;
    handler.Log = &log;
    std::thread worker;
    handler.Action = [&] {
      HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      worker = std::thread([&] {
        use();
        SetEvent(done);
      });
      // A plain wait: the worker must get through without the main thread's help.
      waited = WaitForSingleObject(done, 5000);
      CloseHandle(done);
    };
    TVYRMessaging::HandlerAdd(handler.Delegate());
    TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
    worker.join(); // once the dispatch is over, the worker gets through in any case
    TVYRMessaging::HandlerRemove(handler.Delegate());
    EXPECT_EQ(WAIT_OBJECT_0, waited);
  }
}

TEST(Messaging, AWorkerRemovesARunningHandlerThatWaitsForItAndNoneIsCalledAfterwards)
{
  TRecorder::FMsg = TVYRMessaging::RegisterMessage(L"QuvoTest.RunningHandler");
  // H0 is older than H1, so H1 runs first. H1 starts a worker that removes a handler and then
  // sets an event and ends; H1 waits for the worker with a plain wait (nothing serves the bus
  // meanwhile). The removal must neither wait for H1 nor let the removed handler run later.
  struct TCase
  {
    const char* Name;
    int Removed;
    bool WaitForThreadEnd; // else for the event
    std::vector<int> Expected;
  };
  const TCase cases[] = {
      {"removes the waiting handler itself, which waits for the event", 1, false, {1, 0}},
      {"removes the waiting handler itself, which waits for the thread's end", 1, true, {1, 0}},
      {"removes the older handler the dispatch would call next", 0, false, {1}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::vector<int> log;
    TActor h[2];
    HANDLE removed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = nullptr;
    DWORD waited = WAIT_FAILED;
    for (int i = 0; i < 2; ++i)
    {
      h[i].Id = i;
      h[i].Log = &log;
    }
    struct TWork
    {
      TVYRMessageHandler Handler;
      HANDLE Removed;
    } work{h[c.Removed].Delegate(), removed};
    h[1].Action = [&] {
      worker = CreateThread(nullptr, 0, [](LPVOID AWork) -> DWORD {
        auto* w = static_cast<TWork*>(AWork);
        TVYRMessaging::HandlerRemove(w->Handler);
        SetEvent(w->Removed);
        return 0;
      }, &work, 0, nullptr);
      // Bounded, so that a removal that waits for this handler fails the case instead of hanging.
      waited = WaitForSingleObject(c.WaitForThreadEnd ? worker : removed, 10000);
    };
    TVYRMessaging::HandlerAdd(h[0].Delegate());
    TVYRMessaging::HandlerAdd(h[1].Delegate());
    TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
    EXPECT_EQ(WAIT_OBJECT_0, waited);
    ASSERT_NE(nullptr, worker);
    WaitForSingleObject(worker, INFINITE); // once the dispatch is over it gets through in any case
    CloseHandle(worker);
    CloseHandle(removed);
    // The removed handler is out for good; the other one stays.
    TVYRMessaging::SendMessage(TRecorder::FMsg, 0, 0);
    std::vector<int> expected = c.Expected;
    expected.push_back(1 - c.Removed);
    EXPECT_EQ(expected, log);
    TVYRMessaging::HandlerRemove(h[1 - c.Removed].Delegate());
  }
}

TEST(Messaging, WorkersMayUseTheBusWhileTheLibraryStopsAndStartsAgain)
{
  UINT msg = TVYRMessaging::RegisterMessage(L"QuvoTest.Restarts");
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  // Handlers that live as long as the test program: a dispatch may still be calling one when
  // its worker has removed it and ended.
  struct TIdle
  {
    void Handle(TMessage&, bool&) {}
    TVYRMessageHandler Delegate() { return TVYRMessageHandler::Make<TIdle, &TIdle::Handle>(this); }
  };
  static TIdle idle[3];
  auto use = [&](TIdle* AHandler) {
    while (!stop)
    {
      TVYRMessaging::PostMessage(msg, 0, 0);
      try
      {
        // Off the main thread the bus is not made again while the library is stopped.
        TVYRMessaging::HandlerAdd(AHandler->Delegate());
        TVYRMessaging::RegisterMessage(L"QuvoTest.FromWorker");
      }
      catch (const EInvalidOperation&)
      {
      }
      TVYRMessaging::HandlerRemove(AHandler->Delegate());
      ++rounds;
    }
  };
  std::vector<std::thread> workers;
  for (TIdle& handler : idle)
    workers.emplace_back(use, &handler);
  DWORD start = GetTickCount();
  int cycles = 0;
  while (GetTickCount() - start < 2000)
  {
    Finalize();
    Initialize();
    ++cycles;
  }
  stop = true;
  for (std::thread& w : workers)
    w.join();
  PumpFor(50); // the posts that reached a live window
  EXPECT_GT(cycles, 1);
  EXPECT_GT(rounds.load(), 0);
}
