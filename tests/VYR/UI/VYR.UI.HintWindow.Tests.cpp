// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.Graphics.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"

#include <dwmapi.h>
#include <vector>

namespace
{
// A hint window whose measured size the test decides.
class TFixedSizeHintWindow : public TVYRHintWindow
{
  VYR_CLASS(TFixedSizeHintWindow, TVYRHintWindow)
public:
  using TVYRHintWindow::TVYRHintWindow;
  // 19 high here is not the height on the screen: showing the window adds 4 pixels, so the tests
  // below expect a window of 66 x 23.
  TRect CalcHintRect(int32_t, const String&, void*) override { return TRect(0, 0, 66, 19); }
};
VYR_IMPLEMENT_CLASS(TFixedSizeHintWindow, TVYRHintWindow)

struct TVersionScope
{
  explicit TVersionScope(const TVYROSVersion& AVersion) { vyOSSetVersionOverride(&AVersion); }
  // Null is passed, not an earlier override, so a scope opened inside another would end the outer
  // one's effect too. The tests open them one after the other.
  ~TVersionScope() { vyOSSetVersionOverride(nullptr); }
};

struct TWineScope
{
  // The override gets the address of the member, which lives exactly as long as the scope, and not
  // that of the parameter, which is gone once the constructor returns.
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};

// The text's size as the text layout measures it with the font.
TSize MeasuredText(TFont* AFont, const String& AText, int32_t AMaxWidth)
{
  // The layout works on a copy of the font, so measuring leaves the window's own font as it was.
  TFreeGuard<TFont> font(New<TFont>());
  font->Assign(AFont);
  TFreeGuard<TVYRTextLayout> layout(New<TVYRTextLayout>(font.Get()));
  layout->SetOptions(tloUnboundedHeight | tloWordWrap);
  // The width is what limits the text. The height of 2 is a placeholder that goes with
  // tloUnboundedHeight above.
  layout->SetBounds(TRect(0, 0, AMaxWidth, 2));
  layout->SetText(AText, TVYRTextFormatSettings::Formatted());
  // Calculate has to run before MeasureSize, with bounds, options and text already set.
  layout->Calculate(MeasureCanvas());
  return layout->MeasureSize();
}

bool Visible(TWinControl* AWindow)
{
  // HandleAllocated is asked before Handle, so a window without a handle counts as hidden and a
  // mere query does not touch its handle. Null counts as hidden as well, which lets callers pass a
  // controller's missing hint window.
  return AWindow && AWindow->HandleAllocated() && IsWindowVisible(AWindow->Handle());
}

// A controller whose owner control is a panel on an active form.
class TProbeController : public TVYRHintController
{
  VYR_CLASS(TProbeController, TVYRHintController)
public:
  // Null stands for a controller without an owner control, one of the conditions under which no
  // hint may start.
  TControl* OwnerControl = nullptr;
  // When set, new hint windows start at this PPI, as one made on another monitor does.
  int32_t WindowPPI = 0;
  using TVYRHintController::CanShowHint;

protected:
  TControl* GetOwnerControl() override { return OwnerControl; }
  TVYRHintWindow* CreateHintWindow() override
  {
    TVYRHintWindow* window = TVYRHintController::CreateHintWindow();
    // 0 leaves the window at the PPI the base class gave it.
    if (WindowPPI)
      window->ScaleForPPI(WindowPPI);
    return window;
  }
};
VYR_IMPLEMENT_CLASS(TProbeController, TVYRHintController)

struct TControllerScope
{
  // Members are initialised in the order they are declared, so the form has to come before the
  // panel that takes it as its owner.
  TForm* Form = New<TForm>(nullptr, 0);
  TCustomControl* Panel = New<TCustomControl>(Form);
  TProbeController* Controller = New<TProbeController>();
  // The hide pause belongs to the whole application. Tests change it freely because the destructor
  // puts this value back.
  int32_t SavedHidePause = Application->HintHidePause();

