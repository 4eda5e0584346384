// Run-time type information of the class library: type records (kind, ordinal range and sign,
// enumeration names, class), the published-property and published-method tables that each
// class declares next to itself, lookup and lists, typed and Variant access, the stored test,
// and the hook between integers and identifiers of an integer type (colour names).
//
// A class declares its table in its body with VYR_PUBLISHED(TSample) and lists it in its source
// (see ARCHITECTURE.md, "Published properties"):
//
//   VYR_PUBLISHED_BEGIN(TSample)
//     VYR_PROPERTY(Caption),                              // Caption() / SetCaption(v)
//     VYR_PROPERTY(Width).Default(100).Stored<&TSample::IsWidthStored>(),
//     VYR_PROPERTY_READONLY(Count),
//     VYR_PROPERTY_INDEXED(Title, Text, 2),               // Text(2) / SetText(2, v)
//     VYR_PROPERTY_FIELD(Kind, FKind).Default(skOne),
//     VYR_METHOD(ButtonClick),
//   VYR_PUBLISHED_END
//
// The table's accessors are templates over the class's members: listed in the source they are
// made once, there, instead of in every source that includes the class. A class template, or a
// class that lives in a source file, lists its table in its body between
// VYR_PUBLISHED_INLINE_BEGIN(T) and VYR_PUBLISHED_INLINE_END.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Variants.h"
#include "System.UITypes.h"

#include <array>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Type records

enum TTypeKind : uint8_t
{
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
  tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString,
  tkClassRef, tkPointer, tkProcedure
};
using TTypeKinds = TSet<TTypeKind, 32>;

// The storage of an ordinal value: signed or unsigned byte, word or 32-bit number.
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// What the type of a value or a property is. Records are constant data (or, for classes, made on
// first use); two records of one type made in different modules are the same type when kind and
// name agree (IsSameTypeInfo).
struct VYR_API TTypeInfo
{
  TTypeKind Kind = tkUnknown;
  const wchar_t* Name = L"";
  // Ordinal kinds (integer, char, enumeration, set elements) and 64-bit integers.
  TOrdType OrdType = otSLong;
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
  // 64-bit integers: unsigned.
  bool Unsigned = false;
  // Enumerations: the value names, from MinValue on.
  const std::wstring_view* EnumNames = nullptr;
  // Sets: the element type.
  const TTypeInfo* CompType = nullptr;
  TFloatType FloatType = ftDouble;
  // Classes: the class.
  TClass ClassType = nullptr;

  String TypeName() const { return Name; }
};
using PTypeInfo = const TTypeInfo*;

// True for the same record or records of the same kind and name.
VYR_API bool IsSameTypeInfo(PTypeInfo A, PTypeInfo B);

// The records of the built-in types.
extern VYR_API const TTypeInfo TypeInfoBoolean;
extern VYR_API const TTypeInfo TypeInfoInteger;
extern VYR_API const TTypeInfo TypeInfoCardinal;
extern VYR_API const TTypeInfo TypeInfoTColor;
extern VYR_API const TTypeInfo TypeInfoTDateTime;

// The record of a C++ type: TTypeInfoOf<T>::Get(). Built-in types, enumerations declared with
// VYR_ENUM_TYPEINFO, sets of those, classes (pointers to TObject descendants), events declared
// with VYR_METHOD_TYPEINFO, String, AnsiString and Variant have one.
template <class T, class = void>
struct TTypeInfoOf;

