// Test resource: desktop
#include "MainThreadPump.h"
#include "TreeListHost.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>
#include <mutex>
#include <atomic>
#include <random>
#include <set>
#include <vector>

namespace
{
// The rows a tree list view shows, built the way the view builds them (groups, expanded
// children, the incremental filter), without any geometry: the engine's side of the rows is
// what these tests look at.
class TRowsViewInfo : public TVYRCompoundControlCustomViewInfo, public IVYRTreeListViewRows
{
  VYR_CLASS(TRowsViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTreeListViewRows)
  VYR_INTERFACES_END
public:
  explicit TRowsViewInfo(TVYRTreeListSubClass* AEngine)
      : TVYRCompoundControlCustomViewInfo(AEngine), Engine(AEngine), Nodes(New<TVYRTreeListNodeList>())
  {
  }
  void BeforeDestruction() override
  {
    FreeAndNil(Nodes);
    TVYRCompoundControlCustomViewInfo::BeforeDestruction();
  }

  int32_t STDMETHODCALLTYPE GetRowCount() override { return static_cast<int32_t>(Rows.size()); }
  TObject* STDMETHODCALLTYPE GetRowObject(int32_t AIndex) override { return Rows[AIndex]; }
  int32_t STDMETHODCALLTYPE GetRowIndex(TObject* AObject) override
  {
    auto it = std::find(Rows.begin(), Rows.end(), AObject);
    return it == Rows.end() ? -1 : static_cast<int32_t>(it - Rows.begin());
  }
  TVYRTreeListNodeList* STDMETHODCALLTYPE GetRowNodes() override { return Nodes; }
  void STDMETHODCALLTYPE ClearRows() override
  {
    Rows.clear();
    Nodes->Clear();
  }
  void STDMETHODCALLTYPE ScrollToObject(TObject* AObject, TVYRScrollToMode, TVYRTreeListColumn*) override
  {
    Scrolled.push_back(AObject);
  }
  HRESULT STDMETHODCALLTYPE QueryRowInterface(TObject*, REFIID, void** AObj) override
  {
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  // A header's best fit in pixels of the current DPI; none below 0.
  bool STDMETHODCALLTYPE GetColumnBestFit(TVYRTreeListColumn*, int32_t& AWidth) override
  {
    AWidth = BestFit;
    return BestFit >= 0;
  }
  // Every row counts as shown: these tests place no row.
  bool STDMETHODCALLTYPE GetVisibleRows(int32_t& AFirst, int32_t& ALast) override
  {
    AFirst = Rows.empty() ? -1 : 0;
    ALast = static_cast<int32_t>(Rows.size()) - 1;
    return !Rows.empty();
  }

  TVYRTreeListSubClass* Engine;
  TVYRTreeListNodeList* Nodes;
  std::vector<TObject*> Rows;
  std::vector<TObject*> Scrolled;
  int32_t Calculations = 0;
  int32_t BestFit = -1;

protected:
  void DoCalculate(const TVYRCompoundControlChanges&) override
  {
    ++Calculations;
    ClearRows();
    FFilter = Engine->IncSearch()->Active() && Engine->OptionsBehavior()->IncSearchMode() == ismFilter;
    TVYRTreeListNodeList* children = Engine->RootNode()->ChildList();
    if (Engine->IsGroupMode())
      for (int32_t i = 0; i < Engine->GroupCount(); ++i)
      {
        TVYRTreeListGroup* group = Engine->Groups(i);
        Rows.push_back(group);
        if (!Engine->OptionsBehavior()->GroupsAllowCollapse() || group->Expanded())
          for (int32_t j = 0; j < group->Links()->Count(); ++j)
            AddNode(group->Links()->Items(j));
      }
    else if (children)
      for (int32_t i = 0; i < children->Count(); ++i)
        AddNode(children->Items(i));
  }

private:
  void AddNode(TVYRTreeListNode* ANode)
  {
    if (FFilter && !Engine->IncSearchContains(ANode))
      return;
    Rows.push_back(ANode);
    Nodes->Add(ANode);
    if (ANode->Expanded() && ANode->ChildList())
      for (int32_t i = 0; i < ANode->ChildList()->Count(); ++i)
        AddNode(ANode->ChildList()->Items(i));
  }
  bool FFilter = false;
};
VYR_IMPLEMENT_CLASS(TRowsViewInfo, TVYRCompoundControlCustomViewInfo)

class TRowsTreeList : public TVYRTreeListSubClass
{
  VYR_CLASS(TRowsTreeList, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  TRowsViewInfo* Rows() const { return static_cast<TRowsViewInfo*>(TVYRCompoundControlSubClass::ViewInfo()); }
  // -1: the host's own focus.
  int32_t FocusedOverride = -1;
  bool GetFocused() override { return FocusedOverride < 0 ? TVYRTreeListSubClass::GetFocused() : FocusedOverride != 0; }

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TRowsViewInfo>(this); }
};
VYR_IMPLEMENT_CLASS(TRowsTreeList, TVYRTreeListSubClass)

// A node class of the host's own.
class TTaggedNode : public TVYRTreeListStringNode
{
  VYR_CLASS(TTaggedNode, TVYRTreeListStringNode)
public:
  using TVYRTreeListStringNode::TVYRTreeListStringNode;
};
VYR_IMPLEMENT_CLASS_F(TTaggedNode, TVYRTreeListStringNode, &TreeListNodeFactory<TTaggedNode>)

// A node class that computes the text of the nodes it marks (from their tag) and stores the
// others'; it counts the computed texts asked for outside the main thread.
class TComputingNode : public TVYRTreeListStringNode
{
  VYR_CLASS(TComputingNode, TVYRTreeListStringNode)
public:
  using TVYRTreeListStringNode::TVYRTreeListStringNode;
  static inline DWORD MainThread = 0;
  static inline std::atomic<int32_t> ForeignCalls{0};

  String GetValue(int32_t AIndex) const override
  {
    if (!Computes())
      return TVYRTreeListStringNode::GetValue(AIndex);
    if (GetCurrentThreadId() != MainThread)
      ++ForeignCalls;
    return L"computed " + IntToStr(Tag());
  }
  bool PeekValue(int32_t AIndex, std::wstring_view& AText) const override
  {
    return !Computes() && TVYRTreeListStringNode::PeekValue(AIndex, AText);
  }

private:
  bool Computes() const { return Tag() > 0; }
};
VYR_IMPLEMENT_CLASS_F(TComputingNode, TVYRTreeListStringNode, &TreeListNodeFactory<TComputingNode>)

struct TScope : TTreeListScope<TRowsTreeList>
{
  TRowsTreeList* E() const { return Engine(); }
  TRowsViewInfo* View() const { return Engine()->Rows(); }

  TVYRTreeListNode* Add(std::initializer_list<String> AValues, TVYRTreeListNode* AParent = nullptr)
  {
    return (AParent ? AParent : Root())->AddChild(AValues);
  }
  // Value AIndex of every top-level node, in order.
  std::vector<String> Order(int32_t AIndex = 0) const
  {
    std::vector<String> result;
    for (int32_t i = 0; i < Root()->ChildrenCount(); ++i)
      result.push_back(Root()->Children(i)->Values(AIndex));
    return result;
  }
  // Captions of the rows as shown (a group's caption in brackets).
  std::vector<String> Shown() const
  {
    std::vector<String> result;
    for (TObject* row : View()->Rows)
      if (row->InheritsFrom(TVYRTreeListGroup::StaticClass()))
        result.push_back(L"[" + static_cast<TVYRTreeListGroup*>(row)->Caption() + L"]");
      else
        result.push_back(static_cast<TVYRTreeListNode*>(row)->Values(0));
    return result;
  }
};

using TStrings_ = std::vector<String>;

// ---------------------------------------------------------------------------------------------
// Sorter

TEST(TreeListSorter, ColumnsCompareByTheirMode)
{
  struct TCase
  {
    TVYRTreeListCompareMode Mode;
    TStrings_ Values;
    TStrings_ Ascending;
  };
  const TCase cases[] = {
      // No digits read 0; reading stops at the first other character; "$" is hexadecimal; a
      // number past the integer range stops at its bound and never wraps into the other sign.
      {tlcmInteger, {L"10", L"$10", L"9", L"12abc", L"abc", L"2147483647", L"-2", L"-99999999999"},
          {L"-99999999999", L"-2", L"abc", L"9", L"10", L"12abc", L"$10", L"2147483647"}},
      {tlcmSmart, {L"File10", L"file2", L"File1"}, {L"File1", L"file2", L"File10"}},
      {tlcmString, {L"b", L"a", L"c"}, {L"a", L"b", L"c"}},
  };
  for (const TCase& c : cases)
  {
    TScope s;
    TVYRTreeListColumn* column = s.E()->Columns()->Add(L"Value");
    column->SetCompareMode(c.Mode);
    {
      TUpdateGuard<TVYRTreeListSubClass> update(s.E());
      for (const String& value : c.Values)
        s.Add({value});
    }
    s.E()->SortBy(column, sdAscending, true);
    EXPECT_EQ(s.Order(), c.Ascending) << static_cast<int>(c.Mode);
    s.E()->SortBy(column, sdDescending, true);
    TStrings_ descending(c.Ascending.rbegin(), c.Ascending.rend());
    EXPECT_EQ(s.Order(), descending) << static_cast<int>(c.Mode);
  }
}

TEST(TreeListSorter, TextColumnsOrderAsTheSystemComparesStrings)
{
  // Case, accents, punctuation and digits, in lists long enough for the pool threads.
  const wchar_t alphabet[] = L"aAbBeE\u00e9\u00c9zZ -'09.\u00df\u00e4";
  std::mt19937 random(1959);
  // 40,000 nodes make their keys in ranges on several threads.
  for (int32_t count : {50, 3000, 40000})
  {
    TScope s;
    TVYRTreeListColumn* column = s.E()->Columns()->Add();
    column->SetCompareMode(tlcmString);
    {
      TUpdateGuard<TVYRTreeListSubClass> update(s.E());
      for (int32_t i = 0; i < count; ++i)
      {
        String text;
        // Up to 23 characters: texts inside the node and texts in a block of their own.
        for (size_t n = random() % 24; n > 0; --n)
          text += alphabet[random() % (sizeof(alphabet) / sizeof(alphabet[0]) - 1)];
        s.Add({text});
      }
    }
    for (TVYRSortDirection direction : {sdAscending, sdDescending})
    {
      s.E()->SortBy(column, direction, true);
      TStrings_ order = s.Order();
      ASSERT_EQ(static_cast<size_t>(count), order.size());
      for (size_t i = 1; i < order.size(); ++i)
      {
        const int32_t r = vyCompareStrings(order[i - 1], order[i], false);
        ASSERT_TRUE(direction == sdAscending ? r <= 0 : r >= 0)
            << count << ": \"" << order[i - 1] << "\" before \"" << order[i] << "\"";
      }
    }
  }
}

// Where some nodes compute their texts, the keys of a list long enough for the pool threads are
// made on the calling thread alone, and the order is the system's all the same.
TEST(TreeListSorter, ComputedTextsAreAskedForOnTheCallingThreadOnly)
{
  TScope s;
  s.E()->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TComputingNode::StaticClass(); });
  TComputingNode::MainThread = GetCurrentThreadId();
  TComputingNode::ForeignCalls = 0;
  TVYRTreeListColumn* column = s.E()->Columns()->Add();
  column->SetCompareMode(tlcmString);
  std::mt19937 random(77);
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (int32_t i = 0; i < 40000; ++i)
    {
      TVYRTreeListNode* node = s.Add({L"stored " + IntToStr(static_cast<int32_t>(random() % 100000))});
      // One node in a hundred, the last ones among them, computes its text.
      if (i % 100 == 99)
        node->SetTag(static_cast<int64_t>(random() % 100000) + 1);
    }
  }
  s.E()->SortBy(column, sdAscending, true);
  EXPECT_EQ(0, TComputingNode::ForeignCalls.load());
  TStrings_ order = s.Order();
  ASSERT_EQ(40000u, order.size());
  for (size_t i = 1; i < order.size(); ++i)
    ASSERT_LE(vyCompareStrings(order[i - 1], order[i], false), 0) << order[i - 1] << " / " << order[i];
  EXPECT_EQ(400, std::count_if(order.begin(), order.end(), [](const String& A) { return A.rfind(L"computed ", 0) == 0; }));
}

// Loaded children are sorted below their parents, at any depth.
TEST(TreeListSorter, ChildrenSortBelowTheirParents)
{
  TScope s;
  TVYRTreeListColumn* column = s.E()->Columns()->Add();
  column->SetCompareMode(tlcmString);
  TVYRTreeListNode* parent;
  TVYRTreeListNode* child;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    s.Add({L"c"});
    parent = s.Add({L"a"});
    s.Add({L"b"});
    for (const wchar_t* text : {L"z", L"x", L"y"})
      child = s.Add({text}, parent);
    for (const wchar_t* text : {L"3", L"1", L"2"})
      s.Add({text}, child);
  }
  s.E()->SortBy(column, sdAscending, true);
  EXPECT_EQ(s.Order(), (TStrings_{L"a", L"b", L"c"}));
  TStrings_ children, grandChildren;
  for (int32_t i = 0; i < parent->ChildrenCount(); ++i)
    children.push_back(parent->Children(i)->Values(0));
  for (int32_t i = 0; i < child->ChildrenCount(); ++i)
    grandChildren.push_back(child->Children(i)->Values(0));
  EXPECT_EQ(children, (TStrings_{L"x", L"y", L"z"}));
  EXPECT_EQ(grandChildren, (TStrings_{L"1", L"2", L"3"}));
}

TEST(TreeListSorter, EqualKeysKeepTheirOrderInBothDirections)
{
  TScope s;
  TVYRTreeListColumn* key = s.E()->Columns()->Add(L"Key");
  s.E()->Columns()->Add(L"Name");
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    s.Add({L"1", L"a"});
    s.Add({L"2", L"b"});
    s.Add({L"1", L"c"});
    s.Add({L"2", L"d"});
    s.Add({L"1", L"e"});
  }
  s.E()->SortBy(key, sdAscending, true);
  EXPECT_EQ(s.Order(1), (TStrings_{L"a", L"c", L"e", L"b", L"d"}));
  s.E()->SortBy(key, sdDescending, true);
  EXPECT_EQ(s.Order(1), (TStrings_{L"b", L"d", L"a", L"c", L"e"}));
}

// A tie is the difference of the two places, in either direction of the key.
TEST(TreeListSorter, TiesCompareByTheDifferenceOfTheirPlaces)
{
  TScope s;
  TVYRTreeListColumn* key = s.E()->Columns()->Add(L"Key");
  std::vector<TVYRTreeListNode*> nodes;
  for (int32_t i = 0; i < 6; ++i)
    nodes.push_back(s.Add({L"same"}));
  for (TVYRSortDirection direction : {sdAscending, sdDescending})
  {
    s.E()->SortBy(key, direction, true);
    for (int32_t i = 0; i < 6; ++i)
      nodes[i]->SetSortData(i);
    EXPECT_EQ(-3, s.E()->Sorter()->Compare(nodes[2], nodes[5])) << static_cast<int>(direction);
    EXPECT_EQ(4, s.E()->Sorter()->Compare(nodes[4], nodes[0])) << static_cast<int>(direction);
    EXPECT_EQ(0, s.E()->Sorter()->Compare(nodes[1], nodes[1]));
  }
}

// A sort started on its own reports the new order to the view; the engine's own sorts stay one
// pass.
TEST(TreeListSorter, ASortStartedDirectlyRebuildsTheRows)
{
  TScope s;
  TVYRTreeListColumn* key = s.E()->Columns()->Add(L"Key");
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (const wchar_t* value : {L"c", L"a", L"b"})
      s.Add({value});
  }
  ASSERT_EQ(s.Shown(), (TStrings_{L"c", L"a", L"b"}));
  s.E()->SortByList()->Add(key);
  key->SetSortDirection(sdAscending);
  s.E()->Sorter()->Sort(false);
  EXPECT_EQ(s.Order(), (TStrings_{L"a", L"b", L"c"}));
  EXPECT_EQ(s.Shown(), (TStrings_{L"a", L"b", L"c"})) << "the rows follow the nodes";

  const int32_t calculations = s.View()->Calculations;
  s.E()->SortBy(key, sdDescending, true);
  EXPECT_EQ(s.Shown(), (TStrings_{L"c", L"b", L"a"}));
  EXPECT_EQ(s.View()->Calculations - calculations, 1);
}

