/*
 * Resolves skin resources by ID: a colour, integer, margins, font or texture either holds its own
 * value or reads it from a master, another resource of its class. A lookup starts at the
 * resource's owner and climbs through a style or collection item to a collection, then its master
 * collections, and ends at the shared root, which loads the default skin when first needed.
 * Changes run the other way: a collection tells its listeners, styles pass this to their
 * resources, and a changed resource flushes its cache and tells the resources linked to it and its
 * owner. Update locks fold many changes into one report. Objects that go unhook their listeners
 * while they are still whole, so the steps before destruction must keep their order.
 */
#include "VYR.UI.Resources.h"
#include "System.Classes.Filer.h"
#include "System.Init.h"
#include "Vcl.Forms.h"
#include "System.TypInfo.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.FileSystem.h"

#include <algorithm>
#include <vector>

namespace
{
// The metaclass hands over a plain TObject pointer, while the constructors want a TPersistent
// owner. The cast is unchecked, so whoever calls Create on such a class must pass a TPersistent or
// null.
template <class T>
TObject* ResourceFactory(TObject* AOwner)
{
  return New<T>(static_cast<TPersistent*>(AOwner));
}

// The same bridge for components: the owner has to be a TComponent or null.
template <class T>
TObject* ResourceComponentFactory(TObject* AOwner)
{
  return New<T>(static_cast<TComponent*>(AOwner));
}

// The registered resource classes, in registration order (made on first use).
std::vector<TVYRResourceClass>* ResourceClasses = nullptr;

TVYRResourceListenerList* NewListenerList()
{
  return New<TVYRResourceListenerList>();
}

// A question of a resource that holds others (a font's colour, a texture) goes to its owner.
TVYRResource* OwnerResource(TPersistent* AOwner, const String& AID, TClass AClass, TVYRResource* ARequester)
{
  // An owner is asked through the interface, not by its class, so a style, a collection item or
  // another resource can answer alike.
  TComPtr<IVYRResourceProvider> provider;
  if (AOwner && Supports(AOwner, provider))
    return provider->GetResource(AID, AClass, ARequester);
  // Without an owner, or with one that answers no such questions, the ID simply stays unresolved;
  // this is no error.
  return nullptr;
}
} // namespace

// The template level is left out of the metaclass chain: the concrete classes stand right
// below TVYRResource, so their records are constant data with a virtual constructor.
VYR_IMPLEMENT_CLASS(TVYRResourceListenerList, TVYRListenerList)
VYR_IMPLEMENT_CLASS(TVYRResource, TVYRLockablePersistent)

VYR_PUBLISHED_BEGIN(TVYRResource)
  VYR_PROPERTY_RW(ID, IDValue, &TVYRResource::SetIDValue).Stored<&TVYRResource::IsIDStoredValue>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceColor, TVYRResource, &ResourceFactory<TVYRResourceColor>)

VYR_PUBLISHED_BEGIN(TVYRResourceColor)
  VYR_PROPERTY(AllowColoration).Default(TVYRBoolean::Default),
  VYR_PROPERTY(Opacity).Default(255),
  VYR_PROPERTY_RW(Value, ValueProp, &TVYRResourceColor::SetValueProp)
      .Type(&TypeInfoTAlphaColor).Stored<&TVYRResourceColor::IsValueStoredProp>(),
  VYR_PROPERTY(AsColor).Type(&TypeInfoTColor).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceInteger, TVYRResource, &ResourceFactory<TVYRResourceInteger>)

VYR_PUBLISHED_BEGIN(TVYRResourceInteger)
  VYR_PROPERTY_RW(Value, ValueProp, &TVYRResourceInteger::SetValueProp).Stored<&TVYRResourceInteger::IsValueStoredProp>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceMargins, TVYRResource, &ResourceFactory<TVYRResourceMargins>)

VYR_PUBLISHED_BEGIN(TVYRResourceMargins)
  VYR_PROPERTY(All).NoStored(),
  VYR_PROPERTY_INDEXED_RW(Bottom, Side, &TVYRResourceMargins::SetSide, 3).Stored<&TVYRResourceMargins::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Left, Side, &TVYRResourceMargins::SetSide, 0).Stored<&TVYRResourceMargins::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Right, Side, &TVYRResourceMargins::SetSide, 2).Stored<&TVYRResourceMargins::IsSideStored>(),
  VYR_PROPERTY_INDEXED_RW(Top, Side, &TVYRResourceMargins::SetSide, 1).Stored<&TVYRResourceMargins::IsSideStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceFont, TVYRResource, &ResourceFactory<TVYRResourceFont>)

VYR_PUBLISHED_BEGIN(TVYRResourceFont)
  VYR_PROPERTY(AllowColoration).Default(true),
  VYR_PROPERTY(Color).Type(&TypeInfoTAlphaColor).Stored<&TVYRResourceFont::IsColorStored>(),
  VYR_PROPERTY(ColorID).Stored<&TVYRResourceFont::IsColorIDStored>(),
  VYR_PROPERTY(Size).NoStored(),
  VYR_PROPERTY(Height).Stored<&TVYRResourceFont::IsHeightStored>(),
  VYR_PROPERTY(Name).Stored<&TVYRResourceFont::IsNameStored>(),
  VYR_PROPERTY(Quality).Stored<&TVYRResourceFont::IsQualityStored>(),
  VYR_PROPERTY(Style).Stored<&TVYRResourceFont::IsStyleStored>(),
  VYR_PROPERTY(AssignedValues).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceTexture, TVYRResource, &ResourceFactory<TVYRResourceTexture>)

VYR_PUBLISHED_BEGIN(TVYRResourceTexture)
  VYR_PROPERTY_RW(Overriden, OverridenProp, &TVYRResourceTexture::SetOverriden).NoStored(),
  VYR_PROPERTY(AllowColoration).Default(TVYRBoolean::Default),
  VYR_PROPERTY(Scalable).Default(TVYRBoolean::Default),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRGlyph, TVYRResourceTexture, &ResourceFactory<TVYRGlyph>)

VYR_PUBLISHED_BEGIN(TVYRGlyph)
  VYR_PROPERTY(FrameIndex).Default(0),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyle, TVYRLockablePersistent)

VYR_PUBLISHED_BEGIN(TVYRStyle)
  VYR_PROPERTY_RW(Collection, CollectionProp, &TVYRStyle::SetCollectionProp),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceCollectionItem, TVYRCollectionItem, &CollectionItemFactory<TVYRResourceCollectionItem>)

VYR_PUBLISHED_BEGIN(TVYRResourceCollectionItem)
  VYR_PROPERTY_RW(ID, IDProp, &TVYRResourceCollectionItem::SetIDProp),
  VYR_PROPERTY_RW(Description, DescriptionProp, &TVYRResourceCollectionItem::SetDescriptionProp),
  VYR_PROPERTY_RW(ResourceClassName, ResourceClassName, &TVYRResourceCollectionItem::SetResourceClassNameProp),
  VYR_PROPERTY(Resource),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRResourceCollectionItems, TVYRCollection)
VYR_IMPLEMENT_CLASS_F(TVYRCustomResourceCollection, TVYRComponent, &ResourceComponentFactory<TVYRCustomResourceCollection>)

VYR_PUBLISHED_BEGIN(TVYRCustomResourceCollection)
  VYR_PROPERTY(Items),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRResourceCollection, TVYRCustomResourceCollection, &ResourceComponentFactory<TVYRResourceCollection>)

VYR_PUBLISHED_BEGIN(TVYRResourceCollection)
  VYR_PROPERTY(MasterCollection),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRRootResourceCollectionImpl, TVYRCustomResourceCollection, &ResourceComponentFactory<TVYRRootResourceCollectionImpl>)

TVYRRootResourceCollectionImpl* TVYRRootResourceCollection::FInstance = nullptr;
// Once set, GetInstance builds no new root, so a late lookup at shutdown gets null instead of
// loading the skin again.
bool TVYRRootResourceCollection::FFinalized = false;

// ---------------------------------------------------------------------------------------------
// TVYRResourceListenerList

void TVYRResourceListenerList::NotifyBeginUpdate()
{
  Enum<IVYRUpdateLock>([](IVYRUpdateLock* AListener) { AListener->BeginUpdate(); });
}

// Needs an earlier NotifyBeginUpdate for the same listeners, or their lock counts no longer match.
void TVYRResourceListenerList::NotifyEndUpdate()
{
  Enum<IVYRUpdateLock>([](IVYRUpdateLock* AListener) { AListener->EndUpdate(); });
}

// Sent while AObject is still whole, so a listener may call back into it, for example to take
// itself off its list.
void TVYRResourceListenerList::NotifyRemoving(TObject* AObject)
{
  Enum<IVYRObjectRemoveNotify>([&](IVYRObjectRemoveNotify* AListener) { AListener->Removing(AObject); });
}

// ASender is the one who reports, AResource what changed. A null AResource means that anything may
// have changed, and resources answer it by looking up their masters again.
void TVYRResourceListenerList::NotifyResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  Enum<IVYRResourceChangeListener>(
      [&](IVYRResourceChangeListener* AListener) { AListener->ResourceChanged(ASender, AResource); });
}

// ---------------------------------------------------------------------------------------------
// TVYRResource

TVYRResource::TVYRResource(TPersistent* AOwner) : FListeners(NewListenerList()), FConstructOwner(AOwner)
{
}

// The list lives until here because BeforeDestruction still sends the farewell through it.
TVYRResource::~TVYRResource()
{
  FreeAndNil(FListeners);
}

// Does the set-up that the constructor cannot: virtual calls made there would not reach the
// overrides of derived classes. The owner is held back in FConstructOwner until Initialize is
// through, so no lookup can run on a half-prepared resource.
void TVYRResource::AfterConstruction()
{
  TVYRLockablePersistent::AfterConstruction();
  BeginUpdate();
  // Set ahead of Initialize because a texture picks its picture for TargetDPI in there.
  FTargetDPI = 96;
  Initialize();
  FOwner = FConstructOwner;
  UpdateMaster();
  // Cancel instead of End: the changes made during set-up are nobody's business and are dropped.
  CancelUpdate();
  // An owner that offers the notifier interface also reports its own changes to this resource.
  // BeforeDestruction undoes the registration.
  TComPtr<IVYRResourceChangeNotifier> notifier;
  if (FOwner && Supports(FOwner, notifier))
    notifier->ListenerAdd(ListenerIdentity());
}

// Takes the resource out of the web of links in both directions: off its owner, away from the
// resources that use it as master, and off its own master.
void TVYRResource::BeforeDestruction()
{
  // Nothing is reported any more.
  BeginUpdate();
  // From here on ResourceChanged, Removing and DoChanged return at once, and UpdateMaster of other
  // resources refuses this one as a master even if a collection still finds it.
  FDestroying = true;
  TComPtr<IVYRResourceChangeNotifier> notifier;
  if (FOwner && Supports(FOwner, notifier))
    notifier->ListenerRemove(ListenerIdentity());
  // Linked resources take themselves off the list here and look for another master, so this has to
  // happen before the listener list is freed.
  FListeners->NotifyRemoving(this);
  if (FMaster)
  {
    // The link is cut by hand, since SetMaster would call DoMasterChanged and let derived classes
    // rebuild things for a resource that is going.
    FMaster->ListenerRemove(ListenerIdentity());
    FMaster = nullptr;
  }
  TVYRLockablePersistent::BeforeDestruction();
}

// The new ID is resolved at once. SetMaster reacts only when the master object differs, so an ID
// that leads to the same master, or to none as before, sets off nothing there.
void TVYRResource::SetID(const String& AValue)
{
  if (FID == AValue)
    return;
  FID = AValue;
  UpdateMaster();
}

// The ID follows its default as long as nobody has changed it. With ID and default both "A", a new
// default "B" moves both; with ID "X" and default "A", only the default becomes "B" and "X" stays.
void TVYRResource::SetIDDefault(const String& AValue)
{
  if (FID == FIDDefault)
  {
    FIDDefault = AValue;
    SetID(AValue);
  }
  else
    FIDDefault = AValue;
}

