// Test resource: desktop
#include "DrawnPixels.h"
#include "MainThreadPump.h"
#include "OleDrags.h"
#include "TreeListHost.h"
#include "VYR.UI.Controls.TreeList.SubClass.DragAndDrop.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.DropSource.h"
#include "VYR.Utils.Common.h"

#include <algorithm>
#include <vector>

namespace
{
// A tree list of three columns of AWidth on a shown form, driven by the engine's mouse input
// (the press captures the mouse, as a real press does).
struct TDragScope : TTreeListScope<>
{
  explicit TDragScope(int32_t AWidth = 100, int32_t AHostWidth = 400) : TTreeListScope<>(AHostWidth, 300)
  {
    TVYRTreeListSubClass* e = Engine();
    // Without borders the headers start at the control's edge, which keeps the coordinates in the
    // tests simple.
    e->OptionsView()->SetBorders(TVYRBorders());
    e->OptionsView()->Nodes()->SetHeight(20);
    // The columns are added in one update, which closes when the constructor returns; a test
    // therefore finds the finished headers.
    TUpdateGuard<TVYRTreeListSubClass> update(e);
    for (const wchar_t* caption : {L"Title", L"Artist", L"Album"})
      e->Columns()->Add(caption)->SetWidth(AWidth);
  }

  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  TVYRTreeListColumnBarViewInfo* Bar() const { return Content()->ColumnBarViewInfo(); }
  // Headers are made anew by structure changes: always looked up.
  TVYRTreeListColumnViewInfo* Header(int32_t AVisibleIndex) const { return Bar()->Header(AVisibleIndex); }
  TVYRTreeListColumn* Column(int32_t AIndex) const { return Engine()->Columns()->Items(AIndex); }
  TVYRCompoundControlDragAndDropController* Controller() const { return Engine()->DragAndDropController(); }
  template <class T>
  T* DragObject() const
  {
    // Null both when no drag runs and when the running drag is of another kind, so one ASSERT_NE
    // in a test covers both.
    TVYRCompoundControlDragObject* object = Controller()->DragObject();
    return object && object->InheritsFrom(T::StaticClass()) ? static_cast<T*>(object) : nullptr;
  }
  TPoint HeaderPoint(int32_t AVisibleIndex) const
  {
    // A third of the way in keeps clear of the resize zone at the right edge: for a header from 0
    // to 100 this gives x = 33, while EdgePoint gives 98.
    const TRect r = Header(AVisibleIndex)->Bounds();
    return TPoint(r.Left + r.Width() / 3, (r.Top + r.Bottom) / 2);
  }
  // A point of the header's resize zone.
  TPoint EdgePoint(int32_t AVisibleIndex) const
  {
    const TRect r = Header(AVisibleIndex)->Bounds();
    return TPoint(r.Right - 2, (r.Top + r.Bottom) / 2);
  }

  // Presses at AFrom and moves past the drag threshold in one step to ATo.
  void Press(const TPoint& AFrom, const TPoint& ATo) const
  {
    // Coordinates are the control's. Whether a drag starts depends on the distance between the two
    // points, so callers must keep them far enough apart.
    Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, AFrom.X, AFrom.Y);
    Engine()->MouseMove(TShiftState{ssLeft}, ATo.X, ATo.Y);
  }
  // ssLeft has to stay in the shift state, since that is how the engine learns that the button is
  // still held. Release passes an empty set, because the button is up by then.
  void Move(const TPoint& P) const { Engine()->MouseMove(TShiftState{ssLeft}, P.X, P.Y); }
  void Release(const TPoint& P) const { Engine()->MouseUp(mbLeft, TShiftState(), P.X, P.Y); }
};

TPoint Shifted(const TPoint& P, int32_t ADX, int32_t ADY = 0)
{
  return TPoint(P.X + ADX, P.Y + ADY);
}

bool IsEmptyRect(const TRect& R)
{
  // Negative extents count as empty as well as zero ones.
  return R.Right <= R.Left || R.Bottom <= R.Top;
}

// Reads the headers' shown widths. They are in pixels of the current DPI and, with auto width,
// differ from the widths stored in the columns.
std::vector<int32_t> ActualWidths(const TDragScope& AScope)
{
  std::vector<int32_t> result;
  for (int32_t i = 0; i < AScope.Bar()->HeaderCount(); ++i)
    result.push_back(AScope.Header(i)->ActualWidth());
  return result;
}
// A content view info with a drop marker of its own, which counts its calculations.
class TCountingMarker : public TVYRTreeListDropTargetViewInfo
{
  VYR_CLASS(TCountingMarker, TVYRTreeListDropTargetViewInfo)
public:
  using TVYRTreeListDropTargetViewInfo::TVYRTreeListDropTargetViewInfo;
  int32_t Calculations = 0;
  void Calculate() override
  {
    // Counts and then calculates as usual, so the marker's bounds can be checked along with the
    // number of calls.
    ++Calculations;
    TVYRTreeListDropTargetViewInfo::Calculate();
  }
};
VYR_IMPLEMENT_CLASS(TCountingMarker, TVYRTreeListDropTargetViewInfo)

class TOwnMarkerContent : public TVYRTreeListContentViewInfo
{
  VYR_CLASS(TOwnMarkerContent, TVYRTreeListContentViewInfo)
public:
  using TVYRTreeListContentViewInfo::TVYRTreeListContentViewInfo;

protected:
  // The last link of a chain of factory overrides: TOwnMarkerEngine makes TOwnMarkerView, that
  // makes TOwnMarkerContent, and that makes this marker. With one link left out, the counting
  // marker would not be created.
  TVYRTreeListDropTargetViewInfo* CreateDropTargetViewInfo() override { return New<TCountingMarker>(this); }
};
VYR_IMPLEMENT_CLASS(TOwnMarkerContent, TVYRTreeListContentViewInfo)

class TOwnMarkerView : public TVYRTreeListViewInfo
{
  VYR_CLASS(TOwnMarkerView, TVYRTreeListViewInfo)
public:
  using TVYRTreeListViewInfo::TVYRTreeListViewInfo;

protected:
  // The content belongs to the engine, which GetSubClass returns, and not to this view info.
  TVYRTreeListContentViewInfo* CreateContent() override { return New<TOwnMarkerContent>(GetSubClass()); }
};
VYR_IMPLEMENT_CLASS(TOwnMarkerView, TVYRTreeListViewInfo)

class TOwnMarkerEngine : public TVYRTreeListSubClass
{
  VYR_CLASS(TOwnMarkerEngine, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TOwnMarkerView>(this); }
};
VYR_IMPLEMENT_CLASS(TOwnMarkerEngine, TVYRTreeListSubClass)
} // namespace

// ---------------------------------------------------------------------------------------------
// Column drags

