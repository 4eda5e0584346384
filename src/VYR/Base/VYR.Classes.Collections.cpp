#include "VYR.Classes.Collections.h"
#include "VYR.Hashes.h"
#include "VYR.Utils.Strings.h"

void VYRListArgumentError()
{
  throw EArgumentOutOfRangeException(L"Argument out of range");
}

void VYRListRangeError(int32_t AIndex, int32_t ACount, int32_t AListCount)
{
  throw EArgumentOutOfRangeException(L"Argument out of range [%d-%d] in %d", {AIndex, ACount, AListCount});
}

namespace
{
bool IsVariantString(const Variant& V)
{
  TVarType t = V.VarType();
  return t == varUString || t == varString || t == varOleStr;
}

int32_t Sign3(int64_t A, int64_t B)
{
  return A < B ? -1 : (A > B ? 1 : 0);
}
} // namespace

template <>
int32_t DefaultCompare<Variant>(const Variant& L, const Variant& R)
{
  if (L == R)
    return 0;
  auto rank = [](const Variant& V) { return V.IsEmpty() ? 0 : (V.IsNull() ? 1 : 2); };
  int rl = rank(L), rr = rank(R);
  if (rl != rr || rl < 2)
    return Sign3(rl, rr);
  if (IsVariantString(L) && IsVariantString(R))
    return DefaultCompare(L.AsString(), R.AsString());
  if (!L.IsArray() && !R.IsArray() && !IsVariantString(L) && !IsVariantString(R))
  {
    try
    {
      double a = L.AsDouble(), b = R.AsDouble();
      if (a < b)
        return -1;
      if (a > b)
        return 1;
    }
    catch (const EVariantError&)
    {
      // not numbers: ordered by type below
    }
  }
  if (L.VarType() != R.VarType())
    return Sign3(L.VarType(), R.VarType());
  // Unequal values of one kind that have no order of their own (arrays).
  return &L < &R ? -1 : 1;
}

VYR_IMPLEMENT_CLASS(TVYRStringComparer, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRStringSharedTable, TObject)
VYR_IMPLEMENT_CLASS(TVYRListenerList, TObject)

void VYRDuplicatesError()
{
  throw EListError(L"Duplicates not allowed");
}

void VYRItemNotFoundError()
{
  throw EListError(L"Item not found");
}

void VYRClassValueNotFound(TClass AClass)
{
  throw Exception(L"Value for the %s class was not found", {AClass ? AClass->ClassName() : String()});
}

// ---------------------------------------------------------------------------------------------
// Hash table capacities

namespace
{
constexpr int32_t MaxHashTableCapacity = 1 << 30;
}

int32_t VYRHashTableCapacity(int32_t ACapacity, int32_t ACount)
{
  if (ACapacity < 1)
    return 0;
  if (ACapacity > MaxHashTableCapacity)
    OutOfMemoryError();
  int32_t capacity = 4;
  while (capacity < ACapacity)
    capacity *= 2;
  if (capacity == ACount)
  {
    // A full table has no empty slot to end a search.
    if (capacity == MaxHashTableCapacity)
      OutOfMemoryError();
    capacity *= 2;
  }
  return capacity;
}

int32_t VYRHashTableGrownCapacity(int32_t ACapacity)
{
  if (ACapacity >= MaxHashTableCapacity)
    OutOfMemoryError();
  int32_t capacity = ACapacity * 2;
  return capacity <= 4 ? 4 : capacity;
}

// ---------------------------------------------------------------------------------------------
// TVYRStringComparer

namespace
{
// The upper case of S (as vyUpperCase gives it) in a buffer on the stack when it fits.
const Char* UpperCaseUnits(const String& S, Char* AStackBuffer, size_t AStackSize, String& AHeap)
{
  if (S.size() > AStackSize)
  {
    AHeap = vyUpperCase(S);
    return AHeap.data();
  }
  std::memcpy(AStackBuffer, S.data(), S.size() * sizeof(Char));
  if (!S.empty())
    CharUpperBuffW(AStackBuffer, static_cast<DWORD>(S.size()));
  return AStackBuffer;
}
} // namespace

bool TVYRStringComparer::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IComparer<String>>()))
  {
    *AObj = static_cast<IComparer<String>*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IEqualityComparer<String>>()))
  {
    *AObj = static_cast<IEqualityComparer<String>*>(this);
    return true;
  }
  return TInterfacedObject::GetInterface(AIID, AObj);
}

int32_t STDMETHODCALLTYPE TVYRStringComparer::Compare(const String& A, const String& B)
{
  return vyCompareStrings(A, B, FIgnoreCase);
}

bool STDMETHODCALLTYPE TVYRStringComparer::Equals(const String& A, const String& B)
{
  if (A.size() != B.size())
    return false;
  if (!FIgnoreCase)
    return std::wmemcmp(A.data(), B.data(), A.size()) == 0;
  return vyCompareStrings(A, B, true) == 0;
}

int32_t STDMETHODCALLTYPE TVYRStringComparer::GetHashCode(const String& S)
{
  const uint32_t bytes = static_cast<uint32_t>(S.size() * sizeof(Char));
  if (!FIgnoreCase)
    return static_cast<int32_t>(TVYRHashBobJenkins::HashLittle(S.data(), bytes, 0));
  Char buffer[256];
  String heap;
  const Char* upper = UpperCaseUnits(S, buffer, 256, heap);
  return static_cast<int32_t>(TVYRHashBobJenkins::HashLittle(upper, bytes, 0));
}

