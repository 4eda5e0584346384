// Localization: the current language file of the process (an INI file with the extension ".lng"
// from the language folder), the lookup of translated texts by section and key, the
// application of texts to a component tree through its published "Caption" and "Hint", the
// choice of the default language file and the broadcast after a language change.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Classes.Strings.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Classes.StringList.h"
#include "VYR.FileFormats.INI.h"

#include <cstdint>

class TIcon;

// -- Interfaces ----------------------------------------------------------------------------------

// Told last when the language changed.
struct IVYRLocalizationListener : IUnknown
{
  virtual void STDMETHODCALLTYPE LangChanged() = 0;
};
VYR_DECLARE_IID(IVYRLocalizationListener, 0x3C9B5E10, 0x6A2F, 0x4D8B, 0x9E, 0x41, 0x27, 0xB0, 0x5D, 0x1A, 0xC3, 0x01)

// Told before the forms.
struct IVYRLocalizationListener2 : IVYRLocalizationListener
{
  virtual void STDMETHODCALLTYPE LangChanged2() = 0;
};
VYR_DECLARE_IID(IVYRLocalizationListener2, 0x3C9B5E10, 0x6A2F, 0x4D8B, 0x9E, 0x41, 0x27, 0xB0, 0x5D, 0x1A, 0xC3, 0x02)

// Told after the LangChanged2 listeners, before the forms.
struct IVYRLocalizationListener3 : IVYRLocalizationListener
{
  virtual void STDMETHODCALLTYPE LangChanged3() = 0;
};
VYR_DECLARE_IID(IVYRLocalizationListener3, 0x3C9B5E10, 0x6A2F, 0x4D8B, 0x9E, 0x41, 0x27, 0xB0, 0x5D, 0x1A, 0xC3, 0x03)

// A component that translates itself and its children; LangApplyTo leaves its owned
// components to it.
struct IVYRLocalizableComponent : IUnknown
{
  virtual void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) = 0;
};
VYR_DECLARE_IID(IVYRLocalizableComponent, 0x3C9B5E10, 0x6A2F, 0x4D8B, 0x9E, 0x41, 0x27, 0xB0, 0x5D, 0x1A, 0xC3, 0x04)

// A localization root (a form): the section that holds its texts.
struct IVYRLocalizableComponentRoot : IUnknown
{
  virtual String STDMETHODCALLTYPE GetLangSection() = 0;
};
VYR_DECLARE_IID(IVYRLocalizableComponentRoot, 0x3C9B5E10, 0x6A2F, 0x4D8B, 0x9E, 0x41, 0x27, 0xB0, 0x5D, 0x1A, 0xC3, 0x05)

// -- Language file -------------------------------------------------------------------------------

// The description of a language file (section "File").
struct TVYRLocalizationInfo
{
  String Author;
  int32_t LangId = 0;
  String Name;
  int32_t VersionId = 0;
};

// The language file. Every text read from it has the two characters "\n" turned into a line
// break. A host may substitute a descendant (LangSetFileClass); the descendant's class needs a
// virtual constructor that makes an empty file.
class VYR_API TVYRLocalization : public TVYRIniFile
{
  VYR_CLASS(TVYRLocalization, TVYRIniFile)
public:
  TVYRLocalization();
  // A name that is not empty is loaded after construction through LoadFromFile, so it is
  // taken relative to the language folder.
  TVYRLocalization(const String& AFileName, bool AAutoSave);
  ~TVYRLocalization() override;

  using TVYRIniFile::ReadStringEx;
  bool ReadStringEx(const String& ASection, const String& AKey, String& AValue) override;

  // A name with a drive or UNC root is taken as it is (the full names LangGetFiles hands out),
  // any other relative to the language folder; that becomes the file name. A file that cannot
  // be opened leaves the language empty and broadcasts nothing.
  void LoadFromFile(const String& AFileName) override;
  // Reads the file, takes its code page for 8-bit text and broadcasts the change.
  void LoadFromStream(TStream* AStream) override;

  // Fills in what the language file lacks from a links file: each value there names, after
  // its first character, "Section>Key" or a key of the same section of the language file.
  void ExpandLinks(TVYRIniFile* ALinks);
  // The links file from a module resource (raises the resource error when there is none).
  void ExpandLinks(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType);

