/*
 * Checks the tree list's style from two sides: its values, meaning the skin resource each one
 * names and the substitute chosen when a colour is left at Default, and its drawing. Drawing goes
 * into a small pixel buffer made by Pixels. Textures are compared with the same texture drawn at a
 * known frame, while fills and lines are judged by single pixels. LoadFrames first replaces the
 * skin's texture by one whose frames differ in colour, so that a wrong frame index shows. Each
 * test makes its own style, so colours set in one do not reach the next.
 */
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "DrawnPixels.h"

#include <cstring>
#include <vector>

namespace
{
using TStyleGuard = TFreeGuard<TVYRStyleTreeList>;

// The style has no owner, so the caller has to free it; the tests do so through TStyleGuard.
TVYRStyleTreeList* NewStyle()
{
  return New<TVYRStyleTreeList>(static_cast<TPersistent*>(nullptr));
}

uint32_t PixelRGB(const std::vector<uint32_t>& APixels, int32_t AWidth, int32_t X, int32_t Y)
{
  // The buffer holds rows of AWidth pixels from the top down: with a width of 8, the point (4, 5)
  // is entry 5 * 8 + 4 = 44. The mask drops the top byte, so the result compares with a plain
  // 0xRRGGBB.
  return APixels[Y * AWidth + X] & 0xFFFFFF;
}

// A texture of AFrames frames of ASize x ASize, frame i filled with a colour of its own.
void LoadFrames(TVYRResourceTexture* ATexture, int32_t AFrames, int32_t ASize)
{
  // All frames lie side by side in one strip: 15 frames of 10 pixels make a picture of 150 x 10.
  TFreeGuard<TBitmap> picture(New<TBitmap>(ASize * AFrames, ASize));
  picture->SetPixelFormat(pf32bit);
  for (int32_t i = 0; i < AFrames; ++i)
  {
    // Frame 0 is (10, 200, 40), frame 14 is (178, 74, 138). The three parts stay within a byte up
    // to frame 20; beyond that the red part would overflow and frames could look alike.
    picture->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(12 * i + 10, 200 - 9 * i, 40 + 7 * i)));
    picture->Canvas()->FillRect(TRect(i * ASize, 0, (i + 1) * ASize, ASize));
  }
  ATexture->ImportFromImage(picture.Get(), 96);
  // Layout and frame count tell the texture how to cut the strip; both must match the way the
  // picture was painted above.
  ATexture->Image()->SetLayout(ilHorizontal);
  ATexture->Image()->SetFrameCount(AFrames);
}
} // namespace

