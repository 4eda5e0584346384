// Test resource: desktop
#include "TestUtils.h"
#include "Vcl.Forms.h"
#include "VYR.UI.AeroPeek.h"
#include "VYR.Utils.Common.h"

#include <dwmapi.h>

#include <string>
#include <vector>

namespace
{
using TLog = std::vector<std::string>;

// Joins the entries with ", " so that one string comparison checks which calls came and in what
// order. An empty log gives an empty string, which is how the tests state that nothing was called.
std::string Joined(const TLog& ALog)
{
  std::string s;
  for (const std::string& item : ALog)
    s += (s.empty() ? "" : ", ") + item;
  return s;
}

// Holds the Wine override for a scope. The address handed over is that of its own member, which
// lives until the destructor withdraws the override with a null pointer. Tests declare it before
// TPeekScope, so it is destroyed last and the peek is still torn down under the same setting.
struct TWineScope
{
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};

// The taskbar of a test: it writes down what it is told.
class TRecordingTaskbar : public TInterfacedObject, public ITaskbarList3
{
  VYR_CLASS(TRecordingTaskbar, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(ITaskbarList)
  VYR_INTERFACE(ITaskbarList2)
  VYR_INTERFACE(ITaskbarList3)
  VYR_INTERFACES_END
public:
  TLog Log;
  // The array of the latest add or update. It is a copy, as the caller's array need not outlive
  // the call; the tips are stored inside THUMBBUTTON and so come along.
  std::vector<THUMBBUTTON> Buttons;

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
  // The flag is logged as its number, so no progress reads "state 0" and the indeterminate bar
  // "state 1".
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG AFlags) override
  {
    Log.push_back("state " + std::to_string(AFlags));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT ACount, LPTHUMBBUTTON AButtons) override
  {
    Log.push_back("add " + std::to_string(ACount));
    Buttons.assign(AButtons, AButtons + ACount);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT ACount, LPTHUMBBUTTON AButtons) override
  {
    Log.push_back("update " + std::to_string(ACount));
    Buttons.assign(AButtons, AButtons + ACount);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override
  {
    Log.push_back("images");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};
VYR_IMPLEMENT_CLASS(TRecordingTaskbar, TInterfacedObject)

// One row of pixels of a bitmap, top to bottom, as 0xAARRGGBB.
std::vector<uint32_t> Row(HBITMAP ABitmap, int32_t AY, int32_t AWidth, int32_t AHeight)
{
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = AWidth;
  // A negative height asks GDI for rows from the top down; with a positive one row 0 would be the
  // bottom of the picture.
  info.bmiHeader.biHeight = -AHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  // At 32 bits a pixel the rows need no padding, so width times height entries hold the bitmap
  // exactly.
  std::vector<uint32_t> pixels(static_cast<size_t>(AWidth) * AHeight);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, ABitmap, 0, AHeight, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // AY has to lie between 0 and AHeight - 1. Row 2 of a bitmap 20 wide is entries 40 to 59.
  return std::vector<uint32_t>(pixels.begin() + static_cast<ptrdiff_t>(AY) * AWidth, pixels.begin() + static_cast<ptrdiff_t>(AY + 1) * AWidth);
}

// Writes down the window manager's calls too (Wine accepts them and does nothing); the
// thumbnail is kept as its size and its middle column.
class TRecordingAeroPeek : public TVYRAeroPeek
{
  VYR_CLASS(TRecordingAeroPeek, TVYRAeroPeek)
public:
  // Log and FRecorder are set only after the base constructor has returned. A virtual call made
  // inside that constructor would not reach the overrides below, so they can rely on both
  // pointers.
  TRecordingAeroPeek(TWinControl* AOwner, TRecordingTaskbar* ATaskbar, TLog* ALog)
      : TVYRAeroPeek(AOwner), Log(ALog), FRecorder(ATaskbar)
  {
  }
  TLog* Log;
  TSize ThumbnailBitmapSize;
  uint32_t PreviewMiddle = 0;
  // One pixel for each bitmap row, taken at x = width / 2, so the index is the y coordinate.
  std::vector<uint32_t> ThumbnailColumn;

protected:
  // Hands out the test's own recorder, so whatever the peek tells its taskbar can be read from
  // TPeekScope::Taskbar. The log entry shows whether the interface was asked for at all.
  TComPtr<ITaskbarList3> CreateTaskbarList() override
  {
    Log->push_back("taskbar");
    return TComPtr<ITaskbarList3>(FRecorder);
  }
  void DwmSetAttribute(DWORD AAttribute, BOOL AValue) override
  {
    Log->push_back("attribute " + std::to_string(AAttribute) + "=" + std::to_string(AValue));
  }
  // Everything needed is read from the bitmap during the call; the handle is not kept.
  void DwmSetThumbnail(HBITMAP ABitmap) override
  {
    BITMAP bm{};
    GetObjectW(ABitmap, sizeof(bm), &bm);
    ThumbnailBitmapSize = TSize(bm.bmWidth, bm.bmHeight);
    // Without this a second thumbnail would be appended to the first and the index would no longer
    // be the row.
    ThumbnailColumn.clear();
    for (int32_t y = 0; y < bm.bmHeight; ++y)
      ThumbnailColumn.push_back(Row(ABitmap, y, bm.bmWidth, bm.bmHeight)[bm.bmWidth / 2]);
    Log->push_back("thumbnail");
  }
  void DwmSetLivePreview(HBITMAP ABitmap, bool) override
  {
    BITMAP bm{};
    GetObjectW(ABitmap, sizeof(bm), &bm);
    PreviewMiddle = Row(ABitmap, bm.bmHeight / 2, bm.bmWidth, bm.bmHeight)[bm.bmWidth / 2];
    Log->push_back("live preview");
  }

  void DwmInvalidate() override { Log->push_back("invalidate"); }

private:
  // Not owned: the TComPtr in TPeekScope keeps the recorder alive.
  TRecordingTaskbar* FRecorder;
};
VYR_IMPLEMENT_CLASS(TRecordingAeroPeek, TVYRAeroPeek)

// A form, a recording taskbar and the aero peek over them; the form's own handling of
// WM_COMMAND is logged as "form command".
struct TPeekScope
{
  // Made without an owner, so the destructor below has to free it.
  TForm* Form = New<TForm>(nullptr, 0);
  TComPtr<TRecordingTaskbar> Taskbar;
  // Null until Make has run; the destructor allows for a test that never calls it.
  TRecordingAeroPeek* Peek = nullptr;
  TLog Log;

  explicit TPeekScope(bool AShown = true) : Taskbar(New<TRecordingTaskbar>())
  {
    Form->SetBounds(50, 50, 400, 300);
    // The form's own procedure is copied before it is replaced, so that the logger can pass each
    // message on. The logger is in place before Make creates the peek, so a command is logged here
    // only when the peek lets it through.
    const TWndMethod own = Form->WindowProc();
    Form->SetWindowProc([this, own](TMessage& AMessage) {
      if (AMessage.Msg == WM_COMMAND)
        Log.push_back("form command");
      own(AMessage);
    });
    if (AShown)
      Form->Show();
  }
  // Apart from the constructor, so that a test can first give the form its size, colour and
  // border.
  void Make()
  {
    Peek = New<TRecordingAeroPeek>(Form, Taskbar.Get(), &Log);
  }
  ~TPeekScope()
  {
    // The peek goes before the form, which it was given as owner; the other way round this pointer
    // could refer to an object already gone.
    if (Peek)
      Peek->Free();
    Form->Free();
  }
  // The window procedure holds this scope's address and the destructor frees both objects, so a
  // copy would free them a second time.
  TPeekScope(const TPeekScope&) = delete;
  TPeekScope& operator=(const TPeekScope&) = delete;

  // Empties the recorder as it reads it, so each expectation sees only the calls since the
  // previous one.
  TLog TakeTaskbar()
  {
    TLog log = Taskbar->Log;
    Taskbar->Log.clear();
    return log;
  }
};
} // namespace

TEST(AeroPeek, ProgressStates)
{
  TWineScope wine(false);
  TPeekScope scope;
  scope.Make();
  EXPECT_EQ("taskbar, attribute 10=1, invalidate, attribute 7=0", Joined(scope.Log)) << "initialised at once: the window exists";
  EXPECT_EQ("state 0", Joined(scope.TakeTaskbar())) << "no position and no total: no progress";
  TVYRAeroPeek* peek = scope.Peek;

  // A total of 0 means the length is unknown, so the position 5 is not passed on.
  peek->UpdateProgress(5, 0);
  EXPECT_EQ("state 1", Joined(scope.TakeTaskbar())) << "indeterminate, no value";
  peek->UpdateProgress(5, 0);
  EXPECT_EQ("", Joined(scope.TakeTaskbar())) << "nothing changed";
  peek->UpdateProgress(3, 10);
  EXPECT_EQ("state 2, value 3/10", Joined(scope.TakeTaskbar()));
  // A change of state alone sends the value again as well, still 3 of 10.
  peek->SetProgressState(appsStopped);
  EXPECT_EQ("state 4, value 3/10", Joined(scope.TakeTaskbar()));
  peek->SetProgressState(appsPaused);
  // Drops the calls made by pausing, so the next check sees only what the switch causes.
  scope.TakeTaskbar();
  // With the progress hidden but the colour still shown, the 3/10 gives way to a full 100/100, as
  // an empty bar would have no colour to show.
  peek->SetShowProgress(false);
  EXPECT_EQ("state 8, value 100/100", Joined(scope.TakeTaskbar())) << "a full bar in the paused colour";
  // With both switches off nothing is left to show, so the state goes to 0 and no value follows.
  peek->SetShowStatusAsColor(false);
  EXPECT_EQ("state 0", Joined(scope.TakeTaskbar()));
}

TEST(AeroPeek, ButtonsGoOnceAndOnlySeven)
{
  TWineScope wine(false);
  TPeekScope scope(false);
  scope.Make();
  EXPECT_EQ("taskbar", Joined(scope.Log)) << "no window yet: nothing to initialise";
  // Nine buttons are two more than the seven a taskbar thumbnail can hold. The second argument is
  // the image index, here equal to the button's position.
  for (int32_t i = 0; i < 9; ++i)
    scope.Peek->Buttons()->Add(L"Button " + IntToStr(i), i);
  // The tip field has room for 260 characters, so of these 300 only 259 and the closing null fit.
  scope.Peek->Buttons()->Items(0)->SetHint(String(300, L'h'));
  scope.Peek->Buttons()->Items(1)->SetEnabled(false);
  // Creates the window without showing it. What that sends to the taskbar is thrown away on the
  // next line, so the check below covers the message alone.
  scope.Form->HandleNeeded();
  scope.TakeTaskbar();
  SendMessageW(scope.Form->Handle(), vyTaskbarButtonCreatedMessage(), 0, 0);
  EXPECT_EQ("state 0, images, add 7", Joined(scope.TakeTaskbar()));
  ASSERT_EQ(7u, scope.Taskbar->Buttons.size());
  // Refers into Buttons, which the next add or update overwrites, so it has to be read before
  // then.
  const THUMBBUTTON& first = scope.Taskbar->Buttons[0];
  // 13 is THB_BITMAP (1) plus THB_TOOLTIP (4) plus THB_FLAGS (8): the image index, the tip and the
  // flags count, the icon handle does not.
  EXPECT_EQ(13, static_cast<int>(first.dwMask));
  EXPECT_EQ(String(259, L'h'), String(first.szTip)) << "the tip ends with its null inside the field";
  EXPECT_EQ(static_cast<int>(THBF_ENABLED), static_cast<int>(first.dwFlags));
  EXPECT_EQ(static_cast<int>(THBF_DISABLED), static_cast<int>(scope.Taskbar->Buttons[1].dwFlags));
  EXPECT_EQ(6u, scope.Taskbar->Buttons[6].iId);
  EXPECT_EQ(6u, scope.Taskbar->Buttons[6].iBitmap);

  // Each lambda has a type of its own, so they are wrapped in std::function to give the braced
  // list a single element type.
  for (auto change : {std::function<void()>([&] { scope.Peek->Buttons()->Add(L"late", 0); }),
           std::function<void()>([&] { scope.Peek->Buttons()->Delete(0); }), std::function<void()>([&] { scope.Peek->Buttons()->Clear(); })})
    ExpectRaises<Exception>(change, L"You cannot add or remove thumb buttons after aero peek initialization");
  // The refused calls changed nothing: all nine are still there, including the two that were never
  // sent.
  EXPECT_EQ(9, scope.Peek->Buttons()->Count());
  // Changing a button stays allowed after the start. The whole set of seven is sent again, not
  // just the changed one.
  scope.Peek->Buttons()->Items(2)->SetHint(L"Pause");
  EXPECT_EQ("images, update 7", Joined(scope.TakeTaskbar()));
  EXPECT_EQ(L"Pause", String(scope.Taskbar->Buttons[2].szTip));

  // A click on a thumb button goes to the handler and no further.
  int32_t clicked = -1;
  scope.Peek->OnButtonClick = [&](TObject*, int32_t AIndex) { clicked = AIndex; };
  scope.Log.clear();
  // The low word is the button's id, the high word 0x1800 marks a thumb button click.
  SendMessageW(scope.Form->Handle(), WM_COMMAND, MAKEWPARAM(2, 0x1800), 0);
  EXPECT_EQ(2, clicked);
  // 5 would be a valid button, but without 0x1800 in the high word it is an ordinary command. The
  // log was cleared before both messages, so its single entry belongs to this one.
  SendMessageW(scope.Form->Handle(), WM_COMMAND, MAKEWPARAM(5, 0), 0);
  EXPECT_EQ("form command", Joined(scope.Log)) << "other commands reach the form";
}

TEST(AeroPeek, ThumbnailFitsTheClientAreaCentred)
{
  TWineScope wine(false);
  TPeekScope scope;
  // Without a border the client area is as large as the bounds, which the asserts below confirm
  // before the scaling relies on it.
  scope.Form->SetBorderStyle(bsNone);
  scope.Form->SetBounds(0, 0, 1000, 500);
  // TColor keeps red in the low byte, so this is red; read back as 0xAARRGGBB it is 0xFFFF0000.
  scope.Form->SetColor(TColor(0x0000FF));
  scope.Form->Update();
  ASSERT_EQ(1000, scope.Form->ClientWidth());
  ASSERT_EQ(500, scope.Form->ClientHeight());
  scope.Make();
  scope.Log.clear();
  // The message carries the height in the low word and the width in the high word, so this asks
  // for at most 200 x 120.
  SendMessageW(scope.Form->Handle(), WM_DWMSENDICONICTHUMBNAIL, 0, MAKELPARAM(120, 200));
  EXPECT_EQ("live preview, thumbnail", Joined(scope.Log));
  EXPECT_EQ(0xFFFF0000u, scope.Peek->PreviewMiddle) << "the window's picture, opaque";
  EXPECT_EQ(200, scope.Peek->ThumbnailSize().cx);
  EXPECT_EQ(120, scope.Peek->ThumbnailSize().cy);
  EXPECT_EQ(200, scope.Peek->ThumbnailBitmapSize.cx);
  EXPECT_EQ(120, scope.Peek->ThumbnailBitmapSize.cy);
  // Guards the indexing below, which goes up to row 119. The scale is the smaller of 200 / 1000 =
  // 0.2 and 120 / 500 = 0.24, which gives 200 x 100 and leaves 10 rows above and below.
  ASSERT_EQ(120u, scope.Peek->ThumbnailColumn.size());
  // 1000 x 500 in 200 x 120 is 200 x 100 from y 10 on; the window is red, the rest left clear.
  for (int32_t y : {0, 8, 111, 119})
    EXPECT_EQ(0u, scope.Peek->ThumbnailColumn[y] & 0xFFFFFF) << "y " << y;
  // The picture covers rows 10 to 109. The rows tested keep two away from each edge, inside and
  // outside, so blending at the border does not matter.
  for (int32_t y : {12, 60, 107})
    EXPECT_EQ(0xFFFF0000u, scope.Peek->ThumbnailColumn[y]) << "y " << y;
}

TEST(AeroPeek, UnderWineNothingReachesTheTaskbar)
{
  TWineScope wine(true);
  TPeekScope scope;
  scope.Make();
  scope.Peek->Buttons()->Add(L"Play", 0);
  scope.Peek->UpdateProgress(3, 10);
  // Both messages are sent by hand, so the empty logs show that they are ignored and not merely
  // that they never came.
  SendMessageW(scope.Form->Handle(), vyTaskbarButtonCreatedMessage(), 0, 0);
  SendMessageW(scope.Form->Handle(), WM_DWMSENDICONICTHUMBNAIL, 0, MAKELPARAM(120, 200));
  // Even the "taskbar" entry is missing, so the interface is not requested at all.
  EXPECT_EQ("", Joined(scope.Log));
  EXPECT_EQ("", Joined(scope.Taskbar->Log));
  EXPECT_FALSE(scope.Peek->Available());
}

TEST(AeroPeek, SettingsKeys)
{
  TWineScope wine(true);
  TPeekScope scope(false);
  scope.Make();
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  scope.Peek->ConfigLoad(ini.Get(), L"Taskbar");
  EXPECT_TRUE(scope.Peek->ShowProgress()) << "on when absent";
  EXPECT_TRUE(scope.Peek->ShowStatusAsColor());
  ini->WriteBool(L"Taskbar", L"ShowPlayingProgress", false);
  scope.Peek->ConfigLoad(ini.Get(), L"Taskbar");
  EXPECT_FALSE(scope.Peek->ShowProgress());
  scope.Peek->SetShowStatusAsColor(false);
  // Saved under another section than the one loaded, so the values read back cannot be left over
  // from the WriteBool above.
  scope.Peek->ConfigSave(ini.Get(), L"Other");
  // The fallback is true, so false can only come from a key that was really written.
  EXPECT_FALSE(ini->ReadBool(L"Other", L"ShowPlayingProgress", true));
  EXPECT_FALSE(ini->ReadBool(L"Other", L"ShowStatusAsColor", true));
}