#define VYR_BUILTIN_TYPEINFO(T, VAR)                      \
  extern VYR_API const TTypeInfo TypeInfo##VAR;           \
  template <>                                             \
  struct TTypeInfoOf<T>                                   \
  {                                                       \
    static PTypeInfo Get() { return &TypeInfo##VAR; }     \
  };
VYR_BUILTIN_TYPEINFO(bool, Boolean)
VYR_BUILTIN_TYPEINFO(int8_t, ShortInt)
VYR_BUILTIN_TYPEINFO(uint8_t, Byte)
VYR_BUILTIN_TYPEINFO(int16_t, SmallInt)
VYR_BUILTIN_TYPEINFO(uint16_t, Word)
VYR_BUILTIN_TYPEINFO(int32_t, Integer)
VYR_BUILTIN_TYPEINFO(uint32_t, Cardinal)
VYR_BUILTIN_TYPEINFO(long, Integer)
VYR_BUILTIN_TYPEINFO(unsigned long, Cardinal)
VYR_BUILTIN_TYPEINFO(int64_t, Int64)
VYR_BUILTIN_TYPEINFO(uint64_t, UInt64)
VYR_BUILTIN_TYPEINFO(wchar_t, WideChar)
VYR_BUILTIN_TYPEINFO(char, AnsiChar)
VYR_BUILTIN_TYPEINFO(float, Single)
VYR_BUILTIN_TYPEINFO(double, Double)
VYR_BUILTIN_TYPEINFO(String, UnicodeString)
VYR_BUILTIN_TYPEINFO(AnsiString, AnsiString)
VYR_BUILTIN_TYPEINFO(Variant, Variant)
#undef VYR_BUILTIN_TYPEINFO

template <class T>
inline PTypeInfo TypeInfo()
{
  return TTypeInfoOf<std::remove_cv_t<std::remove_reference_t<T>>>::Get();
}

// Classes: the record is made once per module on first use.
VYR_API TTypeInfo MakeClassTypeInfo(TClass AClass);
template <class T>
struct TTypeInfoOf<T*, std::enable_if_t<std::is_base_of_v<TObject, T>>>
{
  static PTypeInfo Get()
  {
    static const TTypeInfo info = MakeClassTypeInfo(T::StaticClass());
    return &info;
  }
};

// Sets of an enumeration with type information.
template <class E, int N, class W>
struct TTypeInfoOf<TSet<E, N, W>>
{
  static PTypeInfo Get()
  {
    static const TTypeInfo info = {tkSet, L"", otUByte, 0, N - 1, false, nullptr, TypeInfo<E>()};
    return &info;
  }
};

// Enumeration names at compile time: the identifiers of a comma-separated list.
constexpr size_t vyCountIdents(std::wstring_view AText)
{
  size_t count = 1;
  for (wchar_t c : AText)
    if (c == L',')
      ++count;
  return count;
}
template <size_t N>
constexpr std::array<std::wstring_view, N> vySplitIdents(std::wstring_view AText)
{
  std::array<std::wstring_view, N> names{};
  size_t start = 0;
  for (size_t i = 0; i < N; ++i)
  {
    size_t end = AText.find(L',', start);
    if (end == std::wstring_view::npos)
      end = AText.size();
    size_t first = start, last = end;
    while (first < last && (AText[first] == L' ' || AText[first] == L'\n' || AText[first] == L'\t'))
      ++first;
    while (last > first && (AText[last - 1] == L' ' || AText[last - 1] == L'\n' || AText[last - 1] == L'\t'))
      --last;
    names[i] = AText.substr(first, last - first);
    start = end + 1;
  }
  return names;
}

// Type information of an enumeration whose values run from 0 in declaration order; at global
// scope after the enumeration:  VYR_ENUM_TYPEINFO(TAlignment, taLeftJustify, taRightJustify, taCenter)
#define VYR_ENUM_TYPEINFO(E, ...)                                                                  \
  template <>                                                                                      \
  struct TTypeInfoOf<E>                                                                            \
  {                                                                                                \
    static constexpr std::wstring_view Text = L"" #__VA_ARGS__;                                    \
    static constexpr auto Names = vySplitIdents<vyCountIdents(Text)>(Text);                        \
    static constexpr TTypeInfo Info = {tkEnumeration, L"" #E,                                      \
        Names.size() <= 256 ? otUByte : otUWord, 0, int64_t(Names.size()) - 1, false, Names.data()}; \
    static PTypeInfo Get() { return &Info; }                                                       \
  };

// Events: a std::function type named for its property kind; at global scope after the type:
//   VYR_METHOD_TYPEINFO(TNotifyEvent)
#define VYR_METHOD_TYPEINFO(E)                                   \
  template <>                                                    \
  struct TTypeInfoOf<E>                                          \
  {                                                              \
    static constexpr TTypeInfo Info = {tkMethod, L"" #E};        \
    static PTypeInfo Get() { return &Info; }                     \
  };
VYR_METHOD_TYPEINFO(TNotifyEvent)

// The name of an enumeration value (empty outside the range; "True"/"False" for Boolean) and the
// value of a name (ignoring case; -1 when no value has it).
VYR_API String GetEnumName(PTypeInfo ATypeInfo, int64_t AValue);
VYR_API int32_t GetEnumValue(PTypeInfo ATypeInfo, const String& AName);

// ---------------------------------------------------------------------------------------------
// Errors

VYR_EXCEPTION(EPropertyError, Exception)
VYR_EXCEPTION(EPropertyConvertError, Exception)
VYR_EXCEPTION(EPropReadOnly, Exception)
VYR_EXCEPTION(EPropWriteOnly, Exception)

// ---------------------------------------------------------------------------------------------
// Published properties and methods

// A method (event) value: the code of a published method (its entry in the table, see
// MethodAddress) and the object it runs on. Both nil when the event is unassigned; an event set
// in code to something else than a published method reads back with nil code and its object.
struct TMethod
{
  const void* Code = nullptr;
  void* Data = nullptr;
  bool operator==(const TMethod& R) const { return Code == R.Code && Data == R.Data; }
};

// A property value on its way between a table's accessors and the typed routines.
struct VYR_API TPropValue
{
  int64_t Ord = 0;    // ordinal kinds, sets (their bits), 64-bit integers
  double Float = 0;
  String Str;
  AnsiString AnsiStr;
  TObject* Obj = nullptr;
  TMethod Method;
  Variant Var;
  // Handlers of the event (for events): the bound std::function lives here while it is handed on.
  std::shared_ptr<void> Handler;
};

enum TMemberVisibility : uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };
using TMemberVisibilities = TSet<TMemberVisibility, 4>;

struct TPropInfo;
using PPropInfo = const TPropInfo*;
using TPropReader = void (*)(TObject* AInstance, PPropInfo AProp, TPropValue& AValue);
using TPropWriter = void (*)(TObject* AInstance, PPropInfo AProp, const TPropValue& AValue);
// An indexed property's stored method takes the property's index.
using TStoredProc = bool (*)(TObject* AInstance, int32_t AIndex);
// Base of the attributes a table puts on its properties (read through System.Rtti).
class VYR_API TCustomAttribute : public TObject
{
  VYR_CLASS(TCustomAttribute, TObject)
};
using TAttributeFactory = TCustomAttribute* (*)();

// Marks a property with no default: always written when stored.
constexpr int32_t NoDefault = int32_t(0x80000000);
constexpr int32_t NoIndex = int32_t(0x80000000);

// One property of a class's table. Made by the builders below; the getters and setters are
// small thunks made for the member they reach (a field, a method, an indexed method).
struct VYR_API TPropInfo
{
  static constexpr int MaxAttributes = 4;

  PTypeInfo PropType = nullptr;
  const wchar_t* Name = L"";
  TPropReader GetProc = nullptr;
  TPropWriter SetProc = nullptr;
  TStoredProc StoredProc = nullptr; // nil: StoredConst decides
  bool StoredConst = true;
  int32_t Index = NoIndex;
  int64_t DefaultValue = NoDefault;
  TMemberVisibility Visibility = mvPublished;
  bool IsClassProperty = false; // reached without an instance (a static getter)
  TAttributeFactory Attributes[MaxAttributes] = {};
  // The class whose table holds the property (set when the table is made).
  TClass Owner = nullptr;

  String PropName() const { return Name; }
  bool HasAttributes() const { return Attributes[0] != nullptr; }

  // Builders, chained after VYR_PROPERTY(...).
  template <class V, class = std::enable_if_t<std::is_integral_v<V> || std::is_enum_v<V>>>
  TPropInfo Default(V AValue) const
  {
    TPropInfo p = *this;
    p.DefaultValue = static_cast<int64_t>(AValue);
    return p;
  }
  template <class E, int N, class W>
  TPropInfo Default(const TSet<E, N, W>& AValue) const
  {
    TPropInfo p = *this;
    p.DefaultValue = static_cast<int64_t>(AValue.LowBits());
    return p;
  }
  TPropInfo NoStored() const
  {
    TPropInfo p = *this;
    p.StoredConst = false;
    return p;
  }
  // Stored when the method (bool IsFooStored() const, or IsFooStored(Index) for an indexed
  // property) answers true.
  template <auto M>
  TPropInfo Stored() const;
  TPropInfo Type(PTypeInfo AType) const
  {
    TPropInfo p = *this;
    p.PropType = AType;
    return p;
  }
  TPropInfo Visible(TMemberVisibility AVisibility) const
  {
    TPropInfo p = *this;
    p.Visibility = AVisibility;
    return p;
  }
  TPropInfo Public() const { return Visible(mvPublic); }
  TPropInfo Protected() const { return Visible(mvProtected); }
  TPropInfo Private() const { return Visible(mvPrivate); }
  // An attribute instance made by the extended view (System.Rtti) for this property.
  template <class A>
  TPropInfo Attribute() const;
};

// One published method: found by name for an event property (component streaming) and by its
// code to write the name back.
struct VYR_API TMethodInfo
{
  const wchar_t* Name = L"";
  // Signature of the method, to refuse binding it to an event of another kind.
  const char* Signature = nullptr;
  // Calls the method on an object (the arguments as the event passes them).
  const void* Invoke = nullptr;
  TClass Owner = nullptr;
};

// An entry of a class's table: a property or a published method.
struct TPublishedItem
{
  bool IsMethod = false;
  TPropInfo Prop;
  TMethodInfo Method;
  TPublishedItem(const TPropInfo& AProp) : Prop(AProp) {}
  TPublishedItem(const TMethodInfo& AMethod) : IsMethod(true), Method(AMethod) {}
};

// A class's own table (its parents' are reached through the class chain).
struct VYR_API TPublishedTable
{
  const TPublishedItem* Items = nullptr;
  int32_t Count = 0;
};

// The table of exactly this class (nil when it declares none).
VYR_API const TPublishedTable* OwnPublishedTable(TClass AClass);
// Makes the table of a class from its entries (sets each entry's owner).
VYR_API void vyInitPublishedTable(TPublishedItem* AItems, int32_t ACount, TClass AOwner);

// -- Accessor thunks, made by the builders --------------------------------------------------

template <class M>
struct TMemberTraits;
template <class C, class R>
struct TMemberTraits<R C::*>
{
  using Value = std::remove_cv_t<std::remove_reference_t<R>>;
};
template <class S>
struct TSetTraits
{
  static constexpr bool IsSet = false;
};
template <class E, int N, class W>
struct TSetTraits<TSet<E, N, W>>
{
  static constexpr bool IsSet = true;
  using Element = E;
};

// Events: a handler bound to a published method keeps the method's code and object. An event
// may answer a result (a factory event answers what it made).
template <class R, class... A>
struct TPublishedHandler
{
  const TMethodInfo* Code;
  void* Data;
  R operator()(A... Args) const
  {
    return reinterpret_cast<R (*)(void*, A...)>(const_cast<void*>(Code->Invoke))(Data, Args...);
  }
};
template <class F>
struct TEventTraits
{
  static constexpr bool IsEvent = false;
};
template <class R, class... A>
struct TEventTraits<std::function<R(A...)>>
{
  static constexpr bool IsEvent = true;
  using F = std::function<R(A...)>;
  static const char* Signature() { return typeid(R (*)(A...)).name(); }
  static void ToValue(const F& AValue, TPropValue& AOut)
  {
    if (!AValue)
      return;
    if (auto h = AValue.template target<TPublishedHandler<R, A...>>())
      AOut.Method = {h->Code, h->Data};
    else
      AOut.Handler = std::make_shared<F>(AValue);
  }
  static F Bind(const TMethodInfo* ACode, void* AData) { return TPublishedHandler<R, A...>{ACode, AData}; }
};
// Raises EPropertyError when a published method does not fit the event.
[[noreturn]] VYR_API void vyMethodSignatureError(const TMethodInfo* AMethod);

template <class V>
inline void vyToPropValue(const V& AValue, TPropValue& AOut)
{
  using T = std::remove_cv_t<V>;
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    AOut.Ord = static_cast<int64_t>(AValue);
  else if constexpr (std::is_floating_point_v<T>)
    AOut.Float = AValue;
  else if constexpr (std::is_same_v<T, String>)
    AOut.Str = AValue;
  else if constexpr (std::is_same_v<T, AnsiString>)
    AOut.AnsiStr = AValue;
  else if constexpr (std::is_same_v<T, Variant>)
    AOut.Var = AValue;
  else if constexpr (std::is_pointer_v<T>)
    AOut.Obj = const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(AValue);
  else if constexpr (TSetTraits<T>::IsSet)
    AOut.Ord = static_cast<int64_t>(AValue.LowBits());
  else
    TEventTraits<T>::ToValue(AValue, AOut);
}

template <class T>
inline T vyFromPropValue(const TPropValue& AValue)
{
  if constexpr (std::is_same_v<T, bool>)
    return AValue.Ord != 0;
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<T>(AValue.Ord);
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(AValue.Float);
  else if constexpr (std::is_same_v<T, String>)
    return AValue.Str;
  else if constexpr (std::is_same_v<T, AnsiString>)
    return AValue.AnsiStr;
  else if constexpr (std::is_same_v<T, Variant>)
    return AValue.Var;
  else if constexpr (std::is_pointer_v<T>)
    return static_cast<T>(AValue.Obj);
  else if constexpr (TSetTraits<T>::IsSet)
  {
    T result;
    for (int i = 0; i < 64; ++i)
      if ((static_cast<uint64_t>(AValue.Ord) >> i) & 1)
        result.Include(static_cast<typename TSetTraits<T>::Element>(i));
    return result;
  }
  else
  {
    using E = TEventTraits<T>;
    if (AValue.Handler)
      return *static_cast<const T*>(AValue.Handler.get());
    if (!AValue.Method.Code)
      return T();
    auto method = static_cast<const TMethodInfo*>(AValue.Method.Code);
    if (std::strcmp(method->Signature, E::Signature()) != 0)
      vyMethodSignatureError(method);
    return E::Bind(method, AValue.Method.Data);
  }
}

template <class T, auto G>
void vyPropRead(TObject* AInstance, PPropInfo AProp, TPropValue& AValue)
{
  if constexpr (std::is_member_object_pointer_v<decltype(G)>)
    vyToPropValue(static_cast<T*>(AInstance)->*G, AValue);
  else if constexpr (std::is_member_function_pointer_v<decltype(G)>)
  {
    if constexpr (std::is_invocable_v<decltype(G), T*>)
      vyToPropValue((static_cast<T*>(AInstance)->*G)(), AValue);
    else
      vyToPropValue((static_cast<T*>(AInstance)->*G)(AProp->Index), AValue);
  }
  else // a class property: a static getter
    vyToPropValue(G(), AValue);
}

template <class V>
using TPlain = std::remove_cv_t<std::remove_reference_t<V>>;

// A setter's argument: texts and variants are handed on as the value holds them (a setter that
// takes a reference copies only what it keeps), everything else is converted.
template <class T>
inline decltype(auto) vySetterArgument(const TPropValue& AValue)
{
  if constexpr (std::is_same_v<T, String>)
    return (AValue.Str);
  else if constexpr (std::is_same_v<T, AnsiString>)
    return (AValue.AnsiStr);
  else if constexpr (std::is_same_v<T, Variant>)
    return (AValue.Var);
  else
    return vyFromPropValue<T>(AValue);
}

template <class T, class C, class V>
void vyCallSetter(void (C::*S)(V), TObject* AInstance, PPropInfo, const TPropValue& AValue)
{
  (static_cast<T*>(AInstance)->*S)(vySetterArgument<TPlain<V>>(AValue));
}
template <class T, class C, class I, class V>
void vyCallSetter(void (C::*S)(I, V), TObject* AInstance, PPropInfo AProp, const TPropValue& AValue)
{
  (static_cast<T*>(AInstance)->*S)(static_cast<I>(AProp->Index), vySetterArgument<TPlain<V>>(AValue));
}
template <class T, class V>
void vyCallSetter(void (*S)(V), TObject*, PPropInfo, const TPropValue& AValue)
{
  S(vySetterArgument<TPlain<V>>(AValue));
}

template <class T, auto S>
void vyPropWrite(TObject* AInstance, PPropInfo AProp, const TPropValue& AValue)
{
  if constexpr (std::is_member_object_pointer_v<decltype(S)>)
  {
    auto& field = static_cast<T*>(AInstance)->*S;
    field = vySetterArgument<TPlain<decltype(field)>>(AValue);
  }
  else
    vyCallSetter<T>(S, AInstance, AProp, AValue);
}

// The value type a getter gives.
template <class T, auto G>
constexpr auto vyGetterValue()
{
  if constexpr (std::is_member_object_pointer_v<decltype(G)>)
    return std::type_identity<typename TMemberTraits<decltype(G)>::Value>();
  else if constexpr (std::is_member_function_pointer_v<decltype(G)>)
  {
    if constexpr (std::is_invocable_v<decltype(G), T*>)
      return std::type_identity<TPlain<std::invoke_result_t<decltype(G), T*>>>();
    else
      return std::type_identity<TPlain<std::invoke_result_t<decltype(G), T*, int32_t>>>();
  }
  else
    return std::type_identity<TPlain<decltype(G())>>();
}

// A property read by G and written by S (nullptr: read-only), with an index for indexed
// accessors.
template <class T, auto G, auto S>
TPropInfo vyProperty(const wchar_t* AName, int32_t AIndex = NoIndex)
{
  using V = typename decltype(vyGetterValue<T, G>())::type;
  TPropInfo p;
  p.PropType = TypeInfo<V>();
  p.Name = AName;
  p.GetProc = &vyPropRead<T, G>;
  if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>)
    p.SetProc = &vyPropWrite<T, S>;
  p.Index = AIndex;
  p.IsClassProperty = !std::is_member_pointer_v<decltype(G)>;
  return p;
}

