// Test resource: desktop
#include "TestUtils.h"
#include "HeldKeys.h"
#include "TestWindow.h"
#include "System.Actions.h"
#include "System.Classes.Filer.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.ImageList.h"
#include "Vcl.Forms.h"
#include "VYR.UI.Controls.Base.Container.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A system edit on the form: it wants characters, not Enter, Escape or Tab.
class TButtonsEdit : public TWinControl
{
  VYR_CLASS(TButtonsEdit, TWinControl)
public:
  using TWinControl::TWinControl;

protected:
  void CreateParams(TCreateParams& AParams) override
  {
    TWinControl::CreateParams(AParams);
    CreateSubClass(AParams, L"EDIT");
  }
};
VYR_IMPLEMENT_CLASS(TButtonsEdit, TWinControl)

// A styled menu stand-in that records where it was asked to show.
class TPopupProbe : public TPopupMenu, public IVYRPopup
{
  VYR_CLASS(TPopupProbe, TPopupMenu)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRPopup)
  VYR_INTERFACES_END
public:
  using TPopupMenu::TPopupMenu;
  void STDMETHODCALLTYPE PopupUnderControl(const TRect& R) override { Shown.push_back(R); }
  std::vector<TRect> Shown;
};
VYR_IMPLEMENT_CLASS(TPopupProbe, TPopupMenu)

// A plain popup menu that records the point it was asked to show at and who opened it.
class TPlainMenuProbe : public TPopupMenu
{
  VYR_CLASS(TPlainMenuProbe, TPopupMenu)
public:
  using TPopupMenu::TPopupMenu;
  void Popup(int32_t X, int32_t Y) override
  {
    Points.push_back(TPoint(X, Y));
    Openers.push_back(PopupComponent());
  }
  std::vector<TPoint> Points;
  std::vector<TComponent*> Openers;
};
VYR_IMPLEMENT_CLASS(TPlainMenuProbe, TPopupMenu)

// A shown form at (100, 100); controls go on it at their bounds.
struct TButtonForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TButtonForm() { Form->SetBounds(100, 100, 480, 320); }
  ~TButtonForm() { Form->Free(); }
  TButtonForm(const TButtonForm&) = delete;
  TButtonForm& operator=(const TButtonForm&) = delete;

  template <class T>
  T* Add(int32_t X, int32_t Y, const wchar_t* ACaption = L"")
  {
    T* control = New<T>(Form);
    control->SetLeft(X);
    control->SetTop(Y);
    control->SetCaption(ACaption);
    control->SetParent(Form);
    return control;
  }
  void Show()
  {
    Form->Show();
    SetForegroundWindow(Form->Handle());
    Application->ProcessMessages();
  }
};

void SendMouse(TWinControl* AControl, UINT AMsg, const TPoint& P, WPARAM AKeys = 0)
{
  SendMessageW(AControl->Handle(), AMsg, AKeys, MAKELPARAM(static_cast<uint16_t>(P.X), static_cast<uint16_t>(P.Y)));
}

void ClickAt(TWinControl* AControl, const TPoint& P)
{
  SendMouse(AControl, WM_LBUTTONDOWN, P, MK_LBUTTON);
  SendMouse(AControl, WM_LBUTTONUP, P);
}

TPoint Centre(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// The pixels of a white surface of the control's size after ADraw drew on it.
std::vector<uint32_t> Pixels(TWinControl* AControl, const std::function<void(HDC)>& ADraw)
{
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(AControl->Width(), AControl->Height()));
  vyFillRect(dib->Canvas(), dib->ClientRect(), clWhite);
  ADraw(dib->Handle());
  GdiFlush();
  std::vector<uint32_t> result(static_cast<size_t>(dib->ColorCount()));
  std::memcpy(result.data(), dib->Colors(), result.size() * 4);
  return result;
}

// The control's painting on a white surface.
std::vector<uint32_t> Painted(TWinControl* AControl)
{
  return Pixels(AControl, [AControl](HDC ADC) { AControl->PaintTo(ADC, 0, 0); });
}

// One idle step of the application's loop; a thread timer ends the idle wait.
void IdleStep()
{
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  Application->HandleMessage();
  KillTimer(nullptr, timer);
}

// The screen's device context with the font selected, for the system's own measures.
void WithFont(TFont* AFont, const std::function<void(HDC)>& AMeasure)
{
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, AFont->Handle());
  AMeasure(dc);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// The height DrawText gives the text in the font without a width limit.
int32_t SystemTextHeight(TFont* AFont, const String& AText)
{
  RECT r{0, 0, 0, 0};
  WithFont(AFont, [&](HDC ADC) { DrawTextW(ADC, AText.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX); });
  return r.bottom - r.top;
}

bool Fading(TVYRCustomButtonSubClass* ASubClass)
{
  TVYRAnimation* animation = nullptr;
  return AnimationManager()->Find(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(ASubClass)), animation);
}
} // namespace

