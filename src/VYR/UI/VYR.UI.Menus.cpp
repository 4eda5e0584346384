#include "VYR.UI.Menus.h"
#include "System.SysUtils.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Threading.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.Utils.Desktop.h"
#include "System.Actions.h"
#include "System.Threads.h"
#include "Vcl.Forms.h"

#include <algorithm>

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

VYR_IMPLEMENT_CLASS_F(TVYRMenuItem, TMenuItem, &ComponentFactory<TVYRMenuItem>)

VYR_PUBLISHED_BEGIN(TVYRMenuItem)
  VYR_PROPERTY(Glyph).Stored<&TVYRMenuItem::IsGlyphStored>(),
  VYR_PROPERTY_FIELD(OnShow, OnShow),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRMenuContainerItem, TVYRMenuItem)

VYR_PUBLISHED_BEGIN(TVYRMenuContainerItem)
  VYR_PROPERTY(ExpandMode).Default(lemExpandInplace),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRMenuItemLink, TVYRMenuContainerItem, &ComponentFactory<TVYRMenuItemLink>)

VYR_PUBLISHED_BEGIN(TVYRMenuItemLink)
  VYR_PROPERTY(Link),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRMenuListItem, TVYRMenuContainerItem, &ComponentFactory<TVYRMenuListItem>)

VYR_PUBLISHED_BEGIN(TVYRMenuListItem)
  VYR_PROPERTY(AutoCheck).Default(false),
  VYR_PROPERTY(ItemIndex).Default(-1),
  VYR_PROPERTY(Items),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRPopupMenuOptions, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRPopupMenuOptions)
  VYR_PROPERTY(CloseMenuOnItemCheck).Default(true),
  VYR_PROPERTY(ScrollMode).Default(smAuto),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRPopupMenu, TPopupMenu, &ComponentFactory<TVYRPopupMenu>)

VYR_PUBLISHED_BEGIN(TVYRPopupMenu)
  VYR_PROPERTY(AutoScale).Default(true),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(Options),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRMenuWindow, TCustomScalableControl)
VYR_IMPLEMENT_CLASS(TVYRMenuPopupWindow, TVYRMenuWindow)
VYR_IMPLEMENT_CLASS(TVYRMenuPopupLooper, TComponent)
VYR_IMPLEMENT_CLASS(TVYRMenuPopupLooperImpl, TVYRMenuPopupLooper)
VYR_IMPLEMENT_CLASS_F(TVYRMainMenu, TVYRMenuWindow, &ComponentFactory<TVYRMainMenu>)

VYR_PUBLISHED_BEGIN(TVYRMainMenu)
  VYR_PROPERTY(Menu),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

const Char* const sKeyModifiersPrefix[4] = {L"Win+", L"Alt+", L"Ctrl+", L"Shift+"};
const Char* const sKeyMedia[0xB7 - 0xA6 + 1] = {
    L"Browser Back", L"Browser Forward", L"Browser Refresh", L"Browser Stop", L"Browser Search",
    L"Browser Favorites", L"Browser Home", L"Volume Mute", L"Volume Down", L"Volume Up", L"Media Next Track",
    L"Media Prev Track", L"Media Stop", L"Media Play/Pause", L"Launch Mail", L"Launch Media Select",
    L"Launch App1", L"Launch App2"};

TVYRMenuWindowRunner vyMenuWindowRunner = nullptr;

namespace
{
// Menus whose items are being expanded right now, innermost last: a link back to one of them
// closes a cycle and yields nothing.
std::vector<TComponent*>* ExpandingMenus = nullptr;

bool IsExpanding(TComponent* AMenu)
{
  return ExpandingMenus && std::find(ExpandingMenus->begin(), ExpandingMenus->end(), AMenu) != ExpandingMenus->end();
}

// Marks a menu as being expanded for the scope's time.
class TExpanding
{
public:
  explicit TExpanding(TComponent* AMenu) : FMenu(AMenu)
  {
    if (!ExpandingMenus)
      ExpandingMenus = new std::vector<TComponent*>();
    if (FMenu)
      ExpandingMenus->push_back(FMenu);
  }
  ~TExpanding()
  {
    if (FMenu && ExpandingMenus && !ExpandingMenus->empty())
      ExpandingMenus->pop_back();
  }
  TExpanding(const TExpanding&) = delete;
  TExpanding& operator=(const TExpanding&) = delete;

private:
  TComponent* FMenu;
};

// The menu a tree belongs to, or the root item of a tree without menu: what a link names.
TComponent* TreeIdentity(TMenuItem* AItem)
{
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

String RemoveHotkeyPrefix(const String& ACaption)
{
  String result;
  for (size_t i = 0; i < ACaption.size(); ++i)
  {
    if (ACaption[i] == L'&')
    {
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
  if (AItem->IsLine() && (AEntries.empty() || AEntries.back().Item->IsLine()))
    return;
  auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
  if (container && !container->HasSubItems())
    return;
  if (container && container->ExpandMode() == lemExpandInplace)
  {
    if (container->Enabled())
      container->Expand([&](TMenuItem* AChild) { AddEntry(AChild, AEntries, ADesigning); });
    return;
  }
  TVYRMenuEntry entry;
  entry.Item = AItem;
  entry.HasSubMenu = AItem->Count() > 0 || (container && container->ExpandMode() == lemExpandInSubMenu);
  AEntries.push_back(entry);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRShortCut

String TVYRShortCut::KeyToText(uint8_t AKey)
{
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
  if (AKey >= 96 && AKey <= 105)
    return L"Num " + IntToStr(AKey - 96);
  if (AKey >= 0xA6 && AKey <= 0xB7)
    return sKeyMedia[AKey - 0xA6];
  return ShortCutToText(AKey);
}

String TVYRShortCut::ToText(TShortCut AShortCut)
{
  String result = KeyToText(static_cast<uint8_t>(AShortCut & 0xFF));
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

String TVYRShortCut::ModifiersToText(const TKeyModifiers& AModifiers)
{
  String result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AModifiers.Contains(m))
      result = sKeyModifiersPrefix[m] + result;
  return result;
}

TKeyModifiers TVYRShortCut::TextToModifiers(const String& AText)
{
  TKeyModifiers result;
  for (TKeyModifier m : {kmWin, kmAlt, kmCtrl, kmShift})
    if (AText.find(sKeyModifiersPrefix[m]) != String::npos)
      result.Include(m);
  return result;
}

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
  FItemHeight = -1;
  TVYRStyle::DoChanged(AChanges);
}

int32_t TVYRStyleMenu::GetItemHeight()
{
  if (FItemHeight < 0)
    FItemHeight = CalculateItemHeight();
  return FItemHeight;
}

int32_t TVYRStyleMenu::CalculateItemHeight()
{
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  int32_t height = std::max(PixelHeight(canvas->Font()) + 2 * GetTextIdent(), Scale(16) + 2);
  return height + (height & 1);
}

void TVYRStyleMenu::AssignFontParams(TCanvas* ACanvas, bool ASelected, bool ADefault, bool AEnabled)
{
  TVYRResourceFont* font = !AEnabled ? FontDisabled() : ASelected ? FontSelected() : Font();
  ACanvas->Font()->Assign(font);
  if (ADefault)
    ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + fsBold);
  ACanvas->Brush()->SetStyle(bsClear);
}

void TVYRStyleMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  vyFillRect(ACanvas, R, (ASelected ? ColorItemSelected() : ColorItem())->GetValue(), CornerRadiusItem()->GetValue());
  Texture()->Draw(ACanvas, R, ASelected ? 1 : 0);
}

void TVYRStyleMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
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
  if (Supports(static_cast<TObject*>(AItem), glyph) && glyph->GetGlyph() && !glyph->GetGlyph()->Empty())
    drawGlyph(glyph->GetGlyph());
  else if (AItem->HasBitmap())
  {
    TFreeGuard<TVYRGlyph> temporary(New<TVYRGlyph>(static_cast<TPersistent*>(nullptr)));
    temporary->ImportFromImage(AItem->Bitmap(), 96);
    drawGlyph(temporary.Get());
  }
  else if (TMenu* menu = AItem->GetParentMenu(); menu && menu->Images() && AItem->ImageIndex() >= 0)
  {
    const TSize size = vyFitSize(TSize(R.Width(), R.Height()), vyGetImageListSize(menu->Images(), TargetDPI()), afmFit);
    DoDrawImage(ACanvas, CenteredIn(R, size), menu->Images(), AItem->ImageIndex(), AItem->Enabled(), ASelected);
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
  vySysDrawText(ACanvas, r, ACaption, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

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

int32_t TVYRStylePopupMenu::CalculateItemHeight()
{
  if (const int32_t height = Texture()->FrameHeight(); height != 0)
    return height;
  TCanvas* canvas = MeasureCanvas();
  AssignFontParams(canvas, false, true, true);
  return std::max(PixelHeight(canvas->Font()) + 4 * Scale(2), TextureGutter()->FrameHeight());
}

int32_t TVYRStylePopupMenu::MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut AShortCut, bool ADefault)
{
  int32_t width = TVYRStyleMenu::MeasureWidth(ACanvas, ACaption, AShortCut, ADefault) + GetItemGutterWidth() + GetItemHeight();
  if (AShortCut != 0)
    width += vyTextSize(ACanvas, L"  ").cx + vyTextSize(ACanvas, TVYRShortCut::ToText(AShortCut)).cx;
  return width;
}

void TVYRStylePopupMenu::DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected)
{
  TVYRStyleMenu::DrawBackground(ACanvas, R, ASelected);
  TRect gutter = R;
  gutter.Right = gutter.Left + GetItemGutterWidth();
  TextureGutter()->Draw(ACanvas, gutter, ASelected ? 1 : 0);
}

void TVYRStylePopupMenu::DrawBorder(TCanvas* ACanvas, const TRect& R)
{
  const TColor border1 = ColorBorder1()->AsColor();
  const TColor border2 = ColorBorder2()->IsEmpty() ? border1 : ColorBorder2()->AsColor();
  ACanvas->Pen()->SetColor(border1);
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(border2);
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
  text.Left += GetItemGutterWidth() + 2 * Scale(2);
  text.Right -= 2 * Scale(2);
  AssignFontParams(ACanvas, ASelected, ADefault, AEnabled);
  DrawText(ACanvas, text, ACaption);
  if (AHasSubMenu)
    vyDrawArrow(ACanvas, TRect(R.Right - R.Height(), R.Top, R.Right, R.Bottom), ACanvas->Font()->Color(), makRight, TargetDPI());
  else if (AShortCut != 0)
  {
    vySysDrawText(ACanvas, text, TVYRShortCut::ToText(AShortCut), DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
}

int32_t TVYRStylePopupMenu::CheckMarkFrame(bool AChecked, bool ARadio, bool ASelected)
{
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
    if (!texture)
      return;
    const int32_t old = texture->TargetDPI();
    TLeaveGuard back([&] { texture->SetTargetDPI(old); });
    texture->SetTargetDPI(TargetDPI());
    texture->Draw(ACanvas, CenteredIn(strip, texture->FrameSize()), 5 * (AChecked ? 1 : 0) + (ASelected ? 1 : 0));
    return;
  }
  const int32_t frame = CheckMarkFrame(AChecked, ARadio, ASelected);
  if (frame >= 0)
    TextureGutter()->Draw(ACanvas, CenteredIn(strip, TextureGutter()->FrameSize()), frame);
}

void TVYRStylePopupMenu::DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected)
{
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
  const int32_t width = gutterSize.cx + sepSize.cx, height = sepSize.cy;
  if (width <= 0 || height <= 0)
    return;
  TFreeGuard<TVYRDib> surface(New<TVYRDib>(width, height));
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
  if (AValue == FAllowTextFormatting)
    return;
  FAllowTextFormatting = AValue;
  Changed(apcLayout);
}

void TVYRPopupMenuStyle::DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption)
{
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

void TVYRMenuItem::SetGlyph(TVYRGlyph* AValue)
{
  FGlyph->Assign(AValue);
}

bool TVYRMenuItem::IsGlyphStored() const
{
  return FGlyph && !FGlyph->Empty();
}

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
  SetLink(nullptr);
  TVYRMenuContainerItem::BeforeDestruction();
}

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
  if (AOperation == opRemove && AComponent && AComponent == FLink)
    FLink = nullptr;
}