void TVYRResource::InitailizeDefaults(const String& AID)
{
  SetIDDefault(AID);
}

// Values are held within 96 to 480: 72 becomes 96 and 600 becomes 480. The comparison comes after
// the clamp, so 72 changes nothing on a resource that is at 96.
void TVYRResource::SetTargetDPI(int32_t AValue)
{
  AValue = std::clamp(AValue, 96, 480);
  if (AValue == FTargetDPI)
    return;
  FTargetDPI = AValue;
  DoTargetDpiChanged();
}

// The cache is flushed by hand because overrides of DoReset write fields directly, as the colour
// does with its opacity, and no change report is certain to follow such a write.
void TVYRResource::Reset()
{
  TUpdateGuard<TVYRResource> update(this);
  DoReset();
  DoFlushCache();
}

// Finds the resource that FID names and links to it, or unlinks when there is no ID, no owner, or
// no match. It is cheap to call again: SetMaster ignores an unchanged result.
void TVYRResource::UpdateMaster()
{
  TVYRResource* master = nullptr;
  TComPtr<IVYRResourceProvider> provider;
  if (!FID.empty() && FOwner && !FDestroying && Supports(FOwner, provider))
  {
    // The class limits the search to resources of the same kind, which is what makes the later
    // casts of Master() to the derived class valid. Passing this as requester lets a collection
    // skip the resource itself.
    master = provider->GetResource(FID, GetResourceClass(), this);
    // Neither the resource itself nor one on its way out may serve as master.
    if (master == this || (master && master->FDestroying))
      master = nullptr;
  }
  SetMaster(master);
}

// Pointer and listener registration move together: a resource sits in its master's listener list,
// and that is how the master's changes and its farewell arrive here.
void TVYRResource::SetMaster(TVYRResource* AValue)
{
  // A master whose own chain of masters leads back here would close a cycle of links (a
  // damaged collection can hold one): the ID then resolves nothing.
  for (TVYRResource* r = AValue; r; r = r->FMaster)
    if (r == this)
    {
      // Null rather than an early return, so that a former master is let go as well and the
      // resource falls back on its own value.
      AValue = nullptr;
      break;
    }
  if (AValue == FMaster)
    return;
  // Holds back reports until the new link is complete; otherwise a listener could read a value
  // between two masters.
  TUpdateGuard<TVYRResource> update(this);
  if (FMaster)
    FMaster->ListenerRemove(ListenerIdentity());
  FMaster = AValue;
  if (FMaster)
    FMaster->ListenerAdd(ListenerIdentity());
  DoMasterChanged();
}

// Reached from the master, from the owner and from collections. The cache goes first, since the
// reactions that follow may already read the value.
void TVYRResource::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  if (FDestroying)
    return;
  TUpdateGuard<TVYRResource> update(this);
  DoFlushCache();
  DoResourceChanged(ASender, AResource);
}

void TVYRResource::DoResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  // Three cases: null asks for a new lookup, the master itself means the value has changed and is
  // passed on, and other resources are of no concern here.
  if (!AResource)
    UpdateMaster();
  else if (AResource == FMaster)
    Changed(apcStruct);
}

// Answers the farewell of the master. A second resource with the same ID, perhaps one in a
// collection further up, can take its place right away.
void TVYRResource::Removing(TObject* AObject)
{
  if (!FMaster || AObject != static_cast<TObject*>(FMaster) || FDestroying)
    return;
  // The departing master leaves first, so it cannot be found again.
  TVYRResource* departing = FMaster;
  // The master is still whole at this point, so its list can be changed.
  departing->ListenerRemove(ListenerIdentity());
  FMaster = nullptr;
  TUpdateGuard<TVYRResource> update(this);
  UpdateMaster();
  // With no new master, SetMaster has compared null with null and returned early, so derived
  // classes are told here. With a new one it has already told them.
  if (!FMaster)
    DoMasterChanged();
}

// The order matters: the cache is dropped before anybody is told, because listeners read the value
// at once. Linked resources hear of it first, then the owner.
void TVYRResource::DoChanged(const TVYRPersistentChanges&)
{
  if (FDestroying)
    return;
  DoFlushCache();
  FListeners->NotifyResourceChanged(this, this);
  TComPtr<IVYRResourceChangeListener> listener;
  if (FOwner && Supports(FOwner, listener))
    listener->ResourceChanged(this, this);
}

// After a collection has been reloaded, a different object may stand behind the same ID, so a
// flushed cache alone would not do.
void TVYRResource::DoFullRefresh()
{
  DoFlushCache();
  UpdateMaster();
}

// A value of its own ends the link. Changed is called in any case, since with an already empty ID
// SetID does nothing.
void TVYRResource::ValueChanged()
{
  SetID(String());
  Changed(apcStruct);
}

// Copies the ID first and then hands the rest to DoAssignCore of the derived class.
void TVYRResource::DoAssign(TPersistent* ASource)
{
  if (!ASource || !ASource->InheritsFrom(TVYRResource::StaticClass()))
  {
    TVYRLockablePersistent::DoAssign(ASource);
    return;
  }
  auto* source = static_cast<TVYRResource*>(ASource);
  // A resource of another class is passed over without an error.
  if (source->GetResourceClass() != GetResourceClass())
    return;
  SetID(source->ID());
  // The flag says whether the source holds its own value. For a linked source the ID brings the
  // value along; writing one here as well could cut the link just made, as MakeOverriden does for
  // a texture.
  DoAssignCore(source, source->ID().empty());
}

// Links are not compared, so two resources with different IDs and the same outcome are equal. The
// class check comes first because the EqualsValuesCore overrides cast without looking.
bool TVYRResource::EqualsValues(TVYRResource* AResource)
{
  return AResource && AResource->GetResourceClass() == GetResourceClass() && EqualsValuesCore(AResource);
}

// An empty ID counts too: if the default is "A" and the resource has been given its own value, the
// empty ID must be written, or a reader would link it to "A" again.
bool TVYRResource::IsIDStored()
{
  return FID != FIDDefault;
}

// A linked value belongs to the master and is written there, not here.
bool TVYRResource::IsValueStored()
{
  return !FMaster;
}

// The clone has no owner, so an ID it copies resolves to nothing, and the caller has to free it.
// The guard frees it if Assign throws.
TVYRResource* TVYRResource::Clone()
{
  auto* result = static_cast<TVYRResource*>(ClassType()->Create(nullptr));
  TFreeGuard<TVYRResource> guard(result);
  result->Assign(this);
  return guard.Release();
}

// ID "A" with value "1,2,3,4" gives "A - 1,2,3,4"; if one part is empty, the other stands alone
// without the dash.
String TVYRResource::ToString()
{
  String value = ToStringCore();
  String result = FID;
  if (!FID.empty() && !value.empty())
    result += L" - ";
  return result + value;
}

// TVYRResourceColor gives "Color", while a class without the prefix, such as TVYRGlyph, keeps its
// whole name. SetResourceClassName accepts the short form.
String TVYRResource::TypeName() const
{
  String result = ClassName();
  const String prefix = L"TVYRResource";
  if (result.compare(0, prefix.size(), prefix) == 0)
    result.erase(0, prefix.size());
  return result;
}

// The text keeps two pixels of distance on both sides. DT_NOPREFIX keeps an ampersand in the text
// as it is, and the old background mode goes back because the device context belongs to the
// canvas.
void TVYRResource::DrawPreview(TCanvas* ACanvas, const TRect& ARect)
{
  RECT r{ARect.Left + 2, ARect.Top, ARect.Right - 2, ARect.Bottom};
  String text = ToString();
  HDC dc = ACanvas->Handle();
  int mode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SetBkMode(dc, mode);
}

namespace
{
// The colour swatch of a preview: a square of the rectangle's height; the rest for the text.
TRect DrawSwatch(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor)
{
  // In a rectangle 100 wide and 16 high the swatch is 16 by 16 and the text gets the remaining 84.
  TRect swatch(ARect.Left, ARect.Top, ARect.Left + (ARect.Bottom - ARect.Top), ARect.Bottom);
  // An invalid colour leaves the square unpainted, but the text still starts behind it, so the
  // lines of a list stay aligned.
  if (TAlphaColorHelper(AColor).IsValid())
  {
    ACanvas->Brush()->SetColor(TAlphaColorHelper(AColor).ToColor());
    ACanvas->FillRect(swatch);
  }
  return TRect(swatch.Right, ARect.Top, ARect.Right, ARect.Bottom);
}
} // namespace

void TVYRResource::ListenerAdd(IUnknown* AListener)
{
  FListeners->Add(AListener);
}

void TVYRResource::ListenerRemove(IUnknown* AListener)
{
  TVYRListenerList::Remove(FListeners, AListener);
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceColor

void TVYRResourceColor::Initialize()
{
  // Default marks the cache as not yet resolved. A colour whose result is Default itself is
  // therefore worked out anew at each call.
  FCache = TAlphaColorHelper::Default;
  FAllowAlpha = true;
  FOpacity = 255;
  TVYRResourceSimple<TAlphaColor>::Initialize();
}

TAlphaColor TVYRResourceColor::GetValue()
{
  // Painting asks many times per frame: the cached answer takes no frame of its own.
  if (FCache != TAlphaColorHelper::Default)
    return FCache;
  return ResolveValue();
}

// Builds the colour in three steps, with the base value first, then this resource's opacity, then
// the colour schema, and caches the result until the next flush.
TAlphaColor TVYRResourceColor::ResolveValue()
{
  TAlphaColor result = TVYRResourceSimple<TAlphaColor>::GetValue();
  if (FOpacity != 255 && result != TAlphaColorHelper::Default)
  {
    // Only the top byte, the alpha, is replaced. For 0xFF102030 the table is asked with row 0xFF
    // and column FOpacity, and 0x102030 stays below it.
    uint8_t alpha = TVYRColors::PremultiplyTable[result >> 24][FOpacity];
    result = (result & 0x00FFFFFF) | (static_cast<TAlphaColor>(alpha) << 24);
  }
  // The schema is for a colour's own value. A master applies its schema when it resolves itself,
  // and a second pass here would tint the result twice.
  if (!Master() && IsValueStored() && FColorSchema.IsAssigned() && ActualAllowColoration())
    TVYRColors::ApplyColorSchema(result, FColorSchema);
  FCache = result;
  return result;
}

void TVYRResourceColor::InitailizeDefaults(const String& AID, bool AAllowAlpha)
{
  InitailizeDefaults(AID, GetDefaultValue());
  // Written after the call, because the overload called above sets the flag itself.
  FAllowAlpha = AAllowAlpha;
}

// A TColor has no alpha, so the colour is made opaque with 255 and transparency is switched off
// for the resource.
void TVYRResourceColor::InitailizeDefaults(const String& AID, TColor AColor)
{
  TVYRResourceSimple<TAlphaColor>::InitailizeDefaults(AID, TAlphaColorHelper::FromColor(AColor, 255));
  FAllowAlpha = false;
}

void TVYRResourceColor::InitailizeDefaults(const String& AID, const TAlphaColor& AColor)
{
  TVYRResourceSimple<TAlphaColor>::InitailizeDefaults(AID, AColor);
  FAllowAlpha = true;
  // The cache may still hold the colour from the former default.
  DoFlushCache();
}

TColor TVYRResourceColor::AsColor()
{
  TAlphaColor value = GetValue();
  return TAlphaColorHelper(value).ToColor();
}

void TVYRResourceColor::SetAllowColoration(TVYRBoolean AValue)
{
  if (FAllowColoration == AValue)
    return;
  FAllowColoration = AValue;
  Changed(apcStruct);
}

// The nearest setting that is not Default decides, going up from this colour through its masters;
// if nobody says anything, coloration is allowed.
bool TVYRResourceColor::ActualAllowColoration()
{
  if (FAllowColoration != TVYRBoolean::Default)
    return FAllowColoration == TVYRBoolean::True;
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceColor*>(master)->ActualAllowColoration();
  return true;
}

void TVYRResourceColor::SetOpacity(uint8_t AValue)
{
  if (FOpacity == AValue)
    return;
  FOpacity = AValue;
  Changed(apcStruct);
}

// A resource that does not allow alpha counts as opaque, whatever its value holds.
bool TVYRResourceColor::HasAlpha()
{
  TAlphaColor value = GetValue();
  return FAllowAlpha && TAlphaColorHelper(value).GetAlpha() < 255;
}

// The schema is kept for a linked colour too, ready for the time when it gets its own value. Only
// an own value is reported, since a linked one does not use this schema.
void TVYRResourceColor::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  if (FColorSchema == AValue)
    return;
  FColorSchema = AValue;
  if (IsValueStored())
    Changed(apcContent);
}

