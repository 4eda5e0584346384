// Module VYR.UI.Menus, its styles: the looks of menu bars and popup menus.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Measures and draws menu items from the skin's colours, fonts, margins and textures.
// TVYRStyleMenu covers what menus share, TVYRStylePopupMenu adds the gutter, border, check marks,
// separators and scroll arrows, and TVYRPopupMenuStyle adds formatted captions. Measuring and
// drawing are separate calls that must agree: the padding MeasureWidth adds is the padding
// DrawItem takes away. The item height is computed on first use and kept in FItemHeight until
// DoChanged discards it. A property's index picks its slot among the resources of its kind, so the
// popup style continues the numbering of its base.
VYR_IMPLEMENT_CLASS(TVYRStyleMenu, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleMenu)
  VYR_PROPERTY_INDEXED_RW(ColorItem, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorItemSelected, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(CornerRadiusItem, GetInteger, &TVYRStyle::SetInteger, 0).Stored<&TVYRStyle::IsIntegerStored>(),
  VYR_PROPERTY_INDEXED_RW(Font, GetFont, &TVYRStyle::SetFont, 0).Stored<&TVYRStyle::IsFontStored>(),
  VYR_PROPERTY_INDEXED_RW(FontDisabled, GetFont, &TVYRStyle::SetFont, 1).Stored<&TVYRStyle::IsFontStored>(),
  VYR_PROPERTY_INDEXED_RW(FontSelected, GetFont, &TVYRStyle::SetFont, 2).Stored<&TVYRStyle::IsFontStored>(),
  VYR_PROPERTY_INDEXED_RW(Texture, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStylePopupMenu, TVYRStyleMenu)

VYR_PUBLISHED_BEGIN(TVYRStylePopupMenu)
  VYR_PROPERTY_INDEXED_RW(Borders, GetMargins, &TVYRStyle::SetMargins, 0).Stored<&TVYRStyle::IsMarginsStored>(),
  VYR_PROPERTY_INDEXED_RW(CornerRadius, GetInteger, &TVYRStyle::SetInteger, 1).Stored<&TVYRStyle::IsIntegerStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureGutter, GetTexture, &TVYRStyle::SetTexture, 1).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureScrollBar, GetTexture, &TVYRStyle::SetTexture, 2).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureScrollBarButtons, GetTexture, &TVYRStyle::SetTexture, 3).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureScrollBarThumb, GetTexture, &TVYRStyle::SetTexture, 4).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(TextureSeparator, GetTexture, &TVYRStyle::SetTexture, 5).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRPopupMenuStyle, TVYRStylePopupMenu)

VYR_PUBLISHED_BEGIN(TVYRPopupMenuStyle)
  VYR_PROPERTY(AllowTextFormatting).Default(false),
VYR_PUBLISHED_END

// TVYRStyleMenu

void TVYRStyleMenu::InitializeResources()
{
  ColorItem()->InitailizeDefaults(L"Popup.Colors.Item", true);
  ColorItemSelected()->InitailizeDefaults(L"Popup.Colors.ItemSelected", true);
  CornerRadiusItem()->InitailizeDefaults(L"Popup.Margins.CornerRadiusItem");
  Font()->InitailizeDefaults(L"Popup.Fonts.Default");
  FontDisabled()->InitailizeDefaults(L"Popup.Fonts.Disabled");
  FontSelected()->InitailizeDefaults(L"Popup.Fonts.Selected");
  Texture()->InitailizeDefaults(L"Popup.Textures.General");
}

void TVYRStyleMenu::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // The kept height is dropped before the inherited call, so code that asks for it during that
  // call gets a newly computed one.
  FItemHeight = -1;
  TVYRStyle::DoChanged(AChanges);
}

int32_t TVYRStyleMenu::GetItemHeight()
{
  // A negative value means not computed yet.
  if (FItemHeight < 0)
    FItemHeight = CalculateItemHeight();
  return FItemHeight;
}