TEST(TreeListSorter, SeveralColumnsOrderAsTheirPlainComparisons)
{
  // Texts that share long beginnings (their sort keys differ only past the first bytes), few
  // distinct values per column so that later columns and the first order decide often, and
  // mixed directions: the order must be the one the columns' own comparisons give.
  std::mt19937 random(4109);
  const TStrings_ titles = {L"Track 0001 Intro", L"Track 0001 intro", L"Track 0001 Outro", L"track 0002", L"Track 0002",
      L"Track 0001", L"", L"\u00e9t\u00e9 Track"};
  struct TRow
  {
    String Title, Number, Name;
    int32_t Place;
  };
  std::vector<TRow> rows;
  for (int32_t i = 0; i < 400; ++i)
    rows.push_back({titles[random() % titles.size()], IntToStr(static_cast<int32_t>(random() % 5) - 2),
        L"file" + IntToStr(static_cast<int32_t>(random() % 12)), i});
  const TVYRTreeListCompareMode modes[] = {tlcmString, tlcmInteger, tlcmSmart};
  for (TVYRSortDirection first : {sdAscending, sdDescending})
  {
    TScope s;
    s.E()->OptionsBehavior()->SetSortingMode(tlsmMulti);
    TVYRTreeListColumn* columns[3];
    for (int32_t c = 0; c < 3; ++c)
    {
      columns[c] = s.E()->Columns()->Add();
      columns[c]->SetCompareMode(modes[c]);
    }
    s.E()->Columns()->Add();
    {
      TUpdateGuard<TVYRTreeListSubClass> update(s.E());
      for (const TRow& row : rows)
        s.Add({row.Title, row.Number, row.Name, IntToStr(row.Place)});
    }
    const TVYRSortDirection directions[] = {first, sdDescending, sdAscending};
    {
      TUpdateGuard<TVYRTreeListSubClass> update(s.E());
      for (int32_t c = 0; c < 3; ++c)
        s.E()->SortBy(columns[c], directions[c], c == 0);
    }
    std::vector<TRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](const TRow& A, const TRow& B) {
      const String* a[] = {&A.Title, &A.Number, &A.Name};
      const String* b[] = {&B.Title, &B.Number, &B.Name};
      for (int32_t c = 0; c < 3; ++c)
        if (int32_t r = vyTreeListCompareValues(*a[c], *b[c], modes[c]))
          return directions[c] == sdDescending ? r > 0 : r < 0;
      return false;
    });
    TStrings_ places;
    for (const TRow& row : expected)
      places.push_back(IntToStr(row.Place));
    EXPECT_EQ(s.Order(3), places) << (first == sdAscending ? "ascending" : "descending");
  }
}

TEST(TreeListSorter, PoolThreadsSortAsOneThreadDoes)
{
  // Keyed sorts run on the calling thread; a compare handler (here one that orders as the
  // descending column does) sends the sort to the pool threads when the option allows it.
  std::vector<String> values;
  std::mt19937 random(59);
  for (int32_t i = 0; i < 5000; ++i)
    values.push_back(IntToStr(static_cast<int32_t>(random() % 200)) + L"x");
  const DWORD mainThread = GetCurrentThreadId();
  std::vector<TStrings_> orders;
  for (bool handler : {false, true})
    for (bool multithreaded : {false, true})
    {
      TScope s;
      s.E()->OptionsBehavior()->SetSortingUseMultithreading(multithreaded);
      TVYRTreeListColumn* column = s.E()->Columns()->Add();
      s.E()->Columns()->Add();
      column->SetCompareMode(tlcmInteger);
      {
        TUpdateGuard<TVYRTreeListSubClass> update(s.E());
        for (size_t i = 0; i < values.size(); ++i)
          s.Add({values[i], IntToStr(static_cast<int32_t>(i))});
      }
      std::atomic<bool> offMain{false};
      if (handler)
        s.E()->OnCompare = [&](TObject*, TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, int32_t& AResult) {
          if (GetCurrentThreadId() != mainThread)
            offMain = true;
          const int32_t left = vyTreeListLeadingInteger(ALeft->GetValue(0));
          const int32_t right = vyTreeListLeadingInteger(ARight->GetValue(0));
          AResult = left > right ? -1 : left < right ? 1 : 0; // descending, as the column sorts
        };
      s.E()->SortBy(column, sdDescending, true);
      orders.push_back(s.Order(1));
      EXPECT_EQ(handler && multithreaded, offMain.load()) << "handler " << handler << ", pool threads " << multithreaded;
    }
  for (size_t i = 1; i < orders.size(); ++i)
    EXPECT_EQ(orders[0], orders[i]) << "run " << i;
}

TEST(TreeListSorter, HeaderClicksCycleAndTheSortingModeLimitsTheKeys)
{
  TScope s;
  TVYRTreeListColumn* a = s.E()->Columns()->Add(L"A");
  TVYRTreeListColumn* b = s.E()->Columns()->Add(L"B");
  int32_t resets = 0;
  s.E()->OnSortReset = [&](TObject* ASender) {
    EXPECT_EQ(ASender, s.E());
    ++resets;
  };
  std::vector<TVYRSortDirection> seen;
  for (int32_t i = 0; i < 3; ++i)
  {
    s.E()->SortBy(a, false);
    seen.push_back(a->SortDirection());
  }
  EXPECT_EQ(seen, (std::vector<TVYRSortDirection>{sdAscending, sdDescending, sdDefault}));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(s.E()->SortByList()->Count(), 0);

  // Several keys only in multi mode; a single mode replaces even without reset.
  s.E()->SortBy(a, false);
  s.E()->SortBy(b, false);
  EXPECT_EQ(s.E()->SortByList()->Count(), 2);
  s.E()->OptionsBehavior()->SetSortingMode(tlsmSingle);
  EXPECT_EQ(s.E()->SortByList()->Count(), 0) << "a new sorting mode starts without sort columns";
  s.E()->SortBy(a, false);
  s.E()->SortBy(b, false);
  ASSERT_EQ(s.E()->SortByList()->Count(), 1);
  EXPECT_EQ(s.E()->SortByList()->Items(0), b);
  EXPECT_EQ(a->SortDirection(), sdDefault);
}

TEST(TreeListSorter, GroupsTakeTheJoinedValuesAndFollowTheirFirstNode)
{
  TScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  TVYRTreeListColumn* year = s.E()->Columns()->Add(L"Year");
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    s.Add({L"Jazz", L"1959"});
    s.Add({L"Rock", L"1999"});
    s.Add({L"Jazz", L"1959"});
    s.Add({L"Rock", L"1999"});
    s.E()->OptionsBehavior()->SetGroups(true);
    s.E()->GroupBy(genre, true);
    s.E()->GroupBy(year, false);
  }
  ASSERT_TRUE(s.E()->IsGroupMode());
  // No sort columns: the groups come in the order of their first node, nodes keep theirs.
  EXPECT_EQ(s.Shown(), (TStrings_{L"[Jazz / 1959]", L"Jazz", L"Jazz", L"[Rock / 1999]", L"Rock", L"Rock"}));
  EXPECT_EQ(s.E()->SortByList()->Count(), 0);
}

TEST(TreeListSorter, SortByAProcedureLeavesNoCompareHandler)
{
  TScope s;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (const wchar_t* value : {L"bb", L"a", L"ccc"})
      s.Add({value});
  }
  s.E()->Sort([](TObject*, TVYRTreeListNode* ALeft, TVYRTreeListNode* ARight, int32_t& AResult) {
    AResult = static_cast<int32_t>(ARight->Values(0).size()) - static_cast<int32_t>(ALeft->Values(0).size());
  });
  EXPECT_EQ(s.Order(), (TStrings_{L"ccc", L"bb", L"a"}));
  EXPECT_FALSE(s.E()->OnCompare);
}

TEST(TreeListSorter, AForeignColumnIsRefused)
{
  TScope s;
  TScope other;
  TVYRTreeListColumn* foreign = other.E()->Columns()->Add();
  try
  {
    s.E()->SortBy(foreign, sdAscending, true);
    FAIL() << "no exception";
  }
  catch (const EInvalidArgument& e)
  {
    EXPECT_EQ(e.Message(), L"Column that you specified not owned by this TreeList.");
  }
  EXPECT_EQ(s.E()->SortByList()->Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Robust sorting

TEST(TreeListRobustSorting, AnInconsistentCompareKeepsEveryNodeOnce)
{
  TScope s;
  std::set<TVYRTreeListNode*> before;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (int32_t i = 0; i < 10000; ++i)
      before.insert(s.Add({IntToStr(i)}));
  }
  std::mt19937 random(7);
  std::mutex lock;
  s.E()->Sort([&](TObject*, TVYRTreeListNode*, TVYRTreeListNode*, int32_t& AResult) {
    std::lock_guard<std::mutex> guard(lock);
    AResult = static_cast<int32_t>(random() % 3) - 1;
  });
  TVYRTreeListNodeList* children = s.Root()->ChildList();
  std::set<TVYRTreeListNode*> after;
  for (int32_t i = 0; i < children->Count(); ++i)
    after.insert(children->Items(i));
  EXPECT_EQ(children->Count(), 10000);
  EXPECT_EQ(after, before);
}

TEST(TreeListRobustSorting, ACompareThatRaisesOnAPoolThreadReachesTheCaller)
{
  if (TVYRCustomMultithreadedSorter::GetSortChunkCount() < 2)
    GTEST_SKIP() << "one processor: no pool threads sort";
  TScope s;
  TVYRTreeListColumn* column = s.E()->Columns()->Add();
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (int32_t i = 0; i < 5000; ++i)
      s.Add({IntToStr(5000 - i)});
  }
  const DWORD mainThread = GetCurrentThreadId();
  std::vector<String> events;
  s.E()->OnSorted = [&](TObject*) { events.push_back(L"sorted"); };
  s.E()->OnCompare = [&](TObject*, TVYRTreeListNode*, TVYRTreeListNode*, int32_t&) {
    if (GetCurrentThreadId() != mainThread)
      throw EConvertError(L"compare failed");
  };
  try
  {
    s.E()->SortBy(column, sdAscending, true);
    FAIL() << "no exception";
  }
  catch (const EConvertError& e)
  {
    EXPECT_EQ(e.Message(), L"compare failed");
  }
  EXPECT_EQ(events, (TStrings_{L"sorted"}));
  EXPECT_FALSE(s.E()->IsUpdateLocked());
  EXPECT_EQ(s.Root()->ChildrenCount(), 5000);
}

// ---------------------------------------------------------------------------------------------
// Engine

TEST(TreeListEngine, OneUpdateOfAddsSortsAndCalculatesOnce)
{
  TScope s;
  TVYRTreeListColumn* column = s.E()->Columns()->Add();
  column->SetCompareMode(tlcmInteger);
  s.E()->SortBy(column, sdDescending, true);
  int32_t sorting = 0, sorted = 0, calculated = 0;
  s.E()->OnSorting = [&](TObject*) { ++sorting; };
  s.E()->OnSorted = [&](TObject*) { ++sorted; };
  s.E()->OnCalculated = [&](TObject*) { ++calculated; };
  const int32_t calculations = s.View()->Calculations;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    for (int32_t i = 0; i < 1000; ++i)
      s.Add({IntToStr(i)});
  }
  EXPECT_EQ(sorting, 1);
  EXPECT_EQ(sorted, 1);
  EXPECT_EQ(calculated, 1);
  EXPECT_EQ(s.View()->Calculations - calculations, 1);
  EXPECT_EQ(s.Root()->Children(0)->Values(0), L"999");
  EXPECT_EQ(s.View()->Nodes->Count(), 1000);
}

TEST(TreeListEngine, TheNodeClassChangesOnlyWithoutNodes)
{
  TScope s;
  s.E()->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TTaggedNode::StaticClass(); });
  TVYRTreeListNode* node = s.Add({L"a"});
  EXPECT_TRUE(node->InheritsFrom(TTaggedNode::StaticClass()));
  TVYRTreeListNode* second = s.Add({L"b"});
  try
  {
    s.E()->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass&) {});
    FAIL() << "no exception";
  }
  catch (const EInvalidOperation& e)
  {
    EXPECT_EQ(e.Message(), L"Cannot change class of nodes if nodes are already created");
  }
  EXPECT_EQ(s.Root()->ChildrenCount(), 2);

  // Every node goes (values first: by address), the root last; a new one is made on next use.
  std::vector<TVYRTreeListNode*> deleted;
  TVYRTreeListNode* root = s.Root();
  s.E()->OnNodeDeleted = [&](TObject*, TVYRTreeListNode* ANode) { deleted.push_back(ANode); };
  s.E()->SetOnGetNodeClass(nullptr);
  EXPECT_EQ(deleted, (std::vector<TVYRTreeListNode*>{second, node, root}));
  EXPECT_EQ(s.Root()->ChildrenCount(), 0);
  EXPECT_TRUE(s.View()->Rows.empty());
  EXPECT_FALSE(s.Add({L"c"})->InheritsFrom(TTaggedNode::StaticClass()));

  // A class that is not a node is refused rather than made.
  s.Root()->DeleteChildren();
  EXPECT_THROW(
      {
        s.E()->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TVYRTreeListColumns::StaticClass(); });
        s.Add({L"d"});
      },
      EInvalidOperation);
  s.E()->SetOnGetNodeClass(nullptr);
}

TEST(TreeListEngine, DeletingTheFocusedNodeMovesTheFocus)
{
  struct TCase
  {
    const wchar_t* Deleted;
    const wchar_t* Focused; // nullptr: nothing
  };
  // Top level: A (with children A1, A2, A3), B. A2 is a middle child, A3 the last.
  const TCase cases[] = {{L"A2", L"A3"}, {L"A3", L"A2"}, {L"B", L"A"}, {L"A", L"B"}};
  for (const TCase& c : cases)
  {
    TScope s;
    TVYRTreeListNode* a = s.Add({L"A"});
    for (const wchar_t* child : {L"A1", L"A2", L"A3"})
      s.Add({child}, a);
    s.Add({L"B"});
    TVYRTreeListNode* deleted = s.Root()->Find(c.Deleted, 0, true);
    s.E()->SetFocusedNode(deleted);
    int32_t focusChanges = 0;
    s.E()->OnFocusedNodeChanged = [&](TObject*) { ++focusChanges; };
    deleted->Free();
    TVYRTreeListNode* focused = s.E()->FocusedNode();
    ASSERT_TRUE(focused) << c.Deleted;
    EXPECT_EQ(focused->Values(0), c.Focused) << c.Deleted;
    EXPECT_TRUE(focused->Selected()) << c.Deleted;
    EXPECT_EQ(focusChanges, 1) << c.Deleted;
  }

  // An only child focuses its parent; an only top-level node leaves nothing focused.
  TScope s;
  TVYRTreeListNode* parent = s.Add({L"P"});
  TVYRTreeListNode* child = s.Add({L"C"}, parent);
  s.E()->SetFocusedNode(child);
  child->Free();
  EXPECT_EQ(s.E()->FocusedObject(), parent);
  parent->Free();
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
  EXPECT_EQ(s.E()->SelectedCount(), 0);
}

TEST(TreeListEngine, ValueChangesResortOnlyForSortColumns)
{
  TScope s;
  TVYRTreeListColumn* sorted = s.E()->Columns()->Add(L"Sorted");
  s.E()->Columns()->Add(L"Other");
  TVYRTreeListNode* first = s.Add({L"1", L"x"});
  s.Add({L"2", L"y"});
  s.E()->SortBy(sorted, sdAscending, true);
  int32_t sorting = 0;
  s.E()->OnSorting = [&](TObject*) { ++sorting; };
  first->SetValue(1, L"z");
  EXPECT_EQ(sorting, 0);
  first->SetValue(0, L"3");
  EXPECT_EQ(sorting, 1);
  EXPECT_EQ(s.Order(), (TStrings_{L"2", L"3"}));
}

