// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Forms.Styled.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Graphics.h"

#include <cstdlib>
#include <string>

namespace
{
using TFormButton = TVYRCustomStyledForm::TFormButton;

// The concrete form, counting its close requests.
class TStyledForm : public TVYRCustomStyledFormImpl
{
  VYR_CLASS(TStyledForm, TVYRCustomStyledFormImpl)
public:
  using TVYRCustomStyledFormImpl::TVYRCustomStyledFormImpl;
  // Counts calls to DoClose, whatever led to them. The button test reads it to tell a press that
  // was called off (0) from one that ran (1).
  int32_t Closes = 0;

protected:
  void DoClose(TCloseAction& AAction) override
  {
    // Counted before the inherited call, so the close is recorded whatever action the base class
    // then puts in AAction.
    ++Closes;
    TVYRCustomStyledFormImpl::DoClose(AAction);
  }
};
VYR_IMPLEMENT_CLASS(TStyledForm, TVYRCustomStyledFormImpl)

constexpr int32_t FormWidth = 600, FormHeight = 400;

// A 600 x 400 window at 96 DPI.
TStyledForm* MakeStyledForm(TBorderStyle AStyle = bsSizeable, TBorderIcons AIcons = {biSystemMenu, biMinimize, biMaximize})
{
  TStyledForm* form = New<TStyledForm>(nullptr, 0);
  form->SetBorderStyle(AStyle);
  form->SetBorderIcons(AIcons);
  form->SetCaption(L"Styled");
  // Both DPI values are set before SetBounds, so the bounds are the last word on the size and the
  // tests can compute with exactly 600 x 400.
  form->SetCurrentPPI(96);
  form->SetPixelsPerInch(96);
  form->SetBounds(100, 80, FormWidth, FormHeight);
  // Called for its effect only: the window exists from here on, so the metrics and messages in the
  // tests deal with a real one. The caller must free the returned form, which the tests do with a
  // TFreeGuard.
  form->Handle();
  return form;
}

// The Windows version for the scope's checks.
struct TVersionScope
{
  TVYROSVersion Version;
  // The override is given the address of the member, so this object has to stay alive and in place
  // for as long as the version is being asked for.
  TVersionScope(int32_t AMajor, int32_t AMinor) : Version{AMajor, AMinor, 7601} { vyOSSetVersionOverride(&Version); }
  // Clears the override instead of putting an earlier one back, so scopes must not be nested: the
  // end of the inner one would end the outer one too.
  ~TVersionScope() { vyOSSetVersionOverride(nullptr); }
  // A copy's destructor would clear the override while the first scope is still in use.
  TVersionScope(const TVersionScope&) = delete;
  TVersionScope& operator=(const TVersionScope&) = delete;
};

TPoint Center(const TRect& R)
{
  // Right and Bottom are exclusive, and the halves still fall inside a rectangle that isn't empty:
  // a Close button from 558 to 600 gives 579. For an absent button the result is no usable point.
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// The window's answer to WM_NCHITTEST at a client point.
LRESULT NcHitTest(TForm* AForm, const TPoint& AClient)
{
  // WM_NCHITTEST carries screen coordinates, unlike the client mouse messages in SendMouse.
  const TPoint p = AForm->ClientToScreen(AClient);
  return SendMessageW(AForm->Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.X, p.Y));
}

// Mouse messages at a client point, with the cursor really there (the form follows the cursor
// whenever it checks the hover itself).
void SendMouse(TForm* AForm, UINT AMessage, const TPoint& AClient)
{
  // Two coordinate systems are needed here: the cursor is placed in screen coordinates, while the
  // message carries the client point unchanged.
  const TPoint p = AForm->ClientToScreen(AClient);
  SetCursorPos(p.X, p.Y);
  // SendMessageW returns once the form has handled the message, so a test can check the state on
  // its next line. A move during a press is sent without MK_LBUTTON, so only the earlier button
  // down tells the form of the press.
  SendMessageW(AForm->Handle(), AMessage, AMessage == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(AClient.X, AClient.Y));
}

// The form painted into a bitmap of its size.
struct TFormPicture
{
  TFreeGuard<TBitmap> Bitmap;
  // The client area of a styled form is its whole window, so client points serve as pixel
  // positions without any conversion. With the system's frame the bitmap is smaller than the
  // window.
  explicit TFormPicture(TForm* AForm) : Bitmap(New<TBitmap>(AForm->ClientWidth(), AForm->ClientHeight()))
  {
    Bitmap->SetPixelFormat(pf32bit);
    AForm->PaintTo(Bitmap->Canvas()->Handle(), 0, 0);
  }
  // P has to lie inside the bitmap: outside it GetPixel returns CLR_INVALID, which Hex would show
  // as FFFFFF, just like white.
  TColor Pixel(const TPoint& P) { return static_cast<TColor>(GetPixel(Bitmap->Canvas()->Handle(), P.X, P.Y)); }
};

std::string Hex(TColor AColor)
{
  char text[16];
  // The low byte of a TColor is red, so the text reads blue, green, red: pure red gives 0000FF.
  // The mask drops the top byte, so system colours must go through ColorToRGB first.
  std::snprintf(text, sizeof(text), "%06X", static_cast<unsigned>(AColor) & 0xFFFFFF);
  return text;
}

// Each channel within the tolerance (the system's blending rounds).
bool Near(TColor A, TColor B, int32_t ATolerance = 2)
{
  // The shifts pick red, green and blue in turn. With the default tolerance, 100 and 102 match,
  // while 100 and 103 don't, and one such channel is enough to fail.
  for (int32_t shift : {0, 8, 16})
    if (std::abs(((A >> shift) & 0xFF) - ((B >> shift) & 0xFF)) > ATolerance)
      return false;
  return true;
}

// AColor over ABack at the opacity (0..255).
TColor Blend(TColor AColor, TColor ABack, int32_t AAlpha)
{
  TColor result = 0;
  for (int32_t shift : {0, 8, 16})
  {
    const int32_t c = (AColor >> shift) & 0xFF, b = (ABack >> shift) & 0xFF;
    // Moves from the background towards the colour, in either direction: 128 over 240 at 40 is 240
    // + (-112 * 40 / 255) = 240 - 17 = 223. An opacity of 0 gives the background and 255 the
    // colour itself.
    result |= ((b + (c - b) * AAlpha / 255) & 0xFF) << shift;
  }
  return result;
}
} // namespace

