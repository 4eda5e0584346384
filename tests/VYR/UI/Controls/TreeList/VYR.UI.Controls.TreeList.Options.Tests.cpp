/*
 * Exercises the tree list's option groups without an engine: a group is built with a recording
 * listener, a setter is called, and the test reads back the stored value as well as the change
 * bits that reached the listener. The two sides meet at the listener interface handed to the
 * group's constructor; a group built with nullptr has no one to tell and serves as a source for
 * Assign. The listener accumulates what it hears, so a test clears Reports before the step it
 * wants to measure. In each test the listener is declared before the groups that report to it and
 * so is destroyed after them.
 */
#include "TestUtils.h"
#include "Vcl.ImgList.h"
#include "VYR.UI.Controls.TreeList.Options.h"

#include <set>
#include <vector>

namespace
{
// What the option groups tell their engine, recorded.
class TRecordingListener : public TVYRUnknownObject, public IVYRTreeListOptionsListener
{
  VYR_CLASS(TRecordingListener, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTreeListOptionsListener)
  VYR_INTERFACES_END
public:
  // The update bracket is ignored, so each Changed call counts as a report of its own, whether or
  // not the group made it inside an update.
  void STDMETHODCALLTYPE BeginUpdate() override {}
  void STDMETHODCALLTYPE EndUpdate() override {}
  void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges& AChanges) override
  {
    // Plain bit numbers let a test write its expectation as {0, 2}. Bits 0 to 31 are probed, which
    // covers the numbers the tests expect.
    std::set<int32_t> bits;
    for (int32_t bit = 0; bit < 32; ++bit)
      if (AChanges.Contains(bit))
        bits.insert(bit);
    Reports.push_back(bits);
  }
  void STDMETHODCALLTYPE FullRefresh() override { ++FullRefreshes; }
  void STDMETHODCALLTYPE ReloadData() override {}
  void STDMETHODCALLTYPE SelectNone() override { ++SelectNones; }

  // One entry per Changed call, in call order. A call without bits would still add an empty set,
  // so an empty list means that no call came.
  std::vector<std::set<int32_t>> Reports;
  int32_t FullRefreshes = 0;
  int32_t SelectNones = 0;
};
VYR_IMPLEMENT_CLASS(TRecordingListener, TVYRUnknownObject)

template <class T>
struct TOwned
{
  T* Object;
  explicit TOwned(T* AObject) : Object(AObject) {}
  // Runs when an ASSERT leaves the test early, too, so a failed test still frees its objects.
  ~TOwned() { Object->Free(); }
  T* operator->() const { return Object; }
  T* Get() const { return Object; }
};

using TReports = std::vector<std::set<int32_t>>;
} // namespace

