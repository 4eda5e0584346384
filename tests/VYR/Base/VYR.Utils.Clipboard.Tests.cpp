// Clipboard formats, storage media, dropped-file lists in global memory and the clipboard
// additions. The clipboard tests leave the clipboard as they found it.
// Test resource: desktop
#include <gtest/gtest.h>
#include "ClipboardSnapshot.h"
#include "TestUtils.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Clipboard.h"
#include "VYR.Utils.Strings.h"

namespace
{
// Copies the bytes into a new global block that the caller must free. A movable block is known by
// a handle and not an address, so the copy goes between GlobalLock and GlobalUnlock. No closing
// zero is added, which the tests of damaged blocks depend on.
HGLOBAL BlockOf(const TBytes& ABytes)
{
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, ABytes.size());
  void* data = GlobalLock(block);
  memcpy(data, ABytes.data(), ABytes.size());
  GlobalUnlock(block);
  return block;
}

// A dropped-file list: the header with AOffset and AWide, then ANames as they are.
TBytes DropList(uint32_t AOffset, bool AWide, const TBytes& ANames)
{
  // The names' offset comes first and the wide flag last. The header takes 20 bytes, so AOffset 20
  // points right behind it and other offsets make a damaged list.
  TVYRDropFilesHeader header{AOffset, 0, 0, 0, AWide ? -1 : 0};
  TBytes bytes(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + sizeof(header));
  bytes.insert(bytes.end(), ANames.begin(), ANames.end());
  return bytes;
}

// The raw UTF-16 bytes without a closing zero. A caller that needs zeros, inside or at the end,
// has to put them into AText with an explicit length.
TBytes WideBytes(const String& AText)
{
  return TBytes(reinterpret_cast<const uint8_t*>(AText.data()), reinterpret_cast<const uint8_t*>(AText.data() + AText.size()));
}

// A null list gives an empty vector, so a missing result fails the comparison and does not crash
// the test.
std::vector<String> Names(TVYRStringList* AList)
{
  std::vector<String> names;
  if (AList)
    for (int32_t i = 0; i < AList->Count(); ++i)
      names.push_back(AList->GetString(i));
  return names;
}

// The names of a block, or {"(nil)"}; the list is freed.
std::vector<String> FilesOf(HGLOBAL ABlock)
{
  // The list returned belongs to the caller. Null means that the block holds no usable list, and
  // the marker text keeps that apart from an empty list.
  TVYRStringList* files = TVYRGlobalMemory::ToFiles(ABlock);
  if (!files)
    return {L"(nil)"};
  std::vector<String> names = Names(files);
  files->Free();
  return names;
}

// The caller owns the new list and frees it.
TVYRStringList* ListOf(std::initializer_list<String> ANames)
{
  TVYRStringList* list = New<TVYRStringList>();
  for (const String& name : ANames)
    list->Add(name);
  return list;
}
} // namespace

TEST(ClipboardGlobalMemory, DroppedFileListsRoundTrip)
{
  TVYRStringList* files = ListOf({L"a", L"bc"});
  HGLOBAL block = TVYRGlobalMemory::Alloc(files);
  // The list goes before the block is read, so the names must have been copied into the block.
  files->Free();
  ASSERT_NE(nullptr, block);
  // 20 bytes of header and 6 units of 2 bytes: "a" and its zero, "bc" and its zero, and the zero
  // that ends the list.
  EXPECT_EQ(32u, GlobalSize(block));
  EXPECT_EQ((std::vector<String>{L"a", L"bc"}), FilesOf(block));
  GlobalFree(block);

  // A first name whose first unit has a zero low byte.
  files = ListOf({L"\u4E00\u4E01.mp3", L"x"});
  // U+4E00 is stored as the bytes 00 4E. A reader that looked for the end byte by byte would take
  // the first 00 for the end of the list.
  block = TVYRGlobalMemory::Alloc(files);
  files->Free();
  EXPECT_EQ((std::vector<String>{L"\u4E00\u4E01.mp3", L"x"}), FilesOf(block));
  GlobalFree(block);

  // No names: no list.
  files = New<TVYRStringList>();
  block = TVYRGlobalMemory::Alloc(files);
  files->Free();
  EXPECT_EQ(std::vector<String>{L"(nil)"}, FilesOf(block));
  GlobalFree(block);
}

