// Persistent objects, collections, components and the pointer list of the class library.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"

#include <algorithm>
#include <exception>

class TFiler;
class TCollection;
class TComponent;
class TReader;

// ---------------------------------------------------------------------------------------------
// Pointer list

// What a list does with an item it already holds (string lists, thread lists).
enum TDuplicates { dupIgnore, dupAccept, dupError };

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
using TListSortCompare = int (*)(void* Item1, void* Item2);

class VYR_API TList : public TObject
{
  VYR_CLASS(TList, TObject)
public:
  TList() = default;
  ~TList() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void SetCount(int32_t ACount);
  int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
  void SetCapacity(int32_t ACapacity);
  void* Items(int32_t AIndex) const;
  void SetItems(int32_t AIndex, void* AItem);
  void* const* List() const { return FItems.data(); }
  // The item block itself, for sorting in place.
  void** List() { return FItems.data(); }

  int32_t Add(void* AItem);
  void Insert(int32_t AIndex, void* AItem);
  void Delete(int32_t AIndex);
  int32_t Remove(void* AItem);
  void* Extract(void* AItem);
  int32_t IndexOf(void* AItem) const;
  void Exchange(int32_t AIndex1, int32_t AIndex2);
  void Move(int32_t ACurIndex, int32_t ANewIndex);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  virtual void Clear();
  void Pack();
  void Sort(TListSortCompare ACompare);

  [[noreturn]] static void Error(const String& AMessage, int64_t AData);

protected:
  virtual void Notify(void* AItem, TListNotification AAction) {}

private:
  std::vector<void*> FItems;
};

// A stable merge sort of the items by ALess (a strict "goes before"). Unlike the standard
// library's sorts, whose insertion steps trust the comparison to be an order, its scans never
// leave the items whatever the comparison answers; when the comparison raises, the items are
// all still there, each once, in some order.
template <class T, class L>
void SortInBounds(std::vector<T>& AItems, const L& ALess)
{
  size_t count = AItems.size();
  if (count < 2)
    return;
  std::vector<T> merged(count);
  for (size_t width = 1; width < count; width *= 2)
  {
    for (size_t left = 0; left < count; left += 2 * width)
    {
      size_t middle = std::min(left + width, count);
      size_t right = std::min(left + 2 * width, count);
      // std::merge takes from the left run on ties, which keeps the sort stable.
      std::merge(AItems.begin() + left, AItems.begin() + middle, AItems.begin() + middle, AItems.begin() + right,
          merged.begin() + left, ALess);
    }
    AItems.swap(merged);
  }
}

// ---------------------------------------------------------------------------------------------
// Class registry by name, for streaming and lookup of classes by their text form.

VYR_API void RegisterClass(TClass AClass);
VYR_API void UnRegisterClass(TClass AClass);
VYR_API TClass GetClass(const String& AName);   // nil when unknown
VYR_API TClass FindClass(const String& AName);  // raises EClassNotFound when unknown

// ---------------------------------------------------------------------------------------------
// Persistent objects

class VYR_API TPersistent : public TObject
{
  VYR_CLASS(TPersistent, TObject)
public:
  virtual void Assign(TPersistent* ASource);
  virtual String GetNamePath();

protected:
  virtual void AssignTo(TPersistent* ADest);
  virtual void DefineProperties(TFiler* AFiler) {}
  virtual TPersistent* GetOwner() { return nullptr; }
  // Raises EConvertError "Cannot assign a %s to a %s".
  [[noreturn]] void AssignError(TPersistent* ASource);

  friend TPersistent* GetPersistentOwner(TPersistent* A);
  // Streaming asks for the defined properties.
  friend class TReader;
  friend class TWriter;
};

// The owner in the persistent chain of an object (nil at the top).
VYR_API TPersistent* GetPersistentOwner(TPersistent* A);

// ---------------------------------------------------------------------------------------------
// Collections

enum TCollectionNotification { cnAdding, cnAdded, cnExtracting, cnExtracted, cnDeleting, cnRemoved };

class VYR_API TCollectionItem : public TPersistent
{
  VYR_CLASS(TCollectionItem, TPersistent)
public:
  explicit TCollectionItem(TCollection* ACollection);
  ~TCollectionItem() override;
  // The item leaves its collection here, while it is still whole: the collection's notification
  // may call the item's own (overridden) members.
  void BeforeDestruction() override;

