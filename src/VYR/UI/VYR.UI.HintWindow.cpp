/*
 * Shows hints: a controller decides when a hint for an object appears and goes, and a hint window
 * measures, places and paints the text. Update stores the object, point and data and starts a
 * pause timer; its first tick creates and shows the window, its second hides it. A 10 ms watch
 * timer hides the hint earlier when the owner's form is no longer active or the window is no
 * longer visible. The window has to be at the DPI of its place before it is measured, because
 * font, margins and text layout follow that DPI.
 */
#include "VYR.UI.HintWindow.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.h"

#include <dwmapi.h>

VYR_IMPLEMENT_CLASS(TVYRStyleHint, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleHint)
  VYR_PROPERTY_INDEXED_RW(ColorBorder, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRHintWindow, THintWindow, &ComponentFactory<TVYRHintWindow>)
VYR_IMPLEMENT_CLASS(TVYRHintController, TComponent)

int32_t vyMenusActivePopupCount = 0;

namespace
{
// The hint's text layout takes the window's DPI (point sizes in the markup follow it); a layout
// otherwise keeps the DPI of the font it was made over.
class THintTextLayout : public TVYRTextLayout
{
  VYR_CLASS(THintTextLayout, TVYRTextLayout)
public:
  using TVYRTextLayout::TVYRTextLayout;
  void SetTargetDPI(int32_t AValue) { FTargetDPI = AValue; }
};
VYR_IMPLEMENT_CLASS(THintTextLayout, TVYRTextLayout)
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRHintData

void TVYRHintData::Reset()
{
  AlignHorz = hwhaLeft;
  AlignVert = hwvaOver;
  DelayBeforeShow = Application ? Application->HintPause() : 500;
  ScreenBounds = TRect();
  TextFont.clear();
  Text.clear();
}

// TVYRHintController::Update compares hint data, so a change of the delay or the font alone also
// ends the current hint and starts a new wait.
bool TVYRHintData::operator==(const TVYRHintData& AOther) const
{
  return AlignHorz == AOther.AlignHorz && AlignVert == AOther.AlignVert && DelayBeforeShow == AOther.DelayBeforeShow &&
         ScreenBounds == AOther.ScreenBounds && TextFont == AOther.TextFont && Text == AOther.Text;
}

// ---------------------------------------------------------------------------------------------
// TVYRStyleHint

void TVYRStyleHint::AfterConstruction()
{
  TVYRStyle::AfterConstruction();
  // Windows 8 draws square hints; before it they have rounded corners.
  FRadius = vyOSCheckVersion(6, 2) ? 0 : 3;
}

void TVYRStyleHint::InitializeResources()
{
  ColorBorder()->InitailizeDefaults(L"Hint.Colors.Border", false);
  ColorContent1()->InitailizeDefaults(L"Hint.Colors.Background1", false);
  ColorContent2()->InitailizeDefaults(L"Hint.Colors.Background2", false);
  ColorText()->InitailizeDefaults(L"Hint.Colors.Text", false);
}

// Null stands for a plain rectangular window. Otherwise the caller owns the region; UpdateRegion
// hands it on to the system.
HRGN TVYRStyleHint::CreateRegion(const TRect& R)
{
  if (FRadius <= 0)
    return nullptr;
  return CreateRoundRectRgn(R.Left + 1, R.Top + 1, R.Right, R.Bottom, FRadius, FRadius);
}

void TVYRStyleHint::Draw(TCanvas* ACanvas, const TRect& R)
{
  vyDrawGradient(ACanvas, R, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
  if (FRadius <= 0)
  {
    vyDrawFrame(ACanvas, R, ColorBorder()->GetValue());
    return;
  }
  // A clear brush makes RoundRect draw only its outline, which leaves the gradient visible.
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Pen()->SetColor(ColorBorder()->AsColor());
  const TRect inner(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  // Two outlines share the same straight edges and differ only at the corners: with a radius of 3
  // the corner ellipses are 6 and 3 pixels wide, which thickens the border there.
  ACanvas->RoundRect(inner.Left, inner.Top, inner.Right, inner.Bottom, 2 * FRadius, 2 * FRadius);
  ACanvas->RoundRect(inner.Left, inner.Top, inner.Right, inner.Bottom, FRadius, FRadius);
}

// ---------------------------------------------------------------------------------------------
// TVYRHintWindow

TVYRHintWindow::TVYRHintWindow(TComponent* AOwner) : THintWindow(AOwner)
{
  SetDoubleBuffered(true);
  FStyle = New<TVYRStyleHint>(static_cast<TPersistent*>(this));
  // The layout reads the canvas font from a copy: drawing gives the canvas the font of each
  // block, and a bold block must not become the font of the rest.
  FLayoutFont = New<TFont>();
  // ScaleForPPI casts FTextLayout to THintTextLayout without a check, so the field must hold that
  // class.
  FTextLayout = New<THintTextLayout>(FLayoutFont);
  FTextLayout->SetOptions(tloUnboundedHeight | tloWordWrap);
}

TVYRHintWindow::~TVYRHintWindow()
{
  // The layout was made over FLayoutFont, so it goes before the font.
  FreeAndNil(FTextLayout);
  FreeAndNil(FLayoutFont);
  FreeAndNil(FStyle);
}

void TVYRHintWindow::AfterConstruction()
{
  THintWindow::AfterConstruction();
  // The scale comes before the font, because InitFont converts the screen's hint font to the
  // window's current PPI.
  ScaleForPPI(Screen ? Screen->PixelsPerInch() : 96);
  InitFont(String());
}

int32_t TVYRHintWindow::Scaled(int32_t AValue) const
{
  return dpiApply(AValue, CurrentPPI());
}

// An empty text selects the screen's hint font, converted to the window's PPI. A given text is
// applied without conversion here, so the window must already have the DPI that text was made for.
void TVYRHintWindow::InitFont(const String& AFontText)
{
  if (!AFontText.empty())
    vyStringToFont(AFontText, Font());
  else if (Screen)
    TFontHelper(Font()).Assign(Screen->HintFont(), Screen->PixelsPerInch(), CurrentPPI());
}

void TVYRHintWindow::ScaleForPPI(int32_t ADpi)
{
  if (ADpi == CurrentPPI())
    return;
  ChangeScale(ADpi, CurrentPPI(), true);
  static_cast<THintTextLayout*>(FTextLayout)->SetTargetDPI(ADpi);
  FStyle->SetTargetDPI(ADpi);
}

void TVYRHintWindow::SetHintData(const String& AText, void*)
{
  FTextLayout->SetText(AText, TVYRTextFormatSettings::Formatted());
}

// Returns a rectangle at the origin that is 4 pixels lower than text plus margins need;
// ActivateHintData adds them back. With margins of 8 and 5, a text of 100 by 20 gives 116 by 26
// and later a window of 116 by 30.
TRect TVYRHintWindow::CalcHintRect(int32_t AMaxWidth, const String& AHint, void* AData)
{
  Canvas()->Font()->Assign(Font());
  FLayoutFont->Assign(Canvas()->Font());
  // The font object is changed in place, so values calculated with the earlier font have to be
  // dropped.
  FTextLayout->FlushCalculatedValues();
  // The width is where words wrap. The height of 2 is no limit, since the layout has
  // tloUnboundedHeight.
  FTextLayout->SetBounds(TRect(0, 0, AMaxWidth, 2));
  SetHintData(AHint, AData);
  // Measured on the shared canvas: the window need not exist to be measured.
  FTextLayout->Calculate(MeasureCanvas());
  const TSize size = FTextLayout->MeasureSize();
  return TRect(0, 0, size.cx + 2 * Scaled(8), size.cy + 2 * Scaled(5) - 4);
}

void TVYRHintWindow::ActivateHint(const TRect& ARect, const String& AHint)
{
  ActivateHintData(ARect, AHint, nullptr);
}

void TVYRHintWindow::ActivateHintData(const TRect& ARect, const String& AHint, void* AData)
{
  // A visible hint with the same text stays as it is, even if ARect has changed.
  if (AHint == Caption() && HandleAllocated() && IsWindowVisible(FHandle))
    return;
  TRect r = ARect;
  TMonitor* monitor = MonitorGet(r.TopLeft());
  const int32_t dpi = vyGetTargetDPI(r.TopLeft());
  if (dpi != CurrentPPI())
  {
    // A size measured at another DPI no longer fits. Only the top left corner of the rectangle is
    // kept and the text is measured again.
    ScaleForPPI(dpi);
    TRect size = CalcHintRect(Screen ? Screen->Width() / 3 : 300, AHint, AData);
    r = TRect(r.Left, r.Top, r.Left + size.Width(), r.Top + size.Height());
  }
  SetText(AHint);
  // This follows SetText because a caption change makes WndProc load the layout with the caption;
  // the text set here is the one that stays.
  SetHintData(AHint, AData);
  r.Bottom += 4;
  const int32_t width = r.Width(), height = r.Height();
  const TRect area = monitor ? monitor->BoundsRect() : TRect(r.Left, r.Top, r.Right, r.Bottom);
  // The left limit is applied last, so a hint wider than the monitor starts at its left edge. On a
  // monitor from 0 to 1920, a hint 200 wide at 1800 moves to 1720.
  int32_t left = std::max(std::min(r.Left, area.Right - width), area.Left);
  int32_t top = r.Top;
  // A hint that would leave the monitor at the bottom goes above the mouse cursor.
  if (r.Top + height > area.Bottom)
    top = MouseCursorPos().Y - MouseCursorSize().cy / 2 - height;
  // Without room above the cursor either, the top edge wins: a cursor at 50, 32 high, and a hint
  // 60 high give -26, which becomes 0.
  top = std::max(top, area.Top);
  SetBounds(left, top, width, height);
  HandleNeeded();
  UpdateRegion();
  SetWindowPos(FHandle, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE);
  ShowWindow(FHandle, SW_SHOWNOACTIVATE);
  // The window was shown by system calls and not through its Visible property, so the flag is set
  // by hand.
  FVisible = true;
  Invalidate();
}

void TVYRHintWindow::ShowFloatHint(const String& AText, const TRect& AScreenRect, TVYRHintWindowHorzAlignment AHorz,
    TVYRHintWindowVertAlignment AVert)
{
  // Scaling comes first because the measured size and the scaled gaps below depend on it.
  // ActivateHintData checks the DPI again at the hint's own corner, which may lie on another
  // monitor.
  ScaleForPPI(vyGetTargetDPI(AScreenRect.TopLeft()));
  const TRect size = CalcHintRect(Screen ? Screen->Width() / 3 : 300, AText, nullptr);
  const int32_t cx = size.Width(), cy = size.Height();
  int32_t x = 0, y = 0;
  switch (AHorz)
  {
  case hwhaLeft:
    // The text starts where the rectangle does.
    x = AScreenRect.Left - Scaled(8);
    break;
  case hwhaCenter:
    x = (AScreenRect.Left + AScreenRect.Right - cx) / 2;
    break;
  case hwhaRight:
    x = AScreenRect.Right - cx;
    break;
  }
  switch (AVert)
  {
  case hwvaAbove:
    // The window, 4 pixels taller than measured, ends 6 scaled pixels above the rectangle.
    y = AScreenRect.Top - cy - Scaled(6) - 4;
    break;
  case hwvaOver:
    // The 4 extra pixels count in the centring: for a rectangle from 100 to 140 and a cy of 26 the
    // window runs from 105 to 135.
    y = (AScreenRect.Top + AScreenRect.Bottom - cy - 4) / 2;
    break;
  case hwvaBelow:
    y = AScreenRect.Bottom + Scaled(6);
    break;
  }
  ActivateHint(TRect(x, y, x + cx, y + cy), AText);
}

void TVYRHintWindow::ShowFloatHint(const String& AText, TControl* AControl, TVYRHintWindowHorzAlignment AHorz,
    TVYRHintWindowVertAlignment AVert)
{
  const TRect client = AControl->GetClientRect();
  const TPoint origin = AControl->ClientToScreen(client.TopLeft());
  ShowFloatHint(AText, TRect(origin.X, origin.Y, origin.X + client.Width(), origin.Y + client.Height()), AHorz, AVert);
}

void TVYRHintWindow::ShowFloatHint(const String& AText, const TPoint& AScreenPoint)
{
  // Measured at the current PPI; ActivateHintData measures again if the point has another DPI.
  const TRect size = CalcHintRect(Screen ? Screen->Width() / 3 : 300, AText, nullptr);
  ActivateHint(TRect(AScreenPoint.X, AScreenPoint.Y, AScreenPoint.X + size.Width(), AScreenPoint.Y + size.Height()), AText);
}

void TVYRHintWindow::Hide()
{
  if (HandleAllocated())
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  FVisible = false;
}

void TVYRHintWindow::CreateParams(TCreateParams& AParams)
{
  THintWindow::CreateParams(AParams);
  // Assigned rather than added, so the base class's style bits are dropped; the border is drawn in
  // Paint.
  AParams.Style = WS_POPUP;
  if (auto* owner = dynamic_cast<TWinControl*>(Owner()))
    AParams.WndParent = owner->Handle();
}

void TVYRHintWindow::Paint()
{
  const TRect client = GetClientRect();
  FStyle->Draw(Canvas(), client);
  Canvas()->Font()->Assign(Font());
  Canvas()->Font()->SetColor(FStyle->ColorText()->AsColor());
  // Copied after the colour is set, so that the layout's font carries the style's text colour.
  FLayoutFont->Assign(Canvas()->Font());
  FTextLayout->FlushCalculatedValues();
  // These margins must match those in CalcHintRect, or the text would wrap differently than it was
  // measured.
  FTextLayout->SetBounds(TRect(client.Left + Scaled(8), client.Top + Scaled(5), client.Right - Scaled(8),
      client.Bottom - Scaled(5)));
  FTextLayout->Draw(Canvas());
}

void TVYRHintWindow::UpdateRegion()
{
  if (!HandleAllocated())
    return;
  // The system owns the region once it is set, and frees it with the window or the next one.
  SetWindowRgn(FHandle, FStyle->CreateRegion(TRect(0, 0, Width(), Height())), TRUE);
}

void TVYRHintWindow::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCPAINT:
    AMessage.Result = 0;
    return;
  case CM_TEXTCHANGED:
    FTextLayout->SetText(Caption(), TVYRTextFormatSettings::Formatted());
    break;
  case WM_SIZE:
    // The base class takes in the new size first, since UpdateRegion reads Width and Height.
    THintWindow::WndProc(AMessage);
    UpdateRegion();
    return;
  case WM_NCHITTEST:
    // HTTRANSPARENT passes the mouse on to the window below in the same thread.
    AMessage.Result = FHitTest ? HTCLIENT : HTTRANSPARENT;
    return;
  case WM_MOUSEWHEEL:
    Hide();
    return;
  default:
    break;
  }
  THintWindow::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRHintController

TVYRHintController::TVYRHintController() : TComponent(nullptr)
{
  FPauseTimer = New<TVYRTimer>([this](TObject*) { PauseTimerHandler(); }, 1000, false);
}

void TVYRHintController::BeforeDestruction()
{
  Cancel();
  FreeAndNil(FPauseTimer);
  TComponent::BeforeDestruction();
}

// Repeated calls with the same object, data and point leave a wait or a shown hint alone. After a
// refusal FObject is null, so the next call for an object tries again.
void TVYRHintController::Update(TObject* AObject, const TPoint& AScreenPoint, const TVYRHintData& AData)
{
  if (AObject != FObject || AData != FHintData || AScreenPoint != FPoint)
  {
    Cancel();
    if (CanShowHint(AObject, AData))
    {
      FObject = AObject;
      FHintData = AData;
      FState = hcsWaiting;
      FPauseTimer->SetInterval(static_cast<uint32_t>(std::max(AData.DelayBeforeShow, 1)));
      FPauseTimer->Restart();
    }
  }
  FPoint = AScreenPoint;
  FHintData = AData;
}

// Hide keeps FObject, so an unchanged Update does not bring an expired hint back. Clearing it here
// lets the same arguments start a new wait.
void TVYRHintController::Cancel()
{
  Hide();
  FObject = nullptr;
}

void TVYRHintController::Hide()
{
  if (FPauseTimer)
    FPauseTimer->SetEnabled(false);
  FreeAndNil(FWatchTimer);
  FState = hcsWaiting;
  if (FHintWindow)
  {
    // The field is cleared and the notification removed before Free, so that freeing the window
    // does not lead back into Hide through Notification.
    TVYRHintWindow* window = FHintWindow;
    FHintWindow = nullptr;
    window->RemoveFreeNotification(this);
    window->Free();
  }
}

// When this is False, PauseTimerHandler shows an hwvaOver hint near the mouse point instead of
// over its rectangle.
bool TVYRHintController::CanShowHintOverOwner()
{
  // Wine draws no layered hint over its owner reliably, and Windows 7 only with composition.
  if (IsWine())
    return false;
  if (vyOSCheckVersion(6, 1) && !vyOSCheckVersion(6, 2))
  {
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
  }
  return vyOSCheckVersion(6, 0);
}

bool TVYRHintController::CanShowHint(TObject* AObject, const TVYRHintData& AData)
{
  // GetOwnerForm fills this before IsFormActive reads it, so those two conditions must keep their
  // order.
  TCustomForm* form = nullptr;
  return Application && Application->ShowHint() && AObject && !AData.Text.empty() && GetOwnerForm(form) &&
         IsFormActive(form) && vyMenusActivePopupCount <= 0;
}

TVYRHintWindow* TVYRHintController::CreateHintWindow()
{
  return New<TVYRHintWindow>(GetOwnerControl());
}

bool TVYRHintController::GetOwnerForm(TCustomForm*& AForm)
{
  TControl* control = GetOwnerControl();
  AForm = control ? GetParentForm(control, true) : nullptr;
  return AForm != nullptr;
}

bool TVYRHintController::IsFormActive(TCustomForm* AForm)
{
  // A form inside a parent window counts as active whatever its own Active says.
  return AForm && (AForm->Active() || AForm->ParentWindow() != nullptr);
}

void TVYRHintController::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FHintWindow)
  {
    // The window's owner may free it first. With the field cleared, Hide only stops the timers and
    // does not free the window again.
    FHintWindow = nullptr;
    Hide();
  }
}

