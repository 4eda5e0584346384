// Module VYR.UI.Menus, its menu windows: the shared window and the popup window.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"
#include "VYR.UI.Forms.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Shows menu entries in windows of their own, lets mouse and keyboard choose among them, and
// chains submenus. TVYRMenuWindow keeps the entry list, selection and scroll position;
// TVYRMenuPopupWindow adds placement, painting, scrolling and the links to its parent window or
// bar. Construction collects the entries, and Popup then creates the handle, measures, places and
// shows. The root window runs the menu loop, and submenu windows share its FLooper. A choice is
// posted as CM_MENUCLICKED, whose handler closes the menu through the looper or performs the item
// with the menu left open.
VYR_IMPLEMENT_CLASS(TVYRMenuWindow, TCustomScalableControl)
VYR_IMPLEMENT_CLASS(TVYRMenuPopupWindow, TVYRMenuWindow)

// ---------------------------------------------------------------------------------------------
// TVYRMenuWindow

TVYRMenuWindow::TVYRMenuWindow(TComponent* AOwner) : TCustomScalableControl(AOwner)
{
  // The menu loop owns the mouse capture: a press that took it through the control would
  // release the loop's capture first, which closes the menu before the click is chosen.
  SetControlStyle(ControlStyle() - csCaptureMouse);
  SetDoubleBuffered(true);
}

void TVYRMenuWindow::BeforeDestruction()
{
  // MouseMove registered this window with the tracker, so it must be taken out before the window
  // goes.
  TVYRMouseTracker::Release(static_cast<IVYRMouseTracking*>(this));
  TCustomScalableControl::BeforeDestruction();
}

void TVYRMenuWindow::Init(TMenuItem* AItem)
{
  TMenuItem* defaultItem = nullptr;
  // The indexes below refer to positions in FItems and are set anew with the list; -1 stands for
  // no entry. A default item that did not get into the list gives -1 as well.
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
  // Sizes are taken for the whole list, also for entries scrolled out of view, since
  // CalculateAutoSize adds them up.
  canvas->SetScaledFont(Font());
  for (TItemInfo& entry : FItems)
    entry.Size = CalculateSize(canvas, entry);
}

int32_t TVYRMenuWindow::HitTest(const TPoint& P)
{
  // Entries in view form one run from FTopIndex on: with top 3 and five in view, 3 to 7 are
  // tested. The others have empty bounds.
  const int32_t last = std::min(Count(), FTopIndex + FVisibleCount);
  for (int32_t i = std::max(FTopIndex, 0); i < last; ++i)
    if (FItems[i].Bounds.Contains(P))
      return i;
  return -1;
}

bool TVYRMenuWindow::HasSubItems(TMenuItem* AItem)
{
  if (AItem->Count() > 0)
    return true;
  auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
  // A container that expands in a submenu counts even while it has no child items.
  return container && container->ExpandMode() == lemExpandInSubMenu;
}

void TVYRMenuWindow::SelectItem(int32_t AIndex, TVYRControlActionType AActionType)
{
  // With an empty list both limits are -1, so the result is -1, no selection.
  AIndex = std::clamp(AIndex, -1, Count() - 1);
  if (AIndex == FSelectedIndex)
    return;
  FSelectedIndex = AIndex;
  // The entry is scrolled into view before the message goes out, so a receiver that asks for its
  // bounds gets the final ones.
  if (AIndex >= 0)
    EnsureItemVisible(AIndex);
  // ccatNone changes the selection silently. Perform runs the handler before it returns.
  if (AActionType != ccatNone)
    Perform(CM_MENUSELECTED, static_cast<WPARAM>(AActionType), AIndex);
  Invalidate();
}

