// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "Vcl.Forms.h"

#include <string>
#include <vector>

namespace
{
// A content 1000 px high: the vertical bar is shown in any host lower than that.
class TProbeCompoundContent : public TVYRCompoundControlScrollContainerViewInfo
{
  // The macro registers the class with its base for the library's type information, and
  // VYR_IMPLEMENT_CLASS after the class must name the same pair.
  VYR_CLASS(TProbeCompoundContent, TVYRCompoundControlScrollContainerViewInfo)
public:
  using TVYRCompoundControlScrollContainerViewInfo::TVYRCompoundControlScrollContainerViewInfo;

protected:
  // Replaces the inherited calculation outright, so the content is 50 by 1000 whatever the host's
  // size or DPI.
  void CalculateContentLayout() override { FContentSize = TSize(50, 1000); }
};
VYR_IMPLEMENT_CLASS(TProbeCompoundContent, TVYRCompoundControlScrollContainerViewInfo)

// An engine that records what its host hands it.
class TProbeCompoundEngine : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TProbeCompoundEngine, TVYRCompoundControlSubClass)
public:
  using TVYRCompoundControlSubClass::TVYRCompoundControlSubClass;
  // The style is created with the engine as its owner argument but freed by hand, and this happens
  // while the base part of the engine is still whole.
  ~TProbeCompoundEngine() override { FOwnStyle->Free(); }
  // A style of the engine's own, which reports to it at a new DPI as the engine's styles do.
  TVYRStyleBackground* OwnStyle() const { return FOwnStyle; }
  // The base goes first and the probe's own style second, so that the style's report arrives after
  // the base has done its part. The DPI test relies on that order: a report not gathered into the
  // same batch would show up as a second pass.
  void SetTargetDPI(int32_t AValue) override
  {
    TVYRCompoundControlSubClass::SetTargetDPI(AValue);
    FOwnStyle->SetTargetDPI(AValue);
  }
  // One entry for each pass, so the size of the list is the number of passes. Tests clear it just
  // before the step they want to measure.
  std::vector<TVYRCompoundControlChanges> Processed;
  int32_t ResourceChanges = 0;
  int32_t Presses = 0;
  int32_t Wheels = 0;
  std::vector<TScrollCode> VerticalScrolls;
  std::vector<TGestureEventInfo> Gestures;
  std::vector<TPoint> Popups;
  // Points at a vector local to a test, which is destroyed before the scope that holds the engine.
  // A test that sets it therefore puts it back to null at its end. While null, nothing is
  // recorded.
  std::vector<std::string>* Order = nullptr;
  // Runs in the middle of a mouse press, before the base class handles it.
  std::function<void()> OnPress;
  bool AutoSizes = false;

  // The cast holds because CreateViewInfo below makes no other type.
  TProbeCompoundContent* Content() const { return static_cast<TProbeCompoundContent*>(ViewInfo()); }
  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override
  {
    // Recorded before the base acts on it, so a pass started from within this one would stand
    // after it in the list.
    Processed.push_back(AChanges);
    TVYRCompoundControlSubClass::ProcessChanges(AChanges);
  }
  void ResourceChanged() override
  {
    // Counts the call first and then lets the base do its refresh, so the engine still behaves
    // normally while it is watched.
    ++ResourceChanges;
    TVYRCompoundControlSubClass::ResourceChanged();
  }
  // The base is not called: the code is recorded and the content stays where it is.
  void ScrollVertically(TScrollCode ACode) override { VerticalScrolls.push_back(ACode); }
  // Returning false leaves the size alone. When AutoSizes is on, the answer is the bare content,
  // 100 by 50; adding the padding is left to the control.
  bool CalculateAutoSize(int32_t& AWidth, int32_t& AHeight) override
  {
    if (!AutoSizes)
      return false;
    AWidth = 100;
    AHeight = 50;
    return true;
  }

