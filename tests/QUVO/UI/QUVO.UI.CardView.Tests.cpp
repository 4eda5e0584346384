// Test resource: desktop
#include "MainThreadPump.h"
#include "QUVO.UI.CardView.h"
#include "TestUtils.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.Shell.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <vector>

namespace
{
// A card view on a shown form, its rows' area made exactly AContentWidth wide.
struct TCardScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TQUVOCardView* View = nullptr;

  // AMake lets a test supply a descendant of the card view. It gets the form as owner, so the form
  // frees the view in either case.
  explicit TCardScope(int32_t AContentWidth = 350, int32_t AHeight = 400, TQUVOCardView* (*AMake)(TComponent*) = nullptr)
  {
    Form->SetBounds(40, 40, AContentWidth + 120, AHeight + 60);
    View = AMake ? AMake(Form) : New<TQUVOCardView>(Form);
    View->SetBounds(0, 0, AContentWidth + 20, AHeight);
    View->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
    // How much of the width goes to borders is known only after a first layout, so the view is
    // then corrected by the difference. If 370 pixels gave rows an area of 352 and 350 were
    // wanted, the new width would be 370 + 350 - 352 = 368.
    View->SetWidth(View->Width() + AContentWidth - Content()->ViewItemsArea().Width());
    Application->ProcessMessages();
  }
  ~TCardScope()
  {
    // A simulated mouse press can leave the capture with the view, so it is given up before the
    // window goes away.
    ReleaseCapture();
    Form->Free();
  }
  TCardScope(const TCardScope&) = delete;
  TCardScope& operator=(const TCardScope&) = delete;

  TQUVOCardViewSubClass* Engine() const { return View->SubClass(); }
  TQUVOCardViewOptionsView* Options() const { return View->OptionsView(); }
  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  // One painter serves all cards, so a test calls Initialize with a card before it reads
  // rectangles or texts. What it holds otherwise belongs to the card handled last.
  TQUVOCardViewSubClassNodeViewInfo* Painter() const
  {
    return static_cast<TQUVOCardViewSubClassNodeViewInfo*>(Content()->NodeViewInfo());
  }
  // The index counts view items, not cards. A group header takes a place of its own and moves the
  // cards after it up by one.
  TQUVOCardViewSubClassContentCell* Cell(int32_t AIndex) const
  {
    return static_cast<TQUVOCardViewSubClassContentCell*>(Content()->ViewItems()->Items(AIndex));
  }
  int32_t CellCount() const { return Content()->ViewItems()->Count(); }
  std::vector<TQUVOCardViewItem*> AddCards(int32_t ACount, TVYRTreeListNode* AParent = nullptr)
  {
    std::vector<TQUVOCardViewItem*> cards;
    // Groups the additions into one update. The layout follows later, so callers pump messages
    // before they ask for cells.
    TUpdateGuard<TVYRTreeListSubClass> update(Engine());
    for (int32_t i = 0; i < ACount; ++i)
      cards.push_back(static_cast<TQUVOCardViewItem*>(
          (AParent ? AParent : View->RootNode())->AddChild({L"Card " + IntToStr(i + 1), L"first", L"second"})));
    return cards;
  }
  // Seven cards 100 wide, 10 apart across and 4 apart down, each ANodeHeight high.
  std::vector<TQUVOCardViewItem*> SevenCards(int32_t ANodeHeight = 60)
  {
    // With a content width of 350 these sizes put three cards in a row, since 3 * 100 + 2 * 10 =
    // 320 fits and a fourth would need 430. Seven cards therefore make rows of 3, 3 and 1.
    Options()->Nodes()->SetHeight(ANodeHeight);
    Options()->SetCellWidth(100);
    Options()->SetCellSpacingHorz(10);
    Options()->SetCellSpacingVert(4);
    std::vector<TQUVOCardViewItem*> cards = AddCards(7);
    Application->ProcessMessages();
    return cards;
  }
  // The index of the view item of an object.
  TVYRTreeListContentCell* CellOf(TObject* AObject) const
  {
    // Callers use the result without a check, so the object must already have a view item, which
    // takes a layout after it was added.
    TVYRTreeListContentCell* cell = nullptr;
    Content()->ViewItems()->Find(AObject, cell);
    return cell;
  }
  // The engine's hit test at a point in cell coordinates of the object's item.
  TVYRHitTestInfo* HitAt(TObject* AObject, const TPoint& P) const
  {
    // The given point counts from the card's top-left corner and the engine expects view
    // coordinates, hence the shift by the card's bounds.
    const TRect r = CellOf(AObject)->GetBounds();
    Engine()->UpdateHitTest(TPoint(r.Left + P.X, r.Top + P.Y));
    return Engine()->HitTest();
  }
  void ClickAt(TObject* AObject, const TPoint& P) const
  {
    // Press and release go straight to the engine at the same point, so it counts as a click and
    // not as a drag, and the real cursor position plays no part.
    const TRect r = CellOf(AObject)->GetBounds();
    Engine()->MouseDown(mbLeft, TShiftState{}, r.Left + P.X, r.Top + P.Y);
    Engine()->MouseUp(mbLeft, TShiftState{}, r.Left + P.X, r.Top + P.Y);
  }
};
} // namespace

