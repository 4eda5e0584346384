#include "VYR.Threading.h"

VYR_IMPLEMENT_CLASS(TVYRCriticalSection, TObject)

void TVYRCriticalSection::SpinEnter()
{
  bool zero = true;
  for (;;)
  {
    Sleep(zero ? 0 : 1);
    zero = !zero;
    if (TryLock())
      return;
  }
}

bool TVYRCriticalSection::TryEnter()
{
  DWORD me = GetCurrentThreadId();
  if (FOwningThread == me)
  {
    ++FRecursionCount;
    return true;
  }
  for (int attempt = 0; attempt < 6; ++attempt)
  {
    if (attempt)
      Sleep(1);
    if (TryLock())
    {
      Acquired(me);
      return true;
    }
  }
  return false;
}

bool TVYRCriticalSection::TryEnter(bool& ACancel)
{
  for (;;)
  {
    if (TryEnter())
      return true;
    if (ACancel)
      return false;
  }
}

void TVYRCriticalSection::RaiseNotOwned() const
{
  throw EInvalidOperation(L"Section is not owned (%d)", {static_cast<uint32_t>(FOwningThread)});
}

void TVYRCriticalSection::RaiseRecursionCount() const
{
  throw EInvalidOperation(L"Section.RecursionCount < 0");
}

void TVYRCriticalSection::RaiseLockedBy() const
{
  throw EInvalidOperation(L"Section is locked by %d", {static_cast<uint32_t>(FOwningThread)});
}
