/*
 * Checks the language-file module in four groups: text lookups and macros, loading of .lng files,
 * the broadcast after a load, and the translation of component trees. A test writes small .lng
 * files into a temporary folder, loads one through LangFile(), and then reads texts back or
 * applies them to components. LangFile(), LangFilePath, DefaultCodePage and the forms callback are
 * process-wide, so TLangFolder must be created before a test touches them and puts them back at
 * its end. The listener and component classes ahead of the tests are small doubles that log calls
 * or publish a Caption, a Hint or an Action.
 */
#include "TestUtils.h"
#include "System.Actions.h"
#include "ByteBuilders.h"
#include "FileTestFolder.h"
#include "System.Classes.Strings.h"
#include "VYR.MUI.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"
#include "Vcl.Graphics.h"
#include "Vcl.Menus.h"

#include <string>
#include <vector>

namespace
{
// A language folder of the test's own: LangFilePath points at it, the current language file
// starts empty, and everything the language files change is put back afterwards.
class TLangFolder
{
public:
  // The old values are taken in the initializer list because the body overwrites LangFilePath, and
  // later loads overwrite DefaultCodePage.
  TLangFolder() : FOldPath(LangFilePath), FOldCodePage(DefaultCodePage)
  {
    LangFilePath = FFolder.Path();
    // Drops the file an earlier test may have loaded, so that lookups give their defaults until
    // the test loads something.
    LangSetFileClass(nullptr);
  }
  // FFolder is destroyed only after this body has run, so LangFilePath is turned away from the
  // temporary folder while the folder still exists.
  ~TLangFolder()
  {
    LangSetFileClass(nullptr);
    LangFilePath = FOldPath;
    // A load changes the code page even when the file names none: it then becomes 0, as the code
    // page test shows. Without this line the change would leak into later tests.
    DefaultCodePage = FOldCodePage;
    // Zero removes the override, and the user's Windows interface language counts again.
    vyLangSetUserUILanguageOverride(0);
    // A callback left behind would run on the next load in another test, and the one set in the
    // listener test writes through FormsLog, which is null by then.
    vyLangNotifyFormsSet(nullptr);
  }

  // Lines joined by CR LF, as 7-bit text.
  void Write(const String& AName, std::initializer_list<const char*> ALines)
  {
    // Writing a name a second time replaces the content, which the code page test relies on when
    // it reuses Test.lng for its cases.
    std::string text;
    for (const char* line : ALines)
      text.append(line).append("\r\n");
    TFileTestFolder::WriteFile(FFolder / AName, TBytes(text.begin(), text.end()));
  }
  String operator/(const String& AName) const { return FFolder / AName; }

private:
  // Declared first, so it is constructed before the other members and destroyed after them.
  TFileTestFolder FFolder;
  String FOldPath;
  int32_t FOldCodePage;
};

// -- Listeners that write what they hear into one log ------------------------------------------

using TLog = std::vector<std::string>;

// Common part of the three listeners. FLog is borrowed, so the log has to live as long as a
// listener can still be called. The name tells the listeners apart in the shared log.
class TLogListener : public TVYRInterfacedObject
{
  VYR_CLASS(TLogListener, TVYRInterfacedObject)
public:
  TLogListener(TLog* ALog, const char* AName) : FLog(ALog), FName(AName) {}

protected:
  // Joins the listener's name and the digit of the called method: listener "b" hearing
  // LangChanged2 logs "b2".
  void Hear(const char* AWhat) { FLog->push_back(FName + AWhat); }

private:
  TLog* FLog;
  std::string FName;
};
VYR_IMPLEMENT_CLASS(TLogListener, TVYRInterfacedObject)

class TLogListener1 : public TLogListener, public IVYRLocalizationListener
{
  VYR_CLASS(TLogListener1, TLogListener)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizationListener)
  VYR_INTERFACES_END
public:
  using TLogListener::TLogListener;
  void STDMETHODCALLTYPE LangChanged() override { Hear("1"); }
};
VYR_IMPLEMENT_CLASS(TLogListener1, TLogListener)

class TLogListener2 : public TLogListener, public IVYRLocalizationListener2
{
  // Both interfaces are listed, so the object answers a query for either one. One load therefore
  // reaches it twice, as "b2" in the early round and "b1" in the late one.
  VYR_CLASS(TLogListener2, TLogListener)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizationListener2)
  VYR_INTERFACE(IVYRLocalizationListener)
  VYR_INTERFACES_END
public:
  using TLogListener::TLogListener;
  void STDMETHODCALLTYPE LangChanged() override { Hear("1"); }
  void STDMETHODCALLTYPE LangChanged2() override { Hear("2"); }
};
VYR_IMPLEMENT_CLASS(TLogListener2, TLogListener)

class TLogListener3 : public TLogListener, public IVYRLocalizationListener3
{
  // The same arrangement as TLogListener2 with the third interface: a load logs "c3" early and
  // "c1" late.
  VYR_CLASS(TLogListener3, TLogListener)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizationListener3)
  VYR_INTERFACE(IVYRLocalizationListener)
  VYR_INTERFACES_END
public:
  using TLogListener::TLogListener;
  void STDMETHODCALLTYPE LangChanged() override { Hear("1"); }
  void STDMETHODCALLTYPE LangChanged3() override { Hear("3"); }
};
VYR_IMPLEMENT_CLASS(TLogListener3, TLogListener)

