/*
 * Holds the current language file, an ini file of interface texts, and hands those texts to
 * components, lists and callers that ask by section and key. One shared object is created at the
 * first request; loading into it sets the code page, fills gaps from English and then notifies
 * listeners and forms. Component texts are found by component name within a section, and a
 * component can take over its own localization. The folder path must be set by the start-up
 * routine before files are listed or loaded by bare name.
 */
#include "VYR.MUI.h"
#include "System.Actions.h"
#include "System.TypInfo.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"
#include "Vcl.Graphics.h"

VYR_IMPLEMENT_CLASS_F(TVYRLocalization, TVYRIniFile, &PlainFactory<TVYRLocalization>)

String LangFilePath;

namespace
{
constexpr const Char* FileSection = L"File";
constexpr const Char* MessageSection = L"MSG";
constexpr const Char* MacroStart = L"@Lng:";
// Must equal the number of characters in MacroStart; LangExpandMacros skips this many to reach the
// macro's body.
constexpr int32_t MacroStartLength = 5;

// Owned here: created by LangFile on demand, freed by LangSetFileClass and at shutdown. The
// listener list belongs to this object, so registrations end with it.
TVYRLocalization* CurrentFile = nullptr;
TVYRLocalizationClass FileClass = nullptr;
// The main form's window first, then the window of every form of the screen's list: whatever
// hooks a form's window hears it too.
void SendToForms()
{
  if (TCustomForm* main = Application ? Application->MainForm() : nullptr)
    SendMessageW(main->Handle(), vyLangChangedMessage, 0, 0);
  if (!Screen)
    return;
  // A form may close or open others while it re-localizes: the list is read afresh each step.
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    SendMessageW(Screen->Forms(i)->Handle(), vyLangChangedMessage, 0, 0);
}

// Never null: vyLangNotifyFormsSet puts SendToForms back for a null argument, so LangChanged calls
// it unchecked.
TVYRLangNotifyForms NotifyForms = &SendToForms;
// 0 means no override; vyLangUserUILanguage then asks the system.
uint16_t UserUILanguageOverride = 0;

const TTypeKinds StringKinds = {tkString, tkLString, tkWString, tkUString};

// The published text property of that name, when the component has one that can be written.
PPropInfo WritableTextProp(TComponent* AComponent, const Char* AName)
{
  // The kind filter makes a property of the same name but another type count as absent; a property
  // without a setter is refused as well.
  PPropInfo prop = GetPropInfo(AComponent->ClassType(), AName, StringKinds);
  return prop && prop->SetProc ? prop : nullptr;
}

// A component linked to an action takes its texts from the action.
bool HasAction(TComponent* AComponent)
{
  PPropInfo prop = GetPropInfo(AComponent->ClassType(), L"Action", TTypeKinds{tkClass});
  // Having the property is not enough: while no action is assigned, the component still gets its
  // own texts.
  return prop && prop->GetProc && GetObjectProp(AComponent, prop) != nullptr;
}

// A separator line of a menu: the class library's menu item with the caption "-". The class is
// recognised by name, so this module needs no menu unit.
bool IsMenuLine(TComponent* AComponent)
{
  // The parent chain is walked so that classes derived from the menu item are recognised too.
  bool isMenuItem = false;
  for (TClass c = AComponent->ClassType(); c && !isMenuItem; c = c->Parent)
    isMenuItem = std::wcscmp(c->Name, L"TMenuItem") == 0;
  if (!isMenuItem)
    return false;
  PPropInfo caption = GetPropInfo(AComponent->ClassType(), L"Caption", StringKinds);
  return caption && caption->GetProc && GetStrProp(AComponent, caption) == L"-";
}

// The text of a component's key, when the language file has it.
void ApplyText(TVYRLocalization* AFile, const String& ASection, const String& AKey, TComponent* AComponent, const Char* AProp)
{
  // A missing key leaves the property as it is, while a key that is present with an empty value
  // blanks it.
  String value;
  if (!AFile->ReadStringEx(ASection, AKey, value))
    return;
  if (PPropInfo prop = WritableTextProp(AComponent, AProp))
    SetStrProp(AComponent, prop, value);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRLocalization

TVYRLocalization::TVYRLocalization() : FListeners(New<TVYRListenerList>())
{
}

TVYRLocalization::TVYRLocalization(const String& AFileName, bool AAutoSave)
    : TVYRIniFile(AFileName, AAutoSave), FListeners(New<TVYRListenerList>())
{
}

TVYRLocalization::~TVYRLocalization()
{
  FreeAndNil(FListeners);
}

bool TVYRLocalization::ReadStringEx(const String& ASection, const String& AKey, String& AValue)
{
  if (!TVYRIniFile::ReadStringEx(ASection, AKey, AValue))
    return false;
  // The file writes a line break as the two characters backslash and n; here they become a real
  // carriage return and line feed.
  if (AValue.find(L"\\n") != String::npos)
    AValue = vyStringReplace(AValue, L"\\n", L"\r\n", false, false);
  return true;
}

void TVYRLocalization::LoadFromFile(const String& AFileName)
{
  // Names from LangGetFiles are full names already: prefixing them with the folder again would
  // name a file that does not exist.
  const String fileName = vyExtractFileDrive(AFileName).empty() ? LangFilePath + AFileName : AFileName;
  // The name is set before the load because LangChanged decides by the short file name whether to
  // merge English.
  SetFileName(fileName);
  TVYRIniFile::LoadFromFile(fileName);
}

void TVYRLocalization::LoadFromStream(TStream* AStream)
{
  TVYRIniFile::LoadFromStream(AStream);
  // A code page the system lacks would make every conversion of 8-bit text fail: the system's
  // ANSI code page stands in for it.
  int32_t codePage = ReadInteger(FileSection, L"ANSICP", 0);
  if (codePage != 0 && (codePage < 0 || !IsValidCodePage(static_cast<UINT>(codePage))))
    codePage = 0;
  // Set before LangChanged, so listeners already work with the new code page. A file without the
  // key sets 0, which keeps the previous language's page from lingering.
  DefaultCodePage = codePage;
  LangChanged();
}

// Fills keys this file lacks from a list of links to other keys. The first character of a link
// value is dropped unread; the rest is "Section>Key", or just "Key" for the link's own section. In
// section Main, "@Common>OK" copies the text of OK in Common, and "@Close" copies Close from Main.
void TVYRLocalization::ExpandLinks(TVYRIniFile* ALinks)
{
  if (!ALinks || ALinks == this)
    return;
  TUpdateGuard<TVYRIniFile> update(this);
  for (int32_t i = 0; i < ALinks->GetSectionCount(); ++i)
  {
    TVYRIniFileSection* source = ALinks->GetSectionObj(i);
    const String section = source->Name();
    for (int32_t j = 0; j < source->Count(); ++j)
    {
      const String key = source->GetName(j);
      // Texts the file already has win over links.
      if (key.empty() || ExistsKey(section, key))
        continue;
      const String value = source->ReadString(key, String());
      // An empty value is handled apart because substr(1) would be out of range on it.
      const String link = value.empty() ? String() : value.substr(1);
      const size_t separator = link.find(L'>');
      const String text = separator == String::npos
          ? ReadString(section, link, String())
          : ReadString(link.substr(0, separator), link.substr(separator + 1), String());
      // Written at once, so a later link may point to a key filled by an earlier one. A target
      // that does not exist yet gives an empty text.
      WriteString(section, key, text);
    }
  }
}

void TVYRLocalization::ExpandLinks(HINSTANCE AInstance, const String& AResourceName, const wchar_t* AResourceType)
{
  TFreeGuard<TVYRIniFile> links(New<TVYRIniFile>());
  links->LoadFromResource(AInstance, AResourceName, AResourceType);
  ExpandLinks(links.Get());
}

int32_t TVYRLocalization::GetLangID()
{
  return ReadInteger(FileSection, L"LangId", 0);
}

void TVYRLocalization::SetLangID(int32_t AValue)
{
  WriteInteger(FileSection, L"LangId", AValue);
}

String TVYRLocalization::GetShortFileName() const
{
  return vyExtractFileName(FileName());
}

void TVYRLocalization::ListenerAdd(IUnknown* AListener)
{
  // Goes through LangFile, so a listener can register before any language is loaded.
  LangFile()->FListeners->Add(AListener);
}

void TVYRLocalization::ListenerRemove(IUnknown* AListener)
{
  // Does not call LangFile: a removal after shutdown would otherwise create a new object that
  // nothing frees.
  if (CurrentFile)
    CurrentFile->FListeners->Remove(AListener);
}

void TVYRLocalization::LangChanged()
{
  // English and Russian are the complete languages; any other falls back to English where
  // its translation has gaps.
  const String shortName = GetShortFileName();
  if (!vySameText(shortName, L"English.lng") && !vySameText(shortName, L"Russian.lng"))
    Merge(LangFilePath + L"English.lng", false);
  // The order is fixed: LangChanged2, LangChanged3, the forms, and LangChanged last. SendToForms
  // uses SendMessageW, which returns after the window has handled the message, so the last group
  // finds the forms already done.
  FListeners->Enum<IVYRLocalizationListener2>([](IVYRLocalizationListener2* AListener) { AListener->LangChanged2(); });
  FListeners->Enum<IVYRLocalizationListener3>([](IVYRLocalizationListener3* AListener) { AListener->LangChanged3(); });
  NotifyForms();
  FListeners->Enum<IVYRLocalizationListener>([](IVYRLocalizationListener* AListener) { AListener->LangChanged(); });
}

// ---------------------------------------------------------------------------------------------
// Module state

void vyLangNotifyFormsSet(TVYRLangNotifyForms AProc)
{
  NotifyForms = AProc ? AProc : &SendToForms;
}

uint16_t vyLangUserUILanguage()
{
  return UserUILanguageOverride != 0 ? UserUILanguageOverride : GetUserDefaultUILanguage();
}

void vyLangSetUserUILanguageOverride(uint16_t ALangId)
{
  UserUILanguageOverride = ALangId;
}

// ---------------------------------------------------------------------------------------------
// Routines

TVYRLocalization* LangFile()
{
  if (!CurrentFile)
  {
    TVYRLocalizationClass fileClass = FileClass ? FileClass : TVYRLocalization::StaticClass();
    // The new object has no texts until something is loaded; until then LangGet answers with the
    // caller's default.
    CurrentFile = static_cast<TVYRLocalization*>(fileClass->Create(nullptr));
  }
  return CurrentFile;
}

void LangSetFileClass(TVYRLocalizationClass AClass)
{
  // Checked before anything changes, so a refused class leaves the current file in place.
  if (AClass && !AClass->InheritsFrom(TVYRLocalization::StaticClass()))
    throw EInvalidArgument(L"%s is no language file class", {AClass->ClassName()});
  FileClass = AClass;
  // Pointers obtained earlier from LangFile become invalid here. The next LangFile call creates an
  // empty object of the new class (null: the base class), so the language must be loaded and
  // listeners added again.
  FreeAndNil(CurrentFile);
}

String LangGet(const String& ASection, const String& AKey, const String& ADefault)
{
  return LangFile()->ReadString(ASection, AKey, ADefault);
}

String LangGetMsg(int32_t AId)
{
  return LangGet(MessageSection, IntToStr(AId), String());
}

String LangGetMsgPart(int32_t AId, int32_t APart)
{
  return LangExtractPart(LangGetMsg(AId), APart);
}

// Parts count from 0. For "OK|Cancel|Help" and index 1, start moves from 0 to 3, the next
// separator is at 9, and the result is "Cancel". An index past the last part gives an empty
// string, the same as an empty part; a negative index acts as 0.
String LangExtractPart(const String& AText, int32_t AIndex)
{
  size_t start = 0;
  for (int32_t i = 0; i < AIndex && start < AText.size(); ++i)
  {
    const size_t separator = AText.find(L'|', start);
    start = separator == String::npos ? AText.size() : separator + 1;
  }
  if (start >= AText.size())
    return String();
  const size_t end = AText.find(L'|', start);
  return AText.substr(start, end == String::npos ? String::npos : end - start);
}

String LangSubSection(const String& ASection, const String& ASubSection)
{
  return ASubSection.empty() ? ASection : ASection + L"." + ASubSection;
}

// Joins the names from the outermost owner down, skipping unnamed ones: Button1 in Frame1 in
// FormMain gives "FormMain.Frame1.Button1". A component that is a localizable root ends the climb,
// and its own section replaces everything above it.
String LangGetComponentPath(TComponent* AComponent)
{
  if (!AComponent)
    return String();
  TComPtr<IVYRLocalizableComponentRoot> root;
  if (Supports(AComponent, root))
    return root->GetLangSection();
  String path = LangGetComponentPath(AComponent->Owner());
  if (!AComponent->Name().empty())
    path = path.empty() ? AComponent->Name() : path + L"." + AComponent->Name();
  return path;
}

void LangApplyTo(const String& ASection, TComponent* AComponent)
{
  TVYRLocalization* file = LangFile();
  // With no language loaded the existing texts must stay; going on would blank the caption of
  // every named action.
  if (!AComponent || file->IsEmpty())
    return;
  const String& name = AComponent->Name();
  if (auto* action = dynamic_cast<TCustomAction*>(AComponent); action && !name.empty())
  {
    // An action's caption is its key's text, blank without the key; its hint stays unless the
    // file gives one.
    String caption, hint;
    file->ReadStringEx(ASection, name, caption);
    action->SetCaption(caption);
    if (file->ReadStringEx(ASection, name + L".h", hint) && !hint.empty())
      action->SetHint(hint);
  }
  else if (!name.empty() && !HasAction(AComponent) && !IsMenuLine(AComponent))
  {
    ApplyText(file, ASection, name, AComponent, L"Caption");
    ApplyText(file, ASection, name + L".h", AComponent, L"Hint");
  }
  TComPtr<IVYRLocalizableComponent> localizable;
  if (Supports(AComponent, localizable))
  {
    // Such a component is responsible for its owned components too: the walk does not go below it.
    localizable->Localize(ASection, name);
    return;
  }
  // The section stays the same at every depth, so components of equal name below one root share a
  // key.
  for (int32_t i = 0; i < AComponent->ComponentCount(); ++i)
    LangApplyTo(ASection, AComponent->Components(i));
}

void LangApplyToItems(const String& ASection, TStrings* AStrings)
{
  TVYRLocalization* file = LangFile();
  TUpdateGuard<TStrings> update(AStrings);
  for (int32_t i = 0; i < AStrings->Count(); ++i)
  {
    String value;
    // Lines are keyed by position, "i[0]", "i[1]" and so on. A line without a key keeps its text,
    // and keys beyond the list's count add nothing.
    if (file->ReadStringEx(ASection, L"i[" + IntToStr(i) + L"]", value))
      AStrings->SetStrings(i, value);
  }
}

// Replaces macros of the form "@Lng:Section\Key;" or "@Lng:Key;", the latter read from the default
// section. With OK in Common set to "Accept", "Press @Lng:Common\OK; now" becomes "Press Accept
// now". An unknown key leaves nothing in its place.
String LangExpandMacros(const String& AText, const String& ADefaultSection)
{
  size_t macro = AText.find(MacroStart);
  if (macro == String::npos)
    return AText;
  TVYRStringBuilder* builder = TVYRStringBuilder::Get(static_cast<int32_t>(AText.size()));
  // Gives the builder back on every way out, exceptions included; the returned string is made
  // before the release.
  TLeaveGuard release([builder] { builder->Release(); });
  size_t done = 0;
  while (macro != String::npos)
  {
    const size_t bodyStart = macro + MacroStartLength;
    const size_t end = AText.find(L';', bodyStart);
    // A macro without its semicolon ends the search; done still stands before it, so the rest is
    // copied unchanged below.
    if (end == String::npos)
      break;
    builder->Append(AText, static_cast<int32_t>(done), static_cast<int32_t>(macro - done));
    const String body = AText.substr(bodyStart, end - bodyStart);
    const size_t separator = body.find(L'\\');
    if (separator == String::npos)
      builder->Append(LangGet(ADefaultSection, body, String()));
    else
      builder->Append(LangGet(body.substr(0, separator), body.substr(separator + 1), String()));
    done = end + 1;
    // The search goes on in the source text, so a macro inside an inserted text is not expanded.
    macro = AText.find(MacroStart, done);
  }
  builder->Append(AText, static_cast<int32_t>(done), static_cast<int32_t>(AText.size() - done));
  return builder->ToString();
}

String LangGetDefaultFile()
{
  const uint16_t language = vyLangUserUILanguage();
  String exact, primary;
  vyEnumFiles(LangFilePath, L"*.lng;", TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    TVYRLocalizationInfo info;
    LangGetInfo(AInfo->GetFullFileName(), info);
    if (info.LangId == language)
      exact = AInfo->FileName();
    // The low byte compares the language without its region: a user with 0x0809 (British English)
    // accepts a file with 0x0409 (American English). If several files match, the last one
    // enumerated wins.
    if ((info.LangId & 0xFF) == (language & 0xFF))
      primary = AInfo->FileName();
  }, false);
  // A bare file name, to which LoadFromFile adds the folder; empty when no file fits.
  return !exact.empty() ? exact : primary;
}

void LangGetFiles(TVYRStringList* AList)
{
  TUpdateGuard<TVYRStringList> update(AList);
  AList->Clear();
  vyEnumFiles(LangFilePath, L"*.lng;", TVYRFindFileObjects{ffoFile},
      [AList](TVYRFindFileInfo* AInfo) { AList->Add(AInfo->GetFullFileName()); }, false);
  AList->SortLogical();
}

bool LangGetInfo(const String& AFileName, TVYRLocalizationInfo& AInfo)
{
  return LangGetInfo(AFileName, AInfo, nullptr);
}

bool LangGetInfo(const String& AFileName, TVYRLocalizationInfo& AInfo, TIcon* AIcon)
{
  // A plain ini file rather than a TVYRLocalization, so looking into a file neither merges English
  // nor notifies anyone.
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>(AFileName, false));
  return LangGetInfo(ini.Get(), AInfo, AIcon);
}

bool LangGetInfo(TVYRIniFile* AIni, TVYRLocalizationInfo& AInfo, TIcon* AIcon)
{
  AInfo.Author = AIni->ReadString(FileSection, L"Author", String());
  AInfo.LangId = AIni->ReadInteger(FileSection, L"LangId", 0);
  AInfo.Name = AIni->ReadString(FileSection, L"Name", String());
  AInfo.VersionId = AIni->ReadInteger(FileSection, L"VersionId", 0);
  // Without a stored icon the caller's icon is cleared, so one reused across files does not keep
  // the previous language's picture.
  if (AIcon && !AIni->ReadObject(FileSection, L"Icon", [AIcon](TStream* AStream) { AIcon->LoadFromStream(AStream); }))
    AIcon->Assign(nullptr);
  // True whatever the file holds: missing entries show as empty strings and zeros, which callers
  // must check themselves.
  return true;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_MUI_Initialization()
{
  // The running program's folder, not this module's.
  LangFilePath = vySelfPath() + L"Langs\\";
}

void VYR_MUI_Finalization()
{
  FreeAndNil(CurrentFile);
  LangFilePath.clear();
}