TEST(ButtonLayout, RectanglesOfEachKindInTheLightSkin)
{
  TButtonForm f;
  auto* plain = f.Add<TVYRButton>(10, 10, L"Plain");
  ASSERT_EQ(120, plain->Width());
  ASSERT_EQ(25, plain->Height());
  auto* sub = plain->GetSubClass();
  EXPECT_EQ(Text(TRect(3, 3, 117, 22)), Text(sub->FocusRect));
  EXPECT_EQ(Text(TRect(5, 4, 115, 21)), Text(sub->TextRect));
  EXPECT_EQ(Text(TRect()), Text(sub->ImageRect));

  // A 16 x 16 image beside the caption, 5 pixels before the text.
  TVYRImageList* images = New<TVYRImageList>(f.Form);
  TFreeGuard<TBitmap> picture(New<TBitmap>());
  picture->SetPixelFormat(pf32bit);
  picture->SetSize(16, 16);
  images->AddBitmap(picture.Get());
  auto* imaged = f.Add<TVYRButton>(10, 40, L"Image");
  imaged->SetImages(images);
  imaged->SetImageIndex(0);
  EXPECT_EQ(4, imaged->GetSubClass()->ImageRect.Left);
  EXPECT_EQ(20, imaged->GetSubClass()->ImageRect.Right);
  EXPECT_EQ(26, imaged->GetSubClass()->TextRect.Left);
  // Without a caption the image is centred.
  imaged->SetCaption(L"");
  EXPECT_EQ(Text(TRect(52, 4, 68, 20)), Text(imaged->GetSubClass()->ImageRect));

  auto* dropDown = f.Add<TVYRButton>(10, 70, L"Menu");
  dropDown->SetKind(sbkDropDown);
  EXPECT_EQ(Text(TRect(104, 4, 111, 21)), Text(dropDown->GetSubClass()->ArrowRect));
  EXPECT_EQ(Text(TRect(5, 4, 98, 21)), Text(dropDown->GetSubClass()->TextRect));

  auto* split = f.Add<TVYRButton>(10, 100, L"Split");
  split->SetKind(sbkDropDownButton);
  EXPECT_EQ(Text(TRect(100, 0, 120, 25)), Text(split->DropDownPart()->Bounds));
  EXPECT_EQ(Text(TRect(104, 4, 116, 21)), Text(split->DropDownPart()->ArrowRect));
  EXPECT_EQ(Text(TRect(5, 4, 95, 21)), Text(split->GetSubClass()->TextRect));
  EXPECT_EQ(abpDropDown, split->GetSubClass()->Part);
}

// Each state's text colour, falling back to the normal one where the state's is left at Default
// or set to None.
TEST(ButtonLayout, EachStateHasItsTextColourOrTheNormalOne)
{
  TButtonForm f;
  TVYRStyleButton* style = f.Add<TVYRButton>(10, 10, L"Colours")->Style();
  style->ColorText()->SetAsColor(clMaroon);
  style->ColorTextHover()->SetAsColor(clNavy);
  style->ColorTextPressed()->SetAsColor(clDefault);
  style->ColorTextDisabled()->SetAsColor(clNone);
  const struct
  {
    TVYRButtonState State;
    TColor Color;
  } cases[] = {
      {absNormal, clMaroon}, {absActive, clMaroon}, {absHover, clNavy}, {absPressed, clMaroon}, {absDisabled, clMaroon},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Color, style->GetTextColor(c.State)) << static_cast<int>(c.State);
  style->ColorTextDisabled()->SetAsColor(clGray);
  EXPECT_EQ(clGray, style->GetTextColor(absDisabled));
}

