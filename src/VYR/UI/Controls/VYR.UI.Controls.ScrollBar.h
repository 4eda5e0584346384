// The skinned scroll bar: the scroll-bar style every scrolling control draws its bars with, the
// windowless engine (layout, hit test, line, page and thumb scrolling with auto-repeat, hover
// fades of its parts) and the stand-alone scroll-bar control that hosts it.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Timers.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "Vcl.StdCtrls.h"

// Up means left on a horizontal bar, down means right.
enum TVYRScrollBarPart { sbpNone, sbpLineUp, sbpLineDown, sbpThumbnail, sbpPageUp, sbpPageDown };
VYR_ENUM_TYPEINFO(TVYRScrollBarPart, sbpNone, sbpLineUp, sbpLineDown, sbpThumbnail, sbpPageUp, sbpPageDown)

// The range, page and position of a bar.
struct VYR_API TVYRScrollInfo
{
  int32_t Max = 100;
  int32_t Min = 0;
  int32_t Page = 0;
  int32_t Position = 0;

  // How far along A pixels the position lies: 0 for A <= 0 or an empty range.
  int32_t CalculateProgressOffset(int32_t A) const;
};
static_assert(sizeof(TVYRScrollInfo) == 16, "the scroll information is four integers");

// What a scroll-bar engine asks of its style. Sizes are at the style's target DPI.
struct IVYRScrollBarAppearance : IUnknown
{
  virtual int32_t STDMETHODCALLTYPE GetButtonDownSize(TScrollBarKind AKind) = 0;
  virtual int32_t STDMETHODCALLTYPE GetButtonUpSize(TScrollBarKind AKind) = 0;
  // The bar's thickness.
  virtual int32_t STDMETHODCALLTYPE GetScrollBarSize(TScrollBarKind AKind) = 0;
  // How far the thumb's picture overhangs its rectangle on each side.
  virtual TRect STDMETHODCALLTYPE GetThumbExtends(TScrollBarKind AKind) = 0;
  // The thumb's length when it cannot stretch, and its least length otherwise.
  virtual int32_t STDMETHODCALLTYPE GetThumbNominalSize(TScrollBarKind AKind) = 0;
  virtual bool STDMETHODCALLTYPE IsThumbResizable(TScrollBarKind AKind) = 0;
  virtual void STDMETHODCALLTYPE DrawBackground(TCanvas* ACanvas, const TRect& R, TScrollBarKind AKind) = 0;
  virtual void STDMETHODCALLTYPE DrawPart(TCanvas* ACanvas, const TRect& R, TVYRScrollBarPart APart,
      TVYRButtonState AState, TScrollBarKind AKind) = 0;
};
VYR_DECLARE_IID(IVYRScrollBarAppearance, 0x5C0E8A31, 0x7D24, 0x4B6F, 0x9E, 0x13, 0xA8, 0x52, 0x6F, 0xC1, 0x07, 0xD9)

// What a scroll-bar engine asks of the control that hosts it.
struct IVYRScrollBar : IVYRControl
{
  virtual bool STDMETHODCALLTYPE AllowFading() = 0;
  // The bar moves with the code; the host may change the position it moves to.
  virtual void STDMETHODCALLTYPE Scroll(TScrollCode ACode, int32_t& APosition) = 0;
};
VYR_DECLARE_IID(IVYRScrollBar, 0xA1F4926B, 0x3C58, 0x4E07, 0xB6, 0x2D, 0x91, 0x0A, 0xE7, 0x4C, 0x58, 0x3B)

// The look of a scroll bar from seven textures: backgrounds, buttons (frames 0-3 the up or left
// button in the states normal, hover, pressed, disabled, frames 4-7 the down or right one) and
// thumbs (one frame per state) of each orientation, and the size grip between two bars.
class VYR_API TVYRStyleScrollBox : public TVYRStyle, public IVYRScrollBarAppearance
{
  VYR_CLASS(TVYRStyleScrollBox, TVYRStyle)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRScrollBarAppearance)
  VYR_INTERFACES_END
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceTexture* TextureBackgroundHorz() { return GetTexture(0); }
  TVYRResourceTexture* TextureBackgroundVert() { return GetTexture(1); }
  TVYRResourceTexture* TextureButtonsHorz() { return GetTexture(2); }
  TVYRResourceTexture* TextureButtonsVert() { return GetTexture(3); }
  TVYRResourceTexture* TextureThumbHorz() { return GetTexture(4); }
  TVYRResourceTexture* TextureThumbVert() { return GetTexture(5); }
  TVYRResourceTexture* TextureSizeGripArea() { return GetTexture(6); }
  TVYRResourceTexture* GetTextureBackground(TScrollBarKind AKind) { return GetTexture(AKind == sbVertical ? 1 : 0); }
  TVYRResourceTexture* GetTextureButtons(TScrollBarKind AKind) { return GetTexture(AKind == sbVertical ? 3 : 2); }
  TVYRResourceTexture* GetTextureThumb(TScrollBarKind AKind) { return GetTexture(AKind == sbVertical ? 5 : 4); }
  void DrawSizeGripArea(TCanvas* ACanvas, const TRect& R);

  // IVYRScrollBarAppearance
  int32_t STDMETHODCALLTYPE GetButtonDownSize(TScrollBarKind AKind) override { return GetButtonUpSize(AKind); }
  int32_t STDMETHODCALLTYPE GetButtonUpSize(TScrollBarKind AKind) override;
  int32_t STDMETHODCALLTYPE GetScrollBarSize(TScrollBarKind AKind) override;
  TRect STDMETHODCALLTYPE GetThumbExtends(TScrollBarKind AKind) override { return TRect(); }
  int32_t STDMETHODCALLTYPE GetThumbNominalSize(TScrollBarKind AKind) override;
  // The thumb stretches unless its texture is centred and has no margins.
  bool STDMETHODCALLTYPE IsThumbResizable(TScrollBarKind AKind) override;
  void STDMETHODCALLTYPE DrawBackground(TCanvas* ACanvas, const TRect& R, TScrollBarKind AKind) override;
  void STDMETHODCALLTYPE DrawPart(TCanvas* ACanvas, const TRect& R, TVYRScrollBarPart APart, TVYRButtonState AState,
      TScrollBarKind AKind) override;

  VYR_PUBLISHED(TVYRStyleScrollBox)

