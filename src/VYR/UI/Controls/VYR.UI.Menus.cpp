/*
 * Expands a menu's item tree into a flat list of entries, paints and measures menu items from
 * style resources, and turns shortcuts into text and back. A popup goes through PopupUnderControl:
 * DoInitialize runs OnPopup and settles the DPI, then DoShow collects the entries and hands them
 * to vyMenuWindowRunner. Container items supply their entries through Expand, either in place or
 * as a submenu. While a menu is listed or expanded it stands in the shared ExpandingMenus list,
 * which is what ends the recursion when menus link to each other. The styles keep a measured item
 * height until a change resets it.
 */
#include "VYR.UI.Menus.h"
#include "System.SysUtils.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Threading.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleMenu, TVYRStyle)
VYR_IMPLEMENT_CLASS(TVYRStylePopupMenu, TVYRStyleMenu)
VYR_IMPLEMENT_CLASS(TVYRPopupMenuStyle, TVYRStylePopupMenu)
VYR_IMPLEMENT_CLASS_F(TVYRMenuItem, TMenuItem, &ComponentFactory<TVYRMenuItem>)
VYR_IMPLEMENT_CLASS(TVYRMenuContainerItem, TVYRMenuItem)
VYR_IMPLEMENT_CLASS_F(TVYRMenuItemLink, TVYRMenuContainerItem, &ComponentFactory<TVYRMenuItemLink>)
VYR_IMPLEMENT_CLASS_F(TVYRMenuListItem, TVYRMenuContainerItem, &ComponentFactory<TVYRMenuListItem>)
VYR_IMPLEMENT_CLASS(TVYRPopupMenuOptions, TPersistent)
VYR_IMPLEMENT_CLASS_F(TVYRPopupMenu, TPopupMenu, &ComponentFactory<TVYRPopupMenu>)

const Char* const sKeyModifiersPrefix[4] = {L"Win+", L"Alt+", L"Ctrl+", L"Shift+"};
// Indexed by key code minus 0xA6, so the order is fixed: 0xAD is entry 7, "Volume Mute". KeyToText
// and TextToKey both rely on it.
const Char* const sKeyMedia[0xB7 - 0xA6 + 1] = {
    L"Browser Back", L"Browser Forward", L"Browser Refresh", L"Browser Stop", L"Browser Search",
    L"Browser Favorites", L"Browser Home", L"Volume Mute", L"Volume Down", L"Volume Up", L"Media Next Track",
    L"Media Prev Track", L"Media Stop", L"Media Play/Pause", L"Launch Mail", L"Launch Media Select",
    L"Launch App1", L"Launch App2"};

// Shows the collected entries. DoShow treats its return as the closing of the menu, so a runner
// must not return while the window is still open. While it is null a popup runs its events but
// shows nothing.
TVYRMenuWindowRunner vyMenuWindowRunner = nullptr;

