// Form bases: per-monitor DPI scaling of a whole form with its children, the skinned form with
// padding, taskbar and owner options, the dark title bar, Escape and Ctrl+Enter, a saved window
// position, stay-on-top management, double-buffered painting and (before Windows 10) a wheel
// hook that scrolls the control under the cursor; the localizable form; window routines.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "Vcl.Dialogs.h"
#include "Vcl.Forms.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Graphics.h"
#include "VYR.MUI.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.DPIAware.h"

// The form's skin: border, background, caption and text colours, the caption-button glyphs.
class VYR_API TVYRStyleForm : public TVYRStyle
{
  VYR_CLASS(TVYRStyleForm, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorContent() { return GetColor(3); }
  TVYRResourceColor* ColorCaption() { return GetColor(4); }
  TVYRResourceColor* ColorCaptionInactive() { return GetColor(5); }
  TVYRResourceColor* ColorText() { return GetColor(6); }
  TVYRResourceTexture* Glyphs() { return GetTexture(0); }
  // The screen's caption font, and the caption colour of the active or inactive state.
  TFont* CaptionFont() const;
  TAlphaColor CaptionColor(bool AActive) { return GetColor(AActive ? 4 : 5)->GetValue(); }

  VYR_PUBLISHED(TVYRStyleForm)

protected:
  void InitializeResources() override;
};

// The DPI-aware form: rescales itself with every child to a DPI, follows its monitor and the
// application's target DPI, and takes the application's default font.
class VYR_API TVYRBasicForm : public TForm, public IVYRCurrentDpi, public IVYRApplicationListener
{
  VYR_CLASS(TVYRBasicForm, TForm)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACE(IVYRApplicationListener)
  VYR_INTERFACES_END
public:
  explicit TVYRBasicForm(TComponent* AOwner) : TForm(AOwner) {}
  TVYRBasicForm(TComponent* AOwner, int32_t ADummy) : TForm(AOwner, ADummy) {}
  void AfterConstruction() override;
  void BeforeDestruction() override;

  int32_t GetCurrentDpi() override { return CurrentPPI(); }
  // Rescales to ANewPPI; with a target rectangle that becomes the bounds. Nothing while the
  // class library scales the form, below 96 or at the current PPI.
  void ScaleForPPI(int32_t ANewPPI) override { ScaleForPPI(ANewPPI, nullptr); }
  virtual void ScaleForPPI(int32_t ANewPPI, const TRect* ATargetRect);
  using TForm::ChangeScale;
  void ChangeScale(int32_t M, int32_t D, bool AIsDpiChange) override;
  // To the application's target DPI, or the monitor's.
  void ScaleForCurrentDPI();
  void ApplyColorSchema();
  // The control's topmost form becomes the popup parent; without a control, no popup mode.
  void InitPopupMode(TControl* AControl);
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override;

  // While the form is read these only note the size (applied after reading, width first).
  int32_t ClientWidthProp() { return ClientWidth(); }
  int32_t ClientHeightProp() { return ClientHeight(); }
  virtual void SetClientWidth(int32_t AValue);
  virtual void SetClientHeight(int32_t AValue);