template <class T, auto M>
bool vyStoredCall(TObject* AInstance, int32_t AIndex)
{
  if constexpr (std::is_invocable_v<decltype(M), T*, int32_t>)
    return (static_cast<T*>(AInstance)->*M)(AIndex);
  else
    return (static_cast<T*>(AInstance)->*M)();
}
template <class C, class R>
C vyMemberClass(R C::*);

template <auto M>
TPropInfo TPropInfo::Stored() const
{
  using C = decltype(vyMemberClass(M));
  TPropInfo p = *this;
  p.StoredProc = &vyStoredCall<C, M>;
  return p;
}

template <class A>
TCustomAttribute* vyMakeAttribute()
{
  return New<A>();
}
template <class A>
TPropInfo TPropInfo::Attribute() const
{
  TPropInfo p = *this;
  for (auto& a : p.Attributes)
    if (!a)
    {
      a = &vyMakeAttribute<A>;
      break;
    }
  return p;
}

template <class T, class R, class... A>
struct TMethodBinder
{
  template <R (T::*M)(A...)>
  static R Invoke(void* AData, A... Args)
  {
    return (static_cast<T*>(static_cast<TObject*>(AData))->*M)(Args...);
  }
  static const char* Signature() { return typeid(R (*)(A...)).name(); }
};
template <class T, class R, class... A>
TMethodBinder<T, R, A...> vyMethodBinder(R (T::*)(A...));