int32_t TVYRStyleMenu::CalculateItemHeight()
{
  // Measured with the default item's bold font, so that a default item fits as well. The last step
  // rounds up to an even number: 19 becomes 20, 20 stays.
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  int32_t height = std::max(PixelHeight(canvas->Font()) + 2 * GetTextIdent(), Scale(16) + 2);
  return height + (height & 1);
}

void TVYRStyleMenu::AssignFontParams(TCanvas* ACanvas, bool ASelected, bool ADefault, bool AEnabled)
{
  // Disabled wins over selected: a selected entry that is disabled still gets the disabled font.
  TVYRResourceFont* font = !AEnabled ? FontDisabled() : ASelected ? FontSelected() : Font();
  ACanvas->Font()->Assign(font);
  // Bold goes on the canvas font, which holds a copy made by Assign, so the skin's own font keeps
  // its style.
  if (ADefault)
    ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + fsBold);
  // A clear brush lets text be written without filling the background behind it, which is already
  // painted.
  ACanvas->Brush()->SetStyle(bsClear);
}

void TVYRStyleMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  // The texture goes over the colour, so the colour shows through wherever the texture is
  // transparent. Frame 0 is the normal look, frame 1 the selected one.
  vyFillRect(ACanvas, R, (ASelected ? ColorItemSelected() : ColorItem())->GetValue(), CornerRadiusItem()->GetValue());
  Texture()->Draw(ACanvas, R, ASelected ? 1 : 0);
}

void TVYRStyleMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
  // The clip set below would stay on the canvas and cut off later drawing; the guard restores the
  // saved state on each way out.
  const int32_t saved = SaveDC(ACanvas->Handle());
  TLeaveGuard restore([&] { RestoreDC(ACanvas->Handle(), saved); });
  IntersectClipRect(ACanvas->Handle(), R.Left, R.Top, R.Right, R.Bottom);
  auto drawGlyph = [&](TVYRGlyph* AGlyph) {
    // The DPI has to be set before FrameSize is read, or the picture would be fitted by the size
    // for another DPI.
    AGlyph->SetTargetDPI(TargetDPI());
    const TSize size = vyFitSize(TSize(R.Width(), R.Height()), AGlyph->FrameSize(), afmFit);
    const TRect place = TVYRRectHelper::CenterTo(R, size);
    AGlyph->Draw(ACanvas, place, AItem->Enabled());
  };
  TComPtr<IVYRGlyph> glyph;
  // One source is drawn, the first that has something: the item's own glyph, then its bitmap, then
  // its menu's image list. An empty glyph counts as none.
  if (Supports(static_cast<TObject*>(AItem), glyph) && glyph->GetGlyph() && !glyph->GetGlyph()->Empty())
    drawGlyph(glyph->GetGlyph());
  else if (AItem->HasBitmap())
  {
    // The bitmap is wrapped in a glyph so that it is fitted and centred by the same steps; the
    // guard frees the wrapper after drawing.
    TFreeGuard<TVYRGlyph> temporary(New<TVYRGlyph>(static_cast<TPersistent*>(nullptr)));
    temporary->ImportFromImage(AItem->Bitmap(), 96);
    drawGlyph(temporary.Get());
  }
  else if (TMenu* menu = AItem->GetParentMenu(); menu && menu->Images() && AItem->ImageIndex() >= 0)
  {
    const TSize size = vyFitSize(TSize(R.Width(), R.Height()), vyGetImageListSize(menu->Images(), TargetDPI()), afmFit);
    DoDrawImage(ACanvas, TVYRRectHelper::CenterTo(R, size), menu->Images(), AItem->ImageIndex(), AItem->Enabled(), ASelected);
  }
}

void TVYRStyleMenu::DoDrawImage(TCanvas* ACanvas, const TRect& R, TCustomImageList* AImages, int32_t AIndex,
    bool AEnabled, bool)
{
  vyDrawImage(ACanvas, R, AImages, AIndex, AEnabled);
}

