// The branded background under the host's dialogs: a container that draws a caption bar (brand
// picture, caption, optional description, accent strip, optional insight search button), an
// optional menu area at the left, the content area and a footer that lines up the dialog's
// buttons. Colours, fonts and pictures come from one shared, counted object that reads the
// built-in configuration of the light or the dark theme and reloads when the theme or the colour
// schema changes. Everything is authored at 96 DPI and scaled to the panel's DPI.
#pragma once
#include "Layer.Player.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Graphics.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Insight.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

#include <vector>

class TQUVOBackground;
class TQUVOBackgroundControls;

// ---------------------------------------------------------------------------------------------
// Shared resources

class VYR_API TQUVODialogResources : public TVYRUnknownObject, public IVYRApplicationListener
{
  VYR_CLASS(TQUVODialogResources, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRApplicationListener)
  VYR_INTERFACES_END
public:
  TQUVODialogResources();
  ~TQUVODialogResources() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The first reference loads the resources, the last one unloads the pictures.
  void ReferenceAdd();
  void ReferenceRemove();
  // The pictures and the configuration of the application's theme (nothing when loaded).
  void InitializeResources();
  // The colours and fonts of the theme's section of AConfig, recoloured by ASchema when it is
  // assigned; a missing key gives its default colour or keeps the font.
  void LoadConfig(TVYRIniFile* AConfig, const String& ATheme, const TVYRColorSchema& ASchema);
  // Frees the pictures; colours and fonts keep their values.
  void FinalizeResources();
  // The module is shutting down while layouts still hold references: the object leaves the
  // application's listeners now and frees itself on its last release.
  void Orphan();

  // IVYRApplicationListener
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override;

  TColor AccentColor() const { return FAccentColor; }
  TFont* CaptionFont() const { return FCaptionFont; }
  const TVYRColorSchema& ColorSchema() const { return FColorSchema; }
  TColor ContentColor() const { return FContentColor; }
  TFont* DescriptionFont() const { return FDescriptionFont; }
  TVYRSkinImageSet* ImageBrand() const { return FImageBrand; }
  TColor MenuAreaColor() const { return FMenuAreaColor; }
  TColor MenuAreaSeparatorColor() const { return FMenuAreaSeparatorColor; }
  int32_t ReferenceCount() const { return FReferenceCount; }
  bool Loaded() const { return FLoaded; }
  bool Orphaned() const { return FOrphaned; }
  TVYRSkinImageSet* ImageSearch() const { return FImageSearch; }

private:
  TColor FAccentColor;
  TFont* FCaptionFont = nullptr;
  TVYRColorSchema FColorSchema;
  TColor FContentColor;
  TFont* FDescriptionFont = nullptr;
  TVYRSkinImageSet* FImageBrand = nullptr;
  TColor FMenuAreaColor;
  TColor FMenuAreaSeparatorColor;
  int32_t FReferenceCount = 0;
  bool FLoaded = false;
  TVYRSkinImageSet* FImageSearch = nullptr;
  bool FListening = false;
  bool FOrphaned = false;
};

// The one shared instance, made on the first call; the module's shutdown lets it go.
VYR_API TQUVODialogResources* GetDialogResources();

// ---------------------------------------------------------------------------------------------
// Layout and painting

class VYR_API TQUVOBackgroundViewInfo : public TObject
{
  VYR_CLASS(TQUVOBackgroundViewInfo, TObject)
public:
  // Takes a reference on the shared resources for its whole life.
  explicit TQUVOBackgroundViewInfo(TQUVOBackground* AOwner);
  void BeforeDestruction() override;

  void Calculate(const TRect& R);
  void CalculateMetrics();
  void Draw(TCanvas* ACanvas);
  void DrawCaption(TCanvas* ACanvas);
  void DrawFooter(TCanvas* ACanvas);
  void DrawMenuArea(TCanvas* ACanvas);
  void AdjustClientRect(TRect& R);
  int32_t Scale(int32_t AValue) const;
  int32_t GetCaptionHeight() const { return Scale(50); }
  int32_t GetFooterHeight() const { return Scale(42); }
  // The accent strip's height: DPI x 1.3 / 96, halves to the even neighbour.
  static int32_t GetAccentHeight(int32_t ADpi);
  void SetTargetDPI(int32_t ADpi);
  void UpdateResources();
  // Releases the previous item and takes a reference on the new one.
  static void SetImageField(TVYRSkinImageSetItem*& AField, TVYRSkinImageSetItem* AItem);

