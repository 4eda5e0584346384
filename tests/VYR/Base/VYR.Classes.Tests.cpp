/*
 * Exercises persistent objects, collections, components, name helpers, a progress calculator and
 * read-write locks from the VYR class units, using GoogleTest. The helper classes at the top
 * override the protected hooks DoChanged, UpdateCore and Notification and store what arrives in
 * vectors, so a test can compare the number, order and content of the calls. Components are linked
 * through owners, free notifications and reference fields, and many tests free the owner and then
 * read a log that has to outlive it. The last test drives two threads through the same lock with
 * events, so that both hold a read lock before either asks to write.
 */
#include "TestUtils.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"

#include <functional>

namespace
{
// Keeps one entry for each DoChanged call, so the vector's size is the number of reports and each
// entry is the set of changes delivered together.
class TRecordingPersistent : public TVYRLockablePersistent
{
public:
  std::vector<TVYRPersistentChanges> Reports;

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override { Reports.push_back(AChanges); }
};

// Records the argument of each UpdateCore call. A null entry is meaningful: it stands for a change
// of the collection as a whole, as after a batch, while a non-null entry is the one item that
// changed. The pointers are borrowed and serve for comparison.
class TCountingCollection : public TVYRCollection
{
public:
  TCountingCollection() : TVYRCollection(TVYRCollectionItem::StaticClass()) {}
  std::vector<TCollectionItem*> Updates;

protected:
  void UpdateCore(TCollectionItem* AItem) override { Updates.push_back(AItem); }
};

class TChangingItem : public TVYRCollectionItem
{
  VYR_CLASS(TChangingItem, TVYRCollectionItem)
public:
  using TVYRCollectionItem::TVYRCollectionItem;
  // Gives the tests a public way to raise a change of this one item. With false, the collection
  // outside a batch receives the item itself in UpdateCore, not null.
  void Touch() { Changed(false); }
};

// The class name is test data: CreateUniqueName builds on it, so removing the prefix TVYR gives
// Button and removing the bare T gives VYRButton. Renaming the class changes the names expected in
// the UniqueNames test.
class TVYRButton : public TVYRComponent
{
  VYR_CLASS(TVYRButton, TVYRComponent)
public:
  using TVYRComponent::TVYRComponent;
};

// Logs every removal it is told about, whichever component goes, so an unexpected or doubled
// notice shows up as an extra line.
class TWatcher : public TVYRComponent
{
  VYR_CLASS(TWatcher, TVYRComponent)
public:
  using TVYRComponent::TVYRComponent;
  // Borrowed; the vector must live until the watcher is gone or can get no more notices. Null
  // turns logging off.
  std::vector<String>* Log = nullptr;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TVYRComponent::Notification(AComponent, AOperation);
    // Reads the name of the departing component, so the text comes out right only if the notice
    // arrives while that component is still intact.
    if (AOperation == opRemove && Log)
      Log->push_back(Name() + L" saw " + AComponent->Name() + L" go");
  }
};

// Holds a reference to another component through vyComponentFieldSet and drops it when told
// the component goes.
class THolder : public TVYRComponent
{
  VYR_CLASS(THolder, TVYRComponent)
public:
  using TVYRComponent::TVYRComponent;
  TComponent* Field = nullptr;
  // Borrowed, and used without a null test: it must be set before the component in Field can go.
  std::vector<String>* Log = nullptr;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TVYRComponent::Notification(AComponent, AOperation);
    // Other removals pass unlogged. Once Field is cleared, a second notice for the same component
    // no longer matches, so one log line stands for one reference dropped.
    if (AOperation == opRemove && AComponent == Field)
    {
      Field = nullptr;
      Log->push_back(Name() + L" saw " + AComponent->Name() + L" go");
    }
  }
};
} // namespace

// Defines the metaclasses declared by VYR_CLASS above and ties each to a factory. The collection
// test depends on this, as it creates its items through TChangingItem::StaticClass()->Create.
VYR_IMPLEMENT_CLASS_F(THolder, TVYRComponent, &ComponentFactory<THolder>)
VYR_IMPLEMENT_CLASS_F(TChangingItem, TVYRCollectionItem, &CollectionItemFactory<TChangingItem>)
VYR_IMPLEMENT_CLASS_F(TVYRButton, TVYRComponent, &ComponentFactory<TVYRButton>)
VYR_IMPLEMENT_CLASS_F(TWatcher, TVYRComponent, &ComponentFactory<TWatcher>)

