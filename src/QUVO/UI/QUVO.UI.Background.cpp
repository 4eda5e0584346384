/*
 * Lays out and paints the background of a dialog: a caption bar with a brand picture and search
 * button, a menu column, a content area and a footer that lines up its buttons. The panel leaves
 * geometry and drawing to a view info, which turns the client rectangle into areas for the current
 * DPI; the panel then places its children in them and paints. Colours, fonts and pictures sit in
 * one shared, reference-counted object that loads with the first view info and unloads with the
 * last. When dark mode or the colour scheme changes, that object must reload before the panels
 * fetch their pictures again.
 */
#include "QUVO.UI.Background.h"

#include "System.Classes.Filer.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TQUVODialogResources, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TQUVOBackgroundViewInfo, TObject)
VYR_IMPLEMENT_CLASS_F(TQUVOBackgroundControl, TVYRCollectionItem, &CollectionItemFactory<TQUVOBackgroundControl>)

VYR_PUBLISHED_BEGIN(TQUVOBackgroundControl)
  VYR_PROPERTY(Alignment).Default(taRightJustify),
  VYR_PROPERTY(Control),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TQUVOBackgroundControls, TVYRCollection)
VYR_IMPLEMENT_CLASS(TQUVOBackgroundSearchButtonViewInfo, TVYRCustomDropDownEditButtonSubClass)
VYR_IMPLEMENT_CLASS_F(TQUVOBackgroundSearchButton, TVYRUIInsightButton, &ComponentFactory<TQUVOBackgroundSearchButton>)
VYR_IMPLEMENT_CLASS_F(TQUVOBackground, TVYRContainer, &ComponentFactory<TQUVOBackground>)

VYR_PUBLISHED_BEGIN(TQUVOBackground)
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Description),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(MenuAreaWidth).Default(0),
  VYR_PROPERTY(ShowCaption).Default(true),
  VYR_PROPERTY(ShowFooter).Default(true),
  VYR_PROPERTY(ShowSearchBox).Default(false),
  VYR_PROPERTY(FooterControls),
  VYR_PROPERTY_FIELD(OnResourceChanged, OnResourceChanged),
VYR_PUBLISHED_END

namespace
{
// The one resources object, made on first use by GetDialogResources. This pointer does not count
// as a reference: when the last panel goes, the pictures are unloaded but the object stays for the
// next panel, until the finalization step takes it.
TQUVODialogResources* GDialogResources = nullptr;

// A bare key code with no modifier bits, so F6 works without Ctrl, Shift or Alt.
constexpr TShortCut SearchShortCut = VK_F6;
// Footer controls are parked this far down while the footer is hidden.
constexpr int32_t HiddenFooterTop = 16383;

// TColor keeps red in the lowest byte, the reverse of the usual written order: RGBColor(1, 2, 3)
// gives 0x030201.
constexpr TColor RGBColor(uint8_t R, uint8_t G, uint8_t B)
{
  return TColor(uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16);
}

// The caller owns the result. Until loading has succeeded the guard owns it, so a resource that is
// absent or damaged raises an exception without leaking the set.
TVYRSkinImageSet* LoadPicture(const String& AName)
{
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  set->LoadFromResource(HInstance, AName, RT_RCDATA);
  return set.Release();
}

// Used for error texts, where the panel may be null; that gives an empty name and not a second
// failure.
String ControlName(TComponent* AComponent)
{
  return AComponent ? AComponent->Name() : String();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TQUVODialogResources

TQUVODialogResources::TQUVODialogResources()
    : FAccentColor(RGBColor(192, 192, 192)),
      FCaptionFont(New<TFont>()),
      FContentColor(RGBColor(227, 227, 227)),
      FDescriptionFont(New<TFont>()),
      FMenuAreaColor(RGBColor(255, 255, 255)),
      FMenuAreaSeparatorColor(RGBColor(192, 192, 192))
{
  // These values, like the colours above, hold until LoadConfig reads the theme. The grey and
  // white colours are the same ones LoadConfig falls back on.
  FCaptionFont->SetColor(clWhite);
  FCaptionFont->SetSize(11);
  FCaptionFont->SetStyle(TFontStyles{fsBold});
  FDescriptionFont->SetHeight(9);
}

// Pictures and listener entry have already gone in BeforeDestruction. The fonts are left until
// here because they survive each unload and are merely read again on the next load.
TQUVODialogResources::~TQUVODialogResources()
{
  FreeAndNil(FDescriptionFont);
  FreeAndNil(FCaptionFont);
}

void TQUVODialogResources::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  // Registered before any panel, so the pictures are new when the panels hear the change.
  TVYRApplication::ListenerAdd(static_cast<IVYRApplicationListener*>(this));
  // Remembers the registration so that it is undone once: Orphan may already have removed the
  // listener by the time BeforeDestruction runs.
  FListening = true;
}

void TQUVODialogResources::BeforeDestruction()
{
  if (FListening)
    TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this));
  FListening = false;
  FinalizeResources();
  TVYRUnknownObject::BeforeDestruction();
}

// Called at module shutdown while view infos still hold references. It leaves the listener list
// while that list still exists, and marks the object so that the last ReferenceRemove frees it.
void TQUVODialogResources::Orphan()
{
  if (FListening)
    TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this));
  FListening = false;
  FOrphaned = true;
}