protected:
  // The engine passes itself as the owner, and the content class gives it the 1000 px height that
  // brings out the vertical bar.
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TProbeCompoundContent>(this); }
  void ProcessMouseDown(TMouseButton AButton, TShiftState AShift) override
  {
    // Counted before OnPress runs, and the base is called after it. A handler that really
    // destroyed the engine would leave that last call working on a dead object, which is why the
    // refused Free matters.
    ++Presses;
    if (OnPress)
      OnPress();
    TVYRCompoundControlSubClass::ProcessMouseDown(AButton, AShift);
  }
  // Only counted, with no call to the base, so a wheel turn does not move the content under the
  // later steps of a test.
  void ProcessMouseWheel(TVYRMouseWheelDirection, TShiftState) override { ++Wheels; }

private:
  // Member initializers run once the base constructor is done. Virtual calls made during base
  // construction do not reach SetTargetDPI above, so that method always finds the style in place.
  TVYRStyleBackground* FOwnStyle = New<TVYRStyleBackground>(static_cast<TPersistent*>(this));
  // The handled flag is left as it came in, so the result the test sees is decided by the
  // control's event.
  void ProcessGesture(const TGestureEventInfo& AEventInfo, bool&) override
  {
    Gestures.push_back(AEventInfo);
    if (Order)
      Order->push_back("engine");
  }
  void ProcessContextPopup(bool&) override
  {
    // The method is given no point, so it reads the one stored in the hit test. The test thereby
    // also checks that the hit test was brought up to date before this call.
    Popups.push_back(HitTest()->HitPoint());
    if (Order)
      Order->push_back("engine");
  }
};
VYR_IMPLEMENT_CLASS(TProbeCompoundEngine, TVYRCompoundControlSubClass)

class TProbeCompound : public TVYRCompoundControl
{
  VYR_CLASS(TProbeCompound, TVYRCompoundControl)
public:
  using TVYRCompoundControl::TVYRCompoundControl;
  // Valid because CreateSubClass below makes no other type.
  TProbeCompoundEngine* Engine() const { return static_cast<TProbeCompoundEngine*>(SubClass()); }
  // Changes the DPI of the control alone, without scaling the form around it.
  void TargetDPI(int32_t AValue) { SetTargetDPI(AValue); }
  // What the window procedure hands on for a decoded gesture.
  bool Gesture(const TGestureEventInfo& AEventInfo)
  {
    // Starts as false, so a true result can only come from whoever took the gesture.
    bool handled = false;
    DoGesture(AEventInfo, handled);
    return handled;
  }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TProbeCompoundEngine>(this); }
};
VYR_IMPLEMENT_CLASS(TProbeCompound, TVYRCompoundControl)

// A shown form with a compound control at (10, 10).
struct TCompoundScope
{
  // Has no owner, so the scope has to free it. The control is owned by the form and goes with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeCompound* Control;

  TCompoundScope()
  {
    Form->SetBounds(100, 100, 500, 400);
    Control = New<TProbeCompound>(Form);
    // Only the position is set, so the control keeps its default size, which the first test
    // checks.
    Control->SetLeft(10);
    Control->SetTop(10);
    Control->SetParent(Form);
    Form->Show();
    // Lets the messages caused by showing the form run before a test starts to count anything.
    Application->ProcessMessages();
  }
  ~TCompoundScope()
  {
    // Simulated presses can leave the mouse captured, so the capture is let go before the windows
    // are destroyed.
    ReleaseCapture();
    Form->Free();
  }
  // A copy would free the same form twice.
  TCompoundScope(const TCompoundScope&) = delete;
  TCompoundScope& operator=(const TCompoundScope&) = delete;

  TProbeCompoundEngine* Engine() const { return Control->Engine(); }
};

// Counts passes, not bits: a pass that carries ABit along with others adds one.
int32_t CountWith(const std::vector<TVYRCompoundControlChanges>& AList, int32_t ABit)
{
  int32_t n = 0;
  for (const TVYRCompoundControlChanges& c : AList)
    n += c.Contains(ABit) ? 1 : 0;
  return n;
}
} // namespace

