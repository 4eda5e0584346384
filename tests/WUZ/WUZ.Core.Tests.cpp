/*
 * Drives the tag container base class, the text routines and the tags manager through small
 * formats defined here, so that the outcome of a test depends on a few known bytes. A container
 * reads its tags through DataRead when it is built and rewrites them through DataWrite on a save,
 * and the tests compare the bytes on disk or in a stream before and after. The manager tests
 * register several formats that match a leading text and log each attempt in GTrials and GReaders,
 * which makes the search order itself checkable. GWriteMode and the two logs are globals shared by
 * the tests, so the fixtures reset them. The last test runs the process-wide manager over sample
 * files of seven formats.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "WUZ.Core.h"
#include "System.TypInfo.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Stream.h"

#include <cstring>
#include <vector>

namespace
{
// Copies by iterator pair, so a zero byte inside the text does not end it.
TBytes Bytes(const std::string& S)
{
  return TBytes(S.begin(), S.end());
}

std::string Text(const TBytes& B)
{
  return std::string(B.begin(), B.end());
}

// Leaves IsAnsiSourceEncoding as the base has it. That is the one difference in kind from
// TAnsiTag, and the merge test relies on it to decide which title wins.
class TUniTag : public TWUZTag
{
  VYR_CLASS(TUniTag, TWUZTag)
public:
  TUniTag() { SetTagName(L"ID3v2"); }
};

class TAnsiTag : public TWUZTag
{
  VYR_CLASS(TAnsiTag, TWUZTag)
public:
  TAnsiTag() { SetTagName(L"ID3v1"); }
  bool IsAnsiSourceEncoding() override { return true; }
};

// How the test format's writer behaves.
enum class TWriteMode
{
  Normal,
  FailsWithFalse,
  RaisesMidway,
};
// Read by DataWrite at the moment of the save. A test can therefore load a container, switch the
// mode and save with the same object; loading ignores the mode.
TWriteMode GWriteMode = TWriteMode::Normal;

// A file "TST" + kind + title: kind 'A' adds a single-byte tag with its own title and artist.
class TTestContainer : public TWUZTagsContainer
{
  VYR_CLASS(TTestContainer, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TTestContainer)
public:
  using TWUZTagsContainer::TWUZTagsContainer;
  // The closing semicolon belongs to the entry: the manager's extension lists are these strings
  // put end to end, as in "*.radio;*.tst;".
  static String SupportedExts() { return L"*.tst;"; }

protected:
  // Takes "TSTUhello" as nine bytes: three of signature, one of kind, and "hello" from offset 4 as
  // the title. Returning false means the format was not recognised, which leaves the container
  // unloaded without an exception.
  bool DataRead(TStream* AStream) override
  {
    // Only the first 64 bytes are read, so a title can be at most 60 characters in these tests.
    char buf[64] = {};
    int32_t n = AStream->Read(buf, sizeof(buf));
    // The length is tested first, so the kind byte at index 3 is known to come from the file.
    // Exactly four bytes are accepted and give an empty title.
    if (n < 4 || std::memcmp(buf, "TST", 3) != 0)
      return false;
    // The Unicode tag is registered first and so is item 0. DataWrite and TRefiningContainer both
    // fetch the title from that index.
    auto* uni = RegisterTag<TUniTag>();
    // Each byte becomes one character without decoding, which holds for the plain ASCII titles
    // used here.
    uni->SetTitle(String(buf + 4, buf + n));
    uni->SetTagSize(n);
    if (buf[3] == 'A')
    {
      auto* ansi = RegisterTag<TAnsiTag>();
      ansi->SetTitle(L"ansi title");
      ansi->SetArtist(L"ansi artist");
      ansi->SetTagSize(128);
    }
    // Set on the container alone. The tests then find 1000 on the tag and on the merged record,
    // which shows that the base class passes the stream data on.
    FStreamInfo.Duration = 1000;
    return true;
  }
  // Writes from where the base class has put the stream and has three endings: success, a false
  // result and an exception. Both failures damage the data first, so a caller that restored
  // nothing would be found out.
  bool DataWrite(TStream* AStream) override
  {
    switch (GWriteMode)
    {
      case TWriteMode::Normal:
      {
        // The kind written is 'U' whatever was read, and only item 0 supplies a title. With the
        // title "new" the result is the seven bytes "TSTUnew".
        std::string data = "TSTU" + U8(GetTagItem(0)->Title());
        AStream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        // Cuts off what is left of longer old data. Going from 38 bytes to 7, the last 31 old
        // bytes would otherwise stay behind the new title.
        AStream->SetSize(static_cast<int64_t>(data.size()));
        return true;
      }
      case TWriteMode::FailsWithFalse:
        // Eight bytes go over the signature before the refusal, so the original can only be intact
        // afterwards if the save put it back.
        AStream->WriteBuffer("XXXXXXXX", 8);
        return false;
      case TWriteMode::RaisesMidway:
      {
        // Moves the tail up as a growing tag would, then breaks off.
        std::string junk(300, 'J');
        // 300 bytes are far more than the 22 of the original used in the failure tests. Restoring
        // therefore has to shorten the data as well as rewrite its beginning.
        AStream->WriteBuffer(junk.data(), static_cast<int64_t>(junk.size()));
        throw Exception(L"disk went away");
      }
    }
    return false;
  }
};

// Reads and writes like its base and differs only in its attributes. A refused save thus comes
// from tcaReadOnly, not from a writer that could not do the work.
class TReadOnlyContainer : public TTestContainer
{
  VYR_CLASS(TReadOnlyContainer, TTestContainer)
  WUZ_CONTAINER_CLASS(TReadOnlyContainer)
public:
  using TTestContainer::TTestContainer;
  static TWUZTagsContainerAttributes Attributes() { return {tcaCanCheckByContent, tcaReadOnly}; }
};

// A format that refines the merged record, and tells by its file whether it may be saved.
class TRefiningContainer : public TTestContainer
{
  VYR_CLASS(TRefiningContainer, TTestContainer)
  WUZ_CONTAINER_CLASS(TRefiningContainer)
public:
  using TTestContainer::TTestContainer;
  using TTestContainer::GetMergedInfo;
  static String SupportedExts() { return L"*.ref;"; }
  // Overriding this overload would hide the one without arguments, so the using declaration above
  // brings it back. The comment is set after the base has filled the record; set earlier, it could
  // be overwritten by the merge.
  void GetMergedInfo(TJOVFileInfo* AInfo) override
  {
    const String title = GetTagItem(0)->Title();
    TTestContainer::GetMergedInfo(AInfo);
    AInfo->SetComment(L"refined " + title);
  }
  // Decides by the file name and not by the class attributes, so two files of the same format can
  // give different answers. The search covers the whole name, folder included.
  bool IsReadOnly() const override { return FileName().find(L"locked") != String::npos; }
};

} // namespace

// The tag classes can be built without arguments and pass a factory. The container classes need a
// file name or a stream and pass none.
VYR_IMPLEMENT_CLASS_F(TUniTag, TWUZTag, &PlainFactory<TUniTag>)
VYR_IMPLEMENT_CLASS_F(TAnsiTag, TWUZTag, &PlainFactory<TAnsiTag>)
VYR_IMPLEMENT_CLASS(TTestContainer, TWUZTagsContainer)
VYR_IMPLEMENT_CLASS(TReadOnlyContainer, TTestContainer)
VYR_IMPLEMENT_CLASS(TRefiningContainer, TTestContainer)

namespace
{
// Holds at most one container at a time. TearDown frees it before the Folder member is destroyed,
// so no container outlives the folder its file is in.
struct TContainerFixture : ::testing::Test
{
  TFileTestFolder Folder;
  TWUZTagsContainer* Container = nullptr;

  void TearDown() override
  {
    FreeAndNil(Container);
    // The mode is global, and a failed assertion leaves a test early. Resetting it here keeps a
    // failing writer from reaching the next test.
    GWriteMode = TWriteMode::Normal;
  }
  // Writing the same name again replaces the contents, which the loops over failing writers use to
  // start each turn from the original bytes.
  String MakeFile(const String& AName, const std::string& AData)
  {
    String name = Folder / AName;
    TFileTestFolder::WriteFile(name, Bytes(AData));
    return name;
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Tags

TEST(WUZTag, DefaultsAssignAndPublishedDeleteFlag)
{
  auto* a = New<TWUZTag>();
  // The guard frees the object when the scope ends, also when an assertion returns early.
  TFreeGuard ga(a);
  auto* b = New<TWUZTag>();
  TFreeGuard gb(b);
  // The extra parentheses keep the commas of the braced set from being taken as separate macro
  // arguments.
  EXPECT_TRUE((a->Attributes() == TWUZTagAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt}));
  EXPECT_TRUE(a->TagName().empty());

  a->SetTagName(L"APE");
  a->SetTagSize(77);
  a->SetDeleteTagOnSave(true);
  a->SetAttributes({atoPlacedAtFileBeginning});
  a->SetTitle(L"Song");
  // The target gets its own name before the assignment. The checks below then separate what is
  // copied (title and tag size) from what stays the target's own (name, delete flag and
  // attributes).
  b->SetTagName(L"ID3v2");
  b->Assign(a);
  EXPECT_EQ(L"Song", b->Title());
  EXPECT_EQ(77, b->TagSize());
  EXPECT_EQ(L"ID3v2", b->TagName());
  EXPECT_FALSE(b->DeleteTagOnSave());
  EXPECT_TRUE((b->Attributes() == TWUZTagAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt}));

  // The field maps reach the flag by name.
  SetPropValue(b, L"DeleteTagOnSave", Variant(true));
  EXPECT_TRUE(b->DeleteTagOnSave());
}

// ---------------------------------------------------------------------------------------------
// Containers

TEST_F(TContainerFixture, LoadsFileAndHandsFileDataToTags)
{
  // Nine bytes in all, and DataRead reports the same nine as the tag's size. File size, tag size
  // and the sum of tag sizes therefore agree.
  String name = MakeFile(L"song.tst", "TSTUhello");
  Container = New<TTestContainer>(name, nullptr);
  ASSERT_TRUE(Container->Loaded());
  EXPECT_EQ(9, Container->FileSize());
  ASSERT_EQ(1, Container->GetCount());
  TWUZTag* tag = Container->GetTagItem(0);
  EXPECT_EQ(L"hello", tag->Title());
  // DataRead sets neither name nor file size on the tag. Both come from the container that owns
  // it.
  EXPECT_EQ(name, tag->FileName());
  EXPECT_EQ(9, tag->FileSize());
  EXPECT_EQ(1000u, tag->StreamInfo().Duration);
  EXPECT_EQ(L"TST", Container->GetFormatType());
  EXPECT_EQ(9, Container->GetTagsSize());

  TWUZTag* found = nullptr;
  // Names are matched without regard to case. A failed lookup also sets the result to null, so the
  // pointer from the successful call before it does not survive.
  EXPECT_TRUE(Container->GetTagByName(L"id3V2", found));
  EXPECT_EQ(tag, found);
  EXPECT_FALSE(Container->GetTagByName(L"APE", found));
  EXPECT_EQ(nullptr, found);

  // Changes the names held by the container and its tags and leaves the disk alone: the old file
  // is still there and no new one appears.
  Container->Rename(Folder / L"other.tst");
  EXPECT_EQ(Folder / L"other.tst", Container->FileName());
  EXPECT_EQ(Folder / L"other.tst", tag->FileName());
  EXPECT_TRUE(TFileTestFolder::Exists(name));
  EXPECT_FALSE(TFileTestFolder::Exists(Folder / L"other.tst"));
}

TEST_F(TContainerFixture, UnrecognisedMissingAndWebFilesStayUnloaded)
{
  // Long enough to pass the length check and refused by its signature. That is an ordinary
  // outcome, unlike the missing file at the end of this test, where the constructor raises.
  String name = MakeFile(L"noise.tst", "RIFF....");
  Container = New<TTestContainer>(name, nullptr);
  EXPECT_FALSE(Container->Loaded());
  FreeAndNil(Container);

  Container = New<TTestContainer>(L"http://example.com/a.tst", nullptr);
  EXPECT_FALSE(Container->Loaded());
  FreeAndNil(Container);

  EXPECT_THROW(New<TTestContainer>(Folder / L"missing.tst", nullptr), Exception);
}

TEST_F(TContainerFixture, MergeLetsUnicodeTagsDecideFirst)
{
  // Kind 'A' gives two tags with different titles, while only the single-byte one has an artist.
  // The merge must prefer the Unicode title and still fill the gap from the other tag.
  String name = MakeFile(L"song.tst", "TSTAunicode title");
  Container = New<TTestContainer>(name, nullptr);
  ASSERT_EQ(2, Container->GetCount());
  TJOVFileInfo* info = Container->GetMergedInfo();
  // The caller owns the merged record and has to free it; the container keeps no claim on it.
  TFreeGuard guard(info);
  EXPECT_EQ(L"unicode title", info->Title());
  EXPECT_EQ(L"ansi artist", info->Artist());
  EXPECT_EQ(name, info->FileName());
  EXPECT_EQ(Container->FileSize(), info->FileSize());
  EXPECT_EQ(1000u, info->StreamInfo().Duration);
}

TEST_F(TContainerFixture, SaveRewritesReadOnlyFileInPlace)
{
  String name = MakeFile(L"song.tst", "TSTUold title, longer than the new one");
  // Both attributes are set before loading, so reading must cope with them and the save must clear
  // them to write. After a successful save they stay cleared.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  Container = New<TTestContainer>(name, nullptr);
  Container->GetTagItem(0)->SetTitle(L"new");
  Container->Save();
  EXPECT_EQ("TSTUnew", Text(TFileTestFolder::ReadFile(name)));
  // The size is refreshed by the save, from 38 to the 7 bytes now on disk.
  EXPECT_EQ(7, Container->FileSize());
  EXPECT_EQ(0u, GetFileAttributesW(name.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(TContainerFixture, FailedSaveLeavesTheOriginalBytes)
{
  const std::string original = "TSTUthe original title";
  struct TCase
  {
    TWriteMode Mode;
    const wchar_t* Message;
  } cases[] = {
      {TWriteMode::FailsWithFalse, L"Something goes wrong while saving the file"},
      {TWriteMode::RaisesMidway, L"disk went away"},
  };
  for (const TCase& c : cases)
  {
    String name = MakeFile(L"song.tst", original);
    Container = New<TTestContainer>(name, nullptr);
    GWriteMode = c.Mode;
    // A writer that returns false gets the container's own message, while an exception from the
    // writer reaches the caller with its text unchanged.
    ExpectRaises<Exception>([&] { Container->Save(); }, c.Message);
    EXPECT_EQ(original, Text(TFileTestFolder::ReadFile(name)));
    // SafeSave turns the same failure into a false result. The bytes are compared again because it
    // must restore them just as Save does.
    EXPECT_FALSE(Container->SafeSave());
    EXPECT_EQ(original, Text(TFileTestFolder::ReadFile(name)));
    EXPECT_EQ(static_cast<int64_t>(original.size()), Container->FileSize());
    // The next turn assigns a new object to Container, so the old one has to be freed here or it
    // would be lost.
    FreeAndNil(Container);
  }
}

TEST_F(TContainerFixture, FailedSaveGivesTheAttributesBack)
{
  // A save that raises must not cost a read-only file its attribute: neither when the writer
  // fails nor when the file cannot be opened because another program holds it.
  const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  String name = MakeFile(L"song.tst", "TSTUthe original title");
  SetFileAttributesW(name.c_str(), attributes);
  Container = New<TTestContainer>(name, nullptr);
  GWriteMode = TWriteMode::RaisesMidway;
  EXPECT_THROW(Container->Save(), Exception);
  GWriteMode = TWriteMode::Normal;
  EXPECT_EQ(attributes, GetFileAttributesW(name.c_str()) & attributes);

  // A share mode of 0 refuses any further opening for reading or writing until the handle is
  // closed. The save thus fails at opening, before the writer is called.
  HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_THROW(Container->Save(), Exception);
  EXPECT_FALSE(Container->SafeSave());
  CloseHandle(held);
  EXPECT_EQ(attributes, GetFileAttributesW(name.c_str()) & attributes);

  // Once the file is free, the save goes through and clears them.
  Container->Save();
  EXPECT_EQ(0u, GetFileAttributesW(name.c_str()) & attributes);
  // Windows does not delete a file marked read-only. Resetting the attributes here lets the folder
  // be cleared even if the expectation above has failed.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TContainerFixture, SaveIsRefusedWithoutNameOrForReadOnlyClass)
{
  String name = MakeFile(L"song.tst", "TSTUtitle");
  auto* stream = New<TVYRFileStream>(name, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
  // The stream belongs to the test and not to the container: the container is freed below, and the
  // guard frees the stream at the end.
  TFreeGuard guard(stream);
  Container = New<TTestContainer>(static_cast<TStream*>(stream), nullptr);
  EXPECT_TRUE(Container->Loaded());
  EXPECT_TRUE(Container->FileName().empty());
  // Without a file name there is nothing to save to, and this is reported with the same error type
  // and text as a read-only class.
  ExpectRaises<EWUZError>([&] { Container->Save(); }, L"Unable to save changes to read-only container");
  FreeAndNil(Container);

  Container = New<TReadOnlyContainer>(name, nullptr);
  EXPECT_TRUE(Container->IsReadOnly());
  ExpectRaises<EWUZError>([&] { Container->Save(); }, L"Unable to save changes to read-only container");
  EXPECT_FALSE(Container->SafeSave());
  EXPECT_EQ("TSTUtitle", Text(TFileTestFolder::ReadFile(name)));
  FreeAndNil(Container);

  // A format may decide per file: the save asks it.
  String locked = MakeFile(L"locked.ref", "TSTUtitle");
  Container = New<TRefiningContainer>(locked, nullptr);
  // The title is changed first, so the comparison with the old bytes proves that the refusal came
  // before any writing.
  Container->GetTagItem(0)->SetTitle(L"changed");
  ExpectRaises<EWUZError>([&] { Container->Save(); }, L"Unable to save changes to read-only container");
  EXPECT_EQ("TSTUtitle", Text(TFileTestFolder::ReadFile(locked)));
}

TEST_F(TContainerFixture, SaveToStreamWritesTheStreamAndPutsItBackOnFailure)
{
  const std::string original = "TSTUthe original title";
  auto streamText = [](TMemoryStream* AStream) {
    // Takes the length from the stream and not from a terminating zero, so left-over or missing
    // bytes show up in the comparison.
    return std::string(static_cast<const char*>(AStream->Memory()), size_t(AStream->Size()));
  };
  auto* stream = New<TMemoryStream>();
  TFreeGuard streamGuard(stream);
  // Writing leaves the position at the end, 22 bytes in. The container still loads, so the caller
  // need not rewind first.
  stream->WriteBuffer(original.data(), int64_t(original.size()));
  Container = New<TTestContainer>(static_cast<TStream*>(stream), nullptr);
  ASSERT_TRUE(Container->Loaded());

  // The writer leaves the stream damaged before it fails: the copy kept in memory goes back.
  for (TWriteMode mode : {TWriteMode::FailsWithFalse, TWriteMode::RaisesMidway})
  {
    GWriteMode = mode;
    // An odd position in the middle of the data: neither the save nor the restoring may depend on
    // where the caller left the stream.
    stream->SetPosition(5);
    EXPECT_THROW(Container->SaveToStream(stream), Exception);
    EXPECT_EQ(original, streamText(stream));
    EXPECT_EQ(int64_t(original.size()), Container->FileSize());
  }

  GWriteMode = TWriteMode::Normal;
  // The same container is used again after two failed saves, which shows that a failure leaves it
  // fit for another attempt.
  Container->GetTagItem(0)->SetTitle(L"new");
  Container->SaveToStream(stream);
  EXPECT_EQ("TSTUnew", streamText(stream));
  EXPECT_EQ(7, Container->FileSize());
  // A container without a file name saves into a stream all the same; a read-only class never.
  EXPECT_TRUE(Container->FileName().empty());
  FreeAndNil(Container);

  Container = New<TReadOnlyContainer>(static_cast<TStream*>(stream), nullptr);
  ExpectRaises<EWUZError>([&] { Container->SaveToStream(stream); }, L"Unable to save changes to read-only container");
  EXPECT_EQ("TSTUnew", streamText(stream));
}

// ---------------------------------------------------------------------------------------------
// Text routines

TEST(WUZTextRoutines, ValidateValue)
{
  // A control character other than tab, carriage return or line feed ends the value, and white
  // space at both ends goes too. The 13-character row is cut at its zero to "before " and then
  // trimmed to "before". Its length is given explicitly because the text would otherwise stop at
  // that zero.
  struct TCase
  {
    String In;
    String Out;
  } cases[] = {
      {L"", L""},
      {L"plain", L"plain"},
      {L"  padded \t", L"padded"},
      {String(L"before \0after", 13), L"before"},
      {L"line 1\r\nline 2", L"line 1\r\nline 2"},
      {L"tab\tkept", L"tab\tkept"},
      {L"x\x1Fy", L"x"},
      {L"\x01\x02", L""},
  };
  for (const TCase& c : cases)
  {
    EXPECT_EQ(c.Out, TagsValidateValue(c.In)) << U8(c.In);
    // A text given up is cut where it stands, to the same answer.
    String given = c.In;
    EXPECT_EQ(c.Out, TagsValidateValue(std::move(given))) << U8(c.In);
  }

  String text = L"  a b  ";
  // Both pointers are inclusive. For the seven characters of "  a b  " they start at 0 and 6 and
  // end at 2 and 4, hence the "last + 1" when the text is built. The result tells whether anything
  // was trimmed, so a second call returns false.
  const Char* first = text.data();
  const Char* last = first + text.size() - 1;
  EXPECT_TRUE(TagsTrimValue(first, last));
  EXPECT_EQ(L"a b", String(first, last + 1));
  EXPECT_FALSE(TagsTrimValue(first, last));
}

TEST(WUZTextRoutines, ValidateLineBreakes)
{
  // Lone line feeds and lone carriage returns both become a pair, and the last line gets one as
  // well. The flag decides whether each line is trimmed: the space before "b" stays with false,
  // and those around "a" go with true.
  EXPECT_EQ(L"a\r\n b\r\nc\r\n", TagsValidateLineBreakes(L"a\n b\rc", false));
  EXPECT_EQ(L"a\r\nb\r\n", TagsValidateLineBreakes(L" a \r\n b", true));
}

// ---------------------------------------------------------------------------------------------
// The tags manager, over formats recognised by a leading magic text

namespace
{
// The class names in the order they were tried, and in the next vector the stream each trial was
// given. Together they let a test check the search and not only its result.
std::vector<String> GTrials;
std::vector<TStream*> GReaders;

class TMagicContainer : public TWUZTagsContainer
{
  VYR_CLASS(TMagicContainer, TWUZTagsContainer)
public:
  using TWUZTagsContainer::TWUZTagsContainer;

protected:
  virtual std::string Magic() const = 0;
  bool DataRead(TStream* AStream) override
  {
    // Logged before anything is read, so trials that end in a refusal or an exception are counted
    // too.
    GTrials.push_back(ClassName());
    GReaders.push_back(AStream);
    std::string magic = Magic();
    std::string head(magic.size(), '\0');
    // Data shorter than the magic text is refused before the comparison, because the rest of the
    // buffer would still be zeros.
    if (AStream->Read(head.data(), static_cast<int32_t>(head.size())) != static_cast<int32_t>(head.size()))
      return false;
    // Only a format with a four-character text can see "BOOM"; TFmtMP3 reads three characters and
    // merely refuses. The exception stands for a file that breaks a reader.
    if (head == "BOOM")
      throw Exception(L"damaged");
    return head == magic;
  }
};

// Builds a complete format from its name, extensions and magic text. The attributes are the
// variable part, so a list may contain commas or be left empty, which gives an empty set.
#define WUZ_TEST_FORMAT(T, EXTS, MAGIC, ...)                                                   \
  class T : public TMagicContainer                                                             \
  {                                                                                            \
    VYR_CLASS(T, TMagicContainer)                                                              \
    WUZ_CONTAINER_CLASS(T)                                                                     \
  public:                                                                                      \
    using TMagicContainer::TMagicContainer;                                                    \
    static String SupportedExts() { return EXTS; }                                             \
    static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes{__VA_ARGS__}; } \
                                                                                               \
  protected:                                                                                   \
    std::string Magic() const override { return MAGIC; }                                       \
  };

// TFmtWV and TFmtWV4 share extension and magic text and differ only in the content flag. The tests
// can thus tell a match by extension from one by content.
WUZ_TEST_FORMAT(TFmtAIFF, L"*.aiff;*.aif;", "FORM", tcaCanCheckByContent)
WUZ_TEST_FORMAT(TFmtFLAC, L"*.flac;*.fla;", "fLaC", tcaCanCheckByContent)
WUZ_TEST_FORMAT(TFmtMP3, L"*.mp3;", "ID3", )
WUZ_TEST_FORMAT(TFmtWV, L"*.wv;", "wvpk", )
WUZ_TEST_FORMAT(TFmtWV4, L"*.wv;", "wvpk", tcaCanCheckByContent)
WUZ_TEST_FORMAT(TFmtTarGz, L"*.tar.gz;", "TGZ!", tcaCanCheckByContent)

// Accepted only for web addresses, without reading anything.
class TFmtRadio : public TWUZTagsContainer
{
  VYR_CLASS(TFmtRadio, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TFmtRadio)
public:
  TFmtRadio(const String& AFileName, TObject* AUserData) : TWUZTagsContainer(AFileName, AUserData)
  {
    GTrials.push_back(L"TFmtRadio");
    FLoaded = AFileName.rfind(L"http", 0) == 0;
  }
  TFmtRadio(TStream* AStream, TObject* AUserData) : TWUZTagsContainer(AStream, AUserData) {}
  static TWUZTagsContainerAttributes Attributes() { return {tcaVirtual}; }
  static TWUZTagsContainerSupportedFields SupportedFields() { return {tcfChapters}; }
  static String SupportedExts() { return L"*.radio;"; }
};
} // namespace

VYR_IMPLEMENT_CLASS(TMagicContainer, TWUZTagsContainer)
VYR_IMPLEMENT_CLASS(TFmtAIFF, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtFLAC, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtMP3, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtWV, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtWV4, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtTarGz, TMagicContainer)
VYR_IMPLEMENT_CLASS(TFmtRadio, TWUZTagsContainer)

namespace
{
struct TManagerFixture : ::testing::Test
{
  TFileTestFolder Folder;
  // A manager of its own for each test, so formats registered or removed here do not reach the
  // process-wide one.
  TWUZTagsManager* Manager = New<TWUZTagsManager>();
  TWUZTagsContainer* Container = nullptr;

  // The order of registration is the order of the search, and the expected trial lists depend on
  // it. The logs are cleared last, so they hold only what the test itself causes.
  void SetUp() override
  {
    Manager->RegisterContainer(WUZContainerClass<TFmtAIFF>());
    Manager->RegisterContainer(WUZContainerClass<TFmtFLAC>());
    Manager->RegisterContainer(WUZContainerClass<TFmtMP3>());
    Manager->RegisterContainer(WUZContainerClass<TFmtWV>());
    Manager->RegisterContainer(WUZContainerClass<TFmtWV4>());
    Manager->RegisterContainer(WUZContainerClass<TFmtTarGz>());
    GTrials.clear();
    GReaders.clear();
  }
  void TearDown() override
  {
    FreeAndNil(Container);
    Manager->Free();
  }
  String MakeFile(const String& AName, const std::string& AData)
  {
    String name = Folder / AName;
    TFileTestFolder::WriteFile(name, Bytes(AData));
    return name;
  }
  String Found() const { return Container ? Container->ClassName() : String(L"nothing"); }
};
} // namespace

TEST_F(TManagerFixture, SearchOrderByExtensionThenContent)
{
  // The search first tries the classes listed for the extension and then those that can check by
  // content, both in registration order, and stops at the first match. For "bad.flac" the FLAC
  // class appears twice: once for its extension and again in the content pass, which does not
  // leave out what was already tried.
  struct TCase
  {
    const wchar_t* Name;
    std::string Data;
    const wchar_t* Expected;
    std::vector<String> Trials;
  } cases[] = {
      // A FLAC file named .mp3: MP3 by extension, then the content search.
      {L"song.mp3", "fLaC....", L"TFmtFLAC", {L"TFmtMP3", L"TFmtAIFF", L"TFmtFLAC"}},
      // MP3 cannot check content, so a strange name never reaches it.
      {L"track.dat", "ID3.....", L"nothing", {L"TFmtAIFF", L"TFmtFLAC", L"TFmtWV4", L"TFmtTarGz"}},
      // Both WavPack classes by extension, the first first.
      {L"a.wv", "wvpk....", L"TFmtWV", {L"TFmtWV"}},
      {L"x.tar.gz", "TGZ!....", L"TFmtTarGz", {L"TFmtTarGz"}},
      // A format that raises while reading is just not this format.
      {L"bad.flac", "BOOM....", L"nothing", {L"TFmtFLAC", L"TFmtAIFF", L"TFmtFLAC", L"TFmtWV4", L"TFmtTarGz"}},
  };
  for (const TCase& c : cases)
  {
    GTrials.clear();
    GReaders.clear();
    String name = MakeFile(c.Name, c.Data);
    EXPECT_EQ(String(c.Expected) != L"nothing", Manager->Find(name, Container, nullptr)) << U8(c.Name);
    EXPECT_EQ(c.Expected, Found()) << U8(c.Name);
    EXPECT_EQ(c.Trials, GTrials) << U8(c.Name);
    // Every trial read the same reader.
    for (TStream* reader : GReaders)
      EXPECT_EQ(GReaders.front(), reader) << U8(c.Name);
    if (Container)
    {
      EXPECT_EQ(name, Container->FileName());
      EXPECT_EQ(static_cast<int64_t>(c.Data.size()), Container->FileSize());
    }
    FreeAndNil(Container);
  }
}

TEST_F(TManagerFixture, StreamsForcedSearchWebAddressesAndMissingFiles)
{
  auto* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  // The position is left at 8, yet the searches below still find the text at the beginning.
  stream->WriteBuffer("ID3.....", 8);
  // Neither a name nor a forced search gives the manager anything to go by. Forcing with the name
  // "x.dat" still misses the MP3 class, which cannot check content; forcing without a name reaches
  // it.
  EXPECT_FALSE(Manager->Find(stream, Container, nullptr, L"", false));
  EXPECT_FALSE(Manager->Find(stream, Container, nullptr, L"x.dat", true));
  EXPECT_TRUE(Manager->Find(stream, Container, nullptr, L"", true));
  EXPECT_EQ(L"TFmtMP3", Found());
  EXPECT_TRUE(Container->FileName().empty());
  FreeAndNil(Container);
  EXPECT_TRUE(Manager->Find(stream, Container, nullptr, L"song.mp3", false));
  EXPECT_EQ(L"TFmtMP3", Found());
  FreeAndNil(Container);

  // Emptied so that the check below proves no format was handed a reader, neither for the missing
  // file nor for the web address.
  GReaders.clear();
  EXPECT_FALSE(Manager->Find(Folder / L"missing.flac", Container, nullptr));
  EXPECT_EQ(nullptr, Container);
  EXPECT_FALSE(Manager->Find(L"http://radio.example/stream.mp3", Container, nullptr));
  EXPECT_TRUE(GReaders.empty());

  Manager->RegisterContainer(WUZContainerClass<TFmtRadio>());
  EXPECT_TRUE(Manager->Find(L"http://radio.example/stream.mp3", Container, nullptr));
  EXPECT_EQ(L"TFmtRadio", Found());
  EXPECT_FALSE(Container->Loaded() && Container->GetCount() > 0);
  FreeAndNil(Container);
  // A missing file still reaches the virtual class, which refuses it.
  GTrials.clear();
  EXPECT_FALSE(Manager->Find(Folder / L"missing.flac", Container, nullptr));
  // The missing file is offered to the virtual class alone. The FLAC class, which fits the
  // extension, is not tried.
  EXPECT_EQ(std::vector<String>{L"TFmtRadio"}, GTrials);
}

TEST_F(TManagerFixture, GetInfoReturnsMergedRecord)
{
  Manager->RegisterContainer(WUZContainerClass<TTestContainer>());
  String name = MakeFile(L"song.tst", "TSTAunicode title");
  TWUZTag* tag = nullptr;
  ASSERT_TRUE(Manager->GetInfo(name, tag));
  // The record handed out belongs to the caller. When nothing is found the pointer stays null and
  // there is nothing to free.
  TFreeGuard guard(tag);
  EXPECT_EQ(L"unicode title", tag->Title());
  EXPECT_EQ(L"ansi artist", tag->Artist());
  EXPECT_EQ(name, tag->FileName());

  TWUZTag* none = nullptr;
  EXPECT_FALSE(Manager->GetInfo(MakeFile(L"x.bin", "nothing known"), none));
  EXPECT_EQ(nullptr, none);

  // A format's refinement of the merged record reaches the host's record.
  Manager->RegisterContainer(WUZContainerClass<TRefiningContainer>());
  TWUZTag* refined = nullptr;
  ASSERT_TRUE(Manager->GetInfo(MakeFile(L"song.ref", "TSTUrefined title"), refined));
  TFreeGuard refinedGuard(refined);
  EXPECT_EQ(L"refined title", refined->Title());
  // The title in the file is already "refined title", and the format puts "refined " in front of
  // it, hence the doubled word.
  EXPECT_EQ(L"refined refined title", refined->Comment());
}

TEST_F(TManagerFixture, ExtensionListsAndTagNames)
{
  Manager->RegisterContainer(WUZContainerClass<TFmtRadio>());
  Manager->RegisterContainer(WUZContainerClass<TReadOnlyContainer>());
  // The lists follow registration order and keep duplicates, so "*.wv;" appears twice until one of
  // its classes is removed. The list for editing lacks "*.tst;" because the class behind it is
  // read-only.
  EXPECT_EQ(L"*.aiff;*.aif;*.flac;*.fla;*.mp3;*.wv;*.wv;*.tar.gz;*.radio;*.tst;", Manager->GetSupportExts());
  EXPECT_EQ(L"*.aiff;*.aif;*.flac;*.fla;*.mp3;*.wv;*.wv;*.tar.gz;*.radio;", Manager->GetSupportExtsForEditing());
  EXPECT_EQ(L"*.radio;", Manager->GetSupportExtsWith(tcfChapters));
  Manager->UnregisterContainer(WUZContainerClass<TFmtWV>());
  EXPECT_EQ(L"*.aiff;*.aif;*.flac;*.fla;*.mp3;*.wv;*.tar.gz;*.radio;*.tst;", Manager->GetSupportExts());

  for (const wchar_t* name : {L"ID3v1", L"ID3v2", L"APE", L"Vorbis", L"WMA", L"M4A", L"Wave", L"ape"})
    Manager->RegisterTag(name);
  std::vector<String> names;
  for (int32_t i = 0; i < Manager->GetTagNameCount(); ++i)
    names.push_back(Manager->GetTagName(i));
  // Sorted without regard to case, so "Wave" precedes "WMA"; by character code it would be the
  // reverse. "ape" adds nothing to "APE", and the first spelling is kept.
  EXPECT_EQ((std::vector<String>{L"APE", L"ID3v1", L"ID3v2", L"M4A", L"Vorbis", L"Wave", L"WMA"}), names);
}

TEST(WUZTagsManager, ProcessInstance)
{
  EXPECT_NE(nullptr, TagsManager());
  EXPECT_EQ(TagsManager(), TagsManager());
}

// ---------------------------------------------------------------------------------------------
// Texts saved into the tools' files

// A text of the record's full length whose last character is a surrogate pair across the limit:
// every format saves and reads back the text in front of that character, never half of it.
TEST(WUZTagTexts, ACutNeverPartsACharacterInAnyFormat)
{
  // The filler is one short of 524288. The pair after it takes the units 524288 and 524289, so a
  // cut at 524288 would keep its first half alone. A correct cut gives back just the filler.
  const String kept(524287, L'a');
  const String text = kept + L"\U0001F600" + L"b";
  TFileTestFolder folder;
  for (const wchar_t* file : {L"id3v2-v23.mp3", L"sox-sine.aiff", L"sox-16bit.wav", L"ffmpeg.wma", L"metaflac-tags.flac",
           L"oggenc.ogg", L"ffmpeg-aac-mono.m4a"})
  {
    SCOPED_TRACE(U8(file));
    const String name = folder / file;
    // Works on a copy, so the saves do not touch the sample files.
    TFileTestFolder::WriteFile(name, TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + file)));
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(name, container, nullptr));
    {
      // The inner block frees the container before the file is read again, so what follows comes
      // from disk and not from an object still in memory.
      TFreeGuard guard(container);
      for (int32_t i = 0; i < container->GetCount(); ++i)
      {
        container->GetTagItem(i)->SetTitle(text);
        container->GetTagItem(i)->SetComment(text);
      }
      container->Save();
    }
    TWUZTag* info = nullptr;
    ASSERT_TRUE(TagsManager()->GetInfo(name, info));
    TFreeGuard guard(info);
    for (const String& read : {info->Title(), info->Comment()})
    {
      EXPECT_EQ(kept.size(), read.size());
      // Compared as a plain condition so that a failure does not print half a million characters.
      // The last unit in hexadecimal is enough: d83d would be the lone first half of the pair.
      EXPECT_TRUE(read == kept) << "ends in " << std::hex << int(read.empty() ? 0 : read.back());
    }
  }
}