TEST(CardViewPlacement, CardsWrapAtTheContentWidthAndGroupsTakeRowsOfTheirOwn)
{
  {
    TCardScope scope;
    scope.SevenCards(60);
    const int32_t h = 60;
    ASSERT_EQ(7, scope.CellCount());
    // The column step is 100 + 10 and the row step 60 + 4, so card 4 starts the second row at (0,
    // 64) and card 7 the third at (0, 128).
    const int32_t lefts[] = {0, 110, 220, 0, 110, 220, 0};
    const int32_t tops[] = {0, 0, 0, h + 4, h + 4, h + 4, 2 * h + 8};
    for (int32_t i = 0; i < 7; ++i)
    {
      SCOPED_TRACE(i);
      EXPECT_EQ(lefts[i], scope.Cell(i)->Left());
      EXPECT_EQ(tops[i], scope.Cell(i)->Top());
      EXPECT_EQ(TRect(lefts[i], tops[i], lefts[i] + 100, tops[i] + h), scope.Cell(i)->GetClientBounds());
    }
    // Hit tests find a card by both coordinates, not only by its row.
    scope.Engine()->UpdateHitTest(TPoint(scope.Cell(4)->GetBounds().Left + 50, scope.Cell(4)->GetBounds().Top + 30));
    EXPECT_EQ(scope.Cell(4)->Data(), scope.Engine()->HitTest()->HitObject());
    // Five pixels left of the card is the middle of the 10 pixel gap. A search by row alone would
    // still report a card here.
    scope.Engine()->UpdateHitTest(TPoint(scope.Cell(4)->GetBounds().Left - 5, scope.Cell(4)->GetBounds().Top + 30));
    EXPECT_NE(scope.Cell(4)->Data(), scope.Engine()->HitTest()->HitObject());

    // A group from card 3 on: its header closes the first row and the cards go on below it.
    TVYRTreeListNode* root = scope.View->RootNode();
    // Cards 3 to 7 join the group while cards 1 and 2 stay without one, so the header has to break
    // off a row that still has room for a third card.
    TVYRTreeListGroup* group = scope.Engine()->Groups()->Add(L"Group");
    {
      TUpdateGuard<TVYRTreeListSubClass> update(scope.Engine());
      for (int32_t i = 2; i < 7; ++i)
        root->Children(i)->SetGroup(group);
      // Group links alone do not tell the view; the host asks for new rows.
      scope.Engine()->Changed(TVYRTreeListChanges{tlChangeStruct});
    }
    Application->ProcessMessages();
    // Seven cards and one header. The header comes at index 2, right after the two cards without a
    // group.
    ASSERT_EQ(8, scope.CellCount());
    ASSERT_TRUE(scope.Cell(2)->IsGroup());
    // The header's height is read from the view rather than fixed, as the test sets only the
    // height of the cards.
    const int32_t g = scope.Cell(2)->Height();
    EXPECT_GT(g, 0);
    EXPECT_EQ(0, scope.Cell(2)->Left());
    EXPECT_EQ(h + 4, scope.Cell(2)->Top());
    // Unlike a card, the header spans the whole content width, so nothing can stand beside it.
    EXPECT_EQ(scope.Content()->ContentSize().cx, scope.Cell(2)->GetClientBounds().Width());
    EXPECT_EQ(0, scope.Cell(3)->Left());
    // The first card of the group starts below the first row and the header, each followed by the
    // vertical gap: 60 + 4 + g + 4.
    EXPECT_EQ(h + g + 8, scope.Cell(3)->Top());
  }
  {
    // Narrower than one card: one card a row, and the content keeps a card's width.
    TCardScope scope(80);
    scope.SevenCards(60);
    for (int32_t i = 0; i < 3; ++i)
    {
      EXPECT_EQ(0, scope.Cell(i)->Left());
      EXPECT_EQ(i * 64, scope.Cell(i)->Top());
    }
    // The content is as wide as a whole card, 100, although only 80 pixels are visible.
    EXPECT_EQ(100, scope.Content()->ContentSize().cx);
  }
}

TEST(CardViewPlacement, RowModeSpansTheWidthAndCardModeReturnsToRows)
{
  TCardScope scope;
  scope.SevenCards(60);
  // A cell width of 0 switches to row mode, in which the width comes from the content and not from
  // the option.
  scope.Options()->SetCellWidth(0);
  Application->ProcessMessages();
  const int32_t width = scope.Content()->ContentSize().cx;
  // Starts at the second card, since each one is compared with the card above it.
  for (int32_t i = 1; i < 7; ++i)
  {
    EXPECT_EQ(0, scope.Cell(i)->GetClientBounds().Left);
    EXPECT_EQ(width, scope.Cell(i)->GetClientBounds().Width());
    EXPECT_GT(scope.Cell(i)->Top(), scope.Cell(i - 1)->Top());
  }
}

