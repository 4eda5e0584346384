// The month calendar: a compound control with two views, each with a title row (the title and
// two page buttons) and a line with today's date. The day view shows six weeks from the locale's
// first weekday under the weekday names; the month view shows the twelve months of a year.
// Clicking the title goes up to the month view, clicking a month comes back down; the page
// buttons, selections and view switches are animated, the wheel steps a row at once.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "Vcl.Graphics.h"

#include <vector>

class TVYRCalendarSubClass;
class TVYRCalendarViewInfo;
class TVYRCalendarCustomViewViewInfo;

// The calendar's own change: the value moved.
constexpr int32_t ccnCalendarValue = 4;
// The tag of the page slide among the root's animations.
constexpr int64_t CalendarPageSlideAnimationTag = 42;

class VYR_API TVYRStyleCalendar : public TVYRStyle
{
  VYR_CLASS(TVYRStyleCalendar, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBackground() { return GetColor(0); }
  TVYRResourceColor* ColorTextDay() { return GetColor(1); }
  TVYRResourceColor* ColorFrame() { return GetColor(2); }
  TVYRResourceColor* ColorTextInactiveDay() { return GetColor(3); }
  TVYRResourceColor* ColorTextSelectedDay() { return GetColor(4); }
  TVYRResourceColor* ColorText() { return GetColor(5); }
  TVYRResourceColor* ColorTextToday() { return GetColor(6); }
  TVYRResourceColor* ColorTextWeekend() { return GetColor(7); }

  VYR_PUBLISHED(TVYRStyleCalendar)

protected:
  void InitializeResources() override;
};

// ---------------------------------------------------------------------------------------------
// Cells

// A cell of a view: its text centred in its rectangle, and a frame while it is hovered or
// selected that fades out when the mouse leaves an unselected cell.
class VYR_API TVYRCalendarViewCustomCell : public TVYRCompoundControlCustomViewInfo,
                                           public IVYRHotTrackObject,
                                           public IVYRAnimateControl
{
  VYR_CLASS(TVYRCalendarViewCustomCell, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRHotTrackObject)
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  explicit TVYRCalendarViewCustomCell(TVYRCalendarCustomViewViewInfo* AView);
  // Ends the cell's fade.
  void BeforeDestruction() override;

  TVYRCalendarCustomViewViewInfo* View() const { return FView; }
  TVYRCalendarSubClass* CalendarSubClass() const;
  // The mouse is over the cell.
  bool Hovered() const;

  virtual void PrepareCanvas(TCanvas* ACanvas);
  virtual String GetDisplayValue() = 0;
  virtual TColor GetTextColor();
  virtual TFontStyles GetTextStyle() { return TFontStyles(); }
  virtual bool IsSelected() { return false; }

  // IVYRHotTrackObject, IVYRAnimateControl
  void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) override;
  void STDMETHODCALLTYPE Invalidate() override { TVYRCompoundControlCustomViewInfo::Invalidate(); }

protected:
  virtual void DrawContent(TCanvas* ACanvas);
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;

  TVYRCalendarCustomViewViewInfo* FView;
};

class VYR_API TVYRCalendarCustomDateCell : public TVYRCalendarViewCustomCell
{
  VYR_CLASS(TVYRCalendarCustomDateCell, TVYRCalendarViewCustomCell)
public:
  using TVYRCalendarViewCustomCell::TVYRCalendarViewCustomCell;
  // A whole day.
  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime AValue) { FDate = AValue; }
  bool IsSelected() override;
  TFontStyles GetTextStyle() override;

protected:
  TDateTime FDate = 0;
};

class VYR_API TVYRCalendarDayCell : public TVYRCalendarCustomDateCell
{
  VYR_CLASS(TVYRCalendarDayCell, TVYRCalendarCustomDateCell)
public:
  using TVYRCalendarCustomDateCell::TVYRCalendarCustomDateCell;
  bool IsToday() const { return FIsToday; }
  void SetIsToday(bool AValue) { FIsToday = AValue; }
  String GetDisplayValue() override;
  TColor GetTextColor() override;

private:
  bool FIsToday = false;
};

class VYR_API TVYRCalendarMonthCell : public TVYRCalendarCustomDateCell
{
  VYR_CLASS(TVYRCalendarMonthCell, TVYRCalendarCustomDateCell)
public:
  using TVYRCalendarCustomDateCell::TVYRCalendarCustomDateCell;
  String GetDisplayValue() override;
  TColor GetTextColor() override;
};

