/*
 * Draws a calendar and handles its mouse input, with a day page of six weeks and a month page of
 * twelve months, both built from small cells that paint themselves and take hits. The control owns
 * a subclass holding the value and the style; that creates a root view info, which owns both pages
 * and forwards calculation, hit testing and drawing to the active one. A click is resolved through
 * the hit cell into a new value, a page turn or a switch of page. Value changes come back as
 * change flags, from which the active page rebuilds its dates and then its layout. Animated steps
 * capture the look before and after the state changes, so the order of those calls matters.
 */
#include "VYR.UI.Controls.Calendar.h"

#include "System.DateUtils.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.Date.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleCalendar, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleCalendar)
  VYR_PROPERTY_INDEXED_RW(ColorBackground, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDay, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorFrame, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextInactiveDay, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextSelectedDay, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextToday, GetColor, &TVYRStyle::SetColor, 6).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextWeekend, GetColor, &TVYRStyle::SetColor, 7).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRCalendarViewCustomCell, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarCustomDateCell, TVYRCalendarViewCustomCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarDayCell, TVYRCalendarCustomDateCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarMonthCell, TVYRCalendarCustomDateCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarDayOfWeekCell, TVYRCalendarViewCustomCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarTodayCell, TVYRCalendarViewCustomCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarScrollButtonCell, TVYRCalendarViewCustomCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarTitleCell, TVYRCalendarViewCustomCell)
VYR_IMPLEMENT_CLASS(TVYRCalendarAbstractViewViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarCustomViewViewInfo, TVYRCalendarAbstractViewViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarDayViewViewInfo, TVYRCalendarCustomViewViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarMonthViewViewInfo, TVYRCalendarCustomViewViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCalendarSubClass, TVYRCompoundControlSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomCalendar, TVYRCompoundControl)
VYR_IMPLEMENT_CLASS_F(TVYRCalendar, TVYRCustomCalendar, &ComponentFactory<TVYRCalendar>)

VYR_PUBLISHED_BEGIN(TVYRCalendar)
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(Value).Stored<&TVYRCalendar::IsValueStored>(),
  VYR_PROPERTY(OnSelect),
VYR_PUBLISHED_END

