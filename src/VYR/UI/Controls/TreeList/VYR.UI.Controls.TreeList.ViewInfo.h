// The tree list's view: the root view info (border and background), the scrolling content (the
// column bar on top, one row per shown node and group header below it), the column bar with its
// headers' widths, the shared row painters that measure every row, and the tree list's hit test.
// Rows hold only their object, top and height; one node painter and one group painter are bound
// to a row's object just before they measure, paint or hit-test it.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.Controls.TreeList.Options.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.Types.h"

#include <vector>

class TVYRTreeListDropTargetViewInfo;

class TVYRTreeListColumnBarViewInfo;
class TVYRTreeListContentViewInfo;
class TVYRTreeListGroupViewInfo;

// The tree list's own hit flags (the compound engine's are 1, 2 and 4).
constexpr int32_t hofColumnSizing = 3;
constexpr int32_t hofNodeImage = 6;
constexpr int32_t hofNodeCellText = 7;

// ---------------------------------------------------------------------------------------------
// Hit test

class VYR_API TVYRTreeListHitTest : public TVYRHitTestInfo
{
  VYR_CLASS(TVYRTreeListHitTest, TVYRHitTestInfo)
public:
  TVYRTreeListHitTest() = default;

  bool GetHitAtColumn() const;
  bool GetHitAtColumnBar() const;
  // Empty space among the rows.
  bool GetHitAtContentArea() const;
  bool GetHitAtGroup() const;
  bool GetHitAtNode() const;
  TVYRTreeListNode* GetNode() const { return static_cast<TVYRTreeListNode*>(HitObject()); }
  TVYRTreeListGroup* GetGroup() const { return static_cast<TVYRTreeListGroup*>(HitObject()); }
  // For a node hit the cell's header, else the hit object, which must then be a header (any other
  // class raises EInvalidCast; nil stays nil).
  TVYRTreeListColumnViewInfo* GetColumnViewInfo() const;
  TVYRTreeListColumn* GetColumn() const;
  void SetColumn(TVYRTreeListColumn* AColumn);
  // Only for a node hit; raises EInvalidOperation (the hit test's class name) otherwise.
  void SetColumnViewInfo(TVYRTreeListColumnViewInfo* AViewInfo);
  // On a check box, an expand button or a resize zone: no editing, no row selection there.
  virtual bool HasAction() const;
};

// ---------------------------------------------------------------------------------------------
// View infos of the engine

class VYR_API TVYRTreeListCustomViewInfo : public TVYRCompoundControlCustomViewInfo
{
  VYR_CLASS(TVYRTreeListCustomViewInfo, TVYRCompoundControlCustomViewInfo)
public:
  using TVYRCompoundControlCustomViewInfo::TVYRCompoundControlCustomViewInfo;
  TVYRTreeListSubClass* GetSubClass() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }
};

