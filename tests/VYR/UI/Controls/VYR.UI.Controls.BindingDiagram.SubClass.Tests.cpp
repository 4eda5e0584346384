// Test resource: desktop
#include "BindingDiagramScope.h"
#include "TestSurface.h"
#include "VYR.Utils.DPIAware.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
// Each set in a card's list describes one pin: {In, Out} gives two pins with one connector each,
// while {Both} gives a single pin with two connectors.
const TVYRBindingDiagramObjectPinModes In{opmInput};
const TVYRBindingDiagramObjectPinModes Out{opmOutput};
const TVYRBindingDiagramObjectPinModes Both{opmInput, opmOutput};
const TVYRBindingDiagramObjectPinModes None{};

// An empty list also gives true, so a caller has to make sure separately that the route has
// points.
bool AllOnRow(const std::vector<TPoint>& APoints, int32_t Y)
{
  for (const TPoint& p : APoints)
    if (p.Y != Y)
      return false;
  return true;
}

// Looks at the corner points only, not at the lines between them. A vertical run at X is found
// because both of its ends carry that X.
bool HasX(const std::vector<TPoint>& APoints, int32_t X)
{
  for (const TPoint& p : APoints)
    if (p.X == X)
      return true;
  return false;
}

bool HasY(const std::vector<TPoint>& APoints, int32_t Y)
{
  for (const TPoint& p : APoints)
    if (p.Y == Y)
      return true;
  return false;
}

// Where a route meets an input connector: the left edge at half height. The result is in content
// coordinates, the same as a link view's Points, so it is compared without going through
// scope.Host.
TPoint TargetEnd(TVYRBindingDiagramObjectPinViewInfo* APin)
{
  const TRect& r = APin->InputConnectorRect();
  return TPoint(r.Left, (r.Top + r.Bottom) / 2);
}

TPoint SourceEnd(TVYRBindingDiagramObjectPinViewInfo* APin)
{
  const TRect& r = APin->OutputConnectorRect();
  // Right is exclusive, so the last column inside the square is Right - 1: a connector from 191 to
  // 200 ends its route at 199.
  return TPoint(r.Right - 1, (r.Top + r.Bottom) / 2);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Options and layout

TEST(BindingDiagramView, CardsSitOnTheGridFromTheMarginOrigin)
{
  TDiagramScope scope;
  // Negative sizes are stored as 0, and a row height of 0 makes the layout derive the row from the
  // font, as checked further down.
  scope.Diagram->OptionsView()->SetRowHeight(-5);
  EXPECT_EQ(0, scope.Diagram->OptionsView()->RowHeight());
  scope.Diagram->OptionsView()->SetCardWidth(-3);
  EXPECT_EQ(0, scope.Diagram->OptionsView()->CardWidth());

  // Positions go up to the next multiple of 10 before the margin is added: -1 becomes 0, 12
  // becomes 20 and 5 becomes 10. With a margin of 13 the cards therefore start at (13, 13) and
  // (33, 23).
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(-1, -1), {In});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(12, 5), {In, Out});
  const int32_t margin = scope.Root()->Margin();
  EXPECT_EQ(13, margin);
  EXPECT_EQ(Text(TPoint(margin, margin)), Text(scope.View(a)->Bounds().TopLeft()));
  EXPECT_EQ(Text(TPoint(margin + 20, margin + 10)), Text(scope.View(b)->Bounds().TopLeft()));
  // The default row is the font's height with a gap; a card is its caption, its rows and 4.
  const int32_t row = vyFontHeight(scope.Diagram->Font()) + 4;
  EXPECT_EQ(row, scope.Root()->RowHeight());
  const TVYRBindingDiagramObjectViewInfo* view = scope.View(b);
  EXPECT_EQ(view->CaptionSize().cy + 2 * row + 4, view->Bounds().Height());

  b->SetCanRemove(true);
  EXPECT_GT(scope.View(b)->RemoveButtonRect().Width(), 0);

  // A fixed width; rows of a set height; no caption band (and no remove button) without captions.
  scope.Diagram->OptionsView()->SetCardWidth(150);
  scope.Diagram->OptionsView()->SetRowHeight(20);
  scope.Diagram->OptionsView()->SetShowCaption(false);
  // Looked up again after the options changed, so the checks don't depend on the earlier pointer
  // outliving a new layout.
  view = scope.View(b);
  EXPECT_EQ(150, view->Bounds().Width());
  // Without a caption only the two rows and the fixed 4 pixels are left, 44 in all.
  EXPECT_EQ(2 * 20 + 4, view->Bounds().Height());
  EXPECT_EQ(0, view->CaptionRect().Height());
  EXPECT_FALSE(view->HasRemoveButton());
  EXPECT_EQ(0, view->RemoveButtonRect().Width());
  EXPECT_EQ(20, view->Pins(0)->Bounds().Height());
}

// Calls Calculate with a chosen rectangle instead of relying on the automatic card size, so that
// the height doesn't divide evenly by the number of pins.
TEST(BindingDiagramView, PinRowsShareTheAreaAndConnectorsSitOnTheEdges)
{
  TDiagramScope scope;
  scope.Diagram->OptionsView()->SetShowCaption(false);
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {In, Out, Both});
  TVYRBindingDiagramObjectViewInfo* view = scope.View(a);
  // 100 pixels below the (missing) caption: the last row takes the rest.
  view->Calculate(TRect(20, 20, 220, 20 + 100 + 4), TVYRCompoundControlChanges{ccnLayout});
  // 100 / 3 rounds down to 33, and the last row gets 100 - 2 * 33 = 34. Giving every row 33 would
  // leave a one pixel gap above the content's bottom.
  EXPECT_EQ(33, view->Pins(0)->Bounds().Height());
  EXPECT_EQ(33, view->Pins(1)->Bounds().Height());
  EXPECT_EQ(34, view->Pins(2)->Bounds().Height());
  EXPECT_EQ(view->ContentRect().Bottom, view->Pins(2)->Bounds().Bottom);

  // The input square starts at the card's left edge, the output square ends at its right one;
  // a pin has exactly the connectors of its modes.
  TVYRBindingDiagramObjectPinViewInfo* both = view->Pins(2);
  EXPECT_EQ(view->Bounds().Left, both->InputConnectorRect().Left);
  EXPECT_EQ(view->Bounds().Right, both->OutputConnectorRect().Right);
  EXPECT_EQ(9, both->InputConnectorRect().Width());
  EXPECT_EQ(9, both->InputConnectorRect().Height());
  // A connector the pin doesn't have is an empty rectangle; the test accepts any width of 0 or
  // less and leaves the coordinates open.
  EXPECT_TRUE(view->Pins(0)->OutputConnectorRect().Width() <= 0);
  EXPECT_TRUE(view->Pins(1)->InputConnectorRect().Width() <= 0);

  // A card without pins (its pins come after it) has no rows and lays out.
  TVYRBindingDiagramObject* empty = nullptr;
  // The card reaches the view before it has a pin, so the layout has to cope with zero rows. With
  // captions off only the fixed 4 pixels of height remain.
  EXPECT_NO_THROW(empty = scope.Data()->AddObject(L"Empty"));
  EXPECT_EQ(0, scope.View(empty)->ChildCount());
  EXPECT_EQ(4, scope.View(empty)->Bounds().Height());
  empty->Add(L"late", In);
  EXPECT_EQ(1, scope.View(empty)->ChildCount());
}

