// Base classes of the library: what an interface reference does to an object's lifetime, how
// persistent objects defer and merge change notifications, how components and collection
// items go away, a staged progress calculator and unique component names.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"

#include <type_traits>

class TVYRCriticalSection;

// ---------------------------------------------------------------------------------------------
// Shared enumerations, sets and events

enum TVYRPersistentChange : uint8_t { apcStruct, apcLayout, apcContent };
using TVYRPersistentChanges = TSet<TVYRPersistentChange, 8>;
using TVYRPersistentChangeEvent = std::function<void(TObject* Sender, const TVYRPersistentChanges& AChanges)>;

enum TVYRSortDirection : uint8_t { sdDefault, sdAscending, sdDescending };

using TVYRComponentFreeNotifyEvent = std::function<void(TObject* Sender, TComponent* AComponent)>;
using TVYRProgressEvent = std::function<void(TObject* Sender, float AProgress)>;

// A procedure reference taking one value.
template <class T>
using TConsumerC = std::function<void(const T& AValue)>;

// ---------------------------------------------------------------------------------------------
// Interfaces

struct IVYRUpdateLock : IUnknown
{
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};
VYR_DECLARE_IID(IVYRUpdateLock, 0x3f7b2d41, 0x8a6c, 0x4e0f, 0x9b, 0x3d, 0x12, 0x6e, 0x5a, 0x70, 0x0c, 0x01)

// Marker: the object releases its object links itself before it dies.
struct IVYRObjectLinksSupport : IUnknown
{
};
VYR_DECLARE_IID(IVYRObjectLinksSupport, 0x3f7b2d41, 0x8a6c, 0x4e0f, 0x9b, 0x3d, 0x12, 0x6e, 0x5a, 0x70, 0x0c, 0x02)

// Drops the object links of an object that releases its own (the items and components below).
// The object links install the routine when they start and take it away when they stop, so
// these bases do not depend on them; before that, no object can have links.
using TVYRObjectLinksRelease = void (*)(TObject* AObject);
extern TVYRObjectLinksRelease vyObjectLinksRelease;

// ---------------------------------------------------------------------------------------------
// Object bases

// The most common base: IUnknown without counting, so its owner decides its lifetime.
class VYR_API TVYRUnknownObject : public TObject, public IUnknown
{
  VYR_CLASS(TVYRUnknownObject, TObject)
  VYR_UNCOUNTED_IUNKNOWN
public:
  bool GetInterface(const GUID& AIID, void** AObj) override;
};

// Counted base: the last released reference frees the object.
class VYR_API TVYRInterfacedObject : public TObject, public IUnknown
{
  VYR_CLASS(TVYRInterfacedObject, TObject)
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return QueryInterfaceFromTable(this, AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  bool GetInterface(const GUID& AIID, void** AObj) override;
  void AfterConstruction() override;
  // Freeing an object that is still referenced raises "Invalid Pointer".
  void BeforeDestruction() override;
  int32_t RefCount() const { return FRefCount; }

protected:
  // 1 while the constructors run, so a reference taken and dropped there cannot free it.
  std::atomic<int32_t> FRefCount{1};
};

class VYR_API TVYRUnknownPersistent : public TPersistent, public IUnknown
{
  VYR_CLASS(TVYRUnknownPersistent, TPersistent)
  VYR_UNCOUNTED_IUNKNOWN
public:
  bool GetInterface(const GUID& AIID, void** AObj) override;
  void BeforeDestruction() override;
  bool IsDestroying() const { return FDestroying; }

private:
  bool FDestroying = false;
};

// Defers change notifications between BeginUpdate and EndUpdate and reports their union once.
class VYR_API TVYRLockablePersistent : public TVYRUnknownPersistent, public IVYRUpdateLock
{
  VYR_CLASS(TVYRLockablePersistent, TVYRUnknownPersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRUpdateLock)
  VYR_INTERFACES_END
public:
  void Assign(TPersistent* ASource) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  // Drops everything reported since the outermost BeginUpdate, then ends this level.
  virtual void CancelUpdate();
  void Changed(const TVYRPersistentChanges& AChanges);
  void Changed(TVYRPersistentChange AChange) { Changed(TVYRPersistentChanges{AChange}); }
  bool IsLocked() const { return FUpdateDepth > 0; }

protected:
  virtual void DoAssign(TPersistent* ASource);
  virtual void DoChanged(const TVYRPersistentChanges& AChanges) = 0;

private:
  TVYRPersistentChanges FPendingChanges;
  int32_t FUpdateDepth = 0;
};

// A lockable persistent for shared use: readers and writers go through a many-readers/one-writer
// synchroniser, and the update depth is guarded by the object's own lock.
class VYR_API TVYRReadWriteSyncPersistent : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRReadWriteSyncPersistent, TVYRLockablePersistent)
public:
  ~TVYRReadWriteSyncPersistent() override;
  void AfterConstruction() override;
  void BeginRead();
  void EndRead();
  // True when no other writer had the object between the call and this one getting it; a
  // reader that asks to write learns from false that what it read may have changed.
  bool BeginWrite();
  void EndWrite();
  void BeginUpdate() override;
  void EndUpdate() override;
  void CancelUpdate() override;

private:
  TComPtr<IReadWriteSync> FSync;
  TVYRCriticalSection* FLock = nullptr;
};

