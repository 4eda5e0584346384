// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "TestSurface.h"
#include "TestWindow.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ProgressBox.h"
#include "Vcl.Forms.h"

#include <cstdlib>

namespace
{
class TProbeBox : public TVYRProgressBox
{
  VYR_CLASS(TProbeBox, TVYRProgressBox)
public:
  using TVYRProgressBox::TVYRProgressBox;
  using TVYRProgressBox::GetTitle;
};
VYR_IMPLEMENT_CLASS(TProbeBox, TVYRProgressBox)

// A shown white form with two buttons (the second disabled by the host) and a progress box.
struct TBoxForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRButton* First;
  TVYRButton* Second;
  TProbeBox* Box;
  int32_t Progressed = 0, Cancelled = 0, Started = 0, Finished = 0;
  TBoxForm()
  {
    Form->SetBounds(100, 100, 500, 300);
    Form->SetColor(clWhite);
    First = Button(10);
    Second = Button(50);
    // Disabled before any start, so a stop that simply enabled every control would be caught: this
    // button must come back disabled.
    Second->SetEnabled(false);
    Box = New<TProbeBox>(Form);
    Box->SetParent(Form);
    Box->OnProgress = [this](TObject*) { ++Progressed; };
    Box->OnCancel = [this](TObject*) { ++Cancelled; };
    Box->OnStart = [this](TObject*) { ++Started; };
    Box->OnFinish = [this](TObject*) { ++Finished; };
    Form->Show();
    // The focus tests need the form to be the active window, and the messages of showing it must
    // be handled before a test starts.
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
  // The form owns the buttons and the box, so freeing it frees them too.
  ~TBoxForm() { Form->Free(); }
  // The event handlers hold this fixture's address and the destructor frees the form, so a copy
  // would count into the wrong object and free the form twice.
  TBoxForm(const TBoxForm&) = delete;
  TBoxForm& operator=(const TBoxForm&) = delete;

  TVYRButton* Button(int32_t ATop)
  {
    auto* button = New<TVYRButton>(Form);
    button->SetBounds(10, ATop, 100, 25);
    button->SetParent(Form);
    return button;
  }
  // Escape through the application's keyboard routing, to the focused window.
  void Escape()
  {
    // The keys are posted, not sent, because the application routes keys such as Escape in its
    // message loop; a sent message would bypass it. With no focused window in this thread the form
    // takes them.
    HWND target = GetFocus() ? GetFocus() : Form->Handle();
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    Application->ProcessMessages();
  }
};
} // namespace

TEST(ProgressBox, StoppedWithinTheDelayNeverShowsButLocksTheParent)
{
  TBoxForm f;
  // Long enough that a loaded machine still stops within it.
  f.Box->SetDelayShow(2000);
  f.Box->StartProgress(false);
  EXPECT_TRUE(f.Box->InProgress());
  // The lock takes hold at the start, not when the box appears, so the user cannot work in the
  // parent during the delay.
  EXPECT_FALSE(f.First->Enabled());
  EXPECT_FALSE(f.Box->Visible());
  f.Box->Progress(10);
  f.Box->StopProgress();
  EXPECT_TRUE(f.First->Enabled());
  EXPECT_FALSE(f.Second->Enabled()) << "disabled before the start";
  // Waits past the 2000 ms delay: a delay timer that outlived the stop would show the box in this
  // time.
  PumpFor(2300);
  EXPECT_FALSE(f.Box->Visible()) << "the delay timer went with the stop";
  EXPECT_EQ(1, f.Started);
  EXPECT_EQ(1, f.Finished);
  // A stop with nothing running does nothing, so OnFinish fires once for each start.
  f.Box->StopProgress();
  EXPECT_EQ(1, f.Finished) << "nothing runs";

  // Past the delay the box comes up over the whole parent.
  f.Box->SetDelayShow(100);
  f.Box->StartProgress(false);
  EXPECT_TRUE(PumpUntil([&] { return f.Box->Visible(); }, 5000));
  EXPECT_EQ(f.Form->ClientWidth(), f.Box->Width());
  f.Box->StopProgress();
  EXPECT_FALSE(f.Box->Visible());
}

