#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Controls.h"
#include "VYR.Utils.Common.h"

namespace
{
// A component that knows its DPI, as a form does.
class TDpiComponent : public TComponent, public IVYRCurrentDpi
{
public:
  using inherited = TComponent;
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACES_END
public:
  TDpiComponent(TComponent* AOwner, int32_t ADpi) : TComponent(AOwner), FDpi(ADpi) {}
  int32_t GetCurrentDpi() override { return FDpi; }

private:
  int32_t FDpi;
};

// The test display is one monitor at one DPI: for the life of the object its places left of
// x = 50 are at 96 DPI and the others at 144, and the place asked for last is kept.
TPoint AskedPlace;
int32_t SplitMonitorDpi(const TPoint& APoint)
{
  AskedPlace = APoint;
  return APoint.X < 50 ? 96 : 144;
}
class TTargetDpiOverride
{
public:
  TTargetDpiOverride() { vySetTargetDpiOverride(&SplitMonitorDpi); }
  ~TTargetDpiOverride() { vySetTargetDpiOverride(nullptr); }
};

// Puts a Windows version in place of the running one for the life of the object.
class TVersionOverride
{
public:
  TVersionOverride(int32_t AMajor, int32_t AMinor) : FVersion{AMajor, AMinor, 0} { vyOSSetVersionOverride(&FVersion); }
  ~TVersionOverride() { vyOSSetVersionOverride(nullptr); }

private:
  TVYROSVersion FVersion;
};
} // namespace

TEST(DpiScaling, ValuesRoundHalvesAwayFromZeroAnd96ChangesNothing)
{
  struct TCase
  {
    int32_t Value, Dpi, Applied, Reverted;
  } cases[] = {
      {15, 144, 23, 10},     // 22.5 up; 10.0
      {-15, 144, -23, -10},  // -22.5 away from zero
      {23, 144, 35, 15},     // 34.5 up; 15.33 down
      {7, 120, 9, 6},        // 8.75; 5.6
      {2147483647, 96, 2147483647, 2147483647}, // no multiply at 96, so no overflow
  };
  for (const TCase& c : cases)
  {
    EXPECT_EQ(c.Applied, dpiApply(c.Value, c.Dpi)) << c.Value << " at " << c.Dpi;
    EXPECT_EQ(c.Reverted, dpiRevert(c.Value, c.Dpi)) << c.Value << " at " << c.Dpi;
  }
}

TEST(DpiScaling, RecordsScaleEachCoordinate)
{
  EXPECT_EQ(TPoint(23, -23), dpiApply(TPoint(15, -15), 144));
  EXPECT_EQ(TSize(15, 3), dpiRevert(TSize(23, 5), 144));
  // The rectangle's coordinates are scaled, so its width may differ from the scaled width.
  TRect r = dpiApply(TRect(1, 1, 4, 4), 144);
  EXPECT_EQ(TRect(2, 2, 6, 6), r);
  EXPECT_EQ(4, r.Width());
  EXPECT_EQ(5, dpiApply(3, 144));
  EXPECT_EQ(TRect(1, 1, 4, 4), dpiRevert(r, 144));
  EXPECT_EQ(TRect(-5, 0, 7, 9), dpiApply(TRect(-5, 0, 7, 9), 96));
}

TEST(DpiScaling, RangeAndFontHeight)
{
  EXPECT_EQ(96, vyCheckDpiValue(72));
  EXPECT_EQ(480, vyCheckDpiValue(600));
  EXPECT_EQ(144, vyCheckDpiValue(144));
  EXPECT_EQ(-12, vyGetFontHeight(9, 96));
  EXPECT_EQ(-18, vyGetFontHeight(9, 144));
  EXPECT_EQ(96, vyDefaultDpiValues[0]);
  EXPECT_EQ(288, vyDefaultDpiValues[7]);
}

TEST(DpiScaling, SystemDpiIsTheScreensAndStaysCached)
{
  HDC dc = GetDC(nullptr);
  int32_t screen = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(screen, vyGetSystemDpi());
  EXPECT_EQ(vyGetSystemDpi(), vyGetSystemDpi());
  // Emptied (as a form does on a settings change), the cache reads the screen again.
  vyResetSystemDpi();
  EXPECT_EQ(screen, vyGetSystemDpi());
}

TEST(DpiScaling, TargetDpiAsksTheMonitorFromWindows81On)
{
  // Under Wine both ways answer 96 (no LogPixels setting); each must still give the screen's.
  TPoint origin(0, 0);
  {
    TVersionOverride win81(6, 3);
    EXPECT_EQ(vyGetSystemDpi(), vyGetTargetDPI(origin));
    // A point on no monitor takes the primary one.
    EXPECT_EQ(vyGetSystemDpi(), vyGetTargetDPI(TPoint(-100000, -100000)));
  }
  {
    TVersionOverride win8(6, 2);
    EXPECT_EQ(vyGetSystemDpi(), vyGetTargetDPI(origin));
  }
}

TEST(DpiScaling, CurrentDpiComesFromTheObjectOrItsOwners)
{
  TDpiComponent* form = New<TDpiComponent>(nullptr, 144);
  TFreeGuard<TDpiComponent> guard(form);
  TComponent* child = New<TComponent>(form);
  TComponent* grandChild = New<TComponent>(child);

  EXPECT_EQ(144, vyTryGetCurrentDpi(form));
  EXPECT_EQ(144, vyTryGetCurrentDpi(child));
  EXPECT_EQ(144, vyTryGetCurrentDpi(grandChild));
  EXPECT_EQ(144, vyGetCurrentDpi(grandChild));

  TComponent* orphan = New<TComponent>(nullptr);
  TFreeGuard<TComponent> orphanGuard(orphan);
  EXPECT_EQ(0, vyTryGetCurrentDpi(orphan));
  TObject* plain = New<TObject>();
  TFreeGuard<TObject> plainGuard(plain);
  EXPECT_EQ(0, vyTryGetCurrentDpi(plain));
  EXPECT_EQ(0, vyTryGetCurrentDpi(nullptr));
  EXPECT_EQ(vyGetSystemDpi(), vyGetCurrentDpi(plain));
}

TEST(DpiScaling, ControlsAnswerWithTheirCurrentPPI)
{
  // A control without an answer of its own gives its current PPI; what it owns asks it.
  TCustomControl* control = New<TCustomControl>(nullptr);
  TFreeGuard<TCustomControl> guard(control);
  TComponent* owned = New<TComponent>(control);
  control->ChangeScale(120, 96, true);
  EXPECT_EQ(120, vyTryGetCurrentDpi(control));
  EXPECT_EQ(120, vyTryGetCurrentDpi(owned));

  // The target DPI of a control is the monitor's at the centre of its place, with or without
  // window.
  TTargetDpiOverride split;
  control->SetBounds(10, 10, 100, 50);
  EXPECT_EQ(144, vyGetTargetDPI(control));
  EXPECT_EQ(Text(TPoint(60, 35)), Text(AskedPlace));
  control->SetBounds(0, 0, 80, 20);
  EXPECT_EQ(96, vyGetTargetDPI(control));
  EXPECT_EQ(Text(TPoint(40, 10)), Text(AskedPlace));
  control->SetBounds(10, 10, 100, 50);
  control->SetParentWindow(GetDesktopWindow());
  control->HandleNeeded();
  EXPECT_EQ(144, vyGetTargetDPI(control));
  EXPECT_EQ(Text(TPoint(60, 35)), Text(AskedPlace));
}
