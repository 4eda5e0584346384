/*
 * Checks the tree list's nodes, columns, groups, value comparison and slot pool without a window.
 * Nodes, columns and groups are created on a recording engine and report to it through
 * IVYRTreeList; a test usually calls Reset to drop what its setup caused, makes one change and
 * compares the record. Column layouts travel as hex text through an ini object in memory, written
 * by Hex and read by LoadHex. TTree holds one recording engine and frees it with all that hangs on
 * it, so node, column and group pointers end with their TTree. The comparison and pool tests need
 * no engine.
 */
#include "TestUtils.h"
#include "System.Streams.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.MUI.h"
#include "VYR.UI.Controls.TreeList.Types.h"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace
{
// What nodes, columns and groups tell their engine, recorded; no engine exists below the view.
class TRecordingTreeList : public TVYRUnknownObject, public IVYRTreeList
{
  VYR_CLASS(TRecordingTreeList, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRTreeList)
  VYR_INTERFACES_END
public:
  // SortBy and GroupBy are made by their member initializers before this body runs, so both lists
  // exist by the time the columns can ask for them.
  TRecordingTreeList()
  {
    Root = New<TVYRTreeListStringNode>(this);
    Columns = New<TVYRTreeListColumns>(this);
    Groups = New<TVYRTreeListGroups>(this);
  }
  // The parts are freed here, while this object can still answer their calls. The sort and group
  // lists go last, because a column that is freed takes itself out of them.
  void BeforeDestruction() override
  {
    Groups->Free();
    Columns->Free();
    Root->Free();
    SortBy->Free();
    GroupBy->Free();
    TVYRUnknownObject::BeforeDestruction();
  }

  // The brackets are counted, not just noted, so a depth of 0 after an action means that each
  // opened one was closed, also when a handler raised.
  void STDMETHODCALLTYPE BeginLongOperation() override { ++LongDepth; }
  void STDMETHODCALLTYPE EndLongOperation() override { --LongDepth; }
  void STDMETHODCALLTYPE BeginUpdate() override { ++UpdateDepth; }
  void STDMETHODCALLTYPE EndUpdate() override { --UpdateDepth; }
  // Adds up over several calls: a test that wants the bits of one action has to call Reset before
  // it.
  void STDMETHODCALLTYPE Changed(const TVYRTreeListChanges& AChanges) override
  {
    for (int32_t bit = 0; bit < 32; ++bit)
      if (AChanges.Contains(bit))
        Bits.insert(bit);
  }
  bool STDMETHODCALLTYPE ColumnsCanCustomizeOrder() override { return CanOrder; }
  bool STDMETHODCALLTYPE ColumnsCanCustomizeVisibility() override { return CanHide; }
  // A fixed answer, so a width of 77 in a test can only have come from a best fit.
  int32_t STDMETHODCALLTYPE CalculateBestFit(TVYRTreeListColumn*) override { return 77; }
  TVYRTreeListNode* STDMETHODCALLTYPE CreateNode() override { return New<TVYRTreeListStringNode>(this); }
  TVYRTreeListNodeList* STDMETHODCALLTYPE GetAbsoluteVisibleNodes() override { return nullptr; }
  bool STDMETHODCALLTYPE GetAutoCheckParents() override { return AutoCheckParents; }
  bool STDMETHODCALLTYPE GetAutoCheckChildren() override { return AutoCheckChildren; }
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetGroupByList() override { return GroupBy; }
  TPersistent* STDMETHODCALLTYPE GetObject() override { return nullptr; }
  TVYRTreeListNode* STDMETHODCALLTYPE GetRootNode() override { return Root; }
  TVYRTreeListColumnList* STDMETHODCALLTYPE GetSortByList() override { return SortBy; }
  HRESULT STDMETHODCALLTYPE QueryChildInterface(TObject*, REFIID, void** AObj) override
  {
    *AObj = nullptr;
    return E_NOINTERFACE;
  }
  void STDMETHODCALLTYPE GroupRemoving(TVYRTreeListGroup*) override {}
  void STDMETHODCALLTYPE DoNodeChecked(TVYRTreeListNode* ANode) override { Checked.push_back(ANode); }
  void STDMETHODCALLTYPE DoGetNodeChildren(TVYRTreeListNode* ANode) override
  {
    // Counted before the handler runs, so a request is recorded even when the handler raises.
    ++ChildrenAsked;
    if (OnGetNodeChildren)
      OnGetNodeChildren(ANode);
  }
  void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode* ANode) override { ++Removed; }
  // Leaves AValue as it came, so a node takes the selection it was asked to take.
  void STDMETHODCALLTYPE NodeSetSelected(TVYRTreeListNode*, bool& AValue) override {}
  void STDMETHODCALLTYPE NodeValuesChanged(int32_t AIndex) override { ValueChanges.push_back(AIndex); }

  // Clears the records but keeps the switches, the children handler, the sort and group lists and
  // the bracket depths. A bracket left open therefore still shows after a Reset.
  void Reset()
  {
    Bits.clear();
    Checked.clear();
    ValueChanges.clear();
    ChildrenAsked = 0;
  }

  TVYRTreeListNode* Root;
  TVYRTreeListColumns* Columns;
  TVYRTreeListGroups* Groups;
  TVYRTreeListColumnList* SortBy = New<TVYRTreeListColumnList>();
  TVYRTreeListColumnList* GroupBy = New<TVYRTreeListColumnList>();
  // A set, so a bit reported several times during one action counts once and tests can compare the
  // exact contents.
  std::set<int32_t> Bits;
  std::vector<TVYRTreeListNode*> Checked;
  std::vector<int32_t> ValueChanges;
  std::function<void(TVYRTreeListNode*)> OnGetNodeChildren;
  int32_t ChildrenAsked = 0;
  int32_t Removed = 0;
  int32_t UpdateDepth = 0;
  int32_t LongDepth = 0;
  bool AutoCheckParents = false;
  bool AutoCheckChildren = false;
  bool CanOrder = true;
  bool CanHide = true;
};
VYR_IMPLEMENT_CLASS(TRecordingTreeList, TVYRUnknownObject)

// A node class that keeps no values.
class TBareNode : public TVYRTreeListNode
{
  VYR_CLASS(TBareNode, TVYRTreeListNode)
public:
  using TVYRTreeListNode::TVYRTreeListNode;
  // Reading is overridden but SetValue is not, so a write reaches the base class, which is where
  // the refusal is tested.
  String GetValue(int32_t) const override { return String(); }
  int32_t GetValuesCount() const override { return 0; }
};
VYR_IMPLEMENT_CLASS(TBareNode, TVYRTreeListNode)

