/*
 * Hosts child controls behind two styled scroll bars and scrolls by moving the children
 * themselves. Layout drives it: AlignControls takes the visible bars' room off the client area and
 * calls AlignScrollBars, where the scroll box measures its children and sets the range of both
 * bars. Scrolling then passes through ScrollBy, which lets a bar limit the new position and hands
 * the real shift to ScrollContent. The state they share is the bar's Tag, the position the
 * children stand at now, so it has to change together with them. The bars exist only from
 * AfterConstruction to BeforeDestruction, and layout tests for them first.
 */
#include "VYR.UI.Controls.ScrollBox.h"

#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.Placement.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.UI.Controls.Base.Styles.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TVYRScrollBoxStyle

VYR_IMPLEMENT_CLASS(TVYRScrollBoxStyle, TVYRStyleScrollBox)

VYR_PUBLISHED_BEGIN(TVYRScrollBoxStyle)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

void TVYRScrollBoxStyle::InitializeResources()
{
  TVYRStyleScrollBox::InitializeResources();
  ColorBorder1()->InitailizeDefaults(L"Common.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
  ColorContent1()->InitailizeDefaults(L"Common.Colors.Background1", true);
  ColorContent2()->InitailizeDefaults(L"Common.Colors.Background2", true);
}

void TVYRScrollBoxStyle::DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  // The two lines fit the two pixels that WMNCCalcSize takes from each side of the window.
  vyDrawComplexFrame(ACanvas, R, ColorBorder1()->AsColor(), ColorBorder2()->AsColor(), ABorders);
}

void TVYRScrollBoxStyle::DrawContent(TCanvas* ACanvas, const TRect& R)
{
  vyDrawGradient(ACanvas, R, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
}

bool TVYRScrollBoxStyle::IsTransparentBackground()
{
  // Tests the same two colours that DrawContent blends, so UpdateTransparency can drop csOpaque
  // when the parent has to be painted behind them.
  return vyIsSemitransparentFill(ColorContent1()->GetValue(), ColorContent2()->GetValue());
}

// ---------------------------------------------------------------------------------------------
// TVYRInnerScrollBar, TVYRSizeGrip

VYR_IMPLEMENT_CLASS(TVYRInnerScrollBar, TVYRScrollBar)

void TVYRInnerScrollBar::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // The base is not asked: the bar stays csOpaque even when its container is transparent.
  style.Include(csOpaque);
  SetControlStyle(style);
}

VYR_IMPLEMENT_CLASS(TVYRSizeGrip, TVYRCustomControl)

