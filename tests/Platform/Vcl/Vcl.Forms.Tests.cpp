// Test resource: desktop
#include "TestUtils.h"
#include "ChildTestRun.h"
#include "HeldKeys.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <memory>

namespace
{
// The test display is one 1920x1080 monitor; the system metrics say what the primary one is.
TRect PrimaryBounds()
{
  // The primary monitor's top left corner is the origin of the virtual screen, so its size alone
  // gives the rectangle.
  return TRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// Shared edges count as inside, so a rectangle contains itself; a work area as large as its
// monitor passes.
bool Contains(const TRect& AOuter, const TRect& AInner)
{
  return AInner.Left >= AOuter.Left && AInner.Top >= AOuter.Top && AInner.Right <= AOuter.Right && AInner.Bottom <= AOuter.Bottom;
}
} // namespace

TEST(ScreenMonitors, ListTheSystemsMonitorsWithStableObjects)
{
  ASSERT_NE(nullptr, Screen);
  int32_t count = Screen->MonitorCount();
  ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), count);
  int32_t primaries = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    TMonitor* monitor = Screen->Monitors(i);
    ASSERT_NE(nullptr, monitor);
    EXPECT_EQ(i, monitor->MonitorNum());
    // Adds 1 for a primary monitor and 0 for another, so the sum must end at 1.
    primaries += monitor->Primary();
    TRect bounds = monitor->BoundsRect();
    // Compared as text so that a failure prints both rectangles.
    EXPECT_EQ(Text(bounds), Text(TRect(monitor->Left(), monitor->Top(), monitor->Left() + monitor->Width(), monitor->Top() + monitor->Height())));
    EXPECT_TRUE(Contains(bounds, monitor->WorkareaRect()));
    // Needed besides Contains, since an all-zero rectangle would pass as lying inside the primary
    // monitor.
    EXPECT_FALSE(monitor->WorkareaRect() == TRect());
  }
  EXPECT_EQ(1, primaries);

  // Enumerating again keeps the objects of the monitors still attached.
  TMonitor* first = Screen->Monitors(0);
  EXPECT_EQ(count, Screen->MonitorCount());
  // Compares pointers, not values: callers may hold on to a TMonitor between two calls.
  EXPECT_EQ(first, Screen->Monitors(0));

  // Valid indexes run from 0 to count - 1; the values just outside both ends raise, and the
  // message names the index.
  ExpectRaises<EListError>([] { Screen->Monitors(-1); }, L"List index out of bounds (-1)");
  ExpectRaises<EListError>([count] { Screen->Monitors(count); }, L"List index out of bounds (" + IntToStr(count) + L")");
}

TEST(ScreenMonitors, PrimaryMonitorHoldsTheOriginAndTheScreenMetrics)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  ASSERT_NE(nullptr, primary);
  EXPECT_TRUE(primary->Primary());
  EXPECT_EQ(Text(PrimaryBounds()), Text(primary->BoundsRect()));
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(Text(TRect(work)), Text(primary->WorkareaRect()));
  // The screen's own work area is that of the primary monitor, the one SPI_GETWORKAREA reports.
  EXPECT_EQ(Text(TRect(work)), Text(Screen->WorkAreaRect()));
  TRect desktop = Screen->DesktopRect();
  // The desktop spans the monitors together, so it must hold the primary one; with a single
  // monitor the two are equal.
  EXPECT_TRUE(Contains(desktop, primary->BoundsRect()));
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), desktop.Width());
}

TEST(ScreenMonitors, MonitorOfPointAndRectangleFollowsTheDefaultRule)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  // Far outside the desktop, so the answer depends on the default rule alone.
  const TPoint farAway(100000, 100000);
  const TRect farRect(100000, 100000, 100100, 100100);
  struct
  {
    TMonitorDefaultTo Default;
    TMonitor* Expected; // for the place on no monitor
  } cases[] = {{mdNearest, primary}, {mdNull, nullptr}, {mdPrimary, primary}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.Default));
    EXPECT_EQ(primary, Screen->MonitorFromPoint(TPoint(100, 100), c.Default));
    // The rectangle straddles the origin and only its 50 by 50 lower right quarter is on the
    // monitor. That overlap is enough for a match, even with mdNull.
    EXPECT_EQ(primary, Screen->MonitorFromRect(TRect(-50, -50, 50, 50), c.Default));
    EXPECT_EQ(c.Expected, Screen->MonitorFromPoint(farAway, c.Default));
    EXPECT_EQ(c.Expected, Screen->MonitorFromRect(farRect, c.Default));
  }
}

TEST(ScreenMonitors, MonitorOfWindow)
{
  TMonitor* primary = Screen->PrimaryMonitor();
  TTestWindow onScreen(TRect(10, 10, 210, 110));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(onScreen.Handle(), mdNull));
  // A real window that lies off the desktop: it has a valid handle but no monitor under it.
  TTestWindow offScreen(TRect(100000, 100000, 100100, 100100));
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(offScreen.Handle(), mdNull));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(offScreen.Handle(), mdNearest));

  // A window that does not exist is on no monitor.
  HWND gone;
  {
    // The window dies at the end of this block, so the handle kept outside names a window that is
    // gone.
    TTestWindow w(TRect(0, 0, 10, 10));
    gone = w.Handle();
  }
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(gone, mdNull));
  EXPECT_EQ(nullptr, Screen->MonitorFromWindow(nullptr, mdNull));
  // The default rule holds for a missing window too: nearest and primary both give the primary
  // monitor, and mdNull gives null.
  EXPECT_EQ(primary, Screen->MonitorFromWindow(nullptr, mdNearest));
  EXPECT_EQ(primary, Screen->MonitorFromWindow(gone, mdPrimary));
}

// ---------------------------------------------------------------------------------------------
// Forms and the application

