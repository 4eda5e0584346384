// Watching folders and files for changes, and the drives of the system. Watch tasks are served
// by monitor threads that wait on the system's change notifications (at most 64 per thread); a
// change restarts the task's 2-second timer on the main thread, so the handler runs once, 2
// seconds after the last change of a burst. The drive manager keeps the present drives, fed by a
// hidden window that receives the device-change broadcasts, and tells listeners about arrivals
// and removals on the main thread.
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Messages.h"
#include "System.Threads.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Pool.h"
#include "VYR.Timers.h"
#include "VYR.Utils.FileSystem.h"

#include <atomic>
#include <vector>

enum TVYRFileSystemChange : uint8_t { fscContent, fscAttributes, fscSubElements };
using TVYRFileSystemChanges = TSet<TVYRFileSystemChange, 8>;

struct IVYRFileSystemWatcherTask;

// Runs on the main thread once a burst of changes of the task has settled.
using TVYRFileSystemWatcherNotifyEvent = std::function<void(IVYRFileSystemWatcherTask* ATask)>;

// One watch: what it watches and how it hears of changes.
struct IVYRFileSystemWatcherTask : IUnknown
{
  // A change was seen; called on a monitor thread, which must not wait for the main thread (a
  // thread that stops the monitors waits for them).
  virtual void STDMETHODCALLTYPE NotifyChanged() = 0;
  virtual TVYRFileSystemChanges STDMETHODCALLTYPE GetChanges() = 0;
  virtual TVYRSearchPaths* STDMETHODCALLTYPE GetPaths() = 0;
  // While locked (the calls nest), changes are ignored.
  virtual void STDMETHODCALLTYPE Lock() = 0;
  virtual void STDMETHODCALLTYPE Unlock() = 0;
};
VYR_DECLARE_IID(IVYRFileSystemWatcherTask, 0x3b9e52a4, 0x7c1d, 0x4e08, 0x9a, 0x61, 0x2f, 0x84, 0xd0, 0x37, 0xc5, 0x19)

class VYR_API TVYRFileSystemWatcherCustomTask : public TInterfacedObject, public IVYRFileSystemWatcherTask
{
  VYR_CLASS(TVYRFileSystemWatcherCustomTask, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRFileSystemWatcherTask)
  VYR_INTERFACES_END
public:
  TVYRFileSystemWatcherCustomTask(const TVYRFileSystemWatcherNotifyEvent& AHandler, const TVYRFileSystemChanges& AChanges);
  ~TVYRFileSystemWatcherCustomTask() override;
  void BeforeDestruction() override;

  void STDMETHODCALLTYPE NotifyChanged() override;
  TVYRFileSystemChanges STDMETHODCALLTYPE GetChanges() override { return FChanges; }
  TVYRSearchPaths* STDMETHODCALLTYPE GetPaths() override { return FPaths; }
  void STDMETHODCALLTYPE Lock() override { ++FLockCount; }
  void STDMETHODCALLTYPE Unlock() override { --FLockCount; }

protected:
  // Calls the handler with the task itself.
  virtual void DoNotify();

private:
  // Main thread: (re)starts the debounce timer, unless the task is no longer watched.
  void Schedule();
  void TimerHandler(TObject* Sender);

  TVYRFileSystemChanges FChanges;
  TVYRTimer* FTimer = nullptr;
  TVYRFileSystemWatcherNotifyEvent FHandler;
  std::atomic<int32_t> FLockCount{0};
  // A Schedule call is queued for the main thread and takes every change reported until it runs.
  std::atomic<bool> FScheduled{false};
  // Set when the watcher lets the task go: changes reported before are not handed on.
  std::atomic<bool> FRemoved{false};
  TVYRSearchPaths* FPaths;

  friend class TVYRFileSystemWatcher;
};

// A task over folders, each with its own recursive flag.
class VYR_API TVYRFileSystemWatcherTask : public TVYRFileSystemWatcherCustomTask
{
  VYR_CLASS(TVYRFileSystemWatcherTask, TVYRFileSystemWatcherCustomTask)
public:
  using TVYRFileSystemWatcherCustomTask::TVYRFileSystemWatcherCustomTask;
};

