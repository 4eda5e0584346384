// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "TestWindow.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Menus.h"
#include "VYR.Utils.Common.h"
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
  // The guard frees the strip bitmap when the function returns, so the texture has to get what it
  // needs from it within ImportFromImage. For 2 frames of 40 x 24 the strip is 80 x 24.
  TFreeGuard<TBitmap> picture(New<TBitmap>(AWidth * AFrames, AHeight));
  picture->SetPixelFormat(pf32bit);
  for (int32_t i = 0; i < AFrames; ++i)
  {
    // The colours differ per frame, so a drawn pixel tells which frame it came from: frame 0 is
    // (10, 200, 40), frame 5 is (110, 125, 85), frame 9 is (190, 65, 121). The channels stay
    // within a byte up to frame 12.
    picture->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(20 * i + 10, 200 - 15 * i, 40 + 9 * i)));
    // FillRect leaves out the right edge, so neighbouring frames neither overlap nor leave a gap:
    // with a width of 40 they cover columns 0 to 39 and 40 to 79.
    picture->Canvas()->FillRect(TRect(i * AWidth, 0, (i + 1) * AWidth, AHeight));
  }
  ATexture->ImportFromImage(picture.Get(), 96);
  // Layout and frame count tell the texture how to cut the strip. Without them the picture would
  // not be known as AFrames pictures side by side, and frame sizes and frame numbers would not
  // match the tests.
  ATexture->Image()->SetLayout(ilHorizontal);
  ATexture->Image()->SetFrameCount(AFrames);
}

// Captures what the styled menu hands to its menu window.
struct TWindowProbe
{
  // The members the runner writes to are static because its lambda captures nothing. One element
  // is added per window run, and Runs and Dpis grow together, so the same index in both belongs to
  // the same run.
  static inline std::vector<std::vector<TVYRMenuEntry>> Runs;
  static inline std::vector<int32_t> Dpis;
  // When set, this menu is popped up again from inside the runner, that is, while a menu counts as
  // shown. It is not reset between runs, so the menu's own refusal is what ends the recursion.
  static inline TVYRPopupMenu* Reenter = nullptr;
  // The statics outlive a probe, so each new one starts by emptying them. Since they and the hook
  // are shared, two probes must not be alive at the same time.
  TWindowProbe()
  {
    Runs.clear();
    Dpis.clear();
    Reenter = nullptr;
    // Takes the place of the real menu window: it records and returns at once, so Popup goes
    // straight on to its closing steps and no message loop is needed. The entries are copied, but
    // the items they point to still belong to the menu.
    vyMenuWindowRunner = [](TVYRPopupMenu* AMenu, const std::vector<TVYRMenuEntry>& AEntries, const TRect&) {
      Runs.push_back(AEntries);
      Dpis.push_back(AMenu->Style()->TargetDPI());
      // The run is recorded before the second popup is tried, so a nested run that was let through
      // would show as a further element of Runs.
      if (Reenter)
        Reenter->Popup(0, 0);
    };
  }
  // Takes the hook away again. Otherwise later tests that need a real window and its loop would
  // end up in the recording lambda.
  ~TWindowProbe() { vyMenuWindowRunner = nullptr; }
  TWindowProbe(const TWindowProbe&) = delete;
  TWindowProbe& operator=(const TWindowProbe&) = delete;
};

// Adds an item without a click handler and returns it, so a caller can go on to hide, disable or
// fill it. The caption "-" makes a separator, as usual in the class library.
TMenuItem* Add(TMenuItem* AParent, const String& ACaption)
{
  return TMenuItemHelper::AddItem(AParent, ACaption, nullptr);
}

std::vector<String> Captions(const std::vector<TVYRMenuEntry>& AEntries)
{
  std::vector<String> result;
  for (const TVYRMenuEntry& e : AEntries)
    result.push_back(e.Item->Caption());
  return result;
}

// Lists the item into a vector of its own and reduces the result to captions, so a test can
// compare a whole listing, order included, with one expected vector.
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
  // A shortcut keeps the key in its low byte and the modifiers as flags above it, so the order in
  // which they are or-ed does not matter: Ctrl | Shift | 'A' still reads "Shift+Ctrl+A". The cast
  // narrows the int that the or yields.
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
      // Modifiers without a key read as the modifiers alone.
      {static_cast<TShortCut>(scCtrl), L"Ctrl+"},
      {static_cast<TShortCut>(scShift | scAlt), L"Shift+Alt+"},
  };
  for (const auto& c : toText)
    EXPECT_EQ(c.Text, TVYRShortCut::ToText(c.ShortCut)) << U8(c.Text);

  // The way back from text to key: leading modifiers are skipped, case is ignored and an unknown
  // name gives 0. "Ctrl+Num +" is the hard case, as the plus sign is both the separator and the
  // end of the key's name, so cutting at the last plus would lose the key.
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

  // The modifier parser is stricter than the key parser: "ctrl+X" yields no modifier at all, while
  // the key search above accepts the same lower-case prefix.
  EXPECT_EQ((TKeyModifiers{kmWin, kmCtrl}), TVYRShortCut::TextToModifiers(L"Ctrl+Win+X"));
  EXPECT_EQ(TKeyModifiers{}, TVYRShortCut::TextToModifiers(L"ctrl+X")) << "prefixes are case-sensitive";
  // A set has no order, so the text must impose one. Shift, Ctrl, Alt, Win is the result whatever
  // order the elements are given in.
  EXPECT_EQ(L"Ctrl+Win+", TVYRShortCut::ModifiersToText(TKeyModifiers{kmWin, kmCtrl}));
  EXPECT_EQ(L"Shift+Ctrl+Alt+Win+", TVYRShortCut::ModifiersToText(TKeyModifiers{kmWin, kmAlt, kmCtrl, kmShift}));

  // Every key with a name reads back as itself, with modifiers too.
  for (int key = 1; key <= 255; ++key)
  {
    // The loop counts in an int, since a uint8_t could never exceed 255 and the loop would not
    // end. Codes without a name give an empty text and are passed over.
    const String text = TVYRShortCut::KeyToText(static_cast<uint8_t>(key));
    if (text.empty())
      continue;
    // This also proves the names unique: if two codes shared a text, the search could return just
    // one of them and the other would fail here. The second check puts "Ctrl+Alt+" in front, so
    // the prefixes must be skipped before the name is looked up.
    EXPECT_EQ(key, TVYRShortCut::TextToKey(text)) << U8(text);
    EXPECT_EQ(key, TVYRShortCut::TextToKey(TVYRShortCut::ToText(static_cast<TShortCut>(scCtrl | scAlt | key)))) << U8(text);
  }
}

// The brackets appear only when there is a caption to follow: "Open" gives "Open (Ctrl+O)", an
// empty caption gives the bare "Ctrl+O", and shortcut 0 leaves the caption as it was.
TEST(MenuShortCuts, MenuTextsAppendTheShortCutAndEscapeHotkeys)
{
  const TShortCut ctrlO = static_cast<TShortCut>(scCtrl | 'O');
  EXPECT_EQ(L"Open (Ctrl+O)", vyMenuAppendShortCut(L"Open", ctrlO));
  EXPECT_EQ(L"Ctrl+O", vyMenuAppendShortCut(L"", ctrlO));
  EXPECT_EQ(L"Open", vyMenuAppendShortCut(L"Open", 0));
  // Each ampersand is doubled without looking at its neighbours, so the pair "&&" becomes four.
  // Escaping the same text twice therefore doubles it again and must be avoided.
  EXPECT_EQ(L"R&&B &&&&", vyMenuEscapeHotkeys(L"R&B &&"));
}

// -- Styles ------------------------------------------------------------------------------------

TEST(MenuStyles, ItemHeightsFollowTheFontAndTheTexture)
{
  TFreeGuard<TVYRStyleMenu> bar(New<TVYRStyleMenu>(static_cast<TPersistent*>(nullptr)));
  // The sign of the font height makes no difference: 13 and -13 both give 22. The room added is
  // not constant, 12 for a height of 6, 9 for 13 and 8 for 20, so a change to the calculation has
  // to keep these points.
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
  EXPECT_EQ(21, popup->GetItemHeight()) << "font height and two text idents on each side";
  // From here the texture decides: each frame is 40 x 24, so the height is 24. By the font rule a
  // height of 30 would give 38, and the last check shows that rule is no longer used.
  LoadFrames(popup->Texture(), 2, 40, 24);
  EXPECT_EQ(24, popup->GetItemHeight()) << "the texture's frame height, whatever the font";
  popup->Font()->SetHeight(30);
  EXPECT_EQ(24, popup->GetItemHeight());
}

TEST(MenuStyles, APopupEntrysWidthAndThePopupsBorder)
{
  TFreeGuard<TVYRStylePopupMenu> style(New<TVYRStylePopupMenu>(static_cast<TPersistent*>(nullptr)));
  TFreeGuard<TBitmap> bitmap(New<TBitmap>(10, 10));
  TCanvas* canvas = bitmap->Canvas();
  // Text measured in the selected entry's font.
  auto textWidth = [&](const wchar_t* AText) {
    // The font has to be assigned before each measurement, because the canvas keeps whatever font
    // was set last and MeasureWidth is given the same canvas.
    style->AssignFontParams(canvas, true, false, true);
    return vyTextSize(canvas, AText).cx;
  };
  // The expected width is the text, four text idents of 2 px, the gutter and one item height. The
  // caption is measured here without its ampersand, which is why "&Open" must come out equal.
  const int32_t base = textWidth(L"Open") + 4 * 2 + style->GetItemGutterWidth() + style->GetItemHeight();
  EXPECT_EQ(base, style->MeasureWidth(canvas, L"&Open", 0, false)) << "the hotkey prefix takes no room";
  const TShortCut ctrlO = static_cast<TShortCut>(scCtrl | 'O');
  // Two spaces separate caption and shortcut. The three texts are measured one by one and added,
  // because the extent of one joined string need not equal the sum of its parts.
  EXPECT_EQ(base + textWidth(L"  ") + textWidth(L"Ctrl+O"), style->MeasureWidth(canvas, L"Open", ctrlO, false));

  // The frame: pen of the first border colour, filled with the second, or the first when the
  // second is empty.
  style->ColorBorder1()->SetValue(0xFFC00000);
  // The two colours share no channel value above zero, so a pixel of the frame cannot be taken for
  // one of the fill.
  style->ColorBorder2()->SetValue(0xFF00C000);
  // Draws the border anew on each call, so the same lambda serves before and after the second
  // colour is emptied.
  auto inside = [&] {
    return Pixels(20, 20, [&](TCanvas* C) { style->DrawBorder(C, TRect(0, 0, 20, 20)); });
  };
  // The capture is stored row by row, 20 pixels each: point (10, 10) is element 210. The mask
  // drops the top byte, so 0xFFC00000 in the style compares as 0xC00000.
  auto at = [](const std::vector<uint32_t>& APixels, int32_t X, int32_t Y) { return APixels[Y * 20 + X] & 0xFFFFFF; };
  std::vector<uint32_t> drawn = inside();
  EXPECT_EQ(0xC00000u, at(drawn, 0, 10)) << "the frame";
  EXPECT_EQ(0x00C000u, at(drawn, 10, 10)) << "the fill";
  style->ColorBorder2()->SetValue(0);
  // Makes sure that 0 really counts as empty. If it were an ordinary colour, the check of the fill
  // below would be testing something else.
  ASSERT_TRUE(style->ColorBorder2()->IsEmpty());
  drawn = inside();
  EXPECT_EQ(0xC00000u, at(drawn, 0, 10));
  EXPECT_EQ(0xC00000u, at(drawn, 10, 10)) << "filled with the first colour";
}

