#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Core.Impl.Win32.h"

#include <dwmapi.h>
#include <uxtheme.h>

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRCustomOptionsPersistent, TVYRLockablePersistent)

// ---------------------------------------------------------------------------------------------
// Check-box states and option setters

TCheckBoxState TVYRCheckBoxStateHelper::Create(TVYRBoolean AValue)
{
  switch (AValue)
  {
  case TVYRBoolean::False:
    return cbUnchecked;
  case TVYRBoolean::True:
    return cbChecked;
  default:
    return cbGrayed;
  }
}

TCheckBoxState TVYRCheckBoxStateHelper::Create(bool AHasChecked, bool AHasUnchecked)
{
  if (AHasChecked && AHasUnchecked)
    return cbGrayed;
  return AHasChecked ? cbChecked : cbUnchecked;
}

TVYRBoolean TVYRCheckBoxStateHelper::ToBool(TCheckBoxState AState)
{
  switch (AState)
  {
  case cbUnchecked:
    return TVYRBoolean::False;
  case cbChecked:
    return TVYRBoolean::True;
  default:
    return TVYRBoolean::Default;
  }
}

void TVYRCustomOptionsPersistent::SetBooleanFieldValue(bool& AField, bool AValue, const TVYRPersistentChanges& AChanges)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(AChanges);
}

void TVYRCustomOptionsPersistent::SetIntegerFieldValue(int32_t& AField, int32_t AValue, const TVYRPersistentChanges& AChanges)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(AChanges);
}

void TVYRCustomOptionsPersistent::SetSingleFieldValue(float& AField, float AValue, const TVYRPersistentChanges& AChanges)
{
  if (AField == AValue && !std::isnan(AField) && !std::isnan(AValue))
    return;
  AField = AValue;
  Changed(AChanges);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and shift state

TShiftState vyGetShiftState()
{
  return KeyboardStateToShiftState();
}

bool vyIsAltKeyPressed()
{
  return GetKeyState(VK_MENU) < 0;
}

bool vyIsCtrlKeyPressed()
{
  return GetKeyState(VK_CONTROL) < 0;
}

WPARAM vyShiftStateToKeys(const TShiftState& AShift)
{
  WPARAM keys = 0;
  if (AShift.Contains(ssShift))
    keys |= MK_SHIFT;
  if (AShift.Contains(ssCtrl))
    keys |= MK_CONTROL;
  if (AShift.Contains(ssLeft))
    keys |= MK_LBUTTON;
  if (AShift.Contains(ssRight))
    keys |= MK_RBUTTON;
  if (AShift.Contains(ssMiddle))
    keys |= MK_MBUTTON;
  return keys;
}

bool vyIsShiftPressed(const TShiftState& AShift, const TShiftState& AExpected)
{
  for (TShiftStateItem modifier : {ssShift, ssAlt, ssCtrl})
    if (AExpected.Contains(modifier) && !AShift.Contains(modifier))
      return false;
  // Nothing held that is not expected.
  return (AShift - AExpected).IsEmpty();
}

bool vyIsDropDownCommand(uint16_t AKey, const TShiftState& AShift)
{
  TShiftState modifiers = AShift * TShiftState{ssShift, ssAlt, ssCtrl};
  return (AKey == VK_F4 && modifiers.IsEmpty()) || (AKey == VK_DOWN && modifiers == TShiftState{ssAlt});
}

// ---------------------------------------------------------------------------------------------
// Geometry and scrolling

int32_t vyCalculateScrollToDelta(int32_t A, int32_t B, int32_t C, int32_t D, TVYRScrollToMode AMode)
{
  switch (AMode)
  {
  case TVYRScrollToMode::MakeTop:
    return A - C;
  case TVYRScrollToMode::MakeCenter:
    return B - A < D - C ? (A + B) / 2 - (C + D) / 2 : A - C;
  default:
    if (A < C)
      return A - C;
    if (B <= D)
      return 0;
    // Bring the end into view without pushing the start out.
    return std::min(A - C, B - D);
  }
}

TPoint vyCalculateScrollToDelta(const TRect& AItem, const TRect& AView, TVYRScrollToMode AMode)
{
  return TPoint(vyCalculateScrollToDelta(AItem.Left, AItem.Right, AView.Left, AView.Right, AMode),
      vyCalculateScrollToDelta(AItem.Top, AItem.Bottom, AView.Top, AView.Bottom, AMode));
}

int32_t vyCalculateNextPageIndex(int32_t AIndex, int32_t AFirstVisible, int32_t ALastVisible, bool ADown)
{
  if (AFirstVisible < 0 || ALastVisible < 0)
    return AIndex;
  int32_t page = ALastVisible - AFirstVisible;
  if (ADown)
    return AIndex != ALastVisible ? ALastVisible : AIndex + page;
  return AIndex != AFirstVisible ? AFirstVisible : AIndex - page;
}

int32_t GetElementWidthIncludeOffset(const TRect& R, int32_t ADpi)
{
  int32_t width = R.Width();
  return width > 0 ? width + dpiApply(5, ADpi) : width;
}

uint8_t vyOpacityToAlphaBlendValue(int32_t APercent)
{
  // Outside 0..100 the byte would wrap (150 % gave 119): the percentage is clamped first.
  return static_cast<uint8_t>(MulDiv(240, std::clamp(APercent, 0, 100), 100) + 15);
}

TPoint vyMapPoint(TWinControl* AFrom, TWinControl* ATo, const TPoint& P)
{
  POINT p{P.X, P.Y};
  MapWindowPoints(AFrom ? AFrom->Handle() : nullptr, ATo ? ATo->Handle() : nullptr, &p, 1);
  return TPoint(p.x, p.y);
}

TRect vyMapRect(TWinControl* AFrom, TWinControl* ATo, const TRect& R)
{
  RECT r = R;
  MapWindowPoints(AFrom ? AFrom->Handle() : nullptr, ATo ? ATo->Handle() : nullptr, reinterpret_cast<POINT*>(&r), 2);
  return TRect(r);
}

// ---------------------------------------------------------------------------------------------
// Controls and focus

bool vyIsChildOrSelf(TControl* AControl, TControl* AChild)
{
  for (TControl* c = AChild; c; c = c->Parent())
    if (c == AControl)
      return true;
  return false;
}

TWinControl* vyGetContainer(TWinControl* AControl)
{
  TComPtr<IVYRInnerControl> inner;
  if (AControl && Supports(AControl, inner))
    if (TWinControl* outer = inner->GetInnerContainer())
      return outer;
  return AControl;
}

HWND vyGetFocus()
{
  return GetFocus();
}

void vySetFocus(HWND AWindow)
{
  SetFocus(AWindow);
}

HWND vySaveFocus()
{
  HWND wnd = GetFocus();
  if (!wnd)
    wnd = GetForegroundWindow();
  TComPtr<IVYRInnerControl> inner;
  if (TWinControl* control = FindControl(wnd); control && Supports(control, inner))
    if (TWinControl* outer = inner->GetInnerContainer(); outer && outer->HandleAllocated())
      return outer->Handle();
  return wnd;
}

bool vyRestoreFocus(HWND AWindow)
{
  if (!AWindow || !IsWindow(AWindow))
    return false;
  DWORD process = 0;
  GetWindowThreadProcessId(AWindow, &process);
  if (process == GetCurrentProcessId())
    SetFocus(AWindow);
  else
    SetForegroundWindow(AWindow);
  return true;
}

bool vySafeSetFocus(TWinControl* AControl)
{
  try
  {
    if (AControl && AControl->CanFocus())
    {
      AControl->SetFocus();
      return true;
    }
  }
  catch (...)
  {
    // Focusing is a courtesy here: a control that refuses stays unfocused.
  }
  return false;
}

int32_t vySaveDC(TCanvas* ACanvas)
{
  return SaveDC(ACanvas->Handle());
}

void vyRestoreDC(TCanvas* ACanvas, int32_t ASaved)
{
  RestoreDC(ACanvas->Handle(), ASaved);
  ACanvas->Refresh();
}

TControl* CreateControl(TClass AClass, TWinControl* AParent, const TRect& R, TAlign AAlign, TAnchors AAnchors)
{
  auto* control = static_cast<TControl*>(CreateComponent(AClass, AParent));
  TFreeGuard<TControl> guard(control);
  control->SetParent(AParent);
  control->SetBoundsRect(R);
  control->SetAlign(AAlign);
  if (AAlign == alNone)
    control->SetAnchors(AAnchors);
  return guard.Release();
}

bool CallCustomDrawEvent(TObject* ASender, const TVYRCustomDrawEvent& AEvent, TCanvas* ACanvas, const TRect& R)
{
  bool handled = false;
  if (AEvent)
    AEvent(ASender, ACanvas, R, handled);
  return handled;
}

void vyDesignerSetModified(TObject*) {}

namespace
{
// Constant-initialised: nil is the system's beep.
TVYRMessageBeepProc MessageBeepProc = nullptr;
} // namespace

void vyMessageBeep(uint32_t AType)
{
  if (MessageBeepProc)
    MessageBeepProc(AType);
  else
    MessageBeep(AType);
}

TVYRMessageBeepProc vySetMessageBeepProc(TVYRMessageBeepProc AProc)
{
  TVYRMessageBeepProc previous = MessageBeepProc;
  MessageBeepProc = AProc;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Background, content and hatch styles

VYR_IMPLEMENT_CLASS(TVYRStyleBackground, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleBackground)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleContent, TVYRStyleBackground)

VYR_PUBLISHED_BEGIN(TVYRStyleContent)
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDisabled, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleHatch, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleHatch)
  VYR_PROPERTY_INDEXED_RW(ColorBorder, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent1, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent2, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

namespace
{
bool IsColorSet(TAlphaColor AColor)
{
  return AColor != TAlphaColorHelper::None && AColor != TAlphaColorHelper::Default;
}
} // namespace

bool vyIsSemitransparentFill(TAlphaColor AColor1, TAlphaColor AColor2)
{
  return (IsColorSet(AColor1) && (AColor1 >> 24) < 255) || (IsColorSet(AColor2) && (AColor2 >> 24) < 255);
}

void TVYRStyleBackground::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Common.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
  ColorContent1()->InitailizeDefaults(L"Common.Colors.Background1", true);
  ColorContent2()->InitailizeDefaults(L"Common.Colors.Background2", true);
}