TEST(CardViewKeys, ArrowsMoveInTwoDimensionsWithinTheGrid)
{
  // Cards are numbered from 1 and stand in three columns: 1 2 3, then 4 5 6, then 7 alone. Left
  // and Right stop at the ends of a row instead of wrapping, and Down goes to the last card when
  // the place below is empty, so 5 and 6 both lead to 7.
  struct TCase
  {
    int32_t CellWidth;
    int32_t From;
    uint16_t Key;
    int32_t To;
  } cases[] = {
      {100, 3, VK_RIGHT, 3}, {100, 2, VK_RIGHT, 3}, {100, 2, VK_LEFT, 1}, {100, 4, VK_LEFT, 4},
      {100, 5, VK_DOWN, 7},  {100, 3, VK_DOWN, 6},  {100, 6, VK_DOWN, 7}, {100, 7, VK_DOWN, 7},
      {100, 7, VK_UP, 4},    {100, 1, VK_UP, 1},    {100, 5, VK_UP, 2},
      // Rows: Left and Right do nothing, Up and Down move one row.
      {0, 3, VK_LEFT, 3},    {0, 3, VK_RIGHT, 3},   {0, 3, VK_DOWN, 4},   {0, 3, VK_UP, 2},
  };
  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "width " << c.CellWidth << " from " << c.From << " key " << c.Key);
    // Width and focus are set anew for each case, so no case depends on where the one before it
    // ended.
    scope.Options()->SetCellWidth(c.CellWidth);
    Application->ProcessMessages();
    scope.View->SetFocusedNode(cards[c.From - 1]);
    // KeyDown takes the key by reference and may change it, so it gets a copy and the table stays
    // as it is.
    uint16_t key = c.Key;
    scope.Engine()->KeyDown(key, TShiftState{});
    EXPECT_EQ(cards[c.To - 1], scope.View->FocusedNode());
  }
}

TEST(CardViewKeys, EnterReportsTheFocusedNodeOnlyWithASelection)
{
  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  std::vector<TVYRTreeListNode*> reported;
  scope.View->SetOnNodeDblClicked([&](TObject*, TVYRTreeListNode* ANode) { reported.push_back(ANode); });
  uint16_t key = VK_RETURN;
  scope.Engine()->KeyDown(key, TShiftState{});
  // No card has the focus yet, so Enter has no node to report.
  EXPECT_TRUE(reported.empty());
  scope.View->SetFocusedNode(cards[2]);
  // The variable is filled again because the first KeyDown may have altered it.
  key = VK_RETURN;
  scope.Engine()->KeyDown(key, TShiftState{});
  EXPECT_EQ(std::vector<TVYRTreeListNode*>{cards[2]}, reported);
}

TEST(CardViewLayout, GlyphCloseButtonAndHitFlagsFollowTheDpi)
{
  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  scope.Options()->SetCellWidth(120);
  scope.View->OptionsBehavior()->SetDeleting(true);
  Application->ProcessMessages();
  TQUVOCardViewSubClassNodeViewInfo* painter = scope.Painter();

  // With a frame at 96 DPI.
  scope.Options()->SetGlyphFrame(true);
  scope.Options()->SetCellSpacingHorz(0);
  Application->ProcessMessages();
  painter->Initialize(cards[0]);
  painter->Calculate();
  // The frame starts 5 pixels in and leaves 2 pixels around the 16 pixel glyph: frame 5 to 25,
  // glyph 7 to 23. The close button keeps the same 5 pixels to the right edge of the 120 wide
  // card, 120 - 5 - 16 = 99.
  EXPECT_EQ(TRect(5, 5, 25, 25), painter->GlyphFrameRect());
  EXPECT_EQ(TRect(7, 7, 23, 23), painter->GlyphRect());
  EXPECT_EQ(TRect(99, 27, 115, 43), painter->CloseButtonRect());

  scope.Options()->SetGlyphFrame(false);
  // The frame is switched off in the same step as the scaling, so the numbers below show the glyph
  // directly at the margin.
  scope.Form->ScaleForPPI(192);
  Application->ProcessMessages();
  painter->Initialize(cards[0]);
  painter->Calculate();
  // At twice the scale the margin is 10 and the glyph 32, giving 10 to 42. The close button
  // follows with 240 - 10 - 32 = 198 as its left edge.
  EXPECT_EQ(TRect(10, 10, 42, 42), painter->GlyphRect());
  EXPECT_EQ(TRect(), painter->GlyphFrameRect());
  EXPECT_EQ(TRect(198, 44, 230, 76), painter->CloseButtonRect());

  struct TCase
  {
    TPoint P;
    int32_t Flag;
    TCursor Cursor;
  } cases[] = {
      {TPoint(20, 20), hofNodeImage, crDefault},
      {TPoint(painter->CaptionRect().Left + 2, painter->CaptionRect().Top + 2), hofNodeCellText, crDefault},
      {TPoint(210, 60), hofNodeButton, crHandPoint},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Flag);
    TVYRHitTestInfo* hit = scope.HitAt(cards[0], c.P);
    EXPECT_EQ(cards[0], hit->HitObject());
    EXPECT_TRUE(hit->HitObjectFlags(c.Flag));
    // Only the hand over the button is checked. For the other points the table's cursor isn't
    // compared.
    if (c.Cursor == crHandPoint)
    {
      EXPECT_EQ(crHandPoint, hit->Cursor());
    }
  }
}

