/*
 * Supplies the parts that typed collections share, and several ready-made lists. Hash tables get
 * power-of-two capacities and comparers for strings and variants, where values that are equal must
 * also hash alike. The change-tracking lists route item notices through Notify to OnChanged, and
 * the owning list frees objects on the same path. The listener list runs callbacks under its lock
 * and copes with a listener that removes itself. The fast object list skips notices and can free
 * its objects in chunks on several threads, reporting the first error only after the list is
 * emptied.
 */
#include "VYR.Classes.Collections.h"
#include "VYR.Hashes.h"
#include "VYR.Utils.Strings.Routines.h"
#include "System.Math.h"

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

// Orders in stages: empty before null before everything else, then two strings as text, then two
// other plain values as numbers, and last by type code. A string against a number is therefore
// never converted; the type code decides.
template <>
int32_t DefaultCompare<Variant>(const Variant& L, const Variant& R)
{
  if (L == R)
    return 0;
  auto rank = [](const Variant& V) { return V.IsEmpty() ? 0 : (V.IsNull() ? 1 : 2); };
  int rl = rank(L), rr = rank(R);
  // When either rank is below 2 there is no value to look at, so the ranks alone give the answer:
  // empty against null is 0 against 1, hence -1.
  if (rl != rr || rl < 2)
    return Sign3(rl, rr);
  if (IsVariantString(L) && IsVariantString(R))
    return DefaultCompare(L.AsString(), R.AsString());
  if (!L.IsArray() && !R.IsArray() && !IsVariantString(L) && !IsVariantString(R))
  {
    try
    {
      // Both sides are converted before comparing, so a failure on either one leaves the whole
      // decision to the type code.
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

// Rounds up to a power of two, at least 4, and leaves at least one slot free when the table holds
// ACount items. A request of 5 with 3 items gives 8; a request of 8 with 8 items gives 16. Below 1
// the result is 0, a table without storage. ACount must not exceed ACapacity, as only an exactly
// full table is widened.
int32_t VYRHashTableCapacity(int32_t ACapacity, int32_t ACount)
{
  if (ACapacity < 1)
    return 0;
  // Checked before the loop, so the doubling stops at the maximum at the latest and cannot
  // overflow.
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
  // Twice the maximum would not fit in 32 bits, so the test comes before the multiplication. A
  // capacity of 0 grows to 4, and 4 grows to 8.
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
  // The result points into either AStackBuffer or AHeap. Both belong to the caller and must
  // outlive the use of the pointer.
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
  // Each interface is a separate base with its own address, so the cast must name the very one
  // that was asked for.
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
  // Texts of different length are unequal in both modes, which spares the comparison for most
  // mismatches in a hash lookup.
  if (A.size() != B.size())
    return false;
  if (!FIgnoreCase)
    return std::wmemcmp(A.data(), B.data(), A.size()) == 0;
  return vyCompareStrings(A, B, true) == 0;
}

// When case is ignored the upper-cased text is hashed, so "Abc" and "ABC" land in the same slot
// and Equals can then match them. The byte count is taken from S, so the upper-cased text must
// have the same number of units.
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

// Finds the text in its bucket's chain or appends a new item to it. The returned reference points
// into the item, so it is valid until Clear or the table's destruction. A null buffer or negative
// length is read as empty text.
const String& TVYRStringSharedTable::Share(const Char* ABuffer, int32_t ALength, const String* ASource)
{
  if (ALength < 0 || !ABuffer)
    ALength = 0;
  uint32_t hash = TVYRHashBobJenkins::HashLittle(ABuffer, static_cast<uint32_t>(ALength) * sizeof(Char), 0);
  // link is the address of the pointer that led to the current item: first the bucket head, then
  // each Next. When the search fails it is the end of the chain, so storing the new item there
  // works the same for an empty bucket and a filled one.
  TItem** link = &FBuckets[hash % static_cast<uint32_t>(FBucketCount)];
  for (TItem* item = *link; item; item = item->Next)
  {
    // The full hash and the length are compared first, so the characters are read only for a
    // probable match.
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
      // Next must be read before Free, as the item's memory is gone afterwards.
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
  // Freeing the list would otherwise send notices for the remaining listeners and raise OnChanged
  // on an object already being destroyed.
  FListeners->SetOnNotify(nullptr);
  FreeAndNil(FLock);
  FreeAndNil(FListeners);
}

// Turns each notice of the inner list into OnChanged. The handler captures this, so it has to be
// detached before the object goes.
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
  // Tells a running EnumCore that its current listener has gone, so the pass does not step over
  // the one that moves into the slot.
  if (FCurrentListener == AListener)
    FCurrentListener = nullptr;
  FListeners->Remove(TComPtr<IUnknown>(AListener));
}

void TVYRListenerList::Clear()
{
  TVYRLockScope lock(FLock);
  if (FListeners->Count() == 0)
    return;
  // With the handler detached, clearing raises OnChanged once at the end instead of once for each
  // listener. The guard attaches it again even if the clearing raises. An empty list returns
  // earlier and announces nothing.
  FListeners->SetOnNotify(nullptr);
  {
    TLeaveGuard attach([this] { AttachNotifications(); });
    FListeners->Clear();
  }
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

// Calls ACall for each listener, or with AIID only for those that support it, passing that
// interface. The lock is held during the callbacks. Count is read anew on each round, so a
// listener added meanwhile is reached in the same pass. With A, B and C in the list, if B removes
// itself at index 1, the index stays 1 and C comes next.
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

// ---------------------------------------------------------------------------------------------
// TVYRList

VYR_IMPLEMENT_CLASS_F(TVYRList, TList, &PlainFactory<TVYRList>)

void TVYRList::Notify(void* AItem, TListNotification AAction)
{
  TList::Notify(AItem, AAction);
  DoChanged();
}

void TVYRList::DoChanged()
{
  if (OnChanged)
    OnChanged(this);
}

void TVYRList::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  TList::Exchange(AIndex1, AIndex2);
  DoChanged();
}

// Both indexes must be in 0..Count-1, so Count itself is not accepted as a target for the end. A
// refused call changes nothing and raises no event.
bool TVYRList::ChangePlace(int32_t AOldIndex, int32_t ANewIndex)
{
  if (AOldIndex < 0 || AOldIndex >= Count() || ANewIndex < 0 || ANewIndex >= Count())
    return false;
  Move(AOldIndex, ANewIndex);
  DoChanged();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRObjectList

VYR_IMPLEMENT_CLASS_F(TVYRObjectList, TVYRList, &PlainFactory<TVYRObjectList>)

void TVYRObjectList::BeforeDestruction()
{
  TVYRList::BeforeDestruction();
  // The pointer list's own destructor clears without reaching this class.
  if (FOwnsObjects)
    Clear();
}

// Goes on after an object that raises, so one failure does not keep the others alive; the first
// error is raised again once the list is empty. Deleting from the end avoids shifting the
// remaining slots.
void TVYRObjectList::Clear()
{
  std::exception_ptr error;
  // Each Delete takes its slot out before the object goes, so the loop always ends.
  while (Count() > 0)
    try
    {
      Delete(Count() - 1);
    }
    catch (...)
    {
      if (!error)
        error = std::current_exception();
    }
  TVYRList::Clear();
  if (error)
    std::rethrow_exception(error);
}

// Hands the object to the caller, who must free it from then on even if the list owns its objects.
// An index out of range gives null and no notice.
TObject* TVYRObjectList::Extract(int32_t AIndex)
{
  if (AIndex < 0 || AIndex >= Count())
    return nullptr;
  TObject* result = Items(AIndex);
  // An empty slot is deleted without a notice, so nothing is freed; the extraction itself is
  // announced for every item, an empty one included.
  List()[AIndex] = nullptr;
  Delete(AIndex);
  Notify(result, lnExtracted);
  return result;
}

void TVYRObjectList::Notify(void* AItem, TListNotification AAction)
{
  // Only lnDeleted frees. Extraction arrives here as lnExtracted, so the object survives it, and
  // null slots are passed over.
  if (AAction == lnDeleted && FOwnsObjects && AItem)
    VYRNotifyBoth([&] { static_cast<TObject*>(AItem)->Free(); }, [&] { TVYRList::Notify(AItem, AAction); });
  else
    TVYRList::Notify(AItem, AAction);
}

// ---------------------------------------------------------------------------------------------
// TVYRComponentList

VYR_IMPLEMENT_CLASS_F(TVYRComponentList, TComponentList, &PlainFactory<TVYRComponentList>)

TComponent* TVYRComponentList::Find(const String& AName, bool ARecursive) const
{
  // Components without a name would otherwise match an empty search text.
  if (AName.empty())
    return nullptr;
  for (int32_t i = 0; i < Count(); ++i)
  {
    TComponent* component = Items(i);
    if (!component)
      continue;
    if (vySameText(component->Name(), AName))
      return component;
    // The search goes depth first: everything below this component is searched before the next
    // item of the list, so a nested match here wins over a later item with the same name.
    if (ARecursive)
      if (TComponent* found = vyFindComponent(component, AName, true))
        return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVYRListHelper

int32_t TVYRListHelper::AddIfAbsent(void* AItem)
{
  int32_t index = FList->IndexOf(AItem);
  return index >= 0 ? index : FList->Add(AItem);
}

// Returns the index of the last item added, or 0 when the source is null or empty; 0 alone
// therefore does not prove that something was added.
int32_t TVYRListHelper::AddRange(TList* ASource)
{
  int32_t result = 0;
  if (!ASource)
    return result;
  // Counted once, so a list can be added to itself.
  int32_t count = ASource->Count();
  EnsureCapacity(count);
  for (int32_t i = 0; i < count; ++i)
    result = FList->Add(ASource->Items(i));
  return result;
}

void TVYRListHelper::EnsureCapacity(int32_t AItemCount)
{
  // AItemCount is the number of items to come, not the total. The 64-bit sum keeps a huge request
  // from wrapping to a negative value and passing as already satisfied.
  int64_t needed = static_cast<int64_t>(FList->Count()) + AItemCount;
  if (needed <= FList->Capacity())
    return;
  if (needed > INT32_MAX)
    OutOfMemoryError();
  FList->SetCapacity(static_cast<int32_t>(needed));
}

// Both reorderings write the slots directly: setting an item would tell the list that the old
// one was deleted, and an owning list would free it.
void TVYRListHelper::Invert()
{
  std::reverse(FList->List(), FList->List() + FList->Count());
}

void TVYRListHelper::Shuffle()
{
  // Works from a copy of the pointers, as the slots are overwritten while items are still being
  // drawn.
  std::vector<void*> left(FList->List(), FList->List() + FList->Count());
  void** slots = FList->List();
  for (size_t i = 0; !left.empty(); ++i)
  {
    // The last remaining item fills the gap of the one drawn, so nothing is shifted. From A, B, C
    // a pick of 0 puts A in the first slot and leaves C, B for the next draw.
    size_t pick = static_cast<size_t>(Random(static_cast<int32_t>(left.size())));
    slots[i] = left[pick];
    left[pick] = left.back();
    left.pop_back();
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRVariantComparer

VYR_IMPLEMENT_CLASS_F(TVYRVariantComparer, TInterfacedObject, &PlainFactory<TVYRVariantComparer>)

bool TVYRVariantComparer::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IComparer<Variant>>()))
  {
    *AObj = static_cast<IComparer<Variant>*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IEqualityComparer<Variant>>()))
  {
    *AObj = static_cast<IEqualityComparer<Variant>*>(this);
    return true;
  }
  return TInterfacedObject::GetInterface(AIID, AObj);
}

namespace
{
// The text of a value for the comparer's last resort: null and empty read as empty text.
String VariantText(const Variant& V)
{
  return V.IsNull() ? String() : V.AsString();
}
} // namespace

int32_t STDMETHODCALLTYPE TVYRVariantComparer::Compare(const Variant& A, const Variant& B)
{
  switch (VarCompareValue(A, B))
  {
  case vrEqual:
    return 0;
  case vrLessThan:
    return -1;
  case vrGreaterThan:
    return 1;
  default:
    // Values with no order between them are compared as text, and Sign3 reduces that result to -1,
    // 0 or 1 like the other branches.
    return Sign3(CompareStr(VariantText(A), VariantText(B)), 0);
  }
}

bool STDMETHODCALLTYPE TVYRVariantComparer::Equals(const Variant& A, const Variant& B)
{
  return VarCompareValue(A, B) == vrEqual;
}

int32_t STDMETHODCALLTYPE TVYRVariantComparer::GetHashCode(const Variant& V)
{
  // Numbers of different kinds can be equal (1, 1.0, currency 1): each is hashed as the value
  // of one kind, a 32-bit integer when it is one, else a double.
  switch (V.VarType())
  {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
  case varUInt64:
  case varSingle:
  case varDouble:
  case varCurrency:
  case varDate:
  {
    double d = V.AsDouble();
    // The range test precedes the cast, because converting a double outside the 32-bit range is
    // undefined. So 1 and 1.0 both hash as the integer 1, while 1.5 and 4294967296 hash as
    // doubles. NaN fails the first comparison and infinity the range test, so both are hashed as
    // doubles too.
    if (d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX)
      return static_cast<int32_t>(vyVariantHash(Variant(static_cast<int32_t>(d))));
    return static_cast<int32_t>(vyVariantHash(Variant(d)));
  }
  default:
    return static_cast<int32_t>(vyVariantHash(V));
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRFastObjectList

VYR_IMPLEMENT_CLASS_F(TVYRFastObjectList, TObject, &PlainFactory<TVYRFastObjectList>)

// One run of a multithreaded clear: frees its objects in order, clearing each slot first. An
// object whose Free raises stays alive; the run goes on and keeps the first error.
class TVYRFastObjectList::TMtChunk : public TObject
{
  VYR_TEMPLATE_CLASS(TMtChunk, TObject, L"TVYRFastObjectList.TMtChunk")
public:
  TMtChunk(TObject** AFirst, int32_t ACount) : FLeft(ACount), FNext(AFirst) {}

  // The slot is cleared and the counters advance before Free runs, so no object is visited twice.
  // Calling this again on a finished run does nothing, which ClearMultithreaded relies on.
  void Execute()
  {
    while (FLeft > 0)
    {
      TObject* obj = *FNext;
      *FNext++ = nullptr;
      --FLeft;
      if (obj)
        try
        {
          obj->Free();
        }
        catch (...)
        {
          if (!FError)
            FError = std::current_exception();
        }
    }
  }
  const std::exception_ptr& Error() const { return FError; }

private:
  int32_t FLeft;
  TObject** FNext;
  std::exception_ptr FError;
};

int32_t TVYRFastObjectList::FProcessorCount = 0;

void TVYRFastObjectList::BeforeDestruction()
{
  // Items are freed before the destructor starts, while the list is still whole. Clear raises an
  // item's error from here.
  TObject::BeforeDestruction();
  Clear(false);
}

int32_t TVYRFastObjectList::Add(TObject* AObject)
{
  if (FCount + 1 > FCapacity)
    EnsureCapacity(FCount + 1);
  FItems[FCount] = AObject;
  return FCount++;
}

// AItemCount comes on top of the items already present, and the capacity ends above that sum. With
// 4 items, a capacity of 4 and 4 more to come, the sum is 8 and the capacity goes from 4 through 8
// to 16.
void TVYRFastObjectList::EnsureCapacity(int32_t AItemCount)
{
  int64_t needed = static_cast<int64_t>(FCount) + AItemCount;
  if (needed < FCapacity)
    return;
  // Doubling in 64 bits lets the loop pass INT32_MAX without overflow, so the test after it can
  // refuse the size. Starting from 0, max gives the first step of 4.
  int64_t capacity = FCapacity;
  while (capacity <= needed)
    capacity = std::max<int64_t>(capacity * 2, 4);
  if (capacity > INT32_MAX)
    OutOfMemoryError();
  try
  {
    FItems.resize(static_cast<size_t>(capacity));
  }
  catch (const std::bad_alloc&)
  {
    OutOfMemoryError();
  }
  FCapacity = static_cast<int32_t>(capacity);
}

void TVYRFastObjectList::Clear(bool AKeepCapacity)
{
  // The run holds a raw pointer into FItems, so an object being freed must not add to this list
  // and move the storage.
  TMtChunk all(FItems.data(), FCount);
  all.Execute();
  // The list is emptied before the error is raised again, so a caller that catches it finds no
  // half-cleared list.
  Flush(AKeepCapacity);
  if (all.Error())
    std::rethrow_exception(all.Error());
}

// Splits the slots into adjoining runs, one for each chunk, so no two threads touch the same slot.
// Objects may be freed on another thread and at the same time as others, so their destructors must
// allow that. When several chunks fail, the error of the first in list order is raised.
void TVYRFastObjectList::ClearMultithreaded(bool AKeepCapacity)
{
  if (FCount == 0)
    return;
  std::vector<int32_t> sizes = ChunkSizes(FCount);
  std::vector<TMtChunk*> chunks;
  chunks.reserve(sizes.size());
  // This guard is declared first and so runs last: the chunks must live through the finishing pass
  // and the check of their errors.
  TLeaveGuard freeChunks([&] {
    for (TMtChunk* chunk : chunks)
      chunk->Free();
  });
  TObject** next = FItems.data();
  for (int32_t size : sizes)
  {
    chunks.push_back(New<TMtChunk>(next, size));
    next += size;
  }
  {
    // Chunks the pool never took (when the run raised) are finished here, so every object
    // goes whatever the run answers.
    TLeaveGuard finish([&] {
      for (TMtChunk* chunk : chunks)
        chunk->Execute();
      Flush(AKeepCapacity);
    });
    TVYRMultithreadedOperation::Run(reinterpret_cast<void* const*>(chunks.data()), static_cast<int32_t>(chunks.size()),
        [](void* AChunk) { static_cast<TMtChunk*>(AChunk)->Execute(); });
  }
  for (TMtChunk* chunk : chunks)
    if (chunk->Error())
      std::rethrow_exception(chunk->Error());
}

// Forgets the items without freeing them, so objects the list still holds must be freed first, as
// both clears do. Swapping with an empty vector releases the storage, which a mere clear of it
// would not guarantee.
void TVYRFastObjectList::Flush(bool AKeepCapacity)
{
  FCount = 0;
  if (!AKeepCapacity)
  {
    TPointerList().swap(FItems);
    FCapacity = 0;
  }
}

TObject* TVYRFastObjectList::Items(int32_t AIndex) const
{
  // Checked against FCount, because FItems is as long as the capacity and has slots beyond the
  // last item.
  if (AIndex < 0 || AIndex >= FCount)
    ListIndexError(AIndex);
  return FItems[AIndex];
}

// Uses at most 4 chunks and never more than there are items, so none is empty. The last one takes
// the remainder: 10 items on 4 processors give 2, 2, 2 and 4.
std::vector<int32_t> TVYRFastObjectList::ChunkSizes(int32_t ACount)
{
  std::vector<int32_t> result;
  if (ACount < 1)
    return result;
  int32_t chunks = std::clamp(std::min(ProcessorCount(), 4), 1, ACount);
  result.assign(static_cast<size_t>(chunks), ACount / chunks);
  result.back() += ACount % chunks;
  return result;
}

int32_t TVYRFastObjectList::ProcessorCount()
{
  // A value above 0 from SetProcessorCount overrides the system's number for all lists, as the
  // field is static. Setting 0 or less returns to asking the system, which is done on each call.
  if (FProcessorCount > 0)
    return FProcessorCount;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int32_t>(info.dwNumberOfProcessors);
}

void TVYRFastObjectList::SetProcessorCount(int32_t AValue)
{
  FProcessorCount = AValue;
}