// A weekday name; never hit.
class VYR_API TVYRCalendarDayOfWeekCell : public TVYRCalendarViewCustomCell
{
  VYR_CLASS(TVYRCalendarDayOfWeekCell, TVYRCalendarViewCustomCell)
public:
  // ADayOfWeek: 1 for the first day of the locale's week up to 7.
  TVYRCalendarDayOfWeekCell(TVYRCalendarCustomViewViewInfo* AView, int32_t ADayOfWeek)
      : TVYRCalendarViewCustomCell(AView), FDayOfWeek(ADayOfWeek)
  {
  }
  int32_t DayOfWeek() const { return FDayOfWeek; }
  String GetDisplayValue() override;
  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override { return false; }

private:
  int32_t FDayOfWeek;
};

// The line with today's date.
class VYR_API TVYRCalendarTodayCell : public TVYRCalendarViewCustomCell
{
  VYR_CLASS(TVYRCalendarTodayCell, TVYRCalendarViewCustomCell)
public:
  using TVYRCalendarViewCustomCell::TVYRCalendarViewCustomCell;
  String GetDisplayValue() override;
  TColor GetTextColor() override;
};

// A page button: an arrow; mwdUp goes back, mwdDown forward.
class VYR_API TVYRCalendarScrollButtonCell : public TVYRCalendarViewCustomCell
{
  VYR_CLASS(TVYRCalendarScrollButtonCell, TVYRCalendarViewCustomCell)
public:
  TVYRCalendarScrollButtonCell(TVYRCalendarCustomViewViewInfo* AView, TVYRMouseWheelDirection ADirection)
      : TVYRCalendarViewCustomCell(AView), FDirection(ADirection)
  {
  }
  TVYRMouseWheelDirection Direction() const { return FDirection; }
  String GetDisplayValue() override { return FDirection == mwdUp ? L"<" : L">"; }

protected:
  void DrawContent(TCanvas* ACanvas) override;

private:
  TVYRMouseWheelDirection FDirection;
};

class VYR_API TVYRCalendarTitleCell : public TVYRCalendarViewCustomCell
{
  VYR_CLASS(TVYRCalendarTitleCell, TVYRCalendarViewCustomCell)
public:
  using TVYRCalendarViewCustomCell::TVYRCalendarViewCustomCell;
  void PrepareCanvas(TCanvas* ACanvas) override;
  String GetDisplayValue() override;
};

// ---------------------------------------------------------------------------------------------
// Views

class VYR_API TVYRCalendarAbstractViewViewInfo : public TVYRCompoundControlCustomViewInfo
{
  VYR_CLASS(TVYRCalendarAbstractViewViewInfo, TVYRCompoundControlCustomViewInfo)
public:
  explicit TVYRCalendarAbstractViewViewInfo(TVYRCalendarViewInfo* ARoot);
  TVYRCalendarViewInfo* Root() const { return FRoot; }
  TVYRCalendarSubClass* CalendarSubClass() const;

  // mwdDown moves forward in time, mwdUp backward.
  virtual void NextPage(TVYRMouseWheelDirection ADirection) = 0;
  virtual void NextRow(TVYRMouseWheelDirection ADirection) = 0;

private:
  TVYRCalendarViewInfo* FRoot;
};