TLog* FormsLog = nullptr;

// A language file class of a host.
class THostLocalization : public TVYRLocalization
{
  // Adds nothing to its base class; the tests only need a distinct class to hand to
  // LangSetFileClass and recognise afterwards.
  VYR_CLASS(THostLocalization, TVYRLocalization)
public:
  using TVYRLocalization::TVYRLocalization;
};
// LangSetFileClass receives only a class reference, so the class is registered with a factory
// through which an instance can be made.
VYR_IMPLEMENT_CLASS_F(THostLocalization, TVYRLocalization, &PlainFactory<THostLocalization>)

// -- Components with published texts -------------------------------------------------------------

class TLangControl : public TComponent
{
  // Stand-alone component whose texts are plain fields behind published properties. LangApplyTo
  // knows nothing of this type and can reach the texts only by property name.
  VYR_CLASS(TLangControl, TComponent)
public:
  TLangControl(TComponent* AOwner, const String& AName, const String& ACaption, const String& AHint = String())
      : TComponent(AOwner), FCaption(ACaption), FHint(AHint)
  {
    // An empty name is allowed and used on purpose: the tests need unnamed components, which have
    // no key of their own.
    SetName(AName);
  }
  String FCaption;
  String FHint;
  // Not owned. Any component will do as the value; a non-null link is enough for LangApplyTo to
  // leave the caption and hint alone.
  TComponent* FAction = nullptr;

  VYR_PUBLISHED_INLINE_BEGIN(TLangControl)
    VYR_PROPERTY_FIELD(Caption, FCaption),
    VYR_PROPERTY_FIELD(Hint, FHint),
    VYR_PROPERTY_FIELD(Action, FAction),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TLangControl, TComponent)

// A component with a caption only.
class TLangLabel : public TComponent
{
  // Has no Hint property, so a "Label.h" key in the language file finds nothing to set and must be
  // passed over without an error.
  VYR_CLASS(TLangLabel, TComponent)
public:
  TLangLabel(TComponent* AOwner, const String& AName) : TComponent(AOwner) { SetName(AName); }
  String FCaption;

  VYR_PUBLISHED_INLINE_BEGIN(TLangLabel)
    VYR_PROPERTY_FIELD(Caption, FCaption),
  VYR_PUBLISHED_INLINE_END
};
VYR_IMPLEMENT_CLASS(TLangLabel, TComponent)

// Translates itself: records the call.
class TSelfLocalizing : public TLangControl, public IVYRLocalizableComponent
{
  // Inherits a caption that can be translated as well, so a test can tell that Localize is called
  // in addition to the normal translation of the component itself.
  VYR_CLASS(TSelfLocalizing, TLangControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizableComponent)
  VYR_INTERFACES_END
public:
  using TLangControl::TLangControl;
  std::vector<String> Calls;
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override
  {
    // Section and name are joined into one string, so a single comparison such as "Dialog/Self"
    // checks both arguments.
    Calls.push_back(ASection + L"/" + AName);
  }
};
VYR_IMPLEMENT_CLASS(TSelfLocalizing, TLangControl)

// A localization root that names its own section.
class TLangRoot : public TComponent, public IVYRLocalizableComponentRoot
{
  VYR_CLASS(TLangRoot, TComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRLocalizableComponentRoot)
  VYR_INTERFACES_END
public:
  TLangRoot(TComponent* AOwner, const String& AName) : TComponent(AOwner) { SetName(AName); }
  // Differs from the plain name on purpose: for "Main" it gives "RootMain", so a path shows
  // whether this method or the component name was used.
  String STDMETHODCALLTYPE GetLangSection() override { return L"Root" + Name(); }
};
VYR_IMPLEMENT_CLASS(TLangRoot, TComponent)
} // namespace

// The class library's menu item, as far as the language files see it.
namespace MenuFixture
{
// The namespace keeps this class apart from the TMenuItem of Vcl.Menus.h, which a later test uses
// under the same name. It differs from TLangControl in its class name alone, and that is enough
// for a caption of "-" to be kept as a separator.
class TMenuItem : public TLangControl
{
  VYR_CLASS(TMenuItem, TLangControl)
public:
  using TLangControl::TLangControl;
};
VYR_IMPLEMENT_CLASS(TMenuItem, TLangControl)
} // namespace MenuFixture

// ---------------------------------------------------------------------------------------------
// Texts

