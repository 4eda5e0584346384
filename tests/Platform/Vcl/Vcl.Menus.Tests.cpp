// Test resource: desktop
#include "TestUtils.h"
#include "HeldKeys.h"
#include "MainThreadPump.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "Vcl.Forms.h"
#include "Vcl.Menus.h"

#include <string>
#include <vector>

namespace
{
// A popup menu that records where it was asked to show instead of running a system menu.
class TRecordingPopupMenu : public TPopupMenu
{
  VYR_CLASS(TRecordingPopupMenu, TPopupMenu)
public:
  using TPopupMenu::TPopupMenu;
  // Does not call the inherited method, so no menu loop starts and the test goes on at once. The
  // opener is read here because a later request can change PopupComponent.
  void Popup(int32_t X, int32_t Y) override
  {
    Points.push_back(TPoint(X, Y));
    Openers.push_back(PopupComponent());
  }
  // Points and Openers grow together: the same index in both belongs to the same request.
  std::vector<TPoint> Points;
  std::vector<TComponent*> Openers;
};
VYR_IMPLEMENT_CLASS(TRecordingPopupMenu, TPopupMenu)

class TMenuEdit : public TWinControl
{
  VYR_CLASS(TMenuEdit, TWinControl)
public:
  using TWinControl::TWinControl;

protected:
  void CreateParams(TCreateParams& AParams) override
  {
    TWinControl::CreateParams(AParams);
    // Comes after the inherited call, which fills the parameters this one then bases on the
    // system's edit class.
    CreateSubClass(AParams, L"EDIT");
  }
};
VYR_IMPLEMENT_CLASS(TMenuEdit, TWinControl)

// A windowed control of the class library's own (a system edit would show its own menu for a
// request left unhandled).
class TMenuPane : public TCustomControl
{
  VYR_CLASS(TMenuPane, TCustomControl)
public:
  using TCustomControl::TCustomControl;
};
VYR_IMPLEMENT_CLASS(TMenuPane, TCustomControl)

TMenuItem* AddItem(TMenuItem* AParent, const String& ACaption)
{
  // The new item gets the owner of its parent item, not the parent itself. Items at any depth made
  // this way therefore share one owner, which the component count in the tree test relies on.
  TMenuItem* item = New<TMenuItem>(AParent->Owner());
  item->SetCaption(ACaption);
  AParent->Add(item);
  return item;
}

// Lists the direct children only, in menu order; items of submenus are not visited.
std::vector<String> Captions(TMenuItem* AParent)
{
  std::vector<String> result;
  for (int32_t i = 0; i < AParent->Count(); ++i)
    result.push_back(AParent->Items(i)->Caption());
  return result;
}
} // namespace