void TVYRStyleBackground::Draw(TCanvas* ACanvas, const TRect& R, bool ATransparent, TVYRBorders ABorders)
{
  if (!ATransparent)
    DrawContent(ACanvas, R);
  DrawBorder(ACanvas, R, ABorders);
}

void TVYRStyleBackground::DrawContent(TCanvas* ACanvas, const TRect& R)
{
  vyDrawGradient(ACanvas, R, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
}

void TVYRStyleBackground::DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  vyDrawComplexFrame(ACanvas, R, ColorBorder1()->AsColor(), ColorBorder2()->AsColor(), ABorders);
}

bool TVYRStyleBackground::IsTransparentBackground()
{
  return vyIsSemitransparentFill(ColorContent1()->GetValue(), ColorContent2()->GetValue());
}

void TVYRStyleContent::InitializeResources()
{
  TVYRStyleBackground::InitializeResources();
  ColorText()->InitailizeDefaults(L"Common.Colors.Text", false);
  ColorTextDisabled()->InitailizeDefaults(L"Common.Colors.TextDisabled", false);
}

TColor TVYRStyleContent::GetTextColor(bool AEnabled)
{
  return AEnabled ? ColorText()->AsColor() : ColorTextDisabled()->AsColor();
}

void TVYRStyleHatch::InitializeResources()
{
  ColorBorder()->InitailizeDefaults(L"Common.Colors.Border1", false);
  ColorContent1()->InitailizeDefaults(L"Common.Colors.Hatch1", TColor(0xFFFFFF));
  ColorContent2()->InitailizeDefaults(L"Common.Colors.Hatch2", TColor(0xBFBFBF));
}

void TVYRStyleHatch::Draw(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders, int32_t ACellSize)
{
  vyDrawHatch(ACanvas->Handle(), R, ColorContent1()->AsColor(), ColorContent2()->AsColor(), ACellSize);
  vyDrawFrameEx(ACanvas, R, ColorBorder()->AsColor(), ABorders, 1);
}

void TVYRStyleHatch::DrawColorPreview(TCanvas* ACanvas, const TRect& R, TAlphaColor AColor)
{
  vyDrawColorPreview(ACanvas, R, AColor, ColorBorder()->AsColor(), ColorContent1()->AsColor(), ColorContent2()->AsColor());
}

// ---------------------------------------------------------------------------------------------
// Side values

