/*
 * Tells a click from a drag by pumping the thread's messages itself while the window holds the
 * mouse capture, so paints, timers and keys still reach their windows until the gesture is
 * decided.
 */
#include "VYR.UI.Core.Impl.Win32.h"

namespace
{
constexpr int MsgfCommCtrlBeginDrag = 0x4200;

bool StillCapturing(HWND AWindow)
{
  return IsWindow(AWindow) && GetCapture() == AWindow;
}
} // namespace

bool CheckStartDragImpl(TWinControl* AControl, int32_t X, int32_t Y, int32_t AThreshold)
{
  HWND window = AControl->Handle();
  POINT corners[2] = {{X - AThreshold, Y - AThreshold}, {X + AThreshold, Y + AThreshold}};
  MapWindowPoints(window, nullptr, corners, 2);
  RECT square{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  SetCapture(window);
  while (StillCapturing(window))
  {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
      WaitMessage();
      continue;
    }
    if (CallMsgFilterW(&msg, MsgfCommCtrlBeginDrag))
      continue;
    switch (msg.message)
    {
    case WM_MOUSEMOVE:
    {
      if (!IsWindow(window))
        continue;
      // The signed casts keep positions left of or above the client area negative; LOWORD alone
      // would turn -1 into 65535.
      POINT p{static_cast<int16_t>(LOWORD(msg.lParam)), static_cast<int16_t>(HIWORD(msg.lParam))};
      ClientToScreen(msg.hwnd, &p);
      // PtInRect leaves out the right and bottom edges: with a threshold of 4, moving 4 pixels
      // right starts the drag, 4 pixels left does not.
      if (PtInRect(&square, p))
        continue;
      ReleaseCapture();
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      ReleaseCapture();
      return false;
    case WM_QUIT:
      // The application is ending: no drag, and the quit request stays for the outer loop.
      ReleaseCapture();
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    default:
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      break;
    }
  }
  return false;
}
