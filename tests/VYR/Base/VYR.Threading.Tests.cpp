#include "TestUtils.h"
#include "VYR.Threading.h"

#include <thread>

namespace
{
// Exposes the lock's state so a test can see it free again and can corrupt it on purpose.
class TInspectableSection : public TVYRCriticalSection
{
public:
  bool IsFree() const { return FLockFlag == 0 && FOwningThread == 0 && FRecursionCount == 0; }
  void CorruptRecursionCount() { FRecursionCount = 0; }
};
} // namespace

TEST(SpinLock, RecursiveEnterAndLeaveFreesTheLock)
{
  TInspectableSection lock;
  lock.Enter();
  lock.Enter();
  lock.Leave();
  EXPECT_FALSE(lock.IsFree());
  lock.Leave();
  EXPECT_TRUE(lock.IsFree());
  ExpectRaises<EInvalidOperation>([&] { lock.Leave(); }, L"Section is not owned (0)");
}

TEST(SpinLock, LeaveTooOftenOnACorruptedLockRaises)
{
  TInspectableSection lock;
  lock.Enter();
  lock.CorruptRecursionCount();
  ExpectRaises<EInvalidOperation>([&] { lock.Leave(); }, L"Section.RecursionCount < 0");
}

TEST(SpinLock, LeaveFromAnotherThreadNamesTheOwner)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  lock.Enter();
  String message;
  std::thread([&] {
    try
    {
      lock.Leave();
    }
    catch (const EInvalidOperation& e)
    {
      message = e.Message();
    }
  }).join();
  EXPECT_EQ(U8(Format(L"Section is not owned (%d)", {static_cast<uint32_t>(GetCurrentThreadId())})), U8(message));
  lock.Leave();
}

TEST(SpinLock, TryEnterFailsWhileHeldElsewhereAndSucceedsAfterRelease)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter()); // the owner enters again at once
  lock.Leave();
  bool gotIt = true;
  std::thread([&] { gotIt = lock.TryEnter(); }).join();
  EXPECT_FALSE(gotIt);
  lock.Leave();
  std::thread([&] {
    gotIt = lock.TryEnter();
    if (gotIt)
      lock.Leave();
  }).join();
  EXPECT_TRUE(gotIt);
}

TEST(SpinLock, TryEnterWithCancelMakesOneAttemptEvenWhenCancelled)
{
  TVYRCriticalSection lock(nullptr, L"Test");
  bool cancel = true;
  EXPECT_TRUE(lock.TryEnter(cancel)); // free: the one attempt succeeds
  lock.Leave();
  lock.Enter();
  bool result = true;
  std::thread([&] { result = lock.TryEnter(cancel); }).join();
  EXPECT_FALSE(result);
  lock.Leave();
}

TEST(SpinLock, ExcludesOtherThreads)
{
  TVYRCriticalSection lock(nullptr, L"Counter");
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i)
      {
        lock.Enter();
        ++counter;
        lock.Leave();
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(80000, counter);
}
