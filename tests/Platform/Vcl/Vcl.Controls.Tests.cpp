// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// The lookup only hands back what was entered: distinct addresses stand in for controls.
struct TStandIns
{
  // Four bytes give four addresses, so the index runs from 0 to 3. The pointers are compared and
  // never followed. Control(1) and Form(1) are the same address under two types, as they would be
  // for a real form.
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
  // A nil control does not remove the entry; only UnregisterControlWindow does, so the control
  // entered before is still found.
  RegisterControlWindow(wnd, nullptr);
  EXPECT_EQ(c.Control(1), FindControl(wnd));

  UnregisterControlWindow(wnd);
  EXPECT_EQ(nullptr, FindControl(wnd));
  // One call drops both the control and the form of the window.
  EXPECT_EQ(nullptr, FindControlForm(wnd));
  UnregisterControlWindow(wnd); // unknown now: ignored
}

// Nests three windows, edit in inner in outer, and enters them step by step to show that the
// search climbs through all parents and keeps the last form it meets.
TEST(ControlLookup, TopLevelFormIsTheOutermostFormAmongTheParents)
{
  TStandIns c;
  TTestWindow outer(TRect(0, 0, 300, 300));
  TTestWindow inner(TRect(10, 10, 200, 200), outer.Handle());
  TTestWindow edit(TRect(5, 5, 100, 30), inner.Handle());
  // An owned popup is a window of its own, not inside its owner.
  HWND popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, outer.Handle(), nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, popup);
  // Set up after the assertion, so it only ever holds a window that was created. It runs before
  // outer, the popup's owner, is destroyed.
  TLeaveGuard destroyPopup([popup] { DestroyWindow(popup); });

  EXPECT_EQ(nullptr, FindTopLevelForm(edit.Handle())) << "no form entered yet";
  RegisterControlWindow(edit.Handle(), c.Control(0));
  RegisterControlWindow(inner.Handle(), c.Control(1), c.Form(1));
  // Declared after the windows, so it runs while their handles still exist. Outer is named here
  // before it is entered, which does no harm because unregistering an unknown window is ignored.
  TLeaveGuard leave([&] {
    for (HWND wnd : {edit.Handle(), inner.Handle(), outer.Handle()})
      UnregisterControlWindow(wnd);
  });
  // Edit is entered without a form and is passed over; inner is the only form so far.
  EXPECT_EQ(c.Form(1), FindTopLevelForm(edit.Handle()));
  RegisterControlWindow(outer.Handle(), c.Control(2), c.Form(2));
  EXPECT_EQ(c.Form(2), FindTopLevelForm(edit.Handle()));
  // The search starts at the window itself, so a form without parents finds itself.
  EXPECT_EQ(c.Form(2), FindTopLevelForm(outer.Handle()));
  // GetParent would return the owner for such a popup, and the climb would end at outer's form.
  // The search has to follow real parents only.
  EXPECT_EQ(nullptr, FindTopLevelForm(popup));
  EXPECT_EQ(nullptr, FindTopLevelForm(nullptr));
}

// ---------------------------------------------------------------------------------------------
// The controls

namespace
{
// A form made empty and freed on leave.
struct TFormScope
{
  // Made without an owner, so nothing else frees it. The controls the tests create have the form
  // or one of its descendants as owner and go with it.
  TForm* Form = New<TForm>(nullptr, 0);
  ~TFormScope() { Form->Free(); }
  // Has to be spelled out, because declaring the copy constructor suppresses the implicit default
  // one. A copy would free the same form twice.
  TFormScope() = default;
  TFormScope(const TFormScope&) = delete;
  TFormScope& operator=(const TFormScope&) = delete;
};

// Makes a control whose owner and parent are both AParent, so no test has to free it. ABounds is
// in the parent's client coordinates.
template <class T = TGraphicControl>
T* Child(TWinControl* AParent, const TRect& ABounds, TAlign AAlign = alNone)
{
  T* c = New<T>(AParent);
  c->SetBounds(ABounds.Left, ABounds.Top, ABounds.Width(), ABounds.Height());
  c->SetAlign(AAlign);
  // The parent comes last: the control joins with its bounds and alignment already set, and the
  // parent can place it by its intended position.
  c->SetParent(AParent);
  return c;
}

// A windowed control that records what reaches its window procedure and its paint.
class TProbeControl : public TCustomControl
{
  VYR_CLASS(TProbeControl, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  // The four vectors grow together by one entry for each paint, so the same index in each
  // describes the same paint. Tests clear the ones they read before they count.
  std::vector<HDC> PaintDCs;
  std::vector<DWORD> PaintDCTypes;
  // The size of the bitmap a memory device context paints into.
  std::vector<TSize> PaintBitmapSizes;
  // The logical point that lands on the upper left pixel of the device context; it differs from
  // (0,0) when only part of the control is buffered.
  std::vector<TPoint> PaintOrigins;
  TColor Fill = clRed;

protected:
  // Records the device context before drawing, then fills the client area, so a test can check
  // both how a paint was set up and what it left behind.
  void Paint() override
  {
    PaintDCs.push_back(Canvas()->Handle());
    PaintDCTypes.push_back(GetObjectType(Canvas()->Handle()));
    // Zeroed, so a paint that goes straight to a window records the size 0x0 instead of leaving
    // the vectors out of step.
    BITMAP bm{};
    if (GetObjectType(Canvas()->Handle()) == OBJ_MEMDC)
      GetObjectW(GetCurrentObject(Canvas()->Handle(), OBJ_BITMAP), sizeof(bm), &bm);
    PaintBitmapSizes.push_back(TSize(bm.bmWidth, bm.bmHeight));
    POINT origin{};
    GetWindowOrgEx(Canvas()->Handle(), &origin);
    PaintOrigins.push_back(TPoint(origin.x, origin.y));
    Canvas()->Brush()->SetColor(Fill);
    // Fills the full client area even for a small update; what lies outside the buffer or the
    // clipping region is dropped by the system.
    Canvas()->FillRect(GetClientRect());
  }
};
VYR_IMPLEMENT_CLASS_F(TProbeControl, TCustomControl, &ComponentFactory<TProbeControl>)

// A windowless control that paints itself in one colour.
class TSwatch : public TGraphicControl
{
  VYR_CLASS(TSwatch, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  TColor Fill = clBlue;

protected:
  void Paint() override
  {
    Canvas()->Brush()->SetColor(Fill);
    // The coordinates start at 0 although the control has no window: its canvas is set up with the
    // origin at the control's own corner.
    Canvas()->FillRect(TRect(0, 0, Width(), Height()));
  }
};
VYR_IMPLEMENT_CLASS_F(TSwatch, TGraphicControl, &ComponentFactory<TSwatch>)

// A child window of the system's button class: its notifications come back as CN_ messages.
class TSystemButton : public TWinControl
{
  VYR_CLASS(TSystemButton, TWinControl)
public:
  using TWinControl::TWinControl;
  std::vector<UINT> Notifications;