namespace
{
// Turns edges into a position and a size: the default (100, 100, 400, 300) gives a form of 300 by
// 200. The form has no owner, so the caller must free it.
TForm* NewForm(const TRect& ABounds = TRect(100, 100, 400, 300))
{
  // With 0 as the second argument the constructor does not look for a form resource.
  TForm* form = New<TForm>(nullptr, 0);
  form->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  return form;
}

// A control whose click handler can be made to raise.
class TClickPanel : public TCustomControl
{
  VYR_CLASS(TClickPanel, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  std::vector<UINT> Seen;
  void WndProc(TMessage& AMessage) override
  {
    // Recorded before the message is handled, so a message whose handler raises is listed as well.
    Seen.push_back(AMessage.Msg);
    TCustomControl::WndProc(AMessage);
  }
};
VYR_IMPLEMENT_CLASS_F(TClickPanel, TCustomControl, &ComponentFactory<TClickPanel>)

// Runs the loop until the condition holds or a second has passed.
template <class F>
bool PumpUntil(F ACondition)
{
  DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20
  // ticks.
  while (!ACondition() && GetTickCount() - start < 1000)
  {
    Application->ProcessMessages();
    Sleep(1);
  }
  // Asked once more so that a condition met by the last round still counts. The condition
  // therefore runs again after it held and must bear being repeated.
  return ACondition();
}
} // namespace

TEST(FormModal, ShowModalRunsUntilModalResultAndDisablesTheOtherWindows)
{
  TForm* other = NewForm(TRect(0, 0, 200, 100));
  TFreeGuard<TForm> freeOther(other);
  other->Show();
  TForm* dialog = NewForm();
  TFreeGuard<TForm> freeDialog(dialog);

  int32_t begins = 0, ends = 0;
  Application->OnModalBegin = [&](TObject*) { ++begins; };
  Application->OnModalEnd = [&](TObject*) { ++ends; };
  // The handlers refer to locals of this test, so they must come off the application however the
  // test ends.
  TLeaveGuard unhook([] {
    Application->OnModalBegin = nullptr;
    Application->OnModalEnd = nullptr;
  });
  // These start at values opposite to the expected ones, so the checks fail if the posted message
  // is not handled.
  int32_t levelInside = -1;
  bool otherEnabledInside = true;
  bool visibleInside = false;
  // A handler posted before the call ends the modal loop.
  TWndMethod old = dialog->WindowProc();
  // Takes over the dialog's window procedure: the private message is answered here and the others
  // go on to the old procedure.
  dialog->SetWindowProc([&](TMessage& AMessage) {
    if (AMessage.Msg == WM_APP + 1)
    {
      levelInside = Application->ModalLevel();
      otherEnabledInside = IsWindowEnabled(other->Handle());
      visibleInside = dialog->Visible();
      // Ends the loop inside ShowModal, which then returns this value.
      dialog->SetModalResult(mrOk);
      return;
    }
    old(AMessage);
  });
  // Posted before ShowModal because that call blocks; the message waits in the queue until the
  // modal loop takes it.
  PostMessageW(dialog->Handle(), WM_APP + 1, 0, 0);
  EXPECT_EQ(mrOk, dialog->ShowModal());
  EXPECT_EQ(1, levelInside);
  EXPECT_FALSE(otherEnabledInside);
  EXPECT_TRUE(visibleInside);
  // The other window must be enabled again and the level back at 0, or the rest of the program
  // would stay locked.
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_EQ(1, begins);
  EXPECT_EQ(1, ends);

  // A visible form cannot be made modal.
  dialog->Show();
  // The form must be hidden before ShowModal, which is why it is hidden again before the next
  // round.
  ExpectRaises<EInvalidOperation>([&] { dialog->ShowModal(); }, L"Cannot make a visible window modal");
  dialog->Hide();

  // OnCloseQuery may refuse: the loop goes on until the result stands.
  int32_t asked = 0;
  // The first question gives 1 > 1 and refuses, the second 2 > 1 and agrees.
  dialog->OnCloseQuery = [&](TObject*, bool& ACanClose) { ACanClose = ++asked > 1; };
  dialog->SetWindowProc([&](TMessage& AMessage) {
    if (AMessage.Msg == WM_APP + 1)
    {
      dialog->SetModalResult(mrCancel);
      // The first message carries 0 and posts a second one with 1, which sets the result again
      // after the refusal. The second posts nothing, so the form is asked exactly twice.
      if (AMessage.WParam == 0)
        PostMessageW(dialog->Handle(), WM_APP + 1, 1, 0);
      return;
    }
    old(AMessage);
  });
  PostMessageW(dialog->Handle(), WM_APP + 1, 0, 0);
  EXPECT_EQ(mrCancel, dialog->ShowModal());
  EXPECT_EQ(2, asked);
  // Put back before the test ends: the replacement refers to locals that are gone by the time the
  // guard frees the dialog.
  dialog->SetWindowProc(old);
}

TEST(FormClose, CloseQueryAndTheCloseAction)
{
  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  bool canClose = false;
  TCloseAction action = caHide;
  // Captured by reference, like the action below, so the test steers the handlers by changing the
  // two variables between calls.
  form->OnCloseQuery = [&](TObject*, bool& ACanClose) { ACanClose = canClose; };
  form->OnClose = [&](TObject*, TCloseAction& AAction) {
    EXPECT_EQ(caHide, AAction) << "the default action";
    AAction = action;
  };
  form->Show();
  form->Close();
  EXPECT_TRUE(form->Visible()) << "refused by OnCloseQuery";
  canClose = true;
  // With caNone the query agrees but the close action leaves the form as it is, still visible.
  action = caNone;
  form->Close();
  EXPECT_TRUE(form->Visible());
  action = caHide;
  form->Close();
  EXPECT_FALSE(form->Visible());

  // caFree: the form goes once the loop takes the posted release.
  form->Show();
  action = caFree;
  bool destroyed = false;
  form->OnDestroy = [&](TObject*) { destroyed = true; };
  // Closes through the window message this time. The release is only posted, so the form must
  // still exist when the call returns.
  SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(destroyed);
  // The form will free itself, so the guard has to let go before the loop runs; otherwise the form
  // would be freed twice.
  free.Release();
  EXPECT_TRUE(PumpUntil([&] { return destroyed; }));
}

TEST(FormClose, AFreedFormLeavesTheScreen)
{
  // The focused button goes with the form; the focus its window hands back to the form's window
  // while the form goes must not make the freed form active again.
  TForm* form = NewForm();
  form->Show();
  TButton* button = New<TButton>(form);
  button->SetBounds(0, 0, 80, 24);
  button->SetParent(form);
  button->SetFocus();
  // Without the focus on the button the checks after Free would prove nothing.
  ASSERT_EQ(button, Screen->ActiveControl());
  // Freed directly while visible and focused; no guard holds it, as that would free it a second
  // time.
  form->Free();
  EXPECT_EQ(nullptr, Screen->ActiveForm());
  EXPECT_EQ(nullptr, Screen->ActiveControl());
}

TEST(FormApplication, ExceptionsFromHandlersReachOnExceptionAndTheLoopGoesOn)
{
  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  TClickPanel* panel = New<TClickPanel>(form);
  panel->SetBounds(0, 0, 100, 100);
  panel->SetParent(form);
  std::vector<String> errors;
  TObject* sender = nullptr;
  Application->OnException = [&](TObject* ASender, const Exception& E) {
    // The sender is the control whose handler raised, not the form or the application.
    sender = ASender;
    errors.push_back(E.Message());
  };
  TLeaveGuard unhook([] { Application->OnException = nullptr; });
  panel->OnClick = [](TObject*) { throw EInvalidArgument(L"broken handler"); };
  form->Show();
  HWND wnd = panel->Handle();
  // Button down and up inside the panel make a click. They are posted so that the application's
  // loop dispatches them and has to deal with the exception.
  PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  // A marker behind the click: once it appears in Seen, the loop has gone on past the exception.
  PostMessageW(wnd, WM_APP + 2, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return std::find(panel->Seen.begin(), panel->Seen.end(), WM_APP + 2) != panel->Seen.end(); }))
      << "the message after the failed one is still handled";
  // Stops the test here when nothing was reported, since errors[0] is read next.
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(L"broken handler", errors[0]);
  EXPECT_EQ(panel, sender);
  // Aborts are silent.
  panel->OnClick = [](TObject*) { Abort(); };
  // Sent rather than posted, so the click is over when the second call returns and the count can
  // be checked at once. It stays at 1 because Abort reports nothing.
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(1u, errors.size());
}

