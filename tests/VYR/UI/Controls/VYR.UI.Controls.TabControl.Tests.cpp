// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "VYR.MUI.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.TabControl.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <cstdlib>
#include <vector>

namespace
{
// A tab control whose drawing steps the tests can reach.
class TProbeTabs : public TVYRTabControl
{
  VYR_CLASS(TProbeTabs, TVYRTabControl)
public:
  using TVYRTabControl::TVYRTabControl;
  using TVYRCustomTabControl::DrawItem;
};
VYR_IMPLEMENT_CLASS(TProbeTabs, TVYRTabControl)

struct TTabsForm
{
  // The form has no owner and is freed by the destructor, which takes the tab control with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeTabs* Tabs;
  explicit TTabsForm(int32_t ACount = 0)
  {
    Form->SetBounds(50, 50, 520, 360);
    Tabs = New<TProbeTabs>(Form);
    Tabs->SetBounds(10, 10, 400, 300);
    Tabs->SetParent(Form);
    for (int32_t i = 0; i < ACount; ++i)
      Tabs->Tabs()->Add(L"Tab " + IntToStr(i), nullptr);
    // The form is not shown, so the window is created explicitly. Converting client points to
    // screen points needs one.
    Tabs->HandleNeeded();
  }
  ~TTabsForm() { Form->Free(); }
  TTabsForm(const TTabsForm&) = delete;
  TTabsForm& operator=(const TTabsForm&) = delete;
};

// Holds Ctrl, Shift and Alt as the keyboard state of this thread says, for the test's time.
struct THeldKeys
{
  BYTE Saved[256];
  explicit THeldKeys(const std::vector<int>& AKeys)
  {
    GetKeyboardState(Saved);
    // All keys start as released, so a key that happens to be down when the test runs does not
    // count.
    BYTE state[256] = {};
    // The high bit of an entry, 0x80, marks the key as down.
    for (int key : AKeys)
      state[key] = 0x80;
    SetKeyboardState(state);
  }
  ~THeldKeys() { SetKeyboardState(Saved); }
};

LRESULT ChildKey(TVYRCustomTabControl* ATabs, uint16_t AKey, const std::vector<int>& AHeld)
{
  // The guard lives until the function returns, so the keys are held while the message is handled
  // and put back afterwards.
  THeldKeys held(AHeld);
  return ATabs->Perform(CM_CHILDKEY, AKey, reinterpret_cast<LPARAM>(ATabs));
}

LRESULT Wheel(TVYRCustomTabControl* ATabs, const TPoint& AClient, int16_t ADelta)
{
  // Wheel messages carry screen coordinates, unlike the mouse move and button messages, which use
  // client coordinates.
  const TPoint p = ATabs->ClientToScreen(AClient);
  // The delta goes into the high word. The cast to an unsigned 16-bit value keeps its bits, so
  // -120 travels as 0xFF88 and does not spill over; the low word of 0 means that no key or button
  // is held.
  return ATabs->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(ADelta)), MAKELPARAM(p.X, p.Y));
}

TPoint Middle(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}
} // namespace

