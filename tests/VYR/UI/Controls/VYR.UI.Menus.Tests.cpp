// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "TestWindow.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Menus.h"
#include "VYR.Utils.Desktop.h"
#include "Vcl.Forms.h"
#include "System.Actions.h"
#include "DrawnPixels.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A texture of AFrames frames of AWidth x AHeight, frame i filled with a colour of its own.
void LoadFrames(TVYRResourceTexture* ATexture, int32_t AFrames, int32_t AWidth, int32_t AHeight)
{
  // The frames lie side by side in one strip, so the bitmap is AFrames times as wide as a frame.
  TFreeGuard<TBitmap> picture(New<TBitmap>(AWidth * AFrames, AHeight));
  picture->SetPixelFormat(pf32bit);
  for (int32_t i = 0; i < AFrames; ++i)
  {
    // Frame 0 is RGB(10, 200, 40) and frame 9 is RGB(190, 65, 121), so a pixel comparison can tell
    // which frame was drawn. The three channels stay within a byte up to frame 12.
    picture->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(20 * i + 10, 200 - 15 * i, 40 + 9 * i)));
    picture->Canvas()->FillRect(TRect(i * AWidth, 0, (i + 1) * AWidth, AHeight));
  }
  ATexture->ImportFromImage(picture.Get(), 96);
  // Layout and frame count are set after the import, so that they describe the imported strip.
  ATexture->Image()->SetLayout(ilHorizontal);
  ATexture->Image()->SetFrameCount(AFrames);
}

// Captures what the styled menu hands to its menu window.
struct TWindowProbe
{
  // One element per menu window that would have opened; Dpis grows in step with it. The members
  // are static because the runner lambda captures nothing, so the constructor has to clear what an
  // earlier test left.
  static inline std::vector<std::vector<TVYRMenuEntry>> Runs;
  static inline std::vector<int32_t> Dpis;
  // When set, this menu's Popup is called from inside the runner, that is, while a menu is being
  // shown.
  static inline TVYRPopupMenu* Reenter = nullptr;
  TWindowProbe()
  {
    Runs.clear();
    Dpis.clear();
    Reenter = nullptr;
    // The hook stands in for the real window loop. It records its input and returns at once, so
    // Popup finishes without a window or any user input.
    vyMenuWindowRunner = [](TVYRPopupMenu* AMenu, const std::vector<TVYRMenuEntry>& AEntries, const TRect&) {
      Runs.push_back(AEntries);
      Dpis.push_back(AMenu->Style()->TargetDPI());
      if (Reenter)
        Reenter->Popup(0, 0);
    };
  }
  // Without this reset the later tests that need real menu windows would still end up in the
  // recording hook.
  ~TWindowProbe() { vyMenuWindowRunner = nullptr; }
  // A copy would clear the hook when it is destroyed, while the first probe is still in use.
  TWindowProbe(const TWindowProbe&) = delete;
  TWindowProbe& operator=(const TWindowProbe&) = delete;
};

TMenuItem* Add(TMenuItem* AParent, const String& ACaption)
{
  // The item gets no click handler. It is returned so that callers can chain a setter, as in
  // Add(...)->SetVisible(false).
  return TMenuItemHelper::AddItem(AParent, ACaption, nullptr);
}

std::vector<String> Captions(const std::vector<TVYRMenuEntry>& AEntries)
{
  std::vector<String> result;
  for (const TVYRMenuEntry& e : AEntries)
    result.push_back(e.Item->Caption());
  return result;
}

// Lists what a menu window for AItem would show, by caption. An empty result means there is
// nothing to show.
std::vector<String> EntriesOf(TMenuItem* AItem)
{
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(AItem, entries);
  return Captions(entries);
}

// A windowless control at a DPI of its own.
class TDpiControl : public TGraphicControl
{
  VYR_CLASS(TDpiControl, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
};
VYR_IMPLEMENT_CLASS(TDpiControl, TGraphicControl)
} // namespace

// -- Shortcut texts ----------------------------------------------------------------------------

TEST(MenuShortCuts, ShortCutsAndModifiersReadAsTheyAreShown)
{
  // The modifiers come out in a fixed order, Shift before Ctrl, whatever the order of the flags.
  // Shortcut 0 gives an empty text.
  struct
  {
    TShortCut ShortCut;
    const Char* Text;
  } toText[] = {
      {static_cast<TShortCut>(scCtrl | scShift | 'A'), L"Shift+Ctrl+A"},
      {static_cast<TShortCut>(scAlt | 0xB3), L"Alt+Media Play/Pause"},
      {static_cast<TShortCut>(scCtrl | 19), L"Ctrl+Break"},
      {static_cast<TShortCut>(scShift | 250), L"Shift+Play"},
      {103, L"Num 7"},
      {VK_MULTIPLY, L"Num *"},
      {0, L""},
  };
  for (const auto& c : toText)
    EXPECT_EQ(c.Text, TVYRShortCut::ToText(c.ShortCut)) << U8(c.Text);

  // Key names are matched without regard to case, and the modifiers in front are skipped. A plus
  // sign can belong to the key itself: "Ctrl+Num +" has to give VK_ADD. Unknown names give 0.
  struct
  {
    const Char* Text;
    int Key;
  } toKey[] = {
      {L"ctrl+shift+volume up", 0xAF}, {L"CTRL+SHIFT+VOLUME UP", 0xAF}, {L"Num 7", 103}, {L"Num Lock", 144},
      {L"num lock", 144}, {L"Win+Apps", 93}, {L"Break", 19}, {L"Alt+F4", VK_F4}, {L"Shift+Ctrl+A", 'A'},
      // The keypad's other keys are the class library's names: "Num *" is no 'Z'.
      {L"Num *", VK_MULTIPLY}, {L"Num /", VK_DIVIDE}, {L"Ctrl+Num +", VK_ADD}, {L"Num 12", 0}, {L"Nothing", 0},
  };
  for (const auto& c : toKey)
    EXPECT_EQ(c.Key, TVYRShortCut::TextToKey(c.Text)) << U8(c.Text);

  EXPECT_EQ((TKeyModifiers{kmWin, kmCtrl}), TVYRShortCut::TextToModifiers(L"Ctrl+Win+X"));
  EXPECT_EQ(TKeyModifiers{}, TVYRShortCut::TextToModifiers(L"ctrl+X")) << "prefixes are case-sensitive";
  // The set has no order of its own, so the text order is fixed as Shift, Ctrl, Alt, Win. A plus
  // ends each name, ready for a key name to follow.
  EXPECT_EQ(L"Ctrl+Win+", TVYRShortCut::ModifiersToText(TKeyModifiers{kmWin, kmCtrl}));
  EXPECT_EQ(L"Shift+Ctrl+Alt+Win+", TVYRShortCut::ModifiersToText(TKeyModifiers{kmWin, kmAlt, kmCtrl, kmShift}));

  // Every key with a name reads back as itself, with modifiers too.
  for (int key = 1; key <= 255; ++key)
  {
    const String text = TVYRShortCut::KeyToText(static_cast<uint8_t>(key));
    // Codes without a name give an empty text, which could not be read back, so they are passed
    // over.
    if (text.empty())
      continue;
    EXPECT_EQ(key, TVYRShortCut::TextToKey(text)) << U8(text);
    // The same name must be found behind "Ctrl+Alt+" too, so modifiers in front of a key do not
    // disturb its lookup.
    EXPECT_EQ(key, TVYRShortCut::TextToKey(TVYRShortCut::ToText(static_cast<TShortCut>(scCtrl | scAlt | key)))) << U8(text);
  }
}