void TVYRStyleMenu::DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption)
{
  TRect r = R;
  // DT_NOPREFIX is left out on purpose of the access key: "&Open" shows as "Open" with its first
  // letter marked.
  vySysDrawText(ACanvas, r, ACaption, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

int32_t TVYRStyleMenu::MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut, bool ADefault)
{
  // Measured with the selected font whatever the item's state, so selecting an item does not
  // change the width asked for. The '&' of "&Open" takes no room on screen and is removed first; 4
  // * Scale(2) is the left and right padding of DrawItem together.
  AssignFontParams(ACanvas, true, ADefault, true);
  return vyTextSize(ACanvas, RemoveHotkeyPrefix(ACaption)).cx + 4 * Scale(2);
}

// ---------------------------------------------------------------------------------------------
// TVYRStylePopupMenu

void TVYRStylePopupMenu::InitializeResources()
{
  // The base fills the resources it owns first; this class then names those it adds.
  TVYRStyleMenu::InitializeResources();
  Borders()->InitailizeDefaults(L"Popup.Margins.Borders", TRect(2, 2, 2, 2));
  CornerRadius()->InitailizeDefaults(L"Popup.Margins.CornerRadius");
  ColorBorder1()->InitailizeDefaults(L"Popup.Colors.Border1", false);
  ColorBorder2()->InitailizeDefaults(L"Popup.Colors.Border2", false);
  TextureGutter()->InitailizeDefaults(L"Popup.Textures.Gutter");
  TextureScrollBar()->InitailizeDefaults(L"Popup.Textures.ScrollBar");
  TextureScrollBarButtons()->InitailizeDefaults(L"Popup.Textures.ScrollBarButtons");
  TextureScrollBarThumb()->InitailizeDefaults(L"Popup.Textures.ScrollBarThumb");
  TextureSeparator()->InitailizeDefaults(L"Popup.Textures.Separator");
}

int32_t TVYRStylePopupMenu::CalculateItemHeight()
{
  // A texture with a frame height dictates the item's height. Without one, the larger of text and
  // gutter picture decides: a 15 pixel font with Scale(2) = 2 needs 23, so a 24 pixel gutter frame
  // makes the item 24 high.
  if (const int32_t height = Texture()->FrameHeight(); height != 0)
    return height;
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  return std::max(PixelHeight(canvas->Font()) + 4 * Scale(2), TextureGutter()->FrameHeight());
}

int32_t TVYRStylePopupMenu::MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut AShortCut, bool ADefault)
{
  // The gutter is on the left, and one item height is the square for the submenu arrow on the
  // right. A caption of 60 with padding 8, gutter 24 and height 22 needs 114 before its shortcut
  // is added.
  int32_t width = TVYRStyleMenu::MeasureWidth(ACanvas, ACaption, AShortCut, ADefault) + GetItemGutterWidth() + GetItemHeight();
  // The inherited call left the caption's font on the canvas, and the shortcut is measured in that
  // same font. The two spaces keep it apart from the caption.
  if (AShortCut != 0)
    width += vyTextSize(ACanvas, L"  ").cx + vyTextSize(ACanvas, TVYRShortCut::ToText(AShortCut)).cx;
  return width;
}

void TVYRStylePopupMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  TVYRStyleMenu::DrawBackground(ACanvas, R, ASelected);
  // The gutter strip is painted after the item's background, since it lies on top of its left
  // part.
  TRect gutter = R;
  gutter.Right = gutter.Left + GetItemGutterWidth();
  TextureGutter()->Draw(ACanvas, gutter, ASelected ? 1 : 0);
}

void TVYRStylePopupMenu::DrawBorder(TCanvas* ACanvas, const TRect& R)
{
  const TColor border1 = ColorBorder1()->AsColor();
  // Without a second colour the first one serves for both. The pen draws the outline with the
  // first, the brush fills the inside with the second.
  const TColor border2 = ColorBorder2()->IsEmpty() ? border1 : ColorBorder2()->AsColor();
  ACanvas->Pen()->SetColor(border1);
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(border2);
  // RoundRect expects the width and height of the corner ellipse, so the radius is doubled: 4
  // gives 8 by 8. TVYRMenuPopupWindow::Resize shapes the window with the same numbers, and both
  // must change together.
  const int32_t radius = CornerRadius()->GetValue();
  if (radius <= 0)
    ACanvas->Rectangle(R);
  else
    ACanvas->RoundRect(R.Left, R.Top, R.Right, R.Bottom, 2 * radius, 2 * radius);
}

