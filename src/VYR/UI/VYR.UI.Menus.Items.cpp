// Module VYR.UI.Menus, its items: styled, container, link and list items, and the add rule.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Supplies menu entries that can produce their contents when a menu is about to show, plus helpers
// that build and search menu trees. vyMenuCollectEntries drives it: it updates actions, runs the
// show handlers of the direct children, then passes either a container's expansion or the item's
// own children to AddEntry. Links forward showing, action updates and expansion to another item or
// popup menu, while list items rebuild their children from strings. TExpanding marks what is being
// walked, and the IsExpanding tests made before each forward keep links that lead back to
// themselves from recursing without end.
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

// TVYRMenuItem

TVYRMenuItem::TVYRMenuItem(TComponent* AOwner) : TMenuItem(AOwner), FGlyph(New<TVYRGlyph>(static_cast<TPersistent*>(this))) {}

TVYRMenuItem::~TVYRMenuItem()
{
  FreeAndNil(FGlyph);
}

void TVYRMenuItem::SetGlyph(TVYRGlyph* AValue)
{
  // Copies the contents into the item's own glyph, so FGlyph stays the same object and the caller
  // keeps AValue.
  FGlyph->Assign(AValue);
}

bool TVYRMenuItem::IsGlyphStored() const
{
  return FGlyph && !FGlyph->Empty();
}

int32_t TVYRMenuItem::GetCurrentDpi()
{
  // An item outside a menu, or a menu whose DPI comes back as 0, falls back to the system DPI, so
  // the result is not 0 merely because the menu has none.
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
  // Between items of exactly the same class only the glyph is copied at this level; caption,
  // handlers and the rest are not touched. The test uses run-time classes, so it also passes when
  // a derived AssignTo calls up, and each level then adds its own part.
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
  // An unchanged value returns early and so spares the menu a rebuild.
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
  // Dropping the link withdraws the free notification, so the linked component no longer refers to
  // this item once it is gone.
  SetLink(nullptr);
  TVYRMenuContainerItem::BeforeDestruction();
}

void TVYRMenuItemLink::SetLink(TComponent* AValue)
{
  if (AValue == FLink)
    return;
  // The old target's notification is withdrawn before the new one is requested; Notification
  // relies on that registration to clear FLink when the target is freed first.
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
  // A link met again while it expands (a link to itself, or through other links back to it) is
  // a cycle: it yields nothing the second time.
  if (!Enabled() || !FLink || IsExpanding(this))
    return;
  // Marks this link as being walked until the method returns, also while AProc runs, which may
  // come back to the same link.
  TExpanding self(this);
  if (auto* item = dynamic_cast<TMenuItem*>(FLink))
  {
    // The item itself, also one of the menu being listed: it is one entry, whose children are
    // listed only when its submenu opens.
    AProc(item);
    return;
  }
  // Anything that is neither a menu item nor a popup menu yields nothing, and so does a menu
  // already being walked further up, such as one containing a link to itself.
  auto* menu = dynamic_cast<TPopupMenu*>(FLink);
  if (!menu || IsExpanding(menu))
    return;
  TExpanding expanding(menu);
  // Show handlers run before the loop because they may add, remove or hide the very entries that
  // are read next.
  TMenuItemHelper::PrepareForShowing(menu->Items());
  for (int32_t i = 0; i < menu->Items()->Count(); ++i)
    AProc(menu->Items()->Items(i));
}

bool TVYRMenuItemLink::HasSubItems()
{
  // Mirrors what Expand would yield: a linked item counts as one entry if it is visible, whether
  // or not it has children, while a linked menu needs at least one visible entry that is no
  // separator.
  if (auto* item = dynamic_cast<TMenuItem*>(FLink))
    return item->Visible();
  if (auto* menu = dynamic_cast<TPopupMenu*>(FLink))
    return TMenuItemHelper::HasVisibleSubItems(menu->Items());
  return false;
}

void TVYRMenuItemLink::InitiateAction()
{
  TVYRMenuContainerItem::InitiateAction();
  // The linked menu's items are updated as well, since they are listed as if they belonged here.
  // The mark is needed because one of those items may be a link to the same menu, whose
  // InitiateAction would otherwise start over.
  if (auto* menu = dynamic_cast<TPopupMenu*>(FLink); menu && Enabled() && !IsExpanding(menu))
  {
    TExpanding expanding(menu);
    TMenuItemHelper::InitiateActions(menu->Items());
  }
}

