/*
 * Draws and runs a strip of tabs above or below a content area, and builds on it a control in
 * which a tab stands for a page of child controls. Changes to tabs and options ask for
 * FullRefresh. BoundsChanged corrects the active index and calls Calculate, which rebuilds one
 * view item per visible tab with its place and state; painting and mouse handling then work from
 * these items. Switching goes through SetActiveIndex, which raises the change events. In the page
 * control a tab's Data points to its page and the page's FTab points back, and both links must be
 * kept in step.
 */
#include "VYR.UI.Controls.TabControl.h"

#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.MUI.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleTabControl, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleTabControl)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(HeaderTexture, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
  VYR_PROPERTY_INDEXED_RW(HeaderFont, GetFont, &TVYRStyle::SetFont, 0).Stored<&TVYRStyle::IsFontStored>(),
  VYR_PROPERTY_INDEXED_RW(HeaderFontActive, GetFont, &TVYRStyle::SetFont, 1).Stored<&TVYRStyle::IsFontStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRTab, TVYRCollectionItem, &CollectionItemFactory<TVYRTab>)

VYR_PUBLISHED_BEGIN(TVYRTab)
  VYR_PROPERTY(Caption).Stored<&TVYRTab::IsCaptionStored>(),
  VYR_PROPERTY(Visible).Default(true),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRTabsList, TVYRCollection)
VYR_IMPLEMENT_CLASS(TVYRTabViewItem, TObject)
VYR_IMPLEMENT_CLASS(TVYRTabsOptionsView, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRTabsOptionsView)
  VYR_PROPERTY(Style).Default(tsTab),
  VYR_PROPERTY(TabIndent).Default(3),
  VYR_PROPERTY(TabPosition).Default(tpTop),
  VYR_PROPERTY(TabWidth).Default(-1),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRCustomTabControl, TVYRCustomControl, &ComponentFactory<TVYRCustomTabControl>)

VYR_PUBLISHED_BEGIN(TVYRCustomTabControl)
  VYR_PROPERTY(ActiveIndex).Default(0),
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY_FIELD(OnTabChanging, OnTabChanging),
  VYR_PROPERTY_FIELD(OnTabChanged, OnTabChanged),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRTabControl, TVYRCustomTabControl, &ComponentFactory<TVYRTabControl>)

VYR_PUBLISHED_BEGIN(TVYRTabControl)
  VYR_PROPERTY(Tabs),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRPageControlPage, TVYRCustomControl, &ComponentFactory<TVYRPageControlPage>)

VYR_PUBLISHED_BEGIN(TVYRPageControlPage)
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(PageVisible).Default(true),
  VYR_PROPERTY(PageIndex).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRPageControl, TVYRCustomTabControl, &ComponentFactory<TVYRPageControl>)
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRPageControlUIInsightAdapter, TVYRUIInsightAdapterWinControl)
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRPageControlPageUIInsightAdapter, TVYRUIInsightAdapterWinControl)

bool vyUIMouseWheelSwitchesTabs = true;

namespace
{
// The C++ remainder keeps the sign of its left operand, so ACount is added before a second
// remainder. With five tabs, -1 gives -1, then 4, and stays 4, while 5 gives 0. ACount must not be
// zero; JumpToNextPage returns early in that case.
int32_t Wrapped(int32_t AIndex, int32_t ACount)
{
  return ((AIndex % ACount) + ACount) % ACount;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleTabControl

void TVYRStyleTabControl::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Tabs.Colors.Border1", false);
  ColorBorder2()->InitailizeDefaults(L"Tabs.Colors.Border2", false);
  ColorContent()->InitailizeDefaults(L"Tabs.Colors.Content", false);
  HeaderTexture()->InitailizeDefaults(L"Tabs.Textures.Header");
  HeaderFont()->InitailizeDefaults(L"Tabs.Fonts.Header");
  HeaderFontActive()->InitailizeDefaults(L"Tabs.Fonts.HeaderActive");
}

// Picks one of four texture frames. An active tab uses frame 3 in tsHeader and frame 1 in the
// other styles; an inactive one uses 2 in both header styles and 0 in tsTab. The focus rectangle
// takes its colour from the font the canvas has on entry, so a caller with a canvas of its own
// must set that font first.
void TVYRStyleTabControl::DrawTab(TCanvas* ACanvas, const TRect& R, bool AActive, bool AFocused, TVYRTabsStyle AStyle)
{
  int32_t frame;
  switch (AStyle)
  {
  case tsHeader:
    frame = AActive ? 3 : 2;
    break;
  case tsHeaderAlt:
    frame = AActive ? 1 : 2;
    break;
  default:
    frame = AActive ? 1 : 0;
    break;
  }
  HeaderTexture()->Draw(ACanvas, R, frame, true, 255);
  if (AActive && AFocused)
    vyDrawFocusRect(ACanvas, TVYRRectHelper::Split(R, HeaderTexture()->ContentOffsets()), ACanvas->Font()->Color());
}

// ---------------------------------------------------------------------------------------------
// TVYRTab

TVYRTab::TVYRTab(TCollection* ACollection) : TVYRCollectionItem(nullptr), FPendingCollection(ACollection) {}

// The tab joins its collection here and not in the constructor, where virtual calls would not yet
// reach TVYRTab. The base constructor therefore gets nullptr and the collection waits in
// FPendingCollection.
void TVYRTab::AfterConstruction()
{
  TVYRCollectionItem::AfterConstruction();
  if (FPendingCollection)
    SetCollection(FPendingCollection);
}

// Copies through the setters, so equal values cause no change notice. Data is not copied, so the
// copy does not refer to the source's page.
void TVYRTab::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRTab*>(ASource))
  {
    SetCaption(source->Caption());
    SetVisible(source->Visible());
    return;
  }
  TVYRCollectionItem::Assign(ASource);
}

void TVYRTab::SetCaption(const String& AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  Changed(false);
}