  TControllerScope()
  {
    Form->SetBounds(200, 200, 300, 200);
    Panel->SetBounds(10, 10, 200, 100);
    Panel->SetParent(Form);
    Controller->OwnerControl = Panel;
    Form->Show();
    SetForegroundWindow(Form->Handle());
    // A hint needs an active form, and activation arrives through messages, so the constructor
    // pumps them for up to 10 seconds until the form reports it.
    EXPECT_TRUE(PumpUntil([this] { return Form->Active(); }, 10000)) << "the form becomes active";
  }
  // The controller goes first because it still points to the panel, and the panel goes with the
  // form that owns it. Nothing here frees the panel itself.
  ~TControllerScope()
  {
    Application->SetHintHidePause(SavedHidePause);
    Controller->Free();
    Form->Free();
  }
  // A copy would free the same form and controller a second time.
  TControllerScope(const TControllerScope&) = delete;
  TControllerScope& operator=(const TControllerScope&) = delete;

  static TVYRHintData Data(const String& AText, int32_t ADelay)
  {
    // The other fields keep their defaults. With ScreenBounds left alone, the hint is placed by
    // the mouse point given to Update.
    TVYRHintData data;
    data.Text = AText;
    data.DelayBeforeShow = ADelay;
    return data;
  }
  bool Shown() const { return Visible(Controller->HintWindow()); }
};
} // namespace

TEST(HintData, ResetAndEquality)
{
  TVYRHintData data;
  EXPECT_EQ(hwhaLeft, data.AlignHorz);
  EXPECT_EQ(hwvaOver, data.AlignVert);
  // The default delay is read from the application's setting, so the test compares with that and
  // not with a fixed number.
  EXPECT_EQ(Application->HintPause(), data.DelayBeforeShow);
  TVYRHintData other = data;
  EXPECT_TRUE(data == other);
  other.ScreenBounds = TRect(0, 0, 1, 1);
  EXPECT_TRUE(data != other);
  other = data;
  other.TextFont = L"Tahoma";
  EXPECT_TRUE(data != other);
  // The font name is the one difference left at this point, so equality after Reset shows that it
  // went back to its default.
  other.Reset();
  EXPECT_TRUE(data == other);
}

TEST(HintWindow, IsTheMeasuredTextWithItsPadding)
{
  TFreeGuard<TVYRHintWindow> window(New<TVYRHintWindow>(nullptr));
  const String text = L"A hint with [b]bold[/b] words";
  const TSize at96 = MeasuredText(window->Font(), text, 600);
  ASSERT_GT(at96.cx, 0);
  EXPECT_EQ(Text(TRect(0, 0, at96.cx + 16, at96.cy + 6)), Text(window->CalcHintRect(600, text, nullptr)))
      << "8 and 5 pixels on each side, 4 less in height";
  // This is the rectangle CalcHintRect gave, moved to (100, 100). Its height is the text plus 6,
  // and the window ends up at the text plus 10.
  window->ActivateHint(TRect(100, 100, 100 + at96.cx + 16, 100 + at96.cy + 6), text);
  EXPECT_TRUE(Visible(window.Get()));
  EXPECT_EQ(at96.cx + 16, window->Width());
  EXPECT_EQ(at96.cy + 10, window->Height()) << "the window takes the 4 pixels back";
  EXPECT_EQ(U8(text), U8(window->Caption()));

  window->Hide();
  EXPECT_FALSE(Visible(window.Get()));
  window->ScaleForPPI(144);
  EXPECT_EQ(144, window->CurrentPPI());
  EXPECT_EQ(144, window->Style()->TargetDPI());
  EXPECT_EQ(144, window->TextLayout()->TargetDPI()) << "point sizes of the markup follow the window";
  // The window's font is read again after the scaling, so the expected size comes from the
  // enlarged font and not from the first one multiplied.
  const TSize at144 = MeasuredText(window->Font(), text, 600);
  EXPECT_GT(at144.cx, at96.cx) << "the font grew with the DPI";
  // The width padding is 16 x 1.5 = 24. The height fits a padding of 5 x 1.5 = 7.5 rounded up to 8
  // on both sides, less the same 4 pixels as at 96: 2 x 8 - 4 = 12.
  EXPECT_EQ(Text(TRect(0, 0, at144.cx + 24, at144.cy + 12)), Text(window->CalcHintRect(600, text, nullptr)));
}