// A task over one file: it watches the file's folder and calls the handler only when the file's
// size or last write time differs from what it saw last.
class VYR_API TVYRFileSystemWatcherFileTask : public TVYRFileSystemWatcherCustomTask
{
  VYR_CLASS(TVYRFileSystemWatcherFileTask, TVYRFileSystemWatcherCustomTask)
public:
  TVYRFileSystemWatcherFileTask(const String& AFileName, const TVYRFileSystemWatcherNotifyEvent& AHandler);

  const String& FileName() const { return FFileName; }

protected:
  void DoNotify() override;

private:
  TDateTime FLastWriteTime = 0;
  String FFileName;
  int64_t FLastSize = 0;
};

class TVYRFileSystemWatcherMonitor;

// The process-wide watcher. Every Add and Remove stops all monitors, changes the task list and
// starts the monitors again, so changes that arrive meanwhile are lost. Any thread may add and
// remove: the monitors hand changes to the main thread without waiting for it, so stopping
// them never depends on the main thread.
class VYR_API TVYRFileSystemWatcher : public TObject
{
  VYR_CLASS(TVYRFileSystemWatcher, TObject)
public:
  // One folder.
  static TComPtr<IVYRFileSystemWatcherTask> Add(const String& APath, const TVYRFileSystemWatcherNotifyEvent& AHandler,
      bool ARecursive, const TVYRFileSystemChanges& AChanges);
  // One task over all folders of the list, each with its own recursive flag.
  static TComPtr<IVYRFileSystemWatcherTask> Add(TVYRSearchPaths* APaths, const TVYRFileSystemWatcherNotifyEvent& AHandler,
      const TVYRFileSystemChanges& AChanges);
  // One task over all folders of the list, all with the same flag.
  static TComPtr<IVYRFileSystemWatcherTask> Add(TVYRStringList* APaths, const TVYRFileSystemWatcherNotifyEvent& AHandler,
      bool ARecursive, const TVYRFileSystemChanges& AChanges);
  static TComPtr<IVYRFileSystemWatcherTask> AddFile(const String& AFileName, const TVYRFileSystemWatcherNotifyEvent& AHandler);
  // Stops watching the task; the caller's reference is cleared in every case.
  static void Remove(TComPtr<IVYRFileSystemWatcherTask>& ATask);

  // The number of change handles each running monitor thread waits on, in the order of the
  // tasks' folders.
  static std::vector<int32_t> MonitorHandleCounts();
  // True when there are running monitors and every one of them has gone into its wait for
  // changes (tests stop monitors in that state).
  static bool MonitorsWaiting();

private:
  static TComPtr<IVYRFileSystemWatcherTask> AddTask(TVYRFileSystemWatcherCustomTask* ATask);
  static void SafeStartMonitors();
  static void SafeStopMonitors();

  static TVYRListOf<TComPtr<IVYRFileSystemWatcherTask>>* FTasks;
  static TVYRObjectListOf<TVYRFileSystemWatcherMonitor>* FActiveMonitors;
  static TVYRCriticalSection* FLock;

  friend void VYR_Utils_FileSystem_Watcher_Initialization();
  friend void VYR_Utils_FileSystem_Watcher_Finalization();
};

// A thread that waits on up to 64 change handles and hands every change to the task of its
// handle. It is woken for stopping by an asynchronous procedure call, as closing a handle does
// not end a wait on it everywhere; its handles are closed only after the thread has ended.
class VYR_API TVYRFileSystemWatcherMonitor : public TVYRThread
{
  VYR_CLASS(TVYRFileSystemWatcherMonitor, TVYRThread)
public:
  static constexpr int32_t MaxHandles = MAXIMUM_WAIT_OBJECTS;

  // Created suspended: it starts once it has handles.
  TVYRFileSystemWatcherMonitor();
  ~TVYRFileSystemWatcherMonitor() override;

  // Opens a change notification for a folder of the task; false when it cannot be watched.
  bool AddHandle(const String& APath, bool ARecursive, IVYRFileSystemWatcherTask* ATask);
  int32_t HandleCount() const { return static_cast<int32_t>(FHandles.size()); }
  // Set as the thread goes into its wait for a change or for being woken, cleared when it
  // comes back.
  bool Waiting() const { return FWaiting.load(); }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  std::vector<HANDLE> FHandles;
  // The task of each handle: the monitor never needs the watcher's lock, which the thread that
  // stops it holds while it waits for the monitor to end.
  std::vector<TComPtr<IVYRFileSystemWatcherTask>> FTasks;
  std::atomic<bool> FWaiting{false};
};