// The colour schema survives a reset; only the resource's own settings go back.
void TVYRResourceColor::DoReset()
{
  FAllowColoration = TVYRBoolean::Default;
  FOpacity = 255;
  TVYRResourceSimple<TAlphaColor>::DoReset();
}

void TVYRResourceColor::DoAssignCore(TVYRResource* ASource, bool AAssignValue)
{
  auto* source = static_cast<TVYRResourceColor*>(ASource);
  FAllowColoration = source->FAllowColoration;
  FOpacity = source->FOpacity;
  FColorSchema = source->FColorSchema;
  // The fields above are written directly, without a report, so the cache has to go before the
  // base class deals with the value.
  DoFlushCache();
  TVYRResourceSimple<TAlphaColor>::DoAssignCore(ASource, AAssignValue);
}

void TVYRResourceColor::DrawPreview(TCanvas* ACanvas, const TRect& ARect)
{
  TVYRResource::DrawPreview(ACanvas, DrawSwatch(ACanvas, ARect, GetValue()));
}

// The settings are compared besides the resolved colour, because one result can come from an alpha
// in the value or from the opacity, and these behave differently later on.
bool TVYRResourceColor::EqualsValuesCore(TVYRResource* AResource)
{
  auto* other = static_cast<TVYRResourceColor*>(AResource);
  return GetValue() == other->GetValue() && FOpacity == other->FOpacity && FAllowColoration == other->FAllowColoration;
}

// An opacity of 128 is shown as 100 * 128 / 255, cut to 50, so "(50%)"; the full 255 adds nothing.
String TVYRResourceColor::ToStringCore()
{
  TAlphaColor value = GetValue();
  String result = TAlphaColorHelper(value).ToString();
  if (FOpacity != 255)
    result = Format(L"%s (%d%%)", {result, 100 * FOpacity / 255});
  return result;
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceMargins

int32_t TVYRResourceMargins::Side(int32_t AIndex)
{
  // The indexes follow the published table: 0 left, 1 top, 2 right and anything else bottom.
  TRect value = GetValue();
  switch (AIndex)
  {
  case 0:
    return value.Left;
  case 1:
    return value.Top;
  case 2:
    return value.Right;
  default:
    return value.Bottom;
  }
}

// Negative sides become 0. The other three keep what they resolve to now, even if that comes from
// a master: 2,2,2,2 with index 1 set to 5 is written as 2,5,2,2.
void TVYRResourceMargins::SetSide(int32_t AIndex, int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (Side(AIndex) == AValue)
    return;
  TRect value = GetValue();
  (AIndex == 0 ? value.Left : AIndex == 1 ? value.Top : AIndex == 2 ? value.Right : value.Bottom) = AValue;
  SetValue(value);
}

// Zero has two meanings here: all sides are 0, or they differ.
int32_t TVYRResourceMargins::All()
{
  TRect value = GetValue();
  return value.Left == value.Top && value.Top == value.Right && value.Right == value.Bottom ? value.Left : 0;
}

void TVYRResourceMargins::SetAll(int32_t AValue)
{
  SetValue(TRect(AValue, AValue, AValue, AValue));
}

String TVYRResourceMargins::ToStringCore()
{
  TRect value = GetValue();
  return Format(L"%d,%d,%d,%d", {value.Left, value.Top, value.Right, value.Bottom});
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceFont

void TVYRResourceFont::Initialize()
{
  // The colour belongs to the font: its change reports come back through ResourceChanged, and the
  // lookup of its ID goes through the font's GetResource.
  if (!FColor)
    FColor = New<TVYRResourceColor>(static_cast<TPersistent*>(this));
  TVYRResource::Initialize();
}

// The base class goes first and marks the font as being destroyed, so a last report of the colour
// is ignored.
void TVYRResourceFont::BeforeDestruction()
{
  TVYRResource::BeforeDestruction();
  FreeAndNil(FColor);
}

// Shared by the attribute setters. The flag is what makes GetAttribute answer from the field
// instead of asking the master.
template <class V>
void TVYRResourceFont::SetAttribute(TVYRResourceFontAssignedValue AFlag, V& AField, const V& AValue)
{
  TUpdateGuard<TVYRResourceFont> update(this);
  FAssignedValues.Include(AFlag);
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(apcStruct);
}

// Shared by the getters: the font's own field if its flag is set, else the same getter of the
// master, else the application's default font. As each master repeats these steps, a name may come
// from one font of the chain and a height from another.
template <class V, class D>
V TVYRResourceFont::GetAttribute(TVYRResourceFontAssignedValue AFlag, const V& AField, V (TVYRResourceFont::*AGetter)(),
    const D& ADefault)
{
  if (FAssignedValues.Contains(AFlag))
    return AField;
  if (TVYRResourceFont* master = MasterFont())
    return (master->*AGetter)();
  return ADefault(TVYRApplication::GetDefaultFont());
}

String TVYRResourceFont::Name()
{
  return GetAttribute(rfavName, FName, &TVYRResourceFont::Name, [](TFont* AFont) { return AFont->Name(); });
}

void TVYRResourceFont::SetName(const String& AValue)
{
  SetAttribute(rfavName, FName, AValue);
}

// Heights are held for 96 DPI. With the system at 144, a default font of height -18 gives
// MulDiv(-18, 96, 144), which is -12.
int32_t TVYRResourceFont::Height()
{
  // The application's default font holds its height at the system DPI.
  return GetAttribute(rfavHeight, FHeight, &TVYRResourceFont::Height,
      [](TFont* AFont) { return MulDiv(AFont->Height(), 96, vyGetSystemDpi()); });
}

void TVYRResourceFont::SetHeight(int32_t AValue)
{
  SetAttribute(rfavHeight, FHeight, AValue);
}

// Points from pixels at 96 DPI, with the sign turned, as a negative height is the usual form of a
// font height: -12 gives 9.
int32_t TVYRResourceFont::Size()
{
  return -MulDiv(Height(), 72, 96);
}

// The way back: 9 points give -12, and 10 points give -13 because MulDiv rounds 13.33; reading
// that again gives 9.75, rounded to 10.
void TVYRResourceFont::SetSize(int32_t AValue)
{
  SetHeight(-MulDiv(AValue, 96, 72));
}

TFontStyles TVYRResourceFont::Style()
{
  return GetAttribute(rfavStyle, FStyle, &TVYRResourceFont::Style, [](TFont* AFont) { return AFont->Style(); });
}

void TVYRResourceFont::SetStyle(TFontStyles AValue)
{
  SetAttribute(rfavStyle, FStyle, AValue);
}

TFontQuality TVYRResourceFont::Quality()
{
  return GetAttribute(rfavQuality, FQuality, &TVYRResourceFont::Quality, [](TFont* AFont) { return AFont->Quality(); });
}

void TVYRResourceFont::SetQuality(TFontQuality AValue)
{
  SetAttribute(rfavQuality, FQuality, AValue);
}

// Unlike the other attributes the colour does not fall back on the application's default font:
// without an own colour or a master it is Default, and this result is looked up again next time.
TAlphaColor TVYRResourceFont::Color()
{
  if (FColorCache != TAlphaColorHelper::Default)
    return FColorCache;
  TAlphaColor result = TAlphaColorHelper::Default;
  if (FAssignedValues.Contains(rfavColor))
    result = FColor->GetValue();
  else if (TVYRResourceFont* master = MasterFont())
    result = master->Color();
  FColorCache = result;
  return result;
}

void TVYRResourceFont::SetColor(TAlphaColor AValue)
{
  TUpdateGuard<TVYRResourceFont> update(this);
  // Marked before the value is set, since the colour's report may take the mark out again if it
  // ends up with neither link nor value. Marking it afterwards would undo that.
  FAssignedValues.Include(rfavColor);
  FColor->SetValue(AValue);
}

String TVYRResourceFont::ColorID()
{
  if (FAssignedValues.Contains(rfavColor))
    return FColor->ID();
  if (TVYRResourceFont* master = MasterFont())
    return master->ColorID();
  return String();
}

void TVYRResourceFont::SetColorID(const String& AValue)
{
  TUpdateGuard<TVYRResourceFont> update(this);
  FAssignedValues.Include(rfavColor);
  FColor->SetID(AValue);
  // Called here because the new ID may lead to the same master or to none, and then the colour
  // itself need not report anything.
  Changed(apcStruct);
}

bool TVYRResourceFont::AllowColoration() const
{
  return FColor->AllowColoration() != TVYRBoolean::False;
}

void TVYRResourceFont::SetAllowColoration(bool AValue)
{
  // True is written as Default, so the setting of the colour's master still has a say; False
  // settles it for this font alone.
  FColor->SetAllowColoration(AValue ? TVYRBoolean::Default : TVYRBoolean::False);
}

// Decides which attributes count as the font's own. The fields keep their contents, and attributes
// without a flag are just not read from them.
void TVYRResourceFont::SetAssignedValues(TVYRResourceFontAssignedValues AValue)
{
  if (FAssignedValues == AValue)
    return;
  TUpdateGuard<TVYRResourceFont> update(this);
  // Taken from the old flags, so it must come before they are replaced.
  bool resetColor = FAssignedValues.Contains(rfavColor) && !AValue.Contains(rfavColor);
  FAssignedValues = AValue;
  // A colour that is no longer assigned forgets its link and value, so neither shows up when it is
  // assigned again.
  if (resetColor)
    FColor->Reset();
  Changed(apcStruct);
}

// Looked up on first use and kept until DoFlushCache, which merely drops the pointer: the font
// does not free the info.
TVYRFontInfo* TVYRResourceFont::GetFontInfo()
{
  if (!FFontInfo)
    FFontInfo = TVYRFontCache::GetInfo(Name(), Style(), Height(), TargetDPI(), Quality());
  return FFontInfo;
}

bool TVYRResourceFont::IsValueStored()
{
  return FAssignedValues.Contains(rfavName) || FAssignedValues.Contains(rfavColor) ||
         FAssignedValues.Contains(rfavHeight) || FAssignedValues.Contains(rfavStyle);
}

TVYRResource* TVYRResourceFont::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  return OwnerResource(Owner(), AID, AClass, ARequester);
}

void TVYRResourceFont::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  FColor->ApplyColorSchema(AValue);
}

// Taking over a TFont sets five attributes, and each becomes the font's own, so a master no longer
// shows through in them. The guard turns the five changes into one report.
void TVYRResourceFont::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TFont::StaticClass()))
  {
    auto* font = static_cast<TFont*>(ASource);
    TUpdateGuard<TVYRResourceFont> update(this);
    SetColor(TAlphaColorHelper::FromColor(font->Color(), 255));
    SetHeight(font->Height());
    SetStyle(font->Style());
    SetQuality(font->Quality());
    SetName(font->Name());
    return;
  }
  TVYRResource::Assign(ASource);
}

