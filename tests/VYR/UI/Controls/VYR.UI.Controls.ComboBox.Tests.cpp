// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "EditForms.h"
#include "MainThreadPump.h"
#include "System.Classes.Filer.h"
#include "VYR.MUI.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Insight.Registry.h"
#include "Vcl.Forms.h"
#include "VYR.UI.Controls.Base.Container.h"

#include <string>
#include <vector>

namespace
{
// Exercises the string combo box and its drop-down list through real windows: popup size,
// completion while typing, keys and wheel, the order of events around a choice, streaming, insight
// and in-place editing. Tests that need a shown combo box build a TComboScope, whose handlers
// append to its Log, and call Open() to get the popup. Hiding the popup and freeing it are
// separate steps, so lifetime tests pump messages until LiveObjects counts none. Clock is the one
// piece of state shared by all scopes: it stands in for the drop-down code's time and moves only
// when a scope starts or opens the list.
uint32_t Clock = 0;
uint32_t TestClock()
{
  return Clock;
}

// The keys and the wheel as the window would hand them on.
class TTestComboBox : public TVYRComboBox
{
  // The test that frees the combo box looks this class up by name through LiveObjects, so renaming
  // it means changing that string too.
  VYR_CLASS(TTestComboBox, TVYRComboBox)
public:
  using TVYRComboBox::TVYRComboBox;
  using TVYRComboBox::KeyDown;
  using TVYRComboBox::MouseWheel;
};
VYR_IMPLEMENT_CLASS(TTestComboBox, TVYRComboBox)

// A shown form with one string combo box; the reopening rule reads the test's clock.
struct TComboScope
{
  // Members initialize in declaration order, so the test clock is in place before the form and the
  // combo box exist.
  TVYRDropDownClockProc SavedClock = vySetDropDownClockProc(&TestClock);
  // Without an owner, the form is freed only by the destructor below; the combo box is owned by
  // the form.
  TForm* Form = New<TForm>(nullptr, 0);
  // A test that frees the combo box must null this itself, and must make a new one before calling
  // Open() again.
  TTestComboBox* Combo;
  std::vector<std::string> Log;
  explicit TComboScope(std::initializer_list<const wchar_t*> AItems = {})
  {
    // Each scope restarts the time, so what an earlier test left in Clock has no effect.
    Clock = 100000;
    Form->SetBounds(100, 100, 420, 400);
    Combo = New<TTestComboBox>(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 200, Combo->Height());
    for (const wchar_t* item : AItems)
      Combo->Items()->Add(item);
    // Both handlers are set after the items are added, so filling the list logs nothing. They
    // capture this, so the scope must stay where it was built.
    Combo->OnChange = [this](TObject*) { Log.push_back("change " + Narrow(Combo->Text())); };
    Combo->OnSelect = [this](TObject*) { Log.push_back("select " + std::to_string(Combo->ItemIndex())); };
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  ~TComboScope()
  {
    // The order matters: the form goes while Log and the handlers' scope still exist, pending
    // messages then run so that a popup waiting for its release can go, and the clock is restored
    // last, so that code run by the pump still reads the test's time.
    ReleaseCapture();
    Form->Free();
    PumpFor(0);
    vySetDropDownClockProc(SavedClock);
  }
  // Cuts each wide character to a char, which keeps ASCII texts only; item texts that reach the
  // log must stay within that.
  static std::string Narrow(const String& S) { return std::string(S.begin(), S.end()); }
  TVYRCustomComboBoxDropDown* Open()
  {
    // Steps a second ahead so that a list closed just before may open again: the first call opens
    // at 101000, the second at 102000. Callers assert that the returned popup is not null before
    // using it.
    Clock += 1000;
    Combo->SetDroppedDown(true);
    return Combo->ListPopup();
  }
};

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// A click on the list's row of the node, as the list's window gets it.
void ClickRow(TVYRTreeList* AList, int32_t ARow)
{
  // ARow indexes the list's view items, so the row has to be laid out already; the popup must be
  // open.
  TVYRTreeListContentCells* rows = AList->SubClass()->ContentViewInfo()->ViewItems();
  const TPoint p = Center(rows->Items(ARow)->GetBounds());
  // SendMessageW returns only after the window has handled the message, so OnChange and OnSelect
  // have run by the time ClickRow returns.
  SendMessageW(AList->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  SendMessageW(AList->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
}

class TCaptionPanel : public TVYRContainer
{
  VYR_CLASS(TCaptionPanel, TVYRContainer)
public:
  using TVYRContainer::TVYRContainer;

  VYR_PUBLISHED_INLINE_BEGIN(TCaptionPanel)
    VYR_PROPERTY(Caption),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TCaptionPanel, TVYRContainer)
} // namespace

TEST(ComboBoxListSize, ShowsUpToDropDownListSizeRowsUnderTheComboBox)
{
  TComboScope scope;
  // The setter clamps instead of refusing: 0 becomes 1 and 30 becomes 25.
  scope.Combo->SetDropDownListSize(0);
  EXPECT_EQ(1, scope.Combo->DropDownListSize());
  scope.Combo->SetDropDownListSize(30);
  EXPECT_EQ(25, scope.Combo->DropDownListSize());
  scope.Combo->SetDropDownListSize(8);

  struct TCase
  {
    int32_t Items;
    int32_t Rows;
  };
  // With a limit of 8, three items give three rows and ten items give eight.
  for (const TCase& c : {TCase{3, 3}, TCase{10, 8}})
  {
    SCOPED_TRACE(c.Items);
    scope.Combo->Items()->Clear();
    for (int32_t i = 0; i < c.Items; ++i)
      scope.Combo->Items()->Add(L"Item " + IntToStr(i));
    TVYRCustomComboBoxDropDown* popup = scope.Open();
    ASSERT_NE(nullptr, popup);
    TVYRTreeListContentViewInfo* content = popup->List()->SubClass()->ContentViewInfo();
    const int32_t rowHeight = content->ViewItems()->Items(0)->Height();
    // A height of zero would let the product below match an empty list area, so the test stops
    // here.
    ASSERT_GT(rowHeight, 0);
    // Exactly that many rows in view: the rest of the popup is the list's border.
    EXPECT_EQ(c.Rows * rowHeight, content->ViewItemsArea().Height());
    EXPECT_EQ(popup->ClientHeight(), popup->List()->Height());
    const TPoint comboOnScreen = scope.Combo->ClientToScreen(TPoint(0, 0));
    EXPECT_EQ(comboOnScreen.X, popup->Left());
    // The popup starts 2 px below the combo box's lower edge, in screen coordinates.
    EXPECT_EQ(comboOnScreen.Y + scope.Combo->Height() + 2, popup->Top());
    EXPECT_EQ(scope.Combo->Width(), popup->Width());
    // Closed before the next pass, so that the popup is opened again for the new item count.
    scope.Combo->SetDroppedDown(false);
  }

  scope.Combo->Items()->Clear();
  // With no items and no handler to supply any, the popup still opens, only 2 px high.
  TVYRCustomComboBoxDropDown* popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  EXPECT_EQ(2, popup->Height());
}

TEST(StringComboBox, ListModeTakesOnlyItemTextsIgnoringCase)
{
  TComboScope scope({L"abc", L"def"});
  scope.Combo->SetMode(cbmList);
  EXPECT_EQ(nullptr, scope.Combo->InnerEdit());
  // No item reads "q", so the text stays empty and nothing gets selected.
  scope.Combo->SetText(L"q");
  EXPECT_EQ(L"", scope.Combo->Text());
  EXPECT_EQ(-1, scope.Combo->ItemIndex());
  // The match ignores case, yet the text keeps the caller's spelling: item 0 is "abc" while Text()
  // gives "ABC".
  scope.Combo->SetText(L"ABC");
  EXPECT_EQ(0, scope.Combo->ItemIndex());
  EXPECT_EQ(L"ABC", scope.Combo->Text());
  // Only the text area opens the list in list mode.
  EXPECT_TRUE(scope.Combo->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8)) == 0);
  EXPECT_TRUE(scope.Combo->DroppedDown());
}

TEST(StringComboBox, TypingCompletesFromTheFirstItemThatBeginsWithTheText)
{
  TComboScope scope({L"Abc", L"abd", L"abx"});
  TVYRInnerEdit* edit = scope.Combo->InnerEdit();
  ASSERT_NE(nullptr, edit);
  // Completion minds the case, unlike the list mode's match: "Abc" is passed over for "a", and
  // "abd" is the first item that fits.
  TypeKey(edit, 'A', L'a');
  EXPECT_EQ(L"abd", edit->Text());
  // After the first letter the completed rest "bd" is selected, so this key replaces it. "ab"
  // completes to "abd" again, with the one character from position 2 selected.
  TypeKey(edit, 'B', L'b');
  EXPECT_EQ(L"abd", edit->Text());
  EXPECT_EQ(L"abd", scope.Combo->Text());
  EXPECT_EQ(1, scope.Combo->ItemIndex());
  EXPECT_EQ(2, scope.Combo->SelStart());
  EXPECT_EQ(1, scope.Combo->SelLength());
  // A letter that no item follows stays as typed, and typing selects nothing.
  TypeKey(edit, 'Z', L'z');
  EXPECT_EQ(L"abz", edit->Text());
  EXPECT_EQ(L"abz", scope.Combo->Text());
  EXPECT_EQ(-1, scope.Combo->ItemIndex());
  // rfind with position 0 can match only at the start, so this checks that each entry begins with
  // "change ".
  for (const std::string& entry : scope.Log)
    EXPECT_EQ(0u, entry.rfind("change ", 0)) << entry;

  // Deleting never completes.
  for (const uint16_t key : {uint16_t(VK_BACK), uint16_t(VK_DELETE)})
  {
    // Rebuilds the state that completion leaves: "abd" with its "d" selected. Either key removes
    // the selection, and the remaining "ab" must not grow back to "abd".
    edit->SetText(L"abd");
    edit->SetSelStart(2);
    edit->SetSelLength(1);
    // Backspace also produces character 8, while Delete produces no character.
    TypeKey(edit, key, key == VK_BACK ? Char(8) : Char(0));
    EXPECT_EQ(L"ab", edit->Text());
    EXPECT_EQ(L"ab", scope.Combo->Text());
    EXPECT_EQ(-1, scope.Combo->ItemIndex());
  }
}

TEST(StringComboBox, KeysAndWheelStepThroughTheItems)
{
  TComboScope scope({L"one", L"two", L"three"});
  struct TCase
  {
    int32_t From;
    uint16_t Key;
    int32_t To;
  };
  // Covers the start without a selection (-1 goes to 0), both ends, where the index stays, and a
  // step each way from the middle.
  for (const TCase& c : {TCase{-1, VK_DOWN, 0}, TCase{0, VK_UP, 0}, TCase{2, VK_DOWN, 2}, TCase{1, VK_DOWN, 2}, TCase{1, VK_UP, 0}})
  {
    SCOPED_TRACE(c.From);
    scope.Combo->SetItemIndex(c.From);
    // KeyDown takes the key by reference and sets it to 0 once handled, so each pass needs its own
    // copy.
    uint16_t key = c.Key;
    scope.Combo->KeyDown(key, TShiftState());
    EXPECT_EQ(c.To, scope.Combo->ItemIndex());
    EXPECT_EQ(0, key) << "the key is consumed also at either end";
  }

  scope.Combo->SetItemIndex(-1);
  // With nothing selected, even a notch up selects the first item.
  EXPECT_TRUE(scope.Combo->MouseWheel(mwdUp, TShiftState(), TPoint()));
  EXPECT_EQ(0, scope.Combo->ItemIndex());
  scope.Combo->MouseWheel(mwdDown, TShiftState(), TPoint());
  EXPECT_EQ(1, scope.Combo->ItemIndex());
  scope.Combo->MouseWheel(mwdUp, TShiftState(), TPoint());
  scope.Combo->MouseWheel(mwdUp, TShiftState(), TPoint());
  EXPECT_EQ(0, scope.Combo->ItemIndex());
}

TEST(StringComboBox, ChoosingARowChangesThenSelectsThenCloses)
{
  TComboScope scope({L"one", L"two", L"three"});
  TVYRCustomComboBoxDropDown* popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  // Replaces the scope's handler to record also whether the popup is still visible during
  // OnSelect.
  scope.Combo->OnSelect = [&](TObject*) {
    scope.Log.push_back("select " + std::to_string(scope.Combo->ItemIndex()) + (popup->Visible() ? " open" : " closed"));
  };
  ClickRow(popup->List(), 1);
  EXPECT_EQ((std::vector<std::string>{"change two", "select 1 open"}), scope.Log);
  EXPECT_FALSE(popup->Visible());
  EXPECT_TRUE(PumpUntil([&] { return !scope.Combo->DroppedDown(); }, 5000));
}

// The choice's OnSelect disables the combo box while the list's mouse handler is still running:
// the popup hides at once and goes only after that message.
TEST(StringComboBox, AHandlerThatDisablesTheComboBoxDoesNotFreeTheRunningList)
{
  TComboScope scope({L"one", L"two"});
  TVYRCustomComboBoxDropDown* popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  scope.Combo->OnSelect = [&](TObject*) { scope.Combo->SetEnabled(false); };
  ClickRow(popup->List(), 0);
  EXPECT_EQ(0, scope.Combo->ItemIndex());
  EXPECT_FALSE(scope.Combo->DroppedDown());
  EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRComboBoxDropDown") == 0; }, 5000));

  // Closed the same way from a key: Enter in the list.
  scope.Combo->SetEnabled(true);
  popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  scope.Combo->OnSelect = [&](TObject*) { scope.Combo->SetDroppedDown(false); };
  popup->List()->SetFocusedNode(popup->List()->RootNode()->Children(1));
  // The list takes Enter on the key's release. The lParam is that of a real WM_KEYUP: repeat count
  // 1, with the previous-state and transition bits set.
  SendMessageW(popup->List()->Handle(), WM_KEYUP, VK_RETURN, 0xC0000001);
  EXPECT_EQ(1, scope.Combo->ItemIndex());
  EXPECT_FALSE(scope.Combo->DroppedDown());
  EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRComboBoxDropDown") == 0; }, 5000));
}

// The choice's OnSelect frees the combo box itself while the list's handler is still running:
// the popup outlives it until that message is done, and nothing reads the freed combo box.
TEST(StringComboBox, AHandlerThatFreesTheComboBoxLeavesTheRunningListAlone)
{
  TComboScope scope({L"one", L"two"});
  for (const bool byKey : {false, true})
  {
    SCOPED_TRACE(byKey ? "Enter" : "click");
    // The first pass freed the combo box, so the second needs a new one with the same two items.
    if (!scope.Combo)
    {
      scope.Combo = New<TTestComboBox>(scope.Form);
      scope.Combo->SetParent(scope.Form);
      scope.Combo->SetBounds(10, 10, 200, scope.Combo->Height());
      scope.Combo->Items()->Add(L"one");
      scope.Combo->Items()->Add(L"two");
    }
    TVYRCustomComboBoxDropDown* popup = scope.Open();
    ASSERT_NE(nullptr, popup);
    int32_t chosen = -1;
    scope.Combo->OnSelect = [&](TObject*) {
      // Read before Free, since the index goes with the combo box.
      chosen = scope.Combo->ItemIndex();
      scope.Combo->Free();
      scope.Combo = nullptr;
    };
    if (byKey)
    {
      popup->List()->SetFocusedNode(popup->List()->RootNode()->Children(1));
      SendMessageW(popup->List()->Handle(), WM_KEYUP, VK_RETURN, 0xC0000001);
    }
    else
      ClickRow(popup->List(), 1);
    EXPECT_EQ(1, chosen);
    EXPECT_EQ(nullptr, scope.Combo);
    EXPECT_EQ(0, LiveObjects(L"TTestComboBox"));
    // The popup is still alive here and has dropped its reference to the freed combo box.
    EXPECT_EQ(nullptr, popup->ComboBox());
    EXPECT_FALSE(popup->Visible());
    EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRComboBoxDropDown") == 0; }, 5000));
  }
}

TEST(StringComboBox, DataIsAskedForOnlyWithoutItemsAndObjectsAreHandedBack)
{
  TComboScope scope;
  int32_t asked = 0;
  // Called on opening an empty list; the item added here is why the second opening does not ask
  // again.
  scope.Combo->OnPrepareDropDownData = [&](TObject*) {
    ++asked;
    scope.Combo->Items()->Add(L"late");
  };
  scope.Open();
  EXPECT_EQ(1, asked);
  scope.Combo->SetDroppedDown(false);
  scope.Open();
  EXPECT_EQ(1, asked) << "not while the list holds items";
  scope.Combo->SetDroppedDown(false);

  std::vector<TObject*> handedBack;
  scope.Combo->OnDeleteItemObject = [&](TObject*, TObject* AObject) { handedBack.push_back(AObject); };
  // The combo box hands objects back rather than freeing them, so the guards keep ownership.
  TFreeGuard<TObject> a(New<TObject>()), b(New<TObject>());
  scope.Combo->AddItem(L"a", a.Get());
  scope.Combo->AddItem(L"b", b.Get());
  // Index 2 is "b", as "late" and "a" stand before it.
  scope.Combo->Items()->Delete(2);
  EXPECT_EQ(std::vector<TObject*>{b.Get()}, handedBack);
  // This also empties the list before the test ends, so nothing is left to hand back once
  // handedBack and the guards are gone.
  scope.Combo->Items()->Clear();
  EXPECT_EQ((std::vector<TObject*>{b.Get(), a.Get()}), handedBack) << "the item without an object hands back nothing";
}

TEST(StringComboBox, LocalizeReadsTheItemsAndKeepsTheSelectionQuietly)
{
  TComboScope scope({L"one", L"two"});
  scope.Combo->SetItemIndex(1);
  scope.Log.clear();
  LangFile()->WriteString(L"Main.Combo", L"i[0]", L"eins");
  LangFile()->WriteString(L"Main.Combo", L"i[1]", L"zwei");
  TLeaveGuard reset([] { LangSetFileClass(nullptr); });
  // The two names joined by a dot give the section "Main.Combo" written above, and i[n] holds the
  // text of item n.
  scope.Combo->Localize(L"Main", L"Combo");
  EXPECT_EQ(L"eins", scope.Combo->Items()->Strings(0));
  EXPECT_EQ(1, scope.Combo->ItemIndex());
  EXPECT_EQ(L"zwei", scope.Combo->Text());
  // OnChange may run, as the text does change from "two" to "zwei"; only OnSelect must stay
  // silent.
  for (const std::string& entry : scope.Log)
    EXPECT_NE(0u, entry.rfind("select", 0)) << "no OnSelect: " << entry;
}

TEST(StringComboBox, AStreamSetsTheIndexAfterTheItems)
{
  // The reader creates components by class name, so the class has to be registered; the guard
  // removes it even when an assertion leaves early.
  RegisterClass(TVYRComboBox::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TVYRComboBox::StaticClass()); });
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    // The block ends the writer and the first form before the stream is read back.
    TForm* form = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> freeForm(form);
    auto* combo = New<TVYRComboBox>(form);
    combo->SetName(L"Combo");
    combo->SetParent(form);
    combo->SetMode(cbmList);
    combo->Items()->Add(L"one");
    combo->Items()->Add(L"two");
    combo->SetItemIndex(1);
    TWriter writer(stream.Get());
    writer.WriteRootComponent(form);
  }
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  ReadComponentFromStream(stream.Get(), read);
  auto* combo = dynamic_cast<TVYRComboBox*>(read->FindComponent(L"Combo"));
  ASSERT_NE(nullptr, combo);
  EXPECT_EQ(2, combo->Items()->Count());
  // An index of 1 is valid only once both items exist, so this fails if the index is applied
  // first.
  EXPECT_EQ(1, combo->ItemIndex());
  EXPECT_EQ(L"two", combo->Text());
  EXPECT_EQ(cbmList, combo->Mode());
}