struct TTree
{
  TRecordingTreeList* List = New<TRecordingTreeList>();
  ~TTree() { List->Free(); }
  TRecordingTreeList* operator->() const { return List; }
};

using TBits = std::set<int32_t>;

// Lists the direct children in order by their first value. Asking for the count makes a node with
// lazy children load them.
std::vector<std::string> Captions(TVYRTreeListNode* AParent)
{
  std::vector<std::string> result;
  for (int32_t i = 0; i < AParent->ChildrenCount(); ++i)
    result.push_back(U8(AParent->Children(i)->GetValue(0)));
  return result;
}

// Goes by drawing position, while Columns->Items goes by the columns' own order; the layout tests
// depend on the two being different.
std::vector<std::string> DrawOrder(TVYRTreeListColumns* AColumns)
{
  std::vector<std::string> result;
  for (int32_t i = 0; i < AColumns->DrawOrder()->Count(); ++i)
    result.push_back(U8(AColumns->GetDrawingItem(i)->Caption()));
  return result;
}

// Returns the layout as the text stored in the ini. A fresh ini object for each call keeps an
// earlier layout from being read back by mistake.
String Hex(TVYRTreeListColumns* AColumns)
{
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  AColumns->ConfigSave(ini.Get(), L"Layout", L"TL.ColumnsData");
  return ini->ReadString(L"Layout", L"TL.ColumnsData", L"");
}

// The way back from Hex, using the same section and key. The text is written as it is given, so
// tests can pass cut or damaged layouts.
void LoadHex(TVYRTreeListColumns* AColumns, const String& AHex)
{
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  ini->WriteString(L"Layout", L"TL.ColumnsData", AHex);
  AColumns->ConfigLoad(ini.Get(), L"Layout", L"TL.ColumnsData");
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

TEST(TreeListNodes, LazyChildrenAreAskedForOnceAndFindLoadsNothing)
{
  TTree tree;
  TVYRTreeListNode* empty = tree->Root->AddChild({L"empty"});
  TVYRTreeListNode* full = tree->Root->AddChild({L"full"});
  // Marks the node as having children that are still to be asked for. The handler below adds one
  // for "full" and none for "empty".
  empty->SetHasChildren(true);
  full->SetHasChildren(true);
  tree->OnGetNodeChildren = [](TVYRTreeListNode* ANode) {
    if (ANode->GetValue(0) == L"full")
      ANode->AddChild({L"child"});
  };

  // Find looks at loaded children only.
  EXPECT_FALSE(empty->Find(L"child", 0, true));
  EXPECT_EQ(0, tree->ChildrenAsked);

  tree->Reset();
  // Counting the children raises the request. The handler adds nothing, so the node stops claiming
  // children, and the second count below does not ask again.
  EXPECT_EQ(0, empty->ChildrenCount());
  EXPECT_FALSE(empty->HasChildren());
  EXPECT_EQ(0, empty->ChildrenCount());
  EXPECT_EQ(1, tree->ChildrenAsked);

  EXPECT_EQ(1, full->ChildrenCount());
  EXPECT_TRUE(full->HasChildren());
  EXPECT_TRUE(full->ChildrenLoaded());
  // One request for each of the two nodes, although the second was asked for its children three
  // times.
  EXPECT_EQ(2, tree->ChildrenAsked);
  EXPECT_EQ(0, tree->UpdateDepth);
  EXPECT_EQ(0, tree->LongDepth);
}

TEST(TreeListNodes, RaisingChildrenHandlerClosesBracketsAndPassesOn)
{
  TTree tree;
  TVYRTreeListNode* node = tree->Root->AddChild();
  node->SetHasChildren(true);
  tree->OnGetNodeChildren = [](TVYRTreeListNode*) { throw EAbort(L"no children today"); };
  // The handler's exception must reach the caller unchanged, while the node still leaves both
  // brackets it opened around the call.
  ExpectRaises<EAbort>([&] { node->ChildrenCount(); }, L"no children today");
  EXPECT_EQ(0, tree->UpdateDepth);
  EXPECT_EQ(0, tree->LongDepth);
  // The failed load also takes away the mark that children are still to come.
  EXPECT_FALSE(node->HasChildren());
}

TEST(TreeListNodes, FindPrefersDirectChildrenAndIgnoresCase)
{
  TTree tree;
  TVYRTreeListNode* first = tree->Root->AddChild({L"first"});
  TVYRTreeListNode* deep = first->AddChild({L"Target"});
  TVYRTreeListNode* direct = tree->Root->AddChild({L"TARGET"});
  // Going down branch by branch would meet "Target" under the first node before "TARGET", so this
  // result shows that a node's direct children are looked at first.
  EXPECT_EQ(direct, tree->Root->Find(L"target", 0, true));
  EXPECT_EQ(deep, first->Find(L"target", 0, true));
  EXPECT_EQ(nullptr, tree->Root->Find(L"nothing", 0, true));

  deep->SetTag(42);
  TVYRTreeListNode* found = nullptr;
  // The last argument lets the search go below the direct children: tag 42 sits one level deeper,
  // so it is missed without it and found with it. The cast to int64_t picks the overload that
  // searches by tag.
  EXPECT_FALSE(tree->Root->Find(found, int64_t(42), false));
  EXPECT_TRUE(tree->Root->Find(found, int64_t(42), true));
  EXPECT_EQ(deep, found);
}

TEST(TreeListNodes, ParentAndIndexErrorsKeepTheTree)
{
  TTree tree;
  TVYRTreeListNode* a = tree->Root->AddChild({L"a"});
  TVYRTreeListNode* child = a->AddChild({L"child"});
  TVYRTreeListNode* grandchild = child->AddChild({L"grandchild"});
  // Hanging a node under its own descendant would close a circle and cut the branch off from the
  // root, so it is refused before anything moves.
  ExpectRaises<EVYRTreeListException>([&] { a->SetParent(grandchild); }, L"Invalid Parent");
  ExpectRaises<EVYRTreeListException>([&] { a->SetParent(a); }, L"Invalid Parent");
  EXPECT_EQ(tree->Root, a->Parent());
  EXPECT_EQ(grandchild, child->Children(0));

  tree->Root->AddChild({L"b"});
  tree->Root->AddChild({L"c"});
  // Three children allow the places 0 to 2. The check comes before the move, so the order is
  // unchanged after the error.
  ExpectRaises<EVYRTreeListException>([&] { a->SetIndex(3); }, L"Index out of range (3).  Must be >= 0 and < 3");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Captions(tree->Root));
  // The index is the place the node has afterwards: a goes to the end and the other two move up.
  a->SetIndex(2);
  EXPECT_EQ((std::vector<std::string>{"b", "c", "a"}), Captions(tree->Root));

  // Levels count from the root's children.
  EXPECT_EQ(0, a->Level());
  // a is level 0 and its child 1, which makes the grandchild 2; the root is not counted.
  EXPECT_EQ(2, grandchild->Level());
  EXPECT_TRUE(a->IsTopLevel());
  EXPECT_EQ(a, grandchild->TopLevel());
  EXPECT_TRUE(tree->Root->Contains(grandchild));
  EXPECT_FALSE(child->Contains(a));
}