TEST(HintWindow, FloatHintsStandBesideTheirRectangle)
{
  TFreeGuard<TFixedSizeHintWindow> window(New<TFixedSizeHintWindow>(nullptr));
  // With a window 66 wide, left gives 100 - 8 = 92, centre gives 100 + (100 - 66) / 2 = 117 and
  // right gives 200 - 66 = 134, flush with the rectangle's right edge.
  const TRect owner(100, 100, 200, 120);
  struct TCase
  {
    TVYRHintWindowHorzAlignment Horz;
    TVYRHintWindowVertAlignment Vert;
    TPoint TopLeft;
  } cases[] = {
      {hwhaLeft, hwvaAbove, TPoint(92, 71)},
      {hwhaCenter, hwvaOver, TPoint(117, 98)},
      {hwhaRight, hwvaBelow, TPoint(134, 126)},
      {hwhaLeft, hwvaBelow, TPoint(92, 126)},
  };
  // With a window 23 high, above gives 100 - 6 - 23 = 71, over gives (100 + 120 - 23) / 2 = 98
  // rounded down, and below gives 120 + 6 = 126.
  for (const TCase& c : cases)
  {
    window->Hide();
    window->ShowFloatHint(L"Float", owner, c.Horz, c.Vert);
    EXPECT_EQ(Text(TRect(c.TopLeft.X, c.TopLeft.Y, c.TopLeft.X + 66, c.TopLeft.Y + 23)), Text(window->BoundsRect()))
        << c.Horz << ", " << c.Vert;
  }
  window->Hide();
  // Given a point and no rectangle, the hint puts its top left corner exactly there, without the
  // gaps of 8 and 6.
  window->ShowFloatHint(L"Float", TPoint(300, 310));
  EXPECT_EQ(Text(TRect(300, 310, 366, 333)), Text(window->BoundsRect()));

  // Beside a control: its client rectangle on the screen.
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  form->SetBounds(300, 300, 200, 150);
  form->Show();
  // The origin is asked from the form once it is shown, since the frame and caption put the client
  // area at an offset from the bounds set above.
  const TPoint origin = form->ClientToScreen(TPoint(0, 0));
  window->Hide();
  window->ShowFloatHint(L"Float", form.Get(), hwhaLeft, hwvaBelow);
  EXPECT_EQ(Text(TPoint(origin.X - 8, origin.Y + form->ClientHeight() + 6)), Text(window->BoundsRect().TopLeft()));
}

TEST(HintWindow, StaysOnItsMonitor)
{
  TFreeGuard<TFixedSizeHintWindow> window(New<TFixedSizeHintWindow>(nullptr));
  // The edges come from the monitor that holds the screen's origin, so the cases fit whatever
  // resolution the test machine has.
  const TRect monitor = MonitorGet(TPoint(0, 0))->BoundsRect();
  const TSize cursor = MouseCursorSize();
  const TPoint savedCursor = Mouse->CursorPos();
  // The guard puts the user's cursor back on every way out of the test.
  TLeaveGuard restore([&] { Mouse->SetCursorPos(savedCursor); });
  struct TCase
  {
    const char* Name;
    TRect Rect;
    TPoint Cursor;
    TPoint Expected;
  } cases[] = {
      {"past the right edge", TRect(monitor.Right - 10, 50, monitor.Right + 56, 69), TPoint(5, 5), TPoint(monitor.Right - 66, 50)},
      {"past the left edge", TRect(monitor.Left - 30, 50, monitor.Left + 36, 69), TPoint(5, 5), TPoint(monitor.Left, 50)},
      {"past the bottom: above the cursor", TRect(300, monitor.Bottom - 10, 366, monitor.Bottom + 9), TPoint(300, 500),
          TPoint(300, 500 - cursor.cy / 2 - 23)},
      {"above the cursor, but not above the monitor", TRect(300, monitor.Bottom - 10, 366, monitor.Bottom + 9),
          TPoint(300, monitor.Top + 3), TPoint(300, monitor.Top)},
  };
  // In the bottom cases the place depends on the cursor. With a cursor 32 high at y = 500 the top
  // is 500 - 16 - 23 = 461. With the cursor 3 pixels below the monitor's top the same sum lands
  // above the monitor, so the top edge wins.
  for (const TCase& c : cases)
  {
    // The cursor has to be in place before ActivateHint, which looks at it when the hint would
    // pass the bottom.
    Mouse->SetCursorPos(c.Cursor);
    window->Hide();
    window->ActivateHint(c.Rect, L"Edge");
    EXPECT_EQ(Text(c.Expected), Text(window->BoundsRect().TopLeft())) << c.Name;
  }
}

