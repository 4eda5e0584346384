/*
 * Gives run-time access to the published properties and methods of classes, using the static
 * tables the classes carry and the type records defined here. A lookup walks from a class up
 * through its ancestors and yields a PPropInfo. The typed accessors check that record's kind and
 * then move a TPropValue through its GetProc or SetProc. GetPropValue and SetPropValue sit on top
 * of them, choose the accessor by kind and convert from and to Variant. A small registry, shared
 * between threads behind a reader/writer lock, maps integer types to the functions that translate
 * between identifiers and numbers.
 */
#include "System.TypInfo.h"

#include <cwctype>

VYR_IMPLEMENT_CLASS(EPropertyError, Exception)
VYR_IMPLEMENT_CLASS(EPropertyConvertError, Exception)
VYR_IMPLEMENT_CLASS(EPropReadOnly, Exception)
VYR_IMPLEMENT_CLASS(EPropWriteOnly, Exception)
VYR_IMPLEMENT_CLASS(TCustomAttribute, TObject)

// ---------------------------------------------------------------------------------------------
// Type records

namespace
{
// Indexed by value minus MinValue, so order and count must match the range 0..1 given in
// TypeInfoBoolean.
constexpr std::wstring_view BooleanNames[] = {L"False", L"True"};
} // namespace

const TTypeInfo TypeInfoBoolean = {tkEnumeration, L"Boolean", otUByte, 0, 1, false, BooleanNames};
const TTypeInfo TypeInfoInteger = {tkInteger, L"Integer", otSLong, INT32_MIN, INT32_MAX};
const TTypeInfo TypeInfoCardinal = {tkInteger, L"Cardinal", otULong, 0, UINT32_MAX};
// Same storage and range as Integer; the name alone sets it apart, so identifiers registered for
// colours do not apply to plain integers.
const TTypeInfo TypeInfoTColor = {tkInteger, L"TColor", otSLong, INT32_MIN, INT32_MAX};
// Stored as a double like TypeInfoDouble. IsSameTypeInfo tells the two apart by name, and
// GetPropValue relies on that to return a date instead of a number.
const TTypeInfo TypeInfoTDateTime = {tkFloat, L"TDateTime", otSLong, 0, 0, false, nullptr, nullptr, ftDouble};

const TTypeInfo TypeInfoShortInt = {tkInteger, L"ShortInt", otSByte, INT8_MIN, INT8_MAX};
const TTypeInfo TypeInfoByte = {tkInteger, L"Byte", otUByte, 0, UINT8_MAX};
const TTypeInfo TypeInfoSmallInt = {tkInteger, L"SmallInt", otSWord, INT16_MIN, INT16_MAX};
const TTypeInfo TypeInfoWord = {tkInteger, L"Word", otUWord, 0, UINT16_MAX};
const TTypeInfo TypeInfoInt64 = {tkInt64, L"Int64", otSLong, INT64_MIN, INT64_MAX};
// The limits are signed 64-bit fields, so the upper one, 2^64-1, is written as -1. Comparing a
// value with MinValue and MaxValue tells nothing here; code has to look at the Unsigned flag
// instead.
const TTypeInfo TypeInfoUInt64 = {tkInt64, L"UInt64", otULong, 0, -1, true};
const TTypeInfo TypeInfoWideChar = {tkWChar, L"WideChar", otUWord, 0, UINT16_MAX};
const TTypeInfo TypeInfoAnsiChar = {tkChar, L"AnsiChar", otUByte, 0, UINT8_MAX};
const TTypeInfo TypeInfoSingle = {tkFloat, L"Single", otSLong, 0, 0, false, nullptr, nullptr, ftSingle};
const TTypeInfo TypeInfoDouble = {tkFloat, L"Double", otSLong, 0, 0, false, nullptr, nullptr, ftDouble};
const TTypeInfo TypeInfoUnicodeString = {tkUString, L"string"};
const TTypeInfo TypeInfoAnsiString = {tkLString, L"AnsiString"};
const TTypeInfo TypeInfoVariant = {tkVariant, L"Variant"};

// Compares by meaning, because one type may be described by several records. A null matches only
// another null.
bool IsSameTypeInfo(PTypeInfo A, PTypeInfo B)
{
  if (A == B)
    return true;
  if (!A || !B || A->Kind != B->Kind)
    return false;
  // Each class can descend from the other only when both are the same class, so this is an
  // equality test that does not depend on the address of the type records.
  if (A->Kind == tkClass)
    return A->ClassType && B->ClassType && A->ClassType->InheritsFrom(B->ClassType) &&
           B->ClassType->InheritsFrom(A->ClassType);
  // Sets are the same when their element types are; the names of the set types play no part.
  if (A->Kind == tkSet)
    return IsSameTypeInfo(A->CompType, B->CompType);
  // The name decides for all other kinds, and case matters: two separate types of one kind that
  // share a name count as the same.
  return std::wcscmp(A->Name, B->Name) == 0;
}

