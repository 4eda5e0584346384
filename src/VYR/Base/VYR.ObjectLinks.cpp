#include "VYR.ObjectLinks.h"
#include "VYR.Classes.h"
#include "VYR.Threading.Primitives.h"

#include <atomic>

VYR_IMPLEMENT_CLASS(TVYRObjectLink, TObject)
VYR_IMPLEMENT_CLASS(TVYRObjectLinks, TObject)

// Releases the links of components that do not release their own: it asks each such
// component for its free notification.
class TVYRObjectLinks::TFreeNotifier : public TComponent
{
  VYR_TEMPLATE_CLASS(TFreeNotifier, TComponent, L"TVYRObjectLinks.TFreeNotifier")
public:
  TFreeNotifier() : TComponent(nullptr) {}

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    // A removal listener's error propagates, as from a component that releases its own links:
    // out of the component's Free (a component deleted without it reports the error there).
    if (AOperation == opRemove)
      TVYRObjectLinks::Release(AComponent);
  }
};

namespace
{
// The records in the table, written under the lock. Nearly every object of the library asks to
// be released when it goes, and nearly none has a record: with none, the release reads this
// instead of taking the lock (a tree list of a million nodes took it a million times).
std::atomic<int32_t> LinkCount{0};

[[noreturn]] void RaiseNotStarted()
{
  throw EInvalidOperation(L"Object links are not available before start-up or after shutdown");
}

template <class L>
L* Need(L*& AList)
{
  if (!AList)
    AList = New<L>();
  return AList;
}
} // namespace