  // Takes the button's notifications out of the message stream. The high word of WParam is the
  // notification code, such as BN_CLICKED; every other message goes on to the base class.
  void WndProc(TMessage& AMessage) override
  {
    if (AMessage.Msg == CN_COMMAND)
    {
      Notifications.push_back(HIWORD(AMessage.WParam));
      AMessage.Result = 0;
      return;
    }
    TWinControl::WndProc(AMessage);
  }

protected:
  void CreateParams(TCreateParams& AParams) override
  {
    // The inherited parameters have to be filled in first, since the lines below change the window
    // class and add to the style.
    TWinControl::CreateParams(AParams);
    CreateSubClass(AParams, L"BUTTON");
    AParams.Style |= BS_PUSHBUTTON;
  }
};
VYR_IMPLEMENT_CLASS_F(TSystemButton, TWinControl, &ComponentFactory<TSystemButton>)

void Pump()
{
  // Handles what is waiting in the queue, such as the posted paints and activations after Show, so
  // that the checks that follow see a settled state.
  Application->ProcessMessages();
}
} // namespace

// The order is top, bottom, left, right, client, each taking its slice from what the earlier ones
// left. That is why left and right run only from 22 to 78, between the top and bottom slices.
TEST(ControlAlign, SidesTakeTheirSlicesInTheClassLibrarysOrder)
{
  TFormScope scope;
  auto* parent = Child<TCustomControl>(scope.Form, TRect(0, 0, 200, 100));
  // Leaves the rectangle (2,2) to (198,98) for the aligned children.
  parent->Padding()->SetBounds(2, 2, 2, 2);
  // Created out of order: within one side, alignment goes by position.
  auto* top2 = Child(parent, TRect(0, 50, 10, 60), alTop);
  auto* top1 = Child(parent, TRect(0, 0, 10, 10), alTop);
  auto* bottom = Child(parent, TRect(0, 0, 10, 20), alBottom);
  auto* left = Child(parent, TRect(0, 0, 30, 10), alLeft);
  auto* right = Child(parent, TRect(0, 0, 40, 10), alRight);
  auto* client = Child(parent, TRect(0, 0, 1, 1), alClient);
  // The room left at the end is (32,22) to (158,78); 3 off each side gives the expected (35,25) to
  // (155,75).
  client->SetAlignWithMargins(true); // default margins 3
  auto* hidden = Child(parent, TRect(0, 0, 10, 15), alTop);
  // Hidden before the bounds are checked: it takes no slice although it is aligned to the top.
  hidden->Hide();

  struct TCase
  {
    TControl* Control;
    TRect Expected;
  } cases[] = {
      {top1, TRect(2, 2, 198, 12)},    {top2, TRect(2, 12, 198, 22)}, {bottom, TRect(2, 78, 198, 98)},
      {left, TRect(2, 22, 32, 78)},    {right, TRect(158, 22, 198, 78)},
      {client, TRect(35, 25, 155, 75)}, // the remaining room less its margins
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Text(c.Expected), Text(c.Control->BoundsRect())) << StringToUTF8(c.Control->ClassName());

  // Showing the hidden top-aligned child takes room from the ones below it.
  hidden->SetTop(30);
  hidden->Show();
  EXPECT_EQ(Text(TRect(2, 22, 198, 37)), Text(hidden->BoundsRect()));
  EXPECT_EQ(37, left->Top());
}

// Each child covers one case: both far sides, a stretched width, no anchors and the default
// anchors. The parent grows by 20 both ways and the expected places follow from that.
TEST(ControlAlign, AnchorsKeepTheirDistancesFromTheOrigin)
{
  TFormScope scope;
  auto* parent = Child<TCustomControl>(scope.Form, TRect(0, 0, 200, 100));
  auto* corner = Child(parent, TRect(150, 70, 190, 90));
  // Right and bottom edges are each 10 from the parent's edge. With 220x120 they move to 210 and
  // 110, and the size stays.
  corner->SetAnchors({akRight, akBottom});
  corner->Hide(); // hidden alNone children still follow their anchors
  auto* stretched = Child(parent, TRect(10, 10, 190, 30));
  // Anchored to both sides, it keeps 10 on the left and 10 on the right, so its width grows from
  // 180 to 200.
  stretched->SetAnchors({akLeft, akTop, akRight});
  auto* floating = Child(parent, TRect(90, 40, 110, 50));
  // Without anchors a control moves by half the growth: 20 more both ways shift it by 10.
  floating->SetAnchors({});
  auto* fixed = Child(parent, TRect(5, 5, 15, 15));

  parent->SetBounds(0, 0, 220, 120);
  EXPECT_EQ(Text(TRect(170, 90, 210, 110)), Text(corner->BoundsRect()));
  EXPECT_EQ(Text(TRect(10, 10, 210, 30)), Text(stretched->BoundsRect()));
  EXPECT_EQ(Text(TRect(100, 50, 120, 60)), Text(floating->BoundsRect()));
  EXPECT_EQ(Text(TRect(5, 5, 15, 15)), Text(fixed->BoundsRect()));

  // Back to the old size: the distances come from the origin, no drift.
  parent->SetBounds(0, 0, 200, 100);
  EXPECT_EQ(Text(TRect(150, 70, 190, 90)), Text(corner->BoundsRect()));
  // Moving a child by code makes its place the new origin.
  corner->SetBounds(100, 50, 40, 20);
  parent->SetBounds(0, 0, 210, 100);
  EXPECT_EQ(Text(TRect(110, 50, 150, 70)), Text(corner->BoundsRect()));
}

TEST(ControlAlign, AnchorsHoldAcrossTheWindowsCreation)
{
  // The form's client area shrinks by its frame once the window exists; anchored children
  // must not jump by the frame.
  TFormScope scope;
  scope.Form->SetBounds(100, 100, 300, 200);
  auto* corner = Child(scope.Form, TRect(200, 100, 240, 120));
  corner->SetAnchors({akRight, akBottom});
  // Creating the window turns the form's 300x200 from an assumed client area into an outer size
  // with a smaller client area inside. Realign then gives the anchors their chance to move the
  // child wrongly.
  scope.Form->HandleNeeded();
  scope.Form->Realign();
  EXPECT_EQ(Text(TRect(200, 100, 240, 120)), Text(corner->BoundsRect()));
  scope.Form->SetBounds(100, 100, 330, 200);
  // Only the width grew, by 30, so the left side goes from 200 to 230.
  EXPECT_EQ(230, corner->Left());
}

TEST(ControlAlign, ConstraintsAutoSizeAndDisabledAlignment)
{
  TFormScope scope;
  auto* parent = Child<TCustomControl>(scope.Form, TRect(0, 0, 200, 100));
  parent->Constraints()->SetMaxWidth(150);
  parent->Constraints()->SetMinHeight(60);
  parent->SetBounds(0, 0, 300, 10);
  // The width of 300 is cut to the maximum of 150 and the height of 10 raised to the minimum of
  // 60.
  EXPECT_EQ(Text(TRect(0, 0, 150, 60)), Text(parent->BoundsRect()));

  // AutoSize wraps the children and the padding.
  parent->Constraints()->SetMaxWidth(0);
  parent->Constraints()->SetMinHeight(0);
  parent->Padding()->SetBounds(0, 0, 4, 6);
  Child(parent, TRect(10, 10, 50, 40));
  Child(parent, TRect(60, 5, 80, 20));
  parent->SetAutoSize(true);
  // The furthest right edge is 80, from the second child, plus 4 of padding. The height comes from
  // the first child: 40 plus 6.
  EXPECT_EQ(84, parent->Width());
  EXPECT_EQ(46, parent->Height());

  // Between DisableAlign and EnableAlign nothing is aligned; the last EnableAlign aligns once.
  auto* top = Child(scope.Form, TRect(0, 50, 20, 60));
  // The calls nest, so two of them need two EnableAlign calls; after the first one the child is
  // still at 50.
  scope.Form->DisableAlign();
  scope.Form->DisableAlign();
  // The request is not lost while alignment is off; it takes effect with the last EnableAlign.
  top->SetAlign(alTop);
  EXPECT_EQ(50, top->Top());
  scope.Form->EnableAlign();
  EXPECT_EQ(50, top->Top());
  scope.Form->EnableAlign();
  EXPECT_EQ(0, top->Top());
}

TEST(ControlScale, ChangeScaleMovesSizesFontsAndSides)
{
  TFormScope scope;
  auto* parent = Child<TCustomControl>(scope.Form, TRect(0, 0, 200, 100));
  parent->Padding()->SetBounds(2, 2, 2, 2);
  auto* child = Child(parent, TRect(10, 10, 110, 30));
  // Setting a font of its own ends the child's tie to the parent's font, so it is scaled by
  // itself: -12 times 3/2 is -18.
  child->Font()->SetHeight(-12);
  auto* inherits = Child(parent, TRect(0, 0, 10, 10));
  parent->Font()->SetHeight(-10);
  ASSERT_TRUE(inherits->ParentFont());

  parent->ChangeScale(3, 2);
  EXPECT_EQ(Text(TRect(0, 0, 300, 150)), Text(parent->BoundsRect()));
  EXPECT_EQ(Text(TRect(15, 15, 165, 45)), Text(child->BoundsRect()));
  EXPECT_EQ(-18, child->Font()->Height());
  EXPECT_FALSE(child->ParentFont());
  // The default margin of 3 becomes 4.5 and is rounded up.
  EXPECT_EQ(5, child->Margins()->Left()) << "margins scale with the control";
  EXPECT_EQ(3, parent->Padding()->Left());
  // A font taken from the parent follows the parent's.
  EXPECT_EQ(-15, parent->Font()->Height());
  // The value is -10 times 3/2, applied once. If the child scaled its inherited font as well, it
  // would be multiplied twice.
  EXPECT_EQ(-15, inherits->Font()->Height());
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_EQ(96, child->CurrentPPI()) << "a plain rescale is no DPI change";

  // ScaleForPPI goes from the current PPI and records the new one, children included.
  parent->ScaleForPPI(144);
  EXPECT_EQ(144, parent->CurrentPPI());
  EXPECT_EQ(144, child->CurrentPPI());
  EXPECT_EQ(Text(TRect(23, 23, 248, 68)), Text(child->BoundsRect()));
  parent->ScaleForPPI(144);
  EXPECT_EQ(Text(TRect(23, 23, 248, 68)), Text(child->BoundsRect())) << "same PPI: nothing to do";
}

// Both properties follow the parent until set, but they return differently. Taking the parent's
// BiDiMode again overwrites the control's own value, while a control's own hint is kept behind the
// flag and comes back when the flag is cleared.
TEST(ControlParentValues, BiDiModeAndCustomHintFollowTheParentUntilTheControlSetsItsOwn)
{
  TFormScope scope;
  auto* middle = Child<TCustomControl>(scope.Form, TRect(0, 0, 200, 100));
  auto* leaf = Child<TGraphicControl>(middle, TRect(0, 0, 10, 10));
  EXPECT_EQ(bdLeftToRight, leaf->BiDiMode());
  EXPECT_TRUE(leaf->ParentBiDiMode());
  EXPECT_TRUE(leaf->ParentCustomHint());
  EXPECT_EQ(nullptr, leaf->CustomHint());

  // A change reaches every level that takes its parent's value.
  scope.Form->SetBiDiMode(bdRightToLeft);
  // Setting a value clears the matching parent flag, on the form as on any control.
  EXPECT_FALSE(scope.Form->ParentBiDiMode());
  EXPECT_EQ(bdRightToLeft, middle->BiDiMode());
  EXPECT_EQ(bdRightToLeft, leaf->BiDiMode());
  EXPECT_TRUE(leaf->IsRightToLeft());
  EXPECT_TRUE(leaf->UseRightToLeftAlignment());
  leaf->SetBiDiMode(bdLeftToRight);
  EXPECT_FALSE(leaf->ParentBiDiMode());
  scope.Form->SetBiDiMode(bdRightToLeftReadingOnly);
  EXPECT_EQ(bdRightToLeftReadingOnly, middle->BiDiMode());
  EXPECT_EQ(bdLeftToRight, leaf->BiDiMode()) << "its own value stays";
  EXPECT_TRUE(middle->UseRightToLeftReading());
  // Reading order and alignment are separate: the reading-only mode turns on the first and leaves
  // the second alone.
  EXPECT_FALSE(middle->UseRightToLeftAlignment());
  leaf->SetParentBiDiMode(true);
  EXPECT_EQ(bdRightToLeftReadingOnly, leaf->BiDiMode()) << "taking the parent's again copies it";
  auto* late = Child<TGraphicControl>(middle, TRect(0, 0, 10, 10));
  EXPECT_EQ(bdRightToLeftReadingOnly, late->BiDiMode()) << "a control joining a parent takes its value";

  // Owned by the form, but freed by hand further down to see the references go.
  auto* formHint = New<TCustomHint>(scope.Form);
  auto* ownHint = New<TCustomHint>(scope.Form);
  scope.Form->SetCustomHint(formHint);
  EXPECT_EQ(formHint, middle->CustomHint());
  EXPECT_EQ(formHint, leaf->CustomHint());
  middle->SetCustomHint(ownHint);
  EXPECT_FALSE(middle->ParentCustomHint());
  EXPECT_EQ(ownHint, leaf->CustomHint()) << "the nearest parent's";
  EXPECT_EQ(formHint, scope.Form->CustomHint());
  middle->SetParentCustomHint(true);
  EXPECT_EQ(formHint, middle->CustomHint());
  middle->SetParentCustomHint(false);
  EXPECT_EQ(ownHint, middle->CustomHint()) << "its own hint was kept";
  leaf->SetParentCustomHint(false);
  EXPECT_EQ(nullptr, leaf->CustomHint()) << "no hint of its own";

  // A freed hint leaves no control pointing at it.
  ownHint->Free();
  EXPECT_EQ(nullptr, middle->CustomHint());
  // Losing the hint does not switch the control back to its parent's; it simply has none now.
  EXPECT_FALSE(middle->ParentCustomHint());
  formHint->Free();
  EXPECT_EQ(nullptr, scope.Form->CustomHint());
  EXPECT_EQ(nullptr, late->CustomHint());
}

TEST(ControlMessages, ReplacedWindowProcSeesEveryMessage)
{
  TFormScope scope;
  auto* control = Child<TProbeControl>(scope.Form, TRect(0, 0, 50, 50));
  std::vector<UINT> seen;
  // Kept so that the replacement can pass each message on. Without that call the control would
  // stop reacting to messages, and MouseInClient below would stay false.
  TWndMethod old = control->WindowProc();
  control->SetWindowProc([&](TMessage& AMessage) {
    seen.push_back(AMessage.Msg);
    old(AMessage);
  });
  EXPECT_EQ(HTCLIENT, control->Perform(CM_HITTEST, 0, MAKELPARAM(5, 5)));
  control->Perform(CM_MOUSEENTER);
  EXPECT_TRUE(control->MouseInClient());
  control->SetColor(clGreen); // the control's own CM_COLORCHANGED goes the same way
  // A message the system sends to the window arrives there too.
  SendMessageW(control->Handle(), WM_USER + 7, 0, 0);
  std::vector<UINT> expected = {CM_HITTEST, CM_MOUSEENTER, CM_COLORCHANGED, WM_USER + 7};
  std::vector<UINT> got;
  // Creating the window sends messages of its own, so only the expected ones are kept, in the
  // order they came. A message delivered twice would still show up.
  for (UINT m : seen)
    if (std::find(expected.begin(), expected.end(), m) != expected.end())
      got.push_back(m);
  EXPECT_EQ(expected, got);
  // Needed before the test ends: the replacement refers to local variables that are gone by the
  // time scope frees the form, and the controls still receive messages while they are destroyed.
  control->SetWindowProc(old);
}

TEST(ControlMessages, ParentReflectsChildNotificationsAsControlNotifications)
{
  TFormScope scope;
  auto* button = Child<TSystemButton>(scope.Form, TRect(10, 10, 90, 40));
  scope.Form->Show();
  HWND wnd = button->Handle();
  ASSERT_EQ(button, FindControl(wnd));
  // The button answers BM_CLICK by sending WM_COMMAND with BN_CLICKED to its parent. The form
  // hands that back to the child as CN_COMMAND, where WndProc records it.
  SendMessageW(wnd, BM_CLICK, 0, 0);
  ASSERT_EQ(1u, button->Notifications.size());
  EXPECT_EQ(static_cast<UINT>(BN_CLICKED), button->Notifications[0]);
  // A window made again stays known under its new handle only.
  button->RecreateWnd();
  // Makes sure that the new window exists before its handle is looked up.
  button->HandleNeeded();
  EXPECT_NE(nullptr, button->Handle());
  EXPECT_EQ(button, FindControl(button->Handle()));
  EXPECT_EQ(nullptr, IsWindow(wnd) ? FindControl(wnd) : nullptr);
}

TEST(ControlMessages, WheelGoesToTheControlThenItsParents)
{
  TFormScope scope;
  auto* inner = Child<TProbeControl>(scope.Form, TRect(0, 0, 50, 50));
  std::vector<std::pair<std::string, int32_t>> calls;
  bool formTakes = false;
  // Leaves AHandled as it is, so the message goes on: first to the direction event of the same
  // control, then to its parent.
  inner->OnMouseWheel = [&](TObject*, TShiftState AShift, int32_t ADelta, const TPoint&, bool& AHandled) {
    calls.emplace_back(AShift.Contains(ssShift) ? "inner+shift" : "inner", ADelta);
  };
  inner->OnMouseWheelDown = [&](TObject*, TShiftState, const TPoint&, bool& AHandled) { calls.emplace_back("down", 0); };
  scope.Form->OnMouseWheel = [&](TObject*, TShiftState, int32_t ADelta, const TPoint&, bool& AHandled) {
    calls.emplace_back("form", ADelta);
    // Read through the reference at each call, so the test can change the form's answer between
    // the two messages.
    AHandled = formTakes;
  };
  // The delta is the high word of WParam. The cast keeps the 16 bits of -120 from spilling over,
  // and MK_SHIFT in the low word arrives as ssShift.
  LRESULT r = SendMessageW(inner->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<uint16_t>(-120)), MAKELPARAM(5, 5));
  std::vector<std::pair<std::string, int32_t>> expected = {{"inner+shift", -120}, {"down", 0}, {"form", -120}};
  EXPECT_EQ(expected, calls);
  // No handler took the wheel, so the result is 0.
  EXPECT_EQ(0, r);
  calls.clear();
  formTakes = true;
  r = SendMessageW(inner->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(5, 5));
  EXPECT_EQ(1, r) << "a handled wheel is answered";
}

TEST(ControlPaint, DoubleBufferingOnlyForPaintsWithoutDeviceContext)
{
  TFormScope scope;
  scope.Form->SetBounds(50, 50, 200, 150);
  auto* control = Child<TProbeControl>(scope.Form, TRect(0, 0, 60, 40));
  control->SetDoubleBuffered(true);
  scope.Form->Show();
  // Lets the first paints after Show pass before the records are cleared; otherwise they would be
  // counted below.
  Pump();
  control->PaintDCs.clear();
  control->PaintDCTypes.clear();

  // The system's paint: drawn into a memory bitmap first.
  InvalidateRect(control->Handle(), nullptr, TRUE);
  // Sends the pending WM_PAINT at once instead of waiting for the queue, so the paint is recorded
  // before the next line runs.
  UpdateWindow(control->Handle());
  ASSERT_EQ(1u, control->PaintDCs.size());
  EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), control->PaintDCTypes[0]);

  // A paint that brings its device context draws straight into it.
  HDC screen = GetDC(control->Handle());
  // WParam carries the device context. The paint must use it although double buffering is still
  // on, as the caller wants the picture there.
  control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(screen), 0);
  ReleaseDC(control->Handle(), screen);
  ASSERT_EQ(2u, control->PaintDCs.size());
  EXPECT_EQ(screen, control->PaintDCs[1]);
}

