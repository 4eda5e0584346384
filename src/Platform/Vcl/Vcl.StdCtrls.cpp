/*
 * Implements a painted label and panel, controls that wrap the system's BUTTON and EDIT windows,
 * and a string list that presents a multi-line edit as lines. Setters compare first, store the
 * value, then repaint, send a message to the live window or recreate it; CreateParams and
 * CreateWnd apply the stored values when a window is made. An edit's text belongs to the window
 * while there is one and is copied back to FText before the window goes, so text is read through
 * WindowText and not from the field. Notifications return through WndProc as CN_ messages and end
 * in Click or Change.
 */
#include "Vcl.StdCtrls.h"

#include <algorithm>
#include <commctrl.h>

VYR_IMPLEMENT_CLASS_F(TLabel, TGraphicControl, &ComponentFactory<TLabel>)

VYR_PUBLISHED_BEGIN(TLabel)
  VYR_PROPERTY(Caption).Stored<&TLabel::IsCaptionStored>(),
  VYR_PROPERTY(Alignment).Default(taLeftJustify),
  VYR_PROPERTY(Transparent).Default(false),
  VYR_PROPERTY(WordWrap).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TButton, TWinControl, &ComponentFactory<TButton>)

VYR_PUBLISHED_BEGIN(TButton)
  VYR_PROPERTY(Caption).Stored<&TButton::IsCaptionStored>(),
  VYR_PROPERTY(ModalResult).Default(0),
  VYR_PROPERTY(Default).Default(false),
  VYR_PROPERTY(Cancel).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TPanel, TCustomControl, &ComponentFactory<TPanel>)

VYR_PUBLISHED_BEGIN(TPanel)
  VYR_PROPERTY(Caption).Stored<&TPanel::IsCaptionStored>(),
  VYR_PROPERTY(BevelOuter).Default(bvRaised),
  VYR_PROPERTY(ShowCaption).Default(true),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
  // Transparent has no field of its own: it is the absence of csOpaque. Including the flag here
  // makes a new label opaque, in line with the published default of false.
  FControlStyle.Include(csOpaque).Include(csReplicatable);
  SetBounds(0, 0, 65, 17);
  SetAutoSize(true);
}

void TLabel::SetAlignment(TAlignment AValue)
{
  if (FAlignment == AValue)
    return;
  FAlignment = AValue;
  Invalidate();
}

void TLabel::SetTransparent(bool AValue)
{
  if (Transparent() == AValue)
    return;
  if (AValue)
    FControlStyle.Exclude(csOpaque);
  else
    FControlStyle.Include(csOpaque);
  Invalidate();
}

void TLabel::SetWordWrap(bool AValue)
{
  if (FWordWrap == AValue)
    return;
  FWordWrap = AValue;
  // Wrapping changes how many lines the text takes, so the size is worked out again before the
  // repaint.
  AdjustSize();
  Invalidate();
}

// Shared by TextSize and Paint, so the text is measured under the same rules it is drawn with.
// DT_NOPREFIX keeps an ampersand as a plain character.
int32_t TLabel::DrawFlags() const
{
  int32_t flags = DT_NOPREFIX | DT_EXPANDTABS;
  flags |= FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  flags |= FWordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  return flags;
}

// Measures on the screen's device context, since a graphic control has no window of its own. With
// DT_CALCRECT nothing is drawn: DrawTextW only adjusts the rectangle, growing its height for
// wrapped text and fitting its width for a single line.
TSize TLabel::TextSize(int32_t AWidth)
{
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  RECT r{0, 0, std::max(AWidth, 1), 0};
  // An empty text is measured as one space, so the label keeps the height of a line instead of
  // collapsing.
  String text = FText.empty() ? String(L" ") : FText;
  DrawTextW(dc, text.c_str(), -1, &r, static_cast<UINT>(DrawFlags() | DT_CALCRECT));
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return TSize{r.right - r.left, r.bottom - r.top};
}

bool TLabel::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // The proposed width matters only when wrapping: a label 65 wide whose text breaks into three
  // lines of 13 gets height 39 and stays 65 wide. Without wrapping the width is replaced by that
  // of the text.
  TSize size = TextSize(ANewWidth);
  if (!FWordWrap)
    ANewWidth = size.cx;
  ANewHeight = size.cy;
  return true;
}