TVYRObjectLink::~TVYRObjectLink()
{
  // Normally emptied by the release of the link; these only catch a record freed otherwise.
  if (FBridges)
    FBridges->Free();
  if (FExtensions)
    FExtensions->Free();
  if (FRemoveListeners)
    FRemoveListeners->Free();
  if (FWeakReferences)
    FWeakReferences->Free();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TVYRObjectLinks::ClassCreate()
{
  FLock = New<TVYRCriticalSection>(nullptr, L"TVYRObjectLinks");
  FLinks = New<TVYRDictionary<TObject*, TVYRObjectLink*>>();
  FFreeNotifier = New<TFreeNotifier>();
}

void TVYRObjectLinks::ClassDestroy()
{
  FreeAndNil(FFreeNotifier);
  // Every remaining record is released as its object would release it; the first error
  // propagates after all of them.
  std::exception_ptr error;
  if (FLinks)
  {
    for (;;)
    {
      TObject* owner = nullptr;
      TVYRObjectLink* link = nullptr;
      {
        TVYRLockScope lock(FLock);
        if (!FLinks->TryExtractFirst(owner, link))
          break;
        LinkCount.fetch_sub(1, std::memory_order_relaxed);
      }
      try
      {
        DestroyLink(link);
      }
      catch (...)
      {
        if (!error)
          error = std::current_exception();
      }
    }
    FreeAndNil(FLinks);
  }
  FreeAndNil(FLock);
  if (error)
    std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// Links

TVYRObjectLink* TVYRObjectLinks::FindLink(TObject* AObject)
{
  TVYRObjectLink* link = nullptr;
  FLinks->TryGetValue(AObject, link);
  return link;
}

TVYRObjectLink* TVYRObjectLinks::NeedLink(TObject* AObject)
{
  if (!FLinks)
    RaiseNotStarted();
  if (AObject)
    if (TVYRObjectLink* link = FindLink(AObject))
      return link;
  if (AObject && Supports(AObject, IIDOf<IVYRObjectLinksSupport>()))
  {
    // It releases its links itself.
  }
  else if (AObject && AObject->InheritsFrom(TComponent::StaticClass()))
    FFreeNotifier->FreeNotification(static_cast<TComponent*>(AObject));
  else
    throw Exception(L"Object must implement the IVYRObjectLinksSupport interface");
  TVYRObjectLink* link = New<TVYRObjectLink>(AObject);
  FLinks->Add(AObject, link);
  LinkCount.fetch_add(1, std::memory_order_release);
  return link;
}

void TVYRObjectLinks::Release(TObject* AObject)
{
  // Every component and collection item of the library comes here when it is destroyed:
  // before start-up and after shutdown there is nothing to release.
  if (!FLock || !AObject)
    return;
  // A record made on another thread for this object is seen here whenever that thread's work
  // with the object was handed to this one, as it must be before the object may go.
  if (LinkCount.load(std::memory_order_acquire) == 0)
    return;
  TVYRObjectLink* link = nullptr;
  {
    TVYRLockScope lock(FLock);
    if (!FLinks || !FLinks->TryExtract(AObject, link))
      return;
    LinkCount.fetch_sub(1, std::memory_order_relaxed);
  }
  // Out of the table first, so lookups made from the removal listeners find nothing.
  DestroyLink(link);
}

void TVYRObjectLinks::DestroyLink(TVYRObjectLink* ALink)
{
  std::exception_ptr error;
  // 1. Weak references become nil, in registration order.
  if (ALink->FWeakReferences)
  {
    for (int32_t i = 0; i < ALink->FWeakReferences->Count(); ++i)
      *static_cast<void**>(ALink->FWeakReferences->Items(i)) = nullptr;
    FreeAndNil(ALink->FWeakReferences);
  }
  // 2. Bridged objects forget this one (every entry, also of a bridge registered twice).
  if (ALink->FBridges)
  {
    {
      TVYRLockScope lock(FLock);
      for (int32_t i = ALink->FBridges->Count() - 1; i >= 0; --i)
      {
        TVYRObjectLink* other = static_cast<TVYRObjectLink*>(ALink->FBridges->Items(i));
        if (other != ALink && other->FBridges)
          other->FBridges->Remove(ALink);
      }
    }
    FreeAndNil(ALink->FBridges);
  }
  // 3. Removal listeners, newest first; each reference is dropped right after its call. After
  // an error the rest are not called, but every list is still freed.
  if (ALink->FRemoveListeners)
  {
    try
    {
      while (ALink->FRemoveListeners->Count() > 0)
      {
        int32_t last = ALink->FRemoveListeners->Count() - 1;
        TComPtr<IUnknown> listener = ALink->FRemoveListeners->ExtractAt(last);
        static_cast<IVYRObjectRemoveNotify*>(listener.Get())->Removing(ALink->FOwner);
      }
    }
    catch (...)
    {
      error = std::current_exception();
    }
    FreeAndNil(ALink->FRemoveListeners);
  }
  // 4. Extensions are dropped.
  FreeAndNil(ALink->FExtensions);
  ALink->Free();
  if (error)
    std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// Weak references

void TVYRObjectLinks::RegisterWeakReferenceCore(TObject* AObject, void* AValue, void** ARef)
{
  if (!FLock)
    RaiseNotStarted();
  TVYRLockScope lock(FLock);
  TVYRObjectLink* link = NeedLink(AObject);
  Need(link->FWeakReferences)->Add(ARef);
  *ARef = AValue;
}

void TVYRObjectLinks::UnregisterWeakReferenceCore(TObject* AObject, void** ARef)
{
  struct TClearRef
  {
    void** Ref;
    ~TClearRef() { *Ref = nullptr; }
  } clear{ARef};
  if (!AObject || !FLock)
    return;
  TVYRLockScope lock(FLock);
  if (FLinks)
    if (TVYRObjectLink* link = FindLink(AObject))
      if (link->FWeakReferences)
        link->FWeakReferences->Remove(ARef);
}

// ---------------------------------------------------------------------------------------------
// Extensions and bridges

void TVYRObjectLinks::RegisterExtension(TObject* AObject, IUnknown* AExtension)
{
  if (!FLock)
    RaiseNotStarted();
  TVYRLockScope lock(FLock);
  Need(NeedLink(AObject)->FExtensions)->Add(TComPtr<IUnknown>(AExtension));
}

void TVYRObjectLinks::UnregisterExtension(TObject* AObject, IUnknown* AExtension)
{
  if (!AObject || !FLock)
    return;
  TVYRLockScope lock(FLock);
  if (FLinks)
    if (TVYRObjectLink* link = FindLink(AObject))
      if (link->FExtensions)
        link->FExtensions->Remove(TComPtr<IUnknown>(AExtension));
}

bool TVYRObjectLinks::GetExtension(TObject* AObject, const GUID& AIID, void** AIntf)
{
  *AIntf = nullptr;
  if (!AObject || !FLock)
    return false;
  TVYRLockScope lock(FLock);
  TVYRObjectLink* link = FLinks ? FindLink(AObject) : nullptr;
  if (!link)
    return false;
  if (link->FExtensions)
    for (int32_t i = link->FExtensions->Count() - 1; i >= 0; --i)
    {
      IUnknown* extension = link->FExtensions->Items(i).Get();
      if (extension && SUCCEEDED(extension->QueryInterface(AIID, AIntf)) && *AIntf)
        return true;
      *AIntf = nullptr;
    }
  if (link->FBridges)
    for (int32_t i = link->FBridges->Count() - 1; i >= 0; --i)
    {
      TVYRObjectLink* other = static_cast<TVYRObjectLink*>(link->FBridges->Items(i));
      if (SupportsObject(other->FOwner, AIID, AIntf))
        return true;
    }
  return false;
}

TComPtr<IUnknown> TVYRObjectLinks::GetExtension(TObject* AObject, const GUID& AIID)
{
  TComPtr<IUnknown> result;
  GetExtension(AObject, AIID, reinterpret_cast<void**>(result.ReleaseAndGetAddressOf()));
  return result;
}

void TVYRObjectLinks::RegisterBridge(TObject* A, TObject* B)
{
  if (!A || !B)
    throw Exception(L"Objects must not be nil");
  if (!FLock)
    RaiseNotStarted();
  TVYRLockScope lock(FLock);
  TVYRObjectLink* linkA = NeedLink(A);
  TVYRObjectLink* linkB = NeedLink(B);
  Need(linkA->FBridges)->Add(linkB);
  Need(linkB->FBridges)->Add(linkA);
}

void TVYRObjectLinks::UnregisterBridge(TObject* A, TObject* B)
{
  if (!A || !B || !FLock)
    return;
  TVYRLockScope lock(FLock);
  if (!FLinks)
    return;
  TVYRObjectLink* linkA = FindLink(A);
  TVYRObjectLink* linkB = FindLink(B);
  if (!linkA || !linkB)
    return;
  if (linkA->FBridges)
    linkA->FBridges->Remove(linkB);
  if (linkB->FBridges)
    linkB->FBridges->Remove(linkA);
}

// ---------------------------------------------------------------------------------------------
// Removal listeners

void TVYRObjectLinks::RegisterRemoveListener(TObject* AObject, IVYRObjectRemoveNotify* AListener)
{
  if (!FLock)
    RaiseNotStarted();
  TVYRLockScope lock(FLock);
  Need(NeedLink(AObject)->FRemoveListeners)->Add(TComPtr<IUnknown>(AListener));
}

void TVYRObjectLinks::UnregisterRemoveListener(IVYRObjectRemoveNotify* AListener, TObject* AObject)
{
  if (!FLock)
    return;
  TVYRLockScope lock(FLock);
  if (!FLinks)
    return;
  TComPtr<IUnknown> listener(AListener);
  auto removeFrom = [&](TVYRObjectLink* ALink) {
    if (ALink && ALink->FRemoveListeners)
      ALink->FRemoveListeners->Remove(listener);
  };
  if (AObject)
    removeFrom(FindLink(AObject));
  else
    FLinks->Enum([&](TObject* const&, TVYRObjectLink* const& ALink) { removeFrom(ALink); });
}

// ---------------------------------------------------------------------------------------------
// The class entry of the initialisation table

void VYR_ObjectLinks_TVYRObjectLinks_ClassConstructor()
{
  TVYRObjectLinks::ClassCreate();
  vyObjectLinksRelease = &TVYRObjectLinks::Release;
}

void VYR_ObjectLinks_TVYRObjectLinks_ClassDestructor()
{
  vyObjectLinksRelease = nullptr;
  TVYRObjectLinks::ClassDestroy();
}