namespace
{
// Menus whose items are being expanded right now, innermost last: a link back to one of them
// closes a cycle and yields nothing.
std::vector<TComponent*>* ExpandingMenus = nullptr;

// Before the first expansion there is no list yet, which counts as nothing being expanded.
bool IsExpanding(TComponent* AMenu)
{
  return ExpandingMenus && std::find(ExpandingMenus->begin(), ExpandingMenus->end(), AMenu) != ExpandingMenus->end();
}

// Marks a menu as being expanded for the scope's time.
class TExpanding
{
public:
  // A null menu is neither pushed here nor popped in the destructor, so the two stay balanced.
  explicit TExpanding(TComponent* AMenu) : FMenu(AMenu)
  {
    if (!ExpandingMenus)
      ExpandingMenus = new std::vector<TComponent*>();
    if (FMenu)
      ExpandingMenus->push_back(FMenu);
  }
  // Takes off the last element without looking for FMenu. That is right only because scopes end in
  // the reverse order of their creation, so keep these objects on the stack.
  ~TExpanding()
  {
    if (FMenu && ExpandingMenus && !ExpandingMenus->empty())
      ExpandingMenus->pop_back();
  }
  // A copy would pop the same entry a second time.
  TExpanding(const TExpanding&) = delete;
  TExpanding& operator=(const TExpanding&) = delete;

private:
  TComponent* FMenu;
};

// The menu a tree belongs to, or the root item of a tree without menu: what a link names.
TComponent* TreeIdentity(TMenuItem* AItem)
{
  // Items and links are compared by this pointer, so an item inside a menu and the menu itself
  // give the same identity.
  if (TMenu* menu = AItem->GetParentMenu())
    return menu;
  while (AItem->Parent())
    AItem = AItem->Parent();
  return AItem;
}

// The font's pixel height, whichever way the font gives it.
int32_t PixelHeight(TFont* AFont)
{
  return std::abs(AFont->Height());
}

TRect CenteredIn(const TRect& ABox, const TSize& ASize)
{
  return TVYRRectHelper(const_cast<TRect&>(ABox)).CenterTo(ASize);
}

// Gives the caption as it appears on screen: "&File" becomes "File", "A && B" becomes "A & B", and
// a single ampersand at the end is dropped.
String RemoveHotkeyPrefix(const String& ACaption)
{
  String result;
  for (size_t i = 0; i < ACaption.size(); ++i)
  {
    if (ACaption[i] == L'&')
    {
      // A doubled ampersand stands for one literal character; the extra step of i keeps its second
      // half from being read as a new prefix.
      if (i + 1 < ACaption.size() && ACaption[i + 1] == L'&')
        result += L'&', ++i;
      continue;
    }
    result += ACaption[i];
  }
  return result;
}

// The add rule for one item of a menu window.
void AddEntry(TMenuItem* AItem, std::vector<TVYRMenuEntry>& AEntries, bool ADesigning)
{
  if (ADesigning || !AItem->Visible())
    return;
  // Drops a separator at the top or right after another one. The test looks at the flat list, so
  // it also holds where the items of an expanded container meet those around it. A separator at
  // the very end is removed by vyMenuCollectEntries.
  if (AItem->IsLine() && (AEntries.empty() || AEntries.back().Item->IsLine()))
    return;
  auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
  // A container with nothing to offer, such as a link without a target, gets no entry at all.
  if (container && !container->HasSubItems())
    return;
  // An in-place container is replaced by its items, each going through this same rule, so nested
  // containers unfold too. A disabled one adds nothing.
  if (container && container->ExpandMode() == lemExpandInplace)
  {
    if (container->Enabled())
      container->Expand([&](TMenuItem* AChild) { AddEntry(AChild, AEntries, ADesigning); });
    return;
  }
  TVYRMenuEntry entry;
  entry.Item = AItem;
  // A container in submenu mode may own no child items before it is expanded, so Count() alone
  // would miss its submenu.
  entry.HasSubMenu = AItem->Count() > 0 || (container && container->ExpandMode() == lemExpandInSubMenu);
  AEntries.push_back(entry);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRShortCut

String TVYRShortCut::KeyToText(uint8_t AKey)
{
  // These codes are named here and not by ShortCutToText; TextToKey has to know the same names for
  // the text to be read back. Key 0 gives an empty text, which ToText takes as "no shortcut".
  switch (AKey)
  {
  case 0:
    return String();
  case 19:
    return L"Break";
  case 93:
    return L"Apps";
  case 144:
    return L"Num Lock";
  case 250:
    return L"Play";
  default:
    break;
  }
  // The codes 96 to 105 are the keypad digits, so 98 gives "Num 2".
  if (AKey >= 96 && AKey <= 105)
    return L"Num " + IntToStr(AKey - 96);
  if (AKey >= 0xA6 && AKey <= 0xB7)
    return sKeyMedia[AKey - 0xA6];
  return ShortCutToText(AKey);
}

// Each modifier is put in front of what is already there, so the last one tested ends up leftmost:
// Ctrl, Shift and S give "Ctrl+S" first and then "Shift+Ctrl+S".
String TVYRShortCut::ToText(TShortCut AShortCut)
{
  String result = KeyToText(static_cast<uint8_t>(AShortCut & 0xFF));
  // Modifiers without a key give an empty text and not a dangling "Ctrl+".
  if (result.empty())
    return result;
  if (AShortCut & scAlt)
    result = sKeyModifiersPrefix[kmAlt] + result;
  if (AShortCut & scCtrl)
    result = sKeyModifiersPrefix[kmCtrl] + result;
  if (AShortCut & scShift)
    result = sKeyModifiersPrefix[kmShift] + result;
  return result;
}

// Builds the prefix alone, with the plus sign at its end and no key. All four modifiers give
// "Shift+Ctrl+Alt+Win+", the same order ToText uses.
String TVYRShortCut::ModifiersToText(const TKeyModifiers& AModifiers)
{
  String result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AModifiers.Contains(m))
      result = sKeyModifiersPrefix[m] + result;
  return result;
}

// Looks for each prefix anywhere in the text, so the order in which the modifiers were written
// does not matter. The key part is left to TextToKey.
TKeyModifiers TVYRShortCut::TextToModifiers(const String& AText)
{
  TKeyModifiers result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AText.find(sKeyModifiersPrefix[m]) != String::npos)
      result.Include(m);
  return result;
}

// The counterpart of KeyToText: it removes the modifier prefixes and then tries the names given
// here before asking the class library. "Ctrl+Num 5" is cut to "Num 5" and gives 96 + 5 = 101.
uint8_t TVYRShortCut::TextToKey(const String& AText)
{
  String text = AText;
  for (const Char* prefix : sKeyModifiersPrefix)
    text = vyStringReplace(text, prefix, L"", true, false);
  if (text.find(L"Num ") != String::npos)
  {
    if (SameText(text, L"Num Lock"))
      return 144;
    // Only a keypad digit is read here; "Num *" and the other keypad keys are the class
    // library's names.
    if (text.size() == 5 && text.compare(0, 4, L"Num ") == 0 && text[4] >= L'0' && text[4] <= L'9')
      return static_cast<uint8_t>(96 + (text[4] - L'0'));
  }
  if (SameText(text, L"Apps"))
    return 93;
  if (SameText(text, L"Break"))
    return 19;
  if (SameText(text, L"Play"))
    return 250;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(sKeyMedia)); ++i)
    if (SameText(text, sKeyMedia[i]))
      return static_cast<uint8_t>(0xA6 + i);
  // Only the low byte is the key; the modifier bits of a TShortCut lie above it.
  return static_cast<uint8_t>(TextToShortCut(text) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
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
  // Cleared before the base call, so that whatever the change sets off there already measures the
  // height anew.
  FItemHeight = -1;
  TVYRStyle::DoChanged(AChanges);
}

int32_t TVYRStyleMenu::GetItemHeight()
{
  // A negative value means "not measured yet"; the height is worked out on first use and kept
  // until DoChanged.
  if (FItemHeight < 0)
    FItemHeight = CalculateItemHeight();
  return FItemHeight;
}

// Measures with the bold font of a default item, so that such an item fits into the common height
// too. The result is the larger of the text with its indents and a scaled 16 plus 2, rounded up to
// an even number: 21 becomes 22.
int32_t TVYRStyleMenu::CalculateItemHeight()
{
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  int32_t height = std::max(PixelHeight(canvas->Font()) + 2 * GetTextIdent(), Scale(16) + 2);
  return height + (height & 1);
}