void TLabel::Paint()
{
  TRect r(0, 0, Width(), Height());
  HDC dc = Canvas()->Handle();
  if (!Transparent())
  {
    Canvas()->Brush()->SetColor(FColor);
    Canvas()->FillRect(r);
  }
  // Keeps DrawTextW from filling boxes behind the characters, which would cover the parent under a
  // transparent label.
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(FEnabled ? FFont->Color() : clGrayText)));
  RECT rr = r;
  DrawTextW(dc, FText.c_str(), -1, &rr, static_cast<UINT>(DrawFlags()));
  // The font belongs to FFont, so it must not stay selected in the canvas's device context.
  SelectObject(dc, old);
}

void TLabel::WndProc(TMessage& AMessage)
{
  TGraphicControl::WndProc(AMessage);
  // The text or the font decide the size.
  if (AMessage.Msg == CM_TEXTCHANGED || AMessage.Msg == CM_FONTCHANGED)
    AdjustSize();
}

// ---------------------------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
  // Leaves out csClickEvents, which the panel and the edit include: a click reaches the button as
  // the system's BN_CLICKED in WndProc instead.
  FControlStyle = {csSetCaption, csDoubleClicks};
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

void TButton::CreateParams(TCreateParams& AParams)
{
  TWinControl::CreateParams(AParams);
  CreateSubClass(AParams, L"BUTTON");
  // Reads FDefault here so that a value set before the window exists, or kept across a recreation,
  // reaches the new window.
  AParams.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool AValue)
{
  if (FDefault == AValue)
    return;
  FDefault = AValue;
  // A live button can change this style by message, so the window need not be recreated; the final
  // TRUE asks for a redraw.
  if (FHandle)
    SendMessageW(FHandle, BM_SETSTYLE, AValue ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click()
{
  // The form's result is set before the inherited Click, so code run by that call already sees it
  // and can still change it. With mrNone the form's result is left alone.
  if (TCustomForm* form = GetParentForm(this))
    if (FModalResult != mrNone)
      form->SetModalResult(FModalResult);
  TWinControl::Click();
}

void TButton::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  // The parent's WM_COMMAND comes back to the control as CN_COMMAND, with the notification code in
  // the high word of WParam. Other codes are swallowed here and do not reach the base class.
  case CN_COMMAND:
    if (HIWORD(AMessage.WParam) == BN_CLICKED)
      Click();
    return;
  case CM_DIALOGKEY:
    // Return and Escape press the form's default and cancel buttons.
    if (((AMessage.WParam == VK_RETURN && FDefault) || (AMessage.WParam == VK_ESCAPE && FCancel)) && CanFocus())
    {
      // CanFocus has already ruled out a button that can't take the focus. Result 1 reports the
      // key as handled; a key that does not match, such as Escape on a button with only FDefault
      // set, goes on to the base class.
      Click();
      AMessage.Result = 1;
      return;
    }
    break;
  default:
    break;
  }
  TWinControl::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner)
{
  FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks};
  FColor = clBtnFace;
  SetParentColor(false);
  // Assigned again after SetParentColor, so the panel starts with clBtnFace whatever that call
  // leaves in FColor.
  FColor = clBtnFace;
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut AValue)
{
  if (FBevelOuter == AValue)
    return;
  FBevelOuter = AValue;
  // AdjustClientRect depends on the bevel, so aligned children have to be laid out again, not just
  // repainted.
  Realign();
  Invalidate();
}

void TPanel::SetShowCaption(bool AValue)
{
  if (FShowCaption == AValue)
    return;
  FShowCaption = AValue;
  Invalidate();
}

void TPanel::AdjustClientRect(TRect& ARect)
{
  // Keeps aligned children off the edge that Paint draws. If the base class leaves (0, 0, 185,
  // 41), a bevelled panel returns (1, 1, 184, 40).
  TCustomControl::AdjustClientRect(ARect);
  if (FBevelOuter != bvNone)
    ARect = TRect(ARect.Left + 1, ARect.Top + 1, ARect.Right - 1, ARect.Bottom - 1);
}

