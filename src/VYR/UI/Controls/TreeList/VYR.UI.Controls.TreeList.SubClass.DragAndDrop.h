// What the tree list does while something is dragged over it or out of it: moving and resizing
// columns by their headers, drag sorting of nodes and group headers with an insertion marker,
// handing a row drag over to OLE, accepting OLE drops onto nodes, and the rubber band. The engine
// makes the controller (TVYRTreeListSubClass::CreateDragAndDropController is defined here), and
// the headers, rows, group headers and the empty content hand out the drag objects.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "Vcl.Graphics.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.Types.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.DropSource.h"
#include "VYR.UI.DropTarget.h"

#include <vector>

class TVYRTreeListDragAndDropController;

// ---------------------------------------------------------------------------------------------
// Columns

// A drag of one column header.
class VYR_API TVYRTreeListColumnCustomDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRTreeListColumnCustomDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRTreeListColumnCustomDragObject(TVYRTreeListColumnViewInfo* AColumnViewInfo);

  TVYRTreeListColumn* Column() const { return FColumn; }
  TVYRTreeListColumnViewInfo* ColumnViewInfo() const { return FColumnViewInfo; }
  TVYRTreeListSubClass* GetSubClass() const { return FSubClass; }
  TVYRTreeListColumnBarViewInfo* GetColumnBarViewInfo() const;

private:
  TVYRTreeListColumn* FColumn;
  TVYRTreeListColumnViewInfo* FColumnViewInfo;
  TVYRTreeListSubClass* FSubClass;
};

// Moves the column in the draw order (a 1-pixel mark with arrows shows where), or hides it when
// it is dropped away from the bar and the column visibility may be customized.
class VYR_API TVYRTreeListColumnDragMoveObject : public TVYRTreeListColumnCustomDragObject
{
  VYR_CLASS(TVYRTreeListColumnDragMoveObject, TVYRTreeListColumnCustomDragObject)
public:
  using TVYRTreeListColumnCustomDragObject::TVYRTreeListColumnCustomDragObject;

  // The insertion mark, control coordinates; empty for none.
  const TRect& HighlightRect() const { return FHighlightRect; }

  // 10 pixels towards the nearer end of the bar per tick.
  void DoAutoScroll(int32_t ADirection) override;
  void DragFinished(bool ACancelled) override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  bool DragStart() override;
  void Draw(TCanvas* ACanvas) override;

protected:
  void UpdateHighlight();
  void UpdateHighlight(const TRect& R);
  // The header under the hit point, nil when the hit is elsewhere.
  TVYRTreeListColumnViewInfo* HitHeader() const;

private:
  TRect FHighlightRect;
};

// Resizes the column by its header's right edge; with auto width the next shown column gives or
// takes what this one takes or gives.
class VYR_API TVYRTreeListColumnDragResizeObject : public TVYRTreeListColumnCustomDragObject
{
  VYR_CLASS(TVYRTreeListColumnDragResizeObject, TVYRTreeListColumnCustomDragObject)
public:
  using TVYRTreeListColumnCustomDragObject::TVYRTreeListColumnCustomDragObject;

  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  bool DragStart() override;

protected:
  virtual void DragMoveAutoWidthColumns(const TPoint& P, int32_t& ADeltaX);
};

// ---------------------------------------------------------------------------------------------
// Rows: the marker, the controller, the drop targets and the row and group drags

// The drop-target marker over the rows: a line before, after or into the target object's row,
// or a frame around it (dtimOver). Bounds in control coordinates.
class VYR_API TVYRTreeListDropTargetViewInfo : public TObject
{
  VYR_CLASS(TVYRTreeListDropTargetViewInfo, TObject)
public:
  // Made by the content view info (CreateDropTargetViewInfo), which owns it; the engine's drag
  // controller drives it.
  explicit TVYRTreeListDropTargetViewInfo(TVYRTreeListContentViewInfo* AContent) : FContent(AContent) {}

  TVYRTreeListDragAndDropController* Controller() const;
  TVYRTreeListContentViewInfo* ContentViewInfo() const { return FContent; }
  const TRect& Bounds() const { return FBounds; }
  // The insert mode of the last calculation.
  TVYRTreeListDropTargetInsertMode InsertMode() const { return FInsertMode; }

  virtual void CalculateBounds(const TRect& R);
  // 3 pixels at 96 DPI.
  virtual int32_t MeasureHeight();
  // From the controller's target and mode, against the rows as they are now.
  virtual void Calculate();
  virtual void Draw(TCanvas* ACanvas);
  void Invalidate();

private:
  TVYRTreeListContentViewInfo* FContent;
  TRect FBounds;
  TVYRTreeListDropTargetInsertMode FInsertMode = dtimBefore;
};

