// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "System.DateUtils.h"
#include "VYR.UI.Controls.DateTimeEdit.h"
#include "Vcl.Forms.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Moved only by the tests, so no time passes for the reopening rule unless a test says so.
uint32_t Clock = 0;
// Installed by address as a plain function, which is why the time it returns is kept in a global.
uint32_t TestClock()
{
  return Clock;
}

// The keys as the window would hand them on.
class TTestDateTimeEdit : public TVYRDateTimeEdit
{
  VYR_CLASS(TTestDateTimeEdit, TVYRDateTimeEdit)
public:
  using TVYRDateTimeEdit::TVYRDateTimeEdit;
  using TVYRDateTimeEdit::KeyDown;
};
VYR_IMPLEMENT_CLASS(TTestDateTimeEdit, TVYRDateTimeEdit)

// A shown form with one date-time edit. The format settings are pinned to a locale (the time
// zone is pinned by the test run), and the reopening rule reads the test's clock.
struct TDateTimeScope
{
  // The member initializers save both settings before the constructor body replaces them.
  TFormatSettings SavedFormat = FormatSettings;
  // Installing a clock returns the one used before, which the destructor puts back.
  TVYRDropDownClockProc SavedClock = vySetDropDownClockProc(&TestClock);
  TForm* Form = New<TForm>(nullptr, 0);
  TTestDateTimeEdit* Edit;
  std::vector<std::string> Log;
  explicit TDateTimeScope(LCID ALocale = 0x0409)
  {
    // Set before the edit is created, so the edit never works with the machine's own formats.
    FormatSettings = TFormatSettings::Create(ALocale);
    Clock = 100000;
    Form->SetBounds(100, 100, 500, 500);
    Edit = New<TTestDateTimeEdit>(Form);
    Edit->SetParent(Form);
    // Keeps the height the edit chose for itself and sets only its place and width.
    Edit->SetBounds(10, 10, 200, Edit->Height());
    // Both events write to one list, so a test can check their order as well as their number.
    Edit->OnChange = [this](TObject*) { Log.push_back("change"); };
    Edit->OnSelect = [this](TObject*) { Log.push_back("select"); };
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  ~TDateTimeScope()
  {
    ReleaseCapture();
    Form->Free();
    // A popup that closed itself is freed through the message queue, so what is still waiting is
    // run before the clock and formats are put back.
    PumpFor(0);
    vySetDropDownClockProc(SavedClock);
    FormatSettings = SavedFormat;
  }
  TVYRDateTimeEditDropDown* Open()
  {
    // One second on, well past the time in which an opening after a close is refused.
    Clock += 1000;
    Edit->SetDroppedDown(true);
    // May be null when the edit did not open, so callers check it first.
    return Edit->DateTimePopup();
  }
  // The popup freed after it closed itself.
  bool WaitClosed() { return PumpUntil([this] { return !Edit->DroppedDown(); }, 5000); }
};

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

void Click(TWinControl* AControl, const TPoint& P)
{
  // Sent straight to the window, so the real cursor is neither moved nor needed. The point is in
  // client coordinates.
  SendMessageW(AControl->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(P.X, P.Y));
  SendMessageW(AControl->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(P.X, P.Y));
}

void Click(TWinControl* AControl)
{
  Click(AControl, Center(AControl->GetClientRect()));
}

TRect BoundsOf(TControl* AControl)
{
  // In the coordinates of the parent, so controls that share a parent can be compared edge by
  // edge.
  return TRect(AControl->Left(), AControl->Top(), AControl->Left() + AControl->Width(), AControl->Top() + AControl->Height());
}

double Seconds(TDateTime AValue)
{
  // A TDateTime counts days, so 0.5 gives 43200 seconds. Rounding removes the tiny floating-point
  // differences left by adding a date to a time or reading it back from text.
  return std::round(AValue * 86400.0);
}
} // namespace

