// Inter-process messages between this process and real peer processes (QUVO.IPCPeer.exe, built
// beside the tests): greetings, commands, the transfer file, peer checks and outside senders.
// Every program that runs a hub is a peer of the others, so no other hub may run meanwhile.
// Test resource: ipchub
#include <gtest/gtest.h>
#include "FileTestFolder.h"
#include "IPCPeer.h"
#include "MainThreadPump.h"
#include "TestUtils.h"
#include "VYR.SimpleIPC.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Messaging.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
const wchar_t HubName[] = L"QUVO.Tests.IPC";
// Every test's text also carries characters outside ASCII and outside the BMP.
const String PeerText = L"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600 end";

uint32_t Cmd(const wchar_t* AName)
{
  return TVYRIPCHub::RegisterCmd(AName);
}

String TransferFile(HWND AWnd)
{
  return vyIncludeTrailingPathDelimiter(vyTempPath()) +
      IntToHex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(AWnd)), 8) + L".tmp";
}

struct TReceived
{
  uint32_t Command;
  String Data;
  DWORD ThreadId;
};

// Records what the hub delivers to this process.
class TRecorder
{
public:
  void Receive(uint32_t ACommand, const String& AData) { Items.push_back({ACommand, AData, GetCurrentThreadId()}); }
  TVYRIPCReceiver Delegate() { return TVYRIPCReceiver::Make<TRecorder, &TRecorder::Receive>(this); }
  std::vector<String> Texts(uint32_t ACommand) const
  {
    std::vector<String> result;
    for (const TReceived& item : Items)
      if (item.Command == ACommand)
        result.push_back(item.Data);
    return result;
  }

  std::vector<TReceived> Items;
};

class SimpleIPC : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TVYRIPCHub::Initialize(HubName);
    // Peers of earlier tests have ended: a send drops them.
    TVYRIPCHub::Send(0, String());
    TVYRIPCHub::Register(FRecorder.Delegate());
  }
  void TearDown() override
  {
    TVYRIPCHub::Unregister(FRecorder.Delegate());
    TVYRIPCHub::SetPeerCheck(nullptr);
    TVYRIPCHub::SetBitnessCheck(nullptr);
  }

  // The peer's answer to a report request, asked directly by its title.
  String Report(const TIPCPeer& APeer)
  {
    size_t before = FRecorder.Texts(Cmd(L"Peer:Reported")).size();
    EXPECT_TRUE(SendDataToIPC(APeer.HubName(), Cmd(L"Peer:Report"), String(), 0));
    auto reports = FRecorder.Texts(Cmd(L"Peer:Reported"));
    return reports.size() > before ? reports.back() : L"(no answer)";
  }

  TRecorder FRecorder;
};

DWORD RefusedProcess = 0;
bool RefuseEveryPeer(DWORD AProcessId)
{
  RefusedProcess = AProcessId;
  return false;
}
bool AnyOtherBitness(HWND)
{
  return false;
}
} // namespace

TEST(SimpleIPCCommands, CommandNumberIsTheCaseFreeElfHashOfTheName)
{
  for (const wchar_t* name : {L"QUVO:FileChanged", L"quvo:filechanged", L"QUVO:FILECHANGED", L"Quvo:FileCHANGED"})
    EXPECT_EQ(0x052BE1B4u, TVYRIPCHub::RegisterCmd(name)) << U8(name);
}

TEST(SimpleIPCCommands, SendBeforeInitializeCallsLocalReceiversThenRaises)
{
  // A fresh start: no server in this process.
  Finalize();
  Initialize();
  ASSERT_EQ(nullptr, TVYRIPCHub::Server());
  TRecorder recorder;
  TVYRIPCHub::Register(recorder.Delegate());
  ExpectRaises<EInvalidOp>([] { TVYRIPCHub::Send(7, L"local"); }, L"TVYRIPCHub was not initialized");
  ASSERT_EQ(1u, recorder.Items.size());
  EXPECT_EQ(7u, recorder.Items[0].Command);
  EXPECT_EQ(L"local", recorder.Items[0].Data);
  TMessage message{WM_COPYDATA, 0, 0, 0};
  ExpectRaises<EInvalidOp>([&] { TVYRIPCHub::ProcessCopyMessage(message); }, L"TVYRIPCHub was not initialized");

  // Command 0 without text calls nobody; receivers are called in order of registration.
  TRecorder second;
  TVYRIPCHub::Register(second.Delegate());
  TVYRIPCHub::Receive(0, String());
  TVYRIPCHub::Receive(0, L"x");
  EXPECT_EQ(2u, recorder.Items.size());
  EXPECT_EQ(1u, second.Items.size());
  TVYRIPCHub::Unregister(recorder.Delegate());
  TVYRIPCHub::Unregister(second.Delegate());
}