// Each state is drawn through the style and compared, pixel for pixel, with a picture of the one
// texture frame expected for it. The frame colours made by LoadFrames make a wrong frame visible.
TEST(MenuStyles, ATenFrameGutterDrawsTheMarkOfTheItemsState)
{
  TFreeGuard<TVYRStylePopupMenu> style(New<TVYRStylePopupMenu>(static_cast<TPersistent*>(nullptr)));
  LoadFrames(style->TextureGutter(), 10, 16, 16);
  TPopupMenu* menu = New<TPopupMenu>(nullptr);
  TFreeGuard<TPopupMenu> free(menu);
  TMenuItem* item = Add(menu->Items(), L"Item");
  const TRect r(0, 0, 60, 16);
  // Sets radio, auto-check and checked anew for each picture, so a case does not depend on the one
  // before. A non-radio item gets auto-check, because without it the item would not count as a
  // check item and an unchecked one would draw no mark.
  auto drawn = [&](bool AChecked, bool ARadio, bool ASelected) {
    item->SetRadioItem(ARadio);
    item->SetAutoCheck(!ARadio);
    item->SetChecked(AChecked);
    return Pixels(60, 16, [&](TCanvas* C) { style->DrawItemImage(C, r, item, ASelected); });
  };
  // The expected picture has the full 60 x 16 size with the frame in its left 16 px. Comparing
  // whole pictures therefore also proves that nothing is drawn to the right of the mark.
  auto frame = [&](int32_t AFrame) {
    return Pixels(60, 16, [&](TCanvas* C) { style->TextureGutter()->Draw(C, TRect(0, 0, 16, 16), AFrame); });
  };
  // The frame depends on the three flags together: an unchecked check item gives 6 and the same
  // item selected gives 7, while an unchecked radio item gives 8.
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
  // Turning auto-check off is what separates this from the second case above, which has the same
  // three flags yet draws frame 6. The picture is compared with one on which nothing was drawn.
  item->SetAutoCheck(false);
  item->SetChecked(false);
  EXPECT_EQ(Pixels(60, 16, [](TCanvas*) {}), Pixels(60, 16, [&](TCanvas* C) { style->DrawItemImage(C, r, item, false); }));
}

// -- The menu model ----------------------------------------------------------------------------

TEST(MenuModel, TheAddRuleDropsHiddenItemsAndRepeatedSeparators)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  TMenuItem* root = menu->Items();
  EXPECT_TRUE(dynamic_cast<TVYRMenuItem*>(root)) << "the root is the library's item";
  // In the second case the leading separator goes, B is hidden, the next separator is held, C is
  // hidden, the separator after it repeats the held one, and D brings it out: A, -, D. A separator
  // with nothing shown after it never appears.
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
    // Starts each case from an empty root, so the captions listed come from this case alone.
    root->Clear();
    for (const Char* caption : c.Items)
      Add(root, caption[0] == L'~' ? caption + 1 : caption)->SetVisible(caption[0] != L'~');
    // The mark "~" exists in the table only: it is cut from the caption when the item is added, so
    // the expected captions carry none.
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
  // The third argument is optional and receives the default item of the level being listed. Here
  // it is Y, the second of the two items below Sub.
  vyMenuCollectEntries(sub, entries, &defaultItem);
  EXPECT_EQ(2u, entries.size());
  EXPECT_EQ(L"Y", defaultItem->Caption());
  // The vector is used again on purpose: it held two entries and now holds one, so listing
  // replaces the contents instead of adding to them.
  vyMenuCollectEntries(root, entries);
  ASSERT_EQ(1u, entries.size());
  EXPECT_TRUE(entries[0].HasSubMenu);
  // Disabling Sub affects what is listed below it, which is why the check lists Sub itself and not
  // the root.
  sub->SetEnabled(false);
  EXPECT_TRUE(EntriesOf(sub).empty());
  // The vector still holds Sub's entry from the earlier call, so an empty result shows that it is
  // cleared even when nothing is listed.
  vyMenuCollectEntries(root, entries, nullptr, true);
  EXPECT_TRUE(entries.empty()) << "nothing while designing";
}

// Covers how a link finds its target and how the expansion ends when links form a circle. All the
// menus belong to one owner, which frees them with the test, apart from B, which is freed earlier
// on purpose.
TEST(MenuModel, LinksExpandInPlaceOrAsASubmenuAndCyclesEnd)
{
  TComponent* owner = New<TComponent>(nullptr);
  TFreeGuard<TComponent> free(owner);
  TVYRPopupMenu* a = New<TVYRPopupMenu>(owner);
  TVYRPopupMenu* b = New<TVYRPopupMenu>(owner);
  b->SetName(L"MenuB");
  Add(b->Items(), L"B1");
  Add(b->Items(), L"B2");
  Add(b->Items(), L"B3");
  Add(a->Items(), L"A1");
  // A new link expands in place: the listing below shows B1 to B3 at the link's position, directly
  // after A1, before any expand mode has been set.
  TVYRMenuItemLink* link = TMenuItemHelper::AddLink(a->Items(), b);
  EXPECT_EQ(L"[MenuB]", link->ToString());
  EXPECT_EQ((std::vector<String>{L"A1", L"B1", L"B2", L"B3"}), EntriesOf(a->Items()));

  // Now the link is an entry itself and the linked items move one level down. Two entries remain,
  // A1 and the link, and listing the link gives what its submenu will show.
  link->SetExpandMode(lemExpandInSubMenu);
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(a->Items(), entries);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(link, entries[1].Item);
  EXPECT_TRUE(entries[1].HasSubMenu);
  EXPECT_EQ((std::vector<String>{L"B1", L"B2", L"B3"}), EntriesOf(link)) << "the submenu's window lists the linked items";

  // A link whose target lists only hidden items is left out; a disabled in-place link too.
  link->SetExpandMode(lemExpandInplace);
  // Disabling the link drops the items it stood for but not its neighbours: A1 is still listed. It
  // is enabled again for the circle checks that follow.
  link->SetEnabled(false);
  EXPECT_EQ((std::vector<String>{L"A1"}), EntriesOf(a->Items()));
  link->SetEnabled(true);

  // B links back to A: each menu is listed once, and the listing ends.
  TMenuItemHelper::AddLink(b->Items(), a);
  // From A the listing takes A1, goes through the link to B1, B2 and B3, and then meets B's link
  // back to A, which adds nothing because A is already being listed. Starting from B, the same
  // rule gives B's items first and then A1.
  EXPECT_EQ((std::vector<String>{L"A1", L"B1", L"B2", L"B3"}), EntriesOf(a->Items()));
  EXPECT_EQ((std::vector<String>{L"B1", L"B2", L"B3", L"A1"}), EntriesOf(b->Items()));
  TVYRPopupMenu* c = New<TVYRPopupMenu>(owner);
  // The smallest circle: the menu is already being listed when its own link is reached, so the
  // link contributes nothing and the result is empty.
  TMenuItemHelper::AddLink(c->Items(), c);
  EXPECT_TRUE(EntriesOf(c->Items()).empty()) << "a menu that links itself";

  // A link to an item of the same menu shows that item, in place and as its submenu.
  TVYRPopupMenu* d = New<TVYRPopupMenu>(owner);
  TMenuItem* x = Add(d->Items(), L"X");
  // Here the target is an item and not a whole menu, so the item itself is shown. X appears twice,
  // once in its own right and once through the link.
  TVYRMenuItemLink* toX = TMenuItemHelper::AddLink(d->Items(), x);
  EXPECT_EQ((std::vector<String>{L"X", L"X"}), EntriesOf(d->Items()));
  toX->SetExpandMode(lemExpandInSubMenu);
  EXPECT_EQ((std::vector<String>{L"X"}), EntriesOf(toX));
  // Two links to each other, or a link to itself, expand to nothing, and the listing ends.
  TVYRPopupMenu* e = New<TVYRPopupMenu>(owner);
  // The first link is made without a target because the second does not exist yet. SetLink closes
  // the ring afterwards, which gives a circle of links with no real item in it.
  TVYRMenuItemLink* first = TMenuItemHelper::AddLink(e->Items(), nullptr);
  TVYRMenuItemLink* second = TMenuItemHelper::AddLink(e->Items(), first);
  first->SetLink(second);
  EXPECT_TRUE(EntriesOf(e->Items()).empty());
  TVYRPopupMenu* f = New<TVYRPopupMenu>(owner);
  TVYRMenuItemLink* itself = TMenuItemHelper::AddLink(f->Items(), nullptr);
  itself->SetLink(itself);
  EXPECT_TRUE(EntriesOf(f->Items()).empty());

  // The linked menu going away leaves the link unassigned and empty.
  b->Free();
  // The link learns that its target has been freed, so it holds no stale pointer, and listing A
  // afterwards simply skips it. Its text shows the same change.
  EXPECT_EQ(nullptr, link->Link());
  EXPECT_EQ(L"[unassigned]", link->ToString());
  EXPECT_EQ((std::vector<String>{L"A1"}), EntriesOf(a->Items()));
}

// A list item does not appear in the menu itself: each of its strings becomes an entry. A choice
// comes back to the list item through its ItemIndex and its OnClick.
TEST(MenuModel, AListItemShowsItsStringsAndTakesTheChoice)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  auto* list = New<TVYRMenuListItem>(menu);
  menu->Items()->Add(list);
  EXPECT_EQ(L"(list)", list->ToString());
  EXPECT_TRUE(EntriesOf(menu->Items()).empty()) << "an empty list shows nothing";
  list->Items()->Add(L"x");
  list->Items()->Add(L"y");
  // With auto-check on, the entry at ItemIndex is shown as the checked one of a radio group. Index
  // 1 is set first so that the later click on entry 0 is a real change.
  list->SetAutoCheck(true);
  list->SetItemIndex(1);
  int clicks = 0;
  // The sender must be the list item, although the click is made on the entry built for a string.
  // A handler can therefore read ItemIndex from its sender.
  list->OnClick = [&](TObject* ASender) {
    EXPECT_EQ(list, ASender);
    ++clicks;
  };
  std::vector<TVYRMenuEntry> entries;
  vyMenuCollectEntries(menu->Items(), entries);
  ASSERT_EQ(2u, entries.size());
  EXPECT_FALSE(entries[0].Item->Checked());
  EXPECT_TRUE(entries[1].Item->Checked());
  EXPECT_TRUE(entries[1].Item->RadioItem());
  EXPECT_EQ(L"y", entries[1].Item->Caption());

  // The click moves the index from 1 to 0 and raises the list's OnClick once.
  entries[0].Item->Click();
  EXPECT_EQ(0, list->ItemIndex());
  EXPECT_EQ(1, clicks);
  // Listing again rebuilds the entries from the strings.
  vyMenuCollectEntries(menu->Items(), entries);
  // The count stays at 2, so the earlier entries are replaced and not added to. As they are
  // rebuilt, item pointers from a former listing must not be used after a new one.
  EXPECT_EQ(2, list->Count());
  EXPECT_TRUE(entries[0].Item->Checked());
}

TEST(MenuModel, ShowingRaisesOnPopupScalesAndAlwaysOnClose)
{
  // The probe is declared first so that the menus below are freed while it still exists. With it
  // in place Popup returns without waiting for a user, and the order of events can be read from
  // the log.
  TWindowProbe probe;
  TComponent* owner = New<TComponent>(nullptr);
  TFreeGuard<TComponent> free(owner);
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(owner);
  std::vector<std::string> log;
  menu->OnPopup = [&](TObject*) { log.push_back("popup"); };
  menu->OnClose = [&](TObject*) { log.push_back("close"); };

  // Nothing to show: no window, yet the menu closes.
  Add(menu->Items(), L"-");
  // A lone separator and a hidden item leave nothing by the add rule. OnPopup is still raised,
  // since a handler may fill the menu, and OnClose follows it so that the pair stays complete.
  Add(menu->Items(), L"Hidden")->SetVisible(false);
  menu->Popup(10, 10);
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log);
  EXPECT_TRUE(TWindowProbe::Runs.empty());

  // Opened from a control at 144 DPI the style is at 144; with AutoScale off it stays.
  Add(menu->Items(), L"Open");
  auto* control = New<TDpiControl>(owner);
  control->SetCurrentPPI(144);
  // The component the menu is opened from supplies the DPI. It has no window of its own, so the
  // value comes from the control and not from a window handle.
  menu->SetPopupComponent(control);
  menu->PopupUnderControl(TRect(10, 10, 50, 30));
  ASSERT_EQ(1u, TWindowProbe::Runs.size());
  EXPECT_EQ(144, TWindowProbe::Dpis[0]);
  EXPECT_EQ(144, menu->GetCurrentDpi());
  // The popup point is the lower left corner of the control's rectangle: (10, 10, 50, 30) gives
  // (10, 30).
  EXPECT_EQ("(10, 30)", Text(menu->PopupPoint()));
  EXPECT_FALSE(menu->IsShown());
  menu->SetAutoScale(false);
  // The control goes back to 96, yet the second run is recorded at 144: without AutoScale the
  // style keeps the scale it had and does not return to a base value.
  control->SetCurrentPPI(96);
  menu->Popup(10, 10);
  EXPECT_EQ(144, TWindowProbe::Dpis[1]);

  // A second popup while shown does nothing.
  TWindowProbe::Reenter = menu;
  log.clear();
  menu->Popup(10, 10);
  // Two runs came before, so three means that just the outer popup ran. A nested one would make it
  // four and would add a second pair to the log.
  EXPECT_EQ(3u, TWindowProbe::Runs.size());
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log);
}

