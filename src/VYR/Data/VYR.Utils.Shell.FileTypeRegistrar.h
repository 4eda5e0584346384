// Registration of the host application with Windows as a program that opens a set of file
// types: its client key, its capabilities for Default Programs, one ProgID per file type with
// icon and open command, and on request the machine-wide default of each extension; and the
// system's default-apps user interface. Every key written lies under HKEY_LOCAL_MACHINE; without
// the rights to write there the operations change nothing and raise nothing.
//
// The registrar is a class reference: the host derives a class that answers the application's
// name, version, file name and file types, makes one constant object of it and calls the
// operations on that object:
//
//   class TMyRegistrar : public TVYRFileTypeRegistrar { ... overrides ... };
//   const TMyRegistrar MyRegistrar;
//   MyRegistrar.SetRegistered(true);
//
// Icons of the file types come from an icon library: a module whose data resource "MAP" of type
// "XML" maps extensions to icon numbers (or the registrar's default map when it has none).
#pragma once
#include "Layer.Data.h"

#include "System.h"
#include "System.SysUtils.h"
#include "VYR.Classes.Collections.h"

#include <functional>

class TVYRXMLNode;

struct VYR_API TVYRFileTypeInfo
{
  // With or without the leading ".".
  String Ext;
  // Finds an icon when the extension is not in the icon map.
  String TypeName;
  String Description;

  // AppName + ".AssocFile." + the extension without its dot, upper-cased: "MyApp.AssocFile.MP3".
  String GetProgID(const String& AAppName) const;
};

// One extension key's default program, with the previous one kept in AppName + ".Backup".
struct VYR_API TVYRFileTypeUserChoice
{
  String AppName;
  String ProgID;
  HKEY RootKey = nullptr;
  String KeyName;
  // Empty: the key's default value.
  String ValueName;

  void Associate() const;
  bool IsAssociated() const;
  void Unassociate() const;
};

class VYR_API TVYRFileTypeIconLibraryItem : public TObject
{
  VYR_CLASS(TVYRFileTypeIconLibraryItem, TObject)
public:
  // Reads the attributes "Exts", "Type" and "id".
  explicit TVYRFileTypeIconLibraryItem(TVYRXMLNode* ANode);

  // The file name's extension is in Exts ("*.mp3;*.mp2;").
  bool IsOurExt(const String& AFileName) const;

  String Exts;
  String TypeName;
  int32_t ID = 0;
};

class VYR_API TVYRFileTypeIconLibrary : public TObject
{
  VYR_CLASS(TVYRFileTypeIconLibrary, TObject)
public:
  TVYRFileTypeIconLibrary();
  // Loads the module's map (no default map) after construction.
  explicit TVYRFileTypeIconLibrary(const String& AFileName);
  ~TVYRFileTypeIconLibrary() override;
  void AfterConstruction() override;

  // Frees the items; author, name and file name stay.
  void Clear();
  // Reads the "MAP" resource of the module (loaded as a data file), else ADefaultMap. A map that
  // is no valid XML gives no items.
  void Load(const String& AFileName, const AnsiString& ADefaultMap);

  bool Find(const String& AExt, TVYRFileTypeIconLibraryItem*& AItem) const;
  // By extension first, else by type name (case ignored).
  bool Find(const String& AExt, const String& ATypeName, TVYRFileTypeIconLibraryItem*& AItem) const;
  bool Find(const String& AExt, const String& ATypeName, int32_t& AID) const;

  int32_t Count() const { return GetCount(); }
  int32_t GetCount() const { return FItems->Count(); }
  // Raises the list error for an index out of range.
  TVYRFileTypeIconLibraryItem* Items(int32_t AIndex) const { return GetItem(AIndex); }
  TVYRFileTypeIconLibraryItem* GetItem(int32_t AIndex) const;

  String Author;
  String FileName;
  String Name;

private:
  TVYRObjectList* FItems;
  String FPendingFileName;
  bool FLoadPending = false;
};

class VYR_API TVYRFileTypeRegistrar : public TObject
{
  VYR_CLASS(TVYRFileTypeRegistrar, TObject)
public:
  using TEnumProc = std::function<void(const TVYRFileTypeInfo& AInfo)>;

  // What the host answers.
  // The client category, the key below "Software\Clients\".
  virtual String AppClientType() const = 0;
  virtual String AppDescription() const = 0;
  virtual String AppDisplayName() const { return AppName(); }
  // A class identifier of a drop target for the open verb; none by default.
  virtual String AppDropTargetClass() const { return String(); }
  virtual String AppFileName() const = 0;
  virtual String AppFileNameOfIconLibrary() const { return AppFileName(); }
  // The installer that the install-info commands run; none by default.
  virtual String AppFileNameOfInstaller() const { return String(); }
  // The icon map used when the icon library has no "MAP" resource.
  virtual AnsiString AppGetDefaultIconLibraryMap() const { return AnsiString(); }
  virtual String AppName() const = 0;
  virtual int32_t AppVersion() const = 0;
  virtual void RegisterApplication(const String& AIconLibrary) const;
  virtual void RegisterFileTypeCommands(HKEY AKey, const String& AProgID, const TVYRFileTypeInfo& AInfo) const;
  virtual bool RegisterFileTypeInfo(HKEY AKey, const TVYRFileTypeInfo& AInfo, TVYRFileTypeIconLibrary* AIconLibrary) const;
  virtual void UnregisterApplication() const;
  virtual bool UnregisterFileTypeInfo(HKEY AKey, const TVYRFileTypeInfo& AInfo) const;
  // Calls AProc once for every file type the application handles.
  virtual void EnumFileTypes(const TEnumProc& AProc) const = 0;

  // "Software\Clients\<client type or Unknown>\<AppName>\".
  String AppGetClientPath() const;
  static bool CreateComObject(const GUID& AClassID, const GUID& AInterfaceID, void** AObj);
  void RegisterFileTypeCommand(HKEY AKey, const String& AProgID, const String& AVerb, const String& ACaption,
                               const String& ACommand, const String& ADropTargetClass) const;
  // Points every extension at the application's ProgID (keeping the previous default) or back.
  void UpdateUserChoice(bool AAssociate) const;
  // The caller frees the library.
  TVYRFileTypeIconLibrary* LoadIconLibrary(const String& AFileName) const;
  String GetIconLibrary() const;
  void SetIconLibrary(const String& AFileName) const;
  // A stored "ApplicationVersion" that is not 0 and not above AppVersion.
  bool GetRegistered() const;
  void SetRegistered(bool AValue) const;
  bool Registered() const { return GetRegistered(); }
  String IconLibrary() const { return GetIconLibrary(); }
  void SetAppAsDefault() const;
  // Below Windows 10 the system's advanced association window; otherwise, or when that fails,
  // the default-apps settings page (Windows 10 build 19045 on) or the Default Programs control
  // panel, started through ShellExecuteEx (so ShellSetLauncher sees it).
  void ShowRegistrationUI() const;

protected:
  // Opens the system's advanced association window for AppName; true when it opened.
  virtual bool LaunchAdvancedAssociationUI() const;
};