TEST(TreeListOptions, SettersClampToTheirRanges)
{
  TOwned<TRecordingListener> listener(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsBehavior> behavior(New<TVYRTreeListOptionsBehavior>(listener.Get()));
  TOwned<TVYRTreeListOptionsView> view(New<TVYRTreeListOptionsView>(listener.Get()));

  // -5 is clamped to -1 before it is compared with the stored value; otherwise the call would
  // count as a change.
  behavior->SetIncSearchColumnIndex(-5);
  EXPECT_EQ(-1, behavior->IncSearchColumnIndex());
  // -1 was the value already: nothing to report.
  EXPECT_TRUE(listener->Reports.empty());

  struct TCase { int32_t Value, Columns, Nodes; };
  // The same value goes to both heights: column headers have a lower bound of 5, nodes one of 0.
  // So 3 becomes 5 for the columns but stays 3 for the nodes, and -3 becomes 5 and 0.
  for (const TCase& c : {TCase{3, 5, 3}, TCase{-3, 5, 0}, TCase{0, 5, 0}, TCase{6, 6, 6}, TCase{30, 30, 30}})
  {
    view->Columns()->SetHeight(c.Value);
    view->Nodes()->SetHeight(c.Value);
    EXPECT_EQ(c.Columns, view->Columns()->Height()) << c.Value;
    EXPECT_EQ(c.Nodes, view->Nodes()->Height()) << c.Value;
  }
}

TEST(TreeListOptions, SettersReportTheirChangesOnlyWhenTheValueChanges)
{
  TOwned<TRecordingListener> listener(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsBehavior> behavior(New<TVYRTreeListOptionsBehavior>(listener.Get()));
  TOwned<TVYRTreeListOptionsSelection> selection(New<TVYRTreeListOptionsSelection>(listener.Get()));
  TOwned<TVYRTreeListOptionsView> view(New<TVYRTreeListOptionsView>(listener.Get()));

  struct TCase { const char* Name; std::function<void()> Set; std::set<int32_t> Bits; };
  // Each lambda has to move its option off the default, or its first call would report nothing;
  // hence false for GroupsFocus and Columns.Visible. Bits is the content of the single report
  // expected.
  const std::vector<TCase> cases = {
    {"AutoBestFit", [&] { behavior->SetAutoBestFit(true); }, {2}},
    {"HotTrack", [&] { behavior->SetHotTrack(true); }, {0}},
    {"DropTarget", [&] { behavior->SetDropTarget(true); }, {15}},
    {"Groups", [&] { behavior->SetGroups(true); }, {7}},
    {"GroupsFocus", [&] { behavior->SetGroupsFocus(false); }, {16}},
    {"IncSearchColumnIndex", [&] { behavior->SetIncSearchColumnIndex(2); }, {14}},
    {"IncSearchMode", [&] { behavior->SetIncSearchMode(ismFilter); }, {14}},
    {"SortingMode", [&] { behavior->SetSortingMode(tlsmSingle); }, {17}},
    {"FocusCell", [&] { selection->SetFocusCell(true); }, {3}},
    {"Borders", [&] { view->SetBorders(TVYRBorders{mTop}); }, {2}},
    {"Columns.Visible", [&] { view->Columns()->SetVisible(false); }, {3}},
    {"Nodes.GridLines", [&] { view->Nodes()->SetGridLines(TVYRTreeListGridLines{tlglVertical}); }, {2}},
  };
  for (const TCase& c : cases)
  {
    listener->Reports.clear();
    c.Set();
    // The repeated value must stay silent: the list is compared with exactly one report, so a
    // second one fails the case.
    c.Set();
    EXPECT_EQ(TReports{c.Bits}, listener->Reports) << c.Name;
  }

  // Plain settings and GroupHeight only store.
  listener->Reports.clear();
  behavior->SetDeleting(true);
  behavior->SetMouseWheelScrollLines(3);
  view->SetGroupHeight(40);
  EXPECT_TRUE(listener->Reports.empty());
  EXPECT_EQ(40, view->GroupHeight());

  // This option answers with FullRefresh instead of change bits; the repeated call adds no second
  // one.
  behavior->SetGroupsAllowCollapse(true);
  behavior->SetGroupsAllowCollapse(true);
  EXPECT_EQ(1, listener->FullRefreshes);
}

TEST(TreeListOptions, SwitchingMultiSelectEitherWayDropsTheSelection)
{
  TOwned<TRecordingListener> listener(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsSelection> selection(New<TVYRTreeListOptionsSelection>(listener.Get()));
  selection->SetMultiSelect(true);
  selection->SetMultiSelect(true);
  // On and off again are two real switches, while the repeated true in between is none: two
  // SelectNone calls in all.
  selection->SetMultiSelect(false);
  EXPECT_EQ(2, listener->SelectNones);
}

TEST(TreeListOptions, AssignCopiesThroughTheSetters)
{
  TOwned<TRecordingListener> listener(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsView> target(New<TVYRTreeListOptionsView>(listener.Get()));
  TOwned<TVYRTreeListOptionsView> defaults(New<TVYRTreeListOptionsView>(nullptr));
  // Values unlike the defaults, so that Assign has something to change and to report.
  target->Columns()->SetHeight(30);
  target->Nodes()->SetHeight(20);
  target->SetGroupHeight(12);
  listener->Reports.clear();

  target->Assign(defaults.Get());
  // The copied 0 passes the setter's lower bound.
  EXPECT_EQ(5, target->Columns()->Height());
  EXPECT_EQ(0, target->Nodes()->Height());
  EXPECT_EQ(0, target->GroupHeight());
  // One report for the column height (30 to 5) and one for the node height (20 to 0). The group
  // height changes from 12 to 0 without a report.
  EXPECT_EQ((TReports{{2}, {2}}), listener->Reports);

  TOwned<TRecordingListener> other(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsBehavior> behavior(New<TVYRTreeListOptionsBehavior>(other.Get()));
  TOwned<TVYRTreeListOptionsBehavior> source(New<TVYRTreeListOptionsBehavior>(nullptr));
  source->SetDeleting(true);
  source->SetSortingMode(tlsmDisabled);
  source->SetIncSearchColumnIndex(1);
  behavior->Assign(source.Get());
  EXPECT_TRUE(behavior->Deleting());
  EXPECT_EQ(tlsmDisabled, behavior->SortingMode());
  EXPECT_EQ(1, behavior->IncSearchColumnIndex());
  // The reports come in the order in which Assign copies, search column before sorting mode, not
  // in the order the source was set. Deleting is copied without a report.
  EXPECT_EQ((TReports{{14}, {17}}), other->Reports);
}

TEST(TreeListOptions, ImagesFollowTheLinkedListAndLetGoWhenItIsFreed)
{
  TOwned<TRecordingListener> listener(New<TRecordingListener>());
  TOwned<TVYRTreeListOptionsView> view(New<TVYRTreeListOptionsView>(listener.Get()));
  // Not held by TOwned, because the test frees the list itself further down and a guard would free
  // it twice.
  auto* images = New<TCustomImageList>(nullptr);
  view->Nodes()->SetImages(images);
  EXPECT_EQ((TReports{{0, 2}}), listener->Reports);

  listener->Reports.clear();
  // A change inside the linked list has to reach the listener through the view; which bits it
  // brings is left open.
  images->Clear();
  EXPECT_FALSE(listener->Reports.empty());

  listener->Reports.clear();
  images->Free();
  // The view must drop its pointer when the list dies, and it reports the same bits as when the
  // list was set.
  EXPECT_EQ(nullptr, view->Nodes()->Images());
  EXPECT_EQ((TReports{{0, 2}}), listener->Reports);
}
