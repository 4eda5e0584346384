/*
 * Holds the option groups of a tree list and tells a listener when an option changes. A typical
 * setter compares, stores and then reports, so the listener finds the new value in place. Reports
 * take the form of general persistent changes, which DoChanged translates into tree list bits, of
 * bits sent straight through NotifyBits, or of a direct call on the listener. The view group owns
 * separate groups for columns and nodes, which get the same listener. Assigning from a group of
 * the same class copies option by option; other sources go to the base class.
 */
#include "VYR.UI.Controls.TreeList.Options.h"

#include <algorithm>

// The published lists in this unit name a default for each property except Images, Columns and
// Nodes, which refer to objects. When a default changes, the initial value of the field behind it
// has to be kept in step.
VYR_IMPLEMENT_CLASS(TVYRTreeListCustomOptions, TVYRCustomOptionsPersistent)
VYR_IMPLEMENT_CLASS(TVYRTreeListCustomOptionsImage, TVYRTreeListCustomOptions)
VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsBehavior, TVYRTreeListCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsBehavior)
  VYR_PROPERTY(AllowDefocus).Default(true),
  VYR_PROPERTY(AutoBestFit).Default(false),
  VYR_PROPERTY(AutoCheckChildren).Default(false),
  VYR_PROPERTY(AutoCheckParents).Default(false),
  VYR_PROPERTY(CellHints).Default(true),
  VYR_PROPERTY(Deleting).Default(false),
  VYR_PROPERTY(DragSorting).Default(false),
  VYR_PROPERTY(DragSortingAllowChangeLevel).Default(false),
  VYR_PROPERTY(DropSource).Default(false),
  VYR_PROPERTY(DropTarget).Default(false),
  VYR_PROPERTY(DropTargetAllowCreateLevel).Default(false),
  VYR_PROPERTY(Editing).Default(false),
  VYR_PROPERTY(EditingStartingMode).Default(esmOnDoubleClick),
  VYR_PROPERTY(Groups).Default(false),
  VYR_PROPERTY(GroupsAllowCollapse).Default(false),
  VYR_PROPERTY(GroupsFocus).Default(true),
  VYR_PROPERTY(GroupsFocusOnClick).Default(false),
  VYR_PROPERTY(HotTrack).Default(false),
  VYR_PROPERTY(IncSearchColumnIndex).Default(-1),
  VYR_PROPERTY(IncSearchMode).Default(ismSearch),
  VYR_PROPERTY(MouseWheelScrollLines).Default(0),
  VYR_PROPERTY(SortingMode).Default(tlsmMulti),
  VYR_PROPERTY(SortingUseMultithreading).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsCustomizing, TVYRTreeListCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsCustomizing)
  VYR_PROPERTY(ColumnOrder).Default(false),
  VYR_PROPERTY(ColumnVisibility).Default(false),
  VYR_PROPERTY(ColumnWidth).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsSelection, TVYRTreeListCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsSelection)
  VYR_PROPERTY(FocusCell).Default(false),
  VYR_PROPERTY(MultiSelect).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsViewColumns, TVYRTreeListCustomOptionsImage)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsViewColumns)
  VYR_PROPERTY(AutoWidth).Default(false),
  VYR_PROPERTY(Height).Default(0),
  VYR_PROPERTY(Images),
  VYR_PROPERTY(Visible).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsViewNodes, TVYRTreeListCustomOptionsImage)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsViewNodes)
  VYR_PROPERTY(GridLines).Default(TVYRTreeListGridLines{tlglVertical, tlglHorzontal}),
  VYR_PROPERTY(Height).Default(0),
  VYR_PROPERTY(ImageAlignment).Default(taLeftJustify),
  VYR_PROPERTY(Images),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTreeListOptionsView, TVYRTreeListCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRTreeListOptionsView)
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(CheckBoxes).Default(false),
  VYR_PROPERTY(Columns),
  VYR_PROPERTY(GroupHeight).Default(0),
  VYR_PROPERTY(Nodes),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TVYRTreeListCustomOptions