TEST(ProgressBox, ProgressFiresOnRealChangesAndTitlesThePercentage)
{
  TBoxForm f;
  f.Box->SetTextWaitingModeTitle(L"Preparing");
  f.Box->StartProgress(true);
  EXPECT_EQ(L"Preparing", f.Box->GetTitle());
  // A negative value only asks whether to go on: it leaves the waiting mode running and does not
  // fire OnProgress, which is why the count below is 1 after the first 50.
  EXPECT_TRUE(f.Box->Progress(-1)) << "a keep-alive";
  EXPECT_TRUE(f.Box->ProgressBar()->WaitingMode());
  EXPECT_TRUE(f.Box->Progress(50));
  // A step of 0.05 is too small to count as a change, though the call still returns true; 50.2 is
  // far enough to fire again.
  EXPECT_TRUE(f.Box->Progress(50.05f));
  EXPECT_EQ(1, f.Progressed);
  f.Box->Progress(50.2f);
  EXPECT_EQ(2, f.Progressed);

  struct TCase
  {
    int32_t Index, Count;
    const wchar_t* Title;
  } cases[] = {{0, 4, L"25.00% Ready..."}, {3, 4, L"100.00% Ready..."}, {0, 3, L"33.33% Ready..."},
      {0, 0, L"100.00% Ready..."}, {2, -5, L"300.00% Ready..."}};
  for (const TCase& c : cases)
  {
    f.Box->Progress(c.Index, c.Count);
    EXPECT_EQ(c.Title, f.Box->GetTitle()) << c.Index << " of " << c.Count;
  }
  f.Box->StopProgress();
}

TEST(ProgressBox, CancelStopsEveryProgressUntilTheNextStart)
{
  TBoxForm f;
  f.Box->StartProgress(true, TVYRProgressBoxOptions{});
  EXPECT_FALSE(f.Box->ButtonCancel()->Enabled());
  f.Escape();
  EXPECT_EQ(0, f.Cancelled) << "no cancel allowed: Escape does nothing";
  f.Box->StopProgress();

  f.Box->StartProgress(true, TVYRProgressBoxOptions{pboAllowCancel});
  EXPECT_TRUE(f.Box->ButtonCancel()->Enabled());
  EXPECT_TRUE(f.Box->ButtonCancel()->Focused());
  f.Escape();
  EXPECT_EQ(1, f.Cancelled);
  EXPECT_FALSE(f.Box->ButtonCancel()->Enabled());
  // Each form of the call, the keep-alive included, reports the cancel by returning false, so a
  // working loop learns of it whichever one it uses.
  EXPECT_FALSE(f.Box->Progress(60));
  EXPECT_FALSE(f.Box->Progress(-1));
  EXPECT_FALSE(f.Box->Progress(1, 2));
  f.Box->StopProgress();
  EXPECT_FALSE(f.Box->Progress(70)) << "still cancelled until the next start";
  f.Box->StartProgress(true);
  EXPECT_TRUE(f.Box->Progress(70));
  f.Box->StopProgress();
}

TEST(ProgressBox, WaitingCancelReturnsOnceTheOperationStopped)
{
  TBoxForm f;
  // Nothing runs: no wait at all.
  const DWORD start = GetTickCount();
  // With nothing to wait for the call returns true at once, but OnCancel still fires.
  EXPECT_TRUE(f.Box->Cancel(true));
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_EQ(1, f.Cancelled);

  f.Box->StartProgress(true);
  // Plays the operation that notices the cancel and stops 100 ms later. It can only do so if the
  // waiting Cancel lets the timer run in the meantime. Switching itself off first makes it fire
  // once. The guard is declared after the fixture, so the timer is gone before the box its handler
  // uses.
  TFreeGuard<TVYRTimer> stop(New<TVYRTimer>([&](TObject* Sender) {
    static_cast<TVYRTimer*>(Sender)->SetEnabled(false);
    f.Box->StopProgress();
  }, 100u, true, false));
  EXPECT_TRUE(f.Box->Cancel(true)) << "the operation stopped";
  EXPECT_FALSE(f.Box->InProgress());
  EXPECT_EQ(1, f.Finished);

  // Without the wait the operation may still run.
  f.Box->StartProgress(true);
  // The result tells whether the operation has ended, not whether the cancel was accepted; here it
  // is still running, so the test stops it itself.
  EXPECT_FALSE(f.Box->Cancel(false));
  f.Box->StopProgress();
}