namespace
{
// A card that may not be deleted.
class TKeptCard : public TQUVOCardViewItem
{
  VYR_CLASS(TKeptCard, TQUVOCardViewItem)
public:
  using TQUVOCardViewItem::TQUVOCardViewItem;
  // This one override decides both the close button and the deletion, so the tests below use the
  // class to see that each of them asks it.
  bool CanDelete() override { return false; }
};
VYR_IMPLEMENT_CLASS_F(TKeptCard, TQUVOCardViewItem, &TreeListNodeFactory<TKeptCard>)

class TForeignNode : public TVYRTreeListStringNode
{
  // A valid tree list node that doesn't descend from the card item, which makes it the wrong class
  // for the card view.
  VYR_CLASS(TForeignNode, TVYRTreeListStringNode)
public:
  using TVYRTreeListStringNode::TVYRTreeListStringNode;
};
VYR_IMPLEMENT_CLASS_F(TForeignNode, TVYRTreeListStringNode, &TreeListNodeFactory<TForeignNode>)
} // namespace

TEST(CardViewLayout, ACardThatCannotBeDeletedHasNoCloseButton)
{
  TCardScope scope;
  // The handler must be in place before the cards are added, because the class is chosen when a
  // node is created.
  scope.View->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TKeptCard::StaticClass(); });
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  scope.View->OptionsBehavior()->SetDeleting(true);
  Application->ProcessMessages();
  // Without this check the test could pass with ordinary cards and prove nothing about the
  // override.
  ASSERT_TRUE(cards[0]->InheritsFrom(TKeptCard::StaticClass()));
  scope.Painter()->Initialize(cards[0]);
  const TRect close = scope.Painter()->CloseButtonRect();
  TVYRHitTestInfo* hit = scope.HitAt(cards[0], TPoint(close.Left + 3, close.Top + 3));
  EXPECT_FALSE(hit->HitObjectFlags(hofNodeButton));
  scope.View->SetFocusedNode(cards[0]);
  // Clicks the same place with the card focused: even if the hit flag were right, the click itself
  // must not delete the card.
  scope.ClickAt(cards[0], TPoint(close.Left + 3, close.Top + 3));
  EXPECT_EQ(7, scope.View->RootNode()->ChildrenCount());
}

TEST(CardViewLinks, ALinkOpensInTheShellAndTheHintShowsTheSecondText)
{
  std::vector<String> launched;
  // Records each launch and reports success, so no browser is started while the test runs.
  const TShellLauncher launcher = [&](const TShellLaunch& ALaunch) {
    launched.push_back(ALaunch.FileName + L" " + ALaunch.Parameters);
    return true;
  };
  // The shell keeps a pointer to this local object. The guard after it is destroyed first and
  // takes the pointer away before the launcher ends.
  ShellSetLauncher(&launcher);
  TLeaveGuard restore([] { ShellSetLauncher(nullptr); });

  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  // Value 0 is the caption, so index 1 is the first text and index 2 the second, the same order
  // AddCards uses.
  cards[0]->SetValues(1, L"see www.a.com");
  cards[1]->SetValues(1, L"file:///C:/x.exe");
  cards[0]->SetValues(2, L"second line");
  Application->ProcessMessages();
  TQUVOCardViewSubClassNodeViewInfo* painter = scope.Painter();

  // The first point along the first text whose hit carries a link.
  auto findLink = [&](TQUVOCardViewItem* ACard, TPoint& AWhere) -> TVYRTextLayoutBlockHyperlink* {
    painter->Initialize(ACard);
    const TRect text = painter->FirstText()->Bounds();
    // Where the link begins depends on the font, so the text is searched pixel by pixel along its
    // middle line. AWhere keeps the point that hit and is used for the click afterwards.
    for (int32_t x = text.Left; x < text.Right; ++x)
    {
      AWhere = TPoint(x, (text.Top + text.Bottom) / 2);
      TVYRHitTestInfo* hit = scope.HitAt(ACard, AWhere);
      if (TObject* link = hit->HitObjectData(L"hyperlink"))
      {
        EXPECT_TRUE(hit->HitObjectFlags(hofNodeCellText));
        EXPECT_EQ(crHandPoint, hit->Cursor());
        return static_cast<TVYRTextLayoutBlockHyperlink*>(link);
      }
    }
    return nullptr;
  };
  TPoint where;
  TVYRTextLayoutBlockHyperlink* link = findLink(cards[0], where);
  ASSERT_NE(nullptr, link);
  // An address that starts with www gets the https scheme in front, and the complete address is
  // what reaches the launcher.
  EXPECT_EQ("https://www.a.com", U8(link->Hyperlink()));
  scope.ClickAt(cards[0], where);
  // The launch needn't have happened when the click returns, so messages are pumped for up to 10
  // seconds until it is recorded.
  EXPECT_TRUE(PumpUntil([&] { return !launched.empty(); }, 10000));
  ASSERT_EQ(1u, launched.size());
  EXPECT_NE(String::npos, launched[0].find(L"https://www.a.com"));

  // A file address may be detected as a link, but it starts nothing.
  if (findLink(cards[1], where))
  {
    scope.ClickAt(cards[1], where);
    // Gives an unwanted launch time to arrive before the count is compared. Without the wait, a
    // late one would go unnoticed.
    PumpFor(200);
  }
  EXPECT_EQ(1u, launched.size());

  // Over the card outside its texts the hint is the second text, centred on the card.
  painter->Initialize(cards[0]);
  // The point lies 5 pixels right of the glyph and level with its top edge, which is meant to miss
  // both the picture and the texts.
  TVYRHitTestInfo* hit = scope.HitAt(cards[0], TPoint(painter->GlyphRect().Right + 5, painter->GlyphRect().Top));
  EXPECT_EQ("second line", U8(hit->HintData().Text));
  EXPECT_EQ(hwvaOver, hit->HintData().AlignVert);
  EXPECT_EQ(scope.Engine()->ClientToScreen(scope.CellOf(cards[0])->GetBounds()), hit->HintData().ScreenBounds);
}