namespace
{
// The page buttons' arrows keep one size whatever the control's DPI.
constexpr int32_t ArrowSizeDpi = 192;

// Reaches IUnknown by way of IVYRAnimateControl, so that Find, Draw and RemoveOwner are given one
// and the same pointer for an object, however many interfaces it has.
IUnknown* AnimationOwner(IVYRAnimateControl* AControl)
{
  return static_cast<IUnknown*>(AControl);
}

uint16_t YearOf(TDateTime ADate)
{
  uint16_t year, month, day;
  DecodeDate(ADate, year, month, day);
  return year;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleCalendar

void TVYRStyleCalendar::InitializeResources()
{
  const TAlphaColor white = TAlphaColorHelper::FromARGB(255, 255, 255, 255);
  ColorBackground()->InitailizeDefaults(L"Common.Colors.Content", white);
  ColorTextDay()->InitailizeDefaults(L"Calendar.Colors.TextDay", TColor(clBlack));
  ColorFrame()->InitailizeDefaults(L"Calendar.Colors.Frame", static_cast<TColor>(GetSysColor(COLOR_HIGHLIGHT)));
  ColorTextInactiveDay()->InitailizeDefaults(L"Calendar.Colors.TextInactiveDay", TColor(0x808080));
  // TColor keeps blue in the high byte and red in the low one: 0x800000 is a dark blue, 0xFF0000
  // for today a full blue, and 0x000080 for weekends a dark red.
  ColorTextSelectedDay()->InitailizeDefaults(L"Calendar.Colors.TextSelectedDay", TColor(0x800000));
  ColorText()->InitailizeDefaults(L"Calendar.Colors.Text", TColor(clBlack));
  ColorTextToday()->InitailizeDefaults(L"Calendar.Colors.TextToday", TColor(0xFF0000));
  ColorTextWeekend()->InitailizeDefaults(L"Calendar.Colors.TextWeekend", TColor(0x000080));
}

// ---------------------------------------------------------------------------------------------
// Cells

TVYRCalendarViewCustomCell::TVYRCalendarViewCustomCell(TVYRCalendarCustomViewViewInfo* AView)
    : TVYRCompoundControlCustomViewInfo(AView->SubClass()), FView(AView)
{
}

void TVYRCalendarViewCustomCell::BeforeDestruction()
{
  // A fade started by OnHotTrack may still be running with this cell as its owner, so it is
  // removed while the cell is still whole.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(AnimationOwner(this));
  TVYRCompoundControlCustomViewInfo::BeforeDestruction();
}

TVYRCalendarSubClass* TVYRCalendarViewCustomCell::CalendarSubClass() const
{
  return static_cast<TVYRCalendarSubClass*>(SubClass());
}

bool TVYRCalendarViewCustomCell::Hovered() const
{
  return SubClass()->HoveredObject() == this;
}

void TVYRCalendarViewCustomCell::PrepareCanvas(TCanvas* ACanvas)
{
  // Assign replaces the whole font, so it has to come before the style and the colour; after them
  // it would undo both.
  ACanvas->Font()->Assign(SubClass()->Font());
  ACanvas->Font()->SetStyle(GetTextStyle());
  ACanvas->Font()->SetColor(GetTextColor());
  // A clear brush lets the text stand on whatever is already painted, instead of filling a box
  // behind it.
  ACanvas->Brush()->SetStyle(bsClear);
}

TColor TVYRCalendarViewCustomCell::GetTextColor()
{
  return CalendarSubClass()->Style()->ColorText()->AsColor();
}

// Entering drops a fade still under way, since a hovered cell shows its frame at full strength.
// Leaving starts a new fade, except on a selected cell, whose frame stays. The animation only
// supplies the progress; DoDraw turns it into a paler frame.
void TVYRCalendarViewCustomCell::OnHotTrack(TVYRHotTrackAction AAction)
{
  TVYRAnimationManager* manager = AnimationManager();
  if (manager && AAction == htaEnter)
    manager->RemoveOwner(AnimationOwner(this));
  else if (manager && AAction == htaLeave && vyUIAnimations && !IsSelected())
    New<TVYRAnimation>(static_cast<IVYRAnimateControl*>(this), static_cast<uint32_t>(vyUIAnimationTime), ateLinear)->Run();
  Invalidate();
}

void TVYRCalendarViewCustomCell::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  AHitTest->SetHitObject(this);
  AHitTest->SetCursor(crHandPoint);
}

// Paints the frame first and the content over it. The animation manager is asked for a fade only
// when the cell is neither hovered nor selected, so fade stays null for a framed cell.
void TVYRCalendarViewCustomCell::DoDraw(TCanvas* ACanvas)
{
  TVYRAnimation* fade = nullptr;
  TVYRAnimationManager* manager = AnimationManager();
  const bool framed = Hovered() || IsSelected();
  if (framed || (manager && manager->Find(AnimationOwner(this), fade)))
  {
    TAlphaColor color = CalendarSubClass()->Style()->ColorFrame()->GetValue();
    if (!framed && fade)
    {
      TAlphaColorHelper helper(color);
      // The style's own alpha is scaled down as the fade advances: with alpha 255 and progress
      // 0.25 the result is 191, and at progress 1 the frame is gone. The clamp keeps the product
      // within a byte.
      helper.SetComponent(3, static_cast<uint8_t>(helper.GetAlpha() * (1.0f - std::clamp(fade->Progress(), 0.0f, 1.0f))));
    }
    vyDrawFrame(ACanvas, FBounds, color, dpiApply(2, GetCurrentDpi()));
  }
  DrawContent(ACanvas);
}

void TVYRCalendarViewCustomCell::DrawContent(TCanvas* ACanvas)
{
  PrepareCanvas(ACanvas);
  vyTextDraw(ACanvas, GetDisplayValue(), FBounds, taCenter, taVerticalCenter);
}

// The page decides, because its selected date has the precision of its cells: a day on the day
// page, the first of a month on the month page.
bool TVYRCalendarCustomDateCell::IsSelected()
{
  return FView->IsSelected(FDate);
}

TFontStyles TVYRCalendarCustomDateCell::GetTextStyle()
{
  return IsSelected() ? TFontStyles{fsBold} : TFontStyles();
}

String TVYRCalendarDayCell::GetDisplayValue()
{
  return IntToStr(TVYRDateUtils::GetDayOfMonth(FDate));
}

// The order of the tests is the priority of the colours. A selected today gets the selected
// colour, today on a Saturday gets today's colour, and a Sunday outside the page's month is drawn
// as inactive, not as weekend.
TColor TVYRCalendarDayCell::GetTextColor()
{
  TVYRStyleCalendar* style = CalendarSubClass()->Style();
  if (IsSelected())
    return style->ColorTextSelectedDay()->AsColor();
  if (FIsToday)
    return style->ColorTextToday()->AsColor();
  if (FView->IsOutOfRange(FDate))
    return style->ColorTextInactiveDay()->AsColor();
  if (TVYRDateUtils::IsWeekend(FDate))
    return style->ColorTextWeekend()->AsColor();
  return style->ColorTextDay()->AsColor();
}

String TVYRCalendarMonthCell::GetDisplayValue()
{
  // Months count from 1 and the name array from 0, so December, 12, reads element 11.
  return FormatSettings.LongMonthNames[TVYRDateUtils::GetMonthOfYear(FDate) - 1];
}

TColor TVYRCalendarMonthCell::GetTextColor()
{
  TVYRStyleCalendar* style = CalendarSubClass()->Style();
  if (IsSelected())
    return style->ColorTextSelectedDay()->AsColor();
  if (FView->IsOutOfRange(FDate))
    return style->ColorTextInactiveDay()->AsColor();
  return style->ColorTextDay()->AsColor();
}

String TVYRCalendarDayOfWeekCell::GetDisplayValue()
{
  return TVYRDateUtils::GetDayOfWeekName(FDayOfWeek, true);
}

String TVYRCalendarTodayCell::GetDisplayValue()
{
  return FormatDateTime(FormatSettings.LongDateFormat, Now());
}

TColor TVYRCalendarTodayCell::GetTextColor()
{
  return CalendarSubClass()->Style()->ColorTextToday()->AsColor();
}

void TVYRCalendarScrollButtonCell::DrawContent(TCanvas* ACanvas)
{
  // mwdUp means back in time and points left, the same reading as in NextPage and NextRow.
  vyDrawArrow(ACanvas, FBounds, GetTextColor(), FDirection == mwdUp ? makLeft : makRight, ArrowSizeDpi);
}

// The two extra points must match the title font that DoCalculateLayout measures with; if only one
// of them changes, the text no longer fits the cell's bounds.
void TVYRCalendarTitleCell::PrepareCanvas(TCanvas* ACanvas)
{
  TVYRCalendarViewCustomCell::PrepareCanvas(ACanvas);
  ACanvas->Font()->SetSize(ACanvas->Font()->Size() + 2);
}

String TVYRCalendarTitleCell::GetDisplayValue()
{
  return FView->Title();
}

// ---------------------------------------------------------------------------------------------
// Views

TVYRCalendarAbstractViewViewInfo::TVYRCalendarAbstractViewViewInfo(TVYRCalendarViewInfo* ARoot)
    : TVYRCompoundControlCustomViewInfo(ARoot->SubClass()), FRoot(ARoot)
{
}

TVYRCalendarSubClass* TVYRCalendarAbstractViewViewInfo::CalendarSubClass() const
{
  return static_cast<TVYRCalendarSubClass*>(SubClass());
}

TVYRCalendarCustomViewViewInfo::TVYRCalendarCustomViewViewInfo(TVYRCalendarViewInfo* ARoot)
    : TVYRCalendarAbstractViewViewInfo(ARoot)
{
}

void TVYRCalendarCustomViewViewInfo::AfterConstruction()
{
  // The cells are made here and not in the constructor, where a virtual call to IntializeCells
  // would not yet reach the derived page.
  TVYRCalendarAbstractViewViewInfo::AfterConstruction();
  IntializeCells();
  FTitle = New<TVYRCalendarTitleCell>(this);
  FPrevPageButton = New<TVYRCalendarScrollButtonCell>(this, mwdUp);
  FNextPageButton = New<TVYRCalendarScrollButtonCell>(this, mwdDown);
  FToday = New<TVYRCalendarTodayCell>(this);
}

void TVYRCalendarCustomViewViewInfo::BeforeDestruction()
{
  FreeAndNil(FToday);
  FreeAndNil(FNextPageButton);
  FreeAndNil(FPrevPageButton);
  FreeAndNil(FTitle);
  for (TVYRCalendarViewCustomCell* cell : FCells)
    cell->Free();
  FCells.clear();
  TVYRCalendarAbstractViewViewInfo::BeforeDestruction();
}

// The time of day is dropped first, so two moments of the same day count as equal and cause no
// work. A new date rebuilds the range, which also redoes the layout, before the repaint is
// requested.
void TVYRCalendarCustomViewViewInfo::SetInitialDate(TDateTime AValue)
{
  const TDateTime date = DateOf(AValue);
  if (date == FInitialDate)
    return;
  FInitialDate = date;
  DoUpdateRanges();
  Invalidate();
}

// A change of value or structure rebuilds the dates, and DoUpdateRanges ends with the layout, so
// the layout flag needs its own branch only when it comes without those two.
void TVYRCalendarCustomViewViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  if (AChanges.Contains(ccnCalendarValue) || AChanges.Contains(ccnStruct))
  {
    // This first pass refreshes FSelectedDate and the visible range, which the test below
    // compares; without it the test would look at the previous value.
    DoUpdateRanges();
    // A value off the page brings its month.
    if (FSelectedDate < FFirstVisibleDate || FSelectedDate > FLastVisibleDate)
    {
      // The second pass is needed because the cells were just filled from the old initial date.
      // With a page around March and a value of 20 July, the page restarts from 1 July.
      FInitialDate = DateOf(TVYRDateUtils::GetStartOfMonth(FSelectedDate));
      DoUpdateRanges();
    }
  }
  else if (AChanges.Contains(ccnLayout))
    DoCalculateLayout();
}