// The palette has 21 entries, so 22 links are the fewest that show the wrap: link 20 takes the
// last entry and link 21 takes entry 21 % 21 = 0.
TEST(BindingDiagramView, LinkColoursComeRoundAfterThePalette)
{
  TDiagramScope scope;
  // 22 links: 2 outputs into 11 inputs.
  TVYRBindingDiagramObject* source = scope.Card(L"S", TPoint(0, 0), {Out, Out});
  TVYRBindingDiagramObject* target = scope.Card(L"T", TPoint(300, 0), {In, In, In, In, In, In, In, In, In, In, In});
  {
    // The inner braces end the update before the link views are read; the checks below rely on the
    // finished state.
    TUpdateGuard<TVYRBindingDiagramData> update(scope.Data());
    for (int32_t s = 0; s < 2; ++s)
      for (int32_t t = 0; t < 11; ++t)
        scope.Data()->AddLink(source->Pins(s), target->Pins(t));
  }
  TVYRColorList* palette = scope.Root()->LinkColors();
  ASSERT_EQ(21, palette->Count());
  ASSERT_EQ(22, scope.Root()->LinkCount());
  EXPECT_EQ(palette->Items(20), scope.Root()->Links(20)->Color());
  EXPECT_EQ(palette->Items(0), scope.Root()->Links(21)->Color());
}

// A pin row is divided into equal slices, one for each link of the pin and in the order the links
// were added. Hovering or clicking a slice acts on that link, while the connector square still
// belongs to the pin.
TEST(BindingDiagramView, ARowWithLinksHandsEachSliceToItsLink)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* source = scope.Card(L"Source", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(300, 0), {In});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 100), {In});
  TVYRBindingDiagramObject* c = scope.Card(L"C", TPoint(300, 200), {In});
  scope.Data()->AddLink(source->Pins(0), a->Pins(0));
  TVYRBindingDiagramLink* second = scope.Data()->AddLink(source->Pins(0), b->Pins(0));
  scope.Data()->AddLink(source->Pins(0), c->Pins(0));
  TVYRBindingDiagramObjectPinViewInfo* pin = scope.PinView(source, 0);
  ASSERT_EQ(3u, pin->PinLinks().size());
  EXPECT_EQ(second, pin->PinLinks()[1]->Link());

  const TRect& row = pin->Bounds();
  // In a row 90 pixels wide a third is 30, so the point lies at Left + 45, the centre of the
  // second slice. Staying away from the slice borders keeps rounding out of the result.
  const int32_t third = row.Width() / 3;
  const TPoint middle = scope.Host(TPoint(row.Left + third + third / 2, (row.Top + row.Bottom) / 2));
  // The engine takes control coordinates, which is why the point went through scope.Host first.
  scope.Engine()->MouseMove(TShiftState(), middle.X, middle.Y);
  TVYRBindingDiagramLinkViewInfo* hovered = scope.View(second);
  EXPECT_EQ(hovered, scope.Engine()->HoveredObject());
  EXPECT_TRUE(hovered->IsHighlighted());
  EXPECT_FALSE(pin->PinLinks()[0]->IsHighlighted());
  // A click there selects that link; on the connector the pin is hit (with the drag-link cursor).
  scope.Click(middle);
  EXPECT_EQ(second, scope.Diagram->SelectedObjectAsLink());
  const TPoint connector = scope.Connector(source, 0, opmOutput);
  scope.Engine()->UpdateHitTest(connector);
  EXPECT_EQ(pin, scope.Engine()->HitTest()->HitObject());
  EXPECT_EQ(crDragLink, scope.Engine()->HitTest()->Cursor());
  scope.Click(connector);
  // Pressing and releasing on the connector without moving selects nothing, and it also drops the
  // link selected just before.
  EXPECT_EQ(nullptr, scope.Diagram->SelectedObject());
}

// The margin of a card belongs to that card even though it reacts to nothing: a hit there ends the
// search instead of falling through to the card underneath.
TEST(BindingDiagramView, ACardsConnectorMarginHitsNothingNotWhatLiesBelow)
{
  TDiagramScope scope;
  // The later card lies over the earlier one, its left margin over the earlier card's content.
  TVYRBindingDiagramObject* below = scope.Card(L"Below", TPoint(0, 0), {In, Out});
  TVYRBindingDiagramObject* above = scope.Card(L"Above", TPoint(40, 0), {In, Out});
  TVYRBindingDiagramObjectViewInfo* upper = scope.View(above);
  TVYRBindingDiagramObjectViewInfo* lower = scope.View(below);
  const TRect content = upper->ContentRect();
  // Without a margin the point chosen below would lie in the content and the test would examine
  // the wrong case.
  ASSERT_LT(upper->Bounds().Left, content.Left) << "the card has a connector margin";
  // Between the pins' connectors: the margin beside the caption row.
  const TPoint margin(upper->Bounds().Left, content.Top + 1);
  const TRect covered = lower->ContentRect();
  // If the point lay over empty space, a null hit would prove nothing. The right and bottom edges
  // are exclusive, hence the strict comparisons there.
  ASSERT_TRUE(margin.X >= covered.Left && margin.X < covered.Right && margin.Y >= covered.Top && margin.Y < covered.Bottom)
      << "the fixture puts the margin over the other card";
  scope.Engine()->UpdateHitTest(scope.Host(margin));
  EXPECT_EQ(nullptr, scope.Engine()->HitTest()->HitObject());
  // Inside the content the upper card is hit, and beside it the lower one.
  scope.Engine()->UpdateHitTest(scope.Host(TPoint(content.Left + 1, content.Top + 1)));
  EXPECT_EQ(upper, scope.Engine()->HitTest()->HitObject());
  scope.Engine()->UpdateHitTest(scope.Host(TPoint(upper->Bounds().Left - 2, content.Top + 1)));
  // Two pixels left of the upper card only the lower one is present, so the null hit above came
  // from the margin and not from a broken lower card.
  EXPECT_EQ(lower, scope.Engine()->HitTest()->HitObject());
}

