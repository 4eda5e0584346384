// Test resource: desktop
#include "TestUtils.h"
#include "EditForms.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.Forms.h"
#include "Vcl.Mask.h"

// Drives a masked edit with typed characters, keys, set text and pasted text, and compares what it
// shows with what it hands out. EditText shows the blank character in open positions, while Text
// gives spaces there and can leave the literals out. Within a test, the caret and text left by one
// step are where the next one starts, so the order of the steps matters.
TEST(StdMaskEdit, TypingFillsTheMaskPositionsAndSkipsLiterals)
{
  TEditForm<TCustomMaskEdit> scope;
  TCustomMaskEdit* edit = scope.Edit;
  edit->SetEditMask(L"0000.00.00 00:00:00;1;_");
  EXPECT_TRUE(edit->IsMasked());
  EXPECT_EQ("____.__.__ __:__:__", U8(edit->EditText()));
  EXPECT_EQ("    .  .     :  :  ", U8(edit->Text()));
  EXPECT_FALSE(edit->IsComplete());

  edit->SetSelStart(0);
  // Letters do not fit digit positions; digits overwrite and pass the literals.
  TypeText(edit, L"20x24");
  EXPECT_EQ("2024.__.__ __:__:__", U8(edit->EditText()));
  EXPECT_EQ(5, edit->SelStart()) << "the caret passed the literal";
  TypeText(edit, L".0");
  EXPECT_EQ("2024.0_.__ __:__:__", U8(edit->EditText())) << "a typed literal passes its own place";

  // Backspace and Delete put the blank back and keep the length.
  TypeKey(edit, VK_BACK, L'\b');
  EXPECT_EQ("2024.__.__ __:__:__", U8(edit->EditText()));
  EXPECT_EQ(5, edit->SelStart());
  TypeKey(edit, VK_BACK, L'\b');
  // The caret stood at 5, just behind the literal at 4, so this Backspace passes the dot and
  // blanks the digit at 3.
  EXPECT_EQ("202_.__.__ __:__:__", U8(edit->EditText()));
  edit->SetSelStart(0);
  TypeKey(edit, VK_DELETE, 0);
  EXPECT_EQ("_02_.__.__ __:__:__", U8(edit->EditText()));
  EXPECT_EQ(0, edit->SelStart());

  // A selection goes blank before the typed character.
  edit->SetText(L"2024.01.02 03:04:05");
  EXPECT_TRUE(edit->IsComplete());
  edit->SetSelStart(5);
  // Positions 5 to 9 hold "01.02". The four digits go blank, the dot at 7 stays, and the typed 1
  // lands at 5.
  edit->SetSelLength(5);
  TypeText(edit, L"1");
  EXPECT_EQ("2024.1_.__ 03:04:05", U8(edit->EditText()));
  EXPECT_EQ("2024.1 .   03:04:05", U8(edit->Text()));
}

TEST(StdMaskEdit, MaskCharactersAndFields)
{
  struct TCase
  {
    const wchar_t* Mask;
    const wchar_t* Typed;
    const char* EditText;
    const char* Text;
  };
  // Some typed strings carry characters the mask must refuse: "1a2b3" through "000" leaves "123".
  // The "999" row shows that open positions read as spaces in Text even when the blank is "*".
  const TCase cases[] = {
      {L"000;1;_", L"1a2b3", "123", "123"},
      {L"999;0;*", L"4", "4**", "4  "},
      {L"###", L"-+5x", "-+5", "-+5"},
      {L"LLl", L"a1Bc", "aBc", "aBc"},
      {L"AAa", L"%x9_z", "x9z", "x9z"},
      {L"CCc", L" !?", " !?", " !?"},
      // Literals are not saved in the text with 0; "\\" makes a mask character a literal.
      {L"(00)\\0;0;_", L"42", "(42)0", "42"},
      {L"00-00", L"1234", "12-34", "12-34"},
  };
  for (const TCase& c : cases)
  {
    TEditForm<TCustomMaskEdit> scope;
    scope.Edit->SetEditMask(c.Mask);
    scope.Edit->SetSelStart(0);
    TypeText(scope.Edit, c.Typed);
    EXPECT_EQ(c.EditText, U8(scope.Edit->EditText())) << U8(c.Mask);
    EXPECT_EQ(c.Text, U8(scope.Edit->Text())) << U8(c.Mask);
  }
  // Without a mask the edit is a plain edit.
  TEditForm<TCustomMaskEdit> scope;
  scope.Edit->SetText(L"abc");
  EXPECT_FALSE(scope.Edit->IsMasked());
  EXPECT_EQ("abc", U8(scope.Edit->EditText()));
  scope.Edit->SetEditMask(L"00;1;_");
  EXPECT_EQ("__", U8(scope.Edit->EditText()));
  scope.Edit->SetEditMask(L"");
  EXPECT_FALSE(scope.Edit->IsMasked());
}

TEST(StdMaskEdit, PasteTypesThroughTheMask)
{
  TEditForm<TCustomMaskEdit> scope;
  TCustomMaskEdit* edit = scope.Edit;
  edit->SetEditMask(L"00:00;1;_");
  edit->SetSelStart(0);
  // The x is dropped, the colon passes its literal, 3 and 4 fill the last positions, and 567 finds
  // no room.
  Clipboard()->SetAsText(L"1x2:34567");
  edit->PasteFromClipboard();
  EXPECT_EQ("12:34", U8(edit->EditText()));
  edit->SetReadOnly(true);
  edit->SetSelStart(0);
  TypeKey(edit, VK_DELETE, 0);
  TypeText(edit, L"9");
  EXPECT_EQ("12:34", U8(edit->EditText()));
}
