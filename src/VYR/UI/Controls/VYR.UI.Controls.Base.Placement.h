// Placement services of the control bases: the sub-control a label or a check box carries beside
// itself, and a batch of new bounds applied in one step.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Geometry.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Controls.h"

#include <unordered_map>
#include <utility>
#include <vector>

// A sibling control (an edit, a combo box...) that an owner places on a side of its content,
// keeps visible with itself and counts in its auto size. The owner publishes it as "SubControl",
// forwards its free notifications to Notification and brackets its own measuring with
// BeforeAutoSize and AfterAutoSize.
class VYR_API TVYRSubControlOptions : public TPersistent
{
  VYR_CLASS(TVYRSubControlOptions, TPersistent)
public:
  explicit TVYRSubControlOptions(TControl* AOwner);
  void BeforeDestruction() override;
  void Assign(TPersistent* ASource) override;

  TControl* Owner() const { return FOwner; }
  TControl* Control() const { return FControl; }
  // Raises EInvalidArgument "The control cannot be set as sub-control" for the owner, one of
  // its parents, or a control that cannot share the owner's parent.
  void SetControl(TControl* AValue);
  TVYRBorder Position() const { return FPosition; }
  void SetPosition(TVYRBorder AValue);
  // Left and right: True stretches over the content height, else centred at the own height.
  // Top and bottom: False keeps the own width, else stretched over the content width.
  TVYRBoolean Align() const { return FAlign; }
  void SetAlign(TVYRBoolean AValue);

  // Detaches a control that moved to another parent; forces alNone without margins on an
  // attached one. True while a control is attached.
  bool Validate();
  virtual void UpdateVisibility();
  // The attached control going away detaches it.
  void Notification(TComponent* AComponent);
  // The options an object publishes as "SubControl", else nil.
  static TVYRSubControlOptions* TryGet(TControl* AControl);
  // Focuses a windowed control that can take the focus.
  bool TrySetFocus();
  // The gap between the owner's content and the control at the owner's DPI.
  int32_t ActualIndentBetweenElements();

  // Takes the control's room off the proposed size before the owner measures itself...
  void BeforeAutoSize(int32_t& AWidth, int32_t& AHeight);
  // ...and adds it back afterwards.
  void AfterAutoSize(int32_t& AWidth, int32_t& AHeight);
  // Places the control beside the owner's content rectangle R (owner coordinates) and takes its
  // room off R. False when no control is attached.
  virtual bool AlignControl(TRect& R);

  VYR_PUBLISHED(TVYRSubControlOptions)

protected:
  TPersistent* GetOwner() override { return FOwner; }
  // The owner measures, lays out and paints itself again (not while it is destroyed).
  virtual void Changed();
  // Installed as the attached control's window procedure: a move or resize not made by the
  // owner re-lays out the owner later.
  virtual void WindowProc(TMessage& AMessage);

private:
  void PostChanged();

  TControl* FOwner;
  TControl* FControl = nullptr;
  TVYRBorder FPosition = mRight;
  TVYRBoolean FAlign = TVYRBoolean::Default;
  TWndMethod FSavedWindowProc;
  TSize FLastAutoSize;
  bool FAligning = false;
};

// New bounds for several controls, applied at once: windowed controls with a window move in one
// deferred window-position pass, the others through their bounds. Caller-owned.
class VYR_API TVYRDeferPlacementUpdate : public TObject
{
  VYR_CLASS(TVYRDeferPlacementUpdate, TObject)
public:
  // Records R for the control (replacing an earlier record).
  void Add(TControl* AControl, const TRect& R);
  void Add(TControl* AControl, int32_t X, int32_t Y, int32_t W, int32_t H) { Add(AControl, TRect(X, Y, X + W, Y + H)); }
  // The recorded rectangle (empty when there is none).
  TRect GetBounds(TControl* AControl) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Moves every control whose bounds differ from its record; the others are not touched.
  void Apply();

private:
  std::vector<std::pair<TControl*, TRect>> FItems;
  std::unordered_map<TControl*, size_t> FIndex;
};
