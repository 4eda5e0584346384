/*
 * Draws captions with an optional link, shadow or contour, a line beside the text and, in one
 * variant, an icon. Size, alignment, link and text changes lead to BoundsChanged, which places the
 * sub-control and then has Calculate store the text and line rectangles; Paint only reads them.
 * MeasureSize serves both this layout and CanAutoSize, so the two must keep agreeing on the room
 * for effects. The icon variant hooks in by overriding MeasureSize, Calculate and DrawBackground.
 * Style and sub-control options exist only from AfterConstruction on, so methods that can run
 * earlier test them for null.
 */
#include "VYR.UI.Controls.Labels.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Shell.h"

#include <algorithm>
#include <cstdlib>

// The colour properties share one setter and one stored check and are told apart by their index
// alone, so an index must not be reused or renumbered.
VYR_IMPLEMENT_CLASS(TVYRStyleLabel, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleLabel)
  VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorLine1, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorLine2, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorShadow, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDisabled, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextHyperlink, GetColor, &TVYRStyle::SetColor, 6).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY(Effect).Default(sleNone),
  VYR_PROPERTY(EffectSize).Default(1),
  VYR_PROPERTY(ShowLine).Default(false),
  VYR_PROPERTY(WordWrap).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleValidationLabel, TVYRStyleLabel)

VYR_PUBLISHED_BEGIN(TVYRStyleValidationLabel)
  VYR_PROPERTY_INDEXED_RW(Icons, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRLabelSubControlOptions, TVYRSubControlOptions)
VYR_IMPLEMENT_CLASS_F(TVYRLabel, TVYRGraphicControl, &ComponentFactory<TVYRLabel>)

VYR_PUBLISHED_BEGIN(TVYRLabel)
  VYR_PROPERTY(Alignment).Default(taLeftJustify),
  VYR_PROPERTY(AlignmentVert).Default(taVerticalCenter),
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Cursor).Stored<&TVYRLabel::IsCursorStored>(),
  VYR_PROPERTY(ParentFont),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(SubControl),
  VYR_PROPERTY(Transparent).Default(true),
  VYR_PROPERTY(URL),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
  VYR_PROPERTY_FIELD(OnDblClick, OnDblClick),
  VYR_PROPERTY_FIELD(OnMouseDown, OnMouseDown),
  VYR_PROPERTY_FIELD(OnMouseMove, OnMouseMove),
  VYR_PROPERTY_FIELD(OnMouseUp, OnMouseUp),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRValidationLabel, TVYRLabel, &ComponentFactory<TVYRValidationLabel>)

VYR_PUBLISHED_BEGIN(TVYRValidationLabel)
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Icon).Default(vliWarning),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

void vyDrawLabelLine(TCanvas* ACanvas, const TRect& ALineRect, const TRect& ATextRect, TAlphaColor AColor1,
    TAlphaColor AColor2)
{
  HDC dc = ACanvas->Handle();
  HRGN saved = vySaveClipRegion(dc);
  // The guard gives the canvas its old clip region back on every way out; otherwise later painting
  // on the same DC would stay cut off around the text.
  TLeaveGuard restore([dc, saved] { vyRestoreClipRegion(dc, saved); });
  TRect text = ATextRect;
  // Widens the excluded part so the line stops short of the text: a text from 20 to 80 leaves a
  // gap from 16 to 84.
  text.Left -= 4;
  text.Right += 4;
  vyExcludeFromClipRegion(dc, text);
  vyDrawComplexFrame(ACanvas, ALineRect, AColor1, AColor2, TVYRBorders{mTop});
}

// ---------------------------------------------------------------------------------------------
// Styles