void TVYRResourceFont::AssignTo(TPersistent* ADest)
{
  if (ADest && ADest->InheritsFrom(TFont::StaticClass()))
  {
    auto* font = static_cast<TFont*>(ADest);
    // The info is found by name, style, height, DPI and quality. The colour is no part of it and
    // is added afterwards.
    GetFontInfo()->AssignTo(font);
    TAlphaColor color = Color();
    font->SetColor(TAlphaColorHelper(color).ToColor());
    return;
  }
  TVYRResource::AssignTo(ADest);
}

void TVYRResourceFont::DefineProperties(TFiler* AFiler)
{
  TVYRResource::DefineProperties(AFiler);
  // The ID once more after the attributes, so a reader that sets attributes first links last.
  AFiler->DefineProperty(
      L"ID", [this](TReader* AReader) { SetID(AReader->ReadString()); },
      [this](TWriter* AWriter) { AWriter->WriteString(ID()); }, IsIDStored());
}

// The flag for the value is not used: a font copies its attributes even from a linked source, by
// what they resolve to there. Which of them count is decided by the flags taken over at the end.
void TVYRResourceFont::DoAssignCore(TVYRResource* ASource, bool)
{
  auto* source = static_cast<TVYRResourceFont*>(ASource);
  FHeight = source->Height();
  FName = source->Name();
  FStyle = source->Style();
  FQuality = source->Quality();
  if (source->FAssignedValues.Contains(rfavColor))
    FColor->Assign(source->FColor);
  else
    FColor->Reset();
  // Copied after the colour, because the colour's own report can remove rfavColor through
  // DoResourceChanged.
  FAssignedValues = source->FAssignedValues;
  DoFlushCache();
  Changed(apcStruct);
}

void TVYRResourceFont::DoFlushCache()
{
  // The colour is missing before Initialize and after BeforeDestruction, so it has to be checked.
  if (FColor)
    FColor->FlushCache();
  FColorCache = TAlphaColorHelper::Default;
  FFontInfo = nullptr;
}

void TVYRResourceFont::DoFullRefresh()
{
  TVYRResource::DoFullRefresh();
  // The inner colour is no item of a collection, so a refresh reaches it only through its font.
  if (FColor)
    FColor->FullRefresh();
}

void TVYRResourceFont::DoReset()
{
  TVYRResource::DoReset();
  // Without flags every attribute comes from the master or the default font again; what the fields
  // still hold is no longer read.
  FAssignedValues = TVYRResourceFontAssignedValues();
}

void TVYRResourceFont::DoResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  // The report of the inner colour is caught before the base class sees it, which would ignore it
  // as neither null nor the master.
  if (AResource && AResource == FColor)
  {
    // A colour back at no link and no value is no assigned colour any more.
    if (FColor->ID().empty() && !FColor->IsValueStored())
      FAssignedValues.Exclude(rfavColor);
    Changed(apcStruct);
    return;
  }
  // On a null report the base class looks up the font's master. The colour has an ID of its own
  // and needs its own lookup.
  TVYRResource::DoResourceChanged(ASender, AResource);
  if (!AResource && FColor)
    FColor->UpdateMaster();
}

void TVYRResourceFont::DrawPreview(TCanvas* ACanvas, const TRect& ARect)
{
  TVYRResource::DrawPreview(ACanvas, DrawSwatch(ACanvas, ARect, Color()));
}

bool TVYRResourceFont::EqualsValuesCore(TVYRResource* AResource)
{
  auto* other = static_cast<TVYRResourceFont*>(AResource);
  return Height() == other->Height() && Name() == other->Name() && Style() == other->Style() &&
         Quality() == other->Quality() && Color() == other->Color();
}

// The size is negative for a font with a positive height, so the text shows its absolute value.
String TVYRResourceFont::ToStringCore()
{
  return Format(L"%s, %dpt", {Name(), std::abs(Size())});
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceTexture

void TVYRResourceTexture::Initialize()
{
  FScalable = TVYRBoolean::Default;
  FImageScaleDPI = 96;
  TVYRResource::Initialize();
  // No master yet: this makes the empty own set.
  DoMasterChanged();
}

// The picture is given back before the own set is freed, and FImage is cleared before the
// reference goes, so code that runs on the release finds no picture here.
void TVYRResourceTexture::BeforeDestruction()
{
  TVYRResource::BeforeDestruction();
  if (FImage)
  {
    TVYRSkinImageSetItem* image = FImage;
    FImage = nullptr;
    image->ReferenceRemove();
  }
  FreeAndNil(FImageSet);
}

// A resource as source goes the usual way, including its ID. Other sources are handed to the
// texture's own picture set, and null leaves that set empty.
void TVYRResourceTexture::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TVYRResource::StaticClass()))
  {
    TVYRResource::Assign(ASource);
    return;
  }
  TUpdateGuard<TVYRResourceTexture> update(this);
  MakeOverriden();
  if (ASource)
    FImageSet->Assign(ASource);
  else
    FImageSet->Clear();
}

void TVYRResourceTexture::InitailizeDefaults(const String& AID, HINSTANCE AInstance, const String& AName,
    const TRect& AMargins, const TRect& AContentOffsets, int32_t AFrameCount, TVYRSkinImageLayout ALayout,
    TVYRStretchMode AStretchMode)
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  // AID ends up as the default only: MakeOverriden empties the ID right after, so the texture
  // shows its own picture, and SetOverriden(false) can later go back to AID.
  SetIDDefault(AID);
  MakeOverriden();
  TUpdateGuard<TVYRSkinImageSet> setUpdate(FImageSet);
  FImageSet->Clear();
  TVYRSkinImageSetItem* image = FImageSet->Items(0);
  image->BeginUpdate();
  // Declared last, so it ends first: the picture's lock opens before that of the set, and the
  // set's before that of the texture. The outside hears of one change.
  TLeaveGuard endUpdate([&] { image->EndUpdate(); });
  image->LoadFromResource(AInstance, AName, RT_BITMAP);
  image->SetLayout(ALayout);
  image->SetFrameCount(AFrameCount);
  image->SetMargins(AMargins);
  image->SetContentOffsets(AContentOffsets);
  image->SetStretchMode(AStretchMode);
}

// Cuts the link and makes sure there is an own picture set. The methods that call it use FImageSet
// straight afterwards without a check.
void TVYRResourceTexture::MakeOverriden()
{
  SetID(String());
  if (!FImageSet)
    DoMasterChanged();
}

// Overriding is expressed by the ID alone: an empty one means own pictures, the default ID means
// the linked ones. With an empty default both come to the same.
void TVYRResourceTexture::SetOverriden(bool AValue)
{
  if (AValue)
    SetID(String());
  else
    SetID(IDDefault());
}

void TVYRResourceTexture::SetAllowColoration(TVYRBoolean AValue)
{
  if (FAllowColoration == AValue)
    return;
  FAllowColoration = AValue;
  UpdateImage();
}

void TVYRResourceTexture::SetScalable(TVYRBoolean AValue)
{
  if (FScalable == AValue)
    return;
  FScalable = AValue;
  // Scaling needs no other picture, only a new factor.
  UpdateImageScaleDPI();
}

void TVYRResourceTexture::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  if (FColorSchema == AValue)
    return;
  FColorSchema = AValue;
  UpdateImage();
}

// Goes up to the end of the chain. A linked texture has no set of its own, because DoMasterChanged
// frees it.
TVYRSkinImageSet* TVYRResourceTexture::GetImageSet()
{
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceTexture*>(master)->GetImageSet();
  return FImageSet;
}

namespace
{
// The AllowColoration flag of a set's 96-DPI picture; true for an empty set.
bool SetAllowsColoration(TVYRSkinImageSet* ASet)
{
  return !ASet || ASet->IsEmpty() || ASet->Get(96)->AllowColoration();
}
} // namespace

// The order is own setting, master, then what the picture itself says.
bool TVYRResourceTexture::GetActualAllowColoration()
{
  if (FAllowColoration != TVYRBoolean::Default)
    return FAllowColoration == TVYRBoolean::True;
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceTexture*>(master)->GetActualAllowColoration();
  return SetAllowsColoration(FImageSet);
}

// A texture that forbids coloration gets the default schema at once. Otherwise the schema of the
// last texture in the chain counts, not the one kept in the linked texture.
TVYRColorSchema TVYRResourceTexture::GetActualColorSchema()
{
  if (FAllowColoration == TVYRBoolean::False)
    return TVYRColorSchema::Default();
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceTexture*>(master)->GetActualColorSchema();
  return GetActualAllowColoration() ? FColorSchema : TVYRColorSchema::Default();
}

bool TVYRResourceTexture::GetActualScalable()
{
  if (FScalable != TVYRBoolean::Default)
    return FScalable == TVYRBoolean::True;
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceTexture*>(master)->GetActualScalable();
  return true;
}

TVYRSkinImageSetItem* TVYRResourceTexture::GetActualImage(int32_t ADPI, TVYRBoolean AAllowColoration)
{
  // On the way up, the first setting that is not Default is kept and passed on, so a linked
  // texture can overrule its master.
  if (TVYRResource* master = Master())
    return static_cast<TVYRResourceTexture*>(master)->GetActualImage(
        ADPI, AAllowColoration == TVYRBoolean::Default ? FAllowColoration : AAllowColoration);
  if (!FImageSet)
    return nullptr;
  bool allow = AAllowColoration == TVYRBoolean::Default ? SetAllowsColoration(FImageSet)
                                                        : AAllowColoration == TVYRBoolean::True;
  // With coloration off the set is asked without a schema and gives the picture in its original
  // colours.
  return allow ? FImageSet->Get(ADPI, FColorSchema) : FImageSet->Get(ADPI);
}

TVYRSkinImageHitTestMode TVYRResourceTexture::GetHitTestMode()
{
  return FImage ? FImage->HitTestMask() : ihtmOpaque;
}

bool TVYRResourceTexture::HitTest(const TRect& ARect, int32_t X, int32_t Y)
{
  return FImage && FImage->HitTest(ARect, X, Y);
}

// Picks the picture for the present DPI, schema and master, and holds a reference to it. Whatever
// can influence that choice has to end up here.
void TVYRResourceTexture::UpdateImage()
{
  if (IsDestroyingResource())
    return;
  TVYRSkinImageSetItem* image = GetActualImage(TargetDPI(), FAllowColoration);
  if (image != FImage)
  {
    TUpdateGuard<TVYRResourceTexture> update(this);
    TVYRSkinImageSetItem* old = FImage;
    FImage = image;
    // The new reference is taken and FImage replaced before the old one is given back, so there is
    // no moment in which FImage points to a released picture.
    if (FImage)
      FImage->ReferenceAdd();
    if (old)
      old->ReferenceRemove();
    Changed(apcStruct);
  }
  // Needed even if the picture stays, because the target DPI or the scaling setting may have
  // changed.
  UpdateImageScaleDPI();
}

void TVYRResourceTexture::UpdateImageScaleDPI()
{
  if (!FImage)
    return;
  // A damaged stream may name no DPI: such a picture counts as drawn for 96.
  const int32_t pictureDpi = FImage->DPI() > 0 ? FImage->DPI() : 96;
  // The factor is stored as a DPI value, where 96 means unscaled. A picture drawn for 96 at a
  // target of 144 gives 144, so 1.5 times its size; one drawn for 192 gives 72, so three quarters
  // of it.
  FImageScaleDPI = GetActualScalable() ? MulDiv(96, TargetDPI(), pictureDpi) : 96;
}

void TVYRResourceTexture::ImageSetChanged(TObject*)
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  UpdateImage();
  // Reported even if the same picture object stays in use, as its contents may have changed.
  Changed(apcStruct);
}

// Keeps the rule that a texture has its own set exactly while it has no master, apart from its
// destruction. The set calls back into this object, so it must not outlive it.
void TVYRResourceTexture::DoMasterChanged()
{
  TVYRResource::DoMasterChanged();
  if (Master())
    FreeAndNil(FImageSet);
  else if (!FImageSet && !IsDestroyingResource())
    FImageSet = New<TVYRSkinImageSet>(TNotifyEvent([this](TObject* ASender) { ImageSetChanged(ASender); }));
  UpdateImage();
}