TEST(ClipboardGlobalMemory, EightBitTextsAreTheSystemsAnsiCodePage)
{
  // 8-bit lists and texts are read in the system's ANSI code page, whatever DefaultCodePage
  // holds, and each name is stepped over by its own bytes. "\u65E5\u672C.mp3" in code page 932
  // is 4 bytes of characters and 4 of extension; then "b".
  const TBytes name = {0x93, 0xFA, 0x96, 0x7B, '.', 'm', 'p', '3'};
  // Decoding the same bytes with CP_ACP gives the right answer on any system: two characters and
  // the extension under code page 932, other characters elsewhere.
  const String expected = vyUStringFromAnsiString(reinterpret_cast<const AnsiChar*>(name.data()),
      static_cast<int32_t>(name.size()), CP_ACP);
  TBytes names = name;
  // The first zero ends the long name, the second ends "b" and the third ends the list.
  names.insert(names.end(), {0, 'b', 0, 0});
  HGLOBAL list = BlockOf(DropList(20, false, names));
  TBytes text = name;
  text.push_back(0);
  HGLOBAL block = BlockOf(text);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;

  int32_t saved = DefaultCodePage;
  // The default must differ from the system's page, or a reader that wrongly used it would pass
  // unnoticed: 1251 on a 932 system, 932 on the others.
  DefaultCodePage = GetACP() == 932 ? 1251 : 932;
  std::vector<String> files = FilesOf(list);
  String blockText = TVYRGlobalMemory::ToString(block, false);
  String mediumText = MediumGetString(medium, CF_TEXT);
  // The setting is global, so it goes back as soon as the three reads are done.
  DefaultCodePage = saved;
  GlobalFree(list);
  GlobalFree(block);
  EXPECT_EQ((std::vector<String>{expected, L"b"}), files);
  EXPECT_EQ(expected, blockText);
  EXPECT_EQ(expected, mediumText);
}

TEST(ClipboardGlobalMemory, DamagedBlocksAreReadOnlyInsideTheirSize)
{
  struct TCase
  {
    const char* Name;
    TBytes Bytes;
    std::vector<String> Expected;
  };
  // The names start at byte 20. In the second case L"a" fills bytes 20 and 21, so offset 22 leaves
  // nothing to read. In the case with half a unit, three bytes follow the header: 'a' and 0 make
  // one whole unit, and the single 'b' is dropped.
  const TCase cases[] = {
      {"under 20 bytes", TBytes(12, 0), {L"(nil)"}},
      {"offset at the end", DropList(22, true, WideBytes(L"a")), {L"(nil)"}},
      {"offset past the end", DropList(0x7FFFFFF0, true, WideBytes(L"a\0b")), {L"(nil)"}},
      {"wide list without its final zero", DropList(20, true, WideBytes(String(L"ab\0cd", 5))), {L"ab", L"cd"}},
      {"wide list with half a unit at the end", DropList(20, true, TBytes{'a', 0, 'b'}), {L"a"}},
      {"8-bit list without its final zero", DropList(20, false, TBytes{'a', 0, 'x', 'y'}), {L"a", L"xy"}},
  };
  for (const TCase& c : cases)
  {
    HGLOBAL block = BlockOf(c.Bytes);
    EXPECT_EQ(c.Expected, FilesOf(block)) << c.Name;
    GlobalFree(block);
  }

  // Texts without their zero end at the block's end.
  HGLOBAL wide = BlockOf(WideBytes(L"abc"));
  EXPECT_EQ(L"abc", TVYRGlobalMemory::ToString(wide, true));
  GlobalFree(wide);
  HGLOBAL ansi = BlockOf(TBytes{'d', 'e', 'f'});
  EXPECT_EQ(L"def", TVYRGlobalMemory::ToString(ansi, false));
  GlobalFree(ansi);
  EXPECT_EQ(L"", TVYRGlobalMemory::ToString(nullptr, true));
  EXPECT_EQ(nullptr, TVYRGlobalMemory::ToFiles(nullptr));
}