// Disabled wins over selected when the font is chosen. The clear brush lets the text be drawn
// without painting over the item's background.
void TVYRStyleMenu::AssignFontParams(TCanvas* ACanvas, bool ASelected, bool ADefault, bool AEnabled)
{
  TVYRResourceFont* font = !AEnabled ? FontDisabled() : ASelected ? FontSelected() : Font();
  // The whole font is assigned anew for each item, which also removes the bold style left by a
  // default item drawn before.
  ACanvas->Font()->Assign(font);
  if (ADefault)
    ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + fsBold);
  ACanvas->Brush()->SetStyle(bsClear);
}

// The colour goes first and the texture over it; frame 0 is the normal state and frame 1 the
// selected one.
void TVYRStyleMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  vyFillRect(ACanvas, R, (ASelected ? ColorItemSelected() : ColorItem())->GetValue(), CornerRadiusItem()->GetValue());
  Texture()->Draw(ACanvas, R, ASelected ? 1 : 0);
}

// Draws at most one picture, taken from the first source that has one: the item's glyph, its
// bitmap, or the menu's image list. Each is fitted into R with its proportions kept and centred
// there.
void TVYRStyleMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
  // The clipping set below would otherwise stay on the canvas and cut off later drawing. The guard
  // restores it on every way out, an exception included.
  const int32_t saved = SaveDC(ACanvas->Handle());
  TLeaveGuard restore([&] { RestoreDC(ACanvas->Handle(), saved); });
  IntersectClipRect(ACanvas->Handle(), R.Left, R.Top, R.Right, R.Bottom);
  auto drawGlyph = [&](TVYRGlyph* AGlyph) {
    AGlyph->SetTargetDPI(TargetDPI());
    const TSize size = vyFitSize(TSize(R.Width(), R.Height()), AGlyph->FrameSize(), afmFit);
    const TRect place = CenteredIn(R, size);
    AGlyph->Draw(ACanvas, place, AItem->Enabled());
  };
  TComPtr<IVYRGlyph> glyph;
  // An item that offers a glyph but has left it empty falls through to its bitmap or its image
  // index.
  if (Supports(static_cast<TObject*>(AItem), glyph) && glyph->GetGlyph() && !glyph->GetGlyph()->Empty())
    drawGlyph(glyph->GetGlyph());
  else if (AItem->HasBitmap())
  {
    // Lets a plain bitmap take the same drawing path as a glyph. It is built anew on each painting
    // and freed at the end of the block.
    TFreeGuard<TVYRGlyph> temporary(New<TVYRGlyph>(static_cast<TPersistent*>(nullptr)));
    temporary->ImportFromImage(AItem->Bitmap(), 96);
    drawGlyph(temporary.Get());
  }
  else if (TMenu* menu = AItem->GetParentMenu(); menu && menu->Images() && AItem->ImageIndex() >= 0)
  {
    // Reached only with a parent menu that has an image list; a negative index means the item has
    // no image.
    const TSize size = vyFitSize(TSize(R.Width(), R.Height()), vyGetImageListSize(menu->Images(), TargetDPI()), afmFit);
    DoDrawImage(ACanvas, CenteredIn(R, size), menu->Images(), AItem->ImageIndex(), AItem->Enabled(), ASelected);
  }
}

// The selected state is passed in but not used here.
void TVYRStyleMenu::DoDrawImage(TCanvas* ACanvas, const TRect& R, TCustomImageList* AImages, int32_t AIndex,
    bool AEnabled, bool)
{
  vyDrawImage(ACanvas, R, AImages, AIndex, AEnabled);
}

void TVYRStyleMenu::DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption)
{
  TRect r = R;
  vySysDrawText(ACanvas, r, ACaption, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

// Measures the caption without its hotkey marks, in the selected font, bold for a default item.
// The extra 4 * Scale(2) equals the two side margins of 2 * Scale(2) that the popup style's
// DrawItem leaves around the text, so the two must be changed together.
int32_t TVYRStyleMenu::MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut, bool ADefault)
{
  AssignFontParams(ACanvas, true, ADefault, true);
  return vyTextSize(ACanvas, RemoveHotkeyPrefix(ACaption)).cx + 4 * Scale(2);
}

// ---------------------------------------------------------------------------------------------
// TVYRStylePopupMenu

void TVYRStylePopupMenu::InitializeResources()
{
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

// A texture with a frame height dictates the item height. Otherwise it is the bold font's height
// plus padding, but no less than the gutter's frame: a 16 pixel font with Scale(2) equal to 2
// gives 24, which a 28 pixel gutter raises to 28.
int32_t TVYRStylePopupMenu::CalculateItemHeight()
{
  if (const int32_t height = Texture()->FrameHeight(); height != 0)
    return height;
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  return std::max(PixelHeight(canvas->Font()) + 4 * Scale(2), TextureGutter()->FrameHeight());
}

// Adds the gutter on the left and, on the right, a square as wide as the item is high, where
// DrawItem puts the submenu arrow.
int32_t TVYRStylePopupMenu::MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut AShortCut, bool ADefault)
{
  int32_t width = TVYRStyleMenu::MeasureWidth(ACanvas, ACaption, AShortCut, ADefault) + GetItemGutterWidth() + GetItemHeight();
  // The two spaces keep the shortcut apart from the caption. Both texts are measured in the font
  // that the base call left on the canvas, so this has to come after it.
  if (AShortCut != 0)
    width += vyTextSize(ACanvas, L"  ").cx + vyTextSize(ACanvas, TVYRShortCut::ToText(AShortCut)).cx;
  return width;
}

void TVYRStylePopupMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  TVYRStyleMenu::DrawBackground(ACanvas, R, ASelected);
  // The gutter covers only the left strip and is drawn after the base background, which would
  // otherwise hide it.
  TRect gutter = R;
  gutter.Right = gutter.Left + GetItemGutterWidth();
  TextureGutter()->Draw(ACanvas, gutter, ASelected ? 1 : 0);
}

