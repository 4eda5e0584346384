// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "DrawnPixels.h"

#include <cstring>
#include <vector>

namespace
{
// A bar whose protected steps the tests reach, logging what it reports.
class TProbeScrollBar : public TVYRScrollBar
{
  VYR_CLASS(TProbeScrollBar, TVYRScrollBar)
public:
  using TVYRScrollBar::TVYRScrollBar;
  using TVYRScrollBar::MouseWheel;
  struct TReport
  {
    TScrollCode Code;
    int32_t Position;
    // Milliseconds from the performance counter; only differences between two reports mean
    // anything.
    double At;
  };
  std::vector<TReport> Reports;
  // Stands in for a user's scroll handler: it may change the position through the reference.
  std::function<void(TScrollCode, int32_t&)> Override;

  // The time is taken first, so a slow handler does not shift it. The override runs before the
  // logging, so a report holds the position the handler chose, and that same position goes on to
  // the inherited method.
  void STDMETHODCALLTYPE Scroll(TScrollCode ACode, int32_t& APosition) override
  {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    if (Override)
      Override(ACode, APosition);
    Reports.push_back({ACode, APosition, double(t.QuadPart) * 1000.0 / double(f.QuadPart)});
    TVYRScrollBar::Scroll(ACode, APosition);
  }
  std::vector<TScrollCode> Codes() const
  {
    std::vector<TScrollCode> result;
    for (const TReport& r : Reports)
      result.push_back(r.Code);
    return result;
  }
};
VYR_IMPLEMENT_CLASS(TProbeScrollBar, TVYRScrollBar)

// A shown form with a horizontal bar at (10, 10).
struct TBarForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeScrollBar* Bar;
  TBarForm()
  {
    // The bar's own size is left alone, so the tests see its default 200 by 15 pixels, and their
    // coordinates rest on that: buttons at 0 to 15 and 185 to 200, with the track between them.
    Form->SetBounds(100, 100, 400, 300);
    Bar = New<TProbeScrollBar>(Form);
    Bar->SetLeft(10);
    Bar->SetTop(10);
    Bar->SetParent(Form);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TBarForm() { Form->Free(); }
  TBarForm(const TBarForm&) = delete;
  TBarForm& operator=(const TBarForm&) = delete;

  // Delivers a mouse message straight to the bar, past the queue. The point is in the bar's client
  // coordinates, and the real cursor does not move.
  void Send(UINT AMsg, const TPoint& P, WPARAM AKeys = 0)
  {
    Bar->Perform(AMsg, AKeys, MAKELPARAM(static_cast<uint16_t>(P.X), static_cast<uint16_t>(P.Y)));
  }
  TRect Thumb() const { return Bar->SubClass()->Thumbnail()->Bounds; }
};

} // namespace

TEST(ScrollBarStyle, SizesFromTheLightSkin)
{
  TFreeGuard<TVYRStyleScrollBox> style(New<TVYRStyleScrollBox>(static_cast<TPersistent*>(nullptr)));
  for (int32_t dpi : {96, 144})
  {
    style->SetTargetDPI(dpi);
    // 15 * 144 / 96 is 22.5, which rounds up to 23.
    const int32_t expected = dpi == 96 ? 15 : 23;
    for (TScrollBarKind kind : {sbHorizontal, sbVertical})
    {
      EXPECT_EQ(expected, style->GetScrollBarSize(kind)) << dpi << " DPI, kind " << kind;
      EXPECT_EQ(expected, style->GetButtonUpSize(kind)) << dpi << " DPI, kind " << kind;
      EXPECT_EQ(expected, style->GetButtonDownSize(kind)) << dpi << " DPI, kind " << kind;
      EXPECT_EQ(Text(TRect()), Text(style->GetThumbExtends(kind)));
    }
  }

  // The thumb stretches unless its picture is centred without margins.
  style->SetTargetDPI(96);
  EXPECT_TRUE(style->IsThumbResizable(sbHorizontal));
  TFreeGuard<TBitmap> picture(New<TBitmap>(15, 15));
  picture->SetPixelFormat(pf32bit);
  style->TextureThumbHorz()->ImportFromImage(picture.Get(), 96);
  TVYRSkinImageSetItem* image = style->TextureThumbHorz()->Image();
  ASSERT_NE(nullptr, image);
  // Centring alone fixes the thumb's length. The margins set further down make it stretchable
  // again although the mode is still centred.
  image->SetStretchMode(isCenter);
  EXPECT_FALSE(style->IsThumbResizable(sbHorizontal));
  EXPECT_TRUE(style->IsThumbResizable(sbVertical)) << "each kind has its own thumb";
  image->SetMargins(TRect(2, 2, 2, 2));
  EXPECT_TRUE(style->IsThumbResizable(sbHorizontal));
}