TEST(TabControl, EmptyStripAndClampedIndex)
{
  TTabsForm f;
  EXPECT_EQ(-1, f.Tabs->ActiveIndex());
  EXPECT_EQ(0, f.Tabs->GetTabHeight());
  EXPECT_EQ(Text(f.Tabs->GetClientRect()), Text(f.Tabs->ContentAreaRect())) << "the content fills the control";
  // With no tabs there is nothing to clamp to, so an index of 3 ends at -1, the value for no
  // active tab.
  f.Tabs->SetActiveIndex(3);
  EXPECT_EQ(-1, f.Tabs->ActiveIndex());

  for (int32_t i = 0; i < 3; ++i)
    f.Tabs->Tabs()->Add(L"Tab " + IntToStr(i), nullptr);
  EXPECT_EQ(0, f.Tabs->ActiveIndex()) << "the first tab added becomes active";
  EXPECT_GT(f.Tabs->GetTabHeight(), 0);
  // The strip lies at the top by default, so the content begins right below it.
  EXPECT_EQ(f.Tabs->GetTabHeight(), f.Tabs->ContentAreaRect().Top);
  struct TCase
  {
    int32_t Asked, Expected;
  } cases[] = {{10, 2}, {-5, 0}, {1, 1}};
  // With three tabs the valid range is 0 to 2: 10 comes down to 2 and -5 goes up to 0. The last
  // case leaves tab 1 active, which the check after the loop relies on.
  for (const TCase& c : cases)
  {
    f.Tabs->SetActiveIndex(c.Asked);
    EXPECT_EQ(c.Expected, f.Tabs->ActiveIndex()) << c.Asked;
  }
  EXPECT_EQ(f.Tabs->Tabs()->Items(1), f.Tabs->ActiveTab());

  // Down to no tabs the index follows.
  f.Tabs->Tabs()->Clear();
  EXPECT_EQ(-1, f.Tabs->ActiveIndex());
  EXPECT_EQ(nullptr, f.Tabs->ActiveTab());
}