// Visibility decides whether the tab gets a view item at all, so it moves its neighbours too;
// hence the notice is for all items. A caption reports only itself, but UpdateCore ignores the
// item and refreshes the whole control in either case.
void TVYRTab::SetVisible(bool AValue)
{
  if (AValue == FVisible)
    return;
  FVisible = AValue;
  Changed(true);
}

// ---------------------------------------------------------------------------------------------
// TVYRTabsList

TVYRTabsList::TVYRTabsList(TVYRCustomTabControl* AOwner) : TVYRCollection(TVYRTab::StaticClass()), FControl(AOwner) {}

TVYRTab* TVYRTabsList::Add()
{
  return static_cast<TVYRTab*>(TVYRCollection::Add());
}

// The guard holds the list's updates back until the caption and the data are both set, so the
// control is not refreshed for a half-filled tab.
TVYRTab* TVYRTabsList::Add(const String& ACaption, void* AData)
{
  TUpdateGuard<TVYRTabsList> update(this);
  TVYRTab* tab = Add();
  tab->SetCaption(ACaption);
  tab->SetData(AData);
  return tab;
}

// The first match in tab order wins when captions repeat. ATab is null whenever the result is
// false.
bool TVYRTabsList::FindByCaption(const String& ACaption, TVYRTab*& ATab) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (vySameText(Items(i)->Caption(), ACaption))
    {
      ATab = Items(i);
      return true;
    }
  ATab = nullptr;
  return false;
}

TPersistent* TVYRTabsList::GetOwner()
{
  return FControl;
}

void TVYRTabsList::UpdateCore(TCollectionItem*)
{
  if (FControl)
    FControl->FullRefresh();
}

// ---------------------------------------------------------------------------------------------
// View items and options

bool TVYRTabViewItemList::FindByTab(TVYRTab* ATab, TVYRTabViewItem*& AItem) const
{
  for (TVYRTabViewItem* item : *this)
    if (item->Tab() == ATab)
    {
      AItem = item;
      return true;
    }
  AItem = nullptr;
  return false;
}

// Each setter that finds a different value calls Changed, so one Assign can ask for up to four
// refreshes.
void TVYRTabsOptionsView::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRTabsOptionsView*>(ASource))
  {
    SetStyle(source->Style());
    SetTabIndent(source->TabIndent());
    SetTabPosition(source->TabPosition());
    SetTabWidth(source->TabWidth());
    return;
  }
  TPersistent::Assign(ASource);
}

TPersistent* TVYRTabsOptionsView::GetOwner()
{
  return FControl;
}

// Style, indent, position and width all enter into the layout, so a repaint alone would leave the
// tabs at their old places.
void TVYRTabsOptionsView::Changed()
{
  FControl->FullRefresh();
}

void TVYRTabsOptionsView::SetStyle(TVYRTabsStyle AValue)
{
  if (AValue == FStyle)
    return;
  FStyle = AValue;
  Changed();
}

void TVYRTabsOptionsView::SetTabIndent(int32_t AValue)
{
  // Clamped before the comparison: setting -5 while the indent is 0 counts as no change and causes
  // no refresh.
  AValue = std::max(AValue, 0);
  if (AValue == FTabIndent)
    return;
  FTabIndent = AValue;
  Changed();
}

void TVYRTabsOptionsView::SetTabPosition(TVYRTabsPosition AValue)
{
  if (AValue == FTabPosition)
    return;
  FTabPosition = AValue;
  Changed();
}

// Not clamped, because zero and negative values have a meaning: CalculateTabWidth then measures
// the caption. The default of -1 does so.
void TVYRTabsOptionsView::SetTabWidth(int32_t AValue)
{
  if (AValue == FTabWidth)
    return;
  FTabWidth = AValue;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomTabControl

TVYRCustomTabControl::TVYRCustomTabControl(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetTabStop(true);
  FDefaultSize = TSize(400, 300);
  FStyle = New<TVYRStyleTabControl>(static_cast<TPersistent*>(this));
  FTabs = New<TVYRTabsList>(this);
  FViewItems = New<TVYRTabViewItemList>();
  FOptionsView = New<TVYRTabsOptionsView>(this);
}

TVYRCustomTabControl::~TVYRCustomTabControl()
{
  // The view items point to tabs, so they are freed before the tab list. SetActiveIndex copes with
  // a null FTabs and treats it as an empty list.
  FreeAndNil(FStyle);
  FreeAndNil(FOptionsView);
  FreeAndNil(FViewItems);
  FreeAndNil(FTabs);
}

TVYRPadding* TVYRCustomTabControl::CreatePadding()
{
  return New<TVYRPadding>(5);
}

// Clamps the index to the tabs there are. With three tabs 7 becomes 2 and -1 becomes 0; without
// tabs the result is -1. Equal values return before any event. Hidden tabs are not skipped here;
// that is the work of ValidateActiveTab and JumpToNextPage.
void TVYRCustomTabControl::SetActiveIndex(int32_t AValue)
{
  if (ComponentState().Contains(csLoading))
  {
    // The tabs may not have been read yet, and clamping against an incomplete list would lose the
    // stored index. DoLoaded applies it later.
    FLoadedActiveIndex = AValue;
    return;
  }
  const int32_t count = FTabs ? FTabs->Count() : 0;
  AValue = count == 0 ? -1 : std::clamp(AValue, 0, count - 1);
  if (AValue == FActiveIndex)
    return;
  try
  {
    // Runs while FActiveIndex still holds the old value, so a handler that raises here leaves the
    // active tab as it was.
    DoActiveIndexChanging(AValue);
    FActiveIndex = AValue;
    DoActiveIndexChanged();
    FullRefresh();
  }
  catch (...)
  {
    // The change events may refuse a tab by raising; nothing reaches the caller.
  }
}

void TVYRCustomTabControl::DoActiveIndexChanging(int32_t AIndex)
{
  if (ComponentState().Contains(csDesigning) || IsDestroying())
    return;
  if (OnTabChanging)
    OnTabChanging(this, AIndex);
}

// In a designer the switch marks the form as modified and raises no event. At run time the focus
// is checked after OnTabChanged, so that it is judged by the state the handler leaves behind.
void TVYRCustomTabControl::DoActiveIndexChanged()
{
  if (ComponentState().Contains(csDesigning))
  {
    vyDesignerSetModified(this);
    return;
  }
  if (IsDestroying())
    return;
  if (OnTabChanged)
    OnTabChanged(this, FActiveIndex);
  ValidateFocus();
}

void TVYRCustomTabControl::DoLoaded()
{
  TVYRCustomControl::DoLoaded();
  // Must follow the inherited call: as long as csLoading is set, SetActiveIndex would only store
  // the number again.
  SetActiveIndex(FLoadedActiveIndex);
}

void TVYRCustomTabControl::SetBorders(TVYRBorders AValue)
{
  if (AValue == FBorders)
    return;
  FBorders = AValue;
  FullRefresh();
  // AdjustClientRect takes one pixel off for each border, so the children have to be aligned anew.
  Realign();
}

void TVYRCustomTabControl::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}

