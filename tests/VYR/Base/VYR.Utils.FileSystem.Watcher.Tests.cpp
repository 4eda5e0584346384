#include "TestUtils.h"
#include "MainThreadPump.h"
#include "BoundedRun.h"
#include "FileTestFolder.h"
#include "VYR.Utils.FileSystem.Watcher.h"

#include <dbt.h>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
using TTaskPtr = TComPtr<IVYRFileSystemWatcherTask>;

const TVYRFileSystemChanges ContentAndNames = {fscContent, fscSubElements};

// Counts the calls of a watch handler and remembers when and with what they came.
struct TNotifyCounter
{
  int Count = 0;
  DWORD LastTick = 0;
  IVYRFileSystemWatcherTask* LastTask = nullptr;
  bool AllOnMainThread = true;

  TVYRFileSystemWatcherNotifyEvent Handler()
  {
    return [this](IVYRFileSystemWatcherTask* ATask) {
      ++Count;
      LastTick = GetTickCount();
      LastTask = ATask;
      if (GetCurrentThreadId() != MainThreadID)
        AllOnMainThread = false;
    };
  }
};

// A change the watches see: a new file appears in the folder.
void Touch(const TFileTestFolder& AFolder, const String& AName)
{
  TFileTestFolder::WriteFile(AFolder / AName, {1, 2, 3});
}

