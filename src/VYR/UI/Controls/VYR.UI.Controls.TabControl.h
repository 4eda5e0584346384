// Tab and page controls: a strip of tabs above or below a framed content area that switches the
// active tab by mouse, keyboard and wheel and shows a truncated caption as hint; the plain tab
// control whose tabs are a collection; the page control that owns one page per tab and shows the
// page of the active tab; and the insight adapters that let the search walk into the pages.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Insight.Registry.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

enum TVYRTabsStyle { tsTab, tsHeader, tsHeaderAlt };
VYR_ENUM_TYPEINFO(TVYRTabsStyle, tsTab, tsHeader, tsHeaderAlt)
enum TVYRTabsPosition { tpTop, tpBottom };
VYR_ENUM_TYPEINFO(TVYRTabsPosition, tpTop, tpBottom)

class TVYRCustomTabControl;
class TVYRPageControl;
class TVYRPageControlPage;

// Whether the wheel over the tab strip switches tabs (process-wide, on by default).
extern VYR_API bool vyUIMouseWheelSwitchesTabs;

using TVYRTabsActiveChangeEvent = std::function<void(TObject* Sender, int32_t AActiveIndex)>;
VYR_METHOD_TYPEINFO(TVYRTabsActiveChangeEvent)

// ---------------------------------------------------------------------------------------------
// Style

class VYR_API TVYRStyleTabControl : public TVYRStyle
{
  VYR_CLASS(TVYRStyleTabControl, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorContent() { return GetColor(2); }
  // Frames: 0 an inactive tab, 1 an active one (tsTab), 2 and 3 the same of a header.
  TVYRResourceTexture* HeaderTexture() { return GetTexture(0); }
  TVYRResourceFont* HeaderFont() { return GetFont(0); }
  TVYRResourceFont* HeaderFontActive() { return GetFont(1); }

  // One tab's frame into R; an active tab of a focused control gets a focus rectangle inside the
  // texture's content offsets.
  void DrawTab(TCanvas* ACanvas, const TRect& R, bool AActive, bool AFocused, TVYRTabsStyle AStyle);

  VYR_PUBLISHED(TVYRStyleTabControl)

protected:
  void InitializeResources() override;
};

// ---------------------------------------------------------------------------------------------
// Tabs

class VYR_API TVYRTab : public TVYRCollectionItem
{
  VYR_CLASS(TVYRTab, TVYRCollectionItem)
public:
  explicit TVYRTab(TCollection* ACollection);
  // Joins its collection here, once the whole item exists: the collection's change report
  // makes the control read the item.
  void AfterConstruction() override;
  // Caption and visibility.
  void Assign(TPersistent* ASource) override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  // The page, for a page control.
  void* Data() const { return FData; }
  void SetData(void* AValue) { FData = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);

  VYR_PUBLISHED(TVYRTab)

private:
  bool IsCaptionStored() const { return FCaption != L"Tab"; }

  TCollection* FPendingCollection;
  String FCaption = L"Tab";
  void* FData = nullptr;
  bool FVisible = true;
};

// The tabs of a tab control; every change refreshes the control.
class VYR_API TVYRTabsList : public TVYRCollection
{
  VYR_CLASS(TVYRTabsList, TVYRCollection)
public:
  explicit TVYRTabsList(TVYRCustomTabControl* AOwner);

  TVYRTab* Add();
  // Inside one update.
  TVYRTab* Add(const String& ACaption, void* AData);
  // The first tab whose caption matches, ignoring case.
  bool FindByCaption(const String& ACaption, TVYRTab*& ATab) const;
  TVYRTab* Items(int32_t AIndex) const { return static_cast<TVYRTab*>(TVYRCollection::Items(AIndex)); }
  TVYRCustomTabControl* Control() const { return FControl; }
  TPersistent* GetOwner() override;

protected:
  void UpdateCore(TCollectionItem* AItem) override;

private:
  TVYRCustomTabControl* FControl;
};

// One visible tab as laid out (client coordinates).
class VYR_API TVYRTabViewItem : public TObject
{
  VYR_CLASS(TVYRTabViewItem, TObject)
public:
  explicit TVYRTabViewItem(TVYRTab* ATab) : FTab(ATab) {}

  bool Active() const { return FActive; }
  void SetActive(bool AValue) { FActive = AValue; }
  bool Hover() const { return FHover; }
  void SetHover(bool AValue) { FHover = AValue; }
  const TRect& Bounds() const { return FBounds; }
  void SetBounds(const TRect& AValue) { FBounds = AValue; }
  TVYRTab* Tab() const { return FTab; }
  const TRect& TextRect() const { return FTextRect; }
  void SetTextRect(const TRect& AValue) { FTextRect = AValue; }
  bool TextTruncated() const { return FTextTruncated; }
  void SetTextTruncated(bool AValue) { FTextTruncated = AValue; }

private:
  bool FActive = false;
  bool FHover = false;
  TRect FBounds;
  TVYRTab* FTab;
  TRect FTextRect;
  bool FTextTruncated = false;
};

class VYR_API TVYRTabViewItemList : public TVYRObjectListOf<TVYRTabViewItem>
{
  VYR_TEMPLATE_CLASS(TVYRTabViewItemList, TVYRObjectListOf<TVYRTabViewItem>, L"TVYRTabViewItemList")
public:
  TVYRTabViewItemList() : TVYRObjectListOf<TVYRTabViewItem>(true) {}
  bool FindByTab(TVYRTab* ATab, TVYRTabViewItem*& AItem) const;
};

class VYR_API TVYRTabsOptionsView : public TPersistent
{
  VYR_CLASS(TVYRTabsOptionsView, TPersistent)
public:
  explicit TVYRTabsOptionsView(TVYRCustomTabControl* AControl) : FControl(AControl) {}
  void Assign(TPersistent* ASource) override;