// The shortcut goes in parentheses behind a caption, stands bare when the caption is empty, and is
// left out when it is 0. Escaping doubles each ampersand, even one that is already part of a pair,
// so the three in the sample become six.
TEST(MenuShortCuts, MenuTextsAppendTheShortCutAndEscapeHotkeys)
{
  const TShortCut ctrlO = static_cast<TShortCut>(scCtrl | 'O');
  EXPECT_EQ(L"Open (Ctrl+O)", vyMenuAppendShortCut(L"Open", ctrlO));
  EXPECT_EQ(L"Ctrl+O", vyMenuAppendShortCut(L"", ctrlO));
  EXPECT_EQ(L"Open", vyMenuAppendShortCut(L"Open", 0));
  EXPECT_EQ(L"R&&B &&&&", vyMenuEscapeHotkeys(L"R&B &&"));
}

// -- Styles ------------------------------------------------------------------------------------

TEST(MenuStyles, ItemHeightsFollowTheFontAndTheTexture)
{
  TFreeGuard<TVYRStyleMenu> bar(New<TVYRStyleMenu>(static_cast<TPersistent*>(nullptr)));
  // VCL font heights may be negative, which selects the character height instead of the cell
  // height. Both signs of 13 must give the same item height.
  struct
  {
    int32_t FontHeight;
    int32_t Expected;
  } cases[] = {{13, 22}, {-13, 22}, {6, 18}, {20, 28}};
  for (const auto& c : cases)
  {
    bar->Font()->SetHeight(c.FontHeight);
    EXPECT_EQ(c.Expected, bar->GetItemHeight()) << "font " << c.FontHeight;
  }

  TFreeGuard<TVYRStylePopupMenu> popup(New<TVYRStylePopupMenu>(static_cast<TPersistent*>(nullptr)));
  popup->Font()->SetHeight(13);
  // The 21 is made up of the font's 13 plus 8, which is four idents of 2.
  EXPECT_EQ(21, popup->GetItemHeight()) << "font height and two text idents on each side";
  LoadFrames(popup->Texture(), 2, 40, 24);
  EXPECT_EQ(24, popup->GetItemHeight()) << "the texture's frame height, whatever the font";
  // By its font alone the item would now be 38 high; with a texture loaded it stays at the frame
  // height.
  popup->Font()->SetHeight(30);
  EXPECT_EQ(24, popup->GetItemHeight());
}

// Each case draws the item's image into one picture and the expected frame straight from the
// texture into another, then compares all pixels. The frame depends on three things: kind of mark,
// checked or not, selected or not. An unchecked check item uses frame 6, for example, and 7 once
// selected.
TEST(MenuStyles, ATenFrameGutterDrawsTheMarkOfTheItemsState)
{
  TFreeGuard<TVYRStylePopupMenu> style(New<TVYRStylePopupMenu>(static_cast<TPersistent*>(nullptr)));
  LoadFrames(style->TextureGutter(), 10, 16, 16);
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  TMenuItem* item = Add(menu->Items(), L"Item");
  const TRect r(0, 0, 60, 16);
  auto drawn = [&](bool AChecked, bool ARadio, bool ASelected) {
    item->SetRadioItem(ARadio);
    // AutoCheck is the opposite of ARadio, so the item counts as checkable in each case. Without
    // it an unchecked item that is no radio item would draw no mark at all, as the end of this
    // test shows.
    item->SetAutoCheck(!ARadio);
    item->SetChecked(AChecked);
    return Pixels(60, 16, [&](TCanvas* C) { style->DrawItemImage(C, r, item, ASelected); });
  };
  auto frame = [&](int32_t AFrame) {
    // The frame is drawn at the left end of a canvas as wide as the item. Equal pictures therefore
    // also prove where the mark sits and that the rest of the row stays untouched.
    return Pixels(60, 16, [&](TCanvas* C) { style->TextureGutter()->Draw(C, TRect(0, 0, 16, 16), AFrame); });
  };
  struct
  {
    bool Checked, Radio, Selected;
    int32_t Frame;
  } cases[] = {
      {true, true, true, 5}, {false, false, false, 6}, {false, true, false, 8}, {true, false, false, 2}, {false, false, true, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame(c.Frame), drawn(c.Checked, c.Radio, c.Selected)) << "frame " << c.Frame;

  // A plain item is no check item: it draws no mark.
  item->SetRadioItem(false);
  item->SetAutoCheck(false);
  item->SetChecked(false);
  // The expected picture comes from an empty draw function, so a single changed pixel would fail
  // the comparison.
  EXPECT_EQ(Pixels(60, 16, [](TCanvas*) {}), Pixels(60, 16, [&](TCanvas* C) { style->DrawItemImage(C, r, item, false); }));
}

// -- The menu model ----------------------------------------------------------------------------

TEST(MenuModel, TheAddRuleDropsHiddenItemsAndRepeatedSeparators)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  TMenuItem* root = menu->Items();
  EXPECT_TRUE(dynamic_cast<TVYRMenuItem*>(root)) << "the root is the library's item";
  // A separator is shown only between two visible entries, and just once. In the second case the
  // leading one goes, the two around the hidden C merge because nothing visible parts them, and
  // what remains is A, separator, D.
  struct
  {
    std::vector<const Char*> Items; // a leading "~" hides the item
    std::vector<const Char*> Shown;
  } cases[] = {
      {{L"A", L"-", L"-", L"B", L"-"}, {L"A", L"-", L"B"}},
      {{L"-", L"A", L"~B", L"-", L"~C", L"-", L"D"}, {L"A", L"-", L"D"}},
      {{L"~A", L"-", L"~B"}, {}},
      {{L"-", L"-"}, {}},
  };
  for (const auto& c : cases)
  {
    root->Clear();
    for (const Char* caption : c.Items)
      Add(root, caption[0] == L'~' ? caption + 1 : caption)->SetVisible(caption[0] != L'~');
    // Both sides have to be vectors of String, so that captions are compared by content and not by
    // pointer.
    std::vector<String> expected(c.Shown.begin(), c.Shown.end());
    EXPECT_EQ(expected, EntriesOf(root));
  }

  // A disabled item lists nothing below it; the default entry is reported.
  root->Clear();
  TMenuItem* sub = Add(root, L"Sub");
  Add(sub, L"X");
  Add(sub, L"Y")->SetDefault(true);
  std::vector<TVYRMenuEntry> entries;
  TMenuItem* defaultItem = nullptr;
  // The optional third argument receives the item marked as default among those listed.
  vyMenuCollectEntries(sub, entries, &defaultItem);
  EXPECT_EQ(2u, entries.size());
  EXPECT_EQ(L"Y", defaultItem->Caption());
  vyMenuCollectEntries(root, entries);
  // The vector still held two entries from the call before. A size of one shows that collecting
  // replaces the contents and does not append.
  ASSERT_EQ(1u, entries.size());
  EXPECT_TRUE(entries[0].HasSubMenu);
  sub->SetEnabled(false);
  EXPECT_TRUE(EntriesOf(sub).empty());
  // The last argument asks for the design-time listing, which also has to empty the vector that
  // was passed in.
  vyMenuCollectEntries(root, entries, nullptr, true);
  EXPECT_TRUE(entries.empty()) << "nothing while designing";
}

