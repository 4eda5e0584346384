// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Actions.h"
#include "System.Classes.Filer.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.Shell.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <functional>
#include <vector>

namespace
{
// A label whose layout steps the tests can reach.
class TProbeLabel : public TVYRLabel
{
  VYR_CLASS(TProbeLabel, TVYRLabel)
public:
  using TVYRLabel::TVYRLabel;
  using TVYRLabel::ActualTextColor;
  using TVYRLabel::MeasureSize;
  // The text rectangle after the effects had their room.
  TRect EffectRect()
  {
    // DrawTextEffects moves the edges of r in place, so the returned rectangle is what the effect
    // left for the text. The drawing itself lands in a throwaway bitmap of the label's size.
    TRect r = TextRect();
    TFreeGuard<TBitmap> bitmap(New<TBitmap>());
    bitmap->SetSize(Width(), Height());
    DrawTextEffects(bitmap->Canvas(), r);
    return r;
  }
  void ClickNow() { Click(); }
};
VYR_IMPLEMENT_CLASS(TProbeLabel, TVYRLabel)

class TProbeValidationLabel : public TVYRValidationLabel
{
  VYR_CLASS(TProbeValidationLabel, TVYRValidationLabel)
public:
  using TVYRValidationLabel::TVYRValidationLabel;
  using TVYRValidationLabel::MeasureSize;
};
VYR_IMPLEMENT_CLASS(TProbeValidationLabel, TVYRValidationLabel)

// A form with one label at (10, 10); both freed on leave.
template <class T = TProbeLabel>
struct TLabelForm
{
  // Built before the constructor body runs, so the body can use it at once. It has no owner, so
  // the destructor has to free it.
  TForm* Form = New<TForm>(nullptr, 0);
  T* Label;
  TLabelForm()
  {
    Form->SetBounds(0, 0, 400, 300);
    // The form owns the label, so freeing the form frees it as well. Only Left and Top are set
    // afterwards, which leaves the size at the label's own default for the tests that check it.
    Label = New<T>(Form);
    Label->SetLeft(10);
    Label->SetTop(10);
    Label->SetParent(Form);
  }
  ~TLabelForm() { Form->Free(); }
  // A copy would free the same form a second time.
  TLabelForm(const TLabelForm&) = delete;
  TLabelForm& operator=(const TLabelForm&) = delete;
};

// A form that streams the components it owns besides its controls (a label's skin) first.
class TComponentsForm : public TForm
{
  VYR_CLASS(TComponentsForm, TForm)
public:
  using TForm::TForm;
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override
  {
    // Controls are left to the inherited call below. Reporting the other components first puts the
    // skin into the stream ahead of the label that refers to it.
    for (int32_t i = 0; i < ComponentCount(); ++i)
      if (!Components(i)->InheritsFrom(TControl::StaticClass()))
        AProc(Components(i));
    TForm::GetChildren(AProc, ARoot);
  }
};
VYR_IMPLEMENT_CLASS(TComponentsForm, TForm)

// Records what the shell was asked to open.
struct TShellRecorder
{
  std::vector<String> Opened;
  TShellLauncher Launcher = [this](const TShellLaunch& ALaunch) {
    // Under Wine the address goes to the browser as its parameter.
    Opened.push_back(ALaunch.FileName + L" " + ALaunch.Parameters);
    return true;
  };
  // The launcher is registered by address and its lambda holds this, so the recorder has to stay
  // where it was built for as long as links can be clicked.
  TShellRecorder() { ShellSetLauncher(&Launcher); }
  // The destructor body runs before the members are destroyed, so the registration is gone before
  // Launcher is.
  ~TShellRecorder() { ShellSetLauncher(nullptr); }
};
} // namespace

