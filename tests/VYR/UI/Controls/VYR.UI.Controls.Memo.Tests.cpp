// Test resource: desktop
#include "TestUtils.h"
#include "EditForms.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.Memo.h"
#include "VYR.UI.Controls.ScrollBox.h"
#include "Vcl.Forms.h"

#include <cwchar>

namespace
{
// An inner memo that refuses texts over 20000 characters, as an edit out of memory does.
class TRefusingInnerMemo : public TVYRInnerMemo
{
public:
  using TVYRInnerMemo::TVYRInnerMemo;

protected:
  void WndProc(TMessage& AMessage) override
  {
    if (AMessage.Msg == WM_SETTEXT && std::wcslen(reinterpret_cast<const wchar_t*>(AMessage.LParam)) > 20000)
    {
      AMessage.Result = 0;
      return;
    }
    TVYRInnerMemo::WndProc(AMessage);
  }
};

class TRefusingMemo : public TVYRMemo
{
public:
  using TVYRMemo::TVYRMemo;

protected:
  TVYRInnerMemo* CreateEditor() override { return New<TRefusingInnerMemo>(this); }
};

String NumberedLines(int32_t ACount)
{
  String text;
  for (int32_t i = 0; i < ACount; ++i)
    text += L"line " + IntToStr(i) + L"\r\n";
  return text;
}

int32_t FirstVisibleLine(TVYRMemo* AMemo)
{
  return static_cast<int32_t>(SendMessageW(AMemo->InnerMemo()->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0));
}

COLORREF FramePixel(TWinControl* AControl, int32_t X, int32_t Y)
{
  AControl->Update();
  HDC dc = GetWindowDC(AControl->Handle());
  const COLORREF result = GetPixel(dc, X, Y);
  ReleaseDC(AControl->Handle(), dc);
  return result;
}
} // namespace

TEST(Memo, VerticalBarShowsTheInnerMemosScrollState)
{
  TEditForm<TVYRMemo> scope;
  TVYRMemo* memo = scope.Edit;
  memo->SetBounds(10, 10, 200, 100);
  memo->SetScrollBars(TScrollStyle::ssVertical);
  int32_t changes = 0;
  memo->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(memo, Sender);
    ++changes;
  };
  memo->SetText(L"short");
  EXPECT_EQ(1, changes);
  EXPECT_EQ("short", U8(memo->Text()));
  EXPECT_TRUE(memo->VertScrollBar()->Visible());
  EXPECT_FALSE(memo->VertScrollBar()->Enabled()) << "nothing to scroll";
  EXPECT_FALSE(memo->HorzScrollBar()->Visible());
  // The inner memo fills the frame's inside left of the bar.
  EXPECT_EQ(memo->VertScrollBar()->Left(), memo->InnerMemo()->Width());
  EXPECT_EQ(memo->GetClientRect().Height(), memo->InnerMemo()->Height());

  memo->Lines()->SetText(NumberedLines(50));
  EXPECT_TRUE(memo->VertScrollBar()->Enabled());
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(memo->InnerMemo()->Handle(), SB_VERT, &info));
  EXPECT_EQ(info.nMax, memo->VertScrollBar()->GetScrollInfo().Max);

  // Typed lines that overflow a short text enable the bar too.
  memo->SetText(L"a");
  ASSERT_FALSE(memo->VertScrollBar()->Enabled());
  memo->InnerMemo()->SetSelStart(1);
  for (int32_t i = 0; i < 20; ++i)
    TypeKey(memo->InnerMemo(), VK_RETURN, L'\r');
  EXPECT_TRUE(memo->VertScrollBar()->Enabled());

  memo->SetScrollBars(TScrollStyle::ssNone);
  EXPECT_FALSE(memo->VertScrollBar()->Visible());
  EXPECT_EQ(memo->GetClientRect().Width(), memo->InnerMemo()->Width());
}

// An inner memo with no scroll state to read: the styled bar is disabled and keeps what it had.
TEST(Memo, ABarWithoutAScrollStateToReadIsDisabledAndKept)
{
  // The inner memo of a memo without scroll bars has never set a scroll state; its styled bar
  // is shown here by hand.
  TEditForm<TVYRMemo> scope;
  TVYRMemo* memo = scope.Edit;
  memo->SetBounds(10, 10, 200, 100);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  ASSERT_FALSE(GetScrollInfo(memo->InnerMemo()->Handle(), SB_VERT, &info)) << "no scroll state";
  TVYRScrollBar* bar = memo->VertScrollBar();
  bar->SetVisible(true);
  bar->SetScrollParams(0, 99, 30, 10);
  bar->SetEnabled(true);
  memo->UpdateScrollBars();
  EXPECT_FALSE(bar->Enabled());
  EXPECT_EQ(0, bar->GetScrollInfo().Min);
  EXPECT_EQ(99, bar->GetScrollInfo().Max);
  EXPECT_EQ(30, bar->GetScrollInfo().Position);
  EXPECT_EQ(10, bar->GetScrollInfo().Page);
}

