// Buttons: the windowless button logic every button-like element is built on (state flags,
// visual state with the hover fade, layout, click pipeline and painting of one button area,
// known to its host only as IVYRButtonOwner), the button styles, the push buttons (plain,
// drop-down and split), and the check box, radio box and in-place check box built on the same
// host and logic.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Actions.h"
#include "System.Classes.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Placement.h"
#include "VYR.UI.ImageList.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "Vcl.ImgList.h"
#include "Vcl.Menus.h"
#include "Vcl.StdCtrls.h"

enum TVYRButtonStateFlag { bsfPressed, bsfHovered, bsfEnabled, bsfFocused, bsfDown, bsfDefault };
VYR_ENUM_TYPEINFO(TVYRButtonStateFlag, bsfPressed, bsfHovered, bsfEnabled, bsfFocused, bsfDown, bsfDefault)
using TVYRButtonStateFlags = TSet<TVYRButtonStateFlag, 8, uint8_t>;
// Which row of the button texture a sub-class draws.
enum TVYRButtonPart { abpButton, abpDropDown, abpDropDownArrow };
VYR_ENUM_TYPEINFO(TVYRButtonPart, abpButton, abpDropDown, abpDropDownArrow)
enum TVYRButtonKind { sbkNormal, sbkDropDown, sbkDropDownButton };
VYR_ENUM_TYPEINFO(TVYRButtonKind, sbkNormal, sbkDropDown, sbkDropDownButton)

class TVYRStyleButton;

// What a button sub-class asks of the control that hosts it.
struct IVYRButtonOwner : IVYRControl
{
  virtual TFont* STDMETHODCALLTYPE ButtonOwnerGetFont() = 0;
  virtual TCustomImageList* STDMETHODCALLTYPE ButtonOwnerGetImages() = 0;
  virtual TVYRStyleButton* STDMETHODCALLTYPE ButtonOwnerGetStyle() = 0;
  // Lay out again and repaint.
  virtual void STDMETHODCALLTYPE FullRefresh() = 0;
};
VYR_DECLARE_IID(IVYRButtonOwner, 0x4B9E2D17, 0x63A0, 0x4C58, 0x9F, 0x21, 0x7D, 0xE8, 0x05, 0xB3, 0x4A, 0x6C)

// ---------------------------------------------------------------------------------------------
// Styles

// Text colours per state and a texture of 15 frames, five states per row: a push button's rows
// are its parts, a check box's its check states.
class VYR_API TVYRStyleButton : public TVYRStyle
{
  VYR_CLASS(TVYRStyleButton, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* ColorText() { return GetColor(0); }
  TVYRResourceColor* ColorTextHover() { return GetColor(1); }
  TVYRResourceColor* ColorTextPressed() { return GetColor(2); }
  TVYRResourceColor* ColorTextDisabled() { return GetColor(3); }
  TVYRResourceTexture* Texture() { return GetTexture(0); }

  virtual void Draw(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TVYRButtonPart APart);
  virtual void Draw(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState, TCheckBoxState ACheckState);
  TRect GetContentOffsets() { return Texture()->ContentOffsets(); }
  // The state's colour; the normal one for other states and for a state colour left default.
  TColor GetTextColor(TVYRButtonState AState);

  VYR_PUBLISHED(TVYRStyleButton)

protected:
  void InitializeResources() override;
  virtual void InitializeTextures();
};

class VYR_API TVYRStyleCheckBox : public TVYRStyleButton
{
  VYR_CLASS(TVYRStyleCheckBox, TVYRStyleButton)
public:
  using TVYRStyleButton::TVYRStyleButton;
  TVYRResourceColor* ColorLine1() { return GetColor(10); }
  TVYRResourceColor* ColorLine2() { return GetColor(11); }

