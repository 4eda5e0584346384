// Module VYR.UI.Controls.Base, its painting: transparent backgrounds, buffered paint, scale
// bracketing, cursor and margins of the bases.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Steps.h"
#include "VYR.UI.Core.Impl.Win32.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Routines of the bases

void vyInvalidateRect(TWinControl* AControl, const TRect& R, bool AErase)
{
  // HandleAllocated is asked first because reading Handle would create the window just to
  // invalidate it.
  if (AControl && AControl->HandleAllocated())
  {
    RECT r = R;
    ::InvalidateRect(AControl->Handle(), &r, AErase);
  }
}

namespace
{
// Paints a windowed control's background and content into DC, its origin moved by AOffset.
void PaintParentInto(TWinControl* AParent, HDC DC, const TPoint& AOffset)
{
  POINT saved;
  // After the shift, the parent's point AOffset lands where the DC's origin was. For a control at
  // (30, 40) the parent's pixel (30, 40) shows at the control's own (0, 0).
  OffsetWindowOrgEx(DC, AOffset.X, AOffset.Y, &saved);
  TLeaveGuard restore([&] { SetWindowOrgEx(DC, saved.x, saved.y, nullptr); });
  TControlState state = AParent->ControlState();
  AParent->SetControlState(state + TControlState{csPaintCopy});
  // Only csPaintCopy is taken out of the state as it is now. Putting the saved state back whole
  // would lose other flags changed during the painting.
  TLeaveGuard clear([&] {
    TControlState now = AParent->ControlState();
    now.Exclude(csPaintCopy);
    AParent->SetControlState(now);
  });
  // The DC goes into both parameters because a double-buffered VCL control erases its background
  // only when the two are equal. WM_PAINT with a DC in WParam draws there instead of calling
  // BeginPaint.
  AParent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(DC));
  AParent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
}

void PaintSiblingInto(TWinControl* AControl, HDC DC, const TPoint& AOffset)
{
  if (!AControl->Visible() || !AControl->HandleAllocated())
    return;
  PaintParentInto(AControl, DC, AOffset);
  // A control's WM_PAINT does not draw its child windows, so each one is painted in turn. Its
  // position is taken off the offset: with offset (10, 10), a child at (5, 5) is painted with (5,
  // 5). A hidden child is skipped with everything inside it.
  for (int32_t i = 0; i < AControl->ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(AControl->Controls(i)))
      PaintSiblingInto(child, DC, TPoint(AOffset.X - child->Left(), AOffset.Y - child->Top()));
}
} // namespace

