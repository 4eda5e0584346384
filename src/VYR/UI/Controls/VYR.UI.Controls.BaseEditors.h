// Editor bases: an outer styled control that owns the text, the border and the edit buttons, and
// hosts an inner window edit that only does the typing; the pair behaves as one control (keys,
// mouse, focus, enter and exit of the inner edit reach the outer one, and only the inner edit is
// in the tab order). Also the date-time edit format and the type-to-find buffer of lists.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "System.SysUtils.h"
#include "VYR.Classes.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.ImgList.h"
#include "Vcl.Mask.h"

#include <functional>

enum TVYREditInputMask : uint8_t { eimText, eimInteger, eimFloat, eimDateAndTime };
VYR_ENUM_TYPEINFO(TVYREditInputMask, eimText, eimInteger, eimFloat, eimDateAndTime)

enum TVYRIncrementalSearchMode : uint8_t { ismSearch, ismFilter };
VYR_ENUM_TYPEINFO(TVYRIncrementalSearchMode, ismSearch, ismFilter)

// ---------------------------------------------------------------------------------------------
// Date-time edit format

// The invariant settings with "yyyy.MM.dd" and "hh:mm:ss", "." and ":" as separators.
VYR_API TFormatSettings EditDateTimeFormat();
// "yyyy.MM.dd hh:mm:ss".
VYR_API String EditDateTimeFormatToString();
// The format with every letter a required digit, literals kept and "_" as blank.
VYR_API String EditDateTimeFormatToMask();

// ---------------------------------------------------------------------------------------------
// Incremental search

using TVYRIncrementalSearchLookupEvent = std::function<void(TObject* Sender, bool& AFound)>;
// A key that may start or extend a search; the handler may refuse it by setting AResult False.
using TVYRIncrementalSearchCanProcessKeyCallback = std::function<void(uint16_t AKey, TShiftState AShift, bool& AResult)>;

// The type-to-find text of a list: typed characters extend it while the owner's lookup finds
// them, Backspace shortens it and Escape clears it.
class VYR_API TVYRIncrementalSearch : public TObject
{
  VYR_CLASS(TVYRIncrementalSearch, TObject)
public:
  bool Active() const { return FTextLength > 0; }
  const String& Text() const { return FText; }
  void SetText(const String& AValue);
  TVYRIncrementalSearchMode Mode() const { return FMode; }
  void SetMode(TVYRIncrementalSearchMode AValue);
  void Cancel() { SetText(String()); }

  // Key-press: True when the character went into the search.
  bool ProcessKey(Char AKey);
  // Key-down: True when the key belongs to the search.
  bool ProcessKey(uint16_t AKey, TShiftState AShift);
  bool CanProcessKey(uint16_t AKey, TShiftState AShift, const TVYRIncrementalSearchCanProcessKeyCallback& ACallback = nullptr);
  // The matched part of S as character offsets (AFinish exclusive).
  bool GetHighlightBounds(const String& S, int32_t& AStart, int32_t& AFinish) const;
  bool Contains(const String& S) const;

  TVYRIncrementalSearchLookupEvent OnLookup;
  TNotifyEvent OnChange;

private:
  bool FApplying = false;
  TVYRIncrementalSearchMode FMode = ismSearch;
  String FText;
  int32_t FTextLength = 0;
};

// ---------------------------------------------------------------------------------------------
// Styles

class VYR_API TVYRStyleEdit : public TVYRStyle
{
  VYR_CLASS(TVYRStyleEdit, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBorder() { return GetColor(0); }
  TVYRResourceColor* ColorBorderFocused() { return GetColor(1); }
  TVYRResourceColor* ColorContent() { return GetColor(2); }
  TVYRResourceColor* ColorContentDisabled() { return GetColor(3); }
  TVYRResourceColor* ColorText() { return GetColor(4); }
  TVYRResourceColor* ColorTextDisabled() { return GetColor(5); }

  TColor GetBorderColor(bool AFocused);
  TColor GetContentColor(bool AEnabled);
  TColor GetTextColor(bool AEnabled);
  // The control's colour and its font colour.
  void ApplyColors(TControl* AControl, bool AEnabled);
  // A 1-pixel frame in the border colour.
  void DrawBorders(TCanvas* ACanvas, const TRect& R, bool AFocused);

  VYR_PUBLISHED(TVYRStyleEdit)

protected:
  void InitializeResources() override;
};

class VYR_API TVYRStyleEditButton : public TVYRStyleButton
{
  VYR_CLASS(TVYRStyleEditButton, TVYRStyleButton)
public:
  using TVYRStyleButton::TVYRStyleButton;

protected:
  void InitializeResources() override;
  void InitializeTextures() override;
};

// ---------------------------------------------------------------------------------------------
// Edit buttons

// What edit buttons ask of their editor.
struct IVYRButtonEdit : IVYRButtonOwner
{
  virtual bool STDMETHODCALLTYPE ButtonsGetEnabled() = 0;
  virtual TPersistent* STDMETHODCALLTYPE ButtonsGetOwner() = 0;
};
VYR_DECLARE_IID(IVYRButtonEdit, 0x2C71E5A9, 0x0B84, 0x4F36, 0x9A, 0x1D, 0x63, 0xE0, 0x48, 0xB7, 0x15, 0x2C)

class VYR_API TVYREditButtonSubClass : public TVYRButtonSubClass
{
  VYR_CLASS(TVYREditButtonSubClass, TVYRButtonSubClass)
public:
  using TVYRButtonSubClass::TVYRButtonSubClass;
  // The editor when it is a control.
  TControl* GetOwnerControl();

protected:
  void StateChanged() override;
};

class TVYREditButtons;

class VYR_API TVYREditButton : public TVYRCollectionItem
{
  VYR_CLASS(TVYREditButton, TVYRCollectionItem)
public:
  explicit TVYREditButton(TCollection* ACollection);
  ~TVYREditButton() override;
  void Assign(TPersistent* ASource) override;