TEST(CompoundControl, BuiltResizedAndRefreshed)
{
  TCompoundScope scope;
  TProbeCompound* control = scope.Control;
  TProbeCompoundEngine* engine = scope.Engine();
  EXPECT_EQ(320, control->Width());
  EXPECT_EQ(240, control->Height());
  EXPECT_TRUE(control->DoubleBuffered());
  // The full refresh once built: every engine bit, the struct change once.
  ASSERT_FALSE(engine->Processed.empty());
  // The struct change must come exactly once, while viewport and content may come again as the
  // form is shown, hence the looser checks below.
  EXPECT_EQ(1, CountWith(engine->Processed, ccnStruct));
  EXPECT_GE(CountWith(engine->Processed, ccnViewport), 1);
  EXPECT_GE(CountWith(engine->Processed, ccnContent), 1);
  EXPECT_EQ(Text(TRect(0, 0, 320, 240)), Text(engine->Bounds()));

  // A resize gives the engine the client rectangle less the padding; the engine lays out.
  control->Padding()->SetMargins(TRect(4, 6, 8, 10));
  // Drops the passes caused by the new padding, so the layout counted below belongs to the resize.
  engine->Processed.clear();
  control->SetBounds(10, 10, 300, 200);
  // From 300 by 200 with padding 4, 6, 8, 10: the right edge is 300 - 8 = 292 and the bottom edge
  // 200 - 10 = 190.
  EXPECT_EQ(Text(TRect(4, 6, 292, 190)), Text(engine->Bounds()));
  EXPECT_GE(CountWith(engine->Processed, ccnLayout), 1);

  // A font change refreshes the engine's resources.
  engine->ResourceChanges = 0;
  // Adding to the current size makes sure the value really differs, whatever the default font is.
  control->Font()->SetSize(control->Font()->Size() + 3);
  EXPECT_GE(engine->ResourceChanges, 1);

  // Disabled, the engine ignores input.
  control->SetEnabled(false);
  EXPECT_FALSE(engine->EnabledContent());
  // Perform goes straight to the window procedure, past the system's own rule that a disabled
  // window gets no mouse input. It is the engine's own check that is tested here.
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  control->Perform(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(0, engine->Presses);
  control->SetEnabled(true);
  EXPECT_TRUE(engine->EnabledContent());
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  control->Perform(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(1, engine->Presses);

  // Events set on the control are the engine's: it is their Sender.
  TObject* calculated = nullptr;
  // Both start as null, so each comparison below also proves that its event was fired.
  TObject* updated = nullptr;
  control->SetOnCalculated([&](TObject* Sender) { calculated = Sender; });
  control->SetOnUpdateState([&](TObject* Sender) { updated = Sender; });
  control->BeginUpdate();
  control->LayoutChanged();
  control->EndUpdate();
  EXPECT_EQ(engine, calculated);
  EXPECT_EQ(engine, updated);
  // The handlers capture locals that are destroyed before the scope frees the control, so they are
  // taken off while those locals still exist.
  control->SetOnCalculated(nullptr);
  control->SetOnUpdateState(nullptr);

  // The automatic size is the engine's content with padding (and content offset) around it.
  engine->AutoSizes = true;
  control->SetAutoSize(true);
  // The padding set earlier still applies: 100 + 4 + 8 = 112 wide and 50 + 6 + 10 = 66 high.
  EXPECT_EQ(100 + 4 + 8, control->Width());
  EXPECT_EQ(50 + 6 + 10, control->Height());
}

TEST(CompoundControl, ANewDpiIsOnePassOfTheEngine)
{
  TCompoundScope scope;
  TProbeCompoundEngine* engine = scope.Engine();
  int32_t calculated = 0;
  scope.Control->SetOnCalculated([&](TObject*) { ++calculated; });
  // Forgets the passes made while the control was built and shown.
  engine->Processed.clear();
  engine->ResourceChanges = 0;
  // Every style of the engine reports at the new DPI: all of it is one change pass.
  scope.Control->TargetDPI(144);
  EXPECT_GE(engine->ResourceChanges, 1);
  // Exactly one pass, although the base styles and the probe's own style each take the new DPI.
  EXPECT_EQ(1u, engine->Processed.size());
  EXPECT_EQ(1, calculated);
  EXPECT_EQ(144, engine->CurrentDpi());
  EXPECT_EQ(144, engine->StyleHint()->TargetDPI());
  // The extra style must have followed too, or the single pass would prove nothing about its
  // report.
  EXPECT_EQ(144, engine->OwnStyle()->TargetDPI());
  scope.Control->SetOnCalculated(nullptr);
}

TEST(CompoundControl, DoubleBufferedIsPublishedWithTheDefaultOn)
{
  // What a form stream keeps of the control: double buffering only when it was turned off.
  auto written = [](bool ADoubleBuffered) {
    // Declared before the form, so it is freed after it.
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
    // Both owner and parent are the form, so the control is written as a child when the form is
    // the root.
    auto* control = New<TProbeCompound>(form.Get());
    control->SetName(L"Compound");
    control->SetParent(form.Get());
    control->SetDoubleBuffered(ADoubleBuffered);
    TWriter writer(stream.Get());
    writer.WriteRootComponent(form.Get());
    // Copied by length because the stream holds zero bytes. The search below looks for 0x0E, or
    // 14, the length of the name; the longer name has 20 in that place. Its literal is split in
    // two because the D after the escape would otherwise be read as another hex digit.
    const std::string bytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
    // The property's name ends with its length byte's text; "ParentDoubleBuffered" is another.
    return bytes.find("\x0E" "DoubleBuffered") != std::string::npos;
  };
  EXPECT_FALSE(written(true));
  EXPECT_TRUE(written(false));
}

TEST(CompoundControl, WheelScrollAndContextRequests)
{
  TCompoundScope scope;
  TProbeCompound* control = scope.Control;
  TProbeCompoundEngine* engine = scope.Engine();
  const TPoint screen = control->ClientToScreen(TPoint(20, 20));

  // A wheel the control's handler takes never reaches the engine.
  bool take = true;
  // Captures take by reference, so changing the variable later changes the handler's answer.
  control->OnMouseWheelDown = [&](TObject*, TShiftState, const TPoint&, bool& AHandled) { AHandled = take; };
  // The high word carries the turn, -120 stored as 0xFF88, and the low word says that no keys or
  // buttons are down.
  const WPARAM down = MAKEWPARAM(0, static_cast<uint16_t>(-WHEEL_DELTA));
  EXPECT_NE(0, control->Perform(CM_MOUSEWHEEL, down, MAKELPARAM(screen.X, screen.Y)));
  EXPECT_EQ(0, engine->Wheels);
  take = false;
  // The result is nonzero whether the handler or the engine took the wheel, so only the engine's
  // count tells the two cases apart.
  EXPECT_NE(0, control->Perform(CM_MOUSEWHEEL, down, MAKELPARAM(screen.X, screen.Y)));
  EXPECT_EQ(1, engine->Wheels);

  // A system scroll message reaches the engine with its code.
  EXPECT_EQ(1, SendMessageW(control->Handle(), WM_VSCROLL, SB_LINEDOWN, 0));
  ASSERT_EQ(1u, engine->VerticalScrolls.size());
  EXPECT_EQ(scLineDown, engine->VerticalScrolls[0]);

  // Context requests: the engine first, at the client point, then the control's event.
  std::vector<std::string> order;
  engine->Order = &order;
  std::vector<TPoint> popups;
  control->OnContextPopup = [&](TObject*, const TPoint& P, bool&) {
    popups.push_back(P);
    order.push_back("control");
  };
  const TPoint content = TPoint(20, 30);
  // WM_CONTEXTMENU carries screen coordinates, so the client point is converted here and has to
  // come back as (20, 30).
  const TPoint contentScreen = control->ClientToScreen(content);
  SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()),
      MAKELPARAM(contentScreen.X, contentScreen.Y));
  // An lParam of -1 is a request from the keyboard, which has no position. It must arrive as (-1,
  // -1) and not be converted as if it were a screen point.
  SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()), -1);
  ASSERT_EQ(2u, engine->Popups.size());
  EXPECT_EQ(Text(content), Text(engine->Popups[0]));
  EXPECT_EQ(Text(TPoint(-1, -1)), Text(engine->Popups[1]));
  ASSERT_EQ(2u, popups.size());
  EXPECT_EQ(Text(content), Text(popups[0]));
  EXPECT_EQ(Text(TPoint(-1, -1)), Text(popups[1]));
  EXPECT_EQ((std::vector<std::string>{"engine", "control", "engine", "control"}), order);

  // Over an inner bar the engine takes the request: no menu, no event.
  TVYRCompoundControlScrollBarViewInfo* bar = engine->Content()->ScrollBarVert();
  // The content is 1000 px high and the control far lower, so the bar is there; were it hidden,
  // its bounds would be no place to click.
  ASSERT_TRUE(bar->Visible());
  const TRect r = bar->Bounds();
  const TPoint barScreen = control->ClientToScreen(TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  order.clear();
  EXPECT_EQ(1, SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()),
                   MAKELPARAM(barScreen.X, barScreen.Y)));
  EXPECT_TRUE(order.empty());
  engine->Order = nullptr;
}

