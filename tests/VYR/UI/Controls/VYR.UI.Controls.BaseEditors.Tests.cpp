// Test resource: desktop
#include "TestUtils.h"
#include "ClipboardSnapshot.h"
#include "TestWindow.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.MUI.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// An editor base without inner edit whose content rectangle the tests can read.
class TProbeEdit : public TVYRCustomEdit
{
  VYR_CLASS(TProbeEdit, TVYRCustomEdit)
public:
  using TVYRCustomEdit::TVYRCustomEdit;
  // Filled by the layout through CalculateContent, so it holds the rectangle from the latest
  // layout pass.
  TRect Content;

protected:
  void CalculateContent(const TRect& R) override { Content = R; }
};
VYR_IMPLEMENT_CLASS(TProbeEdit, TVYRCustomEdit)

struct TEditorForm
{
  // Created without an owner, so the destructor has to free it. The tests pass this form as owner
  // and parent to their controls and do not free those themselves.
  TForm* Form = New<TForm>(nullptr, 0);
  TEditorForm()
  {
    Form->SetBounds(100, 100, 400, 300);
    Form->Show();
    SetForegroundWindow(Form->Handle());
    // Handles the messages that showing and activating the form left in the queue, so a test
    // starts with a settled window.
    Application->ProcessMessages();
  }
  ~TEditorForm() { Form->Free(); }
};

// Holds Ctrl down for this thread's key state while it lives.
struct TCtrlHeld
{
  BYTE Saved[256];
  TCtrlHeld()
  {
    GetKeyboardState(Saved);
    BYTE state[256];
    std::copy(std::begin(Saved), std::end(Saved), state);
    // The high bit, 0x80, marks a key as down. Both the general and the left Ctrl entry are set,
    // so code asking for either one sees it held.
    state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    SetKeyboardState(state);
  }
  ~TCtrlHeld() { SetKeyboardState(Saved); }
};

// Sends both messages by hand because SendMessage goes straight to the window procedure, and no
// message loop translates the key-down into a WM_CHAR.
void TypeChar(TWinControl* AControl, Char AChar)
{
  // VkKeyScanW returns the virtual key in the low byte and the shift state in the high byte; only
  // the key belongs in WPARAM.
  SendMessageW(AControl->Handle(), WM_KEYDOWN, static_cast<WPARAM>(VkKeyScanW(AChar) & 0xFF), 1);
  SendMessageW(AControl->Handle(), WM_CHAR, AChar, 1);
}
} // namespace

TEST(EditDateTimeFormat, FormatAndMask)
{
  EXPECT_EQ("yyyy.MM.dd hh:mm:ss", U8(EditDateTimeFormatToString()));
  // The mask has a 0 for every letter of the format and keeps its separators, so yyyy.MM.dd
  // becomes 0000.00.00.
  EXPECT_EQ("0000.00.00 00:00:00;1;_", U8(EditDateTimeFormatToMask()));
  TFormatSettings settings = EditDateTimeFormat();
  EXPECT_EQ(L'.', settings.DateSeparator);
  EXPECT_EQ(L':', settings.TimeSeparator);
  EXPECT_EQ(L'.', settings.DecimalSeparator);
}

// The initial mode matches only at the start of a text, while ismFilter matches anywhere in it.
// Both ignore case: "bo" finds "Bolero".
TEST(IncrementalSearch, MatchingByMode)
{
  TFreeGuard<TVYRIncrementalSearch> search(New<TVYRIncrementalSearch>());
  int32_t start = -1, finish = -1;
  EXPECT_FALSE(search->GetHighlightBounds(L"Bolero", start, finish)) << "inactive";
  // Without a search text everything matches, so an inactive search excludes nothing.
  EXPECT_TRUE(search->Contains(L"anything"));
  search->SetText(L"bo");
  EXPECT_TRUE(search->Active());
  EXPECT_TRUE(search->Contains(L"Bolero"));
  EXPECT_FALSE(search->Contains(L"Rambo"));
  EXPECT_TRUE(search->GetHighlightBounds(L"Bolero", start, finish));
  EXPECT_EQ(0, start);
  EXPECT_EQ(2, finish);
  search->SetMode(ismFilter);
  EXPECT_TRUE(search->Contains(L"Bolero"));
  // The bounds are zero-based and the end is exclusive: "bo" in "Rambo" covers characters 3 and 4,
  // giving 3 and 5.
  ASSERT_TRUE(search->GetHighlightBounds(L"Rambo", start, finish));
  EXPECT_EQ(3, start);
  EXPECT_EQ(5, finish);
}