// Only the step from 0 to 1 loads. A second panel raises the count to 2 and shares what is there.
void TQUVODialogResources::ReferenceAdd()
{
  if (FReferenceCount++ == 0)
    InitializeResources();
}

// Going from 2 to 1 changes nothing else; going from 1 to 0 unloads the pictures. For an orphaned
// object that last release also destroys it, so a caller must not use its pointer afterwards.
void TQUVODialogResources::ReferenceRemove()
{
  if (--FReferenceCount > 0)
    return;
  FinalizeResources();
  // Outlived the module's shutdown: the last layout lets it go.
  if (FOrphaned)
    Free();
}

void TQUVODialogResources::InitializeResources()
{
  if (FLoaded)
    return;
  // Set before the loading starts, because FinalizeResources does nothing while this is false. If
  // it were set at the end, the guard below could not clean up a half-finished load, such as a
  // brand picture whose search picture then failed.
  FLoaded = true;
  TFailureGuard unload([this] { FinalizeResources(); });
  // Serves two purposes: in capitals it completes the resource name, as in BRANDBOX_IMAGE_DARK,
  // and as it stands it names the section of the config. The search picture is the same for both
  // themes.
  const String theme = TVYRApplication::IsDarkMode() ? L"Dark" : L"Light";
  FImageBrand = LoadPicture(L"BRANDBOX_IMAGE_" + vyUpperCase(theme));
  FImageSearch = LoadPicture(L"BRANDBOX_SEARCH");
  TFreeGuard<TVYRIniFile> config(New<TVYRIniFile>());
  config->LoadFromResource(HInstance, L"BRANDBOX_CONFIG", RT_RCDATA);
  LoadConfig(config.Get(), theme, TVYRApplication::ColorSchema());
  unload.Dismiss();
}

// Reads the theme's section and then tints the result with the user's colour scheme. A colour
// missing from the section falls back to its built-in value. Since the colours are read afresh
// each time, the tint of an earlier scheme does not build up in them.
void TQUVODialogResources::LoadConfig(TVYRIniFile* AConfig, const String& ATheme, const TVYRColorSchema& ASchema)
{
  TVYRIniFileSection* section = AConfig->GetSection(ATheme, true);
  FAccentColor = section->ReadColor(L"Accent", RGBColor(192, 192, 192));
  FContentColor = section->ReadColor(L"Content", RGBColor(227, 227, 227));
  FMenuAreaColor = section->ReadColor(L"MenuArea", RGBColor(255, 255, 255));
  FMenuAreaSeparatorColor = section->ReadColor(L"MenuAreaSeparator", RGBColor(192, 192, 192));
  section->ReadFont(L"Caption", FCaptionFont);
  section->ReadFont(L"Description", FDescriptionFont);
  FColorSchema = ASchema;
  if (FColorSchema.IsAssigned())
  {
    TVYRColors::ApplyColorSchema(FAccentColor, FColorSchema);
    TVYRColors::ApplyColorSchema(FContentColor, FColorSchema);
    TVYRColors::ApplyColorSchema(FMenuAreaColor, FColorSchema);
    TVYRColors::ApplyColorSchema(FMenuAreaSeparatorColor, FColorSchema);
    TVYRColors::ApplyColorSchema(FCaptionFont, FColorSchema);
    TVYRColors::ApplyColorSchema(FDescriptionFont, FColorSchema);
  }
}

// Clears the flag first, so a second call returns at once. View infos hold references of their own
// on the picture items they took from these sets, and exchange them in UpdateResources.
void TQUVODialogResources::FinalizeResources()
{
  if (!FLoaded)
    return;
  FLoaded = false;
  FreeAndNil(FImageBrand);
  FreeAndNil(FImageSearch);
}

// Does nothing while unloaded, since the next first reference reads the current theme anyway.
// Otherwise it unloads and loads again without touching the reference count, so the panels keep
// their hold on the object.
void TQUVODialogResources::ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges)
{
  if (!FLoaded || !(AChanges.Contains(vyDarkMode) || AChanges.Contains(vyColorSchema)))
    return;
  FinalizeResources();
  InitializeResources();
}

// Hands out the object without counting a reference; the caller has to call ReferenceAdd before it
// reads any pictures.
TQUVODialogResources* GetDialogResources()
{
  if (!GDialogResources)
    GDialogResources = New<TQUVODialogResources>();
  return GDialogResources;
}

// ---------------------------------------------------------------------------------------------
// TQUVOBackgroundViewInfo

TQUVOBackgroundViewInfo::TQUVOBackgroundViewInfo(TQUVOBackground* AOwner) : FOwner(AOwner)
{
  FResources = GetDialogResources();
  // Must come before the next two calls, because the first reference is what loads the pictures
  // and fonts they read.
  FResources->ReferenceAdd();
  UpdateResources();
  CalculateMetrics();
}

void TQUVOBackgroundViewInfo::BeforeDestruction()
{
  // The picture items are released before the shared object, since giving up the last reference
  // there frees the sets they came from. The member is cleared before ReferenceRemove because that
  // call may destroy the object.
  SetImageField(FImageBrand, nullptr);
  SetImageField(FSearchImage, nullptr);
  if (TQUVODialogResources* resources = FResources)
  {
    FResources = nullptr;
    resources->ReferenceRemove();
  }
  TObject::BeforeDestruction();
}

