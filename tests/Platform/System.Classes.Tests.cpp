#include "TestUtils.h"
#include "System.Classes.h"

#include <algorithm>

namespace
{
// Refuses its first Free, as a step that must fail on destroy does; it then stays alive, and a
// second Free frees it.
struct TRefusal
{
  bool Refused = false;
  void Check(const String& AName)
  {
    if (!Refused)
    {
      Refused = true;
      throw Exception(L"cannot free " + AName);
    }
  }
};

class TCountedItem : public TCollectionItem
{
public:
  TCountedItem(TCollection* ACollection, int* AFreed) : TCollectionItem(ACollection), FFreed(AFreed) {}
  ~TCountedItem() override { ++*FFreed; }

private:
  int* FFreed;
};

class TStubbornItem : public TCountedItem
{
public:
  TStubbornItem(TCollection* ACollection, int* AFreed, const String& AName) : TCountedItem(ACollection, AFreed), FName(AName) {}
  void BeforeDestruction() override
  {
    FRefusal.Check(FName);
    TCountedItem::BeforeDestruction();
  }

private:
  String FName;
  TRefusal FRefusal;
};

class TRecordingCollection : public TCollection
{
public:
  TRecordingCollection() : TCollection(TCollectionItem::StaticClass()) {}
  std::vector<std::pair<TCollectionItem*, TCollectionNotification>> Notices;
  int Updates = 0;

protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override { Notices.push_back({AItem, AAction}); }
  void Update(TCollectionItem*) override { ++Updates; }
};

class TCountedComponent : public TComponent
{
public:
  TCountedComponent(TComponent* AOwner, int* AFreed) : TComponent(AOwner), FFreed(AFreed) {}
  ~TCountedComponent() override { ++*FFreed; }

private:
  int* FFreed;
};

class TStubbornComponent : public TCountedComponent
{
public:
  using TCountedComponent::TCountedComponent;
  void BeforeDestruction() override
  {
    FRefusal.Check(Name());
    TCountedComponent::BeforeDestruction();
  }

private:
  TRefusal FRefusal;
};

// Answers -1, 0 or 1 at random: no order at all.
uint32_t RandomState = 1;
int RandomCompare(void*, void*)
{
  RandomState = RandomState * 1103515245 + 12345;
  return static_cast<int>((RandomState >> 16) % 3) - 1;
}

int CompareByTens(void* A, void* B)
{
  return static_cast<int>(reinterpret_cast<intptr_t>(A) / 10 - reinterpret_cast<intptr_t>(B) / 10);
}

std::vector<void*> ItemsOf(const TList* AList)
{
  return std::vector<void*>(AList->List(), AList->List() + AList->Count());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Owners free every item even when one's Free raises; the first error propagates, the item that
// refused stays alive outside, and an owner whose Free raised stays alive.

// The collection's notice of an item that goes may ask the item's own members: it comes while the
// item is still whole, for a freed item and for one its collection frees.
class TNamedItem : public TCollectionItem
{
public:
  using TCollectionItem::TCollectionItem;
  String DisplayName() const override { return L"named"; }
};

class TNameAskingCollection : public TCollection
{
public:
  TNameAskingCollection() : TCollection(TCollectionItem::StaticClass()) {}
  std::vector<String> Names;

protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override
  {
    if (AAction == cnDeleting)
      Names.push_back(AItem->DisplayName());
  }
};

TEST(Collection, AGoingItemIsWholeWhenItsCollectionHearsOfIt)
{
  auto* collection = New<TNameAskingCollection>();
  New<TNamedItem>(collection)->Free();
  New<TNamedItem>(collection);
  collection->Clear();
  EXPECT_EQ((std::vector<String>{L"named", L"named"}), collection->Names);
  EXPECT_EQ(0, collection->Count());
  collection->Free();
}

// Likewise a component that goes is whole when its owner hears of it; one destroyed without Free
// (a stack or member object) still leaves its owner.
class TWholeComponent : public TComponent
{
public:
  using TComponent::TComponent;
  String ToString() const override { return L"whole"; }
};

class TAskingOwner : public TComponent
{
public:
  TAskingOwner() : TComponent(nullptr) {}
  std::vector<String> Heard;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == opRemove && AComponent != this)
      Heard.push_back(AComponent->ToString());
  }
};