void TVYRMenuItemLink::Expand(const TMenuItemEnumProc& AProc)
{
  if (!Enabled() || !FLink)
    return;
  if (auto* item = dynamic_cast<TMenuItem*>(FLink))
  {
    if (!IsExpanding(TreeIdentity(item)))
      AProc(item);
    return;
  }
  auto* menu = dynamic_cast<TPopupMenu*>(FLink);
  if (!menu || IsExpanding(menu))
    return;
  TExpanding expanding(menu);
  TMenuItemHelper::PrepareForShowing(menu->Items());
  for (int32_t i = 0; i < menu->Items()->Count(); ++i)
    AProc(menu->Items()->Items(i));
}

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

void TVYRMenuListItem::Expand(const TMenuItemEnumProc& AProc)
{
  Clear();
  for (int32_t i = 0; i < FItems->Count(); ++i)
  {
    TMenuItem* item = TMenuItemHelper::AddItem(this, FItems->Strings(i), i, [this](TObject* ASender) { EntryClick(ASender); });
    if (FAutoCheck)
    {
      item->SetRadioItem(true);
      item->SetChecked(i == FItemIndex);
    }
    AProc(item);
  }
}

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

TMenuItem* TMenuItemHelper::AddRadioItem(TMenuItem* AParent, const String& ACaption, const String& AHint, NativeInt ATag,
    const TNotifyEvent& AOnClick, int32_t AGroupIndex, TShortCut AShortCut)
{
  TMenuItem* item = AddItem(AParent, ACaption, AHint, ATag, AOnClick, AShortCut);
  item->SetRadioItem(true);
  item->SetGroupIndex(static_cast<uint8_t>(AGroupIndex));
  return item;
}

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

bool TMenuItemHelper::CanBeParent(TMenuItem* AParent, TMenuItem* AItem)
{
  for (TMenuItem* p = AParent; p; p = p->Parent())
    if (p == AItem)
      return false;
  return true;
}

TMenuItem* TMenuItemHelper::FindByTag(TMenuItem* AParent, NativeInt ATag)
{
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      return AParent->Items(i);
  return nullptr;
}

void TMenuItemHelper::DeleteWithTag(TMenuItem* AParent, NativeInt ATag)
{
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      AParent->Items(i)->Free();
}

bool TMenuItemHelper::HasVisibleSubItems(TMenuItem* AParent)
{
  for (int32_t i = 0; i < AParent->Count(); ++i)
    if (AParent->Items(i)->Visible() && !AParent->Items(i)->IsLine())
      return true;
  return false;
}

void TMenuItemHelper::InitiateActions(TMenuItem* AItem)
{
  AItem->InitiateAction();
  for (int32_t i = 0; i < AItem->Count(); ++i)
    AItem->Items(i)->InitiateAction();
}

bool TMenuItemHelper::IsCheckable(TMenuItem* AItem)
{
  TComPtr<IVYRMenuItemCheckable> checkable;
  return AItem->Checked() || AItem->AutoCheck() || AItem->RadioItem() || Supports(static_cast<TObject*>(AItem), checkable);
}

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
  AEntries.clear();
  if (ADefault)
    *ADefault = nullptr;
  TMenuItemHelper::InitiateActions(AItem);
  if (AItem->Enabled())
  {
    // The tree being listed counts as expanded, so a link back to it yields nothing.
    TExpanding expanding(TreeIdentity(AItem));
    TMenuItemHelper::PrepareForShowing(AItem);
    auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
    if (container && container->ExpandMode() == lemExpandInSubMenu)
      container->Expand([&](TMenuItem* AChild) { AddEntry(AChild, AEntries, ADesigning); });
    else
      for (int32_t i = 0; i < AItem->Count(); ++i)
        AddEntry(AItem->Items(i), AEntries, ADesigning);
  }
  if (!AEntries.empty() && AEntries.back().Item->IsLine())
    AEntries.pop_back();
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

void TVYRPopupMenu::AfterConstruction()
{
  FOptions = CreateOptions();
  FStyle = CreateStyle();
  TPopupMenu::AfterConstruction();
}

void TVYRPopupMenu::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  RemoveFreeNotifications();
  SetPopupComponent(nullptr);
  TPopupMenu::BeforeDestruction();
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

void TVYRPopupMenu::Popup(int32_t X, int32_t Y)
{
  PopupUnderControl(TRect(X, Y, X, Y));
}

void TVYRPopupMenu::PopupUnderControl(const TRect& R)
{
  if (FShown)
    return;
  ReleaseCapture();
  if (Screen)
    ::SetCursor(Screen->Cursors(crDefault));
  SetPopupPoint(TPoint(R.Left, R.Bottom));
  DoInitialize();
  DoShow(R);
}

void TVYRPopupMenu::ScaleForDpi(int32_t ADpi)
{
  if (ADpi == FCurrentDpi)
    return;
  FCurrentDpi = ADpi;
  DoDpiChanged();
}

int32_t TVYRPopupMenu::CalculateTargetDpi()
{
  int32_t dpi = PopupComponent() ? vyTryGetCurrentDpi(PopupComponent()) : 0;
  if (!dpi && Owner())
    dpi = vyTryGetCurrentDpi(Owner());
  return dpi ? dpi : vyGetTargetDPI(PopupPoint());
}

void TVYRPopupMenu::DoInitialize()
{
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
  TLeaveGuard closed([this] {
    FShown = false;
    DoClose();
  });
  if (vyMenuWindowRunner)
  {
    std::vector<TVYRMenuEntry> entries;
    vyMenuCollectEntries(Items(), entries, nullptr, ComponentState().Contains(csDesigning));
    if (!entries.empty())
      vyMenuWindowRunner(this, entries, R);
    return;
  }
  // The root window lists the items by the add rule; its popup runs the menu loop.
  TFreeGuard<TVYRMenuPopupWindow> window(New<TVYRMenuPopupWindow>(this));
  if (window->Count() > 0)
    window->Popup(R);
}

