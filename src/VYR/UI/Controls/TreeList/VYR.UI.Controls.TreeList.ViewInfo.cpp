/*
 * Lays out, paints and hit-tests a tree list: a bar of column headers above scrolling rows of
 * nodes and group headers. Each row is a light cell with a place, a height and a data object,
 * while one shared node painter and one shared group painter are bound to the rows in turn, so a
 * painter's state describes just the row it was last bound to. A structure change rebuilds headers
 * and cells; a layout pass then settles the column widths, the painters and the row positions, in
 * that order, and drawing, hit tests and scrolling read the result. Node and group painters work
 * relative to their row, while headers and cell bounds are already shifted by the viewport. The
 * control's own members at the end reach all this through its content view, and the scrolling ones
 * do nothing while there is no view.
 */
#include "VYR.UI.Controls.TreeList.ViewInfo.h"

#include "VYR.Geometry.h"
#include "VYR.UI.Controls.TreeList.Rects.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <climits>
#include <new>
#include <typeinfo>

// Each entry pairs a class with the parent it is registered under. The InheritsFrom, StaticClass
// and ClassType tests below depend on these pairs, so a parent here has to agree with the C++ base
// class.
VYR_IMPLEMENT_CLASS(TVYRTreeListHitTest, TVYRHitTestInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListCustomViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListColumnViewInfo, TVYRTreeListCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListColumnBarViewInfo, TVYRCompoundControlContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListContentCell, TVYRCompoundControlBaseContentCell)
VYR_IMPLEMENT_CLASS(TVYRTreeListContentCellViewInfo, TVYRCompoundControlBaseCheckableContentCellViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListNodeViewInfo, TVYRTreeListContentCellViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListGroupViewInfo, TVYRTreeListContentCellViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListContentViewInfo, TVYRCompoundControlScrollContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListViewInfo, TVYRTreeListCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRTreeListHintController, TVYRCompoundControlHintController)