void TVYRStyleLabel::InitializeResources()
{
  // The colours passed true are read through GetValue as alpha colours when painting; those passed
  // false are read through AsColor as plain TColor values.
  ColorContent()->InitailizeDefaults(L"Labels.Colors.Background", true);
  ColorLine1()->InitailizeDefaults(L"Labels.Colors.Line1", true);
  ColorLine2()->InitailizeDefaults(L"Labels.Colors.Line2", true);
  ColorShadow()->InitailizeDefaults(L"Labels.Colors.TextShadow", false);
  ColorText()->InitailizeDefaults(L"Labels.Colors.Text", false);
  ColorTextDisabled()->InitailizeDefaults(L"Labels.Colors.TextDisabled", false);
  ColorTextHyperlink()->InitailizeDefaults(L"Labels.Colors.TextHyperlink", false);
}

void TVYRStyleLabel::DoAssign(TPersistent* ASource)
{
  TVYRStyle::DoAssign(ASource);
  // A source of another style class passes on only what the base copies. The order of the two flag
  // setters does not matter, because they leave at most one of the flags on in the source.
  if (auto* source = dynamic_cast<TVYRStyleLabel*>(ASource))
  {
    SetEffect(source->Effect());
    SetEffectSize(source->EffectSize());
    SetWordWrap(source->WordWrap());
    SetShowLine(source->ShowLine());
  }
}

void TVYRStyleLabel::SetEffect(TVYRLabelEffect AValue)
{
  if (AValue == FEffect)
    return;
  FEffect = AValue;
  Changed(apcStruct);
}

void TVYRStyleLabel::SetEffectSize(int32_t AValue)
{
  // The sign carries meaning: a shadow falls to the right and below for positive sizes, to the
  // left and above for negative ones, while a contour uses the magnitude only. A value of 25 is
  // stored as 10.
  AValue = std::clamp(AValue, -10, 10);
  if (AValue == FEffectSize)
    return;
  FEffectSize = AValue;
  Changed(apcStruct);
}

void TVYRStyleLabel::SetShowLine(bool AValue)
{
  SetExclusiveFlag(FShowLine, FWordWrap, AValue);
}

void TVYRStyleLabel::SetWordWrap(bool AValue)
{
  SetExclusiveFlag(FWordWrap, FShowLine, AValue);
}

// Keeps ShowLine and WordWrap from being on together. Switching one on clears the other directly
// rather than through its setter, so listeners get a single change; switching one off leaves the
// other alone. With WordWrap on, SetShowLine(true) ends with ShowLine on, WordWrap off and one
// Changed call.
void TVYRStyleLabel::SetExclusiveFlag(bool& AField, bool& AOther, bool AValue)
{
  if (AValue == AField)
    return;
  AField = AValue;
  if (AValue)
    AOther = false;
  Changed(apcStruct);
}

TColor TVYRStyleLabel::GetTextColor(bool AEnabled)
{
  return AEnabled ? ColorText()->AsColor() : ColorTextDisabled()->AsColor();
}

void TVYRStyleValidationLabel::InitializeResources()
{
  TVYRStyleLabel::InitializeResources();
  Icons()->InitailizeDefaults(L"Labels.Textures.Icons");
}

// ---------------------------------------------------------------------------------------------
// TVYRLabel

TVYRLabel::TVYRLabel(TComponent* AOwner) : TVYRGraphicControl(AOwner)
{
  FDefaultSize = TSize(75, 15);
}

void TVYRLabel::AfterConstruction()
{
  // Made here, where the descendants' kinds of style and options are known.
  FStyle = CreateStyle();
  FSubControl = CreateSubControlOptions();
  TVYRGraphicControl::AfterConstruction();
  // Bounds changes before this point skipped the text layout for want of a style, so the first
  // real layout happens here.
  Recalculate();
}

void TVYRLabel::BeforeDestruction()
{
  TVYRGraphicControl::BeforeDestruction();
  // The sub-control gets its own window procedure back while both still live.
  if (FSubControl)
    FSubControl->SetControl(nullptr);
}

TVYRLabel::~TVYRLabel()
{
  // Freed last: leaving the parent may still lay the label out.
  if (FSubControl)
    FSubControl->Free();
  if (FStyle)
    FStyle->Free();
}

TVYRStyleLabel* TVYRLabel::CreateStyle()
{
  return New<TVYRStyleLabel>(static_cast<TPersistent*>(this));
}

