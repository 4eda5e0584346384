// The colour palette: a grid of colour swatches from which a click picks one colour. The office
// look shows one row of base colours, each with a column of lighter and darker tints below it;
// the classic look a wrapping grid of plain swatches. The palette always takes the size of its
// swatches.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

class TVYRColorPalette;

enum TVYRColorPaletteStyle { cpsOffice, cpsClassic };
VYR_ENUM_TYPEINFO(TVYRColorPaletteStyle, cpsOffice, cpsClassic)

// The base colours of the office look (ARGB).
constexpr int32_t StandardColorPaletteCount = 15;
extern VYR_API const TAlphaColor StandardColorPalette[StandardColorPaletteCount];

class VYR_API TVYRColorPaletteItem : public TVYRCollectionItem
{
  VYR_CLASS(TVYRColorPaletteItem, TVYRCollectionItem)
public:
  explicit TVYRColorPaletteItem(TCollection* ACollection);
  // Joins the collection once the whole item exists: the collection's report lays it out.
  void AfterConstruction() override;
  void Assign(TPersistent* ASource) override;

  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue);

  VYR_PUBLISHED(TVYRColorPaletteItem)

private:
  TCollection* FPendingCollection;
  TAlphaColor FColor = 0;
};

class VYR_API TVYRColorPaletteItems : public TVYRCollection
{
  VYR_CLASS(TVYRColorPaletteItems, TVYRCollection)
public:
  explicit TVYRColorPaletteItems(TVYRColorPalette* AOwner);

  // Inside one update.
  TVYRColorPaletteItem* Add(TAlphaColor AColor);
  TVYRColorPaletteItem* Items(int32_t AIndex) const
  {
    return static_cast<TVYRColorPaletteItem*>(TVYRCollection::Items(AIndex));
  }
  // Clears the items and fills them for the look, inside one update: the 15 standard colours for
  // the office look, the system's stock default palette (at most 20 entries) for the classic one.
  void Populate(TVYRColorPaletteStyle AStyle);
  TVYRColorPalette* Palette() const { return FPalette; }

protected:
  TPersistent* GetOwner() override;
  void UpdateCore(TCollectionItem* AItem) override;

private:
  TVYRColorPalette* FPalette;
};

class VYR_API TVYRColorPaletteOptionsView : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRColorPaletteOptionsView, TVYRCustomOptionsPersistent)
public:
  explicit TVYRColorPaletteOptionsView(TVYRColorPalette* AOwner) : FPalette(AOwner) {}

  // 96-DPI pixels, at least 1.
  int32_t CellSize() const { return FCellSize; }
  void SetCellSize(int32_t AValue);
  // 96-DPI pixels; -1 (any negative value) spreads the swatches over the width.
  int32_t CellSpacing() const { return FCellSpacing; }
  void SetCellSpacing(int32_t AValue);
  TVYRColorPaletteStyle Style() const { return FStyle; }
  void SetStyle(TVYRColorPaletteStyle AValue);
  // 1..10 tints under each base colour of the office look.
  int32_t StyleOfficeTintCount() const { return FStyleOfficeTintCount; }
  void SetStyleOfficeTintCount(int32_t AValue);

  VYR_PUBLISHED(TVYRColorPaletteOptionsView)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override;

private:
  TVYRColorPalette* FPalette;
  int32_t FCellSize = 16;
  int32_t FCellSpacing = -1;
  TVYRColorPaletteStyle FStyle = cpsOffice;
  int32_t FStyleOfficeTintCount = 5;
};

class VYR_API TVYRStyleColorPalette : public TVYRStyle
{
  VYR_CLASS(TVYRStyleColorPalette, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorHatch1() { return GetColor(2); }
  TVYRResourceColor* ColorHatch2() { return GetColor(3); }
  TVYRResourceColor* ColorSelectedBorder1() { return GetColor(4); }
  TVYRResourceColor* ColorSelectedBorder2() { return GetColor(5); }

  // The two-colour frame on ABorders; a selected swatch gets the selection frame over it on all
  // four sides.
  void DrawFrame(TCanvas* ACanvas, const TRect& R, bool ASelected, TVYRBorders ABorders);
  // The checkerboard under translucent colours, cells of 4 pixels at every DPI.
  void DrawHatch(TCanvas* ACanvas, const TRect& R);

  VYR_PUBLISHED(TVYRStyleColorPalette)

protected:
  void InitializeResources() override;
};

class TVYRColorPaletteViewInfo;

// One swatch as laid out (client coordinates).
class VYR_API TVYRColorPaletteItemViewInfo : public TObject
{
  VYR_CLASS(TVYRColorPaletteItemViewInfo, TObject)
public:
  TVYRColorPaletteItemViewInfo(TVYRColorPaletteViewInfo* AOwner, TAlphaColor AColor, const TRect& ABounds,
      TVYRBorders ABorders)
      : FOwner(AOwner), FColor(AColor), FBounds(ABounds), FBorders(ABorders)
  {
  }

