// Test resource: desktop
#include "DrawnPixels.h"
#include "MainThreadPump.h"
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// The engine with a focus the test decides (the colours follow it without a focused window) and
// a record of the rectangles it repaints.
class TProbeTreeListEngine : public TVYRTreeListSubClass
{
  VYR_CLASS(TProbeTreeListEngine, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  // -1: the host's own focus.
  int32_t FocusedOverride = -1;
  // Filled before the call goes on to the base class, oldest repaint first. It grows until a test
  // clears it, so a test clears it right before the mouse move whose repaints it wants to compare.
  std::vector<TRect> Invalidated;

  // A negative override hands the question to the base class, 0 answers unfocused and anything
  // above answers focused. The colour tests set 0 or 1 so that the expected pixels do not depend
  // on which window Windows has activated.
  bool GetFocused() override { return FocusedOverride < 0 ? TVYRTreeListSubClass::GetFocused() : FocusedOverride != 0; }
  void InvalidateRect(const TRect& R) override
  {
    // Recorded first and then forwarded, so the real invalidation still happens and the control
    // behaves as it would without the record.
    Invalidated.push_back(R);
    TVYRTreeListSubClass::InvalidateRect(R);
  }
};
VYR_IMPLEMENT_CLASS(TProbeTreeListEngine, TVYRTreeListSubClass)

// The engine in the compound control that will later be the tree list itself.
class TTreeListViewHost : public TVYRCompoundControl
{
  VYR_CLASS(TTreeListViewHost, TVYRCompoundControl)
public:
  using TVYRCompoundControl::TVYRCompoundControl;
  // The unchecked cast holds because CreateSubClass below creates exactly this engine type. If
  // that override ever returns another class, this accessor has to change with it.
  TProbeTreeListEngine* Engine() const { return static_cast<TProbeTreeListEngine*>(SubClass()); }

protected:
  // Swaps the probe in at the point where the compound control asks for its engine, so the layout,
  // hit tests and painting in these tests run through the probe.
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TProbeTreeListEngine>(this); }
};
VYR_IMPLEMENT_CLASS(TTreeListViewHost, TVYRCompoundControl)

// A shown form with the host at its client origin.
struct TViewScope
{
  // The scope owns the form and frees it in the destructor. The host is created with the form as
  // its owner and goes with it, so a test must not use Host, Engine() or a node after the scope
  // has ended.
  TForm* Form = New<TForm>(nullptr, 0);
  TTreeListViewHost* Host = nullptr;

  explicit TViewScope(int32_t AWidth = 400, int32_t AHeight = 300)
  {
    // The form is 40 pixels wider and 60 higher than the host, which leaves room for the window
    // frame and the caption around a host of exactly the requested size. Tests compute with that
    // size, for example 400 pixels shared by three columns.
    Form->SetBounds(40, 40, AWidth + 40, AHeight + 60);
    Host = New<TTreeListViewHost>(Form);
    Host->SetBounds(0, 0, AWidth, AHeight);
    Host->SetParent(Form);
    Form->Show();
    // Handles the messages that showing the form has queued, so that a test starts from a settled
    // window and not in the middle of its first layout.
    Application->ProcessMessages();
  }
  ~TViewScope() { Form->Free(); }
  // A copy would hold the same form pointer, and both destructors would free it.
  TViewScope(const TViewScope&) = delete;
  TViewScope& operator=(const TViewScope&) = delete;

  TProbeTreeListEngine* Engine() const { return Host->Engine(); }
  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  TVYRTreeListNode* Root() const { return Engine()->RootNode(); }

  // ACount children "Node 0", "Node 1", ... of AParent (the root for nil), in one update.
  std::vector<TVYRTreeListNode*> AddNodes(int32_t ACount, TVYRTreeListNode* AParent = nullptr)
  {
    std::vector<TVYRTreeListNode*> nodes;
    // The guard is a local, so it ends the update when the function returns. The caller therefore
    // reads rows that already include the new nodes.
    TUpdateGuard<TVYRTreeListSubClass> update(Engine());
    // The numbering starts at 0 in each call. A child added under a parent is "Node 0" again, the
    // same text as the first top-level node, so tests compare node pointers and not captions.
    for (int32_t i = 0; i < ACount; ++i)
      nodes.push_back((AParent ? AParent : Root())->AddChild({L"Node " + IntToStr(i)}));
    return nodes;
  }
  // The row of AIndex in host coordinates.
  TRect RowBounds(int32_t AIndex) const { return Content()->ViewItems()->Items(AIndex)->GetBounds(); }
  TVYRTreeListColumnBarViewInfo* Bar() const { return Content()->ColumnBarViewInfo(); }
  // One entry for each row in display order, group headers included. The differences between
  // neighbours are the row heights with their grid line, which is what the height tests compare.
  std::vector<int32_t> RowTops() const
  {
    std::vector<int32_t> tops;
    TVYRTreeListContentCells* rows = Content()->ViewItems();
    for (int32_t i = 0; i < rows->Count(); ++i)
      tops.push_back(rows->Items(i)->Top());
    return tops;
  }
  // The object behind each row is a node, or the group for a group header. Comparing these
  // pointers checks both the order of the rows and which kind of row stands where.
  std::vector<TObject*> RowObjects() const
  {
    std::vector<TObject*> objects;
    TVYRTreeListContentCells* rows = Content()->ViewItems();
    for (int32_t i = 0; i < rows->Count(); ++i)
      objects.push_back(rows->Items(i)->Data());
    return objects;
  }
  // The line size is read from the vertical scroll information, the same figures the scroll bar
  // works with. For rows of 20 pixels with a grid line it is 21.
  int32_t LineSize() const
  {
    TVYRCompoundControlScrollContainerViewInfo::TVYRScrollInfo info;
    Content()->GetScrollInfo(sbVertical, info);
    return info.LineSize;
  }
  // The engine painted onto a cleared surface of the host's size; the pixels as 0xRRGGBB.
  std::vector<uint32_t> Paint() const
  {
    std::vector<uint32_t> result = Pixels(Host->Width(), Host->Height(), [this](TCanvas* ACanvas) { Engine()->Draw(ACanvas); });
    // Clears the top byte, so a pixel can be compared with a plain 0xRRGGBB number whatever the
    // surface holds in its alpha channel.
    for (uint32_t& value : result)
      value &= 0xFFFFFF;
    return result;
  }
};
} // namespace

TEST(TreeListView, RowsStackByTheirHeightAndFollowTheDpi)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  scope.AddNodes(3);
  // The default grid draws a line below every row in a pixel row of its own.
  EXPECT_EQ((std::vector<int32_t>{0, 21, 42}), scope.RowTops());
  // Three rows of 20 + 1 pixels: the line below the last row counts too.
  EXPECT_EQ(63, scope.Content()->ContentSize().cy);
  EXPECT_EQ(21, scope.LineSize());

  // At 144 dpi the height grows by 144 / 96 to 30, but the grid line stays one pixel, so the step
  // is 31 and not 21 * 1.5 = 31.5 rounded in some way. The tops 0, 31 and 62 check both parts.
  scope.Form->ScaleForPPI(144);
  EXPECT_EQ((std::vector<int32_t>{0, 31, 62}), scope.RowTops());
  EXPECT_EQ(31, scope.LineSize());
  EXPECT_EQ(3, scope.Content()->AbsoluteVisibleNodes()->Count());
}

// A height handler gives each row its own height; without one every row has the painter's.
TEST(TreeListView, AHeightHandlerSetsEachRowsHeight)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  // The handler gets the default height in AHeight and leaves it alone for the other nodes. Node 1
  // takes 40 + 1 pixels, so the third row starts at 21 + 41 = 62 and the content ends at 62 + 21 =
  // 83. It is set before the nodes are added, so their first layout already asks it.
  scope.Engine()->OnGetNodeHeight = [](TObject*, TVYRTreeListNode* ANode, int32_t& AHeight) {
    if (ANode->Index() == 1)
      AHeight = 40;
  };
  scope.AddNodes(3);
  EXPECT_EQ((std::vector<int32_t>{0, 21, 62}), scope.RowTops());
  EXPECT_EQ(83, scope.Content()->ContentSize().cy);
}

