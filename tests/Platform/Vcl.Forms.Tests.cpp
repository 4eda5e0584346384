/*
 * Checks the global Screen object's list of monitors against what the system itself reports
 * through GetSystemMetrics and SystemParametersInfoW. The list comes first: its length, the
 * consistency of its entries, and that asking again gives the same object. The later tests take
 * PrimaryMonitor as the known answer when a point, rectangle or window is looked up. Places far
 * outside the display bring out the three fallback rules. Screen must exist before any of these
 * tests run.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "Vcl.Forms.h"

namespace
{
// The test display is one 1920x1080 monitor; the system metrics say what the primary one is.
TRect PrimaryBounds()
{
  // The primary monitor's upper left corner is the origin of the virtual screen, so its size alone
  // gives its bounds.
  return TRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// Shared edges count as inside, so a work area as large as its monitor passes.
bool Contains(const TRect& AOuter, const TRect& AInner)
{
  return AInner.Left >= AOuter.Left && AInner.Top >= AOuter.Top && AInner.Right <= AOuter.Right && AInner.Bottom <= AOuter.Bottom;
}
} // namespace

TEST(ScreenMonitors, ListTheSystemsMonitorsWithStableObjects)
{
  ASSERT_NE(nullptr, Screen);
  int32_t count = Screen->MonitorCount();
  // Asserted, because the loop below uses this count as its index limit.
  ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), count);
  int32_t primaries = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    TMonitor* monitor = Screen->Monitors(i);
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ(i, monitor->MonitorNum());
    // Adds 1 for a primary monitor and 0 for another, so the sum checked after the loop also
    // catches two primaries.
    primaries += monitor->Primary();
    TRect bounds = monitor->BoundsRect();
    EXPECT_EQ(Text(bounds), Text(TRect(monitor->Left(), monitor->Top(), monitor->Left() + monitor->Width(), monitor->Top() + monitor->Height())));
    EXPECT_TRUE(Contains(bounds, monitor->WorkareaRect()));
    EXPECT_FALSE(monitor->WorkareaRect() == TRect());
  }
  EXPECT_EQ(1, primaries);

  // Enumerating again keeps the objects of the monitors still attached.
  TMonitor* first = Screen->Monitors(0);
  EXPECT_EQ(count, Screen->MonitorCount());
  EXPECT_EQ(first, Screen->Monitors(0));

  ExpectRaises<EListError>([] { Screen->Monitors(-1); }, L"List index out of bounds (-1)");
  // With one monitor the count is 1, and index 1 is already the first one out of range.
  ExpectRaises<EListError>([count] { Screen->Monitors(count); }, L"List index out of bounds (" + IntToStr(count) + L")");
}

TEST(ScreenMonitors, PrimaryMonitorHoldsTheOriginAndTheScreenMetrics)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  ASSERT_NE(nullptr, primary);
  EXPECT_TRUE(primary->Primary());
  EXPECT_EQ(Text(PrimaryBounds()), Text(primary->BoundsRect()));
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(Text(TRect(work)), Text(primary->WorkareaRect()));
  EXPECT_EQ(Text(TRect(work)), Text(Screen->WorkAreaRect()));
  TRect desktop = Screen->DesktopRect();
  EXPECT_TRUE(Contains(desktop, primary->BoundsRect()));
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), desktop.Width());
}

TEST(ScreenMonitors, MonitorOfPointAndRectangleFollowsTheDefaultRule)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  // Beyond the 1920x1080 display in both directions, so only the fallback rule can supply a
  // monitor.
  const TPoint farAway(100000, 100000);
  const TRect farRect(100000, 100000, 100100, 100100);
  struct
  {
    TMonitorDefaultTo Default;
    TMonitor* Expected; // for the place on no monitor
  } cases[] = {{mdNearest, primary}, {mdNull, nullptr}, {mdPrimary, primary}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.Default));
    EXPECT_EQ(primary, Screen->MonitorFromPoint(TPoint(100, 100), c.Default));
    // Only the quarter from (0,0) to (50,50) lies on the display; an overlap is enough, and the
    // fallback is not used even for mdNull.
    EXPECT_EQ(primary, Screen->MonitorFromRect(TRect(-50, -50, 50, 50), c.Default));
    EXPECT_EQ(c.Expected, Screen->MonitorFromPoint(farAway, c.Default));
    EXPECT_EQ(c.Expected, Screen->MonitorFromRect(farRect, c.Default));
  }
}

TEST(ScreenMonitors, MonitorOfWindow)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  TTestWindow onScreen(TRect(10, 10, 210, 110));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(onScreen.Handle(), mdNull));
  TTestWindow offScreen(TRect(100000, 100000, 100100, 100100));
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(offScreen.Handle(), mdNull));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(offScreen.Handle(), mdNearest));

  // A window that does not exist is on no monitor.
  HWND gone;
  {
    // The inner scope ends the window's life while its handle value stays in gone.
    TTestWindow w(TRect(0, 0, 10, 10));
    gone = w.Handle();
  }
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(gone, mdNull));
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(nullptr, mdNull));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(nullptr, mdNearest));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(gone, mdPrimary));
}