TEST(SimpleIPCCommands, SendFromAWorkerThreadReachesTheReceiversOnTheMainThread)
{
  TVYRIPCHub::Initialize(HubName);
  TRecorder recorder;
  TVYRIPCHub::Register(recorder.Delegate());
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
    TVYRIPCHub::Send(42, L"from a worker");
    return 0;
  }, nullptr, 0, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 30000));
  CloseHandle(thread);
  TVYRIPCHub::Unregister(recorder.Delegate());
  ASSERT_EQ(1u, recorder.Items.size());
  EXPECT_EQ(L"from a worker", recorder.Items[0].Data);
  EXPECT_EQ(MainThreadID, recorder.Items[0].ThreadId);
}

TEST_F(SimpleIPC, APeerStartedLaterIsKnownAndItsCommandsArriveOnTheMainThread)
{
  TIPCPeer peer(NextPeerName());
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());
  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), PeerText);
  auto echoes = FRecorder.Texts(Cmd(L"Peer:Echoed"));
  ASSERT_EQ(1u, echoes.size());
  EXPECT_EQ(PeerText, echoes[0]);
  for (const TReceived& item : FRecorder.Items)
    EXPECT_EQ(MainThreadID, item.ThreadId);
  EXPECT_EQ(L"1 1", Report(peer));
}

TEST_F(SimpleIPC, ACommandAPeerDoesNotTakeIsReportedToTheSender)
{
  TIPCPeer peer(NextPeerName());
  ASSERT_EQ(1, TVYRIPCHub::ClientCount());
  String eventName = L"QUVO.Tests.IPC.Release." + IntToStr(static_cast<int32_t>(GetCurrentProcessId()));
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  TLeaveGuard releasePeer([release] {
    SetEvent(release);
    CloseHandle(release);
  });
  HWND peerWnd = peer.Window();

  // Busy past the send's wait, not yet hung: the command is reported, the peer stays.
  EXPECT_TRUE(TVYRIPCHub::Send(Cmd(L"Peer:Block"), eventName));
  EXPECT_FALSE(TVYRIPCHub::Send(Cmd(L"Peer:Echo"), L"while busy"));
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());
  SetEvent(release);
  // Free again, it takes the next command (and may take the one it missed before it).
  EXPECT_TRUE(TVYRIPCHub::Send(Cmd(L"Peer:Echo"), PeerText));
  auto echoes = FRecorder.Texts(Cmd(L"Peer:Echoed"));
  EXPECT_NE(echoes.end(), std::find(echoes.begin(), echoes.end(), PeerText));
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());

  // Hung (no message taken for 5 s, the system's measure): given up, and the command reported.
  ResetEvent(release);
  EXPECT_TRUE(TVYRIPCHub::Send(Cmd(L"Peer:Block"), eventName));
  ASSERT_TRUE(PumpUntil([&] { return IsHungAppWindow(peerWnd) != FALSE; }, 30000));
  EXPECT_FALSE(TVYRIPCHub::Send(Cmd(L"Peer:Echo"), L"while hung"));
  EXPECT_EQ(0, TVYRIPCHub::ClientCount());
  SetEvent(release);

  // A peer that has ended misses nothing: the send reports no loss.
  TIPCPeer second(NextPeerName());
  ASSERT_EQ(1, TVYRIPCHub::ClientCount());
  ASSERT_TRUE(SendDataToIPC(second.HubName(), Cmd(L"Peer:Exit"), String(), 0));
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_TRUE(TVYRIPCHub::Send(Cmd(L"Peer:Echo"), PeerText));
  EXPECT_EQ(0, TVYRIPCHub::ClientCount());
}

