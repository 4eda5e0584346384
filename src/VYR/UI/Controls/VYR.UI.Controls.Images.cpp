/*
 * Lets the user choose a rectangle of an image with the mouse or the arrow keys, and separately
 * shows a picture taken from a glyph or an image list. The selector keeps its crop in image pixels
 * and maps it to client pixels for a frame object, which then answers hit tests and draws the
 * handles. Mouse and key input ends in SetImageCrop, which clamps, recalculates and notifies. The
 * image box owns one picture object, and the picture reports its changes back so that the box can
 * resize and repaint. Picture classes live in a shared registry that the class constructor
 * function must create before registrations take effect.
 */
#include "VYR.UI.Controls.Images.h"

#include "VYR.Graphics.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRSelectionFrame, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS_F(TVYRSubImageSelector, TVYRCustomControl, &ComponentFactory<TVYRSubImageSelector>)

VYR_PUBLISHED_BEGIN(TVYRSubImageSelector)
  VYR_PROPERTY_FIELD(OnChanged, OnChanged),
  VYR_PROPERTY_FIELD(OnPaint, OnPaint),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseEnter, OnMouseEnter),
  VYR_PROPERTY_FIELD(OnMouseLeave, OnMouseLeave),
  VYR_PROPERTY_FIELD(OnMouseMove, OnMouseMove),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
  VYR_PROPERTY_FIELD(OnMouseWheel, OnMouseWheel),
VYR_PUBLISHED_END