// The record is returned by value, so whoever passes its address on as a PTypeInfo must keep it
// alive. AClass must not be null.
TTypeInfo MakeClassTypeInfo(TClass AClass)
{
  TTypeInfo info;
  info.Kind = tkClass;
  info.Name = AClass->Name;
  info.ClassType = AClass;
  return info;
}

String GetEnumName(PTypeInfo ATypeInfo, int64_t AValue)
{
  if (!ATypeInfo)
    return String();
  if (ATypeInfo->Kind == tkEnumeration && ATypeInfo->EnumNames)
  {
    // Guards the array access below; a value outside the range gives an empty string, not an
    // error.
    if (AValue < ATypeInfo->MinValue || AValue > ATypeInfo->MaxValue)
      return String();
    // The names start at MinValue: with a range of 1..3, the value 2 reads entry 1.
    return String(ATypeInfo->EnumNames[AValue - ATypeInfo->MinValue]);
  }
  // Ordinal types without names: the number.
  return IntToStr(AValue);
}

// Searches the names in order without regard to case. A miss gives -1, and the callers here take
// any negative result as "no such name".
int32_t GetEnumValue(PTypeInfo ATypeInfo, const String& AName)
{
  if (!ATypeInfo || ATypeInfo->Kind != tkEnumeration || !ATypeInfo->EnumNames)
    return -1;
  for (int64_t v = ATypeInfo->MinValue; v <= ATypeInfo->MaxValue; ++v)
    if (SameText(String(ATypeInfo->EnumNames[v - ATypeInfo->MinValue]), AName))
      return static_cast<int32_t>(v);
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Tables

void vyMethodSignatureError(const TMethodInfo* AMethod)
{
  throw EPropertyError(L"Method %s does not fit the event", {AMethod->Name});
}

// Sets the owner in both the Prop and the Method part of an item, whichever of the two IsMethod
// says is in use.
void vyInitPublishedTable(TPublishedItem* AItems, int32_t ACount, TClass AOwner)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    AItems[i].Prop.Owner = AOwner;
    AItems[i].Method.Owner = AOwner;
  }
}

// Gives the table of this one class, or null when there is none. Callers that want inherited
// entries follow Parent themselves.
const TPublishedTable* OwnPublishedTable(TClass AClass)
{
  return AClass && AClass->Published ? AClass->Published() : nullptr;
}

namespace
{
// Visits properties in table order whatever their visibility, so filtering is up to AProc, which
// also has no way to stop the loop early.
template <class F>
void ForEachOwnProp(TClass AClass, F AProc)
{
  if (const TPublishedTable* table = OwnPublishedTable(AClass))
    for (int32_t i = 0; i < table->Count; ++i)
      if (!table->Items[i].IsMethod)
        AProc(&table->Items[i].Prop);
}

// The noreturn mark matters: GetPropValue ends its switch with this call and has no value to
// return after it.
[[noreturn]] void InvalidType(PPropInfo AProp)
{
  throw EPropertyError(L"Invalid property type: %s", {AProp->Name});
}

[[noreturn]] void InvalidValue()
{
  throw EPropertyError(String(L"Invalid property value"));
}

// tkInt64 is left out on purpose of this test; GetOrdProp and SetOrdProp name it separately as the
// other kind they accept.
bool IsOrdinalKind(TTypeKind AKind)
{
  return AKind == tkInteger || AKind == tkChar || AKind == tkWChar || AKind == tkEnumeration || AKind == tkSet;
}

bool IsStringKind(TTypeKind AKind)
{
  return AKind == tkString || AKind == tkLString || AKind == tkWString || AKind == tkUString;
}

// The typed getters all read through here, so a property without a getter raises the same error
// everywhere. Only the member of the result that belongs to the property's kind is meaningful.
TPropValue ReadValue(TObject* AInstance, PPropInfo AProp)
{
  if (!AProp->GetProc)
    throw EPropWriteOnly(L"Property %s is write only", {AProp->Name});
  TPropValue v;
  AProp->GetProc(AInstance, AProp, v);
  return v;
}

// The single place where SetProc is called. The kind must have been checked before, since the
// setter gets a TPropValue that does not say which member was filled.
void WriteValue(TObject* AInstance, PPropInfo AProp, const TPropValue& AValue)
{
  if (!AProp->SetProc)
    throw EPropReadOnly(L"Property %s is read only", {AProp->Name});
  AProp->SetProc(AInstance, AProp, AValue);
}

// Ordinals as the property's type keeps them: cut to its size and sign.
int64_t NormalizeOrdinal(PTypeInfo AType, int64_t AValue)
{
  // These use all 64 bits. The Int64 record carries otSLong, so without this exit 2^32 + 5 would
  // be cut to 5.
  if (AType->Kind == tkSet || AType->Kind == tkInt64)
    return AValue;
  // The casts wrap instead of failing: 255 becomes -1 for otSByte, and -1 becomes 255 for otUByte.
  switch (AType->OrdType)
  {
  case otSByte:
    return static_cast<int8_t>(AValue);
  case otUByte:
    return static_cast<uint8_t>(AValue);
  case otSWord:
    return static_cast<int16_t>(AValue);
  case otUWord:
    return static_cast<uint16_t>(AValue);
  case otSLong:
    return static_cast<int32_t>(AValue);
  case otULong:
    return static_cast<uint32_t>(AValue);
  }
  return AValue;
}
} // namespace

