// Real windows for tests of monitors, focus and the window-to-control lookup, and the text of
// the geometry records for readable comparisons. (A PrintTo for them would clash with the
// printers other test files instantiate without it.)
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "System.Types.h"

inline std::string Text(const TRect& R)
{
  return "(" + std::to_string(R.Left) + ", " + std::to_string(R.Top) + ", " + std::to_string(R.Right) + ", " +
         std::to_string(R.Bottom) + ")";
}

inline std::string Text(const TPoint& P)
{
  return "(" + std::to_string(P.X) + ", " + std::to_string(P.Y) + ")";
}

// A window of a system class (a static control unless named), destroyed on leave. Top-level
// windows are popups; with a parent the window is a child at client coordinates.
class TTestWindow
{
public:
  explicit TTestWindow(const TRect& ABounds, HWND AParent = nullptr, DWORD AStyle = 0, const wchar_t* AClassName = L"STATIC")
  {
    DWORD style = AStyle | (AParent ? WS_CHILD | WS_VISIBLE : WS_POPUP);
    FHandle = CreateWindowExW(0, AClassName, L"", style, ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height(),
        AParent, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(nullptr, FHandle) << "window error " << GetLastError();
  }
  ~TTestWindow()
  {
    if (FHandle)
      DestroyWindow(FHandle);
  }
  TTestWindow(const TTestWindow&) = delete;
  TTestWindow& operator=(const TTestWindow&) = delete;

  HWND Handle() const { return FHandle; }
  // Shows the window and brings it to the front.
  // A window of another test program that comes up meanwhile may take the front first: the
  // request is made again until this window has it (for five seconds at most).
  void Activate()
  {
    ShowWindow(FHandle, SW_SHOW);
    const ULONGLONG start = GetTickCount64();
    SetForegroundWindow(FHandle);
    while (GetForegroundWindow() != FHandle && GetTickCount64() - start < 5000)
    {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      SetForegroundWindow(FHandle);
    }
    UpdateWindow(FHandle);
  }

private:
  HWND FHandle = nullptr;
};
