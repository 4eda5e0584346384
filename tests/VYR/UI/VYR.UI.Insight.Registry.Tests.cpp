// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.TabControl.h"
#include "VYR.UI.Insight.Registry.h"
#include "Vcl.Forms.h"
#include "VYR.UI.Controls.Base.Container.h"

#include <utility>
#include <vector>

namespace
{
// A container that shows its caption (the library's containers do not publish one).
class TCaptionBox : public TVYRContainer
{
  VYR_CLASS(TCaptionBox, TVYRContainer)
public:
  using TVYRContainer::TVYRContainer;

  // The tests rely on this: boxes of this class turn up in the walk by their caption, both as
  // candidates and as levels in the location of what lies inside them.
  VYR_PUBLISHED_INLINE_BEGIN(TCaptionBox)
    VYR_PROPERTY(Caption),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TCaptionBox, TVYRContainer)

// A control whose items are texts of its own, reported through its adapter.
class TItemList : public TVYRCustomControl
{
  VYR_CLASS(TItemList, TVYRCustomControl)
public:
  using TVYRCustomControl::TVYRCustomControl;
  // Reported in this order. An empty text is handed on like the others and left to the builder to
  // drop.
  std::vector<String> Items;
  // The adapter raises after this many items (-1: never).
  int32_t FailAfter = -1;
  // What the walk's location read while the items were reported.
  String SeenLocation;
};
VYR_IMPLEMENT_CLASS(TItemList, TVYRCustomControl)

class TItemListAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TItemListAdapter, TVYRUIInsightAdapterWinControl)
protected:
  // Reports the texts and does not call the inherited method, so nothing else below the list is
  // walked by this adapter. The location is stored before the loop, which keeps it readable even
  // when the loop raises.
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override
  {
    auto* list = static_cast<TItemList*>(AObject);
    list->SeenLocation = ABuilder->GetCurrentLocation();
    for (size_t i = 0; i < list->Items.size(); ++i)
    {
      // Tested before the item is added, so the value is the number of items that get through:
      // with 2 and three items, indexes 0 and 1 are added and index 2 raises. A value equal to or
      // above the item count does not raise at all.
      if (list->FailAfter == static_cast<int32_t>(i))
        throw EInvalidOperation(L"The list cannot be read");
      // The list is passed as the object of every text, so its candidates share one object and
      // differ by text alone.
      ABuilder->AddCandidate(AObject, list->Items[i]);
    }
  }
};
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TItemListAdapter, TVYRUIInsightAdapterWinControl)

// An adapter that only tells itself apart.
class TOtherAdapter : public TVYRUIInsightAdapterControl
{
  VYR_UI_INSIGHT_ADAPTER(TOtherAdapter, TVYRUIInsightAdapterControl)
};
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TOtherAdapter, TVYRUIInsightAdapterControl)

// Registers a class for the test's time.
struct TClassRegistration
{
  // Kept for the destructor, which must name the same class to undo the registration.
  TClass Class;
  TClassRegistration(TClass AClass, TVYRUIInsightAdapterClass AAdapter) : Class(AClass)
  {
    // Raises if the class already has an adapter. The constructor then fails and the destructor
    // does not run, so the earlier registration stays in place.
    TVYRUIInsight::Register(AClass, AAdapter);
  }
  ~TClassRegistration() { TVYRUIInsight::Unregister(Class); }
};

// Owner and parent are separate: the tests pass the form as owner even for deeply nested controls,
// so freeing the form frees them too. The bounds are only a starting size, which tests that care
// about geometry set again.
template <class T>
T* Child(TWinControl* AParent, const String& ACaption, TComponent* AOwner)
{
  T* c = New<T>(AOwner);
  c->SetCaption(ACaption);
  c->SetBounds(0, 0, 120, 40);
  c->SetParent(AParent);
  return c;
}

// Holds a form for the length of a test. Copying is deleted because two holders would free the
// same form twice.
struct TForms
{
  TForm* Form = New<TForm>(nullptr, 0);
  TForms() { Form->SetBounds(60, 60, 500, 400); }
  ~TForms() { Form->Free(); }
  TForms(const TForms&) = delete;
  TForms& operator=(const TForms&) = delete;
};

// Reduces the list to plain pairs in list order, so one comparison covers the order, the texts and
// the locations.
std::vector<std::pair<String, String>> TextsAndLocations(TVYRUIInsightCandidates* ACandidates)
{
  std::vector<std::pair<String, String>> result;
  for (TVYRUIInsightCandidate* c : *ACandidates)
    result.emplace_back(c->Text(), c->Location());
  return result;
}