  TCollection* Collection() const { return FCollection; }
  void SetCollection(TCollection* AValue);
  int32_t ID() const { return FID; }
  int32_t Index() const;
  virtual void SetIndex(int32_t AValue);
  virtual String DisplayName() const;
  String GetNamePath() override;

protected:
  // Tells the collection that this item (or, with AllItems, the whole collection) changed.
  void Changed(bool AAllItems);
  TPersistent* GetOwner() override;

private:
  void LeaveCollection() noexcept;

  TCollection* FCollection = nullptr;
  int32_t FID = 0;
  friend class TCollection;
};

using TCollectionItemClass = TClass;

template <class T>
TObject* CollectionItemFactory(TObject* AOwner);

class VYR_API TCollection : public TPersistent
{
  VYR_CLASS(TCollection, TPersistent)
public:
  explicit TCollection(TCollectionItemClass AItemClass);
  // Frees the items (see Clear); the first error of an item's Free raises from the
  // collection's Free, which then stays alive.
  void BeforeDestruction() override;
  ~TCollection() override;

  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t AIndex);
  // An item whose Free raises stays alive but leaves the collection; the error propagates.
  void Delete(int32_t AIndex);
  // Frees every item, even when one's Free raises; the first error propagates afterwards.
  void Clear();
  void Exchange(int32_t AIndex1, int32_t AIndex2);
  TCollectionItem* FindItemID(int32_t AID) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TCollectionItem* Items(int32_t AIndex) const;
  void SetItems(int32_t AIndex, TCollectionItem* AValue);
  TCollectionItemClass ItemClass() const { return FItemClass; }
  int32_t UpdateCount() const { return FUpdateCount; }
  void Assign(TPersistent* ASource) override;
  String GetNamePath() override;

  virtual void BeginUpdate();
  virtual void EndUpdate();

protected:
  // Called whenever an item (AItem) or the whole collection (nil) changed.
  virtual void Update(TCollectionItem* AItem) {}
  virtual void Notify(TCollectionItem* AItem, TCollectionNotification AAction) {}
  void Changed();
  virtual String GetAttrName() { return String(); }

private:
  void InsertItem(TCollectionItem* AItem);
  void RemoveItem(TCollectionItem* AItem);
  void FreeItem(TCollectionItem* AItem);
  void FreeItems();
  void MoveItem(TCollectionItem* AItem, int32_t ANewIndex);

  TCollectionItemClass FItemClass;
  std::vector<TCollectionItem*> FItems;
  int32_t FUpdateCount = 0;
  int32_t FNextID = 0;
  friend class TCollectionItem;
};

// A collection with an owner in the persistent chain.
class VYR_API TOwnedCollection : public TCollection
{
  VYR_CLASS(TOwnedCollection, TCollection)
public:
  TOwnedCollection(TPersistent* AOwner, TCollectionItemClass AItemClass)
      : TCollection(AItemClass), FOwner(AOwner)
  {
  }

protected:
  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
};

template <class T>
TObject* CollectionItemFactory(TObject* AOwner)
{
  return New<T>(static_cast<TCollection*>(AOwner));
}

// ---------------------------------------------------------------------------------------------
// Components

enum TOperation { opInsert, opRemove };
enum TComponentStateItem
{
  csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating, csFixups,
  csFreeNotification, csInline, csDesignInstance
};
using TComponentState = TSet<TComponentStateItem, 16>;

class VYR_API TComponent : public TPersistent, public IUnknown
{
  VYR_CLASS(TComponent, TPersistent)
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  // Enters the destroying state, tells the components linked by free notification and frees
  // the owned components, all while the whole object is alive: an error there raises from Free
  // and the component stays alive. Owned components are gone before any destructor runs: a
  // descendant that frees one of them itself does so before calling this step.
  void BeforeDestruction() override;

  // Components are not counted: interface references neither keep nor free them.
  VYR_UNCOUNTED_IUNKNOWN
public:
  bool GetInterface(const GUID& AIID, void** AObj) override;