TEST(ButtonInput, PressesClicksAndReleases)
{
  TButtonForm f;
  auto* button = f.Add<TVYRButton>(10, 10, L"Press");
  auto* other = f.Add<TVYRButton>(10, 50, L"Other");
  int clicks = 0;
  button->OnClick = [&](TObject* ASender) {
    EXPECT_EQ(button, ASender);
    ++clicks;
  };
  f.Show();
  auto* sub = button->GetSubClass();

  // Released outside: no click; moved back inside before the release: a click.
  SendMouse(button, WM_LBUTTONDOWN, TPoint(10, 10), MK_LBUTTON);
  EXPECT_EQ(absPressed, sub->State());
  SendMouse(button, WM_LBUTTONUP, TPoint(200, 10));
  EXPECT_EQ(0, clicks);
  EXPECT_FALSE(sub->GetFlag(bsfPressed));
  SendMouse(button, WM_LBUTTONDOWN, TPoint(10, 10), MK_LBUTTON);
  SendMouse(button, WM_MOUSEMOVE, TPoint(200, 10), MK_LBUTTON);
  SendMouse(button, WM_MOUSEMOVE, TPoint(20, 10), MK_LBUTTON);
  SendMouse(button, WM_LBUTTONUP, TPoint(20, 10));
  EXPECT_EQ(1, clicks);

  // Space presses; losing the focus meanwhile releases without a click.
  button->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(sub->GetFlag(bsfFocused));
  SendMessageW(button->Handle(), WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(absPressed, sub->State());
  other->SetFocus();
  Application->ProcessMessages();
  EXPECT_FALSE(sub->GetFlag(bsfPressed));
  SendMessageW(button->Handle(), WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(absNormal, sub->State());
  // A press and release with Space clicks.
  button->SetFocus();
  Application->ProcessMessages();
  SendMessageW(button->Handle(), WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(button->Handle(), WM_KEYUP, VK_SPACE, 0xC0000001);
  EXPECT_EQ(2, clicks);

  // Disabled wins over Down.
  button->SetDown(true);
  EXPECT_EQ(absPressed, sub->State());
  button->SetEnabled(false);
  EXPECT_EQ(absDisabled, sub->State());
  EXPECT_EQ(absDisabled, button->DropDownPart()->State());
}

TEST(ButtonInput, LeavingTheHoverFadesAndNothingElseDoes)
{
  TButtonForm f;
  auto* button = f.Add<TVYRButton>(10, 10, L"Fade");
  auto* other = f.Add<TVYRButton>(10, 50, L"Other");
  f.Show();
  auto* sub = button->GetSubClass();
  const bool saved = vyUIAnimations;
  vyUIAnimations = false;
  TLeaveGuard restore([saved] { vyUIAnimations = saved; });
  other->SetFocus();
  Application->ProcessMessages();

  SendMouse(button, WM_MOUSEMOVE, TPoint(10, 10));
  EXPECT_EQ(absHover, sub->State());
  button->MouseLeave();
  EXPECT_EQ(absNormal, sub->State());
  TVYRAnimation* animation = nullptr;
  ASSERT_TRUE(AnimationManager()->Find(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(sub)), animation))
      << "the fade runs with the animation switch off";
  EXPECT_EQ(static_cast<uint32_t>(vyUIAnimationTime), animation->Duration());
  AnimationManager()->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(sub)));

  // Pressing or disabling a hovered button changes at once.
  SendMouse(button, WM_MOUSEMOVE, TPoint(10, 10));
  SendMouse(button, WM_LBUTTONDOWN, TPoint(10, 10), MK_LBUTTON);
  EXPECT_EQ(absPressed, sub->State());
  EXPECT_FALSE(Fading(sub));
  SendMouse(button, WM_LBUTTONUP, TPoint(300, 300));
  SendMouse(button, WM_MOUSEMOVE, TPoint(10, 10));
  AnimationManager()->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(sub)));
  button->SetEnabled(false);
  EXPECT_EQ(absDisabled, sub->State());
  EXPECT_FALSE(Fading(sub));
  button->SetEnabled(true);

  // A focused button fades from the hover to the active look.
  button->SetFocus();
  Application->ProcessMessages();
  SendMouse(button, WM_MOUSEMOVE, TPoint(10, 10));
  EXPECT_EQ(absHover, sub->State());
  button->MouseLeave();
  EXPECT_EQ(absActive, sub->State());
  EXPECT_TRUE(Fading(sub));
  other->SetFocus();
}

TEST(ButtonInput, ShowCaptionOffDrawsNoTextAndTheCaptionBecomesTheHint)
{
  TButtonForm f;
  auto* silent = f.Add<TVYRButton>(10, 10, L"Hidden caption");
  silent->SetShowCaption(false);
  auto* empty = f.Add<TVYRButton>(10, 50, L"");
  auto* shown = f.Add<TVYRButton>(10, 90, L"Hidden caption");
  for (TVYRButton* b : {silent, empty, shown})
    b->SetShowHint(true);
  auto* edit = f.Add<TButtonsEdit>(200, 10);
  edit->SetBounds(200, 10, 100, 22);
  f.Show();
  edit->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(L"", silent->GetSubClass()->Caption());
  EXPECT_EQ(Painted(empty), Painted(silent));
  EXPECT_NE(Painted(empty), Painted(shown));

  Application->ActivateHint(silent->ClientToScreen(TPoint(20, 10)));
  ASSERT_NE(nullptr, Application->HintWindow());
  EXPECT_EQ(L"Hidden caption", Application->HintWindow()->Caption());
  Application->CancelHint();

  // A hint of its own stays; a pressed button shows none.
  silent->SetHint(L"Own hint");
  Application->ActivateHint(silent->ClientToScreen(TPoint(20, 10)));
  ASSERT_NE(nullptr, Application->HintWindow());
  EXPECT_EQ(L"Own hint", Application->HintWindow()->Caption());
  Application->CancelHint();
  SendMouse(silent, WM_LBUTTONDOWN, TPoint(20, 10), MK_LBUTTON);
  THintInfo info;
  info.HintControl = silent;
  info.HintStr = silent->Hint();
  EXPECT_NE(0, silent->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)));
  SendMouse(silent, WM_LBUTTONUP, TPoint(300, 300));
}