namespace
{
using namespace vyTreeListRects;

// Margins authored at 96 DPI at ADpi.
TRect ScaledMargins(const TRect& AMargins, int32_t ADpi)
{
  // The result is a set of four margins carried in a TRect, not a rectangle: its Width and Height
  // mean nothing. Each side is scaled by itself, so left and right may differ.
  return TRect(dpiApply(AMargins.Left, ADpi), dpiApply(AMargins.Top, ADpi), dpiApply(AMargins.Right, ADpi),
      dpiApply(AMargins.Bottom, ADpi));
}

// A's vertical span centred in R's (R's horizontal span kept).
TRect CenteredVert(const TRect& R, int32_t AHeight)
{
  // For R from 0 to 20 and a height of 9 the top is (20 - 9) / 2 = 5 and the bottom 14. A height
  // larger than R's gives a strip that sticks out above and below, so callers that must not paint
  // outside rely on a clip.
  const int32_t top = R.Top + (R.Height() - AHeight) / 2;
  return TRect(R.Left, top, R.Right, top + AHeight);
}

// A colour of 0 or Default turns grid lines off whatever the options say. Calculate stores the
// outcome in the node painter's flags, and those also decide whether a row gets an extra pixel of
// height.
bool GridColorPossible(TVYRStyleTreeList* AStyle)
{
  const TAlphaColor color = AStyle->GridColor()->GetValue();
  return color != 0 && color != TAlphaColorHelper::Default;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRTreeListHitTest

bool TVYRTreeListHitTest::GetHitAtColumn() const
{
  // The class of the hit object tells what was hit. Headers, the bar and the content area are
  // recognised by their view info, whereas rows are recognised by their data object, a node or a
  // group.
  return HitObject() && HitObject()->InheritsFrom(TVYRTreeListColumnViewInfo::StaticClass());
}

bool TVYRTreeListHitTest::GetHitAtColumnBar() const
{
  return HitObject() && HitObject()->InheritsFrom(TVYRTreeListColumnBarViewInfo::StaticClass());
}

bool TVYRTreeListHitTest::GetHitAtContentArea() const
{
  return HitObject() && HitObject()->InheritsFrom(TVYRTreeListContentViewInfo::StaticClass());
}

// Tests for the group itself and not its painter, because the painter is shared by all group rows
// and could not tell which one was hit.
bool TVYRTreeListHitTest::GetHitAtGroup() const
{
  return HitObject() && HitObject()->InheritsFrom(TVYRTreeListGroup::StaticClass());
}

bool TVYRTreeListHitTest::GetHitAtNode() const
{
  return HitObject() && HitObject()->InheritsFrom(TVYRTreeListNode::StaticClass());
}

// Over a node the hit object is the node, so the header of the hit cell is kept beside it as extra
// data. Anywhere else the hit object itself is tried as a header.
TVYRTreeListColumnViewInfo* TVYRTreeListHitTest::GetColumnViewInfo() const
{
  return AsClass<TVYRTreeListColumnViewInfo>(GetHitAtNode() ? HitObjectData(L"ColumnViewInfo") : HitObject());
}

TVYRTreeListColumn* TVYRTreeListHitTest::GetColumn() const
{
  // A column stored explicitly by SetColumn wins. Without one the column is derived from the
  // header, and the result is null when the hit has no header, for instance on a group row or in a
  // list without columns.
  TObject* column = HitObjectData(L"Column");
  if (column && column->InheritsFrom(TVYRTreeListColumn::StaticClass()))
    return static_cast<TVYRTreeListColumn*>(column);
  TVYRTreeListColumnViewInfo* viewInfo = GetColumnViewInfo();
  return viewInfo ? viewInfo->Column() : nullptr;
}

void TVYRTreeListHitTest::SetColumn(TVYRTreeListColumn* AColumn)
{
  SetHitObjectData(L"Column", AColumn);
}

// The hit object must already be the node when this is called, since GetColumnViewInfo reads the
// stored header just in that case. A null header is a valid value: it stands for the single cell
// of a list without columns.
void TVYRTreeListHitTest::SetColumnViewInfo(TVYRTreeListColumnViewInfo* AViewInfo)
{
  if (!GetHitAtNode())
    throw EInvalidOperation(ClassName());
  SetHitObjectData(L"ColumnViewInfo", AViewInfo);
}

// Tells whether the point is on something that reacts to a click by itself: a check box, an expand
// button or a column's sizing edge.
bool TVYRTreeListHitTest::HasAction() const
{
  return HitObjectFlags(hofCheckBox) || HitObjectFlags(hofExpandButton) || HitObjectFlags(hofColumnSizing);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumnViewInfo

TVYRTreeListColumnViewInfo::TVYRTreeListColumnViewInfo(TVYRTreeListColumnBarViewInfo* AColumnBar, TVYRTreeListColumn* AColumn)
    : TVYRTreeListCustomViewInfo(AColumnBar->SubClass()), FColumnBar(AColumnBar), FColumn(AColumn)
{
}

// Visible indexes are handed out from 0 without gaps in RecreateSubCells, so the last header of
// three has index 2. The answer holds once all headers have been added.
bool TVYRTreeListColumnViewInfo::GetIsLast() const
{
  return FVisibleIndex + 1 == FColumnBar->HeaderCount();
}

bool TVYRTreeListColumnViewInfo::CanResize()
{
  if (!FColumn->CanResize())
    return false;
  // A single column in auto width mode fills the bar anyway, so dragging its edge could change
  // nothing. The count takes in every column of the list, hidden ones too.
  return !GetSubClass()->OptionsView()->Columns()->AutoWidth() || GetSubClass()->Columns()->Count() > 1;
}

// Starts each layout from the column's own width. Auto width then changes the actual width alone,
// so the fitted value does not flow back into the column from here.
void TVYRTreeListColumnViewInfo::InitializeActualWidth()
{
  FActualWidth = dpiApply(FColumn->Width(), GetCurrentDpi());
}

bool TVYRTreeListColumnViewInfo::GetIsMultiColumnSorting() const
{
  return GetSubClass()->SortByList()->Count() > 1;
}

TVYRButtonState TVYRTreeListColumnViewInfo::GetCheckBoxState()
{
  return GetSubClass()->CalculateState(this, TVYRCompoundControlBaseCheckableContentCellViewInfo::CheckBoxSubPart());
}

int32_t TVYRTreeListColumnViewInfo::CalculateAutoWidth()
{
  // Everything in the header that is not text, such as margins, check box, image and sort mark, is
  // the bounds less the text rectangle. With bounds of 100, a text rectangle of 70 and a caption
  // 50 wide, the result is 30 + 50 = 80. The header must have been laid out first.
  int32_t result = FBounds.Width() - FTextRect.Width();
  if (FColumn->TextVisible())
  {
    TCanvas* canvas = MeasureCanvas();
    // The header font stays selected on the measuring canvas after the return, and
    // DoCalculateHitTest reads it from there for its hint.
    GetSubClass()->StylePrepareFont(canvas, 0, false);
    result += vyTextSize(canvas, FColumn->Caption()).cx;
  }
  return result;
}

int32_t TVYRTreeListColumnViewInfo::CalculateBestFit()
{
  // The wider of the header and its widest cell wins. Measuring the cells binds the shared node
  // painter to one visible node after another, so a caller must bind it again before using it for
  // a particular row. Rows under collapsed nodes are not in the list and do not count.
  TVYRTreeListContentViewInfo* content = FColumnBar->Content();
  return std::max(CalculateAutoWidth(),
      content->NodeViewInfo()->CalculateCellAutoWidth(content->AbsoluteVisibleNodes(), FAbsoluteIndex, this));
}

// Recalculates as little as the change asks for: a structure change includes a layout, a layout
// includes the rectangles, and a viewport change alone just moves the rectangles, because they are
// stored in the same scrolled coordinates as the bounds.
void TVYRTreeListColumnViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  const bool structure = AChanges.Contains(ccnStruct);
  // A width of -1 marks the sort number as not measured. It is dropped here as well as on an index
  // change, because another column joining or leaving the sort can show or hide the number while
  // this column's index stays the same.
  if (structure)
    FSortIndexTextSize = TSize(-1, -1);
  const bool layout = AChanges.Contains(ccnLayout) || structure;
  if (layout)
  {
    TVYRTreeListOptionsView* view = GetSubClass()->OptionsView();
    FBorders = TVYRBorders{mRight, mBottom};
    // In auto width mode the last header ends at the edge of the fitted area and drops its right
    // border. DoDrawCell reads the same borders, so the vertical grid line below goes with it.
    if (view->Columns()->AutoWidth() && GetIsLast())
      FBorders -= TVYRBorders{mRight};
    // Without the control's top border the header draws its own.
    if (!view->Borders().Contains(mTop))
      FBorders += TVYRBorders{mTop};
  }
  if (layout || AChanges.Contains(ccnViewport))
    CalculateContentRects(FBounds);
  // The state reads every top-level node: it is read again only while the box shows.
  if (structure || AChanges.Contains(tlChangeCheckMarks))
    FCheckBoxStateKnown = false;
  // Only the first visible header carries the box that stands for all rows. While the boxes are
  // off the state stays unknown, and it is read at the next calculation after they are turned on.
  if (!FCheckBoxStateKnown && GetIsFirst() && GetSubClass()->OptionsView()->CheckBoxes())
  {
    FCheckBoxState = GetSubClass()->RootNode()->ChildrenCheckState();
    FCheckBoxStateKnown = true;
  }
}

void TVYRTreeListColumnViewInfo::CalculateContentRects(const TRect& R)
{
  // The parts take their room in a fixed order: the check box from the left, the sort mark from
  // the right, the image from what remains, and the text gets the rest. Changing the order changes
  // which part gives way in a narrow column.
  TRect r = Deflated(R, GetSubClass()->Style()->ColumnHeader()->ContentOffsets());
  CalculateCheckBox(r);
  CalculateSortArea(r);
  r.Right = FSortArrowRect.Left;
  // The gap before the arrow is kept just when there is an arrow, so the text of an unsorted
  // column runs to the right margin.
  if (FSortArrowRect.Width() > 0)
    r.Right -= dpiApply(5, GetCurrentDpi());
  CalculateImageRect(r, FColumn->TextVisible());
  FTextRect = r;
}

void TVYRTreeListColumnViewInfo::CalculateCheckBox(TRect& R)
{
  if (!GetIsFirst() || !GetSubClass()->OptionsView()->CheckBoxes())
  {
    FCheckBoxRect = TRect();
    return;
  }
  // Above the top-level rows' check boxes: the row painter laid out for no node gives their place.
  TVYRTreeListNodeViewInfo* row = FColumnBar->Content()->NodeViewInfo();
  // Binding to no node puts the painter at level 0, so its check box is not indented by the row it
  // last served.
  row->Initialize(nullptr);
  const TRect box = row->CheckBoxRect();
  // The row's box position includes the row's left margin while R already starts after the
  // header's margin, so the row's is taken off. With R at 8, a row margin of 4 and a row box from
  // 4 to 20, the header box spans 8 to 24 and the rest starts at 29 at 96 DPI.
  const int32_t left = R.Left - row->GetContentOffsets().Left;
  const TRect strip = CenteredVert(R, box.Height());
  FCheckBoxRect = TRect(left + box.Left, strip.Top, left + box.Right, strip.Bottom);
  R.Left = FCheckBoxRect.Right + dpiApply(5, GetCurrentDpi());
}

// Takes the sort number and the arrow off the right end of R. With R ending at 100, a number 6
// wide and an arrow 8 wide, the number spans 94 to 100, the arrow 86 to 94, and R ends at 86. For
// an unsorted column both have no width and R is unchanged.
void TVYRTreeListColumnViewInfo::CalculateSortArea(TRect& R)
{
  const int32_t index = FColumn->SortByIndex();
  if (index != FSortByIndex)
  {
    FSortByIndex = index;
    FSortIndexTextSize = TSize(-1, -1);
  }
  if (FSortIndexTextSize.cx == -1)
  {
    FSortIndexTextSize = TSize(0, 0);
    // The position shows only while several columns sort.
    if (FSortByIndex >= 0 && GetIsMultiColumnSorting())
    {
      TCanvas* canvas = MeasureCanvas();
      // DoDrawSortMark prepares the font with the same arguments. The two calls have to stay
      // alike, or the number would no longer fit the room measured for it.
      GetSubClass()->StylePrepareFont(canvas, 0, true);
      FSortIndexTextSize = vyTextSize(canvas, IntToStr(FSortByIndex + 1));
    }
  }
  // The vertical place set here is provisional, as the number hangs from the arrow, whose position
  // is not known yet. The horizontal place is final and is needed now to put the arrow left of it.
  FSortByIndexRect = TRect(R.Right - FSortIndexTextSize.cx, R.Top, R.Right, R.Top + FSortIndexTextSize.cy);
  R.Right = FSortByIndexRect.Left;
  const TSize arrow = FSortByIndex < 0 ? TSize(0, 0) : GetSubClass()->Style()->ColumnHeaderSortingArrow()->FrameSize();
  FSortArrowRect = CenteredVert(TRect(R.Right - arrow.cx, R.Top, R.Right, R.Bottom), arrow.cy);
  R.Right = FSortArrowRect.Left;
  // The number sits right of the arrow, a little below its top.
  const int32_t top = FSortArrowRect.Top + 4;
  FSortByIndexRect = TRect(FSortByIndexRect.Left, top, FSortByIndexRect.Right, top + FSortIndexTextSize.cy);
}

void TVYRTreeListColumnViewInfo::CalculateImageRect(TRect& R, bool AHasText)
{
  // An index below 0 means no image: the size is then zero and no gap is added, so the text starts
  // where the image would have.
  const TSize size = FColumn->ImageIndex() >= 0
                         ? vyGetImageListSize(GetSubClass()->OptionsView()->Columns()->Images(), GetCurrentDpi())
                         : TSize(0, 0);
  if (AHasText)
  {
    const TRect strip = CenteredVert(R, size.cy);
    FImageRect = TRect(R.Left, strip.Top, R.Left + size.cx, strip.Bottom);
    if (size.cx > 0)
      R.Left += size.cx + dpiApply(5, GetCurrentDpi());
  }
  else
  {
    // Without a caption the image is centred in the room left, and R is emptied so that the text
    // rectangle has no width. An image 16 wide in a room of 40 starts 12 pixels in.
    const int32_t left = R.Left + (R.Width() - size.cx) / 2;
    const TRect strip = CenteredVert(R, size.cy);
    FImageRect = TRect(left, strip.Top, left + size.cx, strip.Bottom);
    R.Left = R.Right;
  }
}

void TVYRTreeListColumnViewInfo::DoDraw(TCanvas* ACanvas)
{
  const HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  // The clip keeps a wide caption or image out of the next header. The guard puts the former clip
  // region back on each way out of the method, and when no clipped drawing can start nothing has
  // to be undone.
  if (!vyStartClippedDraw(dc, FBounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  TVYRTreeListSubClass* subClass = GetSubClass();
  TVYRStyleTreeList* style = subClass->Style();
  subClass->StylePrepareFont(ACanvas, 0, false);
  style->DrawHeader(ACanvas, FBounds, FBorders);
  style->DrawCheckMark(ACanvas, FCheckBoxRect, GetCheckBoxState(), FCheckBoxState);
  if (!FImageRect.IsEmpty())
    vyDrawImage(ACanvas, FImageRect, subClass->OptionsView()->Columns()->Images(), FColumn->ImageIndex(), true);
  if (FColumn->TextVisible() && !FTextRect.IsEmpty())
    vyTextDraw(ACanvas, FColumn->Caption(), FTextRect, FColumn->TextAlign(), taVerticalCenter, true);
  DoDrawSortMark(ACanvas);
}

void TVYRTreeListColumnViewInfo::DoDrawSortMark(TCanvas* ACanvas)
{
  // The index counts from 0 and is below 0 for a column that does not sort; the number painted is
  // one higher, so the first sort column shows 1.
  if (FSortByIndex < 0)
    return;
  GetSubClass()->StylePrepareFont(ACanvas, 0, true);
  GetSubClass()->Style()->DrawHeaderSortingArrow(ACanvas, FSortArrowRect, FColumn->SortDirection() != sdDescending, true);
  if (!FSortByIndexRect.IsEmpty())
    vyTextOut(ACanvas, FSortByIndexRect.Left, FSortByIndexRect.Top, IntToStr(FSortByIndex + 1));
}

void TVYRTreeListColumnViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  TVYRTreeListCustomViewInfo::DoCalculateHitTest(AHitTest);
  TVYRTreeListSubClass* subClass = GetSubClass();
  TVYRHintData& hint = AHitTest->HintData();
  if (FColumn->TextVisible())
  {
    // Only a clipped caption gives a hint.
    if (CalculateAutoWidth() > FBounds.Width())
    {
      hint.Text = FColumn->Caption();
      hint.ScreenBounds = subClass->ClientToScreen(FTextRect);
      // CalculateAutoWidth left the header font on the measuring canvas.
      hint.TextFont = vyFontToString(MeasureCanvas()->Font());
    }
  }
  else
  {
    // A header without its caption shows at most an image, so the caption is offered as a hint at
    // any width.
    hint.Text = FColumn->Caption();
    hint.ScreenBounds = subClass->ClientToScreen(FBounds);
  }
  const TPoint& p = AHitTest->HitPoint();
  // The check box is tested first, so in a very narrow column a point on both the box and the
  // sizing edge counts as the box.
  if (FCheckBoxRect.Contains(p))
  {
    AHitTest->SetCursor(crHandPoint);
    AHitTest->SetHitObjectFlags(hofCheckBox, true);
    AHitTest->SetHitObjectData(L"SubPart", TVYRCompoundControlBaseCheckableContentCellViewInfo::CheckBoxSubPart());
  }
  else if (subClass->OptionsCustomizing()->ColumnWidth() && CanResize() &&
           FBounds.Right - p.X <= dpiApply(6, GetCurrentDpi()))
  {
    AHitTest->SetCursor(crHSplit);
    AHitTest->SetHitObjectFlags(hofColumnSizing, true);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListColumnBarViewInfo

TVYRTreeListColumnBarViewInfo::TVYRTreeListColumnBarViewInfo(TVYRTreeListContentViewInfo* AContent)
    : TVYRCompoundControlContainerViewInfo(AContent->SubClass()), FContent(AContent)
{
}

// Only visible columns have headers, so false means that the column is hidden or belongs
// elsewhere. The output is set to null then, and callers may pass it on as it is.
bool TVYRTreeListColumnBarViewInfo::GetColumnViewInfo(TVYRTreeListColumn* AColumn, TVYRTreeListColumnViewInfo*& AViewInfo) const
{
  for (int32_t i = 0, n = HeaderCount(); i < n; ++i)
    if (Header(i)->Column() == AColumn)
    {
      AViewInfo = Header(i);
      return true;
    }
  AViewInfo = nullptr;
  return false;
}

// The part of the bar right of the last header, or the whole bar when no column is visible. DoDraw
// fills it in header style so that the bar looks unbroken.
TRect TVYRTreeListColumnBarViewInfo::GetFreeSpaceArea() const
{
  TRect result = FBounds;
  if (HeaderCount() > 0)
    result.Left = Header(HeaderCount() - 1)->Bounds().Right;
  return result;
}

// Asks the column alone and not the header's CanResize, so a single column still stretches to the
// bar's width in auto width mode although the user cannot drag it.
std::vector<TVYRTreeListColumnViewInfo*> TVYRTreeListColumnBarViewInfo::GetResizableColumnsList() const
{
  std::vector<TVYRTreeListColumnViewInfo*> result;
  for (int32_t i = 0, n = HeaderCount(); i < n; ++i)
    if (Header(i)->Column()->CanResize())
      result.push_back(Header(i));
  return result;
}

TVYRTreeListColumnViewInfo* TVYRTreeListColumnBarViewInfo::CreateColumnViewInfo(TVYRTreeListColumn* AColumn)
{
  return New<TVYRTreeListColumnViewInfo>(this, AColumn);
}

void TVYRTreeListColumnBarViewInfo::RecreateSubCells()
{
  TVYRCompoundControlContainerViewInfo::RecreateSubCells();
  TVYRTreeListColumns* columns = GetSubClass()->Columns();
  // Headers follow the columns' drawing order, which may differ from their index order. Each
  // therefore keeps two numbers: the absolute index picks the node's value, and the visible index
  // gives the place in the bar.
  for (int32_t i = 0, n = columns->Count(); i < n; ++i)
  {
    TVYRTreeListColumn* column = columns->GetDrawingItem(i);
    if (!column->Visible())
      continue;
    TVYRTreeListColumnViewInfo* header = CreateColumnViewInfo(column);
    header->SetAbsoluteIndex(column->Index());
    // Read before the header is added, so the count so far is its zero-based place. Adding it
    // first would shift every index by one and break the tests for the first and the last header.
    header->SetVisibleIndex(HeaderCount());
    TVYRTreeListColumnViewInfo* added;
    AddCell(header, added);
  }
}

void TVYRTreeListColumnBarViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlContainerViewInfo::DoCalculate(AChanges);
  CalculateChildren(FBounds, AChanges);
}

void TVYRTreeListColumnBarViewInfo::CalculateChildren(const TRect& R, const TVYRCompoundControlChanges& AChanges)
{
  // Widths go back to the columns' own before fitting. Otherwise each layout would start from the
  // previous fit and the columns' proportions would drift.
  for (int32_t i = 0, n = HeaderCount(); i < n; ++i)
    Header(i)->InitializeActualWidth();
  TRect area = R;
  if (GetSubClass()->OptionsView()->Columns()->AutoWidth())
  {
    // Fitted columns end at the vertical scroll bar, so the bar must have its bounds before this
    // runs; the content lays its scroll bars out before the column bar for that reason.
    TVYRCompoundControlScrollBarViewInfo* bar = FContent->ScrollBarVert();
    if (bar && bar->Visible())
      area.Right = bar->Bounds().Left;
    CalculateAutoWidth(area);
  }
  int32_t x = area.Left;
  for (int32_t i = 0, n = HeaderCount(); i < n; ++i)
  {
    TVYRTreeListColumnViewInfo* header = Header(i);
    header->Calculate(TRect(x, R.Top, x + header->ActualWidth(), R.Bottom), AChanges);
    // Each header starts where the one before it ended, so together they cover the row without
    // gaps, and the cells below take their edges from them.
    x = header->Bounds().Right;
  }
}

// Shares the missing or surplus width among the resizable headers in equal steps, over several
// passes. Three headers of 30 in 100 leave 10: the first pass adds 3 to each and leaves 1, the
// next gives that pixel to the first header, for 34, 33 and 33. Without a resizable header the
// widths stay as they are.
void TVYRTreeListColumnBarViewInfo::CalculateAutoWidth(const TRect& R)
{
  const std::vector<TVYRTreeListColumnViewInfo*> resizable = GetResizableColumnsList();
  if (resizable.empty())
    return;
  int32_t previous = 0;
  for (;;)
  {
    int32_t remainder = R.Width() - MeasureWidth();
    int32_t step = remainder / static_cast<int32_t>(resizable.size());
    // A remainder smaller than the number of headers divides to 0. A step of one pixel with the
    // remainder's sign still gets it shared out instead of ending with a gap.
    if (step == 0)
      step = remainder > 0 ? 1 : (remainder < 0 ? -1 : 0);
    for (TVYRTreeListColumnViewInfo* header : resizable)
    {
      if (remainder == 0)
        break;
      // No header shrinks below 2 pixels. The remainder is reduced by what the header really took,
      // so the part it refused stays for the other headers and the next pass.
      const int32_t width = std::max(2, header->ActualWidth() + step);
      remainder -= width - header->ActualWidth();
      header->SetActualWidth(width);
    }
    // A pass that changes nothing more ends it: everything fits, or every header is at 2.
    if (remainder == previous)
      break;
    previous = remainder;
  }
}

int32_t TVYRTreeListColumnBarViewInfo::MeasureHeight()
{
  // A height of 0 in the options asks for the automatic one. Any other value is scaled from 96
  // DPI.
  const int32_t height = GetSubClass()->OptionsView()->Columns()->Height();
  return height != 0 ? dpiApply(height, GetCurrentDpi()) : CalculateAutoHeight();
}

int32_t TVYRTreeListColumnBarViewInfo::CalculateAutoHeight()
{
  TVYRStyleTreeList* style = GetSubClass()->Style();
  TCanvas* canvas = MeasureCanvas();
  GetSubClass()->StylePrepareFont(canvas, 0, false);
  const TRect offsets = style->ColumnHeader()->ContentOffsets();
  // The box's height counts even while check boxes are off, so turning them on does not change the
  // height of the bar.
  return offsets.Top + offsets.Bottom + std::max(vyFontHeight(canvas), style->CheckMark()->FrameHeight());
}

// Sums the widths of the last calculation, so it gives a sound result only after the headers have
// got their actual widths. The fitting loop calls it anew in each pass to see what is left.
int32_t TVYRTreeListColumnBarViewInfo::MeasureWidth()
{
  int32_t result = 0;
  for (int32_t i = 0, n = HeaderCount(); i < n; ++i)
    result += Header(i)->ActualWidth();
  return result;
}

void TVYRTreeListColumnBarViewInfo::DoDraw(TCanvas* ACanvas)
{
  // A handler that returns true has painted the whole bar, headers and free space alike, and
  // nothing else is drawn.
  if (GetSubClass()->DoCustomDrawColumnBar(ACanvas, FBounds))
    return;
  TVYRCompoundControlContainerViewInfo::DoDraw(ACanvas);
  // The free space has to draw the same top line as the headers do when the control has no top
  // border, or the line would stop at the last header.
  const bool noTop = !GetSubClass()->OptionsView()->Borders().Contains(mTop);
  GetSubClass()->Style()->DrawHeader(ACanvas, GetFreeSpaceArea(), noTop ? TVYRBorders{mTop, mBottom} : TVYRBorders{mBottom});
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListContentCell

namespace
{
// All row cells of the process that go through this class's operator new and delete share one
// pool, whichever list they belong to.
TVYRTreeListSlotPool* RowCellPool()
{
  return vyTreeListSlotPoolOf<TVYRTreeListContentCell>();
}

// Frees the cells of a row list that is about to be emptied: the cells of the pooled class are
// destroyed in place, their places in the list set to nil, and their slots go back to the pool in
// batches, where freeing them one by one took the pool's lock and a guard per row. Cells of any
// other class stay for the list's own Clear to free.
void ReleaseRowCells(TVYRTreeListContentCells* ACells)
{
  constexpr int32_t BatchSize = 1024;
  // The slots are gathered in a fixed array on the stack, so freeing needs no memory of its own.
  // With 2500 cells the pool gets batches of 1024, 1024 and 452.
  void* slots[BatchSize];
  int32_t count = 0;
  TVYRTreeListSlotPool* pool = RowCellPool();
  auto** items = const_cast<TVYRTreeListContentCell**>(ACells->begin());
  for (int32_t i = 0, n = ACells->Count(); i < n; ++i)
  {
    TVYRTreeListContentCell* cell = items[i];
    // The exact type is compared, not the ancestry: a descendant may be larger and have its own
    // destructor, and neither the qualified destructor call nor a plain slot would suit it.
    if (!cell || typeid(*cell) != typeid(TVYRTreeListContentCell))
      continue;
    // The entry is cleared before the cell dies, so the list's own Clear finds nothing left to
    // free there. Without this it would free the cell a second time.
    items[i] = nullptr;
#ifdef QUVO_COUNT_LIVE_OBJECTS
    vyObjectFreed(cell);
#endif
    // The qualified call skips virtual dispatch, which is correct because the exact type was
    // checked above. It ends the object's life but leaves its memory, which goes back with the
    // batch.
    cell->TVYRTreeListContentCell::~TVYRTreeListContentCell();
    slots[count++] = cell;
    if (count == BatchSize)
    {
      pool->ReleaseBatch(slots, count);
      count = 0;
    }
  }
  pool->ReleaseBatch(slots, count);
}
} // namespace

// The size is handed on because descendants inherit this operator and may ask for more than a
// plain cell takes. Delete passes the size back, so the pool can tell the two apart.
void* TVYRTreeListContentCell::operator new(std::size_t ASize)
{
  return RowCellPool()->New(ASize);
}

void TVYRTreeListContentCell::operator delete(void* APtr, std::size_t ASize) noexcept
{
  RowCellPool()->Delete(APtr, ASize);
}

// Each call needs its UnholdStorage. RecreateSubCells pairs them with a guard, so the hold ends
// even if building the rows throws.
void TVYRTreeListContentCell::HoldStorage()
{
  RowCellPool()->Hold();
}

void TVYRTreeListContentCell::UnholdStorage() noexcept
{
  RowCellPool()->Unhold();
}

void TVYRTreeListContentCell::OnHotTrack(TVYRHotTrackAction AAction)
{
  auto* content = static_cast<TVYRTreeListContentCellViewInfo*>(ViewInfo())->Content();
  // A change of the part under the mouse repaints the row even with hot tracking off, because the
  // check box shows its own hot state.
  if (content->GetOptionsBehavior()->HotTrack() || AAction == htaSwitchPart)
    content->SubClass()->InvalidateRect(GetBounds());
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListContentCellViewInfo

TVYRTreeListContentCellViewInfo::TVYRTreeListContentCellViewInfo(TVYRTreeListContentViewInfo* AContent)
    : TVYRCompoundControlBaseCheckableContentCellViewInfo(AContent), FContent(AContent), FSubClass(AContent->GetSubClass())
{
}

bool TVYRTreeListContentCellViewInfo::IsFocused()
{
  // The test for data comes first because the painter is also bound to nothing: without it a free
  // row would count as focused whenever no object has the focus.
  return FData && FData == FSubClass->FocusedObject() && FSubClass->Focused();
}

TColor TVYRTreeListContentCellViewInfo::GetFocusRectColor()
{
  return Style()->FocusRectColor()->AsColor();
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListNodeViewInfo

TVYRTreeListColumnBarViewInfo* TVYRTreeListNodeViewInfo::GetColumnBarViewInfo() const
{
  return FContent->ColumnBarViewInfo();
}

// The level sets the indent of the first cell and with it the place of everything that follows
// there, so a change repeats the whole layout. Negative levels count as 0.
void TVYRTreeListNodeViewInfo::SetLevel(int32_t AValue)
{
  AValue = std::max(0, AValue);
  if (AValue == FLevel)
    return;
  FLevel = AValue;
  // Consecutive rows of one level keep the layout.
  Calculate(FWidth, FHeight);
}

// Looked up on first use and kept until the next binding, since many uses of the painter, such as
// measuring, do not need it. With no node bound the value is what the caller set, which gives the
// free rows their stripes.
int32_t TVYRTreeListNodeViewInfo::GetAbsoluteNodeIndex()
{
  if (FAbsoluteNodeIndex == -1 && GetNode())
    FAbsoluteNodeIndex = GetNode()->AbsoluteVisibleIndex();
  return FAbsoluteNodeIndex;
}

// Without any visible column there is still one cell. It has no header, and the methods here that
// take a header accept null for it.
int32_t TVYRTreeListNodeViewInfo::GetCellCount() const
{
  return std::max(1, GetColumnBarViewInfo()->HeaderCount());
}

TVYRTreeListColumnViewInfo* TVYRTreeListNodeViewInfo::GetCellColumnViewInfo(int32_t AIndex) const
{
  TVYRTreeListColumnBarViewInfo* bar = GetColumnBarViewInfo();
  return AIndex >= 0 && AIndex < bar->HeaderCount() ? bar->Header(AIndex) : nullptr;
}

TRect TVYRTreeListNodeViewInfo::GetCellRect(int32_t AIndex) const
{
  return GetCellRect(GetCellColumnViewInfo(AIndex));
}

// A header's bounds move with the scroll position and so do the bar's, so their difference is the
// place within the row. With the bar at -30 and a header from 70 to 170, the cell spans 100 to
// 200. With no header the cell is the whole row.
TRect TVYRTreeListNodeViewInfo::GetCellRect(TVYRTreeListColumnViewInfo* AColumnViewInfo) const
{
  TRect r = GetBounds();
  if (AColumnViewInfo)
  {
    r.Left = AColumnViewInfo->Bounds().Left - GetColumnBarViewInfo()->Bounds().Left;
    r.Right = r.Left + AColumnViewInfo->Bounds().Width();
  }
  return r;
}

// Takes a point relative to the row. A point right of the last column lies in no cell and gives
// false with the index -1.
bool TVYRTreeListNodeViewInfo::GetCellIndexAtPoint(const TPoint& P, int32_t& AIndex) const
{
  for (int32_t i = 0, n = GetCellCount(); i < n; ++i)
    if (GetCellRect(i).Contains(P))
    {
      AIndex = i;
      return true;
    }
  AIndex = -1;
  return false;
}

// The index picks the value to read from the node, so a list without columns shows value 0.
int32_t TVYRTreeListNodeViewInfo::GetColumnAbsoluteIndex(TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  return AColumnViewInfo ? AColumnViewInfo->AbsoluteIndex() : 0;
}

TVYRTreeListColumn* TVYRTreeListNodeViewInfo::GetColumnForViewInfo(TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  return AColumnViewInfo ? AColumnViewInfo->Column() : nullptr;
}

TVYRButtonState TVYRTreeListNodeViewInfo::GetCheckBoxState()
{
  TVYRTreeListNode* node = GetNode();
  // A node whose check mark is disabled shows it so at all times; the hot and pressed states are
  // worked out just for the others.
  if (node && !node->CheckMarkEnabled())
    return absDisabled;
  return FSubClass->CalculateState(node, CheckBoxSubPart());
}

TRect TVYRTreeListNodeViewInfo::GetBottomSeparatorRect() const
{
  // FHeight leaves out the grid line, so the line lies in the pixel row right after it.
  // MeasureHeight adds that pixel to the row.
  return TRect(0, FHeight, FWidth, FHeight + 1);
}

TRect TVYRTreeListNodeViewInfo::GetCellTextExtends(TVYRTreeListColumnViewInfo* AColumnViewInfo) const
{
  // The result is four insets from the cell's edges to its text, not a rectangle. The first cell
  // has its own set because the indent, button, check box and image take room there.
  return !AColumnViewInfo || AColumnViewInfo->GetIsFirst() ? FTextExtendsFirst : FTextExtendsOther;
}

TRect TVYRTreeListNodeViewInfo::GetContentOffsets()
{
  return ScaledMargins(Style()->RowContentOffsets()->GetValue(), CurrentDpi());
}

int32_t TVYRTreeListNodeViewInfo::CalculateAutoHeight()
{
  TCanvas* canvas = MeasureCanvas();
  FSubClass->StylePrepareFont(canvas, -1, false);
  const TRect offsets = GetContentOffsets();
  return vyFontHeight(canvas) + offsets.Top + offsets.Bottom;
}

// Binds the shared painter to the node, because the level decides how much of the first cell is
// taken before the text. The result is the text's width plus the insets at both sides, so a text
// of 60 with insets of 32 and 4 needs 96.
int32_t TVYRTreeListNodeViewInfo::CalculateCellAutoWidth(TCanvas* ACanvas, TVYRTreeListNode* ANode, int32_t AValueIndex,
    TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  Initialize(ANode);
  // The font is prepared for each node anew and the style handler is asked before measuring: a
  // handler may make one node bold, which must widen this text and not the next node's.
  FSubClass->StylePrepareFont(ACanvas, -1, false);
  const String text = FSubClass->DoGetNodeCellDisplayText(ANode, AValueIndex);
  TAlignment alignment = taLeftJustify;
  FSubClass->DoGetNodeCellStyle(ACanvas->Font(), ANode, AColumnViewInfo ? AColumnViewInfo->Column() : nullptr, alignment);
  const TRect extents = GetCellTextExtends(AColumnViewInfo);
  return vyTextSize(ACanvas, text).cx + extents.Left + extents.Right;
}

int32_t TVYRTreeListNodeViewInfo::CalculateCellAutoWidth(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  // A hidden column has no header and needs no width, so the answer is 0 and not an error.
  TVYRTreeListColumnViewInfo* header;
  if (!GetColumnBarViewInfo()->GetColumnViewInfo(AColumn, header))
    return 0;
  return CalculateCellAutoWidth(MeasureCanvas(), ANode, AColumn->Index(), header);
}

int32_t TVYRTreeListNodeViewInfo::CalculateCellAutoWidth(TVYRTreeListNodeList* ANodes, TVYRTreeListColumn* AColumn)
{
  TVYRTreeListColumnViewInfo* header;
  if (!GetColumnBarViewInfo()->GetColumnViewInfo(AColumn, header))
    return 0;
  return CalculateCellAutoWidth(ANodes, AColumn->Index(), header);
}

int32_t TVYRTreeListNodeViewInfo::CalculateCellAutoWidth(TVYRTreeListNodeList* ANodes, int32_t AValueIndex,
    TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  // An empty list gives 0. Each node is bound and measured, so the time grows with the number of
  // nodes, and the painter is left bound to the last of them.
  TCanvas* canvas = MeasureCanvas();
  int32_t result = 0;
  for (int32_t i = 0, n = ANodes->Count(); i < n; ++i)
    result = std::max(result, CalculateCellAutoWidth(canvas, ANodes->Items(i), AValueIndex, AColumnViewInfo));
  return result;
}

// Puts one element at the current left inset of the first cell and moves the inset past it. For a
// row 20 high with the inset at 4, an element of 9 by 9 spans 4 to 13 and 5 to 14, and the inset
// becomes 4 + 9 + 5 = 18 at 96 DPI. An element not shown gets an empty rectangle and takes no
// room.
TRect TVYRTreeListNodeViewInfo::PlaceLeftElement(const TSize& ASize, bool AShown)
{
  const TSize used = AShown ? ASize : TSize();
  const int32_t top = (FHeight - used.cy) / 2;
  const TRect result(FTextExtendsFirst.Left, top, FTextExtendsFirst.Left + used.cx, top + used.cy);
  if (used.cx > 0)
    FTextExtendsFirst.Left += used.cx + dpiApply(5, CurrentDpi());
  return result;
}

void TVYRTreeListNodeViewInfo::CalculateExpandButtonRect()
{
  const bool subLevels = FContent->HasSubLevels();
  // One level is as wide as the button plus its gap, so a child's button stands right below the
  // start of its parent's next element. With a button 9 wide that is 14 a level and 28 at level 2.
  if (subLevels)
    FTextExtendsFirst.Left += FContent->GetLevelIndent() * FLevel;
  // Every row reserves the button's place once any row has children.
  FExpandButtonRect = PlaceLeftElement(Style()->RowExpandButton()->FrameSize(), subLevels);
}

void TVYRTreeListNodeViewInfo::CalculateCheckBoxRect()
{
  FCheckBoxRect = PlaceLeftElement(Style()->CheckMark()->FrameSize(), FSubClass->OptionsView()->CheckBoxes());
}

void TVYRTreeListNodeViewInfo::CalculateImageRect()
{
  TVYRTreeListOptionsViewNodes* nodes = FSubClass->OptionsView()->Nodes();
  const TSize size = vyGetImageListSize(nodes->Images(), CurrentDpi());
  switch (nodes->ImageAlignment())
  {
  case taRightJustify:
  {
    // A right-aligned image takes its room from the right inset, so the text ends before it while
    // the left side stays as it was.
    const TRect cell = CenteredVert(GetCellRect(0), size.cy);
    const int32_t right = cell.Right - FTextExtendsFirst.Right;
    FImageRect = TRect(right - size.cx, cell.Top, right, cell.Bottom);
    if (size.cx > 0)
      FTextExtendsFirst.Right += size.cx + dpiApply(5, CurrentDpi());
    break;
  }
  case taCenter:
  {
    // The image is centred between the insets found so far but does not change them, so the text
    // keeps the full width and may run across it.
    const TRect cell = Deflated(CenteredVert(GetCellRect(0), size.cy),
        TRect(FTextExtendsFirst.Left, 0, FTextExtendsFirst.Right, 0));
    const int32_t left = cell.Left + (cell.Width() - size.cx) / 2;
    FImageRect = TRect(left, cell.Top, left + size.cx, cell.Bottom);
    break;
  }
  default:
    FImageRect = PlaceLeftElement(size, true);
    break;
  }
}

// Repeats the whole layout for the given width and content height. The insets start again from the
// row's margins, then the button, the check box and the image each move the left one on. The order
// of the three calls is their order on screen, and leaving out the reset would add the old room to
// the new.
void TVYRTreeListNodeViewInfo::Calculate(int32_t AWidth, int32_t AHeight)
{
  TVYRTreeListContentCellViewInfo::Calculate(AWidth, AHeight);
  const bool grid = GridColorPossible(Style());
  const TVYRTreeListGridLines lines = FSubClass->OptionsView()->Nodes()->GridLines();
  FHorzGridLine = grid && lines.Contains(tlglHorzontal);
  FVertGridLine = grid && lines.Contains(tlglVertical);
  FTextExtendsOther = GetContentOffsets();
  FTextExtendsFirst = FTextExtendsOther;
  CalculateExpandButtonRect();
  CalculateCheckBoxRect();
  CalculateImageRect();
}

void TVYRTreeListNodeViewInfo::Initialize(TObject* AData)
{
  TVYRTreeListContentCellViewInfo::Initialize(AData);
  if (TVYRTreeListNode* node = GetNode())
  {
    // Marks the index as unknown for the new node; keeping the old one would give the row another
    // row's stripe colour.
    FAbsoluteNodeIndex = -1;
    FExpandButtonVisible = node->HasChildren();
    SetLevel(node->Level());
  }
  else
  {
    // Free space rows: the caller sets the stripe index.
    FExpandButtonVisible = false;
    SetLevel(0);
  }
}

// Takes the full row height, as the cell stores it, and is the reverse of MeasureHeight: with a
// horizontal grid line a row of 21 has 20 pixels of content. The layout is repeated only for a
// differing height, before the node's level is applied.
void TVYRTreeListNodeViewInfo::Initialize(TObject* AData, int32_t AHeight)
{
  // The grid line has a pixel row of its own below the row's content.
  const int32_t height = FHorzGridLine ? AHeight - 1 : AHeight;
  if (height != FHeight)
    Calculate(FWidth, height);
  Initialize(AData);
}

int32_t TVYRTreeListNodeViewInfo::MeasureHeight()
{
  // The node height handler sees and sets the content height alone, and the grid line's pixel is
  // added afterwards. With no node bound this is the height of a plain row.
  int32_t result = FHeight;
  if (TVYRTreeListNode* node = GetNode())
    result = FSubClass->DoGetNodeHeight(node, result);
  return FHorzGridLine ? result + 1 : result;
}

bool TVYRTreeListNodeViewInfo::IsCheckBoxEnabled()
{
  TVYRTreeListNode* node = GetNode();
  return node && node->CheckMarkEnabled();
}

// With cell focus the frame surrounds one cell. It falls back to the whole row when no column has
// the focus or the focused one is hidden.
TRect TVYRTreeListNodeViewInfo::GetFocusRect()
{
  TVYRTreeListColumnViewInfo* header;
  TVYRTreeListColumn* column = FSubClass->FocusedColumn();
  if (column && GetColumnBarViewInfo()->GetColumnViewInfo(column, header))
    return GetCellRect(header);
  return GetBounds();
}

bool TVYRTreeListNodeViewInfo::HasFocusRect()
{
  TVYRTreeListNode* node = GetNode();
  // A selected row already stands out by its background, so the frame is kept for a row that has
  // the focus without being selected.
  return node && IsFocused() && !node->Selected();
}

// Works from the row's own origin at 0, 0. The background, the focused cell and the horizontal
// grid line come first, so a handler that paints the row itself still finds them below its own
// output.
void TVYRTreeListNodeViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRTreeListNode* node = GetNode();
  TVYRStyleTreeList* style = Style();
  const TRect r(0, 0, FWidth, FHeight);
  const int32_t radius = dpiApply(style->RowCornerRadius()->GetValue(), CurrentDpi());
  // Odd rows get the second stripe colour, counted over nodes and not over cells, so a group
  // header between two nodes does not disturb the pattern.
  vyFillRect(ACanvas, r, FSubClass->StyleGetNodeBackgroundColor((GetAbsoluteNodeIndex() & 1) != 0, node), radius);
  // With cell focus the focused cell stands out in the focused colour.
  if (FSubClass->FocusedColumn() && IsFocused())
    vyFillRect(ACanvas, GetFocusRect(), style->RowColorFocused()->GetValue());
  if (FHorzGridLine)
    style->DrawGridline(ACanvas, GetBottomSeparatorRect(), mBottom);
  FSubClass->StylePrepareFont(ACanvas, -1, false);
  ACanvas->Font()->SetColor(FSubClass->StyleGetNodeTextColor(node));
  // Phantom rows below the last row have no node and ask nobody.
  if (node && FSubClass->DoCustomDrawNode(ACanvas, r, node))
    return;
  for (int32_t i = 0, n = GetCellCount(); i < n; ++i)
  {
    TVYRTreeListColumnViewInfo* header = GetCellColumnViewInfo(i);
    DoDrawCell(ACanvas, GetCellRect(header), header);
  }
}

void TVYRTreeListNodeViewInfo::DoDrawCell(TCanvas* ACanvas, const TRect& R, TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  const HDC dc = ACanvas->Handle();
  RECT visible = R;
  // Cells outside the clip region are skipped before any text is fetched or handler called, which
  // saves work in wide lists scrolled sideways.
  if (R.IsEmpty() || !RectVisible(dc, &visible))
    return;
  // A free row has no content, but it still gets its vertical grid lines below, so the columns run
  // on to the bottom of the control.
  if (GetNode())
  {
    HRGN saved = nullptr;
    if (vyStartClippedDraw(dc, R, saved))
    {
      TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
      DoDrawCellContent(ACanvas, R, AColumnViewInfo);
    }
  }
  // A header without a right border (the last of a fitted bar) gets no line.
  if (FVertGridLine && AColumnViewInfo && AColumnViewInfo->Borders().Contains(mRight))
    Style()->DrawGridline(ACanvas, R, mRight);
}

void TVYRTreeListNodeViewInfo::DoDrawCellContent(TCanvas* ACanvas, const TRect& R, TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  TVYRTreeListNode* node = GetNode();
  TVYRTreeListNodeCustomDrawData data;
  data.Init();
  // The bounds are the full cell for the cell handler and are narrowed to the text area further
  // down for the value handler.
  data.Bounds = R;
  data.Node = node;
  data.Column = GetColumnForViewInfo(AColumnViewInfo);
  data.ColumnViewInfo = AColumnViewInfo;
  data.NodeViewInfo = this;
  data.ValueIndex = GetColumnAbsoluteIndex(AColumnViewInfo);
  // True means that the handler painted the complete cell, so the button, the check box, the image
  // and the text are all left out.
  if (FSubClass->DoCustomDrawNodeCell(ACanvas, data))
    return;
  if (!AColumnViewInfo || AColumnViewInfo->GetIsFirst())
  {
    TVYRStyleTreeList* style = Style();
    if (FExpandButtonVisible)
      style->DrawRowExpandButton(ACanvas, FExpandButtonRect, node->Expanded(), node->Selected());
    if (!FCheckBoxRect.IsEmpty())
      style->DrawCheckMark(ACanvas, FCheckBoxRect, GetCheckBoxState(), node->CheckState());
    if (!FImageRect.IsEmpty())
      DoDrawCellImage(ACanvas, FImageRect);
  }
  data.Bounds = Deflated(R, GetCellTextExtends(AColumnViewInfo));
  // A clear brush lets the text be drawn without a filled box behind it, which would cover the
  // row's background and stripes.
  ACanvas->Brush()->SetStyle(bsClear);
  data.Text = FSubClass->DoGetNodeCellDisplayText(node, data.ValueIndex);
  // Asked last, just before the text is drawn, because the handler may change the font and the
  // alignment that the drawing uses.
  FSubClass->DoGetNodeCellStyle(ACanvas->Font(), node, data.Column, data.TextAlignment);
  DoDrawCellValue(ACanvas, data);
}

void TVYRTreeListNodeViewInfo::DoDrawCellImage(TCanvas* ACanvas, const TRect& R)
{
  vyDrawImage(ACanvas, R, GetOptionsNodes()->Images(), GetNode()->ImageIndex(), true);
}

void TVYRTreeListNodeViewInfo::DoDrawCellValue(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  if (FSubClass->DoCustomDrawNodeCellValue(ACanvas, AData))
    return;
  // The search match is marked just in the focused row, and there just in the column being
  // searched, which GetHighlightBounds checks. The match's start and end are filled in only when
  // it returns true.
  int32_t start, finish;
  if (IsFocused() && FSubClass->GetHighlightBounds(AData.Text, AData.ValueIndex, start, finish))
  {
    TVYRStyleTreeList* style = Style();
    vyTextDrawHighlight(ACanvas, AData.Text, AData.Bounds, AData.TextAlignment, taVerticalCenter, true, start, finish,
        style->IncSearchColor()->AsColor(), style->IncSearchColorText()->AsColor());
  }
  else
    vyTextDraw(ACanvas, AData.Text, AData.Bounds, AData.TextAlignment, taVerticalCenter, true);
}

// P is relative to the row, and AOrigin leads from the row to client coordinates. It works out the
// cell, stores its header in the hit test, decides on a hint for clipped text and then names the
// part below the point. A point in no cell adds nothing.
void TVYRTreeListNodeViewInfo::DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest)
{
  int32_t index;
  if (!GetCellIndexAtPoint(P, index))
    return;
  TVYRTreeListNode* node = GetNode();
  TVYRTreeListColumnViewInfo* header = GetCellColumnViewInfo(index);
  const TRect cell = GetCellRect(header);
  const int32_t valueIndex = GetColumnAbsoluteIndex(header);
  // Measuring binds the painter to the node, so the insets and the button, check box and image
  // rectangles read after it belong to this row's level.
  const int32_t needed = CalculateCellAutoWidth(MeasureCanvas(), node, valueIndex, header);
  const TRect extents = GetCellTextExtends(header);
  const TRect text = Deflated(cell, extents);
  if (AHitTest->InheritsFrom(TVYRTreeListHitTest::StaticClass()))
    static_cast<TVYRTreeListHitTest*>(AHitTest)->SetColumnViewInfo(header);
  if (cell.Width() < needed)
  {
    // The stored value, whatever the display text shows: the hint tells what is really there.
    TVYRHintData& hint = AHitTest->HintData();
    hint.Text = node->Values(valueIndex);
    hint.ScreenBounds = FSubClass->ClientToScreen((text + AOrigin));
    hint.TextFont = vyFontToString(FSubClass->Font());
  }
  if (text.Contains(P))
    AHitTest->SetHitObjectFlags(hofNodeCellText, true);
  else if (!header || header->GetIsFirst())
  {
    if (FImageRect.Contains(P))
      AHitTest->SetHitObjectFlags(hofNodeImage, true);
    else
      TVYRTreeListContentCellViewInfo::DoGetHitTest(TPoint(P.X - cell.Left, P.Y - cell.Top), AOrigin, AHitTest);
  }
  // The width passed on is that of the text alone: a need of 96 with insets of 32 and 4 gives back
  // 60.
  DoGetHitTestSubPart(P, AOrigin, AHitTest, needed - extents.Left - extents.Right, cell, text, header);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListGroupViewInfo

TRect TVYRTreeListGroupViewInfo::GetContentOffsets()
{
  return ScaledMargins(Style()->GroupHeaderContentOffsets()->GetValue(), CurrentDpi());
}

int32_t TVYRTreeListGroupViewInfo::CalculateAutoHeight()
{
  TCanvas* canvas = MeasureCanvas();
  FSubClass->StylePrepareFont(canvas, 1, false);
  const TRect offsets = GetContentOffsets();
  return vyFontHeight(canvas) + offsets.Top + offsets.Bottom;
}

// Takes the button off the right end of the caption area. With R ending at 200 and a button 9
// wide, the button spans 191 to 200 and the caption ends at 186 at 96 DPI. When groups cannot
// collapse, the caption keeps that room.
void TVYRTreeListGroupViewInfo::CalculateExpandButton(TRect& R)
{
  if (!FExpandButtonVisible)
  {
    FExpandButtonRect = TRect();
    return;
  }
  const TSize size = Style()->GroupHeaderExpandButton()->FrameSize();
  const TRect strip = CenteredVert(R, size.cy);
  FExpandButtonRect = TRect(R.Right - size.cx, strip.Top, R.Right, strip.Bottom);
  R.Right = FExpandButtonRect.Left - dpiApply(5, CurrentDpi());
}

// Even with the boxes off, the node painter's empty rectangle still holds the place where the box
// would start. The caption begins there and so stays in line with the elements of the top-level
// rows.
void TVYRTreeListGroupViewInfo::CalculateCheckBox(TRect& R)
{
  // Where a top-level row's check box stands: the node painter was laid out for no node.
  const TRect box = FContent->NodeViewInfo()->CheckBoxRect();
  const int32_t top = R.Top + (R.Height() - box.Height()) / 2;
  FCheckBoxRect = TRect(box.Left, top, box.Right, top + box.Height());
  R.Left = FCheckBoxRect.Left;
  if (box.Width() > 0)
    R.Left += box.Width() + dpiApply(5, CurrentDpi());
}

void TVYRTreeListGroupViewInfo::Calculate(int32_t AWidth, int32_t AHeight)
{
  TVYRTreeListContentCellViewInfo::Calculate(AWidth, AHeight);
  // Has to be set before the button is placed, and Initialize relies on it as well.
  FExpandButtonVisible = FContent->GetOptionsBehavior()->GroupsAllowCollapse();
  FCaptionRect = Deflated(GetBounds(), GetContentOffsets());
  CalculateExpandButton(FCaptionRect);
  CalculateCheckBox(FCaptionRect);
  // Leaves the last pixel row of the cell unpainted by the header, and the focus frame uses the
  // same area.
  FBackgroundRect = TRect(0, 0, FWidth, FHeight - 1);
}

void TVYRTreeListGroupViewInfo::Initialize(TObject* AData)
{
  TVYRTreeListContentCellViewInfo::Initialize(AData);
  if (GetGroup() && FExpandButtonVisible)
  {
    // The header spans the visible width, so its button stays at the visible right edge.
    const int32_t width = FContent->ViewItemsArea().Width() + FContent->ViewportX();
    if (width != FWidth)
      Calculate(width, FHeight);
  }
}

TVYRButtonState TVYRTreeListGroupViewInfo::GetCheckBoxState()
{
  return FSubClass->CalculateState(GetGroup(), CheckBoxSubPart());
}

TRect TVYRTreeListGroupViewInfo::GetFocusRect()
{
  return TRect(0, 0, FWidth, FHeight - 1);
}

// Unlike a node, a focused group gets its frame without regard to selection.
bool TVYRTreeListGroupViewInfo::HasFocusRect()
{
  return IsFocused();
}

void TVYRTreeListGroupViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRTreeListGroup* group = GetGroup();
  Style()->DrawGroupHeader(ACanvas, FBackgroundRect, TVYRBorders{mTop, mBottom});
  // Bound to no group, the painter draws the bare background, as everything that follows needs the
  // group.
  if (!group)
    return;
  Style()->DrawCheckMark(ACanvas, FCheckBoxRect, GetCheckBoxState(), group->CheckBoxState());
  if (FExpandButtonVisible)
    Style()->DrawGroupExpandButton(ACanvas, FExpandButtonRect, group->Expanded());
  FSubClass->StylePrepareFont(ACanvas, 1, false);
  vyTextDraw(ACanvas, group->Caption(), FCaptionRect, taLeftJustify, taVerticalCenter, true);
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListContentViewInfo

TVYRTreeListContentViewInfo::TVYRTreeListContentViewInfo(TVYRTreeListSubClass* ASubClass)
    : TVYRCompoundControlScrollContainerViewInfo(ASubClass)
{
}

void TVYRTreeListContentViewInfo::AfterConstruction()
{
  TVYRCompoundControlScrollContainerViewInfo::AfterConstruction();
  // The factories are virtual: a descendant's parts are made once its constructor has run.
  FAbsoluteVisibleNodes = New<TVYRTreeListNodeList>();
  FDropTargetViewInfo = CreateDropTargetViewInfo();
  FColumnBarViewInfo = CreateColumnBarViewInfo();
  FGroupViewInfo = CreateGroupViewInfo();
  FNodeViewInfo = CreateNodeViewInfo();
  FViewItems = CreateViewItems();
}

// The cells point to the group and node painters, so the cells are freed before them. The list's
// own free then deals with the cells ReleaseRowCells left in place.
void TVYRTreeListContentViewInfo::BeforeDestruction()
{
  FreeDropTargetViewInfo();
  FreeAndNil(FAbsoluteVisibleNodes);
  FreeAndNil(FColumnBarViewInfo);
  if (FViewItems)
    ReleaseRowCells(FViewItems);
  FreeAndNil(FViewItems);
  FreeAndNil(FGroupViewInfo);
  FreeAndNil(FNodeViewInfo);
  TVYRCompoundControlScrollContainerViewInfo::BeforeDestruction();
}

TVYRTreeListColumnBarViewInfo* TVYRTreeListContentViewInfo::CreateColumnBarViewInfo()
{
  return New<TVYRTreeListColumnBarViewInfo>(this);
}

TVYRTreeListGroupViewInfo* TVYRTreeListContentViewInfo::CreateGroupViewInfo()
{
  return New<TVYRTreeListGroupViewInfo>(this);
}

TVYRTreeListNodeViewInfo* TVYRTreeListContentViewInfo::CreateNodeViewInfo()
{
  return New<TVYRTreeListNodeViewInfo>(this);
}

TVYRTreeListContentCells* TVYRTreeListContentViewInfo::CreateViewItems()
{
  return New<TVYRTreeListContentCells>(this);
}

// The point where the content's top left corner lies in client coordinates. With the client area
// at 24 and the view scrolled down by 100 it is -76. Adding it turns content coordinates into
// client coordinates.
TPoint TVYRTreeListContentViewInfo::GetViewItemsOrigin()
{
  return TPoint(FClientBounds.Left - ViewportX(), FClientBounds.Top - ViewportY());
}

// The button's width plus the gap PlaceLeftElement leaves after it. The two have to use the same
// gap, or the levels would not line up.
int32_t TVYRTreeListContentViewInfo::GetLevelIndent()
{
  return GetSubClass()->Style()->RowExpandButton()->FrameWidth() + dpiApply(5, GetCurrentDpi());
}

void TVYRTreeListContentViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlScrollContainerViewInfo::DoCalculate(AChanges);
  if (AChanges.Contains(ccnLayout))
  {
    // Both automatic heights depend on fonts, margins and DPI. Setting them to -1 makes the next
    // request measure them again.
    FNodeHeight = -1;
    FGroupHeight = -1;
  }
  if (AChanges.Contains(ccnViewport))
    FViewItems->UpdateVisibleBounds();
}

void TVYRTreeListContentViewInfo::RecreateSubCells()
{
  TVYRCompoundControlScrollContainerViewInfo::RecreateSubCells();
  // The rows' memory stays mapped from the old rows to the new ones: with a million rows,
  // memory touched for the first time is most of the cost.
  TVYRTreeListContentCell::HoldStorage();
  TLeaveGuard unhold([] { TVYRTreeListContentCell::UnholdStorage(); });
  // Each list takes room for the top-level rows and their groups at once, without a pass over
  // the nodes (after a sort they lie in no order in memory): a flat list gets all its room, a
  // tree's expanded rows grow the lists beyond it.
  TVYRTreeListNode* root = GetSubClass()->RootNode();
  const int32_t nodeRows = root->ChildList() ? root->ChildList()->Count() : 0;
  const int32_t rows = nodeRows + GetSubClass()->Groups()->Count();
  ReleaseRowCells(FViewItems);
  FViewItems->TVYRObjectListOf<TVYRTreeListContentCell>::Clear();
  // Capacity grows or stays but is not cut back, so rebuilding a list of similar size needs no new
  // array. With 1000 top-level nodes in 10 groups the cells get room for 1010 and the nodes for
  // 1000.
  FViewItems->SetCapacity(std::max<int32_t>(FViewItems->Capacity(), rows));
  FAbsoluteVisibleNodes->Clear();
  FAbsoluteVisibleNodes->SetCapacity(std::max<int32_t>(FAbsoluteVisibleNodes->Capacity(), nodeRows));
  PopulateViewItems(GetSubClass()->RootNode());
  // The range of visible rows still refers to the old cells and must be found again before anyone
  // uses it.
  FViewItems->UpdateVisibleBounds();
  FHasSubLevels = CalculateHasSubLevels();
}

// Walks the expanded part of the tree depth first and fills two lists: the cells with groups and
// nodes, and the visible nodes alone. Group A expanded with n1 and n2 and group B collapsed with
// n3 give the cells A, n1, n2, B and the nodes n1, n2.
void TVYRTreeListContentViewInfo::PopulateViewItems(TVYRTreeListNode* ANode)
{
  TVYRTreeListSubClass* subClass = GetSubClass();
  TVYRTreeListOptionsBehavior* behavior = GetOptionsBehavior();
  const bool filter = behavior->IncSearchMode() == ismFilter && subClass->IncSearch() && subClass->IncSearch()->Active();
  const bool allowCollapse = behavior->GroupsAllowCollapse();
  TVYRTreeListGroup* lastGroup = nullptr;
  const int32_t count = ANode->ChildrenCount();
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRTreeListNode* child = ANode->Children(i);
    // A node that the search filter rejects is left out together with everything below it, and it
    // does not bring up its group's header either.
    if (filter && !subClass->IncSearchContains(child))
      continue;
    TVYRTreeListGroup* group = child->Group();
    // A header is added when the group differs from that of the last accepted sibling, so siblings
    // must already be ordered by group. A group split in two runs would get two headers.
    if (group && group != lastGroup)
    {
      FViewItems->Add(group, FGroupViewInfo);
      lastGroup = group;
    }
    // The header was added above, so a collapsed group still shows and can be opened again. When
    // collapsing is not allowed, the group's stored state is ignored.
    if (group && allowCollapse && !group->Expanded())
      continue;
    FAbsoluteVisibleNodes->Add(child);
    FViewItems->Add(child, FNodeViewInfo);
    if (child->Expanded())
      PopulateViewItems(child);
  }
}

// Looking at the top level is enough, as any deeper level hangs below a top-level node with
// children. The answer does not depend on what is expanded, so the rows do not shift sideways when
// a node opens.
bool TVYRTreeListContentViewInfo::CalculateHasSubLevels()
{
  TVYRTreeListNode* root = GetSubClass()->RootNode();
  const int32_t count = root->ChildrenCount();
  for (int32_t i = 0; i < count; ++i)
    if (root->Children(i)->ChildrenCount() > 0)
      return true;
  return false;
}

void TVYRTreeListContentViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  // The base call comes first: the vertical bar's place limits the fitted columns, and the client
  // area it leaves is then cut down to start below the column bar.
  TVYRCompoundControlScrollContainerViewInfo::CalculateSubCells(AChanges);
  FColumnBarViewInfo->Calculate(GetColumnBarBounds(), AChanges);
  FClientBounds.Top = FColumnBarViewInfo->Bounds().Bottom;
  // The bars again, below the column bar.
  TVYRCompoundControlScrollBarViewInfo* horz = ScrollBarHorz();
  TVYRCompoundControlScrollBarViewInfo* vert = ScrollBarVert();
  // The sizes from the first placing are kept and only the positions change. Where both bars show,
  // each stops short of the other and leaves the corner free.
  const int32_t horzSize = horz->Bounds().Height(), vertSize = vert->Bounds().Width();
  const TRect area(FBounds.Left, FClientBounds.Top, FBounds.Right, FBounds.Bottom);
  horz->Calculate(TRect(area.Left, area.Bottom - horzSize, area.Right - vertSize, area.Bottom), TVYRCompoundControlChanges{ccnLayout});
  vert->Calculate(TRect(area.Right - vertSize, area.Top, area.Right, area.Bottom - horzSize), TVYRCompoundControlChanges{ccnLayout});
}

// Fitted columns do not scroll sideways, so the bar equals the control's width. Otherwise, with
// 500 of content, 300 of room and a scroll of 40, it spans -40 to 460.
TRect TVYRTreeListContentViewInfo::GetColumnBarBounds()
{
  TRect r = FBounds;
  r.Bottom = r.Top + GetActualColumnBarHeight();
  if (GetOptionsView()->Columns()->AutoWidth())
    return r;
  // The bar scrolls with the rows and never ends before the control's right edge.
  r.Left = FBounds.Left - ViewportX();
  r.Right = std::max(r.Left + FContentSize.cx, FBounds.Right);
  return r;
}

int32_t TVYRTreeListContentViewInfo::GetActualColumnBarHeight()
{
  // A hidden bar has no height, but its headers are still laid out, since the rows take their
  // cells' left and right edges from them.
  return GetOptionsView()->Columns()->Visible() ? FColumnBarViewInfo->MeasureHeight() : 0;
}

int32_t TVYRTreeListContentViewInfo::GetActualNodeHeight()
{
  // A fixed height from the options wins. The automatic one is measured once and kept until a
  // layout change resets it to -1. It is the content height, without the grid line's pixel.
  const int32_t height = GetOptionsView()->Nodes()->Height();
  if (height != 0)
    return dpiApply(height, GetCurrentDpi());
  if (FNodeHeight == -1)
    FNodeHeight = FNodeViewInfo->CalculateAutoHeight();
  return FNodeHeight;
}

int32_t TVYRTreeListContentViewInfo::GetActualGroupHeight()
{
  const int32_t height = GetOptionsView()->GroupHeight();
  if (height != 0)
    return dpiApply(height, GetCurrentDpi());
  if (FGroupHeight == -1)
    FGroupHeight = FGroupViewInfo->CalculateAutoHeight();
  return FGroupHeight;
}

int32_t TVYRTreeListContentViewInfo::MeasureContentWidth()
{
  // A list without visible columns can be as wide as its widest row, which means measuring each
  // visible node. Otherwise the headers' sum counts, and that is 0 when there are none.
  if (FColumnBarViewInfo->HeaderCount() == 0 && GetOptionsBehavior()->AutoBestFit())
  {
    TCanvas* canvas = MeasureCanvas();
    int32_t result = 0;
    for (int32_t i = 0, n = FAbsoluteVisibleNodes->Count(); i < n; ++i)
      result = std::max(result, FNodeViewInfo->CalculateCellAutoWidth(canvas, FAbsoluteVisibleNodes->Items(i), 0, nullptr));
    return result;
  }
  return FColumnBarViewInfo->MeasureWidth();
}

// The node painter is laid out first and for no node, because the group painter copies the check
// box position of a top-level row from it.
void TVYRTreeListContentViewInfo::CalculateContentCellViewInfo()
{
  FNodeViewInfo->Initialize(nullptr);
  FNodeViewInfo->Calculate(FContentSize.cx, GetActualNodeHeight());
  FGroupViewInfo->Initialize(nullptr);
  FGroupViewInfo->Calculate(FContentSize.cx, GetActualGroupHeight());
}

void TVYRTreeListContentViewInfo::CalculateViewItemsPlace()
{
  // Rows of the plain node painter all have its height unless a handler sets each node's:
  // measured once, not row by row (each measure reads its node, and after a sort the nodes lie
  // in no order in memory).
  int32_t plainHeight = -1;
  // The shortcut holds for exactly this painter class: a descendant may measure each node in its
  // own way, so its rows are measured one by one.
  if (!GetSubClass()->OnGetNodeHeight && FNodeViewInfo->ClassType() == TVYRTreeListNodeViewInfo::StaticClass())
  {
    FNodeViewInfo->Initialize(nullptr);
    plainHeight = FNodeViewInfo->MeasureHeight();
  }
  int32_t top = 0;
  for (int32_t i = 0, n = FViewItems->Count(); i < n; ++i)
  {
    TVYRTreeListContentCell* cell = FViewItems->Items(i);
    // Tops are running sums in content coordinates. Three rows of 21 stand at 0, 21 and 42 and
    // leave a content height of 63.
    cell->SetTop(top);
    // The cell is checked too, as group rows use another painter and a descendant cell may bring
    // its own height.
    const bool plain = plainHeight >= 0 && cell->ViewInfo() == FNodeViewInfo &&
                       cell->ClassType() == TVYRTreeListContentCell::StaticClass();
    const int32_t height = plain ? plainHeight : cell->MeasureHeight();
    cell->SetHeight(height);
    top += height;
  }
  FViewItems->UpdateVisibleBounds();
}

// The steps feed each other: the width goes to the painters, the painters' heights to the rows,
// and the rows' total to the content height. The column bar comes last because its bounds use the
// new content width.
void TVYRTreeListContentViewInfo::CalculateContentLayout()
{
  FContentSize.cx = std::max(MeasureContentWidth(), FClientBounds.Width());
  CalculateContentCellViewInfo();
  // While placement is locked the cells keep their tops and heights, and the total is read from
  // them as they are.
  if (FPlacementLock <= 0)
    CalculateViewItemsPlace();
  FContentSize.cy = FViewItems->GetContentSize();
  FColumnBarViewInfo->Calculate(GetColumnBarBounds(), TVYRCompoundControlChanges{ccnLayout});
}

bool TVYRTreeListContentViewInfo::GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo)
{
  const bool result = TVYRCompoundControlScrollContainerViewInfo::GetScrollInfo(AKind, AInfo);
  if (AKind == sbVertical)
  {
    // One line is one row.
    FNodeViewInfo->Initialize(nullptr);
    AInfo.LineSize = FNodeViewInfo->MeasureHeight();
  }
  return result;
}

void TVYRTreeListContentViewInfo::DoDrawCells(TCanvas* ACanvas)
{
  FColumnBarViewInfo->Draw(ACanvas);
  const HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  // The column bar is drawn before the clip is set, as it lies outside the client area. The clip
  // then keeps a half-scrolled first row from painting over it.
  if (!vyStartClippedDraw(dc, FClientBounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  FViewItems->Draw(ACanvas);
  DoDrawFreeSpaceBackground(ACanvas);
  if (!FSelectionRect.IsEmpty())
    DoDrawSelectionRect(ACanvas, (FSelectionRect + GetViewItemsOrigin()));
  // Inside the rows' clip: a marker as wide as its row stays off the bars and the border.
  DrawDropTarget(ACanvas);
}

void TVYRTreeListContentViewInfo::DoDrawFreeSpaceBackground(TCanvas* ACanvas)
{
  const TPoint origin = GetViewItemsOrigin();
  TRect r(origin.X, origin.Y, origin.X + FContentSize.cx, origin.Y + FContentSize.cy);
  // Free rows start where the last cell ends, or at the top of the content when there are no
  // cells.
  if (FViewItems->Count() > 0)
    r.Top = FViewItems->Items(FViewItems->Count() - 1)->GetBounds().Bottom;
  FNodeViewInfo->Initialize(nullptr);
  // Counting goes on from the visible nodes to continue the stripes: after five nodes, numbered 0
  // to 4, the first free row is number 5 and gets the odd colour.
  int32_t index = FAbsoluteVisibleNodes->Count();
  // A skin with negative row offsets can measure a row at 0 or less: such a row still moves
  // the painting on by a pixel, so the loop reaches the bottom.
  const int32_t height = std::max(1, FNodeViewInfo->MeasureHeight());
  const HDC dc = ACanvas->Handle();
  POINT saved{};
  GetWindowOrgEx(dc, &saved);
  // Each DrawAt is given the origin saved here, and the guard puts it back afterwards, so later
  // drawing on this canvas is not displaced.
  TLeaveGuard restoreOrigin([&] { SetWindowOrgEx(dc, saved.x, saved.y, nullptr); });
  for (; r.Top < FBounds.Bottom; r.Top += height, ++index)
  {
    r.Bottom = r.Top + height;
    // Bound to no node: the stripe index stays as set.
    FNodeViewInfo->SetAbsoluteNodeIndex(index);
    FNodeViewInfo->DrawAt(ACanvas, nullptr, r, TPoint(saved.x, saved.y));
  }
}

void TVYRTreeListContentViewInfo::DoDrawSelectionRect(TCanvas* ACanvas, const TRect& R)
{
  vyDrawSelectionRect(ACanvas, R, GetSubClass()->Style()->SelectionRectColor()->GetValue());
}

bool TVYRTreeListContentViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  if (!TVYRCompoundControlScrollContainerViewInfo::CalculateHitTest(AHitTest))
    return false;
  // The column bar is asked first and the rows only if it declines. When neither claims the point
  // this object stays the hit object, which GetHitAtContentArea reports, and the result is still
  // true.
  if (AHitTest->HitObject() == this && !FColumnBarViewInfo->CalculateHitTest(AHitTest))
    FViewItems->CalculateHitTest(AHitTest);
  return true;
}

TVYRTreeListNode* TVYRTreeListContentViewInfo::GetFirstVisibleNode()
{
  TVYRTreeListContentCell* cell;
  // The range of visible cells may begin with a group header, so the search goes down from its
  // first cell to the first one that holds a node. The class filter is what makes the cast below
  // valid.
  if (FViewItems->FindFirstVisible(FViewItems->FirstVisible(), 1, TVYRTreeListNode::StaticClass(), cell))
    return static_cast<TVYRTreeListNode*>(cell->Data());
  return nullptr;
}

TVYRTreeListNode* TVYRTreeListContentViewInfo::GetLastVisibleNode()
{
  TVYRTreeListContentCell* cell;
  // The mirror of GetFirstVisibleNode: it starts at the last visible cell and goes up past group
  // headers.
  if (FViewItems->FindFirstVisible(FViewItems->LastVisible(), -1, TVYRTreeListNode::StaticClass(), cell))
    return static_cast<TVYRTreeListNode*>(cell->Data());
  return nullptr;
}

// P is in content coordinates. A negative direction takes the lowest row that starts at or above
// the point; any other takes the highest that ends at or below it. With rows 20 high, 50 gives the
// row at 40 both ways, while 40 gives the row at 40 upwards and the one at 20 downwards. Group
// rows are skipped, and the result is null when no row qualifies.
TVYRTreeListNode* TVYRTreeListContentViewInfo::FindNearestNode(const TPoint& P, int32_t ADirection)
{
  TVYRTreeListNode* result = nullptr;
  int32_t best = INT_MAX;
  for (int32_t i = 0, n = FViewItems->Count(); i < n; ++i)
  {
    TVYRTreeListContentCell* cell = FViewItems->Items(i);
    TObject* data = cell->Data();
    if (!data || !data->InheritsFrom(TVYRTreeListNode::StaticClass()))
      continue;
    int32_t distance;
    if (ADirection < 0)
    {
      if (cell->Top() > P.Y)
        continue;
      distance = P.Y - cell->Top();
    }
    else
    {
      // Downwards: the rows that end at or below the point.
      const int32_t bottom = cell->Top() + cell->Height();
      if (bottom < P.Y)
        continue;
      distance = bottom - P.Y;
    }
    if (distance < best)
    {
      best = distance;
      result = static_cast<TVYRTreeListNode*>(data);
    }
  }
  return result;
}

// Works out how far to scroll but does not scroll. False means that the object has no row, for
// example below a collapsed parent. A hidden column is no failure: the horizontal part is then 0.
bool TVYRTreeListContentViewInfo::CalculateScrollDelta(TObject* AObject, TVYRScrollToMode AMode, TPoint& ADelta,
    TVYRTreeListColumn* AColumn)
{
  ADelta = TPoint();
  TVYRTreeListContentCell* cell;
  if (!FViewItems->Find(AObject, cell))
    return false;
  TVYRTreeListColumnViewInfo* header = nullptr;
  if (AColumn)
    FColumnBarViewInfo->GetColumnViewInfo(AColumn, header);
  ADelta = CalculateScrollDeltaCore(cell, AMode, FClientBounds, header);
  return true;
}

TPoint TVYRTreeListContentViewInfo::CalculateScrollDeltaCore(TVYRTreeListContentCell* ACell, TVYRScrollToMode AMode,
    const TRect& AArea, TVYRTreeListColumnViewInfo* AColumnViewInfo)
{
  const TRect row = ACell->GetBounds();
  TPoint delta;
  delta.Y = vyCalculateScrollToDelta(row.Top, row.Bottom, AArea.Top, AArea.Bottom, AMode);
  if (AColumnViewInfo)
    delta.X = vyCalculateScrollToDelta(AColumnViewInfo->Bounds().Left, AColumnViewInfo->Bounds().Right, AArea.Left, AArea.Right,
        TVYRScrollToMode::MakeVisible);
  return delta;
}

bool TVYRTreeListContentViewInfo::IsObjectVisible(TObject* AObject, TVYRTreeListColumn* AColumn)
{
  TPoint delta;
  // An object counts as visible when bringing it into view would need no movement. One without a
  // row is not visible.
  return CalculateScrollDelta(AObject, TVYRScrollToMode::MakeVisible, delta, AColumn) && delta == TPoint();
}

// The distance that puts the next row at the top: a first row with 5 of its 20 pixels hidden gives
// 15, and a fully shown one gives 20. It is 0 when there are no rows.
int32_t TVYRTreeListContentViewInfo::GetLineDownOffset()
{
  TVYRTreeListContentCell* cell;
  if (!FViewItems->GetCell(FViewItems->FirstVisible(), cell))
    return 0;
  return std::max(0, cell->GetBounds().Bottom - FClientBounds.Top);
}

int32_t TVYRTreeListContentViewInfo::GetLineUpOffset()
{
  const int32_t first = FViewItems->FirstVisible();
  TVYRTreeListContentCell* cell;
  if (!FViewItems->GetCell(first, cell))
    return 0;
  // The hidden part of the first row; when none, the row above it.
  int32_t result = std::max(0, FClientBounds.Top - cell->GetBounds().Top);
  if (result == 0 && FViewItems->GetCell(first - 1, cell))
    result = std::max(0, FClientBounds.Top - cell->GetBounds().Top);
  return result;
}

void TVYRTreeListContentViewInfo::ScrollByLines(int32_t ACount, TVYRMouseWheelDirection ADirection)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    if (ADirection == mwdUp)
      SetViewportY(ViewportY() - GetLineUpOffset());
    else
      SetViewportY(ViewportY() + GetLineDownOffset());
    // Rows can differ in height, so each step is measured from the row that is first at that
    // moment. Without the update every step would repeat the first row's distance.
    FViewItems->UpdateVisibleBounds();
  }
}

void TVYRTreeListContentViewInfo::SetSelectionRect(const TRect& R)
{
  if (R == FSelectionRect)
    return;
  const TPoint origin = GetViewItemsOrigin();
  // The old area is repainted as well as the new one, or the former frame would stay on screen
  // when the rectangle shrinks or moves.
  GetSubClass()->InvalidateRect((FSelectionRect + origin));
  FSelectionRect = R;
  GetSubClass()->InvalidateRect((FSelectionRect + origin));
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListViewInfo

TVYRTreeListViewInfo::TVYRTreeListViewInfo(TVYRTreeListSubClass* ASubClass) : TVYRTreeListCustomViewInfo(ASubClass) {}

void TVYRTreeListViewInfo::AfterConstruction()
{
  TVYRTreeListCustomViewInfo::AfterConstruction();
  // Made here and not in the constructor, so that a descendant's CreateContent is the one called.
  FContent = CreateContent();
}

void TVYRTreeListViewInfo::BeforeDestruction()
{
  FreeAndNil(FContent);
  TVYRTreeListCustomViewInfo::BeforeDestruction();
}

TVYRTreeListContentViewInfo* TVYRTreeListViewInfo::CreateContent()
{
  return New<TVYRTreeListContentViewInfo>(GetSubClass());
}

TVYRBorders TVYRTreeListViewInfo::GetBorders() const
{
  return GetSubClass()->OptionsView()->Borders();
}

TRect TVYRTreeListViewInfo::GetBorderWidths() const
{
  return vyBorderOffsets;
}

// The content is inset just on the sides where a border is drawn, so a control without a top
// border starts its column bar at the very edge.
TRect TVYRTreeListViewInfo::GetContentBounds()
{
  const TVYRBorders borders = GetBorders();
  const TRect widths = GetBorderWidths();
  TRect r = FBounds;
  if (borders.Contains(mLeft))
    r.Left += widths.Left;
  if (borders.Contains(mTop))
    r.Top += widths.Top;
  if (borders.Contains(mRight))
    r.Right -= widths.Right;
  if (borders.Contains(mBottom))
    r.Bottom -= widths.Bottom;
  return r;
}

void TVYRTreeListViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  FContent->Calculate(GetContentBounds(), AChanges);
}

void TVYRTreeListViewInfo::DoDraw(TCanvas* ACanvas)
{
  // The background and the borders come first. The content is placed inside the borders, so it
  // does not paint over them.
  GetSubClass()->Style()->DrawBackground(ACanvas, FBounds, GetSubClass()->EnabledContent(), GetBorders());
  FContent->Draw(ACanvas);
}

bool TVYRTreeListViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  if (!TVYRTreeListCustomViewInfo::CalculateHitTest(AHitTest))
    return false;
  return FContent->CalculateHitTest(AHitTest);
}