// Places the title and the two buttons in a top row, today's line in a bottom row, and spreads the
// cells over what is left. It is run again whenever the dates change, since the title's width
// depends on its text.
void TVYRCalendarCustomViewViewInfo::DoCalculateLayout()
{
  const TRect r = FBounds;
  TFont* font = SubClass()->Font();
  // Half of what a seventh of the width leaves beside a two-letter text. With a width of 210 and a
  // text 16 wide this is (30 - 16) / 2 = 7, and the vertical margin is then capped at 5. A control
  // too narrow for the text gets 0, not a negative margin.
  const int32_t margin = std::max((r.Width() / 7 - vyTextSize(font, String(L"Qq")).cx) / 2, 0);
  const int32_t verticalMargin = std::min(margin, 5);
  TFreeGuard<TFont> titleFont(New<TFont>());
  titleFont->Assign(font);
  titleFont->SetSize(titleFont->Size() + 2);
  const TSize titleSize = vyTextSize(titleFont.Get(), GetTitle());
  const int32_t rowHeight = titleSize.cy + 2 * verticalMargin;
  const TVYRCompoundControlChanges changes{ccnLayout};

  FTitle->Calculate(TRect(r.Left, r.Top, r.Left + titleSize.cx + 2 * margin, r.Top + rowHeight), changes);
  // The buttons are squares with the row's height as their side, the next button at the right edge
  // and the previous one directly to its left.
  FNextPageButton->Calculate(TRect(r.Right - rowHeight, r.Top, r.Right, r.Top + rowHeight), changes);
  FPrevPageButton->Calculate(TRect(r.Right - 2 * rowHeight, r.Top, r.Right - rowHeight, r.Top + rowHeight), changes);
  FToday->Calculate(TRect(r.Left, r.Bottom - rowHeight, r.Right, r.Bottom), changes);

  const TRect area(r.Left, r.Top + rowHeight, r.Right, r.Bottom - rowHeight);
  const int32_t count = CellCount();
  const int32_t columns = std::max(FColumnCount, 1);
  // Rounds up so that a part-filled last row still counts: 49 cells in 7 columns give 55 / 7 = 7
  // rows, 12 in 3 give 14 / 3 = 4. The lower limits of 1 here and for the columns keep the
  // divisions below from dividing by zero.
  const int32_t rows = std::max((count + columns - 1) / columns, 1);
  // Whole-number division leaves a small rest unused at the right and bottom: a width of 220 gives
  // seven columns of 31 and 3 pixels over.
  const int32_t width = std::max(area.Width(), 0) / columns;
  const int32_t height = std::max(area.Height(), 0) / rows;
  for (int32_t i = 0; i < count; ++i)
  {
    const int32_t left = area.Left + (i % columns) * width;
    const int32_t top = area.Top + (i / columns) * height;
    FCells[i]->Calculate(TRect(left, top, left + width, top + height), changes);
  }
  // FCellsArea is the part that slides when the page turns. It starts at the first date cell, so
  // cells placed before that index keep still.
  const int32_t first = FirstDateCellIndex();
  if (first < count)
  {
    const TRect& a = FCells[first]->Bounds();
    const TRect& b = FCells[count - 1]->Bounds();
    FCellsArea = TRect(std::min(a.Left, area.Left), a.Top, std::max(b.Right, a.Right), b.Bottom);
  }
  else
    FCellsArea = TRect();
}

