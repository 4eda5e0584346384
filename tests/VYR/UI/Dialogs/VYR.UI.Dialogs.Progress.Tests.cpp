// Test resource: desktop
#include "TestUtils.h"
#include "ByteBuilders.h"
#include "FileTestFolder.h"
#include "MainThreadPump.h"
#include "ModalAnswerer.h"
#include "VYR.MUI.h"
#include "VYR.UI.AeroPeek.h"
#include "VYR.UI.Controls.ImageComboBox.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.Dialogs.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"

#include <string>
#include <vector>

namespace
{
using TLog = std::vector<std::string>;

// Fixes the answer to the Wine check for a scope. The override gets the address of the member
// FValue, which stays valid until the destructor clears the override again.
struct TWineScope
{
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};

// The taskbar of a test: it writes down the progress it is told.
class TRecordingTaskbar : public TInterfacedObject, public ITaskbarList3
{
  VYR_CLASS(TRecordingTaskbar, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITaskbarList)
  VYR_INTERFACE(ITaskbarList2)
  VYR_INTERFACE(ITaskbarList3)
  VYR_INTERFACES_END
public:
  // Filled by SetProgressValue alone. The other methods answer S_OK and leave no entry, so a test
  // can compare the whole list with the progress calls it made.
  TLog Log;

  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG ACompleted, ULONGLONG ATotal) override
  {
    Log.push_back("value " + std::to_string(ACompleted) + "/" + std::to_string(ATotal));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};
VYR_IMPLEMENT_CLASS(TRecordingTaskbar, TInterfacedObject)

class TRecordingAeroPeek : public TVYRAeroPeek
{
  VYR_CLASS(TRecordingAeroPeek, TVYRAeroPeek)
public:
  TRecordingAeroPeek(TWinControl* AOwner, TRecordingTaskbar* ATaskbar) : TVYRAeroPeek(AOwner), FRecorder(ATaskbar) {}

protected:
  // Hands the base class the recorder where it would otherwise get a taskbar object of its own
  // making, so the progress it reports ends up in the recorder's Log.
  TComPtr<ITaskbarList3> CreateTaskbarList() override { return TComPtr<ITaskbarList3>(FRecorder); }

private:
  // A plain pointer that holds no reference. The test keeps the recorder alive through a TComPtr
  // of its own.
  TRecordingTaskbar* FRecorder;
};
VYR_IMPLEMENT_CLASS(TRecordingAeroPeek, TVYRAeroPeek)

// A progress dialog whose taskbar object talks to the test's taskbar.
class TTestProgressDialog : public TVYRProgressDialog
{
  VYR_CLASS(TTestProgressDialog, TVYRProgressDialog)
public:
  using TVYRProgressDialog::TVYRProgressDialog;
  using TVYRProgressDialog::KeyDown;
  // Has to be set before the dialog creates its taskbar object, so the test sets it before Show.
  // While it is null, CreateAeroPeek falls back to the base class.
  TRecordingTaskbar* Taskbar = nullptr;

protected:
  TVYRAeroPeek* CreateAeroPeek() override
  {
    return Taskbar ? New<TRecordingAeroPeek>(this, Taskbar) : TVYRProgressDialog::CreateAeroPeek();
  }
};
VYR_IMPLEMENT_CLASS(TTestProgressDialog, TVYRProgressDialog)

TRect BoundsOf(TControl* AControl)
{
  // The right and bottom edges are exclusive: a control at left 195 with width 115 ends at 310.
  return TRect(AControl->Left(), AControl->Top(), AControl->Left() + AControl->Width(), AControl->Top() + AControl->Height());
}
} // namespace

