// The library's generic collections: enumeration interfaces, the growable list with its owning
// and lock-protected variants.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Generics.Defaults.h"
#include "VYR.Classes.h"

#include <cmath>
#include <type_traits>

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

[[noreturn]] void VYRListArgumentError();
[[noreturn]] void VYRListRangeError(int32_t AIndex, int32_t ACount, int32_t AListCount);

enum TDirection { FromBeginning, FromEnd };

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
  ~TVYRListOf() override { Clear(); }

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
    if constexpr (std::is_pointer_v<T>)
      if (old == AValue)
        return; // the very same object stays
    FItems[AIndex] = AValue;
    Notify(old, cnRemoved);
    Notify(AValue, cnAdded);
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
  void Clear()
  {
    DeleteRun(0, FCount, cnRemoved);
    SetStorage(0);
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
      return BinarySearchWith(AValue, AIndex, [](const T& L, const T& R) { return DefaultCompare(L, R); });
    IComparer<T>* c = FComparer.Get();
    return BinarySearchWith(AValue, AIndex, [c](const T& L, const T& R) { return c->Compare(L, R); });
  }

  // -- sorting (an unstable quicksort; no notifications)
  void Sort() { Sort(FComparer.Get()); }
  void Sort(IComparer<T>* AComparer)
  {
    if (FCount < 2)
      return;
    if (TComparer<T>::IsDefault(AComparer))
      QuickSort(0, FCount - 1, [](const T& L, const T& R) { return DefaultCompare(L, R); });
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

private:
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
    for (const T& item : removed)
      Notify(item, AAction);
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
        while (ACompare(items[I], pivot) < 0)
          ++I;
        while (ACompare(items[J], pivot) > 0)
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
  // Clears here, while the owning notification is still this class's.
  ~TVYRObjectListOf() override { this->Clear(); }

  bool OwnObjects() const { return FOwnObjects; }
  void SetOwnObjects(bool AValue)
  {
    FOwnObjects = AValue;
    UpdateNotifications();
  }

protected:
  void Notify(T* const& AItem, TCollectionNotification AAction) override
  {
    TVYRListOf<T*>::Notify(AItem, AAction);
    if (AAction == cnRemoved && FOwnObjects && AItem)
      AItem->Free();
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

  TVYRListOf<T>* LockList()
  {
    FLock->BeginWrite();
    return FList;
  }
  void UnlockList() { FLock->EndWrite(); }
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

class TVYRFloatList : public TVYRListOf<float>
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
