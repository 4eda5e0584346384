// Module VYR.Graphics: the shared painter and the drawing done through it or through the blend
// modes, a layer above the render that the module's surfaces serve. The module's start-up makes
// the painter, a GDI+ render, after the render's own row; the render draws on the surfaces
// declared in VYR.Graphics.h.
#include "Layer.Graphics.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.Ex.Gdip.h"

#include <cmath>

TVYRGdiplusPaintCanvas* ExPainter = nullptr;

void VYR_Graphics_Initialization()
{
  if (!ExPainter)
    ExPainter = New<TVYRGdiplusPaintCanvas>();
}

void VYR_Graphics_Finalization()
{
  FreeAndNil(ExPainter);
  vyGraphicsCanvasesFree();
}

// ---------------------------------------------------------------------------------------------
// Blend modes onto a canvas

void TVYRDib::DrawBlend(TCanvas* ACanvas, const TPoint& APoint, TVYRBlendMode AMode, uint8_t AAlpha)
{
  if (AMode == bmNormal)
  {
    DrawBlend(ACanvas, APoint, AAlpha);
    return;
  }
  if (Empty())
    return;
  TFreeGuard<TVYRDib> layer(New<TVYRDib>(FWidth, FHeight));
  layer->CopyRect(ACanvas, TRect(APoint.X, APoint.Y, APoint.X + FWidth, APoint.Y + FHeight), 0, 0);
  BlendFunctions[AMode](layer.Get(), this, AAlpha);
  layer->DrawCopy(ACanvas, APoint);
}

// -- Alpha drawing ----------------------------------------------------------------------------

namespace
{
// Runs AProc between BeginPaint and EndPaint of the shared painter on the canvas.
template <class F>
void PaintWithExPainter(TCanvas* ACanvas, F&& AProc)
{
  TVYRGdiplusPaintCanvas* painter = ExPainter;
  if (!painter)
    return;
  painter->BeginPaint(ACanvas);
  TLeaveGuard endPaint([painter] { painter->EndPaint(); });
  AProc(painter);
}
} // namespace

void vyFillRect(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AColor, int32_t ARadius)
{
  if (!TAlphaColorHelper(AColor).IsValid())
    return;
  PaintWithExPainter(ACanvas, [&](TVYRGdiplusPaintCanvas* APainter) {
    if (ARadius < 1)
    {
      APainter->FillRectangle(ARect, AColor);
      return;
    }
    TFreeGuard<TVYR2DRenderPath> path(APainter->CreatePath());
    path->AddRoundRect(TRectF(ARect), float(ARadius), float(ARadius));
    APainter->SetGeometrySmoothing(TVYRBoolean::True);
    APainter->SetPixelOffsetMode(ipomHalf);
    APainter->FillPath(path.Get(), AColor);
  });
}

void vyDrawGradient(TCanvas* ACanvas, const TRect& ARect, TAlphaColor AFrom, TAlphaColor ATo, bool AVertical)
{
  if (AFrom == ATo || !TAlphaColorHelper(AFrom).IsValid())
    vyFillRect(ACanvas, ARect, ATo, 0);
  else if (!TAlphaColorHelper(ATo).IsValid())
    vyFillRect(ACanvas, ARect, AFrom, 0);
  else
    PaintWithExPainter(ACanvas, [&](TVYRGdiplusPaintCanvas* APainter) {
      APainter->FillRectangleByGradient(ARect, AFrom, ATo, AVertical);
    });
}

void vyDrawFocusRect(TCanvas* ACanvas, const TRect& ARect, TColor AColor)
{
  if (AColor == clDefault)
  {
    AColor = ACanvas->Font()->Color();
    if (AColor == clDefault)
      AColor = clWindowText;
  }
  if (AColor == clNone)
    return;
  HDC dc = ACanvas->Handle();
  POINT origin{}, oldOrigin{};
  GetWindowOrgEx(dc, &origin);
  SetBrushOrgEx(dc, origin.x, origin.y, &oldOrigin);
  TLeaveGuard restoreOrigin([dc, oldOrigin] { SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr); });
  TAlphaColor color = TAlphaColorHelper::FromColor(AColor, 255);
  PaintWithExPainter(ACanvas, [&](TVYRGdiplusPaintCanvas* APainter) { APainter->DrawRectangle(ARect, color, 1, ssDot); });
}