// With the behaviour's AutoBestFit a value change fits the auto-fit columns to their header's
// best fit, taken back to 96 DPI; the other columns keep their widths.
TEST(TreeListEngine, AValueChangeFitsTheAutoFitColumnsAtEveryDpi)
{
  TScope s;
  TVYRTreeListColumn* fitted = s.E()->Columns()->Add(L"Fitted");
  TVYRTreeListColumn* fixed = s.E()->Columns()->Add(L"Fixed");
  TVYRTreeListNode* node = s.Add({L"a", L"b"});
  fitted->SetAutoBestFit(true);
  fixed->SetWidth(80);
  s.E()->OptionsBehavior()->SetAutoBestFit(true);
  const struct
  {
    int32_t Dpi, BestFit, Width;
  } cases[] = {{96, 150, 150}, {192, 260, 130}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Dpi);
    s.E()->SetTargetDPI(c.Dpi);
    ASSERT_EQ(c.Dpi, s.E()->CurrentDpi());
    s.View()->BestFit = c.BestFit;
    node->SetValue(0, L"a longer text " + IntToStr(c.Dpi));
    EXPECT_EQ(c.Width, fitted->Width());
    EXPECT_TRUE(fitted->AutoBestFit());
    EXPECT_EQ(80, fixed->Width());
  }
  // Without the behaviour's switch nothing is fitted.
  s.E()->OptionsBehavior()->SetAutoBestFit(false);
  s.View()->BestFit = 30;
  node->SetValue(0, L"short");
  EXPECT_EQ(130, fitted->Width());
}

TEST(TreeListEngine, AManualOrderAndANewSortingModeDropTheSortColumns)
{
  TScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  s.Add({L"Rock"});
  s.Add({L"Jazz"});
  s.E()->OptionsBehavior()->SetGroups(true);
  s.E()->GroupBy(genre, true);
  s.E()->SortBy(genre, sdAscending, true);
  int32_t sorting = 0;
  s.E()->OnSorting = [&](TObject*) { ++sorting; };

  // Nodes dragged into a new order: the header marks go, the nodes regroup.
  s.E()->Changed(tlChangeNodeOrder);
  EXPECT_EQ(s.E()->SortByList()->Count(), 0);
  EXPECT_EQ(genre->SortDirection(), sdDefault);
  EXPECT_EQ(sorting, 1);

  // A new sorting mode drops the sort columns and sorts once (here by the compare handler).
  s.E()->SortBy(genre, sdDescending, true);
  s.E()->OnCompare = [](TObject*, TVYRTreeListNode*, TVYRTreeListNode*, int32_t&) {};
  sorting = 0;
  s.E()->OptionsBehavior()->SetSortingMode(tlsmSingle);
  EXPECT_EQ(s.E()->SortByList()->Count(), 0);
  EXPECT_EQ(sorting, 1);
}

TEST(TreeListEngine, TheColumnLayoutIsStoredUnderThePrefix)
{
  TScope s;
  TVYRTreeListColumn* column = s.E()->Columns()->Add(L"A");
  s.E()->Columns()->Add(L"B");
  s.E()->SortBy(column, sdDescending, true);
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  s.E()->ConfigSave(ini.Get(), L"List", L"Playlist");
  EXPECT_TRUE(ini->ExistsKey(L"List", L"Playlist.ColumnsData"));

  TScope loaded;
  loaded.E()->Columns()->Add(L"A");
  loaded.E()->Columns()->Add(L"B");
  loaded.E()->ConfigLoad(ini.Get(), L"List", L"Playlist");
  ASSERT_EQ(loaded.E()->SortByList()->Count(), 1);
  EXPECT_EQ(loaded.E()->Columns()->Items(0)->SortDirection(), sdDescending);

  TScope disabled;
  disabled.E()->OptionsBehavior()->SetSortingMode(tlsmDisabled);
  disabled.E()->Columns()->Add(L"A");
  disabled.E()->Columns()->Add(L"B");
  disabled.E()->ConfigLoad(ini.Get(), L"List", L"Playlist");
  EXPECT_EQ(disabled.E()->SortByList()->Count(), 0);
  EXPECT_EQ(disabled.E()->Columns()->Items(0)->SortDirection(), sdDefault);
}

TEST(TreeListEngine, SwitchingMultiSelectClearsTheSelectionAndTheFocus)
{
  TScope s;
  TVYRTreeListNode* a = s.Add({L"a"});
  s.Add({L"b"});
  for (bool multiSelect : {true, false})
  {
    s.E()->SetFocusedNode(a);
    ASSERT_TRUE(a->Selected());
    int32_t selectionChanges = 0;
    s.E()->OnSelectionChanged = [&](TObject*) { ++selectionChanges; };
    s.E()->OptionsSelection()->SetMultiSelect(multiSelect);
    EXPECT_EQ(s.E()->SelectedCount(), 0);
    EXPECT_FALSE(a->Selected());
    EXPECT_EQ(s.E()->FocusedObject(), nullptr);
    EXPECT_EQ(selectionChanges, 1);
    s.E()->OnSelectionChanged = nullptr;
  }
}

TEST(TreeListEngine, FocusFollowsTheRowsAndSelectsOneNodeWithoutMultiSelect)
{
  TScope s;
  TVYRTreeListNode* a = s.Add({L"a"});
  TVYRTreeListNode* a1 = s.Add({L"a1"}, a);
  TVYRTreeListNode* b = s.Add({L"b"});
  // Focusing a hidden node expands its parents and asks the view to show it.
  s.E()->SetFocusedNode(a1);
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(s.View()->Scrolled.back(), a1);
  // Selecting by code without multi-select drops the other selection and the focus.
  b->SetSelected(true);
  EXPECT_FALSE(a1->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
  EXPECT_EQ(s.E()->FocusedNode(), b);
  // Collapsing the parent of the focused node moves the focus to the parent.
  s.E()->SetFocusedNode(a1);
  a->SetExpanded(false);
  EXPECT_EQ(s.E()->FocusedObject(), a);
  // A disabled content takes no focus.
  s.E()->SetEnabledContent(false);
  s.E()->SetFocusedNode(b);
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Paths

struct TMusicScope : TScope
{
  TVYRTreeListNode* Music;
  TVYRTreeListNode* Rock;
  TVYRTreeListNode* RockClassics;
  TMusicScope()
  {
    Music = Add({L"Music"});
    Rock = Add({L"Rock"}, Music);
    RockClassics = Add({L"Rock Classics"}, Music);
    Add({L"Video"});
  }
};

TEST(TreeListPaths, PathsNameNodesByTheirCaptions)
{
  TMusicScope s;
  EXPECT_EQ(s.E()->GetPath(s.Rock), L"Music\\Rock\\");
  EXPECT_EQ(s.E()->GetPath(s.Music), L"Music\\");
  EXPECT_EQ(s.E()->GetPath(nullptr), L"");
  EXPECT_EQ(s.E()->GetPath(s.Root()), L"");
  struct TCase
  {
    const wchar_t* Path;
    bool IgnoreCase;
    bool Exact;
    TVYRTreeListNode* Expected;
  };
  const TCase cases[] = {
      {L"music/rock", true, false, s.Rock},
      {L"music/rock", false, false, nullptr},
      {L"Music\\Rock\\", false, true, s.Rock},
      {L"Music/Rock/", false, true, s.Rock},
      {L"Music\\Jazz", false, false, s.Music},
      {L"Music\\Jazz", false, true, nullptr},
      {L"Music\\Rock Classics\\", false, true, s.RockClassics},
      {L"Music\\Rock Classics", false, true, s.RockClassics},
      {L"Music\\Rock Clas", false, false, s.Music},
      {L"", true, false, nullptr},
      {L"Jazz", true, false, nullptr},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(s.E()->FindByPath(c.Path, c.IgnoreCase, c.Exact), c.Expected) << c.Path;
}

TEST(TreeListPaths, OnlyTheLazyChildrenOnTheWayLoad)
{
  TScope s;
  std::vector<String> loaded;
  s.E()->OnGetNodeChildren = [&](TObject* ASender, TVYRTreeListNode* ANode) {
    EXPECT_EQ(ASender, s.E());
    loaded.push_back(s.E()->GetPath(ANode));
    for (const wchar_t* caption : {L"A", L"B"})
      ANode->AddChild({caption})->SetHasChildren(true);
  };
  s.E()->ReloadData();
  ASSERT_EQ(loaded, (TStrings_{L""}));
  TVYRTreeListNode* found = s.E()->FindByPath(L"B\\A\\B", false, true);
  ASSERT_TRUE(found);
  EXPECT_EQ(s.E()->GetPath(found), L"B\\A\\B\\");
  EXPECT_EQ(loaded, (TStrings_{L"", L"B\\", L"B\\A\\"}));
}

TEST(TreeListPaths, ReloadKeepsTheFocusByItsPath)
{
  TScope s;
  bool withRock = true;
  bool fail = false;
  s.E()->OnGetNodeChildren = [&](TObject*, TVYRTreeListNode* ANode) {
    if (ANode == s.Root())
    {
      ANode->AddChild({L"Music"})->SetHasChildren(true);
      ANode->AddChild({L"Video"});
      if (fail)
        throw EReadError(L"list gone");
    }
    else if (ANode->Values(0) == L"Music")
    {
      ANode->AddChild({L"Jazz"});
      if (withRock)
        ANode->AddChild({L"Rock"});
    }
  };
  s.E()->ReloadData();
  s.E()->SetPath(L"Music\\Rock\\");
  TVYRTreeListNode* rock = s.E()->FocusedNode();
  ASSERT_TRUE(rock);
  EXPECT_EQ(s.E()->GetPath(rock), L"Music\\Rock\\");

  s.E()->ReloadData();
  ASSERT_TRUE(s.E()->FocusedNode());
  EXPECT_EQ(s.E()->GetPath(s.E()->FocusedNode()), L"Music\\Rock\\");

  withRock = false;
  s.E()->ReloadData();
  ASSERT_TRUE(s.E()->FocusedNode());
  EXPECT_EQ(s.E()->GetPath(s.E()->FocusedNode()), L"Music\\");

  // Loading that fails still puts the focus back, then reaches the caller.
  withRock = true;
  s.E()->ReloadData();
  s.E()->SetPath(L"Music\\Rock");
  fail = true;
  EXPECT_THROW(s.E()->ReloadData(), EReadError);
  ASSERT_TRUE(s.E()->FocusedNode());
  EXPECT_EQ(s.E()->GetPath(s.E()->FocusedNode()), L"Music\\Rock\\");
  EXPECT_FALSE(s.E()->IsUpdateLocked());
}

// ---------------------------------------------------------------------------------------------
// Incremental search

TEST(TreeListSearch, TypingFocusesTheNextNodeThatBeginsWithTheText)
{
  TScope s;
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(0);
  for (const wchar_t* caption : {L"Bob", L"alpha", L"Bone", L"bolt", L"zeta"})
    s.Add({caption});
  s.E()->SetFocusedNode(s.Root()->Children(2)); // Bone
  TVYRIncrementalSearch* search = s.E()->IncSearch();
  search->ProcessKey(L'b');
  EXPECT_EQ(s.E()->FocusedNode()->Values(0), L"Bone") << "the focused node is tried first";
  search->ProcessKey(L'o');
  search->ProcessKey(L'l');
  EXPECT_EQ(s.E()->FocusedNode()->Values(0), L"bolt");
  search->ProcessKey(L'x');
  EXPECT_EQ(search->Text(), L"bol") << "a character that matches nothing is dropped";
  EXPECT_EQ(s.E()->FocusedNode()->Values(0), L"bolt");

  // The search wraps round to the nodes above the focus.
  search->Cancel();
  s.E()->SetFocusedNode(s.Root()->Children(4)); // zeta
  search->ProcessKey(L'B');
  search->ProcessKey(L'O');
  EXPECT_EQ(s.E()->FocusedNode()->Values(0), L"Bob");

  // Focusing another node ends a search.
  s.E()->SetFocusedNode(s.Root()->Children(1));
  EXPECT_FALSE(search->Active());
}

// A typed character that the focused node still matches leaves everything as it was: the
// selection of several nodes and the focused cell.
TEST(TreeListSearch, ANodeThatStillMatchesKeepsTheSelectionAndTheCell)
{
  TScope s;
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(0);
  s.E()->OptionsSelection()->SetMultiSelect(true);
  s.E()->OptionsSelection()->SetFocusCell(true);
  TVYRTreeListColumn* title = s.E()->Columns()->Add(L"Title");
  s.E()->Columns()->Add(L"Artist");
  TVYRTreeListNode* bob = s.Add({L"Bob", L"x"});
  TVYRTreeListNode* bill = s.Add({L"Bill", L"y"});
  s.Add({L"alpha", L"z"});
  s.E()->SetFocusedObject(bob);
  bill->SetSelected(true);
  s.E()->SetFocusedColumn(title);
  ASSERT_EQ(s.E()->SelectedCount(), 2);
  int32_t columnChanges = 0;
  s.E()->OnFocusedColumnChanged = [&](TObject*) { ++columnChanges; };
  s.E()->IncSearch()->ProcessKey(L'b');
  EXPECT_EQ(s.E()->IncSearch()->Text(), L"b");
  EXPECT_EQ(s.E()->FocusedObject(), bob);
  EXPECT_EQ(s.E()->SelectedCount(), 2);
  EXPECT_EQ(s.E()->FocusedColumn(), title);
  EXPECT_EQ(columnChanges, 0);
  // A match elsewhere moves the focus there, alone.
  s.E()->IncSearch()->ProcessKey(L'i');
  EXPECT_EQ(s.E()->FocusedObject(), bill);
  EXPECT_EQ(s.E()->SelectedCount(), 1);
}

TEST(TreeListSearch, SearchColumnIsTheVisibleColumnAtThatPlace)
{
  TScope s;
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(0);
  EXPECT_TRUE(s.E()->CheckIncSearchColumn()) << "without columns the first value is searched";
  EXPECT_EQ(s.E()->IncSearchValueIndex(), 0);
  s.E()->Columns()->Add(L"A")->SetVisible(false);
  s.E()->Columns()->Add(L"B");
  s.E()->Columns()->Add(L"C");
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(1);
  ASSERT_TRUE(s.E()->CheckIncSearchColumn());
  EXPECT_EQ(s.E()->IncSearchValueIndex(), 2);
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(-1);
  EXPECT_FALSE(s.E()->CheckIncSearchColumn());
  s.Add({L"x", L"y", L"z"});
  s.E()->IncSearch()->ProcessKey(L'z');
  EXPECT_EQ(s.E()->FocusedNode(), nullptr);
}

TEST(TreeListSearch, TheFilterKeepsMatchesAndTheirParents)
{
  TScope s;
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(0);
  s.E()->OptionsBehavior()->SetIncSearchMode(ismFilter);
  TVYRTreeListNode* music = s.Add({L"Music"});
  s.Add({L"Punk Rock"}, music);
  s.Add({L"Jazz"}, music);
  s.Add({L"Video"});
  s.Add({L"Rockets"});
  const TStrings_ all{L"Music", L"Video", L"Rockets"};
  EXPECT_EQ(s.Shown(), all);

  s.E()->IncSearch()->SetText(L"rock");
  EXPECT_EQ(s.E()->IncSearch()->Text(), L"rock") << "a parent whose collapsed child matches counts as found";
  EXPECT_EQ(s.Shown(), (TStrings_{L"Music", L"Rockets"}));
  EXPECT_EQ(s.E()->FocusedNode(), music);
  // Focus moves keep a filter.
  s.E()->SetFocusedNode(s.Root()->Children(2));
  EXPECT_TRUE(s.E()->IncSearch()->Active());

  s.E()->IncSearch()->Cancel();
  EXPECT_EQ(s.Shown(), all);
}

// ---------------------------------------------------------------------------------------------
// Events and row colours

TEST(TreeListEvents, DoMethodsGiveTheirDefaultsWithoutHandlers)
{
  TScope s;
  TVYRTreeListNode* node = s.Add({L"text"});
  EXPECT_TRUE(s.E()->DoCanDeleteSelected());
  EXPECT_FALSE(s.E()->DoColumnClick(0));
  EXPECT_TRUE(s.E()->DoDragSortingOver(node, dtimAfter));
  EXPECT_FALSE(s.E()->DoDragSortingDrop(node, dtimAfter));
  EXPECT_EQ(s.E()->DoGetNodeCellDisplayText(node, 0), L"text");
  EXPECT_EQ(s.E()->DoGetNodeHeight(node, 17), 17);
  EXPECT_FALSE(s.E()->DoNodeDblClicked(node));

  s.E()->OnGetNodeCellDisplayText = [](TObject*, TVYRTreeListNode*, int32_t AIndex, String& AText) {
    AText += L"#" + IntToStr(AIndex);
  };
  EXPECT_EQ(s.E()->DoGetNodeCellDisplayText(node, 0), L"text#0");
  s.E()->OnNodeDblClicked = [](TObject*, TVYRTreeListNode*) {};
  EXPECT_TRUE(s.E()->DoNodeDblClicked(node));

  // Editing events take the row first, their handlers the column first.
  std::vector<int32_t> args;
  s.E()->OnEditing = [&](TObject*, int32_t AColumn, int32_t ARow, String& AValue) {
    args = {AColumn, ARow};
    AValue = L"edited";
  };
  String value = L"old";
  s.E()->DoEditing(5, 2, value);
  EXPECT_EQ(args, (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(value, L"edited");

  TFreeGuard<TFont> font(New<TFont>());
  TVYRTreeListColumn* column = s.E()->Columns()->Add();
  column->SetTextAlign(taRightJustify);
  TAlignment alignment = taCenter;
  s.E()->DoGetNodeCellStyle(font.Get(), node, column, alignment);
  EXPECT_EQ(alignment, taRightJustify);
  s.E()->OnGetNodeCellStyle = [](TObject*, TVYRTreeListNode*, TVYRTreeListColumn*, TFontStyles& AStyles,
                                  TAlignment& AAlignment) {
    AStyles.Include(fsBold);
    AAlignment = taCenter;
  };
  s.E()->DoGetNodeCellStyle(font.Get(), node, nullptr, alignment);
  EXPECT_EQ(alignment, taCenter);
  EXPECT_TRUE(font->Style().Contains(fsBold));
}

TEST(TreeListEvents, EditCreateFallsBackToATextEditUnlessHandled)
{
  TScope s;
  TVYRInplaceInfo info;
  info.Parent = s.Host;
  TComponent* edit = nullptr;
  ASSERT_TRUE(s.E()->CreateInplaceEdit(info, edit));
  EXPECT_TRUE(edit->InheritsFrom(TVYREdit::StaticClass()));
  edit->Free();

  int32_t initialized = 0;
  s.E()->OnEditInitialize = [&](TObject*, const TVYRInplaceInfo&, TComponent*) { ++initialized; };
  s.E()->OnEditCreate = [](TObject*, const TVYRInplaceInfo&, bool& AHandled) -> TComponent* {
    AHandled = true;
    return nullptr;
  };
  EXPECT_FALSE(s.E()->CreateInplaceEdit(info, edit));
  EXPECT_EQ(edit, nullptr);
  EXPECT_EQ(initialized, 0);
}

TEST(TreeListRowColours, SelectedRowsOfAnUnfocusedListTakeTheSelectedColours)
{
  TScope s;
  TVYRStyleTreeList* style = s.E()->Style();
  style->RowColor1()->SetValue(0xFF101010);
  style->RowColor2()->SetValue(0xFF202020);
  style->RowColorSelected()->SetValue(0xFF303030);
  style->RowColorSelectedInactive()->SetValue(TAlphaColorHelper::Default);
  style->RowColorHovered()->SetValue(0xFF404040);
  TVYRTreeListNode* node = s.Add({L"a"});
  ::SetFocus(s.Form->Handle());
  ASSERT_FALSE(s.E()->Focused());
  EXPECT_EQ(s.E()->StyleGetNodeBackgroundColor(false, nullptr), 0xFF101010u);
  EXPECT_EQ(s.E()->StyleGetNodeBackgroundColor(true, node), 0xFF202020u);
  s.E()->SetFocusedNode(node);
  EXPECT_EQ(s.E()->StyleGetNodeBackgroundColor(true, node), 0xFF303030u)
      << "an inactive colour left at Default keeps the selected colour";
  style->RowColorSelectedInactive()->SetValue(0xFF505050);
  EXPECT_EQ(s.E()->StyleGetNodeBackgroundColor(true, node), 0xFF505050u);
  s.E()->OnGetNodeBackground = [](TObject*, TVYRTreeListNode*, TAlphaColor& AColor) { AColor = 0xFF606060; };
  EXPECT_EQ(s.E()->StyleGetNodeBackgroundColor(true, node), 0xFF606060u);
}

// A row's text colour by its state: selected in a focused list, hot, focused, selected in an
// unfocused list; each optional colour counts only when it is set.
TEST(TreeListRowColours, TheTextColourFollowsTheRowsState)
{
  TScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  s.E()->OptionsBehavior()->SetHotTrack(true);
  TVYRTreeListNode* a = s.Add({L"a"});
  TVYRTreeListNode* b = s.Add({L"b"});
  TVYRStyleTreeList* style = s.E()->Style();
  style->RowColorText()->SetAsColor(clTeal);
  style->RowColorDisabledText()->SetAsColor(clGray);

  struct TCase
  {
    const char* What;
    bool ListFocused, Selected, FocusedRow, Hovered;
    TColor Expected; // with every optional colour set; left at Default, always the row text's
  };
  const TCase cases[] = {
      {"plain", true, false, false, false, clTeal},
      {"hot", true, false, false, true, clLime},
      {"selected", true, true, false, false, clWhite},
      {"selected and hot", true, true, false, true, clLime},
      {"focused row", true, true, true, false, clYellow},
      {"focused row, hot", true, true, true, true, clYellow},
      {"focused but unselected", true, false, true, false, clTeal},
      {"selected, list unfocused", false, true, false, false, clSilver},
      {"focused row, list unfocused", false, true, true, false, clSilver},
  };
  for (const bool set : {true, false})
  {
    style->RowColorSelectedText()->SetAsColor(set ? clWhite : clDefault);
    style->RowColorHoveredText()->SetAsColor(set ? clLime : clDefault);
    style->RowColorFocusedText()->SetAsColor(set ? clYellow : clDefault);
    style->RowColorSelectedTextInactive()->SetAsColor(set ? clSilver : clDefault);
    for (const TCase& c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.What << (set ? "" : ", colours at Default"));
      s.E()->SelectNone();
      s.E()->SetFocusedObject(c.FocusedRow ? a : b);
      a->SetSelected(c.Selected);
      s.E()->FocusedOverride = c.ListFocused ? 1 : 0;
      s.E()->SetHoveredObject(c.Hovered ? a : nullptr, nullptr);
      EXPECT_EQ(set ? c.Expected : clTeal, s.E()->StyleGetNodeTextColor(a));
    }
  }
  // A hot colour of None counts as not set.
  style->RowColorHoveredText()->SetValue(0);
  s.E()->SelectNone();
  s.E()->SetHoveredObject(a, nullptr);
  EXPECT_EQ(clTeal, s.E()->StyleGetNodeTextColor(a));
  // Without a row, and in a disabled list.
  EXPECT_EQ(clTeal, s.E()->StyleGetNodeTextColor(nullptr));
  s.Host->SetEnabled(false);
  EXPECT_EQ(clGray, s.E()->StyleGetNodeTextColor(nullptr));
  EXPECT_EQ(clGray, s.E()->StyleGetNodeTextColor(a));
}

// ---------------------------------------------------------------------------------------------
// Focus and selection

// Group mode with two groups: [Jazz] j1 j2 [Rock] r1 r2.
struct TGroupedScope : TScope
{
  TVYRTreeListNode* J1;
  TVYRTreeListNode* J2;
  TVYRTreeListNode* R1;
  TVYRTreeListNode* R2;
  TGroupedScope()
  {
    TVYRTreeListColumn* genre = E()->Columns()->Add(L"Genre");
    E()->Columns()->Add(L"Title");
    {
      TUpdateGuard<TVYRTreeListSubClass> update(E());
      J1 = Add({L"Jazz", L"j1"});
      J2 = Add({L"Jazz", L"j2"});
      R1 = Add({L"Rock", L"r1"});
      R2 = Add({L"Rock", L"r2"});
      E()->OptionsBehavior()->SetGroups(true);
      E()->GroupBy(genre, true);
    }
    E()->OptionsSelection()->SetMultiSelect(true);
  }
  TVYRTreeListGroup* Jazz() const { return E()->Groups(0); }
  TVYRTreeListGroup* Rock() const { return E()->Groups(1); }
  // Value 1 of the selected nodes, in selection order.
  TStrings_ SelectedTitles() const
  {
    TStrings_ result;
    for (int32_t i = 0; i < E()->SelectedCount(); ++i)
      result.push_back(E()->Selected(i)->Values(1));
    return result;
  }
};

TEST(TreeListFocusAndSelection, ShiftRangesSelectRowsAndGroupHeadersOnlyAtTheirEnds)
{
  TGroupedScope s;
  ASSERT_EQ(s.Shown(), (TStrings_{L"[Jazz]", L"Jazz", L"Jazz", L"[Rock]", L"Rock", L"Rock"}));
  // Over a header: the nodes on either side, not the group below it.
  s.E()->SelectRange(s.J2, s.R1, TShiftState{ssShift});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"j2", L"r1"}));
  EXPECT_FALSE(s.Rock()->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), s.R1);
  // Ending on a header: all of that group's nodes.
  s.E()->SelectRange(s.J1, s.Rock(), TShiftState{ssShift});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"j1", L"j2", L"r1", L"r2"}));
  EXPECT_EQ(s.E()->FocusedObject(), s.Rock());
  // Ctrl from an unselected first node unselects the range and keeps the rest; the focused end
  // is selected as every focus is.
  s.J1->SetSelected(false);
  s.E()->SelectRange(s.J1, s.R1, TShiftState{ssShift, ssCtrl});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"r2", L"r1"}));
  EXPECT_TRUE(s.R1->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), s.R1);
  // From a selected first node, Ctrl selects the range and keeps the rest.
  s.E()->SelectRange(s.R2, s.J2, TShiftState{ssShift, ssCtrl});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"r2", L"r1", L"j2"}));
  EXPECT_EQ(s.E()->FocusedObject(), s.J2);
  // Unselecting towards a header that ends the range: its group's nodes go, and come back
  // selected as the header takes the focus.
  s.E()->SelectRange(s.J1, s.Jazz(), TShiftState{ssShift, ssCtrl});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"r2", L"r1", L"j1", L"j2"}));
  EXPECT_EQ(s.E()->FocusedObject(), s.Jazz());
  // An end without a row selects nothing.
  s.E()->SelectRange(nullptr, s.J1, TShiftState{ssShift});
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"r2", L"r1", L"j1", L"j2"}));
}