void TVYRMenuWindow::SelectNextItem(bool AForward)
{
  if (Count() == 0)
    return;
  // With nothing selected, down starts at entry 0, while up steps from -1 to -2 and wraps to the
  // last entry. Separators are skipped; disabled entries can be selected, but ClickOnSelection
  // ignores them.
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
  // SetTopIndex lays the entries out again, and the number in view can change with their heights,
  // so the test is repeated. With five in view from 0, reaching entry 12 moves the top to 4 and
  // then to 8, which shows 8 to 12.
  while (AIndex < FTopIndex || AIndex >= FTopIndex + FVisibleCount)
  {
    const int32_t old = FTopIndex;
    if (AIndex < FTopIndex)
      SetTopIndex(AIndex);
    else
      // With fewer than two entries in view the page step would not move: one entry at least.
      SetTopIndex(FTopIndex + std::max(FVisibleCount - 1, 1));
    // The clamp in SetTopIndex may refuse to move; without this exit the loop would not end.
    if (FTopIndex == old)
      break;
  }
}

void TVYRMenuWindow::SetTopIndex(int32_t AValue)
{
  // The last page is the limit: with 20 entries and five in view the top goes up to 15. When
  // everything fits, it stays 0.
  AValue = std::clamp(AValue, 0, std::max(Count() - FVisibleCount, 0));
  if (AValue == FTopIndex)
    return;
  FTopIndex = AValue;
  // Bounds and FVisibleCount depend on the top entry, so hit tests and painting need the new
  // layout.
  CalculateLayout();
  Invalidate();
}

void TVYRMenuWindow::ClickOnSelection(TVYRControlActionType AActionType)
{
  TItemInfo* entry = GetSelectedItemInfo();
  if (!entry || entry->Item->IsLine() || !entry->Item->Enabled())
    return;
  // An action in a group that does not check itself is checked here, ahead of the click being
  // posted.
  if (auto* action = dynamic_cast<TCustomAction*>(entry->Item->Action()); action && action->GroupIndex() > 0 && !action->AutoCheck())
    action->SetChecked(true);
  // Posted rather than sent, so the key or mouse handler that led here finishes before the menu
  // reacts. The message carries the bare item pointer, so the item must still exist when it is
  // handled.
  if (HandleAllocated())
    PostMessageW(Handle(), CM_MENUCLICKED, static_cast<WPARAM>(AActionType), reinterpret_cast<LPARAM>(entry->Item));
}

void TVYRMenuWindow::KeyChar(Char& AKey)
{
  // The whole list is searched, also what is scrolled out of view, and the first match takes the
  // key. Setting the key to 0 marks it as used, even if the entry is disabled and nothing is
  // clicked.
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
  // Entries may have moved under a resting mouse. Forgetting the last point makes MouseMove hit
  // test the same position again.
  FLastMousePoint = TPoint(-1, -1);
  if (!HandleAllocated())
    return;
  const TPoint p = ScreenToClient(Mouse->CursorPos());
  MouseMove(TShiftState(), p.X, p.Y);
}

bool TVYRMenuWindow::IsMouseAtControl()
{
  return HandleAllocated() && GetClientRect().Contains(ScreenToClient(Mouse->CursorPos()));
}

void TVYRMenuWindow::MouseLeave()
{
  // Coming back at the very same point must count as a move, or the entry there would stay
  // unselected.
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
  // One wheel message moves one entry, whatever the size of its delta; a negative delta goes down
  // the list.
  SetTopIndex(FTopIndex + (AWheelDelta < 0 ? 1 : -1));
  UpdateMouseMove();
  return true;
}

void TVYRMenuWindow::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // A press outside the entries gives -1 and clears the selection, so the release there chooses
  // nothing.
  SelectItem(HitTest(TPoint(X, Y)), ccatMouse);
  TCustomScalableControl::MouseDown(AButton, AShift, X, Y);
}

void TVYRMenuWindow::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  // Tracking is what brings the MouseLeave call that clears the selection.
  TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
  const TPoint p(X, Y);
  // Windows also sends move messages when the mouse has not moved. Ignoring them keeps a selection
  // made by keyboard from jumping back to the entry under the cursor.
  if (p != FLastMousePoint)
  {
    FLastMousePoint = p;
    SelectItemOnMouseMove(GetClientRect().Contains(p) ? HitTest(p) : -1);
  }
  TCustomScalableControl::MouseMove(AShift, X, Y);
}

