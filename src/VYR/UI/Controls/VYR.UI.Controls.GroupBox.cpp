/*
 * Draws a framed container whose caption sits on the top border line and can act as a check box.
 * The caption is a check box part without a window of its own: the control passes mouse, keyboard
 * and focus changes to it and gets clicks back through OnClick. Calculate places the caption first
 * and the frame after it, and the client area, auto size and painting all read those two
 * rectangles. In TVYRGroupBox a change of the check state goes through ApplyCheckBoxState, which
 * enables or disables the children, shrinks or restores the box and raises the event. The checked
 * and visible states are kept in the caption part alone.
 */
#include "VYR.UI.Controls.GroupBox.h"

#include "VYR.Graphics.h"
#include "VYR.Utils.DPIAware.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRGroupBoxCaptionStyle, TVYRStyleCheckBox)
VYR_IMPLEMENT_CLASS(TVYRCustomGroupBox, TVYRContainer)

VYR_PUBLISHED_BEGIN(TVYRCustomGroupBox)
  VYR_PROPERTY(Anchors),
  VYR_PROPERTY(AutoSize).Default(false),
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(StyleCaption),
  VYR_PROPERTY(Transparent).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRGroupBoxCheckBox, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRGroupBoxCheckBox)
  VYR_PROPERTY(Action).Default(cbaNone),
  VYR_PROPERTY(Checked).Default(true),
  VYR_PROPERTY(Visible).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRGroupBox, TVYRCustomGroupBox, &ComponentFactory<TVYRGroupBox>)

VYR_PUBLISHED_BEGIN(TVYRGroupBox)
  VYR_PROPERTY(CheckBox),
  VYR_PROPERTY_FIELD(OnCheckBoxStateChanged, OnCheckBoxStateChanged),
VYR_PUBLISHED_END

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRGroupBoxUIInsightAdapter, TVYRUIInsightAdapterWinControl)

