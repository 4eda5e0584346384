/*
 * Shows a set of colours as clickable cells and keeps the chosen one. The items hold the base
 * colours; the view info turns them into a flat list of cells with bounds, colour and borders,
 * which painting and hit testing both read. A resize or a changed item rebuilds that list, and the
 * palette takes its own size from the result. Rebuilding frees the old cells, so the hovered cell
 * must be forgotten each time. A click passes the cell's colour to SetColor, and the selection is
 * then found by comparing colours, not by remembering a cell.
 */
#include "VYR.UI.Controls.ColorPalette.h"

#include "VYR.Utils.DPIAware.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS_F(TVYRColorPaletteItem, TVYRCollectionItem, &CollectionItemFactory<TVYRColorPaletteItem>)

VYR_PUBLISHED_BEGIN(TVYRColorPaletteItem)
  VYR_PROPERTY(Color).Type(&TypeInfoTAlphaColor).Default(0),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRColorPaletteItems, TVYRCollection)
VYR_IMPLEMENT_CLASS(TVYRColorPaletteOptionsView, TVYRCustomOptionsPersistent)

VYR_PUBLISHED_BEGIN(TVYRColorPaletteOptionsView)
  VYR_PROPERTY(CellSize).Default(16),
  VYR_PROPERTY(CellSpacing).Default(-1),
  VYR_PROPERTY(Style).Default(cpsOffice),
  VYR_PROPERTY(StyleOfficeTintCount).Default(5),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleColorPalette, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleColorPalette)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorHatch1, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorHatch2, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorSelectedBorder1, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorSelectedBorder2, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRColorPaletteItemViewInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRColorPaletteViewInfo, TObject)
VYR_IMPLEMENT_CLASS_F(TVYRColorPalette, TVYRCustomControl, &ComponentFactory<TVYRColorPalette>)

VYR_PUBLISHED_BEGIN(TVYRColorPalette)
  VYR_PROPERTY(Color).Type(&TypeInfoTAlphaColor).Default(0),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(Items),
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClickProp, &TVYRColorPalette::SetFocusOnClickProp).Default(false),
  VYR_PROPERTY_FIELD(OnColorChanged, OnColorChanged),
VYR_PUBLISHED_END

const TAlphaColor StandardColorPalette[StandardColorPaletteCount] = {
    0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF, 0xFF000080, 0xFF008000,
    0xFF800000, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFFFFFFF, 0xFF808080, 0xFF000000,
};

namespace
{
const TVYRBorders AllBorders{mLeft, mTop, mRight, mBottom};
// Neighbouring tints overlap by this many pixels (at every DPI), so a column reads as one strip.
constexpr int32_t TintOverlap = 2;
// The default palette of Windows holds twenty static colours; this is the size of the buffer they
// are read into.
constexpr int32_t ClassicPaletteSize = 20;
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRColorPaletteItem

TVYRColorPaletteItem::TVYRColorPaletteItem(TCollection* ACollection)
    : TVYRCollectionItem(nullptr), FPendingCollection(ACollection)
{
}

void TVYRColorPaletteItem::AfterConstruction()
{
  // The constructor hands the base no collection and only keeps the pointer. The item joins here,
  // once fully built, so whatever joining sets off meets a complete object.
  TVYRCollectionItem::AfterConstruction();
  if (FPendingCollection)
    SetCollection(FPendingCollection);
}

void TVYRColorPaletteItem::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRColorPaletteItem*>(ASource))
  {
    // Going through the setter means that copying an equal colour reports nothing.
    SetColor(source->Color());
    return;
  }
  TVYRCollectionItem::Assign(ASource);
}

