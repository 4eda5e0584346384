// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.ActivityIndicator.h"
#include "VYR.UI.Controls.Bevel.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.Panel.h"
#include "System.Classes.Filer.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Exposes the change detection of the options base. Each setter hands its field by reference to an
// inherited helper that compares, stores and reports, and DoChanged counts the reports that get
// through.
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
    // A..B is the object and C..D the view; the result is how far to scroll. Making 10..20 visible
    // in 0..15 needs 20 - 15 = 5. For 10..40 the end would need 25, but that hides the start, so
    // it stops at 10. Centring 10..20 in 0..100 gives 15 - 50 = -35.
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
  // The rectangle form treats each axis by itself: 20 - 15 = 5 across, and 0 down because 10..20
  // already lies within 0..100.
  EXPECT_EQ(Text(TPoint(5, 0)),
      Text(vyCalculateScrollToDelta(TRect(10, 10, 20, 20), TRect(0, 0, 15, 100), TVYRScrollToMode::MakeVisible)));

  // The arguments are the current, first visible and last visible index, then the direction. From
  // inside the page the index goes to the page's edge; from the edge it goes on by 7 - 3 = 4,
  // giving 11 or -1. The result is not limited to existing items, as the function is given no item
  // count.
  EXPECT_EQ(11, vyCalculateNextPageIndex(7, 3, 7, true));
  EXPECT_EQ(7, vyCalculateNextPageIndex(5, 3, 7, true));
  EXPECT_EQ(-1, vyCalculateNextPageIndex(3, 3, 7, false));
  EXPECT_EQ(3, vyCalculateNextPageIndex(5, 3, 7, false));
  EXPECT_EQ(5, vyCalculateNextPageIndex(5, -1, 7, true)) << "nothing visible: unchanged";

  EXPECT_EQ(0, GetElementWidthIncludeOffset(TRect(), 144));
  // At 144 DPI the offset is 8, so a width of 10 becomes 18. An empty rectangle gets no offset, so
  // an absent element takes no room.
  EXPECT_EQ(18, GetElementWidthIncludeOffset(TRect(0, 0, 10, 1), 144));
}

namespace
{
// Global because the beep routine is a plain function pointer and cannot carry a captured list.
std::vector<uint32_t> BeepsHeard;
void HearBeep(uint32_t AType)
{
  BeepsHeard.push_back(AType);
}
} // namespace

TEST(ControlHelpers, BeepsGoThroughTheReplaceableRoutine)
{
  BeepsHeard.clear();
  // The setter returns the routine it replaces, and null stands for the system's beep. Passing the
  // saved value back therefore restores the default.
  const TVYRMessageBeepProc saved = vySetMessageBeepProc(&HearBeep);
  EXPECT_EQ(nullptr, saved) << "the system's beep by default";
  vyMessageBeep(MB_OK);
  vyMessageBeep(MB_ICONHAND);
  EXPECT_EQ((std::vector<uint32_t>{MB_OK, MB_ICONHAND}), BeepsHeard);
  EXPECT_EQ(&HearBeep, vySetMessageBeepProc(saved));
  // The system's beep again: nothing more is heard here.
  vyMessageBeep(MB_OK);
  EXPECT_EQ(2u, BeepsHeard.size());
}

