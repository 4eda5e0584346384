// The tree list's option groups: behaviour, customizing, selection and view (with its column-bar
// and node groups). A setting is a plain field; a setter that matters to the engine tells it
// through IVYRTreeListOptionsListener, either as change bits or as one of its operations.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Classes.h"
#include "Vcl.ImgList.h"
#include "VYR.ObjectLinks.h"
#include "VYR.Geometry.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.TreeList.Types.h"

// How the option groups reach their engine.
struct IVYRTreeListOptionsListener : IUnknown
{
  virtual void STDMETHODCALLTYPE BeginUpdate() = 0;
  virtual void STDMETHODCALLTYPE EndUpdate() = 0;
  // AChanges is a set, so one call can carry several changes. The groups reach it by two routes:
  // DoChanged for their apc changes, and NotifyBits or SetBooleanBits for bits named by the setter
  // itself.
  virtual void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges& AChanges) = 0;
  virtual void STDMETHODCALLTYPE FullRefresh() = 0;
  virtual void STDMETHODCALLTYPE ReloadData() = 0;
  virtual void STDMETHODCALLTYPE SelectNone() = 0;
};
VYR_DECLARE_IID(IVYRTreeListOptionsListener, 0x8C2E4F17, 0x5B90, 0x4A63, 0xA1, 0xD4, 0x3E, 0x77, 0x0B, 0x92, 0x6C, 0x20)

// The engine's change bits the option setters send (the engine gives them their meaning).
constexpr int32_t tlChangeDropOptions = 15;
// These numbers are elements put into a TVYRTreeListChanges set, not masks: {tlChangeFocusOptions}
// sends element 16. A new constant needs a number that no other change uses, or the listener
// cannot tell the two apart.
constexpr int32_t tlChangeFocusOptions = 16;
constexpr int32_t tlChangeSearchOptions = 14;
constexpr int32_t tlChangeSortOptions = 17;

enum TVYRTreeListSortingMode : uint8_t { tlsmDisabled, tlsmSingle, tlsmMulti };
VYR_ENUM_TYPEINFO(TVYRTreeListSortingMode, tlsmDisabled, tlsmSingle, tlsmMulti)
enum TVYRTreeListEditingStartingMode : uint8_t { esmOnDoubleClick, esmOnSingleClick };
VYR_ENUM_TYPEINFO(TVYRTreeListEditingStartingMode, esmOnDoubleClick, esmOnSingleClick)
// The spelling of tlglHorzontal is the published one: stored layouts name it so.
enum TVYRTreeListGridLine : uint8_t { tlglVertical, tlglHorzontal };
VYR_ENUM_TYPEINFO(TVYRTreeListGridLine, tlglVertical, tlglHorzontal)
using TVYRTreeListGridLines = TSet<TVYRTreeListGridLine, 2>;

// An option group: its own apc changes, collected while its update is open, go to the listener
// as the engine's structure, layout and content bits.
class VYR_API TVYRTreeListCustomOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRTreeListCustomOptions, TVYRCustomOptionsPersistent)
public:
  // The listener is fixed here for the life of the group, as there is no setter for it. The
  // pointer is held without a reference, so the group must not be used once its engine is gone.
  explicit TVYRTreeListCustomOptions(IVYRTreeListOptionsListener* AListener) : FListener(AListener) {}
  IVYRTreeListOptionsListener* Listener() const { return FListener; }

protected:
  // Serves the setters that go through SetBooleanFieldValue with apcStruct or apcLayout. Those
  // speak the general vocabulary of persistent options, and this override is where it turns into
  // tree list changes.
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  // Tells the listener these bits at once.
  void NotifyBits(const TVYRTreeListChanges& AChanges);
  // For flags whose change has a meaning only the engine knows, such as regrouping. AField is
  // taken by reference, so the setter hands over the field itself together with the bits that
  // belong to it.
  void SetBooleanBits(bool& AField, bool AValue, const TVYRTreeListChanges& AChanges);

private:
  // Not counted: the listener owns the options.
  IVYRTreeListOptionsListener* FListener;
};

// An option group with an image list, which it lets go of when the list is destroyed.
class VYR_API TVYRTreeListCustomOptionsImage : public TVYRTreeListCustomOptions, public IVYRObjectRemoveNotify
{
  VYR_CLASS(TVYRTreeListCustomOptionsImage, TVYRTreeListCustomOptions)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRObjectRemoveNotify)
  VYR_INTERFACES_END