  VYR_PUBLISHED(TVYRBasicForm)

protected:
  // An accelerator hook: True when the key was handled.
  virtual bool DialogChar(TMessage& AMessage);
  // After every rescale: the parent font again.
  virtual void DpiChanged();
  void AdjustSize() override;
  void AlignControls(TControl* AControl, TRect& ARect) override;
  void DoShow() override;
  void InitializeNewForm() override;
  void Loaded() override;
  void ReadState(TReader* AReader) override;
  void WndProc(TMessage& AMessage) override;
  void TakeParentFont();

private:
  int32_t FDeferredClientHeight = 0;
  int32_t FDeferredClientWidth = 0;
  bool FFontAdopting = false;
  bool FLibraryScaling = false;
};

enum TShowInTaskbar { stDefault, stAlways, stNever };
VYR_ENUM_TYPEINFO(TShowInTaskbar, stDefault, stAlways, stNever)

// The skinned form.
class VYR_API TVYRCustomForm : public TVYRBasicForm, public IVYRResourceProvider, public IVYRResourceChangeListener
{
  VYR_CLASS(TVYRCustomForm, TVYRBasicForm)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACES_END
public:
  // Reads the form resource of its class.
  explicit TVYRCustomForm(TComponent* AOwner);
  // An empty form.
  TVYRCustomForm(TComponent* AOwner, int32_t ADummy);
  // A form owned by the form of AOwnerWindow (its topmost one), else by the application, with
  // that window as its owner window; ANew: no form resource.
  TVYRCustomForm(HWND AOwnerWindow, bool ANew);
  ~TVYRCustomForm() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRPadding* Padding() const { return FPadding; }
  void SetPadding(TVYRPadding* AValue) { FPadding->Assign(AValue); }
  TShowInTaskbar ShowInTaskBar() const { return FShowInTaskBar; }
  void SetShowInTaskBar(TShowInTaskbar AValue);
  bool StayOnTop() const { return FStayOnTop; }
  void SetStayOnTop(bool AValue);
  TVYRStyleForm* Style() const { return FStyle; }
  void SetStyle(TVYRStyleForm* AValue) { FStyle->Assign(AValue); }
  HWND OwnerWindow() const { return FOwnerWindow; }
  int32_t MenuLoopDepth() const { return FMenuLoopDepth; }

  // Escape closes a modeless form when this answers True.
  virtual bool CanCloseByEscape() { return false; }
  virtual String GetConfigSection() { return Name(); }
  virtual bool ShouldBeStayOnTop();
  virtual void LoadPosition(TVYRIniFile* AIniFile);
  virtual void SavePosition(TVYRIniFile* AIniFile);
  virtual void ShowAndActivate();
  virtual void UpdateImageLists();
  // The form's colour from the style.
  virtual void ResourceChanged();
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override;

protected:
  // Double buffering and the wheel hook, once the form resource is read and before OnCreate.
  virtual void AfterFormCreate();
  virtual void BeforeFormCreate();
  virtual void StayOnTopChanged() {}
  void FormCreated() override;
  bool DialogChar(TMessage& AMessage) override;
  void DpiChanged() override;
  void AdjustClientRect(TRect& ARect) override;
  void CreateHandle() override;
  void CreateParams(TCreateParams& AParams) override;
  void WndProc(TMessage& AMessage) override;
  // The dark title bar from Windows 10 build 18985 on; the frame is redrawn.
  void UpdateNonClientColors();

private:
  void PaddingChanged(TObject*);

  uint8_t FCreationState = 0;
  int32_t FMenuLoopDepth = 0;
  TVYRPadding* FPadding = nullptr;
  TShowInTaskbar FShowInTaskBar = stDefault;
  bool FStayOnTop = false;
  TVYRStyleForm* FStyle = nullptr;
  HWND FOwnerWindow = nullptr;
  int32_t FPositionLoading = 0;
};

class VYR_API TVYRForm : public TVYRCustomForm
{
  VYR_CLASS(TVYRForm, TVYRCustomForm)
public:
  using TVYRCustomForm::TVYRCustomForm;

  VYR_PUBLISHED(TVYRForm)
};

// The language-changed message of the localization.
constexpr UINT WM_VYR_LANGCHANGE = WM_USER + 101;

// A form that takes its caption and its controls' texts from the current language file.
class VYR_API TVYRLocalizableForm : public TVYRForm, public IVYRLocalizableComponentRoot
{
  VYR_CLASS(TVYRLocalizableForm, TVYRForm)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizableComponentRoot)
  VYR_INTERFACES_END
public:
  using TVYRForm::TVYRForm;
  void AfterConstruction() override;

  String STDMETHODCALLTYPE GetLangSection() override { return Name(); }
  String GetConfigSection() override { return GetLangSection(); }
  virtual void LangChange();
  String LangValue(const String& AKey);
  String LangValue(const String& AKey, int32_t AIndex);

protected:
  void WndProc(TMessage& AMessage) override;
};

