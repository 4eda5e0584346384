/*
 * Lays out, draws and edits a diagram of cards whose pins are joined by links. The data object
 * reports changes to the engine, which turns them into view changes; the root view then rebuilds
 * cards and links, measures the cards, and routes the links last, because routes depend on the
 * final card rectangles. Routing builds a sparse grid from card edges, spreads a distance wave
 * over it and walks back along falling distances. Mouse input goes through hit testing to drag
 * objects that move cards, scroll, or create and edit links. Views work in content coordinates,
 * and the scroll offset is applied at drawing, hit testing and dragging.
 */
#include "VYR.UI.Controls.BindingDiagram.SubClass.h"

#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

VYR_IMPLEMENT_CLASS(TVYRBindingDiagramCustomOptions, TVYRCustomOptionsPersistent)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramOptionsBehavior, TVYRBindingDiagramCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRBindingDiagramOptionsBehavior)
  VYR_PROPERTY(AllowCreateLinks).Default(true),
  VYR_PROPERTY(AllowDeleteLinks).Default(true),
  VYR_PROPERTY(AllowDeleteObjects).Default(true),
  VYR_PROPERTY(AllowEditLinks).Default(true),
  VYR_PROPERTY(AllowMoveObjects).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRBindingDiagramOptionsView, TVYRBindingDiagramCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRBindingDiagramOptionsView)
  VYR_PROPERTY(CardWidth).Default(0),
  VYR_PROPERTY(RowHeight).Default(0),
  VYR_PROPERTY(ShowCaption).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleBindingDiagram, TVYRStyleContent)

VYR_PUBLISHED_BEGIN(TVYRStyleBindingDiagram)
  VYR_PROPERTY_INDEXED_RW(ColorObjectBorder, GetColor, &TVYRStyle::SetColor, 10).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorObjectCaption, GetColor, &TVYRStyle::SetColor, 11).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorObjectCaptionText, GetColor, &TVYRStyle::SetColor, 12).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorObjectContent, GetColor, &TVYRStyle::SetColor, 13).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorObjectDragHighlight, GetColor, &TVYRStyle::SetColor, 14).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorObjectSelection, GetColor, &TVYRStyle::SetColor, 15).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorLinkBaseColor, GetColor, &TVYRStyle::SetColor, 16).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRBindingDiagramObjectPinViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramObjectViewInfo, TVYRCompoundControlContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramLinkViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramSubClassViewInfo, TVYRCompoundControlScrollContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramLinkCustomPathBuilder, TObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramComplexPathBuilder, TVYRBindingDiagramLinkCustomPathBuilder)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramSimplePathBuilder, TVYRBindingDiagramComplexPathBuilder)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramObjectDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramScrollDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramCustomLinkDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramCreateLinkDragObject, TVYRBindingDiagramCustomLinkDragObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramEditLinkDragObject, TVYRBindingDiagramCustomLinkDragObject)
VYR_IMPLEMENT_CLASS(TVYRBindingDiagramSubClass, TVYRCompoundControlSubClass)

namespace
{
// Up to this many links share one grid of every card; more are routed per link around their
// own two cards only.
constexpr int32_t ComplexRoutingLinkLimit = 40;

// Takes the rectangle by value, so the caller's own stays unchanged; negative amounts shrink it.
TRect Inflated(TRect R, int32_t DX, int32_t DY)
{
  R.Inflate(DX, DY);
  return R;
}

TVYRBindingDiagramObjectPinMode OtherMode(TVYRBindingDiagramObjectPinMode AMode)
{
  return AMode == opmInput ? opmOutput : opmInput;
}

// The cast is unchecked: the part must belong to a binding diagram engine.
TVYRBindingDiagramSubClass* EngineOf(TVYRCompoundControlPersistent* APart)
{
  return static_cast<TVYRBindingDiagramSubClass*>(APart->SubClass());
}

// Where a link meets a pin that has the connector, or the card's edge at the pin's row for a pin
// that lost the mode.
TPoint LinkTargetPoint(TVYRBindingDiagramObjectPinViewInfo* APinView)
{
  const TRect& square = APinView->InputConnectorRect();
  if (!square.IsEmpty())
    return TPoint(square.Left, (square.Top + square.Bottom) / 2);
  return TPoint(APinView->ObjectViewInfo()->Bounds().Left, APinView->Bounds().CenterPoint().Y);
}

TPoint LinkSourcePoint(TVYRBindingDiagramObjectPinViewInfo* APinView)
{
  const TRect& square = APinView->OutputConnectorRect();
  // Right is exclusive, so Right - 1 is the last pixel column of the square.
  if (!square.IsEmpty())
    return TPoint(square.Right - 1, (square.Top + square.Bottom) / 2);
  return TPoint(APinView->ObjectViewInfo()->Bounds().Right - 1, APinView->Bounds().CenterPoint().Y);
}

// Adds the two bends of a plain three-part route, in the order target to source. For target
// (200,50) and source (100,20) the middle is 150, giving (150,50) and (150,20).
void AddElbow(std::vector<TPoint>& APoints, const TPoint& ATarget, const TPoint& ASource)
{
  const int32_t middle = (ATarget.X + ASource.X) / 2;
  TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(APoints, TPoint(middle, ATarget.Y));
  TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(APoints, TPoint(middle, ASource.Y));
}

// Keeps the list ascending and free of duplicates. IndexOf searches by halves and relies on both.
void InsertSorted(std::vector<int32_t>& AList, int32_t AValue)
{
  auto it = std::lower_bound(AList.begin(), AList.end(), AValue);
  if (it == AList.end() || *it != AValue)
    AList.insert(it, AValue);
}

// AIndex is written only when the value is found.
bool IndexOf(const std::vector<int32_t>& AList, int32_t AValue, int32_t& AIndex)
{
  auto it = std::lower_bound(AList.begin(), AList.end(), AValue);
  if (it == AList.end() || *it != AValue)
    return false;
  AIndex = static_cast<int32_t>(it - AList.begin());
  return true;
}

void DrawLine(TCanvas* ACanvas, const TPoint& A, const TPoint& B, TAlphaColor AColor, float AWidth)
{
  ExPainter->BeginPaint(ACanvas);
  // The guard pairs EndPaint with BeginPaint even if drawing the line throws.
  TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
  ExPainter->Line(static_cast<float>(A.X), static_cast<float>(A.Y), static_cast<float>(B.X), static_cast<float>(B.Y),
      AColor, AWidth);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Options

void TVYRBindingDiagramCustomOptions::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // Options without an engine have nobody to notify. Structure and layout changes both lead to a
  // full refresh, anything else is passed on as a content change.
  if (!FSubClass)
    return;
  if (AChanges.Contains(apcStruct) || AChanges.Contains(apcLayout))
    FSubClass->FullRefresh();
  else
    FSubClass->Changed(ccnContent);
}

TPersistent* TVYRBindingDiagramCustomOptions::GetOwner()
{
  return FSubClass;
}

void TVYRBindingDiagramOptionsBehavior::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRBindingDiagramOptionsBehavior*>(ASource))
  {
    FAllowCreateLinks = source->FAllowCreateLinks;
    FAllowDeleteLinks = source->FAllowDeleteLinks;
    FAllowDeleteObjects = source->FAllowDeleteObjects;
    FAllowEditLinks = source->FAllowEditLinks;
    FAllowMoveObjects = source->FAllowMoveObjects;
    return;
  }
  TVYRBindingDiagramCustomOptions::DoAssign(ASource);
}

void TVYRBindingDiagramOptionsView::SetCardWidth(int32_t AValue)
{
  // Negative input is stored as 0, which means that CalculateObjects keeps the measured card
  // width.
  SetIntegerFieldValue(FCardWidth, std::max(AValue, 0), TVYRPersistentChanges{apcStruct});
}

void TVYRBindingDiagramOptionsView::SetRowHeight(int32_t AValue)
{
  // Negative input is stored as 0, for which CalculateMetrics derives the row height from the
  // font.
  SetIntegerFieldValue(FRowHeight, std::max(AValue, 0), TVYRPersistentChanges{apcStruct});
}

void TVYRBindingDiagramOptionsView::SetShowCaption(bool AValue)
{
  SetBooleanFieldValue(FShowCaption, AValue, TVYRPersistentChanges{apcLayout});
}

void TVYRBindingDiagramOptionsView::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRBindingDiagramOptionsView*>(ASource))
  {
    // Going through the setters keeps the clamping and reports the values that differ.
    SetCardWidth(source->CardWidth());
    SetRowHeight(source->RowHeight());
    SetShowCaption(source->ShowCaption());
    return;
  }
  TVYRBindingDiagramCustomOptions::DoAssign(ASource);
}

// ---------------------------------------------------------------------------------------------
// TVYRStyleBindingDiagram

