/*
 * Reads and writes object properties by name, dotted path or handle, as text or as Variant. A name
 * is first turned into a PPropInfo by GetPropInfo or ResolvePropInfo, and the value overloads
 * taking a name then pass that handle to the ones taking a handle. Published properties come from
 * the class's property table, while other visibilities and attributes go through GetType and the
 * shared FContext. That context exists from the class constructor to the class destructor, so
 * lookups that need it raise outside that span.
 */
#include "VYR.Utils.RTTI.h"
#include "VYR.Utils.Common.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(ERttiError, EPropertyError)
VYR_IMPLEMENT_CLASS(HiddenAttribute, TCustomAttribute)
VYR_IMPLEMENT_CLASS(TRTTI, TObject)

TRttiContext* TRTTI::FContext = nullptr;

ERttiError::ERttiError(const String& AClassName, const String& APropName)
    : EPropertyError(L"The %s.%s property was not found", {AClassName, APropName})
{
}

// The type kind goes into the message as its number. Both APropInfo and its PropType are
// dereferenced, so neither may be nil.
ERttiError::ERttiError(PPropInfo APropInfo)
    : EPropertyError(L"The %s property has unsupported type (%d)",
          {APropInfo->Name, static_cast<int32_t>(APropInfo->PropType->Kind)})
{
}

PTypeInfo GetPropType(PPropInfo APropInfo)
{
  return APropInfo ? APropInfo->PropType : nullptr;
}

void SetBoolProp(TObject* AObj, PPropInfo APropInfo, bool AValue)
{
  SetOrdProp(AObj, APropInfo, AValue ? 1 : 0);
}

// AType must not be nil. For a type with the range 0 to 255, the value 255 passes and 256 raises.
// An unsigned 64-bit type skips the comparison because its upper half arrives here as negative
// int64 numbers.
TValue TValueHelper::FromOrdinal(PTypeInfo AType, int64_t AValue)
{
  // An unsigned 64-bit type takes every bit pattern.
  bool inRange = AType->Kind == tkInt64 && AType->Unsigned ? true
                                                           : AValue >= AType->MinValue && AValue <= AType->MaxValue;
  if (!inRange)
    throw EPropertyError(String(L"Value is out of range"));
  return TValue::FromOrdinal(AType, AValue);
}

// ---------------------------------------------------------------------------------------------
// Lookup

bool TRTTI::GetProperties(TClass AClass, PPropInfo*& AList, int32_t& ACount)
{
  // The outputs are reset before the first exit, so a caller that gets false holds a nil list and
  // a zero count.
  AList = nullptr;
  ACount = 0;
  if (!AClass)
    return false;
  std::vector<PPropInfo> props = GetPropInfos(AClass);
  if (props.empty())
    return false;
  // The vector dies with this call, so the handles are copied to a heap block that passes to the
  // caller. The block holds the handles alone; the property records they point to are not copied.
  AList = static_cast<PPropInfo*>(AllocMem(props.size() * sizeof(PPropInfo)));
  std::copy(props.begin(), props.end(), AList);
  ACount = static_cast<int32_t>(props.size());
  return true;
}

bool TRTTI::GetProperties(const TObject* AObject, PPropInfo*& AList, int32_t& ACount)
{
  return GetProperties(AObject ? AObject->ClassType() : nullptr, AList, ACount);
}

bool TRTTI::FindPropertyByName(TRttiType* AType, const String& AName, TRttiProperty*& AProp)
{
  AProp = nullptr;
  return AType && FindPropertyByName(AType->GetProperties(), AName, AProp);
}

bool TRTTI::FindPropertyByName(const std::vector<TRttiProperty*>& AProperties, const String& AName,
    TRttiProperty*& AProp)
{
  AProp = nullptr;
  for (TRttiProperty* p : AProperties)
    if (p->Name() == AName)
    {
      AProp = p;
      return true;
    }
  return false;
}

// Never returns nil: a nil object and a context that is not there both end in the exception.
// Callers that accept a nil object must therefore test for it first, as GetPropInfo and
// GetPropAttribute do.
TRttiType* TRTTI::GetType(const TObject* AObject)
{
  TRttiType* type = FContext && AObject ? FContext->GetType(AObject->ClassType()) : nullptr;
  if (!type)
    throw EInvalidOperation(L"The %s has no RTTI info", {AObject ? AObject->ClassName() : String(L"nil")});
  return type;
}