protected:
  void InitializeResources() override;
};

class TVYRScrollBarSubClass;

// One button or the thumb of a bar: its rectangle and the state it is drawn in. Leaving the
// hover state fades out when the host allows it.
class VYR_API TVYRScrollBarViewInfoItem : public TVYRUnknownObject, public IVYRAnimateControl
{
  VYR_CLASS(TVYRScrollBarViewInfoItem, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  TVYRScrollBarViewInfoItem(TVYRScrollBarSubClass* AOwner, TVYRScrollBarPart APart);
  // Ends the item's animations.
  void BeforeDestruction() override;

  TRect Bounds;
  TVYRScrollBarSubClass* Owner() const { return FOwner; }
  TVYRScrollBarPart Part() const { return FPart; }
  TVYRButtonState State() const { return FState; }
  // The rectangle the part's picture takes: the thumb's grows by the style's extends.
  TRect DisplayBounds() const;

  void Draw(TCanvas* ACanvas);
  // The state from the host's enabled state and the engine's pressed and hot parts.
  void UpdateState();
  void SetState(TVYRButtonState AValue);
  // IVYRAnimateControl
  void STDMETHODCALLTYPE Invalidate() override;

private:
  TVYRScrollBarSubClass* FOwner;
  TVYRScrollBarPart FPart;
  TVYRButtonState FState = absNormal;
};

// The windowless logic of a scroll bar: layout, painting, hit test and the mouse, on a host
// (IVYRScrollBar) and a style (IVYRScrollBarAppearance), neither of which it owns.
class VYR_API TVYRScrollBarSubClass : public TVYRUnknownObject
{
  VYR_CLASS(TVYRScrollBarSubClass, TVYRUnknownObject)
public:
  TVYRScrollBarSubClass(IVYRScrollBar* AOwner, IVYRScrollBarAppearance* AStyle, TScrollBarKind AKind);
  void BeforeDestruction() override;

  IVYRScrollBar* ScrollBarOwner() const { return FOwner; }
  IVYRScrollBarAppearance* Style() const { return FStyle; }
  const TRect& Bounds() const { return FBounds; }
  TScrollBarKind Kind() const { return FKind; }
  void SetKind(TScrollBarKind AValue) { FKind = AValue; }
  TVYRScrollBarViewInfoItem* ButtonUp() const { return FButtonUp; }
  TVYRScrollBarViewInfoItem* ButtonDown() const { return FButtonDown; }
  TVYRScrollBarViewInfoItem* Thumbnail() const { return FThumbnail; }
  const TVYRScrollInfo& ScrollInfo() const { return FScrollInfo; }
  int32_t Position() const { return FScrollInfo.Position; }
  void SetPosition(int32_t AValue) { SetScrollParams(FScrollInfo.Min, FScrollInfo.Max, AValue, FScrollInfo.Page, true); }
  uint16_t SmallChange() const { return FSmallChange; }
  void SetSmallChange(uint16_t AValue) { FSmallChange = std::max<uint16_t>(AValue, 1); }
  TVYRScrollBarPart HotPart() const { return FHotPart; }
  TVYRScrollBarPart PressedPart() const { return FPressedPart; }
  TVYRTimer* RepeatTimer() const { return FRepeatTimer; }