void TVYRPopupMenu::DoSelect(TMenuItem* AItem)
{
  if (AItem && PopupList)
    PostMessageW(PopupList->Window(), WM_COMMAND, AItem->Command(), 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuWindow

namespace
{
bool RectContains(const TRect& R, const TPoint& P)
{
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

TPoint MessagePoint(LPARAM ALParam)
{
  return TPoint(static_cast<int16_t>(LOWORD(ALParam)), static_cast<int16_t>(HIWORD(ALParam)));
}

bool IsMouseButtonMessage(UINT AMsg)
{
  switch (AMsg)
  {
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
  case WM_MBUTTONUP:
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDBLCLK:
  case WM_MBUTTONDBLCLK:
    return true;
  default:
    return false;
  }
}

bool IsButtonUp(UINT AMsg)
{
  return AMsg == WM_LBUTTONUP || AMsg == WM_RBUTTONUP || AMsg == WM_MBUTTONUP;
}

int32_t EntryIndexOf(TVYRMenuWindow* AWindow, TMenuItem* AItem)
{
  for (int32_t i = 0; i < AWindow->Count(); ++i)
    if (AWindow->Items(i).Item == AItem)
      return i;
  return -1;
}
} // namespace

TVYRMenuWindow::TVYRMenuWindow(TComponent* AOwner) : TCustomScalableControl(AOwner)
{
  // The menu loop owns the mouse capture: a press that took it through the control would
  // release the loop's capture first, which closes the menu before the click is chosen.
  SetControlStyle(ControlStyle() - csCaptureMouse);
  SetDoubleBuffered(true);
}

void TVYRMenuWindow::BeforeDestruction()
{
  TVYRMouseTracker::Release(static_cast<IVYRMouseTracking*>(this));
  TCustomScalableControl::BeforeDestruction();
}

void TVYRMenuWindow::Init(TMenuItem* AItem)
{
  TMenuItem* defaultItem = nullptr;
  vyMenuCollectEntries(AItem, FItems, &defaultItem, ComponentState().Contains(csDesigning));
  FDefaultIndex = defaultItem ? EntryIndexOf(this, defaultItem) : -1;
  FSelectedIndex = -1;
  FTopIndex = 0;
}

void TVYRMenuWindow::AddMenuItem(TMenuItem* AItem)
{
  AddEntry(AItem, FItems, ComponentState().Contains(csDesigning));
}

void TVYRMenuWindow::CalculateMetrics()
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->SetScaledFont(Font());
  for (TItemInfo& entry : FItems)
    entry.Size = CalculateSize(canvas, entry);
}

int32_t TVYRMenuWindow::HitTest(const TPoint& P)
{
  const int32_t last = std::min(Count(), FTopIndex + FVisibleCount);
  for (int32_t i = std::max(FTopIndex, 0); i < last; ++i)
    if (RectContains(FItems[i].Bounds, P))
      return i;
  return -1;
}

bool TVYRMenuWindow::HasSubItems(TMenuItem* AItem)
{
  if (AItem->Count() > 0)
    return true;
  auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
  return container && container->ExpandMode() == lemExpandInSubMenu;
}

void TVYRMenuWindow::SelectItem(int32_t AIndex, TVYRControlActionType AActionType)
{
  AIndex = std::clamp(AIndex, -1, Count() - 1);
  if (AIndex == FSelectedIndex)
    return;
  FSelectedIndex = AIndex;
  if (AIndex >= 0)
    EnsureItemVisible(AIndex);
  if (AActionType != ccatNone)
    Perform(CM_MENUSELECTED, static_cast<WPARAM>(AActionType), AIndex);
  Invalidate();
}

void TVYRMenuWindow::SelectNextItem(bool AForward)
{
  if (Count() == 0)
    return;
  const int32_t step = AForward ? 1 : -1;
  int32_t index = FSelectedIndex;
  int32_t wraps = 0;
  for (;;)
  {
    index += step;
    if (index < 0 || index >= Count())
    {
      // Once around the list; a list of separators selects nothing.
      if (++wraps > 1)
        return;
      index = AForward ? 0 : Count() - 1;
    }
    if (!FItems[index].Item->IsLine())
    {
      SelectItem(index, ccatKeyboard);
      return;
    }
  }
}

void TVYRMenuWindow::EnsureItemVisible(int32_t AIndex)
{
  if (AIndex < 0 || AIndex >= Count())
    return;
  while (AIndex < FTopIndex || AIndex >= FTopIndex + FVisibleCount)
  {
    const int32_t old = FTopIndex;
    if (AIndex < FTopIndex)
      SetTopIndex(AIndex);
    else
      // With fewer than two entries in view the page step would not move: one entry at least.
      SetTopIndex(FTopIndex + std::max(FVisibleCount - 1, 1));
    if (FTopIndex == old)
      break;
  }
}

void TVYRMenuWindow::SetTopIndex(int32_t AValue)
{
  AValue = std::clamp(AValue, 0, std::max(Count() - FVisibleCount, 0));
  if (AValue == FTopIndex)
    return;
  FTopIndex = AValue;
  CalculateLayout();
  Invalidate();
}

void TVYRMenuWindow::ClickOnSelection(TVYRControlActionType AActionType)
{
  TItemInfo* entry = GetSelectedItemInfo();
  if (!entry || entry->Item->IsLine() || !entry->Item->Enabled())
    return;
  if (auto* action = dynamic_cast<TCustomAction*>(entry->Item->Action()); action && action->GroupIndex() > 0 && !action->AutoCheck())
    action->SetChecked(true);
  if (HandleAllocated())
    PostMessageW(Handle(), CM_MENUCLICKED, static_cast<WPARAM>(AActionType), reinterpret_cast<LPARAM>(entry->Item));
}

void TVYRMenuWindow::KeyChar(Char& AKey)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (IsAccel(AKey, FItems[i].Item->Caption()))
    {
      SelectItem(i, ccatKeyboard);
      ClickOnSelection(ccatKeyboard);
      AKey = 0;
      return;
    }
}

void TVYRMenuWindow::UpdateMouseMove()
{
  FLastMousePoint = TPoint(-1, -1);
  if (!HandleAllocated())
    return;
  const TPoint p = ScreenToClient(Mouse->CursorPos());
  MouseMove(TShiftState(), p.X, p.Y);
}

bool TVYRMenuWindow::IsMouseAtControl()
{
  return HandleAllocated() && RectContains(GetClientRect(), ScreenToClient(Mouse->CursorPos()));
}

void TVYRMenuWindow::MouseLeave()
{
  FLastMousePoint = TPoint(-1, -1);
  SelectItemOnMouseMove(-1);
}

void TVYRMenuWindow::SelectItemOnMouseMove(int32_t AIndex)
{
  SelectItem(AIndex, ccatMouse);
}

void TVYRMenuWindow::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  switch (TranslateKey(AKey, AShift))
  {
  case VK_RETURN:
    ClickOnSelection(ccatKeyboard);
    break;
  case VK_END:
    SelectItem(Count() - 1, ccatKeyboard);
    break;
  case VK_HOME:
    SelectItem(0, ccatKeyboard);
    break;
  case VK_UP:
    SelectNextItem(false);
    break;
  case VK_DOWN:
    SelectNextItem(true);
    break;
  default:
    break;
  }
  TCustomScalableControl::KeyDown(AKey, AShift);
}

bool TVYRMenuWindow::DoMouseWheel(TShiftState, int32_t AWheelDelta, const TPoint&)
{
  SetTopIndex(FTopIndex + (AWheelDelta < 0 ? 1 : -1));
  UpdateMouseMove();
  return true;
}

void TVYRMenuWindow::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  SelectItem(HitTest(TPoint(X, Y)), ccatMouse);
  TCustomScalableControl::MouseDown(AButton, AShift, X, Y);
}

void TVYRMenuWindow::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
  const TPoint p(X, Y);
  if (p != FLastMousePoint)
  {
    FLastMousePoint = p;
    SelectItemOnMouseMove(RectContains(GetClientRect(), p) ? HitTest(p) : -1);
  }
  TCustomScalableControl::MouseMove(AShift, X, Y);
}

void TVYRMenuWindow::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (HasSelection() && HitTest(TPoint(X, Y)) == FSelectedIndex)
    ClickOnSelection(ccatMouse);
  TCustomScalableControl::MouseUp(AButton, AShift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuPopupWindow

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRPopupMenu* AMenu) : TVYRMenuWindow(nullptr), FPopupMenu(AMenu)
{
  InitScrollTimer();
  SetVisible(false);
  const int32_t dpi = AMenu->GetCurrentDpi();
  SetCurrentPPI(dpi ? dpi : vyGetSystemDpi());
  Init(AMenu->Items());
}

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRMenuWindow* ABar, TVYRPopupMenu* AMenu, TItemInfo* AEntry)
    : TVYRMenuWindow(nullptr), FPopupMenu(AMenu), FParentBar(ABar), FParentItem(AEntry->Item)
{
  InitScrollTimer();
  SetVisible(false);
  SetCurrentPPI(ABar->GetCurrentDpi());
  Init(AEntry->Item);
}

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRMenuPopupWindow* AParent, TItemInfo* AEntry)
    : TVYRMenuWindow(nullptr), FPopupMenu(AParent->FPopupMenu), FParentBar(AParent->FParentBar), FParentWindow(AParent),
      FParentItem(AEntry->Item), FLooper(AParent->FLooper)
{
  InitScrollTimer();
  SetVisible(false);
  SetCurrentPPI(AParent->GetCurrentDpi());
  Init(AEntry->Item);
}

