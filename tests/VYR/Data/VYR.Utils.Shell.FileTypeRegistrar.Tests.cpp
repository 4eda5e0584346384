// Registry tests write below HKEY_LOCAL_MACHINE of the test prefix under a test application
// name; the fixture removes every key and value they may have made, also after a failure.
#include "TestUtils.h"
#include "VYR.Utils.Shell.FileTypeRegistrar.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Registry.h"
#include "VYR.Utils.Shell.h"

#include <vector>

namespace
{
const String TestAppName = L"QuvoRegistrarTest";
// The path repeats the client type and the application name that TTestRegistrar returns, so the
// three must change together. It ends in a backslash because the tests append subkey names
// directly to it.
const String ClientPath = L"Software\\Clients\\Media\\QuvoRegistrarTest\\";
const String AppFile = L"C:\\Program Files\\Quvo Test\\quvo.exe";
// The entries differ on purpose: one has a dot and a type, one lacks the dot, one has an empty
// type. Tests index into this list and pair it by position with their expected icon numbers, so
// the order matters.
const std::vector<TVYRFileTypeInfo> TestTypes = {{L".quvotsta", L"Audio", L"Test audio"},
    {L"quvotstb", L"Playlist", L"Test playlist"}, {L".quvotstc", L"", L"Test other"}};

class TTestRegistrar : public TVYRFileTypeRegistrar
{
public:
  String AppClientType() const override { return L"Media"; }
  String AppDescription() const override { return L"A test player"; }
  String AppDisplayName() const override { return L"Quvo Test Player"; }
  String AppFileName() const override { return AppFile; }
  String AppFileNameOfInstaller() const override { return Installer; }
  // The map mixes upper and lower case in tags and attributes, ends its extension lists with a
  // semicolon and carries an element that is no icon. Two entries must come out of it, with the
  // IDs 3 and 5.
  AnsiString AppGetDefaultIconLibraryMap() const override
  {
    return "<Map><AUTHOR>Me</AUTHOR><name>Icons</name><other/>"
           "<ICON EXTS=\"*.quvotsta;*.x;\" type=\"Audio\" ID=\"3\"/>"
           "<icon Exts=\"*.zzz;\" Type=\"playlist\" id=\"5\"/></Map>";
  }
  String AppName() const override { return Name; }
  int32_t AppVersion() const override { return Version; }
  void EnumFileTypes(const TEnumProc& AProc) const override
  {
    for (const TVYRFileTypeInfo& info : TestTypes)
      AProc(info);
  }
  // Counts the attempt and gives the answer the test chose, so a test can see both whether the
  // dialog was tried and what follows when it does not open. The counter is mutable because the
  // method is const.
  bool LaunchAdvancedAssociationUI() const override
  {
    ++AdvancedUICalls;
    return AdvancedUIOpens;
  }