VYR_IMPLEMENT_CLASS(TVYRPadding, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRPadding)
  VYR_PROPERTY(All).Stored<&TVYRPadding::IsAllStored>(),
  VYR_PROPERTY(Bottom).Stored<&TVYRPadding::IsSideStored<0>>(),
  VYR_PROPERTY(Left).Stored<&TVYRPadding::IsSideStored<1>>(),
  VYR_PROPERTY(Right).Stored<&TVYRPadding::IsSideStored<2>>(),
  VYR_PROPERTY(Top).Stored<&TVYRPadding::IsSideStored<3>>(),
  VYR_PROPERTY(Scalable).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRMargins, TVYRPadding)

TVYRPadding::TVYRPadding(int32_t ADefault) : FDefault(ADefault)
{
  for (int32_t& side : FSides)
    side = ADefault;
}

void TVYRPadding::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

int32_t TVYRPadding::All() const
{
  return IsAllEqual() ? FSides[0] : 0;
}

void TVYRPadding::SetAll(int32_t AValue)
{
  if (IsAllEqual() && FSides[0] == AValue)
    return;
  for (int32_t& side : FSides)
    side = AValue;
  Changed();
}

void TVYRPadding::SetSide(int32_t AIndex, int32_t AValue)
{
  if (FSides[AIndex] == AValue)
    return;
  FSides[AIndex] = AValue;
  Changed();
}

void TVYRPadding::SetScalable(bool AValue)
{
  if (FScalable == AValue)
    return;
  FScalable = AValue;
  Changed();
}

void TVYRPadding::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRPadding*>(ASource))
  {
    std::copy(std::begin(source->FSides), std::end(source->FSides), std::begin(FSides));
    Changed();
  }
  else if (auto* margins = dynamic_cast<TMargins*>(ASource))
  {
    SetLeft(margins->Left());
    SetTop(margins->Top());
    SetRight(margins->Right());
    SetBottom(margins->Bottom());
  }
  else
    TPersistent::Assign(ASource);
}

TRect TVYRPadding::GetMargins() const
{
  return TRect(Left(), Top(), Right(), Bottom());
}

void TVYRPadding::SetMargins(const TRect& AValue)
{
  SetBottom(AValue.Bottom);
  SetLeft(AValue.Left);
  SetRight(AValue.Right);
  SetTop(AValue.Top);
}

TRect TVYRPadding::GetScaledMargins(int32_t ADpi) const
{
  TRect result = GetMargins();
  if (!FScalable || ADpi == 96)
    return result;
  float s = static_cast<float>(ADpi) / 96.0f;
  auto scale = [s](int32_t AValue) { return static_cast<int32_t>(std::trunc(static_cast<float>(AValue) * s)); };
  return TRect(scale(result.Left), scale(result.Top), scale(result.Right), scale(result.Bottom));
}

bool TVYRPadding::IsStored() const
{
  if (IsAllStored() || !FScalable)
    return true;
  return !IsAllEqual() && std::any_of(std::begin(FSides), std::end(FSides), [this](int32_t s) { return s != FDefault; });
}

// ---------------------------------------------------------------------------------------------
// Routines of the bases

void vyInvalidateRect(TWinControl* AControl, const TRect& R, bool AErase)
{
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
  OffsetWindowOrgEx(DC, AOffset.X, AOffset.Y, &saved);
  TLeaveGuard restore([&] { SetWindowOrgEx(DC, saved.x, saved.y, nullptr); });
  TControlState state = AParent->ControlState();
  AParent->SetControlState(state + TControlState{csPaintCopy});
  TLeaveGuard clear([&] {
    TControlState now = AParent->ControlState();
    now.Exclude(csPaintCopy);
    AParent->SetControlState(now);
  });
  AParent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(DC));
  AParent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
}

void PaintSiblingInto(TWinControl* AControl, HDC DC, const TPoint& AOffset)
{
  if (!AControl->Visible() || !AControl->HandleAllocated())
    return;
  PaintParentInto(AControl, DC, AOffset);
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
    auto* windowed = dynamic_cast<TWinControl*>(AControl);
    if (windowed && windowed->HandleAllocated())
      parent = FindControl(GetParent(windowed->Handle()));
    ASiblings = false;
  }
  if (!parent)
    return;
  int32_t state = SaveDC(DC);
  TLeaveGuard restore([&] { RestoreDC(DC, state); });
  IntersectClipRect(DC, R.Left, R.Top, R.Right, R.Bottom);
  TRect r = R;
  OffsetRect(r.AsRECT(), AControl->Left(), AControl->Top());
  RECT clip = R;
  if (!RectVisible(DC, &clip) || !parent->HandleAllocated() || !IsWindowVisible(parent->Handle()))
    return;
  PaintParentInto(parent, DC, TPoint(r.Left - R.Left, r.Top - R.Top));
  if (!ASiblings)
    return;
  for (int32_t i = 0; i < parent->ControlCount(); ++i)
  {
    TControl* sibling = parent->Controls(i);
    if (sibling == AControl)
    {
      if (AControl->Visible())
        break;
      continue;
    }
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
    FShared = !SharedBusy && GetCurrentThreadId() == MainThreadID && int64_t(AWidth) * AHeight <= MaxSharedArea;
    if (FShared)
    {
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
      RestoreDC(FDC, FSavedState);
      SharedBusy = false;
      return;
    }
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
    ReleaseShared();
    HDC dc = CreateCompatibleDC(ADC);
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
    TLeaveGuard endBuffer([&] { EndBufferedPaint(buffer, TRUE); });
    AControl->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), reinterpret_cast<LPARAM>(memory));
    AControl->Perform(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    if (!AControl->ControlStyle().Contains(csPaintBlackOpaqueOnGlass))
      BufferedPaintSetAlpha(buffer, &r, 255);
    return;
  }
  TPaintBuffer buffer(dc, update.Width(), update.Height());
  HDC memory = buffer.DC();
  SetWindowOrgEx(memory, update.Left, update.Top, nullptr);
  AControl->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), reinterpret_cast<LPARAM>(memory));
  AControl->Perform(WM_PAINT, reinterpret_cast<WPARAM>(memory), 0);
  BitBlt(dc, update.Left, update.Top, update.Width(), update.Height(), memory, update.Left, update.Top, SRCCOPY);
}

void TVYRControls::ScaleChanging(TWinControl* AControl, bool& ASavedAutoSize)
{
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
    child->UpdateBoundsRect(child->BoundsRect());
  }
  AControl->SetAutoSize(ASavedAutoSize);
  AControl->EnableAlign();
}

