#include "VYR.UI.DropSource.h"

#include <atomic>

namespace
{
// Constant-initialised: nothing runs at load.
std::atomic<int32_t> RunningDrags{0};
} // namespace

bool DropSourceIsActive()
{
  return RunningDrags.load(std::memory_order_relaxed) > 0;
}

void vyDropSourceEnter()
{
  RunningDrags.fetch_add(1);
}

void vyDropSourceLeave()
{
  RunningDrags.fetch_sub(1);
}
