// The vocabulary every control of the library shares: keyboard and shift-state tests, focus
// saving and restoring, scroll-into-view and page-step arithmetic, control creation, custom-draw
// calls, check-box state conversions, the option-group base with change-only setters, and the
// interfaces controls and engines implement. Its styles, container and mouse services have
// headers of their own (VYR.UI.Controls.Base.Styles.h, .Container.h, .Mouse.h).
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.h"
#include "VYR.MUI.h"
#include "VYR.Timers.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.Resources.h"

#include <cmath>

VYR_ENUM_TYPEINFO(TVYRBorder, mLeft, mTop, mRight, mBottom)

enum TVYROrientation { oHorizontal, oVertical };
// The kind of user action behind a change.
enum TVYRControlActionType { ccatNone, ccatMouse, ccatGesture, ccatKeyboard };
enum TVYRSelectionMode { smUnselect, smSelect, smInvert };
enum class TVYRScrollToMode { MakeVisible, MakeTop, MakeCenter };
enum TVYRMouseWheelDirection { mwdDown, mwdUp };
// The look of every button-like element (buttons, check boxes, edit buttons, scroll-bar parts,
// hit objects of compound controls); their textures hold one frame per state in this order.
enum TVYRButtonState { absNormal, absHover, absPressed, absDisabled, absActive };
VYR_ENUM_TYPEINFO(TVYRButtonState, absNormal, absHover, absPressed, absDisabled, absActive)

// ---------------------------------------------------------------------------------------------
// Interfaces

// What engines and windowless logic ask of the control that hosts them.
struct IVYRControl : IVYRCurrentDpi
{
  virtual bool STDMETHODCALLTYPE GetEnabled() = 0;
  virtual void STDMETHODCALLTYPE InvalidateRect(const TRect& R) = 0;
  virtual void STDMETHODCALLTYPE Update() = 0;
  virtual TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) = 0;
  virtual TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) = 0;
};
VYR_DECLARE_IID(IVYRControl, 0x2E8B4C17, 0x5A0F, 0x4D62, 0xB1, 0x9C, 0x0E, 0x47, 0xD3, 0x26, 0x8A, 0x51)

struct IVYRFocusableControl : IUnknown
{
  virtual bool STDMETHODCALLTYPE CanFocus() = 0;
  virtual void STDMETHODCALLTYPE SetFocus() = 0;
};
VYR_DECLARE_IID(IVYRFocusableControl, 0x7C15A0E3, 0x9B42, 0x4F06, 0x8D, 0x71, 0x26, 0xA9, 0x5E, 0x0B, 0xC4, 0x13)

struct IVYRFocusableControl2 : IUnknown
{
  virtual void STDMETHODCALLTYPE SetFocusOnSearchResult() = 0;
};
VYR_DECLARE_IID(IVYRFocusableControl2, 0x41D92B6E, 0x0C3A, 0x4B87, 0xA5, 0x1F, 0x93, 0x6C, 0x2E, 0x80, 0x7D, 0x44)

// A control whose cursor depends on the place (client coordinates).
struct IVYRCursorProvider : IUnknown
{
  virtual TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) = 0;
};
VYR_DECLARE_IID(IVYRCursorProvider, 0x95F0C2A8, 0x6E1D, 0x4A39, 0xBC, 0x04, 0x51, 0xE7, 0x3A, 0x9D, 0x62, 0x2F)

struct IVYRPopup : IUnknown
{
  // Shows the popup under a control's screen rectangle.
  virtual void STDMETHODCALLTYPE PopupUnderControl(const TRect& AControlBounds) = 0;
};
VYR_DECLARE_IID(IVYRPopup, 0x0AB67D35, 0xF2C8, 0x4E51, 0x97, 0x3E, 0x6B, 0x18, 0xC0, 0xA4, 0x5D, 0x79)

// An inner editor of an edit control: the outer control stands for it.
struct IVYRInnerControl : IUnknown
{
  virtual TWinControl* STDMETHODCALLTYPE GetInnerContainer() = 0;
};
VYR_DECLARE_IID(IVYRInnerControl, 0xD3E1490B, 0x27A6, 0x4C1F, 0x8E, 0x52, 0x0F, 0xB3, 0x69, 0x1C, 0xE7, 0x86)