TEST(TreeListView, AnyTopLevelChildIndentsEveryRow)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  auto nodes = scope.AddNodes(2);
  TVYRTreeListNodeViewInfo* painter = scope.Content()->NodeViewInfo();
  // One painter object serves the rows in turn. Initialize chooses the node that the getters after
  // it answer for, so the test calls it again whenever the node or the layout has changed.
  painter->Initialize(nodes[1]);
  EXPECT_FALSE(scope.Content()->HasSubLevels());
  EXPECT_EQ(4, painter->GetCellTextExtends(nullptr).Left) << "the content offset alone";

  auto children = scope.AddNodes(1, nodes[0]);
  // Expanding gives the child a row of its own, between its parent and the next top-level node.
  nodes[0]->SetExpanded(true);
  EXPECT_TRUE(scope.Content()->HasSubLevels());
  EXPECT_EQ(15, scope.Content()->GetLevelIndent()) << "the expand button's 10 and 5";
  EXPECT_EQ((std::vector<TObject*>{nodes[0], children[0], nodes[1]}), scope.RowObjects());
  // Every top-level row reserves the button's place, also one without children.
  painter->Initialize(nodes[1]);
  EXPECT_EQ(4 + 10 + 5, painter->GetCellTextExtends(nullptr).Left);
  painter->Initialize(children[0]);
  // A row at level 1 starts one indent of 15 further right: its button place begins at 4 + 15 = 19
  // and its text at 19 + 10 + 5 = 34. The child has no children either, yet keeps the place of the
  // button.
  EXPECT_EQ(1, painter->Level());
  EXPECT_EQ(4 + 15, painter->ExpandButtonRect().Left);
  EXPECT_EQ(4 + 15 + 10 + 5, painter->GetCellTextExtends(nullptr).Left);
}

TEST(TreeListView, ACollapsedGroupKeepsOnlyItsHeaderWhenGroupsMayCollapse)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  // The texts are compared as strings: "Node 0" and "Node 1" sort before "Node 2" and go to Low,
  // the others to High. This works for single digits only, as "Node 10" would also sort before
  // "Node 2".
  engine->OnGetNodeGroup = [](TObject*, TVYRTreeListNode* ANode, String& AName) {
    AName = ANode->Values(0) < L"Node 2" ? L"Low" : L"High";
  };
  engine->OptionsBehavior()->SetGroups(true);
  auto nodes = scope.AddNodes(4);
  auto child = scope.AddNodes(1, nodes[0]);
  // The expanded child shows that a group holds whole branches: it is listed below its parent
  // inside Low and disappears with it when the group collapses.
  nodes[0]->SetExpanded(true);
  ASSERT_EQ(2, engine->GroupCount());
  TVYRTreeListGroup* low = nodes[0]->Group();
  TVYRTreeListGroup* high = nodes[3]->Group();
  ASSERT_TRUE(low && high && low != high);
  const std::vector<TObject*> all{low, nodes[0], child[0], nodes[1], high, nodes[2], nodes[3]};
  EXPECT_EQ(all, scope.RowObjects());

  // The group remembers that it is collapsed although the option keeps its rows in view. Turning
  // the option on further down takes effect without a second SetExpanded call.
  low->SetExpanded(false);
  EXPECT_EQ(all, scope.RowObjects()) << "without GroupsAllowCollapse nothing changes";

  engine->OptionsBehavior()->SetGroupsAllowCollapse(true);
  EXPECT_EQ((std::vector<TObject*>{low, high, nodes[2], nodes[3]}), scope.RowObjects());
  // This list holds nodes and no group headers. The four rows left are two headers and two nodes,
  // so its count is 2.
  TVYRTreeListNodeList* shown = scope.Content()->AbsoluteVisibleNodes();
  ASSERT_EQ(2, shown->Count());
  EXPECT_EQ(nodes[2], shown->Items(0));
  EXPECT_EQ(nodes[3], shown->Items(1));
}

TEST(TreeListView, LineScrollingAlignsRowsWithTheTop)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  // 100 rows of 21 pixels make 2100 pixels in a host 300 high, so none of the positions used below
  // is cut off at the end of the scroll range.
  auto nodes = scope.AddNodes(100);
  TVYRTreeListContentViewInfo* content = scope.Content();
  scope.Engine()->SetViewportY(5);
  ASSERT_EQ(5, scope.Engine()->ViewportY());
  EXPECT_EQ(nodes[0], scope.Engine()->FirstVisibleNode()) << "partly hidden, still visible";

  // Scrolling by a line goes to a row boundary and not by a fixed distance: from 5 the first row
  // still has 16 pixels to go, which leads to 21 and not to 26.
  scope.Engine()->ScrollByLines(1, mwdDown);
  EXPECT_EQ(21, scope.Engine()->ViewportY()) << "the next row exactly at the top";
  EXPECT_EQ(nodes[1], scope.Engine()->FirstVisibleNode());
  scope.Engine()->ScrollByLines(2, mwdDown);
  EXPECT_EQ(63, scope.Engine()->ViewportY());
  scope.Engine()->ScrollByLines(1, mwdUp);
  EXPECT_EQ(42, scope.Engine()->ViewportY());
  // Row 2 covers 42 to 62, so at 50 its first 8 pixels are hidden. One line up reveals those and
  // stops at 42. A plain step of 21 would have given 29.
  scope.Engine()->SetViewportY(50);
  scope.Engine()->ScrollByLines(1, mwdUp);
  EXPECT_EQ(42, scope.Engine()->ViewportY()) << "first the hidden part of the first row";

  // Scroll deltas: a row below the page, and a node that has no row.
  auto hidden = scope.AddNodes(1, nodes[99]);
  // Starts away from zero on purpose: the check after the failed call then shows that the delta
  // was reset and not merely left as it was.
  TPoint delta(7, 7);
  EXPECT_FALSE(content->CalculateScrollDelta(hidden[0], TVYRScrollToMode::MakeVisible, delta, nullptr));
  EXPECT_EQ(TPoint(0, 0), delta);
  EXPECT_FALSE(content->IsObjectVisible(hidden[0], nullptr));
  // The delta is relative to the current position. Row 60 begins at 60 * 21 = 1260 and the
  // viewport stands at 42, so 1218 pixels are missing.
  ASSERT_TRUE(content->CalculateScrollDelta(nodes[60], TVYRScrollToMode::MakeTop, delta, nullptr));
  EXPECT_EQ(TPoint(0, 60 * 21 - 42), delta);
  // Does the same scroll as the delta above describes, 42 + 1218 = 1260, but through the engine.
  scope.Engine()->MakeTop(nodes[60]);
  EXPECT_EQ(60 * 21, scope.Engine()->ViewportY());
  EXPECT_TRUE(content->IsObjectVisible(nodes[60], nullptr));
  // Making a node in a collapsed parent visible expands the parent first.
  scope.Engine()->MakeVisible(hidden[0]);
  EXPECT_TRUE(nodes[99]->Expanded());
  EXPECT_TRUE(content->IsObjectVisible(hidden[0], nullptr));
}

TEST(TreeListView, AnEmptyListHasNoRowsButPaintsStripes)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines());
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Columns()->SetVisible(false);
  // Own colours instead of the skin's, so the two stripes are easy to tell apart and from any
  // background.
  engine->Style()->RowColor1()->SetValue(TAlphaColor(0xFF102030));
  engine->Style()->RowColor2()->SetValue(TAlphaColor(0xFF405060));
  TVYRTreeListContentViewInfo* content = scope.Content();
  EXPECT_EQ(0, content->ContentSize().cy);
  EXPECT_EQ(nullptr, engine->FirstVisibleNode());
  EXPECT_EQ(nullptr, engine->LastVisibleNode());
  // With no row to align to, both line offsets must be 0, so scrolling by lines leaves an empty
  // list where it is.
  EXPECT_EQ(0, content->GetLineDownOffset());
  EXPECT_EQ(0, content->GetLineUpOffset());
  // A point in the free space is still a hit on the content area, but there is no object behind
  // it, and so nothing to drag.
  engine->UpdateHitTest(100, 100);
  EXPECT_TRUE(engine->HitTest()->GetHitAtContentArea());
  EXPECT_EQ(nullptr, content->CreateDragObject(engine->HitTest()));

  // The free space continues the stripes from the top.
  const auto pixels = scope.Paint();
  const int32_t w = scope.Host->Width();
  EXPECT_EQ(0x102030u, pixels[5 * w + 50]);
  EXPECT_EQ(0x405060u, pixels[25 * w + 50]);
  EXPECT_EQ(0x102030u, pixels[45 * w + 50]);
}