TEST(ControlPaint, DoubleBufferingBuffersOnlyTheUpdateRectangle)
{
  TFormScope scope;
  scope.Form->SetBounds(50, 50, 300, 250);
  auto* control = Child<TProbeControl>(scope.Form, TRect(0, 0, 200, 150));
  control->SetDoubleBuffered(true);
  scope.Form->Show();
  Pump();
  control->PaintBitmapSizes.clear();
  control->PaintOrigins.clear();

  // A small invalidation away from the origin: a bitmap of its size, whose origin is the
  // update's corner, so the control still paints in client coordinates.
  RECT r{40, 30, 70, 45};
  InvalidateRect(control->Handle(), &r, FALSE);
  UpdateWindow(control->Handle());
  ASSERT_EQ(1u, control->PaintBitmapSizes.size());
  EXPECT_EQ(30, control->PaintBitmapSizes[0].cx);
  EXPECT_EQ(15, control->PaintBitmapSizes[0].cy);
  EXPECT_EQ(TPoint(40, 30), control->PaintOrigins[0]);

  // The whole window: a bitmap of the client area at the origin.
  InvalidateRect(control->Handle(), nullptr, FALSE);
  UpdateWindow(control->Handle());
  ASSERT_EQ(2u, control->PaintBitmapSizes.size());
  EXPECT_EQ(200, control->PaintBitmapSizes[1].cx);
  EXPECT_EQ(150, control->PaintBitmapSizes[1].cy);
  EXPECT_EQ(TPoint(0, 0), control->PaintOrigins[1]);
}

