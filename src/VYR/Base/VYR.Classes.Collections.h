// The library's generic collections: enumeration interfaces, the growable list with its owning
// and lock-protected variants, hash tables, sets and maps, the value cache, the class map and
// listener lists.
#pragma once
#include "Layer.Base.Collections.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Generics.Defaults.h"
#include "System.Generics.Collections.h"
#include "System.Variants.h"
#include "VYR.Classes.h"
#include "VYR.Threading.Primitives.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Replacement by the very same object

// For the notifications of one replacement, marks the object that stays in its container: it is
// reported removed and added again but must not be freed. The mark is put back on leave.
class TVYRKeptObjectMark
{
public:
  template <class T>
  TVYRKeptObjectMark(const void*& AField, const T& AOld, const T& ANew) : FField(AField), FSaved(AField)
  {
    const void* kept = nullptr;
    if constexpr (std::is_pointer_v<T>)
      if (AOld == ANew)
        kept = static_cast<const void*>(AOld);
    FField = kept;
  }
  ~TVYRKeptObjectMark() { FField = FSaved; }
  TVYRKeptObjectMark(const TVYRKeptObjectMark&) = delete;
  TVYRKeptObjectMark& operator=(const TVYRKeptObjectMark&) = delete;

private:
  const void*& FField;
  const void* FSaved;
};

// ---------------------------------------------------------------------------------------------
// Enumeration

template <class T>
struct IVYREnumerator : IUnknown
{
  virtual T GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

template <class T>
struct IVYREnumerable : IUnknown
{
  virtual TComPtr<IVYREnumerator<T>> GetEnumerator() = 0;
};

template <class T>
struct TIIDOf<IVYREnumerator<T>>
{
  static const GUID& Value()
  {
    static const GUID g = {0x6b1f0c2e, 0x40d3, 0x4f7a, {0xa1, 0x55, 0x0e, 0x2b, 0x6c, 0x11, 0x90, 0x01}};
    return g;
  }
};
template <class T>
struct TIIDOf<IVYREnumerable<T>>
{
  static const GUID& Value()
  {
    static const GUID g = {0x6b1f0c2e, 0x40d3, 0x4f7a, {0xa1, 0x55, 0x0e, 0x2b, 0x6c, 0x11, 0x90, 0x02}};
    return g;
  }
};

template <class T>
class TVYREnumerable : public TVYRUnknownObject, public IVYREnumerable<T>
{
  VYR_TEMPLATE_CLASS(TVYREnumerable, TVYRUnknownObject, L"TVYREnumerable")
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYREnumerable<T>)
  VYR_INTERFACES_END
public:
  TComPtr<IVYREnumerator<T>> GetEnumerator() override = 0;
  // The enumerated items, in enumeration order.
  virtual std::vector<T> ToArray()
  {
    std::vector<T> result;
    TComPtr<IVYREnumerator<T>> e = GetEnumerator();
    while (e->MoveNext())
      result.push_back(e->GetCurrent());
    return result;
  }
};

// ---------------------------------------------------------------------------------------------
// Array managers: the only code that moves or clears runs of list slots.

template <class T>
class TVYRArrayManager : public TObject
{
public:
  virtual void Move(T* AArray, int32_t AFromIndex, int32_t AToIndex, int32_t ACount) = 0;
  virtual void Move(const T* AFromArray, int32_t AFromIndex, T* AToArray, int32_t AToIndex, int32_t ACount) = 0;
  virtual void Finalize(T* AArray, int32_t AIndex, int32_t ACount) = 0;
};

// Plain values: raw, overlap-safe memory moves; clearing fills with zero bytes.
template <class T>
class TVYRMoveArrayManager final : public TVYRArrayManager<T>
{
public:
  void Move(T* AArray, int32_t AFromIndex, int32_t AToIndex, int32_t ACount) override
  {
    if (ACount > 0)
      std::memmove(static_cast<void*>(AArray + AToIndex), AArray + AFromIndex, sizeof(T) * ACount);
  }
  void Move(const T* AFromArray, int32_t AFromIndex, T* AToArray, int32_t AToIndex, int32_t ACount) override
  {
    if (ACount > 0)
      std::memmove(static_cast<void*>(AToArray + AToIndex), AFromArray + AFromIndex, sizeof(T) * ACount);
  }
  void Finalize(T* AArray, int32_t AIndex, int32_t ACount) override
  {
    if (ACount > 0)
      std::memset(static_cast<void*>(AArray + AIndex), 0, sizeof(T) * ACount);
  }
};

// Values with managed parts (strings, interfaces): element assignments in a direction that never
// overwrites a source before it is moved; clearing releases each element.
template <class T>
class TVYRManagedArrayManager final : public TVYRArrayManager<T>
{
public:
  void Move(T* AArray, int32_t AFromIndex, int32_t AToIndex, int32_t ACount) override
  {
    if (AToIndex > AFromIndex)
      for (int32_t i = ACount - 1; i >= 0; --i)
        AArray[AToIndex + i] = std::move(AArray[AFromIndex + i]);
    else if (AToIndex < AFromIndex)
      for (int32_t i = 0; i < ACount; ++i)
        AArray[AToIndex + i] = std::move(AArray[AFromIndex + i]);
  }
  void Move(const T* AFromArray, int32_t AFromIndex, T* AToArray, int32_t AToIndex, int32_t ACount) override
  {
    for (int32_t i = 0; i < ACount; ++i)
      AToArray[AToIndex + i] = AFromArray[AFromIndex + i];
  }
  void Finalize(T* AArray, int32_t AIndex, int32_t ACount) override
  {
    for (int32_t i = 0; i < ACount; ++i)
      AArray[AIndex + i] = T();
  }
};

template <class T>
TVYRArrayManager<T>* ArrayManagerFor()
{
  if constexpr (std::is_trivially_copyable_v<T>)
  {
    static TVYRMoveArrayManager<T> manager;
    return &manager;
  }
  else
  {
    static TVYRManagedArrayManager<T> manager;
    return &manager;
  }
}

[[noreturn]] VYR_API void VYRListArgumentError();
[[noreturn]] VYR_API void VYRListRangeError(int32_t AIndex, int32_t ACount, int32_t AListCount);

enum TDirection { FromBeginning, FromEnd };

// Runs two notifications; the second runs even when the first raises, and the first error
// then propagates (the second's goes to HandleCurrentException).
template <class A, class B>
void VYRNotifyBoth(A&& AFirst, B&& ASecond)
{
  TLeaveGuard second([&] { ASecond(); });
  AFirst();
}

template <class T>
using TVYRListCompareProc = std::function<int32_t(const T& Left, const T& Right)>;

template <class T>
class TVYRListOf;

template <class T>
class TVYRListEnumerator final : public TVYRInterfacedObject, public IVYREnumerator<T>
{
  VYR_TEMPLATE_CLASS(TVYRListEnumerator, TVYRInterfacedObject, L"TVYRListEnumerator")
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYREnumerator<T>)
  VYR_INTERFACES_END
public:
  explicit TVYRListEnumerator(TVYRListOf<T>* AList) : FList(AList) {}
  T GetCurrent() override { return FList->Items(FIndex); }
  bool MoveNext() override { return ++FIndex < FList->Count(); }

private:
  TVYRListOf<T>* FList;
  int32_t FIndex = -1;
};

// ---------------------------------------------------------------------------------------------
// The growable list

template <class T>
class TVYRListOf : public TVYREnumerable<T>
{
  static_assert(!std::is_same_v<T, bool>, "use a list of bytes for flags");
  VYR_TEMPLATE_CLASS(TVYRListOf, TVYREnumerable<T>, L"TVYRListOf")
public:
  // Sorts with a function.
  class TCompareProcWrapper final : public IComparer<T>
  {
  public:
    explicit TCompareProcWrapper(const TVYRListCompareProc<T>& AProc) : FProc(AProc) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** AObj) override
    {
      *AObj = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }
    int32_t STDMETHODCALLTYPE Compare(const T& L, const T& R) override { return FProc(L, R); }

