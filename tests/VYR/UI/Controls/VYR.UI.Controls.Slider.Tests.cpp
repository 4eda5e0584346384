// Test resource: desktop
#include "TestUtils.h"
#include "MainThreadPump.h"
#include "TestSurface.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "VYR.UI.Controls.Slider.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Drives a real slider on a shown form and checks how it stores positions, lays out its track,
// thumb, ticks and labels, and answers keys, mouse and wheel. The fixture below owns the form,
// sends messages straight to the slider and counts its change events, while the probe class opens
// inherited members that the tests call directly. Many tests use a 113 x 25 slider, because a
// 13-pixel thumb then leaves a travel of exactly 100 pixels and expected values can be worked out
// by hand. The last tests need no shown window: they stream a form through memory or copy options
// between sliders. View info is read after each change, as the rectangles in it move with the
// options.
class TProbeSlider : public TVYRSlider
{
  VYR_CLASS(TProbeSlider, TVYRSlider)
public:
  using TVYRSlider::TVYRSlider;
  using TVYRSlider::MouseWheel;
  using TVYRSlider::MovingHintWindow;
};
VYR_IMPLEMENT_CLASS(TProbeSlider, TVYRSlider)

// A shown form with one slider at (10, 40).
struct TSliderForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeSlider* Slider;
  // Counts OnChange events. Tests set it back to 0 when the setup before them may already have
  // raised some.
  int32_t Changes = 0;
  TSliderForm(TVYROrientation AOrientation, int32_t AWidth, int32_t AHeight)
  {
    Form->SetBounds(100, 100, 400, 300);
    Slider = New<TProbeSlider>(Form);
    Slider->SetOrientation(AOrientation);
    Slider->SetParent(Form);
    Slider->SetBounds(10, 40, AWidth, AHeight);
    // Hooked after orientation, parent and bounds are set, so events from the construction steps
    // are not counted. The handler keeps the address of this fixture.
    Slider->OnChange = [this](TObject*) { ++Changes; };
    Form->Show();
    // Handles the messages that showing the form has queued, so that a test starts from a settled
    // window.
    Application->ProcessMessages();
  }
  // The form owns the slider, so freeing the form frees both.
  ~TSliderForm() { Form->Free(); }
  // A copy would free the same form twice, and the OnChange handler would still count into the
  // first object.
  TSliderForm(const TSliderForm&) = delete;
  TSliderForm& operator=(const TSliderForm&) = delete;

  TVYRSliderOptionsValue* Value() const { return Slider->OptionsValue(); }
  // A client point on the track's centre line at AOffset pixels from the thumb track's start.
  TPoint Track(int32_t AOffset) const
  {
    // The offset is where the pointer is, not where the thumb starts. The slider takes the pointer
    // as the thumb's middle, so the value is (offset - 6.5) x range / travel: offset 56 on a range
    // of 100 over 100 pixels gives 49.5.
    const TRect& r = Slider->ViewInfo()->ThumbBarRect();
    if (Slider->Orientation() == oHorizontal)
      return TPoint(r.Left + AOffset, (r.Top + r.Bottom) / 2);
    return TPoint((r.Left + r.Right) / 2, r.Top + AOffset);
  }
  void Mouse(UINT AMessage, const TPoint& P, WPARAM AKeys = 0)
  {
    // Perform runs the control's window procedure directly instead of queueing, so the effect can
    // be checked as soon as the call returns. AKeys is the button mask: MK_LBUTTON while the
    // button is down, 0 on release.
    Slider->Perform(AMessage, AKeys, MAKELPARAM(P.X, P.Y));
  }
  void Key(uint16_t AKey) { Slider->Perform(WM_KEYDOWN, AKey, 0); }
};

std::string Size(TControl* AControl)
{
  // Gives both dimensions as one text, so a failed comparison shows the whole size.
  return std::to_string(AControl->Width()) + " x " + std::to_string(AControl->Height());
}
} // namespace

