#include "TestUtils.h"
#include "LibraryResidue.h"
#include "MainThreadPump.h"
#include "System.TypInfo.h"
#include "VYR.Timers.h"
#include "VYR.Utils.Messaging.h"

#include <functional>

extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// Counts the ticks of a timer and the threads they ran on.
struct TTickCounter
{
  int Ticks = 0;
  bool AllOnMainThread = true;
  std::vector<int64_t> Times; // of each tick, in exact tick counts
  TNotifyEvent Handler()
  {
    return [this](TObject*) {
      ++Ticks;
      Times.push_back(GetExactTickCount());
      if (GetCurrentThreadId() != MainThreadID)
        AllOnMainThread = false;
    };
  }
};

class TItemTimer : public TVYRTimerListOf<int>
{
public:
  std::vector<int> Ticked;
  std::vector<int> Added, Removed;

protected:
  void DoAdding(const int& AItem) override { Added.push_back(AItem); }
  void DoRemoving(const int& AItem) override { Removed.push_back(AItem); }
  void TimerObject(const int& AItem) override
  {
    Ticked.push_back(AItem);
    if (AItem == 2)
      Remove(2); // an item may take itself out during the tick
  }
};
} // namespace

TEST(Timers, WindowTimerIntervalsAreRoundedToTenMillisecondSteps)
{
  struct
  {
    uint32_t Interval, Elapse;
  } cases[] = {{1, 10},  {9, 10},  {14, 10}, {15, 20},     {25, 20},     {26, 30},
               {35, 40}, {45, 40}, {100, 100}, {1005, 1000}, {1015, 1020}, {0, 10}};
  for (auto& c : cases)
    EXPECT_EQ(c.Elapse, TVYRTimerManager::CalcElapse(c.Interval)) << "interval " << c.Interval;
  for (uint32_t i = 1; i <= 14; ++i)
    EXPECT_EQ(10u, TVYRTimerManager::CalcElapse(i));
}

TEST(Timers, PropertiesKeepTheirDefaultsAndStoreSmallIntervalsAsOne)
{
  auto* timer = New<TVYRTimer>(nullptr);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(1000u, timer->Interval());
  EXPECT_FALSE(timer->HighResolution());
  timer->SetInterval(0);
  EXPECT_EQ(1u, timer->Interval());
  timer->SetInterval(2);
  EXPECT_EQ(2u, timer->Interval());
  timer->Free();
}

// The properties are published with their defaults, so a form stream writes only what differs.
TEST(Timers, PublishesItsPropertiesWithTheirDefaults)
{
  auto* timer = New<TVYRTimer>(nullptr);
  const struct
  {
    const wchar_t* Name;
    std::function<void()> Change;
  } cases[] = {
      {L"Enabled", [&] { timer->SetEnabled(false); }},
      {L"Interval", [&] { timer->SetInterval(500); }},
      {L"HighResolution", [&] { timer->SetHighResolution(true); }},
      {L"OnTimer", [&] { timer->SetOnTimer([](TObject*) {}); }},
  };
  for (const auto& c : cases)
  {
    PPropInfo info = GetPropInfo(timer, c.Name);
    ASSERT_NE(nullptr, info) << U8(c.Name);
    EXPECT_TRUE(IsDefaultPropValue(timer, info)) << U8(c.Name);
    c.Change();
    EXPECT_FALSE(IsDefaultPropValue(timer, info)) << U8(c.Name);
  }
  PPropInfo interval = GetPropInfo(timer, L"Interval");
  EXPECT_EQ(int64_t(500), GetOrdProp(timer, interval));
  SetOrdProp(timer, interval, 250);
  EXPECT_EQ(250u, timer->Interval());
  timer->Free();
}

TEST(Timers, WindowTimerFiresOnTheMainThreadOnlyWithAHandler)
{
  TTickCounter counter;
  auto* timer = New<TVYRTimer>(nullptr);
  timer->SetInterval(20);
  PumpFor(150);
  EXPECT_EQ(0, counter.Ticks); // no handler yet
  timer->SetOnTimer(counter.Handler());
  EXPECT_TRUE(PumpUntil([&] { return counter.Ticks >= 3; }, 5000));
  EXPECT_TRUE(counter.AllOnMainThread);
  timer->SetOnTimer(nullptr);
  int stopped = counter.Ticks;
  PumpFor(150);
  EXPECT_EQ(stopped, counter.Ticks);
  timer->Free();
}

TEST(Timers, HighResolutionTimerFiresOnTheMainThreadEveryTwentyMilliseconds)
{
  TTickCounter counter;
  int64_t start = GetExactTickCount();
  auto* timer = New<TVYRTimer>(counter.Handler(), 20, true, true);
  // About 400 ms on an idle machine; a loaded one may run late, never early.
  PumpUntil([&] { return counter.Ticks >= 20; }, 30000);
  timer->Free();
  uint32_t elapsed = TickCountToTime(GetExactTickCount() - start);
  EXPECT_GE(counter.Ticks, 20);
  // Never faster than its interval (the first tick comes at once), and far from the pace of a
  // timer that kept its default of a second (19 s for 20 ticks): the bound leaves a loaded
  // machine many times the expected time.
  EXPECT_LE(counter.Ticks, static_cast<int>(elapsed / 20 + 1));
  EXPECT_LT(elapsed, 15000u);
  // The pace itself: a loaded machine delays some ticks (and may hand on the late ones back to
  // back), so the typical gap between ticks is bounded, not the total.
  std::vector<uint32_t> gaps;
  for (size_t i = 1; i < counter.Times.size(); ++i)
    gaps.push_back(TickCountToTime(counter.Times[i] - counter.Times[i - 1]));
  EXPECT_LE(Median(gaps), 60u) << "a tick every 20 ms, not every " << Median(gaps) << " ms";
  EXPECT_TRUE(counter.AllOnMainThread);
}

