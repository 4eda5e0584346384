// The file change notifier: what each announcement sends over the hub, how this process's
// listeners are called (once, on the main thread, before the announcement returns), and what a
// second process (QUVO.IPCPeer.exe --listen) hears.
// Every program that runs a hub is a peer of the others, so no other hub may run meanwhile.
// Test resource: ipchub
#include <gtest/gtest.h>
#include "FileChangeListeners.h"
#include "IPCPeer.h"
#include "MainThreadPump.h"
#include "TestUtils.h"
#include "JOV.FileChangeNotifier.h"
#include "VYR.SimpleIPC.h"

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
const String A = L"C:\\a.mp3";
const String B = L"C:\\b.mp3";

uint32_t Cmd(const wchar_t* AName)
{
  return TVYRIPCHub::RegisterCmd(AName);
}

// Hubs of other test programs on the desktop may announce their own files: only the lines about
// this test's files, and batch lines (which nothing else sends), are kept.
bool IsOurs(const String& ALine)
{
  return ALine.find(A) != String::npos || ALine.find(B) != String::npos || ALine.find(L"Batch") != String::npos;
}

// Lines heard by a listener of this process, with the thread each came on.
struct THeardLog
{
  std::vector<String> Lines;
  std::vector<DWORD> Threads;

  TFileBatchListener::THearProc Proc()
  {
    return [this](const String& ALine) {
      if (!IsOurs(ALine))
        return;
      Lines.push_back(ALine);
      Threads.push_back(GetCurrentThreadId());
    };
  }
};

// Records the texts of one hub command that reach this process.
class TCommandRecorder
{
public:
  explicit TCommandRecorder(const wchar_t* ACommand) : FCommand(Cmd(ACommand))
  {
    TVYRIPCHub::Register(Delegate());
  }
  ~TCommandRecorder() { TVYRIPCHub::Unregister(Delegate()); }

  std::vector<String> Texts;

private:
  void Receive(uint32_t ACommand, const String& AData)
  {
    if (ACommand == FCommand && (ACommand == Cmd(L"QUVO:BatchFileRename") || IsOurs(AData)))
      Texts.push_back(AData);
  }
  TVYRIPCReceiver Delegate() { return TVYRIPCReceiver::Make<TCommandRecorder, &TCommandRecorder::Receive>(this); }

  uint32_t FCommand;
};

using TLines = std::vector<String>;

class FileChangeNotifierLocal : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TVYRIPCHub::Initialize(L"QUVO.Tests.FileChangeNotifier." + IntToStr(static_cast<int32_t>(GetCurrentProcessId())));
    // Peers of earlier tests have ended: a send drops them.
    TVYRIPCHub::Send(0, String());
  }
  void TearDown() override
  {
    for (const TComPtr<IUnknown>& listener : FAdded)
      FileChangeNotifier()->Listeners()->Remove(listener.Get());
  }

  // A listener of this process, registered until the test ends.
  template <class T>
  T* Listen(const String& AName, THeardLog& ALog)
  {
    T* listener = New<T>(AName, ALog.Proc());
    FAdded.emplace_back(listener->Identity());
    FileChangeNotifier()->Listeners()->Add(FAdded.back().Get());
    return listener;
  }

  std::vector<TComPtr<IUnknown>> FAdded;
};

// The announcements of the notifier, what each sends and what a full listener hears.
struct TAnnouncement
{
  const char* Name;
  std::function<void(TJOVFileChangeNotifier*)> Announce;
  const wchar_t* Command;
  String Data;
  String Heard;
};