TEST(FormApplication, RunShowsTheMainFormAndEndsWithIt)
{
  TForm* main = nullptr;
  // Fills the variable it is given. The application owns the form and takes the first one made
  // this way as its main form.
  Application->CreateForm(main);
  ASSERT_NE(nullptr, main);
  // Frees the form and clears the main form, so later tests do not find a pointer to it.
  TLeaveGuard reset([&] {
    main->Free();
    Application->SetMainForm(nullptr);
  });
  EXPECT_EQ(main, Application->MainForm());
  EXPECT_EQ(Application, main->Owner());
  TForm* second = nullptr;
  Application->CreateForm(second);
  EXPECT_EQ(main, Application->MainForm()) << "only the first form becomes the main form";
  second->Free();

  bool shown = false;
  main->OnShow = [&](TObject*) {
    shown = true;
    // Closing the main form ends the application.
    PostMessageW(main->Handle(), WM_CLOSE, 0, 0);
  };
  // Returns only when the loop ends, which the message posted from OnShow brings about.
  Application->Run();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Application->Terminated());
}

// A visible main form stays where it stands when the application's loop starts: it is not raised
// over the form above it, and the active window stays active. An application runs its loop once,
// so the case runs in a child process of this program.
TEST(FormApplication, RunLeavesAVisibleMainFormWhereItStands)
{
  wchar_t self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  // The process id keeps test programs that run at the same time from sharing one report file.
  const String report = String(temp) + L"quvo-run-main-form-" + std::to_wstring(GetCurrentProcessId()) + L".xml";
  TLeaveGuard removeReport([&] { DeleteFileW(report.c_str()); });
  // The prefix DISABLED_ makes GoogleTest pass over the case in an ordinary run, so it is asked
  // for by its full name.
  RunChildTest(self, L"FormApplication.DISABLED_RunWithAVisibleMainForm", report, nullptr);
}