namespace
{
// The rectangle is passed by value, so the caller's copy stays as it was. A negative distance
// shrinks it.
TRect Inflated(TRect R, int32_t D)
{
  R.Inflate(D, D);
  return R;
}

// The handles in the order in which they are tried and drawn: the corners before the sides, so a
// corner wins where a small selection lets them meet.
constexpr TVYRSelectionFrameHitTestCode HandleOrder[] = {sfeCornerRightBottom, sfeCornerLeftBottom,
    sfeCornerRightTop, sfeCornerLeftTop, sfeBottom, sfeRight, sfeTop, sfeLeft};

// Measured in image pixels, not screen pixels. MouseMove lowers it to the image's own size when
// the image is smaller.
constexpr float MinCropSize = 10;

// Fills a handle or the frame: a checkerboard of single pixels when highlighted, else inverted.
void FillElement(HDC DC, const TRect& R, bool AHighlighted)
{
  if (AHighlighted)
  {
    vyDrawHatch(DC, R, clWhite, clBlack, 1);
    return;
  }
  // XOR with white flips every colour bit, so painting a pixel twice would restore it. That is why
  // Draw cuts each finished handle out of the clip region. The brush is a stock object and needs
  // no deletion.
  HGDIOBJ old = SelectObject(DC, GetStockObject(WHITE_BRUSH));
  PatBlt(DC, R.Left, R.Top, R.Width(), R.Height(), PATINVERT);
  SelectObject(DC, old);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRSelectionFrame

TRect TVYRSelectionFrame::ElementRect(TVYRSelectionFrameHitTestCode ACode) const
{
  // The range test relies on the element codes from sfeFrame to sfeCornerRightBottom being
  // consecutive. Other codes yield an empty rectangle.
  return ACode >= sfeFrame && ACode <= sfeCornerRightBottom ? FRects[ACode] : TRect();
}

// Lays out the frame and its handles for a rectangle in device pixels. Hit testing and drawing
// read the stored results, so this must run again after the rectangle, the DPI, the element set or
// the handle alignment changes.
void TVYRSelectionFrame::Calculate(const TRect& R, int32_t ADpi)
{
  FFrameThickness = dpiApply(3, ADpi);
  FLineWidth = dpiApply(1, ADpi);
  const int32_t maxSide = dpiApply(16, ADpi);
  // A handle is 12 px at 96 DPI, but at most a third of the shorter side, so two corners cannot
  // meet. A 30 x 60 selection gets min(12, 30 / 3) = 10 px handles.
  const int32_t h = std::min(dpiApply(12, ADpi), std::min(R.Width(), R.Height()) / 3);
  FBounds = R;
  TRect frame = R;
  // Reverses the growth made by CalculateBounds. At 96 DPI the caller's rectangle was grown by 3 -
  // 1 = 2 px and is shrunk here by the same 2 px, so the line runs along the original edge and the
  // handles reach outwards.
  if (FHandleAlignment == sfhaOutside)
    frame = Inflated(R, FLineWidth - FFrameThickness);
  FRects[sfeFrame] = frame;
  FRects[sfeCornerLeftTop] = TRect(R.Left, R.Top, R.Left + h, R.Top + h);
  FRects[sfeCornerRightTop] = TRect(R.Right - h, R.Top, R.Right, R.Top + h);
  FRects[sfeCornerLeftBottom] = TRect(R.Left, R.Bottom - h, R.Left + h, R.Bottom);
  FRects[sfeCornerRightBottom] = TRect(R.Right - h, R.Bottom - h, R.Right, R.Bottom);
  // A side handle takes what the corners leave, up to 16 px at 96 DPI. With 12 px corners, a
  // height of 60 leaves 21 and gives 16, a height of 45 gives 6, and at 39 or less the handle is
  // empty and disappears.
  const int32_t vert = std::max(0, std::min(maxSide, R.Height() - 3 * h - 3));
  const int32_t vertTop = R.Top + (R.Height() - vert) / 2;
  FRects[sfeLeft] = TRect(R.Left, vertTop, R.Left + h, vertTop + vert);
  FRects[sfeRight] = TRect(R.Right - h, vertTop, R.Right, vertTop + vert);
  const int32_t horz = std::max(0, std::min(maxSide, R.Width() - 3 * h - 3));
  const int32_t horzLeft = R.Left + (R.Width() - horz) / 2;
  FRects[sfeTop] = TRect(horzLeft, R.Top, horzLeft + horz, R.Top + h);
  FRects[sfeBottom] = TRect(horzLeft, R.Bottom - h, horzLeft + horz, R.Bottom);
  FRects[sfeNone] = TRect();
  FRects[sfeClient] = TRect();
  // Elements that are switched off get empty rectangles, which the handle tests and both drawing
  // routines pass over.
  for (int32_t code = sfeFrame; code <= sfeCornerRightBottom; ++code)
    if (!FElements.Contains(static_cast<TVYRSelectionFrameHitTestCode>(code)))
      FRects[code] = TRect();
}

TRect TVYRSelectionFrame::CalculateBounds(const TRect& R, int32_t ADpi) const
{
  if (FHandleAlignment != sfhaOutside)
    return R;
  // Grows the content rectangle to the one that Calculate expects for outside handles, by 2 px on
  // each side at 96 DPI.
  return Inflated(R, dpiApply(3, ADpi) - dpiApply(1, ADpi));
}

TVYRSelectionFrameHitTestCode TVYRSelectionFrame::CalculateHitTest(const TPoint& P) const
{
  // Points up to one frame thickness outside the bounds still count, which makes a thin frame
  // easier to grab.
  if (!Inflated(FBounds, FFrameThickness).Contains(P))
    return sfeNone;
  // Handles lie inside the bounds, so they must be tried before the interior test below would
  // claim their points.
  for (TVYRSelectionFrameHitTestCode code : HandleOrder)
    if (FRects[code].Contains(P))
      return code;
  // What is left is decided by distance alone: deeper than the frame thickness is the interior,
  // and the band around the edge is the frame, whether or not the frame element is switched on.
  if (Inflated(FBounds, -FFrameThickness).Contains(P))
    return sfeClient;
  return sfeFrame;
}

void TVYRSelectionFrame::Draw(HDC DC, TVYRSelectionFrameHitTestCode AHighlighted)
{
  HRGN saved;
  if (!vyStartClippedDraw(DC, FBounds, saved))
    return;
  // Puts the caller's clip region back on every exit, since the steps below keep cutting pieces
  // out of it.
  TLeaveGuard restore([&] { vyRestoreClipRegion(DC, saved); });
  // With the interior cut out, only a band along the edge can be painted. A 12 px corner handle
  // therefore appears as an L with arms 3 px thick at 96 DPI.
  vyExcludeFromClipRegion(DC, Inflated(FBounds, -FFrameThickness));
  for (TVYRSelectionFrameHitTestCode code : HandleOrder)
  {
    const TRect& r = FRects[code];
    if (r.IsEmpty())
      continue;
    FillElement(DC, r, code == AHighlighted);
    // Keeps the frame line from inverting the handle's pixels again, and leaves a gap of two line
    // widths between them.
    vyExcludeFromClipRegion(DC, Inflated(r, 2 * FLineWidth));
  }
  const TRect& frame = FRects[sfeFrame];
  if (!frame.IsEmpty())
  {
    // Removing the inside of the frame rectangle leaves an outline one line width thick.
    vyExcludeFromClipRegion(DC, Inflated(frame, -FLineWidth));
    FillElement(DC, frame, AHighlighted == sfeFrame);
  }
}

void TVYRSelectionFrame::Draw(TVYR2DRender* ARender, TVYRSelectionFrameHitTestCode AHighlighted)
{
  TComPtr<IVYR2DRenderGdiCompatible> gdi;
  if (Supports(ARender, gdi))
  {
    gdi->GdiDraw([&](HDC DC, TRect& ADrawn) {
      Draw(DC, AHighlighted);
      // Tells the renderer which area the GDI code may have touched.
      ADrawn = FBounds;
    });
    return;
  }
  const int32_t t = FFrameThickness;
  // This path clips to one rectangle at a time, so four edge strips stand in for cutting out the
  // interior. The strips overlap in the corners, where the same opaque colours are simply painted
  // twice; inverting would not allow that.
  const TRect strips[] = {
      TRect(FBounds.Left, FBounds.Bottom - t, FBounds.Right, FBounds.Bottom),
      TRect(FBounds.Right - t, FBounds.Top, FBounds.Right, FBounds.Bottom),
      TRect(FBounds.Left, FBounds.Top, FBounds.Right, FBounds.Top + t),
      TRect(FBounds.Left, FBounds.Top, FBounds.Left + t, FBounds.Bottom),
  };
  for (const TRect& strip : strips)
  {
    TVYR2DRenderRawData data;
    if (!ARender->Clip(strip, data))
      continue;
    // Each strip's clip is undone before the next one is set, otherwise they would narrow each
    // other.
    TLeaveGuard restore([&] { ARender->ClipRestore(data); });
    for (int32_t code = sfeFrame; code <= sfeCornerRightBottom; ++code)
    {
      const TRect& r = FRects[code];
      if (r.IsEmpty())
        continue;
      if (code == AHighlighted)
        ARender->FillHatchRectangle(r, 0xFF000000, 0xFFFFFFFF, 1);
      else
        ARender->FillRectangle(float(r.Left), float(r.Top), float(r.Right), float(r.Bottom), 0xFF000000);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRSubImageSelector

TVYRSubImageSelector::TVYRSubImageSelector(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FFrame = New<TVYRSelectionFrame>();
  TControlStyle style = ControlStyle();
  // Mouse capture keeps move messages coming when a drag leaves the control.
  style.Include(csCaptureMouse);
  SetControlStyle(style);
  // The arrow keys reach KeyDown just while the control has the focus, so a click takes it.
  SetFocusOnClick(true);
}

TVYRSubImageSelector::~TVYRSubImageSelector()
{
  FreeAndNil(FFrame);
}

TRect TVYRSubImageSelector::ImageCrop() const
{
  // Rounds each edge to the nearest pixel, so 9.6 to 20.4 reads as 10 to 20. The stored crop keeps
  // its fractions.
  return TRect(int32_t(std::lround(FImageCrop.Left)), int32_t(std::lround(FImageCrop.Top)),
      int32_t(std::lround(FImageCrop.Right)), int32_t(std::lround(FImageCrop.Bottom)));
}

void TVYRSubImageSelector::SetImageCrop(const TRect& AValue)
{
  SetImageCrop(TRectF(AValue));
}

void TVYRSubImageSelector::SetImageCrop(const TRectF& AValue)
{
  // The comparison is made before clamping, so a value outside the image that clamps to the
  // current crop still recalculates and calls OnChanged.
  if (AValue == FImageCrop)
    return;
  const float w = float(FImageSize.cx), h = float(FImageSize.cy);
  // Each edge is clamped on its own, which can shrink the crop: in an image 100 wide, 90 to 120
  // becomes 90 to 100. Callers that want to keep the size must move the crop inside first. The
  // image size must be set beforehand, because with a size of 0 every edge becomes 0.
  FImageCrop = TRectF(std::clamp(AValue.Left, 0.0f, w), std::clamp(AValue.Top, 0.0f, h),
      std::clamp(AValue.Right, 0.0f, w), std::clamp(AValue.Bottom, 0.0f, h));
  Calculate();
  if (OnChanged)
    OnChanged(this);
}

void TVYRSubImageSelector::SetImageSize(const TSize& AValue)
{
  if (AValue == FImageSize)
    return;
  FImageSize = AValue;
  // A new size resets the crop to the largest square at the top left, so a 200 x 100 image starts
  // with 0, 0, 100, 100. OnChanged is not called for this reset.
  const float side = float(std::min(AValue.cx, AValue.cy));
  FImageCrop = TRectF(0, 0, side, side);
  Calculate();
}

void TVYRSubImageSelector::Calculate()
{
  if (!FFrame)
    return;
  const int32_t dpi = CurrentPPI();
  FImageRect = vyFitRect(GetClientRect(), dpiApply(FImageSize, dpi), afmFit, true);
  // Without a visible image there is no scale to compute, and the frame keeps its previous layout.
  if (!FImageRect.IsEmpty() && FImageSize.cx > 0)
  {
    // One factor serves both axes, which relies on the fit keeping the proportions. A 200 px wide
    // image shown 100 px wide gives 0.5, so a crop edge at 40 lands 20 px from the image's left.
    const double scale = double(FImageRect.Width()) / FImageSize.cx;
    const TRect crop(int32_t(std::lround(FImageCrop.Left * scale)) + FImageRect.Left,
        int32_t(std::lround(FImageCrop.Top * scale)) + FImageRect.Top,
        int32_t(std::lround(FImageCrop.Right * scale)) + FImageRect.Left,
        int32_t(std::lround(FImageCrop.Bottom * scale)) + FImageRect.Top);
    FFrame->Calculate(crop, dpi);
  }
  Invalidate();
  // Repaints at once instead of waiting for the queue, so the frame keeps up with a drag. This
  // needs an existing window handle.
  if (HandleAllocated())
    Update();
}

TVYRSubImageSelectorDragMode TVYRSubImageSelector::DragModeFromHitCode(
    TVYRSelectionFrameHitTestCode ACode, TShiftState AShift) const
{
  switch (ACode)
  {
  case sfeNone:
    return dmDrawNew;
  case sfeClient:
    return dmMove;
  case sfeFrame:
    // The interior of a crop moves it, so a modifier key on the frame is the way to begin a new
    // selection there, for instance when the crop covers the whole image.
    return AShift.Contains(ssShift) || AShift.Contains(ssAlt) || AShift.Contains(ssCtrl) ? dmDrawNew : dmMove;
  case sfeLeft:
    return dmResizeLeft;
  case sfeTop:
    return dmResizeTop;
  case sfeRight:
    return dmResizeRight;
  case sfeBottom:
    return dmResizeBottom;
  case sfeCornerLeftTop:
    return dmResizeCornerLeftTop;
  case sfeCornerRightTop:
    return dmResizeCornerRightTop;
  case sfeCornerLeftBottom:
    return dmResizeCornerLeftBottom;
  case sfeCornerRightBottom:
    return dmResizeCornerRightBottom;
  }
  return dmNone;
}

void TVYRSubImageSelector::UpdateHitCode(const TPoint& P)
{
  const TVYRSelectionFrameHitTestCode code = FFrame->CalculateHitTest(P);
  // Repaints just when another element becomes highlighted, not on each mouse movement.
  if (code == FHitCode)
    return;
  FHitCode = code;
  Invalidate();
}

TCursor STDMETHODCALLTYPE TVYRSubImageSelector::GetCursor(const TPoint& P)
{
  // MouseDown starts no drag outside the image, so no drag cursor is offered there.
  if (!FImageRect.Contains(P))
    return crDefault;
  // Reads the live key state, so the cursor over the frame agrees with what a press with those
  // modifiers would do.
  switch (DragModeFromHitCode(FFrame->CalculateHitTest(P), vyGetShiftState()))
  {
  case dmMove:
    return crSizeAll;
  case dmDrawNew:
    return crCross;
  case dmResizeLeft:
  case dmResizeRight:
    return crSizeWE;
  case dmResizeTop:
  case dmResizeBottom:
    return crSizeNS;
  case dmResizeCornerLeftTop:
  case dmResizeCornerRightBottom:
    return crSizeNWSE;
  case dmResizeCornerRightTop:
  case dmResizeCornerLeftBottom:
    return crSizeNESW;
  default:
    return crDefault;
  }
}

void TVYRSubImageSelector::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
  // The start point and start crop are kept so that MouseMove computes each step from them. Adding
  // up small steps would gather rounding errors and lose the pointer at the image edge.
  FMouseDownPos = TPoint(X, Y);
  FMouseDownCrop = FImageCrop;
  UpdateHitCode(FMouseDownPos);
  // The mode is fixed for the whole drag from the hit code just updated above. Outside the image
  // it is dmNone, which makes MouseMove ignore the drag.
  FDragMode = FImageRect.Contains(FMouseDownPos) ? DragModeFromHitCode(FHitCode, AShift) : dmNone;
}

void TVYRSubImageSelector::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseMove(AShift, X, Y);
  if (!AShift.Contains(ssLeft))
  {
    // The highlighted handle follows the pointer while no button is held.
    if (!AShift.Contains(ssRight) && !AShift.Contains(ssMiddle))
      UpdateHitCode(TPoint(X, Y));
    return;
  }
  // Also guards the divisions by the displayed width and height below.
  if (FDragMode == dmNone || FImageRect.IsEmpty() || FImageSize.cx <= 0 || FImageSize.cy <= 0)
    return;
  // A pointer beyond the image acts as if it were on the nearest edge.
  X = std::clamp(X, FImageRect.Left, FImageRect.Right);
  Y = std::clamp(Y, FImageRect.Top, FImageRect.Bottom);
  const float w = float(FImageSize.cx), h = float(FImageSize.cy);
  const float scale = w / float(FImageRect.Width());
  // Converts the pointer's travel into image pixels: with an image 400 px wide shown at 200 px,
  // moving 10 px gives 20.
  const float dx = float(X - FMouseDownPos.X) * w / float(FImageRect.Width());
  const float dy = float(Y - FMouseDownPos.Y) * h / float(FImageRect.Height());
  TRectF crop = FMouseDownCrop;
  // A left or top edge dragged past the opposite one stops at the smallest crop short of it
  // (the right and bottom edges get the same stop from the minimum size below).
  auto moveLeft = [&] {
    // With the right edge at 50 and a minimum of 10, the left edge stops at 40. The outer limit
    // holds it at 0.
    crop.Left = std::max(0.0f, std::min(FMouseDownCrop.Left + dx, crop.Right - std::min(MinCropSize, w)));
  };
  auto moveTop = [&] {
    crop.Top = std::max(0.0f, std::min(FMouseDownCrop.Top + dy, crop.Bottom - std::min(MinCropSize, h)));
  };
  auto moveRight = [&] { crop.Right = std::min(w, FMouseDownCrop.Right + dx); };
  auto moveBottom = [&] { crop.Bottom = std::min(h, FMouseDownCrop.Bottom + dy); };
  switch (FDragMode)
  {
  case dmMove:
    // The moved crop may stick out of the image here. The shifts at the end bring it back at full
    // size.
    crop = TRectF(crop.Left + dx, crop.Top + dy, crop.Right + dx, crop.Bottom + dy);
    break;
  case dmDrawNew:
  {
    // Sorting the two points lets a new selection be dragged in any direction from where the
    // button went down.
    const float x1 = float(std::min(X, FMouseDownPos.X) - FImageRect.Left) * scale;
    const float x2 = float(std::max(X, FMouseDownPos.X) - FImageRect.Left) * scale;
    const float y1 = float(std::min(Y, FMouseDownPos.Y) - FImageRect.Top) * scale;
    const float y2 = float(std::max(Y, FMouseDownPos.Y) - FImageRect.Top) * scale;
    crop = TRectF(x1, y1, x2, y2);
    break;
  }
  case dmResizeLeft:
    moveLeft();
    break;
  case dmResizeTop:
    moveTop();
    break;
  case dmResizeRight:
    moveRight();
    break;
  case dmResizeBottom:
    moveBottom();
    break;
  case dmResizeCornerLeftTop:
    moveLeft();
    moveTop();
    break;
  case dmResizeCornerRightTop:
    moveRight();
    moveTop();
    break;
  case dmResizeCornerLeftBottom:
    moveLeft();
    moveBottom();
    break;
  case dmResizeCornerRightBottom:
    moveRight();
    moveBottom();
    break;
  default:
    return;
  }
  float cw = crop.Width(), ch = crop.Height();
  // A modifier key makes the crop square by its shorter side, so 40 x 25 becomes 25 x 25. The
  // right and bottom edges are then set from the left and top.
  if (AShift.Contains(ssShift) || AShift.Contains(ssAlt) || AShift.Contains(ssCtrl))
    cw = ch = std::min(cw, ch);
  // At least 10 x 10 image pixels unless the image is smaller; never larger than the image.
  ch = std::min(std::max(ch, MinCropSize), h);
  cw = std::min(std::max(cw, MinCropSize), w);
  crop.Right = crop.Left + cw;
  crop.Bottom = crop.Top + ch;
  // Slid back inside at its size.
  auto shift = [&](float ADX, float ADY) { crop = TRectF(crop.Left + ADX, crop.Top + ADY, crop.Right + ADX, crop.Bottom + ADY); };
  // Enlarging to the minimum can push an edge out: a new 2 px selection at 98 in an image 100 wide
  // becomes 98 to 108 and slides to 90 to 100. As the size is already limited to the image,
  // sliding one edge in cannot push the opposite one out.
  if (crop.Top < 0)
    shift(0, -crop.Top);
  if (crop.Bottom > h)
    shift(0, h - crop.Bottom);
  if (crop.Left < 0)
    shift(-crop.Left, 0);
  if (crop.Right > w)
    shift(w - crop.Right, 0);
  SetImageCrop(crop);
}

void TVYRSubImageSelector::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyDown(AKey, AShift);
  // Works on the rounded crop, so a fractional crop left by a drag snaps to whole pixels at the
  // first arrow key. One key press moves it by one image pixel.
  TRect crop = ImageCrop();
  auto offset = [&](int32_t DX, int32_t DY) { crop = TRect(crop.Left + DX, crop.Top + DY, crop.Right + DX, crop.Bottom + DY); };
  switch (AKey)
  {
  case VK_LEFT:
    // Stopping at the border matters because SetImageCrop clamps edges separately, so a step past
    // it would shrink the crop instead of moving it.
    if (crop.Left > 0)
      offset(-1, 0);
    break;
  case VK_UP:
    if (crop.Top > 0)
      offset(0, -1);
    break;
  case VK_RIGHT:
    if (crop.Right < FImageSize.cx)
      offset(1, 0);
    break;
  case VK_DOWN:
    if (crop.Bottom < FImageSize.cy)
      offset(0, 1);
    break;
  default:
    // Other keys leave before the assignment, so they neither round the crop nor report a change.
    return;
  }
  SetImageCrop(crop);
}

void TVYRSubImageSelector::WndProc(TMessage& AMessage)
{
  // The base class runs first because its result is extended below. Without the arrow flag, a
  // dialog would use the arrow keys to move the focus.
  TVYRCustomControl::WndProc(AMessage);
  if (AMessage.Msg == WM_GETDLGCODE)
    AMessage.Result |= DLGC_WANTARROWS;
}

void TVYRSubImageSelector::Paint()
{
  TVYRCustomControl::Paint();
  TCanvas* canvas = Canvas();
  if (ComponentState().Contains(csDesigning))
  {
    canvas->Pen()->SetStyle(psDash);
    canvas->Brush()->SetStyle(bsClear);
    const TRect r = GetClientRect();
    canvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
  // The handler draws the image itself into the given rectangle. It must run before the frame,
  // which inverts the pixels already there.
  if (OnPaint)
    OnPaint(this, canvas, FImageRect);
  // A disabled control shows the image without a frame or shading.
  if (!Enabled())
    return;
  // Both the frame and the exclusion below change the clip region, so the whole drawing state is
  // saved and restored.
  const int32_t saved = vySaveDC(canvas);
  TLeaveGuard restore([&] { vyRestoreDC(canvas, saved); });
  FFrame->Draw(canvas->Handle(), FHitCode);
  // Cutting out the crop after its frame is drawn limits the next fill to the rest of the image,
  // which is darkened by black at an alpha of 160 out of 255.
  vyExcludeFromClipRegion(canvas->Handle(), FFrame->Bounds());
  vyFillRect(canvas, FImageRect, TAlphaColorHelper::FromARGB(160, 0, 0, 0));
}

void TVYRSubImageSelector::BoundsChanged()
{
  TVYRCustomControl::BoundsChanged();
  // Runs after the base class, since the layout depends on the new client size.
  Calculate();
}

void TVYRSubImageSelector::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  Calculate();
}

void TVYRSubImageSelector::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // The control does not paint every pixel of its area, so it must not claim to be opaque.
  style.Exclude(csOpaque);
  SetControlStyle(style);
}

// ---------------------------------------------------------------------------------------------
// Image box and pictures

VYR_IMPLEMENT_CLASS(TVYRImagePicture, TVYRLockablePersistent)
VYR_IMPLEMENT_CLASS_F(TVYRImagePictureGlyph, TVYRImagePicture, &vyImagePictureFactory<TVYRImagePictureGlyph>)

VYR_PUBLISHED_BEGIN(TVYRImagePictureGlyph)
  VYR_PROPERTY(Glyph),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRImagePictureImageList, TVYRImagePicture, &vyImagePictureFactory<TVYRImagePictureImageList>)