TEST(ProgressDialog, ShowsItsCaptionBarAndTextForEachProgressCall)
{
  TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
  EXPECT_EQ(502, dialog->ClientWidth());
  EXPECT_EQ(87, dialog->ClientHeight());
  EXPECT_EQ(TRect(195, 54, 195 + 115, 54 + 25), BoundsOf(dialog->ButtonCancel()));
  EXPECT_EQ(L"Cancel", dialog->ButtonCancel()->Caption());

  dialog->SetProgressCaption(L"Copy");
  dialog->SetShowProgressInCaption(true);
  dialog->SetDefaultText(L"Copying files");
  // A value left over from before the dialog is shown. The check for 0 below proves that showing
  // resets the bar.
  dialog->ProgressBar()->SetProgress(70);
  dialog->Show();
  // Showing the dialog already puts the counter in front of the caption, with 0 of 0 until the
  // first Progress call.
  EXPECT_EQ(L"[0/0] Copy", dialog->Caption());
  EXPECT_EQ(0.0f, dialog->ProgressBar()->Progress());
  EXPECT_EQ(L"Copying files", dialog->TextLabel()->Caption());
  // The text line stands above the bar.
  EXPECT_LT(dialog->TextLabel()->Top(), dialog->ProgressBar()->Top());

  const int64_t GiB = int64_t(1) << 30;
  struct TCase
  {
    int64_t Position;
    int64_t Total;
    const wchar_t* Text;
    // A whole percentage, rounded to the nearest: 1 of 3 is 33.3 and gives 33, 2 of 3 is 66.7 and
    // gives 67.
    float Percent;
    const wchar_t* Caption;
    // An empty Text brings back the default text, so "b.mp3" from the second case does not linger
    // into the third.
    const wchar_t* Line;
  } cases[] = {
      {1, 3, L"", 33, L"[1/3] Copy", L"Copying files"},
      {2, 3, L"b.mp3", 67, L"[2/3] Copy", L"b.mp3"},
      // Past 32 bits: 3 GiB of 6 GiB is half.
      {3 * GiB, 6 * GiB, L"", 50, L"[3221225472/6442450944] Copy", L"Copying files"},
      {5 * GiB, 5 * GiB, L"", 100, L"[5368709120/5368709120] Copy", L"Copying files"},
      // No total counts as 1.
      {0, -4, L"", 0, L"[0/-4] Copy", L"Copying files"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Caption));
    // With a total of -4 the percentage is worked out as 0 of 1, while the caption still shows the
    // -4 it was given.
    dialog->Progress(c.Position, c.Total, c.Text);
    EXPECT_EQ(c.Percent, dialog->ProgressBar()->Progress());
    EXPECT_EQ(String(c.Caption), dialog->Caption());
    EXPECT_EQ(String(c.Line), dialog->TextLabel()->Caption());
  }

  // Without the switch the caption stays the plain one.
  dialog->Hide();
  // Changed while the dialog is hidden, so the next Show starts with the plain caption.
  dialog->SetShowProgressInCaption(false);
  dialog->Show();
  dialog->Progress(1, 2, L"");
  EXPECT_EQ(L"Copy", dialog->Caption());
  EXPECT_EQ(50.0f, dialog->ProgressBar()->Progress());
}