  VYR_PUBLISHED(TVYRStyleCheckBox)

protected:
  void InitializeResources() override;
  void InitializeTextures() override;
};

class VYR_API TVYRStyleRadioBox : public TVYRStyleCheckBox
{
  VYR_CLASS(TVYRStyleRadioBox, TVYRStyleCheckBox)
public:
  using TVYRStyleCheckBox::TVYRStyleCheckBox;

protected:
  void InitializeTextures() override;
};

// ---------------------------------------------------------------------------------------------
// Button logic

// One button area of a host: bounds, caption, state flags, visual state with the hover fade,
// layout rectangles, clicks and painting. Points are the host's client coordinates.
class VYR_API TVYRCustomButtonSubClass : public TVYRUnknownObject, public IVYRObjectLinksSupport, public IVYRAnimateControl
{
  VYR_CLASS(TVYRCustomButtonSubClass, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRObjectLinksSupport)
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomButtonSubClass(IVYRButtonOwner* AOwner);
  // Stops the sub-class's animations and releases its object links.
  void BeforeDestruction() override;

  virtual void Calculate(const TRect& R);
  void Draw(TCanvas* ACanvas);
  void FullRefresh();
  // IVYRAnimateControl: repaints the bounds.
  void STDMETHODCALLTYPE Invalidate() override;

  virtual void KeyDown(uint16_t& AKey, TShiftState AShift);
  virtual void KeyUp(uint16_t& AKey, TShiftState AShift);
  void MouseDown(TMouseButton AButton, const TPoint& P);
  void MouseMove(TShiftState AShift, const TPoint& P);
  void MouseUp(TMouseButton AButton, const TPoint& P);
  // Fires OnClick with the sub-class as sender.
  void PerformClick();

  bool GetFlag(TVYRButtonStateFlag AFlag) const { return FFlags.Contains(AFlag); }
  void SetFlag(TVYRButtonStateFlag AFlag, bool AValue);
  const TVYRButtonStateFlags& Flags() const { return FFlags; }
  TFont* GetFont() { return FOwner->ButtonOwnerGetFont(); }
  TVYRStyleButton* GetStyle() { return FOwner->ButtonOwnerGetStyle(); }
  int32_t GetCurrentDpi() { return FOwner->GetCurrentDpi(); }
  // The frame size of the style's texture.
  TSize GetTextureSize();
  // 5 pixels at the owner's DPI.
  int32_t GetIndentBetweenElements() { return dpiApply(5, GetCurrentDpi()); }
  IVYRButtonOwner* Owner() const { return FOwner; }

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  TVYRButtonState State() const { return FState; }

  virtual TColor GetTextColor();
  virtual bool GetTransparent();

  TRect Bounds;
  TRect ButtonRect;
  TRect FocusRect;
  TRect TextRect;
  TNotifyEvent OnClick;

protected:
  virtual TVYRButtonState CalculateState();
  virtual void StateChanged() {}
  virtual bool AllowAnimation() { return true; }
  virtual void AssignCanvasParameters(TCanvas* ACanvas);
  virtual void DrawBackground(TCanvas* ACanvas, const TRect& R) = 0;
  virtual void DrawContent(TCanvas* ACanvas);
  virtual void DrawFocusRect(TCanvas* ACanvas);
  // Clicks when pressed (AClick: fires OnClick), then releases the press, unless the click
  // freed the sub-class.
  void Click(bool AClick);
  void UpdateState();

  IVYRButtonOwner* FOwner;
  TVYRButtonStateFlags FFlags{bsfEnabled};
  TVYRButtonState FState = absNormal;
  TAlignment FAlignment = taCenter;
  String FCaption;
};

// A push-button area: an optional drop-down arrow, a glyph or image-list image, the caption.
class VYR_API TVYRButtonSubClass : public TVYRCustomButtonSubClass
{
  VYR_CLASS(TVYRButtonSubClass, TVYRCustomButtonSubClass)
public:
  using TVYRCustomButtonSubClass::TVYRCustomButtonSubClass;
  ~TVYRButtonSubClass() override;

  void Calculate(const TRect& R) override;