// Converts a length given for 96 DPI. MulDiv rounds to the nearest whole number: 10 becomes 15 at
// 144 DPI, and at 120 DPI 12.5 becomes 13.
int32_t TQUVOBackgroundViewInfo::Scale(int32_t AValue) const
{
  return MulDiv(AValue, FTargetDPI, 96);
}

// Gives 1.3 pixels per 96 DPI, with exact halves rounded to the even number. At 96 DPI 1248 / 960
// leaves 288, so the result is 1; at 144 DPI 1872 / 960 leaves 912 and is rounded up to 2; at 480
// DPI the value is 6.5 and stays at 6.
int32_t TQUVOBackgroundViewInfo::GetAccentHeight(int32_t ADpi)
{
  // In integers: 1.3 has no exact binary form, and 480 DPI lies exactly on a half.
  const int32_t numerator = ADpi * 13;
  int32_t result = numerator / 960;
  const int32_t twice = (numerator % 960) * 2;
  if (twice > 960 || (twice == 960 && (result & 1) != 0))
    ++result;
  return result;
}

// Renews pictures and font heights but not the areas, so Calculate has to follow, as it does in
// BoundsChanged.
void TQUVOBackgroundViewInfo::SetTargetDPI(int32_t ADpi)
{
  if (ADpi == FTargetDPI)
    return;
  FTargetDPI = ADpi;
  UpdateResources();
  CalculateMetrics();
}

// Takes the new reference before dropping the old one, and stores the new item before the release,
// so the field never names an item that has been given up. Null is allowed on either side.
void TQUVOBackgroundViewInfo::SetImageField(TVYRSkinImageSetItem*& AField, TVYRSkinImageSetItem* AItem)
{
  if (AField == AItem)
    return;
  if (AItem)
    AItem->ReferenceAdd();
  TVYRSkinImageSetItem* previous = AField;
  AField = AItem;
  if (previous)
    previous->ReferenceRemove();
}

// Picks the picture variant for the current DPI and colour scheme. If a set is not loaded the
// field becomes null, and Calculate then reserves no room for that picture.
void TQUVOBackgroundViewInfo::UpdateResources()
{
  TVYRSkinImageSet* brand = FResources->ImageBrand();
  TVYRSkinImageSet* search = FResources->ImageSearch();
  SetImageField(FImageBrand, brand ? brand->Get(FTargetDPI, FResources->ColorSchema()) : nullptr);
  SetImageField(FSearchImage, search ? search->Get(FTargetDPI, FResources->ColorSchema()) : nullptr);
}

// The shared fonts hold heights for 96 DPI and must not be changed, as panels on other monitors
// use them too, so a copy is scaled. A height of -15 becomes -23 at 144 DPI.
void TQUVOBackgroundViewInfo::PrepareFont(TFont* ATarget, TFont* ASource) const
{
  ATarget->Assign(ASource);
  ATarget->SetHeight(Scale(ASource->Height()));
}

// Measures with the same PrepareFont that DrawCaption uses, so the room reserved for the text fits
// the text that is drawn.
void TQUVOBackgroundViewInfo::CalculateMetrics()
{
  TFreeGuard<TFont> font(New<TFont>());
  PrepareFont(font.Get(), FResources->CaptionFont());
  FCaptionFontHeight = vyFontHeight(font.Get());
  PrepareFont(font.Get(), FResources->DescriptionFont());
  FDescriptionFontHeight = vyFontHeight(font.Get());
}