// -- Metrics -----------------------------------------------------------------------------------

TEST(StyledFormMetrics, TheWholeWindowIsClientAreaWithTheSystemsFrameSizes)
{
  TFreeGuard<TStyledForm> form(MakeStyledForm());
  const int32_t frame = form->MeasuredFrameWidth(), caption = form->MeasuredCaptionHeight();
  // The system's own frame for these styles gives the same sizes.
  RECT system{0, 0, 0, 0};
  // Growing an empty rectangle leaves the frame's thickness as negative left and top values. The
  // top holds frame and caption together: a left of -8 and a top of -31 mean a frame of 8 and a
  // caption of 23.
  AdjustWindowRectEx(&system, static_cast<DWORD>(GetWindowLongW(form->Handle(), GWL_STYLE)), FALSE,
      static_cast<DWORD>(GetWindowLongW(form->Handle(), GWL_EXSTYLE)));
  EXPECT_EQ(-system.left, frame);
  EXPECT_EQ(-system.top - frame, caption);
  ASSERT_GT(frame, 1);
  ASSERT_GT(caption, 0);

  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(Text(TRect(0, 0, FormWidth, FormHeight)), Text(TRect(client)));
  EXPECT_EQ(frame, form->BorderWidth());
  EXPECT_EQ(caption, form->CaptionHeight());
  EXPECT_EQ(42, form->ButtonWidth());
  // The buttons fill the bar except for the border line in its first row: with a frame of 8 and a
  // caption of 23 they are 30 high, from row 1 up to but not including row 31.
  EXPECT_EQ(frame + caption - 1, form->ButtonHeight());
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), form->IconSize());
  EXPECT_EQ(0, form->CaptionOffset());

  // Close at the right end below the border line, then Maximize, then Minimize; the text ends
  // two pixels before them and starts two after the icon.
  const int32_t top = 1, bottom = 1 + form->ButtonHeight();
  EXPECT_EQ(Text(TRect(0, 0, FormWidth, caption + frame)), Text(form->CaptionRect()));
  EXPECT_EQ(Text(TRect(FormWidth - 42, top, FormWidth, bottom)), Text(form->ButtonRect(TFormButton::Close)));
  EXPECT_EQ(Text(TRect(FormWidth - 84, top, FormWidth - 42, bottom)), Text(form->ButtonRect(TFormButton::Maximize)));
  EXPECT_EQ(Text(TRect(FormWidth - 126, top, FormWidth - 84, bottom)), Text(form->ButtonRect(TFormButton::Minimize)));
  // The icon is centred in the bar below the border line: with a bar of 31 and an icon of 16, it
  // starts at 1 + (31 - 1 - 16) / 2 = 8.
  const int32_t iconTop = top + (caption + frame - top - form->IconSize()) / 2;
  EXPECT_EQ(Text(TRect(frame, iconTop, frame + form->IconSize(), iconTop + form->IconSize())), Text(form->IconRect()));
  // As wide as the icon but as high as the bar, so points just above or below the icon belong to
  // the system menu too.
  EXPECT_EQ(Text(TRect(frame, top, frame + form->IconSize(), caption + frame)), Text(form->SystemMenuRect()));
  EXPECT_EQ(Text(TRect(frame + form->IconSize() + 2, top, FormWidth - 126 - 2, caption + frame)), Text(form->TextRect()));

  // Children align inside the frame and the caption, and inside the padding.
  TCustomControl* child = New<TCustomControl>(form.Get());
  child->SetAlign(alClient);
  child->SetParent(form.Get());
  EXPECT_EQ(Text(TRect(frame, caption + frame, FormWidth - frame, FormHeight - frame)), Text(child->BoundsRect()));
  // The child is measured again right after this, so a change of the padding has to realign the
  // children by itself.
  form->Padding()->SetAll(5);
  EXPECT_EQ(Text(TRect(frame + 5, caption + frame + 5, FormWidth - frame - 5, FormHeight - frame - 5)), Text(child->BoundsRect()));
}

