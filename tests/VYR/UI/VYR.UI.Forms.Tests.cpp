// Test resource: desktop
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "HeldKeys.h"
#include "MainThreadPump.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Menus.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "Vcl.StdCtrls.h"

#include <string>
#include <vector>

namespace
{
// Runs the form and popup window classes on a live desktop and checks scaling, saved positions,
// dialog keys, stay-on-top, wheel redirection, creation, fonts, language texts and popup
// behaviour. Small subclasses override single virtual steps and count or record what arrives, and
// the tests compare that record afterwards. Many tests start from MakeForm, whose 96 DPI and 200 x
// 100 client area are the base of the expected numbers. State outside the form, such as this log
// pointer, the Windows version, a registry value or the language path, is changed for a scope and
// put back when it ends. Tests that need activation first pump messages until the system has
// really switched windows.
std::vector<std::string>* ScaleLog = nullptr;

// A form that logs the scale messages it and its children receive.
class TLogForm : public TVYRForm
{
  VYR_CLASS(TLogForm, TVYRForm)
public:
  using TVYRForm::TVYRForm;
  // Returned by CanCloseByEscape, so a test can switch the answer while the form is already
  // showing.
  bool EscapeCloses = false;
  int32_t DpiChanges = 0;
  bool CanCloseByEscape() override { return EscapeCloses; }

protected:
  // Logs before the inherited handling, so the entries stand in order of arrival even if that
  // handling raises. With no TScaleLogScope alive ScaleLog is null and the message simply passes
  // through.
  void WndProc(TMessage& AMessage) override
  {
    if (ScaleLog && (AMessage.Msg == CM_SCALECHANGING || AMessage.Msg == CM_SCALECHANGED))
      ScaleLog->push_back(std::string(AMessage.Msg == CM_SCALECHANGING ? "changing " : "changed ") + "form");
    TVYRForm::WndProc(AMessage);
  }
  void DpiChanged() override
  {
    ++DpiChanges;
    TVYRForm::DpiChanged();
  }
};
VYR_IMPLEMENT_CLASS(TLogForm, TVYRForm)

// A child that logs the scale messages and may fail its rescale.
class TLogChild : public TCustomControl
{
  VYR_CLASS(TLogChild, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  // Makes ChangeScale throw before the inherited call, so the failure comes in the middle of the
  // form's rescale, after the "changing" messages have gone out.
  bool Fail = false;
  int32_t Wheels = 0;
  // The result given to CM_MOUSEWHEEL. With 1 the hook reports the wheel as consumed, with 0 it
  // lets the original message go on.
  LRESULT WheelAnswer = 0;
  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override
  {
    if (Fail)
      throw Exception(L"scale failed");
    TCustomControl::ChangeScale(M, D, AIsDpiChange);
  }

protected:
  // The control's name goes into the log, so a child must be named before it is scaled.
  // CM_MOUSEWHEEL ends here without the inherited handling, which keeps the result exactly
  // WheelAnswer.
  void WndProc(TMessage& AMessage) override
  {
    if (ScaleLog && (AMessage.Msg == CM_SCALECHANGING || AMessage.Msg == CM_SCALECHANGED))
      ScaleLog->push_back(std::string(AMessage.Msg == CM_SCALECHANGING ? "changing " : "changed ") + U8(Name()));
    if (AMessage.Msg == CM_MOUSEWHEEL)
    {
      ++Wheels;
      AMessage.Result = WheelAnswer;
      return;
    }
    TCustomControl::WndProc(AMessage);
  }
};
VYR_IMPLEMENT_CLASS(TLogChild, TCustomControl)

// A control without a window of its own that counts the wheel messages it gets.
class TLogGraphic : public TGraphicControl
{
  VYR_CLASS(TLogGraphic, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  int32_t Wheels = 0;

protected:
  // Answers 1, so the hook takes the wheel as handled. The base class does not see the message and
  // cannot change the result.
  void WndProc(TMessage& AMessage) override
  {
    if (AMessage.Msg == CM_MOUSEWHEEL)
    {
      ++Wheels;
      AMessage.Result = 1;
      return;
    }
    TGraphicControl::WndProc(AMessage);
  }
};
VYR_IMPLEMENT_CLASS(TLogGraphic, TGraphicControl)

struct TScaleLogScope
{
  std::vector<std::string> Log;
  // Scopes must not overlap: the destructor sets the pointer to null and not to its earlier value,
  // so an inner scope would end the logging of the outer one.
  TScaleLogScope() { ScaleLog = &Log; }
  ~TScaleLogScope() { ScaleLog = nullptr; }
  // A copy would clear ScaleLog in its own destructor while the first scope is still meant to log.
  TScaleLogScope(const TScaleLogScope&) = delete;
  TScaleLogScope& operator=(const TScaleLogScope&) = delete;
};

// A form at (100, 50) with a client area of 200 x 100 (wider than the system's smallest
// captioned window), made at 96 DPI.
TLogForm* MakeForm()
{
  // The caller owns the form, since it has no owner. Current and design DPI are both 96, so a
  // later ScaleForPPI(144) means a factor of exactly 1.5.
  TLogForm* form = New<TLogForm>(nullptr, 0);
  form->SetScaled(true);
  form->SetCurrentPPI(96);
  form->SetPixelsPerInch(96);
  // The window first: the client size then comes from the real frame.
  form->Handle();
  // Of these bounds the position is what lasts. The outer size of 300 x 200 is replaced by the
  // next two calls, which leave 200 x 100 plus whatever frame the system draws.
  form->SetBounds(100, 50, 300, 200);
  form->SetClientWidth(200);
  form->SetClientHeight(100);
  return form;
}

// A form whose form resource the test executable carries (VYR.UI.Forms.Tests.rc).
class TOwnedResourceForm : public TVYRForm
{
  VYR_CLASS(TOwnedResourceForm, TVYRForm)
public:
  using TVYRForm::TVYRForm;
};
VYR_IMPLEMENT_CLASS(TOwnedResourceForm, TVYRForm)

// A dialog whose Execute reports what it saw and may fail.
class TProbeDialog : public TCommonDialog
{
  VYR_CLASS(TProbeDialog, TCommonDialog)
public:
  using TCommonDialog::TCommonDialog;
  using TCommonDialog::Execute;
  // Must be assigned before Execute is called: an empty std::function throws
  // std::bad_function_call.
  std::function<bool()> OnExecute;
  // The owner window is ignored. This override would hide the other Execute overloads of the base,
  // hence the using declaration above.
  bool Execute(HWND) override { return OnExecute(); }
};
VYR_IMPLEMENT_CLASS(TProbeDialog, TCommonDialog)

// The Windows version for the scope's checks.
struct TVersionScope
{
  TVYROSVersion Version;
  // The version is filled in before the constructor body passes its address on, and it lives as
  // long as the scope. The build number is the same whatever version is asked for; 6 and 1 give
  // Windows 7.
  explicit TVersionScope(int32_t AMajor, int32_t AMinor) : Version{AMajor, AMinor, 7601} { vyOSSetVersionOverride(&Version); }
  // Ends the override altogether and does not return to an earlier one, so these scopes cannot be
  // nested.
  ~TVersionScope() { vyOSSetVersionOverride(nullptr); }
  TVersionScope(const TVersionScope&) = delete;
  TVersionScope& operator=(const TVersionScope&) = delete;
};
} // namespace

// -- Scaling -----------------------------------------------------------------------------------

TEST(FormScaling, TheClientAreaScalesAndTheFrameKeepsItsPixels)
{
  TFreeGuard<TLogForm> form(MakeForm());
  const TRect before = form->BoundsRect();
  // The frame's share of the size, taken before any scaling. It depends on the system's theme, so
  // it is measured and not written as a number.
  const int32_t frameX = form->Width() - form->ClientWidth(), frameY = form->Height() - form->ClientHeight();
  // 96 is the value the form already has and 72 lies below it. Neither may change the DPI, move
  // the form or call DpiChanged.
  for (int32_t ppi : {96, 72})
  {
    form->ScaleForPPI(ppi);
    EXPECT_EQ(96, form->CurrentPPI()) << ppi;
    EXPECT_EQ(Text(before), Text(form->BoundsRect())) << ppi;
  }
  EXPECT_EQ(0, form->DpiChanges);

  form->ScaleForPPI(144);
  EXPECT_EQ(144, form->CurrentPPI());
  EXPECT_EQ(144, form->GetCurrentDpi());
  // 200 * 144 / 96 = 300 and 100 * 144 / 96 = 150. The outer size therefore grows by 100 and 50
  // pixels, not by half.
  EXPECT_EQ(300, form->ClientWidth());
  EXPECT_EQ(150, form->ClientHeight());
  EXPECT_EQ(frameX, form->Width() - form->ClientWidth());
  EXPECT_EQ(frameY, form->Height() - form->ClientHeight());
  // Scaling changes the size and leaves the top left corner where it was.
  EXPECT_EQ("(100, 50)", Text(TPoint(form->Left(), form->Top())));
  EXPECT_EQ(1, form->DpiChanges);
  EXPECT_EQ(144, form->Style()->TargetDPI()) << "the style follows";

  // The class library's change of scale comes here as well.
  form->ChangeScale(2, 3, true);
  // The factor 2/3 leads back: 144 * 2 / 3 = 96 for the DPI and 300 * 2 / 3 = 200 for the client
  // width.
  EXPECT_EQ(96, form->CurrentPPI());
  EXPECT_EQ(200, form->ClientWidth());
}

TEST(FormScaling, AMaximizedFormKeepsItsBounds)
{
  TFreeGuard<TLogForm> form(MakeForm());
  form->Show();
  form->SetWindowState(wsMaximized);
  Application->ProcessMessages();
  // Read after the messages have been processed, so that these are the bounds of the maximized
  // window and not those from before.
  const TRect maximized = form->BoundsRect();
  form->ScaleForPPI(144);
  // The DPI has to change even though the bounds do not; otherwise unchanged bounds would also be
  // the result of a rescale that never ran.
  EXPECT_EQ(144, form->CurrentPPI());
  EXPECT_EQ(Text(maximized), Text(form->BoundsRect()));
}

TEST(FormScaling, ScaleMessagesReachTheFormFirstAndLastAlsoWhenAStepFails)
{
  TFreeGuard<TLogForm> form(MakeForm());
  // The form owns both children and frees them, so they need no guard of their own.
  auto* a = New<TLogChild>(form.Get());
  a->SetName(L"A");
  a->SetParent(form.Get());
  auto* b = New<TLogChild>(form.Get());
  b->SetName(L"B");
  // B sits inside A and not beside it, which lets the log show how the messages travel through
  // nested controls.
  b->SetParent(a);
  {
    TScaleLogScope scope;
    form->ScaleForPPI(120);
    // "changing" goes from the outside in and "changed" from the inside out, so each control's
    // pair encloses the pairs of its children.
    EXPECT_EQ((std::vector<std::string>{"changing form", "changing A", "changing B", "changed B", "changed A", "changed form"}), scope.Log);
  }
  {
    // A second scope begins with an empty log, so the six entries of the successful run do not
    // count here.
    TScaleLogScope scope;
    b->Fail = true;
    ExpectRaises<Exception>([&] { form->ScaleForPPI(144); }, L"scale failed");
    ASSERT_FALSE(scope.Log.empty());
    EXPECT_EQ("changing form", scope.Log.front());
    EXPECT_EQ("changed form", scope.Log.back());
    // Three "changing" and three "changed" entries: each control told of the start is also told of
    // the end, although B threw in between.
    EXPECT_EQ(6u, scope.Log.size());
  }
  EXPECT_TRUE(form->Scaled()) << "restored after the failure";
}

TEST(FormScaling, AMonitorChangeRescalesOnlyWithoutATargetDpi)
{
  TFreeGuard<TLogForm> form(MakeForm());
  std::vector<std::string> events;
  // Both handlers record the old and the new DPI as well as the moment, so one comparison covers
  // order and arguments.
  form->OnBeforeMonitorDpiChanged = [&](TObject*, int32_t AOld, int32_t ANew) {
    events.push_back("before " + std::to_string(AOld) + " " + std::to_string(ANew));
  };
  form->OnAfterMonitorDpiChanged = [&](TObject*, int32_t AOld, int32_t ANew) {
    events.push_back("after " + std::to_string(AOld) + " " + std::to_string(ANew));
  };
  // Goes into lParam as the window rectangle the system proposes, here 400 x 300 at (10, 20).
  // wParam carries the new DPI in both of its halves.
  RECT suggested{10, 20, 410, 320};
  const int32_t oldTarget = TVYRApplication::TargetDPI();
  // With a target DPI set, the form answers the message but neither rescales nor raises the two
  // events. The target is global and goes back to its old value right after the call.
  TVYRApplication::SetTargetDPI(120);
  EXPECT_EQ(0, form->Perform(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)));
  TVYRApplication::SetTargetDPI(oldTarget);
  EXPECT_EQ(96, form->CurrentPPI());
  EXPECT_TRUE(events.empty());

