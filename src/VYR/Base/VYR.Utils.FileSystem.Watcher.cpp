#include "VYR.Utils.FileSystem.Watcher.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Messaging.h"
#include "VYR.FileFormats.INI.h"
#include "System.DateUtils.h"

#include <dbt.h>
#include <winioctl.h>

#include <memory>

VYR_IMPLEMENT_CLASS(TVYRFileSystemWatcherCustomTask, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRFileSystemWatcherTask, TVYRFileSystemWatcherCustomTask)
VYR_IMPLEMENT_CLASS(TVYRFileSystemWatcherFileTask, TVYRFileSystemWatcherCustomTask)
VYR_IMPLEMENT_CLASS(TVYRFileSystemWatcher, TObject)
VYR_IMPLEMENT_CLASS(TVYRFileSystemWatcherMonitor, TVYRThread)
VYR_IMPLEMENT_CLASS(TVYRDriveManager, TObject)
VYR_IMPLEMENT_CLASS(TVYRDriveMonitor, TVYRTaskGroup)

TVYRListOf<TComPtr<IVYRFileSystemWatcherTask>>* TVYRFileSystemWatcher::FTasks = nullptr;
TVYRObjectListOf<TVYRFileSystemWatcherMonitor>* TVYRFileSystemWatcher::FActiveMonitors = nullptr;
TVYRCriticalSection* TVYRFileSystemWatcher::FLock = nullptr;

TVYRListOf<TVYRDriveInfo>* TVYRDriveManager::FList = nullptr;
TVYRListOf<TVYRDriveChangeEvent>* TVYRDriveManager::FListeners = nullptr;
TVYRDriveMonitor* TVYRDriveManager::FMonitor = nullptr;
TVYRCriticalSection* TVYRDriveManager::FLock = nullptr;

namespace
{
constexpr uint32_t DebounceInterval = 2000;

// Critical errors (a drive without media) fail quietly instead of asking the user, for as long
// as the scope lasts.
class TQuietErrorsScope
{
public:
  TQuietErrorsScope() : FOldMode(vySetThreadErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~TQuietErrorsScope() { vySetThreadErrorMode(FOldMode); }
  TQuietErrorsScope(const TQuietErrorsScope&) = delete;
  TQuietErrorsScope& operator=(const TQuietErrorsScope&) = delete;

private:
  uint32_t FOldMode;
};

// Only wakes an alertable wait.
void CALLBACK WakeProc(ULONG_PTR)
{
}

// Probes a drive that is not fixed for media on a pool thread; a present medium arrives.
class TCheckTask : public TVYRTask
{
  VYR_CLASS(TCheckTask, TVYRTask)
public:
  explicit TCheckTask(const String& ADrivePath) : FDrivePath(ADrivePath) {}