TEST(CompoundControl, GesturesGoToTheEventThenTheEngine)
{
  TCompoundScope scope;
  TProbeCompound* control = scope.Control;
  TProbeCompoundEngine* engine = scope.Engine();
  std::vector<std::string> order;
  engine->Order = &order;
  bool take = false;
  // Records its turn before answering, so the order is complete for a refused gesture and for a
  // taken one.
  control->OnGesture = [&](TObject*, const TGestureEventInfo&, bool& AHandled) {
    order.push_back("control");
    AHandled = take;
  };
  // A pan of 40 px as the class library decodes it.
  TGestureEventInfo pan;
  pan.GestureID = igiPan;
  pan.Location = TPoint(60, 100);
  pan.Flags = TInteractiveGestureFlags{gfInertia};
  pan.InertiaVector = TPoint(0, 40);
  EXPECT_FALSE(control->Gesture(pan));
  EXPECT_EQ((std::vector<std::string>{"control", "engine"}), order);
  ASSERT_EQ(1u, engine->Gestures.size());
  EXPECT_EQ(igiPan, engine->Gestures[0].GestureID);
  EXPECT_EQ(Text(pan.Location), Text(engine->Gestures[0].Location));
  EXPECT_EQ(Text(pan.InertiaVector), Text(engine->Gestures[0].InertiaVector));
  EXPECT_TRUE(pan.Flags == engine->Gestures[0].Flags);

  take = true;
  order.clear();
  EXPECT_TRUE(control->Gesture(pan));
  EXPECT_EQ((std::vector<std::string>{"control"}), order);
  // Still the one gesture from the first round: a gesture taken by the event goes no further.
  EXPECT_EQ(1u, engine->Gestures.size());
  engine->Order = nullptr;
}

