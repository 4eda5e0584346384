// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "EditForms.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.SpinEdit.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Tests the spin edit on a shown form: its limits and rounding, the delayed validation of typed
// text, the button hold repeat, keys and wheel, display text and layout. A scope object sets up
// each test or case, puts a counting function in place of the beep, pins the number formats and
// undoes all of it at the end. Edits are added to the scope's form, which owns them, and input
// goes to them as window messages. Timed behaviour is checked by pumping messages until a state is
// reached, with Beeps and the probe's tick count as evidence.
int32_t Beeps = 0;
void CountBeep(uint32_t)
{
  ++Beeps;
}

// Counts the beeps instead of sounding them, with the number formats pinned.
struct TSpinScope
{
  // Members are set up in order before the constructor's body runs, so the old beep function and
  // the old formats are saved before anything is changed.
  TVYRMessageBeepProc SavedBeep = vySetMessageBeepProc(&CountBeep);
  TFormatSettings SavedFormat = FormatSettings;
  TForm* Form = New<TForm>(nullptr, 0);
  TSpinScope()
  {
    // The counter is shared by all tests, and several of them open a new scope for each case, so
    // it starts again from 0 here.
    Beeps = 0;
    // Keeps texts such as "1.50" independent of the decimal separator of the machine's locale.
    FormatSettings = TFormatSettings::Invariant();
    Form->SetBounds(100, 100, 400, 300);
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  ~TSpinScope()
  {
    // The form goes first, so its edits are still torn down under the counting beep and the pinned
    // formats.
    Form->Free();
    FormatSettings = SavedFormat;
    vySetMessageBeepProc(SavedBeep);
  }
  // A template so that a probe class can be added as well as the plain edit. The edit keeps its
  // own height and belongs to the form, so the caller does not free it.
  template <class T = TVYRSpinEdit>
  T* Add(int32_t Y = 10)
  {
    T* edit = New<T>(Form);
    edit->SetParent(Form);
    edit->SetBounds(10, Y, 120, edit->Height());
    return edit;
  }
};

bool HasFocus(TWinControl* AControl)
{
  // Asking for Handle creates the window if there is none, so HandleAllocated has to be tested
  // first.
  return AControl->HandleAllocated() && GetFocus() == AControl->Handle();
}

void Focus(TVYRSpinEdit* AEdit)
{
  AEdit->SetFocus();
  Application->ProcessMessages();
  // The keyboard focus lands in the inner edit, not in the spin edit itself. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  ASSERT_TRUE(HasFocus(AEdit->InnerEdit()));
}

// Counts the ticks of the hold repeat as the control's window gets them.
class TTickSpinEdit : public TVYRSpinEdit
{
  VYR_CLASS(TTickSpinEdit, TVYRSpinEdit)
public:
  using TVYRSpinEdit::TVYRSpinEdit;
  int32_t Ticks = 0;
  using TVYRCustomSpinEdit::CalculateEditorPosition;

protected:
  void WndProc(TMessage& AMessage) override
  {
    // The inherited handler runs first, so by the time a tick is counted its step has been made
    // and Value agrees with Ticks.
    TVYRSpinEdit::WndProc(AMessage);
    // The repeat timer uses the control's address as its id, which tells its ticks from those of
    // other timers.
    if (AMessage.Msg == WM_TIMER && AMessage.WParam == reinterpret_cast<WPARAM>(this))
      ++Ticks;
  }
};
VYR_IMPLEMENT_CLASS(TTickSpinEdit, TVYRSpinEdit)

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

void Press(TWinControl* AControl, const TPoint& P)
{
  // SendMessage returns after the message has been handled, so the state can be checked right
  // away.
  SendMessageW(AControl->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(P.X, P.Y));
}

void Release(TWinControl* AControl, const TPoint& P)
{
  SendMessageW(AControl->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(P.X, P.Y));
}
} // namespace