void TVYRControls::AlignControl(TControl* AControl, const TRect& R)
{
  TControlState state = AControl->ControlState();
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
  if (AControl->ComponentState().Contains(csDesigning) || LOWORD(AMessage.LParam) != HTCLIENT ||
      !AControl->HandleAllocated() || reinterpret_cast<HWND>(AMessage.WParam) != AControl->Handle() || !Screen)
    return;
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

// ---------------------------------------------------------------------------------------------
// TVYRControlHelper

LRESULT TVYRControlHelper::BroadcastRecursive(TControl* AControl, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  LRESULT result = AControl->Perform(AMsg, AWParam, ALParam);
  if (result != 0)
    return result;
  if (auto* windowed = dynamic_cast<TWinControl*>(AControl))
    for (int32_t i = 0; i < windowed->ControlCount() && result == 0; ++i)
      result = BroadcastRecursive(windowed->Controls(i), AMsg, AWParam, ALParam);
  return result;
}

TPoint TVYRControlHelper::CalcCursorPos(TControl* AControl)
{
  POINT p{};
  GetCursorPos(&p);
  return AControl->ScreenToClient(TPoint(p.x, p.y));
}

int32_t TVYRControlHelper::ControlWidth(TControl* AControl)
{
  TMargins* m = AControl->TControl::Margins();
  return AControl->Width() + (AControl->AlignWithMargins() ? m->Left() + m->Right() : 0);
}

int32_t TVYRControlHelper::ControlHeight(TControl* AControl)
{
  TMargins* m = AControl->TControl::Margins();
  return AControl->Height() + (AControl->AlignWithMargins() ? m->Top() + m->Bottom() : 0);
}

void TVYRControlHelper::PaintTo(TControl* AControl, TCanvas* ACanvas, int32_t X, int32_t Y)
{
  if (dynamic_cast<TWinControl*>(AControl))
  {
    AControl->PaintTo(ACanvas, X, Y);
    return;
  }
  HDC dc = ACanvas->Handle();
  POINT saved;
  OffsetWindowOrgEx(dc, -X, -Y, &saved);
  TControlState state = AControl->ControlState();
  AControl->SetControlState(state + TControlState{csPaintCopy});
  TLeaveGuard done([&] {
    TControlState now = AControl->ControlState();
    now.Exclude(csPaintCopy);
    AControl->SetControlState(now);
    SetWindowOrgEx(dc, saved.x, saved.y, nullptr);
  });
  AControl->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
}

// ---------------------------------------------------------------------------------------------
// TVYROrderedAlign

namespace
{
int32_t AlignWeight(TAlign AAlign)
{
  switch (AAlign)
  {
  case alTop:
    return 0;
  case alBottom:
    return 1;
  case alLeft:
    return 2;
  case alRight:
    return 3;
  case alClient:
    return 4;
  case alNone:
    return 5;
  default:
    return 6;
  }
}

struct TAlignEntry
{
  TControl* Control;
  int32_t Weight;
  int32_t Order;
  int32_t Position;
};

// One list kept between calls; a nested call makes its own.
std::vector<TAlignEntry> GSpareAlignList;
bool GSpareAlignListInUse = false;

void ApplyOrdered(TWinControl* AParent, TRect& R, std::vector<TAlignEntry>& AList)
{
  AList.clear();
  bool designing = AParent->ComponentState().Contains(csDesigning);
  for (int32_t i = 0; i < AParent->ControlCount(); ++i)
  {
    TControl* c = AParent->Controls(i);
    if (!(c->Visible() || designing || c->Align() == alNone))
      continue;
    int32_t position = 0;
    switch (c->Align())
    {
    case alTop:
      position = c->Top();
      break;
    case alBottom:
      position = -c->Top();
      break;
    case alLeft:
      position = c->Left();
      break;
    case alRight:
      position = -c->Left();
      break;
    default:
      break;
    }
    AList.push_back({c, AlignWeight(c->Align()), TVYROrderedAlign::GetOrder(c), position});
  }
  if (AList.size() > 1)
    std::stable_sort(AList.begin(), AList.end(), [](const TAlignEntry& A, const TAlignEntry& B) {
      if (A.Weight != B.Weight)
        return A.Weight < B.Weight;
      if (A.Order != B.Order)
        return A.Order < B.Order;
      return A.Position < B.Position;
    });
  if (!AList.empty())
  {
    AParent->AdjustClientRect(R);
    TPoint parentSize = AParent->AlignParentSize();
    AParent->RunAsAlignment([&] {
      for (const TAlignEntry& entry : AList)
      {
        if (entry.Control->Align() == alClient)
          AParent->SetAlignedBounds(entry.Control, R);
        else
          AParent->ArrangeControl(entry.Control, parentSize, entry.Control->Align(), R);
      }
    });
  }
}

// Reaches the protected steps of the windowed control after the alignment.
class TAlignAccess : public TWinControl
{
public:
  static void Finish(TWinControl* AParent)
  {
    static_cast<TAlignAccess*>(AParent)->ControlsAligned();
    if (AParent->Showing())
      AParent->AdjustSize();
  }
};
} // namespace

void TVYROrderedAlign::Apply(TWinControl* AParent, TRect& R)
{
  if (GSpareAlignListInUse)
  {
    std::vector<TAlignEntry> own;
    ApplyOrdered(AParent, R, own);
  }
  else
  {
    GSpareAlignListInUse = true;
    TLeaveGuard release([] { GSpareAlignListInUse = false; });
    ApplyOrdered(AParent, R, GSpareAlignList);
  }
  TAlignAccess::Finish(AParent);
}

int32_t TVYROrderedAlign::GetOrder(TControl* AControl)
{
  if (auto* g = dynamic_cast<TVYRGraphicControl*>(AControl))
    return g->AlignOrder();
  if (auto* w = dynamic_cast<TVYRCustomControl*>(AControl))
    return w->AlignOrder();
  PPropInfo info = GetPropInfo(AControl, L"AlignOrder");
  return info ? static_cast<int32_t>(GetOrdProp(AControl, info)) : 0;
}

void TVYROrderedAlign::SetOrder(TControl* AControl, int32_t AValue)
{
  if (PPropInfo info = GetPropInfo(AControl, L"AlignOrder"))
    SetOrdProp(AControl, info, AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRMouseTracker

VYR_IMPLEMENT_CLASS(TVYRMouseTracker, TVYRTimerListOf<IVYRMouseTracking*>)

TVYRMouseTracker* TVYRMouseTracker::FInstance = nullptr;

TVYRMouseTracker* TVYRMouseTracker::Get()
{
  if (!FInstance)
  {
    FInstance = New<TVYRMouseTracker>();
    FInstance->SetInterval(50);
  }
  return FInstance;
}

void TVYRMouseTracker::Start(IVYRMouseTracking* AIntf)
{
  Get()->Add(AIntf);
}

void TVYRMouseTracker::Release(IVYRMouseTracking* AIntf)
{
  if (FInstance)
    FInstance->Remove(AIntf);
}

void TVYRMouseTracker::Release(TObject* AObject)
{
  IVYRMouseTracking* intf = nullptr;
  if (FInstance && AObject && AObject->GetInterface(IIDOf<IVYRMouseTracking>(), reinterpret_cast<void**>(&intf)))
    Release(intf);
}

void TVYRMouseTracker::Shutdown()
{
  FreeAndNil(FInstance);
}

void TVYRMouseTracker::DoAdding(IVYRMouseTracking* const& AItem)
{
  AItem->MouseEnter();
}

void TVYRMouseTracker::TimerObject(IVYRMouseTracking* const& AItem)
{
  if (AItem->IsMouseAtControl())
    return;
  IVYRMouseTracking* item = AItem;
  Remove(item);
  item->MouseLeave();
}

// ---------------------------------------------------------------------------------------------
// TVYRMouseWheel

int32_t TVYRMouseWheel::ScrollLines = 1;
int32_t TVYRMouseWheel::ScrollLinesAlt = 2;
int32_t TVYRMouseWheel::ScrollLinesCtrl = 4;

int32_t TVYRMouseWheel::GetScrollLines(const TShiftState& AShift)
{
  int32_t result = AShift.Contains(ssCtrl) ? ScrollLinesCtrl : AShift.Contains(ssAlt) ? ScrollLinesAlt : ScrollLines;
  if (result <= 0)
    result = Mouse ? Mouse->WheelScrollLines() : 3;
  return result;
}

TMessage TVYRMouseWheel::HWheelToVWheel(const TMessage& AMessage)
{
  TMessage result = AMessage;
  result.Msg = WM_MOUSEWHEEL;
  uint16_t keys = static_cast<uint16_t>(GET_KEYSTATE_WPARAM(AMessage.WParam) | MK_SHIFT);
  int16_t delta = static_cast<int16_t>(-GET_WHEEL_DELTA_WPARAM(AMessage.WParam));
  result.WParam = MAKEWPARAM(keys, static_cast<uint16_t>(delta));
  result.Result = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Shared steps of the two bases

namespace
{
void UnlinkControl(TComponent* AControl)
{
  TVYRMouseTracker::Release(static_cast<TObject*>(AControl));
  if (vyObjectLinksRelease)
    vyObjectLinksRelease(AControl);
  AnimationManager()->RemoveOwner(static_cast<TObject*>(AControl));
}

// The hint of CM_HINTSHOW shows in the styled window unless the handling chose a window class
// of its own; the hint text is the one for the cursor position.
TPoint HintCursorPos(TMessage& AMessage, String*& AHint)
{
  auto* info = reinterpret_cast<THintInfo*>(AMessage.LParam);
  if (info && info->HintWindowClass == THintWindow::StaticClass())
    info->HintWindowClass = TVYRHintWindow::StaticClass();
  AHint = info ? &info->HintStr : nullptr;
  return info ? info->CursorPos : TPoint();
}

// The default size for a side that is still 0 after construction.
void ApplyDefaultSize(TControl* AControl, const TSize& ASize)
{
  if (AControl->Width() == 0 || AControl->Height() == 0)
    AControl->SetBounds(AControl->Left(), AControl->Top(), ASize.cx, ASize.cy);
}

void SetAlignOrderField(TControl* AControl, int32_t& AField, int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (AField == AValue)
    return;
  AField = AValue;
  AControl->RequestAlign();
}

template <class C>
void LinkCollection(C* AControl, TVYRCustomResourceCollection*& AField, TVYRCustomResourceCollection* AValue)
{
  if (vyResourceCollectionFieldSet(AField, AControl, static_cast<IVYRResourceChangeListener*>(AControl), AValue))
    AControl->ResourceChanged(AField, nullptr);
}

// The cursor lies in the client rectangle and the control answers the hit test there.
bool CursorHitsControl(TControl* AControl)
{
  TPoint p = TVYRControlHelper::CalcCursorPos(AControl);
  return PtInRect(AControl->GetClientRect().AsRECT(), POINT{p.X, p.Y}) &&
         AControl->Perform(CM_HITTEST, 0, MAKELPARAM(static_cast<uint16_t>(p.X), static_cast<uint16_t>(p.Y))) != 0;
}

void FireHint(const TVYRGetHintEvent& AEvent, TObject* ASender, const TPoint& P, String& AHint)
{
  if (AEvent)
    AEvent(ASender, P.X, P.Y, AHint);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRGraphicControl

VYR_IMPLEMENT_CLASS_F(TVYRGraphicControl, TGraphicControl, &ComponentFactory<TVYRGraphicControl>)

VYR_PUBLISHED_BEGIN(TVYRGraphicControl)
  VYR_PROPERTY(AlignOrder).Default(0),
  VYR_PROPERTY(Margins).Stored<&TVYRGraphicControl::IsMarginsStored>(),
  VYR_PROPERTY_FIELD(OnBoundsChanged, OnBoundsChanged),
  VYR_PROPERTY_FIELD(OnGetHint, OnGetHint),
VYR_PUBLISHED_END

TVYRGraphicControl::TVYRGraphicControl(TComponent* AOwner) : TGraphicControl(AOwner), FMargins(New<TVYRMargins>(3))
{
  FMargins->SetOnChange([this](TObject* Sender) { MarginsChangeHandler(Sender); });
}

TVYRGraphicControl::~TVYRGraphicControl()
{
  FreeAndNil(FMargins);
}

void TVYRGraphicControl::AfterConstruction()
{
  TGraphicControl::AfterConstruction();
  ApplyDefaultSize(this, FDefaultSize);
  MarginsChangeHandler(nullptr);
  UpdateTransparency();
}

void TVYRGraphicControl::BeforeDestruction()
{
  TGraphicControl::BeforeDestruction();
  RemoveFreeNotifications();
  SetResourceCollection(nullptr);
  UnlinkControl(this);
}

void TVYRGraphicControl::SetAlignOrder(int32_t AValue)
{
  SetAlignOrderField(this, FAlignOrder, AValue);
}

void TVYRGraphicControl::SetResourceCollection(TVYRCustomResourceCollection* AValue)
{
  LinkCollection(this, FResourceCollection, AValue);
}

void TVYRGraphicControl::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  if (ASender == FResourceCollection)
    ResourceCollectionChanged();
  ResourceChanged();
}

void TVYRGraphicControl::ResourceChanged()
{
  if (IsDestroying())
    return;
  AdjustSize();
  UpdateTransparency();
  Invalidate();
}

void TVYRGraphicControl::ResourceCollectionChanged()
{
  TVYRStyle::Refresh(this);
}

void TVYRGraphicControl::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  vyApplyColorSchemaForPublishedProperties(this, AValue);
}

void TVYRGraphicControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  TGraphicControl::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FResourceCollection && AComponent)
    SetResourceCollection(nullptr);
}

void TVYRGraphicControl::MarginsChangeHandler(TObject*)
{
  TVYRControls::UpdateMargins(this, FMargins, CurrentPPI());
}

void TVYRGraphicControl::BoundsChanged()
{
  if (OnBoundsChanged)
    OnBoundsChanged(this);
}

void TVYRGraphicControl::DoGetHint(const TPoint& P, String& AHint)
{
  FireHint(OnGetHint, this, P, AHint);
}

void TVYRGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  BoundsChanged();
}

void TVYRGraphicControl::AdjustSize()
{
  TGraphicControl::AdjustSize();
  if (AutoSize())
    RequestAlign();
}

void TVYRGraphicControl::Loaded()
{
  TGraphicControl::Loaded();
  AdjustSize();
}

void TVYRGraphicControl::Resize()
{
  TGraphicControl::Resize();
  if (!IsDestroying())
    BoundsChanged();
}

void TVYRGraphicControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  TGraphicControl::ChangeScale(M, D, AIsDpiChange);
  SetTargetDPI(CurrentPPI());
  MarginsChangeHandler(nullptr);
}