void TVYRCustomTabControl::UpdateTransparency()
{
  // The strip leaves the parent's background around the tabs.
  SetControlStyle(ControlStyle() - TControlStyle{csOpaque});
}

// The focus rectangle on the active tab depends on Focused, so gaining or losing the focus needs a
// repaint but no new layout.
void TVYRCustomTabControl::FocusChanged()
{
  TVYRCustomControl::FocusChanged();
  Invalidate();
}

// An index out of range, such as -1 or one left by a deleted tab, counts as not visible. Callers
// rely on this and pass indexes unchecked.
bool TVYRCustomTabControl::IsTabVisible(int32_t AIndex) const
{
  return AIndex >= 0 && AIndex < FTabs->Count() && FTabs->Items(AIndex)->Visible();
}

// Walks from the active tab in one direction, wrapping at the ends, until a visible tab turns up.
// With four tabs, 0 active and 1 and 2 hidden, forward tries 1 and 2 and stops at 3. The current
// tab is tested last, after a full turn, so a single visible tab stays active.
void TVYRCustomTabControl::JumpToNextPage(bool AForward)
{
  const int32_t count = FTabs->Count();
  if (count == 0)
    return;
  // An index left behind by tabs deleted in one update lies past the end; from there the
  // search would never meet its start when no tab shows.
  const int32_t current = std::min(FActiveIndex, count - 1);
  // The walk ends when it comes back to start, so start must be an index it can reach. From -1
  // with four tabs, forward visits 0, 1, 2 and 3 and ends there; with -1 as start it would never
  // end if no tab were visible.
  int32_t start = current;
  if (start < 0)
    start = AForward ? count - 1 : 0;
  int32_t index = current;
  do
    index = Wrapped(index + (AForward ? 1 : -1), count);
  while (index != start && !IsTabVisible(index));
  SetActiveIndex(IsTabVisible(index) ? index : -1);
}

void TVYRCustomTabControl::ValidateActiveTab()
{
  // While a stream is read the index waits for the tabs (DoLoaded).
  if (ComponentState().Contains(csLoading))
    return;
  if (FTabs->Count() == 0)
    // The last tab went: no index may point at it.
    SetActiveIndex(-1);
  else if (!IsTabVisible(FActiveIndex))
    JumpToNextPage(true);
}

// Moves the focus after a switch, but only if it is already on this control or inside it; a focus
// elsewhere on the form is left alone. During a user action nothing is moved, so someone stepping
// through the tabs by keyboard keeps the focus on the strip.
void TVYRCustomTabControl::ValidateFocus()
{
  if (FUserAction)
    return;
  TCustomForm* form = GetParentForm(this);
  if (!form)
    return;
  TWinControl* active = form->ActiveControl();
  if (!active || (active != this && !ContainsControl(active)))
    return;
  std::vector<TWinControl*> list;
  // The page control overrides this to list the controls of the active page only, which leads the
  // focus into the new page.
  GetTabOrderList(list);
  TWinControl* target = nullptr;
  for (TWinControl* c : list)
    if (c->TabStop())
    {
      target = c;
      break;
    }
  // Without a tab stop in the list the first control is taken, and with an empty list the tab
  // control itself.
  if (!target)
    target = list.empty() ? this : list.front();
  if (target->CanFocus())
    form->SetActiveControl(target);
}

// Sets the flag that keeps ValidateFocus from moving the focus. The earlier value is put back, not
// false, so a nested call does not end the outer action. The guard restores it also when AAction
// raises.
void TVYRCustomTabControl::RunUserAction(const std::function<void()>& AAction)
{
  const bool saved = FUserAction;
  FUserAction = true;
  TLeaveGuard restore([&] { FUserAction = saved; });
  AAction();
}

// -- Layout ------------------------------------------------------------------------------------

TRect TVYRCustomTabControl::GetTabMargins()
{
  return TVYRRectHelper::CreateMargins(dpiApply(FOptionsView->Style() == tsTab ? 4 : 6, CurrentPPI()));
}

// Measures in both header fonts and keeps the larger value on each axis, so a tab does not change
// its natural size when it becomes active. With 40 by 13 in the normal font and 44 by 13 in the
// active one, the result is 44 by 13.
TSize TVYRCustomTabControl::CalculateTextSize(const String& AText)
{
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  canvas->Font()->Assign(FStyle->HeaderFont());
  const TSize normal = vyTextSize(canvas, AText);
  canvas->Font()->Assign(FStyle->HeaderFontActive());
  const TSize active = vyTextSize(canvas, AText);
  return TSize(std::max(normal.cx, active.cx), std::max(normal.cy, active.cy));
}

