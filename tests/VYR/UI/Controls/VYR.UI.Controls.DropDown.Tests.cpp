// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Insight.Registry.h"
#include "Vcl.Forms.h"
#include "VYR.UI.Controls.Base.Container.h"

#include <vector>

namespace
{
// Unsigned and 32 bits wide like the system's tick count, so it wraps to 0 in the same way.
uint32_t Clock = 0;
uint32_t TestClock()
{
  return Clock;
}

// A shown form; the reopening rule reads the test's clock.
struct TDropDownScope
{
  TVYRDropDownClockProc SavedClock = vySetDropDownClockProc(&TestClock);
  TForm* Form = New<TForm>(nullptr, 0);
  TDropDownScope()
  {
    // Set anew for each scope, so no test inherits the time of the one before.
    Clock = 100000;
    Form->SetBounds(100, 100, 420, 300);
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  ~TDropDownScope()
  {
    ReleaseCapture();
    // The form and its controls go before the clock is put back, so they use the test's clock to
    // their end.
    Form->Free();
    vySetDropDownClockProc(SavedClock);
  }
  template <class T>
  T* Add(const TRect& R)
  {
    // The form is both owner and parent, so the tests need not free what they add.
    T* control = New<T>(Form);
    control->SetParent(Form);
    control->SetBounds(R.Left, R.Top, R.Width(), R.Height());
    return control;
  }
};

// A drop-down edit whose text area may be kept from opening it.
class TTestDropDownEdit : public TVYRCustomDropDownEdit
{
  VYR_CLASS(TTestDropDownEdit, TVYRCustomDropDownEdit)
public:
  using TVYRCustomDropDownEdit::TVYRCustomDropDownEdit;
  // When false, CanDropDown refuses every point without asking the base class.
  bool TextOpens = true;

protected:
  bool CanDropDown(int32_t X, int32_t Y) override { return TextOpens && TVYRCustomDropDownEdit::CanDropDown(X, Y); }
};
VYR_IMPLEMENT_CLASS(TTestDropDownEdit, TVYRCustomDropDownEdit)

// A container that shows its caption, for the insight walk.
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

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

void Click(TWinControl* AControl, const TPoint& P)
{
  // Sent straight to the control, unlike RealClick below, which goes through the system's input
  // queue and so through whatever window is under the cursor.
  SendMessageW(AControl->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(P.X, P.Y));
  SendMessageW(AControl->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(P.X, P.Y));
}

// A click of the system's mouse at a client point of the control.
void RealClick(TWinControl* AControl, const TPoint& P)
{
  const TPoint screen = AControl->ClientToScreen(P);
  // The events below carry no movement, so the click lands wherever the cursor stands.
  SetCursorPos(screen.X, screen.Y);
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // SendInput returns how many events it inserted. A failed assertion leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(2u, SendInput(2, input, sizeof(INPUT)));
}
} // namespace

TEST(DropDownEdit, AnOpeningWithin200msOfACloseIsRefusedAlsoAcrossAWrapOfTheTicks)
{
  // The second value is 128 ticks short of the wrap: adding 199 gives 71 and adding 200 gives 72.
  // Only an unsigned difference still yields 199 and 200 there.
  for (const uint32_t closed : {100000u, 0xFFFFFF80u})
  {
    SCOPED_TRACE(closed);
    TDropDownScope scope;
    auto* edit = scope.Add<TTestDropDownEdit>(TRect(10, 10, 210, 34));
    int32_t dropDowns = 0;
    edit->OnDropDown = [&](TObject*) { ++dropDowns; };
    // The popup opens 5000 ticks before it closes, so measuring from the opening instead of the
    // close would let the refused attempt through.
    Clock = closed - 5000;
    edit->SetDroppedDown(true);
    ASSERT_TRUE(edit->DroppedDown());
    EXPECT_TRUE(edit->DropDownWindow()->Visible());

    // The popup closes itself: it is freed afterwards, from the queue.
    Clock = closed;
    edit->DropDownWindow()->ClosePopup();
    // The popup is still held at this point, because its free only waits in the queue.
    EXPECT_TRUE(edit->DroppedDown());
    ASSERT_TRUE(PumpUntil([&] { return !edit->DroppedDown(); }, 5000));
    // Counts living objects, so a popup that was merely hidden would not pass.
    EXPECT_EQ(0, LiveObjects(L"TVYRPopupWindow"));

    Clock = closed + 199;
    edit->SetDroppedDown(true);
    EXPECT_FALSE(edit->DroppedDown());
    // The first opening and the refused one.
    EXPECT_EQ(2, dropDowns) << "OnDropDown fires also for a refused opening";
    // The limit itself is already allowed: 199 is refused and 200 opens.
    Clock = closed + 200;
    edit->SetDroppedDown(true);
    EXPECT_TRUE(edit->DroppedDown());
    EXPECT_EQ(3, dropDowns);
  }
}

TEST(DropDownEdit, DisablingClosesAtOnceAndADisabledEditDoesNotAsk)
{
  TDropDownScope scope;
  auto* edit = scope.Add<TTestDropDownEdit>(TRect(10, 10, 210, 34));
  int32_t dropDowns = 0;
  edit->OnDropDown = [&](TObject*) { ++dropDowns; };
  edit->SetDroppedDown(true);
  ASSERT_TRUE(edit->DroppedDown());
  edit->SetEnabled(false);
  EXPECT_FALSE(edit->DroppedDown());
  // No messages are pumped in between, so the popup must have been freed inside SetEnabled and not
  // from the queue.
  EXPECT_EQ(0, LiveObjects(L"TVYRPopupWindow"));
  edit->SetDroppedDown(true);
  EXPECT_FALSE(edit->DroppedDown());
  // A disabled edit does not even fire the event, while an opening refused for its time does.
  EXPECT_EQ(1, dropDowns);

  // An OnDropDown that disables the control keeps it closed.
  edit->SetEnabled(true);
  edit->OnDropDown = [&](TObject*) { edit->SetEnabled(false); };
  edit->SetDroppedDown(true);
  EXPECT_FALSE(edit->DroppedDown());
}

TEST(DropDownEdit, AFreedEditIsNotReachedByItsQueuedFree)
{
  TDropDownScope scope;
  auto* edit = scope.Add<TTestDropDownEdit>(TRect(10, 10, 210, 34));
  edit->SetDroppedDown(true);
  edit->DropDownWindow()->ClosePopup();
  ASSERT_TRUE(edit->DroppedDown());
  // The free queued by ClosePopup is still waiting, so its entry must not reach for the edit once
  // this has run.
  edit->Free();
  // The popup goes through the main-thread queue.
  PumpUntil([] { return LiveObjects(L"TVYRPopupWindow") == 0; }, 5000);
  EXPECT_EQ(0, LiveObjects(L"TVYRPopupWindow"));
  EXPECT_EQ(0, LiveObjects(L"TTestDropDownEdit"));
}

// From the right: the edit buttons, the square drop-down button, the text.
TEST(DropDownEdit, LayoutFromTheRight)
{
  for (const int32_t dpi : {96, 192})
  {
    SCOPED_TRACE(dpi);
    TDropDownScope scope;
    auto* edit = scope.Add<TTestDropDownEdit>(TRect(10, 10, 210, 34));
    edit->Buttons()->Add(L"a");
    edit->Buttons()->Add(L"b");
    // Scaled after the buttons are added, so they have to follow the new DPI as well.
    if (dpi != 96)
      scope.Form->ScaleForPPI(dpi);
    // One pixel at 96 DPI and two at 192.
    const int32_t gap = dpi / 96;
    const TRect first = edit->Buttons()->Items(0)->SubClass()->Bounds;
    // With a client height of 24 at 96 DPI, the button is 24 - 2 - 2 = 20 px high, and as wide.
    const TRect button = edit->DropDownButton()->Bounds;
    // Inside the 1-px border, less a gap on each side.
    EXPECT_EQ(edit->ClientHeight() - 2 - 2 * gap, button.Height());
    EXPECT_EQ(button.Height(), button.Width());
    // The row of edit buttons begins with the first one, so this is the edge where the drop-down
    // button has to stop.
    EXPECT_EQ(first.Left - gap, button.Right);
    EXPECT_EQ(button.Left - 1, edit->ContentRect().Right);
    EXPECT_EQ(crHandPoint, edit->GetCursor(Center(button)));

    // The button opens on its click.
    Click(edit, Center(button));
    EXPECT_TRUE(edit->DroppedDown());
    edit->SetDroppedDown(false);

    // Without the button the text reaches the edit buttons, and its place opens nothing.
    edit->TextOpens = false;
    edit->SetDropDownButtonVisible(false);
    EXPECT_EQ(first.Left - 1, edit->ContentRect().Right);
    // Moves past the refusal time, so the click below fails to open for want of a button and not
    // because of the recent close.
    Clock += 1000;
    // Uses the button's old place, which now belongs to the text, and TextOpens keeps the text
    // from opening.
    Click(edit, Center(button));
    EXPECT_FALSE(edit->DroppedDown());
  }
}

// With the system's mouse.
TEST(DropDownEdit, ARealClickOnTheButtonWhileOpenClosesWithoutReopening)
{
  TDropDownScope scope;
  // The real mouse works in real time; on the test's clock, which stands still, the 200 ms would
  // never pass.
  vySetDropDownClockProc(nullptr);
  auto* edit = scope.Add<TTestDropDownEdit>(TRect(10, 10, 210, 34));
  // The click goes to whatever window is on top, so the form has to be in front first.
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == scope.Form->Handle(); }, 5000));
  edit->SetDroppedDown(true);
  ASSERT_TRUE(edit->DroppedDown());
  PumpFor(50);
  const TPoint button = Center(edit->DropDownButton()->Bounds);
  // The same click both closes the popup from outside and falls on the button that opens it.
  RealClick(edit, button);
  ASSERT_TRUE(PumpUntil([&] { return !edit->DroppedDown(); }, 5000));
  // Long enough for an unwanted second opening to show, and past the 200 ms for the click that
  // follows.
  PumpFor(300);
  EXPECT_FALSE(edit->DroppedDown()) << "the click that closed the popup opened it again";

  // Past the 200 ms the click opens it.
  RealClick(edit, button);
  EXPECT_TRUE(PumpUntil([&] { return edit->DroppedDown(); }, 5000));
  edit->SetDroppedDown(false);
}

