/*
 * Runs the mouse-driven drags of the tree list: moving and resizing column headers, sorting nodes
 * and groups, rubber-band selection, and data dragged in from elsewhere. View infos hand out a
 * drag object for the spot that was hit; its DragStart, DragMove and DragFinished then drive the
 * work. Sorting drags pass each move to a drop target, which turns the engine's hit test into a
 * target object and insert mode. The controller holds that pair as shared state, the marker view
 * info draws it, and the drop reads it back. So the hit test must be current before a target is
 * calculated, and the drop must come before the leave, which clears the pair.
 */
#include "VYR.UI.Controls.TreeList.SubClass.DragAndDrop.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>

namespace
{
// The virtual constructor of the sorting targets: the owner is the engine.
template <class T>
TObject* SortingTargetFactory(TObject* AOwner)
{
  // The factory gets a plain TObject, so the type is checked here. The constructors of both
  // sorting targets read the engine's selection or hit test at once and could not work with
  // another owner.
  auto* engine = dynamic_cast<TVYRTreeListSubClass*>(AOwner);
  if (!engine)
    throw EInvalidOperation(String(T::StaticClassName()) + L" needs a tree list");
  return New<T>(engine);
}
} // namespace

VYR_IMPLEMENT_CLASS(TVYRTreeListColumnCustomDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListColumnDragMoveObject, TVYRTreeListColumnCustomDragObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListColumnDragResizeObject, TVYRTreeListColumnCustomDragObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListDropTargetViewInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListDragAndDropController, TVYRCompoundControlDragAndDropController)
VYR_IMPLEMENT_CLASS(TVYRTreeListDropTarget, TVYRDropTarget)
VYR_IMPLEMENT_CLASS(TVYRTreeListCustomDragSortingDropTarget, TVYRTreeListDropTarget)
VYR_IMPLEMENT_CLASS_F(TVYRTreeListNodeDragSortingDropTarget, TVYRTreeListCustomDragSortingDropTarget,
    &SortingTargetFactory<TVYRTreeListNodeDragSortingDropTarget>)
VYR_IMPLEMENT_CLASS_F(TVYRTreeListGroupDragSortingDropTarget, TVYRTreeListCustomDragSortingDropTarget,
    &SortingTargetFactory<TVYRTreeListGroupDragSortingDropTarget>)
VYR_IMPLEMENT_CLASS(TVYRTreeListCustomDragSortingObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListGroupDragObject, TVYRTreeListCustomDragSortingObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListSelectionRectDragObject, TVYRTreeListCustomDragSortingObject)
VYR_IMPLEMENT_CLASS(TVYRTreeListNodeDragObject, TVYRTreeListSelectionRectDragObject)

namespace
{
// The library's "drag to remove" cursor in the screen's cursor table.
constexpr TCursor crColumnDragRemove = -31;

} // namespace

// ---------------------------------------------------------------------------------------------
// Hand-outs of the view infos and the engine

TVYRCompoundControlDragObject* TVYRTreeListColumnViewInfo::CreateDragObject(TVYRHitTestInfo* AHitTest)
{
  // The sizing zone is part of the header, so it is asked for first; the rest of the header starts
  // a move.
  if (AHitTest->HitObjectFlags(hofColumnSizing))
    return New<TVYRTreeListColumnDragResizeObject>(this);
  return New<TVYRTreeListColumnDragMoveObject>(this);
}

TVYRCompoundControlDragObject* TVYRTreeListNodeViewInfo::CreateDragObject(TVYRHitTestInfo* AHitTest)
{
  TObject* hit = AHitTest->HitObject();
  if (!hit || !hit->InheritsFrom(TVYRTreeListNode::StaticClass()))
    return nullptr;
  return New<TVYRTreeListNodeDragObject>(static_cast<TVYRTreeListNode*>(hit));
}

TVYRCompoundControlDragObject* TVYRTreeListGroupViewInfo::CreateDragObject(TVYRHitTestInfo* AHitTest)
{
  TObject* hit = AHitTest->HitObject();
  if (!hit || !hit->InheritsFrom(TVYRTreeListGroup::StaticClass()))
    return nullptr;
  return New<TVYRTreeListGroupDragObject>(static_cast<TVYRTreeListGroup*>(hit));
}

TVYRCompoundControlDragObject* TVYRTreeListContentViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  // Empty space: the rubber band, as long as there is a row to select.
  if (FViewItems->Count() == 0)
    return nullptr;
  return New<TVYRTreeListSelectionRectDragObject>(nullptr);
}

TVYRCompoundControlDragAndDropController* TVYRTreeListSubClass::CreateDragAndDropController()
{
  return New<TVYRTreeListDragAndDropController>(this);
}