TEST(MenuShortCutTexts, NameEveryKeyTheSameWayOnEveryLayout)
{
  struct
  {
    TShortCut ShortCut;
    const Char* Text;
  } cases[] = {
      {static_cast<TShortCut>(scCtrl | 'S'), L"Ctrl+S"},
      {static_cast<TShortCut>(scShift | scCtrl | scAlt | VK_F12), L"Shift+Ctrl+Alt+F12"},
      {static_cast<TShortCut>(scAlt | VK_RETURN), L"Alt+Enter"},
      {VK_DELETE, L"Del"},
      {static_cast<TShortCut>(scCtrl | VK_ADD), L"Ctrl+Num +"},
      {VK_MULTIPLY, L"Num *"},
      {VK_NUMPAD7, L"Num 7"},
      {VK_OEM_MINUS, L"-"},
      {VK_NUMLOCK, L"Num Lock"},
      {scNone, L""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(U8(c.Text));
    // Each row is checked in both directions, so the texts must be exactly what is written:
    // modifiers in the order Shift, Ctrl, Alt, and "Num" in front of keypad keys. The last row
    // ties scNone to the empty text.
    EXPECT_EQ(c.Text, ShortCutToText(c.ShortCut));
    EXPECT_EQ(c.ShortCut, TextToShortCut(c.Text));
  }
  // Reading ignores case and the order of the modifiers.
  EXPECT_EQ(scCtrl | scShift | 'A', TextToShortCut(L"ctrl+SHIFT+a"));
  EXPECT_EQ(scCtrl | VK_OEM_PLUS, TextToShortCut(L"Ctrl+="));
  // A text that names no key is no shortcut, modifiers or not.
  for (const Char* text : {L"Ctrl+", L"Ctrl+Nothing", L"Hyper+A", L"F25", L"Num 10"})
    EXPECT_EQ(scNone, TextToShortCut(text)) << U8(text);

  // Every key with a name reads back as itself.
  int named = 0;
  for (int key = 1; key <= 255; ++key)
  {
    const String text = ShortCutToText(static_cast<TShortCut>(scCtrl | key));
    // A key without a name yields an empty text even with Ctrl set, not a bare "Ctrl+", so it can
    // be skipped here.
    if (text.empty())
      continue;
    ++named;
    EXPECT_EQ(scCtrl | key, TextToShortCut(text)) << U8(text);
  }
  // Keeps the loop from passing without having checked much: if most keys lost their names, the
  // comparisons above would simply be skipped.
  EXPECT_GT(named, 90);
}

TEST(MenuItemTree, AddInsertDeleteAndFreeKeepTheTreeConsistent)
{
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  ASSERT_NE(nullptr, menu->Items());
  EXPECT_EQ(menu, menu->Items()->GetParentMenu());
  std::vector<std::pair<TMenuItem*, bool>> changes;
  menu->OnChange = [&](TObject*, TMenuItem* ASource, bool ARebuild) { changes.emplace_back(ASource, ARebuild); };

  TMenuItem* a = AddItem(menu->Items(), L"A");
  TMenuItem* c = AddItem(menu->Items(), L"C");
  TMenuItem* b = New<TMenuItem>(menu);
  b->SetCaption(L"B");
  // A is at 0 and C at 1, so inserting at 1 puts B between them and moves C to 2.
  menu->Items()->Insert(1, b);
  EXPECT_EQ((std::vector<String>{L"A", L"B", L"C"}), Captions(menu->Items()));
  EXPECT_EQ(menu->Items(), b->Parent());
  EXPECT_EQ(1, b->MenuIndex());
  EXPECT_EQ(menu, b->GetParentMenu());
  EXPECT_FALSE(changes.empty());
  EXPECT_TRUE(changes.back().second) << "an insertion rebuilds";

  TMenuItem* sub = AddItem(b, L"&Sub");
  // The caption is "&Sub", so the search ignores both the accelerator mark and the case.
  EXPECT_EQ(sub, b->Find(L"sub"));
  EXPECT_EQ(menu, sub->GetParentMenu());
  // Moving an item takes it from its old parent.
  a->Add(sub);
  EXPECT_EQ(0, b->Count());
  EXPECT_EQ(a, sub->Parent());
  // No item becomes its own ancestor.
  ExpectRaises<EMenuError>([&] { sub->Add(a); }, L"Menu item cannot be its own parent");
  // There are three items, A, B and C, so 3 is the first index out of range.
  ExpectRaises<EMenuError>([&] { menu->Items()->Items(3); }, L"Menu index out of range");

  // Delete takes an item out without freeing it; freeing an item frees its subtree and leaves
  // the parent's list.
  menu->Items()->Delete(2);
  EXPECT_EQ(nullptr, c->Parent());
  EXPECT_EQ(nullptr, c->GetParentMenu());
  // Delete only unlinked C, so the test frees it itself, and does so before the components are
  // counted.
  c->Free();
  const int32_t components = menu->ComponentCount();
  // Sub was moved under A earlier and goes with it. The count therefore drops by two, although the
  // top level loses just one caption.
  a->Free();
  EXPECT_EQ((std::vector<String>{L"B"}), Captions(menu->Items()));
  EXPECT_EQ(components - 2, menu->ComponentCount()) << "the item and its child are gone";

  // Each living item has a command of its own, and the menu finds items by it.
  TMenuItem* x = AddItem(b, L"X");
  TMenuItem* y = AddItem(b, L"Y");
  EXPECT_NE(0, x->Command());
  EXPECT_NE(x->Command(), y->Command());
  EXPECT_EQ(y, menu->FindItem(y->Command(), fkCommand));
  menu->Items()->Clear();
  EXPECT_EQ(0, menu->Items()->Count());
}

TEST(MenuItemTree, RadioItemsOfAGroupCheckOneAndAutoCheckToggles)
{
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  TMenuItem* items[3];
  for (int i = 0; i < 3; ++i)
  {
    items[i] = AddItem(menu->Items(), L"R" + IntToStr(i));
    items[i]->SetRadioItem(true);
    // Items 0 and 1 share group 1, and item 2 is alone in group 2.
    items[i]->SetGroupIndex(i < 2 ? 1 : 2);
  }
  items[0]->SetChecked(true);
  items[2]->SetChecked(true);
  // Checked last on purpose: it must clear item 0 of its own group and leave item 2, checked just
  // before, alone.
  items[1]->SetChecked(true);
  EXPECT_FALSE(items[0]->Checked());
  EXPECT_TRUE(items[1]->Checked());
  EXPECT_TRUE(items[2]->Checked()) << "another group";

  TMenuItem* check = AddItem(menu->Items(), L"Check");
  check->SetAutoCheck(true);
  int clicks = 0;
  check->OnClick = [&](TObject*) { ++clicks; };
  check->Click();
  EXPECT_TRUE(check->Checked());
  check->SetEnabled(false);
  check->Click();
  EXPECT_TRUE(check->Checked()) << "a disabled item does not click";
  // Only the first click counted; the one on the disabled item neither toggled the check nor
  // reached OnClick.
  EXPECT_EQ(1, clicks);
}

TEST(MenuItemActions, TheItemShowsAndRunsItsAction)
{
  TComponent* owner = New<TComponent>(nullptr);
  TFreeGuard<TComponent> free(owner);
  TPopupMenu* menu = New<TPopupMenu>(owner);
  TAction* action = New<TAction>(owner);
  action->SetCaption(L"&Save");
  action->SetShortCut(static_cast<TShortCut>(scCtrl | 'S'));
  action->SetChecked(true);
  int runs = 0;
  action->SetOnExecute([&](TObject*) { ++runs; });
  bool enable = true;
  // Reads the local flag at every update, so the test can switch the action off between two
  // shortcuts without touching the action itself.
  action->SetOnUpdate([&](TObject*) { action->SetEnabled(enable); });
  // Starts with an empty caption, so the caption seen below can only come from the action.
  TMenuItem* item = AddItem(menu->Items(), L"");
  item->SetAction(action);
  EXPECT_EQ(L"&Save", item->Caption());
  EXPECT_EQ(scCtrl | 'S', item->ShortCut());
  EXPECT_TRUE(item->Checked());
  item->Click();
  EXPECT_EQ(1, runs);

  // The shortcut runs the item after its action was updated; a disabled one does not run.
  EXPECT_TRUE(menu->IsShortCut(static_cast<TShortCut>(scCtrl | 'S')));
  // One run came from Click and the second from the shortcut; IsShortCut returns true when it has
  // run an item.
  EXPECT_EQ(2, runs);
  enable = false;
  // The action is still enabled when this call begins. It is the update made during the call that
  // disables it, so the result is false and the count stays at 2.
  EXPECT_FALSE(menu->IsShortCut(static_cast<TShortCut>(scCtrl | 'S')));
  EXPECT_EQ(2, runs);
  EXPECT_FALSE(menu->IsShortCut(static_cast<TShortCut>(scCtrl | 'Q')));

  // Freeing the action leaves the item without it.
  action->Free();
  // The action is freed before its owner, while the item still lives, so the item has to drop its
  // link and not keep a dangling pointer.
  EXPECT_EQ(nullptr, item->Action());
  EXPECT_EQ(nullptr, item->ActionLink());
}

TEST(MenuStreaming, ItemsStreamAsChildComponentsOfTheirParents)
{
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  TMenuItem* file = AddItem(menu->Items(), L"&File");
  file->SetName(L"FileItem");
  TMenuItem* open = AddItem(file, L"Open");
  open->SetName(L"OpenItem");
  open->SetShortCut(static_cast<TShortCut>(scCtrl | 'O'));
  TMenuItem* line = AddItem(file, L"-");
  line->SetName(L"Line1");
  TMenuItem* quit = AddItem(menu->Items(), L"Quit");
  quit->SetName(L"QuitItem");
  quit->SetDefault(true);
  // A menu pops up by default, so a false value in the copy proves that the property went through
  // the stream.
  menu->SetAutoPopup(false);

  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> freeStream(stream);
  WriteComponentToStream(stream, menu);
  // Writing leaves the position at the end of the stream; reading must start from the beginning.
  stream->SetPosition(0);
  TPopupMenu* copy = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> freeCopy(copy);
  ReadComponentFromStream(stream, copy);

  EXPECT_FALSE(copy->AutoPopup());
  // Asserted, not just expected, because the lines below index into these lists.
  ASSERT_EQ((std::vector<String>{L"&File", L"Quit"}), Captions(copy->Items()));
  TMenuItem* copiedFile = copy->Items()->Items(0);
  ASSERT_EQ((std::vector<String>{L"Open", L"-"}), Captions(copiedFile));
  EXPECT_EQ(scCtrl | 'O', copiedFile->Items(0)->ShortCut());
  EXPECT_TRUE(copiedFile->Items(1)->IsLine());
  EXPECT_TRUE(copy->Items()->Items(1)->Default());
  // The nested item belongs to the menu that was read, not to the item it hangs under.
  EXPECT_EQ(copy, copiedFile->Items(0)->Owner());
}

TEST(PopupMenus, ACommandAtThePopupListClicksItsItemUntilTheItemIsGone)
{
  ASSERT_NE(nullptr, PopupList);
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  TMenuItem* item = AddItem(menu->Items(), L"Run");
  int clicks = 0;
  item->OnClick = [&](TObject*) { ++clicks; };
  // Kept in a local because the item can't be asked for its number once it is freed.
  const uint16_t command = item->Command();
  // The high word of the WPARAM is zero, as in a WM_COMMAND sent by a menu. The message is posted,
  // so nothing happens until the queue is pumped.
  ASSERT_TRUE(PostMessageW(PopupList->Window(), WM_COMMAND, command, 0));
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 5000));

  item->Free();
  ASSERT_TRUE(PostMessageW(PopupList->Window(), WM_COMMAND, command, 0));
  // A click that must not come can't be waited for, so the queue is pumped for a short while to
  // let the message arrive.
  PumpFor(50);
  EXPECT_EQ(1, clicks);
}

