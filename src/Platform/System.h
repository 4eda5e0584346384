// The root of the class library: basic types, sets, the object model (TObject and its
// metaclasses), COM-style interfaces with the intrusive interface pointer, and events.
#pragma once
#include "Layer.Platform.h"

#include <windows.h>
#include <unknwn.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Exports: every public class, routine and variable of the library carries VYR_API. The library's
// own sources export them; every module that uses the library imports them. Nothing else leaves
// the DLL (no standard-library instantiation, no system GUID).

#ifdef QUVO_BUILDING_RUNTIME
#define VYR_API __declspec(dllexport)
#else
#define VYR_API __declspec(dllimport)
#endif

// ---------------------------------------------------------------------------------------------
// Basic types

using String = std::wstring;
using Char = wchar_t;
using PChar = wchar_t*;
using AnsiString = std::string;
using RawByteString = std::string;
using UTF8String = std::string;
using AnsiChar = char;
using TBytes = std::vector<uint8_t>;
using TDateTime = double;
using Currency = int64_t; // fixed point, four decimals
using NativeInt = intptr_t;
using NativeUInt = uintptr_t;
using TThreadID = uint32_t;

// A set of the values of an enumeration (values 0 to Size - 1), stored in words of type W (a
// set that a record lays out in 4 bytes names uint32_t).
template <class E, int Size = 64, class W = uint64_t>
class TSet
{
  static constexpr int Bits = static_cast<int>(sizeof(W) * 8);
  static constexpr int Words = (Size + Bits - 1) / Bits;
  W FBits[Words] = {};

  static constexpr int Index(E AValue) { return static_cast<int>(AValue); }
  static constexpr bool InRange(int AIndex) { return AIndex >= 0 && AIndex < Size; }

public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> AValues)
  {
    for (E v : AValues)
      Include(v);
  }

  constexpr bool Contains(E AValue) const
  {
    int i = Index(AValue);
    return InRange(i) && (FBits[i / Bits] >> (i % Bits)) & 1;
  }
  // A value outside 0 to Size - 1 is never a member, so including or excluding it does nothing.
  constexpr TSet& Include(E AValue)
  {
    int i = Index(AValue);
    if (InRange(i))
      FBits[i / Bits] |= W(1) << (i % Bits);
    return *this;
  }
  constexpr TSet& Exclude(E AValue)
  {
    int i = Index(AValue);
    if (InRange(i))
      FBits[i / Bits] &= W(~(W(1) << (i % Bits)));
    return *this;
  }
  constexpr bool IsEmpty() const
  {
    for (int w = 0; w < Words; ++w)
      if (FBits[w])
        return false;
    return true;
  }
  constexpr void Clear()
  {
    for (int w = 0; w < Words; ++w)
      FBits[w] = 0;
  }
  // Union, difference and intersection
  constexpr TSet operator+(const TSet& R) const
  {
    TSet s;
    for (int w = 0; w < Words; ++w)
      s.FBits[w] = FBits[w] | R.FBits[w];
    return s;
  }
  constexpr TSet operator-(const TSet& R) const
  {
    TSet s;
    for (int w = 0; w < Words; ++w)
      s.FBits[w] = FBits[w] & ~R.FBits[w];
    return s;
  }
  constexpr TSet operator*(const TSet& R) const
  {
    TSet s;
    for (int w = 0; w < Words; ++w)
      s.FBits[w] = FBits[w] & R.FBits[w];
    return s;
  }
  constexpr TSet& operator+=(const TSet& R) { return *this = *this + R; }
  constexpr TSet& operator-=(const TSet& R) { return *this = *this - R; }
  constexpr TSet& operator*=(const TSet& R) { return *this = *this * R; }
  constexpr TSet operator+(E R) const { return *this + TSet{R}; }
  constexpr TSet operator-(E R) const { return *this - TSet{R}; }
  constexpr bool operator==(const TSet& R) const
  {
    for (int w = 0; w < Words; ++w)
      if (FBits[w] != R.FBits[w])
        return false;
    return true;
  }
  constexpr bool operator!=(const TSet& R) const { return !(*this == R); }
  // True when every member of this set is in R.
  constexpr bool IsSubsetOf(const TSet& R) const { return (*this - R).IsEmpty(); }
  constexpr uint64_t LowBits() const { return static_cast<uint64_t>(FBits[0]); }
};

