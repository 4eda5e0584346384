// The library's main file: the module entry point, the initialisation table and the exported
// Initialize, Finalize and @GetPackageInfoTable.
#include "System.Init.h"
#include "System.SysUtils.h"

// Start-up and shutdown steps of the modules, in the order of the table below.
void System_SysUtils_Initialization();
void System_Threads_Initialization();
void System_Threads_Finalization();
void VYR_Utils_Messaging_Initialization();
void VYR_Utils_Messaging_Finalization();
void VYR_Threading_Initialization();
void VYR_Threading_Finalization();
void VYR_Timers_Initialization();
void VYR_Timers_Finalization();

namespace
{
// One entry per module, in dependency order; class entries (class constructor and destructor)
// stand right before their module's entry. The last entry, for this file, is empty.
const TPackageUnitEntry UnitEntries[] = {
    {&System_SysUtils_Initialization, nullptr},
    {nullptr, nullptr}, // System.Classes
    {&System_Threads_Initialization, &System_Threads_Finalization},
    {nullptr, nullptr}, // VYR.Classes.Collections
    {&VYR_Utils_Messaging_Initialization, &VYR_Utils_Messaging_Finalization},
    {&VYR_Threading_Initialization, &VYR_Threading_Finalization},
    {nullptr, nullptr}, // VYR.Classes
    {&VYR_Timers_Initialization, &VYR_Timers_Finalization},
    {nullptr, nullptr}, // QUVO.Runtime
};

const wchar_t* const UnitNames[] = {
    L"System.SysUtils",
    L"System.Classes",
    L"System.Threads",
    L"VYR.Classes.Collections",
    L"VYR.Utils.Messaging",
    L"VYR.Threading",
    L"VYR.Classes",
    L"VYR.Timers",
    L"QUVO.Runtime",
};

constexpr int32_t UnitCount = sizeof(UnitEntries) / sizeof(UnitEntries[0]);
static_assert(sizeof(UnitNames) / sizeof(UnitNames[0]) == UnitCount, "every entry needs its module name");

std::atomic<int32_t> UnitCounters[UnitCount];
TLibModule Module;

TPackageInitializer& Initializer()
{
  static TPackageInitializer initializer(UnitEntries, UnitCount, UnitCounters);
  return initializer;
}
} // namespace

void System_SysUtils_Initialization()
{
  FormatSettings = TFormatSettings::Create();
}

extern "C" void Initialize()
{
  // The thread that starts the library is its main thread.
  if (UnitCounters[UnitCount - 1] == 0)
    MainThreadID = GetCurrentThreadId();
  Initializer().Initialize();
}

extern "C" void Finalize()
{
  Initializer().Finalize();
}

extern "C" const TPackageInfoTable* GetPackageInfoTable() __asm__("@GetPackageInfoTable");

extern "C" const TPackageInfoTable* GetPackageInfoTable()
{
  static TPackageInfoTable table;
  static std::vector<TClass> types;
  if (table.UnitCount == 0)
  {
    int32_t n = ModuleTypeCount();
    types.resize(n);
    for (int32_t i = 0; i < n; ++i)
      types[i] = ModuleType(i);
    table.TypeInfo = {n, types.data(), UnitCount, UnitNames};
    table.UnitInfo = UnitEntries;
    table.UnitCount = UnitCount;
  }
  return &table;
}

// Loading only records the module; nothing of the library starts here.
extern "C" BOOL WINAPI DllMain(HINSTANCE AInstance, DWORD AReason, LPVOID)
{
  switch (AReason)
  {
  case DLL_PROCESS_ATTACH:
    HInstance = AInstance;
    IsLibrary = true;
    Module.Instance = AInstance;
    Module.ResInstance = AInstance;
    RegisterModule(&Module);
    break;
  case DLL_PROCESS_DETACH:
    UnregisterModule(&Module);
    break;
  }
  return TRUE;
}