PPropInfo GetPropInfo(TClass AClass, const String& APropName)
{
  // The nearest class wins. An entry that is not published is passed over, so it does not hide a
  // published one of the same name in an ancestor.
  for (TClass c = AClass; c; c = c->Parent)
  {
    PPropInfo found = nullptr;
    ForEachOwnProp(c, [&](PPropInfo p) {
      // The visit cannot be broken off, so the test of found keeps the first match of the table.
      if (!found && p->Visibility == mvPublished && SameText(APropName, p->Name))
        found = p;
    });
    if (found)
      return found;
  }
  return nullptr;
}

PPropInfo GetPropInfo(const TObject* AInstance, const String& APropName)
{
  return AInstance ? GetPropInfo(AInstance->ClassType(), APropName) : nullptr;
}

// The kind is tested after the lookup: when the nearest property has another kind the result is
// null, even if an ancestor has one of that name with a fitting kind.
PPropInfo GetPropInfo(TClass AClass, const String& APropName, const TTypeKinds& AKinds)
{
  PPropInfo p = GetPropInfo(AClass, APropName);
  return p && AKinds.Contains(p->PropType->Kind) ? p : nullptr;
}

std::vector<PPropInfo> GetPropInfos(TClass AClass)
{
  std::vector<TClass> chain;
  for (TClass c = AClass; c; c = c->Parent)
    chain.push_back(c);
  std::vector<PPropInfo> result;
  // Runs from the root class down, so inherited properties come before those a descendant adds.
  for (auto c = chain.rbegin(); c != chain.rend(); ++c)
    ForEachOwnProp(*c, [&](PPropInfo p) {
      if (p->Visibility != mvPublished)
        return;
      for (PPropInfo& known : result)
        if (SameText(known->Name, p->Name))
        {
          // A redeclared property takes over the place of the inherited one. An ancestor with Left
          // and Top and a descendant that redeclares Left and adds Width give the new Left, then
          // Top, then Width.
          known = p;
          return;
        }
      result.push_back(p);
    });
  return result;
}

// Unlike GetPropInfos, this takes entries of any visibility and looks at this class alone.
std::vector<PPropInfo> GetDeclaredPropInfos(TClass AClass)
{
  std::vector<PPropInfo> result;
  ForEachOwnProp(AClass, [&](PPropInfo p) { result.push_back(p); });
  return result;
}

int32_t GetPropList(TClass AClass, const TTypeKinds& AKinds, PPropInfo*& AList)
{
  std::vector<PPropInfo> props;
  for (PPropInfo p : GetPropInfos(AClass))
    if (AKinds.Contains(p->PropType->Kind))
      props.push_back(p);
  // Cleared first, so that a count of 0 comes with a null list and nothing to free.
  AList = nullptr;
  if (props.empty())
    return 0;
  // The array passes to the caller, who must release it with the counterpart of GetMem. It holds
  // pointers to the property records, not copies of them.
  AList = static_cast<PPropInfo*>(GetMem(props.size() * sizeof(PPropInfo)));
  std::copy(props.begin(), props.end(), AList);
  return static_cast<int32_t>(props.size());
}

int32_t GetPropList(TClass AClass, PPropInfo*& AList)
{
  TTypeKinds all;
  // Depends on tkUnknown and tkProcedure being the ends of the enumeration; a kind placed after
  // tkProcedure would be missing from the full list.
  for (int k = tkUnknown; k <= tkProcedure; ++k)
    all.Include(static_cast<TTypeKind>(k));
  return GetPropList(AClass, all, AList);
}

bool IsPublishedProp(TClass AClass, const String& APropName)
{
  return GetPropInfo(AClass, APropName) != nullptr;
}

bool IsPublishedProp(const TObject* AInstance, const String& APropName)
{
  return GetPropInfo(AInstance, APropName) != nullptr;
}

// Never returns null, so callers may use the result directly. A null instance ends in the same
// exception as an unknown name.
PPropInfo FindPropInfo(const TObject* AInstance, const String& APropName)
{
  PPropInfo p = GetPropInfo(AInstance, APropName);
  if (!p)
    throw EPropertyError(L"Property %s does not exist", {APropName});
  return p;
}

TTypeKind PropType(const TObject* AInstance, const String& APropName)
{
  return FindPropInfo(AInstance, APropName)->PropType->Kind;
}

bool PropIsType(const TObject* AInstance, const String& APropName, TTypeKind AKind)
{
  return PropType(AInstance, APropName) == AKind;
}