  int32_t GetLangID();
  void SetLangID(int32_t AValue);
  String GetShortFileName() const;

  // The listeners of the current language file, which is made when needed.
  static void ListenerAdd(IUnknown* AListener);
  // Nothing happens without a current language file.
  static void ListenerRemove(IUnknown* AListener);

  // The broadcast after every successful load: English fills the gaps of a translation, then
  // the listeners and the forms are told.
  virtual void LangChanged();

private:
  TVYRListenerList* FListeners;
};

// A class derived from TVYRLocalization.
using TVYRLocalizationClass = TClass;

// -- Module state ----------------------------------------------------------------------------------

// The language folder with a trailing backslash: the host executable's folder + "Langs\".
extern VYR_API String LangFilePath;

// The message a language change sends to the main form and every form of the screen.
constexpr UINT vyLangChangedMessage = WM_USER + 101;

// Tells the forms that the language changed: vyLangChangedMessage (both parameters 0) sent to
// the window of the application's main form, then to that of every form of the screen's list in
// its order (the main form hears it twice). vyLangNotifyFormsSet replaces that step (tests record it); nil brings back
// the sending to the forms.
using TVYRLangNotifyForms = void (*)();
VYR_API void vyLangNotifyFormsSet(TVYRLangNotifyForms AProc);

// The user's default user-interface language that LangGetDefaultFile looks for. A value other
// than 0 set here replaces the system's answer (tests take other languages with it).
VYR_API uint16_t vyLangUserUILanguage();
VYR_API void vyLangSetUserUILanguageOverride(uint16_t ALangId);

// -- Routines --------------------------------------------------------------------------------------

// The current language file, made empty on first use.
VYR_API TVYRLocalization* LangFile();
// Frees the current language file with its listeners; the next LangFile makes one of the class
// (nil: TVYRLocalization). Raises EInvalidArgument for a class not derived from
// TVYRLocalization.
VYR_API void LangSetFileClass(TVYRLocalizationClass AClass);

VYR_API String LangGet(const String& ASection, const String& AKey, const String& ADefault);
// Message AId of section "MSG", empty when absent.
VYR_API String LangGetMsg(int32_t AId);
VYR_API String LangGetMsgPart(int32_t AId, int32_t APart);
// Part AIndex (from 0) of a text whose parts are separated by "|"; empty beyond the last part.
VYR_API String LangExtractPart(const String& AText, int32_t AIndex);
VYR_API String LangSubSection(const String& ASection, const String& ASubSection);
// The root's own section, else the owner's path and the name joined by ".".
VYR_API String LangGetComponentPath(TComponent* AComponent);

// Sets the published "Caption" and "Hint" of the component and of every component it owns
// (all from the one section) from the keys Name and Name + ".h"; a component that localizes
// itself is called instead. Nothing happens while the language file is empty.
VYR_API void LangApplyTo(const String& ASection, TComponent* AComponent);
// Line n becomes the value of key "i[n]", the line itself when absent.
VYR_API void LangApplyToItems(const String& ASection, TStrings* AStrings);
// Replaces every "@Lng:Section\Key;" and "@Lng:Key;" (of ADefaultSection) by its text.
VYR_API String LangExpandMacros(const String& AText, const String& ADefaultSection);

// The language file for the user's interface language (the exact language, else one of the same
// primary language), without folder; empty when there is none.
VYR_API String LangGetDefaultFile();
// The full names of the language folder's "*.lng" files in natural order.
VYR_API void LangGetFiles(TVYRStringList* AList);
// The description of a language file; AIcon (when given) takes its flag icon, cleared when the
// file has none or it does not load. Always true, also for a file that cannot be read.
VYR_API bool LangGetInfo(const String& AFileName, TVYRLocalizationInfo& AInfo);
VYR_API bool LangGetInfo(const String& AFileName, TVYRLocalizationInfo& AInfo, TIcon* AIcon);
VYR_API bool LangGetInfo(TVYRIniFile* AIni, TVYRLocalizationInfo& AInfo, TIcon* AIcon);

void VYR_MUI_Initialization();
void VYR_MUI_Finalization();
