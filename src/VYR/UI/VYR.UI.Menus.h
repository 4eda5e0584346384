// Styled menus: shortcut texts that cover the media and browser keys, the styles that measure
// and draw menu entries, the library's own menu items (glyph items, links to other menus, lists
// of strings) and the styled popup menu, which keeps the class library's item tree, actions,
// shortcuts and events and shows its items in skinned menu windows at the DPI of the control
// that opened it. The entries a menu window shows come from one rule (vyMenuCollectEntries).
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "Vcl.Menus.h"
#include "VYR.UI.Resources.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Timers.h"

#include <functional>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Shortcut texts

enum TKeyModifier { kmWin, kmAlt, kmCtrl, kmShift };
using TKeyModifiers = TSet<TKeyModifier, 4>;

extern VYR_API const Char* const sKeyModifiersPrefix[4];
// The names of the virtual keys 0xA6 to 0xB7.
extern VYR_API const Char* const sKeyMedia[0xB7 - 0xA6 + 1];

// Shortcuts to display texts and back, with the keys the class library does not name.
class VYR_API TVYRShortCut
{
public:
  TVYRShortCut() = delete;
  static String KeyToText(uint8_t AKey);
  // Shift+Ctrl+Alt+key, the present modifiers only.
  static String ToText(TShortCut AShortCut);
  // Shift+Ctrl+Alt+Win+, the present modifiers only.
  static String ModifiersToText(const TKeyModifiers& AModifiers);
  // The modifiers whose prefix stands anywhere in the text (case-sensitive).
  static TKeyModifiers TextToModifiers(const String& AText);
  // The key of a text with or without modifier prefixes; 0 when none is named.
  static uint8_t TextToKey(const String& AText);
};

// ---------------------------------------------------------------------------------------------
// Styles

// The entries of the main menu bar: item colours, fonts and the item texture.
class VYR_API TVYRStyleMenu : public TVYRStyle
{
  VYR_CLASS(TVYRStyleMenu, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* ColorItem() { return GetColor(0); }
  TVYRResourceColor* ColorItemSelected() { return GetColor(1); }
  TVYRResourceInteger* CornerRadiusItem() { return GetInteger(0); }
  TVYRResourceFont* Font() { return GetFont(0); }
  TVYRResourceFont* FontDisabled() { return GetFont(1); }
  TVYRResourceFont* FontSelected() { return GetFont(2); }
  TVYRResourceTexture* Texture() { return GetTexture(0); }

  // Measured once per style state.
  int32_t GetItemHeight();
  int32_t GetTextIdent() const { return 2 * Scale(2); }

  virtual void AssignFontParams(TCanvas* ACanvas, bool ASelected, bool ADefault, bool AEnabled);
  virtual void DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected);
  virtual void DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected);
  virtual void DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption);
  virtual int32_t MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut AShortCut, bool ADefault);

  VYR_PUBLISHED(TVYRStyleMenu)

protected:
  void InitializeResources() override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  virtual int32_t CalculateItemHeight();
  virtual void DoDrawImage(TCanvas* ACanvas, const TRect& R, TCustomImageList* AImages, int32_t AIndex, bool AEnabled,
      bool ASelected);

private:
  int32_t FItemHeight = -1;
};

// Popup menu windows: frame, gutter with check marks, separators and scroll buttons. The gutter
// texture's frames: 0 and 1 the gutter (normal, selected); with more than two frames 2/3 a
// check mark, 4/5 a checked radio mark, 6/7 an unchecked box, 8/9 an unchecked radio mark.
class VYR_API TVYRStylePopupMenu : public TVYRStyleMenu
{
  VYR_CLASS(TVYRStylePopupMenu, TVYRStyleMenu)
public:
  using TVYRStyleMenu::TVYRStyleMenu;

  TVYRResourceMargins* Borders() { return GetMargins(0); }
  TVYRResourceInteger* CornerRadius() { return GetInteger(1); }
  TVYRResourceColor* ColorBorder1() { return GetColor(2); }
  TVYRResourceColor* ColorBorder2() { return GetColor(3); }
  TVYRResourceTexture* TextureGutter() { return GetTexture(1); }
  TVYRResourceTexture* TextureScrollBar() { return GetTexture(2); }
  TVYRResourceTexture* TextureScrollBarButtons() { return GetTexture(3); }
  TVYRResourceTexture* TextureScrollBarThumb() { return GetTexture(4); }
  TVYRResourceTexture* TextureSeparator() { return GetTexture(5); }

