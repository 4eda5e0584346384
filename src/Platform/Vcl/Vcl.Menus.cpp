/*
 * Holds menus as trees of items and builds a system menu from such a tree only while a popup is
 * shown. Every item owns a 16-bit command number; a choice comes back as that number to the hidden
 * window of PopupList, which asks each registered popup menu to find and click the item. Shortcuts
 * take another way: a hook walks a form's components, and the menu that finds a usable item clicks
 * it. Changes to items climb to the root and leave through the menu's OnChange. Initialization
 * must run before popups are made, since it creates PopupList.
 */
#include "Vcl.Menus.h"
#include "System.SysUtils.h"
#include "Vcl.Forms.h"
#include "Vcl.ImgList.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(EMenuError, Exception)
VYR_IMPLEMENT_CLASS(TMenuActionLink, TActionLink)
VYR_IMPLEMENT_CLASS_F(TMenuItem, TComponent, &ComponentFactory<TMenuItem>)

VYR_PUBLISHED_BEGIN(TMenuItem)
  VYR_PROPERTY(Action),
  VYR_PROPERTY(AutoCheck).Default(false),
  VYR_PROPERTY(Bitmap).Stored<&TMenuItem::HasBitmap>(),
  VYR_PROPERTY(Break).Default(mbNone),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Checked).Default(false),
  VYR_PROPERTY(Default).Default(false),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(GroupIndex).Default(0),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(ImageIndex).Default(-1),
  VYR_PROPERTY(RadioItem).Default(false),
  VYR_PROPERTY(ShortCut).Default(0),
  VYR_PROPERTY(Visible).Default(true),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TMenu, TComponent, &ComponentFactory<TMenu>)

VYR_PUBLISHED_BEGIN(TMenu)
  VYR_PROPERTY(Images),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TPopupMenu, TMenu, &ComponentFactory<TPopupMenu>)

VYR_PUBLISHED_BEGIN(TPopupMenu)
  VYR_PROPERTY(AutoPopup).Default(true),
  VYR_PROPERTY_FIELD(OnPopup, OnPopup),
  VYR_PROPERTY_FIELD(OnClose, OnClose),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TPopupList, TObject)

TPopupList* PopupList = nullptr;