TEST(CardViewOptions, ValuesAreCheckedAndCopied)
{
  TCardScope scope;
  TQUVOCardViewOptionsView* options = scope.Options();
  // Negative values are raised to 0 instead of raising an exception. For the cell width that means
  // row mode.
  options->SetPadding(-3);
  options->SetCellSpacingHorz(-1);
  options->SetCellSpacingVert(-1);
  options->SetCellWidth(-5);
  EXPECT_EQ(0, options->Padding());
  EXPECT_EQ(0, options->CellSpacingHorz());
  EXPECT_EQ(0, options->CellSpacingVert());
  EXPECT_EQ(0, options->CellWidth());
  EXPECT_EQ(TSize(16, 16), options->GlyphSize()->Value());

  // The second view gets values that differ from those of the first in each option compared below,
  // so an option left out of the copy shows up.
  TCardScope other;
  other.Options()->SetCaption(false);
  other.Options()->SetGlyphFrame(true);
  other.Options()->GlyphSize()->SetValue(TSize(24, 20));
  other.Options()->SetCellSpacingHorz(7);
  other.Options()->SetCellSpacingVert(3);
  other.Options()->SetCellWidth(90);
  other.Options()->SetPadding(2);
  // The pointer taken before the assignment is used for the checks after it, so they prove that
  // values were copied into the existing object and not that the object was replaced.
  scope.View->SetOptionsView(other.Options());
  EXPECT_FALSE(options->Caption());
  EXPECT_TRUE(options->GlyphFrame());
  EXPECT_EQ(TSize(24, 20), options->GlyphSize()->Value());
  EXPECT_EQ(7, options->CellSpacingHorz());
  EXPECT_EQ(3, options->CellSpacingVert());
  EXPECT_EQ(90, options->CellWidth());
  EXPECT_EQ(2, options->Padding());
}

TEST(CardViewNodes, AForeignNodeClassIsRefusedEveryTime)
{
  TCardScope scope;
  const String message = L"Node class must be inherited from the \"TQUVOCardViewItem\"";
  // The engine makes its root node at once, of the same class.
  ExpectRaises<Exception>(
      [&] {
        // The exception may come from setting the handler, as the root node is created there, or
        // from AddChild. Both calls stand in one lambda, so either counts.
        scope.View->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TForeignNode::StaticClass(); });
        scope.View->RootNode()->AddChild({L"x"});
      },
      message);
  // A second attempt must fail in the same way: the first refusal may not leave the wrong class
  // accepted.
  ExpectRaises<Exception>([&] { scope.View->RootNode()->AddChild({L"x"}); }, message);
  // Without a handler the view returns to its own node class, and the root has to be a card item
  // again.
  scope.View->SetOnGetNodeClass(nullptr);
  EXPECT_EQ(0, scope.View->RootNode()->ChildrenCount());
  EXPECT_TRUE(scope.View->RootNode()->InheritsFrom(TQUVOCardViewItem::StaticClass()));
}