TEST(LockablePersistent, BatchReportsTheUnionOnce)
{
  TRecordingPersistent* p = New<TRecordingPersistent>();
  p->BeginUpdate();
  // Reported twice on purpose: the pending changes form a set, so two apcLayout and one apcContent
  // end as {apcLayout, apcContent} in a single report.
  p->Changed(apcLayout);
  p->Changed(apcLayout);
  p->Changed(apcContent);
  EXPECT_TRUE(p->IsLocked());
  EXPECT_TRUE(p->Reports.empty());
  p->EndUpdate();
  ASSERT_EQ(1u, p->Reports.size());
  EXPECT_TRUE(p->Reports[0] == (TVYRPersistentChanges{apcLayout, apcContent}));

  // Outside a batch every change reports at once.
  p->Changed(apcStruct);
  p->Changed(apcContent);
  ASSERT_EQ(3u, p->Reports.size());
  EXPECT_TRUE(p->Reports[1] == TVYRPersistentChanges{apcStruct});
  p->Free();
}

TEST(LockablePersistent, NestedBatchesAndCancel)
{
  TRecordingPersistent* p = New<TRecordingPersistent>();
  p->BeginUpdate();
  p->Changed(apcStruct);
  p->BeginUpdate();
  p->Changed(apcLayout);
  p->CancelUpdate(); // drops everything so far, ends the inner level
  EXPECT_TRUE(p->Reports.empty());
  // The outer level is still open here, so this change is collected and not reported at once. The
  // cancel emptied the pending set, which is why apcStruct and apcLayout are absent from the
  // report that follows.
  p->Changed(apcContent);
  p->EndUpdate();
  ASSERT_EQ(1u, p->Reports.size());
  EXPECT_TRUE(p->Reports[0] == TVYRPersistentChanges{apcContent});

  // Cancelled at the outermost level: no report at all.
  p->BeginUpdate();
  p->Changed(apcLayout);
  p->CancelUpdate();
  EXPECT_EQ(1u, p->Reports.size());
  EXPECT_FALSE(p->IsLocked());

  p->Assign(p); // nothing to copy, nothing to report
  EXPECT_EQ(1u, p->Reports.size());
  p->Free();
}

TEST(LockablePersistent, InterfacesDoNotCount)
{
  TRecordingPersistent* p = New<TRecordingPersistent>();
  {
    TComPtr<IVYRUpdateLock> lock;
    ASSERT_TRUE(Supports(p, lock));
    // Locks through the interface but changes through the object: both must reach the same lock,
    // or the change would be reported before EndUpdate.
    lock->BeginUpdate();
    p->Changed(apcLayout);
    lock->EndUpdate();
    EXPECT_EQ(1u, p->Reports.size());
    TComPtr<IVYRObjectLinksSupport> none;
    // Starts as a non-null dummy, so the check below proves that a failed QueryInterface writes
    // null to the output.
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, p->QueryInterface(IIDOf<IVYRObjectLinksSupport>(), &raw));
    EXPECT_EQ(nullptr, raw);
  }
  // The last reference is gone and the object still lives.
  p->Changed(apcContent);
  EXPECT_EQ(2u, p->Reports.size());
  EXPECT_FALSE(p->IsDestroying());
  p->Free();
}

TEST(InterfacedObject, FreeWhileReferencedRaisesInvalidPointer)
{
  auto* obj = New<TVYRInterfacedObject>();
  EXPECT_EQ(0, obj->RefCount());
  // A new object starts with a count of 0, so this makes it 1. Free refuses while the count is
  // above zero and leaves the object alive, which lets the Release below bring it back to 0 and
  // destroy it.
  obj->AddRef();
  ExpectRaises<Exception>([&] { obj->Free(); }, L"Invalid Pointer");
  EXPECT_EQ(0u, obj->Release()); // frees it
}