TEST(ControlPaint, PaintToDrawsChildrenAtTheirPlaces)
{
  TFormScope scope;
  scope.Form->SetBounds(50, 50, 200, 150);
  scope.Form->SetColor(clWhite);
  auto* windowed = Child<TProbeControl>(scope.Form, TRect(10, 10, 40, 30));
  // At (5,5) inside a parent at (10,10), it covers (15,15) to (25,25) of the form. Pixel (17,17)
  // is inside it, and (26,26) is just past it but still on the parent.
  auto* windowless = Child<TSwatch>(windowed, TRect(5, 5, 15, 15));
  (void)windowless;
  auto* hidden = Child<TSwatch>(scope.Form, TRect(50, 50, 60, 60));
  hidden->Hide();
  scope.Form->HandleNeeded();

  TBitmap* bitmap = New<TBitmap>(100, 80);
  TFreeGuard<TBitmap> free(bitmap);
  bitmap->Canvas()->Brush()->SetColor(clBlack);
  // Black is a colour that nothing in the form uses, so a place that PaintTo leaves out cannot
  // pass for painted.
  bitmap->Canvas()->FillRect(TRect(0, 0, 100, 80));
  scope.Form->PaintTo(bitmap->Canvas(), 0, 0);
  EXPECT_EQ(clWhite, bitmap->Canvas()->Pixels(2, 2)) << "the form's background";
  EXPECT_EQ(clRed, bitmap->Canvas()->Pixels(12, 12)) << "the windowed child";
  EXPECT_EQ(clBlue, bitmap->Canvas()->Pixels(17, 17)) << "its windowless child";
  EXPECT_EQ(clRed, bitmap->Canvas()->Pixels(26, 26));
  EXPECT_EQ(clWhite, bitmap->Canvas()->Pixels(55, 55)) << "a hidden child paints nothing";
}