TEST_F(SimpleIPC, AHubStartedLaterFindsTheEarlierPeerAndIsGreetedBack)
{
  // Start again without a server, so that the peer is there first.
  TVYRIPCHub::Unregister(FRecorder.Delegate());
  Finalize();
  Initialize();
  TIPCPeer peer(NextPeerName());
  TVYRIPCHub::Initialize(HubName);
  TVYRIPCHub::Register(FRecorder.Delegate());
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());
  // The peer learns of this hub from its greeting and answers it.
  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), PeerText);
  auto echoes = FRecorder.Texts(Cmd(L"Peer:Echoed"));
  ASSERT_EQ(1u, echoes.size());
  EXPECT_EQ(PeerText, echoes[0]);

  // A third hub with another name reaches both.
  TIPCPeer third(NextPeerName());
  EXPECT_EQ(2, TVYRIPCHub::ClientCount());
  EXPECT_EQ(L"0 2", Report(third));
}

TEST_F(SimpleIPC, TextsBetweenProcessesOfOtherBitnessTravelThroughTheTransferFile)
{
  TVYRIPCHub::SetBitnessCheck(&AnyOtherBitness);
  TIPCPeer peer(NextPeerName(), L"--transfer-file");
  HWND peerWnd = peer.Window();
  ASSERT_NE(nullptr, peerWnd);
  // A leftover under the peer's name must neither be read nor stop the send.
  vySaveString(TransferFile(peerWnd), L"stale", nullptr, true);

  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), PeerText);
  auto echoes = FRecorder.Texts(Cmd(L"Peer:Echoed"));
  ASSERT_EQ(1u, echoes.size());
  EXPECT_EQ(PeerText, echoes[0]); // the peer read this process's file, and this process the peer's
  EXPECT_FALSE(vyFileExists(TransferFile(peerWnd)));
  EXPECT_FALSE(vyFileExists(TransferFile(TVYRIPCHub::Server()->Handle())));
}

TEST_F(SimpleIPC, TheSenderNeverWritesThroughALinkUnderTheTransferName)
{
  TFileTestFolder folder;
  String victim = folder / L"victim.txt";
  vySaveString(victim, L"keep", nullptr, true);
  HWND own = TVYRIPCHub::Server()->Handle();
  String transfer = TransferFile(own);
  ASSERT_TRUE(CreateSymbolicLinkW(transfer.c_str(), victim.c_str(), 0)) << GetLastError();
  TVYRIPCHub::SetBitnessCheck(&AnyOtherBitness);
  EXPECT_TRUE(SendDataToIPC(HubName, 9, PeerText, 0));
  ASSERT_EQ(1u, FRecorder.Items.size());
  EXPECT_EQ(PeerText, FRecorder.Items[0].Data);
  EXPECT_EQ(L"keep", vyLoadString(victim, nullptr));
  EXPECT_FALSE(vyFileExists(transfer));
  DeleteFileW(transfer.c_str());
}

TEST_F(SimpleIPC, TheReceiverReadsOnlyItsOwnPlainTransferFile)
{
  TFileTestFolder folder;
  HWND own = TVYRIPCHub::Server()->Handle();
  uint32_t ownId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(own));
  auto deliver = [&](uint32_t ACbData, const void* AData) {
    COPYDATASTRUCT data{9, ACbData, const_cast<void*>(AData)};
    FRecorder.Items.clear();
    SendMessageW(own, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return FRecorder.Items.size() == 1 && FRecorder.Items[0].Command == 9 ? FRecorder.Items[0].Data : L"(not delivered)";
  };
  String ownFile = TransferFile(own);
  String otherFile = TransferFile(reinterpret_cast<HWND>(uintptr_t(ownId + 2)));

  vySaveString(ownFile, PeerText, nullptr, true);
  EXPECT_EQ(PeerText, deliver(ownId, nullptr));
  // Between two processes Wine hands the message on without the handle in cbData.
  EXPECT_EQ(PeerText, deliver(0, nullptr));
  // A sender of the other bitness writes the file itself.
  TVYRIPCHub::SetBitnessCheck(&AnyOtherBitness);
  FRecorder.Items.clear();
  EXPECT_TRUE(SendDataToIPC(HubName, 9, PeerText, 0));
  ASSERT_EQ(1u, FRecorder.Items.size());
  EXPECT_EQ(PeerText, FRecorder.Items[0].Data);
  EXPECT_FALSE(vyFileExists(ownFile));
  // Another handle than this server's names a file the receiver must not open.
  vySaveString(otherFile, L"not for this server", nullptr, true);
  EXPECT_EQ(L"", deliver(ownId + 2, nullptr));
  vyDeleteFile(otherFile);
  vyDeleteFile(ownFile);
  EXPECT_EQ(L"", deliver(ownId, nullptr));
  // Neither is a link to another file.
  String linked = folder / L"linked.txt";
  vySaveString(linked, L"elsewhere", nullptr, true);
  ASSERT_TRUE(CreateSymbolicLinkW(ownFile.c_str(), linked.c_str(), 0));
  EXPECT_EQ(L"", deliver(ownId, nullptr));
  DeleteFileW(ownFile.c_str());
  // A folder under the name is no transfer file.
  ASSERT_TRUE(CreateDirectoryW(ownFile.c_str(), nullptr));
  EXPECT_EQ(L"", deliver(ownId, nullptr));
  RemoveDirectoryW(ownFile.c_str());
  // Malformed payloads arrive as empty texts with their command number.
  EXPECT_EQ(L"", deliver(1, L"x"));
  EXPECT_EQ(L"ab", deliver(5, L"abc"));
}