TEST(ControlHelpers, OpacityToAlphaIsClampedToTheByte)
{
  struct TCase
  {
    // The expected values lie on 15 + percent * 240 / 100, so 50 gives 15 + 120 = 135. Zero
    // percent still yields 15, and percentages outside 0..100 end at the nearer limit.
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
  // The order of the arguments matters. The cases fit an exact comparison after mouse buttons are
  // dropped from the second set: an extra ssLeft there is ignored, while in the first set it makes
  // the match fail. An empty first set does not match a held Ctrl.
  EXPECT_FALSE(vyIsShiftPressed(TShiftState{ssShift, ssLeft}, TShiftState{ssShift}));
  EXPECT_TRUE(vyIsShiftPressed(TShiftState{ssShift}, TShiftState{ssShift, ssLeft}));
  EXPECT_FALSE(vyIsShiftPressed(TShiftState{}, TShiftState{ssCtrl}));
  // Alt is lost on the way, because the key flags of mouse messages have no bit for it.
  EXPECT_EQ(static_cast<WPARAM>(MK_SHIFT | MK_CONTROL | MK_MBUTTON),
      vyShiftStateToKeys(TShiftState{ssShift, ssCtrl, ssAlt, ssMiddle}));
}

TEST(ControlHelpers, CheckBoxStatesAndOptionSetters)
{
  EXPECT_EQ(cbGrayed, TVYRCheckBoxStateHelper::Create(TVYRBoolean::Default));
  EXPECT_EQ(cbChecked, TVYRCheckBoxStateHelper::Create(true));
  // The second argument turns a checked state into the grayed one. With a first argument of false
  // it has no effect, as the unchecked case below shows.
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
  // Not-a-number compares unequal even to itself, so the second identical call is reported as well
  // and the count goes from 2 to 4.
  options->SetRatio(std::numeric_limits<float>::quiet_NaN());
  options->SetRatio(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(4, options->Changes) << "not-a-number always counts as a change";
  // Two changes inside the bracket are reported as one at EndUpdate, so the count rises from 4 to
  // 5.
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
  // The variable's type chooses the class to create, and the new control is stored in it. The form
  // becomes both owner and parent.
  CreateControl(panel, form, TRect(10, 10, 110, 60), alNone, TAnchors{akRight});
  EXPECT_EQ(form, panel->Parent());
  EXPECT_EQ(form, panel->Owner());
  EXPECT_EQ(TAnchors{akRight}, panel->Anchors());
  // The requested right anchor is replaced here: a top-aligned control gets left, top and right,
  // whatever the caller passed.
  TControl* top = CreateControl(TCustomControl::StaticClass(), panel, TRect(0, 0, 5, 20), alTop, TAnchors{akRight});
  EXPECT_EQ(TAnchors({akLeft, akTop, akRight}), top->Anchors()) << "aligned controls keep their side's anchors";
  EXPECT_TRUE(vyIsChildOrSelf(form, top));
  EXPECT_TRUE(vyIsChildOrSelf(top, top));
  EXPECT_FALSE(vyIsChildOrSelf(top, panel));

  // Focusing refuses quietly where the control cannot take it.
  EXPECT_FALSE(vySafeSetFocus(panel)) << "the form is not shown";
  EXPECT_FALSE(vySafeSetFocus(nullptr));
  form->Show();
  // Focus can only be held by a control in the active window, so the form is brought forward
  // before the successful attempts.
  SetForegroundWindow(form->Handle());
  EXPECT_TRUE(vySafeSetFocus(panel));
  EXPECT_TRUE(panel->Focused());
  HWND saved = vySaveFocus();
  EXPECT_EQ(panel->Handle(), saved);
  // Moves the focus off the panel first; otherwise the restore below would succeed without doing
  // anything.
  form->SetFocus();
  EXPECT_TRUE(vyRestoreFocus(saved));
  EXPECT_EQ(panel->Handle(), GetFocus());
  EXPECT_FALSE(vyRestoreFocus(nullptr));

  bool called = false;
  TVYRCustomDrawEvent draw = [&](TObject*, TCanvas*, const TRect&, bool& AHandled) {
    called = true;
    AHandled = true;
  };
  // The return value is what the handler left in AHandled. Without a handler it is false, which
  // leaves the drawing to the caller.
  EXPECT_TRUE(CallCustomDrawEvent(form, draw, form->Canvas(), TRect()));
  EXPECT_TRUE(called);
  EXPECT_FALSE(CallCustomDrawEvent(form, nullptr, form->Canvas(), TRect()));
}

// ---------------------------------------------------------------------------------------------
// Control bases

namespace
{
// The form has no owner, so the scope frees it, and with it the controls that Placed creates on
// it. Copying is ruled out because two scopes would free the same form.
struct TBaseFormScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TBaseFormScope() { Form->SetBounds(40, 40, 300, 240); }
  ~TBaseFormScope() { Form->Free(); }
  TBaseFormScope(const TBaseFormScope&) = delete;
  TBaseFormScope& operator=(const TBaseFormScope&) = delete;
};

// The parent is also the owner, so callers never free the result. Bounds and alignment are set
// while there is no parent yet, so the parent lays the control out with its final values when
// SetParent runs.
template <class T>
T* Placed(TWinControl* AParent, const TRect& R, TAlign AAlign = alNone)
{
  T* c = New<T>(AParent);
  c->SetBounds(R.Left, R.Top, R.Width(), R.Height());
  c->SetAlign(AAlign);
  c->SetParent(AParent);
  return c;
}

// Counts the refreshes and what the scale bracket leaves the control.
class TRefreshProbe : public TVYRCustomControl
{
  VYR_CLASS(TRefreshProbe, TVYRCustomControl)
public:
  using TVYRCustomControl::TVYRCustomControl;
  int32_t Refreshes = 0;
  // Starts as true so that a false found later can only have been recorded by a refresh.
  bool AutoSizeAtRefresh = true;
  bool RaiseOnTargetDPI = false;
  std::vector<HDC> PaintDCs;
  std::vector<DWORD> PaintDCTypes;
  std::vector<UINT> Seen;

protected:
  void DoFullRefresh() override
  {
    ++Refreshes;
    AutoSizeAtRefresh = AutoSize();
  }
  // Stands in for a scaling step that fails halfway, which lets a test see whether the scale
  // bracket is closed after an exception.
  void SetTargetDPI(int32_t) override
  {
    if (RaiseOnTargetDPI)
      throw Exception(L"scale step failed");
  }
  void Paint() override
  {
    // The handles are kept for comparison only, as they may be gone after the paint. The object
    // type is read now, while the handle is valid, and tells a memory bitmap from a window's
    // device context.
    PaintDCs.push_back(Canvas()->Handle());
    PaintDCTypes.push_back(GetObjectType(Canvas()->Handle()));
  }
};
VYR_IMPLEMENT_CLASS(TRefreshProbe, TVYRCustomControl)

void PumpFor(int32_t AMilliseconds)
{
  // The signed difference stays right when the tick counter wraps. With the end at 50 and the
  // counter still at 0xFFFFFFF0 the difference is 66, whereas a plain comparison would end the
  // loop at once.
  DWORD end = GetTickCount() + AMilliseconds;
  while (static_cast<int32_t>(end - GetTickCount()) > 0)
  {
    Application->ProcessMessages();
    Sleep(5);
  }
}
} // namespace

TEST(ControlBases, DefaultSizesAndStreamedBounds)
{
  TBaseFormScope scope;
  auto* windowed = New<TVYRCustomControl>(scope.Form);
  auto* windowless = New<TVYRGraphicControl>(scope.Form);
  // Placed sets bounds explicitly, so this one shows that the default size gives way to them.
  auto* sized = Placed<TVYRCustomControl>(scope.Form, TRect(0, 0, 20, 10));
  EXPECT_EQ(200, windowed->Width());
  EXPECT_EQ(150, windowed->Height());
  EXPECT_EQ(200, windowless->Width());
  EXPECT_EQ(30, windowless->Height());
  EXPECT_EQ(20, sized->Width());

  // Read from a stream: the streamed bounds replace the default size.
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TForm* source = New<TForm>(nullptr, 0);
    TFreeGuard<TForm> free(source);
    source->SetName(L"Source");
    auto* a = Placed<TVYRCustomControl>(source, TRect(1, 2, 51, 42));
    a->SetName(L"Windowed");
    auto* b = Placed<TVYRGraphicControl>(source, TRect(3, 4, 53, 44));
    b->SetName(L"Windowless");
    TWriter writer(stream.Get());
    writer.WriteRootComponent(source);
  }
  // The reader creates controls from the class names in the stream, so both classes have to be
  // registered while it runs. The guard removes them again even if an assertion leaves the test
  // early.
  RegisterClass(TVYRCustomControl::StaticClass());
  RegisterClass(TVYRGraphicControl::StaticClass());
  TLeaveGuard unregister([] {
    UnRegisterClass(TVYRCustomControl::StaticClass());
    UnRegisterClass(TVYRGraphicControl::StaticClass());
  });
  // Writing left the position at the end; reading has to start from the beginning.
  stream->SetPosition(0);
  TForm* read = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  ReadComponentFromStream(stream.Get(), read);
  for (const wchar_t* name : {L"Windowed", L"Windowless"})
  {
    auto* c = static_cast<TControl*>(read->FindComponent(name));
    ASSERT_NE(nullptr, c) << StringToUTF8(name);
    EXPECT_EQ(50, c->Width()) << StringToUTF8(name);
    EXPECT_EQ(40, c->Height()) << StringToUTF8(name);
  }
}

namespace
{
// A form whose published handlers a stream can name.
class TStreamRootForm : public TForm
{
  VYR_CLASS(TStreamRootForm, TForm)
public:
  using TForm::TForm;
  void WheelUp(TObject*, TShiftState, const TPoint&, bool&) {}
  void EndDock(TObject*, TObject*, int32_t, int32_t) {}

  // Listing the handlers here lets MethodAddress find them by name, which both setting the events
  // and reading them back from the stream depend on.
  VYR_PUBLISHED_INLINE_BEGIN(TStreamRootForm)
    VYR_METHOD(WheelUp),
    VYR_METHOD(EndDock),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TStreamRootForm, TForm)
} // namespace