// Without visible tabs the strip has no height and the content takes the whole client area.
// Otherwise, unscaled, a text height of 13 gives 13 + 4 + 4 + 2 = 23 in tsTab. The header styles
// with an indent of 3 give 13 + 6 + 6 + 3 = 28, where the 3 is the gap to the content.
int32_t TVYRCustomTabControl::GetTabHeight()
{
  if (FViewItems->Count() == 0)
    return 0;
  const TRect margins = GetTabMargins();
  const int32_t extra = FOptionsView->Style() == tsTab ? dpiApply(2, CurrentPPI()) : dpiApply(FOptionsView->TabIndent(), CurrentPPI());
  return CalculateTextSize(L"Wg").cy + margins.Top + margins.Bottom + extra;
}

// Returns insets where a negative value makes the tab grow. With an unscaled indent of 3 the
// active tab grows by 4 on the left and right, which covers the gap and one pixel of each
// neighbour, and by 2 into the content. An inactive tab loses 2 on its outer side. For tabs at the
// bottom, top and bottom change places.
TRect TVYRCustomTabControl::CalculateTabPlaceIndents(TVYRTabViewItem* AItem)
{
  TRect result;
  if (AItem->Active())
  {
    const int32_t indent = dpiApply(FOptionsView->TabIndent(), CurrentPPI());
    result = TRect(-(indent + 1), 0, -(indent + 1), -2);
  }
  else
    result = TRect(0, dpiApply(2, CurrentPPI()), 0, 0);
  if (FOptionsView->TabPosition() == tpBottom)
    std::swap(result.Top, result.Bottom);
  return result;
}

TRect TVYRCustomTabControl::CalculateTabTextOffsets(TVYRTabViewItem*)
{
  return GetTabMargins();
}

int32_t TVYRCustomTabControl::CalculateTabWidth(TVYRTabViewItem* AItem)
{
  if (FOptionsView->TabWidth() > 0)
    return dpiApply(FOptionsView->TabWidth(), CurrentPPI());
  const TRect margins = GetTabMargins();
  return margins.Left + margins.Right + CalculateTextSize(AItem->Tab()->Caption()).cx;
}

// Hidden tabs get no item, so a position in FViewItems is not a tab index: with the second of
// three tabs hidden, the third tab is item 1 but has Index 2. Go through Tab()->Index() to get
// from one to the other.
void TVYRCustomTabControl::PopulateViewItems()
{
  FViewItems->Clear();
  bool hoveredListed = false;
  for (int32_t i = 0; i < FTabs->Count(); ++i)
  {
    TVYRTab* tab = FTabs->Items(i);
    hoveredListed = hoveredListed || tab == FHoveredTab;
    if (tab->Visible())
      FViewItems->Add(New<TVYRTabViewItem>(tab));
  }
  // A hovered tab that was deleted is forgotten (compared by address only).
  if (!hoveredListed)
    FHoveredTab = nullptr;
}

// Splits the client area into strip and content without a gap. For 400 by 300 and a strip height
// of 23, tabs on top take 0 to 23 and the content 23 to 300; at the bottom the content takes 0 to
// 277 and the tabs 277 to 300.
void TVYRCustomTabControl::CalculateCore()
{
  FContentAreaRect = GetClientRect();
  FTabAreaRect = FContentAreaRect;
  const int32_t height = GetTabHeight();
  if (FOptionsView->TabPosition() == tpBottom)
  {
    FTabAreaRect.Top = FTabAreaRect.Bottom - height;
    FContentAreaRect.Bottom = FTabAreaRect.Top;
  }
  else
  {
    FTabAreaRect.Bottom = FTabAreaRect.Top + height;
    FContentAreaRect.Top = FTabAreaRect.Bottom;
  }
}

void TVYRCustomTabControl::CalculateTabStates()
{
  for (TVYRTabViewItem* item : *FViewItems)
  {
    item->SetActive(item->Tab()->Index() == FActiveIndex);
    item->SetHover(item->Tab() == FHoveredTab);
  }
}

// Places the items from left to right within R. In tsTab both ends keep indent + 1 pixels free,
// the amount by which an active first or last tab grows sideways. With an indent of 3 and a strip
// of 400 this leaves 392 for the calculator.
void TVYRCustomTabControl::CalculateTabPlaces(const TRect& R)
{
  const int32_t count = FViewItems->Count();
  if (count == 0)
    return;
  const TVYRTabsStyle style = FOptionsView->Style();
  const int32_t indent = dpiApply(FOptionsView->TabIndent(), CurrentPPI());
  int32_t offset = style == tsTab ? indent + 1 : 0;

  TFreeGuard<TVYRAutoSizeCalculator> calculator(New<TVYRAutoSizeCalculator>());
  calculator->SetAvailableSize(R.Width() - 2 * offset);
  for (int32_t i = 0; i < count; ++i)
    if (style == tsTab)
    {
      // The gap to the next tab is part of the size, except for the last one, so that the
      // calculator accounts for the gaps as well.
      const int32_t size = CalculateTabWidth(FViewItems->Items(i)) + (i + 1 < count ? indent : 0);
      calculator->Add(size, 1, size, true);
    }
    else
      calculator->Add(0, 1, 0, true);
  calculator->Calculate();

  offset += R.Left;
  TVYRMeasureCanvas* canvas = MeasureCanvas();
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRTabViewItem* item = FViewItems->Items(i);
    // The gap is taken off again here. With an indent of 3 and sizes 53 and 60, the first tab runs
    // from 4 to 54 and the second from 57 to 117. If the second is active, it then grows to 53 to
    // 121 and overlaps the first by one pixel.
    TRect bounds(offset, R.Top, offset + calculator->Items(i)->Size, R.Bottom);
    if (i + 1 < count)
      bounds.Right -= indent;
    offset = bounds.Right + indent;

    if (style == tsTab)
      TVYRRectHelper(bounds).Content(CalculateTabPlaceIndents(item));
    else if (FOptionsView->TabPosition() == tpTop)
      bounds.Bottom -= indent;
    else
      bounds.Top += indent;

    item->SetTextRect(TRect());
    item->SetTextTruncated(false);
    const String& caption = item->Tab()->Caption();
    if (!caption.empty())
    {
      // The same font as in DrawItemText, so the measured rectangle fits the text that is drawn.
      // The measuring canvas is shared and CalculateTextSize leaves its own font there, so it is
      // set for each item.
      canvas->Font()->Assign(item->Active() ? FStyle->HeaderFontActive() : FStyle->HeaderFont());
      const TSize size = vyTextSize(canvas, caption);
      const TRect area = TVYRRectHelper::Split(bounds, CalculateTabTextOffsets(item));
      // In a tab too small for any text the text rectangle is empty but stays in the tab.
      item->SetTextRect(TVYRRectHelper::ClipTo(TVYRRectHelper::CenterTo(area, size), area));
      item->SetTextTruncated(size.cx > area.Width());
    }
    // Done after the text is placed, so the caption of the active tab stays level with the others.
    // With tabs on top this closes the gap to the content and covers one more pixel.
    if (style == tsHeaderAlt && item->Active())
      bounds.Bottom += indent + 1;
    item->SetBounds(bounds);
  }
}