TEST(HintWindow, MouseAndRegion)
{
  TFreeGuard<TVYRHintWindow> window(New<TVYRHintWindow>(nullptr));
  window->ShowFloatHint(L"Wheel", TPoint(100, 100));
  ASSERT_TRUE(Visible(window.Get()));
  // The point is in screen coordinates and lies 10 pixels inside the window shown at (100, 100).
  EXPECT_EQ(HTTRANSPARENT, window->Perform(WM_NCHITTEST, 0, MAKELPARAM(110, 110))) << "the mouse goes through";
  window->SetHitTest(true);
  EXPECT_EQ(HTCLIENT, window->Perform(WM_NCHITTEST, 0, MAKELPARAM(110, 110)));
  // SendMessageW returns after the window has handled the wheel, so the result can be checked
  // without pumping messages.
  SendMessageW(window->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(110, 110));
  EXPECT_FALSE(Visible(window.Get())) << "the wheel hides the hint";
  const TRect bounds = window->BoundsRect();
  // Showing the same text at the same point again must give the same bounds: the 4 extra pixels of
  // height may not add up from one showing to the next.
  window->ShowFloatHint(L"Wheel", TPoint(100, 100));
  EXPECT_EQ(Text(bounds), Text(window->BoundsRect()));

  // Rounded corners with their region before Windows 8, square ones from then on.
  struct TCase
  {
    TVYROSVersion Version;
    int32_t Radius;
  } cases[] = {{{6, 1, 7601}, 3}, {{6, 2, 9200}, 0}, {{10, 0, 19045}, 0}};
  for (const TCase& c : cases)
  {
    // The override is set before the window is made, so its style is built under the version of
    // this case.
    TVersionScope version(c.Version);
    TFreeGuard<TVYRHintWindow> styled(New<TVYRHintWindow>(nullptr));
    EXPECT_EQ(c.Radius, styled->Style()->Radius()) << c.Version.Major << "." << c.Version.Minor;
    HRGN region = styled->Style()->CreateRegion(TRect(0, 0, 50, 20));
    // Square corners need no region, and CreateRegion says so with null.
    EXPECT_EQ(c.Radius > 0, region != nullptr);
    if (region)
    {
      RECT box;
      GetRgnBox(region, &box);
      // A rounded region leaves out the last column and row of the rectangle it is made from
      // (the system's rule for elliptic regions).
      EXPECT_EQ(Text(TRect(1, 1, 49, 19)), Text(TRect(box)));
      // (1, 1) lies inside the bounding box checked above, so it can be outside the region just
      // because of the rounding.
      EXPECT_FALSE(PtInRegion(region, 1, 1)) << "the corner is rounded off";
      EXPECT_TRUE(PtInRegion(region, 25, 1)) << "the top edge starts at 1";
      // The region has been handed to no window, so the test has to delete it.
      DeleteObject(region);
    }
    styled->ShowFloatHint(L"Corners", TPoint(200, 200));
    // GetWindowRgn copies into a region that already exists, hence the empty one. It returns ERROR
    // when the window has no region, which is what the square styles are expected to give.
    HRGN windowRegion = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(c.Radius > 0, GetWindowRgn(styled->Handle(), windowRegion) != ERROR);
    DeleteObject(windowRegion);
  }
}