void TVYRColorPaletteItem::SetColor(TAlphaColor AValue)
{
  if (AValue == FColor)
    return;
  FColor = AValue;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPaletteItems

TVYRColorPaletteItems::TVYRColorPaletteItems(TVYRColorPalette* AOwner)
    : TVYRCollection(TVYRColorPaletteItem::StaticClass()), FPalette(AOwner)
{
}

TVYRColorPaletteItem* TVYRColorPaletteItems::Add(TAlphaColor AColor)
{
  // The item joins and gets its colour inside one update, so the palette is not laid out for the
  // blank item first. Inside Populate this update nests in the outer one.
  TUpdateGuard<TVYRColorPaletteItems> update(this);
  auto* item = static_cast<TVYRColorPaletteItem*>(TVYRCollection::Add());
  item->SetColor(AColor);
  return item;
}

void TVYRColorPaletteItems::Populate(TVYRColorPaletteStyle AStyle)
{
  // Holds the clearing and the refilling together, so the palette does not shrink to nothing in
  // between.
  TUpdateGuard<TVYRColorPaletteItems> update(this);
  Clear();
  if (AStyle == cpsOffice)
  {
    for (TAlphaColor color : StandardColorPalette)
      Add(color);
    return;
  }
  PALETTEENTRY entries[ClassicPaletteSize] = {};
  // The call returns the number of entries read, or 0 on failure, which leaves the collection
  // empty. Stock objects need no deleting. Palette entries carry flags instead of an alpha value,
  // so the colours are made opaque with 255.
  const UINT count =
      GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, ClassicPaletteSize, entries);
  for (UINT i = 0; i < count; ++i)
    Add(TAlphaColorHelper::FromARGB(255, entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
}

TPersistent* TVYRColorPaletteItems::GetOwner()
{
  return FPalette;
}

void TVYRColorPaletteItems::UpdateCore(TCollectionItem* AItem)
{
  // The item is passed on because ItemsChanged treats a single changed item and a changed list
  // differently.
  if (FPalette)
    FPalette->ItemsChanged(AItem);
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPaletteOptionsView

void TVYRColorPaletteOptionsView::SetCellSize(int32_t AValue)
{
  // The cell size is the divisor in the classic spacing's remainder, so 0 must not get through.
  SetIntegerFieldValue(FCellSize, std::max(AValue, 1), TVYRPersistentChanges{apcStruct});
}

void TVYRColorPaletteOptionsView::SetCellSpacing(int32_t AValue)
{
  // -1 asks for a spacing worked out from the width, while 0 means that cells touch. Anything
  // lower, such as -7, becomes -1.
  SetIntegerFieldValue(FCellSpacing, std::max(AValue, -1), TVYRPersistentChanges{apcStruct});
}

void TVYRColorPaletteOptionsView::SetStyle(TVYRColorPaletteStyle AValue)
{
  // A new style only changes how the items are arranged. Their colours stay until
  // InitializeDefaultPalette is called to refill them for that style.
  if (AValue == FStyle)
    return;
  FStyle = AValue;
  Changed(apcStruct);
}

void TVYRColorPaletteOptionsView::SetStyleOfficeTintCount(int32_t AValue)
{
  // The office layout counts on at least one tint: with 0, its overlap term would turn negative
  // and add height.
  SetIntegerFieldValue(FStyleOfficeTintCount, std::clamp(AValue, 1, 10), TVYRPersistentChanges{apcStruct});
}

void TVYRColorPaletteOptionsView::DoAssign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRColorPaletteOptionsView*>(ASource))
  {
    // The setters limit the values again and skip those that are equal.
    SetStyle(source->Style());
    SetCellSize(source->CellSize());
    SetCellSpacing(source->CellSpacing());
    SetStyleOfficeTintCount(source->StyleOfficeTintCount());
    return;
  }
  TVYRCustomOptionsPersistent::DoAssign(ASource);
}

void TVYRColorPaletteOptionsView::DoChanged(const TVYRPersistentChanges&)
{
  if (FPalette)
    FPalette->FullRefresh();
}

TPersistent* TVYRColorPaletteOptionsView::GetOwner()
{
  return FPalette;
}

// ---------------------------------------------------------------------------------------------
// TVYRStyleColorPalette

void TVYRStyleColorPalette::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Common.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
  ColorHatch1()->InitailizeDefaults(L"Common.Colors.Hatch1", static_cast<TColor>(0xFFFFFF));
  ColorHatch2()->InitailizeDefaults(L"Common.Colors.Hatch2", static_cast<TColor>(0xBFBFBF));
  // By default a selected frame differs from a plain one only in its first colour, as both take
  // the second from the same resource name.
  ColorSelectedBorder1()->InitailizeDefaults(L"Common.Colors.Text", true);
  ColorSelectedBorder2()->InitailizeDefaults(L"Common.Colors.Border2", true);
}

void TVYRStyleColorPalette::DrawFrame(TCanvas* ACanvas, const TRect& R, bool ASelected, TVYRBorders ABorders)
{
  vyDrawComplexFrame(ACanvas, R, ColorBorder1()->GetValue(), ColorBorder2()->GetValue(), ABorders);
  // Drawn over the plain frame and on all four sides, so a tint in the middle of a column, which
  // has only left and right borders, still gets a closed frame.
  if (ASelected)
    vyDrawComplexFrame(ACanvas, R, ColorSelectedBorder1()->GetValue(), ColorSelectedBorder2()->GetValue(), AllBorders);
}