// ---------------------------------------------------------------------------------------------
// Selection and deletion

TEST(BindingDiagramEngine, SelectionFollowsClicksAndFiresOnChange)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  // Keeps the sender of every event, so the size counts how often the event fired and the entries
  // tell who sent it.
  std::vector<TObject*> senders;
  scope.Diagram->SetOnSelectionChanged([&](TObject* Sender) { senders.push_back(Sender); });

  scope.Click(scope.CardPoint(a));
  EXPECT_EQ(a, scope.Diagram->SelectedObjectAsObject());
  ASSERT_EQ(1u, senders.size());
  // The sender is the engine, not the diagram control on which the handler was set.
  EXPECT_EQ(scope.Engine(), senders[0]);
  // Setting the same selection fires nothing.
  scope.Diagram->SetSelectedObject(a);
  EXPECT_EQ(1u, senders.size());
  // Empty space clears it, once.
  scope.Click(TPoint(600, 500));
  EXPECT_EQ(nullptr, scope.Diagram->SelectedObject());
  EXPECT_EQ(2u, senders.size());
  scope.Click(TPoint(600, 500));
  EXPECT_EQ(2u, senders.size());
  // A change of structure drops the selection.
  scope.Diagram->SetSelectedObject(b);
  senders.clear();
  // The selected card B still exists afterwards. The selection goes because the structure changed,
  // and that counts as one selection change.
  scope.Data()->AddObject(L"C");
  EXPECT_EQ(nullptr, scope.Diagram->SelectedObject());
  EXPECT_EQ(1u, senders.size());
}

// Walks through the checks in front of a deletion: the card's own CanRemove, the diagram's option,
// then the event. Both earlier refusals leave the event unfired, so the handler is asked only when
// the deletion is otherwise allowed.
TEST(BindingDiagramEngine, DeletionGoesThroughTheOptionsTheFlagAndTheVeto)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* fixed = scope.Card(L"Fixed", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* removable = scope.Card(L"Removable", TPoint(300, 0), {In});
  removable->SetCanRemove(true);
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(fixed->Pins(0), removable->Pins(0));
  // Captured by reference, so the test can change the handler's verdict between two clicks without
  // installing a new handler.
  bool answer = true;
  std::vector<TObject*> asked;
  scope.Diagram->SetOnObjectRemoving([&](TObject* Sender, TVYRBindingDiagramObject* AObject, bool& AAccept) {
    asked.push_back(Sender);
    // The flag arrives as true: a handler that leaves it alone agrees to the deletion, and only
    // setting it to false refuses.
    EXPECT_TRUE(AAccept);
    AAccept = answer;
  });
  uint16_t del = VK_DELETE;

  // CanRemove off: whatever the handler would say.
  EXPECT_FALSE(scope.View(fixed)->HasRemoveButton());
  scope.Diagram->SetSelectedObject(fixed);
  // Delete acts on key up and on the selected object, so the card has to be selected first.
  scope.Engine()->KeyUp(del, TShiftState());
  EXPECT_EQ(2, scope.Data()->ObjectCount());
  EXPECT_TRUE(asked.empty());

  // AllowDeleteObjects off: no button and no deletion.
  scope.Diagram->OptionsBehavior()->SetAllowDeleteObjects(false);
  // The remove button is part of the card's view, so the diagram is refreshed before the button is
  // examined under the changed option.
  scope.Diagram->FullRefresh();
  EXPECT_FALSE(scope.View(removable)->HasRemoveButton());
  EXPECT_EQ(0, scope.View(removable)->RemoveButtonRect().Width());
  scope.Diagram->SetSelectedObject(removable);
  scope.Engine()->KeyUp(del, TShiftState());
  EXPECT_EQ(2, scope.Data()->ObjectCount());
  EXPECT_TRUE(asked.empty());

  // Allowed: the handler decides.
  scope.Diagram->OptionsBehavior()->SetAllowDeleteObjects(true);
  scope.Diagram->FullRefresh();
  ASSERT_GT(scope.View(removable)->RemoveButtonRect().Width(), 0);
  answer = false;
  // Worked out once and used for both clicks: the refused deletion leaves the card where it is, so
  // the second click hits the same button.
  const TPoint button = scope.Host(TDiagramScope::Center(scope.View(removable)->RemoveButtonRect()));
  scope.Engine()->UpdateHitTest(button);
  EXPECT_EQ(crHandPoint, scope.Engine()->HitTest()->Cursor());
  scope.Click(button);
  EXPECT_EQ(2, scope.Data()->ObjectCount());
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(scope.Engine(), asked[0]);
  answer = true;
  scope.Click(button);
  EXPECT_EQ(1, scope.Data()->ObjectCount());
  // Removing the card took its link along. The variable link is stale from here until it is
  // assigned again below.
  EXPECT_EQ(0, scope.Data()->LinkCount());

  // Links: AllowDeleteLinks and OnLinkRemoving.
  TVYRBindingDiagramObject* other = scope.Card(L"Other", TPoint(300, 0), {In});
  link = scope.Data()->AddLink(fixed->Pins(0), other->Pins(0));
  bool linkAnswer = false;
  scope.Diagram->SetOnLinkRemoving([&](TObject*, TVYRBindingDiagramLink*, bool& AAccept) { AAccept = linkAnswer; });
  // Selected once for the three attempts that follow. A refused deletion keeps the selection, so
  // the final Delete key still finds the link.
  scope.Diagram->SetSelectedObject(link);
  scope.Diagram->DeleteSelectedObject();
  EXPECT_EQ(1, scope.Data()->LinkCount());
  linkAnswer = true;
  // The handler would agree by now, so the option alone can be what keeps the link.
  scope.Diagram->OptionsBehavior()->SetAllowDeleteLinks(false);
  scope.Diagram->DeleteSelectedObject();
  EXPECT_EQ(1, scope.Data()->LinkCount());
  scope.Diagram->OptionsBehavior()->SetAllowDeleteLinks(true);
  scope.Engine()->KeyUp(del, TShiftState());
  EXPECT_EQ(0, scope.Data()->LinkCount());
}