TEST(ClipboardMedium, MediaCarryBlocksTextsAndStreams)
{
  STGMEDIUM medium{};
  // A size of zero is refused even with a valid pointer: no block here, and false from MediumAlloc
  // below.
  EXPECT_EQ(nullptr, TVYRGlobalMemory::Alloc("x", 0));
  EXPECT_FALSE(MediumAlloc("x", 0, medium));

  FORMATETC format = MakeFormat(CF_CONFIG());
  EXPECT_EQ(CF_CONFIG(), format.cfFormat);
  EXPECT_EQ(nullptr, format.ptd);
  EXPECT_EQ(DWORD(DVASPECT_CONTENT), format.dwAspect);
  // An lindex of -1 asks for all of the data and not for one page or part.
  EXPECT_EQ(-1, format.lindex);
  EXPECT_EQ(DWORD(TYMED_HGLOBAL), format.tymed);

  const char text[] = "plain\0after";
  // sizeof counts both zeros, so the block gets 12 bytes: "plain", a zero, "after" and a zero. The
  // text reads stop at the first zero, while the stream must give all 12.
  ASSERT_TRUE(MediumAlloc(text, sizeof(text), medium));
  EXPECT_EQ(DWORD(TYMED_HGLOBAL), medium.tymed);
  EXPECT_EQ(L"plain", MediumGetString(medium, CF_TEXT));
  EXPECT_EQ(L"plain", MediumGetString(medium, CF_CONFIG()));
  TStream* stream = nullptr;
  ASSERT_TRUE(MediumGetStream(medium, stream));
  EXPECT_EQ(int64_t(sizeof(text)), stream->Size());
  char read[sizeof(text)] = {};
  EXPECT_EQ(int32_t(sizeof(text)), stream->Read(read, sizeof(read)));
  EXPECT_EQ(0, memcmp(text, read, sizeof(text)));
  // Freeing the stream must leave the block alone, because the medium still owns it and releases
  // it next.
  stream->Free();
  ReleaseStgMedium(&medium);

  const String wide = L"\u00FC\u65E5";
  // The size is in bytes and includes the closing zero: (2 + 1) units of 2 bytes make 6.
  ASSERT_TRUE(MediumAlloc(wide.c_str(), (wide.size() + 1) * sizeof(Char), medium));
  EXPECT_EQ(wide, MediumGetString(medium, CF_UNICODETEXT));
  ReleaseStgMedium(&medium);

  TVYRStringList* files = ListOf({L"C:\\a.mp3", L"C:\\b c.flac"});
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = TVYRGlobalMemory::Alloc(files);
  files->Free();
  // As text, a file list has a line break after each name, the last one included.
  EXPECT_EQ(L"C:\\a.mp3\r\nC:\\b c.flac\r\n", MediumGetString(medium, CF_HDROP));
  TVYRStringList* got = nullptr;
  ASSERT_TRUE(MediumGetFiles(medium, got));
  EXPECT_EQ((std::vector<String>{L"C:\\a.mp3", L"C:\\b c.flac"}), Names(got));
  got->Free();

  // vyGetFilesFromDrag reads the same block as a system drop handle, and releases it.
  TVYRStringList* dragged = ListOf({L"old"});
  // The names replace "old" and are not added to it. The call also releases the block, so medium
  // must not be released again afterwards.
  EXPECT_TRUE(vyGetFilesFromDrag(static_cast<HDROP>(medium.hGlobal), dragged, true));
  EXPECT_EQ((std::vector<String>{L"C:\\a.mp3", L"C:\\b c.flac"}), Names(dragged));
  EXPECT_FALSE(vyGetFilesFromDrag(nullptr, dragged, true));
  EXPECT_EQ(2, dragged->Count()); // untouched
  dragged->Free();

  STGMEDIUM other{};
  other.tymed = TYMED_ISTREAM;
  // The kind of storage decides here: a medium that is not global memory is refused by all three
  // readers.
  EXPECT_FALSE(MediumGetFiles(other, got));
  EXPECT_FALSE(MediumGetStream(other, stream));
  EXPECT_EQ(L"", MediumGetString(other, CF_TEXT));
}