  const TRect& Bounds() const { return FBounds; }
  const TRect& CaptionBar() const { return FCaptionBar; }
  int32_t CaptionFontHeight() const { return FCaptionFontHeight; }
  const TRect& CaptionTextArea() const { return FCaptionTextArea; }
  const TRect& ContentArea() const { return FContentArea; }
  int32_t DescriptionFontHeight() const { return FDescriptionFontHeight; }
  const TRect& Footer() const { return FFooter; }
  const TRect& FooterControlArea() const { return FFooterControlArea; }
  const TRect& AccentArea() const { return FAccentArea; }
  TVYRSkinImageSetItem* ImageBrand() const { return FImageBrand; }
  const TRect& ImageBrandArea() const { return FImageBrandArea; }
  const TRect& MenuArea() const { return FMenuArea; }
  TQUVOBackground* Owner() const { return FOwner; }
  TQUVODialogResources* Resources() const { return FResources; }
  TVYRSkinImageSetItem* SearchImage() const { return FSearchImage; }
  const TRect& SearchButtonArea() const { return FSearchButtonArea; }
  int32_t TargetDPI() const { return FTargetDPI; }

private:
  // The font with its 96-DPI height scaled to the target DPI.
  void PrepareFont(TFont* ATarget, TFont* ASource) const;

  TRect FBounds;
  TRect FCaptionBar;
  int32_t FCaptionFontHeight = 0;
  TRect FCaptionTextArea;
  TRect FContentArea;
  TQUVOBackground* FOwner;
  int32_t FDescriptionFontHeight = 0;
  TRect FFooter;
  TRect FFooterControlArea;
  // The accent strip at the bottom of the caption bar.
  TRect FAccentArea;
  TVYRSkinImageSetItem* FImageBrand = nullptr;
  TRect FImageBrandArea;
  TRect FMenuArea;
  TQUVODialogResources* FResources = nullptr;
  TVYRSkinImageSetItem* FSearchImage = nullptr;
  TRect FSearchButtonArea;
  int32_t FTargetDPI = 96;
};

// ---------------------------------------------------------------------------------------------
// Footer controls

// The link of one control to the footer.
class VYR_API TQUVOBackgroundControl : public TVYRCollectionItem
{
  VYR_CLASS(TQUVOBackgroundControl, TVYRCollectionItem)
public:
  explicit TQUVOBackgroundControl(TCollection* ACollection);
  void BeforeDestruction() override;
  // The source's control; for a panel inherited from an ancestor form, the control of the same
  // name in the panel's owner.
  void Assign(TPersistent* ASource) override;

  // Places a visible linked control at the area's right (or left) end and narrows the area.
  void AlignControl(TRect& AArea);
  bool IsVisible() const;
  TQUVOBackground* GetBackground() const;
  void ResetControlAnchors();
  // The linked control is going away: the link goes with it.
  void Notification(TComponent* AComponent, TOperation AOperation);

  // Left or right only (EInvalidArgument for taCenter): a footer control sits at one end.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue);
  TControl* Control() const { return FControl; }
  // Raises EInvalidArgument for a control that is no child of the panel or is linked by another
  // item (the link stays as it was); nil frees the item.
  void SetControl(TControl* AValue);

  VYR_PUBLISHED(TQUVOBackgroundControl)

private:
  TAlignment FAlignment = taRightJustify;
  TControl* FControl = nullptr;
};

class VYR_API TQUVOBackgroundControls : public TVYRCollection
{
  VYR_CLASS(TQUVOBackgroundControls, TVYRCollection)
public:
  explicit TQUVOBackgroundControls(TQUVOBackground* AOwner);

  // The control's link, made when it has none; a control the link refuses leaves no item.
  TQUVOBackgroundControl* Add(TControl* AControl);
  TQUVOBackgroundControl* Find(TControl* AControl) const;
  // The visible footer controls in their visual order: the left-aligned ones, then the
  // right-aligned ones from the left.
  void GetTabOrderList(std::vector<TWinControl*>& AList) const;
  void AlignControls(const TRect& AArea);
  void Notification(TComponent* AComponent, TOperation AOperation);
  TQUVOBackgroundControl* Items(int32_t AIndex) const { return static_cast<TQUVOBackgroundControl*>(TVYRCollection::Items(AIndex)); }
  TQUVOBackground* Background() const { return FOwner; }
  TPersistent* GetOwner() override;

protected:
  void UpdateCore(TCollectionItem* AItem) override;

private:
  TQUVOBackground* FOwner;
};