  void Execute() override
  {
    // No access rights: the device opens without touching the medium.
    String device = L"\\\\.\\" + FDrivePath.substr(0, 2);
    HANDLE h = CreateFileW(device.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return;
    DWORD returned = 0;
    bool present = DeviceIoControl(h, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(h);
    if (!present || IsCanceled())
      return;
    // Not waiting: the group's Free waits for its probes, and may run on a thread the main
    // thread waits for.
    String path = FDrivePath;
    TVYRMainThread::RunPostponed([path] { TVYRDriveManager::Changed(path, true, nullptr); });
  }

private:
  String FDrivePath;
};

// The drive monitor's window procedure. It uses nothing of the monitor, so the window may
// outlive it until the main thread destroys it.
void DriveMonitorWndProc(HWND AWnd, TMessage& AMessage)
{
  try
  {
    if (AMessage.Msg == WM_DEVICECHANGE && (AMessage.WParam == DBT_DEVICEARRIVAL || AMessage.WParam == DBT_DEVICEREMOVECOMPLETE) &&
        AMessage.LParam)
    {
      auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(AMessage.LParam);
      if (header->dbch_devicetype == DBT_DEVTYP_VOLUME && header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME))
      {
        auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(AMessage.LParam);
        // Only the 26 drive letters; a broadcast for several volumes names the highest.
        DWORD mask = volume->dbcv_unitmask & ((1u << 26) - 1);
        if (!(volume->dbcv_flags & DBTF_NET) && mask)
        {
          int32_t bit = 31 - __builtin_clz(mask);
          String drive = TVYRDriveManager::CheckDrivePath(String(1, static_cast<Char>(L'A' + bit)));
          TVYRDriveManager::Changed(drive, AMessage.WParam == DBT_DEVICEARRIVAL, nullptr);
        }
      }
    }
  }
  catch (...)
  {
    HandleCurrentException(nullptr);
  }
  WndDefaultProc(AWnd, AMessage);
}
} // namespace

VYR_IMPLEMENT_CLASS(TCheckTask, TVYRTask)

// ---------------------------------------------------------------------------------------------
// TVYRFileSystemWatcherCustomTask

TVYRFileSystemWatcherCustomTask::TVYRFileSystemWatcherCustomTask(const TVYRFileSystemWatcherNotifyEvent& AHandler,
    const TVYRFileSystemChanges& AChanges)
    : FChanges(AChanges), FHandler(AHandler), FPaths(New<TVYRSearchPaths>())
{
}

void TVYRFileSystemWatcherCustomTask::BeforeDestruction()
{
  inherited::BeforeDestruction();
  FreeAndNil(FTimer);
}

TVYRFileSystemWatcherCustomTask::~TVYRFileSystemWatcherCustomTask()
{
  FreeAndNil(FPaths);
}

void STDMETHODCALLTYPE TVYRFileSystemWatcherCustomTask::NotifyChanged()
{
  if (FLockCount.load() != 0 || FRemoved.load())
    return;
  // Not waiting for the main thread: a thread that stops the monitors waits for them, and the
  // main thread may be waiting for that thread. One call at a time is queued, holding the task.
  if (FScheduled.exchange(true))
    return;
  TComPtr<IVYRFileSystemWatcherTask> self(this);
  TVYRMainThread::RunPostponed([this, self] { Schedule(); });
}

void TVYRFileSystemWatcherCustomTask::Schedule()
{
  FScheduled = false;
  if (FRemoved.load())
    return;
  if (!FTimer)
    FTimer = New<TVYRTimer>([this](TObject* Sender) { TimerHandler(Sender); }, DebounceInterval, false, false);
  FTimer->Restart();
}

void TVYRFileSystemWatcherCustomTask::TimerHandler(TObject*)
{
  // The handler may drop the last reference to the task (removing it from the watcher), which
  // would free the timer inside its own event: the task lives on until a later main-thread call.
  TComPtr<IVYRFileSystemWatcherTask> self(this);
  TLeaveGuard keep([self] { TVYRMainThread::RunPostponed([self] {}); });
  FTimer->SetEnabled(false);
  if (!FRemoved.load())
    DoNotify();
}

void TVYRFileSystemWatcherCustomTask::DoNotify()
{
  if (FHandler)
    FHandler(this);
}

// ---------------------------------------------------------------------------------------------
// TVYRFileSystemWatcherFileTask

TVYRFileSystemWatcherFileTask::TVYRFileSystemWatcherFileTask(const String& AFileName,
    const TVYRFileSystemWatcherNotifyEvent& AHandler)
    : TVYRFileSystemWatcherCustomTask(AHandler, {fscContent, fscSubElements}), FFileName(AFileName)
{
  GetPaths()->Add(vyExtractFilePath(AFileName), false);
  TVYRFileStat stat = TVYRFileStat::Create(AFileName);
  FLastWriteTime = stat.LastWriteTime;
  FLastSize = stat.Size;
}

void TVYRFileSystemWatcherFileTask::DoNotify()
{
  constexpr double OneMillisecond = 1.0 / MSecsPerDay;
  TVYRFileStat stat = TVYRFileStat::Create(FFileName);
  if (stat.Size == FLastSize && std::abs(stat.LastWriteTime - FLastWriteTime) < OneMillisecond)
    return;
  FLastSize = stat.Size;
  FLastWriteTime = stat.LastWriteTime;
  inherited::DoNotify();
}

// ---------------------------------------------------------------------------------------------
// TVYRFileSystemWatcherMonitor

TVYRFileSystemWatcherMonitor::TVYRFileSystemWatcherMonitor() : TVYRThread(true)
{
}

TVYRFileSystemWatcherMonitor::~TVYRFileSystemWatcherMonitor()
{
  // The thread has ended: nothing waits on the handles any more.
  for (HANDLE h : FHandles)
    FindCloseChangeNotification(h);
}

bool TVYRFileSystemWatcherMonitor::AddHandle(const String& APath, bool ARecursive, IVYRFileSystemWatcherTask* ATask)
{
  if (HandleCount() >= MaxHandles)
    return false;
  TVYRFileSystemChanges changes = ATask->GetChanges();
  DWORD filter = 0;
  if (changes.Contains(fscContent))
    filter |= FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  if (changes.Contains(fscAttributes))
    filter |= FILE_NOTIFY_CHANGE_ATTRIBUTES;
  if (changes.Contains(fscSubElements))
    filter |= FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
  if (!ARecursive)
    filter &= ~(FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  HANDLE h = FindFirstChangeNotificationW(vyLongPath(APath).c_str(), ARecursive, filter);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  FHandles.push_back(h);
  FTasks.push_back(ATask);
  return true;
}

void TVYRFileSystemWatcherMonitor::Execute()
{
  // A handle that cannot be re-armed leaves the wait (it would report for ever); the list of
  // open handles stays as it is until the thread has ended.
  std::vector<HANDLE> handles = FHandles;
  std::vector<IVYRFileSystemWatcherTask*> tasks;
  for (const auto& task : FTasks)
    tasks.push_back(task.Get());
  while (!Terminated())
  {
    auto count = static_cast<DWORD>(handles.size());
    // Alertable: Terminate wakes the wait with an asynchronous procedure call.
    FWaiting = true;
    DWORD r = count ? WaitForMultipleObjectsEx(count, handles.data(), FALSE, INFINITE, TRUE) : SleepEx(INFINITE, TRUE);
    FWaiting = false;
    if (Terminated())
      break;
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count)
    {
      size_t i = r - WAIT_OBJECT_0;
      tasks[i]->NotifyChanged();
      if (!FindNextChangeNotification(handles[i]))
      {
        handles.erase(handles.begin() + i);
        tasks.erase(tasks.begin() + i);
      }
    }
    else if (r == WAIT_FAILED)
      break;
  }
}

void TVYRFileSystemWatcherMonitor::TerminatedSet()
{
  if (Started() && !Finished())
    QueueUserAPC(&WakeProc, Handle(), 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRFileSystemWatcher

TComPtr<IVYRFileSystemWatcherTask> TVYRFileSystemWatcher::Add(const String& APath,
    const TVYRFileSystemWatcherNotifyEvent& AHandler, bool ARecursive, const TVYRFileSystemChanges& AChanges)
{
  auto* task = New<TVYRFileSystemWatcherTask>(AHandler, AChanges);
  TComPtr<IVYRFileSystemWatcherTask> result(task);
  task->GetPaths()->Add(APath, ARecursive);
  return AddTask(task);
}

TComPtr<IVYRFileSystemWatcherTask> TVYRFileSystemWatcher::Add(TVYRSearchPaths* APaths,
    const TVYRFileSystemWatcherNotifyEvent& AHandler, const TVYRFileSystemChanges& AChanges)
{
  auto* task = New<TVYRFileSystemWatcherTask>(AHandler, AChanges);
  TComPtr<IVYRFileSystemWatcherTask> result(task);
  if (APaths)
    task->GetPaths()->Assign(APaths);
  return AddTask(task);
}

TComPtr<IVYRFileSystemWatcherTask> TVYRFileSystemWatcher::Add(TVYRStringList* APaths,
    const TVYRFileSystemWatcherNotifyEvent& AHandler, bool ARecursive, const TVYRFileSystemChanges& AChanges)
{
  auto* task = New<TVYRFileSystemWatcherTask>(AHandler, AChanges);
  TComPtr<IVYRFileSystemWatcherTask> result(task);
  TVYRSearchPaths* paths = task->GetPaths();
  {
    TUpdateGuard<TVYRSearchPaths> update(paths);
    for (int32_t i = 0; APaths && i < APaths->Count(); ++i)
      paths->Add(APaths->GetString(i), ARecursive);
  }
  return AddTask(task);
}

TComPtr<IVYRFileSystemWatcherTask> TVYRFileSystemWatcher::AddFile(const String& AFileName,
    const TVYRFileSystemWatcherNotifyEvent& AHandler)
{
  auto* task = New<TVYRFileSystemWatcherFileTask>(AFileName, AHandler);
  TComPtr<IVYRFileSystemWatcherTask> result(task);
  return AddTask(task);
}

TComPtr<IVYRFileSystemWatcherTask> TVYRFileSystemWatcher::AddTask(TVYRFileSystemWatcherCustomTask* ATask)
{
  TComPtr<IVYRFileSystemWatcherTask> result(ATask);
  if (!FLock)
    return result; // shut down: a task that is never watched
  TVYRLockScope lock(FLock);
  SafeStopMonitors();
  FTasks->Add(result);
  SafeStartMonitors();
  return result;
}

void TVYRFileSystemWatcher::Remove(TComPtr<IVYRFileSystemWatcherTask>& ATask)
{
  // Released last, after the lock: the watcher may hold the last reference but this one.
  TComPtr<IVYRFileSystemWatcherTask> task = std::move(ATask);
  ATask = nullptr;
  if (!task || !FLock)
    return;
  TVYRLockScope lock(FLock);
  int32_t index = FTasks->IndexOf(task);
  if (index < 0)
    return;
  // Listed tasks are all made by AddTask. A change already on its way to the main thread is not
  // handed on any more.
  static_cast<TVYRFileSystemWatcherCustomTask*>(task.Get())->FRemoved = true;
  SafeStopMonitors();
  FTasks->Delete(index);
  SafeStartMonitors();
}

std::vector<int32_t> TVYRFileSystemWatcher::MonitorHandleCounts()
{
  std::vector<int32_t> counts;
  if (!FLock)
    return counts;
  TVYRLockScope lock(FLock);
  for (TVYRFileSystemWatcherMonitor* monitor : *FActiveMonitors)
    counts.push_back(monitor->HandleCount());
  return counts;
}

bool TVYRFileSystemWatcher::MonitorsWaiting()
{
  if (!FLock)
    return false;
  TVYRLockScope lock(FLock);
  if (FActiveMonitors->Count() == 0)
    return false;
  for (TVYRFileSystemWatcherMonitor* monitor : *FActiveMonitors)
    if (!monitor->Waiting())
      return false;
  return true;
}

void TVYRFileSystemWatcher::SafeStartMonitors()
{
  struct TWatchedPath
  {
    String Path;
    bool Recursive;
    IVYRFileSystemWatcherTask* Task;
  };
  std::vector<TWatchedPath> pending;
  for (const auto& task : *FTasks)
  {
    TVYRSearchPaths* paths = task->GetPaths();
    for (int32_t i = 0; i < paths->GetCount(); ++i)
      pending.push_back({paths->GetPath(i), paths->GetRecursive(i), task.Get()});
  }

  size_t next = 0;
  while (next < pending.size())
  {
    TFreeGuard<TVYRFileSystemWatcherMonitor> monitor(New<TVYRFileSystemWatcherMonitor>());
    {
      TQuietErrorsScope quiet;
      // Folders that cannot be watched (missing, offline) are skipped.
      for (; next < pending.size() && monitor->HandleCount() < TVYRFileSystemWatcherMonitor::MaxHandles; ++next)
        monitor->AddHandle(pending[next].Path, pending[next].Recursive, pending[next].Task);
    }
    if (monitor->HandleCount() == 0)
      continue; // never started; the guard frees it
    FActiveMonitors->Add(monitor.Get());
    monitor.Release()->Start();
  }
}

void TVYRFileSystemWatcher::SafeStopMonitors()
{
  // All are woken first, so they end side by side.
  for (TVYRFileSystemWatcherMonitor* monitor : *FActiveMonitors)
    monitor->Terminate();
  // A monitor may sit in a waiting main-thread call: on the main thread the wait delivers it.
  for (TVYRFileSystemWatcherMonitor* monitor : *FActiveMonitors)
    WaitForSyncObject(monitor->Handle(), INFINITE);
  FActiveMonitors->Clear();
}

// ---------------------------------------------------------------------------------------------
// TVYRDriveInfo

void TVYRDriveInfo::Init(const String& APath)
{
  DrivePath = TVYRDriveManager::CheckDrivePath(APath);
  Serial = 0xFFFFFFFF;
  Title.clear();
  DriveType = dtUnknown;
}

TVYRDriveType TVYRDriveInfo::GetType()
{
  if (DriveType == dtUnknown)
    switch (GetDriveTypeW(DrivePath.c_str()))
    {
    case DRIVE_REMOVABLE:
      DriveType = dtRemovable;
      break;
    case DRIVE_FIXED:
      DriveType = dtFixed;
      break;
    case DRIVE_REMOTE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
      DriveType = dtOther;
      break;
    default:
      break;
    }
  return DriveType;
}

uint32_t TVYRDriveInfo::GetSerial()
{
  if (Serial == 0xFFFFFFFF)
    ReadVolumeLabel();
  return Serial;
}

String TVYRDriveInfo::GetTitle(const String& ADefaultTitle)
{
  if (Title.empty())
  {
    String text = ReadVolumeLabel();
    if (text.empty())
      text = ADefaultTitle;
    if (text.empty())
      text = L"Drive";
    Title = Format(L"%s (%s)", {text, DrivePath});
  }
  return Title;
}

String TVYRDriveInfo::ReadVolumeLabel()
{
  TQuietErrorsScope quiet;
  wchar_t label[MAX_PATH + 1] = {};
  DWORD serial = 0;
  if (!GetVolumeInformationW(DrivePath.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0))
    label[0] = 0;
  else
    Serial = serial;
  String result = label;
  if (!result.empty())
    return result;
  String autorun = DrivePath + L"autorun.inf";
  if (!vyFileExists(autorun))
    return result;
  try
  {
    TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>(autorun, false));
    result = ini->ReadString(L"Autorun", L"Label", String());
  }
  catch (...)
  {
    // A damaged or unreadable autorun.inf only means there is no label.
  }
  return result;
}

int32_t DefaultCompare(const TVYRDriveInfo& L, const TVYRDriveInfo& R)
{
  int32_t c = CompareText(L.DrivePath, R.DrivePath);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRDriveManager

String TVYRDriveManager::CheckDrivePath(const String& S)
{
  switch (S.size())
  {
  case 0:
  case 3:
    return S;
  case 1:
    return S + L":\\";
  case 2:
    return S + L"\\";
  default:
    return S.substr(0, 3);
  }
}

int32_t TVYRDriveManager::IndexOf(const String& ADrivePath)
{
  for (int32_t i = 0; i < FList->Count(); ++i)
    if (CompareText(FList->Items(i).DrivePath, ADrivePath) == 0)
      return i;
  return -1;
}

TVYRDriveInfo TVYRDriveManager::GetInfo(const String& ADrive)
{
  EnsureInit();
  String path = CheckDrivePath(ADrive);
  TVYRDriveInfo info;
  if (FLock)
  {
    TVYRLockScope lock(FLock);
    int32_t index = IndexOf(path);
    if (index >= 0)
      return FList->Items(index);
  }
  info.Init(path);
  return info;
}

void TVYRDriveManager::ListenerAdd(const TVYRDriveChangeEvent& AListener)
{
  EnsureInit();
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  FListeners->Add(AListener);
}

void TVYRDriveManager::ListenerRemove(const TVYRDriveChangeEvent& AListener)
{
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  FListeners->Remove(AListener);
}

void TVYRDriveManager::Enum(const TVYRDriveEnumProc& AProc)
{
  EnsureInit();
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  for (const TVYRDriveInfo& info : *FList)
    AProc(info);
}

void TVYRDriveManager::EnsureReady()
{
  EnsureInit();
  if (!FMonitor)
    return;
  FMonitor->WaitFor();
  // The probes hand their finds to the main thread without waiting: run those calls now.
  if (IsMainThread())
    TVYRMainThread::CheckSynchronize();
}

void TVYRDriveManager::EnsureInit()
{
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  if (FMonitor)
    return;
  TFreeGuard<TVYRDriveMonitor> monitor(New<TVYRDriveMonitor>());
  monitor->Initialize();
  DWORD drives = GetLogicalDrives();
  for (int32_t bit = 0; bit < 26; ++bit)
  {
    if (!(drives & (1u << bit)))
      continue;
    TVYRDriveInfo info;
    info.Init(String(1, static_cast<Char>(L'A' + bit)));
    if (info.GetType() == dtFixed)
      Changed(info.DrivePath, true, &info);
    else
      monitor->Add(New<TCheckTask>(info.DrivePath));
  }
  monitor->Run(false);
  FMonitor = monitor.Release();
}

void TVYRDriveManager::Changed(const String& ADrive, bool AArrived, const TVYRDriveInfo* AInfo)
{
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  String path = CheckDrivePath(ADrive);
  int32_t index = IndexOf(path);
  TVYRDriveInfo info;
  if (AInfo)
    info = *AInfo;
  else if (index >= 0)
    info = FList->Items(index);
  else
    info.Init(path);
  if (index >= 0)
    FList->Delete(index);
  if (AArrived)
  {
    FList->Add(info);
    FList->Sort();
  }
  // The drives found while the monitor is made are no news.
  if (!FMonitor)
    return;
  // Newest first; a listener may remove itself while it is called.
  for (int32_t i = FListeners->Count() - 1; i >= 0; --i)
    if (i < FListeners->Count())
    {
      TVYRDriveChangeEvent listener = FListeners->Items(i);
      listener(info, AArrived);
    }
}

// ---------------------------------------------------------------------------------------------
// TVYRDriveMonitor

TVYRDriveMonitor::TVYRDriveMonitor()
{
  // Not message-only: device-change broadcasts reach top-level windows only. The procedure
  // learns its window's handle once the window exists, before any message reaches it.
  auto handle = std::make_shared<HWND>(nullptr);
  FHandle = WndCreate([handle](TMessage& AMessage) { DriveMonitorWndProc(*handle, AMessage); }, StaticClassName(), false);
  *handle = FHandle;
}

void TVYRDriveMonitor::BeforeDestruction()
{
  HWND handle = FHandle;
  FHandle = nullptr;
  if (IsMainThread())
    WndFree(handle);
  else if (handle)
    TVYRMainThread::RunPostponed([handle] { WndFree(handle); });
  inherited::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_FileSystem_Watcher_Initialization()
{
  TVYRFileSystemWatcher::FTasks = New<TVYRListOf<TComPtr<IVYRFileSystemWatcherTask>>>();
  TVYRFileSystemWatcher::FActiveMonitors = New<TVYRObjectListOf<TVYRFileSystemWatcherMonitor>>(true);
  TVYRFileSystemWatcher::FLock = New<TVYRCriticalSection>(nullptr, L"FileSystemWatcher");
  TVYRDriveManager::FLock = New<TVYRCriticalSection>(nullptr, L"DriveManager");
  TVYRDriveManager::FList = New<TVYRListOf<TVYRDriveInfo>>();
  TVYRDriveManager::FListeners = New<TVYRListOf<TVYRDriveChangeEvent>>();
}

void VYR_Utils_FileSystem_Watcher_Finalization()
{
  if (TVYRFileSystemWatcher::FLock)
  {
    TVYRLockScope lock(TVYRFileSystemWatcher::FLock);
    TVYRFileSystemWatcher::SafeStopMonitors();
  }
  FreeAndNil(TVYRFileSystemWatcher::FActiveMonitors);
  // The lock goes after the tasks: freeing a task never needs it.
  FreeAndNil(TVYRFileSystemWatcher::FTasks);
  FreeAndNil(TVYRFileSystemWatcher::FLock);

  // The window first, then the probes are cancelled and waited for; a probe that reports
  // meanwhile still finds the list.
  FreeAndNil(TVYRDriveManager::FMonitor);
  FreeAndNil(TVYRDriveManager::FListeners);
  FreeAndNil(TVYRDriveManager::FList);
  FreeAndNil(TVYRDriveManager::FLock);
}