TEST(Timers, ATimerDisabledBeforeItsTurnNeverFires)
{
  for (bool highResolution : {false, true})
  {
    TTickCounter counter;
    auto* timer = New<TVYRTimer>(counter.Handler(), 20, true, highResolution);
    timer->SetEnabled(false);
    PumpFor(200);
    EXPECT_EQ(0, counter.Ticks) << "high resolution " << highResolution;
    timer->Free();
  }

  // Two high-resolution timers due together: the first disables the second before its turn.
  TTickCounter second;
  TVYRTimer* b = nullptr;
  int firstTicks = 0;
  auto* a = New<TVYRTimer>(
      [&](TObject*) {
        ++firstTicks;
        b->SetEnabled(false);
      },
      20, true, true);
  b = New<TVYRTimer>(second.Handler(), 20, true, true);
  EXPECT_TRUE(PumpUntil([&] { return firstTicks >= 3; }, 5000));
  EXPECT_EQ(0, second.Ticks);
  a->Free();
  b->Free();
}

TEST(Timers, RestartEnablesAndAnExceptionGoesToTheApplicationHandler)
{
  static std::vector<String> errors;
  static TObject* errorSender = nullptr;
  errors.clear();
  TExceptionHandler old = ApplicationHandleException;
  ApplicationHandleException = [](TObject* Sender, const Exception& E) {
    errors.push_back(E.Message());
    errorSender = Sender;
  };
  int ticks = 0;
  auto* timer = New<TVYRTimer>(
      [&](TObject*) {
        if (++ticks == 1)
          throw EInvalidOperation(L"tick failed");
      },
      10, false, false);
  PumpFor(100);
  EXPECT_EQ(0, ticks);
  timer->Restart();
  EXPECT_TRUE(timer->Enabled());
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 5000)); // it keeps ticking after the failure
  timer->Free();
  ApplicationHandleException = old;
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(L"tick failed", errors[0]);
  EXPECT_EQ(TVYRTimerManager::Instance(), errorSender);
}

TEST(Timers, TimerListTicksItsItemsAndRunsWhileNotEmpty)
{
  auto* timer = New<TItemTimer>();
  timer->SetInterval(10);
  timer->Add(1);
  timer->Add(2);
  timer->Add(3);
  timer->Add(2);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), timer->Added);
  EXPECT_TRUE(PumpUntil([&] { return timer->Ticked.size() >= 5; }, 5000));
  // Last to first: 3, 2 (which removes itself), 1; then 3, 1 on every tick.
  EXPECT_EQ((std::vector<int>{3, 2, 1, 3, 1}), std::vector<int>(timer->Ticked.begin(), timer->Ticked.begin() + 5));
  EXPECT_FALSE(timer->Contains(2));
  timer->Remove(1);
  timer->Remove(3);
  timer->Remove(3);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), timer->Removed);
  EXPECT_FALSE(timer->Enabled());
  timer->Free();
}

TEST(Timers, TimerListWithItsDefaultsStartsTickingOnTheFirstItem)
{
  // No property set first: the list is enabled from the start, yet the first Add must register.
  auto* timer = New<TItemTimer>();
  timer->Add(1);
  EXPECT_TRUE(PumpUntil([&] { return !timer->Ticked.empty(); }, 5000));
  timer->Free();
}

TEST(Timers, PerformanceCounterConversions)
{
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(frequency.QuadPart, TimeToTickCount(1000));
  EXPECT_EQ(250u, TickCountToTime(TimeToTickCount(250)));
  int64_t a = GetExactTickCount();
  Sleep(20);
  uint32_t ms = TickCountToTime(GetExactTickCount() - a);
  EXPECT_GE(ms, 15u);
  EXPECT_LT(ms, 5000u);
}

// ---------------------------------------------------------------------------------------------
// Shutdown leaves nothing of the library running (the test main checks it again after the last
// Finalize of every executable)

TEST(Shutdown, FinalizeLeavesNoLibraryThreadOrWindowBehind)
{
  // Make the library's threads and windows exist: the high-resolution timer thread, a window
  // timer and a worker on its way through a queued call.
  TTickCounter fast, slow;
  auto* a = New<TVYRTimer>(fast.Handler(), 20, true, true);
  auto* b = New<TVYRTimer>(slow.Handler(), 30, true, false);
  EXPECT_TRUE(PumpUntil([&] { return fast.Ticks > 0 && slow.Ticks > 0; }, 5000));
  EXPECT_GE(LibraryThreadCount(), 1);
  EXPECT_GE(LibraryWindowCount(), 2);

  Finalize();
  EXPECT_EQ(0, LibraryThreadCount());
  EXPECT_EQ(0, LibraryWindowCount());
  // Timers that outlive the manager no longer register and free quietly.
  a->SetInterval(40);
  a->Free();
  b->Free();

  Initialize();
  EXPECT_EQ(0, LibraryThreadCount());
  EXPECT_GE(LibraryWindowCount(), 2); // the bus and the timer manager are back
  TTickCounter again;
  auto* c = New<TVYRTimer>(again.Handler(), 20, true, true);
  EXPECT_TRUE(PumpUntil([&] { return again.Ticks > 0; }, 5000));
  c->Free();
}
