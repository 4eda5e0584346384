/*
 * Implements the library's base objects: reference-counted and plain interface holders,
 * persistents and collections that batch change notices, components, a weighted progress
 * calculator and naming helpers. Batching rests on a depth counter: changes made while it is above
 * zero are collected, and the outermost EndUpdate delivers them in one call. The thread-aware
 * persistent wraps the same counter in a lock and pairs writing with an update batch. Destruction
 * of collection items and components also passes through one shared hook, which lets go of links
 * to the dying object.
 */
#include "VYR.Classes.h"
#include "VYR.Threading.Primitives.h"

#include <cmath>

// Null until something installs it. While it is null, destruction skips the link release, so the
// classes below work without it.
TVYRObjectLinksRelease vyObjectLinksRelease = nullptr;

VYR_IMPLEMENT_CLASS(TVYRUnknownObject, TObject)
VYR_IMPLEMENT_CLASS(TVYRInterfacedObject, TObject)
VYR_IMPLEMENT_CLASS(TVYRUnknownPersistent, TPersistent)
VYR_IMPLEMENT_CLASS(TVYRLockablePersistent, TVYRUnknownPersistent)
VYR_IMPLEMENT_CLASS(TVYRReadWriteSyncPersistent, TVYRLockablePersistent)
VYR_IMPLEMENT_CLASS_F(TVYRCollectionItem, TCollectionItem, &CollectionItemFactory<TVYRCollectionItem>)
VYR_IMPLEMENT_CLASS(TVYRCollection, TCollection)
VYR_IMPLEMENT_CLASS_F(TVYRComponent, TComponent, &ComponentFactory<TVYRComponent>)
VYR_IMPLEMENT_CLASS_F(TVYRComponentFreeNotifier, TComponent, &ComponentFactory<TVYRComponentFreeNotifier>)
VYR_IMPLEMENT_CLASS(TVYRProgressCalculator, TObject)

// ---------------------------------------------------------------------------------------------
// TVYRUnknownObject, TVYRInterfacedObject

bool TVYRUnknownObject::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return TObject::GetInterface(AIID, AObj);
}

bool TVYRInterfacedObject::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return TObject::GetInterface(AIID, AObj);
}

ULONG STDMETHODCALLTYPE TVYRInterfacedObject::AddRef()
{
  return static_cast<ULONG>(++FRefCount);
}

ULONG STDMETHODCALLTYPE TVYRInterfacedObject::Release()
{
  // The count is kept in a local because Free destroys the object, and the field can't be read for
  // the return value afterwards.
  int32_t n = --FRefCount;
  if (n == 0)
    Free();
  return static_cast<ULONG>(n);
}

void TVYRInterfacedObject::AfterConstruction()
{
  // Lowers the count directly and not through Release, which would free the new object on reaching
  // zero.
  --FRefCount;
}

void TVYRInterfacedObject::BeforeDestruction()
{
  // Release gets here with a count of zero. A direct Free while references are still counted
  // raises instead of leaving their holders with a dangling pointer.
  if (FRefCount != 0)
    throw Exception(L"Invalid Pointer");
}

// ---------------------------------------------------------------------------------------------
// Persistent bases

bool TVYRUnknownPersistent::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown))
  {
    *AObj = static_cast<IUnknown*>(this);
    return true;
  }
  return TPersistent::GetInterface(AIID, AObj);
}

void TVYRUnknownPersistent::BeforeDestruction()
{
  // Set before the inherited call, so code that runs during it can already see that the object is
  // going away.
  FDestroying = true;
  TPersistent::BeforeDestruction();
}

void TVYRLockablePersistent::Assign(TPersistent* ASource)
{
  if (ASource == this)
    return;
  // Holds the notices back until DoAssign is through, so an assignment that changes many
  // properties ends in one DoChanged when no outer batch is open. A null source changes nothing.
  TUpdateGuard update(this);
  DoAssign(ASource);
}