void TVYRStyleColorPalette::DrawHatch(TCanvas* ACanvas, const TRect& R)
{
  vyDrawHatch(ACanvas->Handle(), R, ColorHatch1()->AsColor(), ColorHatch2()->AsColor(), 4);
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPaletteItemViewInfo

void TVYRColorPaletteItemViewInfo::Draw(TCanvas* ACanvas)
{
  TVYRColorPalette* palette = FOwner->Palette();
  TVYRStyleColorPalette* style = palette->Style();
  // Selection goes by colour value: cells that share the chosen colour are all framed, and a
  // colour that is not in the palette frames none.
  const bool selected = palette->Color() == FColor;
  // Painted from back to front: the hatch stays visible wherever the colour does not fully cover
  // it, and the frame lies on top.
  style->DrawHatch(ACanvas, FBounds);
  vyFillRect(ACanvas, FBounds, FColor);
  style->DrawFrame(ACanvas, FBounds, selected, FBorders);
  // The tints of a column overlap: the next one must not cover the selection frame.
  if (selected)
    vyExcludeFromClipRegion(ACanvas->Handle(), FBounds);
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPaletteViewInfo

TVYRColorPaletteViewInfo::TVYRColorPaletteViewInfo(TVYRColorPalette* APalette)
    : FPalette(APalette), FItems(New<TVYRObjectListOf<TVYRColorPaletteItemViewInfo>>(true))
{
}

TVYRColorPaletteViewInfo::~TVYRColorPaletteViewInfo()
{
  FreeAndNil(FItems);
}

// Keeps hue, saturation and alpha and replaces the lightness. The source's lightness only picks
// the range: from 0.8 up it gives 0.8 to 1, from 0.5 up 0.5 to 1, and below that 0 to 0.49. Pure
// red has lightness 0.5, so X = 5/6 gives about 0.92 and X = 1/6 about 0.58. Black with the same X
// values gives about 0.41 and 0.08, so it still has visible tints.
TAlphaColor TVYRColorPaletteViewInfo::AdjustColor(TAlphaColor AColor, double X)
{
  double h, s, l;
  TVYRColors::RGBtoHSL(static_cast<uint8_t>(AColor >> 16), static_cast<uint8_t>(AColor >> 8),
      static_cast<uint8_t>(AColor), h, s, l);
  if (l >= 0.8)
    l = X * 0.2 + 0.8;
  else if (l >= 0.5)
    l = X * 0.5 + 0.5;
  else
    l = X * 0.49;
  uint8_t r, g, b;
  TVYRColors::HSLtoRGB(h, s, l, r, g, b);
  return TAlphaColorHelper::FromARGB(static_cast<uint8_t>(AColor >> 24), r, g, b);
}

int32_t TVYRColorPaletteViewInfo::CalculateCellSpacing(int32_t ACellSize, int32_t AWidth) const
{
  TVYRColorPaletteOptionsView* options = FPalette->OptionsView();
  // A fixed spacing is given in unscaled units and must be scaled. The computed one below comes
  // from a cell and a width that are already in pixels.
  if (options->CellSpacing() >= 0)
    return dpiApply(options->CellSpacing(), FPalette->CurrentPPI());
  const int32_t count = FPalette->Items()->Count();
  // One cell has no gap, and the divisions below would be by zero.
  if (count < 2)
    return 0;
  // The office style spreads the width left over by its single row: 15 cells of 16 in 300 leave 60
  // for 14 gaps, so 4 each. The classic style wraps, so it shares out only the remainder of a full
  // row: 5 cells of 16 in 100 leave 4 for 4 gaps, so 1 each.
  int32_t result = options->Style() == cpsClassic ? (AWidth % ACellSize) / (count - 1)
                                                  : (AWidth - ACellSize * count) / (count - 1);
  // A row wider than the control gives a negative result: 15 cells of 16 in 100 would give -10.
  return std::max(result, 0);
}

void TVYRColorPaletteViewInfo::Calculate(const TRect& R)
{
  // Pointers to the old cells are invalid from here on. The sizes are reset because the classic
  // layout leaves them alone when there are no items.
  FItems->Clear();
  FContentWidth = 0;
  FContentHeight = 0;
  if (FPalette->OptionsView()->Style() == cpsClassic)
    CalculateClassicLayout(R);
  else
    CalculateOfficeLikeLayout(R);
}

void TVYRColorPaletteViewInfo::CalculateOfficeLikeLayout(const TRect& R)
{
  TVYRColorPaletteItems* items = FPalette->Items();
  const int32_t count = items->Count();
  const int32_t tints = FPalette->OptionsView()->StyleOfficeTintCount();
  const int32_t cell = dpiApply(FPalette->OptionsView()->CellSize(), FPalette->CurrentPPI());
  const int32_t spacing = CalculateCellSpacing(cell, R.Width());
  FContentWidth = cell * count + (count - 1) * spacing;
  // With cells of 16, spacing 4 and 5 tints this is 16 + 4 + 80 - 8 = 92, which is where the last
  // tint ends.
  FContentHeight = cell + spacing + tints * cell - TintOverlap * (tints - 1);
  // Without items the formula would give minus one spacing.
  if (count == 0)
    FContentWidth = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    const TAlphaColor color = items->Items(i)->Color();
    TRect swatch(R.Left + i * (cell + spacing), R.Top, 0, 0);
    swatch.Right = swatch.Left + cell;
    swatch.Bottom = swatch.Top + cell;
    FItems->Add(New<TVYRColorPaletteItemViewInfo>(this, color, swatch, AllBorders));
    // An empty colour has nothing to shade. Its column keeps its place, and the content size does
    // not depend on it.
    if (color == TAlphaColorHelper::None)
      continue;
    // In the same example the tints start at 20, 34, 48, 62 and 76, each 14 below the one before.
    int32_t top = swatch.Bottom + spacing;
    for (int32_t j = 0; j < tints; ++j)
    {
      // Only the first tint has a top border and only the last a bottom one, so no lines cross the
      // strip.
      TVYRBorders borders{mLeft, mRight};
      if (j == 0)
        borders.Include(mTop);
      if (j == tints - 1)
        borders.Include(mBottom);
      const TRect tint(swatch.Left, top, swatch.Right, top + cell);
      // Five tints get X = 5/6, 4/6, 3/6, 2/6 and 1/6, from light to dark. Dividing by one more
      // than the count keeps X away from 0 and 1.
      FItems->Add(New<TVYRColorPaletteItemViewInfo>(
          this, AdjustColor(color, 1.0 - double(j + 1) / double(tints + 1)), tint, borders));
      top = tint.Bottom - TintOverlap;
    }
  }
}

void TVYRColorPaletteViewInfo::CalculateClassicLayout(const TRect& R)
{
  TVYRColorPaletteItems* items = FPalette->Items();
  const int32_t count = items->Count();
  const int32_t cell = dpiApply(FPalette->OptionsView()->CellSize(), FPalette->CurrentPPI());
  const int32_t spacing = CalculateCellSpacing(cell, R.Width());
  TRect swatch(R.Left, R.Top, R.Left + cell, R.Top + cell);
  // A short last row must not narrow the palette: the widest row gives the width.
  int32_t right = R.Left;
  for (int32_t i = 0; i < count; ++i)
  {
    // With cells of 16, no spacing and a width of 100, six cells end at 96; the seventh would end
    // at 112 and starts a new row. Twenty cells then take four rows, 96 wide and 64 high.
    if (swatch.Right > R.Right)
    {
      const int32_t top = swatch.Bottom + spacing;
      swatch = TRect(R.Left, top, R.Left + cell, top + cell);
    }
    FItems->Add(New<TVYRColorPaletteItemViewInfo>(this, items->Items(i)->Color(), swatch, AllBorders));
    right = std::max(right, swatch.Right);
    swatch.Left += cell + spacing;
    swatch.Right += cell + spacing;
  }
  if (FItems->Count() == 0)
    return;
  const TRect& first = FItems->Items(0)->Bounds();
  // Rows are added downwards, so the last cell has the lowest edge.
  const TRect& last = FItems->Items(FItems->Count() - 1)->Bounds();
  FContentHeight = last.Bottom - first.Top;
  FContentWidth = right - first.Left;
}

void TVYRColorPaletteViewInfo::Draw(TCanvas* ACanvas)
{
  // Selected cells cut themselves out of the clip region while drawing. Restoring the context
  // undoes that, or later drawing on this canvas would miss those places.
  const int32_t saved = vySaveDC(ACanvas);
  TLeaveGuard restore([&] { vyRestoreDC(ACanvas, saved); });
  for (TVYRColorPaletteItemViewInfo* item : *FItems)
    item->Draw(ACanvas);
}

TVYRColorPaletteItemViewInfo* TVYRColorPaletteViewInfo::HitTest(const TPoint& P) const
{
  for (TVYRColorPaletteItemViewInfo* item : *FItems)
  {
    const TRect& r = item->Bounds();
    // Right and bottom edges are excluded, so touching cells share no pixel. Where two tints
    // overlap, the upper one answers, as it comes first in the list.
    if (P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom)
      return item;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVYRColorPalette

TVYRColorPalette::TVYRColorPalette(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FStyle = New<TVYRStyleColorPalette>(static_cast<TPersistent*>(this));
  FItems = New<TVYRColorPaletteItems>(this);
  FViewInfo = New<TVYRColorPaletteViewInfo>(this);
  FOptionsView = New<TVYRColorPaletteOptionsView>(this);
  SetDoubleBuffered(true);
  // Must come last: it reads the style from the options and fills the items, and their report is
  // laid out by the view info.
  InitializeDefaultPalette();
}

TVYRColorPalette::~TVYRColorPalette()
{
  FHoveredItem = nullptr;
  // Options and view info go before the items, so a report sent while the items are being freed
  // finds them null and ItemsChanged returns at once.
  FreeAndNil(FOptionsView);
  FreeAndNil(FViewInfo);
  FreeAndNil(FItems);
  FreeAndNil(FStyle);
}

void TVYRColorPalette::InitializeDefaultPalette()
{
  // Replaces whatever items are there with the defaults of the current style.
  FItems->Populate(FOptionsView->Style());
}

void TVYRColorPalette::SetColor(TAlphaColor AValue)
{
  if (AValue == FColor)
    return;
  // Stored before the event, so a handler that reads Color gets the new value.
  FColor = AValue;
  if (OnColorChanged)
    OnColorChanged(this);
  Invalidate();
}

bool TVYRColorPalette::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // Calculate frees the cell this points to. MouseMove would otherwise compare with a dead
  // pointer, which might even match a new cell at the same address.
  FHoveredItem = nullptr;
  FViewInfo->Calculate(TRect(0, 0, ANewWidth, ANewHeight));
  // The proposed size goes in and the content size comes out. With 15 cells of 16 and automatic
  // spacing, a proposed width of 300 becomes 296; proposing 296 gives 296 again, so repeated
  // sizing settles.
  ANewHeight = FViewInfo->ContentHeight();
  ANewWidth = FViewInfo->ContentWidth();
  return true;
}

void TVYRColorPalette::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // The base's constructor places the control before the parts exist.
  if (FViewInfo && FOptionsView && !IsDestroying())
    CanAutoSize(AWidth, AHeight);
  TVYRCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TVYRColorPalette::ItemsChanged(TCollectionItem* AItem)
{
  if (!FViewInfo || !FOptionsView || IsDestroying())
    return;
  // A single changed item can only have a new colour, which leaves the content size alone, so the
  // cells are rebuilt within the present bounds. Without an item the number of cells may differ,
  // and the control has to be sized again.
  if (AItem)
  {
    FHoveredItem = nullptr;
    FViewInfo->Calculate(TRect(0, 0, Width(), Height()));
  }
  else
    AdjustSize();
  Invalidate();
}

void TVYRColorPalette::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
  // Any mouse button picks a colour. A click in a gap hits no cell and keeps the current one.
  if (TVYRColorPaletteItemViewInfo* item = FViewInfo->HitTest(TPoint(X, Y)))
    SetColor(item->Color());
}

void TVYRColorPalette::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseMove(AShift, X, Y);
  TVYRColorPaletteItemViewInfo* item = FViewInfo->HitTest(TPoint(X, Y));
  // The hint is touched only when the pointer enters another cell or a gap, not on each move
  // inside a cell.
  if (item == FHoveredItem)
    return;
  FHoveredItem = item;
  // Takes away the hint still on show for the previous cell, whose text no longer applies.
  Application->CancelHint();
  if (item)
  {
    TAlphaColor color = item->Color();
    SetHint(TAlphaColorHelper(color).ToString());
  }
  else
    SetHint(L"");
}

void TVYRColorPalette::Paint()
{
  // The parent's background is already there (the palette is never opaque); only the swatches
  // are drawn, so no fill of the base.
  FViewInfo->Draw(Canvas());
}

void TVYRColorPalette::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  // The style is an object of its own, so the new DPI has to be handed on to it.
  FStyle->SetTargetDPI(AValue);
}

void TVYRColorPalette::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // An opaque control promises to cover its whole area. The gaps between the cells are never
  // painted here, so with the flag set the parent's background could be missing there.
  style.Exclude(csOpaque);
  SetControlStyle(style);
}