// The tree list's drag controller: it knows where dragged data would go (the drop-target object
// and insert mode, shown by the marker) and serves OLE drops while DropTarget is on.
class VYR_API TVYRTreeListDragAndDropController : public TVYRCompoundControlDragAndDropController
{
  VYR_CLASS(TVYRTreeListDragAndDropController, TVYRCompoundControlDragAndDropController)
public:
  explicit TVYRTreeListDragAndDropController(TVYRTreeListSubClass* ASubClass);
  void BeforeDestruction() override;

  TVYRTreeListSubClass* GetSubClass() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }
  // The node or group under the marker; nil for none.
  TObject* DropTargetObject() const { return FDropTargetObject; }
  TVYRTreeListDropTargetInsertMode DropTargetObjectInsertMode() const { return FDropTargetObjectInsertMode; }
  // A drop is being carried out.
  bool IsDropping() const { return FDropping; }
  void SetDropping(bool AValue) { FDropping = AValue; }
  // The content view info's marker; nil without one.
  TVYRTreeListDropTargetViewInfo* GetDropTargetViewInfo() const;

  // False when nothing changed; otherwise the marker moves.
  bool UpdateDropInfo(TObject* AObject, TVYRTreeListDropTargetInsertMode AMode);
  // A node or group is going: outside a drop the drag ends; the object is forgotten.
  void Removing(TObject* AObject);

  // A tree list drop target while OptionsBehavior.DropTarget is on, else none.
  TVYRDropTarget* CreateDefaultDropTarget() override;
  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override;

private:
  TObject* FDropTargetObject = nullptr;
  TVYRTreeListDropTargetInsertMode FDropTargetObjectInsertMode = dtimInto;
  bool FDropping = false;
};

// The tree list as an OLE drop target: a target node and insert mode under the cursor,
// auto-scroll near the edges and auto-expand of a target kept for a second. The engine's events
// (OnDropOver, OnDrop) replace the base's.
class VYR_API TVYRTreeListDropTarget : public TVYRDropTarget
{
  VYR_CLASS(TVYRTreeListDropTarget, TVYRDropTarget)
public:
  explicit TVYRTreeListDropTarget(TVYRTreeListSubClass* AEngine);
  void BeforeDestruction() override;

  TVYRTreeListSubClass* GetSubClass() const { return FSubClass; }
  TVYRTreeListDragAndDropController* Controller() const;
  // Exists between DoEnter and DoLeave; runs after each change of target or mode.
  TVYRTimer* AutoExpandTimer() const { return FAutoExpandTimer; }

  // The target and mode at the engine's hit test; false where nothing can be dropped.
  virtual bool CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode);
  virtual bool CanChangeNodeLevel();
  virtual void DoDropCore(TVYRDropAction AAction);
  // Before or after by the row's centre; into when levels may change and the point lies three row
  // heights past the first cell's text start.
  TVYRTreeListDropTargetInsertMode CalculateInsertMode(TVYRTreeListNode* ANode);

  // -- IVYRDropTarget
  void STDMETHODCALLTYPE DoDrop(TShiftState AShift, const TPoint& P, TVYRDropAction AAction) override;
  void STDMETHODCALLTYPE DoEnter() override;
  void STDMETHODCALLTYPE DoLeave() override;
  void STDMETHODCALLTYPE DoOver(TShiftState AShift, const TPoint& P, String& AHint, bool& AAllow, TVYRDropAction& AAction) override;

protected:
  TRect GetTargetClientRect() override;
  TPoint ScreenToClient(const TPoint& P) override;
  void DoScroll(int32_t ALines, TVYRMouseWheelDirection ADirection, const TPoint& P) override;

private:
  void AutoExpandTimerHandler();

  TVYRTreeListSubClass* FSubClass;
  TVYRTimer* FAutoExpandTimer = nullptr;
  // The last DoOver's answer: a drop where it refused does nothing.
  bool FLastAllowed = false;
};

// A target for the tree list's own rows or groups: a drop moves them.
class VYR_API TVYRTreeListCustomDragSortingDropTarget : public TVYRTreeListDropTarget
{
  VYR_CLASS(TVYRTreeListCustomDragSortingDropTarget, TVYRTreeListDropTarget)
public:
  using TVYRTreeListDropTarget::TVYRTreeListDropTarget;
  // The action does not matter: the data are the tree list's own.
  void DoDropCore(TVYRDropAction AAction) override;

protected:
  virtual void DoDropObjects() = 0;
};

// Moves the nodes selected when the drag started.
class VYR_API TVYRTreeListNodeDragSortingDropTarget : public TVYRTreeListCustomDragSortingDropTarget
{
  VYR_CLASS(TVYRTreeListNodeDragSortingDropTarget, TVYRTreeListCustomDragSortingDropTarget)
public:
  explicit TVYRTreeListNodeDragSortingDropTarget(TVYRTreeListSubClass* AEngine);
  ~TVYRTreeListNodeDragSortingDropTarget() override;

  // Empty when the selection cannot move as one (several groups, or parents without
  // DragSortingAllowChangeLevel).
  TVYRTreeListNodeList* DraggedNodes() const { return FNodes; }

