// The library's main file: the module entry point, the initialisation table and the exported
// Initialize, Finalize and @GetPackageInfoTable.
#include "System.Init.h"
#include "System.SysUtils.h"

// Start-up and shutdown steps of the modules, in the order of the table below.
void System_SysUtils_Initialization();
void VYR_ObjectLinks_TVYRObjectLinks_ClassConstructor();
void VYR_ObjectLinks_TVYRObjectLinks_ClassDestructor();

namespace
{
// One entry per module, in dependency order; class entries (class constructor and destructor)
// stand right before their module's entry. The last entry, for this file, is empty.
const TPackageUnitEntry UnitEntries[] = {
    {&System_SysUtils_Initialization, nullptr},
    {nullptr, nullptr}, // System.Classes
    {nullptr, nullptr}, // System.Variants
    {nullptr, nullptr}, // VYR.Hashes
    {nullptr, nullptr}, // VYR.Classes.Collections
    {nullptr, nullptr}, // VYR.Threading
    {&VYR_ObjectLinks_TVYRObjectLinks_ClassConstructor, &VYR_ObjectLinks_TVYRObjectLinks_ClassDestructor},
    {nullptr, nullptr}, // VYR.ObjectLinks
    {nullptr, nullptr}, // VYR.Classes
    {nullptr, nullptr}, // QUVO.Runtime
};

const wchar_t* const UnitNames[] = {
    L"System.SysUtils",
    L"System.Classes",
    L"System.Variants",
    L"VYR.Hashes",
    L"VYR.Classes.Collections",
    L"VYR.Threading",
    L"VYR.ObjectLinks.TVYRObjectLinks",
    L"VYR.ObjectLinks",
    L"VYR.Classes",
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
  struct TTable
  {
    std::vector<TClass> Types;
    TPackageInfoTable Info;
    TTable()
    {
      int32_t n = ModuleTypeCount();
      for (int32_t i = 0; i < n; ++i)
        Types.push_back(ModuleType(i));
      Info = {UnitCount, UnitEntries, {n, Types.data(), UnitCount, UnitNames}};
    }
  };
  static const TTable table; // made on the first call
  return &table.Info;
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
