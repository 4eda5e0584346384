// Object links: a process-wide side table that gives any suitable object weak references,
// extension interfaces, bridges to other objects and removal listeners, without fields in its
// class.
#pragma once
#include "Layer.Base.Collections.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"
#include "VYR.Classes.Collections.h"

// Told that an object is being destroyed.
struct IVYRObjectRemoveNotify : IUnknown
{
  virtual void STDMETHODCALLTYPE Removing(TObject* AObject) = 0;
};
VYR_DECLARE_IID(IVYRObjectRemoveNotify, 0x5d2e8a17, 0x6c4b, 0x4f3e, 0xa0, 0x91, 0x2b, 0x7c, 0x44, 0x18, 0xe6, 0x01)

// The attachments of one object; the lists are made on first use.
class VYR_API TVYRObjectLink : public TObject
{
  VYR_CLASS(TVYRObjectLink, TObject)
public:
  explicit TVYRObjectLink(TObject* AOwner) : FOwner(AOwner) {}
  ~TVYRObjectLink() override;
  TObject* Owner() const { return FOwner; }

private:
  TObject* FOwner;
  TList* FBridges = nullptr;                     // link records of bridged objects
  TVYRInterfaceList* FExtensions = nullptr;      // extension interfaces
  TVYRInterfaceList* FRemoveListeners = nullptr; // IVYRObjectRemoveNotify references
  TList* FWeakReferences = nullptr;              // addresses of object reference variables
  friend class TVYRObjectLinks;
};

// Used only through its class operations, which may be called from any thread.
//
// An object gets links when it implements IVYRObjectLinksSupport (it then calls Release itself
// when it is destroyed, as TVYRComponent and TVYRCollectionItem do) or when it is a component
// (its free notification releases them). Other objects are refused.
class VYR_API TVYRObjectLinks : public TObject
{
  VYR_CLASS(TVYRObjectLinks, TObject)
public:
  class TFreeNotifier;

  // The class's start-up and shutdown steps.
  static void ClassCreate();
  static void ClassDestroy();

  // Records ARef as a weak reference to AObject and sets it to AObject; ARef becomes nil when
  // the object is destroyed.
  template <class T, class O>
  static void RegisterWeakReference(O* AObject, T*& ARef)
  {
    T* value = AObject;
    RegisterWeakReferenceCore(AObject, value, reinterpret_cast<void**>(&ARef));
  }
  // Forgets ARef and sets it to nil in every case.
  template <class T>
  static void UnregisterWeakReference(T*& ARef)
  {
    UnregisterWeakReferenceCore(ARef, reinterpret_cast<void**>(&ARef));
  }

  static void RegisterExtension(TObject* AObject, IUnknown* AExtension);
  static void UnregisterExtension(TObject* AObject, IUnknown* AExtension);
  // Asks the extensions (newest first), then the bridged objects (newest first) themselves.
  static bool GetExtension(TObject* AObject, const GUID& AIID, void** AIntf);
  static TComPtr<IUnknown> GetExtension(TObject* AObject, const GUID& AIID);
  template <class I>
  static bool GetExtension(TObject* AObject, TComPtr<I>& AIntf)
  {
    return GetExtension(AObject, IIDOf<I>(), reinterpret_cast<void**>(AIntf.ReleaseAndGetAddressOf()));
  }

  // Two objects that answer interface queries for each other.
  static void RegisterBridge(TObject* A, TObject* B);
  static void UnregisterBridge(TObject* A, TObject* B);

  static void RegisterRemoveListener(TObject* AObject, IVYRObjectRemoveNotify* AListener);
  // With a nil object, from every object the listener listens to.
  static void UnregisterRemoveListener(IVYRObjectRemoveNotify* AListener, TObject* AObject = nullptr);

  // Clears the object's weak references, detaches its bridges, tells its removal listeners
  // (newest first) and drops its extensions. Nothing happens for an object without links.
  static void Release(TObject* AObject);

private:
  static void RegisterWeakReferenceCore(TObject* AObject, void* AValue, void** ARef);
  static void UnregisterWeakReferenceCore(TObject* AObject, void** ARef);
  static TVYRObjectLink* FindLink(TObject* AObject);
  static TVYRObjectLink* NeedLink(TObject* AObject);
  static void DestroyLink(TVYRObjectLink* ALink);

  static inline TVYRCriticalSection* FLock = nullptr;
  static inline TVYRDictionary<TObject*, TVYRObjectLink*>* FLinks = nullptr;
  static inline TComponent* FFreeNotifier = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_ObjectLinks_TVYRObjectLinks_ClassConstructor();
void VYR_ObjectLinks_TVYRObjectLinks_ClassDestructor();