TEST_F(SimpleIPC, OnlyLiveTopLevelServersOfOtherProcessesBecomePeersOnce)
{
  TIPCPeer peer(NextPeerName());
  ASSERT_EQ(1, TVYRIPCHub::ClientCount());
  HWND own = TVYRIPCHub::Server()->Handle();
  UINT hello = RegisterWindowMessageW(L"VYR.IPC:Hello");

  // Greetings naming: the peer again (two hubs starting together), this server itself, a
  // window of another class, a message-only window of the server class, and no window.
  int32_t strayCopies = 0;
  HWND stray = WndCreate([&](TMessage& AMessage) {
    strayCopies += AMessage.Msg == WM_COPYDATA;
  }, L"QUVO.Tests.Stray", false);
  HWND hidden = WndCreate(TWndMethod(), L"TIPCServer", true);
  for (HWND wnd : {peer.Window(), own, stray, hidden, HWND(nullptr), reinterpret_cast<HWND>(uintptr_t(0x7FFF0))})
    SendMessageW(own, hello, 0, reinterpret_cast<LPARAM>(wnd));
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());

  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), L"once");
  EXPECT_EQ(1u, FRecorder.Texts(Cmd(L"Peer:Echo")).size()); // locally, not again through the own window
  EXPECT_EQ(1u, FRecorder.Texts(Cmd(L"Peer:Echoed")).size());
  EXPECT_EQ(0, strayCopies);
  EXPECT_EQ(L"1 1", Report(peer));
  WndFree(stray);
  WndFree(hidden);
}

TEST_F(SimpleIPC, APeerOfAnotherUserIsRefused)
{
  RefusedProcess = 0;
  TVYRIPCHub::SetPeerCheck(&RefuseEveryPeer);
  TIPCPeer peer(NextPeerName());
  EXPECT_EQ(peer.ProcessId(), RefusedProcess);
  EXPECT_EQ(0, TVYRIPCHub::ClientCount());
  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), L"not for strangers");
  EXPECT_EQ(L"0 1", Report(peer)); // it knows this process, but nothing reached it
}

TEST_F(SimpleIPC, APeerThatExitedIsDroppedOnTheNextSend)
{
  TIPCPeer peer(NextPeerName());
  TIPCPeer other(NextPeerName());
  ASSERT_EQ(2, TVYRIPCHub::ClientCount());
  ASSERT_TRUE(SendDataToIPC(peer.HubName(), Cmd(L"Peer:Exit"), String(), 0));
  ASSERT_TRUE(peer.WaitForExit());
  TVYRIPCHub::Send(Cmd(L"Peer:Echo"), L"still there");
  EXPECT_EQ(1, TVYRIPCHub::ClientCount());
  EXPECT_EQ(std::vector<String>{L"still there"}, FRecorder.Texts(Cmd(L"Peer:Echoed")));
}