VYR_PUBLISHED_BEGIN(TVYRImagePictureImageList)
  VYR_PROPERTY(Images),
  VYR_PROPERTY(ImageIndex).Default(-1),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRImageBox, TVYRGraphicControl, &ComponentFactory<TVYRImageBox>)

VYR_PUBLISHED_BEGIN(TVYRImageBox)
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(FitMode).Default(afmProportionalStretch),
  VYR_PROPERTY(PictureClassName),
  VYR_PROPERTY(Picture),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseMove, OnMouseMove),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
VYR_PUBLISHED_END

namespace
{
// The registered picture classes, made and freed by the class constructor and destructor.
std::vector<TVYRImagePictureClass>* PictureClasses = nullptr;
} // namespace

TVYRImagePicture* TVYRImagePictureClass::Create(TVYRImageBox* ABox) const
{
  // A class without a factory, such as one declared without creation support, ends in an exception
  // rather than a null picture.
  if (!FClass || !FClass->Factory)
    throw EInvalidOperation(L"The picture class cannot be created");
  // The factory's parameter type is TObject, so the box travels as a reinterpreted pointer with no
  // adjustment. A factory must cast it back the same way.
  TObject* result = FClass->Factory(reinterpret_cast<TObject*>(ABox));
  return static_cast<TVYRImagePicture*>(result);
}

