// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "VYR.UI.Application.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Utils.DPIAware.h"

#include <vector>

namespace
{
// Keeps one entry for each broadcast, holding the set of changes as bits. OnHear runs after the
// entry is stored, so a broadcast still counts when the callback takes the listener off the list.
class TSettingsListener : public TVYRInterfacedObject, public IVYRApplicationListener
{
  VYR_CLASS(TSettingsListener, TVYRInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRApplicationListener)
  VYR_INTERFACES_END
public:
  std::vector<uint64_t> Heard;
  std::function<void()> OnHear;
  void STDMETHODCALLTYPE ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges) override
  {
    Heard.push_back(AChanges.LowBits());
    if (OnHear)
      OnHear();
  }
};
VYR_IMPLEMENT_CLASS(TSettingsListener, TVYRInterfacedObject)

uint64_t Bits(const TVYRApplicationChanges& AChanges)
{
  // The same conversion the listener uses, so expected sets can be compared directly with what was
  // heard.
  return AChanges.LowBits();
}

// Listens for the scope of a test.
struct TListening
{
  TComPtr<IVYRApplicationListener> Listener{New<TSettingsListener>()};
  // The cast holds because Listener is only ever given a TSettingsListener here.
  TSettingsListener* Object() const { return static_cast<TSettingsListener*>(Listener.Get()); }
  TListening() { TVYRApplication::ListenerAdd(Listener.Get()); }
  // The body runs before the members are destroyed, so the listener is off the list before its
  // reference is released.
  ~TListening() { TVYRApplication::ListenerRemove(Listener.Get()); }
};

// Puts the settings back to a fresh start's.
void ResetSettings()
{
  // These calls may themselves be broadcast, so tests reset before they start listening. The
  // default font is not covered: a test that changes it has to put it back itself.
  TVYRApplication::SetTargetDPI(0);
  TVYRApplication::SetColorSchema(TVYRColorSchema::Default());
  TVYRApplication::SetColorSchemaUseNative(false);
  TVYRApplication::SetDarkMode(TVYRBoolean::Default);
  TVYRApplication::SetCatchExceptions(true);
  TVYRApplication::SetHideHintPause(vyDefaultHideHintPause);
}
} // namespace

TEST(Application, TargetDpiIsClampedAndBroadcastOnChange)
{
  TListening listening;
  // 50 is raised to the lower limit of 96.
  TVYRApplication::SetTargetDPI(50);
  EXPECT_EQ(96, TVYRApplication::TargetDPI());
  // Both this 50 and the 96 after it come out as the 96 already set, so neither is announced and
  // the listener has heard just one change.
  TVYRApplication::SetTargetDPI(50);
  TVYRApplication::SetTargetDPI(96);
  std::vector<uint64_t> once = {Bits(TVYRApplicationChanges{vyScalingMode})};
  EXPECT_EQ(once, listening.Object()->Heard);
  TVYRApplication::SetTargetDPI(1000);
  EXPECT_EQ(480, TVYRApplication::TargetDPI());
  EXPECT_EQ(480, TVYRApplication::GetTargetDPI(nullptr));
  // 0 is not raised to 96: it stands for no fixed resolution and passes the limits untouched.
  TVYRApplication::SetTargetDPI(0);
  EXPECT_EQ(0, TVYRApplication::TargetDPI());
  // Three changes in all: to 96, to 480 and to 0.
  EXPECT_EQ(3u, listening.Object()->Heard.size());
}