// A range made by code ends by focusing its focused end, and a focus is always selected: a range
// that unselects leaves that end selected, whichever way the range runs.
TEST(TreeListFocusAndSelection, AnUnselectingRangeLeavesItsFocusedEndSelected)
{
  struct TCase
  {
    int32_t First, Last;
    TStrings_ Selected;
  };
  const TCase cases[] = {
    {1, 2, {L"n0", L"n3", L"n2"}},
    {2, 1, {L"n0", L"n3", L"n1"}},
    {0, 3, {L"n3"}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.First << " to " << c.Last);
    TScope s;
    s.E()->OptionsSelection()->SetMultiSelect(true);
    std::vector<TVYRTreeListNode*> n;
    for (int32_t i = 0; i < 4; ++i)
      n.push_back(s.Add({L"n" + IntToStr(i)}));
    s.E()->SelectAll();
    ASSERT_EQ(s.E()->SelectedCount(), 4);
    s.E()->SelectRange(n[c.First], n[c.Last], false, false, smUnselect);
    TStrings_ selected;
    for (int32_t i = 0; i < s.E()->SelectedCount(); ++i)
      selected.push_back(s.E()->Selected(i)->Values(0));
    EXPECT_EQ(selected, c.Selected);
    EXPECT_EQ(s.E()->FocusedObject(), n[c.Last]);
    EXPECT_TRUE(n[c.Last]->Selected());
  }
}

TEST(TreeListFocusAndSelection, SelectAllKeepsTheFocusAndInvertFocusesTheFirstSelected)
{
  TGroupedScope s;
  s.E()->SelectAll();
  EXPECT_EQ(s.E()->SelectedCount(), 4);
  EXPECT_EQ(s.E()->FocusedObject(), s.J1) << "nothing focused: the first shown node";

  s.E()->SetFocusedObject(s.R1);
  s.View()->Scrolled.clear();
  s.E()->SelectAll();
  EXPECT_EQ(s.E()->SelectedCount(), 4);
  EXPECT_EQ(s.E()->FocusedObject(), s.R1);
  EXPECT_EQ(s.View()->Scrolled, (std::vector<TObject*>{s.R1}));

  s.E()->SetFocusedObject(s.J2);
  s.R2->SetSelected(true);
  s.E()->SelectInvert();
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"j1", L"r1"}));
  EXPECT_EQ(s.E()->FocusedObject(), s.J1);

  s.E()->OptionsSelection()->SetMultiSelect(false);
  s.E()->SetFocusedObject(s.J2);
  s.E()->SelectInvert();
  EXPECT_EQ(s.SelectedTitles(), (TStrings_{L"j2"})) << "inverting needs MultiSelect";
}

TEST(TreeListFocusAndSelection, NavigationExtendsFromTheAnchorOnlyInMultiSelect)
{
  TScope s;
  TVYRTreeListNode* a = s.Add({L"a"});
  TVYRTreeListNode* b = s.Add({L"b"});
  TVYRTreeListNode* c = s.Add({L"c"});
  s.E()->SetFocusedObject(a);
  uint16_t shiftKey = VK_SHIFT;
  s.E()->KeyDown(shiftKey, TShiftState{ssShift});
  EXPECT_EQ(s.E()->SelectionAnchor(), a);
  s.E()->NavigateTo(c, TShiftState{ssShift});
  EXPECT_EQ(s.E()->SelectedCount(), 1) << "without MultiSelect Shift only moves";
  EXPECT_EQ(s.E()->FocusedObject(), c);

  s.E()->OptionsSelection()->SetMultiSelect(true);
  s.E()->SetFocusedObject(a);
  s.E()->KeyDown(shiftKey, TShiftState{ssShift});
  s.E()->NavigateTo(c, TShiftState{ssShift});
  EXPECT_TRUE(a->Selected() && b->Selected() && c->Selected());
  s.E()->KeyUp(shiftKey, TShiftState{});
  EXPECT_EQ(s.E()->SelectionAnchor(), nullptr);
  s.E()->NavigateTo(s.Root(), TShiftState{});
  EXPECT_EQ(s.E()->FocusedObject(), c) << "the root is never focused";
}

// The anchor of Shift ranges goes with its node or group: a range never starts at a freed one.
TEST(TreeListFocusAndSelection, TheAnchorGoesWithItsNodeOrGroup)
{
  TGroupedScope s;
  uint16_t shiftKey = VK_SHIFT;
  s.E()->SetFocusedObject(s.J2);
  s.E()->KeyDown(shiftKey, TShiftState{ssShift});
  ASSERT_EQ(s.E()->SelectionAnchor(), s.J2);
  s.J2->Free();
  EXPECT_EQ(s.E()->SelectionAnchor(), nullptr);
  s.E()->KeyUp(shiftKey, TShiftState{});

  TVYRTreeListGroup* rock = s.Rock();
  s.E()->SetFocusedObject(rock);
  s.E()->KeyDown(shiftKey, TShiftState{ssShift});
  ASSERT_EQ(s.E()->SelectionAnchor(), rock);
  {
    // The group goes with its last node at the next structure change.
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    s.R1->Free();
    s.R2->Free();
  }
  EXPECT_EQ(s.E()->GroupCount(), 1);
  EXPECT_EQ(s.E()->SelectionAnchor(), nullptr);
}

