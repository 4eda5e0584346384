/*
 * Keeps the application-wide look and behaviour settings in static members and tells registered
 * listeners when they change. Setters store a value and broadcast the kind of change, while the
 * colour setters go through UpdateColorSet, which merges the user's choice with the dark mode and
 * accent colour read from the Windows registry. Settings load from and save to an ini section
 * through the same members. The remaining functions work on the application object and its
 * windows, and allow for that object being absent.
 */
#include "VYR.UI.Application.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Registry.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRApplicationController, TVYRComponent)

VYR_PUBLISHED_BEGIN(TVYRApplicationController)
  VYR_PROPERTY(DarkMode).Default(TVYRBoolean::Default),
  VYR_PROPERTY(TargetDPI).Default(0),
VYR_PUBLISHED_END

TVYRBoolean TVYRApplication::FDarkMode = TVYRBoolean::Default;
// The outcome of FDarkMode and the Windows setting together, as worked out by UpdateColorSet.
bool TVYRApplication::FActualDarkMode = false;
bool TVYRApplication::FActualDarkModeForSystem = false;
TAlphaColor TVYRApplication::FActualAccentColor = TAlphaColorHelper::Default;
TVYRColorSchema TVYRApplication::FColorSchema = TVYRColorSchema::Default();
bool TVYRApplication::FColorSchemaUseNative = false;
int32_t TVYRApplication::FTargetDPI = 0;
bool TVYRApplication::FCatchExceptions = true;
int32_t TVYRApplication::FHideHintPause = vyDefaultHideHintPause;
TVYRListenerList* TVYRApplication::FListeners = nullptr;
// Depth of running Changed calls. While it is above 0 the listener list must not be freed, even
// when it becomes empty.
int32_t TVYRApplication::FBroadcasts = 0;

