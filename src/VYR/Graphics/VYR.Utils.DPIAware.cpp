/*
 * Scales sizes between 96 DPI and another DPI, and finds the DPI that applies to a screen point, a
 * window or an object. The integer forms of dpiApply and dpiRevert hold the rounding rule, which
 * Each spreads over the coordinates of records. A control is reduced to the centre of its place on
 * the screen; that point goes to the override or the monitor service, with the cached system DPI
 * as the last resort. The cache and the override are the shared state, both atomic.
 */
#include "VYR.Utils.DPIAware.h"
#include "System.Classes.h"
#include "Vcl.Controls.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.Common.h"

#include <shellscalingapi.h>

namespace
{
// 0 until the first read; every thread that reads it first writes the same value.
std::atomic<int32_t> FSystemDpiCache{0};
// Stored with release and loaded with acquire, so a thread that sees a new query also sees what
// was written before it was set.
std::atomic<TVYRTargetDpiQuery> TargetDpiOverride{nullptr};

using TScaleProc = int32_t (*)(int32_t AValue, int32_t ADpi);

// Every coordinate of a record through one scaling rule.
TPoint Each(const TPoint& AValue, int32_t ADpi, TScaleProc AProc)
{
  return TPoint(AProc(AValue.X, ADpi), AProc(AValue.Y, ADpi));
}
TSize Each(const TSize& AValue, int32_t ADpi, TScaleProc AProc)
{
  return TSize(AProc(AValue.cx, ADpi), AProc(AValue.cy, ADpi));
}
TRect Each(const TRect& AValue, int32_t ADpi, TScaleProc AProc)
{
  return TRect(AProc(AValue.Left, ADpi), AProc(AValue.Top, ADpi), AProc(AValue.Right, ADpi), AProc(AValue.Bottom, ADpi));
}
} // namespace

int32_t dpiApply(int32_t AValue, int32_t ADpi)
{
  // 5 at 144 DPI is 7.5 and becomes 8; -5 becomes -8. MulDiv keeps the product in 64 bits and
  // returns -1 if the result does not fit.
  return ADpi == vyDefaultDpi ? AValue : MulDiv(AValue, ADpi, vyDefaultDpi);
}

TPoint dpiApply(const TPoint& AValue, int32_t ADpi)
{
  // The TScaleProc parameter selects the integer overload from the dpiApply set.
  return Each(AValue, ADpi, dpiApply);
}

TSize dpiApply(const TSize& AValue, int32_t ADpi)
{
  return Each(AValue, ADpi, dpiApply);
}

TRect dpiApply(const TRect& AValue, int32_t ADpi)
{
  if (ADpi == vyDefaultDpi)
    return AValue;
  TRect result = AValue;
  TVYRRectHelper(result).Scale(ADpi, vyDefaultDpi);
  return result;
}

int32_t dpiRevert(int32_t AValue, int32_t ADpi)
{
  // Reverting loses detail above 96 DPI: 3 at 192 goes back to 2, and scaling that again gives 4.
  return ADpi == vyDefaultDpi ? AValue : MulDiv(AValue, vyDefaultDpi, ADpi);
}

TPoint dpiRevert(const TPoint& AValue, int32_t ADpi)
{
  return Each(AValue, ADpi, dpiRevert);
}

TSize dpiRevert(const TSize& AValue, int32_t ADpi)
{
  return Each(AValue, ADpi, dpiRevert);
}

TRect dpiRevert(const TRect& AValue, int32_t ADpi)
{
  return Each(AValue, ADpi, dpiRevert);
}

int32_t vyCheckDpiValue(int32_t AValue)
{
  return std::clamp(AValue, vyMinDpi, vyMaxDpi);
}

int32_t vyGetFontHeight(int32_t APointSize, int32_t ADpi)
{
  // A point is 1/72 inch, so 10 points at 96 DPI are 13.33 pixels, returned as -13.
  return -MulDiv(APointSize, ADpi, 72);
}

void vyResetSystemDpi()
{
  FSystemDpiCache.store(0, std::memory_order_relaxed);
}

int32_t vyGetSystemDpi()
{
  // Relaxed order is enough, as no other data depends on this number.
  int32_t dpi = FSystemDpiCache.load(std::memory_order_relaxed);
  if (dpi == 0)
  {
    HDC dc = GetDC(nullptr);
    dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    FSystemDpiCache.store(dpi, std::memory_order_relaxed);
  }
  return dpi;
}

int32_t vyGetTargetDPI(const TPoint& APoint)
{
  if (vyOSCheckVersion(6, 3))
  {
    // Loaded once into a local, so a reset to null on another thread cannot fall between the test
    // and the call.
    if (TVYRTargetDpiQuery query = TargetDpiOverride.load(std::memory_order_acquire))
      return query(APoint);
    UINT dpiX = 0, dpiY = 0;
    if (GetDpiForMonitor(MonitorFromPoint(APoint, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
      return static_cast<int32_t>(dpiY);
  }
  return vyGetSystemDpi();
}

int32_t vyGetTargetDPI(TWinControl* AControl)
{
  if (!AControl)
    return vyGetTargetDPI(TPoint(0, 0));
  RECT r{};
  // Tested before Handle() is used, because in the VCL asking for the handle creates the window.
  if (!AControl->HandleAllocated())
  {
    // Without window the control's place on the screen is its bounds (a top-level one's are
    // screen coordinates already).
    TRect b = AControl->BoundsRect();
    if (AControl->Parent())
    {
      // A parent without a window adds no offset, so the bounds then stay relative to that parent.
      TPoint origin = AControl->Parent()->HandleAllocated() ? AControl->Parent()->ClientOrigin() : TPoint();
      b = TRect(b.Left + origin.X, b.Top + origin.Y, b.Right + origin.X, b.Bottom + origin.Y);
    }
    return vyGetTargetDPI(TPoint((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
  }
  HWND window = AControl->Handle();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // The normal placement keeps a minimized or maximized window tied to the place it restores to. A
  // child's placement is relative to its parent, so its client area is mapped to the screen
  // instead. If that fails too, r stays zero and the point (0, 0) is asked.
  if (GetWindowPlacement(window, &placement) && !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
    r = placement.rcNormalPosition;
  else if (GetClientRect(window, &r))
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return vyGetTargetDPI(TPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

void vySetTargetDpiOverride(TVYRTargetDpiQuery AQuery)
{
  TargetDpiOverride.store(AQuery, std::memory_order_release);
}

int32_t vyTryGetCurrentDpi(TObject* AObject)
{
  if (!AObject)
    return 0;
  TComPtr<IVYRCurrentDpi> currentDpi;
  if (Supports(AObject, currentDpi))
    return currentDpi->GetCurrentDpi();
  // Tested before TComponent, since a control is a component too and would otherwise be answered
  // by its owner.
  if (auto* control = dynamic_cast<TControl*>(AObject))
    return control->CurrentPPI();
  // The recursion climbs the owners until one answers, or ends with 0 at a null owner.
  if (AObject->InheritsFrom(TComponent::StaticClass()))
    return vyTryGetCurrentDpi(static_cast<TComponent*>(AObject)->Owner());
  return 0;
}

int32_t vyGetCurrentDpi(TObject* AObject)
{
  int32_t dpi = vyTryGetCurrentDpi(AObject);
  return dpi != 0 ? dpi : vyGetSystemDpi();
}