// Test resource: desktop
TEST(TreeListColumnDrag, AHeaderDroppedOnAnotherTakesItsPlaceWithAMarkAtTheNearEdge)
{
  // One case for each direction. A column dragged to the left is marked at the target's left edge,
  // one dragged to the right at its right edge, which is the side where it will land.
  struct
  {
    int32_t From, Onto;
    bool LeftEdge;                    // the mark stands at the target header's left edge
    std::vector<const wchar_t*> Order; // captions in draw order after the drop
  } cases[] = {
      {2, 0, true, {L"Album", L"Title", L"Artist"}},
      {0, 2, false, {L"Artist", L"Album", L"Title"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.From);
    TDragScope s;
    s.Engine()->OptionsCustomizing()->SetColumnOrder(true);
    // 12 pixels start the drag while the pointer is still over the dragged header itself: from x =
    // 33 to 45 for the first one.
    s.Press(s.HeaderPoint(c.From), Shifted(s.HeaderPoint(c.From), 12));
    auto* drag = s.DragObject<TVYRTreeListColumnDragMoveObject>();
    ASSERT_NE(nullptr, drag);
    EXPECT_NE(nullptr, drag->Preview()) << "the header under the cursor";
    EXPECT_EQ(10u, s.Controller()->AutoScrollTimer()->Interval());

    s.Move(s.HeaderPoint(c.Onto));
    const TRect target = s.Header(c.Onto)->Bounds();
    // 1 pixel left of the edge, but never out of the bar (the first header's left edge).
    const int32_t edge = std::max(c.LeftEdge ? target.Left : target.Right, s.Bar()->Bounds().Left + 1);
    // With a bar that starts at 0, dropping onto the first header gives edge = max(0, 1) = 1 and a
    // mark from 0 to 1; dropping onto the third gives edge = 300 and a mark from 299 to 300.
    EXPECT_EQ(TRect(edge - 1, target.Top, edge, target.Bottom), drag->HighlightRect());
    // The mark is painted over the bar, in the canvas's font colour.
    TBitmap* picture = New<TBitmap>();
    TFreeGuard<TBitmap> freePicture(picture);
    picture->SetSize(s.Host->Width(), s.Host->Height());
    // Red on a white picture: a red pixel at the mark's place can then come from the drag object's
    // drawing alone.
    picture->Canvas()->Font()->SetColor(clRed);
    picture->Canvas()->Brush()->SetColor(clWhite);
    picture->Canvas()->FillRect(TRect(0, 0, s.Host->Width(), s.Host->Height()));
    drag->Draw(picture->Canvas());
    EXPECT_EQ(clRed, picture->Canvas()->Pixels(edge - 1, (target.Top + target.Bottom) / 2));

    s.Release(s.HeaderPoint(c.Onto));
    // The drop must have ended the drag before the order is read. The headers are looked up
    // afresh, as the move has rebuilt them.
    EXPECT_FALSE(s.Controller()->IsActive());
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(String(c.Order[i]), s.Header(i)->Column()->Caption()) << i;
  }
}

// Test resource: desktop
TEST(TreeListColumnDrag, WithoutColumnOrderAHeaderDoesNotDrag)
{
  TDragScope s;
  // Goes straight from the third header to the first, far beyond any drag threshold, so the
  // missing option is what keeps the drag from starting.
  s.Press(s.HeaderPoint(2), s.HeaderPoint(0));
  EXPECT_FALSE(s.Controller()->IsActive());
  s.Release(s.HeaderPoint(0));
  EXPECT_EQ(2, s.Column(2)->DrawIndex());
}

// Test resource: desktop
TEST(TreeListColumnDrag, ADropBelowTheBarHidesTheColumnOnlyWithColumnVisibility)
{
  for (bool visibility : {true, false})
  {
    SCOPED_TRACE(visibility);
    TDragScope s;
    s.Engine()->OptionsCustomizing()->SetColumnOrder(true);
    s.Engine()->OptionsCustomizing()->SetColumnVisibility(visibility);
    s.Press(s.HeaderPoint(1), Shifted(s.HeaderPoint(1), 12));
    // Column order alone lets the drag start, so it runs in both passes. The visibility option
    // matters later, when the pointer leaves the bar.
    ASSERT_TRUE(s.Controller()->IsActive());
    const TCursor before = s.Controller()->Cursor();
    const TPoint below(s.HeaderPoint(1).X, s.Bar()->Bounds().Bottom + 60);
    s.Move(below);
    // Below the bar there is no header to stand next to, so no mark is shown with either setting.
    EXPECT_TRUE(IsEmptyRect(s.DragObject<TVYRTreeListColumnDragMoveObject>()->HighlightRect()));
    // The cursor announces the hiding. Without the option it must stay as it was before the
    // pointer left the bar.
    EXPECT_EQ(visibility ? TCursor(-31) : before, s.Controller()->Cursor());
    s.Move(s.HeaderPoint(2));
    EXPECT_EQ(crDefault, s.Controller()->Cursor()) << "over a header";
    // Leaves the bar a second time after a visit to a header, so the release is judged by the last
    // place and not by an earlier one.
    s.Move(below);
    s.Release(below);
    EXPECT_EQ(!visibility, s.Column(1)->Visible());
    EXPECT_EQ(visibility ? 2 : 3, s.Bar()->HeaderCount());
    EXPECT_EQ(crDefault, s.Controller()->Cursor());
  }
}

// Test resource: desktop
TEST(TreeListColumnDrag, HeldNearTheRightEndTheContentScrollsTenPixelsATick)
{
  // Three columns of 300 make 900 pixels in a control of 400, so there is something to scroll to.
  TDragScope s(300);
  s.Engine()->OptionsCustomizing()->SetColumnOrder(true);
  ASSERT_EQ(0, s.Engine()->ViewportX());
  s.Press(s.HeaderPoint(0), Shifted(s.HeaderPoint(0), 12));
  TVYRTimer* timer = s.Controller()->AutoScrollTimer();
  ASSERT_NE(nullptr, timer);
  EXPECT_FALSE(timer->Enabled()) << "away from both ends";

  // The bar is wider than the control: its ends are the control's.
  const TRect bar = s.Engine()->Bounds();
  s.Move(TPoint(bar.Right - 20, s.HeaderPoint(0).Y));
  EXPECT_TRUE(timer->Enabled());
  // The timer's Tag carries the direction: -1 while the pointer is near the right end, 1 near the
  // left.
  EXPECT_EQ(-1, timer->Tag());
  // The timer's own ticks, every 10 ms: each one moves the content by 10 pixels.
  ASSERT_TRUE(PumpUntil([&] { return s.Engine()->ViewportX() >= 30; }, 5000));
  // The number of ticks that ran while waiting is not fixed, but whole steps of 10 from 0 leave a
  // multiple of 10.
  EXPECT_EQ(0, s.Engine()->ViewportX() % 10);

  // The middle stops the timer, so the position read next is a steady base for the comparison
  // below.
  s.Move(TPoint((bar.Left + bar.Right) / 2, s.HeaderPoint(0).Y));
  EXPECT_FALSE(timer->Enabled());
  const int32_t x = s.Engine()->ViewportX();
  s.Move(TPoint(bar.Left + 20, s.HeaderPoint(0).Y));
  EXPECT_EQ(1, timer->Tag());
  // Calls the handler by hand instead of waiting: no messages are pumped here, so exactly one step
  // of 10 is taken.
  timer->OnTimer()(timer);
  EXPECT_EQ(x - 10, s.Engine()->ViewportX()) << "towards the left end";
  s.Release(TPoint(bar.Left + 20, s.HeaderPoint(0).Y));
}

// Test resource: desktop
TEST(TreeListColumnResize, TheEdgeFollowsTheMouseInPixelsOfTheCurrentDpi)
{
  TDragScope s;
  // At 192 DPI two screen pixels make one unit of the stored width. Moving by 20 gives 100 + 10 =
  // 110, moving to -30 gives 100 - 15 = 85, and the header then shows 85 * 2 = 170 pixels.
  s.Form->ScaleForPPI(192);
  ASSERT_EQ(192, s.Engine()->CurrentDpi());
  const TPoint edge = s.EdgePoint(0);
  s.Press(edge, Shifted(edge, 20));
  ASSERT_NE(nullptr, s.DragObject<TVYRTreeListColumnDragResizeObject>());
  EXPECT_EQ(110, s.Column(0)->Width());
  s.Move(Shifted(edge, -30));
  EXPECT_EQ(85, s.Column(0)->Width());
  s.Release(Shifted(edge, -30));
  // The release at the same point must not apply the distance once more.
  EXPECT_EQ(85, s.Column(0)->Width());
  EXPECT_EQ(170, s.Header(0)->ActualWidth());
}

// Test resource: desktop
TEST(TreeListColumnResize, WithAutoWidthTheNextColumnGivesWhatThisOneTakes)
{
  struct
  {
    int32_t Header, Delta;
    std::vector<int32_t> Change; // of each header's shown width
  } cases[] = {
      {0, 30, {30, -30, 0}},
      {0, -30, {-30, 30, 0}},
      {1, 20, {0, 20, -20}},
      {2, 30, {0, 0, 0}}, // no column to the right
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Header << " by " << c.Delta);
    TDragScope s(80);
    // Auto width fits the columns to the control, so the shown widths no longer are the 80 given.
    // That is why the test compares differences. They add up to 0 in each case, as the total has
    // to stay the same.
    s.Engine()->OptionsView()->Columns()->SetAutoWidth(true);
    const std::vector<int32_t> before = ActualWidths(s);
    const TPoint edge = s.EdgePoint(c.Header);
    s.Press(edge, Shifted(edge, c.Delta));
    // The last header starts a drag too; it merely has no neighbour to take the width from.
    ASSERT_TRUE(s.Controller()->IsActive());
    s.Release(Shifted(edge, c.Delta));
    const std::vector<int32_t> after = ActualWidths(s);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(c.Change[i], after[i] - before[i]) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Node drags and drops

namespace
{
// Nodes "A", "B", ... of 20 px in one column of 200 px; the engine's drop and sort events are
// logged.
struct TRowScope : TTreeListScope<>
{
  // In order of creation: N[1] is "B" wherever sorting or dragging puts it later. An entry is not
  // cleared when its node is freed, so a test must not use it after that.
  std::vector<TVYRTreeListNode*> N;
  int32_t DragSortings = 0;
  struct TDrop
  {
    TObject* Sender;
    TVYRTreeListNode* Target;
    TVYRTreeListDropTargetInsertMode Mode;
    String Text;
  };
  // One entry per OnDrop call, in order. Drops that the tree list handles itself as a drag sort
  // leave it empty.
  std::vector<TDrop> Drops;

  explicit TRowScope(int32_t ACount = 5) : TTreeListScope<>(400, 300)
  {
    TVYRTreeListSubClass* e = Engine();
    e->OptionsView()->SetBorders(TVYRBorders());
    e->OptionsView()->Nodes()->SetHeight(20);
    TUpdateGuard<TVYRTreeListSubClass> update(e);
    e->Columns()->Add(L"Title")->SetWidth(200);
    for (int32_t i = 0; i < ACount; ++i)
      N.push_back(Root()->AddChild({String(1, Char(L'A' + i))}));
    // Both handlers hold the address of this scope, so it has to stay where it was built.
    e->OnDragSorting = [this](TObject*) { ++DragSortings; };
    e->OnDrop = [this](TObject* ASender, TVYRDropTarget* AData, TVYRDropAction, TVYRTreeListNode* ATarget,
                    TVYRTreeListDropTargetInsertMode AMode) {
      String text;
      // Fetched inside the handler, while the drop that carries the data is still running.
      AData->GetText(text);
      Drops.push_back({ASender, ATarget, AMode, text});
    };
  }

  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  TVYRTreeListDragAndDropController* Controller() const
  {
    // The cast is unchecked: it relies on the tree list engine making a controller of its own
    // kind.
    return static_cast<TVYRTreeListDragAndDropController*>(Engine()->DragAndDropController());
  }
  TRect RowBounds(TObject* AObject) const
  {
    TVYRTreeListContentCell* cell = nullptr;
    // An object without a shown cell, such as the child of a collapsed node, fails the test here
    // but yields an empty rectangle, so the test goes on without following a null pointer.
    EXPECT_TRUE(Content()->ViewItems()->Find(AObject, cell));
    return cell ? cell->GetBounds() : TRect();
  }
  // AX from the row's left; above (AUpper) or below the row's centre.
  TPoint RowPoint(TObject* AObject, bool AUpper, int32_t AX = 60) const
  {
    const TRect r = RowBounds(AObject);
    // 3 pixels from the edge: in a row from 0 to 20 this is y = 3 or 17, clearly on either side of
    // the centre at 10.
    return TPoint(r.Left + AX, AUpper ? r.Top + 3 : r.Bottom - 3);
  }
  TPoint Screen(const TPoint& P) const { return Engine()->ClientToScreen(P); }
  std::vector<String> Order(TVYRTreeListNode* AParent = nullptr) const
  {
    std::vector<String> result;
    // Reads the tree itself and not the rows on screen, so children of collapsed nodes can be
    // compared too. Without a parent the top level is listed.
    TVYRTreeListNode* parent = AParent ? AParent : Root();
    for (int32_t i = 0; i < parent->ChildrenCount(); ++i)
      result.push_back(parent->Children(i)->Values(0));
    return result;
  }
  // What a drag over P (control coordinates) lets the target decide.
  bool Over(TVYRDropTarget* ATarget, const TPoint& P) const
  {
    String hint;
    // Starts as allowed with a copy action, so a false result is the target's own refusal.
    bool allow = true;
    TVYRDropAction action = daCopy;
    // The target expects screen coordinates, as OLE delivers them; hence the conversion. Changes
    // to the hint and the action are not looked at.
    ATarget->DoOver(TShiftState(), Screen(P), hint, allow, action);
    return allow;
  }
  void Press(const TPoint& AFrom, const TPoint& ATo) const
  {
    Engine()->MouseDown(mbLeft, TShiftState{ssLeft}, AFrom.X, AFrom.Y);
    Engine()->MouseMove(TShiftState{ssLeft}, ATo.X, ATo.Y);
  }
  void Move(const TPoint& P) const { Engine()->MouseMove(TShiftState{ssLeft}, P.X, P.Y); }
  void Release(const TPoint& P) const { Engine()->MouseUp(mbLeft, TShiftState(), P.X, P.Y); }
  void Select(std::initializer_list<int32_t> AIndexes) const
  {
    // Starts from an empty selection and then adds in the order given. That order matters: a drag
    // sort moves the nodes in selection order. More than one index needs the MultiSelect option.
    Engine()->SelectNone();
    for (int32_t i : AIndexes)
      Engine()->SelectObject(N[i], smSelect, false);
  }
};

using TOrder = std::vector<String>;
} // namespace

// Test resource: desktop
TEST(TreeListNodeDrop, TheInsertModeFollowsTheRowCentreAndIntoNeedsTheLevelOption)
{
  // Without the level option the half of the row decides alone, however far right the pointer is.
  // With it, the far right means "into" in both halves.
  struct
  {
    bool CreateLevel;
    bool Upper;
    bool FarRight; // past the text start plus three row heights
    TVYRTreeListDropTargetInsertMode Mode;
  } cases[] = {
      {false, true, false, dtimBefore}, {false, false, false, dtimAfter},
      {false, true, true, dtimBefore},  {false, false, true, dtimAfter},
      {true, true, false, dtimBefore},  {true, false, false, dtimAfter},
      {true, true, true, dtimInto},     {true, false, true, dtimInto},
  };
  TRowScope s;
  // The controller has a drop target while this option is on; switching it off at the end of the
  // test takes the target away again.
  s.Engine()->OptionsBehavior()->SetDropTarget(true);
  auto* target = static_cast<TVYRTreeListDropTarget*>(s.Controller()->DropTarget());
  ASSERT_NE(nullptr, target);
  ASSERT_TRUE(target->InheritsFrom(TVYRTreeListDropTarget::StaticClass()));
  TVYRTreeListNodeViewInfo* painter = s.Content()->NodeViewInfo();
  // The painter works for whichever node it was last given, so it must be set to the target's node
  // before its text and check box places are read.
  painter->Initialize(s.N[2], s.RowBounds(s.N[2]).Height());
  // The last x that does not yet mean "into": the text's start plus three row heights, 60 pixels
  // with rows of 20. One pixel more switches the mode.
  const int32_t into = painter->GetCellTextExtends(nullptr).Left + 3 * s.RowBounds(s.N[2]).Height();
  // The marker starts where the target's check box would stand.
  const int32_t checkBox = painter->CheckBoxRect().Left;
  // Same order as in a real drag: enter, any number of overs, leave.
  target->DoEnter();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.CreateLevel << c.Upper << c.FarRight);
    s.Engine()->OptionsBehavior()->SetDropTargetAllowCreateLevel(c.CreateLevel);
    EXPECT_TRUE(s.Over(target, s.RowPoint(s.N[2], c.Upper, c.FarRight ? into + 1 : into)));
    EXPECT_EQ(s.N[2], s.Controller()->DropTargetObject());
    EXPECT_EQ(c.Mode, s.Controller()->DropTargetObjectInsertMode());
    // The marker: a 3-pixel line on the row's top or bottom edge, further right for "into".
    const TRect row = s.RowBounds(s.N[2]);
    const TRect marker = s.Controller()->GetDropTargetViewInfo()->Bounds();
    EXPECT_EQ(3, marker.Height());
    // The line is centred on the edge. After a row from 40 to 60 it runs from 59 to 62, so its top
    // is one pixel above the edge.
    EXPECT_EQ(c.Mode == dtimBefore ? row.Top : row.Bottom, marker.Top + 1);
    // "Into" moves the line's start to the right by four level indents, while its end stays at the
    // row's end.
    EXPECT_EQ(checkBox + (c.Mode == dtimInto ? 4 * s.Content()->GetLevelIndent() : 0), marker.Left - row.Left);
    EXPECT_EQ(row.Right, marker.Right);
  }
  target->DoLeave();
  EXPECT_EQ(nullptr, s.Controller()->DropTargetObject());
  EXPECT_TRUE(IsEmptyRect(s.Controller()->GetDropTargetViewInfo()->Bounds()));
  s.Engine()->OptionsBehavior()->SetDropTarget(false);
  EXPECT_EQ(nullptr, s.Controller()->DropTarget());
}