void TVYRMenuPopupWindow::InitScrollTimer()
{
  FScrollTimer = New<TVYRTimer>([this](TObject* ASender) { ScrollTimerHandler(ASender); }, 125, false);
}

void TVYRMenuPopupWindow::BeforeDestruction()
{
  FreeAndNil(FScrollTimer);
  DestroyScrollBar();
  TVYRMenuWindow::BeforeDestruction();
}

TVYRPopupMenuStyle* TVYRMenuPopupWindow::GetStyle() const
{
  return FPopupMenu->Style();
}

bool TVYRMenuPopupWindow::CanCloseMenuOnItemClick(TMenuItem* AItem)
{
  return FPopupMenu->Options()->CloseMenuOnItemCheck() || !AItem->AutoCheck();
}

void TVYRMenuPopupWindow::CreateParams(TCreateParams& AParams)
{
  TVYRMenuWindow::CreateParams(AParams);
  AParams.Style = WS_POPUP;
  AParams.ExStyle |= WS_EX_TOPMOST;
  if (FParentWindow)
    AParams.WndParent = FParentWindow->Handle();
  else if (FParentBar && FParentBar->HandleAllocated())
    AParams.WndParent = GetAncestor(FParentBar->Handle(), GA_ROOT);
  else
  {
    // The focused form, else the active window, else the main form owns the menu.
    HWND owner = nullptr;
    if (Screen && Screen->FocusedForm() && Screen->FocusedForm()->HandleAllocated())
      owner = Screen->FocusedForm()->Handle();
    if (!owner)
      owner = GetActiveWindow();
    if (!owner && Application && Application->MainForm() && Application->MainForm()->HandleAllocated())
      owner = Application->MainForm()->Handle();
    AParams.WndParent = owner;
  }
  BOOL shadow = FALSE;
  if (SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow)
    AParams.WindowClass.style |= CS_DROPSHADOW;
}

void TVYRMenuPopupWindow::CreateHandle()
{
  TVYRMenuWindow::CreateHandle();
  Resize();
}

void TVYRMenuPopupWindow::CalculateMetrics()
{
  FContentMargins = dpiApply(GetStyle()->Borders()->GetValue(), GetCurrentDpi());
  TVYRMenuWindow::CalculateMetrics();
}

TSize TVYRMenuPopupWindow::CalculateSize(TCanvas* ACanvas, TItemInfo& AItem)
{
  TVYRPopupMenuStyle* style = GetStyle();
  if (AItem.Item->IsLine())
    return TSize(0, style->GetSeparatorHeight());
  return TSize(style->MeasureWidth(ACanvas, AItem.Item->Caption(), AItem.Item->ShortCut(), AItem.Item->Default()),
      style->GetItemHeight());
}

TSize TVYRMenuPopupWindow::CalculateAutoSize()
{
  TSize size(0, 0);
  for (const TItemInfo& entry : FItems)
  {
    size.cx = std::max(size.cx, entry.Size.cx);
    size.cy += entry.Size.cy;
  }
  if (FScrollBar)
    size.cx += FScrollBarStyle->GetScrollBarSize(sbVertical);
  if (size.cx > 0 && size.cy > 0)
  {
    size.cx += FContentMargins.Left + FContentMargins.Right;
    size.cy += FContentMargins.Top + FContentMargins.Bottom;
  }
  return size;
}

void TVYRMenuPopupWindow::CalculateBounds()
{
  CalculateMetrics();
  // A scroll bar widens the window, so placing it again may end the need for the bar (or
  // create it); the height alone decides that, so two passes settle it. The bound is a guard.
  for (int32_t pass = 0; pass < 4; ++pass)
  {
    const bool hadScrollBar = FScrollBar != nullptr;
    const TSize size = CalculateAutoSize();
    TRect r;
    if (FParentWindow)
      r = FParentWindow->CalculatePopupBounds(size, this);
    else if (FParentBar)
      r = FParentBar->CalculatePopupBounds(size, this);
    else
      r = CalculatePopupBounds(size, nullptr);
    SetBounds(r.Left, r.Top, r.Width(), r.Height());
    CalculateLayout();
    if ((FScrollBar != nullptr) == hadScrollBar)
      break;
  }
}

TRect TVYRMenuPopupWindow::CalculatePopupBounds(const TSize& ASize, TVYRMenuPopupWindow* AChild)
{
  int32_t left, top, height = ASize.cy;
  TRect work;
  if (AChild)
  {
    // A submenu beside its entry, on the other side when there is no room.
    const TPoint origin = ClientOrigin();
    work = MonitorGetDesktopClientArea(origin);
    const int32_t index = EntryIndexOf(this, AChild->FParentItem);
    TRect entry = index >= 0 ? FItems[index].Bounds : TRect();
    entry = TRect(entry.Left + origin.X, entry.Top + origin.Y - FContentMargins.Top, entry.Right + origin.X,
        entry.Bottom + origin.Y - FContentMargins.Top);
    left = entry.Right;
    top = entry.Top;
    if (left + ASize.cx > work.Right)
      left = entry.Left - ASize.cx;
    if (top + height > work.Bottom)
      top = entry.Bottom - height;
  }
  else
  {
    left = FPopupRect.Left;
    top = FPopupRect.Bottom;
    work = MonitorGetWorkArea(TPoint(left, top));
    if (left + ASize.cx > work.Right)
      left = work.Right - ASize.cx;
    if (top + height > work.Bottom)
    {
      const bool point = FPopupRect.Width() == 0 && FPopupRect.Height() == 0;
      const int32_t above = FPopupRect.Top - work.Top;
      const int32_t below = work.Bottom - FPopupRect.Bottom;
      if (point)
        top = work.Bottom - height;
      else if (above > height)
        top = FPopupRect.Top - height - 4;
      else if (above > below || top < FPopupRect.Top)
      {
        top = work.Top;
        height = FPopupRect.Top - work.Top - 4;
      }
    }
  }
  top = std::max(top, work.Top);
  return TRect(left, top, left + ASize.cx, std::min(top + height, work.Bottom));
}

void TVYRMenuPopupWindow::CalculateScrollers(TRect& AContent)
{
  FScrollUpRect = FScrollDownRect = TRect();
  if (CalculateAutoSize().cy <= Height())
  {
    DestroyScrollBar();
    return;
  }
  TVYRPopupMenuStyle* style = GetStyle();
  const TVYRPopupMenuScrollMode mode = FPopupMenu->Options()->ScrollMode();
  if (mode == smScrollBars || (mode == smAuto && !style->TextureScrollBar()->Empty()))
  {
    if (!FScrollBar)
      CreateScrollBar();
    const int32_t width = FScrollBarStyle->GetScrollBarSize(sbVertical);
    const TRect strip(std::max(AContent.Right - width, AContent.Left), AContent.Top, AContent.Right, AContent.Bottom);
    // A held thumb stays under the mouse; the range follows once the entries are laid out.
    if (FScrollBar->PressedPart() != sbpThumbnail || !(FScrollBar->Bounds() == strip))
      FScrollBar->Calculate(strip);
    AContent.Right = strip.Left;
    return;
  }
  DestroyScrollBar();
  const int32_t itemHeight = style->GetItemHeight();
  FScrollUpRect = TRect(AContent.Left, AContent.Top, AContent.Right, AContent.Top + itemHeight);
  FScrollDownRect = TRect(AContent.Left, AContent.Bottom - itemHeight, AContent.Right, AContent.Bottom);
  AContent.Top += itemHeight;
  AContent.Bottom -= itemHeight;
}

void TVYRMenuPopupWindow::CalculateLayout()
{
  const TRect client = GetClientRect();
  TRect content(client.Left + FContentMargins.Left, client.Top + FContentMargins.Top, client.Right - FContentMargins.Right,
      client.Bottom - FContentMargins.Bottom);
  CalculateScrollers(content);
  int32_t y = content.Top;
  bool fits = true;
  FVisibleCount = 0;
  for (int32_t i = 0; i < Count(); ++i)
  {
    TItemInfo& entry = FItems[i];
    if (i < FTopIndex || !fits || y + entry.Size.cy > content.Bottom)
    {
      fits = fits && i < FTopIndex;
      entry.Bounds = TRect();
      continue;
    }
    entry.Bounds = TRect(content.Left, y, content.Right, y + entry.Size.cy);
    y += entry.Size.cy;
    ++FVisibleCount;
  }
  FGapRect = y < content.Bottom ? TRect(content.Left, y, content.Right, std::min(y + GetStyle()->GetItemHeight(), content.Bottom))
                                : TRect();
  if (FScrollBar)
    FScrollBar->SetScrollParams(0, Count() - 1, FTopIndex, FVisibleCount, true);
}