TEST(TreeListView, RowsMeasuredAtNothingStillFillTheFreeSpace)
{
  // Negative row offsets in a skin make the measured row height 0 or less: the free space is
  // then painted in rows of one pixel, and the painting ends.
  TViewScope scope(200, 100);
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines());
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Columns()->SetVisible(false);
  engine->Style()->RowColor1()->SetValue(TAlphaColor(0xFF102030));
  engine->Style()->RowColor2()->SetValue(TAlphaColor(0xFF405060));
  // The offsets above and below the content are added to the row height, so -60 twice takes 120
  // pixels off, more than a line of text needs.
  engine->Style()->RowContentOffsets()->SetValue(TRect(0, -60, 0, -60));
  engine->FullRefresh();
  // Initialized without a node, as there is none in this list; the height then comes from the font
  // and the offsets alone.
  scope.Content()->NodeViewInfo()->Initialize(nullptr);
  // Guards the premise: with a positive height the stripes would be higher than one pixel and the
  // rest of the test would check something else.
  ASSERT_LE(scope.Content()->NodeViewInfo()->MeasureHeight(), 0);

  // That this call returns is part of the test. A fill that moved down by the measured height
  // would stand still at 0 or go upwards.
  const auto pixels = scope.Paint();
  for (int32_t y = 0; y < 6; ++y)
    EXPECT_EQ(y % 2 ? 0x405060u : 0x102030u, pixels[y * 200 + 20]) << "row " << y;
}

TEST(TreeListView, HorizontalScrollingMovesTheColumnBarUnlessItFitsTheWidth)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  {
    // The guard has a block of its own so that the update ends before the rows are added and the
    // header count is read.
    TUpdateGuard<TVYRTreeListSubClass> update(engine);
    for (const wchar_t* caption : {L"Title", L"Artist", L"Album"})
      engine->Columns()->Add(caption)->SetWidth(300);
  }
  scope.AddNodes(3);
  TVYRTreeListContentViewInfo* content = scope.Content();
  TVYRTreeListColumnBarViewInfo* bar = content->ColumnBarViewInfo();
  ASSERT_EQ(3, bar->HeaderCount());
  // Three columns of 300 pixels in a host 400 wide leave 500 pixels to scroll.
  EXPECT_EQ(900, content->ContentSize().cx);
  EXPECT_EQ(bar->Bounds().Bottom, content->ViewItemsArea().Top) << "the rows start below the bar";
  EXPECT_GT(bar->Bounds().Height(), 0);

  engine->SetViewportX(100);
  ASSERT_EQ(100, engine->ViewportX());
  // The bar moves left by the scroll position as a whole, so the second header, at 300 in the bar,
  // lies at 300 - 100 = 200 in the host.
  EXPECT_EQ(-100, bar->Bounds().Left);
  EXPECT_EQ(200, bar->Header(1)->Bounds().Left);
  TVYRTreeListColumnViewInfo* header;
  ASSERT_TRUE(bar->GetColumnViewInfo(engine->Columns()->Items(2), header));
  TPoint delta;
  ASSERT_TRUE(content->CalculateScrollDelta(engine->RootNode()->Children(0), TVYRScrollToMode::MakeVisible, delta,
      engine->Columns()->Items(2)));
  // The header spans 500 to 800 in the host: its right edge comes in, its left edge stays in.
  EXPECT_EQ(TPoint(400, 0), delta);

  // Fitted to the width: the three resizable columns share 400 pixels, the bar does not scroll.
  engine->OptionsView()->Columns()->SetAutoWidth(true);
  // Fitting the columns takes away the range to scroll in. The old position 100 must fall back to
  // 0 at once, and setting it again has no effect.
  EXPECT_EQ(0, engine->ViewportX());
  engine->SetViewportX(100);
  EXPECT_EQ(0, engine->ViewportX());
  EXPECT_EQ(0, bar->Bounds().Left);
  // From 300 each: a step of -166, then the two pixels too many off the first two.
  EXPECT_EQ(133, bar->Header(0)->ActualWidth());
  // The sum is 900 for 400 pixels: -500 / 3 gives the step -166 and three widths of 134, together
  // 402. Taking one pixel each from the first two columns leaves 133, 133 and 134.
  EXPECT_EQ(133, bar->Header(1)->ActualWidth());
  EXPECT_EQ(134, bar->Header(2)->ActualWidth());
  EXPECT_FALSE(bar->Header(2)->Borders().Contains(mRight)) << "the last header of a fitted bar";
  EXPECT_TRUE(bar->Header(1)->Borders().Contains(mRight));
  EXPECT_EQ(300, engine->Columns()->Items(0)->Width()) << "the stored widths stay";

  // With a vertical bar the headers end at its left edge.
  scope.AddNodes(40);
  // 43 rows are too many for the host, so the vertical scroll bar appears and the fitted columns
  // have to share a narrower width than before.
  ASSERT_TRUE(content->ScrollBarVert()->Visible());
  EXPECT_EQ(content->ScrollBarVert()->Bounds().Left, bar->Header(2)->Bounds().Right);
  EXPECT_EQ(bar->Bounds().Bottom, content->ScrollBarVert()->Bounds().Top) << "the bar starts below the headers";
}

TEST(TreeListView, HitsNameTheRowTheHeaderOrTheEmptySpace)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->Columns()->Add(L"Title")->SetWidth(150);
  auto nodes = scope.AddNodes(3);
  TVYRTreeListContentViewInfo* content = scope.Content();
  TVYRTreeListHitTest* hit = engine->HitTest();
  // The rows start below the column bar, whose height comes from the skin and the font. Measuring
  // the points from here keeps the test independent of both.
  const int32_t top = content->ViewItemsArea().Top;

  // The first row with its grid line takes 21 pixels, so this point lies 5 pixels inside the
  // second row.
  engine->UpdateHitTest(50, top + 21 + 5);
  ASSERT_TRUE(hit->GetHitAtNode());
  EXPECT_EQ(nodes[1], hit->GetNode());
  EXPECT_FALSE(hit->HasAction());

  // The three rows end 63 pixels below the top, so this point is in the free space under them.
  engine->UpdateHitTest(50, top + 200);
  EXPECT_TRUE(hit->GetHitAtContentArea());
  // The free space has no header behind it. Setting one is refused as an invalid operation, while
  // asking for one fails in the type cast, so callers check GetHitAtColumn first.
  ExpectRaises<EInvalidOperation>([&] { hit->SetColumnViewInfo(nullptr); }, L"TVYRTreeListHitTest");
  ExpectRaises<EInvalidCast>([&] { hit->GetColumnViewInfo(); }, L"Invalid class typecast");

  // Three pixels above the rows is inside the column bar, and x = 50 is well away from the edge at
  // 150 where the column is resized.
  engine->UpdateHitTest(50, top - 3);
  ASSERT_TRUE(hit->GetHitAtColumn());
  EXPECT_EQ(engine->Columns()->Items(0), hit->GetColumn());
  EXPECT_FALSE(hit->HasAction());
  // The header ends at 150, so this point is 3 pixels from its right edge.
  engine->UpdateHitTest(147, top - 3);
  EXPECT_TRUE(hit->HitObjectFlags(hofColumnSizing)) << "within 6 pixels of the right edge";
  EXPECT_TRUE(hit->HasAction());
  engine->OptionsCustomizing()->SetColumnWidth(false);
  // The hit test holds the result of its last update. The same point is tested again so that the
  // changed option is taken into account.
  engine->UpdateHitTest(147, top - 3);
  EXPECT_FALSE(hit->HasAction());
  engine->UpdateHitTest(250, top - 3);
  EXPECT_TRUE(hit->GetHitAtColumnBar()) << "the free space right of the last header";
}

