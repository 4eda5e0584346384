// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.CheckComboBox.h"
#include "VYR.UI.Insight.Registry.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// A shown form with a check combo box over A, B, C.
struct TCheckComboScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRCheckComboBox* Combo;
  int32_t Changes = 0;
  TCheckComboScope()
  {
    Form->SetBounds(100, 100, 420, 300);
    Combo = New<TVYRCheckComboBox>(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 200, Combo->Height());
    for (const wchar_t* item : {L"A", L"B", L"C"})
      Combo->Items()->Add(item);
    // Set after the items are added, so filling the list is not counted. The handler holds this
    // scope's address; the destructor frees the form, and the combo it owns, while the counter
    // still exists.
    Combo->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
    Application->ProcessMessages();
  }
  ~TCheckComboScope()
  {
    // Capture is released while the form's windows still exist, since the tests send mouse button
    // messages to the list.
    ReleaseCapture();
    Form->Free();
    PumpFor(0);
  }
  // Reads the items rather than the text, so a test can compare both sides of the link between
  // them.
  std::vector<bool> Checks() const
  {
    std::vector<bool> checks;
    for (int32_t i = 0; i < Combo->Items()->Count(); ++i)
      checks.push_back(Combo->Items()->Items(i)->Checked());
    return checks;
  }
};
} // namespace

TEST(CheckComboBox, TheTextNamesTheCheckedItemsInItemOrder)
{
  TCheckComboScope scope;
  EXPECT_EQ(L"", scope.Combo->Text());
  // The names come in another order and X matches no item: X is dropped, and the text is rebuilt
  // in item order with a separator after each name, the last included. Two items become checked,
  // yet one change is counted.
  scope.Combo->SetText(L"C;X;A");
  EXPECT_EQ((std::vector<bool>{true, false, true}), scope.Checks());
  EXPECT_EQ(L"A;C;", scope.Combo->Text());
  EXPECT_EQ(1, scope.Changes);

  // The separator alone rebuilds the text. It and the single check after it add one change between
  // them, from 1 to 2.
  scope.Combo->SetSeparator(L',');
  EXPECT_EQ(L"A,C,", scope.Combo->Text());

  scope.Combo->Items()->Items(1)->SetChecked(true);
  EXPECT_EQ(L"A,B,C,", scope.Combo->Text());
  EXPECT_EQ(2, scope.Changes);

  scope.Combo->SetText(L"");
  EXPECT_EQ((std::vector<bool>{false, false, false}), scope.Checks());
  EXPECT_EQ(L"", scope.Combo->Text());

  // Of two items of one name, the text checks the first.
  scope.Combo->Items()->Add(L"B");
  // The separator is still the comma set above. With two items named B at indexes 1 and 3, only
  // index 1 is checked, so the text holds the name once.
  scope.Combo->SetText(L"B,");
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), scope.Checks());
  EXPECT_EQ(L"B,", scope.Combo->Text());

  // OnGetDisplayText gets the text once it is stored; what it leaves there is the text.
  String seen;
  scope.Combo->OnGetDisplayText = [&](TObject*, String& AText) {
    seen = scope.Combo->Text();
    AText = L"[" + AText + L"]";
  };
  scope.Combo->SetText(L"A,");
  EXPECT_EQ(L"A,", seen);
  EXPECT_EQ(L"[A,]", scope.Combo->Text());
}

// The items' common state is derived from their checks: none gives unchecked, some give grayed,
// all give checked. Setting it writes every item, and the combo's text follows.
TEST(CheckComboBox, TheStateOfTheItems)
{
  TCheckComboScope scope;
  TVYRCheckComboBoxItems* items = scope.Combo->Items();
  EXPECT_EQ(cbUnchecked, items->State());
  items->Items(0)->SetChecked(true);
  EXPECT_EQ(cbGrayed, items->State());
  items->SetState(cbChecked);
  EXPECT_EQ(cbChecked, items->State());
  EXPECT_EQ(L"A;B;C;", scope.Combo->Text());
  items->SetState(cbGrayed);
  EXPECT_EQ(cbChecked, items->State()) << "grayed is no state to set";
  // An empty list counts as unchecked, although no item in it is unchecked.
  items->Clear();
  EXPECT_EQ(cbUnchecked, items->State());
  EXPECT_EQ(L"", scope.Combo->Text());

  TVYRCheckComboBoxItem* item;
  items->Add(L"x", true)->SetTag(7);
  EXPECT_TRUE(items->FindByTag(7, item));
  EXPECT_EQ(L"x", item->Text());
  EXPECT_FALSE(items->FindByText(L"X", item)) << "names are case-sensitive";
}

TEST(CheckComboBox, TheListChecksItemsAndAllRowsAtOnceAreOneChange)
{
  TCheckComboScope scope;
  scope.Combo->SetDroppedDown(true);
  auto* popup = dynamic_cast<TVYRCheckComboBoxDropDown*>(scope.Combo->ListPopup());
  // Stops the test here if the popup is of another class, since the pointer is dereferenced next.
  ASSERT_NE(nullptr, popup);
  TVYRTreeList* list = popup->List();
  EXPECT_TRUE(list->OptionsView()->CheckBoxes());
  EXPECT_TRUE(list->OptionsView()->Columns()->Visible()) << "the header carries the check box for all rows";
  ASSERT_EQ(3, list->RootNode()->ChildrenCount());

  // A click on a row off its check box toggles it.
  TVYRTreeListContentCells* rows = list->SubClass()->ContentViewInfo()->ViewItems();
  const TRect row = rows->Items(1)->GetBounds();
  // Ten pixels in from the row's right edge and halfway down, well away from a check box at the
  // left.
  const TPoint p(row.Right - 10, (row.Top + row.Bottom) / 2);
  // SendMessageW returns only after the list has handled the message, so the results can be
  // checked without pumping the queue.
  SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  SendMessageW(list->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(L"B;", scope.Combo->Text());
  EXPECT_EQ(1, scope.Changes);
  EXPECT_TRUE(popup->Visible()) << "the list stays open while checking";

  // What the header's check box does: every row at once.
  scope.Changes = 0;
  // B is already checked by the click, so two rows really change, A and C, but the combo must
  // report them as one change.
  list->RootNode()->SetChildrenCheckState(cbChecked);
  EXPECT_EQ(L"A;B;C;", scope.Combo->Text());
  EXPECT_EQ(1, scope.Changes);
  scope.Combo->SetDroppedDown(false);
}

// The search must offer the items, not the combo's own text. B is checked first so that the text
// is "B;", which would show up as an extra candidate. Each candidate's path must end at the combo
// itself.
TEST(CheckComboBoxInsight, OneCandidatePerItemAndNoCaption)
{
  TCheckComboScope scope;
  scope.Combo->SetText(L"B;");
  TVYRUIInsightCandidates candidates;
  TVYRUIInsightSearchQueueBuilder builder(&candidates);
  builder.Add(scope.Combo);
  std::vector<String> texts;
  for (int32_t i = 0; i < candidates.Count(); ++i)
  {
    EXPECT_EQ(scope.Combo, candidates.Items(i)->Path().back());
    texts.push_back(candidates.Items(i)->Text());
  }
  EXPECT_EQ((std::vector<String>{L"A", L"B", L"C"}), texts);
}