// Counts the displayed rows, group headers included, so these row indexes differ from a node's
// absolute visible index as soon as there are groups.
int32_t TVYRTreeListViewInfo::GetRowCount()
{
  return FContent->ViewItems()->Count();
}

TObject* TVYRTreeListViewInfo::GetRowObject(int32_t AIndex)
{
  TVYRTreeListContentCell* cell;
  return FContent->ViewItems()->GetCell(AIndex, cell) ? cell->Data() : nullptr;
}

// Searches the rows from the top, so the time grows with their number. Null gives -1 and does not
// match a cell without data.
int32_t TVYRTreeListViewInfo::GetRowIndex(TObject* AObject)
{
  TVYRTreeListContentCells* items = FContent->ViewItems();
  if (AObject)
    for (int32_t i = 0, n = items->Count(); i < n; ++i)
      if (items->Items(i)->Data() == AObject)
        return i;
  return -1;
}

TVYRTreeListNodeList* TVYRTreeListViewInfo::GetRowNodes()
{
  return FContent->AbsoluteVisibleNodes();
}

// Both lists are emptied together, as they describe the same rows. The plain cells go back to the
// pool first, and Clear then drops the emptied entries and frees the cells that remain.
void TVYRTreeListViewInfo::ClearRows()
{
  ReleaseRowCells(FContent->ViewItems());
  FContent->ViewItems()->Clear();
  FContent->AbsoluteVisibleNodes()->Clear();
}

