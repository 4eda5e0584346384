#include "TestUtils.h"
#include "System.Init.h"

#include <string>

extern "C" const TPackageInfoTable* GetPackageInfoTable() __asm__("@GetPackageInfoTable");
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// A test table of four modules whose steps write to a log; C's start-up or D's shutdown can be
// made to raise.
std::string Log;
bool FailStartC = false;
bool FailStopB = false;

void StartA() { Log += "+A"; }
void StopA() { Log += "-A"; }
void StartB() { Log += "+B"; }
void StopB()
{
  Log += "-B";
  if (FailStopB)
    throw EInvalidOperation(L"B cannot stop");
}
void StartC()
{
  if (FailStartC)
    throw EInvalidOperation(L"C cannot start");
  Log += "+C";
}
void StopC() { Log += "-C"; }

const TPackageUnitEntry TestEntries[] = {
    {&StartA, &StopA},
    {&StartB, &StopB},
    {nullptr, nullptr}, // a module without steps
    {&StartC, &StopC},
};

struct InitTable : testing::Test
{
  std::atomic<int32_t> Counters[4] = {};
  TPackageInitializer Table{TestEntries, 4, Counters};
  void SetUp() override
  {
    Log.clear();
    FailStartC = false;
    FailStopB = false;
  }
};
} // namespace

TEST_F(InitTable, StartsInOrderAndStopsInReverse)
{
  Table.Initialize();
  EXPECT_EQ("+A+B+C", Log);
  Table.Finalize();
  EXPECT_EQ("+A+B+C-C-B-A", Log);
}

TEST_F(InitTable, SecondInitializeStartsNothingTwice)
{
  Table.Initialize();
  Table.Initialize();
  EXPECT_EQ("+A+B+C", Log);
  Table.Finalize(); // back to one start: nothing stops yet
  EXPECT_EQ("+A+B+C", Log);
  Table.Finalize();
  EXPECT_EQ("+A+B+C-C-B-A", Log);
  Table.Finalize(); // nothing started: nothing stops
  EXPECT_EQ("+A+B+C-C-B-A", Log);
}

TEST_F(InitTable, FailingStartUpStopsTheStartedModulesAndPropagates)
{
  FailStartC = true;
  ExpectRaises<EInvalidOperation>([&] { Table.Initialize(); }, L"C cannot start");
  EXPECT_EQ("+A+B-B-A", Log);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(Table.IsStarted(i)) << i;
  Table.Finalize(); // nothing is left to stop
  EXPECT_EQ("+A+B-B-A", Log);

  // A later start works once the fault is gone.
  FailStartC = false;
  Log.clear();
  Table.Initialize();
  EXPECT_EQ("+A+B+C", Log);
  Table.Finalize();
}

TEST_F(InitTable, RaisingShutdownStepDoesNotStopTheOthers)
{
  Table.Initialize();
  FailStopB = true;
  ExpectRaises<EInvalidOperation>([&] { Table.Finalize(); }, L"B cannot stop");
  EXPECT_EQ("+A+B+C-C-B-A", Log);
}

TEST(LibraryTable, ExportedTableListsTheModules)
{
  HMODULE lib = GetModuleHandleW(L"QUVO.Runtime.dll");
  ASSERT_NE(nullptr, lib);
  EXPECT_EQ(lib, HInstance);
  auto* exported = reinterpret_cast<const TPackageInfoTable* (*)()>(GetProcAddress(lib, "@GetPackageInfoTable"));
  ASSERT_NE(nullptr, exported);
  ASSERT_NE(nullptr, GetProcAddress(lib, "Initialize"));
  ASSERT_NE(nullptr, GetProcAddress(lib, "Finalize"));
  const TPackageInfoTable* table = exported();
  ASSERT_GT(table->UnitCount, 2);
  EXPECT_EQ(table->UnitCount, table->TypeInfo.UnitCount);
  EXPECT_STREQ(L"System.SysUtils", table->TypeInfo.UnitNames[0]);
  EXPECT_STREQ(L"QUVO.Runtime", table->TypeInfo.UnitNames[table->UnitCount - 1]);
  // The main file's entry is empty.
  EXPECT_EQ(nullptr, table->UnitInfo[table->UnitCount - 1].Init);
  EXPECT_EQ(ModuleTypeCount(), table->TypeInfo.TypeCount);
  // The thread that called Initialize is the library's main thread.
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID);
}

TEST(LibraryTable, LoadingRecordsTheModuleOnly)
{
  bool found = false;
  for (TLibModule* m = LibModuleList(); m; m = m->Next)
    if (m->Instance == HInstance)
      found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(HInstance, FindResourceHInstance(HInstance));
}

namespace
{
// A library built beside the tests that nothing in the process links, standing in for a
// resource module: whether it is loaded is up to the test alone.
const wchar_t* const ProbeLibrary = L"QUVO.ProbeModule.dll";
} // namespace

TEST(LibraryTable, TheResourceModuleIsFreedByFinalizeNotWhenTheModuleIsUnregistered)
{
  ASSERT_EQ(nullptr, GetModuleHandleW(ProbeLibrary)) << "the probe library is loaded already";
  // Unregistering happens at unload, under the loader lock, where no library may be freed.
  TLibModule probe{nullptr, nullptr, LoadLibraryW(ProbeLibrary)};
  ASSERT_NE(nullptr, probe.ResInstance);
  RegisterModule(&probe);
  UnregisterModule(&probe);
  EXPECT_NE(nullptr, GetModuleHandleW(ProbeLibrary));
  FreeResourceModule(&probe);
  EXPECT_EQ(nullptr, GetModuleHandleW(ProbeLibrary));
  EXPECT_EQ(probe.Instance, probe.ResInstance);

  // The library frees its own resource module when it is finalized for the last time.
  TLibModule* library = nullptr;
  for (TLibModule* m = LibModuleList(); m; m = m->Next)
    if (m->Instance == HInstance)
      library = m;
  ASSERT_NE(nullptr, library);
  library->ResInstance = LoadLibraryW(ProbeLibrary);
  ASSERT_NE(nullptr, library->ResInstance);
  EXPECT_EQ(library->ResInstance, FindResourceHInstance(HInstance));
  Finalize();
  EXPECT_EQ(nullptr, GetModuleHandleW(ProbeLibrary));
  EXPECT_EQ(HInstance, FindResourceHInstance(HInstance));
  Initialize();
}