  int32_t ImageIndex = -1;
  bool HasArrow = false;
  TRect ArrowRect;
  TRect ImageRect;
  TVYRButtonPart Part = abpButton;

protected:
  virtual void CalculateArrowRect(TRect& R);
  virtual void CalculateImageRect(TRect& R);
  virtual void CalculateTextRect(TRect& R);
  // The owner's glyph when it has one (IVYRGlyph), else nil.
  virtual TVYRGlyph* GetGlyph();
  virtual TCustomImageList* GetImages() { return FOwner->ButtonOwnerGetImages(); }
  bool HasImage();

  void DrawBackground(TCanvas* ACanvas, const TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override;

private:
  // The texture frame of the last state drawn at the button's size: a stretched frame costs
  // several blends, the cached one a single blend. Dropped by every layout (a new size, style,
  // skin or DPI comes with one).
  TVYRDib* FBackground = nullptr;
  int32_t FBackgroundFrame = -1;
};

// ---------------------------------------------------------------------------------------------
// Button hosts

class VYR_API TVYRCustomButton : public TVYRCustomControl, public IVYRButtonOwner
{
  VYR_CLASS(TVYRCustomButton, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRButtonOwner)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomButton(TComponent* AOwner);
  ~TVYRCustomButton() override;
  void AfterConstruction() override;

  TAlignment Alignment() const { return FSubClass ? FSubClass->Alignment() : taCenter; }
  void SetAlignment(TAlignment AValue);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);
  TVYRStyleButton* Style() const { return FStyle; }
  // Copies the style.
  void SetStyle(TVYRStyleButton* AValue) { FStyle->Assign(AValue); }
  TVYRCustomButtonSubClass* SubClass() const { return FSubClass; }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  void SetFocusOnClickProp(bool AValue) { TVYRCustomControl::SetFocusOnClick(AValue); }
  void Click() override;

  // IVYRButtonOwner (with IVYRControl and IVYRCurrentDpi, answered as the control base does)
  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return TVYRCustomControl::GetEnabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override { TVYRCustomControl::InvalidateRect(R); }
  void STDMETHODCALLTYPE Update() override { TVYRCustomControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRCustomControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRCustomControl::ScreenToClient(P); }
  TFont* STDMETHODCALLTYPE ButtonOwnerGetFont() override { return Font(); }
  TCustomImageList* STDMETHODCALLTYPE ButtonOwnerGetImages() override { return nullptr; }
  TVYRStyleButton* STDMETHODCALLTYPE ButtonOwnerGetStyle() override { return FStyle; }
  void STDMETHODCALLTYPE FullRefresh() override { TVYRCustomControl::FullRefresh(); }
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseLeave() override;

  VYR_PUBLISHED(TVYRCustomButton)

protected:
  virtual void Calculate(const TRect& R);
  virtual TVYRStyleButton* CreateStyle() = 0;
  virtual TVYRCustomButtonSubClass* CreateSubClass() = 0;
  // The sub-class's click: the control's click.
  virtual void SubClassClick(TObject* ASender) { Click(); }
  // Copies the action's caption, enabled state, visibility and hint every time, and makes its
  // OnExecute the click.
  void ActionChange(TObject* ASender, bool ACheckDefaults) override;
  TControlActionLink* CreateActionLink() override;
  void BoundsChanged() override;
  bool DialogChar(TMessage& AMessage) override;
  void DoGetHint(const TPoint& P, String& AHint) override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyUp(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;
  // The sub-class's caption: the text, or nothing without ShowCaption.
  void UpdateCaption();
  void SetSubClassFlag(TVYRButtonStateFlag AFlag, bool AValue);
  virtual void ForEachSubClass(const std::function<void(TVYRCustomButtonSubClass*)>& AProc);

  TVYRStyleButton* FStyle = nullptr;
  TVYRCustomButtonSubClass* FSubClass = nullptr;
  bool FShowCaption = true;
  // Inside the button's own paint message: its erase draws nothing (WndProc).
  bool FPainting = false;
};

class VYR_API TVYRSimpleButton : public TVYRCustomButton, public IVYRGlyph
{
  VYR_CLASS(TVYRSimpleButton, TVYRCustomButton)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRGlyph)
  VYR_INTERFACES_END
public:
  explicit TVYRSimpleButton(TComponent* AOwner);
  ~TVYRSimpleButton() override;
  void BeforeDestruction() override;

