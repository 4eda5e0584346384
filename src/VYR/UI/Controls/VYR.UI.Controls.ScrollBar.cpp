/*
 * Keeps the scrolling logic in TVYRScrollBarSubClass, which reaches its host and its look through
 * two interfaces; TVYRScrollBar is a control that hosts it and forwards size, mouse and messages.
 * SetScrollParams brings the range into order and stores it, Calculate turns it into the bounds of
 * the buttons and the thumb, and HitTest reads those bounds. Scroll offers a new position to the
 * host and stores what comes back. A thumb drag runs the other way: the thumb's bounds move first
 * and the position is derived from them. The hot and pressed parts decide how each item is drawn.
 */
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.Utils.Desktop.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleScrollBox, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleScrollBox)
  VYR_PROPERTY_INDEXED_RW(TextureBackgroundHorz, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureBackgroundVert, GetTexture, &TVYRStyle::SetTexture, 1).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureButtonsHorz, GetTexture, &TVYRStyle::SetTexture, 2).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureButtonsVert, GetTexture, &TVYRStyle::SetTexture, 3).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureThumbHorz, GetTexture, &TVYRStyle::SetTexture, 4).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureThumbVert, GetTexture, &TVYRStyle::SetTexture, 5).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureSizeGripArea, GetTexture, &TVYRStyle::SetTexture, 6).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRScrollBarViewInfoItem, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRScrollBarSubClass, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS_F(TVYRScrollBar, TVYRCustomControl, &ComponentFactory<TVYRScrollBar>)

VYR_PUBLISHED_BEGIN(TVYRScrollBar)
  VYR_PROPERTY(Kind).Default(sbHorizontal),
  VYR_PROPERTY(SmallChange).Default(1),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY_FIELD(OnScroll, OnScroll),
VYR_PUBLISHED_END

