#include "System.Classes.h"

#include <map>

VYR_IMPLEMENT_CLASS_F(TList, TObject, &PlainFactory<TList>)
VYR_IMPLEMENT_CLASS(TPersistent, TObject)
VYR_IMPLEMENT_CLASS_F(TCollectionItem, TPersistent, &CollectionItemFactory<TCollectionItem>)
VYR_IMPLEMENT_CLASS(TCollection, TPersistent)
VYR_IMPLEMENT_CLASS(TOwnedCollection, TCollection)
VYR_IMPLEMENT_CLASS_F(TComponent, TPersistent, &ComponentFactory<TComponent>)

VYR_PUBLISHED_BEGIN(TComponent)
  VYR_PROPERTY(Name).NoStored(),
  VYR_PROPERTY(Tag).Default(0),
VYR_PUBLISHED_END

namespace
{
// Runs one step of a destructor. Nothing may leave a destructor, so an error goes to the
// current-exception handler and the destruction goes on with its next step.
template <class F>
void DestructorStep(F&& AStep) noexcept
{
  try
  {
    AStep();
  }
  catch (...)
  {
    HandleCurrentException(nullptr);
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TList

void ListIndexError(int64_t AIndex)
{
  throw EListError(L"List index out of bounds (%d)", {AIndex});
}

void TList::Error(const String& AMessage, int64_t AData)
{
  throw EListError(AMessage, {AData});
}

TList::~TList()
{
  Clear();
}

void TList::SetCount(int32_t ACount)
{
  if (ACount < 0)
    throw EListError(L"List count out of bounds (%d)", {ACount});
  while (Count() > ACount)
    Delete(Count() - 1);
  FItems.resize(static_cast<size_t>(ACount), nullptr);
}

void TList::SetCapacity(int32_t ACapacity)
{
  if (ACapacity < Count())
    throw EListError(L"List capacity out of bounds (%d)", {ACapacity});
  if (static_cast<size_t>(ACapacity) > FItems.capacity())
    FItems.reserve(static_cast<size_t>(ACapacity));
  else
    FItems.shrink_to_fit();
}

void* TList::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    ListIndexError(AIndex);
  return FItems[AIndex];
}

void TList::SetItems(int32_t AIndex, void* AItem)
{
  if (AIndex < 0 || AIndex >= Count())
    ListIndexError(AIndex);
  void* old = FItems[AIndex];
  if (old == AItem)
    return;
  FItems[AIndex] = AItem;
  if (old)
    Notify(old, lnDeleted);
  if (AItem)
    Notify(AItem, lnAdded);
}

int32_t TList::Add(void* AItem)
{
  FItems.push_back(AItem);
  if (AItem)
    Notify(AItem, lnAdded);
  return Count() - 1;
}

void TList::Insert(int32_t AIndex, void* AItem)
{
  if (AIndex < 0 || AIndex > Count())
    ListIndexError(AIndex);
  FItems.insert(FItems.begin() + AIndex, AItem);
  if (AItem)
    Notify(AItem, lnAdded);
}

void TList::Delete(int32_t AIndex)
{
  if (AIndex < 0 || AIndex >= Count())
    ListIndexError(AIndex);
  void* item = FItems[AIndex];
  FItems.erase(FItems.begin() + AIndex);
  if (item)
    Notify(item, lnDeleted);
}

int32_t TList::Remove(void* AItem)
{
  int32_t i = IndexOf(AItem);
  if (i >= 0)
    Delete(i);
  return i;
}

void* TList::Extract(void* AItem)
{
  int32_t i = IndexOf(AItem);
  if (i < 0)
    return nullptr;
  FItems.erase(FItems.begin() + i);
  Notify(AItem, lnExtracted);
  return AItem;
}

int32_t TList::IndexOf(void* AItem) const
{
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TList::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  if (AIndex1 < 0 || AIndex1 >= Count())
    ListIndexError(AIndex1);
  if (AIndex2 < 0 || AIndex2 >= Count())
    ListIndexError(AIndex2);
  std::swap(FItems[AIndex1], FItems[AIndex2]);
}

void TList::Move(int32_t ACurIndex, int32_t ANewIndex)
{
  if (ACurIndex == ANewIndex)
    return;
  if (ANewIndex < 0 || ANewIndex >= Count())
    ListIndexError(ANewIndex);
  void* item = Items(ACurIndex);
  FItems.erase(FItems.begin() + ACurIndex);
  FItems.insert(FItems.begin() + ANewIndex, item);
}

void TList::Clear()
{
  while (!FItems.empty())
    Delete(Count() - 1);
  FItems.shrink_to_fit();
}

void TList::Pack()
{
  FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

void TList::Sort(TListSortCompare ACompare)
{
  SortInBounds(FItems, [&](void* a, void* b) { return ACompare(a, b) < 0; });
}

// ---------------------------------------------------------------------------------------------
// TPersistent

void TPersistent::Assign(TPersistent* ASource)
{
  if (ASource)
    ASource->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* ADest)
{
  ADest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* ASource)
{
  String source = ASource ? ASource->ClassName() : String(L"nil");
  throw EConvertError(L"Cannot assign a %s to a %s", {source, ClassName()});
}

String TPersistent::GetNamePath()
{
  return ClassName();
}

TPersistent* GetPersistentOwner(TPersistent* A)
{
  return A ? A->GetOwner() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* ACollection)
{
  SetCollection(ACollection);
}

TCollectionItem::~TCollectionItem()
{
  // Only an item that was never freed (its descendant's constructor failed) is still listed.
  LeaveCollection();
}

void TCollectionItem::BeforeDestruction()
{
  LeaveCollection();
  TPersistent::BeforeDestruction();
}

void TCollectionItem::LeaveCollection() noexcept
{
  TCollection* collection = FCollection;
  if (!collection)
    return;
  DestructorStep([&] { collection->Notify(this, cnDeleting); });
  DestructorStep([&] { collection->RemoveItem(this); });
  // Whatever a handler did, the collection keeps no pointer to this item.
  auto it = std::find(collection->FItems.begin(), collection->FItems.end(), this);
  if (it != collection->FItems.end())
    collection->FItems.erase(it);
  FCollection = nullptr;
}

void TCollectionItem::SetCollection(TCollection* AValue)
{
  if (FCollection == AValue)
    return;
  if (FCollection)
    FCollection->RemoveItem(this);
  if (AValue)
    AValue->InsertItem(this);
}

int32_t TCollectionItem::Index() const
{
  if (!FCollection)
    return -1;
  auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

void TCollectionItem::SetIndex(int32_t AValue)
{
  int32_t cur = Index();
  if (cur >= 0 && cur != AValue)
  {
    FCollection->MoveItem(this, AValue);
    Changed(true);
  }
}

String TCollectionItem::DisplayName() const
{
  return ClassName();
}

String TCollectionItem::GetNamePath()
{
  if (FCollection)
    return FCollection->GetNamePath() + L"[" + IntToStr(Index()) + L"]";
  return ClassName();
}

void TCollectionItem::Changed(bool AAllItems)
{
  if (FCollection && FCollection->FUpdateCount == 0)
    FCollection->Update(AAllItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner()
{
  return FCollection;
}

// ---------------------------------------------------------------------------------------------
// TCollection

TCollection::TCollection(TCollectionItemClass AItemClass) : FItemClass(AItemClass)
{
}

void TCollection::BeforeDestruction()
{
  TPersistent::BeforeDestruction();
  // No change reports while the items go.
  struct TLeave
  {
    int32_t& Count;
    ~TLeave() { --Count; }
  } leave{++FUpdateCount};
  FreeItems();
}

TCollection::~TCollection()
{
  // Freed through Free, the items are gone already; this covers a collection deleted without it.
  FUpdateCount = 1;
  if (!FItems.empty())
    DestructorStep([this] { FreeItems(); });
}

TCollectionItem* TCollection::Add()
{
  TObject* obj = FItemClass->Create(this);
  return static_cast<TCollectionItem*>(obj);
}

TCollectionItem* TCollection::Insert(int32_t AIndex)
{
  TCollectionItem* item = Add();
  item->SetIndex(AIndex);
  return item;
}

void TCollection::Delete(int32_t AIndex)
{
  FreeItem(Items(AIndex));
}

void TCollection::Clear()
{
  if (FItems.empty())
    return;
  TUpdateGuard update(this);
  FreeItems();
}

void TCollection::Exchange(int32_t AIndex1, int32_t AIndex2)
{
  Items(AIndex1);
  Items(AIndex2);
  std::swap(FItems[AIndex1], FItems[AIndex2]);
  Changed();
}

TCollectionItem* TCollection::FindItemID(int32_t AID) const
{
  for (auto* item : FItems)
    if (item->FID == AID)
      return item;
  return nullptr;
}

TCollectionItem* TCollection::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    ListIndexError(AIndex);
  return FItems[AIndex];
}

void TCollection::SetItems(int32_t AIndex, TCollectionItem* AValue)
{
  Items(AIndex)->Assign(AValue);
}

void TCollection::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TCollection::StaticClass()))
  {
    auto* src = static_cast<TCollection*>(ASource);
    TUpdateGuard update(this);
    Clear();
    for (auto* item : src->FItems)
      Add()->Assign(item);
    return;
  }
  TPersistent::Assign(ASource);
}

String TCollection::GetNamePath()
{
  TPersistent* owner = GetOwner();
  if (!owner)
    return ClassName();
  String attr = GetAttrName();
  String path = owner->GetNamePath();
  return attr.empty() ? path : path + L"." + attr;
}

void TCollection::BeginUpdate()
{
  ++FUpdateCount;
}

void TCollection::EndUpdate()
{
  --FUpdateCount;
  Changed();
}

void TCollection::Changed()
{
  if (FUpdateCount == 0)
    Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* AItem)
{
  FItems.push_back(AItem);
  AItem->FCollection = this;
  AItem->FID = FNextID++;
  Notify(AItem, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* AItem)
{
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  if (it == FItems.end())
    return;
  Notify(AItem, cnExtracting);
  FItems.erase(it);
  AItem->FCollection = nullptr;
  Notify(AItem, cnExtracted);
  Changed();
}

// Frees one item. When its Free raises, the item stays alive but leaves the collection (with
// the extraction notices, when they can be given), so the collection keeps no pointer to it.
void TCollection::FreeItem(TCollectionItem* AItem)
{
  // Made first, so it runs last: whatever the notices do, the collection lets go of the item.
  TFailureGuard forget([this, AItem] {
    auto it = std::find(FItems.begin(), FItems.end(), AItem);
    if (it != FItems.end())
    {
      FItems.erase(it);
      AItem->FCollection = nullptr;
    }
  });
  TFailureGuard extract([this, AItem] { RemoveItem(AItem); });
  AItem->Free();
}

// Frees every item, the last first, even when one's Free raises; the first error propagates
// after all the others went.
void TCollection::FreeItems()
{
  std::exception_ptr error;
  while (!FItems.empty())
    try
    {
      FreeItem(FItems.back());
    }
    catch (...)
    {
      if (!error)
        error = std::current_exception();
    }
  if (error)
    std::rethrow_exception(error);
}

void TCollection::MoveItem(TCollectionItem* AItem, int32_t ANewIndex)
{
  if (ANewIndex < 0 || ANewIndex >= Count())
    ListIndexError(ANewIndex);
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  FItems.erase(it);
  FItems.insert(FItems.begin() + ANewIndex, AItem);
}

// ---------------------------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent* AOwner)
{
  if (AOwner)
    AOwner->InsertComponent(this);
}

void TComponent::BeforeDestruction()
{
  if (!FComponentState.Contains(csDestroying))
    Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  // Last, so a component whose children refused to go stays with its owner; the owner hears
  // of it while it is still whole.
  LeaveOwner();
}

TComponent::~TComponent()
{
  // Freed through Free, nothing is left to do here; this covers a component deleted without it
  // (a member or stack object, or one whose AfterConstruction raised). A raising notification
  // handler stops no step: every watcher is told (each call takes its watcher off the list
  // first) and every owned component goes.
  Destroying();
  while (!FFreeNotifies.empty())
    DestructorStep([this] { RemoveFreeNotifications(); });
  DestructorStep([this] { DestroyComponents(); });
  LeaveOwner();
}

void TComponent::LeaveOwner() noexcept
{
  TComponent* owner = FOwner;
  if (!owner)
    return;
  DestructorStep([&] { owner->Notification(this, opRemove); });
  owner->Remove(this);
}

bool TComponent::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return TPersistent::GetInterface(AIID, AObj);
}

void TComponent::SetName(const String& AName)
{
  if (FName == AName)
    return;
  if (!AName.empty() && !IsValidIdent(AName))
    throw EComponentError(L"''%s'' is not a valid component name", {AName});
  if (FOwner)
    FOwner->ValidateRename(this, FName, AName);
  else
    ValidateRename(nullptr, FName, AName);
  FName = AName;
}

void TComponent::ValidateRename(TComponent* AComponent, const String& ACurName, const String& ANewName)
{
  if (AComponent && !SameText(ACurName, ANewName) && !ANewName.empty())
  {
    TComponent* other = FindComponent(ANewName);
    if (other && other != AComponent)
      throw EComponentError(L"A component named %s already exists", {ANewName});
  }
}

TComponent* TComponent::Components(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= ComponentCount())
    ListIndexError(AIndex);
  return FComponents[AIndex];
}

int32_t TComponent::ComponentIndex() const
{
  if (!FOwner)
    return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TComponent::SetComponentIndex(int32_t AValue)
{
  if (!FOwner)
    return;
  auto& list = FOwner->FComponents;
  int32_t cur = ComponentIndex();
  if (cur < 0)
    return;
  AValue = std::clamp(AValue, 0, static_cast<int32_t>(list.size()) - 1);
  list.erase(list.begin() + cur);
  list.insert(list.begin() + AValue, this);
}

TComponent* TComponent::FindComponent(const String& AName) const
{
  if (AName.empty())
    return nullptr;
  for (auto* c : FComponents)
    if (SameText(c->FName, AName))
      return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
  if (AComponent->FOwner)
    AComponent->FOwner->RemoveComponent(AComponent);
  ValidateRename(AComponent, String(), AComponent->FName);
  Insert(AComponent);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent)
{
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent)
{
  AComponent->FOwner = nullptr;
  // Its former siblings were told it left, so none of them watches it any more.
  AComponent->FWatchedBySibling = false;
  if (AComponent->FFreeNotifies.empty())
    AComponent->FComponentState.Exclude(csFreeNotification);
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end())
    FComponents.erase(it);
}

void TComponent::DestroyComponents()
{
  std::exception_ptr error;
  auto keep = [&error] {
    if (!error)
      error = std::current_exception();
  };
  while (!FComponents.empty())
  {
    TComponent* c = FComponents.back();
    // A child that others watch is announced to its remaining siblings before it goes, so
    // none of them keeps a reference to it. It leaves the list even when that or its Free
    // raises.
    if (c->FComponentState.Contains(csFreeNotification))
      try
      {
        Notification(c, opRemove);
      }
      catch (...)
      {
        keep();
      }
    Remove(c);
    try
    {
      c->Free();
    }
    catch (...)
    {
      keep();
    }
  }
  if (error)
    std::rethrow_exception(error);
}

void TComponent::Destroying()
{
  if (FComponentState.Contains(csDestroying))
    return;
  FComponentState.Include(csDestroying);
  for (auto* c : FComponents)
    c->Destroying();
}

void TComponent::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent)
    RemoveFreeNotification(AComponent);
  // Owned components hear of every insertion and removal under their owner. The list may
  // change while they react, so walk a copy and skip those gone meanwhile. Every one hears even
  // when another raises (a removed component must leave no pointer behind); the first error
  // propagates afterwards.
  if (!FComponents.empty())
  {
    std::exception_ptr error;
    std::vector<TComponent*> owned = FComponents;
    for (auto* c : owned)
      if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end())
        try
        {
          c->Notification(AComponent, AOperation);
        }
        catch (...)
        {
          if (!error)
            error = std::current_exception();
        }
    if (error)
      std::rethrow_exception(error);
  }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
  if (!AComponent || AComponent == this)
    return;
  // Siblings hear of each other through their owner, so they are not linked; the flag still
  // tells the owner to announce this component's removal when it destroys its children.
  if (FOwner && AComponent->FOwner == FOwner)
    FWatchedBySibling = true;
  else if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
  {
    FFreeNotifies.push_back(AComponent);
    AComponent->FreeNotification(this);
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent)
{
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it == FFreeNotifies.end())
    return;
  FFreeNotifies.erase(it);
  // Siblings that watch this component are in no list: their mark keeps the flag.
  if (FFreeNotifies.empty() && !FWatchedBySibling)
    FComponentState.Exclude(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveFreeNotifications()
{
  while (!FFreeNotifies.empty())
  {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, opRemove);
  }
  if (!FWatchedBySibling)
    FComponentState.Exclude(csFreeNotification);
}