TEST(CardViewNodes, DeletingFreesEachSelectedNodeOnceWithOneReport)
{
  TCardScope scope;
  scope.View->OptionsSelection()->SetMultiSelect(true);
  std::vector<TQUVOCardViewItem*> cards = scope.AddCards(2);
  std::vector<TQUVOCardViewItem*> children = scope.AddCards(1, cards[0]);
  std::vector<TQUVOCardViewItem*> grandchildren = scope.AddCards(1, children[0]);
  cards[0]->SetExpanded(true);
  children[0]->SetExpanded(true);
  Application->ProcessMessages();
  // The parent, its child and (past an unselected child) a grandchild.
  cards[0]->SetSelected(true);
  children[0]->SetSelected(true);
  cards[1]->SetSelected(true);
  int32_t reports = 0;
  std::vector<TVYRTreeListNode*> deleted;
  scope.View->SetOnSelectionChanged([&](TObject*) { ++reports; });
  scope.View->SetOnNodeDeleted([&](TObject*, TVYRTreeListNode* ANode) { deleted.push_back(ANode); });
  scope.View->DeleteSelected();
  EXPECT_EQ(0, scope.View->RootNode()->ChildrenCount());
  // The selection shrinks by several nodes but is reported as one change.
  EXPECT_EQ(1, reports);
  // Each node reports its deletion once.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted.end(), std::adjacent_find(deleted.begin(), deleted.end()));
  EXPECT_EQ(0, scope.View->SelectedCount());
}

TEST(CardViewNodes, ASelectedGrandchildBelowAnUnselectedChildGoesWithItsGrandparent)
{
  TCardScope scope;
  scope.View->OptionsSelection()->SetMultiSelect(true);
  std::vector<TQUVOCardViewItem*> cards = scope.AddCards(1);
  std::vector<TQUVOCardViewItem*> children = scope.AddCards(1, cards[0]);
  std::vector<TQUVOCardViewItem*> grandchildren = scope.AddCards(1, children[0]);
  cards[0]->SetExpanded(true);
  children[0]->SetExpanded(true);
  Application->ProcessMessages();
  cards[0]->SetSelected(true);
  // The child between the two is not selected. A check that looks only at a node's direct parent
  // would miss that the grandchild goes with the first card and would delete it twice.
  grandchildren[0]->SetSelected(true);
  scope.View->DeleteSelected();
  EXPECT_EQ(0, scope.View->RootNode()->ChildrenCount());
}

// Deleting empties the selection list but leaves the focus alone: a card that stays keeps it,
// and a focused card that goes hands it to its neighbour.
TEST(CardViewNodes, DeletingKeepsTheFocusOrHandsItToTheNeighbour)
{
  {
    TCardScope scope;
    scope.View->OptionsSelection()->SetMultiSelect(true);
    std::vector<TQUVOCardViewItem*> cards = scope.AddCards(4);
    Application->ProcessMessages();
    scope.View->SetFocusedNode(cards[3]);
    cards[1]->SetSelected(true);
    // The count is 2 after a single SetSelected because focusing a card selects it as well.
    ASSERT_EQ(2, scope.View->SelectedCount());
    scope.View->DeleteSelected();
    ASSERT_EQ(2, scope.View->RootNode()->ChildrenCount());
    // The second and fourth cards are gone. The focused one was the last, so the focus goes back
    // to the third, the nearest card left.
    EXPECT_EQ(cards[2], scope.View->FocusedNode()) << "the focused card went: its neighbour has the focus";
  }
  // Cards that may not be deleted stay, the focused one keeps the focus, and none stays
  // selected.
  TCardScope scope;
  scope.View->SetOnGetNodeClass([](TObject*, TVYRTreeListNodeClass& AClass) { AClass = TKeptCard::StaticClass(); });
  scope.View->OptionsSelection()->SetMultiSelect(true);
  std::vector<TQUVOCardViewItem*> kept = scope.AddCards(3);
  Application->ProcessMessages();
  scope.View->SetFocusedNode(kept[1]);
  kept[2]->SetSelected(true);
  ASSERT_EQ(2, scope.View->SelectedCount());
  scope.View->DeleteSelected();
  // All three cards refuse deletion, so the nodes stay while the selection is still emptied.
  ASSERT_EQ(3, scope.View->RootNode()->ChildrenCount());
  EXPECT_EQ(0, scope.View->SelectedCount());
  EXPECT_FALSE(kept[1]->Selected());
  EXPECT_FALSE(kept[2]->Selected());
  // The focus remains although the card is no longer selected, so focus and selection are separate
  // states here.
  EXPECT_EQ(kept[1], scope.View->FocusedNode());
}

TEST(CardViewPainting, AnEmptyGlyphAndTheCloseButtonPaintWithoutFault)
{
  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(60);
  scope.View->OptionsBehavior()->SetDeleting(true);
  // No card has a picture, so frame, check box and close button are drawn around an empty glyph in
  // a single pass.
  scope.Options()->SetGlyphFrame(true);
  scope.Options()->SetCheckBoxes(true);
  scope.View->SetFocusedNode(cards[1]);
  cards[1]->SetSelected(true);
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(scope.View->Width(), scope.View->Height()));
  // Draws onto a surface of the test's own, so the result doesn't depend on what covers the window
  // on the screen.
  scope.Engine()->Draw(dib->Canvas());
  GdiFlush();
  // The selected card has its background; the gap between cards does not.
  TQUVOCardViewSubClassContentCell* cell = scope.Cell(1);
  const TRect r = cell->GetBounds();
  // The left point lies in the middle of the 10 pixel gap before the second card, the right one
  // just inside its bottom corner, where a text is unlikely to reach.
  EXPECT_NE(dib->GetPixel(r.Left - 5, r.Bottom - 2).Value(), dib->GetPixel(r.Right - 2, r.Bottom - 2).Value());
}