TEST(TreeListStyle, EveryValueLinksToItsSkinResource)
{
  TStyleGuard style(NewStyle());
  struct
  {
    // Held by the common base class, so that colours, textures, fonts and margins go through the
    // same loop.
    TVYRResource* Resource;
    const wchar_t* ID;
  } cases[] = {
      {style->BorderColor(), L"EditBox.Colors.Border"},
      {style->BackgroundColor(), L"EditBox.Colors.Content"},
      {style->BackgroundColorDisabled(), L"EditBox.Colors.ContentDisabled"},
      {style->FocusRectColor(), L""},
      {style->GridColor(), L"TreeList.Colors.Grid"},
      {style->IncSearchColor(), L"TreeList.Colors.IncSearch"},
      {style->IncSearchColorText(), L"TreeList.Colors.IncSearchText"},
      {style->SelectionRectColor(), L"TreeList.Colors.SelectionRect"},
      {style->GroupHeaderColor(), L"TreeList.Colors.GroupHeader"},
      {style->GroupHeaderColorBorder(), L"TreeList.Colors.GroupHeaderBorder"},
      {style->RowColor1(), L"TreeList.Colors.Row1"},
      {style->RowColor2(), L"TreeList.Colors.Row2"},
      {style->RowColorFocused(), L"TreeList.Colors.RowFocused"},
      {style->RowColorFocusedText(), L"TreeList.Colors.RowFocusedText"},
      {style->RowColorHovered(), L"TreeList.Colors.RowHovered"},
      {style->RowColorHoveredText(), L"TreeList.Colors.RowHoveredText"},
      {style->RowColorSelected(), L"TreeList.Colors.RowSelected"},
      {style->RowColorSelectedInactive(), L"TreeList.Colors.RowSelectedInactive"},
      {style->RowColorSelectedText(), L"TreeList.Colors.RowSelectedText"},
      {style->RowColorSelectedTextInactive(), L"TreeList.Colors.RowSelectedTextInactive"},
      {style->RowColorDisabledText(), L"EditBox.Colors.TextDisabled"},
      {style->RowColorText(), L"EditBox.Colors.Text"},
      {style->CheckMark(), L"Buttons.Textures.CheckBox"},
      {style->ColumnHeader(), L"TreeList.Textures.ColumnHeader"},
      {style->ColumnHeaderSortingArrow(), L"TreeList.Textures.ColumnHeaderSortingArrow"},
      {style->GroupHeaderExpandButton(), L"TreeList.Textures.GroupHeaderExpandButton"},
      {style->RowExpandButton(), L"TreeList.Textures.RowExpandButton"},
      {style->ColumnHeaderFont(), L"TreeList.Fonts.ColumnHeader"},
      {style->GroupHeaderFont(), L"TreeList.Fonts.GroupHeader"},
      {style->GroupHeaderContentOffsets(), L"TreeList.Margins.GroupHeaderContentOffsets"},
      {style->RowContentOffsets(), L"TreeList.Margins.RowContentOffsets"},
      {style->RowCornerRadius(), L"TreeList.Margins.RowCornerRadius"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(String(c.ID), c.Resource->ID()) << U8(c.ID);

  // Resolved through the default skin; the focus rectangle and the radius have no skin value.
  EXPECT_EQ(TAlphaColor(0xFFFFFFFF), style->RowColor1()->GetValue());
  EXPECT_EQ(TAlphaColor(0xFFE1E1E1), style->GridColor()->GetValue());
  EXPECT_EQ(clDefault, style->FocusRectColor()->AsColor());
  EXPECT_FALSE(style->FocusRectColor()->AllowAlpha());
  EXPECT_TRUE(style->RowColorSelected()->AllowAlpha());
  EXPECT_FALSE(style->RowColorText()->AllowAlpha());
  EXPECT_EQ(TRect(4, 4, 4, 4), style->RowContentOffsets()->GetValue());
  EXPECT_EQ(TRect(4, 4, 4, 4), style->GroupHeaderContentOffsets()->GetValue());
  EXPECT_EQ(0, style->RowCornerRadius()->GetValue());
  EXPECT_EQ(10, style->RowExpandButton()->FrameWidth()) << "the level indent reads it";
  EXPECT_EQ(15, style->CheckMark()->FrameCount());

  // An assigned style copies every value.
  TStyleGuard copy(NewStyle());
  // Changed after the copy was made: both styles start with the same skin values, so without a
  // value of its own the source could not show that Assign did anything.
  style->RowColor2()->SetValue(TAlphaColor(0xFF102030));
  copy->Assign(style.Get());
  EXPECT_EQ(TAlphaColor(0xFF102030), copy->RowColor2()->GetValue());
}

TEST(TreeListStyle, RowColoursFallBackWhenTheSkinLeavesThemAtDefault)
{
  TStyleGuard style(NewStyle());
  // Two different colours, one of them half transparent: the flag picks between them, and the
  // alpha of 0x80 has to come back unchanged.
  style->RowColor1()->SetValue(TAlphaColor(0xFF111111));
  style->RowColor2()->SetValue(TAlphaColor(0x80222222));
  EXPECT_EQ(TAlphaColor(0xFF111111), style->GetRowColor(false));
  EXPECT_EQ(TAlphaColor(0x80222222), style->GetRowColor(true));

  const TAlphaColor selected = style->RowColorSelected()->GetValue();
  const TAlphaColor inactive = style->RowColorSelectedInactive()->GetValue();
  // If the skin gave both states the same colour, the next two checks could not tell which one was
  // chosen.
  ASSERT_NE(selected, inactive);
  EXPECT_EQ(selected, style->GetRowColorSelected(true));
  EXPECT_EQ(inactive, style->GetRowColorSelected(false));
  // A skin without the inactive colour: unfocused selected rows keep the selected colour.
  style->RowColorSelectedInactive()->SetValue(TAlphaColorHelper::Default);
  EXPECT_EQ(selected, style->GetRowColorSelected(false));

  // The default skin leaves both selected texts at Default.
  EXPECT_EQ(clDefault, style->GetRowColorSelectedText(false));
  // The unfocused text falls back in steps: its own colour, then the selected text's, then
  // clDefault. With only the focused colour set (0x0000FF, red in a TColor) the unfocused row
  // shows red too; once it has its own green, each state keeps its own.
  style->RowColorSelectedText()->SetAsColor(static_cast<TColor>(0x0000FF));
  EXPECT_EQ(static_cast<TColor>(0x0000FF), style->GetRowColorSelectedText(false));
  style->RowColorSelectedTextInactive()->SetAsColor(static_cast<TColor>(0x00FF00));
  EXPECT_EQ(static_cast<TColor>(0x00FF00), style->GetRowColorSelectedText(false));
  EXPECT_EQ(static_cast<TColor>(0x0000FF), style->GetRowColorSelectedText(true));

  style->RowColorText()->SetAsColor(static_cast<TColor>(0x010203));
  style->RowColorDisabledText()->SetAsColor(static_cast<TColor>(0x808080));
  // The flag stands for enabled: true gives the normal text colour, false the disabled one.
  EXPECT_EQ(static_cast<TColor>(0x010203), style->GetRowColorText(true));
  EXPECT_EQ(static_cast<TColor>(0x808080), style->GetRowColorText(false));
}

TEST(TreeListStyle, TexturesDrawTheFrameOfTheirState)
{
  TStyleGuard style(NewStyle());
  const TRect r(0, 0, 10, 10);
  // The reference picture: the texture draws the given frame itself, without the style's choice of
  // a frame.
  auto frame = [&](TVYRResourceTexture* ATexture, int32_t AFrame) {
    return Pixels(10, 10, [&](TCanvas* C) { ATexture->Draw(C, r, AFrame); });
  };

  LoadFrames(style->CheckMark(), 15, 10);
  struct
  {
    TVYRButtonState State;
    TCheckBoxState Check;
    // Each check state has a block of five frames, one per button state: hover and checked is 5 +
    // 1 = 6, disabled and grayed 10 + 3 = 13, active and grayed 10 + 4 = 14.
    int32_t Frame;
  } checks[] = {{absNormal, cbUnchecked, 0}, {absHover, cbChecked, 6}, {absDisabled, cbGrayed, 13}, {absActive, cbGrayed, 14}};
  for (const auto& c : checks)
    EXPECT_EQ(frame(style->CheckMark(), c.Frame),
        Pixels(10, 10, [&](TCanvas* C) { style->DrawCheckMark(C, r, c.State, c.Check); }))
        << "frame " << c.Frame;
  // An empty rectangle draws nothing, even where a frame would reach.
  EXPECT_EQ(Pixels(10, 10, [](TCanvas*) {}),
      Pixels(10, 10, [&](TCanvas* C) { style->DrawCheckMark(C, TRect(0, 0, 0, 10), absNormal, cbChecked); }));

  // Four frames: selected rows show the last two; two frames: the same on every row.
  for (int32_t frames : {4, 2})
  {
    // Loaded anew for each count, because the style chooses by the number of frames the texture
    // has.
    LoadFrames(style->RowExpandButton(), frames, 10);
    for (bool expanded : {false, true})
      for (bool selected : {false, true})
      {
        // Expanded and selected gives 1 + 2 = 3 with four frames, but 1 with two, where no
        // separate frames for selected rows exist.
        const int32_t expected = (expanded ? 1 : 0) + (selected && frames == 4 ? 2 : 0);
        EXPECT_EQ(frame(style->RowExpandButton(), expected),
            Pixels(10, 10, [&](TCanvas* C) { style->DrawRowExpandButton(C, r, expanded, selected); }))
            << frames << " frames, expanded " << expanded << ", selected " << selected;
      }
  }

  LoadFrames(style->ColumnHeaderSortingArrow(), 4, 10);
  // The two flags at both extremes: both set must reach the last of the four frames, both clear
  // the first.
  EXPECT_EQ(frame(style->ColumnHeaderSortingArrow(), 3),
      Pixels(10, 10, [&](TCanvas* C) { style->DrawHeaderSortingArrow(C, r, true, true); }));
  EXPECT_EQ(frame(style->ColumnHeaderSortingArrow(), 0),
      Pixels(10, 10, [&](TCanvas* C) { style->DrawHeaderSortingArrow(C, r, false, false); }));
  LoadFrames(style->GroupHeaderExpandButton(), 2, 10);
  EXPECT_EQ(frame(style->GroupHeaderExpandButton(), 1),
      Pixels(10, 10, [&](TCanvas* C) { style->DrawGroupExpandButton(C, r, true); }));
}

TEST(TreeListStyle, BackgroundsAndLinesKeepToTheirSides)
{
  TStyleGuard style(NewStyle());
  // Blue content, green disabled content and red border: the colour of a pixel tells which value
  // painted it.
  style->BackgroundColor()->SetValue(TAlphaColor(0xFF0000FF));
  style->BackgroundColorDisabled()->SetValue(TAlphaColor(0xFF00FF00));
  style->BorderColor()->SetValue(TAlphaColor(0xFFFF0000));
  const int32_t w = 8, h = 6;

  // Borders are asked for on the left and top alone, so the outermost pixels on the right and
  // bottom must show the content colour.
  auto background = Pixels(w, h, [&](TCanvas* C) { style->DrawBackground(C, TRect(0, 0, w, h), true, TVYRBorders{mLeft, mTop}); });
  EXPECT_EQ(0xFF0000u, PixelRGB(background, w, 0, 3)) << "left border";
  EXPECT_EQ(0xFF0000u, PixelRGB(background, w, 4, 0)) << "top border";
  EXPECT_EQ(0x0000FFu, PixelRGB(background, w, w - 1, 3)) << "no right border";
  EXPECT_EQ(0x0000FFu, PixelRGB(background, w, 4, h - 1)) << "no bottom border";
  // Without borders the fill has to reach the corner pixel as well.
  auto disabled = Pixels(w, h, [&](TCanvas* C) { style->DrawBackground(C, TRect(0, 0, w, h), false, TVYRBorders()); });
  EXPECT_EQ(0x00FF00u, PixelRGB(disabled, w, 0, 0));
  EXPECT_EQ(0x00FF00u, PixelRGB(disabled, w, 4, 3));

  // The grid colour is drawn opaque, whatever its alpha, on the one side asked for.
  style->GridColor()->SetValue(TAlphaColor(0x40123456));
  // The line takes the bottom row of pixels, y = 5. The row above it and the right-hand column
  // must still read 0, the value of a pixel nobody drew on.
  auto grid = Pixels(w, h, [&](TCanvas* C) { style->DrawGridline(C, TRect(0, 0, w, h), mBottom); });
  EXPECT_EQ(0x123456u, PixelRGB(grid, w, 3, h - 1));
  EXPECT_EQ(0u, PixelRGB(grid, w, 3, h - 2));
  EXPECT_EQ(0u, PixelRGB(grid, w, w - 1, 2));

  style->GroupHeaderColor()->SetValue(TAlphaColor(0xFF202020));
  style->GroupHeaderColorBorder()->SetValue(TAlphaColor(0xFFA0A0A0));
  // With borders at the top and bottom, the leftmost pixel at half height belongs to the fill.
  auto group = Pixels(w, h, [&](TCanvas* C) { style->DrawGroupHeader(C, TRect(0, 0, w, h), TVYRBorders{mTop, mBottom}); });
  EXPECT_EQ(0xA0A0A0u, PixelRGB(group, w, 3, 0));
  EXPECT_EQ(0xA0A0A0u, PixelRGB(group, w, 3, h - 1));
  EXPECT_EQ(0x202020u, PixelRGB(group, w, 0, 3));
}