void TVYRImagePicture::DoChanged(const TVYRPersistentChanges&)
{
  // A picture may exist without a box, in which case there is nobody to tell.
  if (FImageBox)
    FImageBox->Changed();
}

TPersistent* TVYRImagePicture::GetOwner()
{
  return FImageBox;
}

// -- glyph

TVYRImagePictureGlyph::TVYRImagePictureGlyph(TVYRImageBox* AImageBox) : TVYRImagePicture(AImageBox)
{
  FGlyph = New<TVYRGlyph>(static_cast<TPersistent*>(this));
}

TVYRImagePictureGlyph::~TVYRImagePictureGlyph()
{
  FreeAndNil(FGlyph);
}

void TVYRImagePictureGlyph::SetTargetDPI(int32_t AValue)
{
  FGlyph->SetTargetDPI(AValue);
}

void TVYRImagePictureGlyph::Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled)
{
  FGlyph->Draw(ACanvas, R, AEnabled, 255);
}

bool TVYRImagePictureGlyph::IsEmpty()
{
  return FGlyph->Empty();
}

TSize TVYRImagePictureGlyph::GetSize()
{
  return FGlyph->FrameSize();
}

void TVYRImagePictureGlyph::ResourceChanged(TObject*, TVYRResource*)
{
  // A changed resource may alter what the glyph shows, so it is passed on as a content change and
  // reaches the box through DoChanged.
  Changed(TVYRPersistentChanges{apcContent});
}