TEST(MenuModel, AChosenItemClicksFromTheMessageLoopAndAFreedOneDoesNothing)
{
  // DoSelect posts the choice instead of running it, so the handler is called when no menu loop is
  // active any more. The count is therefore still 0 straight after the call.
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  int clicks = 0;
  TMenuItem* item = TMenuItemHelper::AddItem(menu->Items(), L"Run", [&](TObject*) { ++clicks; });
  menu->DoSelect(item);
  EXPECT_EQ(0, clicks) << "not inside the menu loop";
  EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 5000));

  menu->DoSelect(item);
  // The item is freed while its click is still queued. The short pump gives that message time to
  // arrive, and the count stays at 1 from the first round.
  item->Free();
  PumpFor(50);
  EXPECT_EQ(1, clicks);
}

TEST(MenuModel, HelperOperationsBuildAndSearchTheTree)
{
  TVYRPopupMenu* menu = New<TVYRPopupMenu>(nullptr);
  TFreeGuard<TVYRPopupMenu> free(menu);
  TMenuItem* root = menu->Items();
  // The item and the radio item get the same tag, 7, so that the search and the deletion by tag
  // below have two matches to deal with.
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
  // The two checks differ in how the items are related: root already holds a, while r is merely
  // a's neighbour.
  EXPECT_FALSE(TMenuItemHelper::CanBeParent(a, root));
  EXPECT_TRUE(TMenuItemHelper::CanBeParent(a, r));
  EXPECT_EQ(menu, TMenuItemHelper::GetMenu(a));
  // Both items carry the tag and go together, which leaves the separator. The pointers a and r are
  // not used after this line.
  TMenuItemHelper::DeleteWithTag(root, 7);
  EXPECT_EQ(1, root->Count());
  EXPECT_FALSE(TMenuItemHelper::HasVisibleSubItems(root)) << "a separator alone";
}

// -- The menu loop -----------------------------------------------------------------------------

TEST(MenuLoop, AQuitClosesTheMenuAndReachesTheApplicationAfterwards)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItemHelper::AddItem(menu->Items(), L"One", nullptr);
  TMenuItemHelper::AddItem(menu->Items(), L"Two", nullptr);
  // These are filled in by the idle handler and checked after Popup has returned, because the menu
  // loop runs inside Popup.
  bool activeInLoop = false;
  int32_t idles = 0;
  TObject* idleSender = nullptr;
  bool senderIsLibraryComponent = false;
  Application->OnIdle = [&](TObject* ASender, bool&) {
    activeInLoop = vyMenusHasActivePopup();
    // The loop's idle step raises the event with the looper, a component of the library.
    idleSender = ASender;
    senderIsLibraryComponent = ASender && ASender->InheritsFrom(TVYRComponent::StaticClass());
    // The quit is posted at the first idle moment, when the menu is certain to be open, and just
    // once, however many idle moments follow.
    if (++idles == 1)
      PostQuitMessage(7);
  };
  // The handler refers to locals of the test, so it must be taken away before they go out of
  // scope, on an early return as well.
  TLeaveGuard restore([] { Application->OnIdle = nullptr; });
  menu->Popup(300, 300);
  EXPECT_TRUE(activeInLoop);
  EXPECT_NE(nullptr, idleSender);
  EXPECT_TRUE(senderIsLibraryComponent);
  EXPECT_FALSE(vyMenusHasActivePopup());
  EXPECT_FALSE(menu->IsShown());
  // The quit the loop took is posted again with its exit code.
  MSG msg;
  // The peek removes the message too. Left in the queue, the quit would end the message pump of
  // the next test that runs one.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);
}

namespace
{
// Kept at namespace scope because the timer callback is a plain function and has no other way to
// reach the test.
bool IdleRescued = false;
void CALLBACK IdleRescue(HWND, UINT, UINT_PTR, DWORD)
{
  // The flag tells the test which of the two ended the wait, the handler's CloseMenu or this
  // timer.
  IdleRescued = true;
}
} // namespace

TEST(MenuLoop, AnIdleHandlerThatEndsTheMenuEndsItAtOnce)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  Add(menu->Items(), L"One");
  Add(menu->Items(), L"Two");
  // The handler leaves the idle work done: a loop that still waited for a message would wait
  // until this timer's, far later than any step of a menu on a loaded machine.
  IdleRescued = false;
  // With no window given, the requested id is ignored and the system chooses one. That returned
  // value is the one KillTimer needs.
  const UINT_PTR rescue = SetTimer(nullptr, 0, 15000, &IdleRescue);
  TLeaveGuard kill([&] { KillTimer(nullptr, rescue); });
  int32_t idles = 0;
  Application->OnIdle = [&](TObject* ASender, bool&) {
    // The cast keeps idle events raised by others out of the count. The Boolean argument is left
    // untouched, so the loop is free to sleep, which is just what it must not do once the menu has
    // been closed.
    if (auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender); looper && ++idles == 1)
      looper->CloseMenu(nullptr);
  };
  TLeaveGuard restore([] { Application->OnIdle = nullptr; });
  menu->Popup(300, 300);
  // One idle moment means that the loop looked at its end condition directly after the handler and
  // did not go round again.
  EXPECT_EQ(1, idles);
  EXPECT_FALSE(IdleRescued) << "the menu waited for a message after its end";
  EXPECT_FALSE(menu->IsShown());
}

// -- The main menu bar -------------------------------------------------------------------------

namespace
{
TRect WorkArea()
{
  // The centre of the primary screen picks the primary monitor, and its work area leaves out the
  // taskbar: at 1920 x 1080 the point is (960, 540). Placement tests measure against this
  // rectangle in screen coordinates.
  return MonitorGetWorkArea(TPoint(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));
}

// A shown, focused form with a menu bar over "&File" (Open, Save), "&Edit" (Cut, Copy) and "&Run"
// (a plain entry that counts its clicks).
struct TBarForm
{
  // The form owns the menu and the bar, so freeing the form frees all three. By index the bar's
  // entries are 0 for File, 1 for Edit and 2 for Run.
  TForm* Form;
  TVYRPopupMenu* Menu;
  TVYRMainMenu* Bar;
  int32_t Runs = 0;

  // The rectangle gives edges while SetBounds wants a size: (200, 200, 600, 400) becomes a form of
  // 400 x 200 at (200, 200). AFileItems is there to make File's drop-down longer than the screen
  // has room for.
  explicit TBarForm(const TRect& ABounds = TRect(200, 200, 600, 400), int32_t AFileItems = 2)
  {
    Form = New<TForm>(nullptr, 0);
    Form->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
    Menu = New<TVYRPopupMenu>(Form);
    TMenuItem* file = Add(Menu->Items(), L"&File");
    // The first two get fixed captions and the rest are numbered by index, so 60 items end with
    // "Item 59".
    for (int32_t i = 0; i < AFileItems; ++i)
      Add(file, i == 0 ? String(L"Open") : i == 1 ? String(L"Save") : L"Item " + IntToStr(i));
    TMenuItem* edit = Add(Menu->Items(), L"&Edit");
    Add(edit, L"Cut");
    Add(edit, L"Copy");
    // The handler captures this object by address, which is one reason why the struct must not be
    // copied.
    TMenuItemHelper::AddItem(Menu->Items(), L"&Run", [this](TObject*) { ++Runs; });
    Bar = New<TVYRMainMenu>(Form);
    Bar->SetParent(Form);
    Bar->SetMenu(Menu);
    Form->Show();
    // The request for the foreground is repeated inside the condition, as the system may turn it
    // down or carry it out late. Both sides have to agree, the window manager's foreground window
    // and the library's focused form, before keyboard tests make sense.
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
    // The handler goes first: it uses the bar, and freeing the form may still process messages.
    Application->OnIdle = nullptr;
    Form->Free();
  }
  TBarForm(const TBarForm&) = delete;
  TBarForm& operator=(const TBarForm&) = delete;