TEST(ButtonKeys, DefaultCancelAndModalResult)
{
  TButtonForm f;
  auto* ok = f.Add<TVYRButton>(10, 10, L"OK");
  ok->SetDefault(true);
  auto* other = f.Add<TVYRButton>(10, 40, L"Other");
  auto* cancel = f.Add<TVYRButton>(10, 70, L"Cancel");
  cancel->SetCancel(true);
  auto* edit = f.Add<TButtonsEdit>(200, 10);
  edit->SetBounds(200, 10, 120, 22);
  std::vector<std::string> log;
  ok->OnClick = [&](TObject*) { log.push_back("ok"); };
  other->OnClick = [&](TObject*) { log.push_back("other"); };
  cancel->OnClick = [&](TObject*) { log.push_back("cancel"); };
  f.Show();

  // Focus on another button: Enter is its, and the default button loses the active look.
  other->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(absNormal, ok->GetSubClass()->State());
  EXPECT_EQ(1, other->Perform(CN_KEYDOWN, VK_RETURN, 0));
  EXPECT_EQ(std::vector<std::string>{"other"}, log);
  // Made default while another button has the focus, a button stays without the active look.
  cancel->SetDefault(true);
  EXPECT_FALSE(cancel->GetSubClass()->GetFlag(bsfDefault));
  cancel->SetDefault(false);

  // On an edit Enter clicks the default button, which shows it.
  edit->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(absActive, ok->GetSubClass()->State());
  EXPECT_EQ(1, edit->Perform(CN_KEYDOWN, VK_RETURN, 0));
  EXPECT_EQ((std::vector<std::string>{"other", "ok"}), log);
  {
    THeldKeyState ctrl{VK_CONTROL};
    edit->Perform(CN_KEYDOWN, VK_RETURN, 0);
  }
  EXPECT_EQ(2u, log.size()) << "Ctrl+Enter is not the default button's";
  EXPECT_EQ(1, edit->Perform(CN_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_EQ((std::vector<std::string>{"other", "ok", "cancel"}), log);

  // A button's modal result ends ShowModal with it.
  TForm* dialog = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeDialog(dialog);
  dialog->SetBounds(150, 150, 300, 200);
  auto* close = New<TVYRButton>(dialog);
  close->SetCaption(L"Close");
  close->SetCancel(true);
  close->SetModalResult(mrCancel);
  close->SetParent(dialog);
  auto* field = New<TButtonsEdit>(dialog);
  field->SetBounds(10, 60, 100, 22);
  field->SetParent(dialog);
  dialog->SetActiveControl(field);
  PostMessageW(field->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(2, dialog->ShowModal());
}

TEST(ButtonKeys, DropDownsAndMnemonics)
{
  TButtonForm f;
  auto* menu = New<TPopupProbe>(f.Form);
  auto* dropDown = f.Add<TVYRButton>(10, 10, L"Menu");
  dropDown->SetKind(sbkDropDown);
  dropDown->SetDropDownMenu(menu);
  auto* split = f.Add<TVYRButton>(10, 50, L"Split");
  split->SetKind(sbkDropDownButton);
  split->SetDropDownMenu(menu);
  auto* go = f.Add<TVYRButton>(10, 90, L"&Go");
  auto* edit = f.Add<TButtonsEdit>(200, 10);
  edit->SetBounds(200, 10, 120, 22);
  std::vector<std::string> log;
  f.Show();

  // Without OnClick the drop-down button opens its menu under itself; with it, only OnClick.
  ClickAt(dropDown, TPoint(20, 10));
  ASSERT_EQ(1u, menu->Shown.size());
  const TPoint origin = dropDown->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(Text(TRect(origin.X, origin.Y, origin.X + 120, origin.Y + 25)), Text(menu->Shown[0]));
  EXPECT_EQ(dropDown, menu->PopupComponent());
  dropDown->OnClick = [&](TObject*) { log.push_back("click"); };
  ClickAt(dropDown, TPoint(20, 10));
  EXPECT_EQ(1u, menu->Shown.size());
  EXPECT_EQ(std::vector<std::string>{"click"}, log);

  // The arrow part of a split button and F4 fire OnDropDownClick.
  split->OnDropDownClick = [&](TObject*) { log.push_back("drop"); };
  split->OnClick = [&](TObject*) { log.push_back("split"); };
  ClickAt(split, TPoint(110, 10));
  ClickAt(split, TPoint(20, 10));
  split->SetFocus();
  Application->ProcessMessages();
  SendMessageW(split->Handle(), WM_KEYDOWN, VK_F4, 0);
  SendMessageW(split->Handle(), WM_KEYUP, VK_F4, 0xC0000001);
  EXPECT_EQ((std::vector<std::string>{"click", "drop", "split", "drop"}), log);
  // Without a handler the arrow part shows the menu.
  split->OnDropDownClick = nullptr;
  ClickAt(split, TPoint(110, 10));
  EXPECT_EQ(2u, menu->Shown.size());

  // A plain popup menu opens at the button's bottom-left corner, one pixel below it; the main
  // part of a split button runs the menu's default item instead of showing the menu.
  auto* plain = New<TPlainMenuProbe>(f.Form);
  dropDown->OnClick = nullptr;
  dropDown->SetDropDownMenu(plain);
  ClickAt(dropDown, TPoint(20, 10));
  ASSERT_EQ(1u, plain->Points.size());
  EXPECT_EQ(Text(TPoint(origin.X, origin.Y + 25 + 1)), Text(plain->Points[0]));
  EXPECT_EQ(dropDown, plain->Openers[0]);
  split->OnClick = nullptr;
  split->SetDropDownMenu(plain);
  TMenuItem* defaultItem = New<TMenuItem>(f.Form);
  defaultItem->SetCaption(L"Default");
  defaultItem->OnClick = [&](TObject*) { log.push_back("default"); };
  plain->Items()->Add(defaultItem);
  defaultItem->SetDefault(true);
  ClickAt(split, TPoint(20, 10));
  EXPECT_EQ("default", log.back());
  EXPECT_EQ(1u, plain->Points.size());
  plain->Free();
  EXPECT_EQ(nullptr, dropDown->DropDownMenu());
  dropDown->SetDropDownMenu(menu);
  split->SetDropDownMenu(menu);

  // Alt with the caption's mnemonic focuses and clicks the button.
  go->OnClick = [&](TObject*) { log.push_back("go"); };
  edit->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(1, edit->Perform(CN_SYSCHAR, 'g', 0x20000001));
  EXPECT_EQ("go", log.back());
  Application->ProcessMessages();
  EXPECT_TRUE(go->Focused());
  EXPECT_EQ(0, edit->Perform(CN_SYSCHAR, 'x', 0x20000001));
}

TEST(ButtonActions, ALinkedActionDrivesTheButton)
{
  TButtonForm f;
  TAction* action = New<TAction>(f.Form);
  action->SetCaption(L"&Run");
  action->SetHint(L"Runs it");
  action->SetImageIndex(3);
  int runs = 0;
  action->SetOnExecute([&](TObject*) { ++runs; });
  auto* button = f.Add<TVYRButton>(10, 10);
  button->SetAction(action);
  EXPECT_EQ(L"&Run", button->Caption());
  EXPECT_EQ(L"&Run", button->GetSubClass()->Caption());
  EXPECT_EQ(L"Runs it", button->Hint());
  EXPECT_EQ(3, button->ImageIndex());
  action->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  action->SetVisible(false);
  EXPECT_FALSE(button->Visible());
  action->SetVisible(true);
  action->SetEnabled(true);
  // Every change of the action brings its image index along.
  action->SetImageIndex(5);
  EXPECT_EQ(5, button->ImageIndex());
  button->SetImageIndex(7);
  action->SetImageIndex(9);
  EXPECT_EQ(9, button->ImageIndex());
  f.Show();

  ClickAt(button, TPoint(20, 10));
  EXPECT_EQ(1, runs);

  // An update that disables the action disables the button after the next idle time.
  action->SetOnUpdate([&](TObject*) { action->SetEnabled(false); });
  Application->ProcessMessages();
  for (int i = 0; i < 200 && button->Enabled(); ++i)
    IdleStep();
  EXPECT_FALSE(button->Enabled());
  ClickAt(button, TPoint(20, 10));
  EXPECT_EQ(1, runs);
}

TEST(CheckBoxes, ClicksCycleTheStates)
{
  TButtonForm f;
  auto* box = f.Add<TVYRCheckBox>(10, 10, L"Three states");
  box->SetAllowGrayed(true);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  f.Show();
  const TPoint mark = Centre(box->CheckSubClass()->ButtonRect);
  std::vector<TCheckBoxState> states;
  for (int i = 0; i < 3; ++i)
  {
    ClickAt(box, mark);
    states.push_back(box->State());
  }
  EXPECT_EQ((std::vector<TCheckBoxState>{cbChecked, cbGrayed, cbUnchecked}), states);
  EXPECT_EQ(3, clicks);

  // Without AllowGrayed a grayed box becomes checked; code changes fire no click.
  box->SetAllowGrayed(false);
  box->SetState(cbGrayed);
  ClickAt(box, mark);
  EXPECT_EQ(cbChecked, box->State());
  EXPECT_EQ(4, clicks);
  box->SetChecked(false);
  EXPECT_EQ(4, clicks);
  box->ChangeState(true);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(5, clicks);
}

TEST(CheckBoxes, RadioGroupsAreExclusivePerParentAndGroupIndex)
{
  TButtonForm f;
  TVYRRadioBox* radios[3];
  std::vector<std::string> log;
  for (int i = 0; i < 3; ++i)
  {
    radios[i] = f.Add<TVYRRadioBox>(10, 10 + 30 * i, (L"Radio " + std::to_wstring(i)).c_str());
    std::string name = "r" + std::to_string(i);
    radios[i]->OnClick = [&log, name](TObject*) { log.push_back(name); };
  }
  radios[2]->SetGroupIndex(1);
  radios[2]->SetChecked(true);
  TVYRContainer* panel = New<TVYRContainer>(f.Form);
  panel->SetBounds(200, 10, 200, 100);
  panel->SetParent(f.Form);
  auto* elsewhere = New<TVYRRadioBox>(f.Form);
  elsewhere->SetParent(panel);
  elsewhere->SetChecked(true);
  f.Show();

  ClickAt(radios[0], Centre(radios[0]->CheckSubClass()->ButtonRect));
  ClickAt(radios[1], Centre(radios[1]->CheckSubClass()->ButtonRect));
  EXPECT_FALSE(radios[0]->Checked());
  EXPECT_TRUE(radios[1]->Checked());
  EXPECT_TRUE(radios[2]->Checked()) << "another group";
  EXPECT_TRUE(elsewhere->Checked()) << "another parent";
  // A checked radio box clicked again stays checked and still fires OnClick.
  ClickAt(radios[1], Centre(radios[1]->CheckSubClass()->ButtonRect));
  EXPECT_TRUE(radios[1]->Checked());
  EXPECT_EQ((std::vector<std::string>{"r0", "r1", "r1"}), log) << "the unchecked ones hear nothing";
  // Joining a group makes it exclusive there too.
  radios[2]->SetGroupIndex(0);
  EXPECT_FALSE(radios[1]->Checked());
}

TEST(CheckBoxes, CheckMarkOffAndTheAttachedControl)
{
  TButtonForm f;
  auto* box = f.Add<TVYRCheckBox>(10, 10, L"Attached");
  auto* edit = New<TButtonsEdit>(f.Form);
  edit->SetBounds(0, 0, 100, 22);
  box->SubControl()->SetControl(edit);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  f.Show();
  EXPECT_FALSE(edit->Enabled()) << "unchecked";
  edit->SetEnabled(true);
  EXPECT_FALSE(edit->Enabled()) << "code cannot enable it while the box is unchecked";
  box->SetChecked(true);
  EXPECT_TRUE(edit->Enabled());
  box->SetEnabled(false);
  EXPECT_FALSE(edit->Enabled());
  box->SetEnabled(true);
  box->SetChecked(false);

  // Without the check mark: no tab stop, clicks change nothing, the control is enabled.
  EXPECT_TRUE(box->TabStop());
  EXPECT_EQ(crHandPoint, box->Cursor());
  box->SetShowCheckMark(false);
  EXPECT_FALSE(box->TabStop());
  EXPECT_EQ(crDefault, box->Cursor());
  EXPECT_TRUE(edit->Enabled());
  ClickAt(box, Centre(box->CheckSubClass()->TextRect));
  EXPECT_EQ(1, clicks);
  EXPECT_FALSE(box->Checked());
}

TEST(CheckBoxes, AutoSizeHitTestAndInplaceValues)
{
  TButtonForm f;
  const String caption = L"Auto sized caption";
  auto* box = f.Add<TVYRCheckBox>(10, 10, caption.c_str());
  f.Show();
  // The caption's width as the system measures it, plus mark, gap and room: 13 + 5 + 4.
  RECT r{0, 0, 0, 0};
  TEXTMETRICW metrics{};
  WithFont(box->Font(), [&](HDC ADC) {
    DrawTextW(ADC, caption.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // The library's measures are half an average character wider under Wine.
    GetTextMetricsW(ADC, &metrics);
  });
  const int32_t padding = IsWine() ? metrics.tmAveCharWidth / 2 : 0;
  EXPECT_EQ(r.right - r.left + padding + 22, box->Width());
  EXPECT_GE(box->Height(), 13);

  // Right of the caption the click goes to the window below.
  box->SetAutoSize(false);
  box->SetBounds(10, 10, 300, 25);
  const TPoint beside = box->ClientToScreen(TPoint(290, 12));
  EXPECT_EQ(HTTRANSPARENT, SendMessageW(box->Handle(), WM_NCHITTEST, 0, MAKELPARAM(beside.X, beside.Y)));
  const TPoint mark = box->ClientToScreen(Centre(box->CheckSubClass()->ButtonRect));
  EXPECT_EQ(HTCLIENT, SendMessageW(box->Handle(), WM_NCHITTEST, 0, MAKELPARAM(mark.X, mark.Y)));

  // The in-place box: Boolean texts in and out, and every toggle applies.
  TVYRInplaceInfo info;
  info.Parent = f.Form;
  info.Bounds = TRect(10, 100, 210, 120);
  info.TextBounds = TRect(30, 100, 210, 120);
  int applied = 0;
  info.OnApply = [&](TObject*) { ++applied; };
  TFreeGuard<TVYRInplaceCheckBox> inplace(New<TVYRInplaceCheckBox>(info));
  EXPECT_EQ(Text(TRect(30, 100, 230, 120)), Text(inplace->BoundsRect()));
  TComPtr<IVYRInplaceControl> control;
  ASSERT_TRUE(Supports(static_cast<TObject*>(inplace.Get()), control));
  control->InplaceSetValue(Variant(String(L"1")));
  EXPECT_TRUE(inplace->Checked());
  EXPECT_EQ(L"True", inplace->Caption());
  control->InplaceSetValue(Variant(String(L"x")));
  EXPECT_FALSE(inplace->Checked());
  EXPECT_EQ(L"False", control->InplaceGetValue().AsString());
  control->InplaceSetValue(Variant(String(L"True")));
  EXPECT_TRUE(inplace->Checked());
  const TPoint anywhere = inplace->ClientToScreen(TPoint(190, 10));
  EXPECT_EQ(HTCLIENT, SendMessageW(inplace->Handle(), WM_NCHITTEST, 0, MAKELPARAM(anywhere.X, anywhere.Y)));
  ClickAt(inplace.Get(), Centre(inplace->CheckSubClass()->ButtonRect));
  EXPECT_EQ(1, applied);
  EXPECT_FALSE(inplace->Checked());
}

// A caption with a line break and no word wrap measures as two lines, as it is drawn.
TEST(CheckBoxes, AnUnwrappedCaptionSizesToEveryLineItDraws)
{
  TButtonForm f;
  const String caption = L"First line\r\nSecond line";
  auto* box = f.Add<TVYRCheckBox>(10, 10, caption.c_str());
  f.Show();
  const int32_t two = SystemTextHeight(box->Font(), caption);
  ASSERT_GT(two, SystemTextHeight(box->Font(), L"First line"));
  EXPECT_EQ(two, box->CheckSubClass()->TextSize().cy);
  EXPECT_EQ(std::max<int32_t>(two + 2, box->CheckSubClass()->GetTextureSize().cy), box->Height());
  EXPECT_EQ(two, box->CheckSubClass()->TextRect.Height()) << "both lines have room";
}

// The check mark is the frame of the box's state and check state: five states to a row, one row
// per check state.
TEST(CheckBoxes, TheMarkIsTheFrameOfTheStateInTheRowOfTheCheckState)
{
  TButtonForm f;
  auto* box = f.Add<TVYRCheckBox>(10, 10, L"Frames");
  box->SetAllowGrayed(true);
  auto* edit = f.Add<TButtonsEdit>(200, 10);
  edit->SetBounds(200, 10, 100, 22);
  f.Show();
  edit->SetFocus();
  Application->ProcessMessages();
  TVYRCheckBoxSubClass* sub = box->CheckSubClass();
  const TRect mark = sub->ButtonRect;
  ASSERT_FALSE(mark.IsEmpty());
  auto pixels = [&](const std::function<void(TCanvas*)>& ADraw) {
    TFreeGuard<TVYRDib> dib(New<TVYRDib>(box->Width(), box->Height()));
    vyFillRect(dib->Canvas(), dib->ClientRect(), clWhite);
    ADraw(dib->Canvas());
    GdiFlush();
    std::vector<uint32_t> result;
    for (int32_t y = mark.Top; y < mark.Bottom; ++y)
      for (int32_t x = mark.Left; x < mark.Right; ++x)
        result.push_back(dib->Colors()[y * dib->Width() + x].ToColor());
    return result;
  };
  struct TCase
  {
    bool Hover;
    TCheckBoxState Check;
    int32_t Frame;
  };
  // Every normal frame first: leaving the hover would fade.
  const TCase cases[] = {
      {false, cbUnchecked, 0}, {false, cbChecked, 5}, {false, cbGrayed, 10},
      {true, cbUnchecked, 1},  {true, cbChecked, 6},  {true, cbGrayed, 11},
  };
  std::vector<std::vector<uint32_t>> frames;
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "hover " << c.Hover << ", check state " << static_cast<int>(c.Check));
    sub->SetFlag(bsfHovered, c.Hover);
    box->SetState(c.Check);
    ASSERT_EQ(c.Hover ? absHover : absNormal, sub->State());
    const std::vector<uint32_t> expected =
        pixels([&](TCanvas* ACanvas) { box->Style()->Texture()->Draw(ACanvas, mark, c.Frame); });
    EXPECT_EQ(expected, pixels([&](TCanvas* ACanvas) { sub->Draw(ACanvas); }));
    frames.push_back(expected);
  }
  for (size_t i = 0; i < frames.size(); ++i)
    for (size_t j = i + 1; j < frames.size(); ++j)
      EXPECT_NE(frames[i], frames[j]) << "the skin's frames " << cases[i].Frame << " and " << cases[j].Frame << " differ";
}

// A radio box's state has no default in a stream: an unchecked one says so too.
TEST(CheckBoxes, AStoredRadioBoxWritesItsStateAlsoUnchecked)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  {
    TButtonForm f;
    f.Form->SetName(L"Form");
    f.Add<TVYRRadioBox>(10, 10, L"Radio")->SetName(L"Radio");
    TWriter writer(stream.Get());
    writer.WriteRootComponent(f.Form);
  }
  const std::string bytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
  // The property's name as a short string, then the value False.
  EXPECT_NE(std::string::npos, bytes.find(std::string("\x07" "Checked") + '\x08'));
}

TEST(ButtonLayout, TheBackgroundFollowsTheStateAndTheSize)
{
  TButtonForm f;
  auto* button = f.Add<TVYRButton>(10, 10, L"");
  auto* edit = f.Add<TButtonsEdit>(200, 10);
  edit->SetBounds(200, 10, 100, 22);
  f.Show();
  edit->SetFocus();
  Application->ProcessMessages();
  const std::vector<uint32_t> normal = Painted(button);
  button->SetDown(true);
  EXPECT_NE(normal, Painted(button)) << "the pressed frame";
  button->SetDown(false);
  EXPECT_EQ(normal, Painted(button));

  // A wider button draws its right edge at the new place, as a new button of that width does.
  button->SetBounds(10, 10, 160, 25);
  auto* fresh = f.Add<TVYRButton>(10, 60, L"");
  fresh->SetBounds(10, 60, 160, 25);
  EXPECT_EQ(Painted(fresh), Painted(button));
}

namespace
{
// The largest square of black pixels (0x000000) in the picture of the given width.
int32_t LargestBlackSquare(const std::vector<uint32_t>& APixels, int32_t AWidth)
{
  const int32_t height = static_cast<int32_t>(APixels.size()) / AWidth;
  std::vector<int32_t> side(APixels.size(), 0);
  int32_t result = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < AWidth; ++x)
    {
      const size_t i = static_cast<size_t>(y) * AWidth + x;
      if ((APixels[i] & 0xFFFFFF) != 0)
        continue;
      side[i] = x == 0 || y == 0 ? 1 : 1 + std::min({side[i - 1], side[i - AWidth], side[i - AWidth - 1]});
      result = std::max(result, side[i]);
    }
  return result;
}

// What the button shows on the screen.
std::vector<uint32_t> OnScreen(TWinControl* AControl)
{
  return Pixels(AControl, [AControl](HDC ADC) {
    HDC screen = GetDC(AControl->Handle());
    BitBlt(ADC, 0, 0, AControl->Width(), AControl->Height(), screen, 0, 0, SRCCOPY);
    ReleaseDC(AControl->Handle(), screen);
  });
}
} // namespace