TEST(IncrementalSearch, LookupKeysAndChanges)
{
  TFreeGuard<TVYRIncrementalSearch> search(New<TVYRIncrementalSearch>());
  std::vector<std::string> changes;
  search->OnChange = [&](TObject*) { changes.push_back(U8(search->Text())); };
  // Stands in for a list in which any text containing an x finds nothing.
  search->OnLookup = [&](TObject*, bool& AFound) { AFound = search->Text().find(L'x') == String::npos; };

  EXPECT_FALSE(search->ProcessKey(Char(L' '))) << "Space starts no search";
  EXPECT_TRUE(search->ProcessKey(Char(L'b')));
  EXPECT_TRUE(search->ProcessKey(Char(L'x')));
  EXPECT_EQ("b", U8(search->Text())) << "a character that finds nothing is dropped";
  EXPECT_EQ((std::vector<std::string>{"b", "b"}), changes) << "and still reports";
  // The key-down of Space is claimed during a search but adds nothing. The character message that
  // follows appends the blank, which is why the text ends up as "b " with a single one.
  EXPECT_TRUE(search->ProcessKey(uint16_t(VK_SPACE), TShiftState()));
  EXPECT_FALSE(search->ProcessKey(uint16_t(VK_SPACE), TShiftState{ssCtrl}));
  EXPECT_TRUE(search->ProcessKey(Char(L' ')));
  EXPECT_EQ("b ", U8(search->Text()));
  EXPECT_FALSE(search->ProcessKey(Char(L'\r')));
  EXPECT_TRUE(search->ProcessKey(uint16_t(VK_BACK), TShiftState()));
  EXPECT_EQ("b", U8(search->Text()));
  EXPECT_TRUE(search->ProcessKey(uint16_t(VK_ESCAPE), TShiftState()));
  EXPECT_FALSE(search->Active());

  // A mode change reports only while a search runs.
  changes.clear();
  search->SetMode(ismFilter);
  EXPECT_TRUE(changes.empty());

  struct TCase
  {
    uint16_t Key;
    TShiftState Shift;
    bool Active;
    bool Expected;
  };
  const TCase cases[] = {
      {'A', {}, false, true},          {VK_RETURN, {}, true, false}, {VK_DELETE, {}, true, false},
      {VK_F5, {}, true, false},        {'A', {ssCtrl}, true, false}, {'A', {ssShift}, false, false},
      {'A', {ssShift}, true, true},    {VK_SPACE, {}, false, false}, {VK_SPACE, {}, true, true},
  };
  search->OnLookup = nullptr;
  for (const TCase& c : cases)
  {
    // An empty text leaves the search inactive, so the text alone sets up both states.
    search->SetText(c.Active ? L"a" : L"");
    EXPECT_EQ(c.Expected, search->CanProcessKey(c.Key, c.Shift)) << c.Key << " active " << c.Active;
  }
  search->Cancel();
  // The first table row shows that a plain A is accepted while no search runs, so the false here
  // can only come from the callback overriding the result.
  EXPECT_FALSE(search->CanProcessKey('A', {}, [](uint16_t, TShiftState, bool& AResult) { AResult = false; }));

  // A lookup that cancels the search meanwhile does not disturb the text being applied.
  search->OnLookup = [&](TObject*, bool& AFound) {
    search->Cancel();
    AFound = true;
  };
  search->SetText(L"q");
  EXPECT_EQ("q", U8(search->Text()));
}