// ---------------------------------------------------------------------------------------------
// Routing

TEST(BindingDiagramRouting, SideBySideCardsJoinStraight)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
  // Routes are stored from target to source: front() is the input end and back() the output end.
  // The other routing tests depend on this order too.
  const std::vector<TPoint>& points = scope.View(link)->Points();
  ASSERT_GE(points.size(), 2u);
  // A straight route may still have three points, because AddPoint merges points on one line only
  // from the fourth on.
  EXPECT_LE(points.size(), 3u);
  const TPoint target = TargetEnd(scope.PinView(b, 0));
  const TPoint source = SourceEnd(scope.PinView(a, 0));
  EXPECT_TRUE(AllOnRow(points, target.Y));
  EXPECT_EQ(Text(target), Text(points.front()));
  EXPECT_EQ(Text(source), Text(points.back()));
}

// With the source to the right of its target, the output on the right edge and the input on the
// left edge face away from each other. The route has to leave to the right, pass above or below
// the cards and come in from the left.
TEST(BindingDiagramRouting, ATargetBehindItsSourceGoesRoundBothCards)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* target = scope.Card(L"Target", TPoint(0, 100), {In});
  TVYRBindingDiagramObject* source = scope.Card(L"Source", TPoint(300, 100), {Out});
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(source->Pins(0), target->Pins(0));
  const std::vector<TPoint>& points = scope.View(link)->Points();
  TVYRBindingDiagramObjectViewInfo* s = scope.View(source);
  TVYRBindingDiagramObjectViewInfo* t = scope.View(target);
  // Along the margin lines, 13 pixels outside the cards' borders.
  EXPECT_TRUE(HasX(points, s->BorderBounds().Right + 13));
  EXPECT_TRUE(HasX(points, t->BorderBounds().Left - 13));
  // Above and below are both valid detours, so the test doesn't fix which one the router picks.
  EXPECT_TRUE(HasY(points, s->BorderBounds().Top - 13) || HasY(points, s->BorderBounds().Bottom + 13));
  EXPECT_EQ(Text(TargetEnd(scope.PinView(target, 0))), Text(points.front()));
  EXPECT_EQ(Text(SourceEnd(scope.PinView(source, 0))), Text(points.back()));
  // Between its ends the route stays outside both cards.
  for (size_t i = 1; i + 1 < points.size(); ++i)
    for (TVYRBindingDiagramObjectViewInfo* card : {s, t})
    {
      const TRect& r = card->Bounds();
      const TPoint& p = points[i];
      // The strict comparisons allow points on a card's border. The two end points are left out of
      // the loop because they sit on the connectors, which are inside the cards' bounds.
      EXPECT_FALSE(p.X > r.Left && p.X < r.Right && p.Y > r.Top && p.Y < r.Bottom) << "point " << i;
    }
}

TEST(BindingDiagramRouting, AnEnclosedTargetGetsTheElbow)
{
  TDiagramScope scope;
  // The target card lies inside a larger card: the cell before its connector is walled in.
  TVYRBindingDiagramObject* wall = scope.Card(L"A wide card that surrounds the target", TPoint(0, 0),
      {In, In, In, In, In, In, In, In, In, In});
  TVYRBindingDiagramObject* target = scope.Card(L"T", TPoint(20, 40), {In});
  TVYRBindingDiagramObject* source = scope.Card(L"S", TPoint(500, 300), {Out});
  // The source must be clear of the large card, so that the target alone is walled in and the
  // fallback has a single cause.
  ASSERT_LT(scope.View(wall)->Bounds().Bottom, scope.View(source)->Bounds().Top);
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(source->Pins(0), target->Pins(0));
  const TPoint t = TargetEnd(scope.PinView(target, 0));
  const TPoint s = SourceEnd(scope.PinView(source, 0));
  // The fallback ignores obstacles: across to halfway, down or up, then across to the other end.
  // Ends at x = 34 and x = 634 would give a vertical run at x = 334.
  const int32_t middle = (t.X + s.X) / 2;
  const std::vector<TPoint> expected{t, TPoint(middle, t.Y), TPoint(middle, s.Y), s};
  const std::vector<TPoint>& points = scope.View(link)->Points();
  ASSERT_EQ(expected.size(), points.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Text(expected[i]), Text(points[i])) << i;
}

TEST(BindingDiagramRouting, PinsWithoutTheirModeDrawTheElbow)
{
  // A link whose pin lost the mode it joins by has no connector on the grid.
  for (const TVYRBindingDiagramObjectPinModes& lost : {None, Out})
  {
    TDiagramScope scope;
    TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
    TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 100), {In});
    TVYRBindingDiagramLink* link = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
    // Changing the mode doesn't remove the link: it stays in the data and keeps its view, so the
    // view has to find a route without the input connector.
    ASSERT_NO_THROW(b->Pins(0)->SetMode(lost));
    ASSERT_EQ(1, scope.Root()->LinkCount());
    const std::vector<TPoint>& points = scope.View(link)->Points();
    ASSERT_EQ(4u, points.size());
    TVYRBindingDiagramObjectViewInfo* card = scope.View(b);
    // There is no input connector to measure, so TargetEnd is of no use here; the route starts on
    // the card's left edge instead.
    EXPECT_EQ(card->Bounds().Left, points[0].X);
    EXPECT_EQ(points[1].X, points[2].X);
    // The source pin kept its mode, so this end still sits on its connector.
    EXPECT_EQ(Text(SourceEnd(scope.PinView(a, 0))), Text(points[3]));
    EXPECT_NO_THROW(scope.Diagram->Repaint());
  }
}

