// Module VYR.UI.Menus, its internal steps: what the menu items, menu windows and styles share,
// for the module's own sources only.
#pragma once
#include "Layer.UI.Controls.h"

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
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>
#include <vector>

namespace VyrMenuSteps
{
// Menus whose items are being expanded right now, innermost last: a link back to one of them
// closes a cycle and yields nothing.
inline std::vector<TComponent*>* ExpandingMenus = nullptr;

inline bool IsExpanding(TComponent* AMenu)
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
inline TComponent* TreeIdentity(TMenuItem* AItem)
{
  if (TMenu* menu = AItem->GetParentMenu())
    return menu;
  while (AItem->Parent())
    AItem = AItem->Parent();
  return AItem;
}

// The font's pixel height, whichever way the font gives it.
inline int32_t PixelHeight(TFont* AFont)
{
  return std::abs(AFont->Height());
}

inline String RemoveHotkeyPrefix(const String& ACaption)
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
inline void AddEntry(TMenuItem* AItem, std::vector<TVYRMenuEntry>& AEntries, bool ADesigning)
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

inline TPoint MessagePoint(LPARAM ALParam)
{
  return TPoint(static_cast<int16_t>(LOWORD(ALParam)), static_cast<int16_t>(HIWORD(ALParam)));
}

inline bool IsMouseButtonMessage(UINT AMsg)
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

inline bool IsButtonUp(UINT AMsg)
{
  return AMsg == WM_LBUTTONUP || AMsg == WM_RBUTTONUP || AMsg == WM_MBUTTONUP;
}

inline int32_t EntryIndexOf(TVYRMenuWindow* AWindow, TMenuItem* AItem)
{
  for (int32_t i = 0; i < AWindow->Count(); ++i)
    if (AWindow->Items(i).Item == AItem)
      return i;
  return -1;
}
} // namespace VyrMenuSteps
