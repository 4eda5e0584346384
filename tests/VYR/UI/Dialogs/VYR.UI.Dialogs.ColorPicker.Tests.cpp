// Test resource: desktop
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Dialogs.ColorPicker.h"
#include "Vcl.Forms.h"

#include <vector>

namespace
{
// FindControl maps the window handle back to its VCL control, and the cast gives null when that
// control is not a colour picker dialog. Callers test the result before they use it.
TVYRColorPickerDialog* DialogOf(const TModalWindow& AWindow)
{
  return dynamic_cast<TVYRColorPickerDialog*>(FindControl(AWindow.Handle));
}

// The dialog's close box.
void CloseBox(const TModalWindow& AWindow)
{
  // Posted, not sent: the call returns at once, so the answering callback can finish before the
  // dialog starts to close.
  PostMessageW(AWindow.Handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}
} // namespace

TEST(ColorPickerDialogSetUp, PaletteButtonsAndAlphaFollowInitialize)
{
  TAlphaColor color = 0x80336699;
  {
    TFreeGuard<TVYRColorPickerDialog> dialog(New<TVYRColorPickerDialog>(nullptr));
    // The dialog is set up without ever being shown. It keeps hold of the variable color, not just
    // its value: DoApply below writes the choice back into it.
    dialog->Initialize(true, color, nullptr);
    TVYRColorPalette* palette = dialog->Palette();
    // An assertion, since the lines below index up to StandardColorPaletteCount; a shorter palette
    // has to end the test here.
    ASSERT_EQ(StandardColorPaletteCount + 1, palette->Items()->Count());
    for (int32_t i = 0; i < StandardColorPaletteCount; ++i)
      EXPECT_EQ(StandardColorPalette[i], palette->Items()->Items(i)->Color());
    EXPECT_EQ(0u, palette->Items()->Items(StandardColorPaletteCount)->Color()) << "none comes last";
    EXPECT_EQ(24, palette->OptionsView()->CellSize());
    EXPECT_EQ(2, palette->OptionsView()->CellSpacing());
    EXPECT_EQ(4, palette->OptionsView()->StyleOfficeTintCount());
    EXPECT_FALSE(dialog->ButtonApply()->Visible()) << "no apply procedure, no Apply";
    EXPECT_EQ(0x80336699u, dialog->Picker()->Color());
    EXPECT_TRUE(dialog->Picker()->Options()->AllowEditAlpha());
    EXPECT_FALSE(dialog->HasChanges());

    // The none swatch: black at alpha 0 in the picker, and 0 back on apply.
    palette->SetColor(0);
    TVYRColorPickerColorInfo* info = dialog->Picker()->SubClass()->ColorInfo();
    EXPECT_EQ(0.0f, info->H());
    EXPECT_EQ(0.0f, info->S());
    EXPECT_EQ(0.0f, info->L());
    EXPECT_EQ(0, info->Alpha());
    EXPECT_TRUE(dialog->HasChanges());
    dialog->DoApply(nullptr);
    // The variable started as 0x80336699, so the 0 can only have been written by DoApply.
    EXPECT_EQ(0u, color);
  }
  {
    // The block above left the variable at 0, so it needs a real colour again before the next
    // dialog starts from it.
    color = 0xFF336699;
    TFreeGuard<TVYRColorPickerDialog> dialog(New<TVYRColorPickerDialog>(nullptr));
    // The apply procedure does nothing; handing one over is enough to make Apply visible.
    dialog->Initialize(false, color, [] {});
    EXPECT_TRUE(dialog->ButtonApply()->Visible());
    TVYRColorPickerViewInfo* view = dialog->Picker()->SubClass()->PickerViewInfo();
    EXPECT_EQ(nullptr, view->AlphaSliderCell());
    EXPECT_EQ(nullptr, view->SpinEditCells(cpccA));
    // Without alpha the hex code is two digits each for red, green and blue, so six in all.
    EXPECT_EQ(6, view->HexCodeCell()->HexEdit()->MaxLength());
    // The palette follows the picker and marks the matching swatch.
    dialog->Picker()->SetColor(StandardColorPalette[3]);
    EXPECT_EQ(StandardColorPalette[3], dialog->Palette()->Color());
    dialog->Palette()->SetColor(0);
    dialog->DoApply(nullptr);
    EXPECT_EQ(0u, color) << "none stays 0 also without alpha";
  }
}

TEST(ColorPickerDialogModal, CancelledQueryReturnsTheGivenColourUnderTheDefaultCaption)
{
  String caption;
  bool autoSize = false;
  TRect client, fitted;
  // ExecuteQuery blocks until the dialog closes, so the answerer must exist before the call. Its
  // callback copies what it sees into locals, which are checked once the call has returned.
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    caption = AWindow.Caption;
    if (TVYRColorPickerDialog* dialog = DialogOf(AWindow))
    {
      // The dialog is fitted to its content on showing: the panel and, below it, the button
      // row, with the padding of 7 round them (AutoSize stays off).
      autoSize = dialog->AutoSize();
      client = dialog->GetClientRect();
      // Cancel is taken as the bottom right corner of the content. If its right edge were at 300,
      // the client area would have to be 307 wide.
      fitted = TRect(0, 0, dialog->ButtonCancel()->BoundsRect().Right + 7, dialog->ButtonCancel()->BoundsRect().Bottom + 7);
      // A different colour is picked before Escape, so getting 0xFF336699 back shows that the
      // choice was dropped.
      dialog->Picker()->SetColor(0xFF00FF00);
    }
    AWindow.Key(VK_ESCAPE);
  });
  EXPECT_EQ(0xFF336699u, TVYRColorPickerDialog::ExecuteQuery(0xFF336699, nullptr, String()));
  EXPECT_TRUE(answerer.Answered());
  EXPECT_FALSE(answerer.TimedOut());
  EXPECT_EQ("Color", U8(caption));
  EXPECT_FALSE(autoSize);
  EXPECT_EQ(Text(fitted), Text(client));
}