TEST(TreeListFocusAndSelection, DeletingTheSelectionFreesEveryNodeOnce)
{
  // P (selected) > C (not selected) > G (selected before P); Q selected; R stays.
  TScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  TVYRTreeListNode* p = s.Add({L"P"});
  TVYRTreeListNode* c = s.Add({L"C"}, p);
  TVYRTreeListNode* g = s.Add({L"G"}, c);
  TVYRTreeListNode* g2 = s.Add({L"G2"}, c);
  TVYRTreeListNode* q = s.Add({L"Q"});
  s.Add({L"R"});
  g->SetSelected(true);
  p->SetSelected(true);
  q->SetSelected(true);
  s.E()->SetFocusedObject(q, false, false);
  // Nodes are reported as they go (their values already gone): by address only.
  std::vector<TVYRTreeListNode*> deleted;
  int32_t selectionChanges = 0;
  s.E()->OnNodeDeleted = [&](TObject*, TVYRTreeListNode* ANode) { deleted.push_back(ANode); };
  s.E()->OnSelectionChanged = [&](TObject*) { ++selectionChanges; };

  bool allow = false;
  s.E()->OnCanDeleteSelected = [&](TObject* ASender, bool& AAllow) {
    EXPECT_EQ(ASender, s.E());
    AAllow = allow;
  };
  s.E()->DeleteSelected();
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(s.E()->SelectedCount(), 3);

  allow = true;
  s.E()->DeleteSelected();
  std::vector<TVYRTreeListNode*> expected{p, c, g, g2, q};
  std::sort(deleted.begin(), deleted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected) << "every node goes exactly once";
  EXPECT_EQ(s.Order(), (TStrings_{L"R"}));
  EXPECT_EQ(selectionChanges, 1);
  // The focus moved on to what is left, which is all that is selected now.
  EXPECT_EQ(s.E()->FocusedNode(), s.Root()->Children(0));
  EXPECT_EQ(s.E()->SelectedCount(), 1);
}

// A hovered object that is gone (a row item the rows let go of, a view item
// freed with the view) is never asked anything by Clear or the engine's end: the engine only
// forgets it. The watched object counts every question put to it once it is marked gone.
namespace
{
class TGoneWatch : public TObject
{
public:
  bool Gone = false;
  int32_t AskedWhenGone = 0;
  TClass ClassType() const override
  {
    if (Gone)
      ++const_cast<TGoneWatch*>(this)->AskedWhenGone;
    return TObject::ClassType();
  }
  bool GetInterface(const GUID& AIID, void** AObj) override
  {
    if (Gone)
      ++AskedWhenGone;
    return TObject::GetInterface(AIID, AObj);
  }
};
} // namespace

TEST(TreeListFocusAndSelection, ClearAndTheEnginesEndAskNothingOfAHotObjectThatIsGone)
{
  // The library's own engine with its own nodes: the tree that goes all at once.
  for (bool destroy : {false, true})
  {
    SCOPED_TRACE(destroy ? "engine freed" : "Clear");
    auto watch = std::make_unique<TGoneWatch>();
    auto s = std::make_unique<TTreeListScope<>>();
    for (int32_t i = 0; i < 100; ++i)
      s->Root()->AddChild({L"N" + IntToStr(i)});
    s->Engine()->SetHoveredObject(watch.get(), nullptr);
    watch->Gone = true;
    if (destroy)
      s.reset();
    else
    {
      s->Engine()->Clear();
      EXPECT_EQ(s->Engine()->HoveredObject(), nullptr);
      EXPECT_EQ(s->Root()->ChildrenCount(), 0);
    }
    EXPECT_EQ(watch->AskedWhenGone, 0);
  }
}

// Clear and the engine's end free the whole tree at once (the pooled nodes) or node by node (a
// host's class): either way every node is reported once, after its children, and nothing the
// engine keeps names a node afterwards.
TEST(TreeListFocusAndSelection, ClearAndTheEnginesEndReportEveryNodeOnceChildrenFirst)
{
  for (bool tagged : {false, true})
    for (bool destroy : {false, true})
    {
      SCOPED_TRACE(testing::Message() << (tagged ? "host's node class" : "string nodes") << (destroy ? ", engine freed" : ", Clear"));
      auto s = std::make_unique<TScope>();
      if (tagged)
        s->E()->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TTaggedNode::StaticClass(); });
      s->E()->OptionsSelection()->SetMultiSelect(true);
      // A > (A1 > (A1a, A1b), A2), B, and 3,000 more to pass a batch of slots.
      TVYRTreeListNode* a = s->Add({L"A"});
      TVYRTreeListNode* a1 = s->Add({L"A1"}, a);
      std::vector<TVYRTreeListNode*> nodes{a, a1, s->Add({L"A1a"}, a1), s->Add({L"A1b"}, a1), s->Add({L"A2"}, a), s->Add({L"B"})};
      for (int32_t i = 0; i < 3000; ++i)
        nodes.push_back(s->Add({L"N" + IntToStr(i)}));
      a->SetExpanded(true);
      nodes[2]->SetSelected(true);
      nodes[5]->SetSelected(true);
      s->E()->SetFocusedObject(nodes[3], false, false);
      s->E()->SetHoveredObject(nodes[4], nullptr);

      std::vector<TVYRTreeListNode*> deleted;
      std::vector<String> values;
      s->E()->OnNodeDeleted = [&](TObject*, TVYRTreeListNode* ANode) {
        // Its children went first.
        EXPECT_EQ(ANode->ChildrenCount(), 0);
        EXPECT_EQ(ANode->Group(), nullptr);
        deleted.push_back(ANode);
      };
      TVYRTreeListNode* root = s->Root();
      if (destroy)
      {
        s.reset();
        // The hidden root goes last, with the engine, and is reported like every node.
        ASSERT_FALSE(deleted.empty());
        EXPECT_EQ(deleted.back(), root);
        deleted.pop_back();
      }
      else
      {
        s->E()->Clear();
        EXPECT_EQ(s->Root()->ChildrenCount(), 0);
        EXPECT_EQ(s->E()->FocusedObject(), nullptr);
        EXPECT_EQ(s->E()->HoveredObject(), nullptr);
        EXPECT_EQ(s->E()->SelectionAnchor(), nullptr);
        EXPECT_EQ(s->E()->SelectedCount(), 0);
        EXPECT_TRUE(s->View()->Rows.empty());
      }
      ASSERT_EQ(deleted.size(), nodes.size());
      auto at = [&](TVYRTreeListNode* ANode) { return std::find(deleted.begin(), deleted.end(), ANode) - deleted.begin(); };
      EXPECT_LT(at(nodes[2]), at(nodes[1]));
      EXPECT_LT(at(nodes[3]), at(nodes[1]));
      EXPECT_LT(at(nodes[1]), at(nodes[0]));
      EXPECT_LT(at(nodes[4]), at(nodes[0]));
      std::vector<TVYRTreeListNode*> sorted = deleted, expected = nodes;
      std::sort(sorted.begin(), sorted.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected) << "every node goes exactly once";

      if (!destroy)
      {
        // The engine takes new nodes in the slots just freed.
        s->E()->OnNodeDeleted = nullptr;
        TVYRTreeListNode* again = s->Add({L"again"});
        EXPECT_EQ(again->Values(0), L"again");
        EXPECT_EQ(s->Order(), (TStrings_{L"again"}));
        s->E()->SetFocusedObject(again, false, false);
        EXPECT_EQ(s->E()->FocusedNode(), again);
      }
    }
}

TEST(TreeListFocusAndSelection, FocusReadersAndDataLookups)
{
  TGroupedScope s;
  int32_t data[2] = {};
  s.R1->SetData(&data[0]);
  s.E()->SetFocusedNodeData(&data[0]);
  EXPECT_EQ(s.E()->FocusedNode(), s.R1);
  EXPECT_EQ(s.E()->FocusedNodeData(), &data[0]);
  EXPECT_EQ(s.E()->FocusedGroup(), nullptr);
  s.E()->SetFocusedNodeData(&data[1]);
  EXPECT_EQ(s.E()->FocusedObject(), nullptr) << "data no node holds clears the focus";
  EXPECT_EQ(s.E()->FocusedNodeData(), nullptr);

  s.E()->SetFocusedGroup(s.Rock());
  EXPECT_EQ(s.E()->FocusedGroup(), s.Rock());
  EXPECT_EQ(s.E()->FocusedNode(), s.R1) << "a focused group gives its first node";
  EXPECT_TRUE(s.R2->Selected());

  // A focused column must be visible; the focus moving between rows drops it.
  TVYRTreeListColumn* title = s.E()->Columns()->Items(1);
  s.E()->SetFocusedColumn(title);
  EXPECT_EQ(s.E()->FocusedColumn(), title);
  title->SetVisible(false);
  EXPECT_EQ(s.E()->FocusedColumn(), nullptr);

  // Nothing focused: the first row is focused, and the answer says it was not.
  s.E()->SetFocusedObject(nullptr);
  EXPECT_FALSE(s.E()->CheckFocusedObject());
  EXPECT_EQ(s.E()->FocusedObject(), s.Jazz());
  EXPECT_TRUE(s.E()->CheckFocusedObject());
}

// ---------------------------------------------------------------------------------------------
// Input through the real view

class TInputTreeList : public TVYRTreeListSubClass
{
  VYR_CLASS(TInputTreeList, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  // The menu runs its own loop: the tests look at where it would open.
  void ColumnCustomizationMenuShow(const TPoint& P) override { MenuPoints.push_back(P); }
  std::vector<TPoint> MenuPoints;
};
VYR_IMPLEMENT_CLASS(TInputTreeList, TVYRTreeListSubClass)

struct TInputScope : TTreeListScope<TInputTreeList>
{
  TInputScope() { E()->OptionsView()->Nodes()->SetHeight(20); }
  TInputTreeList* E() const { return Engine(); }
  TVYRTreeListContentViewInfo* Content() const { return E()->ContentViewInfo(); }
  TVYRTreeListNode* Add(std::initializer_list<String> AValues, TVYRTreeListNode* AParent = nullptr)
  {
    return (AParent ? AParent : Root())->AddChild(AValues);
  }
  std::vector<TVYRTreeListNode*> AddNodes(int32_t ACount)
  {
    std::vector<TVYRTreeListNode*> nodes;
    TUpdateGuard<TVYRTreeListSubClass> update(E());
    for (int32_t i = 0; i < ACount; ++i)
      nodes.push_back(Add({L"Node " + IntToStr(i)}));
    return nodes;
  }
  TObject* Row(int32_t AIndex) const { return Content()->ViewItems()->Items(AIndex)->Data(); }
  int32_t RowOf(TObject* AObject) const { return E()->ViewRows()->GetRowIndex(AObject); }
  // A point of the object's row, host coordinates; AX from the rows' left edge.
  TPoint RowPoint(TObject* AObject, int32_t AX = 150) const
  {
    TVYRTreeListContentCell* cell;
    EXPECT_TRUE(Content()->ViewItems()->Find(AObject, cell));
    const TPoint origin = Content()->GetViewItemsOrigin();
    return TPoint(Content()->ViewItemsArea().Left + AX, origin.Y + cell->Top() + cell->Height() / 2);
  }
  // A point of the object's row where the hit test sets AFlag.
  TPoint FlagPoint(TObject* AObject, int32_t AFlag) const
  {
    const TRect area = Content()->ViewItemsArea();
    for (int32_t x = 0; x < area.Width(); ++x)
    {
      const TPoint p = RowPoint(AObject, x);
      E()->UpdateHitTest(p);
      if (E()->HitTest()->HitObject() == AObject && E()->HitTest()->HitObjectFlags(AFlag))
        return p;
    }
    ADD_FAILURE() << "no point with flag " << AFlag;
    return TPoint(-1, -1);
  }
  TRect HeaderBounds(int32_t AVisibleIndex) const
  {
    return Content()->ColumnBarViewInfo()->Header(AVisibleIndex)->Bounds();
  }
  TPoint HeaderPoint(int32_t AVisibleIndex) const
  {
    const TRect r = HeaderBounds(AVisibleIndex);
    return TPoint(r.Left + r.Width() / 3, (r.Top + r.Bottom) / 2);
  }
  void Click(const TPoint& P, TShiftState AShift = {}, TMouseButton AButton = mbLeft) const
  {
    E()->MouseDown(AButton, AShift, P.X, P.Y);
    E()->MouseUp(AButton, AShift, P.X, P.Y);
  }
  void DblClick(const TPoint& P, TShiftState AShift = {}) const
  {
    Click(P, AShift);
    E()->MouseDown(mbLeft, AShift + ssDouble, P.X, P.Y);
    E()->MouseUp(mbLeft, AShift, P.X, P.Y);
  }
  // The key as the engine left it: 0 when consumed.
  uint16_t Key(uint16_t AKey, TShiftState AShift = {}) const
  {
    E()->KeyDown(AKey, AShift);
    return AKey;
  }
};

// Test resource: desktop
TEST(TreeListMouseSelection, PressesSelectAndReleasesNarrowTheSelection)
{
  TInputScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  std::vector<TVYRTreeListNode*> n = s.AddNodes(5);
  s.Click(s.RowPoint(n[0]));
  s.Click(s.RowPoint(n[2]), TShiftState{ssCtrl});
  s.Click(s.RowPoint(n[3]), TShiftState{ssCtrl});
  ASSERT_EQ(s.E()->SelectedCount(), 3);

  // Ctrl+click on a selected node unselects it and focuses it.
  s.Click(s.RowPoint(n[2]), TShiftState{ssCtrl});
  EXPECT_FALSE(n[2]->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), n[2]);
  EXPECT_EQ(s.E()->SelectedCount(), 2);

  // A right press on a member keeps the selection; on another node it selects that alone.
  s.Click(s.RowPoint(n[3]), TShiftState{}, mbRight);
  EXPECT_EQ(s.E()->SelectedCount(), 2);
  s.Click(s.RowPoint(n[4]), TShiftState{}, mbRight);
  EXPECT_EQ(s.E()->SelectedCount(), 1);
  EXPECT_TRUE(n[4]->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), n[4]);

  // A left press on a member keeps the others (to drag them); its release selects it alone.
  s.Click(s.RowPoint(n[1]), TShiftState{ssCtrl});
  ASSERT_EQ(s.E()->SelectedCount(), 2);
  const TPoint p = s.RowPoint(n[4]);
  s.E()->MouseDown(mbLeft, TShiftState{}, p.X, p.Y);
  EXPECT_EQ(s.E()->SelectedCount(), 2);
  s.E()->MouseUp(mbLeft, TShiftState{}, p.X, p.Y);
  EXPECT_EQ(s.E()->SelectedCount(), 1);
  EXPECT_EQ(s.E()->FocusedObject(), n[4]);

  // Shift+click selects from the anchor that Shift going down set.
  s.Key(VK_SHIFT, TShiftState{ssShift});
  s.Click(s.RowPoint(n[1]), TShiftState{ssShift});
  uint16_t shiftKey = VK_SHIFT;
  s.E()->KeyUp(shiftKey, TShiftState{});
  EXPECT_EQ(s.E()->SelectedCount(), 4);
  EXPECT_FALSE(n[0]->Selected());
}

// Test resource: desktop
TEST(TreeListMouseSelection, AClickOnEmptySpaceDropsTheFocusOnlyWithAllowDefocus)
{
  for (bool allowDefocus : {true, false})
  {
    TInputScope s;
    s.E()->OptionsSelection()->SetMultiSelect(true);
    s.E()->OptionsBehavior()->SetAllowDefocus(allowDefocus);
    std::vector<TVYRTreeListNode*> n = s.AddNodes(3);
    s.E()->SetFocusedObject(n[1]);
    n[2]->SetSelected(true);
    const TRect area = s.Content()->ViewItemsArea();
    const TPoint empty(area.Left + 100, area.Bottom - 5);
    s.E()->UpdateHitTest(empty);
    ASSERT_EQ(s.E()->HitTest()->HitObject(), s.Content());
    s.Click(empty);
    if (allowDefocus)
    {
      EXPECT_EQ(s.E()->FocusedObject(), nullptr);
      EXPECT_EQ(s.E()->SelectedCount(), 0);
    }
    else
    {
      EXPECT_EQ(s.E()->FocusedObject(), n[1]);
      EXPECT_EQ(s.E()->SelectedCount(), 1);
      EXPECT_TRUE(n[1]->Selected());
    }
  }
}

