// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.Utils.Desktop.h"

#include <shellapi.h>

namespace
{
// TRect's right and bottom edges lie just outside the rectangle, so the display covers x 0 to 1919
// and y 0 to 1079.
const TRect Display(0, 0, 1920, 1080);

// The test display is one 1920x1080 monitor.
class DesktopMonitors : public testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so on a display of another
    // size the fixed coordinates below are not tried at all.
    ASSERT_EQ(Text(Display), Text(MonitorGetDefaultBounds())) << "the tests expect the 1920x1080 test display";
  }
};
} // namespace

TEST_F(DesktopMonitors, DefaultMonitorAnswersEveryPlaceOffTheMonitors)
{
  TMonitor* primary = MonitorGetDefault();
  ASSERT_NE(nullptr, primary);
  EXPECT_TRUE(primary->Primary());
  int32_t count = Screen->MonitorCount();
  EXPECT_EQ(Screen->Monitors(0), MonitorGetByIndex(0));
  // Valid indexes run from 0 to count - 1. The values -1 and count lie just outside at either end,
  // and 1000 lies far outside.
  for (int32_t index : {-1, count, 1000})
  {
    EXPECT_EQ(primary, MonitorGetByIndex(index)) << index;
    EXPECT_EQ(Text(Display), Text(MonitorGetBoundsByIndex(index))) << index;
  }
  EXPECT_EQ(primary, MonitorGet(TPoint(5000, -7000)));
  // The rectangle ends at x = 0, where the monitor begins. The two touch but share no pixel.
  EXPECT_EQ(primary, MonitorGet(TRect(-3, 0, 0, 10)));
  EXPECT_EQ(primary, MonitorGet(static_cast<HWND>(nullptr)));
  EXPECT_EQ(Text(Display), Text(MonitorGetBounds(TPoint(100, 100))));
  EXPECT_EQ(Text(Display), Text(MonitorGetBounds(static_cast<HWND>(nullptr))));

  TTestWindow window(TRect(100, 100, 300, 200));
  EXPECT_EQ(primary, MonitorGet(window.Handle()));
  EXPECT_EQ(Text(Display), Text(MonitorGetBounds(window.Handle())));
  EXPECT_EQ(Text(primary->WorkareaRect()), Text(MonitorGetWorkArea(TPoint(100, 100))));
}