TEST(TreeListNodes, ValuesGrowWithEmptyGapsAndReportOnlyChanges)
{
  TTree tree;
  TVYRTreeListNode* node = tree->Root->AddChild({L"one", L"two"});
  // Creating the node may have reported values already. The checks below compare the whole list of
  // reports, so it has to start empty.
  tree->Reset();
  // Two values exist, so writing index 4 makes the count 5 and leaves 2 and 3 as empty text.
  // Reading past the end, as with 9 below, gives empty text and does not add anything.
  node->SetValue(4, L"five");
  EXPECT_EQ(5, node->ValuesCount());
  EXPECT_EQ("", U8(node->GetValue(2)));
  EXPECT_EQ("", U8(node->GetValue(3)));
  EXPECT_EQ("five", U8(node->GetValue(4)));
  EXPECT_EQ("", U8(node->GetValue(9)));
  // Neither of these two writes is reported: the first sets the text that is already there, and
  // the second has a negative index and is ignored.
  node->SetValue(1, L"two");
  node->SetValue(-1, L"x");
  EXPECT_EQ(std::vector<int32_t>{4}, tree->ValueChanges);
  node->DeleteValues();
  EXPECT_EQ(0, node->ValuesCount());
  // Deleting all the values is reported once with index -1 and not once for each value.
  EXPECT_EQ((std::vector<int32_t>{4, -1}), tree->ValueChanges);

  TFreeGuard<TBareNode> bare(New<TBareNode>(tree.List));
  // The message names the object's real class, so the one who meets it sees which node type keeps
  // no values.
  ExpectRaises<ENotSupportedException>([&] { bare->SetValue(0, L"x"); }, L"TBareNode.SetValue");
}

// The first value's text is kept inside the node up to a length and in a block of its own past
// it: every change between the two, and the clearing ones, keep exactly the text set last.
TEST(TreeListNodes, FirstValueKeepsItsTextAtEveryLength)
{
  TTree tree;
  const int32_t inlineChars = TVYRTreeListStringNode::FirstInlineChars;
  // One text just fits inside the node, one is a single character too long, and one is far past
  // the limit.
  const String atLimit(inlineChars, L'a'), pastLimit(inlineChars + 1, L'b'), longer(300, L'c');
  TVYRTreeListNode* node = tree->Root->AddChild({L"x"});
  // Starting from "x", the order crosses the limit in both directions several times, goes through
  // empty text and replaces a long text after a short one.
  for (const String& text : {pastLimit, atLimit, longer, String(), pastLimit, String(L"short"), longer, atLimit})
  {
    node->SetValue(0, text);
    EXPECT_EQ(U8(text), U8(node->GetValue(0)));
    // The view does not own its characters, so it is read here, before the next pass changes the
    // node's text.
    std::wstring_view seen;
    ASSERT_TRUE(node->PeekValue(0, seen));
    EXPECT_EQ(text, String(seen));
  }
  node->SetValue(0, longer);
  // Adding later values must not disturb a first value that is kept in a block of its own.
  node->SetValue(2, L"third");
  EXPECT_EQ(U8(longer), U8(node->GetValue(0)));
  EXPECT_EQ("third", U8(node->GetValue(2)));
  // A capacity of 0 drops the values themselves, the first one included, and not just spare room.
  node->SetValuesCapacity(0);
  EXPECT_EQ(0, node->ValuesCount());
  EXPECT_EQ("", U8(node->GetValue(0)));
  node->SetValue(0, pastLimit);
  TVYRTreeListNode* copy = tree->Root->AddChild();
  copy->Assign(node);
  // The source is cleared before the copy is read, which would show up a copy that merely shared
  // the source's block.
  node->DeleteValues();
  EXPECT_EQ(U8(pastLimit), U8(copy->GetValue(0)));
  EXPECT_EQ("", U8(node->GetValue(0)));
}

TEST(TreeListNodes, ChangeBitsOfEachKindOfChange)
{
  TTree tree;
  struct TCase
  {
    const char* Name;
    std::function<void(TVYRTreeListNode*)> Action;
    TBits Expected;
  };
  // All the cases run on one node in this order, and some depend on it: "same image" sets the
  // index that "image" has just set and so must report nothing.
  const TCase cases[] = {
      {"add child", [](TVYRTreeListNode* N) { N->AddChild(); }, {3, 6, 7}},
      {"delete children", [](TVYRTreeListNode* N) { N->DeleteChildren(); }, {3}},
      {"check", [](TVYRTreeListNode* N) { N->SetChecked(true); }, {4}},
      {"image", [](TVYRTreeListNode* N) { N->SetImageIndex(3); }, {0}},
      {"same image", [](TVYRTreeListNode* N) { N->SetImageIndex(3); }, {}},
      {"check mark off", [](TVYRTreeListNode* N) { N->SetCheckMarkEnabled(false); }, {0}},
  };
  TVYRTreeListNode* node = tree->Root->AddChild();
  // Makes sure that there is more than the child from the first case to remove when the children
  // are deleted.
  node->AddChild();
  for (const TCase& c : cases)
  {
    // The expected sets are exact, so what the setup and the earlier cases reported has to go
    // first.
    tree->Reset();
    c.Action(node);
    EXPECT_EQ(c.Expected, tree->Bits) << c.Name;
    EXPECT_EQ(0, tree->UpdateDepth) << c.Name;
  }
}