public:
  // Written out rather than inherited, because this level has more to set up than the listener.
  // The column and node groups below inherit this constructor in turn.
  explicit TVYRTreeListCustomOptionsImage(IVYRTreeListOptionsListener* AListener);
  ~TVYRTreeListCustomOptionsImage() override;
  // In the VCL order this runs before the destructor, while the object is still whole. Virtual
  // calls made from the destructor itself would no longer reach a derived group.
  void BeforeDestruction() override;

  TCustomImageList* Images() const { return FImages; }
  // A group can be tied to its list in two ways: FImagesLink for changes inside the list, and
  // Removing for its destruction. Both concern the current list, so neither may be left on the old
  // one when the list is replaced.
  void SetImages(TCustomImageList* AValue);

  // -- IVYRObjectRemoveNotify
  void STDMETHODCALLTYPE Removing(TObject* AObject) override;

private:
  // Borrowed, and null while no list is set. The list can die before the group does, which is why
  // the group implements IVYRObjectRemoveNotify.
  TCustomImageList* FImages = nullptr;
  // A TChangeLink is how a VCL image list reports that its images have changed. Such a change does
  // not pass through SetImages, so the group would not hear of it otherwise.
  TChangeLink* FImagesLink = nullptr;
};

// The inline setters here are of two kinds. One that only assigns its field tells the listener
// nothing, so the new value counts from the next time the field is read. One that calls
// SetBooleanBits names the engine bits its change needs, so choosing between the two decides
// whether the list reacts by itself.
class VYR_API TVYRTreeListOptionsBehavior : public TVYRTreeListCustomOptions
{
  VYR_CLASS(TVYRTreeListOptionsBehavior, TVYRTreeListCustomOptions)
public:
  using TVYRTreeListCustomOptions::TVYRTreeListCustomOptions;

  bool AllowDefocus() const { return FAllowDefocus; }
  void SetAllowDefocus(bool AValue) { FAllowDefocus = AValue; }
  bool AutoBestFit() const { return FAutoBestFit; }
  // Asks for a layout, where the two check options below ask for content only.
  void SetAutoBestFit(bool AValue) { SetBooleanBits(FAutoBestFit, AValue, {tlChangeLayout}); }
  bool AutoCheckChildren() const { return FAutoCheckChildren; }
  void SetAutoCheckChildren(bool AValue) { SetBooleanBits(FAutoCheckChildren, AValue, {tlChangeContent}); }
  bool AutoCheckParents() const { return FAutoCheckParents; }
  void SetAutoCheckParents(bool AValue) { SetBooleanBits(FAutoCheckParents, AValue, {tlChangeContent}); }
  bool CellHints() const { return FCellHints; }
  void SetCellHints(bool AValue) { FCellHints = AValue; }
  bool Deleting() const { return FDeleting; }
  void SetDeleting(bool AValue) { FDeleting = AValue; }
  bool DragSorting() const { return FDragSorting; }
  void SetDragSorting(bool AValue) { FDragSorting = AValue; }
  bool DragSortingAllowChangeLevel() const { return FDragSortingAllowChangeLevel; }
  void SetDragSortingAllowChangeLevel(bool AValue) { FDragSortingAllowChangeLevel = AValue; }
  bool DropSource() const { return FDropSource; }
  void SetDropSource(bool AValue) { FDropSource = AValue; }
  bool DropTarget() const { return FDropTarget; }
  // The engine has to hear of this one, while DropSource above is merely stored.
  void SetDropTarget(bool AValue) { SetBooleanBits(FDropTarget, AValue, {tlChangeDropOptions}); }
  bool DropTargetAllowCreateLevel() const { return FDropTargetAllowCreateLevel; }
  void SetDropTargetAllowCreateLevel(bool AValue) { FDropTargetAllowCreateLevel = AValue; }
  bool Editing() const { return FEditing; }
  void SetEditing(bool AValue) { FEditing = AValue; }
  TVYRTreeListEditingStartingMode EditingStartingMode() const { return FEditingStartingMode; }
  void SetEditingStartingMode(TVYRTreeListEditingStartingMode AValue) { FEditingStartingMode = AValue; }
  bool Groups() const { return FGroups; }
  // Uses a bit of its own, since turning groups on or off changes how the nodes are arranged and
  // not just how they look.
  void SetGroups(bool AValue) { SetBooleanBits(FGroups, AValue, {tlChangeRegroup}); }
  bool GroupsAllowCollapse() const { return FGroupsAllowCollapse; }
  void SetGroupsAllowCollapse(bool AValue);
  bool GroupsFocus() const { return FGroupsFocus; }
  // Shares its bit with GroupsFocusOnClick, so the listener cannot tell from the bit which of the
  // two has changed and has to read both.
  void SetGroupsFocus(bool AValue) { SetBooleanBits(FGroupsFocus, AValue, {tlChangeFocusOptions}); }
  bool GroupsFocusOnClick() const { return FGroupsFocusOnClick; }
  void SetGroupsFocusOnClick(bool AValue) { SetBooleanBits(FGroupsFocusOnClick, AValue, {tlChangeFocusOptions}); }
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool AValue) { SetBooleanBits(FHotTrack, AValue, {tlChangeContent}); }
  // -1: typing does not search.
  int32_t IncSearchColumnIndex() const { return FIncSearchColumnIndex; }
  void SetIncSearchColumnIndex(int32_t AValue);
  TVYRIncrementalSearchMode IncSearchMode() const { return FIncSearchMode; }
  void SetIncSearchMode(TVYRIncrementalSearchMode AValue);
  // Rows per wheel notch; 0 or less takes the wheel's own setting.
  int32_t MouseWheelScrollLines() const { return FMouseWheelScrollLines; }
  // Stored without clamping: -3 stays -3 when read back, and counts the same as 0.
  void SetMouseWheelScrollLines(int32_t AValue) { FMouseWheelScrollLines = AValue; }
  TVYRTreeListSortingMode SortingMode() const { return FSortingMode; }
  void SetSortingMode(TVYRTreeListSortingMode AValue);
  bool SortingUseMultithreading() const { return FSortingUseMultithreading; }
  // Only stored, so switching it does not start a sort.
  void SetSortingUseMultithreading(bool AValue) { FSortingUseMultithreading = AValue; }

  VYR_PUBLISHED(TVYRTreeListOptionsBehavior)

