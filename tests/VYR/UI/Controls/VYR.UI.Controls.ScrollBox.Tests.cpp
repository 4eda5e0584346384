// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.ScrollBox.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <vector>

namespace
{
// A shown form with a 200 x 150 scroll box (its frame leaves 196 x 146).
struct TScrollBoxForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRScrollBox* Box;
  TScrollBoxForm()
  {
    Form->SetBounds(100, 100, 500, 400);
    Box = New<TVYRScrollBox>(Form);
    Box->SetBounds(10, 10, 200, 150);
    Box->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TScrollBoxForm() { Form->Free(); }
  // A windowed child (a panel) of the box.
  TWinControl* Add(const TRect& R, TAlign AAlign = alNone, TAnchors AAnchors = TAnchors{akLeft, akTop})
  {
    TPanel* child = New<TPanel>(Form);
    child->SetBounds(R.Left, R.Top, R.Width(), R.Height());
    child->SetAnchors(AAnchors);
    child->SetAlign(AAlign);
    child->SetParent(Box);
    return child;
  }
};
} // namespace

TEST(ScrollBox, RangeFollowsTheChildrenThatSetIt)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  EXPECT_EQ("(0, 0, 196, 146)", Text(box->GetClientRect()));
  scope.Add(TRect(0, 0, 50, 20), alRight);
  TWinControl* left = scope.Add(TRect(200, 0, 300, 20));
  // The left child reaches to 300 and the right-aligned one needs another 50 beside it, 350 in
  // all. The height of 20 comes from the left child alone.
  EXPECT_EQ(350, box->CalculateRange().cx);
  EXPECT_EQ(20, box->CalculateRange().cy) << "a right-aligned child sets no height";
  EXPECT_TRUE(box->HorzScrollBar()->Visible());
  EXPECT_FALSE(box->VertScrollBar()->Visible());
  EXPECT_FALSE(box->SizeGrip()->Visible());
  // The range is the content's, wherever the bar stands.
  box->ScrollBy(-30, 0);
  EXPECT_EQ(30, box->HorzScrollBar()->Position());
  EXPECT_EQ(170, left->Left());
  EXPECT_EQ(350, box->CalculateRange().cx);

  // Children stretched or filling on an axis set no range on it.
  struct TCase
  {
    const char* Name;
    TAlign Align;
    TAnchors Anchors;
  };
  const TCase cases[] = {
      {"anchored left and right", alNone, TAnchors{akLeft, akTop, akRight}},
      {"client-aligned", alClient, TAnchors{akLeft, akTop}},
  };
  for (const TCase& c : cases)
  {
    // A new form for each case, so no other child adds to the range. At 600 pixels the child would
    // need a bar in the 196-pixel view if its width counted.
    TScrollBoxForm other;
    other.Add(TRect(0, 0, 600, 20), c.Align, c.Anchors);
    other.Box->Realign();
    EXPECT_FALSE(other.Box->HorzScrollBar()->Visible()) << c.Name;
    EXPECT_EQ(0, other.Box->CalculateRange().cx) << c.Name;
  }
}

TEST(ScrollBox, ScrollingMovesTheChildrenByWhatTheBarTakes)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  TWinControl* wide = scope.Add(TRect(0, 0, 400, 20));
  TWinControl* second = scope.Add(TRect(10, 30, 60, 50));
  ASSERT_TRUE(box->HorzScrollBar()->Visible());
  // The last position shows the content's right edge at the view's.
  box->ScrollBy(-1000, 0);
  EXPECT_EQ(400 - 196, box->HorzScrollBar()->Position());
  EXPECT_EQ(-204, wide->Left());
  EXPECT_EQ(-194, second->Left());
  // Once the children have moved, the bar's Tag agrees with its position.
  EXPECT_EQ(box->HorzScrollBar()->Position(), box->HorzScrollBar()->Tag());
  RECT window;
  GetWindowRect(wide->Handle(), &window);
  // Measured on the real window in screen coordinates, so a change of the Left property alone
  // would not pass.
  EXPECT_EQ(-204, window.left - box->ClientOrigin().X) << "the window moved with the control";

  // The bar's own scrolling moves them too.
  int32_t position = 100;
  box->HorzScrollBar()->Scroll(scPosition, position);
  EXPECT_EQ(-100, wide->Left());

  // Content that fits hides the bar; its position goes back to 0 and the children follow.
  box->ScrollBy(60, 0);
  ASSERT_EQ(40, box->HorzScrollBar()->Position());
  wide->SetWidth(100);
  box->Realign();
  EXPECT_FALSE(box->HorzScrollBar()->Visible());
  EXPECT_EQ(0, box->HorzScrollBar()->Position());
  EXPECT_EQ(0, wide->Left());
  EXPECT_EQ(10, second->Left());
}

