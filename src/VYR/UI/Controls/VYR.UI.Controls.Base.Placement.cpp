/*
 * Keeps a second control attached to one side of an owner control, and moves groups of controls in
 * one batch. Attaching gives the second control the owner's parent and routes its messages through
 * WindowProc. The owner's size calculation leaves out the attached strip and adds it back, and
 * AlignControl cuts that strip from the owner's content rectangle and puts the control there. A
 * move or resize from elsewhere is posted as Changed, which lays the owner out again; FAligning
 * keeps the options' own moves out of that loop. Separately, TVYRDeferPlacementUpdate gathers
 * target bounds until Apply.
 */
#include "VYR.UI.Controls.Base.Placement.h"

#include "System.SysUtils.h"
#include "VYR.Threading.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.RTTI.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRSubControlOptions, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRSubControlOptions)
  VYR_PROPERTY(Control),
  VYR_PROPERTY(Position).Default(mRight),
  VYR_PROPERTY(Align).Default(TVYRBoolean::Default),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRDeferPlacementUpdate, TObject)

namespace
{
// The protected steps of a control that the options run on the owner and the attached control.
struct TControlSteps : TControl
{
  // Resize is protected in TControl. Naming it through a derived struct gives access, and the call
  // is still virtual, so the control's own override runs.
  static void CallResize(TControl* AControl) { (AControl->*(&TControlSteps::Resize))(); }
  static bool CallCanAutoSize(TControl* AControl, int32_t& AWidth, int32_t& AHeight)
  {
    return (AControl->*(&TControlSteps::CanAutoSize))(AWidth, AHeight);
  }
};

[[noreturn]] void RaiseCannotAttach()
{
  throw EInvalidArgument(L"The control cannot be set as sub-control");
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRSubControlOptions

TVYRSubControlOptions::TVYRSubControlOptions(TControl* AOwner) : FOwner(AOwner) {}

void TVYRSubControlOptions::BeforeDestruction()
{
  // Detaching gives the control its window procedure back, since the installed one refers to this
  // object. Unsubscribe then drops posted Changed calls, which refer to it too.
  SetControl(nullptr);
  TVYRMainThread::Unsubscribe(this);
  TPersistent::BeforeDestruction();
}

void TVYRSubControlOptions::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRSubControlOptions*>(ASource))
  {
    SetControl(source->Control());
    SetPosition(source->Position());
    SetAlign(source->Align());
  }
  else
    TPersistent::Assign(ASource);
}

void TVYRSubControlOptions::SetControl(TControl* AValue)
{
  if (AValue == FControl)
    return;
  if (AValue)
  {
    // The owner itself, or a windowed control holding it.
    if (AValue == FOwner)
      RaiseCannotAttach();
    // Attaching sets the control's parent to the owner's parent, so a container of the owner would
    // end up inside itself.
    if (auto* container = dynamic_cast<TWinControl*>(AValue))
      if (container->ContainsControl(FOwner))
        RaiseCannotAttach();
  }
  if (FControl)
  {
    TControl* previous = FControl;
    // Cleared before the calls below, so that anything they set off finds no control attached.
    FControl = nullptr;
    if (FOwner)
      FOwner->RemoveFreeNotification(previous);
    previous->SetWindowProc(FSavedWindowProc);
    FSavedWindowProc = nullptr;
    FLastAutoSize = TSize();
  }
  if (AValue)
  {
    FSavedWindowProc = AValue->WindowProc();
    FControl = AValue;
    {
      // The window procedure is not replaced until after this block, so clearing the two fields is
      // enough to undo the attachment when SetParent throws or Validate fails.
      TFailureGuard detach([this] {
        FControl = nullptr;
        FSavedWindowProc = nullptr;
      });
      AValue->SetParent(FOwner->Parent());
      if (!Validate())
        RaiseCannotAttach();
    }
    AValue->SetWindowProc([this](TMessage& AMessage) { WindowProc(AMessage); });
    FOwner->FreeNotification(AValue);
    AValue->BringToFront();
    UpdateVisibility();
  }
  Changed();
}

void TVYRSubControlOptions::SetPosition(TVYRBorder AValue)
{
  if (AValue == FPosition)
    return;
  FPosition = AValue;
  if (FControl)
    Changed();
}

void TVYRSubControlOptions::SetAlign(TVYRBoolean AValue)
{
  if (AValue == FAlign)
    return;
  FAlign = AValue;
  if (FControl)
    Changed();
}