TEST(TreeListView, FittedColumnsShareTheWidthPassByPass)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Columns()->SetAutoWidth(true);
  {
    TUpdateGuard<TVYRTreeListSubClass> update(engine);
    for (int32_t i = 0; i < 3; ++i)
      engine->Columns()->Add(L"Column " + IntToStr(i))->SetWidth(100);
  }
  TVYRTreeListColumnBarViewInfo* bar = scope.Content()->ColumnBarViewInfo();
  // The sharing starts from the stored 100 pixels in each case, not from the widths of the case
  // before. For 100 pixels the sum 300 is 200 too high: a step of -66 gives 34 each, 102 together,
  // and one pixel each off the first two leaves 33, 33, 34. Starting from 134, 133 and 133 would
  // have given 34, 33, 33.
  struct
  {
    int32_t Width;
    std::vector<int32_t> Widths;
  } cases[] = {
      {400, {134, 133, 133}}, // a step of 33, then the one pixel left to the first column
      {100, {33, 33, 34}},
      {4, {2, 2, 2}}, // too narrow: every header stops at 2 pixels
  };
  for (const auto& c : cases)
  {
    // Only the host changes its width here; the columns are not touched, so the new widths come
    // from the layout that follows the resize.
    scope.Host->SetWidth(c.Width);
    ASSERT_EQ(3, bar->HeaderCount());
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < 3; ++i)
      widths.push_back(bar->Header(i)->ActualWidth());
    EXPECT_EQ(c.Widths, widths) << c.Width;
  }
  // A column that cannot be resized keeps its width; the others take the rest.
  engine->Columns()->Items(1)->SetCanResize(false);
  // The fixed column keeps 100 of the 400 pixels, and the other two get 300 / 2 = 150 each.
  scope.Host->SetWidth(400);
  EXPECT_EQ(150, bar->Header(0)->ActualWidth());
  EXPECT_EQ(100, bar->Header(1)->ActualWidth());
  EXPECT_EQ(150, bar->Header(2)->ActualWidth());
}

TEST(TreeListView, TheHighlightMarksTheSearchedPartOfTheSearchedValue)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  auto nodes = scope.AddNodes(3);
  // Values that no match can return, so the asserted bounds must have been written by the call.
  int32_t start = -1, finish = -1;
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 1", 0, start, finish)) << "no search";

  engine->OptionsBehavior()->SetIncSearchColumnIndex(0);
  // The search ignores case: "no" finds "No". The bounds are a start and the position after the
  // last character, so a match of two letters at the beginning is 0 to 2.
  engine->IncSearch()->SetText(L"no");
  ASSERT_TRUE(engine->IncSearch()->Active());
  ASSERT_TRUE(engine->GetHighlightBounds(L"Node 1", 0, start, finish));
  EXPECT_EQ(0, start);
  EXPECT_EQ(2, finish);
  // The same text under value index 1 gives nothing, because the search runs in column 0.
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 1", 1, start, finish)) << "another value";

  engine->OptionsBehavior()->SetIncSearchMode(ismFilter);
  // In filter mode the match may stand inside the text: "de 2" begins after "No", at 2, and ends
  // at 6.
  engine->IncSearch()->SetText(L"de 2");
  ASSERT_TRUE(engine->GetHighlightBounds(L"Node 2", 0, start, finish));
  EXPECT_EQ(2, start);
  EXPECT_EQ(6, finish);
  EXPECT_EQ((std::vector<TObject*>{nodes[2]}), scope.RowObjects()) << "the filter keeps the matching row";
  // Cancelling drops the filter together with the search text, so all three rows come back and
  // there is nothing left to highlight.
  engine->IncSearch()->Cancel();
  EXPECT_EQ(3u, scope.RowObjects().size());
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 2", 0, start, finish));
}

// ---------------------------------------------------------------------------------------------
// Column headers

namespace
{
// The division drops the remainder, so for a rectangle that is not empty the result is a point
// inside it. The tests use it to aim the mouse at a part.
TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// One direction without extent is enough. A part that is not shown may still have a position or a
// height, so comparing with a zero rectangle would not do.
bool IsEmpty(const TRect& R)
{
  return R.Right <= R.Left || R.Bottom <= R.Top;
}

// Three columns of AWidth pixels without borders around the control.
void AddColumns(TVYRTreeListSubClass* AEngine, int32_t AWidth, std::initializer_list<const wchar_t*> ACaptions = {L"Title", L"Artist", L"Album"})
{
  AEngine->OptionsView()->SetBorders(TVYRBorders());
  // Collects the new columns in one update, which ends when the function returns, so callers can
  // read the headers right away.
  TUpdateGuard<TVYRTreeListSubClass> update(AEngine);
  for (const wchar_t* caption : ACaptions)
    AEngine->Columns()->Add(caption)->SetWidth(AWidth);
}
} // namespace

TEST(TreeListHeaders, TheCheckBoxStandsOnTheFirstHeaderOnlyAndOverTheRowsCheckBoxes)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 100);
  auto nodes = scope.AddNodes(2);
  TVYRTreeListColumnBarViewInfo* bar = scope.Bar();
  EXPECT_TRUE(IsEmpty(bar->Header(0)->CheckBoxRect())) << "without CheckBoxes";

  engine->OptionsView()->SetCheckBoxes(true);
  TVYRTreeListColumnViewInfo* first = bar->Header(0);
  const TRect box = first->CheckBoxRect();
  // Looks the header up in each call and keeps no pointer, so the state is read from the header
  // that is current after checking nodes or clicking.
  auto firstState = [&] { return scope.Bar()->Header(0)->CheckBoxState(); };
  EXPECT_EQ(engine->Style()->CheckMark()->FrameSize(), TSize(box.Width(), box.Height()));
  EXPECT_TRUE(IsEmpty(bar->Header(1)->CheckBoxRect()));
  EXPECT_TRUE(IsEmpty(bar->Header(2)->CheckBoxRect()));
  EXPECT_LE(box.Right + 5, first->TextRect().Left) << "the caption starts after the box";
  // Above the rows' boxes: the header content's left edge stands for the row's content offset.
  TVYRTreeListNodeViewInfo* row = scope.Content()->NodeViewInfo();
  row->Initialize(nodes[0]);
  const int32_t headerContentLeft = first->Bounds().Left + engine->Style()->ColumnHeader()->ContentOffsets().Left;
  // Row and header may have different content offsets. Taking the row's offset off the row's box
  // leaves the distance inside the content, for example the place of the expand button, and the
  // header's content edge is added to that.
  EXPECT_EQ(headerContentLeft - row->GetContentOffsets().Left + row->CheckBoxRect().Left, box.Left);

  // The header box tells the state of the top-level nodes; a hit on it is a check-box hit.
  EXPECT_EQ(cbUnchecked, firstState());
  // One checked node of two makes the header box grey, and the second one makes it checked: the
  // box sums up the nodes and has no state of its own to set.
  nodes[0]->SetChecked(true);
  EXPECT_EQ(cbGrayed, firstState());
  nodes[1]->SetChecked(true);
  EXPECT_EQ(cbChecked, firstState());
  engine->UpdateHitTest(Center(box));
  TVYRTreeListHitTest* hit = engine->HitTest();
  ASSERT_TRUE(hit->GetHitAtColumn());
  EXPECT_TRUE(hit->HitObjectFlags(hofCheckBox));
  EXPECT_EQ(crHandPoint, hit->Cursor());
  EXPECT_TRUE(hit->HasAction());

  // A click on it checks every top-level node (from any state but checked), the next unchecks.
  nodes[1]->SetChecked(false);
  // The loop starts with one node checked and one not. The first click takes the mixed state to
  // checked, and the second takes checked to unchecked, for both nodes and the header alike.
  for (TCheckBoxState expected : {cbChecked, cbUnchecked})
  {
    const TPoint p = Center(scope.Bar()->Header(0)->CheckBoxRect());
    // Press and release go to the same point, as a click consists of both. Sending them to the
    // engine directly spares the test a real mouse.
    engine->MouseDown(mbLeft, TShiftState{ssLeft}, p.X, p.Y);
    engine->MouseUp(mbLeft, TShiftState(), p.X, p.Y);
    EXPECT_EQ(expected, nodes[0]->CheckState());
    EXPECT_EQ(expected, nodes[1]->CheckState());
    EXPECT_EQ(expected, firstState());
  }

  // Hidden first column: the box moves to the first shown header.
  engine->Columns()->Items(0)->SetVisible(false);
  // The bar counts shown columns only, so its header 0 now belongs to column 1. Indexes into the
  // bar and into Columns() must not be mixed once a column is hidden.
  ASSERT_EQ(2, bar->HeaderCount());
  EXPECT_FALSE(IsEmpty(bar->Header(0)->CheckBoxRect()));
  EXPECT_TRUE(IsEmpty(bar->Header(1)->CheckBoxRect()));
}

