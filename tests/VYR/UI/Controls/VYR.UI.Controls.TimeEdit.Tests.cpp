// Test resource: desktop
#include "TestUtils.h"
#include "EditForms.h"
#include "System.DateUtils.h"
#include "VYR.UI.Controls.TimeEdit.h"
#include "Vcl.Forms.h"

#include <string>

namespace
{
// Drives a time edit in a shown form with real keys, button clicks and wheel turns. The tests
// share one shape: TTimeScope builds and focuses the edit, Start puts in a text and a caret
// position, an input follows, and State gives the result as text and caret in one string. Tests
// about values set the text or the time directly and read it back. Start has to run before each
// input, since the previous case leaves its own text and caret behind.
struct TTimeScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TVYRTimeEdit* Edit;
  TVYRInnerTimeEdit* Inner;
  TTimeScope()
  {
    Form->SetBounds(100, 100, 300, 200);
    Edit = New<TVYRTimeEdit>(Form);
    Edit->SetParent(Form);
    // Only position and width are chosen here; the height passed in is the one the edit already
    // has.
    Edit->SetBounds(10, 10, 140, Edit->Height());
    Inner = Edit->InnerEdit();
    Form->Show();
    SetForegroundWindow(Form->Handle());
    // Focus comes after Show, because the VCL refuses to focus a control on a hidden form.
    Edit->SetFocus();
    Application->ProcessMessages();
  }
  ~TTimeScope() { Form->Free(); }
  // The text with the caret at ACaret (no selection).
  void Start(const wchar_t* AText, int32_t ACaret)
  {
    Inner->SetText(AText);
    // The caret is placed after the text, since writing the text can move it. The zero length then
    // drops a selection left by an earlier case.
    Inner->SetSelStart(ACaret);
    Inner->SetSelLength(0);
  }
  // Text and caret are compared as one string: "12:34:56|4" is that text with the caret before its
  // fifth character.
  std::string State() { return U8(Inner->Text()) + "|" + std::to_string(Inner->SelStart()); }
};
} // namespace

// A digit replaces the character at the caret, and the caret moves past it. A section above 59
// carries upwards: 94 minutes are 1 hour 34, so 12:94:56 becomes 13:34:56, and 23:59:60 runs over
// midnight to 00:00:00.
TEST(TimeEdit, DigitsOverwriteAndCarryOver)
{
  struct
  {
    const wchar_t* Text;
    int32_t Caret;
    Char Digit;
    const char* Expected;
  } cases[] = {
      // 12:94:56 carries over into the hour.
      {L"12:34:56", 3, L'9', "13:34:56|4"},
      // Before a colon the digit goes into the next section.
      {L"12:34:56", 2, L'7', "13:14:56|4"},
      {L"12:34:56", 0, L'0', "02:34:56|1"},
      {L"23:59:50", 6, L'6', "00:00:00|7"},
      // Past the end the digit falls out.
      {L"12:34:56", 8, L'1', "12:34:56|8"},
  };
  TTimeScope scope;
  for (const auto& c : cases)
  {
    scope.Start(c.Text, c.Caret);
    // For digits the virtual key code equals the character code, so one value serves as both.
    TypeKey(scope.Inner, static_cast<uint16_t>(c.Digit), c.Digit);
    EXPECT_EQ(c.Expected, scope.State()) << U8(c.Text) << " at " << c.Caret;
  }
}

TEST(TimeEdit, OtherCharactersChangeNothing)
{
  TTimeScope scope;
  int32_t changes = 0;
  scope.Edit->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(scope.Edit, Sender);
    ++changes;
  };
  scope.Start(L"12:34:56", 4);
  // Start itself may raise OnChange, so counting begins after it.
  changes = 0;
  for (auto [key, character] : {std::pair<uint16_t, Char>{'A', L'a'}, {VK_SPACE, L' '}, {VK_OEM_1, L':'},
           {VK_RETURN, L'\r'}, {VK_ESCAPE, 0x1B}, {VK_OEM_MINUS, L'-'}})
  {
    TypeKey(scope.Inner, key, character);
    EXPECT_EQ("12:34:56|4", scope.State()) << int(key);
  }
  EXPECT_EQ(0, changes);
  // A digit at the end shows that the handler does count, so the zero above means something.
  TypeKey(scope.Inner, '1', L'1');
  EXPECT_EQ(1, changes);
}

