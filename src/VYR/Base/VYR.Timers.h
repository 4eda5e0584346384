// Timers whose events run on the main thread, served by one process-wide timer manager, and
// the performance-counter routines.
#pragma once
#include "Layer.Base.Threads.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Messages.h"
#include "System.Threads.h"
#include "VYR.Threading.h"
#include "VYR.Classes.Collections.h"

class TVYRTimerManager;

// A component that calls OnTimer on the main thread every Interval ms while it is enabled and
// has a handler.
class VYR_API TVYRTimer : public TComponent
{
  VYR_CLASS(TVYRTimer, TComponent)
public:
  // Interval 1000 and enabled; it starts once a handler is assigned.
  explicit TVYRTimer(TComponent* AOwner);
  // A timer without owner, set up through the setters.
  TVYRTimer(const TNotifyEvent& AHandler, uint32_t AInterval, bool AEnabled = true, bool AHighResolution = false);
  // Unregisters the timer before anything is torn down.
  void BeforeDestruction() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  uint32_t Interval() const { return FInterval; }
  // Values below 2 are stored as 1.
  void SetInterval(uint32_t AValue);
  // Intervals below 1000 ms are then measured by the high-resolution thread.
  bool HighResolution() const { return FHighResolution; }
  void SetHighResolution(bool AValue);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(const TNotifyEvent& AValue);

  // Counts the interval from now (and enables the timer).
  void Restart();
  void Restart(uint32_t AInterval);

  // Enabled (True), Interval (1000), HighResolution (False) and OnTimer.
  VYR_PUBLISHED(TVYRTimer)

protected:
  virtual bool CanSetTimer();
  virtual void Timer();
  void UpdateTimer();

private:
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  bool FHighResolution = false;
  TNotifyEvent FOnTimer;
  int64_t FNextTick = 0;   // next due time of a high-resolution timer, in counter ticks
  UINT_PTR FTimerID = 0;   // identifier of its window timer; unique per registration

  friend class TVYRTimerManager;
  friend class TVYRTimerManagerHighResolutionThread;
};

class TVYRTimerManagerHighResolutionThread;

// Serves every timer: window timers of a hidden window for ordinary ones, one worker thread for
// high-resolution ones, whose due timers are handed to the window with a blocking send.
class VYR_API TVYRTimerManager : public TObject
{
  VYR_CLASS(TVYRTimerManager, TObject)
public:
  TVYRTimerManager();
  ~TVYRTimerManager() override;
  void BeforeDestruction() override;

  void AddTimer(TVYRTimer* ATimer);
  void RemoveTimer(TVYRTimer* ATimer);
  // max(1, Interval / 10 rounded half to even) * 10 ms.
  static uint32_t CalcElapse(uint32_t AInterval);
  HWND Handle() const { return FHandle; }

  // The one instance, while the module runs.
  static TVYRTimerManager* Instance() { return FInstance; }

private:
  void WndProc(TMessage& AMessage);
  void UpdateHighResolutionThread();
  // The registered timer with this window timer identifier, or nil.
  TVYRTimer* FindTimer(UINT_PTR AID);
  bool IsRegistered(TVYRTimer* ATimer);

  TVYRCriticalSection* FLock;
  HWND FHandle = nullptr;
  TVYRTimerManagerHighResolutionThread* FHighResolutionThread = nullptr;
  TThreadList* FHighResolutionTimers;
  TList* FTimers;
  UINT_PTR FNextTimerID = 0;

  static TVYRTimerManager* FInstance;
  friend class TVYRTimerManagerHighResolutionThread;
  friend void VYR_Timers_Initialization();
  friend void VYR_Timers_Finalization();
};

class VYR_API TVYRTimerManagerHighResolutionThread : public TVYRPauseableThread
{
  VYR_CLASS(TVYRTimerManagerHighResolutionThread, TVYRPauseableThread)
public:
  explicit TVYRTimerManagerHighResolutionThread(TVYRTimerManager* AManager);
  ~TVYRTimerManagerHighResolutionThread() override;

protected:
  void Execute() override;
  // Ends the pause between passes at once, so the thread stops without delay.
  void TerminatedSet() override;

private:
  TVYRTimerManager* FManager;
  TVYREvent* FWakeEvent; // set by Terminate; the pause between passes waits on it
};

// A timer that ticks a list of items: TimerObject runs for each item on every tick, and the
// timer runs exactly while the list is not empty.
template <class T>
class TVYRTimerListOf : public TVYRTimer
{
  VYR_TEMPLATE_CLASS(TVYRTimerListOf, TVYRTimer, L"TVYRTimerListOf")
public:
  TVYRTimerListOf() : TVYRTimer(static_cast<TComponent*>(nullptr)), FList(New<TVYRListOf<T>>()) {}
  ~TVYRTimerListOf() override { FreeAndNil(FList); }

  void Add(const T& AItem)
  {
    if (FList->Contains(AItem))
      return;
    DoAdding(AItem);
    FList->Add(AItem);
    // Enabled is already true on a fresh timer, so the setter alone would leave the first item
    // waiting for a timer that was never registered.
    bool wasEnabled = Enabled();
    SetEnabled(FList->Count() > 0);
    if (wasEnabled && FList->Count() == 1)
      UpdateTimer();
  }
  void Remove(const T& AItem)
  {
    int32_t index = FList->IndexOf(AItem);
    if (index < 0)
      return;
    DoRemoving(AItem);
    FList->Delete(index);
    SetEnabled(FList->Count() > 0);
  }
  bool Contains(const T& AItem) const { return FList->Contains(AItem); }
  int32_t Count() const { return FList->Count(); }
  T Items(int32_t AIndex) const { return FList->Items(AIndex); }

protected:
  bool CanSetTimer() override { return Enabled() && Interval() != 0; }
  // Last to first, so TimerObject may remove its own item.
  void Timer() override
  {
    for (int32_t i = FList->Count() - 1; i >= 0; --i)
      if (i < FList->Count())
        TimerObject(FList->Items(i));
  }
  virtual void DoAdding(const T& AItem) {}
  virtual void DoRemoving(const T& AItem) {}
  virtual void TimerObject(const T& AItem) = 0;

private:
  TVYRListOf<T>* FList;
};

// The performance counter (or the tick count of Windows when it cannot be read).
VYR_API int64_t GetExactTickCount();
// Counter ticks to ms and back.
VYR_API uint32_t TickCountToTime(int64_t ATicks);
VYR_API int64_t TimeToTickCount(uint32_t AMilliseconds);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Timers_Initialization();
void VYR_Timers_Finalization();
