// Module VYR.UI.Controls.TreeList.SubClass, its events: the handlers a host sets on the engine
// (Sender is always the engine), with the types they take; the engine's Do methods fire them.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "System.Classes.h"
#include "System.TypInfo.h"
#include "System.UITypes.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.TreeList.Types.h"
#include "VYR.UI.DropTarget.h"

#include <functional>

// Gives the tree list engine its callback slots: function types that fix what a handler receives,
// and one struct that gathers the slots. Answers travel back through reference parameters such as
// AAllow, AHandled, AResult or AText, so what the caller puts there beforehand stands unless the
// handler changes it. A std::function slot starts out empty and throws std::bad_function_call when
// called that way, so code that fires one tests it first, as the sorter does before it uses
// OnCompare or OnGetNodeGroup.
class TVYRTreeListColumnViewInfo;
class TVYRTreeListNodeViewInfo;
class TVYRDropTarget;

// Where dropped or dragged data goes relative to the target object.
enum TVYRTreeListDropTargetInsertMode : uint8_t { dtimBefore, dtimAfter, dtimInto, dtimOver };
// Names the enumerators a second time, so a change to the enum has to be made here as well.
VYR_ENUM_TYPEINFO(TVYRTreeListDropTargetInsertMode, dtimBefore, dtimAfter, dtimInto, dtimOver)

// What the cell custom-draw events get.
struct TVYRTreeListNodeCustomDrawData
{
  TRect Bounds;                                      // the cell, then (value event) the text
  TVYRTreeListColumn* Column = nullptr;              // nil without columns
  TVYRTreeListColumnViewInfo* ColumnViewInfo = nullptr;
  TVYRTreeListNode* Node = nullptr;
  TVYRTreeListNodeViewInfo* NodeViewInfo = nullptr;
  String Text;                                       // value event only
  TAlignment TextAlignment = taLeftJustify;          // value event only
  int32_t ValueIndex = 0;                            // the column's collection index, 0 without columns

  // Assigns a freshly built value, so the record can be reused from cell to cell without a text or
  // alignment left from the last one. A field added with an initializer is reset too, with no
  // change here.
  void Init() { *this = TVYRTreeListNodeCustomDrawData(); }
};

using TVYRTreeListConfirmationEvent = std::function<void(TObject* Sender, bool& AAllow)>;
using TVYRTreeListColumnClickEvent = std::function<void(TObject* Sender, int32_t AIndex, bool& AHandled)>;
using TVYRTreeListNodeCompareEvent =
    std::function<void(TObject* Sender, TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, int32_t& AResult)>;
using TVYRTreeListCustomDrawNodeEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode, bool& AHandled)>;
using TVYRTreeListCustomDrawNodeCellEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData, bool& AHandled)>;
using TVYRTreeListDragSortingNodeDrop =
    std::function<void(TObject* Sender, TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode, bool& AHandled)>;
using TVYRTreeListDragSortingNodeOver =
    std::function<void(TObject* Sender, TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode, bool& AAllowed)>;
using TVYRTreeListDropEvent = std::function<void(TObject* Sender, TVYRDropTarget* Data, TVYRDropAction Action,
    TVYRTreeListNode* Target, TVYRTreeListDropTargetInsertMode Mode)>;
using TVYRTreeListDropOverEvent = std::function<void(TObject* Sender, TVYRDropTarget* Data, TVYRDropAction& Action,
    TObject*& Target, TVYRTreeListDropTargetInsertMode& Mode, bool& Allow)>;
// The editor for the cell; nil with AHandled set means no editor.
using TVYRTreeListEditCreateEvent =
    std::function<TComponent*(TObject* Sender, const TVYRInplaceInfo& AParams, bool& AHandled)>;
using TVYRTreeListEditedEvent = std::function<void(TObject* Sender, int32_t AColumnIndex, int32_t ARowIndex)>;
using TVYRTreeListEditingEvent =
    std::function<void(TObject* Sender, int32_t AColumnIndex, int32_t ARowIndex, String& AValue)>;
using TVYRTreeListEditInitializeEvent =
    std::function<void(TObject* Sender, const TVYRInplaceInfo& AParams, TComponent* AEdit)>;