  String Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  String Hint() const { return FHint; }
  void SetHint(const String& AValue) { FHint = AValue; }
  int32_t ImageIndex() const { return FSubClass->ImageIndex; }
  void SetImageIndex(int32_t AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  // At 96 DPI.
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue);
  TVYREditButtonSubClass* SubClass() const { return FSubClass; }
  TVYREditButtons* Buttons() const;

  TNotifyEvent OnClick;

  VYR_PUBLISHED(TVYREditButton)

private:
  bool IsCaptionStored() const { return !FCaption.empty(); }
  bool IsHintStored() const { return !FHint.empty(); }
  // The sub-class shows the caption only without an image.
  void UpdateCaption();
  void SubClassClick(TObject* ASender);

  String FCaption;
  bool FEnabled = true;
  String FHint;
  bool FVisible = true;
  int32_t FWidth = 18;
  TVYREditButtonSubClass* FSubClass = nullptr;
};

class VYR_API TVYREditButtons : public TVYRCollection
{
  VYR_CLASS(TVYREditButtons, TVYRCollection)
public:
  explicit TVYREditButtons(IVYRButtonEdit* AOwner);

  TVYREditButton* Add(const String& ACaption = String());
  TVYREditButton* Items(int32_t AIndex) const { return static_cast<TVYREditButton*>(TCollection::Items(AIndex)); }
  void Draw(TCanvas* ACanvas);
  // The last visible button whose bounds hold P (client coordinates).
  bool Find(const TPoint& P, TVYREditButton*& AButton) const;
  String GetHint(const TPoint& P) const;
  void MouseDown(TMouseButton AButton, const TPoint& P);
  void MouseMove(TShiftState AShift, const TPoint& P);
  void MouseUp(TMouseButton AButton, const TPoint& P);
  void MouseLeave();
  IVYRButtonEdit* Owner() const { return FOwner; }

protected:
  TPersistent* GetOwner() override;
  void UpdateCore(TCollectionItem* AItem) override;

private:
  IVYRButtonEdit* FOwner;
};

// ---------------------------------------------------------------------------------------------
// In-place container

// A styled control that hosts one inner window control and stands for it.
class VYR_API TVYRCustomInplaceContainer : public TVYRCustomControl
{
  VYR_CLASS(TVYRCustomInplaceContainer, TVYRCustomControl)
public:
  using TVYRCustomControl::TVYRCustomControl;

  // The container or its inner editor has the focus.
  bool Focused();
  void STDMETHODCALLTYPE SetFocus() override;
  void GetTabOrderList(std::vector<TWinControl*>& AList) override;
  TWinControl* InnerEditor() const { return FEditor; }

  TNotifyEvent OnChange;

protected:
  virtual TRect CalculateEditorPosition();
  virtual void EditorUpdateBounds();
  virtual void EditorUpdateParamsCore();
  virtual void EditorWndProc(TMessage& AMessage);
  virtual void SetFocusToInnerEdit();
  virtual void Changed();
  virtual void DoChange();
  void EditorHook(bool AAttach);
  void EditorUpdateParams();

  void DoEnter() override;
  void DoExit() override;
  void WndProc(TMessage& AMessage) override;