TEST(TreeListNodes, CheckMarksFollowParentsAndChildren)
{
  TTree tree;
  TVYRTreeListNode* parent = tree->Root->AddChild();
  TVYRTreeListNode* one = parent->AddChild();
  TVYRTreeListNode* two = parent->AddChild();
  TVYRTreeListNode* grandchild = two->AddChild();

  tree->AutoCheckParents = true;
  one->SetChecked(true);
  // One of two children is checked, so the parent shows gray, and gray does not count as checked.
  EXPECT_EQ(cbGrayed, parent->CheckState());
  EXPECT_FALSE(parent->Checked());
  // Without loaded children a node shows its own mark.
  EXPECT_EQ(cbChecked, one->CheckState());
  // Switched off before the mark is taken back, so the rest of the test looks at the way down from
  // parent to children alone.
  tree->AutoCheckParents = false;
  one->SetChecked(false);

  tree->AutoCheckChildren = true;
  tree->Reset();
  parent->SetChecked(true);
  EXPECT_TRUE(one->Checked());
  EXPECT_TRUE(two->Checked());
  EXPECT_TRUE(grandchild->Checked());
  // Four nodes change and four reports arrive. The set comparison below adds that they are four
  // different nodes.
  EXPECT_EQ(4u, tree->Checked.size());
  EXPECT_EQ(std::set<TVYRTreeListNode*>({parent, one, two, grandchild}),
      std::set<TVYRTreeListNode*>(tree->Checked.begin(), tree->Checked.end()));
  // A child added under a checked parent starts checked while children follow their parents.
  EXPECT_TRUE(parent->AddChild()->Checked());

  // Grayed changes nothing; a disabled check mark keeps its state.
  one->SetCheckMarkEnabled(false);
  parent->SetChildrenCheckState(cbGrayed);
  EXPECT_TRUE(two->Checked());
  // The state goes to the children but passes by the one whose check mark was disabled, so that
  // node stays checked.
  parent->SetChildrenCheckState(cbUnchecked);
  EXPECT_FALSE(two->Checked());
  EXPECT_TRUE(one->Checked());
}

TEST(TreeListNodes, AssignCopiesDeepAndRefusesItsOwnTree)
{
  TTree tree;
  TVYRTreeListNode* source = tree->Root->AddChild({L"src", L"2"});
  source->SetTag(7);
  source->SetImageIndex(4);
  TVYRTreeListNode* lazy = source->AddChild({L"lazy"});
  lazy->SetHasChildren(true);
  // Gives one child to whichever node asks, whether that is the source's lazy node or its copy.
  tree->OnGetNodeChildren = [](TVYRTreeListNode* ANode) { ANode->AddChild({L"loaded"}); };

  TVYRTreeListNode* copy = tree->Root->AddChild({L"old"});
  // The target has content of its own, so the count of 1 below shows that its old child was
  // replaced and not joined by the new one.
  copy->AddChild({L"old child"});
  copy->Assign(source);
  EXPECT_EQ("src", U8(copy->GetValue(0)));
  EXPECT_EQ(2, copy->ValuesCount());
  EXPECT_EQ(7, copy->Tag());
  EXPECT_EQ(4, copy->ImageIndex());
  ASSERT_EQ(1, copy->ChildrenCount());
  EXPECT_EQ("lazy", U8(copy->Children(0)->GetValue(0)));
  // The lazy node's children had not been asked for before the copy, and they can still be reached
  // below its copy.
  ASSERT_EQ(1, copy->Children(0)->ChildrenCount());
  EXPECT_EQ("loaded", U8(copy->Children(0)->Children(0)->GetValue(0)));

  // From itself nothing happens; from an ancestor or a descendant it would destroy or grow
  // what it copies.
  source->Assign(source);
  EXPECT_EQ(1, source->ChildrenCount());
  EXPECT_EQ("src", U8(source->GetValue(0)));
  ExpectRaises<EVYRTreeListException>([&] { lazy->Assign(source); }, L"Invalid Parent");
  ExpectRaises<EVYRTreeListException>([&] { source->Assign(lazy); }, L"Invalid Parent");
  // Both refusals come before anything is cleared, so the source has kept its child and that child
  // its value.
  EXPECT_EQ(1, source->ChildrenCount());
  EXPECT_EQ("lazy", U8(lazy->GetValue(0)));
}

TEST(TreeListNodes, AFreedNodeLeavesItsParentAndGroup)
{
  TTree tree;
  TVYRTreeListNode* a = tree->Root->AddChild({L"a"});
  TVYRTreeListNode* b = tree->Root->AddChild({L"b"});
  TVYRTreeListGroup* group = tree->Groups->Add(L"g");
  b->SetGroup(group);
  // Freeing the node is all the caller does. The parent's list and the group's links have to drop
  // it on their own, or both would hold a dead pointer.
  b->Free();
  EXPECT_EQ(1, tree->Root->ChildrenCount());
  EXPECT_EQ(a, tree->Root->Children(0));
  EXPECT_EQ(0, group->Links()->Count());
}

TEST(TreeListNodes, InterfacesAnswerForTheNode)
{
  TTree tree;
  TVYRTreeListNode* node = tree->Root->AddChild();
  TVYRTreeListNode* child = node->AddChild();
  // Declared after the tree, so the interface references are given up before the nodes behind them
  // are freed.
  TComPtr<IVYRExpandableObject> expandable;
  ASSERT_TRUE(Supports(static_cast<TObject*>(node), expandable));
  EXPECT_TRUE(expandable->CanToggle());
  expandable->SetExpanded(true);
  EXPECT_TRUE(node->Expanded());
  TComPtr<IVYRTreeNodeLink> link;
  ASSERT_TRUE(Supports(static_cast<TObject*>(child), link));
  // Through this link the parent is the parent node as long as the child has no group; once it is
  // grouped, the group takes that place.
  EXPECT_EQ(node, link->GetParent());
  TVYRTreeListGroup* group = tree->Groups->Add(L"g");
  child->SetGroup(group);
  EXPECT_EQ(group, link->GetParent());
}

// ---------------------------------------------------------------------------------------------
// Columns

