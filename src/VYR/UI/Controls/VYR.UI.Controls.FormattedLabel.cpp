/*
 * Shows a caption as formatted text whose links can be clicked. The control passes nearly all its
 * settings to its subclass, which owns one text layout and one style; the view info measures,
 * draws and hit-tests that same layout. A caption change reaches WndProc as CM_TEXTCHANGED, goes
 * on to SetText, is parsed in SetTextCore and ends in a refresh. The view info then gives the
 * layout its bounds in CalculateContentLayout, and both drawing and hit testing place the text by
 * TextOrigin. Whatever changes the measured size, such as a new font or DPI, has to flush the
 * layout's calculated values first.
 */
#include "VYR.UI.Controls.FormattedLabel.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Shell.h"

#include <algorithm>
#include <climits>

// The hyperlink colour sits at index 10, both in the published property below and in the
// ColorTextHyperlink accessor; the two must stay equal or a stored colour would land in another
// slot.
VYR_IMPLEMENT_CLASS(TVYRStyleFormattedLabel, TVYRStyleContent)

VYR_PUBLISHED_BEGIN(TVYRStyleFormattedLabel)
  VYR_PROPERTY_INDEXED_RW(ColorTextHyperlink, GetColor, &TVYRStyle::SetColor, 10).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRFormattedLabelFormattedText, TVYRTextLayout)
VYR_IMPLEMENT_CLASS(TVYRFormattedLabelViewInfo, TVYRCompoundControlScrollContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRFormattedLabelSubClass, TVYRCompoundControlSubClass)
VYR_IMPLEMENT_CLASS_F(TVYRFormattedLabel, TVYRCompoundControl, &ComponentFactory<TVYRFormattedLabel>)

VYR_PUBLISHED_BEGIN(TVYRFormattedLabel)
  VYR_PROPERTY(Alignment).Default(taLeftJustify),
  VYR_PROPERTY(AutoScroll).Default(true),
  VYR_PROPERTY(Borders).Default(TVYRBorders{}),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClick, static_cast<void (TVYRCustomControl::*)(bool)>(&TVYRCustomControl::SetFocusOnClick))
      .Default(true),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Options).Default(TVYRFormattedLabelOptions{floAutoDetectEmails, floAutoDetectURLs}),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(WordWrap).Default(true),
  VYR_PROPERTY(OnCalculated),
  VYR_PROPERTY(OnLinkExecute),
  VYR_PROPERTY(OnUpdateState),
VYR_PUBLISHED_END

namespace
{
// Key under which DoCalculateHitTest stores the link block and ProcessMouseClick looks it up
// again.
constexpr wchar_t HyperlinkName[] = L"Hyperlink";
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleFormattedLabel

void TVYRStyleFormattedLabel::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Common.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
  // Both content colours start from the same resource, so by default they do not differ.
  ColorContent1()->InitailizeDefaults(L"Labels.Colors.Background", true);
  ColorContent2()->InitailizeDefaults(L"Labels.Colors.Background", true);
  ColorText()->InitailizeDefaults(L"Labels.Colors.Text", false);
  ColorTextDisabled()->InitailizeDefaults(L"Labels.Colors.TextDisabled", false);
  ColorTextHyperlink()->InitailizeDefaults(L"Labels.Colors.TextHyperlink", false);
}

// ---------------------------------------------------------------------------------------------
// TVYRFormattedLabelFormattedText

TColor TVYRFormattedLabelFormattedText::GetDefaultHyperLinkColor()
{
  // The colour is looked up on each call and not kept here. While the content is disabled, links
  // take the disabled text colour instead of the hyperlink one.
  TVYRStyleFormattedLabel* style = FSubClass->Style();
  return FSubClass->EnabledContent() ? style->ColorTextHyperlink()->AsColor() : style->ColorTextDisabled()->AsColor();
}

TColor TVYRFormattedLabelFormattedText::GetDefaultTextColor()
{
  return FSubClass->Style()->GetTextColor(FSubClass->EnabledContent());
}