void TPanel::Paint()
{
  TRect r = GetClientRect();
  // The background goes first, then the edge and then the caption, since each is painted over what
  // is already there.
  Canvas()->Brush()->SetColor(FColor);
  Canvas()->FillRect(r);
  HDC dc = Canvas()->Handle();
  if (FBevelOuter == bvRaised || FBevelOuter == bvLowered)
  {
    RECT rr = r;
    DrawEdge(dc, &rr, FBevelOuter == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
  }
  if (FShowCaption && !FText.empty())
  {
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, FFont->Handle());
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(FFont->Color())));
    RECT rr = r;
    // DT_VCENTER takes effect only together with DT_SINGLELINE, so a caption is centred as one
    // line and does not wrap.
    DrawTextW(dc, FText.c_str(), -1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}

// ---------------------------------------------------------------------------------------------
// TCustomEdit

VYR_IMPLEMENT_CLASS_F(TCustomEdit, TWinControl, &ComponentFactory<TCustomEdit>)

VYR_PUBLISHED_BEGIN(TCustomEdit)
  VYR_PROPERTY(Text).Stored<&TCustomEdit::IsTextStored>(),
  VYR_PROPERTY(AutoSelect).Default(true),
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(BorderStyle).Default(bsSingle),
  VYR_PROPERTY(MaxLength).Default(0),
  VYR_PROPERTY(ReadOnly).Default(false),
  VYR_PROPERTY(TextHint).Stored<&TCustomEdit::IsTextHintStored>(),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner)
{
  FControlStyle = {csClickEvents, csSetCaption, csDoubleClicks};
  FColor = clWindow;
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
}

// The edit owns the brush made by UpdateBrush. WndProc hands it to the system on colour requests,
// but the system does not delete it.
TCustomEdit::~TCustomEdit()
{
  if (FBrush)
  {
    DeleteObject(FBrush);
    FBrush = nullptr;
  }
}

// Read-only state, password mode and border are taken from the fields, so a recreated window comes
// up with the current settings.
void TCustomEdit::CreateParams(TCreateParams& AParams)
{
  TWinControl::CreateParams(AParams);
  CreateSubClass(AParams, L"EDIT");
  AParams.Style |= ES_AUTOHSCROLL | ES_LEFT;
  if (FReadOnly)
    AParams.Style |= ES_READONLY;
  if (FPasswordChar != 0)
    AParams.Style |= ES_PASSWORD;
  if (FBorderStyle == bsSingle)
    AParams.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWnd()
{
  // The window takes the text from its creation parameters; that is no change.
  FCreating = true;
  // The flag stays set until the method is left, so an EN_CHANGE caused by any of the setup below
  // is not reported as a change either.
  TLeaveGuard done([this] { FCreating = false; });
  TWinControl::CreateWnd();
  // Font, text limit, password character and cue banner can't travel in the creation parameters,
  // so they are sent to each new window.
  SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), FALSE);
  // The edit takes a limit of 0 as its largest possible one, which is how MaxLength 0 comes to
  // mean no limit.
  SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
  if (FPasswordChar != 0)
    SendMessageW(FHandle, EM_SETPASSWORDCHAR, static_cast<WPARAM>(FPasswordChar), 0);
  if (!FTextHint.empty())
    FSystemTextHint = SendMessageW(FHandle, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(FTextHint.c_str())) != 0;
  if (FAutoSize)
    AdjustHeight();
}

void TCustomEdit::DestroyWnd()
{
  // The text outlives the window.
  FText = WindowText();
  // Must follow the read above: WindowText asks the window while FHandle is set. The saved FText
  // is what WindowText returns until a new window exists.
  TWinControl::DestroyWnd();
}

String TCustomEdit::GetText() const
{
  return WindowText();
}