TEST(TreeListColumnLayout, SavesSevenBytesPerColumn)
{
  TTree tree;
  for (int i = 0; i < 3; ++i)
    tree->Columns->Add();
  // Seven bytes are 14 hex digits a column, and the records follow the order of the columns. The
  // first byte is the drawing position, here 0, 1 and 2; the last two are the width with the low
  // byte first, so 6400 is 0x0064, the width of 100.
  EXPECT_EQ("00ffffff01640001ffffff01640002ffffff016400", U8(Hex(tree->Columns)));

  // Sorted descending, hidden, wide, drawn first.
  TVYRTreeListColumn* last = tree->Columns->Items(2);
  last->SetWidth(300);
  // Drawing the last column first pushes the other two to the positions 1 and 2, so their records
  // change as well.
  last->SetDrawIndex(0);
  last->SetVisible(false);
  tree->SortBy->Add(last);
  last->SetSortDirection(sdDescending);
  // The records stay in column order although the third column is now drawn first. Its width of
  // 300 is 0x012c and is stored as 2c01.
  EXPECT_EQ("01ffffff01640002ffffff0164000001000000" "2c01", U8(Hex(tree->Columns)).substr(0, 42));
}

TEST(TreeListColumnLayout, LoadsWhatTheRecordsHold)
{
  TTree tree;
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    tree->Columns->Add(caption);
  // C first, then A, then B; B hidden and 50 wide; sorted by C descending, then A ascending.
  tree->Reset();
  LoadHex(tree->Columns, L"0100010001640002ffffff00320000010000016400");
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), DrawOrder(tree->Columns));
  EXPECT_FALSE(tree->Columns->Items(1)->Visible());
  EXPECT_EQ(50, tree->Columns->Items(1)->Width());
  // The hidden column takes no part in the sort, so the list holds the other two, in the order
  // given by their records and not by the columns.
  ASSERT_EQ(2, tree->SortBy->Count());
  EXPECT_EQ(tree->Columns->Items(2), tree->SortBy->Items(0));
  EXPECT_EQ(sdDescending, tree->Columns->Items(2)->SortDirection());
  EXPECT_EQ(sdAscending, tree->Columns->Items(0)->SortDirection());
  EXPECT_TRUE(tree->Bits.count(6));
  // What was loaded saves back the same.
  EXPECT_EQ("0100010001640002ffffff00320000010000016400", U8(Hex(tree->Columns)));
}

TEST(TreeListColumnLayout, MoreOrFewerRecordsThanColumns)
{
  {
    TTree tree;
    for (const wchar_t* caption : {L"A", L"B"})
      tree->Columns->Add(caption);
    // Three records for two columns: the third is not read.
    LoadHex(tree->Columns, L"01ffffff01640000ffffff01320002ffffff016400");
    // The first record puts A at position 1 and the second puts B at 0 with a width of 0x32, which
    // is 50.
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), DrawOrder(tree->Columns));
    EXPECT_EQ(50, tree->Columns->Items(1)->Width());
  }
  {
    TTree tree;
    for (const wchar_t* caption : {L"A", L"B", L"C", L"D"})
      tree->Columns->Add(caption);
    // Set before loading and different from the default, so that 60 afterwards means the layout
    // did not touch this column.
    tree->Columns->Items(3)->SetWidth(60);
    // Two records swap A and B; C and D keep their settings and draw after them.
    LoadHex(tree->Columns, L"01ffffff01640000ffffff016400");
    EXPECT_EQ((std::vector<std::string>{"B", "A", "C", "D"}), DrawOrder(tree->Columns));
    EXPECT_EQ(60, tree->Columns->Items(3)->Width());
  }
  {
    TTree tree;
    for (const wchar_t* caption : {L"A", L"B", L"C"})
      tree->Columns->Add(caption);
    // B's record claims position 9: it takes no part, and B stays after the ordered ones.
    LoadHex(tree->Columns, L"01ffffff01640009ffffff01640000ffffff016400");
    // The valid positions are 1 for A and 0 for C, which gives C, A, and then B.
    EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), DrawOrder(tree->Columns));
  }
}

TEST(TreeListColumnLayout, CustomizingOffAndFixedWidthsKeepTheirSettings)
{
  TTree tree;
  tree->Columns->Add(L"A");
  tree->Columns->Add(L"B")->SetCanResize(false);
  // Both switches are off, so the order and the visibility in the layout must be passed over,
  // while widths are still read.
  tree->CanHide = false;
  tree->CanOrder = false;
  // The records ask for A at position 1 and B at 0, both hidden, with widths of 0x20 and 0x30. A
  // takes its 32; B may not be resized and stays at 100.
  LoadHex(tree->Columns, L"01ffffff00200000ffffff003000");
  EXPECT_TRUE(tree->Columns->Items(0)->Visible());
  EXPECT_EQ(32, tree->Columns->Items(0)->Width());
  EXPECT_EQ(100, tree->Columns->Items(1)->Width());
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), DrawOrder(tree->Columns));
}

