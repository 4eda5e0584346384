/*
 * Exercises the table that ties weak references, extensions, bridges and removal listeners to an
 * object and drops them when the object is destroyed. The components and the extension each offer
 * one of two marker interfaces, so a query shows which object answered. Listeners and the owner
 * probe append to a log vector that each test owns, which turns the order of destruction into a
 * list of strings to compare. Components are freed by hand, while extensions and listeners are
 * counted and held by smart pointers.
 */
#include "TestUtils.h"
#include "VYR.Classes.h"
#include "VYR.ObjectLinks.h"

// The two interfaces have no methods of their own and are told apart by IID alone; the IIDs differ
// just in the last byte.
struct ITestAlpha : IUnknown
{
};
VYR_DECLARE_IID(ITestAlpha, 0x41c7e2d0, 0x5a93, 0x4b61, 0x9d, 0x0e, 0x77, 0x3a, 0x28, 0x15, 0xc4, 0x01)
struct ITestBeta : IUnknown
{
};
VYR_DECLARE_IID(ITestBeta, 0x41c7e2d0, 0x5a93, 0x4b61, 0x9d, 0x0e, 0x77, 0x3a, 0x28, 0x15, 0xc4, 0x02)

namespace
{
class TAlphaComponent : public TVYRComponent, public ITestAlpha
{
  VYR_CLASS(TAlphaComponent, TVYRComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITestAlpha)
  VYR_INTERFACES_END
public:
  TAlphaComponent() : TVYRComponent(nullptr) {}
};

class TBetaComponent : public TVYRComponent, public ITestBeta
{
  VYR_CLASS(TBetaComponent, TVYRComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITestBeta)
  VYR_INTERFACES_END
public:
  TBetaComponent() : TVYRComponent(nullptr) {}
};

// A counted extension object.
class TBetaExtension : public TVYRInterfacedObject, public ITestBeta
{
  VYR_CLASS(TBetaExtension, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITestBeta)
  VYR_INTERFACES_END
};

// Logs each removal it hears of as name:class and can be told to throw afterwards. It keeps a bare
// pointer to the log, so the tests declare the vector before the smart pointers that hold the
// listeners.
class TRemoveListener : public TVYRInterfacedObject, public IVYRObjectRemoveNotify
{
  VYR_CLASS(TRemoveListener, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRObjectRemoveNotify)
  VYR_INTERFACES_END
public:
  TRemoveListener(std::string AName, std::vector<std::string>* ALog) : FName(std::move(AName)), FLog(ALog) {}
  void STDMETHODCALLTYPE Removing(TObject* AObject) override
  {
    // Logged before anything can throw, so a failing listener still leaves its entry; the last
    // test counts on finding exactly one.
    FLog->push_back(FName + ":" + U8(AObject->ClassName()));
    // The dying object is already out of the table.
    TComPtr<ITestBeta> beta;
    // The query can succeed just where a test has linked an ITestBeta extension to the object, as
    // the newest-first test does. Its exact comparison of the log would then show the extra entry.
    if (TVYRObjectLinks::GetExtension(AObject, beta))
      FLog->push_back("still linked");
    if (Fail)
      throw EInvalidOperation(L"listener failed");
  }
  // Off by default. When set, the exception leaves Removing and travels out through the Free call
  // that caused the notice.
  bool Fail = false;

private:
  std::string FName;
  std::vector<std::string>* FLog;
};

// Records, when it hears that Watched goes, whether the weak reference to it is nil by then.
class TOwnerProbe : public TVYRComponent
{
  VYR_CLASS(TOwnerProbe, TVYRComponent)
public:
  TOwnerProbe() : TVYRComponent(nullptr) {}
  // Set all three fields before Watched is freed: once the notice for it arrives, WeakRef and Log
  // are used without a nil check.
  TComponent* Watched = nullptr;
  TComponent** WeakRef = nullptr;
  std::vector<std::string>* Log = nullptr;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TVYRComponent::Notification(AComponent, AOperation);
    // Reads the weak variable at the moment of the notice, since after Free has returned it would
    // be nil whichever step came first. The opInsert notice and those for other components are
    // ignored.
    if (AOperation == opRemove && AComponent == Watched)
      Log->push_back(*WeakRef ? "owner told, weak reference set" : "owner told, weak reference nil");
  }
};