PPropInfo TRTTI::GetPropInfo(const TObject* AObject, const String& AName, const TMemberVisibilities& AVisibilities)
{
  if (!AObject)
    return nullptr;
  // The published table is asked first, so a published property wins over one of the same name in
  // the extended view.
  if (AVisibilities.Contains(mvPublished))
    if (PPropInfo p = ::GetPropInfo(AObject, AName))
      return p;
  // With nothing but published requested the search ends here. Such a lookup needs no type context
  // and gives nil for an unknown name instead of risking the exception of GetType.
  if ((AVisibilities - TMemberVisibilities{mvPublished}).IsEmpty())
    return nullptr;
  // The first exact name match decides. When its visibility was not asked for, or it is no
  // instance property, the answer is nil and no later property of that name is tried.
  TRttiProperty* prop;
  if (FindPropertyByName(GetType(AObject), AName, prop) && AVisibilities.Contains(prop->Visibility()) &&
      prop->IsInstanceProperty())
    return prop->PropInfo();
  return nullptr;
}

// Works through the path from left to right. For "Font.Name" the dot is at 4, so "Font" is looked
// up on the starting object, AObject moves to the object it holds, and "Name" is looked up there.
// After an exception AObject stays at the object whose step failed, so callers that still need the
// starting object must keep their own copy.
PPropInfo TRTTI::ResolvePropInfo(TObject*& AObject, const String& APath, const TMemberVisibilities& AVisibilities)
{
  if (!AObject)
    return nullptr;
  String rest = APath;
  // AObject is captured by reference, so each call searches the object reached so far and names
  // its class in the message.
  auto lookUp = [&](const String& AName) {
    PPropInfo p = GetPropInfo(AObject, AName, AVisibilities);
    if (!p)
      throw EPropertyError(L"Unknown property %s.%s", {AObject->ClassName(), AName});
    return p;
  };
  for (size_t dot = rest.find(L'.'); dot != String::npos; dot = rest.find(L'.'))
  {
    String part = rest.substr(0, dot);
    PPropInfo p = lookUp(part);
    if (p->PropType->Kind != tkClass)
      throw EPropertyError(L"Invalid property type: %s.%s", {AObject->ClassName(), String(p->Name)});
    TObject* next = GetObjectProp(AObject, p);
    // Reading on through nil would reach no object at all.
    if (!next)
      throw EPropertyError(L"The %s.%s property holds no object", {AObject->ClassName(), String(p->Name)});
    // Moved on only after the nil test, since the next lookup and its error message read from this
    // object.
    AObject = next;
    rest = rest.substr(dot + 1);
  }
  return lookUp(rest);
}

// ---------------------------------------------------------------------------------------------
// Type tests

bool TRTTI::IsBoolean(PPropInfo APropInfo)
{
  return APropInfo && IsSameTypeInfo(APropInfo->PropType, &TypeInfoBoolean);
}

bool TRTTI::IsFloat(PPropInfo APropInfo)
{
  return APropInfo && APropInfo->PropType->Kind == tkFloat;
}

bool TRTTI::IsString(PPropInfo APropInfo)
{
  if (!APropInfo)
    return false;
  TTypeKind k = APropInfo->PropType->Kind;
  return k == tkString || k == tkLString || k == tkWString || k == tkUString;
}

// True for the full 32-bit unsigned range, whose values do not all fit a signed number. A range of
// 0 to 65535 gives false, as 0 is less than 65535, and needs no special reading.
bool TRTTI::IsUnsignedInt(PPropInfo APropInfo)
{
  if (!APropInfo || APropInfo->PropType->Kind != tkInteger)
    return false;
  // The range 0 to 4294967295 read as signed 32-bit numbers runs from 0 down to -1.
  return static_cast<int32_t>(APropInfo->PropType->MinValue) >= static_cast<int32_t>(APropInfo->PropType->MaxValue);
}

bool TRTTI::IsSameType(PPropInfo APropInfo, PTypeInfo ATypeInfo)
{
  return APropInfo && IsSameTypeInfo(APropInfo->PropType, ATypeInfo);
}