TEST(StringComboBox, OnPrepareDropDownListGetsTheListAsAutoCompleteSetsIt)
{
  // The handler sees the list ready, incremental search included, and has the last word.
  const struct
  {
    bool AutoComplete;
    int32_t Seen;
    // Set is the opposite of Seen, so the final value can only come from the handler: with
    // AutoComplete it finds column 0 and sets -1, without it the reverse.
    int32_t Set;
  } cases[] = {{true, 0, -1}, {false, -1, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.AutoComplete);
    TComboScope scope({L"One", L"Two"});
    scope.Combo->SetAutoComplete(c.AutoComplete);
    // Neither expected value, so a handler that never ran is noticed.
    int32_t seen = 100;
    scope.Combo->OnPrepareDropDownList = [&](TObject*, TVYRTreeList* AList) {
      seen = AList->OptionsBehavior()->IncSearchColumnIndex();
      AList->OptionsBehavior()->SetIncSearchColumnIndex(c.Set);
    };
    TVYRCustomComboBoxDropDown* popup = scope.Open();
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(c.Seen, seen);
    EXPECT_EQ(c.Set, popup->List()->OptionsBehavior()->IncSearchColumnIndex());
    scope.Combo->SetDroppedDown(false);
  }
}

TEST(StringComboBox, ThePopupNeedsAComboBoxOwner)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeForm(form);
  ExpectRaises<EInvalidCast>([&] { New<TVYRComboBoxDropDown>(form); }, L"Invalid class typecast");
}