TEST(LangTexts, PartsAndSubSections)
{
  struct TCase
  {
    const wchar_t* Text;
    int32_t Part;
    const wchar_t* Expected;
  };
  // Parts count from zero and an empty part still counts: in "Open||Close" part 1 is empty and
  // part 2 is "Close". An index past the end gives an empty text, not an error.
  const TCase cases[] = {
      {L"Open|Save|Close", 0, L"Open"},
      {L"Open|Save|Close", 1, L"Save"},
      {L"Open|Save|Close", 2, L"Close"},
      {L"Open|Save|Close", 3, L""},
      {L"Open|Save|Close", 7, L""},
      {L"Open||Close", 1, L""},
      {L"Open||Close", 2, L"Close"},
      {L"Single", 0, L"Single"},
      {L"Single", 1, L""},
      {L"", 0, L""},
      {L"Open|", 1, L""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(LangExtractPart(c.Text, c.Part))) << U8(c.Text) << " part " << c.Part;

  // The dot is written only when there is a second part, so an empty one leaves "Main" without a
  // trailing dot.
  EXPECT_EQ("Main.Button", U8(LangSubSection(L"Main", L"Button")));
  EXPECT_EQ("Main", U8(LangSubSection(L"Main", L"")));
}

TEST(LangTexts, MessagesMacrosAndLineBreaksOfTheLoadedFile)
{
  TLangFolder folder;
  // The doubled backslash is C++ escaping: the file holds a backslash and the letter n, which the
  // lookup turns into CR LF.
  folder.Write(L"English.lng", {"[File]", "LangId=1033", "[MSG]", "5=Open|Save|Close", "6=a\\nb\\n", "[Main]",
      "Cancel=Cancel", "[Units]", "KB=KB"});
  // Nothing loaded yet: every lookup gives its default.
  EXPECT_EQ("", U8(LangGetMsg(5)));
  EXPECT_EQ("dflt", U8(LangGet(L"Main", L"Cancel", L"dflt")));
  // The macro vanishes up to and including its semicolon while the blanks on both sides stay,
  // hence two spaces between x and y.
  EXPECT_EQ("x  y", U8(LangExpandMacros(L"x @Lng:Cancel; y", L"Main")));

  LangFile()->LoadFromFile(L"English.lng");
  EXPECT_EQ("Open", U8(LangGetMsgPart(5, 0)));
  EXPECT_EQ("Close", U8(LangGetMsgPart(5, 2)));
  // Message 5 has parts 0 to 2, so part 3 is empty, just as with LangExtractPart.
  EXPECT_EQ("", U8(LangGetMsgPart(5, 3)));
  EXPECT_EQ("", U8(LangGetMsg(99)));
  // "\n" in a value is a line break.
  EXPECT_EQ("a\r\nb\r\n", U8(LangGetMsg(6)));

  struct TCase
  {
    const wchar_t* Text;
    const wchar_t* Expected;
  };
  // A key without a section is looked up in the section passed by the caller, here "Main", while
  // "Units\KB" names its own. A semicolon outside a macro is ordinary text.
  const TCase cases[] = {
      {L"Size in @Lng:Units\\KB;", L"Size in KB"},
      {L"@Lng:Cancel;", L"Cancel"},
      {L"[@Lng:Cancel;|@Lng:Units\\KB;]", L"[Cancel|KB]"},
      {L"no macro; here", L"no macro; here"},
      // No ";" after the macro: the text stays as it is.
      {L"x @Lng:Cancel", L"x @Lng:Cancel"},
      // Unknown keys give empty texts; a later unfinished macro is kept.
      {L"@Lng:Missing;-@Lng:Cancel;-@Lng:Units\\KB", L"-Cancel-@Lng:Units\\KB"},
      {L"@Lng:;", L""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(c.Expected), U8(LangExpandMacros(c.Text, L"Main"))) << U8(c.Text);
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST(LangFiles, TranslationsFallBackToEnglish)
{
  TLangFolder folder;
  // Message 12 and the section [Only] exist in this file alone, so finding them after another load
  // proves that they came from the fallback.
  folder.Write(L"English.lng", {"[File]", "Name=English", "[MSG]", "12=Twelve", "13=Thirteen", "[Only]", "Key=Value"});
  folder.Write(L"German.lng", {"[File]", "Name=Deutsch", "LangId=1031", "[MSG]", "13=Dreizehn"});
  folder.Write(L"Russian.lng", {"[File]", "LangId=1049", "[MSG]", "13=Trinadtsat"});

  LangFile()->LoadFromFile(L"German.lng");
  // German.lng has no message 12, so the English text shows through. Message 13 and the name are
  // in both files, and there the German values win.
  EXPECT_EQ("Twelve", U8(LangGetMsg(12)));
  EXPECT_EQ("Dreizehn", U8(LangGetMsg(13)));
  EXPECT_EQ("Value", U8(LangGet(L"Only", L"Key", L"")));
  EXPECT_EQ("Deutsch", U8(LangGet(L"File", L"Name", L"")));
  EXPECT_EQ(1031, LangFile()->GetLangID());
  EXPECT_EQ("German.lng", U8(LangFile()->GetShortFileName()));

  // Russian is complete by itself; nothing of German stays either.
  LangFile()->LoadFromFile(L"Russian.lng");
  // The English file lies in the same folder and has message 12, yet the lookup is empty: the
  // fallback is not applied to the Russian file.
  EXPECT_EQ("", U8(LangGetMsg(12)));
  EXPECT_EQ("Trinadtsat", U8(LangGetMsg(13)));
  EXPECT_FALSE(LangFile()->ExistsSection(L"Only"));
}

TEST(LangFiles, FullNamesFromTheListLoadAsTheyAre)
{
  TLangFolder folder;
  // Written out of order, together with a file of another extension and a directory whose name
  // ends in .lng. Neither of those two may show up in the list.
  folder.Write(L"Lang10.lng", {"[File]", "LangId=10"});
  folder.Write(L"Lang2.lng", {"[File]", "LangId=2"});
  folder.Write(L"English.lng", {"[File]", "LangId=1033"});
  folder.Write(L"Readme.txt", {"[File]", "LangId=3"});
  CreateDirectoryW((folder / L"Old.lng").c_str(), nullptr);

  TFreeGuard<TVYRStringList> files(New<TVYRStringList>());
  // An entry from before the call, to prove that LangGetFiles replaces the list's content and does
  // not append to it.
  files->Add(L"left over");
  LangGetFiles(files.Get());
  // Stops the test here on a wrong count, since the lines below index the list.
  ASSERT_EQ(3, files->Count());
  EXPECT_EQ(U8(folder / L"English.lng"), U8(files->GetString(0)));
  // Digits are compared as numbers: a plain text sort would put Lang10 before Lang2.
  EXPECT_EQ(U8(folder / L"Lang2.lng"), U8(files->GetString(1)));
  EXPECT_EQ(U8(folder / L"Lang10.lng"), U8(files->GetString(2)));

  // A full name is not put below the language folder a second time.
  LangFile()->LoadFromFile(files->GetString(2));
  EXPECT_EQ(10, LangFile()->GetLangID());
  EXPECT_EQ(U8(folder / L"Lang10.lng"), U8(LangFile()->FileName()));
  // A UNC name is taken as it is too (here it names no file).
  LangFile()->LoadFromFile(L"\\\\nowhere\\share\\Lang2.lng");
  // The name is kept although nothing could be read, and the content of Lang10.lng loaded before
  // is gone.
  EXPECT_EQ("\\\\nowhere\\share\\Lang2.lng", U8(LangFile()->FileName()));
  EXPECT_TRUE(LangFile()->IsEmpty());
  // A plain name is found in the folder.
  LangFile()->LoadFromFile(L"Lang2.lng");
  EXPECT_EQ(2, LangFile()->GetLangID());
}

TEST(LangFiles, CodePageOfTheFileIsTakenOnlyWhenTheSystemHasIt)
{
  TLangFolder folder;
  struct TCase
  {
    const char* Line;
    int32_t Expected;
  };
  const TCase cases[] = {
      {"ANSICP=1251", 1251},
      {"ANSICP=1252", 1252},
      // No such code page: every 8-bit conversion would fail with it.
      {"ANSICP=54321", 0},
      {"ANSICP=-1", 0},
      {"ANSICP=x", 0},
      {"Other=1", 0},
  };
  for (const TCase& c : cases)
  {
    folder.Write(L"Test.lng", {"[File]", c.Line});
    // A value that none of the cases expects, so a result of 0 shows that the load has set it and
    // not merely left it alone.
    DefaultCodePage = 866;
    LangFile()->LoadFromFile(L"Test.lng");
    EXPECT_EQ(c.Expected, DefaultCodePage) << c.Line;
  }
  // The code page is converted with: 0xE0 is Cyrillic a in 1251.
  folder.Write(L"Test.lng", {"[File]", "ANSICP=1251"});
  LangFile()->LoadFromFile(L"Test.lng");
  // With -1 as the code page the conversion goes by DefaultCodePage, which the load has just set
  // to 1251.
  EXPECT_EQ(String(1, wchar_t(0x0430)), vyStringFromAnsiString(AnsiString(1, char(0xE0)), -1));
}

TEST(LangFiles, DefaultFileFollowsTheUserInterfaceLanguage)
{
  TLangFolder folder;
  folder.Write(L"German.lng", {"[File]", "LangId=1031"});
  folder.Write(L"Swiss.lng", {"[File]", "LangId=2055"});
  folder.Write(L"English.lng", {"[File]", "LangId=1033"});

  // 2055 is 0x0807 and 1031 is 0x0407. Both files match in the low byte, and the exact match,
  // Swiss.lng, has to win.
  vyLangSetUserUILanguageOverride(2055);
  EXPECT_EQ(2055, vyLangUserUILanguage());
  EXPECT_EQ("Swiss.lng", U8(LangGetDefaultFile()));
  // The next call already answers differently, so the folder's present content decides and not an
  // earlier result.
  DeleteFileW((folder / L"Swiss.lng").c_str());
  // Only the same primary language (low byte 7) is left.
  EXPECT_EQ("German.lng", U8(LangGetDefaultFile()));
  // 1049 is 0x0419, and its low byte 0x19 matches neither German (0x07) nor English (0x09). The
  // answer is empty; English is not chosen as a substitute.
  vyLangSetUserUILanguageOverride(1049);
  EXPECT_EQ("", U8(LangGetDefaultFile()));
  vyLangSetUserUILanguageOverride(0);
  EXPECT_EQ(GetUserDefaultUILanguage(), vyLangUserUILanguage());
}

TEST(LangFiles, DescriptionAndFlagIcon)
{
  TLangFolder folder;
  // One 16 x 16 32-bit image.
  std::string image = LE32(40) + LE32(16) + LE32(32) + LE16(1) + LE16(32) + std::string(24, '\0');
  // The 256 opaque pixels take 1024 bytes. The header above gives a height of 32 because an icon's
  // bitmap header counts the colour rows and the mask rows together.
  for (int i = 0; i < 16 * 16; ++i)
    image += LE32(0xFF0000FF);
  // The mask has one bit per pixel: 16 bits make 2 bytes a row, padded to 4, so 16 rows take 64
  // bytes.
  image += std::string(16 * 4, '\0');
  // The directory header has 6 bytes and its single entry 16, so the image starts at offset 22,
  // the last number of the entry. The size must be that of the finished image, which is why it is
  // built first.
  const std::string ico = LE16(0) + LE16(1) + LE16(1) + std::string{16, 16, 0, 0} + LE16(1) + LE16(32) +
      LE32(static_cast<uint32_t>(image.size())) + LE32(22) + image;
  // The icon is binary, so it is stored as hex digits to fit on one line of the language file.
  const std::string iconLine = "Icon=" + U8(TVYRHexcode::Encode(ico.data(), static_cast<int32_t>(ico.size())));
  folder.Write(L"Flag.lng", {"[File]", "Author=Someone", "LangId=1031", "Name=Deutsch", "VersionId=7", iconLine.c_str()});
  folder.Write(L"Plain.lng", {"[File]", "Name=Plain"});
  // These digits make only four bytes, fewer than the six of an icon directory header, so loading
  // the icon has to fail.
  folder.Write(L"Broken.lng", {"[File]", "Name=Broken", "Icon=00000100"});

  TFreeGuard<TIcon> icon(New<TIcon>());
  TVYRLocalizationInfo info;
  EXPECT_TRUE(LangGetInfo(folder / L"Flag.lng", info, icon.Get()));
  EXPECT_EQ("Someone", U8(info.Author));
  EXPECT_EQ(1031, info.LangId);
  EXPECT_EQ("Deutsch", U8(info.Name));
  EXPECT_EQ(7, info.VersionId);
  EXPECT_FALSE(icon->Empty());
  EXPECT_EQ(16, icon->Width());

  // No icon, and an icon that does not load: the icon is cleared.
  for (const wchar_t* name : {L"Plain.lng", L"Broken.lng"})
  {
    // The icon is filled with a valid image first; otherwise Empty() would hold even if
    // LangGetInfo never touched it.
    TFreeGuard<TIcon> other(New<TIcon>());
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    stream->WriteBuffer(ico.data(), static_cast<int64_t>(ico.size()));
    // Writing leaves the position at the end, from where the icon would find nothing to read.
    stream->SetPosition(0);
    other->LoadFromStream(stream.Get());
    EXPECT_TRUE(LangGetInfo(folder / name, info, other.Get())) << U8(name);
    EXPECT_TRUE(other->Empty()) << U8(name);
    // The record still held 1031 from Flag.lng, so 0 shows that fields missing in the file are
    // reset.
    EXPECT_EQ(0, info.LangId);
  }

  // A file that cannot be read answers true with an empty description.
  info = TVYRLocalizationInfo{L"x", 5, L"y", 6};
  EXPECT_TRUE(LangGetInfo(folder / L"Missing.lng", info));
  EXPECT_EQ("", U8(info.Name));
  EXPECT_EQ(0, info.LangId);
  EXPECT_EQ(0, info.VersionId);
}

TEST(LangFiles, LinksFillOnlyWhatTheLanguageLacks)
{
  TLangFolder folder;
  folder.Write(L"German.lng", {"[Common]", "Save=Speichern", "[Main]", "Cancel=Abbrechen", "Existing=Vorhanden"});
  LangFile()->LoadFromFile(L"German.lng");
  TFreeGuard<TVYRIniFile> links(New<TVYRIniFile>());
  // "@Common>Save" names a section and a key, while "@Cancel" has no section and is looked up in
  // the section the link stands in, here [Main].
  links->LoadFromString(L"[Main]\r\nSave=@Common>Save\r\nClose=@Cancel\r\nOpen=@Nowhere\r\nExisting=@Common>Save\r\n"
                        L"[New]\r\nStore=@Common>Save\r\n");
  LangFile()->ExpandLinks(links.Get());
  struct TCase
  {
    const wchar_t* Section;
    const wchar_t* Key;
    const char* Expected;
  };
  // "Existing" keeps its own text although a link offers another. "Open" points at a missing key
  // and ends up empty, not "absent", and [New] did not exist before the links were expanded.
  const TCase cases[] = {
      {L"Main", L"Save", "Speichern"},
      {L"Main", L"Close", "Abbrechen"},
      {L"Main", L"Open", ""},
      {L"Main", L"Existing", "Vorhanden"},
      {L"New", L"Store", "Speichern"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, U8(LangGet(c.Section, c.Key, L"absent"))) << U8(c.Section) << "." << U8(c.Key);
}

// ---------------------------------------------------------------------------------------------
// Broadcast and the file class

TEST(LangBroadcast, ListenersHearEachLoadInTheirOrder)
{
  TLangFolder folder;
  folder.Write(L"English.lng", {"[MSG]", "1=One"});
  TLog log;
  FormsLog = &log;
  // The callback captures nothing, so it reaches the log through the global FormsLog, which has to
  // be set first.
  vyLangNotifyFormsSet([] { FormsLog->push_back("forms"); });
  TComPtr<IUnknown> l1(static_cast<IVYRLocalizationListener*>(New<TLogListener1>(&log, "a")));
  TComPtr<IUnknown> l2(static_cast<IVYRLocalizationListener2*>(New<TLogListener2>(&log, "b")));
  TComPtr<IUnknown> l3(static_cast<IVYRLocalizationListener3*>(New<TLogListener3>(&log, "c")));
  for (IUnknown* listener : {l1.Get(), l2.Get(), l3.Get()})
    TVYRLocalization::ListenerAdd(listener);

  LangFile()->LoadFromFile(L"English.lng");
  // Listeners are added in the order a, b, c, but the rounds matter more: LangChanged2, then
  // LangChanged3, then the forms callback, and last LangChanged for all three in the order they
  // were added.
  EXPECT_EQ((TLog{"b2", "c3", "forms", "a1", "b1", "c1"}), log);

  // A file that cannot be opened tells nobody.
  log.clear();
  LangFile()->LoadFromFile(L"Missing.lng");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(LangFile()->IsEmpty());

  // Removal takes the same pointer that was added, and it ends both of b's calls, "b2" and "b1".
  TVYRLocalization::ListenerRemove(l2.Get());
  LangFile()->LoadFromFile(L"English.lng");
  EXPECT_EQ((TLog{"c3", "forms", "a1", "c1"}), log);

  // A new file class drops the file with its listeners.
  log.clear();
  LangSetFileClass(THostLocalization::StaticClass());
  EXPECT_TRUE(LangFile()->InheritsFrom(THostLocalization::StaticClass()));
  LangFile()->LoadFromFile(L"English.lng");
  // The forms callback does not belong to the dropped file object, so it still runs while a and c
  // are no longer heard.
  EXPECT_EQ((TLog{"forms"}), log);
  EXPECT_EQ("One", U8(LangGetMsg(1)));
  // A class that is not derived from the language file class is refused, and the refusal leaves
  // the current file in place, as the next check shows.
  ExpectRaises<EInvalidArgument>([] { LangSetFileClass(TVYRIniFile::StaticClass()); }, L"TVYRIniFile is no language file class");
  EXPECT_TRUE(LangFile()->InheritsFrom(THostLocalization::StaticClass()));
  // The log is a local variable and is about to go out of scope.
  FormsLog = nullptr;
}

namespace
{
// The windows that message 1125 was sent to (a thread hook sees what is sent, not what is
// performed on a control).
std::vector<HWND>* SentTo = nullptr;
LRESULT CALLBACK RecordSent(int ACode, WPARAM AWParam, LPARAM ALParam)
{
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(ALParam);
  // ALParam points to a CWPSTRUCT only when the code is HC_ACTION, so that test stands first and
  // guards the read of the message.
  if (ACode == HC_ACTION && SentTo && message->message == vyLangChangedMessage)
    SentTo->push_back(message->hwnd);
  return CallNextHookEx(nullptr, ACode, AWParam, ALParam);
}
} // namespace

TEST(LangBroadcast, FormsHearTheMessageMainFormFirst)
{
  TLangFolder folder;
  folder.Write(L"English.lng", {"[MSG]", "1=One"});
  std::vector<std::string> heard;
  // Puts a recorder in front of the form's window procedure. It notes the message only when both
  // parameters are zero, and it holds "heard" by reference, so the vector must outlive the forms.
  auto record = [&](TForm* AForm, const char* AName) {
    TWndMethod old = AForm->WindowProc();
    AForm->SetWindowProc([&heard, old, AName](TMessage& AMessage) {
      if (AMessage.Msg == vyLangChangedMessage && AMessage.WParam == 0 && AMessage.LParam == 0)
        heard.push_back(AName);
      // Passes everything on, since the form still needs its own handling for all its messages,
      // such as those sent while its window is created.
      old(AMessage);
    });
  };
  // Created before "main", so creation order cannot be the reason why "main" hears the message
  // first.
  TForm* first = New<TForm>(nullptr, 0);
  TForm* main = New<TForm>(nullptr, 0);
  record(first, "first");
  record(main, "main");
  TCustomForm* oldMain = Application->MainForm();
  Application->SetMainForm(main);
  std::vector<HWND> sent;
  SentTo = &sent;
  // Limited to the current thread, where the forms live and the message is sent.
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &RecordSent, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  LangFile()->LoadFromFile(L"English.lng");
  UnhookWindowsHookEx(hook);
  SentTo = nullptr;
  // Done before the forms are freed, so that Application is not left with a pointer to a deleted
  // form.
  Application->SetMainForm(oldMain);
  // The main form, then the screen's list in its order (the main form a second time).
  std::vector<std::string> expected = {"main"};
  // Screen may list forms of other tests, so only these two are taken. The order is read from
  // Screen and not assumed.
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    if (Screen->Forms(i) == first || Screen->Forms(i) == main)
      expected.push_back(Screen->Forms(i) == main ? "main" : "first");
  // One entry for the main form in front and one for each form in the list: without this count, a
  // form missing from Screen would go unnoticed.
  EXPECT_EQ(3u, expected.size());
  EXPECT_EQ(expected, heard);
  // Sent to the forms' windows, so whatever hooks a window hears it too.
  std::vector<HWND> windows;
  for (const std::string& name : heard)
    windows.push_back(name == "main" ? main->Handle() : first->Handle());
  std::vector<HWND> ours;
  // Windows other than these two are dropped before comparing; the order and the double entry of
  // the main form must still match.
  for (HWND window : sent)
    if (window == main->Handle() || window == first->Handle())
      ours.push_back(window);
  EXPECT_EQ(windows, ours);
  main->Free();
  first->Free();
}

TEST(LangBroadcast, StartUpPointsAtTheProgramsLangsFolder)
{
  // Must come before TLangFolder, which redirects LangFilePath. It also depends on earlier tests
  // having restored the path.
  EXPECT_EQ(U8(vySelfPath() + L"Langs\\"), U8(LangFilePath));
  // The constructor with a name loads it from there.
  TLangFolder folder;
  folder.Write(L"English.lng", {"[File]", "LangId=1033"});
  // A separate object beside the one behind LangFile(), so the test frees it itself.
  TFreeGuard<TVYRLocalization> file(New<TVYRLocalization>(L"English.lng", false));
  EXPECT_EQ(1033, file->GetLangID());
}

// ---------------------------------------------------------------------------------------------
// Component trees

TEST(LangApply, CaptionsAndHintsFromTheRootsSection)
{
  TLangFolder folder;
  // Owns the components created below, directly or through one another, so freeing it frees them
  // all.
  TFreeGuard<TComponent> form(New<TLangControl>(nullptr, L"Form", L"form", L"form hint"));
  auto* ok = New<TLangControl>(form.Get(), L"OkButton", L"ok", L"ok hint");
  auto* panel = New<TLangControl>(form.Get(), L"Panel", L"panel", L"panel hint");
  auto* inner = New<TLangControl>(panel, L"Inner", L"inner", L"inner hint");
  auto* unnamed = New<TLangControl>(panel, L"", L"unnamed", L"unnamed hint");
  auto* label = New<TLangLabel>(form.Get(), L"Label");
  auto* linked = New<TLangControl>(form.Get(), L"Linked", L"linked", L"linked hint");
  // The label serves as the action here; what kind of component is linked does not matter.
  linked->FAction = label;
  auto* line = New<MenuFixture::TMenuItem>(form.Get(), L"Line", L"-", L"");
  auto* item = New<MenuFixture::TMenuItem>(form.Get(), L"Item", L"item", L"");
  auto* self = New<TSelfLocalizing>(form.Get(), L"Self", L"self", L"self hint");
  auto* selfChild = New<TLangControl>(self, L"SelfChild", L"self child", L"");

  // A component's name is the key of its caption, and the name with ".h" that of its hint. Several
  // keys are traps that must have no effect: "=Unnamed" for the component without a name,
  // "Label.h", "Linked", "Line" and "SelfChild".
  folder.Write(L"English.lng", {"[Dialog]", "Form=Title", "OkButton=OK", "Panel.h=Panel hint", "Inner=Inner\\ntext",
      "Inner.h=", "=Unnamed", "Label=Label text", "Label.h=No hint property", "Linked=Linked text", "Line=Not a line",
      "Item=Open", "Self=Self text", "SelfChild=Self child text"});

  // An empty language file changes nothing.
  LangApplyTo(L"Dialog", form.Get());
  EXPECT_EQ("ok", U8(ok->FCaption));

  LangFile()->LoadFromFile(L"English.lng");
  LangApplyTo(L"Dialog", form.Get());
  auto* root = static_cast<TLangControl*>(form.Get());
  EXPECT_EQ("Title", U8(root->FCaption));
  // The root is translated like its children, but there is no "Form.h" key, so its hint stays.
  EXPECT_EQ("form hint", U8(root->FHint));
  // The caption is set, the hint without its key stays.
  EXPECT_EQ("OK", U8(ok->FCaption));
  EXPECT_EQ("ok hint", U8(ok->FHint));
  EXPECT_EQ("panel", U8(panel->FCaption));
  EXPECT_EQ("Panel hint", U8(panel->FHint));
  // Nested components read the root's section; an empty value is still a value.
  EXPECT_EQ("Inner\r\ntext", U8(inner->FCaption));
  // "Inner.h=" is present but empty, so it clears the hint. Actions behave differently, as a later
  // test shows.
  EXPECT_EQ("", U8(inner->FHint));
  EXPECT_EQ("unnamed", U8(unnamed->FCaption));
  EXPECT_EQ("Label text", U8(label->FCaption));
  // Linked to an action, and a separator line: untouched.
  EXPECT_EQ("linked", U8(linked->FCaption));
  EXPECT_EQ("linked hint", U8(linked->FHint));
  EXPECT_EQ("-", U8(line->FCaption));
  EXPECT_EQ("Open", U8(item->FCaption));
  // A component that localizes itself is asked, and its children are left to it.
  EXPECT_EQ("Self text", U8(self->FCaption));
  EXPECT_EQ(std::vector<String>{L"Dialog/Self"}, self->Calls);
  EXPECT_EQ("self child", U8(selfChild->FCaption));

  // Items of a list, each with its own line as the default.
  TFreeGuard<TStringList> items(New<TStringList>());
  for (const wchar_t* s : {L"zero", L"one", L"two"})
    items->Add(s);
  // Written into the loaded file in memory. The keys carry the item's index; "i[1]" is left out,
  // so the second item keeps "one".
  LangFile()->WriteString(L"List", L"i[0]", L"Null");
  LangFile()->WriteString(L"List", L"i[2]", L"Zwei\\n");
  LangApplyToItems(L"List", items.Get());
  EXPECT_EQ("Null|one|Zwei\r\n", U8(items->Strings(0) + L"|" + items->Strings(1) + L"|" + items->Strings(2)));
}

TEST(LangApply, TheClassLibrarysMenuSeparatorsKeepTheirLine)
{
  TLangFolder folder;
  TFreeGuard<TComponent> form(New<TComponent>(nullptr));
  form->SetName(L"Form");
  TPopupMenu* menu = New<TPopupMenu>(form.Get());
  menu->SetName(L"Menu");
  // The form owns the items, which makes them reachable as its components, while the menu only
  // arranges them. The name has to be set because it is the lookup key.
  auto add = [&](const Char* AName, const Char* ACaption) {
    TMenuItem* item = New<TMenuItem>(form.Get());
    item->SetName(AName);
    item->SetCaption(ACaption);
    menu->Items()->Add(item);
    return item;
  };
  TMenuItem* open = add(L"OpenItem", L"open");
  TMenuItem* line = add(L"Line1", L"-");
  folder.Write(L"English.lng", {"[Dialog]", "OpenItem=&Open", "OpenItem.h=Opens a file", "Line1=Not a line", "Line1.h=No hint"});
  LangFile()->LoadFromFile(L"English.lng");
  LangApplyTo(L"Dialog", form.Get());
  EXPECT_EQ(L"&Open", open->Caption());
  EXPECT_EQ(L"Opens a file", open->Hint());
  EXPECT_EQ(L"-", line->Caption());
  EXPECT_TRUE(line->IsLine());
  // The file has a "Line1.h" key, but a separator is skipped as a whole, hint included.
  EXPECT_EQ(L"", line->Hint());
}

TEST(LangApply, ActionsTakeTheirCaptionAndKeepTheirHint)
{
  TLangFolder folder;
  TFreeGuard<TComponent> form(New<TComponent>(nullptr));
  TAction* open = New<TAction>(form.Get());
  open->SetName(L"OpenAction");
  open->SetHint(L"old hint");
  TAction* save = New<TAction>(form.Get());
  save->SetName(L"SaveAction");
  save->SetCaption(L"Save");
  save->SetHint(L"save hint");
  TAction* close = New<TAction>(form.Get());
  close->SetName(L"CloseAction");
  close->SetCaption(L"Close");
  close->SetHint(L"close hint");
  // Each action lacks something different: OpenAction has no hint key, SaveAction no caption key,
  // and CloseAction has a hint key without a value.
  folder.Write(L"English.lng", {"[Dialog]", "OpenAction=&Open", "SaveAction.h=Saves the file", "CloseAction=Shut",
      "CloseAction.h="});
  LangFile()->LoadFromFile(L"English.lng");
  LangApplyTo(L"Dialog", form.Get());
  EXPECT_EQ("&Open", U8(open->Caption()));
  EXPECT_EQ("old hint", U8(open->Hint())) << "no hint key: the hint stays";
  // Without its key an action's caption goes blank.
  EXPECT_EQ("", U8(save->Caption()));
  EXPECT_EQ("Saves the file", U8(save->Hint()));
  EXPECT_EQ("Shut", U8(close->Caption()));
  // For a TLangControl the same empty key clears the hint; an action takes a hint only when the
  // text is not empty.
  EXPECT_EQ("close hint", U8(close->Hint())) << "an empty hint key keeps the hint";
}

TEST(LangApply, ComponentPaths)
{
  // No TLangFolder is needed, since paths come from owners and names and not from a language file.
  TFreeGuard<TComponent> owner(New<TLangControl>(nullptr, L"Host", L""));
  auto* root = New<TLangRoot>(owner.Get(), L"Main");
  auto* panel = New<TLangControl>(root, L"Panel", L"");
  auto* unnamed = New<TLangControl>(panel, L"", L"");
  auto* button = New<TLangControl>(unnamed, L"Button", L"");
  auto* loose = New<TLangControl>(owner.Get(), L"Free", L"");
  TFreeGuard<TComponent> anonymous(New<TLangControl>(nullptr, L"", L""));
  auto* child = New<TLangControl>(anonymous.Get(), L"Child", L"");

  EXPECT_EQ("", U8(LangGetComponentPath(nullptr)));
  // The path starts anew at a component that names its own section, so the owner "Host" does not
  // appear.
  EXPECT_EQ("RootMain", U8(LangGetComponentPath(root)));
  EXPECT_EQ("RootMain.Panel", U8(LangGetComponentPath(panel)));
  EXPECT_EQ("RootMain.Panel", U8(LangGetComponentPath(unnamed)));
  // The unnamed level between Panel and Button is skipped and leaves no doubled dot; asked for
  // itself, it gives its owner's path.
  EXPECT_EQ("RootMain.Panel.Button", U8(LangGetComponentPath(button)));
  // No owner here names a section, so the path begins with the name of the topmost one.
  EXPECT_EQ("Host.Free", U8(LangGetComponentPath(loose)));
  // A topmost owner without a name adds neither text nor a leading dot.
  EXPECT_EQ("Child", U8(LangGetComponentPath(child)));
}