TVYRResource* TVYRImagePictureGlyph::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  // The box's own collection takes precedence, and the root collection serves a box without one or
  // a picture without a box.
  TVYRCustomResourceCollection* collection = ImageBox() ? ImageBox()->ResourceCollection() : nullptr;
  if (!collection)
    collection = TVYRRootResourceCollection::GetInstance();
  return collection ? collection->GetResource(AID, AClass, ARequester) : nullptr;
}

void TVYRImagePictureGlyph::DoAssign(TPersistent* ASource)
{
  // Copies into the existing glyph, so the picture keeps its own object and the two do not share
  // one.
  if (ASource && ASource->InheritsFrom(TVYRImagePictureGlyph::StaticClass()))
    FGlyph->Assign(static_cast<TVYRImagePictureGlyph*>(ASource)->Glyph());
  else
    TVYRImagePicture::DoAssign(ASource);
}

// -- image list

TVYRImagePictureImageList::TVYRImagePictureImageList(TVYRImageBox* AImageBox) : TVYRImagePicture(AImageBox)
{
  FChangeLink = New<TChangeLink>();
  FChangeLink->OnChange = [this](TObject*) { Changed(TVYRPersistentChanges{apcContent}); };
}

void TVYRImagePictureImageList::BeforeDestruction()
{
  // The list forgets the link and the box before they go.
  if (FImages)
  {
    FImages->UnRegisterChanges(FChangeLink);
    if (ImageBox())
      FImages->RemoveFreeNotification(ImageBox());
    // Cleared directly and not through SetImages, which would report a change to the box while the
    // picture is going away.
    FImages = nullptr;
  }
  FreeAndNil(FChangeLink);
  TVYRImagePicture::BeforeDestruction();
}

