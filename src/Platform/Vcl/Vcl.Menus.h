// Menus of the class library: the menu-item tree with its actions and shortcuts, the menu that
// owns a tree, and the popup menu shown as a system menu at a point. A chosen item reaches the
// program as WM_COMMAND with the item's command number at the popup-list window, which clicks
// the item from the application's message loop (nothing happens when the item is gone by then).
// Shortcut texts use one key-name table that does not depend on the keyboard layout, so a text
// written on one machine reads back the same key on any other.
//
// Not built: the main menu of a form's window, menu merging, owner-drawn system menus.
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.Actions.h"
#include "System.Classes.h"
#include "Vcl.Controls.h"
#include "Vcl.ImgList.h"

#include <vector>

class TMenu;
class TMenuItem;

// The shortcut's text: modifiers "Shift+", "Ctrl+", "Alt+" in that order, then the key's name;
// empty for 0 or a key without a name.
VYR_API String ShortCutToText(TShortCut AShortCut);
// The shortcut a text names (modifier prefixes in any order and case, then a key name compared
// without case); 0 when the text names no key.
VYR_API TShortCut TextToShortCut(const String& AText);

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };
VYR_ENUM_TYPEINFO(TMenuBreak, mbNone, mbBreak, mbBarBreak)
enum TFindItemKind { fkCommand, fkHandle, fkShortCut };

// The link of a menu item to its action: the item follows the action's values while it still
// shows them.
class VYR_API TMenuActionLink : public TActionLink
{
  VYR_CLASS(TMenuActionLink, TActionLink)
public:
  using TActionLink::TActionLink;
  TMenuItem* Client() const { return FClient; }

  bool IsCaptionLinked() override;
  bool IsCheckedLinked() override;
  bool IsEnabledLinked() override;
  bool IsHintLinked() override;
  bool IsImageIndexLinked() override;
  bool IsShortCutLinked() override;
  bool IsVisibleLinked() override;
  virtual bool IsAutoCheckLinked();
  void SetAutoCheck(bool AValue) override;
  void SetCaption(const String& AValue) override;
  void SetChecked(bool AValue) override;
  void SetEnabled(bool AValue) override;
  void SetHint(const String& AValue) override;
  void SetImageIndex(int32_t AValue) override;
  void SetShortCut(TShortCut AValue) override;
  void SetVisible(bool AValue) override;

protected:
  void AssignClient(TObject* AClient) override;
  bool IsOnExecuteLinked() override;

  TMenuItem* FClient = nullptr;
};

// One entry of a menu and the list of the entries below it. The children are components of
// the form (or the menu) like the item itself and stream as its child components; freeing an
// item frees the items below it and takes it out of its parent.
class VYR_API TMenuItem : public TComponent
{
  VYR_CLASS(TMenuItem, TComponent)
public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  void BeforeDestruction() override;

  // -- The tree --------------------------------------------------------------------------------
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EMenuError for an index outside 0..Count - 1.
  TMenuItem* Items(int32_t AIndex) const;
  TMenuItem* Parent() const { return FParent; }
  // Appends the item (taking it from another parent); raises EMenuError for an item that is
  // this one or one of its parents.
  void Add(TMenuItem* AItem);
  void Insert(int32_t AIndex, TMenuItem* AItem);
  // Takes the item at AIndex out of the list (it is not freed).
  void Delete(int32_t AIndex);
  void Remove(TMenuItem* AItem);
  // Frees every child.
  void Clear();
  int32_t IndexOf(TMenuItem* AItem) const;
  int32_t MenuIndex() const { return FParent ? FParent->IndexOf(const_cast<TMenuItem*>(this)) : -1; }
  void SetMenuIndex(int32_t AValue);
  // The child with this caption (compared without "&" and without case), or nil.
  TMenuItem* Find(const String& ACaption) const;
  // The menu that holds the tree (the root's menu), or nil.
  TMenu* GetParentMenu() const;
  // The number the system menu reports when the item is chosen; unique while the item lives.
  uint16_t Command() const { return FCommand; }
  // A separator line: the caption "-".
  bool IsLine() const { return FCaption == L"-"; }

  // -- Properties ------------------------------------------------------------------------------
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks the other radio items of its group among its siblings.
  void SetChecked(bool AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  bool Default() const { return FDefault; }
  void SetDefault(bool AValue);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool AValue);
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t AValue);
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool AValue);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  TMenuBreak Break() const { return FBreak; }
  void SetBreak(TMenuBreak AValue);
  // The item's own picture, made on first use.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* AValue) { Bitmap()->Assign(AValue); }
  // Whether a picture was made and holds an image (reading it does not make one).
  bool HasBitmap() const;

  // -- Actions and clicks ----------------------------------------------------------------------
  TBasicAction* Action() const;
  void SetAction(TBasicAction* AValue);
  TMenuActionLink* ActionLink() const { return FActionLink; }
  // Lets the linked action update itself.
  virtual void InitiateAction();
  // An enabled item: AutoCheck toggles the check mark, then OnClick or the action runs.
  virtual void Click();

  TNotifyEvent OnClick;

  // -- Streaming -------------------------------------------------------------------------------
  bool HasParent() override { return true; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* AValue) override;

  VYR_PUBLISHED(TMenuItem)