void AppendByte(const String& AFileName)
{
  HANDLE h = CreateFileW(AFileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  uint8_t b = 7;
  WriteFile(h, &b, 1, &written, nullptr);
  CloseHandle(h);
}

// Longer than the debounce interval of 2 s with room to spare.
constexpr DWORD SettleMs = 2600;
// Generous bound for a handler that is due.
constexpr DWORD DueMs = 10000;

// Without serving anything on the main thread, waits until something is sent or posted to it:
// the change a monitor hands over. The queue must be empty before the change.
bool ChangeHandedOver()
{
  for (DWORD start = GetTickCount(); GetTickCount() - start < DueMs; Sleep(10))
    if (HIWORD(GetQueueStatus(QS_SENDMESSAGE | QS_POSTMESSAGE)) != 0)
      return true;
  return false;
}

// This process's drive monitor window: other test programs on the same desktop have their own.
HWND OwnDriveMonitor()
{
  for (HWND w = FindWindowExW(nullptr, nullptr, L"TVYRDriveMonitor", nullptr); w;
       w = FindWindowExW(nullptr, w, L"TVYRDriveMonitor", nullptr))
  {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId())
      return w;
  }
  return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Watching folders and files

TEST(FileSystemWatcher, BurstOfChangesCallsTheHandlerOnceTwoSecondsAfterTheLast)
{
  TFileTestFolder folder;
  TNotifyCounter counter;
  TTaskPtr task = TVYRFileSystemWatcher::Add(folder.Path(), counter.Handler(), false, ContentAndNames);
  ASSERT_TRUE(task);
  EXPECT_EQ(std::vector<int32_t>{1}, TVYRFileSystemWatcher::MonitorHandleCounts());

  DWORD first = GetTickCount();
  DWORD last = first;
  for (int i = 0; i < 3; ++i)
  {
    Touch(folder, L"change" + IntToStr(i) + L".txt");
    last = GetTickCount();
    if (i < 2)
      PumpFor(500);
  }
  ASSERT_TRUE(PumpUntil([&] { return counter.Count > 0; }, DueMs));
  // The timer restarts with every change: it runs out 2 s after the third, not after the first.
  EXPECT_GE(counter.LastTick - last, 1900u);
  EXPECT_GE(counter.LastTick - first, 2900u);
  PumpFor(SettleMs);
  EXPECT_EQ(1, counter.Count);
  EXPECT_EQ(task.Get(), counter.LastTask);
  EXPECT_TRUE(counter.AllOnMainThread);

  TVYRFileSystemWatcher::Remove(task);
  EXPECT_FALSE(task);
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
}

TEST(FileSystemWatcher, SeventyFoldersUseTwoMonitorsAndTheLastNotifiesItsOwnTask)
{
  TFileTestFolder root;
  const int FolderCount = 70;
  std::vector<TNotifyCounter> counters(FolderCount);
  std::vector<TTaskPtr> tasks;
  for (int i = 0; i < FolderCount; ++i)
  {
    String path = root / (L"f" + IntToStr(i));
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    tasks.push_back(TVYRFileSystemWatcher::Add(path, counters[i].Handler(), false, ContentAndNames));
  }
  EXPECT_EQ((std::vector<int32_t>{64, 6}), TVYRFileSystemWatcher::MonitorHandleCounts());

  TFileTestFolder::WriteFile(root / L"f69\\new.txt", {1});
  ASSERT_TRUE(PumpUntil([&] { return counters[69].Count > 0; }, DueMs));
  PumpFor(300);
  EXPECT_EQ(tasks[69].Get(), counters[69].LastTask);
  for (int i = 0; i < FolderCount - 1; ++i)
    EXPECT_EQ(0, counters[i].Count) << "folder " << i;

  for (TTaskPtr& task : tasks)
    TVYRFileSystemWatcher::Remove(task);
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
}

TEST(FileSystemWatcher, MissingFolderNeverFiresAndDisturbsNothing)
{
  TFileTestFolder folder;
  TNotifyCounter present, missing;
  TTaskPtr missingTask = TVYRFileSystemWatcher::Add(folder / L"not-there", missing.Handler(), true, ContentAndNames);
  ASSERT_TRUE(missingTask);
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
  TTaskPtr presentTask = TVYRFileSystemWatcher::Add(folder.Path(), present.Handler(), true, ContentAndNames);
  EXPECT_EQ(std::vector<int32_t>{1}, TVYRFileSystemWatcher::MonitorHandleCounts());

  // The folder appearing later does not bring its watch to life.
  ASSERT_TRUE(CreateDirectoryW((folder / L"not-there").c_str(), nullptr));
  Touch(folder, L"not-there\\file.txt");
  ASSERT_TRUE(PumpUntil([&] { return present.Count > 0; }, DueMs));
  PumpFor(500);
  EXPECT_EQ(0, missing.Count);

  TVYRFileSystemWatcher::Remove(missingTask);
  TVYRFileSystemWatcher::Remove(presentTask);
}

TEST(FileSystemWatcher, TasksOverSeveralFoldersWatchEachWithItsOwnFlag)
{
  TFileTestFolder a, b;
  ASSERT_TRUE(CreateDirectoryW((b / L"sub").c_str(), nullptr));

  // Search paths: A recursive, B not; a change deep in B is no change of B. (Wine reports no
  // change below a subfolder that existed before the watch, so recursion is not probed here.)
  TNotifyCounter fromPaths;
  auto* paths = New<TVYRSearchPaths>();
  paths->Add(a.Path(), true);
  paths->Add(b.Path(), false);
  TTaskPtr task = TVYRFileSystemWatcher::Add(paths, fromPaths.Handler(), ContentAndNames);
  paths->Free();
  ASSERT_EQ(2, task->GetPaths()->GetCount());
  EXPECT_EQ(std::vector<int32_t>{2}, TVYRFileSystemWatcher::MonitorHandleCounts());
  Touch(b, L"sub\\deep.txt");
  PumpFor(SettleMs);
  EXPECT_EQ(0, fromPaths.Count);
  Touch(a, L"direct.txt");
  EXPECT_TRUE(PumpUntil([&] { return fromPaths.Count > 0; }, DueMs));

  // A string list: every folder with the same flag, stored with its trailing delimiter.
  TNotifyCounter fromList;
  auto* list = New<TVYRStringList>();
  list->Add(vyExcludeTrailingPathDelimiter(a.Path()));
  list->Add(b.Path());
  TTaskPtr listTask = TVYRFileSystemWatcher::Add(list, fromList.Handler(), true, ContentAndNames);
  list->Free();
  ASSERT_EQ(2, listTask->GetPaths()->GetCount());
  EXPECT_EQ(U8(a.Path()), U8(listTask->GetPaths()->GetPath(0)));
  EXPECT_TRUE(listTask->GetPaths()->GetRecursive(0));
  EXPECT_TRUE(listTask->GetPaths()->GetRecursive(1));
  EXPECT_EQ(std::vector<int32_t>{4}, TVYRFileSystemWatcher::MonitorHandleCounts());
  Touch(b, L"direct.txt");
  EXPECT_TRUE(PumpUntil([&] { return fromList.Count > 0; }, DueMs));

  TVYRFileSystemWatcher::Remove(task);
  TVYRFileSystemWatcher::Remove(listTask);
}

TEST(FileSystemWatcher, LockedTaskIgnoresChangesAndRemovedTaskHearsNoMore)
{
  TFileTestFolder folder;
  TNotifyCounter counter;
  TTaskPtr task = TVYRFileSystemWatcher::Add(folder.Path(), counter.Handler(), false, ContentAndNames);

  task->Lock();
  task->Lock();
  Touch(folder, L"a.txt");
  task->Unlock();
  Touch(folder, L"b.txt");
  PumpFor(SettleMs);
  EXPECT_EQ(0, counter.Count);

  task->Unlock();
  Touch(folder, L"c.txt");
  ASSERT_TRUE(PumpUntil([&] { return counter.Count > 0; }, DueMs));

  TTaskPtr kept = task;
  TVYRFileSystemWatcher::Remove(task);
  EXPECT_FALSE(task);
  Touch(folder, L"d.txt");
  PumpFor(SettleMs);
  EXPECT_EQ(1, counter.Count);
  // An unknown task (removed already, or none) only clears the reference.
  TVYRFileSystemWatcher::Remove(kept);
  EXPECT_FALSE(kept);
  TTaskPtr none;
  TVYRFileSystemWatcher::Remove(none);
}

TEST(FileSystemWatcher, FileTaskReportsOnlyWhenItsFileChanges)
{
  TFileTestFolder folder;
  String name = folder / L"watched.log";
  TFileTestFolder::WriteFile(name, {1, 2, 3});
  TNotifyCounter counter;
  TTaskPtr task = TVYRFileSystemWatcher::AddFile(name, counter.Handler());
  EXPECT_EQ(U8(folder.Path()), U8(task->GetPaths()->GetPath(0)));
  EXPECT_FALSE(task->GetPaths()->GetRecursive(0));
  EXPECT_TRUE(task->GetChanges() == ContentAndNames);

  // A neighbour changes: the folder reports it, the file is as it was.
  Touch(folder, L"neighbour.txt");
  PumpFor(SettleMs);
  EXPECT_EQ(0, counter.Count);

  AppendByte(name);
  ASSERT_TRUE(PumpUntil([&] { return counter.Count > 0; }, DueMs));
  EXPECT_EQ(task.Get(), counter.LastTask);

  // Deleted: the size goes to 0, which is a change as well.
  ASSERT_TRUE(DeleteFileW(name.c_str()));
  EXPECT_TRUE(PumpUntil([&] { return counter.Count > 1; }, DueMs));
  TVYRFileSystemWatcher::Remove(task);
}

TEST(FileSystemWatcher, HandlerMayRemoveItsOwnTask)
{
  TFileTestFolder folder;
  TTaskPtr task;
  int calls = 0;
  task = TVYRFileSystemWatcher::Add(folder.Path(), [&](IVYRFileSystemWatcherTask*) {
    ++calls;
    TVYRFileSystemWatcher::Remove(task); // the last references go inside the timer's event
  }, false, ContentAndNames);
  Touch(folder, L"a.txt");
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }, DueMs));
  EXPECT_FALSE(task);
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
  PumpFor(100); // the task is freed by a later main-thread call
}