void TVYRStyleBindingDiagram::InitializeResources()
{
  TVYRStyleContent::InitializeResources();
  ColorObjectBorder()->InitailizeDefaults(L"Diagram.Colors.ObjectBorder", static_cast<TColor>(0x808080));
  ColorObjectCaption()->InitailizeDefaults(L"Diagram.Colors.ObjectCaption", static_cast<TColor>(0x404040));
  ColorObjectCaptionText()->InitailizeDefaults(L"Diagram.Colors.ObjectCaptionText", static_cast<TColor>(0xFFFFFF));
  ColorObjectContent()->InitailizeDefaults(L"Diagram.Colors.ObjectContent", static_cast<TColor>(0xFFFFFF));
  // TAlphaColor carries its opacity in the top byte: 0x70 is 112 of 255, so the highlight lets the
  // connector beneath show through. The TColor defaults around it have no such part.
  ColorObjectDragHighlight()->InitailizeDefaults(L"Diagram.Colors.ObjectDragHighlight", TAlphaColor(0x70FF0000));
  ColorObjectSelection()->InitailizeDefaults(L"Diagram.Colors.ObjectSelection", static_cast<TColor>(0x800000));
  ColorLinkBaseColor()->InitailizeDefaults(L"Diagram.Colors.LinkBaseColor", static_cast<TColor>(0xC00000));
}

// Used for whole cards and for the small connector squares. The fill is inset by one pixel so that
// it leaves the frame visible.
void TVYRStyleBindingDiagram::DrawObjectBorders(TCanvas* ACanvas, const TRect& R)
{
  vyDrawFrame(ACanvas, R, ColorObjectBorder()->GetValue(), 1);
  vyFillRect(ACanvas, Inflated(R, -1, -1), ColorObjectContent()->GetValue());
}

void TVYRStyleBindingDiagram::DrawSelection(TCanvas* ACanvas, const TRect& R)
{
  // Two pixels at 96 DPI, three at 144. The rectangle grows by the same width, which puts the
  // selection frame around the card's border and not over it.
  const int32_t width = MulDiv(TargetDPI(), 2, 96);
  vyDrawFrame(ACanvas, Inflated(R, width, width), ColorObjectSelection()->GetValue(), width);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramObjectPinViewInfo

TVYRBindingDiagramObjectPinViewInfo::TVYRBindingDiagramObjectPinViewInfo(TVYRBindingDiagramObjectViewInfo* AObjectViewInfo,
    TVYRBindingDiagramObjectPin* APin)
    : TVYRCompoundControlCustomViewInfo(AObjectViewInfo->SubClass()), FObjectViewInfo(AObjectViewInfo), FPin(APin)
{
}

// Highlighting changes no geometry, so a repaint is enough.
void TVYRBindingDiagramObjectPinViewInfo::SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes AValue)
{
  if (AValue == FHighlightedConnectors)
    return;
  FHighlightedConnectors = AValue;
  SubClass()->Invalidate();
}

// Places the connector squares across the card's border. At 96 DPI b is 4, so a row from 100 to
// 120 gives top 106 and bottom 115, an odd height of 9 with a true centre line. The square starts
// b + 2 left of the row, exactly the inset that ContentRect takes from the card, so its outer edge
// lies on the card's bounds. A mode the pin lacks gets an empty rectangle, which the other methods
// test for.
void TVYRBindingDiagramObjectPinViewInfo::DoCalculate(const TVYRCompoundControlChanges&)
{
  const int32_t b = dpiApply(4, GetCurrentDpi());
  const int32_t top = (FBounds.Top + FBounds.Bottom) / 2 - b;
  const int32_t bottom = top + 2 * b + 1;
  FInputConnectorRect = FPin->Mode().Contains(opmInput) ? TRect(FBounds.Left - b - 2, top, FBounds.Left + b - 1, bottom) : TRect();
  FOutputConnectorRect =
      FPin->Mode().Contains(opmOutput) ? TRect(FBounds.Right - b + 1, top, FBounds.Right + b + 2, bottom) : TRect();
}

// A strip one pixel high through the square's centre. The path builder adds its edges to the grid
// and later looks up the very same numbers, so both must come from this method.
TRect TVYRBindingDiagramObjectPinViewInfo::ConnectorLine(TVYRBindingDiagramObjectPinMode AMode) const
{
  const TRect& square = AMode == opmInput ? FInputConnectorRect : FOutputConnectorRect;
  if (square.IsEmpty())
    return TRect();
  const int32_t center = (square.Top + square.Bottom) / 2;
  return TRect(square.Left, center, square.Right, center + 1);
}

TRect TVYRBindingDiagramObjectPinViewInfo::ConnectorHitRect(TVYRBindingDiagramObjectPinMode AMode) const
{
  const TRect& square = AMode == opmInput ? FInputConnectorRect : FOutputConnectorRect;
  if (square.IsEmpty())
    return TRect();
  // At 96 DPI this gives a 12 by 12 area around the 9 by 9 square, which makes the connector
  // easier to catch.
  const int32_t d = dpiApply(6, GetCurrentDpi());
  const TPoint c = square.CenterPoint();
  return TRect(c.X - d, c.Y - d, c.X + d, c.Y + d);
}

// The point is in content coordinates; the link drag object takes the scroll offset off before
// drawing its line.
TPoint TVYRBindingDiagramObjectPinViewInfo::ConnectionPoint(TVYRBindingDiagramObjectPinMode AMode) const
{
  const TRect& square = AMode == opmInput ? FInputConnectorRect : FOutputConnectorRect;
  return TPoint(AMode == opmInput ? square.Left : square.Right, (square.Top + square.Bottom) / 2);
}

TVYRBindingDiagramLinkViewInfo* TVYRBindingDiagramObjectPinViewInfo::LinkAt(int32_t X) const
{
  const int32_t count = static_cast<int32_t>(FPinLinks.size());
  if (count == 0)
    return nullptr;
  // At least 1, so that a row with more links than pixels does not lead to a division by zero.
  const int32_t width = std::max(1, FBounds.Width() / count);
  // The clamp gives the rounding remainder to the last link, as DoDraw does. With 3 links in 100
  // pixels a slice is 33 wide, and offset 99 yields 3, which becomes index 2.
  const int32_t index = std::clamp((X - FBounds.Left) / width, 0, count - 1);
  return FPinLinks[index];
}

bool TVYRBindingDiagramObjectPinViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  const TPoint& p = AHitTest->HitPoint();
  // The connectors stand out of the row, across the card's edge.
  for (TVYRBindingDiagramObjectPinMode mode : {opmInput, opmOutput})
  {
    const TRect r = ConnectorHitRect(mode);
    if (!r.IsEmpty() && r.Contains(p))
    {
      AHitTest->SetHitObject(this);
      // The connector is hit even when links may not be created; only the drag cursor depends on
      // the option.
      if (EngineOf(this)->OptionsBehavior()->AllowCreateLinks())
        AHitTest->SetCursor(crDragLink);
      return true;
    }
  }
  if (!FBounds.Contains(p))
    return false;
  // A row that carries links normally answers with the link under the mouse. During a drag it must
  // answer with the pin itself, because the link drag object accepts only pin views as its target.
  if (!FPinLinks.empty() && !SubClass()->DragAndDropController()->IsActive())
  {
    TVYRBindingDiagramLinkViewInfo* link = LinkAt(p.X);
    AHitTest->SetHitObject(link);
    AHitTest->HintData().Text = link->Link()->Hint();
    return true;
  }
  AHitTest->SetHitObject(this);
  return true;
}

// Gives no drag object when creating links is switched off or the pin has neither mode, since no
// end could start there.
TVYRCompoundControlDragObject* TVYRBindingDiagramObjectPinViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  if (!EngineOf(this)->OptionsBehavior()->AllowCreateLinks() || FPin->Mode().IsEmpty())
    return nullptr;
  return New<TVYRBindingDiagramCreateLinkDragObject>(this);
}

void TVYRBindingDiagramObjectPinViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRBindingDiagramSubClass* engine = EngineOf(this);
  TVYRStyleBindingDiagram* style = engine->Style();
  const int32_t dpi = GetCurrentDpi();
  const int32_t count = static_cast<int32_t>(FPinLinks.size());
  if (count > 0)
  {
    // The same slice width as in LinkAt, so that the coloured part under the mouse is the link
    // that gets hit.
    const int32_t width = std::max(1, FBounds.Width() / count);
    for (int32_t i = 0; i < count; ++i)
    {
      TRect slice(FBounds.Left + i * width, FBounds.Top, FBounds.Left + (i + 1) * width, FBounds.Bottom);
      // The last slice runs to the row's end and takes up the remainder of the division.
      if (i == count - 1)
        slice.Right = FBounds.Right;
      TVYRBindingDiagramLinkViewInfo* link = FPinLinks[i];
      // The tint is faint at 48 and clearly stronger at 128 for a hovered or selected link; the
      // row's text is drawn over it.
      vyFillRect(ACanvas, slice, TAlphaColorHelper::FromColor(link->Color(), link->IsHighlighted() ? 128 : 48));
    }
  }
  // Six pixels at 96 DPI. The connector reaches three pixels into the row, so the caption keeps
  // clear of it.
  const int32_t indent = dpiApply(4, dpi) + dpiApply(2, dpi);
  ACanvas->Brush()->SetStyle(bsClear);
  vyTextDraw(ACanvas, FPin->Caption(), Inflated(FBounds, -indent, 0), taLeftJustify, taVerticalCenter);
  for (TVYRBindingDiagramObjectPinMode mode : {opmInput, opmOutput})
  {
    const TRect& square = mode == opmInput ? FInputConnectorRect : FOutputConnectorRect;
    if (square.IsEmpty())
      continue;
    style->DrawObjectBorders(ACanvas, square);
    if (FHighlightedConnectors.Contains(mode))
      vyFillRect(ACanvas, square, style->ColorObjectDragHighlight()->GetValue());
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramObjectViewInfo

TVYRBindingDiagramObjectViewInfo::TVYRBindingDiagramObjectViewInfo(TVYRBindingDiagramSubClassViewInfo* ARoot,
    TVYRBindingDiagramObject* AObject)
    : TVYRCompoundControlContainerViewInfo(ARoot->SubClass()), FRoot(ARoot), FObject(AObject)
{
  // One child per pin, in the order of the data; the row layout and the links drawn in the rows
  // follow this order.
  for (int32_t i = 0; i < AObject->PinCount(); ++i)
  {
    TVYRBindingDiagramObjectPinViewInfo* pin = nullptr;
    AddCell(New<TVYRBindingDiagramObjectPinViewInfo>(this, AObject->Pins(i)), pin);
  }
}

void TVYRBindingDiagramObjectViewInfo::RecreateSubCells()
{
  // The pin views are made with the card and live as long as it.
}

// The visible frame is narrower than the card's bounds on the left and right. The margin holds the
// outer halves of the connectors, whose centres come to lie on the frame.
TRect TVYRBindingDiagramObjectViewInfo::BorderBounds() const
{
  return Inflated(FBounds, -dpiApply(4, GetCurrentDpi()), 0);
}

TRect TVYRBindingDiagramObjectViewInfo::ContentRect() const
{
  return Inflated(BorderBounds(), -2, -2);
}

TRect TVYRBindingDiagramObjectViewInfo::CaptionTextRect() const
{
  TRect r = FCaptionRect;
  // The text ends where the remove button begins, so a long caption does not run under it.
  if (HasRemoveButton())
    r.Right = FRemoveButtonRect.Left;
  const int32_t d = dpiApply(2, GetCurrentDpi());
  return Inflated(r, -d, -d);
}

// The button sits in the caption, so it needs a shown caption besides an object that can be
// removed and the option that allows it. The const_cast is there because EngineOf takes a
// non-const pointer.
bool TVYRBindingDiagramObjectViewInfo::HasRemoveButton() const
{
  TVYRBindingDiagramSubClass* engine = EngineOf(const_cast<TVYRBindingDiagramObjectViewInfo*>(this));
  return FObject->CanRemove() && engine->OptionsBehavior()->AllowDeleteObjects() && engine->OptionsView()->ShowCaption();
}

// The size is measured once and kept; 0 by 0 stands for not yet measured. The root resets it on a
// structure change, before new fonts and row heights are used. With captions hidden it stays zero,
// and the rows begin at the top of the content.
void TVYRBindingDiagramObjectViewInfo::CalculateCaptionSize()
{
  if (FCaptionSize.cx != 0 || FCaptionSize.cy != 0 || !EngineOf(this)->OptionsView()->ShowCaption())
    return;
  const int32_t d = dpiApply(2, GetCurrentDpi());
  TSize size = vyTextSize(FRoot->CaptionFont(), FObject->Caption());
  size.cx += 2 * d;
  size.cy += 2 * d;
  // Leaves room beside the text for the remove button.
  if (HasRemoveButton())
    size.cx += FRoot->RowHeight();
  size.cy = std::max<int32_t>(size.cy, FRoot->RowHeight());
  FCaptionSize = size;
}

// The width fits the widest text exactly. At 96 DPI a pin text of 100 gives 104, plus 20 makes
// 124; ContentRect takes 12 away and the pin row insets its text by 6 on each side, which leaves
// 100. The height adds 2 pixels above and below the caption and rows for the same content inset.
TSize TVYRBindingDiagramObjectViewInfo::MeasureSize()
{
  CalculateCaptionSize();
  const int32_t dpi = GetCurrentDpi();
  TFont* font = SubClass()->Font();
  int32_t width = FCaptionSize.cx;
  for (int32_t i = 0; i < FObject->PinCount(); ++i)
    width = std::max<int32_t>(width, vyTextSize(font, FObject->Pins(i)->Caption()).cx + 2 * dpiApply(2, dpi));
  return TSize(width + 4 * dpiApply(4, dpi) + 4, FCaptionSize.cy + ChildCount() * FRoot->RowHeight() + 4);
}

void TVYRBindingDiagramObjectViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  const TRect content = ContentRect();
  if (AChanges.Contains(ccnLayout))
  {
    CalculateCaptionSize();
    FCaptionRect = TRect(content.Left, content.Top, content.Right, content.Top + FCaptionSize.cy);
    // Cleared first, so that a button from an earlier layout does not survive when it is no longer
    // wanted.
    FRemoveButtonRect = TRect();
    if (HasRemoveButton())
    {
      const int32_t side = FCaptionSize.cy;
      const int32_t rowHeight = FRoot->RowHeight();
      TRect r(FCaptionRect.Right - side, FCaptionRect.Top, FCaptionRect.Right, FCaptionRect.Bottom);
      // Centres a box of one row height in a caption that may be taller. With caption and row both
      // 20 high, the box is 20 by 20 and the inset of 6 leaves a cross of 8 by 8.
      r.Top = (r.Top + r.Bottom - rowHeight) / 2;
      r.Bottom = r.Top + rowHeight;
      const int32_t d = 3 * dpiApply(2, GetCurrentDpi());
      FRemoveButtonRect = Inflated(r, -d, -d);
    }
  }
  // A card without pins has no rows (a new object is laid out before its pins come).
  const int32_t count = ChildCount();
  if (count == 0)
    return;
  TRect area = content;
  area.Top = FCaptionRect.Bottom;
  // Whole pixels per row, and the last row takes the rest: 62 pixels for 3 pins give 20, 20 and
  // 22. The check above keeps the count from being zero here.
  const int32_t height = area.Height() / count;
  for (int32_t i = 0; i < count; ++i)
  {
    TRect row = area;
    if (i < count - 1)
      row.Bottom = row.Top + height;
    Children(i)->Calculate(row, AChanges);
    area.Top = row.Bottom;
  }
}

bool TVYRBindingDiagramObjectViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  // The pins first: their connectors stand out over the card's edge.
  for (int32_t i = ChildCount() - 1; i >= 0; --i)
    if (Children(i)->CalculateHitTest(AHitTest))
      return true;
  const TPoint& p = AHitTest->HitPoint();
  if (!FBounds.Contains(p))
    return false;
  // The connector margins belong to no object, and what the card covers is not reached there.
  if (!ContentRect().Contains(p))
  {
    AHitTest->SetHitObject(nullptr);
    return true;
  }
  AHitTest->SetHitObject(this);
  // The caption serves as the hint when the object has none of its own, which helps where the
  // caption is cut off.
  AHitTest->HintData().Text = FObject->Hint().empty() ? FObject->Caption() : FObject->Hint();
  if (!FRemoveButtonRect.IsEmpty() && FRemoveButtonRect.Contains(p))
  {
    AHitTest->SetCursor(crHandPoint);
    // ProcessMouseClick reads this flag to remove the card where it would otherwise select it.
    AHitTest->SetHitObjectFlags(hofRemoveButton, true);
  }
  return true;
}

// A card can be dragged only while moving objects is allowed; otherwise no drag object is made.
TVYRCompoundControlDragObject* TVYRBindingDiagramObjectViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  if (!EngineOf(this)->OptionsBehavior()->AllowMoveObjects())
    return nullptr;
  return New<TVYRBindingDiagramObjectDragObject>(this);
}

void TVYRBindingDiagramObjectViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRBindingDiagramSubClass* engine = EngineOf(this);
  TVYRStyleBindingDiagram* style = engine->Style();
  ACanvas->Brush()->SetStyle(bsClear);
  const TRect border = BorderBounds();
  style->DrawObjectBorders(ACanvas, border);
  if (engine->SelectedObject() == FObject)
    style->DrawSelection(ACanvas, border);
  // The rectangle is empty when captions are switched off.
  if (!FCaptionRect.IsEmpty())
  {
    vyFillRect(ACanvas, FCaptionRect, style->ColorObjectCaption()->GetValue());
    ACanvas->Font()->Assign(FRoot->CaptionFont());
    ACanvas->Font()->SetColor(style->ColorObjectCaptionText()->AsColor());
    ACanvas->Brush()->SetStyle(bsClear);
    vyTextDraw(ACanvas, FObject->Caption(), CaptionTextRect(), taCenter, taVerticalCenter, true);
  }
  if (!FRemoveButtonRect.IsEmpty())
  {
    const TRect& r = FRemoveButtonRect;
    const TAlphaColor color = style->ColorObjectCaptionText()->GetValue();
    DrawLine(ACanvas, TPoint(r.Left, r.Top), TPoint(r.Right, r.Bottom), color, 2);
    DrawLine(ACanvas, TPoint(r.Left, r.Bottom), TPoint(r.Right, r.Top), color, 2);
  }
  // The caption has left its bold font and colour on the canvas. They are set back before the
  // inherited call draws the pin rows, whose text uses the canvas font.
  ACanvas->Font()->Assign(engine->Font());
  ACanvas->Font()->SetColor(style->ColorText()->AsColor());
  TVYRCompoundControlContainerViewInfo::DoDraw(ACanvas);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramLinkViewInfo

TVYRBindingDiagramLinkViewInfo::TVYRBindingDiagramLinkViewInfo(TVYRBindingDiagramSubClassViewInfo* ARoot,
    TVYRBindingDiagramLink* ALink, TVYRBindingDiagramObjectPinViewInfo* ASourcePinView,
    TVYRBindingDiagramObjectPinViewInfo* ATargetPinView, TColor AColor)
    : TVYRCompoundControlCustomViewInfo(ARoot->SubClass()), FRoot(ARoot), FLink(ALink), FColor(AColor),
      FSourcePinView(ASourcePinView), FTargetPinView(ATargetPinView)
{
  // Outgoing links go to the end of the pin's list and incoming ones to the front, so the slices
  // lie on the side of their connector. Incoming A, outgoing B, then incoming C gives C, A, B.
  // Either pin view may be null.
  if (ASourcePinView)
    ASourcePinView->PinLinks().push_back(this);
  if (ATargetPinView)
    ATargetPinView->PinLinks().insert(ATargetPinView->PinLinks().begin(), this);
}