void TVYRLockablePersistent::DoAssign(TPersistent* ASource)
{
  // A source that knows this class copies itself into it (or raises the assignment error).
  if (ASource)
    TPersistent::Assign(ASource);
}

void TVYRLockablePersistent::BeginUpdate()
{
  ++FUpdateDepth;
}

void TVYRLockablePersistent::EndUpdate()
{
  // The empty set adds nothing; the call only makes Changed deliver what is pending, now that the
  // depth is zero. With two nested BeginUpdate calls and changes inside, the first EndUpdate
  // leaves depth 1 and stays silent, and the second reports everything at once.
  if (--FUpdateDepth == 0 && !FPendingChanges.IsEmpty())
    Changed(TVYRPersistentChanges());
}

void TVYRLockablePersistent::CancelUpdate()
{
  // Drops everything pending, including changes recorded by outer batches, but closes only one
  // level. Changes made later in an outer batch are still reported.
  FPendingChanges.Clear();
  EndUpdate();
}

void TVYRLockablePersistent::Changed(const TVYRPersistentChanges& AChanges)
{
  FPendingChanges += AChanges;
  if (FUpdateDepth == 0)
  {
    // The set is copied and cleared before DoChanged, so a handler that calls Changed again starts
    // from an empty set and doesn't report the same changes twice.
    TVYRPersistentChanges changes = FPendingChanges;
    FPendingChanges.Clear();
    DoChanged(changes);
  }
}

TVYRReadWriteSyncPersistent::~TVYRReadWriteSyncPersistent()
{
  FreeAndNil(FLock);
}

void TVYRReadWriteSyncPersistent::AfterConstruction()
{
  // Both locks are made here and not in a constructor, so reading, writing and update calls are
  // possible only after AfterConstruction has run.
  TVYRLockablePersistent::AfterConstruction();
  FLock = New<TVYRCriticalSection>(nullptr, String());
  FSync = New<TMultiReadExclusiveWriteSynchronizer>();
}

void TVYRReadWriteSyncPersistent::BeginRead()
{
  FSync->BeginRead();
}

void TVYRReadWriteSyncPersistent::EndRead()
{
  FSync->EndRead();
}

bool TVYRReadWriteSyncPersistent::BeginWrite()
{
  // The write lock comes first and the update batch opens inside it; EndWrite undoes them in
  // reverse. The result is the synchronizer's own answer, passed on to the caller.
  const bool unchanged = FSync->BeginWrite();
  BeginUpdate();
  return unchanged;
}

void TVYRReadWriteSyncPersistent::EndWrite()
{
  // The guard gives up the write lock on leaving the scope, after EndUpdate. Change handlers
  // therefore run while writing is still exclusive, and the lock is released even if one of them
  // raises.
  TLeaveGuard endWrite([this] { FSync->EndWrite(); });
  EndUpdate();
}

void TVYRReadWriteSyncPersistent::BeginUpdate()
{
  TVYRLockScope lock(FLock);
  TVYRLockablePersistent::BeginUpdate();
}

void TVYRReadWriteSyncPersistent::EndUpdate()
{
  // The lock covers the whole base call, so a DoChanged set off by the last EndUpdate runs with
  // FLock held.
  TVYRLockScope lock(FLock);
  TVYRLockablePersistent::EndUpdate();
}

void TVYRReadWriteSyncPersistent::CancelUpdate()
{
  TVYRLockScope lock(FLock);
  TVYRLockablePersistent::CancelUpdate();
}

// ---------------------------------------------------------------------------------------------
// Collections

bool TVYRCollectionItem::GetInterface(const GUID& AIID, void** AObj)
{
  // Both ids get the same pointer, so comparing IUnknown pointers still tells whether two
  // references mean the same item.
  if (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IIDOf<IVYRObjectLinksSupport>()))
  {
    *AObj = static_cast<IVYRObjectLinksSupport*>(this);
    return true;
  }
  return TCollectionItem::GetInterface(AIID, AObj);
}

