/*
 * Brackets a long operation between StartProgress and StopProgress, with FInProgress as the mark
 * that one is running. The operation calls Progress again and again; each processing of messages
 * there lets the delay timer, repaints and a click on Cancel run nested inside it. Cancel does not
 * stop anything itself: it sets FCancelled, which the operation sees as a False result from
 * Progress and must answer by calling StopProgress. StopProgress undoes what StartProgress did to
 * the parent's controls and the focus.
 */
#include "VYR.UI.Controls.ProgressBox.h"

#include "System.SysUtils.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Forms.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRStyleProgressBox, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleProgressBox)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorCover, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRProgressBox, TVYRCustomControl, &ComponentFactory<TVYRProgressBox>)

VYR_PUBLISHED_BEGIN(TVYRProgressBox)
  VYR_PROPERTY(DelayShow).Default(1000),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(Options).Default(TVYRProgressBoxOptions{pboAllowCancel}),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(StyleProgress),
  VYR_PROPERTY(TextButtonCancel).Stored<&TVYRProgressBox::IsTextButtonCancelStored>(),
  VYR_PROPERTY(TextProgressSuffix).Stored<&TVYRProgressBox::IsTextProgressSuffixStored>(),
  VYR_PROPERTY(TextWaitingModeTitle).Stored<&TVYRProgressBox::IsTextWaitingModeTitleStored>(),
  VYR_PROPERTY(Visible).Default(false),
  VYR_PROPERTY_FIELD(OnStart, OnStart),
  VYR_PROPERTY_FIELD(OnProgress, OnProgress),
  VYR_PROPERTY_FIELD(OnCancel, OnCancel),
  VYR_PROPERTY_FIELD(OnFinish, OnFinish),
VYR_PUBLISHED_END

namespace
{
const TVYRBorders AllBorders{mLeft, mTop, mRight, mBottom};
// The box and its parts at 96 DPI, from the box's top-left corner.
constexpr TSize BoxSize(330, 140);
// The bar's own SetBounds sets its height, so only the corner and the width given here take
// effect.
constexpr TRect BarBounds(10, 76, 10 + 311, 76 + 18);
constexpr TRect ButtonBounds(108, 104, 108 + 120, 104 + 25);
constexpr DWORD WaitingRepaintInterval = 500;
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleProgressBox

void TVYRStyleProgressBox::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"ProgressBox.Colors.Border1", true);
  ColorBorder2()->InitailizeDefaults(L"ProgressBox.Colors.Border2", true);
  ColorContent()->InitailizeDefaults(L"ProgressBox.Colors.Content", true);
  ColorCover()->InitailizeDefaults(L"ProgressBox.Colors.Cover", true);
  ColorText()->InitailizeDefaults(L"ProgressBox.Colors.Text", false);
}

// ---------------------------------------------------------------------------------------------
// TVYRProgressBox

TVYRProgressBox::TVYRProgressBox(TComponent* AOwner) : TVYRCustomControl(AOwner)
{
  FDefaultSize = BoxSize;
  // Texts 0 and 3 start empty, so the box draws neither details nor a waiting title until they are
  // set.
  FTexts[1] = L"Cancel";
  FTexts[2] = L"Ready...";
  FStyle = New<TVYRStyleProgressBox>(static_cast<TPersistent*>(this));
  FProgressBar = New<TVYRProgressBar>(this);
  FProgressBar->SetParent(this);
  FButtonCancel = New<TVYRButton>(this);
  FButtonCancel->SetCursor(crHandPoint);
  FButtonCancel->SetCaption(FTexts[1]);
  // The click arrives while Progress is processing messages, with the operation further down the
  // same call stack. Waiting here would hold up the very operation it waits for, hence False.
  FButtonCancel->OnClick = [this](TObject*) { Cancel(false); };
  FButtonCancel->SetParent(this);
  // The interval is a placeholder: StartProgress sets FDelayShow before each delayed show.
  FTimer = New<TVYRTimer>([this](TObject* Sender) { TimerHandler(Sender); }, 1000u, false, false);
  SetDoubleBuffered(true);
  SetVisible(false);
}