namespace
{
// The scroll code a held part repeats.
constexpr TScrollCode PartCodes[] = {scEndScroll, scLineUp, scLineDown, scTrack, scPageUp, scPageDown};

// The buttons and the track on either side of the thumb repeat while held; the thumb follows the
// mouse and needs no timer.
bool IsRepeatingPart(TVYRScrollBarPart APart)
{
  return APart == sbpLineUp || APart == sbpLineDown || APart == sbpPageUp || APart == sbpPageDown;
}

// Pixels beyond the bar (any side) within which a dragged thumb still follows the mouse.
constexpr int32_t ThumbTrackingMargin = 120;
// A held part scrolls at once, again after 400 ms and then every 60 ms.
constexpr uint32_t RepeatFirstDelay = 400;
constexpr uint32_t RepeatInterval = 60;
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRScrollInfo

int32_t TVYRScrollInfo::CalculateProgressOffset(int32_t A) const
{
  // The second test also keeps the divisor below from being 0. With A 100, Min 0, Max 50 and
  // Position 25 the offset is 50.
  if (A <= 0 || Max == Min)
    return 0;
  return MulDiv(A, Position - Min, Max - Min);
}

// ---------------------------------------------------------------------------------------------
// TVYRStyleScrollBox

void TVYRStyleScrollBox::InitializeResources()
{
  TextureBackgroundHorz()->InitailizeDefaults(L"ScrollBox.Textures.Horz.Background");
  TextureBackgroundVert()->InitailizeDefaults(L"ScrollBox.Textures.Vert.Background");
  TextureButtonsHorz()->InitailizeDefaults(L"ScrollBox.Textures.Horz.Buttons");
  TextureButtonsVert()->InitailizeDefaults(L"ScrollBox.Textures.Vert.Buttons");
  TextureThumbHorz()->InitailizeDefaults(L"ScrollBox.Textures.Horz.Thumb");
  TextureThumbVert()->InitailizeDefaults(L"ScrollBox.Textures.Vert.Thumb");
  TextureSizeGripArea()->InitailizeDefaults(L"ScrollBox.Textures.SizeGrip");
}

// The length along the bar: the frame's height for a vertical bar, its width for a horizontal one.
int32_t TVYRStyleScrollBox::GetButtonUpSize(TScrollBarKind AKind)
{
  TVYRResourceTexture* texture = GetTextureButtons(AKind);
  return AKind == sbVertical ? texture->FrameHeight() : texture->FrameWidth();
}

// The thickness across the bar, so the opposite side of the frame from the one that gives the
// button and thumb lengths.
int32_t TVYRStyleScrollBox::GetScrollBarSize(TScrollBarKind AKind)
{
  TVYRResourceTexture* texture = GetTextureBackground(AKind);
  return AKind == sbVertical ? texture->FrameWidth() : texture->FrameHeight();
}

int32_t TVYRStyleScrollBox::GetThumbNominalSize(TScrollBarKind AKind)
{
  TVYRResourceTexture* texture = GetTextureThumb(AKind);
  return AKind == sbVertical ? texture->FrameHeight() : texture->FrameWidth();
}

// A centred texture without margins has nothing that could stretch. SetScrollParams then drops the
// page, since the thumb cannot show its size.
bool TVYRStyleScrollBox::IsThumbResizable(TScrollBarKind AKind)
{
  TVYRResourceTexture* texture = GetTextureThumb(AKind);
  return texture->StretchMode() != isCenter || texture->Margins() != TRect();
}

void TVYRStyleScrollBox::DrawBackground(TCanvas* ACanvas, const TRect& R, TScrollBarKind AKind)
{
  GetTextureBackground(AKind)->Draw(ACanvas, R, 0);
}

void TVYRStyleScrollBox::DrawPart(TCanvas* ACanvas, const TRect& R, TVYRScrollBarPart APart, TVYRButtonState AState,
    TScrollBarKind AKind)
{
  switch (APart)
  {
  case sbpLineUp:
    GetTextureButtons(AKind)->Draw(ACanvas, R, AState);
    break;
  case sbpLineDown:
    // Both buttons share one texture: the frames of the line-down button come four after those of
    // the line-up button.
    GetTextureButtons(AKind)->Draw(ACanvas, R, AState + 4);
    break;
  case sbpThumbnail:
    GetTextureThumb(AKind)->Draw(ACanvas, R, AState);
    break;
  // The track on either side of the thumb has no picture of its own; the background shows there.
  default:
    break;
  }
}

void TVYRStyleScrollBox::DrawSizeGripArea(TCanvas* ACanvas, const TRect& R)
{
  TextureSizeGripArea()->Draw(ACanvas, R, 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRScrollBarViewInfoItem

TVYRScrollBarViewInfoItem::TVYRScrollBarViewInfoItem(TVYRScrollBarSubClass* AOwner, TVYRScrollBarPart APart)
    : FOwner(AOwner), FPart(APart)
{
}

void TVYRScrollBarViewInfoItem::BeforeDestruction()
{
  // An animation refers to its item as owner, so the item's animations are removed before it goes.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(this)));
  TVYRUnknownObject::BeforeDestruction();
}

// The thumb's picture may reach beyond its logical bounds: extends of 2 on the left and right turn
// 20 to 60 into 18 to 62. Drawing and hit tests use this larger rectangle, while positions are
// worked out from Bounds.
TRect TVYRScrollBarViewInfoItem::DisplayBounds() const
{
  if (FPart != sbpThumbnail || !FOwner->Style())
    return Bounds;
  TRect extends = FOwner->Style()->GetThumbExtends(FOwner->Kind());
  return TRect(Bounds.Left - extends.Left, Bounds.Top - extends.Top, Bounds.Right + extends.Right,
      Bounds.Bottom + extends.Bottom);
}

void TVYRScrollBarViewInfoItem::Draw(TCanvas* ACanvas)
{
  const TRect r = DisplayBounds();
  // A running fade draws the item in place of its plain state.
  if (AnimationManager()->Draw(static_cast<IVYRAnimateControl*>(this), ACanvas, r))
    return;
  if (FOwner->Style())
    FOwner->Style()->DrawPart(ACanvas, r, FPart, FState, FOwner->Kind());
}

void TVYRScrollBarViewInfoItem::Invalidate()
{
  FOwner->ScrollBarOwner()->InvalidateRect(Bounds);
}

// The order of the tests is the priority: disabled wins over pressed, and pressed over hover, as a
// held part is usually both.
void TVYRScrollBarViewInfoItem::UpdateState()
{
  if (!FOwner->ScrollBarOwner()->GetEnabled())
    SetState(absDisabled);
  else if (FPart == FOwner->PressedPart())
    SetState(absPressed);
  else if (FPart == FOwner->HotPart())
    SetState(absHover);
  else
    SetState(absNormal);
}

void TVYRScrollBarViewInfoItem::SetState(TVYRButtonState AValue)
{
  if (AValue == FState)
    return;
  const TRect r = DisplayBounds();
  // Only the way from hover back to normal fades; other changes show at once. An item with no area
  // has nothing to fade.
  if (FState == absHover && AValue == absNormal && FOwner->ScrollBarOwner()->AllowFading() && !r.IsEmpty())
  {
    auto* animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), r, New<TVYRAnimatorFadeOut>(), -1, ateLinear);
    // The frames are drawn from the origin of their own picture, not at the item's place on the
    // bar.
    const TRect frame(0, 0, r.Width(), r.Height());
    animation->BuildFrame1([&](TCanvas* ACanvas, const TRect&) {
      if (FOwner->Style())
        FOwner->Style()->DrawPart(ACanvas, frame, FPart, FState, FOwner->Kind());
    });
    // Both frame builders read FState, so it changes between them: the first frame shows the hover
    // state and the second the normal one.
    FState = AValue;
    animation->BuildFrame2([&](TCanvas* ACanvas, const TRect&) {
      if (FOwner->Style())
        FOwner->Style()->DrawPart(ACanvas, frame, FPart, FState, FOwner->Kind());
    });
    animation->Run();
  }
  FState = AValue;
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TVYRScrollBarSubClass

TVYRScrollBarSubClass::TVYRScrollBarSubClass(IVYRScrollBar* AOwner, IVYRScrollBarAppearance* AStyle, TScrollBarKind AKind)
    : FKind(AKind), FOwner(AOwner), FStyle(AStyle)
{
  FButtonDown = New<TVYRScrollBarViewInfoItem>(this, sbpLineDown);
  FThumbnail = New<TVYRScrollBarViewInfoItem>(this, sbpThumbnail);
  FButtonUp = New<TVYRScrollBarViewInfoItem>(this, sbpLineUp);
  FRepeatTimer = New<TVYRTimer>([this](TObject*) { RepeatTimerHandler(); }, RepeatFirstDelay, false);
}

void TVYRScrollBarSubClass::BeforeDestruction()
{
  // The timer goes first, because its handler hit-tests the items freed after it.
  FreeAndNil(FRepeatTimer);
  FreeAndNil(FButtonUp);
  FreeAndNil(FThumbnail);
  FreeAndNil(FButtonDown);
  TVYRUnknownObject::BeforeDestruction();
}

// Makes a rectangle from two coordinates along the scroll direction and the bar's full thickness,
// so that the layout and drag code need not ask whether the bar is vertical.
TRect TVYRScrollBarSubClass::AxisRect(int32_t AStart, int32_t AEnd) const
{
  return IsVertical() ? TRect(FBounds.Left, AStart, FBounds.Right, AEnd) : TRect(AStart, FBounds.Top, AEnd, FBounds.Bottom);
}

void TVYRScrollBarSubClass::Calculate(const TRect& R)
{
  FBounds = R;
  FMinThumbSize = FStyle ? FStyle->GetThumbNominalSize(FKind) : 0;
  const int32_t down = FStyle ? FStyle->GetButtonDownSize(FKind) : 0;
  const int32_t up = FStyle ? FStyle->GetButtonUpSize(FKind) : 0;
  FButtonDown->Bounds = AxisRect(AxisEnd(FBounds) - down, AxisEnd(FBounds));
  FButtonUp->Bounds = AxisRect(AxisStart(FBounds), AxisStart(FBounds) + up);
  // Comes after both buttons, whose bounds limit the track. The states follow last, as a state
  // change invalidates or fades the item at its current bounds.
  FThumbnail->Bounds = CalculateThumbRect();
  FButtonUp->UpdateState();
  FButtonDown->UpdateState();
  FThumbnail->UpdateState();
}

// An empty result means that no thumb is shown: the bar is disabled, the track is too short, or a
// paged range has a single value. The page areas then vanish with it.
TRect TVYRScrollBarSubClass::CalculateThumbRect()
{
  if (!FOwner->GetEnabled())
    return TRect();
  const int32_t trackStart = AxisEnd(FButtonUp->Bounds);
  const int32_t track = AxisStart(FButtonDown->Bounds) - trackStart;
  const TVYRScrollInfo& s = FScrollInfo;
  if (s.Page > 0)
  {
    if (track < FMinThumbSize || s.Max == s.Min)
      return TRect();
    // With a track of 200, Min 0, Max 99, Page 25 and Position 30 the length is 50. There are 75
    // steps, so the offset is 150 * 30 / 75 = 60. The last position, 75, gives 150 and puts the
    // thumb at the end of the track.
    int32_t length = std::min(MulDiv(s.Page, track, s.Max - s.Min + 1), track);
    length = std::max(length, FMinThumbSize);
    const int32_t steps = s.Max - s.Min - s.Page + 1;
    const int32_t offset = steps > 0 ? MulDiv(track - length, std::min(s.Position - s.Min, steps), steps) : 0;
    return AxisRect(trackStart + offset, trackStart + offset + length);
  }
  // Without a page the thumb keeps the size of its picture.
  const int32_t length = FStyle ? FStyle->GetThumbNominalSize(FKind) : 0;
  if (track < length)
    return TRect();
  // The last position lies one step past Max (the page folded into the range of a thumb that
  // cannot stretch): the thumb stays on the track there.
  const int32_t offset = std::min(s.CalculateProgressOffset(track - length), track - length);
  return AxisRect(trackStart + offset, trackStart + offset + length);
}

// The last position is the one that still shows a full page: with Max 99 and Page 25 it is 75,
// which covers 75 to 99.
int32_t TVYRScrollBarSubClass::ClampPosition(int32_t APosition) const
{
  return std::min(std::max(APosition, FScrollInfo.Min), FScrollInfo.Max - FScrollInfo.Page + 1);
}

bool TVYRScrollBarSubClass::SetScrollParams(int32_t AMin, int32_t AMax, int32_t APosition, int32_t APageSize, bool ARedraw)
{
  // Folding keeps the last position: Max 99 with Page 25 becomes Max 74 with Page 0, and both end
  // at 75.
  if (FStyle && !FStyle->IsThumbResizable(FKind))
  {
    // A thumb that cannot stretch cannot show a page: the page becomes part of the range.
    if (APageSize > 1)
      AMax -= APageSize;
    // Stored values have a page of 0 from here on, so Scroll and SetPosition can pass them in
    // again without folding the range twice.
    APageSize = 0;
  }
  // The order matters: the range is put right first, then the page is held to the range, then the
  // position to both.
  AMax = std::max(AMax, AMin);
  APageSize = std::min(APageSize, AMax - AMin);
  APosition = std::min(std::max(APosition, AMin), AMax - APageSize + 1);
  const bool changed = AMin != FScrollInfo.Min || AMax != FScrollInfo.Max || APageSize != FScrollInfo.Page;
  const bool positionChanged = APosition != FScrollInfo.Position;
  FScrollInfo.Min = AMin;
  FScrollInfo.Max = AMax;
  FScrollInfo.Page = APageSize;
  FScrollInfo.Position = APosition;
  // While the thumb is dragged a new position alone leaves it under the mouse.
  if (FPressedPart != sbpThumbnail || changed)
    Calculate(FBounds);
  // During a drag the bar is painted at once, so that the thumb keeps up with the mouse.
  if (ARedraw && (changed || positionChanged))
    Invalidate(FPressedPart == sbpThumbnail);
  // Tells only about the position; a changed range or page alone returns False.
  return positionChanged;
}

void TVYRScrollBarSubClass::Scroll(TScrollCode ACode)
{
  const TVYRScrollInfo& s = FScrollInfo;
  int32_t p = s.Position;
  switch (ACode)
  {
  case scLineUp:
    p -= FSmallChange;
    break;
  case scLineDown:
    p += FSmallChange;
    break;
  case scPageUp:
    // The page is 0 when the thumb cannot stretch; a click on the track then still moves by the
    // small change.
    p -= std::max<int32_t>(s.Page, FSmallChange);
    break;
  case scPageDown:
    p += std::max<int32_t>(s.Page, FSmallChange);
    break;
  case scTop:
    p = s.Min;
    break;
  case scBottom:
    // Goes past the last position when there is a page of 2 or more; the clamp below brings it
    // back.
    p = s.Max;
    break;
  // Codes such as scTrack, scPosition and scEndScroll move nothing here and only tell the host the
  // current position.
  default:
    break;
  }
  p = ClampPosition(p);
  // The host gets the position by reference and may change it, even back to the old one to refuse
  // the step, so it is clamped again afterwards.
  FOwner->Scroll(ACode, p);
  p = ClampPosition(p);
  // Compared with the stored position as it is now, because the host may have set new parameters
  // during the call.
  if (p != FScrollInfo.Position)
    SetScrollParams(FScrollInfo.Min, FScrollInfo.Max, p, FScrollInfo.Page, true);
}

void TVYRScrollBarSubClass::Scroll(TVYRScrollBarPart APart)
{
  // The part is the index into PartCodes, so that table must keep the order of the part
  // enumeration.
  if (APart != sbpNone)
    Scroll(PartCodes[APart]);
}

TVYRScrollBarPart TVYRScrollBarSubClass::HitTest(const TPoint& P)
{
  // The thumb is tested first, as its display bounds may lie over a button or the track beside it.
  if (FThumbnail->DisplayBounds().Contains(P))
    return sbpThumbnail;
  if (FButtonUp->Bounds.Contains(P))
    return sbpLineUp;
  if (FButtonDown->Bounds.Contains(P))
    return sbpLineDown;
  if (GetPageUpRect().Contains(P))
    return sbpPageUp;
  if (GetPageDownRect().Contains(P))
    return sbpPageDown;
  return sbpNone;
}

// Changes only the thickness; the length stays as the caller asked.
void TVYRScrollBarSubClass::CheckScrollBarSizes(int32_t& AWidth, int32_t& AHeight)
{
  if (!FStyle)
    return;
  (IsVertical() ? AWidth : AHeight) = FStyle->GetScrollBarSize(FKind);
}

void TVYRScrollBarSubClass::Draw(TCanvas* ACanvas)
{
  if (FStyle)
    FStyle->DrawBackground(ACanvas, FBounds, FKind);
  FButtonUp->Draw(ACanvas);
  FButtonDown->Draw(ACanvas);
  FThumbnail->Draw(ACanvas);
}

void TVYRScrollBarSubClass::Invalidate(bool AUpdateNow)
{
  FOwner->InvalidateRect(FBounds);
  if (AUpdateNow)
    FOwner->Update();
}

TRect TVYRScrollBarSubClass::GetPageUpRect()
{
  // An empty thumb has no usable coordinates, and a page area measured from them would be wrong.
  if (FThumbnail->Bounds.IsEmpty())
    return TRect();
  return AxisRect(AxisEnd(FButtonUp->Bounds), AxisStart(FThumbnail->Bounds));
}

TRect TVYRScrollBarSubClass::GetPageDownRect()
{
  if (FThumbnail->Bounds.IsEmpty())
    return TRect();
  return AxisRect(AxisEnd(FThumbnail->Bounds), AxisStart(FButtonDown->Bounds));
}

// The reverse of CalculateThumbRect: with its example of 75 steps and 150 pixels of room, a thumb
// at offset 60 gives 75 * 60 / 150 = 30. Min is added because the helper counts from 0.
int32_t TVYRScrollBarSubClass::GetPositionFromThumbnail()
{
  const TVYRScrollInfo& s = FScrollInfo;
  return s.Min + CalculatePositionFromThumbnail(s.Page > 0 ? s.Max - s.Min + 1 - s.Page : s.Max - s.Min);
}

int32_t TVYRScrollBarSubClass::CalculatePositionFromThumbnail(int32_t ARange)
{
  const int32_t trackStart = AxisEnd(FButtonUp->Bounds);
  const int32_t room = AxisStart(FButtonDown->Bounds) - trackStart -
                       (AxisEnd(FThumbnail->Bounds) - AxisStart(FThumbnail->Bounds));
  // A thumb that fills the track stands for the first position.
  if (room <= 0)
    return 0;
  return MulDiv(ARange, AxisStart(FThumbnail->Bounds) - trackStart, room);
}

void TVYRScrollBarSubClass::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (AButton != mbLeft && AButton != mbMiddle)
    return;
  TVYRScrollBarPart part = HitTest(TPoint(X, Y));
  if (part == sbpNone)
    return;
  if (part == sbpThumbnail)
  {
    // The press point and the thumb's place at that moment are the base from which the whole drag
    // is measured.
    FPressPoint = TPoint(X, Y);
    FSavedThumbPos = FThumbnail->Bounds.TopLeft();
    // Moves nothing, but tells the host that tracking begins.
    Scroll(scTrack);
  }
  else if (AButton == mbMiddle || AShift.Contains(ssShift))
  {
    // A jump: the thumb centres on the mouse and the press goes on as a thumb drag.
    const TRect& thumb = FThumbnail->Bounds;
    FSavedThumbPos = thumb.TopLeft();
    FPressPoint = TPoint((thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2);
    Scroll(scTrack);
    part = sbpThumbnail;
    // The thumb has to count as pressed before tracking starts, or SetScrollParams would lay it
    // out again from the position instead of leaving it under the mouse.
    UpdateParts(part, part);
    MouseThumbTracking(X, Y);
  }
  else
  {
    Scroll(part);
    // The timer's handler shortens the interval, so each press has to set the long first delay
    // again.
    FRepeatTimer->SetInterval(RepeatFirstDelay);
    FRepeatTimer->Restart();
  }
  UpdateParts(part, part);
  Invalidate(true);
}

void TVYRScrollBarSubClass::RepeatTimerHandler()
{
  FRepeatTimer->SetInterval(RepeatInterval);
  // A timer tick brings no mouse position, so the cursor is read from the screen.
  const TPoint p = FOwner->ScreenToClient(MouseCursorPos());
  // Repeating pauses when the mouse is off the held part. Paging also stops here once the thumb
  // has arrived under the mouse.
  FRepeatTimer->SetEnabled(HitTest(p) == FPressedPart);
  if (FRepeatTimer->Enabled())
    Scroll(FPressedPart);
  if (!IsRepeatingPart(FPressedPart))
    CancelDrag();
}

void TVYRScrollBarSubClass::MouseMove(int32_t X, int32_t Y)
{
  if (FPressedPart == sbpThumbnail)
  {
    MouseThumbTracking(X, Y);
    return;
  }
  const TVYRScrollBarPart part = HitTest(TPoint(X, Y));
  // Leaving the held part pauses the repeating, and coming back to it starts it again.
  if (FPressedPart != sbpNone)
    FRepeatTimer->SetEnabled(part == FPressedPart);
  SetHotPart(part);
}

void TVYRScrollBarSubClass::MouseUp(TMouseButton, int32_t X, int32_t Y)
{
  // Ends the press first, because the thumb may snap to another place and the hit test must see it
  // there.
  CancelDrag();
  SetHotPart(HitTest(TPoint(X, Y)));
}

void TVYRScrollBarSubClass::MouseEnter()
{
  Invalidate(false);
}

void TVYRScrollBarSubClass::MouseLeave()
{
  // A dragged thumb stays pressed while the mouse is outside the bar.
  if (FPressedPart != sbpThumbnail)
    SetHotPart(sbpNone);
}

void TVYRScrollBarSubClass::MouseThumbTracking(int32_t X, int32_t Y)
{
  TRect& thumb = FThumbnail->Bounds;
  const TRect area(FBounds.Left - ThumbTrackingMargin, FBounds.Top - ThumbTrackingMargin,
      FBounds.Right + ThumbTrackingMargin, FBounds.Bottom + ThumbTrackingMargin);
  const int32_t length = AxisEnd(thumb) - AxisStart(thumb);
  // Measured from the saved place and not from the last move, so rounding does not build up during
  // a drag.
  int32_t start = Axis(FSavedThumbPos);
  // Far from the bar the thumb goes back to where the press found it.
  if (area.Contains(TPoint(X, Y)))
  {
    // The limits keep the thumb between the buttons: with the track starting at 17, the thumb at
    // 40, the press at 50 and the mouse at 20, the delta of -30 is held to -23 and the thumb stops
    // at 17.
    int32_t delta = Axis(TPoint(X, Y)) - Axis(FPressPoint);
    if (delta < 0)
      delta = std::max(delta, AxisEnd(FButtonUp->Bounds) - start);
    else if (delta > 0)
      delta = std::min(delta, AxisStart(FButtonDown->Bounds) - start - length);
    start += delta;
  }
  thumb = AxisRect(start, start + length);
  const int32_t p = GetPositionFromThumbnail();
  if (p != FScrollInfo.Position)
  {
    // Stored first, so that the scTrack notification below passes the new position to the host.
    SetPosition(p);
    Scroll(sbpThumbnail);
  }
  Invalidate(false);
}

void TVYRScrollBarSubClass::CancelDrag()
{
  // Callers may cancel at any time; without a press no notification goes out.
  if (FPressedPart == sbpNone)
    return;
  FRepeatTimer->SetEnabled(false);
  if (FPressedPart == sbpThumbnail)
  {
    // The end of a drag is told in two steps: scPosition with the final position, then
    // scEndScroll, which follows the release of every other part too.
    SetPosition(GetPositionFromThumbnail());
    Scroll(scPosition);
  }
  // Cleared before the last notification: a host that disables or hides the bar in it comes back
  // here, finds nothing pressed and returns.
  UpdateParts(sbpNone, sbpNone);
  Scroll(scEndScroll);
  // The thumb snaps to the position.
  Calculate(FBounds);
  Invalidate(false);
}

void TVYRScrollBarSubClass::UpdateParts(TVYRScrollBarPart AHot, TVYRScrollBarPart APressed)
{
  if (AHot == FHotPart && APressed == FPressedPart)
    return;
  // Both fields are set before any item updates, as each compares itself with the two of them.
  FHotPart = AHot;
  FPressedPart = APressed;
  FButtonUp->UpdateState();
  FButtonDown->UpdateState();
  FThumbnail->UpdateState();
}

// ---------------------------------------------------------------------------------------------
// TVYRScrollBar

TVYRScrollBar::TVYRScrollBar(TComponent* AOwner)
    : TVYRScrollBar(AOwner, sbHorizontal, nullptr, true)
{
}

// With AStyleOwnership the bar frees the style it was given. A null style without ownership leaves
// the bar with no look: nothing is drawn and its thickness is not adjusted.
TVYRScrollBar::TVYRScrollBar(TComponent* AOwner, TScrollBarKind AKind, TVYRStyleScrollBox* AStyle, bool AStyleOwnership)
    : TVYRCustomControl(AOwner), FStyle(AStyle), FStyleOwned(AStyleOwnership)
{
  // The plain constructor's own style, made here where the control exists as its owner.
  if (!FStyle && FStyleOwned)
    FStyle = New<TVYRStyleScrollBox>(static_cast<TPersistent*>(this));
  SetControlStyle(TControlStyle{csCaptureMouse, csOpaque});
  SetFocusOnClick(false);
  SetDoubleBuffered(true);
  FDefaultSize = TSize(200, 20);
  FSubClass = New<TVYRScrollBarSubClass>(static_cast<IVYRScrollBar*>(this),
      FStyle ? static_cast<IVYRScrollBarAppearance*>(FStyle) : nullptr, AKind);
}

TVYRScrollBar::~TVYRScrollBar()
{
  // Freed before the style, to which it holds a pointer.
  FreeAndNil(FSubClass);
  if (FStyleOwned)
    FreeAndNil(FStyle);
}

void TVYRScrollBar::SetKind(TScrollBarKind AValue)
{
  if (AValue == FSubClass->Kind())
    return;
  // The kind decides which background texture counts and which side has the fixed thickness, so
  // transparency and size are worked out again after it.
  FSubClass->SetKind(AValue);
  UpdateTransparency();
  AdjustSize();
  Invalidate();
}

void TVYRScrollBar::SetPosition(int32_t AValue)
{
  const TVYRScrollInfo& s = FSubClass->ScrollInfo();
  FSubClass->SetScrollParams(s.Min, s.Max, AValue, s.Page, true);
}

bool TVYRScrollBar::SetScrollParams(int32_t AMin, int32_t AMax, int32_t APosition, int32_t APageSize, bool ARedraw)
{
  return FSubClass->SetScrollParams(AMin, AMax, APosition, APageSize, ARedraw);
}

bool TVYRScrollBar::SetScrollParams(const SCROLLINFO& AInfo, bool ARedraw)
{
  return FSubClass->SetScrollParams(AInfo.nMin, AInfo.nMax, AInfo.nPos, static_cast<int32_t>(AInfo.nPage), ARedraw);
}

void TVYRScrollBar::SetStyle(TVYRStyleScrollBox* AValue)
{
  // The contents are assigned and the object stays, which keeps the pointer held by FSubClass
  // valid.
  if (FStyle)
    FStyle->Assign(AValue);
}

void TVYRScrollBar::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // While the form is loading, the size is taken as stored. The layout below uses the client
  // rectangle and so follows the base call.
  if (FSubClass && !ComponentState().Contains(csLoading))
    FSubClass->CheckScrollBarSizes(AWidth, AHeight);
  TVYRCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FSubClass)
    FSubClass->Calculate(GetClientRect());
}