TEST(Application, DarkModeFollowsTheSetting)
{
  ResetSettings();
  // The test forces the opposite of what the desktop uses now, so it works on a light and on a
  // dark one. On a light desktop this is true, dark mode is switched on, and IsDarkMode has to
  // return true as well.
  bool light = !TVYRApplication::IsDarkMode();
  TListening listening;
  TVYRApplication::SetDarkMode(light ? TVYRBoolean::True : TVYRBoolean::False);
  EXPECT_EQ(light, TVYRApplication::IsDarkMode());
  TVYRApplication::SetDarkMode(TVYRBoolean::Default);
  EXPECT_EQ(!light, TVYRApplication::IsDarkMode());
  std::vector<uint64_t> twice = {Bits(TVYRApplicationChanges{vyDarkMode}), Bits(TVYRApplicationChanges{vyDarkMode})};
  EXPECT_EQ(twice, listening.Object()->Heard);
  // The light or dark value, recoloured by an assigned schema only.
  EXPECT_EQ(light ? 0xFF112233u : 0xFF445566u, TVYRApplication::GetActualColor(TAlphaColor(0xFF112233), TAlphaColor(0xFF445566)));
}

TEST(Application, AccentColorIsReadWithRedAndBlueSwapped)
{
  const wchar_t* key = L"Software\\Microsoft\\Windows\\DWM";
  DWORD old = 0, size = sizeof(old);
  // The user's own value is remembered, and also whether there was one: afterwards it is written
  // back, or the key value is deleted again.
  bool existed = RegGetValueW(HKEY_CURRENT_USER, key, L"AccentColor", RRF_RT_REG_DWORD, nullptr, &old, &size) == ERROR_SUCCESS;
  DWORD value = 0xFF3B78D4;
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AccentColor", REG_DWORD, &value, sizeof(value)));
  // Read while the test value is in place, but compared only after the registry has been restored.
  TAlphaColor accent = TVYRApplication::GetNativeColorAccent();
  if (existed)
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AccentColor", REG_DWORD, &old, sizeof(old));
  else
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AccentColor");
  // 0xFF3B78D4 with its outer colour bytes 3B and D4 exchanged; alpha FF and green 78 stay where
  // they are.
  EXPECT_EQ(0xFFD4783Bu, accent);
}

TEST(Application, ConfigurationLoadsAndSavesTheKeys)
{
  ResetSettings();
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  const String section = L"UI";
  // At the defaults nothing is written, and keys already there go.
  for (const wchar_t* name : {L"DarkMode", L"ColorSchema", L"TargetDPI", L"HideHintPause", L"CatchExceptions",
           L"UseNativeColorSchema", L"Other"})
    ini->WriteString(section, name, L"7");
  // A setting at its default has its key removed, so an old 7 cannot come back at the next load.
  // "Other" is not one of its keys and is left alone.
  TVYRApplication::ConfigSave(ini.Get(), section);
  for (const wchar_t* name : {L"DarkMode", L"ColorSchema", L"TargetDPI", L"HideHintPause", L"CatchExceptions",
           L"UseNativeColorSchema"})
    EXPECT_FALSE(ini->ExistsKey(section, name)) << U8(name);
  EXPECT_TRUE(ini->ExistsKey(section, L"Other"));

  // 25635 is hue 35 with saturation 100; out-of-range values are clamped.
  ini->WriteInteger(section, L"ColorSchema", 25635);
  ini->WriteInteger(section, L"TargetDPI", 50);
  // Text that names no known mode leaves the setting at its default.
  ini->WriteString(section, L"DarkMode", L"nonsense");
  // A pause of 0 switches hints off, which the ShowHint check below shows.
  ini->WriteInteger(section, L"HideHintPause", 0);
  ini->WriteInteger(section, L"CatchExceptions", 0);
  TVYRApplication::ConfigLoad(ini.Get(), section);
  EXPECT_TRUE(TVYRApplication::ColorSchema() == TVYRColorSchema::Create(35, 100));
  EXPECT_EQ(96, TVYRApplication::TargetDPI());
  EXPECT_TRUE(TVYRApplication::DarkMode() == TVYRBoolean::Default);
  EXPECT_FALSE(TVYRApplication::ShowHint());
  EXPECT_FALSE(TVYRApplication::CatchExceptions());

  // A fresh file, so each key found in it was written by this save. The resolution comes back as
  // the limited 96, not as the 50 that was loaded.
  TFreeGuard<TVYRIniFile> saved(New<TVYRIniFile>());
  TVYRApplication::ConfigSave(saved.Get(), section);
  EXPECT_EQ(25635, saved->ReadInteger(section, L"ColorSchema", 0));
  EXPECT_EQ(96, saved->ReadInteger(section, L"TargetDPI", 0));
  // The fallback is -1, so a stored 0 can be told from a missing key.
  EXPECT_EQ(0, saved->ReadInteger(section, L"HideHintPause", -1));
  EXPECT_EQ(0, saved->ReadInteger(section, L"CatchExceptions", -1));
  EXPECT_FALSE(saved->ExistsKey(section, L"DarkMode"));
  // Hue 0 with saturation 50 is stored as plain 0, not as 50 x 256 = 12800.
  EXPECT_EQ(0, TVYRApplication::EncodeColorScheme(TVYRColorSchema::Create(0, 50)));

  // The pause saved is the application's, whoever set it.
  Application->SetHintHidePause(3000);
  TFreeGuard<TVYRIniFile> pause(New<TVYRIniFile>());
  TVYRApplication::ConfigSave(pause.Get(), section);
  EXPECT_EQ(3000, pause->ReadInteger(section, L"HideHintPause", -1));
  ResetSettings();
}

