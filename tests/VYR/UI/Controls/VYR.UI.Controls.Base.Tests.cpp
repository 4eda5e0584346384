// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Controls.Base.h"

#include <cmath>
#include <limits>

namespace
{
class TCountingOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TCountingOptions, TVYRCustomOptionsPersistent)
public:
  bool Flag = false;
  int32_t Number = 0;
  float Ratio = 0;
  int32_t Changes = 0;
  void SetFlag(bool AValue) { SetBooleanFieldValue(Flag, AValue, {apcLayout}); }
  void SetNumber(int32_t AValue) { SetIntegerFieldValue(Number, AValue, {apcLayout}); }
  void SetRatio(float AValue) { SetSingleFieldValue(Ratio, AValue, {apcContent}); }

protected:
  void DoChanged(const TVYRPersistentChanges&) override { ++Changes; }
};
VYR_IMPLEMENT_CLASS(TCountingOptions, TVYRCustomOptionsPersistent)
} // namespace

TEST(ControlHelpers, ScrollAndPageArithmetic)
{
  struct TCase
  {
    int32_t A, B, C, D;
    TVYRScrollToMode Mode;
    int32_t Expected;
  } cases[] = {
      {10, 20, 0, 15, TVYRScrollToMode::MakeVisible, 5},
      {-5, 5, 0, 15, TVYRScrollToMode::MakeVisible, -5},
      {10, 40, 0, 15, TVYRScrollToMode::MakeVisible, 10}, // the start stays visible
      {2, 8, 0, 15, TVYRScrollToMode::MakeVisible, 0},
      {10, 20, 0, 100, TVYRScrollToMode::MakeCenter, -35},
      {10, 200, 0, 100, TVYRScrollToMode::MakeCenter, 10}, // longer than the view: to the top
      {30, 40, 10, 50, TVYRScrollToMode::MakeTop, 20},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyCalculateScrollToDelta(c.A, c.B, c.C, c.D, c.Mode)) << c.A << ".." << c.B << " in " << c.C << ".." << c.D;
  EXPECT_EQ(Text(TPoint(5, 0)),
      Text(vyCalculateScrollToDelta(TRect(10, 10, 20, 20), TRect(0, 0, 15, 100), TVYRScrollToMode::MakeVisible)));

  EXPECT_EQ(11, vyCalculateNextPageIndex(7, 3, 7, true));
  EXPECT_EQ(7, vyCalculateNextPageIndex(5, 3, 7, true));
  EXPECT_EQ(-1, vyCalculateNextPageIndex(3, 3, 7, false));
  EXPECT_EQ(3, vyCalculateNextPageIndex(5, 3, 7, false));
  EXPECT_EQ(5, vyCalculateNextPageIndex(5, -1, 7, true)) << "nothing visible: unchanged";

  EXPECT_EQ(0, GetElementWidthIncludeOffset(TRect(), 144));
  EXPECT_EQ(18, GetElementWidthIncludeOffset(TRect(0, 0, 10, 1), 144));
}

TEST(ControlHelpers, OpacityToAlphaIsClampedToTheByte)
{
  struct TCase
  {
    int32_t Percent;
    int Expected;
  } cases[] = {{0, 15}, {50, 135}, {100, 255}, {150, 255}, {-20, 15}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyOpacityToAlphaBlendValue(c.Percent)) << c.Percent << " %";
}

TEST(ControlHelpers, KeysAndShiftStates)
{
  EXPECT_FALSE(vyIsDropDownCommand(VK_F4, TShiftState{ssCtrl}));
  EXPECT_TRUE(vyIsDropDownCommand(VK_F4, TShiftState{ssLeft}));
  EXPECT_TRUE(vyIsDropDownCommand(VK_DOWN, TShiftState{ssAlt, ssLeft}));
  EXPECT_FALSE(vyIsDropDownCommand(VK_DOWN, TShiftState{}));
  EXPECT_FALSE(vyIsShiftPressed(TShiftState{ssShift, ssLeft}, TShiftState{ssShift}));
  EXPECT_TRUE(vyIsShiftPressed(TShiftState{ssShift}, TShiftState{ssShift, ssLeft}));
  EXPECT_FALSE(vyIsShiftPressed(TShiftState{}, TShiftState{ssCtrl}));
  EXPECT_EQ(static_cast<WPARAM>(MK_SHIFT | MK_CONTROL | MK_MBUTTON),
      vyShiftStateToKeys(TShiftState{ssShift, ssCtrl, ssAlt, ssMiddle}));
}