void TVYRResourceTexture::DoResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  TVYRResource::DoResourceChanged(ASender, AResource);
  // The master may be the same object as before and still show another picture.
  UpdateImage();
}

void TVYRResourceTexture::DoTargetDpiChanged()
{
  TVYRResource::DoTargetDpiChanged();
  // A different picture of the set may suit the new DPI, and if not, at least the scale changes.
  UpdateImage();
}

// The settings are copied in either case, the pictures only from a source that holds its own.
void TVYRResourceTexture::DoAssignCore(TVYRResource* ASource, bool AAssignValue)
{
  auto* source = static_cast<TVYRResourceTexture*>(ASource);
  SetAllowColoration(source->FAllowColoration);
  SetScalable(source->FScalable);
  if (AAssignValue)
  {
    // Written without a refresh, because the picture set reports its change below and the picture
    // is chosen anew then.
    FColorSchema = source->FColorSchema;
    MakeOverriden();
    if (TVYRSkinImageSet* set = source->GetImageSet())
      FImageSet->Assign(set);
    else
      FImageSet->Clear();
  }
  else
    ApplyColorSchema(source->FColorSchema);
}

bool TVYRResourceTexture::EqualsValuesCore(TVYRResource* AResource)
{
  auto* other = static_cast<TVYRResourceTexture*>(AResource);
  TVYRSkinImageSet* mine = GetImageSet();
  TVYRSkinImageSet* theirs = other->GetImageSet();
  // Two textures linked to the same end share one set, and the pointers settle it. Equals runs
  // only if both sets exist.
  bool sets = mine == theirs || (mine && theirs && mine->Equals(theirs));
  return sets && FAllowColoration == other->FAllowColoration && FScalable == other->FScalable;
}

String TVYRResourceTexture::ToStringCore()
{
  if (Empty())
    return L"No Image";
  return Format(L"%dx%d", {FrameWidth(), FrameHeight()});
}

// The pictures are written only for an overridden texture without an ID; a linked one has no set
// that could be saved.
void TVYRResourceTexture::DefineProperties(TFiler* AFiler)
{
  TVYRResource::DefineProperties(AFiler);
  AFiler->DefineBinaryProperty(
      L"Data",
      [this](TStream* AStream) {
        TUpdateGuard<TVYRResourceTexture> update(this);
        // Pictures in a stream win over an ID read before them: the link is cut, and the set to
        // load into is there.
        MakeOverriden();
        FImageSet->LoadFromStream(AStream);
      },
      [this](TStream* AStream) { FImageSet->SaveToStream(AStream); }, Overriden() && ID().empty());
}

// This and the other imports start alike: the link is dropped and an own set is ensured, then the
// set does the work under one update lock.
void TVYRResourceTexture::ImportFromImage(TBitmap* ABitmap, int32_t ADPI)
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  MakeOverriden();
  FImageSet->ImportFromImage(ABitmap, ADPI);
}

void TVYRResourceTexture::ImportFromImageFile(const String& AFileName, int32_t ADPI)
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  MakeOverriden();
  FImageSet->ImportFromImageFile(AFileName, ADPI);
}

void TVYRResourceTexture::ImportFromImageResource(HINSTANCE AInstance, const String& AName, const wchar_t* AType,
    int32_t ADPI)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AName, AType));
  ImportFromImageStream(stream.Get(), ADPI);
}

void TVYRResourceTexture::ImportFromImageStream(TStream* AStream, int32_t ADPI)
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  MakeOverriden();
  FImageSet->ImportFromImageStream(AStream, ADPI);
}

// Leaves an own, empty set. It does not go back to the default picture, which is what
// SetOverriden(false) is for.
void TVYRResourceTexture::Clear()
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  MakeOverriden();
  FImageSet->Clear();
}

void TVYRResourceTexture::MakeUnique()
{
  TUpdateGuard<TVYRResourceTexture> update(this);
  // An ID counts even if it resolves nothing at the moment: once it found a master,
  // DoMasterChanged would free the own set.
  if (Master() || !ID().empty())
  {
    // The actual set is taken before the link goes, which frees nothing of it.
    TFreeGuard<TVYRSkinImageSet> actual(GetImageSet() ? GetImageSet()->Clone() : nullptr);
    MakeOverriden();
    if (actual.Get())
      FImageSet->Assign(actual.Get());
  }
  FImageSet->MakeUnique();
}

void TVYRResourceTexture::Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrame, bool AEnabled, uint8_t AAlpha)
{
  if (FImage)
    FImage->Draw(ACanvas, ARect, AFrame, AEnabled, AAlpha);
}

// Leaves out the sides that are not in ABorders. On such a side the rectangle grows by the
// picture's margin, and clipping to ARect cuts the edge off.
void TVYRResourceTexture::Draw(TCanvas* ACanvas, const TRect& ARect, int32_t AFrame, TVYRBorders ABorders)
{
  TRect margins = Margins();
  bool all = ABorders.Contains(mLeft) && ABorders.Contains(mTop) && ABorders.Contains(mRight) &&
             ABorders.Contains(mBottom);
  // With all borders wanted, or no margins to hide, nothing has to be clipped and the plain way is
  // enough.
  if (all || (margins.Left == 0 && margins.Top == 0 && margins.Right == 0 && margins.Bottom == 0))
  {
    Draw(ACanvas, ARect, AFrame, true, 255);
    return;
  }
  // Example: for ARect from 0 to 100 and a left margin of 4, leaving out the left border draws
  // from -4, and the first four pixels fall outside the clip.
  TRect r = ARect;
  if (!ABorders.Contains(mLeft))
    r.Left -= margins.Left;
  if (!ABorders.Contains(mTop))
    r.Top -= margins.Top;
  if (!ABorders.Contains(mRight))
    r.Right += margins.Right;
  if (!ABorders.Contains(mBottom))
    r.Bottom += margins.Bottom;
  DrawClipped(ACanvas, ARect, r, AFrame, 255);
}

void TVYRResourceTexture::DrawClipped(TCanvas* ACanvas, const TRect& AClip, const TRect& ARect, int32_t AFrame,
    uint8_t AAlpha)
{
  HDC dc = ACanvas->Handle();
  RECT clip{AClip.Left, AClip.Top, AClip.Right, AClip.Bottom};
  // Saves the whole work when nothing of the area can be seen.
  if (!RectVisible(dc, &clip))
    return;
  // The previous clip region (none: a null one) comes back afterwards.
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn gives 1 only if there is a region. With 0 the context has none, and selecting null
  // later restores just that state.
  bool hadClip = saved && GetClipRgn(dc, saved) == 1;
  // Runs even if drawing throws. The region can be deleted after its selection, because
  // SelectClipRgn works with a copy.
  TLeaveGuard restore([&] {
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    if (saved)
      DeleteObject(saved);
  });
  // Narrows the present clip instead of replacing it, so the painting stays inside what the caller
  // had allowed.
  IntersectClipRect(dc, AClip.Left, AClip.Top, AClip.Right, AClip.Bottom);
  Draw(ACanvas, ARect, AFrame, true, AAlpha);
}

bool TVYRResourceTexture::HasAlpha()
{
  return FImage && FImage->HasAlpha();
}

TVYRStretchMode TVYRResourceTexture::StretchMode() const
{
  return FImage ? FImage->StretchMode() : isStretch;
}

// This size, like the frame height, margins and content offsets below, is in target pixels, scaled
// by FImageScaleDPI. Without a picture they are zero.
int32_t TVYRResourceTexture::FrameWidth() const
{
  return FImage ? dpiApply(FImage->FrameWidth(), FImageScaleDPI) : 0;
}

int32_t TVYRResourceTexture::FrameHeight() const
{
  return FImage ? dpiApply(FImage->FrameHeight(), FImageScaleDPI) : 0;
}

TRect TVYRResourceTexture::Margins() const
{
  return FImage ? dpiApply(FImage->Margins(), FImageScaleDPI) : TRect();
}

TRect TVYRResourceTexture::ContentOffsets() const
{
  return FImage ? dpiApply(FImage->ContentOffsets(), FImageScaleDPI) : TRect();
}

TVYRResource* TVYRResourceTexture::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  return OwnerResource(Owner(), AID, AClass, ARequester);
}

// ---------------------------------------------------------------------------------------------
// TVYRGlyph

void TVYRGlyph::SetFrameIndex(int32_t AValue)
{
  // With four frames, 7 becomes 3 and -1 becomes 0. An empty glyph has no upper limit, so an index
  // set before the picture arrives is kept.
  AValue = std::max(AValue, 0);
  if (!Empty())
    AValue = std::min(AValue, FrameCount() - 1);
  if (AValue == FFrameIndex)
    return;
  FFrameIndex = AValue;
  Changed(apcContent);
}

// A new picture may have fewer frames, so the index is fitted in again. This ends by itself: if
// the index changes, the next pass finds it fitting and returns early.
void TVYRGlyph::DoChanged(const TVYRPersistentChanges& AChanges)
{
  TVYRResourceTexture::DoChanged(AChanges);
  if (!IsDestroyingResource())
    SetFrameIndex(FFrameIndex);
}

void TVYRGlyph::Draw(TCanvas* ACanvas, const TRect& ARect, bool AEnabled, uint8_t AAlpha)
{
  TVYRSkinImageSetItem* image = Image();
  if (!image || image->Empty())
    return;
  // The frame is drawn at its natural size into a bitmap of its own first. The alpha is left at
  // 255 there and is applied once, when the bitmap is blended onto the canvas.
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(image->FrameWidth(), image->FrameHeight()));
  dib->Reset();
  image->Draw(dib->Canvas(), TRect(0, 0, image->FrameWidth(), image->FrameHeight()), FFrameIndex, AEnabled, 255);
  dib->DrawBlend(ACanvas, ARect, AAlpha, true);
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceClassRepository

void TVYRResourceClassRepository::Register(TVYRResourceClass AClass)
{
  // Registration with the streaming system is what lets GetClass find the class by name when a
  // collection is loaded.
  RegisterClass(AClass);
  if (!ResourceClasses)
    ResourceClasses = new std::vector<TVYRResourceClass>();
  ResourceClasses->push_back(AClass);
}

// The list goes with its last class, so nothing stays allocated after shutdown, and a later
// Register starts a new one.
void TVYRResourceClassRepository::Unregister(TVYRResourceClass AClass)
{
  UnRegisterClass(AClass);
  if (!ResourceClasses)
    return;
  auto& list = *ResourceClasses;
  list.erase(std::remove(list.begin(), list.end(), AClass), list.end());
  if (list.empty())
  {
    delete ResourceClasses;
    ResourceClasses = nullptr;
  }
}

void TVYRResourceClassRepository::Enum(const std::function<void(TVYRResourceClass AClass)>& AProc)
{
  if (!ResourceClasses)
    return;
  // The walk runs over a copy, so AProc may register or unregister classes.
  std::vector<TVYRResourceClass> list = *ResourceClasses;
  for (TVYRResourceClass c : list)
    AProc(c);
}

// ---------------------------------------------------------------------------------------------
// TVYRStyle

TVYRStyle::TVYRStyle(TPersistent* AOwner)
    : FOwner(AOwner), FColors(New<TVYRStyleColorsMap>(this)), FFonts(New<TVYRStyleFontsMap>(this)),
      FIntegers(New<TVYRStyleIntegersMap>(this)), FMargins(New<TVYRStyleMarginsMap>(this)),
      FTextures(New<TVYRStyleTexturesMap>(this))
{
}

// The maps are emptied in BeforeDestruction but stay allocated until here, so calls that come in
// between still find them.
TVYRStyle::~TVYRStyle()
{
  FreeAndNil(FColors);
  FreeAndNil(FFonts);
  FreeAndNil(FIntegers);
  FreeAndNil(FMargins);
  FreeAndNil(FTextures);
}

