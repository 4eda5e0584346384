/*
 * Shows tree list nodes as full-width rows or as wrapping cards of fixed width, and handles their
 * layout, painting, hit testing, arrow keys and deletion. A single node view info serves the nodes
 * in turn: Calculate sets its rectangles, Initialize binds a node, and painting and hit testing
 * then work from those same rectangles. The content view info gives each cell its place, and the
 * arrow keys navigate by the Top and Left stored there. A hit test leaves a link or a button flag
 * in the hit test object, which the click handler reads to open the link or delete. Changed
 * options are reported to the listener as structural changes.
 */
#include "QUVO.UI.CardView.h"

#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.TreeList.Rects.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Shell.h"

#include <algorithm>
#include <vector>

VYR_IMPLEMENT_CLASS_F(TQUVOCardViewItem, TVYRTreeListStringNode, &TreeListNodeFactory<TQUVOCardViewItem>)
VYR_IMPLEMENT_CLASS(TQUVOCardViewOptionsView, TVYRTreeListOptionsView)

VYR_PUBLISHED_BEGIN(TQUVOCardViewOptionsView)
  VYR_PROPERTY(Caption).Default(true),
  VYR_PROPERTY(CellSpacingHorz).Default(0),
  VYR_PROPERTY(CellSpacingVert).Default(0),
  VYR_PROPERTY(CellWidth).Default(0),
  VYR_PROPERTY(GlyphFrame).Default(false),
  VYR_PROPERTY(GlyphSize),
  VYR_PROPERTY(Padding).Default(5),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClassContentCell, TVYRTreeListContentCell)
VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClassFormattedText, TVYRTextLayout)
VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClassNodeViewInfo, TVYRTreeListNodeViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClassContentViewInfo, TVYRTreeListContentViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClassViewInfo, TVYRTreeListViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOCardViewSubClass, TVYRTreeListSubClass)
VYR_IMPLEMENT_CLASS(TQUVOCustomCardView, TVYRCustomTreeList)
VYR_IMPLEMENT_CLASS_F(TQUVOCardView, TQUVOCustomCardView, &ComponentFactory<TQUVOCardView>)

VYR_PUBLISHED_BEGIN(TQUVOCardView)
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(OnFocusedNodeChanged),
  VYR_PROPERTY(OnNodeChecked),
  VYR_PROPERTY(OnNodeDblClicked),
  VYR_PROPERTY(OnNodeDeleted),
  VYR_PROPERTY(OnSelectionChanged),
  VYR_PROPERTY(OnUpdateState),
VYR_PUBLISHED_END

namespace
{
using namespace vyTreeListRects;

// The key under which a hit test stores the link it found and the click handler looks it up again;
// both must use the same name.
constexpr wchar_t HyperlinkName[] = L"hyperlink";

// The cast is unchecked: it relies on CreateViewItems naming this cell class for the content's
// cells.
TQUVOCardViewSubClassContentCell* CardCell(TVYRTreeListContentCell* ACell)
{
  return static_cast<TQUVOCardViewSubClassContentCell*>(ACell);
}

// A frame of two 1-pixel lines on all four sides.
void DrawTwoColorFrame(TCanvas* ACanvas, const TRect& R, TAlphaColor AOuter, TAlphaColor AInner)
{
  TRect r = R;
  // The outer colour takes the edge pixels, then the rectangle shrinks by 1 for the inner one.
  // With R (0,0,20,20) the second pass draws along (1,1,19,19), which leaves (2,2,18,18) untouched
  // for the image.
  for (TAlphaColor color : {AOuter, AInner})
  {
    vyFillRect(ACanvas, TRect(r.Left, r.Top, r.Right, r.Top + 1), color);
    vyFillRect(ACanvas, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), color);
    // The vertical lines leave out the top and bottom pixel, which the horizontal lines have
    // already filled, so a translucent colour is not blended twice in the corners.
    vyFillRect(ACanvas, TRect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), color);
    vyFillRect(ACanvas, TRect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), color);
    r = Deflated(r, TRect(1, 1, 1, 1));
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewItem

TQUVOCardViewItem::TQUVOCardViewItem(IVYRTreeList* ATreeList) : TVYRTreeListStringNode(ATreeList)
{
  // Created with the node, so the glyph can be loaded at any time without a null check; while it
  // is empty, DoDrawGlyph paints a placeholder text instead.
  FGlyph = New<TVYRImage>();
}