TEST(ScrollBarStyle, PartsDrawTheirFrames)
{
  TFreeGuard<TVYRStyleScrollBox> style(New<TVYRStyleScrollBox>(static_cast<TPersistent*>(nullptr)));
  const TRect r(0, 0, 15, 15);
  // One helper draws a part through the style and the other draws a single texture frame into the
  // same rectangle, so equal pixels prove which frame the style picked.
  auto part = [&](TVYRScrollBarPart APart, TVYRButtonState AState) {
    return Pixels(15, 15, [&](TCanvas* C) { style->DrawPart(C, r, APart, AState, sbHorizontal); });
  };
  auto frame = [&](TVYRResourceTexture* ATexture, int32_t AFrame) {
    return Pixels(15, 15, [&](TCanvas* C) { ATexture->Draw(C, r, AFrame); });
  };
  // The frame is the part's first frame plus the state: hover adds 1 and pressed adds 2. So the
  // down button under the mouse is 4 + 1 = 5, the up button 0 + 1 = 1 and the pressed thumb 2.
  EXPECT_EQ(frame(style->TextureButtonsHorz(), 5), part(sbpLineDown, absHover)) << "down buttons from frame 4 on";
  EXPECT_EQ(frame(style->TextureButtonsHorz(), 1), part(sbpLineUp, absHover));
  EXPECT_EQ(frame(style->TextureThumbHorz(), 2), part(sbpThumbnail, absPressed));
  EXPECT_NE(part(sbpLineDown, absHover), part(sbpLineUp, absHover));
  EXPECT_NE(part(sbpLineDown, absHover), part(sbpLineDown, absNormal));
  // Compared with a surface nobody drew on.
  EXPECT_EQ(Pixels(15, 15, [](TCanvas*) {}), part(sbpPageDown, absHover)) << "page areas have no picture";
}

TEST(ScrollBar, DefaultsAndParameters)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  // A reference to the bar's own record, not a snapshot: the checks at the end of this test read
  // the new parameters through it.
  const TVYRScrollInfo& info = bar->GetScrollInfo();
  EXPECT_EQ(0, info.Min);
  EXPECT_EQ(100, info.Max);
  EXPECT_EQ(0, info.Page);
  EXPECT_EQ(0, info.Position);
  EXPECT_EQ(1, bar->SmallChange());
  bar->SetSmallChange(0);
  EXPECT_EQ(1, bar->SmallChange()) << "0 stores 1";
  EXPECT_EQ(200, bar->Width());
  EXPECT_EQ(15, bar->Height()) << "the style fixes the thickness";
  bar->SetHeight(40);
  EXPECT_EQ(15, bar->Height());

  // A page of 10 in 100 steps: the thumb is 10 % of the 170-pixel track.
  EXPECT_FALSE(bar->SetScrollParams(0, 99, 0, 10));
  // The track runs from 15 to 185 between the buttons. 10 of 100 steps on 170 pixels are 17, so
  // the thumb spans 15 to 32.
  EXPECT_EQ(Text(TRect(15, 0, 32, 15)), Text(f.Thumb()));
  EXPECT_TRUE(bar->SetScrollParams(0, 99, 90, 10));
  // The last position is Max - Page + 1 = 99 - 10 + 1 = 90, and it puts the thumb's left edge at
  // 185 - 17 = 168.
  EXPECT_EQ(Text(TRect(168, 0, 185, 15)), Text(f.Thumb())) << "the last position ends the thumb at the button";
  bar->SetPosition(95);
  EXPECT_EQ(90, bar->Position()) << "beyond the last position";
  bar->SetPosition(-5);
  EXPECT_EQ(0, bar->Position());

  struct TCase
  {
    TScrollCode Code;
    int32_t From, Page, Expected;
  } cases[] = {
      {scLineDown, 10, 10, 11}, {scLineUp, 10, 10, 9}, {scPageDown, 10, 10, 20}, {scPageUp, 10, 10, 0},
      {scPageDown, 10, 0, 11}, // no page: a line
      {scBottom, 10, 10, 99 - 10 + 1}, {scTop, 10, 10, 0}, {scEndScroll, 10, 10, 10},
  };
  for (const TCase& c : cases)
  {
    // Sets the start again for each case, so no case depends on where the one before it ended.
    bar->SetScrollParams(0, 99, c.From, c.Page);
    bar->SubClass()->Scroll(c.Code);
    EXPECT_EQ(c.Expected, bar->Position()) << "code " << c.Code << " page " << c.Page;
  }

  // A handler that changes the position decides it, within the range.
  bar->SetScrollParams(0, 99, 10, 10);
  // 1000 lies beyond the range and is held to the last position, 90; the 42 below lies inside it
  // and is taken as it is, even though the code was a line up.
  bar->Override = [](TScrollCode, int32_t& APosition) { APosition = 1000; };
  bar->SubClass()->Scroll(scLineDown);
  EXPECT_EQ(90, bar->Position());
  bar->Override = [](TScrollCode, int32_t& APosition) { APosition = 42; };
  bar->SubClass()->Scroll(scLineUp);
  EXPECT_EQ(42, bar->Position());
  bar->Override = nullptr;
  // The values are positional: size, mask, Min, Max, Page, Position and track position.
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 5, 50, 5, 20, 0};
  bar->SetScrollParams(si);
  EXPECT_EQ(5, info.Min);
  EXPECT_EQ(50, info.Max);
  EXPECT_EQ(5, info.Page);
  EXPECT_EQ(20, info.Position);
}