TEST(Component, AGoingComponentIsWholeWhenItsOwnerHearsOfIt)
{
  auto* owner = New<TAskingOwner>();
  New<TWholeComponent>(owner)->Free();
  EXPECT_EQ(std::vector<String>{L"whole"}, owner->Heard);
  EXPECT_EQ(0, owner->ComponentCount());
  {
    TWholeComponent member(owner);
    EXPECT_EQ(1, owner->ComponentCount());
  }
  EXPECT_EQ(0, owner->ComponentCount());
  EXPECT_EQ(2u, owner->Heard.size());
  owner->Free();
}

TEST(Collection, FreesEveryItemWhenOneRaisesAndReportsTheFirstError)
{
  struct Case
  {
    const char* Name;
    void (*Action)(TCollection*);
    int Updates; // one report for the batch of Clear, none while the collection goes
  };
  for (const Case& c : {Case{"Clear", [](TCollection* C) { C->Clear(); }, 1}, Case{"Free", [](TCollection* C) { C->Free(); }, 0}})
  {
    int freed = 0;
    auto* collection = New<TRecordingCollection>();
    New<TCountedItem>(collection, &freed);
    auto* b = New<TStubbornItem>(collection, &freed, L"B");
    New<TCountedItem>(collection, &freed);
    auto* d = New<TStubbornItem>(collection, &freed, L"D");
    collection->Updates = 0;
    ExpectRaises<Exception>([&] { c.Action(collection); }, L"cannot free D"); // the last goes first
    EXPECT_EQ(2, freed) << c.Name;
    EXPECT_EQ(0, collection->Count()) << c.Name;
    EXPECT_EQ(nullptr, b->Collection()) << c.Name;
    EXPECT_EQ(nullptr, d->Collection()) << c.Name;
    EXPECT_EQ(c.Updates, collection->Updates) << c.Name;
    collection->Free();
    b->Free();
    d->Free();
    EXPECT_EQ(4, freed) << c.Name;
  }

  int freed = 0;
  auto* collection = New<TRecordingCollection>();
  New<TCountedItem>(collection, &freed);
  auto* b = New<TStubbornItem>(collection, &freed, L"B");
  collection->Notices.clear();
  ExpectRaises<Exception>([&] { collection->Delete(1); }, L"cannot free B");
  EXPECT_EQ(1, collection->Count());
  EXPECT_EQ(nullptr, b->Collection());
  EXPECT_EQ((std::vector<std::pair<TCollectionItem*, TCollectionNotification>>{{b, cnExtracting}, {b, cnExtracted}}),
      collection->Notices);
  b->Free();
  collection->Free();
  EXPECT_EQ(2, freed);
}

TEST(Component, FreesEveryOwnedComponentWhenOneRaisesAndReportsTheFirstError)
{
  struct Case
  {
    const char* Name;
    void (*Action)(TComponent*);
  };
  for (const Case& c : {Case{"DestroyComponents", [](TComponent* O) { O->DestroyComponents(); }},
           Case{"Free", [](TComponent* O) { O->Free(); }}})
  {
    int freed = 0;
    auto* owner = New<TComponent>(nullptr);
    New<TCountedComponent>(owner, &freed);
    auto* b = New<TStubbornComponent>(owner, &freed);
    b->SetName(L"B");
    New<TCountedComponent>(owner, &freed);
    auto* d = New<TStubbornComponent>(owner, &freed);
    d->SetName(L"D");
    ExpectRaises<Exception>([&] { c.Action(owner); }, L"cannot free D"); // the last goes first
    EXPECT_EQ(2, freed) << c.Name;
    EXPECT_EQ(0, owner->ComponentCount()) << c.Name;
    EXPECT_EQ(nullptr, b->Owner()) << c.Name;
    EXPECT_EQ(nullptr, d->Owner()) << c.Name;
    owner->Free();
    b->Free();
    d->Free();
    EXPECT_EQ(4, freed) << c.Name;
  }
}