TEST(DateTimeEdit, TheTextIsTheShortDateAndLongTimeAndReadsBackToTheSecond)
{
  // US English, German and Japanese put day, month and year in different orders, so reading the
  // text back in the wrong order would show.
  for (const LCID locale : {LCID(0x0409), LCID(0x0407), LCID(0x0411)})
  {
    SCOPED_TRACE(locale);
    TDateTimeScope scope(locale);
    EXPECT_EQ(L"", scope.Edit->Text());
    EXPECT_EQ(0.0, scope.Edit->Value().AsDate());

    // A leap day in the afternoon: the date needs a correct calendar, and a lost PM mark would
    // turn 15 into 3.
    const TDateTime value = EncodeDate(2024, 2, 29) + EncodeTime(15, 4, 5, 0);
    scope.Edit->SetValue(VarFromDateTime(value));
    const String expected = FormatDateTime(FormatSettings.ShortDateFormat + L" " + FormatSettings.LongTimeFormat, value);
    EXPECT_EQ(expected, scope.Edit->Text());
    EXPECT_EQ(Seconds(value), Seconds(scope.Edit->Value().AsDate())) << scope.Edit->Text();

    // The date alone at once, and the time stays dropped when switching back.
    scope.Edit->SetMode(dtmDate);
    EXPECT_EQ(FormatDateTime(FormatSettings.ShortDateFormat, value), scope.Edit->Text());
    EXPECT_EQ(EncodeDate(2024, 2, 29), scope.Edit->Value().AsDate());
    scope.Edit->SetMode(dtmDateAndTime);
    EXPECT_EQ(EncodeDate(2024, 2, 29), scope.Edit->Value().AsDate());

    // A text that does not read as a date reads 0 and shows nothing; 0 and below show nothing.
    scope.Edit->SetText(L"tomorrow-ish");
    EXPECT_EQ(0.0, scope.Edit->Value().AsDate());
    EXPECT_EQ(L"", scope.Edit->Text());
    // Puts a text back first, so the empty text below is the work of the negative value and not a
    // leftover.
    scope.Edit->SetValue(VarFromDateTime(value));
    scope.Edit->SetValue(VarFromDateTime(-3.5));
    EXPECT_EQ(L"", scope.Edit->Text());
  }
}

TEST(DateTimeEdit, ThePopupHasAFixedSizeAndLaysOutItsPartsFromTheBottom)
{
  for (const int32_t dpi : {96, 144})
    for (const TVYRDateTimeEditMode mode : {dtmDateAndTime, dtmDate})
    {
      SCOPED_TRACE(std::to_string(dpi) + (mode == dtmDate ? " date" : " date and time"));
      TDateTimeScope scope;
      // Scaled before the popup is opened, so the popup has to take its size from the DPI already
      // in force.
      if (dpi != 96)
        scope.Form->ScaleForPPI(dpi);
      scope.Edit->SetMode(mode);
      TVYRDateTimeEditDropDown* popup = scope.Open();
      ASSERT_NE(nullptr, popup);
      // At 144 DPI, one and a half times 96, this is 435 by 480.
      EXPECT_EQ(dpiApply(290, dpi), popup->Width());
      EXPECT_EQ(dpiApply(320, dpi), popup->Height());

      // Scaled by the same function as the other sizes, so the rounding of 7.5 at 144 DPI is not
      // fixed by the test.
      const int32_t m = dpiApply(5, dpi);
      const TRect client = popup->GetClientRect();
      const TRect cancel = BoundsOf(popup->ButtonCancel());
      const TRect ok = BoundsOf(popup->ButtonOK());
      EXPECT_EQ(dpiApply(75, dpi), cancel.Width());
      EXPECT_EQ(dpiApply(75, dpi), ok.Width());
      // The chain starts in the bottom right corner: Cancel stands a margin away from both edges,
      // and OK a margin to its left.
      EXPECT_EQ(client.Right - m, cancel.Right);
      EXPECT_EQ(client.Bottom - m, cancel.Bottom);
      EXPECT_EQ(cancel.Left - m, ok.Right);
      EXPECT_EQ(cancel.Top, ok.Top);
      EXPECT_EQ(L"OK", popup->ButtonOK()->Caption());
      EXPECT_EQ(L"Cancel", popup->ButtonCancel()->Caption());

      const TRect calendar = BoundsOf(popup->Calendar());
      // The bottom edge is compared with itself, so only the other three count here; the branches
      // below check the bottom for each mode.
      EXPECT_EQ(TRect(m, m, client.Right - m, calendar.Bottom), calendar);
      if (mode == dtmDate)
      {
        EXPECT_FALSE(popup->TimeEdit()->Visible());
        // Without a time editor the calendar takes its room and reaches down to two margins above
        // the buttons.
        EXPECT_EQ(cancel.Top - 2 * m, calendar.Bottom);
      }
      else
      {
        ASSERT_TRUE(popup->TimeEdit()->Visible());
        const TRect time = BoundsOf(popup->TimeEdit());
        EXPECT_EQ(cancel.Top - 2 * m, time.Bottom);
        EXPECT_EQ(time.Top - m, calendar.Bottom);
        // The free space left and right may differ by one pixel when it does not divide evenly.
        EXPECT_LE(std::abs((time.Left - m) - (client.Right - m - time.Right)), 1) << "centred";
      }
    }
}