TEST(DropDownButton, HostsItsControlAndPutsItBackHidden)
{
  TDropDownScope scope;
  auto* dropDown = scope.Add<TVYRDropDown>(TRect(10, 10, 110, 35));
  // The name is part of the message expected below.
  dropDown->SetName(L"DropDown1");
  int32_t dropDowns = 0;
  dropDown->OnDropDown = [&](TObject*) { ++dropDowns; };
  // Without a control it never opens.
  dropDown->SetDroppedDown(true);
  EXPECT_FALSE(dropDown->DroppedDown());
  // The event is fired even though there is nothing to show.
  EXPECT_EQ(1, dropDowns);

  ExpectRaises<EInvalidArgument>([&] { dropDown->SetControl(dropDown); }, L"The DropDown1 cannot be used as child");
  auto* inner = New<TVYRContainer>(scope.Form);
  inner->SetName(L"Inner");
  // A control already inside the drop-down cannot be hosted by it either.
  inner->SetParent(dropDown);
  ExpectRaises<EInvalidArgument>([&] { dropDown->SetControl(inner); }, L"The Inner cannot be used as child");
  // Both refusals must leave the property as it was.
  EXPECT_EQ(nullptr, dropDown->Control());

  auto* panel = New<TVYRContainer>(scope.Form);
  panel->SetBounds(0, 0, 150, 90);
  // Hidden beforehand, so its being visible below is the work of the opening.
  panel->SetVisible(false);
  dropDown->SetControl(panel);
  dropDown->SetDroppedDown(true);
  ASSERT_TRUE(dropDown->DroppedDown());
  // While open, the panel is moved into the popup window itself.
  EXPECT_EQ(dropDown->DropDownWindow(), panel->Parent());
  EXPECT_TRUE(panel->Visible());
  EXPECT_GE(dropDown->DropDownWindow()->ClientWidth(), 150);

  dropDown->SetDroppedDown(false);
  // Closing moves the panel out before the popup goes, and makes the drop-down its parent,
  // although it had none before.
  EXPECT_EQ(dropDown, panel->Parent());
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(0, LiveObjects(L"TVYRPopupWindow"));

  // The drop-down has to notice this and clear its reference, or it would keep a pointer to a
  // freed control.
  panel->Free();
  EXPECT_EQ(nullptr, dropDown->Control());
}

