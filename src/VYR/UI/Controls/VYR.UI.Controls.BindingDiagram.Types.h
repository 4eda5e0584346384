// The data under the binding diagram: objects (cards) with named pins, and links that run from an
// output pin to an input pin. The container owns both lists; freeing any item (by the container
// or directly) keeps them consistent through the removal hooks, and every change reaches the
// container's change handler, once per update.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "VYR.Classes.h"

#include <vector>

enum TVYRBindingDiagramObjectPinMode : uint8_t { opmInput, opmOutput };
using TVYRBindingDiagramObjectPinModes = TSet<TVYRBindingDiagramObjectPinMode, 2, uint8_t>;
enum TVYRBindingDiagramLinkArrow : uint8_t { laInput, laOutput };
using TVYRBindingDiagramLinkArrows = TSet<TVYRBindingDiagramLinkArrow, 2, uint8_t>;

// A link that its rules refuse.
VYR_EXCEPTION(EInvalidInsert, Exception)

class TVYRBindingDiagramData;
class TVYRBindingDiagramObject;
class TVYRBindingDiagramObjectPin;
class TVYRBindingDiagramLink;

class VYR_API TVYRBindingDiagramData : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRBindingDiagramData, TVYRLockablePersistent)
  friend class TVYRBindingDiagramObject;
  friend class TVYRBindingDiagramLink;
public:
  explicit TVYRBindingDiagramData(const TVYRPersistentChangeEvent& AOnChanged = nullptr) : FOnChanged(AOnChanged) {}
  // Forgets the handler, then frees the objects (and with them their links) and what is left.
  void BeforeDestruction() override;

  int32_t ObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
  TVYRBindingDiagramObject* Objects(int32_t AIndex) const { return FObjects.at(AIndex); }
  int32_t LinkCount() const { return static_cast<int32_t>(FLinks.size()); }
  TVYRBindingDiagramLink* Links(int32_t AIndex) const { return FLinks.at(AIndex); }
  const TVYRPersistentChangeEvent& OnChanged() const { return FOnChanged; }
  void SetOnChanged(const TVYRPersistentChangeEvent& AValue) { FOnChanged = AValue; }

  TVYRBindingDiagramObject* AddObject(const String& ACaption);
  // EInvalidInsert when the source cannot output, the target cannot input, or the same link
  // exists; the data is unchanged then.
  TVYRBindingDiagramLink* AddLink(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget,
      TVYRBindingDiagramLinkArrows AArrows = TVYRBindingDiagramLinkArrows());
  // Direction matters.
  bool ContainsLink(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget) const;
  void Clear();
  void ClearLinks();
  void ChangeScale(int32_t M, int32_t D);

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  // The removal hooks, called by the items; items not in the lists are tolerated.
  void DoLinkRemoving(TVYRBindingDiagramLink* ALink);
  void DoObjectRemoving(TVYRBindingDiagramObject* AObject);
  void DoPinRemoving(TVYRBindingDiagramObjectPin* APin);
  // Frees every link that uses the item, the last first.
  void DoLinksValidate(TObject* AItem);

private:
  void ObjectCreated(TVYRBindingDiagramObject* AObject);

  TVYRPersistentChangeEvent FOnChanged;
  std::vector<TVYRBindingDiagramObject*> FObjects;
  std::vector<TVYRBindingDiagramLink*> FLinks;
};

class VYR_API TVYRBindingDiagramObject : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRBindingDiagramObject, TVYRLockablePersistent)
  friend class TVYRBindingDiagramObjectPin;
  friend class TVYRBindingDiagramData;
public:
  // Joins the data's objects once made.
  explicit TVYRBindingDiagramObject(TVYRBindingDiagramData* AData) : FData(AData) {}
  void AfterConstruction() override;
  // Leaves the data (which frees the object's links first), then frees the pins.
  void BeforeDestruction() override;

  TVYRBindingDiagramData* Data() const { return FData; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  bool CanRemove() const { return FCanRemove; }
  void SetCanRemove(bool AValue);
  // The card's top-left corner at the control's current DPI.
  const TPoint& Position() const { return FPosition; }
  void SetPosition(const TPoint& AValue);
  int32_t PinCount() const { return static_cast<int32_t>(FPins.size()); }
  TVYRBindingDiagramObjectPin* Pins(int32_t AIndex) const { return FPins.at(AIndex); }
  int32_t IndexOfPin(const TVYRBindingDiagramObjectPin* APin) const;

  TVYRBindingDiagramObjectPin* Add(const String& ACaption, TVYRBindingDiagramObjectPinModes AModes, intptr_t ATag = 0);
  void Clear();
  void Delete(int32_t AIndex);
  // Ignoring case; nil when none.
  TVYRBindingDiagramObjectPin* Find(const String& ACaption) const;
  void ChangeScale(int32_t M, int32_t D);

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  void DoPinRemoving(TVYRBindingDiagramObjectPin* APin);

private:
  TVYRBindingDiagramData* FData;
  String FCaption;
  String FHint;
  bool FCanRemove = false;
  TPoint FPosition{-1, -1};
  std::vector<TVYRBindingDiagramObjectPin*> FPins;
};

class VYR_API TVYRBindingDiagramObjectPin : public TObject
{
  VYR_CLASS(TVYRBindingDiagramObjectPin, TObject)
public:
  explicit TVYRBindingDiagramObjectPin(TVYRBindingDiagramObject* AOwner) : FOwner(AOwner) {}
  // Leaves the owner, which frees the pin's links first.
  void BeforeDestruction() override;

  TVYRBindingDiagramObject* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  TVYRBindingDiagramObjectPinModes Mode() const { return FMode; }
  void SetMode(TVYRBindingDiagramObjectPinModes AValue);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t AValue) { FTag = AValue; }
  int32_t Index() const { return FOwner ? FOwner->IndexOfPin(this) : -1; }

protected:
  void Changed();

private:
  friend class TVYRBindingDiagramObject;
  TVYRBindingDiagramObject* FOwner;
  String FCaption;
  TVYRBindingDiagramObjectPinModes FMode;
  intptr_t FTag = 0;
};

class VYR_API TVYRBindingDiagramLink : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRBindingDiagramLink, TVYRLockablePersistent)
  friend class TVYRBindingDiagramData;
public:
  explicit TVYRBindingDiagramLink(TVYRBindingDiagramData* AData) : FData(AData) {}
  // Leaves the data's links.
  void BeforeDestruction() override;

  TVYRBindingDiagramData* Data() const { return FData; }
  TVYRBindingDiagramObjectPin* Source() const { return FSource; }
  void SetSource(TVYRBindingDiagramObjectPin* AValue);
  TVYRBindingDiagramObjectPin* Target() const { return FTarget; }
  void SetTarget(TVYRBindingDiagramObjectPin* AValue);
  TVYRBindingDiagramLinkArrows Arrows() const { return FArrows; }
  void SetArrows(TVYRBindingDiagramLinkArrows AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }

  // The item is either pin or the object of either pin.
  bool IsUsed(TObject* AItem) const;

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  TVYRBindingDiagramData* FData;
  TVYRBindingDiagramObjectPin* FSource = nullptr;
  TVYRBindingDiagramObjectPin* FTarget = nullptr;
  TVYRBindingDiagramLinkArrows FArrows;
  String FHint;
};