// Sizes measured for the old DPI are useless after a change, so they are dropped and the next
// Calculate measures again. An equal value keeps them.
void TVYRFormattedLabelFormattedText::SetTargetDPI(int32_t AValue)
{
  if (AValue == FTargetDPI)
    return;
  FTargetDPI = AValue;
  FlushCalculatedValues();
}

// ---------------------------------------------------------------------------------------------
// TVYRFormattedLabelViewInfo

TVYRFormattedLabelSubClass* TVYRFormattedLabelViewInfo::LabelSubClass() const
{
  // The cast holds because CreateViewInfo of the label's subclass makes this view info with itself
  // as the owner.
  return static_cast<TVYRFormattedLabelSubClass*>(SubClass());
}

TPoint TVYRFormattedLabelViewInfo::TextOrigin() const
{
  return TPoint(FClientBounds.Left - ViewportX(), FClientBounds.Top - ViewportY());
}

bool TVYRFormattedLabelViewInfo::GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo)
{
  const bool result = TVYRCompoundControlScrollContainerViewInfo::GetScrollInfo(AKind, AInfo);
  // One vertical line step is one font height, held to at least 1 so that a step still moves the
  // text.
  if (AKind == sbVertical)
    AInfo.LineSize = std::max(1, vyFontHeight(SubClass()->Font()));
  return result;
}

// With auto scroll, the layout gets an unlimited height and its measured size becomes the content
// size: 130 pixels of text in a client 50 high leave 80 to scroll. Without it, the content size
// equals the client area, so there is nothing to scroll, and the layout cuts the text with an
// ellipsis. The option and the bounds are set before Calculate because it works from them.
// Negative client sizes count as 0.
void TVYRFormattedLabelViewInfo::CalculateContentLayout()
{
  TVYRFormattedLabelSubClass* subClass = LabelSubClass();
  TVYRFormattedLabelFormattedText* text = subClass->FormattedText();
  const int32_t width = std::max(0, FClientBounds.Width());
  const int32_t height = std::max(0, FClientBounds.Height());
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  if (subClass->AutoScroll())
  {
    text->SetOption(tloEndEllipsis, false);
    text->SetBounds(TRect(0, 0, width, INT32_MAX));
    text->Calculate(canvas);
    const TSize size = text->MeasureSize();
    FContentSize = size;
  }
  else
  {
    FContentSize = TSize(width, height);
    text->SetOption(tloEndEllipsis, true);
    text->SetBounds(TRect(0, 0, width, height));
    text->Calculate(canvas);
  }
}

void TVYRFormattedLabelViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  TVYRCompoundControlScrollContainerViewInfo::DoCalculateHitTest(AHitTest);
  TVYRFormattedLabelFormattedText* text = LabelSubClass()->FormattedText();
  // A layout waiting for calculation has no valid block positions, so only the inherited hit
  // result stands.
  if (text->NeedCalculate())
    return;
  const TPoint origin = TextOrigin();
  const TPoint p = AHitTest->HitPoint();
  TFreeGuard<TVYRTextLayoutHitTest> hitTest(New<TVYRTextLayoutHitTest>(text));
  // The layout expects its own coordinates: with the origin at (1, -39), a hit at (11, 5) is
  // looked up at (10, 44).
  text->HitTest(TPoint(p.X - origin.X, p.Y - origin.Y), hitTest.Get());
  if (!hitTest->HitBlock())
    return;
  AHitTest->SetHitObject(hitTest->HitBlock());
  // Any block becomes the hit object, but only a hyperlink also gets the data entry and the hand
  // cursor. ProcessMouseClick relies on that entry.
  if (TVYRTextLayoutBlockHyperlink* link = hitTest->GetHyperlink())
  {
    AHitTest->SetHitObjectData(HyperlinkName, link);
    AHitTest->SetCursor(crHandPoint);
  }
}

void TVYRFormattedLabelViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRCompoundControlScrollContainerViewInfo::DoDraw(ACanvas);
  const HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  // Scrolled text reaches beyond the client area, so drawing is clipped to it. The guard is set
  // only after clipping has begun, as otherwise there is no saved region to put back.
  if (!vyStartClippedDraw(dc, FClientBounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  LabelSubClass()->FormattedText()->DrawTo(ACanvas, FClientBounds, TextOrigin());
}

// ---------------------------------------------------------------------------------------------
// TVYRFormattedLabelSubClass

TVYRFormattedLabelSubClass::TVYRFormattedLabelSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner)
{
}