  TVYRTabsStyle Style() const { return FStyle; }
  void SetStyle(TVYRTabsStyle AValue);
  // Kept at 0 or more.
  int32_t TabIndent() const { return FTabIndent; }
  void SetTabIndent(int32_t AValue);
  TVYRTabsPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TVYRTabsPosition AValue);
  // 96-DPI pixels; 0 or less: as wide as the caption needs.
  int32_t TabWidth() const { return FTabWidth; }
  void SetTabWidth(int32_t AValue);

  VYR_PUBLISHED(TVYRTabsOptionsView)

protected:
  TPersistent* GetOwner() override;

private:
  void Changed();

  TVYRCustomTabControl* FControl;
  TVYRTabsStyle FStyle = tsTab;
  int32_t FTabIndent = 3;
  TVYRTabsPosition FTabPosition = tpTop;
  int32_t FTabWidth = -1;
};

// ---------------------------------------------------------------------------------------------
// Tab control base

class VYR_API TVYRCustomTabControl : public TVYRCustomControl, public IVYRCursorProvider
{
  VYR_CLASS(TVYRCustomTabControl, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomTabControl(TComponent* AOwner);
  ~TVYRCustomTabControl() override;

  int32_t ActiveIndex() const { return FActiveIndex; }
  // Clamped to the tabs (-1 without tabs); while loading only remembered. An exception raised
  // by the change events is swallowed: from OnTabChanging the old tab stays active.
  void SetActiveIndex(int32_t AValue);
  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  TVYRTabsOptionsView* OptionsView() const { return FOptionsView; }
  void SetOptionsView(TVYRTabsOptionsView* AValue) { FOptionsView->Assign(AValue); }
  TVYRStyleTabControl* Style() const { return FStyle; }
  void SetStyle(TVYRStyleTabControl* AValue) { FStyle->Assign(AValue); }
  TVYRTabsList* Tabs() const { return FTabs; }
  void SetTabs(TVYRTabsList* AValue) { FTabs->Assign(AValue); }
  TVYRTabViewItemList* ViewItems() const { return FViewItems; }
  // The frame and pages below or above the strip, and the strip (client coordinates).
  const TRect& ContentAreaRect() const { return FContentAreaRect; }
  const TRect& TabAreaRect() const { return FTabAreaRect; }
  TVYRTab* HoveredTab() const { return FHoveredTab; }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;

  // Lays the strip out (only while the window exists).
  void Calculate();
  // The strip's height: 0 without visible tabs.
  int32_t GetTabHeight();
  // The next visible tab forward or back, wrapping; without tabs nothing.
  void JumpToNextPage(bool AForward);
  bool HitTest(int32_t X, int32_t Y, TVYRTabViewItem*& AItem) const;
  bool IsTabVisible(int32_t AIndex) const;
  // IVYRMouseTracking: the window is the one under the cursor.
  bool STDMETHODCALLTYPE IsMouseAtControl() override;
  void STDMETHODCALLTYPE MouseLeave() override;
  // IVYRCursorProvider: the hand over a tab that is not active.
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;
  void AdjustClientRect(TRect& ARect) override;

  TVYRTabsActiveChangeEvent OnTabChanging;
  TVYRTabsActiveChangeEvent OnTabChanged;

  VYR_PUBLISHED(TVYRCustomTabControl)

protected:
  // The steps of the layout and the painting, each replaceable.
  virtual TRect CalculateTabPlaceIndents(TVYRTabViewItem* AItem);
  virtual TRect CalculateTabTextOffsets(TVYRTabViewItem* AItem);
  virtual int32_t CalculateTabWidth(TVYRTabViewItem* AItem);
  // The larger extent of the text in the header font and in the active header font.
  virtual TSize CalculateTextSize(const String& AText);
  virtual void CalculateCore();
  virtual void CalculateTabPlaces(const TRect& R);
  virtual void CalculateTabStates();
  virtual TRect GetTabMargins();
  virtual void PopulateViewItems();
  virtual void DrawContentAreaBackground(TCanvas* ACanvas);
  virtual void DrawItem(TCanvas* ACanvas, TVYRTabViewItem* AItem);
  virtual void DrawItems(TCanvas* ACanvas);
  virtual void DrawItemText(TCanvas* ACanvas, TVYRTabViewItem* AItem);
  virtual void DoActiveIndexChanged();
  virtual void DoActiveIndexChanging(int32_t AIndex);

  TVYRPadding* CreatePadding() override;
  void BoundsChanged() override;
  void CreateWnd() override;
  void DoLoaded() override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;

  // The first control inside that is a tab stop (else any, else the control) takes the form's
  // focus, when the focus is inside the control.
  void ValidateFocus();
  void ValidateActiveTab();
  void SetHoveredTab(TVYRTab* AValue);
  // A click or key on the tabs changes the active tab: the focus then stays where it is.
  void RunUserAction(const std::function<void()>& AAction);
  bool UserAction() const { return FUserAction; }

private:
  void CMChildKey(TMessage& AMessage);
  void CMDesignHitTest(TMessage& AMessage);

  int32_t FActiveIndex = -1;
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
  TVYRTab* FHoveredTab = nullptr;
  bool FUserAction = false;
  int32_t FLoadedActiveIndex = 0;
  TVYRTabsOptionsView* FOptionsView = nullptr;
  TVYRStyleTabControl* FStyle = nullptr;
  TVYRTabsList* FTabs = nullptr;
  TVYRTabViewItemList* FViewItems = nullptr;
  TRect FContentAreaRect;
  TRect FTabAreaRect;
};

// The plain tab strip: its tabs are a collection.
class VYR_API TVYRTabControl : public TVYRCustomTabControl
{
  VYR_CLASS(TVYRTabControl, TVYRCustomTabControl)
public:
  using TVYRCustomTabControl::TVYRCustomTabControl;

