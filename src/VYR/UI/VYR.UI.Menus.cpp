// Module VYR.UI.Menus: the main menu bar and the module's routines; its other parts live in
// VYR.UI.Menus.<Part>.cpp.
#include "VYR.UI.Menus.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

VYR_IMPLEMENT_CLASS_F(TVYRMainMenu, TVYRMenuWindow, &ComponentFactory<TVYRMainMenu>)

VYR_PUBLISHED_BEGIN(TVYRMainMenu)
  VYR_PROPERTY(Menu),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

TVYRMenuWindowRunner vyMenuWindowRunner = nullptr;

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
  // The application may fill the submenu now (and so rebuild the bar). A plain entry reached
  // while walking the bar opens an empty drop-down and runs nothing: its command is its own click.
  if (entry->HasSubMenu)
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
