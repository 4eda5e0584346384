// Test resource: desktop
#include "MainThreadPump.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "VYR.UI.Controls.GroupBox.h"
#include "VYR.UI.Controls.TabControl.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Insight.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <vector>

namespace
{
// A plain windowed control the search reaches through the windowed-control adapter.
class TTestPanel : public TPanel
{
  VYR_CLASS(TTestPanel, TPanel)
public:
  using TPanel::TPanel;
};
VYR_IMPLEMENT_CLASS(TTestPanel, TPanel)

// A shown form 400 wide with an insight button whose candidates are the texts given.
struct TInsightForm
{
  // Frees the form when the host goes, and with it the controls the form owns.
  TFreeGuard<TVYRForm> Form{New<TVYRForm>(nullptr, 0)};
  // Owned by the form and not freed by the host. A test may free it earlier, after which this
  // pointer must not be used.
  TVYRUIInsightButton* Button;
  // Read when the query event fires, so it can be filled after construction. It must be filled
  // before a popup is created, because the popup gathers its candidates at that moment.
  std::vector<String> Texts;

  TInsightForm()
  {
    Form->SetBounds(700, 200, 400, 300);
    // SetBounds gave the outer width. Setting the client width afterwards makes the inside 400
    // wide and the form itself wider by its borders.
    Form->SetClientWidth(400);
    Button = New<TVYRUIInsightButton>(Form.Get());
    Button->SetBounds(200, 40, 30, 24);
    Button->SetParent(Form.Get());
    // Captures the host's address, so the host has to stay where it is while the button lives.
    Button->OnSearchQuery = [this](TObject*, TVYRUIInsightSearchQueueBuilder* ABuilder) {
      for (const String& text : Texts)
        ABuilder->AddCandidate(Form.Get(), text);
    };
    // Shown and pumped here so that tests can use window handles and screen positions at once.
    Form->Show();
    Application->ProcessMessages();
  }

  // The result texts of the query, in list order.
  std::vector<String> Query(TVYRUIInsightSearchPopupWindow* APopup, const String& AQuery)
  {
    APopup->SearchBox()->SetText(AQuery);
    // Called directly, so the rows can be read straight away without processing messages.
    APopup->ApplyFilter();
    std::vector<String> result;
    TVYRTreeListNode* root = APopup->Results()->RootNode();
    for (int32_t i = 0; i < root->ChildrenCount(); ++i)
      result.push_back(root->Children(i)->Values(0));
    return result;
  }
};

// The button's hint, through its protected hook.
struct THintAccess : TVYRUIInsightButton
{
  // C++ lets a derived class take the address of a protected member only through its own name. The
  // pointer still has the type of the class that declares the method, so it can be applied to a
  // button that is no THintAccess.
  static constexpr auto Hook = &THintAccess::DoGetHint;
};

// The highlight window on screen, if any.
TVYRUIInsightHighlightWindow* ShownHighlight()
{
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    if (auto* h = dynamic_cast<TVYRUIInsightHighlightWindow*>(Screen->Forms(i)))
      if (h->HandleAllocated() && IsWindowVisible(h->Handle()))
        return h;
  return nullptr;
}

TRect WindowRect(HWND AWindow)
{
  RECT r;
  GetWindowRect(AWindow, &r);
  return TRect(r);
}

// Milliseconds. It moves only when the test moves it, so the limit of one second can be checked to
// the millisecond.
uint32_t HighlightClockNow = 0;

uint32_t HighlightClock()
{
  return HighlightClockNow;
}

// Writes the points one after another, as in "(0, 8)(292, 8)", which lets a whole outline be
// compared as one string.
std::string Text(const std::vector<TPoint>& APoints)
{
  std::string result;
  for (const TPoint& p : APoints)
    result += Text(p);
  return result;
}
} // namespace