void TVYRProgressBox::BeforeDestruction()
{
  // A delay still running must not show a box that is being destroyed.
  if (FTimer)
    FTimer->SetEnabled(false);
  TVYRCustomControl::BeforeDestruction();
}

TVYRProgressBox::~TVYRProgressBox()
{
  // The bar and the button were made with this box as their owner and are freed with it; the timer
  // and the style are freed by hand.
  FreeAndNil(FTimer);
  FreeAndNil(FStyle);
}

// AIndex must be 0 to 3, the bounds of FTexts. The caption is set again whichever text changed.
void TVYRProgressBox::SetText(int32_t AIndex, const String& AValue)
{
  if (FTexts[AIndex] == AValue)
    return;
  FTexts[AIndex] = AValue;
  FButtonCancel->SetCaption(FTexts[1]);
  InvalidateRect(GetTextArea());
}

void TVYRProgressBox::StartProgress(bool AShowNow, TVYRProgressBoxOptions AOptions)
{
  // Stored before the box can appear, because ShowBox reads the options to decide whether Cancel
  // is enabled.
  SetOptions(AOptions);
  StartProgress(AShowNow);
}

void TVYRProgressBox::StartProgress(bool AShowNow)
{
  if (FInProgress)
    return;
  // The focus is saved before ParentLock, since disabling the focused control can take the focus
  // away from it.
  FFocusedWindow = vySaveFocus();
  ParentLock();
  // A Progress of 0 does not end the bar's waiting mode, which the next line switches on.
  FProgressBar->SetProgress(0);
  FProgressBar->SetWaitingMode(true);
  FInProgress = true;
  FLastWaitingTick = GetTickCount();
  // Cleared here and not in StopProgress, so Cancelled still tells how the last operation ended.
  FCancelled = false;
  if (AShowNow)
    ShowBox();
  else
  {
    // An operation that stops before the delay is over never shows the box, because StopProgress
    // disables the timer.
    FTimer->SetInterval(FDelayShow);
    FTimer->Restart();
  }
  if (OnStart)
    OnStart(this);
}

void TVYRProgressBox::TimerHandler(TObject*)
{
  // One shot: the timer would otherwise show the box again at every interval.
  FTimer->SetEnabled(false);
  ShowBox();
}

void TVYRProgressBox::ShowBox()
{
  BringToFront();
  SetAlign(alClient);
  // Made visible before the focus is set below, as a hidden window cannot take it.
  SetVisible(true);
  FButtonCancel->SetEnabled(FOptions.Contains(pboAllowCancel));
  FButtonCancel->SetCancel(true);
  vySafeSetFocus(FButtonCancel);
}

bool TVYRProgressBox::Progress(float AValue)
{
  // Once a percentage is shown, a negative value only reports whether the operation was cancelled.
  // The tick difference below is unsigned and so survives the wrap of GetTickCount: from
  // 0xFFFFFF00 to 0x00000100 it is 512, enough for a repaint.
  if (AValue < 0)
  {
    // Keep-alive while no percentage is known.
    if (FProgressBar->WaitingMode() && GetTickCount() - FLastWaitingTick >= WaitingRepaintInterval)
    {
      FLastWaitingTick = GetTickCount();
      Repaint();
      Application->ProcessMessages();
    }
    return !FCancelled;
  }
  // Compared with the last value shown, so small steps add up: after 50.00 a value of 50.06 is
  // skipped and 50.12 is shown. This keeps a loop over very many items from redrawing for each
  // one.
  if (FProgressBar->WaitingMode() || std::fabs(FProgressBar->Progress() - AValue) >= 0.1f)
  {
    // Ended explicitly, because SetProgress leaves waiting mode on when the value is 0.
    FProgressBar->SetWaitingMode(false);
    FProgressBar->SetProgress(AValue);
    if (OnProgress)
      OnProgress(this);
    InvalidateRect(GetTextArea());
  }
  // The operation runs on this thread: the window stays alive through these calls.
  Application->ProcessMessages();
  return !FCancelled;
}