// What comes back is the address of the method's table record, not of its machine code. MethodName
// expects this same pointer.
const TMethodInfo* MethodAddress(TClass AClass, const String& AName)
{
  for (TClass c = AClass; c; c = c->Parent)
    if (const TPublishedTable* table = OwnPublishedTable(c))
      for (int32_t i = 0; i < table->Count; ++i)
        if (table->Items[i].IsMethod && SameText(AName, table->Items[i].Method.Name))
          return &table->Items[i].Method;
  return nullptr;
}

String MethodName(TClass AClass, const void* ACode)
{
  if (!ACode)
    return String();
  // Records are compared by address, so a copy of a TMethodInfo is not recognised and gives an
  // empty name.
  for (TClass c = AClass; c; c = c->Parent)
    if (const TPublishedTable* table = OwnPublishedTable(c))
      for (int32_t i = 0; i < table->Count; ++i)
        if (table->Items[i].IsMethod && &table->Items[i].Method == ACode)
          return table->Items[i].Method.Name;
  return String();
}

// ---------------------------------------------------------------------------------------------
// Access

bool IsStoredProp(TObject* AInstance, PPropInfo APropInfo)
{
  if (!APropInfo)
    return false;
  // A stored function takes precedence over the constant. Without an instance it cannot be asked,
  // and the answer is false.
  if (APropInfo->StoredProc)
    return AInstance && APropInfo->StoredProc(AInstance, APropInfo->Index);
  return APropInfo->StoredConst;
}

bool IsDefaultPropValue(TObject* AInstance, PPropInfo APropInfo)
{
  // Testing GetProc here makes a write-only property answer false, where ReadValue would raise.
  if (!AInstance || !APropInfo || !APropInfo->GetProc)
    return false;
  TPropValue v = ReadValue(AInstance, APropInfo);
  switch (APropInfo->PropType->Kind)
  {
  case tkInteger:
  case tkChar:
  case tkWChar:
  case tkEnumeration:
  case tkSet:
    // An ordinal without a declared default is never at its default, not even at zero. Both sides
    // are cut to the type first, so a default written as -1 equals a Byte that reads 255.
    return APropInfo->DefaultValue != NoDefault &&
           NormalizeOrdinal(APropInfo->PropType, v.Ord) == NormalizeOrdinal(APropInfo->PropType, APropInfo->DefaultValue);
  case tkInt64:
    // Differs from the smaller ordinals: without a declared default, zero counts as the default.
    return APropInfo->DefaultValue != NoDefault ? v.Ord == APropInfo->DefaultValue : v.Ord == 0;
  case tkFloat:
    return v.Float == 0;
  case tkString:
  case tkWString:
  case tkUString:
    return v.Str.empty();
  case tkLString:
    return v.AnsiStr.empty();
  case tkClass:
    return v.Obj == nullptr;
  case tkMethod:
    // An event can be held as a code pointer or as a handler object, and it is unset only when
    // both are empty.
    return !v.Method.Code && !v.Handler;
  case tkVariant:
    return v.Var.IsEmpty();
  default:
    return false;
  }
}

int64_t GetOrdProp(TObject* AInstance, PPropInfo APropInfo)
{
  TTypeKind kind = APropInfo->PropType->Kind;
  if (!IsOrdinalKind(kind) && kind != tkInt64)
    InvalidType(APropInfo);
  // Getters may leave more bits in Ord than the type has; cutting them here gives callers a value
  // within the type's size and sign.
  return NormalizeOrdinal(APropInfo->PropType, ReadValue(AInstance, APropInfo).Ord);
}

void SetOrdProp(TObject* AInstance, PPropInfo APropInfo, int64_t AValue)
{
  TTypeKind kind = APropInfo->PropType->Kind;
  if (!IsOrdinalKind(kind) && kind != tkInt64)
    InvalidType(APropInfo);
  TPropValue v;
  // The value goes to the setter uncut and without a range check; callers that need a range test
  // it first, as SetEnumProp does for text.
  v.Ord = AValue;
  WriteValue(AInstance, APropInfo, v);
}

String GetEnumProp(TObject* AInstance, PPropInfo APropInfo)
{
  return GetEnumName(APropInfo->PropType, GetOrdProp(AInstance, APropInfo));
}

void SetEnumProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue)
{
  PTypeInfo type = APropInfo->PropType;
  if (type->Kind != tkEnumeration)
    InvalidType(APropInfo);
  int32_t value = GetEnumValue(type, AValue);
  // No name matched, so the text may be the number itself. For a Boolean, "1" is accepted, while
  // "2" lies outside 0..1 and raises.
  if (value < 0)
  {
    int64_t number;
    if (!TryStrToInt64(Trim(AValue), number) || number < type->MinValue || number > type->MaxValue)
      throw EPropertyConvertError(L"Invalid property element: %s", {AValue});
    value = static_cast<int32_t>(number);
  }
  SetOrdProp(AInstance, APropInfo, value);
}