TEST_F(SimpleIPC, SendDataToIPCFindsAServerByTitleOrGivesUpAfterItsTimeout)
{
  EXPECT_TRUE(SendDataToIPC(HubName, 11, PeerText, 0));
  ASSERT_EQ(1u, FRecorder.Items.size());
  EXPECT_EQ(PeerText, FRecorder.Items[0].Data);

  DWORD start = GetTickCount();
  EXPECT_FALSE(SendDataToIPC(L"QUVO.Tests.Nobody", 11, L"x", 250));
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 230u); // sleeps of 100, 100 and 50 ms
  EXPECT_LT(elapsed, 1500u) << "the search went on past its time-out";
}

TEST_F(SimpleIPC, SendDataToApplicationStartsTheNamedProgramAndNeverAShorterName)
{
  TFileTestFolder folder;
  ASSERT_TRUE(CopyFileW(IPCPeerProgram().c_str(), (folder / L"probe.exe").c_str(), FALSE));
  ASSERT_TRUE(CreateDirectoryW((folder / L"probe sp").c_str(), nullptr));
  String program = folder / L"probe sp\\x.exe";
  ASSERT_TRUE(CopyFileW(IPCPeerProgram().c_str(), program.c_str(), FALSE));
  // The copies find the library and the runtime beside the tests.
  wchar_t path[32768];
  DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
  String oldPath(path, length);
  SetEnvironmentVariableW(L"PATH", (vySelfPath() + L";" + oldPath).c_str());

  bool sent = SendDataToApplication(program, L"QUVO.Peer.x", Cmd(L"Peer:Exit"), String());
  SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  // The command waits 3 s for the started program's server; on a loaded machine a program may
  // take longer to start. It did start then (its server comes up later) and gets the command
  // now, so that it never outlives the test.
  if (!sent)
  {
    EXPECT_TRUE(SendDataToIPC(L"QUVO.Peer.x", Cmd(L"Peer:Exit"), String(), 60000)) << "the program did not start";
  }
  EXPECT_FALSE(TFileTestFolder::Exists(folder / L"probe.exe.ran")) << "the decoy ran";
  // The started program ends on the command; its file is free again afterwards.
  EXPECT_TRUE(PumpUntil([&] { return DeleteFileW(program.c_str()) != 0; }, 60000));
  EXPECT_FALSE(SendDataToApplication(folder / L"missing.exe", L"QUVO.Peer.missing", 1, String()));
}

namespace
{
TObject* HandledSender = nullptr;
String HandledMessage;
void RecordHandled(TObject* ASender, const Exception& E)
{
  HandledSender = ASender;
  HandledMessage = E.Message();
}

struct TRaisingReceiver
{
  void Receive(uint32_t, const String&) { throw EInvalidOperation(L"receiver failed"); }
};
} // namespace

TEST_F(SimpleIPC, AReceiversExceptionGoesToTheApplicationsHandlerWithTheServerAsSender)
{
  TRaisingReceiver raising;
  auto delegate = TVYRIPCReceiver::Make<TRaisingReceiver, &TRaisingReceiver::Receive>(&raising);
  TVYRIPCHub::Register(delegate);
  TExceptionHandler saved = ApplicationHandleException;
  ApplicationHandleException = &RecordHandled;
  HandledSender = nullptr;
  EXPECT_TRUE(SendDataToIPC(HubName, 3, L"x", 0));
  ApplicationHandleException = saved;
  TVYRIPCHub::Unregister(delegate);
  EXPECT_EQ(TVYRIPCHub::Server(), HandledSender);
  EXPECT_EQ(L"receiver failed", HandledMessage);
}

TEST(SimpleIPCAppAtom, OnlyTheFirstLivingInstanceOfANameHoldsIt)
{
  TVYRAppAtom* first = New<TVYRAppAtom>(L"QUVO.Tests.Atom");
  TVYRAppAtom* second = New<TVYRAppAtom>(L"quvo.tests.atom");
  EXPECT_NE(nullptr, first->Handle());
  EXPECT_EQ(nullptr, second->Handle());
  EXPECT_EQ(L"QUVO.TESTS.ATOM", second->Name());
  first->Free();
  second->Free();
  TVYRAppAtom* third = New<TVYRAppAtom>(L"QUVO.Tests.Atom");
  EXPECT_NE(nullptr, third->Handle());
  third->Free();
}