// ---------------------------------------------------------------------------------------------
// Search button

// The search button's only part: frame 0, 1 or 2 (normal, hover, pressed) of the panel's search
// picture, no arrow, no caption, no focus rectangle.
class VYR_API TQUVOBackgroundSearchButtonViewInfo : public TVYRCustomDropDownEditButtonSubClass
{
  VYR_CLASS(TQUVOBackgroundSearchButtonViewInfo, TVYRCustomDropDownEditButtonSubClass)
public:
  using TVYRCustomDropDownEditButtonSubClass::TVYRCustomDropDownEditButtonSubClass;
  bool GetTransparent() override { return true; }

protected:
  void DrawBackground(TCanvas* ACanvas, const TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override {}
  void DrawFocusRect(TCanvas* ACanvas) override {}
};

class VYR_API TQUVOBackgroundSearchButton : public TVYRUIInsightButton
{
  VYR_CLASS(TQUVOBackgroundSearchButton, TVYRUIInsightButton)
public:
  using TVYRUIInsightButton::TVYRUIInsightButton;
  // The panel the button sits on, nil elsewhere.
  TQUVOBackground* Background() const;

protected:
  TVYRButtonSubClass* CreateDropDownButton() override;
};

// ---------------------------------------------------------------------------------------------
// Panel

class VYR_API TQUVOBackground : public TVYRContainer, public IVYRApplicationListener
{
  VYR_CLASS(TQUVOBackground, TVYRContainer)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRApplicationListener)
  VYR_INTERFACES_END
public:
  explicit TQUVOBackground(TComponent* AOwner);
  ~TQUVOBackground() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The client rectangle less the margins, the caption bar and the footer.
  TRect GetContentBounds();
  void AdjustClientRect(TRect& ARect) override;
  void GetTabOrderList(std::vector<TWinControl*>& AList) override;
  void WndProc(TMessage& AMessage) override;
  // The text after the owner form's caption's ":" (or "- "), as a capitalised word.
  void UpdateAutoCaption();
  void UpdateShortcuts();

  // IVYRApplicationListener
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override;
  // IVYRLocalizableComponent
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  const String& Description() const { return FDescription; }
  void SetDescription(const String& AValue);
  TQUVOBackgroundControls* FooterControls() const { return FFooterControls; }
  void SetFooterControls(TQUVOBackgroundControls* AValue) { FFooterControls->Assign(AValue); }
  int32_t MenuAreaWidth() const { return FMenuAreaWidth; }
  void SetMenuAreaWidth(int32_t AValue);
  TQUVOBackgroundSearchButton* SearchButton() const { return FSearchButton; }
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);
  bool ShowFooter() const { return FShowFooter; }
  void SetShowFooter(bool AValue);
  bool ShowSearchBox() const { return FShowSearchBox; }
  void SetShowSearchBox(bool AValue);
  bool AutoCaption() const { return FAutoCaption; }
  TQUVOBackgroundViewInfo* ViewInfo() const { return FViewInfo; }

  TNotifyEvent OnResourceChanged;

  VYR_PUBLISHED(TQUVOBackground)

protected:
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void BoundsChanged() override;
  void DefineProperties(TFiler* AFiler) override;
  void DoFullRefresh() override;
  void DoLoaded() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

private:
  void CMControlChange(TMessage& AMessage);
  void WMNCHitTest(TMessage& AMessage);

  String FCaption;
  bool FAutoCaption = true;
  String FDescription;
  TQUVOBackgroundControls* FFooterControls = nullptr;
  int32_t FMenuAreaWidth = 0;
  TQUVOBackgroundSearchButton* FSearchButton = nullptr;
  bool FShowCaption = true;
  bool FShowFooter = true;
  bool FShowSearchBox = false;
  TQUVOBackgroundViewInfo* FViewInfo = nullptr;
};

void QUVO_UI_Background_Finalization();