  // Zero means that no target is set. The rest of the test depends on it, so the test stops here
  // if another value was left behind.
  ASSERT_EQ(0, TVYRApplication::TargetDPI());
  EXPECT_EQ(0, form->Perform(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)));
  EXPECT_EQ(144, form->CurrentPPI());
  // The suggested 400 x 300 wins over the size that scaling the client area would give.
  EXPECT_EQ(Text(TRect(suggested)), Text(form->BoundsRect())) << "the system's rectangle";
  EXPECT_EQ((std::vector<std::string>{"before 96 144", "after 96 144"}), events);
}

TEST(FormScaling, AStreamedClientSizeIsAppliedExactly)
{
  TFreeGuard<TLogForm> source(MakeForm());
  source->SetClientWidth(300);
  source->SetClientHeight(200);
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  WriteComponentToStream(stream.Get(), source.Get());
  // Writing left the position at the end of the stream, and reading starts from the current
  // position.
  stream->SetPosition(0);
  TFreeGuard<TLogForm> copy(New<TLogForm>(nullptr, 0));
  // With the window made first, the client size is applied to a real frame. The 500 x 500 set next
  // differs from the streamed size, so the result must come from the stream.
  copy->Handle();
  copy->SetBounds(0, 0, 500, 500);
  ReadComponentFromStream(stream.Get(), copy.Get());
  EXPECT_EQ(300, copy->ClientWidth());
  EXPECT_EQ(200, copy->ClientHeight());
}