// ---------------------------------------------------------------------------------------------
// Drives

enum TVYRDriveType { dtUnknown, dtFixed, dtRemovable, dtOther };

// A drive and what is known of its volume; read lazily and copied by value.
struct VYR_API TVYRDriveInfo
{
  uint32_t Serial = 0xFFFFFFFF; // not read yet
  String Title;                 // cached "label (path)"
  TVYRDriveType DriveType = dtUnknown;
  String DrivePath;             // the root, such as "C:\"

  void Init(const String& APath);
  // Asks the system while the type is still unknown.
  TVYRDriveType GetType();
  uint32_t GetSerial();
  // "label (path)": the volume label, else the label of the drive's autorun.inf, else
  // ADefaultTitle, else "Drive"; cached once made.
  String GetTitle(const String& ADefaultTitle = String());

private:
  // The volume label (empty when the volume cannot be read); fills the serial on the way.
  String ReadVolumeLabel();
};

// The drive list is ordered by drive path without regard to case.
VYR_API int32_t DefaultCompare(const TVYRDriveInfo& L, const TVYRDriveInfo& R);

// Called on the main thread for every drive that arrives or goes.
using TVYRDriveChangeEvent = TMethodDelegate<const TVYRDriveInfo&, bool>;
using TVYRDriveEnumProc = std::function<void(const TVYRDriveInfo& AInfo)>;

class TVYRDriveMonitor;

// The process-wide list of present drives. The monitor is made on first use, which must be on
// the main thread.
class VYR_API TVYRDriveManager : public TObject
{
  VYR_CLASS(TVYRDriveManager, TObject)
public:
  // A drive root from a letter ("D" or "D:" give "D:\") or a path (its first three characters).
  static String CheckDrivePath(const String& S);
  // The known entry of the drive, else a fresh record for it.
  static TVYRDriveInfo GetInfo(const String& ADrive);
  static void ListenerAdd(const TVYRDriveChangeEvent& AListener);
  static void ListenerRemove(const TVYRDriveChangeEvent& AListener);
  // Calls AProc for every present drive in drive-path order, with the list's lock held.
  static void Enum(const TVYRDriveEnumProc& AProc);
  // Waits until the first probes of removable drives have ended; on the main thread the drives
  // they found are then listed.
  static void EnsureReady();
  // The one place that updates the list: the drive's entry goes, and comes back as AInfo (or
  // the known entry, or a fresh record) when AArrived; then the listeners hear of it, newest
  // first.
  static void Changed(const String& ADrive, bool AArrived, const TVYRDriveInfo* AInfo);

private:
  static void EnsureInit();
  static int32_t IndexOf(const String& ADrivePath);

  static TVYRListOf<TVYRDriveInfo>* FList;
  static TVYRListOf<TVYRDriveChangeEvent>* FListeners;
  static TVYRDriveMonitor* FMonitor;
  static TVYRCriticalSection* FLock;

  friend void VYR_Utils_FileSystem_Watcher_Initialization();
  friend void VYR_Utils_FileSystem_Watcher_Finalization();
};

// Probes removable drives for media on the thread pool and receives the device-change
// broadcasts in a hidden top-level window. Made on the main thread; it may be freed on any.
class VYR_API TVYRDriveMonitor : public TVYRTaskGroup
{
  VYR_CLASS(TVYRDriveMonitor, TVYRTaskGroup)
public:
  TVYRDriveMonitor();
  // The window goes first (off the main thread, a main-thread call destroys it later: only the
  // thread that made a window can), then the probes are cancelled and waited for. A probe
  // hands what it finds to the main thread without waiting, so this never waits for the main
  // thread.
  void BeforeDestruction() override;

  HWND Handle() const { return FHandle; }

private:
  HWND FHandle = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Utils_FileSystem_Watcher_Initialization();
void VYR_Utils_FileSystem_Watcher_Finalization();