TEST(Memo, TheInnerMemoShowsEveryRowOfTheContentArea)
{
  // A one-line edit is clipped to its font's height; a memo's rows are the whole area.
  for (const TScrollStyle bars : {TScrollStyle::ssNone, TScrollStyle::ssBoth})
  {
    SCOPED_TRACE(static_cast<int>(bars));
    TEditForm<TVYRMemo> scope;
    TVYRMemo* memo = scope.Edit;
    memo->SetBounds(10, 10, 200, 120);
    memo->SetScrollBars(bars);
    memo->SetText(NumberedLines(20));
    Application->ProcessMessages();
    TMemo* inner = memo->InnerMemo();
    EXPECT_EQ(0, inner->Top());
    EXPECT_EQ(memo->VertScrollBar()->Visible() ? memo->VertScrollBar()->Top() + memo->VertScrollBar()->Height()
                                               : memo->GetClientRect().Height(),
        inner->Height());
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(inner->Handle(), region) != ERROR)
    {
      RECT box;
      GetRgnBox(region, &box);
      EXPECT_GE(box.bottom, inner->Height()) << "the window is clipped to its first rows";
    }
    DeleteObject(region);
  }
}

TEST(Memo, DraggingTheThumbScrollsAndTheReleaseReadsTheMemoBack)
{
  TEditForm<TVYRMemo> scope;
  TVYRMemo* memo = scope.Edit;
  memo->SetBounds(10, 10, 200, 100);
  memo->SetScrollBars(TScrollStyle::ssVertical);
  memo->SetText(NumberedLines(50));
  TVYRInnerScrollBar* bar = memo->VertScrollBar();
  ASSERT_EQ(0, bar->Position());

  int32_t position = 10;
  bar->Scroll(scTrack, position);
  EXPECT_EQ(10, FirstVisibleLine(memo));
  EXPECT_EQ(10, position);
  EXPECT_EQ(0, bar->Position()) << "tracking does not read the bar back";

  // The release asks for more than the memo can show; the bar takes where it really went.
  position = 1000;
  bar->Scroll(scPosition, position);
  const int32_t last = FirstVisibleLine(memo);
  EXPECT_GT(last, 10);
  EXPECT_LT(last, 50);
  EXPECT_EQ(last, position);
  EXPECT_EQ(last, GetScrollPos(memo->InnerMemo()->Handle(), SB_VERT));
  EXPECT_EQ(last, bar->Position());

  // Line steps go to the memo as plain line requests.
  position = bar->Position();
  bar->SubClass()->Scroll(scLineUp);
  EXPECT_EQ(last - 1, FirstVisibleLine(memo));
  EXPECT_EQ(last - 1, bar->Position());
}

TEST(Memo, SelLineAndRefusedTexts)
{
  TEditForm<TRefusingMemo> scope;
  TVYRMemo* memo = scope.Edit;
  memo->SetBounds(10, 10, 200, 100);
  memo->SetText(L"one\r\ntwo\r\n");
  memo->SetCaretPos(TPoint(1, 1));
  EXPECT_EQ("two", U8(memo->SelLine()));
  // The caret after the last line break stands on a row that holds no line.
  memo->SetSelStart(static_cast<int32_t>(memo->Text().size()));
  EXPECT_EQ(2, memo->CaretPos().Y);
  EXPECT_EQ("", U8(memo->SelLine()));

  // Unwrapped: wrapping one long line is slow under the test system's edit.
  memo->SetScrollBars(TScrollStyle::ssBoth);
  const String text = String(19990, L'a') + L"\r\nthe end of a long text";
  memo->SetText(text);
  EXPECT_EQ(20000u, memo->Text().size());
  EXPECT_EQ(U8(text.substr(0, 20000)), U8(memo->Text()));
}

TEST(Memo, FocusedFrameAndScrollBoxReveal)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeForm(form);
  form->SetBounds(100, 100, 500, 400);
  TVYRScrollBox* box = New<TVYRScrollBox>(form);
  box->SetBounds(10, 10, 200, 150);
  box->SetParent(form);
  TCustomEdit* first = New<TCustomEdit>(form);
  first->SetBounds(0, 0, 100, 21);
  first->SetParent(box);
  TVYRMemo* memo = New<TVYRMemo>(form);
  memo->SetBounds(0, 300, 150, 80);
  memo->SetParent(box);
  TCustomEdit* outside = New<TCustomEdit>(form);
  outside->SetBounds(300, 10, 100, 21);
  outside->SetParent(form);
  form->Show();
  SetForegroundWindow(form->Handle());
  first->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(box->VertScrollBar()->Visible());
  ASSERT_NE(ColorToRGB(memo->Style()->GetBorderColor(false)), ColorToRGB(memo->Style()->GetBorderColor(true)));

  // Focusing the inner memo brings the whole memo, frame and all, into the view.
  memo->SetFocus();
  Application->ProcessMessages();
  ASSERT_EQ(memo->InnerMemo()->Handle(), GetFocus());
  TRect view = box->GetClientRect();
  box->AdjustClientRect(view);
  EXPECT_EQ(view.Bottom, memo->Top() + memo->Height());
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(memo->Style()->GetBorderColor(true))), FramePixel(memo, 0, 40));

  // Outside the box the focus leaves the view as it is, and the frame goes back.
  outside->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(view.Bottom, memo->Top() + memo->Height());
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(memo->Style()->GetBorderColor(false))), FramePixel(memo, 0, 40));
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(memo->Style()->GetContentColor(true))), FramePixel(memo, 1, 40));
}
