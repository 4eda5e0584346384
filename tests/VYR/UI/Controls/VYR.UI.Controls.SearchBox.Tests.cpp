// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "VYR.UI.Controls.SearchBox.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Stands in for a tree list: a focusable control that takes the focus onto its first result.
class TResultsProbe : public TCustomControl, public IVYRFocusableControl2
{
  VYR_CLASS(TResultsProbe, TCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRFocusableControl2)
  VYR_INTERFACES_END
public:
  using TCustomControl::TCustomControl;
  std::vector<std::string>* Log = nullptr;

  void STDMETHODCALLTYPE SetFocusOnSearchResult() override
  {
    Log->push_back("result");
    SetFocus();
  }
};
VYR_IMPLEMENT_CLASS(TResultsProbe, TCustomControl)

double NowMs()
{
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// Runs the application's loop (keys go through its dialog-key handling) until ADone holds or
// ATimeoutMs passed.
template <class F>
bool RunUntil(F&& ADone, double ATimeoutMs)
{
  const double start = NowMs();
  for (;;)
  {
    Application->ProcessMessages();
    if (ADone())
      return true;
    if (NowMs() - start >= ATimeoutMs)
      return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// A form with a search box, its results control and a Cancel button; every event goes into Log.
struct TSearchForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRSearchEdit* Search;
  TResultsProbe* Results;
  TButton* CancelButton;
  std::vector<std::string> Log;
  std::vector<double> ChangeTimes;

  TSearchForm()
  {
    Form->SetBounds(100, 100, 400, 300);
    Search = New<TVYRSearchEdit>(Form);
    Search->SetParent(Form);
    Search->SetBounds(10, 10, 200, 21);
    Results = New<TResultsProbe>(Form);
    Results->SetParent(Form);
    Results->SetBounds(10, 50, 200, 150);
    Results->SetTabStop(true);
    Results->Log = &Log;
    CancelButton = New<TButton>(Form);
    CancelButton->SetParent(Form);
    CancelButton->SetBounds(250, 10, 80, 24);
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TObject*) { Log.push_back("cancel button"); };
    Search->OnChange = [this](TObject* Sender) {
      EXPECT_EQ(Search, Sender);
      Log.push_back("change '" + U8(Search->Text()) + "'");
      ChangeTimes.push_back(NowMs());
    };
    Search->OnKeyDown = [this](TObject*, uint16_t& AKey, TShiftState) { Log.push_back("key " + std::to_string(AKey)); };
    // What reaches the inner edit's own handling: the keys the box passes on.
    Search->InnerEdit()->OnKeyDown = [this](TObject*, uint16_t& AKey, TShiftState) {
      Log.push_back("inner " + std::to_string(AKey));
    };
    Form->Show();
    const double start = NowMs();
    SetForegroundWindow(Form->Handle());
    while (GetForegroundWindow() != Form->Handle() && NowMs() - start < 5000)
    {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      SetForegroundWindow(Form->Handle());
    }
    Search->SetFocus();
    Application->ProcessMessages();
  }
  ~TSearchForm() { Form->Free(); }

  bool SearchFocused() const { return GetFocus() == Search->InnerEdit()->Handle(); }
  bool ResultsFocused() const { return GetFocus() == Results->Handle(); }

  // A key as the keyboard sends it to the focused window, delivered by the application's loop.
  void Key(uint16_t AKey)
  {
    const HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, AKey, 1);
    PostMessageW(target, WM_KEYUP, AKey, 0xC0000001);
    Application->ProcessMessages();
  }

  void Type(Char AChar)
  {
    PostMessageW(GetFocus(), WM_CHAR, AChar, 1);
    Application->ProcessMessages();
  }

  bool Logged(const std::string& AEntry) const { return std::find(Log.begin(), Log.end(), AEntry) != Log.end(); }
};
} // namespace

TEST(SearchEdit, ChangeDelayIsClampedAndPublished)
{
  TSearchForm f;
  EXPECT_EQ(750, f.Search->ChangeDelay());
  struct
  {
    int32_t Set, Read;
  } const cases[] = {{9000, 5000}, {5000, 5000}, {0, 1}, {-20, 1}, {1, 1}, {2, 2}, {300, 300}};
  for (const auto& c : cases)
  {
    f.Search->SetChangeDelay(c.Set);
    EXPECT_EQ(c.Read, f.Search->ChangeDelay()) << c.Set;
  }

}