// -- Saved position ----------------------------------------------------------------------------

TEST(FormPosition, SavedAt144DpiAndLoadedBack)
{
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  TFreeGuard<TLogForm> form(MakeForm());
  // The name serves as the section in the ini file, so saving and loading meet only under the same
  // name.
  form->SetName(L"Player");
  form->ScaleForPPI(144);
  form->SetBounds(100, 50, 300, 300);
  form->SavePosition(ini.Get());
  EXPECT_EQ(L"0", ini->ReadString(L"Player", L"WindowMaximized", L""));
  // The text holds left, top, right and bottom, with the size brought back to 96 DPI and the
  // position kept: 300 * 96 / 144 = 200, hence 100 + 200 = 300 and 50 + 200 = 250.
  EXPECT_EQ(L"100,50,300,250", ini->ReadString(L"Player", L"WindowRect", L""));
  EXPECT_EQ(L"WindowMaximized=0\r\nWindowRect=100,50,300,250", Trim(ini->GetSectionData(L"Player"))) << "maximized first";

  // A resizable form takes position and size; a dialog only the position, never maximized.
  ini->WriteString(L"Player", L"WindowMaximized", L"1");
  TFreeGuard<TLogForm> loaded(MakeForm());
  loaded->SetName(L"Player");
  loaded->ScaleForPPI(144);
  loaded->LoadPosition(ini.Get());
  // The way back at 144 DPI: the stored 200 x 200 becomes 300 x 300, so right is 400 and bottom is
  // 350. The bounds are still the normal ones although the state is maximized.
  EXPECT_EQ(Text(TRect(100, 50, 400, 350)), Text(loaded->BoundsRect()));
  // Any other position setting could let the form be placed anew when it shows, and the loaded
  // corner would be lost.
  EXPECT_EQ(poDesigned, loaded->Position());
  EXPECT_EQ(wsMaximized, loaded->WindowState());

  TFreeGuard<TLogForm> dialog(MakeForm());
  dialog->SetName(L"Player");
  dialog->SetBorderStyle(bsDialog);
  dialog->ScaleForPPI(144);
  // Taken after scaling and before loading, because a dialog has to keep exactly this size and
  // change only its corner.
  const int32_t width = dialog->Width(), height = dialog->Height();
  dialog->LoadPosition(ini.Get());
  EXPECT_EQ(Text(TRect(100, 50, 100 + width, 50 + height)), Text(dialog->BoundsRect()));
  EXPECT_NE(wsMaximized, dialog->WindowState());
}

TEST(FormPosition, MinimizedFromMaximizedSavesMaximizedAndBadRectsCountAsMissing)
{
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  TFreeGuard<TLogForm> form(MakeForm());
  form->SetName(L"Main");
  form->Show();
  // The window is changed through the system and not through SetWindowState. Minimized from
  // maximized it is no longer maximized on screen, yet it would return to that state, and this is
  // what must be saved.
  ShowWindow(form->Handle(), SW_MAXIMIZE);
  ShowWindow(form->Handle(), SW_MINIMIZE);
  Application->ProcessMessages();
  form->SavePosition(ini.Get());
  EXPECT_EQ(L"1", ini->ReadString(L"Main", L"WindowMaximized", L""));
  form->Hide();

  // In turn: too few numbers, no numbers, zero width (right 10 equals left 10), bottom 5 above top
  // 10, too many numbers, and empty text.
  for (const Char* text : {L"1,2,3", L"a,b,c,d", L"10,10,10,50", L"10,10,50,5", L"1,2,3,4,5", L""})
  {
    // Each text meets a fresh form, so a rectangle wrongly accepted in one round cannot affect the
    // next.
    TFreeGuard<TLogForm> other(MakeForm());
    other->SetName(L"Other");
    const TRect designed = other->BoundsRect();
    ini->WriteString(L"Other", L"WindowRect", text);
    other->LoadPosition(ini.Get());
    EXPECT_EQ(Text(designed), Text(other->BoundsRect())) << U8(text);
  }
}

// -- Keys, stay on top, settings ---------------------------------------------------------------