TEST(TreeListColumnLayout, DamagedValuesLoadWithoutHarm)
{
  TTree tree;
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    tree->Columns->Add(caption);
  // Gives the first load a sort to remove, so the reset is tested from the start.
  tree->SortBy->Add(tree->Columns->Items(0));
  tree->Columns->Items(0)->SetSortDirection(sdAscending);
  const String saved = L"0100010001640002ffffff00320000010000016400";
  // Every prefix, and text that is no hex at all: the sort is reset every time.
  for (size_t n = 0; n <= saved.size(); ++n)
  {
    tree->Reset();
    LoadHex(tree->Columns, saved.substr(0, n));
    EXPECT_TRUE(tree->Bits.count(6)) << n;
    // The full text sorts by two columns, so a cut one can give two at most. More would mean that
    // columns from an earlier pass had stayed in the list.
    EXPECT_LE(tree->SortBy->Count(), 2) << n;
  }
  tree->SortBy->Add(tree->Columns->Items(1));
  tree->Reset();
  // Unlike a missing key, text that cannot be read counts as a layout without records: the sort is
  // emptied and the column added just before loses its direction.
  LoadHex(tree->Columns, L"zz!!");
  EXPECT_EQ(0, tree->SortBy->Count());
  EXPECT_EQ(sdDefault, tree->Columns->Items(1)->SortDirection());
  EXPECT_TRUE(tree->Bits.count(6));

  // Two records claiming one place in the sort: the later takes it, the other has no direction.
  LoadHex(tree->Columns, L"0007000001640001010000016400");
  ASSERT_EQ(1, tree->SortBy->Count());
  EXPECT_EQ(tree->Columns->Items(1), tree->SortBy->Items(0));
  EXPECT_EQ(sdDefault, tree->Columns->Items(0)->SortDirection());
  EXPECT_EQ(sdDescending, tree->Columns->Items(1)->SortDirection());

  // A missing key changes nothing at all.
  tree->Reset();
  // This ini has neither the section nor the key, so the load has to leave the sort of the step
  // before and report nothing.
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  tree->Columns->ConfigLoad(ini.Get(), L"Layout", L"TL.ColumnsData");
  EXPECT_TRUE(tree->Bits.empty());
  EXPECT_EQ(1, tree->SortBy->Count());

  // A direction code other than the two a layout holds keeps the column's place in the sort,
  // ascending; the layout then saves the code of that direction.
  for (const wchar_t* code : {L"07", L"02", L"ff"})
  {
    SCOPED_TRACE(U8(code));
    // The first column asks for the second place in the sort with the odd code, the second column
    // for the first place, descending. The list must therefore hold them in reverse.
    LoadHex(tree->Columns, String(L"00") + code + L"010001640001010000016400");
    ASSERT_EQ(2, tree->SortBy->Count());
    EXPECT_EQ(tree->Columns->Items(1), tree->SortBy->Items(0));
    EXPECT_EQ(tree->Columns->Items(0), tree->SortBy->Items(1));
    EXPECT_EQ(sdAscending, tree->Columns->Items(0)->SortDirection());
    EXPECT_EQ(sdDescending, tree->Columns->Items(1)->SortDirection());
    // The first 28 digits are the records of these two columns. The odd code is not saved back:
    // the first record now has 00 in its second byte.
    EXPECT_EQ("0000010001640001010000016400", U8(Hex(tree->Columns)).substr(0, 28));
  }
}

TEST(TreeListColumns, WidthsFitsAndVisibility)
{
  TTree tree;
  TVYRTreeListColumn* column = tree->Columns->Add(L"A");
  // A column that fits itself to its content cannot be resized by hand as long as that setting is
  // on.
  column->SetAutoBestFit(true);
  EXPECT_FALSE(column->CanResize());
  tree->Reset();
  column->SetWidth(0);
  // A width below the minimum becomes 2. Setting a width directly also ends the automatic fit,
  // since otherwise the next fit would replace it.
  EXPECT_EQ(2, column->Width());
  EXPECT_FALSE(column->AutoBestFit());
  EXPECT_EQ(TBits{2}, tree->Bits);

  column->SetCanResize(true);
  column->ApplyBestFit();
  // The recording engine's fixed answer, taken over as the width.
  EXPECT_EQ(77, column->Width());

  tree->SortBy->Add(column);
  column->SetSortDirection(sdAscending);
  tree->Reset();
  column->SetVisible(false);
  // A hidden column cannot stay in the sort: hiding it takes it out of the list and clears its
  // direction.
  EXPECT_EQ(0, tree->SortBy->Count());
  EXPECT_EQ(sdDefault, column->SortDirection());
  EXPECT_EQ((TBits{3, 6}), tree->Bits);

  // Deleting a column takes it out of every list.
  tree->GroupBy->Add(column);
  // From here the pointer is dead; the checks below look at the lists that could still hold it.
  column->Free();
  EXPECT_EQ(0, tree->GroupBy->Count());
  EXPECT_EQ(0, tree->Columns->DrawOrder()->Count());
}

TEST(TreeListColumns, LocalizeKeepsCaptionsWithoutKey)
{
  TTree tree;
  for (const wchar_t* caption : {L"A", L"B", L"C"})
    tree->Columns->Add(caption);
  LangFile()->WriteString(L"TreeListTest", L"c[0]", L"Name");
  LangFile()->WriteString(L"TreeListTest", L"c[1]", L"Size");
  // The language file is shared by the whole process, so it is cleared when the test ends, also
  // after a failure; other tests would see these texts otherwise.
  TLeaveGuard clear([] { LangFile()->Clear(); });
  tree->Columns->Localize(L"TreeListTest");
  EXPECT_EQ("Name", U8(tree->Columns->Items(0)->Caption()));
  EXPECT_EQ("Size", U8(tree->Columns->Items(1)->Caption()));
  // There is no key c[2], so the third column keeps the caption it was created with.
  EXPECT_EQ("C", U8(tree->Columns->Items(2)->Caption()));
}

// ---------------------------------------------------------------------------------------------
// Groups

TEST(TreeListGroups, CaptionsAreExactAndMovesKeepOwnership)
{
  TTree tree;
  TVYRTreeListGroup* rock = tree->Groups->Add(L"Rock");
  // Captions that differ in case are different groups. Adding an existing caption creates nothing
  // and returns the group already there.
  EXPECT_NE(rock, tree->Groups->Add(L"rock"));
  EXPECT_EQ(rock, tree->Groups->Add(L"Rock"));
  tree->Groups->Clear();

  TVYRTreeListGroup* a = tree->Groups->Add(L"A");
  TVYRTreeListGroup* b = tree->Groups->Add(L"B");
  TVYRTreeListGroup* c = tree->Groups->Add(L"C");
  TVYRTreeListGroup* d = tree->Groups->Add(L"D");
  tree->Reset();
  // The target counts places in the list as it was before the move: 3 is the place of D, so A and
  // C land in front of D and the result is B, A, C, D.
  tree->Groups->Move(3, {a, c});
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{b, a, c, d}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));
  // One report for the whole move, however many groups it took.
  EXPECT_EQ(TBits{12}, tree->Bits);
  // The dictionary still knows them all.
  EXPECT_EQ(c, tree->Groups->Find(L"C"));
  // A group named twice moves once.
  tree->Groups->Move(0, {d, d});
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{d, b, a, c}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));

  TTree other;
  TVYRTreeListGroup* foreign = other->Groups->Add(L"X");
  tree->Reset();
  ExpectRaises<EInvalidArgument>([&] { tree->Groups->Move(0, {a, foreign}); }, L"The group has different owner");
  // A came before the foreign group in the request and still has its place, so the owners are all
  // checked before the first group moves.
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{d, b, a, c}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));
  EXPECT_TRUE(tree->Bits.empty());
  // A target past either end of the list is that end.
  tree->Groups->Move(99, {d});
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{b, a, c, d}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));
  // A negative target is taken as 0, just as 99 above was taken as the end.
  tree->Groups->Move(-3, {c});
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{c, b, a, d}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));
}