TEST(DateTimeEdit, OKWritesTheDayAndTimeOnceAndOnlyWhenChanged)
{
  TDateTimeScope scope;
  const TDateTime start = EncodeDate(2023, 5, 17) + EncodeTime(8, 30, 0, 0);
  scope.Edit->SetValue(VarFromDateTime(start));
  // Drops what setting the start value logged.
  scope.Log.clear();

  // Nothing changed: OK writes the same value and fires nothing.
  TVYRDateTimeEditDropDown* popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  EXPECT_EQ(EncodeDate(2023, 5, 17), DateOf(popup->Calendar()->Value()));
  EXPECT_EQ(Seconds(EncodeTime(8, 30, 0, 0)), Seconds(popup->TimeEdit()->Time()));
  Click(popup->ButtonOK());
  EXPECT_TRUE(scope.Edit->DroppedDown()) << "closed, and freed once the click is done";
  ASSERT_TRUE(scope.WaitClosed());
  EXPECT_TRUE(scope.Log.empty());

  // Another day and time: one change, then one select.
  popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  // Set by code on the popup's parts; nothing reaches the edit until OK is clicked.
  popup->Calendar()->SetValue(EncodeDate(2023, 6, 2));
  popup->TimeEdit()->SetTime(EncodeTime(21, 15, 40, 0));
  Click(popup->ButtonOK());
  ASSERT_TRUE(scope.WaitClosed());
  EXPECT_EQ((std::vector<std::string>{"change", "select"}), scope.Log);
  // Compared in whole seconds, as the edit's text holds nothing finer.
  EXPECT_EQ(Seconds(EncodeDate(2023, 6, 2) + EncodeTime(21, 15, 40, 0)), Seconds(scope.Edit->Value().AsDate()));

  // In date mode the time editor's time is not taken.
  scope.Edit->SetMode(dtmDate);
  scope.Log.clear();
  // The earlier popup has been freed, so the pointer must be fetched again after each opening.
  popup = scope.Open();
  ASSERT_NE(nullptr, popup);
  popup->Calendar()->SetValue(EncodeDate(2023, 7, 4));
  // The editor is hidden in this mode but still takes a value. Had it been used, the result would
  // be 10:00 on that day and not the bare date below.
  popup->TimeEdit()->SetTime(EncodeTime(10, 0, 0, 0));
  Click(popup->ButtonOK());
  ASSERT_TRUE(scope.WaitClosed());
  EXPECT_EQ(EncodeDate(2023, 7, 4), scope.Edit->Value().AsDate());
  EXPECT_EQ((std::vector<std::string>{"change", "select"}), scope.Log);
}