TEST(ScrollBox, SizeGripOnlyBetweenTwoBars)
{
  struct TCase
  {
    TRect Child;
    bool Horz, Vert;
  };
  // The sizes stay clear of the border: 100 still fits the 196 by 146 view after one bar has taken
  // its share, so one bar does not bring in the other.
  const TCase cases[] = {
      {TRect(0, 0, 100, 100), false, false},
      {TRect(0, 0, 400, 100), true, false},
      {TRect(0, 0, 100, 400), false, true},
      {TRect(0, 0, 400, 400), true, true},
  };
  for (const TCase& c : cases)
  {
    TScrollBoxForm scope;
    TVYRScrollBox* box = scope.Box;
    scope.Add(c.Child);
    box->Realign();
    SCOPED_TRACE(Text(c.Child));
    EXPECT_EQ(c.Horz, box->HorzScrollBar()->Visible());
    EXPECT_EQ(c.Vert, box->VertScrollBar()->Visible());
    EXPECT_EQ(c.Horz && c.Vert, box->SizeGrip()->Visible());
    // AdjustClientRect takes the visible bars off the client area. What remains is the view, whose
    // right edge is where the vertical bar begins.
    TRect content = box->GetClientRect();
    box->AdjustClientRect(content);
    if (c.Vert)
    {
      EXPECT_EQ(content.Right, box->VertScrollBar()->Left());
    }
    if (c.Horz && c.Vert)
    {
      // The grip fills exactly the corner both bars leave free, from the view's bottom right to
      // the client area's, so it is as wide as one bar and as high as the other.
      EXPECT_EQ(Text(TRect(content.Right, content.Bottom, 196, 146)), Text(box->SizeGrip()->BoundsRect()));
      EXPECT_EQ(box->VertScrollBar()->Width(), box->SizeGrip()->Width());
      EXPECT_EQ(box->HorzScrollBar()->Height(), box->SizeGrip()->Height());
    }
  }
}

TEST(ScrollBox, FrameIsTwoPixelsAndBordersNoneDropsIt)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  // Makes the pending painting happen now, before the pixels are read.
  box->Update();
  // The frame lies outside the client area, so it takes a window DC to read it. Columns 0 and 1 at
  // mid-height are the outer and the inner line.
  HDC dc = GetWindowDC(box->Handle());
  const COLORREF outer = GetPixel(dc, 0, 75);
  const COLORREF inner = GetPixel(dc, 1, 75);
  ReleaseDC(box->Handle(), dc);
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(box->Style()->ColorBorder1()->AsColor())), outer);
  EXPECT_EQ(static_cast<COLORREF>(ColorToRGB(box->Style()->ColorBorder2()->AsColor())), inner);

  box->SetBorders(bsNone);
  EXPECT_EQ("(0, 0, 200, 150)", Text(box->GetClientRect()));
  // Without a frame the client area must start at the window's own top left corner.
  POINT origin{0, 0};
  ClientToScreen(box->Handle(), &origin);
  RECT window;
  GetWindowRect(box->Handle(), &window);
  EXPECT_EQ(window.left, origin.x);
  EXPECT_EQ(window.top, origin.y);
  box->SetBorders(bsSingle);
  EXPECT_EQ("(0, 0, 196, 146)", Text(box->GetClientRect()));
}