TEST(ControlMouse, WindowlessChildrenGetTheirParentsMouse)
{
  TFormScope scope;
  scope.Form->SetBounds(50, 50, 200, 150);
  auto* swatch = Child<TSwatch>(scope.Form, TRect(20, 20, 60, 50));
  std::vector<std::string> events;
  swatch->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    events.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
    // Checked inside the handler, because the capture lasts only from press to release.
    EXPECT_EQ(swatch, GetCaptureControl()) << "the press captures the mouse for the windowless control";
  };
  swatch->OnClick = [&](TObject*) { events.push_back("click"); };
  scope.Form->Show();
  HWND wnd = scope.Form->Handle();
  // The message goes to the form in its client coordinates. The swatch starts at (20,20), so its
  // handler gets (5,10).
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 30));
  // Released outside: the capture still sends it to the control, but it is no click.
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  EXPECT_EQ(nullptr, GetCaptureControl());
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
  std::vector<std::string> expected = {"down 5,10", "down 10,10", "click"};
  EXPECT_EQ(expected, events);
  // A disabled windowless control lets the parent have the mouse.
  swatch->SetEnabled(false);
  // The second argument says whether disabled controls count, so the same point gives nil here and
  // the swatch below.
  EXPECT_EQ(nullptr, scope.Form->ControlAtPos(TPoint(30, 30), false));
  EXPECT_EQ(swatch, scope.Form->ControlAtPos(TPoint(30, 30), true));
}