TEST(StyledFormMetrics, ButtonsFollowTheDpiTheBorderIconsAndTheBorderStyle)
{
  {
    TFreeGuard<TStyledForm> form(MakeStyledForm());
    form->ScaleForPPI(144);
    // 42 pixels at 96 DPI become 42 * 144 / 96 = 63.
    EXPECT_EQ(63, form->ButtonWidth());
    EXPECT_EQ(63, form->ButtonRect(TFormButton::Close).Width());
    // Measured from the form's current width, as scaling can change the form's size along with its
    // buttons.
    EXPECT_EQ(form->Width() - 63, form->ButtonRect(TFormButton::Close).Left);
    EXPECT_EQ(GetSystemMetricsForDpi(SM_CXSMICON, 144), form->IconSize());
  }
  struct
  {
    const char* Name;
    TBorderStyle Style;
    TBorderIcons Icons;
    // Which parts the form should show; a part that is left out has a rectangle of width 0.
    bool Minimize, Maximize, Close, Icon;
  } cases[] = {
      {"sizeable, all icons", bsSizeable, {biSystemMenu, biMinimize, biMaximize}, true, true, true, true},
      {"sizeable without maximize", bsSizeable, {biSystemMenu, biMinimize}, true, false, true, true},
      {"single without minimize", bsSingle, {biSystemMenu, biMaximize}, false, true, true, true},
      // A dialog frame has neither a minimize nor a maximize box, nor an icon.
      {"dialog", bsDialog, {biSystemMenu, biMinimize, biMaximize}, false, false, true, false},
      {"sizeable tool window", bsSizeToolWin, {biSystemMenu, biMinimize, biMaximize}, false, false, true, false},
  };
  for (const auto& c : cases)
  {
    TFreeGuard<TStyledForm> form(MakeStyledForm(c.Style, c.Icons));
    EXPECT_EQ(c.Minimize, form->ButtonRect(TFormButton::Minimize).Width() > 0) << c.Name;
    EXPECT_EQ(c.Maximize, form->ButtonRect(TFormButton::Maximize).Width() > 0) << c.Name;
    EXPECT_EQ(c.Close, form->ButtonRect(TFormButton::Close).Width() > 0) << c.Name;
    EXPECT_EQ(c.Icon, form->IconRect().Width() > 0) << c.Name;
    EXPECT_EQ(form->Width(), form->ButtonRect(TFormButton::Close).Right) << c.Name;
    // A missing Maximize leaves no gap: Close starts at 558, so Minimize moves right to 516..558.
    if (c.Minimize && !c.Maximize)
    {
      EXPECT_EQ(form->ButtonRect(TFormButton::Close).Left, form->ButtonRect(TFormButton::Minimize).Right) << c.Name;
    }
  }
}