protected:
  // ASource is declared as plain TPersistent, so its class has to be known before any option can
  // be read from it. An option added to this class has to be considered here too.
  void DoAssign(TPersistent* ASource) override;

private:
  // The initialisers set the defaults without passing through the setters, so creating a group
  // sends the listener no changes.
  bool FAllowDefocus = true;
  bool FAutoBestFit = false;
  bool FAutoCheckChildren = false;
  bool FAutoCheckParents = false;
  bool FCellHints = true;
  bool FDeleting = false;
  bool FDragSorting = false;
  bool FDragSortingAllowChangeLevel = false;
  bool FDropSource = false;
  bool FDropTarget = false;
  // The setters do not tie a detail option to its main one: this can be true while FDropTarget is
  // false, and it keeps its value when FDropTarget is switched.
  bool FDropTargetAllowCreateLevel = false;
  bool FEditing = false;
  TVYRTreeListEditingStartingMode FEditingStartingMode = esmOnDoubleClick;
  bool FGroups = false;
  bool FGroupsAllowCollapse = false;
  // True although FGroups starts out false, so a list that turns groups on and sets nothing else
  // has focusable groups.
  bool FGroupsFocus = true;
  bool FGroupsFocusOnClick = false;
  bool FHotTrack = false;
  // 0 is a possible column index, so "no column" needs a negative value.
  int32_t FIncSearchColumnIndex = -1;
  TVYRIncrementalSearchMode FIncSearchMode = ismSearch;
  int32_t FMouseWheelScrollLines = 0;
  // The default is the last value of the enum, not the first: a zeroed field would read as
  // tlsmDisabled.
  TVYRTreeListSortingMode FSortingMode = tlsmMulti;
  bool FSortingUseMultithreading = true;
};

// Permissions only: the three setters store their flag and send nothing, so changing one neither
// moves nor resizes a column. By default only the width may be changed.
class VYR_API TVYRTreeListOptionsCustomizing : public TVYRTreeListCustomOptions
{
  VYR_CLASS(TVYRTreeListOptionsCustomizing, TVYRTreeListCustomOptions)
public:
  using TVYRTreeListCustomOptions::TVYRTreeListCustomOptions;

  bool ColumnOrder() const { return FColumnOrder; }
  void SetColumnOrder(bool AValue) { FColumnOrder = AValue; }
  bool ColumnVisibility() const { return FColumnVisibility; }
  void SetColumnVisibility(bool AValue) { FColumnVisibility = AValue; }
  bool ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(bool AValue) { FColumnWidth = AValue; }

  VYR_PUBLISHED(TVYRTreeListOptionsCustomizing)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FColumnOrder = false;
  bool FColumnVisibility = false;
  bool FColumnWidth = true;
};

class VYR_API TVYRTreeListOptionsSelection : public TVYRTreeListCustomOptions
{
  VYR_CLASS(TVYRTreeListOptionsSelection, TVYRTreeListCustomOptions)
public:
  using TVYRTreeListCustomOptions::TVYRTreeListCustomOptions;

  bool FocusCell() const { return FFocusCell; }
  // Goes out as an apc change, so while an update is open it is collected with the group's other
  // changes. The flags set through SetBooleanBits take the other route, with bits of the engine's
  // own.
  void SetFocusCell(bool AValue) { SetBooleanFieldValue(FFocusCell, AValue, TVYRPersistentChanges{apcStruct}); }
  // Switching either way drops the selection and the focus.
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool AValue);

  VYR_PUBLISHED(TVYRTreeListOptionsSelection)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FFocusCell = false;
  bool FMultiSelect = false;
};

