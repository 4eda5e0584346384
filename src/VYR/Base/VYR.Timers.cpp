/*
 * Turns timer settings into registrations with a single manager, which delivers the ticks through
 * a hidden window. Each setter that changes a timer goes through UpdateTimer, which drops the old
 * registration and adds a new one if the timer may run. Ordinary timers become window timers found
 * again by identifier. Short high-resolution ones are timed by a worker thread that reads the
 * performance counter and sends its due list to the same window. FLock is taken before the
 * high-resolution list's lock, and handlers run with neither held, so they may change or free
 * timers.
 */
#include "VYR.Timers.h"
#include "VYR.Utils.Messaging.h"

VYR_IMPLEMENT_CLASS_F(TVYRTimer, TComponent, &ComponentFactory<TVYRTimer>)

VYR_PUBLISHED_BEGIN(TVYRTimer)
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(Interval).Default(1000),
  VYR_PROPERTY(HighResolution).Default(false),
  VYR_PROPERTY(OnTimer),
VYR_PUBLISHED_END
VYR_IMPLEMENT_CLASS(TVYRTimerManager, TObject)
VYR_IMPLEMENT_CLASS(TVYRTimerManagerHighResolutionThread, TVYRPauseableThread)

TVYRTimerManager* TVYRTimerManager::FInstance = nullptr;

namespace
{
std::atomic<int64_t> CounterFrequency{0};

// The rate is constant while the system runs, so threads that race here store the same value and
// relaxed ordering is enough. The fallback of 1000 matches the millisecond count that
// GetExactTickCount then returns.
int64_t Frequency()
{
  int64_t f = CounterFrequency.load(std::memory_order_relaxed);
  if (f == 0)
  {
    LARGE_INTEGER value;
    f = QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1000;
    CounterFrequency.store(f, std::memory_order_relaxed);
  }
  return f;
}
} // namespace

int64_t GetExactTickCount()
{
  LARGE_INTEGER value;
  if (QueryPerformanceCounter(&value))
    return value.QuadPart;
  return static_cast<int64_t>(GetTickCount64());
}

// Fractions are dropped: at 10,000,000 ticks a second, 25,000 ticks give 2 ms. The product is
// formed before the division, so ATicks * 1000 must fit in 64 bits.
uint32_t TickCountToTime(int64_t ATicks)
{
  return static_cast<uint32_t>(ATicks * 1000 / Frequency());
}

int64_t TimeToTickCount(uint32_t AMilliseconds)
{
  return static_cast<int64_t>(AMilliseconds) * Frequency() / 1000;
}

// ---------------------------------------------------------------------------------------------
// TVYRTimer

TVYRTimer::TVYRTimer(TComponent* AOwner) : TComponent(AOwner)
{
}

TVYRTimer::TVYRTimer(const TNotifyEvent& AHandler, uint32_t AInterval, bool AEnabled, bool AHighResolution)
    : TComponent(nullptr)
{
  // The handler is set last: until then CanSetTimer is false, so the timer is registered at most
  // once, with its final settings.
  SetHighResolution(AHighResolution);
  SetInterval(AInterval);
  SetEnabled(AEnabled);
  SetOnTimer(AHandler);
}

void TVYRTimer::BeforeDestruction()
{
  // The manager keeps bare pointers, so the timer must leave its lists here. One already disabled
  // was removed when it was disabled.
  SetEnabled(false);
  inherited::BeforeDestruction();
}

void TVYRTimer::SetEnabled(bool AValue)
{
  if (FEnabled == AValue)
    return;
  FEnabled = AValue;
  UpdateTimer();
}

void TVYRTimer::SetInterval(uint32_t AValue)
{
  // Clamping before the comparison means that 0 on a timer already at 1 does not start its period
  // again.
  if (AValue < 2)
    AValue = 1;
  if (FInterval == AValue)
    return;
  FInterval = AValue;
  UpdateTimer();
}

void TVYRTimer::SetHighResolution(bool AValue)
{
  if (FHighResolution == AValue)
    return;
  FHighResolution = AValue;
  UpdateTimer();
}

void TVYRTimer::SetOnTimer(const TNotifyEvent& AValue)
{
  // Handlers are not compared, so even assigning the same one registers the timer anew; an empty
  // one stops it.
  FOnTimer = AValue;
  UpdateTimer();
}

void TVYRTimer::Restart()
{
  SetEnabled(false);
  SetEnabled(true);
}

void TVYRTimer::Restart(uint32_t AInterval)
{
  // While the timer is disabled, SetInterval registers nothing, so the new interval takes effect
  // in one registration.
  SetEnabled(false);
  SetInterval(AInterval);
  SetEnabled(true);
}