namespace
{
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRGroupBoxCaptionStyle

void TVYRGroupBoxCaptionStyle::InitializeResources()
{
  // Colour indexes 0 to 3 share the group header resource, so by default the four caption colours
  // are the same.
  for (int32_t i = 0; i < 4; ++i)
    GetColor(i)->InitailizeDefaults(L"Groups.Colors.HeaderText", false);
  InitializeTextures();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomGroupBox

TVYRCustomGroupBox::TVYRCustomGroupBox(TComponent* AOwner) : TVYRContainer(AOwner)
{
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
  SetDoubleBuffered(true);
}

// Until this has run there is no caption part, which is why so many methods test it for null.
// OnClick is set after the initial check state, so setting up that state cannot reach the click
// handler.
void TVYRCustomGroupBox::AfterConstruction()
{
  // Made here: CreateStyleCaption is virtual.
  FStyleCaption = CreateStyleCaption();
  FCaptionPart = New<TVYRCheckBoxSubClass>(static_cast<IVYRButtonOwner*>(this));
  FCaptionPart->SetAlignment(taLeftJustify);
  FCaptionPart->SetCheckState(cbChecked);
  FCaptionPart->SetShowCheckMark(false);
  FCaptionPart->OnClick = [this](TObject* ASender) { CheckBoxClickHandler(ASender); };
  TVYRContainer::AfterConstruction();
}

TVYRCustomGroupBox::~TVYRCustomGroupBox()
{
  FreeAndNil(FCaptionPart);
  FreeAndNil(FStyleCaption);
}

TVYRPadding* TVYRCustomGroupBox::CreatePadding()
{
  return New<TVYRPadding>(5);
}

String TVYRCustomGroupBox::Caption() const
{
  return FCaptionPart ? FCaptionPart->Caption() : String();
}

void TVYRCustomGroupBox::SetCaption(const String& AValue)
{
  if (!FCaptionPart || AValue == FCaptionPart->Caption())
    return;
  FCaptionPart->SetCaption(AValue);
  FullRefresh();
  // The caption's height decides where the client area starts, so aligned children have to be
  // placed again after a change.
  Realign();
}

TRect TVYRCustomGroupBox::BorderOffsets()
{
  return dpiApply(vyBorderOffsets, CurrentPPI());
}

void TVYRCustomGroupBox::BoundsChanged()
{
  TVYRContainer::BoundsChanged();
  Calculate(GetClientRect());
}

// The order matters: the frame's top is derived from the caption rectangle, and the enabled flag
// is set before the part lays itself out. The box takes focus and is a tab stop only while its
// check mark shows; a TabStop set elsewhere is overwritten here.
void TVYRCustomGroupBox::Calculate(const TRect& R)
{
  if (!FCaptionPart || IsDestroying())
    return;
  const bool checkable = FCaptionPart->ShowCheckMark();
  SetTabStop(checkable);
  TVYRContainer::SetFocusOnClick(checkable);
  CalculateCaptionRect(R);
  CalculateFrameRect(R);
  FCaptionPart->SetFlag(bsfEnabled, Enabled());
  FCaptionPart->Calculate(FCaptionContentRect);
}

void TVYRCustomGroupBox::CalculateCaptionRect(const TRect& R)
{
  if (FCaptionPart->Caption().empty())
  {
    // An empty caption gets a rectangle of zero height at the top, so the frame computed from it
    // covers the whole box.
    FCaptionRect = FCaptionContentRect = TRect(R.Left, R.Top, R.Right, R.Top);
    return;
  }
  int32_t w = -1, h = -1;
  // The part replaces both -1 values with the size it wants.
  FCaptionPart->CalculateAutoSize(w, h);
  const int32_t indent = CurrentPPI() * 3 / 96;
  const TRect padding = Padding()->GetScaledMargins(CurrentPPI());
  const TRect offset = GetContentOffset();
  // At 96 PPI with a padding of 5 and an offset of 1, the caption starts at 3 + 5 + 1 = 9. Only
  // the left and right of the content offset are used: its top comes from the frame, which is not
  // yet recalculated at this point.
  const int32_t left = indent + padding.Left + offset.Left;
  const int32_t right = indent + padding.Right + offset.Right;
  TRect content(R.Left + left, R.Top, R.Right - right, R.Top + h);
  // The caption is as wide as it wants but no wider than the room left, and never negative. In a
  // box 200 wide with 9 on each side there is room for 182, so a wanted 60 gives 9 to 69.
  content.Right = content.Left + std::max(0, std::min(w, content.Width()));
  FCaptionContentRect = content;
  const int32_t gap = dpiApply(2, CurrentPPI());
  // The outer rectangle adds a gap on both sides, here 7 to 71 at 96 PPI. Paint keeps the frame
  // line out of it.
  FCaptionRect = TRect(content.Left - gap, content.Top, content.Right + gap, content.Bottom);
}

void TVYRCustomGroupBox::CalculateFrameRect(const TRect& R)
{
  // The top line runs through the caption's middle.
  FFrameRect = R;
  // A caption from 0 to 17 puts the line at 8. The integer division drops the half.
  FFrameRect.Top = (FCaptionRect.Top + FCaptionRect.Bottom) / 2;
}

// With a caption, the top offset is the frame line's position instead of the plain border width.
// FFrameRect is built from the client rectangle, so its top can serve as a distance from the upper
// edge.
TRect TVYRCustomGroupBox::GetContentOffset()
{
  if (Caption().empty())
    return TVYRContainer::GetContentOffset();
  TRect result = BorderOffsets();
  result.Top = FFrameRect.Top;
  return result;
}

void TVYRCustomGroupBox::AdjustClientRect(TRect& ARect)
{
  TVYRContainer::AdjustClientRect(ARect);
  // The client area starts no higher than the caption's last pixel row, so children do not cover
  // the text.
  if (!Caption().empty())
    ARect.Top = std::max(ARect.Top, FCaptionRect.Bottom - 1);
}

// The caption's size is a lower limit, taken from the last Calculate, so a box with little or no
// content still shows its whole caption.
bool TVYRCustomGroupBox::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  const bool result = TVYRContainer::CanAutoSize(ANewWidth, ANewHeight);
  if (!Caption().empty())
  {
    ANewHeight = std::max(ANewHeight, FCaptionRect.Height());
    ANewWidth = std::max(ANewWidth, FCaptionRect.Width());
  }
  return result;
}

TCursor TVYRCustomGroupBox::GetCursor(const TPoint& P)
{
  if (FCaptionPart && FCaptionPart->ShowCheckMark() && FCaptionPart->Bounds.Contains(P))
    return crHandPoint;
  return Cursor();
}

void TVYRCustomGroupBox::CheckBoxClickHandler(TObject*)
{
  // The part reports clicks on a plain caption too; they count only while the check mark shows.
  if (FCaptionPart->ShowCheckMark())
    DoCheckBoxClick();
}

void TVYRCustomGroupBox::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRContainer::KeyDown(AKey, AShift);
  if (FCaptionPart)
    FCaptionPart->KeyDown(AKey, AShift);
}