TEST(MenuModel, LinksExpandInPlaceOrAsASubmenuAndCyclesEnd)
{
  // One owner holds all the menus, so that b can be freed on its own later while the rest go with
  // the owner.
  TComponent* owner = New<TComponent>(nullptr);
  TFreeGuard<TComponent> free(owner);
  TVYRPopupMenu* a = New<TVYRPopupMenu>(owner);
  TVYRPopupMenu* b = New<TVYRPopupMenu>(owner);
  // The link describes itself by the name of its target, so the target needs one.
  b->SetName(L"MenuB");
  Add(b->Items(), L"B1");
  Add(b->Items(), L"B2");
  Add(b->Items(), L"B3");
  Add(a->Items(), L"A1");
  TVYRMenuItemLink* link = TMenuItemHelper::AddLink(a->Items(), b);
  EXPECT_EQ(L"[MenuB]", link->ToString());
  // A new link expands in place: the entries of b appear where the link stands, and the link
  // itself is not listed.
  EXPECT_EQ((std::vector<String>{L"A1", L"B1", L"B2", L"B3"}), EntriesOf(a->Items()));

  link->SetExpandMode(lemExpandInSubMenu);
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(a->Items(), entries);
  ASSERT_EQ(2u, entries.size());
  // In submenu mode the link is an entry of its own, and its target's items move to the window
  // below it.
  EXPECT_EQ(link, entries[1].Item);
  EXPECT_TRUE(entries[1].HasSubMenu);
  EXPECT_EQ((std::vector<String>{L"B1", L"B2", L"B3"}), EntriesOf(link)) << "the submenu's window lists the linked items";

  // A link whose target lists only hidden items is left out; a disabled in-place link too.
  link->SetExpandMode(lemExpandInplace);
  link->SetEnabled(false);
  EXPECT_EQ((std::vector<String>{L"A1"}), EntriesOf(a->Items()));
  link->SetEnabled(true);

  // B links back to A: each menu is listed once, and the listing ends.
  TMenuItemHelper::AddLink(b->Items(), a);
  EXPECT_EQ((std::vector<String>{L"A1", L"B1", L"B2", L"B3"}), EntriesOf(a->Items()));
  // The listing starts with the menu that is asked for, and the other's entries follow at the
  // position of the link. Here that is the end of b, so A1 comes last.
  EXPECT_EQ((std::vector<String>{L"B1", L"B2", L"B3", L"A1"}), EntriesOf(b->Items()));
  TVYRPopupMenu* c = New<TVYRPopupMenu>(owner);
  TMenuItemHelper::AddLink(c->Items(), c);
  EXPECT_TRUE(EntriesOf(c->Items()).empty()) << "a menu that links itself";

  // The linked menu going away leaves the link unassigned and empty.
  b->Free();
  // The link has dropped its pointer by itself, so it does not hold on to a freed menu.
  EXPECT_EQ(nullptr, link->Link());
  EXPECT_EQ(L"[unassigned]", link->ToString());
  EXPECT_EQ((std::vector<String>{L"A1"}), EntriesOf(a->Items()));
}

TEST(MenuModel, AListItemShowsItsStringsAndTakesTheChoice)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  auto* list = New<TVYRMenuListItem>(menu);
  // The list is a single item in the menu, but a listing replaces it with one entry per string.
  menu->Items()->Add(list);
  EXPECT_EQ(L"(list)", list->ToString());
  EXPECT_TRUE(EntriesOf(menu->Items()).empty()) << "an empty list shows nothing";
  list->Items()->Add(L"x");
  list->Items()->Add(L"y");
  list->SetAutoCheck(true);
  list->SetItemIndex(1);
  int clicks = 0;
  // The event is raised by the list, not by the entry that was clicked. A handler learns the
  // choice from ItemIndex, which is already up to date after the click.
  list->OnClick = [&](TObject* ASender) {
    EXPECT_EQ(list, ASender);
    ++clicks;
  };
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(menu->Items(), entries);
  ASSERT_EQ(2u, entries.size());
  // The entry at ItemIndex is the checked one, and with AutoCheck on the entries act as a radio
  // group.
  EXPECT_FALSE(entries[0].Item->Checked());
  EXPECT_TRUE(entries[1].Item->Checked());
  EXPECT_TRUE(entries[1].Item->RadioItem());
  EXPECT_EQ(L"y", entries[1].Item->Caption());

  entries[0].Item->Click();
  EXPECT_EQ(0, list->ItemIndex());
  EXPECT_EQ(1, clicks);
  // Listing again rebuilds the entries from the strings.
  vyMenuCollectEntries(menu->Items(), entries);
  // Two entries for two strings: the rebuild replaces the old ones. An entry pointer from an
  // earlier listing should not be kept across a new one, so the next check reads from the fresh
  // vector.
  EXPECT_EQ(2, list->Count());
  EXPECT_TRUE(entries[0].Item->Checked());
}

