/*
 * Holds back the report of a text change until typing pauses, and passes the keyboard on to a
 * linked control. Changed restarts a timer with each edit, and DoChange stops it and reports,
 * whether the timer, Enter or CancelSearch calls it. The running timer is therefore the only mark
 * of a pending change. The linked control is not owned, so a free notification clears the pointer
 * when it goes.
 */
#include "VYR.UI.Controls.SearchBox.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRSearchEditStyleButton, TVYRStyleEditButton)
VYR_IMPLEMENT_CLASS_F(TVYRSearchEdit, TVYRCustomTextEdit, &ComponentFactory<TVYRSearchEdit>)

VYR_PUBLISHED_BEGIN(TVYRSearchEdit)
  VYR_PROPERTY(Borders).Default(true),
  VYR_PROPERTY(ChangeDelay).Default(750),
  VYR_PROPERTY(FocusControl),
  VYR_PROPERTY(MaxLength).Default(0),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(Text).Stored<&TVYRSearchEdit::IsTextStored>(),
  VYR_PROPERTY(TextHint).Stored<&TVYRSearchEdit::IsTextHintStored>(),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TVYRSearchEditStyleButton

void TVYRSearchEditStyleButton::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"EditBox.Textures.Cancel");
}

// ---------------------------------------------------------------------------------------------
// TVYRSearchEdit

TVYRSearchEdit::TVYRSearchEdit(TComponent* AOwner) : TVYRCustomTextEdit(AOwner)
{
  // Runs only while a change waits for its pause.
  FChangeTimer = New<TVYRTimer>([this](TObject* Sender) { ChangeTimerHandler(Sender); }, 750, false, false);
}

void TVYRSearchEdit::AfterConstruction()
{
  TVYRCustomTextEdit::AfterConstruction();
  // Made once the button style exists: joining the buttons lays the editor out.
  FCancelButton = Buttons()->Add();
  // The text may already be set by now, so the first state comes from it.
  FCancelButton->SetVisible(!Text().empty());
  FCancelButton->OnClick = [this](TObject*) { CancelSearch(); };
}

void TVYRSearchEdit::BeforeDestruction()
{
  // No pause may end on a control that is going.
  FreeAndNil(FChangeTimer);
  // Also withdraws the free notification from the linked control.
  SetFocusControl(nullptr);
  TVYRCustomTextEdit::BeforeDestruction();
}

TVYRStyleButton* TVYRSearchEdit::CreateStyleButton()
{
  return New<TVYRSearchEditStyleButton>(this);
}

int32_t TVYRSearchEdit::ChangeDelay() const
{
  return FChangeTimer ? static_cast<int32_t>(FChangeTimer->Interval()) : 0;
}

void TVYRSearchEdit::SetChangeDelay(int32_t AValue)
{
  // Out-of-range values are limited, not refused: 9000 becomes 5000 and -5 becomes 0.
  if (FChangeTimer)
    FChangeTimer->SetInterval(static_cast<uint32_t>(std::clamp(AValue, 0, 5000)));
}

void TVYRSearchEdit::SetFocusControl(TWinControl* AValue)
{
  if (FFocusControl == AValue)
    return;
  // The old control is released before the new one is registered, so just the current one reports
  // its end to Notification.
  if (FFocusControl)
    FFocusControl->RemoveFreeNotification(this);
  FFocusControl = AValue;
  if (FFocusControl)
    FFocusControl->FreeNotification(this);
}

void TVYRSearchEdit::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomTextEdit::Notification(AComponent, AOperation);
  // Without this the pointer would outlive the control, and the next Enter or Down would use freed
  // memory.
  if (AOperation == opRemove && AComponent == FFocusControl)
    FFocusControl = nullptr;
}

void TVYRSearchEdit::UpdateCancelButton()
{
  if (FCancelButton)
    FCancelButton->SetVisible(!Text().empty());
}

void TVYRSearchEdit::Changed()
{
  UpdateCancelButton();
  // Every change counts the pause afresh.
  if (!ComponentState().Contains(csLoading) && FChangeTimer)
    FChangeTimer->Restart();
  Invalidate();
}

void TVYRSearchEdit::DoChange()
{
  // Stopped before the report, so one change is not reported twice. A handler that edits the text
  // again starts a new pause, which then stays running.
  if (FChangeTimer)
    FChangeTimer->SetEnabled(false);
  TVYRCustomTextEdit::DoChange();
}

void TVYRSearchEdit::ChangeTimerHandler(TObject*)
{
  DoChange();
}

void TVYRSearchEdit::CancelSearch()
{
  if (Text().empty())
    return;
  SetText(String());
  // Reports now; a pause started by SetText ends here.
  DoChange();
}

bool TVYRSearchEdit::CanSelectFocusControl()
{
  // Focus is passed on only from this box while it has the focus itself.
  return Focused() && FFocusControl && FFocusControl->CanFocus();
}

void TVYRSearchEdit::DoMoveFocusToFirstSearchResult()
{
  if (!CanSelectFocusControl())
    return;
  TComPtr<IVYRFocusableControl2> results;
  // A control that knows its search results picks the one to focus; others just get the focus.
  if (Supports(FFocusControl, results))
    results->SetFocusOnSearchResult();
  else
    FFocusControl->SetFocus();
}

void TVYRSearchEdit::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  switch (AKey)
  {
  case VK_RETURN:
    // Enter during the pause reports the change at once; a second Enter then moves on to the
    // results.
    if (ChangePending())
      DoChange();
    else if (CanSelectFocusControl())
      DoMoveFocusToFirstSearchResult();
    else
      TVYRCustomTextEdit::KeyDown(AKey, AShift);
    // Cleared after the base has seen it, so nobody further handles the key.
    AKey = 0;
    break;
  case VK_ESCAPE:
    // The first Escape empties the text, the next one leaves the box.
    if (!Text().empty())
      CancelSearch();
    else if (CanSelectFocusControl())
      FFocusControl->SetFocus();
    else
      TVYRCustomTextEdit::KeyDown(AKey, AShift);
    AKey = 0;
    break;
  case VK_DOWN:
    // The key still goes to the base, even when the focus has moved.
    DoMoveFocusToFirstSearchResult();
    TVYRCustomTextEdit::KeyDown(AKey, AShift);
    break;
  default:
    TVYRCustomTextEdit::KeyDown(AKey, AShift);
    break;
  }
}

void TVYRSearchEdit::WndProc(TMessage& AMessage)
{
  // Escape is the box's own while it clears or hands the focus on; else a dialog may take it.
  if (AMessage.Msg == CM_WANTSPECIALKEY && AMessage.WParam == VK_ESCAPE && (!Text().empty() || CanSelectFocusControl()))
  {
    // Claims Escape so that it reaches KeyDown. The condition has to match the first two Escape
    // cases there.
    AMessage.Result = 1;
    return;
  }
  TVYRCustomTextEdit::WndProc(AMessage);
}