TEST(ProgressDialog, CancelIsOfferedOnlyWithAHandlerAndNeverClosesTheForm)
{
  // Without a handler: the button is disabled and Escape and the close box change nothing.
  {
    TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
    dialog->Show();
    EXPECT_FALSE(dialog->ButtonCancel()->Enabled());
    // SendMessageW returns after the window has handled the message, so the checks below see its
    // effect at once.
    SendMessageW(dialog->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
    Application->ProcessMessages();
    EXPECT_TRUE(dialog->Visible());
    EXPECT_TRUE(IsWindowVisible(dialog->Handle()));
  }
  // With one: an Escape, click or close disables the button and calls it; every later Escape or
  // close asks again (the button, disabled, takes no more clicks), and the form stays.
  const std::vector<std::pair<const char*, void (*)(TVYRProgressDialog*)>> enders = {
      {"escape", [](TVYRProgressDialog* D) { SendMessageW(D->Handle(), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"close box", [](TVYRProgressDialog* D) { SendMessageW(D->Handle(), WM_CLOSE, 0, 0); }},
      {"button", [](TVYRProgressDialog* D) { D->ButtonCancel()->Click(); }},
  };
  for (const auto& ender : enders)
  {
    SCOPED_TRACE(ender.first);
    TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
    int32_t cancels = 0;
    dialog->OnCancel = [&](TObject* Sender) {
      EXPECT_EQ(dialog.Get(), Sender);
      // Checked inside the handler, because a check after the call could not tell whether the
      // button was disabled before or after the handler ran.
      EXPECT_FALSE(dialog->ButtonCancel()->Enabled()) << "disabled before the handler runs";
      ++cancels;
    };
    dialog->Show();
    EXPECT_TRUE(dialog->ButtonCancel()->Enabled());
    ender.second(dialog.Get());
    EXPECT_EQ(1, cancels);
    EXPECT_FALSE(dialog->ButtonCancel()->Enabled());
    // Runs the first two entries, Escape and the close box, and leaves out the button, which is
    // disabled by now. With the first request that makes 1 + 2 = 3 calls.
    for (size_t i = 0; i < 2; ++i)
      enders[i].second(dialog.Get());
    Application->ProcessMessages();
    EXPECT_EQ(3, cancels);
    EXPECT_FALSE(dialog->ButtonCancel()->Enabled());
    EXPECT_TRUE(dialog->Visible());
  }
  // Shift+Escape is no cancel.
  TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
  int32_t cancels = 0;
  dialog->OnCancel = [&](TObject*) { ++cancels; };
  dialog->Show();
  uint16_t key = VK_ESCAPE;
  // Called directly, which lets the test pass Shift as an argument. A WM_KEYDOWN message carries
  // no shift state of its own.
  dialog->KeyDown(key, TShiftState{ssShift});
  EXPECT_EQ(0, cancels);
}

namespace
{
// Whether the window stands above the other one in the window order.
bool IsAbove(HWND AWindow, HWND AOther)
{
  // Walks down the window order from the window just below AWindow and succeeds on meeting AOther.
  // The null after the lowest window ends the walk, and a window does not count as above itself.
  for (HWND below = GetWindow(AWindow, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
    if (below == AOther)
      return true;
  return false;
}
} // namespace

// The dialog's window belongs to the form it is shown over, main form or not, and stays above it
// when that form is raised.
TEST(ProgressDialog, StaysAboveTheFormItIsShownOver)
{
  for (const bool mainForm : {true, false})
  {
    SCOPED_TRACE(mainForm ? "the main form" : "another form");
    TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
    form->SetBounds(80, 80, 600, 400);
    TCustomForm* oldMain = Application->MainForm();
    // Puts the old main form back however the pass ends. It is declared after the form and so runs
    // before the form is freed, which keeps Application from holding a freed main form.
    TLeaveGuard restoreMain([&] { Application->SetMainForm(oldMain); });
    if (mainForm)
      Application->SetMainForm(form.Get());
    form->Show();
    Application->ProcessMessages();
    // Owned by the form and freed with it, so it has no guard of its own.
    TVYRProgressDialog* dialog = New<TTestProgressDialog>(form.Get());
    dialog->Show();
    Application->ProcessMessages();
    EXPECT_TRUE(IsAbove(dialog->Handle(), form->Handle())) << "on showing";
    // Raised: its windows come along above it.
    SetWindowPos(form->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(IsAbove(dialog->Handle(), form->Handle())) << "after the form was raised";
    // GW_OWNER gives the owner window, not a parent. Windows keeps an owned window above its
    // owner, which is what makes the two order checks hold.
    EXPECT_EQ(form->Handle(), GetWindow(dialog->Handle(), GW_OWNER));
  }
}

// An operation on the main thread that never pumps messages of its own: a click on Cancel,
// posted while it runs, is handled by the next Progress call, which stops the loop.
TEST(ProgressDialog, EachProgressCallProcessesMessagesSoCancelStopsTheLoop)
{
  TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
  bool cancelled = false;
  dialog->OnCancel = [&](TObject*) { cancelled = true; };
  dialog->Show();
  Application->ProcessMessages();
  TVYRButton* button = dialog->ButtonCancel();
  // The middle of the button in its own client coordinates, x in the low word and y in the high
  // word, as mouse messages expect.
  const LPARAM centre = MAKELPARAM(button->Width() / 2, button->Height() / 2);
  constexpr int32_t Calls = 10000, ClickAfter = 5000;
  int32_t stoppedAt = -1;
  for (int32_t i = 0; i < Calls; ++i)
  {
    // The one place in the loop where messages are handled. Without that, the posted click would
    // stay in the queue and the loop would run through all 10000 calls.
    dialog->Progress(i, Calls, L"working");
    if (cancelled)
    {
      stoppedAt = i;
      break;
    }
    if (i == ClickAfter)
    {
      // Posted, not sent, so the click waits in the queue until something pumps it. A press and a
      // release together make the click.
      PostMessageW(button->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
      PostMessageW(button->Handle(), WM_LBUTTONUP, 0, centre);
    }
  }
  // The click is posted after the call for 5000 has returned, so the call for 5001 is the first
  // that can handle it.
  EXPECT_EQ(ClickAfter + 1, stoppedAt);
  EXPECT_FALSE(button->Enabled());
}

// Shown modally, the dialog ends as the host's OnCancel decides: a click on Cancel, Escape and the
// close box each ask it, and the dialog stays until the handler sets a result (here on the second
// request, with mrAbort).
TEST(ProgressDialog, AModalRunEndsWithTheResultItsCancelHandlerSets)
{
  using TEnder = void (*)(TVYRProgressDialog*);
  // These helpers post their messages and return at once, leaving the modal loop to handle them as
  // it would real input.
  const TEnder click = [](TVYRProgressDialog* D) {
    TVYRButton* button = D->ButtonCancel();
    const LPARAM centre = MAKELPARAM(button->Width() / 2, button->Height() / 2);
    PostMessageW(button->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
    PostMessageW(button->Handle(), WM_LBUTTONUP, 0, centre);
  };
  const TEnder escape = [](TVYRProgressDialog* D) { PostMessageW(D->Handle(), WM_KEYDOWN, VK_ESCAPE, 0); };
  const TEnder closeBox = [](TVYRProgressDialog* D) { PostMessageW(D->Handle(), WM_CLOSE, 0, 0); };
  const struct
  {
    const char* Name;
    TEnder First;
    // The request that ends the run. For the button case it is Escape, since a second click would
    // reach a disabled button and the count would stay at 1.
    TEnder Second; // the button, once clicked, is disabled
  } cases[] = {{"button", click, escape}, {"escape", escape, escape}, {"close box", closeBox, closeBox}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
    int32_t cancels = 0;
    dialog->OnCancel = [&](TObject*) {
      // The first request sets no result, so the dialog stays open. The second sets mrAbort, which
      // ends ShowModal with that value.
      if (++cancels == 2)
        dialog->SetModalResult(mrAbort);
    };
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      auto* shown = dynamic_cast<TVYRProgressDialog*>(FindControl(AWindow.Handle));
      if (!shown)
        return;
      // Both requests are queued in one go and handled in this order, so the second arrives while
      // the dialog is still up after the first.
      c.First(shown);
      c.Second(shown);
    });
    EXPECT_EQ(mrAbort, dialog->ShowModal());
    EXPECT_TRUE(answerer.Answered());
    EXPECT_FALSE(answerer.TimedOut());
    EXPECT_EQ(2, cancels);
  }
}

TEST(ProgressDialog, TheTaskbarButtonGetsPositionOfTotal)
{
  // Sets the Wine check to false for the whole test, so the outcome does not depend on the system
  // it runs on.
  TWineScope wine(false);
  TRecordingTaskbar* taskbar = New<TRecordingTaskbar>();
  // Holds a reference from the start to the end of the test. It is declared before the dialogs and
  // released after them, so the plain pointer can still be used to read the log.
  TComPtr<ITaskbarList3> keep(taskbar);
  {
    // Not asked for: no taskbar object.
    TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
    dialog->Taskbar = taskbar;
    dialog->Show();
    // A taskbar is on offer, yet none is used, because ShowInTaskBar was left at its default.
    EXPECT_EQ(nullptr, dialog->AeroPeek());
  }
  TFreeGuard<TTestProgressDialog> dialog(New<TTestProgressDialog>(nullptr));
  dialog->Taskbar = taskbar;
  dialog->SetShowInTaskBar(stAlways);
  dialog->Show();
  ASSERT_NE(nullptr, dialog->AeroPeek());
  // Drops whatever showing the dialog wrote, so the comparison below covers the two Progress calls
  // and nothing else.
  taskbar->Log.clear();
  const int64_t GiB = int64_t(1) << 30;
  dialog->Progress(3 * GiB, 6 * GiB, L"");
  dialog->Progress(1, 3, L"");
  // Position and total arrive unscaled and in 64 bits: 3 GiB is 3221225472, which no longer fits a
  // signed 32-bit number.
  EXPECT_EQ((TLog{"value 3221225472/6442450944", "value 1/3"}), taskbar->Log);
}

// ---------------------------------------------------------------------------------------------
// Language dialog

namespace
{
// A language folder of the test's own, put back afterwards.
class TLangFolder
{
public:
  // Remembers the path in force before it sets its own. Two of these may therefore be nested: the
  // inner one returns to the outer one's folder, provided they end in reverse order.
  TLangFolder() : FOldPath(LangFilePath)
  {
    LangFilePath = FFolder.Path();
    LangSetFileClass(nullptr);
  }
  // The body runs before the members are destroyed, so LangFilePath points back to the old folder
  // by the time FFolder goes. The zero takes away any user language a test has set.
  ~TLangFolder()
  {
    LangSetFileClass(nullptr);
    LangFilePath = FOldPath;
    vyLangSetUserUILanguageOverride(0);
  }
  // Each line gets a CR and LF, the last one too, and the bytes are written as they are, with no
  // byte order mark in front.
  void Write(const String& AName, std::initializer_list<std::string> ALines)
  {
    std::string text;
    for (const std::string& line : ALines)
      text.append(line).append("\r\n");
    TFileTestFolder::WriteFile(FFolder / AName, TBytes(text.begin(), text.end()));
  }
  String operator/(const String& AName) const { return FFolder / AName; }

private:
  TFileTestFolder FFolder;
  String FOldPath;
};

// A 16 x 16 flag icon as a language file's "Icon" line.
std::string IconLine()
{
  // The bitmap header: 16 + 24 = 40 bytes, as its first field says. The height is 32 and not 16
  // because an icon counts the rows of its colour image and its mask together.
  std::string image = LE32(40) + LE32(16) + LE32(32) + LE16(1) + LE16(32) + std::string(24, '\0');
  // 256 opaque pixels of 4 bytes each, 1024 bytes in all.
  for (int i = 0; i < 16 * 16; ++i)
    image += LE32(0xFF0000FF);
  // The mask has one bit per pixel and rows padded to 4 bytes, so 16 rows take 64 bytes. All zero
  // means that it hides nothing.
  image += std::string(16 * 4, '\0');
  // The directory takes 6 bytes and its single entry 16, hence the image offset of 22. The image
  // size comes to 40 + 1024 + 64 = 1128.
  const std::string ico = LE16(0) + LE16(1) + LE16(1) + std::string{16, 16, 0, 0} + LE16(1) + LE16(32) +
      LE32(static_cast<uint32_t>(image.size())) + LE32(22) + image;
  return "Icon=" + U8(TVYRHexcode::Encode(ico.data(), static_cast<int32_t>(ico.size())));
}

// In file order English, Deutsch, deutsch; only English has a flag.
void WriteThreeLanguages(TLangFolder& AFolder, bool AWithEnglish = true)
{
  // Leaving English out also moves the others up in file order, and with it the only flag is gone.
  if (AWithEnglish)
    AFolder.Write(L"1.lng", {"[File]", "Name=English", "LangId=1033", IconLine(), "[Test]", "Key=en"});
  AFolder.Write(L"2.lng", {"[File]", "Name=Deutsch", "LangId=1031", "[Test]", "Key=de"});
  AFolder.Write(L"3.lng", {"[File]", "Name=deutsch", "LangId=2055", "[Test]", "Key=ch"});
}
} // namespace

TEST(LanguageDialog, ListsTheFilesByNameAndSelectsTheUsersLanguage)
{
  TLangFolder folder;
  WriteThreeLanguages(folder);
  // 2055 and 1031 pick between two names that differ in case alone, so the match has to go by
  // LangId. 1049 has no file and falls back to English.
  struct TCase
  {
    uint16_t UILanguage;
    const wchar_t* Selected;
    int32_t Tag;
  } cases[] = {{2055, L"deutsch", 2}, {1031, L"Deutsch", 1}, {1049, L"English", 0}, {1033, L"English", 0}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.UILanguage);
    // Set before the dialog is created, because the checks read the selection straight after
    // construction.
    vyLangSetUserUILanguageOverride(c.UILanguage);
    TFreeGuard<TVYRLanguageDialog> dialog(New<TVYRLanguageDialog>(nullptr));
    TVYRImageComboBoxItems* items = dialog->ComboBox()->Items();
    ASSERT_EQ(3, items->Count());
    // Equal names (ignoring case) in file order.
    EXPECT_EQ(L"Deutsch", items->Items(0)->Text());
    EXPECT_EQ(L"deutsch", items->Items(1)->Text());
    EXPECT_EQ(L"English", items->Items(2)->Text());
    // The tag is the file's place in file order, counted from 0. It survives the sorting, so the
    // first row, Deutsch, carries 1 for 2.lng.
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 0}),
        (std::vector<intptr_t>{items->Items(0)->Tag(), items->Items(1)->Tag(), items->Items(2)->Tag()}));
    // Only the English file has a flag.
    EXPECT_EQ(-1, items->Items(0)->ImageIndex());
    EXPECT_EQ(-1, items->Items(1)->ImageIndex());
    // Index 0 is the first image in the list. The -1 of the other two rows stands for no image,
    // and they add none to the list.
    EXPECT_EQ(0, items->Items(2)->ImageIndex());
    EXPECT_EQ(1, dialog->Images()->Count());
    ASSERT_NE(nullptr, dialog->ComboBox()->SelectedItem());
    EXPECT_EQ(String(c.Selected), dialog->ComboBox()->SelectedItem()->Text());
    EXPECT_EQ(c.Tag, dialog->GetSelectedTag());
  }
}

TEST(LanguageDialog, WithoutTheUsersLanguageOrEnglishTheFirstNameIsSelected)
{
  TLangFolder folder;
  WriteThreeLanguages(folder, false);
  // Matches neither 1031 nor 2055, and there is no English file to fall back on, which leaves the
  // first row of the sorted list.
  vyLangSetUserUILanguageOverride(1049);
  TFreeGuard<TVYRLanguageDialog> dialog(New<TVYRLanguageDialog>(nullptr));
  ASSERT_NE(nullptr, dialog->ComboBox()->SelectedItem());
  EXPECT_EQ(L"Deutsch", dialog->ComboBox()->SelectedItem()->Text());

  // No language files at all: nothing selected.
  TLangFolder empty;
  TFreeGuard<TVYRLanguageDialog> none(New<TVYRLanguageDialog>(nullptr));
  EXPECT_EQ(0, none->ComboBox()->Items()->Count());
  // -1 cannot be mistaken for a file, since the tags of real rows start at 0.
  EXPECT_EQ(-1, none->GetSelectedTag());
}

TEST(LanguageDialog, IsASmallStayOnTopDialog)
{
  TLangFolder folder;
  WriteThreeLanguages(folder);
  TFreeGuard<TVYRLanguageDialog> dialog(New<TVYRLanguageDialog>(nullptr));
  EXPECT_EQ(220, dialog->ClientWidth());
  EXPECT_EQ(75, dialog->ClientHeight());
  EXPECT_TRUE(dialog->StayOnTop());
  EXPECT_EQ(L"Select Language", dialog->Caption());
  EXPECT_EQ(mrOk, dialog->ButtonOK()->ModalResult());
  dialog->Show();
  // Read from the window itself once it is shown, as the StayOnTop property alone would not prove
  // that the style reached Windows.
  EXPECT_NE(0, GetWindowLongPtrW(dialog->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT client{};
  GetClientRect(dialog->Handle(), &client);
  EXPECT_EQ(220, client.right);
  EXPECT_EQ(75, client.bottom);
  // Only taller: the width is fixed.
  EXPECT_EQ(dialog->Height(), dialog->Constraints()->MinHeight());
  EXPECT_EQ(dialog->Width(), dialog->Constraints()->MinWidth());
  EXPECT_EQ(dialog->Width(), dialog->Constraints()->MaxWidth());
  // The combo box above the OK button.
  EXPECT_LT(dialog->ComboBox()->Top() + dialog->ComboBox()->Height(), dialog->ButtonOK()->Top());
}

TEST(LanguageDialog, ExecuteLoadsTheSelectedFileAlsoWhenClosedWithoutOK)
{
  TLangFolder folder;
  WriteThreeLanguages(folder);
  // Makes English the selection the dialog opens with. Neither expected value is "en", so a pick
  // that was ignored would show up.
  vyLangSetUserUILanguageOverride(1033);
  enum TClose { ByClick, ByPostedClick, ByClose };
  struct TCase
  {
    const char* Name;
    // A row of the sorted combo box, not a place in file order: row 1 is deutsch, read from 3.lng,
    // whose Key is "ch".
    int32_t Pick;
    TClose Close;
    const wchar_t* Expected;
  } cases[] = {{"OK on deutsch", 1, ByClick, L"ch"}, {"closed on Deutsch", 0, ByClose, L"de"},
      {"OK clicked with the mouse on deutsch", 1, ByPostedClick, L"ch"}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      auto* dialog = dynamic_cast<TVYRLanguageDialog*>(FindControl(AWindow.Handle));
      // Inside the lambda a failed assertion leaves just the lambda; the test body goes on after
      // Execute.
      ASSERT_NE(nullptr, dialog);
      dialog->ComboBox()->SetItemIndex(c.Pick);
      if (c.Close == ByClick)
        dialog->ButtonOK()->Click();
      else if (c.Close == ByPostedClick)
      {
        TVYRButton* button = dialog->ButtonOK();
        const LPARAM centre = MAKELPARAM(button->Width() / 2, button->Height() / 2);
        // Posted so that the click passes through the dialog's own message loop, unlike the direct
        // Click call of the first case.
        PostMessageW(button->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
        PostMessageW(button->Handle(), WM_LBUTTONUP, 0, centre);
      }
      else
        PostMessageW(AWindow.Handle, WM_CLOSE, 0, 0);
    });
    TVYRLanguageDialog::Execute(nullptr);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_FALSE(answerer.TimedOut());
    // The empty default differs from every expected value, so a key that was not loaded fails the
    // comparison.
    EXPECT_EQ(String(c.Expected), LangFile()->ReadString(L"Test", L"Key", L""));
  }
}