TVYRStringSet::TVYRStringSet(bool AIgnoreCase, int32_t ACapacity)
    : TVYRHashSet<String>(New<TVYRStringComparer>(AIgnoreCase), ACapacity)
{
}

// ---------------------------------------------------------------------------------------------
// TVYRStringSharedTable

TVYRStringSharedTable::TVYRStringSharedTable() : FBuckets(65535, nullptr), FBucketCount(65535)
{
}

TVYRStringSharedTable::~TVYRStringSharedTable()
{
  Clear();
  TItemArray().swap(FBuckets);
}

const String& TVYRStringSharedTable::Share(const String& AText)
{
  return Share(AText.data(), static_cast<int32_t>(AText.size()), &AText);
}

const String& TVYRStringSharedTable::Share(const Char* ABuffer, int32_t ALength)
{
  return Share(ABuffer, ALength, nullptr);
}

const String& TVYRStringSharedTable::Share(const Char* ABuffer, int32_t ALength, const String* ASource)
{
  if (ALength < 0 || !ABuffer)
    ALength = 0;
  uint32_t hash = TVYRHashBobJenkins::HashLittle(ABuffer, static_cast<uint32_t>(ALength) * sizeof(Char), 0);
  TItem** link = &FBuckets[hash % static_cast<uint32_t>(FBucketCount)];
  for (TItem* item = *link; item; item = item->Next)
  {
    if (item->Hash == hash && item->Text.size() == static_cast<size_t>(ALength) &&
        std::wmemcmp(item->Text.data(), ABuffer, static_cast<size_t>(ALength)) == 0)
      return item->Text;
    link = &item->Next;
  }
  TItem* item = New<TItem>();
  if (ASource)
    item->Text = *ASource;
  else
    item->Text.assign(ABuffer, static_cast<size_t>(ALength));
  item->Hash = hash;
  *link = item;
  return item->Text;
}

void TVYRStringSharedTable::Clear()
{
  for (TItem*& head : FBuckets)
  {
    TItem* item = head;
    head = nullptr;
    while (item)
    {
      TItem* next = item->Next;
      item->Free();
      item = next;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRListenerList

TVYRListenerList::TVYRListenerList(int32_t ACapacity) : FListeners(New<TVYRInterfaceList>())
{
  AttachNotifications();
  if (ACapacity > 0)
    FListeners->SetCapacity(ACapacity);
  FLock = New<TVYRCriticalSection>(this, String());
}

TVYRListenerList::~TVYRListenerList()
{
  FListeners->SetOnNotify(nullptr);
  FreeAndNil(FLock);
  FreeAndNil(FListeners);
}

void TVYRListenerList::AttachNotifications()
{
  FListeners->SetOnNotify([this](TObject*, const TComPtr<IUnknown>&, TCollectionNotification) { CallNotifyEvent(this, OnChanged); });
}

void TVYRListenerList::Add(IUnknown* AListener)
{
  TVYRLockScope lock(FLock);
  FListeners->Add(TComPtr<IUnknown>(AListener));
}

void TVYRListenerList::Remove(IUnknown* AListener)
{
  TVYRLockScope lock(FLock);
  if (FCurrentListener == AListener)
    FCurrentListener = nullptr;
  FListeners->Remove(TComPtr<IUnknown>(AListener));
}

void TVYRListenerList::Clear()
{
  TVYRLockScope lock(FLock);
  if (FListeners->Count() == 0)
    return;
  FListeners->SetOnNotify(nullptr);
  try
  {
    FListeners->Clear();
  }
  catch (...)
  {
    AttachNotifications();
    throw;
  }
  AttachNotifications();
  CallNotifyEvent(this, OnChanged);
}

bool TVYRListenerList::Contains(const GUID& AIID)
{
  TVYRLockScope lock(FLock);
  for (const TComPtr<IUnknown>& listener : *FListeners)
    if (Supports(listener.Get(), AIID))
      return true;
  return false;
}

void TVYRListenerList::EnumCore(const GUID* AIID, const std::function<void(IUnknown*)>& ACall)
{
  TVYRLockScope lock(FLock);
  // A nested pass of the same list (from a callback) gives the outer one its state back.
  struct TRestore
  {
    IUnknown*& Field;
    IUnknown* Saved;
    ~TRestore() { Field = Saved; }
  } restore{FCurrentListener, FCurrentListener};

  int32_t i = 0;
  while (i < FListeners->Count())
  {
    // The pass holds the listener, so one that removes itself lives until its call returns.
    TComPtr<IUnknown> listener = FListeners->Items(i);
    FCurrentListener = listener.Get();
    if (!AIID)
      ACall(listener.Get());
    else
    {
      TComPtr<IUnknown> intf;
      if (SupportsIntf(listener.Get(), *AIID, reinterpret_cast<void**>(intf.ReleaseAndGetAddressOf())))
        ACall(intf.Get());
    }
    // A listener that removed itself leaves the next one in its place.
    if (FCurrentListener)
      ++i;
  }
}