TEST(ControlHelpers, CheckBoxStatesAndOptionSetters)
{
  EXPECT_EQ(cbGrayed, TVYRCheckBoxStateHelper::Create(TVYRBoolean::Default));
  EXPECT_EQ(cbChecked, TVYRCheckBoxStateHelper::Create(true));
  EXPECT_EQ(cbGrayed, TVYRCheckBoxStateHelper::Create(true, true));
  EXPECT_EQ(cbChecked, TVYRCheckBoxStateHelper::Create(true, false));
  EXPECT_EQ(cbUnchecked, TVYRCheckBoxStateHelper::Create(false, true));
  for (TCheckBoxState state : {cbUnchecked, cbChecked, cbGrayed})
    EXPECT_EQ(state, TVYRCheckBoxStateHelper::Create(TVYRCheckBoxStateHelper::ToBool(state)));

  TCountingOptions* options = New<TCountingOptions>();
  TFreeGuard<TCountingOptions> free(options);
  options->SetFlag(false);
  options->SetNumber(0);
  options->SetRatio(0);
  EXPECT_EQ(0, options->Changes) << "equal values change nothing";
  options->SetFlag(true);
  options->SetNumber(3);
  EXPECT_EQ(2, options->Changes);
  options->SetRatio(std::numeric_limits<float>::quiet_NaN());
  options->SetRatio(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(4, options->Changes) << "not-a-number always counts as a change";
  options->BeginUpdate();
  options->SetNumber(4);
  options->SetNumber(5);
  EXPECT_EQ(4, options->Changes);
  options->EndUpdate();
  EXPECT_EQ(5, options->Changes);
}

TEST(ControlHelpers, ControlsAndFocus)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(50, 50, 300, 200);
  TCustomControl* panel = nullptr;
  CreateControl(panel, form, TRect(10, 10, 110, 60), alNone, TAnchors{akRight});
  EXPECT_EQ(form, panel->Parent());
  EXPECT_EQ(form, panel->Owner());
  EXPECT_EQ(TAnchors{akRight}, panel->Anchors());
  TControl* top = CreateControl(TCustomControl::StaticClass(), panel, TRect(0, 0, 5, 20), alTop, TAnchors{akRight});
  EXPECT_EQ(TAnchors({akLeft, akTop, akRight}), top->Anchors()) << "aligned controls keep their side's anchors";
  EXPECT_TRUE(vyIsChildOrSelf(form, top));
  EXPECT_TRUE(vyIsChildOrSelf(top, top));
  EXPECT_FALSE(vyIsChildOrSelf(top, panel));

  // Focusing refuses quietly where the control cannot take it.
  EXPECT_FALSE(vySafeSetFocus(panel)) << "the form is not shown";
  EXPECT_FALSE(vySafeSetFocus(nullptr));
  form->Show();
  SetForegroundWindow(form->Handle());
  EXPECT_TRUE(vySafeSetFocus(panel));
  EXPECT_TRUE(panel->Focused());
  HWND saved = vySaveFocus();
  EXPECT_EQ(panel->Handle(), saved);
  form->SetFocus();
  EXPECT_TRUE(vyRestoreFocus(saved));
  EXPECT_EQ(panel->Handle(), GetFocus());
  EXPECT_FALSE(vyRestoreFocus(nullptr));

  bool called = false;
  TVYRCustomDrawEvent draw = [&](TObject*, TCanvas*, const TRect&, bool& AHandled) {
    called = true;
    AHandled = true;
  };
  EXPECT_TRUE(CallCustomDrawEvent(form, draw, form->Canvas(), TRect()));
  EXPECT_TRUE(called);
  EXPECT_FALSE(CallCustomDrawEvent(form, nullptr, form->Canvas(), TRect()));
}