void TVYRCustomTabControl::Calculate()
{
  // The items follow the tabs even without a window, so none outlives its tab; the places
  // need the window.
  PopulateViewItems();
  if (!HandleAllocated())
  {
    CalculateTabStates();
    return;
  }
  // The order counts: the strip height needs the list of items, and the places need each item's
  // Active state, which widens the tab and selects its font.
  CalculateCore();
  CalculateTabStates();
  CalculateTabPlaces(FTabAreaRect);
}

// Without a window no content area has been calculated, so the whole client area stands in. From a
// content area of (0, 23, 400, 300), all four borders leave (1, 24, 399, 299), and an unscaled
// padding of 5 then leaves (6, 29, 394, 294).
void TVYRCustomTabControl::AdjustClientRect(TRect& ARect)
{
  ARect = HandleAllocated() ? FContentAreaRect : GetClientRect();
  TVYRRectHelper(ARect).Content(1, FBorders);
  TVYRRectHelper(ARect).Content(Padding()->GetScaledMargins(CurrentPPI()));
}

void TVYRCustomTabControl::BoundsChanged()
{
  TVYRCustomControl::BoundsChanged();
  // Comes before Calculate, so that the items are marked with an index that is already corrected.
  ValidateActiveTab();
  Calculate();
  if (HandleAllocated())
  {
    Realign();
    Invalidate();
  }
}

void TVYRCustomTabControl::CreateWnd()
{
  TVYRCustomControl::CreateWnd();
  // Calculate skips the places as long as there is no window, so they are worked out now.
  FullRefresh();
}

// Takes client coordinates. Hidden tabs have no item and cannot be hit. Where the active tab
// overlaps a neighbour, the first item in tab order is returned.
bool TVYRCustomTabControl::HitTest(int32_t X, int32_t Y, TVYRTabViewItem*& AItem) const
{
  for (TVYRTabViewItem* item : *FViewItems)
    if (item->Bounds().Contains(TPoint(X, Y)))
    {
      AItem = item;
      return true;
    }
  AItem = nullptr;
  return false;
}

// -- Keyboard and mouse ------------------------------------------------------------------------

void TVYRCustomTabControl::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomControl::KeyDown(AKey, AShift);
  if (AKey == VK_LEFT || AKey == VK_RIGHT)
  {
    // The arrows stop at the ends, unlike JumpToNextPage: with three tabs, Right on the last one
    // asks for 3, which is clamped to 2 and changes nothing.
    const int32_t next = FActiveIndex + (AKey == VK_LEFT ? -1 : 1);
    RunUserAction([&] { SetActiveIndex(next); });
  }
}

// Handles keys pressed in a child control, so pages can be switched from inside. Ctrl+Tab and
// Ctrl+Page Down go forward, Ctrl+Shift+Tab and Ctrl+Page Up go back. Result 1 reports the key as
// used.
void TVYRCustomTabControl::CMChildKey(TMessage& AMessage)
{
  const auto key = static_cast<uint16_t>(AMessage.WParam);
  const TShiftState shift = vyGetShiftState();
  const bool ctrl = shift.Contains(ssCtrl), alt = shift.Contains(ssAlt), withShift = shift.Contains(ssShift);
  if (key == VK_TAB && ctrl && !alt)
  {
    RunUserAction([&] { JumpToNextPage(!withShift); });
    AMessage.Result = 1;
    return;
  }
  if ((key == VK_PRIOR || key == VK_NEXT) && ctrl && !alt && !withShift)
  {
    RunUserAction([&] { JumpToNextPage(key == VK_NEXT); });
    AMessage.Result = 1;
    return;
  }
  // Calls the inherited WndProc by name; this class's own would dispatch the message straight back
  // here.
  TVYRCustomControl::WndProc(AMessage);
}

// A designer asks before it takes a click for itself: a tab answers, so it can be switched there.
void TVYRCustomTabControl::CMDesignHitTest(TMessage& AMessage)
{
  TVYRTabViewItem* item;
  // The casts through int16_t keep the sign: a low word of 0xFFFB is -5, not 65531.
  const int32_t x = static_cast<int16_t>(LOWORD(AMessage.LParam));
  const int32_t y = static_cast<int16_t>(HIWORD(AMessage.LParam));
  AMessage.Result = HitTest(x, y, item) ? 1 : 0;
}

void TVYRCustomTabControl::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseDown(AButton, AShift, X, Y);
  TVYRTabViewItem* item;
  if (HitTest(X, Y, item))
  {
    // Read before the switch, because a Calculate during SetActiveIndex rebuilds the view items.
    const int32_t index = item->Tab()->Index();
    // As a user action, so that the switch does not send the focus into the page before the strip
    // takes it.
    RunUserAction([&] {
      SetActiveIndex(index);
      if (CanFocus())
        SetFocus();
    });
  }
}

void TVYRCustomTabControl::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomControl::MouseMove(AShift, X, Y);
  TVYRTabViewItem* item;
  SetHoveredTab(HitTest(X, Y, item) ? item->Tab() : nullptr);
}

