/*
 * Times how long 100,000 empty work items take to submit and finish on the library's dispatcher
 * and on the Windows thread pool; each side arms the same countdown before it submits, then waits
 * for the event that the last item sets.
 */
#include "BenchCommon.h"
#include "VYR.Threading.Pool.h"

#include <atomic>

namespace
{
// The count of work items still to run and the event the last one sets.
struct TCountdown
{
  std::atomic<int32_t> Left{0};
  HANDLE Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~TCountdown() { CloseHandle(Done); }
  void Arm(int32_t ACount)
  {
    ResetEvent(Done);
    Left = ACount;
  }
  void Step()
  {
    // The atomic decrement gives the value 0 to one item alone: with 3 left the results are 2, 1
    // and 0, whatever the threads' order.
    if (--Left == 0)
      SetEvent(Done);
  }
};

void CALLBACK SystemPoolItem(PTP_CALLBACK_INSTANCE, void* AContext)
{
  static_cast<TCountdown*>(AContext)->Step();
}
} // namespace

BENCH(PoolEmptyTasks)
{
  const int32_t n = 100000;
  TCountdown countdown;
  TVYRTaskDispatcher* dispatcher = TaskDispatcher();
  double lib = TimeMs([&] {
    countdown.Arm(n);
    for (int32_t i = 0; i < n; ++i)
      dispatcher->Run([&countdown](const TVYRTaskCancelCallback&) { countdown.Step(); });
    WaitForSingleObject(countdown.Done, INFINITE);
  });
  double sys = TimeMs([&] {
    countdown.Arm(n);
    for (int32_t i = 0; i < n; ++i)
      TrySubmitThreadpoolCallback(&SystemPoolItem, &countdown, nullptr);
    WaitForSingleObject(countdown.Done, INFINITE);
  });
  Report("PoolEmptyTasks (100,000 vs system pool)", lib, sys);
}
