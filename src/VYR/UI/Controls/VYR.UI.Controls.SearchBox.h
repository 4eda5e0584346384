// The search field: a text edit that reports its text changes only after a typing pause, shows
// a clear button while it holds text, and hands the keyboard over to its result control (a tree
// list, say) on Enter or Down.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.TextEdit.h"

// The edit button style whose texture draws the clear symbol.
class VYR_API TVYRSearchEditStyleButton : public TVYRStyleEditButton
{
  VYR_CLASS(TVYRSearchEditStyleButton, TVYRStyleEditButton)
public:
  using TVYRStyleEditButton::TVYRStyleEditButton;

protected:
  void InitializeTextures() override;
};

class VYR_API TVYRSearchEdit : public TVYRCustomTextEdit
{
  VYR_CLASS(TVYRSearchEdit, TVYRCustomTextEdit)
public:
  explicit TVYRSearchEdit(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Milliseconds of typing pause before OnChange, 0 to 5000 (the timer keeps at least 1).
  int32_t ChangeDelay() const;
  void SetChangeDelay(int32_t AValue);
  // Where the keyboard goes from the search box.
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* AValue);
  // The clear button; shown while there is text.
  TVYREditButton* CancelButton() const { return FCancelButton; }
  // A change waits for its typing pause.
  bool ChangePending() const { return FChangeTimer && FChangeTimer->Enabled(); }
  // The timer of the typing pause, so that a host or a test can drive the pause itself.
  TVYRTimer* ChangeTimer() const { return FChangeTimer; }

  // Empties a non-empty text and reports the change at once.
  void CancelSearch();
  bool CanSelectFocusControl();
  void DoMoveFocusToFirstSearchResult();

  using TVYRCustomEdit::Borders;
  using TVYRCustomEdit::SetBorders;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::SetStyleButton;

  VYR_PUBLISHED(TVYRSearchEdit)

protected:
  // Shows or hides the clear button and (re)starts the pause; OnChange waits for the timer.
  void Changed() override;
  void DoChange() override;
  TVYRStyleButton* CreateStyleButton() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void WndProc(TMessage& AMessage) override;

private:
  bool IsTextStored() const { return !Text().empty(); }
  bool IsTextHintStored() const { return !TextHint().empty(); }
  void ChangeTimerHandler(TObject* Sender);
  void UpdateCancelButton();

  TVYRTimer* FChangeTimer = nullptr;
  TVYREditButton* FCancelButton = nullptr;
  TWinControl* FFocusControl = nullptr;
};
