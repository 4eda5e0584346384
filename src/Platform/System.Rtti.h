// The extended view of run-time type information: a type context that hands out type objects
// (a class with its properties of every visibility, instance or class properties, with their
// attributes) and the value record TValue. Everything comes from the tables the classes declare
// with VYR_PUBLISHED_BEGIN (System.TypInfo).
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"
#include "System.Variants.h"

class TRttiType;
class TRttiProperty;

// A value with its type: ordinals, numbers, texts, objects, events and Variants.
class VYR_API TValue
{
public:
  TValue() = default;

  // A value of the type given by its C++ type.
  template <class T>
  static TValue From(const T& AValue)
  {
    TValue v;
    v.FType = ::TypeInfo<T>();
    vyToPropValue(AValue, v.FData);
    return v;
  }
  // A value of an ordinal or 64-bit type with the given ordinal (not checked against the range).
  static TValue FromOrdinal(PTypeInfo AType, int64_t AValue);
  static TValue FromVariant(const Variant& AValue);
  // The value a property reader filled in.
  static TValue FromProp(PTypeInfo AType, const TPropValue& AData);

  bool IsEmpty() const { return FType == nullptr; }
  PTypeInfo TypeInfo() const { return FType; }
  TTypeKind Kind() const { return FType ? FType->Kind : tkUnknown; }
  bool IsOrdinal() const;
  const TPropValue& Data() const { return FData; }

  // Conversions; a value of another kind raises EInvalidCast.
  int64_t AsOrdinal() const;
  int64_t AsInt64() const { return AsOrdinal(); }
  int32_t AsInteger() const { return static_cast<int32_t>(AsOrdinal()); }
  bool AsBoolean() const;
  double AsExtended() const;
  String AsString() const;
  TObject* AsObject() const;
  TMethod AsMethod() const;
  Variant AsVariant() const;
  // Text of any value: names of enumerations and sets, numbers in the user's format.
  String ToString() const;

private:
  PTypeInfo FType = nullptr;
  TPropValue FData;
};

// Base of the objects of the extended view; they belong to the context's shared pool.
class VYR_API TRttiObject : public TObject
{
  VYR_CLASS(TRttiObject, TObject)
public:
  ~TRttiObject() override;
  // The attributes in declaration order, made on first request and kept with this object.
  virtual const std::vector<TCustomAttribute*>& GetAttributes() const;
  // The first attribute of that class or a descendant, nil when none.
  TCustomAttribute* GetAttribute(TClass AAttributeClass) const;

protected:
  mutable std::vector<TCustomAttribute*> FAttributes;
};

class VYR_API TRttiNamedObject : public TRttiObject
{
  VYR_CLASS(TRttiNamedObject, TRttiObject)
public:
  const String& Name() const { return FName; }

protected:
  String FName;
};

// A property: of a class (instance property, reached through an object) or a class property
// (reached without one), of any visibility.
class VYR_API TRttiProperty : public TRttiNamedObject
{
  VYR_CLASS(TRttiProperty, TRttiNamedObject)
public:
  TRttiProperty(TRttiType* AParent, PPropInfo AInfo);

  const std::vector<TCustomAttribute*>& GetAttributes() const override;
  TRttiType* Parent() const { return FParent; }
  TRttiType* PropertyType() const;
  TMemberVisibility Visibility() const { return FInfo->Visibility; }
  bool IsInstanceProperty() const { return !FInfo->IsClassProperty; }
  bool IsClassProperty() const { return FInfo->IsClassProperty; }
  bool IsReadable() const { return FInfo->GetProc != nullptr; }
  bool IsWritable() const { return FInfo->SetProc != nullptr; }
  // The property's record (for the classic routines of System.TypInfo).
  PPropInfo PropInfo() const { return FInfo; }

  // Raises EPropWriteOnly / EPropReadOnly when the property cannot be read / written, and
  // EInvalidCast when the value's kind does not fit.
  TValue GetValue(TObject* AInstance) const;
  void SetValue(TObject* AInstance, const TValue& AValue) const;

private:
  TRttiType* FParent;
  PPropInfo FInfo;
};

// A type: a class (with its properties) or any other type of a property.
class VYR_API TRttiType : public TRttiNamedObject
{
  VYR_CLASS(TRttiType, TRttiNamedObject)
public:
  explicit TRttiType(PTypeInfo AInfo);
  ~TRttiType() override;

  PTypeInfo Handle() const { return FInfo; }
  TTypeKind TypeKind() const { return FInfo->Kind; }
  bool IsInstance() const { return FInfo->Kind == tkClass; }
  bool IsOrdinal() const;
  // The class of an instance type (nil for others).
  TClass MetaclassType() const { return FInfo->ClassType; }
  // The parent class's type (nil at the root and for other types).
  TRttiType* BaseType() const;
  // Every property of any visibility: this class's own first (declaration order), then its
  // parents', nearest first.
  std::vector<TRttiProperty*> GetProperties() const;
  std::vector<TRttiProperty*> GetDeclaredProperties() const;
  // By name, ignoring case; nil when none.
  TRttiProperty* GetProperty(const String& AName) const;

private:
  PTypeInfo FInfo;
  mutable bool FPropertiesMade = false;
  mutable std::vector<TRttiProperty*> FDeclared;
};

// The door to the extended view. Contexts share one process-wide pool of type objects: the pool
// lives from the first Create to the last Free. Type objects are read by any thread.
class VYR_API TRttiContext
{
public:
  static TRttiContext Create();
  void Free();

  // Nil for nil; raises EInvalidOperation "Context is not created" when used unmade.
  TRttiType* GetType(TClass AClass) const;
  TRttiType* GetType(PTypeInfo ATypeInfo) const;
  bool Assigned() const { return FActive; }

private:
  bool FActive = false;
};