// Run by the test above in a process of its own.
TEST(FormApplication, DISABLED_RunWithAVisibleMainForm)
{
  // Whether AWindow lies above ABelow in the z-order.
  auto IsAbove = [](HWND AWindow, HWND ABelow) {
    // GW_HWNDNEXT steps down the z-order, so meeting ABelow on the way means it lies lower. The
    // walk ends with null at the bottom, and a window is not above itself.
    for (HWND w = GetWindow(AWindow, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
      if (w == ABelow)
        return true;
    return false;
  };
  TForm* main = nullptr;
  Application->CreateForm(main);
  ASSERT_NE(nullptr, main);
  TLeaveGuard reset([&] {
    main->Free();
    Application->SetMainForm(nullptr);
  });
  main->SetBounds(100, 100, 300, 200);
  main->Show();
  // Overlaps the main form and is shown after it, so it starts out on top.
  TForm* other = NewForm(TRect(150, 150, 450, 350));
  TFreeGuard<TForm> freeOther(other);
  other->Show();
  Application->ProcessMessages();
  ASSERT_TRUE(IsAbove(other->Handle(), main->Handle()));
  // Whatever window is active now must still be the active one inside the loop.
  const HWND active = GetActiveWindow();

  int32_t shows = 0;
  // Hooked after the form was shown, so it counts only a show made by Run; the expected count is
  // 0.
  main->OnShow = [&](TObject*) { ++shows; };
  bool stillBelow = false;
  HWND activeInLoop = nullptr;
  // The state is read here because the loop is running and both windows still exist. The close
  // action is left at its default.
  main->OnClose = [&](TObject*, TCloseAction&) {
    stillBelow = IsAbove(other->Handle(), main->Handle());
    activeInLoop = GetActiveWindow();
  };
  // Waiting in the queue before Run starts, since Run blocks and needs something to end it.
  PostMessageW(main->Handle(), WM_CLOSE, 0, 0);
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(stillBelow) << "the main form was raised over the form above it";
  EXPECT_EQ(active, activeInLoop) << "the main form took the activation";
  EXPECT_EQ(0, shows);
}

TEST(FormScale, ScaleForPPIScalesTheClientAreaAndTheControls)
{
  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  form->SetClientWidth(200);
  form->SetClientHeight(100);
  TCustomControl* child = New<TCustomControl>(form);
  child->SetBounds(10, 10, 100, 20);
  // The child keeps a font of its own, so its height has to be scaled for itself and not through
  // the form's font.
  child->SetParentFont(false);
  child->Font()->SetHeight(-12);
  child->SetParent(form);
  // The figures below assume a start at 96; from another value the factor would not be 1.5.
  ASSERT_EQ(96, form->CurrentPPI());

  // 144 / 96 is 1.5: the client area goes from 200 by 100 to 300 by 150, the child from (10, 10,
  // 110, 30) to (15, 15, 165, 45) and the font height from -12 to -18.
  form->ScaleForPPI(144);
  EXPECT_EQ(144, form->CurrentPPI());
  EXPECT_EQ(144, form->PixelsPerInch());
  EXPECT_EQ(144, child->CurrentPPI());
  EXPECT_EQ(300, form->ClientWidth());
  EXPECT_EQ(150, form->ClientHeight());
  EXPECT_EQ(Text(TPoint(100, 100)), Text(form->BoundsRect().TopLeft())) << "a top-level form stays where it is";
  EXPECT_EQ(Text(TRect(15, 15, 165, 45)), Text(child->BoundsRect()));
  EXPECT_EQ(-18, child->Font()->Height());
  form->ScaleForPPI(72);
  EXPECT_EQ(144, form->CurrentPPI()) << "below 96 is refused";
}

TEST(FormStream, ReadsAFormWithItsControlsFromAComponentStream)
{
  // The stream names its controls by class, so the reader needs these classes registered to make
  // them.
  RegisterClass(TCustomControl::StaticClass());
  RegisterClass(TClickPanel::StaticClass());
  TLeaveGuard unregister([] {
    UnRegisterClass(TCustomControl::StaticClass());
    UnRegisterClass(TClickPanel::StaticClass());
  });
  // The stream is an object of the class library and goes through Free, hence the deleter of its
  // own.
  std::unique_ptr<TMemoryStream, void (*)(TMemoryStream*)> stream(New<TMemoryStream>(), [](TMemoryStream* S) { S->Free(); });
  {
    // The source lives only in this block, so what is checked below can come from the stream
    // alone.
    TForm* source = NewForm();
    TFreeGuard<TForm> free(source);
    source->SetName(L"Designed");
    source->SetCaption(L"Designed form");
    source->SetClientWidth(240);
    source->SetClientHeight(120);
    source->SetPosition(poScreenCenter);
    TCustomControl* top = New<TCustomControl>(source);
    top->SetName(L"TopPanel");
    top->SetBounds(0, 0, 240, 30);
    top->SetAlign(alTop);
    top->SetParent(source);
    TClickPanel* inner = New<TClickPanel>(source);
    inner->SetName(L"Inner");
    inner->SetBounds(200, 90, 30, 20);
    // Tied to the right and bottom edges, so the control moves with them instead of growing.
    inner->SetAnchors({akRight, akBottom});
    inner->SetParent(source);
    inner->SetHint(L"tip");
    inner->SetShowHint(true);
    // A reference from the form to one of its controls; reading must lead it to the new control of
    // that name.
    source->SetActiveControl(inner);
    TWriter writer(stream.get());
    writer.WriteRootComponent(source);
  }
  // Writing left the position at the end, so the stream is rewound before reading.
  stream->SetPosition(0);
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  ReadComponentFromStream(stream.get(), form);
  EXPECT_EQ(L"Designed", form->Name());
  EXPECT_EQ(L"Designed form", form->Caption());
  EXPECT_EQ(poScreenCenter, form->Position());
  EXPECT_EQ(240, form->ClientWidth());
  // Stops here if a control is missing; the checks that follow use both.
  ASSERT_EQ(2, form->ControlCount());
  auto* top = dynamic_cast<TCustomControl*>(form->FindComponent(L"TopPanel"));
  auto* inner = dynamic_cast<TClickPanel*>(form->FindComponent(L"Inner"));
  ASSERT_NE(nullptr, top);
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(form, top->Parent());
  EXPECT_EQ(alTop, top->Align());
  // Left 200 and top 90 with a size of 30 by 20 give the right edge 230 and the bottom edge 110.
  EXPECT_EQ(Text(TRect(200, 90, 230, 110)), Text(inner->BoundsRect()));
  EXPECT_EQ(L"tip", inner->Hint());
  EXPECT_TRUE(inner->ShowHint());
  EXPECT_EQ(inner, form->ActiveControl());
  // The anchors work from the streamed places.
  form->SetClientWidth(260);
  // The client width grew from 240 to 260. The right anchor carries Left from 200 to 220, and the
  // top-aligned panel fills the new width.
  EXPECT_EQ(220, inner->Left());
  EXPECT_EQ(260, top->Width());

  // A truncated stream gives a reading error; the form stays usable and aligns again.
  int64_t size = stream->Size();
  // One cut falls well inside the stream, the other three bytes before its end, so even a nearly
  // whole stream must raise.
  for (int64_t cut : {size / 3, size - 3})
  {
    SCOPED_TRACE(cut);
    stream->SetPosition(0);
    std::unique_ptr<TMemoryStream, void (*)(TMemoryStream*)> part(New<TMemoryStream>(), [](TMemoryStream* S) { S->Free(); });
    // Copies the first bytes into a stream of its own, so that reading runs into a real end of
    // data.
    part->CopyFrom(stream.get(), cut);
    part->SetPosition(0);
    TForm* broken = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> freeBroken(broken);
    EXPECT_THROW(ReadComponentFromStream(part.get(), broken), EReadError);
    // The failed read must take back its hold on alignment, or controls added later would not be
    // placed.
    EXPECT_FALSE(broken->AlignDisabled());
    TCustomControl* added = New<TCustomControl>(broken);
    added->SetAlign(alTop);
    added->SetParent(broken);
    EXPECT_EQ(broken->ClientWidth(), added->Width()) << "aligned at once";
    // The loading state must be gone too, although the read broke off.
    EXPECT_FALSE(broken->ComponentState().Contains(csLoading));
  }
}

namespace
{
// Adds nothing to TForm but a class name, and no form resource of that name exists.
class TResourcelessForm : public TForm
{
  VYR_CLASS(TResourcelessForm, TForm)
public:
  using TForm::TForm;
};
VYR_IMPLEMENT_CLASS_F(TResourcelessForm, TForm, &ComponentFactory<TResourcelessForm>)
} // namespace

TEST(FormStream, ResourceFormsAndRefusedSettings)
{
  // A form class of its own reads its form resource; without one it cannot be made, and
  // leaves nothing behind in the screen's list.
  int32_t forms = Screen->FormCount();
  // The constructor raises after the form has begun to exist, so the count below checks that its
  // entry is gone from the screen.
  ExpectRaises<EResNotFound>([] { New<TResourcelessForm>(nullptr); }, L"Resource TResourcelessForm not found");
  EXPECT_EQ(forms, Screen->FormCount());
  // TForm itself can be made without a resource; the demand concerns classes derived from it.
  TForm* plain = New<TForm>(nullptr);
  EXPECT_EQ(forms + 1, Screen->FormCount());
  plain->Free();
  // The extra 0 skips the resource, so even this class can be made.
  TResourcelessForm* empty = New<TResourcelessForm>(nullptr, 0);
  TFreeGuard<TResourcelessForm> free(empty);
  ExpectRaises<EInvalidOperation>([&] { empty->SetFormStyle(fsMDIForm); }, L"Multiple-document forms are not supported");
  // Has neither owner nor parent, so it does not belong to the form and cannot become its active
  // control.
  TCustomControl* outside = New<TCustomControl>(nullptr);
  TFreeGuard<TCustomControl> freeOutside(outside);
  ExpectRaises<EInvalidOperation>([&] { empty->SetActiveControl(outside); }, L"Cannot focus a disabled or invisible window");
}

namespace
{
// A panel on AForm that shows the hint "Short|Long help".
TClickPanel* NewHintPanel(TForm* AForm)
{
  // The form owns the panel and is its parent, so callers need not free it.
  TClickPanel* panel = New<TClickPanel>(AForm);
  panel->SetBounds(10, 10, 100, 50);
  panel->SetParent(AForm);
  panel->SetHint(L"Short|Long help");
  panel->SetShowHint(true);
  return panel;
}
} // namespace

TEST(FormHint, HintShowCarriesTheHintInformation)
{
  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  TClickPanel* panel = NewHintPanel(form);
  form->Show();
  Application->ProcessMessages();
  THintInfo seen;
  TWndMethod old = panel->WindowProc();
  // Stands in for the panel's own answer to CM_HINTSHOW, where LParam points to the hint
  // information the application is about to use.
  panel->SetWindowProc([&](TMessage& AMessage) {
    if (AMessage.Msg == CM_HINTSHOW)
    {
      auto* info = reinterpret_cast<THintInfo*>(AMessage.LParam);
      // Copied before the text is changed, so the checks see what the application passed in and
      // the window shows what came back.
      seen = *info;
      info->HintStr = L"Changed";
      return;
    }
    old(AMessage);
  });
  TPoint point = panel->ClientToScreen(TPoint(20, 15));
  // Shows the hint for a screen point at once, without the mouse or the pause.
  Application->ActivateHint(point);
  EXPECT_EQ(panel, seen.HintControl);
  EXPECT_EQ(THintWindow::StaticClass(), seen.HintWindowClass);
  // Only the part before the bar is shown as the hint; "Long help" is left out.
  EXPECT_EQ(L"Short", seen.HintStr);
  // The position arrives in the panel's own coordinates, so the screen point is back at (20, 15).
  // The rectangle is the panel's whole area.
  EXPECT_EQ(Text(TPoint(20, 15)), Text(seen.CursorPos));
  EXPECT_EQ(Text(TRect(0, 0, 100, 50)), Text(seen.CursorRect));
  EXPECT_EQ(Application->HintHidePause(), seen.HideTimeout);
  ASSERT_NE(nullptr, Application->HintWindow());
  EXPECT_TRUE(IsWindowVisible(Application->HintWindow()->Handle()));
  EXPECT_EQ(L"Changed", Application->HintWindow()->Caption());
  // Switching hints off drops the window.
  Application->SetShowHint(false);
  EXPECT_EQ(nullptr, Application->HintWindow());
  // Switched on again, since the setting belongs to the application and would outlast this test.
  Application->SetShowHint(true);
  // The replacement refers to locals that go before the form does.
  panel->SetWindowProc(old);
}

TEST(FormHint, ACustomHintShowsInPlaceOfTheStandardWindow)
{
  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  TClickPanel* panel = NewHintPanel(form);
  auto* custom = New<TCustomHint>(form);
  form->SetCustomHint(custom);
  // The panel has no custom hint set, so it answers with the one of its form.
  ASSERT_EQ(custom, panel->CustomHint()) << "taken from the form";
  form->Show();
  Application->ProcessMessages();
  // Starts from a state without a hint, so what shows next comes from ActivateHint.
  Application->CancelHint();
  const TPoint point = panel->ClientToScreen(TPoint(20, 15));

  // Title and description come from the control's hint while the custom hint has none.
  Application->ActivateHint(point);
  EXPECT_EQ(custom, Application->ActiveCustomHint());
  ASSERT_TRUE(custom->Showing());
  ASSERT_NE(nullptr, custom->HintWindow());
  EXPECT_TRUE(IsWindowVisible(custom->HintWindow()->Handle()));
  // The short part becomes the title and the long part the description, joined by a line break.
  EXPECT_EQ(L"Short\r\nLong help", custom->HintWindow()->Caption());
  // Asks for the handle last: Handle would make a window that does not exist yet, and the test
  // would change what it looks at.
  EXPECT_TRUE(Application->HintWindow() == nullptr || !Application->HintWindow()->HandleAllocated() ||
              !IsWindowVisible(Application->HintWindow()->Handle()))
      << "the standard window stays hidden";
  Application->CancelHint();
  EXPECT_FALSE(custom->Showing());
  EXPECT_EQ(nullptr, Application->ActiveCustomHint());

  custom->SetTitle(L"Title");
  custom->SetDescription(L"Description");
  Application->ActivateHint(point);
  // Texts set on the custom hint itself go before those of the control.
  EXPECT_EQ(L"Title\r\nDescription", custom->HintWindow()->Caption());
  // Freed while it shows: the application lets go of it.
  custom->Free();
  // Both the application and the form must drop their pointers, or the next hint would use a freed
  // object.
  EXPECT_EQ(nullptr, Application->ActiveCustomHint());
  EXPECT_EQ(nullptr, panel->CustomHint());
  Application->CancelHint();
}

TEST(FormWindow, PlacementOwnerAndWindowStyles)
{
  // Centred on the work area when it first shows; fully visible afterwards.
  TForm* form = NewForm(TRect(0, 0, 300, 200));
  TFreeGuard<TForm> free(form);
  form->SetPosition(poScreenCenter);
  form->Show();
  TRect work = Screen->PrimaryMonitor()->WorkareaRect();
  // On a work area of 1920 by 1040 at the origin, (1920 - 300) / 2 gives 810 and (1040 - 200) / 2
  // gives 420.
  EXPECT_EQ(work.Left + (work.Width() - 300) / 2, form->Left());
  EXPECT_EQ(work.Top + (work.Height() - 200) / 2, form->Top());
  // Leaves only 100 by 50 on the work area, so the form hangs out to the right and at the bottom.
  form->SetBounds(work.Right - 100, work.Bottom - 50, 300, 200);
  form->MakeFullyVisible();
  // The form is moved, not shrunk: it keeps 300 by 200 and ends flush with the lower right corner.
  EXPECT_EQ(Text(TRect(work.Right - 300, work.Bottom - 200, work.Right, work.Bottom)), Text(form->BoundsRect()));

  // A popup parent owns the window; stay-on-top and the border style reach the window.
  TForm* popup = NewForm(TRect(10, 10, 200, 100));
  TFreeGuard<TForm> freePopup(popup);
  TCustomControl* child = New<TCustomControl>(popup);
  child->SetParent(popup);
  popup->SetPopupParent(form);
  // Setting a popup parent switches the mode to explicit by itself.
  EXPECT_EQ(pmExplicit, popup->PopupMode());
  EXPECT_EQ(form->Handle(), GetWindow(popup->Handle(), GW_OWNER));
  popup->SetFormStyle(fsStayOnTop);
  popup->SetBorderStyle(bsDialog);
  // Read after the style changes, because they can make the window anew and an older handle would
  // be stale.
  HWND wnd = popup->Handle();
  EXPECT_TRUE(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongW(wnd, GWL_STYLE) & WS_THICKFRAME);
  EXPECT_EQ(wnd, GetParent(child->Handle())) << "children follow a window made again";
  // Freeing the popup parent leaves the popup without one.

  {
    TForm* parent = NewForm();
    popup->SetPopupParent(parent);
    // The popup must hear of the parent's end, or it would keep a pointer to a freed form.
    parent->Free();
    EXPECT_EQ(nullptr, popup->PopupParent());
  }

  form->SetWindowState(wsMaximized);
  EXPECT_EQ(wsMaximized, form->WindowState());
  EXPECT_TRUE(IsZoomed(form->Handle()));
  form->SetWindowState(wsNormal);
  EXPECT_EQ(wsNormal, form->WindowState());
}

TEST(FormHint, HintShowsAfterThePauseAndHidesAfterTheHidePause)
{
  TForm* form = NewForm(TRect(200, 200, 500, 400));
  TFreeGuard<TForm> free(form);
  TClickPanel* panel = New<TClickPanel>(form);
  panel->SetBounds(10, 10, 100, 50);
  panel->SetParent(form);
  panel->SetHint(L"Tip");
  panel->SetShowHint(true);
  form->Show();
  Application->ProcessMessages();
  // The pauses belong to the application, so the old values are kept and put back when the test
  // ends.
  int32_t pause = Application->HintPause(), hidePause = Application->HintHidePause();
  // Both pauses are short enough for PumpUntil, which gives up after a second.
  Application->SetHintPause(20);
  Application->SetHintHidePause(150);
  TLeaveGuard restore([&] {
    Application->SetHintPause(pause);
    Application->SetHintHidePause(hidePause);
    Application->CancelHint();
  });
  TPoint inside = panel->ClientToScreen(TPoint(30, 20));
  // The real cursor and the mouse message below name the same place, (30, 20) on the panel.
  Mouse->SetCursorPos(inside);
  SendMessageW(panel->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  // HandleAllocated comes before Handle, which would otherwise make the window just by being
  // asked.
  auto shown = [] {
    THintWindow* window = Application->HintWindow();
    return window && window->HandleAllocated() && IsWindowVisible(window->Handle());
  };
  // No message has been pumped since the mouse move, so the hint cannot have come up through the
  // loop yet.
  EXPECT_FALSE(shown()) << "not before the pause";
  ASSERT_TRUE(PumpUntil(shown));
  EXPECT_EQ(L"Tip", Application->HintWindow()->Caption());
  EXPECT_TRUE(PumpUntil([&] { return !shown(); })) << "the hide pause ends it";
}

namespace
{
// A system edit as a control of the form: it wants characters, not Enter, Escape or Tab.
class TFormEdit : public TWinControl
{
  VYR_CLASS(TFormEdit, TWinControl)
public:
  using TWinControl::TWinControl;

protected:
  void CreateParams(TCreateParams& AParams) override
  {
    // The inherited call fills in the parameters first; CreateSubClass then bases them on the
    // system's edit.
    TWinControl::CreateParams(AParams);
    CreateSubClass(AParams, L"EDIT");
  }
};
VYR_IMPLEMENT_CLASS(TFormEdit, TWinControl)

class TActionClient : public TGraphicControl
{
  VYR_CLASS(TActionClient, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
};
VYR_IMPLEMENT_CLASS(TActionClient, TGraphicControl)
} // namespace

TEST(FormActions, AShortCutOfTheFormsActionListsComesBeforeTheDialogKeys)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TFormEdit* edits[2];
  for (int i = 0; i < 2; ++i)
  {
    edits[i] = New<TFormEdit>(form);
    // Places the edits at 10 and 40 from the top; made in this order, the first hands the focus to
    // the second on Tab.
    edits[i]->SetBounds(10, 10 + 30 * i, 120, 22);
    edits[i]->SetTabStop(true);
    edits[i]->SetParent(form);
  }
  // The list sits one level down the component tree, as a composite control's own list does.
  TComponent* holder = New<TComponent>(form);
  // The holder, not the form, owns the list, so the form must look below its direct components to
  // find the shortcut.
  TActionList* list = New<TActionList>(holder);
  TAction* open = New<TAction>(holder);
  open->SetActionList(list);
  open->SetShortCut(ShortCut('O', TShiftState{ssCtrl}));
  int opened = 0;
  open->SetOnExecute([&](TObject*) { ++opened; });
  form->Show();
  SetForegroundWindow(form->Handle());
  edits[0]->SetFocus();
  Application->ProcessMessages();
  // The Tab step below starts from this edit, so the test ends here if the focus did not arrive.
  ASSERT_TRUE(edits[0]->Focused());

  {
    // Perform goes past the message queue, so Ctrl has to be held through the key state for the
    // length of this block.
    THeldKeyState ctrl{VK_CONTROL};
    // The result 1 tells that the key was used up, so it does not go on to the edit as well.
    EXPECT_EQ(1, edits[0]->Perform(CN_KEYDOWN, 'O', 0)) << "the key is taken";
  }
  EXPECT_EQ(1, opened);
  {
    // Without Ctrl the edit keeps its letter.
    THeldKeyState none{};
    // The result 0 leaves the key to the edit, and the count below stays at 1.
    EXPECT_EQ(0, edits[0]->Perform(CN_KEYDOWN, 'O', 0));
  }
  EXPECT_EQ(1, opened);

  // A key no list takes still reaches the dialog-key step: Tab moves the focus.
  EXPECT_EQ(1, edits[0]->Perform(CN_KEYDOWN, VK_TAB, 0));
  Application->ProcessMessages();
  // The result alone shows that Tab was taken; the focus on the second edit shows that it did its
  // work.
  EXPECT_TRUE(edits[1]->Focused());
}

TEST(FormActions, IdleTimeUpdatesTheActionsOfVisibleForms)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TActionClient* client = New<TActionClient>(form);
  client->SetParent(form);
  TAction* action = New<TAction>(form);
  bool allowed = true;
  int updates = 0;
  // The handler copies the variable to the action on each update, so the control changes only when
  // an update really runs.
  action->SetOnUpdate([&](TObject*) {
    ++updates;
    action->SetEnabled(allowed);
  });
  client->SetAction(action);
  form->Show();
  Application->ProcessMessages();

  // One idle step at a time: a thread timer ends the idle wait.
  auto idle = [] {
    // HandleMessage waits for a message when nothing is left to do; the timer supplies one after
    // about 20 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
    Application->HandleMessage();
    // Removed after each step, so that no timer messages run on into later code.
    KillTimer(nullptr, timer);
  };
  allowed = false;
  // One step may not be enough, so up to 200 are allowed; the loop stops as soon as the control is
  // disabled.
  for (int i = 0; i < 200 && client->Enabled(); ++i)
    idle();
  EXPECT_FALSE(client->Enabled());

  // A negative delay switches the updates off.
  Application->SetActionUpdateDelay(-1);
  // The delay is a setting of the application and must not stay negative for later tests.
  TLeaveGuard restore([] { Application->SetActionUpdateDelay(0); });
  allowed = true;
  // Counted from here, as the updates before the switch do not matter.
  const int before = updates;
  for (int i = 0; i < 5; ++i)
    idle();
  EXPECT_EQ(before, updates);
  // The variable allows the action again, but with no update run the control keeps its old state.
  EXPECT_FALSE(client->Enabled());
}

TEST(FormActions, MnemonicsOfCaptions)
{
  // A doubled mark is a plain ampersand, so "&&Open" has no mnemonic, while in "&&O&pen" the later
  // single mark chooses P. A mark at the end chooses nothing. The last row pairs a capital
  // Cyrillic letter with its small form, so case is ignored beyond ASCII too.
  const struct
  {
    uint32_t Key;
    const wchar_t* Caption;
    bool Expected;
  } cases[] = {
      {'O', L"&Open", true},
      {'o', L"&Open", true},
      {'P', L"O&pen", true},
      {'O', L"Open", false},
      {'O', L"&&Open", false},
      {'P', L"&&O&pen", true},
      {'N', L"Ope&", false},
      {0x0416, L"&\u0436", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, IsAccel(c.Key, c.Caption)) << StringToUTF8(c.Caption) << " key " << c.Key;
}

// ---------------------------------------------------------------------------------------------
// Menu events, the focused form and the application's hint

namespace
{
// A control that runs the form's menu: it answers SC_KEYMENU with its own result.
class TMenuEventsControl : public TCustomControl
{
  VYR_CLASS(TMenuEventsControl, TCustomControl)
public:
  explicit TMenuEventsControl(TComponent* AOwner) : TCustomControl(AOwner)
  {
    // This style is what tells the form to pass its menu commands to the control.
    SetControlStyle(ControlStyle() + csMenuEvents);
  }
  // Holds the LParam of each system command received, which for SC_KEYMENU is the key.
  std::vector<LPARAM> Keys;
  LRESULT Answer = 1;
  void WndProc(TMessage& AMessage) override
  {
    // Takes system commands of any kind, so one that the form should have kept would show up in
    // Keys.
    if (AMessage.Msg == WM_SYSCOMMAND)
    {
      Keys.push_back(AMessage.LParam);
      AMessage.Result = Answer;
      return;
    }
    TCustomControl::WndProc(AMessage);
  }
};
VYR_IMPLEMENT_CLASS_F(TMenuEventsControl, TCustomControl, &ComponentFactory<TMenuEventsControl>)
} // namespace

TEST(FormMenuEvents, KeyMenuCommandsGoToTheMenuEventsControlFirst)
{
  TFreeGuard<TForm> form(NewForm());
  auto* panel = New<TCustomControl>(form.Get());
  panel->SetParent(form.Get());
  auto* bar = New<TMenuEventsControl>(form.Get());
  // Sits on a panel and not on the form itself, so the form has to search nested controls.
  bar->SetParent(panel);
  form->HandleNeeded();

  // The 1 is the control's Answer, handed back as the result of the form's own message.
  EXPECT_EQ(1, SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_KEYMENU, 'f'));
  ASSERT_EQ(1u, bar->Keys.size());
  EXPECT_EQ('f', bar->Keys[0]);
  // Other commands never reach it.
  SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_SIZE + 9, 0); // an unknown command: no effect
  EXPECT_EQ(1u, bar->Keys.size());
  // A hidden control takes nothing.
  bar->SetVisible(false);
  SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_KEYMENU, 'g');
  // The key 'g' must not be added; the control still exists but is no longer visible.
  EXPECT_EQ(1u, bar->Keys.size());
}

