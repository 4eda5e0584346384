/*
 * Turns Min, Max and Progress, or a position moved by a timer, into at most two fill rectangles
 * and paints them over a background frame. The number setters meet in SetIndex, which adjusts one
 * limit to the other, while SetWaitingMode switches the timer. Each tick moves FPosition and
 * invalidates the bar. Paint asks CalculateProgressRect for the rectangles afresh each time, so a
 * setter only has to store its value and invalidate.
 */
#include "VYR.UI.Controls.ProgressBar.h"

#include "System.Math.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRStyleProgress, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleProgress)
  VYR_PROPERTY_INDEXED_RW(Texture, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRProgressBar, TVYRGraphicControl, &ComponentFactory<TVYRProgressBar>)

VYR_PUBLISHED_BEGIN(TVYRProgressBar)
  VYR_PROPERTY_INDEXED(Max, Index, 0).Stored<&TVYRProgressBar::IsIndexStored>(),
  VYR_PROPERTY_INDEXED(Min, Index, 1).Stored<&TVYRProgressBar::IsIndexStored>(),
  VYR_PROPERTY_INDEXED(Progress, Index, 2).Stored<&TVYRProgressBar::IsIndexStored>(),
  VYR_PROPERTY(WaitingMode).Default(false),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseMove, OnMouseMove),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
VYR_PUBLISHED_END

namespace
{
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleProgress

void TVYRStyleProgress::InitializeResources()
{
  Texture()->InitailizeDefaults(L"ProgressBar.Texture");
}

void TVYRStyleProgress::DrawBackground(TCanvas* ACanvas, const TRect& R, bool AEnabled)
{
  Texture()->Draw(ACanvas, R, AEnabled ? 0 : 2, true, 255);
}

void TVYRStyleProgress::DrawProgress(TCanvas* ACanvas, const TRect& R)
{
  Texture()->Draw(ACanvas, R, 1, true, 255);
}

// ---------------------------------------------------------------------------------------------
// TVYRProgressBar

TVYRProgressBar::TVYRProgressBar(TComponent* AOwner) : TVYRGraphicControl(AOwner)
{
  FDefaultSize = TSize(200, 18);
  FStyle = New<TVYRStyleProgress>(static_cast<TPersistent*>(this));
  FTimer = New<TVYRTimer>([this](TObject* Sender) { DoTimer(Sender); }, 30u, false, false);
}

void TVYRProgressBar::BeforeDestruction()
{
  // No tick may reach a bar on its way out.
  if (FTimer)
    FTimer->SetEnabled(false);
  TVYRGraphicControl::BeforeDestruction();
}

TVYRProgressBar::~TVYRProgressBar()
{
  // The timer's handler holds a bare this, so the timer must not outlive the bar.
  FreeAndNil(FTimer);
  FreeAndNil(FStyle);
}

float TVYRProgressBar::Index(int32_t AIndex) const
{
  switch (AIndex)
  {
  case 0:
    return FMax;
  case 1:
    return FMin;
  default:
    return FProgress;
  }
}

void TVYRProgressBar::SetIndex(int32_t AIndex, float AValue)
{
  if (!Enabled())
    return;
  float& field = AIndex == 0 ? FMax : AIndex == 1 ? FMin : FProgress;
  // Compared before the store. SameValue allows a tiny tolerance, so a minute difference is stored
  // but causes no repaint.
  const bool changed = !SameValue(field, AValue);
  field = AValue;
  switch (AIndex)
  {
  case 0:
    // With Min 20 and Max 100, setting Max to 10 takes Min down to 10 as well; the range is then 0
    // and the bar draws no fill.
    FMin = std::min(FMin, FMax);
    break;
  case 1:
    FMax = std::max(FMax, FMin);
    break;
  default:
    // Zero leaves waiting mode alone, so a caller can reset Progress without stopping the
    // animation.
    if (AValue > 0)
      SetWaitingMode(false);
    break;
  }
  if (changed)
    Invalidate();
}

void TVYRProgressBar::SetWaitingMode(bool AValue)
{
  if (AValue == FWaitingMode)
    return;
  // FPosition is not reset, so the segment goes on from where it last stopped.
  FWaitingMode = AValue;
  FTimer->SetEnabled(AValue);
  Invalidate();
  Update();
}

void TVYRProgressBar::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // AHeight is ignored: at 144 DPI the bar is 27 high whatever the caller asks for.
  TVYRGraphicControl::SetBounds(ALeft, ATop, AWidth, dpiApply(18, CurrentPPI()));
}

