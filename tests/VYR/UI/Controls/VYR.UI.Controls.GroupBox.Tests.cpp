// Test resource: desktop
#include "TestUtils.h"
#include "TestSurface.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "VYR.UI.Controls.GroupBox.h"
#include "VYR.UI.Controls.Panel.h"
#include "Vcl.Forms.h"

namespace
{
// A shown form with a group box of 200 x 150 holding two panels, the second disabled by the host.
struct TBoxForm
{
  // The form has no owner and is freed by the destructor; the box and both panels are owned by it
  // and go with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRGroupBox* Box;
  TVYRPanel* First;
  TVYRPanel* Second;
  int32_t StateChanges = 0;
  explicit TBoxForm(const String& ACaption)
  {
    Form->SetBounds(100, 100, 400, 300);
    Box = New<TVYRGroupBox>(Form);
    Box->SetBounds(10, 10, 200, 150);
    Box->SetCaption(ACaption);
    Box->SetParent(Form);
    First = Child(alClient);
    // Top-aligned controls are placed before the client-aligned one, whatever the order of
    // creation. Second therefore takes the upper strip, and the tests read the padding and caption
    // offset from its position.
    Second = Child(alTop);
    // Disabled before any check mark acts, so the box has to tell this panel from those it
    // disables itself.
    Second->SetEnabled(false);
    Box->OnCheckBoxStateChanged = [this](TObject*) { ++StateChanges; };
    Form->Show();
    Application->ProcessMessages();
  }
  ~TBoxForm() { Form->Free(); }
  TBoxForm(const TBoxForm&) = delete;
  TBoxForm& operator=(const TBoxForm&) = delete;

  // The form owns the panel while the box is its parent. Alignment overrides most of the starting
  // bounds; a top-aligned panel keeps its height of 30.
  TVYRPanel* Child(TAlign AAlign)
  {
    auto* panel = New<TVYRPanel>(Form);
    panel->SetBounds(0, 0, 50, 30);
    panel->SetAlign(AAlign);
    panel->SetParent(Box);
    return panel;
  }
};
} // namespace

TEST(GroupBox, WithoutCaptionTheFrameTopsTheClientAndChildrenSitAtThePadding)
{
  TBoxForm f(L"");
  EXPECT_EQ(0, f.Box->FrameRect().Top);
  EXPECT_EQ(0, f.Box->CaptionRect().Height());
  // The container's 1-pixel border and the padding of 5.
  EXPECT_EQ(6, f.Second->Left());
  EXPECT_EQ(6, f.Second->Top());
}

TEST(GroupBox, CaptionIsIndentedAndTheFrameLineStopsShortOfIt)
{
  TBoxForm f(L"Options");
  // 3 (indent) + 2 (border offset) + 5 (padding).
  EXPECT_EQ(10, f.Box->CaptionContentRect().Left);
  EXPECT_EQ(8, f.Box->CaptionRect().Left);
  // The caption rectangle is the content widened by 2 on either side: the left edge is 10 - 2 = 8,
  // and the right edge lies 2 past the content.
  EXPECT_EQ(f.Box->CaptionContentRect().Right + 2, f.Box->CaptionRect().Right);
  const TRect caption = f.Box->CaptionRect();
  // The frame line runs through the middle of the caption, rounded down: a caption from 0 to 17
  // puts it at 8.
  EXPECT_EQ((caption.Top + caption.Bottom) / 2, f.Box->FrameRect().Top);
  EXPECT_GE(f.Second->Top(), caption.Bottom - 1) << "children stay below the caption";

  // As large as the box and painted at the origin, so box coordinates serve directly as pixel
  // positions.
  TSurface s(200, 150);
  f.Box->PaintTo(s.Canvas(), 0, 0);
  const TColor border = f.Box->Style()->ColorBorder1()->AsColor();
  const int32_t y = f.Box->FrameRect().Top;
  // Asserted first, because the checks inside the gap would prove nothing if the line were not
  // drawn at this height at all.
  ASSERT_EQ(border, s.At(caption.Left - 1, y)) << "the line runs up to the gap";
  EXPECT_NE(border, s.At(caption.Left, y));
  EXPECT_NE(border, s.At(caption.Left + 1, y));
  EXPECT_NE(border, s.At(caption.Right - 1, y));
  // Right is exclusive, so this is the first pixel after the gap and the line resumes on it.
  EXPECT_EQ(border, s.At(caption.Right, y));
}