// ---------------------------------------------------------------------------------------------
// Interfaces: COM-style abstract structs derived from IUnknown, each with a GUID given by
// VYR_DECLARE_IID at global scope after the declaration.

#define VYR_DECLARE_IID(I, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(I, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

// The GUID of an interface type; generic interfaces specialise TIIDOf.
template <class I>
struct TIIDOf
{
  static const GUID& Value() { return __uuidof(I); }
};
template <class I>
inline const GUID& IIDOf()
{
  return TIIDOf<I>::Value();
}

// IsEqualIID of the system headers is used as it is.

// The one smart pointer of the library: it holds a counted reference to an interface.
template <class I>
class TComPtr
{
  I* FPtr = nullptr;

public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  TComPtr(I* APtr) : FPtr(APtr)
  {
    if (FPtr)
      FPtr->AddRef();
  }
  TComPtr(const TComPtr& R) : TComPtr(R.FPtr) {}
  TComPtr(TComPtr&& R) noexcept : FPtr(R.FPtr) { R.FPtr = nullptr; }
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  TComPtr(const TComPtr<J>& R) : TComPtr(static_cast<I*>(R.Get()))
  {
  }
  ~TComPtr() { Reset(); }

  TComPtr& operator=(const TComPtr& R)
  {
    if (R.FPtr)
      R.FPtr->AddRef();
    I* old = FPtr;
    FPtr = R.FPtr;
    if (old)
      old->Release();
    return *this;
  }
  TComPtr& operator=(TComPtr&& R) noexcept
  {
    if (this != &R)
    {
      I* old = FPtr;
      FPtr = R.FPtr;
      R.FPtr = nullptr;
      if (old)
        old->Release();
    }
    return *this;
  }
  TComPtr& operator=(I* APtr) { return *this = TComPtr(APtr); }
  TComPtr& operator=(std::nullptr_t)
  {
    Reset();
    return *this;
  }

  void Reset()
  {
    I* old = FPtr;
    FPtr = nullptr;
    if (old)
      old->Release();
  }
  // Takes over a reference without adding one.
  void Attach(I* APtr)
  {
    Reset();
    FPtr = APtr;
  }
  // Hands the reference to the caller.
  I* Detach()
  {
    I* p = FPtr;
    FPtr = nullptr;
    return p;
  }
  I* Get() const { return FPtr; }
  I* operator->() const { return FPtr; }
  I& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  bool operator==(const TComPtr& R) const { return FPtr == R.FPtr; }
  bool operator!=(const TComPtr& R) const { return FPtr != R.FPtr; }
  bool operator==(std::nullptr_t) const { return FPtr == nullptr; }
  bool operator!=(std::nullptr_t) const { return FPtr != nullptr; }
  // For out parameters: releases the held reference and gives the slot.
  I** ReleaseAndGetAddressOf()
  {
    Reset();
    return &FPtr;
  }
};

using IInterface = IUnknown;
using IInterfacePtr = TComPtr<IUnknown>;

// ---------------------------------------------------------------------------------------------
// Objects and metaclasses

class TObject;
struct TClassInfo;
using TClass = const TClassInfo*;
struct TPublishedTable;

// Makes an instance for a virtual constructor; AOwner is the component owner or the
// collection, depending on the class, and nil for plain classes.
using TClassFactory = TObject* (*)(TObject* AOwner);

// The metaclass: one constant record per class, made by VYR_IMPLEMENT_CLASS.
struct VYR_API TClassInfo
{
  const wchar_t* Name;
  TClass Parent;
  TClassFactory Factory;
  // For instances of class templates: the C++ type name, which tells the instances apart.
  const char* TemplateTypeName;
  // The class's own table of published properties and methods (System.TypInfo), nil when it
  // declares none.
  const TPublishedTable* (*Published)() = nullptr;