  TPoint EntryCenter(int32_t AIndex)
  {
    // The bounds are in the bar's client coordinates, so the result can go straight into a mouse
    // message for the bar. A drop-down needs it converted by way of the screen first.
    const TRect& r = Bar->Items(AIndex).Bounds;
    return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // The open entry is identified by the item the drop-down was opened for. Between two drop-downs
  // there is none, and "(none)" then matches no caption.
  String OpenCaption() { return Bar->DropDown() ? Bar->DropDown()->ParentItem()->Caption() : String(L"(none)"); }

  // Runs AStep at the idle moments of the open drop-downs' loops until it returns true (the
  // drop-down is then closed) or the bar leaves popup mode by itself; false when that took
  // longer than 5 s (the loop is then ended).
  bool WhileOpen(const std::function<bool()>& AStep)
  {
    // done means that the drop-down was told to close, ran that at least one step was made, and
    // late that the time was used up. All three are shared by the idle handler and the wait below.
    bool done = false, ran = false, late = false;
    const DWORD deadline = GetTickCount() + 5000;
    // The menu loop runs inside a pumped message, so steps can be made only from its idle event.
    // While the bar is changing from one drop-down to the next there is nothing to act on, and the
    // moment is skipped.
    Application->OnIdle = [&](TObject*, bool&) {
      if (done || !Bar->DropDown())
        return;
      ran = true;
      late = GetTickCount() > deadline;
      if (AStep() || late)
      {
        done = true;
        // Looked up again, because the step itself may already have closed the drop-down, as the
        // F10 test does.
        if (Bar->DropDown() && Bar->DropDown()->Looper())
          Bar->DropDown()->Looper()->CloseMenu(nullptr);
      }
    };
    // The wait ends when no drop-down is left and either a step finished it or the bar left popup
    // mode. Requiring ran keeps it from ending before the first drop-down has opened. The limit is
    // above the 5 s of the handler, so the handler gives up first.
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
    // Entries lie edge to edge: the first starts at 0 and each later one where its neighbour ends,
    // with the full height of the bar.
    EXPECT_EQ(i == 0 ? 0 : f.Bar->Items(i - 1).Bounds.Right, r.Left) << i;
    EXPECT_EQ(f.Bar->Height(), r.Height()) << i;
    EXPECT_GT(r.Width(), 0) << i;
  }
  // A menu change rebuilds at once; a new language only after the current message.
  Add(f.Menu->Items(), L"&Help");
  EXPECT_EQ(4, f.Bar->Count());
  // The selection serves as a marker: a rebuild resets it to -1, so as long as it reads 1 the bar
  // has not been rebuilt.
  f.Bar->SelectItem(1, ccatNone);
  f.Bar->Localize(L"Main", L"Bar");
  EXPECT_EQ(1, f.Bar->SelectedIndex()) << "not rebuilt yet";
  EXPECT_TRUE(PumpUntil([&] { return f.Bar->SelectedIndex() == -1; }, 5000));
  // The menu going away empties the bar.
  f.Menu->Free();
  // The bar drops its reference when the menu is freed. The struct's Menu pointer is stale from
  // here on, which does no harm as its destructor frees just the form.
  EXPECT_EQ(nullptr, f.Bar->Menu());
  EXPECT_EQ(0, f.Bar->Count());
}

TEST(MainMenuBar, AltAndF10SelectTheFirstEntryAndAltLetterOpensItsEntry)
{
  TBarForm f;
  // Alt alone: the first entry, which has a submenu, opens.
  EXPECT_EQ(1, f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 0));
  // The entry is selected within the call, while the drop-down opens later from the message loop.
  // That is why WhileOpen can still install its handler afterwards and see the drop-down from the
  // start.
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
  // The letter arrives in lower case and must still match the accelerator of "&Edit".
  bool inLoop = false;
  EXPECT_TRUE(f.WhileOpen([&] {
    opened = f.OpenCaption();
    inLoop = vyMenusHasActivePopup();
    // The key is handed straight to the bar's shortcut check, from inside the drop-down's loop. It
    // reports the key as handled, so F10 goes no further.
    TMessage key{WM_KEYDOWN, VK_F10, 0, 0};
    bool handled = false;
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
  // F10 opened File as well, so the drop-down has to be ended here before the form is freed.
  EXPECT_TRUE(f.WhileOpen([] { return true; }));
}

TEST(MainMenuBar, WalkingTheBarSwitchesDropDownsAndEscapeEndsPopupMode)
{
  TBarForm f;
  // Opens File to begin with. After that the walk is a chain of steps, each waiting for the
  // caption the one before should have produced.
  f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 'f');
  // Right in File's drop-down opens Edit; hovering File again switches back; a move off the bar
  // keeps it; Escape closes it and ends popup mode.
  std::vector<String> seen;
  int32_t step = 0;
  // The step never returns true, so WhileOpen can succeed in one way only: Escape closes the
  // drop-down and the bar leaves popup mode by itself.
  EXPECT_TRUE(f.WhileOpen([&] {
    const String open = f.OpenCaption();
    // Idle moments come several times for the same drop-down. Noting changes only leaves the
    // sequence of entries, which is compared at the end.
    if (seen.empty() || seen.back() != open)
      seen.push_back(open);
    // Keys and moves are sent to the drop-down's window, not to the bar, and the handle is read
    // anew at each step because a switch may bring another window.
    const HWND dropDown = f.Bar->DropDown()->Handle();
    if (step == 0 && open == L"&File")
    {
      ++step;
      PostMessageW(dropDown, WM_KEYDOWN, VK_RIGHT, 0);
    }
    else if (step == 1 && open == L"&Edit")
    {
      ++step;
      // A mouse message carries client coordinates of the window that receives it, so the point
      // goes from the bar to the screen and then into the drop-down. The bar lies above it, so Y
      // comes out negative and the cast to WORD keeps its low 16 bits.
      const TPoint p = f.Bar->DropDown()->ScreenToClient(f.Bar->ClientToScreen(f.EntryCenter(0)));
      PostMessageW(dropDown, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
    }
    else if (step == 2 && open == L"&File")
    {
      ++step;
      // 500 px down is far below the bar, so no entry is hit. The move is posted before Escape and
      // is handled first. Had it switched or closed the drop-down, the sequence checked below
      // would differ.
      const TPoint p = f.Bar->DropDown()->ScreenToClient(f.Bar->ClientToScreen(TPoint(f.Bar->Width() - 5, 500)));
      PostMessageW(dropDown, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
      PostMessageW(dropDown, WM_KEYDOWN, VK_ESCAPE, 0);
    }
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
  PumpFor(100);
  EXPECT_EQ(0, f.Runs);
  EXPECT_EQ(nullptr, f.Bar->DropDown());
  f.Bar->SelectItem(-1, ccatNone);

  // Walked over while the drop-downs are open, by the arrows or by the mouse, it runs nothing.
  for (bool byMouse : {false, true})
  {
    // Each round starts in File's drop-down. With the arrows the way is File, Edit, Run, one Right
    // at a time; with the mouse it goes from File directly to Run.
    f.Form->Perform(WM_SYSCOMMAND, SC_KEYMENU, 'f');
    bool reached = false;
    EXPECT_TRUE(f.WhileOpen([&] {
      const String open = f.OpenCaption();
      const HWND dropDown = f.Bar->DropDown()->Handle();
      // Run has no items, yet the bar holds a drop-down for it while it is being walked, so its
      // caption can be read here. Reaching it ends the round.
      if (open == L"&Run")
      {
        reached = true;
        return true;
      }
      if (byMouse && open == L"&File")
      {
        const TPoint p = f.Bar->DropDown()->ScreenToClient(f.Bar->ClientToScreen(f.EntryCenter(2)));
        PostMessageW(dropDown, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(p.X), static_cast<WORD>(p.Y)));
      }
      else if (!byMouse)
        PostMessageW(dropDown, WM_KEYDOWN, VK_RIGHT, 0);
      return false;
    })) << byMouse;
    EXPECT_TRUE(reached) << byMouse;
    PumpFor(100);
    EXPECT_EQ(0, f.Runs) << (byMouse ? "hovered" : "arrowed") << " onto Run";
    // Drops the selection so that the next round, or the click below, does not start on Run.
    f.Bar->SelectItem(-1, ccatNone);
  }

  // Clicked, it runs from the message loop after the click.
  const TPoint p = f.EntryCenter(2);
  // A press and a release at the same point make the click. The command is posted and not called,
  // so the count is still 0 after both messages and becomes 1 through the pump.
  f.Bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  f.Bar->Perform(WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(0, f.Runs);
  EXPECT_TRUE(PumpUntil([&] { return f.Runs == 1; }, 5000));
  EXPECT_EQ(nullptr, f.Bar->DropDown());
}

TEST(MainMenuBar, ADropDownOpensUnderTheBarInsideTheWorkArea)
{
  const TRect work = WorkArea();
  // The first form starts 200 px above the bottom, far too little for 60 entries, so the drop-down
  // must scroll. The second starts 60 px from the right edge, so a drop-down aligned with the bar
  // would stick out.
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
      // Read while the drop-down is open, as its window is gone when WhileOpen returns. Scrolling
      // may show as a scroll bar or as buttons, and either one counts.
      dropDown = f.Bar->DropDown()->BoundsRect();
      scrolls = f.Bar->DropDown()->HasScrollers() || f.Bar->DropDown()->ScrollUpRect().Height() > 0;
      return true;
    })) << c.Name;
    const TPoint barBottom = f.Bar->ClientToScreen(TPoint(0, f.Bar->Height()));
    // A drop-down that is too long is cut at the work area's bottom and keeps its top at the bar,
    // instead of moving up over it.
    EXPECT_EQ(barBottom.Y, dropDown.Top) << c.Name << ": never above the bar";
    EXPECT_LE(dropDown.Bottom, work.Bottom) << c.Name;
    EXPECT_LE(dropDown.Right, work.Right) << c.Name;
    EXPECT_EQ(c.Items > 2, scrolls) << c.Name;
    if (c.Items == 2)
    {
      EXPECT_LT(dropDown.Left, barBottom.X) << c.Name << ": moved left";
    }
  }
}

// -- Menu windows ------------------------------------------------------------------------------

namespace
{
// A root menu window over AMenu's items, laid out for AVisible entries between scroll buttons
// (no handle needed).
TVYRMenuPopupWindow* LaidOut(TVYRPopupMenu* AMenu, int32_t AVisible)
{
  // Fixes the mode to buttons, so the height reserved below is right whatever the skin's
  // scroll-bar picture would suggest. The setting stays on the menu after the call.
  AMenu->Options()->SetScrollMode(smScrollButtons);
  auto* window = New<TVYRMenuPopupWindow>(AMenu);
  // The order matters: the metrics give the margins, the margins give the window's height, and the
  // layout then divides that height. The caller has to free the window returned.
  window->CalculateMetrics();
  const int32_t item = AMenu->Style()->GetItemHeight();
  const TRect& m = window->ContentMargins();
  // Scroll buttons take an item height at each end.
  window->SetBounds(0, 0, 200, m.Top + m.Bottom + (AVisible + 2) * item);
  window->CalculateLayout();
  return window;
}

// Runs AMenu's loop, opened by AOpen; AStep runs at its idle moments with the looper until it
// returns true, when the menu is closed (also after 5 s). Returns whether AStep finished it in time.
bool RunMenuOpenedBy(const std::function<void()>& AOpen, const std::function<bool(TVYRMenuPopupLooper*)>& AStep)
{
  bool done = false;
  const DWORD deadline = GetTickCount() + 5000;
  Application->OnIdle = [&](TObject* ASender, bool& ADone) {
    // Idle events raised by anything but a menu loop are ignored, as are those that come after the
    // last step, when the menu is already closing.
    auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender);
    if (!looper || done)
      return;
    // Steps that wait for time keep the loop from sleeping until the next message.
    ADone = false;
    // The time is looked at first, so a step is not called any more once the 5 s are over. done
    // then stays false, which the caller sees as a failure.
    if (GetTickCount() > deadline || AStep(looper))
    {
      done = GetTickCount() <= deadline;
      looper->CloseMenu(nullptr);
    }
  };
  TLeaveGuard restore([] { Application->OnIdle = nullptr; });
  // Blocks until the menu is closed. If the menu ends by itself, no step has returned true and the
  // result is false; tests of a real choice expect exactly that.
  AOpen();
  return done;
}

// The same for AMenu opened at a point.
bool RunMenu(TVYRPopupMenu* AMenu, const std::function<bool(TVYRMenuPopupLooper*)>& AStep, TPoint AAt = TPoint(300, 300))
{
  return RunMenuOpenedBy([&] { AMenu->Popup(AAt); }, AStep);
}

// The show delay of submenus for the scope.
struct TShowDelayScope
{
  // The value to go back to if the system setting cannot be read, since Saved then stays as it is.
  UINT Saved = 400;
  explicit TShowDelayScope(UINT AMs)
  {
    SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &Saved, 0);
    // The delay belongs to the whole system and not to this process, so it has to be put back.
    // With 0 as the last argument the change is neither stored in the user's profile nor announced
    // to other windows.
    SystemParametersInfoW(SPI_SETMENUSHOWDELAY, AMs, nullptr, 0);
  }
  ~TShowDelayScope() { SystemParametersInfoW(SPI_SETMENUSHOWDELAY, Saved, nullptr, 0); }
  TShowDelayScope(const TShowDelayScope&) = delete;
  TShowDelayScope& operator=(const TShowDelayScope&) = delete;
};

LPARAM ClientPoint(const TPoint& P)
{
  // Keeps the low 16 bits of each coordinate, so a point left of or above the window survives: -5
  // is packed as 0xFFFB and reads as -5 again when taken as a signed word.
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
  // The second value is the narrow case: with one entry in view, each entry has to become the top
  // one to be seen at all.
  for (int32_t visible : {5, 1})
  {
    TFreeGuard<TVYRMenuPopupWindow> window(LaidOut(menu.Get(), visible));
    ASSERT_EQ(visible, window->VisibleCount());
    // 30 lies past the end and is cut to the last full page: 20 entries with 5 in view give 15,
    // with 1 in view 19. A negative index becomes 0.
    window->SetTopIndex(30);
    EXPECT_EQ(20 - visible, window->TopIndex()) << visible;
    window->SetTopIndex(-3);
    EXPECT_EQ(0, window->TopIndex()) << visible;
    for (int32_t i = 0; i < 20; ++i)
    {
      // Going through the entries in order scrolls on from wherever the last call left the window,
      // so the view has to follow step by step to the final entry.
      window->EnsureItemVisible(i);
      EXPECT_TRUE(i >= window->TopIndex() && i < window->TopIndex() + window->VisibleCount())
          << "entry " << i << " with " << visible << " in view";
    }
  }
}

TEST(MenuWindow, UpAndDownSkipSeparatorsAndWrapOnce)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  // Separators count as entries, so the indexes include them: in A, -, B, C the last item has
  // index 3. -1 stands for no selection.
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
    // The window lives for one round only and is freed before the next Clear removes the items its
    // entries point to. Room for 10 keeps scrolling out of it.
    TFreeGuard<TVYRMenuPopupWindow> window(LaidOut(menu.Get(), 10));
    ASSERT_EQ(static_cast<int32_t>(c.Items.size()), window->Count());
    window->SelectItem(c.Selected, ccatNone);
    window->SelectNextItem(c.Forward);
    EXPECT_EQ(c.Expected, window->SelectedIndex()) << c.Selected << (c.Forward ? " down" : " up");
  }

