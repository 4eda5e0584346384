// Test resource: desktop
#include "DrawnPixels.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Dialogs.FontPicker.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <cwctype>
#include <set>

namespace
{
// Gives nullptr when the window's control is of another class or there is no control at all,
// because dynamic_cast passes a null on. The modal tests check the result before they touch the
// dialog.
TVYRFontPickerDialog* FontDialogOf(const TModalWindow& AWindow)
{
  return dynamic_cast<TVYRFontPickerDialog*>(FindControl(AWindow.Handle));
}

// Folds one character at a time in the function's own copy, so the caller's string keeps its case.
// The test on the name list compares these folded copies to find names that differ in case alone.
String Lower(String S)
{
  for (Char& c : S)
    c = static_cast<Char>(std::towlower(c));
  return S;
}

// The caller owns the new font and has to free it; the tests here hand it straight to a
// TFreeGuard. A negative ASize is passed on with its sign.
TFont* NewFont(const String& AName, int32_t ASize)
{
  TFont* font = New<TFont>();
  font->SetName(AName);
  font->SetSize(ASize);
  return font;
}
} // namespace

TEST(FontPickerDialogSetUp, LayoutListsAndCaption)
{
  TFreeGuard<TFont> font(NewFont(L"Tahoma", 10));
  TFreeGuard<TVYRFontPickerDialog> dialog(New<TVYRFontPickerDialog>(nullptr));
  dialog->Initialize(font.Get(), nullptr);
  dialog->PlaceAndFit();
  EXPECT_EQ("Font", U8(dialog->Caption()));
  EXPECT_FALSE(dialog->ButtonApply()->Visible());
  EXPECT_EQ(276, dialog->NameEdit()->Width());
  EXPECT_EQ(96, dialog->SizeEdit()->Width());
  EXPECT_EQ(260, dialog->NameList()->Height());
  EXPECT_EQ(260, dialog->SizeList()->Height());
  EXPECT_EQ(25, dialog->Panel()->Height());
  EXPECT_EQ(72, dialog->Preview()->Height());
  EXPECT_EQ(dialog->NameEdit()->BoundsRect().Right + 6, dialog->SizeEdit()->Left());
  EXPECT_EQ(dialog->NameEdit()->BoundsRect().Bottom + 6, dialog->NameList()->Top());
  EXPECT_EQ(dialog->NameList()->BoundsRect().Bottom + 6, dialog->Panel()->Top());
  EXPECT_EQ(dialog->Panel()->BoundsRect().Bottom + 6, dialog->Preview()->Top());
  EXPECT_EQ(dialog->SizeList()->BoundsRect().Right, dialog->Preview()->BoundsRect().Right);

  // The sizes in order, "9" before "10".
  TVYRTreeListNode* sizes = dialog->SizeList()->RootNode();
  // An assertion that ends the test, since the loop below reads one row for each entry of
  // FontSizeValues and needs those rows to exist.
  ASSERT_EQ(16, sizes->ChildrenCount());
  for (int32_t i = 0; i < FontSizeValueCount; ++i)
    EXPECT_EQ(IntToStr(FontSizeValues[i]), sizes->Children(i)->Values(0));

  // The installed names: no vertical faces, none twice.
  TVYRTreeListNode* names = dialog->NameList()->RootNode();
  ASSERT_GT(names->ChildrenCount(), 0);
  std::set<String> seen;
  for (int32_t i = 0; i < names->ChildrenCount(); ++i)
  {
    const String name = names->Children(i)->Values(0);
    // An empty name is compared as a blank, so name[0] is not read from an empty string.
    EXPECT_NE(L'@', name.empty() ? L' ' : name[0]) << U8(name);
    // insert reports false in second when the folded name is already in the set, so "Arial"
    // followed by "ARIAL" would fail here.
    EXPECT_TRUE(seen.insert(Lower(name)).second) << U8(name);
  }

  // Typed in another case, the name finds its row.
  dialog->NameEdit()->SetText(L"tahoma");
  // Checked first because the next line reads through the focused node.
  ASSERT_NE(nullptr, dialog->NameList()->FocusedNode());
  EXPECT_EQ("Tahoma", U8(dialog->NameList()->FocusedNode()->Values(0)));
  dialog->SizeEdit()->SetText(L"12");
  ASSERT_NE(nullptr, dialog->SizeList()->FocusedNode());
  EXPECT_EQ("12", U8(dialog->SizeList()->FocusedNode()->Values(0)));
}