void vyDrawTransparentControlBackground(TControl* AControl, HDC DC, const TRect& R, bool ASiblings)
{
  if (!AControl || !DC)
    return;
  TWinControl* parent = AControl->Parent();
  if (!parent)
  {
    // A control without a Parent may still sit in a window that belongs to one, so the parent is
    // looked up by handle. Its Controls list need not hold AControl, and the sibling loop relies
    // on finding it there, so siblings are left out.
    auto* windowed = dynamic_cast<TWinControl*>(AControl);
    if (windowed && windowed->HandleAllocated())
      parent = FindControl(GetParent(windowed->Handle()));
    ASiblings = false;
  }
  if (!parent)
    return;
  int32_t state = SaveDC(DC);
  TLeaveGuard restore([&] { RestoreDC(DC, state); });
  // The parent paints its whole client area, and this clip confines it to R. SaveDC above lets the
  // guard put the old clip back on each way out.
  IntersectClipRect(DC, R.Left, R.Top, R.Right, R.Bottom);
  TRect r = R;
  OffsetRect(r.AsRECT(), AControl->Left(), AControl->Top());
  RECT clip = R;
  if (!RectVisible(DC, &clip) || !parent->HandleAllocated() || !IsWindowVisible(parent->Handle()))
    return;
  // The difference of the two rectangles is just AControl's Left and Top, whatever part of the
  // control R covers.
  PaintParentInto(parent, DC, TPoint(r.Left - R.Left, r.Top - R.Top));
  if (!ASiblings)
    return;
  for (int32_t i = 0; i < parent->ControlCount(); ++i)
  {
    TControl* sibling = parent->Controls(i);
    // Controls run from back to front, so the loop stops at AControl: later ones lie above it and
    // are no part of its background. If AControl is hidden, the loop goes on through the rest.
    if (sibling == AControl)
    {
      if (AControl->Visible())
        break;
      continue;
    }
    // Only windowed siblings need this, since the parent's own WM_PAINT has already drawn the
    // windowless ones.
    if (auto* windowed = dynamic_cast<TWinControl*>(sibling))
      PaintSiblingInto(windowed, DC, TPoint(r.Left - R.Left - sibling->Left(), r.Top - R.Top - sibling->Top()));
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRControls

namespace
{
// The off-screen surface of a buffered paint. Making and freeing a bitmap for every paint costs
// more than many small controls spend drawing, so one surface of the main thread is kept and
// reused; a paint on another thread, one inside another paint, or one larger than the kept
// surface may be gets a surface of its own.
class TPaintBuffer
{
public:
  TPaintBuffer(HDC ADC, int32_t AWidth, int32_t AHeight)
  {
    // The area is worked out in 64 bits so that large sides cannot overflow. The limit is on area,
    // not on sides: 3000 by 600 is 1,800,000 pixels and fits within 2,073,600.
    FShared = !SharedBusy && GetCurrentThreadId() == MainThreadID && int64_t(AWidth) * AHeight <= MaxSharedArea;
    if (FShared)
    {
      // The kept surface grows on each side separately. One of 800 by 600 asked for 1000 by 200
      // becomes 1000 by 600, so wide and tall paints in turn do not remake it each time.
      if (!SharedDC || AWidth > SharedSize.cx || AHeight > SharedSize.cy)
        MakeShared(ADC, std::max<int32_t>(AWidth, SharedSize.cx), std::max<int32_t>(AHeight, SharedSize.cy));
      if (SharedDC)
      {
        SharedBusy = true;
        FDC = SharedDC;
        // Nothing of the last paint's state stays behind for this one.
        FSavedState = SaveDC(FDC);
        return;
      }
      // The kept surface could not be made, so this paint goes on with one of its own.
      FShared = false;
    }
    FDC = CreateCompatibleDC(ADC);
    FBitmap = CreateCompatibleBitmap(ADC, AWidth, AHeight);
    FOldBitmap = SelectObject(FDC, FBitmap);
  }
  ~TPaintBuffer()
  {
    if (FShared)
    {
      // This undoes the window origin and whatever else the paint set in the DC. The kept bitmap
      // was selected before SaveDC, so it stays selected.
      RestoreDC(FDC, FSavedState);
      SharedBusy = false;
      return;
    }
    // GDI does not delete a bitmap that is selected in a DC, so the old one goes back in first.
    SelectObject(FDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  TPaintBuffer(const TPaintBuffer&) = delete;
  TPaintBuffer& operator=(const TPaintBuffer&) = delete;
  HDC DC() const { return FDC; }

  static void ReleaseShared()
  {
    if (!SharedDC)
      return;
    SelectObject(SharedDC, SharedOldBitmap);
    DeleteObject(SharedBitmap);
    DeleteDC(SharedDC);
    SharedDC = nullptr;
    SharedBitmap = nullptr;
    SharedSize = TSize();
  }

private:
  static void MakeShared(HDC ADC, int32_t AWidth, int32_t AHeight)
  {
    // The old surface goes first, so two large bitmaps never exist together. If making the new one
    // fails, SharedDC stays null, which is how the constructor notices.
    ReleaseShared();
    HDC dc = CreateCompatibleDC(ADC);
    // The bitmap is made to match ADC, not dc: a new memory DC holds a monochrome bitmap, and
    // matching that would lose the colours.
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(ADC, AWidth, AHeight) : nullptr;
    if (!bitmap)
    {
      if (dc)
        DeleteDC(dc);
      return;
    }
    SharedDC = dc;
    SharedBitmap = bitmap;
    SharedOldBitmap = SelectObject(dc, bitmap);
    SharedSize = TSize(AWidth, AHeight);
  }

  // A full-HD window: larger paints are rare and would hold their memory for good.
  static constexpr int64_t MaxSharedArea = 1920 * 1080;
  static inline HDC SharedDC = nullptr;
  static inline HBITMAP SharedBitmap = nullptr;
  static inline HGDIOBJ SharedOldBitmap = nullptr;
  static inline TSize SharedSize;
  static inline bool SharedBusy = false;

  bool FShared = false;
  HDC FDC = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
  int FSavedState = 0;
};
} // namespace

void TVYRControls::BufferedPaint(TWinControl* AControl)
{
  PAINTSTRUCT ps;
  HWND window = AControl->Handle();
  HDC dc = BeginPaint(window, &ps);
  TLeaveGuard endPaint([&] { EndPaint(window, &ps); });
  TRect update(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  // Even with nothing to draw, the guard's EndPaint runs; BeginPaint has already validated the
  // window, so WM_PAINT does not come back at once.
  if (IsRectEmpty(update.AsRECT()))
    return;
  BOOL composition = FALSE;
  if (AControl->ControlState().Contains(csGlassPaint) && SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition)
  {
    HDC memory = nullptr;
    RECT r = ps.rcPaint;
    HPAINTBUFFER buffer = BeginBufferedPaint(dc, &r, BPBF_TOPDOWNDIB, nullptr, &memory);
    if (!buffer)
      return;
    // Declared after endPaint, this guard runs first, so the buffer is copied to dc before
    // EndPaint gives dc back.
    TLeaveGuard endBuffer([&] { EndBufferedPaint(buffer, TRUE); });
    AControl->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), reinterpret_cast<LPARAM>(memory));
    AControl->Perform(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    // Plain GDI drawing leaves alpha at 0, which glass shows as see-through, so the painted area
    // is set to 255. A control with csPaintBlackOpaqueOnGlass keeps the alpha its drawing left.
    if (!AControl->ControlStyle().Contains(csPaintBlackOpaqueOnGlass))
      BufferedPaintSetAlpha(buffer, &r, 255);
    return;
  }
  TPaintBuffer buffer(dc, update.Width(), update.Height());
  HDC memory = buffer.DC();
  // The control draws in client coordinates while the surface covers only the update area. For an
  // update of (100, 50, 180, 90) the surface need be only 80 by 40, and client point (100, 50)
  // lands on its first pixel. BitBlt below reads through the same origin.
  SetWindowOrgEx(memory, update.Left, update.Top, nullptr);
  AControl->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), reinterpret_cast<LPARAM>(memory));
  AControl->Perform(WM_PAINT, reinterpret_cast<WPARAM>(memory), 0);
  BitBlt(dc, update.Left, update.Top, update.Width(), update.Height(), memory, update.Left, update.Top, SRCCOPY);
}

void TVYRControls::ScaleChanging(TWinControl* AControl, bool& ASavedAutoSize)
{
  // Each call needs a matching ScaleChanged with the saved flag, or alignment stays disabled.
  // Until then AutoSize is off and anchors are held, so half-scaled bounds neither resize the
  // control nor become the base of the anchors.
  AControl->DisableAlign();
  ASavedAutoSize = AControl->AutoSize();
  for (int32_t i = 0; i < AControl->ControlCount(); ++i)
    AControl->Controls(i)->SetAnchorMove(true);
  AControl->SetAutoSize(false);
}

void TVYRControls::ScaleChanged(TWinControl* AControl, bool ASavedAutoSize)
{
  for (int32_t i = 0; i < AControl->ControlCount(); ++i)
  {
    TControl* child = AControl->Controls(i);
    child->SetAnchorMove(false);
    // The bounds themselves do not change. Setting them again, now that anchor moves are over,
    // makes the scaled position the new base of the anchor rules.
    child->UpdateBoundsRect(child->BoundsRect());
  }
  AControl->SetAutoSize(ASavedAutoSize);
  AControl->EnableAlign();
}

void TVYRControls::AlignControl(TControl* AControl, const TRect& R)
{
  TControlState state = AControl->ControlState();
  // If csAligning was already set, an outer alignment owns it and the guard leaves it alone.
  bool had = state.Contains(csAligning);
  AControl->SetControlState(state + TControlState{csAligning});
  TLeaveGuard done([&] {
    if (!had)
    {
      TControlState now = AControl->ControlState();
      now.Exclude(csAligning);
      AControl->SetControlState(now);
    }
  });
  AControl->SetBoundsRect(R);
}

void TVYRControls::UpdateMargins(TControl* AControl, const TRect& AValue)
{
  // The qualified name picks the inherited margins; a control such as TVYRGraphicControl has a
  // Margins of its own that would hide them.
  AControl->TControl::Margins()->SetBounds(AValue.Left, AValue.Top, AValue.Right, AValue.Bottom);
}

void TVYRControls::UpdateMargins(TControl* AControl, TVYRPadding* AValue, int32_t ADpi)
{
  UpdateMargins(AControl, AValue->GetScaledMargins(ADpi));
}

void TVYRControls::SetAlignWithMargins(TControl* AControl, bool AValue)
{
  AControl->SetAlignWithMargins(AValue);
}

bool TVYRControls::WndProc(TWinControl* AControl, TMessage& AMessage)
{
  if (AMessage.Msg != WM_SETCURSOR)
    return false;
  UpdateCursor(AControl, AMessage);
  // UpdateCursor leaves Result as it was when it declines, so True normally means the cursor was
  // set and the message is done.
  return AMessage.Result == 1;
}

namespace
{
TCursor AskCursor(TControl* AControl)
{
  TComPtr<IVYRCursorProvider> provider;
  if (Supports(AControl, provider))
    return provider->GetCursor(TVYRControlHelper::CalcCursorPos(AControl));
  return AControl->Cursor();
}
} // namespace

void TVYRControls::UpdateCursor(TWinControl* AControl, TMessage& AMessage)
{
  // Hits outside the client area, such as sizing borders, and messages about another window, such
  // as a child, are left to the normal handling.
  if (AControl->ComponentState().Contains(csDesigning) || LOWORD(AMessage.LParam) != HTCLIENT ||
      !AControl->HandleAllocated() || reinterpret_cast<HWND>(AMessage.WParam) != AControl->Handle() || !Screen)
    return;
  // A cursor set for the whole screen wins. Otherwise the control with the capture is asked, or
  // else the one under the mouse, and AControl itself when that gives crDefault.
  TCursor cursor = Screen->Cursor();
  if (cursor == crDefault)
  {
    TControl* control = GetCaptureControl();
    if (!control)
      control = AControl->ControlAtPos(TVYRControlHelper::CalcCursorPos(AControl), false, false, false);
    if (control)
      cursor = AskCursor(control);
    if (cursor == crDefault)
      cursor = AskCursor(AControl);
  }
  ::SetCursor(Screen->Cursors(cursor));
  AMessage.Result = 1;
}

void vyReleaseSharedPaintBuffer()
{
  // Must not be called from within a paint, which may be drawing on this surface. The next paint
  // that can share makes a new one.
  TPaintBuffer::ReleaseShared();
}