// Test resource: desktop
TEST(TreeListFocusAndSelection, ADisabledContentTakesNoFocus)
{
  TInputScope s;
  std::vector<TVYRTreeListNode*> n = s.AddNodes(2);
  s.E()->SetFocusedObject(n[0]);
  s.E()->SetEnabledContent(false);
  s.E()->SetFocusedObject(n[1]);
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
  EXPECT_EQ(s.E()->SelectedCount(), 0) << "focusing nothing drops the selection";
}

// A disabled list shows nothing selected: the next repaint request drops the selection and, with
// it, the focus; enabled again, the list starts with nothing selected.
TEST(TreeListFocusAndSelection, DisablingTheControlDropsTheSelectionAndTheFocus)
{
  TInputScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  std::vector<TVYRTreeListNode*> n = s.AddNodes(4);
  s.E()->SelectRange(n[1], n[2], TShiftState{ssShift});
  ASSERT_EQ(s.E()->SelectedCount(), 2);
  ASSERT_EQ(s.E()->FocusedObject(), n[2]);
  {
    // Inside an update the request waits for its end.
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    s.Host->SetEnabled(false);
    ASSERT_FALSE(s.E()->EnabledContent());
    EXPECT_EQ(s.E()->SelectedCount(), 2);
  }
  EXPECT_EQ(s.E()->SelectedCount(), 0);
  EXPECT_FALSE(n[1]->Selected() || n[2]->Selected());
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
  s.Host->SetEnabled(true);
  Application->ProcessMessages();
  EXPECT_EQ(s.E()->SelectedCount(), 0) << "enabled again, nothing comes back";
  EXPECT_EQ(s.E()->FocusedObject(), nullptr);
}

TEST(TreeListMouse, ANodeFreedWhilePressedIsNoLongerThePressedObject)
{
  TInputScope s;
  std::vector<TVYRTreeListNode*> n = s.AddNodes(3);
  const TPoint p = s.RowPoint(n[1]);
  s.E()->MouseDown(mbLeft, TShiftState{}, p.X, p.Y);
  ASSERT_EQ(s.E()->PressedObject(), n[1]);
  {
    // Inside an update the view is not rebuilt: only the removal itself can let go of it.
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    n[1]->Free();
    EXPECT_EQ(s.E()->PressedObject(), nullptr);
  }
  s.E()->MouseUp(mbLeft, TShiftState{}, p.X, p.Y);
  EXPECT_EQ(s.E()->PressedObject(), nullptr);
}

TEST(TreeListMouse, AGroupFreedWhilePressedIsNoLongerThePressedObject)
{
  TInputScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  TVYRTreeListNode* j1;
  TVYRTreeListNode* j2;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    j1 = s.Add({L"Jazz"});
    j2 = s.Add({L"Jazz"});
    s.Add({L"Rock"});
    s.E()->OptionsBehavior()->SetGroups(true);
    s.E()->GroupBy(genre, true);
  }
  TVYRTreeListGroup* jazz = s.E()->Groups(0);
  ASSERT_EQ(jazz->Caption(), String(L"Jazz"));
  const TPoint p = s.RowPoint(jazz);
  s.E()->MouseDown(mbLeft, TShiftState{}, p.X, p.Y);
  ASSERT_EQ(s.E()->PressedObject(), jazz);
  {
    // The group goes with its last node, inside an update: the view still lists its header.
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    j1->Free();
    j2->Free();
    s.E()->Groups()->Validate();
    ASSERT_EQ(s.E()->GroupCount(), 1);
    EXPECT_EQ(s.E()->PressedObject(), nullptr);
  }
  s.E()->MouseUp(mbLeft, TShiftState{}, p.X, p.Y);
  EXPECT_EQ(s.E()->PressedObject(), nullptr);
}

TEST(TreeListMouse, AChangeOfLayoutUnderAMouseAtRestFindsTheRowUnderIt)
{
  TInputScope s;
  std::vector<TVYRTreeListNode*> n = s.AddNodes(3);
  ASSERT_TRUE(s.Form->HandleAllocated());
  SetForegroundWindow(s.Form->Handle());
  // The cursor rests over the second row, but the control has not seen the mouse move there.
  // It goes back afterwards: the other tests post their input without moving it.
  POINT saved{};
  GetCursorPos(&saved);
  TLeaveGuard restore([&] { SetCursorPos(saved.x, saved.y); });
  const TPoint p = s.Host->ClientToScreen(s.RowPoint(n[1]));
  ASSERT_TRUE(SetCursorPos(p.X, p.Y));
  ASSERT_TRUE(PumpUntil([&] {
    POINT at;
    return GetCursorPos(&at) && at.x == p.X && at.y == p.Y && WindowFromPoint(at) == s.Host->Handle();
  }, 3000)) << "the cursor does not reach the list";
  s.Host->MouseLeave();
  ASSERT_FALSE(s.Host->MouseInControl());
  // Rows twice as high: what lies under the cursor is the first row now.
  s.E()->OptionsView()->Nodes()->SetHeight(40);
  EXPECT_EQ(s.E()->HitTest()->HitObject(), n[0]) << "the hit test follows the layout, not the last move";
}

// ---------------------------------------------------------------------------------------------
// Keys

// Test resource: desktop
TEST(TreeListKeys, RowNavigationStartsAtTheFirstRowAndStopsAtTheEnds)
{
  TInputScope s;
  std::vector<TVYRTreeListNode*> n = s.AddNodes(60);
  // Nothing focused: Down only focuses the first row and leaves the key.
  EXPECT_EQ(s.Key(VK_DOWN), VK_DOWN);
  EXPECT_EQ(s.E()->FocusedObject(), n[0]);
  EXPECT_EQ(s.Key(VK_UP), 0);
  EXPECT_EQ(s.E()->FocusedObject(), n[0]) << "Up on the first row";
  EXPECT_EQ(s.Key(VK_DOWN), 0);
  EXPECT_EQ(s.E()->FocusedObject(), n[1]);

  // Page Down from nothing focused pages on from the first row: to the last visible row.
  s.E()->SetFocusedObject(nullptr);
  int32_t first = -1, last = -1;
  ASSERT_TRUE(s.E()->ViewRows()->GetVisibleRows(first, last));
  ASSERT_EQ(first, 0);
  ASSERT_GT(last, 5);
  EXPECT_EQ(s.Key(VK_NEXT), 0);
  EXPECT_EQ(s.E()->FocusedObject(), n[last]);
  // From the last visible row a page further, from the first one a page back.
  for (uint16_t key : {VK_NEXT, VK_NEXT, VK_PRIOR, VK_PRIOR, VK_PRIOR})
  {
    ASSERT_TRUE(s.E()->ViewRows()->GetVisibleRows(first, last));
    const int32_t at = s.RowOf(s.E()->FocusedObject());
    int32_t expected;
    if (key == VK_NEXT)
      expected = at != last ? last : at + (last - first);
    else
      expected = at != first ? first : at - (last - first);
    s.Key(key);
    EXPECT_EQ(s.RowOf(s.E()->FocusedObject()), std::clamp(expected, 0, 59)) << "from " << at << " key " << key;
  }

  s.Key(VK_END);
  EXPECT_EQ(s.E()->FocusedObject(), n.back());
  s.Key(VK_DOWN);
  EXPECT_EQ(s.E()->FocusedObject(), n.back()) << "Down on the last row";
  ASSERT_TRUE(s.E()->ViewRows()->GetVisibleRows(first, last));
  EXPECT_EQ(last, 59) << "the focus was scrolled into view";
  s.Key(VK_HOME);
  EXPECT_EQ(s.E()->FocusedObject(), n[0]);
}

// Test resource: desktop
TEST(TreeListKeys, GroupHeadersAreSkippedWithoutGroupsFocus)
{
  struct TCase
  {
    bool GroupsFocus;
    const wchar_t* Start;
    uint16_t Key;
    const wchar_t* Expected; // a group in brackets
  };
  const TCase cases[] = {
      {false, L"j2", VK_DOWN, L"r1"},
      {false, L"r1", VK_UP, L"j2"},
      {false, L"r2", VK_HOME, L"j1"},
      {true, L"j2", VK_DOWN, L"[Rock]"},
      {true, L"r2", VK_HOME, L"j1"}, // an expanded first header is passed over
      {true, L"j1", VK_UP, L"[Jazz]"},
  };
  for (const TCase& c : cases)
  {
    TInputScope s;
    TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
    s.E()->Columns()->Add(L"Title");
    {
      TUpdateGuard<TVYRTreeListSubClass> update(s.E());
      for (const wchar_t* title : {L"j1", L"j2"})
        s.Add({L"Jazz", title});
      for (const wchar_t* title : {L"r1", L"r2"})
        s.Add({L"Rock", title});
      s.E()->OptionsBehavior()->SetGroups(true);
      s.E()->OptionsBehavior()->SetGroupsFocus(c.GroupsFocus);
      s.E()->GroupBy(genre, true);
    }
    s.E()->SetFocusedObject(s.Root()->Find(c.Start, 1, false));
    s.Key(c.Key);
    TObject* focused = s.E()->FocusedObject();
    ASSERT_TRUE(focused) << c.Start;
    String caption = focused->InheritsFrom(TVYRTreeListGroup::StaticClass())
                         ? L"[" + static_cast<TVYRTreeListGroup*>(focused)->Caption() + L"]"
                         : static_cast<TVYRTreeListNode*>(focused)->Values(1);
    EXPECT_EQ(caption, c.Expected) << c.GroupsFocus << " " << c.Start << " key " << c.Key;
  }
}

// Test resource: desktop
TEST(TreeListKeys, CellFocusKeepsItsColumnAndLeftRightExpandAndCollapse)
{
  TInputScope s;
  s.E()->OptionsSelection()->SetFocusCell(true);
  TVYRTreeListColumns* columns = s.E()->Columns();
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    columns->Add(caption)->SetWidth(80);
  TVYRTreeListNode* parent = s.Add({L"p"});
  TVYRTreeListNode* child = s.Add({L"c"}, parent);
  s.Add({L"q"});
  s.E()->SetFocusedObject(parent);
  EXPECT_EQ(s.Key(VK_RIGHT), 0);
  EXPECT_EQ(s.E()->FocusedColumn(), columns->Items(1)) << "no focused column: the one after column 0";
  s.Key(VK_RIGHT);
  EXPECT_EQ(s.E()->FocusedColumn(), columns->Items(2));
  s.Key(VK_RIGHT);
  EXPECT_TRUE(parent->Expanded()) << "past the last column Right expands";
  s.Key(VK_DOWN);
  EXPECT_EQ(s.E()->FocusedObject(), child);
  EXPECT_EQ(s.E()->FocusedColumn(), columns->Items(2)) << "the column survives moving between rows";
  s.Key(VK_LEFT);
  s.Key(VK_LEFT);
  EXPECT_EQ(s.E()->FocusedColumn(), columns->Items(0));
  s.Key(VK_LEFT);
  EXPECT_EQ(s.E()->FocusedObject(), parent) << "a child without children goes to its parent";
  s.Key(VK_LEFT);
  EXPECT_FALSE(parent->Expanded());

  // Without cell focus Left and Right only expand, collapse and move.
  s.E()->OptionsSelection()->SetFocusCell(false);
  s.E()->SetFocusedObject(parent);
  s.Key(VK_RIGHT);
  EXPECT_TRUE(parent->Expanded());
  s.Key(VK_RIGHT);
  EXPECT_EQ(s.E()->FocusedObject(), child);
  EXPECT_EQ(s.E()->FocusedColumn(), nullptr);
}

// Test resource: desktop
TEST(TreeListKeys, SpaceChecksTheSelectionUnlessASearchTakesIt)
{
  TInputScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  s.E()->OptionsBehavior()->SetIncSearchColumnIndex(0);
  std::vector<TVYRTreeListNode*> n;
  for (const wchar_t* caption : {L"b one", L"b two", L"c three", L"d"})
    n.push_back(s.Add({caption}));
  for (int32_t i = 0; i < 3; ++i)
  {
    n[i]->SetChecked(true);
    n[i]->SetSelected(true);
  }
  s.E()->SetFocusedObject(n[1], false, false);
  s.Key(VK_SPACE);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_FALSE(n[i]->Checked()) << i;
  s.Key(VK_SPACE);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_TRUE(n[i]->Checked()) << i;

  // While a search runs, Space belongs to it.
  Char ch = L'b';
  s.E()->KeyPress(ch);
  ASSERT_TRUE(s.E()->IncSearch()->Active());
  s.Key(VK_SPACE);
  EXPECT_TRUE(n[0]->Checked());
  ch = L' ';
  s.E()->KeyPress(ch);
  ch = L't';
  s.E()->KeyPress(ch);
  EXPECT_EQ(s.E()->IncSearch()->Text(), L"b t");
  EXPECT_EQ(s.E()->FocusedObject(), n[1]);
  // Backspace shortens the search, Escape ends it.
  EXPECT_EQ(s.Key(VK_BACK), VK_BACK);
  EXPECT_EQ(s.E()->IncSearch()->Text(), L"b ");
  s.Key(VK_ESCAPE);
  EXPECT_FALSE(s.E()->IncSearch()->Active());
}

