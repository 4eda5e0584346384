// Module VYR.UI.Controls.TreeList.SubClass, its parts: what the engine owns, its data, its
// workers and its settings.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"

class TVYRIncrementalSearch;
class TVYRPopupMenu;
class TVYRStyleEdit;
class TVYRStyleEditButton;
class TVYRStylePopupMenu;
class TVYRStyleTreeList;
class TVYRTreeListColumns;
class TVYRTreeListEditingController;
class TVYRTreeListGroups;
class TVYRTreeListNode;
class TVYRTreeListNodeList;
class TVYRTreeListOptionsBehavior;
class TVYRTreeListOptionsCustomizing;
class TVYRTreeListOptionsSelection;
class TVYRTreeListOptionsView;
class TVYRTreeListSorter;

// Made in AfterConstruction through the engine's Create methods and freed in its
// BeforeDestruction (the destructor covers a construction that failed part way).
struct TVYRTreeListParts
{
  // -- the data
  TVYRTreeListColumns* FColumns = nullptr;
  TVYRTreeListGroups* FGroups = nullptr;
  TVYRTreeListNode* FRootNode = nullptr;
  // -- the workers
  TVYRTreeListSorter* FSorter = nullptr;
  TVYRTreeListEditingController* FEditingController = nullptr;
  TVYRIncrementalSearch* FIncSearch = nullptr;
  int32_t FIncSearchValueIndex = -1;
  // -- the settings
  TVYRTreeListOptionsBehavior* FOptionsBehavior = nullptr;
  TVYRTreeListOptionsCustomizing* FOptionsCustomizing = nullptr;
  TVYRTreeListOptionsSelection* FOptionsSelection = nullptr;
  TVYRTreeListOptionsView* FOptionsView = nullptr;
  TVYRStyleTreeList* FStyle = nullptr;
  TVYRStyleEdit* FStyleInplaceEdit = nullptr;
  TVYRStyleEditButton* FStyleInplaceEditButton = nullptr;
  TVYRStylePopupMenu* FStyleMenu = nullptr;
  // Made on first use; an owned component of the engine.
  TVYRPopupMenu* FColumnCustomizationMenu = nullptr;
};