// After an expanded node means after what it shows last: the marker lies on the bottom of its last
// shown descendant's row, from where the target's own check box stands to its row's end.
TEST(TreeListDropMarker, AfterAnExpandedNodeTheMarkerTakesItsLastShownDescendant)
{
  TRowScope s;
  s.N[1]->AddChild({L"B1"});
  s.N[1]->AddChild({L"B2"});
  TVYRTreeListNode* lastChild = s.N[1]->AddChild({L"B3"});
  TVYRTreeListNode* grandchild = lastChild->AddChild({L"B3a"});
  s.N[1]->SetExpanded(true);
  // Both levels have to be open, or the grandchild would have no row and the marker would lie
  // higher up.
  lastChild->SetExpanded(true);
  // Sets the place directly, without pointer or drop target, so neither an option nor a drag is
  // needed here.
  ASSERT_TRUE(s.Controller()->UpdateDropInfo(s.N[1], dtimAfter));
  const TRect target = s.RowBounds(s.N[1]);
  const TRect last = s.RowBounds(grandchild);
  TVYRTreeListNodeViewInfo* painter = s.Content()->NodeViewInfo();
  // Set to the target and not to the grandchild: the marker's left edge follows the target's
  // level, its height the last descendant's row.
  painter->Initialize(s.N[1], target.Height());
  const int32_t checkBox = painter->CheckBoxRect().Left;
  const TRect marker = s.Controller()->GetDropTargetViewInfo()->Bounds();
  EXPECT_EQ(3, marker.Height());
  // Four rows of 20 pixels are shown below the target (B1, B2, B3, B3a), so the marker is centred
  // 80 pixels below the target's own bottom edge.
  EXPECT_EQ(last.Bottom, marker.Top + 1) << "centred on the grandchild row's bottom";
  EXPECT_EQ(target.Left + checkBox, marker.Left);
  EXPECT_EQ(target.Right, marker.Right);
  // Collapsed, the node itself is what it shows last.
  s.N[1]->SetExpanded(false);
  // The place is cleared first, because the same target and mode again would count as no change:
  // UpdateDropInfo would return false and keep the old marker.
  s.Controller()->UpdateDropInfo(nullptr, dtimInto);
  ASSERT_TRUE(s.Controller()->UpdateDropInfo(s.N[1], dtimAfter));
  EXPECT_EQ(s.RowBounds(s.N[1]).Bottom, s.Controller()->GetDropTargetViewInfo()->Bounds().Top + 1);
}

