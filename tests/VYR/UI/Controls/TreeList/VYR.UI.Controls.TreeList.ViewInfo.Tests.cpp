#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "Vcl.Forms.h"

#include <cstring>
#include <vector>

namespace
{
// The engine in the compound control that will later be the tree list itself.
class TTreeListViewHost : public TVYRCompoundControl
{
  VYR_CLASS(TTreeListViewHost, TVYRCompoundControl)
public:
  using TVYRCompoundControl::TVYRCompoundControl;
  TVYRTreeListSubClass* Engine() const { return static_cast<TVYRTreeListSubClass*>(SubClass()); }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TVYRTreeListSubClass>(this); }
};
VYR_IMPLEMENT_CLASS(TTreeListViewHost, TVYRCompoundControl)

// A shown form with the host at its client origin.
struct TViewScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TTreeListViewHost* Host = nullptr;

  explicit TViewScope(int32_t AWidth = 400, int32_t AHeight = 300)
  {
    Form->SetBounds(40, 40, AWidth + 40, AHeight + 60);
    Host = New<TTreeListViewHost>(Form);
    Host->SetBounds(0, 0, AWidth, AHeight);
    Host->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TViewScope() { Form->Free(); }
  TViewScope(const TViewScope&) = delete;
  TViewScope& operator=(const TViewScope&) = delete;

  TVYRTreeListSubClass* Engine() const { return Host->Engine(); }
  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  TVYRTreeListNode* Root() const { return Engine()->RootNode(); }

  // ACount children "Node 0", "Node 1", ... of AParent (the root for nil), in one update.
  std::vector<TVYRTreeListNode*> AddNodes(int32_t ACount, TVYRTreeListNode* AParent = nullptr)
  {
    std::vector<TVYRTreeListNode*> nodes;
    TUpdateGuard<TVYRTreeListSubClass> update(Engine());
    for (int32_t i = 0; i < ACount; ++i)
      nodes.push_back((AParent ? AParent : Root())->AddChild({L"Node " + IntToStr(i)}));
    return nodes;
  }
  std::vector<int32_t> RowTops() const
  {
    std::vector<int32_t> tops;
    TVYRTreeListContentCells* rows = Content()->ViewItems();
    for (int32_t i = 0; i < rows->Count(); ++i)
      tops.push_back(rows->Items(i)->Top());
    return tops;
  }
  std::vector<TObject*> RowObjects() const
  {
    std::vector<TObject*> objects;
    TVYRTreeListContentCells* rows = Content()->ViewItems();
    for (int32_t i = 0; i < rows->Count(); ++i)
      objects.push_back(rows->Items(i)->Data());
    return objects;
  }
  int32_t LineSize() const
  {
    TVYRCompoundControlScrollContainerViewInfo::TVYRScrollInfo info;
    Content()->GetScrollInfo(sbVertical, info);
    return info.LineSize;
  }
  // The engine painted onto a cleared surface of the host's size; the pixels as 0xRRGGBB.
  std::vector<uint32_t> Paint() const
  {
    const int32_t w = Host->Width(), h = Host->Height();
    TFreeGuard<TVYRDib> dib(New<TVYRDib>(w, h));
    Engine()->Draw(dib->Canvas());
    GdiFlush();
    std::vector<uint32_t> result;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
      {
        TVYRPixel32 p = dib->GetPixel(x, y);
        uint32_t value;
        std::memcpy(&value, &p, sizeof(value));
        result.push_back(value & 0xFFFFFF);
      }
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
  EXPECT_EQ(63, scope.Content()->ContentSize().cy);
  EXPECT_EQ(21, scope.LineSize());

  scope.Form->ScaleForPPI(144);
  EXPECT_EQ((std::vector<int32_t>{0, 31, 62}), scope.RowTops());
  EXPECT_EQ(31, scope.LineSize());
  EXPECT_EQ(3, scope.Content()->AbsoluteVisibleNodes()->Count());
}

TEST(TreeListView, AnyTopLevelChildIndentsEveryRow)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  auto nodes = scope.AddNodes(2);
  TVYRTreeListNodeViewInfo* painter = scope.Content()->NodeViewInfo();
  painter->Initialize(nodes[1]);
  EXPECT_FALSE(scope.Content()->HasSubLevels());
  EXPECT_EQ(4, painter->GetCellTextExtends(nullptr).Left) << "the content offset alone";

  auto children = scope.AddNodes(1, nodes[0]);
  nodes[0]->SetExpanded(true);
  EXPECT_TRUE(scope.Content()->HasSubLevels());
  EXPECT_EQ(15, scope.Content()->GetLevelIndent()) << "the expand button's 10 and 5";
  EXPECT_EQ((std::vector<TObject*>{nodes[0], children[0], nodes[1]}), scope.RowObjects());
  // Every top-level row reserves the button's place, also one without children.
  painter->Initialize(nodes[1]);
  EXPECT_EQ(4 + 10 + 5, painter->GetCellTextExtends(nullptr).Left);
  painter->Initialize(children[0]);
  EXPECT_EQ(1, painter->Level());
  EXPECT_EQ(4 + 15, painter->ExpandButtonRect().Left);
  EXPECT_EQ(4 + 15 + 10 + 5, painter->GetCellTextExtends(nullptr).Left);
}

