/*
 * The tests cover the subtitle model and its LRC, SubRip and plain text formats. Text goes through
 * a format class into parts with a start, a text and a finish in milliseconds, and Parts copies
 * these into plain values to compare. A finish of -1 marks a part that is still open. Saving takes
 * the opposite way, and several tests load the saved text again to show what survives. The last
 * tests cover ordering, copying and the choice of a format by file extension.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOV.SubTitles.h"

namespace
{
// Owns one subtitles object for the length of a scope; Subs is passed on where a function takes
// the raw pointer.
struct TSubs
{
  TJOVSubTitles* Subs = New<TJOVSubTitles>();
  ~TSubs() { Subs->Free(); }
  TJOVSubTitles* operator->() const { return Subs; }
};

// A copy of one part, so that whole lists compare with == and stay unchanged when the model is
// edited or reloaded.
struct TPartValues
{
  int32_t Start;
  std::string Text;
  int32_t Finish;
  bool operator==(const TPartValues&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TPartValues; without it a failure would not print the fields in readable form.
void PrintTo(const TPartValues& A, std::ostream* AOut)
{
  *AOut << "(" << A.Start << ", \"" << A.Text << "\", " << A.Finish << ")";
}

std::vector<TPartValues> Parts(TJOVSubTitles* ASubs)
{
  std::vector<TPartValues> r;
  for (int32_t i = 0; i < ASubs->GetCount(); ++i)
    r.push_back({ASubs->GetPart(i)->StartTime, U8(ASubs->GetPart(i)->Text), ASubs->GetPart(i)->FinishTime});
  return r;
}

TJOVSubTitlesFormatClass LRC()
{
  return TJOVSubTitlesFormatLRC::ClassRef();
}

TJOVSubTitlesFormatClass SRT()
{
  return TJOVSubTitlesFormatSRT::ClassRef();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// LRC

TEST(SubTitlesLRC, TimesReadAndWrite)
{
  // Two digits after the point are hundredths, so 12.34 gives 12340, and three are milliseconds,
  // so 02.345 gives 2345. The fraction may be absent, but four digits, seconds above 59, a sign or
  // a missing colon make the time invalid. The largest case is 35791 * 60000 + 23640 = 2147483640.
  struct TCase
  {
    const Char* Text;
    bool Valid;
    int32_t Time;
  } cases[] = {
      {L"00:12.34", true, 12340},
      {L"1:02.5", true, 62005},
      {L"01:02.345", true, 62345},
      {L"01:02", true, 62000},
      {L"00:61.00", false, 0},
      {L"00:01.1000", false, 0},
      {L"-1:00.00", false, 0},
      {L"ab:01.00", false, 0},
      {L"0102", false, 0},
      {L"35791:23.64", true, 2147483640},
      {L"35791:23.648", false, 0}, // one past 2^31 - 1 ms
      {L"99999999999999999999:00.00", false, 0},
  };
  for (const TCase& c : cases)
  {
    int32_t time = 0;
    EXPECT_EQ(c.Valid, TJOVSubTitlesFormatLRC::IsTime(c.Text, time)) << U8(c.Text);
    // For a rejected text only the result is checked, not what is left in the output variable.
    if (c.Valid)
    {
      EXPECT_EQ(c.Time, time) << U8(c.Text);
    }
  }
  // Writing cuts to hundredths without rounding: 345 ms become .34, so the last digit is lost.
  EXPECT_EQ(U8(L"[01:02.34]"), U8(TJOVSubTitlesFormatLRC::EncodeTime(62345)));
  // There is no hour field, so the minutes run past 59: 7500000 / 60000 = 125.
  EXPECT_EQ(U8(L"[125:00.00]"), U8(TJOVSubTitlesFormatLRC::EncodeTime(7500000)));
}

TEST(SubTitlesLRC, LinesBecomeTimedParts)
{
  TSubs s;
  // The text mixes both kinds of line break and holds an unknown tag, which is dropped without an
  // error.
  s->LoadFromText(L"[ti:Song]\r\n[ar:Someone]\n[offset:-250]\r\n[xx:dropped]\r\n"
                  L"[00:01.00][00:05.00]Chorus  \r\n"
                  L"[00:09.00]Next <00:09.50>word [00:10.00]mid\r\n"
                  L"[ar:X] still lyrics\r\n"
                  L"[00:12.00]Zero\u200Bwidth\r\n",
      LRC());
  EXPECT_EQ(U8(L"Song"), U8(s->Title()));
  EXPECT_EQ(U8(L"Someone"), U8(s->Lyricist()));
  EXPECT_EQ(-250, s->Offset());
  // A line with two leading times makes two parts, and a part finishes where the next one starts.
  // Times inside a line, trailing blanks and the zero-width space are removed. A line that does
  // not begin with a time continues the part before it, even if it looks like a tag, and the last
  // part stays open.
  EXPECT_EQ((std::vector<TPartValues>{{1000, "Chorus", 5000},
                {5000, "Chorus", 9000},
                {9000, "Next word mid\r\n[ar:X] still lyrics", 12000},
                {12000, "Zerowidth", -1}}),
      Parts(s.Subs));
  EXPECT_TRUE(s->IsSynced());

  TJOVSubTitlesPart* part = nullptr;
  EXPECT_TRUE(s->Find(5249, part)); // 5249 - 250 lies in the first part (its finish counts)
  EXPECT_EQ(s->GetPart(0), part);
  // The offset is added to the time asked for: 5251 - 250 = 5001, just past the start of the
  // second part at 5000.
  EXPECT_EQ(1, s->Find(5251));
  // The last part has no finish, so it holds however late the time is.
  EXPECT_EQ(3, s->Find(1000000));
  // 500 - 250 = 250 lies before the first start at 1000, so no part matches.
  EXPECT_EQ(-1, s->Find(500));
  // Adding the offset of -250 to this value does not fit in 32 bits; the search must still end
  // before the first part and not wrap round to a late one.
  EXPECT_EQ(-1, s->Find(INT32_MIN));
}

// At most one sign followed by digits is accepted; anything else, including trailing text, gives 0
// and not an error.
TEST(SubTitlesLRC, OffsetIsADecimalIntegerOrZero)
{
  const struct
  {
    const wchar_t* Value;
    int32_t Offset;
  } cases[] = {{L"+500", 500}, {L"-250", -250}, {L"42", 42}, {L"", 0}, {L"+", 0}, {L"+-5", 0}, {L"5 ms", 0}, {L"abc", 0}};
  for (const auto& c : cases)
  {
    // A new object per case keeps the offset of the case before from hiding a value that was not
    // set.
    TSubs s;
    s->LoadFromText(String(L"[offset:") + c.Value + L"]\r\n[00:01.00]a\r\n", LRC());
    EXPECT_EQ(c.Offset, s->Offset()) << U8(c.Value);
  }
}

TEST(SubTitlesLRC, TextWithoutTagsIsOnePart)
{
  TSubs s;
  s->LoadFromText(L"just words\r\nand more\r\n", LRC());
  EXPECT_EQ((std::vector<TPartValues>{{0, "just words\r\nand more", -1}}), Parts(s.Subs));
  EXPECT_FALSE(s->IsSynced());
  // Square brackets delimit a tag, so those in a value are written as underscores.
  s->SetTitle(L"a [b]");
  EXPECT_EQ(U8(L"[ti:a _b_]\r\njust words\r\nand more"), U8(s->SaveToText(LRC())));
  // Without a format class the saved form depends on IsSynced; the synced parts of the next test
  // come out as LRC.
  EXPECT_EQ(U8(L"just words\r\nand more\r\n"), U8(s->SaveToText())); // unsynced: plain text
}

TEST(SubTitlesLRC, SavesMetaTagsAndFinishLines)
{
  TFileTestFolder folder;
  TSubs s;
  s->SetTitle(L"T");
  s->SetLyricist(L"Me");
  s->SetOffset(500);
  // Added in reverse order on purpose: Add keeps the parts sorted by start, so "a" is written
  // first.
  s->Add(L"b", 6000, -1);
  s->Add(L"a", 1000, 4000);
  s->SaveToFile(folder / L"x.lrc");
  // The file begins with the UTF-8 byte-order mark, which SaveToText leaves out. Part "a" ends at
  // 4000, before the next start at 6000, so a line with a time and no text marks its end.
  const std::string expected = "\xEF\xBB\xBF[ti:T]\r\n[ar:Me]\r\n[offset:500]\r\n[00:01.00]a\r\n[00:04.00]\r\n[00:06.00]b\r\n";
  TBytes bytes = TFileTestFolder::ReadFile(folder / L"x.lrc");
  EXPECT_EQ(expected, std::string(bytes.begin(), bytes.end()));

  // A finish equal to the next start writes no extra line; it reads back the same.
  s->GetPart(0)->FinishTime = 6000;
  EXPECT_EQ(U8(L"[ti:T]\r\n[ar:Me]\r\n[offset:500]\r\n[00:01.00]a\r\n[00:06.00]b\r\n"), U8(s->SaveToText()));

  auto* loaded = New<TJOVSubTitles>(folder / L"x.lrc");
  TFreeGuard freeLoaded(loaded);
  EXPECT_EQ(U8(L"T"), U8(loaded->Title()));
  EXPECT_EQ(500, loaded->Offset());
  // The file was saved before the finish was changed above, so it still has the line for 4000.
  // That line reads back as an empty part, and two parts become three.
  EXPECT_EQ((std::vector<TPartValues>{{1000, "a", 4000}, {4000, "", 6000}, {6000, "b", -1}}), Parts(loaded));
}

// ---------------------------------------------------------------------------------------------
// SubRip

TEST(SubTitlesSRT, TimesReadAndWrite)
{
  EXPECT_EQ(1500, TJOVSubTitlesFormatSRT::DecodeTime(L"00:00:01,500"));
  // SubRip wants a comma before the milliseconds. A text that does not parse gives 0, which the
  // caller cannot tell from a real time of zero.
  EXPECT_EQ(0, TJOVSubTitlesFormatSRT::DecodeTime(L"00:00:01.500"));
  EXPECT_EQ(3723004, TJOVSubTitlesFormatSRT::DecodeTime(L"01:02:03,004"));
  // 596 h + 31 min + 23.647 s are 2145600000 + 1860000 + 23647 = 2147483647, the largest signed
  // 32-bit value.
  EXPECT_EQ(2147483647, TJOVSubTitlesFormatSRT::DecodeTime(L"596:31:23,647"));
  EXPECT_EQ(0, TJOVSubTitlesFormatSRT::DecodeTime(L"596:31:23,648")); // past 2^31 - 1 ms
  EXPECT_EQ(0, TJOVSubTitlesFormatSRT::DecodeTime(L"99999999999:00:00,000"));
  // Hours are not limited to two digits: 360000001 ms are 100 hours and 1 ms.
  EXPECT_EQ(U8(L"100:00:00,001"), U8(TJOVSubTitlesFormatSRT::EncodeTime(360000001)));
}

TEST(SubTitlesSRT, CuesReadToTheEndOfTheText)
{
  TSubs s;
  // Blank lines before and between the cues, mixed line breaks and a last cue without a closing
  // blank line must all be accepted.
  s->LoadFromText(L"\r\n1\r\n00:00:01,500 --> 00:00:03,000\r\nHi\r\nthere\r\n\r\n\n2\n00:00:04,000 --> 00:00:05,000\nLast", SRT());
  EXPECT_EQ((std::vector<TPartValues>{{1500, "Hi\rthere", 3000}, {4000, "Last", 5000}}), Parts(s.Subs));

  // Loading replaces the parts of the text before; nothing is appended.
  s->LoadFromText(L"1\r\n00:00:01,000 --> 00:00:02,000\r\nOne line\r\n", SRT());
  EXPECT_EQ((std::vector<TPartValues>{{1000, "One line", 2000}}), Parts(s.Subs));
  s->LoadFromText(L"1\r\n00:00:01,000 --> 00:00:02,000", SRT());
  // A cue without a text line makes no part.
  EXPECT_EQ(0, s->GetCount());
}

TEST(SubTitlesSRT, WritesNumberedCuesAndClosesOpenParts)
{
  TSubs s;
  s->Add(L" Hi ", 1500, 3000);
  s->Add(L"open", 4000, -1);
  s->Add(L"last", 7000, -1);
  // SubRip needs a finish for every cue. An open part takes the start of the next one, 7000 here,
  // and the last one takes its own start. Blanks around the text are trimmed.
  EXPECT_EQ(U8(L"1\r\n00:00:01,500 --> 00:00:03,000\r\nHi\r\n\r\n"
               L"2\r\n00:00:04,000 --> 00:00:07,000\r\nopen\r\n\r\n"
               L"3\r\n00:00:07,000 --> 00:00:07,000\r\nlast\r\n\r\n"),
      U8(s->SaveToText(SRT())));
  TSubs t;
  t->LoadFromText(s->SaveToText(SRT()), SRT());
  // The finish times filled in on writing come back as real ones, so the open state is lost in
  // this round trip.
  EXPECT_EQ((std::vector<TPartValues>{{1500, "Hi", 3000}, {4000, "open", 7000}, {7000, "last", 7000}}), Parts(t.Subs));
}

// ---------------------------------------------------------------------------------------------
// The model and the repository

TEST(SubTitlesModel, OrderAssignAndClear)
{
  TSubs s;
  // Unlike Add, AddCore appends without sorting, so ValidateOrder has to follow once the parts are
  // in.
  s->AddCore(L"c", 3000, -1);
  s->AddCore(L"b", 1000, -1);
  s->AddCore(L"a", 1000, -1);
  s->ValidateOrder();
  // The sort is stable: "b" and "a" share the start 1000 and keep the order in which they were
  // added.
  EXPECT_EQ((std::vector<TPartValues>{{1000, "b", -1}, {1000, "a", -1}, {3000, "c", -1}}), Parts(s.Subs));
  s->SetAlbum(L"Al");
  s->SetCreatorAppVersion(L"1.0");
  s->SetOffset(7);

  TSubs copy;
  copy->Assign(s.Subs);
  EXPECT_EQ(Parts(s.Subs), Parts(copy.Subs));
  EXPECT_EQ(U8(L"Al"), U8(copy->Album()));
  EXPECT_EQ(U8(L"1.0"), U8(copy->CreatorAppVersion()));
  EXPECT_EQ(7, copy->Offset());
  EXPECT_EQ(U8(L"b\r\na\r\nc\r\n"), U8(copy->ToString()));
  // Offset must also be reachable by its name through the property information.
  EXPECT_EQ(7, GetOrdProp(copy.Subs, GetPropInfo(copy.Subs, L"Offset")));

  // Clear resets the offset and the meta texts as well as the parts.
  copy->Clear();
  EXPECT_EQ(0, copy->GetCount());
  EXPECT_EQ(0, copy->Offset());
  EXPECT_EQ(U8(L""), U8(copy->Album()));
}

TEST(SubTitlesModel, FormatsByExtension)
{
  // The order of registration is fixed by these checks: LRC, SubRip at index 1, then plain text.
  // The filter strings below depend on it.
  EXPECT_EQ(3, TJOVSubTitlesFormatRepository::GetFormatCount());
  // A format class is the constant record of its four class functions.
  const TJOVSubTitlesFormat* srt = TJOVSubTitlesFormatRepository::GetFormat(1);
  EXPECT_EQ(U8(L"Subrip Subtitles"), U8(srt->GetName()));
  EXPECT_EQ(U8(L".srt"), U8(srt->GetExt()));
  EXPECT_EQ(LRC(), TJOVSubTitlesFormatRepository::GetFormatByExt(L".LRC"));
  EXPECT_EQ(TJOVSubTitlesFormatTXT::ClassRef(), TJOVSubTitlesFormatRepository::GetFormatByExt(L".txt"));
  ExpectRaises<ENotSupportedException>([] { TJOVSubTitlesFormatRepository::GetFormatByExt(L".ass"); }, L"The .ass was not supported");
  EXPECT_EQ(U8(L"*.lrc;*.srt;*.txt;"), U8(TJOVSubTitlesFormatRepository::GetExts()));
  EXPECT_EQ(U8(L"All Supported (*.lrc;*.srt;*.txt;)|*.lrc;*.srt;*.txt;|Lyrics (*.lrc;)|*.lrc;|"
               L"Subrip Subtitles (*.srt;)|*.srt;|Text Files (*.txt;)|*.txt;|"),
      U8(TJOVSubTitlesFormatRepository::GetDialogFilter()));

  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"keep.ass", TBytes{'o', 'l', 'd'});
  TSubs s;
  s->Add(L"x", 0, -1);
  // The format is looked up before the file is opened for writing, so an unknown extension leaves
  // the old content untouched.
  ExpectRaises<ENotSupportedException>([&] { s->SaveToFile(folder / L"keep.ass"); }, L"The .ass was not supported");
  EXPECT_EQ((TBytes{'o', 'l', 'd'}), TFileTestFolder::ReadFile(folder / L"keep.ass"));
  ExpectRaises<ENotSupportedException>([&] { s->LoadFromFile(folder / L"keep.ass"); }, L"The .ass was not supported");

  // Plain text: the whole file is one part; the byte-order mark decides the encoding.
  TFileTestFolder::WriteFile(folder / L"a.txt", TBytes{0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9, '\r', '\n'});
  s->LoadFromFile(folder / L"a.txt");
  // The byte-order mark is not part of the text, and the final line break stays, which loading as
  // LRC would cut off.
  EXPECT_EQ((std::vector<TPartValues>{{0, "h\xC3\xA9\r\n", -1}}), Parts(s.Subs));
}