  int32_t GetItemGutterWidth() { return TextureGutter()->FrameWidth(); }
  int32_t GetSeparatorHeight() { return TextureSeparator()->FrameHeight(); }

  int32_t MeasureWidth(TCanvas* ACanvas, const String& ACaption, TShortCut AShortCut, bool ADefault) override;
  void DrawBackground(TCanvas* ACanvas, const TRect& R, bool ASelected) override;
  void DrawItemImage(TCanvas* ACanvas, const TRect& R, TMenuItem* AItem, bool ASelected) override;
  virtual void DrawBorder(TCanvas* ACanvas, const TRect& R);
  virtual void DrawItem(TCanvas* ACanvas, const TRect& R, const String& ACaption, TShortCut AShortCut, bool ASelected,
      bool ADefault, bool AEnabled, bool AHasSubMenu);
  virtual void DrawScrollButton(TCanvas* ACanvas, const TRect& R, bool AUp, bool AEnabled);
  virtual void DrawSeparator(TCanvas* ACanvas, const TRect& R);
  void DrawCheckMark(TCanvas* ACanvas, const TRect& R, bool AChecked, bool ARadio, bool ASelected);
  // The gutter frame a check mark draws with: -1 for none.
  int32_t CheckMarkFrame(bool AChecked, bool ARadio, bool ASelected);

  VYR_PUBLISHED(TVYRStylePopupMenu)

protected:
  void InitializeResources() override;
  int32_t CalculateItemHeight() override;
};

// The published style of the styled popup menu; captions may carry bracket markup.
class VYR_API TVYRPopupMenuStyle : public TVYRStylePopupMenu
{
  VYR_CLASS(TVYRPopupMenuStyle, TVYRStylePopupMenu)
public:
  using TVYRStylePopupMenu::TVYRStylePopupMenu;

  bool AllowTextFormatting() const { return FAllowTextFormatting; }
  void SetAllowTextFormatting(bool AValue);
  void DrawText(TCanvas* ACanvas, const TRect& R, const String& ACaption) override;

  VYR_PUBLISHED(TVYRPopupMenuStyle)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoReset() override;

private:
  bool FAllowTextFormatting = false;
};

// ---------------------------------------------------------------------------------------------
// Menu items

// Run on an item just before the items below it are listed.
struct IVYRMenuShowHandler : IUnknown
{
  virtual void STDMETHODCALLTYPE DoShow() = 0;
};
VYR_DECLARE_IID(IVYRMenuShowHandler, 0x5C21E8A4, 0x3B7F, 0x4D02, 0x8E, 0x61, 0x2A, 0x94, 0xD3, 0x17, 0x6B, 0x40)

// Marker: the item is drawn with a check box even when it is not checked.
struct IVYRMenuItemCheckable : IUnknown
{
};
VYR_DECLARE_IID(IVYRMenuItemCheckable, 0x5C21E8A4, 0x3B7F, 0x4D02, 0x8E, 0x61, 0x2A, 0x94, 0xD3, 0x17, 0x6B, 0x41)

// Receives the items a container expands to.
using TMenuItemEnumProc = std::function<void(TMenuItem* AItem)>;

// A menu item with a skinned picture and a show event.
class VYR_API TVYRMenuItem : public TMenuItem, public IVYRMenuShowHandler, public IVYRCurrentDpi, public IVYRGlyph
{
  VYR_CLASS(TVYRMenuItem, TMenuItem)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRMenuShowHandler)
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACE(IVYRGlyph)
  VYR_INTERFACES_END