TEST(VYRCollection, ChangesInABatchArriveOnceAsNil)
{
  TCountingCollection* c = New<TCountingCollection>();
  auto* a = static_cast<TChangingItem*>(TChangingItem::StaticClass()->Create(c));
  auto* b = static_cast<TChangingItem*>(TChangingItem::StaticClass()->Create(c));
  auto* d = static_cast<TChangingItem*>(TChangingItem::StaticClass()->Create(c));
  // Forgets whatever was recorded while the items were created, so the counts below cover the
  // touches alone.
  c->Updates.clear();
  c->BeginUpdate();
  a->Touch();
  b->Touch();
  d->Touch();
  EXPECT_TRUE(c->Updates.empty());
  c->EndUpdate();
  ASSERT_EQ(1u, c->Updates.size());
  // Three items changed, so no single one can be named and the batch arrives as null. The lone
  // touch outside a batch further down delivers the item itself.
  EXPECT_EQ(nullptr, c->Updates[0]);

  c->Updates.clear();
  a->Touch();
  ASSERT_EQ(1u, c->Updates.size());
  EXPECT_EQ(a, c->Updates[0]);

  c->Updates.clear();
  c->BeginUpdate();
  b->Touch();
  c->CancelUpdate();
  EXPECT_TRUE(c->Updates.empty());
  c->Free();
}

TEST(VYRComponent, FreeNotificationsArriveBeforeAnyDestructor)
{
  std::vector<String> log;
  TVYRComponent* root = New<TVYRComponent>(nullptr);
  // Has no owner in common with the button, so the FreeNotification call below is what connects
  // the two.
  TWatcher* watcher = New<TWatcher>(nullptr);
  watcher->SetName(L"Watcher");
  watcher->Log = &log;
  TVYRButton* button = New<TVYRButton>(root);
  button->SetName(L"OK");
  button->FreeNotification(watcher);
  button->Free();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(L"Watcher saw OK go", log[0]);
  EXPECT_EQ(0, root->ComponentCount());
  root->Free();
  watcher->Free();
}

TEST(VYRComponent, FieldSetMovesTheFreeNotification)
{
  TWatcher* holder = New<TWatcher>(nullptr);
  TVYRButton* first = New<TVYRButton>(nullptr);
  TVYRButton* second = New<TVYRButton>(nullptr);
  TVYRButton* field = nullptr;
  // The result tells whether the field changed: true for null to first, false for first again,
  // true for first to second. The holder is the component that gets the free notification.
  EXPECT_TRUE(vyComponentFieldSet(field, holder, first));
  EXPECT_FALSE(vyComponentFieldSet(field, holder, first));
  EXPECT_TRUE(vyComponentFieldSet(field, holder, second));
  EXPECT_EQ(second, field);
  // The holder was the sole watcher of first, so moving the field away removes the registration
  // and the state flag with it. A flag left behind would mean the holder is still registered with
  // a component it no longer refers to.
  EXPECT_FALSE(first->ComponentState().Contains(csFreeNotification));
  EXPECT_TRUE(second->ComponentState().Contains(csFreeNotification));
  EXPECT_TRUE(vyComponentFieldSet(field, holder, static_cast<TVYRButton*>(nullptr)));
  EXPECT_FALSE(second->ComponentState().Contains(csFreeNotification));
  // A field of a base class takes any component.
  TComponent* any = nullptr;
  EXPECT_TRUE(vyComponentFieldSet(any, holder, first));
  EXPECT_TRUE(vyComponentFieldSet(any, holder, static_cast<TComponent*>(second)));
  EXPECT_EQ(static_cast<TComponent*>(second), any);
  EXPECT_FALSE(first->ComponentState().Contains(csFreeNotification));
  EXPECT_TRUE(vyComponentFieldSet(any, holder, nullptr));
  first->Free();
  second->Free();
  holder->Free();
}

// A sibling watched through its field is announced when the owner destroys its children, so
// the holder never keeps a freed reference (the owner frees the last child first).
TEST(VYRComponent, OwnerAnnouncesWatchedChildrenItDestroys)
{
  std::vector<String> log;
  TVYRComponent* root = New<TVYRComponent>(nullptr);
  // Created before the target, so that under last-first destruction the holder is still alive to
  // receive the notice.
  TWatcher* holder = New<TWatcher>(root);
  holder->SetName(L"Holder");
  holder->Log = &log;
  TVYRButton* target = New<TVYRButton>(root);
  target->SetName(L"Target");
  TVYRButton* field = nullptr;
  EXPECT_TRUE(vyComponentFieldSet(field, holder, target));
  EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));
  root->Free();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(L"Holder saw Target go", log[0]);
}