// Test resource: desktop
TEST(TreeListKeys, SelectionAndColumnShortcuts)
{
  TInputScope s;
  s.E()->OptionsSelection()->SetMultiSelect(true);
  TVYRTreeListColumn* column = s.E()->Columns()->Add(L"A");
  column->SetWidth(300);
  std::vector<TVYRTreeListNode*> n = s.AddNodes(4);
  s.E()->SetFocusedObject(n[1]);
  s.Key('A', TShiftState{ssCtrl, ssShift});
  EXPECT_EQ(s.E()->SelectedCount(), 1) << "Ctrl+Shift+A does nothing";
  s.Key('A', TShiftState{ssCtrl});
  EXPECT_EQ(s.E()->SelectedCount(), 4);
  n[0]->SetSelected(false);
  s.Key(VK_MULTIPLY);
  EXPECT_EQ(s.E()->SelectedCount(), 1);
  EXPECT_TRUE(n[0]->Selected());

  s.E()->OptionsView()->Columns()->SetAutoWidth(true);
  s.Key(VK_ADD, TShiftState{ssCtrl});
  EXPECT_EQ(column->Width(), 300) << "columns that fill the width are not fitted";
  s.E()->OptionsView()->Columns()->SetAutoWidth(false);
  s.Key(VK_ADD);
  EXPECT_EQ(column->Width(), 300) << "numpad + alone";
  s.Key(VK_ADD, TShiftState{ssCtrl});
  EXPECT_LT(column->Width(), 300);
  EXPECT_GT(column->Width(), 20);

  // Delete only with Deleting.
  s.Key(VK_DELETE);
  EXPECT_EQ(s.Root()->ChildrenCount(), 4);
  s.E()->OptionsBehavior()->SetDeleting(true);
  s.Key(VK_DELETE);
  EXPECT_EQ(s.Root()->ChildrenCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// Mouse

// Test resource: desktop
TEST(TreeListMouse, HeaderClicksSortByTheModeUnlessHandled)
{
  struct TCase
  {
    TVYRTreeListSortingMode Mode;
    bool Handled;
    bool CtrlSecond; // a Ctrl+click on the second header follows
    int32_t SortColumns;
  };
  const TCase cases[] = {
      {tlsmDisabled, false, false, 0},
      {tlsmSingle, true, false, 0},
      {tlsmMulti, true, false, 0},
      {tlsmSingle, false, true, 1},
      {tlsmMulti, false, false, 1},
      {tlsmMulti, false, true, 2},
  };
  for (const TCase& c : cases)
  {
    TInputScope s;
    s.E()->Columns()->Add(L"A")->SetWidth(100);
    s.E()->Columns()->Add(L"B")->SetWidth(100);
    s.E()->OptionsBehavior()->SetSortingMode(c.Mode);
    std::vector<int32_t> clicked;
    s.E()->OnColumnClick = [&](TObject* ASender, int32_t AIndex, bool& AHandled) {
      EXPECT_EQ(ASender, s.E());
      clicked.push_back(AIndex);
      AHandled = c.Handled;
    };
    s.Click(s.HeaderPoint(0));
    if (c.CtrlSecond)
      s.Click(s.HeaderPoint(1), TShiftState{ssCtrl});
    ASSERT_FALSE(clicked.empty());
    EXPECT_EQ(clicked.front(), 0);
    EXPECT_EQ(s.E()->SortByList()->Count(), c.SortColumns) << c.Mode << " " << c.Handled << " " << c.CtrlSecond;
  }
}

// Test resource: desktop
TEST(TreeListMouse, HeaderDoubleClicksAndTheHeaderCheckBox)
{
  TInputScope s;
  TVYRTreeListColumn* column = s.E()->Columns()->Add(L"A");
  column->SetWidth(300);
  s.E()->Columns()->Add(L"B")->SetWidth(50);
  std::vector<TVYRTreeListNode*> n = s.AddNodes(3);
  TVYRTreeListNode* child = s.Add({L"child"}, n[0]);
  int32_t clicks = 0;
  s.E()->OnColumnClick = [&](TObject*, int32_t, bool& AHandled) {
    ++clicks;
    AHandled = true;
  };
  // The resize zone: best fit, no column click.
  const TRect r = s.HeaderBounds(0);
  const TPoint zone(r.Right - 2, (r.Top + r.Bottom) / 2);
  s.E()->UpdateHitTest(zone);
  ASSERT_TRUE(s.E()->HitTest()->HitObjectFlags(hofColumnSizing));
  s.DblClick(zone);
  EXPECT_LT(column->Width(), 300);
  EXPECT_EQ(clicks, 0);
  // Elsewhere both presses are clicks.
  s.DblClick(s.HeaderPoint(1));
  EXPECT_EQ(clicks, 2);

  // A click on the header's check box checks the top-level nodes, the next one unchecks them.
  s.E()->OptionsView()->SetCheckBoxes(true);
  for (bool expected : {true, false})
  {
    const TRect box = s.Content()->ColumnBarViewInfo()->Header(0)->CheckBoxRect();
    ASSERT_GT(box.Width(), 0);
    s.Click(TPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2));
    for (TVYRTreeListNode* node : n)
      EXPECT_EQ(node->Checked(), expected);
    EXPECT_FALSE(child->Checked()) << "only the top level";
  }
  EXPECT_EQ(clicks, 2);
}

// Test resource: desktop
TEST(TreeListMouse, NodeDoubleClicksAndAltClicksOnExpandButtons)
{
  TInputScope s;
  std::vector<TVYRTreeListNode*> n = s.AddNodes(3);
  for (TVYRTreeListNode* node : n)
    s.Add({L"deep"}, s.Add({L"child"}, node));
  s.DblClick(s.RowPoint(n[0]));
  EXPECT_TRUE(n[0]->Expanded()) << "no handler: the double click toggles";
  std::vector<TVYRTreeListNode*> dblClicked;
  s.E()->OnNodeDblClicked = [&](TObject*, TVYRTreeListNode* ANode) { dblClicked.push_back(ANode); };
  s.DblClick(s.RowPoint(n[0]));
  EXPECT_TRUE(n[0]->Expanded()) << "a handler takes the double click";
  EXPECT_EQ(dblClicked, (std::vector<TVYRTreeListNode*>{n[0]}));
  s.E()->OnNodeDblClicked = nullptr;

  // Alt on an expand button: the siblings expand one level.
  s.Click(s.FlagPoint(n[1], hofExpandButton), TShiftState{ssAlt});
  for (TVYRTreeListNode* node : n)
  {
    EXPECT_TRUE(node->Expanded());
    EXPECT_FALSE(node->Children(0)->Expanded()) << "one level";
  }
  // And collapse together with their subtrees.
  n[2]->Children(0)->SetExpanded(true);
  s.Click(s.FlagPoint(n[0], hofExpandButton), TShiftState{ssAlt});
  for (TVYRTreeListNode* node : n)
    EXPECT_FALSE(node->Expanded());
  EXPECT_FALSE(n[2]->Children(0)->Expanded());
  // A plain click toggles one node only.
  s.Click(s.FlagPoint(n[1], hofExpandButton));
  EXPECT_TRUE(n[1]->Expanded());
  EXPECT_FALSE(n[0]->Expanded());
}

// Test resource: desktop
TEST(TreeListMouse, GroupHeaderClicksFocusSelectAndExpand)
{
  TInputScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  s.E()->Columns()->Add(L"Title");
  TVYRTreeListNode* j1;
  TVYRTreeListNode* r1;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    j1 = s.Add({L"Jazz", L"j1"});
    s.Add({L"Jazz", L"j2"});
    r1 = s.Add({L"Rock", L"r1"});
    s.Add({L"Rock", L"r2"});
    s.E()->OptionsBehavior()->SetGroups(true);
    s.E()->OptionsBehavior()->SetGroupsAllowCollapse(true);
    s.E()->OptionsSelection()->SetMultiSelect(true);
    s.E()->GroupBy(genre, true);
  }
  TVYRTreeListGroup* jazz = s.E()->Groups(0);
  TVYRTreeListGroup* rock = s.E()->Groups(1);
  // A press on an expanded header focuses its first node and selects the whole group.
  s.Click(s.RowPoint(rock));
  EXPECT_EQ(s.E()->FocusedObject(), r1);
  EXPECT_TRUE(rock->Selected());
  EXPECT_EQ(s.E()->SelectedCount(), 2);
  s.E()->OptionsBehavior()->SetGroupsFocusOnClick(true);
  s.Click(s.RowPoint(rock));
  EXPECT_EQ(s.E()->FocusedObject(), rock);
  s.E()->OptionsBehavior()->SetGroupsFocusOnClick(false);

  // A double click toggles the group; expanding it again focuses its first node.
  s.DblClick(s.RowPoint(jazz));
  EXPECT_FALSE(jazz->Expanded());
  EXPECT_EQ(s.E()->FocusedObject(), jazz) << "the hidden node's focus went to its group";
  s.DblClick(s.RowPoint(jazz));
  EXPECT_TRUE(jazz->Expanded());
  EXPECT_EQ(s.E()->FocusedObject(), j1);

  // With Alt every group takes the state of the clicked one (double click: its state as it is;
  // expand button: its state toggled).
  rock->SetExpanded(false);
  s.DblClick(s.RowPoint(jazz), TShiftState{ssAlt});
  EXPECT_TRUE(jazz->Expanded());
  EXPECT_TRUE(rock->Expanded());
  s.Click(s.FlagPoint(rock, hofExpandButton), TShiftState{ssAlt});
  EXPECT_FALSE(jazz->Expanded());
  EXPECT_FALSE(rock->Expanded());
  s.Click(s.FlagPoint(rock, hofExpandButton));
  EXPECT_TRUE(rock->Expanded());
  EXPECT_FALSE(jazz->Expanded());
}

// A group whose nodes left it (its header still on the screen until the rows are rebuilt) has no
// first node for a double click to focus.
TEST(TreeListMouse, ADoubleClickOnAGroupWithoutNodesMovesNoFocus)
{
  TInputScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  TVYRTreeListNode* j1;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    j1 = s.Add({L"Jazz"});
    s.Add({L"Rock"});
    s.E()->OptionsBehavior()->SetGroups(true);
    s.E()->OptionsBehavior()->SetGroupsAllowCollapse(true);
    s.E()->GroupBy(genre, true);
  }
  TVYRTreeListGroup* jazz = s.E()->Groups(0);
  jazz->SetExpanded(false);
  s.E()->SetFocusedObject(jazz);
  const TPoint header = s.RowPoint(jazz);
  TUpdateGuard<TVYRTreeListSubClass> update(s.E());
  jazz->Links()->Clear();
  EXPECT_NO_THROW(s.DblClick(header));
  EXPECT_TRUE(jazz->Expanded());
  EXPECT_EQ(s.E()->FocusedObject(), jazz);
  // Its node comes back before the rows are rebuilt.
  jazz->Links()->Add(j1);
}

// The system's double click: press, release (a click), double-click press, release. On an expand
// button both the click and the double-click press toggle, so the node or group ends as it was;
// elsewhere on a node's row only the double-click press toggles.
// Test resource: desktop
TEST(TreeListMouse, ADoubleClickOnAnExpandButtonTogglesOnEachPress)
{
  TInputScope s;
  TVYRTreeListColumn* genre = s.E()->Columns()->Add(L"Genre");
  s.E()->Columns()->Add(L"Title");
  TVYRTreeListNode* jazz1;
  {
    TUpdateGuard<TVYRTreeListSubClass> update(s.E());
    jazz1 = s.Add({L"Jazz", L"j1"});
    s.Add({L"child", L"c"}, jazz1);
    s.Add({L"Rock", L"r1"});
    s.E()->OptionsBehavior()->SetGroups(true);
    s.E()->OptionsBehavior()->SetGroupsAllowCollapse(true);
    s.E()->GroupBy(genre, true);
  }
  auto doubleClick = [&](const TPoint& P) {
    const LPARAM at = MAKELPARAM(P.X, P.Y);
    const HWND window = s.Host->Handle();
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
    PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
    PumpFor(100);
  };
  ASSERT_FALSE(jazz1->Expanded());
  doubleClick(s.FlagPoint(jazz1, hofExpandButton));
  EXPECT_FALSE(jazz1->Expanded()) << "expanded by the click, collapsed by the double-click press";
  TVYRTreeListGroup* rock = s.E()->Groups(1);
  const bool rockExpanded = rock->Expanded();
  doubleClick(s.FlagPoint(rock, hofExpandButton));
  EXPECT_EQ(rockExpanded, rock->Expanded());
  // Elsewhere on the row only the double-click press toggles.
  doubleClick(s.RowPoint(jazz1, 200));
  EXPECT_TRUE(jazz1->Expanded());
}

// Test resource: desktop
TEST(TreeListMouse, WheelAndPanScrollTheContent)
{
  TInputScope s;
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    s.E()->Columns()->Add(caption)->SetWidth(300);
  s.AddNodes(100);
  const int32_t row = s.Content()->ViewItems()->Items(1)->Top() - s.Content()->ViewItems()->Items(0)->Top();
  ASSERT_GT(row, 0);
  s.E()->OptionsBehavior()->SetMouseWheelScrollLines(3);
  s.E()->MouseWheel(mwdDown, TShiftState{});
  EXPECT_EQ(s.E()->ViewportY(), 3 * row);
  s.E()->MouseWheel(mwdDown, TShiftState{ssCtrl});
  EXPECT_EQ(s.E()->ViewportY(), 6 * row) << "the set line count whatever the keys";
  s.E()->MouseWheel(mwdUp, TShiftState{});
  EXPECT_EQ(s.E()->ViewportY(), 3 * row);

  s.E()->MouseWheel(mwdDown, TShiftState{ssShift});
  EXPECT_GT(s.E()->ViewportX(), 0);
  EXPECT_EQ(s.E()->ViewportY(), 3 * row);
  s.E()->MouseWheel(mwdUp, TShiftState{ssShift});
  EXPECT_EQ(s.E()->ViewportX(), 0);

  // A pan from (100, 100) to (100, 60) moves the content up by 40.
  TGestureEventInfo info;
  info.GestureID = igiPan;
  info.Location = TPoint(100, 100);
  info.Flags = TInteractiveGestureFlags{gfBegin};
  bool handled = false;
  s.E()->Gesture(info, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(s.E()->ViewportY(), 3 * row);
  info.Location = TPoint(100, 60);
  info.Flags = TInteractiveGestureFlags{};
  s.E()->Gesture(info, handled);
  EXPECT_EQ(s.E()->ViewportY(), 3 * row + 40);
  EXPECT_EQ(s.E()->ViewportX(), 0);
  // Other gestures are left to the host.
  info.GestureID = igiZoom;
  handled = false;
  s.E()->Gesture(info, handled);
  EXPECT_FALSE(handled);
}

// Test resource: desktop
TEST(TreeListMouse, TheColumnMenuListsEveryColumnAndSwitchesThem)
{
  TInputScope s;
  TVYRTreeListColumns* columns = s.E()->Columns();
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    columns->Add(caption)->SetWidth(80);
  columns->Items(1)->SetVisible(false);
  s.AddNodes(2);

  TVYRPopupMenu* menu = s.E()->GetColumnCustomizationMenu();
  EXPECT_FALSE(menu->Options()->CloseMenuOnItemCheck());
  ASSERT_EQ(menu->Items()->Count(), 3);
  std::vector<bool> checked;
  for (int32_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(menu->Items()->Items(i)->Caption(), columns->Items(i)->Caption());
    checked.push_back(menu->Items()->Items(i)->Checked());
  }
  EXPECT_EQ(checked, (std::vector<bool>{true, false, true}));
  menu->Items()->Items(1)->Click();
  EXPECT_TRUE(columns->Items(1)->Visible());
  EXPECT_TRUE(menu->Items()->Items(1)->Checked());
  menu->Items()->Items(0)->Click();
  EXPECT_FALSE(columns->Items(0)->Visible());
  EXPECT_EQ(s.E()->GetColumnCustomizationMenu(), menu) << "one menu, rebuilt";
  EXPECT_EQ(menu->Items()->Count(), 3);

  // The context menu opens over the headers only with ColumnVisibility.
  bool handled = false;
  const TPoint header = s.HeaderPoint(0);
  s.E()->ContextPopup(header, handled);
  EXPECT_FALSE(handled);
  EXPECT_TRUE(s.E()->MenuPoints.empty());
  s.E()->OptionsCustomizing()->SetColumnVisibility(true);
  s.E()->ContextPopup(header, handled);
  EXPECT_TRUE(handled);
  ASSERT_EQ(s.E()->MenuPoints.size(), 1u);
  EXPECT_EQ(s.E()->MenuPoints[0], header);
  handled = false;
  s.E()->ContextPopup(s.RowPoint(s.Root()->Children(0)), handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(s.E()->MenuPoints.size(), 1u);
}

// The default edit box takes the engine's in-place styles: what a host sets there shows in it.
TEST(TreeListEvents, TheDefaultEditBoxTakesTheInplaceStyles)
{
  TScope s;
  s.E()->StyleInplaceEdit()->ColorContent()->SetAsColor(clYellow);
  s.E()->StyleInplaceEdit()->ColorText()->SetAsColor(clNavy);
  s.E()->StyleInplaceEditButton()->ColorText()->SetAsColor(clMaroon);
  TVYRInplaceInfo info;
  info.Parent = s.Host;
  info.Bounds = TRect(10, 10, 200, 30);
  info.TextBounds = info.Bounds;
  TComponent* component = nullptr;
  ASSERT_TRUE(s.E()->CreateInplaceEdit(info, component));
  TFreeGuard<TComponent> free(component);
  auto* edit = dynamic_cast<TVYREdit*>(component);
  ASSERT_NE(nullptr, edit);
  EXPECT_EQ(clYellow, edit->Style()->GetContentColor(true));
  EXPECT_EQ(clNavy, edit->Style()->GetTextColor(true));
  EXPECT_EQ(clMaroon, edit->StyleButton()->GetTextColor(absNormal));
  ASSERT_NE(nullptr, edit->InnerEdit());
  EXPECT_EQ(clYellow, edit->InnerEdit()->Color()) << "the box shows the colour";
  EXPECT_EQ(clNavy, edit->InnerEdit()->Font()->Color());
}

TEST(TreeListEvents, EditCreateWithoutAnEditorOrHandledStillGivesATextEdit)
{
  TScope s;
  TVYRInplaceInfo info;
  info.Parent = s.Host;
  int32_t asked = 0;
  s.E()->OnEditCreate = [&](TObject* ASender, const TVYRInplaceInfo&, bool&) -> TComponent* {
    EXPECT_EQ(ASender, s.E());
    ++asked;
    return nullptr;
  };
  TComponent* edit = nullptr;
  ASSERT_TRUE(s.E()->CreateInplaceEdit(info, edit));
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->InheritsFrom(TVYREdit::StaticClass()));
  edit->Free();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// In-place editing, with input posted to the windows as the user's would arrive

namespace
{
// An edit box that moves with the arrow keys itself.
class TArrowsEdit : public TVYREdit
{
  VYR_CLASS(TArrowsEdit, TVYREdit)
public:
  using TVYREdit::TVYREdit;
  void WndProc(TMessage& AMessage) override
  {
    TVYREdit::WndProc(AMessage);
    if (AMessage.Msg == WM_GETDLGCODE)
      AMessage.Result |= DLGC_WANTARROWS;
  }
};
VYR_IMPLEMENT_CLASS(TArrowsEdit, TVYREdit)

struct TEditScope : TInputScope
{
  std::vector<TVYRTreeListNode*> N;
  std::vector<String> Events;

  explicit TEditScope(int32_t ACount = 5)
  {
    E()->OptionsBehavior()->SetEditing(true);
    for (const wchar_t* caption : {L"Title", L"Artist"})
      E()->Columns()->Add(caption)->SetWidth(120);
    N = AddNodes(ACount);
    for (TVYRTreeListNode* node : N)
      node->SetValue(1, L"by " + node->GetValue(0));
    E()->OnEditing = [this](TObject*, int32_t AColumn, int32_t ARow, String& AValue)
    { Events.push_back(L"editing " + IntToStr(AColumn) + L":" + IntToStr(ARow) + L" " + AValue); };
    E()->OnEdited = [this](TObject*, int32_t AColumn, int32_t ARow)
    { Events.push_back(L"edited " + IntToStr(AColumn) + L":" + IntToStr(ARow)); };
    SetForegroundWindow(Form->Handle());
    PumpUntil([&] { return GetForegroundWindow() == Form->Handle(); }, 3000);
    Host->SetFocus();
    Application->ProcessMessages();
  }
  TVYRTreeListEditingController* C() const { return E()->EditingController(); }
  TWinControl* Editor() const
  {
    TComponent* edit = C()->Edit();
    return edit && edit->InheritsFrom(TWinControl::StaticClass()) ? static_cast<TWinControl*>(edit) : nullptr;
  }
  HWND EditorHandle() const { return Editor() ? Editor()->Handle() : nullptr; }
  // The focus is in the editor (or a window inside it).
  bool EditorFocused() const
  {
    const HWND focus = GetFocus(), editor = EditorHandle();
    return editor && focus && (focus == editor || IsChild(editor, focus));
  }
  static LPARAM At(const TPoint& P) { return MAKELPARAM(P.X, P.Y); }
  void PostClick(const TPoint& P) const
  {
    PostMessageW(Host->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, At(P));
    PostMessageW(Host->Handle(), WM_LBUTTONUP, 0, At(P));
  }
  void PostDblClick(const TPoint& P) const
  {
    PostClick(P);
    PostMessageW(Host->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, At(P));
    PostMessageW(Host->Handle(), WM_LBUTTONUP, 0, At(P));
  }
  void PostKey(uint16_t AKey) const
  {
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, AKey, 1);
    PostMessageW(focus, WM_KEYUP, AKey, 0xC0000001);
  }
  void PostChar(wchar_t AChar) const { PostMessageW(GetFocus(), WM_CHAR, AChar, 1); }
  // Posted input settles: the queue drained (a marker posted last came back).
  void Settle() const
  {
    bool done = false;
    TVYRMainThread::RunPostponed([&done] { done = true; });
    EXPECT_TRUE(PumpUntil([&] { return done; }, 5000));
    Application->ProcessMessages();
  }
  // Double-clicks the node's text and waits for the editor to take the focus.
  bool OpenByDblClick(TVYRTreeListNode* ANode)
  {
    PostDblClick(FlagPoint(ANode, hofNodeCellText));
    return PumpUntil([&] { return EditorFocused(); }, 5000);
  }
  // Replaces the editor's text by typing.
  void Type(const String& AText) const
  {
    if (IVYRInplaceControl* editor = C()->EditIntf())
      editor->InplaceSetValue(Variant(String()));
    for (wchar_t ch : AText)
      PostChar(ch);
    Settle();
  }
};
} // namespace

// Test resource: desktop
TEST(TreeListInplaceEditing, ADoubleClickOnTheTextOpensAnEditBoxOverTheCell)
{
  TEditScope s;
  ASSERT_TRUE(s.OpenByDblClick(s.N[1]));
  TWinControl* editor = s.Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->InheritsFrom(TVYREdit::StaticClass()));
  EXPECT_EQ(editor->Parent(), static_cast<TWinControl*>(s.Host));
  EXPECT_EQ(s.C()->EditIntf()->InplaceGetValue().AsString(), L"Node 1") << "the cell text moved in";
  TVYRTreeListContentCell* cell;
  ASSERT_TRUE(s.Content()->ViewItems()->Find(s.N[1], cell));
  const TRect row = cell->GetBounds();
  const TVYRInplaceInfo& params = s.C()->Params();
  EXPECT_EQ(params.RowIndex, 1);
  EXPECT_EQ(params.ColumnIndex, 0);
  EXPECT_EQ(editor->Top(), row.Top + 1);
  EXPECT_EQ(editor->Height(), 18);
  EXPECT_EQ(editor->Left(), params.TextBounds.Left - 2);
  EXPECT_EQ(editor->Left() + editor->Width(), s.HeaderBounds(0).Right - 1) << "the vertical grid line stays";
  EXPECT_GT(params.TextBounds.Left, params.Bounds.Left) << "the first column's indent";
  EXPECT_TRUE(s.C()->IsEditing(s.N[1], s.E()->Columns()->Items(0)));
  EXPECT_FALSE(s.C()->IsEditing(s.N[1], s.E()->Columns()->Items(1)));
  EXPECT_TRUE(s.Events.empty());
}