TEST(TreeListHeaders, ASortedColumnShowsItsArrowAndItsPlaceOnlyAmongSeveral)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 120);
  scope.AddNodes(3);
  // A sort rebuilds the headers: they are looked up after each.
  auto header = [&](int32_t AIndex) { return scope.Bar()->Header(AIndex); };
  // Kept to show later that the arrow takes its room from the caption and does not widen the
  // header.
  const int32_t unsortedTextRight = header(0)->TextRect().Right;
  EXPECT_EQ(-1, header(0)->SortByIndex());
  EXPECT_EQ(0, header(0)->SortArrowRect().Width());

  // With true the column replaces the existing sort keys, with false it is appended to them. That
  // is why Title stays at place 0 and Artist gets 1 below, and why the last call with true leaves
  // one key.
  engine->SortBy(engine->Columns()->Items(0), true);
  ASSERT_EQ(0, header(0)->SortByIndex());
  const TSize arrow = engine->Style()->ColumnHeaderSortingArrow()->FrameSize();
  ASSERT_GT(arrow.cx, 0);
  EXPECT_EQ(arrow.cx, header(0)->SortArrowRect().Width());
  EXPECT_EQ(0, header(0)->SortByIndexRect().Width()) << "alone: no number";
  // Five pixels separate the caption from the arrow. The arrow's left edge fixes the end of the
  // caption, so a further sign to the right also shortens the text.
  EXPECT_EQ(header(0)->SortArrowRect().Left - 5, header(0)->TextRect().Right) << "the caption ends before the arrow";
  EXPECT_LT(header(0)->TextRect().Right, unsortedTextRight);
  EXPECT_EQ(-1, header(1)->SortByIndex());

  // A second sort key: both show their place, right of the arrow and a little below its top.
  engine->SortBy(engine->Columns()->Items(1), false);
  for (int32_t i : {0, 1})
  {
    TVYRTreeListColumnViewInfo* sorted = header(i);
    EXPECT_EQ(i, sorted->SortByIndex());
    const TRect number = sorted->SortByIndexRect();
    EXPECT_GT(number.Width(), 0) << i;
    EXPECT_EQ(sorted->SortArrowRect().Right, number.Left) << i;
    EXPECT_EQ(sorted->SortArrowRect().Top + 4, number.Top) << i;
    EXPECT_EQ(sorted->SortArrowRect().Left - 5, sorted->TextRect().Right) << i;
  }
  EXPECT_EQ(-1, header(2)->SortByIndex());

  // Back to one key: the number goes again.
  engine->SortBy(engine->Columns()->Items(2), true);
  // The header of Title has lost its place, which shows that the former keys were removed and did
  // not just move down.
  EXPECT_EQ(-1, header(0)->SortByIndex());
  EXPECT_EQ(0, header(2)->SortByIndexRect().Width());
  EXPECT_GT(header(2)->SortArrowRect().Width(), 0);
}

TEST(TreeListHeaders, AnImageStandsBeforeTheCaptionOrAloneInTheMiddle)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 120);
  TFreeGuard<TVYRImageList> images(New<TVYRImageList>(nullptr));
  images->SetWidth(16);
  images->SetHeight(16);
  engine->OptionsView()->Columns()->SetImages(images.Get());
  // The second header is used because it has no check box, and it is looked up again after each
  // change as the layout may have been rebuilt.
  auto header = [&] { return scope.Bar()->Header(1); };
  const int32_t captionLeft = header()->TextRect().Left;
  EXPECT_EQ(0, header()->ImageRect().Width()) << "no image index, no place";

  // The list has no pictures in it. The index of the column and the size of the list are enough to
  // reserve the place, so the layout can be tested without drawing.
  engine->Columns()->Items(1)->SetImageIndex(0);
  EXPECT_EQ(captionLeft, header()->ImageRect().Left);
  EXPECT_EQ(16, header()->ImageRect().Width());
  EXPECT_EQ(16, header()->ImageRect().Height());
  // The image takes over the caption's old left edge and pushes the caption 16 + 5 = 21 pixels to
  // the right.
  EXPECT_EQ(header()->ImageRect().Right + 5, header()->TextRect().Left);

  // Without the caption the image is centred in the header's content and the caption gets nothing.
  engine->Columns()->Items(1)->SetTextVisible(false);
  const TRect content = header()->Bounds();
  EXPECT_EQ(header()->TextRect().Left, header()->TextRect().Right);
  // The centre is compared with that of the whole header, borders included, and both centres are
  // rounded down. The tolerance of 2 pixels covers these differences.
  EXPECT_NEAR((content.Left + content.Right) / 2, Center(header()->ImageRect()).X, 2);
  EXPECT_NEAR((content.Top + content.Bottom) / 2, Center(header()->ImageRect()).Y, 2);
}

TEST(TreeListHeaders, TheResizeZoneIsSixPixelsAtTheRightEdgeScaledWithTheDpi)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 100);
  TVYRTreeListHitTest* hit = engine->HitTest();
  struct
  {
    int32_t Dpi;
    int32_t Inside; // the farthest distance from the right edge that still resizes
  } cases[] = {{96, 6}, {144, 9}};
  for (const auto& c : cases)
  {
    // The form starts at 96 dpi, so the first case needs no scaling. The order of the cases
    // matters, because the form is not scaled back.
    if (c.Dpi != 96)
      scope.Form->ScaleForPPI(c.Dpi);
    // Read after the scaling, since the width and the right edge of the header have changed with
    // it.
    TVYRTreeListColumnViewInfo* header = scope.Bar()->Header(0);
    const int32_t y = Center(header->Bounds()).Y;
    engine->UpdateHitTest(header->Bounds().Right - c.Inside, y);
    ASSERT_TRUE(hit->GetHitAtColumn()) << c.Dpi;
    EXPECT_TRUE(hit->HitObjectFlags(hofColumnSizing)) << c.Dpi;
    EXPECT_EQ(crHSplit, hit->Cursor()) << c.Dpi;
    // One pixel further left the zone ends, and the cursor goes back to the default with it.
    // Testing both sides fixes the border exactly: 6 and 7 pixels at 96 dpi, 9 and 10 at 144.
    engine->UpdateHitTest(header->Bounds().Right - c.Inside - 1, y);
    EXPECT_FALSE(hit->HitObjectFlags(hofColumnSizing)) << c.Dpi;
    EXPECT_EQ(crDefault, hit->Cursor()) << c.Dpi;
  }
}

TEST(TreeListHeaders, AFittedSingleColumnCannotBeResized)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 100, {L"Title"});
  TVYRTreeListColumnViewInfo* header = scope.Bar()->Header(0);
  const TPoint edge(header->Bounds().Right - 2, Center(header->Bounds()).Y);
  engine->UpdateHitTest(edge);
  EXPECT_TRUE(engine->HitTest()->HitObjectFlags(hofColumnSizing));

  engine->OptionsView()->Columns()->SetAutoWidth(true);
  header = scope.Bar()->Header(0);
  // With no other column to share with, the one column takes the whole host width. Dragging its
  // edge would have nothing to give to or take from, so resizing is off.
  EXPECT_EQ(scope.Host->Width(), header->ActualWidth());
  EXPECT_FALSE(header->CanResize());
  // The edge has moved from 100 to the right side of the host, so the point is computed anew. Only
  // the height of the first point can be used again.
  engine->UpdateHitTest(TPoint(header->Bounds().Right - 2, edge.Y));
  EXPECT_FALSE(engine->HitTest()->HitObjectFlags(hofColumnSizing));
  EXPECT_FALSE(header->Borders().Contains(mRight));
}