TEST(HintWindow, PaintsTheStyle)
{
  TFreeGuard<TVYRHintWindow> window(New<TVYRHintWindow>(nullptr));
  // Both content colours are the same, so a background pixel is lime wherever it is read, whatever
  // gradient the style would draw between them.
  window->Style()->ColorContent1()->SetAsColor(clLime);
  window->Style()->ColorContent2()->SetAsColor(clLime);
  window->Style()->ColorBorder()->SetAsColor(clRed);
  window->Style()->ColorText()->SetAsColor(clBlue);
  window->ShowFloatHint(L"MMMMMMMM", TPoint(100, 100));
  TFreeGuard<TBitmap> bitmap(New<TBitmap>(window->Width(), window->Height()));
  bitmap->SetPixelFormat(pf24bit);
  window->PaintTo(bitmap->Canvas()->Handle(), 0, 0);
  HDC dc = bitmap->Canvas()->Handle();
  // GDI may hold drawing calls back in a batch. The flush completes them before the pixels are
  // read.
  GdiFlush();
  EXPECT_EQ(clRed, TColor(GetPixel(dc, window->Width() / 2, 0))) << "the border";
  // x = 3 lies past the border and within the 8 pixels of padding, where no text is drawn.
  EXPECT_EQ(clLime, TColor(GetPixel(dc, 3, window->Height() / 2))) << "the background beside the text";
  bool blueText = false;
  for (int32_t x = 8; x < window->Width() - 8 && !blueText; ++x)
    for (int32_t y = 5; y < window->Height() - 5 && !blueText; ++y)
    {
      // Smoothed edges blend into the background; the strokes' cores are the text colour.
      COLORREF c = GetPixel(dc, x, y);
      blueText = GetBValue(c) > 200 && GetRValue(c) < 60 && GetGValue(c) < 60;
    }
  EXPECT_TRUE(blueText) << "the text in the style's colour";

  // A bold block stays in its block: the rest of the text keeps the window font and fits the
  // measured window, painted again and again.
  window->Hide();
  window->ShowFloatHint(L"Plain [b]bold[/b] plain plain plain", TPoint(100, 100));
  // The second round shows whether the first paint left bold set in the layout's font.
  for (int32_t i = 0; i < 2; ++i)
  {
    // The bitmap still has the size of the first text. That does not matter here, since the checks
    // read the layout and not the pixels.
    window->PaintTo(bitmap->Canvas()->Handle(), 0, 0);
    EXPECT_FALSE(window->TextLayout()->Font()->Style().Contains(fsBold)) << "paint " << i;
    EXPECT_FALSE(window->TextLayout()->Truncated()) << "paint " << i;
    EXPECT_EQ(1, window->TextLayout()->GetRowCount()) << "paint " << i;
  }
}

TEST(HintController, ShowsOverItsOwnerOnlyWhereTheSystemDrawsIt)
{
  {
    // Under Wine the answer is no even for a version that gives yes elsewhere. The inner block
    // ends both overrides before the next ones are set.
    TWineScope wine(true);
    TVersionScope version({10, 0, 19045});
    EXPECT_FALSE(TVYRHintController::CanShowHintOverOwner());
  }
  TWineScope wine(false);
  // This stays FALSE if the call below fails. Of the versions in the table, 6.1 is the one whose
  // result follows the real composition state of the machine.
  BOOL composition = FALSE;
  DwmIsCompositionEnabled(&composition);
  struct TCase
  {
    TVYROSVersion Version;
    bool Expected;
  } cases[] = {{{10, 0, 19045}, true}, {{6, 2, 9200}, true}, {{6, 0, 6002}, true}, {{6, 1, 7601}, composition != FALSE},
      {{5, 1, 2600}, false}};
  for (const TCase& c : cases)
  {
    TVersionScope version(c.Version);
    EXPECT_EQ(c.Expected, TVYRHintController::CanShowHintOverOwner()) << c.Version.Major << "." << c.Version.Minor;
  }
}

