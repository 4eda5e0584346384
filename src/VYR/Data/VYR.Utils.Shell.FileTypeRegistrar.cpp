/*
 * Writes, reads back and removes the machine-wide registry entries that tie an application to its
 * file types, and opens the system's pages for choosing defaults. An icon library, a module with
 * an XML map as a resource, is loaded first and answers which icon number belongs to an extension
 * or type name. Registration then writes one ProgID key per file type, lists it among the
 * application's capabilities and publishes those last. The ProgID text links the steps:
 * registering, taking over an extension and undoing both work only while they build the same text.
 * Taking over an extension keeps the former value beside the new one, so that unregistering can
 * put it back.
 */
#include "VYR.Utils.Shell.FileTypeRegistrar.h"
#include "VYR.FileFormats.XML.h"
#include "VYR.Parsers.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Registry.h"
#include "VYR.Utils.Shell.h"
#include "VYR.Utils.Strings.h"
#include "VYR.Utils.Stream.h"

#include <shobjidl.h>

VYR_IMPLEMENT_CLASS(TVYRFileTypeIconLibraryItem, TObject)
VYR_IMPLEMENT_CLASS(TVYRFileTypeIconLibrary, TObject)
VYR_IMPLEMENT_CLASS(TVYRFileTypeRegistrar, TObject)