bool TVYRScrollBar::AllowFading()
{
  return vyUIAnimations;
}

void TVYRScrollBar::Scroll(TScrollCode ACode, int32_t& APosition)
{
  if (OnScroll)
    OnScroll(this, ACode, APosition);
}

void TVYRScrollBar::MouseEnter()
{
  TVYRCustomControl::MouseEnter();
  FSubClass->MouseEnter();
}

void TVYRScrollBar::MouseLeave()
{
  FSubClass->MouseLeave();
  TVYRCustomControl::MouseLeave();
}

void TVYRScrollBar::DoFullRefresh()
{
  TVYRCustomControl::DoFullRefresh();
  FSubClass->Calculate(GetClientRect());
}

void TVYRScrollBar::Paint()
{
  FSubClass->Draw(Canvas());
}

void TVYRScrollBar::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
  FSubClass->MouseDown(AButton, AShift, X, Y);
}

void TVYRScrollBar::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseMove(AShift, X, Y);
  FSubClass->MouseMove(X, Y);
}

void TVYRScrollBar::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseUp(AButton, AShift, X, Y);
  FSubClass->MouseUp(AButton, X, Y);
}

bool TVYRScrollBar::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState, const TPoint&)
{
  // A disabled bar reports the wheel as not handled.
  if (!Enabled())
    return false;
  FSubClass->Scroll(ADirection == mwdDown ? scLineDown : scLineUp);
  return true;
}

