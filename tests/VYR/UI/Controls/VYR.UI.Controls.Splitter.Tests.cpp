// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.Splitter.h"
#include "Vcl.Forms.h"

namespace
{
// A form with a panel on the left and one on the right, each with its splitter, and a client
// panel between them. The real cursor moves, as the splitter reads it.
struct TSplitForm
{
  // The form has no owner, so the destructor has to free it. Panels and splitters are created with
  // the form as owner and go with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRPanel* Left;
  TVYRPanel* Right;
  TVYRSplitter* LeftSplitter;
  TVYRSplitter* RightSplitter;
  TSplitForm()
  {
    Form->SetBounds(60, 60, 800, 400);
    Left = Panel(alLeft);
    LeftSplitter = Splitter(Left);
    Right = Panel(alRight);
    RightSplitter = Splitter(Right);
    Panel(alClient);
    Form->Show();
    Application->ProcessMessages();
  }
  ~TSplitForm() { Form->Free(); }
  TSplitForm(const TSplitForm&) = delete;
  TSplitForm& operator=(const TSplitForm&) = delete;

  TVYRPanel* Panel(TAlign AAlign)
  {
    auto* panel = New<TVYRPanel>(Form);
    // The tests count from this width of 200. The alignment set next takes over the position and
    // the height.
    panel->SetBounds(AAlign == alRight ? 600 : 0, 0, 200, 100);
    panel->SetAlign(AAlign);
    panel->SetParent(Form);
    return panel;
  }
  TVYRSplitter* Splitter(TControl* AControl)
  {
    auto* splitter = New<TVYRSplitter>(Form);
    splitter->SetParent(Form);
    splitter->SetControl(AControl);
    return splitter;
  }
};

// The bar is 5 pixels wide, so x = 2 is its middle column. The point is in the bar's client
// coordinates.
const TPoint Grip(2, 20);

void MoveCursor(const TPoint& P)
{
  SetCursorPos(P.X, P.Y);
}

// Presses the bar, moves the cursor by each horizontal offset in turn and lets go.
void Drag(TVYRSplitter* ASplitter, std::initializer_list<int32_t> AOffsets, bool ARelease = true)
{
  // Taken once, before the press, because the bar moves along during the drag. Offsets therefore
  // count from the press and do not add up: {-20, -50} ends 50 pixels to the left, not 70.
  const TPoint start = ASplitter->ClientToScreen(Grip);
  MoveCursor(start);
  ASplitter->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Grip.X, Grip.Y));
  for (int32_t dx : AOffsets)
  {
    MoveCursor(TPoint(start.X + dx, start.Y));
    // The coordinates in the message do not follow the moving bar. The cursor set just before is
    // what decides the size.
    ASplitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(Grip.X + dx, Grip.Y));
  }
  // Without the release the drag stays open, and the caller must send WM_LBUTTONUP itself once it
  // has made its further moves.
  if (ARelease)
    ASplitter->Perform(WM_LBUTTONUP, 0, MAKELPARAM(Grip.X, Grip.Y));
}

void DoubleClick(TVYRSplitter* ASplitter)
{
  // The cursor has to start on the bar, as a test compares its position with the bar's after the
  // toggle.
  MoveCursor(ASplitter->ClientToScreen(Grip));
  ASplitter->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Grip.X, Grip.Y));
  ASplitter->Perform(WM_LBUTTONUP, 0, MAKELPARAM(Grip.X, Grip.Y));
}

TPoint CursorNow()
{
  POINT p;
  GetCursorPos(&p);
  return TPoint(p.x, p.y);
}
} // namespace

