// Test resource: desktop
#include "TestUtils.h"
#include "EditForms.h"
#include "TestWindow.h"
#include "System.TypInfo.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.StdCtrls.h"

#include <cwchar>

TEST(StdLabel, AutoSizeFollowsTextFontAndWrapping)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TLabel* label = New<TLabel>(form);
  label->SetParent(form);
  label->SetCaption(L"Short");
  int32_t shortWidth = label->Width();
  label->SetCaption(L"A much longer caption");
  EXPECT_GT(label->Width(), shortWidth);
  int32_t height = label->Height();
  EXPECT_GT(height, 0);
  label->Font()->SetHeight(-30);
  EXPECT_GT(label->Height(), height) << "a larger font makes the label taller";
  label->Font()->SetHeight(-11);
  // Wrapping keeps the width and grows downwards.
  int32_t oneLine = label->Height();
  label->SetWordWrap(true);
  label->SetWidth(40);
  EXPECT_EQ(40, label->Width());
  EXPECT_GT(label->Height(), oneLine);
}

TEST(StdButton, ClickComesBackFromTheSystemButtonAndSetsTheModalResult)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TButton* button = New<TButton>(form);
  button->SetParent(form);
  button->SetModalResult(mrYes);
  int32_t clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  SendMessageW(button->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(mrYes, form->ModalResult());

  // Escape presses the cancel button through the form's dialog keys.
  button->SetCancel(true);
  form->SetModalResult(mrNone);
  EXPECT_EQ(1, form->Perform(CM_DIALOGKEY, VK_ESCAPE, 0));
  EXPECT_EQ(2, clicks);
  EXPECT_EQ(0, form->Perform(CM_DIALOGKEY, VK_RETURN, 0)) << "not the default button";
}

TEST(StdPanel, ChildrenAlignInsideTheBevel)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TPanel* panel = New<TPanel>(form);
  panel->SetBounds(0, 0, 100, 60);
  panel->SetParent(form);
  TLabel* label = New<TLabel>(form);
  label->SetAutoSize(false);
  label->SetAlign(alClient);
  label->SetParent(panel);
  EXPECT_EQ(Text(TRect(1, 1, 99, 59)), Text(label->BoundsRect()));
  panel->SetBevelOuter(bvNone);
  EXPECT_EQ(Text(TRect(0, 0, 100, 60)), Text(label->BoundsRect()));
}

TEST(StdCaption, PublishedOnlyWhereItIsACaption)
{
  // An edit's text (a password's included) is no caption: streams, language files and the
  // insight search see a "Caption" only on the classes that show one.
  struct TCase
  {
    TClass Class;
    bool Published;
  } cases[] = {
      {TLabel::StaticClass(), true},    {TButton::StaticClass(), true},  {TPanel::StaticClass(), true},
      {TForm::StaticClass(), true},     {TControl::StaticClass(), false}, {TWinControl::StaticClass(), false},
      {TCustomControl::StaticClass(), false}, {TGraphicControl::StaticClass(), false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Published, GetPropInfo(c.Class, L"Caption") != nullptr) << U8(c.Class->Name);
  EXPECT_NE(nullptr, GetPropInfo(TWinControl::StaticClass(), L"Hint"));

  // The window text of a plain windowed control still reaches its window.
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TWinControl* plain = New<TWinControl>(form);
  plain->SetParent(form);
  plain->SetText(L"secret");
  wchar_t text[32] = {};
  GetWindowTextW(plain->Handle(), text, 32);
  EXPECT_EQ(String(L"secret"), String(text));
}

TEST(StdEdit, TextLimitsAndSelectionGoThroughTheSystemEdit)
{
  TEditForm<TCustomEdit> scope;
  TCustomEdit* edit = scope.Edit;
  int32_t changes = 0;
  edit->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(edit, Sender);
    ++changes;
  };
  edit->SetText(L"hello world");
  EXPECT_EQ(1, changes);
  edit->SetText(L"hello world");
  EXPECT_EQ(1, changes) << "the same text is no change";
  wchar_t buffer[64];
  GetWindowTextW(edit->Handle(), buffer, 64);
  EXPECT_EQ("hello world", U8(buffer));

  edit->SetSelStart(6);
  edit->SetSelLength(5);
  EXPECT_EQ("world", U8(edit->SelText()));
  edit->SetSelText(L"there");
  EXPECT_EQ("hello there", U8(edit->Text()));
  EXPECT_EQ(2, changes);

  // Typed text reaches OnChange; the limit holds what is typed.
  edit->SetSelStart(11);
  TypeText(edit, L"!");
  EXPECT_EQ("hello there!", U8(edit->Text()));
  EXPECT_EQ(3, changes);
  edit->SetMaxLength(12);
  TypeText(edit, L"?");
  EXPECT_EQ("hello there!", U8(edit->Text()));

  edit->SetReadOnly(true);
  TypeText(edit, L"x");
  EXPECT_EQ("hello there!", U8(edit->Text()));
  EXPECT_NE(0, GetWindowLongW(edit->Handle(), GWL_STYLE) & ES_READONLY);

  edit->SetPasswordChar(L'*');
  EXPECT_EQ(L'*', static_cast<Char>(SendMessageW(edit->Handle(), EM_GETPASSWORDCHAR, 0, 0)));
  EXPECT_EQ("hello there!", U8(edit->Text()));

  edit->SelectAll();
  EXPECT_EQ(12, edit->SelLength());

  // The text outlives the window.
  edit->SetText(L"kept");
  HWND old = edit->Handle();
  edit->SetBorderStyle(bsNone);
  EXPECT_NE(old, edit->Handle());
  EXPECT_EQ("kept", U8(edit->Text()));
}