struct IVYRInplaceControl : IUnknown
{
  virtual Variant STDMETHODCALLTYPE InplaceGetValue() = 0;
  virtual bool STDMETHODCALLTYPE Focused() = 0;
  virtual void STDMETHODCALLTYPE InplaceSetFocus() = 0;
  virtual void STDMETHODCALLTYPE InplaceSetValue(const Variant& AValue) = 0;
};
VYR_DECLARE_IID(IVYRInplaceControl, 0x6F28E5C4, 0xB917, 0x4D0A, 0x83, 0xC6, 0x7A, 0x02, 0xF5, 0x3B, 0x91, 0xE8)

// Mouse enter and leave by polling.
struct IVYRMouseTracking : IUnknown
{
  virtual bool STDMETHODCALLTYPE IsMouseAtControl() = 0;
  virtual void STDMETHODCALLTYPE MouseEnter() = 0;
  virtual void STDMETHODCALLTYPE MouseLeave() = 0;
};
VYR_DECLARE_IID(IVYRMouseTracking, 0x1B7A63F9, 0x4D05, 0x4E9C, 0xA2, 0x8B, 0xE4, 0x51, 0x0C, 0x76, 0xB3, 0x3D)

// Where an in-place editor goes and what it edits.
struct TVYRInplaceInfo
{
  TRect Bounds;        // the edited cell in the host's client coordinates
  int32_t ColumnIndex = 0;
  TWinControl* Parent = nullptr; // the host: the editor's parent and owner
  int32_t RowIndex = 0;
  TRect TextBounds;    // the cell's text area inside Bounds
  TNotifyEvent OnApply;
  TNotifyEvent OnCancel;
  TKeyEvent OnKeyDown;

  void Reset() { *this = TVYRInplaceInfo(); }
};

// Check-box states from and to the library's three-valued Boolean.
class VYR_API TVYRCheckBoxStateHelper
{
public:
  TVYRCheckBoxStateHelper() = delete;
  static TCheckBoxState Create(bool AChecked) { return AChecked ? cbChecked : cbUnchecked; }
  static TCheckBoxState Create(TVYRBoolean AValue);
  // Both: grayed; the first only: checked; else unchecked.
  static TCheckBoxState Create(bool AHasChecked, bool AHasUnchecked);
  static TVYRBoolean ToBool(TCheckBoxState AState);
};

// Base of option groups: setters that report a change only when the value changes.
class VYR_API TVYRCustomOptionsPersistent : public TVYRLockablePersistent
{
  VYR_CLASS(TVYRCustomOptionsPersistent, TVYRLockablePersistent)
protected:
  void SetBooleanFieldValue(bool& AField, bool AValue, const TVYRPersistentChanges& AChanges);
  void SetIntegerFieldValue(int32_t& AField, int32_t AValue, const TVYRPersistentChanges& AChanges);
  // Not-a-number on either side counts as a change.
  void SetSingleFieldValue(float& AField, float AValue, const TVYRPersistentChanges& AChanges);
};

// Custom-draw events of controls: (sender, canvas, rectangle, var handled).
using TVYRCustomDrawEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& R, bool& AHandled)>;
VYR_METHOD_TYPEINFO(TVYRCustomDrawEvent)

// ---------------------------------------------------------------------------------------------
// Keyboard and shift state

// The shift state from the current key states.
VYR_API TShiftState vyGetShiftState();
VYR_API bool vyIsAltKeyPressed();
VYR_API bool vyIsCtrlKeyPressed();
// Mouse-message key flags of a shift state (Alt has none).
VYR_API WPARAM vyShiftStateToKeys(const TShiftState& AShift);
// True when the keyboard modifiers (Shift, Alt, Ctrl) of AExpected are all held and nothing
// outside AExpected is.
VYR_API bool vyIsShiftPressed(const TShiftState& AShift, const TShiftState& AExpected);
// F4 alone, or Down with Alt alone: the keys that open a drop-down.
VYR_API bool vyIsDropDownCommand(uint16_t AKey, const TShiftState& AShift);

// ---------------------------------------------------------------------------------------------
// Geometry and scrolling

// The offset that brings the item span [A, B] into the view span [C, D].
VYR_API int32_t vyCalculateScrollToDelta(int32_t A, int32_t B, int32_t C, int32_t D, TVYRScrollToMode AMode);
VYR_API TPoint vyCalculateScrollToDelta(const TRect& AItem, const TRect& AView, TVYRScrollToMode AMode);
// The index a page step moves to.
VYR_API int32_t vyCalculateNextPageIndex(int32_t AIndex, int32_t AFirstVisible, int32_t ALastVisible, bool ADown);
VYR_API int32_t GetElementWidthIncludeOffset(const TRect& R, int32_t ADpi);
// 15 for 0 % up to 255 for 100 %; percentages outside 0..100 are clamped.
VYR_API uint8_t vyOpacityToAlphaBlendValue(int32_t APercent);
VYR_API TPoint vyMapPoint(TWinControl* AFrom, TWinControl* ATo, const TPoint& P);
VYR_API TRect vyMapRect(TWinControl* AFrom, TWinControl* ATo, const TRect& R);