void TVYRCustomGroupBox::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  TVYRContainer::KeyUp(AKey, AShift);
  if (FCaptionPart)
    FCaptionPart->KeyUp(AKey, AShift);
}

void TVYRCustomGroupBox::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRContainer::MouseDown(AButton, AShift, X, Y);
  if (FCaptionPart)
    FCaptionPart->MouseDown(AButton, TPoint(X, Y));
}

void TVYRCustomGroupBox::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRContainer::MouseMove(AShift, X, Y);
  if (FCaptionPart)
    FCaptionPart->MouseMove(AShift, TPoint(X, Y));
}

void TVYRCustomGroupBox::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRContainer::MouseUp(AButton, AShift, X, Y);
  // Whatever button went up, the caption part ends its press.
  if (FCaptionPart)
    FCaptionPart->MouseUp(mbLeft, TPoint(X, Y));
}

void TVYRCustomGroupBox::MouseLeave()
{
  TVYRContainer::MouseLeave();
  // A point outside the part tells it that the pointer has gone, so it does not stay highlighted.
  if (FCaptionPart)
    FCaptionPart->MouseMove(TShiftState(), InvalidPoint);
}

void TVYRCustomGroupBox::FocusChanged()
{
  TVYRContainer::FocusChanged();
  if (!FCaptionPart || IsDestroying())
    return;
  FCaptionPart->SetFlag(bsfFocused, Focused());
  Invalidate();
}

void TVYRCustomGroupBox::ResourceChanged()
{
  if (!IsDestroying())
    FullRefresh();
  TVYRContainer::ResourceChanged();
}

void TVYRCustomGroupBox::SetTargetDPI(int32_t AValue)
{
  TVYRContainer::SetTargetDPI(AValue);
  if (FStyleCaption)
    FStyleCaption->SetTargetDPI(AValue);
}

void TVYRCustomGroupBox::WndProc(TMessage& AMessage)
{
  TVYRContainer::WndProc(AMessage);
  if (AMessage.Msg == CM_ENABLEDCHANGED)
    FullRefresh();
}

void TVYRCustomGroupBox::DrawCaption(TCanvas* ACanvas, const TRect&)
{
  FCaptionPart->Draw(ACanvas);
}

void TVYRCustomGroupBox::Paint()
{
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(Font());
  canvas->Brush()->SetStyle(bsClear);
  const int32_t saved = vySaveDC(canvas);
  // Restoring the device context also undoes the clip exclusion made below, on every way out.
  TLeaveGuard restore([&] { vyRestoreDC(canvas, saved); });
  const TRect client = GetClientRect();
  if (!Transparent())
    Style()->DrawContent(canvas, client);
  DrawCaption(canvas, FCaptionRect);
  // The frame line stops short of the caption on both sides.
  if (!Caption().empty())
    vyExcludeFromClipRegion(canvas->Handle(), FCaptionRect);
  TRect content = client;
  AdjustClientRect(content);
  DrawContent(canvas, content);
  Style()->DrawBorder(canvas, FFrameRect, Borders());
}

// ---------------------------------------------------------------------------------------------
// TVYRGroupBoxCheckBox

TPersistent* TVYRGroupBoxCheckBox::GetOwner()
{
  return FOwner;
}

void TVYRGroupBoxCheckBox::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRGroupBoxCheckBox*>(ASource))
  {
    SetAction(source->Action());
    SetChecked(source->Checked());
    SetVisible(source->Visible());
    return;
  }
  TPersistent::Assign(ASource);
}