// The layout and the style are made before the inherited call, because ResourceChanged,
// SetTargetDPI and the accessors use them without a null test.
void TVYRFormattedLabelSubClass::AfterConstruction()
{
  FFormattedText = New<TVYRFormattedLabelFormattedText>(Font(), this);
  FFormattedText->SetOption(tloWordWrap, true);
  FStyle = New<TVYRStyleFormattedLabel>(static_cast<TPersistent*>(this));
  TVYRCompoundControlSubClass::AfterConstruction();
}

// The inherited teardown runs first, while the layout and the style that the overrides use still
// exist.
void TVYRFormattedLabelSubClass::BeforeDestruction()
{
  TVYRCompoundControlSubClass::BeforeDestruction();
  FreeAndNil(FFormattedText);
  FreeAndNil(FStyle);
}

TVYRCompoundControlCustomViewInfo* TVYRFormattedLabelSubClass::CreateViewInfo()
{
  return New<TVYRFormattedLabelViewInfo>(this);
}

void TVYRFormattedLabelSubClass::SetAutoScroll(bool AValue)
{
  if (AValue == FAutoScroll)
    return;
  FAutoScroll = AValue;
  FullRefresh();
}

void TVYRFormattedLabelSubClass::SetOptions(const TVYRFormattedLabelOptions& AValue)
{
  if (AValue == FOptions)
    return;
  FOptions = AValue;
  // Addresses are detected while the text is parsed, so the same text must be parsed again.
  // SetText would not do, as it returns early on equal text.
  SetTextCore(Text());
}

void TVYRFormattedLabelSubClass::SetAlignment(TAlignment AValue)
{
  if (AValue == FFormattedText->HorzAlignment())
    return;
  FFormattedText->SetHorzAlignment(AValue);
  FullRefresh();
}

void TVYRFormattedLabelSubClass::SetWordWrap(bool AValue)
{
  if (AValue == WordWrap())
    return;
  FFormattedText->SetOption(tloWordWrap, AValue);
  FullRefresh();
}

void TVYRFormattedLabelSubClass::SetText(const String& AValue)
{
  if (AValue == Text())
    return;
  SetTextCore(AValue);
}

// Starts from the default format settings and overrides just the three detection flags. With the
// initial options, e-mails and URLs are detected and time codes are not.
void TVYRFormattedLabelSubClass::SetTextCore(const String& AText)
{
  TVYRTextFormatSettings settings = TVYRTextFormatSettings::Default();
  settings.DetectEmails = FOptions.Contains(floAutoDetectEmails);
  settings.DetectUrls = FOptions.Contains(floAutoDetectURLs);
  settings.DetectTimeCodes = FOptions.Contains(floAutoDetectTimeCodes);
  // The layout keeps its own copy: AText may be that very text.
  const String text = AText;
  FFormattedText->SetText(text, settings);
  FullRefresh();
}

void TVYRFormattedLabelSubClass::MakeVisible(int32_t ARowIndex)
{
  // Rows exist only once the layout is calculated, so this comes before the range check; a row
  // index out of range is ignored.
  FFormattedText->Calculate(MeasureCanvas());
  TVYRTextLayoutRows* rows = FFormattedText->Rows();
  if (ARowIndex < 0 || ARowIndex >= rows->Count())
    return;
  TVYRFormattedLabelViewInfo* viewInfo = LabelViewInfo();
  const TRect row = rows->Items(ARowIndex)->Bounds();
  const int32_t top = viewInfo->ViewportY();
  // Row bounds and the viewport share the layout's coordinates. With the viewport at 0 and a
  // client height of 50, a row from 60 to 75 gives a delta of 25.
  const int32_t delta = vyCalculateScrollToDelta(row.Top, row.Bottom, top, top + viewInfo->ClientBounds().Height(),
      TVYRScrollToMode::MakeVisible);
  if (delta != 0)
    viewInfo->SetViewportY(top + delta);
}