TEST(ScrollBox, FocusScrollsIntoViewButNotSidewaysWhenWider)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  SetForegroundWindow(scope.Form->Handle());
  TCustomEdit* wide = New<TCustomEdit>(scope.Form);
  wide->SetBounds(0, 300, 400, 21);
  wide->SetParent(box);
  TCustomEdit* small = New<TCustomEdit>(scope.Form);
  small->SetBounds(10, 0, 50, 21);
  small->SetParent(box);
  box->Realign();
  ASSERT_TRUE(box->HorzScrollBar()->Visible());
  ASSERT_TRUE(box->VertScrollBar()->Visible());
  // The client area less the two bars, which is the part a focused control has to come into.
  TRect view = box->GetClientRect();
  box->AdjustClientRect(view);

  // Starts away from 0, so a sideways scroll caused by the focus would show.
  box->ScrollBy(-30, 0);
  wide->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(30, box->HorzScrollBar()->Position()) << "wider than the view: not scrolled sideways";
  // The edit began below the view and is scrolled just far enough for its bottom edge to meet the
  // view's.
  EXPECT_EQ(view.Bottom, wide->Top() + wide->Height());

  // Asked directly, it comes in with its left edge at the view's.
  box->MakeVisible(wide);
  EXPECT_EQ(0, wide->Left());
  EXPECT_EQ(0, box->HorzScrollBar()->Position());

  // A control above the view comes down to its top.
  small->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(0, small->Top());
  EXPECT_EQ(0, box->VertScrollBar()->Position());
}

TEST(ScrollBox, WheelScrollsTheBarItsShiftNames)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  TWinControl* tall = scope.Add(TRect(0, 0, 100, 400));
  box->Realign();
  ASSERT_FALSE(box->HorzScrollBar()->Visible());
  // The wheel message carries screen coordinates, unlike the other mouse messages, so the box's
  // origin is added.
  const LPARAM at = MAKELPARAM(box->ClientOrigin().X + 20, box->ClientOrigin().Y + 20);
  // Shift names the horizontal bar, which is hidden: the wheel is not handled.
  EXPECT_EQ(0, box->Perform(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<uint16_t>(-WHEEL_DELTA)), at));
  // The vertical bar is visible but must not take over a wheel turn meant for the other one.
  EXPECT_EQ(0, box->VertScrollBar()->Position());
  EXPECT_NE(0, box->Perform(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-WHEEL_DELTA)), at));
  // One notch down moves the content by 16 pixels, and the child moves up by as much.
  EXPECT_EQ(16, box->VertScrollBar()->Position());
  EXPECT_EQ(-16, tall->Top());

  // Now the content is wider than the view too, so the same Shift and wheel has a bar to move, and
  // the vertical one keeps its 16.
  tall->SetWidth(400);
  box->Realign();
  ASSERT_TRUE(box->HorzScrollBar()->Visible());
  EXPECT_NE(0, box->Perform(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<uint16_t>(-WHEEL_DELTA)), at));
  EXPECT_EQ(16, box->HorzScrollBar()->Position());
  EXPECT_EQ(16, box->VertScrollBar()->Position());
}

TEST(ScrollBox, AutoRangeLockKeepsTheBarsUntilEnabled)
{
  TScrollBoxForm scope;
  TVYRScrollBox* box = scope.Box;
  box->DisableAutoRange();
  TWinControl* child = scope.Add(TRect(0, 0, 400, 20));
  // Even an explicit layout leaves the bars alone while the lock holds, although 400 pixels do not
  // fit into 196.
  box->Realign();
  EXPECT_FALSE(box->HorzScrollBar()->Visible());
  box->EnableAutoRange();
  // Enabling catches up by itself, with no further Realign.
  EXPECT_TRUE(box->HorzScrollBar()->Visible());
  EXPECT_EQ(400, child->Width());
}