TEST(Application, ControllerIsALibraryComponentOverTheSettings)
{
  ResetSettings();
  // The controller's setters write to the shared settings, so the values outlive the controller
  // and the test has to reset them at its end.
  TFreeGuard<TVYRApplicationController> controller(New<TVYRApplicationController>(nullptr));
  EXPECT_TRUE(controller->InheritsFrom(TVYRComponent::StaticClass()));
  controller->SetTargetDPI(120);
  EXPECT_EQ(120, TVYRApplication::TargetDPI());
  controller->SetDarkMode(TVYRBoolean::False);
  EXPECT_TRUE(TVYRApplication::DarkMode() == TVYRBoolean::False);
  EXPECT_FALSE(TVYRApplication::IsDarkMode());
  ResetSettings();
}

TEST(Application, ALastListenerMayLeaveDuringTheBroadcast)
{
  ResetSettings();
  // Held here as well, so the object survives its own removal and its record can still be read.
  TComPtr<IVYRApplicationListener> listener(New<TSettingsListener>());
  auto* object = static_cast<TSettingsListener*>(listener.Get());
  // Removes the listener from within its own notification, while the broadcast is still under way.
  object->OnHear = [&] { TVYRApplication::ListenerRemove(listener.Get()); };
  TVYRApplication::ListenerAdd(listener.Get());
  // Holds only if no earlier test has left a listener behind.
  EXPECT_EQ(1, TVYRApplication::ListenerCount());
  TVYRApplication::SetTargetDPI(120);
  EXPECT_EQ(1u, object->Heard.size());
  // The list went once the broadcast was over; the next change reaches nobody.
  EXPECT_EQ(nullptr, TVYRApplication::FListeners);
  TVYRApplication::SetTargetDPI(0);
  EXPECT_EQ(1u, object->Heard.size());
}