namespace
{
// The box of the pixels in R that differ from R's top-left pixel.
TRect InkBox(TVYRDib* ADib, const TRect& R)
{
  const uint32_t background = ADib->GetPixel(R.Left, R.Top).Value();
  // The box starts inside out, so the first differing pixel sets all four edges. If there is none
  // it stays that way and counts as empty.
  TRect box(R.Right, R.Bottom, R.Left, R.Top);
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x)
      if (ADib->GetPixel(x, y).Value() != background)
        box = TRect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
  return box;
}
} // namespace

// A card without a picture says so in its glyph area: "(no preview)" in the list's font at two
// thirds of its height, centred both ways.
TEST(CardViewPainting, AnEmptyGlyphShowsNoPreviewCentredInASmallerFont)
{
  TCardScope scope;
  std::vector<TQUVOCardViewItem*> cards = scope.SevenCards(120);
  scope.Options()->SetCellWidth(160);
  // The glyph area is made large enough for the whole text, so its ink can be measured without
  // being clipped.
  scope.Options()->GlyphSize()->SetValue(TSize(120, 50));
  Application->ProcessMessages();
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(scope.View->Width(), scope.View->Height()));
  scope.Engine()->Draw(dib->Canvas());
  GdiFlush();
  TQUVOCardViewSubClassNodeViewInfo* painter = scope.Painter();
  painter->Initialize(cards[0]);
  // The painter's rectangles count from the card's corner, so the card's position is added before
  // pixels of the whole view are read.
  const TRect glyph = painter->GlyphRect() + scope.CellOf(cards[0])->GetBounds().TopLeft();
  ASSERT_EQ(120, glyph.Width());
  ASSERT_EQ(50, glyph.Height());
  const TRect ink = InkBox(dib.Get(), glyph);

  // The same text alone, in that font, on a surface of its own.
  TFreeGuard<TVYRDib> alone(New<TVYRDib>(glyph.Width(), glyph.Height()));
  TCanvas* canvas = alone->Canvas();
  canvas->Brush()->SetColor(clWhite);
  canvas->FillRect(TRect(0, 0, glyph.Width(), glyph.Height()));
  canvas->Font()->Assign(scope.Engine()->Font());
  // MulDiv rounds and keeps the sign, so a font height of -12 becomes -8.
  canvas->Font()->SetHeight(MulDiv(scope.Engine()->Font()->Height(), 2, 3));
  canvas->Font()->SetColor(clBlack);
  // With a clear brush TextOut draws only the letters and leaves the white area around them as the
  // background InkBox compares with.
  canvas->Brush()->SetStyle(bsClear);
  const TSize extent = canvas->TextExtent(L"(no preview)");
  canvas->TextOut(0, 0, L"(no preview)");
  GdiFlush();
  const TRect inkAlone = InkBox(alone.Get(), TRect(0, 0, glyph.Width(), glyph.Height()));
  // The text is centred by its full extent, which is larger than its ink. Ink measured at (0, 0)
  // and moved to this origin must therefore meet the ink in the card.
  const TPoint origin(glyph.Left + (glyph.Width() - extent.cx) / 2, glyph.Top + (glyph.Height() - extent.cy) / 2);
  const TRect expected = inkAlone + origin;
  // One pixel of tolerance covers differences in rounding when the free space is halved.
  EXPECT_NEAR(expected.Width(), ink.Width(), 1);
  EXPECT_NEAR(expected.Height(), ink.Height(), 1);
  EXPECT_NEAR(expected.Left, ink.Left, 1);
  EXPECT_NEAR(expected.Top, ink.Top, 1);

  // In the style's colour of disabled text (small text has no grey edges here).
  const TColor disabled = TColor(ColorToRGB(scope.Engine()->Style()->RowColorDisabledText()->AsColor()));
  int32_t inDisabledColour = 0;
  for (int32_t y = ink.Top; y < ink.Bottom; ++y)
    for (int32_t x = ink.Left; x < ink.Right; ++x)
    {
      const TVYRPixel32 p = dib->GetPixel(x, y);
      // Only exact matches count and a single one is enough, since the aim is to tell the disabled
      // colour from the normal text colour.
      inDisabledColour += TColor(uint32_t(p.R) | uint32_t(p.G) << 8 | uint32_t(p.B) << 16) == disabled ? 1 : 0;
    }
  EXPECT_GT(inDisabledColour, 0);
}