TEST(FormKeys, EscapeAndCtrlEnterOfModalAndModelessForms)
{
  TFreeGuard<TLogForm> form(MakeForm());
  form->Show();
  // Simulates the held keys just for the duration of the call. The result is 1 when the form
  // consumed the key and 0 when it did not.
  auto key = [&](WPARAM AKey, std::initializer_list<int> AHeld, LPARAM AKeyData = 0) {
    THeldKeyState held(AHeld);
    return form->Perform(CM_DIALOGKEY, AKey, AKeyData);
  };
  // Modeless: Escape closes only when the form allows it.
  EXPECT_EQ(0, key(VK_ESCAPE, {}));
  EXPECT_TRUE(form->Visible());
  form->EscapeCloses = true;
  EXPECT_EQ(1, key(VK_ESCAPE, {}));
  EXPECT_FALSE(form->Visible());

  // Modal: run the cases from inside the modal loop.
  struct
  {
    // Escape alone cancels and Ctrl+Enter confirms. An additional Shift or Alt turns either into a
    // key the form leaves alone, so the modal result stays mrNone.
    WPARAM Key;
    std::initializer_list<int> Held;
    LPARAM KeyData;
    TModalResult Expected;
  } cases[] = {
      {VK_ESCAPE, {}, 0, mrCancel},
      {VK_RETURN, {VK_CONTROL}, 0, mrOk},
      {VK_RETURN, {VK_CONTROL, VK_SHIFT}, 0, mrNone},
      {VK_ESCAPE, {VK_SHIFT}, 0, mrNone},
      {VK_ESCAPE, {}, 0x20000000, mrNone}, // Alt from the key data
  };
  for (const auto& c : cases)
  {
    // Starts with a value that no case expects, so a callback that never ran shows up as a
    // failure.
    TModalResult seen = -1;
    // OnShow comes before the modal loop is pumping, so the key is queued and runs from inside the
    // loop. The result is read first; then mrAbort ends the loop, without which the mrNone cases
    // would never return from ShowModal. Captured references stay valid because ShowModal blocks.
    form->OnShow = [&](TObject*) {
      TVYRMainThread::RunPostponed([&] {
        key(c.Key, c.Held, c.KeyData);
        seen = form->ModalResult();
        form->SetModalResult(mrAbort);
      });
    };
    form->ShowModal();
    EXPECT_EQ(c.Expected, seen) << c.Key;
  }
}

TEST(FormStayOnTop, ATopmostFormStepsBackWhileACommonDialogRuns)
{
  TFreeGuard<TLogForm> form(MakeForm());
  form->Show();
  form->SetStayOnTop(true);
  Application->ProcessMessages();
  EXPECT_TRUE(TVYRStayOnTopHelper::IsStayOnTop(form->Handle()));

  // Two independent events objects both hear the modal step.
  std::vector<std::string> heard;
  // Both objects are created before the dialog runs, and the expected log has them called in the
  // order of their creation.
  TFreeGuard<TApplicationEvents> first(New<TApplicationEvents>(nullptr));
  TFreeGuard<TApplicationEvents> second(New<TApplicationEvents>(nullptr));
  first->OnModalBegin = [&](TObject*) { heard.push_back("1 begin"); };
  first->OnModalEnd = [&](TObject*) { heard.push_back("1 end"); };
  second->OnModalBegin = [&](TObject*) { heard.push_back("2 begin"); };
  second->OnModalEnd = [&](TObject*) { heard.push_back("2 end"); };

  TFreeGuard<TProbeDialog> dialog(New<TProbeDialog>(nullptr));
  // Wine 8 keeps WS_EX_TOPMOST when a window is moved to HWND_NOTOPMOST, so the form's step back
  // shows in the helper's decision, not in the window's style.
  bool shouldInside = true;
  // These checks run while the dialog counts as open. The form's own flag is still set, but
  // stay-on-top is suspended, so the helper's answer is false. shouldInside starts as true, so a
  // callback that is skipped fails the test.
  dialog->OnExecute = [&] {
    EXPECT_EQ(1, Application->ModalLevel());
    EXPECT_FALSE(TVYRStayOnTopHelper::StayOnTopAvailable());
    shouldInside = TVYRStayOnTopHelper::ShouldBeStayOnTop(form->Handle());
    return true;
  };
  // Passes on what the dialog's Execute returned, here true.
  EXPECT_TRUE(TVYRStayOnTopHelper::ExecuteCommonDialog(dialog.Get(), form->Handle()));
  EXPECT_FALSE(shouldInside);
  EXPECT_TRUE(TVYRStayOnTopHelper::ShouldBeStayOnTop(form->Handle()));
  EXPECT_TRUE(TVYRStayOnTopHelper::IsStayOnTop(form->Handle()));
  EXPECT_EQ((std::vector<std::string>{"1 begin", "2 begin", "1 end", "2 end"}), heard);

  // A failing dialog still ends the modal step.
  dialog->OnExecute = []() -> bool { throw Exception(L"dialog failed"); };
  // The exception must reach the caller, and the modal level must still return to 0; otherwise the
  // form would stay pushed back for good.
  ExpectRaises<Exception>([&] { TVYRStayOnTopHelper::ExecuteCommonDialog(dialog.Get(), form->Handle()); }, L"dialog failed");
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_TRUE(TVYRStayOnTopHelper::ShouldBeStayOnTop(form->Handle()));
  // Four entries from the successful run and four from the failed one.
  EXPECT_EQ(8u, heard.size()) << "the failed step began and ended too";

  // A form owned by a stay-on-top form stays on top with it.
  TFreeGuard<TVYRForm> owned(New<TVYRForm>(form->Handle(), true));
  // The owned form never had SetStayOnTop called. Its answer is taken from the owner's current
  // state, so it turns false as soon as the owner gives up its flag.
  EXPECT_EQ(form->Handle(), owned->OwnerWindow());
  EXPECT_TRUE(owned->ShouldBeStayOnTop());
  form->SetStayOnTop(false);
  EXPECT_FALSE(owned->ShouldBeStayOnTop());
}