// Positions are first limited to the range, then rounded to the page grid when Paginate is on,
// then limited again, because rounding can pass the maximum.
TEST(Slider, PositionIsValidatedAgainstTheRangeAndThePage)
{
  TSliderForm f(oHorizontal, 113, 25);
  f.Slider->SetPosition(150);
  EXPECT_EQ(100, f.Slider->Position());
  f.Slider->SetPosition(-3);
  EXPECT_EQ(0, f.Slider->Position());

  f.Slider->SetPosition(2.5f);
  EXPECT_EQ(2, f.Slider->PositionAsInteger()) << "halves to even";
  f.Slider->SetPosition(3.5f);
  EXPECT_EQ(4, f.Slider->PositionAsInteger());

  f.Value()->SetMin(5);
  f.Value()->SetPaginate(true);
  struct TCase
  {
    // The grid starts at Min, not at 0: with Min 5 and a page of 10 the stops are 5, 15, 25 and so
    // on. 20 lies 1.5 pages up and goes to 2 pages, 25; 30 lies 2.5 pages up and also goes to 2,
    // as halves go to even. 1000 is cut to 100, which is 9.5 pages, rounds to 105 and is cut to
    // 100 again.
    float Value, Stored;
  } cases[] = {{17, 15}, {20, 25}, {30, 25}, {10, 5}, {99, 95}, {1000, 100}};
  for (const TCase& c : cases)
  {
    // Puts the slider on a stop that is no case's answer: 50 is 4.5 pages above 5 and becomes 45.
    // A call that did nothing would therefore show.
    f.Slider->SetPosition(50);
    f.Slider->SetPosition(c.Value);
    EXPECT_EQ(c.Stored, f.Slider->Position()) << c.Value;
  }

  // The range is at least 1 wide. The bound being set gives way and the other stays: a maximum of
  // 5.5 over Min 5 becomes 6, and further down a minimum of 50 under Max 50 becomes 49.
  f.Value()->SetMax(f.Value()->Min() + 0.5f);
  EXPECT_EQ(f.Value()->Min() + 1, f.Value()->Max());
  EXPECT_EQ(f.Value()->Max(), f.Slider->Position()) << "the position follows the narrowed range";
  f.Value()->SetMax(50);
  f.Value()->SetMin(f.Value()->Max());
  EXPECT_EQ(49, f.Value()->Min());
  // A page of 0 would leave nothing to divide by, so the smallest page stored is 0.01.
  f.Value()->SetPage(0);
  EXPECT_FLOAT_EQ(0.01f, f.Value()->Page());
}

TEST(Slider, MadeWithoutASizeItStandsOneHundredPixelsHigh)
{
  // 20 x 100 until the track asks for more: at 96 DPI its marks and offsets take 25 pixels across.
  TFreeGuard<TVYRSlider> slider(New<TVYRSlider>(nullptr));
  EXPECT_EQ(oVertical, slider->Orientation());
  EXPECT_EQ("25 x 100", Size(slider.Get()));
}

TEST(Slider, RangeChangeMovesTheThumbEvenWhenThePositionStays)
{
  TSliderForm f(oHorizontal, 113, 25);
  f.Slider->SetPosition(50);
  // A copy, not a reference, since the view info's own rectangle changes with the range.
  const TRect before = f.Slider->ViewInfo()->ThumbRect();
  f.Value()->SetMax(200);
  EXPECT_EQ(50, f.Slider->Position());
  EXPECT_EQ(before.Left - 25, f.Slider->ViewInfo()->ThumbRect().Left) << "half way became a quarter of 100 px";
}