void TVYRGroupBoxCheckBox::SetAction(TVYRGroupBoxCheckBoxAction AValue)
{
  if (AValue == FAction)
    return;
  // Undoes the old action before applying the new one. Going from minimize to cbaNone while
  // unchecked enables the children again and gives the height back, which ApplyCheckBoxState alone
  // would not do for cbaNone.
  FAction = AValue;
  FOwner->EnableChildren();
  FOwner->SetMinimized(false);
  FOwner->ApplyCheckBoxState();
}

// Reads the caption part without a null test, as do the setters and Visible, so it must not be
// called before the owner's AfterConstruction.
bool TVYRGroupBoxCheckBox::Checked() const
{
  return FOwner->CaptionPart()->CheckState() == cbChecked;
}

void TVYRGroupBoxCheckBox::SetChecked(bool AValue)
{
  if (AValue == Checked())
    return;
  FOwner->CaptionPart()->SetCheckState(AValue ? cbChecked : cbUnchecked);
  FOwner->ApplyCheckBoxState();
}

bool TVYRGroupBoxCheckBox::Visible() const
{
  return FOwner->CaptionPart()->ShowCheckMark();
}

void TVYRGroupBoxCheckBox::SetVisible(bool AValue)
{
  if (AValue == Visible())
    return;
  FOwner->CaptionPart()->SetShowCheckMark(AValue);
  FOwner->ApplyCheckBoxState();
}

// ---------------------------------------------------------------------------------------------
// TVYRGroupBox

TVYRGroupBox::TVYRGroupBox(TComponent* AOwner) : TVYRCustomGroupBox(AOwner)
{
  // Made in the constructor, before the caption part exists; this is fine as long as it only
  // stores its owner here.
  FCheckBox = New<TVYRGroupBoxCheckBox>(this);
}

TVYRGroupBox::~TVYRGroupBox()
{
  // The list holds plain pointers and does not own the children. Freeing it does not enable them
  // again.
  FreeAndNil(FDisabledChildren);
  FreeAndNil(FCheckBox);
}

TVYRStyleCheckBox* TVYRGroupBox::CreateStyleCaption()
{
  return New<TVYRGroupBoxCaptionStyle>(static_cast<TPersistent*>(this));
}

void TVYRGroupBox::DoCheckBoxClick()
{
  FCheckBox->Toggle();
}

// Brings the box in line with the check state and the action. The minimize action also disables
// the children, so that hidden ones cannot be used. The event is raised for cbaNone as well, and
// also after a change of action or when the mark is made visible, not just on a click.
void TVYRGroupBox::ApplyCheckBoxState()
{
  // A hidden check mark leaves the children and the size as they are.
  if (ComponentState().Contains(csDesigning) || !FCaptionPart || !FCaptionPart->ShowCheckMark())
    return;
  const TVYRGroupBoxCheckBoxAction action = FCheckBox->Action();
  if (action == cbaToggleChildrenEnableState || action == cbaToggleMinimizeState)
  {
    if (FCheckBox->Checked())
      EnableChildren();
    else
      DisableChildren();
  }
  if (action == cbaToggleMinimizeState)
    SetMinimized(!FCheckBox->Checked());
  if (OnCheckBoxStateChanged)
    OnCheckBoxStateChanged(this);
}

// Records which children it disabled, so that EnableChildren can leave alone those already
// disabled before. With A and C enabled and B disabled, the list holds A and C, and B stays
// disabled afterwards. An existing list means the work is done; building a second one would lose
// the first.
void TVYRGroupBox::DisableChildren()
{
  if (FDisabledChildren)
    return;
  FDisabledChildren = New<TVYRListOf<TControl*>>();
  for (int32_t i = 0; i < ControlCount(); ++i)
  {
    TControl* child = Controls(i);
    if (!child->Enabled())
      continue;
    FDisabledChildren->Add(child);
    child->SetEnabled(false);
  }
}