// Stopping a monitor closed its handles to end its wait, and under Wine such a wait never ended:
// every Add or Remove hung. The monitor is now woken directly.
TEST(FileSystemWatcher, StoppingMonitorsEndsTheirWaitAtOnce)
{
  TFileTestFolder folder;
  auto* task = new TTaskPtr(TVYRFileSystemWatcher::Add(folder.Path(), nullptr, true, ContentAndNames));
  ASSERT_EQ(std::vector<int32_t>{1}, TVYRFileSystemWatcher::MonitorHandleCounts());
  ASSERT_TRUE(PumpUntil([] { return TVYRFileSystemWatcher::MonitorsWaiting(); }, DueMs));
  ASSERT_TRUE(FinishesWithin(5000, [task] { TVYRFileSystemWatcher::Remove(*task); }));
  EXPECT_FALSE(*task);
  delete task;
}

TEST(FileSystemWatcher, StoppingServesAMonitorWaitingForTheMainThread)
{
  TFileTestFolder folder;
  TNotifyCounter counter;
  TTaskPtr task = TVYRFileSystemWatcher::Add(folder.Path(), counter.Handler(), false, ContentAndNames);
  PumpFor(100);
  Touch(folder, L"a.txt");
  // Without serving anything, wait until the change is on its way to the main thread.
  ASSERT_TRUE(ChangeHandedOver());
  // The caller keeps the task: removed, it hands on nothing, not even the change on its way.
  TTaskPtr kept = task;
  TVYRFileSystemWatcher::Remove(task);
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
  PumpFor(SettleMs);
  EXPECT_EQ(0, counter.Count);
}