void TVYRImagePictureImageList::SetImages(TCustomImageList* AValue)
{
  if (AValue == FImages)
    return;
  // The bracket holds changes raised while the lists are swapped together with the explicit one
  // below. The guard closes it even after an exception.
  BeginUpdate();
  TLeaveGuard endUpdate([this] { EndUpdate(); });
  // The box is handed over for the free notification because the picture is not a component. The
  // box passes such notifications on to the picture.
  vySetImageList(AValue, FImages, FChangeLink, ImageBox());
  Changed(TVYRPersistentChanges{apcContent});
}

void TVYRImagePictureImageList::SetImageIndex(int32_t AValue)
{
  if (AValue == FImageIndex)
    return;
  FImageIndex = AValue;
  Changed(TVYRPersistentChanges{apcContent});
}

void TVYRImagePictureImageList::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent && AComponent == FImages)
  {
    // The list is still valid at this point, so the link can be taken off before the pointer is
    // dropped.
    FImages->UnRegisterChanges(FChangeLink);
    FImages = nullptr;
    Changed(TVYRPersistentChanges{apcContent});
  }
}

void TVYRImagePictureImageList::Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled)
{
  vyDrawImage(ACanvas, R, FImages, FImageIndex, AEnabled);
}

bool TVYRImagePictureImageList::IsEmpty()
{
  // A missing list or a negative index, such as the default -1, counts as empty. The box then
  // neither draws the picture nor sizes itself to it.
  return !FImages || FImageIndex < 0;
}