TEST(HintController, ShowsNothingWithoutWhatAHintNeeds)
{
  TControllerScope scope;
  TObject* object = scope.Panel;
  const TPoint point(250, 250);
  struct TCase
  {
    const char* Name;
    // Break takes away one condition and Mend puts it back, so each case fails for a single
    // reason.
    std::function<void()> Break;
    std::function<void()> Mend;
  } cases[] = {
      {"no owner control", [&] { scope.Controller->OwnerControl = nullptr; }, [&] { scope.Controller->OwnerControl = scope.Panel; }},
      {"hints off", [] { Application->SetShowHint(false); }, [] { Application->SetShowHint(true); }},
      {"a menu loop runs", [] { ++vyMenusActivePopupCount; }, [] { --vyMenusActivePopupCount; }},
      {"an inactive form",
          [&] {
            // Activation messages still waiting are handled first, as they could otherwise make
            // the form active again after the message sent below.
            Application->ProcessMessages();
            scope.Form->Perform(WM_ACTIVATE, WA_INACTIVE, 0);
          },
          [&] { scope.Form->Perform(WM_ACTIVATE, WA_ACTIVE, 0); }},
  };
  for (const TCase& c : cases)
  {
    c.Break();
    // A delay of a second keeps a wrongly started timer enabled until the checks, which run at
    // once and pump no messages.
    scope.Controller->Update(object, point, TControllerScope::Data(L"Tip", 1000));
    EXPECT_EQ(nullptr, scope.Controller->HintObject()) << c.Name;
    EXPECT_FALSE(scope.Controller->PauseTimer()->Enabled()) << c.Name;
    c.Mend();
    // Cancel brings the controller back to rest, so nothing from one case reaches the next.
    scope.Controller->Cancel();
  }
  scope.Controller->Update(object, point, TControllerScope::Data(L"", 1000));
  EXPECT_FALSE(scope.Controller->PauseTimer()->Enabled()) << "empty text";
  scope.Controller->Update(nullptr, point, TControllerScope::Data(L"Tip", 1000));
  EXPECT_FALSE(scope.Controller->PauseTimer()->Enabled()) << "no object";

  // With everything in place the delay starts.
  scope.Controller->Update(object, point, TControllerScope::Data(L"Tip", 1000));
  EXPECT_EQ(object, scope.Controller->HintObject());
  EXPECT_TRUE(scope.Controller->PauseTimer()->Enabled());
  EXPECT_EQ(1000u, scope.Controller->PauseTimer()->Interval());
  // A plain controller never shows a hint: it has no owner control.
  TFreeGuard<TVYRHintController> plain(New<TVYRHintController>());
  // The panel, the point and the text are those that worked above, so the missing owner control
  // alone stops this one.
  plain->Update(object, point, TControllerScope::Data(L"Tip", 0));
  EXPECT_FALSE(plain->PauseTimer()->Enabled());
}

TEST(HintController, ShowsAfterTheDelayAndHidesAgain)
{
  TControllerScope scope;
  TObject* object = scope.Panel;
  TVYRHintController* controller = scope.Controller;

  // Delay 0 shows on the next tick, at the mouse point below the cursor.
  controller->Update(object, TPoint(250, 260), TControllerScope::Data(L"First", 0));
  // Even a delay of 0 goes through the timer, with an interval of 1. The hint therefore cannot
  // appear inside Update, and the next line finds nothing shown yet.
  EXPECT_EQ(1u, controller->PauseTimer()->Interval());
  EXPECT_FALSE(scope.Shown());
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  EXPECT_EQ(TVYRHintController::hcsShown, controller->State());
  EXPECT_EQ(Text(TPoint(250, 260 + Screen->CursorHeightMargin())), Text(controller->HintWindow()->BoundsRect().TopLeft()));
  EXPECT_NE(nullptr, controller->WatchTimer());

  // A moved point hides the hint and starts the delay again.
  const DWORD moved = GetTickCount();
  controller->Update(object, TPoint(251, 260), TControllerScope::Data(L"First", 150));
  // The old window and its watch timer are gone as soon as Update returns, before the new delay
  // has run.
  EXPECT_EQ(nullptr, controller->HintWindow());
  EXPECT_EQ(nullptr, controller->WatchTimer());
  EXPECT_EQ(TVYRHintController::hcsWaiting, controller->State());
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  // The bound is 130 and not 150 because GetTickCount moves in steps of about 10 to 16 ms. The
  // unsigned subtraction also stays right when the counter wraps.
  EXPECT_GE(GetTickCount() - moved, 130u) << "shown after the delay";

  // The same point and data change nothing.
  TVYRHintWindow* window = controller->HintWindow();
  controller->Update(object, TPoint(251, 260), TControllerScope::Data(L"First", 150));
  // The same pointer shows that the window was kept and not hidden and made anew.
  EXPECT_EQ(window, controller->HintWindow());

  // A shown hint hides after the hide pause.
  controller->Cancel();
  Application->SetHintHidePause(150);
  TVYRHintData data = TControllerScope::Data(L"Second", 0);
  // With a rectangle in the data the hint is placed by it, and the point (1, 1) passed to Update
  // has no say: 320 + 6 gives the top of 326 checked below.
  data.ScreenBounds = TRect(300, 300, 400, 320);
  data.AlignVert = hwvaBelow;
  // The hide pause is measured from the request: a loaded machine may notice the showing late,
  // and a time taken then could make the pause look shorter than it was.
  const DWORD asked = GetTickCount();
  controller->Update(object, TPoint(1, 1), data);
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  EXPECT_EQ(326, controller->HintWindow()->Top()) << "below its rectangle";
  ASSERT_TRUE(PumpUntil([&] { return controller->HintWindow() == nullptr; }, 10000));
  EXPECT_GE(GetTickCount() - asked, 130u);
}