// Outlines R with the first colour and fills its whole inside with the second, or with the first
// again when the second is empty. Because of the fill, the border has to be drawn before the
// content it surrounds.
void TVYRStylePopupMenu::DrawBorder(TCanvas* ACanvas, const TRect& R)
{
  const TColor border1 = ColorBorder1()->AsColor();
  const TColor border2 = ColorBorder2()->IsEmpty() ? border1 : ColorBorder2()->AsColor();
  ACanvas->Pen()->SetColor(border1);
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(border2);
  const int32_t radius = CornerRadius()->GetValue();
  // RoundRect takes the width and height of the corner ellipse, hence twice the radius.
  if (radius <= 0)
    ACanvas->Rectangle(R);
  else
    ACanvas->RoundRect(R.Left, R.Top, R.Right, R.Bottom, 2 * radius, 2 * radius);
}

// Draws only the text, the shortcut and the arrow; background and image have methods of their own.
// The font is set first because the arrow takes its colour from it and the shortcut is drawn with
// it.
void TVYRStylePopupMenu::DrawItem(TCanvas* ACanvas, const TRect& R, const String& ACaption, TShortCut AShortCut,
    bool ASelected, bool ADefault, bool AEnabled, bool AHasSubMenu)
{
  TRect text = R;
  text.Left += GetItemGutterWidth() + 2 * Scale(2);
  text.Right -= 2 * Scale(2);
  AssignFontParams(ACanvas, ASelected, ADefault, AEnabled);
  DrawText(ACanvas, text, ACaption);
  // The arrow and the shortcut share the right edge, so an item with a submenu shows no shortcut.
  if (AHasSubMenu)
    vyDrawArrow(ACanvas, TRect(R.Right - R.Height(), R.Top, R.Right, R.Bottom), ACanvas->Font()->Color(), makRight, TargetDPI());
  else if (AShortCut != 0)
  {
    // A shortcut text has no hotkey marks, so an ampersand in it must be printed as it is.
    vySysDrawText(ACanvas, text, TVYRShortCut::ToText(AShortCut), DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
}

// Frames 0 and 1 are the plain gutter; the marks follow in pairs of normal and selected: checked
// box from 2, checked radio from 4, unchecked box from 6, unchecked radio from 8. A selected,
// checked radio item is 4 + 1 = 5.
int32_t TVYRStylePopupMenu::CheckMarkFrame(bool AChecked, bool ARadio, bool ASelected)
{
  const int32_t frames = TextureGutter()->FrameCount();
  if (frames <= 2)
    return -1;
  const int32_t base = AChecked ? (ARadio ? 4 : 2) : (ARadio ? 8 : 6);
  const int32_t frame = base + (ASelected ? 1 : 0);
  // A gutter may stop short of the unchecked marks: with 6 frames an unchecked box asks for frame
  // 6 and gets -1, so nothing is drawn.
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
    if (!texture)
      return;
    // The texture comes from the resource lookup and is not this style's own, so its DPI is
    // changed only for this one drawing and then put back.
    const int32_t old = texture->TargetDPI();
    TLeaveGuard back([&] { texture->SetTargetDPI(old); });
    texture->SetTargetDPI(TargetDPI());
    // The checked frames start five after the unchecked ones: 0 is unchecked, 1 unchecked and
    // selected, 5 checked, 6 checked and selected.
    texture->Draw(ACanvas, CenteredIn(strip, texture->FrameSize()), 5 * (AChecked ? 1 : 0) + (ASelected ? 1 : 0));
    return;
  }
  const int32_t frame = CheckMarkFrame(AChecked, ARadio, ASelected);
  if (frame >= 0)
    TextureGutter()->Draw(ACanvas, CenteredIn(strip, TextureGutter()->FrameSize()), frame);
}

// The mark takes the place of the image, so a checkable item shows no picture of its own, even
// while it is unchecked.
void TVYRStylePopupMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
  if (TMenuItemHelper::IsCheckable(AItem))
    DrawCheckMark(ACanvas, R, AItem->Checked(), AItem->RadioItem(), ASelected);
  else
    TVYRStyleMenu::DrawItemImage(ACanvas, R, AItem, ASelected);
}

void TVYRStylePopupMenu::DrawScrollButton(TCanvas* ACanvas, const TRect& R, bool AUp, bool AEnabled)
{
  // A temporary copy of the resource font, made only to read its colour for the arrow.
  TFreeGuard<TFont> font(New<TFont>());
  font->Assign(AEnabled ? Font() : FontDisabled());
  vyDrawArrow(ACanvas, R, font->Color(), AUp ? makTop : makBottom, TargetDPI());
}

void TVYRStylePopupMenu::DrawSeparator(TCanvas* ACanvas, const TRect& R)
{
  if (R.Width() <= 0 || R.Height() <= 0)
    return;
  TVYRResourceTexture* separator = TextureSeparator();
  // In these two cases the picture needs no splitting and is drawn over the whole strip in one go.
  if (separator->ImageScaleDPI() == 96 || separator->Empty())
  {
    vyFillRect(ACanvas, R, ColorItem()->GetValue());
    separator->Draw(ACanvas, R, 0);
    return;
  }
  // The separator picture spans the gutter and the text part: each part goes stretched into its
  // own strip, so the gutter's edge stays where the items have it.
  const TSize gutterSize = TextureGutter()->Image() ? TextureGutter()->Image()->FrameSize() : TSize();
  // A missing picture counts as size 0 by 0; the test below then leaves before a surface without
  // area is created.
  const TSize sepSize = separator->Image() ? separator->Image()->FrameSize() : TSize();
  const int32_t width = gutterSize.cx + sepSize.cx, height = sepSize.cy;
  if (width <= 0 || height <= 0)
    return;
  TFreeGuard<TVYRDib> surface(New<TVYRDib>(width, height));
  vyFillRect(surface->Canvas(), TRect(0, 0, width, height), ColorItem()->GetValue());
  separator->Image()->Draw(surface->Canvas(), TRect(0, 0, width, height), 0);
  const int32_t gutter = GetItemGutterWidth();
  // With a gutter picture 20 wide and a separator picture 60 wide the surface is 80 wide: columns
  // 0 to 20 go into the item gutter and columns 20 to 80 over the rest of R.
  surface->DrawBlend(ACanvas->Handle(), TRect(R.Left, R.Top, R.Left + gutter, R.Bottom), TRect(0, 0, gutterSize.cx, height));
  surface->DrawBlend(ACanvas->Handle(), TRect(R.Left + gutter, R.Top, R.Right, R.Bottom), TRect(gutterSize.cx, 0, width, height));
}