// Scrolls just to an object that already has a row and leaves the position alone otherwise.
// Parents are not expanded here; the control's ScrollTo does that first.
void TVYRTreeListViewInfo::ScrollToObject(TObject* AObject, TVYRScrollToMode AMode, TVYRTreeListColumn* AColumn)
{
  TPoint delta;
  if (FContent->CalculateScrollDelta(AObject, AMode, delta, AColumn))
  {
    FContent->SetViewportX(FContent->ViewportX() + delta.X);
    FContent->SetViewportY(FContent->ViewportY() + delta.Y);
  }
}

HRESULT TVYRTreeListViewInfo::QueryRowInterface(TObject* AObject, REFIID AIID, void** AObj)
{
  *AObj = nullptr;
  TVYRTreeListContentCell* cell;
  if (!FContent->ViewItems()->Find(AObject, cell))
    return E_NOINTERFACE;
  return cell->QueryInterface(AIID, AObj);
}

// False for a hidden column, in which case the width passed in is left untouched.
bool TVYRTreeListViewInfo::GetColumnBestFit(TVYRTreeListColumn* AColumn, int32_t& AWidth)
{
  TVYRTreeListColumnViewInfo* header;
  if (!FContent->ColumnBarViewInfo()->GetColumnViewInfo(AColumn, header))
    return false;
  AWidth = header->CalculateBestFit();
  return true;
}