String TCustomEdit::WindowText() const
{
  if (!FHandle)
    return FText;
  int length = GetWindowTextLengthW(FHandle);
  // One character more than the length leaves room for the terminator GetWindowTextW writes. The
  // reported length may be larger than the real one, so the string is cut to the count actually
  // copied: for "abc" the buffer has 4 characters and ends with 3.
  String text(static_cast<size_t>(length) + 1, L'\0');
  length = GetWindowTextW(FHandle, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

void TCustomEdit::SetText(const String& AValue)
{
  // Compares with the window and not with FText, because typing does not update FText. An equal
  // text is not written and raises no OnChange.
  if (WindowText() == AValue)
    return;
  WriteWindowText(AValue);
}

void TCustomEdit::WriteWindowText(const String& AValue)
{
  // With a window, the change is reported through the window's messages, so calling Change here as
  // well would report it twice. Without one no message comes, and Change is called directly.
  FText = AValue;
  if (FHandle)
    SetWindowTextW(FHandle, AValue.c_str()); // EN_CHANGE reports it
  else
    Change();
}

void TCustomEdit::SetAutoSize(bool AValue)
{
  if (FAutoSize == AValue)
    return;
  // Switching it off leaves the present height as it is.
  FAutoSize = AValue;
  if (AValue)
    AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TBorderStyle AValue)
{
  if (FBorderStyle == AValue)
    return;
  FBorderStyle = AValue;
  // The border is a creation style, so the window is made anew; DestroyWnd saves the text across
  // this. The height follows because a border adds to it.
  if (FHandle)
    RecreateWnd();
  if (FAutoSize)
    AdjustHeight();
}

void TCustomEdit::SetMaxLength(int32_t AValue)
{
  if (FMaxLength == AValue)
    return;
  FMaxLength = AValue;
  // A negative value is sent as 0, no limit. EM_LIMITTEXT restrains what the user enters; it does
  // not shorten text already there or text set by code.
  if (FHandle)
    SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(std::max(AValue, 0)), 0);
}

void TCustomEdit::SetPasswordChar(Char AValue)
{
  if (FPasswordChar == AValue)
    return;
  FPasswordChar = AValue;
  if (FHandle)
  {
    SendMessageW(FHandle, EM_SETPASSWORDCHAR, static_cast<WPARAM>(AValue), 0);
    // The edit does not redraw itself on EM_SETPASSWORDCHAR, so the old characters would stay
    // visible without this.
    InvalidateRect(FHandle, nullptr, TRUE);
  }
}

void TCustomEdit::SetReadOnly(bool AValue)
{
  if (FReadOnly == AValue)
    return;
  FReadOnly = AValue;
  if (FHandle)
    SendMessageW(FHandle, EM_SETREADONLY, AValue ? TRUE : FALSE, 0);
}

void TCustomEdit::SetTextHint(const String& AValue)
{
  if (FTextHint == AValue)
    return;
  FTextHint = AValue;
  if (FHandle)
  {
    // The reply decides who shows the hint: nonzero means the edit does, zero leaves it to
    // PaintTextHint. A multi-line edit does not support cue banners, so a memo takes the second
    // way.
    FSystemTextHint = SendMessageW(FHandle, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(FTextHint.c_str())) != 0;
    InvalidateRect(FHandle, nullptr, TRUE);
  }
}

int32_t TCustomEdit::SelStart()
{
  DWORD start = 0, finish = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
  return static_cast<int32_t>(start);
}

void TCustomEdit::SetSelStart(int32_t AValue)
{
  // Equal start and end collapse the selection, so setting the start also drops any selected
  // length and places the caret.
  SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(AValue), static_cast<LPARAM>(AValue));
}

int32_t TCustomEdit::SelLength()
{
  DWORD start = 0, finish = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
  return static_cast<int32_t>(finish) - static_cast<int32_t>(start);
}

// Keeps the current start and moves the end: with the start at 4, a length of 3 selects from 4 to
// 7.
void TCustomEdit::SetSelLength(int32_t AValue)
{
  DWORD start = 0, finish = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
  SendMessageW(Handle(), EM_SETSEL, start, static_cast<LPARAM>(static_cast<int32_t>(start) + AValue));
}

String TCustomEdit::SelText()
{
  int32_t start = SelStart();
  String text = WindowText();
  // Positions and text come from separate calls, so both are forced into the text before substr,
  // which throws on a start past the end. For a text of 5 characters with start 3, a length of 10
  // becomes 2.
  start = std::clamp(start, 0, static_cast<int32_t>(text.size()));
  int32_t length = std::clamp(SelLength(), 0, static_cast<int32_t>(text.size()) - start);
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(length));
}

void TCustomEdit::SetSelText(const String& AValue)
{
  // With nothing selected this inserts at the caret. TRUE lets the user undo the replacement.
  SendMessageW(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(AValue.c_str()));
}