void TVYRMenuPopupWindow::CreateScrollBar()
{
  TVYRPopupMenuStyle* menuStyle = GetStyle();
  FScrollBarStyle = New<TVYRStyleScrollBox>(static_cast<TPersistent*>(this));
  FScrollBarStyle->SetCollection(menuStyle->Collection());
  // A menu skin with a scroll-bar picture gives the whole bar; without one (scroll bars asked
  // for by the options) the bar keeps the skin's standard scroll-bar look.
  if (!menuStyle->TextureScrollBar()->Empty())
  {
    FScrollBarStyle->SetTexture(1, menuStyle->TextureScrollBar());
    FScrollBarStyle->SetTexture(3, menuStyle->TextureScrollBarButtons());
    FScrollBarStyle->SetTexture(5, menuStyle->TextureScrollBarThumb());
  }
  FScrollBarStyle->SetTargetDPI(GetCurrentDpi());
  FScrollBar = New<TVYRScrollBarSubClass>(static_cast<IVYRScrollBar*>(this),
      static_cast<IVYRScrollBarAppearance*>(FScrollBarStyle), sbVertical);
}

void TVYRMenuPopupWindow::DestroyScrollBar()
{
  FreeAndNil(FScrollBar);
  FreeAndNil(FScrollBarStyle);
}

void TVYRMenuPopupWindow::InvalidateRect(const TRect& R)
{
  if (HandleAllocated() && !ComponentState().Contains(csDestroying))
    vyInvalidateRect(this, R, false);
}

void TVYRMenuPopupWindow::Scroll(TScrollCode, int32_t& APosition)
{
  SetTopIndex(APosition);
  APosition = FTopIndex;
}

void TVYRMenuPopupWindow::MouseLeave()
{
  if (FScrollBar)
    FScrollBar->MouseLeave();
  TVYRMenuWindow::MouseLeave();
}

bool TVYRMenuPopupWindow::ScrollBarMouse(TMessage& AMessage)
{
  if (!FScrollBar)
    return false;
  const TPoint p = MessagePoint(AMessage.LParam);
  const bool held = FScrollBar->PressedPart() != sbpNone;
  switch (AMessage.Msg)
  {
  case WM_MOUSEMOVE:
    FScrollBar->MouseMove(p.X, p.Y);
    break;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONDBLCLK:
    if (!held)
      FScrollBar->MouseDown(AMessage.Msg == WM_LBUTTONDOWN || AMessage.Msg == WM_LBUTTONDBLCLK ? mbLeft : mbMiddle,
          KeysToShiftState(AMessage.WParam), p.X, p.Y);
    break;
  case WM_LBUTTONUP:
  case WM_MBUTTONUP:
  case WM_RBUTTONUP:
    // Only the release of a press the bar took.
    if (held)
    {
      FScrollBar->MouseUp(AMessage.Msg == WM_LBUTTONUP ? mbLeft : AMessage.Msg == WM_MBUTTONUP ? mbMiddle : mbRight, p.X, p.Y);
      return true;
    }
    return false;
  default:
    break;
  }
  return FScrollBar && FScrollBar->PressedPart() != sbpNone;
}

void TVYRMenuPopupWindow::CheckScrollTimer(const TPoint& P)
{
  FScrollDirection = !HasScrollButtons() ? 0 : RectContains(FScrollDownRect, P) ? 1 : RectContains(FScrollUpRect, P) ? -1 : 0;
  if (FScrollDirection == 0)
    FScrollTimer->SetEnabled(false);
  else if (!FScrollTimer->Enabled())
    FScrollTimer->SetEnabled(true);
}

void TVYRMenuPopupWindow::ScrollTimerHandler(TObject*)
{
  if (!HandleAllocated())
    return;
  CheckScrollTimer(ScreenToClient(Mouse->CursorPos()));
  if (FScrollDirection != 0)
    SetTopIndex(FTopIndex + FScrollDirection);
}

void TVYRMenuPopupWindow::SelectItemOnMouseMove(int32_t AIndex)
{
  // A parent keeps the entry whose submenu is open.
  if (AIndex < 0 && FLooper && FLooper->TopWindow() != this)
    return;
  TVYRMenuWindow::SelectItemOnMouseMove(AIndex);
}

void TVYRMenuPopupWindow::Paint()
{
  if (ComponentState().Contains(csDestroying))
    return;
  TCanvas* canvas = Canvas();
  TVYRPopupMenuStyle* style = GetStyle();
  const TRect client = GetClientRect();
  style->DrawBorder(canvas, client);
  const int32_t saved = SaveDC(canvas->Handle());
  TLeaveGuard restore([&] { RestoreDC(canvas->Handle(), saved); });
  IntersectClipRect(canvas->Handle(), client.Left + FContentMargins.Left, client.Top + FContentMargins.Top,
      client.Right - FContentMargins.Right, client.Bottom - FContentMargins.Bottom);
  const int32_t gutter = style->GetItemGutterWidth();
  const int32_t last = std::min(Count(), FTopIndex + FVisibleCount);
  for (int32_t i = FTopIndex; i < last; ++i)
  {
    const TItemInfo& entry = FItems[i];
    TMenuItem* item = entry.Item;
    if (item->IsLine())
    {
      style->DrawSeparator(canvas, entry.Bounds);
      continue;
    }
    const bool selected = i == FSelectedIndex;
    style->DrawBackground(canvas, entry.Bounds, selected);
    style->DrawItem(canvas, entry.Bounds, item->Caption(), item->ShortCut(), selected, i == FDefaultIndex, item->Enabled(),
        entry.HasSubMenu);
    style->DrawItemImage(canvas, TRect(entry.Bounds.Left, entry.Bounds.Top, entry.Bounds.Left + gutter, entry.Bounds.Bottom),
        item, selected);
  }
  if (FScrollBar)
  {
    style->DrawBackground(canvas, FScrollBar->Bounds(), false);
    FScrollBar->Draw(canvas);
  }
  if (FGapRect.Height() > 0)
    style->DrawBackground(canvas, FGapRect, false);
  if (HasScrollButtons())
  {
    style->DrawBackground(canvas, FScrollUpRect, false);
    style->DrawScrollButton(canvas, FScrollUpRect, true, FTopIndex > 0);
    style->DrawBackground(canvas, FScrollDownRect, false);
    style->DrawScrollButton(canvas, FScrollDownRect, false, FTopIndex + FVisibleCount < Count());
  }
}

void TVYRMenuPopupWindow::Resize()
{
  TVYRMenuWindow::Resize();
  if (!HandleAllocated())
    return;
  const int32_t radius = GetStyle()->CornerRadius()->GetValue();
  if (radius > 0 && Width() > 0 && Height() > 0)
    // The window takes the shape its border is drawn with.
    SetWindowRgn(Handle(), CreateRoundRectRgn(0, 0, Width() + 1, Height() + 1, 2 * radius, 2 * radius), TRUE);
  else
    SetWindowRgn(Handle(), nullptr, TRUE);
}

void TVYRMenuPopupWindow::Popup(const TRect& R)
{
  if (!(R == TRect()))
    FPopupRect = MonitorAlignPopupWindow(R);
  SetBounds(FPopupRect.Left, FPopupRect.Bottom, 0, 0);
  HandleNeeded();
  CalculateBounds();
  if (FDefaultIndex >= 0)
    EnsureItemVisible(FDefaultIndex);
  SetVisible(true);
  // A window without parent control shows itself, without activation.
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (FLooper)
    return;
  // The root window runs the loop until the menu has closed.
  TFreeGuard<TVYRMenuPopupLooper> looper(New<TVYRMenuPopupLooperImpl>(this));
  TLeaveGuard hide([this] {
    FLooper = nullptr;
    SetVisible(false);
    ShowWindow(Handle(), SW_HIDE);
  });
  looper->RunLoop();
}

void TVYRMenuPopupWindow::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  const uint16_t key = TranslateKey(AKey, AShift);
  switch (key)
  {
  case VK_MENU:
  case VK_LMENU:
  case VK_RMENU:
    if (FLooper)
      FLooper->CloseMenu(nullptr);
    return;
  case VK_ESCAPE:
    if (FLooper)
      FLooper->CloseMenu(this);
    return;
  case VK_LEFT:
    if (FParentWindow && FLooper)
      FLooper->CloseMenu(this);
    else if (FParentBar)
      FParentBar->Perform(WM_KEYDOWN, AKey, 0);
    return;
  case VK_RIGHT:
    if (TItemInfo* entry = GetSelectedItemInfo(); entry && entry->HasSubMenu && entry->Item->Enabled())
      ClickOnSelection(ccatKeyboard);
    else if (FParentBar)
      FParentBar->Perform(WM_KEYDOWN, AKey, 0);
    return;
  default:
    break;
  }
  TVYRMenuWindow::KeyDown(AKey, AShift);
}

TVYRMenuWindow* TVYRMenuPopupWindow::GetTargetMenuWnd(TPoint& APoint)
{
  if (!FLooper || !HandleAllocated())
    return nullptr;
  const TPoint screen = ClientToScreen(APoint);
  TVYRMenuWindow* target = nullptr;
  for (auto it = FLooper->FStack.rbegin(); it != FLooper->FStack.rend() && !target; ++it)
    if ((*it)->HandleAllocated() && RectContains((*it)->GetClientRect(), (*it)->ScreenToClient(screen)))
      target = *it;
  if (!target && FParentBar && FLooper->RootWindow() == this && FParentBar->HandleAllocated() &&
      RectContains(FParentBar->GetClientRect(), FParentBar->ScreenToClient(screen)))
    target = FParentBar;
  if (!target || target == this)
    return nullptr;
  APoint = target->ScreenToClient(screen);
  return target;
}