TEST(ScrollBar, AThumbThatCannotStretchTakesThePageIntoTheRange)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  TFreeGuard<TBitmap> picture(New<TBitmap>(15, 15));
  picture->SetPixelFormat(pf32bit);
  bar->Style()->TextureThumbHorz()->ImportFromImage(picture.Get(), 96);
  bar->Style()->TextureThumbHorz()->Image()->SetStretchMode(isCenter);
  bar->SetScrollParams(0, 99, 0, 10);
  // A thumb of fixed length cannot show a page, so the page comes off Max instead: 99 - 10 = 89
  // with Page 0. The last position stays the same, 89 - 0 + 1 = 90, so callers can reach what they
  // could before.
  EXPECT_EQ(89, bar->GetScrollInfo().Max);
  EXPECT_EQ(0, bar->GetScrollInfo().Page);
  EXPECT_EQ(Text(TRect(15, 0, 30, 15)), Text(f.Thumb())) << "the thumb keeps its picture's length";
  bar->SetPosition(95);
  EXPECT_EQ(90, bar->Position()) << "one past Max, as the range was";
  EXPECT_EQ(185, f.Thumb().Right) << "the thumb stays on the track";
}

TEST(ScrollBar, AHeldButtonRepeatsAfterAPause)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  const TPoint savedCursor = Mouse->CursorPos();
  // Puts the user's cursor back even when a failed ASSERT leaves the test early.
  TLeaveGuard restore([&] { Mouse->SetCursorPos(savedCursor); });
  // The down button covers 185 to 200, so 192 is near its middle; 100 lies on the track.
  const TPoint onButton(192, 7), offButton(100, 7);
  // The real cursor is moved along with each message, so the bar finds the same place whether it
  // looks at the message or asks for the cursor.
  Mouse->SetCursorPos(bar->ClientToScreen(onButton));
  f.Send(WM_LBUTTONDOWN, onButton, MK_LBUTTON);
  EXPECT_EQ(sbpLineDown, bar->SubClass()->PressedPart());
  EXPECT_EQ(absPressed, bar->SubClass()->ButtonDown()->State());
  ASSERT_TRUE(PumpUntil([&] { return bar->Reports.size() >= 4; }, 3000));
  EXPECT_EQ(1, bar->Reports[0].Position) << "the first step comes with the press";
  // A timer never comes early, but after a late one the system may deliver the next sooner to
  // keep its schedule: each step is bounded from below by the time since the press, and from
  // above by the step before it (on a loaded machine it may come late).
  auto expectStep = [&](size_t AIndex, double ASincePress, double AAfter) {
    EXPECT_GE(bar->Reports[AIndex].At - bar->Reports[0].At, ASincePress - 20) << "step " << AIndex;
    EXPECT_LE(bar->Reports[AIndex].At - bar->Reports[AIndex - 1].At, AAfter + 150) << "step " << AIndex;
  };
  // A pause of 400 ms follows the press, then a step comes each 60 ms: 400, 460 and 520 ms after
  // the press.
  expectStep(1, 400, 400);
  expectStep(2, 460, 60);
  expectStep(3, 520, 60);

  // Off the button the steps pause; back on it they go on.
  Mouse->SetCursorPos(bar->ClientToScreen(offButton));
  f.Send(WM_MOUSEMOVE, offButton, MK_LBUTTON);
  // Counted only after the move, since a step may still have come before it. The 200 ms that
  // follow would hold three more steps at 60 ms each.
  size_t steps = bar->Reports.size();
  PumpFor(200);
  EXPECT_EQ(steps, bar->Reports.size());
  EXPECT_EQ(sbpLineDown, bar->SubClass()->PressedPart()) << "the press goes on";
  Mouse->SetCursorPos(bar->ClientToScreen(onButton));
  f.Send(WM_MOUSEMOVE, onButton, MK_LBUTTON);
  EXPECT_TRUE(PumpUntil([&] { return bar->Reports.size() > steps; }, 1000));
  f.Send(WM_LBUTTONUP, onButton);
  EXPECT_EQ(scEndScroll, bar->Reports.back().Code);
  EXPECT_EQ(sbpNone, bar->SubClass()->PressedPart());
  steps = bar->Reports.size();
  PumpFor(150);
  EXPECT_EQ(steps, bar->Reports.size()) << "no step after the release";
}

