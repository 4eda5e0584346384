// Image controls: the selection frame (geometry, hit testing and drawing of a rectangular
// selection with eight resize handles) and the sub-image selector, a crop-rectangle editor over
// an image that the host paints.
#pragma once

#include "System.h"
#include "VYR.Classes.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.UI.Controls.Base.h"
#include "Vcl.Controls.h"

enum TVYRSelectionFrameHitTestCode
{
  sfeNone,
  sfeClient,
  sfeFrame,
  sfeLeft,
  sfeTop,
  sfeRight,
  sfeBottom,
  sfeCornerLeftTop,
  sfeCornerRightTop,
  sfeCornerLeftBottom,
  sfeCornerRightBottom
};
using TVYRSelectionFrameHitTestCodes = TSet<TVYRSelectionFrameHitTestCode, 11>;
enum TVYRSelectionFrameHandleAlignment { sfhaInside, sfhaOutside };

class VYR_API TVYRSelectionFrame : public TVYRUnknownObject
{
  VYR_CLASS(TVYRSelectionFrame, TVYRUnknownObject)
public:
  TVYRSelectionFrame() = default;

  // Lays the frame and its handles out on R at the DPI.
  void Calculate(const TRect& R, int32_t ADpi);
  // The bounds to pass to Calculate for a selection drawn around R.
  TRect CalculateBounds(const TRect& R, int32_t ADpi) const;
  // The handles win over the inside (sfeClient), which wins over the frame's ring.
  TVYRSelectionFrameHitTestCode CalculateHitTest(const TPoint& P) const;
  // Inverts (or, for AHighlighted, checkers) the handles and a line around the selection; only a
  // ring as wide as the frame along the bounds is touched.
  void Draw(HDC DC, TVYRSelectionFrameHitTestCode AHighlighted);
  void Draw(TVYR2DRender* ARender, TVYRSelectionFrameHitTestCode AHighlighted);

  const TRect& Bounds() const { return FBounds; }
  const TVYRSelectionFrameHitTestCodes& Elements() const { return FElements; }
  void SetElements(const TVYRSelectionFrameHitTestCodes& AValue) { FElements = AValue; }
  // The rectangle of an element from sfeFrame to sfeCornerRightBottom (empty for the others).
  TRect ElementRect(TVYRSelectionFrameHitTestCode ACode) const;
  int32_t FrameThickness() const { return FFrameThickness; }
  TVYRSelectionFrameHandleAlignment HandleAlignment() const { return FHandleAlignment; }
  void SetHandleAlignment(TVYRSelectionFrameHandleAlignment AValue) { FHandleAlignment = AValue; }
  int32_t LineWidth() const { return FLineWidth; }

private:
  TVYRSelectionFrameHitTestCodes FElements{sfeFrame, sfeLeft, sfeTop, sfeRight, sfeBottom, sfeCornerLeftTop,
      sfeCornerRightTop, sfeCornerLeftBottom, sfeCornerRightBottom};
  TRect FBounds;
  TVYRSelectionFrameHandleAlignment FHandleAlignment = sfhaInside;
  TRect FRects[sfeCornerRightBottom + 1];
  int32_t FFrameThickness = 3;
  int32_t FLineWidth = 1;
};

enum TVYRSubImageSelectorDragMode
{
  dmNone,
  dmMove,
  dmDrawNew,
  dmResizeLeft,
  dmResizeTop,
  dmResizeRight,
  dmResizeBottom,
  dmResizeCornerLeftTop,
  dmResizeCornerRightTop,
  dmResizeCornerLeftBottom,
  dmResizeCornerRightBottom
};

using TVYRSubImageSelectorPaintEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& AImageRect)>;
VYR_METHOD_TYPEINFO(TVYRSubImageSelectorPaintEvent)

class VYR_API TVYRSubImageSelector : public TVYRCustomControl, public IVYRCursorProvider
{
  VYR_CLASS(TVYRSubImageSelector, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRSubImageSelector(TComponent* AOwner);
  ~TVYRSubImageSelector() override;

  // The crop in image pixels, rounded.
  TRect ImageCrop() const;
  void SetImageCrop(const TRect& AValue);
  const TRectF& ImageCropF() const { return FImageCrop; }
  // Clamped into the image; OnChanged fires when the value differs.
  void SetImageCrop(const TRectF& AValue);
  const TSize& ImageSize() const { return FImageSize; }
  // A new size makes the crop the largest square at the top-left corner.
  void SetImageSize(const TSize& AValue);

  // Where the image shows (client coordinates), the frame and the state of a drag.
  const TRect& ImageRect() const { return FImageRect; }
  TVYRSelectionFrame* Frame() const { return FFrame; }
  TVYRSubImageSelectorDragMode DragMode() const { return FDragMode; }
  TVYRSelectionFrameHitTestCode HitCode() const { return FHitCode; }

  // IVYRCursorProvider: over the image the cursor of the drag a press would start.
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;

  TNotifyEvent OnChanged;
  TVYRSubImageSelectorPaintEvent OnPaint;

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

protected:
  void Calculate();
  TVYRSubImageSelectorDragMode DragModeFromHitCode(TVYRSelectionFrameHitTestCode ACode, TShiftState AShift) const;
  void UpdateHitCode(const TPoint& P);

  void BoundsChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;

private:
  TRect FImageRect;
  TPoint FMouseDownPos;
  TRectF FMouseDownCrop;
  TVYRSubImageSelectorDragMode FDragMode = dmNone;
  TVYRSelectionFrameHitTestCode FHitCode = sfeNone;
  TRectF FImageCrop;
  TSize FImageSize;
  TVYRSelectionFrame* FFrame = nullptr;
};