// Keeps the forms that should stay on top topmost while no modal step runs.
class VYR_API TVYRStayOnTopHelper
{
public:
  TVYRStayOnTopHelper() = delete;
  static void Refresh();
  static void Refresh(TCustomForm* AForm);
  static bool IsStayOnTop(HWND AWindow);
  static bool ShouldBeStayOnTop(HWND AWindow);
  static bool StayOnTopAvailable();
  // The process's application-events object that refreshes the forms around modal steps.
  static void CheckForApplicationEvents();
  // Runs the dialog as a modal step of the application (stay-on-top forms step back meanwhile).
  static bool ExecuteCommonDialog(TCommonDialog* ADialog, HWND AParentWnd);
};

// Before Windows 10 the wheel goes to the focused window; this hook gives it to the control
// under the cursor instead.
class VYR_API TVYRFormMouseWheelHelper
{
public:
  TVYRFormMouseWheelHelper() = delete;
  // Once per process, and only before Windows 10.
  static void CheckInstall();
  static void Uninstall();
  static bool Installed();
  static LRESULT CALLBACK MouseWheelHook(int ACode, WPARAM AWParam, LPARAM ALParam);
};

enum TVYRFormCorners { afcDefault, afcRectangular, afcRounded, afcSmallRounded };

// Lets the process take the foreground, then brings the window there and focuses it.
VYR_API void vySwitchToWindow(HWND AWindow);
// At most 255 characters.
VYR_API String vyGetWindowText(HWND AWindow);
VYR_API void vySetWindowText(HWND AWindow, const String& AText);
// Closes every form but the main form, handling messages after each close.
VYR_API void vyFormsCloseAll();
// The corner preference from Windows 11 on; False elsewhere or when refused.
VYR_API bool vyFormSetCorners(HWND AWindow, TVYRFormCorners ACorners);
// The desktop window manager's call that sets a window attribute for the forms (corners, the dark
// title bar). Tests put a recorder in its place (the window manager of the test display has no
// such attributes); nil puts the system's back.
using TVYRDwmSetWindowAttribute = HRESULT(WINAPI*)(HWND AWindow, DWORD AAttribute, LPCVOID AValue, DWORD ASize);
VYR_API void vyFormSetDwmAttributeCall(TVYRDwmSetWindowAttribute ACall);

// The borderless, drop-shadowed window that drop-downs show under a control. It scales to its
// owner's DPI and font, keeps the caption of the form below active while it is open and closes
// on Escape, an outside click, deactivation and an application switch.
class VYR_API TVYRPopupWindow : public TVYRBasicForm
{
  VYR_CLASS(TVYRPopupWindow, TVYRBasicForm)
public:
  explicit TVYRPopupWindow(TComponent* AOwner) : TVYRBasicForm(AOwner, 0) {}
  void BeforeDestruction() override;

  // Shows the window at the screen rectangle, kept on the monitor of its centre.
  virtual void Popup(const TRect& R);
  // Shows the window 2 px below the control's screen rectangle (above it without room).
  void PopupUnderControl(const TRect& AControlRect, TAlignment AAlignment = taLeftJustify);
  void ClosePopup();
  bool IsMouseInControl();
  // The rectangle's size within the window's constraints (its left and top kept).
  TRect ConstraintBounds(const TRect& R);

  TNotifyEvent OnPopup;
  TNotifyEvent OnPopupClosed;

protected:
  virtual void DoPopup();
  virtual void DoPopupClosed();
  // The settings, the popup mode and the owner's scale, before OnCreate.
  void FormCreated() override;
  void CreateParams(TCreateParams& AParams) override;
  void WndProc(TMessage& AMessage) override;

private:
  void InitPopup();
  void ScaleToOwner();
  void ShowPopup(const TRect& R);

  HWND FMenuLoopForm = nullptr;
  bool FShowing = false;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_UI_Forms_Finalization();