TEST(Slider, GeometryOfTheLightSkinAtNinetySixDpi)
{
  // No labels, padding 0, the skin's 13-pixel thumb: 3 thumbs long, 2 x 5 + 2 x 3 + 6 + 3 thick.
  TSliderForm h(oHorizontal, 10, 10);
  // The requested 10 x 10 is below the measure on both axes, so the slider grows to its minimum.
  // The vertical slider further down gives the same numbers swapped.
  EXPECT_EQ("39 x 25", Size(h.Slider));
  h.Slider->Options()->SetMarkVisible(false);
  // Asks for 10 x 10 again, so that the height checked is the new minimum and not the one kept
  // from before. Without marks it is 6 pixels less.
  h.Slider->SetBounds(10, 40, 10, 10);
  EXPECT_EQ("39 x 19", Size(h.Slider));
  EXPECT_EQ(0, h.Slider->ViewInfo()->TickMarks()->Count());
  TSliderForm v(oVertical, 10, 10);
  EXPECT_EQ("25 x 39", Size(v.Slider));

  // The default mark stands at half the track plus half the thumb, reversed or not.
  TSliderForm f(oHorizontal, 113, 25);
  f.Value()->SetMin(20);
  f.Value()->SetMax(120);
  f.Value()->SetDefault(70);
  // Brings the view info up to date with the three values before the mark and the track size are
  // read.
  f.Slider->Calculate();
  ASSERT_EQ(100, f.Slider->ViewInfo()->GetTrackSize());
  auto markOffset = [&] { return f.Slider->ViewInfo()->DefaultValueMark().Left - f.Slider->ViewInfo()->TrackBarRect().Left; };
  // The default 70 is half way from 20 to 120, so 50 of the 100 pixels, plus 6 for half of the
  // 13-pixel thumb. Reversed, it is 100 - 50 = 50 pixels and the same 56; any other default would
  // move.
  EXPECT_EQ(56, markOffset());
  EXPECT_EQ(1, f.Slider->ViewInfo()->DefaultValueMark().Width());
  f.Value()->SetReverse(true);
  EXPECT_EQ(56, markOffset());

  // The thumb touches the track's ends at Min and Max.
  f.Value()->SetReverse(false);
  f.Slider->SetPosition(20);
  // Together with the check at Max this shows that the thumb stays inside its track at both ends,
  // which is why its travel is the track's length less one thumb.
  EXPECT_EQ(f.Slider->ViewInfo()->ThumbBarRect().Left, f.Slider->ViewInfo()->ThumbRect().Left);
  f.Slider->SetPosition(120);
  EXPECT_EQ(f.Slider->ViewInfo()->ThumbBarRect().Right, f.Slider->ViewInfo()->ThumbRect().Right);

  // Ticks every page from the start end; a page of twice the range leaves one pair.
  EXPECT_EQ(2 * 11, f.Slider->ViewInfo()->TickMarks()->Count()) << "ten pages of 10 px: eleven pairs";
  // The step from the first pair already passes the end of the range, so just the pair at the
  // start is left.
  f.Value()->SetPage(200);
  EXPECT_EQ(2, f.Slider->ViewInfo()->TickMarks()->Count());
  // A sub-pixel page: one pair per pixel, not one per step.
  f.Value()->SetMax(1e6f);
  // Ten thousandths of a unit over a range of about a million would be some hundred million steps.
  // The count has to be bound by the pixels, or building the list would take far too long.
  f.Value()->SetPage(0.01f);
  EXPECT_EQ(2 * 103, f.Slider->ViewInfo()->TickMarks()->Count()) << "pixels 6 to 108 of the thumb track";
}

// The ticks, the labels and (beside a band of labels) the track reach the client edges: nothing
// else may be drawn on the outermost rows and columns, as a frame would.
TEST(Slider, NothingButTicksAndLabelsOnTheClientEdges)
{
  struct TCase
  {
    TVYROrientation Orientation;
    TVYRSliderLabelsLayout Layout;
  } cases[] = {
      {oHorizontal, sllAroundEdges}, {oHorizontal, sllAfterTrackBar}, {oVertical, sllAroundEdges},
      {oVertical, sllBeforeTrackBar},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.Orientation) + " " + std::to_string(c.Layout));
    // 25 is the measured thickness at this DPI, so the parts fill the client area across and there
    // is no spare margin in which a stray line could hide.
    TSliderForm f(c.Orientation, c.Orientation == oHorizontal ? 200 : 25, c.Orientation == oHorizontal ? 25 : 200);
    TVYRSliderOptionsLabels* labels = f.Slider->OptionsLabels();
    labels->SetMinValue(L"Min");
    labels->SetMaxValue(L"Max");
    labels->SetCurrentValue(L"%.0f %%");
    labels->SetLayout(c.Layout);
    // The mark of the default value is not in the list of drawn parts below, so if it reached an
    // edge outside the track bar it would be counted as stray.
    f.Value()->SetDefault(50);
    f.Slider->SetPosition(30);
    EXPECT_TRUE(f.Slider->Borders() == TVYRBorders{});

    const int32_t w = f.Slider->Width();
    const int32_t h = f.Slider->Height();
    // The slider is painted into a bitmap of its exact client size, so nothing that lies over the
    // window on the desktop can disturb the pixels read back.
    TSurface surface(w, h);
    f.Slider->PaintTo(surface.DC(), 0, 0);
    const TVYRSliderViewInfo* info = f.Slider->ViewInfo();
    // Drawn on: the track bar and the thumb (edge to edge beside a band of labels), the ticks
    // and the labels' bounds.
    std::vector<TRect> drawn{info->TrackBarRect(), info->ThumbRect()};
    for (int32_t i = 0; i < info->TickMarks()->Count(); ++i)
      drawn.push_back(info->TickMarks()->Items(i));
    for (const TVYRSliderTextViewInfo* label : {&info->StartLabel(), &info->EndLabel(), &info->CurrentValueLabel()})
      drawn.push_back(label->Bounds);
    auto isDrawn = [&](int32_t X, int32_t Y)
    {
      return std::any_of(drawn.begin(), drawn.end(), [&](const TRect& R) { return R.Contains(TPoint(X, Y)); });
    };
    // The background: between the first tick row and the thumb track, clear of the ticks.
    const TRect& track = info->ThumbBarRect();
    // The colour is sampled from the picture rather than written down, so the check does not
    // depend on the skin's colours. The point is one pixel outside the thumb track and one pixel
    // along it.
    const TColor background = c.Orientation == oHorizontal ? surface.At(track.Left + 1, track.Top - 1)
                                                           : surface.At(track.Left - 1, track.Top + 1);
    int32_t stray = 0;
    TPoint first(-1, -1);
    // A pixel passes if it lies in a known part or has the background colour. Only the first stray
    // one is remembered, for the failure message. Corners are visited by both loops and may count
    // twice, which does not matter as the expected number is 0.
    auto check = [&](int32_t X, int32_t Y)
    {
      if (isDrawn(X, Y) || surface.At(X, Y) == background)
        return;
      if (stray++ == 0)
        first = TPoint(X, Y);
    };
    for (int32_t x = 0; x < w; ++x)
    {
      check(x, 0);
      check(x, h - 1);
    }
    for (int32_t y = 0; y < h; ++y)
    {
      check(0, y);
      check(w - 1, y);
    }
    EXPECT_EQ(0, stray) << "first at " << first.X << ", " << first.Y << " of " << w << " x " << h;
  }
}