TSize TVYRImagePictureImageList::GetSize()
{
  // Without a box there is no DPI to ask for, so 96 is used.
  return vyGetImageListSize(FImages, ImageBox() ? ImageBox()->GetCurrentDpi() : 96);
}

void TVYRImagePictureImageList::DoAssign(TPersistent* ASource)
{
  // A source of another class, or null, is ignored and leaves this picture as it is.
  if (!ASource || !ASource->InheritsFrom(TVYRImagePictureImageList::StaticClass()))
    return;
  auto* source = static_cast<TVYRImagePictureImageList*>(ASource);
  // Shares the reference to the image list; the images themselves are not copied.
  SetImages(source->Images());
  SetImageIndex(source->ImageIndex());
}

// -- box

TVYRImageBox::TVYRImageBox(TComponent* AOwner) : TVYRGraphicControl(AOwner)
{
}

void TVYRImageBox::BeforeDestruction()
{
  // The picture goes first because its own teardown may still call the box, for example to remove
  // the free notification.
  FreeAndNil(FPicture);
  TVYRGraphicControl::BeforeDestruction();
}

void TVYRImageBox::Register(const TVYRImagePictureClass& APictureClass)
{
  // Does nothing before the registry exists, for an empty value, or for a class that is already
  // listed.
  if (!PictureClasses || !APictureClass || FindPictureClass(APictureClass.ClassType()))
    return;
  // Also enters the class in the class library's registry, which is what lets SetPictureClassName
  // find it by name.
  RegisterClass(APictureClass.ClassType());
  PictureClasses->push_back(APictureClass);
}

void TVYRImageBox::Unregister(const TVYRImagePictureClass& APictureClass)
{
  if (!APictureClass)
    return;
  // This part runs even when the picture registry is already gone.
  UnRegisterClass(APictureClass.ClassType());
  if (!PictureClasses)
    return;
  auto it = std::find(PictureClasses->begin(), PictureClasses->end(), APictureClass);
  if (it != PictureClasses->end())
    PictureClasses->erase(it);
}

int32_t TVYRImageBox::RegisteredCount()
{
  return PictureClasses ? static_cast<int32_t>(PictureClasses->size()) : 0;
}

TVYRImagePictureClass TVYRImageBox::Registered(int32_t AIndex)
{
  // Needs an existing registry and an index below RegisteredCount; at throws std::out_of_range for
  // an index outside the list.
  return PictureClasses->at(static_cast<size_t>(AIndex));
}

TVYRImagePictureClass TVYRImageBox::GetClassByDescription(const String& ADescription)
{
  // The first match wins if two classes share a description. An unknown description gives an empty
  // value, which tests as false.
  if (PictureClasses)
    for (const TVYRImagePictureClass& c : *PictureClasses)
      if (c.GetDescription() == ADescription)
        return c;
  return TVYRImagePictureClass();
}

String TVYRImageBox::GetDescriptionByClass(const TVYRImagePictureClass& APictureClass)
{
  // The registry merely decides whether an answer is given; the text itself comes from the
  // argument.
  return FindPictureClass(APictureClass.ClassType()) ? APictureClass.GetDescription() : String();
}

TVYRImagePictureClass TVYRImageBox::FindPictureClass(TClass AClass)
{
  if (PictureClasses && AClass)
    for (const TVYRImagePictureClass& c : *PictureClasses)
      if (c.ClassType() == AClass)
        return c;
  return TVYRImagePictureClass();
}

void TVYRImageBox::SetFitMode(TVYRFitMode AValue)
{
  if (AValue == FFitMode)
    return;
  FFitMode = AValue;
  Changed();
}