void TCustomEdit::SelectAll()
{
  // Start 0 with end -1 is the edit's form for the whole text. Unlike the other selection methods
  // this one does nothing when there is no window.
  if (FHandle)
    SendMessageW(FHandle, EM_SETSEL, 0, -1);
}

void TCustomEdit::ClearSelection()
{
  SendMessageW(Handle(), WM_CLEAR, 0, 0);
}

void TCustomEdit::CopyToClipboard()
{
  SendMessageW(Handle(), WM_COPY, 0, 0);
}

void TCustomEdit::CutToClipboard()
{
  SendMessageW(Handle(), WM_CUT, 0, 0);
}

void TCustomEdit::PasteFromClipboard()
{
  SendMessageW(Handle(), WM_PASTE, 0, 0);
}

void TCustomEdit::Change()
{
  if (OnChange)
    OnChange(this);
}

// The high bit of GetKeyState tells that the left button is down, which is how entering by mouse
// is told from entering by keyboard.
void TCustomEdit::DoEnter()
{
  // Tabbing in selects the text; a click places the caret itself.
  if (FAutoSelect && !(GetKeyState(VK_LBUTTON) & 0x8000))
    SelectAll();
  TWinControl::DoEnter();
}

// Measures on the screen's device context, so it works before there is a window. With a font
// height of 13 and a border metric of 1, a bordered edit gets 13 + 8 = 21, and one without a
// border 13.
void TCustomEdit::AdjustHeight()
{
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int32_t height = metrics.tmHeight;
  if (FBorderStyle == bsSingle)
    height += GetSystemMetrics(SM_CYBORDER) * 8;
  SetBounds(Left(), Top(), Width(), height);
}

void TCustomEdit::UpdateBrush()
{
  // The brush is kept between colour requests and rebuilt only when FColor differs from the colour
  // it was made for. The first call finds no brush and always makes one.
  if (FBrush && FBrushColor == FColor)
    return;
  if (FBrush)
    DeleteObject(FBrush);
  FBrush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(FColor)));
  FBrushColor = FColor;
}

void TCustomEdit::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CN_COMMAND:
    if (HIWORD(AMessage.WParam) == EN_CHANGE && !FCreating)
      Change();
    return;
  // A read-only or disabled edit asks for its colours with the static message, so both are
  // answered alike. The returned brush is used after this method returns, which is why it lives in
  // a field.
  case CN_CTLCOLOREDIT:
  case CN_CTLCOLORSTATIC:
  {
    HDC dc = reinterpret_cast<HDC>(AMessage.WParam);
    UpdateBrush();
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(FFont->Color())));
    SetBkColor(dc, static_cast<COLORREF>(ColorToRGB(FColor)));
    AMessage.Result = reinterpret_cast<LRESULT>(FBrush);
    return;
  }
  case CM_FONTCHANGED:
    // The base class goes first and the height is measured afterwards with FFont.
    TWinControl::WndProc(AMessage);
    if (FAutoSize)
      AdjustHeight();
    return;
  case CM_TEXTCHANGED:
    // The window holds the text; SetText wrote it there already.
    return;
  case WM_PAINT:
    // The edit paints itself first; a hint drawn earlier would be erased. The focus test gives the
    // same behaviour as the cue banner, which is requested with FALSE and so disappears on focus.
    TWinControl::WndProc(AMessage);
    // An edit of the system without cue banners (the classic one) gets the hint drawn here.
    if (!FSystemTextHint && !FTextHint.empty() && GetFocus() != FHandle && GetWindowTextLengthW(FHandle) == 0)
      PaintTextHint();
    return;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    TWinControl::WndProc(AMessage);
    // A hint drawn by hand comes and goes with the focus, so the edit has to be repainted on both
    // changes.
    if (!FSystemTextHint && !FTextHint.empty())
      InvalidateRect(FHandle, nullptr, TRUE);
    return;
  default:
    TWinControl::WndProc(AMessage);
  }
}