TEST(ControlFocus, TabOrderEnterAndExit)
{
  TFormScope scope;
  TForm* form = scope.Form;
  form->SetBounds(100, 100, 300, 200);
  std::vector<std::string> log;
  auto* panel = Child<TCustomControl>(form, TRect(0, 0, 200, 100));
  panel->SetName(L"panel");
  TProbeControl* edits[3];
  for (int i = 0; i < 3; ++i)
  {
    // Three rows, 25 apart and 20 high: tops at 10, 35 and 60. The tab order at first follows
    // creation.
    edits[i] = Child<TProbeControl>(panel, TRect(10, 10 + 25 * i, 100, 30 + 25 * i));
    edits[i]->SetName(L"e" + std::to_wstring(i));
    edits[i]->SetTabStop(true);
  }
  auto* outside = Child<TProbeControl>(form, TRect(0, 120, 50, 140));
  outside->SetName(L"out");
  outside->SetTabStop(true);
  for (TWinControl* c : {static_cast<TWinControl*>(panel), static_cast<TWinControl*>(edits[0]),
           static_cast<TWinControl*>(edits[1]), static_cast<TWinControl*>(edits[2]), static_cast<TWinControl*>(outside)})
  {
    // Copied into both handlers, since this variable ends with each turn of the loop while the
    // handlers live on.
    std::string name = StringToUTF8(c->Name());
    c->OnEnter = [&log, name](TObject*) { log.push_back("enter " + name); };
    c->OnExit = [&log, name](TObject*) { log.push_back("exit " + name); };
  }
  edits[2]->SetTabOrder(0); // order now e2, e0, e1
  // Moving e2 to the front pushes e0 from 0 to 1.
  EXPECT_EQ(1, edits[0]->TabOrder());
  form->Show();
  form->SetActiveControl(edits[2]);
  // Focus and activation depend on the form being in front, and the checks below rely on both.
  SetForegroundWindow(form->Handle());
  edits[2]->SetFocus();
  Pump();
  ASSERT_TRUE(edits[2]->Focused());
  EXPECT_EQ(edits[2], Screen->ActiveControl());
  EXPECT_EQ(form, Screen->ActiveForm());
  // Drops the events of the setup, so the log holds just the moves that follow.
  log.clear();

  // Tab through the message loop: the key becomes a dialog key of the form.
  PostMessageW(edits[2]->Handle(), WM_KEYDOWN, VK_TAB, 0);
  Pump();
  EXPECT_TRUE(edits[0]->Focused());
  EXPECT_EQ(edits[0], form->ActiveControl());
  form->SelectNext(edits[0], true, true);
  // The last stop within the panel, so the selection leaves it and goes on to the next control of
  // the form.
  form->SelectNext(edits[1], true, true);
  Pump();
  EXPECT_TRUE(outside->Focused());
  // Moves within the panel do not touch the panel's own events. Only the last step leaves it, with
  // the inner control's exit before the panel's.
  std::vector<std::string> expected = {"exit e2", "enter e0", "exit e0", "enter e1", "exit e1", "exit panel", "enter out"};
  EXPECT_EQ(expected, log);

  // Controls that cannot take the focus are skipped; the order wraps round.
  edits[2]->Hide();
  // The control after the last is the first again. That would be e2, which is hidden, so e0 gets
  // the focus.
  form->SelectNext(outside, true, true);
  Pump();
  EXPECT_TRUE(edits[0]->Focused());
  ExpectRaises<EInvalidOperation>([&] { edits[2]->SetFocus(); }, L"Cannot focus a disabled or invisible window");

  // A focused control that goes away leaves no dangling active control.
  TControl* gone = edits[0];
  edits[0]->Free();
  EXPECT_NE(gone, form->ActiveControl());
  EXPECT_NE(gone, Screen->ActiveControl());
}