  // Separators only (the add rule leaves none such in a popup; a bar may list them): the search
  // ends after one wrap with nothing selected.
  menu->Items()->Clear();
  Add(menu->Items(), L"A");
  TMenuItem* line = Add(menu->Items(), L"-");
  Add(menu->Items(), L"B");
  TFreeGuard<TVYRMenuPopupWindow> window(LaidOut(menu.Get(), 10));
  ASSERT_EQ(3, window->Count());
  // A list of separators cannot be built through the menu, so a normal one is made and the two
  // real entries are pointed at the separator item. Without a limit of one wrap the search would
  // go round for ever.
  window->Items(0).Item = line;
  window->Items(2).Item = line;
  for (bool forward : {true, false})
  {
    window->SelectNextItem(forward);
    EXPECT_EQ(-1, window->SelectedIndex()) << (forward ? "down" : "up");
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
  // The group index is what makes the action checkable here. Auto-check is off, so the check mark
  // can only come from the menu window's click and not from the action's own execution.
  action->SetGroupIndex(2);
  action->SetAutoCheck(false);
  action->SetCaption(L"Grouped");
  grouped->SetAction(action);
  TFreeGuard<TVYRMenuPopupWindow> window(New<TVYRMenuPopupWindow>(menu.Get()));
  // Clicks are posted to the window, so it needs a handle, although it is never shown and no loop
  // runs.
  window->HandleNeeded();
  ASSERT_EQ(4, window->Count());
  // Takes the click messages out of the queue without dispatching them, so the handler does not
  // run. It reads until none is left, so one check cannot see a message from the one before.
  auto clicked = [&] {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, window->Handle(), CM_MENUCLICKED, CM_MENUCLICKED, PM_REMOVE))
      any = true;
    return any;
  };
  for (int32_t i : {1, 2})
  {
    window->SelectItem(i, ccatNone);
    window->ClickOnSelection(ccatKeyboard);
    EXPECT_FALSE(clicked()) << i;
  }
  window->SelectItem(3, ccatNone);
  EXPECT_FALSE(action->Checked());
  // The message is still in the queue when the action is tested, which shows that the window sets
  // the check mark first and posts the click as well.
  window->ClickOnSelection(ccatMouse);
  EXPECT_TRUE(action->Checked()) << "checked before the click reaches the application";
  EXPECT_TRUE(clicked());
}

// -- The menu loop, driven from its idle moments -------------------------------------------------

namespace
{
// One recorded call to the window manager. The window is kept because other windows may make such
// calls, and the test counts those of the menu's root window.
struct TDwmCall
{
  HWND Window;
  DWORD Attribute;
  DWORD Value;
};
// Outside the test because the hook is a lambda without captures.
std::vector<TDwmCall> DwmCalls;

// The pixels a rounded rectangle of the size covers, as the border is painted.
std::vector<bool> RoundRectPixels(int32_t AWidth, int32_t AHeight, int32_t ARadius)
{
  TFreeGuard<TBitmap> bitmap(New<TBitmap>(AWidth, AHeight));
  TCanvas* canvas = bitmap->Canvas();
  // The background is fuchsia and the shape white in pen and brush, so any pixel that is not
  // fuchsia belongs to the rounded rectangle, its outline included.
  canvas->Brush()->SetColor(clFuchsia);
  canvas->FillRect(TRect(0, 0, AWidth, AHeight));
  canvas->Pen()->SetColor(clWhite);
  canvas->Brush()->SetColor(clWhite);
  // RoundRect takes the width and height of the corner ellipse, not its radius, so a radius of 7
  // is passed as 14.
  canvas->RoundRect(0, 0, AWidth, AHeight, 2 * ARadius, 2 * ARadius);
  // Filled row by row from the top left. The test collects the window's region in the same order,
  // so the two vectors can be compared directly.
  std::vector<bool> result;
  for (int32_t y = 0; y < AHeight; ++y)
    for (int32_t x = 0; x < AWidth; ++x)
      result.push_back(GetPixel(canvas->Handle(), x, y) != RGB(255, 0, 255));
  return result;
}
} // namespace

TEST(MenuLoop, ShownWindowsAreTopmostPopupsThatNeverActivateAndTakeTheirShape)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  Add(menu->Items(), L"One");
  Add(menu->Items(), L"Two");
  // On Windows 11 the window asks the window manager for square corners: it shapes itself.
  TVYROSVersion windows11{10, 0, 22000};
  vyOSSetVersionOverride(&windows11);
  DwmCalls.clear();
  vyFormSetDwmAttributeCall([](HWND AWindow, DWORD AAttribute, LPCVOID AValue, DWORD ASize) -> HRESULT {
    // The value is read only when its size is that of a DWORD. Another size is recorded as
    // 0xFFFFFFFF, which would not match the value expected later.
    DwmCalls.push_back({AWindow, AAttribute, ASize == sizeof(DWORD) ? *static_cast<const DWORD*>(AValue) : 0xFFFFFFFFu});
    return S_OK;
  });
  TLeaveGuard restore([] {
    vyFormSetDwmAttributeCall(nullptr);
    vyOSSetVersionOverride(nullptr);
  });
  // Two radii with a region and 0 without one, all on the same menu. The last round therefore also
  // shows that a former shape does not carry over.
  for (int32_t radius : {4, 7, 0})
  {
    menu->Style()->CornerRadius()->SetValue(radius);
    LONG style = 0, exStyle = 0;
    LRESULT activate = 0;
    // GetWindowRgn returns ERROR for a window without a region, which is the expected answer for
    // radius 0.
    int regionType = ERROR;
    HWND root = nullptr;
    int32_t width = 0, height = 0;
    std::vector<bool> shape;
    DwmCalls.clear();
    EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
      const HWND h = ALooper->RootWindow()->Handle();
      root = h;
      style = GetWindowLongW(h, GWL_STYLE);
      exStyle = GetWindowLongW(h, GWL_EXSTYLE);
      activate = SendMessageW(h, WM_MOUSEACTIVATE, 0, 0);
      width = ALooper->RootWindow()->Width();
      height = ALooper->RootWindow()->Height();
      // GetWindowRgn copies into an existing region, so one has to be made first, and the copy
      // belongs to the test, which deletes it. Its coordinates start at the window's top left
      // corner and not at the client area's.
      HRGN region = CreateRectRgn(0, 0, 0, 0);
      regionType = GetWindowRgn(h, region);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
          shape.push_back(PtInRegion(region, x, y));
      DeleteObject(region);
      return true;
    })) << radius;
    // The visible and clipping flags are masked out, so the check is about the kind of window: a
    // plain popup without caption or frame.
    EXPECT_EQ(static_cast<LONG>(WS_POPUP), style & ~(WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) << radius;
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST) << radius;
    EXPECT_EQ(MA_NOACTIVATE, activate) << radius;
    // Exactly one request per opening: the calls were cleared at the start of the round, so a
    // missing and a repeated one both fail.
    int32_t squareCorners = 0;
    for (const TDwmCall& call : DwmCalls)
      if (call.Window == root && call.Attribute == 33)
      {
        ++squareCorners;
        EXPECT_EQ(static_cast<DWORD>(afcRectangular), call.Value) << radius;
      }
    EXPECT_EQ(1, squareCorners) << radius;
    if (radius > 0)
    {
      // Exactly the pixels the border's rounded rectangle is painted on.
      EXPECT_NE(ERROR, regionType);
      ASSERT_GT(width, 0);
      // Compared inside EXPECT_TRUE so that a failure does not print thousands of pixel flags.
      EXPECT_TRUE(shape == RoundRectPixels(width, height, radius)) << "the shape of the painted border";
      EXPECT_FALSE(shape[0]) << "the corner pixel is cut off";
    }
    else
      EXPECT_EQ(ERROR, regionType) << "no region: a rectangular window";
  }
}

// The steps rely on posted messages being handled before the next idle moment, so each step can
// judge the effect of the one before it.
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
      // One idle moment later the loop must still run with nothing chosen. Then a full press and
      // release make a real choice, after which the menu ends by itself. RunMenu returns false in
      // that case, so its result is not checked.
      stayedAfterRelease = ALooper->IsInLoop() && !ALooper->ChosenItem();
      PostMessageW(root->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(root->Handle(), WM_LBUTTONUP, 0, at);
      ++step;
    }
    return false;
  });
  EXPECT_TRUE(stayedAfterRelease);
  EXPECT_EQ(2, step);
  EXPECT_EQ((std::vector<std::string>{"popup", "close"}), log) << "the click is not run inside the loop";
  // The third entry of the log comes from the application's messages, after Popup has returned, so
  // the click's handler no longer runs inside the menu.
  EXPECT_TRUE(PumpUntil([&] { return log.size() == 3; }, 5000));
  EXPECT_EQ("click", log.back());
}

TEST(MenuLoop, AnAutoCheckItemTogglesAndStaysOpenAndIdleFailuresAreReported)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  // Without this option a click on a check item would close the menu like any other choice.
  menu->Options()->SetCloseMenuOnItemCheck(false);
  TMenuItem* check = Add(menu->Items(), L"Check");
  check->SetAutoCheck(true);
  TMenuItemHelper::AddItem(menu->Items(), L"Open", L"Opens", 0, nullptr, static_cast<TShortCut>(scCtrl | 'O'));
  std::vector<String> errors;
  // Errors from the idle handler end up here and not in the caller of Popup. Collecting them keeps
  // the test running and lets it compare the message.
  Application->OnException = [&](TObject*, const Exception& E) { errors.push_back(E.Message()); };
  TLeaveGuard restore([] { Application->OnException = nullptr; });
  Application->SetHintShortCuts(true);
  int32_t step = 0;
  bool openAfterFailure = false, openAfterCheck = false;
  String hint;
  EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    // The step is counted up before its case runs, so the exception thrown in the first one does
    // not lead to the same case again.
    switch (step++)
    {
    case 0:
      throw Exception(L"idle failed");
    case 1:
      // Reaching this case already shows that the loop outlived the failure; IsInLoop confirms it
      // from the looper's side.
      openAfterFailure = ALooper->IsInLoop();
      root->SelectItem(0, ccatNone);
      root->ClickOnSelection(ccatKeyboard);
      return false;
    case 2:
      // The toggle's command runs from the loop; the menu stays.
      if (!check->Checked())
      {
        --step;
        return false;
      }
      openAfterCheck = ALooper->IsInLoop() && ALooper->StackCount() == 1;
      // Selecting the entry sets off the hint, which is read one idle moment later. The shortcut
      // is appended to it just as for captions: "Opens" becomes "Opens (Ctrl+O)".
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
  // Stands for menus that build a submenu on demand. The placeholder is needed so that the entry
  // counts as having a submenu at all.
  filled->OnClick = [&](TObject*) {
    filled->Clear();
    Add(filled, L"Made on click");
  };
  {
    // In a block of its own, so the system's value is put back before the second scope reads it. A
    // delay of 0 becomes an interval of 1, because a timer with interval 0 does not run.
    TShowDelayScope zero(0);
    uint32_t interval = 0;
    EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
      interval = ALooper->ShowDelayTimer()->Interval();
      return true;
    }));
    EXPECT_EQ(1u, interval);
  }

  // Short enough for a quick test, and the 200 ms waited below are more than three times as long,
  // so a submenu that was still due would have opened by then.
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
      // The second selection replaces the first before the delay has passed, so Sub's pending
      // opening has to lapse. Plain has no submenu, so nothing takes its place.
      root->SelectItem(1, ccatMouse);
      movedOn = GetTickCount();
      ++step;
      return false;
    case 1:
      if (GetTickCount() - movedOn < 200)
        return false;
      // A stack of one is the root alone. Sub is then selected again and this time left selected,
      // so the delay may run out.
      nothingForTheFirst = ALooper->StackCount() == 1;
      root->SelectItem(0, ccatMouse);
      ++step;
      return false;
    case 2:
      if (ALooper->StackCount() < 2)
        return false;
      openedAfterDelay = ALooper->TopWindow()->ParentItem() == sub;
      // A click opens at once, showing what the item's click put in.
      root->SelectItem(2, ccatNone);
      // The click must not wait for the delay. Its order matters as well: the item's OnClick fills
      // the submenu first, and the window is built from the new items.
      root->ClickOnSelection(ccatMouse);
      ++step;
      return false;
    default:
      // Sub's window may still be open when this is reached, so the step waits until the top
      // window is the one for Filled.
      if (ALooper->StackCount() < 2 || ALooper->TopWindow()->ParentItem() != filled)
        return false;
      filledShows = ALooper->TopWindow()->Count() == 1 && ALooper->TopWindow()->Items(0).Item->Caption() == L"Made on click";
      return true;
    }
  }));
  EXPECT_TRUE(nothingForTheFirst);
  EXPECT_TRUE(openedAfterDelay);
  EXPECT_TRUE(filledShows);
}