// The first cell that accepts the point ends the search and has made itself the hit object, which
// hover tracking and ProcessMouseClick then use.
void TVYRCalendarCustomViewViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  for (TVYRCalendarViewCustomCell* cell : {static_cast<TVYRCalendarViewCustomCell*>(FTitle),
           static_cast<TVYRCalendarViewCustomCell*>(FPrevPageButton), static_cast<TVYRCalendarViewCustomCell*>(FNextPageButton),
           static_cast<TVYRCalendarViewCustomCell*>(FToday)})
    if (cell->CalculateHitTest(AHitTest))
      return;
  for (TVYRCalendarViewCustomCell* cell : FCells)
    if (cell->CalculateHitTest(AHitTest))
      return;
}

void TVYRCalendarCustomViewViewInfo::DrawBackground(TCanvas* ACanvas)
{
  if (!CalendarSubClass()->Transparent())
    vyFillRect(ACanvas, FBounds, CalendarSubClass()->Style()->ColorBackground()->GetValue());
}

// Kept apart from the cells so that the root can paint these parts normally while a page slide
// covers only the date area.
void TVYRCalendarCustomViewViewInfo::DrawChrome(TCanvas* ACanvas)
{
  DrawBackground(ACanvas);
  FTitle->Draw(ACanvas);
  FPrevPageButton->Draw(ACanvas);
  FNextPageButton->Draw(ACanvas);
  FToday->Draw(ACanvas);
}

void TVYRCalendarCustomViewViewInfo::DoDraw(TCanvas* ACanvas)
{
  DrawChrome(ACanvas);
  for (TVYRCalendarViewCustomCell* cell : FCells)
    cell->Draw(ACanvas);
}

// -- Day view