// The colour button shows a swatch of the font's colour.
TEST(FontPickerDialogSetUp, TheColourButtonShowsTheFontsColour)
{
  // Black (a font's usual colour, also as the system's text colour) filled through GDI gives
  // pixels that are all 0, which a picture reads as fully transparent.
  for (const TColor color : {TColor(clRed), TColor(clBlack), TColor(clWindowText)})
  {
    SCOPED_TRACE(color);
    TFreeGuard<TFont> font(NewFont(L"Tahoma", 10));
    font->SetColor(color);
    TFreeGuard<TVYRFontPickerDialog> dialog(New<TVYRFontPickerDialog>(nullptr));
    dialog->Initialize(font.Get(), nullptr);
    dialog->PlaceAndFit();
    dialog->Show();
    Application->ProcessMessages();
    TVYRButton* button = dialog->ColorButton();
    const std::vector<uint32_t> drawn = Pixels(button->Width(), button->Height(), [&](TCanvas* ACanvas) {
      button->PaintTo(ACanvas->Handle(), 0, 0);
    });
    // The alpha byte is masked off here and in the count below. A pixel drawn with alpha 0
    // therefore still matches by its red, green and blue.
    const uint32_t rgb = TVYRPixel32::Create(color, 255).Value() & 0xFFFFFFu;
    const auto swatch = std::count_if(drawn.begin(), drawn.end(), [&](uint32_t P) { return (P & 0xFFFFFFu) == rgb; });
    // 64 pixels is the area of an 8 by 8 square, enough to tell a filled swatch from a few stray
    // pixels of the same colour.
    EXPECT_GE(swatch, 64) << "pixels of the font's colour on the button";
  }
}

TEST(FontPickerDialogSetUp, SizeKeepsItsSignAndReadsBadTextAsZero)
{
  struct
  {
    int32_t Start;
    const wchar_t* Typed;
    int32_t Saved;
  } const cases[] = {
      {-12, L"14", -14}, // a pixel height stays one
      {10, L"14", 14},
      {0, L"14", 14}, // the default size edits as a positive size
      {10, L"x", 0},
  };
  for (const auto& c : cases)
  {
    TFreeGuard<TFont> font(NewFont(L"Tahoma", c.Start));
    TFreeGuard<TVYRFontPickerDialog> dialog(New<TVYRFontPickerDialog>(nullptr));
    dialog->Initialize(font.Get(), nullptr);
    // The box shows the size without its sign: -12 appears as "12". The sign has to be remembered
    // apart from the text, which is why typing 14 saves -14 in the first case.
    EXPECT_EQ(IntToStr(std::abs(c.Start)), dialog->SizeEdit()->Text());
    dialog->SizeEdit()->SetText(c.Typed);
    // Saved into a fresh font, so the size read back comes from SaveTo and not from the font the
    // dialog was opened with.
    TFreeGuard<TFont> saved(New<TFont>());
    dialog->SaveTo(saved.Get());
    EXPECT_EQ(c.Saved, saved->Size()) << c.Start << " " << U8(c.Typed);
  }
}

TEST(FontPickerDialogModal, WithoutAProcedureOnlyOkChangesTheFont)
{
  TFreeGuard<TFont> font(NewFont(L"Tahoma", 10));
  {
    // The answerer has to exist before Execute is called, because Execute does not return until
    // the modal window is closed. The lambda does its work while that window is open.
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      if (TVYRFontPickerDialog* dialog = FontDialogOf(AWindow))
        dialog->SizeEdit()->SetText(L"20");
      // Sent outside the check above, so a window that is not the font dialog gets the key too and
      // does not stay open for want of an answer.
      AWindow.Key(VK_ESCAPE);
    });
    EXPECT_FALSE(TVYRFontPickerDialog::Execute(font.Get()));
    EXPECT_TRUE(answerer.Answered());
    EXPECT_EQ("Font", U8(answerer.Seen().Caption));
  }
  // The 20 typed before Escape was dropped.
  EXPECT_EQ(10, font->Size());
  {
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      if (TVYRFontPickerDialog* dialog = FontDialogOf(AWindow))
      {
        dialog->SizeEdit()->SetText(L"20");
        // Box 0 is the bold one, as the check for fsBold at the end shows.
        dialog->StyleBoxes(0)->SetChecked(true);
      }
      AWindow.Key(VK_RETURN);
    });
    EXPECT_TRUE(TVYRFontPickerDialog::Execute(font.Get()));
  }
  EXPECT_EQ(20, font->Size());
  EXPECT_TRUE(font->Style().Contains(fsBold));
}

TEST(FontPickerDialogModal, CancelAfterApplyRestoresTheFontAndCallsAgain)
{
  TFreeGuard<TFont> font(NewFont(L"Tahoma", 10));
  std::vector<int32_t> applied;
  TModalAnswerer answerer([&](const TModalWindow& AWindow) {
    TVYRFontPickerDialog* dialog = FontDialogOf(AWindow);
    if (!dialog)
      return;
    dialog->SizeEdit()->SetText(L"16");
    // Apply writes 16 to the caller's font while the dialog is still open. The Escape that follows
    // then has something to undo.
    dialog->ButtonApply()->Click();
    AWindow.Key(VK_ESCAPE);
  });
  // The callback notes the size the font has at the moment of the call, so the list records both
  // the order of the calls and what the font held each time.
  EXPECT_FALSE(TVYRFontPickerDialog::Execute(font.Get(), nullptr, [&] { applied.push_back(font->Size()); }));
  EXPECT_TRUE(answerer.Answered());
  // 16 comes from Apply. 10 comes from the cancel, which puts the old size back before it calls,
  // or the second entry would be 16 as well.
  EXPECT_EQ((std::vector<int32_t>{16, 10}), applied);
  EXPECT_EQ(10, font->Size());
}