TEST(SpinEdit, OptionsKeepTheirLimitsInOrder)
{
  TSpinScope scope;
  TVYRSpinEdit* edit = scope.Add();
  TVYRSpinEditOptionsValue* options = edit->OptionsValue();
  EXPECT_TRUE(options->AssignedValues().IsEmpty());
  options->SetMaxValue(5);
  options->SetMinValue(10);
  EXPECT_EQ(10, options->MaxValue().AsInteger()) << "a minimum above the maximum raises it";
  options->SetMaxValue(0);
  EXPECT_EQ(0, options->MinValue().AsInteger()) << "a maximum below the minimum lowers it";
  // A limit that was pushed along by the other one still counts as assigned, and so does a limit
  // of 0.
  EXPECT_EQ((TVYRSpinEditAssignedValues{seavMaxValue, seavMinValue}), options->AssignedValues());

  // The precision is held between 1 and 8.
  for (auto [given, stored] : {std::pair{12, 8}, std::pair{0, 1}, std::pair{-3, 1}, std::pair{4, 4}})
  {
    options->SetFloatPrecision(given);
    EXPECT_EQ(stored, options->FloatPrecision()) << given;
  }
  options->SetDisplayFormat(String());
  EXPECT_EQ("%s", U8(options->DisplayFormat()));
}

TEST(SpinEdit, ValuesAreValidatedAsTheyAreStored)
{
  TSpinScope scope;
  TVYRSpinEdit* edit = scope.Add();
  int32_t changes = 0;
  edit->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(edit, Sender);
    ++changes;
  };
  edit->SetValue(7);
  EXPECT_EQ(1, changes);
  edit->SetValue(7);
  // 7.2 is rounded to 7 before it is compared with the stored value, so no event is raised.
  edit->SetValue(7.2);
  EXPECT_EQ(1, changes) << "the current value again is no change";
  EXPECT_EQ(varInteger, edit->Value().VarType());

  struct
  {
    // The integer range used is symmetric: its lower end is -2147483647, one above the smallest
    // 32-bit value. Halves go to even, so 2.5 gives 2 and 3.5 gives 4.
    double Given;
    int32_t Stored;
  } limits[] = {{1e12, 2147483647}, {-1e12, -2147483647}, {2.5, 2}, {3.5, 4}};
  for (const auto& c : limits)
  {
    edit->SetValue(c.Given);
    EXPECT_EQ(c.Stored, edit->Value().AsInteger()) << c.Given;
  }

  // A limit holds for the value at once, also the default 0 assigned as it is.
  edit->SetValue(5);
  edit->OptionsValue()->SetMaxValue(0);
  EXPECT_EQ(0, edit->Value().AsInteger());
  edit->OptionsValue()->SetMaxValue(3);
  edit->SetValue(5);
  EXPECT_EQ(3, edit->Value().AsInteger());
  edit->OptionsValue()->SetMinValue(-4);
  edit->SetValue(-9);
  EXPECT_EQ(-4, edit->Value().AsInteger());

  // Floats keep FloatPrecision decimals and always show them.
  edit->OptionsValue()->SetValueType(evtFloat);
  edit->OptionsValue()->SetMaxValue(100);
  edit->SetValue(1.5);
  EXPECT_EQ("1.50", U8(edit->InnerEdit()->Text()));
  // Two decimals are kept in the value itself, not just in the text.
  edit->SetValue(1.23456);
  EXPECT_DOUBLE_EQ(1.23, edit->Value().AsDouble());
  EXPECT_EQ("1.23", U8(edit->InnerEdit()->Text()));
  // Changing the type converts the stored value at once: 1.23 becomes the integer 1.
  edit->OptionsValue()->SetValueType(evtInteger);
  EXPECT_EQ(varInteger, edit->Value().VarType());
  EXPECT_EQ("1", U8(edit->InnerEdit()->Text()));
}

TEST(SpinEdit, TypedTextIsTakenOverAtOnceAndShownValidatedLater)
{
  struct
  {
    const wchar_t* Typed;
    bool Limited;
    int32_t Value;
    const char* Shown;
  } cases[] = {{L"12345678901", false, 2147483647, "2147483647"}, {L"5", true, 3, "3"}};
  for (const auto& c : cases)
  {
    TSpinScope scope;
    TVYRSpinEdit* edit = scope.Add();
    if (c.Limited)
      edit->OptionsValue()->SetMaxValue(3);
    Focus(edit);
    // With everything selected the typed digits replace the old text instead of being added to it.
    edit->InnerEdit()->SelectAll();
    TypeText(edit->InnerEdit(), c.Typed);
    const DWORD typed = GetTickCount();
    EXPECT_EQ(c.Value, edit->Value().AsInteger()) << U8(c.Typed);
    EXPECT_EQ(U8(c.Typed), U8(edit->InnerEdit()->Text())) << "the display waits";
    EXPECT_EQ(0, Beeps);
    EXPECT_TRUE(PumpUntil([&] { return !edit->ValidationPending(); }, 10000)) << U8(c.Typed);
    // Shows that the correction came from the delayed pass and not from the typing. The one beep
    // expected below belongs to that correction.
    EXPECT_GE(GetTickCount() - typed, 700u);
    EXPECT_EQ(c.Shown, U8(edit->InnerEdit()->Text()));
    EXPECT_EQ(1, Beeps) << U8(c.Typed);
  }
}