TQUVOCardViewItem::~TQUVOCardViewItem()
{
  FreeAndNil(FGlyph);
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewOptionsView

TQUVOCardViewOptionsView::TQUVOCardViewOptionsView(IVYRTreeListOptionsListener* AListener)
    : TVYRTreeListOptionsView(AListener)
{
}

void TQUVOCardViewOptionsView::AfterConstruction()
{
  TVYRTreeListOptionsView::AfterConstruction();
  TVYRSize* size = New<TVYRSize>(
      [this](TObject*) {
        // FGlyphSize is assigned last in this method, so a notification raised while the size
        // object is still being set up finds null here and is not passed on.
        if (FGlyphSize)
          Changed(TVYRPersistentChanges{apcStruct});
      },
      TSize(16, 16));
  size->Reset();
  FGlyphSize = size;
}

TQUVOCardViewOptionsView::~TQUVOCardViewOptionsView()
{
  FreeAndNil(FGlyphSize);
}

void TQUVOCardViewOptionsView::SetCaption(bool AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  Changed(TVYRPersistentChanges{apcStruct});
}

// Shared by the setters for spacing, cell width and padding. The value is clamped before it is
// compared, so setting -3 where 0 is stored counts as no change and raises no notification.
void TQUVOCardViewOptionsView::SetSpacing(int32_t& AField, int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (AField == AValue)
    return;
  AField = AValue;
  Changed(TVYRPersistentChanges{apcStruct});
}

void TQUVOCardViewOptionsView::SetCellSpacingHorz(int32_t AValue)
{
  SetSpacing(FCellSpacingHorz, AValue);
}

void TQUVOCardViewOptionsView::SetCellSpacingVert(int32_t AValue)
{
  SetSpacing(FCellSpacingVert, AValue);
}

void TQUVOCardViewOptionsView::SetCellWidth(int32_t AValue)
{
  SetSpacing(FCellWidth, AValue);
}

void TQUVOCardViewOptionsView::SetPadding(int32_t AValue)
{
  SetSpacing(FPadding, AValue);
}

void TQUVOCardViewOptionsView::DoAssign(TPersistent* ASource)
{
  // The base options are copied from whatever source the base accepts; the card options follow
  // only when the source is a card options object, and otherwise keep their values.
  TVYRTreeListOptionsView::DoAssign(ASource);
  auto* source = dynamic_cast<TQUVOCardViewOptionsView*>(ASource);
  if (!source)
    return;
  // The caption switch is copied with the other card options, so a copy looks the same.
  SetCaption(source->FCaption);
  SetGlyphFrame(source->FGlyphFrame);
  // Copies the values into this object's own size object; the two options objects never share one.
  SetGlyphSize(source->FGlyphSize);
  SetCellSpacingHorz(source->FCellSpacingHorz);
  SetCellSpacingVert(source->FCellSpacingVert);
  SetCellWidth(source->FCellWidth);
  SetPadding(source->FPadding);
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClassContentCell

bool TQUVOCardViewSubClassContentCell::IsGroup() const
{
  // A cell without data is not a group.
  return Data() && Data()->InheritsFrom(TVYRTreeListGroup::StaticClass());
}

// A width of 0 marks a cell that spans the content, as rows and group rows do, and leaves the
// bounds to the base class. Only a card uses its own left edge and width.
TRect TQUVOCardViewSubClassContentCell::GetClientBounds()
{
  if (FWidth == 0)
    return TVYRTreeListContentCell::GetClientBounds();
  return TRect(FLeft, Top(), FLeft + FWidth, Top() + Height());
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClassFormattedText

TColor TQUVOCardViewSubClassFormattedText::GetDefaultHyperLinkColor()
{
  TColor color = TVYRTextLayout::GetDefaultHyperLinkColor();
  // The inherited colour is passed through the application's colour schema on each request, so
  // links follow a change of schema.
  TVYRColors::ApplyColorSchema(color, TVYRApplication::ColorSchema());
  return color;
}

void TQUVOCardViewSubClassFormattedText::SetTargetDPI(int32_t AValue)
{
  // Values calculated for one DPI do not hold for another, so they are flushed. The early exit
  // keeps them when a new layout runs at the same DPI.
  if (AValue == FTargetDPI)
    return;
  FTargetDPI = AValue;
  FlushCalculatedValues();
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClassNodeViewInfo

TQUVOCardViewSubClassNodeViewInfo::TQUVOCardViewSubClassNodeViewInfo(TVYRTreeListContentViewInfo* AContent)
    : TVYRTreeListNodeViewInfo(AContent)
{
  TFont* font = FSubClass->Font();
  FFirstText = New<TQUVOCardViewSubClassFormattedText>(font);
  // One line high: a line break still ends the first line, and what follows is cut off.
  FFirstText->SetOptions(tloEndEllipsis);
  FSecondText = New<TQUVOCardViewSubClassFormattedText>(font);
  FSecondText->SetOptions(tloEndEllipsis | tloWholeRowsOnly);
  FSecondText->SetVertAlignment(taAlignBottom);
}

TQUVOCardViewSubClassNodeViewInfo::~TQUVOCardViewSubClassNodeViewInfo()
{
  FreeAndNil(FFirstText);
  FreeAndNil(FSecondText);
}

TQUVOCardViewSubClass* TQUVOCardViewSubClassNodeViewInfo::GetCardSubClass() const
{
  return static_cast<TQUVOCardViewSubClass*>(FSubClass);
}

TQUVOCardViewOptionsView* TQUVOCardViewSubClassNodeViewInfo::GetCardOptionsView() const
{
  return GetCardSubClass()->CardOptionsView();
}

// Null when no node is bound or the node is of another class; callers then leave out the glyph and
// the close button.
TQUVOCardViewItem* TQUVOCardViewSubClassNodeViewInfo::GetItem() const
{
  TVYRTreeListNode* node = GetNode();
  return node && node->InheritsFrom(TQUVOCardViewItem::StaticClass()) ? static_cast<TQUVOCardViewItem*>(node) : nullptr;
}

void TQUVOCardViewSubClassNodeViewInfo::Calculate(int32_t AWidth, int32_t AHeight)
{
  const int32_t dpi = CurrentDpi();
  // Scaled before the base call, which must get the card's width in place of the control's. A
  // CellWidth of 120 at 144 DPI gives 180, and AWidth is then ignored.
  FCellWidth = dpiApply(GetCardOptionsView()->CellWidth(), dpi);
  TVYRTreeListNodeViewInfo::Calculate(FCellWidth > 0 ? FCellWidth : AWidth, AHeight);
  FCardHorzGridLine = HorzGridLine() && FCellWidth <= 0;
  const int32_t padding = dpiApply(GetCardOptionsView()->Padding(), dpi);
  // FWidth, FHeight and the check box rectangle are read after the base calculation. At 96 DPI a
  // 200 by 60 cell with padding 5 leaves the area (5,5,195,55); with check boxes its left edge
  // moves to 5 pixels right of the box.
  TRect area = Deflated(TRect(0, 0, FWidth, FHeight), TRect(padding, padding, padding, padding));
  const int32_t gap = dpiApply(5, dpi);
  if (GetCardOptionsView()->CheckBoxes())
    area.Left = FCheckBoxRect.Right + gap;
  DoCalculate(area, gap);
}

// Each step cuts its own part off AArea and leaves the rest to the next, so the order decides the
// layout: the text comes last and gets what the glyph and the close button have left.
void TQUVOCardViewSubClassNodeViewInfo::DoCalculate(TRect& AArea, int32_t AGap)
{
  DoCalculateGlyph(AArea, AGap);
  DoCalculateCloseButton(AArea, AGap);
  DoCalculateText(AArea, AGap);
}

// Places the glyph above the text in card mode and to the left of it in row mode. Both rectangles
// are emptied first, so an empty GlyphSize leaves nothing to paint or hit and gives the text the
// whole area.
void TQUVOCardViewSubClassNodeViewInfo::DoCalculateGlyph(TRect& AArea, int32_t AGap)
{
  FGlyphRect = TRect();
  FGlyphFrameRect = TRect();
  TQUVOCardViewOptionsView* options = GetCardOptionsView();
  if (options->GlyphSize()->IsEmpty())
    return;
  // The frame's lines are drawn 1 pixel wide at any DPI.
  const int32_t frame = options->GlyphFrame() ? 2 : 0;
  const TSize glyph = options->GlyphSize()->Value();
  const int32_t dpi = CurrentDpi();
  // Only the glyph is scaled; the frame adds 2 unscaled pixels on each side. A framed 16 by 16
  // glyph takes 20 by 20 at 96 DPI and 36 by 36 at 192 DPI.
  const TSize size(dpiApply(glyph.cx, dpi) + 2 * frame, dpiApply(glyph.cy, dpi) + 2 * frame);
  if (FCellWidth > 0)
  {
    // In the area (5,5,195,55) a size of 20 by 20 gives (5,5,25,25), and the close button and
    // texts start at 27.
    FGlyphRect = TRect(AArea.Left, AArea.Top, AArea.Left + size.cx, AArea.Top + size.cy);
    AArea.Top = FGlyphRect.Bottom + 2;
  }
  else
  {
    // Centred in the row: with the area's top at 5, a height of 50 and a size of 20, the glyph
    // starts at 5 + 15 = 20. With a gap of 5, the text begins 5 pixels right of it.
    const int32_t top = AArea.Top + (AArea.Height() - size.cy) / 2;
    FGlyphRect = TRect(AArea.Left, top, AArea.Left + size.cx, top + size.cy);
    AArea.Left = FGlyphRect.Right + AGap;
  }
  if (frame > 0)
  {
    // The frame keeps the full rectangle and the image gets the inside: (5,5,25,25) for the frame
    // leaves (7,7,23,23) for the image.
    FGlyphFrameRect = FGlyphRect;
    FGlyphRect = Deflated(FGlyphRect, TRect(frame, frame, frame, frame));
  }
}

// An empty rectangle stands for no button, which is what DoDrawCloseButton tests. In card mode the
// glyph has already moved the area's top down, so the button sits below the glyph, beside the
// caption.
void TQUVOCardViewSubClassNodeViewInfo::DoCalculateCloseButton(TRect& AArea, int32_t AGap)
{
  FCloseButtonRect = TRect();
  if (!FSubClass->OptionsBehavior()->Deleting())
    return;
  const int32_t size = dpiApply(16, CurrentDpi());
  FCloseButtonRect = TRect(AArea.Right - size, AArea.Top, AArea.Right, AArea.Top + size);
  // The texts end a gap before the button: with a right edge of 195 at 96 DPI the button spans 179
  // to 195 and the text stops at 174.
  AArea.Right = FCloseButtonRect.Left - AGap;
}

void TQUVOCardViewSubClassNodeViewInfo::DoCalculateText(TRect& AArea, int32_t)
{
  // Stacks caption, first text and second text by measured font heights. With an area from 5 to 55
  // and a height of 15 for both fonts, the caption gets 5 to 20, the first text 20 to 35 and the
  // second 35 to 55.
  TCanvas* canvas = MeasureCanvas();
  FCaptionRect = TRect();
  if (GetCardOptionsView()->Caption())
  {
    FSubClass->StylePrepareFont(canvas, -1, false);
    canvas->Font()->SetStyle(canvas->Font()->Style() + TFontStyles{fsBold});
    FCaptionRect = TRect(AArea.Left, AArea.Top, AArea.Right, AArea.Top + vyFontHeight(canvas));
    AArea.Top = FCaptionRect.Bottom;
  }
  // The font is prepared again because the caption has left it bold, and the first text's line
  // must be measured in the normal style.
  FSubClass->StylePrepareFont(canvas, -1, false);
  const int32_t line = vyFontHeight(canvas);
  const int32_t dpi = CurrentDpi();
  FFirstText->SetTargetDPI(dpi);
  FSecondText->SetTargetDPI(dpi);
  FFirstText->SetBounds(TRect(AArea.Left, AArea.Top, AArea.Right, AArea.Top + line));
  AArea.Top += line;
  // When the cell is too low for the lines above, the bottom is held at the top, so the rectangle
  // becomes empty rather than inverted.
  FSecondText->SetBounds(TRect(AArea.Left, AArea.Top, AArea.Right, std::max(AArea.Top, AArea.Bottom)));
}

void TQUVOCardViewSubClassNodeViewInfo::Initialize(TObject* AData)
{
  TVYRTreeListNodeViewInfo::Initialize(AData);
  // Forgetting the node makes FirstText read the values again even when the same node is bound
  // once more, so changed values show up.
  FTextNode = nullptr;
}

// Loads both layouts at once when the bound node differs from the one they hold; SecondText relies
// on this by calling here first. Without a bound node the layouts keep their previous text.
TQUVOCardViewSubClassFormattedText* TQUVOCardViewSubClassNodeViewInfo::FirstText()
{
  TVYRTreeListNode* node = GetNode();
  if (node && node != FTextNode)
  {
    FTextNode = node;
    const TVYRTextFormatSettings settings = GetCardSubClass()->CreateFormatSettings();
    FFirstText->SetText(node->Values(1), settings);
    FSecondText->SetText(node->Values(2), settings);
  }
  return FFirstText;
}

TQUVOCardViewSubClassFormattedText* TQUVOCardViewSubClassNodeViewInfo::SecondText()
{
  FirstText();
  return FSecondText;
}

void TQUVOCardViewSubClassNodeViewInfo::Initialize(TObject* AData, int32_t AHeight)
{
  // Cards have no grid line below them: the whole height is the card's.
  if (FCellWidth > 0)
  {
    // The rectangles depend on the height but not on the node, so binding another node of equal
    // height costs no new layout.
    if (AHeight != FHeight)
      Calculate(FWidth, AHeight);
    Initialize(AData);
    return;
  }
  TVYRTreeListNodeViewInfo::Initialize(AData, AHeight);
}

int32_t TQUVOCardViewSubClassNodeViewInfo::MeasureHeight()
{
  if (FCellWidth <= 0)
    return TVYRTreeListNodeViewInfo::MeasureHeight();
  // With no node bound, the calculated height is returned as it is. CalculateViewItemsPlace uses
  // this to get one height for all cards; a bound node may still get another from DoGetNodeHeight.
  TVYRTreeListNode* node = GetNode();
  return node ? FSubClass->DoGetNodeHeight(node, FHeight) : FHeight;
}

void TQUVOCardViewSubClassNodeViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRTreeListNode* node = GetNode();
  const TRect bounds(0, 0, FWidth, FHeight);
  // Rows paint their background each time, by the parity of the node's index. Cards paint one only
  // when selected, so otherwise the content's own background shows through.
  if (FCellWidth <= 0 || (node && node->Selected()))
    vyFillRect(ACanvas, bounds, FSubClass->StyleGetNodeBackgroundColor((GetAbsoluteNodeIndex() & 1) != 0, node));
  if (FCardHorzGridLine)
    Style()->DrawGridline(ACanvas, TRect(0, FHeight, FWidth, FHeight + 1), mBottom);
  if (!node)
    return;
  const HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  // Nothing of the node is painted when clipping cannot be started. Once it has, the guard puts
  // the old clip region back on every way out.
  if (!vyStartClippedDraw(dc, bounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  // Must come before DoDrawContent, which reads the node's glyph and values: descendants may fill
  // them in this call.
  GetCardSubClass()->DoGetNodeInfo(node);
  DoDrawContent(ACanvas);
  TQUVOCardViewItem* item = GetItem();
  if (item && item->CanDelete())
    DoDrawCloseButton(ACanvas);
  if (GetCardOptionsView()->CheckBoxes())
    Style()->DrawCheckMark(ACanvas, FCheckBoxRect, GetCheckBoxState(), node->CheckState());
}

void TQUVOCardViewSubClassNodeViewInfo::DoDrawContent(TCanvas* ACanvas)
{
  TVYRTreeListNode* node = GetNode();
  if (TQUVOCardViewItem* item = GetItem())
    DoDrawGlyph(ACanvas, item->Glyph());
  const TColor color = FSubClass->StyleGetNodeTextColor(node);
  if (!FCaptionRect.IsEmpty())
  {
    FSubClass->StylePrepareFont(ACanvas, -1, false);
    // Bold must match the font used in DoCalculateText, which sized the caption's rectangle for
    // it.
    ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + TFontStyles{fsBold});
    ACanvas->Font()->SetColor(color);
    const HDC dc = ACanvas->Handle();
    HRGN saved = nullptr;
    // The caption gets a clip of its own, so a long one does not run into the close button, whose
    // space lies outside FCaptionRect but inside the cell.
    if (vyStartClippedDraw(dc, FCaptionRect, saved))
    {
      TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
      vyTextDraw(ACanvas, node->Values(0), FCaptionRect, taLeftJustify, taAlignTop, false);
    }
  }
  // Removes the caption's bold style before the two texts are drawn.
  FSubClass->StylePrepareFont(ACanvas, -1, false);
  // This call also loads the second text, which is why both fields can be used directly below.
  FirstText()->SetDefaultTextColor(color);
  FFirstText->Draw(ACanvas);
  // The second text is dimmed: its colour blended towards the card's background.
  TColor dimmed = color;
  TAlphaColor background = FSubClass->StyleGetNodeBackgroundColor((GetAbsoluteNodeIndex() & 1) != 0, node);
  TVYRColors::AlphaBlend(dimmed, TAlphaColorHelper(background).ToColor(), 100);
  FSecondText->SetDefaultTextColor(dimmed);
  FSecondText->Draw(ACanvas);
}

void TQUVOCardViewSubClassNodeViewInfo::DoDrawGlyph(TCanvas* ACanvas, TVYRImage* AImage)
{
  if (FGlyphRect.IsEmpty())
    return;
  // The placeholder stands in for a missing or empty image, and the frame below is drawn around
  // either.
  if (!AImage || AImage->IsEmpty())
  {
    FSubClass->StylePrepareFont(ACanvas, -1, true);
    ACanvas->Font()->SetColor(Style()->RowColorDisabledText()->AsColor());
    vyTextDraw(ACanvas, L"(no preview)", FGlyphRect, taCenter, taVerticalCenter, false);
  }
  else
    AImage->Draw(ACanvas, FGlyphRect, 255);
  if (!FGlyphFrameRect.IsEmpty())
    DrawTwoColorFrame(ACanvas, FGlyphFrameRect, Style()->BorderColor()->GetValue(), Style()->BackgroundColor()->GetValue());
}

void TQUVOCardViewSubClassNodeViewInfo::DoDrawCloseButton(TCanvas* ACanvas)
{
  if (FCloseButtonRect.IsEmpty())
    return;
  // The inset scales with the button: 4 pixels at 96 DPI turn the 16-pixel button into an 8-pixel
  // cross, and 8 pixels at 192 DPI turn 32 into 16.
  const int32_t inset = 2 * dpiApply(2, CurrentDpi());
  const TRect r = Deflated(FCloseButtonRect, TRect(inset, inset, inset, inset));
  // The colour is whatever the canvas font holds after DoDrawContent, so DoDraw has to paint the
  // content first.
  const TAlphaColor color = TAlphaColorHelper::FromColor(ACanvas->Font()->Color());
  ExPainter->BeginPaint(ACanvas);
  // Pairs EndPaint with BeginPaint however the method is left.
  TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
  ExPainter->Line(float(r.Left), float(r.Top), float(r.Right), float(r.Bottom), color, 2.0f);
  ExPainter->Line(float(r.Right), float(r.Top), float(r.Left), float(r.Bottom), color, 2.0f);
}

bool TQUVOCardViewSubClassNodeViewInfo::DoGetHitTestAtText(const TPoint& P, const TPoint& AOrigin,
    TVYRHitTestInfo* AHitTest, TQUVOCardViewSubClassFormattedText* ALayout)
{
  // P is in cell coordinates, as the layout's bounds are; AOrigin is added only where a hint needs
  // screen coordinates.
  if (!ALayout->Bounds().Contains(P))
    return false;
  TCanvas* canvas = MeasureCanvas();
  FSubClass->StylePrepareFont(canvas, -1, false);
  // The layout is calculated before links are searched or truncation is asked for, since a hit
  // test may come before the node's first paint. The measuring canvas is shared, so its font is
  // prepared first.
  ALayout->Calculate(canvas);
  TVYRTextLayoutBlockHyperlink* link = nullptr;
  if (ALayout->FindHyperlink(P, link))
  {
    AHitTest->SetHitObjectData(HyperlinkName, link);
    AHitTest->SetCursor(crHandPoint);
  }
  else if (ALayout->Truncated())
  {
    // The full text is offered as a hint only where it is cut off and no link lies under the
    // point.
    TVYRHintData& hint = AHitTest->HintData();
    hint.Text = ALayout->Text();
    hint.ScreenBounds = FSubClass->ClientToScreen(ALayout->Bounds() + AOrigin);
  }
  return true;
}

void TQUVOCardViewSubClassNodeViewInfo::DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest)
{
  TQUVOCardViewItem* item = GetItem();
  // The first match wins, in the order glyph, caption, first text, second text, close button,
  // check box. The two text tests also have a side effect: they may set a link, a cursor or a
  // hint.
  if (FGlyphRect.Contains(P))
    AHitTest->SetHitObjectFlags(hofNodeImage, true);
  else if (FCaptionRect.Contains(P) || DoGetHitTestAtText(P, AOrigin, AHitTest, FirstText()) ||
           DoGetHitTestAtText(P, AOrigin, AHitTest, SecondText()))
    AHitTest->SetHitObjectFlags(hofNodeCellText, true);
  else if (FCloseButtonRect.Contains(P) && item && item->CanDelete())
  {
    AHitTest->SetHitObjectFlags(hofNodeButton, true);
    AHitTest->SetCursor(crHandPoint);
  }
  else if (FCheckBoxRect.Contains(P) && IsCheckBoxEnabled())
  {
    AHitTest->SetHitObjectFlags(hofCheckBox, true);
    AHitTest->SetCursor(crHandPoint);
  }
  // A card shows its second text as a hint wherever the pointer is on it, unless a truncated text
  // has already supplied its own. The hint's bounds are those of the whole card.
  if (FCellWidth > 0 && AHitTest->HintData().Text.empty())
  {
    TVYRHintData& hint = AHitTest->HintData();
    hint.Text = SecondText()->ToString();
    hint.ScreenBounds = FSubClass->ClientToScreen(TRect(0, 0, FWidth, FHeight) + AOrigin);
    hint.AlignVert = hwvaOver;
  }
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClassContentViewInfo

TVYRTreeListContentCells* TQUVOCardViewSubClassContentViewInfo::CreateViewItems()
{
  // Names the cell class that CardCell casts to; another class here would have to derive from it.
  return New<TVYRTreeListContentCells>(this, &TVYRTreeListContentCells::CellClassOf<TQUVOCardViewSubClassContentCell>);
}

// Leaves the choice to the control's sub class, so a descendant can override it there. The result
// must derive from TQUVOCardViewSubClassNodeViewInfo, because CalculateViewItemsPlace casts to it
// unchecked.
TVYRTreeListNodeViewInfo* TQUVOCardViewSubClassContentViewInfo::CreateNodeViewInfo()
{
  return static_cast<TQUVOCardViewSubClass*>(GetSubClass())->CreateNodeViewInfo(this);
}

// Places cards from left to right and starts a new line when the next one would not fit. With a
// content width of 330, cards of 100 and spacing 10, cards start at 0, 110 and 220; the fourth
// would end at 430, so it wraps. Cards 60 high with a vertical spacing of 10 put the second line
// at 70.
void TQUVOCardViewSubClassContentViewInfo::CalculateViewItemsPlace()
{
  auto* nodeViewInfo = static_cast<TQUVOCardViewSubClassNodeViewInfo*>(NodeViewInfo());
  const int32_t width = nodeViewInfo->CellWidth();
  TVYRTreeListContentCells* items = ViewItems();
  if (width <= 0)
  {
    // Rows span the content again after card mode.
    for (int32_t i = 0, n = items->Count(); i < n; ++i)
      CardCell(items->Items(i))->SetWidth(0);
    TVYRTreeListContentViewInfo::CalculateViewItemsPlace();
    return;
  }
  // Unbinds the node, so that MeasureHeight returns the common card height and not that of the
  // last node bound.
  nodeViewInfo->Initialize(nullptr);
  const int32_t height = nodeViewInfo->MeasureHeight();
  const int32_t dpi = GetCurrentDpi();
  TQUVOCardViewOptionsView* options = static_cast<TQUVOCardViewSubClass*>(GetSubClass())->CardOptionsView();
  const int32_t spaceHorz = dpiApply(options->CellSpacingHorz(), dpi);
  const int32_t spaceVert = dpiApply(options->CellSpacingVert(), dpi);
  // The content is at least one card wide, so a control narrower than a card still shows one card
  // per line.
  FContentSize.cx = std::max<int32_t>(FContentSize.cx, width);
  FContentSize.cy = std::max<int32_t>(FContentSize.cy, height);
  // Group rows are the ones the group painter draws: cheaper to ask than the data's class.
  TVYRCompoundControlBaseContentCellViewInfo* groupPainter = GroupViewInfo();
  const int32_t contentWidth = FContentSize.cx;
  int32_t x = 0, y = 0;
  for (int32_t i = 0, n = items->Count(); i < n; ++i)
  {
    TQUVOCardViewSubClassContentCell* cell = CardCell(items->Items(i));
    const bool group = cell->ViewInfo() == groupPainter;
    if (group)
    {
      // Width 0 makes the group row span the content, and its height is measured for itself
      // instead of taken from the cards.
      cell->SetWidth(0);
      cell->SetHeight(cell->MeasureHeight());
      // A group never shares a line with cards. If the last line is only partly filled, it is
      // closed first: with that line at 0, height 60 and spacing 10, the group goes to 70. After a
      // full line x is already 0 and y has moved on.
      if (x > 0)
      {
        y += height + spaceVert;
        x = 0;
      }
    }
    else
    {
      cell->SetHeight(height);
      cell->SetWidth(uint16_t(width));
    }
    cell->SetTop(y);
    cell->SetLeft(uint16_t(x));
    x += cell->Width() + spaceHorz;
    // x already includes the horizontal spacing, so this asks whether another card would fit. A
    // group ends its line regardless.
    if (group || x + width > contentWidth)
    {
      y += cell->Height() + spaceVert;
      x = 0;
    }
  }
  // Runs last, because visibility depends on the positions set above.
  items->UpdateVisibleBounds();
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClassViewInfo

TVYRTreeListContentViewInfo* TQUVOCardViewSubClassViewInfo::CreateContent()
{
  return New<TQUVOCardViewSubClassContentViewInfo>(GetSubClass());
}

// ---------------------------------------------------------------------------------------------
// TQUVOCardViewSubClass

void TQUVOCardViewSubClass::AfterConstruction()
{
  TVYRTreeListSubClass::AfterConstruction();
  OptionsView()->Columns()->SetAutoWidth(true);
  // The columns are hidden because the node view info places a node's three values itself.
  OptionsView()->Columns()->SetVisible(false);
}

TVYRTreeListOptionsView* TQUVOCardViewSubClass::CreateOptionsView()
{
  // CardOptionsView casts to this class unchecked, so an override has to return a descendant of
  // it.
  return New<TQUVOCardViewOptionsView>(this);
}

TVYRCompoundControlCustomViewInfo* TQUVOCardViewSubClass::CreateViewInfo()
{
  return New<TQUVOCardViewSubClassViewInfo>(this);
}

TVYRTextFormatSettings TQUVOCardViewSubClass::CreateFormatSettings()
{
  TVYRTextFormatSettings settings = TVYRTextFormatSettings::Default();
  // Email addresses in the texts become links, while markup is left unparsed and shows as plain
  // text.
  settings.DetectEmails = true;
  settings.Markup = false;
  return settings;
}

TVYRTreeListNodeViewInfo* TQUVOCardViewSubClass::CreateNodeViewInfo(TVYRTreeListContentViewInfo* AContent)
{
  return New<TQUVOCardViewSubClassNodeViewInfo>(AContent);
}

void TQUVOCardViewSubClass::DoGetNodeClass(TVYRTreeListNodeClass& AClass)
{
  // The card item is the default; the base call may replace it, and the result is checked
  // afterwards.
  AClass = TQUVOCardViewItem::StaticClass();
  TVYRTreeListSubClass::DoGetNodeClass(AClass);
  if (!AClass || !AClass->InheritsFrom(TQUVOCardViewItem::StaticClass()))
  {
    // Asked again for the next node rather than making nodes of the refused class.
    AClass = nullptr;
    throw Exception(L"Node class must be inherited from the \"%s\"", {String(TQUVOCardViewItem::StaticClassName())});
  }
}

void TQUVOCardViewSubClass::DoDeleteSelected()
{
  // A node goes with a selected ancestor at any depth, never on its own as well: collecting a
  // node only because its parent is unselected would free it twice when a grandparent is
  // selected.
  std::vector<TVYRTreeListNode*> collected;
  TVYRTreeListNode* root = RootNode();
  for (int32_t i = 0, n = SelectedCount(); i < n; ++i)
  {
    TVYRTreeListNode* node = Selected(i);
    // Nodes of another class and items that refuse deletion are not collected, but they are
    // unselected below like the rest.
    if (!node->InheritsFrom(TQUVOCardViewItem::StaticClass()) || !static_cast<TQUVOCardViewItem*>(node)->CanDelete())
      continue;
    bool ancestorSelected = false;
    // The walk stops below the root, which is not a node the user can select.
    for (TVYRTreeListNode* parent = node->Parent(); parent && parent != root && !ancestorSelected; parent = parent->Parent())
      ancestorSelected = parent->Selected();
    if (!ancestorSelected)
      collected.push_back(node);
  }
  // Groups the unselecting and freeing into one update. Collecting has to be finished by now,
  // since it reads the Selected state that the next loop clears.
  TUpdateGuard<TVYRTreeListSubClass> update(this);
  // The selection list empties but the focus stays: when its card goes, it moves on to a
  // neighbour as for any removed node.
  for (int32_t count = SelectedCount(); count > 0;)
  {
    Selected(count - 1)->SetSelected(false);
    const int32_t left = SelectedCount();
    // Ends the loop if a node stays selected, which would otherwise repeat forever.
    if (left == count)
      break;
    count = left;
  }
  // No collected node lies below another, so freeing one does not invalidate the pointers still to
  // come.
  for (auto it = collected.rbegin(); it != collected.rend(); ++it)
    (*it)->Free();
  Changed(tlChangeSelection);
}

void TQUVOCardViewSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  // Return and the arrow keys end here and do not reach the base class, even when they have no
  // effect, such as Return without a selection.
  switch (AKey)
  {
  case VK_RETURN:
    if (HasSelection())
      DoNodeDblClicked(FocusedNode());
    break;
  case VK_LEFT:
  case VK_RIGHT:
  case VK_UP:
  case VK_DOWN:
    NavigateCards(AKey, AShift);
    break;
  default:
    TVYRTreeListSubClass::ProcessKeyDown(AKey, AShift);
  }
}

void TQUVOCardViewSubClass::NavigateCards(uint16_t AKey, TShiftState AShift)
{
  TVYRTreeListContentCells* items = ContentViewInfo()->ViewItems();
  TVYRTreeListContentCell* current = nullptr;
  // Without a cell for the focused object there is no starting point, so the key does nothing.
  if (!items->Find(FocusedObject(), current))
    return;
  const int32_t index = items->IndexOf(current);
  const int32_t last = items->Count() - 1;
  TVYRTreeListContentCell* target = nullptr;
  if (AKey == VK_LEFT || AKey == VK_RIGHT)
  {
    const int32_t next = AKey == VK_LEFT ? std::max(index - 1, 0) : std::min(index + 1, last);
    // Left and right stay within the line: equal Top means the same line. At the last card of a
    // line, right finds a neighbour with another Top and the focus stays, as it does at either end
    // of the list.
    if (next != index && items->Items(next)->Top() == current->Top())
      target = items->Items(next);
  }
  else
  {
    // Skips the rest of the current line, then scans the adjacent one for a card with the same
    // Left. Without a match, the last cell scanned is taken: going down from Left 220 to a line
    // with cards at 0 and 110 lands on 110. A group row is a line of its own.
    const int32_t step = AKey == VK_UP ? -1 : 1;
    const int32_t left = CardCell(current)->Left();
    int32_t rowTop = 0;
    bool inRow = false;
    for (int32_t i = index + step; i >= 0 && i <= last; i += step)
    {
      TQUVOCardViewSubClassContentCell* cell = CardCell(items->Items(i));
      if (!inRow)
      {
        if (cell->Top() == current->Top())
          continue;
        inRow = true;
        rowTop = cell->Top();
      }
      else if (cell->Top() != rowTop)
        break;
      target = cell;
      if (cell->Left() == left)
        break;
    }
  }
  if (target)
    NavigateTo(target->Data(), AShift);
}

void TQUVOCardViewSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  TObject* hit = hitTest->HitObject();
  if (AButton == mbLeft && hit && hit->InheritsFrom(TVYRTreeListNode::StaticClass()))
  {
    // A link takes precedence, and the click then goes no further, so the base class neither sees
    // it nor acts on it.
    TObject* link = hitTest->HitObjectData(HyperlinkName);
    if (link && link->InheritsFrom(TVYRTextLayoutBlockHyperlink::StaticClass()))
    {
      ShellExecute(static_cast<TVYRTextLayoutBlockHyperlink*>(link)->Hyperlink());
      return;
    }
    if (hitTest->HitObjectFlags(hofNodeButton))
    {
      // Deletes the selection as a whole, which may hold more nodes than the one whose button was
      // hit.
      DeleteSelected();
      return;
    }
  }
  TVYRTreeListSubClass::ProcessMouseClick(AButton, AShift);
}

// ---------------------------------------------------------------------------------------------
// TQUVOCustomCardView

TVYRCompoundControlSubClass* TQUVOCustomCardView::CreateSubClass()
{
  // SubClass and OptionsView of the control cast to this class unchecked, so a descendant's
  // override must return a type derived from it.
  return New<TQUVOCardViewSubClass>(this);
}