TEST(MenuModel, ShowingRaisesOnPopupScalesAndAlwaysOnClose)
{
  // With the probe in place, Popup runs its full sequence of events and scaling but opens no
  // window, so the test can look at each run afterwards.
  TWindowProbe probe;
  TComponent* owner = New<TComponent>(nullptr);
  TFreeGuard<TComponent> free(owner);
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(owner);
  std::vector<std::string> log;
  menu->OnPopup = [&](TObject*) { log.push_back("popup"); };
  menu->OnClose = [&](TObject*) { log.push_back("close"); };

  // Nothing to show: no window, yet the menu closes.
  Add(menu->Items(), L"-");
  Add(menu->Items(), L"Hidden")->SetVisible(false);
  menu->Popup(10, 10);
  // Code that sets something up in OnPopup can rely on OnClose to undo it, even when there was
  // nothing to list.
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log);
  EXPECT_TRUE(TWindowProbe::Runs.empty());

  // Opened from a control at 144 DPI the style is at 144; with AutoScale off it stays.
  Add(menu->Items(), L"Open");
  auto* control = New<TDpiControl>(owner);
  control->SetCurrentPPI(144);
  menu->SetPopupComponent(control);
  menu->PopupUnderControl(TRect(10, 10, 50, 30));
  ASSERT_EQ(1u, TWindowProbe::Runs.size());
  EXPECT_EQ(144, TWindowProbe::Dpis[0]);
  EXPECT_EQ(144, menu->GetCurrentDpi());
  // The popup point is the left bottom corner of the rectangle: (10, 10, 50, 30) gives (10, 30).
  EXPECT_EQ("(10, 30)", Text(menu->PopupPoint()));
  EXPECT_FALSE(menu->IsShown());
  menu->SetAutoScale(false);
  // The control is back at 96, yet the next run must still report 144, which shows that the style
  // is no longer adapted.
  control->SetCurrentPPI(96);
  menu->Popup(10, 10);
  EXPECT_EQ(144, TWindowProbe::Dpis[1]);

  // A second popup while shown does nothing.
  TWindowProbe::Reenter = menu;
  log.clear();
  menu->Popup(10, 10);
  // Two runs came from the calls above and one from this call. The nested Popup adds neither a run
  // nor a second pair of events.
  EXPECT_EQ(3u, TWindowProbe::Runs.size());
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log);
}

// DoSelect does not click the item. It leaves the click to the message loop, so the menu can
// finish closing before the command runs. In between, the item may be freed, and then the pending
// click must find nothing to call.
TEST(MenuModel, AChosenItemClicksFromTheMessageLoopAndAFreedOneDoesNothing)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  int clicks = 0;
  TMenuItem* item = TMenuItemHelper::AddItem(menu->Items(), L"Run", [&](TObject*) { ++clicks; });
  menu->DoSelect(item);
  EXPECT_EQ(0, clicks) << "not inside the menu loop";
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 5000));

  menu->DoSelect(item);
  item->Free();
  // Gives a click that is still pending time to arrive; checking at once would prove nothing.
  PumpFor(50);
  EXPECT_EQ(1, clicks);
}

TEST(MenuModel, HelperOperationsBuildAndSearchTheTree)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  TMenuItem* root = menu->Items();
  // This item and the radio item below share tag 7 on purpose, for the search and the deletion by
  // tag further down.
  TMenuItem* a = TMenuItemHelper::AddItem(root, L"A", L"hint", 7, nullptr, static_cast<TShortCut>(scCtrl | 'A'));
  TMenuItem* r = TMenuItemHelper::AddRadioItem(root, L"R", L"", 7, nullptr, 3);
  TMenuItemHelper::AddSeparator(root);
  EXPECT_EQ(L"hint", a->Hint());
  EXPECT_EQ(scCtrl | 'A', a->ShortCut());
  EXPECT_TRUE(r->RadioItem());
  EXPECT_EQ(3, r->GroupIndex());
  EXPECT_EQ(r, TMenuItemHelper::FindByTag(root, 7)) << "the last with the tag";
  EXPECT_TRUE(TMenuItemHelper::IsCheckable(r));
  EXPECT_FALSE(TMenuItemHelper::IsCheckable(a));
  EXPECT_TRUE(TMenuItemHelper::HasVisibleSubItems(root));
  // The first pair fails because root already lies above a in the tree. The second passes because
  // a and r are siblings.
  EXPECT_FALSE(TMenuItemHelper::CanBeParent(a, root));
  EXPECT_TRUE(TMenuItemHelper::CanBeParent(a, r));
  EXPECT_EQ(menu, TMenuItemHelper::GetMenu(a));
  TMenuItemHelper::DeleteWithTag(root, 7);
  // Both items with tag 7 are gone, and the separator is what remains.
  EXPECT_EQ(1, root->Count());
  EXPECT_FALSE(TMenuItemHelper::HasVisibleSubItems(root)) << "a separator alone";
}

// -- The menu loop -----------------------------------------------------------------------------

TEST(MenuLoop, AQuitClosesTheMenuAndReachesTheApplicationAfterwards)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItemHelper::AddItem(menu->Items(), L"One", nullptr);
  TMenuItemHelper::AddItem(menu->Items(), L"Two", nullptr);
  bool activeInLoop = false;
  int32_t idles = 0;
  // Popup runs a message loop of its own and returns when the menu closes, so idle moments are the
  // place where the test can look inside and act.
  Application->OnIdle = [&](TObject*, bool&) {
    activeInLoop = vyMenusHasActivePopup();
    // The quit is posted once only. A later idle call must not leave a second one in the queue.
    if (++idles == 1)
      PostQuitMessage(7);
  };
  // The handler refers to local variables, so it has to be removed before they go out of scope.
  TLeaveGuard restore([] { Application->OnIdle = nullptr; });
  menu->Popup(300, 300);
  EXPECT_TRUE(activeInLoop);
  EXPECT_FALSE(vyMenusHasActivePopup());
  EXPECT_FALSE(menu->IsShown());
  // The quit the loop took is posted again with its exit code.
  MSG msg;
  // Taking the message out of the queue is part of the test and also keeps it from ending the
  // loops of later tests.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

// -- The main menu bar -------------------------------------------------------------------------

namespace
{
// These metrics describe the primary screen, so its centre picks the primary monitor. The work
// area leaves out the taskbar.
TRect WorkArea()
{
  return MonitorGetWorkArea(TPoint(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));
}

// A shown, focused form with a menu bar over "&File" (Open, Save), "&Edit" (Cut, Copy) and "&Run"
// (a plain entry that counts its clicks).
struct TBarForm
{
  // The form owns the menu and the bar, so freeing it is enough to clean up all three.
  TForm* Form;
  TVYRPopupMenu* Menu;
  TVYRMainMenu* Bar;
  int32_t Runs = 0;

  explicit TBarForm(const TRect& ABounds = TRect(200, 200, 600, 400), int32_t AFileItems = 2)
  {
    Form = New<TForm>(nullptr, 0);
    Form->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
    Menu = New<TVYRPopupMenu>(Form);
    TMenuItem* file = Add(Menu->Items(), L"&File");
    for (int32_t i = 0; i < AFileItems; ++i)
      Add(file, i == 0 ? String(L"Open") : i == 1 ? String(L"Save") : L"Item " + IntToStr(i));
    TMenuItem* edit = Add(Menu->Items(), L"&Edit");
    Add(edit, L"Cut");
    Add(edit, L"Copy");
    // The handler keeps the address of this struct, which is one reason why it must not be copied.
    TMenuItemHelper::AddItem(Menu->Items(), L"&Run", [this](TObject*) { ++Runs; });
    Bar = New<TVYRMainMenu>(Form);
    Bar->SetParent(Form);
    Bar->SetMenu(Menu);
    Form->Show();
    // Windows may refuse to bring a window to the front, so the request is repeated until the form
    // really has the focus, for at most 5 s. The keyboard tests need an active form.
    PumpUntil(
        [&] {
          if (GetForegroundWindow() != Form->Handle())
            SetForegroundWindow(Form->Handle());
          return GetForegroundWindow() == Form->Handle() && Screen->FocusedForm() == Form;
        },
        5000);
  }
  ~TBarForm()
  {
    // The idle handler goes first, so that no idle call can reach a bar that is being destroyed.
    Application->OnIdle = nullptr;
    Form->Free();
  }
  TBarForm(const TBarForm&) = delete;
  TBarForm& operator=(const TBarForm&) = delete;