TEST(SpinEdit, ValidationWaitsWhileTextIsSelectedOrEmpty)
{
  // The edit validates when it loses the focus, as it should; another program on the shared
  // display may take the focus while this test waits, and such a try is made again.
  for (int32_t attempt = 1;; ++attempt)
  {
    TSpinScope scope;
    TVYRSpinEdit* edit = scope.Add();
    edit->OptionsValue()->SetMaxValue(3);
    TVYRInnerEdit* inner = edit->InnerEdit();
    Focus(edit);
    int32_t focusLosses = 0;
    const TWndMethod old = inner->WindowProc();
    // Counts focus losses and then passes each message on, so the edit behaves as usual.
    inner->SetWindowProc([&](TMessage& AMessage) {
      if (AMessage.Msg == WM_KILLFOCUS)
        ++focusLosses;
      old(AMessage);
    });
    // Declared after the scope, so the old window procedure is back before the form and its edit
    // are freed.
    TLeaveGuard restore([&] { inner->SetWindowProc(old); });
    inner->SelectAll();
    TypeText(inner, L"5");
    inner->SetSelStart(0);
    inner->SetSelLength(1);
    // Two periods of the validation pass with the digit selected.
    PumpFor(1700);
    const bool waitedWhileSelected = edit->ValidationPending() && U8(inner->Text()) == "5" && Beeps == 0;
    // Taking the selection away lets the waiting validation go ahead: 5 becomes the maximum 3 with
    // one beep.
    inner->SetSelLength(0);
    const bool validated = PumpUntil([&] { return !edit->ValidationPending(); }, 10000);
    const std::string validatedText = U8(inner->Text());
    const int32_t validatedBeeps = Beeps;

    inner->SelectAll();
    TypeKey(inner, VK_DELETE, 0);
    const std::string emptied = U8(inner->Text());
    const int32_t emptiedValue = edit->Value().AsInteger();
    PumpFor(1700);
    const bool waitedWhileEmpty = edit->ValidationPending() && U8(inner->Text()).empty() && Beeps == 1;
    // A try is dropped only if the focus was lost and it was the first or second. The third is
    // judged whatever happened.
    if (focusLosses > 0 && attempt < 3)
      continue;
    EXPECT_EQ(0, focusLosses) << "another window took the focus in every try";
    EXPECT_TRUE(waitedWhileSelected);
    EXPECT_TRUE(validated);
    EXPECT_EQ("3", validatedText);
    EXPECT_EQ(1, validatedBeeps);
    EXPECT_EQ("", emptied);
    EXPECT_EQ(0, emptiedValue);
    EXPECT_TRUE(waitedWhileEmpty) << "an empty text is left to the user";
    break;
  }
}

TEST(SpinEdit, HoldingAButtonRepeatsAfterFiveTicks)
{
  for (int32_t direction : {1, -1})
  {
    TSpinScope scope;
    auto* edit = scope.Add<TTickSpinEdit>();
    edit->OptionsValue()->SetIncCount(2);
    const TPoint p = Center((direction > 0 ? edit->IncButton() : edit->DecButton())->Bounds);
    Press(edit, p);
    ASSERT_TRUE(edit->AutoClickActive());
    // The first five ticks wait; each later one steps 10 x IncCount (a loaded machine may hand
    // over two ticks in one pump).
    for (int32_t ticks = 1; ticks <= 8; ++ticks)
    {
      ASSERT_TRUE(PumpUntil([&] { return edit->Ticks >= ticks; }, 10000));
      // With IncCount 2 a repeat step is 10 x 2 = 20: nothing up to tick 5, then 20, 40 and 60 at
      // ticks 6, 7 and 8, negative for the other button.
      EXPECT_EQ(direction * 20 * std::max(edit->Ticks - 5, 0), edit->Value().AsInteger()) << "tick " << edit->Ticks;
    }
    const int32_t held = edit->Value().AsInteger();
    Release(edit, p);
    EXPECT_EQ(held, edit->Value().AsInteger()) << "the release after the repeat adds nothing";
    EXPECT_FALSE(edit->AutoClickActive());
    const int32_t ticks = edit->Ticks;
    // Pumps on for a while to show that the timer has stopped and not merely that the value stands
    // still.
    PumpFor(300);
    EXPECT_EQ(ticks, edit->Ticks);

    // A click released before the repeat begins is one step.
    edit->SetValue(0);
    Press(edit, p);
    // Ticks is not reset between presses, so the wait is relative to the earlier count. Two ticks
    // are fewer than the five that must pass, so the release counts as a plain click worth
    // IncCount.
    ASSERT_TRUE(PumpUntil([&] { return edit->Ticks >= ticks + 2; }, 10000));
    Release(edit, p);
    EXPECT_EQ(direction * 2, edit->Value().AsInteger());
    // Released beside the button it is none.
    Press(edit, p);
    // The middle of the inner edit, in the spin edit's own coordinates, is outside both buttons.
    Release(edit, Center(edit->InnerEdit()->BoundsRect()));
    EXPECT_EQ(direction * 2, edit->Value().AsInteger());
  }
}

