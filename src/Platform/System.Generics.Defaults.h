// Comparers of the class library: IComparer and IEqualityComparer over an item type, with
// default comparers (numbers by value, strings by ordinal comparison of UTF-16 code units,
// objects, pointers and interfaces by address, records byte by byte).
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.Classes.h"
#include <type_traits>

// An order over T behind a COM-style interface, so its lifetime goes through AddRef and Release.
// Compare returns the order itself, not an HRESULT: negative, zero or positive.
template <class T>
struct IComparer : IUnknown
{
  virtual int32_t STDMETHODCALLTYPE Compare(const T& Left, const T& Right) = 0;
};

// An implementation should give one hash to values it calls equal, since hashed lookup in general
// depends on that.
template <class T>
struct IEqualityComparer : IUnknown
{
  virtual bool STDMETHODCALLTYPE Equals(const T& Left, const T& Right) = 0;
  virtual int32_t STDMETHODCALLTYPE GetHashCode(const T& Value) = 0;
};

// One GUID per generic interface, whatever the item type.
template <class T>
struct TIIDOf<IComparer<T>>
{
  static const GUID& Value()
  {
    // Because T is not part of the GUID, QueryInterface cannot tell a comparer of integers from
    // one of strings; the caller has to know the item type.
    static const GUID g = {0x2a8e0e1b, 0x6f0c, 0x4d55, {0x8e, 0x0a, 0x35, 0x1c, 0x73, 0x42, 0x9d, 0x10}};
    return g;
  }
};
template <class T>
struct TIIDOf<IEqualityComparer<T>>
{
  static const GUID& Value()
  {
    // Differs from the IComparer GUID in the last byte alone, which is enough to keep the two
    // interfaces apart.
    static const GUID g = {0x2a8e0e1b, 0x6f0c, 0x4d55, {0x8e, 0x0a, 0x35, 0x1c, 0x73, 0x42, 0x9d, 0x11}};
    return g;
  }
};