// The marker is drawn with the rows, inside their area: a row wider than the control (scrolled
// sideways) does not carry it over the vertical scroll bar.
TEST(TreeListDropMarker, TheMarkerStaysOffTheScrollBars)
{
  // 30 rows of 20 pixels make 600 in a control 300 high, which brings up the vertical scroll bar.
  // The 900-pixel column makes the rows run on beneath it.
  TRowScope s(30);
  s.Engine()->Columns()->Items(0)->SetWidth(900);
  TVYRTreeListContentViewInfo* content = s.Content();
  content->SetViewportX(100);
  ASSERT_EQ(100, content->ViewportX());
  ASSERT_TRUE(content->ScrollBarVert()->Visible());
  const TRect bar = content->ScrollBarVert()->Bounds();
  const int32_t width = s.Host->Width(), height = s.Host->Height();
  auto paint = [&] { return Pixels(width, height, [&](TCanvas* ACanvas) { s.Engine()->Draw(ACanvas); }); };
  // Painted before the marker is set: each pixel that differs later is due to the marker.
  const std::vector<uint32_t> plain = paint();
  ASSERT_TRUE(s.Controller()->UpdateDropInfo(s.N[2], dtimAfter));
  const TRect marker = s.Controller()->GetDropTargetViewInfo()->Bounds();
  // Precondition of the test: the marker's bounds must really reach the bar, or a drawing without
  // clipping would pass as well.
  ASSERT_GT(marker.Right, bar.Left) << "the row runs on under the bar";
  ASSERT_TRUE(marker.Top >= bar.Top && marker.Bottom <= bar.Bottom);
  const std::vector<uint32_t> marked = paint();
  // Differing pixels are counted apart for the bar's x range and for the rest. The first loop
  // below covers the marker's three lines over the whole width.
  int32_t changedInRows = 0, changedOnBar = 0;
  for (int32_t y = marker.Top; y < marker.Bottom; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (plain[y * width + x] != marked[y * width + x])
        ++(x >= bar.Left && x < bar.Right ? changedOnBar : changedInRows);
  EXPECT_GT(changedInRows, 0) << "the marker is drawn";
  EXPECT_EQ(0, changedOnBar);
}

// Test resource: desktop
TEST(TreeListNodeDrop, OleDataDroppedBelowTheRowsNamesNoTargetAndGoesAfter)
{
  TRowScope s;
  s.Engine()->OptionsBehavior()->SetDropTarget(true);
  int32_t overs = 0;
  // Captured by reference, so the same handler can turn to refusing later in the test.
  bool refuse = false;
  s.Engine()->OnDropOver = [&](TObject*, TVYRDropTarget*, TVYRDropAction&, TObject*&, TVYRTreeListDropTargetInsertMode&,
                               bool& AAllow) {
    ++overs;
    if (refuse)
      AAllow = false;
  };
  TFreeGuard<TVYRDropSource> source(TVYRDropSource::Create(nullptr, nullptr));
  source->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"a.mp3"));
  IDataObject* data = static_cast<IDataObject*>(static_cast<TVYRDropSourceWin32*>(source.Get()));
  TComPtr<IDropTarget> ole;
  // The target's hook is asked for its IDropTarget, so that the calls below take the way that OLE
  // takes.
  ASSERT_TRUE(Supports(TComPtr<IVYRDropTargetHook>(s.Controller()->DropTarget()->Hook()), ole));

  auto drag = [&](const TPoint& P) {
    const TPoint screen = s.Screen(P);
    const POINTL at{screen.X, screen.Y};
    // The effect goes in as what the source offers and comes out as the target's answer, so it has
    // to be set anew before each call.
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(S_OK, ole->DragEnter(data, MK_LBUTTON, at, &effect));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(S_OK, ole->DragOver(MK_LBUTTON, at, &effect));
    // Kept before Drop overwrites it: the result is what the target showed during the drag. Drop
    // is called even after a refusal, so that the test can see it does nothing.
    const DWORD over = effect;
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(S_OK, ole->Drop(data, 0, at, &effect));
    return over;
  };
  // Five rows of 20 end at 100 pixels from the first one's top; 40 further down is empty space
  // still inside the control.
  const TPoint below(60, s.RowBounds(s.N[4]).Bottom + 40);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), drag(below));
  ASSERT_EQ(1u, s.Drops.size());
  EXPECT_EQ(static_cast<TObject*>(s.Engine()), s.Drops[0].Sender);
  EXPECT_EQ(nullptr, s.Drops[0].Target);
  EXPECT_EQ(dtimAfter, s.Drops[0].Mode);
  EXPECT_EQ(L"a.mp3", s.Drops[0].Text);
  // Enter, over and drop at one and the same point put the question to the host once.
  EXPECT_EQ(1, overs) << "data from elsewhere asks the host";
  EXPECT_FALSE(s.Controller()->IsDropping());
  EXPECT_EQ(nullptr, s.Controller()->DropTargetObject()) << "the marker goes with the drag";

  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), drag(s.RowPoint(s.N[1], true)));
  ASSERT_EQ(2u, s.Drops.size());
  EXPECT_EQ(s.N[1], s.Drops[1].Target);
  EXPECT_EQ(dtimBefore, s.Drops[1].Mode);

  refuse = true;
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), drag(s.RowPoint(s.N[1], true)));
  EXPECT_EQ(2u, s.Drops.size()) << "a refused place takes no drop";
}