TEST(StdEdit, TextHintShowsWhileEmptyAndUnfocused)
{
  TEditForm<TCustomEdit> scope;
  TCustomEdit* plain = scope.Edit;
  TCustomEdit* hinted = New<TCustomEdit>(scope.Form);
  hinted->SetParent(scope.Form);
  hinted->SetTop(40);
  hinted->SetTextHint(L"Search here");
  // Counts the pixels of the system's grey text colour the edit shows.
  auto greyPixels = [](TCustomEdit* AEdit) {
    RedrawWindow(AEdit->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(AEdit->Handle());
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    int32_t count = 0;
    for (int32_t y = 0; y < AEdit->ClientHeight(); ++y)
      for (int32_t x = 0; x < AEdit->ClientWidth(); ++x)
        if (GetPixel(dc, x, y) == grey)
          ++count;
    ReleaseDC(AEdit->Handle(), dc);
    return count;
  };
  EXPECT_EQ(0, greyPixels(plain));
  EXPECT_GT(greyPixels(hinted), 0);
  hinted->SetText(L"typed");
  EXPECT_EQ(0, greyPixels(hinted));

  // Empty but focused, it shows no hint; the hint comes back when the focus leaves.
  hinted->SetText(L"");
  hinted->SetFocus();
  ASSERT_EQ(hinted->Handle(), GetFocus());
  EXPECT_EQ(0, greyPixels(hinted));
  plain->SetFocus();
  ASSERT_EQ(plain->Handle(), GetFocus());
  EXPECT_GT(greyPixels(hinted), 0);
}

TEST(StdEdit, AutoSizeFollowsTheFont)
{
  TEditForm<TCustomEdit> scope;
  TCustomEdit* edit = scope.Edit;
  HDC dc = GetDC(nullptr);
  auto lineHeight = [&] {
    HGDIOBJ old = SelectObject(dc, edit->Font()->Handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    return static_cast<int32_t>(metrics.tmHeight);
  };
  edit->Font()->SetHeight(-20);
  const int32_t frame = GetSystemMetrics(SM_CYBORDER) * 8;
  EXPECT_EQ(lineHeight() + frame, edit->Height());
  edit->SetBorderStyle(bsNone);
  EXPECT_EQ(lineHeight(), edit->Height());
  edit->SetAutoSize(false);
  edit->SetHeight(50);
  edit->Font()->SetHeight(-11);
  EXPECT_EQ(50, edit->Height());
  ReleaseDC(nullptr, dc);
}

TEST(StdEdit, PasteTakesTheClipboardText)
{
  TEditForm<TCustomEdit> scope;
  TCustomEdit* edit = scope.Edit;
  Clipboard()->SetAsText(L"pasted");
  edit->SetText(L"[]");
  edit->SetSelStart(1);
  int32_t changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->PasteFromClipboard();
  EXPECT_EQ("[pasted]", U8(edit->Text()));
  EXPECT_EQ(1, changes);
}


namespace
{
// Refuses a text over 20 characters, as an edit out of memory does.
class TRefusingMemo : public TMemo
{
public:
  using TMemo::TMemo;
  int32_t MarginUpdates = 0;

protected:
  void WndProc(TMessage& AMessage) override
  {
    if (AMessage.Msg == WM_SETTEXT && std::wcslen(reinterpret_cast<const wchar_t*>(AMessage.LParam)) > 20)
    {
      AMessage.Result = 0;
      return;
    }
    TMemo::WndProc(AMessage);
  }
  // Fixed margins, so the hook is seen to replace the system's.
  void UpdateEditMargins() override
  {
    ++MarginUpdates;
    SendMessageW(Handle(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(7, 9));
  }
};
} // namespace

TEST(StdMemo, LinesAreTheWindowsLines)
{
  TEditForm<TMemo> scope;
  TMemo* memo = scope.Edit;
  int32_t changes = 0;
  memo->OnChange = [&](TObject*) { ++changes; };
  TStrings* lines = memo->Lines();
  EXPECT_EQ(0, lines->Count());
  lines->Add(L"one");
  lines->Add(L"three");
  lines->Insert(1, L"two");
  EXPECT_EQ("one\r\ntwo\r\nthree\r\n", U8(memo->Text()));
  EXPECT_EQ(3, lines->Count());
  EXPECT_EQ("two", U8(lines->Strings(1)));
  EXPECT_EQ(3, changes);
  lines->Delete(0);
  EXPECT_EQ("two\r\nthree\r\n", U8(memo->Text()));
  ExpectRaises<EStringListError>([&] { lines->Strings(2); }, L"List index out of bounds (2)");

  // A last line without a break counts; adding after it breaks it first.
  memo->SetText(L"a\r\nb");
  EXPECT_EQ(2, lines->Count());
  lines->Add(L"c");
  EXPECT_EQ("a\r\nb\r\nc", U8(memo->Text()));
  // Lone line feeds and returns become the edit's line breaks; a set text is one change (the
  // multi-line system edit reports none itself).
  changes = 0;
  lines->SetText(L"x\ny\rz");
  EXPECT_EQ("x\r\ny\r\nz", U8(memo->Text()));
  EXPECT_EQ(1, changes);
  EXPECT_EQ("z", U8(lines->Strings(2)));
  lines->Clear();
  EXPECT_EQ("", U8(memo->Text()));

  // Without a window the lines live in the kept text, and the window takes them over.
  TMemo* loose = New<TMemo>(scope.Form);
  loose->Lines()->Add(L"first");
  loose->Lines()->Add(L"second");
  EXPECT_FALSE(loose->HandleAllocated());
  EXPECT_EQ(2, loose->Lines()->Count());
  loose->SetParent(scope.Form);
  loose->HandleNeeded();
  EXPECT_EQ("first\r\nsecond\r\n", U8(loose->Text()));
  EXPECT_EQ("second", U8(loose->Lines()->Strings(1)));
}

TEST(StdMemo, CaretStylesAndMargins)
{
  TEditForm<TRefusingMemo> scope;
  TRefusingMemo* memo = scope.Edit;
  memo->SetBounds(0, 0, 200, 100);
  memo->SetText(L"abc\r\ndefgh\r\n");
  memo->SetCaretPos(TPoint(2, 1));
  EXPECT_EQ(7, memo->SelStart());
  EXPECT_EQ("(2, 1)", Text(memo->CaretPos()));
  // A column past the line's end stays on that line.
  memo->SetCaretPos(TPoint(40, 0));
  EXPECT_EQ("(3, 0)", Text(memo->CaretPos()));

  const DWORD style = static_cast<DWORD>(GetWindowLongW(memo->Handle(), GWL_STYLE));
  EXPECT_NE(0u, style & ES_MULTILINE);
  EXPECT_EQ(0u, style & (WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL)) << "long lines wrap";
  memo->SetScrollBars(TScrollStyle::ssBoth);
  memo->SetHideSelection(false);
  const DWORD recreated = static_cast<DWORD>(GetWindowLongW(memo->Handle(), GWL_STYLE));
  EXPECT_NE(0u, recreated & ES_AUTOHSCROLL);
  EXPECT_NE(0u, recreated & ES_NOHIDESEL);
  EXPECT_EQ("abc\r\ndefgh\r\n", U8(memo->Text()));

  // The margins come from the hook, at the window's creation and with every font.
  const LRESULT margins = SendMessageW(memo->Handle(), EM_GETMARGINS, 0, 0);
  EXPECT_EQ(7, LOWORD(margins));
  EXPECT_EQ(9, HIWORD(margins));
  const int32_t updates = memo->MarginUpdates;
  memo->Font()->SetHeight(-20);
  EXPECT_EQ(updates + 1, memo->MarginUpdates);

  // A refused text raises and leaves the text as it was.
  ExpectRaises<EInvalidOperation>([&] { memo->Lines()->SetText(L"a text that is far too long for it"); }, L"Text exceeds memo capacity");
  EXPECT_EQ("abc\r\ndefgh\r\n", U8(memo->Text()));

  // Tabbing in keeps the caret where it was; Return breaks the line.
  memo->SetCaretPos(TPoint(1, 0));
  memo->SetFocus();
  EXPECT_EQ(0, memo->SelLength());
  TypeKey(memo, VK_RETURN, L'\r');
  EXPECT_EQ("a\r\nbc\r\ndefgh\r\n", U8(memo->Text()));
}