// Joins the pairs into one string, such as "(Name, Outer) ", so that a failed comparison prints
// both lists in full.
std::string Dump(const std::vector<std::pair<String, String>>& AList)
{
  std::string result;
  for (const auto& item : AList)
    result += "(" + U8(item.first) + ", " + U8(item.second) + ") ";
  return result;
}
} // namespace

// Compares the whole walk with a list written by hand. A control's own caption and hint come
// before anything inside it, so P1 is followed by its label L and only then by P2.
TEST(InsightWalk, CandidatesInDepthFirstOrderWithTheirLocations)
{
  // Declared first so that it is destroyed last: the paths in the candidates point at the form's
  // controls and must not outlive them.
  TForms f;
  TForm* form = f.Form;
  auto* outer = Child<TCaptionBox>(form, L"Outer", form);
  outer->SetBounds(0, 0, 480, 360);
  auto* name = Child<TVYRLabel>(outer, L"Name", form);
  name->SetHint(L"full name");
  auto* pages = New<TVYRPageControl>(form);
  pages->SetBounds(0, 50, 400, 200);
  pages->SetParent(outer);
  TVYRPageControlPage* p1 = pages->AddPage(L"P1");
  Child<TVYRLabel>(p1, L"L", form);
  TVYRPageControlPage* p2 = pages->AddPage(L"P2");
  pages->AddPage(L"P3")->SetPageVisible(false);
  // P2 is made active so that P1 is merely inactive while P3 is hidden. The expected list keeps P1
  // with its label and leaves P3 out.
  pages->SetActivePage(p2);
  // A windowed control of the class library keeps its window text to itself.
  auto* secret = New<TWinControl>(form);
  secret->SetText(L"secret");
  secret->SetParent(outer);
  auto* hidden = Child<TCaptionBox>(outer, L"Hidden", form);
  Child<TVYRLabel>(hidden, L"Inside", form);
  // Hiding the box must drop the label inside it as well, although the label's own visibility is
  // unchanged.
  hidden->SetVisible(false);
  // Creates the form's window without showing it, so the walk runs on a form that is not on
  // screen.
  form->HandleNeeded();
  ASSERT_EQ(p2, pages->ActivePage());

  TFreeGuard<TVYRUIInsightCandidates> candidates(New<TVYRUIInsightCandidates>());
  TFreeGuard<TVYRUIInsightSearchQueueBuilder> builder(New<TVYRUIInsightSearchQueueBuilder>(candidates.Get()));
  // Starts below the form, so the form is neither a path entry nor a location level, and Outer has
  // an empty location.
  builder->AddChildren(form);

  // The page control stands between Outer and P1 but adds no level to the location. It still
  // counts in the path, which is why label L has four path entries and only two levels.
  const std::vector<std::pair<String, String>> expected = {
      {L"Outer", L""},
      {L"Name", L"Outer"},
      {L"full name", L"Outer"},
      {L"P1", L"Outer"},
      {L"L", L"Outer \u00BB P1"},
      {L"P2", L"Outer"},
  };
  const auto found = TextsAndLocations(candidates.Get());
  EXPECT_EQ(Dump(expected), Dump(found));
  // The items are read by index below, so a wrong count has to end the test here.
  ASSERT_EQ(expected.size(), found.size());
  // The caption and the hint of one control share its path, from the outermost object visited.
  const std::vector<TObject*> namePath = {outer, name};
  EXPECT_EQ(namePath, candidates->Items(1)->Path());
  EXPECT_EQ(namePath, candidates->Items(2)->Path());
  EXPECT_EQ(std::vector<TObject*>({outer}), candidates->Items(0)->Path());
  EXPECT_EQ(4u, candidates->Items(4)->Path().size()) << "outer, page control, page, label";

  // A clone refers to the same objects.
  TFreeGuard<TVYRUIInsightCandidate> clone(candidates->Items(4)->Clone());
  // The paths hold pointers, so equal paths mean the very same controls and not copies of them.
  EXPECT_EQ(candidates->Items(4)->Path(), clone->Path());
  EXPECT_EQ(L"Outer \u00BB P1", clone->Location());
  EXPECT_EQ(L"L", clone->Text());

  // Something that is no control and has no adapter is skipped with all below it.
  TFreeGuard<TObject> stranger(New<TObject>());
  builder->Add(stranger.Get());
  EXPECT_EQ(expected.size(), static_cast<size_t>(candidates->Count()));
}

