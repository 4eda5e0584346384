// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "VYR.UI.TrayIcon.h"
#include "VYR.Utils.Common.h"

#include <cstring>
#include <vector>

namespace
{
// Xvfb has no notification area: the records the shell would get are kept here.
struct TShellRecord
{
  DWORD Message;
  // A copy, not the pointer, so a test can read the fields long after the call has returned.
  NOTIFYICONDATAW Data;
};
// Kept at file scope because the shell hook is a plain function pointer and carries no context.
// TTrayScope empties it, so one test's records don't leak into the next.
std::vector<TShellRecord> Records;

BOOL WINAPI RecordShellCall(DWORD AMessage, PNOTIFYICONDATAW AData)
{
  // Copies the full struct whatever cbSize says, so the caller must have a whole NOTIFYICONDATAW
  // behind the pointer even when it announces a smaller size.
  Records.push_back({AMessage, *AData});
  return TRUE;
}

struct TVersionScope
{
  explicit TVersionScope(const TVYROSVersion& AVersion) { vyOSSetVersionOverride(&AVersion); }
  // Runs on a failed ASSERT too, as that returns from the test, so the override never reaches the
  // next case.
  ~TVersionScope() { vyOSSetVersionOverride(nullptr); }
};

// A tray icon whose shell calls are recorded, with counted events.
struct TTrayScope
{
  TVYRTrayIcon* Icon;
  // DblClicks is not wired up in the constructor: an OnDblClick handler delays single clicks, so
  // only the test that wants this sets one.
  int32_t Clicks = 0, DblClicks = 0, MidClicks = 0, Enters = 0, Exits = 0;

  TTrayScope()
  {
    Records.clear();
    // Installed before the icon exists, so that none of its calls can go to the real shell.
    TWinTrayIconImpl::SetShellCall(&RecordShellCall);
    Icon = New<TVYRTrayIcon>(nullptr);
    Icon->OnClick = [this](TObject*) { ++Clicks; };
    Icon->OnMidClick = [this](TObject*) { ++MidClicks; };
    Icon->OnMouseEnter = [this](TObject*) { ++Enters; };
    Icon->OnMouseExit = [this](TObject*) { ++Exits; };
  }
  ~TTrayScope()
  {
    // The icon goes first, while the recorder is still in place to take any call made during its
    // end.
    Icon->Free();
    TWinTrayIconImpl::SetShellCall(nullptr);
  }
  // The handlers hold this scope's address, and the destructor frees Icon; a copy would count in
  // the wrong object and free twice.
  TTrayScope(const TTrayScope&) = delete;
  TTrayScope& operator=(const TTrayScope&) = delete;

  HWND Window() const { return static_cast<TWinTrayIconImpl*>(Icon->Impl())->Window(); }
  // What the shell reports to the icon's window.
  void Shell(UINT AMouseMessage) const { SendMessageW(Window(), TWinTrayIconImpl::CallbackMessage, 0, AMouseMessage); }
  // SendMessageW returns after the window has handled the message, so the counters can be checked
  // straight after.
  void Click() const
  {
    Shell(WM_LBUTTONDOWN);
    Shell(WM_LBUTTONUP);
  }
  // Visible alone sends nothing, so this order gives a single NIM_ADD, which the tests rely on
  // when they expect one record.
  void Show()
  {
    Icon->SetIconVisible(true);
    Icon->SetEnabled(true);
  }
  std::vector<DWORD> Messages() const
  {
    std::vector<DWORD> messages;
    for (const TShellRecord& r : Records)
      messages.push_back(r.Message);
    return messages;
  }
};
} // namespace

TEST(TrayIcon, ShownOnlyWhileEnabledAndVisible)
{
  TTrayScope scope;
  scope.Icon->SetIconVisible(true);
  scope.Icon->SetHint(L"hidden change");
  EXPECT_TRUE(Records.empty()) << "IconVisible alone shows nothing";
  scope.Icon->SetEnabled(true);
  scope.Icon->SetHint(L"shown change");
  scope.Icon->SetEnabled(false);
  scope.Icon->SetEnabled(true);
  scope.Icon->SetIconVisible(false);
  // Enabling adds, the shown hint modifies, disabling deletes, enabling adds again and hiding
  // deletes. The hint set before enabling leaves no record, yet is not lost to the icon.
  EXPECT_EQ((std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_ADD, NIM_DELETE}), scope.Messages());
  EXPECT_FALSE(scope.Icon->Shown());

  // The taskbar came back: a shown icon is added again, a hidden one stays away.
  Records.clear();
  SendMessageW(scope.Window(), TWinTrayIconImpl::TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(Records.empty());
  // Enabled is still true, so this alone gives the first NIM_ADD; the taskbar message gives the
  // second.
  scope.Icon->SetIconVisible(true);
  SendMessageW(scope.Window(), TWinTrayIconImpl::TaskbarCreatedMessage(), 0, 0);
  EXPECT_EQ((std::vector<DWORD>{NIM_ADD, NIM_ADD}), scope.Messages());
}