  bool Cancel() const { return FCancel; }
  void SetCancel(bool AValue) { FCancel = AValue; }
  bool Default() const { return FDefault; }
  void SetDefault(bool AValue);
  bool Down() const { return FSubClass && FSubClass->GetFlag(bsfDown); }
  void SetDown(bool AValue) { SetSubClassFlag(bsfDown, AValue); }
  TVYRGlyph* Glyph() const { return FGlyph; }
  void SetGlyph(TVYRGlyph* AValue) { FGlyph->Assign(AValue); }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
  TVYRButtonSubClass* GetSubClass() const { return static_cast<TVYRButtonSubClass*>(FSubClass); }
  void Click() override;
  // The standard click: OnClick or the action.
  virtual void PerformClick() { TVYRCustomButton::Click(); }

  // IVYRGlyph: the glyph unless it is empty.
  TVYRGlyph* GetGlyph() override;
  TCustomImageList* STDMETHODCALLTYPE ButtonOwnerGetImages() override { return FImages; }

  VYR_PUBLISHED(TVYRSimpleButton)

protected:
  TVYRStyleButton* CreateStyle() override;
  TVYRCustomButtonSubClass* CreateSubClass() override;
  TControlActionLink* CreateActionLink() override;
  void ActionChange(TObject* ASender, bool ACheckDefaults) override;
  void Calculate(const TRect& R) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void SetTargetDPI(int32_t AValue) override;
  void WndProc(TMessage& AMessage) override;
  // Enter (focused or default) or Escape (Cancel) without modifiers clicks.
  bool HandleDialogKey(uint16_t AKey);
  // The focus went to AControl: the default look follows.
  void UpdateDefault(TControl* AFocused);

private:
  bool IsGlyphStored() const { return !FGlyph->Empty(); }
  bool IsImageIndexStored() const;
  void ImageListChange(TObject*);