  private:
    const TVYRListCompareProc<T>& FProc;
  };

  TVYRListOf() : TVYRListOf(nullptr) {}
  explicit TVYRListOf(IComparer<T>* AComparer)
      : FComparer(AComparer ? AComparer : TComparer<T>::Default()), FArrayManager(ArrayManagerFor<T>())
  {
  }
  // Removed items are notified here, while the whole object is alive: an owning descendant's
  // error in freeing one surfaces from Free.
  void BeforeDestruction() override
  {
    TVYREnumerable<T>::BeforeDestruction();
    Clear();
  }
  ~TVYRListOf() override
  {
    if (FCount > 0)
      try
      {
        Clear();
      }
      catch (...)
      {
        // Not freed through Free: nothing may leave a destructor.
        HandleCurrentException(nullptr);
      }
  }

  // -- properties
  int32_t Count() const { return FCount; }
  void SetCount(int32_t ANewCount)
  {
    if (ANewCount < 0)
      VYRListArgumentError();
    if (ANewCount > Capacity())
      SetStorage(ANewCount);
    if (ANewCount < FCount)
      DeleteRange(ANewCount, FCount - ANewCount);
    else
      FCount = ANewCount;
  }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  int32_t GetCapacity() const { return Capacity(); }
  void SetCapacity(int32_t ANewCapacity)
  {
    if (ANewCapacity < FCount)
      SetCount(ANewCapacity);
    SetStorage(ANewCapacity);
  }
  const T& Items(int32_t AIndex) const
  {
    if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FCount))
      VYRListArgumentError();
    return FItems[AIndex];
  }
  const T& GetItem(int32_t AIndex) const { return Items(AIndex); }
  void SetItem(int32_t AIndex, const T& AValue)
  {
    if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FCount))
      VYRListArgumentError();
    if (!FNotifications)
    {
      FItems[AIndex] = AValue;
      return;
    }
    T old = FItems[AIndex];
    T value = AValue; // AValue may live in this list's storage, which a handler may change
    FItems[AIndex] = value;
    // The very same object stays in the list: it is reported as replaced, but not freed.
    TVYRKeptObjectMark keep(FKeptItem, old, value);
    VYRNotifyBoth([&] { Notify(old, cnRemoved); }, [&] { Notify(value, cnAdded); });
  }
  const T& Last() const { return Items(FCount - 1); }
  const T& GetLast() const { return Last(); }
  void SetLast(const T& AValue) { SetItem(FCount - 1, AValue); }
  bool IsValid(int32_t AIndex) const { return AIndex >= 0 && AIndex < FCount; }
  const TCollectionNotifyEvent<T>& OnNotify() const { return FOnNotify; }
  void SetOnNotify(TCollectionNotifyEvent<T> AValue)
  {
    FOnNotify = std::move(AValue);
    UpdateNotifications();
  }
  IComparer<T>* Comparer() const { return FComparer.Get(); }

  // C++ iteration over the items.
  const T* begin() const { return FItems.data(); }
  const T* end() const { return FItems.data() + FCount; }

  // -- adding
  int32_t Add(const T& AValue)
  {
    if (FCount == Capacity())
    {
      T copy = AValue; // AValue may live in this list's storage
      Grow(FCount + 1);
      FItems[FCount] = std::move(copy);
    }
    else
      FItems[FCount] = AValue;
    int32_t index = FCount++;
    if (FNotifications)
      Notify(FItems[index], cnAdded);
    return index;
  }
  int32_t AddIfAbsent(const T& AValue)
  {
    int32_t i = IndexOf(AValue);
    return i >= 0 ? i : Add(AValue);
  }
  void AddRange(const TVYRListOf& ASource)
  {
    std::vector<T> copy(ASource.begin(), ASource.end()); // the source may be this list
    InsertRun(FCount, copy.data(), static_cast<int32_t>(copy.size()));
  }
  void Assign(const TVYRListOf& ASource)
  {
    if (&ASource == this)
      return;
    Clear();
    AddRange(ASource);
  }
  void Merge(const TVYRListOf& ASource)
  {
    EnsureCapacity(ASource.Count());
    for (int32_t i = 0; i < ASource.Count(); ++i)
      AddIfAbsent(ASource.FItems[i]);
  }
  void Insert(int32_t AIndex, const T& AValue)
  {
    if (AIndex < 0 || AIndex > FCount)
      VYRListArgumentError();
    T copy = AValue;
    InsertRun(AIndex, &copy, 1);
  }
  void Insert(int32_t AIndex, const std::vector<T>& AValues) { Insert(AIndex, AValues, static_cast<int32_t>(AValues.size())); }
  void Insert(int32_t AIndex, const std::vector<T>& AValues, int32_t AValueCount)
  {
    if (AIndex < 0 || AIndex > FCount || AValueCount < 0 || AValueCount > static_cast<int32_t>(AValues.size()))
      VYRListArgumentError();
    InsertRun(AIndex, AValues.data(), AValueCount);
  }
  void Move(int32_t ACurIndex, int32_t ANewIndex)
  {
    if (!IsValid(ACurIndex) || !IsValid(ANewIndex))
      VYRListArgumentError();
    if (ACurIndex == ANewIndex)
      return;
    T item = std::move(FItems[ACurIndex]);
    if (ANewIndex > ACurIndex)
      FArrayManager->Move(FItems.data(), ACurIndex + 1, ACurIndex, ANewIndex - ACurIndex);
    else
      FArrayManager->Move(FItems.data(), ANewIndex, ANewIndex + 1, ACurIndex - ANewIndex);
    FArrayManager->Finalize(FItems.data(), ANewIndex, 1);
    FItems[ANewIndex] = std::move(item);
  }
  void EnsureCapacity(int32_t AItemCount)
  {
    int64_t needed = int64_t(FCount) + AItemCount;
    if (needed > INT32_MAX)
      OutOfMemoryError();
    if (needed > Capacity())
      SetStorage(static_cast<int32_t>(needed));
  }

  // -- removing
  void Delete(int32_t AIndex) { DeleteRange(AIndex, 1); }
  void DeleteRange(int32_t AIndex, int32_t AItemCount) { DeleteRun(AIndex, AItemCount, cnRemoved); }
  int32_t Remove(const T& AValue)
  {
    int32_t i = IndexOf(AValue);
    if (i >= 0)
      Delete(i);
    return i;
  }
  T ExtractAt(int32_t AIndex)
  {
    if (!IsValid(AIndex))
      return T();
    T item = FItems[AIndex];
    DeleteRun(AIndex, 1, cnExtracted);
    return item;
  }
  T Extract(const T& AValue) { return ExtractAt(IndexOf(AValue)); }
  // Removes every item with cnRemoved and releases the storage before the first notification.
  void Clear()
  {
    std::vector<T> removed;
    removed.swap(FItems);
    int32_t count = FCount;
    FCount = 0;
    if (!FNotifications)
      return;
    removed.resize(static_cast<size_t>(count));
    NotifyEach(removed, cnRemoved);
  }
  // Removes every item equal to the default value, keeping the order of the others.
  void Pack()
  {
    const T empty = T();
    int32_t kept = 0;
    for (int32_t i = 0; i < FCount; ++i)
      if (CompareItems(FItems[i], empty) != 0)
      {
        if (kept != i)
          FItems[kept] = std::move(FItems[i]);
        ++kept;
      }
    FArrayManager->Finalize(FItems.data(), kept, FCount - kept);
    FCount = kept;
  }

  // -- searching
  virtual int32_t IndexOf(const T& AValue, TDirection ADirection = FromBeginning)
  {
    if (ADirection == FromBeginning)
    {
      for (int32_t i = 0; i < FCount; ++i)
        if (CompareItems(FItems[i], AValue) == 0)
          return i;
    }
    else
    {
      for (int32_t i = FCount - 1; i >= 0; --i)
        if (CompareItems(FItems[i], AValue) == 0)
          return i;
    }
    return -1;
  }
  bool Contains(const T& AValue) { return IndexOf(AValue) >= 0; }
  // In a list sorted by its comparer: the leftmost equal item, or where AValue would go.
  bool BinarySearch(const T& AValue, int32_t& AIndex) const
  {
    if (TComparer<T>::IsDefault(FComparer.Get()))
    {
      if constexpr (HasTotalOrder)
      {
        // The first item not before AValue is the leftmost equal one or AValue's place.
        const T* found = std::lower_bound(begin(), end(), AValue, [](const T& L, const T& R) { return DefaultCompare(L, R) < 0; });
        AIndex = static_cast<int32_t>(found - begin());
        return found != end() && DefaultCompare(*found, AValue) == 0;
      }
      return BinarySearchWith(AValue, AIndex, [](const T& L, const T& R) { return DefaultCompare(L, R); });
    }
    IComparer<T>* c = FComparer.Get();
    return BinarySearchWith(AValue, AIndex, [c](const T& L, const T& R) { return c->Compare(L, R); });
  }

  // -- sorting (unstable; no notifications)
  void Sort() { Sort(FComparer.Get()); }
  void Sort(IComparer<T>* AComparer)
  {
    if (FCount < 2)
      return;
    if (!AComparer)
      AComparer = FComparer.Get(); // nil sorts by the list's own order
    if (TComparer<T>::IsDefault(AComparer))
    {
      if constexpr (HasTotalOrder)
        std::sort(FItems.data(), FItems.data() + FCount, [](const T& L, const T& R) { return DefaultCompare(L, R) < 0; });
      else
        QuickSort(0, FCount - 1, [](const T& L, const T& R) { return DefaultCompare(L, R); });
    }
    else
      QuickSort(0, FCount - 1, [AComparer](const T& L, const T& R) { return AComparer->Compare(L, R); });
  }
  void Sort(const TVYRListCompareProc<T>& ACompareProc)
  {
    TCompareProcWrapper wrapper(ACompareProc);
    Sort(&wrapper);
  }

  std::vector<T> ToArray() override { return std::vector<T>(begin(), end()); }
  TComPtr<IVYREnumerator<T>> GetEnumerator() override
  {
    return TComPtr<IVYREnumerator<T>>(New<TVYRListEnumerator<T>>(this));
  }

protected:
  virtual void Notify(const T& AItem, TCollectionNotification AAction)
  {
    if (FOnNotify)
      FOnNotify(this, AItem, AAction);
  }
  // Notifications are sent only while someone listens.
  virtual void UpdateNotifications() { FNotifications = static_cast<bool>(FOnNotify); }
  void SetNotifications(bool AValue) { FNotifications = AValue; }
  // True for an item that was replaced by itself and so stays in the list.
  bool IsKeptItem(const T& AItem) const
  {
    if constexpr (std::is_pointer_v<T>)
      return FKeptItem && static_cast<const void*>(AItem) == FKeptItem;
    else
      return false;
  }

