// Properties of objects read and written by name or by dotted path ("Font.Name"), as text or as
// Variant, over the class library's published-property tables and its extended view. Numbers
// become text and come back from text with the invariant format settings, so a decimal point
// is always ".".
#pragma once
#include "Layer.Base.Services.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"
#include "System.Rtti.h"
#include "System.Variants.h"

// A property error of this module.
class VYR_API ERttiError : public EPropertyError
{
  VYR_CLASS(ERttiError, EPropertyError)
public:
  using EPropertyError::EPropertyError;
  // "The %s.%s property was not found"
  ERttiError(const String& AClassName, const String& APropName);
  // "The %s property has unsupported type (%d)"
  explicit ERttiError(PPropInfo APropInfo);
};

// Marks a property as one that lists and editors leave out; found only through
// TRTTI::GetPropAttribute.
class VYR_API HiddenAttribute : public TCustomAttribute
{
  VYR_CLASS(HiddenAttribute, TCustomAttribute)
};

// Receives one item of an enumeration.
template <class T>
using TRttiEnumProc = std::function<void(T AItem)>;

// The type of the property.
VYR_API PTypeInfo GetPropType(PPropInfo APropInfo);
// Sets an ordinal property to 1 for true and 0 for false.
VYR_API void SetBoolProp(TObject* AObj, PPropInfo APropInfo, bool AValue);

struct VYR_API TValueHelper
{
  // A value of the ordinal or 64-bit type with that ordinal; raises EPropertyError "Value is out
  // of range" outside the type's minimum and maximum.
  static TValue FromOrdinal(PTypeInfo AType, int64_t AValue);
};

class VYR_API TRTTI : public TObject
{
  VYR_CLASS(TRTTI, TObject)
public:
  // The published properties, the parents' first: a new zero-filled block of ACount handles of
  // the library's heap that the caller frees with FreeMem; false (AList nil) when there are none
  // or the class or object is nil.
  static bool GetProperties(TClass AClass, PPropInfo*& AList, int32_t& ACount);
  static bool GetProperties(const TObject* AObject, PPropInfo*& AList, int32_t& ACount);
  // The first property of every visibility (parents' included) or of the list whose name is
  // exactly AName, case included.
  static bool FindPropertyByName(TRttiType* AType, const String& AName, TRttiProperty*& AProp);
  static bool FindPropertyByName(const std::vector<TRttiProperty*>& AProperties, const String& AName,
      TRttiProperty*& AProp);
  // The extended type of the object's class; raises EInvalidOperation "The %s has no RTTI info".
  static TRttiType* GetType(const TObject* AObject);

  // The property of that name: published ones by the table's lookup (ignoring case), the other
  // visibilities in the extended view by exact name and only instance properties. Nil when none.
  static PPropInfo GetPropInfo(const TObject* AObject, const String& AName,
      const TMemberVisibilities& AVisibilities = {mvPublished});
  // The property at the end of a dotted path; AObject becomes the object that holds it. Raises
  // EPropertyError "Unknown property %s.%s", "Invalid property type: %s.%s" (a step that is no
  // object) or "The %s.%s property holds no object" (a step that holds nil). Nil for a nil object.
  static PPropInfo ResolvePropInfo(TObject*& AObject, const String& APath,
      const TMemberVisibilities& AVisibilities = {mvPublished});

  static bool IsBoolean(PPropInfo APropInfo);
  static bool IsFloat(PPropInfo APropInfo);
  static bool IsString(PPropInfo APropInfo);
  static bool IsUnsignedInt(PPropInfo APropInfo);
  static bool IsSameType(PPropInfo APropInfo, PTypeInfo ATypeInfo);
  // Stored, no event, and a value other than its default: streaming would write it.
  static bool IsStored(TObject* AObject, PPropInfo APropInfo);
  static TCustomAttribute* GetPropAttribute(const TObject* AObject, PPropInfo APropInfo, TClass AAttributeClass,
      bool AInherited);

  static String GetPropValue(TObject* AObject, PPropInfo APropInfo);
  static bool GetPropValue(TObject* AObject, PPropInfo APropInfo, String& AValue);
  static String GetPropValue(TObject* AObject, const String& AName);
  static Variant GetPropValueAsVariant(TObject* AObject, PPropInfo APropInfo, bool APreferStrings);
  static Variant GetPropValueAsVariant(TObject* AObject, const String& AName, bool APreferStrings);
  static void SetPropValue(TObject* AObject, PPropInfo APropInfo, const String& AValue);
  static void SetPropValue(TObject* AObject, const String& AName, const String& AValue);
  static void SetEnumPropValue(TObject* AObject, PPropInfo APropInfo, const String& AValue);
  static void SetPropValueAsVariant(TObject* AObject, PPropInfo APropInfo, const Variant& AValue);
  static void SetPropValueAsVariant(TObject* AObject, const String& AName, const Variant& AValue);
  // The object of the published class-kind property when it is of AClass (or a descendant).
  static TObject* TryGetPropObject(TObject* AObject, const String& AName, TClass AClass);

private:
  // The shared type context, from the class constructor to the class destructor.
  static TRttiContext* FContext;
  friend void VYR_Utils_RTTI_TRTTI_ClassConstructor();
  friend void VYR_Utils_RTTI_TRTTI_ClassDestructor();
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown, run by the library's initialisation table (not exported).

void VYR_Utils_RTTI_TRTTI_ClassConstructor();
void VYR_Utils_RTTI_TRTTI_ClassDestructor();