VYR_IMPLEMENT_CLASS(TAlphaComponent, TVYRComponent)
VYR_IMPLEMENT_CLASS(TOwnerProbe, TVYRComponent)
VYR_IMPLEMENT_CLASS(TBetaComponent, TVYRComponent)
VYR_IMPLEMENT_CLASS(TBetaExtension, TVYRInterfacedObject)
VYR_IMPLEMENT_CLASS(TRemoveListener, TVYRInterfacedObject)
} // namespace

TEST(ObjectLinks, WeakReferencesBecomeNilWhenTheObjectIsFreed)
{
  // A component of the library releases its links itself; a plain component through its free
  // notification; a collection item itself.
  auto* own = New<TAlphaComponent>();
  auto* plain = New<TComponent>(nullptr);
  auto* collection = New<TVYRCollection>(TVYRCollectionItem::StaticClass());
  auto* item = static_cast<TVYRCollectionItem*>(collection->Add());

  TAlphaComponent* a1 = nullptr;
  TAlphaComponent* a2 = nullptr;
  TComponent* a3 = nullptr; // a variable of a base class
  TComponent* p1 = nullptr;
  TVYRCollectionItem* i1 = nullptr;
  // Registering also assigns the object to the variable, which is why the nil variables compare
  // equal to their objects below. The table writes nil through the variable's address later, so
  // the variable must stay in place until the object is freed or the reference is unregistered.
  TVYRObjectLinks::RegisterWeakReference(own, a1);
  TVYRObjectLinks::RegisterWeakReference(own, a2);
  TVYRObjectLinks::RegisterWeakReference(own, a3);
  TVYRObjectLinks::RegisterWeakReference(plain, p1);
  TVYRObjectLinks::RegisterWeakReference(item, i1);
  EXPECT_EQ(a1, own);
  EXPECT_EQ(a2, own);
  EXPECT_EQ(a3, static_cast<TComponent*>(own));
  EXPECT_EQ(p1, plain);
  EXPECT_EQ(i1, item);

  own->Free();
  EXPECT_EQ(a1, nullptr);
  EXPECT_EQ(a2, nullptr);
  EXPECT_EQ(a3, nullptr);
  plain->Free();
  EXPECT_EQ(p1, nullptr);
  // The item is not freed directly: it goes with its collection, and its weak reference must be
  // cleared on that path too.
  collection->Free();
  EXPECT_EQ(i1, nullptr);
}

TEST(ObjectLinks, UnregisteredWeakReferencesAreLeftAlone)
{
  auto* own = New<TAlphaComponent>();
  TAlphaComponent* kept = nullptr;
  TAlphaComponent* dropped = nullptr;
  TVYRObjectLinks::RegisterWeakReference(own, kept);
  TVYRObjectLinks::RegisterWeakReference(own, dropped);
  // Takes just the variable, not the object, and sets it to nil at once. The link for kept stays,
  // so Free still clears that one.
  TVYRObjectLinks::UnregisterWeakReference(dropped);
  EXPECT_EQ(dropped, nullptr);
  TAlphaComponent* reused = own;
  own->Free();
  EXPECT_EQ(kept, nullptr);

  // Without any link the variable is still cleared.
  auto* other = New<TAlphaComponent>();
  reused = other;
  TVYRObjectLinks::UnregisterWeakReference(reused);
  EXPECT_EQ(reused, nullptr);
  other->Free();
}

TEST(ObjectLinks, ExtensionsAnswerForTheirObject)
{
  auto* a = New<TAlphaComponent>();
  TComPtr<ITestBeta> ext(New<TBetaExtension>());
  TVYRObjectLinks::RegisterExtension(a, ext.Get());
  TComPtr<ITestBeta> found;
  EXPECT_TRUE(TVYRObjectLinks::GetExtension(a, found));
  EXPECT_EQ(found.Get(), ext.Get());
  // This overload takes an IID and returns a bare IUnknown, while the typed one above fills the
  // caller's smart pointer; both must find the same object.
  EXPECT_EQ(TVYRObjectLinks::GetExtension(a, IIDOf<ITestBeta>()).Get(), static_cast<IUnknown*>(ext.Get()));
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(a, IIDOf<ITestAlpha>())); // extensions only, not the object
  found = nullptr;
  TVYRObjectLinks::UnregisterExtension(a, ext.Get());
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(a, found));
  EXPECT_EQ(found, nullptr);

  // The link holds a counted reference until the object goes.
  TVYRObjectLinks::RegisterExtension(a, ext.Get());
  auto* counted = static_cast<TBetaExtension*>(ext.Get());
  // One reference is held by ext and one by the link, as found is empty by now. Freeing the object
  // drops the link's share and leaves 1.
  EXPECT_EQ(counted->RefCount(), 2);
  a->Free();
  EXPECT_EQ(counted->RefCount(), 1);
  // A nil object has no extensions; the query answers with nil and does not raise.
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(nullptr, IIDOf<ITestBeta>()));
}