// While set, the link is neither drawn nor hit, and the line of the drag object stands in for it.
void TVYRBindingDiagramLinkViewInfo::SetDragging(bool AValue)
{
  if (AValue == FDragging)
    return;
  FDragging = AValue;
  SubClass()->Invalidate();
}

bool TVYRBindingDiagramLinkViewInfo::IsHighlighted() const
{
  TVYRBindingDiagramSubClass* engine = EngineOf(const_cast<TVYRBindingDiagramLinkViewInfo*>(this));
  // Hovering is tracked by view and selection by data object, hence the two different comparisons.
  return engine->HoveredObject() == this || engine->SelectedObject() == FLink;
}

void TVYRBindingDiagramLinkViewInfo::Calculate(TVYRBindingDiagramLinkCustomPathBuilder* ABuilder)
{
  // While a card moves, only its own links follow it.
  if (TVYRBindingDiagramObject* dragging = FRoot->DraggingObject())
    if ((!FSourcePinView || FSourcePinView->Pin()->Owner() != dragging) &&
        (!FTargetPinView || FTargetPinView->Pin()->Owner() != dragging))
      return;
  // Reached only when the route is really worked out again; links skipped during a card's move
  // keep their old points and bounds.
  ++FRouteCount;
  FPoints.clear();
  FInputArrowVisible = false;
  FOutputArrowVisible = false;
  if (!FSourcePinView || !FTargetPinView)
  {
    // A link with a missing end has no points and empty bounds, so drawing, hit testing and the
    // content size all pass it by.
    FBounds = TRect();
    return;
  }
  // A pin that lost its mode has no connector on the grid: such a link is drawn as the elbow
  // rather than failing every layout.
  if (FSourcePinView->ConnectorLine(opmOutput).IsEmpty() || FTargetPinView->ConnectorLine(opmInput).IsEmpty())
  {
    const TPoint target = LinkTargetPoint(FTargetPinView);
    const TPoint source = LinkSourcePoint(FSourcePinView);
    TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(FPoints, target);
    AddElbow(FPoints, target, source);
    TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(FPoints, source);
  }
  else
    ABuilder->Build(FPoints, FSourcePinView, FTargetPinView);
  // Runs before the bounds are taken because it shortens both ends of the line. The 6 pixel margin
  // added below is wider than the 3 pixel arrowheads and so covers them too.
  CalculateArrows();
  TRect bounds(FPoints[0].X, FPoints[0].Y, FPoints[0].X, FPoints[0].Y);
  for (const TPoint& p : FPoints)
  {
    bounds.Left = std::min(bounds.Left, p.X);
    bounds.Top = std::min(bounds.Top, p.Y);
    bounds.Right = std::max(bounds.Right, p.X);
    bounds.Bottom = std::max(bounds.Bottom, p.Y);
  }
  const int32_t d = dpiApply(6, GetCurrentDpi());
  FBounds = Inflated(bounds, d, d);
}

// Builds arrowheads whose tips touch the connectors and pulls the line back to their base, so that
// a wide line does not stick out at the tip. It relies on the points running from target to
// source. At 96 DPI an input end at (100,50) has its tip at (100,50) and (100,49), its base at
// (97,52) and (97,47), and the line then ends at X 97.
void TVYRBindingDiagramLinkViewInfo::CalculateArrows()
{
  if (FPoints.empty())
    return;
  const int32_t a = dpiApply(3, GetCurrentDpi());
  const TVYRBindingDiagramLinkArrows arrows = FLink->Arrows();
  if (arrows.Contains(laOutput))
  {
    TPoint& l = FPoints.back();
    FOutputArrow[0] = TPoint(l.X, l.Y);
    FOutputArrow[1] = TPoint(l.X, l.Y - 1);
    FOutputArrow[2] = TPoint(l.X + a, l.Y + a - 1);
    FOutputArrow[3] = TPoint(l.X + a, l.Y - a);
    l.X += a;
    FOutputArrowVisible = true;
  }
  if (arrows.Contains(laInput))
  {
    TPoint& f = FPoints.front();
    FInputArrow[0] = TPoint(f.X, f.Y);
    FInputArrow[1] = TPoint(f.X, f.Y - 1);
    FInputArrow[2] = TPoint(f.X - a, f.Y + a - 1);
    FInputArrow[3] = TPoint(f.X - a, f.Y - a);
    f.X -= a;
    FInputArrowVisible = true;
  }
}

// Compares the point with each segment widened by 6 pixels at 96 DPI. A segment from (10,50) to
// (80,50) thus reacts from Y 44 up to 56. The test on the bounds comes first to drop distant links
// cheaply.
bool TVYRBindingDiagramLinkViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  const TPoint& p = AHitTest->HitPoint();
  if (FDragging || FPoints.size() < 2 || !FBounds.Contains(p))
    return false;
  const int32_t d = dpiApply(6, GetCurrentDpi());
  for (size_t i = 0; i + 1 < FPoints.size(); ++i)
  {
    const TPoint& a = FPoints[i];
    const TPoint& b = FPoints[i + 1];
    const TRect segment(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    if (Inflated(segment, d, d).Contains(p))
    {
      AHitTest->SetHitObject(this);
      AHitTest->HintData().Text = FLink->Hint();
      return true;
    }
  }
  return false;
}

// Dragging a link edits one of its ends, which needs the option for editing links.
TVYRCompoundControlDragObject* TVYRBindingDiagramLinkViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  if (!EngineOf(this)->OptionsBehavior()->AllowEditLinks())
    return nullptr;
  return New<TVYRBindingDiagramEditLinkDragObject>(this);
}

void TVYRBindingDiagramLinkViewInfo::DoDraw(TCanvas* ACanvas)
{
  if (FDragging || FPoints.empty())
    return;
  ACanvas->Pen()->SetColor(FColor);
  ACanvas->Pen()->SetStyle(psSolid);
  ACanvas->Pen()->SetWidth(IsHighlighted() ? 3 : 1);
  // Polygon fills the arrowheads with the brush, so it has to be solid and in the link's colour.
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(FColor);
  ACanvas->Polyline(FPoints.data(), static_cast<int32_t>(FPoints.size()));
  if (FOutputArrowVisible)
    ACanvas->Polygon(FOutputArrow, 4);
  if (FInputArrowVisible)
    ACanvas->Polygon(FInputArrow, 4);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramSubClassViewInfo

TVYRBindingDiagramSubClassViewInfo::TVYRBindingDiagramSubClassViewInfo(TVYRBindingDiagramSubClass* ASubClass)
    : TVYRCompoundControlScrollContainerViewInfo(ASubClass),
      FLinks(New<TVYRObjectListOf<TVYRBindingDiagramLinkViewInfo>>(true)), FLinkColors(New<TVYRColorList>()),
      FCaptionFont(New<TFont>())
{
}

void TVYRBindingDiagramSubClassViewInfo::BeforeDestruction()
{
  // The link views point into the cards' pin views.
  FLinks->Clear();
  TVYRCompoundControlScrollContainerViewInfo::BeforeDestruction();
}

TVYRBindingDiagramSubClassViewInfo::~TVYRBindingDiagramSubClassViewInfo()
{
  FreeAndNil(FCaptionFont);
  FreeAndNil(FLinkColors);
  FreeAndNil(FLinks);
}

TVYRBindingDiagramSubClass* TVYRBindingDiagramSubClassViewInfo::Engine() const
{
  return static_cast<TVYRBindingDiagramSubClass*>(SubClass());
}

// The result is used for placing cards only; the stored position keeps its exact pixels. 1 and 10
// both become 10, 11 becomes 20 and -15 becomes -10.
TPoint TVYRBindingDiagramSubClassViewInfo::AlignWithCells(const TPoint& P)
{
  // The ceiling of v / 10, times 10 (for negative v the ceiling is the truncation).
  auto align = [](int32_t V) { return V >= 0 ? (V + 9) / 10 * 10 : -(-V / 10 * 10); };
  return TPoint(align(P.X), align(P.Y));
}

// Has to run before the cards are measured, since they read the row height and the caption font
// from here. The margin is both the space before the first card and the distance of the routing
// lanes from the cards.
void TVYRBindingDiagramSubClassViewInfo::CalculateMetrics()
{
  const int32_t dpi = GetCurrentDpi();
  TFont* font = SubClass()->Font();
  FMargin = dpiApply(13, dpi);
  const int32_t rowHeight = Engine()->OptionsView()->RowHeight();
  // A height set in the options is scaled by the DPI; otherwise the font height plus 2 scaled
  // pixels above and below is used.
  FRowHeight = rowHeight > 0 ? dpiApply(rowHeight, dpi) : vyFontHeight(font) + 2 * dpiApply(2, dpi);
  FCaptionFont->Assign(font);
  FCaptionFont->SetStyle(font->Style() + TFontStyles{fsBold});
}

void TVYRBindingDiagramSubClassViewInfo::UpdateLinkColors()
{
  FLinkColors->Clear();
  vyBuildColorPalette(FLinkColors, Engine()->Style()->ColorLinkBaseColor()->AsColor());
}

void TVYRBindingDiagramSubClassViewInfo::RecreateSubCells()
{
  // The link views hold pointers to the pin views of the old cards, so they go before the cards
  // are rebuilt.
  FLinks->Clear();
  TVYRCompoundControlScrollContainerViewInfo::RecreateSubCells();
  if (FLinkColors->Count() == 0)
    UpdateLinkColors();
  TVYRBindingDiagramData* data = Engine()->Data();
  // Finds a pin's view directly from the pin, which saves a search through all cards for each end
  // of each link.
  std::unordered_map<TVYRBindingDiagramObjectPin*, TVYRBindingDiagramObjectPinViewInfo*> pins;
  for (int32_t i = 0; i < data->ObjectCount(); ++i)
  {
    TVYRBindingDiagramObjectViewInfo* card = nullptr;
    AddCell(New<TVYRBindingDiagramObjectViewInfo>(this, data->Objects(i)), card);
    for (int32_t j = 0; j < card->ChildCount(); ++j)
      pins[card->Pins(j)->Pin()] = card->Pins(j);
  }
  auto find = [&](TVYRBindingDiagramObjectPin* APin) -> TVYRBindingDiagramObjectPinViewInfo* {
    auto it = pins.find(APin);
    // A pin that no card shows yields null, and the link view accepts that.
    return it == pins.end() ? nullptr : it->second;
  };
  const int32_t colors = FLinkColors->Count();
  for (int32_t j = 0; j < data->LinkCount(); ++j)
  {
    TVYRBindingDiagramLink* link = data->Links(j);
    // Colours repeat when there are more links than palette entries: with 8 colours, link 10 gets
    // entry 2. An empty palette gives black and avoids a modulo by zero.
    const TColor color = colors > 0 ? FLinkColors->Items(j % colors) : clBlack;
    FLinks->Add(New<TVYRBindingDiagramLinkViewInfo>(this, link, find(link->Source()), find(link->Target()), color));
  }
}

void TVYRBindingDiagramSubClassViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlScrollContainerViewInfo::CalculateSubCells(AChanges);
  if (AChanges.Contains(ccnStruct))
  {
    // The cached caption sizes depend on the fonts and row height, so they are dropped whenever
    // the metrics are computed again.
    for (int32_t i = 0; i < ObjectCount(); ++i)
      Objects(i)->ResetCaptionSize();
    CalculateMetrics();
  }
  if (AChanges.Contains(ccnLayout) || AChanges.Contains(ccnStruct))
  {
    CalculateObjects();
    // Links come after the cards, because the grid is made from the cards' new rectangles.
    CalculateLinks();
  }
}