void STDMETHODCALLTYPE TVYRCustomTabControl::MouseLeave()
{
  TVYRCustomControl::MouseLeave();
  SetHoveredTab(nullptr);
}

// The hand shows only where a click would change something, so not over the active tab.
TCursor STDMETHODCALLTYPE TVYRCustomTabControl::GetCursor(const TPoint& P)
{
  TVYRTabViewItem* item;
  if (HitTest(P.X, P.Y, item) && !item->Active())
    return crHandPoint;
  return Cursor();
}

bool STDMETHODCALLTYPE TVYRCustomTabControl::IsMouseAtControl()
{
  if (!HandleAllocated())
    return false;
  POINT p;
  // WindowFromPoint finds the topmost window, so the result is false while the mouse is over a
  // child window such as a page.
  return GetCursorPos(&p) && WindowFromPoint(p) == Handle();
}

// A caption that is cut off becomes the hint, and other tabs get an empty one. The old hint is
// cancelled first, so it does not stay up for the previous tab. In a designer the Hint property is
// left untouched. Hovering moves no tab, so only the states are renewed.
void TVYRCustomTabControl::SetHoveredTab(TVYRTab* AValue)
{
  if (AValue == FHoveredTab)
    return;
  FHoveredTab = AValue;
  if (!ComponentState().Contains(csDesigning))
  {
    if (Application)
      Application->CancelHint();
    TVYRTabViewItem* item;
    SetHint(FHoveredTab && FViewItems->FindByTab(FHoveredTab, item) && item->TextTruncated() ? FHoveredTab->Caption()
                                                                                             : String());
  }
  CalculateTabStates();
  Invalidate();
}

bool TVYRCustomTabControl::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState, const TPoint& AMousePos)
{
  // Outside the strip the wheel is reported as not handled. The window is checked before
  // ScreenToClient, which needs a handle.
  if (!vyUIMouseWheelSwitchesTabs || !HandleAllocated() || !FTabAreaRect.Contains(ScreenToClient(AMousePos)))
    return false;
  // At either end the clamped index stays the same, yet the wheel still counts as handled.
  SetActiveIndex(FActiveIndex + (ADirection == mwdDown ? 1 : -1));
  return true;
}

void TVYRCustomTabControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_GETDLGCODE:
    // Asks for the arrow keys, which dialog navigation would otherwise use to move between
    // controls before KeyDown sees them.
    AMessage.Result = DLGC_WANTARROWS;
    return;
  case CM_CHILDKEY:
    CMChildKey(AMessage);
    return;
  case CM_DESIGNHITTEST:
    CMDesignHitTest(AMessage);
    return;
  default:
    TVYRCustomControl::WndProc(AMessage);
  }
}

// -- Painting ----------------------------------------------------------------------------------

void TVYRCustomTabControl::Paint()
{
  TCanvas* canvas = Canvas();
  // The content goes first because an active tsTab tab reaches two pixels into it and has to cover
  // the border there.
  DrawContentAreaBackground(canvas);
  DrawItems(canvas);
}

void TVYRCustomTabControl::DrawContentAreaBackground(TCanvas* ACanvas)
{
  vyFillRect(ACanvas, FContentAreaRect, FStyle->ColorContent()->GetValue());
  vyDrawComplexFrame(ACanvas, FContentAreaRect, FStyle->ColorBorder1()->GetValue(), FStyle->ColorBorder2()->GetValue(),
      FBorders);
}

void TVYRCustomTabControl::DrawItems(TCanvas* ACanvas)
{
  TVYRTabViewItem* active = nullptr;
  for (TVYRTabViewItem* item : *FViewItems)
    if (item->Active())
      active = item;
    else
      DrawItem(ACanvas, item);
  // Last, so that it overlaps its neighbours.
  if (active)
    DrawItem(ACanvas, active);
}

void TVYRCustomTabControl::DrawItem(TCanvas* ACanvas, TVYRTabViewItem* AItem)
{
  const TRect bounds = AItem->Bounds();
  // Items have no place until the window exists, and an empty size would be of no use to the
  // bitmap below.
  if (bounds.IsEmpty())
    return;
  const bool focused = Focused();
  if (FOptionsView->Style() == tsTab && FOptionsView->TabPosition() == tpBottom)
  {
    // The texture is drawn for the top: the tab is drawn upright over a copy of what lies
    // beneath and turned upside down with it.
    TFreeGuard<TVYRDib> dib(New<TVYRDib>(bounds.Width(), bounds.Height()));
    dib->CopyRect(ACanvas, bounds, 0, 0);
    // DrawTab takes the focus rectangle's colour from the canvas font, so the bitmap needs the
    // same font as the target.
    dib->Canvas()->Font()->Assign(ACanvas->Font());
    FStyle->DrawTab(dib->Canvas(), TRect(0, 0, bounds.Width(), bounds.Height()), AItem->Active(), focused, tsTab);
    dib->Flip(false, true);
    dib->DrawCopy(ACanvas, bounds.TopLeft());
  }
  else
    FStyle->DrawTab(ACanvas, bounds, AItem->Active(), focused, FOptionsView->Style());
  // Drawn straight onto the target after the flip; in the bitmap the caption would be turned
  // upside down too.
  DrawItemText(ACanvas, AItem);
}

void TVYRCustomTabControl::DrawItemText(TCanvas* ACanvas, TVYRTabViewItem* AItem)
{
  if (AItem->TextRect().IsEmpty())
    return;
  ACanvas->Font()->Assign(AItem->Active() ? FStyle->HeaderFontActive() : FStyle->HeaderFont());
  // A clear brush lets the tab texture show behind the letters.
  ACanvas->Brush()->SetStyle(bsClear);
  // Left and top alignment are enough, since TextRect was already centred in the tab.
  vyTextDraw(ACanvas, AItem->Tab()->Caption(), AItem->TextRect(), taLeftJustify, taAlignTop, AItem->TextTruncated());
}

