// Answers the modal window that a test opens. Made before the call that runs the modal loop, the
// answerer posts a message to a window of its own; the modal loop dispatches it, and from then
// on (again every 50 ms, up to a bound) the answerer looks for the newest visible, enabled
// top-level window of the process that is a form of the class library or a system dialog
// ("#32770") and did not exist when it was made. Once that window has been seen on two polls in a
// row (so its own start-up is done), the answerer reads its caption and controls and runs the
// test's answer on it. Past the bound, it closes the newest new window on every poll (a message
// box first, then the dialog under it), so a test fails instead of hanging.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "System.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"

// One child window of the answered window, as read when it was found.
struct TModalControl
{
  HWND Handle = nullptr;
  int32_t Id = 0;
  String ClassName;
  String Text;
  bool Enabled = false;
  bool Visible = false;
};

class TModalWindow
{
public:
  HWND Handle = nullptr;
  String ClassName;
  String Caption;
  RECT Bounds{};
  std::vector<TModalControl> Controls;

  static TModalWindow Read(HWND AWindow)
  {
    TModalWindow result;
    result.Handle = AWindow;
    result.ClassName = ClassNameOf(AWindow);
    result.Caption = TextOf(AWindow);
    GetWindowRect(AWindow, &result.Bounds);
    EnumChildWindows(
        AWindow,
        [](HWND AChild, LPARAM AData) -> BOOL {
          TModalControl c;
          c.Handle = AChild;
          c.Id = GetDlgCtrlID(AChild);
          c.ClassName = ClassNameOf(AChild);
          c.Text = TextOf(AChild);
          c.Enabled = IsWindowEnabled(AChild) != FALSE;
          c.Visible = IsWindowVisible(AChild) != FALSE;
          reinterpret_cast<std::vector<TModalControl>*>(AData)->push_back(c);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&result.Controls));
    return result;
  }

  bool IsSystemDialog() const { return ClassName == L"#32770"; }

  // The window and its controls, one line each, for a failing test's message.
  std::string Describe() const
  {
    std::string result = Narrow(ClassName) + " \"" + Narrow(Caption) + "\"\n";
    for (const TModalControl& c : Controls)
      result += "  " + std::to_string(c.Id) + " " + Narrow(c.ClassName) + " \"" + Narrow(c.Text) + "\"" +
                (c.Enabled ? "" : " disabled") + (c.Visible ? "" : " hidden") + "\n";
    return result;
  }

  // The first visible control with the id, of the window class when one is named (a dialog's
  // controls repeat ids: a list view and the OK button, a combo box and its edit).
  const TModalControl* FindById(int32_t AId, const String& AClassName = String()) const
  {
    for (const TModalControl& c : Controls)
      if (c.Id == AId && c.Visible && (AClassName.empty() || Same(c.ClassName, AClassName)))
        return &c;
    return nullptr;
  }
  const TModalControl* FindButton(int32_t AId) const { return FindById(AId, L"Button"); }
  // A control whose caption, without its "&" and ignoring case, is the text.
  const TModalControl* FindByText(const String& AText) const
  {
    for (const TModalControl& c : Controls)
      if (c.Visible && Same(Plain(c.Text), Plain(AText)))
        return &c;
    return nullptr;
  }
  // The visible controls of a window class, in the window's order.
  std::vector<const TModalControl*> FindByClass(const String& AClassName) const
  {
    std::vector<const TModalControl*> result;
    for (const TModalControl& c : Controls)
      if (c.Visible && Same(c.ClassName, AClassName))
        result.push_back(&c);
    return result;
  }

  // Types a text into an edit (or a combo box's edit) as the user's whole entry.
  void SetText(const TModalControl* AControl, const String& AText) const
  {
    if (AControl)
      SendMessageW(AControl->Handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AText.c_str()));
  }
  // Chooses an entry of a combo box and tells the window as a choice with the mouse does (the
  // selection changes, then the list closes on it).
  void Select(const TModalControl* AControl, int32_t AIndex) const
  {
    if (!AControl)
      return;
    SendMessageW(AControl->Handle, CB_SETCURSEL, AIndex, 0);
    for (WORD code : {WORD(CBN_SELCHANGE), WORD(CBN_SELENDOK)})
      SendMessageW(GetParent(AControl->Handle), WM_COMMAND, MAKEWPARAM(AControl->Id, code),
          reinterpret_cast<LPARAM>(AControl->Handle));
  }
  // Clicks a button: its notification reaches the window after the answer returns.
  void Click(const TModalControl* AControl) const
  {
    if (AControl)
      PostMessageW(GetParent(AControl->Handle), WM_COMMAND, MAKEWPARAM(AControl->Id, BN_CLICKED),
          reinterpret_cast<LPARAM>(AControl->Handle));
  }
  // A key pressed and let go in the focused control of the window (the window when none).
  void Key(WORD AKey) const
  {
    HWND focus = GetFocus();
    if (!focus || (focus != Handle && !IsChild(Handle, focus)))
      focus = Handle;
    PostMessageW(focus, WM_KEYDOWN, AKey, 1);
    PostMessageW(focus, WM_KEYUP, AKey, 0xC0000001);
  }