// One header of the column bar: the column's place and width in the bar, with its check box
// (first header only), image, caption, sort arrow and sort position.
class VYR_API TVYRTreeListColumnViewInfo : public TVYRTreeListCustomViewInfo,
                                           public IVYRHotTrackObject,
                                           public IVYRDraggableObject
{
  VYR_CLASS(TVYRTreeListColumnViewInfo, TVYRTreeListCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRHotTrackObject)
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  TVYRTreeListColumnViewInfo(TVYRTreeListColumnBarViewInfo* AColumnBar, TVYRTreeListColumn* AColumn);

  TVYRTreeListColumnBarViewInfo* ColumnBar() const { return FColumnBar; }
  TVYRTreeListColumn* Column() const { return FColumn; }
  int32_t AbsoluteIndex() const { return FAbsoluteIndex; }
  void SetAbsoluteIndex(int32_t AValue) { FAbsoluteIndex = AValue; }
  int32_t VisibleIndex() const { return FVisibleIndex; }
  void SetVisibleIndex(int32_t AValue) { FVisibleIndex = AValue; }
  // Pixels at the current DPI, after auto width.
  int32_t ActualWidth() const { return FActualWidth; }
  void SetActualWidth(int32_t AValue) { FActualWidth = AValue; }
  TVYRBorders Borders() const { return FBorders; }
  // The check state of the root's children (first header, while check boxes show).
  TCheckBoxState CheckBoxState() const { return FCheckBoxState; }
  const TRect& CheckBoxRect() const { return FCheckBoxRect; }
  const TRect& ImageRect() const { return FImageRect; }
  const TRect& SortArrowRect() const { return FSortArrowRect; }
  const TRect& SortByIndexRect() const { return FSortByIndexRect; }
  const TRect& TextRect() const { return FTextRect; }
  // The column's place in the sort-by list; -1 when it does not sort.
  int32_t SortByIndex() const { return FSortByIndex; }
  bool GetIsFirst() const { return FVisibleIndex == 0; }
  bool GetIsLast() const;
  bool GetIsMultiColumnSorting() const;
  bool CanResize();
  TVYRButtonState GetCheckBoxState();

  // The column's width at the current DPI.
  virtual void InitializeActualWidth();
  // The width the header needs: its width without the text place, plus the caption when shown.
  virtual int32_t CalculateAutoWidth();
  // The header's need or the widest cell of the column among the shown nodes.
  virtual int32_t CalculateBestFit();

  // -- IVYRHotTrackObject: every enter, leave and part switch repaints the header.
  void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) override { Invalidate(); }
  // -- IVYRDraggableObject: the resize drag in the resize zone, else the move drag (defined with
  // the drag objects).
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  virtual void CalculateContentRects(const TRect& R);
  virtual void CalculateCheckBox(TRect& R);
  virtual void CalculateImageRect(TRect& R, bool AHasText);
  virtual void CalculateSortArea(TRect& R);
  virtual void DoDrawSortMark(TCanvas* ACanvas);

  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;

private:
  TVYRTreeListColumnBarViewInfo* FColumnBar;
  TVYRTreeListColumn* FColumn;
  int32_t FAbsoluteIndex = 0;
  int32_t FVisibleIndex = 0;
  int32_t FActualWidth = 0;
  TVYRBorders FBorders;
  TCheckBoxState FCheckBoxState = cbUnchecked;
  bool FCheckBoxStateKnown = false;
  TRect FCheckBoxRect;
  TRect FImageRect;
  TRect FSortArrowRect;
  TRect FSortByIndexRect;
  TRect FTextRect;
  int32_t FSortByIndex = -1;
  // (-1, -1): not measured since the last structure change or sort position change.
  TSize FSortIndexTextSize{-1, -1};
};

// The header strip: one header per visible column in draw order. Its widths are the rows' cell
// widths too.
class VYR_API TVYRTreeListColumnBarViewInfo : public TVYRCompoundControlContainerViewInfo
{
  VYR_CLASS(TVYRTreeListColumnBarViewInfo, TVYRCompoundControlContainerViewInfo)
public:
  explicit TVYRTreeListColumnBarViewInfo(TVYRTreeListContentViewInfo* AContent);

  TVYRTreeListContentViewInfo* Content() const { return FContent; }
  TVYRTreeListSubClass* GetSubClass() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }
  int32_t HeaderCount() const { return ChildCount(); }
  TVYRTreeListColumnViewInfo* Header(int32_t AIndex) const { return static_cast<TVYRTreeListColumnViewInfo*>(Children(AIndex)); }
  // False when the column has no header (hidden).
  bool GetColumnViewInfo(TVYRTreeListColumn* AColumn, TVYRTreeListColumnViewInfo*& AViewInfo) const;
  // The bar's bounds right of the last header.
  TRect GetFreeSpaceArea() const;
  // The headers whose column may be resized, in bar order.
  std::vector<TVYRTreeListColumnViewInfo*> GetResizableColumnsList() const;

  virtual TVYRTreeListColumnViewInfo* CreateColumnViewInfo(TVYRTreeListColumn* AColumn);
  virtual int32_t CalculateAutoHeight();
  // Shares the remaining width among the resizable headers, pass by pass, down to 2 pixels.
  virtual void CalculateAutoWidth(const TRect& R);
  virtual void CalculateChildren(const TRect& R, const TVYRCompoundControlChanges& AChanges);
  // The set height at the current DPI, else the measured one.
  virtual int32_t MeasureHeight();
  // The sum of the headers' actual widths.
  virtual int32_t MeasureWidth();

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  TVYRTreeListContentViewInfo* FContent;
};