// ---------------------------------------------------------------------------------------------
// TVYRTabControl

TVYRTab* TVYRTabControl::ActiveTab() const
{
  // The index can lie past the end between the deletion of tabs and the next refresh, hence the
  // upper check.
  return ActiveIndex() >= 0 && ActiveIndex() < Tabs()->Count() ? Tabs()->Items(ActiveIndex()) : nullptr;
}

void STDMETHODCALLTYPE TVYRTabControl::Localize(const String& ASection, const String& AName)
{
  TVYRCustomTabControl::Localize(ASection, AName);
  const String section = LangSubSection(ASection, AName);
  TUpdateGuard<TVYRTabsList> update(Tabs());
  for (int32_t i = 0; i < Tabs()->Count(); ++i)
  {
    TVYRTab* tab = Tabs()->Items(i);
    // Texts are looked up by position, as i[0], i[1] and so on, so moving a tab changes which text
    // it gets. The present caption stays where no translation is found.
    tab->SetCaption(LangGet(section, L"i[" + IntToStr(i) + L"]", tab->Caption()));
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRPageControlPage

TVYRPageControlPage::TVYRPageControlPage(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

void TVYRPageControlPage::BeforeDestruction()
{
  // Off its page control first: the tab goes while the page is whole.
  if (TVYRPageControl* pages = PageControl())
    pages->PageRemoving(this);
  TVYRCustomControl::BeforeDestruction();
}

TVYRPageControl* TVYRPageControlPage::PageControl() const
{
  return dynamic_cast<TVYRPageControl*>(Parent());
}

// The parent's class is checked before anything changes, so a refused parent leaves the page where
// it was. The old tab must go before the inherited call, since PageControl reads Parent. The new
// tab starts with an empty caption, which UpdateTab fills in at the end.
void TVYRPageControlPage::SetParent(TWinControl* AParent)
{
  if (AParent && !AParent->InheritsFrom(TVYRPageControl::StaticClass()))
    throw Exception(Format(L"%s should be placed on %s", {ClassName(), TVYRPageControl::StaticClassName()}));
  if (AParent == Parent())
    return;
  if (TVYRPageControl* old = PageControl())
    old->PageRemoving(this);
  TVYRCustomControl::SetParent(AParent);
  if (TVYRPageControl* pages = PageControl())
    pages->PageAdded(this);
  UpdateTab();
}

void TVYRPageControlPage::SetPageVisible(bool AValue)
{
  if (AValue == FPageVisible)
    return;
  FPageVisible = AValue;
  UpdateTab();
}

// Counts hidden pages too, as it is the index of the tab. A page outside a page control has -1,
// and setting its index does nothing.
int32_t TVYRPageControlPage::PageIndex() const
{
  return FTab ? FTab->Index() : -1;
}

void TVYRPageControlPage::SetPageIndex(int32_t AValue)
{
  if (FTab)
    FTab->SetIndex(AValue);
}

bool TVYRPageControlPage::Active() const
{
  TVYRPageControl* pages = PageControl();
  return pages && pages->ActivePage() == this;
}

// Caption and visibility flow from the page to its tab, so a caption set on the tab directly is
// lost at the next call. Without a tab there is nothing to do; SetParent calls this again once
// there is one.
void TVYRPageControlPage::UpdateTab()
{
  if (!FTab)
    return;
  FTab->SetCaption(Caption());
  FTab->SetVisible(FPageVisible);
}

void TVYRPageControlPage::Paint()
{
  TVYRPageControl* pages = PageControl();
  const TColor color = pages ? pages->Style()->ColorContent()->AsColor() : Color();
  vyFillRect(Canvas(), GetClientRect(), color);
}

void TVYRPageControlPage::WndProc(TMessage& AMessage)
{
  TVYRCustomControl::WndProc(AMessage);
  // After the inherited handling, for any change of the page's text, whichever way it was made.
  if (AMessage.Msg == CM_TEXTCHANGED)
    UpdateTab();
}

// ---------------------------------------------------------------------------------------------
// TVYRPageControl

TVYRPageControlPage* TVYRPageControl::AddPage(const String& ACaption)
{
  // The page belongs to the owner of the page control, not to the control itself, while its parent
  // is the control.
  TVYRPageControlPage* page = New<TVYRPageControlPage>(Owner());
  // Frees the page if naming or parenting raises; Release hands it to the caller once all steps
  // are done.
  TFreeGuard<TVYRPageControlPage> guard(page);
  page->SetName(CreateUniqueName(page, String(), String()));
  page->SetCaption(ACaption);
  page->SetParent(this);
  return guard.Release();
}

void TVYRPageControl::WndProc(TMessage& AMessage)
{
  // A page taken off by the class library (its parent going, a reparenting) drops its tab.
  if (AMessage.Msg == CM_CONTROLCHANGE && AMessage.LParam == 0)
    if (auto* page = dynamic_cast<TVYRPageControlPage*>(reinterpret_cast<TControl*>(AMessage.WParam)))
      PageRemoving(page);
  TVYRCustomTabControl::WndProc(AMessage);
}

// Data holds the page pointer that PageAdded stored, so the cast gives back the same pointer.
// AIndex must be in range. The loops in this class also allow for a tab without a page.
TVYRPageControlPage* TVYRPageControl::Pages(int32_t AIndex) const
{
  return static_cast<TVYRPageControlPage*>(Tabs()->Items(AIndex)->Data());
}

TVYRPageControlPage* TVYRPageControl::ActivePage() const
{
  return ActiveIndex() >= 0 && ActiveIndex() < PageCount() ? Pages(ActiveIndex()) : nullptr;
}

void TVYRPageControl::SetActivePage(TVYRPageControlPage* AValue)
{
  if (!AValue)
  {
    SetActiveIndex(-1);
    return;
  }
  // A page of another page control is ignored; its index would select an unrelated page here.
  if (AValue->PageControl() != this)
    return;
  SetActiveIndex(AValue->PageIndex());
}

// Switches to the page before the inherited call, so a request to show something on a hidden page
// brings that page up.
void TVYRPageControl::ShowControl(TControl* AControl)
{
  if (auto* page = dynamic_cast<TVYRPageControlPage*>(AControl))
    if (page->PageControl() == this)
      SetActivePage(page);
  TVYRCustomTabControl::ShowControl(AControl);
}

void TVYRPageControl::ValidateInsert(TComponent* AComponent)
{
  if (!AComponent->InheritsFrom(TVYRPageControlPage::StaticClass()))
    throw Exception(Format(L"Only %s can be placed on %s", {TVYRPageControlPage::StaticClassName(), ClassName()}));
  TVYRCustomTabControl::ValidateInsert(AComponent);
}

void TVYRPageControl::PageAdded(TVYRPageControlPage* APage)
{
  // Add has ended its own update before FTab is set, so the refresh that follows is the first with
  // both links in place.
  APage->FTab = Tabs()->Add(String(), APage);
  FullRefresh();
}

// Can be reached more than once for a page: from SetParent, from BeforeDestruction and from
// CM_CONTROLCHANGE. FTab is cleared before the tab is deleted, so a second call finds null and
// does nothing, and the page never points to a freed tab.
void TVYRPageControl::PageRemoving(TVYRPageControlPage* APage)
{
  TVYRTab* tab = APage->FTab;
  APage->FTab = nullptr;
  if (tab)
    Tabs()->Delete(tab->Index());
}

// Lists the pages in tab order, not in the order of the child controls, which BringToFront keeps
// changing. PageIndex is not stored, so this order is what carries the position of the pages into
// a stream.
void TVYRPageControl::GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent*)
{
  for (int32_t i = 0; i < PageCount(); ++i)
    if (TVYRPageControlPage* page = Pages(i))
      AProc(page);
}

void TVYRPageControl::GetTabOrderList(std::vector<TWinControl*>& AList)
{
  if (TVYRPageControlPage* page = ActivePage())
    page->GetTabOrderList(AList);
}

// Gives all pages, hidden ones included, the same rectangle, so a page already has its size when
// it is shown.
void TVYRPageControl::AlignControls(TControl*, TRect& ARect)
{
  AdjustClientRect(ARect);
  RunAsAlignment([&] {
    for (int32_t i = 0; i < ControlCount(); ++i)
      TVYRControls::AlignControl(Controls(i), ARect);
  });
  ControlsAligned();
}

void TVYRPageControl::DoActiveIndexChanged()
{
  // Before the inherited call, whose ValidateFocus needs the new page visible to be able to focus
  // a control on it.
  UpdatePagesVisibility();
  TVYRCustomTabControl::DoActiveIndexChanged();
}

void TVYRPageControl::DoFullRefresh()
{
  TVYRCustomTabControl::DoFullRefresh();
  // The active page can change while the index does not: if tab 0 is deleted while it is active,
  // the index stays 0 and now means the next page. No index change is reported then, so the pages
  // are shown and hidden here.
  UpdatePagesVisibility();
}

void TVYRPageControl::ResourceChanged()
{
  TVYRCustomTabControl::ResourceChanged();
  // A page paints itself with the content colour of this control's style, so repainting the
  // control alone would leave the old colour on it.
  if (TVYRPageControlPage* page = ActivePage())
    page->Invalidate();
}

// Makes the pages match the active index. In a designer only the stacking order changes and
// Visible stays as it is. Without a window nothing is done; the refresh in CreateWnd catches up.
void TVYRPageControl::UpdatePagesVisibility()
{
  TVYRPageControlPage* active = ActivePage();
  if (ComponentState().Contains(csDesigning))
  {
    if (active)
      active->BringToFront();
    return;
  }
  if (!HandleAllocated())
    return;
  // Changing visibility and order would otherwise align the children at each step. The guard lifts
  // the block on every way out.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  if (active)
  {
    // Brought to the front hidden, so that no other page flashes through.
    active->SetVisible(false);
    active->BringToFront();
    active->SetVisible(true);
  }
  // The other pages are hidden only after the new one covers them. IsTabVisible counts as well, so
  // no page remains when all tabs are hidden.
  for (int32_t i = 0; i < PageCount(); ++i)
    if (TVYRPageControlPage* page = Pages(i))
      page->SetVisible(IsTabVisible(i) && i == ActiveIndex());
}

// ---------------------------------------------------------------------------------------------
// Insight adapters

void TVYRPageControlUIInsightAdapter::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  auto* pages = static_cast<TVYRPageControl*>(AObject);
  for (int32_t i = 0; i < pages->PageCount(); ++i)
    if (TVYRPageControlPage* page = pages->Pages(i); page && page->PageVisible())
      ABuilder->Add(page);
}

bool TVYRPageControlPageUIInsightAdapter::MakeVisible(TObject* AObject) const
{
  auto* page = static_cast<TVYRPageControlPage*>(AObject);
  if (TVYRPageControl* pages = page->PageControl())
    pages->SetActivePage(page);
  // Tells whether the page really came up, since an OnTabChanging handler can refuse the switch by
  // raising, and a page without a page control is never active.
  return page->Active();
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_TabControl_Initialization()
{
  // Registered by name so that a stream can create the pages it contains.
  RegisterClass(TVYRPageControlPage::StaticClass());
  TVYRUIInsight::Register(TVYRPageControl::StaticClass(), TVYRPageControlUIInsightAdapter::ClassRef());
  TVYRUIInsight::Register(TVYRPageControlPage::StaticClass(), TVYRPageControlPageUIInsightAdapter::ClassRef());
}

void VYR_UI_Controls_TabControl_Finalization()
{
  TVYRUIInsight::Unregister(TVYRPageControlPage::StaticClass());
  TVYRUIInsight::Unregister(TVYRPageControl::StaticClass());
  UnRegisterClass(TVYRPageControlPage::StaticClass());
}