// -- Selection and mouse moves -----------------------------------------------------------------

namespace
{
// A menu window that counts the selection messages it gets and its repaint requests.
class TCountingMenuWindow : public TVYRMenuPopupWindow
{
  VYR_CLASS(TCountingMenuWindow, TVYRMenuPopupWindow)
public:
  using TVYRMenuPopupWindow::TVYRMenuPopupWindow;
  int32_t Selections = 0;
  int32_t Repaints = 0;
  // Counts requests and not paintings, as the system may join several requests into one paint
  // message. The base call keeps the window's behaviour the same.
  void Invalidate() override
  {
    ++Repaints;
    TVYRMenuPopupWindow::Invalidate();
  }

protected:
  void WndProc(TMessage& AMessage) override
  {
    // Counted on arrival and then passed on, so the selection is handled as in an ordinary menu
    // window.
    if (AMessage.Msg == CM_MENUSELECTED)
      ++Selections;
    TVYRMenuPopupWindow::WndProc(AMessage);
  }
};
VYR_IMPLEMENT_CLASS(TCountingMenuWindow, TVYRMenuPopupWindow)

// A root window with a handle at AOrigin (screen), sized for AVisible entries plus two item
// heights (the scroll buttons' room).
template <class W = TVYRMenuPopupWindow>
W* Placed(TVYRPopupMenu* AMenu, int32_t AVisible, const TPoint& AOrigin = TPoint(0, 0))
{
  // Differs from LaidOut in that the window gets a handle and the scroll mode is left as the
  // caller set it. The order is the same: metrics, margins, bounds, layout. The caller frees the
  // window.
  auto* window = New<W>(AMenu);
  window->HandleNeeded();
  window->CalculateMetrics();
  const int32_t item = AMenu->Style()->GetItemHeight();
  const TRect& m = window->ContentMargins();
  window->SetBounds(AOrigin.X, AOrigin.Y, 200, m.Top + m.Bottom + (AVisible + 2) * item);
  window->CalculateLayout();
  return window;
}

// Whether a pixel of the colour (RGB) lies in R of a AWidth-wide capture.
bool HasColour(const std::vector<uint32_t>& APixels, int32_t AWidth, const TRect& R, COLORREF ARgb)
{
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x)
    {
      // The capture holds red in bits 16 to 23 and a COLORREF holds it in the lowest byte, so red
      // and blue are swapped before comparing: 0xFF0000 becomes RGB(255, 0, 0). The top byte is
      // ignored.
      const uint32_t v = APixels[static_cast<size_t>(y * AWidth + x)];
      if ((((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16)) == ARgb)
        return true;
    }
  return false;
}
} // namespace

TEST(MenuWindow, ReselectingAndMovingToTheSamePointChangeNothing)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  for (const Char* caption : {L"A", L"B", L"C"})
    Add(menu->Items(), caption);
  TFreeGuard<TCountingMenuWindow> window(Placed<TCountingMenuWindow>(menu.Get(), 3));
  ASSERT_EQ(3, window->VisibleCount());
  // Creating and placing the window may already have asked for repaints, so counting starts here.
  window->Selections = window->Repaints = 0;
  // The two counts are running totals, so a step without effect repeats the numbers of the one
  // before. An index past the end is clamped: with three entries 9 selects 2, and 7 then finds 2
  // already selected. Clearing asks for a repaint but sends no selection message.
  struct
  {
    int32_t Index;
    TVYRControlActionType Type;
    int32_t Selected, Selections, Repaints;
  } steps[] = {
      {1, ccatMouse, 1, 1, 1},
      {1, ccatMouse, 1, 1, 1},     // the selected one again
      {1, ccatKeyboard, 1, 1, 1},  // whatever the action type
      {9, ccatKeyboard, 2, 2, 2},  // clamped to the last
      {7, ccatMouse, 2, 2, 2},     // clamped to the selected one
      {-5, ccatNone, -1, 2, 3},    // cleared, without a message
      {-1, ccatMouse, -1, 2, 3},
  };
  for (const auto& s : steps)
  {
    window->SelectItem(s.Index, s.Type);
    EXPECT_EQ(s.Selected, window->SelectedIndex()) << s.Index;
    EXPECT_EQ(s.Selections, window->Selections) << s.Index;
    EXPECT_EQ(s.Repaints, window->Repaints) << s.Index;
  }

  // A move to the point of the last handled move is ignored, until the mouse has left.
  const LPARAM at = ClientPoint(Center(window->Items(0).Bounds));
  window->Perform(WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(0, window->SelectedIndex());
  // Clears the selection while the mouse stays put, so a selection seen afterwards can only come
  // from the move message. This keeps a resting mouse from undoing a selection made by keyboard.
  window->SelectItem(-1, ccatNone);
  window->Perform(WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(-1, window->SelectedIndex()) << "the same point again";
  // Leaving makes the window forget the last point, so coming back to the very same pixel counts
  // as a move.
  window->MouseLeave();
  window->Perform(WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(0, window->SelectedIndex()) << "the first move after leaving";
}

// -- Scrolling long menus ----------------------------------------------------------------------

TEST(MenuPopupWindow, ALongMenuScrollsWithButtonsOrInAWindowWidenedByItsScrollBar)
{
  const TRect work = WorkArea();
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  // Always more entries than the work area can hold: 1040 px with entries of 20 px would give 52 +
  // 10 = 62.
  const int32_t count = work.Height() / menu->Style()->GetItemHeight() + 10;
  for (int32_t i = 0; i < count; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));
  // The first case must stay first, because its width is the measure for the others. Auto mode
  // shows the bar only when there is a picture for it, while the explicit bar mode does not depend
  // on one.
  struct
  {
    const char* Name;
    TVYRPopupMenuScrollMode Mode;
    bool MenuTexture; // the menu style's own scroll-bar picture
    bool Bar;
  } cases[] = {
      {"buttons", smScrollButtons, false, false},
      {"auto without a scroll-bar picture", smAuto, false, false},
      {"scroll bars without a scroll-bar picture", smScrollBars, false, true},
      {"auto with the skin's scroll-bar picture", smAuto, true, true},
  };
  int32_t buttonsWidth = 0;
  for (const auto& c : cases)
  {
    // Both settings are made in each round, as the menu and its style are shared and would
    // otherwise keep the values of the round before.
    menu->Options()->SetScrollMode(c.Mode);
    if (c.MenuTexture)
      menu->Style()->TextureScrollBar()->SetOverriden(false);
    else
      menu->Style()->TextureScrollBar()->Clear();
    TRect bounds;
    int32_t item = 0, upHeight = 0, downHeight = 0, barWidth = 0, menuBarWidth = 0;
    bool bar = false;
    EXPECT_TRUE(RunMenu(
        menu.Get(),
        [&](TVYRMenuPopupLooper* ALooper) {
          TVYRMenuPopupWindow* root = ALooper->RootWindow();
          // Taken inside the loop, since the window is gone when RunMenu returns. The menu is
          // opened 100 px inside the work area, so the bounds checked below show that it was moved
          // up to use the full height.
          bounds = root->BoundsRect();
          item = menu->Style()->GetItemHeight();
          upHeight = root->ScrollUpRect().Height();
          downHeight = root->ScrollDownRect().Height();
          bar = root->ScrollBar() != nullptr;
          barWidth = bar ? root->ScrollBar()->Bounds().Width() : 0;
          menuBarWidth = menu->Style()->TextureScrollBar()->FrameWidth();
          EXPECT_EQ(c.Bar, root->HasScrollers()) << c.Name << ": true only with the scroll bar";
          return true;
        },
        TPoint(work.Left + 100, work.Top + 100)))
        << c.Name;
    EXPECT_EQ(c.Bar, bar) << c.Name;
    EXPECT_EQ(work.Top, bounds.Top) << c.Name;
    EXPECT_EQ(work.Bottom, bounds.Bottom) << c.Name;
    EXPECT_EQ(c.Bar ? 0 : item, upHeight) << c.Name << ": the buttons are one item high";
    EXPECT_EQ(c.Bar ? 0 : item, downHeight) << c.Name;
    if (c.Mode == smScrollButtons)
      buttonsWidth = bounds.Width();
    else if (!c.Bar)
      EXPECT_EQ(buttonsWidth, bounds.Width()) << c.Name;
    else
    {
      EXPECT_GT(barWidth, 0) << c.Name;
      // The bar does not take its strip from the entries: the window grows by the bar's width, so
      // captions keep the room they have with buttons.
      EXPECT_EQ(buttonsWidth + barWidth, bounds.Width()) << c.Name << ": wider by the bar";
      if (c.MenuTexture)
      {
        EXPECT_EQ(menuBarWidth, barWidth) << c.Name << ": the bar wears the menu's picture";
      }
    }
  }

  // A menu that fits has no bar in any mode, and no extra width.
  menu->Items()->Clear();
  for (const Char* caption : {L"Item 1", L"Item 2", L"Item 3"})
    Add(menu->Items(), caption);
  for (TVYRPopupMenuScrollMode mode : {smScrollButtons, smScrollBars})
  {
    menu->Options()->SetScrollMode(mode);
    int32_t width = 0;
    bool scrolls = true;
    EXPECT_TRUE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
      width = ALooper->RootWindow()->Width();
      scrolls = ALooper->RootWindow()->HasScrollers() || ALooper->RootWindow()->ScrollUpRect().Height() > 0;
      return true;
    }));
    EXPECT_FALSE(scrolls) << mode;
    if (mode == smScrollButtons)
      buttonsWidth = width;
    EXPECT_EQ(buttonsWidth, width) << mode;
  }
}

TEST(MenuPopupWindow, ADpiChangeSizesAnOpenMenusScrollBarAndKeepsItInTheWorkArea)
{
  // The rescale stretches the window by the DPI ratio; sized from the stretched height alone,
  // the entries fit and the bar goes.
  const TRect work = WorkArea();
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  const int32_t count = work.Height() / menu->Style()->GetItemHeight() + 10;
  for (int32_t i = 0; i < count; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));
  menu->Options()->SetScrollMode(smScrollBars);
  int32_t before = 0, after = 0, expected = 0, styleDpi = 0, target = 0;
  bool barAfter = false;
  TRect bounds, bar;
  EXPECT_TRUE(RunMenu(
      menu.Get(),
      [&](TVYRMenuPopupLooper* ALooper) {
        TVYRMenuPopupWindow* root = ALooper->RootWindow();
        // Leaves the step early with the value still 0 and lets the assertion after the loop
        // report it. ASSERT macros cannot be used in a lambda that returns a value.
        if (!root->ScrollBar())
          return true;
        before = root->ScrollBar()->Bounds().Width();
        // Twice the present DPI, for example 192 after 96, so the change is large enough to show
        // in the bar's width.
        target = root->GetCurrentDpi() * 2;
        root->ScaleForPPI(target);
        barAfter = root->ScrollBar() != nullptr && root->ScrollBarStyle() != nullptr;
        if (!barAfter)
          return true;
        styleDpi = root->ScrollBarStyle()->TargetDPI();
        // The expected size is asked of the rescaled style and not computed as double the old one,
        // which rounding could miss.
        expected = root->ScrollBarStyle()->GetScrollBarSize(sbVertical);
        after = root->ScrollBar()->Bounds().Width();
        bar = root->ScrollBar()->Bounds();
        bounds = root->BoundsRect();
        return true;
      },
      TPoint(work.Left + 100, work.Top + 100)));
  ASSERT_GT(before, 0) << "the menu shows a scroll bar";
  ASSERT_TRUE(barAfter) << "the bar still shows after the DPI change";
  EXPECT_EQ(target, styleDpi);
  EXPECT_EQ(expected, after);
  EXPECT_GT(after, before);
  EXPECT_EQ(work.Top, bounds.Top) << "placed again in the work area";
  EXPECT_EQ(work.Bottom, bounds.Bottom);
  EXPECT_GT(bar.Height(), 0);
}

