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

  VYR_PUBLISHED(TVYRStyleTreeList)

protected:
  void InitializeResources() override;
};