TEST(TreeListHeaders, OnlyACutCaptionGivesAHintWithTheWholeCaption)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  const String longCaption = L"A caption far too long for a header of sixty pixels";
  AddColumns(engine, 60, {L"Id", longCaption.c_str(), L"Shown as image"});
  TVYRTreeListColumnBarViewInfo* bar = scope.Bar();
  TVYRTreeListHitTest* hit = engine->HitTest();

  // An empty hint text is how the hit test says that there is nothing to show.
  engine->UpdateHitTest(Center(bar->Header(0)->TextRect()));
  EXPECT_EQ(L"", hit->HintData().Text) << "a caption that fits";

  TVYRTreeListColumnViewInfo* cut = bar->Header(1);
  engine->UpdateHitTest(Center(cut->TextRect()));
  EXPECT_EQ(longCaption, hit->HintData().Text);
  // The hint carries the rectangle of the cut text in screen coordinates, together with the font,
  // so it can be laid exactly over the caption it completes.
  EXPECT_EQ(engine->ClientToScreen(cut->TextRect()), hit->HintData().ScreenBounds);
  EXPECT_NE(L"", hit->HintData().TextFont) << "the header font";

  // A column without its caption shown gives the caption for the whole header.
  engine->Columns()->Items(2)->SetTextVisible(false);
  TVYRTreeListColumnViewInfo* hidden = bar->Header(2);
  EXPECT_EQ(hidden->TextRect().Left, hidden->TextRect().Right);
  engine->UpdateHitTest(Center(hidden->Bounds()));
  EXPECT_EQ(L"Shown as image", hit->HintData().Text);
  // There is no visible text to cover, so the hint refers to the whole header and names no font.
  EXPECT_EQ(engine->ClientToScreen(hidden->Bounds()), hit->HintData().ScreenBounds);
  EXPECT_EQ(L"", hit->HintData().TextFont);
}

TEST(TreeListHeaders, AHandledCustomDrawLeavesTheBarUnpainted)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 100);
  const TRect bar = scope.Bar()->Bounds();
  const int32_t w = scope.Host->Width();
  // The alpha byte is cut off as in Paint(), otherwise no pixel could equal this colour.
  const uint32_t background = engine->Style()->BackgroundColor()->GetValue() & 0xFFFFFF;
  // The bar's bottom line is the header texture's, never the control's background.
  auto barPixels = [&](const std::vector<uint32_t>& APixels) {
    std::vector<uint32_t> result;
    // The headers end at 300 in a host 400 wide. The limit to the host width keeps the index
    // inside the pixel line if wider columns are used.
    for (int32_t x = bar.Left; x < std::min(bar.Right, w); ++x)
      result.push_back(APixels[(bar.Bottom - 1) * w + x]);
    return result;
  };
  const auto painted = barPixels(scope.Paint());
  // The two vectors differ as soon as one pixel does, so this shows that something was painted,
  // not that each pixel has another colour.
  EXPECT_NE(std::vector<uint32_t>(painted.size(), background), painted);

  TRect given;
  engine->OnCustomDrawColumnBar = [&](TObject* ASender, TCanvas*, const TRect& R, bool& AHandled) {
    EXPECT_EQ(engine, ASender);
    given = R;
    AHandled = true;
  };
  // The handler runs inside this paint and fills "given", so the check of the rectangle has to
  // come after it.
  const auto handled = barPixels(scope.Paint());
  EXPECT_EQ(bar, given);
  EXPECT_EQ(std::vector<uint32_t>(handled.size(), background), handled);
}

// ---------------------------------------------------------------------------------------------
// Node rows and group headers

namespace
{
// A list of AWidth-pixel images (their pixels do not matter here).
TVYRImageList* NewImages(int32_t AWidth)
{
  // Created without an owner: the caller has to free the list, and the tests do so with a
  // TFreeGuard.
  TVYRImageList* list = New<TVYRImageList>(nullptr);
  list->SetWidth(AWidth);
  list->SetHeight(AWidth);
  return list;
}
} // namespace

TEST(TreeListRows, TheGridLineHasAPixelRowOfItsOwnUnlessTheSkinTurnsItOff)
{
  TViewScope scope(200, 100);
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Columns()->SetVisible(false);
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines{tlglHorzontal});
  scope.AddNodes(2);
  EXPECT_EQ((std::vector<int32_t>{0, 21}), scope.RowTops());
  auto pixels = scope.Paint();
  EXPECT_EQ(0xE1E1E1u, pixels[20 * 200 + 150]) << "the skin's grid colour below the first row";
  EXPECT_EQ(0xFFFFFFu, pixels[19 * 200 + 150]);

  // The option still asks for horizontal lines, but without a colour in the skin the line loses
  // its pixel row as well. The rows move together, and the second starts at 20 instead of 21.
  engine->Style()->GridColor()->SetValue(TAlphaColorHelper::Default);
  EXPECT_EQ((std::vector<int32_t>{0, 20}), scope.RowTops());
  pixels = scope.Paint();
  EXPECT_EQ(0xFBFBFBu, pixels[20 * 200 + 150]) << "the second row begins there";
}

TEST(TreeListRows, HitsNameTheCheckBoxTheExpandButtonTheImageAndTheText)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(24);
  engine->OptionsView()->SetCheckBoxes(true);
  TFreeGuard<TVYRImageList> images(NewImages(16));
  engine->OptionsView()->Nodes()->SetImages(images.Get());
  engine->Columns()->Add(L"Title")->SetWidth(250);
  auto nodes = scope.AddNodes(2);
  scope.AddNodes(1, nodes[0]);
  TVYRTreeListNodeViewInfo* row = scope.Content()->NodeViewInfo();
  // The painter is given the real height of the row so that the parts it centres vertically lie
  // where they are painted.
  row->Initialize(nodes[0], scope.RowBounds(0).Height());
  // The painter's rectangles are relative to the row, while hit tests take host coordinates. The
  // lambda below adds this origin to the centre of a part.
  const TPoint origin = scope.RowBounds(0).TopLeft();
  auto at = [&](const TRect& R) { return TPoint(origin.X + Center(R).X, origin.Y + Center(R).Y); };
  const TRect text(row->GetCellTextExtends(nullptr).Left, 2, 200, 20);
  const struct
  {
    const char* Name;
    TPoint P;
    int32_t Flag;
  } cases[] = {
      {"check box", at(row->CheckBoxRect()), hofCheckBox},
      {"expand button", at(row->ExpandButtonRect()), hofExpandButton},
      {"image", at(row->ImageRect()), hofNodeImage},
      {"text", at(text), hofNodeCellText},
  };
  TVYRTreeListHitTest* hit = engine->HitTest();
  for (const auto& c : cases)
  {
    engine->UpdateHitTest(c.P);
    ASSERT_EQ(nodes[0], hit->GetNode()) << c.Name;
    // Checks all four flags for each point, so a part must report itself and none of its
    // neighbours. Columns are checked as well, because these parts belong to the first cell.
    for (int32_t flag : {hofCheckBox, hofExpandButton, hofNodeImage, hofNodeCellText})
      EXPECT_EQ(flag == c.Flag, hit->HitObjectFlags(flag)) << c.Name << " flag " << flag;
    EXPECT_EQ(engine->Columns()->Items(0), hit->GetColumn()) << c.Name;
  }

  // The second node has no children: its button place is empty; a disabled check mark is
  // drawn disabled and takes no hit.
  nodes[1]->SetCheckMarkEnabled(false);
  row->Initialize(nodes[1], scope.RowBounds(1).Height());
  EXPECT_EQ(absDisabled, row->GetCheckBoxState());
  const TPoint second = scope.RowBounds(1).TopLeft();
  // Both rectangles have a place although neither takes a hit. The layout keeps them so that the
  // texts of all rows line up, and the hit test decides by the node's state.
  const TRect box = row->CheckBoxRect(), button = row->ExpandButtonRect();
  engine->UpdateHitTest(second.X + Center(box).X, second.Y + Center(box).Y);
  ASSERT_EQ(nodes[1], hit->GetNode());
  EXPECT_FALSE(hit->HitObjectFlags(hofCheckBox));
  EXPECT_FALSE(hit->HasAction());
  engine->UpdateHitTest(second.X + Center(button).X, second.Y + Center(button).Y);
  EXPECT_FALSE(hit->HitObjectFlags(hofExpandButton));
}