bool TVYRProgressBox::Progress(int32_t AIndex, int32_t ACount)
{
  // Item 0 of 4 gives 25 and item 3 gives 100. The 100.0 makes the product a double, so large
  // indexes do not overflow in it.
  return Progress(static_cast<float>((AIndex + 1) * 100.0 / std::max(ACount, 1)));
}

bool TVYRProgressBox::Cancel(bool AWait)
{
  // The button goes dead at once, so a second click cannot cancel again. The flag is set before
  // OnCancel, whose handler can already read Cancelled.
  FButtonCancel->SetEnabled(false);
  FCancelled = true;
  if (OnCancel)
    OnCancel(this);
  if (!AWait)
    return !FInProgress;
  // Nothing to wait for when no operation runs, and nothing will stop one once the
  // application is ending.
  while (FInProgress && !Application->Terminated())
  {
    Application->ProcessMessages();
    // Wakes for the next message at once; the time-out only bounds a quiet queue.
    if (FInProgress)
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return !FInProgress;
}

void TVYRProgressBox::StopProgress()
{
  if (!FInProgress)
    return;
  // The controls are enabled before the focus is given back below, because the remembered window
  // may belong to one of them and a disabled window cannot take the focus.
  ParentUnLock();
  FTimer->SetEnabled(false);
  // This also ends the loop of a Cancel that is waiting.
  FInProgress = false;
  SetVisible(false);
  if (FFocusedWindow && vyIsOurWindow(FFocusedWindow))
    vyRestoreFocus(FFocusedWindow);
  // All state is reset before OnFinish, so its handler may start the next operation.
  FFocusedWindow = nullptr;
  if (OnFinish)
    OnFinish(this);
}

void TVYRProgressBox::ParentLock()
{
  TWinControl* parent = Parent();
  if (!parent)
    return;
  for (int32_t i = parent->ControlCount() - 1; i >= 0; --i)
  {
    TControl* control = parent->Controls(i);
    // Controls that were disabled beforehand are not recorded, and so stay disabled after
    // ParentUnLock.
    if (control == this || !control->Enabled())
      continue;
    FDisabledControls.push_back(control);
    control->SetEnabled(false);
  }
}

void TVYRProgressBox::ParentUnLock()
{
  TWinControl* parent = Parent();
  std::vector<TControl*> controls;
  // Emptied before any control is enabled, and also when the box has no parent any more, so no
  // pointer is left over for the next operation.
  controls.swap(FDisabledControls);
  if (!parent)
    return;
  for (auto it = controls.rbegin(); it != controls.rend(); ++it)
  {
    // Only controls still on the parent: one freed meanwhile has left it.
    bool present = false;
    for (int32_t i = 0; i < parent->ControlCount() && !present; ++i)
      present = parent->Controls(i) == *it;
    if (present)
      (*it)->SetEnabled(true);
  }
}

String TVYRProgressBox::GetTitle()
{
  if (FProgressBar->WaitingMode())
    return FTexts[3];
  // A Progress of 42.5 with the default suffix reads "42.50% Ready...".
  return Format(L"%.2f", {static_cast<double>(FProgressBar->Progress())}) + L"% " + FTexts[2];
}

TRect TVYRProgressBox::GetTextArea() const
{
  return TRect(FBoxRect.Left + 8, FBoxRect.Top + 12, FBoxRect.Right - 8, FBoxRect.Top + 12 + 55);
}

void TVYRProgressBox::BoundsChanged()
{
  TVYRCustomControl::BoundsChanged();
  // Nothing is laid out until the constructor has made both children, nor during destruction.
  if (!FProgressBar || !FButtonCancel || IsDestroying())
    return;
  const int32_t dpi = CurrentPPI();
  const TRect client = GetClientRect();
  const TSize box = dpiApply(BoxSize, dpi);
  // In a client of 800 by 600 at 96 DPI the box starts at 235, 230, the bar at 245, 306 and the
  // button at 343, 334. A client narrower than the box gives a negative offset, and the box hangs
  // over both sides equally.
  const int32_t left = client.Left + (client.Width() - box.cx) / 2;
  const int32_t top = client.Top + (client.Height() - box.cy) / 2;
  FBoxRect = TRect(left, top, left + box.cx, top + box.cy);
  const TRect bar = dpiApply(BarBounds, dpi);
  FProgressBar->SetBounds(left + bar.Left, top + bar.Top, bar.Width(), bar.Height());
  const TRect button = dpiApply(ButtonBounds, dpi);
  FButtonCancel->SetBounds(left + button.Left, top + button.Top, button.Width(), button.Height());
}

void TVYRProgressBox::Paint()
{
  TCanvas* canvas = Canvas();
  const TRect client = GetClientRect();
  {
    // The cover: the parent's background under a translucent layer, around the box.
    const int32_t saved = vySaveDC(canvas);
    TLeaveGuard restore([&] { vyRestoreDC(canvas, saved); });
    // Keeps the cover off the box. The guard lifts the exclusion at the end of this block, before
    // the box itself is filled.
    vyExcludeFromClipRegion(canvas->Handle(), FBoxRect);
    vyDrawTransparentControlBackground(this, canvas->Handle(), client, false);
    // The alpha is the top byte: 0xFF202020 becomes 0x32202020 below, while 0x80202020 is used as
    // it is.
    TAlphaColor cover = FStyle->ColorCover()->GetValue();
    // A fully opaque cover would hide the parent: it goes at alpha 50.
    if (cover >> 24 == 255)
      cover = (cover & 0x00FFFFFF) | (TAlphaColor(50) << 24);
    vyFillRect(canvas, client, cover);
  }
  vyFillRect(canvas, FBoxRect, FStyle->ColorContent()->GetValue());
  vyDrawComplexFrame(canvas, FBoxRect, FStyle->ColorBorder1()->GetValue(), FStyle->ColorBorder2()->GetValue(), AllBorders);

  const TRect area = GetTextArea();
  const TRect inner(area.Left + 4, area.Top + 4, area.Right - 4, area.Bottom - 4);
  canvas->Font()->Assign(Font());
  canvas->Font()->SetColor(FStyle->ColorText()->AsColor());
  canvas->Brush()->SetStyle(bsClear);
  const String title = GetTitle();
  const String& details = FTexts[0];
  TRect titleRect = inner, detailsRect = inner;
  // Two texts share the area, which is 47 high inside its margins: 23 for the title and 24 for the
  // details. A text on its own is centred vertically in the whole of it.
  if (!title.empty() && !details.empty())
  {
    titleRect.Bottom = inner.Top + inner.Height() / 2;
    detailsRect.Top = titleRect.Bottom;
  }
  if (!title.empty())
  {
    TFontStyles style = canvas->Font()->Style();
    canvas->Font()->SetStyle(style + TFontStyles{fsBold});
    vyTextDraw(canvas, title, titleRect, taCenter, taVerticalCenter, true);
    // The details are drawn with the same canvas font and must not come out bold.
    canvas->Font()->SetStyle(style);
  }
  if (!details.empty())
    vyTextDraw(canvas, details, detailsRect, taLeftJustify, taVerticalCenter, true);
}

void TVYRProgressBox::ResourceCollectionChanged()
{
  TVYRCustomControl::ResourceCollectionChanged();
  // The bar and the button hold their own collection, so a change has to be handed on to them.
  FButtonCancel->SetResourceCollection(ResourceCollection());
  FProgressBar->SetResourceCollection(ResourceCollection());
}

void TVYRProgressBox::SetTargetDPI(int32_t AValue)
{
  TVYRCustomControl::SetTargetDPI(AValue);
  FStyle->SetTargetDPI(AValue);
}