void TVYRTreeListSubClass::DragAndDropRemoving(TObject* AObject)
{
  // Gone already while the engine itself goes.
  TVYRCompoundControlDragAndDropController* controller = DragAndDropController();
  // The type is checked before the cast because the engine may hold a controller of the base
  // class, which has no drop target object to forget.
  if (!controller || !controller->InheritsFrom(TVYRTreeListDragAndDropController::StaticClass()))
    return;
  auto* treeController = static_cast<TVYRTreeListDragAndDropController*>(controller);
  // Nil: every node below the root goes at once (Clear, with at least one): the drop target goes
  // with them when it is one of them, and any of them stands for the rest otherwise.
  if (!AObject)
  {
    TObject* target = treeController->DropTargetObject();
    AObject = target && target != FRootNode && target->InheritsFrom(TVYRTreeListNode::StaticClass())
        ? target
        : FRootNode->ChildList()->First();
  }
  treeController->Removing(AObject);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumnCustomDragObject

TVYRTreeListColumnCustomDragObject::TVYRTreeListColumnCustomDragObject(TVYRTreeListColumnViewInfo* AColumnViewInfo)
    : FColumn(AColumnViewInfo->Column()), FColumnViewInfo(AColumnViewInfo), FSubClass(AColumnViewInfo->GetSubClass())
{
}

TVYRTreeListColumnBarViewInfo* TVYRTreeListColumnCustomDragObject::GetColumnBarViewInfo() const
{
  // Null while the engine has no content view info, so every caller tests the result before using
  // the bar.
  TVYRTreeListContentViewInfo* content = FSubClass->ContentViewInfo();
  return content ? content->ColumnBarViewInfo() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumnDragMoveObject

bool TVYRTreeListColumnDragMoveObject::DragStart()
{
  // This option gates the whole drag: with it off, a column cannot be dragged off the bar to hide
  // it either, whatever ColumnVisibility says.
  if (!GetSubClass()->OptionsCustomizing()->ColumnOrder())
    return false;
  InitializePreview(ColumnViewInfo());
  CreateAutoScrollTimer(10);
  return true;
}

TVYRTreeListColumnViewInfo* TVYRTreeListColumnDragMoveObject::HitHeader() const
{
  // Reads the hit test as it stands and does not refresh it. Code that moves the content under a
  // still mouse has to update the hit test first, as DoAutoScroll does.
  TObject* hit = HitTest()->HitObject();
  if (hit && hit->InheritsFrom(TVYRTreeListColumnViewInfo::StaticClass()))
    return static_cast<TVYRTreeListColumnViewInfo*>(hit);
  return nullptr;
}

void TVYRTreeListColumnDragMoveObject::DragMove(const TPoint& P, int32_t&, int32_t&)
{
  TVYRTreeListColumnBarViewInfo* bar = GetColumnBarViewInfo();
  // The bar can reach beyond the visible control, so the scroll zones are measured on the part of
  // it that shows. With a visible part from 0 to 600, X below 50 gives 1 and X above 550 gives -1.
  const TRect area = bar ? TRect::Intersect(bar->Bounds(), GetSubClass()->Bounds()) : TRect();
  // Near either end of the bar the content scrolls towards that end (pixels, not scaled).
  UpdateAutoScrollDirection(P.X < area.Left + 50 ? 1 : P.X > area.Right - 50 ? -1 : 0);
  UpdateHighlight();
  if (HitHeader())
    UpdateCursor(crDefault);
  else if (GetSubClass()->OptionsCustomizing()->ColumnVisibility())
    UpdateCursor(crColumnDragRemove);
}

void TVYRTreeListColumnDragMoveObject::DoAutoScroll(int32_t ADirection)
{
  TVYRTreeListSubClass* subClass = GetSubClass();
  // The sign is turned round here: direction 1, from the left end, scrolls by -10, and -1, from
  // the right end, by +10. The headers then lie elsewhere under a mouse that has not moved, hence
  // the new hit test before the highlight.
  subClass->ScrollBy(ADirection * -10, 0);
  subClass->UpdateHitTest();
  UpdateHighlight();
}

void TVYRTreeListColumnDragMoveObject::UpdateHighlight()
{
  TRect r;
  if (TVYRTreeListColumnViewInfo* header = HitHeader())
  {
    // The mark is a strip one pixel wide on the edge where the column will land. For a header from
    // 100 to 180 it covers 99 to 100 when the column goes before it, and 179 to 180 when it goes
    // after it.
    r = header->Bounds();
    // Onto a header at or before the dragged one: the column goes before it; else after it.
    if (Column()->DrawIndex() >= header->Column()->DrawIndex())
      r.Right = r.Left;
    r.Left = r.Right - 1;
    // Left of the first header the strip would lie outside the bar, where nobody sees it.
    if (TVYRTreeListColumnBarViewInfo* bar = GetColumnBarViewInfo(); bar && r.Left < bar->Bounds().Left)
      r = TRect(bar->Bounds().Left, r.Top, bar->Bounds().Left + 1, r.Bottom);
  }
  UpdateHighlight(r);
}

void TVYRTreeListColumnDragMoveObject::UpdateHighlight(const TRect& R)
{
  // Mouse moves within the same header give the same strip, so they cause no repaint.
  if (R == FHighlightRect)
    return;
  FHighlightRect = R;
  TVYRTreeListSubClass* subClass = GetSubClass();
  // The whole bar is repainted, not just the strip: the arrows are wider than the strip, and the
  // mark at the former place has to vanish too.
  if (TVYRTreeListColumnBarViewInfo* bar = GetColumnBarViewInfo())
    subClass->InvalidateRect(bar->Bounds());
  subClass->Update();
}

void TVYRTreeListColumnDragMoveObject::Draw(TCanvas* ACanvas)
{
  if (FHighlightRect.IsEmpty())
    return;
  const TColor color = ACanvas->Font()->Color();
  ACanvas->Brush()->SetColor(color);
  ACanvas->FillRect(FHighlightRect);
  // The arrows are drawn for one and a half times the current DPI, so 96 gives 144. The same unit
  // goes to the measuring and the drawing call, or the arrows would not fit their rectangles.
  const int32_t unit = MulDiv(CurrentDpi(), 3, 2);
  const int32_t centre = FHighlightRect.Left + FHighlightRect.Width() / 2;
  const TSize down = vyGetArrowSize(makBottom, unit);
  // One arrow hangs from the top of the strip and points down, the other stands on its bottom and
  // points up; both are centred on the strip.
  vyDrawArrow(ACanvas,
      TRect(centre - down.cx / 2, FHighlightRect.Top, centre - down.cx / 2 + down.cx, FHighlightRect.Top + down.cy - 1), color,
      makBottom, unit);
  const TSize up = vyGetArrowSize(makTop, unit);
  vyDrawArrow(ACanvas,
      TRect(centre - up.cx / 2, FHighlightRect.Bottom - up.cy, centre - up.cx / 2 + up.cx, FHighlightRect.Bottom), color, makTop,
      unit);
}

void TVYRTreeListColumnDragMoveObject::DragFinished(bool ACancelled)
{
  {
    // The mark goes however the drop ends.
    TLeaveGuard clearMark([this] { UpdateHighlight(TRect()); });
    // Uses the header under the mouse at the time of the drop: on a header the column takes that
    // header's draw index, and anywhere else it is hidden if the options allow it. A cancelled
    // drag changes nothing.
    if (!ACancelled)
    {
      if (TVYRTreeListColumnViewInfo* header = HitHeader())
        Column()->SetDrawIndex(header->Column()->DrawIndex());
      else if (GetSubClass()->OptionsCustomizing()->ColumnVisibility())
        Column()->SetVisible(false);
    }
  }
  // The inner block has ended by now, so the mark is cleared before the inherited code finishes
  // the drag.
  TVYRTreeListColumnCustomDragObject::DragFinished(ACancelled);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumnDragResizeObject

bool TVYRTreeListColumnDragResizeObject::DragStart()
{
  return ColumnViewInfo()->CanResize();
}

void TVYRTreeListColumnDragResizeObject::DragMove(const TPoint& P, int32_t& ADeltaX, int32_t&)
{
  TVYRTreeListContentViewInfo* content = GetSubClass()->ContentViewInfo();
  if (!content)
    return;
  // The rows keep their places; only the widths are measured again.
  content->LockViewItemsPlacement();
  // The guard unlocks on every way out, including the early return for auto-width columns and an
  // exception from SetWidth.
  TLeaveGuard unlock([content] { content->UnlockViewItemsPlacement(); });
  if (GetSubClass()->OptionsView()->Columns()->AutoWidth())
  {
    DragMoveAutoWidthColumns(P, ADeltaX);
    return;
  }
  // Widths are stored unscaled while the mouse moves in device pixels. At double scaling a width
  // of 100 shows as 200; a move of 5 asks for 102.5, which no integer width can hold, so the edge
  // moves by 4 or 6 and ADeltaX reports that.
  const int32_t dpi = CurrentDpi();
  const int32_t before = dpiApply(Column()->Width(), dpi);
  Column()->SetWidth(dpiRevert(before + ADeltaX, dpi));
  // The distance the edge really moved, so the anchor stays on the edge.
  ADeltaX = dpiApply(Column()->Width(), dpi) - before;
}

// With automatic widths the columns share a fixed space, so the dragged column and its right
// neighbour trade width and the sum of the two stays the same.
void TVYRTreeListColumnDragResizeObject::DragMoveAutoWidthColumns(const TPoint&, int32_t& ADeltaX)
{
  TVYRTreeListColumnBarViewInfo* bar = GetColumnBarViewInfo();
  if (!bar)
    return;
  // The neighbour is the next shown column: a hidden one has no width to trade on screen.
  TVYRTreeListColumnViewInfo* header = nullptr;
  // A column without a header, or the last one shown, has no neighbour to trade with. Zero as the
  // distance moved tells the caller that the edge stayed where it was.
  if (!bar->GetColumnViewInfo(Column(), header) || header->VisibleIndex() + 1 >= bar->HeaderCount())
  {
    ADeltaX = 0;
    return;
  }
  TVYRTreeListColumn* next = bar->Header(header->VisibleIndex() + 1)->Column();
  const int32_t dpi = CurrentDpi();
  // Several SetWidth calls follow; the guard holds them together as one update, so no layout is
  // made from half-changed widths.
  TUpdateGuard<TVYRTreeListSubClass> update(GetSubClass());
  // The widths shown become the stored ones, so only the two columns change.
  for (int32_t i = 0, n = bar->HeaderCount(); i < n; ++i)
    bar->Header(i)->Column()->SetWidth(dpiRevert(bar->Header(i)->ActualWidth(), dpi));
  // B gives width to A: moving the edge right shrinks the next column, left shrinks this one.
  TVYRTreeListColumn* a = Column();
  TVYRTreeListColumn* b = next;
  int32_t sign = 1;
  if (ADeltaX <= 0)
  {
    std::swap(a, b);
    sign = -1;
  }
  // Example at 96 DPI with widths 100 and 80. A move of +15 shrinks the next column to 65 and
  // widens this one to 115. A move of -15 swaps the roles: this column shrinks to 85 and the next
  // one grows to 95.
  const int32_t widthB = b->Width();
  const int32_t scaledB = dpiApply(widthB, dpi);
  b->SetWidth(dpiRevert(scaledB - sign * ADeltaX, dpi));
  // The width is read back, as SetWidth may not end up with exactly the value asked for. The sign
  // restores the direction, so a move to the left is reported as a negative distance.
  ADeltaX = sign * (scaledB - dpiApply(b->Width(), dpi));
  // Worked out in stored units from what b really gave up, so the sum of the two widths is kept
  // exactly, without rounding errors that add up over many moves.
  a->SetWidth(a->Width() + widthB - b->Width());
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListDropTargetViewInfo

namespace
{
// Looks up the row cell that shows a node or group. Null means that there is no content, no object
// or no row for it, for example when its parent is collapsed, so the result has to be tested.
TVYRTreeListContentCell* FindRow(TVYRTreeListContentViewInfo* AContent, TObject* AObject)
{
  TVYRTreeListContentCell* cell = nullptr;
  if (!AContent || !AObject || !AContent->ViewItems()->Find(AObject, cell))
    return nullptr;
  return cell;
}

template <class I>
bool ObjectSupports(TObject* AObject, TComPtr<I>& AIntf)
{
  // The null test comes first because callers pass the drop target object, which is null when
  // there is no target.
  return AObject && Supports(AObject, AIntf);
}

TVYRTreeListNode* AsNode(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()) ? static_cast<TVYRTreeListNode*>(AObject) : nullptr;
}

TVYRTreeListGroup* AsGroup(TObject* AObject)
{
  return AObject && AObject->InheritsFrom(TVYRTreeListGroup::StaticClass()) ? static_cast<TVYRTreeListGroup*>(AObject) : nullptr;
}

TVYRTreeListHitTest* TreeListHitTest(TVYRTreeListSubClass* AEngine)
{
  return AEngine->HitTest();
}
} // namespace

TVYRTreeListDropTargetViewInfo* TVYRTreeListContentViewInfo::CreateDropTargetViewInfo()
{
  return New<TVYRTreeListDropTargetViewInfo>(this);
}

void TVYRTreeListContentViewInfo::FreeDropTargetViewInfo()
{
  FreeAndNil(FDropTargetViewInfo);
}

void TVYRTreeListContentViewInfo::DrawDropTarget(TCanvas* ACanvas)
{
  // The rows may have moved since the target was set (scrolling, expanding).
  if (FDropTargetViewInfo && FDropTargetViewInfo->Controller()->DropTargetObject())
  {
    FDropTargetViewInfo->Calculate();
    FDropTargetViewInfo->Draw(ACanvas);
  }
}

TVYRTreeListDragAndDropController* TVYRTreeListDropTargetViewInfo::Controller() const
{
  // The cast relies on the engine making its controller in CreateDragAndDropController, which
  // returns this class.
  return static_cast<TVYRTreeListDragAndDropController*>(FContent->GetSubClass()->DragAndDropController());
}

void TVYRTreeListDropTargetViewInfo::Calculate()
{
  // Cleared first, so that an early return leaves an empty rectangle, which Draw and Invalidate
  // both take as no marker.
  FBounds = TRect();
  TObject* target = Controller()->DropTargetObject();
  TObject* actual = target;
  // After an expanded object means after what it shows last.
  if (Controller()->DropTargetObjectInsertMode() == dtimAfter)
    for (;;)
    {
      // Walks down through the last entry of each expanded level. With A expanded to B and C, and
      // C expanded to D, a marker after A goes below D, since that is where the next sibling of A
      // would show. Collapsed or empty objects end the walk.
      TComPtr<IVYRExpandableObject> expandable;
      if (!ObjectSupports(actual, expandable) || !expandable->GetExpanded())
        break;
      if (TVYRTreeListGroup* group = AsGroup(actual))
      {
        if (group->Links()->Count() == 0)
          break;
        actual = group->Links()->Last();
      }
      else if (TVYRTreeListNode* node = AsNode(actual))
      {
        if (!node->ChildList() || node->ChildList()->Count() == 0)
          break;
        actual = node->ChildList()->Last();
      }
      else
        break;
    }
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  TVYRTreeListContentCell* actualRow = FindRow(content, actual);
  if (!actualRow)
    return;
  FBounds = actualRow->GetBounds();
  // The vertical place comes from the last visible row, but the left and right edges come from the
  // target itself, so a line below a deep descendant still starts at the target's level.
  if (TVYRTreeListContentCell* targetRow = FindRow(content, target))
  {
    const TRect row = targetRow->GetBounds();
    FBounds.Left = row.Left;
    FBounds.Right = row.Right;
    if (TVYRTreeListNode* node = AsNode(target))
    {
      // From the target's check box on: the marker shows the level the data goes to.
      TVYRTreeListNodeViewInfo* painter = content->NodeViewInfo();
      // One node view info serves all rows and describes the node it was last initialized with, so
      // this call has to come before its check box is read.
      painter->Initialize(node, row.Height());
      FBounds.Left = row.Left + painter->CheckBoxRect().Left;
    }
  }
  CalculateBounds(FBounds);
}

// Calculate passes FBounds itself as R. Each branch must therefore read all it needs from R before
// it assigns FBounds; an assignment in two steps would change R halfway.
void TVYRTreeListDropTargetViewInfo::CalculateBounds(const TRect& R)
{
  FInsertMode = Controller()->DropTargetObjectInsertMode();
  const int32_t height = MeasureHeight();
  // Centres the line on a row edge. With a height of 3 and an edge at 40 it runs from 39 to 42, so
  // it overlaps both neighbouring rows.
  auto line = [&](int32_t ALeft, int32_t AY) { return TRect(ALeft, AY - height / 2, R.Right, AY - height / 2 + height); };
  switch (FInsertMode)
  {
  case dtimBefore:
    FBounds = line(R.Left, R.Top);
    break;
  case dtimAfter:
    FBounds = line(R.Left, R.Bottom);
    break;
  case dtimInto:
  {
    TVYRTreeListContentViewInfo* content = ContentViewInfo();
    // Indented by four levels from the target's left edge, to tell a new child from a sibling
    // dropped after the same row. A left edge of 30 and a level indent of 20 give 110.
    FBounds = line(R.Left + (content ? 4 * content->GetLevelIndent() : 0), R.Bottom);
    break;
  }
  default:
    FBounds = R;
    break;
  }
}

int32_t TVYRTreeListDropTargetViewInfo::MeasureHeight()
{
  return dpiApply(3, Controller()->GetCurrentDpi());
}

void TVYRTreeListDropTargetViewInfo::Draw(TCanvas* ACanvas)
{
  if (FBounds.IsEmpty())
    return;
  const TColor color = Controller()->GetSubClass()->Style()->RowColorText()->AsColor();
  if (FInsertMode == dtimOver)
    vyDrawFrame(ACanvas, FBounds, color, MeasureHeight());
  else
    vyFillRect(ACanvas, FBounds, color);
}

void TVYRTreeListDropTargetViewInfo::Invalidate()
{
  // Works on the rectangle of the last Calculate. To erase a marker this has to run before
  // Calculate replaces the rectangle, and once more afterwards to show the new one.
  if (!FBounds.IsEmpty())
    Controller()->SubClass()->InvalidateRect(FBounds);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListDragAndDropController

TVYRTreeListDragAndDropController::TVYRTreeListDragAndDropController(TVYRTreeListSubClass* ASubClass)
    : TVYRCompoundControlDragAndDropController(ASubClass)
{
}

void TVYRTreeListDragAndDropController::BeforeDestruction()
{
  TVYRCompoundControlDragAndDropController::BeforeDestruction();
}

TVYRTreeListDropTargetViewInfo* TVYRTreeListDragAndDropController::GetDropTargetViewInfo() const
{
  TVYRTreeListContentViewInfo* content = GetSubClass()->ContentViewInfo();
  return content ? content->DropTargetViewInfo() : nullptr;
}

// Stores the place and returns true only if object or mode changed. DoOver relies on this: it
// restarts the expand timer for a new place only, so resting on one row lets the timer run out.
bool TVYRTreeListDragAndDropController::UpdateDropInfo(TObject* AObject, TVYRTreeListDropTargetInsertMode AMode)
{
  if (AObject == FDropTargetObject && AMode == FDropTargetObjectInsertMode)
    return false;
  TVYRTreeListDropTargetViewInfo* marker = GetDropTargetViewInfo();
  if (marker)
    marker->Invalidate();
  // The place is stored even without a marker, because the drop reads it from here and not from
  // the view info.
  FDropTargetObject = AObject;
  FDropTargetObjectInsertMode = AMode;
  if (marker)
  {
    marker->Calculate();
    marker->Invalidate();
  }
  return true;
}

void TVYRTreeListDragAndDropController::Removing(TObject* AObject)
{
  // A drop can remove or move nodes itself. Without the flag set by DoDrop, such a removal would
  // cancel the very drag that is being completed.
  if (!FDropping)
    Cancel();
  // The controller holds a bare pointer, which must not outlive the object. The old marker is
  // invalidated first; Calculate without a target then leaves it empty.
  if (AObject == FDropTargetObject)
  {
    TVYRTreeListDropTargetViewInfo* marker = GetDropTargetViewInfo();
    if (marker)
      marker->Invalidate();
    FDropTargetObject = nullptr;
    if (marker)
      marker->Calculate();
  }
}

TVYRDropTarget* TVYRTreeListDragAndDropController::CreateDefaultDropTarget()
{
  // A drag cancelled while the engine goes puts no new target on a window that is going too.
  if (GetSubClass()->IsDestroying() || !GetSubClass()->OptionsBehavior()->DropTarget())
    return nullptr;
  return New<TVYRTreeListDropTarget>(GetSubClass());
}

void TVYRTreeListDragAndDropController::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlDragAndDropController::ProcessChanges(AChanges);
  // Null brings back the default target, made anew under the changed options. During a drag this
  // is left alone, as it would replace the sorting target in use; the end of the drag restores the
  // default anyway.
  if (AChanges.Contains(tlChangeDropOptions) && !IsActive())
    UpdateDropTarget(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListDropTarget

TVYRTreeListDropTarget::TVYRTreeListDropTarget(TVYRTreeListSubClass* AEngine) : TVYRDropTarget(nullptr), FSubClass(AEngine)
{
  SetTarget(AEngine->Container()->GetControl());
}

void TVYRTreeListDropTarget::BeforeDestruction()
{
  // The timer's callback holds a pointer to this target, so the timer has to go first.
  FreeAndNil(FAutoExpandTimer);
  TVYRDropTarget::BeforeDestruction();
}

TVYRTreeListDragAndDropController* TVYRTreeListDropTarget::Controller() const
{
  return static_cast<TVYRTreeListDragAndDropController*>(FSubClass->DragAndDropController());
}

TRect TVYRTreeListDropTarget::GetTargetClientRect()
{
  TVYRTreeListContentViewInfo* content = FSubClass->ContentViewInfo();
  return content ? content->ViewItemsArea() : TRect();
}

TPoint TVYRTreeListDropTarget::ScreenToClient(const TPoint& P)
{
  return FSubClass->ScreenToClient(P);
}

void TVYRTreeListDropTarget::DoScroll(int32_t ALines, TVYRMouseWheelDirection ADirection, const TPoint&)
{
  if (TVYRTreeListContentViewInfo* content = FSubClass->ContentViewInfo())
    content->ScrollByLines(ALines, ADirection);
}

void TVYRTreeListDropTarget::DoEnter()
{
  if (!FAutoExpandTimer)
    FAutoExpandTimer = New<TVYRTimer>([this](TObject*) { AutoExpandTimerHandler(); }, 1000, false, false);
}

void TVYRTreeListDropTarget::DoLeave()
{
  // Ends the stay: no timer, no permission and no marker. A drop after this would be refused and
  // would find no target, so callers drop first and leave afterwards.
  FreeAndNil(FAutoExpandTimer);
  FLastAllowed = false;
  Controller()->UpdateDropInfo(nullptr, dtimInto);
}

void TVYRTreeListDropTarget::AutoExpandTimerHandler()
{
  // Fires once for each place; DoOver starts it again when the place changes. With no target, or
  // one that cannot expand, nothing happens.
  FAutoExpandTimer->SetEnabled(false);
  TComPtr<IVYRExpandableObject> expandable;
  if (ObjectSupports(Controller()->DropTargetObject(), expandable))
    expandable->SetExpanded(true);
}

bool TVYRTreeListDropTarget::CanChangeNodeLevel()
{
  return FSubClass->OptionsBehavior()->DropTargetAllowCreateLevel();
}

TVYRTreeListDropTargetInsertMode TVYRTreeListDropTarget::CalculateInsertMode(TVYRTreeListNode* ANode)
{
  TVYRTreeListContentViewInfo* content = FSubClass->ContentViewInfo();
  TVYRTreeListContentCell* cell = FindRow(content, ANode);
  // Without a row there is no geometry to compare with, so the data go after the node.
  if (!cell)
    return dtimAfter;
  const TRect row = cell->GetBounds();
  const TPoint hit = FSubClass->HitTest()->HitPoint();
  if (CanChangeNodeLevel())
  {
    TVYRTreeListNodeViewInfo* painter = content->NodeViewInfo();
    painter->Initialize(ANode, row.Height());
    // The first cell's text start: level indent, expand button, check box and image included.
    const int32_t textStart = painter->GetCellTextExtends(nullptr).Left;
    // Far enough right of the text, the data become a child. With the row at 0, the text at 60 and
    // a height of 20, the limit is 120: an X of 121 gives dtimInto, while 120 is still decided by
    // the row's halves.
    if (row.Left + textStart + 3 * row.Height() < hit.X)
      return dtimInto;
  }
  // The exact middle counts as the upper half: in a row from 100 to 120, Y 110 gives before and
  // 111 gives after.
  return row.Top + row.Height() / 2 < hit.Y ? dtimAfter : dtimBefore;
}

bool TVYRTreeListDropTarget::CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode)
{
  // Leaves both output parameters untouched when it returns false, so DoOver keeps its null target
  // and no marker shows.
  TVYRTreeListHitTest* hit = TreeListHitTest(FSubClass);
  if (hit->GetHitAtNode())
  {
    ATarget = hit->GetNode();
    AMode = CalculateInsertMode(hit->GetNode());
    return true;
  }
  if (hit->GetHitAtContentArea())
  {
    // Below or between the rows: appended at the end.
    ATarget = nullptr;
    AMode = dtimAfter;
    return true;
  }
  return false;
}

void TVYRTreeListDropTarget::DoOver(TShiftState, const TPoint& P, String&, bool& AAllow, TVYRDropAction& AAction)
{
  // Refused until proven otherwise, so the early return below also leaves a refusal behind for
  // DoDrop.
  AAllow = false;
  FLastAllowed = false;
  TVYRTreeListDragAndDropController* controller = Controller();
  // The tree list's own drag, also an OLE drag it started: under Wine that one runs inside the
  // drag start, before the internal drag counts as active.
  const bool ownDrag = controller->IsActive() || controller->IsDropSourceOperation();
  // Without drag sorting the tree list never takes its own data.
  if (!FSubClass->OptionsBehavior()->DragSorting() && ownDrag)
    return;
  // The point arrives in screen coordinates. Scrolling is checked before the hit test, so the
  // target is sought among the rows where any scrolling has left them.
  const TPoint client = ScreenToClient(P);
  CheckContentScrolling(client);
  TObject* target = nullptr;
  TVYRTreeListDropTargetInsertMode mode = dtimInto;
  FSubClass->UpdateHitTest(client);
  AAllow = CalculateDropTarget(target, mode);
  // Data from elsewhere: the host decides last.
  if (AAllow && !ownDrag)
    FSubClass->DoDropOver(this, AAction, target, mode, AAllow);
  FLastAllowed = AAllow;
  // The marker follows the place also where it is refused: the cursor tells the refusal.
  if (controller->UpdateDropInfo(target, mode) && FAutoExpandTimer)
    FAutoExpandTimer->Restart();
}

void TVYRTreeListDropTarget::DoDrop(TShiftState, const TPoint&, TVYRDropAction AAction)
{
  // The drop hook hands no drop on after a refused DragOver, and drag sorting drops only where
  // allowed; this target still keeps its own answer, so a place it refused takes none.
  if (!FLastAllowed)
    return;
  TVYRTreeListDragAndDropController* controller = Controller();
  // Tells Removing that changes to the nodes now come from the drop. The guard takes the flag back
  // even if the drop throws.
  controller->SetDropping(true);
  TLeaveGuard dropped([controller] { controller->SetDropping(false); });
  DoDropCore(AAction);
}

void TVYRTreeListDropTarget::DoDropCore(TVYRDropAction AAction)
{
  TVYRTreeListDragAndDropController* controller = Controller();
  // The host gets a null node when the data are to be appended at the end.
  FSubClass->DoDrop(this, AAction, AsNode(controller->DropTargetObject()), controller->DropTargetObjectInsertMode());
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListCustomDragSortingDropTarget

void TVYRTreeListCustomDragSortingDropTarget::DoDropCore(TVYRDropAction)
{
  TVYRTreeListSubClass* engine = GetSubClass();
  engine->BeginLongOperation();
  TLeaveGuard endLong([engine] { engine->EndLongOperation(); });
  // The guards are released in reverse order: the update ends first, so whatever it sets off still
  // falls within the long operation. DoDragSorting runs while both are held.
  TUpdateGuard<TVYRTreeListSubClass> update(engine);
  DoDropObjects();
  engine->DoDragSorting();
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListNodeDragSortingDropTarget

TVYRTreeListNodeDragSortingDropTarget::TVYRTreeListNodeDragSortingDropTarget(TVYRTreeListSubClass* AEngine)
    : TVYRTreeListCustomDragSortingDropTarget(AEngine), FNodes(New<TVYRTreeListNodeList>())
{
  // Takes a copy of the selection when the drag begins. Later changes to the selection do not
  // alter what is moved.
  PopulateSelection();
}

TVYRTreeListNodeDragSortingDropTarget::~TVYRTreeListNodeDragSortingDropTarget()
{
  FreeAndNil(FNodes);
}

bool TVYRTreeListNodeDragSortingDropTarget::CanChangeNodeLevel()
{
  return GetSubClass()->OptionsBehavior()->DragSortingAllowChangeLevel();
}

void TVYRTreeListNodeDragSortingDropTarget::PopulateSelection()
{
  TVYRTreeListSubClass* engine = GetSubClass();
  if (engine->SelectedCount() == 0)
    return;
  for (int32_t i = 0; i < engine->SelectedCount(); ++i)
    FNodes->Add(engine->Selected(i));
  // The first node sets the standard. All others have to share its group, and also its parent
  // unless levels may change.
  TVYRTreeListNode* first = FNodes->First();
  FParent = first->Parent();
  FGroup = first->TopLevel()->Group();
  // Called from the constructor, so this class's version runs and not one from a derived class.
  const bool changeLevel = CanChangeNodeLevel();
  for (int32_t i = 0; i < FNodes->Count(); ++i)
  {
    TVYRTreeListNode* node = FNodes->Items(i);
    if (node->TopLevel()->Group() != FGroup || (!changeLevel && node->Parent() != FParent))
    {
      // The selection cannot move as one: nothing is dropped in this drag.
      FNodes->Clear();
      FParent = nullptr;
      FGroup = nullptr;
      return;
    }
  }
}

bool TVYRTreeListNodeDragSortingDropTarget::IsDragged(TVYRTreeListNode* ANode) const
{
  // Accepts null, so callers can pass a previous or next sibling without testing whether there is
  // one.
  return ANode && FNodes->IndexOf(ANode) >= 0;
}

bool TVYRTreeListNodeDragSortingDropTarget::CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode)
{
  if (FNodes->Count() == 0)
    return false;
  TVYRTreeListHitTest* hit = TreeListHitTest(GetSubClass());
  TVYRTreeListNode* target = nullptr;
  if (hit->GetHitAtNode())
  {
    TVYRTreeListNode* node = hit->GetNode();
    // A place in another group is refused, and so are the dragged nodes and their children: a node
    // must not end up below itself.
    if (node->TopLevel()->Group() != FGroup || IsDragged(node) || FNodes->IsChild(node))
      return false;
    if (!CanChangeNodeLevel() && node->Parent() != FParent)
      return false;
    target = node;
    AMode = CalculateInsertMode(node);
  }
  else if (hit->GetHitAtGroup())
  {
    // On the header of the nodes' own group, the drop goes before the group's first node. An empty
    // group offers no node to aim at.
    TVYRTreeListGroup* group = hit->GetGroup();
    if (group != FGroup || group->Links()->Count() == 0)
      return false;
    target = group->Links()->First();
    AMode = dtimBefore;
  }
  else
    return false;
  // Set before the checks that follow, so a refused place is still reported to DoOver and the
  // marker can show there.
  ATarget = target;
  // Places that would change nothing.
  switch (AMode)
  {
  // With siblings A, B and C and B being dragged, before B, before C and after A all leave the
  // order as it is, so they are refused.
  case dtimBefore:
    if (IsDragged(target) || IsDragged(target->PrevSibling()))
      return false;
    break;
  case dtimAfter:
    if (IsDragged(target) || IsDragged(target->NextSibling()))
      return false;
    break;
  case dtimInto:
    if (IsDragged(target))
      return false;
    break;
  default:
    break;
  }
  return GetSubClass()->DoDragSortingOver(target, AMode);
}

void TVYRTreeListNodeDragSortingDropTarget::DoDropObjects()
{
  TVYRTreeListSubClass* engine = GetSubClass();
  TVYRTreeListDragAndDropController* controller = Controller();
  TVYRTreeListNode* target = AsNode(controller->DropTargetObject());
  if (!target || FNodes->Count() == 0)
    return;
  const TVYRTreeListDropTargetInsertMode mode = controller->DropTargetObjectInsertMode();
  // True means that the host has done the move itself; the built-in one is then skipped, but the
  // change of order is still announced below.
  if (!engine->DoDragSortingDrop(target, mode))
  {
    TVYRTreeListNode* parent;
    int32_t position;
    if (mode == dtimInto)
    {
      parent = target;
      position = target->ChildrenCount();
    }
    else
    {
      parent = target->Parent();
      // Counted while the dragged nodes still hold their old entries. The placeholders below keep
      // this index right.
      position = target->Index() + (mode == dtimAfter ? 1 : 0);
    }
    if (!parent)
      return;
    // Nodes from elsewhere are appended: the place computed above stays valid.
    for (int32_t i = 0; i < FNodes->Count(); ++i)
      FNodes->Items(i)->SetParent(parent);
    TVYRTreeListNodeList* children = parent->ChildList();
    // The dragged nodes' old entries become placeholders, so the place stays valid while they go
    // in; only the dragged ones: a node selected since the drag began stays where it is.
    for (int32_t i = 0; i < FNodes->Count(); ++i)
    {
      const int32_t index = children->IndexOf(FNodes->Items(i));
      if (index >= 0)
        children->SetItems(index, nullptr);
    }
    // Example: A, B, C, D with A dropped after C gives position 3. A's entry is emptied, A goes in
    // at 3 for null, B, C, A, D, and Pack leaves B, C, A, D. Taking A out first would have put it
    // after D. Adding i keeps the dragged nodes in their own order.
    for (int32_t i = 0; i < FNodes->Count(); ++i)
      children->Insert(position + i, FNodes->Items(i));
    children->Pack();
    // Only the root has no parent; any other new parent is expanded so that the moved nodes can be
    // seen.
    if (parent->Parent())
      parent->SetExpanded(true);
  }
  engine->Changed(tlChangeNodeOrder);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListGroupDragSortingDropTarget

TVYRTreeListGroupDragSortingDropTarget::TVYRTreeListGroupDragSortingDropTarget(TVYRTreeListSubClass* AEngine)
    : TVYRTreeListCustomDragSortingDropTarget(AEngine)
{
  // Finds the dragged group through the engine's hit test, so the target has to be created while
  // that still points at the group where the drag began.
  PopulateSelection();
}

void TVYRTreeListGroupDragSortingDropTarget::PopulateSelection()
{
  TVYRTreeListSubClass* engine = GetSubClass();
  TVYRTreeListHitTest* hit = TreeListHitTest(engine);
  if (!hit->GetHitAtGroup())
    return;
  TVYRTreeListGroup* group = hit->GetGroup();
  // A group outside the selection is dragged alone and the selected ones stay put. From a selected
  // group all selected groups go, in the order they have in the tree list.
  if (!group->Selected())
  {
    FGroups.push_back(group);
    return;
  }
  for (int32_t i = 0; i < engine->GroupCount(); ++i)
    if (engine->Groups(i)->Selected())
      FGroups.push_back(engine->Groups(i));
}

bool TVYRTreeListGroupDragSortingDropTarget::IsDragged(TVYRTreeListGroup* AGroup) const
{
  return AGroup && std::find(FGroups.begin(), FGroups.end(), AGroup) != FGroups.end();
}

bool TVYRTreeListGroupDragSortingDropTarget::CalculateDropTarget(TObject*& ATarget, TVYRTreeListDropTargetInsertMode& AMode)
{
  TVYRTreeListSubClass* engine = GetSubClass();
  TVYRTreeListHitTest* hit = TreeListHitTest(engine);
  TVYRTreeListGroup* group = nullptr;
  if (hit->GetHitAtNode())
    group = hit->GetNode()->TopLevel()->Group();
  else if (hit->GetHitAtGroup())
    group = hit->GetGroup();
  // Also refuses nodes that belong to no group.
  if (!group || IsDragged(group))
    return false;
  TVYRTreeListContentCell* row = FindRow(engine->ContentViewInfo(), group);
  if (!row)
    return false;
  ATarget = group;
  AMode = dtimBefore;
  // Over one of its nodes: after the group.
  if (hit->HitPoint().Y >= row->GetBounds().Bottom)
  {
    // Under an expanded group its nodes are in the way, so the place is expressed as before the
    // next group or, for the last group, as after its last node. DoDropObjects turns that node
    // back into its group.
    if (group->Expanded())
    {
      if (TVYRTreeListGroup* next = group->NextSibling())
        ATarget = next;
      else if (group->Links()->Count() > 0)
      {
        ATarget = group->Links()->Last();
        AMode = dtimAfter;
      }
      else
        AMode = dtimAfter;
    }
    else
      AMode = dtimAfter;
  }
  // With groups G1, G2 and G3 and G2 being dragged, after G1 and before G3 would change nothing. A
  // node as target needs no such test: it stands for the end of the last group, which is known not
  // to be dragged.
  if (TVYRTreeListGroup* target = AsGroup(ATarget))
  {
    if (IsDragged(target))
      return false;
    if (AMode == dtimAfter && IsDragged(target->NextSibling()))
      return false;
    if (AMode == dtimBefore && IsDragged(target->PrevSibling()))
      return false;
  }
  return true;
}

void TVYRTreeListGroupDragSortingDropTarget::DoDropObjects()
{
  if (FGroups.empty())
    return;
  TVYRTreeListDragAndDropController* controller = Controller();
  TObject* target = controller->DropTargetObject();
  TVYRTreeListGroup* group = AsGroup(target);
  if (!group)
    if (TVYRTreeListNode* node = AsNode(target))
      group = node->TopLevel()->Group();
  if (!group)
    return;
  // Counted with the dragged groups still in the list: G1 dropped after G3, the last of three,
  // gives 3. Move receives the index in that form.
  const int32_t index = group->Index() + (controller->DropTargetObjectInsertMode() == dtimAfter ? 1 : 0);
  GetSubClass()->Groups()->Move(index, FGroups);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListCustomDragSortingObject

TClass TVYRTreeListCustomDragSortingObject::GetDropTargetClass()
{
  return TVYRTreeListNodeDragSortingDropTarget::StaticClass();
}

TVYRTreeListCustomDragSortingDropTarget* TVYRTreeListCustomDragSortingObject::CreateSortingDropTarget()
{
  TObject* target = GetDropTargetClass()->Create(GetSubClass());
  // The class comes from an overridable method, so the created object is checked before the cast
  // and freed if it does not fit, as nobody else holds it yet.
  if (!target->InheritsFrom(TVYRTreeListCustomDragSortingDropTarget::StaticClass()))
  {
    target->Free();
    throw EInvalidOperation(ClassName() + L": no drag-sorting target class");
  }
  return static_cast<TVYRTreeListCustomDragSortingDropTarget*>(target);
}

bool TVYRTreeListCustomDragSortingObject::DragStart()
{
  TVYRTreeListOptionsBehavior* options = GetSubClass()->OptionsBehavior();
  // A drop source takes precedence over plain sorting. FDropTarget then stays null, so DragMove
  // and DragFinished skip their own drop handling and the drop operation does the work.
  if (options->DropSource())
  {
    // The host's OnDropSourceStart and OnDropSourceData decide what the drag carries.
    StartDropSource(TVYRDropSourceActions{dsaCopy}, this, nullptr);
    return true;
  }
  if (!options->DragSorting())
    return false;
  FDropTarget = CreateSortingDropTarget();
  FDropTarget->DoEnter();
  // The target is handed to the controller here. This object keeps just the pointer, and clears it
  // before the target is replaced at the end of the drag.
  UpdateDropTarget(FDropTarget);
  return true;
}

void TVYRTreeListCustomDragSortingObject::DragMove(const TPoint& P, int32_t&, int32_t&)
{
  if (!FDropTarget)
    return;
  FAllowed = true;
  String hint;
  TVYRDropAction action = daCopy;
  // The target expects screen coordinates, as it gets them from a system drag, and converts them
  // back itself.
  FDropTarget->DoOver(TShiftState(), SubClass()->ClientToScreen(P), hint, FAllowed, action);
  UpdateCursor(FAllowed ? crDrag : crNoDrop);
}

void TVYRTreeListCustomDragSortingObject::DragFinished(bool ACancelled)
{
  if (TVYRTreeListCustomDragSortingDropTarget* target = FDropTarget)
  {
    // The default target comes back however the drop and the leave go.
    TLeaveGuard restore([this] {
      // Cleared before UpdateDropTarget, so no pointer to the replaced target remains.
      FDropTarget = nullptr;
      UpdateDropTarget(nullptr);
    });
    if (!ACancelled && FAllowed)
    {
      try
      {
        // The place comes from the last DoOver, kept in the controller; DoDrop does not read the
        // point passed here.
        target->DoDrop(TShiftState(), SubClass()->ClientToScreen(HitTest()->HitPoint()), daCopy);
      }
      catch (const Exception&)
      {
        // A failed move ends the drag like any other drop; the tree list stays usable.
      }
    }
    // Has to follow the drop, since it clears the target and the permission that DoDrop reads. It
    // also runs after a cancelled drag or a caught exception, to remove the marker.
    target->DoLeave();
  }
  TVYRCompoundControlDragObject::DragFinished(ACancelled);
}

void TVYRTreeListCustomDragSortingObject::DropSourceBegin()
{
  // Dropped back onto this tree list, the data sort it.
  if (GetSubClass()->OptionsBehavior()->DragSorting())
    UpdateDropTarget(CreateSortingDropTarget());
}

void TVYRTreeListCustomDragSortingObject::DropSourceEnd(const TVYRDropSourceActions&, const TShiftState&)
{
  UpdateDropTarget(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListGroupDragObject

void TVYRTreeListGroupDragObject::CheckSelection()
{
  // A group that is already selected keeps the whole selection for the drag; any other replaces
  // it, within one update.
  if (FGroup->Selected())
    return;
  TVYRTreeListSubClass* engine = GetSubClass();
  TUpdateGuard<TVYRTreeListSubClass> update(engine);
  engine->SelectNone();
  engine->SelectObject(FGroup, smSelect, false);
}

void TVYRTreeListGroupDragObject::StartDropSource(const TVYRDropSourceActions& AActions, IVYRDropSourceOperation* AOperation,
    TObject* ASourceObject)
{
  // Has to come before the drop operation starts, because the sorting target made for it looks at
  // whether the group is selected.
  CheckSelection();
  TVYRTreeListCustomDragSortingObject::StartDropSource(AActions, AOperation, ASourceObject);
}

TClass TVYRTreeListGroupDragObject::GetDropTargetClass()
{
  return TVYRTreeListGroupDragSortingDropTarget::StaticClass();
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListSelectionRectDragObject

bool TVYRTreeListSelectionRectDragObject::CanStartSelectionMode()
{
  return GetSubClass()->OptionsSelection()->MultiSelect();
}

bool TVYRTreeListSelectionRectDragObject::DragStart()
{
  TVYRTreeListSubClass* engine = GetSubClass();
  // Where no rubber band may start, the drag moves the selection instead, provided there is one.
  if (!CanStartSelectionMode())
    return engine->HasSelection() && TVYRTreeListCustomDragSortingObject::DragStart();
  TVYRTreeListContentViewInfo* content = engine->ContentViewInfo();
  if (!content)
    return false;
  const TPoint origin = content->GetViewItemsOrigin();
  const TPoint hit = HitTest()->HitPoint();
  // Kept relative to the origin of the rows, so that scrolling does not shift it. A hit at Y 50
  // with the origin at -200 gives 250; once the origin is at -260, the start still lies at 250,
  // now just above the view.
  FStartPoint = TPoint(hit.X - origin.X, hit.Y - origin.Y);
  // Starting from the same node means that the selection stays as it is until the mouse reaches
  // another row.
  FLastHitNode = FStartNode;
  CreateAutoScrollTimer(0);
  FSelectionMode = true;
  return true;
}

void TVYRTreeListSelectionRectDragObject::DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY)
{
  if (!FSelectionMode)
  {
    TVYRTreeListCustomDragSortingObject::DragMove(P, ADeltaX, ADeltaY);
    return;
  }
  TVYRTreeListSubClass* engine = GetSubClass();
  TVYRTreeListContentViewInfo* content = engine->ContentViewInfo();
  TVYRTreeListHitTest* hit = engine->HitTest();
  if (!content)
    return;
  const TPoint hitPoint = hit->HitPoint();
  UpdateAutoScrollDirection(hitPoint, content->ViewItemsArea());
  const TPoint origin = content->GetViewItemsOrigin();
  const TPoint p(hitPoint.X - origin.X, hitPoint.Y - origin.Y);
  // Minimum and maximum keep the rectangle upright whichever way the mouse goes: from 150, 250 to
  // 100, 90 it becomes 100, 90, 150, 250.
  content->SetSelectionRect(TRect(std::min(FStartPoint.X, p.X), std::min(FStartPoint.Y, p.Y), std::max(FStartPoint.X, p.X),
      std::max(FStartPoint.Y, p.Y)));
  // For a drag begun on empty space, this row stands in for the start. It is sought again on each
  // move, because the sign of the distance, up or down, can change on the way.
  FNearestStartNode = content->FindNearestNode(FStartPoint, p.Y - FStartPoint.Y);
  TVYRTreeListNode* node = nullptr;
  if (hit->GetHitAtNode())
    node = hit->GetNode();
  else
  {
    // Beside the rows (a narrow column), the row at the start's horizontal place counts.
    hit->Reset();
    // The engine's own hit test is borrowed for a second probe, so the real mouse position is put
    // back afterwards. Adding the origin turns the stored start back into view coordinates.
    hit->SetHitPoint(TPoint(FStartPoint.X + origin.X, hitPoint.Y));
    content->CalculateHitTest(hit);
    if (hit->GetHitAtNode())
      node = hit->GetNode();
    hit->SetHitPoint(hitPoint);
    if (!node)
      node = content->FindNearestNode(p, p.Y - FStartPoint.Y);
  }
  // Nothing is selected again while the mouse stays on one row, though the rectangle has already
  // followed it.
  if (node == FLastHitNode)
    return;
  FLastHitNode = node;
  // The range runs from the row where the drag began or, failing that, from the nearest one in the
  // drag's direction. With no row at either end, the band covers nothing and the selection is
  // emptied.
  if (node && FStartNode)
    engine->SelectRange(FStartNode, node, false, true, smSelect);
  else if (node && FNearestStartNode)
    engine->SelectRange(FNearestStartNode, node, false, true, smSelect);
  else
    engine->SelectNone();
}

void TVYRTreeListSelectionRectDragObject::DragFinished(bool ACancelled)
{
  // In selection mode there is no drop target, so this just ends the drag. The band is then
  // removed, but the selection it made is not undone here, even on cancel.
  TVYRTreeListCustomDragSortingObject::DragFinished(ACancelled);
  if (TVYRTreeListContentViewInfo* content = GetSubClass()->ContentViewInfo())
    content->SetSelectionRect(TRect());
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListNodeDragObject

bool TVYRTreeListNodeDragObject::CanStartSelectionMode()
{
  TVYRTreeListSubClass* engine = GetSubClass();
  if (!engine->OptionsSelection()->MultiSelect())
    return false;
  TVYRTreeListHitTest* hit = engine->HitTest();
  if (!hit->GetHitAtNode())
    return false;
  if (TVYRTreeListColumnViewInfo* header = hit->GetColumnViewInfo())
  {
    // The right quarter of a cell selects rows; the rest drags the selection.
    const TRect bounds = header->Bounds();
    // For a column from 200 to 300 the limit is 275: a drag from X 276 selects rows, one from 275
    // moves the selection.
    return hit->HitPoint().X > bounds.Left + MulDiv(bounds.Width(), 3, 4);
  }
  // On a row but under no column header, the band may start as long as the tree list has columns.
  return engine->Columns()->Count() > 0;
}