TEST(Slider, CurrentValueLabelFormatsThroughTheCheckedFormat)
{
  TSliderForm f(oHorizontal, 200, 25);
  TVYRSliderOptionsLabels* labels = f.Slider->OptionsLabels();
  labels->SetCurrentValue(L"%.1f");
  f.Slider->SetPosition(5);
  const TVYRSliderTextViewInfo& label = f.Slider->ViewInfo()->CurrentValueLabel();
  EXPECT_EQ(L"5.0", label.Text);
  // The shared measuring canvas must carry the slider's font first, or the widths below would
  // belong to whatever font was used last.
  MeasureCanvas()->SetScaledFont(f.Slider->Font());
  const int32_t wide = vyTextSize(MeasureCanvas(), L"100.0").cx;
  EXPECT_EQ(wide, label.TextSize.cx) << "sized by the wider of the Min and Max texts";
  // Makes the check before it meaningful: if "100.0" were no wider than "5.0", a label sized by
  // its current text would pass as well.
  EXPECT_GT(wide, vyTextSize(MeasureCanvas(), L"5.0").cx);
  // Copied by value, because label refers to the live view info and would follow the drag, making
  // the comparison below compare a thing with itself.
  const TRect bounds = label.Bounds;

  // A drag does not resize it.
  f.Mouse(WM_LBUTTONDOWN, f.Track(20), MK_LBUTTON);
  f.Mouse(WM_MOUSEMOVE, f.Track(60), MK_LBUTTON);
  EXPECT_EQ(bounds, f.Slider->ViewInfo()->CurrentValueLabel().Bounds);
  EXPECT_NE(L"5.0", f.Slider->ViewInfo()->CurrentValueLabel().Text);
  f.Mouse(WM_LBUTTONUP, f.Track(60));

  labels->SetCurrentValue(L"Volume");
  EXPECT_EQ(L"Volume", f.Slider->ViewInfo()->CurrentValueLabel().Text) << "no % sign: shown as it is";
  // The value is a float: an integer conversion is refused by the formatting routine.
  TVYRSliderOptionsLabels* plain = New<TVYRSliderOptionsLabels>(nullptr);
  TFreeGuard<TVYRSliderOptionsLabels> freePlain(plain);
  plain->SetCurrentValue(L"%d %%");
  EXPECT_THROW(plain->FormatCurrentValue(5), EConvertError);
  plain->SetCurrentValue(L"%s");
  EXPECT_THROW(plain->FormatCurrentValue(5), EConvertError);
}