TEST(ProgressBox, LayoutAtNinetySixDpiAndTheCover)
{
  TBoxForm f;
  f.Box->StartProgress(true);
  const TRect client = f.Box->GetClientRect();
  const TRect box = f.Box->BoxRect();
  EXPECT_EQ(330, box.Width());
  EXPECT_EQ(140, box.Height());
  // An odd remainder cannot be split evenly, so the two margins may differ by one pixel.
  EXPECT_LE(std::abs((box.Left - client.Left) - (client.Right - box.Right)), 1);
  EXPECT_LE(std::abs((box.Top - client.Top) - (client.Bottom - box.Bottom)), 1);
  TVYRProgressBar* bar = f.Box->ProgressBar();
  // The bar's place is counted from the box's corner, not the client area's, so it moves along
  // when the box is centred.
  EXPECT_EQ(Text(TRect(box.Left + 10, box.Top + 76, box.Left + 10 + 311, box.Top + 76 + 18)),
      Text(TRect(bar->Left(), bar->Top(), bar->Left() + bar->Width(), bar->Top() + bar->Height())));
  TVYRButton* button = f.Box->ButtonCancel();
  EXPECT_EQ(Text(TRect(box.Left + 108, box.Top + 104, box.Left + 108 + 120, box.Top + 104 + 25)),
      Text(TRect(button->Left(), button->Top(), button->Left() + button->Width(), button->Top() + button->Height())));

  // An opaque black cover goes at alpha 50 over the white form; a translucent one keeps its own.
  struct TCase
  {
    TAlphaColor Cover;
    // Black over white leaves 255 - alpha in each channel: alpha 50 gives 205, and 0x80, which is
    // 128, gives 127. The check allows 1 for rounding in the blend.
    int32_t Channel;
  } cases[] = {{0xFF000000, 205}, {0x80000000, 127}};
  for (const TCase& c : cases)
  {
    f.Box->Style()->ColorCover()->SetValue(c.Cover);
    TSurface s(f.Box->Width(), f.Box->Height());
    f.Box->PaintTo(s.Canvas(), 0, 0);
    // All three points lie outside the box, where only the cover is drawn: a corner of the client
    // area, and spots just past the box's left and bottom right edges.
    for (const TPoint& p : {TPoint(5, 5), TPoint(box.Left - 3, box.Top + 20), TPoint(box.Right + 2, box.Bottom + 2)})
    {
      const TColor color = s.At(p.X, p.Y);
      EXPECT_NEAR(c.Channel, GetRValue(color), 1) << Text(p);
      EXPECT_NEAR(c.Channel, GetGValue(color), 1) << Text(p);
      EXPECT_NEAR(c.Channel, GetBValue(color), 1) << Text(p);
    }
  }
  f.Box->StopProgress();
}

TEST(ProgressBox, StopGivesTheFocusBack)
{
  TBoxForm f;
  f.First->SetFocus();
  Application->ProcessMessages();
  ASSERT_EQ(f.First->Handle(), GetFocus());
  f.Box->StartProgress(true);
  EXPECT_EQ(f.Box->ButtonCancel()->Handle(), GetFocus());
  f.Box->StopProgress();
  // The start disabled this button, and a disabled window cannot take the focus, so the stop has
  // to unlock the parent before it hands the focus back.
  EXPECT_EQ(f.First->Handle(), GetFocus());
}

// Last in the file: the application stays terminating for the rest of the process.
// A wait that gives up because the application ends says the operation still runs.
TEST(ProgressBoxWhileTerminating, WaitingCancelReportsThatTheOperationStillRuns)
{
  TBoxForm f;
  f.Box->StartProgress(true);
  // Stops the operation only long after the application began to end: the wait must not.
  bool timerRan = false;
  // The 20 seconds lie well past the 10 allowed below. A wait that ignored the end of the
  // application would last until this timer stopped the operation, and would then fail on the
  // result, the time and the flag alike.
  TFreeGuard<TVYRTimer> stop(New<TVYRTimer>([&](TObject* Sender) {
    static_cast<TVYRTimer*>(Sender)->SetEnabled(false);
    timerRan = true;
    f.Box->StopProgress();
  }, 20000u, true, false));
  // Only queues the quit message. The application becomes terminated when the wait inside Cancel
  // takes it from the queue.
  PostQuitMessage(0);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(f.Box->Cancel(true));
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(timerRan);
  EXPECT_TRUE(f.Box->InProgress());
  EXPECT_EQ(1, f.Cancelled);
  // The cancel left the operation running, so it is ended here before the fixture frees the form.
  f.Box->StopProgress();
}