// ---------------------------------------------------------------------------------------------
// Destructors never raise: an error of a notification handler inside one goes to the
// current-exception handler, and the destruction finishes.

namespace
{
struct TCaughtErrors
{
  static inline std::vector<String> Messages;
  TExceptionHandler FOld;
  TCaughtErrors() : FOld(ApplicationHandleException)
  {
    Messages.clear();
    ApplicationHandleException = [](TObject*, const Exception& E) { Messages.push_back(E.Message()); };
  }
  ~TCaughtErrors() { ApplicationHandleException = FOld; }
};

// Hears of every removal under its owner and may refuse it by raising.
class TRemovalListener : public TComponent
{
public:
  TRemovalListener(TComponent* AOwner, std::vector<String>* AHeard, bool ARaises)
      : TComponent(AOwner), FHeard(AHeard), FRaises(ARaises)
  {
  }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation != opRemove || AComponent == this)
      return;
    FHeard->push_back(Name() + L" heard " + AComponent->Name());
    if (FRaises)
      throw Exception(Name() + L" refuses " + AComponent->Name());
  }

private:
  std::vector<String>* FHeard;
  bool FRaises;
};

class TRaisingCollection : public TCollection
{
public:
  TRaisingCollection() : TCollection(TCollectionItem::StaticClass()) {}
  TCollectionNotification RaiseOn = cnAdded;
  bool RaiseOnUpdate = false;

protected:
  void Notify(TCollectionItem*, TCollectionNotification AAction) override
  {
    if (AAction == RaiseOn && AAction != cnAdded)
      throw Exception(L"notice refused");
  }
  void Update(TCollectionItem*) override
  {
    if (RaiseOnUpdate)
      throw Exception(L"update refused");
  }
};
} // namespace

TEST(Component, ARaisingNotificationWhileAComponentGoesIsReportedAndEveryoneHears)
{
  TCaughtErrors caught;
  std::vector<String> heard;
  int freed = 0;
  // The owner and one of the siblings refuse every removal.
  auto* owner = New<TRemovalListener>(nullptr, &heard, true);
  owner->SetName(L"Owner");
  auto* child = New<TCountedComponent>(owner, &freed);
  child->SetName(L"Child");
  auto* first = New<TRemovalListener>(owner, &heard, false);
  first->SetName(L"First");
  auto* refusing = New<TRemovalListener>(owner, &heard, true);
  refusing->SetName(L"Refusing");
  auto* last = New<TRemovalListener>(owner, &heard, false);
  last->SetName(L"Last");

  child->Free(); // a notice may not refuse: the child goes all the same
  EXPECT_EQ(1, freed);
  EXPECT_EQ(3, owner->ComponentCount());
  // The siblings hear first, each of them even after one raised.
  EXPECT_EQ((std::vector<String>{L"First heard Child", L"Refusing heard Child", L"Last heard Child"}), heard);
  EXPECT_EQ(std::vector<String>{L"Refusing refuses Child"}, TCaughtErrors::Messages);

  // Outside a destructor the first error propagates, once every sibling has heard.
  heard.clear();
  ExpectRaises<Exception>([&] { owner->RemoveComponent(first); }, L"Refusing refuses First");
  EXPECT_EQ((std::vector<String>{L"Refusing heard First", L"Last heard First"}), heard);
  EXPECT_EQ(3, owner->ComponentCount());
  first->Free();
  EXPECT_EQ(2, owner->ComponentCount());
  EXPECT_EQ((std::vector<String>{L"Refusing refuses Child", L"Refusing refuses First"}), TCaughtErrors::Messages);
  owner->Free();
}