bool TVYRTimer::CanSetTimer()
{
  return FInterval != 0 && FEnabled && FOnTimer;
}

void TVYRTimer::Timer()
{
  // A handler may free its own timer (a hint hiding from its watch tick): it runs from a copy,
  // so nothing of the freed timer is touched afterwards.
  if (FOnTimer)
  {
    TNotifyEvent handler = FOnTimer;
    handler(this);
  }
}

void TVYRTimer::UpdateTimer()
{
  TVYRTimerManager* manager = TVYRTimerManager::Instance();
  if (!manager)
    return;
  // Removing first keeps a timer from being registered twice.
  manager->RemoveTimer(this);
  if (CanSetTimer())
    manager->AddTimer(this);
}

// ---------------------------------------------------------------------------------------------
// TVYRTimerManager

TVYRTimerManager::TVYRTimerManager()
    : FLock(New<TVYRCriticalSection>(this, String())), FHighResolutionTimers(New<TThreadList>()), FTimers(New<TList>())
{
  FHighResolutionTimers->SetDuplicates(dupAccept);
  // Windows delivers a window's messages on the thread that created it, so the manager has to be
  // created on the main thread.
  FHandle = WndCreate([this](TMessage& M) { WndProc(M); }, StaticClassName(), true);
}

void TVYRTimerManager::BeforeDestruction()
{
  // The window goes first: a send of the worker that is still on its way then fails at once.
  WndFree(FHandle);
  FHandle = nullptr;
  // The worker reads the high-resolution list, so it must be gone before the destructor frees that
  // list.
  FreeAndNil(FHighResolutionThread);
  inherited::BeforeDestruction();
}

TVYRTimerManager::~TVYRTimerManager()
{
  FreeAndNil(FHighResolutionTimers);
  FreeAndNil(FTimers);
  FreeAndNil(FLock);
}

uint32_t TVYRTimerManager::CalcElapse(uint32_t AInterval)
{
  // Interval / 10 rounded to the nearest integer, a half to the even neighbour.
  uint32_t q = AInterval / 10, r = AInterval % 10;
  // 25 gives q = 2, r = 5 and stays at 20; 35 gives q = 3, which is odd, and becomes 40; 4 gives q
  // = 0 and is raised to 10.
  if (r > 5 || (r == 5 && (q & 1)))
    ++q;
  return (q < 1 ? 1 : q) * 10;
}

void TVYRTimerManager::AddTimer(TVYRTimer* ATimer)
{
  TVYRLockScope lock(FLock);
  FTimers->Add(ATimer);
  // Such a timer is in both lists and keeps FTimerID 0. At 1000 ms or more the flag has no effect
  // and a window timer serves it.
  if (ATimer->FHighResolution && ATimer->FInterval < 1000)
  {
    TList* list = FHighResolutionTimers->LockList();
    TLeaveGuard unlock([this] { FHighResolutionTimers->UnlockList(); });
    list->Add(ATimer);
    UpdateHighResolutionThread();
  }
  else
  {
    // A fresh identifier per registration: a tick already queued for an earlier registration
    // (or for a freed timer at the same address) finds no timer.
    if (++FNextTimerID == 0)
      ++FNextTimerID;
    ATimer->FTimerID = FNextTimerID;
    SetTimer(FHandle, ATimer->FTimerID, CalcElapse(ATimer->FInterval), nullptr);
  }
}

void TVYRTimerManager::RemoveTimer(TVYRTimer* ATimer)
{
  TVYRLockScope lock(FLock);
  if (FTimers->Remove(ATimer) >= 0 && ATimer->FTimerID)
  {
    KillTimer(FHandle, ATimer->FTimerID);
    ATimer->FTimerID = 0;
  }
  // Both lists are tried because SetHighResolution and SetInterval have already stored the new
  // values, which no longer tell where the timer was registered.
  TList* list = FHighResolutionTimers->LockList();
  TLeaveGuard unlock([this] { FHighResolutionTimers->UnlockList(); });
  if (list->Remove(ATimer) >= 0)
    UpdateHighResolutionThread();
}

void TVYRTimerManager::UpdateHighResolutionThread()
{
  // Called with the high-resolution list locked.
  TList* list = FHighResolutionTimers->LockList();
  int32_t count = list->Count();
  FHighResolutionTimers->UnlockList();
  if (count > 0)
  {
    if (!FHighResolutionThread)
      FHighResolutionThread = New<TVYRTimerManagerHighResolutionThread>(this);
    FHighResolutionThread->SetPaused(false);
  }
  else if (FHighResolutionThread)
    FHighResolutionThread->SetPaused(true);
}