// An arrow head sits on the route's end, which moves back by the head's length; a highlighted
// link draws its heads with its own wide pen.
TEST(BindingDiagramRouting, ArrowHeadsTakeTheEndsAndTheLinksPen)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(a->Pins(0), b->Pins(0), {laInput});
  TVYRBindingDiagramLinkViewInfo* view = scope.View(link);
  // The head's length depends on the DPI, so the expected points are built from d and not from a
  // fixed 3.
  const int32_t d = dpiApply(3, scope.Engine()->CurrentDpi());
  const TPoint f = TargetEnd(scope.PinView(b, 0));
  ASSERT_TRUE(view->InputArrowVisible());
  EXPECT_FALSE(view->OutputArrowVisible());
  // With d = 3 and f = (100, 50) the points are (100, 50), (100, 49), (97, 52) and (97, 47). The
  // tip is two rows high and the base six, rows 47 to 52, so both are centred on the same height.
  const TPoint expected[] = {f, TPoint(f.X, f.Y - 1), TPoint(f.X - d, f.Y + d - 1), TPoint(f.X - d, f.Y - d)};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(Text(expected[i]), Text(view->InputArrow()[i])) << i;
  EXPECT_EQ(Text(TPoint(f.X - d, f.Y)), Text(view->Points().front())) << "the line stops at the head's base";
  EXPECT_EQ(Text(SourceEnd(scope.PinView(a, 0))), Text(view->Points().back()));

  // Just above the head's upper corner only a pen wider than a pixel draws.
  auto inkAboveTheHead = [&] {
    // A new white surface for each call, so ink from the first painting can't be counted in the
    // second.
    TSurface surface(scope.Diagram->Width(), scope.Diagram->Height(), clWhite);
    scope.Diagram->PaintTo(surface.DC(), 0, 0);
    // One row above the head's upper corner. In the example above that is (97, 46): a one pixel
    // outline ends at row 47, while a three pixel one reaches a row further out.
    const TPoint corner = scope.Host(TPoint(f.X - d, f.Y - d - 1));
    return surface.Count(view->Color(), TRect(corner.X - 1, corner.Y, corner.X + 2, corner.Y + 1));
  };
  EXPECT_EQ(0, inkAboveTheHead()) << "a plain link's head has a thin outline";
  scope.Diagram->SetSelectedObject(link);
  ASSERT_TRUE(view->IsHighlighted());
  EXPECT_GT(inkAboveTheHead(), 0) << "a selected link's head has the 3-pixel outline";
}

// The limit lies between 40 and 41 links, so the loop runs the same diagram on either side of it:
// 39 others plus A -> B make 40, and 40 others make 41.
TEST(BindingDiagramRouting, MoreThanFortyLinksRouteAroundTheirOwnCardsOnly)
{
  // A card between the ends of A -> B is an obstacle for the grid of all cards; with 41 links
  // each link sees its own two cards only and runs straight through it.
  for (int32_t others : {39, 40})
  {
    TDiagramScope scope;
    TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
    // Its one pin has no modes, so the card can't be linked and serves purely as an obstacle on
    // the row from A to B.
    TVYRBindingDiagramObject* between = scope.Card(L"Between", TPoint(200, 0), {None});
    TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(400, 0), {In});
    (void)between;
    // Five outputs and eight inputs give 5 * 8 = 40 different pairs, enough for the larger case. i
    // % 5 picks the output and i / 5 the input: i = 7 joins pins 2 and 1, and i = 39 joins pins 4
    // and 7.
    TVYRBindingDiagramObject* p = scope.Card(L"P", TPoint(0, 300), {Out, Out, Out, Out, Out});
    TVYRBindingDiagramObject* q = scope.Card(L"Q", TPoint(400, 300), {In, In, In, In, In, In, In, In});
    TVYRBindingDiagramLink* link;
    const auto started = std::chrono::steady_clock::now();
    {
      TUpdateGuard<TVYRBindingDiagramData> update(scope.Data());
      link = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
      for (int32_t i = 0; i < others; ++i)
        scope.Data()->AddLink(p->Pins(i % 5), q->Pins(i / 5));
    }
    // Taken after the guard's scope has closed, so work done when the update ends is included. The
    // time is printed for information and no check depends on it.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("Routing %d links on %d cards: %.2f ms\n", others + 1, scope.Data()->ObjectCount(), elapsed);
    const std::vector<TPoint>& points = scope.View(link)->Points();
    const int32_t row = TargetEnd(scope.PinView(b, 0)).Y;
    // At exactly 40 links the full grid is still used and the route bends around the card; the
    // strict comparison mirrors that limit.
    if (others + 1 > 40)
      EXPECT_TRUE(AllOnRow(points, row));
    else
      EXPECT_FALSE(AllOnRow(points, row));
    EXPECT_EQ(Text(TargetEnd(scope.PinView(b, 0))), Text(points.front()));
  }
}

TEST(BindingDiagramRouting, AddPointMergesRunsFromTheFourthPoint)
{
  // Input is fed in one point at a time, and Expected is the list left after the last one.
  struct TCase
  {
    std::vector<TPoint> Input;
    std::vector<TPoint> Expected;
  };
  // In the second case (30, 0) arrives while (10, 0) and (20, 0) are the last two points; all
  // three share a row, so (20, 0) is replaced. In the third case (10, 30) replaces (10, 20) in the
  // same way on a column. The last case turns at each corner and keeps its four points.
  const TCase cases[] = {
      // Three collinear points stay three; the fourth on the line replaces the third.
      {{{0, 0}, {10, 0}, {20, 0}}, {{0, 0}, {10, 0}, {20, 0}}},
      {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}, {{0, 0}, {10, 0}, {30, 0}}},
      {{{0, 0}, {0, 10}, {10, 10}, {10, 20}, {10, 30}}, {{0, 0}, {0, 10}, {10, 10}, {10, 30}}},
      {{{0, 0}, {10, 0}, {10, 10}, {20, 10}}, {{0, 0}, {10, 0}, {10, 10}, {20, 10}}},
  };
  for (const TCase& c : cases)
  {
    std::vector<TPoint> points;
    for (const TPoint& p : c.Input)
      TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(points, p);
    ASSERT_EQ(c.Expected.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(Text(c.Expected[i]), Text(points[i]));
  }
}