// -- Hit test ----------------------------------------------------------------------------------

TEST(StyledFormHitTest, FramePartsAnswerTheirCodesAndTheButtonsAnswerClient)
{
  TFreeGuard<TStyledForm> form(MakeStyledForm());
  const int32_t w = FormWidth, h = FormHeight, frame = form->BorderWidth();
  // The edge points lie on the innermost pixel of each frame side and the caption points on its
  // first and last rows, so a border that is off by one fails. With a frame of 8, the left side is
  // columns 0..7 and the right side 592..599.
  const struct
  {
    const char* Name;
    TPoint Point;
    int32_t Code;
  } cases[] = {
      {"system menu", Center(form->IconRect()), HTSYSMENU},
      {"top left", TPoint(0, 0), HTTOPLEFT},
      {"top right", TPoint(w - 1, 0), HTTOPRIGHT},
      {"bottom left", TPoint(0, h - 1), HTBOTTOMLEFT},
      {"bottom right", TPoint(w - 1, h - 1), HTBOTTOMRIGHT},
      {"left", TPoint(frame - 1, h / 2), HTLEFT},
      {"right", TPoint(w - frame, h / 2), HTRIGHT},
      {"top", TPoint(w / 2, frame - 1), HTTOP},
      {"bottom", TPoint(w / 2, h - frame), HTBOTTOM},
      {"caption", TPoint(w / 2, frame), HTCAPTION},
      {"caption's last row", TPoint(w / 2, frame + form->CaptionHeight() - 1), HTCAPTION},
      {"client", TPoint(w / 2, frame + form->CaptionHeight()), HTCLIENT},
      {"client inside", TPoint(frame, h - frame - 1), HTCLIENT},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Code, form->HitTest(c.Point)) << c.Name;
    // Asked again through the window, because its answer may differ from HitTest, as it does for
    // the buttons below.
    EXPECT_EQ(c.Code, NcHitTest(form.Get(), c.Point)) << c.Name;
  }
  // The buttons have their codes, but the window answers client so that the form presses them.
  for (TFormButton button : {TFormButton::Minimize, TFormButton::Maximize, TFormButton::Close})
  {
    const TPoint p = Center(form->ButtonRect(button));
    // The table is indexed by the enum's value, so its order has to follow that of TFormButton.
    EXPECT_EQ(TVYRCustomStyledForm::ButtonHitCodes[static_cast<int32_t>(button)], form->HitTest(p));
    // With this answer Windows sends ordinary client mouse messages over the buttons, the kind
    // that SendMouse sends.
    EXPECT_EQ(HTCLIENT, NcHitTest(form.Get(), p));
  }
  EXPECT_EQ(0, form->HitTest(TPoint(-1, h / 2))) << "outside";
  EXPECT_EQ(0, form->HitTest(TPoint(w, h / 2))) << "outside";

  // A dialog neither resizes nor has a system menu area.
  TFreeGuard<TStyledForm> dialog(MakeStyledForm(bsDialog));
  // These points would give corners, edges and the system menu on a sizeable form.
  for (const TPoint& p : {TPoint(0, 0), TPoint(0, h / 2), TPoint(w - 1, h / 2), TPoint(w / 2, h - 1), TPoint(w - 1, h - 1),
           TPoint(dialog->BorderWidth() + 2, dialog->BorderWidth() + 2)})
  {
    const int32_t code = dialog->HitTest(p);
    // Either code will do; what matters is that no resize or system menu code comes back.
    EXPECT_TRUE(code == HTCAPTION || code == HTCLIENT) << Text(p) << " gives " << code;
  }
}