TEST(Label, DefaultsAndStyleSwitches)
{
  TLabelForm<> f;
  EXPECT_EQ(75, f.Label->Width());
  EXPECT_EQ(15, f.Label->Height());
  EXPECT_TRUE(f.Label->Transparent());
  EXPECT_EQ(taVerticalCenter, f.Label->AlignmentVert());
  EXPECT_FALSE(f.Label->ControlStyle().Contains(csOpaque));
  f.Label->SetTransparent(false);
  EXPECT_TRUE(f.Label->ControlStyle().Contains(csOpaque)) << "an opaque background covers the parent";

  TVYRStyleLabel* style = f.Label->Style();
  // The setter called last wins: switching the line on clears word wrap, and switching word wrap
  // on again clears the line.
  style->SetWordWrap(true);
  style->SetShowLine(true);
  EXPECT_FALSE(style->WordWrap()) << "a line and word wrap exclude each other";
  style->SetWordWrap(true);
  EXPECT_FALSE(style->ShowLine());
  // The effect size is held within -10 to 10, so 15 becomes 10 and -20 becomes -10. The sign
  // survives because it gives a shadow its direction.
  style->SetEffectSize(15);
  EXPECT_EQ(10, style->EffectSize());
  style->SetEffectSize(-20);
  EXPECT_EQ(-10, style->EffectSize());

  // Assigned styles carry the plain settings too.
  TLabelForm<> g;
  g.Label->SetStyle(style);
  EXPECT_TRUE(g.Label->Style()->WordWrap());
  EXPECT_EQ(-10, g.Label->Style()->EffectSize());
}

TEST(Label, MeasuresTheCaptionWithTheEffectsRoom)
{
  TLabelForm<> f;
  f.Label->SetCaption(L"Some caption");
  // A width of 0 means no limit, so this is the caption on one line without any effect, the base
  // for the comparisons below.
  const TSize plain = f.Label->MeasureSize(0);
  ASSERT_GT(plain.cx, 0);
  ASSERT_GT(plain.cy, 0);
  f.Label->Style()->SetEffect(sleContour);
  f.Label->Style()->SetEffectSize(0);
  EXPECT_EQ(plain.cx, f.Label->MeasureSize(0).cx) << "size 0 adds nothing";
  // A contour needs its size on both sides whatever the sign: -3 adds 3 left and 3 right, 6 in
  // width, and likewise 6 in height.
  f.Label->Style()->SetEffectSize(-3);
  EXPECT_EQ(plain.cx + 6, f.Label->MeasureSize(0).cx);
  EXPECT_EQ(plain.cy + 6, f.Label->MeasureSize(0).cy);

  // Word wrap within a narrow width makes it taller.
  f.Label->Style()->SetEffect(sleNone);
  f.Label->Style()->SetWordWrap(true);
  EXPECT_GT(f.Label->MeasureSize(plain.cx / 2).cy, plain.cy);
}

TEST(Label, LaysTheTextOutByItsAlignment)
{
  TLabelForm<> f;
  f.Label->SetCaption(L"Text");
  f.Label->SetBounds(10, 10, 200, 60);
  const TSize size = f.Label->MeasureSize(0);
  // TopLeft is where the measured text should start inside the 200 by 60 label. A text of 30 by 15
  // would start at (170, 45) when right and bottom aligned, and at (85, 22) when centred, as the
  // halves are rounded down.
  struct TCase
  {
    TAlignment Horz;
    TVerticalAlignment Vert;
    TPoint TopLeft;
  } cases[] = {
      {taLeftJustify, taAlignTop, TPoint(0, 0)},
      {taRightJustify, taAlignBottom, TPoint(200 - size.cx, 60 - size.cy)},
      {taCenter, taVerticalCenter, TPoint((200 - size.cx) / 2, (60 - size.cy) / 2)},
  };
  for (const TCase& c : cases)
  {
    f.Label->SetAlignment(c.Horz);
    f.Label->SetAlignmentVert(c.Vert);
    EXPECT_EQ(Text(TRect(c.TopLeft.X, c.TopLeft.Y, c.TopLeft.X + size.cx, c.TopLeft.Y + size.cy)),
        Text(f.Label->TextRect()));
  }
  // The line: 2 pixels through the text's middle over the whole width.
  const TRect line = f.Label->LineRect();
  EXPECT_EQ(0, line.Left);
  EXPECT_EQ(200, line.Right);
  EXPECT_EQ(2, line.Height());

  // A text larger than the label is clipped to it.
  f.Label->SetBounds(10, 10, 5, 5);
  EXPECT_EQ(Text(TRect(0, 0, 5, 5)), Text(f.Label->TextRect()));
}