void TVYRStyle::AfterConstruction()
{
  TVYRLockablePersistent::AfterConstruction();
  // Done first, because it creates the root collection if there is none yet, and the resources
  // made next can then find their IDs.
  TVYRRootResourceCollection::ListenerAdd(ListenerIdentity());
  BeginUpdate();
  InitializeResources();
  CancelUpdate();
}

void TVYRStyle::BeforeDestruction()
{
  // Set before anything else, so reports that come back while the parts are taken down are
  // ignored.
  FDestroying = true;
  BeginUpdate();
  // The style leaves the root and its collection before the maps are emptied, so neither can
  // report into a style that is half gone.
  TVYRRootResourceCollection::ListenerRemove(ListenerIdentity());
  if (FCollection)
  {
    FCollection->ListenerRemove(ListenerIdentity());
    FCollection = nullptr;
  }
  FColors->Clear();
  FFonts->Clear();
  FIntegers->Clear();
  FMargins->Clear();
  FTextures->Clear();
  TVYRLockablePersistent::BeforeDestruction();
}

// Null is allowed and means the owner's collection or the root, see GetResource. The report with a
// null resource makes the style's resources look up their masters in the new place.
void TVYRStyle::SetCollection(TVYRCustomResourceCollection* AValue)
{
  if (FCollection == AValue)
    return;
  if (FCollection)
    FCollection->ListenerRemove(ListenerIdentity());
  FCollection = AValue;
  if (FCollection)
    FCollection->ListenerAdd(ListenerIdentity());
  ResourceChanged(this, nullptr);
}

void TVYRStyle::SetTargetDPI(int32_t AValue)
{
  if (FTargetDPI == AValue)
    return;
  TUpdateGuard<TVYRStyle> update(this);
  FTargetDPI = AValue;
  DoSetTargetDPI(AValue);
  Changed(apcLayout);
}

void TVYRStyle::DoSetTargetDPI(int32_t AValue)
{
  FColors->SetTargetDPI(AValue);
  FFonts->SetTargetDPI(AValue);
  FIntegers->SetTargetDPI(AValue);
  FMargins->SetTargetDPI(AValue);
  FTextures->SetTargetDPI(AValue);
}

void TVYRStyle::Reset()
{
  TUpdateGuard<TVYRStyle> update(this);
  DoReset();
}

// The resources are not reset one by one: the maps are emptied and InitializeResources fills them
// anew.
void TVYRStyle::DoReset()
{
  FColors->Clear();
  FFonts->Clear();
  FIntegers->Clear();
  FMargins->Clear();
  FTextures->Clear();
  InitializeResources();
  Changed(apcStruct);
}

// Refreshes the styles that AObject publishes as properties, found through its type information.
// It looks at the direct properties only, not at those of the objects behind them.
void TVYRStyle::Refresh(TObject* AObject)
{
  if (!AObject)
    return;
  for (PPropInfo prop : GetPropInfos(AObject->ClassType()))
  {
    // Reading makes sense only for an object property that has a getter and belongs to the
    // instance.
    if (prop->PropType->Kind != tkClass || !prop->GetProc || prop->IsClassProperty)
      continue;
    TObject* value = GetObjectProp(AObject, prop);
    // Components are passed over, as a published component is usually a reference to something
    // that lives on its own.
    if (value && !value->InheritsFrom(TComponent::StaticClass()) && value->InheritsFrom(TVYRStyle::StaticClass()))
      static_cast<TVYRStyle*>(value)->Refresh();
  }
}

void TVYRStyle::EnumResources(const std::function<void(TVYRResource*)>& AProc)
{
  FColors->EnumResources(AProc);
  FFonts->EnumResources(AProc);
  FIntegers->EnumResources(AProc);
  FMargins->EnumResources(AProc);
  FTextures->EnumResources(AProc);
}

// Asks the style's own collection, else the one its owner names, else the root. During shutdown
// there may be no root, and then nothing is found.
TVYRResource* TVYRStyle::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  TVYRCustomResourceCollection* collection = FCollection;
  TComPtr<IVYRResourceCollection> owner;
  if (!collection && FOwner && Supports(FOwner, owner))
    collection = owner->GetCollection();
  if (!collection)
    collection = TVYRRootResourceCollection::GetInstance();
  return collection ? collection->GetResource(AID, AClass, ARequester) : nullptr;
}

void TVYRStyle::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  if (FDestroying)
    return;
  // A report from one of the style's own resources is only passed outward. Handing it to the maps
  // as well would make them react to a change of their own.
  if (AResource && AResource->Owner() == this)
  {
    Changed(apcStruct);
    return;
  }
  TUpdateGuard<TVYRStyle> update(this);
  DoResourceChanged(AResource);
}

void TVYRStyle::DoResourceChanged(TVYRResource* AResource)
{
  FColors->ResourceChanged(AResource);
  FMargins->ResourceChanged(AResource);
  FTextures->ResourceChanged(AResource);
  FFonts->ResourceChanged(AResource);
  FIntegers->ResourceChanged(AResource);
}

void TVYRStyle::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  TUpdateGuard<TVYRStyle> update(this);
  EnumResources([&](TVYRResource* AResource) { vyApplyColorSchema(AResource, AValue); });
}

// The collection sends this before its items go. SetCollection can therefore still unhook from it,
// and the resources move on to the next source.
void TVYRStyle::Removing(TObject* AObject)
{
  if (FCollection && AObject == static_cast<TObject*>(FCollection))
    SetCollection(nullptr);
}

void TVYRStyle::DoAssign(TPersistent* ASource)
{
  if (!ASource || !ASource->InheritsFrom(TVYRStyle::StaticClass()))
  {
    TVYRLockablePersistent::DoAssign(ASource);
    return;
  }
  auto* source = static_cast<TVYRStyle*>(ASource);
  // The collection comes first, so that the IDs copied next are looked up in the right one.
  SetCollection(source->Collection());
  DoAssignResources(source);
  // The target DPI is not taken over from the source, so the copied resources are brought to this
  // style's own DPI.
  DoSetTargetDPI(FTargetDPI);
  Changed(apcStruct);
}

void TVYRStyle::DoAssignResources(TVYRStyle* ASource)
{
  FColors->Assign(ASource->FColors);
  FMargins->Assign(ASource->FMargins);
  FTextures->Assign(ASource->FTextures);
  FFonts->Assign(ASource->FFonts);
  FIntegers->Assign(ASource->FIntegers);
}

void TVYRStyle::DoChanged(const TVYRPersistentChanges&)
{
  if (FDestroying)
    return;
  // The owner's reaction must not report back into the style.
  BeginUpdate();
  TLeaveGuard cancel([this] { CancelUpdate(); });
  TComPtr<IVYRResourceChangeListener> listener;
  // The null resource tells the owner that anything in the style may have changed.
  if (FOwner && Supports(FOwner, listener))
    listener->ResourceChanged(this, nullptr);
}