  // The point is in client coordinates of the bar. Callers that need it elsewhere convert it
  // through the screen.
  TPoint EntryCenter(int32_t AIndex)
  {
    const TRect& r = Bar->Items(AIndex).Bounds;
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  String OpenCaption() { return Bar->DropDown() ? Bar->DropDown()->ParentItem()->Caption() : String(L"(none)"); }

  // Runs AStep at the idle moments of the open drop-downs' loops until it returns true (the
  // drop-down is then closed) or the bar leaves popup mode by itself; false when that took
  // longer than 5 s (the loop is then ended).
  bool WhileOpen(const std::function<bool()>& AStep)
  {
    bool done = false, ran = false, late = false;
    const DWORD deadline = GetTickCount() + 5000;
    Application->OnIdle = [&](TObject*, bool&) {
      // Idle calls before the drop-down opens are passed over, and so are those after the step has
      // finished.
      if (done || !Bar->DropDown())
        return;
      ran = true;
      late = GetTickCount() > deadline;
      // The step also runs when time is up, but its result then no longer counts, as late makes
      // the whole call return false.
      if (AStep() || late)
      {
        done = true;
        // The step may have closed the drop-down itself, so the pointers are looked up again here.
        if (Bar->DropDown() && Bar->DropDown()->Looper())
          Bar->DropDown()->Looper()->CloseMenu(nullptr);
      }
    };
    // The outer limit of 8 s lies above the 5 s deadline, so a stuck drop-down is closed by the
    // idle handler first and the loop can unwind. Either way of finishing counts only once the
    // drop-down is gone.
    const bool ended = PumpUntil([&] { return (done || (ran && !Bar->IsInPopupMode())) && !Bar->DropDown(); }, 8000);
    Application->OnIdle = nullptr;
    return ended && !late;
  }
};
} // namespace

TEST(MainMenuBar, SizeLayoutAndLocalize)
{
  TBarForm f;
  ASSERT_EQ(3, f.Bar->Count());
  EXPECT_EQ(f.Bar->Style()->GetItemHeight(), f.Bar->Height());
  EXPECT_EQ(f.Form->ClientWidth(), f.Bar->Width()) << "aligned to the top";
  for (int32_t i = 0; i < f.Bar->Count(); ++i)
  {
    const TRect& r = f.Bar->Items(i).Bounds;
    // The entries lie edge to edge: the first starts at 0 and the others start where the one
    // before ends.
    EXPECT_EQ(i == 0 ? 0 : f.Bar->Items(i - 1).Bounds.Right, r.Left) << i;
    EXPECT_EQ(f.Bar->Height(), r.Height()) << i;
    EXPECT_GT(r.Width(), 0) << i;
  }
  // A menu change rebuilds at once; a new language only after the current message.
  Add(f.Menu->Items(), L"&Help");
  EXPECT_EQ(4, f.Bar->Count());
  // The selection serves as a marker. A rebuild resets it to -1, so its value tells whether the
  // rebuild has taken place yet.
  f.Bar->SelectItem(1, ccatNone);
  f.Bar->Localize(L"Main", L"Bar");
  EXPECT_EQ(1, f.Bar->SelectedIndex()) << "not rebuilt yet";
  EXPECT_TRUE(PumpUntil([&] { return f.Bar->SelectedIndex() == -1; }, 5000));
  // The menu going away empties the bar.
  f.Menu->Free();
  EXPECT_EQ(nullptr, f.Bar->Menu());
  EXPECT_EQ(0, f.Bar->Count());
}

TEST(MainMenuBar, AltAndF10SelectTheFirstEntryAndAltLetterOpensItsEntry)
{
  TBarForm f;
  // Alt alone: the first entry, which has a submenu, opens.
  EXPECT_EQ(1, f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 0));
  // The entry is selected as soon as the command returns. Its drop-down opens later, from the
  // message loop that WhileOpen pumps.
  EXPECT_EQ(0, f.Bar->SelectedIndex());
  String opened;
  EXPECT_TRUE(f.WhileOpen([&] {
    opened = f.OpenCaption();
    return true;
  }));
  EXPECT_EQ(L"&File", opened);

  // Alt+Space is left to the system (the window menu); the bar does not answer it.
  EXPECT_EQ(0, f.Bar->Perform(WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE));

  // Alt+E opens Edit; F10 there closes the drop-down.
  EXPECT_EQ(1, f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 'e'));
  bool inLoop = false;
  EXPECT_TRUE(f.WhileOpen([&] {
    opened = f.OpenCaption();
    // Taken while the drop-down is open, because the state is gone once WhileOpen returns.
    inLoop = vyMenusHasActivePopup();
    TMessage key{WM_KEYDOWN, VK_F10, 0, 0};
    bool handled = false;
    // The key is passed to the bar by hand, and handled has to come back true so that the key is
    // not processed again elsewhere.
    f.Bar->CheckShortCut(key, handled);
    EXPECT_TRUE(handled);
    return true;
  }));
  EXPECT_EQ(L"&Edit", opened);
  EXPECT_TRUE(inLoop);
  EXPECT_FALSE(vyMenusHasActivePopup());
  EXPECT_FALSE(f.Bar->IsInPopupMode());

  // F10 with nothing open selects the first entry.
  f.Bar->SelectItem(-1, ccatNone);
  TMessage key{WM_KEYDOWN, VK_F10, 0, 0};
  bool handled = false;
  f.Bar->CheckShortCut(key, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(0, f.Bar->SelectedIndex());
  // The selected File entry opens its drop-down once messages run. It is closed here so that the
  // form is not destroyed under an open menu.
  EXPECT_TRUE(f.WhileOpen([] { return true; }));
}