TEST(MenuPopupWindow, TheScrollBarMovesTheTopIndexAndKeepsTheMouseWhileHeld)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  for (int32_t i = 0; i < 40; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));
  menu->Options()->SetScrollMode(smScrollBars);
  menu->Style()->TextureScrollBar()->Clear();
  // Twelve entries' room: without buttons all of it goes to entries.
  TFreeGuard<TVYRMenuPopupWindow> window(Placed(menu.Get(), 10));
  // This pointer is valid only while the window shows its bar. It is not used after the window has
  // been made taller at the end of the test.
  TVYRScrollBarSubClass* bar = window->ScrollBar();
  ASSERT_TRUE(bar);
  ASSERT_EQ(12, window->VisibleCount());
  // The range runs over entry indexes, 0 to 39, and the page is the number of entries in view. The
  // last position is therefore 39 - 12 + 1 = 28, the top index that shows the final page.
  const TVYRScrollInfo& info = bar->ScrollInfo();
  EXPECT_EQ(0, info.Min);
  EXPECT_EQ(39, info.Max);
  EXPECT_EQ(12, info.Page);
  EXPECT_EQ(0, info.Position);
  // A strip at the right of the content; the entries take the rest.
  const TRect& m = window->ContentMargins();
  EXPECT_EQ(window->ClientWidth() - m.Right, bar->Bounds().Right);
  EXPECT_EQ(bar->Bounds().Left, window->Items(0).Bounds.Right);
  EXPECT_EQ(m.Top, bar->Bounds().Top);
  EXPECT_EQ(window->ClientHeight() - m.Bottom, bar->Bounds().Bottom);

  // The mouse messages go to the menu window, which has to pass them on to the bar when they hit
  // it. The bar has no window of its own here.
  auto press = [&](const TPoint& P) { window->Perform(WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(P)); };
  auto release = [&](const TPoint& P) { window->Perform(WM_LBUTTONUP, 0, ClientPoint(P)); };
  // A click on the line button: one entry; below the thumb: a page.
  const TPoint lineDown = Center(bar->ButtonDown()->Bounds);
  press(lineDown);
  release(lineDown);
  EXPECT_EQ(1, window->TopIndex());
  EXPECT_EQ(1, bar->Position());
  // Asked for after the line click, because that click moved the thumb and with it the area below.
  // A page is the 12 entries in view, so the top index goes from 1 to 13.
  const TPoint pageDown = Center(bar->GetPageDownRect());
  press(pageDown);
  release(pageDown);
  EXPECT_EQ(13, window->TopIndex());
  EXPECT_EQ(-1, window->SelectedIndex()) << "a click on the bar selects no entry";
  // The top index moved otherwise (the wheel, the keyboard) moves the bar.
  window->SetTopIndex(2);
  EXPECT_EQ(2, bar->Position());

  // The thumb dragged to the end of the track, through the entries: the bar keeps the moves
  // and the release, the last page shows.
  press(Center(bar->Thumbnail()->Bounds));
  EXPECT_EQ(sbpThumbnail, bar->PressedPart());
  // The point is 40 px left of the bar, over the entries, and level with the bar's end. It tests
  // both the capture and the clamp to the last position.
  const TPoint end(bar->Bounds().Left - 40, bar->Bounds().Bottom - 1);
  window->Perform(WM_MOUSEMOVE, MK_LBUTTON, ClientPoint(end));
  EXPECT_EQ(28, window->TopIndex());
  EXPECT_EQ(-1, window->SelectedIndex()) << "no entry is hovered while the thumb is held";
  release(end);
  EXPECT_EQ(sbpNone, bar->PressedPart());
  EXPECT_EQ(28, window->TopIndex());
  EXPECT_EQ(28, bar->Position());
  // Released, the moves reach the entries again.
  window->Perform(WM_MOUSEMOVE, 0, ClientPoint(Center(window->Items(30).Bounds)));
  EXPECT_EQ(30, window->SelectedIndex());

  // Painting draws the bar over the plain background: its thumb is where the last page is.
  const int32_t w = window->Width(), h = window->Height();
  // The thumb is drawn once with the whole window and once alone on a capture of the same size.
  // One column through its middle is compared, at the same index y * w + x in both.
  const auto drawn = Pixels(w, h, [&](TCanvas* C) { window->PaintTo(C, 0, 0); });
  const auto thumb = Pixels(w, h, [&](TCanvas* C) { bar->Thumbnail()->Draw(C); });
  const TRect t = bar->Thumbnail()->Bounds;
  ASSERT_GT(t.Height(), 0);
  for (int32_t y = t.Top; y < t.Bottom; ++y)
    EXPECT_EQ(thumb[static_cast<size_t>(y * w + t.Left + t.Width() / 2)], drawn[static_cast<size_t>(y * w + t.Left + t.Width() / 2)])
        << y;

  // The bar goes when the window becomes tall enough; the entries take its strip.
  window->SetBounds(0, 0, 200, m.Top + m.Bottom + 40 * menu->Style()->GetItemHeight());
  window->CalculateLayout();
  EXPECT_EQ(nullptr, window->ScrollBar());
  EXPECT_EQ(nullptr, window->ScrollBarStyle());
  EXPECT_EQ(window->ClientWidth() - m.Right, window->Items(window->TopIndex()).Bounds.Right);
}

TEST(MenuPopupWindow, RestingOnAScrollButtonScrollsAnEntryPerTickAndTheUpButtonIsDisabledAtTheTop)
{
  const TRect work = WorkArea();
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  for (int32_t i = 0; i < 30; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));
  TVYRPopupMenuStyle* style = menu->Style();
  // Without a picture for the bar the menu falls back to scroll buttons, which this test is about.
  style->TextureScrollBar()->Clear();
  const COLORREF enabledRgb = RGB(0, 0, 255), disabledRgb = RGB(255, 0, 0);
  // Style colours have red in the higher byte and a COLORREF has it in the lowest: 0xFF0000FF is
  // the blue of RGB(0, 0, 255), 0xFFFF0000 the red of RGB(255, 0, 0). The arrows take the font
  // colours, so the colour tells whether a button is enabled.
  style->Font()->SetColor(0xFF0000FF);
  style->FontDisabled()->SetColor(0xFFFF0000);
  TFreeGuard<TVYRMenuPopupWindow> window(Placed(menu.Get(), 5, TPoint(work.Left + 50, work.Top + 50)));
  ASSERT_TRUE(window->ScrollBar() == nullptr);
  ASSERT_EQ(5, window->VisibleCount());
  // Copies, so they stay valid for painting and for the cursor while the window goes on scrolling.
  const TRect up = window->ScrollUpRect(), down = window->ScrollDownRect();
  auto arrowIn = [&](const TRect& R, uint32_t ARgb) {
    const auto drawn = Pixels(window->Width(), window->Height(), [&](TCanvas* C) { window->PaintTo(C, 0, 0); });
    return HasColour(drawn, window->Width(), R, ARgb);
  };
  EXPECT_TRUE(arrowIn(up, disabledRgb)) << "at the top nothing is above";
  EXPECT_FALSE(arrowIn(up, enabledRgb));
  EXPECT_TRUE(arrowIn(down, enabledRgb));

  // Test resource: desktop (the cursor rests on the down button)
  POINT saved;
  GetCursorPos(&saved);
  TLeaveGuard restore([&] { SetCursorPos(saved.x, saved.y); });
  const TPoint rest = window->ClientToScreen(Center(down));
  SetCursorPos(rest.X, rest.Y);
  const DWORD start = GetTickCount();
  // The move is also performed directly, so the timer starts here and does not depend on when the
  // system reports the new cursor position.
  window->Perform(WM_MOUSEMOVE, 0, ClientPoint(Center(down)));
  EXPECT_TRUE(window->ScrollTimer()->Enabled());
  EXPECT_EQ(125u, window->ScrollTimer()->Interval());
  // Every tick is seen where it happens: a loaded machine may run two ticks between two looks
  // of a pump.
  std::vector<int32_t> seen{window->TopIndex()};
  // The window's own handler is kept by value and called from the wrapper, so scrolling works as
  // before and the index is noted right after each tick. The list starts with the index before the
  // first tick.
  const TNotifyEvent tick = window->ScrollTimer()->OnTimer();
  window->ScrollTimer()->SetOnTimer([&, tick](TObject* ASender) {
    tick(ASender);
    if (window->TopIndex() != seen.back())
      seen.push_back(window->TopIndex());
  });
  EXPECT_TRUE(PumpUntil([&] { return window->TopIndex() >= 3; }, 5000));
  // Three ticks take 375 ms. The 60 ms taken off allow for the coarse steps of the clock, so the
  // limit is 315 ms.
  EXPECT_GE(GetTickCount() - start, 3u * 125u - 60u) << "one entry per tick";
  // One entry per tick (a tick may have come after the last look as well).
  ASSERT_GE(seen.size(), 4u);
  // The values have to be 0, 1, 2, 3 and so on. A tick that scrolled by two entries would leave a
  // gap.
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(int32_t(i), seen[i]);
  EXPECT_TRUE(arrowIn(up, enabledRgb)) << "scrolled, the up button is enabled";

  // Off the button the next tick stops the timer.
  SetCursorPos(rest.X, window->ClientToScreen(Center(window->Items(4).Bounds)).Y);
  EXPECT_TRUE(PumpUntil([&] { return !window->ScrollTimer()->Enabled(); }, 5000));
  const int32_t stopped = window->TopIndex();
  // Longer than two intervals of 125 ms, so a timer that still ran would have moved the index.
  PumpFor(300);
  EXPECT_EQ(stopped, window->TopIndex());
}

// -- Placement ---------------------------------------------------------------------------------

TEST(MenuPopupWindow, RootAndSubmenuPlacementInTheWorkArea)
{
  const TRect work = WorkArea();
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItem* sub = Add(menu->Items(), L"Submenu");
  Add(sub, L"Inner 1");
  Add(sub, L"Inner 2");
  for (int32_t i = 0; i < 12; ++i)
    Add(menu->Items(), L"Item " + IntToStr(i));

  // At a point 100 px above the bottom: moved up onto the bottom, whole.
  TRect bounds;
  bool scrolls = true;
  // The menu has 13 entries, which need more than the 100 px left below this point. The assertion
  // on the height makes sure of that.
  const TPoint at(work.Left + 100, work.Bottom - 100);
  EXPECT_TRUE(RunMenu(
      menu.Get(),
      [&](TVYRMenuPopupLooper* ALooper) {
        bounds = ALooper->RootWindow()->BoundsRect();
        scrolls = ALooper->RootWindow()->HasScrollers() || ALooper->RootWindow()->ScrollUpRect().Height() > 0;
        return true;
      },
      at));
  ASSERT_GT(bounds.Height(), 100);
  EXPECT_EQ(work.Bottom, bounds.Bottom);
  EXPECT_EQ(at.X, bounds.Left);
  EXPECT_FALSE(scrolls);

  // Under a button near the bottom with room above: above it, 4 px apart.
  const TRect button(work.Left + 100, work.Bottom - 60, work.Left + 180, work.Bottom - 30);
  // Kept for comparison: above the button the menu must have the same height, so it was moved and
  // not cut.
  const int32_t height = bounds.Height();
  EXPECT_TRUE(RunMenuOpenedBy([&] { menu->PopupUnderControl(button); },
      [&](TVYRMenuPopupLooper* ALooper) {
        bounds = ALooper->RootWindow()->BoundsRect();
        return true;
      }));
  EXPECT_EQ(button.Top - 4, bounds.Bottom);
  EXPECT_EQ(height, bounds.Height());
  EXPECT_EQ(button.Left, bounds.Left);

  // At the right edge: the root ends flush right and its submenu opens left of the entry.
  TRect entry, child;
  int32_t step = 0;
  EXPECT_TRUE(RunMenu(
      menu.Get(),
      [&](TVYRMenuPopupLooper* ALooper) {
        TVYRMenuPopupWindow* root = ALooper->RootWindow();
        // The submenu is opened by a click in the first step, and the later ones wait until its
        // window is on the stack.
        if (step++ == 0)
        {
          root->SelectItem(0, ccatNone);
          root->ClickOnSelection(ccatMouse);
          return false;
        }
        if (ALooper->StackCount() < 2)
          return false;
        bounds = root->BoundsRect();
        const TRect& e = root->Items(0).Bounds;
        const TPoint topLeft = root->ClientToScreen(e.TopLeft());
        // The top is raised by the content margin because the submenu's window has the same margin
        // above its own first entry. The two entries are level when the window starts that much
        // higher than the parent entry.
        entry = TRect(topLeft.X, topLeft.Y - root->ContentMargins().Top, topLeft.X + e.Width(), topLeft.Y + e.Height());
        child = ALooper->TopWindow()->BoundsRect();
        return true;
      },
      TPoint(work.Right - 5, work.Top + 100)));
  EXPECT_EQ(work.Right, bounds.Right);
  EXPECT_EQ(entry.Left, child.Right) << "left of its entry";
  EXPECT_EQ(entry.Top, child.Top) << "its first entry level with the parent entry";
}