TEST(InsightWalk, LocationLevelsAndAdapterItems)
{
  TForms f;
  // Has to stand before the walk, since the builder finds the list's adapter through the registry.
  // It is undone before the form is freed.
  TClassRegistration registration(TItemList::StaticClass(), TItemListAdapter::ClassRef());
  auto* a = Child<TCaptionBox>(f.Form, L"A", f.Form);
  a->SetBounds(0, 0, 400, 300);
  auto* b = Child<TCaptionBox>(a, L"B", f.Form);
  b->SetBounds(0, 0, 300, 200);
  auto* list = New<TItemList>(f.Form);
  list->SetParent(b);
  list->Items = {L"first", L"", L"second"};
  auto* top = New<TItemList>(f.Form);
  top->SetParent(f.Form);
  top->Items = {L"top"};

  TFreeGuard<TVYRUIInsightCandidates> candidates(New<TVYRUIInsightCandidates>());
  TFreeGuard<TVYRUIInsightSearchQueueBuilder> builder(New<TVYRUIInsightSearchQueueBuilder>(candidates.Get()));
  EXPECT_EQ(L"", builder->GetCurrentLocation());
  builder->AddChildren(f.Form);
  EXPECT_EQ(L"A \u00BB B", list->SeenLocation);
  EXPECT_EQ(L"", top->SeenLocation) << "no level above it";

  // The items end their paths at the list; the empty one adds nothing.
  const auto found = TextsAndLocations(candidates.Get());
  const std::vector<std::pair<String, String>> expected = {
      {L"A", L""}, {L"B", L"A"}, {L"first", L"A \u00BB B"}, {L"second", L"A \u00BB B"}, {L"top", L""}};
  EXPECT_EQ(Dump(expected), Dump(found));
  ASSERT_EQ(5, candidates->Count());
  EXPECT_EQ(std::vector<TObject*>({a, b, list}), candidates->Items(2)->Path());
  EXPECT_EQ(std::vector<TObject*>({top}), candidates->Items(4)->Path());

  // With one level the location is that level alone.
  candidates->Clear();
  // Add begins with the object itself. A is still B's parent but was not visited this time, so it
  // is no level: the location comes from the objects walked and not from the parent chain.
  builder->Add(b);
  EXPECT_EQ(L"B", list->SeenLocation);
}

TEST(InsightWalk, AnAdapterErrorLeavesTheStacksEmptyAndKeepsTheCandidates)
{
  TForms f;
  TClassRegistration registration(TItemList::StaticClass(), TItemListAdapter::ClassRef());
  auto* outer = Child<TCaptionBox>(f.Form, L"Outer", f.Form);
  auto* list = New<TItemList>(f.Form);
  list->SetParent(outer);
  list->Items = {L"one", L"two", L"three"};
  list->FailAfter = 2;

  TFreeGuard<TVYRUIInsightCandidates> candidates(New<TVYRUIInsightCandidates>());
  TFreeGuard<TVYRUIInsightSearchQueueBuilder> builder(New<TVYRUIInsightSearchQueueBuilder>(candidates.Get()));
  // Nothing is rolled back when the error passes through, and the builder must remain usable
  // afterwards.
  ExpectRaises<EInvalidOperation>([&] { builder->Add(outer); }, L"The list cannot be read");
  const std::vector<std::pair<String, String>> expected = {{L"Outer", L""}, {L"one", L"Outer"}, {L"two", L"Outer"}};
  EXPECT_EQ(Dump(expected), Dump(TextsAndLocations(candidates.Get())));

  // Both stacks are empty again: no level, and a candidate added now has no path.
  EXPECT_EQ(L"", builder->GetCurrentLocation());
  // With null as its object the probe shows only what the builder still holds. A level left over
  // from the failed walk would appear in its path.
  builder->AddCandidate(nullptr, L"probe");
  ASSERT_EQ(4, candidates->Count());
  EXPECT_TRUE(candidates->Items(3)->Path().empty());
  EXPECT_EQ(L"", candidates->Items(3)->Location());
}

