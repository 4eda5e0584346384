// The main-thread queue: draining 100,000 queued calls on the main thread, against a loop over a
// vector that runs and frees the same calls. Only the running is timed on both sides. The queue
// takes its calls out in batches, one lock each, and runs each call of a batch unless a
// withdrawal marked it (a call may withdraw later ones or drain the queue itself); the same loop
// taking the queue's two locks once per call stands beside it, as the cost of handing calls out
// one by one.
#include "BenchCommon.h"
#include "VYR.Threading.h"

#include <algorithm>
#include <functional>
#include <vector>

BENCH(MainThreadQueueDrain)
{
  constexpr int32_t Calls = 100000;
  int64_t sum = 0;
  double lib = 1e300, loop = 1e300, locked = 1e300;
  SRWLOCK guard = SRWLOCK_INIT;
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (int run = 0; run < 3; ++run)
  {
    for (int32_t i = 0; i < Calls; ++i)
      TVYRMainThread::RunPostponed([&sum, i] { sum += i; });
    double start = NowMs();
    TVYRMainThread::CheckSynchronize();
    lib = std::min(lib, NowMs() - start);

    std::vector<std::function<void()>*> calls;
    calls.reserve(Calls);
    for (int32_t i = 0; i < Calls; ++i)
      calls.push_back(new std::function<void()>([&sum, i] { sum -= i; }));
    start = NowMs();
    for (std::function<void()>* call : calls)
    {
      (*call)();
      delete call;
    }
    loop = std::min(loop, NowMs() - start);

    for (int32_t i = 0; i < Calls; ++i)
      calls[i] = new std::function<void()>([&sum, i] { sum += i; });
    start = NowMs();
    for (std::function<void()>*& slot : calls)
    {
      std::function<void()>* call;
      AcquireSRWLockShared(&guard);
      EnterCriticalSection(&section);
      call = slot;
      slot = nullptr;
      LeaveCriticalSection(&section);
      ReleaseSRWLockShared(&guard);
      (*call)();
      delete call;
    }
    locked = std::min(locked, NowMs() - start);
    for (int32_t i = 0; i < Calls; ++i)
      sum -= i;
  }
  DeleteCriticalSection(&section);
  if (sum != 0)
    std::printf("MainThreadQueueDrain: the drain did not run every queued call once\n");
  Report("Main-thread queue: drain 100,000 vs vector loop", lib, loop);
  Report("Main-thread queue: drain 100,000 / loop with its locks per call", lib, locked);
}