// Linking a node to a group moves it between the groups' lists and tells the engine nothing:
// whoever links nodes reports the change once for all of them.
TEST(TreeListGroups, ANodesNewGroupIsReportedByTheCaller)
{
  TTree tree;
  TVYRTreeListNode* node = tree->Root->AddChild({L"a"});
  TVYRTreeListGroup* first = tree->Groups->Add(L"first");
  TVYRTreeListGroup* second = tree->Groups->Add(L"second");
  // Adding the node and the groups reports changes of its own, and the last check needs an empty
  // record.
  tree->Reset();
  node->SetGroup(first);
  EXPECT_EQ(first, node->Group());
  EXPECT_EQ(1, first->Links()->Count());
  // The node is in one group at a time: linking it to the second takes it out of the first group's
  // list with no separate call.
  node->SetGroup(second);
  EXPECT_EQ(0, first->Links()->Count());
  ASSERT_EQ(1, second->Links()->Count());
  EXPECT_EQ(node, second->Links()->Items(0));
  node->SetGroup(nullptr);
  EXPECT_EQ(0, second->Links()->Count());
  EXPECT_TRUE(tree->Bits.empty()) << "no change is reported for a new group";
}

TEST(TreeListGroups, OrderFollowsFirstNodesAndEmptyGroupsGo)
{
  TTree tree;
  TVYRTreeListNode* n1 = tree->Root->AddChild({L"1"});
  TVYRTreeListNode* n2 = tree->Root->AddChild({L"2"});
  TVYRTreeListNode* n3 = tree->Root->AddChild({L"3"});
  // The groups are added in an order that differs from the expected one, so the sort has to move
  // all three.
  TVYRTreeListGroup* empty = tree->Groups->Add(L"empty");
  TVYRTreeListGroup* late = tree->Groups->Add(L"late");
  TVYRTreeListGroup* early = tree->Groups->Add(L"early");
  n3->SetGroup(late);
  n1->SetGroup(early);
  n2->SetGroup(early);
  // A group's place comes from its first node: "early" starts at node 0 and "late" at node 2.
  // "empty" has no node to go by and comes last.
  tree->Groups->SortByNodeIndex();
  EXPECT_EQ((std::vector<TVYRTreeListGroup*>{early, late, empty}), std::vector<TVYRTreeListGroup*>(tree->Groups->begin(), tree->Groups->end()));

  n1->SetSelected(true);
  // One of its two nodes is selected, and that is not enough: the group counts as selected when
  // both are. Selecting the group then selects the rest.
  EXPECT_FALSE(early->Selected());
  early->SetSelected(true);
  EXPECT_TRUE(n2->Selected());
  EXPECT_TRUE(early->Selected());

  n3->Free();
  // Freeing the node has left "late" without links but has not removed it. Validate is the step
  // that drops the groups without nodes, here "late" and "empty".
  tree->Groups->Validate();
  EXPECT_EQ(1, tree->Groups->Count());
  EXPECT_EQ(nullptr, tree->Groups->Find(L"late"));
  // A group that goes takes its nodes' references with it.
  tree->Groups->Clear();
  // The nodes outlive their groups, so a reference left behind would point at freed memory.
  EXPECT_EQ(nullptr, n1->Group());
}

TEST(TreeListValueCompare, IntegerColumnsReadTheLeadingNumber)
{
  struct TCase { const wchar_t* Text; int32_t Value; };
  // Leading blanks and one sign are accepted, then the digits up to the first character that is
  // none. "$", "0x" and "x" start a hex number, so "0x1f" is 16 + 15 = 31. Text without a number
  // in front gives 0.
  const TCase cases[] = {
    {L"abc", 0}, {L"", 0}, {L"12abc", 12}, {L"  -7 apples", -7}, {L"+5", 5}, {L"$10", 16}, {L"0x1f", 31},
    {L"x10", 16}, {L"2147483647", 2147483647}, {L"-2147483648", INT32_MIN},
    // Past the range a number keeps its sign.
    {L"99999999999", INT32_MAX}, {L"-99999999999", INT32_MIN}, {L"$FFFFFFFFFF", INT32_MAX},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Value, vyTreeListLeadingInteger(c.Text)) << StringToUTF8(c.Text);
}

TEST(TreeListValueCompare, ModesOrderAsTheirColumnsDo)
{
  struct TCase { const wchar_t* A; const wchar_t* B; TVYRTreeListCompareMode Mode; int32_t Sign; };
  // As integers "abc" and "0" are both 0 and so equal. The smart mode compares digits inside a
  // text as numbers and ignores case, so "file2" comes before "File10"; as plain strings "9" comes
  // after "10", because the first characters decide.
  const TCase cases[] = {
    {L"9", L"10", tlcmInteger, -1},
    {L"abc", L"0", tlcmInteger, 0},
    // A difference would overflow here and turn the order round.
    {L"2147483647", L"-2", tlcmInteger, 1},
    {L"-2147483648", L"1", tlcmInteger, -1},
    {L"99999999999", L"-1", tlcmInteger, 1},
    {L"file2", L"File10", tlcmSmart, -1},
    {L"File10", L"file2", tlcmSmart, 1},
    {L"ABC", L"abc", tlcmSmart, 0},
    {L"9", L"10", tlcmString, 1},
    {L"b", L"a", tlcmUndefined, 1},
  };
  for (const TCase& c : cases)
  {
    int32_t r = vyTreeListCompareValues(c.A, c.B, c.Mode);
    // Reduces the result to -1, 0 or 1, since the comparison promises a sign and not a certain
    // size.
    EXPECT_EQ(c.Sign, (r > 0) - (r < 0)) << StringToUTF8(c.A) << " / " << StringToUTF8(c.B) << " mode " << int(c.Mode);
  }
}