void TVYRHintController::PauseTimerHandler()
{
  // The second tick: the display time set at the end of the first one is over.
  if (FState == hcsShown)
  {
    Hide();
    return;
  }
  if (!FHintWindow)
  {
    FHintWindow = CreateHintWindow();
    FHintWindow->FreeNotification(this);
  }
  const TRect& bounds = FHintData.ScreenBounds;
  if (bounds.Right <= bounds.Left || bounds.Bottom <= bounds.Top || (FHintData.AlignVert == hwvaOver && !CanShowHintOverOwner()))
  {
    const TPoint p(FPoint.X, FPoint.Y + (Screen ? Screen->CursorHeightMargin() : 0));
    FHintWindow->InitFont(String());
    FHintWindow->ShowFloatHint(FHintData.Text, p);
  }
  else
  {
    // The hint data's font is the font at the DPI of the hint's place: the window takes that
    // DPI first, so that its rescale does not apply the DPI to that font a second time.
    FHintWindow->ScaleForPPI(vyGetTargetDPI(bounds.TopLeft()));
    FHintWindow->InitFont(FHintData.TextFont);
    FHintWindow->ShowFloatHint(FHintData.Text, FHintData.ScreenBounds, FHintData.AlignHorz, FHintData.AlignVert);
  }
  if (!FWatchTimer)
    FWatchTimer = New<TVYRTimer>([this](TObject*) { DeactivateTimerHandler(); }, 10);
  // The pause timer is still running, so its next tick, after this interval, ends the hint.
  FPauseTimer->SetInterval(static_cast<uint32_t>(Application ? std::max(Application->HintHidePause(), 1) : 2500));
  FState = hcsShown;
}

void TVYRHintController::DeactivateTimerHandler()
{
  TCustomForm* form = nullptr;
  // Without an owner form there is no activity to judge, so only the window's own state counts.
  // That also catches a window that hid itself on the mouse wheel.
  const bool formActive = !GetOwnerForm(form) || IsFormActive(form);
  if (!formActive || !FHintWindow || !FHintWindow->HandleAllocated() || !IsWindowVisible(FHintWindow->Handle()))
    Hide();
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_HintWindow_Initialization()
{
  // The application makes its hint windows by class.
  RegisterClass(TVYRHintWindow::StaticClass());
}

void VYR_UI_HintWindow_Finalization()
{
  UnRegisterClass(TVYRHintWindow::StaticClass());
}