  String ClassName() const { return Name; }
  TClass ClassParent() const { return Parent; }
  bool InheritsFrom(TClass AClass) const;
  // Creates an instance through the class's virtual constructor; raises when it has none.
  TObject* Create(TObject* AOwner = nullptr) const;
};

// Creation and destruction rule of the whole library: objects are made by New<T>, which runs
// AfterConstruction after the whole constructor chain, and freed by Free, which runs
// BeforeDestruction before any destructor. A step that must fail "on destroy" fails there.
template <class T, class... A>
T* New(A&&... Args);

class VYR_API TObject
{
public:
  static const TClassInfo FClassInfo;
  static TClass StaticClass() { return &FClassInfo; }
  static String StaticClassName() { return FClassInfo.Name; }

  TObject() = default;
  virtual ~TObject() = default;

  virtual TClass ClassType() const { return &FClassInfo; }
  String ClassName() const { return ClassType()->Name; }
  TClass ClassParent() const { return ClassType()->Parent; }
  bool InheritsFrom(TClass AClass) const { return ClassType()->InheritsFrom(AClass); }
  template <class T>
  bool Is() const
  {
    return InheritsFrom(T::StaticClass());
  }

  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  // Runs BeforeDestruction, then the destructors. When BeforeDestruction raises, the object
  // stays alive and the error propagates.
  void Free();

  // Answers an interface from the class's interface table, without adding a reference.
  virtual bool GetInterface(const GUID& AIID, void** AObj);
  virtual String ToString() const { return ClassName(); }
  virtual bool Equals(const TObject* AObj) const { return this == AObj; }
  virtual int32_t GetHashCode() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(this) >> 4); }

protected:
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
};

#ifdef QUVO_COUNT_LIVE_OBJECTS
// Builds that count live objects (the test builds) record every object made by New until its
// Free; the report lists what is still alive, by class, "TFoo 2, TBar 1" (empty when nothing).
VYR_API void vyObjectMade(TObject* AObj);
VYR_API void vyObjectFreed(TObject* AObj);
VYR_API String vyLiveObjectReport();
#endif

template <class T, class... A>
T* New(A&&... Args)
{
  // A constructor chain that raises has already undone itself; AfterConstruction raising
  // undoes the whole object.
  std::unique_ptr<T> obj(new T(std::forward<A>(Args)...));
  obj->AfterConstruction();
#ifdef QUVO_COUNT_LIVE_OBJECTS
  vyObjectMade(obj.get());
#endif
  return obj.release();
}

// Frees the object (if any) and clears the variable first, so the variable never points to a
// half-destroyed object.
template <class T>
void FreeAndNil(T*& AObj)
{
  T* obj = AObj;
  AObj = nullptr;
  if (obj)
    obj->Free();
}

// Checked cast of an object to a class (nil stays nil); raises EInvalidCast otherwise.
[[noreturn]] VYR_API void RaiseInvalidCast();
template <class T>
T* AsClass(TObject* AObj)
{
  if (!AObj)
    return nullptr;
  if (!AObj->InheritsFrom(T::StaticClass()))
    RaiseInvalidCast();
  return static_cast<T*>(AObj);
}

// Factories for virtual constructors.
template <class T>
TObject* PlainFactory(TObject*)
{
  return New<T>();
}

// The function that gives a class's own published table (declared in its body by
// VYR_PUBLISHED_BEGIN), or nil when the class declares none.
template <class T>
constexpr auto vyOwnPublished()
{
  using TGet = const TPublishedTable* (*)();
  if constexpr (requires { typename T::vyPublishedOwner; })
  {
    if constexpr (std::is_same_v<typename T::vyPublishedOwner, T>)
      return static_cast<TGet>(&T::vyPublished);
    else
      return static_cast<TGet>(nullptr);
  }
  else
    return static_cast<TGet>(nullptr);
}