// Cuts the strips off one after another and leaves the rest as content. For a panel of 600 by 400
// at 96 DPI with a caption of 60, a footer of 40 and a menu width of 150, the content area ends up
// as (150, 60, 600, 360). Areas that are switched off stay empty, which the drawing methods take
// as the sign to skip them.
void TQUVOBackgroundViewInfo::Calculate(const TRect& R)
{
  FBounds = R;
  FContentArea = R;
  FAccentArea = TRect();
  FImageBrandArea = TRect();
  FCaptionTextArea = TRect();
  FCaptionBar = TRect();
  FSearchButtonArea = TRect();

  if (FOwner->ShowCaption())
  {
    FCaptionBar = TRect(R.Left, R.Top, R.Right, R.Top + GetCaptionHeight());
    FContentArea.Top = FCaptionBar.Bottom;
    // The accent strip lies inside the bar, along its lower edge, so it is also taken off the area
    // for picture and text.
    FAccentArea = TRect(FCaptionBar.Left, FCaptionBar.Bottom - GetAccentHeight(FTargetDPI), FCaptionBar.Right, FCaptionBar.Bottom);
    FCaptionTextArea = FCaptionBar;
    FCaptionTextArea.Bottom = FAccentArea.Top;

    if (FImageBrand)
    {
      // If the text area is 59 high and the picture 39, the gap above is 10 and the picture also
      // starts 10 from the left. The text area then begins at the picture's right edge.
      FImageBrandArea = TVYRRectHelper::CenterVertStrip(FCaptionTextArea, FImageBrand->FrameHeight());
      // The same gap to the left as to the top.
      FImageBrandArea.Left = FCaptionTextArea.Left + (FImageBrandArea.Top - FCaptionTextArea.Top);
      FImageBrandArea.Right = FImageBrandArea.Left + FImageBrand->FrameWidth();
      FCaptionTextArea.Left = FImageBrandArea.Right;
    }
    if (FOwner->ShowSearchBox() && FSearchImage)
    {
      FSearchButtonArea = TVYRRectHelper::CenterVertStrip(FCaptionTextArea, FSearchImage->FrameHeight());
      // Placed from the right edge inwards: with the text area ending at 600 and a picture 32
      // wide, the button spans 558 to 590 at 96 DPI and the text ends at 558.
      FSearchButtonArea.Right = FCaptionTextArea.Right - Scale(10);
      FSearchButtonArea.Left = FSearchButtonArea.Right - FSearchImage->FrameWidth();
      FCaptionTextArea.Right = FSearchButtonArea.Left;
    }
    // The space that would lie above a single caption line is also kept at both sides. A height of
    // 59 and a font of 15 give (59 - 15) / 2 = 22.
    const int32_t indent = (FCaptionTextArea.Height() - FCaptionFontHeight) / 2;
    FCaptionTextArea.Left += indent;
    FCaptionTextArea.Right -= indent;
  }

  FFooter = TRect();
  // Hiding the footer moves the area for its controls far below the panel and does not touch the
  // controls' own Visible, so they return unchanged when the footer is shown again.
  if (FOwner->ShowFooter())
  {
    FFooter = TRect(R.Left, R.Bottom - GetFooterHeight(), R.Right, R.Bottom);
    FFooterControlArea = TRect(FFooter.Left + Scale(10), FFooter.Top + 2, FFooter.Right - Scale(10), FFooter.Bottom);
    FContentArea.Bottom = FFooter.Top;
  }
  else
    FFooterControlArea = TRect(R.Left, HiddenFooterTop, R.Right, HiddenFooterTop + GetFooterHeight());

  FMenuArea = TRect();
  // Comes last so that the menu column runs only between caption and footer. The width is stored
  // for 96 DPI: 150 takes 225 pixels at 144 DPI. Zero or less means no column.
  if (FOwner->MenuAreaWidth() > 0)
  {
    FMenuArea = TRect(FContentArea.Left, FContentArea.Top, FContentArea.Left + Scale(FOwner->MenuAreaWidth()), FContentArea.Bottom);
    FContentArea.Left = FMenuArea.Right;
  }
}

// Works from the panel's switches and not from the calculated areas, so it can be asked before
// Calculate has run. With a caption of 60 and a footer of 40 at 96 DPI, a client area of 600 by
// 400 becomes (10, 70, 590, 350).
void TQUVOBackgroundViewInfo::AdjustClientRect(TRect& R)
{
  const int32_t margin = Scale(10);
  R = TRect(R.Left + margin, R.Top + margin, R.Right - margin, R.Bottom - margin);
  if (FOwner->ShowCaption())
    R.Top += GetCaptionHeight();
  if (FOwner->ShowFooter())
    R.Bottom -= GetFooterHeight();
}

// Needs the areas of an earlier Calculate. They do not overlap, and those outside the part being
// repainted are skipped.
void TQUVOBackgroundViewInfo::Draw(TCanvas* ACanvas)
{
  DrawCaption(ACanvas);
  DrawFooter(ACanvas);
  DrawMenuArea(ACanvas);
  if (!FContentArea.IsEmpty() && vyRectVisible(ACanvas, FContentArea))
  {
    ACanvas->Brush()->SetStyle(bsSolid);
    ACanvas->Brush()->SetColor(FResources->ContentColor());
    ACanvas->FillRect(FContentArea);
  }
}

// Does not fill the bar: what shows behind picture and text was drawn over the whole panel by
// Paint just before.
void TQUVOBackgroundViewInfo::DrawCaption(TCanvas* ACanvas)
{
  if (FCaptionBar.IsEmpty())
    return;
  if (!FAccentArea.IsEmpty() && vyRectVisible(ACanvas, FAccentArea))
  {
    ACanvas->Brush()->SetStyle(bsSolid);
    ACanvas->Brush()->SetColor(FResources->AccentColor());
    ACanvas->FillRect(FAccentArea);
  }
  if (FImageBrand && !FImageBrandArea.IsEmpty() && vyRectVisible(ACanvas, FImageBrandArea))
    FImageBrand->Draw(ACanvas, FImageBrandArea, 0, 255);

  const String& caption = FOwner->Caption();
  // Without a caption the description is not drawn either.
  if (caption.empty())
    return;
  const String& description = FOwner->Description();
  TRect captionRect;
  TRect descriptionRect;
  if (!description.empty())
  {
    // Both lines are centred as one block. With heights of 15 and 12 in an area of 59, the block
    // is 27 high and starts 16 down; the caption takes the first 15 and the description the rest.
    const TRect block = TVYRRectHelper::CenterVertStrip(FCaptionTextArea, FCaptionFontHeight + FDescriptionFontHeight);
    descriptionRect = TRect(block.Left, block.Bottom - FDescriptionFontHeight, block.Right, block.Bottom);
    captionRect = TRect(block.Left, block.Top, block.Right, block.Top + FCaptionFontHeight);
  }
  else
    captionRect = TVYRRectHelper::CenterVertStrip(FCaptionTextArea, FCaptionFontHeight);

  // Keeps the text output from painting a box of brush colour behind the letters.
  ACanvas->Brush()->SetStyle(bsClear);
  PrepareFont(ACanvas->Font(), FResources->CaptionFont());
  vyTextDraw(ACanvas, caption, captionRect, taRightJustify, taVerticalCenter, true);
  if (!description.empty())
  {
    PrepareFont(ACanvas->Font(), FResources->DescriptionFont());
    vyTextDraw(ACanvas, description, descriptionRect, taRightJustify, taVerticalCenter, true);
  }
}