TEST(SpinEdit, HoldEndsWhenThePressIsLostElsewhere)
{
  struct
  {
    const char* Name;
    std::function<void(TSpinScope&, TVYRSpinEdit*)> Lose;
  } cases[] = {
      {"capture taken", [](TSpinScope& S, TVYRSpinEdit*) { SetCapture(S.Form->Handle()); }},
      {"capture released", [](TSpinScope&, TVYRSpinEdit*) { ReleaseCapture(); }},
      {"cancel mode", [](TSpinScope&, TVYRSpinEdit* E) { SendMessageW(E->Handle(), WM_CANCELMODE, 0, 0); }},
      {"disabled", [](TSpinScope&, TVYRSpinEdit* E) { E->SetEnabled(false); }},
      {"hidden", [](TSpinScope&, TVYRSpinEdit* E) { E->SetVisible(false); }},
      {"form hidden", [](TSpinScope& S, TVYRSpinEdit*) { ShowWindow(S.Form->Handle(), SW_HIDE); }},
  };
  for (const auto& c : cases)
  {
    TSpinScope scope;
    auto* edit = scope.Add<TTickSpinEdit>();
    const TPoint p = Center(edit->IncButton()->Bounds);
    Press(edit, p);
    // Seven ticks are past the five that wait, so the value is already climbing when the press is
    // lost.
    ASSERT_TRUE(PumpUntil([&] { return edit->Ticks >= 7; }, 10000)) << c.Name;
    ASSERT_GT(edit->Value().AsInteger(), 0) << c.Name;
    c.Lose(scope, edit);
    // Read after the loss, so what is checked is that no later tick adds to it.
    const int32_t value = edit->Value().AsInteger();
    // Long enough for several more ticks.
    PumpFor(600);
    EXPECT_EQ(value, edit->Value().AsInteger()) << c.Name;
    EXPECT_FALSE(edit->AutoClickActive()) << c.Name;
    EXPECT_EQ(nullptr, edit->PressedButton()) << c.Name;
    EXPECT_FALSE(edit->IncButton()->GetFlag(bsfPressed)) << c.Name;
    // Gives back the capture that the first case handed to the form.
    ReleaseCapture();
  }
}

TEST(SpinEdit, KeysAndWheelStepByIncCount)
{
  TSpinScope scope;
  TVYRSpinEdit* edit = scope.Add();
  edit->OptionsValue()->SetIncCount(2);
  std::vector<uint16_t> seen;
  edit->OnKeyDown = [&](TObject*, uint16_t& AKey, TShiftState) { seen.push_back(AKey); };
  Focus(edit);
  TVYRInnerEdit* inner = edit->InnerEdit();
  // The keys go to the inner edit, which has the focus, and still reach the spin edit's OnKeyDown
  // and its stepping: 0, 2, 4, then back to 2.
  TypeKey(inner, VK_UP, 0);
  TypeKey(inner, VK_UP, 0);
  EXPECT_EQ(4, edit->Value().AsInteger());
  TypeKey(inner, VK_DOWN, 0);
  EXPECT_EQ(2, edit->Value().AsInteger());
  EXPECT_EQ((std::vector<uint16_t>{VK_UP, VK_UP, VK_DOWN}), seen) << "OnKeyDown sees the keys first";
  EXPECT_EQ(inner->Text().size(), static_cast<size_t>(inner->SelLength())) << "a step selects the text";

  const TPoint screen = edit->ClientToScreen(Center(edit->ClientRect()));
  auto wheel = [&](int32_t ADelta) {
    // Wheel messages carry screen coordinates, unlike the button messages above. The delta sits in
    // the high word and is read there as a signed number, so a negative one survives the packing.
    SendMessageW(edit->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, ADelta), MAKELPARAM(screen.X, screen.Y));
  };
  wheel(WHEEL_DELTA);
  EXPECT_EQ(4, edit->Value().AsInteger());
  wheel(-WHEEL_DELTA);
  wheel(-WHEEL_DELTA);
  EXPECT_EQ(0, edit->Value().AsInteger());
  edit->OnMouseWheelUp = [](TObject*, TShiftState, const TPoint&, bool& AHandled) { AHandled = true; };
  wheel(WHEEL_DELTA);
  EXPECT_EQ(0, edit->Value().AsInteger()) << "a handler that takes the wheel stops the step";
}

