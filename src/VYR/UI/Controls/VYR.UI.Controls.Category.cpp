/*
 * Draws a captioned header bar across the top of a container and keeps the contained controls
 * below it. The style holds the header's colours, font and text alignment, measures the bar and
 * paints it. The control stores the resulting rectangle when its bounds change, and both the
 * content offset and the painting read that stored rectangle, so it has to be current before
 * children are aligned.
 */
#include "VYR.UI.Controls.Category.h"

#include "VYR.Graphics.h"

#include <algorithm>
#include <cstdlib>

// The indices 4 and 5 and the font index 0 below must match those in the style's header accessors,
// or the published properties would set other resources than the ones drawn.
VYR_IMPLEMENT_CLASS(TVYRStyleCategory, TVYRStyleBackground)

VYR_PUBLISHED_BEGIN(TVYRStyleCategory)
  VYR_PROPERTY_INDEXED_RW(HeaderColorContent1, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(HeaderColorContent2, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(HeaderTextFont, GetFont, &TVYRStyle::SetFont, 0).Stored<&TVYRStyle::IsFontStored>(),
  VYR_PROPERTY(HeaderTextAlignment).Default(taCenter),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRCategory, TVYRContainer, &ComponentFactory<TVYRCategory>)

VYR_PUBLISHED_BEGIN(TVYRCategory)
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TVYRStyleCategory

void TVYRStyleCategory::InitializeResources()
{
  FHeaderTextAlignment = taCenter;
  ColorBorder1()->InitailizeDefaults(L"Category.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Category.Colors.Border2", true);
  ColorContent1()->InitailizeDefaults(L"Category.Colors.Background1", true);
  ColorContent2()->InitailizeDefaults(L"Category.Colors.Background2", true);
  HeaderColorContent1()->InitailizeDefaults(L"Category.Colors.Header1", true);
  HeaderColorContent2()->InitailizeDefaults(L"Category.Colors.Header2", true);
  HeaderTextFont()->InitailizeDefaults(L"Category.Fonts.Header");
}

void TVYRStyleCategory::SetHeaderTextAlignment(TAlignment AValue)
{
  // An unchanged value raises no change notification.
  if (AValue == FHeaderTextAlignment)
    return;
  FHeaderTextAlignment = AValue;
  Changed(apcStruct);
}

void TVYRStyleCategory::DoAssign(TPersistent* ASource)
{
  TVYRStyleBackground::DoAssign(ASource);
  // A source of another style class leaves the alignment as it is.
  if (auto* source = dynamic_cast<TVYRStyleCategory*>(ASource))
    SetHeaderTextAlignment(source->HeaderTextAlignment());
}

int32_t TVYRStyleCategory::MeasureHeaderHeight()
{
  // The height can be negative, as VCL fonts use the sign to tell character height from cell
  // height. A height of -16 gives 24; -12 gives 20, raised to 22.
  return std::max(std::abs(HeaderTextFont()->GetFontInfo()->Height()) + 8, 22);
}

void TVYRStyleCategory::DrawHeader(TCanvas* ACanvas, const TRect& R)
{
  vyDrawGradient(ACanvas, R, HeaderColorContent1()->GetValue(), HeaderColorContent2()->GetValue(), true);
  vyDrawFrame(ACanvas, R, ColorBorder1()->GetValue());
}

void TVYRStyleCategory::DrawHeaderText(TCanvas* ACanvas, const TRect& R, const String& AText)
{
  // A clear brush keeps the text from painting a solid box over the gradient.
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Font()->Assign(HeaderTextFont());
  const TRect text(R.Left + 4, R.Top, R.Right - 4, R.Bottom);
  vyTextDraw(ACanvas, AText, text, FHeaderTextAlignment, taVerticalCenter, true, true);
}

// ---------------------------------------------------------------------------------------------
// TVYRCategory

TVYRCategory::TVYRCategory(TComponent* AOwner) : TVYRContainer(AOwner)
{
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TVYRStyleBackground* TVYRCategory::CreateStyle()
{
  // Style() casts to this class; with another one it returns null and the header is neither
  // measured nor painted.
  return New<TVYRStyleCategory>(static_cast<TPersistent*>(this));
}

TVYRPadding* TVYRCategory::CreatePadding()
{
  return New<TVYRPadding>(5);
}

void TVYRCategory::BoundsChanged()
{
  TVYRContainer::BoundsChanged();
  TVYRStyleCategory* style = Style();
  if (!style || IsDestroying())
    return;
  const TRect client = GetClientRect();
  // Must precede Realign, because GetContentOffset takes the top of the content from this
  // rectangle.
  FHeaderRect = TRect(client.Left, client.Top, client.Right, client.Top + style->MeasureHeaderHeight());
  Realign();
}

TRect TVYRCategory::GetContentOffset()
{
  TRect result = TVYRContainer::GetContentOffset();
  // Replaces the inherited top: a header from 0 to 22 puts the content at 23.
  result.Top = FHeaderRect.Bottom + 1;
  return result;
}

void TVYRCategory::Paint()
{
  // The container paints first, so the header ends up on top.
  TVYRContainer::Paint();
  TVYRStyleCategory* style = Style();
  if (!style)
    return;
  style->DrawHeader(Canvas(), FHeaderRect);
  style->DrawHeaderText(Canvas(), FHeaderRect, Caption());
}

void TVYRCategory::WndProc(TMessage& AMessage)
{
  TVYRContainer::WndProc(AMessage);
  // The caption is painted here, so new text needs a refresh to show.
  if (AMessage.Msg == CM_TEXTCHANGED)
    FullRefresh();
}