void TVYRGraphicControl::InvalidateRect(const TRect& R)
{
  if (Parent() && !IsDestroying())
  {
    TRect r = R;
    OffsetRect(r.AsRECT(), Left(), Top());
    vyInvalidateRect(Parent(), r, true);
  }
}

bool TVYRGraphicControl::IsMouseAtControl()
{
  if (!Parent() || !Parent()->HandleAllocated())
    return false;
  if (GetCaptureControl() == this)
    return true;
  return CursorHitsControl(this);
}

void TVYRGraphicControl::MouseEnter()
{
  FMouseInControl = true;
  if (OnTrackedMouseEnter)
    OnTrackedMouseEnter(this);
}

void TVYRGraphicControl::MouseLeave()
{
  if (OnTrackedMouseLeave)
    OnTrackedMouseLeave(this);
  FMouseInControl = false;
}

void TVYRGraphicControl::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TGraphicControl::MouseMove(AShift, X, Y);
  TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
}

void TVYRGraphicControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_HINTSHOW:
  {
    TGraphicControl::WndProc(AMessage);
    String* hint;
    TPoint p = HintCursorPos(AMessage, hint);
    if (hint)
      DoGetHint(p, *hint);
    return;
  }
  case CM_FONTCHANGED:
    TGraphicControl::WndProc(AMessage);
    ResourceChanged();
    return;
  case CM_TEXTCHANGED:
    TGraphicControl::WndProc(AMessage);
    Invalidate();
    return;
  case WM_ERASEBKGND:
    AMessage.Result = 1;
    return;
  default:
    TGraphicControl::WndProc(AMessage);
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomScalableControl

VYR_IMPLEMENT_CLASS(TCustomScalableControl, TCustomControl)

void TCustomScalableControl::ScaleForPPI(int32_t ANewPPI)
{
  Perform(CM_SCALECHANGING);
  TLeaveGuard changed([this] { Perform(CM_SCALECHANGED); });
  TCustomControl::ScaleForPPI(ANewPPI);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomControl

VYR_IMPLEMENT_CLASS_F(TVYRCustomControl, TCustomScalableControl, &ComponentFactory<TVYRCustomControl>)

VYR_PUBLISHED_BEGIN(TVYRCustomControl)
  VYR_PROPERTY(AlignOrder).Default(0),
  VYR_PROPERTY(Margins).Stored<&TVYRCustomControl::IsMarginsStored>(),
  VYR_PROPERTY(Padding).Stored<&TVYRCustomControl::IsPaddingStored>(),
  VYR_PROPERTY_FIELD(OnBoundsChanged, OnBoundsChanged),
  VYR_PROPERTY_FIELD(OnGetHint, OnGetHint),
VYR_PUBLISHED_END

TVYRCustomControl::TVYRCustomControl(TComponent* AOwner) : TCustomScalableControl(AOwner), FMargins(New<TVYRMargins>(3))
{
  FMargins->SetOnChange([this](TObject* Sender) { MarginsChangeHandler(Sender); });
  FPadding = CreatePadding();
  FPadding->SetOnChange([this](TObject* Sender) { PaddingChangeHandler(Sender); });
}

TVYRCustomControl::~TVYRCustomControl()
{
  FreeAndNil(FPadding);
  FreeAndNil(FMargins);
}

TVYRPadding* TVYRCustomControl::CreatePadding()
{
  return New<TVYRPadding>(0);
}

void TVYRCustomControl::AfterConstruction()
{
  // A descendant's CreatePadding is not reachable from the base's constructor: its padding
  // (another default, another class) takes over here, with any sides set meanwhile.
  TVYRPadding* padding = CreatePadding();
  if (padding->ClassType() == FPadding->ClassType() && padding->DefaultValue() == FPadding->DefaultValue())
    padding->Free();
  else
  {
    const int32_t d = FPadding->DefaultValue();
    if (FPadding->GetMargins() != TRect(d, d, d, d))
      padding->Assign(FPadding);
    std::swap(padding, FPadding);
    padding->Free();
    FPadding->SetOnChange([this](TObject* Sender) { PaddingChangeHandler(Sender); });
  }
  TCustomScalableControl::AfterConstruction();
  ApplyDefaultSize(this, FDefaultSize);
  MarginsChangeHandler(nullptr);
  UpdateTransparency();
}

void TVYRCustomControl::BeforeDestruction()
{
  TCustomScalableControl::BeforeDestruction();
  RemoveFreeNotifications();
  SetResourceCollection(nullptr);
  if (Parent())
    if (TCustomForm* form = GetParentForm(this))
      form->DefocusControl(this, true);
  UnlinkControl(this);
}

void TVYRCustomControl::SetAlignOrder(int32_t AValue)
{
  SetAlignOrderField(this, FAlignOrder, AValue);
}

void TVYRCustomControl::SetResourceCollection(TVYRCustomResourceCollection* AValue)
{
  LinkCollection(this, FResourceCollection, AValue);
}

void TVYRCustomControl::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  if (ASender == FResourceCollection)
    ResourceCollectionChanged();
  ResourceChanged();
}