namespace
{
// ---------------------------------------------------------------------------------------------
// Key names. One fixed table: the system's own key names follow the keyboard layout and the
// language, so a text saved on one machine would name another key (or none) on the next.

struct TKeyName
{
  uint8_t Key;
  const Char* Name;
};

// Read in both directions: KeyName looks up the key and KeyFromName compares the names. Names must
// therefore stay unique, or a text would give back the first key of that name.
constexpr TKeyName KeyNames[] = {
    {VK_BACK, L"BkSp"}, {VK_TAB, L"Tab"}, {VK_RETURN, L"Enter"}, {VK_PAUSE, L"Pause"}, {VK_CAPITAL, L"Caps Lock"},
    {VK_ESCAPE, L"Esc"}, {VK_SPACE, L"Space"}, {VK_PRIOR, L"PgUp"}, {VK_NEXT, L"PgDn"}, {VK_END, L"End"},
    {VK_HOME, L"Home"}, {VK_LEFT, L"Left"}, {VK_UP, L"Up"}, {VK_RIGHT, L"Right"}, {VK_DOWN, L"Down"},
    {VK_SNAPSHOT, L"PrtSc"}, {VK_INSERT, L"Ins"}, {VK_DELETE, L"Del"}, {VK_APPS, L"Apps"},
    {VK_NUMPAD0, L"Num 0"}, {VK_NUMPAD1, L"Num 1"}, {VK_NUMPAD2, L"Num 2"}, {VK_NUMPAD3, L"Num 3"},
    {VK_NUMPAD4, L"Num 4"}, {VK_NUMPAD5, L"Num 5"}, {VK_NUMPAD6, L"Num 6"}, {VK_NUMPAD7, L"Num 7"},
    {VK_NUMPAD8, L"Num 8"}, {VK_NUMPAD9, L"Num 9"}, {VK_MULTIPLY, L"Num *"}, {VK_ADD, L"Num +"},
    {VK_SUBTRACT, L"Num -"}, {VK_DECIMAL, L"Num ."}, {VK_DIVIDE, L"Num /"}, {VK_NUMLOCK, L"Num Lock"},
    {VK_SCROLL, L"Scroll Lock"}, {VK_OEM_1, L";"}, {VK_OEM_PLUS, L"="}, {VK_OEM_COMMA, L","},
    {VK_OEM_MINUS, L"-"}, {VK_OEM_PERIOD, L"."}, {VK_OEM_2, L"/"}, {VK_OEM_3, L"`"}, {VK_OEM_4, L"["},
    {VK_OEM_5, L"\\"}, {VK_OEM_6, L"]"}, {VK_OEM_7, L"'"},
};

// Digits and letters have key codes equal to their characters. Function keys are counted from
// VK_F1, so VK_F5 gives 4 + 1 and "F5". A key without a name gives an empty string.
String KeyName(uint8_t AKey)
{
  if ((AKey >= '0' && AKey <= '9') || (AKey >= 'A' && AKey <= 'Z'))
    return String(1, static_cast<Char>(AKey));
  if (AKey >= VK_F1 && AKey <= VK_F24)
    return L"F" + IntToStr(AKey - VK_F1 + 1);
  for (const TKeyName& k : KeyNames)
    if (k.Key == AKey)
      return k.Name;
  return String();
}

// The inverse of KeyName, ignoring case; 0 when no key has the name.
uint8_t KeyFromName(const String& AName)
{
  if (AName.size() == 1)
  {
    const Char c = static_cast<Char>(towupper(AName[0]));
    if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z'))
      return static_cast<uint8_t>(c);
  }
  // Trying every code through KeyName covers the function keys and the table without a second
  // list. The counter is wider than a key code because a uint8_t would wrap after 255 and never
  // end the loop.
  for (int32_t key = 1; key <= 255; ++key)
  {
    const String name = KeyName(static_cast<uint8_t>(key));
    if (!name.empty() && SameText(name, AName))
      return static_cast<uint8_t>(key);
  }
  return 0;
}

// APos must not exceed the text length, as the subtraction is unsigned. The comparison is strict,
// so a prefix with nothing after it does not match.
bool StartsWithText(const String& AText, size_t APos, const Char* APrefix)
{
  const size_t n = std::wcslen(APrefix);
  return AText.size() - APos > n && SameText(AText.substr(APos, n), APrefix);
}

// ---------------------------------------------------------------------------------------------
// Command numbers: the system reports a chosen item by a 16-bit number, so each living item
// holds one of its own. A bit per number, trivially constructed.

uint8_t CommandBits[65536 / 8];
// Where the next search begins. 0 is never handed out, because it stands for no command.
uint16_t NextCommand = 1;

// Searches onwards from the last number given, so a released number is not reused at once; a late
// message for a freed item is then unlikely to hit a new one. Number 10 is bit 2 of byte 1. The
// 65535 tries visit each number from 1 to 0xFFFF once before giving up.
uint16_t AllocateCommand()
{
  for (int32_t tries = 0; tries < 65535; ++tries)
  {
    const uint16_t c = NextCommand;
    NextCommand = NextCommand == 0xFFFF ? 1 : NextCommand + 1;
    if (!(CommandBits[c >> 3] & (1 << (c & 7))))
    {
      CommandBits[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
      return c;
    }
  }
  throw EMenuError(L"Too many menu items");
}

void ReleaseCommand(uint16_t ACommand)
{
  if (ACommand)
    CommandBits[ACommand >> 3] &= static_cast<uint8_t>(~(1 << (ACommand & 7)));
}

// The caption without its hotkey marks ("&&" stays one "&").
String StripHotkey(const String& ACaption)
{
  String result;
  for (size_t i = 0; i < ACaption.size(); ++i)
  {
    // Skips the mark and lets the line below append what follows it: "&File" gives "File" and
    // "Save && Exit" gives "Save & Exit". A mark at the very end is dropped.
    if (ACaption[i] == L'&' && i + 1 < ACaption.size())
      ++i;
    else if (ACaption[i] == L'&')
      continue;
    result += ACaption[i];
  }
  return result;
}

// The system menu of an item's visible children (submenus below their items).
HMENU BuildMenu(TMenuItem* AParent)
{
  HMENU menu = CreatePopupMenu();
  if (!menu)
    RaiseLastOSError();
  // If anything below throws, the half-built menu is destroyed, together with the submenus already
  // inserted in it.
  TFailureGuard destroy([menu] { DestroyMenu(menu); });
  for (int32_t i = 0; i < AParent->Count(); ++i)
  {
    TMenuItem* item = AParent->Items(i);
    if (!item->Visible())
      continue;
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    // The only link from the system menu back to the item. The item is looked up again by this
    // number, so the menu handle may be gone by then.
    info.wID = item->Command();
    String text;
    if (item->IsLine())
      info.fType = MFT_SEPARATOR;
    else
    {
      info.fMask |= MIIM_STRING;
      text = item->Caption();
      // An item that opens a submenu shows no shortcut. The tab makes the system put the shortcut
      // in the right-hand column.
      if (item->ShortCut() != scNone && item->Count() == 0)
        text += L"\t" + ShortCutToText(item->ShortCut());
      // Points into the local string, which must stay alive and unchanged until the insertion
      // below has copied it.
      info.dwTypeData = text.data();
      info.fType = item->RadioItem() ? MFT_RADIOCHECK : MFT_STRING;
      info.fState = (item->Checked() ? MFS_CHECKED : 0) | (item->Enabled() ? 0 : MFS_GRAYED) |
                    (item->Default() ? MFS_DEFAULT : 0);
      if (item->Break() == mbBreak)
        info.fType |= MFT_MENUBREAK;
      else if (item->Break() == mbBarBreak)
        info.fType |= MFT_MENUBARBREAK;
      if (item->Count() > 0)
      {
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = BuildMenu(item);
      }
    }
    if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info))
    {
      // A submenu belongs to its parent only once it is inserted. After a failed insertion the
      // guard would not reach it, so it is destroyed here.
      if (info.hSubMenu)
        DestroyMenu(info.hSubMenu);
      RaiseLastOSError();
    }
  }
  destroy.Dismiss();
  return menu;
}