TEST(FormSettings, OnlyTheImmersiveColorSetChangeRereadsTheColours)
{
  TFreeGuard<TLogForm> form(MakeForm());
  // The dark-mode key decides what the colour set reads; write it and watch it being read.
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr));
  // Guards run in reverse order: the dark mode setting goes back first, then this one removes the
  // value and has the colours read again, so that later tests do not see the dark set.
  TLeaveGuard close([&] {
    RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
    TVYRApplication::UpdateColorSet();
  });
  const TVYRBoolean oldMode = TVYRApplication::DarkMode();
  // With Default the mode follows the system setting. An explicit mode would hide what the
  // registry value does.
  TVYRApplication::SetDarkMode(TVYRBoolean::Default);
  TLeaveGuard mode([&] { TVYRApplication::SetDarkMode(oldMode); });
  TVYRApplication::UpdateColorSet();
  // The test must begin light, or the change to dark further down would prove nothing.
  ASSERT_FALSE(TVYRApplication::IsDarkMode());
  // Zero means that apps do not use the light theme, so dark.
  DWORD dark = 0;
  RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dark), sizeof(dark));
  // The registry already says dark at this point. The mode must nevertheless stay light, since
  // only the message's text decides whether the value is read again.
  form->Perform(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
  EXPECT_FALSE(TVYRApplication::IsDarkMode()) << "another setting";
  form->Perform(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_TRUE(TVYRApplication::IsDarkMode());
}

TEST(FormMouseWheel, BeforeWindows10TheControlUnderTheCursorGetsTheWheel)
{
  TVersionScope windows7(6, 1);
  TFreeGuard<TLogForm> form(MakeForm());
  // Wide enough for both children: the second one ends at x = 250.
  form->SetClientWidth(300);
  form->SetClientHeight(200);
  auto* focused = New<TLogChild>(form.Get());
  focused->SetBounds(0, 0, 100, 100);
  focused->SetParent(form.Get());
  auto* other = New<TLogChild>(form.Get());
  other->SetBounds(150, 0, 100, 100);
  other->SetParent(form.Get());
  form->Show();
  // The hook looks for the control under a screen point, so no other ordinary window may lie above
  // the form.
  SetWindowPos(form->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Application->ProcessMessages();

  // The hook is called directly with this structure. hwnd names the window the wheel was sent to,
  // so the focused control needs no real focus.
  MOUSEHOOKSTRUCTEX info{};
  info.hwnd = focused->Handle();
  info.pt = other->ClientToScreen(TPoint(50, 50)).AsPOINT()[0];
  // One notch backwards: -120 is 0xFF88 in 16 bits and 0xFF880000 after the shift. The step
  // through uint16_t keeps the sign bits out of the low word.
  info.mouseData = static_cast<DWORD>(static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16);
  other->WheelAnswer = 1;
  // A result of 1 swallows the original message, because the control under the cursor has handled
  // the wheel. A 0 lets it continue to hwnd.
  EXPECT_EQ(1, TVYRFormMouseWheelHelper::MouseWheelHook(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(1, other->Wheels);
  other->WheelAnswer = 0;
  EXPECT_EQ(0, TVYRFormMouseWheelHelper::MouseWheelHook(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(2, other->Wheels) << "an unhandled wheel goes on to its window";
  // Over the focused control itself nothing is redirected.
  info.pt = focused->ClientToScreen(TPoint(50, 50)).AsPOINT()[0];
  EXPECT_EQ(0, TVYRFormMouseWheelHelper::MouseWheelHook(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info)));
  // Zero shows that the hook itself sent nothing here; the message would arrive by its normal
  // route.
  EXPECT_EQ(0, focused->Wheels);
  EXPECT_EQ(2, other->Wheels);
}

TEST(FormMouseWheel, UnderATouchpadOverlayTheWheelGoesOnlyToAWindowlessControlUnderTheCursor)
{
  TVersionScope windows7(6, 1);
  TFreeGuard<TLogForm> form(MakeForm());
  form->SetClientWidth(300);
  form->SetClientHeight(200);
  auto* host = New<TLogChild>(form.Get());
  host->SetBounds(0, 0, 250, 150);
  host->SetParent(form.Get());
  auto* graphic = New<TLogGraphic>(form.Get());
  // Covers x from 150 to 250 inside the host. The host is free to the left of it, which the last
  // check uses.
  graphic->SetBounds(150, 0, 100, 100);
  graphic->SetParent(host);
  form->Show();
  SetWindowPos(form->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Application->ProcessMessages();

  // The driver's overlay window lies over the whole form.
  WNDCLASSW overlayClass{};
  overlayClass.lpfnWndProc = DefWindowProcW;
  overlayClass.hInstance = GetModuleHandleW(nullptr);
  overlayClass.lpszClassName = L"SynTrackCursorWindowClass";
  RegisterClassW(&overlayClass);
  const TRect bounds = form->BoundsRect();
  HWND overlay = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, overlayClass.lpszClassName, L"",
      WS_POPUP | WS_VISIBLE, bounds.Left, bounds.Top, bounds.Width(), bounds.Height(), nullptr, nullptr, overlayClass.hInstance,
      nullptr);
  ASSERT_NE(nullptr, overlay);
  // Declared after the form's guard and so run before it: the overlay is gone before the form is
  // freed.
  TLeaveGuard destroyOverlay([&] { DestroyWindow(overlay); });
  Application->ProcessMessages();

  MOUSEHOOKSTRUCTEX info{};
  info.hwnd = form->Handle();
  info.mouseData = static_cast<DWORD>(static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16);
  info.pt = graphic->ClientToScreen(TPoint(50, 50)).AsPOINT()[0];
  // Confirms the setup: the system now finds the overlay at this point, so the hook has to look
  // beneath it to reach the form's controls.
  ASSERT_EQ(overlay, WindowFromPoint(info.pt));
  EXPECT_EQ(1, TVYRFormMouseWheelHelper::MouseWheelHook(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(1, graphic->Wheels) << "the windowless control under the cursor, below a windowed one";
  // Over the windowed control where no child lies there is no other receiver: the wheel stays
  // with the window it was sent to.
  info.pt = host->ClientToScreen(TPoint(50, 50)).AsPOINT()[0];
  // (50, 50) in the host lies left of the graphic control, which begins at x = 150.
  EXPECT_EQ(0, TVYRFormMouseWheelHelper::MouseWheelHook(HC_ACTION, WM_MOUSEWHEEL, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(0, host->Wheels);
  EXPECT_EQ(1, graphic->Wheels);
}

TEST(FormRoutines, WindowTextsAndCorners)
{
  TFreeGuard<TLogForm> form(MakeForm());
  const String longText(300, L'x');
  vySetWindowText(form->Handle(), longText);
  // Of the 300 characters set, 255 come back.
  EXPECT_EQ(String(255, L'x'), vyGetWindowText(form->Handle()));
  vySetWindowText(nullptr, L"ignored");
  // Wine reports Windows 10: no corner preference before Windows 11.
  EXPECT_FALSE(vyFormSetCorners(form->Handle(), afcRounded));
}

// -- Construction, parent font, style colour and language -------------------------------------

namespace
{
// A form that looks at itself in OnCreate's place and turns double buffering off there.
class TCreateLogForm : public TVYRForm
{
  VYR_CLASS(TCreateLogForm, TVYRForm)
public:
  using TVYRForm::TVYRForm;
  bool BufferedAtCreate = false;
  TCustomForm* PopupParentAtCreate = nullptr;

protected:
  // Looks before it changes anything, so the fields show what construction had finished by this
  // point. The inherited call comes last.
  void DoCreate() override
  {
    BufferedAtCreate = DoubleBuffered();
    PopupParentAtCreate = PopupParent();
    SetDoubleBuffered(false);
    TVYRForm::DoCreate();
  }
};
VYR_IMPLEMENT_CLASS(TCreateLogForm, TVYRForm)

class TCreateLogPopup : public TVYRPopupWindow
{
  VYR_CLASS(TCreateLogPopup, TVYRPopupWindow)
public:
  using TVYRPopupWindow::TVYRPopupWindow;
  // The three fields start with the opposite of what the test expects, so a DoCreate that never
  // ran cannot pass.
  bool BufferedAtCreate = false;
  bool ScaledAtCreate = true;
  TBorderStyle BorderAtCreate = bsSizeable;

protected:
  void DoCreate() override
  {
    BufferedAtCreate = DoubleBuffered();
    ScaledAtCreate = Scaled();
    BorderAtCreate = BorderStyle();
    TVYRPopupWindow::DoCreate();
  }
};
VYR_IMPLEMENT_CLASS(TCreateLogPopup, TVYRPopupWindow)

// A form that names itself and a label in its constructor, so its texts come at construction.
class TLocalizedForm : public TVYRLocalizableForm
{
  VYR_CLASS(TLocalizedForm, TVYRLocalizableForm)
public:
  // The form's name picks the section and the label's name the key, so both must be set here. The
  // texts replace these captions once construction is finished. The label has an owner but no
  // parent, so finding it cannot depend on a parent.
  TLocalizedForm(TComponent* AOwner, int32_t ADummy) : TVYRLocalizableForm(AOwner, ADummy)
  {
    SetName(L"Localized");
    SetCaption(L"Designed");
    Greeting = New<TLabel>(this);
    Greeting->SetName(L"Greeting");
    Greeting->SetCaption(L"Hi");
  }
  TLabel* Greeting;
};
VYR_IMPLEMENT_CLASS(TLocalizedForm, TVYRLocalizableForm)
} // namespace

TEST(FormCreation, OnCreateSeesTheFinishedFormAndMayChangeIt)
{
  TFreeGuard<TCreateLogForm> form(New<TCreateLogForm>(nullptr, 0));
  EXPECT_TRUE(form->BufferedAtCreate);
  EXPECT_FALSE(form->DoubleBuffered()) << "what OnCreate set stays";

  TFreeGuard<TLogForm> owner(MakeForm());
  // This constructor takes a window handle instead of a component. The form behind the handle
  // becomes the popup parent.
  TFreeGuard<TCreateLogForm> owned(New<TCreateLogForm>(owner->Handle(), true));
  EXPECT_EQ(owner.Get(), owned->PopupParentAtCreate) << "the owner window's popup mode before OnCreate";
  EXPECT_FALSE(owned->DoubleBuffered());

  TFreeGuard<TCreateLogPopup> popup(New<TCreateLogPopup>(owner.Get()));
  EXPECT_TRUE(popup->BufferedAtCreate);
  EXPECT_FALSE(popup->ScaledAtCreate);
  EXPECT_EQ(bsNone, popup->BorderAtCreate);
}

TEST(FormFont, TheParentFontIsTheParentsOrTheDefaultAtTheFormsDpi)
{
  TFont* defaultFont = TVYRApplication::GetDefaultFont();
  ASSERT_NE(nullptr, defaultFont);
  TFreeGuard<TForm> host(New<TForm>(nullptr, 0));
  auto* parent = New<TLogChild>(host.Get());
  parent->SetParent(host.Get());
  parent->Font()->SetName(L"Courier New");
  // An odd height, so that it cannot be mistaken for the default font's or for the form's own -31.
  parent->Font()->SetHeight(-23);
  struct
  {
    const char* Name;
    bool ParentFont;
    bool WithParent;
    String FontName;
    // The default height is first taken back from the system DPI to 96 and then raised to 144: on
    // a 96 DPI system -12 would become -18. The parent's -23 is taken as it is, without scaling.
    int32_t Height;
  } cases[] = {
      {"the default font at 144 DPI", true, false, defaultFont->Name(),
          dpiApply(dpiRevert(defaultFont->Height(), vyGetSystemDpi()), 144)},
      {"the parent's font", true, true, L"Courier New", -23},
      {"no parent font: unchanged", false, false, L"Arial", -31},
  };
  for (const auto& c : cases)
  {
    TFreeGuard<TLogForm> form(New<TLogForm>(nullptr, 0));
    form->SetCurrentPPI(144);
    if (c.WithParent)
      form->SetParent(parent);
    form->Font()->SetName(L"Arial");
    form->Font()->SetHeight(-31);
    // Set after the font, because changing a font switches ParentFont off. The message is then
    // sent by hand, so the form fetches the font at a known moment.
    form->SetParentFont(c.ParentFont);
    form->Perform(CM_PARENTFONTCHANGED, 0, 0);
    EXPECT_EQ(U8(c.FontName), U8(form->Font()->Name())) << c.Name;
    EXPECT_EQ(c.Height, form->Font()->Height()) << c.Name;
    EXPECT_EQ(c.ParentFont, form->ParentFont()) << c.Name << ": the flag stays";
    if (c.WithParent)
      form->SetParent(nullptr);
  }
}

TEST(FormStyle, TheContentColourBecomesTheFormsColourUnlessItIsEmpty)
{
  TFreeGuard<TLogForm> form(New<TLogForm>(nullptr, 0));
  form->Style()->ColorContent()->SetValue(0xFF102030);
  // The style value has alpha on top and red next, while TColor keeps red in the lowest byte:
  // 0xFF102030 becomes 0x302010, and the alpha is dropped.
  EXPECT_EQ(static_cast<TColor>(RGB(0x10, 0x20, 0x30)), form->Color());
  form->SetColor(clRed);
  // Zero counts as empty and not as black, so the red set just before must survive.
  form->Style()->ColorContent()->SetValue(0);
  EXPECT_TRUE(form->Style()->ColorContent()->IsEmpty());
  EXPECT_EQ(clRed, form->Color()) << "an empty content colour leaves the form's colour";
}

TEST(FormLanguage, ALocalizableFormTakesItsTextsAtConstructionAndOnTheLanguageMessage)
{
  TFileTestFolder folder;
  const String oldPath = LangFilePath;
  LangFilePath = folder.Path();
  LangSetFileClass(nullptr);
  // The path and the loaded language file are global. The file class is cleared before the old
  // path returns, so later tests do not keep the texts loaded here.
  TLeaveGuard restore([&] {
    LangSetFileClass(nullptr);
    LangFilePath = oldPath;
  });
  // The section is the form's name, Caption is its own text, and a component's text stands under
  // that component's name.
  const std::string text = "[File]\r\nLangId=1033\r\n[Localized]\r\nCaption=Translated\r\nGreeting=Hello\r\n";
  TFileTestFolder::WriteFile(folder / L"English.lng", TBytes(text.begin(), text.end()));
  // Loaded before the form is made, since the first check concerns the texts taken at
  // construction.
  LangFile()->LoadFromFile(L"English.lng");

  TFreeGuard<TLocalizedForm> form(New<TLocalizedForm>(nullptr, 0));
  EXPECT_EQ(L"Translated", form->Caption());
  EXPECT_EQ(L"Hello", form->Greeting->Caption());

  form->SetCaption(L"Changed");
  form->Greeting->SetCaption(L"Changed");
  form->Perform(vyLangChangedMessage, 0, 0);
  EXPECT_EQ(L"Translated", form->Caption());
  EXPECT_EQ(L"Hello", form->Greeting->Caption());

  // A section without the key keeps the caption.
  form->SetName(L"Unlisted");
  // The form now looks for a section [Unlisted], which the file does not have, so its own caption
  // must remain.
  form->SetCaption(L"Mine");
  form->Perform(vyLangChangedMessage, 0, 0);
  EXPECT_EQ(L"Mine", form->Caption());
}

// -- Popup window ------------------------------------------------------------------------------

namespace
{
// A popup that counts the wheel messages its base handling would see.
class TLogPopup : public TVYRPopupWindow
{
  VYR_CLASS(TLogPopup, TVYRPopupWindow)
public:
  using TVYRPopupWindow::TVYRPopupWindow;
  // Stays 0 as long as the popup stops the wheel message before the inherited handling gets to
  // DoMouseWheel.
  int32_t Wheels = 0;
  int32_t Closed = 0;

protected:
  bool DoMouseWheel(TShiftState AShift, int32_t AWheelDelta, const TPoint& AMousePos) override
  {
    ++Wheels;
    return TVYRPopupWindow::DoMouseWheel(AShift, AWheelDelta, AMousePos);
  }
  void DoPopupClosed() override
  {
    ++Closed;
    TVYRPopupWindow::DoPopupClosed();
  }
};
VYR_IMPLEMENT_CLASS(TLogPopup, TVYRPopupWindow)

// Brings the form to the front; another test program may take it meanwhile, so ask again.
bool BringToFront(TCustomForm* AForm)
{
  AForm->Show();
  const HWND handle = AForm->Handle();
  // Pumps while waiting, because activation arrives through messages. Two things must agree: the
  // system's foreground window and the library's active form. False after five seconds.
  return PumpUntil(
      [&] {
        if (GetForegroundWindow() != handle)
          SetForegroundWindow(handle);
        return GetForegroundWindow() == handle && Screen->ActiveCustomForm() == AForm;
      },
      5000);
}

TRect WorkArea()
{
  // The monitor is found by the middle of the primary screen; the work area leaves out the
  // taskbar.
  return MonitorGetWorkArea(TPoint(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));
}
} // namespace

TEST(PopupWindow, PlacementUnderAControl)
{
  const TRect work = WorkArea();
  const TRect nearBottom(100, work.Bottom - 40, 220, work.Bottom - 20);
  const TRect nearTop(100, work.Top + 100, 220, work.Top + 120);
  const TRect middle(400, 300, 520, 320);
  struct
  {
    const char* Name;
    // Without limits the popup is as wide as the control, here 120 pixels.
    TRect Control;
    TAlignment Alignment;
    // A zero width means no limit. Limits come before alignment: a maximum of 80 aligned right at
    // 520 gives left 440; a maximum of 109 leaves 11 pixels, of which 11 / 2 = 5 go to the left,
    // so 405 to 514.
    int32_t Height, MinWidth, MaxWidth;
    // Below, the popup starts 2 pixels under the control: 320 + 2 = 322. Without room there it
    // ends 2 pixels above the control, and whatever would pass the top of the work area is cut
    // off. At the right edge it is moved, not cut.
    TRect Expected;
  } cases[] = {
      {"below", middle, taLeftJustify, 50, 0, 0, TRect(400, 322, 520, 372)},
      {"above with a 2-px gap", nearBottom, taLeftJustify, 300, 0, 0, TRect(100, nearBottom.Top - 302, 220, nearBottom.Top - 2)},
      {"clipped at the top", nearTop, taLeftJustify, work.Height() - 50, 0, 0,
          TRect(100, work.Top, 220, nearTop.Top - 2)},
      {"right-aligned", middle, taRightJustify, 50, 0, 80, TRect(440, 322, 520, 372)},
      {"centred, 11 px narrower", middle, taCenter, 50, 0, 109, TRect(405, 322, 514, 372)},
      {"minimum width", middle, taLeftJustify, 50, 200, 0, TRect(400, 322, 600, 372)},
      {"kept inside on the right", TRect(work.Right - 50, 300, work.Right + 70, 320), taLeftJustify, 50, 0, 0,
          TRect(work.Right - 120, 322, work.Right, 372)},
  };
  for (const auto& c : cases)
  {
    // A new popup for each case, so that width limits do not carry over.
    TFreeGuard<TVYRPopupWindow> popup(New<TVYRPopupWindow>(nullptr));
    popup->SetHeight(c.Height);
    popup->Constraints()->SetMinWidth(c.MinWidth);
    popup->Constraints()->SetMaxWidth(c.MaxWidth);
    popup->PopupUnderControl(c.Control, c.Alignment);
    EXPECT_TRUE(popup->Visible()) << c.Name;
    EXPECT_EQ(Text(c.Expected), Text(popup->BoundsRect())) << c.Name;
    popup->ClosePopup();
    EXPECT_FALSE(popup->Visible()) << c.Name;
  }
}

TEST(PopupWindow, ItTakesTheDpiAndTheFontOfItsOwnerAtEveryShowing)
{
  TFreeGuard<TLogForm> form(MakeForm());
  auto* owner = New<TLogChild>(form.Get());
  owner->SetBounds(10, 10, 100, 30);
  owner->SetParent(form.Get());
  // Comes after the child has its parent, so the child is scaled along and can hand 144 DPI to the
  // popup.
  form->ScaleForPPI(144);
  ASSERT_EQ(144, owner->CurrentPPI());
  owner->Font()->SetName(L"Courier New");
  owner->Font()->SetHeight(-24);

  TFreeGuard<TVYRPopupWindow> popup(New<TVYRPopupWindow>(owner));
  EXPECT_EQ(144, popup->CurrentPPI());
  EXPECT_EQ(L"Courier New", popup->Font()->Name());
  EXPECT_EQ(-24, popup->Font()->Height());

  // A font the owner takes later reaches the popup when it shows next.
  owner->Font()->SetHeight(-30);
  popup->SetBounds(0, 0, 150, 80);
  popup->Popup(TRect(200, 200, 350, 280));
  // Taken unchanged: owner and popup share the same DPI, so nothing is scaled.
  EXPECT_EQ(-30, popup->Font()->Height());
  EXPECT_EQ(144, popup->CurrentPPI());
  popup->ClosePopup();
}

TEST(PopupWindow, WindowClassKeysWheelAndClicks)
{
  TFreeGuard<TLogForm> form(MakeForm());
  form->EscapeCloses = true;
  ASSERT_TRUE(BringToFront(form.Get()));
  TFreeGuard<TLogPopup> popup(New<TLogPopup>(form.Get()));
  popup->SetBounds(0, 0, 150, 80);
  popup->Popup(TRect(200, 200, 350, 280));
  // Used again after the popup has closed and reopened, so closing must hide the window and not
  // destroy it.
  const HWND handle = popup->Handle();
  EXPECT_EQ(0x20003u, GetClassLongPtrW(handle, GCL_STYLE) & 0x20003u);
  // Every key, also after the default handling.
  EXPECT_EQ(0x87, SendMessageW(handle, WM_GETDLGCODE, 0, 0));

  // The point lies inside the popup, given in screen coordinates as this message requires.
  SendMessageW(handle, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(250, 230));
  EXPECT_EQ(0, popup->Wheels);

  // Client coordinates inside the popup: such a click leaves it open. The messages are sent and
  // not posted, so the checks can follow without pumping.
  SendMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(handle, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(popup->Visible());
  // Left of and above the popup, so a click outside. The casts pack the negative coordinates into
  // the two 16-bit halves.
  SendMessageW(handle, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(static_cast<WORD>(-5), static_cast<WORD>(-5)));
  EXPECT_FALSE(popup->Visible());
  EXPECT_EQ(1, popup->Closed);

  // Escape closes the popup and does not reach the form below (which Escape would close).
  popup->Popup(TRect(200, 200, 350, 280));
  EXPECT_EQ(1, SendMessageW(handle, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_FALSE(popup->Visible());
  EXPECT_TRUE(form->Visible());
}

TEST(PopupWindow, TheActiveFormKeepsItsMenuLoopWhileThePopupIsOpen)
{
  TFreeGuard<TLogForm> form(MakeForm());
  ASSERT_TRUE(BringToFront(form.Get()));
  TFreeGuard<TLogPopup> popup(New<TLogPopup>(form.Get()));
  popup->SetBounds(0, 0, 150, 80);
  popup->Popup(TRect(200, 200, 350, 280));
  EXPECT_EQ(1, form->MenuLoopDepth());
  // The popup takes the activation; the form's caption stays active (its menu loop runs).
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == popup->Handle(); }, 5000));
  EXPECT_EQ(1, form->MenuLoopDepth());
  popup->ClosePopup();
  // Back to the start: each opening must be matched by one closing, or the form would remain in
  // its menu loop.
  EXPECT_EQ(0, form->MenuLoopDepth());
  EXPECT_EQ(1, popup->Closed);
}

// Destroying the active popup deactivates it once more: that must queue no close either.
TEST(PopupWindow, DeactivationClosesLaterAndNeverAFreedWindow)
{
  TFreeGuard<TLogForm> form(MakeForm());
  ASSERT_TRUE(BringToFront(form.Get()));
  TFreeGuard<TLogPopup> popup(New<TLogPopup>(form.Get()));
  popup->SetBounds(0, 0, 150, 80);
  popup->Popup(TRect(200, 200, 350, 280));
  // The popup must really be active first, since otherwise there would be no deactivation to queue
  // a close.
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == popup->Handle(); }, 5000));
  // Deactivation queues the close: it runs from the main-thread queue.
  SetForegroundWindow(form->Handle());
  EXPECT_TRUE(PumpUntil([&] { return !popup->Visible(); }, 5000));
  // Exactly one: hiding the popup must not lead to a second close.
  EXPECT_EQ(1, popup->Closed);

  // Freed right after losing activation: the queued close is dropped with it.
  popup->Popup(TRect(200, 200, 350, 280));
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == popup->Handle(); }, 5000));
  // Sent directly, and nothing is pumped before the popup is freed, so the queued close is still
  // waiting at that moment.
  SendMessageW(popup->Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  // Release takes the popup from its guard, which would otherwise free it a second time.
  popup.Release()->Free();
  // Gives the queue time to run. A close left in it would now reach a freed window.
  PumpFor(100);
  EXPECT_EQ(0, LiveObjects(L"TLogPopup"));
}

TEST(FormOwnerWindow, TheNoResourceFlagDecidesWhetherTheFormResourceIsRead)
{
  TFreeGuard<TLogForm> owner(MakeForm());
  TFreeGuard<TOwnedResourceForm> empty(New<TOwnedResourceForm>(owner->Handle(), true));
  EXPECT_EQ(L"", empty->Name());
  EXPECT_EQ(L"", empty->Caption());
  TFreeGuard<TOwnedResourceForm> read(New<TOwnedResourceForm>(owner->Handle(), false));
  EXPECT_EQ(L"OwnedResourceForm", read->Name());
  EXPECT_EQ(L"From the resource", read->Caption());
  EXPECT_EQ(owner.Get(), read->Owner()) << "owned by the owner window's form";
  EXPECT_EQ(owner->Handle(), read->OwnerWindow());
  EXPECT_EQ(owner.Get(), read->PopupParent());

  // A class without a form resource cannot be made so, and leaves nothing behind: no form in
  // the screen's list, no listener of the application settings.
  const int32_t forms = Screen->FormCount(), listeners = TVYRApplication::ListenerCount(), owned = owner->ComponentCount();
  // New throws and returns no pointer, so the caller has nothing to free: construction itself must
  // undo its entries in these three lists.
  ExpectRaises<EResNotFound>([&] { New<TLogForm>(owner->Handle(), false); }, L"Resource TLogForm not found");
  EXPECT_EQ(forms, Screen->FormCount());
  EXPECT_EQ(listeners, TVYRApplication::ListenerCount());
  EXPECT_EQ(owned, owner->ComponentCount());
}