TEST(BindingDiagramRouting, AnUnindexedRectIsRefused)
{
  TVYRBindingDiagramComplexPathBuilder* builder = New<TVYRBindingDiagramComplexPathBuilder>();
  TFreeGuard<TVYRBindingDiagramComplexPathBuilder> free(builder);
  builder->Add(TRect(10, 20, 30, 40));
  builder->Add(TRect(0, 0, 50, 60));
  // The edges of the added rectangles form the sorted lists 0, 10, 30, 50 across and 0, 20, 40, 60
  // down. A rectangle is returned as the positions of its edges in them: 10 and 30 are at 1 and 2,
  // and so are 20 and 40.
  EXPECT_EQ(Text(TRect(1, 1, 2, 2)), Text(builder->RectToIndexes(TRect(10, 20, 30, 40))));
  // 31 is not an edge of either added rectangle. It is refused and not rounded to the nearest
  // edge, 30.
  ExpectRaises<EInvalidArgument>([&] { builder->RectToIndexes(TRect(10, 20, 31, 40)); }, L"Specified rect was not indexed");
}

// ---------------------------------------------------------------------------------------------
// Drags

TEST(BindingDiagramDrag, ACardDraggedUpStopsAtTheTopAndFollowsBack)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(40, 20), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 20), {In});
  TVYRBindingDiagramObject* c = scope.Card(L"C", TPoint(40, 300), {Out});
  TVYRBindingDiagramObject* d = scope.Card(L"D", TPoint(300, 300), {In});
  TVYRBindingDiagramLink* own = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
  TVYRBindingDiagramLink* other = scope.Data()->AddLink(c->Pins(0), d->Pins(0));
  scope.Diagram->SetSelectedObject(a);
  // RouteCount tells how often a link was routed, so the values from before the drag show later
  // which links were routed again.
  const int32_t ownRoutes = scope.View(own)->RouteCount();
  const int32_t otherRoutes = scope.View(other)->RouteCount();

  const TPoint press = scope.CardPoint(a);
  scope.Press(press);
  scope.Move(TPoint(press.X, press.Y - 50));
  ASSERT_TRUE(scope.Engine()->DragAndDropController()->IsActive());
  // A drag drops the selection.
  EXPECT_EQ(nullptr, scope.Diagram->SelectedObject());
  // The card had only 20 pixels of room, so a move of 50 up stops it at 0 and never makes the
  // position negative.
  EXPECT_EQ(Text(TPoint(40, 0)), Text(a->Position()));
  // Only the applied 20 pixels were taken: 10 below the press line is 10 below the top.
  scope.Move(TPoint(press.X, press.Y - 10));
  // Had the whole 50 been taken, coming back to 10 above the press point would have moved the card
  // by 40 and put it at 40 instead of 10.
  EXPECT_EQ(Text(TPoint(40, 10)), Text(a->Position()));
  EXPECT_GT(scope.View(own)->RouteCount(), ownRoutes);
  // While the card is being dragged only its own links are routed again; the unrelated link has to
  // wait for the release, which is checked below.
  EXPECT_EQ(otherRoutes, scope.View(other)->RouteCount());
  scope.Release(TPoint(press.X, press.Y - 10));
  EXPECT_FALSE(scope.Engine()->DragAndDropController()->IsActive());
  EXPECT_EQ(nullptr, scope.Root()->DraggingObject());
  EXPECT_GT(scope.View(other)->RouteCount(), otherRoutes);

  // Not allowed: no drag, the card stays.
  scope.Diagram->OptionsBehavior()->SetAllowMoveObjects(false);
  // The point is asked for again because the card now sits at 10 and no longer at its starting
  // position of 20.
  scope.Press(scope.CardPoint(a));
  scope.Move(TPoint(press.X + 40, press.Y + 40));
  EXPECT_FALSE(scope.Engine()->DragAndDropController()->IsActive());
  scope.Release(TPoint(press.X + 40, press.Y + 40));
  EXPECT_EQ(Text(TPoint(40, 10)), Text(a->Position()));
}

TEST(BindingDiagramDrag, APressOnThePinPicksTheConnector)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(300, 0), {In});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(0, 0), {Out});
  TVYRBindingDiagramObjectPinViewInfo* pin = scope.PinView(a, 0);
  // The right half of an input-only pin starts from its input connector.
  const TPoint right = scope.Host(TPoint(pin->Bounds().Right - 3, (pin->Bounds().Top + pin->Bounds().Bottom) / 2));
  scope.Press(right);
  scope.Move(TPoint(right.X - 20, right.Y + 20));
  ASSERT_TRUE(scope.Engine()->DragAndDropController()->IsActive());
  // The cast tells the drag that creates a link from the other kinds. The pointer is used only up
  // to the release, which ends the drag.
  auto* drag = dynamic_cast<TVYRBindingDiagramCreateLinkDragObject*>(scope.Engine()->DragAndDropController()->DragObject());
  ASSERT_NE(nullptr, drag);
  EXPECT_EQ(opmInput, drag->SourceMode());
  // The drag looks for the opposite of the mode it started from, so a drag that begins at an input
  // accepts outputs.
  EXPECT_EQ(opmOutput, drag->TargetMode());
  EXPECT_TRUE(pin->HighlightedConnectors() == In);
  // The mouse is over empty space at this point, so there is no pin to take the link.
  EXPECT_EQ(crNoDrop, scope.Engine()->DragAndDropController()->Cursor());
  // Over the other card's output the target takes; releasing links output to input.
  std::vector<TObject*> created;
  scope.Diagram->SetOnLinkCreated([&](TObject* Sender, TVYRBindingDiagramLink*) { created.push_back(Sender); });
  const TPoint output = scope.Connector(b, 0, opmOutput);
  scope.Move(output);
  EXPECT_EQ(scope.PinView(b, 0), drag->TargetPin());
  EXPECT_TRUE(scope.PinView(b, 0)->HighlightedConnectors() == Out);
  EXPECT_EQ(crDrag, scope.Engine()->DragAndDropController()->Cursor());
  scope.Release(output);
  ASSERT_EQ(1, scope.Data()->LinkCount());
  // The ends follow the pins' modes and not the direction of the drag: it began on A, yet B's
  // output becomes the source.
  EXPECT_EQ(b->Pins(0), scope.Data()->Links(0)->Source());
  EXPECT_EQ(a->Pins(0), scope.Data()->Links(0)->Target());
  ASSERT_EQ(1u, created.size());
  EXPECT_EQ(scope.Engine(), created[0]);
  // The highlights went with the drag.
  EXPECT_TRUE(scope.PinView(a, 0)->HighlightedConnectors().IsEmpty());
  // Both ends are checked, since the starting pin and the target pin were highlighted separately.
  EXPECT_TRUE(scope.PinView(b, 0)->HighlightedConnectors().IsEmpty());
}

