// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.TypInfo.h"
#include "Vcl.StdCtrls.h"

TEST(StdLabel, AutoSizeFollowsTextFontAndWrapping)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TLabel* label = New<TLabel>(form);
  label->SetParent(form);
  label->SetCaption(L"Short");
  int32_t shortWidth = label->Width();
  label->SetCaption(L"A much longer caption");
  EXPECT_GT(label->Width(), shortWidth);
  int32_t height = label->Height();
  EXPECT_GT(height, 0);
  label->Font()->SetHeight(-30);
  EXPECT_GT(label->Height(), height) << "a larger font makes the label taller";
  label->Font()->SetHeight(-11);
  // Wrapping keeps the width and grows downwards.
  int32_t oneLine = label->Height();
  label->SetWordWrap(true);
  label->SetWidth(40);
  EXPECT_EQ(40, label->Width());
  EXPECT_GT(label->Height(), oneLine);
}

TEST(StdButton, ClickComesBackFromTheSystemButtonAndSetsTheModalResult)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  form->SetBounds(100, 100, 300, 200);
  TButton* button = New<TButton>(form);
  button->SetParent(form);
  button->SetModalResult(mrYes);
  int32_t clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  SendMessageW(button->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(mrYes, form->ModalResult());

  // Escape presses the cancel button through the form's dialog keys.
  button->SetCancel(true);
  form->SetModalResult(mrNone);
  EXPECT_EQ(1, form->Perform(CM_DIALOGKEY, VK_ESCAPE, 0));
  EXPECT_EQ(2, clicks);
  EXPECT_EQ(0, form->Perform(CM_DIALOGKEY, VK_RETURN, 0)) << "not the default button";
}

TEST(StdPanel, ChildrenAlignInsideTheBevel)
{
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TPanel* panel = New<TPanel>(form);
  panel->SetBounds(0, 0, 100, 60);
  panel->SetParent(form);
  TLabel* label = New<TLabel>(form);
  label->SetAutoSize(false);
  label->SetAlign(alClient);
  label->SetParent(panel);
  EXPECT_EQ(Text(TRect(1, 1, 99, 59)), Text(label->BoundsRect()));
  panel->SetBevelOuter(bvNone);
  EXPECT_EQ(Text(TRect(0, 0, 100, 60)), Text(label->BoundsRect()));
}

TEST(StdCaption, PublishedOnlyWhereItIsACaption)
{
  // An edit's text (a password's included) is no caption: streams, language files and the
  // insight search see a "Caption" only on the classes that show one.
  struct TCase
  {
    TClass Class;
    bool Published;
  } cases[] = {
      {TLabel::StaticClass(), true},    {TButton::StaticClass(), true},  {TPanel::StaticClass(), true},
      {TForm::StaticClass(), true},     {TControl::StaticClass(), false}, {TWinControl::StaticClass(), false},
      {TCustomControl::StaticClass(), false}, {TGraphicControl::StaticClass(), false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Published, GetPropInfo(c.Class, L"Caption") != nullptr) << U8(c.Class->Name);
  EXPECT_NE(nullptr, GetPropInfo(TWinControl::StaticClass(), L"Hint"));

  // The window text of a plain windowed control still reaches its window.
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  TWinControl* plain = New<TWinControl>(form);
  plain->SetParent(form);
  plain->SetText(L"secret");
  wchar_t text[32] = {};
  GetWindowTextW(plain->Handle(), text, 32);
  EXPECT_EQ(String(L"secret"), String(text));
}