TEST(Splitter, TakesTheControlsSideAndResizesItByDragging)
{
  TSplitForm f;
  EXPECT_EQ(alLeft, f.LeftSplitter->Align());
  EXPECT_EQ(alRight, f.RightSplitter->Align()) << "the alignment follows the control";
  EXPECT_EQ(crHSplit, f.RightSplitter->Cursor());
  EXPECT_EQ(200, f.LeftSplitter->Left());
  EXPECT_EQ(f.Right->Left() - 5, f.RightSplitter->Left());
  f.LeftSplitter->SetAlign(alTop);
  EXPECT_EQ(alLeft, f.LeftSplitter->Align()) << "no other side while a control is set";

  // The left panel is 200 wide and the last offset is -50, which gives 150. The stop at -20 is
  // only passed through.
  Drag(f.LeftSplitter, {-20, -50});
  EXPECT_EQ(150, f.Left->Width());
  EXPECT_EQ(150, f.LeftSplitter->Left()) << "the bar stays at the control's edge";
  // On the right side the sign turns round: 200 - (-50) = 250.
  Drag(f.RightSplitter, {-50});
  EXPECT_EQ(250, f.Right->Width()) << "a right-aligned control grows to the left";
  EXPECT_FALSE(f.LeftSplitter->Dragging());

  // A vertical control gives the vertical orientation.
  f.Left->SetAlign(alTop);
  // The control's alignment was changed behind the splitter, and the refresh makes it take the new
  // side before it is checked.
  f.LeftSplitter->Refresh();
  EXPECT_EQ(alTop, f.LeftSplitter->Align());
  EXPECT_TRUE(f.LeftSplitter->ViewInfo()->InheritsFrom(TVYRSplitterVerticalViewInfo::StaticClass()));
  EXPECT_EQ(crVSplit, f.LeftSplitter->Cursor());
  EXPECT_EQ(f.Left->Top() + f.Left->Height(), f.LeftSplitter->Top());
}

TEST(Splitter, DraggedBelowZeroCollapsesAndADoubleClickRestores)
{
  TSplitForm f;
  // The first move leaves 200 - 150 = 50, the second asks for 200 - 250 = -50 and so collapses the
  // panel. The 50 in between is the width that must be remembered.
  Drag(f.LeftSplitter, {-150, -250});
  EXPECT_FALSE(f.Left->Visible()) << "collapsed";
  // A hidden panel takes no room in the alignment, so the bar slides to the form's edge.
  EXPECT_EQ(0, f.LeftSplitter->Left());

  DoubleClick(f.LeftSplitter);
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(50, f.Left->Width()) << "the width just before it was collapsed, not at the drag's start";
  EXPECT_EQ(50, f.LeftSplitter->Left());
  EXPECT_EQ(Text(f.LeftSplitter->ClientToScreen(Grip)), Text(CursorNow())) << "the pointer stays on the bar";
  EXPECT_FALSE(f.LeftSplitter->Dragging()) << "a double click starts no drag";

  // Dragging a collapsed control open shows it again at the size the drag gives.
  DoubleClick(f.LeftSplitter);
  EXPECT_FALSE(f.Left->Visible());
  // The drag starts from the collapsed size of 0, so the offsets are the widths themselves and the
  // last one, 30, stays.
  Drag(f.LeftSplitter, {10, 30});
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(30, f.Left->Width());

  // Collapsed, moved to the other side of the same orientation: the next toggle brings it back
  // at the remembered width.
  f.Left->SetWidth(120);
  f.LeftSplitter->Toggle();
  ASSERT_FALSE(f.Left->Visible());
  f.Left->SetAlign(alRight);
  f.LeftSplitter->Refresh();
  EXPECT_EQ(alRight, f.LeftSplitter->Align());
  f.LeftSplitter->Toggle();
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(120, f.Left->Width());
}

TEST(Splitter, WithoutToggleTheControlStopsAtItsMinimum)
{
  TSplitForm f;
  f.LeftSplitter->SetCanToggle(false);
  // The drag asks for 200 - 300 = -100. With the toggle forbidden that stops at 0, and the panel
  // counts as visible although it has no width.
  Drag(f.LeftSplitter, {-300});
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(0, f.Left->Width());
  DoubleClick(f.LeftSplitter);
  EXPECT_TRUE(f.Left->Visible()) << "a double click does nothing";

  f.Right->Constraints()->SetMinWidth(40);
  f.RightSplitter->SetCanToggle(false);
  // Dragging the right bar to the right shrinks its panel: 200 - 300 = -100 is raised to the
  // minimum width of 40.
  Drag(f.RightSplitter, {300});
  EXPECT_EQ(40, f.Right->Width());

  // Forbidding the toggle of a collapsed control shows it again.
  f.LeftSplitter->SetCanToggle(true);
  // The panel is still 0 wide from the drag above. It gets its new width while detached, and the
  // splitter is then linked to a panel of 100.
  f.LeftSplitter->SetControl(nullptr);
  f.Left->SetWidth(100);
  f.LeftSplitter->SetControl(f.Left);
  f.LeftSplitter->Toggle();
  EXPECT_FALSE(f.Left->Visible());
  f.LeftSplitter->SetCanToggle(false);
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(100, f.Left->Width());
}