TEST(EditorLayout, ButtonsStandAtTheRightInCollectionOrder)
{
  TEditorForm scope;
  TProbeEdit* edit = New<TProbeEdit>(scope.Form);
  // With automatic height on, the editor would replace the height of 21 on which the rectangles
  // below rely.
  edit->SetAutoSize(false);
  edit->SetParent(scope.Form);
  edit->SetBounds(10, 10, 121, 21);
  TVYREditButton* first = edit->Buttons()->Add(L"1");
  TVYREditButton* second = edit->Buttons()->Add(L"2");
  TVYREditButton* hidden = edit->Buttons()->Add(L"3");
  hidden->SetVisible(false);
  // Worked from the right for a width of 121: a 2 pixel inset gives 119, an 18 pixel button starts
  // at 101, a 1 pixel gap ends the next one at 100, and it starts at 82. Another gap leaves 81 as
  // the right edge of the content. The hidden button takes no room.
  EXPECT_EQ("(82, 2, 100, 19)", Text(first->SubClass()->Bounds));
  EXPECT_EQ("(101, 2, 119, 19)", Text(second->SubClass()->Bounds));
  EXPECT_EQ("(2, 2, 81, 19)", Text(edit->Content));
  TVYREditButton* found = nullptr;
  for (int32_t x = 0; x < 121; ++x)
  {
    if (edit->Buttons()->Find(TPoint(x, 10), found))
    {
      EXPECT_NE(hidden, found) << x;
    }
  }
  // Right edges are exclusive, so 118 is the last column that hits the second button.
  EXPECT_TRUE(edit->Buttons()->Find(TPoint(119 - 1, 10), found));
  EXPECT_EQ(second, found);
  EXPECT_EQ(crHandPoint, edit->GetCursor(TPoint(90, 10)));
  EXPECT_EQ(edit->Cursor(), edit->GetCursor(TPoint(40, 10)));

  // An image hides the caption; back at -1 it shows again.
  first->SetImageIndex(0);
  EXPECT_EQ("", U8(first->SubClass()->Caption()));
  first->SetImageIndex(-1);
  EXPECT_EQ("1", U8(first->SubClass()->Caption()));

  // Clicks reach the button's OnClick with its logic as sender.
  TObject* sender = nullptr;
  second->OnClick = [&](TObject* S) { sender = S; };
  SendMessageW(edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(110, 10));
  SendMessageW(edit->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(110, 10));
  EXPECT_EQ(second->SubClass(), sender);
}

TEST(EditorLayout, AutoHeightAndInplaceBounds)
{
  TEditorForm scope;
  TProbeEdit* edit = New<TProbeEdit>(scope.Form);
  edit->SetParent(scope.Form);
  EXPECT_TRUE(edit->AutoSize());
  // One 4 goes away with the borders, as the next check shows; the other stays.
  EXPECT_EQ(vyFontHeight(edit->Font()) + 4 + 4, edit->Height());
  edit->SetBorders(false);
  EXPECT_EQ(vyFontHeight(edit->Font()) + 4, edit->Height());

  TVYRInplaceInfo info;
  info.Parent = scope.Form;
  info.Bounds = TRect(20, 40, 220, 60);
  info.TextBounds = TRect(44, 42, 200, 58);
  TProbeEdit* inplace = New<TProbeEdit>(info);
  EXPECT_TRUE(inplace->IsInplace());
  EXPECT_FALSE(inplace->Borders());
  EXPECT_FALSE(inplace->AutoSize());
  EXPECT_EQ(scope.Form, inplace->Parent());
  EXPECT_EQ(scope.Form, inplace->Owner());
  // The left edge comes from the text, 2 pixels before it (44 - 2 = 42), while the other three
  // edges are those of Bounds.
  EXPECT_EQ("(42, 40, 220, 60)", Text(inplace->BoundsRect()));
  // A nonzero answer claims Escape for the editor, so the form does not treat it as a dialog key.
  EXPECT_EQ(1, inplace->Perform(CM_WANTSPECIALKEY, VK_ESCAPE, 0));
}