const std::vector<TAnnouncement>& Announcements()
{
  static const std::vector<TAnnouncement> table = {
      {"BatchOperationBegin", [](TJOVFileChangeNotifier* N) { N->BatchOperationBegin(); }, L"QUVO:BatchFileRename", L"1",
          L"all:FileBatchOperationBegin"},
      {"BatchOperationEnd", [](TJOVFileChangeNotifier* N) { N->BatchOperationEnd(); }, L"QUVO:BatchFileRename", L"0",
          L"all:FileBatchOperationEnd"},
      {"Changing", [](TJOVFileChangeNotifier* N) { N->Changing(A); }, L"QUVO:FileChanging", A, L"all:FileChanging(" + A + L")"},
      {"Renaming", [](TJOVFileChangeNotifier* N) { N->Renaming(A); }, L"QUVO:FileChanging", A, L"all:FileChanging(" + A + L")"},
      {"Removing", [](TJOVFileChangeNotifier* N) { N->Removing(A); }, L"QUVO:FileChanging", A, L"all:FileChanging(" + A + L")"},
      {"Changed", [](TJOVFileChangeNotifier* N) { N->Changed(A); }, L"QUVO:FileChanged", A + L"|0|",
          L"all:FileChanged(" + A + L"|0|)"},
      {"Renamed", [](TJOVFileChangeNotifier* N) { N->Renamed(A, B, true); }, L"QUVO:FileChanged", A + L"|1|" + B,
          L"all:FileChanged(" + A + L"|1|" + B + L")"},
      {"Renamed failed", [](TJOVFileChangeNotifier* N) { N->Renamed(A, B, false); }, L"QUVO:FileChanged", A + L"|0|",
          L"all:FileChanged(" + A + L"|0|)"},
      {"Removed", [](TJOVFileChangeNotifier* N) { N->Removed(A, true); }, L"QUVO:FileChanged", A + L"|2|",
          L"all:FileChanged(" + A + L"|2|)"},
      {"Removed failed", [](TJOVFileChangeNotifier* N) { N->Removed(A, false); }, L"QUVO:FileChanged", A + L"|0|",
          L"all:FileChanged(" + A + L"|0|)"},
  };
  return table;
}
} // namespace

TEST_F(FileChangeNotifierLocal, EachAnnouncementSendsItsTextAndCallsTheListenersOnceBeforeItReturns)
{
  THeardLog log;
  Listen<TFileChangeListener>(L"all", log);
  for (const TAnnouncement& a : Announcements())
  {
    SCOPED_TRACE(a.Name);
    TCommandRecorder sent(a.Command);
    log.Lines.clear();
    log.Threads.clear();
    a.Announce(FileChangeNotifier());
    EXPECT_EQ(TLines{a.Data}, sent.Texts);
    EXPECT_EQ(TLines{a.Heard}, log.Lines);
    EXPECT_EQ(std::vector<DWORD>{MainThreadID}, log.Threads);
  }
}

TEST_F(FileChangeNotifierLocal, AWorkersAnnouncementReturnsOnlyAfterTheListenersRanOnTheMainThread)
{
  THeardLog log;
  TFileChangeListener* first = Listen<TFileChangeListener>(L"all", log);
  Listen<TFileChangeListener>(L"second", log);
  struct TWork
  {
    THeardLog* Log;
    size_t HeardOnReturn = 0;
    bool Raised = false;
  } work{&log};
  auto runWorker = [&] {
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID AWork) -> DWORD {
      auto* w = static_cast<TWork*>(AWork);
      try
      {
        FileChangeNotifier()->Changing(A);
      }
      catch (...)
      {
        w->Raised = true;
      }
      w->HeardOnReturn = w->Log->Lines.size();
      return 0;
    }, &work, 0, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(thread);
  };

  runWorker();
  EXPECT_EQ((TLines{L"all:FileChanging(" + A + L")", L"second:FileChanging(" + A + L")"}), log.Lines);
  EXPECT_EQ((std::vector<DWORD>{MainThreadID, MainThreadID}), log.Threads);
  EXPECT_EQ(2u, work.HeardOnReturn);
  EXPECT_FALSE(work.Raised);

  // A listener's exception ends that dispatch; the worker does not get it.
  log.Lines.clear();
  first->OnCall = [] { throw EInvalidOp(L"listener failed"); };
  runWorker();
  EXPECT_EQ(TLines{L"all:FileChanging(" + A + L")"}, log.Lines);
  EXPECT_EQ(1u, work.HeardOnReturn);
  EXPECT_FALSE(work.Raised);
}

TEST_F(FileChangeNotifierLocal, AListenerThatLeavesInItsCallDoesNotMakeTheNextBeSkipped)
{
  THeardLog log;
  TFileChangeListener* leaving = Listen<TFileChangeListener>(L"leaving", log);
  Listen<TFileChangeListener>(L"next", log);
  leaving->OnCall = [leaving] { FileChangeNotifier()->Listeners()->Remove(leaving->Identity()); };
  FileChangeNotifier()->Changed(A);
  FileChangeNotifier()->Changed(A);
  EXPECT_EQ((TLines{L"leaving:FileChanged(" + A + L"|0|)", L"next:FileChanged(" + A + L"|0|)",
                L"next:FileChanged(" + A + L"|0|)"}),
      log.Lines);
}