// With a margin of 13 and bounds starting at 0,0, an object at (11,25) is aligned to (20,30) and
// its card starts at (33,43).
void TVYRBindingDiagramSubClassViewInfo::CalculateObjects()
{
  const TPoint origin(FBounds.Left + FMargin, FBounds.Top + FMargin);
  const int32_t cardWidth = Engine()->OptionsView()->CardWidth();
  for (int32_t i = 0; i < ObjectCount(); ++i)
  {
    TVYRBindingDiagramObjectViewInfo* card = Objects(i);
    const TPoint p = AlignWithCells(card->Object()->Position());
    TSize size = card->MeasureSize();
    // A fixed card width replaces the measured one; the height is still the measured one.
    if (cardWidth > 0)
      size.cx = dpiApply(cardWidth, GetCurrentDpi());
    card->Calculate(TRect(origin.X + p.X, origin.Y + p.Y, origin.X + p.X + size.cx, origin.Y + p.Y + size.cy),
        TVYRCompoundControlChanges{ccnLayout});
  }
}

void TVYRBindingDiagramSubClassViewInfo::CalculateLinks()
{
  if (FLinks->Count() == 0)
    return;
  // The grid grows with the number of cards and every link runs a wave over it. Above the limit
  // each link gets a small grid of its own, at the price of ignoring the other cards as obstacles.
  TVYRBindingDiagramLinkCustomPathBuilder* builder = FLinks->Count() > ComplexRoutingLinkLimit
      ? static_cast<TVYRBindingDiagramLinkCustomPathBuilder*>(New<TVYRBindingDiagramSimplePathBuilder>())
      : New<TVYRBindingDiagramComplexPathBuilder>();
  TFreeGuard<TVYRBindingDiagramLinkCustomPathBuilder> free(builder);
  builder->Initialize(this);
  for (int32_t i = 0; i < FLinks->Count(); ++i)
    FLinks->Items(i)->Calculate(builder);
}

void TVYRBindingDiagramSubClassViewInfo::CalculateContentLayout()
{
  if (ObjectCount() == 0)
  {
    FContentSize = TSize();
    return;
  }
  TRect area = Objects(0)->Bounds();
  auto unite = [&](const TRect& R) {
    // Links without a route have empty bounds and must not pull the area towards the origin.
    if (R.IsEmpty())
      return;
    area.Left = std::min(area.Left, R.Left);
    area.Top = std::min(area.Top, R.Top);
    area.Right = std::max(area.Right, R.Right);
    area.Bottom = std::max(area.Bottom, R.Bottom);
  };
  for (int32_t i = 0; i < ObjectCount(); ++i)
    unite(Objects(i)->Bounds());
  for (int32_t i = 0; i < LinkCount(); ++i)
    unite(Links(i)->Bounds());
  // The right and bottom edges serve as the size, so the space before the first card counts as
  // content and can be scrolled into view.
  FContentSize = TSize(area.Right, area.Bottom);
}

void TVYRBindingDiagramSubClassViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  // The diagram itself is the answer when no card or link is hit, which makes an empty place
  // draggable for scrolling.
  AHitTest->SetHitObject(this);
  // The cards and links lie in content coordinates: the point moves by the scroll offset.
  const TPoint saved = AHitTest->HitPoint();
  AHitTest->SetHitPoint(TPoint(saved.X + ViewportX(), saved.Y + ViewportY()));
  // Restores the control coordinates on every way out, including the early returns; the drag
  // objects add the scroll offset themselves.
  TLeaveGuard restore([&] { AHitTest->SetHitPoint(saved); });
  // Backwards, since later cards are drawn over earlier ones, and before the links, since the
  // cards cover those.
  for (int32_t i = ObjectCount() - 1; i >= 0; --i)
    if (Objects(i)->CalculateHitTest(AHitTest))
      return;
  AHitTest->SetHitObject(this);
  for (int32_t i = LinkCount() - 1; i >= 0; --i)
    if (Links(i)->CalculateHitTest(AHitTest))
      return;
}

void TVYRBindingDiagramSubClassViewInfo::DoDrawCells(TCanvas* ACanvas)
{
  const HDC dc = ACanvas->Handle();
  // Moves the origin against the scroll offset, so that the views can draw at their content
  // coordinates. The guard undoes it before anything else is painted.
  const TPoint saved = vyMoveWindowOrg(dc, -ViewportX(), -ViewportY());
  TLeaveGuard restore([&] { vyRestoreWindowOrg(dc, saved); });
  // The cards cover the links.
  for (int32_t i = 0; i < LinkCount(); ++i)
    Links(i)->Draw(ACanvas);
  for (int32_t i = 0; i < ObjectCount(); ++i)
    Objects(i)->Draw(ACanvas);
}

// Searches the cards in order. When the object has no view, the result is false and AViewInfo is
// null.
bool TVYRBindingDiagramSubClassViewInfo::FindViewInfo(TVYRBindingDiagramObject* AObject,
    TVYRBindingDiagramObjectViewInfo*& AViewInfo) const
{
  for (int32_t i = 0; i < ObjectCount(); ++i)
    if (Objects(i)->Object() == AObject)
    {
      AViewInfo = Objects(i);
      return true;
    }
  AViewInfo = nullptr;
  return false;
}

bool TVYRBindingDiagramSubClassViewInfo::FindViewInfo(TVYRBindingDiagramLink* ALink,
    TVYRBindingDiagramLinkViewInfo*& AViewInfo) const
{
  for (int32_t i = 0; i < LinkCount(); ++i)
    if (Links(i)->Link() == ALink)
    {
      AViewInfo = Links(i);
      return true;
    }
  AViewInfo = nullptr;
  return false;
}

// A drag that begins on an empty place scrolls the diagram.
TVYRCompoundControlDragObject* TVYRBindingDiagramSubClassViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  return New<TVYRBindingDiagramScrollDragObject>(this);
}

// ---------------------------------------------------------------------------------------------
// Link routing

void TVYRBindingDiagramLinkCustomPathBuilder::AddPoint(std::vector<TPoint>& APoints, const TPoint& P)
{
  // Joins straight runs: when the last two points and the new one share an X or a Y, the last
  // point is replaced. After (0,0), (10,0), (10,10), adding (10,20) leaves three points ending in
  // (10,20). With fewer than three points nothing is joined, so the first two always stay.
  const size_t count = APoints.size();
  if (count >= 3)
  {
    const TPoint& a = APoints[count - 2];
    const TPoint& b = APoints[count - 1];
    if ((a.X == b.X && b.X == P.X) || (a.Y == b.Y && b.Y == P.Y))
    {
      APoints.back() = P;
      return;
    }
  }
  APoints.push_back(P);
}