TEST(SearchEdit, StreamsWithItsResultsControlAndOneClearButton)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TForm* source = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> free(source);
    source->SetName(L"Source");
    TButton* results = New<TButton>(source);
    results->SetName(L"Results");
    results->SetParent(source);
    TVYRSearchEdit* search = New<TVYRSearchEdit>(source);
    search->SetName(L"Search");
    search->SetParent(source);
    search->SetChangeDelay(1200);
    search->SetFocusControl(results);
    search->SetText(L"abc");
    TWriter writer(stream.Get());
    writer.WriteRootComponent(source);
  }
  RegisterClass(TVYRSearchEdit::StaticClass());
  RegisterClass(TButton::StaticClass());
  TLeaveGuard unregister([] {
    UnRegisterClass(TVYRSearchEdit::StaticClass());
    UnRegisterClass(TButton::StaticClass());
  });
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  ReadComponentFromStream(stream.Get(), read);
  auto* search = static_cast<TVYRSearchEdit*>(read->FindComponent(L"Search"));
  auto* results = static_cast<TWinControl*>(read->FindComponent(L"Results"));
  ASSERT_NE(nullptr, search);
  ASSERT_NE(nullptr, results);
  EXPECT_EQ(1200, search->ChangeDelay());
  EXPECT_EQ(results, search->FocusControl());
  EXPECT_EQ("abc", U8(search->Text()));
  EXPECT_EQ(1, search->Buttons()->Count()) << "the clear button is the box's own, never streamed";
  EXPECT_TRUE(search->CancelButton()->Visible());
  EXPECT_TRUE(search->StyleButton()->InheritsFrom(TVYRSearchEditStyleButton::StaticClass()));
  EXPECT_EQ("EditBox.Textures.Cancel", U8(search->StyleButton()->Texture()->ID()));

  // A freed results control is let go.
  results->Free();
  EXPECT_EQ(nullptr, search->FocusControl());
}

TEST(SearchEdit, KeystrokesWithinTheDelayGiveOneChangeAfterTheLast)
{
  // On the clock: four keystrokes, each well within the pause after the one before but together
  // longer than it. An edit that timed the pause from the first keystroke would report a change
  // between them; one that restarts it reports one change, a whole pause after the last.
  const double pause = 300;
  const char* typed = "abcd";
  bool measured = false;
  for (int attempt = 0; attempt < 5 && !measured; ++attempt)
  {
    TSearchForm f;
    f.Search->SetChangeDelay(static_cast<int32_t>(pause));
    ASSERT_TRUE(f.SearchFocused());
    std::vector<double> keys;
    for (int32_t i = 0; i < 4; ++i)
    {
      if (i > 0)
        RunUntil([&] { return NowMs() - keys.back() >= pause * 0.6; }, 10000);
      f.Type(static_cast<Char>(typed[i]));
      keys.push_back(NowMs());
    }
    // A machine that stalled between two keystrokes for nearly the whole pause proves nothing:
    // the round is taken again.
    double longestGap = 0;
    for (size_t i = 1; i < keys.size(); ++i)
      longestGap = std::max(longestGap, keys[i] - keys[i - 1]);
    if (longestGap >= pause - 40)
      continue;
    measured = true;
    ASSERT_GT(keys.back() - keys.front(), pause) << "the keystrokes together outlast the pause";
    EXPECT_TRUE(f.ChangeTimes.empty()) << "no change before the last keystroke's pause ends";
    EXPECT_TRUE(f.Search->ChangePending());
    ASSERT_TRUE(RunUntil([&] { return !f.ChangeTimes.empty(); }, 10000));
    EXPECT_EQ((std::vector<std::string>{"change 'abcd'"}), f.Log);
    // A timer never fires early: the change comes a whole pause after the last keystroke (less
    // the clocks' rounding).
    EXPECT_GE(f.ChangeTimes[0] - keys.back(), pause - 30);
    EXPECT_FALSE(f.Search->ChangePending());
    RunUntil([] { return false; }, pause * 1.5);
    EXPECT_EQ(1u, f.ChangeTimes.size()) << "exactly one change";
  }
  ASSERT_TRUE(measured) << "every round stalled for nearly the whole pause between two keystrokes";

  TSearchForm f;
  // The pause is driven here, not by the clock: the longest delay keeps the real tick away.
  f.Search->SetChangeDelay(5000);
  TVYRTimer* timer = f.Search->ChangeTimer();
  ASSERT_NE(nullptr, timer);
  // A text set by the program waits for the pause too.
  f.Search->SetText(L"set");
  EXPECT_TRUE(f.Search->ChangePending());
  EXPECT_EQ(5000u, timer->Interval());
  EXPECT_TRUE(f.ChangeTimes.empty());
  timer->OnTimer()(timer);
  ASSERT_EQ(1u, f.ChangeTimes.size());
  EXPECT_EQ("change 'set'", f.Log.back());
  EXPECT_FALSE(f.Search->ChangePending());
}