private:
  // Items whose default order is a strict total order (no NaN, no two distinct but equal items):
  // the standard sort and search need no guard against an inconsistent comparison, and equal
  // items cannot be told apart, so the order among them does not matter.
  static constexpr bool HasTotalOrder = std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>;

  int32_t CompareItems(const T& L, const T& R) const
  {
    if (TComparer<T>::IsDefault(FComparer.Get()))
      return DefaultCompare(L, R);
    return FComparer->Compare(L, R);
  }

  void SetStorage(int32_t ACapacity)
  {
    FItems.resize(static_cast<size_t>(ACapacity));
  }

  void Grow(int32_t ANeeded)
  {
    if (ANeeded < 0)
      OutOfMemoryError();
    int32_t cap = Capacity();
    if (ANeeded <= cap)
      return;
    if (cap == 0)
      cap = ANeeded;
    while (cap < ANeeded)
    {
      if (cap & (1 << 30))
        OutOfMemoryError();
      cap *= 2;
    }
    SetStorage(cap);
  }

  void InsertRun(int32_t AIndex, const T* AValues, int32_t ACount)
  {
    if (ACount == 0)
      return;
    int64_t needed = int64_t(FCount) + ACount;
    if (needed > INT32_MAX)
      OutOfMemoryError();
    Grow(static_cast<int32_t>(needed));
    T* items = FItems.data();
    if (AIndex < FCount)
    {
      FArrayManager->Move(items, AIndex, AIndex + ACount, FCount - AIndex);
      FArrayManager->Finalize(items, AIndex, ACount);
    }
    FArrayManager->Move(AValues, 0, items, AIndex, ACount);
    FCount += ACount;
    if (FNotifications)
      for (int32_t i = 0; i < ACount; ++i)
        Notify(FItems[AIndex + i], cnAdded);
  }

  void DeleteRun(int32_t AIndex, int32_t AItemCount, TCollectionNotification AAction)
  {
    if (AIndex < 0 || AItemCount < 0 || int64_t(AIndex) + AItemCount > FCount)
      VYRListRangeError(AIndex, AItemCount, FCount);
    if (AItemCount == 0)
      return;
    std::vector<T> removed;
    if (FNotifications)
      removed.assign(FItems.begin() + AIndex, FItems.begin() + AIndex + AItemCount);
    T* items = FItems.data();
    int32_t tail = FCount - AIndex - AItemCount;
    if (tail > 0)
    {
      FArrayManager->Move(items, AIndex + AItemCount, AIndex, tail);
      FArrayManager->Finalize(items, FCount - AItemCount, AItemCount);
    }
    else
      FArrayManager->Finalize(items, AIndex, AItemCount);
    FCount -= AItemCount;
    NotifyEach(removed, AAction);
  }

  // Every item is notified even when a handler, or the freeing of an owned object, raises; the
  // first error propagates afterwards.
  void NotifyEach(const std::vector<T>& AItems, TCollectionNotification AAction)
  {
    std::exception_ptr error;
    for (const T& item : AItems)
      try
      {
        Notify(item, AAction);
      }
      catch (...)
      {
        if (!error)
          error = std::current_exception();
      }
    if (error)
      std::rethrow_exception(error);
  }

  template <class C>
  bool BinarySearchWith(const T& AValue, int32_t& AIndex, C ACompare) const
  {
    int32_t lo = 0, hi = FCount - 1;
    const T* items = FItems.data();
    while (hi >= lo)
    {
      int32_t mid = lo + (hi - lo) / 2;
      int32_t c = ACompare(items[mid], AValue);
      if (c < 0)
        lo = mid + 1;
      else if (c > 0)
        hi = mid - 1;
      else
      {
        while (mid > 0 && ACompare(items[mid - 1], AValue) == 0)
          --mid;
        AIndex = mid;
        return true;
      }
    }
    AIndex = lo;
    return false;
  }

  template <class C>
  void QuickSort(int32_t L, int32_t R, C ACompare)
  {
    T* items = FItems.data();
    while (L < R)
    {
      if (R - L == 1)
      {
        if (ACompare(items[L], items[R]) > 0)
          std::swap(items[L], items[R]);
        return;
      }
      T pivot = items[L + (R - L) / 2];
      int32_t I = L, J = R;
      do
      {
        // The scans stop at the range's ends: a comparison that is no consistent order (one
        // that always answers -1, say) would otherwise lead them out of the list.
        while (I < R && ACompare(items[I], pivot) < 0)
          ++I;
        while (J > L && ACompare(items[J], pivot) > 0)
          --J;
        if (I <= J)
        {
          if (I != J)
            std::swap(items[I], items[J]);
          ++I;
          --J;
        }
      } while (I <= J);
      if (J - L > R - I)
      {
        if (I < R)
          QuickSort(I, R, ACompare);
        R = J;
      }
      else
      {
        if (L < J)
          QuickSort(L, J, ACompare);
        L = I;
      }
    }
  }

  TComPtr<IComparer<T>> FComparer;
  int32_t FCount = 0;
  std::vector<T> FItems;
  TVYRArrayManager<T>* FArrayManager;
  TCollectionNotifyEvent<T> FOnNotify;
  bool FNotifications = false;
  const void* FKeptItem = nullptr; // during a replacement by the very same object
};

// A list of objects that frees removed objects while it owns them.
template <class T>
class TVYRObjectListOf : public TVYRListOf<T*>
{
  VYR_TEMPLATE_CLASS(TVYRObjectListOf, TVYRListOf<T*>, L"TVYRObjectListOf")
public:
  explicit TVYRObjectListOf(bool AOwnObjects = true) : TVYRObjectListOf(nullptr, AOwnObjects) {}
  TVYRObjectListOf(IComparer<T*>* AComparer, bool AOwnObjects) : TVYRListOf<T*>(AComparer), FOwnObjects(AOwnObjects)
  {
    UpdateNotifications();
  }
  // The owned objects go in BeforeDestruction, through the list's Clear; this covers a list
  // deleted without Free.
  ~TVYRObjectListOf() override
  {
    if (this->Count() > 0)
      try
      {
        this->Clear();
      }
      catch (...)
      {
        // Not freed through Free: nothing may leave a destructor.
        HandleCurrentException(nullptr);
      }
  }

  bool OwnObjects() const { return FOwnObjects; }
  void SetOwnObjects(bool AValue)
  {
    FOwnObjects = AValue;
    UpdateNotifications();
  }

protected:
  // An object whose Free raises stays alive, but out of the list.
  void Notify(T* const& AItem, TCollectionNotification AAction) override
  {
    if (AAction == cnRemoved && FOwnObjects && AItem && !this->IsKeptItem(AItem))
      VYRNotifyBoth([&] { TVYRListOf<T*>::Notify(AItem, AAction); }, [&] { AItem->Free(); });
    else
      TVYRListOf<T*>::Notify(AItem, AAction);
  }
  void UpdateNotifications() override { this->SetNotifications(static_cast<bool>(this->OnNotify()) || FOwnObjects); }

private:
  bool FOwnObjects;
};

// A lock-protected list.
template <class T>
class TVYRThreadListOf : public TObject
{
  VYR_TEMPLATE_CLASS(TVYRThreadListOf, TObject, L"TVYRThreadListOf")
public:
  using TEnumProc = std::function<void(const T& AItem)>;

  // One exclusive lock for readers and writers.
  TVYRThreadListOf() : TVYRThreadListOf(static_cast<IReadWriteSync*>(New<TSimpleRWSync>())) {}
  explicit TVYRThreadListOf(IReadWriteSync* ALock) : FList(New<TVYRListOf<T>>()), FLock(ALock) {}
  // Many readers or one writer (the argument is not used).
  explicit TVYRThreadListOf(int32_t) : TVYRThreadListOf(static_cast<IReadWriteSync*>(New<TMultiReadExclusiveWriteSynchronizer>())) {}
  ~TVYRThreadListOf() override { FreeAndNil(FList); }

  void Add(const T& AValue)
  {
    TWriteScope w(FLock.Get());
    FList->Add(AValue);
  }
  void Remove(const T& AValue)
  {
    TWriteScope w(FLock.Get());
    FList->Remove(AValue);
  }
  void Clear()
  {
    TWriteScope w(FLock.Get());
    FList->Clear();
  }
  bool Contains(const T& AValue)
  {
    TReadScope r(FLock.Get());
    return FList->Contains(AValue);
  }
  bool Read(int32_t AIndex, T& AValue)
  {
    TReadScope r(FLock.Get());
    if (!FList->IsValid(AIndex))
    {
      AValue = T();
      return false;
    }
    AValue = FList->Items(AIndex);
    return true;
  }
  // Calls AProc for each item; AProc must not change the list.
  void Enum(const TEnumProc& AProc)
  {
    TReadScope r(FLock.Get());
    int32_t n = FList->Count();
    for (int32_t i = 0; i < n; ++i)
      AProc(FList->Items(i));
  }
  int32_t Count() const { return FList->Count(); }

  TVYRListOf<T>* LockList() { return BeginWrite(); }
  // AUnchanged tells a caller that holds a read lock whether what it read is still valid: false
  // when another writer got the lock first (the upgrade was lost), so it must read again.
  TVYRListOf<T>* LockList(bool& AUnchanged) { return BeginWrite(AUnchanged); }
  void UnlockList() { EndWrite(); }
  TVYRListOf<T>* BeginRead()
  {
    FLock->BeginRead();
    return FList;
  }
  void EndRead() { FLock->EndRead(); }
  TVYRListOf<T>* BeginWrite()
  {
    FLock->BeginWrite();
    return FList;
  }
  TVYRListOf<T>* BeginWrite(bool& AUnchanged)
  {
    AUnchanged = FLock->BeginWrite();
    return FList;
  }
  void EndWrite() { FLock->EndWrite(); }

private:
  struct TReadScope
  {
    IReadWriteSync* L;
    explicit TReadScope(IReadWriteSync* A) : L(A) { L->BeginRead(); }
    ~TReadScope() { L->EndRead(); }
  };
  struct TWriteScope
  {
    IReadWriteSync* L;
    explicit TWriteScope(IReadWriteSync* A) : L(A) { L->BeginWrite(); }
    ~TWriteScope() { L->EndWrite(); }
  };

  TVYRListOf<T>* FList;
  TComPtr<IReadWriteSync> FLock;
};

// ---------------------------------------------------------------------------------------------
// Named lists

using TVYRListOfInteger = TVYRListOf<int32_t>;
using TVYRListOfString = TVYRListOf<String>;
using TVYRListOfDateTime = TVYRListOf<TDateTime>;
using TVYRInterfaceList = TVYRListOf<TComPtr<IUnknown>>;

// Variants have no byte-wise order: equal variants compare 0; unassigned sorts before null and
// both before values; strings compare by ordinal, other scalars by value, and values that do
// not compare that way by their type code.
template <>
VYR_API int32_t DefaultCompare<Variant>(const Variant& L, const Variant& R);
using TVYRVariantList = TVYRListOf<Variant>;