// Test resource: desktop
TEST(TreeListNodeDrop, ACollapsedTargetExpandsOnceAfterItsSecondAndAModeChangeRestartsIt)
{
  TRowScope s;
  // Without a child there would be nothing to expand.
  s.Root()->Children(1)->AddChild({L"child"});
  s.Engine()->OptionsBehavior()->SetDropTarget(true);
  auto* target = static_cast<TVYRTreeListDropTarget*>(s.Controller()->DropTarget());
  EXPECT_EQ(nullptr, target->AutoExpandTimer()) << "only while a drag is over the tree list";
  // The timer is made on entering and is gone after DoLeave, so the pointer taken here is not to
  // be used past that point.
  target->DoEnter();
  TVYRTimer* timer = target->AutoExpandTimer();
  ASSERT_NE(nullptr, timer);
  EXPECT_EQ(1000u, timer->Interval());
  EXPECT_FALSE(timer->Enabled());

  ASSERT_TRUE(s.Over(target, s.RowPoint(s.N[1], true)));
  EXPECT_TRUE(timer->Enabled()) << "a new target starts the count";
  // The timer's tick (a second later) expands the target once and stops.
  timer->OnTimer()(timer);
  EXPECT_TRUE(s.N[1]->Expanded());
  EXPECT_FALSE(timer->Enabled());
  // Collapsed by hand, so that a second expansion would show. The pointer then moves 2 pixels
  // within the same half of the row.
  s.N[1]->SetExpanded(false);
  ASSERT_TRUE(s.Over(target, s.RowPoint(s.N[1], true, 62)));
  EXPECT_FALSE(timer->Enabled()) << "the same target and mode count nothing again";
  ASSERT_TRUE(s.Over(target, s.RowPoint(s.N[1], false)));
  EXPECT_EQ(dtimAfter, s.Controller()->DropTargetObjectInsertMode());
  EXPECT_TRUE(timer->Enabled()) << "another mode counts from now";
  target->DoLeave();
  EXPECT_EQ(nullptr, target->AutoExpandTimer());
  // The count that the mode change started ends with the leave and must not expand the node.
  EXPECT_FALSE(s.N[1]->Expanded());
}