// Deleted digits become 0 and colons stay, so the text keeps its eight characters. Four characters
// from index 1 of 12:34:56 are "2:34", which leaves 10:00:56.
TEST(TimeEdit, DeletingWritesZeros)
{
  struct
  {
    const wchar_t* Text;
    int32_t Start, Length;
    uint16_t Key;
    const char* Expected;
  } cases[] = {
      {L"12:34:56", 0, 8, VK_DELETE, "00:00:00|0"},
      {L"12:34:56", 4, 0, VK_BACK, "12:04:56|3"},
      {L"12:34:56", 4, 0, VK_DELETE, "12:30:56|4"},
      // A colon deleted is a colon kept.
      {L"12:34:56", 3, 0, VK_BACK, "12:34:56|2"},
      {L"12:34:56", 1, 4, VK_BACK, "10:00:56|1"},
      // Nothing lies before the start or after the end.
      {L"12:34:56", 0, 0, VK_BACK, "12:34:56|0"},
      {L"12:34:56", 8, 0, VK_DELETE, "12:34:56|8"},
  };
  TTimeScope scope;
  for (const auto& c : cases)
  {
    scope.Start(c.Text, c.Start);
    scope.Inner->SetSelLength(c.Length);
    // Backspace also arrives as character 8, while Delete produces no character at all.
    TypeKey(scope.Inner, c.Key, c.Key == VK_BACK ? Char(8) : Char(0));
    EXPECT_EQ(c.Expected, scope.State()) << U8(c.Text) << " " << c.Start << "+" << c.Length << " key " << c.Key;
  }
}

// Going up wraps past midnight, but going down stops at 00:00:00. Within the day a step borrows
// from the higher sections: one second below 10:00:00 is 09:59:59.
TEST(TimeEdit, ArrowsButtonsAndWheelStepTheCaretsSection)
{
  struct
  {
    const wchar_t* Text;
    int32_t Caret;
    uint16_t Key;
    TVYRTimeEditorSection Section;
    const char* Expected;
  } cases[] = {
      {L"23:10:00", 1, VK_UP, tesHour, "00:10:00|1"},
      {L"00:00:00", 7, VK_DOWN, tesSeconds, "00:00:00|7"},
      {L"10:59:00", 3, VK_UP, tesMinutes, "11:00:00|3"},
      {L"10:00:00", 6, VK_DOWN, tesSeconds, "09:59:59|6"},
  };
  TTimeScope scope;
  for (const auto& c : cases)
  {
    scope.Start(c.Text, c.Caret);
    EXPECT_EQ(c.Section, scope.Inner->FocusedSection());
    TypeKey(scope.Inner, c.Key, 0);
    EXPECT_EQ(c.Expected, scope.State()) << U8(c.Text) << " at " << c.Caret;
  }

  // The spin buttons and the wheel step one in the caret's section.
  scope.Start(L"10:20:30", 4);
  const TRect inc = scope.Edit->IncButton()->Bounds;
  const TPoint p((inc.Left + inc.Right) / 2, (inc.Top + inc.Bottom) / 2);
  SendMessageW(scope.Edit->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
  SendMessageW(scope.Edit->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  EXPECT_EQ("10:21:30", U8(scope.Inner->Text()));
  scope.Start(L"10:21:30", 7);
  // Wheel messages carry screen coordinates, unlike the button messages above, which take client
  // ones.
  const TPoint screen = scope.Edit->ClientToScreen(p);
  SendMessageW(scope.Edit->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.X, screen.Y));
  EXPECT_EQ("10:21:29|7", scope.State());
}

// Missing sections count as zero and overflow carries. For 99:99:99 the seconds leave 39 and carry
// 1, the 100 minutes leave 40 and carry 1, and the 100 hours leave 4 after whole days are dropped.
TEST(TimeEdit, EveryTextIsNormalised)
{
  TTimeScope scope;
  struct
  {
    const wchar_t* Given;
    const char* Shown;
  } cases[] = {{L"00:00:60", "00:01:00"}, {L"23:59:60", "00:00:00"}, {L"99:99:99", "04:40:39"},
      {L"ab:cd:ef", "00:00:00"}, {L"", "00:00:00"}, {L"7", "07:00:00"}, {L"12:3", "12:03:00"}};
  for (const auto& c : cases)
  {
    scope.Inner->SetText(c.Given);
    EXPECT_EQ(c.Shown, U8(scope.Inner->Text())) << U8(c.Given);
  }
}

TEST(TimeEdit, TimeReadsAndWritesTheText)
{
  TTimeScope scope;
  int32_t changes = 0;
  scope.Edit->OnChange = [&](TObject*) { ++changes; };
  // In a TDateTime the whole part counts days and the fraction is the time of day, so 1.5 is noon.
  scope.Edit->SetTime(1.5);
  EXPECT_EQ("12:00:00", U8(scope.Inner->Text())) << "the date part is dropped";
  EXPECT_DOUBLE_EQ(0.5, scope.Edit->Time());
  EXPECT_EQ(1, changes);
  scope.Edit->SetTime(0.5);
  EXPECT_EQ(1, changes) << "the same time again";
  scope.Edit->SetTime(EncodeTime(13, 5, 7, 900));
  EXPECT_EQ("13:05:07", U8(scope.Inner->Text())) << "milliseconds are dropped";
  EXPECT_DOUBLE_EQ(EncodeTime(13, 5, 7, 0), scope.Edit->Time());
  // DateTime puts today's date in front of the edited time.
  EXPECT_DOUBLE_EQ(DateOf(Now()) + EncodeTime(13, 5, 7, 0), scope.Edit->DateTime());
}