void TVYRCalendarDayViewViewInfo::IntializeCells()
{
  // The order in FCells is the layout: seven day names fill the first of seven columns' rows, and
  // 42 days make six full weeks beneath it.
  FColumnCount = 7;
  for (int32_t i = 1; i <= 7; ++i)
    FCells.push_back(New<TVYRCalendarDayOfWeekCell>(this, i));
  for (int32_t i = 0; i < 42; ++i)
    FCells.push_back(New<TVYRCalendarDayCell>(this));
}

// Fills the page from FInitialDate and the control's value. FFirstVisibleDate to FLastVisibleDate
// is what the cells show; FActualStart to FActualEnd is the month the page stands for, which gives
// the title its name.
void TVYRCalendarDayViewViewInfo::DoUpdateRanges()
{
  FSelectedDate = DateOf(CalendarSubClass()->Value());
  // Going back to the start of the week keeps each weekday under its name, whichever day
  // FInitialDate falls on.
  FFirstVisibleDate = TVYRDateUtils::GetStartOfWeek(FInitialDate);
  const TDateTime today = DateOf(Now());
  for (int32_t i = 0; i < 42; ++i)
  {
    TVYRCalendarDayCell* cell = DayCells(i);
    cell->SetDate(FFirstVisibleDate + i);
    cell->SetIsToday(cell->Date() == today);
  }
  FLastVisibleDate = DayCells(41)->Date();
  // Suppose weeks start on Monday. For 1 May 2024 the page starts on 29 April, before 1 May, so it
  // stands for May. Scrolled to 22 May it starts on 20 May, past the 15th, so it stands for June.
  // The comparison with FActualStart keeps the 29 April case from being pushed on a month.
  FActualStart = DateOf(TVYRDateUtils::GetStartOfMonth(FInitialDate));
  // A page that starts late in the month shows the next one.
  if (FFirstVisibleDate >= FActualStart && TVYRDateUtils::GetDayOfMonth(FFirstVisibleDate) > 15)
    FActualStart = TVYRDateUtils::AddMonths(FActualStart, 1, 0);
  FActualEnd = DateOf(TVYRDateUtils::GetEndOfMonth(FActualStart));
  DoCalculateLayout();
}

String TVYRCalendarDayViewViewInfo::GetTitle()
{
  return Format(L"%s %d", {FormatSettings.LongMonthNames[TVYRDateUtils::GetMonthOfYear(FActualStart) - 1],
                              static_cast<int32_t>(YearOf(FActualStart))});
}

bool TVYRCalendarDayViewViewInfo::IsSelected(TDateTime ADate)
{
  return ADate == FSelectedDate;
}

void TVYRCalendarDayViewViewInfo::NextPage(TVYRMouseWheelDirection ADirection)
{
  // Moves the initial date by a calendar month, not by 42 days, so neighbouring pages overlap in
  // the weeks they show.
  SetInitialDate(TVYRDateUtils::AddMonths(FInitialDate, ADirection == mwdDown ? 1 : -1, 0));
}

void TVYRCalendarDayViewViewInfo::NextRow(TVYRMouseWheelDirection ADirection)
{
  // Seven days are one row of the grid, so the page scrolls by a single week.
  SetInitialDate(TVYRDateUtils::AddDays(FInitialDate, ADirection == mwdDown ? 7 : -7));
}

// -- Month view

void TVYRCalendarMonthViewViewInfo::IntializeCells()
{
  FColumnCount = 3;
  for (int32_t i = 0; i < 12; ++i)
    FCells.push_back(New<TVYRCalendarMonthCell>(this));
}

void TVYRCalendarMonthViewViewInfo::DoUpdateRanges()
{
  // The selection is reduced to the first of its month because the cells hold such dates;
  // IsSelected compares for equality and would otherwise match only on the first.
  FSelectedDate = DateOf(TVYRDateUtils::GetStartOfMonth(CalendarSubClass()->Value()));
  FFirstVisibleDate = DateOf(TVYRDateUtils::GetStartOfMonth(FInitialDate));
  for (int32_t i = 0; i < 12; ++i)
    MonthCells(i)->SetDate(TVYRDateUtils::AddMonths(FFirstVisibleDate, i, 0));
  FLastVisibleDate = MonthCells(11)->Date();
  // A page may start in any month after scrolling. Starting in April 2024 it stands for 2024;
  // starting in October 2024 it runs to September 2025 and stands for 2025, which becomes its
  // title, while months of 2024 count as out of range.
  FActualStart = DateOf(TVYRDateUtils::GetStartOfYear(FInitialDate));
  // A page that starts after June shows the next year.
  if (FFirstVisibleDate >= FActualStart && TVYRDateUtils::GetMonthOfYear(FFirstVisibleDate) > 6)
    FActualStart = TVYRDateUtils::AddYears(FActualStart, 1, 0);
  FActualEnd = DateOf(TVYRDateUtils::GetEndOfYear(FActualStart));
  DoCalculateLayout();
}