String GetSetProp(TObject* AInstance, PPropInfo APropInfo, bool ABrackets)
{
  if (APropInfo->PropType->Kind != tkSet)
    InvalidType(APropInfo);
  return SetToString(APropInfo->PropType, static_cast<uint64_t>(GetOrdProp(AInstance, APropInfo)), ABrackets);
}

void SetSetProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue)
{
  if (APropInfo->PropType->Kind != tkSet)
    InvalidType(APropInfo);
  // The text is parsed in full before anything is written, so an unknown element raises and leaves
  // the property as it was.
  SetOrdProp(AInstance, APropInfo, static_cast<int64_t>(StringToSet(APropInfo->PropType, AValue)));
}

int64_t GetInt64Prop(TObject* AInstance, PPropInfo APropInfo)
{
  // Accepts the smaller ordinal kinds too. An unsigned value above INT64_MAX comes back negative
  // with its bits intact, and the caller has to cast it.
  return GetOrdProp(AInstance, APropInfo);
}

void SetInt64Prop(TObject* AInstance, PPropInfo APropInfo, int64_t AValue)
{
  SetOrdProp(AInstance, APropInfo, AValue);
}

double GetFloatProp(TObject* AInstance, PPropInfo APropInfo)
{
  if (APropInfo->PropType->Kind != tkFloat)
    InvalidType(APropInfo);
  return ReadValue(AInstance, APropInfo).Float;
}

void SetFloatProp(TObject* AInstance, PPropInfo APropInfo, double AValue)
{
  if (APropInfo->PropType->Kind != tkFloat)
    InvalidType(APropInfo);
  TPropValue v;
  v.Float = AValue;
  WriteValue(AInstance, APropInfo, v);
}

String GetStrProp(TObject* AInstance, PPropInfo APropInfo)
{
  TTypeKind kind = APropInfo->PropType->Kind;
  if (!IsStringKind(kind))
    InvalidType(APropInfo);
  TPropValue v = ReadValue(AInstance, APropInfo);
  // Ansi text travels in its own member and is widened with the system's ANSI code page, so the
  // same bytes can read differently on another machine.
  if (kind == tkLString)
    return MultiByteToWide(v.AnsiStr.data(), static_cast<int32_t>(v.AnsiStr.size()), CP_ACP);
  return v.Str;
}

void SetStrProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue)
{
  TTypeKind kind = APropInfo->PropType->Kind;
  if (!IsStringKind(kind))
    InvalidType(APropInfo);
  TPropValue v;
  // Characters that the ANSI code page lacks do not survive this conversion.
  if (kind == tkLString)
    v.AnsiStr = WideToMultiByte(AValue, CP_ACP);
  else
    v.Str = AValue;
  WriteValue(AInstance, APropInfo, v);
}

TObject* GetObjectProp(TObject* AInstance, PPropInfo APropInfo, TClass AMinClass)
{
  if (APropInfo->PropType->Kind != tkClass)
    InvalidType(APropInfo);
  TObject* obj = ReadValue(AInstance, APropInfo).Obj;
  // An object of the wrong class is reported as null, which the caller cannot tell from an empty
  // property. Without AMinClass there is no such check.
  if (obj && AMinClass && !obj->InheritsFrom(AMinClass))
    return nullptr;
  return obj;
}

void SetObjectProp(TObject* AInstance, PPropInfo APropInfo, TObject* AValue)
{
  if (APropInfo->PropType->Kind != tkClass)
    InvalidType(APropInfo);
  // The setter receives a bare TObject pointer, so the class has to be checked before the call.
  // Null is accepted and clears the property.
  if (AValue && !AValue->InheritsFrom(APropInfo->PropType->ClassType))
    InvalidValue();
  TPropValue v;
  v.Obj = AValue;
  WriteValue(AInstance, APropInfo, v);
}

TMethod GetMethodProp(TObject* AInstance, PPropInfo APropInfo)
{
  if (APropInfo->PropType->Kind != tkMethod)
    InvalidType(APropInfo);
  TPropValue v = ReadValue(AInstance, APropInfo);
  // Only the Method part is handed back; Handler, which IsDefaultPropValue also looks at, is not
  // reported.
  return v.Method;
}

void SetMethodProp(TObject* AInstance, PPropInfo APropInfo, const TMethod& AValue)
{
  if (APropInfo->PropType->Kind != tkMethod)
    InvalidType(APropInfo);
  TPropValue v;
  // A method without code counts as unset, and its data pointer is dropped so that the setter sees
  // an entirely empty value.
  if (AValue.Code)
    v.Method = AValue;
  WriteValue(AInstance, APropInfo, v);
}

Variant GetVariantProp(TObject* AInstance, PPropInfo APropInfo)
{
  if (APropInfo->PropType->Kind != tkVariant)
    InvalidType(APropInfo);
  return ReadValue(AInstance, APropInfo).Var;
}

void SetVariantProp(TObject* AInstance, PPropInfo APropInfo, const Variant& AValue)
{
  if (APropInfo->PropType->Kind != tkVariant)
    InvalidType(APropInfo);
  TPropValue v;
  v.Var = AValue;
  WriteValue(AInstance, APropInfo, v);
}

