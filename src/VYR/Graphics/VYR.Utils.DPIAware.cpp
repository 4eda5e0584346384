#include "VYR.Utils.DPIAware.h"
#include "System.Classes.h"
#include "VYR.Geometry.h"
#include "VYR.Utils.Common.h"

#include <shellscalingapi.h>

namespace
{
// 0 until the first read; every thread that reads it first writes the same value.
std::atomic<int32_t> FSystemDpiCache{0};
} // namespace

int32_t dpiApply(int32_t AValue, int32_t ADpi)
{
  return ADpi == vyDefaultDpi ? AValue : MulDiv(AValue, ADpi, vyDefaultDpi);
}

TPoint dpiApply(const TPoint& AValue, int32_t ADpi)
{
  return TPoint(dpiApply(AValue.X, ADpi), dpiApply(AValue.Y, ADpi));
}

TSize dpiApply(const TSize& AValue, int32_t ADpi)
{
  return TSize(dpiApply(AValue.cx, ADpi), dpiApply(AValue.cy, ADpi));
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
  return ADpi == vyDefaultDpi ? AValue : MulDiv(AValue, vyDefaultDpi, ADpi);
}

TPoint dpiRevert(const TPoint& AValue, int32_t ADpi)
{
  return TPoint(dpiRevert(AValue.X, ADpi), dpiRevert(AValue.Y, ADpi));
}

TSize dpiRevert(const TSize& AValue, int32_t ADpi)
{
  return TSize(dpiRevert(AValue.cx, ADpi), dpiRevert(AValue.cy, ADpi));
}

TRect dpiRevert(const TRect& AValue, int32_t ADpi)
{
  return TRect(dpiRevert(AValue.Left, ADpi), dpiRevert(AValue.Top, ADpi), dpiRevert(AValue.Right, ADpi),
      dpiRevert(AValue.Bottom, ADpi));
}

int32_t vyCheckDpiValue(int32_t AValue)
{
  return std::clamp(AValue, vyMinDpi, vyMaxDpi);
}

int32_t vyGetFontHeight(int32_t APointSize, int32_t ADpi)
{
  return -MulDiv(APointSize, ADpi, 72);
}

int32_t vyGetSystemDpi()
{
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
    UINT dpiX = 0, dpiY = 0;
    if (GetDpiForMonitor(MonitorFromPoint(APoint, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
      return static_cast<int32_t>(dpiY);
  }
  return vyGetSystemDpi();
}

int32_t vyTryGetCurrentDpi(TObject* AObject)
{
  if (!AObject)
    return 0;
  TComPtr<IVYRCurrentDpi> currentDpi;
  if (Supports(AObject, currentDpi))
    return currentDpi->GetCurrentDpi();
  if (AObject->InheritsFrom(TComponent::StaticClass()))
    return vyTryGetCurrentDpi(static_cast<TComponent*>(AObject)->Owner());
  return 0;
}

int32_t vyGetCurrentDpi(TObject* AObject)
{
  int32_t dpi = vyTryGetCurrentDpi(AObject);
  return dpi != 0 ? dpi : vyGetSystemDpi();
}