protected:
  friend class TMenu;
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  virtual void ActionChange(TObject* ASender, bool ACheckDefaults);
  virtual TMenuActionLink* CreateActionLink();
  // Tells the menu of a change (ARebuild: the tree itself changed).
  virtual void MenuChanged(bool ARebuild);

private:
  void CheckGroup();

  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr; // set on a menu's root item only
  uint16_t FCommand = 0;
  String FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  bool FDefault = false;
  bool FRadioItem = false;
  uint8_t FGroupIndex = 0;
  bool FAutoCheck = false;
  TShortCut FShortCut = scNone;
  String FHint;
  int32_t FImageIndex = -1;
  TMenuBreak FBreak = mbNone;
  TBitmap* FBitmap = nullptr;
  TMenuActionLink* FActionLink = nullptr;
  TBasicAction* FLinkedAction = nullptr;
};

VYR_EXCEPTION(EMenuError, Exception)

using TMenuChangeEvent = std::function<void(TObject* Sender, TMenuItem* Source, bool Rebuild)>;
VYR_METHOD_TYPEINFO(TMenuChangeEvent)

// A menu: the root item of a tree (made by the virtual CreateMenuItem, so a descendant's menu
// has its own item class) with the pictures of its items.
class VYR_API TMenu : public TComponent
{
  VYR_CLASS(TMenu, TComponent)
public:
  using TComponent::TComponent;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue);
  // The item of a command number, of a shortcut (fkShortCut); nil when there is none.
  TMenuItem* FindItem(uint32_t AValue, TFindItemKind AKind) const;
  // Runs the visible, enabled item with this shortcut (its action updated first); True when one
  // ran.
  virtual bool IsShortCut(TShortCut AShortCut);
  // Clicks the item with this command number; True when the menu has it.
  virtual bool DispatchCommand(uint16_t ACommand);

  TMenuChangeEvent OnChange;

  VYR_PUBLISHED(TMenu)

protected:
  friend class TMenuItem;
  virtual TMenuItem* CreateMenuItem();
  virtual void MenuChanged(TObject* ASender, TMenuItem* ASource, bool ARebuild);
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TMenuItem* FItems = nullptr;
  TCustomImageList* FImages = nullptr;
};

// A menu shown at a point: a control's context menu (its PopupMenu) or a button's drop-down.
class VYR_API TPopupMenu : public TMenu
{
  VYR_CLASS(TPopupMenu, TMenu)
public:
  using TMenu::TMenu;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Shows the items as a system menu at the screen point (OnPopup first, OnClose after the
  // menu has closed); the chosen item is clicked later from the message loop.
  virtual void Popup(int32_t X, int32_t Y);
  // The component that opened the menu (a control whose context menu it is); told when it goes.
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* AValue);
  // The screen point of the last Popup.
  TPoint PopupPoint() const { return FPopupPoint; }
  // Whether a control's unhandled context request opens the menu.
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool AValue) { FAutoPopup = AValue; }

  TNotifyEvent OnPopup;
  TNotifyEvent OnClose;

  VYR_PUBLISHED(TPopupMenu)

protected:
  virtual void DoPopup(TObject* ASender);
  virtual void DoClose();
  void SetPopupPoint(const TPoint& AValue) { FPopupPoint = AValue; }
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TComponent* FPopupComponent = nullptr;
  TPoint FPopupPoint;
  bool FAutoPopup = true;
};

// The hidden window that owns the system popup menus and receives their WM_COMMAND: it clicks
// the item of the command among the popup menus that exist. Made on first use (main thread).
class VYR_API TPopupList : public TObject
{
  VYR_CLASS(TPopupList, TObject)
public:
  void BeforeDestruction() override;
  HWND Window();
  void Add(TPopupMenu* AMenu);
  void Remove(TPopupMenu* AMenu);
  int32_t Count() const { return static_cast<int32_t>(FMenus.size()); }

private:
  static LRESULT CALLBACK WndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  HWND FWindow = nullptr;
  std::vector<TPopupMenu*> FMenus;
};

// The popup list; nil while the library is not started.
extern VYR_API TPopupList* PopupList;

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the unit, run by the library's initialisation table (not exported).

void Vcl_Menus_Initialization();
void Vcl_Menus_Finalization();