// -- Buttons -----------------------------------------------------------------------------------

TEST(StyledFormButtons, AButtonRunsOnlyWhenReleasedWhereItWasPressed)
{
  TFreeGuard<TStyledForm> form(MakeStyledForm());
  form->Show();
  const TPoint close = Center(form->ButtonRect(TFormButton::Close));
  const TPoint client(FormWidth / 2, FormHeight / 2);

  // Pressed on Close, moved off, released: nothing.
  SendMouse(form.Get(), WM_MOUSEMOVE, close);
  EXPECT_EQ(HTCLOSE, form->HoveredId());
  SendMouse(form.Get(), WM_LBUTTONDOWN, close);
  EXPECT_EQ(HTCLOSE, form->PressedId());
  SendMouse(form.Get(), WM_MOUSEMOVE, client);
  EXPECT_EQ(HTCLIENT, form->HoveredId());
  SendMouse(form.Get(), WM_LBUTTONUP, client);
  EXPECT_EQ(0, form->Closes);
  EXPECT_TRUE(form->Visible());
  // The release clears both codes, even though the cursor is still over the client area.
  EXPECT_EQ(0, form->PressedId());
  EXPECT_EQ(0, form->HoveredId());

  // Maximize toggles; a maximized form draws its text half a border width lower.
  const int32_t textTop = form->TextRect().Top;
  auto click = [&](TFormButton AButton) {
    // The rectangle is read again for each click, since maximizing moves the buttons.
    const TPoint p = Center(form->ButtonRect(AButton));
    SendMouse(form.Get(), WM_MOUSEMOVE, p);
    SendMouse(form.Get(), WM_LBUTTONDOWN, p);
    SendMouse(form.Get(), WM_LBUTTONUP, p);
  };
  click(TFormButton::Maximize);
  EXPECT_EQ(wsMaximized, form->WindowState());
  EXPECT_EQ(form->BorderWidth() / 2, form->CaptionOffset());
  EXPECT_EQ(textTop + form->BorderWidth() / 2, form->TextRect().Top);
  EXPECT_EQ(form->Width(), form->ButtonRect(TFormButton::Close).Right) << "the buttons follow the new width";
  click(TFormButton::Maximize);
  EXPECT_EQ(wsNormal, form->WindowState());
  EXPECT_EQ(textTop, form->TextRect().Top);

  click(TFormButton::Minimize);
  EXPECT_EQ(wsMinimized, form->WindowState());
  // A minimized form hovers nothing, wherever the mouse is.
  SendMessageW(form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  // Some part must be hovered first, or the 0 after CM_MOUSELEAVE would prove nothing.
  ASSERT_NE(0, form->HoveredId());
  form->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(0, form->HoveredId());
  form->SetWindowState(wsNormal);

  // Released on Close: the form closes.
  click(TFormButton::Close);
  EXPECT_EQ(1, form->Closes);
  // Closing hides the form but doesn't free it, so it can still be read here and the guard frees
  // it.
  EXPECT_FALSE(form->Visible());
}

// -- Painting ----------------------------------------------------------------------------------

TEST(StyledFormPainting, BorderButtonStatesGlyphsAndIcon)
{
  TFreeGuard<TStyledForm> form(MakeStyledForm());
  TVYRStyleForm* style = form->Style();
  // The form's colour may be a system colour, while GetPixel returns plain RGB values.
  const TColor back = ColorToRGB(form->Color());
  const TColor active = style->ColorBorder1()->AsColor(), inactive = style->ColorBorder2()->AsColor();
  // With equal colours, the checks of the active and inactive frame couldn't tell one from the
  // other.
  ASSERT_NE(active, inactive);
  const TPoint leftEdge(0, FormHeight / 2);
  {
    TFormPicture picture(form.Get());
    EXPECT_EQ(Hex(inactive), Hex(picture.Pixel(leftEdge))) << "an inactive frame";
    EXPECT_EQ(Hex(back), Hex(picture.Pixel(TPoint(1, FormHeight / 2)))) << "the border is one pixel";
    // The buttons' corners are background, and each glyph is drawn (thin glyphs only partly
    // opaque, so their pixels lie between the background and the caption colour).
    for (TFormButton button : {TFormButton::Minimize, TFormButton::Maximize, TFormButton::Close})
    {
      const TRect& r = form->ButtonRect(button);
      EXPECT_EQ(Hex(back), Hex(picture.Pixel(TPoint(r.Left + 1, r.Top + 1))));
      // The search stops at the first pixel with a channel more than 8 away from the background,
      // which is too far for mere rounding.
      bool glyph = false;
      for (int32_t y = r.Top; y < r.Bottom && !glyph; ++y)
        for (int32_t x = r.Left; x < r.Right && !glyph; ++x)
          glyph = !Near(picture.Pixel(TPoint(x, y)), back, 8);
      EXPECT_TRUE(glyph) << static_cast<int32_t>(button);
    }
  }

  // A menu of the form keeps its frame active; hover and press tint the buttons.
  form->Perform(WM_ENTERMENULOOP, 0, 0);
  // Sent directly instead of with SendMouse, so the real cursor stays where it is. Row 2 is inside
  // the button, which starts at row 1.
  SendMessageW(form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(Center(form->ButtonRect(TFormButton::Close)).X, 2));
  ASSERT_EQ(HTCLOSE, form->HoveredId());
  {
    TFormPicture picture(form.Get());
    EXPECT_EQ(Hex(active), Hex(picture.Pixel(leftEdge)));
    const TRect& close = form->ButtonRect(TFormButton::Close);
    EXPECT_TRUE(Near(Blend(active, back, 40), picture.Pixel(TPoint(close.Left + 1, close.Top + 1))))
        << Hex(picture.Pixel(TPoint(close.Left + 1, close.Top + 1)));
    const TRect& minimize = form->ButtonRect(TFormButton::Minimize);
    EXPECT_EQ(Hex(back), Hex(picture.Pixel(TPoint(minimize.Left + 1, minimize.Top + 1)))) << "not hovered";
  }
  const TPoint minimize = Center(form->ButtonRect(TFormButton::Minimize));
  SendMessageW(form->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(minimize.X, minimize.Y));
  SendMessageW(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(minimize.X, minimize.Y));
  ASSERT_EQ(HTMINBUTTON, form->PressedId());
  {
    TFormPicture picture(form.Get());
    const TRect& r = form->ButtonRect(TFormButton::Minimize);
    const TColor grey = RGB(128, 128, 128);
    // Two layers, the hover tint at 40 and then the press at 60 on top: a background channel of
    // 240 becomes 223, then 223 - 95 * 60 / 255 = 201.
    EXPECT_TRUE(Near(Blend(grey, Blend(grey, back, 40), 60), picture.Pixel(TPoint(r.Left + 1, r.Top + 1))))
        << Hex(picture.Pixel(TPoint(r.Left + 1, r.Top + 1)));
  }
  // The press gets no button up, because releasing over Minimize would run it.
  ReleaseCapture();
  form->Perform(WM_EXITMENULOOP, 0, 0);

  // The icon: the form's own, else the application's, else none.
  auto iconDrawn = [&] {
    TFormPicture picture(form.Get());
    const TRect& r = form->IconRect();
    // Compared exactly, since without an icon this area holds nothing but the background.
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        if (picture.Pixel(TPoint(x, y)) != back)
          return true;
    return false;
  };
  TFreeGuard<TIcon> saved(New<TIcon>());
  saved->Assign(Application->Icon());
  // Declared after the saved icon and therefore run before that is freed, also when an assertion
  // leaves the test early.
  TLeaveGuard restore([&] { Application->SetIcon(saved.Get()); });
  Application->SetIcon(nullptr);
  EXPECT_FALSE(iconDrawn());
  TFreeGuard<TIcon> icon(New<TIcon>());
  // LoadIconW returns a shared system icon that must not be destroyed; the copy is one that the
  // TIcon can own.
  icon->SetHandle(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
  Application->SetIcon(icon.Get());
  EXPECT_TRUE(iconDrawn()) << "the application's";
  // With the application's icon gone, whatever is drawn next can only come from the form.
  Application->SetIcon(nullptr);
  form->SetIcon(icon.Get());
  EXPECT_TRUE(iconDrawn()) << "the form's";
}

TEST(StyledFormSystemFrame, BeforeWindows8TheSystemDrawsTheFrame)
{
  // Declared before the form, so the override covers the form's whole life, from its creation to
  // its destruction.
  TVersionScope windows7(6, 1);
  TFreeGuard<TStyledForm> form(MakeStyledForm());
  RECT client;
  GetClientRect(form->Handle(), &client);
  EXPECT_LT(client.right, FormWidth) << "the system's frame";
  EXPECT_LT(client.bottom, FormHeight);
  EXPECT_EQ(0, form->BorderWidth());
  EXPECT_EQ(0, form->CaptionHeight());
  EXPECT_EQ(0, form->ButtonRect(TFormButton::Close).Width());
  // The same point gives HTTOPLEFT on a form that draws its own frame.
  EXPECT_EQ(0, form->HitTest(TPoint(0, 0)));
  EXPECT_EQ(HTCLIENT, NcHitTest(form.Get(), TPoint(client.right / 2, client.bottom / 2)));
  const TPoint outside(-1, client.bottom / 2);
  EXPECT_NE(HTCLIENT, NcHitTest(form.Get(), outside)) << "the system's frame answers";

  // None of the own drawing: the client area is background to its edge.
  TCustomControl* child = New<TCustomControl>(form.Get());
  child->SetAlign(alClient);
  child->SetParent(form.Get());
  EXPECT_EQ(Text(TRect(0, 0, client.right, client.bottom)), Text(child->BoundsRect()));
  // Taken off the form before the picture is made, so the pixels checked below are the form's own
  // background.
  child->SetParent(nullptr);
  child->Free();
  form->Perform(WM_ENTERMENULOOP, 0, 0);
  TFormPicture picture(form.Get());
  const TColor back = ColorToRGB(form->Color());
  // The places where the own drawing would show: the border line at the left, and the corner and
  // inside of a Close button at the right. The menu loop entered above would give that border its
  // active colour.
  for (const TPoint& p : {TPoint(0, 0), TPoint(0, client.bottom / 2), TPoint(client.right - 1, 1), TPoint(client.right - 20, 10)})
    EXPECT_EQ(Hex(back), Hex(picture.Pixel(p))) << Text(p);
  form->Perform(WM_EXITMENULOOP, 0, 0);
}