// One row of the content: a node or a group, its top and height.
class VYR_API TVYRTreeListContentCell : public TVYRCompoundControlBaseContentCell, public IVYRHotTrackObject
{
  VYR_CLASS(TVYRTreeListContentCell, TVYRCompoundControlBaseContentCell)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRHotTrackObject)
  VYR_INTERFACES_END
public:
  using TVYRCompoundControlBaseContentCell::TVYRCompoundControlBaseContentCell;
  // Repaints the row with hot tracking, or when the pointer moved between its parts.
  void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) override;

  // Rows come and go by the hundred thousand with each rebuild: cells of this class are cut from
  // shared blocks rather than taken one by one from the heap (descendants of another size are
  // not).
  static void* operator new(std::size_t ASize);
  static void operator delete(void* APtr, std::size_t ASize) noexcept;
  // The pool's blocks stay while held (see TVYRTreeListSlotPool::Hold).
  static void HoldStorage();
  static void UnholdStorage() noexcept;
};

// What both shared row painters know: their content and the engine.
class VYR_API TVYRTreeListContentCellViewInfo : public TVYRCompoundControlBaseCheckableContentCellViewInfo
{
  VYR_CLASS(TVYRTreeListContentCellViewInfo, TVYRCompoundControlBaseCheckableContentCellViewInfo)
public:
  explicit TVYRTreeListContentCellViewInfo(TVYRTreeListContentViewInfo* AContent);

  TVYRTreeListContentViewInfo* Content() const { return FContent; }
  TVYRTreeListSubClass* GetSubClass() const { return FSubClass; }
  TVYRStyleTreeList* Style() const { return FSubClass->Style(); }
  int32_t CurrentDpi() const { return FSubClass->CurrentDpi(); }
  // Bound to the engine's focused object while the engine has the focus.
  bool IsFocused();

protected:
  TColor GetFocusRectColor() override;

  TVYRTreeListContentViewInfo* FContent;
  TVYRTreeListSubClass* FSubClass;
};