// Gives the schema to objects that accept one and searches the others in turn through their
// published properties. As the call repeats itself without keeping track, published objects must
// form a tree and not lead back to each other.
void vyApplyColorSchemaForPublishedProperties(TObject* AObject, const TVYRColorSchema& ASchema)
{
  if (!AObject)
    return;
  for (PPropInfo prop : GetPropInfos(AObject->ClassType()))
  {
    if (prop->PropType->Kind != tkClass || !prop->GetProc || prop->IsClassProperty)
      continue;
    TObject* value = GetObjectProp(AObject, prop);
    // Components are left out, so the walk does not spread from one control to the next.
    if (!value || value->InheritsFrom(TComponent::StaticClass()))
      continue;
    TComPtr<IVYRColorSchema> schema;
    if (Supports(value, schema))
      schema->ApplyColorSchema(ASchema);
    else
      vyApplyColorSchemaForPublishedProperties(value, ASchema);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceCollectionItem

TVYRResourceCollectionItem::TVYRResourceCollectionItem(TCollection* ACollection) : TVYRCollectionItem(ACollection)
{
  // The base constructor has already announced the item to the collection. From here on it has its
  // real class, so the collection may cast it again.
  if (TVYRResourceCollectionItems* items = Items(); items && items->FConstructing == this)
    items->FConstructing = nullptr;
}

TVYRResourceCollectionItems* TVYRResourceCollectionItem::Items() const
{
  return static_cast<TVYRResourceCollectionItems*>(Collection());
}

// The item leaves the index before its resource is freed. The resources linked to it look up the
// ID during that step and must not find it again; an earlier item with the same ID can take over.
void TVYRResourceCollectionItem::BeforeDestruction()
{
  SetID(String());
  FreeAndNil(FResource);
  TVYRCollectionItem::BeforeDestruction();
}

// The old entry is removed under the old ID before the field changes, and the new one is entered
// after it. An empty ID is never in the index.
void TVYRResourceCollectionItem::SetID(const String& AValue)
{
  if (FID == AValue)
    return;
  TVYRResourceCollectionItems* items = Items();
  if (items && !FID.empty())
    items->UnmapID(FID, this);
  FID = AValue;
  if (items && !FID.empty())
    items->MapID(FID, this);
  // True stands for the whole collection: a new ID can change what any link resolves to, so
  // everything is looked up again.
  Changed(true);
}

void TVYRResourceCollectionItem::SetDescription(const String& AValue)
{
  if (FDescription == AValue)
    return;
  FDescription = AValue;
  Changed(false);
}

String TVYRResourceCollectionItem::ResourceClassName() const
{
  return FResource ? FResource->ClassName() : String();
}

// Replaces the resource by a new one of the named class; an empty name removes it. "Color" works
// as well as "TVYRResourceColor", as the prefix is tried second.
void TVYRResourceCollectionItem::SetResourceClassName(const String& AValue)
{
  TClass resourceClass = nullptr;
  if (!AValue.empty())
  {
    resourceClass = GetClass(AValue);
    if (!resourceClass)
      resourceClass = GetClass(L"TVYRResource" + AValue);
    // The factory is checked too, because Create needs it to make the object.
    if (!resourceClass || !resourceClass->InheritsFrom(TVYRResource::StaticClass()) || !resourceClass->Factory)
    {
      String message = Format(L"The %s is not valid resource", {AValue});
      TVYRResourceCollectionItems* items = Items();
      // The first message is kept while loading, since the reader turns the exception into a read
      // error; LoadFromStream uses it to raise the original one again.
      if (items && items->Owner() && items->Owner()->FLoadCastError.empty() &&
          items->Owner()->ComponentState().Contains(csLoading))
        items->Owner()->FLoadCastError = message;
      throw EInvalidCast(message);
    }
  }
  // Reached only with a usable class or an empty name, so a wrong name leaves the old resource in
  // place.
  FreeAndNil(FResource);
  if (resourceClass)
    FResource = static_cast<TVYRResource*>(resourceClass->Create(this));
  Changed(false);
}

void TVYRResourceCollectionItem::SetResource(TVYRResource* AValue)
{
  // The class name decides what an item holds. Without a resource there is nothing to copy into,
  // and the call does nothing.
  if (FResource)
    FResource->Assign(AValue);
}

void TVYRResourceCollectionItem::Assign(TPersistent* ASource)
{
  if (!ASource || !ASource->InheritsFrom(TVYRResourceCollectionItem::StaticClass()))
  {
    TVYRCollectionItem::Assign(ASource);
    return;
  }
  auto* source = static_cast<TVYRResourceCollectionItem*>(ASource);
  // The class must come first, because SetResource copies into the object made here. The ID comes
  // last, so the item is found in the index only when it is filled.
  SetResourceClassName(source->ResourceClassName());
  SetResource(source->Resource());
  SetDescription(source->Description());
  SetID(source->ID());
}

// Gives, for example, "Color - Window frame"; without a description the ID stands in its place.
String TVYRResourceCollectionItem::DisplayName() const
{
  if (!FResource)
    return L"<empty>";
  return FResource->TypeName() + L" - " + (!FDescription.empty() ? FDescription : FID);
}

TVYRResource* TVYRResourceCollectionItem::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  TVYRCustomResourceCollection* collection = GetCollection();
  return collection ? collection->GetResource(AID, AClass, ARequester) : nullptr;
}

TVYRCustomResourceCollection* TVYRResourceCollectionItem::GetCollection()
{
  TVYRResourceCollectionItems* items = Items();
  return items ? items->Owner() : nullptr;
}

// The item stands between the resource and the collection: a change of the resource becomes a
// change of this one item.
void TVYRResourceCollectionItem::ResourceChanged(TObject*, TVYRResource*)
{
  if (!IsDestroying())
    Changed(false);
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceCollectionItems

TVYRResourceCollectionItems::TVYRResourceCollectionItems(TVYRCustomResourceCollection* AOwner)
    : TVYRCollection(TVYRResourceCollectionItem::StaticClass()), FOwner(AOwner)
{
}

TPersistent* TVYRResourceCollectionItems::GetOwner()
{
  return FOwner;
}

void TVYRResourceCollectionItems::Notify(TCollectionItem* AItem, TCollectionNotification AAction)
{
  // The base constructor sends this while the item has only its base class. It is remembered as
  // unfinished, and the walks over the items skip it, because a cast to the derived class would
  // not be valid yet.
  if (AAction == cnAdded && !AItem->InheritsFrom(TVYRResourceCollectionItem::StaticClass()))
    FConstructing = AItem;
  TVYRCollection::Notify(AItem, AAction);
}

// If two items share an ID, the one entered last is found and the earlier one is hidden.
void TVYRResourceCollectionItems::MapID(const String& AID, TVYRResourceCollectionItem* AItem)
{
  FIndex[AID] = AItem;
}

void TVYRResourceCollectionItems::UnmapID(const String& AID, TVYRResourceCollectionItem* AItem)
{
  auto i = FIndex.find(AID);
  // If the index points to a different item, the leaving one was a hidden duplicate and there is
  // nothing to repair.
  if (i == FIndex.end() || i->second != AItem)
    return;
  FIndex.erase(i);
  // An earlier item of the same ID takes it back (the last one in order).
  for (int32_t n = Count() - 1; n >= 0; --n)
  {
    if (TCollection::Items(n) == FConstructing)
      continue;
    TVYRResourceCollectionItem* item = Items(n);
    if (item != AItem && item->ID() == AID)
    {
      FIndex[AID] = item;
      break;
    }
  }
}

TVYRResourceCollectionItem* TVYRResourceCollectionItems::GetResource(const String& AID) const
{
  auto i = FIndex.find(AID);
  return i == FIndex.end() ? nullptr : i->second;
}

// A resource of the wrong class counts as not found, so a texture is never handed out as a colour.
// A null class accepts whatever is there.
TVYRResource* TVYRResourceCollectionItems::GetResource(const String& AID, TClass AClass) const
{
  TVYRResourceCollectionItem* item = GetResource(AID);
  TVYRResource* result = item ? item->Resource() : nullptr;
  return result && (!AClass || result->InheritsFrom(AClass)) ? result : nullptr;
}

TVYRResourceCollectionItem* TVYRResourceCollectionItems::AddCore(const String& AID, TVYRResourceClass AClass)
{
  auto* item = static_cast<TVYRResourceCollectionItem*>(TCollection::Add());
  // If the class name or the ID raises an error, the item is freed and does not stay behind
  // half-filled.
  TFreeGuard<TVYRResourceCollectionItem> guard(item);
  item->SetResourceClassName(AClass ? AClass->ClassName() : String());
  item->SetID(AID);
  return guard.Release();
}

// Returns the resource that is there if ID and class match, so adding twice does no harm. The same
// ID with another class makes a new item, which then takes over the ID in the index.
TVYRResource* TVYRResourceCollectionItems::Add(const String& AID, TVYRResourceClass AClass)
{
  TUpdateGuard<TVYRResourceCollectionItems> update(this);
  TVYRResource* result = GetResource(AID, AClass);
  if (!result)
    result = AddCore(AID, AClass)->Resource();
  return result;
}

TVYRResourceColor* TVYRResourceCollectionItems::AddColor(const String& AID, TColor AColor)
{
  TVYRResourceColor* result = Add<TVYRResourceColor>(AID);
  result->SetAsColor(AColor);
  return result;
}

TVYRResourceMargins* TVYRResourceCollectionItems::AddMargins(const String& AID, const TRect& AValue)
{
  TVYRResourceMargins* result = Add<TVYRResourceMargins>(AID);
  result->SetValue(AValue);
  return result;
}

// A texture that already has this ID is overwritten, and a null set leaves it empty.
TVYRResourceTexture* TVYRResourceCollectionItems::AddTexture(const String& AID, TVYRSkinImageSet* ASet)
{
  TVYRResourceTexture* result = Add<TVYRResourceTexture>(AID);
  result->SetOverriden(true);
  result->Assign(ASet);
  return result;
}

TVYRResourceTexture* TVYRResourceCollectionItems::AddTexture(const String& AID, HINSTANCE AInstance, const String& AName,
    const TRect& AMargins, const TRect& AContentOffsets, int32_t AFrameCount, TVYRSkinImageLayout ALayout,
    TVYRStretchMode AStretchMode)
{
  TVYRResourceTexture* result = Add<TVYRResourceTexture>(AID);
  result->InitailizeDefaults(String(), AInstance, AName, AMargins, AContentOffsets, AFrameCount, ALayout, AStretchMode);
  return result;
}

// After AddRemap("A", "B"), whoever asks for "A" gets a resource that takes its value from "B". If
// there is no "B", it has no master.
TVYRResource* TVYRResourceCollectionItems::AddRemap(const String& AID, const String& ATargetID, TVYRResourceClass AClass)
{
  TVYRResource* result = Add(AID, AClass);
  result->SetID(ATargetID);
  return result;
}

TVYRResource* TVYRResourceCollectionItems::AddResource(TVYRResource* AResource, const String& AID)
{
  TUpdateGuard<TVYRResourceCollectionItems> update(this);
  // Without an ID the copy is stored under the source's default ID. That is how whole collections
  // and styles are added, so their resources need default IDs that differ.
  TVYRResource* result = Add(AID.empty() ? AResource->IDDefault() : AID, AResource->GetResourceClass());
  result->Assign(AResource);
  return result;
}

void TVYRResourceCollectionItems::Add(TVYRResourceCollectionItems* AItems)
{
  TUpdateGuard<TVYRResourceCollectionItems> update(this);
  AItems->EnumResources([&](TVYRResource* AResource) { AddResource(AResource, String()); });
}

void TVYRResourceCollectionItems::Add(TVYRStyle* AStyle)
{
  TUpdateGuard<TVYRResourceCollectionItems> update(this);
  AStyle->EnumResources([&](TVYRResource* AResource) { AddResource(AResource, String()); });
}

void TVYRResourceCollectionItems::EnumResources(const std::function<void(TVYRResource*)>& AProc)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (TCollection::Items(i) != FConstructing)
      if (TVYRResource* resource = Items(i)->Resource())
        AProc(resource);
}

// AProc returns true to end the walk; a null class lets every kind of resource through.
void TVYRResourceCollectionItems::EnumResources(TClass AClass, const std::function<bool(TVYRResourceCollectionItem*)>& AProc)
{
  for (int32_t i = 0; i < Count(); ++i)
  {
    if (TCollection::Items(i) == FConstructing)
      continue;
    TVYRResourceCollectionItem* item = Items(i);
    if (item->Resource() && (!AClass || item->Resource()->InheritsFrom(AClass)) && AProc(item))
      break;
  }
}

void TVYRResourceCollectionItems::UpdateCore(TCollectionItem* AItem)
{
  if (!FOwner)
    return;
  // Null stands for a change of the whole collection. An unfinished item is reported the same way,
  // since its resource cannot be read yet.
  FOwner->ResourceChanged(AItem && AItem != FConstructing ? static_cast<TVYRResourceCollectionItem*>(AItem)->Resource() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomResourceCollection

TVYRCustomResourceCollection::TVYRCustomResourceCollection(TComponent* AOwner)
    : TVYRComponent(AOwner), FListeners(NewListenerList()), FItems(New<TVYRResourceCollectionItems>(this))
{
}

TVYRCustomResourceCollection::~TVYRCustomResourceCollection()
{
  // The items go before the listener list, because a report of theirs would still end up there.
  FreeAndNil(FItems);
  FreeAndNil(FListeners);
}

void TVYRCustomResourceCollection::BeforeDestruction()
{
  // Styles drop the collection, slave collections their master, before anything goes.
  FListeners->NotifyRemoving(this);
  FListeners->Clear();
  // One refresh for all items would be wasted on a collection that goes: none is reported.
  FItems->BeginUpdate();
  FItems->Clear();
  TVYRComponent::BeforeDestruction();
}

// Listeners are locked before the items and released after them. The report that the items send at
// the end thus meets locked listeners, which can fold it into one refresh.
void TVYRCustomResourceCollection::BeginUpdate()
{
  FListeners->NotifyBeginUpdate();
  FItems->BeginUpdate();
}

void TVYRCustomResourceCollection::EndUpdate()
{
  // The listeners are released even if ending the update of the items throws, or they would stay
  // locked for good.
  TLeaveGuard notify([this] { FListeners->NotifyEndUpdate(); });
  FItems->EndUpdate();
}

TVYRResource* TVYRCustomResourceCollection::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  TVYRResource* result = FItems->GetResource(AID, AClass);
  // The requester itself is no answer. An item "A" whose resource also links to "A" therefore gets
  // the "A" of the next collection up, which lets it stand in for it.
  if (!result || result == ARequester)
    result = GetDefaultResource(AID, AClass, ARequester);
  return result;
}

void TVYRCustomResourceCollection::ResourceChanged(TVYRResource* AResource)
{
  TUpdateGuard<TVYRCustomResourceCollection> update(this);
  // The items are looked up anew before the listeners hear of the change, so what they read is up
  // to date.
  FItems->EnumResources([](TVYRResource* AItemResource) { AItemResource->FullRefresh(); });
  FListeners->NotifyResourceChanged(this, AResource);
}

void TVYRCustomResourceCollection::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  TUpdateGuard<TVYRCustomResourceCollection> update(this);
  FItems->EnumResources([&](TVYRResource* AResource) { vyApplyColorSchema(AResource, AValue); });
}

void TVYRCustomResourceCollection::ListenerAdd(IUnknown* AListener)
{
  FListeners->Add(AListener);
}

void TVYRCustomResourceCollection::ListenerRemove(IUnknown* AListener)
{
  TVYRListenerList::Remove(FListeners, AListener);
}

void TVYRCustomResourceCollection::LoadFromStream(TStream* AStream)
{
  // Covers the clean-up after a failure too: onFailure is declared later and therefore runs while
  // the lock still holds.
  TUpdateGuard<TVYRCustomResourceCollection> update(this);
  FItems->Clear();
  FLoadCastError.clear();
  // A stream that fails half-way leaves nothing of itself behind.
  bool done = false;
  TLeaveGuard onFailure([&] {
    if (!done)
      FItems->Clear();
  });
  try
  {
    ReadComponentFromStream(AStream, this);
  }
  catch (const EReadError&)
  {
    // A class that is no resource fails the load with its own error.
    if (FLoadCastError.empty())
      throw;
    String message;
    // Moves the text out, so the field is empty again for the next load.
    message.swap(FLoadCastError);
    throw EInvalidCast(message);
  }
  done = true;
}

void TVYRCustomResourceCollection::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmOpenRead | fmShareDenyNone));
  LoadFromStream(stream.Get());
}

void TVYRCustomResourceCollection::LoadFromResource(HINSTANCE AInstance, const String& AName)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AName, RT_RCDATA));
  LoadFromStream(stream.Get());
}

void TVYRCustomResourceCollection::SaveToStream(TStream* AStream)
{
  WriteComponentToStream(AStream, this);
}