private:
  static std::string Narrow(const String& AText)
  {
    std::string result;
    for (Char c : AText)
      result += c < 128 ? static_cast<char>(c) : '?';
    return result;
  }
  static String ClassNameOf(HWND AWindow)
  {
    wchar_t name[256] = {};
    GetClassNameW(AWindow, name, 256);
    return name;
  }
  static String TextOf(HWND AWindow)
  {
    const int length = GetWindowTextLengthW(AWindow);
    String text(length + 1, L'\0');
    text.resize(GetWindowTextW(AWindow, text.data(), length + 1));
    return text;
  }
  static String Plain(const String& AText)
  {
    String result;
    for (Char c : AText)
      if (c != L'&')
        result += static_cast<Char>(std::towlower(c));
    return result;
  }
  static bool Same(const String& A, const String& B)
  {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
        [](Char x, Char y) { return std::towlower(x) == std::towlower(y); });
  }
};

class TModalAnswerer
{
public:
  using TAnswer = std::function<void(const TModalWindow& AWindow)>;

  explicit TModalAnswerer(TAnswer AAnswer, DWORD ATimeout = 30000) : FAnswer(std::move(AAnswer)), FTimeout(ATimeout)
  {
    EnumWindows(
        [](HWND AWindow, LPARAM AData) -> BOOL {
          if (IsOwnProcess(AWindow))
            reinterpret_cast<std::set<HWND>*>(AData)->insert(AWindow);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&FBefore));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QUVO.ModalAnswerer";
    RegisterClassW(&wc); // a second registration fails harmlessly
    FWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    FStart = GetTickCount64();
    PostMessageW(FWindow, WM_APP, 0, 0);
  }
  ~TModalAnswerer()
  {
    if (FWindow)
    {
      KillTimer(FWindow, 1);
      DestroyWindow(FWindow);
    }
  }
  TModalAnswerer(const TModalAnswerer&) = delete;
  TModalAnswerer& operator=(const TModalAnswerer&) = delete;

  // The answer ran (on the window described by Seen); TimedOut: a new window was still there past
  // the bound and was closed.
  bool Answered() const { return FAnswered; }
  bool TimedOut() const { return FTimedOut; }
  const TModalWindow& Seen() const { return FSeen; }

private:
  static bool IsOwnProcess(HWND AWindow)
  {
    DWORD pid = 0;
    GetWindowThreadProcessId(AWindow, &pid);
    return pid == GetCurrentProcessId();
  }

  static bool IsAnswerable(HWND AWindow)
  {
    wchar_t name[16] = {};
    GetClassNameW(AWindow, name, 16);
    if (std::wstring(name) == L"#32770")
      return true;
    return dynamic_cast<TCustomForm*>(FindControl(AWindow)) != nullptr;
  }

  // The newest new window: the first in the z-order that did not exist at the start.
  HWND FindNewWindow(bool AAnyClass) const
  {
    struct TWalk
    {
      const TModalAnswerer* Self;
      bool AnyClass;
      HWND Found;
    } walk{this, AAnyClass, nullptr};
    EnumWindows(
        [](HWND AWindow, LPARAM AData) -> BOOL {
          auto* w = reinterpret_cast<TWalk*>(AData);
          if (!IsOwnProcess(AWindow) || w->Self->FBefore.count(AWindow) || !IsWindowVisible(AWindow))
            return TRUE;
          if (!w->AnyClass && (!IsWindowEnabled(AWindow) || !IsAnswerable(AWindow)))
            return TRUE;
          w->Found = AWindow;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.Found;
  }

  void Poll()
  {
    if (!FAnswered)
    {
      HWND window = FindNewWindow(false);
      if (window && window == FCandidate)
      {
        FAnswered = true;
        FSeen = TModalWindow::Read(window);
        FAnswer(FSeen);
      }
      FCandidate = window;
    }
    if (GetTickCount64() - FStart > FTimeout)
      if (HWND any = FindNewWindow(true))
      {
        FTimedOut = true;
        PostMessageW(any, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PostMessageW(any, WM_CLOSE, 0, 0);
      }
    SetTimer(FWindow, 1, 50, nullptr);
  }

  static LRESULT CALLBACK WindowProc(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam)
  {
    auto* self = reinterpret_cast<TModalAnswerer*>(GetWindowLongPtrW(AWindow, GWLP_USERDATA));
    if (self && (AMessage == WM_APP || (AMessage == WM_TIMER && AWParam == 1)))
    {
      self->Poll();
      return 0;
    }
    return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  }

  TAnswer FAnswer;
  DWORD FTimeout;
  std::set<HWND> FBefore;
  HWND FWindow = nullptr;
  HWND FCandidate = nullptr;
  ULONGLONG FStart = 0;
  bool FAnswered = false;
  bool FTimedOut = false;
  TModalWindow FSeen;
};