TEST(DropDownButton, EnterWhenFocusedAndTheAcceleratorOpen)
{
  TDropDownScope scope;
  auto* dropDown = scope.Add<TVYRDropDown>(TRect(10, 10, 110, 35));
  dropDown->SetCaption(L"&Options");
  auto* panel = New<TVYRContainer>(scope.Form);
  panel->SetBounds(0, 0, 100, 60);
  dropDown->SetControl(panel);
  auto* other = scope.Add<TTestDropDownEdit>(TRect(10, 60, 210, 84));
  EXPECT_EQ(L"&Options", dropDown->Caption());

  // Enter only while focused.
  other->SetFocus();
  // Lets the focus change settle before the key is tried.
  Application->ProcessMessages();
  // Zero means the key was not taken and stays free for others, such as a default button.
  EXPECT_EQ(0, dropDown->Perform(CM_DIALOGCHAR, VK_RETURN, 0));
  EXPECT_FALSE(dropDown->DroppedDown());
  dropDown->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(1, dropDown->Perform(CM_DIALOGCHAR, VK_RETURN, 0));
  EXPECT_TRUE(dropDown->DroppedDown());
  dropDown->SetDroppedDown(false);

  // The accelerator also takes the focus.
  other->SetFocus();
  Application->ProcessMessages();
  // The popup was closed just before, so without this step the accelerator would fall within the
  // refusal time.
  Clock += 1000;
  // A small o matches the capital one after the ampersand, so the case of the letter does not
  // count.
  EXPECT_EQ(1, dropDown->Perform(CM_DIALOGCHAR, L'o', 0));
  EXPECT_TRUE(dropDown->DroppedDown());
  dropDown->SetDroppedDown(false);
}