  // The tab at ActiveIndex; nil when there is none.
  TVYRTab* ActiveTab() const;
  // Each caption from key "i[" + index + "]" of the sub-section of ASection named AName.
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  VYR_PUBLISHED(TVYRTabControl)
};

// ---------------------------------------------------------------------------------------------
// Page control

// One page of a page control: it holds the page's controls and carries the tab's caption.
class VYR_API TVYRPageControlPage : public TVYRCustomControl
{
  VYR_CLASS(TVYRPageControlPage, TVYRCustomControl)
public:
  explicit TVYRPageControlPage(TComponent* AOwner);
  void BeforeDestruction() override;

  TVYRPageControl* PageControl() const;
  TVYRTab* Tab() const { return FTab; }
  bool PageVisible() const { return FPageVisible; }
  void SetPageVisible(bool AValue);
  // The tab's index; setting it moves the tab. -1 without a tab.
  int32_t PageIndex() const;
  void SetPageIndex(int32_t AValue);
  // The page is its page control's active page.
  bool Active() const;
  // A parent that is no page control raises; the old page control drops the tab, the new one
  // adds one.
  void SetParent(TWinControl* AParent) override;

  VYR_PUBLISHED(TVYRPageControlPage)

protected:
  void Paint() override;
  void WndProc(TMessage& AMessage) override;
  // Copies caption and visibility into the tab.
  void UpdateTab();

private:
  friend class TVYRPageControl;
  bool FPageVisible = true;
  TVYRTab* FTab = nullptr;
};

class VYR_API TVYRPageControl : public TVYRCustomTabControl
{
  VYR_CLASS(TVYRPageControl, TVYRCustomTabControl)
public:
  using TVYRCustomTabControl::TVYRCustomTabControl;

  // A page owned by the page control's owner, named uniquely, with the caption.
  TVYRPageControlPage* AddPage(const String& ACaption);
  // The page of the active tab; nil when none.
  TVYRPageControlPage* ActivePage() const;
  // A page of another page control is ignored; nil selects no tab.
  void SetActivePage(TVYRPageControlPage* AValue);
  int32_t PageCount() const { return Tabs()->Count(); }
  TVYRPageControlPage* Pages(int32_t AIndex) const;
  void ShowControl(TControl* AControl) override;
  void ValidateInsert(TComponent* AComponent) override;
  // Only the active page's controls take part in the form's tab order.
  void GetTabOrderList(std::vector<TWinControl*>& AList) override;

protected:
  friend class TVYRPageControlPage;
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void DoActiveIndexChanged() override;
  void DoFullRefresh() override;
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override;
  using TVYRCustomTabControl::ResourceChanged;
  void ResourceChanged() override;
  void WndProc(TMessage& AMessage) override;
  // Exactly the active page shows.
  void UpdatePagesVisibility();
  void PageAdded(TVYRPageControlPage* APage);
  void PageRemoving(TVYRPageControlPage* APage);
};

// ---------------------------------------------------------------------------------------------
// Insight adapters

// The pages whose tab shows are the children, active or not.
class VYR_API TVYRPageControlUIInsightAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRPageControlUIInsightAdapter, TVYRUIInsightAdapterWinControl)
protected:
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
};

// Revealing a page activates it.
class VYR_API TVYRPageControlPageUIInsightAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRPageControlPageUIInsightAdapter, TVYRUIInsightAdapterWinControl)
protected:
  bool MakeVisible(TObject* AObject) const override;
};

void VYR_UI_Controls_TabControl_Initialization();
void VYR_UI_Controls_TabControl_Finalization();