// Draws inside the edit's formatting rectangle, so the hint sits where typed text would. It runs
// after the edit has finished its own painting, hence GetDC and not BeginPaint.
void TCustomEdit::PaintTextHint()
{
  RECT r{};
  SendMessageW(FHandle, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  HDC dc = GetDC(FHandle);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, FTextHint.c_str(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  ReleaseDC(FHandle, dc);
}

// ---------------------------------------------------------------------------------------------
// TMemo

// The lines of a memo. With a window they are the edit's own lines (a wrapped line counts as
// lines of its own, as the caret's row does); without one, the kept text split at its breaks.
class TMemoStrings : public TStrings
{
  VYR_CLASS(TMemoStrings, TStrings)
public:
  explicit TMemoStrings(TMemo* AMemo) : FMemo(AMemo) {}

  int32_t Count() const override;
  String Strings(int32_t AIndex) const override;
  void Insert(int32_t AIndex, const String& S) override;
  void Delete(int32_t AIndex) override;
  void Clear() override { SetText(String()); }
  String Text() const override { return FMemo->WindowText(); }
  void SetText(const String& AText) override;

protected:
  void SetUpdateState(bool AUpdating) override;

private:
  // Null selects the windowless way in the methods below. HandleAllocated is asked first, so
  // Handle() is not called while the memo has no window.
  HWND Window() const { return FMemo->HandleAllocated() ? FMemo->Handle() : nullptr; }
  int32_t LineIndex(int32_t ALine) const
  {
    return static_cast<int32_t>(SendMessageW(Window(), EM_LINEINDEX, static_cast<WPARAM>(ALine), 0));
  }
  // Takes a character position and not a line number, so callers pass the result of LineIndex. The
  // length excludes the break: in "ab\r\ncde" position 4 gives 3.
  int32_t LineLength(int32_t ACharIndex) const
  {
    return static_cast<int32_t>(SendMessageW(Window(), EM_LINELENGTH, static_cast<WPARAM>(ACharIndex), 0));
  }
  std::vector<String> SplitText() const;
  void WriteLines(const std::vector<String>& ALines);
  void ReplaceRange(int32_t AStart, int32_t AFinish, const String& S);

  // Not owned: the memo creates this list in its constructor and frees it in its destructor.
  TMemo* FMemo;
};

VYR_IMPLEMENT_CLASS(TMemoStrings, TStrings)

namespace
{
// The edit control breaks lines at CR LF only.
String AdjustLineBreaks(const String& S)
{
  String result;
  result.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i)
  {
    if (S[i] == L'\r' || S[i] == L'\n')
    {
      // A CR LF pair is taken as one break, so text that is already right stays unchanged; a lone
      // CR or LF becomes a pair.
      if (S[i] == L'\r' && i + 1 < S.size() && S[i + 1] == L'\n')
        ++i;
      result += L"\r\n";
    }
    else
      result += S[i];
  }
  return result;
}
} // namespace

// Accepts CR, LF or CR LF as a break, and a final break starts no further line, which agrees with
// Count on a window. "a\r\n\r\nb\r\n" gives "a", an empty line and "b"; an empty text gives no
// lines.
std::vector<String> TMemoStrings::SplitText() const
{
  std::vector<String> lines;
  const String text = FMemo->WindowText();
  size_t i = 0;
  while (i < text.size())
  {
    size_t start = i;
    while (i < text.size() && text[i] != L'\r' && text[i] != L'\n')
      ++i;
    lines.push_back(text.substr(start, i - start));
    if (i < text.size() && text[i] == L'\r')
      ++i;
    if (i < text.size() && text[i] == L'\n')
      ++i;
  }
  return lines;
}

// Ends the last line with a break too, so that an empty last line survives the next SplitText: "a"
// and "" are written as "a\r\n\r\n" and read back as two lines.
void TMemoStrings::WriteLines(const std::vector<String>& ALines)
{
  String text;
  for (const String& line : ALines)
    text += line + L"\r\n";
  FMemo->WriteWindowText(text);
}

int32_t TMemoStrings::Count() const
{
  if (!Window())
    return static_cast<int32_t>(SplitText().size());
  // The edit reports at least one row even when empty. "a\r\n" has two rows, the last of length 0,
  // and counts as 1; an empty edit comes down to 0.
  int32_t count = static_cast<int32_t>(SendMessageW(Window(), EM_GETLINECOUNT, 0, 0));
  // The empty row after a final line break is no line.
  if (count > 0 && LineLength(LineIndex(count - 1)) == 0)
    --count;
  return count;
}

String TMemoStrings::Strings(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    Error(L"List index out of bounds (%d)", AIndex);
  // The whole text is split again on each call, so a loop over all lines is costly without a
  // window.
  if (!Window())
    return SplitText()[static_cast<size_t>(AIndex)];
  const int32_t length = LineLength(LineIndex(AIndex));
  // EM_GETLINE reads the buffer's size from its first character, and at least one.
  String line(static_cast<size_t>(std::max(length, 1)), L'\0');
  line[0] = static_cast<Char>(std::max(length, 1));
  const int32_t copied = static_cast<int32_t>(SendMessageW(Window(), EM_GETLINE, static_cast<WPARAM>(AIndex),
      reinterpret_cast<LPARAM>(line.data())));
  // EM_GETLINE adds no terminator, so the reply sets the length. An empty line had one character
  // of room for the size, and the clamp to 0 removes it.
  line.resize(static_cast<size_t>(std::clamp(copied, 0, length)));
  return line;
}

// Equal positions insert and an empty text deletes. It works through the selection, so the user's
// own selection is lost, and FALSE keeps the step out of the undo buffer.
void TMemoStrings::ReplaceRange(int32_t AStart, int32_t AFinish, const String& S)
{
  SendMessageW(Window(), EM_SETSEL, static_cast<WPARAM>(AStart), static_cast<LPARAM>(AFinish));
  SendMessageW(Window(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(S.c_str()));
}

void TMemoStrings::Insert(int32_t AIndex, const String& S)
{
  const int32_t count = Count();
  if (AIndex < 0 || AIndex > count)
    Error(L"List index out of bounds (%d)", AIndex);
  // Breaks inside the inserted text are kept, so one call can add several lines.
  const String line = AdjustLineBreaks(S);
  if (!Window())
  {
    std::vector<String> lines = SplitText();
    lines.insert(lines.begin() + AIndex, line);
    WriteLines(lines);
    return;
  }
  int32_t start = LineIndex(AIndex);
  if (AIndex < count || (start >= 0 && LineLength(start) == 0))
    ReplaceRange(start, start, line + L"\r\n");
  else
  {
    // After a last line without its break.
    start = LineIndex(AIndex - 1);
    start += LineLength(start);
    ReplaceRange(start, start, L"\r\n" + line);
  }
}

void TMemoStrings::Delete(int32_t AIndex)
{
  if (AIndex < 0 || AIndex >= Count())
    Error(L"List index out of bounds (%d)", AIndex);
  if (!Window())
  {
    std::vector<String> lines = SplitText();
    lines.erase(lines.begin() + AIndex);
    WriteLines(lines);
    return;
  }
  const int32_t start = LineIndex(AIndex);
  int32_t finish = LineIndex(AIndex + 1);
  if (finish < 0)
    finish = start + LineLength(start);
  ReplaceRange(start, finish, String());
}

void TMemoStrings::SetText(const String& AText)
{
  // Converted before the comparison, so a text that differs from the window's only in its kind of
  // line break is not written again.
  const String text = AdjustLineBreaks(AText);
  if (text == FMemo->WindowText())
    return;
  if (!Window())
  {
    FMemo->WriteWindowText(text);
    return;
  }
  // The edit may refuse a text (its memory); that must not pass for a stored text.
  if (SendMessageW(Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) == 0)
    throw EInvalidOperation(L"Text exceeds memo capacity");
}

void TMemoStrings::SetUpdateState(bool AUpdating)
{
  if (!Window())
    return;
  // While redrawing is off, changes to the lines are not shown; turning it on paints nothing by
  // itself, so the whole window is invalidated afterwards.
  SendMessageW(Window(), WM_SETREDRAW, AUpdating ? FALSE : TRUE, 0);
  if (!AUpdating)
    InvalidateRect(Window(), nullptr, TRUE);
}

VYR_IMPLEMENT_CLASS_F(TMemo, TCustomEdit, &ComponentFactory<TMemo>)

VYR_PUBLISHED_BEGIN(TMemo)
  VYR_PROPERTY(Lines),
  VYR_PROPERTY(ScrollBars).Default(TScrollStyle::ssNone),
  VYR_PROPERTY(HideSelection).Default(true),
VYR_PUBLISHED_END

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner)
{
  // With AutoSize left on, AdjustHeight would shrink the memo to the height of one line when the
  // window is created or the font changes.
  TCustomEdit::SetAutoSize(false);
  SetBounds(0, 0, 185, 89);
  FLines = New<TMemoStrings>(this);
}

TMemo::~TMemo()
{
  FreeAndNil(FLines);
}

void TMemo::SetLines(TStrings* AValue)
{
  // Copies the lines into the memo's own list; the FLines object stays the same, and the caller
  // keeps AValue.
  FLines->Assign(AValue);
}

void TMemo::SetScrollBars(TScrollStyle AValue)
{
  if (FScrollBars == AValue)
    return;
  FScrollBars = AValue;
  // Scroll bars also decide the wrapping style in CreateParams, so the window is rebuilt;
  // DestroyWnd carries the text over.
  if (HandleAllocated())
    RecreateWnd();
}

void TMemo::SetHideSelection(bool AValue)
{
  if (FHideSelection == AValue)
    return;
  FHideSelection = AValue;
  // ES_NOHIDESEL is read by the edit at creation, so a live window has to be made anew.
  if (HandleAllocated())
    RecreateWnd();
}

TPoint TMemo::CaretPos()
{
  DWORD start = 0, finish = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
  // The caret is the selection's moving end; the edit reports the range ordered, so the end.
  const int32_t line = static_cast<int32_t>(SendMessageW(Handle(), EM_LINEFROMCHAR, finish, 0));
  const int32_t lineStart = static_cast<int32_t>(SendMessageW(Handle(), EM_LINEINDEX, static_cast<WPARAM>(line), 0));
  return TPoint(static_cast<int32_t>(finish) - lineStart, line);
}

void TMemo::SetCaretPos(const TPoint& AValue)
{
  // A line past the last one gives -1 and puts the caret at the end of the text. Otherwise the
  // column is held within the line: X 10 on a line of 3 characters starting at 4 gives position 7.
  int32_t index = static_cast<int32_t>(SendMessageW(Handle(), EM_LINEINDEX, static_cast<WPARAM>(AValue.Y), 0));
  if (index < 0)
    index = GetWindowTextLengthW(Handle());
  else
  {
    const int32_t length = static_cast<int32_t>(SendMessageW(Handle(), EM_LINELENGTH, static_cast<WPARAM>(index), 0));
    index += std::clamp(AValue.X, 0, length);
  }
  SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(index), static_cast<LPARAM>(index));
  SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
}