// Test resource: desktop
TEST(TreeListDragSorting, PlacesThatWouldChangeNothingAreRefused)
{
  TRowScope s;
  // Comes before the drop target is made, since that takes its dragged nodes from the selection at
  // its construction.
  s.Select({1});
  // A place refused because it would change nothing keeps its marker (the cursor tells the
  // refusal); the dragged node itself is no target at all.
  struct
  {
    // The dragged node is B, row 1. Before C and after A are the place it already has; before D,
    // after C and before A would move it.
    int32_t Row;
    bool Upper;
    bool Allowed;
    bool Marked;
  } cases[] = {
      {2, true, false, true},  // before the next sibling
      {0, false, false, true}, // after the previous sibling
      {1, true, false, false}, // onto itself
      {1, false, false, false},
      {3, true, true, true},
      {0, true, true, true},
      {2, false, true, true},
  };
  TFreeGuard<TVYRTreeListNodeDragSortingDropTarget> target(New<TVYRTreeListNodeDragSortingDropTarget>(s.Engine()));
  ASSERT_EQ(1, target->DraggedNodes()->Count());
  target->DoEnter();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.Row << c.Upper);
    EXPECT_EQ(c.Allowed, s.Over(target.Get(), s.RowPoint(s.N[c.Row], c.Upper)));
    // Marked and allowed are separate answers: row 2 from above is refused yet stays the drop
    // target, while B itself leaves the target null.
    EXPECT_EQ(c.Marked ? s.N[c.Row] : nullptr, s.Controller()->DropTargetObject());
    EXPECT_EQ(c.Marked, !s.Controller()->GetDropTargetViewInfo()->Bounds().IsEmpty());
  }
  int32_t asked = 0;
  s.Engine()->OnDragSortingNodeOver = [&](TObject*, TVYRTreeListNode*, TVYRTreeListDropTargetInsertMode, bool& AAllowed) {
    ++asked;
    AAllowed = false;
  };
  // The same place was allowed in the table above, so the refusal comes from the host's handler.
  // The marker stays here too.
  EXPECT_FALSE(s.Over(target.Get(), s.RowPoint(s.N[3], true))) << "the host has the last word";
  EXPECT_EQ(1, asked);
  EXPECT_EQ(s.N[3], s.Controller()->DropTargetObject());
  target->DoLeave();
}

// Test resource: desktop
TEST(TreeListDragSorting, ADragSortMovesTheSelectionClearsTheSortMarksAndReportsOnce)
{
  TRowScope s;
  s.Engine()->OptionsBehavior()->SetDragSorting(true);
  s.Engine()->SortBy(s.Engine()->Columns()->Items(0), sdDescending, true);
  // Sorting reorders the children but not N: N[1] is still B, now in the fourth row, and N[4] is E
  // in the first.
  ASSERT_EQ((TOrder{L"E", L"D", L"C", L"B", L"A"}), s.Order());
  ASSERT_EQ(1, s.Engine()->SortByList()->Count());

  // B goes after the first row (E).
  s.Press(s.RowPoint(s.N[1], true), s.RowPoint(s.N[1], false));
  ASSERT_TRUE(s.Controller()->IsActive());
  EXPECT_EQ(crNoDrop, s.Controller()->Cursor()) << "over itself";
  // The lower half of E's row means after E, so B moves from fourth to second place.
  s.Move(s.RowPoint(s.N[4], false));
  EXPECT_EQ(crDrag, s.Controller()->Cursor());
  s.Release(s.RowPoint(s.N[4], false));
  EXPECT_EQ((TOrder{L"E", L"B", L"D", L"C", L"A"}), s.Order());
  EXPECT_EQ(0, s.Engine()->SortByList()->Count()) << "a manual order ends sorting";
  EXPECT_EQ(1, s.DragSortings);
  EXPECT_FALSE(s.Controller()->IsActive());
  // The drag brought a drop target of its own, as DropTarget is off in the options; it must be
  // gone once the drag has ended.
  EXPECT_EQ(nullptr, s.Controller()->DropTarget()) << "no drop target without the option";
  EXPECT_EQ(nullptr, s.Controller()->DropTargetObject());
}

// A node selected while an OLE drag of others runs is not dragged: the drop must leave it in its
// list (it once lost its place there while still naming the list's node as parent).
// Test resource: desktop
TEST(TreeListDragSorting, ANodeSelectedButNotDraggedKeepsItsPlace)
{
  TRowScope s;
  s.Engine()->OptionsSelection()->SetMultiSelect(true);
  s.Select({0});
  TFreeGuard<TVYRTreeListNodeDragSortingDropTarget> target(New<TVYRTreeListNodeDragSortingDropTarget>(s.Engine()));
  // Selected after the drop target was made: two nodes are selected, but A alone is dragged.
  s.Engine()->SelectObject(s.N[2], smSelect, false);
  ASSERT_EQ(2, s.Engine()->SelectedCount());
  target->DoEnter();
  ASSERT_TRUE(s.Over(target.Get(), s.RowPoint(s.N[3], false)));
  target->DoDrop(TShiftState(), s.Screen(s.RowPoint(s.N[3], false)), daCopy);
  target->DoLeave();
  // A goes after D, and C stays between B and D, although it was selected at the time of the drop.
  EXPECT_EQ((TOrder{L"B", L"C", L"D", L"A", L"E"}), s.Order());
  EXPECT_EQ(s.Root(), s.N[2]->Parent());
  EXPECT_EQ(1, s.DragSortings);
}

// Test resource: desktop
TEST(TreeListDragSorting, MovingNodesIntoAnotherNodeAndAcrossLevels)
{
  TRowScope s;
  s.Engine()->OptionsSelection()->SetMultiSelect(true);
  s.Engine()->OptionsBehavior()->SetDragSortingAllowChangeLevel(true);
  TVYRTreeListNode* child = s.N[4]->AddChild({L"x"});
  s.N[4]->SetExpanded(true);
  // C first and then A, against their order in the tree, so that the result shows which of the two
  // orders the move keeps.
  s.Select({2, 0});
  {
    TFreeGuard<TVYRTreeListNodeDragSortingDropTarget> target(New<TVYRTreeListNodeDragSortingDropTarget>(s.Engine()));
    target->DoEnter();
    // x = 390 lies far beyond the text's start plus three row heights. Together with the level
    // option this means into the node.
    ASSERT_TRUE(s.Over(target.Get(), s.RowPoint(s.N[3], false, 390)));
    ASSERT_EQ(dtimInto, s.Controller()->DropTargetObjectInsertMode());
    // The point is not needed: the place was settled by the last DoOver.
    target->DoDrop(TShiftState(), TPoint(), daCopy);
    target->DoLeave();
  }
  EXPECT_EQ((TOrder{L"B", L"D", L"E"}), s.Order());
  EXPECT_EQ((TOrder{L"C", L"A"}), s.Order(s.N[3])) << "in selection order";
  EXPECT_TRUE(s.N[3]->Expanded());

  // A selection across parents moves only with the level option.
  s.Engine()->OptionsBehavior()->SetDragSortingAllowChangeLevel(false);
  s.Select({1, 2});
  // The three nodes now have three parents: B is at the top level, C has moved into D, and x is
  // under E.
  s.Engine()->SelectObject(child, smSelect, false);
  TFreeGuard<TVYRTreeListNodeDragSortingDropTarget> target(New<TVYRTreeListNodeDragSortingDropTarget>(s.Engine()));
  // With mixed parents and no level option nothing is dragged at all, so the place asked about
  // next has to be refused.
  EXPECT_EQ(0, target->DraggedNodes()->Count());
  target->DoEnter();
  EXPECT_FALSE(s.Over(target.Get(), s.RowPoint(s.N[1], true)));
  target->DoLeave();
}