TEST(SpinEdit, DisplayFormatShowsOnlyWhileUnfocused)
{
  TSpinScope scope;
  // A second edit gives the focus somewhere to go when the first must lose it.
  TVYRSpinEdit* other = scope.Add(60);
  TVYRSpinEdit* edit = scope.Add();
  edit->OptionsValue()->SetDisplayFormat(L"%s dB");
  edit->SetValue(5);
  EXPECT_EQ("5 dB", U8(edit->InnerEdit()->Text()));
  Focus(edit);
  EXPECT_EQ("5", U8(edit->InnerEdit()->Text()));
  Focus(other);
  EXPECT_EQ("5 dB", U8(edit->InnerEdit()->Text()));

  std::vector<std::string> asked;
  edit->SetOnGetDisplayText([&](TObject* Sender, const Variant& AValue, String& AText) {
    EXPECT_EQ(edit, Sender);
    // The handler gets the raw value and the text already formatted with DisplayFormat, and may
    // replace that text. Setting the handler asks it exactly once.
    asked.push_back(U8(AValue.AsString()) + "|" + U8(AText));
    AText = L"five";
  });
  EXPECT_EQ("five", U8(edit->InnerEdit()->Text())) << "a new handler shows at once";
  EXPECT_EQ((std::vector<std::string>{"5|5 dB"}), asked);
  Focus(edit);
  EXPECT_EQ("5", U8(edit->InnerEdit()->Text()));
}

TEST(SpinEdit, LayoutFollowsTheTextureTheDpiAndTheSystem)
{
  TSpinScope scope;
  auto* edit = scope.Add<TTickSpinEdit>();
  // The inner edit fills the space between the two buttons without a gap: decrease at the left
  // edge, increase at the right.
  EXPECT_EQ(20, edit->DecButton()->Bounds.Width());
  EXPECT_EQ(0, edit->DecButton()->Bounds.Left);
  EXPECT_EQ(edit->ClientWidth(), edit->IncButton()->Bounds.Right);
  EXPECT_EQ(edit->ClientHeight(), edit->IncButton()->Bounds.Height());
  EXPECT_EQ(edit->DecButton()->Bounds.Right, edit->InnerEdit()->Left());
  EXPECT_EQ(edit->IncButton()->Bounds.Left, edit->InnerEdit()->Left() + edit->InnerEdit()->Width());

  struct
  {
    int32_t Build;
    int32_t Inset;
  } systems[] = {{22000, 2}, {19041, 1}};
  for (const auto& s : systems)
  {
    const TVYROSVersion version{10, 0, s.Build};
    vyOSSetVersionOverride(&version);
    // Declared after version, so the override is taken back before the variable it points to goes
    // away.
    TLeaveGuard restore([] { vyOSSetVersionOverride(nullptr); });
    // Called directly, as the override alone does not move the inner edit; the inset is the same
    // at top and bottom.
    const TRect r = edit->CalculateEditorPosition();
    EXPECT_EQ(s.Inset, r.Top) << s.Build;
    EXPECT_EQ(edit->ClientHeight() - s.Inset, r.Bottom) << s.Build;
  }

  scope.Form->ScaleForPPI(144);
  // 144 / 96 is 1.5, so the 20-pixel buttons become 30 wide.
  EXPECT_EQ(30, edit->DecButton()->Bounds.Width());
  EXPECT_EQ(30, edit->IncButton()->Bounds.Width());
}