void TVYRCollectionItem::BeforeDestruction()
{
  FDestroying = true;
  TCollectionItem::BeforeDestruction();
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
}

bool TVYRCollection::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IID_IUnknown) || IsEqualIID(AIID, IIDOf<IVYRUpdateLock>()))
  {
    *AObj = static_cast<IVYRUpdateLock*>(this);
    return true;
  }
  return TCollection::GetInterface(AIID, AObj);
}

void TVYRCollection::BeginUpdate()
{
  ++FUpdateDepth;
}

void TVYRCollection::EndUpdate()
{
  // A batch remembers only that something changed, not which item, so its single report carries a
  // null item, meaning the collection as a whole.
  if (--FUpdateDepth == 0 && FChanged)
    Update(nullptr);
}

void TVYRCollection::CancelUpdate()
{
  FChanged = false;
  EndUpdate();
}

void TVYRCollection::Update(TCollectionItem* AItem)
{
  FChanged = true;
  if (FUpdateDepth == 0)
  {
    // Cleared before UpdateCore, or a later BeginUpdate/EndUpdate pair without changes would
    // report again.
    FChanged = false;
    UpdateCore(AItem);
  }
}

// ---------------------------------------------------------------------------------------------
// Components

void TVYRComponent::BeforeDestruction()
{
  // The component's own watchers, weak references and removal listeners are done with before
  // its owned components go and before its owner hears of it: the owner's handler finds the
  // references nil, and a listener of the component hears of it before those of its children.
  Destroying();
  RemoveFreeNotifications();
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  TComponent::BeforeDestruction();
}

void TVYRComponentFreeNotifier::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && OnFreeNotify)
    OnFreeNotify(this, AComponent);
}

// ---------------------------------------------------------------------------------------------
// TVYRProgressCalculator

TVYRProgressCalculator::TVYRProgressCalculator() = default;

TVYRProgressCalculator::TVYRProgressCalculator(TVYRProgressEvent AOnProgress) : TVYRProgressCalculator()
{
  OnProgress = std::move(AOnProgress);
}

TVYRProgressCalculator::~TVYRProgressCalculator() = default;

int32_t TVYRProgressCalculator::AddStage(float AWeight)
{
  // Weights are relative numbers of any scale, since Start normalizes them. They are fixed while a
  // process runs because the overall progress is computed from them.
  if (FStarted)
    throw EInvalidOperation(L"Cannot modify stages while process is active");
  if (AWeight < 0 || std::fabs(AWeight) < 0.0001f)
    throw EInvalidArgument(L"W <= 0");
  FStages.emplace_back().Weight = AWeight;
  return int32_t(FStages.size()) - 1;
}

void TVYRProgressCalculator::Start()
{
  if (FStarted)
    throw EInvalidOperation(L"Process is already started");
  if (FStages.empty())
    throw EInvalidArgument(L"Stages were not defined");
  // Turns the weights into fractions that add up to 1: weights 1 and 3 become 0.25 and 0.75.
  // AddStage accepts only positive weights, so the sum can't be zero. The fractions replace the
  // original weights, so starting again with the same stages leaves them practically unchanged.
  float sum = 0;
  for (int32_t i = 0; i < int32_t(FStages.size()); ++i)
    sum += FStages[i].Weight;
  for (int32_t i = 0; i < int32_t(FStages.size()); ++i)
  {
    TStage* s = &FStages[i];
    s->Weight = s->Weight / sum;
    s->Progress = 0;
  }
  FCurrentStage = 0;
  FProgress = 0;
  FStarted = true;
}

void TVYRProgressCalculator::CheckStarted() const
{
  if (!FStarted)
    throw EInvalidOperation(L"Process was not started");
}

