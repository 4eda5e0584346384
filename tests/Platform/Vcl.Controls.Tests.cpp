#include "TestUtils.h"
#include "TestWindow.h"
#include "Vcl.Controls.h"

namespace
{
// The lookup only hands back what was entered: distinct addresses stand in for controls.
struct TStandIns
{
  char Bytes[4];
  TWinControl* Control(int AIndex) { return reinterpret_cast<TWinControl*>(&Bytes[AIndex]); }
  TCustomForm* Form(int AIndex) { return reinterpret_cast<TCustomForm*>(&Bytes[AIndex]); }
};
} // namespace

TEST(ControlLookup, FindsEnteredWindowsOnly)
{
  TStandIns c;
  TTestWindow window(TRect(0, 0, 100, 100));
  HWND wnd = window.Handle();
  EXPECT_EQ(nullptr, FindControl(nullptr));
  EXPECT_EQ(nullptr, FindControl(wnd)) << "a window of no control";

  RegisterControlWindow(wnd, c.Control(0));
  EXPECT_EQ(c.Control(0), FindControl(wnd));
  EXPECT_EQ(nullptr, FindControlForm(wnd)) << "a control that is no form";

  // Entered again (a form now), the window takes the new control.
  RegisterControlWindow(wnd, c.Control(1), c.Form(1));
  EXPECT_EQ(c.Control(1), FindControl(wnd));
  EXPECT_EQ(c.Form(1), FindControlForm(wnd));

  // Nothing enters for a 0 window or a nil control.
  RegisterControlWindow(nullptr, c.Control(2));
  EXPECT_EQ(nullptr, FindControl(nullptr));
  RegisterControlWindow(wnd, nullptr);
  EXPECT_EQ(c.Control(1), FindControl(wnd));

  UnregisterControlWindow(wnd);
  EXPECT_EQ(nullptr, FindControl(wnd));
  EXPECT_EQ(nullptr, FindControlForm(wnd));
  UnregisterControlWindow(wnd); // unknown now: ignored
}

TEST(ControlLookup, TopLevelFormIsTheOutermostFormAmongTheParents)
{
  TStandIns c;
  TTestWindow outer(TRect(0, 0, 300, 300));
  TTestWindow inner(TRect(10, 10, 200, 200), outer.Handle());
  TTestWindow edit(TRect(5, 5, 100, 30), inner.Handle());
  // An owned popup is a window of its own, not inside its owner.
  HWND popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, outer.Handle(), nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, popup);
  TLeaveGuard destroyPopup([popup] { DestroyWindow(popup); });

  EXPECT_EQ(nullptr, FindTopLevelForm(edit.Handle())) << "no form entered yet";
  RegisterControlWindow(edit.Handle(), c.Control(0));
  RegisterControlWindow(inner.Handle(), c.Control(1), c.Form(1));
  TLeaveGuard leave([&] {
    for (HWND wnd : {edit.Handle(), inner.Handle(), outer.Handle()})
      UnregisterControlWindow(wnd);
  });
  EXPECT_EQ(c.Form(1), FindTopLevelForm(edit.Handle()));
  RegisterControlWindow(outer.Handle(), c.Control(2), c.Form(2));
  EXPECT_EQ(c.Form(2), FindTopLevelForm(edit.Handle()));
  EXPECT_EQ(c.Form(2), FindTopLevelForm(outer.Handle()));
  EXPECT_EQ(nullptr, FindTopLevelForm(popup));
  EXPECT_EQ(nullptr, FindTopLevelForm(nullptr));
}