TEST(Application, TheDefaultFontIsRemappedAndStartsEveryNewFont)
{
  const String appName = Application->DefaultFont()->Name();
  const int32_t appHeight = Application->DefaultFont()->Height();
  const String defName = DefFontName();
  const int32_t defHeight = DefFontHeight();
  const TVYRFontRemapProc oldProc = TVYRFontCache::RemapFontProc();
  // The remapping goes back first, so that the test's own is no longer active while the names and
  // heights are restored. The guard is declared before the fonts and therefore runs after they are
  // freed.
  TLeaveGuard restore([&] {
    TVYRFontCache::SetRemapFontProc(oldProc);
    SetDefFontData(defName, defHeight);
    Application->DefaultFont()->SetName(appName);
    Application->DefaultFont()->SetHeight(appHeight);
  });
  // Made before the default changes, to show later that existing fonts are left alone.
  TFreeGuard<TFont> made(New<TFont>());
  const String madeName = made->Name();
  const int32_t madeHeight = made->Height();
  // Works on its arguments in place: the caller sees the new name and a height larger by 3, as
  // heights are negative here. Other names pass through unchanged.
  TVYRFontCache::SetRemapFontProc([](String& AName, int32_t& AHeight) {
    if (AName == L"Segoe UI")
    {
      AName = L"Liberation Sans";
      AHeight -= 3;
    }
  });

  TVYRApplication::SetDefaultFont(L"Segoe UI", -12);
  // The remapping comes before the scaling: -12 becomes -15, which is then scaled from 96 to the
  // system's resolution. At 192 that gives -30.
  const int32_t height = MulDiv(-15, vyGetSystemDpi(), 96);
  TFreeGuard<TFont> font(New<TFont>());
  EXPECT_EQ(L"Liberation Sans", font->Name());
  EXPECT_EQ(height, font->Height());
  EXPECT_EQ(L"Liberation Sans", Application->DefaultFont()->Name());
  EXPECT_EQ(height, Application->DefaultFont()->Height());
  TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
  EXPECT_EQ(L"Liberation Sans", form->Font()->Name());
  EXPECT_EQ(madeName, made->Name()) << "a font made before keeps its own";
  EXPECT_EQ(madeHeight, made->Height());

  // A name longer than a face name is cut, never written past the description.
  TVYRApplication::SetDefaultFont(String(40, L'x'), -12);
  TFreeGuard<TFont> cut(New<TFont>());
  // Of the 40 characters LF_FACESIZE - 1 remain, as the last place belongs to the closing null.
  EXPECT_EQ(String(LF_FACESIZE - 1, L'x'), cut->Name());
}

TEST(Application, OperationsReachTheApplicationObject)
{
  // The hint hide pause and the hint switch are the application's.
  TVYRApplication::SetHideHintPause(0);
  EXPECT_FALSE(Application->ShowHint());
  // A pause above 0 also switches the hints back on, which the 0 above had turned off.
  TVYRApplication::SetHideHintPause(4000);
  EXPECT_TRUE(Application->ShowHint());
  EXPECT_EQ(4000, Application->HintHidePause());
  TVYRApplication::SetHideHintPause(vyDefaultHideHintPause);

  // The default font is the application's, which new forms start with.
  EXPECT_EQ(Application->DefaultFont(), TVYRApplication::GetDefaultFont());
  // SetDefaultFont changes the application's font and the data new fonts start from, so both pairs
  // are kept and put back.
  String oldName = Application->DefaultFont()->Name();
  int32_t oldHeight = Application->DefaultFont()->Height();
  const String oldDefName = DefFontName();
  const int32_t oldDefHeight = DefFontHeight();
  TVYRApplication::SetDefaultFont(L"Liberation Sans", -13);
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> free(form);
  EXPECT_EQ(L"Liberation Sans", form->Font()->Name());
  Application->DefaultFont()->SetName(oldName);
  Application->DefaultFont()->SetHeight(oldHeight);
  SetDefFontData(oldDefName, oldDefHeight);

  EXPECT_FALSE(TVYRApplication::IsDestroying());
  EXPECT_EQ(Application->Handle(), TVYRApplication::GetHandle());
  TVYRApplication::SetTargetDPI(144);
  // A fixed resolution applies whatever the form's own is; once it is 0 again the answer follows
  // the form.
  EXPECT_EQ(144, TVYRApplication::GetTargetDPI(form));
  TVYRApplication::SetTargetDPI(0);
  EXPECT_EQ(vyGetTargetDPI(form), TVYRApplication::GetTargetDPI(form));

  // A modal state: the level rises and the thread's other windows wait until it ends.
  form->SetBounds(10, 10, 200, 100);
  form->Show();
  // Filled by ModalStart and emptied by ModalFinish, so the same token has to be passed to both.
  TVYRModalToken token;
  TVYRApplication::ModalStart(token);
  EXPECT_EQ(1, Application->ModalLevel());
  EXPECT_FALSE(IsWindowEnabled(form->Handle()));
  TVYRApplication::ModalFinish(token);
  EXPECT_EQ(0, Application->ModalLevel());
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  EXPECT_TRUE(token.empty());
}