// ---------------------------------------------------------------------------------------------
// Controls and focus

VYR_API bool vyIsChildOrSelf(TControl* AControl, TControl* AChild);
// The outer control of an inner editor, else the control itself.
VYR_API TWinControl* vyGetContainer(TWinControl* AControl);
VYR_API HWND vyGetFocus();
VYR_API void vySetFocus(HWND AWindow);
// The focused window (the foreground one when none); an inner editor's outer window instead.
VYR_API HWND vySaveFocus();
// False for no window or a destroyed one; a window of this process gets the focus, one of
// another process comes to the foreground.
VYR_API bool vyRestoreFocus(HWND AWindow);
// Focuses the control when it can take the focus; any error while focusing gives False.
VYR_API bool vySafeSetFocus(TWinControl* AControl);
VYR_API int32_t vySaveDC(TCanvas* ACanvas);
// Restores the state and lets the canvas select its pen, brush and font again.
VYR_API void vyRestoreDC(TCanvas* ACanvas, int32_t ASaved);
// A control of the class with the parent as owner and parent, the bounds and the alignment;
// the anchors only for alNone.
VYR_API TControl* CreateControl(TClass AClass, TWinControl* AParent, const TRect& R, TAlign AAlign = alNone,
    TAnchors AAnchors = TAnchors{akLeft, akTop});
template <class T>
T* CreateControl(T*& AVariable, TWinControl* AParent, const TRect& R, TAlign AAlign = alNone,
    TAnchors AAnchors = TAnchors{akLeft, akTop})
{
  AVariable = static_cast<T*>(CreateControl(T::StaticClass(), AParent, R, AAlign, AAnchors));
  return AVariable;
}
// Calls the event when assigned; its answer, else False.
VYR_API bool CallCustomDrawEvent(TObject* ASender, const TVYRCustomDrawEvent& AEvent, TCanvas* ACanvas, const TRect& R);
// Tells the designer that the form changed; nothing at run time (there is no designer here).
VYR_API void vyDesignerSetModified(TObject* AObject);

// ---------------------------------------------------------------------------------------------
// Sounds

// Every system beep of the controls and dialogs goes through vyMessageBeep (the system's
// MessageBeep with a MB_ sound type), so a host can silence or replace them and tests can count
// them.
using TVYRMessageBeepProc = void (*)(uint32_t AType);
VYR_API void vyMessageBeep(uint32_t AType);
// Puts AProc in place of the system's beep (nil returns to it); answers the routine it replaced.
VYR_API TVYRMessageBeepProc vySetMessageBeepProc(TVYRMessageBeepProc AProc);

// ---------------------------------------------------------------------------------------------
// Side values in 96-DPI units

// Four sides (padding inside a control), scaled to the control's DPI when Scalable.
class VYR_API TVYRPadding : public TPersistent
{
  VYR_CLASS(TVYRPadding, TPersistent)
public:
  explicit TVYRPadding(int32_t ADefault = 0);
  void Assign(TPersistent* ASource) override;

  // The common value when all four sides are equal, else 0.
  int32_t All() const;
  void SetAll(int32_t AValue);
  int32_t Bottom() const { return FSides[0]; }
  void SetBottom(int32_t AValue) { SetSide(0, AValue); }
  int32_t Left() const { return FSides[1]; }
  void SetLeft(int32_t AValue) { SetSide(1, AValue); }
  int32_t Right() const { return FSides[2]; }
  void SetRight(int32_t AValue) { SetSide(2, AValue); }
  int32_t Top() const { return FSides[3]; }
  void SetTop(int32_t AValue) { SetSide(3, AValue); }
  bool Scalable() const { return FScalable; }
  void SetScalable(bool AValue);
  int32_t DefaultValue() const { return FDefault; }

  // The sides as (Left, Top, Right, Bottom).
  TRect GetMargins() const;
  // Writes Bottom, Left, Right, Top in turn.
  void SetMargins(const TRect& AValue);
  // The sides at ADpi (truncated), or as they are when not Scalable.
  TRect GetScaledMargins(int32_t ADpi) const;
  virtual bool IsStored() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& AValue) { FOnChange = AValue; }

  VYR_PUBLISHED(TVYRPadding)