String TComponent::GetNamePath()
{
  return FName;
}

void TComponent::BeginLoading()
{
  FComponentState.Include(csLoading);
}

void TComponent::EndLoading()
{
  FComponentState.Exclude(csLoading);
  Loaded();
}

void TComponent::Loaded()
{
  FComponentState.Exclude(csLoading);
}

TComponent* CreateComponent(TComponentClass AClass, TComponent* AOwner)
{
  if (!AClass->InheritsFrom(TComponent::StaticClass()))
    RaiseInvalidCast();
  return static_cast<TComponent*>(AClass->Create(AOwner));
}

// ---------------------------------------------------------------------------------------------
// TComponentList

VYR_IMPLEMENT_CLASS(TComponentList, TList)

// Receives the free notifications of the listed components for the list.
class TComponentList::TNexus : public TComponent
{
  VYR_TEMPLATE_CLASS(TNexus, TComponent, L"TComponentList.TNexus")
public:
  explicit TNexus(TComponentList* AList) : TComponent(nullptr), FList(AList) {}
  TComponentList* FList;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == opRemove && FList)
      FList->ComponentFreed(AComponent);
  }
};

TComponentList::TComponentList() : FNexus(New<TNexus>(this))
{
}

void TComponentList::BeforeDestruction()
{
  TList::BeforeDestruction();
  // Freeing the nexus unlinks it from every listed component; the list hears nothing of that.
  if (FNexus)
  {
    FNexus->FList = nullptr;
    FreeAndNil(FNexus);
  }
}

