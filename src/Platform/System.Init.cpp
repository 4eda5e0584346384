/*
 * Starts a table of entries in order and stops them in reverse, with one counter per entry
 * deciding whether a step really runs. Separately it keeps a linked list of modules, guarded by a
 * slim reader/writer lock, through which a module's resource instance is found. The list links the
 * callers' own records and allocates nothing.
 */
#include "System.Init.h"
#include "System.SysUtils.h"

#include <exception>

void TPackageInitializer::Initialize()
{
  for (int32_t i = 0; i < FCount; ++i)
  {
    // The counter rises even for an entry with no Init, so a later Finalize lowers it evenly. A
    // second start finds 1, raises it to 2 and skips the step.
    if (FCounters[i]++ != 0 || !FEntries[i].Init)
      continue;
    // A failed start stops what started before it, the last first. The start-up error is the
    // one the caller sees; a stop that fails as well is reported and the others still run.
    TFailureGuard undo([this, i] {
      --FCounters[i];
      for (int32_t j = i - 1; j >= 0; --j)
        try
        {
          FinalizeEntry(j);
        }
        catch (...)
        {
          HandleCurrentException(nullptr);
        }
    });
    FEntries[i].Init();
  }
}

// With a counter of 2 the first call only lowers it to 1; the second reaches 0 and runs FInit.
bool TPackageInitializer::FinalizeEntry(int32_t AIndex)
{
  int32_t n = FCounters[AIndex];
  if (n <= 0)
    return false;
  if (--FCounters[AIndex] == 0 && FEntries[AIndex].FInit)
    FEntries[AIndex].FInit();
  return true;
}

void TPackageInitializer::Finalize()
{
  std::exception_ptr first;
  for (int32_t i = FCount - 1; i >= 0; --i)
  {
    try
    {
      FinalizeEntry(i);
    }
    catch (...)
    {
      if (!first)
        first = std::current_exception();
    }
  }
  if (first)
    std::rethrow_exception(first);
}

namespace
{
TLibModule* ModuleListHead = nullptr;
SRWLOCK ModuleListLock = SRWLOCK_INIT;
} // namespace

void RegisterModule(TLibModule* AModule)
{
  AcquireSRWLockExclusive(&ModuleListLock);
  AModule->Next = ModuleListHead;
  ModuleListHead = AModule;
  ReleaseSRWLockExclusive(&ModuleListLock);
}

void UnregisterModule(TLibModule* AModule)
{
  AcquireSRWLockExclusive(&ModuleListLock);
  // Walking the links rather than the records lets the head be unlinked like any other record. A
  // module that is not listed changes nothing.
  for (TLibModule** p = &ModuleListHead; *p; p = &(*p)->Next)
    if (*p == AModule)
    {
      *p = AModule->Next;
      break;
    }
  ReleaseSRWLockExclusive(&ModuleListLock);
}

void FreeResourceModule(TLibModule* AModule)
{
  AcquireSRWLockExclusive(&ModuleListLock);
  HINSTANCE resources = AModule->ResInstance;
  // Swapped under the lock, so lookups stop returning the old handle before it is freed, and a
  // second call finds nothing to free.
  AModule->ResInstance = AModule->Instance;
  ReleaseSRWLockExclusive(&ModuleListLock);
  if (resources && resources != AModule->Instance)
    FreeLibrary(resources);
}

TLibModule* LibModuleList()
{
  return ModuleListHead;
}

HINSTANCE FindResourceHInstance(HINSTANCE AInstance)
{
  AcquireSRWLockShared(&ModuleListLock);
  HINSTANCE result = AInstance;
  for (TLibModule* m = ModuleListHead; m; m = m->Next)
    if (m->Instance == AInstance && m->ResInstance)
    {
      result = m->ResInstance;
      break;
    }
  ReleaseSRWLockShared(&ModuleListLock);
  return result;
}