// A holder that watches a sibling through its field hears of the sibling's end when the owner
// frees them, whatever went on with the other components before.
TEST(VYRComponent, ASiblingWatchedThroughAFieldIsAnnouncedWhateverHappenedBefore)
{
  // Holds everything a case may alter before the owner is freed. Root owns Holder, Target and
  // Other, in that order of creation; Outsider has no owner and is freed separately.
  struct TFixture
  {
    TVYRComponent* Root;
    THolder* Holder;
    TVYRButton* Target;
    THolder* Other;
    TVYRComponent* Outsider;
    TComponent* Scratch = nullptr;
  };
  struct Case
  {
    const char* Name;
    // A plain function pointer, so the lambdas below cannot capture and must reach the components
    // through the fixture.
    void (*Before)(TFixture&);
  };
  const Case cases[] = {
      {"nothing", [](TFixture&) {}},
      {"another sibling freed by hand", [](TFixture& F) { FreeAndNil(F.Other); }},
      {"another sibling watched from outside", [](TFixture& F) { F.Other->FreeNotification(F.Outsider); }},
      {"the target also watched from outside, which goes first", [](TFixture& F) {
         // Target now has two watchers. When Outsider goes, its registration must disappear
         // without taking Holder's along. FreeAndNil also clears the fixture's pointer, which
         // makes the cleanup at the end of the loop skip it.
         F.Target->FreeNotification(F.Outsider);
         FreeAndNil(F.Outsider);
       }},
      {"a second sibling lets the target go", [](TFixture& F) {
         // Other takes the target and lets it go again, which must end Other's registration alone:
         // Holder still has to be told, and Other must not be.
         vyComponentFieldSet(F.Other->Field, F.Other, static_cast<TComponent*>(F.Target));
         vyComponentFieldSet(F.Other->Field, F.Other, static_cast<TComponent*>(nullptr));
       }},
      {"the target lets go a component it watched", [](TFixture& F) {
         // Here the target is the holding side and Scratch is its field. Dropping its link to
         // Outsider must leave the separate link between Holder and Target in place.
         vyComponentFieldSet(F.Scratch, static_cast<TComponent*>(F.Target), static_cast<TComponent*>(F.Outsider));
         vyComponentFieldSet(F.Scratch, static_cast<TComponent*>(F.Target), static_cast<TComponent*>(nullptr));
       }},
  };
  for (const Case& c : cases)
  {
    std::vector<String> log;
    TFixture f;
    f.Root = New<TVYRComponent>(nullptr);
    f.Holder = New<THolder>(f.Root); // the owner frees the last first: the target before the holder
    f.Holder->SetName(L"Holder");
    f.Holder->Log = &log;
    f.Target = New<TVYRButton>(f.Root);
    f.Target->SetName(L"Target");
    f.Other = New<THolder>(f.Root);
    f.Other->SetName(L"Other");
    f.Other->Log = &log;
    f.Outsider = New<TVYRComponent>(nullptr);
    f.Outsider->SetName(L"Outsider");
    EXPECT_TRUE(vyComponentFieldSet(f.Holder->Field, f.Holder, static_cast<TComponent*>(f.Target)));
    c.Before(f);
    // Discards lines written by the preparation, so that the comparison below sees the notices
    // from freeing the root and nothing else.
    log.clear();
    f.Root->Free();
    // Compares the whole log, so a missing notice, a repeated one and a line from Other all fail.
    // The case name is added to the message because the loop shares this one check.
    EXPECT_EQ(std::vector<String>{L"Holder saw Target go"}, log) << c.Name;
    if (f.Outsider)
      f.Outsider->Free();
  }
}

TEST(VYRComponent, FreeNotifierReportsRemovedComponents)
{
  TVYRComponentFreeNotifier* notifier = New<TVYRComponentFreeNotifier>(nullptr);
  std::vector<TComponent*> gone;
  // Stores the addresses of components that are about to be destroyed; later they are compared,
  // not dereferenced.
  notifier->OnFreeNotify = [&](TObject*, TComponent* c) { gone.push_back(c); };
  TVYRButton* b = New<TVYRButton>(nullptr);
  b->FreeNotification(notifier);
  b->Free();
  ASSERT_EQ(1u, gone.size());
  EXPECT_EQ(static_cast<TComponent*>(b), gone[0]);
  notifier->Free();
}