TEST(TreeListView, ACollapsedGroupKeepsOnlyItsHeaderWhenGroupsMayCollapse)
{
  TViewScope scope;
  TVYRTreeListSubClass* engine = scope.Engine();
  engine->OnGetNodeGroup = [](TObject*, TVYRTreeListNode* ANode, String& AName) {
    AName = ANode->Values(0) < L"Node 2" ? L"Low" : L"High";
  };
  engine->OptionsBehavior()->SetGroups(true);
  auto nodes = scope.AddNodes(4);
  auto child = scope.AddNodes(1, nodes[0]);
  nodes[0]->SetExpanded(true);
  ASSERT_EQ(2, engine->GroupCount());
  TVYRTreeListGroup* low = nodes[0]->Group();
  TVYRTreeListGroup* high = nodes[3]->Group();
  ASSERT_TRUE(low && high && low != high);
  const std::vector<TObject*> all{low, nodes[0], child[0], nodes[1], high, nodes[2], nodes[3]};
  EXPECT_EQ(all, scope.RowObjects());

  low->SetExpanded(false);
  EXPECT_EQ(all, scope.RowObjects()) << "without GroupsAllowCollapse nothing changes";

  engine->OptionsBehavior()->SetGroupsAllowCollapse(true);
  EXPECT_EQ((std::vector<TObject*>{low, high, nodes[2], nodes[3]}), scope.RowObjects());
  TVYRTreeListNodeList* shown = scope.Content()->AbsoluteVisibleNodes();
  ASSERT_EQ(2, shown->Count());
  EXPECT_EQ(nodes[2], shown->Items(0));
  EXPECT_EQ(nodes[3], shown->Items(1));
}