TEST_F(DesktopMonitors, AlignPopupWindowMovesIntoTheMonitorAtItsSize)
{
  // The expected rectangles keep their size and fit a correction of the left and top edges first,
  // then the right and bottom. The second case is 2000 wide: moved to left 0 it would end at 2000,
  // and pulling the right edge back to 1920 leaves the left at -80. The reverse order would leave
  // it at 0.
  struct
  {
    TRect Rect, Expected;
  } cases[] = {
      {{-50, 10, 150, 110}, {0, 10, 200, 110}},        // over the left edge
      {{-100, 0, 1900, 100}, {-80, 0, 1920, 100}},     // wider than the monitor: flush right
      {{100, -30, 300, 70}, {100, 0, 300, 100}},       // over the top edge
      {{1800, 1000, 2000, 1100}, {1720, 980, 1920, 1080}}, // over the bottom-right corner
      {{0, -10, 100, 1190}, {0, -120, 100, 1080}},     // taller than the monitor: flush bottom
      {{10, 10, 110, 110}, {10, 10, 110, 110}},        // inside: unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(c.Expected), Text(MonitorAlignPopupWindow(c.Rect))) << Text(c.Rect);
}

TEST(DesktopClientArea, LargestRoomBesideTheTaskbar)
{
  auto bar = [](const TRect& ABounds, TTaskBarPosition APosition, bool AAutoHide = false) {
    TVYRTaskbarInfo info;
    info.Bounds = ABounds;
    info.Position = APosition;
    info.AutoHide = AAutoHide;
    return info;
  };
  // Expected is the largest of the strips the bar leaves free inside Bounds, or the whole of
  // Bounds where the bar takes no room. In the last case the strips above (0 to 40) and below (60
  // to 100) are both 100 by 40.
  struct
  {
    TRect Bounds;
    TVYRTaskbarInfo Taskbar;
    TRect Expected;
  } cases[] = {
      {Display, bar({0, 1040, 1920, 1080}, tbpBottom), {0, 0, 1920, 1040}},
      {Display, bar({0, 0, 60, 1080}, tbpLeft), {60, 0, 1920, 1080}},
      {Display, bar({0, 0, 1920, 40}, tbpTop), {0, 40, 1920, 1080}},
      {Display, bar({1860, 0, 1920, 1080}, tbpRight), {0, 0, 1860, 1080}},
      {Display, bar({0, 1040, 1920, 1080}, tbpBottom, true), Display},  // hides itself
      {Display, bar({0, 1079, 1920, 1080}, tbpBottom, true), Display},  // Wine's 1-pixel bar
      {Display, bar({0, 1040, 1920, 1040}, tbpBottom), Display},        // empty
      {Display, bar({1920, 0, 1980, 1080}, tbpLeft), Display},          // on another monitor
      {Display, TVYRTaskbarInfo(), Display},                            // no taskbar
      // A monitor right of the primary one, with the taskbar at its bottom.
      {{1920, 0, 3840, 1080}, bar({1920, 1040, 3840, 1080}, tbpBottom), {1920, 0, 3840, 1040}},
      // Equal room above and below: the earlier candidate stays.
      {{0, 0, 100, 100}, bar({0, 40, 100, 60}, tbpTop), {0, 0, 100, 40}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(c.Expected), Text(MonitorGetDesktopClientArea(c.Bounds, c.Taskbar))) << Text(c.Taskbar.Bounds);
}

TEST(DesktopClientArea, FollowsTheShellsTaskbar)
{
  TVYRTaskbarInfo info = MonitorGetTaskBarInfo();
  EXPECT_EQ(Text(info.Bounds), Text(MonitorGetTaskBarRect()));
  HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (tray)
  {
    // What the shell answers for its taskbar (under Wine a bar of one pixel that hides itself).
    APPBARDATA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = tray;
    ASSERT_TRUE(SHAppBarMessage(ABM_GETTASKBARPOS, &data));
    EXPECT_EQ(Text(TRect(data.rc)), Text(info.Bounds));
    // The values are compared as integers, so TTaskBarPosition has to keep the shell's order: left
    // 0, top 1, right 2, bottom 3.
    EXPECT_EQ(static_cast<int>(data.uEdge), static_cast<int>(info.Position));
    // The first message filled the structure with its answer, so it is reset before it carries the
    // next one.
    data = {};
    data.cbSize = sizeof(data);
    data.hWnd = tray;
    EXPECT_EQ((SHAppBarMessage(ABM_GETSTATE, &data) & ABS_AUTOHIDE) != 0, info.AutoHide);
  }
  else
  {
    EXPECT_FALSE(info.AutoHide);
    EXPECT_EQ(Text(NullRect), Text(info.Bounds));
    EXPECT_EQ(tbpLeft, info.Position);
  }
  // The room beside the taskbar is the work area the system keeps clear of it (the taskbar being
  // the only bar of the desktop).
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  EXPECT_EQ(Text(TRect(monitor.rcWork)), Text(MonitorGetDesktopClientArea(TPoint(10, 10))));
}

TEST(DesktopMouse, CursorPositionSizeAndWindow)
{
  ASSERT_TRUE(SetCursorPos(100, 200));
  EXPECT_EQ(Text(TPoint(100, 200)), Text(MouseCursorPos()));
  EXPECT_EQ(TSize(GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR)), MouseCursorSize());
  EXPECT_GT(MouseCursorSize().cx, 0);

  // A button: a static control lets hit tests through.
  TTestWindow window(TRect(50, 150, 250, 350), nullptr, 0, L"BUTTON");
  window.Activate();
  // The button spans x 50 to 250 and y 150 to 350, so the cursor at (100, 200) is over it and the
  // later position (400, 600) is not.
  EXPECT_EQ(window.Handle(), MouseCurrentWindow());
  ASSERT_TRUE(SetCursorPos(400, 600));
  EXPECT_NE(window.Handle(), MouseCurrentWindow());
}

TEST(DesktopForeground, FullScreenProgramCoversItsMonitor)
{
  TMonitor* primary = MonitorGetDefault();
  {
    TTestWindow full(Display);
    full.Activate();
    // Without this check a refused activation would leave some other window in front, and the
    // expectations below would judge that one.
    ASSERT_EQ(full.Handle(), GetForegroundWindow());
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(nullptr));
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(primary));
  }
  {
    // Ten pixels past each edge: covering the monitor counts, not matching its bounds exactly.
    TTestWindow larger(TRect(-10, -10, 1930, 1090));
    larger.Activate();
    EXPECT_TRUE(MonitorIsFullScreenApplicationRunning(nullptr));
  }
  {
    // Full width, but the lowest 80 rows of the monitor stay uncovered.
    TTestWindow small(TRect(0, 0, 1920, 1000));
    small.Activate();
    ASSERT_EQ(small.Handle(), GetForegroundWindow());
    EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr));
  }
}