// AID must not be 0, which would match a high-resolution timer; WndProc filters it out.
TVYRTimer* TVYRTimerManager::FindTimer(UINT_PTR AID)
{
  TVYRTimer* result = nullptr;
  FLock->Enter();
  for (int32_t i = 0; i < FTimers->Count() && !result; ++i)
  {
    auto* timer = static_cast<TVYRTimer*>(FTimers->Items(i));
    if (timer->FTimerID == AID)
      result = timer;
  }
  FLock->Leave();
  return result;
}

bool TVYRTimerManager::IsRegistered(TVYRTimer* ATimer)
{
  // Only the address is compared, so a pointer to a timer that has since been freed can be passed.
  FLock->Enter();
  bool result = FTimers->IndexOf(ATimer) >= 0;
  FLock->Leave();
  return result;
}

void TVYRTimerManager::WndProc(TMessage& AMessage)
{
  try
  {
    switch (AMessage.Msg)
    {
    case WM_TIMER:
      if (TVYRTimer* timer = AMessage.WParam ? FindTimer(AMessage.WParam) : nullptr)
        timer->Timer();
      break;
    case WM_USER:
    {
      // The worker's due list; the worker waits in its send until this returns.
      auto* due = reinterpret_cast<TList*>(AMessage.LParam);
      for (int32_t i = 0; due && i < due->Count(); ++i)
      {
        auto* timer = static_cast<TVYRTimer*>(due->Items(i));
        // Checked just before each call, since an earlier handler of this batch may have disabled
        // or freed this timer.
        if (IsRegistered(timer))
          timer->Timer();
      }
      break;
    }
    default:
      WndDefaultProc(FHandle, AMessage);
    }
  }
  catch (...)
  {
    HandleCurrentException(this);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRTimerManagerHighResolutionThread

TVYRTimerManagerHighResolutionThread::TVYRTimerManagerHighResolutionThread(TVYRTimerManager* AManager)
    : TVYRPauseableThread(false), FManager(AManager), FWakeEvent(New<TVYREvent>(TRUE, FALSE))
{
}

TVYRTimerManagerHighResolutionThread::~TVYRTimerManagerHighResolutionThread()
{
  FreeAndNil(FWakeEvent);
}

void TVYRTimerManagerHighResolutionThread::TerminatedSet()
{
  FWakeEvent->Signal();
}

void TVYRTimerManagerHighResolutionThread::Execute()
{
  TList* due = New<TList>();
  TFreeGuard freeDue(due);
  while (!Terminated())
  {
    due->Clear();
    int64_t now = GetExactTickCount();
    // The pass looks at most one second ahead, the same limit as the pause below.
    int64_t next = now + TimeToTickCount(1000);
    TList* list = FManager->FHighResolutionTimers->LockList();
    for (int32_t i = 0; i < list->Count(); ++i)
    {
      auto* timer = static_cast<TVYRTimer*>(list->Items(i));
      if (timer->FNextTick <= now)
      {
        // Counted from now, not from the missed due time, so late ticks are not made up: a 20 ms
        // timer due at 100 but seen at 107 is next due at 127.
        timer->FNextTick = now + TimeToTickCount(timer->FInterval);
        due->Add(timer);
      }
      if (timer->FNextTick < next)
        next = timer->FNextTick;
    }
    // Unlocked before the send: a handler that changes a timer needs this lock on the main thread,
    // while this thread waits for that handler.
    FManager->FHighResolutionTimers->UnlockList();

    if (due->Count() > 0)
    {
      // Blocks until the main thread has run every due timer's event.
      SendMessageW(FManager->FHandle, WM_USER, 0, reinterpret_cast<LPARAM>(due));
      // Time spent in handlers shortens the pause: with the next tick at 120 and the send back at
      // 115, 5 ms remain.
      now = GetExactTickCount();
    }
    int64_t rest = next - now;
    uint32_t pause = TickCountToTime(rest > 0 ? rest : 0);
    // A remainder under 1 ms truncates to 0; the lower bound keeps the loop from spinning when a
    // tick is near or overdue.
    pause = pause < 1 ? 1 : (pause > 1000 ? 1000 : pause);
    // A sleep that Terminate ends early.
    FWakeEvent->WaitForNoSynchronize(pause);
    WaitForUnpause(INFINITE);
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Timers_Initialization()
{
  // Until this has run, Instance() is null and the setters of a timer only store their values.
  TVYRTimerManager::FInstance = New<TVYRTimerManager>();
}

void VYR_Timers_Finalization()
{
  // Timers that still exist stop registering from here on.
  TVYRTimerManager* manager = TVYRTimerManager::FInstance;
  TVYRTimerManager::FInstance = nullptr;
  if (manager)
    manager->Free();
}
