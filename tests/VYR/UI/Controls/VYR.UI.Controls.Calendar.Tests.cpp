// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "System.DateUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Calendar.h"
#include "VYR.Utils.Date.h"
#include "Vcl.Forms.h"

#include <string>

namespace
{
// A shown calendar with English names, Monday first and no animations; all put back on leave.
struct TCalendarScope
{
  // The saved globals are member initialisers, so they are read before the constructor body
  // overwrites them. Moving an assignment to a global ahead of these would make the destructor
  // restore the test's value.
  TFormatSettings SavedFormat = FormatSettings;
  TWeekDay SavedFirstDay = TVYRDateUtils::FirstDayInWeek();
  bool SavedAnimations = vyUIAnimations;
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRCalendar* Calendar;
  explicit TCalendarScope(TWeekDay AFirstDay = wdMonday)
  {
    FormatSettings = TFormatSettings::Invariant();
    TVYRDateUtils::SetFirstDayInWeek(AFirstDay);
    vyUIAnimations = false;
    Form->SetBounds(100, 100, 400, 340);
    // The form owns the calendar, so freeing the form in the destructor also frees the calendar
    // and needs no separate call.
    Calendar = New<TVYRCalendar>(Form);
    Calendar->SetParent(Form);
    Calendar->SetBounds(10, 10, 280, 260);
    Form->Show();
    SetForegroundWindow(Form->Handle());
    // Handles the messages queued by showing the form, so that they don't mix with the input a
    // test sends next.
    Application->ProcessMessages();
  }
  ~TCalendarScope()
  {
    // The form goes first, so the calendar is torn down while the test's settings still hold; the
    // globals are put back after that.
    Form->Free();
    vyUIAnimations = SavedAnimations;
    TVYRDateUtils::SetFirstDayInWeek(SavedFirstDay);
    FormatSettings = SavedFormat;
  }
  TVYRCalendarViewInfo* Root() { return Calendar->SubClass()->CalendarViewInfo(); }
  TVYRCalendarDayViewViewInfo* Days() { return Root()->DayView(); }
  TVYRCalendarMonthViewViewInfo* Months() { return Root()->MonthView(); }
  // Presses and releases the left button at the centre of a cell, which must be on the shown view.
  // SendMessageW returns only once the calendar has handled each message, so callers can check
  // results straight away.
  void Click(TVYRCompoundControlCustomViewInfo* ACell)
  {
    const TRect& r = ACell->Bounds();
    // The point is worked out once, before any message, so a layout change on button down can't
    // move the release elsewhere.
    const LPARAM p = MAKELPARAM((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    SendMessageW(Calendar->Handle(), WM_MOUSEMOVE, 0, p);
    SendMessageW(Calendar->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, p);
    SendMessageW(Calendar->Handle(), WM_LBUTTONUP, 0, p);
  }
  void Wheel(int32_t ADelta)
  {
    // WM_MOUSEWHEEL carries screen coordinates, unlike the client coordinates of the move and
    // button messages. The delta sits in the high word; a negative one moves the page forward in
    // time.
    const TPoint p = Calendar->ClientToScreen(TPoint(100, 100));
    SendMessageW(Calendar->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, ADelta), MAKELPARAM(p.X, p.Y));
  }
  // The day cell of the date on the current page.
  TVYRCalendarDayCell* DayCell(TDateTime ADate)
  {
    // A page has 42 cells, six weeks of seven days. The comparison is exact, so ADate must have no
    // time part; a date off the page gives nullptr.
    for (int32_t i = 0; i < 42; ++i)
      if (Days()->DayCells(i)->Date() == ADate)
        return Days()->DayCells(i);
    return nullptr;
  }
  // Looks only at animations registered for the root view info under ATag. The one found is
  // dropped, as callers need just to know whether it runs.
  bool RootAnimating(int64_t ATag)
  {
    TVYRAnimation* animation = nullptr;
    return AnimationManager()->Find(static_cast<IVYRAnimateControl*>(Root()), animation, ATag);
  }
};

std::string DateText(TDateTime ADate)
{
  return U8(FormatDateTime(L"yyyy-mm-dd", ADate));
}

TDateTime Day(uint32_t AYear, uint32_t AMonth, uint32_t ADay)
{
  return EncodeDate(AYear, AMonth, ADay);
}
} // namespace

TEST(Calendar, DayPageStartsOnTheFirstWeekday)
{
  // 1 March 2024 is a Friday. With Monday first the page goes back to 26 February, with Sunday
  // first to 25 February; 41 days later come 7 April and 6 April.
  struct
  {
    TWeekDay FirstDay;
    const char* First;
    const char* Last;
  } cases[] = {{wdMonday, "2024-02-26", "2024-04-07"}, {wdSunday, "2024-02-25", "2024-04-06"}};
  for (const auto& c : cases)
  {
    // A scope for each case: it is destroyed at the end of the pass, so the next one saves the
    // original first weekday again.
    TCalendarScope scope(c.FirstDay);
    scope.Calendar->SetValue(Day(2024, 3, 15));
    TVYRCalendarDayViewViewInfo* days = scope.Days();
    EXPECT_EQ(days, scope.Root()->ActiveView());
    EXPECT_EQ(c.First, DateText(days->DayCells(0)->Date()));
    EXPECT_EQ(c.Last, DateText(days->DayCells(41)->Date()));
    EXPECT_EQ("March 2024", U8(days->Title()));
    EXPECT_EQ(U8(TVYRDateUtils::GetDayOfWeekName(1, true)), U8(static_cast<TVYRCalendarDayOfWeekCell*>(days->Cells(0))->GetDisplayValue()));
  }

  TCalendarScope scope;
  scope.Calendar->SetValue(Day(2024, 3, 15));
  TVYRStyleCalendar* style = scope.Calendar->Style();
  // One date for each colour rule. 26 February and 2 April are weekdays outside March, 12 March is
  // a Tuesday, 16 March a Saturday, and 15 March is the value, the only bold one.
  struct
  {
    TDateTime Date;
    TVYRResourceColor* Color;
    bool Bold;
  } colours[] = {
      {Day(2024, 2, 26), style->ColorTextInactiveDay(), false},
      {Day(2024, 4, 2), style->ColorTextInactiveDay(), false},
      {Day(2024, 3, 12), style->ColorTextDay(), false},
      {Day(2024, 3, 16), style->ColorTextWeekend(), false},
      {Day(2024, 3, 15), style->ColorTextSelectedDay(), true},
  };
  for (const auto& c : colours)
  {
    TVYRCalendarDayCell* cell = scope.DayCell(c.Date);
    // Stops the test here, because the next lines dereference the cell.
    ASSERT_NE(nullptr, cell) << DateText(c.Date);
    EXPECT_EQ(c.Color->AsColor(), cell->GetTextColor()) << DateText(c.Date);
    EXPECT_EQ(c.Bold, cell->GetTextStyle().Contains(fsBold)) << DateText(c.Date);
  }
  EXPECT_EQ("16", U8(scope.DayCell(Day(2024, 3, 16))->GetDisplayValue()));
  // Day cells fill the area below the weekday row, seven to a row.
  const TRect first = scope.Days()->DayCells(0)->Bounds();
  const TRect second = scope.Days()->DayCells(1)->Bounds();
  EXPECT_EQ(first.Right, second.Left);
  EXPECT_EQ(first.Top, scope.Days()->CellsArea().Top);
  EXPECT_GT(first.Top, scope.Days()->Cells(0)->Bounds().Top);
}

TEST(Calendar, ClicksSelectDaysAndTodayKeepsThePage)
{
  TCalendarScope scope;
  int32_t selects = 0;
  scope.Calendar->SetOnSelect([&](TObject* Sender) {
    EXPECT_EQ(scope.Calendar, Sender);
    ++selects;
  });
  // 10:30 is 0.4375 of a day, the fraction of the TDateTime. A click must replace the whole days
  // and leave this fraction as it is.
  const TDateTime time = EncodeTime(10, 30, 0, 0);
  scope.Calendar->SetValue(Day(2024, 3, 15) + time);
  // Setting the value from code raises the select event too, so the click below brings the count
  // to two.
  EXPECT_EQ(1, selects);
  const TDateTime firstShown = scope.Days()->DayCells(0)->Date();

  // A day of the next month on this page: selected, the page and the time of day kept.
  scope.Click(scope.DayCell(Day(2024, 4, 2)));
  EXPECT_DOUBLE_EQ(Day(2024, 4, 2) + time, scope.Calendar->Value());
  EXPECT_EQ(2, selects);
  EXPECT_EQ(firstShown, scope.Days()->DayCells(0)->Date());
  EXPECT_EQ("March 2024", U8(scope.Days()->Title()));
  EXPECT_EQ(scope.Calendar->Style()->ColorTextSelectedDay()->AsColor(), scope.DayCell(Day(2024, 4, 2))->GetTextColor());

  // A value off the page brings its month.
  scope.Calendar->SetValue(Day(2024, 7, 4));
  EXPECT_EQ("July 2024", U8(scope.Days()->Title()));
  // 1 July 2024 is itself a Monday, so the page starts with it and shows no days of June.
  EXPECT_EQ("2024-07-01", DateText(scope.Days()->DayCells(0)->Date()));

  // The click reads the clock somewhere between these two readings; the checks allow one second
  // (1/86400 of a day) on either side. Using both readings for the page also keeps it right if
  // midnight passes in between.
  const TDateTime before = Now();
  scope.Click(scope.Days()->TodayCell());
  const TDateTime after = Now();
  EXPECT_GE(scope.Calendar->Value(), before - 1.0 / 86400);
  EXPECT_LE(scope.Calendar->Value(), after + 1.0 / 86400);
  EXPECT_LE(scope.Days()->DayCells(0)->Date(), DateOf(after));
  EXPECT_GE(scope.Days()->DayCells(41)->Date(), DateOf(before));

  // A value no calendar shows is refused and changes nothing.
  const TDateTime kept = scope.Calendar->Value();
  // A TDateTime counts days, and 1e9 lies far beyond the end of the year 9999, at about 2.96
  // million.
  EXPECT_THROW(scope.Calendar->SetValue(1e9), EConvertError);
  EXPECT_DOUBLE_EQ(kept, scope.Calendar->Value());
}

TEST(Calendar, WheelStepsRowsAndTheTitleFollowsTheShownMonth)
{
  TCalendarScope scope;
  // Switched on again after the scope turned it off; otherwise the checks that nothing animates
  // would hold for any input.
  vyUIAnimations = true;
  scope.Calendar->SetValue(Day(2024, 3, 15));
  // Each notch moves one week on from 26 February. The page from 11 March holds 21 days of March
  // and 21 of April and still reads March; from 18 March it is 14 against 28, and the title
  // changes.
  const char* firsts[] = {"2024-03-04", "2024-03-11", "2024-03-18"};
  const char* titles[] = {"March 2024", "March 2024", "April 2024"};
  for (int32_t i = 0; i < 3; ++i)
  {
    scope.Wheel(-WHEEL_DELTA);
    EXPECT_EQ(firsts[i], DateText(scope.Days()->DayCells(0)->Date())) << i;
    EXPECT_EQ(titles[i], U8(scope.Days()->Title())) << i;
    EXPECT_FALSE(scope.RootAnimating(0)) << "the wheel does not animate";
    EXPECT_FALSE(scope.RootAnimating(CalendarPageSlideAnimationTag));
  }
  scope.Wheel(WHEEL_DELTA);
  EXPECT_EQ("2024-03-11", DateText(scope.Days()->DayCells(0)->Date()));
  EXPECT_EQ(Day(2024, 3, 15), scope.Calendar->Value()) << "paging selects nothing";
}

TEST(Calendar, MonthViewPagesByYearsAndLeadsBackToDays)
{
  TCalendarScope scope;
  scope.Calendar->SetValue(Day(2024, 3, 15));
  scope.Click(scope.Days()->TitleCell());
  TVYRCalendarMonthViewViewInfo* months = scope.Months();
  ASSERT_EQ(months, scope.Root()->ActiveView());
  EXPECT_EQ("2024", U8(months->Title()));
  EXPECT_EQ("2024-01-01", DateText(months->MonthCells(0)->Date()));
  EXPECT_TRUE(months->MonthCells(2)->IsSelected()) << "March holds the value";
  EXPECT_EQ("March", U8(months->MonthCells(2)->GetDisplayValue()));

  // A notch moves the month page by three months: January to April, then to July.
  scope.Wheel(-WHEEL_DELTA);
  EXPECT_EQ("2024", U8(months->Title()));
  EXPECT_EQ("2024-04-01", DateText(months->MonthCells(0)->Date()));
  scope.Wheel(-WHEEL_DELTA);
  EXPECT_EQ("2025", U8(months->Title())) << "a page from July on shows the next year";
  EXPECT_EQ(scope.Calendar->Style()->ColorTextInactiveDay()->AsColor(), months->MonthCells(0)->GetTextColor())
      << "July 2024 lies outside 2025";

  // The buttons move by a whole year and keep the starting month, so July 2024 becomes July 2025,
  // and two steps back give July 2023.
  scope.Click(months->NextPageButton());
  EXPECT_EQ("2025-07-01", DateText(months->InitialDate()));
  scope.Click(months->PrevPageButton());
  scope.Click(months->PrevPageButton());
  EXPECT_EQ("2023-07-01", DateText(months->InitialDate()));

  // The page now starts in July 2023, so the cell at index 2 is September, not March as it was
  // above.
  scope.Click(months->MonthCells(2));
  ASSERT_EQ(scope.Days(), scope.Root()->ActiveView());
  EXPECT_EQ("2023-09-01", DateText(scope.Days()->InitialDate()));
  EXPECT_EQ("September 2023", U8(scope.Days()->Title()));
  EXPECT_EQ(Day(2024, 3, 15), scope.Calendar->Value()) << "going down selects nothing";

  // The day view's buttons page by months.
  scope.Click(scope.Days()->NextPageButton());
  EXPECT_EQ("October 2023", U8(scope.Days()->Title()));
}

TEST(Calendar, OpaqueUnlessTransparentOrTranslucent)
{
  TCalendarScope scope;
  EXPECT_TRUE(scope.Calendar->ControlStyle().Contains(csOpaque));
  scope.Calendar->SetTransparent(true);
  EXPECT_TRUE(scope.Calendar->Transparent());
  EXPECT_FALSE(scope.Calendar->ControlStyle().Contains(csOpaque));
  // Opaque again before the colour changes, so that the background's alpha alone accounts for the
  // last check.
  scope.Calendar->SetTransparent(false);
  EXPECT_TRUE(scope.Calendar->ControlStyle().Contains(csOpaque));
  // An alpha of 128 out of 255 lets the parent show through, so the control can no longer claim to
  // paint its whole area.
  scope.Calendar->Style()->ColorBackground()->SetValue(TAlphaColorHelper::FromARGB(128, 255, 255, 255));
  EXPECT_FALSE(scope.Calendar->ControlStyle().Contains(csOpaque));
}

TEST(Calendar, ANarrowCalendarKeepsItsTitleRowAsHighAsItsText)
{
  TCalendarScope scope;
  // A width of 70 leaves 10 pixels for each of the seven weekday columns.
  scope.Calendar->SetBounds(10, 10, 70, 260);
  scope.Calendar->Repaint();
  // A copy, so enlarging it leaves the calendar's own font alone. The guard frees it even when the
  // assertion below ends the test early.
  TFreeGuard<TFont> font(New<TFont>());
  font->Assign(scope.Calendar->SubClass()->Font());
  font->SetSize(font->Size() + 2);
  // Checks the premise: seven columns of two letters must need more than 70 pixels, or the
  // calendar isn't narrow for this font.
  ASSERT_GT(vyTextSize(scope.Calendar->SubClass()->Font(), String(L"Qq")).cx * 7, 70);
  const TSize text = vyTextSize(font.Get(), scope.Days()->Title());
  const TRect title = scope.Days()->TitleCell()->Bounds();
  EXPECT_GE(title.Height(), text.cy);
  EXPECT_GE(title.Width(), text.cx);
}

TEST(Calendar, PageSlideZoomsAndFadesRunAndEnd)
{
  TCalendarScope scope;
  vyUIAnimations = true;
  scope.Calendar->SetValue(Day(2024, 3, 15));
  // Pumps messages until the animation is gone or the limit is reached. Each step has to settle
  // before the next, as both zooms and the selection fade use tag 0 and a leftover would satisfy
  // the following check.
  auto settles = [&](int64_t ATag) { return PumpUntil([&] { return !scope.RootAnimating(ATag); }, 10000); };

  scope.Click(scope.Days()->NextPageButton());
  EXPECT_TRUE(scope.RootAnimating(CalendarPageSlideAnimationTag)) << "the page slides";
  EXPECT_EQ("April 2024", U8(scope.Days()->Title())) << "the page is the new one at once";
  // Paints while the slide is still running, so the drawing of a half-finished page is exercised
  // too.
  scope.Calendar->Repaint();
  EXPECT_TRUE(settles(CalendarPageSlideAnimationTag));

  scope.Click(scope.Days()->TitleCell());
  EXPECT_TRUE(scope.RootAnimating(0)) << "zoom out";
  EXPECT_EQ(scope.Months(), scope.Root()->ActiveView());
  scope.Calendar->Repaint();
  EXPECT_TRUE(settles(0));
  // The month page starts in January 2024, so index 4 opens May, the month of the days used below.
  scope.Click(scope.Months()->MonthCells(4));
  EXPECT_TRUE(scope.RootAnimating(0)) << "zoom in";
  EXPECT_TRUE(settles(0));
  ASSERT_EQ(scope.Days(), scope.Root()->ActiveView());

  TVYRCalendarDayCell* cell = scope.DayCell(Day(2024, 5, 20));
  scope.Click(cell);
  EXPECT_TRUE(scope.RootAnimating(0)) << "the selection fades over";
  EXPECT_EQ(Day(2024, 5, 20), scope.Calendar->Value());
  EXPECT_TRUE(settles(0));

  // Leaving an unselected cell fades its frame out; entering it again ends the fade.
  TVYRCalendarDayCell* other = scope.DayCell(Day(2024, 5, 21));
  const TRect a = other->Bounds();
  const TRect b = scope.DayCell(Day(2024, 5, 22))->Bounds();
  // Only moves are sent from here on, since a click would select the cell and the frame fade is
  // for unselected ones.
  SendMessageW(scope.Calendar->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM((a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2));
  EXPECT_TRUE(other->Hovered());
  SendMessageW(scope.Calendar->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
  TVYRAnimation* fade = nullptr;
  // This fade is registered for the cell itself, not for the root, so RootAnimating would not find
  // it.
  EXPECT_TRUE(AnimationManager()->Find(static_cast<IVYRAnimateControl*>(other), fade));
  SendMessageW(scope.Calendar->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM((a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2));
  EXPECT_FALSE(AnimationManager()->Find(static_cast<IVYRAnimateControl*>(other), fade));
}