protected:
  virtual void Changed();

private:
  bool IsAllEqual() const { return FSides[0] == FSides[1] && FSides[1] == FSides[2] && FSides[2] == FSides[3]; }
  bool IsAllStored() const { return IsAllEqual() && FSides[0] != FDefault; }
  template <int I>
  bool IsSideStored() const
  {
    return FSides[I] != FDefault && !IsAllEqual();
  }
  void SetSide(int32_t AIndex, int32_t AValue);

  int32_t FSides[4];
  int32_t FDefault;
  bool FScalable = true;
  TNotifyEvent FOnChange;
};

// Margins around a control: the same, with default 3.
class VYR_API TVYRMargins : public TVYRPadding
{
  VYR_CLASS(TVYRMargins, TVYRPadding)
public:
  explicit TVYRMargins(int32_t ADefault = 3) : TVYRPadding(ADefault) {}
};

// ---------------------------------------------------------------------------------------------
// Shared machinery of the control bases

using TVYRGetHintEvent = std::function<void(TObject* Sender, int32_t X, int32_t Y, String& AHint)>;
using TAlignControlsEvent = std::function<void(TObject* Sender, TRect& R)>;
VYR_METHOD_TYPEINFO(TVYRGetHintEvent)
VYR_METHOD_TYPEINFO(TAlignControlsEvent)

// The messages a control receives before and after its scale changes (no parameters).
constexpr UINT CM_SCALECHANGING = 0xBF00;
constexpr UINT CM_SCALECHANGED = 0xBF01;

// Invalidates R of the control's window when it has one.
VYR_API void vyInvalidateRect(TWinControl* AControl, const TRect& R, bool AErase);
// Paints the parent (and with ASiblings the windowed siblings below the control) into DC as
// the control's background within R (the control's client coordinates).
VYR_API void vyDrawTransparentControlBackground(TControl* AControl, HDC DC, const TRect& R, bool ASiblings);

// Static helpers of the bases: buffered painting, scale bracketing, cursor, margins.
class VYR_API TVYRControls
{
public:
  TVYRControls() = delete;
  static void BufferedPaint(TWinControl* AControl);
  static void ScaleChanging(TWinControl* AControl, bool& ASavedAutoSize);
  static void ScaleChanged(TWinControl* AControl, bool ASavedAutoSize);
  // Sets the bounds with the aligning flag on the control.
  static void AlignControl(TControl* AControl, const TRect& R);
  static void UpdateMargins(TControl* AControl, const TRect& AValue);
  static void UpdateMargins(TControl* AControl, TVYRPadding* AValue, int32_t ADpi);
  static void SetAlignWithMargins(TControl* AControl, bool AValue);
  // WM_SETCURSOR only; true when handled.
  static bool WndProc(TWinControl* AControl, TMessage& AMessage);
  static void UpdateCursor(TWinControl* AControl, TMessage& AMessage);
};

// What the bases add to every control of the class library.
class VYR_API TVYRControlHelper
{
public:
  TVYRControlHelper() = delete;
  // Performs the message on the control and, while the answer is 0, on its children in turn.
  static LRESULT BroadcastRecursive(TControl* AControl, UINT AMsg, WPARAM AWParam, LPARAM ALParam);
  // The mouse cursor in the control's client coordinates.
  static TPoint CalcCursorPos(TControl* AControl);
  // Width and height with the margins when the control aligns with margins.
  static int32_t ControlWidth(TControl* AControl);
  static int32_t ControlHeight(TControl* AControl);
  static void PaintTo(TControl* AControl, TCanvas* ACanvas, int32_t X, int32_t Y);
};

// Children aligned by alignment, then AlignOrder, then position.
class VYR_API TVYROrderedAlign
{
public:
  TVYROrderedAlign() = delete;
  static void Apply(TWinControl* AParent, TRect& R);
  // The AlignOrder published property of the control; 0 when it has none.
  static int32_t GetOrder(TControl* AControl);
  static void SetOrder(TControl* AControl, int32_t AValue);
};

// ---------------------------------------------------------------------------------------------
// Control bases