void TVYRCustomControl::ResourceChanged()
{
  if (IsDestroying() || FScalingDepth > 0)
    return;
  UpdateTransparency();
  FullRefresh();
  AlignControl(nullptr);
}

void TVYRCustomControl::ResourceCollectionChanged()
{
  TVYRStyle::Refresh(this);
}

void TVYRCustomControl::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  vyApplyColorSchemaForPublishedProperties(this, AValue);
}

void TVYRCustomControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  TCustomScalableControl::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FResourceCollection && AComponent)
    SetResourceCollection(nullptr);
}

void TVYRCustomControl::SetTransparent(bool AValue)
{
  if (FTransparent == AValue)
    return;
  FTransparent = AValue;
  UpdateTransparency();
}

void TVYRCustomControl::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (FTransparent)
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

bool TVYRCustomControl::IsInScaling() const
{
  return FScalingDepth > 0 || (ComponentState().Contains(csLoading) && !ScalingFlags().IsEmpty());
}

void TVYRCustomControl::MarginsChangeHandler(TObject*)
{
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  TVYRControls::UpdateMargins(this, FMargins, CurrentPPI());
}

void TVYRCustomControl::PaddingChangeHandler(TObject*)
{
  ResourceChanged();
}

void TVYRCustomControl::BoundsChanged()
{
  if (OnBoundsChanged)
    OnBoundsChanged(this);
}

void TVYRCustomControl::DoGetHint(const TPoint& P, String& AHint)
{
  FireHint(OnGetHint, this, P, AHint);
}

void TVYRCustomControl::FullRefresh()
{
  if (ComponentState().Contains(csLoading) || IsDestroying())
    return;
  BoundsChanged();
  AdjustSize();
  if (AutoSize())
    BoundsChanged();
  DoFullRefresh();
  Invalidate();
}

void TVYRCustomControl::Loaded()
{
  TCustomScalableControl::Loaded();
  DoLoaded();
  FullRefresh();
}

void TVYRCustomControl::Resize()
{
  TCustomScalableControl::Resize();
  if (!IsDestroying())
    BoundsChanged();
}

void TVYRCustomControl::Invalidate()
{
  InvalidateRect(GetClientRect());
}

void TVYRCustomControl::InvalidateRect(const TRect& R)
{
  if (!IsDestroying())
    vyInvalidateRect(this, R, true);
}

TRect TVYRCustomControl::GetClientRect()
{
  if (HandleAllocated())
  {
    RECT r;
    ::GetClientRect(Handle(), &r);
    return TRect(r.left, r.top, r.right, r.bottom);
  }
  return TRect(0, 0, Width(), Height());
}

void TVYRCustomControl::AdjustClientRect(TRect& ARect)
{
  TCustomScalableControl::AdjustClientRect(ARect);
  TRect offset = GetContentOffset();
  ARect = TRect(ARect.Left + offset.Left, ARect.Top + offset.Top, ARect.Right - offset.Right, ARect.Bottom - offset.Bottom);
  TRect padding = FPadding->GetScaledMargins(CurrentPPI());
  ARect = TRect(ARect.Left + padding.Left, ARect.Top + padding.Top, ARect.Right - padding.Right, ARect.Bottom - padding.Bottom);
}

void TVYRCustomControl::AlignControls(TControl*, TRect& ARect)
{
  TVYROrderedAlign::Apply(this, ARect);
}

void TVYRCustomControl::AdjustSize()
{
  if (ControlState().Contains(csAligning))
    return;
  SetBounds(Left(), Top(), Width(), Height());
  TCustomScalableControl::AdjustSize();
}

void TVYRCustomControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  Perform(CM_SCALECHANGING);
  TLeaveGuard changed([this] { Perform(CM_SCALECHANGED); });
  TCustomScalableControl::ChangeScale(M, D, AIsDpiChange);
  SetTargetDPI(CurrentPPI());
  MarginsChangeHandler(nullptr);
}

void TVYRCustomControl::CMScaleChanging()
{
  if (++FScalingDepth == 1)
    TVYRControls::ScaleChanging(this, FSavedAutoSize);
}

void TVYRCustomControl::CMScaleChanged()
{
  // A changed message without its changing one would leave the depth below zero, and no later
  // rescale would refresh the control: it is ignored.
  if (FScalingDepth <= 0)
    return;
  if (--FScalingDepth == 0)
  {
    ResourceChanged();
    TVYRControls::ScaleChanged(this, FSavedAutoSize);
  }
}

void TVYRCustomControl::Paint()
{
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(GetClientRect());
}

void TVYRCustomControl::PaintWindow(HDC ADC)
{
  if (!ControlStyle().Contains(csOpaque))
    vyDrawTransparentControlBackground(this, ADC, GetClientRect(), false);
  TCustomScalableControl::PaintWindow(ADC);
}

void TVYRCustomControl::SetFocusOnClick()
{
  if (!Focused())
    vySafeSetFocus(this);
}

void TVYRCustomControl::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FFocusOnClick)
    SetFocusOnClick();
  TCustomScalableControl::MouseDown(AButton, AShift, X, Y);
}

bool TVYRCustomControl::IsMouseAtControl()
{
  if (!HandleAllocated() || !IsWindowVisible(Handle()))
    return false;
  if (GetCapture() == Handle())
    return true;
  return CursorHitsControl(this);
}

void TVYRCustomControl::MouseEnter()
{
  FMouseInControl = true;
  if (OnTrackedMouseEnter)
    OnTrackedMouseEnter(this);
  UpdateCursor();
}

void TVYRCustomControl::MouseLeave()
{
  if (OnTrackedMouseLeave)
    OnTrackedMouseLeave(this);
  FMouseInControl = false;
}