TEST(Label, ShadowAndContourTakeTheirRoomFromTheText)
{
  TLabelForm<> f;
  f.Label->SetCaption(L"Text");
  f.Label->SetBounds(10, 10, 200, 60);
  TVYRStyleLabel* style = f.Label->Style();
  // Expected holds an offset for each edge and is not a rectangle of its own: positive Left and
  // Top or negative Right and Bottom move that edge inwards.
  struct TCase
  {
    TVYRLabelEffect Effect;
    int32_t Size;
    TRect Expected;
  } cases[] = {
      {sleShadow, -2, TRect(2, 2, 0, 0)}, // up and left: the text loses left and top
      {sleShadow, 3, TRect(0, 0, -3, -3)},
      {sleContour, -2, TRect(2, 2, -2, -2)},
      {sleContour, 0, TRect(0, 0, 0, 0)},
  };
  for (const TCase& c : cases)
  {
    style->SetEffect(c.Effect);
    style->SetEffectSize(c.Size);
    // Read again after each effect is set, so that the comparison shows only what DrawTextEffects
    // takes away. For a shadow of 3 the left and top edges stay and the right and bottom ones move
    // in by 3.
    const TRect t = f.Label->TextRect();
    const TRect expected(t.Left + c.Expected.Left, t.Top + c.Expected.Top, t.Right + c.Expected.Right,
        t.Bottom + c.Expected.Bottom);
    EXPECT_EQ(Text(expected), Text(f.Label->EffectRect())) << int(c.Effect) << " " << c.Size;
  }
}

TEST(Label, AutoSizeWithLineOrSubControl)
{
  TLabelForm<> f;
  f.Label->SetCaption(L"Caption");
  const TSize own = f.Label->MeasureSize(0);
  f.Label->SetAutoSize(true);
  EXPECT_EQ(own.cx, f.Label->Width());
  EXPECT_EQ(own.cy, f.Label->Height());

  // A right sub-control 100 wide widens the label by 105 and lends it its height.
  TButton* edit = New<TButton>(f.Form);
  edit->SetBounds(0, 0, 100, 40);
  f.Label->SubControl()->SetControl(edit);
  EXPECT_EQ(own.cx + 105, f.Label->Width());
  EXPECT_EQ(40, f.Label->Height());
  // A label cannot be its own sub-control. The attempt has to raise, and the message is checked
  // too.
  ExpectRaises<EInvalidArgument>([&] { f.Label->SubControl()->SetControl(f.Label); },
      L"The control cannot be set as sub-control");
  // Detached first, since the sub-control's height of 40 would otherwise still count in the line
  // check below.
  f.Label->SubControl()->SetControl(nullptr);

  // With a line the width stays and only the height follows the text.
  f.Label->Style()->SetShowLine(true);
  // Automatic sizing is off while the bounds are set, so that 300 by 50 is the starting size.
  // Switching it on again then has to change the height alone.
  f.Label->SetAutoSize(false);
  f.Label->SetBounds(10, 10, 300, 50);
  f.Label->SetAutoSize(true);
  EXPECT_EQ(300, f.Label->Width());
  EXPECT_EQ(own.cy, f.Label->Height());
}