public:
  explicit TVYRMenuItem(TComponent* AOwner);
  ~TVYRMenuItem() override;

  TVYRGlyph* Glyph() const { return FGlyph; }
  void SetGlyph(TVYRGlyph* AValue);
  bool IsGlyphStored() const;
  TVYRGlyph* GetGlyph() override { return FGlyph; }
  // The DPI of the menu that holds the item, else the system DPI.
  int32_t GetCurrentDpi() override;
  void STDMETHODCALLTYPE DoShow() override;
  virtual bool HasSubItems();
  String ToString() const override { return Caption(); }

  TNotifyEvent OnShow;

  VYR_PUBLISHED(TVYRMenuItem)

protected:
  void AssignTo(TPersistent* ADest) override;

private:
  TVYRGlyph* FGlyph;
};

enum TVYRMenuItemLinkExpandMode { lemExpandInplace, lemExpandInSubMenu, lemNoExpand };
VYR_ENUM_TYPEINFO(TVYRMenuItemLinkExpandMode, lemExpandInplace, lemExpandInSubMenu, lemNoExpand)

// An item that stands for other items: in place of itself, as its submenu, or not at all.
class VYR_API TVYRMenuContainerItem : public TVYRMenuItem
{
  VYR_CLASS(TVYRMenuContainerItem, TVYRMenuItem)
public:
  using TVYRMenuItem::TVYRMenuItem;

  TVYRMenuItemLinkExpandMode ExpandMode() const { return FExpandMode; }
  void SetExpandMode(TVYRMenuItemLinkExpandMode AValue);
  virtual void Expand(const TMenuItemEnumProc& AProc) = 0;

  VYR_PUBLISHED(TVYRMenuContainerItem)

protected:
  void AssignTo(TPersistent* ADest) override;

private:
  TVYRMenuItemLinkExpandMode FExpandMode = lemExpandInplace;
};

// Shows the items of another menu item or popup menu.
class VYR_API TVYRMenuItemLink : public TVYRMenuContainerItem
{
  VYR_CLASS(TVYRMenuItemLink, TVYRMenuContainerItem)
public:
  using TVYRMenuContainerItem::TVYRMenuContainerItem;
  void BeforeDestruction() override;

  TComponent* Link() const { return FLink; }
  void SetLink(TComponent* AValue);
  // A linked menu that is being expanded already (the links form a cycle) yields nothing.
  void Expand(const TMenuItemEnumProc& AProc) override;
  bool HasSubItems() override;
  void InitiateAction() override;
  void STDMETHODCALLTYPE DoShow() override;
  String ToString() const override;

  VYR_PUBLISHED(TVYRMenuItemLink)

protected:
  void AssignTo(TPersistent* ADest) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TComponent* FLink = nullptr;
};

// A menu built from strings: one entry per string, the chosen one in ItemIndex.
class VYR_API TVYRMenuListItem : public TVYRMenuContainerItem
{
  VYR_CLASS(TVYRMenuListItem, TVYRMenuContainerItem)
public:
  explicit TVYRMenuListItem(TComponent* AOwner);
  void BeforeDestruction() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* AValue) { FItems->Assign(AValue); }
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t AValue) { FItemIndex = AValue; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool AValue) { FAutoCheck = AValue; }
  // The list's own click does nothing; its entries click it.
  void Click() override {}
  void Expand(const TMenuItemEnumProc& AProc) override;
  bool HasSubItems() override { return FItems->Count() > 0; }
  String ToString() const override;

  VYR_PUBLISHED(TVYRMenuListItem)

protected:
  void AssignTo(TPersistent* ADest) override;

private:
  void EntryClick(TObject* ASender);

  TStrings* FItems;
  int32_t FItemIndex = -1;
  bool FAutoCheck = false;
};

