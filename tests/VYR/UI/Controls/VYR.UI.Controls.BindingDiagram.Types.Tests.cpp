/*
 * Checks the diagram's data model of cards, pins and links on its own, without a control. Each
 * test works on a TDataScope, which owns the data and records every change set that the data's
 * callback delivers. A typical test builds cards, clears the recorded reports because building
 * them reports too, makes one change and then checks the links, the counts and the new reports.
 * Counts of live objects show that removed items are really freed and not just dropped from a
 * list.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.BindingDiagram.Types.h"

#include <vector>

namespace
{
// A diagram whose change reports are recorded.
struct TDataScope
{
  // One entry for each call of the callback. It is declared before Data because the callback
  // writes to it: it must exist before the data is created and outlive the data's destruction.
  std::vector<TVYRPersistentChanges> Reports;
  TVYRBindingDiagramData* Data =
      New<TVYRBindingDiagramData>([this](TObject*, const TVYRPersistentChanges& AChanges) { Reports.push_back(AChanges); });

  // Runs before the members are destroyed, so Reports is still valid while the data is torn down.
  ~TDataScope() { Data->Free(); }
  TDataScope() = default;
  // The callback holds this scope's address and the destructor frees Data, so a copy would record
  // into the wrong scope and free the data twice.
  TDataScope(const TDataScope&) = delete;
  TDataScope& operator=(const TDataScope&) = delete;

  // Adds a card with three pins at fixed places, which the tests address by index: 0 takes input,
  // 1 gives output and 2 does both.
  TVYRBindingDiagramObject* Card(const String& ACaption)
  {
    TVYRBindingDiagramObject* object = Data->AddObject(ACaption);
    object->Add(L"in", {opmInput});
    object->Add(L"out", {opmOutput});
    object->Add(L"both", {opmInput, opmOutput});
    return object;
  }
};

const TVYRBindingDiagramObjectPinModes InputOnly{opmInput};
const TVYRBindingDiagramObjectPinModes OutputOnly{opmOutput};
const TVYRBindingDiagramObjectPinModes NoMode{};
} // namespace

TEST(BindingDiagramData, AddLinkChecksItsRulesInOrder)
{
  TDataScope scope;
  TVYRBindingDiagramObject* a = scope.Data->AddObject(L"A");
  TVYRBindingDiagramObject* b = scope.Data->AddObject(L"B");
  TVYRBindingDiagramObjectPin* aIn = a->Add(L"in", InputOnly);
  TVYRBindingDiagramObjectPin* aOut = a->Add(L"out", OutputOnly);
  TVYRBindingDiagramObjectPin* aBoth = a->Add(L"both", {opmInput, opmOutput});
  TVYRBindingDiagramObjectPin* bOut = b->Add(L"out", OutputOnly);
  TVYRBindingDiagramObjectPin* bBoth = b->Add(L"both", {opmInput, opmOutput});
  TVYRBindingDiagramObjectPin* bNone = b->Add(L"none", NoMode);

  struct TCase
  {
    TVYRBindingDiagramObjectPin* Source;
    TVYRBindingDiagramObjectPin* Target;
    const wchar_t* Message;
  };
  // The output rule comes first even when the target is wrong too.
  const TCase refused[] = {
      {aIn, bOut, L"Source pin must support for \"output\" mode"},
      {bNone, bNone, L"Source pin must support for \"output\" mode"},
      {aOut, bOut, L"Target pin must support for \"input\" mode"},
      {aOut, bNone, L"Target pin must support for \"input\" mode"},
      // A missing pin has no mode at all.
      {nullptr, bBoth, L"Source pin must support for \"output\" mode"},
      {nullptr, nullptr, L"Source pin must support for \"output\" mode"},
      {aOut, nullptr, L"Target pin must support for \"input\" mode"},
  };
  // The message tells which rule refused the link. The pair bNone, bNone breaks both rules, so
  // getting the source message proves that the source is checked first.
  for (const TCase& c : refused)
    ExpectRaises<EInvalidInsert>([&] { scope.Data->AddLink(c.Source, c.Target); }, c.Message);
  // A refused call must leave no half-made link in the list.
  EXPECT_EQ(0, scope.Data->LinkCount());

  TVYRBindingDiagramLink* link = scope.Data->AddLink(aOut, bBoth, {laInput});
  EXPECT_EQ(aOut, link->Source());
  EXPECT_EQ(bBoth, link->Target());
  EXPECT_TRUE(link->Arrows() == TVYRBindingDiagramLinkArrows{laInput});
  EXPECT_EQ(scope.Data, link->Data());
  // Both pins pass the mode checks here, so this reaches the duplicate rule.
  ExpectRaises<EInvalidInsert>([&] { scope.Data->AddLink(aOut, bBoth); }, L"Link between these pins are already exists");
  EXPECT_EQ(1, scope.Data->LinkCount());
  // The reverse direction is another link; two pins of one card are not refused here.
  TVYRBindingDiagramLink* reverse = scope.Data->AddLink(bBoth, aBoth);
  EXPECT_EQ(2, scope.Data->LinkCount());
  EXPECT_TRUE(scope.Data->ContainsLink(bBoth, aBoth));
  // ContainsLink respects direction: bBoth to aBoth exists, the opposite does not.
  EXPECT_FALSE(scope.Data->ContainsLink(aBoth, bBoth));
  EXPECT_NO_THROW(scope.Data->AddLink(aBoth, aIn));
  // Links keep the order in which they were added, so the second one stays at index 1 after a
  // third has joined.
  EXPECT_EQ(reverse, scope.Data->Links(1));
}

TEST(BindingDiagramData, EveryAddReportsOneStructChange)
{
  TDataScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A");
  TVYRBindingDiagramObject* b = scope.Card(L"B");
  // Adding the cards and their pins has already reported, so those entries are dropped before
  // counting.
  scope.Reports.clear();
  scope.Data->AddObject(L"C");
  ASSERT_EQ(1u, scope.Reports.size());
  EXPECT_TRUE(scope.Reports[0] == TVYRPersistentChanges{apcStruct});
  scope.Reports.clear();
  // The new link gets its source, target and arrows within a single report.
  scope.Data->AddLink(a->Pins(1), b->Pins(0));
  ASSERT_EQ(1u, scope.Reports.size());
  EXPECT_TRUE(scope.Reports[0] == TVYRPersistentChanges{apcStruct});

  // Pins, captions and the remove flag are structure; the position is layout, reported only
  // when it changes.
  scope.Reports.clear();
  a->Pins(0)->SetCaption(L"input");
  a->Pins(0)->SetMode(OutputOnly);
  a->SetCanRemove(true);
  a->SetCaption(L"A2");
  // Four setters, each with a value that differs from the current one, give one report apiece.
  EXPECT_EQ(4u, scope.Reports.size());
  scope.Reports.clear();
  // Setting the values already in place must stay silent; this call and the next two repeat what
  // is there.
  a->SetPosition(a->Position());
  a->SetCaption(L"A2");
  a->Pins(0)->SetCaption(L"input");
  EXPECT_TRUE(scope.Reports.empty());
  a->SetPosition(TPoint(10, 20));
  ASSERT_EQ(1u, scope.Reports.size());
  EXPECT_TRUE(scope.Reports[0] == TVYRPersistentChanges{apcLayout});
}

TEST(BindingDiagramData, FreeingAnObjectTakesItsLinksInOneReport)
{
  TDataScope scope;
  TVYRBindingDiagramObject* hub = scope.Card(L"Hub");
  TVYRBindingDiagramObject* a = scope.Card(L"A");
  TVYRBindingDiagramObject* b = scope.Card(L"B");
  TVYRBindingDiagramObject* c = scope.Card(L"C");
  // Three out of the hub, one into it, and one that does not touch it.
  scope.Data->AddLink(hub->Pins(1), a->Pins(0));
  scope.Data->AddLink(hub->Pins(1), b->Pins(0));
  scope.Data->AddLink(hub->Pins(2), c->Pins(2));
  scope.Data->AddLink(a->Pins(1), hub->Pins(0));
  TVYRBindingDiagramLink* kept = scope.Data->AddLink(b->Pins(1), c->Pins(0));
  ASSERT_EQ(5, scope.Data->LinkCount());
  scope.Reports.clear();
  // Four of the five links touch the hub as source or target and go with it, leaving 5 - 4 = 1.
  // Removing them one by one must not report each time, so the whole removal arrives as one
  // change.
  hub->Free();
  EXPECT_EQ(1, scope.Data->LinkCount());
  EXPECT_EQ(kept, scope.Data->Links(0));
  EXPECT_EQ(3, scope.Data->ObjectCount());
  ASSERT_EQ(1u, scope.Reports.size());
  EXPECT_TRUE(scope.Reports[0] == TVYRPersistentChanges{apcStruct});
  // The removed links are destroyed as well, not only taken off the list.
  EXPECT_EQ(1, LiveObjects(L"TVYRBindingDiagramLink"));
}

TEST(BindingDiagramData, DeletingAPinFreesOnlyItsLinks)
{
  TDataScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A");
  TVYRBindingDiagramObject* b = scope.Card(L"B");
  TVYRBindingDiagramLink* viaBoth = scope.Data->AddLink(a->Pins(2), b->Pins(0));
  scope.Data->AddLink(a->Pins(1), b->Pins(2));
  scope.Data->AddLink(b->Pins(1), a->Pins(2));
  // Removes the "out" pin together with the one link that starts there. The pin "both" moves down
  // from index 2 to 1, and its Index follows.
  a->Delete(1);
  EXPECT_EQ(2, a->PinCount());
  EXPECT_EQ(L"both", a->Pins(1)->Caption());
  EXPECT_EQ(1, a->Pins(1)->Index());
  ASSERT_EQ(2, scope.Data->LinkCount());
  EXPECT_EQ(viaBoth, scope.Data->Links(0));
  // A pin freed directly goes the same way.
  b->Pins(0)->Free();
  ASSERT_EQ(1, scope.Data->LinkCount());
  // Only the link from b's "out" to a's "both" is left; viaBoth ended at the pin just freed.
  EXPECT_EQ(a->Pins(1), scope.Data->Links(0)->Target());
  // Clearing the card's pins also removes a link that merely ends at one of them.
  a->Clear();
  EXPECT_EQ(0, a->PinCount());
  EXPECT_EQ(0, scope.Data->LinkCount());
}

TEST(BindingDiagramData, FindScaleAndClear)
{
  TDataScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A");
  // The search ignores case: "BOTH" finds the pin named "both".
  EXPECT_EQ(a->Pins(2), a->Find(L"BOTH"));
  EXPECT_EQ(nullptr, a->Find(L"missing"));
  // A card that has not been placed yet stands at (-1, -1).
  EXPECT_EQ(Text(TPoint(-1, -1)), Text(a->Position()));

  a->SetPosition(TPoint(20, 30));
  TVYRBindingDiagramObject* b = scope.Card(L"B");
  b->SetPosition(TPoint(100, 40));
  scope.Reports.clear();
  // The arguments are multiplier and divisor: 20 * 144 / 96 = 30 and 30 * 144 / 96 = 45. Moving
  // both cards still makes one report.
  scope.Data->ChangeScale(144, 96);
  EXPECT_EQ(Text(TPoint(30, 45)), Text(a->Position()));
  EXPECT_EQ(Text(TPoint(150, 60)), Text(b->Position()));
  EXPECT_EQ(1u, scope.Reports.size());

  scope.Data->AddLink(a->Pins(1), b->Pins(0));
  scope.Data->ClearLinks();
  EXPECT_EQ(0, scope.Data->LinkCount());
  EXPECT_EQ(2, scope.Data->ObjectCount());
  // Puts a link back so that Clear has cards and a link to remove in its single report.
  scope.Data->AddLink(a->Pins(1), b->Pins(0));
  scope.Reports.clear();
  scope.Data->Clear();
  EXPECT_EQ(0, scope.Data->ObjectCount());
  EXPECT_EQ(0, scope.Data->LinkCount());
  EXPECT_EQ(1u, scope.Reports.size());
}

TEST(BindingDiagramData, ItemsFreedAfterTheirDataOrAloneStayConsistent)
{
  // A link made outside AddLink is in no list; freeing it touches nothing.
  TDataScope scope;
  TVYRBindingDiagramObject* a = scope.Card(L"A");
  // The constructor ties the link to the data but does not add it to the list, so its destructor
  // must cope with not being found there.
  TVYRBindingDiagramLink* loose = New<TVYRBindingDiagramLink>(scope.Data);
  loose->SetSource(a->Pins(1));
  loose->Free();
  EXPECT_EQ(0, scope.Data->LinkCount());
  // An object without data lives on its own.
  TVYRBindingDiagramObject* alone = New<TVYRBindingDiagramObject>(nullptr);
  alone->Add(L"x", InputOnly);
  alone->Free();
  // Freeing the data takes everything with it, and reports nothing on the way.
  TVYRBindingDiagramObject* b = scope.Card(L"B");
  scope.Data->AddLink(a->Pins(1), b->Pins(0));
  scope.Reports.clear();
  scope.Data->Free();
  // The scope's destructor frees Data again, so the freed pointer has to be replaced. The new data
  // has no callback and cannot add to Reports.
  scope.Data = New<TVYRBindingDiagramData>();
  EXPECT_TRUE(scope.Reports.empty());
  // The replacement data is empty, so any instance still counted here would be a leak, including
  // the loose link and the card without data.
  EXPECT_EQ(0, LiveObjects(L"TVYRBindingDiagramObject"));
  EXPECT_EQ(0, LiveObjects(L"TVYRBindingDiagramObjectPin"));
  EXPECT_EQ(0, LiveObjects(L"TVYRBindingDiagramLink"));
}
