// The vocabulary every control of the library shares: keyboard and shift-state tests, focus
// saving and restoring, scroll-into-view and page-step arithmetic, control creation, custom-draw
// calls, check-box state conversions, the option-group base with change-only setters, and the
// interfaces controls and engines implement.
#pragma once

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <cmath>

enum TVYROrientation { oHorizontal, oVertical };
// The kind of user action behind a change.
enum TVYRControlActionType { ccatNone, ccatMouse, ccatGesture, ccatKeyboard };
enum TVYRSelectionMode { smUnselect, smSelect, smInvert };
enum class TVYRScrollToMode { MakeVisible, MakeTop, MakeCenter };
enum TVYRMouseWheelDirection { mwdDown, mwdUp };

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
  virtual bool STDMETHODCALLTYPE InplaceIsFocused() = 0;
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