// Each edge becomes a grid line. Cells stand for crossings of such lines, so the grid's size
// depends on the number of cards and pins and not on the diagram's pixels.
void TVYRBindingDiagramComplexPathBuilder::Add(const TRect& R)
{
  InsertSorted(FCols, R.Left);
  InsertSorted(FCols, R.Right);
  InsertSorted(FRows, R.Top);
  InsertSorted(FRows, R.Bottom);
}

// Adds three kinds of lines: the card's bounds, which MarkObject blocks later, the lanes at margin
// distance in which links can pass around it, and the connector strips where links begin and end.
void TVYRBindingDiagramComplexPathBuilder::Add(TVYRBindingDiagramObjectViewInfo* AObjectView)
{
  Add(AObjectView->Bounds());
  const int32_t margin = AObjectView->Root()->Margin();
  Add(Inflated(AObjectView->BorderBounds(), margin, margin));
  for (int32_t i = 0; i < AObjectView->ChildCount(); ++i)
    for (TVYRBindingDiagramObjectPinMode mode : {opmInput, opmOutput})
    {
      const TRect line = AObjectView->Pins(i)->ConnectorLine(mode);
      if (!line.IsEmpty())
        Add(line);
    }
}

// Turns pixel edges into grid indexes. Only rectangles given to Add before can be looked up; any
// other raises the exception.
TRect TVYRBindingDiagramComplexPathBuilder::RectToIndexes(const TRect& R) const
{
  TRect result;
  if (!IndexOf(FRows, R.Bottom, result.Bottom) || !IndexOf(FCols, R.Left, result.Left) ||
      !IndexOf(FCols, R.Right, result.Right) || !IndexOf(FRows, R.Top, result.Top))
    throw EInvalidArgument(L"Specified rect was not indexed");
  return result;
}

// Blocks the card with -1, edges included, so that no wave runs through it or along its border.
void TVYRBindingDiagramComplexPathBuilder::MarkObject(const TRect& R)
{
  const TRect indexes = RectToIndexes(R);
  for (int32_t row = indexes.Top; row <= indexes.Bottom; ++row)
    for (int32_t col = indexes.Left; col <= indexes.Right; ++col)
      Cell(col, row) = -1;
}

// Writes only to cells holding 0. Blocked cells stay blocked, and a cell reached before keeps its
// smaller distance, which is what makes the route the shortest in grid steps.
bool TVYRBindingDiagramComplexPathBuilder::MarkPath(int32_t ACol, int32_t ARow, int32_t AValue)
{
  if (!CheckBounds(ACol, ARow) || Cell(ACol, ARow) != 0)
    return false;
  Cell(ACol, ARow) = AValue;
  return true;
}

bool TVYRBindingDiagramComplexPathBuilder::CheckBounds(int32_t ACol, int32_t ARow) const
{
  return ACol >= 0 && ACol < static_cast<int32_t>(FCols.size()) && ARow >= 0 && ARow < static_cast<int32_t>(FRows.size());
}

TPoint TVYRBindingDiagramComplexPathBuilder::IndexToPoint(int32_t ACol, int32_t ARow) const
{
  return TPoint(FCols[ACol], FRows[ARow]);
}

// Removes the distances of one link and leaves the cells at -1, so the next link can use the same
// grid without building it again.
void TVYRBindingDiagramComplexPathBuilder::Clean()
{
  for (int32_t& cell : FGrid)
    if (cell != -1)
      cell = 0;
}

void TVYRBindingDiagramComplexPathBuilder::AllocateGrid()
{
  // To be called after the last Add: a line inserted later would shift the indexes and no longer
  // match the grid's size.
  FGrid.assign(FCols.size() * FRows.size(), 0);
}

void TVYRBindingDiagramComplexPathBuilder::Initialize(TVYRBindingDiagramSubClassViewInfo* AViewInfo)
{
  const size_t reserve = static_cast<size_t>(AViewInfo->ObjectCount()) * 8;
  FCols.clear();
  FRows.clear();
  FCols.reserve(reserve);
  FRows.reserve(reserve);
  for (int32_t i = 0; i < AViewInfo->ObjectCount(); ++i)
    Add(AViewInfo->Objects(i));
  AllocateGrid();
  // A second pass, because the indexes of a card are final only when the lines of all cards are in
  // the lists.
  for (int32_t i = 0; i < AViewInfo->ObjectCount(); ++i)
    MarkObject(AViewInfo->Objects(i)->Bounds());
}

// Spreads distances in rings from the start: cells holding 1 give their free neighbours 2, those
// give 3, and so on. It ends when the finish has a distance or a ring adds nothing. If start and
// finish are the same cell, the 1 is overwritten by 0, nothing spreads, and Build falls back to
// the elbow.
void TVYRBindingDiagramComplexPathBuilder::Wave(const TPoint& AStart, const TPoint& AFinish)
{
  // The start lies on its card's edge; the finish may lie inside another card's area.
  Cell(AStart.X, AStart.Y) = 1;
  Cell(AFinish.X, AFinish.Y) = 0;
  // The window encloses all cells reached so far, so that a ring scans this part and not the whole
  // grid.
  TRect w(AStart.X, AStart.Y, AStart.X, AStart.Y);
  int32_t value = 1;
  bool changed;
  do
  {
    changed = false;
    // The limits are copied because the window grows during the scan. Cells added meanwhile hold
    // value + 1 and belong to the next ring.
    const int32_t top = w.Top, bottom = w.Bottom;
    for (int32_t row = top; row <= bottom; ++row)
    {
      const int32_t left = w.Left, right = w.Right;
      for (int32_t col = left; col <= right; ++col)
      {
        if (Cell(col, row) != value)
          continue;
        const TPoint next[4] = {TPoint(col - 1, row), TPoint(col + 1, row), TPoint(col, row - 1), TPoint(col, row + 1)};
        for (const TPoint& n : next)
          if (MarkPath(n.X, n.Y, value + 1))
          {
            w.Left = std::min(w.Left, n.X);
            w.Right = std::max(w.Right, n.X);
            w.Top = std::min(w.Top, n.Y);
            w.Bottom = std::max(w.Bottom, n.Y);
            changed = true;
          }
      }
    }
    ++value;
  } while (changed && Cell(AFinish.X, AFinish.Y) <= 0);
}

// Adds the points from the finish back to the start, so the route comes out in the order target to
// source. A value of 0 or less means the wave never got to the finish, and then no point is added.
bool TVYRBindingDiagramComplexPathBuilder::Trace(std::vector<TPoint>& APoints, int32_t ACol, int32_t ARow, int32_t AValue)
{
  if (!CheckBounds(ACol, ARow) || AValue <= 0 || Cell(ACol, ARow) != AValue)
    return false;
  // Every cell of distance V > 1 was reached from a neighbour of distance V - 1, so the first
  // such neighbour (left, right, up, down) always leads back to the start: no branch fails.
  for (;;)
  {
    AddPoint(APoints, IndexToPoint(ACol, ARow));
    if (--AValue <= 0)
      return true;
    const TPoint next[4] = {TPoint(ACol - 1, ARow), TPoint(ACol + 1, ARow), TPoint(ACol, ARow - 1), TPoint(ACol, ARow + 1)};
    bool found = false;
    for (const TPoint& n : next)
      if (CheckBounds(n.X, n.Y) && Cell(n.X, n.Y) == AValue)
      {
        ACol = n.X;
        ARow = n.Y;
        found = true;
        break;
      }
    if (!found)
      return false;
  }
}

// The route leaves at the right end of the output strip and arrives one grid column left of the
// input strip, so it enters the target from outside. The exact connector points are added around
// the traced part, target first, as CalculateArrows expects.
void TVYRBindingDiagramComplexPathBuilder::Build(std::vector<TPoint>& APoints,
    TVYRBindingDiagramObjectPinViewInfo* ASourcePinView, TVYRBindingDiagramObjectPinViewInfo* ATargetPinView)
{
  const TRect s = RectToIndexes(ASourcePinView->ConnectorLine(opmOutput));
  const TRect t = RectToIndexes(ATargetPinView->ConnectorLine(opmInput));
  const TPoint start(s.Right, s.Top);
  const TPoint finish(t.Left - 1, t.Top);
  const TPoint targetPoint = LinkTargetPoint(ATargetPinView);
  const TPoint sourcePoint = LinkSourcePoint(ASourcePinView);
  APoints.clear();
  // Distances left in the grid would block the next link's wave, so they are cleared on every way
  // out.
  TLeaveGuard clean([this] { Clean(); });
  const bool reachable = CheckBounds(start.X, start.Y) && CheckBounds(finish.X, finish.Y);
  if (reachable)
    Wave(start, finish);
  AddPoint(APoints, targetPoint);
  // Without a way through the grid the link still gets a route, the plain elbow, which may cross
  // cards.
  if (!reachable || !Trace(APoints, finish.X, finish.Y, Cell(finish.X, finish.Y)))
    AddElbow(APoints, targetPoint, sourcePoint);
  AddPoint(APoints, sourcePoint);
}

void TVYRBindingDiagramSimplePathBuilder::Build(std::vector<TPoint>& APoints,
    TVYRBindingDiagramObjectPinViewInfo* ASourcePinView, TVYRBindingDiagramObjectPinViewInfo* ATargetPinView)
{
  // Replaces the shared grid by one made from the two cards of this link. Should both pins sit on
  // one card, adding and marking it twice changes nothing.
  FCols.clear();
  FRows.clear();
  TVYRBindingDiagramObjectViewInfo* source = ASourcePinView->ObjectViewInfo();
  TVYRBindingDiagramObjectViewInfo* target = ATargetPinView->ObjectViewInfo();
  Add(source);
  Add(target);
  AllocateGrid();
  MarkObject(source->Bounds());
  MarkObject(target->Bounds());
  TVYRBindingDiagramComplexPathBuilder::Build(APoints, ASourcePinView, ATargetPinView);
}