// Depth first: an item is tested before its children, and the first match wins. AItem itself is
// not tested, so the root of a menu is never found. Hidden and disabled items are found too;
// callers must check the state when it matters.
TMenuItem* FindIn(TMenuItem* AItem, uint32_t AValue, TFindItemKind AKind)
{
  for (int32_t i = 0; i < AItem->Count(); ++i)
  {
    TMenuItem* item = AItem->Items(i);
    if ((AKind == fkCommand && item->Command() == AValue) || (AKind == fkShortCut && item->ShortCut() == AValue && AValue != 0))
      return item;
    if (TMenuItem* found = FindIn(item, AValue, AKind))
      return found;
  }
  return nullptr;
}
// The menus of a component tree offered a form's shortcut, as its action lists are.
bool IsMenuShortCut(TComponent* AOwner, TShortCut AShortCut)
{
  // IsShortCut also clicks the item, so the walk must stop at the first menu that returns true. A
  // menu whose match is unusable returns false and the search goes on.
  for (int32_t i = 0; i < AOwner->ComponentCount(); ++i)
  {
    TComponent* c = AOwner->Components(i);
    if (auto* menu = dynamic_cast<TMenu*>(c); menu && menu->IsShortCut(AShortCut))
      return true;
    // Menu items are not descended into, since their menu has already searched them through its
    // tree.
    if (!dynamic_cast<TMenuItem*>(c) && IsMenuShortCut(c, AShortCut))
      return true;
  }
  return false;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Shortcut texts

String ShortCutToText(TShortCut AShortCut)
{
  // The low byte is the key and the modifier bits lie above it. A key without a name gives an
  // empty text even when modifiers are set.
  const String name = KeyName(static_cast<uint8_t>(AShortCut & 0xFF));
  if (name.empty())
    return String();
  String result;
  if (AShortCut & scShift)
    result += L"Shift+";
  if (AShortCut & scCtrl)
    result += L"Ctrl+";
  if (AShortCut & scAlt)
    result += L"Alt+";
  return result + name;
}

// Modifiers may come in any order and case. For "Ctrl+Shift+S" the first round takes "Ctrl+", the
// second "Shift+", the third finds nothing, and "S" remains as the key. An unknown key name gives
// scNone, whatever modifiers were read.
TShortCut TextToShortCut(const String& AText)
{
  TShortCut modifiers = 0;
  size_t pos = 0;
  // A prefix counts only with a key name after it, so "Num +" and "-" stay keys.
  for (bool found = true; found;)
  {
    found = false;
    for (const auto& [prefix, bit] : {std::pair<const Char*, TShortCut>{L"Shift+", scShift}, {L"Ctrl+", scCtrl}, {L"Alt+", scAlt}})
      if (StartsWithText(AText, pos, prefix))
      {
        modifiers |= bit;
        pos += std::wcslen(prefix);
        found = true;
      }
  }
  const uint8_t key = KeyFromName(AText.substr(pos));
  return key ? static_cast<TShortCut>(modifiers | key) : scNone;
}

// ---------------------------------------------------------------------------------------------
// TMenuActionLink

void TMenuActionLink::AssignClient(TObject* AClient)
{
  FClient = dynamic_cast<TMenuItem*>(AClient);
}

// A property counts as linked while the item's value equals the action's. An item whose caption
// was changed by hand thus keeps it when the action's caption changes. The comparison works only
// while the action still holds its old value, so the setters below must run before the action
// stores the new one.
bool TMenuActionLink::IsAutoCheckLinked()
{
  return CustomAction() && FClient->AutoCheck() == CustomAction()->AutoCheck();
}

bool TMenuActionLink::IsCaptionLinked()
{
  return TActionLink::IsCaptionLinked() && FClient->Caption() == CustomAction()->Caption();
}

bool TMenuActionLink::IsCheckedLinked()
{
  return TActionLink::IsCheckedLinked() && FClient->Checked() == CustomAction()->Checked();
}

bool TMenuActionLink::IsEnabledLinked()
{
  return TActionLink::IsEnabledLinked() && FClient->Enabled() == CustomAction()->Enabled();
}

bool TMenuActionLink::IsHintLinked()
{
  return TActionLink::IsHintLinked() && FClient->Hint() == CustomAction()->Hint();
}

bool TMenuActionLink::IsImageIndexLinked()
{
  return TActionLink::IsImageIndexLinked() && FClient->ImageIndex() == CustomAction()->ImageIndex();
}

bool TMenuActionLink::IsShortCutLinked()
{
  return TActionLink::IsShortCutLinked() && FClient->ShortCut() == CustomAction()->ShortCut();
}

bool TMenuActionLink::IsVisibleLinked()
{
  return TActionLink::IsVisibleLinked() && FClient->Visible() == CustomAction()->Visible();
}

// Linked here means that OnClick is still the handler ActionChange installed for this action, not
// one of the item's own.
bool TMenuActionLink::IsOnExecuteLinked()
{
  return TActionLink::IsOnExecuteLinked() && IsActionClickHandler(FClient->OnClick, FAction);
}

void TMenuActionLink::SetAutoCheck(bool AValue)
{
  if (IsAutoCheckLinked())
    FClient->SetAutoCheck(AValue);
}

void TMenuActionLink::SetCaption(const String& AValue)
{
  if (IsCaptionLinked())
    FClient->SetCaption(AValue);
}

void TMenuActionLink::SetChecked(bool AValue)
{
  if (IsCheckedLinked())
    FClient->SetChecked(AValue);
}

void TMenuActionLink::SetEnabled(bool AValue)
{
  if (IsEnabledLinked())
    FClient->SetEnabled(AValue);
}

void TMenuActionLink::SetHint(const String& AValue)
{
  if (IsHintLinked())
    FClient->SetHint(AValue);
}

void TMenuActionLink::SetImageIndex(int32_t AValue)
{
  if (IsImageIndexLinked())
    FClient->SetImageIndex(AValue);
}

void TMenuActionLink::SetShortCut(TShortCut AValue)
{
  if (IsShortCutLinked())
    FClient->SetShortCut(AValue);
}

void TMenuActionLink::SetVisible(bool AValue)
{
  if (IsVisibleLinked())
    FClient->SetVisible(AValue);
}

// ---------------------------------------------------------------------------------------------
// TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FCommand(AllocateCommand()) {}

// Releasing the number comes last in the item's life; from then on AllocateCommand may give it to
// another item.
TMenuItem::~TMenuItem()
{
  FreeAndNil(FBitmap);
  ReleaseCommand(FCommand);
}

// The item leaves its parent first, so the parent's list never points at a dying item. Then it
// frees its children and lets go of the action.
void TMenuItem::BeforeDestruction()
{
  if (FParent)
    FParent->Remove(this);
  Clear();
  SetAction(nullptr);
  TComponent::BeforeDestruction();
}

TMenuItem* TMenuItem::Items(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EMenuError(L"Menu index out of range");
  return FItems[static_cast<size_t>(AIndex)];
}

void TMenuItem::Add(TMenuItem* AItem)
{
  Insert(Count(), AItem);
}

// Moves an item that already has a parent; a null item is ignored.
void TMenuItem::Insert(int32_t AIndex, TMenuItem* AItem)
{
  if (!AItem)
    return;
  // The walk starts at this item, so adding an item to itself is refused as well. A cycle would
  // make the loops that climb to the root, and FindIn, run without end.
  for (TMenuItem* p = this; p; p = p->FParent)
    if (p == AItem)
      throw EMenuError(L"Menu item cannot be its own parent");
  if (AItem->FParent)
    AItem->FParent->Remove(AItem);
  // Clamped only after the removal, which may have shortened this same list: moving the first of
  // three items to index 3 ends at index 2.
  AIndex = std::clamp(AIndex, 0, Count());
  FItems.insert(FItems.begin() + AIndex, AItem);
  AItem->FParent = this;
  MenuChanged(true);
}

// Detaches the item without freeing it. Items raises for a bad index before anything is changed.
void TMenuItem::Delete(int32_t AIndex)
{
  TMenuItem* item = Items(AIndex);
  FItems.erase(FItems.begin() + AIndex);
  item->FParent = nullptr;
  MenuChanged(true);
}

void TMenuItem::Remove(TMenuItem* AItem)
{
  const int32_t index = IndexOf(AItem);
  if (index < 0)
    throw EMenuError(L"Menu item not found");
  Delete(index);
}

// The loop relies on each freed item taking itself out of FItems in its BeforeDestruction; without
// that it would never end.
void TMenuItem::Clear()
{
  while (!FItems.empty())
    FItems.back()->Free();
}

int32_t TMenuItem::IndexOf(TMenuItem* AItem) const
{
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// AValue is the final position: moving A in A, B, C to 2 erases it first and then inserts at 2,
// giving B, C, A. Working on the list directly keeps FParent set and sends one notification
// instead of two. Without a parent nothing happens.
void TMenuItem::SetMenuIndex(int32_t AValue)
{
  if (!FParent)
    return;
  TMenuItem* parent = FParent;
  const int32_t old = MenuIndex();
  AValue = std::clamp(AValue, 0, parent->Count() - 1);
  if (AValue == old)
    return;
  parent->FItems.erase(parent->FItems.begin() + old);
  parent->FItems.insert(parent->FItems.begin() + AValue, this);
  parent->MenuChanged(true);
}

// Searches the direct children only, ignoring case and hotkey marks, so "file" finds "&File".
TMenuItem* TMenuItem::Find(const String& ACaption) const
{
  const String wanted = StripHotkey(ACaption);
  for (TMenuItem* item : FItems)
    if (SameText(StripHotkey(item->Caption()), wanted))
      return item;
  return nullptr;
}

// Only the root item of a menu has FMenu set, so a tree that hangs on no menu gives null.
TMenu* TMenuItem::GetParentMenu() const
{
  const TMenuItem* item = this;
  while (item->FParent)
    item = item->FParent;
  return item->FMenu;
}

// ARebuild is false for changes of the checked or enabled state and true where text, order or
// appearance changes. Nothing is reported while the item or its menu is being destroyed, or while
// the menu is loading.
void TMenuItem::MenuChanged(bool ARebuild)
{
  if (ComponentState().Contains(csDestroying))
    return;
  if (TMenu* menu = GetParentMenu())
    if (!menu->ComponentState().Contains(csDestroying) && !menu->ComponentState().Contains(csLoading))
      menu->MenuChanged(menu, this, ARebuild);
}

void TMenuItem::SetCaption(const String& AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  MenuChanged(true);
}

// Returns early on an equal value, so listeners hear real changes only.
void TMenuItem::SetChecked(bool AValue)
{
  if (AValue == FChecked)
    return;
  FChecked = AValue;
  if (AValue && FRadioItem)
    CheckGroup();
  MenuChanged(false);
}

// Unchecks the other radio items of the same group among the siblings. SetChecked(false) does not
// come back here, so there is no recursion, and each item unchecked reports its own change.
void TMenuItem::CheckGroup()
{
  if (!FParent)
    return;
  for (TMenuItem* sibling : FParent->FItems)
    if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex && sibling->FChecked)
      sibling->SetChecked(false);
}

void TMenuItem::SetEnabled(bool AValue)
{
  if (AValue == FEnabled)
    return;
  FEnabled = AValue;
  MenuChanged(false);
}

void TMenuItem::SetVisible(bool AValue)
{
  if (AValue == FVisible)
    return;
  FVisible = AValue;
  MenuChanged(true);
}

// Siblings lose the flag through the field rather than this setter, so the whole switch is
// reported once.
void TMenuItem::SetDefault(bool AValue)
{
  if (AValue == FDefault)
    return;
  // One default item per list.
  if (AValue && FParent)
    for (TMenuItem* sibling : FParent->FItems)
      if (sibling != this)
        sibling->FDefault = false;
  FDefault = AValue;
  MenuChanged(true);
}

void TMenuItem::SetRadioItem(bool AValue)
{
  if (AValue == FRadioItem)
    return;
  FRadioItem = AValue;
  if (FChecked && FRadioItem)
    CheckGroup();
  MenuChanged(true);
}

// No notification of its own is needed, because BuildMenu does not read the group; siblings that
// get unchecked report themselves.
void TMenuItem::SetGroupIndex(uint8_t AValue)
{
  if (AValue == FGroupIndex)
    return;
  FGroupIndex = AValue;
  if (FChecked && FRadioItem)
    CheckGroup();
}

void TMenuItem::SetAutoCheck(bool AValue)
{
  FAutoCheck = AValue;
}

void TMenuItem::SetShortCut(TShortCut AValue)
{
  if (AValue == FShortCut)
    return;
  FShortCut = AValue;
  MenuChanged(true);
}

void TMenuItem::SetImageIndex(int32_t AValue)
{
  if (AValue == FImageIndex)
    return;
  FImageIndex = AValue;
  MenuChanged(true);
}

void TMenuItem::SetBreak(TMenuBreak AValue)
{
  if (AValue == FBreak)
    return;
  FBreak = AValue;
  MenuChanged(true);
}

// Made on first request and freed by the destructor. HasBitmap looks at the field instead, so
// asking whether to store the picture does not create one.
TBitmap* TMenuItem::Bitmap()
{
  if (!FBitmap)
    FBitmap = New<TBitmap>();
  return FBitmap;
}

bool TMenuItem::HasBitmap() const
{
  return FBitmap && !FBitmap->Empty();
}

TBasicAction* TMenuItem::Action() const
{
  return FActionLink ? FActionLink->Action() : nullptr;
}

void TMenuItem::SetAction(TBasicAction* AValue)
{
  TBasicAction* old = FLinkedAction;
  // Nothing to do only if the remembered action and the link's action agree and, for null, no link
  // is left over. Otherwise the steps below bring the two back in line.
  if (AValue == old && AValue == Action() && (AValue || !FActionLink))
    return;
  FLinkedAction = AValue;
  // The handler taken over from the old action would outlive it.
  if (old && IsActionClickHandler(OnClick, old))
    OnClick = nullptr;
  if (old)
    old->RemoveFreeNotification(this);
  // Values copied from the action, such as the caption, stay on the item; only the link and the
  // action's click handler go.
  if (!AValue)
  {
    if (FActionLink)
      FreeAndNil(FActionLink);
    return;
  }
  if (!FActionLink)
    FActionLink = CreateActionLink();
  FActionLink->SetAction(AValue);
  // The sender is compared with the current action, so a change reported for another object does
  // not overwrite the item.
  FActionLink->OnChange = [this](TObject* ASender) {
    if (ASender == Action())
      ActionChange(ASender, false);
  };
  // While the action is still loading, only properties at their defaults are filled in, so values
  // already set on the item are kept.
  ActionChange(AValue, AValue->ComponentState().Contains(csLoading));
  // Asks to hear of the action's destruction; Notification then clears the link before it dangles.
  AValue->FreeNotification(this);
}

TMenuActionLink* TMenuItem::CreateActionLink()
{
  return New<TMenuActionLink>(this);
}

// With ACheckDefaults a property is copied only if the item still has its default: a caption
// "Open" stays, an empty one takes the action's. Without it everything is overwritten, OnClick
// included. An action that is no TCustomAction has none of these properties and copies nothing.
void TMenuItem::ActionChange(TObject* ASender, bool ACheckDefaults)
{
  auto* action = dynamic_cast<TCustomAction*>(ASender);
  if (!action)
    return;
  if (!ACheckDefaults || !FAutoCheck)
    SetAutoCheck(action->AutoCheck());
  if (!ACheckDefaults || FCaption.empty())
    SetCaption(action->Caption());
  if (!ACheckDefaults || !FChecked)
    SetChecked(action->Checked());
  if (!ACheckDefaults || FEnabled)
    SetEnabled(action->Enabled());
  if (!ACheckDefaults || FHint.empty())
    SetHint(action->Hint());
  if (!ACheckDefaults || FImageIndex == -1)
    SetImageIndex(action->ImageIndex());
  if (!ACheckDefaults || FShortCut == scNone)
    SetShortCut(action->ShortCut());
  if (!ACheckDefaults || FVisible)
    SetVisible(action->Visible());
  if (!ACheckDefaults || !OnClick)
    OnClick = TActionClickHandler{action};
}

// Gives the action a chance to refresh its state just before the item is shown or used.
void TMenuItem::InitiateAction()
{
  if (FActionLink)
    FActionLink->Update();
}

void TMenuItem::Click()
{
  if (!FEnabled)
    return;
  // An action that checks itself toggles the item through the link.
  if (FAutoCheck && !(FActionLink && FActionLink->IsAutoCheckLinked() && FActionLink->Action()))
    SetChecked(!FChecked);
  TBasicAction* action = Action();
  // A handler of the item's own takes precedence over the action. Otherwise the link executes the
  // action, except in the designer, and an item without a link simply calls its handler.
  if (OnClick && action && !IsActionClickHandler(OnClick, action))
    OnClick(this);
  else if (FActionLink && !ComponentState().Contains(csDesigning))
    FActionLink->Execute(this);
  else if (OnClick)
    OnClick(this);
}

void TMenuItem::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FLinkedAction)
    SetAction(nullptr);
}