TEST(TabControl, CtrlTabAndCtrlPageKeysSkipHiddenTabsAndWrap)
{
  TTabsForm f(5);
  // With the first and the last tab hidden, tabs 1 to 3 remain for the keys to go round, and the
  // test starts at the last of them.
  f.Tabs->Tabs()->Items(0)->SetVisible(false);
  f.Tabs->Tabs()->Items(4)->SetVisible(false);
  f.Tabs->SetActiveIndex(3);
  struct TCase
  {
    uint16_t Key;
    std::vector<int> Held;
    LRESULT Handled;
    int32_t Expected;
  } cases[] = {
      {VK_TAB, {VK_CONTROL}, 1, 1},              // the last visible tab wraps to the first
      {VK_TAB, {VK_CONTROL, VK_SHIFT}, 1, 3},    // and back
      {VK_NEXT, {VK_CONTROL}, 1, 1},
      {VK_PRIOR, {VK_CONTROL}, 1, 3},
      {VK_NEXT, {VK_CONTROL, VK_SHIFT}, 0, 3},   // Shift as well: not for the tabs
      {VK_TAB, {VK_CONTROL, VK_MENU}, 0, 3},     // Alt as well: not either
      {VK_TAB, {}, 0, 3},
  };
  // The rows build on each other and must stay in this order. The index goes from 3 to 1, 3, 1 and
  // 3, and the last three rows must leave it there and return 0, so that the key can go on to
  // others.
  for (const TCase& c : cases)
  {
    EXPECT_EQ(c.Handled, ChildKey(f.Tabs, c.Key, c.Held)) << c.Key;
    EXPECT_EQ(c.Expected, f.Tabs->ActiveIndex()) << c.Key;
  }

  // The arrows of the control itself step by one and stop at the ends.
  f.Tabs->Tabs()->Items(4)->SetVisible(true);
  // Held until the end of the test, so the arrow keys below arrive without any modifier.
  THeldKeys none({});
  f.Tabs->Perform(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(4, f.Tabs->ActiveIndex());
  // Tab 4 is the last one. Unlike Ctrl+Tab, which wraps, the arrow leaves the index where it is.
  f.Tabs->Perform(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(4, f.Tabs->ActiveIndex());
  f.Tabs->Perform(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(3, f.Tabs->ActiveIndex());
  // This answer keeps dialog navigation from taking the arrow keys before the control sees them.
  EXPECT_EQ(DLGC_WANTARROWS, f.Tabs->Perform(WM_GETDLGCODE));
}

TEST(TabControl, WheelSwitchesTabsOverTheStripOnly)
{
  TTabsForm f(3);
  int32_t events = 0;
  // Both handlers share one counter, which must still be 0 at the end, whether the wheel switched
  // a tab or not.
  f.Tabs->OnMouseWheelDown = [&](TObject*, TShiftState, const TPoint&, bool&) { ++events; };
  f.Tabs->OnMouseWheelUp = [&](TObject*, TShiftState, const TPoint&, bool&) { ++events; };
  const TPoint strip(f.Tabs->TabAreaRect().Right - 5, Middle(f.Tabs->TabAreaRect()).Y);
  const TPoint content = Middle(f.Tabs->ContentAreaRect());

  // A negative delta goes to the next tab. The result of 1 says that the control used up the
  // message; the 0 over the content area below says that it did not.
  EXPECT_EQ(1, Wheel(f.Tabs, strip, -120));
  EXPECT_EQ(1, f.Tabs->ActiveIndex());
  // Two more steps from tab 1: the first reaches tab 2, the second has nowhere to go.
  Wheel(f.Tabs, strip, -120);
  Wheel(f.Tabs, strip, -120);
  EXPECT_EQ(2, f.Tabs->ActiveIndex()) << "no wrap at the last tab";
  Wheel(f.Tabs, strip, 120);
  EXPECT_EQ(1, f.Tabs->ActiveIndex());

  EXPECT_EQ(0, Wheel(f.Tabs, content, -120));
  EXPECT_EQ(1, f.Tabs->ActiveIndex()) << "the content area keeps the tab";
  vyUIMouseWheelSwitchesTabs = false;
  // The switch is global, so it is set back on every way out of the test. Otherwise later tests
  // would run without wheel switching.
  TLeaveGuard restore([] { vyUIMouseWheelSwitchesTabs = true; });
  EXPECT_EQ(0, Wheel(f.Tabs, strip, -120));
  EXPECT_EQ(1, f.Tabs->ActiveIndex());
  EXPECT_EQ(0, events) << "no wheel event either way";
}

TEST(TabControl, TruncatedCaptionIsTheHintWhileHovered)
{
  TTabsForm f;
  f.Tabs->Tabs()->Add(L"A caption much too long for its tab", nullptr);
  f.Tabs->Tabs()->Add(L"Ok", nullptr);
  // The fixed width of 60 is too narrow for the first caption and wide enough for the second, so
  // there is one truncated tab and one that fits.
  f.Tabs->OptionsView()->SetTabWidth(60);
  // The items are fetched by index next, so the test must stop here if one is missing.
  ASSERT_EQ(2, f.Tabs->ViewItems()->Count());
  TVYRTabViewItem* longTab = f.Tabs->ViewItems()->Items(0);
  TVYRTabViewItem* shortTab = f.Tabs->ViewItems()->Items(1);
  EXPECT_TRUE(longTab->TextTruncated());
  EXPECT_FALSE(shortTab->TextTruncated());
  EXPECT_LE(longTab->TextRect().Right, longTab->Bounds().Right) << "the text stays inside its tab";

  auto hover = [&](TVYRTabViewItem* AItem) {
    const TPoint p = Middle(AItem->Bounds());
    f.Tabs->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(p.X, p.Y));
  };
  hover(longTab);
  EXPECT_EQ(longTab->Tab(), f.Tabs->HoveredTab());
  // The control sets its own hint while the mouse moves: the full caption over a truncated tab,
  // and an empty text again over one that fits.
  EXPECT_EQ(L"A caption much too long for its tab", f.Tabs->Hint());
  EXPECT_TRUE(f.Tabs->ViewItems()->Items(0)->Hover());
  hover(shortTab);
  EXPECT_EQ(L"", f.Tabs->Hint());
  // Hovering has not activated anything. Tab 0 is still the active one and shows the default
  // cursor, while tab 1 offers itself for a click.
  EXPECT_EQ(crHandPoint, f.Tabs->GetCursor(Middle(shortTab->Bounds()))) << "over a tab that is not active";
  EXPECT_EQ(crDefault, f.Tabs->GetCursor(Middle(longTab->Bounds())));
  // Called directly, as no real mouse leaves the control. The hovered tab has to be forgotten
  // then.
  f.Tabs->MouseLeave();
  EXPECT_EQ(nullptr, f.Tabs->HoveredTab());

  // A click activates the tab under the mouse.
  const TPoint p = Middle(shortTab->Bounds());
  f.Tabs->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  f.Tabs->Perform(WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ(1, f.Tabs->ActiveIndex());
}

TEST(TabControl, HidingTheActiveTabActivatesTheNextVisibleOne)
{
  TTabsForm f(3);
  f.Tabs->SetActiveIndex(1);
  // The search goes forward from the hidden tab, so tab 2 is taken, although tab 0 is visible as
  // well.
  f.Tabs->Tabs()->Items(1)->SetVisible(false);
  EXPECT_EQ(2, f.Tabs->ActiveIndex());
  f.Tabs->Tabs()->Items(2)->SetVisible(false);
  EXPECT_EQ(0, f.Tabs->ActiveIndex()) << "the search wraps around";
  // View items exist for visible tabs only, so one is left of three.
  EXPECT_EQ(1, f.Tabs->ViewItems()->Count());

  // The active tab deleted and the others hidden in one update: the search ends all the same.
  f.Tabs->Tabs()->Items(1)->SetVisible(true);
  f.Tabs->Tabs()->Items(2)->SetVisible(true);
  f.Tabs->SetActiveIndex(2);
  {
    // The guard holds back the list's update until the block ends, so the control has to cope with
    // all three changes at once. By then index 2 is gone and the two tabs left are hidden.
    TUpdateGuard<TVYRTabsList> update(f.Tabs->Tabs());
    f.Tabs->Tabs()->Items(0)->SetVisible(false);
    f.Tabs->Tabs()->Items(1)->SetVisible(false);
    f.Tabs->Tabs()->Delete(2);
  }
  EXPECT_EQ(0, f.Tabs->ViewItems()->Count());
  // No tab can be shown, yet the index must still point into the list of two. Which of them it is
  // stays open.
  EXPECT_GE(f.Tabs->ActiveIndex(), 0);
  EXPECT_LT(f.Tabs->ActiveIndex(), 2);
}

TEST(TabControl, ChangeEventsThatRaiseAreSwallowed)
{
  TTabsForm f(3);
  std::vector<int32_t> changed;
  bool refuse = true;
  // This handler runs before the change, so raising here refuses it. The exception must not reach
  // the caller of SetActiveIndex.
  f.Tabs->OnTabChanging = [&](TObject*, int32_t AIndex) {
    if (refuse)
      throw Exception(L"Not now: " + IntToStr(AIndex));
  };
  f.Tabs->OnTabChanged = [&](TObject*, int32_t AIndex) { changed.push_back(AIndex); };
  f.Tabs->SetActiveIndex(2);
  EXPECT_EQ(0, f.Tabs->ActiveIndex()) << "the old tab stays";
  EXPECT_TRUE(changed.empty());

  // Raised after the change, the new tab stays.
  refuse = false;
  // The index is recorded before the exception is raised, so the list shows that the handler ran
  // exactly once.
  f.Tabs->OnTabChanged = [&](TObject*, int32_t AIndex) {
    changed.push_back(AIndex);
    throw Exception(L"Too late");
  };
  f.Tabs->SetActiveIndex(2);
  EXPECT_EQ(2, f.Tabs->ActiveIndex());
  EXPECT_EQ(std::vector<int32_t>({2}), changed);
}

TEST(TabControl, BottomTabsAreTheTopTabsMirrored)
{
  TTabsForm top, bottom;
  for (TTabsForm* f : {&top, &bottom})
  {
    // The caption is empty because text is not drawn upside down on a bottom tab and would spoil
    // the comparison.
    f->Tabs->Tabs()->Add(String(), nullptr);
    f->Tabs->OptionsView()->SetTabWidth(60);
  }
  bottom.Tabs->OptionsView()->SetTabPosition(tpBottom);
  TVYRTabViewItem* upper = top.Tabs->ViewItems()->Items(0);
  TVYRTabViewItem* lower = bottom.Tabs->ViewItems()->Items(0);
  ASSERT_TRUE(upper->Active());
  // The pixel loop runs over the size of the upper tab for both bitmaps, so different sizes must
  // end the test before it.
  ASSERT_EQ(upper->Bounds().Width(), lower->Bounds().Width());
  ASSERT_EQ(upper->Bounds().Height(), lower->Bounds().Height());
  EXPECT_EQ(bottom.Tabs->GetClientRect().Bottom, lower->Bounds().Bottom);
  EXPECT_EQ(0, upper->Bounds().Top);

  auto draw = [](TProbeTabs* ATabs, TVYRTabViewItem* AItem) {
    // The caller takes over the bitmap; both results go straight into a guard that frees them.
    TBitmap* bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(ATabs->Width(), ATabs->Height());
    // Both bitmaps start from the same white, so pixels that the drawing leaves alone compare
    // equal.
    bitmap->Canvas()->Brush()->SetColor(clWhite);
    bitmap->Canvas()->FillRect(TRect(0, 0, ATabs->Width(), ATabs->Height()));
    ATabs->DrawItem(bitmap->Canvas(), AItem);
    return bitmap;
  };
  TFreeGuard<TBitmap> a(draw(top.Tabs, upper));
  TFreeGuard<TBitmap> b(draw(bottom.Tabs, lower));
  const TRect ra = upper->Bounds(), rb = lower->Bounds();
  int32_t mismatches = 0, differentRows = 0;
  for (int32_t y = 0; y < ra.Height(); ++y)
  {
    for (int32_t x = 0; x < ra.Width(); ++x)
    {
      const COLORREF p = GetPixel(a->Canvas()->Handle(), ra.Left + x, ra.Top + y);
      // Rows are counted up from the bottom edge here: y = 0 pairs the top row of the upper tab
      // with the bottom row of the lower one, at Bottom - 1. Columns are not mirrored.
      const COLORREF q = GetPixel(b->Canvas()->Handle(), rb.Left + x, rb.Bottom - 1 - y);
      // A difference of 1 in a colour channel is let through; 2 or more counts as a mismatch.
      if (std::abs(GetRValue(p) - GetRValue(q)) > 1 || std::abs(GetGValue(p) - GetGValue(q)) > 1 ||
          std::abs(GetBValue(p) - GetBValue(q)) > 1)
        ++mismatches;
    }
    // The texture itself is not symmetric, so the comparison can tell.
    if (GetPixel(a->Canvas()->Handle(), ra.Left, ra.Top + y) != GetPixel(a->Canvas()->Handle(), ra.Left, ra.Bottom - 1 - y))
      ++differentRows;
  }
  EXPECT_EQ(0, mismatches);
  EXPECT_GT(differentRows, 0);
}

TEST(TabControl, LocalizeReadsTheItemKeys)
{
  TTabsForm f(3);
  // The section is made of the two names passed to Localize, joined by a dot, and the key holds
  // the index of the tab.
  LangFile()->WriteString(L"Main.Tabs", L"i[0]", L"Erste");
  LangFile()->WriteString(L"Main.Tabs", L"i[1]", L"Zweite");
  // The language file is reached through a global function and outlives this test, so it is reset
  // on every way out.
  TLeaveGuard reset([] { LangSetFileClass(nullptr); });
  f.Tabs->Localize(L"Main", L"Tabs");
  EXPECT_EQ(L"Erste", f.Tabs->Tabs()->Items(0)->Caption());
  EXPECT_EQ(L"Zweite", f.Tabs->Tabs()->Items(1)->Caption());
  EXPECT_EQ(L"Tab 2", f.Tabs->Tabs()->Items(2)->Caption()) << "no key: the caption stays";
  TVYRTab* found;
  // The search ignores case: "ZWEITE" finds "Zweite". The result variable is read only after a
  // search that succeeded.
  EXPECT_TRUE(f.Tabs->Tabs()->FindByCaption(L"ZWEITE", found));
  EXPECT_EQ(f.Tabs->Tabs()->Items(1), found);
  EXPECT_FALSE(f.Tabs->Tabs()->FindByCaption(L"Dritte", found));
}

// ---------------------------------------------------------------------------------------------
// Page control

namespace
{
struct TPagesForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRPageControl* Pages;
  TPagesForm()
  {
    Form->SetName(L"PagesForm");
    Form->SetBounds(50, 50, 520, 360);
    Pages = New<TVYRPageControl>(Form);
    // The stream test looks the control up by this name after reading the form back.
    Pages->SetName(L"Pages");
    Pages->SetBounds(10, 10, 400, 300);
    Pages->SetParent(Form);
  }
  ~TPagesForm() { Form->Free(); }
  TPagesForm(const TPagesForm&) = delete;
  TPagesForm& operator=(const TPagesForm&) = delete;
};
} // namespace

TEST(TabControl, ADesignersClickOnATabIsTheControls)
{
  auto designHit = [](TVYRCustomTabControl* ATabs, const TPoint& P) {
    // A result of 1 tells the designer to pass the mouse on to the control; with 0 it handles the
    // click itself, for example to select the control.
    return ATabs->Perform(CM_DESIGNHITTEST, MK_LBUTTON, MAKELPARAM(P.X, P.Y));
  };
  TTabsForm f(3);
  ASSERT_EQ(3, f.Tabs->ViewItems()->Count());
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(1, designHit(f.Tabs, Middle(f.Tabs->ViewItems()->Items(i)->Bounds()))) << i;
  const TRect strip = f.Tabs->ViewItems()->Items(2)->Bounds();
  // Tab 2 is the last one, so 20 pixels beyond its right edge there is strip but no tab.
  EXPECT_EQ(0, designHit(f.Tabs, TPoint(strip.Right + 20, Middle(strip).Y))) << "the strip right of the tabs";
  EXPECT_EQ(0, designHit(f.Tabs, TPoint(200, 200))) << "the content area";

  // The page control answers for its strip; the pages cover the rest.
  TPagesForm pages;
  pages.Pages->AddPage(L"One");
  pages.Pages->AddPage(L"Two");
  // TPagesForm does not create the window itself as TTabsForm does.
  pages.Pages->HandleNeeded();
  ASSERT_EQ(2, pages.Pages->ViewItems()->Count());
  EXPECT_EQ(1, designHit(pages.Pages, Middle(pages.Pages->ViewItems()->Items(1)->Bounds())));
  EXPECT_EQ(0, designHit(pages.Pages, TPoint(200, 200)));
}

TEST(PageControl, OnlyPagesOnPageControlsAndPagesNowhereElse)
{
  TPagesForm f;
  auto* panel = New<TVYRPanel>(f.Form);
  panel->SetParent(f.Form);
  auto* page = New<TVYRPageControlPage>(f.Form);
  // The exception must come before the link is made, so the page is still without a parent
  // afterwards.
  ExpectRaises<Exception>([&] { page->SetParent(panel); }, L"TVYRPageControlPage should be placed on TVYRPageControl");
  EXPECT_EQ(nullptr, page->Parent());
  auto* button = New<TButton>(f.Form);
  // The same rule seen from the page control: it turns away other controls and must not keep them
  // in its list, hence the count of 0 below.
  ExpectRaises<Exception>([&] { button->SetParent(f.Pages); }, L"Only TVYRPageControlPage can be placed on TVYRPageControl");
  EXPECT_EQ(nullptr, button->Parent());
  EXPECT_EQ(0, f.Pages->ControlCount());
  // Setting the parent is enough to make it a page with an index; AddPage is not needed for that.
  page->SetParent(f.Pages);
  EXPECT_EQ(1, f.Pages->PageCount());
  EXPECT_EQ(page, f.Pages->Pages(0));
}

TEST(PageControl, TheActivePageAloneShowsAndFillsTheContent)
{
  TPagesForm f;
  TVYRPageControlPage* p1 = f.Pages->AddPage(L"One");
  TVYRPageControlPage* p2 = f.Pages->AddPage(L"Two");
  TVYRPageControlPage* p3 = f.Pages->AddPage(L"Three");
  // AddPage gives the page the form as owner, not the page control, and a name that differs from
  // those of its siblings.
  EXPECT_EQ(f.Form, p1->Owner());
  EXPECT_FALSE(p1->Name().empty());
  EXPECT_NE(p1->Name(), p2->Name());
  f.Form->Show();
  Application->ProcessMessages();

  EXPECT_EQ(p1, f.Pages->ActivePage());
  f.Pages->SetActivePage(p3);
  EXPECT_EQ(2, f.Pages->ActiveIndex());
  EXPECT_TRUE(p3->Visible());
  EXPECT_FALSE(p1->Visible());
  EXPECT_FALSE(p2->Visible());
  EXPECT_TRUE(p3->Active());
  TRect content;
  f.Pages->AdjustClientRect(content);
  EXPECT_EQ(Text(content), Text(p3->BoundsRect())) << "a page takes the adjusted client rectangle";
  // The page begins 6 pixels below the strip: 1 for the frame and 5 for the padding.
  EXPECT_EQ(f.Pages->ContentAreaRect().Top + 1 + 5, p3->Top()) << "frame and the default padding of 5";

  // The tab carries the page's caption and visibility, and its index is the page's.
  p2->SetCaption(L"Second");
  EXPECT_EQ(L"Second", p2->Tab()->Caption());
  // The order is now p2, p1, p3, so p1 moves from index 0 to 1 and the active p3 stays at 2.
  p2->SetPageIndex(0);
  EXPECT_EQ(p2, f.Pages->Pages(0));
  EXPECT_EQ(1, p1->PageIndex());
  // p3 was active at index 2, the last place, so the search for a visible tab starts over at 0 and
  // finds p2.
  p3->SetPageVisible(false);
  EXPECT_FALSE(p3->Tab()->Visible());
  EXPECT_FALSE(p3->Visible());
  EXPECT_EQ(p2, f.Pages->ActivePage()) << "the next visible tab, wrapping";

  // Showing a control on an inactive page brings its page forward.
  auto* label = New<TVYRLabel>(f.Form);
  label->SetParent(p1);
  // The label is hidden first, because showing a control that is already visible changes nothing
  // and would not bring the page forward.
  label->Hide();
  label->Show();
  EXPECT_EQ(p1, f.Pages->ActivePage());

  // A freed page takes its tab along; another page control's page is not taken.
  TPagesForm g;
  TVYRPageControlPage* foreign = g.Pages->AddPage(L"Foreign");
  // The page belongs to the other form's control, so the call must leave p1 active.
  f.Pages->SetActivePage(foreign);
  EXPECT_EQ(p1, f.Pages->ActivePage());
  p1->Free();
  EXPECT_EQ(2, f.Pages->PageCount());
  // A page control freed before its pages leaves them whole, without a tab.
  g.Pages->Free();
  EXPECT_EQ(nullptr, foreign->Tab());
  EXPECT_EQ(nullptr, foreign->Parent());
  foreign->SetCaption(L"Still here");
  EXPECT_EQ(-1, foreign->PageIndex());
  // No page stands for index -1, which is clamped to 0 as two pages are left.
  f.Pages->SetActivePage(nullptr);
  EXPECT_EQ(0, f.Pages->ActiveIndex()) << "no page: the index clamps to the first tab";
}

TEST(PageControl, StreamKeepsTheTabOrderCaptionsAndActivePage)
{
  // Reading creates components by their class name, which must be registered for that.
  RegisterClass(TVYRPageControl::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TVYRPageControl::StaticClass()); });
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TPagesForm f;
    f.Pages->AddPage(L"Alpha");
    f.Pages->AddPage(L"Beta");
    TVYRPageControlPage* gamma = f.Pages->AddPage(L"Gamma");
    // Moving the last page to the front gives Gamma, Alpha, Beta, an order that differs from the
    // order of creation. Index 2, set active next, is then Beta.
    gamma->SetPageIndex(0);
    f.Pages->SetActiveIndex(2);
    f.Pages->OptionsView()->SetTabPosition(tpBottom);
    // The writer buffers its output. It is destroyed at the end of the block, before the form and
    // before the stream is read.
    TWriter writer(stream.Get());
    writer.WriteRootComponent(f.Form);
  }
  // Writing left the position at the end, so the stream is rewound before reading.
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  // The stream is read into an existing empty form, which becomes the owner of the components
  // created and frees them with it.
  ReadComponentFromStream(stream.Get(), read);
  auto* pages = dynamic_cast<TVYRPageControl*>(read->FindComponent(L"Pages"));
  ASSERT_NE(nullptr, pages);
  ASSERT_EQ(3, pages->PageCount());
  const wchar_t* captions[] = {L"Gamma", L"Alpha", L"Beta"};
  for (int32_t i = 0; i < 3; ++i)
  {
    // The page and its tab are checked separately, as both must agree on caption and order after
    // loading.
    EXPECT_EQ(captions[i], pages->Pages(i)->Caption());
    EXPECT_EQ(captions[i], pages->Tabs()->Items(i)->Caption());
  }
  EXPECT_EQ(2, pages->ActiveIndex());
  EXPECT_EQ(L"Beta", pages->ActivePage()->Caption());
  EXPECT_EQ(tpBottom, pages->OptionsView()->TabPosition());
}

