/*
 * Keeps a graph of objects, pins and links consistent while its parts are created, edited and
 * freed. Removal works through Free: an item's BeforeDestruction calls its container's hook, which
 * takes the item out of the list, and the loops that empty a list rely on that. Links hold plain
 * pointers to pins, so they have to be freed before the pins they point to. Changes travel
 * upwards, from pin to object, from object or link to the data, and from there to the handler.
 * Update guards group the steps of compound operations.
 */
#include "VYR.UI.Controls.BindingDiagram.Types.h"

#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(EInvalidInsert, Exception)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramData, TVYRLockablePersistent)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramObject, TVYRLockablePersistent)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramObjectPin, TObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramLink, TVYRLockablePersistent)

namespace
{
// Takes the first match out of the list and keeps the order of the rest; the item itself is not
// freed. The result tells the hooks whether there is a change to report.
template <class T>
bool RemoveItem(std::vector<T*>& AList, T* AItem)
{
  auto it = std::find(AList.begin(), AList.end(), AItem);
  if (it == AList.end())
    return false;
  AList.erase(it);
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramData

void TVYRBindingDiagramData::BeforeDestruction()
{
  // Cleared first because the removals below still call Changed, and the handler must not be
  // called for data that is being torn down.
  FOnChanged = nullptr;
  // Each item leaves its list as it goes.
  while (!FObjects.empty())
    FObjects.back()->Free();
  while (!FLinks.empty())
    FLinks.back()->Free();
  TVYRLockablePersistent::BeforeDestruction();
}

// Called from the object's AfterConstruction, so an object made directly with this data joins the
// list just as one made by AddObject does.
void TVYRBindingDiagramData::ObjectCreated(TVYRBindingDiagramObject* AObject)
{
  FObjects.push_back(AObject);
  Changed(apcStruct);
}

TVYRBindingDiagramObject* TVYRBindingDiagramData::AddObject(const String& ACaption)
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  // The new object puts itself in FObjects through ObjectCreated, so adding it here as well would
  // list it twice.
  TVYRBindingDiagramObject* object = New<TVYRBindingDiagramObject>(this);
  object->SetCaption(ACaption);
  return object;
}

TVYRBindingDiagramLink* TVYRBindingDiagramData::AddLink(TVYRBindingDiagramObjectPin* ASource,
    TVYRBindingDiagramObjectPin* ATarget, TVYRBindingDiagramLinkArrows AArrows)
{
  // The checks come before the update guard and the allocation, so a refused link leaves nothing
  // to undo and reports no change.
  if (!ASource || !ASource->Mode().Contains(opmOutput))
    throw EInvalidInsert(L"Source pin must support for \"output\" mode");
  if (!ATarget || !ATarget->Mode().Contains(opmInput))
    throw EInvalidInsert(L"Target pin must support for \"input\" mode");
  if (ContainsLink(ASource, ATarget))
    throw EInvalidInsert(L"Link between these pins are already exists");
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  TVYRBindingDiagramLink* link = New<TVYRBindingDiagramLink>(this);
  // Frees the link if a step below throws. The link's removal hook then finds it missing from
  // FLinks and reports nothing for it.
  TFreeGuard<TVYRBindingDiagramLink> guard(link);
  link->SetArrows(AArrows);
  link->SetSource(ASource);
  link->SetTarget(ATarget);
  FLinks.push_back(link);
  // From here the list holds the link, so the guard must let go or it would free a listed link on
  // return.
  guard.Release();
  Changed(apcStruct);
  return link;
}

bool TVYRBindingDiagramData::ContainsLink(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget) const
{
  return std::any_of(FLinks.begin(), FLinks.end(),
      [&](TVYRBindingDiagramLink* ALink) { return ALink->Source() == ASource && ALink->Target() == ATarget; });
}

void TVYRBindingDiagramData::Clear()
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  // With the links gone first, the objects freed below have none left to look for.
  ClearLinks();
  while (!FObjects.empty())
    FObjects.back()->Free();
}

void TVYRBindingDiagramData::ClearLinks()
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  while (!FLinks.empty())
    FLinks.back()->Free();
}