// ---------------------------------------------------------------------------------------------
// TVYRPopupMenuStyle

void TVYRPopupMenuStyle::SetAllowTextFormatting(bool AValue)
{
  if (AValue == FAllowTextFormatting)
    return;
  FAllowTextFormatting = AValue;
  Changed(apcLayout);
}

void TVYRPopupMenuStyle::DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption)
{
  // The hotkey marks are taken out first, so on this path "&Open" shows as "Open" without an
  // underlined letter.
  if (FAllowTextFormatting)
    vyDrawFormattedText(ACanvas, RemoveHotkeyPrefix(ACaption), R, taLeftJustify, taVerticalCenter, false);
  else
    TVYRStylePopupMenu::DrawText(ACanvas, R, ACaption);
}

void TVYRPopupMenuStyle::DoAssign(TPersistent* ASource)
{
  TVYRStylePopupMenu::DoAssign(ASource);
  if (auto* source = dynamic_cast<TVYRPopupMenuStyle*>(ASource))
    FAllowTextFormatting = source->FAllowTextFormatting;
}

void TVYRPopupMenuStyle::DoReset()
{
  TVYRStylePopupMenu::DoReset();
  FAllowTextFormatting = false;
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuItem

TVYRMenuItem::TVYRMenuItem(TComponent* AOwner) : TMenuItem(AOwner), FGlyph(New<TVYRGlyph>(static_cast<TPersistent*>(this))) {}

void TVYRMenuItem::BeforeDestruction()
{
  TMenuItem::BeforeDestruction();
  FreeAndNil(FGlyph);
}

// Copies the content into the item's own glyph; the caller keeps AValue.
void TVYRMenuItem::SetGlyph(TVYRGlyph* AValue)
{
  FGlyph->Assign(AValue);
}

bool TVYRMenuItem::IsGlyphStored() const
{
  return FGlyph && !FGlyph->Empty();
}

// A DPI of 0 means that none could be found, as for an item without a menu; the system's value
// then stands in.
int32_t TVYRMenuItem::GetCurrentDpi()
{
  TMenu* menu = GetParentMenu();
  const int32_t dpi = menu ? vyTryGetCurrentDpi(menu) : 0;
  return dpi ? dpi : vyGetSystemDpi();
}

void TVYRMenuItem::DoShow()
{
  if (OnShow)
    OnShow(this);
}

bool TVYRMenuItem::HasSubItems()
{
  return Count() > 0;
}

void TVYRMenuItem::AssignTo(TPersistent* ADest)
{
  if (auto* dest = dynamic_cast<TVYRMenuItem*>(ADest); dest && dest->ClassType() == ClassType())
  {
    dest->SetGlyph(FGlyph);
    return;
  }
  TMenuItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuContainerItem

void TVYRMenuContainerItem::SetExpandMode(TVYRMenuItemLinkExpandMode AValue)
{
  if (AValue == FExpandMode)
    return;
  FExpandMode = AValue;
  MenuChanged(true);
}

void TVYRMenuContainerItem::AssignTo(TPersistent* ADest)
{
  if (auto* dest = dynamic_cast<TVYRMenuContainerItem*>(ADest); dest && dest->ClassType() == ClassType())
  {
    TVYRMenuItem::AssignTo(ADest);
    dest->SetExpandMode(FExpandMode);
    return;
  }
  TVYRMenuItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuItemLink

void TVYRMenuItemLink::BeforeDestruction()
{
  // Withdraws the free notification while this item is still whole, so the linked component does
  // not keep a pointer to it.
  SetLink(nullptr);
  TVYRMenuContainerItem::BeforeDestruction();
}

// The link is not owned. Free notifications go from the old target to the new one, so that
// Notification hears when the target is destroyed and FLink never outlives it.
void TVYRMenuItemLink::SetLink(TComponent* AValue)
{
  if (AValue == FLink)
    return;
  if (FLink)
    FLink->RemoveFreeNotification(this);
  FLink = AValue;
  if (FLink)
    FLink->FreeNotification(this);
  MenuChanged(true);
}

void TVYRMenuItemLink::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRMenuContainerItem::Notification(AComponent, AOperation);
  // The field is cleared directly because the component is already being destroyed; SetLink would
  // call back into it.
  if (AOperation == opRemove && AComponent && AComponent == FLink)
    FLink = nullptr;
}

// A link to an item yields that item itself, while a link to a popup menu yields the menu's direct
// items. A disabled link, one without a target, or one leading back into a menu being expanded
// yields nothing.
void TVYRMenuItemLink::Expand(const TMenuItemEnumProc& AProc)
{
  if (!Enabled() || !FLink)
    return;
  if (auto* item = dynamic_cast<TMenuItem*>(FLink))
  {
    // The test is on the whole tree the item sits in, so an item of the menu being listed is
    // refused as well.
    if (!IsExpanding(TreeIdentity(item)))
      AProc(item);
    return;
  }
  auto* menu = dynamic_cast<TPopupMenu*>(FLink);
  if (!menu || IsExpanding(menu))
    return;
  // Has to cover the calls of AProc below, since nested links are expanded inside them.
  TExpanding expanding(menu);
  // Runs the show handlers before the items are counted, because a handler may add items or change
  // them.
  TMenuItemHelper::PrepareForShowing(menu->Items());
  for (int32_t i = 0; i < menu->Items()->Count(); ++i)
    AProc(menu->Items()->Items(i));
}

// Tells AddEntry whether the link deserves an entry. A linked item counts when it is visible; a
// linked menu needs at least one visible item that is not a separator.
bool TVYRMenuItemLink::HasSubItems()
{
  if (auto* item = dynamic_cast<TMenuItem*>(FLink))
    return item->Visible();
  if (auto* menu = dynamic_cast<TPopupMenu*>(FLink))
    return TMenuItemHelper::HasVisibleSubItems(menu->Items());
  return false;
}

void TVYRMenuItemLink::InitiateAction()
{
  TVYRMenuContainerItem::InitiateAction();
  // Passes the action update on to the linked menu. If A links to B and B to A, the second visit
  // to a menu finds it marked and stops, where the calls would otherwise never end.
  if (auto* menu = dynamic_cast<TPopupMenu*>(FLink); menu && Enabled() && !IsExpanding(menu))
  {
    TExpanding expanding(menu);
    TMenuItemHelper::InitiateActions(menu->Items());
  }
}

void TVYRMenuItemLink::DoShow()
{
  TComPtr<IVYRMenuShowHandler> handler;
  if (FLink && Supports(static_cast<TObject*>(FLink), handler))
  {
    auto* linked = dynamic_cast<TPopupMenu*>(FLink);
    auto* owning = dynamic_cast<TPopupMenu*>(GetParentMenu());
    // When the link points to the menu it sits in, the popup component is left alone: the guard
    // below would set it to null while that menu still needs it.
    if (linked && owning && linked != owning)
    {
      // The linked menu's OnPopup learns which control opened the menu.
      linked->SetPopupComponent(owning->PopupComponent());
      TLeaveGuard clear([linked] { linked->SetPopupComponent(nullptr); });
      handler->DoShow();
    }
    else
      handler->DoShow();
  }
  TVYRMenuContainerItem::DoShow();
}

String TVYRMenuItemLink::ToString() const
{
  return FLink ? L"[" + FLink->Name() + L"]" : String(L"[unassigned]");
}

void TVYRMenuItemLink::AssignTo(TPersistent* ADest)
{
  if (auto* dest = dynamic_cast<TVYRMenuItemLink*>(ADest); dest && dest->ClassType() == ClassType())
  {
    TVYRMenuContainerItem::AssignTo(ADest);
    dest->SetLink(FLink);
    return;
  }
  TVYRMenuContainerItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuListItem

TVYRMenuListItem::TVYRMenuListItem(TComponent* AOwner) : TVYRMenuContainerItem(AOwner), FItems(New<TStringList>()) {}

void TVYRMenuListItem::BeforeDestruction()
{
  TVYRMenuContainerItem::BeforeDestruction();
  FreeAndNil(FItems);
}

// Builds the child items anew from the strings on each call, so pointers to the items of an
// earlier expansion must not be kept. Each item carries its string index as its tag, which is how
// EntryClick finds it again.
void TVYRMenuListItem::Expand(const TMenuItemEnumProc& AProc)
{
  Clear();
  for (int32_t i = 0; i < FItems->Count(); ++i)
  {
    TMenuItem* item = TMenuItemHelper::AddItem(this, FItems->Strings(i), i, [this](TObject* ASender) { EntryClick(ASender); });
    if (FAutoCheck)
    {
      item->SetRadioItem(true);
      // An FItemIndex that matches no string, such as -1, leaves all entries unchecked.
      item->SetChecked(i == FItemIndex);
    }
    AProc(item);
  }
}

// The index is stored before the click is passed on, so the list item's own OnClick already reads
// the new choice. The entries have no other handler; their clicks all arrive here.
void TVYRMenuListItem::EntryClick(TObject* ASender)
{
  if (auto* item = dynamic_cast<TMenuItem*>(ASender))
    FItemIndex = static_cast<int32_t>(item->Tag());
  TMenuItem::Click();
}

String TVYRMenuListItem::ToString() const
{
  return L"(" + (Caption().empty() ? String(L"list") : Caption()) + L")";
}

void TVYRMenuListItem::AssignTo(TPersistent* ADest)
{
  if (auto* dest = dynamic_cast<TVYRMenuListItem*>(ADest); dest && dest->ClassType() == ClassType())
  {
    TVYRMenuContainerItem::AssignTo(ADest);
    dest->SetAutoCheck(FAutoCheck);
    dest->SetItems(FItems);
    dest->SetItemIndex(FItemIndex);
    return;
  }
  TVYRMenuContainerItem::AssignTo(ADest);
}

// ---------------------------------------------------------------------------------------------
// TMenuItemHelper

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* AParent, const String& ACaption, const String& AHint, NativeInt ATag,
    const TNotifyEvent& AOnClick, TShortCut AShortCut)
{
  // The parent is made the owner too, so the item is freed along with it and the caller must not
  // free it separately after that.
  TMenuItem* item = New<TMenuItem>(AParent);
  item->SetShortCut(AShortCut);
  item->SetCaption(ACaption);
  item->OnClick = AOnClick;
  item->SetTag(ATag);
  item->SetHint(AHint);
  AParent->Add(item);
  return item;
}

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* AParent, const String& ACaption, const TNotifyEvent& AOnClick, TShortCut AShortCut)
{
  return AddItem(AParent, ACaption, String(), 0, AOnClick, AShortCut);
}

TMenuItem* TMenuItemHelper::AddItem(TMenuItem* AParent, const String& ACaption, NativeInt ATag, const TNotifyEvent& AOnClick,
    TShortCut AShortCut)
{
  return AddItem(AParent, ACaption, String(), ATag, AOnClick, AShortCut);
}

// The group index is cut to one byte, so it has to lie within 0 to 255; 256 would become group 0.
TMenuItem* TMenuItemHelper::AddRadioItem(TMenuItem* AParent, const String& ACaption, const String& AHint, NativeInt ATag,
    const TNotifyEvent& AOnClick, int32_t AGroupIndex, TShortCut AShortCut)
{
  TMenuItem* item = AddItem(AParent, ACaption, AHint, ATag, AOnClick, AShortCut);
  item->SetRadioItem(true);
  item->SetGroupIndex(static_cast<uint8_t>(AGroupIndex));
  return item;
}

// A caption of a single dash is what the class library takes for a separator line, and what IsLine
// reports.
TMenuItem* TMenuItemHelper::AddSeparator(TMenuItem* AParent)
{
  return AddItem(AParent, L"-", nullptr);
}

TVYRMenuItemLink* TMenuItemHelper::AddLink(TMenuItem* AParent, TComponent* ALink)
{
  auto* link = New<TVYRMenuItemLink>(AParent);
  link->SetLink(ALink);
  AParent->Add(link);
  return link;
}

// Climbs from AParent to the root. Meeting AItem on the way, or AParent being AItem itself, means
// that the move would close a ring in the tree. A null parent is accepted.
bool TMenuItemHelper::CanBeParent(TMenuItem* AParent, TMenuItem* AItem)
{
  for (TMenuItem* p = AParent; p; p = p->Parent())
    if (p == AItem)
      return false;
  return true;
}

// Looks at direct children only and from the end, so among equal tags the last item wins. Items
// added without a tag carry 0 and are found under it.
TMenuItem* TMenuItemHelper::FindByTag(TMenuItem* AParent, NativeInt ATag)
{
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      return AParent->Items(i);
  return nullptr;
}

void TMenuItemHelper::DeleteWithTag(TMenuItem* AParent, NativeInt ATag)
{
  // Freeing an item takes it out of its parent, and the ones after it move down. Going backwards
  // keeps the indexes still to be visited valid.
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      AParent->Items(i)->Free();
}

// Separators alone do not count, as a menu made only of them would show nothing.
bool TMenuItemHelper::HasVisibleSubItems(TMenuItem* AParent)
{
  for (int32_t i = 0; i < AParent->Count(); ++i)
    if (AParent->Items(i)->Visible() && !AParent->Items(i)->IsLine())
      return true;
  return false;
}

// Updates the item and its direct children, no deeper. vyMenuCollectEntries does this for
// whichever item it lists.
void TMenuItemHelper::InitiateActions(TMenuItem* AItem)
{
  AItem->InitiateAction();
  for (int32_t i = 0; i < AItem->Count(); ++i)
    AItem->Items(i)->InitiateAction();
}

// Any one of the four is enough; the interface lets an item ask for a check box while all three
// properties are off.
bool TMenuItemHelper::IsCheckable(TMenuItem* AItem)
{
  TComPtr<IVYRMenuItemCheckable> checkable;
  return AItem->Checked() || AItem->AutoCheck() || AItem->RadioItem() || Supports(static_cast<TObject*>(AItem), checkable);
}

// Goes one level deep; a link carries the call on to its menu in its own DoShow. The count is read
// on each pass, so items appended by a handler are visited too.
void TMenuItemHelper::PrepareForShowing(TMenuItem* AParent)
{
  for (int32_t i = 0; i < AParent->Count(); ++i)
  {
    TComPtr<IVYRMenuShowHandler> handler;
    if (Supports(static_cast<TObject*>(AParent->Items(i)), handler))
      handler->DoShow();
  }
}

TMenuItem* TMenuItemHelper::GetDefaultItem(TMenuItem* AParent)
{
  for (int32_t i = 0; i < AParent->Count(); ++i)
    if (AParent->Items(i)->Default())
      return AParent->Items(i);
  return nullptr;
}

TMenu* TMenuItemHelper::GetMenu(TMenuItem* AItem)
{
  return AItem->GetParentMenu();
}

// ---------------------------------------------------------------------------------------------
// The add rule

void vyMenuCollectEntries(TMenuItem* AItem, std::vector<TVYRMenuEntry>& AEntries, TMenuItem** ADefault, bool ADesigning)
{
  // AEntries is replaced, not added to, and both outputs are set even when the item is disabled
  // and nothing is listed.
  AEntries.clear();
  if (ADefault)
    *ADefault = nullptr;
  // Comes before the Enabled test because an action update can change the very state that is
  // tested.
  TMenuItemHelper::InitiateActions(AItem);
  if (AItem->Enabled())
  {
    // The tree being listed counts as expanded, so a link back to it yields nothing.
    TExpanding expanding(TreeIdentity(AItem));
    TMenuItemHelper::PrepareForShowing(AItem);
    // A container opened as a submenu lists what Expand yields. Any other item, an in-place
    // container included, lists its own children.
    auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
    if (container && container->ExpandMode() == lemExpandInSubMenu)
      container->Expand([&](TMenuItem* AChild) { AddEntry(AChild, AEntries, ADesigning); });
    else
      for (int32_t i = 0; i < AItem->Count(); ++i)
        AddEntry(AItem->Items(i), AEntries, ADesigning);
  }
  // One removal is enough, since AddEntry never lets two separators follow each other.
  if (!AEntries.empty() && AEntries.back().Item->IsLine())
    AEntries.pop_back();
  // Searched among AItem's own children, so a default item that came in through a link is not
  // reported.
  if (ADefault)
    *ADefault = TMenuItemHelper::GetDefaultItem(AItem);
}

// ---------------------------------------------------------------------------------------------
// TVYRPopupMenuOptions

void TVYRPopupMenuOptions::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRPopupMenuOptions*>(ASource))
  {
    FCloseMenuOnItemCheck = source->FCloseMenuOnItemCheck;
    return;
  }
  TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------------------------------------
