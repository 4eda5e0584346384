/*
 * Draws a window's caption, border and buttons itself and answers the mouse for them. The concrete
 * form lets the system compute its usual frame in WM_NCCALCSIZE, stores those sizes and then
 * claims the whole window as client area. CalculateMetrics turns the sizes into rectangles, which
 * both HitTest and the paint methods read, so what is drawn and what reacts stay in step. Mouse
 * messages pass through HitTest into the hovered and pressed ids; a change of either repaints, and
 * MouseUp runs the button when both agree. Anything that changes a size must go through
 * CalculateMetrics before the next paint or hit test.
 */
#include "VYR.UI.Forms.Styled.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.Utils.Common.h"
#include "VYR.UI.Controls.Base.Mouse.h"


#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRCustomStyledForm, TVYRCustomForm)
VYR_IMPLEMENT_CLASS(TVYRCustomStyledFormImpl, TVYRCustomStyledForm)

namespace
{
using TFormButton = TVYRCustomStyledFormConstants::TFormButton;

// The enum value is also the index into FButtonRects and ButtonHitCodes, so the three must keep
// the same order: Maximize is 1 and its code is 9.
constexpr TFormButton FormButtons[] = {TFormButton::Minimize, TFormButton::Maximize, TFormButton::Close};

// The buttons the system frame would show for the form's border style and icons: a dialog or
// a tool window has no minimize or maximize box, a borderless window none at all.
bool HasButton(TCustomForm* AForm, TFormButton AButton)
{
  const TBorderStyle style = AForm->BorderStyle();
  const TBorderIcons icons = AForm->BorderIcons();
  if (style == bsNone)
    return false;
  switch (AButton)
  {
  case TFormButton::Close:
    return icons.Contains(biSystemMenu);
  case TFormButton::Maximize:
    return icons.Contains(biMaximize) && (style == bsSizeable || style == bsSingle);
  case TFormButton::Minimize:
    return icons.Contains(biMinimize) && style != bsDialog && style != bsToolWindow && style != bsSizeToolWin;
  }
  return false;
}

// Forces the alpha byte to 255 and keeps the colour: 0x00336699 becomes 0xFF336699.
TAlphaColor Opaque(TAlphaColor AColor)
{
  return (AColor & 0x00FFFFFF) | 0xFF000000;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRCustomStyledForm

void TVYRCustomStyledForm::BeforeDestruction()
{
  // The tracker is told to let go of the form while the object is still whole, ahead of the
  // inherited teardown.
  TVYRMouseTracker::Release(static_cast<TObject*>(this));
  TVYRCustomForm::BeforeDestruction();
}

void TVYRCustomStyledForm::InitializeNewForm()
{
  TVYRCustomForm::InitializeNewForm();
  CalculateMetrics();
}

// Works from the left for the icon and from the right for the buttons; the text gets what remains.
// Example with a client area of 800 pixels, border 8, caption 23, icon 16, buttons 42 by 30 and
// gap 2: the caption is 31 high, the icon lies at (8, 8) to (24, 24), Close spans 758 to 800,
// Maximize 716 to 758, Minimize 674 to 716, and the text runs from 26 to 672. A derived class sets
// the sizes first and then calls this.
void TVYRCustomStyledForm::CalculateMetrics()
{
  const TRect client = GetClientRect();
  const int32_t gap = dpiApply(2, CurrentPPI());
  FCaptionRect = TRect(client.Left, client.Top, client.Right, client.Top + FCaptionHeight + FBorderWidth);

  FTextRect = FCaptionRect;
  // Row 0 stays free for the border line, and on a sizeable form that is not maximized it also
  // remains a resizing edge above the buttons.
  if (FBorderWidth > 0)
    ++FTextRect.Top;
  FTextRect.Left += FBorderWidth;
  FTextRect.Top += FCaptionOffset;

  if (BorderStyle() == bsSingle || BorderStyle() == bsSizeable)
  {
    FSystemMenuRect = TRect(FTextRect.Left, FTextRect.Top, FTextRect.Left + FIconSize, FTextRect.Bottom);
    const int32_t top = FTextRect.Top + (FTextRect.Height() - FIconSize) / 2;
    FIconRect = TRect(FSystemMenuRect.Left, top, FSystemMenuRect.Right, top + FIconSize);
    FTextRect.Left = FIconRect.Right + gap;
  }
  else
  {
    FSystemMenuRect = TRect();
    FIconRect = TRect();
  }

  // The buttons are cut from the right end, Close first.
  int32_t right = FTextRect.Right;
  // A rectangle left empty means the button is absent: it matches no point and is skipped in
  // painting. Clearing first keeps a button from surviving a change of border style or icons.
  for (TRect& r : FButtonRects)
    r = TRect();
  for (TFormButton button : {TFormButton::Close, TFormButton::Maximize, TFormButton::Minimize})
  {
    if (!HasButton(this, button))
      continue;
    FButtonRects[static_cast<int32_t>(button)] = TRect(right - FButtonWidth, FTextRect.Top, right, FTextRect.Top + FButtonHeight);
    right -= FButtonWidth;
  }
  FTextRect.Right = right - gap;
}

// The metrics are refreshed even without a window, so they are ready when it is created. Realign
// has to follow them because AdjustClientRect reads the border and caption sizes.
void TVYRCustomStyledForm::RecalculateFrame()
{
  CalculateMetrics();
  if (!HandleAllocated())
    return;
  Realign();
  Invalidate();
}

int32_t TVYRCustomStyledForm::HitTest(const TPoint& APoint)
{
  if (!UseCustomStyle())
    return 0;
  TRect client = GetClientRect();
  if (!client.Contains(APoint))
    return 0;
  // The icon and the buttons come before the resizing edges, since their rectangles overlap the
  // border band. With a border of 8, a point at (798, 4) in an 800 pixel wide window is Close, not
  // the top right corner.
  if (FSystemMenuRect.Contains(APoint))
    return HTSYSMENU;
  for (TFormButton button : FormButtons)
    if (FButtonRects[static_cast<int32_t>(button)].Contains(APoint))
      return ButtonHitCodes[static_cast<int32_t>(button)];
  if (BorderStyle() == bsSizeable || BorderStyle() == bsSizeToolWin)
  {
    client = TRect(client.Left + FBorderWidth, client.Top + FBorderWidth, client.Right - FBorderWidth, client.Bottom - FBorderWidth);
    if (APoint.X < client.Left)
      return APoint.Y < client.Top ? HTTOPLEFT : APoint.Y >= client.Bottom ? HTBOTTOMLEFT : HTLEFT;
    if (APoint.X >= client.Right)
      return APoint.Y < client.Top ? HTTOPRIGHT : APoint.Y >= client.Bottom ? HTBOTTOMRIGHT : HTRIGHT;
    if (APoint.Y < client.Top)
      return HTTOP;
    if (APoint.Y >= client.Bottom)
      return HTBOTTOM;
  }
  // For a sizeable form the top has already moved down by the border, so with border 8 and caption
  // 23 the rows 8 to 30 count as caption.
  if (APoint.Y >= client.Top && APoint.Y < client.Top + FCaptionHeight)
    return HTCAPTION;
  return HTCLIENT;
}

void TVYRCustomStyledForm::AdjustClientRect(TRect& ARect)
{
  TVYRCustomForm::AdjustClientRect(ARect);
  if (!UseCustomStyle() || ComponentState().Contains(csDesigning))
    return;
  ARect.Top += FCaptionHeight;
  // A thin border leaves one pixel at the sides and the bottom, enough for the painted line, so
  // aligned controls reach almost to the window's edge. The top takes caption plus border in both
  // cases.
  if (FThinBorder)
  {
    ARect.Top += FBorderWidth;
    ARect.Left += 1;
    ARect.Right -= 1;
    ARect.Bottom -= 1;
  }
  else
  {
    ARect.Left += FBorderWidth;
    ARect.Top += FBorderWidth;
    ARect.Right -= FBorderWidth;
    ARect.Bottom -= FBorderWidth;
  }
}

void TVYRCustomStyledForm::DpiChanged()
{
  TVYRCustomForm::DpiChanged();
  RecalculateFrame();
}

void TVYRCustomStyledForm::ResourceChanged()
{
  TVYRCustomForm::ResourceChanged();
  if (HandleAllocated())
    Invalidate();
}

void TVYRCustomStyledForm::Resize()
{
  TVYRCustomForm::Resize();
  CalculateMetrics();
  if (!UseCustomStyle())
    return;
  // The buttons move with the right edge.
  if (HandleAllocated())
    Invalidate();
  // A button may have moved under or away from a cursor that did not move itself, so the hover is
  // worked out again.
  UpdateMouseTracking();
}

// Mouse moves arrive constantly; comparing first limits the repaint to real changes.
void TVYRCustomStyledForm::SetHoveredId(int32_t AValue)
{
  if (FHoveredId == AValue)
    return;
  FHoveredId = AValue;
  if (HandleAllocated())
    Invalidate();
}

void TVYRCustomStyledForm::SetPressedId(int32_t AValue)
{
  if (FPressedId == AValue)
    return;
  FPressedId = AValue;
  if (HandleAllocated())
    Invalidate();
}

void TVYRCustomStyledForm::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // The code of whatever part was hit is stored, not just a button's; MouseUp ignores the codes it
  // has no action for.
  if (AButton == mbLeft)
    SetPressedId(HitTest(TPoint(X, Y)));
  TVYRCustomForm::MouseDown(AButton, AShift, X, Y);
}

void TVYRCustomStyledForm::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  SetHoveredId(HitTest(TPoint(X, Y)));
  // Windows drops a leave request once it has been answered, so it is renewed on each move over
  // the form. The plain client area counts too, as its code HTCLIENT is not 0.
  if (FHoveredId != 0 && HandleAllocated())
  {
    // Leaving the window must clear the hover even when no other window reports it.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Handle(), 0};
    TrackMouseEvent(&track);
  }
  TVYRCustomForm::MouseMove(AShift, X, Y);
}