namespace
{
// Opened below HKEY_LOCAL_MACHINE throughout, so file types are registered for the machine and not
// for one user.
constexpr const Char* ClassesPath = L"Software\\Classes\\";
constexpr const Char* RegisteredApplicationsPath = L"Software\\RegisteredApplications\\";
// Follows the application's name, so each application keeps a backup of its own in the extension's
// key: "Demo" uses the value "Demo.Backup".
constexpr const Char* BackupSuffix = L".Backup";

// The system's registration objects (declared, but not defined, by the compiler's headers).
constexpr GUID ClsidAssociationRegistration = {
    0x591209c7, 0x767b, 0x42b2, {0x9f, 0xba, 0x44, 0xee, 0x46, 0x15, 0xf2, 0xc7}};
constexpr GUID ClsidAssociationRegistrationUI = {
    0x1968106d, 0xf3b5, 0x44cf, {0x89, 0x0e, 0x11, 0x6f, 0xcb, 0x9e, 0xce, 0xf1}};

// COM on the calling thread for the span of a scope (a thread in another apartment keeps it).
struct TComApartment
{
  HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~TComApartment()
  {
    // S_FALSE, for a thread already initialised in this mode, is a success too and needs its
    // balancing call. A failure such as RPC_E_CHANGED_MODE added no reference, so uninitialising
    // then would take away someone else's.
    if (SUCCEEDED(Result))
      CoUninitialize();
  }
};

// Closes a registry key when the scope is left.
struct TKeyScope
{
  // Do not copy the scope: each copy would close the same handle.
  HKEY Key;
  ~TKeyScope() { vyRegClose(Key); }
};

// Inner quotes are not escaped; the texts passed here are paths and "%1", and a Windows path
// cannot contain a quote.
String Quoted(const String& AText)
{
  return L"\"" + AText + L"\"";
}

// Everything but the unreserved characters of an address, as UTF-8 percent escapes, so that a
// name cannot add parameters to the settings address.
String PercentEncode(const String& AText)
{
  static const char* const Hex = "0123456789ABCDEF";
  String result;
  // The bytes must be unsigned: as a negative char, a byte from 0x80 up would index before the
  // start of Hex. A blank becomes "%20"; U+00E9 is the bytes C3 A9 and becomes "%C3%A9".
  for (unsigned char c : StringToUTF8(AText))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      result += static_cast<Char>(c);
    else
    {
      result += L'%';
      result += static_cast<Char>(Hex[c >> 4]);
      result += static_cast<Char>(Hex[c & 15]);
    }
  return result;
}

// The key below the root, opened for writing (without creating it when ACreate is false).
HKEY OpenWrite(HKEY ARoot, const String& APath, bool ACreate)
{
  return vyRegOpenWrite(ARoot, APath, ACreate);
}

void WriteDefault(HKEY AKey, const String& APath, const String& AValue)
{
  vyRegWriteDefaultStr(AKey, APath, AValue);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRFileTypeInfo

String TVYRFileTypeInfo::GetProgID(const String& AAppName) const
{
  // With or without its dot the extension gives the same ID: ".mp3" and "mp3" of "Demo" both give
  // "Demo.AssocFile.MP3". Changing this form would leave keys already written under the old one
  // out of reach of unregistering.
  String ext = !Ext.empty() && Ext[0] == L'.' ? Ext.substr(1) : Ext;
  return AAppName + L".AssocFile." + vyUpperCase(ext);
}

// ---------------------------------------------------------------------------------------------
// TVYRFileTypeUserChoice

void TVYRFileTypeUserChoice::Associate() const
{
  TKeyScope key{OpenWrite(RootKey, KeyName, true)};
  if (!key.Key)
    return;
  String current = vyRegReadStr(key.Key, ValueName);
  // This return also protects the backup: a second call would otherwise save our own ProgID as the
  // former value, and Unassociate would restore that.
  if (vySameText(current, ProgID))
    return;
  // The backup goes first, so an interruption between the two writes leaves the former value in
  // place.
  vyRegWriteStr(key.Key, AppName + BackupSuffix, current);
  vyRegWriteStr(key.Key, ValueName, ProgID);
}

bool TVYRFileTypeUserChoice::IsAssociated() const
{
  TKeyScope key{vyRegOpenRead(RootKey, KeyName)};
  return key.Key && vyRegReadStr(key.Key, ValueName) == ProgID;
}

void TVYRFileTypeUserChoice::Unassociate() const
{
  TKeyScope key{OpenWrite(RootKey, KeyName, false)};
  // Restores only while the value is still ours; an extension that another application has taken
  // over since is left as it is.
  if (!key.Key || !vySameText(vyRegReadStr(key.Key, ValueName), ProgID))
    return;
  String backup = AppName + BackupSuffix;
  // The backup is deleted only once the former value is written back, so after a failed write it
  // is still there for another attempt.
  if (vyRegWriteStr(key.Key, ValueName, vyRegReadStr(key.Key, backup)))
    vyRegDeleteValue(key.Key, backup);
}

// ---------------------------------------------------------------------------------------------
// Icon library

TVYRFileTypeIconLibraryItem::TVYRFileTypeIconLibraryItem(TVYRXMLNode* ANode)
{
  TVYRXMLAttributes* attributes = ANode->Attributes();
  Exts = attributes->GetValue(L"Exts");
  TypeName = attributes->GetValue(L"Type");
  // Ends up behind the comma of a DefaultIcon entry, see RegisterFileTypeInfo.
  ID = attributes->GetValueAsInteger(L"id", 0);
}

bool TVYRFileTypeIconLibraryItem::IsOurExt(const String& AFileName) const
{
  return vyIsOurFileEx(Exts, vyExtractFileExt(AFileName));
}

TVYRFileTypeIconLibrary::TVYRFileTypeIconLibrary() : FItems(New<TVYRObjectList>(true))
{
}

TVYRFileTypeIconLibrary::TVYRFileTypeIconLibrary(const String& AFileName)
    : TVYRFileTypeIconLibrary()
{
  // Only notes the name; AfterConstruction does the loading, once the object is complete.
  FPendingFileName = AFileName;
  FLoadPending = true;
}

void TVYRFileTypeIconLibrary::AfterConstruction()
{
  TObject::AfterConstruction();
  if (FLoadPending)
  {
    FLoadPending = false;
    Load(FPendingFileName, AnsiString());
  }
}

TVYRFileTypeIconLibrary::~TVYRFileTypeIconLibrary()
{
  if (FItems)
    FItems->Free();
}

void TVYRFileTypeIconLibrary::Clear()
{
  FItems->Clear();
}

void TVYRFileTypeIconLibrary::Load(const String& AFileName, const AnsiString& ADefaultMap)
{
  // As a data file the module is mapped for its resources only, and none of its code runs.
  HMODULE module = vyLoadLibrary(AFileName, LOAD_LIBRARY_AS_DATAFILE);
  // Frees the module on each way out, the early return and exceptions included. Being declared
  // before the document, it runs after the document is gone.
  TLeaveGuard release([&module] { vyFreeLibrary(module); });
  Clear();
  // Kept even when the module did not load, because RegisterFileTypeInfo writes this name into the
  // icon entries.
  FileName = AFileName;
  TFreeGuard<TVYRXMLDocument> document(New<TVYRXMLDocument>());
  // Without the module the look-up goes to the host executable, as the system resolves a null
  // module handle.
  if (StreamResourceExists(module, L"MAP", L"XML"))
    document->LoadFromResource(module, L"MAP", L"XML");
  else
    document->LoadFromString(ADefaultMap);
  TVYRXMLNode* root = document->Nodes(0);
  // Without a root node the library stays empty, and look-ups then give icon 0.
  if (!root)
    return;
  for (int32_t i = 0; i < root->Count(); ++i)
  {
    TVYRXMLNode* node = root->Nodes(i);
    if (vyCompareTokens(node->NodeName(), L"author"))
      Author = node->NodeValue();
    else if (vyCompareTokens(node->NodeName(), L"name"))
      Name = node->NodeValue();
    else if (vyCompareTokens(node->NodeName(), L"icon"))
    {
      // The guard frees the item if Add raises; once the list has it, the guard must let go, or
      // the item would be freed while still listed.
      TFreeGuard<TVYRFileTypeIconLibraryItem> item(New<TVYRFileTypeIconLibraryItem>(node));
      FItems->Add(item.Get());
      item.Release();
    }
  }
}

bool TVYRFileTypeIconLibrary::Find(const String& AExt, TVYRFileTypeIconLibraryItem*& AItem) const
{
  // The first match wins, so the order of the icons in the map matters.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->IsOurExt(AExt))
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

bool TVYRFileTypeIconLibrary::Find(const String& AExt, const String& ATypeName,
    TVYRFileTypeIconLibraryItem*& AItem) const
{
  // The whole list is searched by extension before any type name is compared, so an exact entry
  // wins even over an earlier one that shares only the type.
  if (Find(AExt, AItem))
    return true;
  for (int32_t i = 0; i < Count(); ++i)
    if (vySameText(Items(i)->TypeName, ATypeName))
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

bool TVYRFileTypeIconLibrary::Find(const String& AExt, const String& ATypeName, int32_t& AID) const
{
  TVYRFileTypeIconLibraryItem* item;
  bool found = Find(AExt, ATypeName, item);
  // Without a match item is null and must not be read; the number is then 0.
  AID = found ? item->ID : 0;
  return found;
}

TVYRFileTypeIconLibraryItem* TVYRFileTypeIconLibrary::GetItem(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    ListIndexError(AIndex);
  // The cast holds because Load adds nothing but items of this class.
  return static_cast<TVYRFileTypeIconLibraryItem*>(FItems->Items(AIndex));
}

// ---------------------------------------------------------------------------------------------
// TVYRFileTypeRegistrar

String TVYRFileTypeRegistrar::AppGetClientPath() const
{
  // For client type "Media" and application "Demo" this gives "Software\Clients\Media\Demo\".
  // Callers append subkeys directly, so the closing backslash must stay.
  String clientType = AppClientType();
  return L"Software\\Clients\\" + (clientType.empty() ? String(L"Unknown") : clientType) + L"\\" + AppName() + L"\\";
}

bool TVYRFileTypeRegistrar::CreateComObject(const GUID& AClassID, const GUID& AInterfaceID, void** AObj)
{
  *AObj = nullptr;
  return SUCCEEDED(CoCreateInstance(AClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, AInterfaceID, AObj)) &&
      *AObj;
}

// Writes below HKEY_LOCAL_MACHINE, which normally takes administrator rights. Running it again
// overwrites the same values, which is how SetIconLibrary changes the icons.
void TVYRFileTypeRegistrar::RegisterApplication(const String& AIconLibrary) const
{
  const String path = AppGetClientPath();
  const String fileName = AppFileName();
  WriteDefault(HKEY_LOCAL_MACHINE, path, AppDisplayName());
  WriteDefault(HKEY_LOCAL_MACHINE, path + L"DefaultIcon", fileName + L",0");
  // Quoted, so that a path with blanks cannot start another program ("C:\Program.exe").
  WriteDefault(HKEY_LOCAL_MACHINE, path + L"shell\\open\\command\\", Quoted(fileName));
  // GetIconLibrary reads this value back.
  vyRegWriteStr(HKEY_LOCAL_MACHINE, path, L"IconLibrary", AIconLibrary);
  {
    TKeyScope key{OpenWrite(HKEY_LOCAL_MACHINE, path + L"InstallInfo\\", true)};
    vyRegWriteInt(key.Key, L"IconsVisible", 1);
    // Without an installer there is no program to run for these commands, so only IconsVisible is
    // written.
    String installer = AppFileNameOfInstaller();
    if (!installer.empty())
    {
      String command = Quoted(installer);
      vyRegWriteStr(key.Key, L"HideIconsCommand", command + L" /REG=R0");
      vyRegWriteStr(key.Key, L"ReinstallCommand", command + L" /REG=R1");
      vyRegWriteStr(key.Key, L"ShowIconsCommand", command + L" /REG=R1");
    }
  }
  {
    TKeyScope key{OpenWrite(HKEY_LOCAL_MACHINE, path + L"Capabilities\\", true)};
    vyRegWriteStr(key.Key, L"ApplicationIcon", Quoted(fileName + L",0"));
    vyRegWriteStr(key.Key, L"ApplicationName", AppName());
    vyRegWriteStr(key.Key, L"ApplicationDescription", AppDescription());
    // GetRegistered takes this number as the sign of a registration, so it must not be 0.
    vyRegWriteInt(key.Key, L"ApplicationVersion", static_cast<uint32_t>(AppVersion()));
  }
  {
    TKeyScope associations{OpenWrite(HKEY_LOCAL_MACHINE, path + L"Capabilities\\FileAssociations\\", true)};
    TKeyScope classes{OpenWrite(HKEY_LOCAL_MACHINE, ClassesPath, false)};
    if (associations.Key && classes.Key)
    {
      TFreeGuard<TVYRFileTypeIconLibrary> library(LoadIconLibrary(AIconLibrary));
      const String appName = AppName();
      // An extension is listed only after its ProgID key was handled, so that the capabilities do
      // not name a ProgID that was skipped.
      EnumFileTypes([&](const TVYRFileTypeInfo& AInfo) {
        if (RegisterFileTypeInfo(classes.Key, AInfo, library.Get()))
          vyRegWriteStr(associations.Key, AInfo.Ext, AInfo.GetProgID(appName));
      });
    }
  }
  // Written last: this value makes the system aware of the application, and the capabilities it
  // points to should be complete by then.
  vyRegWriteStr(HKEY_LOCAL_MACHINE, RegisteredApplicationsPath, AppName(), path + L"Capabilities\\");
}

// True means that there was a key to write below; the outcome of the single writes is not
// reported.
bool TVYRFileTypeRegistrar::RegisterFileTypeInfo(HKEY AKey, const TVYRFileTypeInfo& AInfo,
    TVYRFileTypeIconLibrary* AIconLibrary) const
{
  if (!AKey)
    return false;
  const String progID = AInfo.GetProgID(AppName());
  int32_t icon = 0;
  // The result can be ignored, since Find sets the number to 0 without a match. Library
  // "C:\App\Icons.dll" with number 5 gives "C:\App\Icons.dll,5".
  AIconLibrary->Find(AInfo.Ext, AInfo.TypeName, icon);
  WriteDefault(AKey, progID, AInfo.Description);
  WriteDefault(AKey, progID + L"\\DefaultIcon", AIconLibrary->FileName + L"," + IntToStr(icon));
  String dropTarget = AppDropTargetClass();
  if (!dropTarget.empty())
    WriteDefault(AKey, progID + L"\\CLSID", dropTarget);
  RegisterFileTypeCommands(AKey, progID, AInfo);
  return true;
}

void TVYRFileTypeRegistrar::RegisterFileTypeCommands(HKEY AKey, const String& AProgID, const TVYRFileTypeInfo& AInfo) const
{
  // The shell puts the file's path in place of %1; the quotes around it keep a path with blanks a
  // single argument.
  RegisterFileTypeCommand(AKey, AProgID, L"open", L"Open", Quoted(vySelfExeName()) + L" " + Quoted(L"%1"),
      AppDropTargetClass());
}

void TVYRFileTypeRegistrar::RegisterFileTypeCommand(HKEY AKey, const String& AProgID, const String& AVerb,
    const String& ACaption, const String& ACommand, const String& ADropTargetClass) const
{
  const String verb = AProgID + L"\\shell\\" + AVerb;
  WriteDefault(AKey, verb + L"\\", ACaption);
  WriteDefault(AKey, verb + L"\\command\\", ACommand);
  // "Player" tells the shell that the verb accepts any number of selected files.
  vyRegWriteStr(AKey, verb + L"\\", L"MultiSelectModel", L"Player");
  // With a drop target the shell hands the files to that COM object instead of building a command
  // line.
  if (!ADropTargetClass.empty())
    vyRegWriteStr(AKey, verb + L"\\DropTarget\\", L"CLSID", ADropTargetClass);
}

void TVYRFileTypeRegistrar::UnregisterApplication() const
{
  // Comes first, so that the extensions get their former values back before the ProgIDs they point
  // to are deleted.
  UpdateUserChoice(false);
  {
    TKeyScope classes{OpenWrite(HKEY_LOCAL_MACHINE, ClassesPath, false)};
    if (classes.Key)
      EnumFileTypes([&](const TVYRFileTypeInfo& AInfo) { UnregisterFileTypeInfo(classes.Key, AInfo); });
  }
  // Withdraws the pointer before the key tree it leads to, the reverse of the order of
  // registration.
  vyRegDeleteValue(HKEY_LOCAL_MACHINE, RegisteredApplicationsPath, AppName());
  vyRegKeyDeleteWithSubKeys(HKEY_LOCAL_MACHINE, AppGetClientPath());
}

bool TVYRFileTypeRegistrar::UnregisterFileTypeInfo(HKEY AKey, const TVYRFileTypeInfo& AInfo) const
{
  return AKey && vyRegKeyDeleteWithSubKeys(AKey, AInfo.GetProgID(AppName()));
}

void TVYRFileTypeRegistrar::UpdateUserChoice(bool AAssociate) const
{
  TKeyScope classes{OpenWrite(HKEY_LOCAL_MACHINE, ClassesPath, false)};
  if (!classes.Key)
    return;
  // One record serves all types: the application and root are set once, the key name and ProgID
  // anew for each type.
  TVYRFileTypeUserChoice choice;
  choice.AppName = AppName();
  choice.RootKey = classes.Key;
  EnumFileTypes([&](const TVYRFileTypeInfo& AInfo) {
    choice.KeyName = vyLowerCase(AInfo.Ext);
    choice.ProgID = AInfo.GetProgID(choice.AppName);
    if (AAssociate)
      choice.Associate();
    else
      choice.Unassociate();
  });
}

// The caller owns the result; the guard frees the library if Load raises.
TVYRFileTypeIconLibrary* TVYRFileTypeRegistrar::LoadIconLibrary(const String& AFileName) const
{
  TFreeGuard<TVYRFileTypeIconLibrary> library(New<TVYRFileTypeIconLibrary>());
  library->Load(AFileName, AppGetDefaultIconLibraryMap());
  return library.Release();
}

String TVYRFileTypeRegistrar::GetIconLibrary() const
{
  String fileName = vyRegReadStr(HKEY_LOCAL_MACHINE, AppGetClientPath(), L"IconLibrary");
  return fileName.empty() ? AppFileNameOfIconLibrary() : fileName;
}

void TVYRFileTypeRegistrar::SetIconLibrary(const String& AFileName) const
{
  // An unregistered application has no entries to update, so the new name is not stored either.
  if (!GetRegistered())
    return;
  // The library's path and number stand in each type's DefaultIcon, so the whole registration is
  // written anew.
  RegisterApplication(AFileName);
  ShellFlushCache();
}

bool TVYRFileTypeRegistrar::GetRegistered() const
{
  TKeyScope key{vyRegOpenRead(HKEY_LOCAL_MACHINE, AppGetClientPath() + L"Capabilities\\")};
  if (!key.Key)
    return false;
  int32_t version = vyRegReadInt(key.Key, L"ApplicationVersion", 0);
  // A missing version reads as 0 and counts as unregistered. Version 7 accepts an entry written by
  // version 5, but version 5 finds one from 7 not its own and answers false.
  return version != 0 && AppVersion() >= version;
}

void TVYRFileTypeRegistrar::SetRegistered(bool AValue) const
{
  if (AValue == GetRegistered())
    return;
  if (AValue)
    RegisterApplication(AppFileNameOfIconLibrary());
  else
    UnregisterApplication();
  ShellFlushCache();
}

void TVYRFileTypeRegistrar::SetAppAsDefault() const
{
  // Must come first: the system finds the application by the name entered under
  // RegisteredApplications.
  SetRegistered(true);
  UpdateUserChoice(true);
  // Declared before the interface pointer, so that the pointer is released before COM is closed;
  // the same order holds in LaunchAdvancedAssociationUI.
  TComApartment com;
  TComPtr<IApplicationAssociationRegistration> registration;
  if (CreateComObject(ClsidAssociationRegistration, __uuidof(IApplicationAssociationRegistration),
          reinterpret_cast<void**>(registration.ReleaseAndGetAddressOf())))
    registration->SetAppAsDefaultAll(AppName().c_str());
}

bool TVYRFileTypeRegistrar::LaunchAdvancedAssociationUI() const
{
  TComApartment com;
  TComPtr<IApplicationAssociationRegistrationUI> ui;
  return CreateComObject(ClsidAssociationRegistrationUI, __uuidof(IApplicationAssociationRegistrationUI),
             reinterpret_cast<void**>(ui.ReleaseAndGetAddressOf())) &&
      SUCCEEDED(ui->LaunchAdvancedAssociationUI(AppName().c_str()));
}

void TVYRFileTypeRegistrar::ShowRegistrationUI() const
{
  // Below version 10 the system's own dialog is tried first; if it cannot be opened, the steps
  // below take over.
  if (!vyOSCheckVersion(10, 0) && LaunchAdvancedAssociationUI())
    return;
  // The name must be the one RegisterApplication entered for the machine, or the settings cannot
  // open at this application.
  if (vyOSCheckVersion(10, 0, 19045))
    ShellExecuteEx(L"ms-settings:defaultapps?registeredAppMachine=" + PercentEncode(AppName()));
  else
  {
    // By full path: a bare name would be looked up through the search path.
    String control = ShellPathSystem32() + L"control.exe";
    if (vyOSCheckVersion(6, 0))
      ShellExecuteEx(control, L"/NAME Microsoft.DefaultPrograms /PAGE pageDefaultProgram");
    else
      ShellExecuteEx(control, L"appwiz.cpl,,3");
  }
}