  bool FCancel = false;
  bool FDefault = false;
  TVYRGlyph* FGlyph;
  int32_t FImageIndex = -1;
  TCustomImageList* FImages = nullptr;
  TChangeLink* FImagesChangeLink;
  TModalResult FModalResult = mrNone;
};

// The link of a simple button: the image index follows the action only while the button shows
// the action's.
class VYR_API TVYRSimpleButtonActionLink : public TWinControlActionLink
{
  VYR_CLASS(TVYRSimpleButtonActionLink, TWinControlActionLink)
public:
  using TWinControlActionLink::TWinControlActionLink;
  bool IsImageIndexLinked() override;
  void SetImageIndex(int32_t AValue) override;
};

// A push button that may carry a drop-down menu: sbkDropDown shows an arrow and opens the menu
// on click, sbkDropDownButton has a separate arrow part on the right.
class VYR_API TVYRButton : public TVYRSimpleButton
{
  VYR_CLASS(TVYRButton, TVYRSimpleButton)
public:
  explicit TVYRButton(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The menu the button drops down: a styled menu under the button (IVYRPopup), any other
  // popup menu at its bottom-left corner.
  TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
  void SetDropDownMenu(TPopupMenu* AValue);
  TVYRButtonKind Kind() const { return FKind; }
  void SetKind(TVYRButtonKind AValue);
  TVYRButtonSubClass* DropDownPart() const { return FDropDownPart; }
  void PerformClick() override;
  void STDMETHODCALLTYPE MouseLeave() override;

  TNotifyEvent OnDropDownClick;

  VYR_PUBLISHED(TVYRButton)

protected:
  void Calculate(const TRect& R) override;
  void ForEachSubClass(const std::function<void(TVYRCustomButtonSubClass*)>& AProc) override;
  void KeyUp(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void UpdateTransparency() override;
  virtual void DropDownClick(TObject* ASender);
  // Shows the drop-down menu under the button.
  virtual void ShowDropDownMenu();

private:
  TPopupMenu* FDropDownMenu = nullptr;
  TVYRButtonSubClass* FDropDownPart = nullptr;
  TVYRButtonKind FKind = sbkNormal;
};

// ---------------------------------------------------------------------------------------------
// Check and radio boxes

// A check-box area: the check mark frame, the caption (wrapped or with an etched line after it).
class VYR_API TVYRCheckBoxSubClass : public TVYRCustomButtonSubClass
{
  VYR_CLASS(TVYRCheckBoxSubClass, TVYRCustomButtonSubClass)
public:
  explicit TVYRCheckBoxSubClass(IVYRButtonOwner* AOwner);

  void Calculate(const TRect& R) override;
  bool GetTransparent() override { return true; }
  // Width or height -1: computed.
  virtual void CalculateAutoSize(int32_t& AWidth, int32_t& AHeight);

  TCheckBoxState CheckState() const { return FCheckState; }
  void SetCheckState(TCheckBoxState AValue);
  bool ShowCheckMark() const { return FShowCheckMark; }
  void SetShowCheckMark(bool AValue);
  bool ShowLine() const { return FShowLine; }
  void SetShowLine(bool AValue);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);
  const TSize& TextSize() const { return FTextSize; }
  const TRect& LineRect() const { return FLineRect; }

protected:
  virtual void CalculateButtonRect(TRect& R);
  virtual void CalculateLineRect(TRect& R);
  virtual void CalculateTextRect(TRect& R);
  virtual void CalculateTextSize(TRect& R, TSize& ASize);
  void DrawBackground(TCanvas* ACanvas, const TRect& R) override;
  void DrawContent(TCanvas* ACanvas) override;
  TVYRStyleCheckBox* CheckStyle() { return dynamic_cast<TVYRStyleCheckBox*>(GetStyle()); }

private:
  TCheckBoxState FCheckState = cbUnchecked;
  bool FShowCheckMark = true;
  bool FShowLine = false;
  bool FWordWrap = false;
  TSize FTextSize;
  TRect FLineRect;
};

// The attached control is enabled only while the box says so.
class VYR_API TVYRCheckBoxSubControlOptions : public TVYRSubControlOptions
{
  VYR_CLASS(TVYRCheckBoxSubControlOptions, TVYRSubControlOptions)
public:
  using TVYRSubControlOptions::TVYRSubControlOptions;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);

protected:
  void Changed() override;
  // The attached control's own enabled changes are overruled.
  void WindowProc(TMessage& AMessage) override;

private:
  void Impose();
  bool FEnabled = true;
  bool FImposing = false;
};

class VYR_API TVYRCustomCheckBox : public TVYRCustomButton
{
  VYR_CLASS(TVYRCustomCheckBox, TVYRCustomButton)
public:
  explicit TVYRCustomCheckBox(TComponent* AOwner);
  ~TVYRCustomCheckBox() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool Checked() const { return State() == cbChecked; }
  // No click.
  void SetChecked(bool AValue) { SetState(AValue ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return CheckSubClass() ? CheckSubClass()->CheckState() : cbUnchecked; }
  // No click.
  virtual void SetState(TCheckBoxState AValue);
  // As a user's change: the state, then the standard click.
  void ChangeState(TCheckBoxState AValue);
  void ChangeState(bool AValue) { ChangeState(AValue ? cbChecked : cbUnchecked); }
  virtual void ToggleState();
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool AValue) { FAllowGrayed = AValue; }
  bool ShowCheckMark() const { return CheckSubClass()->ShowCheckMark(); }
  void SetShowCheckMark(bool AValue);
  bool ShowLine() const { return CheckSubClass()->ShowLine(); }
  void SetShowLine(bool AValue) { CheckSubClass()->SetShowLine(AValue); }
  bool WordWrap() const { return CheckSubClass()->WordWrap(); }
  void SetWordWrap(bool AValue) { CheckSubClass()->SetWordWrap(AValue); }
  TVYRStyleCheckBox* Style() const { return static_cast<TVYRStyleCheckBox*>(FStyle); }
  void SetStyle(TVYRStyleCheckBox* AValue) { FStyle->Assign(AValue); }
  TVYRCheckBoxSubControlOptions* SubControl() const { return FSubControl; }
  void SetSubControl(TVYRCheckBoxSubControlOptions* AValue) { FSubControl->Assign(AValue); }
  TVYRCheckBoxSubClass* CheckSubClass() const { return static_cast<TVYRCheckBoxSubClass*>(FSubClass); }
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;
  void Click() override;