bool TVYRMenuPopupWindow::ForwardMouse(TMessage& AMessage)
{
  TPoint p = MessagePoint(AMessage.LParam);
  if (TVYRMenuWindow* target = GetTargetMenuWnd(p))
  {
    target->Perform(AMessage.Msg, AMessage.WParam, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
    return true;
  }
  return false;
}

void TVYRMenuPopupWindow::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRMenuWindow::MouseDown(AButton, AShift, X, Y);
}

void TVYRMenuPopupWindow::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRMenuWindow::MouseMove(AShift, X, Y);
  CheckScrollTimer(TPoint(X, Y));
}

void TVYRMenuPopupWindow::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (!RectContains(GetClientRect(), TPoint(X, Y)))
  {
    if (FLooper)
      FLooper->CloseMenu(nullptr);
    return;
  }
  TVYRMenuWindow::MouseUp(AButton, AShift, X, Y);
}

void TVYRMenuPopupWindow::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_MOUSEACTIVATE)
  {
    // Clicks never activate a menu window.
    AMessage.Result = MA_NOACTIVATE;
    return;
  }
  if (FLooper && FLooper->WndProc(this, AMessage))
    return;
  switch (AMessage.Msg)
  {
  case CM_MENUCLICKED:
  {
    auto* item = reinterpret_cast<TMenuItem*>(AMessage.LParam);
    if (!item || !FLooper)
      return;
    if (CanCloseMenuOnItemClick(item))
      FLooper->CloseMenuOnSelect(item);
    else
    {
      FPopupMenu->DoSelect(item);
      Invalidate();
    }
    return;
  }
  case WM_MOUSEMOVE:
    // The scroll bar sees every move first and keeps them while one of its parts is held.
    if (ScrollBarMouse(AMessage) || ForwardMouse(AMessage))
      return;
    break;
  default:
    if (IsMouseButtonMessage(AMessage.Msg))
    {
      if (FLooper && !FLooper->FPressSeen)
      {
        // A release whose press came before the menu opened (the click that opened it) is
        // not a choice.
        if (IsButtonUp(AMessage.Msg))
          return;
        FLooper->FPressSeen = true;
      }
      if (ScrollBarMouse(AMessage) || ForwardMouse(AMessage))
        return;
    }
    break;
  }
  TVYRMenuWindow::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuPopupLooper

TVYRMenuPopupLooper::TVYRMenuPopupLooper(TVYRMenuPopupWindow* ARootWindow) : TComponent(nullptr), FRootWindow(ARootWindow)
{
  ++vyMenusActivePopupCount;
  UINT delay = 400;
  if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0))
    delay = 400;
  FShowDelayTimer = New<TVYRTimer>([this](TObject* ASender) { ShowDelayTimerHandler(ASender); }, std::max<UINT>(delay, 1), false);
  FStack.push_back(ARootWindow);
  ARootWindow->FLooper = this;
  TCustomForm* form = dynamic_cast<TCustomForm*>(ARootWindow->PopupMenu()->Owner());
  if (!form && Screen)
    form = Screen->ActiveCustomForm();
  if (form && form->HandleAllocated())
  {
    FOwnerForm = form->Handle();
    SendMessageW(FOwnerForm, WM_ENTERMENULOOP, 0, 0);
  }
  FInLoop = true;
  DoGrabInput();
}

void TVYRMenuPopupLooper::BeforeDestruction()
{
  FInLoop = false;
  FreeAndNil(FShowDelayTimer);
  TVYRMainThread::Unsubscribe(this);
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    while (FStack.size() > 1)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
    if (GetCapture() && FRootWindow->HandleAllocated() && GetCapture() == FRootWindow->Handle())
      ReleaseCapture();
  }
  --vyMenusActivePopupCount;
  if (FOwnerForm && IsWindow(FOwnerForm))
    SendMessageW(FOwnerForm, WM_EXITMENULOOP, 0, 0);
  TMenuItem* chosen = FChosenItem;
  FChosenItem = nullptr;
  FStack.clear();
  if (chosen)
    FRootWindow->PopupMenu()->DoSelect(chosen);
  // A quit the loop took ends the application's loop after all.
  if (FQuitPending)
    PostQuitMessage(FQuitCode);
  TComponent::BeforeDestruction();
}

void TVYRMenuPopupLooper::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FDelayWindow)
    FDelayWindow = nullptr;
  if (AOperation == opRemove && AComponent == FWindowToClose)
    FWindowToClose = nullptr;
}

bool TVYRMenuPopupLooper::IsInLoop()
{
  return FInLoop && FRootWindow->HandleAllocated() && IsWindowVisible(FRootWindow->Handle()) &&
         !(Application && Application->Terminated());
}

bool TVYRMenuPopupLooper::IsInStack(TMenuItem* AItem)
{
  for (TVYRMenuPopupWindow* window : FStack)
    if (window != FRootWindow && window->FParentItem == AItem)
      return true;
  return false;
}

bool TVYRMenuPopupLooper::IsInStack(TVYRMenuWindow::TItemInfo* AEntry)
{
  return AEntry && IsInStack(AEntry->Item);
}

TVYRMenuPopupWindow* TVYRMenuPopupLooper::PopupWindowAtCursor()
{
  const TPoint cursor = Mouse->CursorPos();
  for (TVYRMenuPopupWindow* window = FStack.back(); window; window = window->FParentWindow)
    if (window->HandleAllocated() && RectContains(window->GetClientRect(), window->ScreenToClient(cursor)))
      return window;
  return nullptr;
}

void TVYRMenuPopupLooper::CloseMenu(TVYRMenuWindow* AWindow)
{
  if (!AWindow)
  {
    FInLoop = false;
    return;
  }
  if (FWindowToClose)
    FWindowToClose->RemoveFreeNotification(this);
  FWindowToClose = AWindow;
  AWindow->FreeNotification(this);
  TVYRMainThread::RunPostponed(
      [this] {
        TVYRMenuWindow* window = FWindowToClose;
        if (!window)
          return;
        window->RemoveFreeNotification(this);
        FWindowToClose = nullptr;
        DoCloseMenu(window);
      },
      this);
}

void TVYRMenuPopupLooper::CloseMenuOnSelect(TMenuItem* AItem)
{
  FChosenItem = AItem;
  FInLoop = false;
}

void TVYRMenuPopupLooper::DoCloseMenu(TVYRMenuWindow* AWindow)
{
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    while (FStack.size() > 1 && FStack.back() != AWindow)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
    if (FStack.size() == 1)
      FInLoop = false;
    else if (AWindow)
    {
      TVYRMenuPopupWindow* window = FStack.back();
      FStack.pop_back();
      window->Free();
    }
  }
  DoGrabInput();
}

bool TVYRMenuPopupLooper::DoShowPopup(TVYRMenuWindow* AWindow)
{
  SetDelayWindow(nullptr);
  auto* window = dynamic_cast<TVYRMenuPopupWindow*>(AWindow);
  if (!window)
    return false;
  TVYRMenuWindow::TItemInfo* selected = window->GetSelectedItemInfo();
  if (selected && IsInStack(selected->Item))
    return true;
  {
    FGrabbingInput = true;
    TLeaveGuard grabbed([this] { FGrabbingInput = false; });
    while (FStack.size() > 1 && FStack.back() != window)
    {
      TVYRMenuPopupWindow* top = FStack.back();
      FStack.pop_back();
      top->Free();
    }
  }
  bool result = false;
  if (selected && selected->HasSubMenu && !selected->Item->IsLine())
  {
    TMenuItem* item = selected->Item;
    // The application may fill the submenu now.
    item->Click();
    const int32_t index = EntryIndexOf(window, item);
    if (index >= 0)
    {
      TFreeGuard<TVYRMenuPopupWindow> child(New<TVYRMenuPopupWindow>(window, &window->Items(index)));
      if (child->Count() > 0)
      {
        TVYRMenuPopupWindow* shown = child.Release();
        FStack.push_back(shown);
        shown->Popup(TRect());
        result = true;
      }
    }
  }
  DoGrabInput();
  return result;
}

void TVYRMenuPopupLooper::DoGrabInput()
{
  FGrabbingInput = true;
  TLeaveGuard grabbed([this] { FGrabbingInput = false; });
  if (!FStack.empty() && FStack.back()->HandleAllocated())
    SetCapture(FStack.back()->Handle());
}

void TVYRMenuPopupLooper::UpdateSelection(TVYRMenuWindow* AWindow)
{
  auto* window = dynamic_cast<TVYRMenuPopupWindow*>(AWindow);
  while (window && window->FParentWindow && window->FParentItem)
  {
    TVYRMenuPopupWindow* parent = window->FParentWindow;
    const int32_t index = EntryIndexOf(parent, window->FParentItem);
    if (index < 0)
      break;
    parent->SelectItem(index, ccatNone);
    window = parent;
  }
}