void TVYRMenuWindow::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // The entry under the release has to be the selected one. As moving also selects, dragging to
  // another entry and letting go there chooses that one.
  if (HasSelection() && HitTest(TPoint(X, Y)) == FSelectedIndex)
    ClickOnSelection(ccatMouse);
  TCustomScalableControl::MouseUp(AButton, AShift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// TVYRMenuPopupWindow

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRPopupMenu* AMenu) : TVYRMenuWindow(nullptr), FPopupMenu(AMenu)
{
  // CheckScrollTimer uses the timer without a test, so each constructor creates it first.
  InitScrollTimer();
  SetVisible(false);
  // The menu's DPI is 0 as long as nothing has scaled it, as with AutoScale off; the system's
  // value is used then.
  const int32_t dpi = AMenu->GetCurrentDpi();
  SetCurrentPPI(dpi ? dpi : vyGetSystemDpi());
  Init(AMenu->Items());
}

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRMenuWindow* ABar, TVYRPopupMenu* AMenu, TItemInfo* AEntry)
    : TVYRMenuWindow(nullptr), FPopupMenu(AMenu), FParentBar(ABar), FParentItem(AEntry->Item)
{
  // This window belongs to a bar and gets no looper here, so it is the root of its own loop.
  // FParentItem lets the bar find the entry it opens from.
  InitScrollTimer();
  SetVisible(false);
  SetCurrentPPI(ABar->GetCurrentDpi());
  Init(AEntry->Item);
}

TVYRMenuPopupWindow::TVYRMenuPopupWindow(TVYRMenuPopupWindow* AParent, TItemInfo* AEntry)
    : TVYRMenuWindow(nullptr), FPopupMenu(AParent->FPopupMenu), FParentBar(AParent->FParentBar), FParentWindow(AParent),
      FParentItem(AEntry->Item), FLooper(AParent->FLooper)
{
  // Taking over the parent's looper makes Popup return at once, where a root window would start a
  // loop. The entry is read now and just its item is kept.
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
  // The timer goes first, so no tick can reach a window that is being taken apart.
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
  // With CloseMenuOnItemCheck off, an item that checks itself leaves the menu open, so several can
  // be switched in one visit.
  return FPopupMenu->Options()->CloseMenuOnItemCheck() || !AItem->AutoCheck();
}

void TVYRMenuPopupWindow::CreateParams(TCreateParams& AParams)
{
  TVYRMenuWindow::CreateParams(AParams);
  // For a WS_POPUP window WndParent names the owner, above which Windows keeps it. A submenu is
  // owned by its parent window, a bar's menu by the bar's top-level window.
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
  // The window gives itself its shape: the system must not round its corners as well.
  vyFormSetCorners(Handle(), afcRectangular);
  // An earlier Resize without a handle could not shape the window, so it is repeated now that the
  // handle exists.
  Resize();
}

void TVYRMenuPopupWindow::CalculateMetrics()
{
  // CalculateAutoSize and CalculateLayout both use these margins, so they are scaled before either
  // runs.
  FContentMargins = dpiApply(GetStyle()->Borders()->GetValue(), GetCurrentDpi());
  TVYRMenuWindow::CalculateMetrics();
}

TSize TVYRMenuPopupWindow::CalculateSize(TCanvas* ACanvas, TItemInfo& AItem)
{
  TVYRPopupMenuStyle* style = GetStyle();
  // Width 0 keeps a separator from influencing the menu's width.
  if (AItem.Item->IsLine())
    return TSize(0, style->GetSeparatorHeight());
  return TSize(style->MeasureWidth(ACanvas, AItem.Item->Caption(), AItem.Item->ShortCut(), AItem.Item->Default()),
      style->GetItemHeight());
}