namespace
{
// Gives the variant the width and sign of the property's type. otULong needs its own case: as an
// int, 4294967295 would turn into -1.
Variant OrdinalVariant(PTypeInfo AType, int64_t AValue)
{
  switch (AType->OrdType)
  {
  case otSByte:
    return Variant(static_cast<signed char>(AValue));
  case otUByte:
    return Variant(static_cast<unsigned char>(AValue));
  case otSWord:
    return Variant(static_cast<short>(AValue));
  case otUWord:
    return Variant(static_cast<unsigned short>(AValue));
  case otULong:
    return Variant(static_cast<unsigned>(AValue));
  default:
    return Variant(static_cast<int>(AValue));
  }
}

bool IsTextVariant(const Variant& AValue)
{
  TVarType t = AValue.VarType();
  return t == varOleStr || t == varUString || t == varString;
}
} // namespace

Variant GetPropValue(TObject* AInstance, PPropInfo APropInfo, bool APreferStrings)
{
  // Null arguments give a Null variant here, whereas the overload that takes a name raises for a
  // null instance.
  if (!AInstance || !APropInfo)
    return Null();
  PTypeInfo type = APropInfo->PropType;
  switch (type->Kind)
  {
  case tkInteger:
  case tkChar:
  case tkWChar:
  {
    int64_t value = GetOrdProp(AInstance, APropInfo);
    // Only integers have registered identifiers. If the converter knows no name for the value, the
    // number is returned although text was preferred.
    if (APreferStrings && type->Kind == tkInteger)
      if (TIntToIdent toIdent = FindIntToIdent(type))
      {
        String ident;
        if (toIdent(static_cast<int32_t>(value), ident))
          return Variant(ident);
      }
    return OrdinalVariant(type, value);
  }
  case tkEnumeration:
  {
    int64_t value = GetOrdProp(AInstance, APropInfo);
    if (APreferStrings)
      return Variant(GetEnumName(type, value));
    // Boolean is an enumeration like others in the tables, so it must be singled out to yield a
    // true Boolean variant and not 0 or 1.
    if (IsSameTypeInfo(type, &TypeInfoBoolean))
      return Variant(value != 0);
    return Variant(static_cast<int>(value));
  }
  case tkSet:
    if (APreferStrings)
      return Variant(GetSetProp(AInstance, APropInfo));
    // The number is the bit mask: elements 0 and 3 give 9.
    return Variant(static_cast<long long>(GetOrdProp(AInstance, APropInfo)));
  case tkFloat:
  {
    double value = GetFloatProp(AInstance, APropInfo);
    if (IsSameTypeInfo(type, &TypeInfoTDateTime))
      return VarFromDateTime(value);
    if (type->FloatType == ftSingle)
      return Variant(static_cast<float>(value));
    return Variant(value);
  }
  case tkLString:
  {
    // Read directly and not through GetStrProp, which would widen the text; the variant keeps the
    // Ansi bytes.
    TPropValue v = ReadValue(AInstance, APropInfo);
    return Variant(v.AnsiStr);
  }
  case tkString:
  case tkWString:
  case tkUString:
    return Variant(GetStrProp(AInstance, APropInfo));
  case tkInt64:
  {
    int64_t value = GetOrdProp(AInstance, APropInfo);
    // Ord is signed for both 64-bit types, so the flag decides whether the top bit is read as a
    // sign or as part of the number.
    if (type->Unsigned)
      return Variant(static_cast<unsigned long long>(value));
    return Variant(static_cast<long long>(value));
  }
  case tkVariant:
    return GetVariantProp(AInstance, APropInfo);
  case tkClass:
    // The object is given as its address. SetPropValue does not take such a number back unless it
    // is zero.
    return Variant(static_cast<long long>(reinterpret_cast<intptr_t>(GetObjectProp(AInstance, APropInfo))));
  default:
    InvalidType(APropInfo);
  }
}

Variant GetPropValue(TObject* AInstance, const String& APropName, bool APreferStrings)
{
  return GetPropValue(AInstance, FindPropInfo(AInstance, APropName), APreferStrings);
}