void TVYRFormattedLabelSubClass::ExecuteLink(const String& ALink)
{
  bool handled = false;
  if (OnLinkExecute)
    OnLinkExecute(this, ALink, handled);
  if (!handled && vyIsUrlFileName(ALink))
    ShellExecuteURL(ALink);
}

void TVYRFormattedLabelSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TObject* link = HitTest()->HitObjectData(HyperlinkName);
  // The stored data is a plain TObject, so its class is tested before the cast. A left click on a
  // link ends here; other clicks go to the inherited handling.
  if (AButton == mbLeft && link && link->InheritsFrom(TVYRTextLayoutBlockHyperlink::StaticClass()))
  {
    ExecuteLink(static_cast<TVYRTextLayoutBlockHyperlink*>(link)->Hyperlink());
    return;
  }
  TVYRCompoundControlSubClass::ProcessMouseClick(AButton, AShift);
}

void TVYRFormattedLabelSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  LabelViewInfo()->ScrollByMouseWheel(ADirection, AShift);
}

void TVYRFormattedLabelSubClass::ResourceChanged()
{
  // Flushed before the inherited call, so that a recalculation it starts cannot reuse sizes
  // measured with the old resources.
  FFormattedText->FlushCalculatedValues();
  TVYRCompoundControlSubClass::ResourceChanged();
}

void TVYRFormattedLabelSubClass::SetTargetDPI(int32_t AValue)
{
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
  FFormattedText->SetTargetDPI(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRFormattedLabel

TVYRFormattedLabel::TVYRFormattedLabel(TComponent* AOwner) : TVYRCompoundControl(AOwner)
{
  FDefaultSize = TSize(75, 15);
  SetFocusOnClick(true);
}

TVYRCompoundControlSubClass* TVYRFormattedLabel::CreateSubClass()
{
  return New<TVYRFormattedLabelSubClass>(this);
}

void TVYRFormattedLabel::DefineProperties(TFiler* AFiler)
{
  TVYRCompoundControl::DefineProperties(AFiler);
  AFiler->DefineProperty(L"Text", [this](TReader* AReader) { SetCaption(AReader->ReadString()); }, TWriterProc(), false);
}

// Borders take room from the content, so a change runs through ResourceChanged, which renews the
// bounds as well.
void TVYRFormattedLabel::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  ResourceChanged();
}

// The rectangle holds four margins, not a position: one scaled pixel for each side that has a
// border. Left and top borders at 192 DPI give (2, 2, 0, 0).
TRect TVYRFormattedLabel::GetContentOffset()
{
  const int32_t d = dpiApply(1, GetCurrentDpi());
  return TRect(FBorders.Contains(mLeft) ? d : 0, FBorders.Contains(mTop) ? d : 0, FBorders.Contains(mRight) ? d : 0,
      FBorders.Contains(mBottom) ? d : 0);
}

void TVYRFormattedLabel::Paint()
{
  // The background and borders go first, as the inherited Paint draws the content over them.
  Style()->Draw(Canvas(), GetClientRect(), Transparent(), FBorders);
  TVYRCompoundControl::Paint();
}

void TVYRFormattedLabel::ResourceChanged()
{
  if (IsDestroying())
    return;
  // The content offset may have changed with the borders: the engine gets its new rectangle.
  BoundsChanged();
  TVYRCompoundControl::ResourceChanged();
}

// An opaque control promises to fill its whole area, so csOpaque must go when the label or its
// style lets the parent show through. SubClass() is tested before Style(), which dereferences it.
void TVYRFormattedLabel::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  if (Transparent() || (SubClass() && Style()->IsTransparentBackground()))
    style.Exclude(csOpaque);
  else
    style.Include(csOpaque);
  SetControlStyle(style);
}

void TVYRFormattedLabel::WndProc(TMessage& AMessage)
{
  // The inherited handling comes first, so that Caption() is read after the message has been
  // processed. The null test covers messages that come while there is no subclass.
  TVYRCompoundControl::WndProc(AMessage);
  if (AMessage.Msg == CM_TEXTCHANGED && SubClass())
    SubClass()->SetText(Caption());
}