void TVYRProgressCalculator::Recalculate()
{
  // Stage progress is in percent and the weights add up to 1, so the total is in percent too. With
  // weights 0.25 and 0.75, a finished first stage and a half-done second give 25 + 37.5 = 62.5.
  float total = 0;
  for (int32_t i = 0; i < int32_t(FStages.size()); ++i)
  {
    const TStage* s = &FStages[i];
    total += s->Weight * s->Progress;
  }
  // FProgress moves only when a report is made, so steps too small to report add up until together
  // they pass 0.01.
  if (std::fabs(total - FProgress) > 0.01f)
  {
    FProgress = total;
    ProgressChanged();
  }
}

void TVYRProgressCalculator::SetStageProgress(float AProgress)
{
  CheckStarted();
  FStages[FCurrentStage].Progress = AProgress;
  Recalculate();
}

void TVYRProgressCalculator::SetStageProgress(int64_t APosition, int64_t ATotal)
{
  // Rounds to whole percent, which limits how often the event fires: 1 of 3 gives 33, where the
  // floating-point overload passes on about 33.33. A total of zero or less is ignored, without the
  // check that the process was started.
  if (ATotal > 0)
    SetStageProgress(static_cast<float>(std::nearbyint(100.0 * (static_cast<double>(APosition) / static_cast<double>(ATotal)))));
}

void TVYRProgressCalculator::SetStageProgress(double APosition, double ATotal)
{
  if (ATotal > 0)
    SetStageProgress(static_cast<float>(APosition * 100.0 / ATotal));
}

void TVYRProgressCalculator::SetStageProgress(TObject*, float AProgress)
{
  SetStageProgress(AProgress);
}

float TVYRProgressCalculator::GetStageProgress() const
{
  // Stop keeps the stages: the last stage's progress still reads after it.
  if (FCurrentStage < 0 || FCurrentStage >= int32_t(FStages.size()))
    return 0;
  return FStages[FCurrentStage].Progress;
}

void TVYRProgressCalculator::NextStage()
{
  // Moves on between stages only. The last stage has no successor and ends with Stop.
  CheckStarted();
  FStages[FCurrentStage].Progress = 100;
  int32_t next = FCurrentStage + 1;
  if (next >= int32_t(FStages.size()))
    ListIndexError(next); // the stage stays at 100; nothing is reported before the error
  FCurrentStage = next;
  Recalculate();
}

void TVYRProgressCalculator::Stop()
{
  CheckStarted();
  // Reports 100 whatever the stages add up to and without the 0.01 threshold. FStarted is still
  // true during the event, so a handler can't add stages or start again from there.
  FProgress = 100;
  ProgressChanged();
  FStarted = false;
}

void TVYRProgressCalculator::ProgressChanged()
{
  if (OnProgress)
    OnProgress(this, FProgress);
}

// ---------------------------------------------------------------------------------------------
// Routines

void CallNotifyEvent(TObject* ASender, const TNotifyEvent& AEvent)
{
  if (AEvent)
    AEvent(ASender);
}

void CallProgressEvent(const TVYRProgressEvent& AEvent, int64_t APosition, int64_t ATotal, TObject* ASender)
{
  // Converted to double before dividing, because integer division would give 0 for every position
  // below the total.
  if (AEvent)
    AEvent(ASender, static_cast<float>(static_cast<double>(APosition) / static_cast<double>(ATotal) * 100.0));
}

bool vyComponentFieldSet(TComponent*& AField, TComponent* AOwner, TComponent* AValue)
{
  // Swaps a component reference and moves AOwner's free notification with it. AOwner must clear
  // the field in its Notification when the component is removed; without an AOwner nothing is
  // watched. The result tells the caller whether the field changed.
  if (AField == AValue)
    return false;
  if (AField)
  {
    if (AOwner)
      AField->RemoveFreeNotification(AOwner);
    AField = nullptr;
  }
  if (AValue)
  {
    AField = AValue;
    if (AOwner)
      AValue->FreeNotification(AOwner);
  }
  return true;
}