TEST(ObjectLinks, BridgedObjectsAnswerForEachOther)
{
  auto* a = New<TAlphaComponent>();
  auto* b = New<TBetaComponent>();
  // One call links both directions: a then answers for ITestBeta through b, and b for ITestAlpha
  // through a.
  TVYRObjectLinks::RegisterBridge(a, b);
  TComPtr<ITestBeta> beta;
  TComPtr<ITestAlpha> alpha;
  EXPECT_TRUE(TVYRObjectLinks::GetExtension(a, beta));
  EXPECT_EQ(beta.Get(), static_cast<ITestBeta*>(b));
  EXPECT_TRUE(TVYRObjectLinks::GetExtension(b, alpha));
  EXPECT_EQ(alpha.Get(), static_cast<ITestAlpha*>(a));
  // Emptied while both components are alive. alpha points into a, and releasing it after a has
  // been freed would call into a destroyed object.
  alpha = nullptr;
  beta = nullptr;

  a->Free();
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(b, alpha)); // b's bridge list lost a
  auto* c = New<TAlphaComponent>();
  TVYRObjectLinks::RegisterBridge(b, c);
  // The bridge was registered as (b, c) and is removed as (c, b): the order of the two arguments
  // does not matter.
  TVYRObjectLinks::UnregisterBridge(c, b);
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(b, alpha));
  ExpectRaises<Exception>([&] { TVYRObjectLinks::RegisterBridge(b, nullptr); }, L"Objects must not be nil");
  b->Free();
  c->Free();
}

TEST(ObjectLinks, RemovalListenersAreToldNewestFirstOnce)
{
  std::vector<std::string> log;
  TComPtr<IVYRObjectRemoveNotify> first(New<TRemoveListener>("first", &log));
  TComPtr<IVYRObjectRemoveNotify> second(New<TRemoveListener>("second", &log));
  auto* a = New<TAlphaComponent>();
  TComPtr<ITestBeta> ext(New<TBetaExtension>());
  TVYRObjectLinks::RegisterExtension(a, ext.Get());
  TVYRObjectLinks::RegisterRemoveListener(a, first.Get());
  TVYRObjectLinks::RegisterRemoveListener(a, second.Get());
  a->Free();
  // The exact comparison proves three things: the second listener is told first, each is told
  // once, and neither could still find the extension.
  EXPECT_EQ(log, (std::vector<std::string>{"second:TAlphaComponent", "first:TAlphaComponent"}));
  TVYRObjectLinks::Release(a); // already gone: nothing happens
  EXPECT_EQ(log.size(), 2u);
}

// A component's links go before its owned components do and before its owner hears of it.
TEST(ObjectLinks, AComponentsLinksGoBeforeItsChildrenAndItsOwnersNotice)
{
  std::vector<std::string> log;
  TComPtr<IVYRObjectRemoveNotify> parentListener(New<TRemoveListener>("parent", &log));
  TComPtr<IVYRObjectRemoveNotify> childListener(New<TRemoveListener>("child", &log));
  auto* owner = New<TOwnerProbe>();
  auto* parent = New<TAlphaComponent>();
  auto* child = New<TBetaComponent>();
  // Ownership runs from owner to parent to child, so freeing parent also frees child and notifies
  // owner.
  owner->InsertComponent(parent);
  parent->InsertComponent(child);
  TComponent* weak = nullptr;
  TVYRObjectLinks::RegisterWeakReference(parent, weak);
  owner->Watched = parent;
  owner->WeakRef = &weak;
  owner->Log = &log;
  TVYRObjectLinks::RegisterRemoveListener(parent, parentListener.Get());
  TVYRObjectLinks::RegisterRemoveListener(child, childListener.Get());
  parent->Free();
  // The parent's own listener comes first, while child still exists. Child's listener follows as
  // parent destroys what it owns, and owner hears last, when weak has already been cleared.
  EXPECT_EQ(log, (std::vector<std::string>{"parent:TAlphaComponent", "child:TBetaComponent", "owner told, weak reference nil"}));
  // The freed parent has left its owner's list, so freeing owner next does not destroy it a second
  // time.
  EXPECT_EQ(0, owner->ComponentCount());
  owner->Free();
}