TEST(ClipboardFormats, NamesGiveTheSystemsRegisteredNumbers)
{
  // Windows gives one number per format name, so registering the name again here must return what
  // the library got.
  EXPECT_EQ(RegisterClipboardFormatW(L"text/quvo-config"), CF_CONFIG());
  EXPECT_EQ(RegisterClipboardFormatW(L"text/quvo-uri-list"), CF_FILEURIS());
  EXPECT_EQ(RegisterClipboardFormatW(L"Shell IDList Array"), CF_SHELLIDList());
  EXPECT_EQ(RegisterClipboardFormatW(L"HTML Format"), CF_HTML());
  EXPECT_NE(CF_CONFIG(), CF_FILEURIS());
}

// The framework builds a new fixture for each test, so the snapshot is taken before the test body
// and lives until after it.
class ClipboardHelper : public ::testing::Test
{
protected:
  TClipboardSnapshot FSnapshot;
};

TEST_F(ClipboardHelper, SettingsGoThroughTheClipboardAsConfigData)
{
  TVYRIniFile* settings = New<TVYRIniFile>();
  // The guards free their objects also when an ASSERT leaves the test early.
  TFreeGuard<TVYRIniFile> settingsGuard(settings);
  settings->WriteString(L"Player", L"Skin", L"Dark \u65E5");
  settings->WriteInteger(L"Player", L"Volume", 75);
  TMemoryStream* saved = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> savedGuard(saved);
  settings->SaveToStream(saved);

  TVYRClipboardHelper helper(Clipboard());
  // The stream is handed over as saving left it, without a rewind.
  helper.SetStream(CF_CONFIG(), saved);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_CONFIG()));
  // The stream returned belongs to the caller; a format that the clipboard lacks gives null, as
  // checked below.
  TVYRGlobalMemoryStream* stream = helper.GetStream(CF_CONFIG());
  ASSERT_NE(nullptr, stream);
  TVYRIniFile* loaded = New<TVYRIniFile>();
  TFreeGuard<TVYRIniFile> loadedGuard(loaded);
  loaded->LoadFromStream(stream);
  stream->Free();
  EXPECT_TRUE(loaded->Equals(settings));
  EXPECT_EQ(nullptr, helper.GetStream(CF_FILEURIS()));

  // An empty stream still replaces what the clipboard held: the format comes with no bytes
  // where the system takes an empty block, and the clipboard is left empty where it does not.
  Clipboard()->SetAsText(L"before");
  TMemoryStream* empty = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> emptyGuard(empty);
  helper.SetStream(CF_CONFIG(), empty);
  // "before" must be gone in both outcomes, so this check stands outside the condition.
  EXPECT_FALSE(helper.HasText());
  if (TVYRGlobalMemoryStream* none = helper.GetStream(CF_CONFIG()))
  {
    EXPECT_EQ(0, none->Size());
    none->Free();
  }
  // Within one open, formats set before stay.
  Clipboard()->Open();
  Clipboard()->SetAsText(L"kept");
  // The outer Open is still in force, so this call must not empty the clipboard first; otherwise
  // "kept" would be lost.
  helper.SetStream(CF_CONFIG(), empty);
  Clipboard()->Close();
  EXPECT_EQ(L"kept", Clipboard()->AsText());
}