TEST(TrayIcon, PublishesItsPropertiesAndEvents)
{
  TTrayScope scope;
  for (const wchar_t* name : {L"Enabled", L"Hint", L"Icon", L"IconVisible", L"ID", L"PopupMenu", L"OnBallonHintClick",
           L"OnClick", L"OnDblClick", L"OnMidClick", L"OnMouseEnter", L"OnMouseExit"})
    EXPECT_NE(nullptr, GetPropInfo(scope.Icon, name)) << U8(name);
}

TEST(TrayIcon, RecordsFollowTheWindowsVersion)
{
  struct TCase
  {
    TVYROSVersion Version;
    // The expected cbSize in the 64-bit layout: 976 is the whole struct, 952 ends just before
    // guidItem.
    DWORD Size;
    UINT IconVersion;
    // Whether guidItem identifies the icon. If not, uID carries a checksum of the ID instead.
    bool Guid;
    // The expected tip for the hint "A&B": unchanged for build 22000, with the ampersand tripled
    // in the older cases.
    const wchar_t* Tip;
  } const cases[] = {
      {{10, 0, 22000}, 976, 4, true, L"A&B"},
      {{10, 0, 19045}, 976, 4, true, L"A&&&B"},
      {{6, 1, 7601}, 976, 4, true, L"A&&&B"},
      {{6, 0, 6002}, 976, 4, false, L"A&&&B"},
      {{5, 1, 2600}, 952, 3, false, L"A&&&B"},
  };
  const uint8_t md5OfPlayer[16] = {0x63, 0x6d, 0xa1, 0xd3, 0x5e, 0x80, 0x5b, 0x00, 0xea, 0xe0, 0xfc, 0xd8, 0x33, 0x3f, 0x92, 0x34};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.Version.Major) + "." + std::to_string(c.Version.Minor) + "." + std::to_string(c.Version.Build));
    // Declared before the tray scope and so destroyed after it: the icon lives wholly under the
    // overridden version.
    TVersionScope version(c.Version);
    TTrayScope scope;
    scope.Icon->SetID(L"Player");
    scope.Icon->SetHint(L"A&B");
    scope.Show();
    ASSERT_EQ(1u, Records.size());
    const NOTIFYICONDATAW& data = Records[0].Data;
    EXPECT_EQ(c.Size, data.cbSize);
    EXPECT_EQ(scope.Window(), data.hWnd);
    EXPECT_EQ(0x800u, data.uCallbackMessage);
    EXPECT_EQ(c.IconVersion, data.uVersion);
    EXPECT_EQ(c.Tip, String(data.szTip));
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | (c.Guid ? NIF_GUID : 0)), data.uFlags);
    if (c.Guid)
    {
      // A raw memory compare: the digest bytes must lie in guidItem in their own order, not
      // swapped as a GUID's text form would have them.
      EXPECT_EQ(0, std::memcmp(&data.guidItem, md5OfPlayer, 16)) << "the MD5 digest of the UTF-8 bytes";
      EXPECT_EQ(0u, data.uID);
    }
    else
      EXPECT_EQ(0xA5A63E9Bu, data.uID) << "the CRC-32 of the UTF-8 bytes";
  }

  // Without an ID the window and uID 0 identify the icon; the tip holds 127 characters.
  TTrayScope scope;
  // szTip has 128 characters including the terminator, so 200 are cut to 127.
  scope.Icon->SetHint(String(200, L'h'));
  scope.Show();
  ASSERT_EQ(1u, Records.size());
  EXPECT_EQ(0u, Records[0].Data.uID);
  EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), Records[0].Data.uFlags);
  EXPECT_EQ(String(127, L'h'), String(Records[0].Data.szTip));

  Records.clear();
  // Both texts are too long on purpose: 70 is cut to 63 and 300 to 255, one less than each field
  // for the terminator.
  scope.Icon->BalloonHint(String(70, L't'), String(300, L'x'), bitWarning);
  ASSERT_EQ(1u, Records.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), Records[0].Message);
  EXPECT_TRUE(Records[0].Data.uFlags & NIF_INFO);
  EXPECT_EQ(String(255, L'x'), String(Records[0].Data.szInfo));
  EXPECT_EQ(String(63, L't'), String(Records[0].Data.szInfoTitle));
  EXPECT_EQ(static_cast<DWORD>(NIIF_WARNING), Records[0].Data.dwInfoFlags);
}