void TVYRScrollBar::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
}

void TVYRScrollBar::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // A bar without a style counts as opaque, as does one whose background for the current kind has
  // no alpha.
  if (FStyle && FSubClass && FStyle->GetTextureBackground(Kind())->HasAlpha())
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRScrollBar::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_CANCELMODE:
    FSubClass->CancelDrag();
    break;
  case CM_ENABLEDCHANGED:
    // The base runs first so that the bar has its new enabled state; Calculate then drops or
    // restores the thumb accordingly.
    TVYRCustomControl::WndProc(AMessage);
    FSubClass->CancelDrag();
    FSubClass->Calculate(GetClientRect());
    Invalidate();
    return;
  case CM_VISIBLECHANGED:
    FSubClass->CancelDrag();
    break;
  case CN_HSCROLL:
  case CN_VSCROLL:
    // The cast relies on TScrollCode having the order of the Windows SB_ codes, from SB_LINEUP as
    // 0 to SB_ENDSCROLL as 8.
    FSubClass->Scroll(static_cast<TScrollCode>(LOWORD(AMessage.WParam)));
    return;
  case WM_ERASEBKGND:
    // Reports the background as erased, so that no plain fill flickers before Paint.
    AMessage.Result = 1;
    return;
  default:
    break;
  }
  TVYRCustomControl::WndProc(AMessage);
}
