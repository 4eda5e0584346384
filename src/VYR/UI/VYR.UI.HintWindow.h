// Styled hints: the hint window that draws its text with the library's text layout on the hint
// style's gradient, placed beside a rectangle, a control or a point; and the controller that
// shows a hint after its delay, hides it after a pause or when its form loses activation.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Timers.h"
#include "VYR.UI.Resources.h"
// The hint's font is the text of vyFontToString, which those who fill a hint need.
#include "VYR.Utils.Strings.Fonts.h"
#include "Vcl.Controls.h"
#include "Vcl.Forms.h"

enum TVYRHintWindowHorzAlignment { hwhaLeft, hwhaCenter, hwhaRight };
VYR_ENUM_TYPEINFO(TVYRHintWindowHorzAlignment, hwhaLeft, hwhaCenter, hwhaRight)
enum TVYRHintWindowVertAlignment { hwvaAbove, hwvaOver, hwvaBelow };
VYR_ENUM_TYPEINFO(TVYRHintWindowVertAlignment, hwvaAbove, hwvaOver, hwvaBelow)

// One hint: its text (bracket markup allowed), font, the screen rectangle of what it belongs to
// and where beside it it shows, and its delay.
struct VYR_API TVYRHintData
{
  TVYRHintWindowHorzAlignment AlignHorz;
  TVYRHintWindowVertAlignment AlignVert;
  // Milliseconds from the last change to the appearance.
  int32_t DelayBeforeShow;
  // Empty: the hint shows at the mouse.
  TRect ScreenBounds;
  // A font in the text form of vyFontToString; empty: the system's hint font.
  String TextFont;
  String Text;

  // As after Reset.
  TVYRHintData() { Reset(); }
  // Left, over, the application's hint pause, no rectangle, no font, no text.
  void Reset();
  bool operator==(const TVYRHintData& AOther) const;
  bool operator!=(const TVYRHintData& AOther) const { return !(*this == AOther); }
};

// The number of styled menu loops running: every menu looper raises it while it lives, and the
// menus publish it as vyMenusHasActivePopup. Hints do not show meanwhile. Main thread only.
extern VYR_API int32_t vyMenusActivePopupCount;

// The hint's look: a vertical gradient, a border and the text colour; rounded corners before
// Windows 8.
class VYR_API TVYRStyleHint : public TVYRStyle
{
  VYR_CLASS(TVYRStyleHint, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  void AfterConstruction() override;

  TVYRResourceColor* ColorBorder() { return GetColor(0); }
  TVYRResourceColor* ColorContent1() { return GetColor(1); }
  TVYRResourceColor* ColorContent2() { return GetColor(2); }
  TVYRResourceColor* ColorText() { return GetColor(3); }
  // The corner radius in pixels: 3 before Windows 8, 0 from then on.
  int32_t Radius() const { return FRadius; }

  // The window region for the rectangle; nil (no region) without rounded corners.
  HRGN CreateRegion(const TRect& R);
  void Draw(TCanvas* ACanvas, const TRect& R);

  VYR_PUBLISHED(TVYRStyleHint)

protected:
  void InitializeResources() override;

private:
  int32_t FRadius = 0;
};

// The styled hint window. The application shows it for every control of the library (they
// choose this class in CM_HINTSHOW); code shows it directly beside a rectangle, a control or a
// point (ShowFloatHint).
class VYR_API TVYRHintWindow : public THintWindow
{
  VYR_CLASS(TVYRHintWindow, THintWindow)
public:
  explicit TVYRHintWindow(TComponent* AOwner);
  ~TVYRHintWindow() override;
  // Takes the screen's DPI and the system's hint font.
  void AfterConstruction() override;

  TVYRStyleHint* Style() const { return FStyle; }
  void SetStyle(TVYRStyleHint* AValue) { FStyle->Assign(AValue); }
  TVYRTextLayout* TextLayout() const { return FTextLayout; }
  // Whether the window takes the mouse (else the mouse reaches what lies below it).
  bool HitTest() const { return FHitTest; }
  void SetHitTest(bool AValue) { FHitTest = AValue; }

