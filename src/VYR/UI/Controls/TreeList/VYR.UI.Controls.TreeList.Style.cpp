/*
 * Links each resource the tree list paints with to a skin ID and turns simple facts about a row,
 * header or button into the right colour or texture frame. InitializeResources sets the links and
 * the built-in defaults. The Draw methods and colour getters then read the resources at the moment
 * of painting and keep no copies, so they hold no state of their own. Callers pass the state in as
 * arguments, and the methods turn it into frame numbers that the skin's textures must follow.
 * Properties and accessors meet only through the index of a resource within its kind, so the two
 * sets of numbers have to agree.
 */
#include "VYR.UI.Controls.TreeList.Style.h"

// Each index in the table below must equal the one its accessor uses in the header: GridColor is 4
// here and GetColor(4) there. Every kind counts from 0 by itself, so colour 0, texture 0 and font
// 0 are different resources. A wrong index compiles, but makes a property edit another resource.
VYR_IMPLEMENT_CLASS(TVYRStyleTreeList, TVYRStyle)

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

void TVYRStyleTreeList::InitializeResources()
{
  // In this order: a skin resolves a later ID after an earlier one of the same kind.
  BorderColor()->InitailizeDefaults(L"EditBox.Colors.Border", true);
  // The EditBox IDs make the list's border and background follow the skin's edit boxes.
  // RowColorText and RowColorDisabledText below do the same for the text.
  BackgroundColor()->InitailizeDefaults(L"EditBox.Colors.Content", true);
  BackgroundColorDisabled()->InitailizeDefaults(L"EditBox.Colors.ContentDisabled", true);
  GridColor()->InitailizeDefaults(L"TreeList.Colors.Grid", true);
  IncSearchColor()->InitailizeDefaults(L"TreeList.Colors.IncSearch", false);
  IncSearchColorText()->InitailizeDefaults(L"TreeList.Colors.IncSearchText", false);
  SelectionRectColor()->InitailizeDefaults(L"TreeList.Colors.SelectionRect", true);
  ColumnHeader()->InitailizeDefaults(L"TreeList.Textures.ColumnHeader");
  ColumnHeaderFont()->InitailizeDefaults(L"TreeList.Fonts.ColumnHeader");
  ColumnHeaderSortingArrow()->InitailizeDefaults(L"TreeList.Textures.ColumnHeaderSortingArrow");
  GroupHeaderColor()->InitailizeDefaults(L"TreeList.Colors.GroupHeader", true);
  GroupHeaderColorBorder()->InitailizeDefaults(L"TreeList.Colors.GroupHeaderBorder", true);
  // The TRect holds four margins, not two corners. With 4 on each side, an area of (0, 0, 100, 20)
  // leaves (4, 4, 96, 16) for the content.
  GroupHeaderContentOffsets()->InitailizeDefaults(L"TreeList.Margins.GroupHeaderContentOffsets", TRect(4, 4, 4, 4));
  GroupHeaderExpandButton()->InitailizeDefaults(L"TreeList.Textures.GroupHeaderExpandButton");
  GroupHeaderFont()->InitailizeDefaults(L"TreeList.Fonts.GroupHeader");
  RowColor1()->InitailizeDefaults(L"TreeList.Colors.Row1", true);
  RowColor2()->InitailizeDefaults(L"TreeList.Colors.Row2", true);
  RowColorText()->InitailizeDefaults(L"EditBox.Colors.Text", false);
  RowColorDisabledText()->InitailizeDefaults(L"EditBox.Colors.TextDisabled", false);
  RowColorFocused()->InitailizeDefaults(L"TreeList.Colors.RowFocused", true);
  RowColorFocusedText()->InitailizeDefaults(L"TreeList.Colors.RowFocusedText", false);
  RowColorHovered()->InitailizeDefaults(L"TreeList.Colors.RowHovered", true);
  RowColorHoveredText()->InitailizeDefaults(L"TreeList.Colors.RowHoveredText", false);
  RowColorSelected()->InitailizeDefaults(L"TreeList.Colors.RowSelected", true);
  // A skin may leave this colour and RowColorSelectedTextInactive at their default value. The
  // getters below then fall back to the active colours.
  RowColorSelectedInactive()->InitailizeDefaults(L"TreeList.Colors.RowSelectedInactive", true);
  RowColorSelectedText()->InitailizeDefaults(L"TreeList.Colors.RowSelectedText", false);
  RowColorSelectedTextInactive()->InitailizeDefaults(L"TreeList.Colors.RowSelectedTextInactive", false);
  RowContentOffsets()->InitailizeDefaults(L"TreeList.Margins.RowContentOffsets", TRect(4, 4, 4, 4));
  // The default of 0 gives square corners.
  RowCornerRadius()->InitailizeDefaults(L"TreeList.Margins.RowCornerRadius", 0);
  RowExpandButton()->InitailizeDefaults(L"TreeList.Textures.RowExpandButton");
  // No skin ID: the focus rectangle takes the font colour unless set.
  FocusRectColor()->InitailizeDefaults(String(), clDefault);
  // Shares the check box texture of the buttons, so its frame layout is the one DrawCheckMark has
  // to count by.
  CheckMark()->InitailizeDefaults(L"Buttons.Textures.CheckBox");
}