TVYRLabelSubControlOptions* TVYRLabel::CreateSubControlOptions()
{
  return New<TVYRLabelSubControlOptions>(static_cast<TControl*>(this));
}

void TVYRLabel::SetAlignment(TAlignment AValue)
{
  if (AValue == FAlignment)
    return;
  FAlignment = AValue;
  Recalculate();
  Invalidate();
}

void TVYRLabel::SetAlignmentVert(TVerticalAlignment AValue)
{
  if (AValue == FAlignmentVert)
    return;
  FAlignmentVert = AValue;
  Recalculate();
  Invalidate();
}

void TVYRLabel::SetTransparent(bool AValue)
{
  if (AValue == FTransparent)
    return;
  FTransparent = AValue;
  UpdateTransparency();
  Invalidate();
}

void TVYRLabel::SetURL(const String& AValue)
{
  if (AValue == FURL)
    return;
  // The cursor follows the link unless somebody chose another one.
  if (!IsCursorStored())
    SetCursor(AValue.empty() ? crDefault : crHandPoint);
  // Stored only after the cursor test, since IsCursorStored derives the expected cursor from the
  // old link. Going from no link to a link with crDefault gives crHandPoint; with FURL set first,
  // crDefault would look like a custom choice and stay.
  FURL = AValue;
  Recalculate();
  Invalidate();
}

// A cursor counts as chosen by the user when it differs from the one the link implies. The
// published Cursor property uses the same test to decide whether to stream it.
bool TVYRLabel::IsCursorStored() const
{
  return Cursor() != (FURL.empty() ? crDefault : crHandPoint);
}

void TVYRLabel::SetTargetDPI(int32_t AValue)
{
  TVYRGraphicControl::SetTargetDPI(AValue);
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
}

// csOpaque promises that the control covers its whole area, so it is set only when the background
// is filled with a colour without alpha. Otherwise what lies behind the label has to be painted
// first.
void TVYRLabel::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (FTransparent || (FStyle && FStyle->ColorContent()->HasAlpha()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

// AMaxWidth matters only with word wrap; a single line is measured at its full width.
TSize TVYRLabel::MeasureSize(int32_t AMaxWidth)
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(Font());
  TSize result = FStyle->WordWrap() ? vyTextSizeMultiline(canvas, Caption(), AMaxWidth) : vyTextSize(canvas, Caption());
  if (FStyle->Effect() != sleNone)
  {
    // Room on both sides in each direction, whatever the sign: an effect size of -3 adds 6 to the
    // width and 6 to the height. DrawTextEffects takes its space out of this room.
    const int32_t room = 2 * std::abs(FStyle->EffectSize());
    result.cx += room;
    result.cy += room;
  }
  return result;
}

// Places the measured text in R by the two alignments, then clips it to R. In an R from 0 to 100,
// a centred text 40 wide gets 30 to 70; one 140 wide starts as -20 to 120 and is cut to 0 to 100.
void TVYRLabel::Calculate(const TRect& R)
{
  const TSize size = MeasureSize(FStyle->WordWrap() ? R.Width() : 0);
  TRect text;
  switch (FAlignmentVert)
  {
  case taAlignTop:
    text.Top = R.Top;
    break;
  case taAlignBottom:
    text.Top = R.Bottom - size.cy;
    break;
  default:
    text.Top = R.Top + (R.Height() - size.cy) / 2;
    break;
  }
  text.Bottom = text.Top + size.cy;
  switch (FAlignment)
  {
  case taRightJustify:
    text.Left = R.Right - size.cx;
    break;
  case taCenter:
    text.Left = R.Left + (R.Width() - size.cx) / 2;
    break;
  default:
    text.Left = R.Left;
    break;
  }
  text.Right = text.Left + size.cx;
  FTextRect = TRect(std::max(text.Left, R.Left), std::max(text.Top, R.Top), std::min(text.Right, R.Right),
      std::min(text.Bottom, R.Bottom));
  // Clipping can turn the rectangle inside out when R is too narrow or itself inverted. With
  // R.Left at 21 and R.Right at 10 the text would run from 21 to 10; it is collapsed to an empty
  // rectangle at 21 instead.
  if (FTextRect.Right < FTextRect.Left)
    FTextRect.Right = FTextRect.Left;
  if (FTextRect.Bottom < FTextRect.Top)
    FTextRect.Bottom = FTextRect.Top;

  // The line runs through the text's vertical middle over the whole width.
  TRect line = FTextRect;
  // Rounds the middle up for odd heights. A text from 0 to 15 is taken as 16 high, so the middle
  // is 8 and the line rectangle covers 7 to 9.
  if (line.Height() % 2 != 0)
    ++line.Bottom;
  const int32_t middle = line.Top + line.Height() / 2;
  FLineRect = TRect(R.Left, middle - 1, R.Right, middle + 1);
}

void TVYRLabel::Recalculate()
{
  // Runs the whole bounds path although the bounds are the same, so the sub-control and the text
  // are always laid out together.
  BoundsChanged();
}

void TVYRLabel::BoundsChanged()
{
  TRect r = GetClientRect();
  // The sub-control comes first because Calculate works with r as AlignControl leaves it.
  if (FSubControl)
    FSubControl->AlignControl(r);
  if (FStyle)
    Calculate(r);
  TVYRGraphicControl::BoundsChanged();
}

bool TVYRLabel::CanAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  // No sizing while a form is being read or loaded, when caption, font and style may be
  // incomplete; Loaded makes up for it through TextChanged.
  if (!FStyle || ComponentState().Contains(csReading) || ComponentState().Contains(csLoading))
    return false;
  FSubControl->BeforeAutoSize(AWidth, AHeight);
  // With a line the width stays as given, because the line fills it, and only the height follows
  // the text. Passing 0 is fine here since ShowLine excludes word wrap.
  if (FStyle->ShowLine())
    AHeight = MeasureSize(0).cy;
  else
  {
    const TSize size = MeasureSize(FStyle->WordWrap() ? AWidth : 0);
    AWidth = size.cx;
    AHeight = size.cy;
  }
  FSubControl->AfterAutoSize(AWidth, AHeight);
  return true;
}

