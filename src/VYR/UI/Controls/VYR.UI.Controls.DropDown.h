// Drop-downs: controls that open a popup window under themselves. The drop-down edit is an
// editor with a square drop-down button at the right of its text area (the base of the combo
// boxes and the date editor); the drop-down button is one push button as a whole; TVYRDropDown
// hosts any control in its popup.
//
// The popup is made at every opening and freed after every close through the main-thread
// queue, and an opening within 200 ms of a close is refused, so the click on the button that
// closed the popup (the popup closes itself on the outside click) does not open it again.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Insight.Registry.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.ImgList.h"

#include <memory>

// The tick count in milliseconds that the drop-downs' timing rules read (the reopening rule,
// the insight highlight's closing delay).
using TVYRDropDownClockProc = uint32_t (*)();
// Puts AProc in place of the system's tick count (nil: the system's again); returns the
// routine used before.
VYR_API TVYRDropDownClockProc vySetDropDownClockProc(TVYRDropDownClockProc AProc);
// The tick count through the routine in place.
VYR_API uint32_t vyDropDownClock();

// ---------------------------------------------------------------------------------------------
// Drop-down edit

// The edit's drop-down button: the second row of the edit button texture.
class VYR_API TVYRCustomDropDownEditButtonSubClass : public TVYRButtonSubClass
{
  VYR_CLASS(TVYRCustomDropDownEditButtonSubClass, TVYRButtonSubClass)
public:
  using TVYRButtonSubClass::TVYRButtonSubClass;

protected:
  void DrawBackground(TCanvas* ACanvas, const TRect& R) override;
};

class VYR_API TVYRCustomDropDownEdit : public TVYRCustomTextEdit
{
  VYR_CLASS(TVYRCustomDropDownEdit, TVYRCustomTextEdit)
public:
  explicit TVYRCustomDropDownEdit(TComponent* AOwner);
  explicit TVYRCustomDropDownEdit(const TVYRInplaceInfo& AInfo);
  ~TVYRCustomDropDownEdit() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool DroppedDown() const { return FDropDownWindow != nullptr; }
  void SetDroppedDown(bool AValue);
  bool DropDownButtonVisible() const { return FDropDownButtonVisible; }
  void SetDropDownButtonVisible(bool AValue);
  TAlignment DropDownAlignment() const { return FDropDownAlignment; }
  void SetDropDownAlignment(TAlignment AValue) { FDropDownAlignment = AValue; }
  TVYRButtonSubClass* DropDownButton() const { return FDropDownButton; }
  TVYRPopupWindow* DropDownWindow() const { return FDropDownWindow; }
  // The control or its open popup (or a window inside it) has the focus.
  bool Focused();
  // Counts the messages AControl handles (the popup or a control in it) as the popup's own: a
  // close asked for from inside them hides the popup at once and frees it later.
  void WatchDropDownMessages(TControl* AControl);

  // IVYRCursorProvider
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseLeave() override;

  TNotifyEvent OnDropDown;

  VYR_PUBLISHED(TVYRCustomDropDownEdit)

protected:
  // Whether a left click at the client point opens the drop-down: in the text area.
  virtual bool CanDropDown(int32_t X, int32_t Y);
  virtual TVYRButtonSubClass* CreateDropDownButton();
  // A plain popup owned by the control; nil cancels the opening.
  virtual TVYRPopupWindow* CreateDropDownWindow();
  virtual void FreeDropDownWindow();
  virtual void ShowDropDownWindow();
  virtual void DoDropDown();
  // The control is being freed while its popup handles a message of its own: the popup outlives
  // it for a moment and must drop every link back to it.
  virtual void DropDownWindowOrphaned(TVYRPopupWindow* AWindow) {}