TEST(MainMenuBar, WalkingTheBarSwitchesDropDownsAndEscapeEndsPopupMode)
{
  TBarForm f;
  f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 'f');
  // Right in File's drop-down opens Edit; hovering File again switches back; a move off the bar
  // keeps it; Escape closes it and ends popup mode.
  std::vector<String> seen;
  // Counts the inputs already sent. The handler runs many times for each drop-down, so every
  // branch checks both the step and the open caption and posts its message just once.
  int32_t step = 0;
  EXPECT_TRUE(f.WhileOpen([&] {
    const String open = f.OpenCaption();
    // Repeated sightings of the same drop-down are dropped, leaving the sequence of switches.
    if (seen.empty() || seen.back() != open)
      seen.push_back(open);
    const HWND dropDown = f.Bar->DropDown()->Handle();
    if (step == 0 && open == L"&File")
    {
      ++step;
      PostMessageW(dropDown, WM_KEYDOWN, VK_RIGHT, 0);
    }
    else if (step == 1 && open == L"&Edit")
    {
      ++step;
      // The move is posted to the drop-down, so the bar's point goes through the screen into that
      // window's client coordinates. It lies above the window, so Y is negative; the casts to WORD
      // keep the low 16 bits, which preserve the sign.
      const TPoint p = f.Bar->DropDown()->ScreenToClient(f.Bar->ClientToScreen(f.EntryCenter(0)));
      PostMessageW(dropDown, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
    }
    else if (step == 2 && open == L"&File")
    {
      ++step;
      // A Y of 500 is far below the bar, so this move hits no entry and must not switch the
      // drop-down.
      const TPoint p = f.Bar->DropDown()->ScreenToClient(f.Bar->ClientToScreen(TPoint(f.Bar->Width() - 5, 500)));
      PostMessageW(dropDown, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
      PostMessageW(dropDown, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    // The step never asks for the end. WhileOpen can succeed only because Escape makes the bar
    // leave popup mode.
    return false;
  }));
  EXPECT_EQ((std::vector<String>{L"&File", L"&Edit", L"&File"}), seen);
  EXPECT_EQ(3, step);
  EXPECT_FALSE(f.Bar->IsInPopupMode());
  EXPECT_EQ(nullptr, f.Bar->DropDown());
}

TEST(MainMenuBar, APlainEntryRunsItsCommandOnlyWhenClicked)
{
  TBarForm f;
  // Reached with the keyboard it is only selected.
  f.Bar->SelectItem(2, ccatKeyboard);
  // Gives a wrongly started command time to show up before the count is checked.
  PumpFor(100);
  EXPECT_EQ(0, f.Runs);
  EXPECT_EQ(nullptr, f.Bar->DropDown());
  f.Bar->SelectItem(-1, ccatNone);

  // Clicked, it runs from the message loop after the click.
  const TPoint p = f.EntryCenter(2);
  // Perform calls the window procedure directly, without the queue. A command run inside the click
  // would therefore already be counted at the next check.
  f.Bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  f.Bar->Perform(WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(0, f.Runs);
  EXPECT_TRUE(PumpUntil([&] { return f.Runs == 1; }, 5000));
  EXPECT_EQ(nullptr, f.Bar->DropDown());
}

TEST(MainMenuBar, ADropDownOpensUnderTheBarInsideTheWorkArea)
{
  const TRect work = WorkArea();
  // The first case has far more entries than fit below the bar. The second has few, but its form
  // reaches past the right edge of the work area.
  struct
  {
    const char* Name;
    TRect Form;
    int32_t Items;
  } cases[] = {
      {"near the bottom, long", TRect(work.Left + 50, work.Bottom - 200, work.Left + 450, work.Bottom - 20), 60},
      {"at the right edge", TRect(work.Right - 60, work.Top + 100, work.Right + 340, work.Top + 300), 2},
  };
  for (const auto& c : cases)
  {
    TBarForm f(c.Form, c.Items);
    f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 'f');
    TRect dropDown;
    bool scrolls = false;
    EXPECT_TRUE(f.WhileOpen([&] {
      // The values are copied out while the window exists; after WhileOpen it is gone.
      dropDown = f.Bar->DropDown()->BoundsRect();
      scrolls = f.Bar->DropDown()->HasScrollers();
      return true;
    })) << c.Name;
    const TPoint barBottom = f.Bar->ClientToScreen(TPoint(0, f.Bar->Height()));
    // Even with little room the drop-down does not flip above the bar. It is shortened and scrolls
    // instead.
    EXPECT_EQ(barBottom.Y, dropDown.Top) << c.Name << ": never above the bar";
    EXPECT_LE(dropDown.Bottom, work.Bottom) << c.Name;
    EXPECT_LE(dropDown.Right, work.Right) << c.Name;
    EXPECT_EQ(c.Items > 2, scrolls) << c.Name;
    if (c.Items == 2)
    {
      // The bar starts about 60 pixels before the edge, which is too little for the window, so it
      // has to shift left of the bar's own left side.
      EXPECT_LT(dropDown.Left, barBottom.X) << c.Name << ": moved left";
    }
  }
}

// -- Menu windows ------------------------------------------------------------------------------

namespace
{
// A root menu window over AMenu's items, laid out for AVisible entries (no handle needed).
TVYRMenuPopupWindow* LaidOut(TVYRPopupMenu* AMenu, int32_t AVisible)
{
  auto* window = New<TVYRMenuPopupWindow>(AMenu);
  // The metrics come first, because the content margins read below depend on them. The layout
  // follows once the bounds are set. The caller owns the returned window.
  window->CalculateMetrics();
  const int32_t item = AMenu->Style()->GetItemHeight();
  const TRect& m = window->ContentMargins();
  // Scroll buttons take an item height at each end.
  window->SetBounds(0, 0, 200, m.Top + m.Bottom + (AVisible + 2) * item);
  window->CalculateLayout();
  return window;
}

// Runs AMenu's loop; AStep runs at its idle moments with the looper until it returns true, when
// the menu is closed (also after 5 s). Returns whether AStep finished it in time.
bool RunMenu(TVYRPopupMenu* AMenu, const std::function<bool(TVYRMenuPopupLooper*)>& AStep, TPoint AAt = TPoint(300, 300))
{
  bool done = false;
  const DWORD deadline = GetTickCount() + 5000;
  Application->OnIdle = [&](TObject* ASender, bool& ADone) {
    // Inside a menu's loop the looper is the sender of OnIdle. Idle calls from elsewhere fail the
    // cast and are left alone.
    auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender);
    if (!looper || done)
      return;
    // Steps that wait for time keep the loop from sleeping until the next message.
    ADone = false;
    // Once the deadline has passed the step is no longer called. A step that throws leaves done
    // false and the menu open, so it is called again at the next idle moment.
    if (GetTickCount() > deadline || AStep(looper))
    {
      // Checked again because the step itself may have run past the deadline; then the result is
      // false although the step was content.
      done = GetTickCount() <= deadline;
      looper->CloseMenu(nullptr);
    }
  };
  TLeaveGuard restore([] { Application->OnIdle = nullptr; });
  // Does not return before the menu has closed, so done has its final value afterwards.
  AMenu->Popup(AAt);
  return done;
}

// The show delay of submenus for the scope.
struct TShowDelayScope
{
  // 400 ms is the usual Windows setting and is what gets restored if the query fails.
  UINT Saved = 400;
  explicit TShowDelayScope(UINT AMs)
  {
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &Saved, 0);
    // The delay applies to the whole session, not just to this process, so the destructor must put
    // it back. The final 0 keeps it out of the user's profile.
    SystemParametersInfoW(SPI_SETMENUSHOWDELAY, AMs, nullptr, 0);
  }
  ~TShowDelayScope() { SystemParametersInfoW(SPI_SETMENUSHOWDELAY, Saved, nullptr, 0); }
  TShowDelayScope(const TShowDelayScope&) = delete;
  TShowDelayScope& operator=(const TShowDelayScope&) = delete;
};

// The casts to WORD keep the low 16 bits, so negative coordinates survive the packing.
LPARAM ClientPoint(const TPoint& P)
{
  return MAKELPARAM(static_cast<WORD>(P.X), static_cast<WORD>(P.Y));
}

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}
} // namespace