TSize TVYRMenuPopupWindow::CalculateAutoSize()
{
  // The widest entry and the sum of the heights: entries of 100 by 22, 140 by 22 and 0 by 6 with
  // margins of 2 make 144 by 54. A list without entries stays 0 by 0, without margins, unless a
  // scroll bar widens it.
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
    // The opener does the placing, because it knows where its entry is: the parent window for a
    // submenu, the bar for its menus. A root without either uses FPopupRect.
    if (FParentWindow)
      r = FParentWindow->CalculatePopupBounds(size, this);
    else if (FParentBar)
      r = FParentBar->CalculatePopupBounds(size, this);
    else
      r = CalculatePopupBounds(size, nullptr);
    // The bounds come before the layout, which reads the new client area and compares Height with
    // the full content.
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
    // The entry moves to screen coordinates and up by the top margin, so the child's first entry
    // lines up with it. With the client origin at 300, the entry at 46 and a margin of 2, the
    // child starts at 344 and its first entry at 346, which is 300 + 46.
    entry = TRect(entry.Left + origin.X, entry.Top + origin.Y - FContentMargins.Top, entry.Right + origin.X,
        entry.Bottom + origin.Y - FContentMargins.Top);
    left = entry.Right;
    top = entry.Top;
    // No room to the right puts the submenu on the left of the entry; no room below lines up its
    // lower edge with the entry's.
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
      // Take a work area from 0 to 1000 and a rectangle from 900 to 920. A menu of height 300 fits
      // above and starts at 900 - 300 - 4 = 596. At height 950 it fits nowhere, so the larger side
      // wins: it starts at 0 and is cut to 896. A bare point has no area to keep free, so the menu
      // just moves up.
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
  // What reaches past the work area is cut off; CalculateScrollers then finds the window lower
  // than its content and provides scrolling.
  return TRect(left, top, left + ASize.cx, std::min(top + height, work.Bottom));
}

void TVYRMenuPopupWindow::CalculateScrollers(TRect& AContent)
{
  FScrollUpRect = FScrollDownRect = TRect();
  // Just the height is compared, and the bar adds to the width alone, so having a bar cannot
  // change this answer.
  if (CalculateAutoSize().cy <= Height())
  {
    DestroyScrollBar();
    return;
  }
  TVYRPopupMenuStyle* style = GetStyle();
  const TVYRPopupMenuScrollMode mode = FPopupMenu->Options()->ScrollMode();
  // Automatic mode uses a bar when the skin has a picture for it, and scroll buttons otherwise.
  if (mode == smScrollBars || (mode == smAuto && !style->TextureScrollBar()->Empty()))
  {
    if (!FScrollBar)
      CreateScrollBar();
    const int32_t width = FScrollBarStyle->GetScrollBarSize(sbVertical);
    const TRect strip(std::max(AContent.Right - width, AContent.Left), AContent.Top, AContent.Right, AContent.Bottom);
    // A held thumb stays under the mouse; the range follows once the entries are laid out.
    if (FScrollBar->PressedPart() != sbpThumbnail || !(FScrollBar->Bounds() == strip))
      FScrollBar->Calculate(strip);
    // The entries lose the bar's width, so the two do not overlap.
    AContent.Right = strip.Left;
    return;
  }
  DestroyScrollBar();
  const int32_t itemHeight = style->GetItemHeight();
  // One item height at each end goes to the buttons: content from 0 to 200 with items of 22 leaves
  // 22 to 178 for entries.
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
  // This shrinks the content by the bar or the buttons, so it has to run before the entries are
  // placed.
  CalculateScrollers(content);
  int32_t y = content.Top;
  bool fits = true;
  FVisibleCount = 0;
  for (int32_t i = 0; i < Count(); ++i)
  {
    TItemInfo& entry = FItems[i];
    if (i < FTopIndex || !fits || y + entry.Size.cy > content.Bottom)
    {
      // Entries above the top are skipped without ending the run. The first one that does not fit
      // ends it, so a shorter entry further down is not placed and the entries in view stay
      // consecutive.
      fits = fits && i < FTopIndex;
      entry.Bounds = TRect();
      continue;
    }
    entry.Bounds = TRect(content.Left, y, content.Right, y + entry.Size.cy);
    y += entry.Size.cy;
    ++FVisibleCount;
  }
  // The rest below the last entry would otherwise show the border's fill. In a content of 100 with
  // entries of 22, four are placed and 12 pixels remain.
  FGapRect = y < content.Bottom ? TRect(content.Left, y, content.Right, std::min(y + GetStyle()->GetItemHeight(), content.Bottom))
                                : TRect();
  if (FScrollBar)
    FScrollBar->SetScrollParams(0, Count() - 1, FTopIndex, FVisibleCount, true);
}