template <class T, auto M>
TMethodInfo vyPublishedMethod(const wchar_t* AName)
{
  using B = decltype(vyMethodBinder(M));
  TMethodInfo m;
  m.Name = AName;
  m.Signature = B::Signature();
  m.Invoke = reinterpret_cast<const void*>(&B::template Invoke<M>);
  return m;
}

// -- Declaring a table -------------------------------------------------------------------------

// In the class body: the class has a table of its own, defined in its source.
#define VYR_PUBLISHED(T)                                 \
public:                                                  \
  using vyPublishedOwner = T;                            \
  static const TPublishedTable* vyPublished();           \
                                                         \
private:
// In the class's source: the table's items.
#define VYR_PUBLISHED_BEGIN(T)                  \
  const TPublishedTable* T::vyPublished()       \
  {                                             \
    using TSelf = T;                            \
    static TPublishedItem items[] = {
#define VYR_PUBLISHED_END                                                                       \
  };                                                                                            \
  static const TPublishedTable table = (vyInitPublishedTable(items, int32_t(std::size(items)),  \
                                            TSelf::StaticClass()),                              \
      TPublishedTable{items, int32_t(std::size(items))});                                       \
  return &table;                                                                                \
  }

// The table in the class body, for a class template or a class that lives in a source file.
#define VYR_PUBLISHED_INLINE_BEGIN(T)                           \
public:                                                         \
  using vyPublishedOwner = T;                                   \
  static const TPublishedTable* vyPublished()                   \
  {                                                             \
    using TSelf = T;                                            \
    static TPublishedItem items[] = {
#define VYR_PUBLISHED_INLINE_END                                                                \
  };                                                                                            \
  static const TPublishedTable table = (vyInitPublishedTable(items, int32_t(std::size(items)),  \
                                            TSelf::StaticClass()),                              \
      TPublishedTable{items, int32_t(std::size(items))});                                       \
  return &table;                                                                                \
  }                                                                                             \
                                                                                                \