// Test resource: desktop
TEST(TreeListInplaceEditing, DoubleClickOnTheExpandButtonExpandsOnly)
{
  TEditScope s;
  s.Add({L"child"}, s.N[0]);
  // The double click itself (its first press is a plain click on the button, which toggles too).
  const LPARAM at = TEditScope::At(s.FlagPoint(s.N[0], hofExpandButton));
  PostMessageW(s.Host->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(s.Host->Handle(), WM_LBUTTONUP, 0, at);
  s.Settle();
  EXPECT_TRUE(s.N[0]->Expanded());
  EXPECT_FALSE(s.C()->IsEditing());
  // On the text the same double click opens the editor and leaves the expansion.
  s.N[0]->SetExpanded(false);
  s.Settle();
  const LPARAM text = TEditScope::At(s.FlagPoint(s.N[0], hofNodeCellText));
  PostMessageW(s.Host->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, text);
  PostMessageW(s.Host->Handle(), WM_LBUTTONUP, 0, text);
  ASSERT_TRUE(PumpUntil([&] { return s.EditorFocused(); }, 5000));
  EXPECT_FALSE(s.N[0]->Expanded());
}

// Test resource: desktop
TEST(TreeListInplaceEditing, EnterStoresFiresTheEventsClosesAndShowsTheFocusedNode)
{
  TEditScope s(60);
  // The focus far below the visible rows; the edit is on the first row.
  s.E()->SetFocusedObject(s.N[45], true, false);
  s.Settle();
  int32_t first = -1, last = -1;
  ASSERT_TRUE(s.E()->ViewRows()->GetVisibleRows(first, last));
  ASSERT_LT(last, 45);
  s.E()->StartEditing(s.N[0], s.E()->Columns()->Items(1));
  ASSERT_TRUE(PumpUntil([&] { return s.EditorFocused(); }, 5000));
  const HWND editor = s.EditorHandle();
  s.Type(L"new");
  s.PostKey(VK_RETURN);
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(s.N[0]->GetValue(1), L"new");
  EXPECT_EQ(s.Events, (std::vector<String>{L"editing 1:0 new", L"edited 1:0"}));
  ASSERT_TRUE(s.E()->ViewRows()->GetVisibleRows(first, last));
  EXPECT_TRUE(first <= 45 && 45 <= last) << "the focused node scrolled into view";
  EXPECT_FALSE(IsWindow(editor)) << "the editor is gone after the message";
  EXPECT_TRUE(s.E()->Focused()) << "the focus went back to the tree list";
}

// Test resource: desktop
TEST(TreeListInplaceEditing, EscapeClosesWithoutStoringOrEvents)
{
  TEditScope s;
  ASSERT_TRUE(s.OpenByDblClick(s.N[2]));
  EXPECT_FALSE(s.C()->IsModified()) << "at the start";
  s.PostChar(L'x');
  s.Settle();
  EXPECT_TRUE(s.C()->IsModified()) << "after one character";
  const HWND editor = s.EditorHandle();
  s.PostKey(VK_ESCAPE);
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_FALSE(s.C()->IsModified());
  EXPECT_EQ(s.N[2]->GetValue(0), L"Node 2");
  EXPECT_TRUE(s.Events.empty());
  EXPECT_FALSE(IsWindow(editor));
}

// Test resource: desktop
TEST(TreeListInplaceEditing, DownStoresAndFocusesTheNextRow)
{
  TEditScope s;
  ASSERT_TRUE(s.OpenByDblClick(s.N[1]));
  EXPECT_EQ(s.E()->FocusedObject(), s.N[1]);
  s.Type(L"moved on");
  s.PostKey(VK_DOWN);
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(s.N[1]->GetValue(0), L"moved on");
  EXPECT_EQ(s.E()->FocusedObject(), s.N[2]);
  EXPECT_EQ(s.Events.size(), 2u);
}

// Test resource: desktop
TEST(TreeListInplaceEditing, ScrollingClosesWithoutStoringOrScrollingBack)
{
  TEditScope s(60);
  ASSERT_TRUE(s.OpenByDblClick(s.N[2]));
  s.Type(L"dropped");
  s.E()->ScrollByLines(5, mwdDown);
  s.Settle();
  const int32_t scrolled = s.E()->ViewportY();
  EXPECT_GT(scrolled, 0);
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(s.N[2]->GetValue(0), L"Node 2");
  EXPECT_TRUE(s.Events.empty());
  s.Settle();
  EXPECT_EQ(s.E()->ViewportY(), scrolled) << "no scroll back to the edited row";

  // A host that asks for it applies the text instead.
  s.E()->SetViewportY(0);
  s.C()->SetApplyOnChanges(true);
  ASSERT_TRUE(s.OpenByDblClick(s.N[2]));
  s.Type(L"kept");
  s.E()->ScrollByLines(5, mwdDown);
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(s.N[2]->GetValue(0), L"kept");
  EXPECT_GT(s.E()->ViewportY(), 0);
}

// Test resource: desktop
TEST(TreeListInplaceEditing, HiddenCellsAreRefusedAndTheControllerStaysUsable)
{
  TEditScope s;
  TVYRTreeListNode* child = s.Add({L"child"}, s.N[0]);
  TVYRTreeListColumn* artist = s.E()->Columns()->Items(1);
  artist->SetVisible(false);
  s.Settle();
  ExpectRaises<EVYRTreeListException>([&] { s.E()->StartEditing(s.N[0], artist); }, L"Cannot edit a hidden cell");
  ExpectRaises<EVYRTreeListException>([&] { s.E()->StartEditing(child, nullptr); }, L"Cannot edit a hidden cell");
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_FALSE(s.C()->IsLocked());
  // Editing switched off: nothing opens, nothing raises.
  s.E()->OptionsBehavior()->SetEditing(false);
  s.E()->StartEditing(child, nullptr);
  EXPECT_FALSE(s.C()->IsEditing());
  s.E()->OptionsBehavior()->SetEditing(true);
  s.E()->StartEditing(s.N[0], s.E()->Columns()->Items(0));
  EXPECT_TRUE(s.C()->IsEditing());
}

// Test resource: desktop
TEST(TreeListInplaceEditing, ARaisingEditingHandlerStillClosesAsApplied)
{
  TEditScope s;
  ASSERT_TRUE(s.OpenByDblClick(s.N[1]));
  s.Type(L"refused");
  s.E()->OnEditing = [](TObject*, int32_t, int32_t, String&) { throw Exception(L"no such title"); };
  ExpectRaises<Exception>([&] { s.C()->Apply(); }, L"no such title");
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_FALSE(s.C()->IsLocked());
  EXPECT_EQ(s.N[1]->GetValue(0), L"Node 1");
  EXPECT_TRUE(s.Events.empty()) << "OnEdited does not follow";
  s.Settle();
}

// Test resource: desktop
TEST(TreeListInplaceEditing, EnterAndTheClickModesStartEditing)
{
  TEditScope s;
  // Enter on the tree list edits the focused node in the focused column.
  s.E()->SetFocusedObject(s.N[3]);
  s.E()->SetFocusedColumn(s.E()->Columns()->Items(1));
  s.PostKey(VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return s.EditorFocused(); }, 5000));
  EXPECT_TRUE(s.C()->IsEditing(1, 3));
  EXPECT_EQ(s.C()->EditIntf()->InplaceGetValue().AsString(), L"by Node 3");
  s.PostKey(VK_ESCAPE);
  s.Settle();
  ASSERT_FALSE(s.C()->IsEditing());

  // A single click opens nothing in the double-click mode, an editor in the single-click mode.
  s.PostClick(s.FlagPoint(s.N[2], hofNodeCellText));
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  s.E()->OptionsBehavior()->SetEditingStartingMode(esmOnSingleClick);
  s.PostClick(s.FlagPoint(s.N[2], hofNodeCellText));
  ASSERT_TRUE(PumpUntil([&] { return s.EditorFocused(); }, 5000));
  EXPECT_TRUE(s.C()->IsEditing(0, 2));
}

// Test resource: desktop
TEST(TreeListInplaceEditing, AHandlerMayRefuseTheEditorOrGiveOneWithoutTheInterface)
{
  TEditScope s;
  TVYRTreeListColumn* title = s.E()->Columns()->Items(0);
  // Handled without an editor: no editing, no error.
  s.E()->OnEditCreate = [](TObject*, const TVYRInplaceInfo&, bool& AHandled) -> TComponent*
  {
    AHandled = true;
    return nullptr;
  };
  s.E()->StartEditing(s.N[0], title);
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_FALSE(s.C()->IsLocked());
  // A component the controller cannot talk to goes again, after the current message.
  const int32_t before = LiveObjects(L"TComponent");
  TVYRInplaceInfo seen;
  s.E()->OnEditCreate = [&](TObject*, const TVYRInplaceInfo& AParams, bool&) -> TComponent*
  {
    seen = AParams;
    return New<TComponent>(nullptr);
  };
  s.E()->StartEditing(s.N[3], title);
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(seen.RowIndex, 3);
  EXPECT_EQ(seen.Parent, static_cast<TWinControl*>(s.Host));
  s.Settle();
  EXPECT_EQ(LiveObjects(L"TComponent"), before);
}

// Test resource: desktop
TEST(TreeListInplaceEditing, AnEditorThatWantsArrowsAndAKeyHandlerKeepTheirKeys)
{
  TEditScope s;
  s.E()->OnEditCreate = [](TObject*, const TVYRInplaceInfo& AParams, bool&) -> TComponent*
  { return New<TArrowsEdit>(AParams); };
  ASSERT_TRUE(s.OpenByDblClick(s.N[1]));
  ASSERT_TRUE(s.C()->Edit()->InheritsFrom(TArrowsEdit::StaticClass()));
  s.Type(L"typed");
  s.PostKey(VK_DOWN);
  s.Settle();
  EXPECT_TRUE(s.C()->IsEditing()) << "Down stays in the editor";
  EXPECT_EQ(s.E()->FocusedObject(), s.N[1]);
  // A key handler that swallows Enter keeps the edit open; Escape still closes it.
  s.E()->OnEditKeyDown = [](TObject*, uint16_t& AKey, TShiftState) { if (AKey == VK_RETURN) AKey = 0; };
  s.PostKey(VK_RETURN);
  s.Settle();
  EXPECT_TRUE(s.C()->IsEditing());
  s.PostKey(VK_ESCAPE);
  s.Settle();
  EXPECT_FALSE(s.C()->IsEditing());
  EXPECT_EQ(s.N[1]->GetValue(0), L"Node 1");
  EXPECT_TRUE(s.Events.empty());
}