void TVYRMenuItemLink::DoShow()
{
  // Links that lead back to a link being shown (to each other, to themselves) run its linked
  // handler once; each would otherwise call the other's without end.
  TComPtr<IVYRMenuShowHandler> handler;
  if (FLink && !IsExpanding(this) && Supports(static_cast<TObject*>(FLink), handler))
  {
    TExpanding self(this);
    auto* linked = dynamic_cast<TPopupMenu*>(FLink);
    auto* owning = dynamic_cast<TPopupMenu*>(GetParentMenu());
    // A link into its own menu is left out, because clearing the popup component afterwards would
    // wipe the one the open menu still uses.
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
  // The link's own OnShow runs last, after the linked menu has had its chance to fill itself, and
  // runs even when the linked handler was skipped.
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
  // Entries of the previous expansion go first, otherwise every showing would append the strings
  // again. Pointers to earlier entries must not be kept across calls.
  Clear();
  for (int32_t i = 0; i < FItems->Count(); ++i)
  {
    // The string's index becomes the entry's tag, which is how EntryClick finds the chosen
    // position.
    TMenuItem* item = TMenuItemHelper::AddItem(this, FItems->Strings(i), i, [this](TObject* ASender) { EntryClick(ASender); });
    if (FAutoCheck)
    {
      item->SetRadioItem(true);
      // With an FItemIndex of -1 no entry is checked; with 2 the third string is.
      item->SetChecked(i == FItemIndex);
    }
    AProc(item);
  }
}

void TVYRMenuListItem::EntryClick(TObject* ASender)
{
  // The index is stored before the click is raised, so the list item's OnClick handler already
  // reads the new choice: clicking the third entry sets FItemIndex to 2 and then fires the list's
  // own click, not one per string.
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
  // The parent is both owner and menu parent, so the new item is freed with it. Properties are set
  // before Add, so the item joins the menu complete.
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
  // Items added without a tag carry 0, so FindByTag and DeleteWithTag called with 0 match them,
  // separators from AddSeparator included.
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
  // Only the low eight bits survive the cast, so group indexes must lie within 0 to 255; 257 would
  // land in group 1.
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
  // Climbs from the intended parent to the root; meeting AItem on the way, or as the parent
  // itself, means that adding it would close a loop. A null parent gives true.
  for (TMenuItem* p = AParent; p; p = p->Parent())
    if (p == AItem)
      return false;
  return true;
}

TMenuItem* TMenuItemHelper::FindByTag(TMenuItem* AParent, NativeInt ATag)
{
  // Looks at direct children only and from the end, so among equal tags the last one wins.
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      return AParent->Items(i);
  return nullptr;
}

void TMenuItemHelper::DeleteWithTag(TMenuItem* AParent, NativeInt ATag)
{
  // Runs backwards because freeing a child takes it out of the parent's list and shifts those
  // behind it; the lower indexes still to be visited stay valid.
  for (int32_t i = AParent->Count() - 1; i >= 0; --i)
    if (AParent->Items(i)->Tag() == ATag)
      AParent->Items(i)->Free();
}

bool TMenuItemHelper::HasVisibleSubItems(TMenuItem* AParent)
{
  // Separators do not count, so a submenu of nothing but lines is treated as empty.
  for (int32_t i = 0; i < AParent->Count(); ++i)
    if (AParent->Items(i)->Visible() && !AParent->Items(i)->IsLine())
      return true;
  return false;
}

void TMenuItemHelper::InitiateActions(TMenuItem* AItem)
{
  // Goes one level deep; deeper children get their turn when their own submenu is collected. Links
  // extend this through their InitiateAction override.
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
  // Count is read anew on each pass because a handler may change the list while it is walked.
  // Children without the show interface are passed over.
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
  // Actions are updated before Enabled is tested, since the update may switch the item on or off.
  TMenuItemHelper::InitiateActions(AItem);
  if (AItem->Enabled())
  {
    // The tree being listed counts as expanded, so a link back to it yields nothing.
    TExpanding expanding(TreeIdentity(AItem));
    TMenuItemHelper::PrepareForShowing(AItem);
    // Only a container set to expand in its submenu is asked for its expansion here; any other
    // item is listed by its own children.
    auto* container = dynamic_cast<TVYRMenuContainerItem*>(AItem);
    if (container && container->ExpandMode() == lemExpandInSubMenu)
      container->Expand([&](TMenuItem* AChild) { AddEntry(AChild, AEntries, ADesigning); });
    else
      for (int32_t i = 0; i < AItem->Count(); ++i)
        AddEntry(AItem->Items(i), AEntries, ADesigning);
  }
  // Whether a separator ends the list is known only once everything is in. A menu of Open and a
  // line thus shows just Open.
  if (!AEntries.empty() && AEntries.back().Item->IsLine())
    AEntries.pop_back();
  // Searched among the item's direct children, after the show handlers ran, so a default set there
  // is seen; entries that came from a linked menu are not searched.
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