String TVYRCalendarMonthViewViewInfo::GetTitle()
{
  return IntToStr(static_cast<int32_t>(YearOf(FActualStart)));
}

bool TVYRCalendarMonthViewViewInfo::IsSelected(TDateTime ADate)
{
  return ADate == FSelectedDate;
}

void TVYRCalendarMonthViewViewInfo::NextPage(TVYRMouseWheelDirection ADirection)
{
  SetInitialDate(TVYRDateUtils::AddYears(FInitialDate, ADirection == mwdDown ? 1 : -1, 0));
}

void TVYRCalendarMonthViewViewInfo::NextRow(TVYRMouseWheelDirection ADirection)
{
  // Three months are one row of the three-column grid.
  SetInitialDate(TVYRDateUtils::AddMonths(FInitialDate, ADirection == mwdDown ? 3 : -3, 0));
}

// ---------------------------------------------------------------------------------------------
// TVYRCalendarViewInfo

TVYRCalendarViewInfo::TVYRCalendarViewInfo(TVYRCalendarSubClass* ASubClass) : TVYRCompoundControlCustomViewInfo(ASubClass)
{
}

void TVYRCalendarViewInfo::AfterConstruction()
{
  TVYRCompoundControlCustomViewInfo::AfterConstruction();
  FDayView = New<TVYRCalendarDayViewViewInfo>(this);
  FMonthView = New<TVYRCalendarMonthViewViewInfo>(this);
  FActiveView = FDayView;
}

void TVYRCalendarViewInfo::BeforeDestruction()
{
  // An animation of the whole calendar uses this object as its owner, so it is removed before the
  // pages are freed.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(AnimationOwner(this));
  // Only a second pointer to one of the two pages below, so it is cleared and not freed.
  FActiveView = nullptr;
  FreeAndNil(FMonthView);
  FreeAndNil(FDayView);
  TVYRCompoundControlCustomViewInfo::BeforeDestruction();
}

TVYRCalendarSubClass* TVYRCalendarViewInfo::CalendarSubClass() const
{
  return static_cast<TVYRCalendarSubClass*>(SubClass());
}

// Only the active page is kept up to date. The other may hold old dates and bounds until
// DoActivateView calculates it in full.
void TVYRCalendarViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  FActiveView->Calculate(FBounds, AChanges);
}

void TVYRCalendarViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  FActiveView->CalculateHitTest(AHitTest);
}

// Tries the running animations before the plain page. A page slide is recognised by its tag and
// drawn over the date area alone; a cross-fade or zoom covers the full bounds; when nothing is
// drawn that way, the active page paints itself.
void TVYRCalendarViewInfo::DoDraw(TCanvas* ACanvas)
{
  if (TVYRAnimationManager* manager = AnimationManager())
  {
    IUnknown* owner = AnimationOwner(this);
    TVYRAnimation* animation = nullptr;
    // A page slide moves only the date cells; the title row and today's line stand.
    if (manager->Find(owner, animation, CalendarPageSlideAnimationTag))
    {
      FActiveView->DrawChrome(ACanvas);
      manager->Draw(owner, ACanvas, FActiveView->CellsArea(), CalendarPageSlideAnimationTag);
      return;
    }
    if (manager->Draw(owner, ACanvas, FBounds))
      return;
  }
  FActiveView->Draw(ACanvas);
}

// Renders the active page into a bitmap whose top left corner is the corner of ARect, for use as
// one frame of an animation.
void TVYRCalendarViewInfo::DrawFrame(TCanvas* ACanvas, const TRect& ARect)
{
  if (CalendarSubClass()->Transparent())
  {
    const int32_t saved = vySaveDC(ACanvas);
    TLeaveGuard restore([&] { vyRestoreDC(ACanvas, saved); });
    // Moves the origin so that control coordinates from ARect's corner onward land at the bitmap's
    // 0, 0. The guard restores the canvas at the end of this block, before the page is drawn with
    // its own offset.
    SetWindowOrgEx(ACanvas->Handle(), ARect.Left, ARect.Top, nullptr);
    vyDrawTransparentControlBackground(SubClass()->Container()->GetControl(), ACanvas->Handle(), ARect, false);
  }
  // The offset is that of the page relative to ARect. With the page at top 0 and the date area at
  // top 30 it is -30, so the title row falls above the bitmap.
  FActiveView->DrawTo(ACanvas, FActiveView->Bounds().Left - ARect.Left, FActiveView->Bounds().Top - ARect.Top);
}