// Hides the root item: a top-level item names the menu as its parent, a deeper one names the item
// above it.
TComponent* TMenuItem::GetParentComponent()
{
  if (FParent && FParent->FMenu)
    return FParent->FMenu;
  return FParent;
}

// The counterpart of GetParentComponent: given a menu, the item goes below that menu's root. With
// a parent of another type, or null, the item is left detached.
void TMenuItem::SetParentComponent(TComponent* AValue)
{
  if (FParent)
    FParent->Remove(this);
  if (auto* item = dynamic_cast<TMenuItem*>(AValue))
    item->Add(this);
  else if (auto* menu = dynamic_cast<TMenu*>(AValue))
    menu->Items()->Add(this);
}

// Walks a copy, so AProc may change the list. Items owned by something other than ARoot are passed
// over.
void TMenuItem::GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot)
{
  for (TMenuItem* item : std::vector<TMenuItem*>(FItems))
    if (item->Owner() == ARoot)
      AProc(item);
}

// ---------------------------------------------------------------------------------------------
// TMenu

void TMenu::AfterConstruction()
{
  // The root exists before the inherited step, so code that runs from there on can use the items.
  // It is owned by the menu and is the one item with FMenu set.
  FItems = CreateMenuItem();
  FItems->FMenu = this;
  TComponent::AfterConstruction();
}