TEST(Slider, LabelsTakeTheirSpaceFromTheTrack)
{
  TSliderForm f(oHorizontal, 200, 25);
  TVYRSliderOptionsLabels* labels = f.Slider->OptionsLabels();
  labels->SetMinValue(L"Low");
  labels->SetMaxValue(L"High");
  // Kept for the whole test; the rectangles are read through it again after each option change.
  const TVYRSliderViewInfo* info = f.Slider->ViewInfo();
  // Around the edges: start left of the track, end right of it, both facing the track.
  EXPECT_EQ(L"Low", info->StartLabel().Text);
  EXPECT_EQ(taRightJustify, info->StartLabel().Alignment);
  // Five pixels separate each label from the thumb track on both sides.
  EXPECT_EQ(info->StartLabel().Bounds.Right + 5, info->ThumbBarRect().Left);
  EXPECT_EQ(info->EndLabel().Bounds.Left - 5, info->ThumbBarRect().Right);
  f.Value()->SetReverse(true);
  EXPECT_EQ(L"High", info->StartLabel().Text) << "reversed, the maximum starts";
  // After the track bar: a band under it, as high as the labels.
  f.Value()->SetReverse(false);
  labels->SetLayout(sllAfterTrackBar);
  EXPECT_GE(info->StartLabel().Bounds.Top, info->ThumbBarRect().Bottom);
  EXPECT_EQ(f.Slider->Height(), info->StartLabel().Bounds.Bottom);
  // A negative width is stored as 0. A width above 0, such as the 50 below, replaces the measured
  // width of the text.
  labels->SetMinValueWidth(-4);
  EXPECT_EQ(0, labels->MinValueWidth());
  labels->SetMinValueWidth(50);
  EXPECT_EQ(50, info->StartLabel().TextSize.cx);
}

TEST(Slider, KeysMoveTheThumbOnScreenDirection)
{
  TSliderForm f(oVertical, 25, 113);
  f.Slider->SetPosition(50);
  // One page of 10 from 50. The arrow key after it moves by the small change of 1.
  f.Key(VK_PRIOR);
  EXPECT_EQ(40, f.Slider->Position()) << "Page Up on a vertical slider goes up, to the minimum";
  f.Key(VK_UP);
  EXPECT_EQ(39, f.Slider->Position());
  // Reversing swaps which value lies at which end, and the keys keep their direction on screen:
  // Home still goes to the top, where the maximum now is.
  f.Value()->SetReverse(true);
  f.Key(VK_HOME);
  EXPECT_EQ(100, f.Slider->Position()) << "reversed, Home is the maximum";
  f.Key(VK_END);
  EXPECT_EQ(0, f.Slider->Position());
  f.Slider->SetOrientation(oHorizontal);
  f.Key(VK_RIGHT);
  EXPECT_EQ(0, f.Slider->Position()) << "reversed horizontal: right is towards the minimum";
  f.Key(VK_LEFT);
  EXPECT_EQ(1, f.Slider->Position());
  f.Value()->SetPaginate(true);
  // From 1 a page step would reach 11, but the result is put on the page grid, so it is 10.
  f.Key(VK_LEFT);
  EXPECT_EQ(10, f.Slider->Position()) << "paginated, the arrows move a page";
  EXPECT_EQ(7, f.Changes);
}

TEST(Slider, DefaultValueRestoredByRightClickAndDelete)
{
  TSliderForm f(oHorizontal, 113, 25);
  // -1 with Min 0: no default at all.
  EXPECT_TRUE(f.Slider->ViewInfo()->DefaultValueMark() == TRect());
  f.Slider->SetPosition(30);
  // Leaves the count at 0, so that whatever the following click and key raise can be seen alone.
  f.Changes = 0;
  // The point lies near the corner, away from the thumb: a right click restores the default
  // wherever in the client area it falls. It takes both the press and the release.
  f.Mouse(WM_RBUTTONDOWN, TPoint(2, 2), MK_RBUTTON);
  f.Mouse(WM_RBUTTONUP, TPoint(2, 2));
  f.Key(VK_DELETE);
  EXPECT_EQ(30, f.Slider->Position());
  EXPECT_EQ(0, f.Changes);

  f.Value()->SetDefault(70);
  f.Slider->Calculate();
  EXPECT_FALSE(f.Slider->ViewInfo()->DefaultValueMark() == TRect());
  f.Mouse(WM_RBUTTONDOWN, TPoint(2, 2), MK_RBUTTON);
  f.Mouse(WM_RBUTTONUP, TPoint(2, 2));
  EXPECT_EQ(70, f.Slider->Position());
  EXPECT_EQ(1, f.Changes);
  f.Mouse(WM_RBUTTONDOWN, TPoint(2, 2), MK_RBUTTON);
  f.Mouse(WM_RBUTTONUP, TPoint(2, 2));
  EXPECT_EQ(1, f.Changes) << "already at the default";
  // Moves away from the default first, otherwise Delete would have nothing to restore and the
  // check would prove nothing.
  f.Slider->SetPosition(10);
  f.Key(VK_DELETE);
  EXPECT_EQ(70, f.Slider->Position());
}