void TComponentList::Notify(void* AItem, TListNotification AAction)
{
  TList::Notify(AItem, AAction);
  if (!FNexus)
    return;
  auto* component = static_cast<TComponent*>(AItem);
  if (AAction == lnAdded)
    FNexus->FreeNotification(component);
  // A component listed twice stays watched until its last entry goes.
  else if (IndexOf(component) < 0)
    FNexus->RemoveFreeNotification(component);
}

void TComponentList::ComponentFreed(TComponent* AComponent)
{
  while (IndexOf(AComponent) >= 0)
    Extract(AComponent);
}

// ---------------------------------------------------------------------------------------------
// Class registry

namespace
{
// Classes registered by name; guarded by a lock because registration may run on any thread.
struct TClassRegistry
{
  SRWLOCK Lock = SRWLOCK_INIT;
  std::map<String, TClass> ByName; // upper-cased names
};

TClassRegistry& ClassRegistry()
{
  static TClassRegistry registry;
  return registry;
}

String RegistryKey(const String& AName)
{
  return UpperCase(AName);
}
} // namespace

void RegisterClass(TClass AClass)
{
  auto& r = ClassRegistry();
  AcquireSRWLockExclusive(&r.Lock);
  r.ByName[RegistryKey(AClass->Name)] = AClass;
  ReleaseSRWLockExclusive(&r.Lock);
}

void UnRegisterClass(TClass AClass)
{
  auto& r = ClassRegistry();
  AcquireSRWLockExclusive(&r.Lock);
  auto it = r.ByName.find(RegistryKey(AClass->Name));
  if (it != r.ByName.end() && it->second == AClass)
    r.ByName.erase(it);
  ReleaseSRWLockExclusive(&r.Lock);
}

TClass GetClass(const String& AName)
{
  auto& r = ClassRegistry();
  AcquireSRWLockShared(&r.Lock);
  auto it = r.ByName.find(RegistryKey(AName));
  TClass result = it != r.ByName.end() ? it->second : nullptr;
  ReleaseSRWLockShared(&r.Lock);
  return result;
}

TClass FindClass(const String& AName)
{
  TClass result = GetClass(AName);
  if (!result)
    throw EClassNotFound(L"Class %s not found", {AName});
  return result;
}
