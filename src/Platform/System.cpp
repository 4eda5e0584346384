/*
 * Backs the object model with metaclass tests, object destruction, interface queries and heap
 * blocks. Each implemented class contributes a constant pointer to its metaclass in a
 * linker-sorted section, and the first query of the type table gathers those pointers into a
 * vector that later calls share. Interface queries go through the object's virtual GetInterface,
 * which adds no reference, so the helpers here add the one their caller receives. In builds that
 * count live objects, a locked map links New to Free.
 */
#include "System.h"

#include <cstdlib>
#include <map>
#include <unordered_map>

HINSTANCE HInstance = nullptr;
TThreadID MainThreadID = 0;
bool IsLibrary = true;

// The root metaclass is placed in the type table like every other.
const TClassInfo TObject::FClassInfo = {L"TObject", nullptr, &PlainFactory<TObject>, nullptr};

// The type table: the linker sorts the grouped sections by name, so every entry made by
// VYR_IMPLEMENT_CLASS lies between these two markers.
namespace
{
// The suffix after the last $ decides the order: $a, then the class entries in $m, then TObject in
// $n, then $z. Renaming one can push entries outside the scanned range.
__attribute__((section(".rdata$quvotyp$a"), used)) const TClassInfo* const TypeTableBegin = nullptr;
__attribute__((section(".rdata$quvotyp$n"), used)) const TClassInfo* const TypeTableRoot = &TObject::FClassInfo;
__attribute__((section(".rdata$quvotyp$z"), used)) const TClassInfo* const TypeTableEnd = nullptr;

struct TTypeTable
{
  std::vector<TClass> Types;
  TTypeTable()
  {
    // The scan starts one past the null begin marker. Null slots are skipped because the linker
    // may pad between contributions with zeros.
    for (const TClassInfo* const* p = &TypeTableBegin + 1; p < &TypeTableEnd; ++p)
      if (*p)
        Types.push_back(*p);
  }
};

const TTypeTable& TypeTable()
{
  // Built on the first call, with initialisation that is thread-safe by the language rules, and
  // unchanged afterwards, so readers need no lock.
  static const TTypeTable table;
  return table;
}

} // namespace

int32_t ModuleTypeCount()
{
  return static_cast<int32_t>(TypeTable().Types.size());
}

TClass ModuleType(int32_t AIndex)
{
  const auto& types = TypeTable().Types;
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(types.size()))
    ListIndexError(AIndex);
  return types[AIndex];
}

bool TClassInfo::InheritsFrom(TClass AClass) const
{
  if (!AClass)
    return false;
  for (TClass c = this; c; c = c->Parent)
    if (c == AClass)
      return true;
  // Metaclasses of class templates are made per module: fall back to the unique class names
  // (and, for template instances, their C++ type names).
  for (TClass c = this; c; c = c->Parent)
  {
    // Skips a pair where just one side is a template instance, so a plain name is never compared
    // with a C++ type name.
    if (!c->TemplateTypeName != !AClass->TemplateTypeName)
      continue;
    if (c->TemplateTypeName ? std::strcmp(c->TemplateTypeName, AClass->TemplateTypeName) == 0
                            : std::wcscmp(c->Name, AClass->Name) == 0)
      return true;
  }
  return false;
}

TObject* TClassInfo::Create(TObject* AOwner) const
{
  if (!Factory)
    throw EInvalidOperation(L"Class %s has no virtual constructor", {Name});
  return Factory(AOwner);
}

void TObject::Free()
{
  // Must come before the delete: an exception here leaves the object whole and still counted.
  BeforeDestruction();
#ifdef QUVO_COUNT_LIVE_OBJECTS
  // The entry goes before the memory does. Otherwise another thread could be given the same
  // address by New, and this erase would drop the new object's record.
  vyObjectFreed(this);
#endif
  delete this;
}

#ifdef QUVO_COUNT_LIVE_OBJECTS
namespace
{
// Objects made by New and not yet freed, with their class (which a destructor cannot tell).
SRWLOCK LiveLock = SRWLOCK_INIT;
std::unordered_map<TObject*, TClass>* LiveObjects = nullptr; // made on first use, never freed
} // namespace

void vyObjectMade(TObject* AObj)
{
  AcquireSRWLockExclusive(&LiveLock);
  if (!LiveObjects)
    LiveObjects = new std::unordered_map<TObject*, TClass>();
  (*LiveObjects)[AObj] = AObj->ClassType();
  ReleaseSRWLockExclusive(&LiveLock);
}

void vyObjectFreed(TObject* AObj)
{
  AcquireSRWLockExclusive(&LiveLock);
  if (LiveObjects)
    LiveObjects->erase(AObj);
  ReleaseSRWLockExclusive(&LiveLock);
}

String vyLiveObjectReport()
{
  std::map<String, int32_t> counts;
  AcquireSRWLockShared(&LiveLock);
  if (LiveObjects)
    for (const auto& [obj, cls] : *LiveObjects)
      ++counts[cls->Name];
  ReleaseSRWLockShared(&LiveLock);
  String report;
  // The map is ordered by name, so two TFoo and one TBar give "TBar 1, TFoo 2".
  for (const auto& [name, count] : counts)
    report += (report.empty() ? L"" : L", ") + name + L" " + std::to_wstring(count);
  return report;
}
#endif

bool TObject::GetInterface(const GUID&, void** AObj)
{
  *AObj = nullptr;
  return false;
}

void RaiseInvalidCast()
{
  throw EInvalidCast(L"Invalid class typecast");
}

HRESULT QueryInterfaceFromTable(TObject* AObj, REFIID AIID, void** AResult)
{
  if (AObj->GetInterface(AIID, AResult) && *AResult)
  {
    static_cast<IUnknown*>(*AResult)->AddRef();
    return S_OK;
  }
  *AResult = nullptr;
  return E_NOINTERFACE;
}

bool SupportsObject(TObject* AObj, const GUID& AIID, void** AIntf)
{
  *AIntf = nullptr;
  if (!AObj)
    return false;
  void* p = nullptr;
  if (!AObj->GetInterface(AIID, &p) || !p)
    return false;
  static_cast<IUnknown*>(p)->AddRef();
  *AIntf = p;
  return true;
}

bool SupportsIntf(IUnknown* AIntf, const GUID& AIID, void** AResult)
{
  *AResult = nullptr;
  // A query that succeeds but yields null counts as unsupported. On success the caller owns the
  // reference QueryInterface added.
  return AIntf && SUCCEEDED(AIntf->QueryInterface(AIID, AResult)) && *AResult;
}

// ---------------------------------------------------------------------------------------------
// Memory

void* GetMem(size_t ASize)
{
  if (ASize == 0)
    return nullptr;
  void* p = std::malloc(ASize);
  if (!p)
    OutOfMemoryError();
  return p;
}

void* AllocMem(size_t ASize)
{
  if (ASize == 0)
    return nullptr;
  void* p = std::calloc(1, ASize);
  if (!p)
    OutOfMemoryError();
  return p;
}

void ReallocMem(void*& APointer, size_t ASize)
{
  // Handled apart because realloc with size 0 is not portable.
  if (ASize == 0)
  {
    std::free(APointer);
    APointer = nullptr;
    return;
  }
  // The result goes to a local first: a failed realloc leaves the old block allocated, and
  // APointer must still point to it.
  void* p = std::realloc(APointer, ASize);
  if (!p)
    OutOfMemoryError();
  APointer = p;
}

void FreeMem(void* APointer)
{
  std::free(APointer);
}
