// The library's entry points and its export table: what a host and a plug-in can link against.
#include "TestUtils.h"

#include <cxxabi.h>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
// The names of the DLL's export table, demangled where they are C++ names.
struct TExports
{
  std::set<std::string> Raw;
  std::set<std::string> Demangled;
};

const TExports& LibraryExports()
{
  static const TExports exports = [] {
    TExports e;
    auto base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(L"QUVO.Runtime.dll"));
    if (!base)
      return e;
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
    {
      std::string name = reinterpret_cast<const char*>(base + names[i]);
      e.Raw.insert(name);
      int status = 0;
      char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      e.Demangled.insert(status == 0 && plain ? std::string(plain) : name);
      std::free(plain);
    }
    return e;
  }();
  return exports;
}

bool HasExportStartingWith(const std::string& APrefix)
{
  const auto& names = LibraryExports().Demangled;
  auto it = names.lower_bound(APrefix);
  return it != names.end() && it->compare(0, APrefix.size(), APrefix) == 0;
}
} // namespace

TEST(Exports, HoldTheEntryPointsAndThePublicNamesOfEveryModule)
{
  const auto& raw = LibraryExports().Raw;
  ASSERT_FALSE(raw.empty());
  for (const char* entry : {"Initialize", "Finalize", "@GetPackageInfoTable"})
    EXPECT_TRUE(raw.count(entry)) << entry;

  // Public names of every module: classes (their members, vtables or type information),
  // routines (the first overload, in demangled form) and variables.
  struct TModuleSample
  {
    const char* Module;
    std::vector<const char*> Names;
  };
  const TModuleSample samples[] = {
      {"System", {"TObject::Free()", "QueryInterfaceFromTable(", "vtable for TObject", "HInstance", "MainThreadID"}},
      {"System.SysUtils", {"Format(", "typeinfo for Exception", "typeinfo for EConvertError", "FormatSettings"}},
      {"System.Classes", {"TList::Add(", "TComponent::", "GetPersistentOwner("}},
      {"System.Classes.Strings", {"TStrings::", "TStringList::Sort("}},
      {"System.DateUtils", {"Now()"}},
      {"System.Encoding", {"TEncoding::"}},
      {"System.Init", {"RegisterModule("}},
      {"System.Math", {"SameValue("}},
      {"System.Streams", {"TStream::", "TMemoryStream::", "FileModeAccess("}},
      {"System.Threads", {"TThread::", "CheckSynchronize("}},
      {"System.Variants", {"Variant::", "Null()"}},
      {"VYR.Classes", {"TVYRUnknownObject::", "CallNotifyEvent("}},
      {"VYR.Classes.ByteBuffer", {"TVYRByteBuffer::"}},
      {"VYR.Classes.Collections", {"typeinfo for TVYRFloatList", "TVYRListenerList::", "VYRHashTableCapacity("}},
      {"VYR.Classes.StringList", {"TVYRStringList::RemoveDuplicates("}},
      {"VYR.FastCode", {"FastZeroMem("}},
      {"VYR.Hashes", {"ElfHash("}},
      {"VYR.Math", {"MulDiv64("}},
      {"VYR.Math.Complex", {"TComplex::"}},
      {"VYR.ObjectLinks", {"TVYRObjectLinks::"}},
      {"VYR.Threading", {"TVYRCriticalSection::", "CheckIsMainThread("}},
      {"VYR.Threading.Sorting", {"TVYRCustomMultithreadedSorter::"}},
      {"VYR.Timers", {"TVYRTimer::", "GetExactTickCount("}},
      {"VYR.Utils.Common", {"vyLoadLibrary("}},
      {"VYR.Utils.FileSystem", {"TVYRFileStream::", "vyLongPath("}},
      {"VYR.Utils.Messaging", {"WndCreate(", "TVYRMessaging::"}},
      {"VYR.Utils.Stream", {"StreamCopy(", "TVYRStreamHelper::"}},
      {"VYR.Utils.Strings", {"vyCompareStrings(", "TVYRStringBuilder::"}},
  };
  for (const auto& sample : samples)
    for (const char* name : sample.Names)
      EXPECT_TRUE(HasExportStartingWith(name)) << sample.Module << ": " << name;
}

TEST(Exports, LeakNoStandardLibraryNameAndNoSystemGuid)
{
  const auto& e = LibraryExports();
  ASSERT_FALSE(e.Raw.empty());
  for (const std::string& name : e.Demangled)
  {
    // The entity itself (what stands before its parameter list) must not be the standard
    // library's; standard types as parameters are fine.
    std::string entity = name.substr(0, name.find('('));
    for (const char* prefix : {"std::", "vtable for std::", "typeinfo for std::", "typeinfo name for std::",
             "VTT for std::", "guard variable for std::", "__gnu_cxx::", "__cxxabiv1::"})
      EXPECT_NE(0u, entity.rfind(prefix, 0)) << name;
    EXPECT_EQ(std::string::npos, entity.find(" std::")) << name; // e.g. "void std::swap<...>"
  }
  for (const std::string& name : e.Raw)
  {
    for (const char* prefix : {"IID_", "CLSID_", "GUID_", "FOLDERID_", "LIBID_", "CATID_", "FMTID_", "DIID_",
             "BHID_", "PKEY_", "MEDIASUBTYPE_", "KSDATAFORMAT_", "CGID_", "SID_", "TID_", "__imp_"})
      EXPECT_NE(0u, name.rfind(prefix, 0)) << name;
  }
}