void TVYRSubControlOptions::Changed()
{
  // Detaching during destruction also ends here, and an owner being destroyed must not be laid out
  // again.
  if (!FOwner || FOwner->ComponentState().Contains(csDestroying))
    return;
  FOwner->AdjustSize();
  // A new side or alignment can leave the owner's size as it was, so Resize is called directly to
  // have the layout done anyway.
  TControlSteps::CallResize(FOwner);
  FOwner->Invalidate();
}

void TVYRSubControlOptions::PostChanged()
{
  // Postponed because the callers are in the middle of a layout or a window message. The second
  // argument is the key by which Unsubscribe finds the call.
  TVYRMainThread::RunPostponed([this]() { Changed(); }, this);
}

bool TVYRSubControlOptions::Validate()
{
  // A control moved to another parent is let go here, so callers must check the result before
  // using FControl. Align and its margins are reset because the parent's own alignment would move
  // the control away from its strip.
  if (FControl && FControl->Parent() != FOwner->Parent())
    SetControl(nullptr);
  if (!FControl)
    return false;
  if (FControl->Align() != alNone)
    FControl->SetAlign(alNone);
  if (FControl->AlignWithMargins())
    FControl->SetAlignWithMargins(false);
  return true;
}

void TVYRSubControlOptions::UpdateVisibility()
{
  if (FControl)
    FControl->SetVisible(FOwner->Visible());
}

void TVYRSubControlOptions::Notification(TComponent* AComponent)
{
  if (AComponent && AComponent == FControl)
    SetControl(nullptr);
}

TVYRSubControlOptions* TVYRSubControlOptions::TryGet(TControl* AControl)
{
  if (!AControl)
    return nullptr;
  // The options are found by the property name SubControl, so a control takes part by having such
  // a property and needs no common base class.
  return static_cast<TVYRSubControlOptions*>(
      TRTTI::TryGetPropObject(AControl, L"SubControl", TVYRSubControlOptions::StaticClass()));
}

bool TVYRSubControlOptions::TrySetFocus()
{
  auto* control = dynamic_cast<TWinControl*>(FControl);
  if (!control || !control->CanFocus())
    return false;
  control->SetFocus();
  return true;
}

int32_t TVYRSubControlOptions::ActualIndentBetweenElements()
{
  const int32_t dpi = vyTryGetCurrentDpi(FOwner);
  // The gap is 5 beside the owner's content and 2 above or below it, at the default DPI; at twice
  // that DPI it is 10 and 4.
  return dpiApply(FPosition == mLeft || FPosition == mRight ? 5 : 2, dpi > 0 ? dpi : vyDefaultDpi);
}

void TVYRSubControlOptions::BeforeAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  if (!Validate())
    return;
  // Takes the strip off, and AfterAutoSize puts it back. With a control 50 wide on the right and a
  // gap of 5, a width of 200 leaves 145 for the content; if that settles on 140, the result is
  // 195.
  if (FPosition == mLeft || FPosition == mRight)
    AWidth -= ActualIndentBetweenElements() + FControl->Width();
  else
    AHeight -= ActualIndentBetweenElements() + FControl->Height();
}

void TVYRSubControlOptions::AfterAutoSize(int32_t& AWidth, int32_t& AHeight)
{
  if (!Validate())
    return;
  if (FPosition == mLeft || FPosition == mRight)
  {
    AHeight = std::max(AHeight, FControl->Height());
    AWidth += ActualIndentBetweenElements() + FControl->Width();
  }
  else
  {
    AWidth = std::max(AWidth, FControl->Width());
    AHeight += ActualIndentBetweenElements() + FControl->Height();
  }
}