using TVYRTreeListGetNodeBackgroundEvent =
    std::function<void(TObject* Sender, TVYRTreeListNode* ANode, TAlphaColor& AColor)>;
using TVYRTreeListGetNodeCellDisplayTextEvent =
    std::function<void(TObject* Sender, TVYRTreeListNode* ANode, int32_t AValueIndex, String& AText)>;
using TVYRTreeListGetNodeCellStyleEvent = std::function<void(TObject* Sender, TVYRTreeListNode* ANode,
    TVYRTreeListColumn* AColumn, TFontStyles& AFontStyles, TAlignment& ATextAlignment)>;
using TVYRTreeListGetNodeClassEvent = std::function<void(TObject* Sender, TVYRTreeListNodeClass& AClass)>;
using TVYRTreeListGetNodeGroupEvent =
    std::function<void(TObject* Sender, TVYRTreeListNode* ANode, String& AGroupName)>;
using TVYRTreeListGetNodeHeightEvent = std::function<void(TObject* Sender, TVYRTreeListNode* ANode, int32_t& AHeight)>;
using TVYRTreeListNodeEvent = std::function<void(TObject* Sender, TVYRTreeListNode* ANode)>;

struct TVYRTreeListEvents
{
  TVYRTreeListConfirmationEvent OnCanDeleteSelected;
  TVYRTreeListColumnClickEvent OnColumnClick;
  // While set, it replaces the sort-by columns altogether. AResult starts at 0, and a 0 left there
  // falls back to the nodes' earlier places: places 3 and 7 give 3 - 7 = -4, so the left one stays
  // first. With SortingUseMultithreading on, the comparison goes to the multithreaded sorter, so a
  // handler must not count on running on the calling thread.
  TVYRTreeListNodeCompareEvent OnCompare;
  TVYRCustomDrawEvent OnCustomDrawColumnBar;
  TVYRTreeListCustomDrawNodeEvent OnCustomDrawNode;
  TVYRTreeListCustomDrawNodeCellEvent OnCustomDrawNodeCell;
  TVYRTreeListCustomDrawNodeCellEvent OnCustomDrawNodeCellValue;
  TNotifyEvent OnDragSorting;
  TVYRTreeListDragSortingNodeDrop OnDragSortingNodeDrop;
  TVYRTreeListDragSortingNodeOver OnDragSortingNodeOver;
  TVYRTreeListDropEvent OnDrop;
  // Action, Target and Mode are references here but plain values in OnDrop, so a handler that
  // wants to redirect a drop has to do it at this stage. Target is a plain TObject here, while
  // OnDrop takes a node.
  TVYRTreeListDropOverEvent OnDropOver;
  TVYRTreeListEditCreateEvent OnEditCreate;
  TVYRTreeListEditedEvent OnEdited;
  TVYRTreeListEditingEvent OnEditing;
  TVYRTreeListEditInitializeEvent OnEditInitialize;
  TKeyEvent OnEditKeyDown;
  TNotifyEvent OnFocusedColumnChanged;
  TNotifyEvent OnFocusedNodeChanged;
  TVYRTreeListGetNodeBackgroundEvent OnGetNodeBackground;
  TVYRTreeListGetNodeCellDisplayTextEvent OnGetNodeCellDisplayText;
  TVYRTreeListGetNodeCellStyleEvent OnGetNodeCellStyle;
  TVYRTreeListNodeEvent OnGetNodeChildren;
  // While set, it replaces the group-by columns, though grouping still needs the Groups option.
  // The sorter asks it about the root's direct children, and the name starts out empty.
  TVYRTreeListGetNodeGroupEvent OnGetNodeGroup;
  TVYRTreeListGetNodeHeightEvent OnGetNodeHeight;
  TVYRTreeListNodeEvent OnNodeChecked;
  TVYRTreeListNodeEvent OnNodeDblClicked;
  TVYRTreeListNodeEvent OnNodeDeleted;
  TNotifyEvent OnSelectionChanged;
  // Closes what OnSorting opened, so a handler may undo there what it set up. A sort that returns
  // early, because an editor is open or there is nothing to sort, fires neither.
  TNotifyEvent OnSorted;
  TNotifyEvent OnSorting;
  TNotifyEvent OnSortReset;
};