TEST(DateTimeEdit, CancelEscapeAndAnOutsideClickWriteNothing)
{
  TDateTimeScope scope;
  const TDateTime start = EncodeDate(2022, 1, 10) + EncodeTime(12, 0, 0, 0);
  scope.Edit->SetValue(VarFromDateTime(start));
  const String text = scope.Edit->Text();
  scope.Log.clear();

  // Lambdas that capture nothing convert to plain function pointers, so the three ways of closing
  // fit in one table.
  const std::vector<std::pair<const char*, void (*)(TVYRDateTimeEditDropDown*)>> closers = {
      {"cancel", [](TVYRDateTimeEditDropDown* P) { Click(P->ButtonCancel()); }},
      {"escape", [](TVYRDateTimeEditDropDown* P) { SendMessageW(P->Handle(), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"outside", [](TVYRDateTimeEditDropDown* P) {
         // Five pixels left of and above the popup's client area. The casts keep each negative
         // coordinate in its 16 bits, -5 as 0xFFFB.
         SendMessageW(P->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-5), static_cast<WORD>(-5)));
       }},
  };
  for (const auto& closer : closers)
  {
    SCOPED_TRACE(closer.first);
    TVYRDateTimeEditDropDown* popup = scope.Open();
    ASSERT_NE(nullptr, popup);
    // Differs from the start value in both date and time, so anything written by mistake would
    // show in the text or the log.
    popup->Calendar()->SetValue(EncodeDate(2030, 3, 3));
    popup->TimeEdit()->SetTime(EncodeTime(1, 2, 3, 0));
    closer.second(popup);
    ASSERT_TRUE(scope.WaitClosed());
    EXPECT_EQ(text, scope.Edit->Text());
    EXPECT_TRUE(scope.Log.empty());
    // The popup closed itself, as for any drop-down: a click right after it opens nothing.
    scope.Edit->SetDroppedDown(true);
    // The clock has not moved since the popup closed, so the opening is refused. The next round's
    // Open moves it on by 1000.
    EXPECT_FALSE(scope.Edit->DroppedDown());
  }
}

TEST(DateTimeEdit, F4AltDownAndAClickInTheTextOpenThePopup)
{
  TDateTimeScope scope;
  struct TCase
  {
    const char* Name;
    uint16_t Key;
    TShiftState Shift;
    bool Opens;
  } cases[] = {
      {"F4", VK_F4, {}, true},
      {"Alt+Down", VK_DOWN, {ssAlt}, true},
      {"Down", VK_DOWN, {}, false},
      {"Shift+F4", VK_F4, {ssShift}, false},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // Keeps the close of the round before from being the reason that a key does not open.
    Clock += 1000;
    // KeyDown takes the key by reference and may change it, so it gets a copy and the table stays
    // as it is.
    uint16_t key = c.Key;
    scope.Edit->KeyDown(key, c.Shift);
    // The plain Down and Shift+F4 rows show that the modifiers must match, not just the key.
    EXPECT_EQ(c.Opens, scope.Edit->DroppedDown());
    scope.Edit->SetDroppedDown(false);
  }
  Clock += 1000;
  Click(scope.Edit, Center(scope.Edit->TextRect()));
  EXPECT_TRUE(scope.Edit->DroppedDown());
  ASSERT_NE(nullptr, scope.Edit->DateTimePopup());
  scope.Edit->SetDroppedDown(false);
}

TEST(DateTimeEdit, ThePopupNeedsADateTimeEditOwner)
{
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  // The form is a valid component but not a date-time edit, so the constructor's own check of the
  // owner has to raise.
  EXPECT_THROW(New<TVYRDateTimeEditDropDown>(form.Get()), EInvalidCast);
}