void TMenu::BeforeDestruction()
{
  // Undoes the notification link to the image list while the menu is still whole.
  SetImages(nullptr);
  TComponent::BeforeDestruction();
  // The root is owned by the menu and went with its components.
  FItems = nullptr;
}

TMenuItem* TMenu::CreateMenuItem()
{
  return New<TMenuItem>(this);
}

void TMenu::SetImages(TCustomImageList* AValue)
{
  if (AValue == FImages)
    return;
  if (FImages)
    FImages->RemoveFreeNotification(this);
  FImages = AValue;
  if (FImages)
    FImages->FreeNotification(this);
  // FItems is null before construction is finished and after teardown, when there is nothing to
  // report.
  if (FItems)
    MenuChanged(this, nullptr, false);
}

// Items keep no system handles, so a search by handle finds nothing.
TMenuItem* TMenu::FindItem(uint32_t AValue, TFindItemKind AKind) const
{
  return FItems && AKind != fkHandle ? FindIn(FItems, AValue, AKind) : nullptr;
}

// Not a mere test: a usable match is clicked, and true means the key has been used. Only the first
// item with the shortcut is considered.
bool TMenu::IsShortCut(TShortCut AShortCut)
{
  if (!FItems || AShortCut == scNone)
    return false;
  TMenuItem* item = FindItem(AShortCut, fkShortCut);
  if (!item)
    return false;
  // The item and every item above it must be usable, as they are in the shown menu.
  for (TMenuItem* p = item; p && p != FItems; p = p->Parent())
  {
    // The action updates first, so the check below sees its present state and not the one from the
    // last time the menu was shown.
    p->InitiateAction();
    if (!p->Visible() || !p->Enabled())
      return false;
  }
  item->Click();
  return true;
}