namespace
{
TFont* DefaultFont = nullptr;

const wchar_t* const PersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t* const DwmKey = L"Software\\Microsoft\\Windows\\DWM\\";

// The hint hide pause becomes the application's; hints show while it is above 0.
void ApplyHintSettings()
{
  // Without an application object the pause just stays in FHideHintPause, from where the getters
  // read it.
  if (!Application)
    return;
  Application->SetHintHidePause(TVYRApplication::FHideHintPause);
  Application->SetShowHint(TVYRApplication::FHideHintPause > 0);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

void TVYRApplication::SetDarkMode(TVYRBoolean AValue)
{
  if (FDarkMode == AValue)
    return;
  FDarkMode = AValue;
  // Listeners hear of it only when the outcome differs: going from Default to True while Windows
  // is already dark broadcasts nothing.
  UpdateColorSet();
}

void TVYRApplication::SetColorSchema(const TVYRColorSchema& AValue)
{
  if (FColorSchema == AValue)
    return;
  FColorSchema = AValue;
  // A schema chosen explicitly ends the following of the accent colour; otherwise the next
  // UpdateColorSet would overwrite it.
  FColorSchemaUseNative = false;
  Changed(TVYRApplicationChanges{vyColorSchema});
}

void TVYRApplication::SetColorSchemaUseNative(bool AValue)
{
  if (FColorSchemaUseNative == AValue)
    return;
  FColorSchemaUseNative = AValue;
  // Switching off keeps the schema last derived from the accent colour.
  if (AValue)
    UpdateColorSet();
}

void TVYRApplication::SetTargetDPI(int32_t AValue)
{
  // 0 stands for no fixed value and passes unclamped; others are held to 96..480, so 72 becomes
  // 96. Clamping before the comparison means that 500 after 480 is no change and causes no
  // broadcast.
  if (AValue != 0)
    AValue = std::clamp(AValue, 96, 480);
  if (FTargetDPI == AValue)
    return;
  FTargetDPI = AValue;
  Changed(TVYRApplicationChanges{vyScalingMode});
}

int32_t TVYRApplication::HideHintPause()
{
  // The application object's value wins, as it can be changed there without passing through
  // SetHideHintPause.
  return Application ? Application->HintHidePause() : FHideHintPause;
}

bool TVYRApplication::ShowHint()
{
  return Application ? Application->ShowHint() : FHideHintPause > 0;
}

void TVYRApplication::SetHideHintPause(int32_t AValue)
{
  FHideHintPause = AValue;
  ApplyHintSettings();
}

// AHeight is meant for 96 dpi. The font is remapped at that size first and scaled to the system
// DPI afterwards: -12 at 144 dpi becomes -18.
void TVYRApplication::SetDefaultFont(const String& AName, int32_t AHeight)
{
  String name = AName;
  int32_t height = AHeight;
  TVYRFontCache::RemapFont(name, height);
  height = MulDiv(height, vyGetSystemDpi(), 96);
  SetDefFontData(name, height);
  TFont* font = GetDefaultFont();
  font->SetName(name);
  font->SetHeight(height);
}

TFont* TVYRApplication::GetDefaultFont()
{
  if (Application)
    return Application->DefaultFont();
  // Without application object (before start-up, after shutdown) a font of our own.
  if (!DefaultFont)
    DefaultFont = New<TFont>();
  return DefaultFont;
}

int32_t TVYRApplication::GetTargetDPI(TWinControl* AControl)
{
  return FTargetDPI != 0 ? FTargetDPI : vyGetTargetDPI(AControl);
}

// The light or dark colour is picked first and the schema applied to the result, so a change of
// either can alter what callers get. That is why UpdateColorSet reports both when dark mode flips
// under an assigned schema.
TAlphaColor TVYRApplication::GetActualColor(TAlphaColor ALight, TAlphaColor ADark)
{
  TAlphaColor result = IsDarkMode() ? ADark : ALight;
  TVYRColors::ApplyColorSchema(result, FColorSchema);
  return result;
}

TColor TVYRApplication::GetActualColor(TColor ALight, TColor ADark)
{
  TColor result = IsDarkMode() ? ADark : ALight;
  TVYRColors::ApplyColorSchema(result, FColorSchema);
  return result;
}

uint16_t TVYRApplication::EncodeColorScheme(const TVYRColorSchema& ASchema)
{
  if (!ASchema.IsAssigned())
    return 0;
  // Hue goes in the low byte and saturation in the high byte: hue 30 and saturation 128 give 30 +
  // 32768 = 32798, which DecodeColorScheme splits back. 0 is kept for no schema.
  return static_cast<uint16_t>(ASchema.Hue + 256 * ASchema.Saturation);
}

TVYRColorSchema TVYRApplication::DecodeColorScheme(uint16_t AValue)
{
  if (AValue == 0)
    return TVYRColorSchema::Default();
  return TVYRColorSchema::Create(static_cast<uint8_t>(AValue & 0xFF), static_cast<uint8_t>(AValue >> 8));
}

// ---------------------------------------------------------------------------------------------
// Configuration

void TVYRApplication::ConfigLoad(TVYRIniFile* AIni, const String& ASection)
{
  SetTargetDPI(AIni->ReadInteger(ASection, L"TargetDPI", 0));
  // Clamped before the cast so that a stray number in the file cannot produce a value outside
  // 0..2.
  SetDarkMode(static_cast<TVYRBoolean>(std::clamp(AIni->ReadInteger(ASection, L"DarkMode", 0), 0, 2)));
  SetColorSchema(DecodeColorScheme(static_cast<uint16_t>(AIni->ReadInteger(ASection, L"ColorSchema", 0))));
  // Must follow SetColorSchema, which clears this flag and would undo a loaded True.
  SetColorSchemaUseNative(AIni->ReadBool(ASection, L"UseNativeColorSchema", false));
  FCatchExceptions = AIni->ReadBool(ASection, L"CatchExceptions", true);
  SetHideHintPause(AIni->ReadInteger(ASection, L"HideHintPause", vyDefaultHideHintPause));
}

// The last argument of each write is the default and must match the one ConfigLoad reads with, or
// a setting could come back changed.
void TVYRApplication::ConfigSave(TVYRIniFile* AIni, const String& ASection)
{
  AIni->WriteInteger(ASection, L"DarkMode", static_cast<int32_t>(FDarkMode), 0);
  AIni->WriteInteger(ASection, L"ColorSchema", EncodeColorScheme(FColorSchema), 0);
  AIni->WriteInteger(ASection, L"TargetDPI", FTargetDPI, 0);
  // Takes the live value through the getter, so a pause set directly on the application object is
  // saved too.
  AIni->WriteInteger(ASection, L"HideHintPause", HideHintPause(), vyDefaultHideHintPause);
  AIni->WriteBool(ASection, L"CatchExceptions", FCatchExceptions, true);
  AIni->WriteBool(ASection, L"UseNativeColorSchema", FColorSchemaUseNative, false);
}

// ---------------------------------------------------------------------------------------------
// Listeners

void TVYRApplication::ListenerAdd(IUnknown* AListener)
{
  if (!FListeners)
    FListeners = New<TVYRListenerList>(4096);
  FListeners->Add(AListener);
}

void TVYRApplication::ListenerRemove(IUnknown* AListener)
{
  TVYRListenerList::Remove(FListeners, AListener);
  // A list that is being walked goes only after the broadcast.
  if (FListeners && FListeners->Count() == 0 && FBroadcasts == 0)
    FreeAndNil(FListeners);
}

void TVYRApplication::Changed(const TVYRApplicationChanges& AChanges)
{
  if (!FListeners || AChanges.IsEmpty())
    return;
  ++FBroadcasts;
  // The guard also runs when a listener throws. Listeners may remove themselves or trigger another
  // Changed from inside the call; only the outermost broadcast frees a list that has become empty.
  TLeaveGuard done([] {
    if (--FBroadcasts == 0 && FListeners && FListeners->Count() == 0)
      FreeAndNil(FListeners);
  });
  FListeners->Enum<IVYRApplicationListener>(
      [&](IVYRApplicationListener* AListener) { AListener->ApplicationSettingsChanged(AChanges); });
}

// ---------------------------------------------------------------------------------------------
// Windows colour set

void TVYRApplication::GetNativeDarkMode(bool& AAppsDark, bool& ASystemDark)
{
  HKEY key;
  if (!vyRegOpenRead(HKEY_CURRENT_USER, PersonalizeKey, key))
  {
    // Without the key both answers come from how dark the system window colour is.
    AAppsDark = ASystemDark = TVYRColors::IsDark(static_cast<TColor>(GetSysColor(COLOR_WINDOW)));
    return;
  }
  // The registry stores "light", so dark is the value 0, and a missing entry reads as 1 and counts
  // as light.
  AAppsDark = vyRegReadInt(key, L"AppsUseLightTheme", 1) == 0;
  ASystemDark = vyRegReadInt(key, L"SystemUsesLightTheme", 1) == 0;
  vyRegClose(key);
}

TAlphaColor TVYRApplication::GetNativeColorAccent()
{
  HKEY key;
  if (!vyRegOpenRead(HKEY_CURRENT_USER, DwmKey, key))
    return TAlphaColorHelper::Default;
  uint32_t value = static_cast<uint32_t>(vyRegReadInt(key, L"AccentColor", 0));
  vyRegClose(key);
  // Stored AABBGGRR: swap red and blue.
  return (value & 0xFF00FF00) | ((value & 0xFF) << 16) | ((value >> 16) & 0xFF);
}

// Compares the current Windows colours with the remembered ones, updates every member that differs
// and only then broadcasts once, so a listener sees a consistent set whichever change it looks at.
void TVYRApplication::UpdateColorSet()
{
  bool appsDark, systemDark;
  GetNativeDarkMode(appsDark, systemDark);
  // The user's choice overrides the apps' mode only; the system mode stays as Windows reports it.
  if (FDarkMode == TVYRBoolean::False)
    appsDark = false;
  else if (FDarkMode == TVYRBoolean::True)
    appsDark = true;
  TVYRApplicationChanges changes;
  TAlphaColor accent = GetNativeColorAccent();
  if (accent != FActualAccentColor)
  {
    FActualAccentColor = accent;
    changes.Include(vyAccentColor);
  }
  // Comes after the accent update because the schema is derived from the new accent colour.
  if (FColorSchemaUseNative)
  {
    TVYRColorSchema schema = TVYRColorSchema::CreateFromColor(FActualAccentColor);
    if (!(schema == FColorSchema))
    {
      FColorSchema = schema;
      changes.Include(vyColorSchema);
    }
  }
  if (systemDark != FActualDarkModeForSystem)
  {
    FActualDarkModeForSystem = systemDark;
    changes.Include(vyDarkModeForSystem);
  }
  if (appsDark != FActualDarkMode)
  {
    FActualDarkMode = appsDark;
    changes.Include(vyDarkMode);
    if (FColorSchema.IsAssigned())
      changes.Include(vyColorSchema);
  }
  if (!changes.IsEmpty())
    Changed(changes);
}

// ---------------------------------------------------------------------------------------------
// Application object

HWND TVYRApplication::GetHandle()
{
  if (!Application || Application->ComponentState().Contains(csDestroying))
    return nullptr;
  TCustomForm* main = Application->MainForm();
  if (Application->MainFormOnTaskBar() && main)
    return main->Handle();
  return Application->Handle();
}

bool TVYRApplication::IsMinimized()
{
  HWND handle = GetHandle();
  return handle && IsIconic(handle);
}

void TVYRApplication::Minimize()
{
  if (HWND handle = GetHandle())
    SendMessageW(handle, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TVYRApplication::RestoreIfMinimized()
{
  if (IsMinimized())
    SendMessageW(GetHandle(), WM_SYSCOMMAND, SC_RESTORE, 0);
}

// Closing is posted, so this returns before anything shuts down, and the main form gets its normal
// WM_CLOSE handling. Without a main form the message loop is told to quit directly.
void TVYRApplication::PostTerminate()
{
  TCustomForm* mainForm = Application ? Application->MainForm() : nullptr;
  if (mainForm)
    PostMessageW(mainForm->Handle(), WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

bool TVYRApplication::IsDestroying()
{
  // No application object counts as being destroyed, so a False answer also means that Application
  // may be used.
  return !Application || Application->ComponentState().Contains(csDestroying);
}

// Call it before the modal window is shown, or that window is disabled as well. Each call needs a
// ModalFinish with the same token.
void TVYRApplication::ModalStart(TVYRModalToken& AToken)
{
  if (Application)
    Application->ModalStarted();
  AToken.clear();
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND AWindow, LPARAM AData) -> BOOL {
        // Only windows that were enabled are recorded. In nested modal states the inner token
        // therefore leaves out what the outer one disabled, and finishing the inner state does not
        // enable those windows too early.
        if (IsWindowVisible(AWindow) && IsWindowEnabled(AWindow))
        {
          reinterpret_cast<TVYRModalToken*>(AData)->push_back(AWindow);
          EnableWindow(AWindow, FALSE);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&AToken));
}

void TVYRApplication::ModalFinish(TVYRModalToken& AToken)
{
  // A window may have been destroyed while the modal state lasted, so each handle is checked
  // first.
  for (HWND window : AToken)
    if (IsWindow(window))
      EnableWindow(window, TRUE);
  AToken.clear();
  if (Application)
    Application->ModalFinished();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_UI_Application_TVYRApplication_ClassConstructor()
{
  TVYRApplication::FCatchExceptions = true;
  // Takes over the Windows colours at start-up, as the members begin with light mode and the
  // default accent.
  TVYRApplication::UpdateColorSet();
  ApplyHintSettings();
}

void VYR_UI_Application_TVYRApplication_ClassDestructor()
{
  FreeAndNil(TVYRApplication::FListeners);
  // Only the fallback font made by GetDefaultFont is freed here; the application object's font is
  // not touched.
  FreeAndNil(DefaultFont);
}