  TComponent* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  virtual void SetName(const String& AName);
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t AIndex) const;
  int32_t ComponentIndex() const;
  void SetComponentIndex(int32_t AValue);
  const TComponentState& ComponentState() const { return FComponentState; }
  NativeInt Tag() const { return FTag; }
  void SetTag(NativeInt AValue) { FTag = AValue; }

  // Name is written by streaming itself, not as a property.
  VYR_PUBLISHED(TComponent)
public:

  // Case-insensitive lookup among the owned components.
  TComponent* FindComponent(const String& AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees the owned components, the last first; a watched one is announced to its siblings
  // before it goes. A component whose Free raises stays alive without owner; the first error
  // propagates after all the others went.
  void DestroyComponents();
  void Destroying();
  // Links this component and AComponent so each learns (Notification opRemove) when the
  // other is freed. Siblings are not linked: they hear of each other through their owner.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  String GetNamePath() override;

  // Loading state, set by whoever streams the component in.
  void BeginLoading();
  void EndLoading();
  virtual void Loaded();
  // Reads the component's properties and children from a component stream; descendants run
  // code around the inherited step.
  virtual void ReadState(TReader* AReader);

  // Streaming: a component with a parent (a control on a form) is streamed as that parent's
  // child; by default a component has none.
  virtual bool HasParent() { return false; }
  virtual TComponent* GetParentComponent() { return nullptr; }

protected:
  // Streaming: the components written as this component's children (none by default), the
  // owner of the children read for it (nil: the stream's root), the component that becomes
  // their parent (this one), and the parent a child read gets.
  virtual void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) {}
  virtual TComponent* GetChildOwner() { return nullptr; }
  virtual TComponent* GetChildParent() { return this; }
  virtual void SetParentComponent(TComponent* AParent) {}

  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  void RemoveFreeNotifications();
  TPersistent* GetOwner() override { return FOwner; }
  virtual void ValidateRename(TComponent* AComponent, const String& ACurName, const String& ANewName);
  void SetComponentState(const TComponentState& AState) { FComponentState = AState; }

private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);
  // Tells the owner this component goes and leaves its list; a raising handler is reported.
  void LeaveOwner() noexcept;

  TComponent* FOwner = nullptr;
  String FName;
  NativeInt FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
  // A sibling asked for this component's free notification: it keeps csFreeNotification
  // while it stays with its owner, whatever happens to its links.
  bool FWatchedBySibling = false;
  // Streaming sets the reading and writing states and asks for children.
  friend class TReader;
  friend class TWriter;
};

using TComponentClass = TClass;

template <class T>
TObject* ComponentFactory(TObject* AOwner)
{
  return New<T>(static_cast<TComponent*>(AOwner));
}

// Creates a component of a class through its virtual constructor.
VYR_API TComponent* CreateComponent(TComponentClass AClass, TComponent* AOwner);

// ---------------------------------------------------------------------------------------------
// Component list

// A list of components that drops a component freed elsewhere: it asks each listed component
// for its free notification. It owns none of them.
class VYR_API TComponentList : public TList
{
  VYR_CLASS(TComponentList, TList)
public:
  TComponentList();
  // Stops watching the listed components.
  void BeforeDestruction() override;

  int32_t Add(TComponent* AComponent) { return TList::Add(AComponent); }
  void Insert(int32_t AIndex, TComponent* AComponent) { TList::Insert(AIndex, AComponent); }
  TComponent* Items(int32_t AIndex) const { return static_cast<TComponent*>(TList::Items(AIndex)); }
  void SetItems(int32_t AIndex, TComponent* AComponent) { TList::SetItems(AIndex, AComponent); }
  int32_t IndexOf(TComponent* AComponent) const { return TList::IndexOf(AComponent); }
  int32_t Remove(TComponent* AComponent) { return TList::Remove(AComponent); }
  TComponent* Extract(TComponent* AComponent) { return static_cast<TComponent*>(TList::Extract(AComponent)); }
  TComponent* First() const { return Items(0); }
  TComponent* Last() const { return Items(Count() - 1); }

protected:
  void Notify(void* AItem, TListNotification AAction) override;

private:
  class TNexus;
  // Takes every occurrence of a component that is being freed out of the list.
  void ComponentFreed(TComponent* AComponent);

  TNexus* FNexus;
};