void SetPropValue(TObject* AInstance, PPropInfo APropInfo, const Variant& AValue)
{
  if (!AInstance || !APropInfo)
    return;
  // Tested before the value is converted, so a read-only property is reported as such even when
  // the value would not fit either.
  if (!APropInfo->SetProc)
    throw EPropReadOnly(L"Property %s is read only", {APropInfo->Name});
  PTypeInfo type = APropInfo->PropType;
  switch (type->Kind)
  {
  case tkInteger:
  case tkChar:
  case tkWChar:
  {
    // A registered identifier is tried first; text that the converter does not know goes on to the
    // numeric conversion below.
    if (IsTextVariant(AValue) && type->Kind == tkInteger)
      if (TIdentToInt toInt = FindIdentToInt(type))
      {
        int32_t value;
        if (toInt(Trim(AValue.AsString()), value))
        {
          SetOrdProp(AInstance, APropInfo, value);
          return;
        }
      }
    // One character of text means that character, not a digit: "7" stores code 55. Longer text
    // goes on to AsInt64.
    if (IsTextVariant(AValue) && type->Kind != tkInteger && AValue.AsString().size() == 1)
    {
      SetOrdProp(AInstance, APropInfo, AValue.AsString()[0]);
      return;
    }
    SetOrdProp(AInstance, APropInfo, AValue.AsInt64());
    return;
  }
  case tkEnumeration:
    // Text comes before the Boolean case, so "True" is looked up among the names and a number in
    // text form is checked against the range.
    if (IsTextVariant(AValue))
      SetEnumProp(AInstance, APropInfo, AValue.AsString());
    else if (IsSameTypeInfo(type, &TypeInfoBoolean))
      SetOrdProp(AInstance, APropInfo, AValue.AsBoolean() ? 1 : 0);
    else
      SetOrdProp(AInstance, APropInfo, AValue.AsInteger());
    return;
  case tkSet:
    if (IsTextVariant(AValue))
      SetSetProp(AInstance, APropInfo, AValue.AsString());
    else
      SetOrdProp(AInstance, APropInfo, AValue.AsInt64());
    return;
  case tkFloat:
    SetFloatProp(AInstance, APropInfo, AValue.AsDouble());
    return;
  case tkString:
  case tkLString:
  case tkWString:
  case tkUString:
    SetStrProp(AInstance, APropInfo, AValue.AsString());
    return;
  case tkInt64:
    if (type->Unsigned && AValue.VarType() != varUInt64 && IsTextVariant(AValue))
    {
      // Unsigned text above the signed range.
      String text = Trim(AValue.AsString());
      uint64_t value = 0;
      bool ok = !text.empty();
      for (Char c : text)
      {
        // Accepts digits only and tests for overflow before multiplying. After 1844674407370955161
        // a final 5 still fits and reaches UINT64_MAX, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (c < L'0' || c > L'9' || value > (UINT64_MAX - (c - L'0')) / 10)
        {
          ok = false;
          break;
        }
        value = value * 10 + (c - L'0');
      }
      if (!ok)
        throw EConvertError(L"'%s' is not a valid integer value", {text});
      // The cast keeps the bits; values above INT64_MAX pass through Ord as negative numbers.
      SetOrdProp(AInstance, APropInfo, static_cast<int64_t>(value));
      return;
    }
    SetOrdProp(AInstance, APropInfo, AValue.AsInt64());
    return;
  case tkVariant:
    SetVariantProp(AInstance, APropInfo, AValue);
    return;
  // Empty, Null and a numeric zero all mean nil. Text is turned away before AsInt64 is tried, so
  // even "0" raises.
  case tkClass:
    // An object never comes from a number of unknown origin: only nil can be set this way.
    if (AValue.IsNull() || AValue.IsEmpty() || (!IsTextVariant(AValue) && AValue.AsInt64() == 0))
    {
      SetObjectProp(AInstance, APropInfo, nullptr);
      return;
    }
    InvalidValue();
  default:
    InvalidType(APropInfo);
  }
}

void SetPropValue(TObject* AInstance, const String& APropName, const Variant& AValue)
{
  SetPropValue(AInstance, FindPropInfo(AInstance, APropName), AValue);
}

String SetToString(PTypeInfo ATypeInfo, uint64_t AValue, bool ABrackets)
{
  PTypeInfo comp = ATypeInfo ? ATypeInfo->CompType : nullptr;
  String result;
  // Bit i stands for the element with ordinal i. Without an element type the numbers are written:
  // the mask 5 gives "[0,2]".
  for (int i = 0; i < 64; ++i)
    if ((AValue >> i) & 1)
    {
      if (!result.empty())
        result += L',';
      result += comp ? GetEnumName(comp, i) : IntToStr(i);
    }
  return ABrackets ? L"[" + result + L"]" : result;
}