TEST(MenuWindow, TopIndexClampsAndEveryEntryCanBeScrolledTo)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  for (int32_t i = 0; i < 20; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));
  for (int32_t visible : {5, 1})
  {
    TFreeGuard<TVYRMenuPopupWindow> window(LaidOut(menu.Get(), visible));
    ASSERT_EQ(visible, window->VisibleCount());
    // Of 20 entries with 5 in view, the last possible top index is 15; with 1 in view it is 19.
    window->SetTopIndex(30);
    EXPECT_EQ(20 - visible, window->TopIndex()) << visible;
    window->SetTopIndex(-3);
    EXPECT_EQ(0, window->TopIndex()) << visible;
    // The walk starts at the top and goes down, so each entry beyond the view has to bring about a
    // scroll of its own.
    for (int32_t i = 0; i < 20; ++i)
    {
      window->EnsureItemVisible(i);
      EXPECT_TRUE(i >= window->TopIndex() && i < window->TopIndex() + window->VisibleCount())
          << "entry " << i << " with " << visible << " in view";
    }
  }
}

TEST(MenuWindow, UpAndDownSkipSeparatorsAndWrapOnce)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  struct
  {
    std::vector<const Char*> Items;
    int32_t Selected;
    bool Forward;
    int32_t Expected;
  } cases[] = {
      {{L"A", L"-", L"B", L"C"}, 3, true, 0},  // Down on the last: the first
      {{L"A", L"B", L"-", L"C"}, -1, false, 3}, // Up with none: the last
      {{L"A", L"-", L"B"}, 2, false, 0},        // past the separator
      {{L"A", L"-", L"B"}, 0, true, 2},
  };
  for (const auto& c : cases)
  {
    menu->Items()->Clear();
    for (const Char* caption : c.Items)
      Add(menu->Items(), caption);
    TFreeGuard<TVYRMenuPopupWindow> window(LaidOut(menu.Get(), 10));
    // Separators are entries too and keep their index. The move has to step over them, which is
    // why the expected index can jump by two.
    ASSERT_EQ(static_cast<int32_t>(c.Items.size()), window->Count());
    window->SelectItem(c.Selected, ccatNone);
    // True moves down and false moves up. With nothing selected, up starts from the end.
    window->SelectNextItem(c.Forward);
    EXPECT_EQ(c.Expected, window->SelectedIndex()) << c.Selected << (c.Forward ? " down" : " up");
  }

}

TEST(MenuWindow, DisabledEntriesAndSeparatorsAreNoClickAndAGroupActionIsChecked)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  Add(menu->Items(), L"Plain");
  Add(menu->Items(), L"-");
  Add(menu->Items(), L"Disabled")->SetEnabled(false);
  TMenuItem* grouped = Add(menu->Items(), L"Grouped");
  TAction* action = New<TAction>(menu.Get());
  action->SetGroupIndex(2);
  // With AutoCheck off, only membership in a group can explain the check seen at the end.
  action->SetAutoCheck(false);
  // An item takes over its action's caption when the two are linked, so the action carries the
  // same one.
  action->SetCaption(L"Grouped");
  grouped->SetAction(action);
  TFreeGuard<TVYRMenuPopupWindow> window(New<TVYRMenuPopupWindow>(menu.Get()));
  // Clicks are posted to the window, so it needs a handle, though it is not shown.
  window->HandleNeeded();
  ASSERT_EQ(4, window->Count());
  // Reports whether a click was posted and empties the queue of such messages, so that one check
  // cannot see the click of an earlier one.
  auto clicked = [&] {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, window->Handle(), CM_MENUCLICKED, CM_MENUCLICKED, PM_REMOVE))
      any = true;
    return any;
  };
  // Index 1 is the separator and index 2 the disabled item.
  for (int32_t i : {1, 2})
  {
    window->SelectItem(i, ccatNone);
    window->ClickOnSelection(ccatKeyboard);
    EXPECT_FALSE(clicked()) << i;
  }
  window->SelectItem(3, ccatNone);
  EXPECT_FALSE(action->Checked());
  window->ClickOnSelection(ccatMouse);
  EXPECT_TRUE(action->Checked()) << "checked before the click reaches the application";
  EXPECT_TRUE(clicked());
}

// -- The menu loop, driven from its idle moments -------------------------------------------------

TEST(MenuLoop, ShownWindowsAreTopmostPopupsThatNeverActivateAndTakeTheirShape)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  Add(menu->Items(), L"One");
  Add(menu->Items(), L"Two");
  for (int32_t radius : {4, 0})
  {
    menu->Style()->CornerRadius()->SetValue(radius);
    LONG style = 0, exStyle = 0;
    LRESULT activate = 0;
    int regionType = ERROR;
    // Both start as the opposite of what a rounded window should give, so a step that never ran
    // would not pass unnoticed.
    bool cornerIn = true, middleIn = false;
    EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
      // The window exists only while the loop runs, so everything is read here and compared after
      // it.
      const HWND h = ALooper->RootWindow()->Handle();
      style = GetWindowLongW(h, GWL_STYLE);
      exStyle = GetWindowLongW(h, GWL_EXSTYLE);
      activate = SendMessageW(h, WM_MOUSEACTIVATE, 0, 0);
      // GetWindowRgn copies into a region that must already exist, hence the empty one, which
      // belongs to this code and has to be deleted. A window without a region makes the call
      // return ERROR.
      HRGN region = CreateRectRgn(0, 0, 0, 0);
      regionType = GetWindowRgn(h, region);
      cornerIn = PtInRegion(region, 0, 0);
      middleIn = PtInRegion(region, ALooper->RootWindow()->Width() / 2, ALooper->RootWindow()->Height() / 2);
      DeleteObject(region);
      return true;
    })) << radius;
    // Visibility and clipping bits are masked out, so what is left must be a plain popup window
    // without border or caption.
    EXPECT_EQ(static_cast<LONG>(WS_POPUP), style & ~(WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) << radius;
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST) << radius;
    EXPECT_EQ(MA_NOACTIVATE, activate) << radius;
    if (radius > 0)
    {
      EXPECT_NE(ERROR, regionType);
      EXPECT_FALSE(cornerIn) << "the corner pixel is cut off";
      EXPECT_TRUE(middleIn);
    }
    else
      EXPECT_EQ(ERROR, regionType) << "no region: a rectangular window";
  }
}

