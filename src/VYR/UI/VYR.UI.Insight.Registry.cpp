/*
 * Maps objects and classes to adapters and walks a control tree through them to collect searchable
 * texts. The walk starts in Add or AddChildren, asks the registry for an adapter, and the
 * adapter's GetChildren calls Add again for each child, so the recursion runs through both
 * classes. Two stacks follow the recursion: the objects passed so far, and the group captions
 * above the current point. AddCandidate copies both into a new candidate, so a text must be
 * reported while its object is still on the stack.
 */
#include "VYR.UI.Insight.Registry.h"

#include "System.SysUtils.h"
#include "System.TypInfo.h"
#include "Vcl.Controls.h"

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapter, TObject)
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapterControl, TVYRUIInsightAdapter)
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRUIInsightAdapterWinControl, TVYRUIInsightAdapterControl)
VYR_IMPLEMENT_CLASS(TVYRUIInsightCandidate, TObject)
VYR_IMPLEMENT_CLASS(TVYRUIInsightSearchQueueBuilder, TObject)

namespace
{
// Made on the first registration of their kind, freed by the class destructor.
TVYRDictionary<TObject*, TVYRUIInsightAdapterClass>* FObjectAdapters = nullptr;
TVYRClassMap<TVYRUIInsightAdapterClass>* FClassAdapters = nullptr;

const TTypeKinds StringKinds = {tkString, tkLString, tkWString, tkUString};

// The value of the published string property of the object's class; false when there is none
// or it is empty.
bool PublishedText(TObject* AObject, const wchar_t* AName, String& AText)
{
  AText.clear();
  if (!AObject)
    return false;
  // The kind filter makes a property of this name with another type count as missing, so
  // GetStrProp only ever sees a string property.
  if (PPropInfo prop = GetPropInfo(AObject->ClassType(), AName, StringKinds))
    AText = GetStrProp(AObject, prop);
  return !AText.empty();
}

// The rectangle offset to a window's client origin on the screen, when that window exists and
// shows (the system's test covers its ancestors).
bool OnScreen(TWinControl* AWindowOwner, const TRect& ALocal, TRect& ARect)
{
  ARect = TRect();
  // HandleAllocated comes before Handle, because reading Handle would create a window that does
  // not exist yet.
  if (!AWindowOwner || !AWindowOwner->HandleAllocated() || !IsWindowVisible(AWindowOwner->Handle()))
    return false;
  // With a client origin at (100, 200) on the screen, the local rectangle (10, 20, 60, 40) becomes
  // (110, 220, 160, 240).
  POINT origin{0, 0};
  ::ClientToScreen(AWindowOwner->Handle(), &origin);
  ARect = TRect(ALocal.Left + origin.x, ALocal.Top + origin.y, ALocal.Right + origin.x, ALocal.Bottom + origin.y);
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRUIInsightAdapterClass

bool TVYRUIInsightAdapterClass::GetBoundsOnScreen(TObject* AObject, TRect& ARect) const
{
  // The operations call through the class object without testing it, so the reference must be
  // filled first, as GetAdapter does when it returns true. ClassType and InheritsFrom also accept
  // an empty reference.
  return FClass->GetBoundsOnScreen(AObject, ARect);
}

bool TVYRUIInsightAdapterClass::GetCaption(TObject* AObject, String& AText) const
{
  return FClass->GetCaption(AObject, AText);
}

void TVYRUIInsightAdapterClass::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  FClass->GetChildren(AObject, ABuilder);
}

bool TVYRUIInsightAdapterClass::GetGroupCaption(TObject* AObject, String& AText) const
{
  return FClass->GetGroupCaption(AObject, AText);
}

bool TVYRUIInsightAdapterClass::GetKeywors(TObject* AObject, String& AText) const
{
  return FClass->GetKeywors(AObject, AText);
}

bool TVYRUIInsightAdapterClass::MakeVisible(TObject* AObject) const
{
  return FClass->MakeVisible(AObject);
}

TClass TVYRUIInsightAdapterClass::ClassType() const
{
  return FClass ? FClass->ClassType() : nullptr;
}

bool TVYRUIInsightAdapterClass::InheritsFrom(TClass AClass) const
{
  return FClass && FClass->InheritsFrom(AClass);
}

// ---------------------------------------------------------------------------------------------
// The base adapters

bool TVYRUIInsightAdapter::GetBoundsOnScreen(TObject*, TRect& ARect) const
{
  ARect = TRect();
  return false;
}

bool TVYRUIInsightAdapter::GetCaption(TObject*, String& AText) const
{
  AText.clear();
  return false;
}

void TVYRUIInsightAdapter::GetChildren(TObject*, TVYRUIInsightSearchQueueBuilder*) const
{
}

bool TVYRUIInsightAdapter::GetGroupCaption(TObject* AObject, String& AText) const
{
  // A virtual call: an adapter that overrides only GetCaption also gives its children a location
  // level.
  return GetCaption(AObject, AText);
}

bool TVYRUIInsightAdapter::GetKeywors(TObject*, String& AText) const
{
  AText.clear();
  return false;
}

bool TVYRUIInsightAdapter::MakeVisible(TObject*) const
{
  return true;
}

bool TVYRUIInsightAdapterControl::GetBoundsOnScreen(TObject* AObject, TRect& ARect) const
{
  // The cast is unchecked, so this adapter may be registered only for TControl and its
  // descendants.
  auto* control = static_cast<TControl*>(AObject);
  // BoundsRect is relative to the parent's client area, so the parent's window supplies the
  // origin. A control without a parent yields false.
  return OnScreen(control->Parent(), control->BoundsRect(), ARect);
}

bool TVYRUIInsightAdapterControl::GetCaption(TObject* AObject, String& AText) const
{
  return PublishedText(AObject, L"Caption", AText);
}

bool TVYRUIInsightAdapterControl::GetKeywors(TObject* AObject, String& AText) const
{
  return PublishedText(AObject, L"Hint", AText);
}

bool TVYRUIInsightAdapterWinControl::GetBoundsOnScreen(TObject* AObject, TRect& ARect) const
{
  auto* control = static_cast<TWinControl*>(AObject);
  // Here the control's own window is the origin, so the rectangle starts at 0, 0 and not at the
  // control's position in its parent.
  return OnScreen(control, TRect(0, 0, control->Width(), control->Height()), ARect);
}

void TVYRUIInsightAdapterWinControl::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  auto* control = static_cast<TWinControl*>(AObject);
  for (int32_t i = 0; i < control->ControlCount(); ++i)
  {
    TControl* child = control->Controls(i);
    // A hidden child is skipped with everything below it, so its texts are not found.
    if (child->Visible())
      ABuilder->Add(child);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRUIInsight

void TVYRUIInsight::Register(TClass AClass, TVYRUIInsightAdapterClass AAdapter)
{
  if (!FClassAdapters)
    FClassAdapters = New<TVYRClassMap<TVYRUIInsightAdapterClass>>();
  FClassAdapters->Add(AClass, AAdapter);
}

void TVYRUIInsight::Register(TObject* AObject, TVYRUIInsightAdapterClass AAdapter)
{
  if (!FObjectAdapters)
    FObjectAdapters = New<TVYRDictionary<TObject*, TVYRUIInsightAdapterClass>>();
  FObjectAdapters->Add(AObject, AAdapter);
}

void TVYRUIInsight::Unregister(TClass AClass)
{
  // The map is null before the first registration and again after the class destructor, so a late
  // call does nothing.
  if (FClassAdapters)
    FClassAdapters->Remove(AClass);
}

void TVYRUIInsight::Unregister(TObject* AObject)
{
  if (FObjectAdapters)
    FObjectAdapters->Remove(AObject);
}

bool TVYRUIInsight::GetAdapter(TObject* AObject, TVYRUIInsightAdapterClass& AAdapter)
{
  if (FObjectAdapters && FObjectAdapters->TryGetValue(AObject, AAdapter))
    return true;
  // The class lookup starts from the object itself, hence the null test before it.
  if (FClassAdapters && AObject && FClassAdapters->TryGetValue(AObject, AAdapter))
    return true;
  // A failed lookup clears the caller's reference, so an adapter from an earlier lookup cannot be
  // used by mistake.
  AAdapter = TVYRUIInsightAdapterClass();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Candidates and the walk

TVYRUIInsightCandidate* TVYRUIInsightCandidate::Clone() const
{
  // The caller owns the copy, which stays usable after the candidate list has been freed.
  TVYRUIInsightCandidate* result = New<TVYRUIInsightCandidate>();
  result->FPath = FPath;
  result->FLocation = FLocation;
  result->FText = FText;
  return result;
}

void TVYRUIInsightSearchQueueBuilder::Add(TObject* AObject)
{
  TVYRUIInsightAdapterClass adapter;
  // An object without an adapter ends its branch: its children are not visited either.
  if (!TVYRUIInsight::GetAdapter(AObject, adapter))
    return;
  // Pushed before the texts are read, because AddCandidate copies the whole stack as the path,
  // which must end with this object.
  FObjects.push_back(AObject);
  TLeaveGuard popObject([this] { FObjects.pop_back(); });
  String text;
  if (adapter.GetCaption(AObject, text))
    AddCandidate(AObject, text);
  if (adapter.GetKeywors(AObject, text))
    AddCandidate(AObject, text);
  // The object's own texts are already recorded, so its caption is no part of its own location. A
  // group "General" holding a check box "Bold" gives "General" with an empty location and "Bold"
  // with the location "General". Without a group caption the children stay on the current level.
  if (adapter.GetGroupCaption(AObject, text) && !text.empty())
  {
    FLocations.push_back(text);
    TLeaveGuard popLocation([this] { FLocations.pop_back(); });
    adapter.GetChildren(AObject, this);
  }
  else
    adapter.GetChildren(AObject, this);
}

void TVYRUIInsightSearchQueueBuilder::AddChildren(TObject* AObject)
{
  TVYRUIInsightAdapterClass adapter;
  // Neither stack is touched, so called from outside, the paths start with the children.
  if (TVYRUIInsight::GetAdapter(AObject, adapter))
    adapter.GetChildren(AObject, this);
}

void TVYRUIInsightSearchQueueBuilder::AddCandidate(TObject*, const String& AText)
{
  if (AText.empty())
    return;
  TVYRUIInsightCandidate* candidate = New<TVYRUIInsightCandidate>();
  // Frees the candidate if a setter or the list's Add throws. Once the list holds it, the guard
  // must let go, or it would be freed twice.
  TFreeGuard<TVYRUIInsightCandidate> guard(candidate);
  candidate->SetPath(FObjects);
  candidate->SetLocation(GetCurrentLocation());
  candidate->SetText(AText);
  FCandidates->Add(candidate);
  guard.Release();
}

String TVYRUIInsightSearchQueueBuilder::GetCurrentLocation() const
{
  String result;
  for (size_t i = 0; i < FLocations.size(); ++i)
  {
    if (i > 0)
      result += L" \u00BB ";
    result += FLocations[i];
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Insight_Registry_TVYRUIInsight_ClassConstructor()
{
  // A windowed control finds the TWinControl entry first because it is nearer to its class; other
  // controls fall back to the TControl entry.
  TVYRUIInsight::Register(TControl::StaticClass(), TVYRUIInsightAdapterControl::ClassRef());
  TVYRUIInsight::Register(TWinControl::StaticClass(), TVYRUIInsightAdapterWinControl::ClassRef());
}

void VYR_UI_Insight_Registry_TVYRUIInsight_ClassDestructor()
{
  // Setting the maps to null makes later lookups fail quietly and later Unregister calls do
  // nothing.
  FreeAndNil(FObjectAdapters);
  FreeAndNil(FClassAdapters);
}