void TQUVOBackgroundViewInfo::DrawFooter(TCanvas* ACanvas)
{
  if (FFooter.IsEmpty() || !vyRectVisible(ACanvas, FFooter))
    return;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(FResources->AccentColor());
  ACanvas->FillRect(FFooter);
}

void TQUVOBackgroundViewInfo::DrawMenuArea(TCanvas* ACanvas)
{
  if (FMenuArea.IsEmpty() || !vyRectVisible(ACanvas, FMenuArea))
    return;
  ACanvas->Brush()->SetStyle(bsSolid);
  ACanvas->Brush()->SetColor(FResources->MenuAreaColor());
  ACanvas->FillRect(FMenuArea);
  ACanvas->Brush()->SetColor(FResources->MenuAreaSeparatorColor());
  // The separator is drawn over the fill, along the inner right edge of the column, so it does not
  // widen the area. It is 1 pixel wide at 96 DPI and 2 at 192.
  ACanvas->FillRect(TRect(FMenuArea.Right - Scale(1), FMenuArea.Top, FMenuArea.Right, FMenuArea.Bottom));
}

// ---------------------------------------------------------------------------------------------
// TQUVOBackgroundControl

TQUVOBackgroundControl::TQUVOBackgroundControl(TCollection* ACollection) : TVYRCollectionItem(ACollection)
{
}

// SetControl relies on IsDestroying being true by now. Otherwise clearing the control would make
// it call Free on an item that is already being destroyed.
void TQUVOBackgroundControl::BeforeDestruction()
{
  TVYRCollectionItem::BeforeDestruction();
  SetControl(nullptr);
}

// Null when the item is in no collection, so callers check the result.
TQUVOBackground* TQUVOBackgroundControl::GetBackground() const
{
  auto* controls = static_cast<TQUVOBackgroundControls*>(Collection());
  return controls ? controls->Background() : nullptr;
}

void TQUVOBackgroundControl::Assign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TQUVOBackgroundControl*>(ASource);
  if (!source)
  {
    TVYRCollectionItem::Assign(ASource);
    return;
  }
  SetAlignment(source->Alignment());
  TControl* control = source->Control();
  TQUVOBackground* background = GetBackground();
  // In an inherited form the source's control belongs to the ancestor form. The link must go to
  // this form's own control of the same name, which is looked up through the panel's owner.
  if (control && background && background->ComponentState().Contains(csAncestor) && background->Owner())
    control = dynamic_cast<TControl*>(background->Owner()->FindComponent(control->Name()));
  SetControl(control);
}

// Centring is refused with an exception, since AlignControl only knows how to take space from the
// left or the right end.
void TQUVOBackgroundControl::SetAlignment(TAlignment AValue)
{
  if (AValue != taLeftJustify && AValue != taRightJustify)
    throw EInvalidArgument(L"A footer control is aligned left or right");
  if (FAlignment == AValue)
    return;
  FAlignment = AValue;
  Changed(true);
}

// Checks everything before changing anything, so a refused control leaves the old link in place.
// The control must sit directly on the panel and may be linked only once. Passing null to a linked
// item outside destruction frees the item, so the caller must not touch it afterwards.
void TQUVOBackgroundControl::SetControl(TControl* AValue)
{
  if (FControl == AValue)
    return;
  TQUVOBackground* background = GetBackground();
  if (AValue)
  {
    if (AValue->Parent() != background)
      throw EInvalidArgument(Format(L"The %s must be placed on %s", {ControlName(AValue), ControlName(background)}));
    auto* controls = static_cast<TQUVOBackgroundControls*>(Collection());
    TQUVOBackgroundControl* other = controls ? controls->Find(AValue) : nullptr;
    if (other && other != this)
      throw EInvalidArgument(Format(L"The %s is already linked to the %s", {ControlName(AValue), ControlName(background)}));
  }
  // The panel stops watching the old control before the field is overwritten, as the control's
  // address is gone after that.
  if (FControl && background)
    FControl->RemoveFreeNotification(background);
  FControl = AValue;
  if (FControl)
  {
    // If registering or resetting the anchors fails, the link is undone, so the item does not keep
    // a pointer to a control whose destruction nobody reports.
    TFailureGuard unlink([&] {
      FControl->RemoveFreeNotification(background);
      FControl = nullptr;
    });
    // Asks for the panel to be told when the control is destroyed. That message reaches
    // Notification below, which removes the link before the pointer goes stale.
    FControl->FreeNotification(background);
    ResetControlAnchors();
    unlink.Dismiss();
  }
  if (IsDestroying())
    return;
  if (FControl)
    Changed(true);
  else
    Free();
}

// The footer places its controls itself. An Align or a right or bottom anchor would move them
// again on the next resize, so both are reset on linking and before each placement.
void TQUVOBackgroundControl::ResetControlAnchors()
{
  if (!FControl)
    return;
  if (FControl->Align() != alNone)
    FControl->SetAlign(alNone);
  FControl->SetAnchors(TAnchors{akLeft, akTop});
}

bool TQUVOBackgroundControl::IsVisible() const
{
  return FControl && FControl->Visible();
}