uint64_t StringToSet(PTypeInfo ATypeInfo, const String& AValue)
{
  PTypeInfo comp = ATypeInfo ? ATypeInfo->CompType : nullptr;
  String text = Trim(AValue);
  // Each bracket is optional and removed on its own, so text with or without them is read alike.
  if (!text.empty() && text.front() == L'[')
    text.erase(0, 1);
  if (!text.empty() && text.back() == L']')
    text.pop_back();
  uint64_t result = 0;
  size_t start = 0;
  // Start moves one past each comma. "Left, Right" has 11 characters: the first piece ends at 4,
  // the second begins at 5 and ends at 11, and start becomes 12, which ends the loop.
  while (start <= text.size())
  {
    size_t end = text.find(L',', start);
    if (end == String::npos)
      end = text.size();
    String name = Trim(text.substr(start, end - start));
    start = end + 1;
    // Empty pieces between commas are skipped, and one at the end finishes the loop; empty text
    // therefore gives the empty set.
    if (name.empty())
    {
      if (end == text.size())
        break;
      continue;
    }
    // Without an element type there are no names to match, so each element is refused, numbers
    // included.
    int32_t value = comp ? GetEnumValue(comp, name) : -1;
    // The limit of 63 keeps the shift below within 64 bits. MaxValue is that of the set type
    // itself, not of its elements.
    if (value < 0 || value > 63 || (ATypeInfo && value > ATypeInfo->MaxValue))
      throw EPropertyConvertError(L"Invalid property element: %s", {name});
    // The 1 must be 64 bits wide for elements above 31. A repeated element sets the same bit again
    // and does no harm.
    result |= uint64_t(1) << value;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Identifiers of integer types

bool IdentToInt(const String& AIdent, int32_t& AInt, const TIdentMapEntry* AMap, size_t ACount)
{
  // Ignores case and stops at the first match; AInt is left untouched when nothing matches.
  for (size_t i = 0; i < ACount; ++i)
    if (SameText(AIdent, AMap[i].Name))
    {
      AInt = AMap[i].Value;
      return true;
    }
  return false;
}

bool IntToIdent(int32_t AInt, String& AIdent, const TIdentMapEntry* AMap, size_t ACount)
{
  // When several names share a value the first one in the map is given, so the order of the map
  // decides which name is written.
  for (size_t i = 0; i < ACount; ++i)
    if (AMap[i].Value == AInt)
    {
      AIdent = AMap[i].Name;
      return true;
    }
  return false;
}

namespace
{
// Only the pointer to the type record is kept, so that record must live as long as its
// registration.
struct TIntegerConsts
{
  PTypeInfo Type;
  TIdentToInt ToInt;
  TIntToIdent ToIdent;
};
// Constant-initialised: registrations may come from any module's start-up.
constexpr int MaxIntegerConsts = 64;
// The first IntegerConstsCount entries are in use, without gaps; IntegerConstsLock guards both the
// array and the count.
TIntegerConsts IntegerConsts[MaxIntegerConsts];
int IntegerConstsCount = 0;
SRWLOCK IntegerConstsLock = SRWLOCK_INIT;

// The caller must hold IntegerConstsLock, and shared mode is enough. Types match by meaning, so
// another record of the same type finds the entry too.
int FindIntegerConsts(PTypeInfo AType)
{
  for (int i = 0; i < IntegerConstsCount; ++i)
    if (IsSameTypeInfo(IntegerConsts[i].Type, AType))
      return i;
  return -1;
}
} // namespace

void RegisterIntegerConsts(PTypeInfo AIntegerType, TIdentToInt AIdentToInt, TIntToIdent AIntToIdent)
{
  if (!AIntegerType)
    return;
  AcquireSRWLockExclusive(&IntegerConstsLock);
  // Releases the lock on every way out, including the exception for a full table.
  TLeaveGuard leave([] { ReleaseSRWLockExclusive(&IntegerConstsLock); });
  int i = FindIntegerConsts(AIntegerType);
  if (i < 0)
  {
    // Reached only for a new type; registering a known one again replaces its converters and needs
    // no room.
    if (IntegerConstsCount == MaxIntegerConsts)
      throw EListError(String(L"Too many integer types with identifiers"));
    i = IntegerConstsCount++;
  }
  IntegerConsts[i] = {AIntegerType, AIdentToInt, AIntToIdent};
}

void UnRegisterIntegerConsts(PTypeInfo AIntegerType)
{
  AcquireSRWLockExclusive(&IntegerConstsLock);
  TLeaveGuard leave([] { ReleaseSRWLockExclusive(&IntegerConstsLock); });
  int i = FindIntegerConsts(AIntegerType);
  if (i < 0)
    return;
  // Moves the later entries down by one to keep the used part free of gaps, which the search
  // relies on.
  for (; i + 1 < IntegerConstsCount; ++i)
    IntegerConsts[i] = IntegerConsts[i + 1];
  --IntegerConstsCount;
}

// The function pointer is copied under the shared lock and called by the user after its release. A
// converter may therefore use the registry itself, but UnRegisterIntegerConsts does not wait for a
// call in progress.
TIdentToInt FindIdentToInt(PTypeInfo AIntegerType)
{
  AcquireSRWLockShared(&IntegerConstsLock);
  TLeaveGuard leave([] { ReleaseSRWLockShared(&IntegerConstsLock); });
  int i = FindIntegerConsts(AIntegerType);
  return i < 0 ? nullptr : IntegerConsts[i].ToInt;
}

TIntToIdent FindIntToIdent(PTypeInfo AIntegerType)
{
  AcquireSRWLockShared(&IntegerConstsLock);
  TLeaveGuard leave([] { ReleaseSRWLockShared(&IntegerConstsLock); });
  int i = FindIntegerConsts(AIntegerType);
  return i < 0 ? nullptr : IntegerConsts[i].ToIdent;
}