// The painter and measurer of every node row.
class VYR_API TVYRTreeListNodeViewInfo : public TVYRTreeListContentCellViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRTreeListNodeViewInfo, TVYRTreeListContentCellViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  using TVYRTreeListContentCellViewInfo::TVYRTreeListContentCellViewInfo;

  TVYRTreeListNode* GetNode() const { return static_cast<TVYRTreeListNode*>(FData); }
  TVYRTreeListOptionsViewNodes* GetOptionsNodes() const { return FSubClass->OptionsView()->Nodes(); }
  TVYRTreeListColumnBarViewInfo* GetColumnBarViewInfo() const;
  int32_t Level() const { return FLevel; }
  // Below 0 counts as 0; a new level lays the row out again.
  void SetLevel(int32_t AValue);
  const TRect& ImageRect() const { return FImageRect; }
  bool HorzGridLine() const { return FHorzGridLine; }
  bool VertGridLine() const { return FVertGridLine; }
  // The cached index of the bound node among the shown nodes (stripe parity).
  int32_t GetAbsoluteNodeIndex();
  void SetAbsoluteNodeIndex(int32_t AValue) { FAbsoluteNodeIndex = AValue; }

  // One cell per header, at least one.
  int32_t GetCellCount() const;
  TVYRTreeListColumnViewInfo* GetCellColumnViewInfo(int32_t AIndex) const;
  TRect GetCellRect(int32_t AIndex) const;
  TRect GetCellRect(TVYRTreeListColumnViewInfo* AColumnViewInfo) const;
  // The first cell containing P (row coordinates).
  bool GetCellIndexAtPoint(const TPoint& P, int32_t& AIndex) const;
  static int32_t GetColumnAbsoluteIndex(TVYRTreeListColumnViewInfo* AColumnViewInfo);
  static TVYRTreeListColumn* GetColumnForViewInfo(TVYRTreeListColumnViewInfo* AColumnViewInfo);
  TRect GetBottomSeparatorRect() const;
  // Disabled for a node whose check mark is disabled.
  TVYRButtonState GetCheckBoxState();
  // The first column's extents for nil or the first header, else the other columns'.
  virtual TRect GetCellTextExtends(TVYRTreeListColumnViewInfo* AColumnViewInfo) const;
  virtual TRect GetContentOffsets();
  virtual int32_t CalculateAutoHeight();
  // The width a cell of the node needs: its text plus the column's text extents.
  virtual int32_t CalculateCellAutoWidth(TCanvas* ACanvas, TVYRTreeListNode* ANode, int32_t AValueIndex,
      TVYRTreeListColumnViewInfo* AColumnViewInfo);
  int32_t CalculateCellAutoWidth(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn);
  // 0 when the column has no header.
  int32_t CalculateCellAutoWidth(TVYRTreeListNodeList* ANodes, TVYRTreeListColumn* AColumn);
  // The widest cell of the list (0 for an empty list).
  int32_t CalculateCellAutoWidth(TVYRTreeListNodeList* ANodes, int32_t AValueIndex, TVYRTreeListColumnViewInfo* AColumnViewInfo);

  void Calculate(int32_t AWidth, int32_t AHeight) override;
  using TVYRTreeListContentCellViewInfo::Calculate;
  void Initialize(TObject* AData) override;
  void Initialize(TObject* AData, int32_t AHeight) override;
  int32_t MeasureHeight() override;
  // -- IVYRDraggableObject: a drag of the hit node (defined with the drag objects).
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  virtual void CalculateCheckBoxRect();
  virtual void CalculateExpandButtonRect();
  virtual void CalculateImageRect();
  // Descendant rows add parts of their own here; nothing in this class.
  virtual void DoGetHitTestSubPart(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest, int32_t ATextWidth,
      const TRect& ACellRect, const TRect& ATextRect, TVYRTreeListColumnViewInfo* AColumnViewInfo)
  {
  }
  virtual void DoDrawCell(TCanvas* ACanvas, const TRect& R, TVYRTreeListColumnViewInfo* AColumnViewInfo);
  virtual void DoDrawCellContent(TCanvas* ACanvas, const TRect& R, TVYRTreeListColumnViewInfo* AColumnViewInfo);
  virtual void DoDrawCellImage(TCanvas* ACanvas, const TRect& R);
  virtual void DoDrawCellValue(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData);

  void DoDraw(TCanvas* ACanvas) override;
  void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) override;
  TRect GetFocusRect() override;
  bool HasFocusRect() override;
  bool IsCheckBoxEnabled() override;

private:
  // Places an element of ASize at the first column's left extent, which then grows by it.
  TRect PlaceLeftElement(const TSize& ASize, bool AShown);

  int32_t FAbsoluteNodeIndex = -1;
  bool FHorzGridLine = false;
  bool FVertGridLine = false;
  TRect FImageRect;
  int32_t FLevel = 0;
  TRect FTextExtendsOther;
  TRect FTextExtendsFirst;
};

// The painter and measurer of every group header row.
class VYR_API TVYRTreeListGroupViewInfo : public TVYRTreeListContentCellViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRTreeListGroupViewInfo, TVYRTreeListContentCellViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  using TVYRTreeListContentCellViewInfo::TVYRTreeListContentCellViewInfo;

  TVYRTreeListGroup* GetGroup() const { return static_cast<TVYRTreeListGroup*>(FData); }
  const TRect& CaptionRect() const { return FCaptionRect; }
  TVYRButtonState GetCheckBoxState();
  virtual TRect GetContentOffsets();
  virtual int32_t CalculateAutoHeight();

  void Calculate(int32_t AWidth, int32_t AHeight) override;
  using TVYRTreeListContentCellViewInfo::Calculate;
  void Initialize(TObject* AData) override;
  // -- IVYRDraggableObject: a drag of the hit group (defined with the drag objects).
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  virtual void CalculateCheckBox(TRect& R);
  virtual void CalculateExpandButton(TRect& R);

  void DoDraw(TCanvas* ACanvas) override;
  // The row without its last pixel row; drawn for a focused group.
  TRect GetFocusRect() override;
  bool HasFocusRect() override;