// Test resource: desktop
TEST(TreeListDragSorting, WithoutDragSortingTheTreeListRefusesItsOwnOleData)
{
  for (bool sorting : {false, true})
  {
    SCOPED_TRACE(sorting);
    TRowScope s;
    TVYRTreeListOptionsBehavior* options = s.Engine()->OptionsBehavior();
    options->SetDropSource(true);
    options->SetDropTarget(true);
    options->SetDragSorting(sorting);
    // Supplies text for the OLE drag. A text drop from elsewhere would be accepted, so a refusal
    // below is due to the data being the tree list's own.
    s.Engine()->OnDropSourceData = [](TObject*, TVYRDropSource* ASource) {
      ASource->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"rows"));
    };
    bool finished = false, cancelled = false;
    s.Engine()->OnDropSourceFinish = [&](TObject*, bool ACancelled, TShiftState) {
      finished = true;
      cancelled = ACancelled;
    };
    // The scripted drag works with real screen positions and mouse input, so the form should be in
    // front.
    SetForegroundWindow(s.Form->Handle());
    const TPoint from = s.RowPoint(s.N[1], true);
    const TPoint onto = s.RowPoint(s.N[3], false);
    const TPoint screen = s.Screen(onto);
    {
      // Must be ready before the press below starts the drag. It goes to the target row in small
      // steps and then lets go of the button.
      TDragScript script(POINT{s.Screen(from).X, s.Screen(from).Y},
          {TDragScript::MoveTo(POINT{screen.X, screen.Y - 1}), TDragScript::MoveTo(POINT{screen.X, screen.Y}),
              TDragScript::MoveTo(POINT{screen.X, screen.Y}), TDragScript::Release()});
      s.Press(from, s.RowPoint(s.N[1], false));
      ASSERT_TRUE(PumpUntil([&] { return finished; }, 20000));
    }
    // The engine got its press directly and now gets the matching release, after the OLE drag has
    // finished.
    s.Release(onto);
    EXPECT_EQ(!sorting, cancelled);
    EXPECT_TRUE(s.Drops.empty()) << "the own rows never reach OnDrop";
    // With sorting on, B lands after D; without it, the drop is refused and the order stays.
    EXPECT_EQ(sorting ? (TOrder{L"A", L"C", L"D", L"B", L"E"}) : (TOrder{L"A", L"B", L"C", L"D", L"E"}), s.Order());
    EXPECT_EQ(sorting ? 1 : 0, s.DragSortings);
    EXPECT_TRUE(s.Controller()->DropTarget()->InheritsFrom(TVYRTreeListDropTarget::StaticClass()));
    EXPECT_FALSE(s.Controller()->DropTarget()->InheritsFrom(TVYRTreeListCustomDragSortingDropTarget::StaticClass()))
        << "the default target is back";
    // The drag source may still be winding down after its finish event. Waiting here keeps it from
    // reaching into the next pass or past the form's life.
    EXPECT_TRUE(PumpUntil([] { return !DropSourceIsActive(); }, 10000));
  }
}

// Test resource: desktop
TEST(TreeListRubberBand, TheRightQuarterOfACellDrawsTheBandTheRestDragsTheSelection)
{
  TRowScope s(6);
  s.Engine()->OptionsSelection()->SetMultiSelect(true);
  s.Engine()->OptionsBehavior()->SetDragSorting(true);
  // Right quarter of the 200-pixel cell: past 150.
  s.Press(s.RowPoint(s.N[1], true, 170), s.RowPoint(s.N[2], true, 170));
  auto* band = static_cast<TVYRTreeListNodeDragObject*>(s.Controller()->DragObject());
  ASSERT_NE(nullptr, band);
  EXPECT_TRUE(band->SelectionMode());
  // From B's row down to D's: the band touches three rows, and all three become selected.
  s.Move(s.RowPoint(s.N[3], false, 190));
  EXPECT_FALSE(IsEmptyRect(s.Content()->SelectionRect()));
  EXPECT_EQ(3, s.Engine()->SelectedCount());
  EXPECT_TRUE(s.N[1]->Selected() && s.N[2]->Selected() && s.N[3]->Selected());
  s.Release(s.RowPoint(s.N[3], false, 190));
  // The band goes with the release while the selection it made stays.
  EXPECT_TRUE(IsEmptyRect(s.Content()->SelectionRect()));
  EXPECT_EQ(3, s.Engine()->SelectedCount());
  EXPECT_EQ((TOrder{L"A", L"B", L"C", L"D", L"E", L"F"}), s.Order());

  // From the left part of a selected row the three rows move.
  s.Press(s.RowPoint(s.N[2], true, 50), s.RowPoint(s.N[2], false, 50));
  auto* rows = static_cast<TVYRTreeListNodeDragObject*>(s.Controller()->DragObject());
  ASSERT_NE(nullptr, rows);
  EXPECT_FALSE(rows->SelectionMode());
  // B, C and D are still selected from the band, so all three move behind F, although just C was
  // grabbed.
  s.Move(s.RowPoint(s.N[5], false, 50));
  s.Release(s.RowPoint(s.N[5], false, 50));
  EXPECT_EQ((TOrder{L"A", L"E", L"F", L"B", L"C", L"D"}), s.Order());

  // From the empty space below the rows, upwards: from the last row up to the pointer.
  const TPoint empty(60, s.RowBounds(s.N[3]).Bottom + 40);
  // After the move N[3], D, is the last row. The first 12 pixels upwards start the drag while
  // still in the empty space.
  s.Press(empty, TPoint(60, empty.Y - 12));
  s.Move(s.RowPoint(s.N[5], true));
  // The rows are now A, E, F, B, C, D: from D up to F these are four nodes.
  EXPECT_EQ(4, s.Engine()->SelectedCount()) << "the last row (D) up to F";
  EXPECT_TRUE(s.N[3]->Selected() && s.N[5]->Selected());
  // Now 10 pixels below the starting point: the drag points downwards, where no rows follow, so
  // the band's selection is emptied.
  s.Move(TPoint(60, empty.Y + 10));
  EXPECT_EQ(0, s.Engine()->SelectedCount()) << "no node in the drag's direction";
  s.Release(TPoint(60, empty.Y + 10));
}

// ---------------------------------------------------------------------------------------------
// Group drags

namespace
{
// [G1] A B [G2] C D [G3] E, drag sorting on.
struct TGroupScope : TRowScope
{
  TGroupScope()
  {
    TVYRTreeListSubClass* e = Engine();
    // The nodes already exist from the base constructor. The update makes sure that the grouping
    // sees the handler and both options together.
    TUpdateGuard<TVYRTreeListSubClass> update(e);
    e->OnGetNodeGroup = [](TObject*, TVYRTreeListNode* ANode, String& AName) {
      // The first letter decides: A and B give G1, C and D give G2, later letters G3.
      const Char c = ANode->Values(0)[0];
      AName = c <= L'B' ? L"G1" : c <= L'D' ? L"G2" : L"G3";
    };
    e->OptionsBehavior()->SetGroups(true);
    e->OptionsBehavior()->SetDragSorting(true);
  }
  TVYRTreeListGroup* G(const String& ACaption) const { return Engine()->Groups()->Find(ACaption); }
  std::vector<String> GroupOrder() const
  {
    std::vector<String> result;
    for (int32_t i = 0; i < Engine()->GroupCount(); ++i)
      result.push_back(Engine()->Groups(i)->Caption());
    return result;
  }
  // Drags the group's header to P and releases there.
  void DragGroup(const String& ACaption, const TPoint& P) const
  {
    // The button stays down at the end: the callers look at the cursor or the drop place first and
    // then call Release themselves.
    const TPoint from = RowPoint(G(ACaption), true);
    Press(from, TPoint(from.X, from.Y + 8));
    Move(P);
  }
};
} // namespace