// Declares the metaclass of a class (inside the class body).
#define VYR_CLASS(T, P)                              \
public:                                              \
  using inherited = P;                               \
  static const TClassInfo FClassInfo;                \
  static TClass StaticClass() { return &FClassInfo; } \
  static String StaticClassName() { return FClassInfo.Name; } \
  TClass ClassType() const override;                 \
                                                     \
private:

// Defines the metaclass (in the module's source file). The record is constant data in the
// module's type table section, so nothing runs at load. ClassType is defined here, not in the
// class body: as the class's first virtual member defined out of line it makes this source the
// one home of the class's virtual table, which an exported class would otherwise get in every
// source that includes it.
#define VYR_IMPLEMENT_CLASS_F(T, P, F)                                                       \
  __attribute__((unused)) TClass T::ClassType() const { return &FClassInfo; }                \
  const TClassInfo T::FClassInfo = {L## #T, &P::FClassInfo, F, nullptr, vyOwnPublished<T>()};  \
  static const TClassInfo* const VYR_TypeEntry_##T __attribute__((section(".rdata$quvotyp$m"), used)) = \
      &T::FClassInfo;
#define VYR_IMPLEMENT_CLASS(T, P) VYR_IMPLEMENT_CLASS_F(T, P, nullptr)

// Metaclass of a class template instance: made on first use, kept per module.
#define VYR_TEMPLATE_CLASS(T, P, NAME)                                    \
public:                                                                   \
  using inherited = P;                                                    \
  static TClass StaticClass()                                             \
  {                                                                       \
    static const TClassInfo info = {NAME, P::StaticClass(), nullptr, typeid(T).name(), vyOwnPublished<T>()}; \
    return &info;                                                         \
  }                                                                       \
  static String StaticClassName() { return StaticClass()->Name; }         \
  TClass ClassType() const override { return StaticClass(); }             \
                                                                          \
private:

// Interface tables: a class that adds interfaces lists them between these macros; the table
// falls back to the parent class's table. The END macro also gives the class the IUnknown
// methods of its parent for the new interface parts.
#define VYR_INTERFACES_BEGIN \
public:                      \
  bool GetInterface(const GUID& AIID, void** AObj) override \
  {
#define VYR_INTERFACE(I)                           \
  if (IsEqualIID(AIID, IIDOf<I>()))                \
  {                                                \
    *AObj = static_cast<I*>(this);                 \
    return true;                                   \
  }
#define VYR_INTERFACES_END                                                                    \
  return inherited::GetInterface(AIID, AObj);                                                 \
  }                                                                                           \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override                 \
  {                                                                                           \
    return inherited::QueryInterface(AIID, AObj);                                             \
  }                                                                                           \
  ULONG STDMETHODCALLTYPE AddRef() override { return inherited::AddRef(); }                   \
  ULONG STDMETHODCALLTYPE Release() override { return inherited::Release(); }                 \
                                                                                              \
private:

// QueryInterface answered from the object's interface table (adds a reference on success).
VYR_API HRESULT QueryInterfaceFromTable(TObject* AObj, REFIID AIID, void** AResult);

// IUnknown of a class that is not counted: its owner decides its lifetime, and interface
// references neither keep nor free it.
#define VYR_UNCOUNTED_IUNKNOWN                                                                 \
public:                                                                                        \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override                  \
  {                                                                                            \
    return QueryInterfaceFromTable(this, AIID, AObj);                                          \
  }                                                                                            \
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }                              \
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }                             \
                                                                                               \
private:

// Queries an interface of an object or of another interface; the result holds a reference.
// An object is asked through its interface table, an interface through QueryInterface.
VYR_API bool SupportsObject(TObject* AObj, const GUID& AIID, void** AIntf);
VYR_API bool SupportsIntf(IUnknown* AIntf, const GUID& AIID, void** AResult);
template <class O>
bool Supports(O* AObj, const GUID& AIID, void** AResult)
{
  if constexpr (std::is_base_of_v<TObject, O>)
    return SupportsObject(AObj, AIID, AResult);
  else
    return SupportsIntf(AObj, AIID, AResult);
}
// Only asks: an object's count is not touched, so a counted object with no references survives.
template <class O>
bool Supports(O* AObj, const GUID& AIID)
{
  void* p = nullptr;
  if constexpr (std::is_base_of_v<TObject, O>)
    return AObj && AObj->GetInterface(AIID, &p) && p;
  else
  {
    bool result = SupportsIntf(AObj, AIID, &p);
    if (p)
      static_cast<IUnknown*>(p)->Release();
    return result;
  }
}
template <class I, class O>
bool Supports(O* AObj, TComPtr<I>& AIntf)
{
  return Supports(AObj, IIDOf<I>(), reinterpret_cast<void**>(AIntf.ReleaseAndGetAddressOf()));
}
template <class I, class J>
bool Supports(const TComPtr<J>& AObj, TComPtr<I>& AIntf)
{
  return SupportsIntf(AObj.Get(), IIDOf<I>(), reinterpret_cast<void**>(AIntf.ReleaseAndGetAddressOf()));
}

// The module's type table: every metaclass made by VYR_IMPLEMENT_CLASS.
VYR_API int32_t ModuleTypeCount();
VYR_API TClass ModuleType(int32_t AIndex);

// ---------------------------------------------------------------------------------------------
// Events: properties holding std::function, the sender first.

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A comparable event handler: an object and one of its member functions. Used where a handler
// must be found again to be removed.
template <class... A>
class TMethodDelegate
{
  void* FData = nullptr;
  void (*FCode)(void*, A...) = nullptr;
  const void* FKey = nullptr;

  template <class T, void (T::*M)(A...)>
  static void Thunk(void* AData, A... Args)
  {
    (static_cast<T*>(AData)->*M)(Args...);
  }

public:
  TMethodDelegate() = default;
  template <class T, void (T::*M)(A...)>
  static TMethodDelegate Make(T* AObj)
  {
    TMethodDelegate d;
    d.FData = AObj;
    d.FCode = &Thunk<T, M>;
    return d;
  }
  void operator()(A... Args) const
  {
    if (FCode)
      FCode(FData, Args...);
  }
  explicit operator bool() const { return FCode != nullptr; }
  void* Data() const { return FData; }
  bool operator==(const TMethodDelegate& R) const { return FData == R.FData && FCode == R.FCode; }
  bool operator!=(const TMethodDelegate& R) const { return !(*this == R); }
};

// ---------------------------------------------------------------------------------------------
// Process-wide values of the runtime

extern VYR_API HINSTANCE HInstance;          // the library's module handle, recorded at load
extern VYR_API TThreadID MainThreadID;       // the thread that called Initialize
extern VYR_API bool IsLibrary;

inline bool IsMainThread()
{
  return GetCurrentThreadId() == MainThreadID;
}

// ---------------------------------------------------------------------------------------------
// Memory of the library's heap. Blocks handed across the module boundary (strings allocated for
// a caller, complex arrays) come from here and go back with FreeMem.

// Raises EOutOfMemory when the block cannot be had; a size of 0 gives nil.
VYR_API void* GetMem(size_t ASize);
// As GetMem, with the block zero-filled.
VYR_API void* AllocMem(size_t ASize);
// Resizes the block in place or moves it; a size of 0 frees it and clears the variable.
VYR_API void ReallocMem(void*& APointer, size_t ASize);
// Frees a block of GetMem or AllocMem; nil is ignored.
VYR_API void FreeMem(void* APointer);

// The list error "List index out of bounds (%d)" (an EListError; lists and the type table raise it).
[[noreturn]] VYR_API void ListIndexError(int64_t AIndex);

// Copies ACount bytes; source and destination may overlap.
inline void Move(const void* ASource, void* ADest, NativeInt ACount)
{
  if (ACount > 0)
    std::memmove(ADest, ASource, static_cast<size_t>(ACount));
}