// Slots are handed out once each and keep what their owner writes while the pool grows past its
// first blocks and takes blocks the pool threads prepared; every block goes back with the last slot.
TEST(TreeListSlotPool, SlotsStayApartAndEveryBlockGoesBack)
{
  // A multiple of 8, so the test can fill a slot completely with 22 words of 64 bits.
  constexpr size_t SlotSize = 176;
  constexpr size_t Largest = TVYRTreeListSlotPool::LargestBlockSize;
  TVYRTreeListSlotPool pool(SlotSize);

  // A small list stays in its first block: nothing is mapped ahead for it.
  std::vector<void*> small;
  for (int32_t i = 0; i < 1000; ++i)
    small.push_back(pool.Allocate());
  // A thousand slots take 176,000 bytes, which the first block holds. Equality also shows that no
  // further block was mapped in advance.
  EXPECT_EQ(size_t(TVYRTreeListSlotPool::FirstBlockSize), pool.MappedBytes());
  for (void* slot : small)
    pool.Release(slot);
  // There is no call to clean up: releasing the last slot in use is what gives the block back.
  EXPECT_EQ(0u, pool.MappedBytes());

  // Four threads fill slots side by side, far past the growth, and check them all at the end.
  constexpr int32_t Threads = 4, PerThread = 25000;
  // Each thread appends to its own vector, so the bookkeeping needs no lock and the pool is the
  // one thing they share.
  std::vector<std::vector<void*>> slots(Threads);
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < Threads; ++t)
    workers.emplace_back([&, t] {
      for (int32_t i = 0; i < PerThread; ++i)
      {
        auto* slot = static_cast<uint64_t*>(pool.Allocate());
        // Each word of the slot gets the thread number in its upper half and the counter in its
        // lower half. If another slot overlapped any part of this one, a word would no longer
        // match.
        for (size_t w = 0; w < SlotSize / 8; ++w)
          slot[w] = (uint64_t(t) << 32) | uint64_t(i);
        slots[t].push_back(slot);
      }
    });
  // All the threads have to be done before the slots are checked, or a slot could be read while
  // its owner is still writing.
  for (std::thread& worker : workers)
    worker.join();
  std::set<void*> distinct;
  // Mismatches are counted and reported once, because this compares 2.2 million words.
  int32_t damaged = 0;
  for (int32_t t = 0; t < Threads; ++t)
    for (int32_t i = 0; i < PerThread; ++i)
    {
      auto* slot = static_cast<uint64_t*>(slots[t][i]);
      distinct.insert(slot);
      for (size_t w = 0; w < SlotSize / 8; ++w)
        damaged += slot[w] != ((uint64_t(t) << 32) | uint64_t(i));
    }
  EXPECT_EQ(size_t(Threads * PerThread), distinct.size());
  EXPECT_EQ(0, damaged);
  // The set is ordered by address, so comparing neighbours is enough: slots at least 176 bytes
  // apart cannot overlap.
  for (auto it = distinct.begin(); std::next(it) != distinct.end() && it != distinct.end(); ++it)
    ASSERT_GE(static_cast<char*>(*std::next(it)) - static_cast<char*>(*it), ptrdiff_t(SlotSize));
  // What is mapped beyond the slots in use: the unused rest of the newest block and the blocks
  // ready ahead.
  const size_t used = size_t(Threads * PerThread) * SlotSize;
  EXPECT_GE(pool.MappedBytes(), used);
  EXPECT_LE(pool.MappedBytes(), used + used / 100 + (TVYRTreeListSlotPool::AheadBlocks + 1) * Largest);

  // The slots go back from the main thread although others took them, so releasing does not depend
  // on the thread that allocated.
  for (int32_t t = 0; t < Threads; ++t)
    for (void* slot : slots[t])
      pool.Release(slot);
  EXPECT_EQ(0u, pool.MappedBytes());
}

// Slots given back in batches serve later allocations as single ones do, a held pool keeps its
// blocks through them, and the batch with the last slots gives every block back.
TEST(TreeListSlotPool, BatchesGoBackLikeSingleSlots)
{
  for (bool held : {false, true})
  {
    SCOPED_TRACE(held ? "held" : "not held");
    TVYRTreeListSlotPool pool(64);
    if (held)
      pool.Hold();
    std::vector<void*> slots;
    for (int32_t i = 0; i < 100000; ++i)
      slots.push_back(pool.Allocate());
    // Taken while all the slots are in use, so it is the amount both later checks compare with.
    const size_t mapped = pool.MappedBytes();
    // Half go back in one batch; as many new ones take exactly those slots, no new memory.
    std::vector<void*> half(slots.begin(), slots.begin() + 50000);
    pool.ReleaseBatch(half.data(), half.size());
    // An empty batch with a null pointer is allowed and changes nothing.
    pool.ReleaseBatch(nullptr, 0);
    std::set<void*> reused;
    for (size_t i = 0; i < half.size(); ++i)
      reused.insert(pool.Allocate());
    // The same addresses are in use again, possibly handed out in another order. That is why the
    // first list still names every slot in use and can serve for the final release below.
    EXPECT_EQ(reused, std::set<void*>(half.begin(), half.end()));
    EXPECT_EQ(mapped, pool.MappedBytes());
    // Everything in batches of odd sizes, the last of them with the last slot.
    for (size_t i = 0; i < slots.size(); i += 777)
      pool.ReleaseBatch(slots.data() + i, std::min<size_t>(777, slots.size() - i));
    // 100,000 slots in batches of 777 make 129 batches, the last with 544. Without a hold that
    // batch empties the pool; with one the blocks stay mapped although no slot is in use.
    EXPECT_EQ(held ? mapped : 0u, pool.MappedBytes());
    if (held)
    {
      pool.Unhold();
      EXPECT_EQ(0u, pool.MappedBytes());
    }
  }
}

// A held pool keeps its blocks through a rebuild that frees every slot and makes as many again.
TEST(TreeListSlotPool, HeldBlocksServeTheRebuild)
{
  TVYRTreeListSlotPool pool(48);
  // Taken before the first allocation and kept over both rounds; each hold needs its Unhold for
  // the memory to go back.
  pool.Hold();
  std::vector<void*> slots;
  for (int32_t round = 0; round < 2; ++round)
  {
    for (int32_t i = 0; i < 200000; ++i)
      slots.push_back(pool.Allocate());
    // Measured at the peak of the round, before the release, so the comparison below would notice
    // a single block given back.
    const size_t mapped = pool.MappedBytes();
    for (void* slot : slots)
      pool.Release(slot);
    // The pointers have been given back, and leaving them in the list would release them a second
    // time in the next round.
    slots.clear();
    EXPECT_EQ(mapped, pool.MappedBytes()) << "round " << round;
  }
  // No slot is in use any more, so ending the hold is itself what gives the blocks back; no
  // further release has to follow.
  pool.Unhold();
  EXPECT_EQ(0u, pool.MappedBytes());
}