TEST(TreeListRows, TheImagePlaceIsReservedOnEveryRowAndMayEndTheFirstCell)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->Columns()->Add(L"Title")->SetWidth(200);
  engine->Columns()->Add(L"Artist")->SetWidth(100);
  auto nodes = scope.AddNodes(1);
  ASSERT_EQ(-1, nodes[0]->ImageIndex());
  TVYRTreeListNodeViewInfo* row = scope.Content()->NodeViewInfo();
  row->Initialize(nodes[0]);
  const TRect offsets = row->GetContentOffsets();
  // The extends are distances from the edges of the cell, not coordinates: Left is the room before
  // the text and Right the room after it. Passing nullptr asks for the first cell.
  EXPECT_EQ(offsets.Left, row->GetCellTextExtends(nullptr).Left);

  TFreeGuard<TVYRImageList> images(NewImages(16));
  engine->OptionsView()->Nodes()->SetImages(images.Get());
  row->Initialize(nodes[0]);
  // The node has no image index, but the image list alone reserves 16 + 5 pixels, so texts with
  // and without an image start at the same place.
  EXPECT_EQ(offsets.Left + 16 + 5, row->GetCellTextExtends(nullptr).Left) << "no image, still its place";
  EXPECT_EQ(16, row->ImageRect().Width());
  EXPECT_EQ(offsets, row->GetCellTextExtends(scope.Bar()->Header(1))) << "other columns keep the offsets";

  engine->OptionsView()->Nodes()->SetImageAlignment(taRightJustify);
  row->Initialize(nodes[0]);
  EXPECT_EQ(offsets.Left, row->GetCellTextExtends(nullptr).Left);
  // On the right the same 21 pixels go to the other side: the text starts at the plain offset
  // again and ends earlier.
  EXPECT_EQ(offsets.Right + 16 + 5, row->GetCellTextExtends(nullptr).Right);
  EXPECT_EQ(row->GetCellRect(0).Right - offsets.Right, row->ImageRect().Right) << "the image ends the first cell";
}

TEST(TreeListRows, ACutCellGivesAHintWithItsStoredValueWhileCellHintsAreOn)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->Columns()->Add(L"Title")->SetWidth(80);
  engine->Columns()->Add(L"Artist")->SetWidth(200);
  const String stored = L"a title far longer than its cell";
  TVYRTreeListNode* node;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(engine);
    node = scope.Root()->AddChild({stored, L"Band"});
  }
  // Shows the first column in capitals, so that the stored text and the shown text differ and the
  // hint reveals which of them it uses.
  engine->OnGetNodeCellDisplayText = [](TObject*, TVYRTreeListNode*, int32_t AIndex, String& AText) {
    if (AIndex == 0)
      AText = UpperCase(AText);
  };
  const TRect row = scope.RowBounds(0);
  TVYRTreeListHitTest* hit = engine->HitTest();
  // The first cell is 80 pixels wide, so this point is in its middle, over a text that does not
  // fit.
  engine->UpdateHitTest(row.Left + 40, row.Top + 10);
  ASSERT_EQ(node, hit->GetNode());
  EXPECT_EQ(stored, hit->HintData().Text) << "the stored value, not the shown one";
  // The content offset of 4 on all sides turns the cell of 80 by 20 into a text rectangle from 4
  // to 76 and from 4 to 16.
  EXPECT_EQ(engine->ClientToScreen(TRect(row.Left + 4, row.Top + 4, row.Left + 76, row.Top + 16)),
      hit->HintData().ScreenBounds) << "the text rectangle";
  EXPECT_EQ(vyFontToString(engine->Font()), hit->HintData().TextFont);
  engine->UpdateHitTest(row.Left + 120, row.Top + 10);
  EXPECT_EQ(L"", hit->HintData().Text) << "a value that fits";

  // The controller shows cell hints only with CellHints.
  SetForegroundWindow(scope.Form->Handle());
  // The hint checks that follow need an active form. Windows may grant activation late, so
  // messages are pumped for up to two seconds, and the test stops here if it does not come.
  ASSERT_TRUE(PumpUntil([&] { return scope.Form->Active(); }, 2000));
  TVYRHintController* hints = engine->HintController();
  for (bool cellHints : {true, false})
  {
    engine->OptionsBehavior()->SetCellHints(cellHints);
    // Leaving first makes the move after it a new arrival. Otherwise the second round would move
    // to the point where the pointer already is.
    engine->MouseLeave();
    engine->MouseMove(TShiftState(), row.Left + 40, row.Top + 10);
    EXPECT_EQ(cellHints ? node : nullptr, hints->HintObject()) << cellHints;
  }
  engine->MouseLeave();
}

TEST(TreeListRows, HoveringRepaintsOnlyWithHotTrackButAPartSwitchAlways)
{
  TViewScope scope;
  TProbeTreeListEngine* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->OptionsView()->SetCheckBoxes(true);
  engine->Columns()->Add(L"Title")->SetWidth(200);
  scope.AddNodes(3);
  TVYRTreeListNodeViewInfo* painter = scope.Content()->NodeViewInfo();
  // 21 is the row height of 20 with its grid line. The box is relative to its row, so one
  // rectangle serves for any of these rows.
  painter->Initialize(scope.Root()->Children(1), 21);
  const TRect box = painter->CheckBoxRect();
  const TRect row1 = scope.RowBounds(1), row2 = scope.RowBounds(2);
  for (bool hotTrack : {false, true})
  {
    engine->OptionsBehavior()->SetHotTrack(hotTrack);
    engine->MouseMove(TShiftState(), row1.Left + 150, row1.Top + 10);
    // Drops what the arrival on row 1 has repainted, so the record holds nothing but the step from
    // row 1 to row 2.
    engine->Invalidated.clear();
    engine->MouseMove(TShiftState(), row2.Left + 150, row2.Top + 10);
    if (hotTrack)
      EXPECT_EQ((std::vector<TRect>{row1, row2}), engine->Invalidated) << "the left row and the entered one";
    else
      EXPECT_EQ(std::vector<TRect>(), engine->Invalidated);
    // Onto the check box of the row below: a new part of the hovered object or another row.
    engine->MouseMove(TShiftState(), row2.Left + 150, row2.Top + 10);
    // The pointer already rests on the text of row 2, so the next move changes the part under it
    // and not the row. That repaints this one row with and without hot tracking.
    engine->Invalidated.clear();
    engine->MouseMove(TShiftState(), row2.Left + Center(box).X, row2.Top + Center(box).Y);
    EXPECT_EQ((std::vector<TRect>{row2}), engine->Invalidated) << hotTrack;
    engine->MouseLeave();
  }
}