TEST(Slider, WithoutImmediateUpdateADragCommitsOnceOnRelease)
{
  TSliderForm f(oHorizontal, 113, 25);
  f.Slider->Options()->SetImmediateUpdate(false);
  f.Slider->SetPosition(10);
  EXPECT_EQ(10, f.Slider->Position());
  EXPECT_EQ(0, f.Changes) << "assigned from code";
  // Offset 6 is half a pixel before the thumb's middle at the minimum, so it gives -0.5, which is
  // cut to 0. The drag thus begins at a value other than the stored 10.
  f.Mouse(WM_LBUTTONDOWN, f.Track(6), MK_LBUTTON);
  EXPECT_TRUE(f.Slider->Moving());
  f.Mouse(WM_MOUSEMOVE, f.Track(56), MK_LBUTTON);
  // Offset 86 gives 86 - 6.5 = 79.5. It is held as the pending value alone; Position keeps 10
  // until the release.
  f.Mouse(WM_MOUSEMOVE, f.Track(86), MK_LBUTTON);
  EXPECT_EQ(10, f.Slider->Position());
  EXPECT_NEAR(79.5f, f.Slider->PendingPosition(), 0.01f);
  EXPECT_EQ(0, f.Changes);
  const TRect thumb = f.Slider->ViewInfo()->ThumbRect();
  // The thumb is placed on whole pixels, so 79.5 becomes 79.
  EXPECT_EQ(f.Slider->ViewInfo()->ThumbBarRect().Left + 79, thumb.Left) << "the thumb follows the pending value";
  f.Mouse(WM_LBUTTONUP, f.Track(86));
  EXPECT_FALSE(f.Slider->Moving());
  EXPECT_NEAR(79.5f, f.Slider->Position(), 0.01f);
  EXPECT_EQ(1, f.Changes);

  // A press at the current value and a release without a move change nothing: the pending
  // value starts at the position, not at the last drag's.
  f.Value()->SetPaginate(true);
  f.Slider->SetPosition(30);
  ASSERT_EQ(30, f.Slider->Position());
  // Offset 37 gives 30.5, which the page grid brings back to 30, the stored position. Without
  // pagination this press would be a change of half a unit.
  f.Mouse(WM_LBUTTONDOWN, f.Track(37), MK_LBUTTON);
  EXPECT_EQ(30, f.Slider->PendingPosition());
  f.Mouse(WM_LBUTTONUP, f.Track(37));
  EXPECT_EQ(30, f.Slider->Position());
  EXPECT_EQ(1, f.Changes);
  f.Value()->SetPaginate(false);

  // With it on, every move raises the event.
  f.Slider->Options()->SetImmediateUpdate(true);
  f.Changes = 0;
  f.Mouse(WM_LBUTTONDOWN, f.Track(20), MK_LBUTTON);
  f.Mouse(WM_MOUSEMOVE, f.Track(40), MK_LBUTTON);
  f.Mouse(WM_LBUTTONUP, f.Track(40));
  // One event for the press at offset 20 and one for the move to 40. The release finds the value
  // already stored and raises none.
  EXPECT_EQ(2, f.Changes);
}

TEST(Slider, MagnetAndWheelFollowTheTrackLength)
{
  TSliderForm f(oHorizontal, 113, 25);
  f.Value()->SetMax(200);
  f.Value()->SetDefault(50);
  f.Slider->Options()->SetMagnetToDefaultValue(true);
  ASSERT_EQ(100, f.Slider->ViewInfo()->GetTrackSize());
  // Offsets 31 and 33 give 49 and 53; the snap distance is 200 x 200 / 200 / 100 = 2.
  const TPoint p49 = f.Track(31), p53 = f.Track(33);
  // 49 is 1 away from the default 50, within the distance of 2, and snaps. 53 is 3 away and is
  // kept.
  EXPECT_EQ(50, f.Slider->CalculatePosition(p49.X, p49.Y));
  EXPECT_NEAR(53, f.Slider->CalculatePosition(p53.X, p53.Y), 0.01f);
  f.Mouse(WM_LBUTTONDOWN, p49, MK_LBUTTON);
  f.Mouse(WM_LBUTTONUP, p49);
  EXPECT_EQ(50, f.Slider->Position());

  // SmallChange 0 without pagination: one pixel's worth of value per notch.
  f.Slider->Options()->SetMagnetToDefaultValue(false);
  f.Value()->SetSmallChange(0);
  f.Slider->SetPosition(100);
  EXPECT_TRUE(f.Slider->MouseWheel(mwdUp, TShiftState(), TPoint()));
  // One pixel is worth 200 / 100 = 2 on this range, so a notch up goes from 100 to 102.
  EXPECT_FLOAT_EQ(102, f.Slider->Position());
  f.Slider->MouseWheel(mwdDown, TShiftState(), TPoint());
  EXPECT_FLOAT_EQ(100, f.Slider->Position());
}