namespace
{
// An engine that fills the first text of a card only when the card is about to be painted.
class TLateTextEngine : public TQUVOCardViewSubClass
{
  VYR_CLASS(TLateTextEngine, TQUVOCardViewSubClass)
public:
  using TQUVOCardViewSubClass::TQUVOCardViewSubClass;
  // Fills the text only while it is empty, so a test can clear it and see whether the next paint
  // asks again.
  void DoGetNodeInfo(TVYRTreeListNode* ANode) override
  {
    if (ANode->Values(1).empty())
      ANode->SetValues(1, L"filled late");
  }
};
VYR_IMPLEMENT_CLASS(TLateTextEngine, TQUVOCardViewSubClass)

class TLateTextCardView : public TQUVOCardView
{
  VYR_CLASS(TLateTextCardView, TQUVOCardView)
public:
  using TQUVOCardView::TQUVOCardView;

protected:
  // The view gets its engine from this method, so overriding it is enough to put the late-filling
  // engine behind an otherwise normal card view.
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TLateTextEngine>(this); }
};
VYR_IMPLEMENT_CLASS_F(TLateTextCardView, TQUVOCardView, &ComponentFactory<TLateTextCardView>)
} // namespace

// A text filled in DoGetNodeInfo shows in the very paint that asked for it.
TEST(CardViewPainting, TextsFilledRightBeforeThePaintShowInIt)
{
  TCardScope scope(350, 400, [](TComponent* AOwner) -> TQUVOCardView* { return New<TLateTextCardView>(AOwner); });
  scope.Options()->Nodes()->SetHeight(60);
  scope.Options()->SetCellWidth(150);
  TVYRTreeListNode* card = scope.View->RootNode()->AddChild({L"Card", L"", L""});
  Application->ProcessMessages();
  ASSERT_EQ(L"filled late", card->Values(1)) << "the control painted the card once";
  // Emptied again after the window's own paint, so the text can only come from the Draw call
  // below.
  card->SetValues(1, String());
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(scope.View->Width(), scope.View->Height()));
  scope.Engine()->Draw(dib->Canvas());
  GdiFlush();
  ASSERT_EQ(L"filled late", card->Values(1));
  TQUVOCardViewSubClassNodeViewInfo* painter = scope.Painter();
  // The painter isn't initialised again: after painting the only card it still holds that card's
  // text rectangle.
  const TRect text = painter->FirstText()->Bounds() + scope.CellOf(card)->GetBounds().TopLeft();
  // Having the value in the node isn't enough, as the text layout could have been made before it
  // was filled. Ink in the text area shows that this same paint used it.
  EXPECT_FALSE(InkBox(dib.Get(), text).IsEmpty()) << "the first text is drawn";
}

TEST(CardViewPainting, TheFirstTextShowsOneLineCutWithAnEllipsis)
{
  TCardScope scope;
  scope.Options()->Nodes()->SetHeight(60);
  scope.Options()->SetCellWidth(150);
  const String longText = L"a first text far too long for the one line of its card";
  // A line break counts as a cut even if the first line would fit: from "a", a break and "b" only
  // the "a" is shown, followed by an ellipsis.
  const struct
  {
    String Text;
    String Shown; // empty: a part of the text's start
    bool Cut;
  } cases[] = {{L"short", L"short", false}, {L"a\nb", L"a", true}, {L"a\r\nb c", L"a", true}, {longText, L"", true}};
  std::vector<TVYRTreeListNode*> cards;
  for (const auto& c : cases)
    cards.push_back(scope.View->RootNode()->AddChild({L"Card", c.Text, L""}));
  Application->ProcessMessages();
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(scope.View->Width(), scope.View->Height()));
  scope.Engine()->Draw(dib->Canvas());
  TQUVOCardViewSubClassNodeViewInfo* painter = scope.Painter();
  for (size_t i = 0; i < cards.size(); ++i)
  {
    SCOPED_TRACE(U8(cases[i].Text));
    painter->Initialize(cards[i]);
    TQUVOCardViewSubClassFormattedText* first = painter->FirstText();
    // The layout is calculated with the canvas at hand, so the rows and the cut reflect measured
    // text and not values left from another card.
    first->Calculate(dib->Canvas());
    ASSERT_EQ(1, first->Rows()->Count());
    TVYRTextLayoutRow* row = first->Rows()->Items(0);
    String shown;
    // The visible text is put together from the row's blocks. The ellipsis is itself a block and
    // is left out, as it isn't part of the original text.
    for (TVYRTextLayoutBlock* block : *row)
      if (block == row->EndEllipsis())
        continue;
      else if (block->InheritsFrom(TVYRTextLayoutBlockText::StaticClass()))
        shown += block->ToString();
      else if (block->InheritsFrom(TVYRTextLayoutBlockSpace::StaticClass()))
        shown += L" ";
    if (cases[i].Shown.empty())
    {
      EXPECT_LT(shown.size(), longText.size());
      // Where the long text is cut depends on the font, so the test asks only for a shorter piece
      // from its start. A blank before the ellipsis is trimmed first.
      EXPECT_EQ(0u, longText.find(TrimRight(shown)));
    }
    else
      EXPECT_EQ(U8(cases[i].Shown), U8(TrimRight(shown)));
    EXPECT_EQ(cases[i].Cut, row->EndEllipsis() != nullptr);
    EXPECT_EQ(cases[i].Cut, first->Truncated());
    // Even with the ellipsis the row must fit the text's width, or it would run over the edge of
    // its area.
    EXPECT_LE(row->Bounds().Width(), first->Bounds().Width());
  }
}