class VYR_API TVYRCalendarCustomViewViewInfo : public TVYRCalendarAbstractViewViewInfo
{
  VYR_CLASS(TVYRCalendarCustomViewViewInfo, TVYRCalendarAbstractViewViewInfo)
public:
  explicit TVYRCalendarCustomViewViewInfo(TVYRCalendarViewInfo* ARoot);
  // Makes the cells (IntializeCells is virtual).
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The date the page is built from.
  TDateTime InitialDate() const { return FInitialDate; }
  // A new date rebuilds the page and repaints it.
  void SetInitialDate(TDateTime AValue);
  TDateTime FirstVisibleDate() const { return FFirstVisibleDate; }
  TDateTime LastVisibleDate() const { return FLastVisibleDate; }
  // The month (or the year) the page shows.
  TDateTime ActualStart() const { return FActualStart; }
  TDateTime ActualEnd() const { return FActualEnd; }
  TDateTime SelectedDate() const { return FSelectedDate; }
  bool IsOutOfRange(TDateTime ADate) const { return ADate < FActualStart || ADate > FActualEnd; }
  int32_t CellCount() const { return static_cast<int32_t>(FCells.size()); }
  TVYRCalendarViewCustomCell* Cells(int32_t AIndex) const { return FCells[AIndex]; }
  int32_t ColumnCount() const { return FColumnCount; }
  // The union of the date cells.
  const TRect& CellsArea() const { return FCellsArea; }
  TVYRCalendarTitleCell* TitleCell() const { return FTitle; }
  TVYRCalendarScrollButtonCell* PrevPageButton() const { return FPrevPageButton; }
  TVYRCalendarScrollButtonCell* NextPageButton() const { return FNextPageButton; }
  TVYRCalendarTodayCell* TodayCell() const { return FToday; }
  // The title's text.
  String Title() { return GetTitle(); }
  // The view without its date cells (background, title row, today line), for a page slide.
  void DrawChrome(TCanvas* ACanvas);

protected:
  virtual void DoCalculateLayout();
  virtual void DoUpdateRanges() = 0;
  virtual String GetTitle() = 0;
  virtual void IntializeCells() = 0;
  virtual bool IsSelected(TDateTime ADate) = 0;
  // The first date cell: the cells area starts at its row.
  virtual int32_t FirstDateCellIndex() { return 0; }

  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;

  std::vector<TVYRCalendarViewCustomCell*> FCells;
  int32_t FColumnCount = 1;
  TRect FCellsArea;
  TDateTime FInitialDate = 0;
  TDateTime FFirstVisibleDate = 0;
  TDateTime FLastVisibleDate = 0;
  TDateTime FActualStart = 0;
  TDateTime FActualEnd = 0;
  TDateTime FSelectedDate = 0;

private:
  friend class TVYRCalendarCustomDateCell;
  void DrawBackground(TCanvas* ACanvas);

  TVYRCalendarTitleCell* FTitle = nullptr;
  TVYRCalendarScrollButtonCell* FPrevPageButton = nullptr;
  TVYRCalendarScrollButtonCell* FNextPageButton = nullptr;
  TVYRCalendarTodayCell* FToday = nullptr;
};

// Six weeks of days under the weekday names.
class VYR_API TVYRCalendarDayViewViewInfo : public TVYRCalendarCustomViewViewInfo
{
  VYR_CLASS(TVYRCalendarDayViewViewInfo, TVYRCalendarCustomViewViewInfo)
public:
  using TVYRCalendarCustomViewViewInfo::TVYRCalendarCustomViewViewInfo;
  // The 42 day cells, after the 7 weekday cells.
  TVYRCalendarDayCell* DayCells(int32_t AIndex) const { return static_cast<TVYRCalendarDayCell*>(FCells[7 + AIndex]); }
  void NextPage(TVYRMouseWheelDirection ADirection) override;
  void NextRow(TVYRMouseWheelDirection ADirection) override;

protected:
  void DoUpdateRanges() override;
  String GetTitle() override;
  void IntializeCells() override;
  bool IsSelected(TDateTime ADate) override;
  int32_t FirstDateCellIndex() override { return 7; }
};

// The twelve months from the page's first month, 3 columns by 4 rows.
class VYR_API TVYRCalendarMonthViewViewInfo : public TVYRCalendarCustomViewViewInfo
{
  VYR_CLASS(TVYRCalendarMonthViewViewInfo, TVYRCalendarCustomViewViewInfo)
public:
  using TVYRCalendarCustomViewViewInfo::TVYRCalendarCustomViewViewInfo;
  TVYRCalendarMonthCell* MonthCells(int32_t AIndex) const { return static_cast<TVYRCalendarMonthCell*>(FCells[AIndex]); }
  void NextPage(TVYRMouseWheelDirection ADirection) override;
  void NextRow(TVYRMouseWheelDirection ADirection) override;

protected:
  void DoUpdateRanges() override;
  String GetTitle() override;
  void IntializeCells() override;
  bool IsSelected(TDateTime ADate) override;
};