TEST(HintController, TheHintDatasFontIsAppliedOnceAtTheDpiOfItsPlace)
{
  TControllerScope scope;
  const TRect place(300, 300, 400, 320);
  // The expected DPI is that of the monitor at the hint's place, so the test holds on a scaled
  // display as well.
  const int32_t dpi = vyGetTargetDPI(place.TopLeft());
  // A window made at twice the DPI of the place: its rescale must leave the given font alone.
  scope.Controller->WindowPPI = dpi * 2;
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  // At 96 DPI the window starts at 192. Were the font set before the window is scaled down to 96,
  // the -16 would shrink to -8, so it has to be applied after the scaling.
  font->SetHeight(-16);
  TVYRHintData data = TControllerScope::Data(L"A clipped caption", 0);
  data.ScreenBounds = place;
  data.AlignVert = hwvaBelow;
  data.TextFont = vyFontToString(font.Get());
  scope.Controller->Update(scope.Panel, TPoint(1, 1), data);
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  EXPECT_EQ(dpi, scope.Controller->HintWindow()->CurrentPPI());
  EXPECT_EQ(-16, scope.Controller->HintWindow()->Font()->Height()) << "the height the data gives, not rescaled";
}

TEST(HintController, HidesOnceItsFormIsNoLongerActive)
{
  TControllerScope scope;
  TVYRHintController* controller = scope.Controller;
  // A minute is far longer than the 10 seconds waited below, so the hide pause cannot be what
  // hides the hint.
  Application->SetHintHidePause(60000);
  // The count is taken before Update, so a difference later on comes from a timer created or freed
  // by the hint.
  const int32_t timers = LiveObjects(L"TVYRTimer");
  controller->Update(scope.Panel, TPoint(250, 260), TControllerScope::Data(L"Watched", 0));
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  EXPECT_EQ(timers + 1, LiveObjects(L"TVYRTimer")) << "the watch timer";

  // Another window takes the activation: the watch timer's tick hides the hint and frees
  // itself on the way.
  TTestWindow other(TRect(600, 600, 700, 700));
  other.Activate();
  ASSERT_TRUE(PumpUntil([&] { return controller->HintWindow() == nullptr; }, 10000));
  EXPECT_FALSE(scope.Form->Active());
  EXPECT_EQ(nullptr, controller->WatchTimer());
  EXPECT_EQ(timers, LiveObjects(L"TVYRTimer"));
  // The timer was freed during its own tick. Pumping a little longer handles whatever messages
  // were still on their way to it.
  PumpFor(50);

  // A hint window freed by someone else is forgotten.
  SetForegroundWindow(scope.Form->Handle());
  // The form has to be active again before Update, or the request would be dropped as in the test
  // of the missing conditions.
  ASSERT_TRUE(PumpUntil([&] { return scope.Form->Active(); }, 10000));
  controller->Update(scope.Panel, TPoint(252, 260), TControllerScope::Data(L"Watched", 0));
  ASSERT_TRUE(PumpUntil([&] { return scope.Shown(); }, 10000));
  controller->HintWindow()->Free();
  // The controller must drop its pointer when the window goes, otherwise the scope's destructor
  // would leave it working with a freed window.
  EXPECT_EQ(nullptr, controller->HintWindow());
  EXPECT_EQ(nullptr, controller->WatchTimer());
}