TEST(BindingDiagramDrag, RefusedTargetsCreateNothing)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out, In});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In, None, In});
  // Exists before the drags start, so that the third case is a duplicate. It also explains why the
  // link count stays at 1 and not 0.
  scope.Data()->AddLink(a->Pins(0), b->Pins(2));
  struct TCase
  {
    const char* Name;
    TVYRBindingDiagramObject* Object;
    int32_t Pin;
  };
  // Each case breaks a single rule. Pin 1 of A is an input but on the source's own card, pin 1 of
  // B has no modes at all, and pin 2 of B is already linked to the same output.
  const TCase cases[] = {{"same card", a, 1}, {"no mode", b, 1}, {"duplicate", b, 2}};
  bool asked = false;
  // The event must not fire for a target that is refused anyway; one shared flag covers the three
  // cases.
  scope.Diagram->SetOnLinkCreating([&](TObject*, TVYRBindingDiagramObjectPin*, TVYRBindingDiagramObjectPin*, bool&) { asked = true; });
  for (const TCase& c : cases)
  {
    TVYRBindingDiagramObjectPinViewInfo* pin = scope.PinView(c.Object, c.Pin);
    // Two pixels inside the row's left edge, where an input connector sits if there is one.
    // Working from the row's bounds also serves the pin that has no connector.
    const TPoint over = scope.Host(TPoint(pin->Bounds().Left + 2, (pin->Bounds().Top + pin->Bounds().Bottom) / 2));
    scope.DragTo(scope.Connector(a, 0, opmOutput), over);
    auto* drag = dynamic_cast<TVYRBindingDiagramCustomLinkDragObject*>(scope.Engine()->DragAndDropController()->DragObject());
    ASSERT_NE(nullptr, drag) << c.Name;
    EXPECT_EQ(nullptr, drag->TargetPin()) << c.Name;
    EXPECT_EQ(crNoDrop, scope.Engine()->DragAndDropController()->Cursor()) << c.Name;
    scope.Release(over);
    EXPECT_EQ(1, scope.Data()->LinkCount()) << c.Name;
  }
  EXPECT_FALSE(asked);
}

TEST(BindingDiagramDrag, CreatingAsksAndEscapeCancels)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  std::vector<TObject*> senders;
  scope.Diagram->SetOnLinkCreating(
      [&](TObject* Sender, TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget, bool& AAccept) {
        senders.push_back(Sender);
        // The handler receives the output pin first and the input pin second.
        EXPECT_EQ(a->Pins(0), ASource);
        EXPECT_EQ(b->Pins(0), ATarget);
        AAccept = false;
      });
  const TPoint from = scope.Connector(a, 0, opmOutput);
  const TPoint to = scope.Connector(b, 0, opmInput);
  scope.DragTo(from, to);
  scope.Release(to);
  // The target itself was valid, as the event fired once, so the handler's refusal is what stopped
  // the link.
  EXPECT_EQ(0, scope.Data()->LinkCount());
  ASSERT_EQ(1u, senders.size());
  EXPECT_EQ(scope.Engine(), senders[0]);

  // Escape over a valid target: nothing made, nothing asked, no highlight left.
  scope.DragTo(from, to);
  // Makes sure the drag really stands over a target that would take the link; otherwise the cancel
  // below would prove little.
  ASSERT_TRUE(scope.PinView(b, 0)->HighlightedConnectors() == In);
  uint16_t escape = VK_ESCAPE;
  scope.Engine()->KeyDown(escape, TShiftState());
  EXPECT_FALSE(scope.Engine()->DragAndDropController()->IsActive());
  // The button is still down after Escape, so its release arrives with no drag active and must not
  // create the link after all.
  scope.Release(to);
  EXPECT_EQ(0, scope.Data()->LinkCount());
  // Still the one call from the first drag: a cancelled drag doesn't reach the event.
  EXPECT_EQ(1u, senders.size());
  for (TVYRBindingDiagramObject* object : {a, b})
    EXPECT_TRUE(scope.PinView(object, 0)->HighlightedConnectors().IsEmpty());
}

// The rubber line of a link drag: from the source connector's outer edge to the mouse, or to the
// target connector's outer edge while one takes the link, in the control's coordinates (the
// content's scroll offset taken off).
TEST(BindingDiagramDrag, TheRubberLineRunsBetweenTheConnectionPoints)
{
  // Without scrolling the offset is zero, so a conversion that is missing or applied twice would
  // go unnoticed; the scrolled pass shows it.
  for (const bool scrolled : {false, true})
  {
    SCOPED_TRACE(scrolled ? "scrolled" : "not scrolled");
    TDiagramScope scope;
    TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(100, 100), {Out});
    TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(400, 300), {In});
    // Makes the content larger than the window, so that the viewport set below can be reached. The
    // ASSERT on the viewport confirms it.
    scope.Card(L"Far", TPoint(1500, 1200), {In});
    if (scrolled)
    {
      scope.Root()->SetViewport(TPoint(30, 20));
      ASSERT_EQ(Text(TPoint(30, 20)), Text(scope.Root()->Viewport()));
    }
    const TRect out = scope.PinView(a, 0)->OutputConnectorRect();
    const TRect in = scope.PinView(b, 0)->InputConnectorRect();
    // The line starts at Right itself, one pixel further out than the end of a finished route: a
    // connector from 191 to 200 gives 200 here and 199 in SourceEnd.
    const TPoint start = scope.Host(TPoint(out.Right, (out.Top + out.Bottom) / 2));
    const TPoint finish = scope.Host(TPoint(in.Left, (in.Top + in.Bottom) / 2));
    const TPoint from = scope.Connector(a, 0, opmOutput);
    const TPoint free(from.X + 100, from.Y + 150);
    scope.DragTo(from, free);
    auto* drag = dynamic_cast<TVYRBindingDiagramCustomLinkDragObject*>(scope.Engine()->DragAndDropController()->DragObject());
    ASSERT_NE(nullptr, drag);
    EXPECT_EQ(Text(start), Text(drag->LineStart()));
    EXPECT_EQ(Text(free), Text(drag->LineFinish())) << "over no target: the mouse";
    const TPoint over = scope.Connector(b, 0, opmInput);
    scope.Move(over);
    // The line jumps to the connector only while the pin accepts the link, so this has to hold
    // before its end point means anything.
    ASSERT_EQ(scope.PinView(b, 0), drag->TargetPin());
    EXPECT_EQ(Text(start), Text(drag->LineStart()));
    EXPECT_EQ(Text(finish), Text(drag->LineFinish())) << "over a target: its connection point";
    scope.Move(free);
    EXPECT_EQ(Text(free), Text(drag->LineFinish())) << "off the target again: the mouse";
    scope.Release(free);
    EXPECT_EQ(0, scope.Data()->LinkCount());
  }
}