class VYR_API TVYRTreeListOptionsViewColumns : public TVYRTreeListCustomOptionsImage
{
  VYR_CLASS(TVYRTreeListOptionsViewColumns, TVYRTreeListCustomOptionsImage)
public:
  using TVYRTreeListCustomOptionsImage::TVYRTreeListCustomOptionsImage;

  bool AutoWidth() const { return FAutoWidth; }
  // A layout change is enough here, because the same parts stay and only their sizes differ.
  // Visible below sends apcStruct instead, since the bar itself comes or goes.
  void SetAutoWidth(bool AValue) { SetBooleanFieldValue(FAutoWidth, AValue, TVYRPersistentChanges{apcLayout}); }
  // 0 lets the bar measure itself; anything of 5 or less is stored as 5.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue) { SetBooleanFieldValue(FVisible, AValue, TVYRPersistentChanges{apcStruct}); }

  VYR_PUBLISHED(TVYRTreeListOptionsViewColumns)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FAutoWidth = false;
  int32_t FHeight = 0;
  bool FVisible = true;
};

class VYR_API TVYRTreeListOptionsViewNodes : public TVYRTreeListCustomOptionsImage
{
  VYR_CLASS(TVYRTreeListOptionsViewNodes, TVYRTreeListCustomOptionsImage)
public:
  using TVYRTreeListCustomOptionsImage::TVYRTreeListCustomOptionsImage;

  TVYRTreeListGridLines GridLines() const { return FGridLines; }
  void SetGridLines(TVYRTreeListGridLines AValue);
  // 0 lets the rows measure themselves; negative values are stored as 0.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue);
  TAlignment ImageAlignment() const { return FImageAlignment; }
  void SetImageAlignment(TAlignment AValue);

  VYR_PUBLISHED(TVYRTreeListOptionsViewNodes)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  // Both lines are on by default. The set can also be empty, which asks for neither.
  TVYRTreeListGridLines FGridLines{tlglVertical, tlglHorzontal};
  int32_t FHeight = 0;
  TAlignment FImageAlignment = taLeftJustify;
};

// Holds the column and node groups as objects of its own, and each of them has the listener to
// report to. Callers change them through Columns and Nodes or copy whole groups in, but they never
// replace the objects.
class VYR_API TVYRTreeListOptionsView : public TVYRTreeListCustomOptions
{
  VYR_CLASS(TVYRTreeListOptionsView, TVYRTreeListCustomOptions)
public:
  explicit TVYRTreeListOptionsView(IVYRTreeListOptionsListener* AListener);
  ~TVYRTreeListOptionsView() override;
  // Runs once the constructors are done, when virtual calls reach the final class. Only from then
  // on can an override of CreateColumns or CreateNodes take part.
  void AfterConstruction() override;

  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  bool CheckBoxes() const { return FCheckBoxes; }
  // A layout change rather than a repaint: a check box has a rectangle of its own in the row,
  // which is empty while the boxes are off.
  void SetCheckBoxes(bool AValue) { SetBooleanFieldValue(FCheckBoxes, AValue, TVYRPersistentChanges{apcLayout}); }
  TVYRTreeListOptionsViewColumns* Columns() const { return FColumns; }
  // Copies the settings into the existing group instead of taking the pointer. AValue stays the
  // caller's, and a pointer got earlier from Columns remains valid. FColumns is not tested, so the
  // group must already exist.
  void SetColumns(TVYRTreeListOptionsViewColumns* AValue) { FColumns->Assign(AValue); }
  // Only stored: the next layout takes it.
  int32_t GroupHeight() const { return FGroupHeight; }
  void SetGroupHeight(int32_t AValue) { FGroupHeight = AValue; }
  TVYRTreeListOptionsViewNodes* Nodes() const { return FNodes; }
  // Copies in the same way as SetColumns, and needs FNodes to exist.
  void SetNodes(TVYRTreeListOptionsViewNodes* AValue) { FNodes->Assign(AValue); }

  VYR_PUBLISHED(TVYRTreeListOptionsView)

protected:
  // A derived view can return its own group type here. C++ does not call such an override from a
  // base class constructor, so the call belongs after construction.
  virtual TVYRTreeListOptionsViewColumns* CreateColumns();
  virtual TVYRTreeListOptionsViewNodes* CreateNodes();
  void DoAssign(TPersistent* ASource) override;

private:
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
  bool FCheckBoxes = false;
  // Null until the group is created, which is later than the field initialisers run. The same
  // holds for FNodes.
  TVYRTreeListOptionsViewColumns* FColumns = nullptr;
  int32_t FGroupHeight = 0;
  TVYRTreeListOptionsViewNodes* FNodes = nullptr;
};