void TVYRSizeGrip::Paint()
{
  // Under another kind of parent, or before the parent has its style, the grip draws nothing.
  if (auto* owner = dynamic_cast<TVYRCustomScrollingControl*>(Parent()); owner && owner->Style())
    owner->Style()->DrawSizeGripArea(Canvas(), GetClientRect());
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomScrollingControl

VYR_IMPLEMENT_CLASS(TVYRCustomScrollingControl, TVYRCustomInplaceContainer)

TVYRCustomScrollingControl::TVYRCustomScrollingControl(TComponent* AOwner) : TVYRCustomInplaceContainer(AOwner)
{
  TControlStyle style = ControlStyle();
  style.Include(csAcceptsControls);
  SetControlStyle(style);
  // The grip can be made before the style exists because it asks its parent for it only when
  // painting. It stays hidden until AlignScrollBars finds both bars visible.
  FSizeGrip = New<TVYRSizeGrip>(this);
  FSizeGrip->SetAlign(alCustom);
  FSizeGrip->SetVisible(false);
  FSizeGrip->SetParent(this);
}

void TVYRCustomScrollingControl::AfterConstruction()
{
  // The style comes first, since CreateScrollBar hands it to both bars.
  FStyle = CreateStyle();
  FHorzScrollBar = CreateScrollBar(sbHorizontal);
  FVertScrollBar = CreateScrollBar(sbVertical);
  TVYRCustomInplaceContainer::AfterConstruction();
}

void TVYRCustomScrollingControl::BeforeDestruction()
{
  // Owned components kept in fields go before the owner frees the rest.
  FreeAndNil(FHorzScrollBar);
  FreeAndNil(FVertScrollBar);
  // Freed after the bars, because the layout code tests only the two bars before it uses the grip.
  FreeAndNil(FSizeGrip);
  TVYRCustomInplaceContainer::BeforeDestruction();
}

TVYRCustomScrollingControl::~TVYRCustomScrollingControl()
{
  // Freed only here, after BeforeDestruction has released the bars that were created with it.
  FreeAndNil(FStyle);
}

TVYRScrollBoxStyle* TVYRCustomScrollingControl::CreateStyle()
{
  return New<TVYRScrollBoxStyle>(static_cast<TPersistent*>(this));
}

TVYRInnerScrollBar* TVYRCustomScrollingControl::CreateScrollBar(TScrollBarKind AKind)
{
  TVYRInnerScrollBar* bar = New<TVYRInnerScrollBar>(this, AKind, FStyle, false);
  // With alCustom the bar is not docked to an edge; AlignScrollBars gives it its place.
  bar->SetAlign(alCustom);
  bar->OnScroll = [this](TObject* Sender, TScrollCode ACode, int32_t& APos) { Scroll(Sender, ACode, APos); };
  // Comes last, as a new child may set off a layout while the bar's field is still null;
  // AlignControls and AlignScrollBars then place nothing.
  bar->SetParent(this);
  return bar;
}

bool TVYRCustomScrollingControl::IsInternalControl(TControl* AControl) const
{
  // Null is ruled out first, since a bar field that is not yet filled is null too and would match.
  return AControl && (AControl == FHorzScrollBar || AControl == FVertScrollBar || AControl == FSizeGrip);
}

// Leaves ARect as the content area, whose right and bottom edges are where the bars begin. A 400
// by 300 client with both bars visible and 17 pixels thick gives 383 by 283.
void TVYRCustomScrollingControl::AdjustClientRect(TRect& ARect)
{
  // Padding does not narrow the content: the bars alone take room.
  if (FVertScrollBar && FVertScrollBar->Visible())
    ARect.Right -= FVertScrollBar->Width();
  if (FHorzScrollBar && FHorzScrollBar->Visible())
    ARect.Bottom -= FHorzScrollBar->Height();
}

void TVYRCustomScrollingControl::AlignControls(TControl* AControl, TRect& ARect)
{
  // A first pass may show or hide a bar, which changes the room of the second.
  for (int32_t pass = 0; pass < 2; ++pass)
  {
    // Both passes start from the whole client area. Take a 200 by 100 client, a 17-pixel vertical
    // bar and content of 190 by 150: the first pass shows only the vertical bar, the second has
    // 183 pixels of width left for 190 and shows the horizontal one too.
    ARect = GetClientRect();
    TVYRCustomInplaceContainer::AlignControls(AControl, ARect);
    // The bars are being made: nothing to place yet.
    if (!FHorzScrollBar || !FVertScrollBar)
      continue;
    // Taken afresh, because the base received ARect by reference and may have changed it.
    ARect = GetClientRect();
    AdjustClientRect(ARect);
    AlignScrollBars(ARect);
  }
  // Children added later would otherwise cover the bars. The order is left alone while ScrollBy or
  // SetBounds holds the lock, so a scroll step does not reshuffle the windows.
  if (FPlacementLock == 0 && FHorzScrollBar && FVertScrollBar)
  {
    FHorzScrollBar->BringToFront();
    FVertScrollBar->BringToFront();
    FSizeGrip->BringToFront();
  }
}

void TVYRCustomScrollingControl::AlignScrollBars(const TRect& ARect)
{
  if (!FHorzScrollBar || !FVertScrollBar)
    return;
  const uint16_t smallChange = static_cast<uint16_t>(dpiApply(16, CurrentPPI()));
  FHorzScrollBar->SetBounds(ARect.Left, ARect.Bottom, ARect.Width(), FHorzScrollBar->Height());
  // From here on bar and content count as agreeing. A descendant that still has to move its
  // content for a changed position must do so before this call.
  FHorzScrollBar->SetTag(FHorzScrollBar->Position());
  FHorzScrollBar->SetSmallChange(smallChange);
  FVertScrollBar->SetBounds(ARect.Right, ARect.Top, FVertScrollBar->Width(), ARect.Height());
  FVertScrollBar->SetSmallChange(smallChange);
  FVertScrollBar->SetTag(FVertScrollBar->Position());
  FSizeGrip->SetBounds(ARect.Right, ARect.Bottom, FVertScrollBar->Width(), FHorzScrollBar->Height());
  FSizeGrip->SetVisible(FHorzScrollBar->Visible() && FVertScrollBar->Visible());
}

// AScrollPos is where the bar is going and Tag is where the content stands. With Tag 30 and
// AScrollPos 50 the delta is -20, which moves the content 20 pixels left or up.
void TVYRCustomScrollingControl::Scroll(TObject* Sender, TScrollCode AScrollCode, int32_t& AScrollPos)
{
  if (Sender == FHorzScrollBar)
    ScrollBy(static_cast<int32_t>(FHorzScrollBar->Tag()) - AScrollPos, 0);
  else if (Sender == FVertScrollBar)
    ScrollBy(0, static_cast<int32_t>(FVertScrollBar->Tag()) - AScrollPos);
  // Paints at once while the thumb is dragged; paint messages would otherwise wait until the queue
  // has nothing more urgent.
  if (AScrollCode == scTrack)
    Update();
}

// Both bars must exist when their delta is not zero. A zero delta leaves its bar untouched.
void TVYRCustomScrollingControl::ScrollBy(int32_t ADeltaX, int32_t ADeltaY)
{
  // Each bar clamps the new position; only what it took moves the content.
  auto apply = [](TVYRInnerScrollBar* ABar, int32_t& ADelta) {
    if (ADelta == 0)
      return;
    const int32_t applied = static_cast<int32_t>(ABar->Tag());
    ABar->SetPosition(applied - ADelta);
    // With Tag 30 and a delta of -20 the bar is asked for 50; if it stops at 45, the delta becomes
    // -15 and the content moves by just that much.
    ADelta = applied - ABar->Position();
    // Written before the content moves, so that a layout set off by the move finds position and
    // Tag equal and does not scroll again.
    ABar->SetTag(ABar->Position());
  };
  apply(FHorzScrollBar, ADeltaX);
  apply(FVertScrollBar, ADeltaY);
  if (ADeltaX == 0 && ADeltaY == 0)
    return;
  // Moving children can realign this control; the lock keeps AlignControls from raising the bars
  // meanwhile, and the guard releases it even when an exception leaves the method.
  ++FPlacementLock;
  TLeaveGuard unlock([this] { --FPlacementLock; });
  ScrollContent(ADeltaX, ADeltaY);
}

void TVYRCustomScrollingControl::SetBorders(TBorderStyle AValue)
{
  if (FBorders == AValue)
    return;
  FBorders = AValue;
  // Without a window there is nothing to recompute: WM_NCCALCSIZE reads FBorders when the window
  // is created.
  if (HandleAllocated())
    UpdateBorders(false);
  // The frame takes four pixels from the client width and height, so bars and children need new
  // places.
  Realign();
}

void TVYRCustomScrollingControl::UpdateBorders(bool AFlag)
{
  // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE although neither size nor position
  // changes; the other flags keep place, order and activation as they are.
  if (!AFlag && HandleAllocated())
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TVYRCustomScrollingControl::CreateWnd()
{
  TVYRCustomInplaceContainer::CreateWnd();
  UpdateBorders(true);
}

void TVYRCustomScrollingControl::SetTargetDPI(int32_t AValue)
{
  // The style is null until AfterConstruction, and a DPI may arrive before that.
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
  TVYRCustomInplaceContainer::SetTargetDPI(AValue);
}

void TVYRCustomScrollingControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // The layout that follows a resize places the bars but leaves their order among the children
  // alone.
  ++FPlacementLock;
  TLeaveGuard unlock([this] { --FPlacementLock; });
  TVYRCustomInplaceContainer::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TVYRCustomScrollingControl::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // A control with csOpaque promises to fill its whole area, so the flag has to go as soon as the
  // parent can show through.
  if (Transparent() || (FStyle && FStyle->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRCustomScrollingControl::Paint()
{
  bool handled = false;
  // The handler runs on a transparent control as well. If it leaves handled false on one that is
  // not transparent, the gradient is painted over whatever it drew.
  if (OnCustomDraw)
    OnCustomDraw(this, Canvas(), GetClientRect(), handled);
  if (!handled && !Transparent())
    FStyle->DrawContent(Canvas(), GetClientRect());
}

void TVYRCustomScrollingControl::PaintWindow(HDC ADC)
{
  // The bars and the grip land in the same (buffered) image as the content.
  TControl* internals[] = {FSizeGrip, FHorzScrollBar, FVertScrollBar};
  {
    // The inner block matters: the clip that spares the bars must be undone before they are
    // painted below, or their own output would be cut away.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(ADC, saved) == 1;
    // SelectClipRgn works with a copy, so the saved region can be deleted right after. Without an
    // earlier clip, nullptr removes the clipping altogether.
    TLeaveGuard restore([&] {
      SelectClipRgn(ADC, hadClip ? saved : nullptr);
      DeleteObject(saved);
    });
    for (TControl* c : internals)
      if (c && c->Visible())
        ExcludeClipRect(ADC, c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
    TVYRCustomInplaceContainer::PaintWindow(ADC);
  }
  for (TControl* c : internals)
    if (c && c->Visible())
      c->PaintTo(ADC, c->Left(), c->Top());
}

void TVYRCustomScrollingControl::WMNCCalcSize(TMessage& AMessage)
{
  // With other borders the rectangle stays as it came, and the client area fills the whole window
  // because WndProc does not pass the message on.
  if (FBorders != bsSingle)
    return;
  // The frame is two pixels at any DPI.
  RECT* r = AMessage.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(AMessage.LParam)->rgrc[0]
                            : reinterpret_cast<RECT*>(AMessage.LParam);
  // Changes the system's rectangle in place: a window of 200 by 100 keeps a client area of 196 by
  // 96.
  InflateRect(r, -2, -2);
}

void TVYRCustomScrollingControl::WMNCPaint(TMessage&)
{
  // A window DC starts at the window's top left corner, frame included, hence the rectangle from
  // 0, 0 to Width, Height below.
  HDC dc = GetWindowDC(Handle());
  TLeaveGuard release([&] { ReleaseDC(Handle(), dc); });
  TCanvas* canvas = New<TCanvas>();
  TFreeGuard<TCanvas> freeCanvas(canvas);
  canvas->Lock();
  canvas->SetHandle(dc);
  // Guards run in reverse order: the canvas lets go of the DC, then is freed, and the DC is
  // released last.
  TLeaveGuard detach([&] {
    canvas->SetHandle(nullptr);
    canvas->Unlock();
  });
  FStyle->DrawBorder(canvas, TRect(0, 0, Width(), Height()), TVYRBorders{mLeft, mTop, mRight, mBottom});
}

void TVYRCustomScrollingControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCCALCSIZE:
    WMNCCalcSize(AMessage);
    AMessage.Result = 0;
    return;
  case WM_NCPAINT:
    // Without the single border, or before the style exists, the base handles the message.
    if (FBorders == bsSingle && FStyle)
    {
      WMNCPaint(AMessage);
      AMessage.Result = 0;
      return;
    }
    break;
  default:
    break;
  }
  TVYRCustomInplaceContainer::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomScrollBox

VYR_IMPLEMENT_CLASS(TVYRCustomScrollBox, TVYRCustomScrollingControl)

TSize TVYRCustomScrollBox::CalculateRange()
{
  // Right and bottom aligned children stack up, so their sizes are summed; for the others the
  // farthest edge counts. No children give 0 by 0, which needs no bar.
  int32_t rightSum = 0, rightEdge = 0, bottomSum = 0, bottomEdge = 0;
  for (int32_t i = 0; i < ControlCount(); ++i)
  {
    TControl* c = Controls(i);
    if (!c->Visible() || IsInternalControl(c))
      continue;
    // Children aligned to the client or anchored to both sides follow the container's size, so
    // counting them would make the range depend on the container itself. An alTop child likewise
    // counts for the height only.
    const TAnchors anchors = c->Anchors();
    const bool free = c->Align() == alNone;
    // Adding the position undoes the scrolling: at position 50 a child with Left -20 and Width 100
    // ends at 130 in the content.
    if (c->Align() == alRight)
      rightSum += c->Width();
    else if (c->Align() == alLeft || (free && anchors.Contains(akLeft) && !anchors.Contains(akRight)))
      rightEdge = std::max(rightEdge, HorzScrollBar()->Position() + c->Left() + c->Width());
    if (c->Align() == alBottom)
      bottomSum += c->Height();
    else if (c->Align() == alTop || (free && anchors.Contains(akTop) && !anchors.Contains(akBottom)))
      bottomEdge = std::max(bottomEdge, VertScrollBar()->Position() + c->Top() + c->Height());
  }
  return TSize(rightEdge + rightSum, bottomEdge + bottomSum);
}

void TVYRCustomScrollBox::SetScrollParams(TVYRInnerScrollBar* ABar, int32_t APageSize, int32_t ARange)
{
  // Content that just fits needs no bar: 200 pixels in a page of 200 hide it, 201 show it.
  const bool needed = APageSize < ARange;
  ABar->SetVisible(needed);
  // The maximum is the content's last pixel, so the last position shows its end exactly; a
  // bar that is not needed goes back to the start.
  ABar->SetScrollParams(0, ARange - 1, needed ? ABar->Position() : 0, APageSize, true);
  // A new range can push the position back without the children knowing. With Tag 100 and position
  // 40, Scroll moves them by +60 and sets Tag to 40.
  if (ABar->Position() != ABar->Tag())
  {
    int32_t position = ABar->Position();
    Scroll(ABar, scEndScroll, position);
  }
}

void TVYRCustomScrollBox::AlignScrollBars(const TRect& ARect)
{
  // A held lock skips only the measuring; the bars are still placed below.
  if (FAutoRangeLock == 0)
  {
    const TSize range = CalculateRange();
    SetScrollParams(VertScrollBar(), ARect.Height(), range.cy);
    SetScrollParams(HorzScrollBar(), ARect.Width(), range.cx);
  }
  // Must come last: it overwrites Tag with the position, and a shift not yet applied to the
  // children would be lost.
  TVYRCustomScrollingControl::AlignScrollBars(ARect);
}

void TVYRCustomScrollBox::ScrollContent(int32_t ADeltaX, int32_t ADeltaY)
{
  TVYRDeferPlacementUpdate* batch = New<TVYRDeferPlacementUpdate>();
  TFreeGuard<TVYRDeferPlacementUpdate> freeBatch(batch);
  for (int32_t i = 0; i < ControlCount(); ++i)
  {
    // Hidden children move along too, so they appear at their right place in the content when
    // shown later.
    TControl* c = Controls(i);
    if (!IsInternalControl(c))
      batch->Add(c, c->Left() + ADeltaX, c->Top() + ADeltaY, c->Width(), c->Height());
  }
  batch->Apply();
}

void TVYRCustomScrollBox::MakeVisible(TControl* AControl)
{
  TComPtr<IVYRInnerControl> inner;
  if (AControl && Supports(AControl, inner))
  {
    TWinControl* container = inner->GetInnerContainer();
    // The second test ends the recursion when a control names itself as its container.
    if (container && container != AControl)
    {
      MakeVisible(container);
      return;
    }
  }
  if (!AControl)
    return;
  HandleNeeded();
  TRect r = AControl->BoundsRect();
  // Adds up the offsets of the parents in between: a control at 10, 20 on a panel at 100, 300
  // gives 110, 320. If this box is not among the parents, nothing scrolls.
  for (TWinControl* parent = AControl->Parent(); parent; parent = parent->Parent())
  {
    if (parent == this)
    {
      MakeVisible(r);
      return;
    }
    r = TRect(r.Left + parent->Left(), r.Top + parent->Top(), r.Right + parent->Left(), r.Bottom + parent->Top());
  }
}

void TVYRCustomScrollBox::MakeVisible(const TRect& R)
{
  TRect client = GetClientRect();
  AdjustClientRect(client);
  TRect r = R;
  // A rectangle larger than the view is cut to its start. In a view 200 wide, 150 to 450 becomes
  // 150 to 350 and scrolls by -150. During a focus change it stays uncut, and the size tests below
  // leave that axis alone.
  if (!FFocusing)
  {
    if (r.Width() > client.Width())
      r.Right = r.Left + client.Width();
    if (r.Height() > client.Height())
      r.Bottom = r.Top + client.Height();
  }
  TPoint delta;
  if (r.Width() <= client.Width())
  {
    // The client area starts at 0, so -r.Left brings the edge exactly there: a Left of -30 gives
    // +30.
    if (r.Left < client.Left)
      delta.X = -r.Left;
    else if (r.Right > client.Right)
      delta.X = client.Right - r.Right;
  }
  if (r.Height() <= client.Height())
  {
    if (r.Top < client.Top)
      delta.Y = -r.Top;
    else if (r.Bottom > client.Bottom)
      delta.Y = client.Bottom - r.Bottom;
  }
  ScrollBy(delta.X, delta.Y);
}

void TVYRCustomScrollBox::DisableAutoRange()
{
  ++FAutoRangeLock;
}

void TVYRCustomScrollBox::EnableAutoRange()
{
  // Calls nest: after two disables only the second enable realigns, and a surplus enable does
  // nothing.
  if (FAutoRangeLock > 0 && --FAutoRangeLock == 0)
    Realign();
}

bool TVYRCustomScrollBox::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  TVYRInnerScrollBar* bar = AShift.Contains(ssShift) ? HorzScrollBar() : VertScrollBar();
  // A hidden bar leaves the wheel unused, and False tells the caller so.
  return bar && bar->Visible() && bar->HandleMouseWheel(ADirection, AShift, AMousePos);
}

void TVYRCustomScrollBox::WndProc(TMessage& AMessage)
{
  TVYRCustomScrollingControl::WndProc(AMessage);
  // During destruction the bars that ScrollBy needs may already be gone.
  if (AMessage.Msg == CM_FOCUSCHANGED && !IsDestroying())
  {
    // A control that gets the focus comes into view, but not sideways when wider than it.
    FFocusing = true;
    TLeaveGuard clear([this] { FFocusing = false; });
    // The focused control may sit anywhere on the form; MakeVisible ignores one that is not inside
    // this box.
    MakeVisible(reinterpret_cast<TControl*>(AMessage.LParam));
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRScrollBox

VYR_IMPLEMENT_CLASS_F(TVYRScrollBox, TVYRCustomScrollBox, &ComponentFactory<TVYRScrollBox>)

VYR_PUBLISHED_BEGIN(TVYRScrollBox)
  VYR_PROPERTY(Borders).Default(bsSingle),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY_FIELD(OnCustomDraw, OnCustomDraw),
VYR_PUBLISHED_END

