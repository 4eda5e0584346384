/*
 * Hands out shared type objects built from type records, and reads, writes and converts property
 * values. TRttiContext counts its users and keeps one process-wide pool alive between the first
 * Create and the last Free; its type objects list their properties, and a property reads into or
 * writes from a TValue. Types, property lists and attributes are made on first request and then
 * reused. One exclusive lock guards all of this, and since it is not reentrant, the pool helpers
 * expect the caller to hold it already. Pointers to types, properties and attributes die with the
 * last Free.
 */
#include "System.Rtti.h"

#include <map>

VYR_IMPLEMENT_CLASS(TRttiObject, TObject)
VYR_IMPLEMENT_CLASS(TRttiNamedObject, TRttiObject)
VYR_IMPLEMENT_CLASS(TRttiProperty, TRttiNamedObject)
VYR_IMPLEMENT_CLASS(TRttiType, TRttiNamedObject)

namespace
{
// The pool of type objects shared by every context: made by the first context, freed with the
// last. Type objects are keyed by class for classes (a class's records made in different
// modules are one type) and by record for every other type.
struct TRttiPool
{
  std::map<TClass, TRttiType*> Classes;
  std::map<PTypeInfo, TRttiType*> Others;
  // Records of classes reached by class only (GetType(TClass)).
  std::map<TClass, TTypeInfo> ClassInfos;
};

// Null while no context is active. The helpers below use it unchecked, so callers establish first
// that a context exists.
TRttiPool* Pool = nullptr;
int32_t PoolUsers = 0;
// Guards the pool and the lazily made parts of its objects.
SRWLOCK PoolLock = SRWLOCK_INIT;

// Holds the lock for a scope, also when an exception leaves it. A slim reader/writer lock cannot
// be taken twice by one thread, so no method may call another locking method while one of these is
// alive.
struct TPoolWrite
{
  TPoolWrite() { AcquireSRWLockExclusive(&PoolLock); }
  ~TPoolWrite() { ReleaseSRWLockExclusive(&PoolLock); }
  TPoolWrite(const TPoolWrite&) = delete;
  TPoolWrite& operator=(const TPoolWrite&) = delete;
};

// Two class records count as the same class when each inherits from the other, which can only hold
// for duplicates of one class. The scan covers the types made so far, so a class without a type
// yet comes back unchanged and becomes the key itself.
TClass CanonicalClass(TClass AClass)
{
  // Same class, other module: the first record seen stands for it.
  for (auto& [cls, type] : Pool->Classes)
    if (cls == AClass || (cls->InheritsFrom(AClass) && AClass->InheritsFrom(cls)))
      return cls;
  return AClass;
}

TRttiType* PoolType(PTypeInfo AInfo)
{
  if (!AInfo)
    return nullptr;
  // A class record without a class cannot be matched by class and falls through to the lookup by
  // record address.
  if (AInfo->Kind == tkClass && AInfo->ClassType)
  {
    TClass cls = CanonicalClass(AInfo->ClassType);
    auto it = Pool->Classes.find(cls);
    if (it != Pool->Classes.end())
      return it->second;
    TRttiType* type = New<TRttiType>(AInfo);
    Pool->Classes[cls] = type;
    return type;
  }
  auto it = Pool->Others.find(AInfo);
  if (it != Pool->Others.end())
    return it->second;
  TRttiType* type = New<TRttiType>(AInfo);
  Pool->Others[AInfo] = type;
  return type;
}

TRttiType* PoolClassType(TClass AClass)
{
  if (!AClass)
    return nullptr;
  TClass cls = CanonicalClass(AClass);
  auto it = Pool->Classes.find(cls);
  if (it != Pool->Classes.end())
    return it->second;
  // The new type keeps a pointer to this record. Nodes of a std::map never move, so the address
  // holds until the pool is deleted, however many classes are added later.
  auto info = Pool->ClassInfos.emplace(cls, MakeClassTypeInfo(cls)).first;
  return PoolType(&info->second);
}

void CheckPool()
{
  if (!Pool)
    throw EInvalidOperation(String(L"Context is not created"));
}

[[noreturn]] void CastError()
{
  RaiseInvalidCast();
}

// Frees the objects an object of the view owns; the list is empty before the first goes.
template <class T>
void FreeOwned(std::vector<T*>& AObjects)
{
  std::vector<T*> objects;
  objects.swap(AObjects);
  for (T* obj : objects)
    obj->Free();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TValue

TValue TValue::FromOrdinal(PTypeInfo AType, int64_t AValue)
{
  TValue v;
  v.FType = AType;
  v.FData.Ord = AValue;
  return v;
}

// The kind is tkVariant whatever the Variant holds. A Variant with the number 5 is thus not
// ordinal here: AsOrdinal raises, while AsBoolean, AsExtended and AsString leave the conversion to
// the Variant.
TValue TValue::FromVariant(const Variant& AValue)
{
  TValue v;
  v.FType = ::TypeInfo<Variant>();
  v.FData.Var = AValue;
  return v;
}

TValue TValue::FromProp(PTypeInfo AType, const TPropValue& AData)
{
  TValue v;
  v.FType = AType;
  v.FData = AData;
  return v;
}

bool TValue::IsOrdinal() const
{
  TTypeKind k = Kind();
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkInt64;
}

int64_t TValue::AsOrdinal() const
{
  // Sets are let through although IsOrdinal excludes them: their bits can be read as a number, but
  // AsExtended still refuses them.
  if (!IsOrdinal() && Kind() != tkSet)
    CastError();
  return FData.Ord;
}

bool TValue::AsBoolean() const
{
  if (Kind() == tkVariant)
    return FData.Var.AsBoolean();
  return AsOrdinal() != 0;
}

double TValue::AsExtended() const
{
  switch (Kind())
  {
  case tkFloat:
    return FData.Float;
  case tkVariant:
    return FData.Var.AsDouble();
  default:
    // The 64 stored bits are read by the type's sign: all bits set gives about 1.8e19 for an
    // unsigned type and -1 for a signed one.
    if (IsOrdinal())
      return static_cast<double>(FType->Unsigned ? static_cast<double>(static_cast<uint64_t>(FData.Ord))
                                                 : static_cast<double>(FData.Ord));
    CastError();
  }
}

String TValue::AsString() const
{
  switch (Kind())
  {
  case tkString:
  case tkWString:
  case tkUString:
    return FData.Str;
  case tkLString:
    return MultiByteToWide(FData.AnsiStr.data(), static_cast<int32_t>(FData.AnsiStr.size()), CP_ACP);
  case tkChar:
  case tkWChar:
    return String(1, static_cast<Char>(FData.Ord));
  case tkEnumeration:
    return GetEnumName(FType, FData.Ord);
  case tkVariant:
    return FData.Var.AsString();
  default:
    CastError();
  }
}

TObject* TValue::AsObject() const
{
  // An empty value passes for a nil object, while a value of any kind other than tkClass raises.
  if (IsEmpty())
    return nullptr;
  if (Kind() != tkClass)
    CastError();
  return FData.Obj;
}

TMethod TValue::AsMethod() const
{
  if (Kind() != tkMethod)
    CastError();
  return FData.Method;
}

Variant TValue::AsVariant() const
{
  switch (Kind())
  {
  case tkUnknown:
    return Variant();
  case tkInteger:
    // Unsigned 32-bit values need their own branch: 4294967295 would become -1 through the int
    // conversion below.
    if (FType->OrdType == otULong)
      return Variant(static_cast<unsigned>(FData.Ord));
    return Variant(static_cast<int>(FData.Ord));
  case tkChar:
  case tkWChar:
    return Variant(AsString());
  case tkEnumeration:
    // Boolean is an enumeration by kind, so it is picked out by its type to give a true or false
    // Variant; other enumerations give their ordinal, not their name.
    if (IsSameTypeInfo(FType, &TypeInfoBoolean))
      return Variant(FData.Ord != 0);
    return Variant(static_cast<int>(FData.Ord));
  case tkSet:
    return Variant(static_cast<long long>(FData.Ord));
  case tkInt64:
    if (FType->Unsigned)
      return Variant(static_cast<unsigned long long>(FData.Ord));
    return Variant(static_cast<long long>(FData.Ord));
  case tkFloat:
    return Variant(FData.Float);
  case tkString:
  case tkWString:
  case tkUString:
  case tkLString:
    return Variant(AsString());
  case tkVariant:
    return FData.Var;
  default:
    CastError();
  }
}

String TValue::ToString() const
{
  switch (Kind())
  {
  case tkUnknown:
    return L"(empty)";
  case tkInteger:
  case tkInt64:
    return FType->Unsigned || FType->OrdType == otULong ? UIntToStr(static_cast<uint64_t>(FData.Ord))
                                                         : IntToStr(FData.Ord);
  case tkSet:
    return SetToString(FType, static_cast<uint64_t>(FData.Ord), true);
  case tkFloat:
    return FloatToStr(FData.Float);
  case tkClass:
    return FData.Obj ? L"(" + FData.Obj->ClassName() + L" @ " + IntToHex(reinterpret_cast<uintptr_t>(FData.Obj), 16) + L")"
                     : L"(empty)";
  case tkMethod:
    return FData.Method.Code ? L"(method)" : L"(empty)";
  // Texts, characters, enumerations and Variants go on to AsString, which raises for a kind it
  // does not know.
  default:
    return AsString();
  }
}

// ---------------------------------------------------------------------------------------------
// Objects of the extended view

const std::vector<TCustomAttribute*>& TRttiObject::GetAttributes() const
{
  return FAttributes;
}

TCustomAttribute* TRttiObject::GetAttribute(TClass AAttributeClass) const
{
  // The call is virtual, so asking a property here also makes its attributes if they do not exist
  // yet.
  for (TCustomAttribute* a : GetAttributes())
    if (a->InheritsFrom(AAttributeClass))
      return a;
  return nullptr;
}

TRttiObject::~TRttiObject()
{
  FreeOwned(FAttributes);
}

TRttiProperty::TRttiProperty(TRttiType* AParent, PPropInfo AInfo) : FParent(AParent), FInfo(AInfo)
{
  FName = AInfo->Name;
}

const std::vector<TCustomAttribute*>& TRttiProperty::GetAttributes() const
{
  // The factories run while the lock is held, so an attribute's constructor must not call back
  // into a context, type or property method that takes it. Null factories are skipped. The
  // returned reference is to the kept list, whose objects belong to this property.
  TPoolWrite lock;
  if (FAttributes.empty())
    for (TAttributeFactory make : FInfo->Attributes)
      if (make)
        FAttributes.push_back(make());
  return FAttributes;
}

TRttiType* TRttiProperty::PropertyType() const
{
  TPoolWrite lock;
  CheckPool();
  return PoolType(FInfo->PropType);
}

TValue TRttiProperty::GetValue(TObject* AInstance) const
{
  if (!FInfo->GetProc)
    throw EPropWriteOnly(L"Property %s is write only", {FInfo->Name});
  TPropValue data;
  FInfo->GetProc(AInstance, FInfo, data);
  return TValue::FromProp(FInfo->PropType, data);
}

void TRttiProperty::SetValue(TObject* AInstance, const TValue& AValue) const
{
  if (!FInfo->SetProc)
    throw EPropReadOnly(L"Property %s is read only", {FInfo->Name});
  TTypeKind kind = FInfo->PropType->Kind;
  // Kinds must match exactly, except that any ordinal value may go to any ordinal or 64-bit
  // property: an integer 1 fits an enumeration, but not a float property. Ranges are not checked.
  // An empty value has the kind tkUnknown and is refused, even for a class property.
  if (AValue.Kind() != kind && !(AValue.IsOrdinal() && (kind == tkInteger || kind == tkInt64 ||
                                                        kind == tkEnumeration || kind == tkChar || kind == tkWChar)))
    CastError();
  // Nil fits every class property; an object must be of the property's class or a descendant.
  if (kind == tkClass && AValue.AsObject() && !AValue.AsObject()->InheritsFrom(FInfo->PropType->ClassType))
    CastError();
  FInfo->SetProc(AInstance, FInfo, AValue.Data());
}

TRttiType::TRttiType(PTypeInfo AInfo) : FInfo(AInfo)
{
  FName = AInfo->Name;
}

TRttiType::~TRttiType()
{
  FreeOwned(FDeclared);
}

// Narrower than TValue::IsOrdinal, which also accepts tkInt64.
bool TRttiType::IsOrdinal() const
{
  TTypeKind k = FInfo->Kind;
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration;
}

TRttiType* TRttiType::BaseType() const
{
  if (!IsInstance() || !FInfo->ClassType->Parent)
    return nullptr;
  TPoolWrite lock;
  CheckPool();
  return PoolClassType(FInfo->ClassType->Parent);
}

std::vector<TRttiProperty*> TRttiType::GetDeclaredProperties() const
{
  TPoolWrite lock;
  // A flag, not an empty list, marks the work as done, so a class without properties is not
  // examined again. Types other than classes return an empty list. The caller gets a copy of the
  // list, but the property objects stay owned by this type.
  if (!FPropertiesMade && IsInstance())
  {
    for (PPropInfo p : GetDeclaredPropInfos(FInfo->ClassType))
      FDeclared.push_back(New<TRttiProperty>(const_cast<TRttiType*>(this), p));
    FPropertiesMade = true;
  }
  return FDeclared;
}

// Takes no lock itself, because BaseType and GetDeclaredProperties each take it in turn.
std::vector<TRttiProperty*> TRttiType::GetProperties() const
{
  std::vector<TRttiProperty*> result;
  for (const TRttiType* t = this; t; t = t->BaseType())
  {
    std::vector<TRttiProperty*> own = t->GetDeclaredProperties();
    result.insert(result.end(), own.begin(), own.end());
  }
  return result;
}

TRttiProperty* TRttiType::GetProperty(const String& AName) const
{
  // The nearest class comes first in the list, so a property redeclared in a descendant hides its
  // parent's property of the same name.
  for (TRttiProperty* p : GetProperties())
    if (SameText(p->Name(), AName))
      return p;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TRttiContext

TRttiContext TRttiContext::Create()
{
  TPoolWrite lock;
  if (!Pool)
    Pool = new TRttiPool;
  ++PoolUsers;
  TRttiContext c;
  c.FActive = true;
  return c;
}

void TRttiContext::Free()
{
  // The flag makes a second Free on the same context do nothing, so the count drops once for it.
  if (!FActive)
    return;
  FActive = false;
  TRttiPool* pool = nullptr;
  {
    TPoolWrite lock;
    if (--PoolUsers == 0)
    {
      // Only the last user detaches the pool. It is cleared under the lock, so a Create arriving
      // now starts a new pool, and the old one is torn down after the lock is released.
      pool = Pool;
      Pool = nullptr;
    }
  }
  if (!pool)
    return;
  // Deletes the pool structure on leaving, after the loops, so the class records outlive the types
  // that point to them.
  std::unique_ptr<TRttiPool> owned(pool);
  for (auto& [cls, type] : pool->Classes)
    type->Free();
  for (auto& [info, type] : pool->Others)
    type->Free();
}

TRttiType* TRttiContext::GetType(TClass AClass) const
{
  if (!FActive)
    throw EInvalidOperation(String(L"Context is not created"));
  TPoolWrite lock;
  return PoolClassType(AClass);
}

TRttiType* TRttiContext::GetType(PTypeInfo ATypeInfo) const
{
  if (!FActive)
    throw EInvalidOperation(String(L"Context is not created"));
  TPoolWrite lock;
  return PoolType(ATypeInfo);
}