class VYR_API TVYRFloatList : public TVYRListOf<float>
{
  VYR_TEMPLATE_CLASS(TVYRFloatList, TVYRListOf<float>, L"TVYRFloatList")
public:
  using TVYRListOf<float>::IndexOf;
  using TVYRListOf<float>::Contains;
  // The first item that differs from AValue by less than AEpsilon.
  int32_t IndexOf(float AValue, float AEpsilon)
  {
    for (int32_t i = 0; i < Count(); ++i)
      if (std::fabs(static_cast<float>(Items(i) - AValue)) < AEpsilon)
        return i;
    return -1;
  }
  bool Contains(float AValue, float AEpsilon) { return IndexOf(AValue, AEpsilon) >= 0; }
};

// ---------------------------------------------------------------------------------------------
// Hash tables, sets and maps: open addressing with linear probing over a power-of-two number of
// slots, at most three quarters full. Every slot keeps its entry's hash code (-1 when empty), so
// lookups compare keys only when the codes match and tables grow without hashing again.
// Deletion moves entries back instead of leaving tombstones.

template <class K, class V>
using TVYRPairEnum = std::function<void(const K& Key, const V& Value)>;
template <class K, class V>
using TVYRPairEnumMethod = TMethodDelegate<const K&, const V&>;

[[noreturn]] VYR_API void VYRDuplicatesError();
[[noreturn]] VYR_API void VYRItemNotFoundError();

// True for a class type, the only kind of item a collection can own.
template <class T>
constexpr bool VYRIsObjectType = std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<T>>>;

// Raises "Invalid class typecast" unless T is a class type.
template <class T>
void EnsureTypeIsObject()
{
  if constexpr (!VYRIsObjectType<T>)
    RaiseInvalidCast();
}

// Frees an owned item (class types only).
template <class T>
void VYRFreeOwned(const T& AItem)
{
  if constexpr (VYRIsObjectType<T>)
  {
    if (AItem)
      AItem->Free();
  }
}

// True when the class library has a default equality for T.
template <class T>
constexpr bool VYRHasDefaultEquality = std::is_same_v<T, String> || std::is_trivially_copyable_v<T> ||
                                       requires(const T& v) { v.Get(); };