TEST(PopupMenus, PopupShowsTheSystemMenuBetweenOnPopupAndOnClose)
{
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  AddItem(menu->Items(), L"One");
  AddItem(AddItem(menu->Items(), L"More"), L"Two");
  std::vector<std::string> log;
  menu->OnPopup = [&](TObject*) { log.push_back("popup"); };
  menu->OnClose = [&](TObject*) { log.push_back("close"); };
  // The menu loop ends when the menu is told to; a timer of this thread tells it.
  static bool shown;
  // The flag is static because a timer procedure can't capture; it is reset here since its value
  // would survive into a repeated run.
  shown = false;
  // The timer has no window, so the menu's own message loop dispatches it. It fires every 100 ms:
  // a tick that comes before the menu is up gets false from EndMenu and the next one tries again,
  // while after a success no further call is made.
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
    shown = shown || EndMenu();
  });
  // Returns only when the menu has closed, so both events are in the log by the next lines.
  menu->Popup(200, 150);
  KillTimer(nullptr, timer);
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log);
  EXPECT_EQ("(200, 150)", Text(menu->PopupPoint()));
}

TEST(ContextMenus, AnUnhandledRightClickOpensThePopupMenuAtThePoint)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TMenuPane* edit = New<TMenuPane>(form);
  edit->SetBounds(10, 20, 120, 22);
  edit->SetParent(form);
  auto* menu = New<TRecordingPopupMenu>(form);
  edit->SetPopupMenu(menu);
  form->Show();

  // The message carries a point in client coordinates, while the menu is asked to open in screen
  // coordinates; hence the conversion in the comparison below.
  edit->Perform(WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  ASSERT_EQ(1u, menu->Points.size());
  EXPECT_EQ(Text(edit->ClientToScreen(TPoint(5, 6))), Text(menu->Points[0]));
  EXPECT_EQ(edit, menu->Openers[0]);
  EXPECT_EQ(edit, menu->PopupComponent());

  // A handler that takes the request keeps the menu shut; so does AutoPopup off.
  edit->OnContextPopup = [](TObject*, const TPoint&, bool& AHandled) { AHandled = true; };
  edit->Perform(WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  // Removed again so that the next request is stopped by AutoPopup alone.
  edit->OnContextPopup = nullptr;
  menu->SetAutoPopup(false);
  edit->Perform(WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  // Still the single point from the first click: neither of the two later requests reached Popup.
  EXPECT_EQ(1u, menu->Points.size());

  // A request from the keyboard opens it at the client area's corner.
  menu->SetAutoPopup(true);
  // A point of (-1, -1) is how the system marks a context menu request made from the keyboard.
  edit->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit->Handle()), MAKELPARAM(-1, -1));
  ASSERT_EQ(2u, menu->Points.size());
  EXPECT_EQ(Text(edit->ClientToScreen(TPoint(0, 0))), Text(menu->Points[1]));

  // The published property names the menu, and freeing the menu clears it.
  EXPECT_EQ(menu, GetObjectProp(edit, GetPropInfo(edit, L"PopupMenu")));
  // Freed ahead of its owner, the form, while the control still refers to it. Both the getter and
  // the published property must then read null.
  menu->Free();
  EXPECT_EQ(nullptr, edit->PopupMenu());
  EXPECT_EQ(nullptr, GetObjectProp(edit, GetPropInfo(edit, L"PopupMenu")));
}