// Test resource: desktop
TEST(TreeListGroupDrag, AGroupHeaderDroppedBeforeAnotherOrOnTheLastGroupsNodesMovesTheGroup)
{
  {
    TGroupScope s;
    ASSERT_EQ((TOrder{L"G1", L"G2", L"G3"}), s.GroupOrder());
    s.DragGroup(L"G3", s.RowPoint(s.G(L"G1"), true));
    EXPECT_EQ(crDrag, s.Controller()->Cursor());
    s.Release(s.RowPoint(s.G(L"G1"), true));
    EXPECT_EQ((TOrder{L"G3", L"G1", L"G2"}), s.GroupOrder());
    // The nodes' own order changes as well, so that E stands in front of A.
    EXPECT_EQ((TOrder{L"E", L"A", L"B", L"C", L"D"}), s.Order()) << "the nodes follow their groups";
    EXPECT_EQ(1, s.DragSortings);
  }
  {
    // Over a node of the expanded last group: after that group.
    TGroupScope s;
    s.DragGroup(L"G1", s.RowPoint(s.N[4], true));
    EXPECT_EQ(s.N[4], s.Controller()->DropTargetObject());
    // The pointer is in the upper half of E's row, yet the mode is "after": a group cannot go
    // between the nodes of another, so the place becomes the end of that group.
    EXPECT_EQ(dtimAfter, s.Controller()->DropTargetObjectInsertMode());
    s.Release(s.RowPoint(s.N[4], true));
    EXPECT_EQ((TOrder{L"G2", L"G3", L"G1"}), s.GroupOrder());
  }
  {
    // Before the next group changes nothing: refused.
    TGroupScope s;
    s.DragGroup(L"G1", s.RowPoint(s.G(L"G2"), true));
    // G1 already stands before G2; the refusal shows in the cursor, and the release then does and
    // reports nothing.
    EXPECT_EQ(crNoDrop, s.Controller()->Cursor());
    s.Release(s.RowPoint(s.G(L"G2"), true));
    EXPECT_EQ((TOrder{L"G1", L"G2", L"G3"}), s.GroupOrder());
    EXPECT_EQ(0, s.DragSortings);
  }
}

// Deleting a node while a drag runs ends the drag; during the drop it only forgets the target.
// Test resource: desktop
TEST(TreeListDragSorting, DeletingANodeEndsARunningDrag)
{
  TRowScope s;
  s.Engine()->OptionsBehavior()->SetDragSorting(true);
  s.Press(s.RowPoint(s.N[0], true), s.RowPoint(s.N[0], false));
  s.Move(s.RowPoint(s.N[3], false));
  ASSERT_TRUE(s.Controller()->IsActive());
  ASSERT_EQ(s.N[3], s.Controller()->DropTargetObject());
  // Frees the node that is the current target, so the controller has to let go of it as well as
  // end the drag.
  s.N[3]->Free();
  EXPECT_FALSE(s.Controller()->IsActive());
  EXPECT_EQ(nullptr, s.Controller()->DropTargetObject());
  // The late release finds no drag and must not move anything: A keeps its place.
  s.Release(s.RowPoint(s.N[2], false));
  EXPECT_EQ((TOrder{L"A", L"B", L"C", L"E"}), s.Order());
  EXPECT_EQ(0, s.DragSortings);

  // A drop handler that deletes its target does not end the drop it runs in.
  s.Select({0});
  s.Engine()->OnDragSortingNodeDrop = [&](TObject*, TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode, bool& AHandled) {
    ANode->Free();
    // Takes over the drop, so the tree list does not move A itself and does not use the node that
    // was just freed.
    AHandled = true;
  };
  TFreeGuard<TVYRTreeListNodeDragSortingDropTarget> target(New<TVYRTreeListNodeDragSortingDropTarget>(s.Engine()));
  target->DoEnter();
  ASSERT_TRUE(s.Over(target.Get(), s.RowPoint(s.N[4], false)));
  target->DoDrop(TShiftState(), TPoint(), daCopy);
  EXPECT_EQ(nullptr, s.Controller()->DropTargetObject());
  // A drop that the host handled is reported like one that the tree list carried out.
  EXPECT_EQ(1, s.DragSortings);
  EXPECT_EQ((TOrder{L"A", L"B", L"C"}), s.Order());
  target->DoLeave();
}

TEST(TreeListDropMarker, AContentViewInfoThatMakesItsOwnMarkerGetsItDrivenByTheController)
{
  TTreeListScope<TOwnMarkerEngine> s(400, 300);
  TVYRTreeListSubClass* e = s.Engine();
  e->OptionsView()->Nodes()->SetHeight(20);
  e->Columns()->Add(L"Title")->SetWidth(200);
  TVYRTreeListNode* a = s.Root()->AddChild({L"A"});
  s.Root()->AddChild({L"B"});
  TVYRTreeListContentViewInfo* content = e->ContentViewInfo();
  ASSERT_TRUE(content->InheritsFrom(TOwnMarkerContent::StaticClass()));
  // Gives null for the stock marker, so the check below proves that the whole chain of factories
  // was used.
  auto* marker = dynamic_cast<TCountingMarker*>(content->DropTargetViewInfo());
  ASSERT_NE(nullptr, marker) << "the factory's marker is the content's";
  EXPECT_EQ(content, marker->ContentViewInfo());
  auto* controller = static_cast<TVYRTreeListDragAndDropController*>(e->DragAndDropController());
  EXPECT_EQ(static_cast<TVYRTreeListDropTargetViewInfo*>(marker), controller->GetDropTargetViewInfo());
  EXPECT_EQ(controller, marker->Controller());

  // The first call sets the place and calculates once. The same place again returns false and
  // leaves the counter at 1.
  ASSERT_TRUE(controller->UpdateDropInfo(a, dtimBefore));
  EXPECT_EQ(1, marker->Calculations);
  EXPECT_EQ(dtimBefore, marker->InsertMode());
  EXPECT_FALSE(IsEmptyRect(marker->Bounds())) << "the marker lies on A's row";
  EXPECT_FALSE(controller->UpdateDropInfo(a, dtimBefore)) << "nothing changed, nothing recalculated";
  EXPECT_EQ(1, marker->Calculations);
  // Freed while it is the drop target: the controller must clear the target and empty the marker
  // without being asked.
  a->Free();
  EXPECT_EQ(nullptr, controller->DropTargetObject());
  EXPECT_TRUE(IsEmptyRect(marker->Bounds())) << "a removed target leaves no marker";
}