TEST(ControlMouse, MouseObjectAndCursors)
{
  TMouse* mouse = Mouse;
  ASSERT_NE(nullptr, mouse);
  EXPECT_GT(mouse->DragThreshold(), 0);
  mouse->SetCursorPos(TPoint(321, 123));
  EXPECT_EQ(Text(TPoint(321, 123)), Text(mouse->CursorPos()));
  EXPECT_GT(mouse->WheelScrollLines(), 0);

  // The cursor table: system cursors by number, the program's own entries by theirs.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), Screen->Cursors(crHandPoint));
  // A number without an entry gives the arrow and not a null cursor.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), Screen->Cursors(12345));
  // A copy has a handle of its own, so finding it again proves that the entry itself was returned.
  HCURSOR own = CopyCursor(LoadCursorW(nullptr, IDC_CROSS));
  Screen->SetCursors(-32, own);
  EXPECT_EQ(own, Screen->Cursors(-32));
  // Setting null removes the entry, after which the number falls back to the arrow like an unknown
  // one.
  Screen->SetCursors(-32, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), Screen->Cursors(-32));
}

TEST(ControlMessages, ContextMenuGivesClientPointsAndKeepsTheKeyboardMark)
{
  TFormScope scope;
  auto* control = Child<TProbeControl>(scope.Form, TRect(20, 30, 120, 90));
  scope.Form->Show();
  std::vector<TPoint> seen;
  bool answer = true;
  control->OnContextPopup = [&](TObject*, const TPoint& P, bool& AHandled) {
    seen.push_back(P);
    AHandled = answer;
  };
  // WM_CONTEXTMENU carries screen points, so the point is converted here and has to come back as
  // (7,11) in the handler.
  const TPoint screen = control->ClientToScreen(TPoint(7, 11));
  EXPECT_EQ(1, SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()),
                   MAKELPARAM(screen.X, screen.Y)));
  // An LParam of -1 means the menu was asked for by keyboard. It is a mark and no position, so it
  // must skip the conversion to client points.
  EXPECT_EQ(1, SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()), -1));
  answer = false;
  // The handler runs again but declines, and the result of the message becomes 0.
  EXPECT_EQ(0, SendMessageW(control->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control->Handle()), -1));
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(Text(TPoint(7, 11)), Text(seen[0]));
  EXPECT_EQ(Text(TPoint(-1, -1)), Text(seen[1]));
  EXPECT_EQ(Text(TPoint(-1, -1)), Text(seen[2]));
}