TEST_F(ClipboardHelper, TextAndFilesRoundTrip)
{
  TClipboard* clipboard = Clipboard();
  TVYRClipboardHelper helper(clipboard);
  clipboard->SetAsText(L"Text \u00FC\u65E5");
  EXPECT_TRUE(helper.HasText());
  EXPECT_EQ(L"Text \u00FC\u65E5", clipboard->AsText());
  EXPECT_EQ(L"Text \u00FC\u65E5", helper.SafeGetText());
  EXPECT_EQ(nullptr, helper.GetFiles());

  TVYRStringList* files = ListOf({L"C:\\Music\\a.mp3", L"C:\\\u4E00.flac"});
  helper.SetFiles(files);
  files->Free();
  EXPECT_FALSE(helper.HasText()); // the files replaced the text
  TVYRStringList* got = helper.GetFiles();
  EXPECT_EQ((std::vector<String>{L"C:\\Music\\a.mp3", L"C:\\\u4E00.flac"}), Names(got));
  if (got)
    got->Free();

  // Several formats within one open pair go in together.
  clipboard->Open();
  clipboard->SetAsText(L"both");
  // The block is handed over to the clipboard, so the test does not free it.
  clipboard->SetAsHandle(CF_CONFIG(), TVYRGlobalMemory::Alloc("cfg", 3));
  clipboard->Close();
  EXPECT_TRUE(clipboard->HasFormat(CF_UNICODETEXT));
  EXPECT_TRUE(clipboard->HasFormat(CF_CONFIG()));
  EXPECT_NE(nullptr, clipboard->GetAsHandle(CF_CONFIG()));

  clipboard->Clear();
  EXPECT_FALSE(clipboard->HasFormat(CF_UNICODETEXT));
  EXPECT_EQ(L"", clipboard->AsText());
  EXPECT_EQ(nullptr, clipboard->GetAsHandle(CF_CONFIG()));
}

TEST_F(ClipboardHelper, ABusyClipboardRaisesAfterRetriesAndSafeGetTextGivesNothing)
{
  Clipboard()->SetAsText(L"held");
  // Another thread's window holds the clipboard open.
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Both events are manual-reset and start unset: opened tells the test that the clipboard is
  // taken, release tells the thread to let go.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct TContext
  {
    HANDLE Opened, Release;
  } context{opened, release};
  // A lambda without captures converts to a thread procedure, so the handles travel through the
  // context. That context lies on this test's stack, and the thread must end before the test
  // returns.
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID AContext) -> DWORD {
    auto* c = static_cast<TContext*>(AContext);
    // A message-only window is enough to own the open clipboard and keep other windows out.
    HWND wnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    OpenClipboard(wnd);
    SetEvent(c->Opened);
    // The limit lets the thread end even if the signal never comes.
    WaitForSingleObject(c->Release, 30000);
    CloseClipboard();
    DestroyWindow(wnd);
    return 0;
  }, &context, 0, nullptr);
  WaitForSingleObject(opened, 30000);
  // Where Open raises, SafeGetText gives an empty text, although "held" is still on the clipboard.
  EXPECT_EQ(L"", TVYRClipboardHelper(Clipboard()).SafeGetText());
  try
  {
    Clipboard()->Open();
    ADD_FAILURE() << "the clipboard opened while another window held it";
    Clipboard()->Close();
  }
  catch (const EClipboardException& e)
  {
    // rfind from position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(0u, e.Message().rfind(L"Cannot open clipboard: ", 0)) << U8(e.Message());
  }
  SetEvent(release);
  // The thread must have closed the clipboard before the last read, and must be done with the
  // context and the events.
  WaitForSingleObject(thread, 30000);
  CloseHandle(thread);
  CloseHandle(opened);
  CloseHandle(release);
  // The failed attempts must not have emptied the clipboard.
  EXPECT_EQ(L"held", TVYRClipboardHelper(Clipboard()).SafeGetText());
}