// True means the number belongs to this menu. A disabled item also gives true, though Click then
// does nothing, and the caller can stop looking.
bool TMenu::DispatchCommand(uint16_t ACommand)
{
  TMenuItem* item = ACommand ? FindItem(ACommand, fkCommand) : nullptr;
  if (!item)
    return false;
  item->Click();
  return true;
}

// The state is checked here as well, because SetImages calls this directly and does not pass
// through the item's checks.
void TMenu::MenuChanged(TObject* ASender, TMenuItem* ASource, bool ARebuild)
{
  if (OnChange && !ComponentState().Contains(csLoading) && !ComponentState().Contains(csDestroying))
    OnChange(ASender, ASource, ARebuild);
}

// The root is skipped and its children are reported as the menu's own, matching
// GetParentComponent.
void TMenu::GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot)
{
  if (FItems)
    FItems->GetChildren(AProc, ARoot);
}

void TMenu::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FImages)
    SetImages(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TPopupMenu

void TPopupMenu::AfterConstruction()
{
  TMenu::AfterConstruction();
  // Only registered menus are asked when a command arrives, so an unregistered popup would show
  // but its choices would do nothing.
  if (PopupList)
    PopupList->Add(this);
}

void TPopupMenu::BeforeDestruction()
{
  if (PopupList)
    PopupList->Remove(this);
  // Dropped without RemoveFreeNotification, which undoes the links both ways: the component may
  // hold this menu itself (a control's or a tray icon's PopupMenu) and must hear it go, which
  // the component teardown below tells everyone linked.
  FPopupComponent = nullptr;
  TMenu::BeforeDestruction();
}

void TPopupMenu::SetPopupComponent(TComponent* AValue)
{
  if (AValue == FPopupComponent)
    return;
  // The link to the previous component stays: removing it would also undo that component's own
  // link to this menu (it may hold the menu as its PopupMenu). A stale notice is ignored.
  FPopupComponent = AValue;
  if (FPopupComponent)
    FPopupComponent->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation AOperation)
{
  TMenu::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FPopupComponent)
    FPopupComponent = nullptr;
}