TEST(ScrollBar, TheThumbFollowsTheMouse)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  bar->SetScrollParams(0, 99, 0, 10);

  // Shift and a click on the track: the thumb centres on the mouse and is dragged on.
  f.Send(WM_LBUTTONDOWN, TPoint(100, 7), MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(sbpThumbnail, bar->SubClass()->PressedPart());
  // The thumb is 17 pixels long; half of it, rounded down to 8, goes left of the mouse: 100 - 8 =
  // 92, and 92 + 17 = 109.
  EXPECT_EQ(Text(TRect(92, 0, 109, 15)), Text(f.Thumb()));
  // The thumb can travel 170 - 17 = 153 pixels for 90 positions. It stands 92 - 15 = 77 pixels
  // along, which gives 90 * 77 / 153, about 45.
  EXPECT_EQ(MulDiv(90, 92 - 15, 170 - 17), bar->Position());
  f.Send(WM_MOUSEMOVE, TPoint(120, 7), MK_LBUTTON);
  EXPECT_EQ(112, f.Thumb().Left);
  EXPECT_EQ(scTrack, bar->Reports.back().Code);
  f.Send(WM_LBUTTONUP, TPoint(120, 7));
  bar->Reports.clear();

  // Dragged from its grip; far below the bar it returns, back near it the drag resumes.
  bar->SetPosition(0);
  f.Send(WM_LBUTTONDOWN, TPoint(20, 7), MK_LBUTTON);
  f.Send(WM_MOUSEMOVE, TPoint(60, 7), MK_LBUTTON);
  EXPECT_EQ(55, f.Thumb().Left);
  const int32_t dragged = bar->Position();
  EXPECT_GT(dragged, 0);
  // 121 pixels below the bar is too far, and the thumb jumps back to where the drag began; 119 is
  // near enough. The drag itself is not ended, so returning within reach restores both the thumb
  // and the position.
  f.Send(WM_MOUSEMOVE, TPoint(60, 15 + 121), MK_LBUTTON);
  EXPECT_EQ(15, f.Thumb().Left);
  EXPECT_EQ(0, bar->Position());
  f.Send(WM_MOUSEMOVE, TPoint(60, 15 + 119), MK_LBUTTON);
  EXPECT_EQ(55, f.Thumb().Left);
  EXPECT_EQ(dragged, bar->Position());
  // Back at the press coordinate the thumb is back at its saved place, under the mouse.
  f.Send(WM_MOUSEMOVE, TPoint(20, 7), MK_LBUTTON);
  EXPECT_EQ(15, f.Thumb().Left);
  EXPECT_EQ(0, bar->Position());
  f.Send(WM_MOUSEMOVE, TPoint(60, 7), MK_LBUTTON);
  EXPECT_EQ(55, f.Thumb().Left);
  // The mouse alone would put the left edge at 305; it is held at 185 - 17 = 168, which is the
  // last position.
  f.Send(WM_MOUSEMOVE, TPoint(310, 7), MK_LBUTTON);
  EXPECT_EQ(168, f.Thumb().Left) << "not past the down button";
  EXPECT_EQ(90, bar->Position());
  // Drops the tracking reports, so that the log then holds just what the release sends: the final
  // position first, then the end of scrolling.
  bar->Reports.clear();
  f.Send(WM_LBUTTONUP, TPoint(310, 7));
  EXPECT_EQ((std::vector<TScrollCode>{scPosition, scEndScroll}), bar->Codes());
  EXPECT_EQ(90, bar->Position());
  EXPECT_EQ(sbpNone, bar->SubClass()->PressedPart());
}