TEST(Label, LinkCursorClickAndColours)
{
  // Declared before the form so that it is destroyed after it: the launcher stays registered for
  // the label's whole life.
  TShellRecorder shell;
  TLabelForm<> f;
  f.Label->SetCaption(L"Home page");
  f.Label->SetURL(L"https://example.org/");
  EXPECT_EQ(crHandPoint, f.Label->Cursor());
  f.Label->ClickNow();
  ASSERT_EQ(1u, shell.Opened.size());
  EXPECT_NE(String::npos, shell.Opened[0].find(L"https://example.org/"));

  // A handler takes the click instead of the link.
  int32_t handled = 0;
  f.Label->OnClick = [&](TObject*) { ++handled; };
  f.Label->ClickNow();
  EXPECT_EQ(1, handled);
  EXPECT_EQ(1u, shell.Opened.size());
  // So does an action.
  f.Label->OnClick = nullptr;
  int32_t executed = 0;
  TAction* action = New<TAction>(f.Form);
  action->SetOnExecute([&](TObject*) { ++executed; });
  f.Label->SetAction(action);
  f.Label->ClickNow();
  EXPECT_EQ(1, executed);
  EXPECT_EQ(1u, shell.Opened.size());
  f.Label->SetAction(nullptr);
  f.Label->OnClick = [&](TObject*) { ++handled; };

  // The link colour while the mouse is over it; a font colour of its own always wins.
  TVYRStyleLabel* style = f.Label->Style();
  // Three different colours, so that the result of ActualTextColor tells which state was chosen.
  style->ColorText()->SetAsColor(clGreen);
  style->ColorTextDisabled()->SetAsColor(clGray);
  style->ColorTextHyperlink()->SetAsColor(clBlue);
  EXPECT_EQ(clGreen, f.Label->ActualTextColor());
  f.Label->MouseEnter();
  EXPECT_EQ(clBlue, f.Label->ActualTextColor());
  f.Label->Font()->SetColor(clRed);
  EXPECT_EQ(clRed, f.Label->ActualTextColor());
  f.Label->SetEnabled(false);
  EXPECT_EQ(clRed, f.Label->ActualTextColor());
  // clWindowText counts as no colour of its own, so the style decides again and the disabled label
  // turns from red to clGray.
  f.Label->Font()->SetColor(clWindowText);
  f.Label->MouseLeave();
  EXPECT_EQ(clGray, f.Label->ActualTextColor());

  f.Label->SetURL(L"");
  EXPECT_EQ(crDefault, f.Label->Cursor());
  // A cursor set by hand stays.
  f.Label->SetCursor(crIBeam);
  f.Label->SetURL(L"https://example.org/");
  EXPECT_EQ(crIBeam, f.Label->Cursor());

  // Without a link a click focuses the sub-control.
  TLabelForm<> g;
  // Only a visible window can take the focus.
  g.Form->Show();
  TButton* button = New<TButton>(g.Form);
  button->SetBounds(0, 0, 80, 24);
  g.Label->SubControl()->SetControl(button);
  g.Label->ClickNow();
  EXPECT_EQ(button->Handle(), GetFocus());
  // Freeing the sub-control has to clear the label's reference, or the label would be left with a
  // dangling pointer.
  button->Free();
  EXPECT_EQ(nullptr, g.Label->SubControl()->Control());
}

TEST(Label, LineStopsBeforeAndAfterTheText)
{
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(100, 10);
  vyFillRect(bitmap->Canvas(), TRect(0, 0, 100, 10), clWhite);
  // The line covers rows 4 and 5 and the text spans columns 40 to 60. With a gap of 4 on each
  // side, column 35 is the last one drawn before the text and column 64 the first one after it.
  vyDrawLabelLine(bitmap->Canvas(), TRect(0, 4, 100, 6), TRect(40, 0, 60, 10), TAlphaColorHelper::FromColor(clRed, 255),
      TAlphaColorHelper::FromColor(clBlue, 255));
  auto pixel = [&](int32_t X, int32_t Y) { return ColorToRGB(bitmap->Canvas()->Pixels(X, Y)); };
  EXPECT_EQ(ColorToRGB(clRed), pixel(10, 4)) << "outer row";
  EXPECT_EQ(ColorToRGB(clBlue), pixel(10, 5)) << "inner row";
  EXPECT_EQ(ColorToRGB(clRed), pixel(35, 4));
  EXPECT_EQ(ColorToRGB(clWhite), pixel(36, 4)) << "4 pixels before the text";
  EXPECT_EQ(ColorToRGB(clWhite), pixel(50, 4));
  EXPECT_EQ(ColorToRGB(clWhite), pixel(63, 5));
  EXPECT_EQ(ColorToRGB(clBlue), pixel(64, 5)) << "and after";
  // The bottom edge of the line's rectangle is exclusive, so rows 3 and 6 both keep the white
  // background.
  EXPECT_EQ(ColorToRGB(clWhite), pixel(10, 3));
  EXPECT_EQ(ColorToRGB(clWhite), pixel(10, 6));
}