void TVYRMenuPopupWindow::CreateScrollBar()
{
  TVYRPopupMenuStyle* menuStyle = GetStyle();
  // The bar is built on this style, so the style comes first here and is freed last in
  // DestroyScrollBar.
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
  // The bar's width is read right after creation, so the DPI must be in place already.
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
  // Called by the scroll bar, which can ask for a repaint when there is no handle or the window is
  // being destroyed.
  if (HandleAllocated() && !ComponentState().Contains(csDestroying))
    vyInvalidateRect(this, R, false);
}

void TVYRMenuPopupWindow::Scroll(TScrollCode, int32_t& APosition)
{
  SetTopIndex(APosition);
  // SetTopIndex may have clamped the value; the bar gets back the position really reached.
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
  // Read before the message is handled, since MouseUp ends the hold and the release must still
  // count as the bar's.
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
    // While one part is held, a press of another button is not passed on.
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
      // Reported as used, so that letting go of the thumb over an entry does not choose it.
      return true;
    }
    return false;
  default:
    break;
  }
  // The bar is tested once more because the calls above can scroll, and the layout that follows
  // may remove it.
  return FScrollBar && FScrollBar->PressedPart() != sbpNone;
}

void TVYRMenuPopupWindow::CheckScrollTimer(const TPoint& P)
{
  // 1 scrolls down, -1 up, 0 stops the timer. A timer already running is left alone, so mouse
  // moves over a button do not restart its interval.
  FScrollDirection = !HasScrollButtons() ? 0 : FScrollDownRect.Contains(P) ? 1 : FScrollUpRect.Contains(P) ? -1 : 0;
  if (FScrollDirection == 0)
    FScrollTimer->SetEnabled(false);
  else if (!FScrollTimer->Enabled())
    FScrollTimer->SetEnabled(true);
}

void TVYRMenuPopupWindow::ScrollTimerHandler(TObject*)
{
  if (!HandleAllocated())
    return;
  // The cursor is asked for at each tick, so scrolling stops even if the mouse left the button
  // without a move message arriving here.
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
  // The border fills the whole client area and is therefore drawn first. The clip set after it
  // keeps the entries off the margins.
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
    // Drawn after the background and caption, so the mark or picture lies on top of the gutter.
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
    // Each arrow looks enabled while there are entries hidden on its side.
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
  {
    // The window takes the very pixels its border is drawn on: the rounded rectangle painted on
    // a magenta surface, less the magenta.
    TVYRDib surface(Width(), Height());
    // The rounded rectangle must match the one in DrawBorder, including the doubled radius, or the
    // window's edge would cut into its border.
    TCanvas* canvas = surface.Canvas();
    canvas->Brush()->SetColor(clFuchsia);
    canvas->FillRect(TRect(0, 0, Width(), Height()));
    canvas->Pen()->SetColor(clWhite);
    canvas->Brush()->SetColor(clWhite);
    canvas->RoundRect(0, 0, Width(), Height(), 2 * radius, 2 * radius);
    vyRegionSetToWindow(Handle(), vyRegionFromBitmap(&surface));
  }
  else
    SetWindowRgn(Handle(), nullptr, TRUE);
}