void TPopupMenu::DoPopup(TObject* ASender)
{
  if (OnPopup)
    OnPopup(ASender);
}

void TPopupMenu::DoClose()
{
  if (OnClose)
    OnClose(this);
}

void TPopupMenu::Popup(int32_t X, int32_t Y)
{
  FPopupPoint = TPoint(X, Y);
  // Runs on every way out, exceptions included. Guards unwind in reverse order, so the system menu
  // is destroyed before OnClose is called.
  TLeaveGuard closed([this] { DoClose(); });
  // OnPopup and the action updates come before BuildMenu, which takes a snapshot: later changes to
  // the items do not show in the open menu.
  DoPopup(this);
  for (int32_t i = 0; i < Items()->Count(); ++i)
    Items()->Items(i)->InitiateAction();
  HMENU menu = BuildMenu(Items());
  TLeaveGuard destroy([menu] { DestroyMenu(menu); });
  HWND window = PopupList->Window();
  // The menu closes on a click elsewhere only while its owner is the foreground window.
  SetForegroundWindow(window);
  // Returns when the menu has closed. The choice is posted to the window as WM_COMMAND, so the
  // item is clicked when messages are next handled, normally after OnClose.
  TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, X, Y, window, nullptr);
  // The customary companion of SetForegroundWindow: an empty message makes the system finish the
  // switch, so that the next popup does not vanish at once.
  PostMessageW(window, WM_NULL, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// TPopupList

void TPopupList::BeforeDestruction()
{
  if (FWindow)
    DestroyWindow(FWindow);
  FWindow = nullptr;
  inherited::BeforeDestruction();
}

// Made on first use and then kept for all popup menus.
HWND TPopupList::Window()
{
  if (FWindow)
    return FWindow;
  static const Char* const ClassName = L"QUVOPopupList";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TPopupList::WndProc;
  wc.hInstance = HInstance;
  wc.lpszClassName = ClassName;
  // Registering a class name twice fails, so a registration left by an earlier list is reused.
  if (!GetClassInfoExW(HInstance, ClassName, &wc) && !RegisterClassExW(&wc))
    RaiseLastOSError();
  // A hidden top-level window: the system menus need an owner that can take the foreground.
  FWindow = CreateWindowExW(WS_EX_TOOLWINDOW, ClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, HInstance, nullptr);
  if (!FWindow)
    RaiseLastOSError();
  // Messages sent during creation arrive before this is set; WndProc finds null for them and uses
  // the default handling.
  SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return FWindow;
}

void TPopupList::Add(TPopupMenu* AMenu)
{
  if (std::find(FMenus.begin(), FMenus.end(), AMenu) == FMenus.end())
    FMenus.push_back(AMenu);
}

void TPopupList::Remove(TPopupMenu* AMenu)
{
  FMenus.erase(std::remove(FMenus.begin(), FMenus.end(), AMenu), FMenus.end());
}

// A zero high word marks a menu choice. Command numbers are unique among living items, so at most
// one menu knows the number and the search ends there.
LRESULT CALLBACK TPopupList::WndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  auto* self = reinterpret_cast<TPopupList*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  if (self && AMsg == WM_COMMAND && HIWORD(AWParam) == 0)
  {
    const uint16_t command = LOWORD(AWParam);
    try
    {
      // A click may free menus: walk a copy and skip those gone.
      std::vector<TPopupMenu*> menus = self->FMenus;
      for (TPopupMenu* menu : menus)
        if (std::find(self->FMenus.begin(), self->FMenus.end(), menu) != self->FMenus.end() && menu->DispatchCommand(command))
          break;
    }
    catch (...)
    {
      // Exceptions from click handlers are reported here, because they must not unwind through the
      // system code that called the window procedure.
      HandleCurrentException(nullptr);
    }
    return 0;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------------------------

void Vcl_Menus_Initialization()
{
  // Has to precede the first popup menu, which registers itself only if the list exists.
  PopupList = New<TPopupList>();
  // Menus stream their items as child components.
  RegisterClass(TMenuItem::StaticClass());
  FormMenuShortCut = [](TCustomForm* AForm, TShortCut AShortCut) { return IsMenuShortCut(AForm, AShortCut); };
}

void Vcl_Menus_Finalization()
{
  // The hook goes first, so no shortcut search starts during the teardown. Clearing the bits and
  // the counter lets a later initialization number from 1 again.
  FormMenuShortCut = nullptr;
  FreeAndNil(PopupList);
  std::memset(CommandBits, 0, sizeof(CommandBits));
  NextCommand = 1;
}