void TVYRCustomResourceCollection::SaveToFile(const String& AFileName)
{
  TFreeGuard<TVYRFileStream> stream(New<TVYRFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get());
}

void TVYRCustomResourceCollection::EnumResources(TClass AClass, TVYRStringList* AList)
{
  FItems->EnumResources(AClass, [&](TVYRResourceCollectionItem* AItem) {
    AList->Add(AItem->ID(), AItem->Resource());
    // False keeps the walk going, as the whole list is wanted.
    return false;
  });
  AList->SortLogical();
}

void TVYRCustomResourceCollection::EnumResources(TClass AClass, TStrings* AList)
{
  // The entries are gathered in a TVYRStringList first because the logical sort belongs to that
  // class.
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  EnumResources(AClass, list.Get());
  for (int32_t i = 0; i < list->Count(); ++i)
    AList->AddObject(list->GetString(i), list->GetObject(i));
}

// ---------------------------------------------------------------------------------------------
// TVYRResourceCollection

bool vyResourceCollectionFieldSet(TVYRCustomResourceCollection*& AField, TComponent* AOwner, IUnknown* AListener,
    TVYRCustomResourceCollection* AValue)
{
  // The result tells the caller whether anything changed, and so whether a refresh is worth it.
  if (AField == AValue)
    return false;
  if (AField)
  {
    // Two ties are undone here: the notice that a component is freed, and the listener for
    // changes. Either can be missing when the caller passes null for it.
    if (AOwner)
      AField->RemoveFreeNotification(AOwner);
    if (AListener)
      AField->ListenerRemove(AListener);
  }
  AField = nullptr;
  if (AValue)
  {
    AField = AValue;
    if (AListener)
      AValue->ListenerAdd(AListener);
    if (AOwner)
      AValue->FreeNotification(AOwner);
  }
  return true;
}

void TVYRResourceCollection::SetMasterCollection(TVYRCustomResourceCollection* AValue)
{
  // A chain of masters that comes back here would never end a lookup.
  for (TVYRCustomResourceCollection* c = AValue; c;)
  {
    // Checked before any link changes. With A below B and B below C, making A the master of C is
    // refused, and the three stay as they were.
    if (c == this)
      throw EInvalidOperation(L"A master collection must not lead back to the collection itself");
    // Only a TVYRResourceCollection has a master, so any other kind ends the chain.
    c = c->InheritsFrom(TVYRResourceCollection::StaticClass()) ? static_cast<TVYRResourceCollection*>(c)->FMasterCollection
                                                                : nullptr;
  }
  // Read before the field changes, to tell afterwards whether the collection gained or lost its
  // master.
  const bool wasRootListener = !FMasterCollection;
  if (!vyResourceCollectionFieldSet(FMasterCollection, this, ListenerIdentity(), AValue))
    return;
  // The chain ends at the root exactly while there is no master: the root's reloads reach the
  // collection then, and through the master otherwise.
  if (wasRootListener && FMasterCollection)
    TVYRRootResourceCollection::ListenerRemove(ListenerIdentity());
  else if (!wasRootListener && !FMasterCollection && !ComponentState().Contains(csDestroying))
    TVYRRootResourceCollection::ListenerAdd(ListenerIdentity());
  // With null, since any ID may now resolve to something else.
  ResourceChanged(nullptr);
}

void TVYRResourceCollection::AfterConstruction()
{
  TVYRCustomResourceCollection::AfterConstruction();
  // A new collection has no master, so by the rule kept in SetMasterCollection it starts as a
  // listener of the root.
  TVYRRootResourceCollection::ListenerAdd(ListenerIdentity());
}

void TVYRResourceCollection::BeforeDestruction()
{
  TVYRCustomResourceCollection::BeforeDestruction();
  // Lets go of the master. As the component is already being destroyed, it is not entered with the
  // root again; the removal below is for a collection that had no master.
  SetMasterCollection(nullptr);
  TVYRRootResourceCollection::ListenerRemove(ListenerIdentity());
}

// The second half of a lookup, for IDs the own items do not have. It climbs through the master
// collections, and the last of them asks the root.
TVYRResource* TVYRResourceCollection::GetDefaultResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  if (FMasterCollection)
    return FMasterCollection->GetResource(AID, AClass, ARequester);
  return TVYRRootResourceCollection::GetResource(AID, AClass, ARequester);
}

void TVYRResourceCollection::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomResourceCollection::Notification(AComponent, AOperation);
  // Comes from the free notification set with the master, so no pointer to a freed component stays
  // behind.
  if (AOperation == opRemove && AComponent == static_cast<TComponent*>(FMasterCollection))
    SetMasterCollection(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Root collection

TVYRRootResourceCollectionImpl::TVYRRootResourceCollectionImpl(TComponent* AOwner)
    : TVYRCustomResourceCollection(AOwner)
{
}

void TVYRRootResourceCollectionImpl::AfterConstruction()
{
  TVYRCustomResourceCollection::AfterConstruction();
  TVYRApplication::ListenerAdd(static_cast<IVYRApplicationListener*>(this));
  ReloadDefaultSkin();
}

void TVYRRootResourceCollectionImpl::BeforeDestruction()
{
  // The application is left first, so a change of settings cannot start a reload while the items
  // go.
  TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this));
  TVYRCustomResourceCollection::BeforeDestruction();
}

// Loading clears the old items, so resources from before are gone afterwards. The lock folds
// loading, remapping and tinting into one refresh for the listeners.
void TVYRRootResourceCollectionImpl::ReloadDefaultSkin()
{
  TUpdateGuard<TVYRRootResourceCollectionImpl> update(this);
  LoadFromResource(HInstance, TVYRApplication::IsDarkMode() ? L"VYRDEFAULTSKIN_DARK" : L"VYRDEFAULTSKIN");
  if (vyOSCheckVersion(10, 0, 22000))
  {
    for (const wchar_t* id :
         {L"Buttons.Textures.Button", L"Popup.Margins.Borders", L"Popup.Margins.CornerRadius", L"Slider.Textures.Thumb"})
      RemapToWin11Variant(id, L".W11");
  }
  // Comes last, because the items have just been made anew and do not carry the schema yet.
  if (TVYRApplication::ColorSchema().IsAssigned())
    ApplyColorSchema(TVYRApplication::ColorSchema());
}

// Turns an entry into a link to its variant, for example "Slider.Textures.Thumb" to
// "Slider.Textures.Thumb.W11". If the skin lacks either one, the entry stays as it is.
void TVYRRootResourceCollectionImpl::RemapToWin11Variant(const String& AID, const String& ASuffix)
{
  TVYRResourceCollectionItem* item = Items()->GetResource(AID);
  if (item && item->Resource() && Items()->GetResource(AID + ASuffix))
    item->Resource()->SetID(AID + ASuffix);
}

void TVYRRootResourceCollectionImpl::ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges)
{
  // A reload applies the schema itself, so if both settings change together the first branch is
  // enough.
  if (AChanges.Contains(vyDarkMode))
    ReloadDefaultSkin();
  else if (AChanges.Contains(vyColorSchema))
    ApplyColorSchema(TVYRApplication::ColorSchema());
}

namespace
{
// The library's cursors in the screen's table, each only when it loads.
void SetRootCursors()
{
  if (!Screen)
    return;
  // Some entries share a system cursor: crNoDrop uses that of crNo, crHSplit that of crSizeWE and
  // crVSplit that of crSizeNS.
  const struct
  {
    TCursor Index;
    WORD Id;
  } system[] = {{crNo, 32648}, {crAppStart, 32650}, {crHandPoint, 32649}, {crHourGlass, 32514}, {crSizeAll, 32646},
      {crSizeNESW, 32643}, {crSizeNS, 32645}, {crSizeNWSE, 32642}, {crSizeWE, 32644}, {crNoDrop, 32648},
      {crHSplit, 32644}, {crVSplit, 32645}};
  for (const auto& cursor : system)
    if (HCURSOR handle = LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor.Id)))
      Screen->SetCursors(cursor.Index, handle);
  // The drag cursor of the system's OLE library, which stays loaded for it.
  static HMODULE ole = LoadLibraryW(L"ole32.dll");
  if (ole)
    if (HCURSOR handle = LoadCursorW(ole, MAKEINTRESOURCEW(3)))
      Screen->SetCursors(crDrag, handle);
  // The two link cursors come from the module that holds the resources. If one is missing, the
  // screen's entry is left alone.
  HINSTANCE instance = FindResourceHInstance(HInstance);
  if (HCURSOR handle = LoadCursorW(instance, L"CR_DRAGLINK"))
    Screen->SetCursors(-32, handle);
  if (HCURSOR handle = LoadCursorW(instance, L"CR_DRAGREMOVE"))
    Screen->SetCursors(-31, handle);
}
} // namespace

TVYRRootResourceCollectionImpl* TVYRRootResourceCollection::GetInstance()
{
  if (!FInstance && !FFinalized)
  {
    // A skin that fails to load leaves no half-made root behind.
    TFreeGuard<TVYRRootResourceCollectionImpl> root(New<TVYRRootResourceCollectionImpl>(nullptr));
    // The pointer is set only after the skin has loaded. Code that runs during the load must not
    // call GetInstance, or it would begin a second root.
    FInstance = root.Release();
    SetRootCursors();
  }
  return FInstance;
}

TVYRResource* TVYRRootResourceCollection::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  TVYRRootResourceCollectionImpl* root = GetInstance();
  return root ? root->GetResource(AID, AClass, ARequester) : nullptr;
}

bool TVYRRootResourceCollection::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester,
    TVYRResource*& AResource)
{
  AResource = GetResource(AID, AClass, ARequester);
  return AResource != nullptr;
}

// Creates the root if needed, so the first listener may cause the skin to load.
void TVYRRootResourceCollection::ListenerAdd(IUnknown* AListener)
{
  if (TVYRRootResourceCollectionImpl* root = GetInstance())
    root->ListenerAdd(AListener);
}

void TVYRRootResourceCollection::ListenerRemove(IUnknown* AListener)
{
  // Looks at the pointer itself and not at GetInstance, so that leaving never builds a root just
  // to be removed from it.
  if (FInstance)
    FInstance->ListenerRemove(AListener);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_UI_Resources_TVYRRootResourceCollection_ClassConstructor()
{
  TVYRRootResourceCollection::FFinalized = false;
}

void VYR_UI_Resources_TVYRRootResourceCollection_ClassDestructor()
{
  // Set before the root is freed, so a lookup caused by the tear-down cannot build another.
  TVYRRootResourceCollection::FFinalized = true;
  // The hint window goes with the skin's resources: hints off and on again make a new one.
  if (Application && Application->ShowHint())
  {
    Application->SetShowHint(false);
    Application->SetShowHint(true);
  }
  FreeAndNil(TVYRRootResourceCollection::FInstance);
}

void VYR_UI_Resources_Initialization()
{
  // The order of these calls is the order in which Enum lists the classes.
  TVYRResourceClassRepository::Register(TVYRResourceColor::StaticClass());
  TVYRResourceClassRepository::Register(TVYRResourceFont::StaticClass());
  TVYRResourceClassRepository::Register(TVYRResourceMargins::StaticClass());
  TVYRResourceClassRepository::Register(TVYRResourceTexture::StaticClass());
  TVYRResourceClassRepository::Register(TVYRResourceInteger::StaticClass());
}

void VYR_UI_Resources_Finalization()
{
  // Each class registered at start-up is taken out again; with the last one the list itself is
  // freed.
  TVYRResourceClassRepository::Unregister(TVYRResourceColor::StaticClass());
  TVYRResourceClassRepository::Unregister(TVYRResourceFont::StaticClass());
  TVYRResourceClassRepository::Unregister(TVYRResourceMargins::StaticClass());
  TVYRResourceClassRepository::Unregister(TVYRResourceTexture::StaticClass());
  TVYRResourceClassRepository::Unregister(TVYRResourceInteger::StaticClass());
}