TEST(PageControl, InsightWalkAndReveal)
{
  TPagesForm f;
  TVYRPageControlPage* p1 = f.Pages->AddPage(L"First");
  TVYRPageControlPage* p2 = f.Pages->AddPage(L"Second");
  f.Pages->AddPage(L"Third")->SetPageVisible(false);
  // The second page is made active so that the first one really has to be brought forward at the
  // end.
  f.Pages->SetActivePage(p2);

  TVYRUIInsightAdapterClass adapter;
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(f.Pages, adapter));
  EXPECT_EQ(TVYRPageControlUIInsightAdapter::ClassRef(), adapter);
  TFreeGuard<TVYRUIInsightCandidates> candidates(New<TVYRUIInsightCandidates>());
  // The builder fills the list it is given. It is declared after the list and so is destroyed
  // before it.
  TFreeGuard<TVYRUIInsightSearchQueueBuilder> builder(New<TVYRUIInsightSearchQueueBuilder>(candidates.Get()));
  // Adding the page control also walks its pages, which gives the two candidates with the captions
  // of the visible tabs.
  builder->Add(f.Pages);
  ASSERT_EQ(2, candidates->Count()) << "the page control has no caption; the third tab is hidden";
  EXPECT_EQ(L"First", candidates->Items(0)->Text());
  EXPECT_EQ(L"Second", candidates->Items(1)->Text());

  ASSERT_TRUE(TVYRUIInsight::GetAdapter(p1, adapter));
  EXPECT_EQ(TVYRPageControlPageUIInsightAdapter::ClassRef(), adapter);
  EXPECT_FALSE(p1->Active());
  // Revealing a page means making it the active one; p1 was checked to be inactive just before.
  EXPECT_TRUE(adapter.MakeVisible(p1));
  EXPECT_TRUE(p1->Active());
}