TEST_F(FileChangeNotifierLocal, ARaisingListenerEndsTheDispatchAndTheAnnouncementRaises)
{
  THeardLog log;
  TFileChangeListener* raising = Listen<TFileChangeListener>(L"raising", log);
  Listen<TFileChangeListener>(L"next", log);
  raising->OnCall = [] { throw EInvalidOp(L"listener failed"); };
  ExpectRaises<EInvalidOp>([] { FileChangeNotifier()->Renamed(A, B, true); }, L"listener failed");
  EXPECT_EQ(TLines{L"raising:FileChanged(" + A + L"|1|" + B + L")"}, log.Lines);

  // The next command is dispatched in full again.
  raising->OnCall = nullptr;
  log.Lines.clear();
  FileChangeNotifier()->Changing(A);
  EXPECT_EQ((TLines{L"raising:FileChanging(" + A + L")", L"next:FileChanging(" + A + L")"}), log.Lines);
}

TEST(FileChangeNotifierWithoutHub, AnAnnouncementCallsTheListenersThenRaises)
{
  // A fresh start: no server in this process.
  Finalize();
  Initialize();
  ASSERT_EQ(nullptr, TVYRIPCHub::Server());
  THeardLog log;
  TComPtr<IUnknown> listener(New<TFileChangeListener>(L"all", log.Proc())->Identity());
  FileChangeNotifier()->Listeners()->Add(listener.Get());
  ExpectRaises<EInvalidOp>([] { FileChangeNotifier()->Removed(A, true); }, L"TVYRIPCHub was not initialized");
  EXPECT_EQ(TLines{L"all:FileChanged(" + A + L"|2|)"}, log.Lines);
  FileChangeNotifier()->Listeners()->Remove(listener.Get());
}

// ---------------------------------------------------------------------------------------------
// Heard by a second process

namespace
{
class FileChangeNotifierPeer : public FileChangeNotifierLocal
{
protected:
  void SetUp() override
  {
    FileChangeNotifierLocal::SetUp();
    FPeer = std::make_unique<TIPCPeer>(NextPeerName(), L"--listen");
  }
  void TearDown() override
  {
    FPeer.reset();
    FileChangeNotifierLocal::TearDown();
  }

  // Waits until the peer has reported ACount lines, then a little longer for any extra one.
  TLines PeerHeard(size_t ACount)
  {
    PumpUntil([&] { return FHeard.Texts.size() >= ACount; }, 10000);
    PumpFor(100);
    return FHeard.Texts;
  }

  TCommandRecorder FHeard{L"Peer:Heard"};
  std::unique_ptr<TIPCPeer> FPeer;
};
} // namespace

TEST_F(FileChangeNotifierPeer, HearsEveryAnnouncementInOrderAndTheBatchListenerOnlyBatches)
{
  THeardLog log;
  Listen<TFileChangeListener>(L"all", log);
  TJOVFileChangeNotifier* notifier = FileChangeNotifier();
  notifier->BatchOperationBegin();
  notifier->Changing(A);
  notifier->Renamed(A, B, true);
  notifier->Renamed(A, B, false);
  notifier->Removed(A, true);
  notifier->BatchOperationEnd();
  TLines expected = {
      L"all:FileBatchOperationBegin",
      L"batch:FileBatchOperationBegin",
      L"all:FileChanging(" + A + L")",
      L"all:FileChanged(" + A + L"|1|" + B + L")",
      L"all:FileChanged(" + A + L"|0|)",
      L"all:FileChanged(" + A + L"|2|)",
      L"all:FileBatchOperationEnd",
      L"batch:FileBatchOperationEnd",
  };
  EXPECT_EQ(expected, PeerHeard(expected.size()));
  // This process's own listener heard each once, though the peer answered every command.
  expected.erase(expected.begin() + 7);
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(expected, log.Lines);
}

TEST_F(FileChangeNotifierPeer, MalformedTextsAreReadAsTheyMayBeOrReachNoListener)
{
  THeardLog log;
  Listen<TFileChangeListener>(L"all", log);
  TVYRIPCHub::Send(Cmd(L"QUVO:BatchFileRename"), L"1x");       // not a number: ends a batch
  TVYRIPCHub::Send(Cmd(L"QUVO:FileChanged"), A + L"|1");         // two parts
  TVYRIPCHub::Send(Cmd(L"QUVO:FileChanged"), A + L"|1|" + B + L"|x"); // four parts
  TVYRIPCHub::Send(Cmd(L"QUVO:FileChanged"), A + L"|x|");        // a result that is not a number
  TVYRIPCHub::Send(Cmd(L"quvo:filechanging"), A);                // names ignore case
  TLines expected = {
      L"all:FileBatchOperationEnd",
      L"batch:FileBatchOperationEnd",
      L"all:FileChanged(" + A + L"|0|)",
      L"all:FileChanging(" + A + L")",
  };
  EXPECT_EQ(expected, PeerHeard(expected.size()));
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(expected, log.Lines);
}