// TVYRPopupMenu

TVYRPopupMenu::TVYRPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}

// The options and the style are created here because a virtual call made in a C++ constructor
// would not reach a derived class's version.
void TVYRPopupMenu::AfterConstruction()
{
  FOptions = CreateOptions();
  FStyle = CreateStyle();
  TPopupMenu::AfterConstruction();
}

// Subscriptions, notifications and links are withdrawn first. Options and style go last, after the
// base class has had its turn, and their fields become null.
void TVYRPopupMenu::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  RemoveFreeNotifications();
  SetPopupComponent(nullptr);
  TPopupMenu::BeforeDestruction();
  // The release routine is optional and may be null, so its pointer is read once and then tested.
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  FreeAndNil(FOptions);
  FreeAndNil(FStyle);
}

TMenuItem* TVYRPopupMenu::CreateMenuItem()
{
  return New<TVYRMenuItem>(this);
}

TVYRPopupMenuOptions* TVYRPopupMenu::CreateOptions()
{
  return New<TVYRPopupMenuOptions>();
}

TVYRPopupMenuStyle* TVYRPopupMenu::CreateStyle()
{
  return New<TVYRPopupMenuStyle>(static_cast<TPersistent*>(this));
}

// An empty rectangle makes the left and bottom edges that PopupUnderControl uses equal to X and Y.
void TVYRPopupMenu::Popup(int32_t X, int32_t Y)
{
  PopupUnderControl(TRect(X, Y, X, Y));
}