private:
  TRect FBackgroundRect;
  TRect FCaptionRect;
};

using TVYRTreeListContentCells = TVYRCompoundControlContentCellList<TVYRTreeListContentCell>;

// The tree list's hints: cell hints show only while the behaviour options allow them.
class VYR_API TVYRTreeListHintController : public TVYRCompoundControlHintController
{
  VYR_CLASS(TVYRTreeListHintController, TVYRCompoundControlHintController)
public:
  using TVYRCompoundControlHintController::TVYRCompoundControlHintController;

protected:
  bool CanShowHint(TObject* AObject, const TVYRHintData& AData) override;
};

// The scrolling content: the column bar, the rows, two scroll bars.
class VYR_API TVYRTreeListContentViewInfo : public TVYRCompoundControlScrollContainerViewInfo,
                                            public IVYRCompoundControlSubClassContent,
                                            public IVYRDraggableObject
{
  VYR_CLASS(TVYRTreeListContentViewInfo, TVYRCompoundControlScrollContainerViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContent)
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  explicit TVYRTreeListContentViewInfo(TVYRTreeListSubClass* ASubClass);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRTreeListSubClass* GetSubClass() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }
  TVYRTreeListOptionsBehavior* GetOptionsBehavior() const { return GetSubClass()->OptionsBehavior(); }
  TVYRTreeListOptionsView* GetOptionsView() const { return GetSubClass()->OptionsView(); }
  TVYRTreeListNodeList* AbsoluteVisibleNodes() const { return FAbsoluteVisibleNodes; }
  // The drop-target marker, made by CreateDropTargetViewInfo.
  TVYRTreeListDropTargetViewInfo* DropTargetViewInfo() const { return FDropTargetViewInfo; }
  TVYRTreeListColumnBarViewInfo* ColumnBarViewInfo() const { return FColumnBarViewInfo; }
  TVYRTreeListGroupViewInfo* GroupViewInfo() const { return FGroupViewInfo; }
  TVYRTreeListNodeViewInfo* NodeViewInfo() const { return FNodeViewInfo; }
  TVYRTreeListContentCells* ViewItems() const { return FViewItems; }
  bool HasSubLevels() const { return FHasSubLevels; }
  const TRect& SelectionRect() const { return FSelectionRect; }
  // The rows' visible area, host coordinates (below the column bar, beside the bars).
  const TRect& ViewItemsArea() const { return FClientBounds; }

  // -- IVYRCompoundControlSubClassContent
  int32_t STDMETHODCALLTYPE GetContentWidth() override { return FContentSize.cx; }
  TRect STDMETHODCALLTYPE GetViewItemsArea() override { return FClientBounds; }
  TPoint STDMETHODCALLTYPE GetViewItemsOrigin() override;
  // -- IVYRDraggableObject: a drag on empty space among the rows (defined with the drag objects).
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

  // The horizontal step of one tree level: the row expand button and 5 pixels.
  int32_t GetLevelIndent();
  TVYRTreeListNode* GetFirstVisibleNode();
  TVYRTreeListNode* GetLastVisibleNode();
  // The nearest node row in the drag direction from P (content coordinates); nil for none.
  TVYRTreeListNode* FindNearestNode(const TPoint& P, int32_t ADirection);
  // False with (0, 0) when the object has no row.
  bool CalculateScrollDelta(TObject* AObject, TVYRScrollToMode AMode, TPoint& ADelta, TVYRTreeListColumn* AColumn);
  bool IsObjectVisible(TObject* AObject, TVYRTreeListColumn* AColumn);
  // One step brings the next (previous) row exactly to the top of the area.
  void ScrollByLines(int32_t ACount, TVYRMouseWheelDirection ADirection);
  // While locked the rows keep their tops and heights (a column resize drag).
  void LockViewItemsPlacement() { ++FPlacementLock; }
  void UnlockViewItemsPlacement() { --FPlacementLock; }
  // R in content coordinates; the old and the new rectangle are repainted.
  void SetSelectionRect(const TRect& R);

  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  bool GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo) override;

  virtual void CalculateContentCellViewInfo();
  virtual bool CalculateHasSubLevels();
  virtual void CalculateViewItemsPlace();
  virtual TRect GetColumnBarBounds();
  virtual int32_t MeasureContentWidth();
  virtual int32_t GetLineDownOffset();
  virtual int32_t GetLineUpOffset();
  virtual int32_t GetActualColumnBarHeight();
  virtual int32_t GetActualGroupHeight();
  virtual int32_t GetActualNodeHeight();