TEST(ControlBases, PublishedPropertiesAndWhatAStreamKeeps)
{
  struct
  {
    TClass Class;
    const wchar_t* Name;
    bool Published;
  } names[] = {
      {TVYRCustomControl::StaticClass(), L"OnEndDock", true},
      {TVYRCustomControl::StaticClass(), L"OnMouseWheel", true},
      {TVYRCustomControl::StaticClass(), L"OnMouseWheelDown", true},
      {TVYRCustomControl::StaticClass(), L"OnMouseWheelUp", true},
      {TVYRCustomControl::StaticClass(), L"OnStartDock", true},
      {TVYRCustomControl::StaticClass(), L"TabOrder", true},
      // Borders and transparency belong to the containers that publish them.
      {TVYRContainer::StaticClass(), L"Borders", false},
      {TVYRContainer::StaticClass(), L"Transparent", false},
      {TVYRContainer::StaticClass(), L"Style", true},
      {TVYRPanel::StaticClass(), L"Borders", true},
      {TVYRPanel::StaticClass(), L"Transparent", true},
  };
  for (const auto& n : names)
    EXPECT_EQ(n.Published, IsPublishedProp(n.Class, n.Name)) << U8(n.Class->ClassName()) << "." << U8(n.Name);

  // Parent colour and font stay out of a stream while set; the tab order goes in and comes back.
  std::string bytes;
  {
    TFreeGuard<TStreamRootForm> source(New<TStreamRootForm>(nullptr, 0));
    source->SetName(L"Source");
    auto* a = Placed<TVYRCustomControl>(source.Get(), TRect(1, 2, 51, 42));
    a->SetName(L"A");
    auto* b = Placed<TVYRCustomControl>(source.Get(), TRect(60, 2, 110, 42));
    b->SetName(L"B");
    // By creation order A would be 0 and B 1. Moving B to the front makes the tab order differ
    // from the order in which the controls are read back, so the later checks for 1 and 0 cannot
    // pass by accident.
    b->SetTabOrder(0);
    auto* g = Placed<TVYRGraphicControl>(source.Get(), TRect(3, 50, 53, 60));
    g->SetName(L"G");
    auto* panel = Placed<TVYRPanel>(source.Get(), TRect(0, 70, 100, 120));
    panel->SetName(L"P");
    panel->SetBorders(TVYRBorders{mTop});
    panel->SetTransparent(true);
    // The event is bound to the form's method and the form instance, so the stream can refer to
    // the handler by name within its root.
    SetMethodProp(a, GetPropInfo(a, L"OnMouseWheelUp"),
        TMethod{MethodAddress(source->ClassType(), L"WheelUp"), static_cast<TObject*>(source.Get())});
    SetMethodProp(a, GetPropInfo(a, L"OnEndDock"),
        TMethod{MethodAddress(source->ClassType(), L"EndDock"), static_cast<TObject*>(source.Get())});
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    TWriter writer(stream.Get());
    writer.WriteRootComponent(source.Get());
    // Both the stream and the source form end with this block, so the bytes are copied out for the
    // search and the second reading.
    bytes.assign(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
  }
  // The controls follow the form's own properties.
  const size_t controls = bytes.find("TVYRCustomControl");
  ASSERT_NE(std::string::npos, controls);
  // Property names stand as plain text in the binary stream, so a byte search finds them. It
  // starts at the first control because the form may write properties of the same name.
  EXPECT_EQ(std::string::npos, bytes.find("ParentColor", controls));
  EXPECT_EQ(std::string::npos, bytes.find("ParentFont", controls));
  EXPECT_NE(std::string::npos, bytes.find("TabOrder", controls));

  for (TClass c : {TVYRCustomControl::StaticClass(), TVYRGraphicControl::StaticClass(), TVYRPanel::StaticClass()})
    RegisterClass(c);
  TLeaveGuard unregister([] {
    for (TClass c : {TVYRCustomControl::StaticClass(), TVYRGraphicControl::StaticClass(), TVYRPanel::StaticClass()})
      UnRegisterClass(c);
  });
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  TFreeGuard<TStreamRootForm> read(New<TStreamRootForm>(nullptr, 0));
  ReadComponentFromStream(stream.Get(), read.Get());
  auto* a = dynamic_cast<TVYRCustomControl*>(read->FindComponent(L"A"));
  auto* b = dynamic_cast<TVYRCustomControl*>(read->FindComponent(L"B"));
  auto* g = dynamic_cast<TVYRGraphicControl*>(read->FindComponent(L"G"));
  auto* panel = dynamic_cast<TVYRPanel*>(read->FindComponent(L"P"));
  ASSERT_TRUE(a && b && g && panel);
  EXPECT_EQ(1, a->TabOrder());
  EXPECT_EQ(0, b->TabOrder());
  EXPECT_TRUE(a->ParentColor() && a->ParentFont() && g->ParentColor() && g->ParentFont());
  EXPECT_EQ(TVYRBorders{mTop}, panel->Borders());
  EXPECT_TRUE(panel->Transparent());
  // The name in the stream was resolved against the newly read form, whose class offers the same
  // method.
  EXPECT_EQ(MethodAddress(read->ClassType(), L"WheelUp"), GetMethodProp(a, GetPropInfo(a, L"OnMouseWheelUp")).Code);
  EXPECT_EQ(MethodAddress(read->ClassType(), L"EndDock"), GetMethodProp(a, GetPropInfo(a, L"OnEndDock")).Code);
}

TEST(ControlBases, PaddingAndMarginsValues)
{
  TVYRPadding padding(0);
  int32_t changes = 0;
  padding.SetOnChange([&](TObject*) { ++changes; });
  padding.SetAll(2);
  padding.SetAll(2);
  EXPECT_EQ(1, changes) << "an unchanged All does not notify";
  EXPECT_EQ(2, padding.All());
  padding.SetLeft(5);
  // All answers with the common value while the four sides agree and with 0 once they differ, here
  // 5, 2, 2, 2.
  EXPECT_EQ(0, padding.All()) << "unequal sides";
  padding.SetMargins(TRect(5, 2, 2, 2));
  // Setting All to 2 and then the left side to 5 made two notifications. SetMargins passed the
  // sides already in place, so it added none.
  EXPECT_EQ(2, changes) << "only changed sides notify";
  EXPECT_TRUE(padding.IsStored());

  TVYRMargins margins;
  EXPECT_EQ(3, margins.All());
  EXPECT_FALSE(margins.IsStored());
  struct TCase
  {
    int32_t Dpi;
    bool Scalable;
    // The scaled value is cut off, not rounded: 3 * 144 / 96 = 4.5 becomes 4. With Scalable off
    // the 3 stays as it is at 144 DPI.
    int32_t Expected;
  } cases[] = {{96, true, 3}, {144, true, 4}, {192, true, 6}, {144, false, 3}};
  for (const TCase& c : cases)
  {
    margins.SetScalable(c.Scalable);
    EXPECT_EQ(c.Expected, margins.GetScaledMargins(c.Dpi).Left) << c.Dpi;
  }
  EXPECT_TRUE(margins.IsStored()) << "Scalable False is stored";

  // From the class library's margins through the side setters; from another padding the sides.
  TVYRMargins copy;
  int32_t copyChanges = 0;
  copy.SetOnChange([&](TObject*) { ++copyChanges; });
  copy.Assign(&padding);
  EXPECT_EQ(Text(TRect(5, 2, 2, 2)), Text(copy.GetMargins()));
  // Four sides are taken over, but the listener hears of it once.
  EXPECT_EQ(1, copyChanges);
  EXPECT_TRUE(copy.Scalable()) << "Scalable is not copied";
}

TEST(ControlBases, MarginsAndPaddingAtTheControlsDpi)
{
  TBaseFormScope scope;
  auto* windowless = Placed<TVYRGraphicControl>(scope.Form, TRect(0, 0, 50, 20));
  auto* windowed = Placed<TVYRCustomControl>(scope.Form, TRect(0, 0, 100, 100));
  auto* fixed = Placed<TVYRCustomControl>(scope.Form, TRect(0, 0, 100, 100));
  fixed->Margins()->SetScalable(false);
  // TControl::Margins() names the class library's object, which carries the values after scaling.
  // The unqualified Margins() is the control's own object, where Scalable is set.
  EXPECT_EQ(3, windowed->TControl::Margins()->Left());
  scope.Form->ScaleForPPI(144);
  EXPECT_EQ(4, windowless->TControl::Margins()->Left()) << "truncated, not rounded";
  EXPECT_EQ(4, windowed->TControl::Margins()->Bottom());
  EXPECT_EQ(3, fixed->TControl::Margins()->Top());

  auto* padded = Placed<TVYRCustomControl>(scope.Form, TRect(0, 0, 100, 100));
  auto* container = Placed<TVYRContainer>(scope.Form, TRect(0, 0, 100, 100));
  for (TVYRCustomControl* c : {padded, static_cast<TVYRCustomControl*>(container)})
  {
    // At 192 DPI a padding of 2 becomes 4, leaving 4..96 of the 100 pixels. The container's border
    // stays one pixel at this DPI, so its area is 5..95.
    c->SetCurrentPPI(192);
    c->Padding()->SetAll(2);
  }
  TRect r(0, 0, 100, 100);
  padded->AdjustClientRect(r);
  EXPECT_EQ(Text(TRect(4, 4, 96, 96)), Text(r));
  r = TRect(0, 0, 100, 100);
  container->AdjustClientRect(r);
  EXPECT_EQ(Text(TRect(5, 5, 95, 95)), Text(r)) << "the borders take one more pixel";
}

TEST(ControlBases, ScaleMessagesRefreshOnceAfterTheLast)
{
  TBaseFormScope scope;
  auto* probe = Placed<TRefreshProbe>(scope.Form, TRect(0, 0, 50, 50));
  probe->SetAutoSize(true);
  // Creating the probe and switching AutoSize on may already have refreshed it, so counting starts
  // here.
  probe->Refreshes = 0;

  probe->Perform(CM_SCALECHANGING);
  // The brackets nest: after two changing messages the first changed message closes the inner one
  // only, and refresh and AutoSize wait for the second.
  probe->Perform(CM_SCALECHANGING);
  EXPECT_FALSE(probe->AutoSize());
  probe->Perform(CM_SCALECHANGED);
  EXPECT_EQ(0, probe->Refreshes);
  EXPECT_TRUE(probe->IsInScaling());
  probe->Perform(CM_SCALECHANGED);
  EXPECT_EQ(1, probe->Refreshes);
  EXPECT_FALSE(probe->AutoSizeAtRefresh) << "the refresh runs before AutoSize comes back";
  EXPECT_TRUE(probe->AutoSize());

  // A changed message without its changing one is ignored: the next bracket still refreshes.
  probe->Perform(CM_SCALECHANGED);
  EXPECT_FALSE(probe->IsInScaling());
  probe->Perform(CM_SCALECHANGING);
  probe->Perform(CM_SCALECHANGED);
  EXPECT_EQ(2, probe->Refreshes);

  // A raising step still closes the bracket.
  probe->RaiseOnTargetDPI = true;
  // The exception reaches the caller, yet scaling is over and AutoSize is back; without that the
  // control would stay in its scaling state.
  EXPECT_THROW(probe->ScaleForPPI(144), Exception);
  EXPECT_FALSE(probe->IsInScaling());
  EXPECT_TRUE(probe->AutoSize());
}

TEST(ControlBases, FormRescaleMovesChildrenAndStyles)
{
  TBaseFormScope scope;
  auto* container = Placed<TVYRContainer>(scope.Form, TRect(10, 10, 100, 20));
  container->Font()->SetHeight(-12);
  scope.Form->ScaleForPPI(144);
  // Everything grows by 144 / 96 = 1.5: 10 to 15, 100 to 150, 20 to 30, and the font height from
  // -12 to -18.
  EXPECT_EQ(Text(TRect(15, 15, 150, 30)), Text(container->BoundsRect()));
  EXPECT_EQ(-18, container->Font()->Height());
  EXPECT_EQ(144, container->Style()->TargetDPI());
  EXPECT_EQ(144, container->GetCurrentDpi());
}

TEST(ControlBases, OrderedAlignment)
{
  TBaseFormScope scope;
  auto* parent = Placed<TVYRCustomControl>(scope.Form, TRect(0, 0, 200, 200));
  struct TCase
  {
    // The children are created in the order 2, 0, 1 but stacked by AlignOrder: the 20 high child
    // at 0, the 30 high one at 20 and the 10 high one at 50.
    int32_t Height, Order, ExpectedTop;
  } cases[] = {{10, 2, 50}, {20, 0, 0}, {30, 1, 20}};
  std::vector<TVYRGraphicControl*> children;
  for (const TCase& c : cases)
  {
    auto* child = Placed<TVYRGraphicControl>(parent, TRect(0, 0, 10, c.Height), alTop);
    child->SetAlignOrder(c.Order);
    children.push_back(child);
  }
  for (size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(cases[i].ExpectedTop, children[i]->Top()) << i;
  EXPECT_EQ(200, children[0]->Width());

  // A hidden top-aligned child takes no room; equal orders go by position.
  auto* hidden = Placed<TVYRGraphicControl>(parent, TRect(0, 5, 10, 15), alTop);
  // The hidden child is 10 high. Had it taken room, the last visible child would move from 50 to
  // 60.
  hidden->Hide();
  parent->Realign();
  EXPECT_EQ(50, children[0]->Top());

  // A hidden alNone child keeps following its anchors.
  auto* anchored = Placed<TVYRGraphicControl>(parent, TRect(150, 150, 170, 170));
  anchored->SetAnchors(TAnchors{akRight, akBottom});
  anchored->Hide();
  parent->SetBounds(0, 0, 220, 220);
  // The parent grew from 200 to 220 both ways, so a child anchored right and bottom moves by 20
  // although it is hidden.
  EXPECT_EQ(Text(TRect(170, 170, 190, 190)), Text(anchored->BoundsRect()));
  // A plain form has no align order of its own and is answered with 0.
  EXPECT_EQ(0, TVYROrderedAlign::GetOrder(scope.Form));
}

TEST(ControlBases, MessagesWheelAndPaint)
{
  TBaseFormScope scope;
  auto* probe = Placed<TRefreshProbe>(scope.Form, TRect(0, 0, 60, 40));
  // The original procedure is kept for two uses: the wrapper passes each message on to it, and it
  // is put back once the wheel part is done.
  TWndMethod own = probe->WindowProc();
  probe->SetWindowProc([probe, own](TMessage& AMessage) {
    probe->Seen.push_back(AMessage.Msg);
    if (AMessage.Msg == WM_MOUSEWHEEL)
    {
      EXPECT_EQ(-120, GET_WHEEL_DELTA_WPARAM(AMessage.WParam)) << "opposite delta";
      EXPECT_NE(0, GET_KEYSTATE_WPARAM(AMessage.WParam) & MK_SHIFT);
    }
    own(AMessage);
  });
  // The control turns a horizontal wheel message into a vertical one with Shift held and the sign
  // reversed, and sends it through its own window procedure. Seen therefore holds the original
  // first and the converted message second.
  probe->Perform(WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0);
  ASSERT_LE(2u, probe->Seen.size());
  EXPECT_EQ(static_cast<UINT>(WM_MOUSEWHEEL), probe->Seen[1]);
  probe->SetWindowProc(own);

  // A paint that brings its device context is never buffered.
  probe->SetDoubleBuffered(true);
  scope.Form->Show();
  Application->ProcessMessages();
  // Showing the form already painted the probe, so the records are emptied before the two paints
  // under test.
  probe->PaintDCs.clear();
  probe->PaintDCTypes.clear();
  HDC dc = GetDC(probe->Handle());
  // The device context travels in wParam, and the probe must draw straight into it although double
  // buffering is on.
  probe->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(probe->Handle(), dc);
  ASSERT_EQ(1u, probe->PaintDCs.size());
  EXPECT_EQ(dc, probe->PaintDCs[0]);
  // The system's paint goes through a memory bitmap.
  InvalidateRect(probe->Handle(), nullptr, TRUE);
  // Sends the paint message at once instead of leaving it in the queue, so the record can be
  // checked on the next line.
  UpdateWindow(probe->Handle());
  ASSERT_EQ(2u, probe->PaintDCs.size());
  EXPECT_EQ(static_cast<DWORD>(OBJ_MEMDC), probe->PaintDCTypes[1]);
}

namespace
{
class TPaintCountingButton : public TVYRButton
{
  VYR_CLASS(TPaintCountingButton, TVYRButton)
public:
  using TVYRButton::TVYRButton;
  int32_t Paints = 0;

protected:
  void Paint() override
  {
    ++Paints;
    TVYRButton::Paint();
  }
};
VYR_IMPLEMENT_CLASS(TPaintCountingButton, TVYRButton)
} // namespace

TEST(ControlBases, InvalidationAsksForTheEraseAndPaintsOnce)
{
  TBaseFormScope scope;
  auto* probe = Placed<TRefreshProbe>(scope.Form, TRect(0, 0, 60, 40));
  auto* button = Placed<TPaintCountingButton>(scope.Form, TRect(80, 0, 180, 30));
  button->SetCaption(L"OK");
  scope.Form->Show();
  Application->ProcessMessages();

  struct TCase
  {
    const char* Name;
    TVYRCustomControl* Control;
    // Reads the paint count of the row's control, because the two classes keep it in different
    // fields.
    std::function<int32_t()> Paints;
  } cases[] = {
      {"plain control", probe, [probe] { return static_cast<int32_t>(probe->PaintDCs.size()); }},
      {"button (paints itself on the system's erase)", button, [button] { return button->Paints; }},
  };
  for (const TCase& c : cases)
  {
    int32_t erases = 0;
    const TWndMethod own = c.Control->WindowProc();
    c.Control->SetWindowProc([&erases, own](TMessage& AMessage) {
      // The erase of a paint message brings its device context in wParam alone.
      if (AMessage.Msg == WM_ERASEBKGND && AMessage.WParam != static_cast<WPARAM>(AMessage.LParam))
        ++erases;
      own(AMessage);
    });
    // Drops any update region left from showing the form, which would otherwise blur whose paint
    // is being counted.
    ValidateRect(c.Control->Handle(), nullptr);
    const int32_t before = c.Paints();
    c.Control->InvalidateRect(c.Control->GetClientRect());
    UpdateWindow(c.Control->Handle());
    // The wrapper refers to the local counter of this pass, so it has to be removed before the
    // pass ends.
    c.Control->SetWindowProc(own);
    EXPECT_EQ(1, erases) << c.Name << ": the invalidation asks the system for an erase";
    EXPECT_EQ(1, c.Paints() - before) << c.Name << ": painted once";
  }
}

TEST(ControlBases, MouseLeaveAtTheNextTrackerTick)
{
  TBaseFormScope scope;
  auto* control = Placed<TVYRCustomControl>(scope.Form, TRect(10, 10, 110, 60));
  auto* windowless = Placed<TVYRGraphicControl>(scope.Form, TRect(150, 10, 250, 40));
  int32_t enters = 0, leaves = 0;
  control->OnTrackedMouseEnter = [&](TObject*) { ++enters; };
  control->OnTrackedMouseLeave = [&](TObject*) { ++leaves; };
  scope.Form->Show();
  Application->ProcessMessages();

  TPoint inside = control->ClientToScreen(TPoint(20, 20));
  // The real cursor is moved along with the simulated message, since the tracker looks at where
  // the cursor is when it ticks.
  SetCursorPos(inside.X, inside.Y);
  control->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(1, enters);
  EXPECT_TRUE(control->MouseInControl());
  PumpFor(120);
  EXPECT_EQ(0, leaves) << "still inside";

  // The point lies left of the control and below its 50 pixel height. No mouse message is sent for
  // it, so the leave has to come from the tracker itself.
  TPoint outside = control->ClientToScreen(TPoint(-5, 200));
  SetCursorPos(outside.X, outside.Y);
  PumpFor(120);
  EXPECT_EQ(1, leaves);
  EXPECT_FALSE(control->MouseInControl());

  // A windowless control starts tracking on every mouse move and leaves the same way.
  TPoint over = windowless->ClientToScreen(TPoint(5, 5));
  SetCursorPos(over.X, over.Y);
  windowless->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(windowless->MouseInControl());
  SetCursorPos(outside.X, outside.Y);
  PumpFor(120);
  EXPECT_FALSE(windowless->MouseInControl());
}

TEST(ControlBases, WheelSettings)
{
  // With both keys held the Ctrl value of 4 wins over the Alt value of 2; without a key it is one
  // line.
  EXPECT_EQ(4, TVYRMouseWheel::GetScrollLines(TShiftState{ssCtrl, ssAlt}));
  EXPECT_EQ(2, TVYRMouseWheel::GetScrollLines(TShiftState{ssAlt}));
  EXPECT_EQ(1, TVYRMouseWheel::GetScrollLines(TShiftState{}));
  int32_t saved = TVYRMouseWheel::ScrollLinesCtrl;
  // Zero means "use the system's setting". The fields are static and shared by all tests, hence
  // the restore at the end.
  TVYRMouseWheel::ScrollLinesCtrl = 0;
  EXPECT_EQ(Mouse->WheelScrollLines(), TVYRMouseWheel::GetScrollLines(TShiftState{ssCtrl}));
  TVYRMouseWheel::ScrollLinesCtrl = saved;
}

// ---------------------------------------------------------------------------------------------
// Drag start

namespace
{
// A timer callback has no parameter for a context of one's own, so the target window is passed
// through this global.
HWND GCaptureThief = nullptr;

void CALLBACK StealCapture(HWND, UINT, UINT_PTR, DWORD)
{
  SetCapture(GCaptureThief);
}

// Prepares a shown control, a fixed threshold and a resting cursor for the drag loop. The
// threshold is a global setting of the mouse, so the destructor puts the old value back.
struct TDragScope
{
  TBaseFormScope Scope;
  TVYRCustomControl* Control;
  int32_t SavedThreshold = Mouse->DragThreshold();
  TDragScope()
  {
    Control = Placed<TVYRCustomControl>(Scope.Form, TRect(0, 0, 100, 100));
    Scope.Form->Show();
    Application->ProcessMessages();
    Mouse->SetDragThreshold(4);
    // The real cursor rests on the press point, so no move of the system disturbs the loop.
    TPoint p = Control->ClientToScreen(TPoint(10, 10));
    SetCursorPos(p.X, p.Y);
    Application->ProcessMessages();
  }
  ~TDragScope() { Mouse->SetDragThreshold(SavedThreshold); }
  void Post(UINT AMsg, int32_t X, int32_t Y)
  {
    // Posted and not sent: the messages have to wait in the queue until vyCanStartDragging runs
    // its own loop and fetches them.
    PostMessageW(Control->Handle(), AMsg, 0, MAKELPARAM(X, Y));
  }
};
} // namespace

TEST(DragStart, MovesOutsideTheSquareStartTheDrag)
{
  TDragScope drag;
  drag.Post(WM_MOUSEMOVE, 13, 13);
  // The press point is (10, 10) and the threshold 4. The first move is 3 away on both axes and
  // does not count; this one is 4 away on one axis, which is enough.
  drag.Post(WM_MOUSEMOVE, 14, 10);
  EXPECT_TRUE(vyCanStartDragging(drag.Control, 10, 10));
  EXPECT_NE(drag.Control->Handle(), GetCapture()) << "the capture is released";

  // (13, 13) waits: the release that follows decides.
  drag.Post(WM_MOUSEMOVE, 13, 13);
  drag.Post(WM_LBUTTONUP, 13, 13);
  EXPECT_FALSE(vyCanStartDragging(drag.Control, 10, 10));

  // Another window taking the capture ends the loop.
  TTestWindow thief(TRect(0, 0, 10, 10));
  GCaptureThief = thief.Handle();
  // The timer fires while the drag loop dispatches messages and gives the capture to the other
  // window. Without a window the system chooses the timer's number, so the returned value is
  // needed to stop it.
  UINT_PTR timer = SetTimer(nullptr, 0, 10, &StealCapture);
  EXPECT_FALSE(vyCanStartDragging(drag.Control, 10, 10));
  KillTimer(nullptr, timer);
  ReleaseCapture();

  // At 144 DPI the threshold 4 is 6.
  drag.Control->SetCurrentPPI(144);
  // 4 * 144 / 96 = 6, so a distance of 5 still waits and the press of the right button that
  // follows ends the loop with false. A distance of 6 starts the drag.
  drag.Post(WM_MOUSEMOVE, 15, 10);
  drag.Post(WM_RBUTTONDOWN, 15, 10);
  EXPECT_FALSE(vyCanStartDragging(drag.Control, 10, 10));
  drag.Post(WM_MOUSEMOVE, 16, 10);
  EXPECT_TRUE(vyCanStartDragging(drag.Control, 10, 10));

  struct TCase
  {
    // One axis is enough and the sign does not matter: (0, -4) starts at 96 DPI, while (5, 5) at
    // 144 DPI stays below 6 on both axes.
    int32_t Dx, Dy, Dpi;
    bool Expected;
  } cases[] = {{3, 3, 96, false}, {4, 0, 96, true}, {0, -4, 96, true}, {5, 5, 144, false}, {-6, 0, 144, true}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyCanStartDragging(c.Dx, c.Dy, c.Dpi)) << c.Dx << ", " << c.Dy << " at " << c.Dpi;
  EXPECT_TRUE(vyCanStartDragging(TPoint(10, 10), TPoint(10, 14), 96));
}

TEST(DragStart, QuitMessageEndsTheLoopAndStaysForTheApplication)
{
  TDragScope drag;
  PostQuitMessage(7);
  EXPECT_FALSE(vyCanStartDragging(drag.Control, 10, 10));
  MSG msg;
  // The loop has to hand the quit request back with its exit code. Taking it out here also keeps
  // it from ending the message handling of later tests.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit request was swallowed";
  EXPECT_EQ(7u, msg.wParam);
}

// ---------------------------------------------------------------------------------------------
// Background styles

namespace
{
// Values are alpha, red, green, blue from the top byte down: the first is fully opaque, the second
// half transparent.
constexpr TAlphaColor Opaque = 0xFF00C000, HalfRed = 0x80FF0000;

struct TCanvasScope
{
  TFreeGuard<TBitmap> Bitmap{New<TBitmap>()};
  TCanvasScope(TColor AFill)
  {
    Bitmap->SetPixelFormat(pf32bit);
    Bitmap->SetSize(20, 20);
    Bitmap->Canvas()->Brush()->SetColor(AFill);
    Bitmap->Canvas()->FillRect(TRect(0, 0, 20, 20));
  }
  TColor At(int32_t X, int32_t Y) { return static_cast<TColor>(GetPixel(Bitmap->Canvas()->Handle(), X, Y)); }
};
} // namespace

TEST(BackgroundStyles, TransparencyOfTheContentFill)
{
  struct TCase
  {
    // One colour with partial alpha is enough to make the fill semitransparent. None and Default
    // beside an opaque colour do not count as such.
    TAlphaColor Content1, Content2;
    bool Expected;
  } cases[] = {{Opaque, Opaque, false},
      {TAlphaColorHelper::None, Opaque, false},
      {TAlphaColorHelper::Default, Opaque, false},
      {Opaque, HalfRed, true},
      {HalfRed, TAlphaColorHelper::None, true}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyIsSemitransparentFill(c.Content1, c.Content2)) << std::hex << c.Content1 << " " << c.Content2;

  TBaseFormScope scope;
  auto* container = Placed<TVYRContainer>(scope.Form, TRect(0, 0, 20, 20));
  container->Style()->ColorContent1()->SetValue(TAlphaColorHelper::None);
  container->Style()->ColorContent2()->SetValue(Opaque);
  // With the first content colour absent the second one fills the area alone, and as it is opaque
  // nothing of the parent can show.
  EXPECT_FALSE(container->Style()->IsTransparentBackground());
  EXPECT_TRUE(container->ControlStyle().Contains(csOpaque));
  TCanvasScope canvas(clWhite);
  container->Style()->DrawContent(canvas.Bitmap->Canvas(), TRect(0, 0, 20, 20));
  EXPECT_EQ(static_cast<TColor>(0x00C000), canvas.At(10, 10)) << "a plain fill with content 2";

  container->Style()->ColorContent1()->SetValue(Opaque);
  container->Style()->ColorContent2()->SetValue(HalfRed);
  EXPECT_TRUE(container->Style()->IsTransparentBackground());
  EXPECT_FALSE(container->Transparent());
  // The opaque flag follows the colours and not only the Transparent property, which is still
  // false here.
  EXPECT_FALSE(container->ControlStyle().Contains(csOpaque)) << "the parent shows through";
}

TEST(BackgroundStyles, TheColourDefaultsSayWhetherAlphaIsAllowedAndLeaveColorationToTheSkin)
{
  struct
  {
    const char* Name;
    // Each row builds a fresh style without an owner, so a colour set in one row cannot affect
    // another; the guard in the loop frees it.
    std::function<TVYRStyle*()> Make;
    int32_t Index;
    bool Alpha;
  } cases[] = {
      {"background border 1", [] { return New<TVYRStyleBackground>(static_cast<TPersistent*>(nullptr)); }, 0, true},
      {"background content 2", [] { return New<TVYRStyleBackground>(static_cast<TPersistent*>(nullptr)); }, 3, true},
      {"content text", [] { return New<TVYRStyleContent>(static_cast<TPersistent*>(nullptr)); }, 4, false},
      {"content disabled text", [] { return New<TVYRStyleContent>(static_cast<TPersistent*>(nullptr)); }, 5, false},
      {"hatch border", [] { return New<TVYRStyleHatch>(static_cast<TPersistent*>(nullptr)); }, 0, false},
      {"hatch content 1", [] { return New<TVYRStyleHatch>(static_cast<TPersistent*>(nullptr)); }, 1, false},
      {"bevel line 1", [] { return New<TVYRStyleBevel>(static_cast<TPersistent*>(nullptr)); }, 0, true},
      {"bevel line 2", [] { return New<TVYRStyleBevel>(static_cast<TPersistent*>(nullptr)); }, 1, true},
      {"activity 1", [] { return New<TVYRStyleActivityIndicator>(static_cast<TPersistent*>(nullptr)); }, 7, true},
      {"activity 2", [] { return New<TVYRStyleActivityIndicator>(static_cast<TPersistent*>(nullptr)); }, 8, true},
  };
  for (const auto& c : cases)
  {
    TFreeGuard<TVYRStyle> style(c.Make());
    TVYRResourceColor* color = style->GetColor(c.Index);
    EXPECT_EQ(TVYRBoolean::Default, color->AllowColoration()) << c.Name;
    // A half-transparent value is set everywhere, but HasAlpha reports it only for colours that
    // allow alpha.
    color->SetValue(0x80FF0000);
    EXPECT_EQ(c.Alpha, color->HasAlpha()) << c.Name;
  }
}

TEST(BackgroundStyles, TransparentDrawPaintsOnlyTheChosenFrameSides)
{
  TBaseFormScope scope;
  auto* container = Placed<TVYRContainer>(scope.Form, TRect(0, 0, 20, 20));
  TVYRStyleBackground* style = container->Style();
  style->ColorBorder1()->SetAsColor(clRed);
  style->ColorBorder2()->SetAsColor(clBlue);
  style->ColorContent1()->SetAsColor(clLime);
  style->ColorContent2()->SetAsColor(clLime);
  TCanvasScope canvas(clWhite);
  style->Draw(canvas.Bitmap->Canvas(), TRect(0, 0, 20, 20), true, TVYRBorders{mLeft, mTop});
  struct TCase
  {
    // The frame is two pixels deep, border 1 outside and border 2 inside. On the left that makes x
    // = 0 red, x = 1 blue and x = 2 untouched; the right and bottom edges and the middle keep the
    // white of the bitmap.
    int32_t X, Y;
    TColor Expected;
  } cases[] = {{0, 10, clRed}, {1, 10, clBlue}, {2, 10, clWhite}, {10, 0, clRed}, {10, 1, clBlue}, {10, 2, clWhite},
      {19, 10, clWhite}, {10, 19, clWhite}, {10, 10, clWhite}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, canvas.At(c.X, c.Y)) << c.X << ", " << c.Y;
}

TEST(ControlBases, ResourceCollectionLinkAndHintHook)
{
  TBaseFormScope scope;
  auto* probe = Placed<TRefreshProbe>(scope.Form, TRect(0, 0, 50, 50));
  TVYRResourceCollection* collection = New<TVYRResourceCollection>(nullptr);
  TFreeGuard<TVYRResourceCollection> freeCollection(collection);
  probe->SetResourceCollection(collection);
  probe->Refreshes = 0;
  probe->SetResourceCollection(collection);
  EXPECT_EQ(0, probe->Refreshes) << "the same collection changes nothing";
  probe->SetResourceCollection(nullptr);
  EXPECT_EQ(1, probe->Refreshes) << "clearing the link refreshes the styles";

  probe->SetResourceCollection(collection);
  // The guard gives up the collection before it is freed by hand; otherwise it would be freed a
  // second time at the end of the test.
  freeCollection.Release();
  collection->Free();
  EXPECT_EQ(nullptr, probe->ResourceCollection()) << "a destroyed collection clears the link";

  // The hint text is the handler's for the cursor position.
  probe->OnGetHint = [](TObject*, int32_t X, int32_t Y, String& AHint) { AHint += L" at " + IntToStr(X) + L"," + IntToStr(Y); };
  THintInfo info;
  info.HintStr = L"tip";
  info.CursorPos = TPoint(3, 4);
  // The hint record travels by address in lParam. The handler finds the text "tip" already in
  // place, appends to it, and the result is written back into the record.
  probe->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(L"tip at 3,4", info.HintStr);
}

TEST(ControlBases, DestroyingUnlinksTheCollectionBeforeTheFormLetsGo)
{
  TBaseFormScope scope;
  auto* control = Placed<TVYRCustomControl>(scope.Form, TRect(10, 10, 110, 60));
  TVYRResourceCollection* collection = New<TVYRResourceCollection>(nullptr);
  TFreeGuard<TVYRResourceCollection> freeCollection(collection);
  control->SetResourceCollection(collection);
  scope.Form->Show();
  SetForegroundWindow(scope.Form->Handle());
  ASSERT_TRUE(vySafeSetFocus(control));
  ASSERT_EQ(control, Screen->ActiveControl());

  // The form lets go of its active control while the control goes: by then the control has
  // left its collection.
  bool told = false;
  // Starts with the collection, so a null found at the end must have been read by the handler
  // below.
  TVYRCustomResourceCollection* linked = collection;
  const TNotifyEvent saved = Screen->OnActiveControlChange;
  // The handler refers to locals of this test, so it must be taken off the global Screen before
  // they go out of scope.
  TLeaveGuard restore([&] { Screen->OnActiveControlChange = saved; });
  Screen->OnActiveControlChange = [&](TObject*) {
    // Only the first notification reads the control; later ones could arrive when it no longer
    // exists.
    if (!told)
      linked = control->ResourceCollection();
    told = true;
  };
  control->Free();
  EXPECT_TRUE(told) << "the form defocused the control";
  EXPECT_EQ(nullptr, linked);
}

TEST(ControlBases, HintsShowInTheStyledWindowWithTheHandlersText)
{
  TBaseFormScope scope;
  auto* styled = Placed<TVYRCustomControl>(scope.Form, TRect(10, 10, 110, 60));
  styled->SetShowHint(true);
  styled->OnGetHint = [](TObject*, int32_t, int32_t, String& AHint) { AHint = L"x"; };
  auto* silent = Placed<TVYRGraphicControl>(scope.Form, TRect(120, 10, 220, 60));
  silent->SetShowHint(true);
  silent->OnGetHint = [](TObject*, int32_t, int32_t, String&) {};
  auto* plain = Placed<TCustomControl>(scope.Form, TRect(10, 70, 110, 120));
  plain->SetShowHint(true);
  plain->SetHint(L"plain");
  scope.Form->Show();
  Application->ProcessMessages();
  const int32_t pause = Application->HintPause();
  const TPoint savedCursor = Mouse->CursorPos();
  Application->SetHintPause(20);
  // Hint pause, cursor and the visible hint are shared by the whole application, so they are put
  // back even when an assertion ends the test early.
  TLeaveGuard restore([&] {
    Application->SetHintPause(pause);
    Application->CancelHint();
    Mouse->SetCursorPos(savedCursor);
  });
  // A hint window can exist without being on screen, so its presence alone proves nothing; the
  // handle is asked for only once it is allocated.
  auto shown = [] {
    THintWindow* window = Application->HintWindow();
    return window && window->HandleAllocated() && IsWindowVisible(window->Handle());
  };

  // The mouse rests on a control without Hint: the timer still runs and the handler's text
  // shows in the styled window.
  Mouse->SetCursorPos(styled->ClientToScreen(TPoint(30, 20)));
  SendMessageW(styled->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  // Showing is driven by a timer after the pause of 20 ms, so messages are pumped for up to two
  // seconds until the window appears.
  ASSERT_TRUE(PumpUntil(shown, 2000));
  EXPECT_EQ(TVYRHintWindow::StaticClass(), Application->HintWindow()->ClassType());
  EXPECT_EQ(L"x", Application->HintWindow()->Caption());
  Application->CancelHint();

  // A handler that leaves the text empty shows nothing.
  Application->ActivateHint(silent->ClientToScreen(TPoint(30, 20)));
  EXPECT_FALSE(shown());

  // A control of the class library keeps the class library's window.
  Application->ActivateHint(plain->ClientToScreen(TPoint(30, 20)));
  ASSERT_TRUE(shown());
  // The window class is chosen anew for each hint, as the styled window shown before must not be
  // reused here.
  EXPECT_EQ(THintWindow::StaticClass(), Application->HintWindow()->ClassType());
  EXPECT_EQ(L"plain", Application->HintWindow()->Caption());
}

namespace
{
// A windowless child whose cursor depends on the place: the right half asks for a hand.
class TCursorZones : public TVYRGraphicControl, public IVYRCursorProvider
{
  VYR_CLASS(TCursorZones, TVYRGraphicControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACES_END
public:
  using TVYRGraphicControl::TVYRGraphicControl;
  // crDefault means the child has no wish of its own, in which case the container's cursor
  // applies.
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override { return P.X >= Width() / 2 ? crHandPoint : crDefault; }
};
VYR_IMPLEMENT_CLASS(TCursorZones, TVYRGraphicControl)

// Counts the paints a parent makes.
class TPaintCounter : public TVYRCustomControl
{
  VYR_CLASS(TPaintCounter, TVYRCustomControl)
public:
  using TVYRCustomControl::TVYRCustomControl;
  int32_t Paints = 0;

protected:
  void Paint() override { ++Paints; }
};
VYR_IMPLEMENT_CLASS(TPaintCounter, TVYRCustomControl)
} // namespace

TEST(ControlBases, CursorFromTheChildUnderTheMouse)
{
  TBaseFormScope scope;
  auto* container = Placed<TVYRContainer>(scope.Form, TRect(0, 0, 200, 100));
  container->SetCursor(crIBeam);
  auto* zones = Placed<TCursorZones>(container, TRect(10, 10, 110, 60));
  zones->SetAlign(alNone);
  scope.Form->Show();
  Application->ProcessMessages();
  struct TCase
  {
    // Points are in the container's coordinates. (100, 30) is 90 in the child, past its middle at
    // 50, and gives the hand. (20, 30) is 10 in the child and (150, 80) misses it, so both show
    // the container's cursor.
    TPoint At;
    TCursor Expected;
  } cases[] = {{TPoint(100, 30), crHandPoint}, {TPoint(20, 30), crIBeam}, {TPoint(150, 80), crIBeam}};
  for (const TCase& c : cases)
  {
    TPoint p = container->ClientToScreen(c.At);
    SetCursorPos(p.X, p.Y);
    LRESULT handled = container->Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(container->Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(Screen->Cursors(c.Expected), GetCursor()) << Text(c.At);
  }
  // Another window's message is not the control's.
  EXPECT_EQ(0, container->Perform(WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
}

TEST(ControlBases, SemitransparentContainerPaintsItsParentFirst)
{
  TBaseFormScope scope;
  auto* parent = Placed<TPaintCounter>(scope.Form, TRect(0, 0, 200, 100));
  auto* container = Placed<TVYRContainer>(parent, TRect(10, 10, 60, 60));
  scope.Form->Show();
  Application->ProcessMessages();
  TCanvasScope canvas(clWhite);
  auto paintContainer = [&] {
    // The counter is reset for each call, and the paint is performed at once on a bitmap, so the
    // result is what this single paint asked of the parent.
    parent->Paints = 0;
    container->Perform(WM_PAINT, reinterpret_cast<WPARAM>(canvas.Bitmap->Canvas()->Handle()), 0);
    return parent->Paints;
  };
  container->Style()->ColorContent1()->SetValue(Opaque);
  container->Style()->ColorContent2()->SetValue(Opaque);
  EXPECT_EQ(0, paintContainer()) << "an opaque container never paints its parent";
  container->Style()->ColorContent2()->SetValue(HalfRed);
  EXPECT_EQ(1, paintContainer());
  // With both colours opaque again afterwards, the Transparent property alone must bring in the
  // parent.
  container->SetTransparent(true);
  container->Style()->ColorContent2()->SetValue(Opaque);
  EXPECT_EQ(1, paintContainer());
}

namespace
{
// Paints a red square at its own top-left and remembers whether it painted as a copy.
class TRedCorner : public TVYRGraphicControl
{
  VYR_CLASS(TRedCorner, TVYRGraphicControl)
public:
  using TVYRGraphicControl::TVYRGraphicControl;
  bool PaintedAsCopy = false;

protected:
  void Paint() override
  {
    // The flag is set only for the duration of the paint, so it has to be noted here; the test
    // sees it cleared afterwards.
    PaintedAsCopy = ControlState().Contains(csPaintCopy);
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(TRect(0, 0, 5, 5));
  }
};
VYR_IMPLEMENT_CLASS(TRedCorner, TVYRGraphicControl)
} // namespace

TEST(ControlBases, WindowlessPaintToMovesTheOriginAndRestoresIt)
{
  TBaseFormScope scope;
  auto* corner = Placed<TRedCorner>(scope.Form, TRect(40, 40, 60, 60));
  TCanvasScope canvas(clWhite);
  HDC dc = canvas.Bitmap->Canvas()->Handle();
  // The control sits at (40, 40) on its form, outside the 20 x 20 bitmap. With the origin moved to
  // (10, 10) its red square covers 10..14, so (12, 12) is red and (2, 2) stays white.
  TVYRControlHelper::PaintTo(corner, canvas.Bitmap->Canvas(), 10, 10);
  EXPECT_TRUE(corner->PaintedAsCopy);
  EXPECT_FALSE(corner->ControlState().Contains(csPaintCopy));
  EXPECT_EQ(clRed, canvas.At(12, 12));
  EXPECT_EQ(clWhite, canvas.At(2, 2));
  // Starts at (1, 1) so that the zeros checked below must come from the call.
  POINT origin{1, 1};
  GetWindowOrgEx(dc, &origin);
  EXPECT_EQ(0, origin.x);
  EXPECT_EQ(0, origin.y);
}

extern "C" void Initialize();
extern "C" void Finalize();

TEST(ControlBases, WheelSettingsStartAgainWithTheLibrary)
{
  TVYRMouseWheel::ScrollLines = 7;
  TVYRMouseWheel::ScrollLinesAlt = 8;
  TVYRMouseWheel::ScrollLinesCtrl = 9;
  // Makes sure a tracker exists, so that its absence after Finalize means it was freed there.
  TVYRMouseTracker::Get();
  Finalize();
  EXPECT_EQ(0, LiveObjects(L"TVYRMouseTracker")) << "the tracker goes with the library";
  // Later tests need the library running again, so each Finalize has to be followed by this call.
  // It also puts 1, 2 and 4 back in place of the changed wheel settings.
  Initialize();
  EXPECT_EQ(1, TVYRMouseWheel::ScrollLines);
  EXPECT_EQ(2, TVYRMouseWheel::ScrollLinesAlt);
  EXPECT_EQ(4, TVYRMouseWheel::ScrollLinesCtrl);
}