  // Lays the parts out in R (the host's client rectangle).
  void Calculate(const TRect& R);
  // Range, position and page, clamped; True when the position changed.
  bool SetScrollParams(int32_t AMin, int32_t AMax, int32_t APosition, int32_t APageSize, bool ARedraw);
  void Scroll(TScrollCode ACode);
  // The part's scroll code; nothing for sbpNone.
  void Scroll(TVYRScrollBarPart APart);
  TVYRScrollBarPart HitTest(const TPoint& P);
  // The host's width or height becomes the style's thickness, by kind.
  void CheckScrollBarSizes(int32_t& AWidth, int32_t& AHeight);
  void Draw(TCanvas* ACanvas);
  void Invalidate(bool AUpdateNow);
  TRect GetPageUpRect();
  TRect GetPageDownRect();
  int32_t GetPositionFromThumbnail();
  int32_t CalculatePositionFromThumbnail(int32_t ARange);

  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(TMouseButton AButton, int32_t X, int32_t Y);
  void MouseEnter();
  void MouseLeave();
  void MouseThumbTracking(int32_t X, int32_t Y);
  // Ends a press: the thumb reports its position, then the end of scrolling.
  void CancelDrag();
  void SetHotPart(TVYRScrollBarPart APart) { UpdateParts(APart, FPressedPart); }
  void UpdateParts(TVYRScrollBarPart AHot, TVYRScrollBarPart APressed);

private:
  TRect CalculateThumbRect();
  void RepeatTimerHandler();
  bool IsVertical() const { return FKind == sbVertical; }
  // Coordinates along the bar's axis.
  int32_t AxisStart(const TRect& R) const { return IsVertical() ? R.Top : R.Left; }
  int32_t AxisEnd(const TRect& R) const { return IsVertical() ? R.Bottom : R.Right; }
  int32_t Axis(const TPoint& P) const { return IsVertical() ? P.Y : P.X; }
  // The rectangle from AStart to AEnd along the axis, across the whole bar.
  TRect AxisRect(int32_t AStart, int32_t AEnd) const;
  int32_t ClampPosition(int32_t APosition) const;

  TRect FBounds;
  TScrollBarKind FKind;
  IVYRScrollBar* FOwner;
  IVYRScrollBarAppearance* FStyle;
  TVYRScrollBarViewInfoItem* FButtonUp = nullptr;
  TVYRScrollBarViewInfoItem* FButtonDown = nullptr;
  TVYRScrollBarViewInfoItem* FThumbnail = nullptr;
  TVYRScrollInfo FScrollInfo;
  uint16_t FSmallChange = 1;
  TVYRScrollBarPart FHotPart = sbpNone;
  TVYRScrollBarPart FPressedPart = sbpNone;
  int32_t FMinThumbSize = 0;
  TPoint FPressPoint;
  TPoint FSavedThumbPos;
  TVYRTimer* FRepeatTimer = nullptr;
};

// The stand-alone styled scroll bar.
class VYR_API TVYRScrollBar : public TVYRCustomControl, public IVYRScrollBar
{
  VYR_CLASS(TVYRScrollBar, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRScrollBar)
  VYR_INTERFACES_END
public:
  // A horizontal bar with a style of its own.
  explicit TVYRScrollBar(TComponent* AOwner);
  // A bar of the kind on the style (nil: none), which the bar frees when it owns it.
  TVYRScrollBar(TComponent* AOwner, TScrollBarKind AKind, TVYRStyleScrollBox* AStyle, bool AStyleOwnership);
  ~TVYRScrollBar() override;

  TVYRScrollBarSubClass* SubClass() const { return FSubClass; }
  TScrollBarKind Kind() const { return FSubClass->Kind(); }
  void SetKind(TScrollBarKind AValue);
  int32_t Position() const { return FSubClass->Position(); }
  void SetPosition(int32_t AValue);
  uint16_t SmallChange() const { return FSubClass->SmallChange(); }
  void SetSmallChange(uint16_t AValue) { FSubClass->SetSmallChange(AValue); }
  const TVYRScrollInfo& GetScrollInfo() const { return FSubClass->ScrollInfo(); }
  bool SetScrollParams(int32_t AMin, int32_t AMax, int32_t APosition, int32_t APageSize, bool ARedraw = true);
  bool SetScrollParams(const SCROLLINFO& AInfo, bool ARedraw = true);
  TVYRStyleScrollBox* Style() const { return FStyle; }
  void SetStyle(TVYRStyleScrollBox* AValue);
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // IVYRScrollBar (with IVYRControl and IVYRCurrentDpi, answered as the control base does)
  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return TVYRCustomControl::GetEnabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override { TVYRCustomControl::InvalidateRect(R); }
  void STDMETHODCALLTYPE Update() override { TVYRCustomControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRCustomControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRCustomControl::ScreenToClient(P); }
  bool STDMETHODCALLTYPE AllowFading() override;
  // Fires OnScroll.
  void STDMETHODCALLTYPE Scroll(TScrollCode ACode, int32_t& APosition) override;
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseEnter() override;
  void STDMETHODCALLTYPE MouseLeave() override;

  TScrollEvent OnScroll;

  VYR_PUBLISHED(TVYRScrollBar)

protected:
  void DoFullRefresh() override;
  void Paint() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  // Scrolls a line per notch while enabled; answers whether the bar is enabled.
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;

private:
  TVYRScrollBarSubClass* FSubClass = nullptr;
  TVYRStyleScrollBox* FStyle;
  bool FStyleOwned;
};