void TVYRStylePopupMenu::DrawItem(TCanvas* ACanvas, const TRect& R, const String& ACaption, TShortCut AShortCut,
    bool ASelected, bool ADefault, bool AEnabled, bool AHasSubMenu)
{
  TRect text = R;
  // Leaves out the gutter and the padding that MeasureWidth counted.
  text.Left += GetItemGutterWidth() + 2 * Scale(2);
  text.Right -= 2 * Scale(2);
  AssignFontParams(ACanvas, ASelected, ADefault, AEnabled);
  DrawText(ACanvas, text, ACaption);
  // The arrow takes the place of the shortcut, so an entry with a submenu shows no shortcut text.
  // It is drawn in the font colour that AssignFontParams chose for the item's state.
  if (AHasSubMenu)
    vyDrawArrow(ACanvas, TRect(R.Right - R.Height(), R.Top, R.Right, R.Bottom), ACanvas->Font()->Color(), makRight, TargetDPI());
  else if (AShortCut != 0)
  {
    // DT_NOPREFIX keeps an '&' in the key's name from being read as an access key mark.
    vySysDrawText(ACanvas, text, TVYRShortCut::ToText(AShortCut), DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
}

int32_t TVYRStylePopupMenu::CheckMarkFrame(bool AChecked, bool ARadio, bool ASelected)
{
  // Frames 0 and 1 are the gutter's own background, so marks start at 2: checked 2, checked radio
  // 4, unchecked 6, unchecked radio 8, each plus 1 when selected. A selected, checked radio item
  // uses 4 + 1 = 5. A texture that ends earlier gives -1, and no mark is drawn: with 6 frames the
  // unchecked box, frame 6, is missing.
  const int32_t frames = TextureGutter()->FrameCount();
  if (frames <= 2)
    return -1;
  const int32_t base = AChecked ? (ARadio ? 4 : 2) : (ARadio ? 8 : 6);
  const int32_t frame = base + (ASelected ? 1 : 0);
  return frame < frames ? frame : -1;
}

void TVYRStylePopupMenu::DrawCheckMark(TCanvas* ACanvas, const TRect& R, bool AChecked, bool ARadio, bool ASelected)
{
  const int32_t saved = SaveDC(ACanvas->Handle());
  TLeaveGuard restore([&] { RestoreDC(ACanvas->Handle(), saved); });
  IntersectClipRect(ACanvas->Handle(), R.Left, R.Top, R.Right, R.Bottom);
  TRect strip = R;
  strip.Right = strip.Left + GetItemGutterWidth();
  if (TextureGutter()->FrameCount() == 2)
  {
    // A two-frame gutter has no marks: the check and radio boxes of the buttons stand in.
    TVYRResource* resource = GetResource(ARadio ? L"Buttons.Textures.RadioBox" : L"Buttons.Textures.CheckBox",
        TVYRResourceTexture::StaticClass(), nullptr);
    auto* texture = dynamic_cast<TVYRResourceTexture*>(resource);
    // The lookup may yield nothing or a resource of another kind; then no mark is drawn.
    if (!texture)
      return;
    // This texture belongs to the button skins, not to this style, so its DPI is changed for this
    // drawing alone and put back by the guard.
    const int32_t old = texture->TargetDPI();
    TLeaveGuard back([&] { texture->SetTargetDPI(old); });
    texture->SetTargetDPI(TargetDPI());
    // Checked looks start at frame 5 and selection adds 1: unchecked is 0, checked and selected is
    // 6.
    texture->Draw(ACanvas, TVYRRectHelper::CenterTo(strip, texture->FrameSize()), 5 * (AChecked ? 1 : 0) + (ASelected ? 1 : 0));
    return;
  }
  const int32_t frame = CheckMarkFrame(AChecked, ARadio, ASelected);
  if (frame >= 0)
    TextureGutter()->Draw(ACanvas, TVYRRectHelper::CenterTo(strip, TextureGutter()->FrameSize()), frame);
}

void TVYRStylePopupMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
  // A checkable item shows its mark where other items have their picture, so its own image is not
  // drawn.
  if (TMenuItemHelper::IsCheckable(AItem))
    DrawCheckMark(ACanvas, R, AItem->Checked(), AItem->RadioItem(), ASelected);
  else
    TVYRStyleMenu::DrawItemImage(ACanvas, R, AItem, ASelected);
}

void TVYRStylePopupMenu::DrawScrollButton(TCanvas* ACanvas, const TRect& R, bool AUp, bool AEnabled)
{
  TFreeGuard<TFont> font(New<TFont>());
  font->Assign(AEnabled ? Font() : FontDisabled());
  vyDrawArrow(ACanvas, R, font->Color(), AUp ? makTop : makBottom, TargetDPI());
}

void TVYRStylePopupMenu::DrawSeparator(TCanvas* ACanvas, const TRect& R)
{
  if (R.Width() <= 0 || R.Height() <= 0)
    return;
  TVYRResourceTexture* separator = TextureSeparator();
  // In these cases the picture, if there is one, goes over the whole strip in one piece.
  if (separator->ImageScaleDPI() == 96 || separator->Empty())
  {
    vyFillRect(ACanvas, R, ColorItem()->GetValue());
    separator->Draw(ACanvas, R, 0);
    return;
  }
  // The separator picture spans the gutter and the text part: each part goes stretched into its
  // own strip, so the gutter's edge stays where the items have it.
  const TSize gutterSize = TextureGutter()->Image() ? TextureGutter()->Image()->FrameSize() : TSize();
  const TSize sepSize = separator->Image() ? separator->Image()->FrameSize() : TSize();
  // With a 24 pixel wide gutter and a separator of 6 by 4, the surface is 30 by 4: the left 24
  // columns go to the gutter strip and the last 6 are stretched over the text part. A missing
  // separator picture gives height 0 and ends here.
  const int32_t width = gutterSize.cx + sepSize.cx, height = sepSize.cy;
  if (width <= 0 || height <= 0)
    return;
  TFreeGuard<TVYRDib> surface(New<TVYRDib>(width, height));
  // The item colour goes on the surface first, so transparent places in the picture show it.
  vyFillRect(surface->Canvas(), TRect(0, 0, width, height), ColorItem()->GetValue());
  separator->Image()->Draw(surface->Canvas(), TRect(0, 0, width, height), 0);
  const int32_t gutter = GetItemGutterWidth();
  surface->DrawBlend(ACanvas->Handle(), TRect(R.Left, R.Top, R.Left + gutter, R.Bottom), TRect(0, 0, gutterSize.cx, height));
  surface->DrawBlend(ACanvas->Handle(), TRect(R.Left + gutter, R.Top, R.Right, R.Bottom), TRect(gutterSize.cx, 0, width, height));
}

// ---------------------------------------------------------------------------------------------
// TVYRPopupMenuStyle

void TVYRPopupMenuStyle::SetAllowTextFormatting(bool AValue)
{
  // Setting the same value again reports no change.
  if (AValue == FAllowTextFormatting)
    return;
  FAllowTextFormatting = AValue;
  Changed(apcLayout);
}

void TVYRPopupMenuStyle::DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption)
{
  // The formatted drawing gets the caption without its access key marks, so "&Open" appears as
  // "Open" with no letter marked.
  if (FAllowTextFormatting)
    vyDrawFormattedText(ACanvas, RemoveHotkeyPrefix(ACaption), R, taLeftJustify, taVerticalCenter, false);
  else
    TVYRStylePopupMenu::DrawText(ACanvas, R, ACaption);
}

void TVYRPopupMenuStyle::DoAssign(TPersistent* ASource)
{
  TVYRStylePopupMenu::DoAssign(ASource);
  // A source of another style class has no such flag, and this style then keeps its own.
  if (auto* source = dynamic_cast<TVYRPopupMenuStyle*>(ASource))
    FAllowTextFormatting = source->FAllowTextFormatting;
}

void TVYRPopupMenuStyle::DoReset()
{
  TVYRStylePopupMenu::DoReset();
  FAllowTextFormatting = false;
}

// ---------------------------------------------------------------------------------------------