TEST(TrayIcon, ClicksAndDoubleClicks)
{
  TTrayScope scope;
  scope.Show();
  scope.Click();
  EXPECT_EQ(1, scope.Clicks) << "without a double-click handler: at once on release";
  scope.Shell(WM_LBUTTONUP);
  scope.Shell(WM_MBUTTONUP);
  EXPECT_EQ(1, scope.Clicks) << "a release without a press fires nothing";
  EXPECT_EQ(0, scope.MidClicks);
  scope.Shell(WM_MBUTTONDOWN);
  scope.Shell(WM_MBUTTONUP);
  EXPECT_EQ(1, scope.MidClicks);

  // From here on a single click is held back until the double-click time has passed.
  scope.Icon->OnDblClick = [&](TObject*) { ++scope.DblClicks; };
  scope.Clicks = 0;
  const DWORD start = GetTickCount();
  scope.Click();
  EXPECT_EQ(0, scope.Clicks) << "a double click may follow";
  // The delayed click needs the message loop, so the test pumps instead of sleeping.
  ASSERT_TRUE(PumpUntil([&] { return scope.Clicks == 1; }, 10000));
  // The 20 ms make up for the coarse tick count: with a time of 500, a measured 484 still passes.
  EXPECT_GE(GetTickCount() - start + 20, GetDoubleClickTime()) << "one double-click time later";
  EXPECT_EQ(0, scope.DblClicks);

  scope.Clicks = 0;
  scope.Click();
  // Windows reports the second press as a double-click message in place of a button-down, hence
  // down, up, double, up.
  scope.Shell(WM_LBUTTONDBLCLK);
  scope.Shell(WM_LBUTTONUP);
  EXPECT_EQ(1, scope.DblClicks);
  // Waits past the double-click time, so that a single click still pending would show up in the
  // count.
  PumpFor(GetDoubleClickTime() + 100);
  EXPECT_EQ(0, scope.Clicks) << "the double click took both clicks";
  EXPECT_EQ(1, scope.DblClicks);
}

namespace
{
// A menu that records where it was asked to show instead of running the system's menu loop.
class TRecordingMenu : public TPopupMenu
{
public:
  using TPopupMenu::TPopupMenu;
  void Popup(int32_t X, int32_t Y) override { Shown.push_back(TPoint(X, Y)); }
  std::vector<TPoint> Shown;
};
} // namespace

TEST(TrayIcon, TheRightButtonPopsTheMenuUpAtTheCursor)
{
  TTrayScope scope;
  scope.Show();
  auto* menu = New<TRecordingMenu>(nullptr);
  scope.Icon->SetPopupMenu(menu);
  ASSERT_TRUE(SetCursorPos(40, 30));
  scope.Shell(WM_RBUTTONDOWN);
  scope.Shell(WM_RBUTTONUP);
  ASSERT_EQ(1u, menu->Shown.size());
  EXPECT_EQ(TPoint(40, 30), menu->Shown[0]);
  EXPECT_FALSE(menu->AutoPopup());
  EXPECT_EQ(scope.Icon, menu->PopupComponent());
  scope.Shell(WM_RBUTTONUP);
  EXPECT_EQ(1u, menu->Shown.size()) << "a release without a press pops nothing up";

  // A freed menu leaves the icon without one; the right button then does nothing.
  menu->Free();
  // The icon must drop its pointer when the menu is freed, or the clicks below would use a dead
  // object.
  EXPECT_EQ(nullptr, scope.Icon->PopupMenu());
  scope.Shell(WM_RBUTTONDOWN);
  scope.Shell(WM_RBUTTONUP);
}

TEST(TrayIcon, EnterAndExitFollowTheCursor)
{
  POINT saved;
  GetCursorPos(&saved);
  SetCursorPos(300, 300);
  TTrayScope scope;
  scope.Show();
  // The first move after adding is not taken as an entry; the second one is.
  scope.Shell(WM_MOUSEMOVE);
  EXPECT_EQ(0, scope.Enters) << "the shell's move for an icon added under the cursor";
  EXPECT_FALSE(vyTrayIconGetIsMouseAtIcon());
  scope.Shell(WM_MOUSEMOVE);
  EXPECT_EQ(1, scope.Enters);
  EXPECT_TRUE(vyTrayIconGetIsMouseAtIcon());
  scope.Shell(WM_MOUSEMOVE);
  EXPECT_EQ(1, scope.Enters) << "already inside";
  PumpFor(150);
  EXPECT_EQ(0, scope.Exits) << "the cursor rests where the shell saw it";
  // No message tells the icon that the cursor left; it has to notice the new position while the
  // test pumps.
  SetCursorPos(320, 310);
  ASSERT_TRUE(PumpUntil([&] { return scope.Exits == 1; }, 5000));
  EXPECT_FALSE(vyTrayIconGetIsMouseAtIcon());
  SetCursorPos(saved.x, saved.y);
}