  // A font in the text form of vyFontToString; empty: the screen's hint font at the window's DPI.
  void InitFont(const String& AFontText);
  // Rescales window, padding, font and style to ADpi.
  void ScaleForPPI(int32_t ADpi) override;
  virtual void SetHintData(const String& AText, void* AData);
  // The text's size with the padding (4 pixels less in height, which ActivateHintData adds).
  TRect CalcHintRect(int32_t AMaxWidth, const String& AHint, void* AData) override;
  void ActivateHint(const TRect& ARect, const String& AHint) override;
  // Shows the text at ARect (screen coordinates), kept on the monitor of its top-left; a hint
  // that would leave the monitor at the bottom goes above the mouse cursor.
  void ActivateHintData(const TRect& ARect, const String& AHint, void* AData) override;
  // Beside a screen rectangle: left-aligned with its text, centred or right-aligned; above,
  // over or below it.
  void ShowFloatHint(const String& AText, const TRect& AScreenRect, TVYRHintWindowHorzAlignment AHorz,
      TVYRHintWindowVertAlignment AVert);
  // Beside the control's client area.
  void ShowFloatHint(const String& AText, TControl* AControl, TVYRHintWindowHorzAlignment AHorz,
      TVYRHintWindowVertAlignment AVert);
  // With its top-left at a screen point.
  void ShowFloatHint(const String& AText, const TPoint& AScreenPoint);
  // Hides the window without activating anything, keeping its place, size and Z-order.
  void Hide();

protected:
  void CreateParams(TCreateParams& AParams) override;
  void Paint() override;
  void WndProc(TMessage& AMessage) override;
  void UpdateRegion();

private:
  int32_t Scaled(int32_t AValue) const;

  TVYRStyleHint* FStyle;
  // The canvas font as the layout reads it.
  TFont* FLayoutFont;
  TVYRTextLayout* FTextLayout;
  bool FHitTest = false;
};

// Shows hints after their delay and hides them: callers pass the object under the mouse, the
// mouse point and the hint's data on every move; a hint appears once the mouse rests for the
// delay, hides after the application's hide pause, on the next change and when its form is no
// longer active. A plain controller has no owner control and shows nothing; descendants name
// their control.
class VYR_API TVYRHintController : public TComponent
{
  VYR_CLASS(TVYRHintController, TComponent)
public:
  enum TState { hcsWaiting, hcsShown };

  TVYRHintController();
  void BeforeDestruction() override;

  // A changed object, point or hint hides the current hint and starts the delay again.
  void Update(TObject* AObject, const TPoint& AScreenPoint, const TVYRHintData& AData);
  // Hides the hint and forgets the object.
  void Cancel();
  void Hide();
  // Whether a hint may show over its owner's rectangle: never under Wine; on Windows 7 only
  // with desktop composition; otherwise from Windows Vista on.
  static bool CanShowHintOverOwner();

  TObject* HintObject() const { return FObject; }
  const TVYRHintData& HintData() const { return FHintData; }
  TState State() const { return FState; }
  TVYRHintWindow* HintWindow() const { return FHintWindow; }
  TVYRTimer* PauseTimer() const { return FPauseTimer; }
  TVYRTimer* WatchTimer() const { return FWatchTimer; }

protected:
  virtual bool CanShowHint(TObject* AObject, const TVYRHintData& AData);
  virtual TVYRHintWindow* CreateHintWindow();
  virtual TControl* GetOwnerControl() { return nullptr; }
  // The top parent form of the owner control.
  bool GetOwnerForm(TCustomForm*& AForm);
  // Active, or a form inside a window of someone else.
  bool IsFormActive(TCustomForm* AForm);
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void PauseTimerHandler();
  void DeactivateTimerHandler();

  TObject* FObject = nullptr;
  TVYRHintData FHintData;
  TPoint FPoint;
  TState FState = hcsWaiting;
  TVYRHintWindow* FHintWindow = nullptr;
  TVYRTimer* FPauseTimer;
  TVYRTimer* FWatchTimer = nullptr;
};

// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_UI_HintWindow_Initialization();
void VYR_UI_HintWindow_Finalization();
