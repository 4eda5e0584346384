// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.ImageComboBox.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.UI.Insight.Registry.h"
#include "Vcl.Forms.h"

#include <string>
#include <vector>

namespace
{
// A shown form with an image combo box over three items.
struct TImageComboScope
{
  // The form has no owner, so the destructor must free it. The combo is created with the form as
  // owner and goes with it.
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRImageComboBox* Combo;
  std::vector<std::string> Log;
  TImageComboScope()
  {
    Form->SetBounds(100, 100, 420, 300);
    Combo = New<TVYRImageComboBox>(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 200, Combo->Height());
    Combo->Items()->Add(L"Red", 0);
    Combo->Items()->Add(L"Green", 1);
    Combo->Items()->Add(L"Blue", 2);
    // Both handlers capture this, so the scope must stay where it was built. They append to one
    // log, which lets a test check the order of the events as well as their number. Log is a
    // member and outlives the destructor's body, so an event raised while the form is being freed
    // still finds it.
    Combo->OnChange = [this](TObject*) { Log.push_back("change"); };
    Combo->OnSelect = [this](TObject*) { Log.push_back("select " + std::to_string(Combo->ItemIndex())); };
    Form->Show();
    Application->ProcessMessages();
  }
  ~TImageComboScope()
  {
    // Tests send button messages to the combo, so a mouse capture still held is given up before
    // its window goes.
    ReleaseCapture();
    Form->Free();
    PumpFor(0);
  }
};
} // namespace

// Deleting the selected item at the end moves the selection to the item before it: of indexes 0 to
// 2, deleting 2 leaves 1, Green.
TEST(ImageComboBox, DeletingTheSelectedLastItemSelectsTheNewLast)
{
  TImageComboScope scope;
  scope.Combo->SetItemIndex(2);
  EXPECT_EQ(L"Blue", scope.Combo->Text());
  EXPECT_EQ(scope.Combo->Items()->Items(2), scope.Combo->SelectedItem());
  // Drops what selecting Blue may have logged, so entry 0 below belongs to the deletion.
  scope.Log.clear();
  scope.Combo->Items()->Delete(2);
  EXPECT_EQ(1, scope.Combo->ItemIndex());
  EXPECT_EQ(L"Green", scope.Combo->Text());
  // An assertion, because the next lines index the log. It allows further entries after the first
  // two.
  ASSERT_GE(scope.Log.size(), 2u);
  EXPECT_EQ("select 1", scope.Log[0]);
  EXPECT_EQ("change", scope.Log[1]);

  scope.Combo->Items()->Clear();
  EXPECT_EQ(-1, scope.Combo->ItemIndex());
  EXPECT_EQ(L"", scope.Combo->Text());
  EXPECT_EQ(nullptr, scope.Combo->SelectedItem());
}

TEST(ImageComboBox, TheTextStandsBesideTheImageAtTheControlsDpi)
{
  TImageComboScope scope;
  // Without images the text starts where the image would.
  EXPECT_EQ(0, scope.Combo->ImageRect().Width());
  EXPECT_EQ(scope.Combo->ImageRect().Left, scope.Combo->TextRect().Left);

  auto* images = New<TVYRImageList>(scope.Form);
  images->SetScalable(true);
  images->SetSize(16, 16);
  scope.Combo->SetImages(images);
  // 144 DPI is 1.5 times 96, so the 16 pixel image becomes 24 and the 2 pixel gap before the text
  // becomes 3.
  scope.Form->ScaleForPPI(144);
  const TRect image = scope.Combo->ImageRect();
  EXPECT_EQ(24, image.Width());
  EXPECT_EQ(24, image.Height());
  EXPECT_EQ(image.Right + 3, scope.Combo->TextRect().Left);
  // Centred in the text area's height.
  const TRect area = scope.Combo->TVYRBasicComboBox::TextRect();
  // The spare height above and below may differ by one pixel when it is odd.
  EXPECT_LE(std::abs((image.Top - area.Top) - (area.Bottom - image.Bottom)), 1);

  // A click on the image opens the list.
  scope.Combo->SetItemIndex(0);
  // The middle of the image in client coordinates, as the button messages expect.
  const TPoint p((image.Left + image.Right) / 2, (image.Top + image.Bottom) / 2);
  SendMessageW(scope.Combo->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  SendMessageW(scope.Combo->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  ASSERT_TRUE(scope.Combo->DroppedDown());
  auto* popup = dynamic_cast<TVYRImageComboBoxDropDown*>(scope.Combo->ListPopup());
  ASSERT_NE(nullptr, popup);
  EXPECT_EQ(images, popup->List()->OptionsView()->Nodes()->Images());
  EXPECT_EQ(2, popup->List()->RootNode()->Children(2)->ImageIndex());
  // The focused row follows the combo's item index, which was set to 0 before the click.
  EXPECT_EQ(popup->List()->RootNode()->Children(0), popup->List()->FocusedNode());
  // The list's rows set the text 2 px (at the list's DPI) right of the image, as the closed box
  // does, not the 5 px a tree list leaves after a row's elements.
  TVYRTreeListNodeViewInfo* row = popup->List()->SubClass()->ContentViewInfo()->NodeViewInfo();
  // The row's view info is set to the node for Green first, so the rectangles read below are that
  // node's.
  row->Initialize(popup->List()->RootNode()->Children(1));
  // The expected sizes use the list's own DPI, not the 144 the form was scaled to.
  const int32_t dpi = popup->List()->SubClass()->CurrentDpi();
  ASSERT_EQ(dpiApply(16, dpi), row->ImageRect().Width());
  EXPECT_EQ(row->ImageRect().Right + dpiApply(2, dpi), row->GetCellRect(0).Left + row->GetCellTextExtends(nullptr).Left);
  scope.Combo->SetDroppedDown(false);

  // The freed list leaves no image gap.
  images->Free();
  EXPECT_EQ(nullptr, scope.Combo->Images());
  EXPECT_EQ(0, scope.Combo->ImageRect().Width());
  EXPECT_EQ(scope.Combo->ImageRect().Left, scope.Combo->TextRect().Left);
}

// Both walks give three texts in item order. After Green is selected, the combo's own text would
// show up as a second Green if it were collected too.
TEST(ImageComboBoxInsight, OneCandidatePerItemAndTheTextOnlyWithoutASelection)
{
  TImageComboScope scope;
  auto walk = [&] {
    TVYRUIInsightCandidates candidates;
    TVYRUIInsightSearchQueueBuilder builder(&candidates);
    builder.Add(scope.Combo);
    std::vector<String> texts;
    for (int32_t i = 0; i < candidates.Count(); ++i)
      texts.push_back(candidates.Items(i)->Text());
    return texts;
  };
  EXPECT_EQ((std::vector<String>{L"Red", L"Green", L"Blue"}), walk());
  scope.Combo->SetItemIndex(1);
  EXPECT_EQ((std::vector<String>{L"Red", L"Green", L"Blue"}), walk()) << "a selected item's text is no caption";
}