void TVYRPopupMenu::PopupUnderControl(const TRect& R)
{
  // A second call while the menu is open, for instance from one of its own handlers, is ignored.
  if (FShown)
    return;
  // A control that still holds the mouse capture, as a pressed button does, would keep the mouse
  // messages from the menu's window.
  ReleaseCapture();
  if (Screen)
    ::SetCursor(Screen->Cursors(crDefault));
  // Set before DoInitialize, whose DPI search may fall back on this point.
  SetPopupPoint(TPoint(R.Left, R.Bottom));
  DoInitialize();
  DoShow(R);
}

void TVYRPopupMenu::ScaleForDpi(int32_t ADpi)
{
  if (ADpi == FCurrentDpi)
    return;
  // Stored first, because DoDpiChanged reads the field and not a parameter.
  FCurrentDpi = ADpi;
  DoDpiChanged();
}

// The first source that knows its DPI wins: the popup component, then the owner, then the place on
// the screen where the menu opens.
int32_t TVYRPopupMenu::CalculateTargetDpi()
{
  int32_t dpi = PopupComponent() ? vyTryGetCurrentDpi(PopupComponent()) : 0;
  if (!dpi && Owner())
    dpi = vyTryGetCurrentDpi(Owner());
  return dpi ? dpi : vyGetTargetDPI(PopupPoint());
}