// A text is listed when each word of the query occurs somewhere in it, whatever the order and the
// case. "ab cd" finds "xxAByyCDzz" but not "only ab", which lacks the second word.
TEST(InsightSearch, FilterListsTextsHoldingEveryWord)
{
  TInsightForm host;
  host.Texts = {L"Abcd", L"cd and ab", L"xxAByyCDzz", L"only ab", L"only cd"};
  TFreeGuard<TVYRUIInsightSearchPopupWindow> popup(New<TVYRUIInsightSearchPopupWindow>(host.Button));
  EXPECT_EQ(5, popup->Candidates()->Count());
  // An empty query lists nothing, whereas three blanks list everything: they hold no word that a
  // text could fail to contain.
  const struct
  {
    const wchar_t* Query;
    std::vector<String> Expected;
  } cases[] = {
      {L"", {}},
      {L"   ", {L"Abcd", L"cd and ab", L"xxAByyCDzz", L"only ab", L"only cd"}},
      {L"ab cd", {L"Abcd", L"cd and ab", L"xxAByyCDzz"}},
      {L"CD AB", {L"Abcd", L"cd and ab", L"xxAByyCDzz"}},
      {L"only", {L"only ab", L"only cd"}},
      {L"zzz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, host.Query(popup.Get(), c.Query)) << "\"" << StringToUTF8(c.Query) << "\"";
  // Clearing the query empties the list again.
  host.Query(popup.Get(), L"ab");
  EXPECT_TRUE(host.Query(popup.Get(), L"").empty());
  // A node carries its candidate and its location.
  host.Query(popup.Get(), L"only cd");
  TVYRTreeListNode* node = popup->Results()->RootNode()->Children(0);
  // The node points at the popup's own candidate, here index 4 for "only cd". It is valid only
  // while the popup lives, and code that gives a candidate away has to clone it first.
  EXPECT_EQ(popup->Candidates()->Items(4), node->Data());
}

TEST(InsightSearch, ThePopupReopensWithTheLastQuery)
{
  TInsightForm host;
  host.Texts = {L"Volume", L"Balance"};
  {
    TFreeGuard<TVYRUIInsightSearchPopupWindow> popup(New<TVYRUIInsightSearchPopupWindow>(host.Button));
    // This popup is freed at the end of the block, so the query can survive only in the button.
    host.Query(popup.Get(), L"vol");
  }
  EXPECT_EQ(String(L"vol"), host.Button->LastQuery());
  TFreeGuard<TVYRUIInsightSearchPopupWindow> again(New<TVYRUIInsightSearchPopupWindow>(host.Button));
  EXPECT_EQ(String(L"vol"), again->SearchBox()->Text());
  // No filter is applied by the test here: the new popup has already filtered by "vol", which
  // finds "Volume" and not "Balance".
  EXPECT_EQ(1, again->Results()->RootNode()->ChildrenCount());
}

TEST(InsightSearch, WithoutOnSearchQueryTheFormIsWalked)
{
  TInsightForm host;
  host.Button->OnSearchQuery = nullptr;
  TPanel* panel = New<TTestPanel>(host.Form.Get());
  panel->SetCaption(L"Equalizer settings");
  panel->SetBounds(10, 100, 100, 50);
  panel->SetParent(host.Form.Get());
  // The form's caption holds the searched word too, so it would show up as a second result if the
  // form itself were a candidate.
  host.Form->SetCaption(L"Equalizer window");
  TFreeGuard<TVYRUIInsightSearchPopupWindow> popup(New<TVYRUIInsightSearchPopupWindow>(host.Button));
  EXPECT_EQ((std::vector<String>{L"Equalizer settings"}), host.Query(popup.Get(), L"equalizer"))
      << "the form's own caption is no candidate";
}

TEST(InsightSearch, OnlyAnInsightButtonOwnsThePopup)
{
  TFreeGuard<TVYRForm> form(New<TVYRForm>(nullptr, 0));
  // The result is not kept, because the constructor is expected to raise before there is an object
  // to free.
  ExpectRaises<EInvalidCast>([&] { New<TVYRUIInsightSearchPopupWindow>(form.Get()); }, L"Invalid class typecast");
}

TEST(InsightSearch, CalloutShapeAndContentMargins)
{
  TInsightForm host;
  TFreeGuard<TVYRUIInsightSearchPopupWindow> popup(New<TVYRUIInsightSearchPopupWindow>(host.Button));
  const TRect button = host.Button->ClientRect();
  const TPoint centre = static_cast<TControl*>(host.Button)->ClientToScreen(TPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
  // The popup's client origin placed so that the button's centre is at (300, -20) in it.
  popup->SetBounds(centre.X - 300, centre.Y + 20, 600, 400);
  popup->UpdateRegion();
  // The arrow is 8 high and 16 wide: its tip is at x 300, its base runs from 292 to 308, and the
  // body starts at y 8. The first point is repeated to close the shape, which makes eight points
  // with an arrow and five without.
  EXPECT_EQ("(0, 8)(292, 8)(300, 0)(308, 8)(600, 8)(600, 400)(0, 400)(0, 8)", Text(popup->Outline()));
  // Five on each side, and at the top the height of the arrow as well: 5 + 8 = 13.
  EXPECT_EQ(TRect(5, 13, 5, 5), popup->ContentMargins());
  // The search box and the list stand inside the content margins, each with its own margins.
  TVYRUIInsightSearchBox* box = popup->SearchBox();
  TVYRTreeList* results = popup->Results();
  // With a margin of zero the sums below could not show whether the margins are applied.
  ASSERT_GT(box->Margins()->Left(), 0);
  EXPECT_EQ(5 + box->Margins()->Left(), box->Left());
  EXPECT_EQ(13 + box->Margins()->Top(), box->Top());
  EXPECT_EQ(600 - 5 - results->Margins()->Right(), results->Left() + results->Width());
  EXPECT_EQ(400 - 5 - results->Margins()->Bottom(), results->Top() + results->Height());
  // Centred 4 px from the left edge: a plain rectangle.
  popup->SetBounds(centre.X - 4, centre.Y + 20, 600, 400);
  popup->UpdateRegion();
  // The left half of the arrow would need 8 px and has only 4, so its base would begin at -4. The
  // arrow is left out, and the top margin falls back to 5.
  EXPECT_EQ("(0, 0)(600, 0)(600, 400)(0, 400)(0, 0)", Text(popup->Outline()));
  EXPECT_EQ(TRect(5, 5, 5, 5), popup->ContentMargins());
}

namespace
{
// Used by the placement test and the dark skin test, each of which sets its own start value.
uint32_t PlacementClockNow = 0;

uint32_t PlacementClock()
{
  return PlacementClockNow;
}
} // namespace

TEST(InsightSearch, PlacementFollowsTheButtonsQuarterOfItsParent)
{
  // The reopening rule waits 200 ms after a close: the test moves its clock on instead.
  TVYRDropDownClockProc savedClock = vySetDropDownClockProc(&PlacementClock);
  // Declared before the host, so the clock is put back only after the form and its popup are gone.
  TLeaveGuard restoreClock([savedClock] { vySetDropDownClockProc(savedClock); });
  PlacementClockNow = 1000;
  TInsightForm host;
  host.Texts = {L"One"};
  // The quarters are those of the parent's width, its borders included.
  const int32_t width = host.Form->Width();
  // If both widths were equal, the last case below could not tell which of them the rule uses.
  ASSERT_GT(width, host.Form->ClientWidth());
  // The last case stands one pixel short of the right quarter. With a width of 416, for example,
  // that quarter starts at 416 - 104 = 312 and the button at 311 is still "centre". Measured on
  // the client width of 400 it would start at 300 and give "right".
  const struct
  {
    int32_t Left;
    const char* Expected;
  } cases[] = {{350, "right"}, {50, "left"}, {200, "centre"}, {width - width / 4 - 1, "centre"}};
  for (const auto& c : cases)
  {
    host.Button->SetLeft(c.Left);
    host.Button->SetDroppedDown(true);
    Application->ProcessMessages();
    auto* popup = dynamic_cast<TVYRUIInsightSearchPopupWindow*>(host.Button->DropDownWindow());
    ASSERT_NE(nullptr, popup) << c.Left;
    RECT r;
    GetWindowRect(popup->Handle(), &r);
    RECT b;
    GetWindowRect(host.Button->Handle(), &b);
    // The callout's arrow points up at the button's centre from where the popup stands.
    const TPoint tip = popup->ScreenToClient(TPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    // Eight points mean that the outline has its arrow. This has to hold before point 2, the tip,
    // is read.
    ASSERT_EQ(8u, popup->Outline().size()) << c.Left << ": " << Text(popup->Outline());
    EXPECT_EQ(TPoint(tip.X, 0), popup->Outline()[2]) << c.Left;
    // At the sides the popup reaches 4 px past the button's outer edge. In the centre the middles
    // may differ by 1, since halving each sum drops a remainder.
    if (std::string(c.Expected) == "right")
      EXPECT_EQ(b.right + 4, r.right) << c.Left;
    else if (std::string(c.Expected) == "left")
      EXPECT_EQ(b.left - 4, r.left) << c.Left;
    else
      EXPECT_NEAR((b.left + b.right) / 2, (r.left + r.right) / 2, 1) << c.Left;
    EXPECT_EQ(b.bottom + 4, r.top) << c.Left;
    host.Button->SetDroppedDown(false);
    Application->ProcessMessages();
    // More than the 200 ms of the reopening rule, so the next opening is not taken for the click
    // that closed this popup.
    PlacementClockNow += 250;
  }
}

TEST(InsightSearch, RevealErrorsFreeTheCandidateAndShowNothing)
{
  TInsightForm host;
  TFreeGuard<TVYRForm> hidden(New<TVYRForm>(nullptr, 0));
  TPanel* panel = New<TTestPanel>(hidden.Get());
  panel->SetParent(hidden.Get());
  // Counted before and compared after, so objects left by other tests do not disturb the result.
  const int32_t candidatesBefore = LiveObjects(L"TVYRUIInsightCandidate");
  const int32_t highlightsBefore = LiveObjects(L"TVYRUIInsightHighlightWindow");

  // Makes a new candidate for every call, because SelectCandidate takes it over and frees it even
  // when it raises.
  auto candidate = [&] {
    auto* c = New<TVYRUIInsightCandidate>();
    c->SetPath({panel});
    c->SetText(L"Panel");
    return c;
  };
  // The panel's form was never shown, so an adapter is found but there is no rectangle to
  // highlight.
  ExpectRaises<EInvalidOperation>([&] { host.Button->SelectCandidate(candidate()); },
      L"Cannot find the \"TTestPanel\" object on screen");

  // Without any adapter for the class (the registry's own ones taken out for the test).
  TVYRUIInsight::Unregister(TWinControl::StaticClass());
  // Both have to go: with TWinControl alone removed, the panel would fall back to the adapter of
  // TControl, its nearest registered ancestor.
  TVYRUIInsight::Unregister(TControl::StaticClass());
  {
    // The registry is shared by the whole program, so later tests depend on these two being put
    // back, also when a check in this block fails.
    TLeaveGuard restore([] {
      TVYRUIInsight::Register(TControl::StaticClass(), TVYRUIInsightAdapterControl::ClassRef());
      TVYRUIInsight::Register(TWinControl::StaticClass(), TVYRUIInsightAdapterWinControl::ClassRef());
    });
    ExpectRaises<EInvalidOperation>([&] { host.Button->SelectCandidate(candidate()); },
        L"Adapter was not found for \"TTestPanel\"");
  }
  EXPECT_EQ(candidatesBefore, LiveObjects(L"TVYRUIInsightCandidate"));
  EXPECT_EQ(highlightsBefore, LiveObjects(L"TVYRUIInsightHighlightWindow"));
}

TEST(InsightSearch, ACandidateOnAnInactivePageActivatesItAndIsHighlighted)
{
  TInsightForm host;
  TVYRPageControl* pages = New<TVYRPageControl>(host.Form.Get());
  pages->SetBounds(10, 80, 300, 150);
  pages->SetParent(host.Form.Get());
  TVYRPageControlPage* first = pages->AddPage(L"First");
  TVYRPageControlPage* second = pages->AddPage(L"Second");
  TPanel* panel = New<TTestPanel>(host.Form.Get());
  panel->SetBounds(5, 5, 60, 30);
  panel->SetParent(second);
  pages->SetActivePage(first);
  Application->ProcessMessages();

  auto* candidate = New<TVYRUIInsightCandidate>();
  // Runs from the outermost object inwards. The page has to be in it, since activating that page
  // is what brings the panel on screen.
  candidate->SetPath({pages, second, panel});
  candidate->SetText(L"Panel");
  // Takes over the candidate, which is why no guard holds it.
  host.Button->SelectCandidate(candidate);
  EXPECT_EQ(second, pages->ActivePage());
  TVYRUIInsightHighlightWindow* highlight = ShownHighlight();
  ASSERT_NE(nullptr, highlight);
  EXPECT_EQ(WindowRect(panel->Handle()), WindowRect(highlight->Handle()));
  EXPECT_NE(0, GetWindowLongPtrW(highlight->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(0u, GetClassLongPtrW(highlight->Handle(), GCL_STYLE) & CS_DROPSHADOW);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(highlight->Handle(), nullptr, &alpha, &flags));
  EXPECT_EQ(40, alpha);
  // The tick is sent by hand, so no real time has to pass. After the first one Tag is 1 and the
  // alpha is still 40; the second lowers it to 20.
  highlight->Perform(WM_TIMER, 42, 0);
  GetLayeredWindowAttributes(highlight->Handle(), nullptr, &alpha, &flags);
  EXPECT_EQ(1, highlight->Tag());
  EXPECT_EQ(40, alpha);
  highlight->Perform(WM_TIMER, 42, 0);
  GetLayeredWindowAttributes(highlight->Handle(), nullptr, &alpha, &flags);
  EXPECT_EQ(20, alpha);
  highlight->ClosePopup();
  Application->ProcessMessages();
}

TEST(InsightSearch, OnlyClonesThePopupPostedAreTaken)
{
  TInsightForm host;
  TPanel* panel = New<TTestPanel>(host.Form.Get());
  panel->SetBounds(10, 100, 60, 30);
  panel->SetParent(host.Form.Get());
  Application->ProcessMessages();
  const int32_t highlightsBefore = LiveObjects(L"TVYRUIInsightHighlightWindow");

  // A value another process could post: never taken for a candidate.
  PostMessageW(host.Button->Handle(), WM_USER, 0, reinterpret_cast<LPARAM>(panel));
  // Nothing lives at this address. The button has to recognise its own pending clones by value,
  // without reading through the pointer it receives.
  PostMessageW(host.Button->Handle(), WM_USER, 0, 0x12345678);
  Application->ProcessMessages();
  EXPECT_EQ(highlightsBefore, LiveObjects(L"TVYRUIInsightHighlightWindow"));

  auto* clone = New<TVYRUIInsightCandidate>();
  clone->SetPath({panel});
  host.Button->PostCandidate(clone);
  // The clone stays with the button until its message is handled, so the count is 1 before the
  // messages are processed and 0 after.
  EXPECT_EQ(1, host.Button->PendingCandidateCount());
  Application->ProcessMessages();
  EXPECT_EQ(0, host.Button->PendingCandidateCount());
  EXPECT_EQ(highlightsBefore + 1, LiveObjects(L"TVYRUIInsightHighlightWindow"));

  // One still pending when the button goes is freed with it.
  const int32_t candidatesBefore = LiveObjects(L"TVYRUIInsightCandidate");
  auto* pending = New<TVYRUIInsightCandidate>();
  host.Button->PostCandidate(pending);
  host.Button->Free();
  EXPECT_EQ(candidatesBefore, LiveObjects(L"TVYRUIInsightCandidate"));
  // Pumped once more after the button is gone, so that a message still acting on the freed
  // candidate would show up here.
  Application->ProcessMessages();
}

TEST(InsightSearch, TheButtonPublishesItsShortCutStylesAndQueryEvent)
{
  TInsightForm host;
  for (const wchar_t* name : {L"ShortCut", L"StyleSearchEdit", L"StyleSearchEditButton", L"StyleSearchResults",
           L"StyleSearchResultsScrollBox", L"OnSearchQuery"})
    EXPECT_NE(nullptr, GetPropInfo(host.Button, name)) << StringToUTF8(name);
}

TEST(InsightSearch, TheShortCutFocusesAndOpensAndShowsInTheHint)
{
  TInsightForm host;
  host.Texts = {L"One"};
  host.Button->SetHint(L"Search");
  host.Button->SetShortCut(VK_F6);
  ASSERT_NE(nullptr, host.Button->ShortCutActionList());
  auto* action = static_cast<TAction*>(host.Button->ShortCutActionList()->Actions(0));
  host.Button->SetVisible(false);
  // Stands for pressing the shortcut. A hidden or a disabled button has to ignore it, so each
  // state is tried alone before the call that opens the popup.
  action->Execute();
  EXPECT_FALSE(host.Button->DroppedDown());
  host.Button->SetVisible(true);
  host.Button->SetEnabled(false);
  action->Execute();
  EXPECT_FALSE(host.Button->DroppedDown());
  host.Button->SetEnabled(true);
  action->Execute();
  EXPECT_TRUE(host.Button->DroppedDown());
  host.Button->SetDroppedDown(false);
  // Goes in as the plain hint and comes back changed: the hook appends the shortcut's name to the
  // text it is given.
  String hint = L"Search";
  (host.Button->*THintAccess::Hook)(TPoint(1, 1), hint);
  EXPECT_EQ(String(L"Search (F6)"), hint);
  // Zero takes away the action list as well, so the action pointer fetched from it above must not
  // be used any more.
  host.Button->SetShortCut(0);
  EXPECT_EQ(nullptr, host.Button->ShortCutActionList());
}

TEST(InsightSearch, RevealStopsAtTheControlThatShowsTheCandidate)
{
  // The walk finds a combo box's item and a control inside a minimized group box; revealing
  // either highlights the nearest control on screen: the combo box, the group box.
  TInsightForm host;
  host.Button->OnSearchQuery = nullptr;
  host.Form->SetClientHeight(300);
  TVYRComboBox* combo = New<TVYRComboBox>(host.Form.Get());
  combo->SetBounds(10, 80, 150, 24);
  combo->SetParent(host.Form.Get());
  combo->Items()->Add(L"Crossfade off");
  combo->Items()->Add(L"Crossfade long");
  // Selects the other item, so the text searched for below is not the one the combo box is
  // showing.
  combo->SetItemIndex(0);
  TVYRGroupBox* box = New<TVYRGroupBox>(host.Form.Get());
  box->SetCaption(L"Advanced");
  box->SetBounds(10, 120, 200, 120);
  box->SetParent(host.Form.Get());
  TPanel* panel = New<TTestPanel>(host.Form.Get());
  panel->SetCaption(L"Gapless playback");
  panel->SetBounds(10, 30, 120, 40);
  panel->SetParent(box);
  // The action is set before the box is unchecked, because with this action the change to
  // unchecked is what minimizes the group box.
  box->CheckBox()->SetAction(cbaToggleMinimizeState);
  box->CheckBox()->SetVisible(true);
  box->CheckBox()->SetChecked(false);
  Application->ProcessMessages();
  ASSERT_LT(box->Height(), 120) << "the box shows minimized";

  TFreeGuard<TVYRUIInsightSearchPopupWindow> popup(New<TVYRUIInsightSearchPopupWindow>(host.Button));
  const struct
  {
    const wchar_t* Query;
    const wchar_t* Found;
    TWinControl* Highlighted;
  } cases[] = {
      {L"crossfade long", L"Crossfade long", combo},
      {L"gapless", L"Gapless playback", box},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(StringToUTF8(c.Query));
    ASSERT_EQ(std::vector<String>{c.Found}, host.Query(popup.Get(), c.Query));
    auto* candidate = static_cast<TVYRUIInsightCandidate*>(popup->Results()->RootNode()->Children(0)->Data());
    // SelectCandidate frees what it is given, and the popup still owns the original, so it gets a
    // clone.
    host.Button->SelectCandidate(candidate->Clone());
    TVYRUIInsightHighlightWindow* highlight = ShownHighlight();
    ASSERT_NE(nullptr, highlight);
    EXPECT_EQ(WindowRect(c.Highlighted->Handle()), WindowRect(highlight->Handle()));
    highlight->ClosePopup();
    // Waits until the window is really gone, or the next round could find this highlight instead
    // of its own.
    EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRUIInsightHighlightWindow") == 0; }, 10000));
  }
  EXPECT_TRUE(box->Minimized()) << "revealing does not restore the box";
}

TEST(InsightSearch, TheHighlightClosesOnAMoveInsideItOnlyAfterASecond)
{
  TVYRDropDownClockProc savedClock = vySetDropDownClockProc(&HighlightClock);
  TLeaveGuard restoreClock([savedClock] { vySetDropDownClockProc(savedClock); });
  HighlightClockNow = 50000;
  TInsightForm host;
  TPanel* panel = New<TTestPanel>(host.Form.Get());
  panel->SetBounds(10, 100, 120, 60);
  panel->SetParent(host.Form.Get());
  Application->ProcessMessages();
  auto* candidate = New<TVYRUIInsightCandidate>();
  candidate->SetPath({panel});
  host.Button->SelectCandidate(candidate);
  TVYRUIInsightHighlightWindow* highlight = ShownHighlight();
  ASSERT_NE(nullptr, highlight);
  const TRect shown = WindowRect(highlight->Handle());
  POINT savedCursor;
  GetCursorPos(&savedCursor);
  // The test moves the real mouse cursor, so its position is put back at the end.
  TLeaveGuard restoreCursor([savedCursor] { SetCursorPos(savedCursor.x, savedCursor.y); });

  // A move inside within the first second keeps it; so does a later one outside.
  ASSERT_TRUE(SetCursorPos((shown.Left + shown.Right) / 2, (shown.Top + shown.Bottom) / 2));
  // The clock reads 50999, one millisecond short of a second after the highlight appeared at
  // 50000.
  HighlightClockNow += 999;
  highlight->Perform(WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(highlight->Handle()));
  ASSERT_TRUE(SetCursorPos(shown.Right + 20, shown.Bottom + 20));
  HighlightClockNow += 1;
  // The clock now reads 51000, so the time is up, but the cursor is outside. The message carries
  // zero coordinates in every call, so the cursor's real position decides.
  highlight->Perform(WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(highlight->Handle()));
  // A move inside after it closes it, and the window goes.
  ASSERT_TRUE(SetCursorPos(shown.Left + 2, shown.Top + 2));
  highlight->Perform(WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TVYRUIInsightHighlightWindow") == 0; }, 10000));
}

// A result row draws its texts over the row's own background: in the dark skin no white box
// stands behind the characters (the texts have wide gaps, which a box behind them would fill).
TEST(InsightSearch, ResultTextsInTheDarkSkinLeaveTheRowsBackground)
{
  const TVYRBoolean savedMode = TVYRApplication::DarkMode();
  TVYRApplication::SetDarkMode(TVYRBoolean::True);
  TLeaveGuard restoreMode([savedMode] { TVYRApplication::SetDarkMode(savedMode); });
  TVYRDropDownClockProc savedClock = vySetDropDownClockProc(&PlacementClock);
  TLeaveGuard restoreClock([savedClock] { vySetDropDownClockProc(savedClock); });
  PlacementClockNow = 1000;
  TInsightForm host;
  host.Form->SetCaption(L"l          l");
  host.Texts = {L"i              i", L"i              j"};
  // The popup opens with this query already applied. Both texts contain an "i", so two rows stand
  // in the list without any typing.
  host.Button->SetLastQuery(L"i");
  host.Button->SetDroppedDown(true);
  Application->ProcessMessages();
  auto* popup = dynamic_cast<TVYRUIInsightSearchPopupWindow*>(host.Button->DropDownWindow());
  ASSERT_NE(nullptr, popup);
  // Declared last so that it runs first: the popup closes while the dark mode and the test's clock
  // are still set.
  TLeaveGuard close([&] {
    host.Button->SetDroppedDown(false);
    Application->ProcessMessages();
  });
  TVYRTreeList* results = popup->Results();
  // Without rows there would be no text to draw, and the count of white pixels would prove
  // nothing.
  ASSERT_EQ(2, results->RootNode()->ChildrenCount());
  // What the list shows on the screen.
  results->Repaint();
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(results->Width(), results->Height()));
  HDC dc = GetDC(results->Handle());
  BitBlt(dib->Handle(), 0, 0, dib->Width(), dib->Height(), dc, 0, 0, SRCCOPY);
  ReleaseDC(results->Handle(), dc);
  // GDI may hold drawing calls back in a batch. Flushing makes sure the copy has arrived before
  // the pixels are read straight from memory.
  GdiFlush();
  int32_t white = 0, dark = 0;
  for (int32_t i = 0; i < dib->ColorCount(); ++i)
  {
    const TColor c = dib->Colors()[i].ToColor();
    // The comparison adds 0 or 1. Only pure white counts here, while a dark pixel needs all three
    // channels below 128.
    white += c == clWhite;
    dark += GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
  }
  // Gives the white count its meaning: a list painted in the light skin fails here.
  EXPECT_GT(dark, dib->ColorCount() / 2) << "the dark skin's list";
  // Two rows of two short texts: a few characters' ink at most.
  EXPECT_LT(white, 200) << white << " white pixels";
}

TEST(InsightSearch, AClickInTheResultsChoosesItsRowOrClosesOnEmptySpace)
{
  TInsightForm host;
  host.Texts = {L"Volume"};
  // Both ends of the click matter. Press and release on the row post its candidate and close the
  // popup, both on empty space only close it, and a press on the row released elsewhere does
  // neither.
  const struct
  {
    const char* Name;
    bool PressOnRow;
    bool ReleaseOnRow;
    bool Closes;
    int32_t Posted;
  } cases[] = {
      {"row", true, true, true, 1},
      {"empty space", false, false, true, 0},
      {"row to empty space", true, false, false, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    host.Button->SetDroppedDown(false);
    Application->ProcessMessages();
    // Each reading a second on: no opening counts as the click that closed the last popup.
    vySetDropDownClockProc([] {
      // Static, so the time runs on through all the cases and does not start again with each
      // popup.
      static uint32_t now = 0;
      return now += 1000;
    });
    TLeaveGuard clock([] { vySetDropDownClockProc(nullptr); });
    host.Button->SetDroppedDown(true);
    auto* popup = dynamic_cast<TVYRUIInsightSearchPopupWindow*>(host.Button->DropDownWindow());
    ASSERT_NE(nullptr, popup);
    host.Query(popup, L"vol");
    TVYRTreeList* results = popup->Results();
    Application->ProcessMessages();
    // The single match fills only the top of the list, so 4 px from the top lies in its row and 4
    // px above the bottom lies below it.
    const TPoint row(results->Width() / 2, 4);
    const TPoint empty(results->Width() / 2, results->ClientHeight() - 4);
    const TPoint press = c.PressOnRow ? row : empty;
    const TPoint release = c.ReleaseOnRow ? row : empty;
    // The handlers are called directly with chosen points, so the real mouse plays no part.
    results->OnMouseDown(results, mbLeft, TShiftState(), press.X, press.Y);
    results->OnMouseUp(results, mbLeft, TShiftState(), release.X, release.Y);
    // Read before the messages are processed, because handling the posted message takes the
    // candidate off the pending list.
    EXPECT_EQ(c.Posted, host.Button->PendingCandidateCount());
    EXPECT_EQ(c.Closes, !IsWindowVisible(popup->Handle()));
    Application->ProcessMessages();
  }
  // The last case leaves its popup open, so it is closed here before the host goes.
  host.Button->SetDroppedDown(false);
  Application->ProcessMessages();
}