void TVYRCustomStyledForm::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomForm::MouseUp(AButton, AShift, X, Y);
  if (AButton != mbLeft)
    return;
  // A click counts if the button was pressed and the cursor is still on it at release; dragging
  // off it cancels. The decision is taken before both ids are cleared, and they are cleared before
  // the action so that the form does not minimize or close with a button drawn as pressed.
  const int32_t pressed = FPressedId;
  const bool run = pressed != 0 && pressed == FHoveredId;
  SetPressedId(0);
  SetHoveredId(0);
  if (!run)
    return;
  switch (pressed)
  {
  case HTMINBUTTON:
    SetWindowState(wsMinimized);
    break;
  case HTMAXBUTTON:
    SetWindowState(WindowState() == wsMaximized ? wsNormal : wsMaximized);
    break;
  case HTCLOSE:
    Close();
    break;
  default:
    break;
  }
}

// Replays the present cursor position as a mouse move, so hover has a single source. Outside the
// client area HitTest gives 0, which clears it. If the cursor position can't be read, the hover
// stays as it is.
void TVYRCustomStyledForm::UpdateMouseTracking()
{
  if (!UseCustomStyle())
    return;
  if (!HandleAllocated() || IsIconic(Handle()) || !IsWindowVisible(Handle()))
  {
    SetHoveredId(0);
    return;
  }
  POINT cursor;
  if (!GetCursorPos(&cursor))
    return;
  const TPoint p = ScreenToClient(TPoint(cursor.x, cursor.y));
  MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

bool TVYRCustomStyledForm::IsFrameActive()
{
  // An open menu keeps the frame in its active colours even if the form itself is not the active
  // one.
  return Active() || MenuLoopDepth() > 0;
}

void TVYRCustomStyledForm::Paint()
{
  if (!ComponentState().Contains(csDesigning) && UseCustomStyle())
  {
    // The frame goes first, so whatever the inherited Paint draws lies on top of it.
    PaintBorder();
    PaintButtons();
    PaintCaption();
  }
  TVYRCustomForm::Paint();
}

void TVYRCustomStyledForm::PaintBorder()
{
  // The width acts here as a switch; the line FrameRect draws does not grow with it.
  if (FBorderWidth <= 0)
    return;
  TCanvas* canvas = Canvas();
  TVYRResourceColor* color = IsFrameActive() ? Style()->ColorBorder1() : Style()->ColorBorder2();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(color->AsColor());
  canvas->FrameRect(GetClientRect());
}

void TVYRCustomStyledForm::PaintButtons()
{
  TCanvas* canvas = Canvas();
  const bool active = IsFrameActive();
  TVYRSkinImageSetItem* source = Style()->Glyphs()->GetActualImage(CurrentPPI(), TVYRBoolean::Default);
  // The skin's glyphs are drawn in the caption text's colour.
  TFreeGuard<TVYRSkinImageSetItem> glyphs(source ? source->Clone() : nullptr);
  // The tint changes the pixels, so it is applied to a clone and the style's shared glyphs keep
  // their colours. The guard frees the clone on leaving the method.
  if (glyphs.Get())
    glyphs->ApplyTint(TVYRPixel32::Create(Opaque(Style()->CaptionColor(active))));
  // Alpha is 0 so that the strength can be joined in with an OR: 40 gives 0x28808080 for hover, 60
  // gives 0x3C808080 for pressed. A button both hovered and pressed gets both layers.
  constexpr TAlphaColor grey = TAlphaColorHelper::FromARGB(0, 128, 128, 128);
  for (TFormButton button : FormButtons)
  {
    const int32_t index = static_cast<int32_t>(button);
    const TRect& r = FButtonRects[index];
    if (r.IsEmpty())
      continue;
    if (FHoveredId == ButtonHitCodes[index])
    {
      const TAlphaColor hover = button == TFormButton::Close ? TAlphaColorHelper::FromColor(Style()->ColorBorder1()->AsColor(), 40)
                                                             : (grey | (40u << 24));
      vyFillRect(canvas, r, hover);
    }
    if (FPressedId == ButtonHitCodes[index])
      vyFillRect(canvas, r, grey | (60u << 24));
    // The glyph strip holds minimize, maximize, restore and close in that order. A strip with too
    // few frames leaves the button without a glyph but still clickable.
    const int32_t frame = button == TFormButton::Minimize   ? 0
                          : button == TFormButton::Maximize ? (WindowState() == wsMaximized ? 2 : 1)
                                                            : 3;
    if (glyphs.Get() && glyphs->FrameCount() > frame)
      glyphs->Draw(canvas, r, frame, true, 255);
  }
}

void TVYRCustomStyledForm::PaintCaption()
{
  TCanvas* canvas = Canvas();
  const bool active = IsFrameActive();
  if (!FIconRect.IsEmpty())
  {
    // The form's own icon wins, then the application's; with neither, the space stays empty.
    TIcon* icon = !Icon()->Empty() ? Icon() : Application ? Application->Icon() : nullptr;
    if (icon && !icon->Empty())
      PaintAppIcon(canvas, FIconRect, icon);
  }
  if (FTextRect.IsEmpty() || Caption().empty())
    return;
  if (TFont* font = Style()->CaptionFont())
  {
    // The height is scaled from the system's DPI to the form's: -12 at 96 becomes -18 on a form at
    // 144.
    canvas->Font()->Assign(font);
    // The screen's caption font is made for the system's DPI.
    canvas->Font()->SetHeight(MulDiv(font->Height(), CurrentPPI(), vyGetSystemDpi()));
  }
  TAlphaColor color = Style()->CaptionColor(active);
  canvas->Font()->SetColor(TAlphaColorHelper(color).ToColor());
  // A clear brush keeps the text from painting a background box over the caption.
  canvas->Brush()->SetStyle(bsClear);
  TRect r = FTextRect;
  vySysDrawText(canvas, r, Caption(), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void TVYRCustomStyledForm::PaintAppIcon(TCanvas* ACanvas, const TRect& ARect, TIcon* AIcon)
{
  ACanvas->StretchDraw(ARect, AIcon);
}

void TVYRCustomStyledForm::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCHITTEST:
    if (UseCustomStyle())
    {
      // The coordinates are signed 16-bit values: on a monitor left of the primary one, 0xFF9C
      // must read as -100, not 65436. Code 0 leaves the answer to the inherited handling.
      const int32_t code = HitTest(ScreenToClient(TPoint(static_cast<int16_t>(LOWORD(AMessage.LParam)), static_cast<int16_t>(HIWORD(AMessage.LParam)))));
      if (code != 0)
      {
        AMessage.Result = code;
        return;
      }
    }
    break;
  case WM_ACTIVATE:
  case CM_ACTIVATE:
  case CM_DEACTIVATE:
    // The inherited handling runs first so that the repaint sees the new activation state.
    TVYRCustomForm::WndProc(AMessage);
    if (UseCustomStyle() && HandleAllocated())
      Invalidate();
    return;
  case WM_MOUSELEAVE:
  case CM_MOUSELEAVE:
    TVYRCustomForm::WndProc(AMessage);
    UpdateMouseTracking();
    return;
  default:
    break;
  }
  TVYRCustomForm::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomStyledFormImpl

bool TVYRCustomStyledFormImpl::UseCustomStyle()
{
  return vyOSCheckVersion(6, 2) && !ComponentState().Contains(csDesigning);
}

TRect TVYRCustomStyledFormImpl::GetClientRect()
{
  // The whole window is client area, also before the window exists.
  if (IsTopLevelControl() && UseCustomStyle())
    return TRect(0, 0, Width(), Height());
  return TVYRCustomStyledForm::GetClientRect();
}

void TVYRCustomStyledFormImpl::CalculateMetrics()
{
  // Everything starts at zero, so a borderless or unstyled form ends up with no frame. The
  // measured sizes are themselves zero until the first WM_NCCALCSIZE.
  FBorderWidth = 0;
  FButtonWidth = 0;
  FButtonHeight = 0;
  FCaptionOffset = 0;
  FCaptionHeight = 0;
  FIconSize = 0;
  if (UseCustomStyle() && BorderStyle() != bsNone)
  {
    const int32_t dpi = CurrentPPI();
    FBorderWidth = FMeasuredFrameWidth;
    FCaptionHeight = FMeasuredCaptionHeight;
    FIconSize = GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi));
    FButtonWidth = dpiApply(42, dpi);
    // One pixel less than the caption, because the buttons start one pixel down: with 8 and 23
    // they are 30 high and end at row 31, the caption's lower edge.
    FButtonHeight = FBorderWidth + FCaptionHeight - 1;
    // A maximized window extends past the screen edge by its frame, so icon, text and buttons move
    // down by half the border, 4 pixels for a border of 8.
    if (WindowState() == wsMaximized)
      FCaptionOffset = FBorderWidth / 2;
  }
  TVYRCustomStyledForm::CalculateMetrics();
}