TEST(Collection, ARaisingNotificationWhileAnItemGoesIsReportedAndTheItemLeaves)
{
  struct TCase
  {
    const char* Name;
    TCollectionNotification RaiseOn;
    bool RaiseOnUpdate;
    const wchar_t* Error;
  };
  const TCase cases[] = {
      {"deleting", cnDeleting, false, L"notice refused"},
      {"extracting", cnExtracting, false, L"notice refused"},
      {"extracted", cnExtracted, false, L"notice refused"},
      {"update", cnAdded, true, L"update refused"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TCaughtErrors caught;
    int freed = 0;
    auto* collection = New<TRaisingCollection>();
    auto* a = New<TCountedItem>(collection, &freed);
    New<TCountedItem>(collection, &freed);
    collection->RaiseOn = c.RaiseOn;
    collection->RaiseOnUpdate = c.RaiseOnUpdate;
    a->Free();
    EXPECT_EQ(1, freed);
    EXPECT_EQ(1, collection->Count());
    EXPECT_EQ(std::vector<String>{c.Error}, TCaughtErrors::Messages);
    collection->RaiseOn = cnAdded;
    collection->RaiseOnUpdate = false;
    collection->Free();
    EXPECT_EQ(2, freed);
  }
}

// ---------------------------------------------------------------------------------------------
// Pointer list

TEST(List, SortStaysInsideTheListWhateverTheComparisonAnswers)
{
  for (int32_t count = 2; count <= 60; ++count)
  {
    TList* list = New<TList>();
    for (intptr_t i = 1; i <= count; ++i)
      list->Add(reinterpret_cast<void*>(i));
    std::vector<void*> before = ItemsOf(list);
    list->Sort(&RandomCompare);
    std::vector<void*> after = ItemsOf(list);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << count << " items: each must stay, once";
    list->Free();
  }

  // A proper order sorts, equal items in their first order.
  TList* list = New<TList>();
  for (intptr_t v : {31, 12, 35, 10, 22, 19, 30, 11})
    list->Add(reinterpret_cast<void*>(v));
  list->Sort(&CompareByTens);
  std::vector<void*> expected;
  for (intptr_t v : {12, 10, 19, 11, 22, 31, 35, 30})
    expected.push_back(reinterpret_cast<void*>(v));
  EXPECT_EQ(expected, ItemsOf(list));
  list->Free();
}

// ---------------------------------------------------------------------------------------------
// Component list

TEST(ComponentList, DropsEveryEntryOfAComponentFreedElsewhereAndOwnsNone)
{
  auto* owner = New<TComponent>(nullptr);
  auto* a = New<TComponent>(owner);
  auto* b = New<TComponent>(nullptr);
  auto* c = New<TComponent>(nullptr);
  auto* list = New<TComponentList>();
  list->Add(a);
  list->Add(b);
  list->Add(a);
  list->Add(c);
  b->Free();
  EXPECT_EQ((std::vector<TComponent*>{a, a, c}), (std::vector<TComponent*>{list->Items(0), list->Items(1), list->Items(2)}));
  owner->Free(); // a goes with its owner; both its entries go with it
  ASSERT_EQ(1, list->Count());
  EXPECT_EQ(c, list->Items(0));
  list->Free();
  // The list is gone and c lives on, no longer linked to it.
  EXPECT_FALSE(c->ComponentState().Contains(csFreeNotification));
  c->Free();
}

TEST(ComponentList, WatchesAComponentWhileAnyEntryOfItStays)
{
  auto* list = New<TComponentList>();
  auto* c = New<TComponent>(nullptr);
  auto* d = New<TComponent>(nullptr);
  auto* e = New<TComponent>(nullptr);
  auto watched = [](TComponent* X) { return X->ComponentState().Contains(csFreeNotification); };
  list->Add(c);
  list->Add(c);
  list->Delete(0);
  EXPECT_TRUE(watched(c));
  list->Insert(0, d);
  list->SetItems(0, e); // d replaced
  EXPECT_FALSE(watched(d));
  EXPECT_TRUE(watched(e));
  EXPECT_EQ(e, list->Extract(e));
  EXPECT_FALSE(watched(e));
  c->Free();
  EXPECT_EQ(0, list->Count());
  d->Free();
  e->Free();
  list->Free();
}