private:

// Foo() / SetFoo(v)
#define VYR_PROPERTY(N) vyProperty<TSelf, &TSelf::N, &TSelf::Set##N>(L"" #N)
// Foo() only
#define VYR_PROPERTY_READONLY(N) vyProperty<TSelf, &TSelf::N, nullptr>(L"" #N)
// Named getter and setter (members of the class; nullptr for no setter)
#define VYR_PROPERTY_RW(N, G, S) vyProperty<TSelf, &TSelf::G, S>(L"" #N)
// Reads and writes a field directly
#define VYR_PROPERTY_FIELD(N, F) vyProperty<TSelf, &TSelf::F, &TSelf::F>(L"" #N)
// A field read, a setter written
#define VYR_PROPERTY_FIELD_SET(N, F) vyProperty<TSelf, &TSelf::F, &TSelf::Set##N>(L"" #N)
// Indexed accessors G(Index) / SetG(Index, v)
#define VYR_PROPERTY_INDEXED(N, G, I) vyProperty<TSelf, &TSelf::G, &TSelf::Set##G>(L"" #N, I)
#define VYR_PROPERTY_INDEXED_RW(N, G, S, I) vyProperty<TSelf, &TSelf::G, S>(L"" #N, I)
// A published method (event handler) Foo(...), with or without a result
#define VYR_METHOD(N) vyPublishedMethod<TSelf, &TSelf::N>(L"" #N)