void TVYRCustomControl::UpdateCursor()
{
  if (FMouseInControl && HandleAllocated() && !IsDestroying())
    Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

bool TVYRCustomControl::DoMouseWheelDown(TShiftState AShift, const TPoint& AMousePos)
{
  return MouseWheel(mwdDown, AShift, AMousePos);
}

bool TVYRCustomControl::DoMouseWheelUp(TShiftState AShift, const TPoint& AMousePos)
{
  return MouseWheel(mwdUp, AShift, AMousePos);
}

bool TVYRCustomControl::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  bool handled = false;
  const TMouseWheelUpDownEvent& event = ADirection == mwdUp ? OnMouseWheelUp : OnMouseWheelDown;
  if (event)
    event(this, AShift, AMousePos, handled);
  return handled;
}

void TVYRCustomControl::WndProc(TMessage& AMessage)
{
  if (TVYRControls::WndProc(this, AMessage))
    return;
  switch (AMessage.Msg)
  {
  case CM_SCALECHANGING:
    CMScaleChanging();
    return;
  case CM_SCALECHANGED:
    CMScaleChanged();
    return;
  case CM_HINTSHOW:
  {
    TCustomScalableControl::WndProc(AMessage);
    String* hint;
    TPoint p = HintCursorPos(AMessage, hint);
    if (hint)
      DoGetHint(p, *hint);
    return;
  }
  case CM_FONTCHANGED:
    TCustomScalableControl::WndProc(AMessage);
    ResourceChanged();
    return;
  case WM_ERASEBKGND:
    AMessage.Result = 1;
    return;
  case WM_SIZE:
    if (!IsDestroying())
    {
      UpdateBoundsFromWindow();
      BoundsChanged();
    }
    TCustomScalableControl::WndProc(AMessage);
    if (Parent() && Parent()->AutoSize())
      Parent()->AdjustSize();
    return;
  case WM_PAINT:
    if (AMessage.WParam != 0 || !DoubleBuffered())
      PaintHandler(AMessage);
    else
      TVYRControls::BufferedPaint(this);
    return;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    TCustomScalableControl::WndProc(AMessage);
    FocusChanged();
    return;
  case CM_ENABLEDCHANGED:
    TCustomScalableControl::WndProc(AMessage);
    Invalidate();
    UpdateCursor();
    return;
  case CM_DIALOGCHAR:
    if (DialogChar(AMessage))
    {
      AMessage.Result = 1;
      return;
    }
    break;
  case WM_MOUSEMOVE:
    if (IsMouseAtControl())
      TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
    break;
  case WM_MOUSEHWHEEL:
  {
    TMessage vertical = TVYRMouseWheel::HWheelToVWheel(AMessage);
    AMessage.Result = Perform(vertical.Msg, vertical.WParam, vertical.LParam);
    return;
  }
  default:
    break;
  }
  TCustomScalableControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRContainer

VYR_IMPLEMENT_CLASS_F(TVYRContainer, TVYRCustomControl, &ComponentFactory<TVYRContainer>)

VYR_PUBLISHED_BEGIN(TVYRContainer)
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY_FIELD(OnAlignControls, OnAlignControls),
VYR_PUBLISHED_END

TVYRContainer::TVYRContainer(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FStyle = CreateStyle();
  FBorders = TVYRBorders{mLeft, mTop, mRight, mBottom};
}

TVYRContainer::~TVYRContainer()
{
  FreeAndNil(FStyle);
}

void TVYRContainer::AfterConstruction()
{
  // The constructor cannot reach a descendant's CreateStyle.
  TVYRStyleBackground* style = CreateStyle();
  if (style->ClassType() != FStyle->ClassType())
    std::swap(style, FStyle);
  style->Free();
  TVYRCustomControl::AfterConstruction();
}

TVYRStyleBackground* TVYRContainer::CreateStyle()
{
  return New<TVYRStyleBackground>(static_cast<TPersistent*>(this));
}

void TVYRContainer::SetBorders(TVYRBorders AValue)
{
  if (FBorders == AValue)
    return;
  FBorders = AValue;
  if (HandleAllocated())
  {
    AdjustSize();
    AlignControl(nullptr);
    Invalidate();
  }
}

TRect TVYRContainer::GetContentOffset()
{
  return TRect(FBorders.Contains(mLeft) ? 1 : 0, FBorders.Contains(mTop) ? 1 : 0, FBorders.Contains(mRight) ? 1 : 0,
      FBorders.Contains(mBottom) ? 1 : 0);
}

void TVYRContainer::Paint()
{
  FStyle->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
}

void TVYRContainer::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (Transparent() || (FStyle && FStyle->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRContainer::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

void TVYRContainer::AlignControls(TControl* AControl, TRect& ARect)
{
  if (!OnAlignControls)
  {
    TVYRCustomControl::AlignControls(AControl, ARect);
    return;
  }
  AdjustClientRect(ARect);
  RunAsAlignment([&] { OnAlignControls(this, ARect); });
  ControlsAligned();
  if (Showing())
    AdjustSize();
}

void TVYRContainer::SetAutoSize(bool AValue)
{
  if (AValue != AutoSize())
    TVYRCustomControl::SetAutoSize(AValue);
}

void TVYRContainer::WndProc(TMessage& AMessage)
{
  TVYRCustomControl::WndProc(AMessage);
  if (AMessage.Msg == CM_SHOWINGCHANGED && Showing())
    FullRefresh();
}

// ---------------------------------------------------------------------------------------------
// Drag start

bool vyCanStartDragging(TWinControl* AControl, int32_t X, int32_t Y)
{
  int32_t dpi = vyTryGetCurrentDpi(AControl);
  if (dpi == 0)
    dpi = vyGetSystemDpi();
  return CheckStartDragImpl(AControl, X, Y, dpiApply(Mouse->DragThreshold(), dpi));
}

bool vyCanStartDragging(int32_t ADeltaX, int32_t ADeltaY, int32_t ADpi)
{
  return std::max(std::abs(ADeltaX), std::abs(ADeltaY)) >= dpiApply(Mouse->DragThreshold(), ADpi);
}

bool vyCanStartDragging(const TPoint& P1, const TPoint& P2, int32_t ADpi)
{
  return vyCanStartDragging(P2.X - P1.X, P2.Y - P1.Y, ADpi);
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_Base_Initialization()
{
}

void VYR_UI_Controls_Base_Finalization()
{
  TVYRMouseTracker::Shutdown();
  TPaintBuffer::ReleaseShared();
}
