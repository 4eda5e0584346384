// A small host: loads the library like the player does, starts it on its UI thread, prints the
// initialisation table and shuts it down again.
#include <windows.h>
#include <cstdio>
#include <cstdint>

namespace
{
struct TUnitEntry
{
  void (*Init)();
  void (*FInit)();
};
struct TTypeInfo
{
  int32_t TypeCount;
  const void* const* TypeTable;
  int32_t UnitCount;
  const wchar_t* const* UnitNames;
};
struct TInfoTable
{
  int32_t UnitCount;
  const TUnitEntry* UnitInfo;
  TTypeInfo TypeInfo;
};
using TProc = void (*)();
using TGetTable = const TInfoTable* (*)();
} // namespace

int wmain()
{
  HMODULE lib = LoadLibraryW(L"QUVO.Runtime.dll");
  if (!lib)
  {
    std::fprintf(stderr, "Cannot load QUVO.Runtime.dll (error %lu)\n", GetLastError());
    return 1;
  }
  auto initialize = reinterpret_cast<TProc>(GetProcAddress(lib, "Initialize"));
  auto finalize = reinterpret_cast<TProc>(GetProcAddress(lib, "Finalize"));
  auto getTable = reinterpret_cast<TGetTable>(GetProcAddress(lib, "@GetPackageInfoTable"));
  if (!initialize || !finalize || !getTable)
  {
    std::fprintf(stderr, "QUVO.Runtime.dll lacks Initialize, Finalize or @GetPackageInfoTable\n");
    return 1;
  }
  initialize();
  const TInfoTable* table = getTable();
  std::printf("QUVO.Runtime: %d initialisation entries, %d classes\n", table->UnitCount, table->TypeInfo.TypeCount);
  for (int32_t i = 0; i < table->TypeInfo.UnitCount; ++i)
    std::printf("  %3d %ls\n", i, table->TypeInfo.UnitNames[i]);
  finalize();
  FreeLibrary(lib);
  std::printf("Finalized.\n");
  return 0;
}