void TVYRPopupMenu::DoInitialize()
{
  // OnPopup comes first, so its handler can still change the popup component, which decides the
  // DPI, and the items, which DoShow collects afterwards.
  DoPopup(this);
  if (FAutoScale)
    ScaleForDpi(CalculateTargetDpi());
}

void TVYRPopupMenu::DoDpiChanged()
{
  FStyle->SetTargetDPI(FCurrentDpi);
}

void TVYRPopupMenu::DoShow(const TRect& R)
{
  FShown = true;
  // Runs on every way out, also when there are no entries or an exception passes through. FShown
  // is cleared before DoClose so that a handler called there can open the menu again.
  TLeaveGuard closed([this] {
    FShown = false;
    DoClose();
  });
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(Items(), entries, nullptr, ComponentState().Contains(csDesigning));
  if (!entries.empty() && vyMenuWindowRunner)
    vyMenuWindowRunner(this, entries, R);
}

void TVYRPopupMenu::DoSelect(TMenuItem* AItem)
{
  // Posted and not sent: the item's click runs later from the message loop, not inside the caller.
  // A null item means nothing was chosen.
  if (AItem && PopupList)
    PostMessageW(PopupList->Window(), WM_COMMAND, AItem->Command(), 0);
}

// ---------------------------------------------------------------------------------------------
// Routines

String vyMenuAppendShortCut(const String& AText, TShortCut AShortCut)
{
  // "Save" with Ctrl and S gives "Save (Ctrl+S)". Without a shortcut the text stays as it is, and
  // without a text the shortcut stands alone, with no brackets.
  if (AShortCut == 0)
    return AText;
  const String shortCut = TVYRShortCut::ToText(AShortCut);
  if (AText.empty())
    return shortCut;
  return Format(L"%s (%s)", {AText, shortCut});
}

// Doubles each ampersand, so "A&B" becomes "A&&B" and shows as "A&B" instead of underlining the B.
// Apply it once only, as a second pass would double them again.
String vyMenuEscapeHotkeys(const String& AText)
{
  return vyStringReplace(AText, L"&", L"&&", false, false);
}

bool vyMenusHasActivePopup()
{
  return vyMenusActivePopupCount > 0;
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Menus_Initialization()
{
  // Registration lets the class library find these classes by name when it loads a stored menu.
  RegisterClass(TVYRMenuItem::StaticClass());
  RegisterClass(TVYRMenuItemLink::StaticClass());
  RegisterClass(TVYRMenuListItem::StaticClass());
}

void VYR_UI_Menus_Finalization()
{
  // The pointer is set to null after the delete, so a later IsExpanding answers false and a later
  // TExpanding starts a new list.
  delete ExpandingMenus;
  ExpandingMenus = nullptr;
  vyMenuWindowRunner = nullptr;
}
