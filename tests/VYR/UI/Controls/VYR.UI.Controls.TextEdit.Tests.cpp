// Test resource: desktop
#include "LoopKeys.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.DateUtils.h"
#include "VYR.UI.Controls.SearchBox.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <string>
#include <vector>

namespace
{
struct TEditForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TEditForm()
  {
    Form->SetBounds(100, 100, 400, 300);
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  ~TEditForm() { Form->Free(); }
  TVYREdit* Add(int32_t X, int32_t Y)
  {
    TVYREdit* edit = New<TVYREdit>(Form);
    edit->SetParent(Form);
    edit->SetLeft(X);
    edit->SetTop(Y);
    return edit;
  }
};

// An edit made as a form designer makes it: in design state from its first line on.
class TDesignedEdit : public TVYREdit
{
  VYR_CLASS(TDesignedEdit, TVYREdit)
public:
  explicit TDesignedEdit(TComponent* AOwner) : TVYREdit(AOwner)
  {
    TComponentState state = ComponentState();
    state.Include(csDesigning);
    SetComponentState(state);
  }
};
VYR_IMPLEMENT_CLASS(TDesignedEdit, TVYREdit)

bool HasFocus(TWinControl* AControl)
{
  return AControl->HandleAllocated() && GetFocus() == AControl->Handle();
}
} // namespace

TEST(TextEdit, TextIsStoredAsItsValueKindWritesIt)
{
  TEditForm scope;
  TVYREdit* edit = scope.Add(10, 10);
  int32_t changes = 0;
  edit->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(edit, Sender);
    ++changes;
  };
  // An empty text is no number: the integer edit holds 0.
  edit->SetInputMask(eimInteger);
  EXPECT_EQ("0", U8(edit->Text()));
  EXPECT_EQ(1, changes);
  changes = 0;
  edit->SetText(L"007");
  EXPECT_EQ("7", U8(edit->Text()));
  EXPECT_EQ("7", U8(edit->InnerEdit()->Text()));
  EXPECT_EQ(1, changes);
  edit->SetText(L"007");
  edit->SetText(L"7");
  EXPECT_EQ(1, changes);
  edit->SetText(L"12a");
  EXPECT_EQ("0", U8(edit->Text()));
  EXPECT_EQ(7 * 0, edit->Value().AsInteger());

  // A date-time value is written in the edit format, and the inner edit shows it in its mask.
  edit->SetInputMask(eimDateAndTime);
  edit->SetValue(VarFromDateTime(ComposeDateTime(EncodeDate(2024, 3, 9), (13 * 3600.0 + 5 * 60 + 7) / 86400)));
  EXPECT_EQ("2024.03.09 13:05:07", U8(edit->Text()));
  EXPECT_EQ("2024.03.09 13:05:07", U8(edit->InnerEdit()->EditText()));
  EXPECT_EQ("0000.00.00 00:00:00;1;_", U8(edit->InnerEdit()->EditMask()));
  // An incomplete date raises nothing: it becomes the zero date.
  edit->SetText(L"2024.13.01 00:00:00");
  EXPECT_EQ("1899.12.30 00:00:00", U8(edit->Text()));

  edit->SetInputMask(eimText);
  edit->SetText(L"secret");
  edit->SetPasswordChar(true);
  EXPECT_EQ("xxxxxx", U8(edit->TextToDisplayText(edit->Text())));
  EXPECT_EQ(L'x', static_cast<Char>(SendMessageW(edit->InnerEdit()->Handle(), EM_GETPASSWORDCHAR, 0, 0)));
  EXPECT_EQ("secret", U8(edit->InplaceGetValue().AsString()));
}

// A date-time edit reads whatever the edit format's settings read (a time without seconds, a
// short year, milliseconds, a day half) and writes the full form; what it cannot read is the
// zero date.
TEST(TextEdit, ADateTimeEditReadsItsFormatsTextsAndWritesTheFullForm)
{
  TEditForm scope;
  TVYREdit* edit = scope.Add(10, 10);
  edit->SetInputMask(eimDateAndTime);
  const struct
  {
    const wchar_t* Text;
    const char* Stored;
  } cases[] = {
      {L"2024.01.02 10:30", "2024.01.02 10:30:00"},
      {L"2024.01.02", "2024.01.02 00:00:00"},
      {L"24.01.02 10:30:15", "2024.01.02 10:30:15"},
      {L"2024.01.02 10:30:15.250", "2024.01.02 10:30:15"},
      {L"2024.01.02 02:30:00 PM", "2024.01.02 14:30:00"},
      {L"2024.13.01 00:00:00", "1899.12.30 00:00:00"},
      {L"2024.02.30", "1899.12.30 00:00:00"},
      {L"tomorrow", "1899.12.30 00:00:00"},
  };
  for (const auto& c : cases)
  {
    edit->SetText(L"2000.01.01 00:00:00");
    edit->SetText(c.Text);
    EXPECT_EQ(c.Stored, U8(edit->Text())) << U8(c.Text);
  }
}