TEST(FormMenuEvents, FocusedFormAndTheCustomFormList)
{
  TFreeGuard<TForm> first(NewForm());
  TFreeGuard<TForm> second(NewForm(TRect(450, 100, 700, 300)));
  auto* edit = New<TCustomEdit>(second.Get());
  edit->SetParent(second.Get());
  second->Show();
  second->SetActiveControl(edit);
  // Another test program may take the front meanwhile: ask again until the form has it.
  const ULONGLONG start = GetTickCount64();
  // Each round asks for the front and then pumps for up to a second; after about five seconds the
  // loop gives up and the check below decides.
  while (GetForegroundWindow() != second->Handle() && GetTickCount64() - start < 5000)
  {
    SetForegroundWindow(second->Handle());
    PumpUntil([&] { return GetForegroundWindow() == second->Handle(); });
  }
  ASSERT_TRUE(PumpUntil([&] { return Screen->FocusedForm() == second.Get(); }));
  EXPECT_EQ(Screen->ActiveForm(), Screen->ActiveCustomForm());
  bool listed = false;
  // The first form has not been shown, yet it must be in the list: the list holds forms that
  // exist, not just visible ones.
  for (int32_t i = 0; i < Screen->CustomFormCount(); ++i)
    listed = listed || Screen->CustomForms(i) == first.Get();
  EXPECT_TRUE(listed);
  // Release takes the form out of the guard, so it is freed here and not again when the test ends.
  second.Release()->Free();
  EXPECT_EQ(nullptr, Screen->FocusedForm());
}