// Shared by caption changes, font changes and the end of loading: with AutoSize the control needs
// a new size, without it only a new layout inside the old bounds.
void TVYRLabel::TextChanged()
{
  if (AutoSize())
    AdjustSize();
  else
    Recalculate();
}

void TVYRLabel::Loaded()
{
  // The base has to run first: it ends the loading state, during which CanAutoSize refuses to
  // work.
  TVYRGraphicControl::Loaded();
  TextChanged();
}

void TVYRLabel::FontChanged()
{
  TVYRGraphicControl::FontChanged();
  TextChanged();
}

void TVYRLabel::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_TEXTCHANGED:
    TVYRGraphicControl::WndProc(AMessage);
    TextChanged();
    return;
  case CM_VISIBLECHANGED:
    TVYRGraphicControl::WndProc(AMessage);
    if (FSubControl)
      FSubControl->UpdateVisibility();
    return;
  case CM_HITTEST:
    // With a link only the text reacts to the mouse.
    if (!FURL.empty())
    {
      // The coordinates are signed 16-bit halves of LParam. Without the casts, an x of -5 would
      // arrive as 65531.
      const POINT p{static_cast<int16_t>(LOWORD(AMessage.LParam)), static_cast<int16_t>(HIWORD(AMessage.LParam))};
      const RECT text = FTextRect;
      // HTNOWHERE lets the mouse through to whatever lies behind the label, so hovering and
      // clicking work on the text rectangle only.
      AMessage.Result = PtInRect(&text, p) ? HTCLIENT : HTNOWHERE;
      return;
    }
    break;
  }
  TVYRGraphicControl::WndProc(AMessage);
}

void STDMETHODCALLTYPE TVYRLabel::MouseEnter()
{
  TVYRGraphicControl::MouseEnter();
  // Only a link changes its colour under the mouse, so other labels are spared the repaint.
  // MouseLeave does the same on the way out.
  if (!FURL.empty())
    Invalidate();
}