TEST(ObjectLinks, UnregisteringAListenerFromEveryObject)
{
  std::vector<std::string> log;
  TComPtr<IVYRObjectRemoveNotify> listener(New<TRemoveListener>("L", &log));
  auto* a = New<TAlphaComponent>();
  auto* b = New<TBetaComponent>();
  TVYRObjectLinks::RegisterRemoveListener(a, listener.Get());
  TVYRObjectLinks::RegisterRemoveListener(b, listener.Get());
  // A nil object stands for every object: one call removes the listener from both a and b, and
  // freeing them logs nothing.
  TVYRObjectLinks::UnregisterRemoveListener(listener.Get(), nullptr);
  a->Free();
  b->Free();
  EXPECT_TRUE(log.empty());
}

TEST(ObjectLinks, AnObjectThatCannotReleaseItsLinksIsRefused)
{
  // A bare TObject lacks the interface through which links are released, so a link to it would
  // outlive it. Registration raises instead, and nil gets the same message.
  auto* plain = New<TObject>();
  TComPtr<ITestBeta> ext(New<TBetaExtension>());
  ExpectRaises<Exception>([&] { TVYRObjectLinks::RegisterExtension(plain, ext.Get()); },
      L"Object must implement the IVYRObjectLinksSupport interface");
  ExpectRaises<Exception>([&] { TVYRObjectLinks::RegisterExtension(nullptr, ext.Get()); },
      L"Object must implement the IVYRObjectLinksSupport interface");
  TObject* ref = nullptr;
  ExpectRaises<Exception>([&] { TVYRObjectLinks::RegisterWeakReference(plain, ref); },
      L"Object must implement the IVYRObjectLinksSupport interface");
  // A refused registration leaves no trace: the variable is not assigned, and below the
  // extension's count is still 1, so no reference was kept.
  EXPECT_EQ(ref, nullptr);
  EXPECT_FALSE(TVYRObjectLinks::GetExtension(plain, IIDOf<ITestBeta>()));
  EXPECT_EQ(static_cast<TBetaExtension*>(ext.Get())->RefCount(), 1);
  TVYRObjectLinks::Release(plain); // never had a link
  plain->Free();
}

TEST(ObjectLinks, AFailingListenerStopsTheDestructionWithItsError)
{
  // A component of the library releases its links itself; a plain one through the free
  // notification its links asked for. Either way the listener's error comes out of Free.
  struct TCase
  {
    const char* Name;
    // Builds a fresh component for each case, because the loop destroys the one it gets.
    std::function<TComponent*()> Make;
  };
  const TCase cases[] = {
      {"library component", [] { return static_cast<TComponent*>(New<TAlphaComponent>()); }},
      {"plain component", [] { return New<TComponent>(nullptr); }},
  };
  for (const TCase& c : cases)
  {
    std::vector<std::string> log;
    TComPtr<IVYRObjectRemoveNotify> listener(New<TRemoveListener>("L", &log));
    static_cast<TRemoveListener*>(listener.Get())->Fail = true;
    TComponent* a = c.Make();
    TComponent* weak = nullptr;
    TVYRObjectLinks::RegisterWeakReference(a, weak);
    TVYRObjectLinks::RegisterRemoveListener(a, listener.Get());
    // The exception interrupts the destruction, so the component is still allocated and a stays
    // valid for the second Free below.
    ExpectRaises<EInvalidOperation>([&] { a->Free(); }, L"listener failed");
    // The weak reference is cleared even though a listener threw, so one failing listener does not
    // leave it pointing at the object.
    EXPECT_EQ(weak, nullptr) << c.Name;
    EXPECT_EQ(static_cast<TRemoveListener*>(listener.Get())->RefCount(), 1) << c.Name; // the list was freed
    a->Free(); // the links are gone, so the second attempt completes
    // Still one entry after two calls of Free: the listener was dropped along with the links on
    // the first attempt and is not told again.
    EXPECT_EQ(log.size(), 1u) << c.Name;
  }
}