TEST(InnerEdit, WordDeletionAndTypingFilters)
{
  TEditorForm scope;
  TVYRInnerEdit* edit = New<TVYRInnerEdit>(scope.Form);
  edit->SetParent(scope.Form);
  edit->SetBounds(10, 10, 200, 20);
  struct TCase
  {
    uint16_t Key;
    int32_t Caret;
    const char* Text;
    int32_t NewCaret;
  };
  // Backspace removes back to the start of the previous word, including blanks in between: from 4,
  // "abc " goes. Delete removes up to the next word, so from 0 "abc " goes too, and from 3 it
  // takes " def". At the start of the text Backspace changes nothing.
  const TCase cases[] = {
      {VK_BACK, 7, "abc ", 4},
      {VK_DELETE, 0, "def", 0},
      {VK_BACK, 0, "abc def", 0},
      {VK_BACK, 4, "def", 0},
      {VK_DELETE, 3, "abc", 3},
  };
  for (const TCase& c : cases)
  {
    edit->SetText(L"abc def");
    edit->SetSelStart(c.Caret);
    {
      // The inner block releases Ctrl before the text is checked and the next case is set up.
      TCtrlHeld ctrl;
      SendMessageW(edit->Handle(), WM_KEYDOWN, c.Key, 1);
      // Windows translates Ctrl+Backspace into the character 0x7F as well; it must not end up in
      // the text.
      if (c.Key == VK_BACK)
        SendMessageW(edit->Handle(), WM_CHAR, 0x7F, 1);
    }
    EXPECT_EQ(c.Text, U8(edit->Text())) << c.Key << " at " << c.Caret;
    EXPECT_EQ(c.NewCaret, edit->SelStart()) << c.Key << " at " << c.Caret;
  }

  edit->SetText(L"");
  edit->SetInputMask(eimInteger);
  TypeChar(edit, L'-');
  TypeChar(edit, L'x');
  TypeChar(edit, L'5');
  EXPECT_EQ("-5", U8(edit->Text()));

  // A full stop types the decimal separator of the user's settings.
  const Char saved = FormatSettings.DecimalSeparator;
  TLeaveGuard restore([saved] { FormatSettings.DecimalSeparator = saved; });
  // A comma differs from the typed full stop, so the replacement becomes visible: "1.5a" gives
  // "1,5", with the letter dropped.
  FormatSettings.DecimalSeparator = L',';
  edit->SetText(L"");
  edit->SetInputMask(eimFloat);
  for (Char c : String(L"1.5a"))
    TypeChar(edit, c);
  EXPECT_EQ("1,5", U8(edit->Text()));

  // The date-time kind brings its mask and hint.
  edit->SetInputMask(eimDateAndTime);
  EXPECT_EQ("0000.00.00 00:00:00;1;_", U8(edit->EditMask()));
  EXPECT_EQ("yyyy.MM.dd hh:mm:ss", U8(edit->TextHint()));
  edit->SetInputMask(eimText);
  EXPECT_FALSE(edit->IsMasked());
  EXPECT_EQ(scope.Form, edit->GetInnerContainer());
}

// A paste replaces the selection unfiltered, except in a read-only edit; the owner hears of it
// either way.
TEST(InnerEdit, PasteIntoAReadOnlyEditChangesNothingButIsStillReported)
{
  TClipboardSnapshot keep;
  TEditorForm scope;
  TVYRInnerEdit* edit = New<TVYRInnerEdit>(scope.Form);
  edit->SetParent(scope.Form);
  edit->SetBounds(10, 10, 200, 20);
  // The integer filter would reject a typed x, so "x1" arriving whole proves that pasting bypasses
  // it.
  edit->SetInputMask(eimInteger);
  int32_t validated = 0;
  edit->OnValidate = [&] { ++validated; };
  Clipboard()->SetAsText(L"x1");
  for (const bool readOnly : {true, false})
  {
    edit->SetReadOnly(readOnly);
    edit->SetText(L"42");
    edit->SelectAll();
    // Reset after the text is set, so that only the paste is counted.
    validated = 0;
    SendMessageW(edit->Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(readOnly ? "42" : "x1", U8(edit->Text())) << "read-only " << readOnly;
    EXPECT_EQ(1, validated) << "read-only " << readOnly;
  }
}

// Button captions come from the editor's own sub-section, each by its index; a button without a
// text there keeps its caption.
TEST(EditorLayout, LocalizeReadsTheButtonCaptionsByIndex)
{
  TEditorForm scope;
  TProbeEdit* edit = New<TProbeEdit>(scope.Form);
  edit->SetParent(scope.Form);
  edit->Buttons()->Add(L"open");
  edit->Buttons()->Add(L"clear");
  TLeaveGuard reset([] { LangSetFileClass(nullptr); });
  // The section name joins the two arguments of Localize with a dot, and the key carries the
  // button's zero-based index.
  LangFile()->WriteString(L"Main.Edit", L"b[1]", L"leeren");
  // A decoy in the parent section: the first button must keep "open" rather than fall back to this
  // text.
  LangFile()->WriteString(L"Main", L"b[0]", L"not the editor's");
  edit->Localize(L"Main", L"Edit");
  EXPECT_EQ("open", U8(edit->Buttons()->Items(0)->Caption()));
  EXPECT_EQ("leeren", U8(edit->Buttons()->Items(1)->Caption()));
  EXPECT_EQ("leeren", U8(edit->Buttons()->Items(1)->SubClass()->Caption()));
}