// A default button shows its frame from its first paint on, focused or not, in either skin: no
// part of it is a black block (a caption's strokes are a pixel or two wide).
TEST(ButtonLayout, ADefaultButtonsFirstPaintHasNoBlackArea)
{
  const TVYRBoolean savedMode = TVYRApplication::DarkMode();
  TLeaveGuard restoreMode([savedMode] { TVYRApplication::SetDarkMode(savedMode); });
  for (const bool dark : {false, true})
    for (const bool focused : {true, false})
    {
      TVYRApplication::SetDarkMode(dark ? TVYRBoolean::True : TVYRBoolean::False);
      const std::string what = std::string(dark ? "dark" : "light") + (focused ? ", focused" : ", not focused");
      TButtonForm f;
      auto* ok = f.Add<TVYRButton>(10, 10, L"OK");
      ok->SetDefault(true);
      f.Add<TVYRButton>(140, 10, L"Cancel");
      auto* edit = f.Add<TButtonsEdit>(10, 50);
      edit->SetBounds(10, 50, 120, 22);
      f.Form->SetActiveControl(focused ? static_cast<TWinControl*>(ok) : edit);
      // The first paint ever of the default button, as a parent's picture takes it.
      EXPECT_LT(LargestBlackSquare(Painted(ok), ok->Width()), 3) << what << ", painted before shown";
      // On the screen as soon as the window shows, before any paint message is handled.
      f.Form->Show();
      EXPECT_LT(LargestBlackSquare(OnScreen(ok), ok->Width()), 3) << what << ", just shown";
      Application->ProcessMessages();
      ASSERT_EQ(absActive, ok->GetSubClass()->State()) << what;
      EXPECT_LT(LargestBlackSquare(OnScreen(ok), ok->Width()), 3) << what << ", on the screen";
      EXPECT_LT(LargestBlackSquare(Painted(ok), ok->Width()), 3) << what << ", painted again";
    }
}
