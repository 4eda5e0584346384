// The binding diagram control: a compound control around the diagram's engine. The host fills
// Data; the options, the style and the events are the engine's (the engine is their Sender).
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.BindingDiagram.SubClass.h"
#include "VYR.UI.Controls.BindingDiagram.Types.h"
#include "VYR.UI.Controls.CompoundControl.h"

// Apart from the borders, the members here hold no state of their own: they read and write through
// Engine(). They therefore need the sub-class to exist, and none of them tests for null.
class VYR_API TVYRBindingDiagram : public TVYRCompoundControl
{
  VYR_CLASS(TVYRBindingDiagram, TVYRCompoundControl)
public:
  explicit TVYRBindingDiagram(TComponent* AOwner);

  // The unchecked cast holds because CreateSubClass makes a TVYRBindingDiagramSubClass. A
  // descendant that overrides CreateSubClass must return that class or one derived from it, or the
  // forwarding accessors below break.
  TVYRBindingDiagramSubClass* Engine() const { return static_cast<TVYRBindingDiagramSubClass*>(SubClass()); }
  TVYRBindingDiagramData* Data() const { return Engine()->Data(); }
  TVYRBindingDiagramSubClassViewInfo* ViewInfo() const { return Engine()->RootViewInfo(); }
  TPersistent* SelectedObject() const { return Engine()->SelectedObject(); }
  void SetSelectedObject(TPersistent* AValue) { Engine()->SetSelectedObject(AValue); }
  // Gives null both when nothing is selected and when the selection is not a link, so callers have
  // to test the result. SelectedObjectAsObject follows the same rule for objects.
  TVYRBindingDiagramLink* SelectedObjectAsLink() const { return dynamic_cast<TVYRBindingDiagramLink*>(SelectedObject()); }
  TVYRBindingDiagramObject* SelectedObjectAsObject() const
  {
    return dynamic_cast<TVYRBindingDiagramObject*>(SelectedObject());
  }
  void DeleteSelectedObject() { Engine()->RemoveSelected(); }

  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  TVYRBindingDiagramOptionsBehavior* OptionsBehavior() const { return Engine()->OptionsBehavior(); }
  void SetOptionsBehavior(TVYRBindingDiagramOptionsBehavior* AValue) { Engine()->SetOptionsBehavior(AValue); }
  TVYRBindingDiagramOptionsView* OptionsView() const { return Engine()->OptionsView(); }
  void SetOptionsView(TVYRBindingDiagramOptionsView* AValue) { Engine()->SetOptionsView(AValue); }
  TVYRStyleBindingDiagram* Style() const { return Engine()->Style(); }
  void SetStyle(TVYRStyleBindingDiagram* AValue) { Engine()->SetStyle(AValue); }
  using TVYRCompoundControl::ResourceCollection;
  using TVYRCompoundControl::SetResourceCollection;
  using TVYRCompoundControl::SetTransparent;
  using TVYRCompoundControl::Transparent;

  // The engine's events.
  const TVYRBindingDiagramLinkNotifyEvent& OnLinkChanged() const { return Engine()->OnLinkChanged; }
  // Assigning replaces the handler already there; there is one handler for each event, not a list.
  void SetOnLinkChanged(const TVYRBindingDiagramLinkNotifyEvent& AValue) { Engine()->OnLinkChanged = AValue; }
  const TVYRBindingDiagramLinkChangingEvent& OnLinkChanging() const { return Engine()->OnLinkChanging; }
  void SetOnLinkChanging(const TVYRBindingDiagramLinkChangingEvent& AValue) { Engine()->OnLinkChanging = AValue; }
  const TVYRBindingDiagramLinkNotifyEvent& OnLinkCreated() const { return Engine()->OnLinkCreated; }
  void SetOnLinkCreated(const TVYRBindingDiagramLinkNotifyEvent& AValue) { Engine()->OnLinkCreated = AValue; }
  const TVYRBindingDiagramLinkCreatingEvent& OnLinkCreating() const { return Engine()->OnLinkCreating; }
  void SetOnLinkCreating(const TVYRBindingDiagramLinkCreatingEvent& AValue) { Engine()->OnLinkCreating = AValue; }
  const TVYRBindingDiagramLinkAcceptEvent& OnLinkRemoving() const { return Engine()->OnLinkRemoving; }
  void SetOnLinkRemoving(const TVYRBindingDiagramLinkAcceptEvent& AValue) { Engine()->OnLinkRemoving = AValue; }
  const TVYRBindingDiagramObjectAcceptEvent& OnObjectRemoving() const { return Engine()->OnObjectRemoving; }
  void SetOnObjectRemoving(const TVYRBindingDiagramObjectAcceptEvent& AValue) { Engine()->OnObjectRemoving = AValue; }
  const TNotifyEvent& OnSelectionChanged() const { return Engine()->OnSelectionChanged; }
  void SetOnSelectionChanged(const TNotifyEvent& AValue) { Engine()->OnSelectionChanged = AValue; }

  VYR_PUBLISHED(TVYRBindingDiagram)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  // Must agree with the borders that Paint draws: the offset keeps the engine's area off the
  // pixels the frame occupies.
  TRect GetContentOffset() override;
  void Paint() override;

private:
  // Change it through SetBorders, which recomputes the bounds and repaints; a direct write would
  // leave the engine's area laid out for the old borders.
  TVYRBorders FBorders;
};