void TMemo::CreateParams(TCreateParams& AParams)
{
  TCustomEdit::CreateParams(AParams);
  // The base class sets ES_AUTOHSCROLL for a single line, but in a multi-line edit it turns
  // wrapping off. It is taken out here and returns only with a horizontal scroll bar.
  AParams.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
  AParams.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
  if (FScrollBars == TScrollStyle::ssHorizontal || FScrollBars == TScrollStyle::ssBoth)
    AParams.Style |= WS_HSCROLL | ES_AUTOHSCROLL;
  if (FScrollBars == TScrollStyle::ssVertical || FScrollBars == TScrollStyle::ssBoth)
    AParams.Style |= WS_VSCROLL;
  if (!FHideSelection)
    AParams.Style |= ES_NOHIDESEL;
}

void TMemo::CreateWnd()
{
  TCustomEdit::CreateWnd();
  // Needs the window and its font, both of which the inherited call provides, because
  // EC_USEFONTINFO derives the margins from the font in use.
  UpdateEditMargins();
}

void TMemo::DoEnter()
{
  // Entering a memo keeps its caret: selecting every line would be lost on the first key.
  TWinControl::DoEnter();
}

void TMemo::UpdateEditMargins()
{
  if (HandleAllocated())
    SendMessageW(Handle(), EM_SETMARGINS, EC_USEFONTINFO, 0);
}

void TMemo::WndProc(TMessage& AMessage)
{
  // Has to run first: it fills the Result tested below, so a text the edit refuses reports no
  // change. Both TMemoStrings::SetText and WriteWindowText arrive here as WM_SETTEXT when there is
  // a window.
  TCustomEdit::WndProc(AMessage);
  if (AMessage.Msg == CM_FONTCHANGED)
    UpdateEditMargins();
  // A multi-line edit sends no EN_CHANGE for a set text: the memo reports it itself.
  if (AMessage.Msg == WM_SETTEXT && AMessage.Result != 0)
    Change();
}