bool TVYRSubControlOptions::AlignControl(TRect& R)
{
  if (!Validate())
    return false;
  const int32_t indent = ActualIndentBetweenElements();
  // R is in the owner's coordinates, but the attached control is its sibling, so b is in the
  // parent's. Take an owner at (10, 10), R of (0, 0, 200, 30) and a control of 50 by 20 on the
  // right with a gap of 5: b ends as (160, 15, 210, 35) and R.Right as 145.
  TRect b = R + TPoint(FOwner->Left(), FOwner->Top());
  const int32_t width = FControl->Width();
  const int32_t height = FControl->Height();
  switch (FPosition)
  {
  case mLeft:
    b.Right = b.Left + width;
    if (FAlign != TVYRBoolean::True)
      b = TVYRRectHelper::CenterVertStrip(b, height);
    R.Left += indent + b.Width();
    break;
  case mTop:
    b.Bottom = b.Top + height;
    // Default differs by side: above or below, the control is stretched unless FAlign is False,
    // while at the left or right it is centred unless FAlign is True.
    if (FAlign == TVYRBoolean::False)
      b.Right = b.Left + width;
    R.Top += indent + b.Height();
    break;
  case mRight:
    b.Left = b.Right - width;
    if (FAlign != TVYRBoolean::True)
      b = TVYRRectHelper::CenterVertStrip(b, height);
    R.Right -= indent + b.Width();
    break;
  case mBottom:
    b.Top = b.Bottom - height;
    if (FAlign == TVYRBoolean::False)
      b.Right = b.Left + width;
    R.Bottom -= indent + b.Height();
    break;
  }
  if (FControl->AutoSize())
  {
    int32_t w = b.Width(), h = b.Height();
    // The control may want a size other than the strip just cut from R, so a second layout is
    // posted to take it in. FLastAutoSize holds the last size acted on; without it the same answer
    // would post a layout each time, without end.
    if (TControlSteps::CallCanAutoSize(FControl, w, h) && TSize(w, h) != FLastAutoSize)
    {
      FLastAutoSize = TSize(w, h);
      b.Right = b.Left + w;
      b.Bottom = b.Top + h;
      PostChanged();
    }
  }
  // Moving the control sends WM_WINDOWPOSCHANGED to WindowProc. Without the flag that would post
  // another Changed, and so another move.
  FAligning = true;
  TLeaveGuard done([this] { FAligning = false; });
  TVYRControls::AlignControl(FControl, b);
  return true;
}

void TVYRSubControlOptions::WindowProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_WINDOWPOSCHANGED && !FAligning)
  {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(AMessage.LParam);
    // Both flags together mean that neither size nor position changed, as when only the stacking
    // order did, so no layout is needed.
    if (!pos || (pos->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE))
      PostChanged();
  }
  if (FSavedWindowProc)
    FSavedWindowProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRDeferPlacementUpdate

void TVYRDeferPlacementUpdate::Add(TControl* AControl, const TRect& R)
{
  auto found = FIndex.find(AControl);
  // A control added again keeps its first place in the order and takes the newer rectangle, so it
  // is moved once.
  if (found != FIndex.end())
    FItems[found->second].second = R;
  else
  {
    FIndex.emplace(AControl, FItems.size());
    FItems.emplace_back(AControl, R);
  }
}

TRect TVYRDeferPlacementUpdate::GetBounds(TControl* AControl) const
{
  auto found = FIndex.find(AControl);
  // A control that was not added gives an empty rectangle, the same as one added with empty
  // bounds.
  return found != FIndex.end() ? FItems[found->second].second : TRect();
}

void TVYRDeferPlacementUpdate::Apply()
{
  if (FItems.empty())
    return;
  std::vector<std::pair<TWinControl*, TRect>> windowed;
  std::vector<std::pair<TControl*, TRect>> others;
  for (const auto& item : FItems)
  {
    // Controls already in place cost no window call. The list is not emptied, so a second Apply
    // moves only those that have shifted since.
    if (item.first->BoundsRect() == item.second)
      continue;
    auto* control = dynamic_cast<TWinControl*>(item.first);
    if (control && control->HandleAllocated())
      windowed.emplace_back(control, item.second);
    else
      others.push_back(item);
  }
  if (!windowed.empty())
  {
    // Window procedures run inside the batch's end and hand their exceptions to the
    // application, so nothing leaves the batch open.
    HDWP batch = BeginDeferWindowPos(static_cast<int>(windowed.size()));
    for (const auto& item : windowed)
    {
      const TRect& r = item.second;
      // A failed DeferWindowPos returns null and ends the whole batch. The remaining turns then do
      // nothing, and EndDeferWindowPos must not be called.
      if (batch)
        batch = DeferWindowPos(batch, item.first->Handle(), nullptr, r.Left, r.Top, r.Width(), r.Height(),
            SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch)
      EndDeferWindowPos(batch);
    else
      // The system refused the batch: move them one by one rather than not at all.
      for (const auto& item : windowed)
        item.first->SetBoundsRect(item.second);
  }
  for (const auto& item : others)
    item.first->SetBoundsRect(item.second);
}