TEST(TextEdit, EveryTextEditPublishesColourAndChangeAndTypesAtDesignTime)
{
  // The text edits (the plain one and the search box) publish the content colour with its
  // default and the change event.
  for (TClass cls : {TVYREdit::StaticClass(), TVYRSearchEdit::StaticClass()})
  {
    PPropInfo color = GetPropInfo(cls, L"Color");
    ASSERT_NE(nullptr, color) << U8(cls->ClassName());
    EXPECT_EQ(static_cast<int64_t>(clWindow), color->DefaultValue) << U8(cls->ClassName());
    EXPECT_NE(nullptr, GetPropInfo(cls, L"OnChange")) << U8(cls->ClassName());
  }

  // A designer's edit has its inner edit too.
  TFreeGuard<TDesignedEdit> edit(New<TDesignedEdit>(nullptr));
  EXPECT_TRUE(edit->ComponentState().Contains(csDesigning));
  ASSERT_NE(nullptr, edit->InnerEdit());
  edit->SetText(L"typed");
  EXPECT_EQ("typed", U8(edit->InnerEdit()->Text()));
}

TEST(TextEdit, TypingKeepsTheTextAndPasteNormalisesIt)
{
  TEditForm scope;
  TVYREdit* edit = scope.Add(10, 10);
  edit->SetInputMask(eimFloat);
  int32_t changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  std::vector<uint16_t> keys;
  edit->OnKeyDown = [&](TObject* Sender, uint16_t& AKey, TShiftState) {
    EXPECT_EQ(edit, Sender);
    keys.push_back(AKey);
  };
  TVYRInnerEdit* inner = edit->InnerEdit();
  inner->SelectAll();
  SendMessageW(inner->Handle(), WM_KEYDOWN, '1', 1);
  SendMessageW(inner->Handle(), WM_CHAR, L'1', 1);
  SendMessageW(inner->Handle(), WM_KEYDOWN, 'A', 1);
  SendMessageW(inner->Handle(), WM_CHAR, L'a', 1);
  EXPECT_EQ("1", U8(edit->Text()));
  EXPECT_EQ(1, changes);
  // Enter and Escape reach the editor's key handlers and insert nothing.
  for (uint16_t key : {uint16_t(VK_RETURN), uint16_t(VK_ESCAPE)})
  {
    SendMessageW(inner->Handle(), WM_KEYDOWN, key, 1);
    SendMessageW(inner->Handle(), WM_CHAR, key, 1);
  }
  EXPECT_EQ((std::vector<uint16_t>{'1', 'A', VK_RETURN, VK_ESCAPE}), keys);
  EXPECT_EQ("1", U8(inner->Text()));

  Clipboard()->SetAsText(L"a");
  inner->SetSelStart(1);
  inner->PasteFromClipboard();
  EXPECT_EQ("0", U8(edit->Text()));
  EXPECT_EQ("0", U8(inner->Text()));
}

TEST(TextEdit, TheFormsDialogKeysComeBeforeTheEditorsKeyHandlers)
{
  TEditForm scope;
  TVYREdit* edit = scope.Add(10, 10);
  std::vector<std::string> log;
  // The editor would take every key it sees.
  edit->OnKeyDown = [&](TObject* Sender, uint16_t& AKey, TShiftState) {
    EXPECT_EQ(edit, Sender);
    log.push_back("key " + std::to_string(AKey));
    AKey = 0;
  };
  const HWND inner = edit->InnerEdit()->Handle();
  // Without default and cancel buttons Enter and Escape are the editor's.
  for (uint16_t key : {uint16_t(VK_RETURN), uint16_t(VK_ESCAPE)})
    DeliverKeyMessage(inner, WM_KEYDOWN, key, 1);
  EXPECT_EQ((std::vector<std::string>{"key 13", "key 27"}), log);

  // A dialog's default and cancel buttons have them first.
  TButton* ok = New<TButton>(scope.Form);
  ok->SetParent(scope.Form);
  ok->SetBounds(200, 10, 80, 24);
  ok->SetDefault(true);
  ok->OnClick = [&](TObject*) { log.push_back("default button"); };
  TButton* cancel = New<TButton>(scope.Form);
  cancel->SetParent(scope.Form);
  cancel->SetBounds(200, 40, 80, 24);
  cancel->SetCancel(true);
  cancel->OnClick = [&](TObject*) { log.push_back("cancel button"); };
  log.clear();
  for (uint16_t key : {uint16_t(VK_RETURN), uint16_t(VK_ESCAPE), uint16_t('A')})
    DeliverKeyMessage(inner, WM_KEYDOWN, key, 1);
  EXPECT_EQ((std::vector<std::string>{"default button", "cancel button", "key 65"}), log);
}