// Clearing the control makes the item free itself, which is why the collection walks backwards
// when it passes this on.
void TQUVOBackgroundControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent && AComponent == FControl)
    SetControl(nullptr);
}

// Takes the control's place out of the area and leaves the rest for the next item. With an area
// from 10 to 590 at 96 DPI, a right-aligned button 75 wide gets 515 to 590 and the next one ends
// at 510. Hidden controls take no room.
void TQUVOBackgroundControl::AlignControl(TRect& AArea)
{
  if (!IsVisible())
    return;
  ResetControlAnchors();
  TQUVOBackground* background = GetBackground();
  const int32_t gap = dpiApply(5, background ? background->CurrentPPI() : 96);
  const int32_t width = FControl->Width();
  const int32_t height = FControl->Height();
  const int32_t top = AArea.Top + (AArea.Height() - height) / 2;
  if (FAlignment == taLeftJustify)
  {
    TVYRControls::AlignControl(FControl, TRect(AArea.Left, top, AArea.Left + width, top + height));
    // Reads the position back from the control, so the remaining area is right even if the control
    // did not take the exact bounds it was offered.
    AArea.Left = FControl->Left() + FControl->Width() + gap;
  }
  else
  {
    TVYRControls::AlignControl(FControl, TRect(AArea.Right - width, top, AArea.Right, top + height));
    AArea.Right = FControl->Left() - gap;
  }
}

// ---------------------------------------------------------------------------------------------
// TQUVOBackgroundControls

TQUVOBackgroundControls::TQUVOBackgroundControls(TQUVOBackground* AOwner)
    : TVYRCollection(TQUVOBackgroundControl::StaticClass()), FOwner(AOwner)
{
}

TPersistent* TQUVOBackgroundControls::GetOwner()
{
  return FOwner;
}

// Null is answered at once, because an item just made by Add has no control yet and would
// otherwise count as a match.
TQUVOBackgroundControl* TQUVOBackgroundControls::Find(TControl* AControl) const
{
  if (!AControl)
    return nullptr;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Control() == AControl)
      return Items(i);
  return nullptr;
}

// Adding a control twice returns the item it already has. The update guard is declared before the
// failure guard, so a refused item is freed while the update is still open.
TQUVOBackgroundControl* TQUVOBackgroundControls::Add(TControl* AControl)
{
  if (!AControl)
    return nullptr;
  if (TQUVOBackgroundControl* existing = Find(AControl))
    return existing;
  TUpdateGuard<TQUVOBackgroundControls> update(this);
  auto* item = static_cast<TQUVOBackgroundControl*>(TVYRCollection::Add());
  // A refused control must not leave an empty link behind, which a form would then store.
  TFailureGuard drop([item] { item->Free(); });
  item->SetControl(AControl);
  drop.Dismiss();
  return item;
}

// Lists the controls as they appear from left to right. Right-aligned items fill from the edge
// inwards, so they are walked backwards: left A, right B, right C, left D gives A, D, C, B.
void TQUVOBackgroundControls::GetTabOrderList(std::vector<TWinControl*>& AList) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Alignment() == taLeftJustify && Items(i)->IsVisible())
      if (auto* control = dynamic_cast<TWinControl*>(Items(i)->Control()))
        AList.push_back(control);
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (Items(i)->Alignment() != taLeftJustify && Items(i)->IsVisible())
      if (auto* control = dynamic_cast<TWinControl*>(Items(i)->Control()))
        AList.push_back(control);
}

void TQUVOBackgroundControls::AlignControls(const TRect& AArea)
{
  // A copy, because each item cuts its own share off it. The order of the items therefore decides
  // their order on screen.
  TRect area = AArea;
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->AlignControl(area);
}

void TQUVOBackgroundControls::Notification(TComponent* AComponent, TOperation AOperation)
{
  // From the last: an item may free itself.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (i < Count())
      Items(i)->Notification(AComponent, AOperation);
}

// A change in the list lays the panel out again, except during the panel's destruction, when its
// children are already going.
void TQUVOBackgroundControls::UpdateCore(TCollectionItem*)
{
  if (FOwner && !FOwner->ComponentState().Contains(csDestroying))
    FOwner->Realign();
}

// ---------------------------------------------------------------------------------------------
// Search button

void TQUVOBackgroundSearchButtonViewInfo::DrawBackground(TCanvas* ACanvas, const TRect& R)
{
  auto* button = dynamic_cast<TQUVOBackgroundSearchButton*>(FOwner);
  TQUVOBackground* background = button ? button->Background() : nullptr;
  if (!background)
    return;
  if (TVYRSkinImageSetItem* picture = background->ViewInfo()->SearchImage())
  {
    // Disabled and active have no frame of their own: the picture falls back to its first.
    const int32_t frame = static_cast<int32_t>(State());
    // The button's state serves as the frame number: with three frames, state 4 would draw frame
    // 0.
    picture->Draw(ACanvas, R, frame < picture->FrameCount() ? frame : 0, 255);
  }
}

TQUVOBackground* TQUVOBackgroundSearchButton::Background() const
{
  return dynamic_cast<TQUVOBackground*>(Parent());
}

TVYRButtonSubClass* TQUVOBackgroundSearchButton::CreateDropDownButton()
{
  return New<TQUVOBackgroundSearchButtonViewInfo>(static_cast<IVYRButtonOwner*>(this));
}