  String Name = TestAppName;
  String Installer;
  // Registered() compares the version stored in the registry with this number, so the cases in
  // RegisteredFollowsTheStoredVersion are chosen around 7.
  int32_t Version = 7;
  bool AdvancedUIOpens = false;
  mutable int32_t AdvancedUICalls = 0;
};

String ProgID(const TVYRFileTypeInfo& AInfo)
{
  return AInfo.GetProgID(TestAppName);
}

String ReadDefault(const String& APath)
{
  return vyRegReadDefaultStr(HKEY_LOCAL_MACHINE, APath);
}

String ReadValue(const String& APath, const String& AName)
{
  return vyRegReadStr(HKEY_LOCAL_MACHINE, APath, AName);
}

bool KeyExists(const String& APath)
{
  return vyRegKeyExists(HKEY_LOCAL_MACHINE, APath);
}

// A key that cannot be opened counts as a missing value. The null handle then skips the value
// check but still goes through vyRegClose.
bool ValueExists(const String& APath, const String& AName)
{
  HKEY key = vyRegOpenRead(HKEY_LOCAL_MACHINE, APath);
  bool exists = key && vyRegValueExists(key, AName);
  vyRegClose(key);
  return exists;
}

class FileTypeRegistrar : public testing::Test
{
protected:
  // Cleaning up front as well keeps keys left by an aborted run from making the first Registered()
  // check true.
  void SetUp() override { CleanUp(); }
  void TearDown() override
  {
    CleanUp();
    EXPECT_FALSE(KeyExists(ClientPath));
  }
  static void CleanUp()
  {
    vyRegKeyDeleteWithSubKeys(HKEY_LOCAL_MACHINE, ClientPath);
    for (const TVYRFileTypeInfo& info : TestTypes)
    {
      vyRegKeyDeleteWithSubKeys(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + ProgID(info));
      // The extension is deleted in both spellings, because a type listed without a dot is written
      // under its name as it stands. For quvotstb that means both .quvotstb and quvotstb; for a
      // dotted entry the two paths are the same key.
      String ext = info.Ext[0] == L'.' ? info.Ext : L"." + info.Ext;
      vyRegKeyDeleteWithSubKeys(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + ext);
      vyRegKeyDeleteWithSubKeys(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + info.Ext);
    }
    // RegisteredApplications is shared with the other programs on the machine, so only the test's
    // own value goes and the key stays.
    HKEY key = vyRegOpenWrite(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications\\", false);
    vyRegDeleteValue(key, TestAppName);
    vyRegClose(key);
  }

  TTestRegistrar Registrar;
};

// Records what would be started instead of starting it.
struct TRecordingLauncher
{
  std::vector<TShellLaunch> Launches;
  // The lambda holds this and the launcher hook holds a pointer to this member, so the object must
  // stay where it was built until its destructor takes the hook out. Returning true reports a
  // successful start to the caller.
  TShellLauncher Launcher = [this](const TShellLaunch& ALaunch) {
    Launches.push_back(ALaunch);
    return true;
  };
  TRecordingLauncher() { ShellSetLauncher(&Launcher); }
  ~TRecordingLauncher() { ShellSetLauncher(nullptr); }
};

struct TVersionOverride
{
  TVYROSVersion Version;
  // The override is passed as a pointer to the member, so it lasts as long as this object does.
  // Version is filled in the initializer list, before the pointer is handed over.
  TVersionOverride(int32_t AMajor, int32_t AMinor, int32_t ABuild) : Version{AMajor, AMinor, ABuild}
  {
    vyOSSetVersionOverride(&Version);
  }
  ~TVersionOverride() { vyOSSetVersionOverride(nullptr); }
};
} // namespace

TEST(FileTypeInfo, ProgIDWithAndWithoutDot)
{
  // Both spellings must give one ID: the dot is dropped and the extension upper-cased, so .mp3 and
  // mp3 each end in MP3.
  for (const Char* ext : {L".mp3", L"mp3"})
    EXPECT_EQ(L"MyApp.AssocFile.MP3", (TVYRFileTypeInfo{ext, L"", L""}.GetProgID(L"MyApp")));
}

TEST_F(FileTypeRegistrar, AssociateKeepsTheOtherProgramAndUnassociateRestoresIt)
{
  const String ext = L"Software\\Classes\\.quvotsta";
  // Another program owns the extension first, which gives Associate something to back up under the
  // value QuvoRegistrarTest.Backup.
  ASSERT_TRUE(vyRegWriteDefaultStr(HKEY_LOCAL_MACHINE, ext, L"Other.Program"));
  HKEY classes = vyRegOpenWrite(HKEY_LOCAL_MACHINE, L"Software\\Classes\\", false);
  ASSERT_NE(nullptr, classes);
  // The choice works through the handle opened above, so classes is closed only after the last
  // call on it.
  TVYRFileTypeUserChoice choice{TestAppName, ProgID(TestTypes[0]), classes, L".quvotsta", L""};
  EXPECT_FALSE(choice.IsAssociated());
  choice.Associate();
  EXPECT_TRUE(choice.IsAssociated());
  EXPECT_EQ(ProgID(TestTypes[0]), ReadDefault(ext));
  EXPECT_EQ(L"Other.Program", ReadValue(ext, TestAppName + L".Backup"));
  // Already pointing at the application: the backup keeps the other program.
  choice.Associate();
  EXPECT_EQ(L"Other.Program", ReadValue(ext, TestAppName + L".Backup"));

  choice.Unassociate();
  EXPECT_EQ(L"Other.Program", ReadDefault(ext));
  EXPECT_FALSE(ValueExists(ext, TestAppName + L".Backup"));
  EXPECT_FALSE(choice.IsAssociated());
  vyRegClose(classes);
}

TEST_F(FileTypeRegistrar, RegisterWritesTheKeysAndUnregisterLeavesNone)
{
  // A library other than the application itself is passed, so the icon paths of the file types can
  // be told apart from those of the client key, which use AppFile.
  const String iconLibrary = ShellPathSystem32() + L"shell32.dll";
  EXPECT_FALSE(Registrar.Registered());
  Registrar.RegisterApplication(iconLibrary);
  EXPECT_TRUE(Registrar.Registered());
  EXPECT_EQ(iconLibrary, Registrar.IconLibrary());

  EXPECT_EQ(L"Quvo Test Player", ReadDefault(ClientPath));
  // DefaultIcon takes the path and index without quotes, while ApplicationIcon below has both
  // inside one pair of quotes.
  EXPECT_EQ(AppFile + L",0", ReadDefault(ClientPath + L"DefaultIcon"));
  EXPECT_EQ(L"\"" + AppFile + L"\"", ReadDefault(ClientPath + L"shell\\open\\command"));
  EXPECT_EQ(iconLibrary, ReadValue(ClientPath, L"IconLibrary"));
  HKEY install = vyRegOpenRead(HKEY_LOCAL_MACHINE, ClientPath + L"InstallInfo");
  EXPECT_EQ(1, vyRegReadInt(install, L"IconsVisible", 0));
  EXPECT_FALSE(vyRegValueExists(install, L"HideIconsCommand"));
  vyRegClose(install);
  const String capabilities = ClientPath + L"Capabilities\\";
  EXPECT_EQ(L"\"" + AppFile + L",0\"", ReadValue(capabilities, L"ApplicationIcon"));
  EXPECT_EQ(TestAppName, ReadValue(capabilities, L"ApplicationName"));
  EXPECT_EQ(L"A test player", ReadValue(capabilities, L"ApplicationDescription"));
  // The registered value is the path of the Capabilities key, including its closing backslash.
  EXPECT_EQ(capabilities, ReadValue(L"Software\\RegisteredApplications", TestAppName));

  // The icon numbers come from the default map: by extension, by type name, else 0.
  const int32_t icons[] = {3, 5, 0};
  // For .quvotsta the extension matches and gives 3. For quvotstb no extension matches, but its
  // type Playlist meets playlist without regard to case and gives 5. The last type has neither and
  // gets 0.
  for (size_t i = 0; i < TestTypes.size(); ++i)
  {
    const TVYRFileTypeInfo& info = TestTypes[i];
    const String key = L"Software\\Classes\\" + ProgID(info);
    EXPECT_EQ(ProgID(info), ReadValue(capabilities + L"FileAssociations", info.Ext));
    EXPECT_EQ(info.Description, ReadDefault(key));
    EXPECT_EQ(iconLibrary + L"," + IntToStr(icons[i]), ReadDefault(key + L"\\DefaultIcon"));
    EXPECT_EQ(L"Open", ReadDefault(key + L"\\shell\\open"));
    // The open command of a file type names the running executable, here the test program, whereas
    // the client's own command above uses AppFileName().
    EXPECT_EQ(L"\"" + vySelfExeName() + L"\" \"%1\"", ReadDefault(key + L"\\shell\\open\\command"));
    EXPECT_EQ(L"Player", ReadValue(key + L"\\shell\\open", L"MultiSelectModel"));
    EXPECT_FALSE(KeyExists(key + L"\\CLSID"));
  }

  Registrar.UnregisterApplication();
  EXPECT_FALSE(Registrar.Registered());
  EXPECT_FALSE(KeyExists(ClientPath));
  for (const TVYRFileTypeInfo& info : TestTypes)
    EXPECT_FALSE(KeyExists(L"Software\\Classes\\" + ProgID(info)));
  EXPECT_FALSE(ValueExists(L"Software\\RegisteredApplications", TestAppName));
}

TEST_F(FileTypeRegistrar, InstallerCommandsAndDefaultAssociations)
{
  // With an installer set, the commands to hide and show icons are written; the registration test
  // leaves it empty and expects no HideIconsCommand.
  Registrar.Installer = L"C:\\Program Files\\Quvo Test\\setup.exe";
  // No RegisterApplication call comes first: making the application the default also registers it.
  Registrar.SetAppAsDefault();
  EXPECT_TRUE(Registrar.Registered());
  EXPECT_EQ(L"\"C:\\Program Files\\Quvo Test\\setup.exe\" /REG=R0",
      ReadValue(ClientPath + L"InstallInfo", L"HideIconsCommand"));
  EXPECT_EQ(L"\"C:\\Program Files\\Quvo Test\\setup.exe\" /REG=R1",
      ReadValue(ClientPath + L"InstallInfo", L"ShowIconsCommand"));
  EXPECT_EQ(ProgID(TestTypes[1]), ReadDefault(L"Software\\Classes\\quvotstb"));
  EXPECT_EQ(ProgID(TestTypes[0]), ReadDefault(L"Software\\Classes\\.quvotsta"));

  Registrar.SetRegistered(false);
  // No other program had the extension before, so taking the association back leaves an empty
  // default.
  EXPECT_EQ(L"", ReadDefault(L"Software\\Classes\\.quvotsta"));
  EXPECT_FALSE(KeyExists(ClientPath));
}

TEST_F(FileTypeRegistrar, RegisteredFollowsTheStoredVersion)
{
  EXPECT_FALSE(Registrar.Registered()) << "no key";
  // Creating the key without a version value shows that the key's presence alone does not count as
  // registered.
  HKEY key = vyRegOpenCreate(HKEY_LOCAL_MACHINE, ClientPath + L"Capabilities");
  ASSERT_NE(nullptr, key);
  EXPECT_FALSE(Registrar.Registered()) << "no value";
  struct TCase
  {
    uint32_t Stored;
    bool Registered;
  };
  // With the current version 7, a stored 7 or an older 1 counts as registered, while 0 and the
  // newer 8 do not.
  for (const TCase& c : {TCase{0, false}, TCase{8, false}, TCase{7, true}, TCase{1, true}})
  {
    vyRegWriteInt(key, L"ApplicationVersion", c.Stored);
    EXPECT_EQ(c.Registered, Registrar.Registered()) << c.Stored;
  }
  vyRegClose(key);
}

TEST(FileTypeRegistrarUI, ChoosesByWindowsVersion)
{
  TTestRegistrar registrar;
  // The blank, the ampersand and the equals sign must be escaped in the settings address, giving
  // %20, %26 and %3D; left raw they could break up the query.
  registrar.Name = L"Quvo Test&x=1";
  const String control = ShellPathSystem32() + L"control.exe";
  struct TCase
  {
    TVYROSVersion Version;
    bool AdvancedUIOpens;
    int32_t AdvancedUICalls;
    String FileName;
    String Parameters;
  };
  // Builds 19045 and 19044 sit on either side of the switch from the settings page to the control
  // panel, and neither tries the advanced dialog. The 6.1 and 5.1 cases try it first, and the
  // control panel starts only when it fails to open.
  for (const TCase& c : std::vector<TCase>{
           {{10, 0, 19045}, false, 0, L"ms-settings:defaultapps?registeredAppMachine=Quvo%20Test%26x%3D1", L""},
           {{10, 0, 19044}, false, 0, control, L"/NAME Microsoft.DefaultPrograms /PAGE pageDefaultProgram"},
           {{6, 1, 7601}, false, 1, control, L"/NAME Microsoft.DefaultPrograms /PAGE pageDefaultProgram"},
           {{6, 1, 7601}, true, 1, L"", L""},
           {{5, 1, 2600}, false, 1, control, L"appwiz.cpl,,3"}})
  {
    TVersionOverride version(c.Version.Major, c.Version.Minor, c.Version.Build);
    TRecordingLauncher launcher;
    registrar.AdvancedUIOpens = c.AdvancedUIOpens;
    // One registrar serves all cases, so the count has to start again from zero each time.
    registrar.AdvancedUICalls = 0;
    registrar.ShowRegistrationUI();
    EXPECT_EQ(c.AdvancedUICalls, registrar.AdvancedUICalls) << c.Version.Major << "." << c.Version.Build;
    if (c.FileName.empty())
      EXPECT_TRUE(launcher.Launches.empty());
    else
    {
      // This must be an ASSERT, since the lines after it read the first launch and would index an
      // empty vector.
      ASSERT_EQ(1u, launcher.Launches.size());
      EXPECT_EQ(TShellLaunchKind::Open, launcher.Launches[0].Kind);
      EXPECT_EQ(c.FileName, launcher.Launches[0].FileName);
      EXPECT_EQ(c.Parameters, launcher.Launches[0].Parameters);
    }
  }
}

TEST(FileTypeIconLibrary, MapFromTheDefaultText)
{
  TTestRegistrar registrar;
  // The folder does not exist, so the entries come from the default map text while FileName keeps
  // the path asked for. The caller owns the library and the guard frees it.
  TFreeGuard<TVYRFileTypeIconLibrary> library(registrar.LoadIconLibrary(L"C:\\no such folder\\icons.dll"));
  EXPECT_EQ(L"Me", library->Author);
  EXPECT_EQ(L"Icons", library->Name);
  EXPECT_EQ(L"C:\\no such folder\\icons.dll", library->FileName);
  ASSERT_EQ(2, library->Count());
  int32_t id = -1;
  // The extension .X finds the pattern *.x, so case is ignored and the empty type does not get in
  // the way.
  EXPECT_TRUE(library->Find(L".X", L"", id));
  EXPECT_EQ(3, id);
  EXPECT_TRUE(library->Find(L".none", L"PLAYLIST", id));
  EXPECT_EQ(5, id);
  // A miss also writes the output: id held 5 from the search before and must now be 0.
  EXPECT_FALSE(library->Find(L".none", L"none", id));
  EXPECT_EQ(0, id);
  ExpectRaises<Exception>([&] { library->Items(2); }, L"List index out of bounds (2)");
  // Clear drops the entries but leaves the descriptive fields, so Author is still there.
  library->Clear();
  EXPECT_EQ(0, library->Count());
  EXPECT_EQ(L"Me", library->Author);
}