TEST(DesktopForeground, DesktopInFrontIsNoFullScreenProgram)
{
  // A window of the desktop's class, whatever its size and case of its class name.
  for (const wchar_t* className : {L"WorkerW", L"PROGMAN"})
  {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ASSERT_TRUE(RegisterClassW(&wc));
    {
      TTestWindow desktop(Display, nullptr, 0, className);
      desktop.Activate();
      ASSERT_EQ(desktop.Handle(), GetForegroundWindow());
      EXPECT_FALSE(MonitorIsFullScreenApplicationRunning(nullptr)) << U8(className);
    }
    // Windows refuses to unregister a class while a window of it exists, which is why the window
    // lives in a block of its own that ends before this call.
    UnregisterClassW(className, wc.hInstance);
  }
}

TEST(DesktopFocus, FocusedFormIsTheTopLevelFormOfTheFocusedControl)
{
  // Two bytes give two distinct addresses to stand for a control and a form. No objects live
  // there, so they may be compared but not dereferenced.
  char standIns[2];
  auto* control = reinterpret_cast<TWinControl*>(&standIns[0]);
  auto* form = reinterpret_cast<TCustomForm*>(&standIns[1]);
  TTestWindow frame(TRect(100, 100, 400, 300));
  TTestWindow edit(TRect(10, 10, 200, 40), frame.Handle(), WS_TABSTOP, L"EDIT");
  frame.Activate();
  SetFocus(edit.Handle());
  ASSERT_EQ(edit.Handle(), GetFocus());
  EXPECT_EQ(nullptr, MonitorGetFocusedForm()) << "the focus is in none of the process's controls";

  RegisterControlWindow(frame.Handle(), reinterpret_cast<TWinControl*>(form), form);
  // The edit is registered without naming a form, so the form found below has to come from the
  // frame that is its parent.
  RegisterControlWindow(edit.Handle(), control);
  // The guard is declared after the windows and so runs before their destructors, while both
  // handles still exist. On the normal path it unregisters the edit a second time.
  TLeaveGuard leave([&] {
    UnregisterControlWindow(edit.Handle());
    UnregisterControlWindow(frame.Handle());
  });
  EXPECT_EQ(form, MonitorGetFocusedForm());
  UnregisterControlWindow(edit.Handle());
  // The frame is still registered here, yet no form is found: the focused window itself has to
  // belong to a control.
  EXPECT_EQ(nullptr, MonitorGetFocusedForm());
}
