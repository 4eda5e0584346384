// Module start-up and shutdown: the initialisation table walked by Initialize and Finalize,
// and the run-time library's list of loaded modules.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include <atomic>

using TInitProc = void (*)();

// One entry of the initialisation table: a module's (or a class's) start-up and shutdown step.
struct VYR_API TPackageUnitEntry
{
  TInitProc Init;
  TInitProc FInit;
};

struct VYR_API TPackageTypeInfo
{
  int32_t TypeCount;
  const TClassInfo* const* TypeTable;
  int32_t UnitCount;
  const wchar_t* const* UnitNames;
};

// What @GetPackageInfoTable returns.
struct VYR_API TPackageInfoTable
{
  int32_t UnitCount;
  const TPackageUnitEntry* UnitInfo;
  TPackageTypeInfo TypeInfo;
};

// Walks a table: start-up in order, shutdown in reverse. Every entry has a counter, so a second
// start-up starts nothing twice and a shutdown step runs only when its counter returns to its
// value before start-up.
class VYR_API TPackageInitializer
{
public:
  TPackageInitializer(const TPackageUnitEntry* AEntries, int32_t ACount, std::atomic<int32_t>* ACounters)
      : FEntries(AEntries), FCount(ACount), FCounters(ACounters)
  {
  }

  // Runs the start-up steps. When one raises, the entries already started in this call are
  // shut down again (in reverse) and the error propagates.
  void Initialize();
  // Runs the shutdown steps in reverse, each only for a started module. A raising step does not
  // stop the rest; the first error propagates afterwards.
  void Finalize();
  bool IsStarted(int32_t AIndex) const { return FCounters[AIndex] > 0; }

private:
  // Lowers the entry's counter; runs its shutdown step when it reaches 0. Returns false when
  // the entry was not started.
  bool FinalizeEntry(int32_t AIndex);

  const TPackageUnitEntry* FEntries;
  int32_t FCount;
  std::atomic<int32_t>* FCounters;
};

// The run-time library's list of loaded modules.
struct VYR_API TLibModule
{
  TLibModule* Next;
  HINSTANCE Instance;
  HINSTANCE ResInstance; // a separately loaded resource module, or the module itself
};

VYR_API void RegisterModule(TLibModule* AModule);
// Takes the module out of the list; it runs at unload, under the loader lock, so it frees
// nothing (see FreeResourceModule).
VYR_API void UnregisterModule(TLibModule* AModule);
// Frees a separately loaded resource module; the module then finds its resources in itself.
// The library calls it from its last Finalize, where freeing a library is allowed.
VYR_API void FreeResourceModule(TLibModule* AModule);
VYR_API TLibModule* LibModuleList();
// Where resources are looked up: the resource module of the library when one was loaded.
VYR_API HINSTANCE FindResourceHInstance(HINSTANCE AInstance);