TEST(Slider, TrackNoLongerThanTheThumbCountsAsOnePixel)
{
  TSliderForm f(oHorizontal, 113, 25);
  f.Value()->SetDefault(10);
  f.Value()->SetSmallChange(0);
  f.Slider->Options()->SetMagnetToDefaultValue(true);
  // Only a loading slider keeps a size below its measure.
  f.Slider->BeginLoading();
  // 13 pixels is just the thumb, which leaves a travel of 0. The snap distance and the wheel step
  // both divide by the travel, so it has to count as 1.
  f.Slider->SetBounds(10, 40, 13, 25);
  f.Slider->Calculate();
  ASSERT_EQ(0, f.Slider->ViewInfo()->GetTrackSize());
  const TPoint end = f.Track(13);
  // The end of the track lies far past the maximum and is cut to 100. That is 90 away from the
  // default 10 and beyond the reach of 50; dividing by 0 would have let the magnet take every
  // point.
  EXPECT_EQ(100, f.Slider->CalculatePosition(end.X, end.Y)) << "the magnet reaches 100 x 100 / 200, not everything";
  f.Slider->SetPosition(50);
  f.Slider->MouseWheel(mwdDown, TShiftState(), TPoint());
  // One pixel is now worth the whole range of 100, so a single notch from 50 runs to the minimum,
  // and one back from there to the maximum.
  EXPECT_EQ(0, f.Slider->Position());
  f.Slider->MouseWheel(mwdUp, TShiftState(), TPoint());
  EXPECT_EQ(100, f.Slider->Position());
  f.Slider->EndLoading();
}

TEST(Slider, MovingHintShowsAboveAndHidesAfterASecondUnlessDragging)
{
  TSliderForm f(oHorizontal, 113, 25);
  // Must be set before the key press below, as that press already shows the hint.
  f.Slider->OnGetHint = [](TObject*, float AValue, String& AHint) { AHint = L"Value " + IntToStr(int32_t(AValue)); };
  f.Key(VK_RIGHT);
  TVYRHintWindow* hint = f.Slider->MovingHintWindow();
  ASSERT_NE(nullptr, hint);
  EXPECT_TRUE(IsWindowVisible(hint->Handle()));
  RECT r;
  GetWindowRect(hint->Handle(), &r);
  const TPoint origin = f.Slider->ClientToScreen(TPoint(0, 0));
  EXPECT_LE(r.bottom, origin.Y) << "above the slider";
  const DWORD shown = GetTickCount();
  // The window is asked for anew each time, because it becomes null once the hint is gone; the
  // pointer taken above must not be used after this.
  EXPECT_TRUE(PumpUntil([&] { return f.Slider->MovingHintWindow() == nullptr; }, 10000));
  // A little less than a second is accepted, since the clock is read after the hint has appeared
  // and GetTickCount moves in steps of several milliseconds. The unsigned difference stays right
  // when the counter wraps.
  EXPECT_GE(GetTickCount() - shown, 900u);

  // A drag started before the second passes keeps the hint until the release.
  f.Key(VK_RIGHT);
  const DWORD keyed = GetTickCount();
  f.Mouse(WM_LBUTTONDOWN, f.Track(40), MK_LBUTTON);
  // Waits well past the second after which the hint would have gone. The 3000 is just a limit for
  // the pump.
  PumpUntil([&] { return GetTickCount() - keyed > 1500; }, 3000);
  EXPECT_NE(nullptr, f.Slider->MovingHintWindow());
  f.Mouse(WM_LBUTTONUP, f.Track(40));
  EXPECT_EQ(nullptr, f.Slider->MovingHintWindow());
}