TEST(ScrollBar, DisabledKindAndWheel)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  bar->SetScrollParams(0, 99, 10, 10);
  EXPECT_TRUE(bar->MouseWheel(mwdDown, TShiftState{}, TPoint()));
  EXPECT_EQ(11, bar->Position());
  EXPECT_TRUE(bar->MouseWheel(mwdUp, TShiftState{}, TPoint()));
  EXPECT_EQ(10, bar->Position());

  bar->SetEnabled(false);
  EXPECT_EQ(Text(TRect()), Text(f.Thumb())) << "no thumb";
  EXPECT_EQ(absDisabled, bar->SubClass()->ButtonUp()->State());
  EXPECT_EQ(absDisabled, bar->SubClass()->ButtonDown()->State());
  // An unhandled wheel is reported as false, and the position stays where it was.
  EXPECT_FALSE(bar->MouseWheel(mwdDown, TShiftState{}, TPoint()));
  EXPECT_EQ(10, bar->Position());
  bar->SetEnabled(true);
  EXPECT_EQ(absNormal, bar->SubClass()->ButtonUp()->State());

  bar->SetKind(sbVertical);
  EXPECT_EQ(15, bar->Width());
  // The bar keeps its 15-pixel thickness across the new direction and refuses the 40; the length
  // of 200 is free. The down button therefore takes the bottom 15 pixels, 185 to 200.
  bar->SetBounds(10, 10, 40, 200);
  EXPECT_EQ(15, bar->Width());
  EXPECT_EQ(200, bar->Height());
  EXPECT_EQ(Text(TRect(0, 185, 15, 200)), Text(bar->SubClass()->ButtonDown()->Bounds));
  EXPECT_EQ(sbpLineUp, bar->SubClass()->HitTest(TPoint(7, 3)));
}

TEST(ScrollBar, AHoverFadesOutOnlyWithAnimations)
{
  TBarForm f;
  TProbeScrollBar* bar = f.Bar;
  TVYRScrollBarViewInfoItem* button = bar->SubClass()->ButtonDown();
  const bool saved = vyUIAnimations;
  // The switch is global, so it is put back for the tests that run after this one.
  TLeaveGuard restore([saved] { vyUIAnimations = saved; });
  for (bool animations : {true, false})
  {
    vyUIAnimations = animations;
    f.Send(WM_MOUSEMOVE, TPoint(192, 7));
    EXPECT_EQ(sbpLineDown, bar->SubClass()->HotPart());
    EXPECT_EQ(absHover, button->State());
    f.Send(WM_MOUSEMOVE, TPoint(100, 7));
    // The state changes at once in both cases; only the picture fades, through an animation held
    // by the manager.
    EXPECT_EQ(absNormal, button->State());
    TVYRAnimation* animation = nullptr;
    // The manager is asked with the interface pointer, whose address may differ from the object's
    // own, hence the cast here and in the removal.
    EXPECT_EQ(animations, AnimationManager()->Find(static_cast<IVYRAnimateControl*>(button), animation))
        << "animations " << animations;
    // Without this the fade from the first round could still be found in the second, where none
    // may exist.
    AnimationManager()->RemoveOwner(static_cast<IVYRAnimateControl*>(button));
  }
}