// A worker stops the monitors while the main thread waits for that worker (a plain wait that
// serves nothing) and a monitor has a change to hand over: the monitor must not wait for the main
// thread, or none of the three ever goes on.
TEST(FileSystemWatcher, AWorkerStopsTheMonitorsWhileTheMainThreadWaitsForIt)
{
  TFileTestFolder folder;
  TNotifyCounter counter;
  auto* task = new TTaskPtr(TVYRFileSystemWatcher::Add(folder.Path(), counter.Handler(), false, ContentAndNames));
  PumpFor(100);
  Touch(folder, L"a.txt");
  // Without serving anything, wait until the change is on its way to the main thread.
  ASSERT_TRUE(ChangeHandedOver());
  // Heap state: a worker left hanging by a failure must find it alive.
  ASSERT_TRUE(FinishesWithin(10000, [task] {
    TVYRFileSystemWatcher::Remove(*task);
    TTaskPtr other = TVYRFileSystemWatcher::Add(L"C:\\", nullptr, false, ContentAndNames);
    TVYRFileSystemWatcher::Remove(other);
  }));
  EXPECT_FALSE(*task);
  delete task;
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
  // The change that was on its way belongs to a removed watch: its handler never runs.
  PumpFor(SettleMs);
  EXPECT_EQ(0, counter.Count);
}

// Changes keep arriving while the watches are rebuilt: a monitor hands them on without the
// watcher's lock, which the rebuilding thread holds while it waits for the monitor to end.
TEST(FileSystemWatcher, WatchesCanBeRebuiltWhileChangesArrive)
{
  TFileTestFolder folder;
  struct TWriter
  {
    String Folder;
    std::atomic<bool> Stop{false};
    std::atomic<int> Written{0};
  };
  auto* writer = new TWriter{folder.Path()};
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID AWriter) -> DWORD {
    auto* w = static_cast<TWriter*>(AWriter);
    for (int i = 0; !w->Stop; ++i, ++w->Written)
    {
      TFileTestFolder::WriteFile(w->Folder + L"w" + IntToStr(i % 20) + L".txt", {1, 2});
      Sleep(2);
    }
    return 0;
  }, writer, 0, nullptr);
  ASSERT_TRUE(thread);

  TNotifyCounter counter;
  TTaskPtr steady = TVYRFileSystemWatcher::Add(folder.Path(), counter.Handler(), false, ContentAndNames);
  for (int round = 0; round < 30; ++round)
  {
    TTaskPtr task = TVYRFileSystemWatcher::Add(folder.Path(), nullptr, true, ContentAndNames);
    PumpFor(10);
    TVYRFileSystemWatcher::Remove(task);
  }
  writer->Stop = true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_GT(writer->Written.load(), 30);
  delete writer;
  EXPECT_EQ(std::vector<int32_t>{1}, TVYRFileSystemWatcher::MonitorHandleCounts());
  // The steady watch still works. The writer's changes may all have fallen between a monitor's
  // end and the next one's start on a loaded machine, so one more change follows the rebuilds
  // (while the writer ran, each change put the debounced report off again).
  TFileTestFolder::WriteFile(folder / L"after.txt", {3});
  EXPECT_TRUE(PumpUntil([&] { return counter.Count > 0; }, DueMs));
  TVYRFileSystemWatcher::Remove(steady);
}