void TVYRStyleTreeList::DrawBackground(TCanvas* ACanvas, const TRect& R, bool AEnabled, TVYRBorders ABorders)
{
  // The fill covers all of R, edges included, so it has to come before the frame or it would paint
  // over the border lines. Only the fill has a disabled colour; the border looks the same in both
  // states.
  vyFillRect(ACanvas, R, AEnabled ? BackgroundColor()->GetValue() : BackgroundColorDisabled()->GetValue());
  vyDrawFrameEx(ACanvas, R, BorderColor()->GetValue(), ABorders);
}

void TVYRStyleTreeList::DrawCheckMark(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TCheckBoxState ACheckState)
{
  // Catches inverted rectangles as well as empty ones: a width or height of zero or less draws
  // nothing.
  if (R.Right <= R.Left || R.Bottom <= R.Top)
    return;
  // The check state picks a block of five frames and the button state a frame within it. State 2
  // gives frame 2 when unchecked (0), 7 when checked (1) and 12 when grayed (2), and the last
  // frame is 4 + 5 * 2 = 14. This rests on the numeric order of both enums, so a sixth button
  // state would run into the next block.
  CheckMark()->Draw(ACanvas, R, static_cast<int32_t>(AState) + 5 * static_cast<int32_t>(ACheckState), true, 255);
}

void TVYRStyleTreeList::DrawGridline(TCanvas* ACanvas, const TRect& R, TVYRBorder ASide)
{
  // A grid line is a frame with a single side: mRight draws just the right edge of R. The caller
  // therefore passes the whole cell and not the line's own rectangle.
  vyDrawFrameEx(ACanvas, R, GridColor()->AsColor(), TVYRBorders{ASide});
}

void TVYRStyleTreeList::DrawGroupExpandButton(TCanvas* ACanvas, const TRect& R, bool AExpanded)
{
  // Frame 0 is the collapsed button and frame 1 the expanded one.
  GroupHeaderExpandButton()->Draw(ACanvas, R, AExpanded ? 1 : 0);
}

void TVYRStyleTreeList::DrawGroupHeader(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  // Filled first for the same reason as in DrawBackground: the border lies on the edge of the
  // filled area.
  vyFillRect(ACanvas, R, GroupHeaderColor()->GetValue());
  vyDrawFrameEx(ACanvas, R, GroupHeaderColorBorder()->GetValue(), ABorders);
}

void TVYRStyleTreeList::DrawHeader(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  // The frame is 0 for every header, as the method receives no state to choose another by.
  ColumnHeader()->Draw(ACanvas, R, 0, ABorders);
}

void TVYRStyleTreeList::DrawHeaderSortingArrow(TCanvas* ACanvas, const TRect& R, bool AAscending, bool AEnabled)
{
  // The direction picks a pair of frames and AEnabled the one within it: descending and enabled
  // gives 1, ascending and disabled gives 2, ascending and enabled gives 3.
  ColumnHeaderSortingArrow()->Draw(ACanvas, R, 2 * (AAscending ? 1 : 0) + (AEnabled ? 1 : 0));
}

void TVYRStyleTreeList::DrawRowExpandButton(TCanvas* ACanvas, const TRect& R, bool AExpanded, bool ASelected)
{
  TVYRResourceTexture* texture = RowExpandButton();
  int32_t frame = AExpanded ? 1 : 0;
  // A two-frame texture looks the same on selected rows.
  if (ASelected && texture->FrameCount() >= 4)
    frame += 2;
  // An expanded, selected row gets frame 1 + 2 = 3 from a four-frame texture, but frame 1 from a
  // two-frame one. The test asks for four frames because with three, the expanded selected button
  // would have none.
  texture->Draw(ACanvas, R, frame);
}

TAlphaColor TVYRStyleTreeList::GetRowColor(bool AOdd)
{
  // Returned as the skin gives it: unlike the selection colours, neither row colour has a fallback
  // here.
  return AOdd ? RowColor2()->GetValue() : RowColor1()->GetValue();
}

// Only the inactive colour is compared with Default. The active one is the last resort and is
// returned whatever it holds, so a caller can still receive Default.
TAlphaColor TVYRStyleTreeList::GetRowColorSelected(bool AFocused)
{
  if (!AFocused)
  {
    const TAlphaColor inactive = RowColorSelectedInactive()->GetValue();
    // Default marks "not set" and is no colour to paint with, so it must not reach the caller from
    // here while an active colour can stand in.
    if (inactive != TAlphaColorHelper::Default)
      return inactive;
  }
  return RowColorSelected()->GetValue();
}

// Works like GetRowColorSelected but falls back on its own. If a skin sets only the inactive
// background, an unfocused selected row shows the active text colour on it, so the two need to be
// readable together.
TColor TVYRStyleTreeList::GetRowColorSelectedText(bool AFocused)
{
  if (!AFocused)
  {
    const TColor inactive = RowColorSelectedTextInactive()->AsColor();
    // The marker here is clDefault and not TAlphaColorHelper::Default, because AsColor yields a
    // TColor.
    if (inactive != clDefault)
      return inactive;
  }
  return RowColorSelectedText()->AsColor();
}

TColor TVYRStyleTreeList::GetRowColorText(bool AEnabled)
{
  // Covers plain rows only. Focused, hovered and selected rows have text colours of their own, and
  // this method does not look at those states.
  return AEnabled ? RowColorText()->AsColor() : RowColorDisabledText()->AsColor();
}