void TVYRMenuPopupWindow::Popup(const TRect& R)
{
  // An empty rectangle keeps the earlier FPopupRect; submenus are placed from their parent's entry
  // instead.
  if (!(R == TRect()))
    FPopupRect = MonitorAlignPopupWindow(R);
  SetBounds(FPopupRect.Left, FPopupRect.Bottom, 0, 0);
  HandleNeeded();
  CalculateBounds();
  // Scrolling to the default entry needs FVisibleCount, which the layout has just set.
  if (FDefaultIndex >= 0)
    EnsureItemVisible(FDefaultIndex);
  SetVisible(true);
  // A window without parent control shows itself, without activation.
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (FLooper)
    return;
  // The root window runs the loop until the menu has closed.
  TFreeGuard<TVYRMenuPopupLooper> looper(New<TVYRMenuPopupLooperImpl>(this));
  // This guard is declared after the looper and so runs before it is freed: FLooper is cleared
  // while the object still exists, and the window is hidden even if the loop ends by an exception.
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
    // A submenu closes itself and goes back one level. A bar's first menu hands the key to the bar
    // instead.
    if (FParentWindow && FLooper)
      FLooper->CloseMenu(this);
    else if (FParentBar)
      FParentBar->Perform(WM_KEYDOWN, AKey, 0);
    return;
  case VK_RIGHT:
    // Right opens the selected entry's submenu; otherwise the bar gets the key, from nested
    // submenus too, as they inherit FParentBar. AKey is passed untranslated because the base
    // KeyDown translates it on its own.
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
  // The search runs from the innermost window outwards, so where menus overlap the latest one gets
  // the mouse. The bar is considered for the root window alone. A null result means this window
  // handles the message itself, and APoint is then unchanged.
  const TPoint screen = ClientToScreen(APoint);
  TVYRMenuWindow* target = nullptr;
  for (auto it = FLooper->FStack.rbegin(); it != FLooper->FStack.rend() && !target; ++it)
    if ((*it)->HandleAllocated() && ((*it)->GetClientRect()).Contains((*it)->ScreenToClient(screen)))
      target = *it;
  if (!target && FParentBar && FLooper->RootWindow() == this && FParentBar->HandleAllocated() &&
      FParentBar->GetClientRect().Contains(FParentBar->ScreenToClient(screen)))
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
    // The position is repacked in the target's client coordinates. The 16-bit casts keep negative
    // values: -5 is packed as 0xFFFB and MessagePoint reads it back as -5.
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
  // The base selects the entry first; then the timer is matched to the button under the mouse.
  CheckScrollTimer(TPoint(X, Y));
}

void TVYRMenuPopupWindow::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // Releases over other menu windows were forwarded before this point, so this one lies outside
  // them and ends the menu.
  if (!GetClientRect().Contains(TPoint(X, Y)))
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
    // A click that arrives after the loop has ended is dropped.
    if (!item || !FLooper)
      return;
    if (CanCloseMenuOnItemClick(item))
      FLooper->CloseMenuOnSelect(item);
    else
    {
      // The menu stays open: the command is posted and the window repainted.
      FPopupMenu->DoSelect(item);
      Invalidate();
    }
    return;
  }
  case CM_SCALECHANGED:
    // The inherited handling comes first, because the steps below need the new DPI.
    TVYRMenuWindow::WndProc(AMessage);
    // The rescale stretched the window by the DPI ratio, which may leave it taller than its
    // entries (dropping the bar) or past the work area: the bar measures at the new DPI and
    // the window is placed again from its content.
    if (FScrollBarStyle)
      FScrollBarStyle->SetTargetDPI(GetCurrentDpi());
    if (HandleAllocated() && !ComponentState().Contains(csDestroying))
    {
      CalculateBounds();
      Invalidate();
    }
    return;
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
        // The flag is kept in the shared looper, so a press in one menu window makes releases
        // count in the others as well.
        FLooper->FPressSeen = true;
      }
      // The scroll bar is asked before forwarding, so a held thumb keeps its messages even when
      // the mouse is over another menu.
      if (ScrollBarMouse(AMessage) || ForwardMouse(AMessage))
        return;
    }
    break;
  }
  TVYRMenuWindow::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