void TVYRMenuPopupLooper::SetDelayWindow(TVYRMenuWindow* AWindow)
{
  FShowDelayTimer->SetEnabled(false);
  if (FDelayWindow)
    FDelayWindow->RemoveFreeNotification(this);
  FDelayWindow = AWindow;
  if (!AWindow)
    return;
  FDelayIndex = AWindow->SelectedIndex();
  AWindow->FreeNotification(this);
  FShowDelayTimer->Restart();
}

void TVYRMenuPopupLooper::ShowDelayTimerHandler(TObject*)
{
  FShowDelayTimer->SetEnabled(false);
  TVYRMenuWindow* window = FDelayWindow;
  if (window && window->HasSelection() && window->SelectedIndex() == FDelayIndex)
    DoShowPopup(window);
  if (FDelayWindow)
    FDelayWindow->RemoveFreeNotification(this);
  FDelayWindow = nullptr;
}

bool TVYRMenuPopupLooper::WndProc(TVYRMenuWindow* AWindow, TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_CAPTURECHANGED:
    if (!FGrabbingInput)
      CloseMenu(FRootWindow);
    return false;
  case CM_MENUCLICKED:
    return DoShowPopup(AWindow);
  case CM_MENUSELECTED:
    UpdateSelection(AWindow);
    SetDelayWindow(AWindow);
    return false;
  case CM_MENUGRABINPUT:
    DoGrabInput();
    return false;
  default:
    return false;
  }
}

void TVYRMenuPopupLooper::ProcessMessage(MSG& AMsg)
{
  switch (AMsg.message)
  {
  case WM_QUIT:
    // Taken here, the quit would be lost: the menu closes and the quit is posted again.
    DoCloseMenu(nullptr);
    FQuitPending = true;
    FQuitCode = static_cast<int32_t>(AMsg.wParam);
    return;
  case WM_CLOSE:
  case CM_RELEASE:
    DoCloseMenu(nullptr);
    break;
  default:
    if (AMsg.message >= WM_KEYFIRST && AMsg.message <= WM_UNICHAR)
    {
      FStack.back()->Perform(AMsg.message, AMsg.wParam, AMsg.lParam);
      return;
    }
    break;
  }
  TranslateMessage(&AMsg);
  DispatchMessageW(&AMsg);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuPopupLooperImpl

TVYRMenuPopupLooperImpl::TVYRMenuPopupLooperImpl(TVYRMenuPopupWindow* ARootWindow) : TVYRMenuPopupLooper(ARootWindow)
{
  FActionUpdateTimer = New<TVYRTimer>([this](TObject* ASender) { ActionUpdateTimerHandler(ASender); }, 1000, false);
}

void TVYRMenuPopupLooperImpl::BeforeDestruction()
{
  FreeAndNil(FActionUpdateTimer);
  TVYRMenuPopupLooper::BeforeDestruction();
}

void TVYRMenuPopupLooperImpl::RunLoop()
{
  while (IsInLoop())
  {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      ProcessMessage(msg);
    else
    {
      bool done = true;
      DoIdle(done);
    }
  }
}

void TVYRMenuPopupLooperImpl::UpdateActions()
{
  if (!Screen)
    return;
  for (int32_t i = Screen->CustomFormCount() - 1; i >= 0; --i)
  {
    if (i >= Screen->CustomFormCount())
      continue;
    TCustomForm* form = Screen->CustomForms(i);
    if (form->HandleAllocated() && IsWindowVisible(form->Handle()) && IsWindowEnabled(form->Handle()))
      form->Perform(CM_UPDATEACTIONS);
  }
}

void TVYRMenuPopupLooperImpl::ActionUpdateTimerHandler(TObject*)
{
  FActionUpdateTimer->SetEnabled(false);
  try
  {
    UpdateActions();
  }
  catch (...)
  {
    if (Application)
      Application->HandleException(this);
  }
}

void TVYRMenuPopupLooperImpl::DoIdle(bool& ADone)
{
  if (Application)
  {
    TVYRMenuWindow* top = FStack.back();
    if (TVYRMenuWindow::TItemInfo* entry = top->GetSelectedItemInfo())
    {
      String hint = GetLongHint(entry->Item->Hint());
      if (Application->HintShortCuts())
        hint = vyMenuAppendShortCut(hint, entry->Item->ShortCut());
      Application->SetHint(hint);
    }
    else
    {
      Application->SetHint(String());
      Application->CancelHint();
    }
  }
  ADone = true;
  try
  {
    if (Application && Application->OnIdle)
      Application->OnIdle(this, ADone);
  }
  catch (...)
  {
    if (Application)
      Application->HandleException(this);
  }
  if (ADone && Application)
  {
    try
    {
      const int32_t delay = Application->ActionUpdateDelay();
      if (delay <= 0)
        UpdateActions();
      else if (!FActionUpdateTimer->Enabled())
      {
        FActionUpdateTimer->SetInterval(static_cast<uint32_t>(delay));
        FActionUpdateTimer->SetEnabled(true);
      }
    }
    catch (...)
    {
      Application->HandleException(this);
    }
  }
  if (IsMainThread() && CheckSynchronize())
    ADone = false;
  if (ADone && IsInLoop())
    WaitMessage();
}

// ---------------------------------------------------------------------------------------------
// TVYRMainMenu

TVYRMainMenu::TVYRMainMenu(TComponent* AOwner) : TVYRMenuWindow(AOwner)
{
  FStyle = New<TVYRStyleMenu>(static_cast<TPersistent*>(this));
  FStyle->SetTargetDPI(CurrentPPI());
  SetControlStyle(ControlStyle() + csMenuEvents);
  SetAlign(alTop);
  SetAutoSize(true);
}

void TVYRMainMenu::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  // The drop-down belongs to the click that opened it: ending its loop lets that click free it.
  if (FDropDown && FDropDown->Looper())
    FDropDown->Looper()->CloseMenu(nullptr);
  SetMenu(nullptr);
  FreeAndNil(FStyle);
  TVYRMenuWindow::BeforeDestruction();
}

void TVYRMainMenu::SetMenu(TVYRPopupMenu* AValue)
{
  if (AValue == FMenu)
    return;
  if (FMenu)
  {
    FMenu->RemoveFreeNotification(this);
    FMenu->OnChange = nullptr;
  }
  FMenu = AValue;
  if (FMenu)
  {
    FMenu->FreeNotification(this);
    FMenu->OnChange = [this](TObject*, TMenuItem*, bool) { Rebuild(); };
  }
  Rebuild();
}

void TVYRMainMenu::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRMenuWindow::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FMenu)
  {
    FMenu = nullptr;
    Rebuild();
  }
}

void TVYRMainMenu::Rebuild()
{
  FItems.clear();
  FDefaultIndex = -1;
  FSelectedIndex = -1;
  FTopIndex = 0;
  FVisibleCount = 0;
  if (!ComponentState().Contains(csDestroying) && FMenu)
  {
    FMenu->ScaleForDpi(CurrentPPI());
    TMenuItem* root = FMenu->Items();
    for (int32_t i = 0; i < root->Count(); ++i)
      AddMenuItem(root->Items(i));
  }
  if (ComponentState().Contains(csDestroying))
    return;
  CalculateMetrics();
  CalculateLayout();
  AdjustSize();
  Invalidate();
}

void TVYRMainMenu::Localize(const String&, const String&)
{
  // Item captions change while the language is applied: the bar is rebuilt once that is done.
  if (FMenu)
    TVYRMainThread::RunPostponed([this] { Rebuild(); }, this);
}

void TVYRMainMenu::ResourceChanged(TObject*, TVYRResource*)
{
  if (ComponentState().Contains(csDestroying))
    return;
  CalculateMetrics();
  CalculateLayout();
  AdjustSize();
  Invalidate();
}

void TVYRMainMenu::CheckShortCut(TMessage& AMessage, bool& AHandled)
{
  const uint16_t key = static_cast<uint16_t>(AMessage.WParam);
  const TShiftState shift = KeyboardStateToShiftState();
  if (key == VK_F10 && !shift.Contains(ssShift) && !shift.Contains(ssAlt) && !shift.Contains(ssCtrl))
  {
    AHandled = true;
    if (FDropDown && FDropDown->Looper())
      FDropDown->Looper()->CloseMenu(nullptr);
    else
      SelectItem(0, ccatKeyboard);
    return;
  }
  AHandled = FMenu && FMenu->IsShortCut(ShortCut(key, shift));
}

bool TVYRMainMenu::HasGlyph(TMenuItem* AItem)
{
  if (AItem->ImageIndex() >= 0 || AItem->HasBitmap())
    return true;
  TComPtr<IVYRGlyph> glyph;
  return Supports(static_cast<TObject*>(AItem), glyph) && glyph->GetGlyph() && !glyph->GetGlyph()->Empty();
}

TSize TVYRMainMenu::CalculateSize(TCanvas* ACanvas, TItemInfo& AItem)
{
  int32_t width = FStyle->MeasureWidth(ACanvas, AItem.Item->Caption(), 0, false);
  if (HasGlyph(AItem.Item))
    width += FStyle->Scale(16) + (AItem.Item->Caption().empty() ? 0 : FStyle->Scale(2));
  return TSize(width, FStyle->GetItemHeight());
}

TSize TVYRMainMenu::CalculateAutoSize()
{
  return TSize(1, FStyle->GetItemHeight());
}