void TVYRCalendarViewInfo::NextPage(TVYRMouseWheelDirection ADirection)
{
  // Taken once, before the page turns, so both frames and the animation share one rectangle. An
  // empty area, as before the first layout, turns the page without a slide.
  const TRect area = FActiveView->CellsArea();
  if (!vyUIAnimations || area.Width() <= 0 || area.Height() <= 0)
  {
    FActiveView->NextPage(ADirection);
    return;
  }
  // Going forward moves the cells upward, the way the rows move under a wheel step in the same
  // direction.
  TVYRFramesAnimator* animator = ADirection == mwdDown ? static_cast<TVYRFramesAnimator*>(New<TVYRAnimatorSlideBottomToTop>())
                                                       : static_cast<TVYRFramesAnimator*>(New<TVYRAnimatorSlideTopToBottom>());
  auto* animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), area, animator, -1, ateAccelerateDecelerate);
  animation->SetTag(CalendarPageSlideAnimationTag);
  // The old page must be captured before FActiveView->NextPage changes the dates, and the second
  // frame after it; otherwise both would show the same page.
  animation->BuildFrame1([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, area); });
  animation->Frame1()->MakeOpaque();
  FActiveView->NextPage(ADirection);
  animation->BuildFrame2([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, area); });
  animation->Frame2()->MakeOpaque();
  animation->Run();
  Invalidate();
}

// Sets the value with a cross-fade from the old look to the new. The comparison includes the time
// of day, and an equal value ends the call before any frame is built.
void TVYRCalendarViewInfo::Select(TDateTime ADate)
{
  TVYRCalendarSubClass* subClass = CalendarSubClass();
  if (ADate == subClass->Value())
    return;
  if (!vyUIAnimations || FBounds.Width() <= 0 || FBounds.Height() <= 0)
  {
    subClass->SetValue(ADate);
    return;
  }
  auto* animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), FBounds, New<TVYRAnimatorCrossFade>(), -1, ateLinear);
  animation->BuildFrame1([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, FBounds); });
  animation->Frame1()->MakeOpaque();
  subClass->SetValue(ADate);
  // The new look now, also where the engine's updates are held.
  FActiveView->Calculate(FBounds, TVYRCompoundControlChanges{ccnCalendarValue});
  animation->BuildFrame2([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, FBounds); });
  animation->Frame2()->MakeOpaque();
  animation->Run();
  Invalidate();
}

// Switches between the day and month pages, starting the new one at ADate. The calendar's value is
// left alone, so clicking a month only opens it.
void TVYRCalendarViewInfo::DoActivateView(TVYRCalendarCustomViewViewInfo* AView, TDateTime ADate)
{
  if (AView == FActiveView || !AView)
    return;
  TVYRBitmapAnimation* animation = nullptr;
  if (vyUIAnimations && FBounds.Width() > 0 && FBounds.Height() > 0)
  {
    // Going to the months zooms out, going to the days zooms in.
    TVYRFramesAnimator* animator = AView == FMonthView ? static_cast<TVYRFramesAnimator*>(New<TVYRAnimatorZoomOut>())
                                                       : static_cast<TVYRFramesAnimator*>(New<TVYRAnimatorZoomIn>());
    animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), FBounds, animator, -1, ateAccelerateDecelerate);
    animation->BuildFrame1([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, FBounds); });
    animation->Frame1()->MakeOpaque();
  }
  // Set before the second frame is built, because DrawFrame draws whichever page is active.
  FActiveView = AView;
  // Calculate has to come before SetInitialDate. The full refresh includes the value, and a page
  // that does not show it jumps to its month. With a value in March and a click on August, the
  // other order could end on March instead of August.
  AView->Calculate(FBounds, SubClass()->GetFullRefreshChanges());
  AView->SetInitialDate(ADate);
  if (animation)
  {
    animation->BuildFrame2([&](TCanvas* ACanvas, const TRect&) { DrawFrame(ACanvas, FBounds); });
    animation->Frame2()->MakeOpaque();
    animation->Run();
  }
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TVYRCalendarSubClass

TVYRCalendarSubClass::TVYRCalendarSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner)
{
}

void TVYRCalendarSubClass::AfterConstruction()
{
  // The view infos read the style as they are laid out.
  FStyle = CreateStyle();
  TVYRCompoundControlSubClass::AfterConstruction();
}

void TVYRCalendarSubClass::BeforeDestruction()
{
  // The style goes last, the reverse of AfterConstruction, because the view infos use it.
  TVYRCompoundControlSubClass::BeforeDestruction();
  FreeAndNil(FStyle);
}

TVYRStyleCalendar* TVYRCalendarSubClass::CreateStyle()
{
  return New<TVYRStyleCalendar>(static_cast<TPersistent*>(this));
}

TVYRCompoundControlCustomViewInfo* TVYRCalendarSubClass::CreateViewInfo()
{
  return New<TVYRCalendarViewInfo>(this);
}

// Values are compared with their time of day, so the same day at another hour is a change and
// fires OnSelect.
void TVYRCalendarSubClass::SetValue(TDateTime AValue)
{
  if (AValue == FValue)
    return;
  // A value no calendar can show is refused before it is taken.
  uint16_t year, month, day;
  DecodeDate(AValue, year, month, day);
  FValue = AValue;
  // OnSelect runs after FValue is set but before the change is announced, so a handler reads the
  // new value while the page may still hold the old dates.
  DoSelected();
  Changed(ccnCalendarValue);
}