TEST(GroupBox, CheckMarkMinimizesAndDisablesExactlyTheChildrenItDisabled)
{
  TBoxForm f(L"Options");
  TVYRGroupBoxCheckBox* mark = f.Box->CheckBox();
  mark->SetAction(cbaToggleMinimizeState);
  EXPECT_EQ(0, f.StateChanges) << "a hidden mark applies nothing";
  mark->SetVisible(true);
  EXPECT_TRUE(f.Box->TabStop());
  mark->SetChecked(false);
  EXPECT_TRUE(f.Box->Minimized());
  EXPECT_EQ(f.Box->CaptionRect().Bottom + 2, f.Box->Height());
  EXPECT_FALSE(f.First->Enabled());
  EXPECT_FALSE(f.Second->Enabled());
  // The 300 asked for here is not kept for later either: expanding below returns to 150.
  f.Box->SetBounds(10, 10, 200, 300);
  EXPECT_EQ(f.Box->CaptionRect().Bottom + 2, f.Box->Height()) << "the height stays while minimized";
  // The aligned children stand below the caption line, out of sight, on the whole client width.
  EXPECT_EQ(f.Box->Height(), f.Second->Top());
  EXPECT_EQ(0, f.Second->Left());
  EXPECT_EQ(f.Box->ClientWidth(), f.Second->Width());

  TVYRUIInsightAdapterClass adapter;
  ASSERT_TRUE(TVYRUIInsight::GetAdapter(f.Box, adapter));
  EXPECT_FALSE(adapter.MakeVisible(f.Box)) << "the search does not open a minimized box";

  mark->SetChecked(true);
  EXPECT_FALSE(f.Box->Minimized());
  EXPECT_EQ(150, f.Box->Height());
  EXPECT_LT(f.Second->Width(), f.Box->ClientWidth()) << "inside the frame and padding again";
  EXPECT_TRUE(f.First->Enabled());
  EXPECT_FALSE(f.Second->Enabled()) << "disabled by the host before";
  EXPECT_TRUE(adapter.MakeVisible(f.Box));
  // Since the count of 0 above the mark was shown, unchecked and checked; the refused resize and
  // the search adapter add nothing.
  EXPECT_EQ(3, f.StateChanges);

  // Hiding the mark while unchecked keeps both states.
  mark->SetChecked(false);
  mark->SetVisible(false);
  EXPECT_TRUE(f.Box->Minimized());
  EXPECT_FALSE(f.First->Enabled());
  // A new action first enables and expands.
  mark->SetAction(cbaNone);
  EXPECT_FALSE(f.Box->Minimized());
  EXPECT_EQ(150, f.Box->Height());
  EXPECT_TRUE(f.First->Enabled());
  EXPECT_FALSE(f.Second->Enabled());
}

TEST(GroupBox, ClickOnTheCaptionTogglesTheChildren)
{
  TBoxForm f(L"Options");
  f.Box->CheckBox()->SetAction(cbaToggleChildrenEnableState);
  f.Box->CheckBox()->SetVisible(true);
  // The mouse position is taken from the caption part's own bounds, 2 pixels in and at half
  // height, so it holds for any font size.
  const TRect part = f.Box->CaptionPart()->Bounds;
  const LPARAM at = MAKELPARAM(part.Left + 2, (part.Top + part.Bottom) / 2);
  EXPECT_EQ(crHandPoint, f.Box->GetCursor(TPoint(part.Left + 2, (part.Top + part.Bottom) / 2)));
  // A point in the body of the box, away from the caption, gives the control's ordinary cursor.
  EXPECT_EQ(f.Box->Cursor(), f.Box->GetCursor(TPoint(100, 100)));
  // Sent as window messages with client coordinates, so the control's own mouse handling is
  // covered; press and release at the same point make one click.
  f.Box->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
  f.Box->Perform(WM_LBUTTONUP, 0, at);
  EXPECT_FALSE(f.Box->CheckBox()->Checked());
  EXPECT_FALSE(f.First->Enabled());
  EXPECT_FALSE(f.Box->Minimized()) << "this action does not collapse";
  f.Box->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
  f.Box->Perform(WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(f.First->Enabled());
}

TEST(GroupBox, OlderStreamPropertiesAreRead)
{
  // Each row pairs an old mode and state with the result expected. The none mode hides the mark,
  // while an unknown mode name still shows it but gives it no action.
  struct TCase
  {
    const wchar_t* Mode;
    bool State;
    bool Visible;
    TVYRGroupBoxCheckBoxAction Action;
  } cases[] = {
      {L"msgcbNone", false, false, cbaNone},
      {L"msgcbToggleEnableState", true, true, cbaToggleChildrenEnableState},
      {L"msgcbSomethingElse", false, true, cbaNone},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    {
      // The writer buffers its output and flushes it when destroyed, so it must leave this scope
      // before the stream is rewound and read.
      TWriter writer(stream.Get());
      writer.WriteSignature();
      writer.WriteStr(L"TVYRGroupBox");
      writer.WriteStr(L"Box");
      writer.WriteStr(L"CheckBoxMode");
      writer.WriteIdent(c.Mode);
      writer.WriteStr(L"CheckBoxState");
      writer.WriteBoolean(c.State);
      // Ends the property list; the next call ends the empty list of children.
      writer.WriteListEnd();
      writer.WriteListEnd();
    }
    stream->SetPosition(0);
    TVYRGroupBox* box = New<TVYRGroupBox>(nullptr);
    TFreeGuard<TVYRGroupBox> freeBox(box);
    // Reads into the existing box, which stays owned by freeBox.
    ReadComponentFromStream(stream.Get(), box);
    EXPECT_EQ(c.Visible, box->CheckBox()->Visible()) << StringToUTF8(c.Mode);
    EXPECT_EQ(c.State, box->CheckBox()->Checked()) << StringToUTF8(c.Mode);
    EXPECT_EQ(c.Action, box->CheckBox()->Action()) << StringToUTF8(c.Mode);

    // Never written back.
    TFreeGuard<TMemoryStream> out(New<TMemoryStream>());
    WriteComponentToStream(out.Get(), box);
    const std::string bytes(static_cast<const char*>(out->Memory()), static_cast<size_t>(out->Size()));
    EXPECT_EQ(std::string::npos, bytes.find("CheckBoxMode"));
  }
}