void TVYRBindingDiagramData::ChangeScale(int32_t M, int32_t D)
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  for (TVYRBindingDiagramObject* object : FObjects)
    object->ChangeScale(M, D);
}

void TVYRBindingDiagramData::DoChanged(const TVYRPersistentChanges& AChanges)
{
  if (FOnChanged)
    FOnChanged(this, AChanges);
}

void TVYRBindingDiagramData::DoLinkRemoving(TVYRBindingDiagramLink* ALink)
{
  // A link that never reached the list, as when AddLink fails halfway, causes no change report.
  if (RemoveItem(FLinks, ALink))
    Changed(apcStruct);
}

void TVYRBindingDiagramData::DoObjectRemoving(TVYRBindingDiagramObject* AObject)
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  // Must run while the object's pins are alive and still name it as owner, since IsUsed reads the
  // owner through each link's pins.
  DoLinksValidate(AObject);
  if (RemoveItem(FObjects, AObject))
    Changed(apcStruct);
}

void TVYRBindingDiagramData::DoPinRemoving(TVYRBindingDiagramObjectPin* APin)
{
  DoLinksValidate(APin);
}

void TVYRBindingDiagramData::DoLinksValidate(TObject* AItem)
{
  TUpdateGuard<TVYRBindingDiagramData> update(this);
  // Runs backwards so that erasing a link does not shift those still to be visited: with links 0,
  // 1 and 2, freeing 2 leaves 1 and 0 in place.
  for (size_t i = FLinks.size(); i > 0; --i)
    // A freed link leaves the list: the index is checked again on every step.
    if (i <= FLinks.size() && FLinks[i - 1]->IsUsed(AItem))
      FLinks[i - 1]->Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramObject

void TVYRBindingDiagramObject::AfterConstruction()
{
  TVYRLockablePersistent::AfterConstruction();
  // An object without data is allowed; it joins no list and its changes go nowhere.
  if (FData)
    FData->ObjectCreated(this);
}

void TVYRBindingDiagramObject::BeforeDestruction()
{
  if (TVYRBindingDiagramData* data = FData)
  {
    // FData is cleared only after this call. From then on the pins freed below skip the link
    // search, and their changes stop at this object.
    data->DoObjectRemoving(this);
    FData = nullptr;
  }
  // No links are left to the pins: their own hooks find nothing to free.
  while (!FPins.empty())
    FPins.back()->Free();
  TVYRLockablePersistent::BeforeDestruction();
}

void TVYRBindingDiagramObject::SetCaption(const String& AValue)
{
  // Setting an equal value reports nothing, here and in the other setters that call Changed.
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  Changed(apcStruct);
}

void TVYRBindingDiagramObject::SetCanRemove(bool AValue)
{
  if (AValue == FCanRemove)
    return;
  FCanRemove = AValue;
  Changed(apcStruct);
}

void TVYRBindingDiagramObject::SetPosition(const TPoint& AValue)
{
  if (AValue == FPosition)
    return;
  FPosition = AValue;
  // A move is reported as a layout change, while captions, pins and links are reported as
  // structure changes.
  Changed(apcLayout);
}

// Gives -1 for a pin that is not in this object. The index of a pin drops by one when an earlier
// pin is removed.
int32_t TVYRBindingDiagramObject::IndexOfPin(const TVYRBindingDiagramObjectPin* APin) const
{
  auto it = std::find(FPins.begin(), FPins.end(), APin);
  return it == FPins.end() ? -1 : static_cast<int32_t>(it - FPins.begin());
}

TVYRBindingDiagramObjectPin* TVYRBindingDiagramObject::Add(const String& ACaption, TVYRBindingDiagramObjectPinModes AModes,
    intptr_t ATag)
{
  TUpdateGuard<TVYRBindingDiagramObject> update(this);
  TVYRBindingDiagramObjectPin* pin = New<TVYRBindingDiagramObjectPin>(this);
  // The fields are set directly, not through the pin's setters, so filling in the pin reports
  // nothing; the one change comes after it is listed. Unlike an object, a pin does not list
  // itself.
  pin->FCaption = ACaption;
  pin->FMode = AModes;
  pin->FTag = ATag;
  FPins.push_back(pin);
  Changed(apcStruct);
  return pin;
}

void TVYRBindingDiagramObject::Clear()
{
  TUpdateGuard<TVYRBindingDiagramObject> update(this);
  while (!FPins.empty())
    FPins.back()->Free();
}

void TVYRBindingDiagramObject::Delete(int32_t AIndex)
{
  // Pins uses a checked access, so an index out of range throws before anything is freed. The pin
  // leaves FPins through its own hook.
  Pins(AIndex)->Free();
}

TVYRBindingDiagramObjectPin* TVYRBindingDiagramObject::Find(const String& ACaption) const
{
  // Captions need not be unique; the pin added first wins.
  for (TVYRBindingDiagramObjectPin* pin : FPins)
    if (vySameText(pin->Caption(), ACaption))
      return pin;
  return nullptr;
}

void TVYRBindingDiagramObject::ChangeScale(int32_t M, int32_t D)
{
  // Scales both coordinates by M/D: with M = 144 and D = 96, a position of (100, 40) becomes (150,
  // 60). A result equal to the old position reports no change.
  SetPosition(TPoint(MulDiv(FPosition.X, M, D), MulDiv(FPosition.Y, M, D)));
}

void TVYRBindingDiagramObject::DoChanged(const TVYRPersistentChanges& AChanges)
{
  if (FData)
    FData->Changed(AChanges);
}

void TVYRBindingDiagramObject::DoPinRemoving(TVYRBindingDiagramObjectPin* APin)
{
  // Links go first, while the pin they point to still exists. During the object's own destruction
  // FData is already null and this step is skipped, because the links were freed earlier.
  if (FData)
    FData->DoPinRemoving(APin);
  if (RemoveItem(FPins, APin))
    Changed(apcStruct);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramObjectPin

void TVYRBindingDiagramObjectPin::BeforeDestruction()
{
  if (TVYRBindingDiagramObject* owner = FOwner)
  {
    // Cleared before the hook runs, so the pin no longer reports to the owner. Its links are still
    // found, because IsUsed compares the pin itself before looking at its owner.
    FOwner = nullptr;
    owner->DoPinRemoving(this);
  }
  TObject::BeforeDestruction();
}

void TVYRBindingDiagramObjectPin::SetCaption(const String& AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  Changed();
}

void TVYRBindingDiagramObjectPin::SetMode(TVYRBindingDiagramObjectPinModes AValue)
{
  if (AValue == FMode)
    return;
  FMode = AValue;
  Changed();
}

void TVYRBindingDiagramObjectPin::Changed()
{
  // A pin has no update count of its own; it relies on the owner's to group changes.
  if (FOwner)
    FOwner->Changed(apcStruct);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramLink

void TVYRBindingDiagramLink::BeforeDestruction()
{
  if (TVYRBindingDiagramData* data = FData)
  {
    // Cleared first, so the link sends nothing more to the data while it is being removed; the
    // hook reports the removal itself.
    FData = nullptr;
    data->DoLinkRemoving(this);
  }
  TVYRLockablePersistent::BeforeDestruction();
}

void TVYRBindingDiagramLink::SetSource(TVYRBindingDiagramObjectPin* AValue)
{
  if (AValue == FSource)
    return;
  FSource = AValue;
  Changed(apcStruct);
}

void TVYRBindingDiagramLink::SetTarget(TVYRBindingDiagramObjectPin* AValue)
{
  if (AValue == FTarget)
    return;
  FTarget = AValue;
  Changed(apcStruct);
}

void TVYRBindingDiagramLink::SetArrows(TVYRBindingDiagramLinkArrows AValue)
{
  if (AValue == FArrows)
    return;
  FArrows = AValue;
  Changed(apcLayout);
}

bool TVYRBindingDiagramLink::IsUsed(TObject* AItem) const
{
  // Either end may still be null while a link is being set up, so each is tested before its owner
  // is read.
  if (FSource && (AItem == FSource || AItem == FSource->Owner()))
    return true;
  return FTarget && (AItem == FTarget || AItem == FTarget->Owner());
}

void TVYRBindingDiagramLink::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // Also passes on changes made before the link is listed, such as the setters called in AddLink;
  // the update guard there groups them with the insertion.
  if (FData)
    FData->Changed(AChanges);
}