// Feeds handmade records to the decoder, with a plain function in place of the control's
// coordinate conversion. No window or touch device is needed, and each kind of gesture can be
// checked for how it reads ullArguments.
TEST(ControlGestures, SystemRecordsDecodeIntoEvents)
{
  // The system's record in screen points; the control's client area starts at (100, 200).
  auto toClient = [](const TPoint& P) { return TPoint(P.X - 100, P.Y - 200); };
  // Starts from a zeroed structure and sets just the fields the decoder is tested on; cbSize
  // states the structure's size, as the system's own records do.
  auto record = [](DWORD AID, DWORD AFlags, int16_t X, int16_t Y, ULONGLONG AArguments) {
    GESTUREINFO info{};
    info.cbSize = sizeof(info);
    info.dwID = AID;
    info.dwFlags = AFlags;
    info.ptsLocation = POINTS{X, Y};
    info.ullArguments = AArguments;
    return info;
  };
  TGestureEventInfo e;
  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_PAN, GF_BEGIN, 140, 260, 0), toClient, e));
  EXPECT_EQ(igiPan, e.GestureID);
  // Pins the number behind igiPan. That it equals the record's Y coordinate is chance.
  EXPECT_EQ(260, e.GestureID);
  EXPECT_EQ(Text(TPoint(40, 60)), Text(e.Location));
  EXPECT_TRUE(e.Flags == TInteractiveGestureFlags{gfBegin});

  // An inertia pan: the vector is two signed words in the high half.
  const ULONGLONG inertia = ULONGLONG(MAKELONG(static_cast<uint16_t>(-12), 34)) << 32;
  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_PAN, GF_INERTIA | GF_END, 100, 200, inertia), toClient, e));
  EXPECT_EQ(Text(TPoint(-12, 34)), Text(e.InertiaVector));
  EXPECT_TRUE((e.Flags == TInteractiveGestureFlags{gfInertia, gfEnd}));

  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_ZOOM, 0, 150, 250, 321), toClient, e));
  EXPECT_EQ(igiZoom, e.GestureID);
  EXPECT_EQ(321, e.Distance);
  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_TWOFINGERTAP, 0, 150, 250, 77), toClient, e));
  EXPECT_EQ(77, e.Distance);
  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_ROTATE, 0, 150, 250, GID_ROTATE_ANGLE_TO_ARGUMENT(1.0)), toClient, e));
  // The system packs the angle into 16 bits over a range of four pi, a step of about 0.0002, so
  // the value comes back close but not exact.
  EXPECT_NEAR(1.0, e.Angle, 0.001);
  ASSERT_TRUE(GestureInfoToEventInfo(record(GID_PRESSANDTAP, 0, 150, 250, MAKELONG(static_cast<uint16_t>(-5), 8)), toClient, e));
  // The arguments hold the offset of the second finger from the first. The first is at (50,50) in
  // client points, and adding (-5,8) gives (45,58).
  EXPECT_EQ(Text(TPoint(45, 58)), Text(e.TapLocation));

  // The begin and end of a whole sequence are no interactive gestures.
  EXPECT_FALSE(GestureInfoToEventInfo(record(GID_BEGIN, 0, 0, 0, 0), toClient, e));
  EXPECT_FALSE(GestureInfoToEventInfo(record(GID_END, 0, 0, 0, 0), toClient, e));
  // A refused record also resets the ID, so the press-and-tap decoded before does not linger in
  // the structure.
  EXPECT_EQ(sgiNoGesture, e.GestureID);
}

TEST(ControlGestures, TouchSettingsBecomeTheWindowsGestureConfiguration)
{
  TFormScope scope;
  auto* control = Child<TProbeControl>(scope.Form, TRect(0, 0, 50, 50));
  EXPECT_TRUE(control->Touch()->GestureConfigs().empty()) << "no gestures: the system's defaults stay";

  control->Touch()->SetInteractiveGestures(TInteractiveGestures{igPan});
  control->Touch()->SetInteractiveGestureOptions(
      TInteractiveGestureOptions{igoPanSingleFingerHorizontal, igoPanSingleFingerVertical, igoPanInertia});
  const std::vector<GESTURECONFIG> configs = control->Touch()->GestureConfigs();
  // Once one gesture is chosen, every kind gets an entry and not only the chosen one: the others
  // have to be blocked outright, or the system's defaults would still apply to them.
  ASSERT_EQ(5u, configs.size());
  for (const GESTURECONFIG& c : configs)
    if (c.dwID == GID_PAN)
    {
      EXPECT_EQ(DWORD(GC_PAN | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY | GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | GC_PAN_WITH_INERTIA),
          c.dwWant);
      // The gutter is the one pan option left out above, so it is blocked instead of wanted.
      EXPECT_EQ(DWORD(GC_PAN_WITH_GUTTER), c.dwBlock);
    }
    else
    {
      EXPECT_EQ(0u, c.dwWant) << c.dwID;
      EXPECT_NE(0u, c.dwBlock) << c.dwID;
    }

  // The window is made with them (the system may refuse, which the control ignores), and a
  // gesture message whose record the system will not give reaches no handler.
  int32_t gestures = 0;
  control->OnGesture = [&](TObject*, const TGestureEventInfo&, bool&) { ++gestures; };
  scope.Form->Show();
  ASSERT_TRUE(control->HandleAllocated());
  // An LParam of 0 is no gesture handle, so the system has no record to give and the handler must
  // not run.
  SendMessageW(control->Handle(), WM_GESTURE, GID_PAN, 0);
  EXPECT_EQ(0, gestures);

  // Copied settings reach a window that exists already.
  auto* other = Child<TProbeControl>(scope.Form, TRect(60, 0, 110, 50));
  // The window has to exist before the settings are copied, since this is the case where they
  // cannot simply be picked up at creation.
  other->HandleNeeded();
  other->SetTouch(control->Touch());
  EXPECT_TRUE(other->Touch()->InteractiveGestures() == TInteractiveGestures{igPan});
  EXPECT_EQ(configs.size(), other->Touch()->GestureConfigs().size());
}