// ---------------------------------------------------------------------------------------------
// Drag objects

bool TVYRBindingDiagramObjectDragObject::DragStart()
{
  // From here on the links that do not touch this card keep their routes, which keeps the move
  // quick.
  FRoot->SetDraggingObject(FObject);
  return true;
}

// Keeps positions at 0 or above and returns the distance really moved in the deltas. From X 5 with
// a delta of -8 the object goes to 0 and the delta becomes -5. The position follows the mouse by
// pixels, while the card is shown on the grid of 10.
void TVYRBindingDiagramObjectDragObject::DragMove(const TPoint&, int32_t& ADeltaX, int32_t& ADeltaY)
{
  const TPoint old = FObject->Position();
  const TPoint moved(std::max(0, old.X + ADeltaX), std::max(0, old.Y + ADeltaY));
  ADeltaX = moved.X - old.X;
  ADeltaY = moved.Y - old.Y;
  FObject->SetPosition(moved);
}

void TVYRBindingDiagramObjectDragObject::DragFinished(bool ACancelled)
{
  TVYRCompoundControlDragObject::DragFinished(ACancelled);
  // Has to be cleared before the layout below, or the other links would be skipped once more.
  FRoot->SetDraggingObject(nullptr);
  // The other links were left where they were during the move.
  SubClass()->Changed(ccnLayout);
}

void TVYRBindingDiagramScrollDragObject::DragMove(const TPoint&, int32_t& ADeltaX, int32_t& ADeltaY)
{
  UpdateCursor(crSizeAll);
  const TPoint old = FRoot->Viewport();
  // The content follows the mouse, so the viewport moves the other way. It is read back
  // afterwards, and the deltas report the movement that really took place, which can be less than
  // asked for.
  FRoot->SetViewport(TPoint(old.X - ADeltaX, old.Y - ADeltaY));
  const TPoint now = FRoot->Viewport();
  ADeltaX = old.X - now.X;
  ADeltaY = old.Y - now.Y;
}

// Turns the view's content coordinates into those of the control, in which the mouse point and the
// drawn line are given.
TPoint TVYRBindingDiagramCustomLinkDragObject::ConnectionPoint(TVYRBindingDiagramObjectPinViewInfo* APinView,
    TVYRBindingDiagramObjectPinMode AMode) const
{
  const TPoint p = APinView->ConnectionPoint(AMode);
  return TPoint(p.X - FRoot->ViewportX(), p.Y - FRoot->ViewportY());
}

// The target needs the opposite mode, must be on another card and must not yet be linked in this
// direction. ContainsLink takes the output pin first, so the arguments swap when the drag began at
// an input.
bool TVYRBindingDiagramCustomLinkDragObject::CanLinkTo(TVYRBindingDiagramObjectPinViewInfo* APinView)
{
  if (!APinView || !FSourcePin || !APinView->Pin()->Mode().Contains(FTargetMode) ||
      APinView->Pin()->Owner() == FSourcePin->Pin()->Owner())
    return false;
  TVYRBindingDiagramData* data = EngineOf(FRoot)->Data();
  return FSourceMode == opmOutput ? !data->ContainsLink(FSourcePin->Pin(), APinView->Pin())
                                  : !data->ContainsLink(APinView->Pin(), FSourcePin->Pin());
}

bool TVYRBindingDiagramCustomLinkDragObject::DragStart()
{
  // The fixed end must really have the connector; otherwise the drag does not begin and nothing is
  // highlighted.
  if (!FSourcePin || !FSourcePin->Pin()->Mode().Contains(FSourceMode))
    return false;
  FSourcePin->SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes{FSourceMode});
  FTargetMode = OtherMode(FSourceMode);
  return true;
}

void TVYRBindingDiagramCustomLinkDragObject::SetTargetPin(TVYRBindingDiagramObjectPinViewInfo* APinView)
{
  // A pin that cannot take the link counts as no target, so FTargetPin is either null or a pin
  // that passed CanLinkTo.
  if (APinView && !CanLinkTo(APinView))
    APinView = nullptr;
  if (APinView == FTargetPin)
    return;
  if (FTargetPin)
    FTargetPin->SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes());
  FTargetPin = APinView;
  if (FTargetPin)
    FTargetPin->SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes{FTargetMode});
}

void TVYRBindingDiagramCustomLinkDragObject::SetLine(const TPoint& AStart, const TPoint& AFinish)
{
  // Repaints only when the line moved. Equal ends mean that there is no line, and Draw then does
  // nothing.
  if (AStart == FLineStart && AFinish == FLineFinish)
    return;
  FLineStart = AStart;
  FLineFinish = AFinish;
  SubClass()->Invalidate();
}

void TVYRBindingDiagramCustomLinkDragObject::DragMove(const TPoint& P, int32_t&, int32_t&)
{
  SetTargetPin(dynamic_cast<TVYRBindingDiagramObjectPinViewInfo*>(HitTest()->HitObject()));
  const TPoint start = ConnectionPoint(FSourcePin, FSourceMode);
  // Over a valid target the line snaps to its connector; elsewhere it ends at the mouse.
  SetLine(start, FTargetPin ? ConnectionPoint(FTargetPin, FTargetMode) : P);
  UpdateCursor(FTargetPin ? crDrag : crNoDrop);
}

void TVYRBindingDiagramCustomLinkDragObject::DragFinished(bool ACancelled)
{
  // Declared before the release guard and therefore ended after it: the pin views must still exist
  // when their highlights are removed, and the new link may cause them to be rebuilt once the
  // update ends.
  TUpdateGuard<TVYRCompoundControlSubClass> update(SubClass());
  // The feedback goes however the linking ends; the views stay until the update ends.
  TLeaveGuard release([this] {
    SetLine(TPoint(), TPoint());
    if (FSourcePin)
      FSourcePin->SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes());
    SetTargetPin(nullptr);
  });
  if (!ACancelled && FTargetPin)
  {
    // A link always runs from output to input, whichever end the user started from.
    if (FSourceMode == opmOutput)
      LinkObjects(FSourcePin->Pin(), FTargetPin->Pin());
    else
      LinkObjects(FTargetPin->Pin(), FSourcePin->Pin());
  }
}

void TVYRBindingDiagramCustomLinkDragObject::Draw(TCanvas* ACanvas)
{
  if (FLineStart == FLineFinish)
    return;
  DrawLine(ACanvas, FLineStart, FLineFinish, EngineOf(FRoot)->Style()->ColorObjectDragHighlight()->GetValue(), 1);
}

TVYRBindingDiagramCreateLinkDragObject::TVYRBindingDiagramCreateLinkDragObject(TVYRBindingDiagramObjectPinViewInfo* APinView)
    : TVYRBindingDiagramCustomLinkDragObject(APinView->ObjectViewInfo()->Root()), FPinView(APinView)
{
}

// The half of the row under the mouse decides which end starts, if the pin has that mode. A pin
// with only an input starts as input in either half, and one with only an output as output.
bool TVYRBindingDiagramCreateLinkDragObject::DragStart()
{
  const int32_t x = HitTest()->HitPoint().X + FRoot->ViewportX();
  const TRect& bounds = FPinView->Bounds();
  const bool leftHalf = x - bounds.Left < bounds.Right - x;
  const TVYRBindingDiagramObjectPinModes modes = FPinView->Pin()->Mode();
  FSourceMode = (leftHalf && modes.Contains(opmInput)) || (!leftHalf && !modes.Contains(opmOutput)) ? opmInput : opmOutput;
  FSourcePin = FPinView;
  return TVYRBindingDiagramCustomLinkDragObject::DragStart();
}

void TVYRBindingDiagramCreateLinkDragObject::LinkObjects(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget)
{
  TVYRBindingDiagramSubClass* engine = EngineOf(FRoot);
  // The handler can refuse first; the second event is raised when the link is already in the data.
  if (engine->DoLinkCreating(ASource, ATarget))
    engine->DoLinkCreated(engine->Data()->AddLink(ASource, ATarget));
}

TVYRBindingDiagramEditLinkDragObject::TVYRBindingDiagramEditLinkDragObject(TVYRBindingDiagramLinkViewInfo* ALinkView)
    : TVYRBindingDiagramCustomLinkDragObject(ALinkView->Root()), FLinkView(ALinkView), FLink(ALinkView->Link())
{
}

// Picks up the end nearer to the mouse and keeps the other as the fixed one. At equal distance the
// target end moves. A link that lacks a pin view cannot be dragged.
bool TVYRBindingDiagramEditLinkDragObject::DragStart()
{
  TVYRBindingDiagramObjectPinViewInfo* source = FLinkView->SourcePinView();
  TVYRBindingDiagramObjectPinViewInfo* target = FLinkView->TargetPinView();
  if (!source || !target)
    return false;
  const TPoint hit = HitTest()->HitPoint();
  const TPoint p(hit.X + FRoot->ViewportX(), hit.Y + FRoot->ViewportY());
  auto distance = [&](const TRect& R) {
    const TPoint c = R.CenterPoint();
    return std::hypot(static_cast<double>(p.X - c.X), static_cast<double>(p.Y - c.Y));
  };
  if (distance(source->OutputConnectorRect()) < distance(target->InputConnectorRect()))
  {
    FSourcePin = target;
    FSourceMode = opmInput;
  }
  else
  {
    FSourcePin = source;
    FSourceMode = opmOutput;
  }
  if (!TVYRBindingDiagramCustomLinkDragObject::DragStart())
    return false;
  // Hidden only after the inherited method has agreed, so a refused drag leaves the link visible.
  FLinkView->SetDragging(true);
  return true;
}