TEST(DropDownInsight, TheHostedControlIsSearchedWhileClosedAndNotRevealed)
{
  TDropDownScope scope;
  auto* dropDown = scope.Add<TVYRDropDown>(TRect(10, 10, 110, 35));
  auto* panel = New<TVYRContainer>(scope.Form);
  panel->SetVisible(false);
  auto* box = New<TCaptionPanel>(scope.Form);
  // The only caption set in this test, so one candidate is all the search can find.
  box->SetCaption(L"Volume");
  box->SetParent(panel);
  dropDown->SetControl(panel);
  // Once shown and closed the panel waits as a hidden child of the drop-down.
  dropDown->SetDroppedDown(true);
  dropDown->SetDroppedDown(false);
  ASSERT_EQ(dropDown, panel->Parent());

  TVYRUIInsightAdapterClass adapter;
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(dropDown, adapter));
  // The drop-down must get its own adapter and not one registered for a base class.
  EXPECT_EQ(TVYRDropDownUIInsightAdapter::StaticClass(), adapter.ClassType());
  TVYRUIInsightCandidates candidates;
  // Writes into the list it is given by address, so the list is declared first and outlives it.
  TVYRUIInsightSearchQueueBuilder builder(&candidates);
  builder.Add(dropDown);
  ASSERT_EQ(1, candidates.Count());
  EXPECT_EQ(L"Volume", candidates.Items(0)->Text());
  // The path ends at the box itself, not at the panel or the drop-down that hold it.
  EXPECT_EQ(box, candidates.Items(0)->Path().back());
  // False says that the adapter did not bring the hosted control into view, and the check below
  // confirms that no popup was opened for it.
  EXPECT_FALSE(adapter.MakeVisible(dropDown));
  EXPECT_FALSE(dropDown->DroppedDown());
}