// Bob Jenkins' one-at-a-time style mixing of raw bytes, for default hash codes.
inline int32_t DefaultHashBytes(const void* AData, size_t ASize)
{
  const uint8_t* p = static_cast<const uint8_t*>(AData);
  // The size goes into the seed, so runs of zero bytes with different lengths start from different
  // states. With size 0 the data pointer is never read.
  uint32_t h = 0x9E3779B9u ^ static_cast<uint32_t>(ASize);
  for (size_t i = 0; i < ASize; ++i)
  {
    // Unsigned arithmetic wraps by definition. Mixing after each byte makes the result depend on
    // byte order, not just on the bytes present.
    h += p[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  // The top bit may be set, so a hash can be negative; code that derives an index from it must
  // allow for that.
  return static_cast<int32_t>(h);
}

// The default order of T, usable inline by generic code.
template <class T>
inline int32_t DefaultCompare(const T& L, const T& R)
{
  // The first matching branch wins, so the special cases must stay ahead of the bytewise fallback,
  // which would otherwise compare the object's own memory.
  if constexpr (std::is_same_v<T, String>)
  {
    int c = L.compare(R);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
  {
    // Two less-than tests instead of a subtraction, which could overflow, as with INT32_MIN and 1.
    return L < R ? -1 : (R < L ? 1 : 0);
  }
  else if constexpr (std::is_pointer_v<T>)
  {
    // Built-in < on unrelated pointers has no specified result, so the addresses are compared as
    // integers.
    auto a = reinterpret_cast<uintptr_t>(L), b = reinterpret_cast<uintptr_t>(R);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  else if constexpr (requires { L.Get(); })
  {
    // Types with a Get() method are ordered by the address it returns, not by the content behind
    // it.
    auto a = reinterpret_cast<uintptr_t>(L.Get()), b = reinterpret_cast<uintptr_t>(R.Get());
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  else
  {
    static_assert(std::is_trivially_copyable_v<T>, "no default order for this type");
    // memcmp orders by bytes in memory, not by field value: on a little-endian machine a 16-bit
    // field of 256 (00 01) sorts before 1 (01 00).
    int c = std::memcmp(&L, &R, sizeof(T));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
}

template <class T>
inline int32_t DefaultHash(const T& V)
{
  // Strings hash their characters rather than the String object, so equal texts in different
  // buffers get the same hash.
  if constexpr (std::is_same_v<T, String>)
    return DefaultHashBytes(V.data(), V.size() * sizeof(Char));
  else if constexpr (requires { V.Get(); })
  {
    // Hashes the address, in line with DefaultCompare. The local copy is needed because the hash
    // reads from memory.
    auto p = V.Get();
    return DefaultHashBytes(&p, sizeof(p));
  }
  else
  {
    // Raw pointers also land here, and the bytes of the address are hashed, not those of the
    // target.
    static_assert(std::is_trivially_copyable_v<T>, "no default hash for this type");
    return DefaultHashBytes(&V, sizeof(T));
  }
}

// Comparer objects that are not counted (static instances and owned helpers).
template <class T>
class TDefaultComparer final : public IComparer<T>
{
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override
  {
    // No AddRef on success, since these objects keep no count.
    if (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IIDOf<IComparer<T>>()))
    {
      *AObj = static_cast<IComparer<T>*>(this);
      return S_OK;
    }
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  // The constant result stands for no counting: Release never deletes, so a static instance can be
  // held by a counting pointer.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
  int32_t STDMETHODCALLTYPE Compare(const T& L, const T& R) override { return DefaultCompare(L, R); }
};

template <class T>
class TDefaultEqualityComparer final : public IEqualityComparer<T>
{
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override
  {
    if (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IIDOf<IEqualityComparer<T>>()))
    {
      *AObj = static_cast<IEqualityComparer<T>*>(this);
      return S_OK;
    }
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
  // Equality comes from DefaultCompare, so the default order and the default equality agree for
  // every T.
  bool STDMETHODCALLTYPE Equals(const T& L, const T& R) override { return DefaultCompare(L, R) == 0; }
  int32_t STDMETHODCALLTYPE GetHashCode(const T& V) override { return DefaultHash(V); }
};

template <class T>
struct TComparer
{
  static IComparer<T>* Default()
  {
    // A function-local static gives one instance for each T, built on first call with thread-safe
    // initialisation; callers must not delete it.
    static TDefaultComparer<T> instance;
    return &instance;
  }
  // True for the default comparer of T, so generic code can compare inline instead.
  static bool IsDefault(IComparer<T>* AComparer)
  {
    // Tests identity, not behaviour: a delegated comparer with the same order gives false, as does
    // null.
    return AComparer == Default();
  }
};

template <class T>
struct TEqualityComparer
{
  static IEqualityComparer<T>* Default()
  {
    static TDefaultEqualityComparer<T> instance;
    return &instance;
  }
};

// A counted comparer that calls a function. Construct hands out the one reference that keeps it.
template <class T>
class TDelegatedComparer final : public TInterfacedObject, public IComparer<T>
{
public:
  using TComparison = std::function<int32_t(const T& Left, const T& Right)>;
  explicit TDelegatedComparer(TComparison AComparison) : FComparison(std::move(AComparison)) {}
  static TComPtr<IComparer<T>> Construct(TComparison AComparison)
  {
    return TComPtr<IComparer<T>>(New<TDelegatedComparer>(std::move(AComparison)));
  }

  // IComparer brings in its own IUnknown methods, so these three forward to TInterfacedObject and
  // both bases share one reference count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool GetInterface(const GUID& AIID, void** AObj) override
  {
    // Adds the IComparer GUID to whatever the base class answers for.
    if (IsEqualIID(AIID, IIDOf<IComparer<T>>()))
    {
      *AObj = static_cast<IComparer<T>*>(this);
      return true;
    }
    return TInterfacedObject::GetInterface(AIID, AObj);
  }
  // The function's result is passed on as it is, so it may be other than -1, 0 or 1. An empty
  // function throws std::bad_function_call here.
  int32_t STDMETHODCALLTYPE Compare(const T& L, const T& R) override { return FComparison(L, R); }

private:
  TComparison FComparison;
};

// The item arrives by const reference, so a handler that needs it after the call must keep a copy.
template <class T>
using TCollectionNotifyEvent = std::function<void(TObject* Sender, const T& Item, TCollectionNotification Action)>;