TEST(CompoundControl, FocusInsideAChildWindowCounts)
{
  TCompoundScope scope;
  TProbeCompound* control = scope.Control;
  SetForegroundWindow(scope.Form->Handle());
  // A plain system EDIT window that the class library has no control object for, so its focus can
  // only be traced to the compound control through the window hierarchy.
  TTestWindow edit(TRect(5, 5, 100, 30), control->Handle(), WS_TABSTOP, L"EDIT");
  SetFocus(edit.Handle());
  // The wait asks the system itself, so the checks below do not run before the focus has moved.
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit.Handle(); }, 3000));
  EXPECT_TRUE(control->Focused());
  EXPECT_TRUE(control->Engine()->Focused());
  SetFocus(scope.Form->Handle());
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == scope.Form->Handle(); }, 3000));
  EXPECT_FALSE(control->Focused());
}

TEST(CompoundControl, RefusedFreeInsideAMouseActionRaisesFromFree)
{
  TCompoundScope scope;
  TProbeCompound* control = scope.Control;
  bool raised = false;
  // Called from ProcessMouseDown, so the Free below comes while the engine is still inside its
  // mouse action.
  control->Engine()->OnPress = [&] {
    ExpectRaises<EInvalidOperation>([&] { control->Free(); }, L"TProbeCompoundEngine cannot be destroyed inside mouse action");
    // Set only after the expected exception has been seen, and checked outside, so a handler that
    // was never called fails the test.
    raised = true;
  };
  control->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  control->Perform(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  ASSERT_TRUE(raised);
  // Both are whole and go with the form.
  control->Engine()->OnPress = nullptr;
  EXPECT_EQ(control, control->Engine()->Owner());
  // Uses the control once more, to show that the refused Free took nothing apart.
  control->Invalidate();
}