void TVYRCustomStyledFormImpl::PaintAppIcon(TCanvas* ACanvas, const TRect& ARect, TIcon* AIcon)
{
  // The width serves for both dimensions, as CalculateMetrics makes the icon square.
  DrawIconEx(ACanvas->Handle(), ARect.Left, ARect.Top, AIcon->Handle(), ARect.Width(), ARect.Width(), 0, nullptr, DI_NORMAL);
}

void TVYRCustomStyledFormImpl::CreateParams(TCreateParams& AParams)
{
  TVYRCustomStyledForm::CreateParams(AParams);
  // The right and bottom frame lines and the buttons move with the window's size, so a resize has
  // to redraw the whole area, not just the newly exposed strip.
  AParams.WindowClass.style |= CS_HREDRAW | CS_VREDRAW;
}

void TVYRCustomStyledFormImpl::CreateHandle()
{
  TVYRCustomStyledForm::CreateHandle();
  // Needs the window handle, so it follows the inherited call and is repeated whenever the window
  // is recreated.
  vyFormSetCorners(Handle(), afcRounded);
}

void TVYRCustomStyledFormImpl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCCALCSIZE:
  {
    if (!UseCustomStyle() || AMessage.LParam == 0)
      break;
    // Both forms of the message start with the proposed window rectangle: the system's answer
    // gives the frame it would draw, and the whole window then becomes client area.
    RECT* proposed = reinterpret_cast<RECT*>(AMessage.LParam);
    // The inherited call overwrites the rectangle, so the original is copied first. If a window at
    // (100, 100) comes back with its client area at (108, 131), the frame is 8 wide and the
    // caption 31 - 8 = 23 high.
    const RECT window = *proposed;
    TVYRCustomStyledForm::WndProc(AMessage);
    FMeasuredFrameWidth = proposed->left - window.left;
    // A frame without a caption measures no negative caption.
    FMeasuredCaptionHeight = std::max<int32_t>(proposed->top - window.top - FMeasuredFrameWidth, 0);
    *proposed = window;
    AMessage.Result = 0;
    // Comes after both measured sizes are stored, since CalculateMetrics copies them into the
    // layout.
    RecalculateFrame();
    return;
  }
  case WM_NCHITTEST:
    // The inherited answer carries the button codes; turned into HTCLIENT, they make Windows send
    // ordinary client mouse messages, which reach MouseDown and MouseUp. Edges and caption keep
    // their codes, so the system goes on resizing and moving the window.
    TVYRCustomStyledForm::WndProc(AMessage);
    // The buttons are pressed as client area, so that the form draws their states itself.
    for (int32_t code : ButtonHitCodes)
      if (AMessage.Result == code)
        AMessage.Result = HTCLIENT;
    return;
  // Going from a button to the caption or an edge switches to non-client messages, so the hover
  // must be refreshed here or the button would stay lit. The non-client leave request brings the
  // WM_NCMOUSELEAVE handled below.
  case WM_NCMOUSEMOVE:
    TVYRCustomStyledForm::WndProc(AMessage);
    if (UseCustomStyle())
    {
      TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, Handle(), 0};
      TrackMouseEvent(&track);
    }
    UpdateMouseTracking();
    return;
  case WM_NCMOUSELEAVE:
    TVYRCustomStyledForm::WndProc(AMessage);
    UpdateMouseTracking();
    return;
  case WM_ACTIVATEAPP:
    TVYRCustomStyledForm::WndProc(AMessage);
    if (UseCustomStyle() && HandleAllocated())
      Invalidate();
    return;
  default:
    break;
  }
  TVYRCustomStyledForm::WndProc(AMessage);
}