TEST(TreeListView, LineScrollingAlignsRowsWithTheTop)
{
  TViewScope scope;
  scope.Engine()->OptionsView()->Nodes()->SetHeight(20);
  auto nodes = scope.AddNodes(100);
  TVYRTreeListContentViewInfo* content = scope.Content();
  scope.Engine()->SetViewportY(5);
  ASSERT_EQ(5, scope.Engine()->ViewportY());
  EXPECT_EQ(nodes[0], scope.Engine()->FirstVisibleNode()) << "partly hidden, still visible";

  scope.Engine()->ScrollByLines(1, mwdDown);
  EXPECT_EQ(21, scope.Engine()->ViewportY()) << "the next row exactly at the top";
  EXPECT_EQ(nodes[1], scope.Engine()->FirstVisibleNode());
  scope.Engine()->ScrollByLines(2, mwdDown);
  EXPECT_EQ(63, scope.Engine()->ViewportY());
  scope.Engine()->ScrollByLines(1, mwdUp);
  EXPECT_EQ(42, scope.Engine()->ViewportY());
  scope.Engine()->SetViewportY(50);
  scope.Engine()->ScrollByLines(1, mwdUp);
  EXPECT_EQ(42, scope.Engine()->ViewportY()) << "first the hidden part of the first row";

  // Scroll deltas: a row below the page, and a node that has no row.
  auto hidden = scope.AddNodes(1, nodes[99]);
  TPoint delta(7, 7);
  EXPECT_FALSE(content->CalculateScrollDelta(hidden[0], TVYRScrollToMode::MakeVisible, delta, nullptr));
  EXPECT_EQ(TPoint(0, 0), delta);
  EXPECT_FALSE(content->IsObjectVisible(hidden[0], nullptr));
  ASSERT_TRUE(content->CalculateScrollDelta(nodes[60], TVYRScrollToMode::MakeTop, delta, nullptr));
  EXPECT_EQ(TPoint(0, 60 * 21 - 42), delta);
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
  engine->Style()->RowColor1()->SetValue(TAlphaColor(0xFF102030));
  engine->Style()->RowColor2()->SetValue(TAlphaColor(0xFF405060));
  TVYRTreeListContentViewInfo* content = scope.Content();
  EXPECT_EQ(0, content->ContentSize().cy);
  EXPECT_EQ(nullptr, engine->FirstVisibleNode());
  EXPECT_EQ(nullptr, engine->LastVisibleNode());
  EXPECT_EQ(0, content->GetLineDownOffset());
  EXPECT_EQ(0, content->GetLineUpOffset());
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
  engine->Style()->RowContentOffsets()->SetValue(TRect(0, -60, 0, -60));
  engine->FullRefresh();
  scope.Content()->NodeViewInfo()->Initialize(nullptr);
  ASSERT_LE(scope.Content()->NodeViewInfo()->MeasureHeight(), 0);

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
    TUpdateGuard<TVYRTreeListSubClass> update(engine);
    for (const wchar_t* caption : {L"Title", L"Artist", L"Album"})
      engine->Columns()->Add(caption)->SetWidth(300);
  }
  scope.AddNodes(3);
  TVYRTreeListContentViewInfo* content = scope.Content();
  TVYRTreeListColumnBarViewInfo* bar = content->ColumnBarViewInfo();
  ASSERT_EQ(3, bar->HeaderCount());
  EXPECT_EQ(900, content->ContentSize().cx);
  EXPECT_EQ(bar->Bounds().Bottom, content->ViewItemsArea().Top) << "the rows start below the bar";
  EXPECT_GT(bar->Bounds().Height(), 0);

  engine->SetViewportX(100);
  ASSERT_EQ(100, engine->ViewportX());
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
  EXPECT_EQ(0, engine->ViewportX());
  engine->SetViewportX(100);
  EXPECT_EQ(0, engine->ViewportX());
  EXPECT_EQ(0, bar->Bounds().Left);
  // From 300 each: a step of -166, then the two pixels too many off the first two.
  EXPECT_EQ(133, bar->Header(0)->ActualWidth());
  EXPECT_EQ(133, bar->Header(1)->ActualWidth());
  EXPECT_EQ(134, bar->Header(2)->ActualWidth());
  EXPECT_FALSE(bar->Header(2)->Borders().Contains(mRight)) << "the last header of a fitted bar";
  EXPECT_TRUE(bar->Header(1)->Borders().Contains(mRight));
  EXPECT_EQ(300, engine->Columns()->Items(0)->Width()) << "the stored widths stay";

  // With a vertical bar the headers end at its left edge.
  scope.AddNodes(40);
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
  const int32_t top = content->ViewItemsArea().Top;

  engine->UpdateHitTest(50, top + 21 + 5);
  ASSERT_TRUE(hit->GetHitAtNode());
  EXPECT_EQ(nodes[1], hit->GetNode());
  EXPECT_FALSE(hit->HasAction());

  engine->UpdateHitTest(50, top + 200);
  EXPECT_TRUE(hit->GetHitAtContentArea());
  ExpectRaises<EInvalidOperation>([&] { hit->SetColumnViewInfo(nullptr); }, L"TVYRTreeListHitTest");
  ExpectRaises<EInvalidCast>([&] { hit->GetColumnViewInfo(); }, L"Invalid class typecast");

  engine->UpdateHitTest(50, top - 3);
  ASSERT_TRUE(hit->GetHitAtColumn());
  EXPECT_EQ(engine->Columns()->Items(0), hit->GetColumn());
  EXPECT_FALSE(hit->HasAction());
  engine->UpdateHitTest(147, top - 3);
  EXPECT_TRUE(hit->HitObjectFlags(hofColumnSizing)) << "within 6 pixels of the right edge";
  EXPECT_TRUE(hit->HasAction());
  engine->OptionsCustomizing()->SetColumnWidth(false);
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
    scope.Host->SetWidth(c.Width);
    ASSERT_EQ(3, bar->HeaderCount());
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < 3; ++i)
      widths.push_back(bar->Header(i)->ActualWidth());
    EXPECT_EQ(c.Widths, widths) << c.Width;
  }
  // A column that cannot be resized keeps its width; the others take the rest.
  engine->Columns()->Items(1)->SetCanResize(false);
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
  int32_t start = -1, finish = -1;
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 1", 0, start, finish)) << "no search";

  engine->OptionsBehavior()->SetIncSearchColumnIndex(0);
  engine->IncSearch()->SetText(L"no");
  ASSERT_TRUE(engine->IncSearch()->Active());
  ASSERT_TRUE(engine->GetHighlightBounds(L"Node 1", 0, start, finish));
  EXPECT_EQ(0, start);
  EXPECT_EQ(2, finish);
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 1", 1, start, finish)) << "another value";

  engine->OptionsBehavior()->SetIncSearchMode(ismFilter);
  engine->IncSearch()->SetText(L"de 2");
  ASSERT_TRUE(engine->GetHighlightBounds(L"Node 2", 0, start, finish));
  EXPECT_EQ(2, start);
  EXPECT_EQ(6, finish);
  EXPECT_EQ((std::vector<TObject*>{nodes[2]}), scope.RowObjects()) << "the filter keeps the matching row";
  engine->IncSearch()->Cancel();
  EXPECT_EQ(3u, scope.RowObjects().size());
  EXPECT_FALSE(engine->GetHighlightBounds(L"Node 2", 0, start, finish));
}