TEST(FileSystemWatcher, ShutdownStopsMonitorsAndFreesTheDriveMonitor)
{
  TFileTestFolder folder;
  TTaskPtr task = TVYRFileSystemWatcher::Add(folder.Path(), nullptr, false, ContentAndNames);
  TVYRDriveManager::GetInfo(L"C");
  ASSERT_TRUE(OwnDriveMonitor());

  Finalize();
  EXPECT_TRUE(TVYRFileSystemWatcher::MonitorHandleCounts().empty());
  EXPECT_FALSE(OwnDriveMonitor());
  // After shutdown: the reference is cleared, a new task is never watched, drives are unknown.
  TVYRFileSystemWatcher::Remove(task);
  EXPECT_FALSE(task);
  TTaskPtr late = TVYRFileSystemWatcher::Add(folder.Path(), nullptr, false, ContentAndNames);
  EXPECT_TRUE(late);
  EXPECT_EQ(dtUnknown, TVYRDriveManager::GetInfo(L"C").DriveType);
  late = nullptr;
  Initialize();

  // Left to the watcher and the drive manager until the executable's own shutdown, which must
  // then stop this monitor thread and free the drive monitor's window.
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  TVYRFileSystemWatcher::Add(temp, nullptr, false, {fscSubElements});
  EXPECT_EQ(std::vector<int32_t>{1}, TVYRFileSystemWatcher::MonitorHandleCounts());
  EXPECT_EQ(L"C:\\", TVYRDriveManager::GetInfo(L"c").DrivePath);
  EXPECT_TRUE(OwnDriveMonitor());
}

// ---------------------------------------------------------------------------------------------
// Drives

namespace
{
// Two drive letters the system does not have, the lower first.
std::pair<Char, Char> FreeDriveLetters()
{
  DWORD drives = GetLogicalDrives();
  std::vector<Char> free;
  for (int bit = 3; bit < 26 && free.size() < 2; ++bit)
    if (!(drives & (1u << bit)))
      free.push_back(static_cast<Char>(L'A' + bit));
  return {free.at(0), free.at(1)};
}

std::vector<String> ListedDrives()
{
  std::vector<String> drives;
  TVYRDriveManager::Enum([&](const TVYRDriveInfo& AInfo) { drives.push_back(AInfo.DrivePath); });
  return drives;
}

bool IsListed(const String& APath)
{
  auto drives = ListedDrives();
  return std::find(drives.begin(), drives.end(), APath) != drives.end();
}

// Sends the monitor's window the broadcast the system sends for volumes.
void BroadcastVolume(WPARAM AEvent, DWORD AUnitMask, WORD AFlags = 0, DWORD ADeviceType = DBT_DEVTYP_VOLUME)
{
  HWND wnd = OwnDriveMonitor();
  ASSERT_TRUE(wnd);
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = ADeviceType;
  volume.dbcv_unitmask = AUnitMask;
  volume.dbcv_flags = AFlags;
  SendMessageW(wnd, WM_DEVICECHANGE, AEvent, reinterpret_cast<LPARAM>(&volume));
}

DWORD UnitMask(Char ALetter)
{
  return 1u << (ALetter - L'A');
}

struct TDriveListener
{
  struct TCall
  {
    String Drive;
    bool Mounted;
    bool ListedDuringCall;
    String Listener;
  };
  std::vector<TCall>* Calls;
  String Name;