TEST(TextEdit, LayoutAndFocusAsOneControl)
{
  TEditForm scope;
  TVYREdit* before = scope.Add(10, 10);
  TVYREdit* edit = scope.Add(10, 50);
  edit->SetAutoSize(false);
  edit->SetBounds(10, 50, 121, 21);
  edit->Buttons()->Add(L"a");
  edit->Buttons()->Add(L"b");
  edit->Buttons()->Add(L"c")->SetVisible(false);
  EXPECT_EQ("(2, 2, 81, 19)", Text(edit->ContentRect()));
  EXPECT_EQ("(4, 4, 79, 17)", Text(edit->TextRect()));
  EXPECT_EQ(edit->TextRect().Left, edit->InnerEdit()->Left());
  EXPECT_EQ(edit->TextRect().Width(), edit->InnerEdit()->Width());

  std::vector<std::string> events;
  edit->OnEnter = [&](TObject* Sender) {
    EXPECT_EQ(edit, Sender);
    events.push_back("enter");
  };
  edit->OnExit = [&](TObject* Sender) {
    EXPECT_EQ(edit, Sender);
    events.push_back("exit");
  };
  // Tab goes to the inner edit, never to the outer control.
  std::vector<TWinControl*> order;
  scope.Form->GetTabOrderList(order);
  EXPECT_EQ(order.end(), std::find(order.begin(), order.end(), static_cast<TWinControl*>(edit)));
  EXPECT_NE(order.end(), std::find(order.begin(), order.end(), static_cast<TWinControl*>(edit->InnerEdit())));
  before->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(HasFocus(before->InnerEdit()));
  scope.Form->SelectNext(before->InnerEdit(), true, true);
  Application->ProcessMessages();
  EXPECT_TRUE(HasFocus(edit->InnerEdit()));
  EXPECT_TRUE(static_cast<IVYRInplaceControl*>(edit)->Focused());
  EXPECT_EQ((std::vector<std::string>{"enter"}), events);
  before->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ((std::vector<std::string>{"enter", "exit"}), events);

  // A click on the border goes on typing.
  SendMessageW(edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 10));
  SendMessageW(edit->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(1, 10));
  Application->ProcessMessages();
  EXPECT_TRUE(HasFocus(edit->InnerEdit()));
  EXPECT_EQ((std::vector<std::string>{"enter", "exit", "enter"}), events);
}

TEST(TextEdit, FocusKeepsAPartialSelection)
{
  TEditForm scope;
  TVYREdit* other = scope.Add(10, 10);
  TVYREdit* edit = scope.Add(10, 50);
  edit->SetText(L"hello world");
  other->SetFocus();
  Application->ProcessMessages();
  edit->SetSelStart(6);
  edit->SetSelLength(3);
  edit->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(6, edit->SelStart());
  EXPECT_EQ(3, edit->SelLength());
  // Without a selection of its own the edit selects all on entry.
  other->SetFocus();
  Application->ProcessMessages();
  edit->SetSelLength(0);
  edit->InplaceSetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(11, edit->SelLength());
}

TEST(TextEdit, InplaceEditorOverACell)
{
  TEditForm scope;
  TVYRInplaceInfo info;
  info.Parent = scope.Form;
  info.Bounds = TRect(20, 40, 220, 60);
  info.TextBounds = TRect(44, 41, 200, 59);
  int32_t applied = 0;
  info.OnApply = [&](TObject*) { ++applied; };
  TVYREdit* edit = New<TVYREdit>(info);
  EXPECT_EQ("(42, 40, 220, 60)", Text(edit->BoundsRect()));
  EXPECT_FALSE(edit->Borders());
  edit->InplaceSetValue(Variant(L"cell"));
  EXPECT_EQ("cell", U8(edit->InplaceGetValue().AsString()));
  edit->InplaceSetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(4, edit->SelLength());
  EXPECT_EQ(DLGC_WANTALLKEYS, edit->InnerEdit()->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0) ? DLGC_WANTALLKEYS : 0);
  // Leaving the editor applies the value.
  TVYREdit* other = scope.Add(10, 100);
  other->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(1, applied);
}