  VYR_PUBLISHED(TVYRCustomCheckBox)

protected:
  virtual TVYRCheckBoxSubControlOptions* CreateSubControlOptions();
  TVYRStyleButton* CreateStyle() override;
  TVYRCustomButtonSubClass* CreateSubClass() override;
  TControlActionLink* CreateActionLink() override;
  void ActionChange(TObject* ASender, bool ACheckDefaults) override;
  void Calculate(const TRect& R) override;
  bool CanAutoSize(int32_t& AWidth, int32_t& AHeight) override;
  void DoLoaded() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void WndProc(TMessage& AMessage) override;
  // Enabled exactly when the box is and the check mark is off or the box is checked.
  void UpdateSubControlEnabled();
  bool IsCursorStored() const;

  TVYRCheckBoxSubControlOptions* FSubControl = nullptr;

private:
  bool FAllowGrayed = false;
};

class VYR_API TVYRCheckBox : public TVYRCustomCheckBox
{
  VYR_CLASS(TVYRCheckBox, TVYRCustomCheckBox)
public:
  using TVYRCustomCheckBox::TVYRCustomCheckBox;

  VYR_PUBLISHED(TVYRCheckBox)
};

// The link of a check box: Checked follows the action while the box shows the action's.
class VYR_API TVYRCheckBoxActionLink : public TWinControlActionLink
{
  VYR_CLASS(TVYRCheckBoxActionLink, TWinControlActionLink)
public:
  using TWinControlActionLink::TWinControlActionLink;
  bool IsCheckedLinked() override;
  void SetChecked(bool AValue) override;
};

// A check box of a group: checking one unchecks the others of its GroupIndex under the same
// parent; a click never unchecks it.
class VYR_API TVYRRadioBox : public TVYRCustomCheckBox
{
  VYR_CLASS(TVYRRadioBox, TVYRCustomCheckBox)
public:
  using TVYRCustomCheckBox::TVYRCustomCheckBox;

  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t AValue);
  void SetState(TCheckBoxState AValue) override;
  void ToggleState() override { SetChecked(true); }

  VYR_PUBLISHED(TVYRRadioBox)

protected:
  TVYRStyleButton* CreateStyle() override;

private:
  void UncheckSiblings();
  int32_t FGroupIndex = 0;
};

// The in-place editor of Boolean cells: every toggle applies the value.
class VYR_API TVYRInplaceCheckBox : public TVYRCustomCheckBox, public IVYRInplaceControl
{
  VYR_CLASS(TVYRInplaceCheckBox, TVYRCustomCheckBox)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRInplaceControl)
  VYR_INTERFACES_END
public:
  explicit TVYRInplaceCheckBox(const TVYRInplaceInfo& AInfo);
  void AfterConstruction() override;

  // "True" or "False".
  Variant STDMETHODCALLTYPE InplaceGetValue() override;
  bool STDMETHODCALLTYPE Focused() override { return TVYRCustomCheckBox::Focused(); }
  void STDMETHODCALLTYPE InplaceSetFocus() override { SetFocus(); }
  // Checked for the text of True or a non-zero number; the caption shows the value.
  void STDMETHODCALLTYPE InplaceSetValue(const Variant& AValue) override;

protected:
  void WndProc(TMessage& AMessage) override;

private:
  TVYRInplaceInfo FInfo;
};