protected:
  virtual TVYRTreeListColumnBarViewInfo* CreateColumnBarViewInfo();
  virtual TVYRTreeListDropTargetViewInfo* CreateDropTargetViewInfo();
  virtual TVYRTreeListGroupViewInfo* CreateGroupViewInfo();
  virtual TVYRTreeListNodeViewInfo* CreateNodeViewInfo();
  virtual TVYRTreeListContentCells* CreateViewItems();
  virtual void PopulateViewItems(TVYRTreeListNode* ANode);
  virtual void DoDrawFreeSpaceBackground(TCanvas* ACanvas);
  virtual void DoDrawSelectionRect(TCanvas* ACanvas, const TRect& R);
  virtual TPoint CalculateScrollDeltaCore(TVYRTreeListContentCell* ACell, TVYRScrollToMode AMode, const TRect& AArea,
      TVYRTreeListColumnViewInfo* AColumnViewInfo);

  void CalculateContentLayout() override;
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDrawCells(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  // Defined with the marker in the drag-and-drop module, which this source does not include.
  void FreeDropTargetViewInfo();
  void DrawDropTarget(TCanvas* ACanvas);

  TVYRTreeListNodeList* FAbsoluteVisibleNodes = nullptr;
  TVYRTreeListDropTargetViewInfo* FDropTargetViewInfo = nullptr;
  TVYRTreeListColumnBarViewInfo* FColumnBarViewInfo = nullptr;
  TVYRTreeListGroupViewInfo* FGroupViewInfo = nullptr;
  TVYRTreeListNodeViewInfo* FNodeViewInfo = nullptr;
  TVYRTreeListContentCells* FViewItems = nullptr;
  int32_t FPlacementLock = 0;
  int32_t FGroupHeight = -1;
  int32_t FNodeHeight = -1;
  TRect FSelectionRect;
  bool FHasSubLevels = false;
};

// The root: the control's border and background around the content. It answers the engine's
// questions about the rows.
class VYR_API TVYRTreeListViewInfo : public TVYRTreeListCustomViewInfo, public IVYRTreeListViewRows
{
  VYR_CLASS(TVYRTreeListViewInfo, TVYRTreeListCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTreeListViewRows)
  VYR_INTERFACES_END
public:
  explicit TVYRTreeListViewInfo(TVYRTreeListSubClass* ASubClass);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRTreeListContentViewInfo* Content() const { return FContent; }
  TVYRBorders GetBorders() const;
  // 2 pixels on each side, whatever the DPI.
  TRect GetBorderWidths() const;
  virtual TRect GetContentBounds();

  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;

  // -- IVYRTreeListViewRows
  int32_t STDMETHODCALLTYPE GetRowCount() override;
  TObject* STDMETHODCALLTYPE GetRowObject(int32_t AIndex) override;
  int32_t STDMETHODCALLTYPE GetRowIndex(TObject* AObject) override;
  TVYRTreeListNodeList* STDMETHODCALLTYPE GetRowNodes() override;
  void STDMETHODCALLTYPE ClearRows() override;
  void STDMETHODCALLTYPE ScrollToObject(TObject* AObject, TVYRScrollToMode AMode, TVYRTreeListColumn* AColumn) override;
  HRESULT STDMETHODCALLTYPE QueryRowInterface(TObject* AObject, REFIID AIID, void** AObj) override;
  bool STDMETHODCALLTYPE GetColumnBestFit(TVYRTreeListColumn* AColumn, int32_t& AWidth) override;
  bool STDMETHODCALLTYPE GetVisibleRows(int32_t& AFirst, int32_t& ALast) override;

protected:
  virtual TVYRTreeListContentViewInfo* CreateContent();
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;

private:
  TVYRTreeListContentViewInfo* FContent = nullptr;
};