void TVYRMainMenu::CalculateLayout()
{
  // Side by side, all in view: the bar does not scroll.
  int32_t x = FContentMargins.Left;
  for (TItemInfo& entry : FItems)
  {
    entry.Bounds = TRect(x, FContentMargins.Top, x + entry.Size.cx, FContentMargins.Top + entry.Size.cy);
    x += entry.Size.cx;
  }
  FTopIndex = 0;
  FVisibleCount = Count();
}

bool TVYRMainMenu::CanAutoSize(int32_t&, int32_t& ANewHeight)
{
  ANewHeight = CalculateAutoSize().cy;
  return true;
}

void TVYRMainMenu::AdjustSize()
{
  if (!HandleAllocated() || ComponentState().Contains(csDestroying))
    return;
  SetBounds(Left(), Top(), Width(), CalculateAutoSize().cy);
  CalculateLayout();
}

void TVYRMainMenu::Resize()
{
  TVYRMenuWindow::Resize();
  CalculateLayout();
}

TRect TVYRMainMenu::CalculatePopupBounds(const TSize& ASize, TVYRMenuPopupWindow* AChild)
{
  // Under its entry, never above the bar: cut at the work area's bottom (the drop-down scrolls)
  // and moved left when it passes the right edge.
  const TPoint origin = ClientOrigin();
  const TRect work = MonitorGetWorkArea(origin);
  const int32_t index = AChild ? EntryIndexOf(this, AChild->ParentItem()) : -1;
  int32_t left = origin.X + (index >= 0 ? FItems[index].Bounds.Left : 0);
  const int32_t top = origin.Y + Height();
  if (left + ASize.cx > work.Right)
    left = std::max<int32_t>(work.Right - ASize.cx, work.Left);
  return TRect(left, top, left + ASize.cx, std::max(top, std::min(top + ASize.cy, work.Bottom)));
}

uint16_t TVYRMainMenu::TranslateKey(uint16_t AKey, TShiftState)
{
  // The entries run from left to right: the base's previous and next are Left and Right here.
  switch (AKey)
  {
  case VK_LEFT:
    return VK_UP;
  case VK_RIGHT:
    return VK_DOWN;
  case VK_UP:
    return VK_LEFT;
  case VK_DOWN:
    return VK_RIGHT;
  default:
    return AKey;
  }
}

void TVYRMainMenu::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (AKey == VK_ESCAPE)
  {
    if (TCustomForm* form = GetParentForm(this))
      form->SelectNext(nullptr, true, true);
    return;
  }
  TVYRMenuWindow::KeyDown(AKey, AShift);
}

void TVYRMainMenu::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRMenuWindow::MouseDown(AButton, AShift, X, Y);
  if (CanFocus() && !Focused())
    SetFocus();
}

void TVYRMainMenu::SelectItemOnMouseMove(int32_t AIndex)
{
  // While the user walks the bar, leaving the entries keeps the one whose drop-down is open.
  if (AIndex < 0 && IsInPopupMode())
    return;
  TVYRMenuWindow::SelectItemOnMouseMove(AIndex);
}

void TVYRMainMenu::Paint()
{
  if (ComponentState().Contains(csDestroying))
    return;
  TCanvas* canvas = Canvas();
  FStyle->DrawBackground(canvas, GetClientRect(), false);
  const int32_t indent = 2 * FStyle->Scale(2);
  const int32_t glyphWidth = FStyle->Scale(16);
  for (int32_t i = 0; i < Count(); ++i)
  {
    const TItemInfo& entry = FItems[i];
    TMenuItem* item = entry.Item;
    const bool selected = i == FSelectedIndex;
    FStyle->DrawBackground(canvas, entry.Bounds, selected);
    TRect r(entry.Bounds.Left + indent, entry.Bounds.Top, entry.Bounds.Right - indent, entry.Bounds.Bottom);
    if (item->Caption().empty())
    {
      FStyle->DrawItemImage(canvas, r, item, selected);
      continue;
    }
    if (HasGlyph(item))
    {
      FStyle->DrawItemImage(canvas, TRect(r.Left, r.Top, r.Left + glyphWidth, r.Bottom), item, selected);
      r.Left += glyphWidth + FStyle->Scale(2);
    }
    FStyle->AssignFontParams(canvas, selected, item->Default(), item->Enabled());
    FStyle->DrawText(canvas, r, item->Caption());
  }
}

void TVYRMainMenu::OpenSelected(TMessage& AMessage)
{
  TItemInfo* entry = GetSelectedItemInfo();
  if (!entry)
  {
    FPopupMode = false;
    return;
  }
  if (!FPopupMode && !entry->HasSubMenu)
  {
    if (FMenu)
      FMenu->DoSelect(entry->Item);
    return;
  }
  TMenuItem* item = entry->Item;
  // The application may fill the submenu now (and so rebuild the bar).
  item->Click();
  const int32_t index = EntryIndexOf(this, item);
  if (index < 0 || !FMenu)
  {
    FPopupMode = false;
    return;
  }
  {
    TFreeGuard<TVYRMenuPopupWindow> dropDown(New<TVYRMenuPopupWindow>(this, FMenu, &FItems[index]));
    FDropDown = dropDown.Get();
    TLeaveGuard cleared([this] { FDropDown = nullptr; });
    // Runs the drop-down's menu loop until it closes.
    dropDown->Popup(TRect());
    if (HasSelection() && FItems[FSelectedIndex].Item == item)
    {
      FPopupMode = false;
      FDropDown = nullptr;
      UpdateMouseMove();
    }
  }
  // The user moved on to another entry: its drop-down opens next.
  if (FPopupMode && HandleAllocated())
    PostMessageW(Handle(), CM_MENUCLICKED, AMessage.WParam, AMessage.LParam);
}

void TVYRMainMenu::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_GETDLGCODE:
    AMessage.Result = DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    return;
  case WM_SYSCOMMAND:
    if ((AMessage.WParam & 0xFFF0) != SC_KEYMENU)
      break;
    // Alt+Space and Alt+- (the window menus) stay with the form, which the answer 0 tells.
    if (AMessage.LParam == VK_SPACE || AMessage.LParam == L'-' || GetCapture())
    {
      AMessage.Result = 0;
      return;
    }
    {
      // Alt alone selects the first entry, Alt+letter opens the entry it marks.
      if (Screen && Screen->FocusedForm() == GetParentForm(this) && Application && Application->ModalLevel() == 0 &&
          Enabled() && Showing())
      {
        if (AMessage.LParam == 0)
          SelectItem(0, ccatKeyboard);
        else
        {
          Char key = static_cast<Char>(AMessage.LParam);
          KeyChar(key);
        }
      }
      AMessage.Result = 1;
      return;
    }
  case CM_MENUSELECTED:
    TVYRMenuWindow::WndProc(AMessage);
    // While the user walks the bar, or a key reaches an entry with a submenu, the entry opens.
    // Outside popup mode a plain entry waits for its own click: reaching it chooses nothing.
    if (HasSelection() && HandleAllocated() &&
        (IsInPopupMode() || (AMessage.WParam == ccatKeyboard && FItems[FSelectedIndex].HasSubMenu)))
      PostMessageW(Handle(), CM_MENUCLICKED, AMessage.WParam, reinterpret_cast<LPARAM>(FItems[FSelectedIndex].Item));
    return;
  case CM_MENUCLICKED:
    if (!FDropDown)
      OpenSelected(AMessage);
    else if (TItemInfo* entry = GetSelectedItemInfo())
    {
      if (entry->Item != FDropDown->ParentItem())
      {
        // Another entry: the open drop-down closes and the click that opened it opens this one.
        FPopupMode = true;
        if (FDropDown->Looper())
          FDropDown->Looper()->CloseMenu(nullptr);
      }
      else if (!entry->HasSubMenu && FDropDown->Looper())
        // A plain entry reached while walking the bar is chosen by its click.
        FDropDown->Looper()->CloseMenuOnSelect(entry->Item);
    }
    return;
  case CM_EXIT:
    if (!FDropDown)
    {
      FPopupMode = false;
      SelectItem(-1, ccatNone);
    }
    break;
  case CM_SCALECHANGED:
    TVYRMenuWindow::WndProc(AMessage);
    FStyle->SetTargetDPI(CurrentPPI());
    if (FMenu)
      FMenu->ScaleForDpi(CurrentPPI());
    CalculateMetrics();
    AdjustSize();
    return;
  default:
    break;
  }
  TVYRMenuWindow::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// Routines

String vyMenuAppendShortCut(const String& AText, TShortCut AShortCut)
{
  if (AShortCut == 0)
    return AText;
  const String shortCut = TVYRShortCut::ToText(AShortCut);
  if (AText.empty())
    return shortCut;
  return Format(L"%s (%s)", {AText, shortCut});
}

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
  RegisterClass(TVYRMenuItem::StaticClass());
  RegisterClass(TVYRMenuItemLink::StaticClass());
  RegisterClass(TVYRMenuListItem::StaticClass());
  RegisterClass(TVYRMainMenu::StaticClass());
}

void VYR_UI_Menus_Finalization()
{
  delete ExpandingMenus;
  ExpandingMenus = nullptr;
  vyMenuWindowRunner = nullptr;
}