void TVYRTreeListCustomOptions::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // The three kinds are tested independently and sent as one set: a change of {apcLayout,
  // apcContent} reaches the listener as a single call with {tlChangeLayout, tlChangeContent}. Any
  // other kind leaves the set empty, and NotifyBits then sends nothing.
  TVYRTreeListChanges bits;
  if (AChanges.Contains(apcStruct))
    bits.Include(tlChangeStruct);
  if (AChanges.Contains(apcLayout))
    bits.Include(tlChangeLayout);
  if (AChanges.Contains(apcContent))
    bits.Include(tlChangeContent);
  NotifyBits(bits);
}

void TVYRTreeListCustomOptions::NotifyBits(const TVYRTreeListChanges& AChanges)
{
  // A group may have no listener; it then just stores its values.
  if (FListener && !AChanges.IsEmpty())
    FListener->Changed(AChanges);
}

void TVYRTreeListCustomOptions::SetBooleanBits(bool& AField, bool AValue, const TVYRTreeListChanges& AChanges)
{
  // Setting the value already held ends here, which spares the listener a needless update.
  if (AField == AValue)
    return;
  AField = AValue;
  NotifyBits(AChanges);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListCustomOptionsImage

TVYRTreeListCustomOptionsImage::TVYRTreeListCustomOptionsImage(IVYRTreeListOptionsListener* AListener)
  : TVYRTreeListCustomOptions(AListener)
{
  // The link must exist before SetImages can register it with an image list. Its handler captures
  // this, so it must not be reachable from a list once the group is gone; BeforeDestruction sees
  // to that.
  FImagesLink = New<TChangeLink>();
  // An edit inside the image list is reported just like a change to another list, since both the
  // sizes and the pictures may differ.
  FImagesLink->OnChange = [this](TObject*) { Changed(TVYRPersistentChanges{apcLayout, apcContent}); };
}

TVYRTreeListCustomOptionsImage::~TVYRTreeListCustomOptionsImage()
{
  // BeforeDestruction has already taken the link out of the image list, so the list keeps no
  // pointer to it.
  FreeAndNil(FImagesLink);
}

void TVYRTreeListCustomOptionsImage::BeforeDestruction()
{
  // Done here rather than in the destructor, while the object is still whole and virtual calls
  // reach the derived class. Dropping a list can still report a change, so the listener has to be
  // alive at this point.
  SetImages(nullptr);
  TVYRTreeListCustomOptions::BeforeDestruction();
}

void TVYRTreeListCustomOptionsImage::SetImages(TCustomImageList* AValue)
{
  // Besides saving a report, this keeps the same list from being registered twice.
  if (FImages == AValue)
    return;
  if (FImages)
  {
    // Both ties to the old list are cut while FImages still points to it. The listener comes first
    // when unregistering, whereas registering takes the watched object first.
    FImages->UnRegisterChanges(FImagesLink);
    TVYRObjectLinks::UnregisterRemoveListener(this, FImages);
  }
  FImages = AValue;
  if (FImages)
  {
    FImages->RegisterChanges(FImagesLink);
    // The image list is not owned and may be freed before this group; this registration is what
    // brings the call to Removing, which clears the pointer.
    TVYRObjectLinks::RegisterRemoveListener(FImages, this);
  }
  Changed(TVYRPersistentChanges{apcLayout, apcContent});
}

void TVYRTreeListCustomOptionsImage::Removing(TObject* AObject)
{
  // Objects other than the current list are ignored. SetImages still calls UnRegisterChanges on
  // the list, so this notice has to arrive while the list can take calls.
  if (AObject == FImages)
    SetImages(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsBehavior

void TVYRTreeListOptionsBehavior::SetGroupsAllowCollapse(bool AValue)
{
  if (FGroupsAllowCollapse == AValue)
    return;
  FGroupsAllowCollapse = AValue;
  // Asks for a full refresh directly instead of sending change bits.
  if (Listener())
    Listener()->FullRefresh();
}

void TVYRTreeListOptionsBehavior::SetIncSearchColumnIndex(int32_t AValue)
{
  // Clamped before the comparison, so -5 counts as -1 and reports nothing when -1 is already set.
  AValue = std::max(AValue, -1);
  if (FIncSearchColumnIndex == AValue)
    return;
  FIncSearchColumnIndex = AValue;
  // Sent past DoChanged, which has no persistent change that maps to the search bit.
  NotifyBits({tlChangeSearchOptions});
}

void TVYRTreeListOptionsBehavior::SetIncSearchMode(TVYRIncrementalSearchMode AValue)
{
  if (FIncSearchMode == AValue)
    return;
  FIncSearchMode = AValue;
  NotifyBits({tlChangeSearchOptions});
}

void TVYRTreeListOptionsBehavior::SetSortingMode(TVYRTreeListSortingMode AValue)
{
  if (FSortingMode == AValue)
    return;
  FSortingMode = AValue;
  // Like the search options, sorting has a bit of its own, so the listener can tell it from a
  // layout or content change.
  NotifyBits({tlChangeSortOptions});
}

void TVYRTreeListOptionsBehavior::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsBehavior*>(ASource);
  // A null source or one of another class fails the cast and is left to the base class.
  if (!source)
  {
    TVYRTreeListCustomOptions::DoAssign(ASource);
    return;
  }
  // Options written straight to their fields are copied without a report from here; the others go
  // through their setters, which can notify the listener one at a time. The listener may therefore
  // be called while later options still hold their old values, for example by the FullRefresh in
  // SetGroupsAllowCollapse before the search and sorting options are copied.
  FAllowDefocus = source->FAllowDefocus;
  SetAutoBestFit(source->FAutoBestFit);
  SetAutoCheckChildren(source->FAutoCheckChildren);
  SetAutoCheckParents(source->FAutoCheckParents);
  FCellHints = source->FCellHints;
  FDeleting = source->FDeleting;
  FDragSorting = source->FDragSorting;
  FDragSortingAllowChangeLevel = source->FDragSortingAllowChangeLevel;
  FDropSource = source->FDropSource;
  SetDropTarget(source->FDropTarget);
  FDropTargetAllowCreateLevel = source->FDropTargetAllowCreateLevel;
  FEditing = source->FEditing;
  FEditingStartingMode = source->FEditingStartingMode;
  SetGroups(source->FGroups);
  SetGroupsAllowCollapse(source->FGroupsAllowCollapse);
  SetGroupsFocus(source->FGroupsFocus);
  SetGroupsFocusOnClick(source->FGroupsFocusOnClick);
  SetHotTrack(source->FHotTrack);
  SetIncSearchColumnIndex(source->FIncSearchColumnIndex);
  SetIncSearchMode(source->FIncSearchMode);
  FMouseWheelScrollLines = source->FMouseWheelScrollLines;
  SetSortingMode(source->FSortingMode);
  FSortingUseMultithreading = source->FSortingUseMultithreading;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsCustomizing

void TVYRTreeListOptionsCustomizing::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsCustomizing*>(ASource);
  if (!source)
  {
    TVYRTreeListCustomOptions::DoAssign(ASource);
    return;
  }
  // Plain copies: nothing in this method calls the listener.
  FColumnOrder = source->FColumnOrder;
  FColumnVisibility = source->FColumnVisibility;
  FColumnWidth = source->FColumnWidth;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsSelection

void TVYRTreeListOptionsSelection::SetMultiSelect(bool AValue)
{
  if (FMultiSelect == AValue)
    return;
  // Stored first, so the listener clears the selection with the new mode in force. This happens in
  // both directions, so no selection made in one mode carries over into the other.
  FMultiSelect = AValue;
  if (Listener())
    Listener()->SelectNone();
}

void TVYRTreeListOptionsSelection::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsSelection*>(ASource);
  if (!source)
  {
    TVYRTreeListCustomOptions::DoAssign(ASource);
    return;
  }
  // The setters keep the side effects of a change: copying a different MultiSelect clears the
  // selection, an equal one leaves it alone.
  SetFocusCell(source->FFocusCell);
  SetMultiSelect(source->FMultiSelect);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsViewColumns

void TVYRTreeListOptionsViewColumns::SetHeight(int32_t AValue)
{
  SetIntegerFieldValue(FHeight, std::max(AValue, 5), TVYRPersistentChanges{apcLayout});
}

void TVYRTreeListOptionsViewColumns::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsViewColumns*>(ASource);
  if (!source)
  {
    TVYRTreeListCustomOptionsImage::DoAssign(ASource);
    return;
  }
  // The image list itself is shared, not copied. This group registers its own link and removal
  // notice with it, so either group can drop the list without affecting the other.
  SetImages(source->Images());
  SetAutoWidth(source->FAutoWidth);
  SetHeight(source->FHeight);
  SetVisible(source->FVisible);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsViewNodes

void TVYRTreeListOptionsViewNodes::SetGridLines(TVYRTreeListGridLines AValue)
{
  if (FGridLines == AValue)
    return;
  FGridLines = AValue;
  // Reported as layout alone, without the content change that a new image list brings.
  Changed(TVYRPersistentChanges{apcLayout});
}

void TVYRTreeListOptionsViewNodes::SetHeight(int32_t AValue)
{
  // A negative height is raised to 0 before it is passed on, so -4 is treated as 0.
  SetIntegerFieldValue(FHeight, std::max(AValue, 0), TVYRPersistentChanges{apcLayout});
}

void TVYRTreeListOptionsViewNodes::SetImageAlignment(TAlignment AValue)
{
  if (FImageAlignment == AValue)
    return;
  FImageAlignment = AValue;
  Changed(TVYRPersistentChanges{apcLayout});
}

void TVYRTreeListOptionsViewNodes::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsViewNodes*>(ASource);
  if (!source)
  {
    TVYRTreeListCustomOptionsImage::DoAssign(ASource);
    return;
  }
  // Goes through SetImages rather than the field, as a bare pointer copy would leave this group
  // without change and removal notices from the list.
  SetImages(source->Images());
  SetGridLines(source->FGridLines);
  SetHeight(source->FHeight);
  SetImageAlignment(source->FImageAlignment);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListOptionsView

TVYRTreeListOptionsView::TVYRTreeListOptionsView(IVYRTreeListOptionsListener* AListener)
  : TVYRTreeListCustomOptions(AListener)
{
}

void TVYRTreeListOptionsView::AfterConstruction()
{
  TVYRTreeListCustomOptions::AfterConstruction();
  // Made here rather than in the constructor, so that a derived group's factories answer.
  FColumns = CreateColumns();
  // Each factory is called once here, and the view group owns what it returns. Code that runs
  // earlier, such as a derived constructor, must not count on either group being there.
  FNodes = CreateNodes();
}

TVYRTreeListOptionsView::~TVYRTreeListOptionsView()
{
  // Freed in the reverse order of creation.
  FreeAndNil(FNodes);
  FreeAndNil(FColumns);
}

TVYRTreeListOptionsViewColumns* TVYRTreeListOptionsView::CreateColumns()
{
  // The group gets the listener itself, not this view group, so its changes go to the listener
  // without passing through here. An override should hand on Listener() too, or changes to the
  // columns will go unreported.
  return New<TVYRTreeListOptionsViewColumns>(Listener());
}

TVYRTreeListOptionsViewNodes* TVYRTreeListOptionsView::CreateNodes()
{
  // As with the columns, the nodes group reports straight to the shared listener.
  return New<TVYRTreeListOptionsViewNodes>(Listener());
}

void TVYRTreeListOptionsView::SetBorders(TVYRBorders AValue)
{
  if (FBorders == AValue)
    return;
  FBorders = AValue;
  Changed(TVYRPersistentChanges{apcLayout});
}

void TVYRTreeListOptionsView::DoAssign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRTreeListOptionsView*>(ASource);
  if (!source)
  {
    TVYRTreeListCustomOptions::DoAssign(ASource);
    return;
  }
  SetBorders(source->FBorders);
  // The two groups are copied by value through their own DoAssign. The objects stay the same, so
  // pointers to them remain valid, and source and target never share a group.
  FColumns->Assign(source->FColumns);
  FNodes->Assign(source->FNodes);
  FGroupHeight = source->FGroupHeight;
  SetCheckBoxes(source->FCheckBoxes);
}