TEST(ComboBoxInsight, ItemsAreCandidatesAndTheTextOnlyWithoutASelection)
{
  TComboScope scope({L"x", L"y"});
  auto* outer = New<TCaptionPanel>(scope.Form);
  outer->SetCaption(L"Outer");
  outer->SetBounds(0, 100, 300, 100);
  outer->SetParent(scope.Form);
  scope.Combo->SetParent(outer);

  auto walk = [&] {
    TVYRUIInsightCandidates candidates;
    TVYRUIInsightSearchQueueBuilder builder(&candidates);
    builder.Add(outer);
    std::vector<std::pair<String, String>> found;
    for (int32_t i = 0; i < candidates.Count(); ++i)
    {
      // The panel is a candidate too; it is skipped so that only the combo box's entries are
      // compared.
      if (candidates.Items(i)->Path().back() == outer)
        continue;
      EXPECT_EQ(scope.Combo, candidates.Items(i)->Path().back());
      found.emplace_back(candidates.Items(i)->Text(), candidates.Items(i)->Location());
    }
    return found;
  };
  using TFound = std::vector<std::pair<String, String>>;
  EXPECT_EQ((TFound{{L"x", L"Outer"}, {L"y", L"Outer"}}), walk());
  // "typed" matches no item, so the text becomes a candidate of its own, ahead of the items.
  scope.Combo->SetText(L"typed");
  // The caption also becomes the items' group.
  EXPECT_EQ((TFound{{L"typed", L"Outer"}, {L"x", L"Outer \u00BB typed"}, {L"y", L"Outer \u00BB typed"}}), walk());
  // The text is now that of item 0, so it is not listed a second time.
  scope.Combo->SetItemIndex(0);
  EXPECT_EQ((TFound{{L"x", L"Outer"}, {L"y", L"Outer"}}), walk());
}

