// Module VYR.UI.Controls.TreeList.SubClass, its focus state: the focused row and column, the
// selection and what a press or gesture began with.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Types.h"

class TVYRTreeListColumn;
class TVYRTreeListNodeList;

// Which row and column have the focus, which nodes are selected, and what the mouse and
// gestures began with.
struct TVYRTreeListFocusState
{
  TObject* FFocusedObject = nullptr;
  TVYRTreeListColumn* FFocusedColumn = nullptr;
  // A focus change is under way; a nested one is ignored.
  bool FFocusing = false;
  TVYRTreeListNodeList* FSelection = nullptr;
  TObject* FSelectionAnchor = nullptr;
  bool FPressedSelected = false;
  TPoint FGesturePoint;
};