TEST(TreeListRows, GroupHeadersAlignTheirCheckBoxAndKeepTheirButtonInView)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  AddColumns(engine, 300);
  engine->OptionsView()->SetCheckBoxes(true);
  engine->OptionsBehavior()->SetGroupsAllowCollapse(true);
  // The first four characters are "Node" for all of them, so the list has a single group with its
  // header in row 0.
  engine->OnGetNodeGroup = [](TObject*, TVYRTreeListNode* ANode, String& AName) { AName = ANode->Values(0).substr(0, 4); };
  engine->OptionsBehavior()->SetGroups(true);
  auto nodes = scope.AddNodes(2);
  scope.AddNodes(1, nodes[0]);
  TVYRTreeListContentViewInfo* content = scope.Content();
  ASSERT_EQ(nodes[0]->Group(), scope.RowObjects()[0]);
  TVYRTreeListGroupViewInfo* group = content->GroupViewInfo();
  TVYRTreeListNodeViewInfo* row = content->NodeViewInfo();
  row->Initialize(nodes[1]);
  group->Initialize(nodes[0]->Group());
  EXPECT_EQ(row->CheckBoxRect().Left, group->CheckBoxRect().Left) << "over a top-level row's box";
  EXPECT_EQ(row->CheckBoxRect().Right, group->CheckBoxRect().Right);
  EXPECT_EQ(group->CheckBoxRect().Right + 5, group->CaptionRect().Left);

  const int32_t offset = group->GetContentOffsets().Right;
  // The content is 900 pixels wide in a host of 400, so all three positions are within the scroll
  // range of 500.
  for (int32_t viewportX : {0, 150, 400})
  {
    engine->SetViewportX(viewportX);
    ASSERT_EQ(viewportX, engine->ViewportX());
    // The button's place depends on the scroll position, so the group is laid out again after each
    // scroll.
    group->Initialize(nodes[0]->Group());
    // The rows' origin moves left as the list scrolls, and the button's rectangle has to move
    // right by the same amount. The sum, its place in the host, stays at the right edge of the
    // rows.
    const int32_t right = content->GetViewItemsOrigin().X + group->ExpandButtonRect().Right;
    EXPECT_EQ(content->ViewItemsArea().Right - offset, right) << viewportX;
  }
}

TEST(TreeListRows, AHandledNodeDrawKeepsBackgroundFocusFillAndGridButNoCells)
{
  TViewScope scope(300, 100);
  TProbeTreeListEngine* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines{tlglHorzontal});
  engine->OptionsSelection()->SetFocusCell(true);
  engine->Columns()->Add(L"Title")->SetWidth(100);
  engine->Columns()->Add(L"Artist")->SetWidth(100);
  auto nodes = scope.AddNodes(2);
  // Set before anything is painted: the colours expected below are those of a focused control.
  engine->FocusedOverride = 1;
  engine->SetFocusedObject(nodes[0]);
  engine->SetFocusedColumn(engine->Columns()->Items(1));
  int32_t cells = 0, rows = 0;
  engine->OnCustomDrawNodeCell = [&](TObject*, TCanvas*, TVYRTreeListNodeCustomDrawData& AData, bool&) {
    ++cells;
    EXPECT_EQ(scope.Content()->NodeViewInfo(), AData.NodeViewInfo);
  };
  scope.Paint();
  // This first paint without the node handler proves that the cell handler is called at all.
  // Without it, the zero further down would show nothing.
  EXPECT_EQ(4, cells) << "two cells of two rows";

  engine->OnCustomDrawNode = [&](TObject*, TCanvas*, const TRect& R, TVYRTreeListNode*, bool& AHandled) {
    ++rows;
    // The rectangle starts at 0 for the second row too. It spans the host's 300 pixels, not just
    // the 200 of the columns, and leaves out the grid line.
    EXPECT_EQ(TRect(0, 0, 300, 20), R) << "row coordinates";
    AHandled = true;
  };
  cells = 0;
  const auto pixels = scope.Paint();
  const int32_t top = scope.RowBounds(0).Top;
  EXPECT_EQ(2, rows);
  EXPECT_EQ(0, cells);
  // x = 50 lies in the first column and x = 150 in the focused second one. From the top of the
  // row, 10 is inside it, 20 is its grid line and 30 is inside the next row, which begins at 21.
  EXPECT_EQ(0xFFE8BFu, pixels[(top + 10) * 300 + 50]) << "the selected row";
  EXPECT_EQ(0xFFD59Fu, pixels[(top + 10) * 300 + 150]) << "its focused cell";
  EXPECT_EQ(0xE1E1E1u, pixels[(top + 20) * 300 + 50]) << "the grid line";
  EXPECT_EQ(0xFBFBFBu, pixels[(top + 30) * 300 + 50]);
}

// ---------------------------------------------------------------------------------------------
// Row colours (the light skin)

TEST(TreeListColours, RowsStripeByTheirPlaceAmongTheShownNodes)
{
  TViewScope scope(300, 200);
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->OnGetNodeGroup = [](TObject*, TVYRTreeListNode* ANode, String& AName) {
    AName = ANode->Values(0) < L"Node 2" ? L"Low" : L"High";
  };
  engine->OptionsBehavior()->SetGroups(true);
  scope.AddNodes(3);
  // Low, Node 0, Node 1, High, Node 2, then rows without nodes.
  ASSERT_EQ(5u, scope.RowObjects().size());
  const auto pixels = scope.Paint();
  // Samples at x = 250, well to the right of the short texts, and 8 pixels below the top of a row,
  // clear of its grid line.
  auto rowPixel = [&](int32_t ATop) { return pixels[(ATop + 8) * 300 + 250]; };
  EXPECT_EQ(0xFFFFFFu, rowPixel(scope.RowBounds(1).Top));
  EXPECT_EQ(0xFBFBFBu, rowPixel(scope.RowBounds(2).Top));
  EXPECT_EQ(0xFFFFFFu, rowPixel(scope.RowBounds(4).Top)) << "the header between counts for nothing";
  const int32_t below = scope.RowBounds(4).Bottom;
  // Node 2 was the third node and had the first colour, so the free space begins with the second
  // one. Its rows are 21 pixels high as well, with the grid line included.
  EXPECT_EQ(0xFBFBFBu, rowPixel(below)) << "the rows below go on";
  EXPECT_EQ(0xFFFFFFu, rowPixel(below + 21));
  // A row's bounds include its grid line, so the line is the last pixel row before the bottom.
  EXPECT_EQ(0xE1E1E1u, pixels[(scope.RowBounds(1).Bottom - 1) * 300 + 250]) << "the grid";
}

TEST(TreeListColours, SelectedRowsFollowFocusCellFocusAndHotTrack)
{
  TViewScope scope(300, 100);
  TProbeTreeListEngine* engine = scope.Engine();
  engine->OptionsView()->SetBorders(TVYRBorders());
  engine->OptionsView()->Nodes()->SetHeight(20);
  engine->Columns()->Add(L"Title")->SetWidth(100);
  engine->Columns()->Add(L"Artist")->SetWidth(100);
  auto nodes = scope.AddNodes(2);
  engine->SetFocusedObject(nodes[0]);
  // Focusing a node also selects it. The colours in the table are those of a selected row, so the
  // test stops if that does not hold.
  ASSERT_TRUE(nodes[0]->Selected());
  const int32_t y = scope.RowBounds(0).Top + 10;
  // Paints the control anew for each pixel, so the result reflects the settings of the current
  // case without an explicit refresh.
  auto pixelAt = [&](int32_t X) { return scope.Paint()[y * 300 + X]; };
  // With cell focus the row gets a paler colour and the focused cell the one that otherwise fills
  // the whole row. In the other cases both samples are equal. Hot tracking replaces the focus
  // colour although the control is focused.
  const struct
  {
    const char* Name;
    bool Focused;
    bool FocusCell;
    bool Hovered;
    uint32_t Row;
    uint32_t FocusedCell;
  } cases[] = {
      {"focused", true, false, false, 0xFFD59F, 0xFFD59F},
      {"cell focus", true, true, false, 0xFFE8BF, 0xFFD59F},
      {"unfocused", false, false, false, 0xEFE9E4, 0xEFE9E4},
      {"hot tracked", true, false, true, 0xC4D9FF, 0xC4D9FF},
  };
  for (const auto& c : cases)
  {
    // Each case sets the focus, the cell focus, the column and the hovering again, so nothing is
    // left over from the case before it.
    engine->FocusedOverride = c.Focused ? 1 : 0;
    engine->OptionsSelection()->SetFocusCell(c.FocusCell);
    engine->SetFocusedColumn(c.FocusCell ? engine->Columns()->Items(1) : nullptr);
    engine->OptionsBehavior()->SetHotTrack(c.Hovered);
    // Hovering is set directly on the engine, so no mouse position has to match the row.
    engine->SetHoveredObject(c.Hovered ? nodes[0] : nullptr, nullptr);
    EXPECT_EQ(c.Row, pixelAt(50)) << c.Name;
    EXPECT_EQ(c.FocusedCell, pixelAt(150)) << c.Name;
  }
}