// Operations every menu item has (the class library's items included).
class VYR_API TMenuItemHelper
{
public:
  TMenuItemHelper() = delete;
  static TMenuItem* AddItem(TMenuItem* AParent, const String& ACaption, const String& AHint, NativeInt ATag,
      const TNotifyEvent& AOnClick, TShortCut AShortCut = 0);
  static TMenuItem* AddItem(TMenuItem* AParent, const String& ACaption, const TNotifyEvent& AOnClick, TShortCut AShortCut = 0);
  static TMenuItem* AddItem(TMenuItem* AParent, const String& ACaption, NativeInt ATag, const TNotifyEvent& AOnClick,
      TShortCut AShortCut = 0);
  static TMenuItem* AddRadioItem(TMenuItem* AParent, const String& ACaption, const String& AHint, NativeInt ATag,
      const TNotifyEvent& AOnClick, int32_t AGroupIndex, TShortCut AShortCut = 0);
  static TMenuItem* AddSeparator(TMenuItem* AParent);
  static TVYRMenuItemLink* AddLink(TMenuItem* AParent, TComponent* ALink);
  // False when AItem is the parent or one of its parents (no cycles).
  static bool CanBeParent(TMenuItem* AParent, TMenuItem* AItem);
  static TMenuItem* FindByTag(TMenuItem* AParent, NativeInt ATag);
  static void DeleteWithTag(TMenuItem* AParent, NativeInt ATag);
  static bool HasVisibleSubItems(TMenuItem* AParent);
  static void InitiateActions(TMenuItem* AItem);
  static bool IsCheckable(TMenuItem* AItem);
  static void PrepareForShowing(TMenuItem* AParent);
  static TMenuItem* GetDefaultItem(TMenuItem* AParent);
  static TMenu* GetMenu(TMenuItem* AItem);
};

// ---------------------------------------------------------------------------------------------
// The styled popup menu

enum TVYRPopupMenuScrollMode { smAuto, smScrollButtons, smScrollBars };
VYR_ENUM_TYPEINFO(TVYRPopupMenuScrollMode, smAuto, smScrollButtons, smScrollBars)

class VYR_API TVYRPopupMenuOptions : public TPersistent
{
  VYR_CLASS(TVYRPopupMenuOptions, TPersistent)
public:
  using TPersistent::TPersistent;
  // Copies CloseMenuOnItemCheck only.
  void Assign(TPersistent* ASource) override;

  bool CloseMenuOnItemCheck() const { return FCloseMenuOnItemCheck; }
  void SetCloseMenuOnItemCheck(bool AValue) { FCloseMenuOnItemCheck = AValue; }
  TVYRPopupMenuScrollMode ScrollMode() const { return FScrollMode; }
  void SetScrollMode(TVYRPopupMenuScrollMode AValue) { FScrollMode = AValue; }

  VYR_PUBLISHED(TVYRPopupMenuOptions)

private:
  bool FCloseMenuOnItemCheck = true;
  TVYRPopupMenuScrollMode FScrollMode = smAuto;
};

// One entry of a menu window: the item, its place and measured size (set by the window).
struct TVYRMenuEntry
{
  TMenuItem* Item = nullptr;
  TRect Bounds;
  TSize Size;
  // Its item has children or expands as a submenu.
  bool HasSubMenu = false;
};

// The entries a menu window shows for an item's children: actions updated, show handlers run,
// containers expanded, invisible items, repeated, leading and trailing separators left out
// (nothing while ADesigning); ADefault is the child with Default set. The same rule for every
// menu window.
VYR_API void vyMenuCollectEntries(TMenuItem* AItem, std::vector<TVYRMenuEntry>& AEntries, TMenuItem** ADefault = nullptr,
    bool ADesigning = false);

class TVYRPopupMenu;
// A test hook: when set, a shown menu hands its entries and the rectangle to it in place of
// making its root menu window (the library never sets it).
using TVYRMenuWindowRunner = void (*)(TVYRPopupMenu* AMenu, const std::vector<TVYRMenuEntry>& AEntries, const TRect& ARect);
extern VYR_API TVYRMenuWindowRunner vyMenuWindowRunner;