TEST(Splitter, MaximumHoldsTheBarAtTheControlsEdge)
{
  TSplitForm f;
  f.Left->Constraints()->SetMaxWidth(300);
  const TPoint start = f.LeftSplitter->ClientToScreen(Grip);
  // 200 + 150 = 350 is cut to the maximum of 300. The button stays down, so the moves below
  // continue the same drag.
  Drag(f.LeftSplitter, {150}, false);
  EXPECT_EQ(300, f.Left->Width());
  EXPECT_EQ(300, f.LeftSplitter->Left());
  // The mouse is 50 pixels past the edge; coming back 30 of them changes nothing.
  MoveCursor(TPoint(start.X + 120, start.Y));
  // The position in the message is 0, as the splitter goes by the cursor. At +120 the drag asks
  // for 320, still above the maximum.
  f.LeftSplitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, 0);
  EXPECT_EQ(300, f.Left->Width());
  // 200 + 80 = 280 is below the maximum again, so the panel follows the mouse from here.
  MoveCursor(TPoint(start.X + 80, start.Y));
  f.LeftSplitter->Perform(WM_MOUSEMOVE, MK_LBUTTON, 0);
  EXPECT_EQ(280, f.Left->Width());
  f.LeftSplitter->Perform(WM_LBUTTONUP, 0, 0);
}

TEST(Splitter, SettingsAreStoredAtNinetySixDpi)
{
  // The file object is declared outside the block, so the values outlive the form that wrote them.
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  {
    TSplitForm f;
    f.Left->SetWidth(300);
    // At 144 DPI the factor to 96 is 1.5, so the width of 300 is written as 200 and the stored
    // size of 150 as 100.
    f.LeftSplitter->SetCurrentPPI(144);
    f.LeftSplitter->ViewInfo()->SetStoredSize(150);
    f.LeftSplitter->ConfigSave(ini.Get(), L"Layout", L"Left.");
  }
  EXPECT_EQ(200, ini->ReadInteger(L"Layout", L"Left.Value", 0));
  EXPECT_EQ(100, ini->ReadInteger(L"Layout", L"Left.StoredSize", 0));
  EXPECT_TRUE(ini->ReadBool(L"Layout", L"Left.Visible", false));

  TSplitForm g;
  // The saved state was visible. Turning it off makes the load collapse the panel while it still
  // takes over the width of 200.
  ini->WriteBool(L"Layout", L"Left.Visible", false);
  g.LeftSplitter->ConfigLoad(ini.Get(), L"Layout", L"Left.");
  EXPECT_EQ(200, g.Left->Width());
  EXPECT_FALSE(g.Left->Visible());
  EXPECT_EQ(100, g.LeftSplitter->ViewInfo()->StoredSize());
  // Showing the panel again uses the stored size of 100, not the width of 200 it had when it was
  // hidden.
  g.LeftSplitter->Toggle();
  EXPECT_EQ(100, g.Left->Width()) << "the stored size comes back";

  // Without a value key the size stays; the visibility defaults to the control's.
  TFreeGuard<TVYRIniFile> partial(New<TVYRIniFile>());
  g.LeftSplitter->ConfigLoad(partial.Get(), L"Layout", L"Left.");
  EXPECT_TRUE(g.Left->Visible());
  EXPECT_EQ(100, g.Left->Width());
}

TEST(Splitter, WithoutAControlNothingHappens)
{
  TSplitForm f;
  f.LeftSplitter->SetControl(nullptr);
  f.LeftSplitter->SetLeft(400);
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  f.LeftSplitter->ConfigSave(ini.Get(), L"Layout", L"Left.");
  EXPECT_TRUE(ini->IsEmpty());
  // There is now a width to load, so a splitter that wrongly touched the panel would show up in
  // the final check for 200.
  ini->WriteInteger(L"Layout", L"Left.Value", 20);
  f.LeftSplitter->ConfigLoad(ini.Get(), L"Layout", L"Left.");
  f.LeftSplitter->Toggle();
  DoubleClick(f.LeftSplitter);
  Drag(f.LeftSplitter, {-40});
  EXPECT_FALSE(f.LeftSplitter->Dragging());
  EXPECT_TRUE(f.Left->Visible());
  EXPECT_EQ(200, f.Left->Width());

  // Freeing the control clears the link.
  EXPECT_EQ(f.Right, f.RightSplitter->Control());
  // A component freed early leaves its owner's list, so the form does not free the panel a second
  // time.
  f.Right->Free();
  EXPECT_EQ(nullptr, f.RightSplitter->Control());
  // This passes if the drag does not reach for the freed panel.
  Drag(f.RightSplitter, {-40});
}