// The root: owns both views, shows the active one and runs the animations between pages,
// selections and views.
class VYR_API TVYRCalendarViewInfo : public TVYRCompoundControlCustomViewInfo, public IVYRAnimateControl
{
  VYR_CLASS(TVYRCalendarViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  explicit TVYRCalendarViewInfo(TVYRCalendarSubClass* ASubClass);
  void AfterConstruction() override;
  // Ends the root's animations, then frees the views.
  void BeforeDestruction() override;

  TVYRCalendarSubClass* CalendarSubClass() const;
  TVYRCalendarCustomViewViewInfo* ActiveView() const { return FActiveView; }
  TVYRCalendarDayViewViewInfo* DayView() const { return FDayView; }
  TVYRCalendarMonthViewViewInfo* MonthView() const { return FMonthView; }

  // The active view's next page, with the page slide.
  void NextPage(TVYRMouseWheelDirection ADirection);
  // Selects the date (with its time), cross-fading to the new look.
  void Select(TDateTime ADate);
  // Makes the view active with ADate as its initial date, zooming out to the month view or in
  // to the day view.
  void DoActivateView(TVYRCalendarCustomViewViewInfo* AView, TDateTime ADate);

  void STDMETHODCALLTYPE Invalidate() override { TVYRCompoundControlCustomViewInfo::Invalidate(); }

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;

private:
  // The active view as it looks now into an animation frame of the rect.
  void DrawFrame(TCanvas* ACanvas, const TRect& ARect);

  TVYRCalendarDayViewViewInfo* FDayView = nullptr;
  TVYRCalendarMonthViewViewInfo* FMonthView = nullptr;
  TVYRCalendarCustomViewViewInfo* FActiveView = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The engine

class VYR_API TVYRCalendarSubClass : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TVYRCalendarSubClass, TVYRCompoundControlSubClass)
public:
  explicit TVYRCalendarSubClass(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TDateTime Value() const { return FValue; }
  // A new value fires OnSelect and moves the page to it when it is not shown.
  void SetValue(TDateTime AValue);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool AValue);
  TVYRStyleCalendar* Style() const { return FStyle; }
  void SetStyle(TVYRStyleCalendar* AValue) { FStyle->Assign(AValue); }
  TVYRCalendarViewInfo* CalendarViewInfo() const { return static_cast<TVYRCalendarViewInfo*>(ViewInfo()); }

  TVYRCompoundControlChanges GetFullRefreshChanges() override;
  // A new background colour may make the control translucent.
  using TVYRCompoundControlSubClass::ResourceChanged;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

  // Fired with the calendar control as sender.
  TNotifyEvent OnSelect;

protected:
  virtual TVYRStyleCalendar* CreateStyle();
  virtual void DoSelected();

  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override;

private:
  TDateTime FValue = 0;
  bool FTransparent = false;
  TVYRStyleCalendar* FStyle = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The control

class VYR_API TVYRCustomCalendar : public TVYRCompoundControl
{
  VYR_CLASS(TVYRCustomCalendar, TVYRCompoundControl)
public:
  explicit TVYRCustomCalendar(TComponent* AOwner);

  TVYRCalendarSubClass* SubClass() const { return static_cast<TVYRCalendarSubClass*>(TVYRCompoundControl::SubClass()); }
  TDateTime Value() const { return SubClass()->Value(); }
  void SetValue(TDateTime AValue) { SubClass()->SetValue(AValue); }
  // No background fill: the parent shows through.
  bool Transparent() const { return SubClass()->Transparent(); }
  void SetTransparent(bool AValue);
  TVYRStyleCalendar* Style() const { return SubClass()->Style(); }
  void SetStyle(TVYRStyleCalendar* AValue) { SubClass()->SetStyle(AValue); }
  const TNotifyEvent& OnSelect() const { return SubClass()->OnSelect; }
  void SetOnSelect(const TNotifyEvent& AValue) { SubClass()->OnSelect = AValue; }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  // Opaque unless transparent or the background colour is translucent.
  void UpdateTransparency() override;

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  void ResourceChanged() override;
};

class VYR_API TVYRCalendar : public TVYRCustomCalendar
{
  VYR_CLASS(TVYRCalendar, TVYRCustomCalendar)
public:
  using TVYRCustomCalendar::TVYRCustomCalendar;

  VYR_PUBLISHED(TVYRCalendar)

private:
  bool IsValueStored() const { return Value() != 0; }
};