// ---------------------------------------------------------------------------------------------
// TQUVOBackground

TQUVOBackground::TQUVOBackground(TComponent* AOwner) : TVYRContainer(AOwner)
{
  FViewInfo = New<TQUVOBackgroundViewInfo>(this);
  TControlStyle style = ControlStyle();
  style.Include(csAcceptsControls);
  SetControlStyle(style);
  FFooterControls = New<TQUVOBackgroundControls>(this);
  SetDoubleBuffered(true);
}

TQUVOBackground::~TQUVOBackground()
{
  FreeAndNil(FViewInfo);
}

void TQUVOBackground::AfterConstruction()
{
  TVYRContainer::AfterConstruction();
  // The pointer is stored before SetParent, so that CMControlChange recognises this button and
  // does not link it into the footer. It stays hidden until AlignControls finds an area for it. By
  // now the view info has created the shared resources, so they are on the listener list ahead of
  // this panel.
  FSearchButton = New<TQUVOBackgroundSearchButton>(this);
  FSearchButton->SetTabStop(false);
  FSearchButton->SetVisible(false);
  FSearchButton->SetParent(this);
  TVYRApplication::ListenerAdd(static_cast<IVYRApplicationListener*>(this));
}

// Leaves the listener list first, so no settings change can arrive while the parts are being taken
// down. The view info stays until the destructor, since the search button still reads its picture
// from there.
void TQUVOBackground::BeforeDestruction()
{
  TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this));
  // The links go before the children: a child's removal would otherwise reach them.
  FreeAndNil(FFooterControls);
  FreeAndNil(FSearchButton);
  TVYRContainer::BeforeDestruction();
}

TRect TQUVOBackground::GetContentBounds()
{
  TRect r = GetClientRect();
  AdjustClientRect(r);
  return r;
}

void TQUVOBackground::AdjustClientRect(TRect& ARect)
{
  if (FViewInfo)
    FViewInfo->AdjustClientRect(ARect);
}

void TQUVOBackground::BoundsChanged()
{
  TVYRContainer::BoundsChanged();
  if (!FViewInfo)
    return;
  // The DPI comes first, because Calculate uses the scaled font heights and pictures.
  FViewInfo->SetTargetDPI(CurrentPPI());
  FViewInfo->Calculate(GetClientRect());
}

// Refreshes the areas before anything is placed, since all positions below come from them. An
// empty search area means the search box is off or has no picture, and hides the button.
void TQUVOBackground::AlignControls(TControl* AControl, TRect& ARect)
{
  BoundsChanged();
  TVYRContainer::AlignControls(AControl, ARect);
  if (!FViewInfo)
    return;
  if (FFooterControls)
    RunAsAlignment([&] { FFooterControls->AlignControls(FViewInfo->FooterControlArea()); });
  if (FSearchButton)
  {
    const TRect area = FViewInfo->SearchButtonArea();
    RunAsAlignment([&] { FSearchButton->SetBounds(area.Left, area.Top, area.Width(), area.Height()); });
    FSearchButton->SetVisible(!area.IsEmpty());
  }
}

void TQUVOBackground::DoFullRefresh()
{
  TVYRContainer::DoFullRefresh();
  BoundsChanged();
  Realign();
}

void TQUVOBackground::DoLoaded()
{
  TVYRContainer::DoLoaded();
  if (FAutoCaption)
    UpdateAutoCaption();
}

void TQUVOBackground::Localize(const String& ASection, const String& AName)
{
  TVYRContainer::Localize(ASection, AName);
  if (FAutoCaption)
    UpdateAutoCaption();
}

// Takes the part of the form's caption after a colon or, failing that, after a dash and space. In
// "App - options" the dash is at position 5 counted from 1, so the text from offset 5 - 1 + 2 = 6
// is used, "options". With neither mark the whole caption is taken.
void TQUVOBackground::UpdateAutoCaption()
{
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (!form)
    return;
  String text = form->Caption();
  int32_t at = vyPos(L':', text);
  int32_t length = 1;
  if (at == 0)
  {
    at = vyPos(String(L"- "), text, false);
    length = 2;
  }
  if (at > 0)
    text = vyFirstWordWithCaptialLetter(text.substr(size_t(at - 1 + length)));
  SetCaption(vyTrim(text));
  // SetCaption clears this flag whenever the text changes, so it is set again afterwards;
  // otherwise the caption would stop following the form after its first update.
  FAutoCaption = true;
}

// A value of 0 takes the shortcut away, so the key does nothing while the search box is off.
void TQUVOBackground::UpdateShortcuts()
{
  if (FSearchButton)
    FSearchButton->SetShortCut(FShowSearchBox ? SearchShortCut : 0);
}

void TQUVOBackground::ApplicationSettingsChanged(const TVYRApplicationChanges&)
{
  if (IsDestroying())
    return;
  // Fetches the new pictures before the refresh, which sizes the picture areas from them.
  FViewInfo->UpdateResources();
  ResourceChanged();
}

void TQUVOBackground::ResourceChanged()
{
  TVYRContainer::ResourceChanged();
  if (IsDestroying())
    return;
  // Refreshes before the event, so a handler already sees the new layout.
  FullRefresh();
  if (OnResourceChanged)
    OnResourceChanged(this);
}