TEST(BindingDiagramDrag, ALinkEndMovesToAnotherPinOrBack)
{
  TDiagramScope scope;
  scope.Diagram->OptionsView()->SetShowCaption(false);
  TVYRBindingDiagramObject* a = scope.Card(L"A", TPoint(0, 0), {Out});
  TVYRBindingDiagramObject* b = scope.Card(L"B", TPoint(300, 0), {In});
  TVYRBindingDiagramObject* c = scope.Card(L"C", TPoint(300, 200), {In});
  TVYRBindingDiagramLink* link = scope.Data()->AddLink(a->Pins(0), b->Pins(0));
  std::vector<TObject*> changed;
  scope.Diagram->SetOnLinkChanged([&](TObject* Sender, TVYRBindingDiagramLink* ALink) {
    changed.push_back(Sender);
    EXPECT_EQ(link, ALink);
  });

  // Grab the link nearCard its target end (on the line, left of the target card).
  TVYRBindingDiagramLinkViewInfo* view = scope.View(link);
  // front() is the target end, so 20 pixels to its left is on the line and much closer to the
  // target than to the source. The drag therefore picks up the target end and leaves the source
  // alone.
  const TPoint grab = scope.Host(TPoint(view->Points().front().X - 20, view->Points().front().Y));
  scope.Engine()->UpdateHitTest(grab);
  // A press that missed the line would start another kind of drag, so the hit is confirmed first.
  ASSERT_EQ(view, scope.Engine()->HitTest()->HitObject());
  const TPoint drop = scope.Connector(c, 0, opmInput);
  scope.DragTo(grab, drop);
  EXPECT_TRUE(view->Dragging());
  scope.Release(drop);
  EXPECT_EQ(a->Pins(0), link->Source());
  // The same link object gets a new target; it is not replaced by another one, which is why the
  // pointer and the count of 1 stay valid.
  EXPECT_EQ(c->Pins(0), link->Target());
  EXPECT_EQ(1, scope.Data()->LinkCount());
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ(scope.Engine(), changed[0]);

  // Dropped back on its own pin: kept, and still reported.
  view = scope.View(link);
  const TPoint grab2 = scope.Host(TPoint(view->Points().front().X - 10, view->Points().front().Y));
  scope.Engine()->UpdateHitTest(grab2);
  ASSERT_EQ(view, scope.Engine()->HitTest()->HitObject());
  const TPoint back = scope.Connector(c, 0, opmInput);
  scope.DragTo(grab2, back);
  scope.Release(back);
  EXPECT_EQ(c->Pins(0), link->Target());
  EXPECT_EQ(1, scope.Data()->LinkCount());
  EXPECT_EQ(2u, changed.size());
  // The mark set during the drag must be gone even though the link ended where it began.
  EXPECT_FALSE(scope.View(link)->Dragging());
}

TEST(BindingDiagramDrag, EmptySpaceScrollsTheContentWithTheMouse)
{
  TDiagramScope scope;
  TVYRBindingDiagramObject* nearCard = scope.Card(L"Near", TPoint(100, 100), {In});
  scope.Card(L"Far", TPoint(1200, 900), {In});
  // If the content fitted into the window there would be nothing to scroll, and the drag below
  // would show nothing.
  ASSERT_GT(scope.Root()->ContentSize().cx, scope.Root()->ClientBounds().Width());
  const TPoint press(300, 300);
  scope.Press(press);
  scope.Move(TPoint(280, 280));
  // The content follows the mouse, so the viewport moves the opposite way: 20 pixels up and left
  // raises it by 20 on both axes.
  EXPECT_EQ(Text(TPoint(20, 20)), Text(scope.Root()->Viewport()));
  EXPECT_EQ(crSizeAll, scope.Engine()->DragAndDropController()->Cursor());
  // Past the start the content stops, and only the 20 pixels applied count: from then on the
  // press point is where the content follows the mouse again.
  scope.Move(TPoint(400, 400));
  EXPECT_EQ(Text(TPoint(0, 0)), Text(scope.Root()->Viewport()));
  scope.Move(TPoint(270, 290));
  // Measured from the press point (300, 300): 270 is 30 to its left and 290 is 10 above it. Had
  // the whole move to 400 been counted, the viewport would be at (130, 110).
  EXPECT_EQ(Text(TPoint(30, 10)), Text(scope.Root()->Viewport()));
  scope.Release(TPoint(270, 290));
  // Hits follow the scrolled content.
  const TPoint p = scope.CardPoint(nearCard);
  // CardPoint lies 6 pixels inside the content's left edge; the 30 taken off is the horizontal
  // scroll reached by the drag.
  EXPECT_EQ(Text(TPoint(scope.View(nearCard)->ContentRect().Left + 6 - 30, p.Y)), Text(TPoint(p.X, p.Y)));
  scope.Engine()->UpdateHitTest(p);
  EXPECT_EQ(scope.View(nearCard), scope.Engine()->HitTest()->HitObject());
}