TEST(InsightRegistry, ObjectsBeforeClassesAndTheNearestAncestor)
{
  TForms f;
  auto* label = Child<TVYRLabel>(f.Form, L"Label", f.Form);
  auto* other = Child<TVYRLabel>(f.Form, L"Other", f.Form);
  TVYRUIInsightAdapterClass adapter;

  ASSERT_TRUE(TVYRUIInsight::GetAdapter(label, adapter));
  EXPECT_EQ(TVYRUIInsightAdapterControl::ClassRef(), adapter) << "a windowless control: the control's adapter";
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(f.Form, adapter));
  EXPECT_EQ(TVYRUIInsightAdapterWinControl::ClassRef(), adapter);
  TFreeGuard<TObject> plain(New<TObject>());
  EXPECT_FALSE(TVYRUIInsight::GetAdapter(plain.Get(), adapter));
  // A miss also clears the result, which still held the windowed control's adapter from the call
  // before.
  EXPECT_FALSE(adapter);

  // An object registration wins over a more derived class registration.
  {
    // The adapter serves only as a distinct value to compare. Its GetChildren casts to TItemList,
    // so it must not be run on a label.
    TClassRegistration byClass(TVYRLabel::StaticClass(), TItemListAdapter::ClassRef());
    TVYRUIInsight::Register(label, TOtherAdapter::ClassRef());
    // Runs even when an ASSERT leaves the test early, and before byClass is undone.
    TLeaveGuard unregister([&] { TVYRUIInsight::Unregister(label); });
    ASSERT_TRUE(TVYRUIInsight::GetAdapter(label, adapter));
    EXPECT_EQ(TOtherAdapter::ClassRef(), adapter);
    ASSERT_TRUE(TVYRUIInsight::GetAdapter(other, adapter));
    EXPECT_EQ(TItemListAdapter::ClassRef(), adapter);

    // A second registration of either kind is refused and the first one stays.
    ExpectRaises<EListError>([&] { TVYRUIInsight::Register(TVYRLabel::StaticClass(), TOtherAdapter::ClassRef()); },
        L"Duplicates not allowed");
    ExpectRaises<EListError>([&] { TVYRUIInsight::Register(label, TItemListAdapter::ClassRef()); }, L"Duplicates not allowed");
    ASSERT_TRUE(TVYRUIInsight::GetAdapter(other, adapter));
    EXPECT_EQ(TItemListAdapter::ClassRef(), adapter);
    ASSERT_TRUE(TVYRUIInsight::GetAdapter(label, adapter));
    EXPECT_EQ(TOtherAdapter::ClassRef(), adapter);
  }
  // Unregistered, the label class falls back to the nearest registered ancestor.
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(label, adapter));
  EXPECT_EQ(TVYRUIInsightAdapterControl::ClassRef(), adapter);
  EXPECT_TRUE(adapter.InheritsFrom(TVYRUIInsightAdapter::StaticClass()));

  // Removing what was never registered does nothing.
  TVYRUIInsight::Unregister(plain.Get());
  // TItemList has no adapter at this point because TClassRegistration removes it at the end of
  // each test that adds it.
  TVYRUIInsight::Unregister(TItemList::StaticClass());
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(label, adapter));
}

TEST(InsightAdapters, ScreenRectanglesOnlyForShownWindows)
{
  TForms f;
  auto* box = Child<TCaptionBox>(f.Form, L"Box", f.Form);
  box->SetBounds(10, 20, 200, 100);
  auto* label = Child<TVYRLabel>(box, L"Label", f.Form);
  label->SetBounds(5, 6, 50, 20);
  auto* hidden = Child<TCaptionBox>(f.Form, L"Hidden", f.Form);
  hidden->SetBounds(220, 20, 100, 100);
  auto* hiddenLabel = Child<TVYRLabel>(hidden, L"Under a hidden box", f.Form);
  hidden->SetVisible(false);

  TVYRUIInsightAdapterClass adapter;
  TRect r;
  TVYRUIInsight::GetAdapter(box, adapter);
  EXPECT_FALSE(adapter.GetBoundsOnScreen(box, r)) << "no window shows yet";
  f.Form->Show();
  // Lets the form and its children finish showing before their rectangles are read.
  Application->ProcessMessages();

  ASSERT_TRUE(adapter.GetBoundsOnScreen(box, r));
  // Expected values are built from the box's real position, so they hold wherever the form ends up
  // on the screen.
  const TPoint boxOrigin = box->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(Text(TRect(boxOrigin.X, boxOrigin.Y, boxOrigin.X + 200, boxOrigin.Y + 100)), Text(r));
  TVYRUIInsight::GetAdapter(label, adapter);
  ASSERT_TRUE(adapter.GetBoundsOnScreen(label, r));
  // The label has no window, so its bounds are shifted by the client origin of the box: right is 5
  // + 50 = 55 and bottom is 6 + 20 = 26.
  EXPECT_EQ(Text(TRect(boxOrigin.X + 5, boxOrigin.Y + 6, boxOrigin.X + 55, boxOrigin.Y + 26)), Text(r));
  // Still a candidate of its own, but not on the screen.
  EXPECT_FALSE(adapter.GetBoundsOnScreen(hiddenLabel, r));
  String text;
  EXPECT_TRUE(adapter.GetCaption(hiddenLabel, text));
  EXPECT_EQ(L"Under a hidden box", text);
  EXPECT_TRUE(adapter.GetGroupCaption(hiddenLabel, text)) << "the caption is the group caption";
  EXPECT_FALSE(adapter.GetKeywors(hiddenLabel, text));
  // True although the box around the label is hidden, so this result alone does not tell whether
  // the control can be seen. GetBoundsOnScreen answers that.
  EXPECT_TRUE(adapter.MakeVisible(hiddenLabel));
}