// The in-place combo box edits a tree list cell: it starts in list mode with the cell's value,
// and a choice applies it.
TEST(StringComboBox, AsTheTreeListsCellEditorAChoiceApplies)
{
  TComboScope scope;
  auto* list = New<TVYRTreeList>(scope.Form);
  list->SetBounds(10, 60, 300, 200);
  list->SetParent(scope.Form);
  list->Columns()->Add(L"Genre")->SetWidth(200);
  list->OptionsBehavior()->SetEditing(true);
  TVYRTreeListNode* node = list->RootNode()->AddChild({L"Jazz"});
  list->SetFocusedNode(node);
  TVYRComboBox* editor = nullptr;
  // Building the editor from AInfo is what makes it an in-place one; the checks below expect list
  // mode, the list as parent and the cell's "Jazz" as item 0.
  list->SetOnEditCreate([&](TObject*, const TVYRInplaceInfo& AInfo, bool&) -> TComponent* {
    editor = New<TVYRComboBox>(AInfo);
    editor->Items()->Add(L"Jazz");
    editor->Items()->Add(L"Rock");
    return editor;
  });
  list->StartEditing(nullptr);
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(cbmList, editor->Mode());
  EXPECT_EQ(nullptr, editor->InnerEdit());
  EXPECT_EQ(list, editor->Parent());
  EXPECT_EQ(0, editor->ItemIndex()) << "the cell's value";

  // Setting the index counts as a choice: "Rock" is written to the node at once, and the editor is
  // freed afterwards, so the pointer must not be used past this step.
  editor->SetItemIndex(1);
  EXPECT_EQ(L"Rock", node->GetValue(0));
  EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRComboBox") == 0; }, 5000)) << "the editor goes after the choice";
}