// -- Lookup and lists ------------------------------------------------------------------------

// A published property of the class or its parents by name, ignoring case (nil when none).
VYR_API PPropInfo GetPropInfo(TClass AClass, const String& APropName);
VYR_API PPropInfo GetPropInfo(const TObject* AInstance, const String& APropName);
// As above, only when the property's kind is one of AKinds.
VYR_API PPropInfo GetPropInfo(TClass AClass, const String& APropName, const TTypeKinds& AKinds);
// Every published property, the parents' first, each class's in declaration order (a property
// declared again in a descendant keeps its parent's place).
VYR_API std::vector<PPropInfo> GetPropInfos(TClass AClass);
// The same into a new block of the library's heap (the caller frees it with FreeMem); the count
// is the result, and the block is nil when there are none. With AKinds, only those kinds.
VYR_API int32_t GetPropList(TClass AClass, PPropInfo*& AList);
VYR_API int32_t GetPropList(TClass AClass, const TTypeKinds& AKinds, PPropInfo*& AList);
// Every property of any visibility of this class's own table, in declaration order.
VYR_API std::vector<PPropInfo> GetDeclaredPropInfos(TClass AClass);

VYR_API bool IsPublishedProp(TClass AClass, const String& APropName);
VYR_API bool IsPublishedProp(const TObject* AInstance, const String& APropName);
// The property's record or, by name, raises EPropertyError "Property %s does not exist".
VYR_API PPropInfo FindPropInfo(const TObject* AInstance, const String& APropName);
VYR_API TTypeKind PropType(const TObject* AInstance, const String& APropName);
VYR_API bool PropIsType(const TObject* AInstance, const String& APropName, TTypeKind AKind);