  TVYRBorders Borders() const { return FBorders; }
  const TRect& Bounds() const { return FBounds; }
  TAlphaColor Color() const { return FColor; }
  TVYRColorPaletteViewInfo* Owner() const { return FOwner; }

  // The hatch, the colour over it, then the frame; a selected swatch then leaves the clipping.
  void Draw(TCanvas* ACanvas);

private:
  TVYRColorPaletteViewInfo* FOwner;
  TAlphaColor FColor;
  TRect FBounds;
  TVYRBorders FBorders;
};

class VYR_API TVYRColorPaletteViewInfo : public TObject
{
  VYR_CLASS(TVYRColorPaletteViewInfo, TObject)
public:
  explicit TVYRColorPaletteViewInfo(TVYRColorPalette* APalette);
  ~TVYRColorPaletteViewInfo() override;

  void Calculate(const TRect& R);
  void Draw(TCanvas* ACanvas);
  // The first swatch (in list order) whose bounds hold the point; nil when none does.
  TVYRColorPaletteItemViewInfo* HitTest(const TPoint& P) const;
  // The tint of the colour at the position X (0..1) of the lightness range that the colour's
  // own lightness falls into; alpha kept.
  static TAlphaColor AdjustColor(TAlphaColor AColor, double X);

  int32_t ContentHeight() const { return FContentHeight; }
  int32_t ContentWidth() const { return FContentWidth; }
  TVYRObjectListOf<TVYRColorPaletteItemViewInfo>* Items() const { return FItems; }
  TVYRColorPalette* Palette() const { return FPalette; }

protected:
  int32_t CalculateCellSpacing(int32_t ACellSize, int32_t AWidth) const;
  void CalculateClassicLayout(const TRect& R);
  void CalculateOfficeLikeLayout(const TRect& R);

private:
  TVYRColorPalette* FPalette;
  TVYRObjectListOf<TVYRColorPaletteItemViewInfo>* FItems;
  int32_t FContentHeight = 0;
  int32_t FContentWidth = 0;
};

class VYR_API TVYRColorPalette : public TVYRCustomControl
{
  VYR_CLASS(TVYRColorPalette, TVYRCustomControl)
public:
  explicit TVYRColorPalette(TComponent* AOwner);
  ~TVYRColorPalette() override;

  // The selected colour (0: none).
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue);
  TVYRColorPaletteItems* Items() const { return FItems; }
  void SetItems(TVYRColorPaletteItems* AValue) { FItems->Assign(AValue); }
  TVYRColorPaletteOptionsView* OptionsView() const { return FOptionsView; }
  void SetOptionsView(TVYRColorPaletteOptionsView* AValue) { FOptionsView->Assign(AValue); }
  TVYRStyleColorPalette* Style() const { return FStyle; }
  void SetStyle(TVYRStyleColorPalette* AValue) { FStyle->Assign(AValue); }
  TVYRColorPaletteViewInfo* ViewInfo() const { return FViewInfo; }
  TVYRColorPaletteItemViewInfo* HoveredItem() const { return FHoveredItem; }
  bool FocusOnClickProp() const { return FocusOnClick(); }
  void SetFocusOnClickProp(bool AValue) { SetFocusOnClick(AValue); }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;

  // Width and height always become the extent of the swatches laid out in them.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;

  TNotifyEvent OnColorChanged;

  VYR_PUBLISHED(TVYRColorPalette)

protected:
  friend class TVYRColorPaletteItems;
  virtual void InitializeDefaultPalette();
  // The collection reports a change: all items (nil) re-lay out through the size, one item
  // within the current bounds.
  void ItemsChanged(TCollectionItem* AItem);

  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;

private:
  TAlphaColor FColor = 0;
  TVYRStyleColorPalette* FStyle = nullptr;
  TVYRColorPaletteItems* FItems = nullptr;
  TVYRColorPaletteViewInfo* FViewInfo = nullptr;
  TVYRColorPaletteOptionsView* FOptionsView = nullptr;
  TVYRColorPaletteItemViewInfo* FHoveredItem = nullptr;
};