TEST(MenuLoop, TheChoiceRunsAfterOnCloseAndAReleaseFromBeforeTheMenuIsNoChoice)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  std::vector<std::string> log;
  menu->OnPopup = [&](TObject*) { log.push_back("popup"); };
  menu->OnClose = [&](TObject*) { log.push_back("close"); };
  TMenuItemHelper::AddItem(menu->Items(), L"Run", [&](TObject*) { log.push_back("click"); });
  Add(menu->Items(), L"Other");
  int32_t step = 0;
  bool stayedAfterRelease = false;
  // The step never returns true, because the chosen item is what has to end the loop. RunMenu then
  // returns false, so its result is not checked.
  RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    const LPARAM at = ClientPoint(Center(root->Items(0).Bounds));
    if (step == 0)
    {
      // The release of the click that opened the menu.
      PostMessageW(root->Handle(), WM_LBUTTONUP, 0, at);
      ++step;
    }
    else if (step == 1)
    {
      // By the next idle moment the posted release has been processed. The menu must still be
      // open, with nothing chosen.
      stayedAfterRelease = ALooper->IsInLoop() && !ALooper->ChosenItem();
      // A press and a release that both happen over the entry make a choice.
      PostMessageW(root->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(root->Handle(), WM_LBUTTONUP, 0, at);
      ++step;
    }
    return false;
  });
  EXPECT_TRUE(stayedAfterRelease);
  EXPECT_EQ(2, step);
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log) << "the click is not run inside the loop";
  // The third log entry arrives only when messages are pumped again, after OnClose.
  EXPECT_TRUE(PumpUntil([&] { return log.size() == 3; }, 5000));
  EXPECT_EQ("click", log.back());
}

TEST(MenuLoop, AnAutoCheckItemTogglesAndStaysOpenAndIdleFailuresAreReported)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  // By default checking an item may close the menu; with this off, the toggle below must leave it
  // open.
  menu->Options()->SetCloseMenuOnItemCheck(false);
  TMenuItem* check = Add(menu->Items(), L"Check");
  check->SetAutoCheck(true);
  TMenuItemHelper::AddItem(menu->Items(), L"Open", L"Opens", 0, nullptr, static_cast<TShortCut>(scCtrl | 'O'));
  std::vector<String> errors;
  // Collects what the menu loop passes on, so an exception from an idle handler shows up here and
  // does not break out of Popup.
  Application->OnException = [&](TObject*, const Exception& E) { errors.push_back(E.Message()); };
  TLeaveGuard restore([] { Application->OnException = nullptr; });
  Application->SetHintShortCuts(true);
  int32_t step = 0;
  bool openAfterFailure = false, openAfterCheck = false;
  String hint;
  EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    // The step is counted before the branch runs, so the exception in case 0 is thrown once and
    // the next idle moment goes on with case 1.
    switch (step++)
    {
    case 0:
      throw Exception(L"idle failed");
    case 1:
      openAfterFailure = ALooper->IsInLoop();
      root->SelectItem(0, ccatNone);
      root->ClickOnSelection(ccatKeyboard);
      return false;
    case 2:
      // The toggle's command runs from the loop; the menu stays.
      if (!check->Checked())
      {
        // The toggle has not run yet, so the count goes back and this case is tried again at the
        // next idle moment.
        --step;
        return false;
      }
      // A stack of one means that the root window is still open and nothing else has opened over
      // it.
      openAfterCheck = ALooper->IsInLoop() && ALooper->StackCount() == 1;
      root->SelectItem(1, ccatNone);
      return false;
    default:
      // The hint was set at the start of this idle step.
      hint = Application->Hint();
      return true;
    }
  }));
  EXPECT_EQ((std::vector<String>{L"idle failed"}), errors);
  EXPECT_TRUE(openAfterFailure);
  EXPECT_TRUE(openAfterCheck);
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(L"Opens (Ctrl+O)", hint);
}

TEST(MenuLoop, SubmenusOpenAfterTheShowDelayOnlyForTheEntryStillSelected)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItem* sub = Add(menu->Items(), L"Sub");
  Add(sub, L"Inner");
  Add(menu->Items(), L"Plain");
  // Filled when it opens, in place of its placeholder.
  TMenuItem* filled = Add(menu->Items(), L"Filled");
  Add(filled, L"Placeholder");
  filled->OnClick = [&](TObject*) {
    // The placeholder makes the item count as a submenu. Its click then swaps the contents before
    // the window lists them.
    filled->Clear();
    Add(filled, L"Made on click");
  };
  {
    TShowDelayScope zero(0);
    uint32_t interval = 0;
    EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
      // A VCL timer with interval 0 never fires, so a show delay of 0 has to become 1 ms or
      // submenus would not open.
      interval = ALooper->ShowDelayTimer()->Interval();
      return true;
    }));
    EXPECT_EQ(1u, interval);
  }

  // The scope above has already restored the user's delay, so this one saves the right value.
  TShowDelayScope delay(60);
  int32_t step = 0;
  DWORD movedOn = 0;
  bool nothingForTheFirst = false, openedAfterDelay = false, filledShows = false;
  EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    switch (step)
    {
    case 0:
      // Hover over Sub, then on to Plain before the delay.
      root->SelectItem(0, ccatMouse);
      // Moving on must cancel the pending submenu of the first entry.
      root->SelectItem(1, ccatMouse);
      movedOn = GetTickCount();
      ++step;
      return false;
    case 1:
      // 200 ms is well beyond the delay of 60, so a submenu still pending would have opened by
      // now.
      if (GetTickCount() - movedOn < 200)
        return false;
      nothingForTheFirst = ALooper->StackCount() == 1;
      root->SelectItem(0, ccatMouse);
      ++step;
      return false;
    case 2:
      // Waits for the submenu at idle moments. If it never opens, the deadline in RunMenu ends the
      // test.
      if (ALooper->StackCount() < 2)
        return false;
      openedAfterDelay = ALooper->TopWindow()->ParentItem() == sub;
      // A click opens at once, showing what the item's click put in.
      root->SelectItem(2, ccatNone);
      root->ClickOnSelection(ccatMouse);
      ++step;
      return false;
    default:
      // Right after the click the window of Sub may still be on top, so the parent item is checked
      // as well as the stack.
      if (ALooper->StackCount() < 2 || ALooper->TopWindow()->ParentItem() != filled)
        return false;
      // A count of one proves that the placeholder is gone and that the window was filled after
      // the item's click had run.
      filledShows = ALooper->TopWindow()->Count() == 1 && ALooper->TopWindow()->Items(0).Item->Caption() == L"Made on click";
      return true;
    }
  }));
  EXPECT_TRUE(nothingForTheFirst);
  EXPECT_TRUE(openedAfterDelay);
  EXPECT_TRUE(filledShows);
}