// Controls of another owner are linked to the menu both ways: showing the menu for one and then
// for another must not undo either control's link, or freeing the menu would leave them holding it.
TEST(ContextMenus, AMenuShownForControlsOfAnotherOwnerStillClearsTheirsWhenFreed)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  // Has no owner, unlike the two controls, which belong to the form. The test therefore frees the
  // menu itself.
  auto* menu = New<TPopupMenu>(nullptr);
  TWinControl* first = New<TWinControl>(form);
  TWinControl* second = New<TWinControl>(form);
  first->SetPopupMenu(menu);
  second->SetPopupMenu(menu);
  menu->SetPopupComponent(first);
  // Replaces the first control as the popup component. Releasing that one must not cut the link
  // made by its PopupMenu property, which the free below depends on.
  menu->SetPopupComponent(second);
  menu->Free();
  EXPECT_EQ(nullptr, first->PopupMenu());
  EXPECT_EQ(nullptr, second->PopupMenu());
}

TEST(ContextMenus, AMenuItemsShortCutRunsWhileAnEditOfTheFormHasTheFocus)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TMenuEdit* edit = New<TMenuEdit>(form);
  edit->SetBounds(10, 10, 120, 22);
  edit->SetParent(form);
  TPopupMenu* menu = New<TPopupMenu>(form);
  TMenuItem* save = AddItem(menu->Items(), L"Save");
  save->SetShortCut(TextToShortCut(L"Ctrl+S"));
  int saves = 0;
  save->OnClick = [&](TObject*) { ++saves; };
  form->Show();
  // The edit can take the keyboard focus only in an active window, so the form is brought to the
  // front first and the queue is worked off before the check.
  SetForegroundWindow(form->Handle());
  edit->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(edit->Focused());
  {
    THeldKeyState ctrl{VK_CONTROL};
    // The message names only the S key, so Ctrl has to come from the key state set up above. A
    // result of 1 means the key was taken as a shortcut and is not left for the edit.
    EXPECT_EQ(1, edit->Perform(CN_KEYDOWN, 'S', 0));
  }
  EXPECT_EQ(1, saves);
  {
    THeldKeyState none{};
    EXPECT_EQ(0, edit->Perform(CN_KEYDOWN, 'S', 0)) << "the plain letter stays the edit's";
  }
  EXPECT_EQ(1, saves);
}