// -- The menu loop and the application ---------------------------------------------------------

TEST(MenuLoop, ASecondClickKeepsTheSubmenuAndOneLeftEmptyByItsClickClosesTheMenuClickedOnce)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItem* sub = Add(menu->Items(), L"Sub");
  Add(sub, L"Inner");
  TMenuItem* emptied = Add(menu->Items(), L"Emptied");
  Add(emptied, L"Placeholder");
  int32_t emptiedClicks = 0;
  // Empties the submenu at the very moment it is about to open, so the entry turns into a plain
  // one during its own click.
  emptied->OnClick = [&](TObject*) {
    ++emptiedClicks;
    emptied->Clear();
  };
  int32_t step = 0;
  TVYRMenuPopupWindow* opened = nullptr;
  bool kept = false, openedEmpty = false;
  // The last click ends the menu by itself.
  EXPECT_FALSE(RunMenu(menu.Get(), [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    // Each click is posted; the next idle moment comes after it was handled.
    switch (step++)
    {
    case 0:
      root->SelectItem(0, ccatNone);
      root->ClickOnSelection(ccatMouse);
      return false;
    case 1:
      // The window is remembered, so the next step can tell a submenu that stayed open from one
      // that was closed and opened again.
      opened = ALooper->StackCount() == 2 ? ALooper->TopWindow() : nullptr;
      root->ClickOnSelection(ccatMouse);
      return false;
    case 2:
      kept = opened && ALooper->StackCount() == 2 && ALooper->TopWindow() == opened;
      root->SelectItem(1, ccatNone);
      root->ClickOnSelection(ccatMouse);
      return false;
    default:
      // Reached only if the loop is still alive after the third click, which would mean that the
      // menu did not close.
      openedEmpty = true;
      return true;
    }
  }));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(kept) << "a second click on the open entry keeps its submenu";
  EXPECT_FALSE(openedEmpty) << "no window for an empty submenu: the entry is a plain one and closes the menu";
  EXPECT_EQ(1, emptiedClicks) << "its click, which emptied it, ran in the loop";
  // A choice would reach the application's loop as a posted command: none comes.
  for (int i = 0; i < 5; ++i)
    Application->ProcessMessages();
  EXPECT_EQ(1, emptiedClicks) << "the click that emptied the submenu was the only one";
}

TEST(MenuLoop, KeysGoToTheTopmostMenuWindowNotToTheFocusedControl)
{
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  form->SetBounds(200, 200, 300, 200);
  // The edit has the keyboard focus, so it is where the system would deliver typed keys while the
  // menu is open.
  auto* edit = New<TCustomEdit>(form.Get());
  edit->SetParent(form.Get());
  form->Show();
  if (edit->CanFocus())
    edit->SetFocus();
  auto* menu = New<TVYRPopupMenu>(form.Get());
  TMenuItem* sub = Add(menu->Items(), L"&Sub");
  Add(sub, L"Inner 1");
  Add(sub, L"Inner 2");
  Add(menu->Items(), L"&Other");
  // -2 marks a value that was never read, as -1 already means that nothing is selected.
  int32_t step = 0, rootSelected = -2, topSelected = -2, stack = 0;
  EXPECT_TRUE(RunMenu(menu, [&](TVYRMenuPopupLooper* ALooper) {
    TVYRMenuPopupWindow* root = ALooper->RootWindow();
    switch (step)
    {
    case 0:
      root->SelectItem(0, ccatNone);
      root->ClickOnSelection(ccatMouse);
      ++step;
      return false;
    case 1:
      if (ALooper->StackCount() < 2)
        return false;
      // Typed at the edit: a letter (the root's accelerator of Other) and Down.
      PostMessageW(edit->Handle(), WM_KEYDOWN, 'O', 0);
      PostMessageW(edit->Handle(), WM_CHAR, 'o', 0);
      PostMessageW(edit->Handle(), WM_KEYUP, 'O', 0);
      PostMessageW(edit->Handle(), WM_KEYDOWN, VK_DOWN, 0);
      ++step;
      return false;
    default:
      // Waits for Down to take effect. It was posted last, so the letter has been dealt with by
      // then.
      if (ALooper->TopWindow()->SelectedIndex() < 0)
        return false;
      rootSelected = root->SelectedIndex();
      topSelected = ALooper->TopWindow()->SelectedIndex();
      stack = ALooper->StackCount();
      return true;
    }
  }));
  EXPECT_EQ(2, stack);
  EXPECT_EQ(0, topSelected) << "Down moved in the submenu";
  EXPECT_EQ(0, rootSelected) << "the root kept its entry";
  EXPECT_EQ(L"", edit->Text()) << "the focused edit got no character";
}

TEST(MenuLoop, WithoutAnUpdateDelayActionsUpdateAtEveryIdleMoment)
{
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  form->SetBounds(200, 200, 300, 200);
  auto* button = New<TButton>(form.Get());
  button->SetParent(form.Get());
  auto* action = New<TAction>(form.Get());
  action->SetCaption(L"Act");
  int32_t updates = 0;
  // The button uses the action, so updating the form's actions at an idle moment raises this event
  // and the count tells how often that happens.
  action->SetOnUpdate([&](TObject*) { ++updates; });
  button->SetAction(action);
  form->Show();
  // The delay is a setting of the application and outlives the test, so the old value is put back.
  const int32_t savedDelay = Application->ActionUpdateDelay();
  TLeaveGuard restoreDelay([savedDelay] { Application->SetActionUpdateDelay(savedDelay); });
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  Add(menu->Items(), L"One");
  // With 0 the count must grow from one idle moment to the next. With 60000 ms no update falls due
  // during the few moments watched, so the count must stand still.
  for (int32_t delay : {0, 60000})
  {
    Application->SetActionUpdateDelay(delay);
    std::vector<int32_t> atIdle;
    Application->OnIdle = [&](TObject* ASender, bool&) {
      auto* looper = dynamic_cast<TVYRMenuPopupLooper*>(ASender);
      if (!looper)
        return;
      // The count is noted before the loop is woken again, so each element is the state at one
      // idle moment. The Boolean argument is left alone, so the loop sleeps and needs the empty
      // message to go on.
      atIdle.push_back(updates);
      if (atIdle.size() == 4)
        looper->CloseMenu(nullptr);
      else
        // Wakes the loop for its next idle moment.
        PostMessageW(looper->RootWindow()->Handle(), WM_NULL, 0, 0);
    };
    TLeaveGuard restore([] { Application->OnIdle = nullptr; });
    menu->Popup(300, 300);
    ASSERT_EQ(4u, atIdle.size()) << delay;
    for (size_t i = 1; i < atIdle.size(); ++i)
      if (delay == 0)
        EXPECT_GT(atIdle[i], atIdle[i - 1]) << "idle moment " << i;
      else
        EXPECT_EQ(atIdle[0], atIdle[i]) << "idle moment " << i << ": the update waits for its delay";
  }
}

TEST(MenuLoop, AStayOnTopFormStaysOnTopWhileAMenuIsOpen)
{
  TFreeGuard<TVYRForm> form(New<TVYRForm>(nullptr, 0));
  form->SetBounds(200, 200, 300, 200);
  form->Show();
  // Set after the form is shown, so the change reaches an existing window. Messages are processed
  // before the handle is read.
  form->SetStayOnTop(true);
  Application->ProcessMessages();
  const HWND h = form->Handle();
  ASSERT_TRUE(TVYRStayOnTopHelper::IsStayOnTop(h));
  auto* menu = New<TVYRPopupMenu>(form.Get());
  Add(menu->Items(), L"One");
  bool topmost = false, should = false, flag = false;
  int32_t depth = 0;
  // The state is read from inside the loop but checked after it: what the window really is, what
  // it should be, and what the form's property says.
  EXPECT_TRUE(RunMenu(menu, [&](TVYRMenuPopupLooper*) {
    topmost = TVYRStayOnTopHelper::IsStayOnTop(h);
    should = TVYRStayOnTopHelper::ShouldBeStayOnTop(h);
    flag = form->StayOnTop();
    depth = form->MenuLoopDepth();
    return true;
  }));
  EXPECT_EQ(1, depth) << "the form heard the menu loop begin";
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(should);
  EXPECT_TRUE(flag);
  // The form's depth is checked after the waiting messages have been processed. It must be back at
  // 0, or the form would behave as if a menu were still open.
  Application->ProcessMessages();
  EXPECT_EQ(0, form->MenuLoopDepth());
  EXPECT_TRUE(TVYRStayOnTopHelper::IsStayOnTop(h));
  EXPECT_TRUE(TVYRStayOnTopHelper::ShouldBeStayOnTop(h));
}

TEST(MenuLoop, AClickGoesToTheMenuWindowUnderTheCursorAndOutsideAllItClosesTheMenu)
{
  TFreeGuard<TVYRPopupMenu> menu(New<TVYRPopupMenu>(nullptr));
  TMenuItem* sub = Add(menu->Items(), L"Sub");
  Add(sub, L"Inner 1");
  Add(sub, L"Inner 2");
  int32_t otherClicks = 0;
  TMenuItemHelper::AddItem(menu->Items(), L"Other", [&](TObject*) { ++otherClicks; });
  const TRect work = WorkArea();
  // The order matters: the first round raises the count to 1, and the second, with the click
  // outside, has to leave it there.
  for (bool inParent : {true, false})
  {
    int32_t step = 0;
    // Either click ends the menu by itself.
    EXPECT_FALSE(RunMenu(
        menu.Get(),
        [&](TVYRMenuPopupLooper* ALooper) {
          TVYRMenuPopupWindow* root = ALooper->RootWindow();
          if (step == 0)
          {
            root->SelectItem(0, ccatNone);
            root->ClickOnSelection(ccatMouse);
            ++step;
            return false;
          }
          if (step == 1 && ALooper->StackCount() == 2)
          {
            // The submenu holds the capture: the click arrives there, in its coordinates.
            TVYRMenuPopupWindow* top = ALooper->TopWindow();
            // The first target is the root's second entry, beside the submenu. The other lies 5 px
            // from the lower left corner of the work area, away from a menu opened 300 px to the
            // right and 100 px from the top.
            const TPoint screen = inParent ? root->ClientToScreen(Center(root->Items(1).Bounds))
                                           : TPoint(work.Left + 5, work.Bottom - 5);
            // In the submenu's coordinates such a point may well be negative. The receiving window
            // has to turn it back into a screen point to find out which menu window lies there.
            const LPARAM at = ClientPoint(top->ScreenToClient(screen));
            PostMessageW(top->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(top->Handle(), WM_LBUTTONUP, 0, at);
            ++step;
          }
          // The step count stops at 2, so this stays false and the menu can end only through the
          // click. A menu that ignored it would run into the time limit.
          return step > 2;
        },
        TPoint(work.Left + 300, work.Top + 100)))
        << inParent;
    EXPECT_EQ(2, step) << inParent;
    if (inParent)
    {
      EXPECT_TRUE(PumpUntil([&] { return otherClicks == 1; }, 5000)) << "the parent window took the click on its entry";
    }
    else
    {
      // There is no event to wait for when nothing should happen, so a fixed time is pumped before
      // the count is looked at.
      PumpFor(100);
      EXPECT_EQ(1, otherClicks) << "a click outside chooses nothing";
    }
  }
}
