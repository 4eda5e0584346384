/*
 * Tests the INI model from text to disk and back: splitting text into sections and lines, typed
 * values stored as text, change events, merging, and saves that leave the old file whole when they
 * fail. Most tests build a TModel, fill it from a string, from writes or from a file in a
 * TFileTestFolder, then compare section lines or the exact saved bytes. The helpers turn sections,
 * streams and folders into plain vectors, so that one EXPECT_EQ covers a whole result. The last
 * tests run a variant that keeps a .bak beside the file and loads it when the main file fails.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.FileFormats.INI.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Strings.Fonts.h"
#include "VYR.Utils.Strings.h"

namespace
{
using TStrs = std::vector<String>;

// A model freed at the end of the test.
template <class T = TVYRIniFile>
struct TModel
{
  // Owned by the wrapper and freed in its destructor, so functions get the bare pointer and must
  // not free it.
  T* M;
  template <class... A>
  explicit TModel(A&&... Args) : M(New<T>(std::forward<A>(Args)...))
  {
  }
  ~TModel() { M->Free(); }
  T* operator->() const { return M; }
  // Lets a model go straight to functions that take the pointer, as in Saved(ini) or
  // copy->Assign(a); ownership stays with the wrapper.
  operator T*() const { return M; }
};

// A null section gives an empty list, so a lookup that finds nothing shows up as a failed
// comparison and not as a crash.
TStrs Lines(TVYRIniFileSection* ASection)
{
  return ASection ? ASection->ToStringArray() : TStrs();
}

// Builds the expected file: the little-endian mark FF FE, then the units as they lie in memory.
// Copying them raw, without an encoder, keeps lone surrogates and NULs as they are, which the
// damaged-input test needs.
TBytes Utf16File(const String& AText)
{
  TBytes bytes = {0xFF, 0xFE};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(AText.data());
  bytes.insert(bytes.end(), p, p + AText.size() * sizeof(Char));
  return bytes;
}

TBytes AsciiBytes(const std::string& AText)
{
  return TBytes(AText.begin(), AText.end());
}

// Saves through a memory stream and copies the bytes out before the guard frees the stream.
TBytes Saved(TVYRIniFile* AModel)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  AModel->SaveToStream(stream.Get());
  const uint8_t* p = static_cast<const uint8_t*>(stream->Memory());
  return TBytes(p, p + stream->Size());
}

// Sorted, because the order in which Windows lists files depends on the file system. The tests
// compare the full list to prove that a save leaves no extra file behind.
TStrs FolderFiles(const TFileTestFolder& AFolder)
{
  TStrs names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(AFolder.operator/(L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE)
    return names;
  // FindFirstFileW has already delivered the first entry, so the body runs once before
  // FindNextFileW is asked.
  do
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(fd.cFileName);
  while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// Holds a file open with no sharing, as another program may.
struct THeldFile
{
  HANDLE H;
  // Share mode 0 makes other opens of the file fail while H is open. OPEN_EXISTING needs the file
  // to be there already, so the tests assert a valid handle before they rely on the lock.
  explicit THeldFile(const String& AName)
      : H(CreateFileW(AName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
  {
  }
  ~THeldFile() { Release(); }
  // Can run twice: H is reset after closing, so the destructor does nothing after an early
  // Release.
  void Release()
  {
    if (H != INVALID_HANDLE_VALUE)
      CloseHandle(H);
    H = INVALID_HANDLE_VALUE;
  }
};

// UTF-16 that fails half-way through a save.
class TFailingEncoding : public TEncoding
{
public:
  bool TryGetString(const uint8_t*, size_t, String&) const override { return false; }
  // The conversion raises while the preamble below still works, so a save with this encoding fails
  // at the text itself.
  TBytes GetBytes(const Char*, size_t) const override { throw EEncodingError(L"no bytes today"); }
  TBytes GetPreamble() const override { return {0xFF, 0xFE}; }
  // 1200 is the Windows code page number of little-endian UTF-16, in line with the FF FE preamble.
  UINT CodePage() const override { return 1200; }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The file format

TEST(IniFileFormat, SampleLoadsIntoOneSectionAndSavesInUtf16)
{
  TModel<> ini;
  // The text mixes CR LF, LF LF and a lone CR. The line x=1 stands before the first header and is
  // dropped; [a] matches [A] without regard to case, so j=w joins the first section, which keeps
  // its first spelling.
  ini->LoadFromString(L"x=1\r\n[A]\r\nk=v\n\n[a]\rj=w");
  ASSERT_EQ(1, ini->GetSectionCount());
  EXPECT_EQ(L"A", ini->GetName(0));
  EXPECT_EQ((TStrs{L"k=v", L"j=w"}), Lines(ini->GetSectionObj(0)));
  EXPECT_EQ(L"w", ini->ReadString(L"A", L"J", L""));
  EXPECT_FALSE(ini->ExistsKey(L"A", L"x"));

  const TBytes bytes = Saved(ini);
  EXPECT_EQ(Utf16File(L"[A]\r\nk=v\r\nj=w\r\n\r\n"), bytes);
  // The mark takes 2 bytes, and the 17 units (three lines of 5 and the closing empty line of 2)
  // take 34.
  EXPECT_EQ(36u, bytes.size());
}

TEST(IniFileFormat, LinesBreaksAndHeaders)
{
  struct TCase
  {
    const wchar_t* Text;
    TStrs Sections; // name, then "|" and the lines joined by "|"
  };
  // In the fifth case "[Main" loses its last character as if it were the bracket, giving "Mai";
  // "[" and "[]" both give the empty name, so 2=2 and 3=3 share one section; "[ A ]" keeps its
  // spaces.
  const TCase cases[] = {
      {L"[S]\n\ra=1", {L"S|a=1"}},                                  // LF CR: an empty line between
      {L"[S]\x2028\r\na=1\x2028" L"b=2", {L"S|a=1|b=2"}},           // U+2028 CR LF is one break
      {L"[S]\n\na=1\r\r\nb=2", {L"S|a=1|b=2"}},                     // empty lines vanish
      {L"[S]\n  \n;c\n#d\nplain", {L"S|  |;c|#d|plain"}},           // the rest stays verbatim
      {L"[Main\n1=1\n[\n2=2\n[]\n3=3\n[ A ]\n4=4", {L"Mai|1=1", L"|2=2|3=3", L" A |4=4"}},
      {L"k=v\n[S]", {L"S|"}},                                       // before the first header: dropped
  };
  for (const auto& c : cases)
  {
    TModel<> ini;
    ini->LoadFromString(c.Text);
    TStrs got;
    for (int32_t i = 0; i < ini->GetSectionCount(); ++i)
    {
      // The separator is added even when there are no lines, so the empty section of the last case
      // comes out as "S|".
      String s = ini->GetName(i) + L"|";
      TStrs lines = Lines(ini->GetSectionObj(i));
      for (size_t j = 0; j < lines.size(); ++j)
        s += (j ? L"|" : L"") + lines[j];
      got.push_back(s);
    }
    EXPECT_EQ(c.Sections, got) << U8(vyEncodeLineBreaks(c.Text));
  }
}

TEST(IniFileFormat, KeysAreNeitherTrimmedNorDuplicated)
{
  TModel<> ini;
  ini->LoadFromString(L"[S]\r\nk = v\r\nd=1\r\nD=2\r\n=x\r\nplain\r\n");
  // "k = v" is split at the "=" with its spaces kept: the key is "k " and the value " v", so
  // asking for "k" gives the default.
  EXPECT_EQ(L"-", ini->ReadString(L"S", L"k", L"-"));
  EXPECT_EQ(L" v", ini->ReadString(L"S", L"k ", L"-"));
  EXPECT_EQ(L"1", ini->ReadString(L"S", L"d", L""));
  EXPECT_FALSE(ini->ExistsKey(L"S", L""));

  ini->WriteString(L"S", L"D", L"3");
  // The write changes the first of the two matching lines, the one that reads find, and gives it
  // the new spelling D. The second stays hidden until the first is deleted, and then its 2 is
  // read.
  EXPECT_EQ((TStrs{L"k = v", L"D=3", L"D=2", L"=x", L"plain"}), Lines(ini->GetSection(L"S", false)));
  EXPECT_TRUE(ini->DeleteKey(L"S", L"d"));
  EXPECT_EQ(L"2", ini->ReadString(L"S", L"d", L""));

  TFreeGuard<TVYRStringList> keys(New<TVYRStringList>());
  ini->ReadKeys(L"S", keys.Get());
  // "=x" and "plain" have no key to list, so they are left out although they stay in the section.
  EXPECT_EQ((TStrs{L"k ", L"D"}), keys->ToStringArray());
}

TEST(IniFileFormat, LookupsFollowEveryChangeOfNamesAndLines)
{
  TModel<> ini;
  ini->LoadFromString(L"[A]\r\na=1\r\n[B]\r\nb=1\r\n[C]\r\nc=1\r\n");
  // Reading once before the changes matters: anything the model remembers for lookups exists by
  // now and has to follow every step below.
  EXPECT_EQ(L"1", ini->ReadString(L"C", L"c", L""));
  // A line changed through the list itself, and trimmed lines.
  TVYRIniFileSection* c = ini->GetSection(L"C", false);
  c->SetString(0, L"x=2");
  c->Add(L"  y=3");
  // Trimming turns "  y=3" into "y=3", so the key "y" can be found only after this call.
  c->TrimLines();
  EXPECT_EQ(L"2", ini->ReadString(L"C", L"x", L""));
  EXPECT_EQ(L"3", ini->ReadString(L"C", L"y", L""));
  EXPECT_FALSE(ini->ExistsKey(L"C", L"c"));

  ini->RenameSection(L"b", L"Z");
  EXPECT_FALSE(ini->ExistsSection(L"B"));
  EXPECT_EQ(L"1", ini->ReadString(L"z", L"b", L""));
  EXPECT_TRUE(ini->DeleteSection(L"A"));
  EXPECT_FALSE(ini->DeleteSection(L"A"));
  // With A gone, C has moved from index 2 to index 1 and must still be found by name.
  EXPECT_EQ(L"2", ini->ReadString(L"C", L"x", L""));
  ini->WriteString(L"A", L"a", L"new");
  // A deleted section that is written again goes to the end and does not return to its old place.
  EXPECT_EQ((TStrs{L"Z", L"C", L"A"}), (TStrs{ini->GetName(0), ini->GetName(1), ini->GetName(2)}));
  EXPECT_EQ(L"new", ini->ReadString(L"a", L"A", L""));

  // The form with four arguments moves the key into another section, the one with three renames it
  // in place. Moving x away first leaves its name free for y, so C ends with the single line x=3.
  ini->RenameKey(L"C", L"x", L"Z", L"moved");
  EXPECT_EQ(L"2", ini->ReadString(L"Z", L"moved", L""));
  EXPECT_FALSE(ini->ExistsKey(L"C", L"x"));
  ini->RenameKey(L"C", L"y", L"x");
  EXPECT_EQ(L"x=3", ini->GetSectionData(L"C"));
}

TEST(IniFileFormat, EmptySectionsStayInTheModelButNotInTheFile)
{
  TModel<> ini;
  ini->WriteString(L"A", L"k", L"v");
  ini->WriteString(L"B", L"k", L"v");
  // Deleting the last key leaves section A in memory. The save skips it, so a model loaded from
  // that output would not have A.
  ini->DeleteKey(L"A", L"k");
  EXPECT_TRUE(ini->ExistsSection(L"A"));
  EXPECT_EQ(Utf16File(L"[B]\r\nk=v\r\n\r\n"), Saved(ini));
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(IniFileValues, WritesWithADefaultDeleteAndCreateNothing)
{
  TModel<> ini;
  // The value equals the default in the last argument, so nothing is stored and not even the
  // section is created.
  ini->WriteInteger(L"S", L"K", 5, 5);
  EXPECT_FALSE(ini->ExistsSection(L"S"));
  ini->WriteInteger(L"S", L"K", 4, 5);
  EXPECT_EQ(4, ini->ReadInteger(L"S", L"K", 5));
  // Writing the default over the stored 4 removes the key, and the read below then gives whatever
  // default it is passed.
  ini->WriteInteger(L"S", L"K", 5, 5);
  EXPECT_FALSE(ini->ExistsKey(L"S", L"K"));
  EXPECT_EQ(5, ini->ReadInteger(L"S", L"K", 5));

  ini->WriteString(L"S", L"T", L"a", L"A"); // strings compare with case
  ini->WriteBool(L"S", L"B", true, false);
  // -5000000000 does not fit in 32 bits, so a value cut short on the way would show.
  ini->WriteInt64(L"S", L"L", -5000000000LL, 0);
  EXPECT_EQ((TStrs{L"T=a", L"B=1", L"L=-5000000000"}), Lines(ini->GetSection(L"S", false)));
  EXPECT_EQ(-5000000000LL, ini->ReadInt64(L"S", L"L", 0));
  EXPECT_TRUE(ini->ReadBool(L"S", L"B", false));
}

TEST(IniFileValues, TextFormsReadBack)
{
  TModel<> ini;
  ini->LoadFromString(L"[S]\r\nn=x\r\nb=7\r\nb0=0\r\nr=1,2,x\r\nsz=3,4\r\nf=1.5\r\nfc=2,5\r\n");
  // Text that is no number counts as missing: "x" gives 9 here and true in the Boolean read below.
  // A number that is not 0, such as 7, reads as true.
  EXPECT_EQ(9, ini->ReadInteger(L"S", L"n", 9));
  EXPECT_TRUE(ini->ReadBool(L"S", L"b", false));
  EXPECT_FALSE(ini->ReadBool(L"S", L"b0", true));
  EXPECT_TRUE(ini->ReadBool(L"S", L"n", true));
  // A part that is bad or absent becomes 0, so "1,2,x" gives 1,2,0,0. The default rectangle is
  // used only when the key itself is missing.
  EXPECT_EQ(TRect(1, 2, 0, 0), ini->ReadRect(L"S", L"r"));
  EXPECT_EQ(TRect(9, 9, 9, 9), ini->ReadRect(L"S", L"none", TRect(9, 9, 9, 9)));
  EXPECT_EQ(TSize(3, 4), ini->ReadSize(L"S", L"sz"));
  EXPECT_EQ(TSize(), ini->ReadSize(L"S", L"none"));

  // Stored numbers always use ".", whatever the user's settings say; the user's are tried second.
  const TFormatSettings saved = FormatSettings;
  // FormatSettings is shared by the whole program, so the guard puts it back for the tests that
  // follow.
  TLeaveGuard restore([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = L',';
  FormatSettings.ThousandSeparator = L'.';
  // "1.5" must stay 1.5 although "." groups thousands in these settings. "2,5" is no number with
  // "." as the decimal sign, so the user's comma applies and gives 2.5.
  EXPECT_EQ(1.5, ini->ReadFloat(L"S", L"f", 0));
  EXPECT_EQ(2.5, ini->ReadFloat(L"S", L"fc", 0));
  EXPECT_EQ(7.0, ini->ReadFloat(L"S", L"n", 7.0));
  ini->WriteFloat(L"S", L"w", 1.5);
  EXPECT_EQ(L"1.5", ini->ReadString(L"S", L"w", L""));

  ini->WriteRect(L"S", L"wr", TRect(-1, 2, 3, 4));
  ini->WriteSize(L"S", L"ws", TSize(5, 6));
  EXPECT_EQ(L"-1,2,3,4", ini->ReadString(L"S", L"wr", L""));
  EXPECT_EQ(L"5,6", ini->ReadString(L"S", L"ws", L""));
}

TEST(IniFileValues, Fonts)
{
  TModel<> ini;
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  font->SetColor(clBtnFace);
  font->SetHeight(-13);
  font->SetStyle({fsItalic, fsStrikeOut});
  // The colour is stored as it is, system colours unresolved.
  ini->WriteFont(L"S", L"font", font.Get());
  // The fields are name, colour, height and style. clBtnFace is 0xFF00000F, which is -16777201 as
  // a signed 32-bit number; 9 is italic and strikeout together.
  EXPECT_EQ(L"Tahoma,-16777201,-13,9", ini->ReadString(L"S", L"font", L""));
  TFreeGuard<TFont> back(New<TFont>());
  EXPECT_TRUE(ini->ReadFont(L"S", L"font", back.Get()));
  EXPECT_EQ(L"Tahoma,-16777201,-13,9", vyFontToString(back.Get()));
  // A missing key or section leaves the font untouched.
  back->SetHeight(-20);
  EXPECT_FALSE(ini->ReadFont(L"S", L"none", back.Get()));
  EXPECT_FALSE(ini->ReadFont(L"none", L"font", back.Get()));
  EXPECT_EQ(-20, back->Height());
  // The value exists but its numbers are bad or absent: the read still answers true, keeps the
  // name and sets colour, height and style to 0, so the -20 from before is gone.
  ini->LoadFromString(L"[S]\r\nf=Liberation Sans,x\r\n");
  EXPECT_TRUE(ini->ReadFont(L"S", L"f", back.Get()));
  EXPECT_EQ(L"Liberation Sans,0,0,0", vyFontToString(back.Get()));
}

TEST(IniFileValues, Colors)
{
  struct TCase
  {
    const wchar_t* Text;
    TColor Expected;
  };
  // TColor holds red in the lowest byte, so "0,0,255" is 0xFF0000. Missing parts count as 0: "1,2"
  // is 1 + 2 * 256 = 513. Each part keeps its low 8 bits: 300 - 256 = 44. Empty text gives the
  // default 77.
  const TCase cases[] = {
      {L"0,0,255", 0xFF0000}, {L"255,0,0", 0x0000FF}, {L"255", 255}, {L"1,2", 513}, {L"300,0,0", 44}, {L"", 77},
  };
  TModel<> ini;
  for (const auto& c : cases)
  {
    ini->WriteString(L"C", L"c", c.Text);
    EXPECT_EQ(c.Expected, ini->ReadColor(L"C", L"c", 77)) << U8(c.Text);
  }
  EXPECT_EQ(77, ini->ReadColor(L"C", L"none", 77));

  // Taken apart from the lowest byte up: 0x11 is red 17, 0x22 is green 34 and 0x33 is blue 51.
  ini->WriteColor(L"C", L"w", 0x00332211);
  EXPECT_EQ(L"17,34,51", ini->ReadString(L"C", L"w", L""));
  // A system colour is stored as what it looks like now.
  ini->WriteColor(L"C", L"sys", clSystemColor | COLOR_WINDOW);
  EXPECT_EQ(static_cast<TColor>(GetSysColor(COLOR_WINDOW)), ini->ReadColor(L"C", L"sys", -1));
}

TEST(IniFileValues, StreamsAndObjects)
{
  TModel<> ini;
  ini->WriteString(L"S", L"bad", L"0a0g");
  ini->WriteString(L"S", L"odd", L"0a0");
  // "0a0g" has a character that is no hex digit, "0a0" has half a byte at the end, and "none" is
  // absent. The valid 0a at the start must not reach the target either.
  for (const wchar_t* key : {L"bad", L"odd", L"none"})
  {
    TFreeGuard<TMemoryStream> target(New<TMemoryStream>());
    EXPECT_FALSE(ini->ReadStream(L"S", key, target.Get())) << U8(key);
    EXPECT_EQ(0, target->Size());
  }

  // A bad value leaves what the stream held alone.
  TFreeGuard<TMemoryStream> kept(New<TMemoryStream>());
  kept->WriteBuffer("xyz", 3);
  kept->SetPosition(1);
  EXPECT_FALSE(ini->ReadStream(L"S", L"bad", kept.Get()));
  EXPECT_EQ(3, kept->Size());
  EXPECT_EQ(0, std::memcmp(kept->Memory(), "xyz", 3));

  TFreeGuard<TMemoryStream> source(New<TMemoryStream>());
  source->WriteBuffer("\x01\xAB\xFF", 3);
  // WriteBuffer left the source at its end, yet all three bytes are stored, so the caller need not
  // rewind it first.
  ini->WriteStream(L"S", L"s", source.Get());
  EXPECT_EQ(L"01abff", ini->ReadString(L"S", L"s", L""));
  ini->WriteString(L"S", L"upper", L"01ABFF");
  TFreeGuard<TMemoryStream> back(New<TMemoryStream>());
  ASSERT_TRUE(ini->ReadStream(L"S", L"upper", back.Get()));
  // The target comes back rewound, ready to be read from its first byte.
  EXPECT_EQ(0, back->Position());
  EXPECT_EQ(3, back->Size());
  EXPECT_EQ(0, std::memcmp(back->Memory(), "\x01\xAB\xFF", 3));

  // Objects: nothing written keeps the key; a raising reader answers false.
  ini->WriteObject(L"S", L"s", [](TStream*) {});
  EXPECT_EQ(L"01abff", ini->ReadString(L"S", L"s", L""));
  ini->WriteObject(L"S", L"o", [](TStream* AStream) { AStream->WriteBuffer("\x07", 1); });
  uint8_t got = 0;
  EXPECT_TRUE(ini->ReadObject(L"S", L"o", [&](TStream* AStream) { AStream->ReadBuffer(&got, 1); }));
  EXPECT_EQ(7, got);
  EXPECT_FALSE(ini->ReadObject(L"S", L"o", [](TStream*) { throw EConvertError(L"broken"); }));
  // A value that is not valid hex answers false as well, even though this reader would accept
  // anything.
  EXPECT_FALSE(ini->ReadObject(L"S", L"bad", [](TStream*) {}));
}

TEST(IniFileValues, StringLists)
{
  TModel<> ini;
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  list->Append({L"a", L"b"});
  ini->WriteString(L"L", L"old", L"gone");
  ini->WriteStrings(L"L", list.Get());
  // WriteStrings replaces the whole section, so the key "old" is gone. The items are numbered from
  // 1.
  EXPECT_EQ((TStrs{L"Count=2", L"i1=a", L"i2=b"}), Lines(ini->GetSection(L"L", false)));

  TFreeGuard<TVYRStringList> back(New<TVYRStringList>());
  back->Add(L"stale");
  // Reading also replaces: "stale" does not survive in the target list.
  EXPECT_EQ(2, ini->ReadStrings(L"L", back.Get()));
  EXPECT_EQ((TStrs{L"a", L"b"}), back->ToStringArray());

  // One item per line, and a damaged count that promises more than the section has.
  ini->LoadFromString(L"[P]\r\none\r\ntwo\r\n[D]\r\nCount=2000000000\r\ni1=x\r\n");
  // [P] has no Count, so its lines are taken as the items themselves.
  EXPECT_EQ(2, ini->ReadStrings(L"P", back.Get()));
  EXPECT_EQ((TStrs{L"one", L"two"}), back->ToStringArray());
  // The answer is 2, the number of lines in [D], not the two billion promised. i1 gives "x" and
  // the absent i2 an empty item, so a damaged count cannot make the list huge.
  EXPECT_EQ(2, ini->ReadStrings(L"D", back.Get()));
  EXPECT_EQ((TStrs{L"x", L""}), back->ToStringArray());
  EXPECT_EQ(0, ini->ReadStrings(L"none", back.Get()));

  TFreeGuard<TStringList> plain(New<TStringList>());
  plain->Add(L"p");
  ini->WriteStrings(L"Q", plain.Get());
  plain->Clear();
  EXPECT_EQ(1, ini->ReadStrings(L"Q", plain.Get()));
  EXPECT_EQ(L"p", plain->Strings(0));
}

TEST(IniFileValues, NoValueChangesTheFileStructure)
{
  // Outside text (a tag title, a path) stored as values, then saved and loaded again.
  const String values[] = {
      L"x\r\n[Injected]",
      L"a\nb=c",
      L"a\rb",
      L"line\x2028next",
      L"\r\n",
      L"\\\"looks escaped\"",
      L"\\\"\\n\"",
      L"C:\\new\\",
      L"\\\\server\\share",
      L"\"C:\\x.exe\" \"%1\"",
      L"\\\"",
      L"",
  };
  TModel<> ini;
  // The index is part of the key, so values[3] is found under k3 here and in the checks on the raw
  // lines below.
  for (size_t i = 0; i < std::size(values); ++i)
    ini->WriteString(L"S", L"k" + IntToStr(int32_t(i)), values[i]);
  ini->WriteString(L"S", L"after", L"1");
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  // The first item carries a break, a header and a Count line. Stored unescaped, it would start a
  // section [L2] and break the list.
  list->Append({L"one\r\n[L2]\r\nCount=9", L"two"});
  ini->WriteStrings(L"L", list.Get());

  TFileTestFolder folder;
  const String name = folder / L"values.ini";
  for (TEncoding* encoding : {TEncoding::Unicode(), TEncoding::UTF8()})
  {
    ASSERT_TRUE(ini->SaveToFile(name, encoding));
    TModel<> loaded(name, false);
    // Two sections, S and L: a third would mean that text inside a value was read as a header.
    EXPECT_EQ(2, loaded->GetSectionCount());
    for (size_t i = 0; i < std::size(values); ++i)
      EXPECT_EQ(U8(values[i]), U8(loaded->ReadString(L"S", L"k" + IntToStr(int32_t(i)), L"-"))) << i;
    EXPECT_EQ(L"1", loaded->ReadString(L"S", L"after", L""));
    TFreeGuard<TVYRStringList> back(New<TVYRStringList>());
    EXPECT_EQ(2, loaded->ReadStrings(L"L", back.Get()));
    EXPECT_EQ(list->ToStringArray(), back->ToStringArray());
  }

  // Ordinary values keep their bytes; the others take the escaped form.
  const TStrs lines = Lines(ini->GetSection(L"S", false));
  // The escaped form starts with \" and ends with a quote. A value that already looks like that,
  // such as k5, is escaped too, with its backslash doubled; otherwise reading would strip its own
  // characters.
  EXPECT_EQ(U8(L"k0=\\\"x\\r\\n[Injected]\""), U8(lines[0]));
  EXPECT_EQ(U8(L"k3=\\\"line\\u2028next\""), U8(lines[3]));
  EXPECT_EQ(U8(L"k5=\\\"\\\\\"looks escaped\"\""), U8(lines[5]));
  // Backslashes and quotes alone do not call for escaping, so paths stay readable. k10 is just \"
  // with no closing quote after it, so it cannot be mistaken for the escaped form.
  for (size_t i = 7; i < std::size(values); ++i)
    EXPECT_EQ(U8(L"k" + IntToStr(int32_t(i)) + L"=" + values[i]), U8(lines[i]));

  // A moved key carries its value as it was.
  ini->RenameKey(L"S", L"k0", L"T", L"moved");
  EXPECT_EQ(U8(values[0]), U8(ini->ReadString(L"T", L"moved", L"")));

  // A file edited by hand: escapes the writer never makes stay as they are.
  ini->LoadFromString(L"[H]\r\nv=\\\"a\\tb\\u00e9\\u12\\\"\r\nw=\\\"\r\n");
  EXPECT_EQ(U8(L"a\\tb\x00e9\\u12\\"), U8(ini->ReadString(L"H", L"v", L"")));
  EXPECT_EQ(U8(L"\\\""), U8(ini->ReadString(L"H", L"w", L"")));
}

TEST(IniFileValues, KeysAndSectionNamesThatWouldChangeTheStructureAreRefused)
{
  TModel<> ini;
  ini->WriteString(L"S", L"k", L"v");
  // Taken before the refused calls and compared after them, to show that a call that raises has
  // changed nothing.
  const TBytes before = Saved(ini);
  // "a=b" would read back as the key "a", a key that starts with "[" would load as a header, and a
  // line break would split the line in two.
  for (const String& key : {String(L"a=b"), String(L"[Z]"), String(L"["), String(L"x\r\ny"), String(L"x\ny"),
           String(L"x\ry"), String(L"x\x2028y")})
  {
    ExpectRaises<EArgumentException>([&] { ini->WriteString(L"S", key, L"v"); },
        L"The key \"" + key + L"\" cannot be stored in a settings file");
    ExpectRaises<EArgumentException>([&] { ini->RenameKey(L"S", L"k", key); },
        L"The key \"" + key + L"\" cannot be stored in a settings file");
  }
  // Section names are refused only for line breaks here; brackets in them are accepted, as the end
  // of this test shows.
  for (const String& section : {String(L"x\r\n[y]"), String(L"x\ny"), String(L"x\x2028y")})
  {
    ExpectRaises<EArgumentException>([&] { ini->WriteInteger(section, L"k", 1); },
        L"The section name \"" + section + L"\" cannot be stored in a settings file");
    ExpectRaises<EArgumentException>([&] { ini->RenameSection(L"S", section); },
        L"The section name \"" + section + L"\" cannot be stored in a settings file");
  }
  EXPECT_EQ(before, Saved(ini));
  EXPECT_EQ(L"v", ini->ReadString(L"S", L"k", L""));

  // Brackets elsewhere in a key, and any other section name, read back as they were.
  ini->WriteString(L"S", L"a]", L"1");
  ini->WriteString(L"S", L" [b", L"2");
  // Reading a header takes off one character at each end, so a name that has brackets of its own
  // still comes back whole.
  ini->WriteString(L"[n]]", L"k", L"3");
  TModel<> loaded;
  loaded->Assign(ini);
  EXPECT_EQ(L"1", loaded->ReadString(L"S", L"a]", L""));
  EXPECT_EQ(L"2", loaded->ReadString(L"S", L" [b", L""));
  EXPECT_EQ(L"3", loaded->ReadString(L"[n]]", L"k", L""));
}

// ---------------------------------------------------------------------------------------------
// Whole models

TEST(IniFileModel, ChangesAreReportedOncePerOperation)
{
  TModel<> ini;
  int32_t events = 0;
  ini->SetOnChange([&](TObject* ASender) {
    EXPECT_EQ(ini.M, ASender);
    ++events;
  });
  ini->WriteString(L"S", L"a", L"1");
  EXPECT_EQ(1, events);
  EXPECT_TRUE(ini->Modified());
  TFreeGuard<TVYRStringList> list(New<TVYRStringList>());
  list->Append({L"x", L"y", L"z"});
  // Clearing the section and storing a count and three items is still one operation, so one event
  // follows.
  ini->WriteStrings(L"L", list.Get());
  EXPECT_EQ(2, events);
  ini->BeginUpdate();
  ini->WriteString(L"S", L"b", L"2");
  ini->DeleteKey(L"S", L"a");
  EXPECT_EQ(2, events);
  // The two changes since BeginUpdate are reported together, at this call.
  ini->EndUpdate();
  EXPECT_EQ(3, events);
  ini->LoadFromString(L"[A]\r\nk=v\r\n");
  EXPECT_EQ(4, events);
}

TEST(IniFileModel, AssignEqualsAndMerge)
{
  TModel<> a;
  a->LoadFromString(L"[A]\r\nk=1\r\nplain\r\n[B]\r\nx=1\r\ny=1\r\n");
  TModel<> copy;
  // Set to something else first, so that the check below proves that Assign takes over the
  // source's encoding as well.
  copy->SetEncoding(TEncoding::UTF8());
  copy->Assign(a);
  EXPECT_TRUE(copy->Equals(a));
  EXPECT_EQ(TEncoding::Unicode(), copy->Encoding());
  copy->WriteString(L"A", L"k", L"2");
  EXPECT_FALSE(copy->Equals(a));

  TModel<> target;
  target->LoadFromString(L"[B]\r\nx=0\r\n");
  // With false, existing values win: x stays 0, while the missing y and the whole section A, its
  // plain line included, are added. With true below, the source's x=1 replaces the 0.
  target->Merge(a, false);
  EXPECT_EQ(L"x=0\r\ny=1", target->GetSectionData(L"B"));
  EXPECT_EQ(L"k=1\r\nplain", target->GetSectionData(L"A"));
  target->Merge(a, true);
  EXPECT_EQ(L"x=1\r\ny=1", target->GetSectionData(L"B"));
  target->SetSectionData(L"B", L"q=1\r\nr=2");
  EXPECT_EQ(L"2", target->ReadString(L"B", L"r", L""));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(IniFileFiles, FilesKeepTheirEncoding)
{
  TFileTestFolder folder;
  const String name = folder / L"plain.ini";
  // The file has no byte order mark, and the expected bytes below have none either, so the save
  // must keep the encoding the file was found in.
  TFileTestFolder::WriteFile(name, AsciiBytes("[S]\r\nk=v\r\n"));
  {
    // The model is given true and is not saved explicitly: the change reaches the file when the
    // model is freed at the end of this block. Models made with false need UpdateFile.
    TModel<> ini(name, true);
    EXPECT_FALSE(ini->Modified());
    ini->WriteString(L"S", L"n", L"2");
  }
  EXPECT_EQ(AsciiBytes("[S]\r\nk=v\r\nn=2\r\n\r\n"), TFileTestFolder::ReadFile(name));

  // A character no code page has turns the file into UTF-16 instead of a "?".
  TModel<> ini(name, false);
  ini->WriteString(L"S", L"smile", L"\xD83D\xDE00");
  EXPECT_TRUE(ini->UpdateFile());
  EXPECT_EQ(TEncoding::Unicode(), ini->Encoding());
  EXPECT_EQ(Utf16File(L"[S]\r\nk=v\r\nn=2\r\nsmile=\xD83D\xDE00\r\n\r\n"), TFileTestFolder::ReadFile(name));

  // A new model saves UTF-16; a model without changes writes nothing.
  const String fresh = folder / L"new.ini";
  TModel<> created(fresh, false);
  // With no changes the call still answers true, since there was nothing to save. It answers false
  // for the unnamed model below, which has changes but no file to put them in.
  EXPECT_TRUE(created->UpdateFile());
  EXPECT_FALSE(TFileTestFolder::Exists(fresh));
  created->WriteString(L"A", L"b", L"c");
  EXPECT_TRUE(created->UpdateFile());
  EXPECT_FALSE(created->Modified());
  EXPECT_EQ(Utf16File(L"[A]\r\nb=c\r\n\r\n"), TFileTestFolder::ReadFile(fresh));
  TModel<> unnamed;
  unnamed->WriteString(L"A", L"b", L"c");
  EXPECT_FALSE(unnamed->UpdateFile());
}

// Large files are read a block at a time; headers, keys and characters that fall on the seams
// between blocks load as they do from the whole text.
TEST(IniFileFiles, ALargeFileLoadsLikeItsWholeText)
{
  TFileTestFolder folder;
  String text;
  for (int32_t s = 0; text.size() < 600 * 1024; ++s)
  {
    text += L"[Secti\u00f6n " + IntToStr(s) + L"]\r\n";
    // The number of keys, the length of each value and the kind of line break all vary, so block
    // seams fall at many different places: in headers, between CR and LF, and inside characters of
    // several bytes.
    for (int32_t k = 0; k < 1 + s % 9; ++k)
      text += L"k\u4e2d" + IntToStr(k) + L"=v\U0001D11E" + String(static_cast<size_t>((s * 7 + k) % 50), L'x') + (k % 3 ? L"\r\n" : L"\n");
  }
  TModel<> expected;
  expected->LoadFromString(text);
  const TBytes utf8 = TEncoding::UTF8()->GetBytes(text);
  // Starts with the UTF-8 mark, by which the loaded model is expected to recognise the encoding.
  TBytes marked{0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), utf8.begin(), utf8.end());
  const String name = folder / L"large.ini";
  TFileTestFolder::WriteFile(name, marked);
  TModel<> loaded(name, false);
  EXPECT_EQ(TEncoding::UTF8(), loaded->Encoding());
  EXPECT_GT(loaded->GetSectionCount(), 1000);
  EXPECT_TRUE(expected->Equals(loaded.M));
  // For section 1000 and key 0 the padding is 7000 % 50 = 0 units, so the value is just "v" and
  // the clef.
  EXPECT_EQ(L"v\U0001D11E" + String(7 * 1000 % 50, L'x'), loaded->ReadString(L"Secti\u00f6n 1000", L"k\u4e2d0", L""));
}

TEST(IniFileFiles, AFailedSaveKeepsTheOldFile)
{
  TFileTestFolder folder;
  const String name = folder / L"settings.ini";
  const TBytes old = Utf16File(L"[Old]\r\nk=v\r\n\r\n");
  TFileTestFolder::WriteFile(name, old);
  TModel<> ini(name, false);
  ini->WriteString(L"New", L"k", L"v");

  TFailingEncoding failing;
  EXPECT_FALSE(ini->SaveToFile(name, &failing));
  EXPECT_EQ(old, TFileTestFolder::ReadFile(name));
  // Only the old file is left: whatever the failed save had written is cleaned up.
  EXPECT_EQ((TStrs{L"settings.ini"}), FolderFiles(folder));

  // A folder that is not there.
  EXPECT_FALSE(ini->SaveToFile(folder / L"missing\\x.ini", TEncoding::Unicode()));

  // A read-only (and hidden) file is replaced all the same.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(ini->UpdateFile());
  EXPECT_FALSE(ini->Modified());
  EXPECT_EQ(Utf16File(L"[Old]\r\nk=v\r\n\r\n[New]\r\nk=v\r\n\r\n"), TFileTestFolder::ReadFile(name));
  EXPECT_EQ((TStrs{L"settings.ini"}), FolderFiles(folder));

  // A file another program holds cannot be replaced: the save fails and leaves only the old file.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  const TBytes saved = TFileTestFolder::ReadFile(name);
  {
    THeldFile held(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, held.H);
    ini->WriteString(L"New", L"k", L"w");
    EXPECT_FALSE(ini->UpdateFile());
    // A failed save keeps the model marked as changed, so a later UpdateFile can try again.
    EXPECT_TRUE(ini->Modified());
  }
  EXPECT_EQ(saved, TFileTestFolder::ReadFile(name));
  EXPECT_EQ((TStrs{L"settings.ini"}), FolderFiles(folder));
}

TEST(IniFileFiles, AFileThatCouldNotBeReadIsNotOverwrittenByUpdates)
{
  TFileTestFolder folder;
  const String name = folder / L"held.ini";
  const TBytes old = Utf16File(L"[Many]\r\na=1\r\nb=2\r\n\r\n");
  TFileTestFolder::WriteFile(name, old);
  // Locked before the model is made, so its load fails. The constructor does not raise; it leaves
  // the model empty.
  THeldFile held(name);
  ASSERT_NE(INVALID_HANDLE_VALUE, held.H);
  TModel<> ini(name, true);
  EXPECT_TRUE(ini->IsEmpty());
  held.Release();

  ini->WriteString(L"Few", L"c", L"3");
  // Refused although the file is free again: saving now would replace a=1 and b=2, which this
  // model never saw, with c=3 alone.
  EXPECT_FALSE(ini->UpdateFile());
  EXPECT_TRUE(ini->Modified());
  EXPECT_EQ(old, TFileTestFolder::ReadFile(name));

  // Reading the file again, or saving it on purpose, clears the way.
  TModel<> reread(name, false);
  reread->LoadFromFile(name);
  reread->WriteString(L"Many", L"c", L"3");
  EXPECT_TRUE(reread->UpdateFile());
  EXPECT_TRUE(ini->SaveToFile(name, TEncoding::Unicode()));
  EXPECT_EQ(Utf16File(L"[Few]\r\nc=3\r\n\r\n"), TFileTestFolder::ReadFile(name));
  ini->WriteString(L"Few", L"d", L"4");
  // The deliberate save made the file's contents known to this model, so plain updates work from
  // here on.
  EXPECT_TRUE(ini->UpdateFile());
}

TEST(IniFileFiles, DamagedInputLoadsAndSavesUnitForUnit)
{
  TFileTestFolder folder;
  const String name = folder / L"damaged.ini";
  String longLine = L"long=" + String(10 * 1024 * 1024, L'x');
  // The length is given because the text holds NULs: without it the string would end after "n".
  // The six units are n, NUL, l, =, 1 and NUL.
  const String nul = String(L"n\0l=1\0", 6);
  const String surrogates = L"s=\xD800x\xDC00\xDBFF";
  TFileTestFolder::WriteFile(name, Utf16File(L"[S]\r\n" + longLine + L"\r\n" + nul + L"\r\n" + surrogates + L"\r\n[\r\nq=1"));
  {
    TModel<> ini(name, false);
    ASSERT_EQ(2, ini->GetSectionCount());
    // (Compared as a whole: a failure would print ten megabytes.)
    EXPECT_TRUE((TStrs{longLine, nul, surrogates}) == Lines(ini->GetSectionObj(0)));
    EXPECT_EQ(L"", ini->GetName(1));
    EXPECT_EQ(L"1", ini->ReadString(L"", L"q", L""));
    EXPECT_EQ(String(L"1\0", 2), ini->ReadString(L"S", String(L"n\0l", 3), L""));
    ini->WriteString(L"", L"q", L"2");
    EXPECT_TRUE(ini->UpdateFile());
  }
  // The lone "[" is written back as "[]", and each section gets its closing empty line. All other
  // units, lone surrogates and NULs included, come back unchanged.
  EXPECT_TRUE(Utf16File(L"[S]\r\n" + longLine + L"\r\n" + nul + L"\r\n" + surrogates + L"\r\n\r\n[]\r\nq=2\r\n\r\n") ==
      TFileTestFolder::ReadFile(name));

  // A truncated UTF-16 file (odd length) and a file of garbage bytes load without harm.
  TFileTestFolder::WriteFile(name, TBytes{0xFF, 0xFE, '[', 0, 'A', 0, ']', 0, '\n', 0, 'k', 0, '=', 0, 'v'});
  // The last unit has only one of its two bytes, so the "v" is dropped and the line ends at "k=".
  TModel<> truncated(name, false);
  EXPECT_EQ((TStrs{L"k="}), Lines(truncated->GetSection(L"A", false)));
  TFileTestFolder::WriteFile(name, TBytes{0xEF, 0xBB, 0xBF, 0xC3, 0x28, '[', 0x80, ']'});
  TModel<> garbage(name, false);
  // The bytes C3 28 and 80 are not valid UTF-8. They also put characters before the "[", so the
  // line is no header and, with no section open, it is dropped.
  EXPECT_EQ(0, garbage->GetSectionCount());
}

// ---------------------------------------------------------------------------------------------
// The sync-safe file

TEST(SyncSafeIniFile, SavesKeepThePreviousFileAsBackup)
{
  TFileTestFolder folder;
  const String name = folder / L"safe.ini";
  const TBytes first = Utf16File(L"[A]\r\nk=1\r\n\r\n");
  TFileTestFolder::WriteFile(name, first);
  TModel<TVYRSyncSafeIniFile> ini(name, false);
  ini->WriteString(L"A", L"k", L"2");
  EXPECT_TRUE(ini->UpdateFile());
  EXPECT_EQ(Utf16File(L"[A]\r\nk=2\r\n\r\n"), TFileTestFolder::ReadFile(name));
  EXPECT_EQ(first, TFileTestFolder::ReadFile(name + L".bak"));
  ini->WriteString(L"A", L"k", L"3");
  EXPECT_TRUE(ini->UpdateFile());
  // The backup moves on by one save: it now holds 2, the contents just replaced, and the 1 is
  // gone.
  EXPECT_EQ(Utf16File(L"[A]\r\nk=2\r\n\r\n"), TFileTestFolder::ReadFile(name + L".bak"));
  EXPECT_EQ((TStrs{L"safe.ini", L"safe.ini.bak"}), FolderFiles(folder));

  // The first save of a new file has nothing to back up.
  TModel<TVYRSyncSafeIniFile> fresh(folder / L"fresh.ini", true);
  fresh->WriteString(L"A", L"k", L"1");
  EXPECT_TRUE(fresh->UpdateFile());
  EXPECT_FALSE(TFileTestFolder::Exists(folder / L"fresh.ini.bak"));
}

TEST(SyncSafeIniFile, AnUnreadableOrEmptyFileFallsBackToTheBackup)
{
  TFileTestFolder folder;
  const String name = folder / L"safe.ini";
  const TBytes main = Utf16File(L"[Main]\r\nk=1\r\n\r\n");
  TFileTestFolder::WriteFile(name, main);
  TFileTestFolder::WriteFile(name + L".bak", Utf16File(L"[Backup]\r\nk=1\r\n\r\n"));
  {
    // The lock makes the main file unreadable while the model loads, so the contents come from the
    // .bak file.
    THeldFile held(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, held.H);
    TModel<TVYRSyncSafeIniFile> ini(name, true);
    held.Release();
    EXPECT_TRUE(ini->ExistsSection(L"Backup"));
    // The model keeps the main file's name, so later saves go there and not into the backup it was
    // loaded from.
    EXPECT_EQ(name, ini->FileName());
    EXPECT_FALSE(ini->Modified());
    // The main file was not read, yet the save writes it again: its old bytes become the backup.
    ini->WriteString(L"Backup", L"k", L"2");
    // The plain INI model refuses an update after a failed read. Here it goes ahead, because the
    // unread file is kept as the new backup.
    EXPECT_TRUE(ini->UpdateFile());
    EXPECT_FALSE(ini->Modified());
  }
  EXPECT_EQ(Utf16File(L"[Backup]\r\nk=2\r\n\r\n"), TFileTestFolder::ReadFile(name));
  EXPECT_EQ(main, TFileTestFolder::ReadFile(name + L".bak"));

  // An empty main file falls back to the backup, now the main file's earlier bytes.
  TFileTestFolder::WriteFile(name, TBytes());
  TModel<TVYRSyncSafeIniFile> ini(name, false);
  // The backup holds [Main] since the save above, so this section can only have come from there.
  EXPECT_TRUE(ini->ExistsSection(L"Main"));
  ini->WriteString(L"Main", L"k", L"2");
  EXPECT_TRUE(ini->UpdateFile());
  EXPECT_EQ(Utf16File(L"[Main]\r\nk=2\r\n\r\n"), TFileTestFolder::ReadFile(name));
}