TEST(SearchEdit, EnterDeliversAPendingChangeThenMovesToTheResults)
{
  TSearchForm f;
  f.Search->SetChangeDelay(5000);
  f.Search->SetFocusControl(f.Results);
  f.Type(L'x');
  ASSERT_TRUE(f.Search->ChangePending());
  f.Key(VK_RETURN);
  // At once, with the focus kept; the key goes nowhere else.
  EXPECT_EQ((std::vector<std::string>{"change 'x'"}), f.Log);
  EXPECT_FALSE(f.Search->ChangePending());
  EXPECT_TRUE(f.SearchFocused());
  f.Key(VK_RETURN);
  EXPECT_EQ((std::vector<std::string>{"change 'x'", "result"}), f.Log);
  EXPECT_TRUE(f.ResultsFocused());

  // Without a results control, Enter with nothing pending is the box's ordinary key.
  f.Search->SetFocusControl(nullptr);
  f.Search->SetFocus();
  Application->ProcessMessages();
  f.Log.clear();
  f.Key(VK_RETURN);
  EXPECT_EQ((std::vector<std::string>{"key 13"}), f.Log);
  EXPECT_TRUE(f.SearchFocused());
}

TEST(SearchEdit, EscapeClearsThenLeavesForTheResultsOrTheForm)
{
  TSearchForm f;
  f.Search->SetChangeDelay(5000);
  f.Type(L'a');
  f.Type(L'b');
  // With text: cleared and reported at once; a dialog's Cancel button does not get the key.
  f.Key(VK_ESCAPE);
  EXPECT_EQ("", U8(f.Search->Text()));
  EXPECT_EQ((std::vector<std::string>{"change ''"}), f.Log);
  EXPECT_FALSE(f.Search->ChangePending());
  EXPECT_TRUE(f.SearchFocused());

  // Empty and without results control: the key is the form's.
  f.Log.clear();
  f.Key(VK_ESCAPE);
  EXPECT_EQ((std::vector<std::string>{"cancel button"}), f.Log);
  EXPECT_TRUE(f.SearchFocused());

  // Empty with a results control: the focus goes there as it is, not to a search result.
  f.Log.clear();
  f.Search->SetFocusControl(f.Results);
  f.Key(VK_ESCAPE);
  EXPECT_TRUE(f.Log.empty()) << f.Log.front();
  EXPECT_TRUE(f.ResultsFocused());
}

TEST(SearchEdit, DownMovesToTheResultsAndPassesTheKeyOn)
{
  TSearchForm f;
  f.Search->SetFocusControl(f.Results);
  f.Key(VK_DOWN);
  EXPECT_EQ((std::vector<std::string>{"result", "key 40", "inner 40"}), f.Log);
  EXPECT_TRUE(f.ResultsFocused());

  // A results control that cannot take the focus leaves the box as it is.
  f.Search->SetFocus();
  Application->ProcessMessages();
  f.Results->SetEnabled(false);
  f.Log.clear();
  f.Key(VK_DOWN);
  f.Key(VK_RETURN);
  EXPECT_FALSE(f.Logged("result"));
  EXPECT_TRUE(f.SearchFocused());
}

TEST(SearchEdit, ClearButtonShowsWithTextAndClearsAtOnce)
{
  TSearchForm f;
  f.Search->SetChangeDelay(5000);
  TVYREditButton* clear = f.Search->CancelButton();
  ASSERT_NE(nullptr, clear);
  EXPECT_EQ(clear, f.Search->Buttons()->Items(0));
  EXPECT_EQ("", U8(clear->Caption()));
  EXPECT_FALSE(clear->Visible());
  const int32_t emptyWidth = f.Search->InnerEdit()->Width();

  f.Type(L'q');
  EXPECT_TRUE(clear->Visible());
  // The typing room makes way for the button.
  const TRect bounds = clear->SubClass()->Bounds;
  EXPECT_GT(bounds.Width(), 0);
  EXPECT_LT(f.Search->InnerEdit()->Width(), emptyWidth);
  EXPECT_LE(f.Search->InnerEdit()->Left() + f.Search->InnerEdit()->Width(), bounds.Left);

  const TPoint center((bounds.Left + bounds.Right) / 2, (bounds.Top + bounds.Bottom) / 2);
  PostMessageW(f.Search->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(center.X, center.Y));
  PostMessageW(f.Search->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(center.X, center.Y));
  Application->ProcessMessages();
  EXPECT_EQ("", U8(f.Search->Text()));
  EXPECT_EQ((std::vector<std::string>{"change ''"}), f.Log);
  EXPECT_FALSE(f.Search->ChangePending());
  EXPECT_FALSE(clear->Visible());
  EXPECT_EQ(emptyWidth, f.Search->InnerEdit()->Width());

  // A text set by the program shows and hides it the same way.
  f.Search->SetText(L"z");
  EXPECT_TRUE(clear->Visible());
  f.Search->SetText(String());
  EXPECT_FALSE(clear->Visible());
  // Clearing an empty box reports nothing.
  f.Log.clear();
  f.Search->CancelSearch();
  EXPECT_TRUE(f.Log.empty());
}