bool TVYRBindingDiagramEditLinkDragObject::CanLinkTo(TVYRBindingDiagramObjectPinViewInfo* APinView)
{
  // The moving end may go back where it came from.
  TVYRBindingDiagramObjectPinViewInfo* current = FSourceMode == opmInput ? FLinkView->SourcePinView() : FLinkView->TargetPinView();
  // The ordinary check would refuse the present pin, because the edited link itself already joins
  // the two.
  return (APinView && APinView == current) || TVYRBindingDiagramCustomLinkDragObject::CanLinkTo(APinView);
}

void TVYRBindingDiagramEditLinkDragObject::DragFinished(bool ACancelled)
{
  // Done before the inherited call, after whose update the link view may have been replaced.
  FLinkView->SetDragging(false);
  TVYRBindingDiagramCustomLinkDragObject::DragFinished(ACancelled);
}

void TVYRBindingDiagramEditLinkDragObject::LinkObjects(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget)
{
  TVYRBindingDiagramSubClass* engine = EngineOf(FRoot);
  // Asked also when the end is dropped on its old pin. On refusal the link keeps both pins.
  if (!engine->DoLinkChanging(FLink, ASource, ATarget))
    return;
  FLink->SetSource(ASource);
  FLink->SetTarget(ATarget);
  engine->DoLinkChanged(FLink);
}

// ---------------------------------------------------------------------------------------------
// TVYRBindingDiagramSubClass

TVYRBindingDiagramSubClass::TVYRBindingDiagramSubClass(TComponent* AOwner) : TVYRCompoundControlSubClass(AOwner)
{
  FStyle = New<TVYRStyleBindingDiagram>(static_cast<TPersistent*>(this));
  // Changes in the data come back through this callback, so the editing code does not have to
  // refresh the views itself.
  FData = New<TVYRBindingDiagramData>(
      [this](TObject* ASender, const TVYRPersistentChanges& AChanges) { HandlerObjectsChanged(ASender, AChanges); });
  FOptionsBehavior = New<TVYRBindingDiagramOptionsBehavior>(this);
  FOptionsView = New<TVYRBindingDiagramOptionsView>(this);
}

void TVYRBindingDiagramSubClass::AfterConstruction()
{
  TVYRCompoundControlSubClass::AfterConstruction();
  FStyle->SetTargetDPI(CurrentDpi());
}

void TVYRBindingDiagramSubClass::BeforeDestruction()
{
  // The base refuses inside a mouse action: nothing of this class is freed before it agrees.
  TVYRCompoundControlSubClass::BeforeDestruction();
  // Set directly and not through the setter, so no selection event is raised during destruction.
  FSelectedObject = nullptr;
  FreeAndNil(FOptionsView);
  FreeAndNil(FOptionsBehavior);
  FreeAndNil(FData);
  FreeAndNil(FStyle);
}

TVYRCompoundControlCustomViewInfo* TVYRBindingDiagramSubClass::CreateViewInfo()
{
  return New<TVYRBindingDiagramSubClassViewInfo>(this);
}

// Takes either an object or a link of the data, or null for no selection. The early return keeps
// the event from being raised when nothing changed.
void TVYRBindingDiagramSubClass::SetSelectedObject(TPersistent* AValue)
{
  if (AValue == FSelectedObject)
    return;
  FSelectedObject = AValue;
  DoSelectionChanged();
  Invalidate();
}

// Three things must agree before the link is freed: it is not null, the option allows it, and a
// handler, if there is one, leaves accept true. The caller's pointer is dead after that.
void TVYRBindingDiagramSubClass::RemoveLink(TVYRBindingDiagramLink* ALink)
{
  if (!ALink || !FOptionsBehavior->AllowDeleteLinks())
    return;
  bool accept = true;
  if (OnLinkRemoving)
    OnLinkRemoving(this, ALink, accept);
  if (accept)
    ALink->Free();
}

void TVYRBindingDiagramSubClass::RemoveObject(TVYRBindingDiagramObject* AObject)
{
  if (!AObject || !FOptionsBehavior->AllowDeleteObjects() || !AObject->CanRemove())
    return;
  bool accept = true;
  if (OnObjectRemoving)
    OnObjectRemoving(this, AObject, accept);
  if (accept)
    AObject->Free();
}

void TVYRBindingDiagramSubClass::RemoveSelected()
{
  // With nothing selected both casts give null and nothing happens.
  if (auto* object = dynamic_cast<TVYRBindingDiagramObject*>(FSelectedObject))
    RemoveObject(object);
  else if (auto* link = dynamic_cast<TVYRBindingDiagramLink*>(FSelectedObject))
    RemoveLink(link);
}

bool TVYRBindingDiagramSubClass::DoLinkChanging(TVYRBindingDiagramLink* ALink, TVYRBindingDiagramObjectPin* ASourcePin,
    TVYRBindingDiagramObjectPin* ATargetPin)
{
  // Without a handler the change is accepted.
  bool accept = true;
  if (OnLinkChanging)
    OnLinkChanging(this, ALink, ASourcePin, ATargetPin, accept);
  return accept;
}

void TVYRBindingDiagramSubClass::DoLinkChanged(TVYRBindingDiagramLink* ALink)
{
  if (OnLinkChanged)
    OnLinkChanged(this, ALink);
}

bool TVYRBindingDiagramSubClass::DoLinkCreating(TVYRBindingDiagramObjectPin* ASourcePin, TVYRBindingDiagramObjectPin* ATargetPin)
{
  bool accept = true;
  if (OnLinkCreating)
    OnLinkCreating(this, ASourcePin, ATargetPin, accept);
  return accept;
}

void TVYRBindingDiagramSubClass::DoLinkCreated(TVYRBindingDiagramLink* ALink)
{
  if (OnLinkCreated)
    OnLinkCreated(this, ALink);
}

void TVYRBindingDiagramSubClass::DoSelectionChanged()
{
  if (OnSelectionChanged)
    OnSelectionChanged(this);
}

void TVYRBindingDiagramSubClass::HandlerObjectsChanged(TObject*, const TVYRPersistentChanges& AChanges)
{
  TVYRCompoundControlChanges changes;
  // A new structure brings new views without geometry, so the layout has to be redone along with
  // it.
  if (AChanges.Contains(apcStruct))
    changes += TVYRCompoundControlChanges{ccnLayout, ccnStruct};
  if (AChanges.Contains(apcLayout))
    changes.Include(ccnLayout);
  if (AChanges.Contains(apcContent))
    changes.Include(ccnContent);
  Changed(changes);
}

void TVYRBindingDiagramSubClass::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  // The selected item may be gone.
  if (AChanges.Contains(ccnStruct))
    SetSelectedObject(nullptr);
  TVYRCompoundControlSubClass::ProcessChanges(AChanges);
}

void TVYRBindingDiagramSubClass::ResourceChanged()
{
  // Resources can change before the views exist.
  if (ViewInfo())
    RootViewInfo()->UpdateLinkColors();
  TVYRCompoundControlSubClass::ResourceChanged();
}

void TVYRBindingDiagramSubClass::SetTargetDPI(int32_t AValue)
{
  // The cards keep their place on the screen: positions are pixels at the current DPI.
  FData->ChangeScale(AValue, FStyle->TargetDPI());
  TVYRCompoundControlSubClass::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

void TVYRBindingDiagramSubClass::DoDragStarted()
{
  TVYRCompoundControlSubClass::DoDragStarted();
  SetSelectedObject(nullptr);
}

void TVYRBindingDiagramSubClass::DoHoveredObjectChanged()
{
  TVYRCompoundControlSubClass::DoHoveredObjectChanged();
  // A hovered link is drawn wider.
  Invalidate();
}

void TVYRBindingDiagramSubClass::ProcessKeyUp(uint16_t& AKey, TShiftState AShift)
{
  // Delete is used up here; the inherited method gets all other keys.
  if (AKey == VK_DELETE)
    RemoveSelected();
  else
    TVYRCompoundControlSubClass::ProcessKeyUp(AKey, AShift);
}

void TVYRBindingDiagramSubClass::ProcessMouseClick(TMouseButton, TShiftState)
{
  TVYRHitTestInfo* hitTest = HitTest();
  TObject* hitObject = hitTest->HitObject();
  if (hitTest->HitObjectFlags(hofRemoveButton))
  {
    if (auto* card = dynamic_cast<TVYRBindingDiagramObjectViewInfo*>(hitObject))
      RemoveObject(card->Object());
    // Returns without selecting, since the card's object may just have been freed.
    return;
  }
  if (auto* card = dynamic_cast<TVYRBindingDiagramObjectViewInfo*>(hitObject))
    SetSelectedObject(card->Object());
  else if (auto* link = dynamic_cast<TVYRBindingDiagramLinkViewInfo*>(hitObject))
    SetSelectedObject(link->Link());
  else
    SetSelectedObject(nullptr);
}

void TVYRBindingDiagramSubClass::ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  RootViewInfo()->ScrollByMouseWheel(ADirection, AShift);
}