bool TRTTI::IsStored(TObject* AObject, PPropInfo APropInfo)
{
  return AObject && APropInfo && APropInfo->PropType->Kind != tkMethod && IsStoredProp(AObject, APropInfo) &&
         !IsDefaultPropValue(AObject, APropInfo);
}

// A handle that reports no attributes gives nil at once, even with AInherited. Otherwise the
// search starts at the object's own class and, with AInherited, climbs to the base types until a
// property of that name carries the attribute.
TCustomAttribute* TRTTI::GetPropAttribute(const TObject* AObject, PPropInfo APropInfo, TClass AAttributeClass,
    bool AInherited)
{
  if (!AObject || !APropInfo || !APropInfo->HasAttributes())
    return nullptr;
  for (TRttiType* type = GetType(AObject); type; type = AInherited ? type->BaseType() : nullptr)
  {
    TRttiProperty* prop;
    if (!FindPropertyByName(type, APropInfo->Name, prop))
      continue;
    if (TCustomAttribute* a = prop->GetAttribute(AAttributeClass))
      return a;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Values

Variant TRTTI::GetPropValueAsVariant(TObject* AObject, PPropInfo APropInfo, bool APreferStrings)
{
  if (!AObject || !APropInfo)
    return Null();
  // GetOrdProp's result is cut to 32 unsigned bits, so a property holding 4294967295 is reported
  // as that number and not as -1. This comes before APreferStrings is looked at.
  if (IsUnsignedInt(APropInfo))
    return Variant(static_cast<uint32_t>(GetOrdProp(AObject, APropInfo)));
  return ::GetPropValue(AObject, APropInfo, APreferStrings);
}

Variant TRTTI::GetPropValueAsVariant(TObject* AObject, const String& AName, bool APreferStrings)
{
  return GetPropValueAsVariant(AObject, GetPropInfo(AObject, AName), APreferStrings);
}

// Fractional numbers and dates are written as plain numbers with the invariant settings, since
// AsString is not told which format to use. A date thus becomes its day number. A nil object or
// property arrives as Null and gives an empty string.
String TRTTI::GetPropValue(TObject* AObject, PPropInfo APropInfo)
{
  Variant v = GetPropValueAsVariant(AObject, APropInfo, true);
  switch (v.VarType())
  {
  case varSingle:
  case varDouble:
  case varCurrency:
  case varDate:
    return FloatToStr(v.AsDouble(), InvariantFormatSettings);
  case varNull:
    return String();
  default:
    return v.AsString();
  }
}

// False means a nil property and leaves AValue untouched. A nil object with a valid property still
// returns true, with empty text.
bool TRTTI::GetPropValue(TObject* AObject, PPropInfo APropInfo, String& AValue)
{
  if (!APropInfo)
    return false;
  AValue = GetPropValue(AObject, APropInfo);
  return true;
}

String TRTTI::GetPropValue(TObject* AObject, const String& AName)
{
  PPropInfo p = GetPropInfo(AObject, AName);
  return p ? GetPropValue(AObject, p) : String();
}

// A nil object or property is ignored without an error, so the overload taking a name does nothing
// for an unknown one. A property without a setter raises.
void TRTTI::SetPropValue(TObject* AObject, PPropInfo APropInfo, const String& AValue)
{
  if (!APropInfo || !AObject)
    return;
  if (!APropInfo->SetProc)
    throw EPropReadOnly(L"The %s is read only", {APropInfo->Name});
  switch (APropInfo->PropType->Kind)
  {
  // Enumerations take their own route so that a decimal ordinal is accepted as well as a name.
  case tkEnumeration:
    SetEnumPropValue(AObject, APropInfo, AValue);
    break;
  case tkFloat:
    SetFloatProp(AObject, APropInfo, StrToFloat(AValue, InvariantFormatSettings));
    break;
  default:
    ::SetPropValue(AObject, APropInfo, Variant(AValue));
  }
}

void TRTTI::SetPropValue(TObject* AObject, const String& AName, const String& AValue)
{
  SetPropValue(AObject, GetPropInfo(AObject, AName), AValue);
}

namespace
{
// A decimal number: digits with an optional minus sign and nothing else (no "$" or "0x", no
// blanks, no "+"), within the 64-bit range.
bool TryDecimalToInt64(const String& AText, int64_t& AValue)
{
  size_t i = !AText.empty() && AText[0] == L'-' ? 1 : 0;
  if (i == AText.size())
    return false;
  const bool negative = i == 1;
  uint64_t magnitude = 0;
  for (; i < AText.size(); ++i)
  {
    const Char c = AText[i];
    if (c < L'0' || c > L'9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
    // Tests before multiplying, so the magnitude cannot overflow. After 922337203685477580, a
    // digit 7 passes because (9223372036854775807 - 7) / 10 is that same number; a digit 8 gives
    // ...579 and is refused. With a minus sign the limit is one higher and the 8 passes.
    if (magnitude > (uint64_t(INT64_MAX) + (negative ? 1 : 0) - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic also covers the lowest value, whose magnitude
  // 9223372036854775808 has no positive int64.
  AValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}
} // namespace

// The text is tried as a name first; a negative result means there is no such name. It must then
// be a decimal number within the type's range: for a range of 0 to 2, "2" is set and "3" raises.
// Neither argument is tested for nil here.
void TRTTI::SetEnumPropValue(TObject* AObject, PPropInfo APropInfo, const String& AValue)
{
  PTypeInfo type = APropInfo->PropType;
  int32_t value = GetEnumValue(type, AValue);
  if (value < 0)
  {
    int64_t number;
    if (!TryDecimalToInt64(AValue, number) || number < type->MinValue || number > type->MaxValue)
      throw EPropertyConvertError(L"Can't set \"%s\" to \"%s\"", {AValue, String(APropInfo->Name)});
    // The range test above comes first, so the narrowing to 32 bits works on a number the
    // enumeration can hold.
    value = static_cast<int32_t>(number);
  }
  SetOrdProp(AObject, APropInfo, value);
}

void TRTTI::SetPropValueAsVariant(TObject* AObject, PPropInfo APropInfo, const Variant& AValue)
{
  if (!APropInfo || !AObject)
    return;
  if (!APropInfo->SetProc)
    throw EPropReadOnly(L"The %s is read only", {APropInfo->Name});
  TVarType t = AValue.VarType();
  // Strings and Boolean variants are not counted as numeric, so for a Boolean property they go on
  // to the library's own conversion.
  bool numeric = t == varSmallint || t == varInteger || t == varSingle || t == varDouble || t == varCurrency ||
                 t == varShortInt || t == varByte || t == varWord || t == varLongWord || t == varInt64 ||
                 t == varUInt64;
  if (IsBoolean(APropInfo) && numeric)
  {
    // Cut toward zero: 0.9 is false, -1.2 is true.
    SetOrdProp(AObject, APropInfo, std::trunc(AValue.AsDouble()) != 0 ? 1 : 0);
    return;
  }
  ::SetPropValue(AObject, APropInfo, AValue);
}

void TRTTI::SetPropValueAsVariant(TObject* AObject, const String& AName, const Variant& AValue)
{
  SetPropValueAsVariant(AObject, GetPropInfo(AObject, AName), AValue);
}

// An unknown name, a property that is no object, a nil value and an object of another class all
// give nil, so the caller cannot tell them apart.
TObject* TRTTI::TryGetPropObject(TObject* AObject, const String& AName, TClass AClass)
{
  PPropInfo p = GetPropInfo(AObject, AName);
  if (!p || p->PropType->Kind != tkClass)
    return nullptr;
  TObject* obj = GetObjectProp(AObject, p);
  return obj && obj->InheritsFrom(AClass) ? obj : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_Utils_RTTI_TRTTI_ClassConstructor()
{
  // Must run before the first GetType call, which raises while FContext is nil.
  TRTTI::FContext = new TRttiContext(TRttiContext::Create());
}

void VYR_Utils_RTTI_TRTTI_ClassDestructor()
{
  TRttiContext* context = TRTTI::FContext;
  // Cleared before the context is freed, so a later GetType raises instead of using a dead
  // context. A second run finds nil and does nothing.
  TRTTI::FContext = nullptr;
  if (!context)
    return;
  std::unique_ptr<TRttiContext> owned(context);
  owned->Free();
}