class VYR_API TVYRCollectionItem : public TCollectionItem, public IVYRObjectLinksSupport
{
  VYR_CLASS(TVYRCollectionItem, TCollectionItem)
  VYR_UNCOUNTED_IUNKNOWN
public:
  explicit TVYRCollectionItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
  bool GetInterface(const GUID& AIID, void** AObj) override;
  void BeforeDestruction() override;
  bool IsDestroying() const { return FDestroying; }

private:
  bool FDestroying = false;
};

// A collection whose changes inside a batch are delivered once, as UpdateCore(nil).
class VYR_API TVYRCollection : public TCollection, public IVYRUpdateLock
{
  VYR_CLASS(TVYRCollection, TCollection)
  VYR_UNCOUNTED_IUNKNOWN
public:
  explicit TVYRCollection(TCollectionItemClass AItemClass) : TCollection(AItemClass) {}
  bool GetInterface(const GUID& AIID, void** AObj) override;

  void BeginUpdate() override;
  void EndUpdate() override;
  void CancelUpdate();

protected:
  void Update(TCollectionItem* AItem) override;
  virtual void UpdateCore(TCollectionItem* AItem) {}

private:
  bool FChanged = false;
  int32_t FUpdateDepth = 0;
};

class VYR_API TVYRComponent : public TComponent, public IVYRObjectLinksSupport
{
  VYR_CLASS(TVYRComponent, TComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRObjectLinksSupport)
  VYR_INTERFACES_END
public:
  explicit TVYRComponent(TComponent* AOwner) : TComponent(AOwner) {}
  // Free notifications are sent and the object links released here, before any destructor
  // runs, before the owned components go and before the owner hears of it.
  void BeforeDestruction() override;
  bool IsDestroying() const { return ComponentState().Contains(csDestroying); }
};

// Lets an object that is not a component learn that a component it references goes away.
class VYR_API TVYRComponentFreeNotifier : public TComponent
{
  VYR_CLASS(TVYRComponentFreeNotifier, TComponent)
public:
  explicit TVYRComponentFreeNotifier(TComponent* AOwner) : TComponent(AOwner) {}
  TVYRComponentFreeNotifyEvent OnFreeNotify;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
};

// ---------------------------------------------------------------------------------------------
// Staged progress

class VYR_API TVYRProgressCalculator : public TObject
{
  VYR_CLASS(TVYRProgressCalculator, TObject)
public:
  class TStage : public TObject
  {
  public:
    float Progress = 0;
    float Weight = 0;
  };

  TVYRProgressCalculator();
  explicit TVYRProgressCalculator(TVYRProgressEvent AOnProgress);
  ~TVYRProgressCalculator() override;

  int32_t AddStage(float AWeight);
  void Start();
  void NextStage();
  void Stop();
  void SetStageProgress(float AProgress);
  void SetStageProgress(int64_t APosition, int64_t ATotal);
  void SetStageProgress(int32_t APosition, int32_t ATotal) { SetStageProgress(int64_t(APosition), int64_t(ATotal)); }
  void SetStageProgress(double APosition, double ATotal);
  void SetStageProgress(TObject* ASender, float AProgress);
  float GetStageProgress() const;
  float Progress() const { return FProgress; }
  bool Started() const { return FStarted; }

  TVYRProgressEvent OnProgress;

protected:
  virtual void ProgressChanged();

private:
  void CheckStarted() const;
  void Recalculate();

  int32_t FCurrentStage = -1;
  float FProgress = 0;
  std::vector<TStage> FStages;
  bool FStarted = false;
};

// ---------------------------------------------------------------------------------------------
// Routines

VYR_API void CallNotifyEvent(TObject* ASender, const TNotifyEvent& AEvent);
// Reports APosition / ATotal as a percentage; ATotal must not be 0.
VYR_API void CallProgressEvent(const TVYRProgressEvent& AEvent, int64_t APosition, int64_t ATotal, TObject* ASender);

// Assigns a component reference held by AOwner, moving AOwner's free notification from the old
// component to the new one. False when AValue is already in the field.
VYR_API bool vyComponentFieldSet(TComponent*& AField, TComponent* AOwner, TComponent* AValue);
// The same for a field of a component class.
template <class T>
bool vyComponentFieldSet(T*& AField, TComponent* AOwner, std::type_identity_t<T>* AValue)
{
  TComponent* field = AField;
  bool result = vyComponentFieldSet(field, AOwner, static_cast<TComponent*>(AValue));
  AField = static_cast<T*>(field);
  return result;
}

VYR_API TComponent* vyFindComponent(TComponent* AOwner, const String& AName, bool ARecursive);
// The first object in the owner chain of APersistent (itself included) that supports AIID.
VYR_API TPersistent* vyFindOwnerThatSupportTheInterface(TPersistent* APersistent, const GUID& AIID, void** AIntf);
template <class I>
TPersistent* vyFindOwnerThatSupportTheInterface(TPersistent* APersistent, TComPtr<I>& AIntf)
{
  return vyFindOwnerThatSupportTheInterface(APersistent, IIDOf<I>(), reinterpret_cast<void**>(AIntf.ReleaseAndGetAddressOf()));
}
VYR_API bool vyIsValidIdent(const String& AIdent, bool AAllowNonASCII = false, bool AAllowDots = false);
// A name for a component created in code that no component under its topmost owner has.
VYR_API String CreateUniqueName(TComponent* AComponent, const String& APrefix, const String& ASuffix);