  bool CanOpenEditor() override { return false; }
  void CalculateButtons(TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void WndProc(TMessage& AMessage) override;

  TVYRButtonSubClass* FDropDownButton = nullptr;

private:
  void Construct();
  void DropDownWindowClosed(TObject* Sender);

  bool FDropDownButtonVisible = true;
  TAlignment FDropDownAlignment = taLeftJustify;
  uint32_t FLastCloseTime = 0;
  TVYRPopupWindow* FDropDownWindow = nullptr;
  // Messages of the popup (or of a watched control in it) being handled. Shared with the
  // watching window procedures, which outlive this control when a handler frees it.
  std::shared_ptr<int32_t> FDropDownMessageDepth = std::make_shared<int32_t>(0);
};

// ---------------------------------------------------------------------------------------------
// Drop-down button

// The push button of a drop-down: caption, glyph or image, and the drop arrow at the right.
class VYR_API TVYRDropDownButtonSubClass : public TVYRButtonSubClass
{
  VYR_CLASS(TVYRDropDownButtonSubClass, TVYRButtonSubClass)
public:
  explicit TVYRDropDownButtonSubClass(IVYRButtonOwner* AOwner);
};

class VYR_API TVYRCustomDropDown : public TVYRCustomDropDownEdit, public IVYRGlyph
{
  VYR_CLASS(TVYRCustomDropDown, TVYRCustomDropDownEdit)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRGlyph)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomDropDown(TComponent* AOwner);
  ~TVYRCustomDropDown() override;

  String Caption() const;
  void SetCaption(const String& AValue);
  TVYRGlyph* Glyph() const { return FGlyph; }
  void SetGlyph(TVYRGlyph* AValue) { FGlyph->Assign(AValue); }
  int32_t ImageIndex() const;
  void SetImageIndex(int32_t AValue);
  TCustomImageList* Images() const { return ButtonsImages(); }
  void SetImages(TCustomImageList* AValue) { SetButtonsImages(AValue); }
  TVYRStyleButton* Style() const { return StyleButton(); }
  void SetStyle(TVYRStyleButton* AValue) { SetStyleButton(AValue); }
  using TVYRCustomEdit::ResourceCollection;
  using TVYRCustomEdit::SetResourceCollection;

  // IVYRGlyph: the glyph while it holds an image.
  TVYRGlyph* GetGlyph() override;

  VYR_PUBLISHED(TVYRCustomDropDown)

protected:
  TVYRButtonSubClass* CreateDropDownButton() override;
  TVYRStyleButton* CreateStyleButton() override;
  bool DialogChar(TMessage& AMessage) override;
  void Calculate(const TRect& R) override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyUp(uint16_t& AKey, TShiftState AShift) override;
  void Paint() override;
  void UpdateTransparency() override;

private:
  bool IsCaptionStored() const { return !Caption().empty(); }
  bool IsGlyphStored() const { return !FGlyph->Empty(); }

  TVYRGlyph* FGlyph = nullptr;
};

// A drop-down button whose popup shows Control.
class VYR_API TVYRDropDown : public TVYRCustomDropDown
{
  VYR_CLASS(TVYRDropDown, TVYRCustomDropDown)
public:
  using TVYRCustomDropDown::TVYRCustomDropDown;

  TControl* Control() const { return FControl; }
  // Raises EInvalidArgument for the drop-down itself or a control inside it.
  void SetControl(TControl* AValue);

  VYR_PUBLISHED(TVYRDropDown)

protected:
  TVYRPopupWindow* CreateDropDownWindow() override;
  void FreeDropDownWindow() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TControl* FControl = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Insight

// The hosted control's children are searched, also while the popup is closed; revealing stops
// at the drop-down (the popup is not opened).
class VYR_API TVYRDropDownUIInsightAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRDropDownUIInsightAdapter, TVYRUIInsightAdapterWinControl)
protected:
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
  bool MakeVisible(TObject* AObject) const override;
};

void VYR_UI_Controls_DropDown_Initialization();
void VYR_UI_Controls_DropDown_Finalization();