void TQUVOBackground::SetTargetDPI(int32_t AValue)
{
  if (FViewInfo)
    FViewInfo->SetTargetDPI(AValue);
  TVYRContainer::SetTargetDPI(AValue);
  AdjustSize();
}

void TQUVOBackground::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRContainer::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FSearchButton)
    FSearchButton = nullptr;
  if (FFooterControls)
    FFooterControls->Notification(AComponent, AOperation);
}

void TQUVOBackground::Paint()
{
  const TRect r = GetClientRect();
  Style()->DrawContent(Canvas(), r);
  FViewInfo->Draw(Canvas());
}

void TQUVOBackground::GetTabOrderList(std::vector<TWinControl*>& AList)
{
  TVYRContainer::GetTabOrderList(AList);
  if (!FFooterControls)
    return;
  // Footer controls are taken out of the inherited order and added again at the end, from left to
  // right. While the footer is hidden they are left out, so Tab cannot reach controls parked out
  // of sight.
  AList.erase(std::remove_if(AList.begin(), AList.end(), [this](TWinControl* AControl) { return FFooterControls->Find(AControl) != nullptr; }),
      AList.end());
  if (FShowFooter)
    FFooterControls->GetTabOrderList(AList);
}

void TQUVOBackground::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCHITTEST:
    WMNCHitTest(AMessage);
    break;
  case CM_CONTROLCHANGE:
    CMControlChange(AMessage);
    break;
  default:
    TVYRContainer::WndProc(AMessage);
  }
}

// Asks the parent how it would judge the point. If it answers anything but HTCLIENT, such as
// HTCAPTION, the panel reports itself as transparent and Windows asks the window beneath. Without
// a parent the point is plain client area.
void TQUVOBackground::WMNCHitTest(TMessage& AMessage)
{
  AMessage.Result = HTCLIENT;
  if (TWinControl* parent = Parent())
  {
    if (parent->WindowProc())
      parent->WindowProc()(AMessage);
    else
      parent->WndProc(AMessage);
  }
  // The form's own hit testing (a custom caption to drag by) works through the panel.
  if (AMessage.Result != HTCLIENT)
    AMessage.Result = HTTRANSPARENT;
}

// Links each button put on the panel into the footer and drops the link when its control leaves.
// Nothing is done while a form loads, because the stream brings its own list of links. LParam is
// nonzero when a control is added.
void TQUVOBackground::CMControlChange(TMessage& AMessage)
{
  TVYRContainer::WndProc(AMessage);
  if (!FFooterControls || ComponentState().Contains(csReading) || ComponentState().Contains(csLoading) || IsDestroying())
    return;
  auto* control = reinterpret_cast<TControl*>(AMessage.WParam);
  if (!control || control == FSearchButton)
    return;
  if (AMessage.LParam != 0)
  {
    if (control->InheritsFrom(TVYRButton::StaticClass()))
      FFooterControls->Add(control);
  }
  else if (TQUVOBackgroundControl* item = FFooterControls->Find(control))
    item->Free();
}

void TQUVOBackground::SetCaption(const String& AValue)
{
  // A caption read from a stream is the host's, even one equal to the current text.
  if (ComponentState().Contains(csLoading))
    FAutoCaption = false;
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  FAutoCaption = false;
  Invalidate();
}

void TQUVOBackground::DefineProperties(TFiler* AFiler)
{
  TVYRContainer::DefineProperties(AFiler);
  // Streams leave empty texts out, and a panel loaded without a caption takes its form's: a
  // caption the host emptied is written as an empty Caption, which the published property reads.
  AFiler->DefineProperty(L"Caption", [this](TReader* AReader) { SetCaption(AReader->ReadString()); },
      [](TWriter* AWriter) { AWriter->WriteString(String()); }, FCaption.empty() && !FAutoCaption);
}

void TQUVOBackground::SetDescription(const String& AValue)
{
  if (FDescription == AValue)
    return;
  FDescription = AValue;
  Invalidate();
}

void TQUVOBackground::SetMenuAreaWidth(int32_t AValue)
{
  if (FMenuAreaWidth == AValue)
    return;
  FMenuAreaWidth = AValue;
  FullRefresh();
}

void TQUVOBackground::SetShowCaption(bool AValue)
{
  if (FShowCaption == AValue)
    return;
  FShowCaption = AValue;
  FullRefresh();
}

void TQUVOBackground::SetShowFooter(bool AValue)
{
  if (FShowFooter == AValue)
    return;
  FShowFooter = AValue;
  FullRefresh();
}

// The shortcut changes together with the switch; the full refresh then gives the button its area
// or takes it away.
void TQUVOBackground::SetShowSearchBox(bool AValue)
{
  if (FShowSearchBox == AValue)
    return;
  FShowSearchBox = AValue;
  UpdateShortcuts();
  FullRefresh();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void QUVO_UI_Background_Finalization()
{
  // The global pointer is cleared before the object is dealt with. With two view infos still alive
  // the object is orphaned: the first release brings its count to 1, and the second brings it to 0
  // and frees it.
  TQUVODialogResources* resources = GDialogResources;
  GDialogResources = nullptr;
  if (!resources)
    return;
  // A form still alive (one the application object owns) frees its panels later: their last
  // release frees the resources then, after the application's listener list is gone.
  if (resources->ReferenceCount() > 0)
    resources->Orphan();
  else
    resources->Free();
}