  bool CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode) override;
  bool CanChangeNodeLevel() override;

protected:
  void DoDropObjects() override;

private:
  void PopulateSelection();
  bool IsDragged(TVYRTreeListNode* ANode) const;

  TVYRTreeListNodeList* FNodes = nullptr;
  TVYRTreeListGroup* FGroup = nullptr;
  TVYRTreeListNode* FParent = nullptr;
};

// Moves the group dragged by its header, or every selected group when that one is selected.
class VYR_API TVYRTreeListGroupDragSortingDropTarget : public TVYRTreeListCustomDragSortingDropTarget
{
  VYR_CLASS(TVYRTreeListGroupDragSortingDropTarget, TVYRTreeListCustomDragSortingDropTarget)
public:
  explicit TVYRTreeListGroupDragSortingDropTarget(TVYRTreeListSubClass* AEngine);

  const std::vector<TVYRTreeListGroup*>& DraggedGroups() const { return FGroups; }
  bool CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode) override;

protected:
  void DoDropObjects() override;

private:
  void PopulateSelection();
  bool IsDragged(TVYRTreeListGroup* AGroup) const;

  std::vector<TVYRTreeListGroup*> FGroups;
};

// A drag of rows or group headers: drag sorting inside the tree list, or an OLE drag with the
// copy action when DropSource is on (dropping it back onto the tree list sorts with DragSorting).
class VYR_API TVYRTreeListCustomDragSortingObject : public TVYRCompoundControlDragObject, public IVYRDropSourceOperation
{
  VYR_CLASS(TVYRTreeListCustomDragSortingObject, TVYRCompoundControlDragObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceOperation)
  VYR_INTERFACES_END
public:
  TVYRTreeListCustomDragSortingObject() = default;

  TVYRTreeListSubClass* GetSubClass() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }
  // The last over-test's answer.
  bool Allowed() const { return FAllowed; }
  // The sorting target this drag installed; nil for none.
  TVYRTreeListCustomDragSortingDropTarget* DropTarget() const { return FDropTarget; }

  // The sorting target's class; its factory takes the engine.
  virtual TClass GetDropTargetClass();
  void DragFinished(bool ACancelled) override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  bool DragStart() override;

  // -- IVYRDropSourceOperation
  void STDMETHODCALLTYPE DropSourceBegin() override;
  void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) override {}
  void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& AActions, const TShiftState& AShift) override;

protected:
  TVYRTreeListCustomDragSortingDropTarget* CreateSortingDropTarget();

  bool FAllowed = false;
  TVYRTreeListCustomDragSortingDropTarget* FDropTarget = nullptr;
};

class VYR_API TVYRTreeListGroupDragObject : public TVYRTreeListCustomDragSortingObject
{
  VYR_CLASS(TVYRTreeListGroupDragObject, TVYRTreeListCustomDragSortingObject)
public:
  explicit TVYRTreeListGroupDragObject(TVYRTreeListGroup* AGroup) : FGroup(AGroup) {}

  TVYRTreeListGroup* Group() const { return FGroup; }
  // An OLE drag carries the selection: an unselected group becomes the only selected one.
  virtual void CheckSelection();
  void StartDropSource(const TVYRDropSourceActions& AActions, IVYRDropSourceOperation* AOperation, TObject* ASourceObject) override;
  TClass GetDropTargetClass() override;

private:
  TVYRTreeListGroup* FGroup;
};

// The rubber band: with MultiSelect a drag selects the rows between its start and the pointer.
// Without it (or where a row drag does not start one) it drags the selection.
class VYR_API TVYRTreeListSelectionRectDragObject : public TVYRTreeListCustomDragSortingObject
{
  VYR_CLASS(TVYRTreeListSelectionRectDragObject, TVYRTreeListCustomDragSortingObject)
public:
  explicit TVYRTreeListSelectionRectDragObject(TVYRTreeListNode* AStartNode = nullptr) : FStartNode(AStartNode) {}

  TVYRTreeListNode* StartNode() const { return FStartNode; }
  bool SelectionMode() const { return FSelectionMode; }

  virtual bool CanStartSelectionMode();
  void DragFinished(bool ACancelled) override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  bool DragStart() override;

private:
  TPoint FStartPoint; // content coordinates
  TVYRTreeListNode* FLastHitNode = nullptr;
  TVYRTreeListNode* FStartNode;
  TVYRTreeListNode* FNearestStartNode = nullptr;
  bool FSelectionMode = false;
};

// A drag from a node row: the right quarter of a cell draws the rubber band (with MultiSelect),
// the rest of the row drags the selection.
class VYR_API TVYRTreeListNodeDragObject : public TVYRTreeListSelectionRectDragObject
{
  VYR_CLASS(TVYRTreeListNodeDragObject, TVYRTreeListSelectionRectDragObject)
public:
  using TVYRTreeListSelectionRectDragObject::TVYRTreeListSelectionRectDragObject;
  bool CanStartSelectionMode() override;
};