TEST(VYRComponent, FindComponentIgnoresCaseAndSearchesDepthFirst)
{
  TVYRComponent* root = New<TVYRComponent>(nullptr);
  TVYRComponent* panel = New<TVYRComponent>(root);
  panel->SetName(L"Panel1");
  TVYRButton* deep = New<TVYRButton>(panel);
  deep->SetName(L"DeepButton");
  EXPECT_EQ(panel, root->FindComponent(L"PANEL1"));
  // The button belongs to the panel, not directly to the root, so the search finds it only when
  // the last argument asks for deeper levels.
  EXPECT_EQ(nullptr, vyFindComponent(root, L"deepbutton", false));
  EXPECT_EQ(deep, vyFindComponent(root, L"deepbutton", true));
  EXPECT_EQ(nullptr, vyFindComponent(nullptr, L"x", true));
  // The clash is found although the case differs from DeepButton. The new button was already
  // created when SetName raised, so it stays with the panel, unnamed, and goes with the root.
  ExpectRaises<EComponentError>([&] { New<TVYRButton>(panel)->SetName(L"DEEPBUTTON"); },
      L"A component named DEEPBUTTON already exists");
  root->Free(); // frees what it owns, at any depth
}

TEST(VYRComponent, UniqueNames)
{
  TVYRComponent* root = New<TVYRComponent>(nullptr);
  TVYRComponent* panel = New<TVYRComponent>(root);
  TVYRButton* b1 = New<TVYRButton>(root);
  b1->SetName(L"Button1");
  TVYRButton* b2 = New<TVYRButton>(panel);
  b2->SetName(L"Button2");
  TVYRButton* b = New<TVYRButton>(panel);
  struct Case
  {
    String Prefix, Suffix, Expected;
  };
  // All cases name the same button b, which has no name yet, so no result is influenced by an
  // earlier one.
  const Case cases[] = {
      {L"TVYR", L"", L"Button3"},     // Button1 and Button2 exist at any depth
      {L"", L"", L"VYRButton1"},      // no prefix: the class name without its T
      {L"TVYR", L"OK", L"OK"},        // a suffix that is a name of its own
      {L"TVYR", L"2nd", L"Button2nd"}, // a suffix starting with a digit gets the class name
      {L"tvyr", L"-!", L"Button"},    // a suffix of removed characters: the bare name first
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(CreateUniqueName(b, c.Prefix, c.Suffix))) << U8(c.Suffix);
  b->SetName(L"Button2nd");
  // The existing Button2nd sits in the panel while the new button belongs to the root, so names
  // are compared across the whole tree and not just among siblings. A taken name gets a number,
  // starting with 1.
  EXPECT_EQ(L"Button2nd1", CreateUniqueName(New<TVYRButton>(root), L"TVYR", L"2nd"));
  // Moves b to the other kind of name: a suffix used as it stands also gets a number once it is
  // taken, giving OK1.
  b->SetName(L"OK");
  EXPECT_EQ(L"OK1", CreateUniqueName(New<TVYRButton>(root), L"TVYR", L"OK"));
  root->Free();
}