// The stored form of a hash code: never negative, so -1 marks an empty slot.
inline int32_t VYRStoredHashCode(int32_t AHash)
{
  return static_cast<int32_t>(((static_cast<uint32_t>(AHash) & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu);
}

// The number of slots for a requested capacity: 0, or the smallest power of two of at least 4
// that holds it. A table never becomes completely full, or a search for an absent key would
// never meet an empty slot.
VYR_API int32_t VYRHashTableCapacity(int32_t ACapacity, int32_t ACount);
// The number of slots after growing from ACapacity.
VYR_API int32_t VYRHashTableGrownCapacity(int32_t ACapacity);

// Slot operations shared by the dictionary and the set (TItem has a HashCode field).
template <class TItem>
struct VYRHashSlots
{
  static constexpr int32_t Empty = -1;

  // Stores every occupied slot again at the first empty slot of its probe sequence.
  static void Rehash(std::vector<TItem>& AItems, int32_t ANewCapacity)
  {
    if (ANewCapacity < 0)
      OutOfMemoryError();
    std::vector<TItem> items(static_cast<size_t>(ANewCapacity));
    int32_t mask = ANewCapacity - 1;
    for (TItem& item : AItems)
      if (item.HashCode != Empty)
      {
        int32_t i = item.HashCode & mask;
        while (items[i].HashCode != Empty)
          i = (i + 1) & mask;
        items[i] = std::move(item);
      }
    AItems.swap(items);
  }

  // Empties slot AIndex (Knuth's algorithm R, run forward): every later entry of the cluster
  // whose home slot does not lie cyclically in (gap, its slot] moves into the gap. Returns the
  // final gap, whose contents the caller clears.
  static int32_t Delete(std::vector<TItem>& AItems, int32_t AIndex)
  {
    int32_t mask = static_cast<int32_t>(AItems.size()) - 1;
    AItems[AIndex].HashCode = Empty;
    int32_t gap = AIndex;
    int32_t j = AIndex;
    for (;;)
    {
      j = (j + 1) & mask;
      if (AItems[j].HashCode == Empty)
        break;
      int32_t home = AItems[j].HashCode & mask;
      bool stays = gap < j ? (gap < home && home <= j) : (home > gap || home <= j);
      if (!stays)
      {
        AItems[gap] = std::move(AItems[j]);
        AItems[j].HashCode = Empty;
        gap = j;
      }
    }
    return gap;
  }
};

template <class K, class V>
class TVYRDictionary : public TVYREnumerable<TPair<K, V>>
{
  using TBase = TVYREnumerable<TPair<K, V>>;
  VYR_TEMPLATE_CLASS(TVYRDictionary, TBase, L"TVYRDictionary")
public:
  using TPairType = TPair<K, V>;

  struct TItem
  {
    int32_t HashCode = -1;
    K Key{};
    V Value{};
  };

  // Walks the occupied slots in slot order.
  class TCustomEnumerator : public TVYRInterfacedObject
  {
    VYR_TEMPLATE_CLASS(TCustomEnumerator, TVYRInterfacedObject, L"TVYRDictionary.TCustomEnumerator")
  public:
    explicit TCustomEnumerator(TVYRDictionary* ADictionary) : FDictionary(ADictionary) {}

  protected:
    bool Advance()
    {
      const auto& items = FDictionary->FItems;
      while (++FIndex < static_cast<int32_t>(items.size()))
        if (items[FIndex].HashCode != -1)
          return true;
      FIndex = static_cast<int32_t>(items.size());
      return false;
    }
    const TItem& Current() const { return FDictionary->FItems[FIndex]; }

    TVYRDictionary* FDictionary;
    int32_t FIndex = -1;
  };

  using IPairEnumerator = IVYREnumerator<TPairType>;

  class TPairEnumerator final : public TCustomEnumerator, public IPairEnumerator
  {
    VYR_TEMPLATE_CLASS(TPairEnumerator, TCustomEnumerator, L"TVYRDictionary.TPairEnumerator")
    VYR_INTERFACES_BEGIN
    VYR_INTERFACE(IPairEnumerator)
    VYR_INTERFACES_END
  public:
    explicit TPairEnumerator(TVYRDictionary* ADictionary) : TCustomEnumerator(ADictionary) {}
    TPairType GetCurrent() override { return TPairType(this->Current().Key, this->Current().Value); }
    bool MoveNext() override { return this->Advance(); }
  };

  // Enumerators of the keys and of the values are their own one-pass sequences.
  template <class X, X TItem::*Field>
  class TFieldEnumerator final : public TCustomEnumerator, public IVYREnumerator<X>, public IVYREnumerable<X>
  {
    VYR_TEMPLATE_CLASS(TFieldEnumerator, TCustomEnumerator, L"TVYRDictionary.TFieldEnumerator")
    VYR_INTERFACES_BEGIN
    VYR_INTERFACE(IVYREnumerator<X>)
    VYR_INTERFACE(IVYREnumerable<X>)
    VYR_INTERFACES_END
  public:
    explicit TFieldEnumerator(TVYRDictionary* ADictionary) : TCustomEnumerator(ADictionary) {}
    X GetCurrent() override { return this->Current().*Field; }
    bool MoveNext() override { return this->Advance(); }
    TComPtr<IVYREnumerator<X>> GetEnumerator() override { return TComPtr<IVYREnumerator<X>>(this); }
  };
  using TKeyEnumerator = TFieldEnumerator<K, &TItem::Key>;
  using TValueEnumerator = TFieldEnumerator<V, &TItem::Value>;

  // -- construction
  TVYRDictionary() : TVYRDictionary(0, nullptr) {}
  explicit TVYRDictionary(int32_t ACapacity) : TVYRDictionary(ACapacity, nullptr) {}
  explicit TVYRDictionary(IEqualityComparer<K>* AComparer) : TVYRDictionary(0, AComparer) {}
  TVYRDictionary(int32_t ACapacity, IEqualityComparer<K>* AComparer)
  {
    SetComparer(AComparer);
    if (ACapacity < 0)
      VYRListArgumentError();
    SetCapacity(ACapacity);
  }
  explicit TVYRDictionary(TDictionaryOwnerships AOwnerships) : TVYRDictionary(AOwnerships, 0, nullptr) {}
  TVYRDictionary(TDictionaryOwnerships AOwnerships, IEqualityComparer<K>* AComparer)
      : TVYRDictionary(AOwnerships, 0, AComparer)
  {
  }
  TVYRDictionary(TDictionaryOwnerships AOwnerships, int32_t ACapacity, IEqualityComparer<K>* AComparer)
      : TVYRDictionary(ACapacity, AComparer)
  {
    if (AOwnerships.Contains(doOwnsKeys))
      EnsureTypeIsObject<K>();
    if (AOwnerships.Contains(doOwnsValues))
      EnsureTypeIsObject<V>();
    FOwnerships = AOwnerships;
    UpdateNotifications();
  }
  // Owned keys and values are freed here, while the whole object is alive.
  void BeforeDestruction() override
  {
    TBase::BeforeDestruction();
    Clear(false);
  }
  ~TVYRDictionary() override
  {
    // Not freed through Free: nothing may leave a destructor, so a handler's error goes to the
    // current-exception handler once every entry has gone.
    if (FCount > 0)
      try
      {
        Clear(false);
      }
      catch (...)
      {
        HandleCurrentException(nullptr);
      }
  }

  // -- properties
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  int32_t GetCapacity() const { return Capacity(); }
  TDictionaryOwnerships Ownerships() const { return FOwnerships; }
  IEqualityComparer<K>* Comparer() const { return FComparer.Get(); }
  const TCollectionNotifyEvent<K>& OnKeyNotify() const { return FOnKeyNotify; }
  void SetOnKeyNotify(TCollectionNotifyEvent<K> AValue)
  {
    FOnKeyNotify = std::move(AValue);
    UpdateNotifications();
  }
  const TCollectionNotifyEvent<V>& OnValueNotify() const { return FOnValueNotify; }
  void SetOnValueNotify(TCollectionNotifyEvent<V> AValue)
  {
    FOnValueNotify = std::move(AValue);
    UpdateNotifications();
  }

  // -- capacity
  // n below Count raises; n < 1 gives no slots; else the smallest power of two from 4 on.
  virtual void SetCapacity(int32_t ACapacity)
  {
    if (ACapacity < FCount)
      VYRListArgumentError();
    Rehash(VYRHashTableCapacity(ACapacity, FCount));
  }
  void EnsureCapacity(int32_t AItemCount) { SetCapacity(std::max(Capacity(), FCount + AItemCount)); }
  void TrimExcess() { SetCapacity(FCount + 1); }

  // -- adding and replacing
  void Add(const K& AKey, const V& AValue)
  {
    if (FCount >= FGrowThreshold)
      Grow();
    int32_t hc = Hash(AKey);
    int32_t i = GetBucketIndex(AKey, hc);
    if (i >= 0)
      VYRDuplicatesError();
    DoAdd(~i, hc, AKey, AValue);
  }
  bool AddIfAbsent(const K& AKey, const V& AValue)
  {
    if (FCount >= FGrowThreshold)
      Grow();
    int32_t hc = Hash(AKey);
    int32_t i = GetBucketIndex(AKey, hc);
    if (i >= 0)
      return false;
    DoAdd(~i, hc, AKey, AValue);
    return true;
  }
  bool AddOrSetValue(const K& AKey, const V& AValue)
  {
    if (FCount >= FGrowThreshold)
      Grow();
    int32_t hc = Hash(AKey);
    int32_t i = GetBucketIndex(AKey, hc);
    if (i >= 0)
      DoSetValue(i, AValue);
    else
      DoAdd(~i, hc, AKey, AValue);
    return true;
  }
  const V& Items(const K& AKey) const { return GetItem(AKey); }
  const V& GetItem(const K& AKey) const
  {
    int32_t i = GetBucketIndex(AKey, Hash(AKey));
    if (i < 0)
      VYRItemNotFoundError();
    return FItems[i].Value;
  }
  void SetItem(const K& AKey, const V& AValue)
  {
    int32_t i = GetBucketIndex(AKey, Hash(AKey));
    if (i < 0)
      VYRItemNotFoundError();
    DoSetValue(i, AValue);
  }

  // -- lookups
  bool TryGetValue(const K& AKey, V& AValue) const
  {
    int32_t i = GetBucketIndex(AKey, Hash(AKey));
    if (i < 0)
    {
      AValue = V();
      return false;
    }
    AValue = FItems[i].Value;
    return true;
  }
  bool ContainsKey(const K& AKey) const { return GetBucketIndex(AKey, Hash(AKey)) >= 0; }
  // Compares with the default equality of V, slot by slot.
  bool ContainsValue(const V& AValue) const
  {
    for (const TItem& item : FItems)
      if (item.HashCode != -1 && DefaultEquals(item.Value, AValue))
        return true;
    return false;
  }

  // -- removing
  void Remove(const K& AKey)
  {
    int32_t i = GetBucketIndex(AKey, Hash(AKey));
    if (i >= 0)
      DoRemove(i, cnRemoved, nullptr, nullptr);
  }
  // Removes every key that maps to AValue (default equality of V).
  void RemoveByValue(const V& AValue)
  {
    std::vector<K> keys;
    for (const TItem& item : FItems)
      if (item.HashCode != -1 && DefaultEquals(item.Value, AValue))
        keys.push_back(item.Key);
    for (const K& key : keys)
      Remove(key);
  }
  // Removes without freeing anything and hands the value out.
  bool TryExtract(const K& AKey, V& AValue)
  {
    int32_t i = GetBucketIndex(AKey, Hash(AKey));
    if (i < 0)
    {
      AValue = V();
      return false;
    }
    DoRemove(i, cnExtracted, nullptr, &AValue);
    return true;
  }
  // Extracts the entry in the lowest occupied slot.
  bool TryExtractFirst(K& AKey, V& AValue)
  {
    for (int32_t i = 0; i < Capacity(); ++i)
      if (FItems[i].HashCode != -1)
      {
        DoRemove(i, cnExtracted, &AKey, &AValue);
        return true;
      }
    AKey = K();
    AValue = V();
    return false;
  }
  // Removes everything with cnRemoved; every entry is notified even when a handler raises, and
  // the first error propagates afterwards.
  virtual void Clear(bool AKeepCapacity = false)
  {
    std::vector<TItem> items;
    items.swap(FItems);
    int32_t capacity = static_cast<int32_t>(items.size());
    FCount = 0;
    if (AKeepCapacity)
      FItems.resize(static_cast<size_t>(capacity));
    else
      FGrowThreshold = 0;
    if (!FNotifications)
      return;
    std::exception_ptr error;
    for (TItem& item : items)
      if (item.HashCode != -1)
        try
        {
          NotifyPair(item.Key, item.Value, cnRemoved);
        }
        catch (...)
        {
          if (!error)
            error = std::current_exception();
        }
    if (error)
      std::rethrow_exception(error);
  }

  // -- enumeration
  virtual void Enum(const TVYRPairEnum<K, V>& AProc)
  {
    for (int32_t i = 0; i < Capacity(); ++i)
      if (FItems[i].HashCode != -1)
        AProc(FItems[i].Key, FItems[i].Value);
  }
  void Enum(const TVYRPairEnumMethod<K, V>& AMethod)
  {
    for (int32_t i = 0; i < Capacity(); ++i)
      if (FItems[i].HashCode != -1)
        AMethod(FItems[i].Key, FItems[i].Value);
  }
  TComPtr<IVYREnumerator<TPairType>> GetEnumerator() override
  {
    return TComPtr<IVYREnumerator<TPairType>>(New<TPairEnumerator>(this));
  }
  virtual TComPtr<IVYREnumerable<K>> GetKeys() { return TComPtr<IVYREnumerable<K>>(New<TKeyEnumerator>(this)); }
  virtual TComPtr<IVYREnumerable<V>> GetValues() { return TComPtr<IVYREnumerable<V>>(New<TValueEnumerator>(this)); }
  std::vector<TPairType> ToArray() override
  {
    std::vector<TPairType> result;
    result.reserve(static_cast<size_t>(FCount));
    for (const TItem& item : FItems)
      if (item.HashCode != -1)
        result.emplace_back(item.Key, item.Value);
    return result;
  }

protected:
  // An owned key or value is freed even when the handler raises: it has left the table.
  virtual void KeyNotify(const K& AKey, TCollectionNotification AAction)
  {
    const bool owned = AAction == cnRemoved && FOwnerships.Contains(doOwnsKeys);
    TLeaveGuard freeOwned([&] {
      if (owned)
        VYRFreeOwned(AKey);
    });
    if (FOnKeyNotify)
      FOnKeyNotify(this, AKey, AAction);
  }
  virtual void ValueNotify(const V& AValue, TCollectionNotification AAction)
  {
    const bool owned = AAction == cnRemoved && FOwnerships.Contains(doOwnsValues) && !IsKeptValue(AValue);
    TLeaveGuard freeOwned([&] {
      if (owned)
        VYRFreeOwned(AValue);
    });
    if (FOnValueNotify)
      FOnValueNotify(this, AValue, AAction);
  }
  // Notifications are sent only while someone listens or owns; a descendant that overrides
  // KeyNotify or ValueNotify switches them on here.
  virtual void UpdateNotifications()
  {
    FNotifications = static_cast<bool>(FOnKeyNotify) || static_cast<bool>(FOnValueNotify) || !FOwnerships.IsEmpty();
  }
  void SetNotifications(bool AValue) { FNotifications = AValue; }
  // True for an owned value that was replaced by itself and so stays in the table.
  bool IsKeptValue(const V& AValue) const
  {
    if constexpr (std::is_pointer_v<V>)
      return FKeptValue && static_cast<const void*>(AValue) == FKeptValue;
    else
      return false;
  }

private:
  void SetComparer(IEqualityComparer<K>* AComparer)
  {
    if constexpr (VYRHasDefaultEquality<K>)
    {
      FComparer = AComparer ? AComparer : TEqualityComparer<K>::Default();
      FDefaultComparer = FComparer.Get() == TEqualityComparer<K>::Default();
    }
    else
    {
      if (!AComparer)
        throw EArgumentNilException(L"Argument must not be nil");
      FComparer = AComparer;
    }
  }

  int32_t Hash(const K& AKey) const
  {
    if constexpr (VYRHasDefaultEquality<K>)
      if (FDefaultComparer)
        return VYRStoredHashCode(DefaultHash(AKey));
    return VYRStoredHashCode(FComparer->GetHashCode(AKey));
  }
  bool KeyEquals(const K& A, const K& B) const
  {
    if constexpr (VYRHasDefaultEquality<K>)
      if (FDefaultComparer)
        return DefaultEquals(A, B);
    return FComparer->Equals(A, B);
  }
  template <class T>
  static bool DefaultEquals(const T& A, const T& B)
  {
    if constexpr (std::is_same_v<T, String>)
      return A == B;
    else
      return DefaultCompare(A, B) == 0;
  }

  // The slot of the key, or the complement of the empty slot where it would go (the most
  // negative number without slots).
  int32_t GetBucketIndex(const K& AKey, int32_t AHashCode) const
  {
    int32_t capacity = Capacity();
    if (capacity == 0)
      return INT32_MIN;
    int32_t mask = capacity - 1;
    int32_t i = AHashCode & mask;
    const TItem* items = FItems.data();
    while (items[i].HashCode != -1)
    {
      if (items[i].HashCode == AHashCode && KeyEquals(items[i].Key, AKey))
        return i;
      i = (i + 1) & mask;
    }
    return ~i;
  }

  void Rehash(int32_t ANewCapacity)
  {
    if (ANewCapacity == Capacity())
      return;
    VYRHashSlots<TItem>::Rehash(FItems, ANewCapacity);
    FGrowThreshold = ANewCapacity / 2 + ANewCapacity / 4;
  }
  void Grow() { Rehash(VYRHashTableGrownCapacity(Capacity())); }

  void DoAdd(int32_t AIndex, int32_t AHashCode, const K& AKey, const V& AValue)
  {
    TItem& item = FItems[AIndex];
    item.Key = AKey;
    item.Value = AValue;
    item.HashCode = AHashCode;
    ++FCount;
    if (FNotifications)
    {
      // Copies: a handler may change the table.
      K key = AKey;
      V value = AValue;
      NotifyPair(key, value, cnAdded);
    }
  }

  void DoSetValue(int32_t AIndex, const V& AValue)
  {
    V old = std::move(FItems[AIndex].Value);
    FItems[AIndex].Value = AValue;
    if (FNotifications)
    {
      V value = AValue;
      // The very same object stays in the table: it is reported as replaced, but not freed.
      TVYRKeptObjectMark keep(FKeptValue, old, value);
      VYRNotifyBoth([&] { ValueNotify(old, cnRemoved); }, [&] { ValueNotify(value, cnAdded); });
    }
  }

  // Takes the entry out, leaves the table consistent, then notifies.
  void DoRemove(int32_t AIndex, TCollectionNotification AAction, K* AKeyOut, V* AValueOut)
  {
    K key = std::move(FItems[AIndex].Key);
    V value = std::move(FItems[AIndex].Value);
    int32_t gap = VYRHashSlots<TItem>::Delete(FItems, AIndex);
    FItems[gap].Key = K();
    FItems[gap].Value = V();
    --FCount;
    if (AKeyOut)
      *AKeyOut = key;
    if (AValueOut)
      *AValueOut = value;
    if (FNotifications)
      NotifyPair(key, value, AAction);
  }

  void NotifyPair(const K& AKey, const V& AValue, TCollectionNotification AAction)
  {
    VYRNotifyBoth([&] { KeyNotify(AKey, AAction); }, [&] { ValueNotify(AValue, AAction); });
  }

  TComPtr<IEqualityComparer<K>> FComparer;
  int32_t FCount = 0;
  int32_t FGrowThreshold = 0;
  std::vector<TItem> FItems;
  TDictionaryOwnerships FOwnerships;
  TCollectionNotifyEvent<K> FOnKeyNotify;
  TCollectionNotifyEvent<V> FOnValueNotify;
  bool FDefaultComparer = false;
  bool FNotifications = false;
  const void* FKeptValue = nullptr; // during a replacement by the very same object
};

// ---------------------------------------------------------------------------------------------
// Hash sets

template <class T>
class TVYRCustomHashSet : public TVYREnumerable<T>
{
  VYR_TEMPLATE_CLASS(TVYRCustomHashSet, TVYREnumerable<T>, L"TVYRCustomHashSet")
public:
  virtual int32_t GetCount() const = 0;
  int32_t Count() const { return GetCount(); }
  virtual void Clear() = 0;
  virtual bool Contains(const T& AValue) const = 0;
  virtual bool Exclude(const T& AValue) = 0;
  virtual bool Include(const T& AValue) = 0;

  // Include or exclude every value of another set, in its enumeration order; true when this set
  // changed. With AFreeSet the other set is freed afterwards.
  bool Include(TVYRCustomHashSet* ASet, bool AFreeSet) { return Apply(ASet, AFreeSet, true); }
  bool Exclude(TVYRCustomHashSet* ASet, bool AFreeSet) { return Apply(ASet, AFreeSet, false); }

private:
  bool Apply(TVYRCustomHashSet* ASet, bool AFreeSet, bool AInclude)
  {
    bool changed = false;
    TFreeGuard<TVYRCustomHashSet> freeSet(AFreeSet && ASet != this ? ASet : nullptr);
    // The values first, so that a set applied to itself is walked safely.
    std::vector<T> values = ASet->ToArray();
    for (const T& v : values)
      changed = (AInclude ? Include(v) : Exclude(v)) || changed;
    return changed;
  }
};

template <class T>
class TVYRHashSet : public TVYRCustomHashSet<T>
{
  VYR_TEMPLATE_CLASS(TVYRHashSet, TVYRCustomHashSet<T>, L"TVYRHashSet")
public:
  struct TItem
  {
    int32_t HashCode = -1;
    T Value{};
  };

  class TEnumerator final : public TVYRInterfacedObject, public IVYREnumerator<T>
  {
    VYR_TEMPLATE_CLASS(TEnumerator, TVYRInterfacedObject, L"TVYRHashSet.TEnumerator")
    VYR_INTERFACES_BEGIN
    VYR_INTERFACE(IVYREnumerator<T>)
    VYR_INTERFACES_END
  public:
    explicit TEnumerator(TVYRHashSet* ASet) : FSet(ASet) {}
    T GetCurrent() override { return FSet->FItems[FIndex].Value; }
    bool MoveNext() override
    {
      const auto& items = FSet->FItems;
      while (++FIndex < static_cast<int32_t>(items.size()))
        if (items[FIndex].HashCode != -1)
          return true;
      FIndex = static_cast<int32_t>(items.size());
      return false;
    }

  private:
    TVYRHashSet* FSet;
    int32_t FIndex = -1;
  };

  explicit TVYRHashSet(int32_t ACapacity = 0) : TVYRHashSet(nullptr, ACapacity) {}
  TVYRHashSet(IEqualityComparer<T>* AComparer, int32_t ACapacity)
  {
    if constexpr (VYRHasDefaultEquality<T>)
      FComparer = AComparer ? AComparer : TEqualityComparer<T>::Default();
    else
    {
      if (!AComparer)
        throw EArgumentNilException(L"Argument must not be nil");
      FComparer = AComparer;
    }
    SetCapacity(ACapacity);
  }

  using TVYRCustomHashSet<T>::Include;
  using TVYRCustomHashSet<T>::Exclude;

  int32_t GetCount() const override { return FCount; }
  int32_t Capacity() const { return static_cast<int32_t>(FItems.size()); }
  IEqualityComparer<T>* Comparer() const { return FComparer.Get(); }

  void SetCapacity(int32_t ACapacity)
  {
    if (ACapacity < FCount)
      VYRListArgumentError();
    Rehash(VYRHashTableCapacity(ACapacity, FCount));
  }

  bool Include(const T& AValue) override
  {
    if (FCount >= FGrowThreshold)
      Rehash(VYRHashTableGrownCapacity(Capacity()));
    int32_t hc = VYRStoredHashCode(FComparer->GetHashCode(AValue));
    int32_t i = GetBucketIndex(AValue, hc);
    if (i >= 0)
      return false;
    TItem& item = FItems[~i];
    item.Value = AValue;
    item.HashCode = hc;
    ++FCount;
    return true;
  }
  bool Exclude(const T& AValue) override
  {
    int32_t i = GetBucketIndex(AValue, VYRStoredHashCode(FComparer->GetHashCode(AValue)));
    if (i < 0)
      return false;
    int32_t gap = VYRHashSlots<TItem>::Delete(FItems, i);
    FItems[gap].Value = T();
    --FCount;
    return true;
  }
  bool Contains(const T& AValue) const override
  {
    return GetBucketIndex(AValue, VYRStoredHashCode(FComparer->GetHashCode(AValue))) >= 0;
  }
  // Drops every value and the storage.
  void Clear() override
  {
    std::vector<TItem>().swap(FItems);
    FCount = 0;
    FGrowThreshold = 0;
  }

  TComPtr<IVYREnumerator<T>> GetEnumerator() override { return TComPtr<IVYREnumerator<T>>(New<TEnumerator>(this)); }
  std::vector<T> ToArray() override
  {
    std::vector<T> result;
    result.reserve(static_cast<size_t>(FCount));
    for (const TItem& item : FItems)
      if (item.HashCode != -1)
        result.push_back(item.Value);
    return result;
  }

private:
  int32_t GetBucketIndex(const T& AValue, int32_t AHashCode) const
  {
    int32_t capacity = Capacity();
    if (capacity == 0)
      return INT32_MIN;
    int32_t mask = capacity - 1;
    int32_t i = AHashCode & mask;
    while (FItems[i].HashCode != -1)
    {
      if (FItems[i].HashCode == AHashCode && FComparer->Equals(FItems[i].Value, AValue))
        return i;
      i = (i + 1) & mask;
    }
    return ~i;
  }
  void Rehash(int32_t ANewCapacity)
  {
    if (ANewCapacity == Capacity())
      return;
    VYRHashSlots<TItem>::Rehash(FItems, ANewCapacity);
    FGrowThreshold = ANewCapacity / 2 + ANewCapacity / 4;
  }

  TComPtr<IEqualityComparer<T>> FComparer;
  int32_t FCount = 0;
  int32_t FGrowThreshold = 0;
  std::vector<TItem> FItems;
};

// ---------------------------------------------------------------------------------------------
// Strings

// Compares strings by the user's locale, ignoring case or not; hashes them with lookup3 over
// their UTF-16 units (upper-cased first when ignoring case).
class VYR_API TVYRStringComparer : public TInterfacedObject, public IComparer<String>, public IEqualityComparer<String>
{
  VYR_CLASS(TVYRStringComparer, TInterfacedObject)
public:
  explicit TVYRStringComparer(bool AIgnoreCase) : FIgnoreCase(AIgnoreCase) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool GetInterface(const GUID& AIID, void** AObj) override;

  int32_t STDMETHODCALLTYPE Compare(const String& A, const String& B) override;
  bool STDMETHODCALLTYPE Equals(const String& A, const String& B) override;
  int32_t STDMETHODCALLTYPE GetHashCode(const String& S) override;
  bool IgnoreCase() const { return FIgnoreCase; }

private:
  bool FIgnoreCase;
};

class VYR_API TVYRStringSet : public TVYRHashSet<String>
{
  VYR_TEMPLATE_CLASS(TVYRStringSet, TVYRHashSet<String>, L"TVYRStringSet")
public:
  explicit TVYRStringSet(bool AIgnoreCase = false, int32_t ACapacity = 0);

  using TVYRHashSet<String>::Contains;
  using TVYRHashSet<String>::Include;
  using TVYRHashSet<String>::Exclude;
  bool Contains(const Char* ABuffer, int32_t ALength) const { return Contains(MakeString(ABuffer, ALength)); }
  bool Include(const Char* ABuffer, int32_t ALength) { return Include(MakeString(ABuffer, ALength)); }
  bool Exclude(const Char* ABuffer, int32_t ALength) { return Exclude(MakeString(ABuffer, ALength)); }

private:
  static String MakeString(const Char* ABuffer, int32_t ALength)
  {
    return ALength > 0 && ABuffer ? String(ABuffer, static_cast<size_t>(ALength)) : String();
  }
};

// ---------------------------------------------------------------------------------------------
// Two-way map

template <class K, class V>
class TVYRMap : public TVYRUnknownObject
{
  VYR_TEMPLATE_CLASS(TVYRMap, TVYRUnknownObject, L"TVYRMap")
public:
  TVYRMap(IEqualityComparer<K>* AKeyComparer, IEqualityComparer<V>* AValueComparer, TDictionaryOwnerships AOwnerships,
      int32_t ACapacity = 0)
  {
    FKeyToValue = New<TVYRDictionary<K, V>>(AOwnerships, ACapacity, AKeyComparer);
    // No destructor runs for a failed constructor.
    TLeaveGuard freeKeys([this] { FreeAndNil(FKeyToValue); });
    FValueToKey = New<TVYRDictionary<V, K>>(TDictionaryOwnerships(), ACapacity, AValueComparer);
    freeKeys.Dismiss();
  }
  explicit TVYRMap(int32_t ACapacity = 0, TDictionaryOwnerships AOwnerships = {})
      : TVYRMap(nullptr, nullptr, AOwnerships, ACapacity)
  {
  }
  explicit TVYRMap(TDictionaryOwnerships AOwnerships) : TVYRMap(nullptr, nullptr, AOwnerships, 0) {}
  void BeforeDestruction() override
  {
    TVYRUnknownObject::BeforeDestruction();
    Clear();
  }
  ~TVYRMap() override
  {
    FreeAndNil(FValueToKey);
    FreeAndNil(FKeyToValue);
  }

  // Raises "Duplicates not allowed" for a present key or value and leaves the map as it was.
  void Add(const K& AKey, const V& AValue)
  {
    FKeyToValue->Add(AKey, AValue);
    // Take back exactly what this call inserted. An owning map frees the key and value it took,
    // except a value object that another pair still holds.
    TFailureGuard takeBack([&] {
      V taken;
      FKeyToValue->TryExtract(AKey, taken);
      bool shared = false;
      if constexpr (std::is_pointer_v<V>)
      {
        K otherKey;
        V otherValue;
        shared = FValueToKey->TryGetValue(taken, otherKey) && FKeyToValue->TryGetValue(otherKey, otherValue) &&
                 otherValue == taken;
      }
      TDictionaryOwnerships own = FKeyToValue->Ownerships();
      if (own.Contains(doOwnsKeys))
        VYRFreeOwned(AKey);
      if (own.Contains(doOwnsValues) && !shared)
        VYRFreeOwned(taken);
    });
    FValueToKey->Add(AValue, AKey);
  }
  bool TryGetValue(const K& AKey, V& AValue) const { return FKeyToValue->TryGetValue(AKey, AValue); }
  bool TryGetKey(const V& AValue, K& AKey) const { return FValueToKey->TryGetValue(AValue, AKey); }
  V GetValue(const K& AKey) const
  {
    V value;
    if (!TryGetValue(AKey, value))
      VYRMapNotFound();
    return value;
  }
  K GetKey(const V& AValue) const
  {
    K key;
    if (!TryGetKey(AValue, key))
      VYRMapNotFound();
    return key;
  }
  void DeleteByKey(const K& AKey)
  {
    V value;
    if (!FKeyToValue->TryGetValue(AKey, value))
      return;
    FValueToKey->Remove(value);
    FKeyToValue->Remove(AKey);
  }
  void DeleteByValue(const V& AValue)
  {
    K key;
    if (!FValueToKey->TryGetValue(AValue, key))
      return;
    FValueToKey->Remove(AValue);
    FKeyToValue->Remove(key);
  }
  void Enum(const TVYRPairEnum<K, V>& AProc) { FKeyToValue->Enum(AProc); }
  void Clear()
  {
    FValueToKey->Clear();
    FKeyToValue->Clear();
  }
  int32_t Count() const { return FKeyToValue->Count(); }

private:
  [[noreturn]] static void VYRMapNotFound() { throw Exception(L"This value was not found in map"); }

  TVYRDictionary<K, V>* FKeyToValue = nullptr;
  TVYRDictionary<V, K>* FValueToKey = nullptr;
};

using TVYRStringsMap = TVYRMap<String, String>;
using TVYRStringsDictionary = TVYRDictionary<String, String>;
using TVYRStringIndexes = TVYRDictionary<String, int32_t>;
using TVYRObjectDictionary = TVYRDictionary<TObject*, TObject*>;

// ---------------------------------------------------------------------------------------------
// String interning: one stored copy of every distinct text, in 65,535 fixed chains.

class VYR_API TVYRStringSharedTable : public TObject
{
  VYR_CLASS(TVYRStringSharedTable, TObject)
public:
  class TItem : public TObject
  {
    VYR_TEMPLATE_CLASS(TItem, TObject, L"TVYRStringSharedTable.TItem")
  public:
    TItem* Next = nullptr;
    String Text;
    uint32_t Hash = 0;
  };
  using TItemArray = std::vector<TItem*>;

  TVYRStringSharedTable();
  ~TVYRStringSharedTable() override;

  // The one stored string equal to the given characters, stored first when absent.
  const String& Share(const String& AText);
  const String& Share(const Char* ABuffer, int32_t ALength);
  // With a source, the stored string is made from that string rather than from the buffer.
  const String& Share(const Char* ABuffer, int32_t ALength, const String* ASource);
  void Clear();

private:
  TItemArray FBuckets;
  int32_t FBucketCount;
};

// ---------------------------------------------------------------------------------------------
// Value cache: a fixed number of entries that leave in the order in which they came (first in,
// first out); a lookup does not refresh an entry.

template <class K, class V>
class TVYRValueCacheManager : public TObject
{
  VYR_TEMPLATE_CLASS(TVYRValueCacheManager, TObject, L"TVYRValueCacheManager")
public:
  using TRemoveEvent = std::function<void(TObject* Sender, const V& AValue)>;

  explicit TVYRValueCacheManager(int32_t ACapacity) : TVYRValueCacheManager(ACapacity, nullptr, false) {}
  // A capacity below 5 becomes 4. Owning values needs V to be a class type.
  TVYRValueCacheManager(int32_t ACapacity, IEqualityComparer<K>* AComparer, bool AOwnsValues)
  {
    if (AOwnsValues)
      EnsureTypeIsObject<V>();
    FCapacity = ACapacity < 5 ? 4 : ACapacity;
    FData = New<TVYRDictionary<K, V>>(ACapacity, AComparer);
    FComparer = FData->Comparer();
    FOwnsValues = AOwnsValues;
    FKeyRing.resize(static_cast<size_t>(FCapacity));
    FData->SetOnValueNotify([this](TObject*, const V& AValue, TCollectionNotification AAction) {
      if (AAction == cnRemoved)
        DoRemove(AValue);
    });
  }
  // Every cached value is handed to DoRemove once more.
  void BeforeDestruction() override
  {
    TObject::BeforeDestruction();
    FreeAndNil(FData);
  }
  ~TVYRValueCacheManager() override
  {
    if (FData)
      try
      {
        FreeAndNil(FData);
      }
      catch (...)
      {
        // Not freed through Free: nothing may leave a destructor.
        HandleCurrentException(nullptr);
      }
  }

  // Evicts the entry at the ring position (when there is one), then adds; a key that is
  // already cached raises "Duplicates not allowed".
  void Add(const K& AKey, const V& AValue)
  {
    TKeyRingItem& slot = FKeyRing[FRingPosition];
    if (slot.Occupied)
    {
      K old = std::move(slot.Key);
      slot.Key = K();
      slot.Occupied = false;
      FData->Remove(old);
    }
    FData->Add(AKey, AValue);
    slot.Key = AKey;
    slot.Occupied = true;
    FRingPosition = (FRingPosition + 1) % FCapacity;
  }
  bool Get(const K& AKey, V& AValue) const { return FData->TryGetValue(AKey, AValue); }
  bool Contains(const K& AKey) const { return FData->ContainsKey(AKey); }
  // Leaves a hole in the ring that is filled when the ring position reaches it.
  void Remove(const K& AKey)
  {
    for (TKeyRingItem& slot : FKeyRing)
      if (slot.Occupied && FComparer->Equals(slot.Key, AKey))
      {
        K key = std::move(slot.Key);
        slot.Key = K();
        slot.Occupied = false;
        FData->Remove(key);
        return;
      }
  }
  void Clear()
  {
    for (TKeyRingItem& slot : FKeyRing)
    {
      slot.Key = K();
      slot.Occupied = false;
    }
    FRingPosition = 0;
    FData->Clear(true);
  }

  TRemoveEvent OnRemove;

protected:
  // The removal event takes the value; without one an owning cache frees it.
  virtual void DoRemove(const V& AValue)
  {
    if (OnRemove)
      OnRemove(this, AValue);
    else if (FOwnsValues)
      VYRFreeOwned(AValue);
  }

private:
  struct TKeyRingItem
  {
    K Key{};
    bool Occupied = false;
  };

  int32_t FCapacity = 4;
  IEqualityComparer<K>* FComparer = nullptr; // the dictionary's
  TVYRDictionary<K, V>* FData = nullptr;
  bool FOwnsValues = false;
  std::vector<TKeyRingItem> FKeyRing;
  int32_t FRingPosition = 0;
};

// ---------------------------------------------------------------------------------------------
// Class map: the value of a class, or else of its nearest ancestor that has one.

[[noreturn]] VYR_API void VYRClassValueNotFound(TClass AClass);

template <class T>
class TVYRClassMap : public TVYRUnknownObject
{
  VYR_TEMPLATE_CLASS(TVYRClassMap, TVYRUnknownObject, L"TVYRClassMap")
public:
  TVYRClassMap() : FData(New<TVYRDictionary<TClass, T>>()) {}
  ~TVYRClassMap() override { FreeAndNil(FData); }

  void Add(TClass AClass, const T& AValue) { FData->Add(AClass, AValue); }
  void AddOrSetValue(TClass AClass, const T& AValue) { FData->AddOrSetValue(AClass, AValue); }
  void Remove(TClass AClass) { FData->Remove(AClass); }

  bool TryGetValue(TClass AClass, T& AValue) const
  {
    TClass c = AClass;
    do
    {
      if (FData->TryGetValue(c, AValue))
        return true;
      c = c ? c->Parent : nullptr;
    } while (c);
    AValue = T();
    return false;
  }
  // A nil object is looked up as a nil class.
  bool TryGetValue(TObject* AObject, T& AValue) const
  {
    return TryGetValue(AObject ? AObject->ClassType() : TClass(nullptr), AValue);
  }
  T Items(TClass AClass) const { return GetItem(AClass); }
  T GetItem(TClass AClass) const
  {
    T value;
    if (!TryGetValue(AClass, value))
      VYRClassValueNotFound(AClass);
    return value;
  }

private:
  TVYRDictionary<TClass, T>* FData;
};

// ---------------------------------------------------------------------------------------------
// Listener lists: interface references called back under the list's own recursive lock. A
// listener may remove itself while it is called; a listener added during a pass is called by
// the same pass.

template <class T>
using TVYRListenerListEnumProc = std::function<void(T* AListener)>;

class VYR_API TVYRListenerList : public TObject
{
  VYR_CLASS(TVYRListenerList, TObject)
public:
  explicit TVYRListenerList(int32_t ACapacity = 0);
  ~TVYRListenerList() override;

  void Add(IUnknown* AListener);
  void Remove(IUnknown* AListener);
  // Does nothing for a nil list, so a listener can leave a broadcaster that was never made.
  static void Remove(TVYRListenerList* AList, IUnknown* AListener)
  {
    if (AList)
      AList->Remove(AListener);
  }
  void Clear();
  // True when any listener supports the interface.
  bool Contains(const GUID& AIID);
  int32_t Count() const { return FListeners->Count(); }
  int32_t GetCount() const { return Count(); }

  // Calls AProc for every listener that supports T, in list order.
  template <class T>
  void Enum(const TVYRListenerListEnumProc<T>& AProc)
  {
    if constexpr (std::is_same_v<T, IUnknown>)
      EnumCore(nullptr, [&](IUnknown* AListener) { AProc(AListener); });
    else
      EnumCore(&IIDOf<T>(), [&](IUnknown* AListener) { AProc(static_cast<T*>(AListener)); });
  }

  // Called whenever listeners are added or removed.
  TNotifyEvent OnChanged;

private:
  // AIID nil: every listener as it is; else each listener's AIID interface, when it has one.
  void EnumCore(const GUID* AIID, const std::function<void(IUnknown*)>& ACall);
  void AttachNotifications();

  TVYRInterfaceList* FListeners;
  IUnknown* FCurrentListener = nullptr; // identity only; the pass holds the reference
  TVYRCriticalSection* FLock;
};

// ---------------------------------------------------------------------------------------------
// Pointer and object lists

// A pointer list that reports every change through OnChanged: each item added, extracted or
// deleted, every exchange and move.
class VYR_API TVYRList : public TList
{
  VYR_CLASS(TVYRList, TList)
public:
  // The list's exchange (indexes checked), then OnChanged.
  void Exchange(int32_t AIndex1, int32_t AIndex2);
  // Moves the item at AOldIndex to ANewIndex, shifting those between by one place. False, and
  // nothing done, unless both indexes are valid; otherwise OnChanged follows, also when the two
  // are equal.
  bool ChangePlace(int32_t AOldIndex, int32_t ANewIndex);

  TNotifyEvent OnChanged;

protected:
  void Notify(void* AItem, TListNotification AAction) override;
  void DoChanged();
};

// A list of objects that frees each deleted object while it owns them.
class VYR_API TVYRObjectList : public TVYRList
{
  VYR_CLASS(TVYRObjectList, TVYRList)
public:
  explicit TVYRObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  // An owning list frees its objects here (see Clear).
  void BeforeDestruction() override;
  // Frees every owned object, even when one's Free raises: that one stays alive outside the
  // list and the first error raises afterwards.
  void Clear() override;

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }

  int32_t Add(TObject* AObject) { return TList::Add(AObject); }
  void Insert(int32_t AIndex, TObject* AObject) { TList::Insert(AIndex, AObject); }
  TObject* Items(int32_t AIndex) const { return static_cast<TObject*>(TList::Items(AIndex)); }
  // Replacing an owned object frees it.
  void SetItems(int32_t AIndex, TObject* AObject) { TList::SetItems(AIndex, AObject); }
  TObject* GetItem(int32_t AIndex) const { return Items(AIndex); }
  void SetItem(int32_t AIndex, TObject* AObject) { SetItems(AIndex, AObject); }
  TObject* First() const { return Items(0); }
  TObject* Last() const { return Items(Count() - 1); }
  int32_t IndexOf(TObject* AObject) const { return TList::IndexOf(AObject); }
  // Takes the object out without freeing it; nil for an invalid index.
  TObject* Extract(int32_t AIndex);
  // Extract of the object's first index (nil when it is not listed).
  TObject* Extract(TObject* AObject) { return Extract(IndexOf(AObject)); }
  // Deletes the object's first occurrence (freed when owned); its former index, or -1.
  int32_t Remove(TObject* AObject) { return TList::Remove(AObject); }

protected:
  void Notify(void* AItem, TListNotification AAction) override;

private:
  bool FOwnsObjects;
};

// A component list with a search by name.
class VYR_API TVYRComponentList : public TComponentList
{
  VYR_CLASS(TVYRComponentList, TComponentList)
public:
  // The first listed component named AName (case ignored), nil for an empty name. With
  // ARecursive, each listed component that has another name is searched through (its owned
  // components, at every depth) before the next one is looked at.
  TComponent* Find(const String& AName, bool ARecursive = false) const;
};

// Operations on any pointer list, which they neither own nor notify of a reordering:
//   TVYRListHelper(List).AddIfAbsent(Item);
class VYR_API TVYRListHelper
{
public:
  explicit TVYRListHelper(TList* AList) : FList(AList) {}

  // The item's index, or the index where it was appended.
  int32_t AddIfAbsent(void* AItem);
  // Appends every item of ASource (nil or empty: nothing); the last index added, 0 when none.
  int32_t AddRange(TList* ASource);
  bool Contains(void* AItem) const { return FList->IndexOf(AItem) >= 0; }
  bool IsValid(int32_t AIndex) const { return AIndex >= 0 && AIndex < FList->Count(); }
  // Capacity for at least AItemCount more items.
  void EnsureCapacity(int32_t AItemCount);
  // Reverses the order in place.
  void Invert();
  // Puts the items in an order chosen uniformly at random, drawing from the class library's
  // process-wide sequence (Random).
  void Shuffle();

private:
  TList* FList;
};

// Compares variants by value (VarCompareValue); values that do not compare so compare by their
// text, ordinally. Equal values hash alike.
class VYR_API TVYRVariantComparer : public TInterfacedObject, public IComparer<Variant>, public IEqualityComparer<Variant>
{
  VYR_CLASS(TVYRVariantComparer, TInterfacedObject)
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool GetInterface(const GUID& AIID, void** AObj) override;

  int32_t STDMETHODCALLTYPE Compare(const Variant& A, const Variant& B) override;
  bool STDMETHODCALLTYPE Equals(const Variant& A, const Variant& B) override;
  int32_t STDMETHODCALLTYPE GetHashCode(const Variant& V) override;
};

// An object list without notifications, for very large numbers of objects; it owns them and
// can free them on several threads.
class VYR_API TVYRFastObjectList : public TObject
{
  VYR_CLASS(TVYRFastObjectList, TObject)
public:
  using TPointerList = std::vector<TObject*>;

  // Frees the objects (Clear).
  void BeforeDestruction() override;

  // Appends; the index of the object.
  int32_t Add(TObject* AObject);
  // Makes room for AItemCount more: the capacity doubles (at least to 4) until it exceeds
  // Count + AItemCount. EOutOfMemory when it cannot.
  void EnsureCapacity(int32_t AItemCount);
  // Frees every object in index order, each slot cleared first; an object whose Free raises
  // stays alive outside the list and the first error raises when all the others went.
  void Clear(bool AKeepCapacity = false);
  // As Clear, with the objects cut into consecutive chunks (one per processor, at most 4) that
  // pool threads free; the caller waits for them. The objects' destructors must not need the
  // main thread.
  void ClearMultithreaded(bool AKeepCapacity = false);
  // Forgets the objects without freeing them; without AKeepCapacity the storage goes too.
  void Flush(bool AKeepCapacity = false);

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  TObject* Items(int32_t AIndex) const;
  TObject* const* List() const { return FItems.data(); }

  // The sizes of the chunks a multithreaded clear of ACount objects uses, in list order.
  static std::vector<int32_t> ChunkSizes(int32_t ACount);
  // The processor count the chunks are cut for: the machine's unless set (0 restores it).
  static int32_t ProcessorCount();
  static void SetProcessorCount(int32_t AValue);

private:
  class TMtChunk;

  int32_t FCapacity = 0;
  int32_t FCount = 0;
  TPointerList FItems;
  static int32_t FProcessorCount;
};