TVYRImagePictureClass TVYRImageBox::PictureClass() const
{
  if (!FPicture)
    return TVYRImagePictureClass();
  // A class the registry does not list has no description here.
  const TVYRImagePictureClass registered = FindPictureClass(FPicture->ClassType());
  return registered ? registered : TVYRImagePictureClass(FPicture->ClassType(), nullptr);
}

void TVYRImageBox::SetPictureClass(const TVYRImagePictureClass& AValue)
{
  // Setting the current class again keeps the picture and its content, and an empty value does
  // nothing when there is no picture.
  if (FPicture ? AValue.ClassType() == FPicture->ClassType() : !AValue)
    return;
  // The old picture is gone before the new one is made, so if Create throws, the box is left
  // without a picture.
  FreeAndNil(FPicture);
  if (AValue)
  {
    FPicture = AValue.Create(this);
    // A new picture has missed earlier DPI changes, so it is given the current value before it is
    // measured or drawn.
    FPicture->SetTargetDPI(GetCurrentDpi());
  }
  Changed();
}

String TVYRImageBox::PictureClassName() const
{
  return FPicture ? String(FPicture->ClassName()) : String();
}

void TVYRImageBox::SetPictureClassName(const String& AValue)
{
  // The class library's registry knows every streamable class; only picture classes fit here.
  const TVYRImagePictureClass pictureClass = FindPictureClass(GetClass(AValue));
  // A class the library knows but the picture registry does not list is rejected as well.
  if (!pictureClass)
    throw EClassNotFound(L"Class %s not found", {AValue});
  SetPictureClass(pictureClass);
}

void TVYRImageBox::SetPicture(TVYRImagePicture* AValue)
{
  if (AValue == FPicture)
    return;
  if (!AValue)
  {
    SetPictureClass(TVYRImagePictureClass());
    return;
  }
  // Any picture class: the value is an object the caller made, not a name from a stream.
  const TVYRImagePictureClass registered = FindPictureClass(AValue->ClassType());
  // The given picture is not adopted: the box makes its own object of that class, or keeps one
  // that already matches, and copies the content. The caller still owns the argument.
  SetPictureClass(registered ? registered : TVYRImagePictureClass(AValue->ClassType(), nullptr));
  FPicture->Assign(AValue);
}

TRect TVYRImageBox::PictureRect()
{
  if (!FPicture)
    return TRect();
  const TRect client = GetClientRect();
  const TSize size = vyFitSize(TSize(client.Width(), client.Height()), FPicture->GetSize(), FFitMode);
  // Centres the fitted picture: 50 px in a client area 100 px wide leaves 25 px on the left.
  const int32_t left = client.Left + (client.Width() - size.cx) / 2;
  const int32_t top = client.Top + (client.Height() - size.cy) / 2;
  return TRect(left, top, left + size.cx, top + size.cy);
}

void TVYRImageBox::Changed()
{
  // Pictures can still report changes while the box is being destroyed, and resizing or repainting
  // must not start then.
  if (IsDestroying())
    return;
  // The size is adjusted first, so the repaint covers the new bounds.
  if (AutoSize())
    AdjustSize();
  Invalidate();
}

bool TVYRImageBox::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // Without a picture, or with an empty one, the proposed size stays unchanged, so the box does
  // not collapse to nothing.
  if (AutoSize() && FPicture && !FPicture->IsEmpty())
  {
    const TSize size = FPicture->GetSize();
    ANewWidth = size.cx;
    ANewHeight = size.cy;
  }
  return true;
}

void TVYRImageBox::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRGraphicControl::Notification(AComponent, AOperation);
  // Lets an image list picture drop its list when that list is freed, as the box is the one
  // registered for the notification.
  if (FPicture)
    FPicture->Notification(AComponent, AOperation);
}

void TVYRImageBox::Paint()
{
  // The hatch keeps a box visible in the designer even when it has no picture.
  if (ComponentState().Contains(csDesigning))
    vyDrawHatch(Canvas()->Handle(), GetClientRect());
  if (FPicture && !FPicture->IsEmpty())
    FPicture->Draw(Canvas(), PictureRect(), Enabled());
}

void TVYRImageBox::SetTargetDPI(int32_t AValue)
{
  TVYRGraphicControl::SetTargetDPI(AValue);
  if (FPicture)
    FPicture->SetTargetDPI(AValue);
}

void TVYRImageBox::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // The picture may leave parts of the box unpainted, so the background must show through.
  style.Exclude(csOpaque);
  SetControlStyle(style);
}

void VYR_UI_Controls_Images_TVYRImageBox_ClassConstructor()
{
  // The list must exist before the two calls below, since Register returns silently without it.
  PictureClasses = new std::vector<TVYRImagePictureClass>();
  TVYRImageBox::Register(TVYRImagePictureGlyph::ClassRef());
  TVYRImageBox::Register(TVYRImagePictureImageList::ClassRef());
}

void VYR_UI_Controls_Images_TVYRImageBox_ClassDestructor()
{
  if (!PictureClasses)
    return;
  // Uses the library call and not Unregister, which would erase entries from the list while it is
  // being walked.
  for (const TVYRImagePictureClass& c : *PictureClasses)
    UnRegisterClass(c.ClassType());
  delete PictureClasses;
  // With the pointer cleared, later lookups find nothing and a late Register or Unregister skips
  // the deleted list.
  PictureClasses = nullptr;
}