// The library's popup menu: skinned menu windows at the opening control's DPI.
class VYR_API TVYRPopupMenu : public TPopupMenu,
                              public IVYRPopup,
                              public IVYRObjectLinksSupport,
                              public IVYRMenuShowHandler,
                              public IVYRCurrentDpi
{
  VYR_CLASS(TVYRPopupMenu, TPopupMenu)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRPopup)
  VYR_INTERFACE(IVYRObjectLinksSupport)
  VYR_INTERFACE(IVYRMenuShowHandler)
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACES_END
public:
  explicit TVYRPopupMenu(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  void Popup(int32_t X, int32_t Y) override;
  void Popup(const TPoint& P) { Popup(P.X, P.Y); }
  // Shows the menu below the rectangle (above it without room); nothing while shown.
  void STDMETHODCALLTYPE PopupUnderControl(const TRect& R) override;
  void ScaleForDpi(int32_t ADpi);
  int32_t GetCurrentDpi() override { return FCurrentDpi; }
  void STDMETHODCALLTYPE DoShow() override { DoInitialize(); }
  bool IsShown() const { return FShown; }
  // The chosen item's click, posted to the popup list: it runs from the message loop once the
  // menu has closed.
  virtual void DoSelect(TMenuItem* AItem);

  bool AutoScale() const { return FAutoScale; }
  void SetAutoScale(bool AValue) { FAutoScale = AValue; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  TVYRPopupMenuOptions* Options() const { return FOptions; }
  void SetOptions(TVYRPopupMenuOptions* AValue) { FOptions->Assign(AValue); }
  TVYRPopupMenuStyle* Style() const { return FStyle; }
  void SetStyle(TVYRPopupMenuStyle* AValue) { FStyle->Assign(AValue); }

  VYR_PUBLISHED(TVYRPopupMenu)

protected:
  TMenuItem* CreateMenuItem() override;
  virtual int32_t CalculateTargetDpi();
  virtual TVYRPopupMenuOptions* CreateOptions();
  virtual TVYRPopupMenuStyle* CreateStyle();
  virtual void DoInitialize();
  virtual void DoDpiChanged();
  virtual void DoShow(const TRect& R);

private:
  bool FAutoScale = true;
  String FHint;
  TVYRPopupMenuOptions* FOptions = nullptr;
  TVYRPopupMenuStyle* FStyle = nullptr;
  int32_t FCurrentDpi = 0;
  bool FShown = false;
};

// ---------------------------------------------------------------------------------------------
// Menu windows and the menu loop

// Private messages of the menu windows (sent to the window itself).
constexpr UINT CM_MENUCLICKED = 0x914;   // WParam: action type, LParam: the item (posted)
constexpr UINT CM_MENUSELECTED = 0x915;  // WParam: action type, LParam: the new selected index (sent)
constexpr UINT CM_MENUGRABINPUT = 0x916; // the menu loop takes the mouse capture again

class TVYRMenuPopupWindow;
class TVYRMenuPopupLooper;

// What the popup menu windows and the main menu bar share: entries built from a menu item, the
// selected and the first visible entry, hit testing, keyboard and mouse selection.
class VYR_API TVYRMenuWindow : public TCustomScalableControl, public IVYRMouseTracking
{
  VYR_CLASS(TVYRMenuWindow, TCustomScalableControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRMouseTracking)
  VYR_INTERFACES_END
public:
  using TItemInfo = TVYRMenuEntry;

  explicit TVYRMenuWindow(TComponent* AOwner);
  void BeforeDestruction() override;

  // Fills the entries from the item's children; AddMenuItem applies the add rule to one item.
  void Init(TMenuItem* AItem);
  void AddMenuItem(TMenuItem* AItem);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TItemInfo& Items(int32_t AIndex) { return FItems[AIndex]; }
  int32_t DefaultIndex() const { return FDefaultIndex; }
  int32_t SelectedIndex() const { return FSelectedIndex; }
  int32_t TopIndex() const { return FTopIndex; }
  int32_t VisibleCount() const { return FVisibleCount; }
  const TRect& ContentMargins() const { return FContentMargins; }

  virtual void CalculateMetrics();
  // Where a drop-down or submenu of this window opens.
  virtual TRect CalculatePopupBounds(const TSize& ASize, TVYRMenuPopupWindow* AChild) = 0;
  int32_t HitTest(const TPoint& P);
  bool HasSelection() const { return FSelectedIndex >= 0 && FSelectedIndex < Count(); }
  TItemInfo* GetSelectedItemInfo() { return HasSelection() ? &FItems[FSelectedIndex] : nullptr; }
  static bool HasSubItems(TMenuItem* AItem);
  void SelectItem(int32_t AIndex, TVYRControlActionType AActionType);
  void SelectNextItem(bool AForward);
  void EnsureItemVisible(int32_t AIndex);
  void SetTopIndex(int32_t AValue);
  virtual void ClickOnSelection(TVYRControlActionType AActionType);
  // Selects and clicks the entry whose caption has the character as accelerator.
  void KeyChar(Char& AKey);
  void UpdateMouseMove();
  int32_t GetCurrentDpi() override { return CurrentPPI(); }

  // IVYRMouseTracking
  bool STDMETHODCALLTYPE IsMouseAtControl() override;
  void STDMETHODCALLTYPE MouseEnter() override {}
  void STDMETHODCALLTYPE MouseLeave() override;

protected:
  virtual TSize CalculateAutoSize() = 0;
  virtual void CalculateLayout() = 0;
  virtual TSize CalculateSize(TCanvas* ACanvas, TItemInfo& AItem) = 0;
  virtual uint16_t TranslateKey(uint16_t AKey, TShiftState AShift) { return AKey; }
  virtual void SelectItemOnMouseMove(int32_t AIndex);
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void DoContextPopup(const TPoint& AMousePos, bool& AHandled) override { AHandled = true; }
  bool DoMouseWheel(TShiftState AShift, int32_t AWheelDelta, const TPoint& AMousePos) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;

  std::vector<TItemInfo> FItems;
  int32_t FDefaultIndex = -1;
  int32_t FSelectedIndex = -1;
  int32_t FTopIndex = 0;
  int32_t FVisibleCount = 0;
  TPoint FLastMousePoint{-1, -1};
  TRect FContentMargins;
};

// One level of an open styled menu: the root window of a popup menu, a submenu or a drop-down
// of the main menu bar. The root window runs the menu loop. A window taller than its room
// scrolls with buttons at both ends or with a scroll bar at its right (the window hosts the bar).
class VYR_API TVYRMenuPopupWindow : public TVYRMenuWindow, public IVYRScrollBar
{
  VYR_CLASS(TVYRMenuPopupWindow, TVYRMenuWindow)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRScrollBar)
  VYR_INTERFACES_END
public:
  // The root window of a popup menu.
  explicit TVYRMenuPopupWindow(TVYRPopupMenu* AMenu);
  // A drop-down of the main menu bar for its entry.
  TVYRMenuPopupWindow(TVYRMenuWindow* ABar, TVYRPopupMenu* AMenu, TItemInfo* AEntry);
  // A submenu for the parent window's entry.
  TVYRMenuPopupWindow(TVYRMenuPopupWindow* AParent, TItemInfo* AEntry);
  void BeforeDestruction() override;

  // Shows the window; the root window returns after the menu has closed.
  void Popup(const TRect& R);
  TVYRPopupMenu* PopupMenu() const { return FPopupMenu; }
  TVYRMenuWindow* ParentBar() const { return FParentBar; }
  TVYRMenuPopupWindow* ParentWindow() const { return FParentWindow; }
  TMenuItem* ParentItem() const { return FParentItem; }
  TVYRMenuPopupLooper* Looper() const { return FLooper; }
  TVYRPopupMenuStyle* GetStyle() const;
  // True while the scroll bar exists; a window that scrolls with buttons has none (ScrollUpRect
  // is not empty then).
  bool HasScrollers() const { return FScrollBar != nullptr; }
  // The scroll bar and its style, only while the window scrolls in scroll-bar mode.
  TVYRScrollBarSubClass* ScrollBar() const { return FScrollBar; }
  TVYRStyleScrollBox* ScrollBarStyle() const { return FScrollBarStyle; }
  const TRect& ScrollUpRect() const { return FScrollUpRect; }
  const TRect& ScrollDownRect() const { return FScrollDownRect; }
  TVYRTimer* ScrollTimer() const { return FScrollTimer; }
  bool CanCloseMenuOnItemClick(TMenuItem* AItem);
  void CalculateBounds();
  TRect CalculatePopupBounds(const TSize& ASize, TVYRMenuPopupWindow* AChild) override;
  void CalculateLayout() override;
  TSize CalculateAutoSize() override;
  void CalculateMetrics() override;

  // IVYRScrollBar (with IVYRControl and IVYRCurrentDpi): the window's own, for its scroll bar.
  int32_t GetCurrentDpi() override { return TVYRMenuWindow::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return Enabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override;
  void STDMETHODCALLTYPE Update() override { TVYRMenuWindow::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRMenuWindow::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRMenuWindow::ScreenToClient(P); }
  bool STDMETHODCALLTYPE AllowFading() override { return vyUIAnimations; }
  // The bar moved: the top index follows.
  void STDMETHODCALLTYPE Scroll(TScrollCode ACode, int32_t& APosition) override;
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseLeave() override;

protected:
  friend class TVYRMenuPopupLooper;
  TSize CalculateSize(TCanvas* ACanvas, TItemInfo& AItem) override;
  void CalculateScrollers(TRect& AContent);
  void CheckScrollTimer(const TPoint& P);
  void ScrollTimerHandler(TObject* ASender);
  void SelectItemOnMouseMove(int32_t AIndex) override;
  void CreateParams(TCreateParams& AParams) override;
  void CreateHandle() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void Resize() override;
  void WndProc(TMessage& AMessage) override;
  // The menu window under the cursor other than this one (the point in its client coordinates).
  TVYRMenuWindow* GetTargetMenuWnd(TPoint& APoint);

private:
  void InitScrollTimer();
  bool ForwardMouse(TMessage& AMessage);
  bool HasScrollButtons() const { return FScrollUpRect.Height() > 0; }
  void CreateScrollBar();
  void DestroyScrollBar();
  // The scroll bar's share of a mouse message: True when the bar keeps it.
  bool ScrollBarMouse(TMessage& AMessage);

  TVYRPopupMenu* FPopupMenu = nullptr;
  TVYRMenuWindow* FParentBar = nullptr;
  TVYRMenuPopupWindow* FParentWindow = nullptr;
  TMenuItem* FParentItem = nullptr;
  TVYRMenuPopupLooper* FLooper = nullptr;
  TRect FPopupRect;
  TRect FScrollUpRect;
  TRect FScrollDownRect;
  TRect FGapRect;
  TVYRTimer* FScrollTimer = nullptr;
  int32_t FScrollDirection = 0;
  TVYRScrollBarSubClass* FScrollBar = nullptr;
  TVYRStyleScrollBox* FScrollBarStyle = nullptr;
};

// The message loop of an open styled menu: the stack of open windows, keys to the topmost one,
// submenus on click or after the system's show delay, the application's idle work meanwhile.
class VYR_API TVYRMenuPopupLooper : public TVYRComponent
{
  VYR_CLASS(TVYRMenuPopupLooper, TVYRComponent)
public:
  explicit TVYRMenuPopupLooper(TVYRMenuPopupWindow* ARootWindow);
  void BeforeDestruction() override;

  virtual void RunLoop() = 0;
  // Asked first by every menu window for every message; True when taken.
  virtual bool WndProc(TVYRMenuWindow* AWindow, TMessage& AMessage);
  // Closes the window (queued) or, without one, ends the loop.
  void CloseMenu(TVYRMenuWindow* AWindow);
  void CloseMenuOnSelect(TMenuItem* AItem);
  bool IsInLoop();
  bool IsInStack(TVYRMenuWindow::TItemInfo* AEntry);
  bool IsInStack(TMenuItem* AItem);
  TVYRMenuPopupWindow* PopupWindowAtCursor();
  TVYRMenuPopupWindow* TopWindow() const { return FStack.back(); }
  int32_t StackCount() const { return static_cast<int32_t>(FStack.size()); }
  TVYRMenuPopupWindow* RootWindow() const { return FRootWindow; }
  TVYRTimer* ShowDelayTimer() const { return FShowDelayTimer; }
  TMenuItem* ChosenItem() const { return FChosenItem; }

protected:
  friend class TVYRMenuPopupWindow;
  virtual void DoIdle(bool& ADone) = 0;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void DoCloseMenu(TVYRMenuWindow* AWindow);
  bool DoShowPopup(TVYRMenuWindow* AWindow);
  void DoGrabInput();
  // One message of the loop.
  void ProcessMessage(MSG& AMsg);
  void UpdateSelection(TVYRMenuWindow* AWindow);
  void SetDelayWindow(TVYRMenuWindow* AWindow);
  void ShowDelayTimerHandler(TObject* ASender);

  TVYRMenuPopupWindow* FRootWindow;
  std::vector<TVYRMenuPopupWindow*> FStack;
  TVYRTimer* FShowDelayTimer = nullptr;
  TVYRMenuWindow* FDelayWindow = nullptr;
  int32_t FDelayIndex = -1;
  HWND FOwnerForm = nullptr;
  bool FInLoop = false;
  bool FGrabbingInput = false;
  TVYRMenuWindow* FWindowToClose = nullptr;
  TMenuItem* FChosenItem = nullptr;
  // A quit taken by the loop, posted again once the menu has closed.
  bool FQuitPending = false;
  // Whether a button went down since the menu opened.
  bool FPressSeen = false;
  int32_t FQuitCode = 0;
};

class VYR_API TVYRMenuPopupLooperImpl : public TVYRMenuPopupLooper
{
  VYR_CLASS(TVYRMenuPopupLooperImpl, TVYRMenuPopupLooper)
public:
  explicit TVYRMenuPopupLooperImpl(TVYRMenuPopupWindow* ARootWindow);
  void BeforeDestruction() override;
  void RunLoop() override;

protected:
  void DoIdle(bool& ADone) override;

private:
  void UpdateActions();
  void ActionUpdateTimerHandler(TObject* ASender);
  TVYRTimer* FActionUpdateTimer = nullptr;
};

// A skinned menu bar at the top of a form: the top-level items of a styled popup menu side by
// side, their submenus dropped down under the bar, with Alt, F10 and Alt+letter as in a system
// menu bar.
class VYR_API TVYRMainMenu : public TVYRMenuWindow, public IVYRLocalizableComponent, public IVYRResourceChangeListener
{
  VYR_CLASS(TVYRMainMenu, TVYRMenuWindow)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizableComponent)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACES_END
public:
  explicit TVYRMainMenu(TComponent* AOwner);
  void BeforeDestruction() override;

  TVYRPopupMenu* Menu() const { return FMenu; }
  void SetMenu(TVYRPopupMenu* AValue);
  TVYRStyleMenu* Style() const { return FStyle; }
  void SetStyle(TVYRStyleMenu* AValue) { FStyle->Assign(AValue); }
  // The window of the open top-level entry, if any.
  TVYRMenuPopupWindow* DropDown() const { return FDropDown; }
  bool IsInPopupMode() const { return FPopupMode || FDropDown; }

  void Rebuild();
  // F10 selects the first entry (or closes an open drop-down); other keys are the menu's shortcuts.
  void CheckShortCut(TMessage& AMessage, bool& AHandled);
  TRect CalculatePopupBounds(const TSize& ASize, TVYRMenuPopupWindow* AChild) override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void AdjustSize() override;

  // IVYRLocalizableComponent: the captions may change with the language; rebuilt afterwards.
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;
  // IVYRResourceChangeListener: the style changed.
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;

  VYR_PUBLISHED(TVYRMainMenu)

protected:
  TSize CalculateAutoSize() override;
  void CalculateLayout() override;
  TSize CalculateSize(TCanvas* ACanvas, TItemInfo& AItem) override;
  uint16_t TranslateKey(uint16_t AKey, TShiftState AShift) override;
  void SelectItemOnMouseMove(int32_t AIndex) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void Resize() override;
  void WndProc(TMessage& AMessage) override;
  bool HasGlyph(TMenuItem* AItem);

private:
  void OpenSelected(TMessage& AMessage);

  TVYRPopupMenu* FMenu = nullptr;
  TVYRStyleMenu* FStyle = nullptr;
  TVYRMenuPopupWindow* FDropDown = nullptr;
  bool FPopupMode = false;
};

// "Text (Shortcut)"; either part alone when the other is empty.
VYR_API String vyMenuAppendShortCut(const String& AText, TShortCut AShortCut);
// Every "&" doubled, so a text shows without hotkey marks.
VYR_API String vyMenuEscapeHotkeys(const String& AText);
// True while a menu loop runs.
VYR_API bool vyMenusHasActivePopup();

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void VYR_UI_Menus_Initialization();
void VYR_UI_Menus_Finalization();