void STDMETHODCALLTYPE TVYRLabel::MouseLeave()
{
  TVYRGraphicControl::MouseLeave();
  if (!FURL.empty())
    Invalidate();
}

// Without a handler or action, a link is opened and ends the click; with no link, the click tries
// to move the focus to the sub-control. The base Click runs when neither took it.
void TVYRLabel::Click()
{
  // A handler or an action of the caller's takes the click instead of the link.
  if (!OnClick && !Action())
  {
    if (!FURL.empty())
    {
      ShellExecuteEx(FURL);
      return;
    }
    if (FSubControl && FSubControl->TrySetFocus())
      return;
  }
  TVYRGraphicControl::Click();
}

void TVYRLabel::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRGraphicControl::Notification(AComponent, AOperation);
  // Passes removals on, so the sub-control options learn when a component goes away.
  if (AOperation == opRemove && FSubControl)
    FSubControl->Notification(AComponent);
}

TColor TVYRLabel::ActualTextColor()
{
  // A colour set on the font wins over everything else, even the disabled and hyperlink colours.
  // clWindowText and clDefault count as not set and leave the choice to the style.
  const TColor fontColor = Font()->Color();
  if (fontColor != clWindowText && fontColor != clDefault)
    return fontColor;
  if (!FURL.empty() && MouseInControl() && !ComponentState().Contains(csDesigning))
    return FStyle->ColorTextHyperlink()->AsColor();
  return FStyle->GetTextColor(Enabled());
}

void TVYRLabel::Paint()
{
  TCanvas* canvas = Canvas();
  DrawBackground(canvas);
  TRect r = FTextRect;
  // Takes r by reference and shrinks it by the effect's room, so the main text below is drawn in
  // the adjusted rectangle. The copies must come first to end up under the text.
  DrawTextEffects(canvas, r);
  DrawText(canvas, r, ActualTextColor());
  if (FStyle->ShowLine())
    DrawLabelLine(canvas);
}

void TVYRLabel::DrawBackground(TCanvas* ACanvas)
{
  if (!FTransparent)
    vyFillRect(ACanvas, GetClientRect(), FStyle->ColorContent()->GetValue());
}

void TVYRLabel::DrawLabelLine(TCanvas* ACanvas)
{
  vyDrawLabelLine(ACanvas, FLineRect, FTextRect, FStyle->ColorLine1()->GetValue(), FStyle->ColorLine2()->GetValue());
}

void TVYRLabel::DrawText(TCanvas* ACanvas, const TRect& R, TColor AColor)
{
  if (AColor == clNone)
    return;
  // Works on the canvas's font, so the colour and underline set here do not change the label's own
  // Font and trigger no new layout.
  ACanvas->Font()->Assign(Font());
  ACanvas->Font()->SetColor(AColor);
  if (!FURL.empty())
    ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + fsUnderline);
  ACanvas->Brush()->SetStyle(bsClear);
  // Left alignment is right for every Alignment setting, because Calculate has already moved the
  // rectangle to its place.
  if (FStyle->WordWrap())
    vyTextDraw(ACanvas, Caption(), R, taLeftJustify, taAlignTop, false, false, true);
  else
    vyTextDraw(ACanvas, Caption(), R, taLeftJustify, taVerticalCenter, true, true, false);
}