void TVYRGroupBox::EnableChildren()
{
  if (!FDisabledChildren)
    return;
  // Once the list is gone, the next DisableChildren starts a new record.
  TLeaveGuard release([this] { FreeAndNil(FDisabledChildren); });
  // Only children still there are touched: one freed meanwhile is no longer among them.
  for (int32_t i = 0; i < ControlCount(); ++i)
  {
    TControl* child = Controls(i);
    const int32_t index = FDisabledChildren->IndexOf(child);
    if (index < 0)
      continue;
    FDisabledChildren->Delete(index);
    child->SetEnabled(true);
  }
}

// A minimized box keeps just its caption line and the lower border: a caption bottom of 17 and an
// offset of 2 give 19.
int32_t TVYRGroupBox::GetMinimizeStateHeight()
{
  return CaptionRect().Bottom + BorderOffsets().Bottom;
}

void TVYRGroupBox::SetMinimized(bool AValue)
{
  if (AValue == FMinimized)
    return;
  // The flag changes before the height does: SetBounds forces the minimized height while it is
  // set, so a restore would otherwise be overridden. On minimizing, the current height is saved
  // before AdjustSize can shrink it.
  FMinimized = AValue;
  if (AValue)
    FRestoreHeight = Height();
  else
    SetHeight(FRestoreHeight);
  AdjustSize();
}

// While minimized, any requested height is replaced, for instance one from alignment or code. The
// replaced value is not kept, so a restore returns to the height saved by SetMinimized.
void TVYRGroupBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  if (FMinimized)
    AHeight = GetMinimizeStateHeight();
  TVYRCustomGroupBox::SetBounds(ALeft, ATop, AWidth, AHeight);
}

bool TVYRGroupBox::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  const bool result = TVYRCustomGroupBox::CanAutoSize(ANewWidth, ANewHeight);
  // Applied after the inherited result, so that auto sizing and SetBounds agree on the minimized
  // height.
  if (FMinimized)
    ANewHeight = GetMinimizeStateHeight();
  return result;
}

void TVYRGroupBox::AdjustClientRect(TRect& ARect)
{
  // Minimized, aligned children are placed out of sight below the caption line, on the whole
  // client width.
  if (FMinimized)
  {
    ARect.Top = GetMinimizeStateHeight();
    ARect.Bottom = 65535;
    return;
  }
  TVYRCustomGroupBox::AdjustClientRect(ARect);
}

void TVYRGroupBox::DefineProperties(TFiler* AFiler)
{
  TVYRCustomGroupBox::DefineProperties(AFiler);
  // Reads two older stored properties into the check box; without a writer they are never saved.
  // Any mode but msgcbNone shows the mark, and only msgcbToggleEnableState also sets an action.
  // The two may come in either order, as a state read while the mark is hidden is kept in the
  // caption part and applied once it shows.
  AFiler->DefineProperty(L"CheckBoxMode",
      [this](TReader* AReader)
      {
        const String mode = AReader->ReadIdent();
        FCheckBox->SetVisible(mode != L"msgcbNone");
        FCheckBox->SetAction(mode == L"msgcbToggleEnableState" ? cbaToggleChildrenEnableState : cbaNone);
      },
      TWriterProc(), false);
  AFiler->DefineProperty(L"CheckBoxState", [this](TReader* AReader) { FCheckBox->SetChecked(AReader->ReadBoolean()); },
      TWriterProc(), false);
}

// ---------------------------------------------------------------------------------------------
// TVYRGroupBoxUIInsightAdapter

bool TVYRGroupBoxUIInsightAdapter::MakeVisible(TObject* AObject) const
{
  // Answers false only for a minimized group box, whose children are out of sight. It does not
  // restore the box, and an object of another class gives true.
  auto* box = dynamic_cast<TVYRGroupBox*>(AObject);
  return !(box && box->Minimized());
}

// ---------------------------------------------------------------------------------------------
// Start-up

void VYR_UI_Controls_GroupBox_Initialization()
{
  TVYRUIInsight::Register(TVYRGroupBox::StaticClass(), TVYRGroupBoxUIInsightAdapter::ClassRef());
}

// Takes back the registration made at start-up, so the two calls belong together as a pair.
void VYR_UI_Controls_GroupBox_Finalization()
{
  TVYRUIInsight::Unregister(TVYRGroupBox::StaticClass());
}