TEST(ColorPickerDialogModal, ApplyPreviewsAndACancelPutsTheStartingColourBack)
{
  const TAlphaColor start = 0xFF336699;
  TAlphaColor color = start;
  std::vector<TAlphaColor> applied;
  bool applyVisible = false;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    TVYRColorPickerDialog* dialog = DialogOf(AWindow);
    if (!dialog)
      return;
    applyVisible = dialog->ButtonApply()->Visible();
    dialog->Picker()->SetColor(0xFF00FF00);
    dialog->ButtonApply()->Click();
    CloseBox(AWindow);
  });
  // The apply procedure records the variable itself, so each entry in applied shows what color
  // held at the moment of that call.
  EXPECT_FALSE(TVYRColorPickerDialog::Execute(color, true, nullptr, L"Preview", [&] { applied.push_back(color); }));
  EXPECT_TRUE(answerer.Answered());
  EXPECT_TRUE(applyVisible);
  // Apply with the variable already set, then once more after the cancel, with the start.
  EXPECT_EQ((std::vector<TAlphaColor>{0xFF00FF00, start}), applied);
  EXPECT_EQ(start, color);
}

TEST(ColorPickerDialogModal, TColorFormReturnsTheColourWithoutAlpha)
{
  // TColor keeps its bytes as 00BBGGRR, so this is red 0x33, green 0x66 and blue 0x99.
  TColor color = TColor(0x00996633);
  // Starts as the opposite of what is expected, so a callback that never reached the dialog fails
  // the check.
  bool alphaShown = true;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    TVYRColorPickerDialog* dialog = DialogOf(AWindow);
    if (!dialog)
      return;
    alphaShown = dialog->Picker()->Options()->AllowEditAlpha();
    dialog->Picker()->SetColor(0x80FF0000);
    AWindow.Key(VK_RETURN);
  });
  ASSERT_TRUE(TVYRColorPickerDialog::Execute(color));
  EXPECT_FALSE(alphaShown);
  // The picker's 0x80FF0000 is alpha 0x80 and full red. Dropping the alpha and moving red to the
  // lowest byte gives 0x0000FF.
  EXPECT_EQ(TColor(0x0000FF), color);
}

TEST(ColorButton, SwatchFillsTheContentOrStandsSquareAtTheRight)
{
  TForm* form = New<TForm>(nullptr, 0);
  // The form owns the button made below, so freeing the form frees both.
  TFreeGuard<TForm> free(form);
  TVYRColorButton* button = New<TVYRColorButton>(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 160, 25);
  TVYRColorButtonSubClass* sub = button->ColorSubClass();
  EXPECT_EQ(taLeftJustify, button->Alignment());
  button->SetCaption(L"");
  EXPECT_EQ(sub->FocusRect.Left + 1, sub->SwatchRect.Left);
  EXPECT_EQ(sub->FocusRect.Right - 1, sub->SwatchRect.Right);
  // Tells a swatch stretched over the content from a square one, whose width would equal its
  // height.
  EXPECT_EQ(sub->SwatchRect.Width() > sub->SwatchRect.Height() * 3, true) << "the whole content";
  button->SetCaption(L"Text colour");
  EXPECT_EQ(sub->SwatchRect.Height(), sub->SwatchRect.Width());
  EXPECT_EQ(sub->FocusRect.Right - 1, sub->SwatchRect.Right);
  // The caption's room ends 5 px before the swatch (the text rectangle keeps 1 px inside it).
  EXPECT_EQ(sub->SwatchRect.Left - 5, sub->TextRect.Right + 1);
}

TEST(ColorButton, OnlyAConfirmedChoiceTakesTheColourAndClicks)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TVYRColorButton* button = New<TVYRColorButton>(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 160, 25);
  button->SetCaption(L"Fill");
  button->SetColor(0xFF336699);
  form->Show();
  int32_t clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  {
    // The block ends this answerer before the next one is made, so each click is answered by its
    // own callback.
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      if (TVYRColorPickerDialog* dialog = DialogOf(AWindow))
        dialog->Picker()->SetColor(0xFF00FF00);
      AWindow.Key(VK_ESCAPE);
    });
    button->Click();
    EXPECT_TRUE(answerer.Answered());
    EXPECT_EQ("Fill", U8(answerer.Seen().Caption)) << "the button's caption";
  }
  EXPECT_EQ(0xFF336699u, button->Color());
  EXPECT_EQ(0, clicks);
  {
    TAlphaColor seenInClick = 0;
    // The colour is read inside the handler because once Click has returned, the order of setting
    // and notifying can no longer be seen. The count goes on from 0, so 1 means that only the
    // confirmed choice clicked.
    button->OnClick = [&](TObject*) {
      ++clicks;
      seenInClick = button->Color();
    };
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      if (TVYRColorPickerDialog* dialog = DialogOf(AWindow))
        dialog->Picker()->SetColor(0x8000FF00);
      AWindow.Key(VK_RETURN);
    });
    button->Click();
    EXPECT_TRUE(answerer.Answered());
    EXPECT_EQ(1, clicks);
    EXPECT_EQ(0x8000FF00u, seenInClick) << "the colour is set before OnClick";
  }
  EXPECT_EQ(0x8000FF00u, button->Color());
}