void TVYRLabel::DrawTextEffects(TCanvas* ACanvas, TRect& R)
{
  const int32_t s = FStyle->EffectSize();
  if (s == 0)
    return;
  const TColor shadow = FStyle->ColorShadow()->AsColor();
  switch (FStyle->Effect())
  {
  case sleContour:
  {
    const int32_t n = std::abs(s);
    // Leaves n pixels on each side for the copies. With size 2, a rectangle from 0 to 44 becomes 2
    // to 42, and eight copies, four diagonal ones for each distance, reach out to 0 and 44 again.
    TVYRRectHelper(R).Inflate(-n);
    for (int32_t i = 1; i <= n; ++i)
    {
      const TPoint offsets[] = {{i, i}, {i, -i}, {-i, i}, {-i, -i}};
      for (const TPoint& offset : offsets)
      {
        DrawText(ACanvas, R + offset, shadow);
      }
    }
    break;
  }
  case sleShadow:
  {
    if (s > 0)
    {
      // The text gives up the side the shadow falls on. With size 3, a rectangle from 0 to 46 puts
      // the text in 0 to 43 and the shadow in 3 to 46.
      R.Right -= s;
      R.Bottom -= s;
    }
    else
    {
      // Subtracting a negative size moves the edge inwards: with -3 the text gets 3 to 46 and the
      // shadow 0 to 43.
      R.Left -= s;
      R.Top -= s;
    }
    DrawText(ACanvas, R + TPoint(s, s), shadow);
    break;
  }
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRValidationLabel

TVYRValidationLabel::TVYRValidationLabel(TComponent* AOwner) : TVYRLabel(AOwner) {}

void TVYRValidationLabel::AfterConstruction()
{
  TVYRLabel::AfterConstruction();
  // Must agree with the published default of true for AutoSize, as streaming omits values equal to
  // the default. It follows the base call because measuring needs the style created there.
  SetAutoSize(true);
}

TVYRStyleLabel* TVYRValidationLabel::CreateStyle()
{
  return New<TVYRStyleValidationLabel>(static_cast<TPersistent*>(this));
}

void TVYRValidationLabel::SetIcon(TVYRValidationLabelIcon AValue)
{
  if (AValue == FIcon)
    return;
  FIcon = AValue;
  // A repaint is enough, since the text offset depends on the texture's frame width and not on
  // which icon is shown.
  Invalidate();
}

void TVYRValidationLabel::SetCaption(const String& AText, TVYRValidationLabelIcon AIcon)
{
  SetIcon(AIcon);
  TVYRLabel::SetCaption(AText);
}

int32_t TVYRValidationLabel::TextOffset()
{
  const int32_t dpi = vyTryGetCurrentDpi(this);
  // The icon's width plus a gap of 5 pixels scaled to the DPI, so a frame 16 wide gives 21 at the
  // default DPI. When no current DPI can be found, the default one is used.
  return Style()->Icons()->FrameWidth() + dpiApply(5, dpi > 0 ? dpi : vyDefaultDpi);
}

void TVYRValidationLabel::Calculate(const TRect& R)
{
  TRect r = R;
  // Moves the start of the text area past the icon. The label line starts there too, because it is
  // laid out from the same rectangle.
  r.Left += TextOffset();
  TVYRLabel::Calculate(r);
}

// The icon belongs to the background step, so text and effects are painted over it. It is drawn
// for transparent labels too, since only the base's fill depends on Transparent.
void TVYRValidationLabel::DrawBackground(TCanvas* ACanvas)
{
  TVYRLabel::DrawBackground(ACanvas);
  TVYRResourceTexture* icons = Style()->Icons();
  const TRect client = GetClientRect();
  const TSize frame = icons->FrameSize();
  const int32_t top = client.Top + (client.Height() - frame.cy) / 2;
  // The enum value is passed as the frame to draw, so the order of the icon constants must match
  // the frames of the texture.
  icons->Draw(ACanvas, TRect(client.Left, top, client.Left + frame.cx, top + frame.cy), FIcon);
}

TSize TVYRValidationLabel::MeasureSize(int32_t AMaxWidth)
{
  const int32_t offset = TextOffset();
  // A limit of 0 means none and is passed on unchanged; a real limit loses the icon's share first.
  // With a limit of 121 and an offset of 21 the text wraps at 100, and a text 80 wide is reported
  // as 101.
  const TSize text = TVYRLabel::MeasureSize(AMaxWidth > 0 ? AMaxWidth - offset : AMaxWidth);
  // The height never drops below the icon's, so a text 13 high beside a 16-pixel icon gives 16.
  return TSize(text.cx + offset, std::max(text.cy, Style()->Icons()->FrameHeight()));
}