TEST(VYRClasses, ValidIdentifiers)
{
  struct Case
  {
    String Ident;
    bool NonASCII, Dots, Expected;
  };
  // The flags widen the rules separately. Letters outside ASCII need the first flag; dots need the
  // second, and even then each part between dots must be a name, so a..b fails on its empty
  // middle.
  const Case cases[] = {
      {L"Button1", false, false, true}, {L"", false, false, false},      {L"1Button", false, false, false},
      {L"a.b", false, false, false},    {L"a.b", false, true, true},     {L"a..b", false, true, false},
      {L"\x00E9t\x00E9", false, false, false}, {L"\x00E9t\x00E9", true, false, true}, {L"_x", false, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, vyIsValidIdent(c.Ident, c.NonASCII, c.Dots)) << U8(c.Ident);
}

TEST(VYRClasses, OwnerChainInterfaceSearch)
{
  TCountingCollection* c = New<TCountingCollection>();
  TCollectionItem* item = c->Add();
  TComPtr<IVYRUpdateLock> lock;
  // The search climbs from the item to the collection that owns it, returns the object that
  // answered and fills the interface variable. When nobody on the chain supports the interface, as
  // with the next one, the result is null.
  EXPECT_EQ(static_cast<TPersistent*>(c), vyFindOwnerThatSupportTheInterface(item, lock));
  EXPECT_TRUE(lock);
  TComPtr<IReadWriteSync> none;
  EXPECT_EQ(nullptr, vyFindOwnerThatSupportTheInterface(item, none));
  c->Free();
}

TEST(ProgressCalculator, WeightedStages)
{
  std::vector<float> reports;
  auto* calc = New<TVYRProgressCalculator>([&](TObject*, float p) { reports.push_back(p); });
  ExpectRaises<EInvalidArgument>([&] { calc->Start(); }, L"Stages were not defined");
  // Weights this close to zero are rejected like zero itself.
  ExpectRaises<EInvalidArgument>([&] { calc->AddStage(0.00001f); }, L"W <= 0");
  // Weights 1 and 3 add up to 4, so the first stage covers 0 to 25 percent of the total and the
  // second 25 to 100.
  calc->AddStage(1);
  calc->AddStage(3);
  EXPECT_FLOAT_EQ(0.0f, calc->GetStageProgress()); // no current stage yet
  ExpectRaises<EInvalidOperation>([&] { calc->NextStage(); }, L"Process was not started");
  calc->Start();
  ExpectRaises<EInvalidOperation>([&] { calc->AddStage(1); }, L"Cannot modify stages while process is active");
  ExpectRaises<EInvalidOperation>([&] { calc->Start(); }, L"Process is already started");
  // Half of the first stage: 50 * 1 / 4 = 12.5 in total.
  calc->SetStageProgress(50.0f);
  calc->SetStageProgress(50.001f); // within 0.01: not reported
  calc->NextStage();
  // The integer form takes position and total: 1 of 2 is 50 percent of the second stage, so the
  // total is 25 + 50 * 3 / 4 = 62.5.
  calc->SetStageProgress(int64_t(1), int64_t(2));
  calc->Stop();
  EXPECT_EQ((std::vector<float>{12.5f, 25.0f, 62.5f, 100.0f}), reports);
  EXPECT_FLOAT_EQ(50.0f, calc->GetStageProgress()); // Stop keeps the stages

  // Stop reports 100 even when it was 100 already; the last NextStage fails past the end.
  calc->Start();
  // Moves from stage 0 to stage 1, the last one, which puts the total at 25. The next call asks
  // for index 2 and raises.
  calc->NextStage();
  ExpectRaises<EListError>([&] { calc->NextStage(); }, L"List index out of bounds (2)");
  EXPECT_FLOAT_EQ(25.0f, calc->Progress()); // not recomputed before the error
  calc->SetStageProgress(100.0f);
  EXPECT_FLOAT_EQ(100.0f, calc->Progress());
  // The total is already 100 at this point, so an extra report can come from Stop alone.
  size_t before = reports.size();
  calc->Stop();
  EXPECT_EQ(before + 1, reports.size());
  EXPECT_FLOAT_EQ(100.0f, reports.back());
  calc->Free();
}

TEST(VYRClasses, CallProgressEventComputesPercent)
{
  float got = -1;
  // 1 of 8 is 100 * 1 / 8 = 12.5 percent.
  CallProgressEvent([&](TObject*, float p) { got = p; }, 1, 8, nullptr);
  EXPECT_FLOAT_EQ(12.5f, got);
  CallProgressEvent(nullptr, 1, 8, nullptr); // unassigned: nothing happens
  int calls = 0;
  CallNotifyEvent(nullptr, [&](TObject*) { ++calls; });
  EXPECT_EQ(1, calls);
}

// ---------------------------------------------------------------------------------------------
// Lost upgrades: two readers ask to write at once; one gets the lock first, so what the other
// read may have changed, and its BeginWrite must say so.

namespace
{
// One side of the lock: read, ask to write (its answer), give both back.
struct TUpgradeSide
{
  std::function<void()> BeginRead;
  // True means nobody wrote between this side's read and its write, so what it read still holds;
  // false means it has to read again.
  std::function<bool()> BeginWrite;
  std::function<void()> EndWrite;
  std::function<void()> EndRead;
};

class TSharedPersistent : public TVYRReadWriteSyncPersistent
{
protected:
  void DoChanged(const TVYRPersistentChanges&) override {}
};

// The state of one thread, passed to it by raw pointer, so it must stay in place until the thread
// ends. The event handles are borrowed; the test closes them.
struct TUpgrader
{
  const TUpgradeSide* Side = nullptr;
  HANDLE Reading = nullptr;
  HANDLE Go = nullptr;
  // Written by the thread and read by the test after it has waited for the thread to end, so it
  // needs no lock of its own.
  bool Unchanged = false;

  static DWORD WINAPI Run(void* AParam)
  {
    auto* self = static_cast<TUpgrader*>(AParam);
    self->Side->BeginRead();
    // Signals after the read lock is taken, then waits for Go. Without this meeting point one
    // thread could finish its write before the other begins to read, and both would truthfully
    // answer that nothing changed.
    SetEvent(self->Reading);
    WaitForSingleObject(self->Go, INFINITE);
    self->Unchanged = self->Side->BeginWrite();
    self->Side->EndWrite();
    self->Side->EndRead();
    return 0;
  }
};
} // namespace

TEST(ReadWriteSyncCallers, ALostUpgradeIsReportedToTheCaller)
{
  auto* persistent = New<TSharedPersistent>();
  auto* list = New<TVYRThreadListOf<int32_t>>(0);
  // Three ways to the same upgrade, put behind one set of functions. The lambdas capture the two
  // object pointers by reference, so both objects are freed after the loop.
  const std::pair<const char*, TUpgradeSide> cases[] = {
      {"TVYRReadWriteSyncPersistent",
       {[&] { persistent->BeginRead(); }, [&] { return persistent->BeginWrite(); }, [&] { persistent->EndWrite(); },
        [&] { persistent->EndRead(); }}},
      {"TVYRThreadListOf::BeginWrite",
       {[&] { list->BeginRead(); },
        [&] {
          bool unchanged = false;
          // The call that hands out the list also fills the flag, so the flag is read after it.
          // The added element is counted at the end of the test.
          list->BeginWrite(unchanged)->Add(1);
          return unchanged;
        },
        [&] { list->EndWrite(); }, [&] { list->EndRead(); }}},
      {"TVYRThreadListOf::LockList",
       {[&] { list->BeginRead(); },
        [&] {
          bool unchanged = false;
          list->LockList(unchanged)->Add(2);
          return unchanged;
        },
        [&] { list->UnlockList(); }, [&] { list->EndRead(); }}},
  };
  for (const auto& [name, side] : cases)
  {
    SCOPED_TRACE(name);
    // Manual reset, so one SetEvent releases both threads; an auto-reset event would let just one
    // through.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TUpgrader upgraders[2];
    HANDLE threads[2], reading[2];
    for (int i = 0; i < 2; ++i)
    {
      reading[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      // Must be filled before CreateThread, because the thread may start reading it at once.
      upgraders[i] = {&side, reading[i], go, false};
      threads[i] = CreateThread(nullptr, 0, &TUpgrader::Run, &upgraders[i], 0, nullptr);
    }
    // Waits until both threads hold their read locks. The limit of 10 seconds makes a lock that
    // blocks a reader fail the test instead of hanging it.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, reading, TRUE, 10000));
    SetEvent(go);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads, TRUE, 10000));
    // Exactly one kept its read lock through the upgrade; the other learns that a writer came in.
    EXPECT_NE(upgraders[0].Unchanged, upgraders[1].Unchanged);
    for (int i = 0; i < 2; ++i)
    {
      CloseHandle(threads[i]);
      CloseHandle(reading[i]);
    }
    CloseHandle(go);
    // A writer with nothing in between is told so.
    side.BeginRead();
    EXPECT_TRUE(side.BeginWrite());
    side.EndWrite();
    side.EndRead();
  }
  // Both list cases add one element per thread and one in the single-threaded check: 2 * (2 + 1) =
  // 6. A smaller count would mean that a write was lost.
  EXPECT_EQ(6, list->Count());
  list->Free();
  persistent->Free();
}
