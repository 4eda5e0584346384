#include "Vcl.StdCtrls.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS_F(TLabel, TGraphicControl, &ComponentFactory<TLabel>)
VYR_IMPLEMENT_CLASS_F(TButton, TWinControl, &ComponentFactory<TButton>)
VYR_IMPLEMENT_CLASS_F(TPanel, TCustomControl, &ComponentFactory<TPanel>)

// ---------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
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
  AdjustSize();
  Invalidate();
}

int32_t TLabel::DrawFlags() const
{
  int32_t flags = DT_NOPREFIX | DT_EXPANDTABS;
  flags |= FAlignment == taCenter ? DT_CENTER : FAlignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  flags |= FWordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  return flags;
}

TSize TLabel::TextSize(int32_t AWidth)
{
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  RECT r{0, 0, std::max(AWidth, 1), 0};
  String text = FText.empty() ? String(L" ") : FText;
  DrawTextW(dc, text.c_str(), -1, &r, static_cast<UINT>(DrawFlags() | DT_CALCRECT));
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return TSize{r.right - r.left, r.bottom - r.top};
}

bool TLabel::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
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
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(FEnabled ? FFont->Color() : clGrayText)));
  RECT rr = r;
  DrawTextW(dc, FText.c_str(), -1, &rr, static_cast<UINT>(DrawFlags()));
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
  FControlStyle = {csSetCaption, csDoubleClicks};
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

void TButton::CreateParams(TCreateParams& AParams)
{
  TWinControl::CreateParams(AParams);
  CreateSubClass(AParams, L"BUTTON");
  AParams.Style |= FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::SetDefault(bool AValue)
{
  if (FDefault == AValue)
    return;
  FDefault = AValue;
  if (FHandle)
    SendMessageW(FHandle, BM_SETSTYLE, AValue ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click()
{
  if (TCustomForm* form = GetParentForm(this))
    if (FModalResult != mrNone)
      form->SetModalResult(FModalResult);
  TWinControl::Click();
}

void TButton::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CN_COMMAND:
    if (HIWORD(AMessage.WParam) == BN_CLICKED)
      Click();
    return;
  case CM_DIALOGKEY:
    // Return and Escape press the form's default and cancel buttons.
    if (((AMessage.WParam == VK_RETURN && FDefault) || (AMessage.WParam == VK_ESCAPE && FCancel)) && CanFocus())
    {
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
  FColor = clBtnFace;
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut AValue)
{
  if (FBevelOuter == AValue)
    return;
  FBevelOuter = AValue;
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
  TCustomControl::AdjustClientRect(ARect);
  if (FBevelOuter != bvNone)
    ARect = TRect(ARect.Left + 1, ARect.Top + 1, ARect.Right - 1, ARect.Bottom - 1);
}

void TPanel::Paint()
{
  TRect r = GetClientRect();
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
    DrawTextW(dc, FText.c_str(), -1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}