TComponent* vyFindComponent(TComponent* AOwner, const String& AName, bool ARecursive)
{
  if (!AOwner)
    return nullptr;
  // A direct child wins over a deeper match. After that the search goes depth first, so a match
  // far down in the first child comes before one nearer the top in the second.
  if (TComponent* found = AOwner->FindComponent(AName))
    return found;
  if (ARecursive)
    for (int32_t i = 0; i < AOwner->ComponentCount(); ++i)
      if (TComponent* found = vyFindComponent(AOwner->Components(i), AName, true))
        return found;
  return nullptr;
}

TPersistent* vyFindOwnerThatSupportTheInterface(TPersistent* APersistent, const GUID& AIID, void** AIntf)
{
  *AIntf = nullptr;
  // The search starts with APersistent itself and then climbs its owners; the result is the object
  // that answered, which may be APersistent.
  for (TPersistent* p = APersistent; p; p = GetPersistentOwner(p))
    if (Supports(p, AIID, AIntf))
      return p;
  return nullptr;
}

bool vyIsValidIdent(const String& AIdent, bool AAllowNonASCII, bool AAllowDots)
{
  if (AIdent.empty())
    return false;
  // The dot passes this filter whatever AAllowDots says; IsValidIdent decides on it below.
  // "Form1.Edit" gets through the loop and is then refused if dots aren't allowed.
  if (!AAllowNonASCII)
    for (Char c : AIdent)
      if (!(c == L'.' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || c == L'_' || (c >= L'a' && c <= L'z')))
        return false;
  return IsValidIdent(AIdent, AAllowDots);
}

namespace
{
bool NameTakenBelow(TComponent* ARoot, const String& AName)
{
  for (int32_t i = 0; i < ARoot->ComponentCount(); ++i)
  {
    TComponent* c = ARoot->Components(i);
    // Names are compared without regard to case, as identifiers are; the length test spares most
    // of the text comparisons.
    if (c->Name().size() == AName.size() && AnsiSameText(c->Name(), AName))
      return true;
    if (NameTakenBelow(c, AName))
      return true;
  }
  return false;
}
} // namespace

String CreateUniqueName(TComponent* AComponent, const String& APrefix, const String& ASuffix)
{
  // Climbs to the topmost owner, so the name is unique in the whole tree of owned components and
  // not only among siblings. AComponent must not be null.
  TComponent* root = AComponent;
  while (root->Owner())
    root = root->Owner();

  String base;
  for (size_t i = 0; i < ASuffix.size(); ++i)
  {
    Char c = ASuffix[i];
    // Such a unit and the one after it are dropped together, even if the second would be allowed
    // on its own.
    if (c < 256 && IsDBCSLeadByte(static_cast<BYTE>(c)))
    {
      ++i; // the trail unit goes with it
      continue;
    }
    if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || c == L'_' || (c >= L'a' && c <= L'z'))
      base += c;
  }
  // An identifier can't be empty or begin with a digit, so the class name goes in front, without
  // APrefix or else without its leading T. For class TVYRButton and prefix "TVYR", the suffix
  // "2nd" gives "Button2nd".
  if (base.empty() || (base[0] >= L'0' && base[0] <= L'9'))
  {
    String className = AComponent->ClassName();
    String head;
    if (!APrefix.empty() && className.size() >= APrefix.size() &&
        AnsiSameText(className.substr(0, APrefix.size()), APrefix))
      head = className.substr(APrefix.size());
    else
    {
      head = className;
      if (!head.empty() && head[0] == L'T')
        head.erase(0, 1);
    }
    base = head + base;
  }
  // With a suffix the bare name is tried first: "Save As" gives "SaveAs", then "SaveAs1". Without
  // one, numbering starts at once, as in "Button1".
  for (int64_t n = ASuffix.empty() ? 1 : 0;; ++n)
  {
    String candidate = n > 0 ? base + IntToStr(n) : base;
    if (!NameTakenBelow(root, candidate))
      return candidate;
  }
}