void TVYRProgressBar::SetTargetDPI(int32_t AValue)
{
  TVYRGraphicControl::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
  AdjustSize();
}

void TVYRProgressBar::UpdateTransparency()
{
  // Only a texture without alpha covers the whole bar. With alpha, or with no texture at all, the
  // parent has to show through, so csOpaque is taken out.
  TControlStyle style = ControlStyle();
  TVYRResourceTexture* texture = FStyle ? FStyle->Texture() : nullptr;
  if (texture && !texture->HasAlpha())
    style.Include(csOpaque);
  else
    style.Exclude(csOpaque);
  SetControlStyle(style);
}

float TVYRProgressBar::GetProgressRange() const
{
  // With both limits at their default of 0, Progress reads as a percentage.
  if (FMax == 0 && FMin == 0)
    return 100;
  return FMax - FMin;
}

TRect TVYRProgressBar::GetProgressAreaRect()
{
  TRect r = GetClientRect();
  ++r.Left;
  --r.Right;
  return r;
}

void TVYRProgressBar::CalculateProgressRect(TRect& AMain, TRect& ASecond)
{
  AMain = TRect();
  ASecond = TRect();
  const TRect area = GetProgressAreaRect();
  const int32_t width = Width();
  if (FWaitingMode)
  {
    // At width 200 the segment is 60 and half is 30. Position 10 gives -20 to 40 and a second
    // piece from 180 to 240; position 190 gives 160 to 220 and a second piece from -40 to 20. The
    // parts outside the bar are cut off by the clip in Paint.
    const int32_t segment = static_cast<int32_t>(width * 0.3);
    const int32_t half = segment / 2;
    AMain = TRect(FPosition - half, area.Top, FPosition + half, area.Bottom);
    if (FPosition < half)
    {
      const int32_t left = FPosition + width - half;
      ASecond = TRect(left, area.Top, left + segment, area.Bottom);
    }
    else if (FPosition > width - half)
    {
      const int32_t left = FPosition - width - half;
      ASecond = TRect(left, area.Top, left + segment, area.Bottom);
    }
    return;
  }
  const float range = GetProgressRange();
  // Written as a negation so that a range that is not a number also ends here, along with zero;
  // the division below needs a positive range.
  if (!(range > 0))
    return;
  // Worked in double and held to the area: a huge or infinite Progress fills the area, one
  // below Min (or not a number) fills nothing, and no integer overflows on the way.
  const double fill = static_cast<double>(area.Width()) * (static_cast<double>(FProgress) - FMin) / range;
  // For an area 198 wide that starts at 1, with Min 0, Max 100 and Progress 50, this is 99 pixels
  // and the fill runs from 1 to 100.
  const int32_t pixels = fill > 0 ? static_cast<int32_t>(std::trunc(std::min(fill, static_cast<double>(area.Width())))) : 0;
  AMain = TRect(area.Left, area.Top, area.Left + pixels, area.Bottom);
}

void TVYRProgressBar::DoTimer(TObject*)
{
  FPosition += 5;
  // At width 200 the position 200 is still drawn and the next tick starts again at 0.
  if (FPosition > Width())
    FPosition = 0;
  Invalidate();
}

void TVYRProgressBar::Paint()
{
  TCanvas* canvas = Canvas();
  FStyle->DrawBackground(canvas, GetClientRect(), Enabled());
  // A disabled bar shows its background frame alone, even in waiting mode.
  if (!Enabled())
    return;
  TRect main, second;
  CalculateProgressRect(main, second);
  HRGN saved;
  // The waiting rectangles reach past both ends of the bar, so drawing is clipped to the area; the
  // guard puts the old region back on leaving.
  if (!vyStartClippedDraw(canvas->Handle(), GetProgressAreaRect(), saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(canvas->Handle(), saved); });
  if (!main.IsEmpty())
    FStyle->DrawProgress(canvas, main);
  if (!second.IsEmpty())
    FStyle->DrawProgress(canvas, second);
}