  TWinControl* FEditor = nullptr;

private:
  void EditorMouseDown(TObject* Sender, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  void EditorMouseMove(TObject* Sender, TShiftState AShift, int32_t X, int32_t Y);
  void EditorMouseUp(TObject* Sender, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);

  TWndMethod FSavedWndProc;
};

// ---------------------------------------------------------------------------------------------
// Editor base

class VYR_API TVYRCustomEdit : public TVYRCustomInplaceContainer, public IVYRCursorProvider, public IVYRButtonEdit
{
  VYR_CLASS(TVYRCustomEdit, TVYRCustomInplaceContainer)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACE(IVYRButtonOwner)
  VYR_INTERFACE(IVYRButtonEdit)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomEdit(TComponent* AOwner);
  // An in-place editor over a cell of AInfo.Parent.
  explicit TVYRCustomEdit(const TVYRInplaceInfo& AInfo);
  ~TVYRCustomEdit() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool Borders() const { return FBorders; }
  void SetBorders(bool AValue);
  TVYREditButtons* Buttons() const { return FButtons; }
  void SetButtons(TVYREditButtons* AValue) { FButtons->Assign(AValue); }
  TCustomImageList* ButtonsImages() const { return FButtonsImages; }
  void SetButtonsImages(TCustomImageList* AValue);
  bool IsInplace() const { return FInplace; }
  TVYRStyleEdit* Style() const { return FStyle; }
  void SetStyle(TVYRStyleEdit* AValue) { FStyle->Assign(AValue); }
  TVYRStyleButton* StyleButton() const { return FStyleButton; }
  void SetStyleButton(TVYRStyleButton* AValue) { FStyleButton->Assign(AValue); }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::FocusOnClick;
  void SetFocusOnClickProp(bool AValue) { TVYRCustomControl::SetFocusOnClick(AValue); }
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  // IVYRCursorProvider
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;
  // IVYRButtonEdit (with IVYRButtonOwner and IVYRControl, answered as the control base does)
  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return TVYRCustomControl::GetEnabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override { TVYRCustomControl::InvalidateRect(R); }
  void STDMETHODCALLTYPE Update() override { TVYRCustomControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRCustomControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRCustomControl::ScreenToClient(P); }
  TFont* STDMETHODCALLTYPE ButtonOwnerGetFont() override { return Font(); }
  TCustomImageList* STDMETHODCALLTYPE ButtonOwnerGetImages() override { return FButtonsImages; }
  TVYRStyleButton* STDMETHODCALLTYPE ButtonOwnerGetStyle() override { return FStyleButton; }
  void STDMETHODCALLTYPE FullRefresh() override { TVYRCustomControl::FullRefresh(); }
  bool STDMETHODCALLTYPE ButtonsGetEnabled() override { return Enabled(); }
  TPersistent* STDMETHODCALLTYPE ButtonsGetOwner() override { return this; }
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseLeave() override;

  VYR_PUBLISHED(TVYRCustomEdit)

protected:
  virtual void AssignTextDrawParams(TCanvas* ACanvas);
  virtual TVYRStyleButton* CreateStyleButton();
  virtual bool CanOpenEditor();
  virtual TWinControl* CreateEditor() { return nullptr; }
  virtual void EditorClose();
  virtual int32_t CalculateTextHeight();
  virtual void Calculate(const TRect& R);
  virtual void CalculateAutoHeight(int32_t& AHeight);
  virtual void CalculateButtons(TRect& R);
  virtual void CalculateContent(const TRect& R) {}
  virtual void DrawContent(TCanvas* ACanvas) {}
  virtual void DrawEditorBackground(TCanvas* ACanvas, const TRect& R);
  void EditorOpen();

  TRect CalculateEditorPosition() override;
  void EditorUpdateParamsCore() override;
  void BoundsChanged() override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void DoFullRefresh() override;
  void DoGetHint(const TPoint& P, String& AHint) override;
  void FocusChanged() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void WndProc(TMessage& AMessage) override;

private:
  void Construct();
  void ImagesChanged(TObject* Sender);

  bool FBorders = true;
  TVYREditButtons* FButtons = nullptr;
  TCustomImageList* FButtonsImages = nullptr;
  TChangeLink* FImagesLink = nullptr;
  bool FInplace = false;
  TVYRStyleEdit* FStyle = nullptr;
  TVYRStyleButton* FStyleButton = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Inner edit

using TVYRInnerEditValidateEvent = std::function<void()>;

// The borderless mask edit inside an editor, with the library's typing rules.
class VYR_API TVYRInnerEdit : public TCustomMaskEdit, public IVYRInnerControl
{
  VYR_CLASS(TVYRInnerEdit, TCustomMaskEdit)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRInnerControl)
  VYR_INTERFACES_END
public:
  explicit TVYRInnerEdit(TComponent* AOwner);

  TVYREditInputMask InputMask() const { return FInputMask; }
  void SetInputMask(TVYREditInputMask AValue);
  // Deletes the word beside APosition (the caret) in ADirection (-1 left, +1 right).
  void DeleteNearWord(int32_t APosition, int32_t ADirection);

  TWinControl* STDMETHODCALLTYPE GetInnerContainer() override { return Parent(); }

  // Called after a paste.
  TVYRInnerEditValidateEvent OnValidate;

protected:
  virtual bool CanType(Char AKey);
  virtual void KeyPressCore(Char& AKey);
  void CreateParams(TCreateParams& AParams) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(Char& AKey) override;
  void WndProc(TMessage& AMessage) override;
  void Change() override;

private:
  TVYREditInputMask FInputMask = eimText;
};