// ---------------------------------------------------------------------------------------------
// TVYRTreeListHintController

bool TVYRTreeListHintController::CanShowHint(TObject* AObject, const TVYRHintData& AData)
{
  if (!TVYRCompoundControlHintController::CanShowHint(AObject, AData))
    return false;
  // The option for cell hints covers node rows alone. Header hints depend on nothing more than the
  // base class's decision.
  if (AObject && AObject->InheritsFrom(TVYRTreeListNode::StaticClass()))
    return static_cast<TVYRTreeListSubClass*>(SubClass())->OptionsBehavior()->CellHints();
  return true;
}

// Gives cell indexes, group headers included. An empty list, a reversed range or a first index
// past the end becomes -1 and -1 with false, so a caller need not check the pair itself.
bool TVYRTreeListViewInfo::GetVisibleRows(int32_t& AFirst, int32_t& ALast)
{
  TVYRTreeListContentCells* items = FContent->ViewItems();
  AFirst = items->FirstVisible();
  ALast = items->LastVisible();
  if (items->Count() == 0 || AFirst > ALast || AFirst >= items->Count())
  {
    AFirst = -1;
    ALast = -1;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The engine's members that work through the view

TVYRTreeListViewInfo* TVYRTreeListSubClass::ViewInfo() const
{
  // The cast holds because CreateViewInfo makes this class. An override has to return a descendant
  // of TVYRTreeListViewInfo.
  return static_cast<TVYRTreeListViewInfo*>(TVYRCompoundControlSubClass::ViewInfo());
}

TVYRTreeListContentViewInfo* TVYRTreeListSubClass::ContentViewInfo() const
{
  TVYRTreeListViewInfo* viewInfo = ViewInfo();
  return viewInfo ? viewInfo->Content() : nullptr;
}

TVYRTreeListHitTest* TVYRTreeListSubClass::HitTest() const
{
  // Valid for the same reason as in ViewInfo: CreateHitTest supplies the object, and an override
  // must keep to this class or a descendant.
  return static_cast<TVYRTreeListHitTest*>(TVYRCompoundControlSubClass::HitTest());
}

TVYRCompoundControlCustomViewInfo* TVYRTreeListSubClass::CreateViewInfo()
{
  return New<TVYRTreeListViewInfo>(this);
}

TVYRHitTestInfo* TVYRTreeListSubClass::CreateHitTest()
{
  return New<TVYRTreeListHitTest>();
}

TVYRCompoundControlHintController* TVYRTreeListSubClass::CreateHintController()
{
  return New<TVYRTreeListHintController>(this);
}

bool TVYRTreeListSubClass::GetHighlightBounds(const String& AText, int32_t AValueIndex, int32_t& AStart, int32_t& AFinish) const
{
  // Both ends are set to 0 first, so they are defined even when nothing matches. The index must be
  // 0 or more, because two negative indexes would otherwise count as the same column.
  AStart = 0;
  AFinish = 0;
  return AValueIndex >= 0 && AValueIndex == IncSearchValueIndex() && IncSearch() && IncSearch()->Active() &&
         IncSearch()->GetHighlightBounds(AText, AStart, AFinish);
}

void TVYRTreeListSubClass::ScrollTo(TObject* AObject, TVYRScrollToMode AMode, TVYRTreeListColumn* AColumn)
{
  // Expanding comes first: an object below a collapsed parent has no row, and CalculateScrollDelta
  // would find nothing. The content is fetched afterwards and asked for the distance with the new
  // rows in place.
  ExpandTo(AObject);
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  TPoint delta;
  if (content && content->CalculateScrollDelta(AObject, AMode, delta, AColumn))
    ScrollBy(delta.X, delta.Y);
}

void TVYRTreeListSubClass::MakeVisible(TObject* AObject)
{
  ScrollTo(AObject, TVYRScrollToMode::MakeVisible, nullptr);
}

void TVYRTreeListSubClass::MakeTop(TObject* AObject)
{
  ScrollTo(AObject, TVYRScrollToMode::MakeTop, nullptr);
}

void TVYRTreeListSubClass::ScrollBy(int32_t ADeltaX, int32_t ADeltaY)
{
  SetViewportX(ViewportX() + ADeltaX);
  SetViewportY(ViewportY() + ADeltaY);
}

void TVYRTreeListSubClass::ScrollByLines(int32_t ACount, TVYRMouseWheelDirection ADirection)
{
  if (TVYRTreeListContentViewInfo* content = ContentViewInfo())
    content->ScrollByLines(ACount, ADirection);
}

// Without a view the position reads as 0 and setting it has no effect, so ScrollBy can be called
// at any time.
int32_t TVYRTreeListSubClass::ViewportX() const
{
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  return content ? content->ViewportX() : 0;
}

void TVYRTreeListSubClass::SetViewportX(int32_t AValue)
{
  if (TVYRTreeListContentViewInfo* content = ContentViewInfo())
    content->SetViewportX(AValue);
}

int32_t TVYRTreeListSubClass::ViewportY() const
{
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  return content ? content->ViewportY() : 0;
}

void TVYRTreeListSubClass::SetViewportY(int32_t AValue)
{
  if (TVYRTreeListContentViewInfo* content = ContentViewInfo())
    content->SetViewportY(AValue);
}

TScrollStyle TVYRTreeListSubClass::VisibleScrolls() const
{
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  // The content reports the bars as a sum, 1 for the horizontal and 2 for the vertical, so 3 means
  // both. No view counts as no bars.
  switch (content ? content->GetVisibleScrollBars() : 0)
  {
  case 1:
    return TScrollStyle::ssHorizontal;
  case 2:
    return TScrollStyle::ssVertical;
  case 3:
    return TScrollStyle::ssBoth;
  default:
    return TScrollStyle::ssNone;
  }
}

TVYRTreeListNode* TVYRTreeListSubClass::FirstVisibleNode() const
{
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  return content ? content->GetFirstVisibleNode() : nullptr;
}

TVYRTreeListNode* TVYRTreeListSubClass::LastVisibleNode() const
{
  TVYRTreeListContentViewInfo* content = ContentViewInfo();
  return content ? content->GetLastVisibleNode() : nullptr;
}

// -- what the engine's input handling reads of the hit test

TVYRTreeListColumn* TVYRTreeListSubClass::HitColumnHeader() const
{
  TVYRTreeListHitTest* hitTest = HitTest();
  // GetColumn also answers for a point over a node, so the test for a header has to come first;
  // HitNodeColumn covers the other case. Both read the stored hit test and do not calculate a new
  // one.
  return hitTest->GetHitAtColumn() ? hitTest->GetColumn() : nullptr;
}

bool TVYRTreeListSubClass::HitAtColumnBar() const
{
  return HitTest()->GetHitAtColumnBar();
}

bool TVYRTreeListSubClass::HitAtContentArea() const
{
  return HitTest()->GetHitAtContentArea();
}

bool TVYRTreeListSubClass::HitAtColumnSizing() const
{
  return HitTest()->HitObjectFlags(hofColumnSizing);
}

bool TVYRTreeListSubClass::HitHasAction() const
{
  return HitTest()->HasAction();
}

TVYRTreeListColumn* TVYRTreeListSubClass::HitNodeColumn() const
{
  TVYRTreeListHitTest* hitTest = HitTest();
  return hitTest->GetHitAtNode() ? hitTest->GetColumn() : nullptr;
}

void TVYRTreeListSubClass::ScrollHorizontally(TScrollCode ACode)
{
  if (TVYRTreeListContentViewInfo* content = ContentViewInfo())
    content->ScrollHorizontally(ACode);
}

void TVYRTreeListSubClass::ScrollVertically(TScrollCode ACode)
{
  if (TVYRTreeListContentViewInfo* content = ContentViewInfo())
    content->ScrollVertically(ACode);
}

// ---------------------------------------------------------------------------------------------
// The editing controller's members that work through the view

TVYRTreeListContentViewInfo* TVYRTreeListEditingController::GetContentViewInfo() const
{
  return GetSubClass()->ContentViewInfo();
}

// Prepares the place and the callbacks for an editor over one cell. It throws when the node has no
// row or the column no header, so a parent must be expanded before editing starts. Without a
// column the first cell is taken, which is the whole row in a list without columns.
void TVYRTreeListEditingController::InitializeParams(TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn)
{
  FParams.Reset();
  if (AColumn)
    FParams.ColumnIndex = AColumn->Index();
  FParams.RowIndex = ANode ? ANode->AbsoluteVisibleIndex() : -1;
  // The callbacks capture this controller, so they may be called only as long as it lives.
  FParams.OnApply = [this](TObject* ASender) { HandlerApply(ASender); };
  FParams.OnCancel = [this](TObject* ASender) { HandlerCancel(ASender); };
  FParams.OnKeyDown = [this](TObject* ASender, uint16_t& AKey, TShiftState AShift) { HandlerKeyDown(ASender, AKey, AShift); };
  FParams.Parent = GetSubClass()->Container()->GetControl();

  TVYRTreeListContentViewInfo* content = GetContentViewInfo();
  TVYRTreeListContentCell* cell = nullptr;
  if (!ANode || !content || !content->ViewItems()->Find(ANode, cell))
    throw EVYRTreeListException(L"Cannot edit a hidden cell");
  TVYRTreeListColumnViewInfo* header = nullptr;
  if (AColumn && !content->ColumnBarViewInfo()->GetColumnViewInfo(AColumn, header))
    throw EVYRTreeListException(L"Cannot edit a hidden cell");

  const TRect row = cell->GetBounds();
  TVYRTreeListNodeViewInfo* viewInfo = content->NodeViewInfo();
  // Binds the shared painter with the cell's full height, because this row may be higher than a
  // plain one and its level sets the text insets used below.
  viewInfo->Initialize(ANode, row.Height());
  TRect r = header ? viewInfo->GetCellRect(header) : viewInfo->GetCellRect(0);
  // Moves the cell from row coordinates to client coordinates. A row at -30 with a cell from 100
  // to 200 gives 70 to 170, and a vertical grid line then brings the right edge to 169.
  r = TRect(r.Left + row.Left, r.Top + row.Top, r.Right + row.Left, r.Bottom + row.Top);
  // The vertical grid line stays visible right of the editor.
  if (viewInfo->VertGridLine())
    --r.Right;
  r.Top += 1;
  r.Bottom -= 1;
  FParams.Bounds = r;
  // The same insets that place the painted text are applied to the editor's bounds, so the text
  // does not jump sideways when editing begins.
  const TRect extents = viewInfo->GetCellTextExtends(header ? header : viewInfo->GetCellColumnViewInfo(0));
  FParams.TextBounds = TRect(r.Left + extents.Left, r.Top + extents.Top, r.Right - extents.Right, r.Bottom - extents.Bottom);
}