// Published methods: by name (ignoring case; nil when none) and back.
VYR_API const TMethodInfo* MethodAddress(TClass AClass, const String& AName);
VYR_API String MethodName(TClass AClass, const void* ACode);

// -- Access --------------------------------------------------------------------------------------

// Stored: the table's flag or method; a property without table flag is stored.
VYR_API bool IsStoredProp(TObject* AInstance, PPropInfo APropInfo);
// True when the value is the property's default, so streaming leaves it out: the declared
// default of an ordinal or 64-bit property (never for one declared without), 0 for numbers,
// empty texts and Variants, nil objects and unassigned events.
VYR_API bool IsDefaultPropValue(TObject* AInstance, PPropInfo APropInfo);

// Typed access. Each raises EPropertyError "Invalid property type: %s" when the property's kind
// does not fit, EPropReadOnly / EPropWriteOnly when it cannot be written / read.
VYR_API int64_t GetOrdProp(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetOrdProp(TObject* AInstance, PPropInfo APropInfo, int64_t AValue);
VYR_API String GetEnumProp(TObject* AInstance, PPropInfo APropInfo);
// By value name, or (when no value has that name) by number; EPropertyConvertError otherwise.
VYR_API void SetEnumProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue);
VYR_API String GetSetProp(TObject* AInstance, PPropInfo APropInfo, bool ABrackets = false);
VYR_API void SetSetProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue);
VYR_API int64_t GetInt64Prop(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetInt64Prop(TObject* AInstance, PPropInfo APropInfo, int64_t AValue);
VYR_API double GetFloatProp(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetFloatProp(TObject* AInstance, PPropInfo APropInfo, double AValue);
VYR_API String GetStrProp(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetStrProp(TObject* AInstance, PPropInfo APropInfo, const String& AValue);
VYR_API TObject* GetObjectProp(TObject* AInstance, PPropInfo APropInfo, TClass AMinClass = nullptr);
// Raises EPropertyError "Invalid property value" when the object is not of the property's class.
VYR_API void SetObjectProp(TObject* AInstance, PPropInfo APropInfo, TObject* AValue);
VYR_API TMethod GetMethodProp(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetMethodProp(TObject* AInstance, PPropInfo APropInfo, const TMethod& AValue);
VYR_API Variant GetVariantProp(TObject* AInstance, PPropInfo APropInfo);
VYR_API void SetVariantProp(TObject* AInstance, PPropInfo APropInfo, const Variant& AValue);

// The value as Variant: enumerations and sets as their names and integers of a type with
// registered identifiers as those when APreferStrings is set; unsigned numbers as unsigned
// Variants. Setting takes the same forms back (a text for a number goes through the type's
// identifiers first) and raises EPropertyError "Invalid property value" when it cannot fit.
VYR_API Variant GetPropValue(TObject* AInstance, PPropInfo APropInfo, bool APreferStrings = true);
VYR_API Variant GetPropValue(TObject* AInstance, const String& APropName, bool APreferStrings = true);
VYR_API void SetPropValue(TObject* AInstance, PPropInfo APropInfo, const Variant& AValue);
VYR_API void SetPropValue(TObject* AInstance, const String& APropName, const Variant& AValue);

// Sets as text: "a,b" (or "[a,b]") of the element names, and back.
VYR_API String SetToString(PTypeInfo ATypeInfo, uint64_t AValue, bool ABrackets = false);
VYR_API uint64_t StringToSet(PTypeInfo ATypeInfo, const String& AValue);

// ---------------------------------------------------------------------------------------------
// Identifiers of integer types: a type (TColor, a cursor, a charset) registers its two
// conversions; text access of its properties (GetPropValue with strings, SetPropValue with a
// text, component streaming) goes through them.

using TIdentToInt = bool (*)(const String& AIdent, int32_t& AInt);
using TIntToIdent = bool (*)(int32_t AInt, String& AIdent);

struct TIdentMapEntry
{
  int32_t Value;
  const wchar_t* Name;
};
// Lookups in a map of identifiers (names ignoring case).
VYR_API bool IdentToInt(const String& AIdent, int32_t& AInt, const TIdentMapEntry* AMap, size_t ACount);
VYR_API bool IntToIdent(int32_t AInt, String& AIdent, const TIdentMapEntry* AMap, size_t ACount);
template <size_t N>
bool IdentToInt(const String& AIdent, int32_t& AInt, const TIdentMapEntry (&AMap)[N])
{
  return IdentToInt(AIdent, AInt, AMap, N);
}
template <size_t N>
bool IntToIdent(int32_t AInt, String& AIdent, const TIdentMapEntry (&AMap)[N])
{
  return IntToIdent(AInt, AIdent, AMap, N);
}

// Registers (or replaces) the conversions of an integer type; at most 64 types.
VYR_API void RegisterIntegerConsts(PTypeInfo AIntegerType, TIdentToInt AIdentToInt, TIntToIdent AIntToIdent);
// Removes them again (a module that registered them stops).
VYR_API void UnRegisterIntegerConsts(PTypeInfo AIntegerType);
// The conversions of a type, nil when none is registered.
VYR_API TIdentToInt FindIdentToInt(PTypeInfo AIntegerType);
VYR_API TIntToIdent FindIntToIdent(PTypeInfo AIntegerType);