  void Changed(const TVYRDriveInfo& AInfo, bool AMounted)
  {
    Calls->push_back({AInfo.DrivePath, AMounted, IsListed(AInfo.DrivePath), Name});
  }
  TVYRDriveChangeEvent Event() { return TVYRDriveChangeEvent::Make<TDriveListener, &TDriveListener::Changed>(this); }
};
} // namespace

TEST(DriveManager, CheckDrivePathMakesDriveRoots)
{
  struct
  {
    const wchar_t* Input;
    const wchar_t* Root;
  } cases[] = {
      {L"D", L"D:\\"},         {L"D:", L"D:\\"},  {L"D:\\", L"D:\\"}, {L"", L""},
      {L"D:\\Music\\a.mp3", L"D:\\"}, {L"e:\\x", L"e:\\"},
  };
  for (auto& c : cases)
    EXPECT_EQ(U8(c.Root), U8(TVYRDriveManager::CheckDrivePath(c.Input))) << U8(c.Input);
}

TEST(DriveManager, FixedDrivesAreListedInPathOrder)
{
  TVYRDriveManager::EnsureReady();
  auto drives = ListedDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(), [](const String& L, const String& R) { return CompareText(L, R) < 0; }));
  EXPECT_TRUE(IsListed(L"C:\\"));
  TVYRDriveManager::Enum([](const TVYRDriveInfo& AInfo) {
    TVYRDriveInfo info = AInfo;
    EXPECT_EQ(dtFixed, info.GetType()) << U8(info.DrivePath);
  });

  // The known entry, found without regard to case, and its volume.
  TVYRDriveInfo c = TVYRDriveManager::GetInfo(L"c:");
  EXPECT_EQ(L"C:\\", c.DrivePath);
  EXPECT_EQ(dtFixed, c.DriveType);
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(serial, c.GetSerial());
  String title = c.GetTitle(L"Local");
  EXPECT_EQ(L" (C:\\)", title.substr(title.size() - 6));
}

TEST(DriveManager, TitleFallsBackToAutorunLabelThenDefaultThenDrive)
{
  Char letter = FreeDriveLetters().first;
  String root = String(1, letter) + L":\\";
  TVYRDriveInfo info = TVYRDriveManager::GetInfo(String(1, letter));
  EXPECT_EQ(root, info.DrivePath);
  EXPECT_EQ(0xFFFFFFFFu, info.GetSerial());
  EXPECT_EQ(dtUnknown, info.GetType());
  EXPECT_EQ(U8(L"Drive (" + root + L")"), U8(info.GetTitle()));
  // Once made, the title stays.
  EXPECT_EQ(U8(L"Drive (" + root + L")"), U8(info.GetTitle(L"Music")));

  TVYRDriveInfo named;
  named.Init(String(1, letter));
  EXPECT_EQ(U8(L"Music (" + root + L")"), U8(named.GetTitle(L"Music")));

  // A folder is no volume the system can read, so its autorun.inf names it; a damaged one
  // names nothing.
  TFileTestFolder folder;
  const char* autorun = "[AutoRun]\r\nopen=setup.exe\r\nlabel=Holiday Photos\r\n";
  TFileTestFolder::WriteFile(folder / L"autorun.inf", TBytes(autorun, autorun + strlen(autorun)));
  TVYRDriveInfo labelled;
  labelled.DrivePath = folder.Path();
  EXPECT_EQ(U8(L"Holiday Photos (" + folder.Path() + L")"), U8(labelled.GetTitle(L"Music")));

  TFileTestFolder::WriteFile(folder / L"autorun.inf", {0xFF, 0xFE, 0x00, 0xD8, '[', 0, 0x5B, 0});
  TVYRDriveInfo damaged;
  damaged.DrivePath = folder.Path();
  EXPECT_EQ(U8(L"Music (" + folder.Path() + L")"), U8(damaged.GetTitle(L"Music")));
}