TEST(ValidationLabel, IconInFrontOfTheText)
{
  TLabelForm<TProbeValidationLabel> f;
  EXPECT_TRUE(f.Label->AutoSize());
  EXPECT_EQ(vliWarning, f.Label->Icon());
  // 16 for the icon plus the gap of 5 makes 21, which is also where the text starts further down.
  EXPECT_EQ(21, f.Label->Width()) << "an empty label: the icon and 5 pixels";
  EXPECT_EQ(16, f.Label->Height());

  f.Label->SetCaption(L"Checked", vliSuccess);
  EXPECT_EQ(vliSuccess, f.Label->Icon());
  EXPECT_GT(f.Label->Width(), 21);
  EXPECT_EQ(21, f.Label->TextRect().Left) << "the text starts after the icon";

  // A width that leaves the text no room sets it no limit, as a width of 0 does.
  f.Label->Style()->SetWordWrap(true);
  f.Label->SetCaption(L"Two words", vliSuccess);
  // The icon and gap take 21 off the limit: 21 leaves 0 and 10 leaves -11. Neither may be used as
  // a wrapping width, so both measure like 0.
  EXPECT_EQ(f.Label->MeasureSize(0), f.Label->MeasureSize(21));
  EXPECT_EQ(f.Label->MeasureSize(0), f.Label->MeasureSize(10));
}

TEST(Label, StreamKeepsBoundsStyleAndSubControl)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TForm* source = New<TComponentsForm>(nullptr, 0);
    // Frees the source form at the end of this block, so whatever is found later can only come
    // from the stream.
    TFreeGuard<TForm> free(source);
    // The names matter: the sub-control and the skin are references that are streamed by name, and
    // the checks look the components up by name.
    source->SetName(L"Source");
    TButton* button = New<TButton>(source);
    button->SetName(L"Edit");
    button->SetBounds(0, 0, 60, 20);
    New<TVYRResourceCollection>(source)->SetName(L"Skin");
    TVYRLabel* label = New<TVYRLabel>(source);
    label->SetName(L"Caption");
    label->SetBounds(3, 4, 50, 40);
    label->SetParent(source);
    label->SetURL(L"https://example.org/");
    label->Style()->SetEffect(sleShadow);
    label->Style()->SetEffectSize(-2);
    label->SubControl()->SetControl(button);
    label->SubControl()->SetPosition(mBottom);
    label->SetResourceCollection(static_cast<TVYRResourceCollection*>(source->FindComponent(L"Skin")));
    TWriter writer(stream.Get());
    writer.WriteRootComponent(source);
  }
  // The reader creates components from the class names in the stream, so these classes have to be
  // registered before reading.
  RegisterClass(TVYRLabel::StaticClass());
  RegisterClass(TButton::StaticClass());
  // Registered, and later unregistered, only if it was not known before, so that a registration
  // made elsewhere survives this test.
  const bool registerCollection = !GetClass(L"TVYRResourceCollection");
  if (registerCollection)
    RegisterClass(TVYRResourceCollection::StaticClass());
  // A guard, because a failing ASSERT leaves the test early and the registrations would otherwise
  // stay for later tests.
  TLeaveGuard unregister([registerCollection] {
    UnRegisterClass(TVYRLabel::StaticClass());
    UnRegisterClass(TButton::StaticClass());
    if (registerCollection)
      UnRegisterClass(TVYRResourceCollection::StaticClass());
  });
  // Writing left the position at the end of the stream.
  stream->SetPosition(0);
  TForm* read = New<TComponentsForm>(nullptr, 0);
  TFreeGuard<TForm> freeRead(read);
  ReadComponentFromStream(stream.Get(), read);
  auto* label = static_cast<TVYRLabel*>(read->FindComponent(L"Caption"));
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(50, label->Width()) << "the streamed size replaces the default";
  EXPECT_EQ(40, label->Height());
  EXPECT_EQ(sleShadow, label->Style()->Effect());
  EXPECT_EQ(-2, label->Style()->EffectSize());
  EXPECT_EQ(crHandPoint, label->Cursor()) << "the link's cursor is not stored";
  EXPECT_EQ(read->FindComponent(L"Edit"), label->SubControl()->Control());
  EXPECT_EQ(mBottom, label->SubControl()->Position());
  ASSERT_NE(nullptr, read->FindComponent(L"Skin"));
  EXPECT_EQ(read->FindComponent(L"Skin"), label->ResourceCollection()) << "the label keeps its skin";
}