TEST(FormHint, LongHintAndTheApplicationsHint)
{
  const struct
  {
    const wchar_t* Hint;
    const wchar_t* Long;
  } cases[] = {{L"Open|Opens a file", L"Opens a file"}, {L"Open", L"Open"}, {L"", L""}, {L"Short|", L""}, {L"|Long", L"Long"}};
  for (const auto& c : cases)
    EXPECT_EQ(String(c.Long), GetLongHint(c.Hint)) << c.Hint;
  EXPECT_TRUE(Application->HintShortCuts());
  Application->SetHint(L"Opens");
  EXPECT_EQ(String(L"Opens"), Application->Hint());
  // Cleared again, since the hint belongs to the application.
  Application->SetHint(L"");
}

TEST(FormIcon, TheFormsIconOrTheApplicationsReachesTheWindow)
{
  // Asks the window and not the form object, so it shows what really reached the system. Handle
  // makes the window if there is none yet.
  auto bigIcon = [](TForm* AForm) { return reinterpret_cast<HICON>(SendMessageW(AForm->Handle(), WM_GETICON, ICON_BIG, 0)); };
  TFreeGuard<TIcon> saved(New<TIcon>());
  // The icon is assigned to an object of its own, so the saved one outlasts the changes below and
  // can be put back.
  saved->Assign(Application->Icon());
  TLeaveGuard restore([&] { Application->SetIcon(saved.Get()); });
  TCustomForm* oldMain = Application->MainForm();
  TLeaveGuard restoreMain([&] { Application->SetMainForm(oldMain); });

  TForm* form = NewForm();
  TFreeGuard<TForm> free(form);
  form->Handle();
  TFreeGuard<TIcon> icon(New<TIcon>());
  // LoadIcon gives a shared system icon, which must not be destroyed; the copy is one the icon
  // object can own.
  icon->SetHandle(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
  form->SetIcon(icon.Get());
  ASSERT_FALSE(form->Icon()->Empty());
  EXPECT_NE(icon->Handle(), form->Icon()->Handle()) << "the form keeps a copy";
  EXPECT_EQ(form->Icon()->Handle(), bigIcon(form));

  // A main form without an icon of its own shows the application's; a later change follows.
  form->SetIcon(nullptr);
  EXPECT_TRUE(form->Icon()->Empty());
  // Without a main form set to it, a form with no icon leaves the window without one.
  EXPECT_EQ(nullptr, bigIcon(form));
  Application->SetMainForm(form);
  Application->SetIcon(icon.Get());
  ASSERT_FALSE(Application->Icon()->Empty());
  // The form's own icon stays empty; only the window shows the application's.
  EXPECT_EQ(Application->Icon()->Handle(), bigIcon(form));

  // A dialog frame shows none.
  TForm* dialog = NewForm();
  TFreeGuard<TForm> freeDialog(dialog);
  dialog->SetBorderStyle(bsDialog);
  dialog->SetIcon(icon.Get());
  // The dialog has an icon set, so it is the border style that keeps it from the window.
  EXPECT_EQ(nullptr, bigIcon(dialog));
}