TEST(DriveManager, VolumeBroadcastsAddAndRemoveDrives)
{
  auto [low, high] = FreeDriveLetters();
  String highRoot = String(1, high) + L":\\";
  String lowRoot = String(1, low) + L":\\";
  std::vector<TDriveListener::TCall> calls;
  TDriveListener first{&calls, L"first"}, second{&calls, L"second"};
  TVYRDriveManager::ListenerAdd(first.Event());
  TVYRDriveManager::ListenerAdd(second.Event());

  // Two volumes in one broadcast: only the highest letter is reported.
  BroadcastVolume(DBT_DEVICEARRIVAL, UnitMask(low) | UnitMask(high));
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(U8(highRoot), U8(calls[0].Drive));
  EXPECT_TRUE(calls[0].Mounted);
  EXPECT_TRUE(calls[0].ListedDuringCall);
  EXPECT_EQ(L"second", calls[0].Listener); // newest first
  EXPECT_EQ(L"first", calls[1].Listener);
  EXPECT_TRUE(IsListed(highRoot));
  EXPECT_FALSE(IsListed(lowRoot));
  EXPECT_EQ(highRoot, TVYRDriveManager::GetInfo(String(1, high)).DrivePath);

  // Network volumes, other devices and other events are no drive changes.
  calls.clear();
  BroadcastVolume(DBT_DEVICEARRIVAL, UnitMask(low), DBTF_NET);
  BroadcastVolume(DBT_DEVICEARRIVAL, UnitMask(low), 0, DBT_DEVTYP_PORT);
  BroadcastVolume(DBT_DEVICEQUERYREMOVE, UnitMask(low));
  BroadcastVolume(DBT_DEVICEARRIVAL, 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(IsListed(lowRoot));

  // Removed: the listeners hear of it once the entry is gone.
  TVYRDriveManager::ListenerRemove(second.Event());
  BroadcastVolume(DBT_DEVICEREMOVECOMPLETE, UnitMask(high));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(U8(highRoot), U8(calls[0].Drive));
  EXPECT_FALSE(calls[0].Mounted);
  EXPECT_FALSE(calls[0].ListedDuringCall);
  EXPECT_FALSE(IsListed(highRoot));

  TVYRDriveManager::ListenerRemove(first.Event());
  BroadcastVolume(DBT_DEVICEARRIVAL, UnitMask(high));
  EXPECT_EQ(1u, calls.size());
  BroadcastVolume(DBT_DEVICEREMOVECOMPLETE, UnitMask(high));
  EXPECT_FALSE(IsListed(highRoot));
}

// The monitor's window belongs to the main thread, which alone can destroy it; a worker that frees
// the monitor while the main thread waits for it leaves the window to a later main-thread call.
// The window goes on serving the drive list until then.
TEST(DriveManager, AMonitorFreedOnAWorkerLeavesItsWindowToTheMainThread)
{
  auto* monitor = New<TVYRDriveMonitor>();
  const HWND wnd = monitor->Handle();
  ASSERT_TRUE(IsWindow(wnd));
  ASSERT_TRUE(FinishesWithin(10000, [monitor] { monitor->Free(); }));
  ASSERT_TRUE(IsWindow(wnd));

  TVYRDriveManager::GetInfo(L"C"); // the manager is running
  const Char letter = FreeDriveLetters().first;
  const String root = String(1, letter) + L":\\";
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = UnitMask(letter);
  SendMessageW(wnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
  EXPECT_TRUE(IsListed(root));
  SendMessageW(wnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
  EXPECT_FALSE(IsListed(root));

  EXPECT_TRUE(PumpUntil([wnd] { return !IsWindow(wnd); }, DueMs));
}
