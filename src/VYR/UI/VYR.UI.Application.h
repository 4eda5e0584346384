// The process-wide user-interface settings: light or dark mode (set, or followed from Windows),
// the Windows accent colour, the colour schema that recolours skins, a fixed target DPI, the
// default font and the hint pause; loaded from and saved to a settings-file section, and every
// change broadcast to the registered listeners. Also a few operations on the class library's
// application object.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Graphics.h"
#include "VYR.Utils.Common.h"
#include "Vcl.Graphics.h"
#include "Vcl.Forms.h"

#include <vector>

// Streaming and text access of TVYRBoolean properties (DarkMode, AllowColoration) by name.
VYR_ENUM_TYPEINFO(TVYRBoolean, Default, False, True)

enum TVYRApplicationChange : uint8_t
{
  vyDarkMode, vyDarkModeForSystem, vyAccentColor, vyColorSchema, vyScalingMode, vyDefaultFont
};
using TVYRApplicationChanges = TSet<TVYRApplicationChange, 6>;

struct IVYRApplicationListener : IUnknown
{
  virtual void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) = 0;
};
VYR_DECLARE_IID(IVYRApplicationListener, 0x5B0D6E21, 0x7A43, 0x4C9E, 0x8E, 0x15, 0x3F, 0x62, 0xA1, 0x0C, 0x97, 0x4D)

// The hint hide pause (ms) of a fresh start and of settings files without the key.
constexpr int32_t vyDefaultHideHintPause = 10000;

// The windows a modal state disabled, given back to ModalFinish.
using TVYRModalToken = std::vector<HWND>;

// Class state and operations only; never instantiated.
class VYR_API TVYRApplication
{
public:
  TVYRApplication() = delete;

  // -- Settings ------------------------------------------------------------------------------
  static TVYRBoolean DarkMode() { return FDarkMode; }
  static void SetDarkMode(TVYRBoolean AValue);
  static TVYRColorSchema ColorSchema() { return FColorSchema; }
  static void SetColorSchema(const TVYRColorSchema& AValue);
  static bool ColorSchemaUseNative() { return FColorSchemaUseNative; }
  static void SetColorSchemaUseNative(bool AValue);
  // 0: every window uses its monitor's DPI; any other value is clamped to 96..480.
  static int32_t TargetDPI() { return FTargetDPI; }
  static void SetTargetDPI(int32_t AValue);
  static bool CatchExceptions() { return FCatchExceptions; }
  static void SetCatchExceptions(bool AValue) { FCatchExceptions = AValue; }
  // The application's hint hide pause (ms) and hint switch (the settings' own without an
  // application object); setting the pause shows hints while it is above 0.
  static int32_t HideHintPause();
  static bool ShowHint();
  static void SetHideHintPause(int32_t AValue);

  // The default font: the name and the height at 96 DPI; the application's default font (new
  // forms start with it) holds the height at the system DPI. (The font cache's remap hook
  // joins here once the cache exists.)
  static void SetDefaultFont(const String& AName, int32_t AHeight);
  static TFont* GetDefaultFont();

  static bool IsDarkMode() { return FActualDarkMode; }
  static bool IsDarkModeOfSystemBar() { return FActualDarkModeForSystem; }
  static TAlphaColor ActualAccentColor() { return FActualAccentColor; }
  // FTargetDPI when set, else the control's own target DPI: that of the monitor at the centre
  // of its window's normal placement (its client area on the screen when that cannot be read).
  static int32_t GetTargetDPI(TWinControl* AControl);
  // The dark value in dark mode, else the light one, recoloured with the colour schema.
  static TAlphaColor GetActualColor(TAlphaColor ALight, TAlphaColor ADark);
  static TColor GetActualColor(TColor ALight, TColor ADark);

  static uint16_t EncodeColorScheme(const TVYRColorSchema& ASchema);
  static TVYRColorSchema DecodeColorScheme(uint16_t AValue);

  // -- Configuration -------------------------------------------------------------------------
  static void ConfigLoad(TVYRIniFile* AIni, const String& ASection);
  // Keys at their defaults are deleted instead of written.
  static void ConfigSave(TVYRIniFile* AIni, const String& ASection);

  // -- Listeners -----------------------------------------------------------------------------
  static void ListenerAdd(IUnknown* AListener);
  static void ListenerRemove(IUnknown* AListener);
  static int32_t ListenerCount() { return FListeners ? FListeners->Count() : 0; }
  static void Changed(const TVYRApplicationChanges& AChanges);

  // -- Windows colour set --------------------------------------------------------------------
  static void GetNativeDarkMode(bool& AAppsDark, bool& ASystemDark);
  static TAlphaColor GetNativeColorAccent();
  static void UpdateColorSet();

  // -- Application object --------------------------------------------------------------------
  static HWND GetHandle();
  static bool IsMinimized();
  static void Minimize();
  static void RestoreIfMinimized();
  static void PostTerminate();
  static bool IsDestroying();
  // Disables every other enabled top-level window of the thread and hands them out.
  static void ModalStart(TVYRModalToken& AToken);
  static void ModalFinish(TVYRModalToken& AToken);

  static TVYRBoolean FDarkMode;
  static bool FActualDarkMode;
  static bool FActualDarkModeForSystem;
  static TAlphaColor FActualAccentColor;
  static TVYRColorSchema FColorSchema;
  static bool FColorSchemaUseNative;
  static int32_t FTargetDPI;
  static bool FCatchExceptions;
  static int32_t FHideHintPause;
  static TVYRListenerList* FListeners;

private:
  static int32_t FBroadcasts;
};

// A component to drop on a form: DarkMode and TargetDPI of the application settings.
class VYR_API TVYRApplicationController : public TVYRComponent
{
  VYR_CLASS(TVYRApplicationController, TVYRComponent)
public:
  using TVYRComponent::TVYRComponent;

  TVYRBoolean DarkMode() const { return TVYRApplication::DarkMode(); }
  void SetDarkMode(TVYRBoolean AValue) { TVYRApplication::SetDarkMode(AValue); }
  int32_t TargetDPI() const { return TVYRApplication::TargetDPI(); }
  void SetTargetDPI(int32_t AValue) { TVYRApplication::SetTargetDPI(AValue); }

  VYR_PUBLISHED(TVYRApplicationController)
};

void VYR_UI_Application_TVYRApplication_ClassConstructor();
void VYR_UI_Application_TVYRApplication_ClassDestructor();