TEST(Slider, StreamKeepsADefaultOfZero)
{
  // The reader creates components from the class names in the stream, so the class must be
  // registered before reading. The guard takes it out again on every way out of the test.
  RegisterClass(TVYRSlider::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TVYRSlider::StaticClass()); });
  // Writes a form with a slider, notes whether the property's name is among the bytes, reads the
  // stream into a new form and returns the default found there.
  auto roundTrip = [](float ADefault, bool& AWritten)
  {
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    {
      TForm* form = New<TForm>(nullptr, 0);
      TFreeGuard<TForm> freeForm(form);
      auto* slider = New<TVYRSlider>(form);
      slider->SetName(L"Slider");
      slider->SetParent(form);
      slider->OptionsValue()->SetDefault(ADefault);
      // Declared last in this block, so it is destroyed first: its buffer goes into the stream
      // while the form still exists, and the stream is complete before its bytes are looked at.
      TWriter writer(stream.Get());
      writer.WriteRootComponent(form);
    }
    const std::string bytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
    AWritten = bytes.find("OptionsValue.Default") != std::string::npos;
    stream->SetPosition(0);
    TForm* read = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> freeRead(read);
    ReadComponentFromStream(stream.Get(), read);
    auto* slider = dynamic_cast<TVYRSlider*>(read->FindComponent(L"Slider"));
    // -100 is none of the values tested, so a slider missing from the stream cannot pass for a
    // good result.
    return slider ? slider->OptionsValue()->Default() : -100.0f;
  };
  bool written = false;
  // 0 is a real default, while -1 stands for none. If 0 were left out as an empty value, the
  // slider would come back without its default.
  EXPECT_EQ(0, roundTrip(0, written));
  EXPECT_TRUE(written);
  EXPECT_EQ(30, roundTrip(30, written));
  EXPECT_EQ(-1, roundTrip(-1, written));
  EXPECT_FALSE(written) << "-1 writes nothing";
}

TEST(Slider, StreamKeepsARangeBelowTheDefaultOne)
{
  // Max comes before Min in the stream: a range wholly below 0 must not be cut on the way in.
  RegisterClass(TVYRSlider::StaticClass());
  TLeaveGuard unregister([] { UnRegisterClass(TVYRSlider::StaticClass()); });
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TForm* form = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> freeForm(form);
    auto* slider = New<TVYRSlider>(form);
    slider->SetName(L"Slider");
    slider->SetParent(form);
    // Min goes first here: setting Max to -10 while Min is still 0 would raise it to 1. The reader
    // meets exactly that order, so the limit must not be applied while loading.
    slider->OptionsValue()->SetMin(-50);
    slider->OptionsValue()->SetMax(-10);
    slider->SetPosition(-20);
    TWriter writer(stream.Get());
    writer.WriteRootComponent(form);
  }
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  ReadComponentFromStream(stream.Get(), read);
  auto* slider = dynamic_cast<TVYRSlider*>(read->FindComponent(L"Slider"));
  ASSERT_NE(nullptr, slider);
  EXPECT_EQ(-50, slider->OptionsValue()->Min());
  EXPECT_EQ(-10, slider->OptionsValue()->Max());
  EXPECT_EQ(-20, slider->Position());
}

// The whole range arrives whatever it lies beside: below, above, round or inside the target's.
TEST(Slider, AssignCopiesARangeOnEitherSideOfTheTargetsOwn)
{
  struct TCase
  {
    float TargetMin, TargetMax, SourceMin, SourceMax;
  };
  const TCase cases[] = {
      {0, 100, -50, -10},
      {0, 100, 200, 300},
      {0, 100, -5, 500},
      {0, 100, 40, 60},
      {200, 300, 0, 10},
      {-300, -200, 0, 10},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.TargetMin) + ".." + std::to_string(c.TargetMax) + " <- " +
                 std::to_string(c.SourceMin) + ".." + std::to_string(c.SourceMax));
    TFreeGuard<TVYRSlider> source(New<TVYRSlider>(nullptr));
    TFreeGuard<TVYRSlider> target(New<TVYRSlider>(nullptr));
    for (TVYRSlider* s : {source.Get(), target.Get()})
    {
      const bool isSource = s == source.Get();
      // Widened first, so neither bound is clamped while the case is set up.
      s->OptionsValue()->SetMin(-1000);
      s->OptionsValue()->SetMax(1000);
      s->OptionsValue()->SetMin(isSource ? c.SourceMin : c.TargetMin);
      s->OptionsValue()->SetMax(isSource ? c.SourceMax : c.TargetMax);
    }
    target->OptionsValue()->Assign(source->OptionsValue());
    EXPECT_EQ(c.SourceMin, target->OptionsValue()->Min());
    EXPECT_EQ(c.SourceMax, target->OptionsValue()->Max());
    // The position is not part of the options copied, but it must end up inside the new range.
    EXPECT_GE(target->Position(), c.SourceMin);
    EXPECT_LE(target->Position(), c.SourceMax);
  }
}