// The windowless control base.
class VYR_API TVYRGraphicControl : public TGraphicControl,
                                   public IVYRResourceCollection,
                                   public IVYRResourceChangeListener,
                                   public IVYRObjectLinksSupport,
                                   public IVYRMouseTracking,
                                   public IVYRControl,
                                   public IVYRColorSchema
{
  VYR_CLASS(TVYRGraphicControl, TGraphicControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceCollection)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRObjectLinksSupport)
  VYR_INTERFACE(IVYRMouseTracking)
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACE(IVYRControl)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACES_END
public:
  explicit TVYRGraphicControl(TComponent* AOwner);
  ~TVYRGraphicControl() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  int32_t AlignOrder() const { return FAlignOrder; }
  void SetAlignOrder(int32_t AValue);
  TVYRMargins* Margins() const { return FMargins; }
  void SetMargins(TVYRMargins* AValue) { FMargins->Assign(AValue); }
  TVYRCustomResourceCollection* ResourceCollection() const { return FResourceCollection; }
  void SetResourceCollection(TVYRCustomResourceCollection* AValue);
  bool MouseInControl() const { return FMouseInControl; }

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void AdjustSize() override;
  void WndProc(TMessage& AMessage) override;

  // IVYRResourceCollection, IVYRResourceChangeListener, IVYRColorSchema
  TVYRCustomResourceCollection* GetCollection() override { return FResourceCollection; }
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;
  // IVYRMouseTracking
  bool STDMETHODCALLTYPE IsMouseAtControl() override;
  void STDMETHODCALLTYPE MouseEnter() override;
  void STDMETHODCALLTYPE MouseLeave() override;
  // IVYRControl
  int32_t GetCurrentDpi() override { return CurrentPPI(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return Enabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override;
  void STDMETHODCALLTYPE Update() override { TGraphicControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TControl::ScreenToClient(P); }

  TNotifyEvent OnBoundsChanged;
  TVYRGetHintEvent OnGetHint;
  // Called from MouseEnter (after the flag is set) and MouseLeave (before it is cleared).
  TNotifyEvent OnTrackedMouseEnter;
  TNotifyEvent OnTrackedMouseLeave;

  VYR_PUBLISHED(TVYRGraphicControl)

protected:
  virtual void BoundsChanged();
  virtual void DoGetHint(const TPoint& P, String& AHint);
  virtual void SetTargetDPI(int32_t AValue) {}
  // Sets or clears csOpaque.
  virtual void UpdateTransparency() {}
  virtual void ResourceChanged();
  virtual void ResourceCollectionChanged();

  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override;
  void Loaded() override;
  void Resize() override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The margins at the current PPI into the class library's margins.
  void MarginsChangeHandler(TObject* Sender);
  bool IsDestroying() const { return ComponentState().Contains(csDestroying); }

  TSize FDefaultSize{200, 30};

private:
  bool IsMarginsStored() const { return FMargins->IsStored(); }

  int32_t FAlignOrder = 0;
  TVYRMargins* FMargins;
  TVYRCustomResourceCollection* FResourceCollection = nullptr;
  bool FMouseInControl = false;
};

// A windowed control whose rescale is bracketed by CM_SCALECHANGING and CM_SCALECHANGED.
class VYR_API TCustomScalableControl : public TCustomControl, public IVYRCurrentDpi
{
  VYR_CLASS(TCustomScalableControl, TCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACES_END
public:
  using TCustomControl::TCustomControl;
  void ScaleForPPI(int32_t ANewPPI) override;
  int32_t GetCurrentDpi() override { return CurrentPPI(); }
};

// The windowed control base.
class VYR_API TVYRCustomControl : public TCustomScalableControl,
                                  public IVYRResourceCollection,
                                  public IVYRResourceChangeListener,
                                  public IVYRObjectLinksSupport,
                                  public IVYRMouseTracking,
                                  public IVYRControl,
                                  public IVYRColorSchema,
                                  public IVYRLocalizableComponent,
                                  public IVYRFocusableControl
{
  VYR_CLASS(TVYRCustomControl, TCustomScalableControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceCollection)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRObjectLinksSupport)
  VYR_INTERFACE(IVYRMouseTracking)
  VYR_INTERFACE(IVYRControl)
  VYR_INTERFACE(IVYRColorSchema)
  VYR_INTERFACE(IVYRLocalizableComponent)
  VYR_INTERFACE(IVYRFocusableControl)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomControl(TComponent* AOwner);
  ~TVYRCustomControl() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  int32_t AlignOrder() const { return FAlignOrder; }
  void SetAlignOrder(int32_t AValue);
  TVYRMargins* Margins() const { return FMargins; }
  void SetMargins(TVYRMargins* AValue) { FMargins->Assign(AValue); }
  TVYRPadding* Padding() const { return FPadding; }
  void SetPadding(TVYRPadding* AValue) { FPadding->Assign(AValue); }
  TVYRCustomResourceCollection* ResourceCollection() const { return FResourceCollection; }
  void SetResourceCollection(TVYRCustomResourceCollection* AValue);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool AValue);
  bool FocusOnClick() const { return FFocusOnClick; }
  void SetFocusOnClick(bool AValue) { FFocusOnClick = AValue; }
  bool MouseInControl() const { return FMouseInControl; }
  // A rescale is in progress (bracket open or the class library scaling).
  bool IsInScaling() const;

  void FullRefresh();
  void Invalidate() override;
  TRect GetClientRect() override;
  void AdjustClientRect(TRect& ARect) override;
  void AdjustSize() override;
  void WndProc(TMessage& AMessage) override;
  void UpdateCursor();

  // IVYRResourceCollection, IVYRResourceChangeListener, IVYRColorSchema, IVYRLocalizableComponent
  TVYRCustomResourceCollection* GetCollection() override { return FResourceCollection; }
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  void ApplyColorSchema(const TVYRColorSchema& AValue) override;
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override {}
  // IVYRMouseTracking
  bool STDMETHODCALLTYPE IsMouseAtControl() override;
  void STDMETHODCALLTYPE MouseEnter() override;
  void STDMETHODCALLTYPE MouseLeave() override;
  // IVYRControl, IVYRFocusableControl
  int32_t GetCurrentDpi() override { return CurrentPPI(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return Enabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override;
  void STDMETHODCALLTYPE Update() override { TCustomScalableControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TControl::ScreenToClient(P); }
  bool STDMETHODCALLTYPE CanFocus() override { return TCustomScalableControl::CanFocus(); }
  void STDMETHODCALLTYPE SetFocus() override { TCustomScalableControl::SetFocus(); }

  TNotifyEvent OnBoundsChanged;
  TVYRGetHintEvent OnGetHint;
  TNotifyEvent OnTrackedMouseEnter;
  TNotifyEvent OnTrackedMouseLeave;

  VYR_PUBLISHED(TVYRCustomControl)

protected:
  virtual void BoundsChanged();
  virtual TVYRPadding* CreatePadding();
  virtual bool DialogChar(TMessage& AMessage) { return false; }
  // Pixels at the edges that the content leaves alone (borders).
  virtual TRect GetContentOffset() { return TRect(); }
  virtual void DoFullRefresh() {}
  virtual void DoGetHint(const TPoint& P, String& AHint);
  virtual void DoLoaded() {}
  virtual void FocusChanged() {}
  virtual void SetFocusOnClick();
  virtual void SetTargetDPI(int32_t AValue) {}
  virtual void UpdateTransparency();
  virtual bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos);
  virtual void ResourceChanged();
  virtual void ResourceCollectionChanged();

  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override;
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void Loaded() override;
  void Resize() override;
  void Paint() override;
  void PaintWindow(HDC ADC) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  bool DoMouseWheelDown(TShiftState AShift, const TPoint& AMousePos) override;
  bool DoMouseWheelUp(TShiftState AShift, const TPoint& AMousePos) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void MarginsChangeHandler(TObject* Sender);
  void PaddingChangeHandler(TObject* Sender);
  bool IsDestroying() const { return ComponentState().Contains(csDestroying); }

  TSize FDefaultSize{200, 150};

private:
  bool IsMarginsStored() const { return FMargins->IsStored(); }
  bool IsPaddingStored() const { return FPadding->IsStored(); }
  void CMScaleChanging();
  void CMScaleChanged();

  int32_t FAlignOrder = 0;
  bool FFocusOnClick = false;
  TVYRMargins* FMargins;
  TVYRPadding* FPadding = nullptr;
  TVYRCustomResourceCollection* FResourceCollection = nullptr;
  bool FTransparent = false;
  int32_t FScalingDepth = 0;
  bool FSavedAutoSize = false;
  bool FMouseInControl = false;
};

// Class rows of the module: the mouse tracker goes with its class, the wheel settings start
// at 1, 2 and 4 lines.
void VYR_UI_Controls_Base_TVYRMouseTracker_ClassDestructor();
void VYR_UI_Controls_Base_TVYRMouseWheel_ClassConstructor();
void VYR_UI_Controls_Base_Initialization();
void VYR_UI_Controls_Base_Finalization();
