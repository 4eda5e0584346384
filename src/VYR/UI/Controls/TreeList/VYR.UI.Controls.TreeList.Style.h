// The tree list's style: every colour, texture, font and margin its parts paint with, each linked
// to the skin by default, and the small drawing operations through which the view never reads a
// resource directly. The engine owns one; the control publishes it.
#pragma once
#include "Layer.UI.TreeList.h"

#include "System.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Graphics.h"
#include "Vcl.StdCtrls.h"

class VYR_API TVYRStyleTreeList : public TVYRStyle
{
  VYR_CLASS(TVYRStyleTreeList, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* BorderColor() { return GetColor(0); }
  TVYRResourceColor* BackgroundColor() { return GetColor(1); }
  TVYRResourceColor* BackgroundColorDisabled() { return GetColor(2); }
  TVYRResourceColor* FocusRectColor() { return GetColor(3); }
  TVYRResourceColor* GridColor() { return GetColor(4); }
  TVYRResourceColor* IncSearchColor() { return GetColor(5); }
  TVYRResourceColor* IncSearchColorText() { return GetColor(6); }
  TVYRResourceColor* SelectionRectColor() { return GetColor(7); }
  TVYRResourceColor* GroupHeaderColor() { return GetColor(8); }
  TVYRResourceColor* GroupHeaderColorBorder() { return GetColor(9); }
  TVYRResourceColor* RowColor1() { return GetColor(10); }
  TVYRResourceColor* RowColor2() { return GetColor(11); }
  TVYRResourceColor* RowColorFocused() { return GetColor(12); }
  TVYRResourceColor* RowColorFocusedText() { return GetColor(13); }
  TVYRResourceColor* RowColorHovered() { return GetColor(14); }
  TVYRResourceColor* RowColorHoveredText() { return GetColor(15); }
  TVYRResourceColor* RowColorSelected() { return GetColor(16); }
  TVYRResourceColor* RowColorSelectedInactive() { return GetColor(17); }
  TVYRResourceColor* RowColorSelectedText() { return GetColor(18); }
  TVYRResourceColor* RowColorSelectedTextInactive() { return GetColor(19); }
  TVYRResourceColor* RowColorDisabledText() { return GetColor(20); }
  TVYRResourceColor* RowColorText() { return GetColor(21); }
  // 15 frames: the five button states unchecked, then checked, then grayed.
  TVYRResourceTexture* CheckMark() { return GetTexture(0); }
  // Its content offsets are the inner margins of a header's content.
  TVYRResourceTexture* ColumnHeader() { return GetTexture(1); }
  // Frames: descending disabled, descending, ascending disabled, ascending.
  TVYRResourceTexture* ColumnHeaderSortingArrow() { return GetTexture(2); }
  TVYRResourceTexture* GroupHeaderExpandButton() { return GetTexture(3); }
  // Its frame width sets the indent of one tree level.
  TVYRResourceTexture* RowExpandButton() { return GetTexture(4); }
  TVYRResourceFont* ColumnHeaderFont() { return GetFont(0); }
  TVYRResourceFont* GroupHeaderFont() { return GetFont(1); }
  TVYRResourceMargins* GroupHeaderContentOffsets() { return GetMargins(0); }
  TVYRResourceMargins* RowContentOffsets() { return GetMargins(1); }
  // At 96 DPI; the row painters scale it.
  TVYRResourceInteger* RowCornerRadius() { return GetInteger(0); }

  // The background (disabled colour unless AEnabled), then a 1-pixel border on ABorders.
  void DrawBackground(TCanvas* ACanvas, const TRect& R, bool AEnabled, TVYRBorders ABorders);
  // Nothing for an empty R: rows without check boxes pass one.
  void DrawCheckMark(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TCheckBoxState ACheckState);
  void DrawGridline(TCanvas* ACanvas, const TRect& R, TVYRBorder ASide);
  void DrawGroupExpandButton(TCanvas* ACanvas, const TRect& R, bool AExpanded);
  void DrawGroupHeader(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders);
  // The sides not in ABorders are pushed outside R.
  void DrawHeader(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders);
  void DrawHeaderSortingArrow(TCanvas* ACanvas, const TRect& R, bool AAscending, bool AEnabled);
  // Selected rows use frames 2 and 3 when the texture has them.
  void DrawRowExpandButton(TCanvas* ACanvas, const TRect& R, bool AExpanded, bool ASelected);

  TAlphaColor GetRowColor(bool AOdd);
  // The inactive colour while unfocused, unless the skin leaves it at "Default".
  TAlphaColor GetRowColorSelected(bool AFocused);
  TColor GetRowColorSelectedText(bool AFocused);
  TColor GetRowColorText(bool AEnabled);

  VYR_PUBLISHED_BEGIN(TVYRStyleTreeList)
    VYR_PROPERTY_INDEXED_RW(BackgroundColor, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(BackgroundColorDisabled, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(BorderColor, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(CheckMark, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
    VYR_PROPERTY_INDEXED_RW(ColumnHeader, GetTexture, &TVYRStyle::SetTexture, 1).Stored<&TVYRStyle::IsTextureStored>(),
    VYR_PROPERTY_INDEXED_RW(ColumnHeaderFont, GetFont, &TVYRStyle::SetFont, 0).Stored<&TVYRStyle::IsFontStored>(),
    VYR_PROPERTY_INDEXED_RW(ColumnHeaderSortingArrow, GetTexture, &TVYRStyle::SetTexture, 2).Stored<&TVYRStyle::IsTextureStored>(),
    VYR_PROPERTY_INDEXED_RW(FocusRectColor, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(GridColor, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(GroupHeaderColor, GetColor, &TVYRStyle::SetColor, 8).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(GroupHeaderColorBorder, GetColor, &TVYRStyle::SetColor, 9).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(GroupHeaderContentOffsets, GetMargins, &TVYRStyle::SetMargins, 0).Stored<&TVYRStyle::IsMarginsStored>(),
    VYR_PROPERTY_INDEXED_RW(GroupHeaderExpandButton, GetTexture, &TVYRStyle::SetTexture, 3).Stored<&TVYRStyle::IsTextureStored>(),
    VYR_PROPERTY_INDEXED_RW(GroupHeaderFont, GetFont, &TVYRStyle::SetFont, 1).Stored<&TVYRStyle::IsFontStored>(),
    VYR_PROPERTY_INDEXED_RW(IncSearchColor, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(IncSearchColorText, GetColor, &TVYRStyle::SetColor, 6).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColor1, GetColor, &TVYRStyle::SetColor, 10).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColor2, GetColor, &TVYRStyle::SetColor, 11).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorDisabledText, GetColor, &TVYRStyle::SetColor, 20).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorFocused, GetColor, &TVYRStyle::SetColor, 12).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorFocusedText, GetColor, &TVYRStyle::SetColor, 13).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorHovered, GetColor, &TVYRStyle::SetColor, 14).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorHoveredText, GetColor, &TVYRStyle::SetColor, 15).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorSelected, GetColor, &TVYRStyle::SetColor, 16).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorSelectedInactive, GetColor, &TVYRStyle::SetColor, 17).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorSelectedText, GetColor, &TVYRStyle::SetColor, 18).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorSelectedTextInactive, GetColor, &TVYRStyle::SetColor, 19).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowColorText, GetColor, &TVYRStyle::SetColor, 21).Stored<&TVYRStyle::IsColorStored>(),
    VYR_PROPERTY_INDEXED_RW(RowContentOffsets, GetMargins, &TVYRStyle::SetMargins, 1).Stored<&TVYRStyle::IsMarginsStored>(),
    VYR_PROPERTY_INDEXED_RW(RowCornerRadius, GetInteger, &TVYRStyle::SetInteger, 0).Stored<&TVYRStyle::IsIntegerStored>(),
    VYR_PROPERTY_INDEXED_RW(RowExpandButton, GetTexture, &TVYRStyle::SetTexture, 4).Stored<&TVYRStyle::IsTextureStored>(),
    VYR_PROPERTY_INDEXED_RW(SelectionRectColor, GetColor, &TVYRStyle::SetColor, 7).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PUBLISHED_END

protected:
  void InitializeResources() override;
};
