/*
 * Shows progress as a highlight stepping along five squares that share the client area with the
 * label's text. Each timer tick only moves the index and invalidates, and the next paint draws the
 * whole row from that index. Calculate takes the row's width off the text rectangle and
 * MeasureSize adds it to the text's size, so both must keep using the same IndicatorWidth or the
 * caption runs into the squares.
 */
#include "VYR.UI.Controls.ActivityIndicator.h"
#include "VYR.Graphics.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleActivityIndicator, TVYRStyleLabel)

VYR_PUBLISHED_BEGIN(TVYRStyleActivityIndicator)
  VYR_PROPERTY_INDEXED_RW(ColorActivity1, GetColor, &TVYRStyle::SetColor, 7).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorActivity2, GetColor, &TVYRStyle::SetColor, 8).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRActivityIndicator, TVYRLabel, &ComponentFactory<TVYRActivityIndicator>)

VYR_PUBLISHED_BEGIN(TVYRActivityIndicator)
  VYR_PROPERTY(Active).Default(false),
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

void TVYRStyleActivityIndicator::InitializeResources()
{
  TVYRStyleLabel::InitializeResources();
  ColorActivity1()->InitailizeDefaults(L"Common.Colors.Activity1", true);
  ColorActivity2()->InitailizeDefaults(L"Common.Colors.Activity2", true);
}

TVYRActivityIndicator::TVYRActivityIndicator(TComponent* AOwner) : TVYRLabel(AOwner)
{
  FTimer = New<TVYRTimer>(
      [this](TObject*) {
        // The modulo wraps the highlight from 4 back to 0.
        FIndex = (FIndex + 1) % 5;
        Invalidate();
      },
      500, false);
}

void TVYRActivityIndicator::BeforeDestruction()
{
  // The timer's callback captures this control, so the timer goes before the inherited teardown
  // starts. Active and SetActive dereference FTimer and must not be called afterwards.
  FreeAndNil(FTimer);
  inherited::BeforeDestruction();
}

void TVYRActivityIndicator::AfterConstruction()
{
  TVYRLabel::AfterConstruction();
  SetAutoSize(true);
  Resize();
}

TVYRStyleLabel* TVYRActivityIndicator::CreateStyle()
{
  return New<TVYRStyleActivityIndicator>(static_cast<TPersistent*>(this));
}

void TVYRActivityIndicator::SetActive(bool AValue)
{
  FTimer->SetEnabled(AValue);
  FIndex = 0;
  Invalidate();
}

void TVYRActivityIndicator::Calculate(const TRect& R)
{
  TRect r = R;
  r.Right -= IndicatorWidth();
  TVYRLabel::Calculate(r);
}

TSize TVYRActivityIndicator::MeasureSize(int32_t AMaxWidth)
{
  const int32_t width = IndicatorWidth();
  // The text gets what the row leaves of the limit. With squares of 7 and gaps of 5 the row takes
  // 5 * 12 = 60, so a limit of 200 leaves 140, while a limit of 40 would leave -20 and is raised
  // to 1. A limit of zero or less is passed on unchanged.
  const TSize text = TVYRLabel::MeasureSize(AMaxWidth > 0 ? std::max(AMaxWidth - width, 1) : AMaxWidth);
  return TSize(text.cx + width, std::max<int32_t>(text.cy, SquareSize()));
}

void TVYRActivityIndicator::DrawBackground(TCanvas* ACanvas)
{
  TVYRLabel::DrawBackground(ACanvas);
  const TRect client = GetClientRect();
  const int32_t d = SquareSize(), g = SquareGap();
  const int32_t top = client.Top + (client.Height() - d) / 2;
  TRect r(client.Right - d, top, client.Right, top + d);
  const TAlphaColor active = Style()->ColorActivity2()->GetValue(), idle = Style()->ColorActivity1()->GetValue();
  // From the rightmost square (4) to the leftmost (0); the 2-pixel inset is the same at every DPI.
  for (int32_t i = 4; i >= 0; --i)
  {
    if (i == FIndex)
      vyFillRect(ACanvas, r, active);
    else
      vyFillRect(ACanvas, TRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2), idle);
    // Five squares need only four gaps between them; the fifth gap counted in IndicatorWidth
    // separates the text from the leftmost square.
    r = TRect(r.Left - d - g, r.Top, r.Right - d - g, r.Bottom);
  }
}