void TVYRCalendarSubClass::DoSelected()
{
  if (OnSelect)
    OnSelect(Owner());
}

void TVYRCalendarSubClass::SetTransparent(bool AValue)
{
  if (AValue == FTransparent)
    return;
  FTransparent = AValue;
  Changed(ccnContent);
}

// The pages rebuild their dates only on a value or structure change, so a full refresh has to name
// the value; DoActivateView depends on this for a page that has been inactive.
TVYRCompoundControlChanges TVYRCalendarSubClass::GetFullRefreshChanges()
{
  TVYRCompoundControlChanges changes = TVYRCompoundControlSubClass::GetFullRefreshChanges();
  changes.Include(ccnCalendarValue);
  return changes;
}

// New resources can change the background's alpha and with it whether the control is opaque. The
// owner is checked first, as it need not be a calendar control.
void TVYRCalendarSubClass::ResourceChanged()
{
  TVYRCompoundControlSubClass::ResourceChanged();
  if (Owner() && Owner()->InheritsFrom(TVYRCustomCalendar::StaticClass()))
    static_cast<TVYRCustomCalendar*>(Owner())->UpdateTransparency();
}

void TVYRCalendarSubClass::SetTargetDPI(int32_t AValue)
{
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

// Acts on the class of the cell under the mouse; other buttons and clicks beside the cells do
// nothing beyond the inherited handling.
void TVYRCalendarSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TVYRCompoundControlSubClass::ProcessMouseClick(AButton, AShift);
  TObject* hit = HitTest()->HitObject();
  if (AButton != mbLeft || !hit)
    return;
  TVYRCalendarViewInfo* root = CalendarViewInfo();
  // A month opens its day page, a day or today's line sets the value, a button turns the page, and
  // the title opens the months from January of the day page's year. On the month page a title
  // click has no effect, since DoActivateView returns for the active page.
  if (hit->InheritsFrom(TVYRCalendarMonthCell::StaticClass()))
    root->DoActivateView(root->DayView(), static_cast<TVYRCalendarMonthCell*>(hit)->Date());
  else if (hit->InheritsFrom(TVYRCalendarDayCell::StaticClass()))
    // The day changes; the time of day stays.
    root->Select(ComposeDateTime(static_cast<TVYRCalendarDayCell*>(hit)->Date(), TimeOf(FValue)));
  else if (hit->InheritsFrom(TVYRCalendarScrollButtonCell::StaticClass()))
    root->NextPage(static_cast<TVYRCalendarScrollButtonCell*>(hit)->Direction());
  else if (hit->InheritsFrom(TVYRCalendarTitleCell::StaticClass()))
    root->DoActivateView(root->MonthView(), TVYRDateUtils::GetStartOfYear(root->DayView()->InitialDate()));
  else if (hit->InheritsFrom(TVYRCalendarTodayCell::StaticClass()))
    root->Select(Now());
}

void TVYRCalendarSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState)
{
  // The wheel goes straight to the page, without the root's slide: one step is a week on the day
  // page and three months on the month page.
  CalendarViewInfo()->ActiveView()->NextRow(ADirection);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomCalendar

TVYRCustomCalendar::TVYRCustomCalendar(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
}

TVYRCompoundControlSubClass* TVYRCustomCalendar::CreateSubClass()
{
  return New<TVYRCalendarSubClass>(this);
}

void TVYRCustomCalendar::SetTransparent(bool AValue)
{
  // Both the subclass, which the drawing asks, and the base control take the new value before
  // UpdateTransparency reads them.
  SubClass()->SetTransparent(AValue);
  TVYRCompoundControl::SetTransparent(AValue);
  UpdateTransparency();
}

void TVYRCustomCalendar::ResourceChanged()
{
  TVYRCompoundControl::ResourceChanged();
  UpdateTransparency();
}

// Keeps csOpaque in step with what is really painted. The flag tells the VCL that the control
// fills its whole area, so with a see-through background the parent would not be painted behind
// it.
void TVYRCustomCalendar::UpdateTransparency()
{
  bool opaque = !TVYRCompoundControl::Transparent();
  // The style is consulted only once there is a subclass; until then the base control's setting
  // decides alone.
  if (opaque && TVYRCompoundControl::SubClass())
  {
    TAlphaColor background = Style()->ColorBackground()->GetValue();
    // Any alpha below 255, even 254, lets something show through and counts as not opaque.
    opaque = !Transparent() && TAlphaColorHelper(background).GetAlpha() == 255;
  }
  TControlStyle style = ControlStyle();
  if (opaque)
    style.Include(csOpaque);
  else
    style.Exclude(csOpaque);
  SetControlStyle(style);
}
