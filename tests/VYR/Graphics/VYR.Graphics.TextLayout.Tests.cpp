/*
 * Checks the text layout from the import of marked-up text to the pixel positions of its blocks.
 * Most tests share a fixture that gives text to one layout and calculates it with a render of
 * simple arithmetic metrics, so expected positions can be worked out by hand. Imported blocks are
 * compared as short strings made by Describe, without any calculation. Row tests follow the order
 * the layout needs: text, bounds and options, then Calculate, then rows, blocks and sizes. The
 * canvas tests at the end use a real font on a bitmap and compare with what the canvas itself
 * reports.
 */
#include "TestUtils.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.Utils.Common.h"

#include <cstdlib>
#include <vector>

namespace
{

// A render with fixed metrics: every character is half the font's pixel height wide, a line is
// the pixel height, the ascent a quarter less. At height 16: characters and spaces 8, ascent 12.
class TFixedRender : public TVYRTextLayoutRender
{
public:
  // Follows the font given to SetFont; the other metrics derive from it, so a size tag changes
  // character widths as well as row heights.
  int32_t Height = 16;

  int32_t CharWidth() const { return Height / 2; }
  // The quarter is an integer division: at height 18 it is 4, which gives an ascent of 14. The
  // baseline test relies on that number.
  int32_t Ascent() const { return Height - Height / 4; }

  // The tests using this render look at positions and widths rather than pixels, so the drawing
  // calls do nothing.
  TVYRTextLayoutRender* CreateCompatibleRender(TVYRDib*) override { return nullptr; }
  void DrawImage(TVYRDib*, const TRect&) override {}
  void DrawText(TVYRTextLayoutBlockText*, int32_t, int32_t) override {}
  void DrawUnderline(const TRect&) override {}
  void FillBackground(const TRect&) override {}
  bool GetClipBox(TRect&) override { return false; }
  void GetMetrics(int32_t& ABaseline, int32_t& ALineHeight, int32_t& ASpaceWidth) override
  {
    ABaseline = Ascent();
    ALineHeight = Height;
    ASpaceWidth = CharWidth();
  }
  void Measure(TVYRTextLayoutBlockText* ABlock) override
  {
    // The widths must be stored before Shrink runs, because it subtracts them one by one.
    ABlock->AllocateCharacterWidths();
    for (int32_t i = 0; i < ABlock->TextLength(); ++i)
      ABlock->CharacterWidths()[i] = CharWidth();
    // Measuring gives a block its full length again, which undoes a cut that Shrink made in an
    // earlier calculation.
    ABlock->SetVisibleLength(ABlock->TextLength());
    ABlock->SetWidth(ABlock->TextLength() * CharWidth());
    ABlock->SetHeight(Height);
  }
  // Drops characters from the end until the rest fits. Ten characters of 8 with a maximum of 32
  // lose six, which leaves a visible length of 4 and a width of 32. The text itself stays whole;
  // the visible length and the width change.
  void Shrink(TVYRTextLayoutBlockText* ABlock, int32_t AMaxWidth) override
  {
    int32_t count = ABlock->VisibleLength();
    int32_t width = ABlock->Width();
    // Testing the count first ends the loop at an empty block even when AMaxWidth is negative, and
    // keeps the index from going below 0.
    while (count > 0 && width > AMaxWidth)
      width -= ABlock->CharacterWidths()[--count];
    ABlock->SetVisibleLength(count);
    ABlock->SetWidth(width);
  }
  void SetFill(TColor) override {}
  // The fonts here have negative heights, such as -16, while the metrics need a positive number of
  // pixels.
  void SetFont(TFont* AFont) override { Height = std::abs(AFont->Height()); }
};

// One-line description of blocks: texts as they are, "_" for a space, "<br>" for a line break,
// "b+"/"b-" (i, u, s) for styles, "url(target)+"/"url-", "color+", "back+", "size+",
// and a span in braces.
std::string Describe(TVYRTextLayoutBlock* ABlock)
{
  // Classes are compared exactly, so a block of a derived class does not pass as its base. It ends
  // as "?" and makes the comparison fail visibly.
  TClass c = ABlock->ClassType();
  // The cast holds for style blocks alone, so call this after the class of the block has been
  // checked.
  auto sign = [&](TVYRTextLayoutBlock* B) { return static_cast<TVYRTextLayoutBlockStyle*>(B)->Include() ? "+" : "-"; };
  if (c == TVYRTextLayoutBlockText::StaticClass())
    return U8(ABlock->ToString());
  if (c == TVYRTextLayoutBlockSpace::StaticClass())
    return "_";
  if (c == TVYRTextLayoutBlockLineBreak::StaticClass())
    return "<br>";
  if (c == TVYRTextLayoutBlockHyperlink::StaticClass())
  {
    auto link = static_cast<TVYRTextLayoutBlockHyperlink*>(ABlock);
    return link->Include() ? "url(" + U8(link->Hyperlink()) + ")+" : "url-";
  }
  // The style is used as an index into the letters, so its values must run from 0 to 3 in the
  // order bold, italic, underline, strike-out.
  if (c == TVYRTextLayoutBlockFontStyle::StaticClass())
    return std::string(1, "bius"[static_cast<TVYRTextLayoutBlockFontStyle*>(ABlock)->Style()]) + sign(ABlock);
  if (c == TVYRTextLayoutBlockFontColor::StaticClass())
    return std::string("color") + sign(ABlock);
  if (c == TVYRTextLayoutBlockFillColor::StaticClass())
    return std::string("back") + sign(ABlock);
  if (c == TVYRTextLayoutBlockFontSize::StaticClass())
    return std::string("size") + sign(ABlock);
  if (c == TVYRTextLayoutBlockSpan::StaticClass())
  {
    // Children are described by the same function and joined with the same bar as top-level
    // blocks, so the braces are what shows that the blocks belong to one span.
    auto span = static_cast<TVYRTextLayoutBlockSpan*>(ABlock);
    std::string result = "{";
    for (int32_t i = 0; i < span->Count(); ++i)
      result += (i ? "|" : "") + Describe(span->Children(i));
    return result + "}";
  }
  return "?";
}

// The bar goes before each item except the first, so an empty list gives an empty string.
std::string Describe(TVYRTextLayoutBlockList* AList)
{
  std::string result;
  for (int32_t i = 0; i < AList->Count(); ++i)
    result += (i ? "|" : "") + Describe(AList->Items(i));
  return result;
}

// Starts from the formatted settings so that cases can mix tags with detection, then sets all
// three switches so that a case can try one detector alone.
TVYRTextFormatSettings WithDetection(bool AEmails, bool ATimeCodes, bool AUrls)
{
  TVYRTextFormatSettings result = TVYRTextFormatSettings::Formatted();
  result.DetectEmails = AEmails;
  result.DetectTimeCodes = ATimeCodes;
  result.DetectUrls = AUrls;
  return result;
}

// A layout over a 16-pixel font with the fixed render.
class TextLayoutTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FFont = New<TFont>();
    FFont->SetHeight(-16);
    FLayout = New<TVYRTextLayout>(FFont);
    FRender = New<TFixedRender>();
  }
  // Frees in the reverse order of creation, so the font outlives the layout that was made from it.
  void TearDown() override
  {
    FRender->Free();
    FLayout->Free();
    FFont->Free();
  }

  // Runs the whole sequence up to finished rows. It leaves the alignment alone, so a test that
  // needs another one sets it before this call. The default settings read tags and also take a
  // backslash followed by "n" as a line break.
  void Layout(const String& AText, const TRect& ABounds, TVYRTextLayoutOptions AOptions,
      const TVYRTextFormatSettings& ASettings = TVYRTextFormatSettings::Default())
  {
    FLayout->SetText(AText, ASettings);
    FLayout->SetBounds(ABounds);
    FLayout->SetOptions(AOptions);
    FLayout->Calculate(FRender);
  }
  TVYRTextLayoutRow* Row(int32_t AIndex) { return FLayout->Rows()->Items(AIndex); }
  // The first text block of the row with exactly that text.
  TVYRTextLayoutBlockText* TextIn(int32_t ARow, const String& AText)
  {
    // Looks at the row's own items. The children of a span are found this way too, because a row
    // holds them directly.
    for (TVYRTextLayoutBlock* block : *Row(ARow))
      if (block->InheritsFrom(TVYRTextLayoutBlockText::StaticClass()) && block->ToString() == AText)
        return static_cast<TVYRTextLayoutBlockText*>(block);
    // The ASSERT macros of GoogleTest need a function that returns void, so the failure is
    // recorded here and null is returned.
    ADD_FAILURE() << "no block " << U8(AText) << " in row " << ARow;
    return nullptr;
  }

  TFont* FFont = nullptr;
  TVYRTextLayout* FLayout = nullptr;
  TFixedRender* FRender = nullptr;
};

// Records the font each text block is drawn with.
class TFontProbe : public TVYRTextLayoutVisualExporter
{
public:
  using TVYRTextLayoutVisualExporter::TVYRTextLayoutVisualExporter;
  // Height keeps the sign of the font height, so the expected values are negative.
  struct TEntry
  {
    std::string Text;
    bool Bold;
    int32_t Height;
  };
  std::vector<TEntry> Entries;

  // FFont is the exporter's font, not the fixture's. It is read while the block is being exported,
  // so the entry shows the effect of the tags that came before this text.
  bool OnText(TVYRTextLayoutBlockText* ABlock) override
  {
    Entries.push_back({U8(ABlock->ToString()), FFont->Style().Contains(fsBold), FFont->Height()});
    return true;
  }
};

} // namespace

// -- import

TEST_F(TextLayoutTest, ImportCutsTextIntoBlocks)
{
  struct TCase
  {
    const wchar_t* Text;
    TVYRTextFormatSettings Settings;
    const char* Blocks;
  };
  const TVYRTextFormatSettings formatted = TVYRTextFormatSettings::Formatted();
  const TVYRTextFormatSettings plain = TVYRTextFormatSettings::PlainText();
  const TVYRTextFormatSettings deflt = TVYRTextFormatSettings::Default();
  // In these cases braces appear where a style tag stands between two texts with no space, and the
  // span also takes the tags at its ends. Tags that are unknown, unclosed or read under plain
  // settings become text, with each bracket as its own block. A carriage return with a line feed
  // is one break, either alone is one too, and a tab counts as a space.
  const TCase cases[] = {
      {L"[b]bold[/b] text", formatted, "b+|bold|b-|_|text"},
      {L"he[b]ll[/b]o world", formatted, "{he|b+|ll|b-|o}|_|world"},
      {L"[B]x[/b]", formatted, "b+|x|b-"},
      {L"[i]a[/I][U]b[/u][s]c[/S]", formatted, "{i+|a|i-|u+|b|u-|s+|c|s-}"},
      {L"[bold]x", formatted, "[|bold|]|x"},
      {L"[color=red", formatted, "[|color=red"},
      {L"[b]x", plain, "[|b|]|x"},
      {L"a\nb", deflt, "a|<br>|b"},
      {L"a\\nb", deflt, "a|<br>|b"},
      {L"a\\nb", formatted, "a|\\|nb"},
      {L"a\r\nb\rc", plain, "a|<br>|b|<br>|c"},
      {L"a\tb (c)", plain, "a|_|b|_|(|c|)"},
      {L"[color=red]x[/color][backcolor=yellow]y[/backcolor]", formatted, "{color+|x|color-|back+|y|back-}"},
      {L"[big]x[/big][small]y[/small][size=12]z[/size]", formatted, "{size+|x|size-|size+|y|size-|size+|z|size-}"},
      {L"[url=http://a]link[/url]", formatted, "url(http://a)+|link|url-"},
      {L"[url]x[/url]", formatted, "url()+|x|url-"},
      {L"[b=1]x[/b=1]", formatted, "b+|x|[|/b=1|]"},
      {L"[]x", formatted, "[|]|x"},
  };
  for (const TCase& c : cases)
  {
    // Import happens in SetText, so the blocks can be read without a calculation.
    FLayout->SetText(c.Text, c.Settings);
    EXPECT_EQ(c.Blocks, Describe(FLayout->Blocks())) << U8(c.Text);
  }
}

TEST_F(TextLayoutTest, ImportDetectsLinks)
{
  struct TCase
  {
    const wchar_t* Text;
    TVYRTextFormatSettings Settings;
    const char* Blocks;
  };
  // A time code becomes a number of seconds: 1:30 is 60 + 30 = 90, and 1:02:03 is 3600 + 120 + 3 =
  // 3723. It must be a word of its own, so one that follows a letter or sits in a span stays text.
  // A web address without a scheme gets one in the target while the shown text is unchanged.
  // Inside an explicit link or after an open style tag the same address stays plain text.
  const TCase cases[] = {
      {L"at 1:30 and 2:00", WithDetection(false, true, false),
          "at|_|url(time:90)+|1:30|url-|_|and|_|url(time:120)+|2:00|url-"},
      {L"1:02:03", WithDetection(false, true, false), "url(time:3723)+|1:02:03|url-"},
      {L"(1:30)", WithDetection(false, true, false), "(|url(time:90)+|1:30|url-|)"},
      {L"a1:30", WithDetection(false, true, false), "a1:30"},
      {L"x[b]1:30", WithDetection(false, true, false), "{x|b+|1:30}"},
      {L"1:30", WithDetection(false, false, true), "1:30"},
      {L"see www.example.com", TVYRTextFormatSettings::Default(),
          "see|_|url(https://www.example.com)+|www.example.com|url-"},
      {L"wwx.example.com", TVYRTextFormatSettings::Default(), "wwx.example.com"},
      {L"www.example", TVYRTextFormatSettings::Default(), "www.example"},
      {L"http://example.com/a", TVYRTextFormatSettings::Default(), "url(http://example.com/a)+|http://example.com/a|url-"},
      {L"[url=http://x]www.example.com[/url]", TVYRTextFormatSettings::Default(), "url(http://x)+|www.example.com|url-"},
      {L"[b]www.example.com", TVYRTextFormatSettings::Default(), "b+|www.example.com"},
      {L"mail john.doe@example.com", WithDetection(true, false, false),
          "mail|_|url(mailto:john.doe@example.com)+|john.doe@example.com|url-"},
      {L"john@", WithDetection(true, false, false), "john@"},
      {L"a@b..c", WithDetection(true, false, false), "a@b..c"},
      {L"john.doe@example.com", TVYRTextFormatSettings::Formatted(), "john.doe@example.com"},
  };
  for (const TCase& c : cases)
  {
    FLayout->SetText(c.Text, c.Settings);
    EXPECT_EQ(c.Blocks, Describe(FLayout->Blocks())) << U8(c.Text);
  }
}

TEST_F(TextLayoutTest, ImportStopsAtNulButKeepsTheText)
{
  // The length is passed because a string built from the literal alone would end at the NUL, and
  // there would be nothing after it to keep.
  const String text(L"ab\0cd", 5);
  FLayout->SetText(text, TVYRTextFormatSettings::Default());
  EXPECT_EQ("ab", Describe(FLayout->Blocks()));
  EXPECT_EQ(text, FLayout->Text());
  EXPECT_EQ(L"ab", FLayout->ToString());
}

TEST_F(TextLayoutTest, ToStringGivesThePlainTextOfAllBlocks)
{
  // Tags leave no trace in the result, and both the written-out break and the real one come back
  // as a carriage return with a line feed.
  FLayout->SetText(L"[b]one[/b] two\\nthree\r\nfour he[i]ll[/i]o", TVYRTextFormatSettings::Default());
  EXPECT_EQ(L"one two\r\nthree\r\nfour hello", FLayout->ToString());
  EXPECT_EQ(L"one two\r\nthree\r\nfour hello", FLayout->ToStringEx(TVYRPlainTextExporter::StaticClass()));

  // A layout cut to one row with an ellipsis still gives everything, without the ellipsis.
  Layout(L"aaaaaaaa bbb\nccc", TRect(0, 0, 40, 16), tloEndEllipsis | tloWholeRowsOnly);
  ASSERT_EQ(1, FLayout->GetRowCount());
  ASSERT_NE(nullptr, Row(0)->EndEllipsis());
  EXPECT_TRUE(FLayout->Truncated());
  // The text comes from the blocks, not from the rows, so the dropped second row is still there.
  EXPECT_EQ(L"aaaaaaaa bbb\r\nccc", FLayout->ToString());
}

// A value with a decimal separator is a factor for the current height, while a whole number such
// as 12 is a size in points. Text that gives no usable number, including 1e999, which is too large
// for a double, becomes the factor 1.0 and so changes nothing.
TEST(TextLayoutFontSize, ValueIsReadWithAPointFirst)
{
  struct TCase
  {
    const wchar_t* Value;
    bool Factor;
    double Expected;
  };
  const TCase cases[] = {
      {L"12", false, 12}, {L"1.5", true, 1.5}, {L"1,5", true, 1.5}, {L"0.9", true, 0.9}, {L"abc", true, 1.0}, {L"", true, 1.0}, {L"1e999", true, 1.0},
  };
  // A user whose decimal separator is a comma.
  TFormatSettings saved = FormatSettings;
  // The format settings are global, so they are put back on leaving the test by whatever path;
  // otherwise later tests would run with a decimal comma.
  TLeaveGuard restore([&] { FormatSettings = saved; });
  FormatSettings.DecimalSeparator = L',';
  // With these separators a reading that follows the user's settings would take the point in "1.5"
  // as a thousands mark.
  FormatSettings.ThousandSeparator = L'.';
  for (const TCase& c : cases)
  {
    TFreeGuard<TVYRTextLayoutBlockFontSize> block(New<TVYRTextLayoutBlockFontSize>(Variant(String(c.Value)), true));
    EXPECT_EQ(c.Factor, block->IsFactor()) << U8(c.Value);
    EXPECT_DOUBLE_EQ(c.Expected, block->Value().AsDouble()) << U8(c.Value);
  }
  // A value that is already a number needs no reading as text, and the fraction in 2.5 still makes
  // it a factor.
  TFreeGuard<TVYRTextLayoutBlockFontSize> numeric(New<TVYRTextLayoutBlockFontSize>(Variant(2.5), false));
  EXPECT_TRUE(numeric->IsFactor());
  EXPECT_DOUBLE_EQ(2.5, numeric->Value().AsDouble());
}

// A closing tag undoes the latest open entry of its kind, and all size tags are one kind. In
// "[big][small]x[/big]y", x has 18 * 0.9 = 16; then [/big] removes the entry of [small], so y gets
// the 18 of [big]. In the size case, 24 points are 24 * 96 / 72 = 32 pixels, and closing that tag
// returns to 16 * 1.5 = 24. A closing tag with nothing to close is ignored, and a huge size stops
// at 16384.
TEST_F(TextLayoutTest, NestedStylesAreUndoneByKind)
{
  struct TCase
  {
    const wchar_t* Text;
    std::vector<TFontProbe::TEntry> Expected;
  };
  // Heights: 16 * 1.1 = 17.6 gives 18, 18 * 0.9 = 16.2 gives 16, 12 points at 96 DPI are 16.
  const TCase cases[] = {
      {L"[b][b]x[/b]y[/b]z", {{"x", true, -16}, {"y", true, -16}, {"z", false, -16}}},
      {L"[/b]x[b]y", {{"x", false, -16}, {"y", true, -16}}},
      {L"[big][small]x[/big]y[/small]z", {{"x", false, -16}, {"y", false, -18}, {"z", false, -16}}},
      {L"[size=1.5]x [size=24]y[/size] z", {{"x", false, -24}, {"y", false, -32}, {"z", false, -24}}},
      {L"[/size]x[size=999999999]y", {{"x", false, -16}, {"y", false, -16384}}},
  };
  for (const TCase& c : cases)
  {
    FLayout->SetText(c.Text, TVYRTextFormatSettings::Formatted());
    auto probe = New<TFontProbe>(FLayout, FRender);
    TFreeGuard<TFontProbe> guard(probe);
    FLayout->Blocks()->Export(probe, false);
    // The loop below indexes both lists by the expected count, so a mismatch must end the test
    // here.
    ASSERT_EQ(c.Expected.size(), probe->Entries.size()) << U8(c.Text);
    for (size_t i = 0; i < c.Expected.size(); ++i)
    {
      EXPECT_EQ(c.Expected[i].Text, probe->Entries[i].Text) << U8(c.Text);
      EXPECT_EQ(c.Expected[i].Bold, probe->Entries[i].Bold) << U8(c.Text) << " " << c.Expected[i].Text;
      EXPECT_EQ(c.Expected[i].Height, probe->Entries[i].Height) << U8(c.Text) << " " << c.Expected[i].Text;
    }
  }
}

TEST(TextLayoutValueStack, ClosingTagRemovesTheLatestEntryOfItsClass)
{
  TFreeGuard<TVYRTextLayoutIntegerStack> stack(New<TVYRTextLayoutIntegerStack>());
  ExpectRaises<Exception>([&] { stack->Peek(); }, L"Stack is empty");
  TClass size = TVYRTextLayoutBlockFontSize::StaticClass();
  TClass link = TVYRTextLayoutBlockHyperlink::StaticClass();
  // A value pushed without a class is the base: closing tags of other classes leave it in place,
  // so Peek still has something to return.
  stack->Push(1, nullptr);
  stack->Push(2, size);
  stack->Push(3, link);
  stack->Push(4, size);
  stack->Pop(size);
  EXPECT_EQ(3, stack->Peek());
  // Removes the 2 from beneath the link's 3, so the top stays the same. Entries need not be closed
  // in the reverse order of opening.
  stack->Pop(size);
  stack->Pop(size); // none left: nothing happens
  EXPECT_EQ(3, stack->Peek());
  stack->Pop(link);
  EXPECT_EQ(1, stack->Peek());
  // One base entry and 40 new ones make 41, with 39 on top.
  for (int32_t i = 0; i < 40; ++i)
    stack->Push(i, size);
  TFreeGuard<TVYRTextLayoutIntegerStack> copy(New<TVYRTextLayoutIntegerStack>());
  copy->Assign(stack.Get());
  EXPECT_EQ(41, copy->Count());
  EXPECT_EQ(39, copy->Peek());
}

// The first single ampersand marks the character after it and later ones are dropped, so "&a&b"
// underlines the "a" alone. A doubled ampersand gives one plain ampersand, and one at the end
// vanishes. A character stored as a surrogate pair is wrapped whole.
TEST(TextLayoutPrefixes, AmpersandsBecomeUnderlineMarkup)
{
  struct TCase
  {
    const wchar_t* Text;
    bool Hide;
    const wchar_t* Expected;
  };
  const TCase cases[] = {
      {L"Save && &Quit", false, L"Save & [u]Q[/u]uit"},
      {L"A&&B", false, L"A&B"},
      {L"&File", false, L"[u]F[/u]ile"},
      {L"&Open", true, L"Open"},
      {L"&a&b", false, L"[u]a[/u]b"},
      {L"end&", false, L"end"},
      {L"no prefix", false, L"no prefix"},
      {L"&\U0001F600x", false, L"[u]\U0001F600[/u]x"},
  };
  for (const TCase& c : cases)
  {
    String text = c.Text;
    // Works on the string in place, hence the copy of the case's text.
    vyExpandPrefixes(text, c.Hide);
    EXPECT_EQ(String(c.Expected), text) << U8(c.Text);
  }
}

TEST(TextLayoutReadingDirection, FollowsTheBidirectionalClass)
{
  struct TCase
  {
    Char Char;
    TVYRTextReadingDirection Expected;
  };
  // Hebrew and Arabic letters read from the right, but digits are neutral, the Arabic-Indic one
  // (0x0661) included. The override characters 0x202E and 0x202D count as the direction they
  // force.
  const TCase cases[] = {
      {L'A', trdLeftToRight}, {0x05D0, trdRightToLeft}, {0x0627, trdRightToLeft}, {L'1', trdNeutral},
      {L' ', trdNeutral}, {0x202E, trdRightToLeft}, {0x202D, trdLeftToRight}, {0x0661, trdNeutral},
      {0x4E2D, trdLeftToRight}, {0xFB1D, trdRightToLeft}, {0xFFFF, trdNeutral},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.Expected, vyGetReadingDirection(c.Char)) << std::hex << int(c.Char);
  EXPECT_EQ(trdRightToLeft, vyGetReadingDirection(L"\u05D0a", 2));
  // The length decides, not the characters behind the pointer: with 0 there is nothing to give a
  // direction.
  EXPECT_EQ(trdNeutral, vyGetReadingDirection(L"a", 0));
}

// -- calculation

TEST_F(TextLayoutTest, LayoutMustBeCalculatedFirst)
{
  FLayout->SetText(L"abc", TVYRTextFormatSettings::Default());
  ExpectRaises<EInvalidOperation>([&] { FLayout->GetRowCount(); }, L"TVYRTextLayout is not yet calculated");
  ExpectRaises<EInvalidOperation>([&] { FLayout->MeasureSize(); }, L"TVYRTextLayout is not yet calculated");
  FLayout->Calculate(FRender);
  EXPECT_EQ(1, FLayout->GetRowCount());
  // New bounds make the finished rows stale, so the layout asks for a calculation again.
  FLayout->SetBounds(TRect(0, 0, 10, 10));
  EXPECT_TRUE(FLayout->NeedCalculate());
  FLayout->Calculate(FRender);
  // Setting bounds that are already set, or switching off an option that is already off, keeps the
  // rows valid.
  FLayout->SetBounds(TRect(0, 0, 10, 10));
  FLayout->SetOption(tloWordWrap, false);
  EXPECT_FALSE(FLayout->NeedCalculate());
}

TEST_F(TextLayoutTest, ACalculationThatRaisesIsTriedAgain)
{
  // A render that fails to measure the third word.
  class TFailingRender : public TFixedRender
  {
  public:
    int32_t Left = 2;
    void Measure(TVYRTextLayoutBlockText* ABlock) override
    {
      // With a start of 2 the first two calls find 2 and 1 and go on; the third finds 0 and
      // raises.
      if (Left-- == 0)
        throw EOutOfResources(L"No device context");
      TFixedRender::Measure(ABlock);
    }
  };
  TFreeGuard<TFailingRender> failing(New<TFailingRender>());
  FLayout->SetText(L"one two\nthree", TVYRTextFormatSettings::Default());
  FLayout->SetBounds(TRect(0, 0, 200, 100));
  EXPECT_THROW(FLayout->Calculate(failing.Get()), EOutOfResources);
  // The failed run must leave neither half-built rows nor the mark of a finished calculation, or
  // the next Calculate would not start afresh.
  EXPECT_TRUE(FLayout->NeedCalculate());
  EXPECT_EQ(0, FLayout->Rows()->Count());
  FLayout->Calculate(FRender);
  EXPECT_EQ(2, FLayout->GetRowCount());
}

TEST_F(TextLayoutTest, NoBlocksGiveNoRows)
{
  Layout(L"", TRect(0, 0, 100, 100), 0);
  EXPECT_EQ(0, FLayout->GetRowCount());
  // Empty text has no row at all, unlike a lone line break, which has a blank row on each side of
  // it.
  EXPECT_EQ(TSize(0, 0), FLayout->MeasureSize());
}

TEST_F(TextLayoutTest, BlankRowsCountInTheMeasuredSize)
{
  // A blank row is one line high and 0 wide, wherever it stands.
  const struct
  {
    const wchar_t* Text;
    // The height is the number of rows times 16 and the width that of the widest row: "ab", a
    // blank row and "b" give 16 x 48.
    TSize Size;
  } cases[] = {{L"\nb", TSize(8, 32)}, {L"b\n", TSize(8, 32)}, {L"ab\n\nb", TSize(16, 48)}, {L"\n", TSize(0, 32)}};
  for (const auto& c : cases)
  {
    Layout(c.Text, TRect(0, 0, 100, 100), 0);
    EXPECT_EQ(c.Size, FLayout->MeasureSize()) << U8(c.Text);
  }
}

TEST_F(TextLayoutTest, RowsAreAligned)
{
  // Odd remainders are rounded down. Centred across, the row starts at 10 + (101 - 40) / 2 = 40;
  // centred down, at 20 + (51 - 16) / 2 = 37. Right and bottom give 111 - 40 = 71 and 71 - 16 =
  // 55.
  struct TCase
  {
    TAlignment Horz;
    TVerticalAlignment Vert;
    TPoint Expected;
  };
  // A 40-pixel row of 16 pixels in 101 x 51 from (10, 20).
  const TCase cases[] = {
      {taLeftJustify, taAlignTop, TPoint(10, 20)},
      {taCenter, taAlignTop, TPoint(40, 20)},
      {taRightJustify, taAlignBottom, TPoint(71, 55)},
      {taCenter, taVerticalCenter, TPoint(40, 37)},
  };
  for (const TCase& c : cases)
  {
    FLayout->SetHorzAlignment(c.Horz);
    FLayout->SetVertAlignment(c.Vert);
    Layout(L"abcde", TRect(10, 20, 111, 71), 0);
    EXPECT_EQ(c.Expected, TextIn(0, L"abcde")->Position()) << c.Horz << " " << c.Vert;
    // The measured size is that of the text, so the alignment has no part in it.
    EXPECT_EQ(TSize(40, 16), FLayout->MeasureSize());
  }
  // Centring never moves rows above the top or left of the bounds.
  FLayout->SetHorzAlignment(taCenter);
  FLayout->SetVertAlignment(taVerticalCenter);
  Layout(L"abcdefghij\nx\ny", TRect(0, 0, 40, 20), tloUnboundedHeight | tloUnboundedWidth);
  // Plain centring would put the 80-pixel row at (40 - 80) / 2 = -20 and the three rows at (20 -
  // 48) / 2 = -14; both stop at 0.
  EXPECT_EQ(TPoint(0, 0), TextIn(0, L"abcdefghij")->Position());
}

TEST_F(TextLayoutTest, WordWrapMovesWordsToNewRows)
{
  struct TCase
  {
    int32_t Width;
    int32_t SpaceWidth;
  };
  // "aaa" is 24 pixels: the space fits after it in 32 pixels, not in 24.
  const TCase cases[] = {{24, 0}, {32, 8}};
  for (const TCase& c : cases)
  {
    Layout(L"aaa bbb", TRect(0, 0, c.Width, 100), tloWordWrap);
    ASSERT_EQ(2, FLayout->GetRowCount()) << c.Width;
    // The space at the break stays at the end of the first row, with no width if there is no room.
    // That is why "bbb" starts at 0 on the next row.
    auto space = static_cast<TVYRTextLayoutBlockSpace*>(Row(0)->Items(1));
    ASSERT_EQ(TVYRTextLayoutBlockSpace::StaticClass(), space->ClassType());
    EXPECT_EQ(c.SpaceWidth, space->Width()) << c.Width;
    EXPECT_EQ(TPoint(0, 16), TextIn(1, L"bbb")->Position());
    EXPECT_FALSE(FLayout->Truncated());
  }
  // Without word wrap both words stay on one row.
  Layout(L"aaa bbb", TRect(0, 0, 24, 100), tloUnboundedWidth);
  EXPECT_EQ(1, FLayout->GetRowCount());
}

TEST_F(TextLayoutTest, SpanIsNeverBrokenInside)
{
  // "aa" and the space take 24 of the 48 pixels. "he" alone would still fit, but the span is 40
  // wide, so all three parts move down together.
  Layout(L"aa he[b]ll[/b]o", TRect(0, 0, 48, 100), tloWordWrap);
  ASSERT_EQ(2, FLayout->GetRowCount());
  EXPECT_EQ(TPoint(0, 16), TextIn(1, L"he")->Position());
  EXPECT_EQ(TPoint(16, 16), TextIn(1, L"ll")->Position());
  EXPECT_EQ(TPoint(32, 16), TextIn(1, L"o")->Position());
}

TEST_F(TextLayoutTest, WordWiderThanTheBoundsIsCutWithAnEllipsis)
{
  // Without word wrap: "abcdefghij" (80) in 40 keeps what ends left of 40 - 8; "…" 1 pixel after.
  Layout(L"abcdefghij", TRect(0, 0, 40, 16), tloEndEllipsis);
  TVYRTextLayoutBlockText* word = TextIn(0, L"abcdefghij");
  EXPECT_EQ(4, word->VisibleLength());
  EXPECT_EQ(32, word->Width());
  ASSERT_NE(nullptr, Row(0)->EndEllipsis());
  EXPECT_EQ(TPoint(33, 0), Row(0)->EndEllipsis()->Position());
  EXPECT_TRUE(FLayout->Truncated());

  // With word wrap the long first word is placed anyway and cut; the next word opens a row.
  Layout(L"abcdefghij xy", TRect(0, 0, 40, 100), tloEndEllipsis | tloWordWrap);
  ASSERT_EQ(2, FLayout->GetRowCount());
  EXPECT_EQ(4, TextIn(0, L"abcdefghij")->VisibleLength());
  EXPECT_EQ(TPoint(0, 16), TextIn(1, L"xy")->Position());

  // A later calculation measures the cut word again.
  FLayout->SetBounds(TRect(0, 0, 200, 100));
  FLayout->Calculate(FRender);
  EXPECT_EQ(10, TextIn(0, L"abcdefghij")->VisibleLength());
  EXPECT_FALSE(FLayout->Truncated());
}

TEST_F(TextLayoutTest, RowsBeyondTheHeightAreDropped)
{
  // Three rows in the height of two: the second ends in "…" 1 pixel after "bbb".
  Layout(L"aaa\nbbb\nccc", TRect(0, 0, 200, 32), tloWholeRowsOnly | tloEndEllipsis);
  ASSERT_EQ(2, FLayout->GetRowCount());
  EXPECT_TRUE(FLayout->Truncated());
  EXPECT_EQ(nullptr, Row(0)->EndEllipsis());
  ASSERT_NE(nullptr, Row(1)->EndEllipsis());
  // "bbb" ends at 24, and the gap of 1 gives 25.
  EXPECT_EQ(TPoint(25, 16), Row(1)->EndEllipsis()->Position());
  EXPECT_EQ(L"\u2026", Row(1)->EndEllipsis()->ToString());
  // The ellipsis counts in the width: it starts at 25 and is one character of 8 wide, which gives
  // 33. The dropped row does not count in the height.
  EXPECT_EQ(TSize(33, 32), FLayout->MeasureSize());

  TFreeGuard<TVYRTextLayoutHitTest> hit(New<TVYRTextLayoutHitTest>(FLayout));
  FLayout->HitTest(TPoint(5, 20), hit.Get());
  EXPECT_EQ(1, hit->GetRowIndex());
  // The hint of a cut row gives its own text and everything that was dropped after it; a row shown
  // in full has an empty hint.
  EXPECT_EQ(L"bbb\r\nccc", hit->GetHint());
  FLayout->HitTest(TPoint(5, 5), hit.Get());
  EXPECT_EQ(0, hit->GetRowIndex());
  EXPECT_EQ(L"", hit->GetHint());

  // A tall row whose bottom passes the limit ends the layout, even with short rows after it.
  Layout(L"a\n[size=2.0]b[/size]\nc\nd", TRect(0, 0, 200, 40), tloWholeRowsOnly | tloEndEllipsis, TVYRTextFormatSettings::Default());
  // "b" is 32 high, so its row would run from 16 to 48 and pass the limit of 40. "c" would fit in
  // its place but is not moved up, as that would show text out of order.
  ASSERT_EQ(1, FLayout->GetRowCount());
  ASSERT_NE(nullptr, Row(0)->EndEllipsis());
  EXPECT_EQ(TPoint(9, 0), Row(0)->EndEllipsis()->Position());

  // Without whole rows only, a row whose top is inside stays.
  Layout(L"aaa\nbbb\nccc", TRect(0, 0, 200, 40), 0);
  // The third row runs from 32 to 48: its top is inside the height of 40, its bottom is not.
  EXPECT_EQ(3, FLayout->GetRowCount());
}

TEST_F(TextLayoutTest, SingleRowTakesLineBreaksAsSpaces)
{
  Layout(L"a\nb", TRect(0, 0, 200, 100), tloSingleRow | tloWordWrap);
  ASSERT_EQ(1, FLayout->GetRowCount());
  // "a" takes 8 pixels and the break, now a space, another 8.
  EXPECT_EQ(TPoint(16, 0), TextIn(0, L"b")->Position());
}

TEST_F(TextLayoutTest, MixedSizesShareOneBaseline)
{
  // "A" at 18 pixels (ascent 14), "b" at 16 (ascent 12).
  Layout(L"[big]A[/big]b", TRect(0, 0, 200, 100), 0);
  TVYRTextLayoutBlockText* a = TextIn(0, L"A");
  TVYRTextLayoutBlockText* b = TextIn(0, L"b");
  // The tops differ so that the baselines meet: "b" is moved down by 14 - 12 = 2. Its bottom is
  // then at 2 + 16 = 18, so the row is no higher than "A".
  EXPECT_EQ(a->Position().Y + 14, b->Position().Y + 12);
  EXPECT_EQ(TPoint(9, 2), b->Position());
  EXPECT_EQ(18, Row(0)->Bounds().Height());
}

TEST_F(TextLayoutTest, RightToLeftRunIsMirrored)
{
  // Two Hebrew words and the space between them read from the right as one run; the Latin word
  // after them keeps its place.
  Layout(L"\u05D0\u05D1 \u05D2 x", TRect(0, 0, 200, 100), 0);
  // The run is 32 pixels wide: a word of 16, a space of 8 and a word of 8. Mirroring puts each
  // block at 32 minus its old right edge: 32 - 16 = 16, 32 - 24 = 8 and 32 - 32 = 0. The items
  // keep their reading order in the row; their positions alone change.
  TVYRTextLayoutRow* row = Row(0);
  ASSERT_EQ(5, row->Count());
  EXPECT_EQ(16, row->Items(0)->Position().X);
  EXPECT_EQ(8, row->Items(1)->Position().X);
  EXPECT_EQ(0, row->Items(2)->Position().X);
  EXPECT_EQ(40, row->Items(4)->Position().X);
}

// -- hit test

TEST_F(TextLayoutTest, FindHyperlinkGivesTheLinkUnderThePoint)
{
  // "link" 0..32, space 32..40, "one" 40..64, space, "x" 72..80.
  Layout(L"[url=a]link one[/url] x", TRect(0, 0, 200, 100), 0, TVYRTextFormatSettings::Formatted());
  struct TCase
  {
    TPoint Point;
    const wchar_t* Link;
  };
  // The space between the linked words belongs to the link, so the pointer does not lose it on the
  // way from one word to the next.
  const TCase cases[] = {
      {TPoint(5, 5), L"a"}, {TPoint(35, 5), L"a"}, {TPoint(45, 5), L"a"}, {TPoint(75, 5), nullptr}, {TPoint(150, 50), nullptr},
  };
  for (const TCase& c : cases)
  {
    TVYRTextLayoutBlockHyperlink* link = nullptr;
    EXPECT_EQ(c.Link != nullptr, FLayout->FindHyperlink(c.Point, link)) << c.Point.X;
    if (c.Link && link)
    {
      EXPECT_EQ(String(c.Link), link->Hyperlink());
    }
  }
  // Links still open at the end of the text answer for points on no block.
  Layout(L"[url=a]x [url=b]y", TRect(0, 0, 200, 100), 0, TVYRTextFormatSettings::Formatted());
  TVYRTextLayoutBlockHyperlink* link = nullptr;
  ASSERT_TRUE(FLayout->FindHyperlink(TPoint(150, 50), link));
  // Of two links left open, the one opened last answers.
  EXPECT_EQ(L"b", link->Hyperlink());
}

TEST_F(TextLayoutTest, FindBlockGivesTheBlockOfACharacter)
{
  FLayout->SetText(L"ab he[b]ll[/b]o", TVYRTextFormatSettings::Formatted());
  TVYRTextLayoutBlock* block = nullptr;
  // Positions count from 1 in the source text, tags included: in "ab he[b]ll[/b]o" the second "l"
  // is character 10 and the "o" is 15. So 0 and 16 lie just outside the text.
  ASSERT_TRUE(FLayout->FindBlock(2, block));
  EXPECT_EQ(L"ab", block->ToString());
  ASSERT_TRUE(FLayout->FindBlock(10, block));
  EXPECT_EQ(L"ll", block->ToString());
  EXPECT_FALSE(FLayout->FindBlock(0, block));
  EXPECT_FALSE(FLayout->FindBlock(16, block));
}

// -- bad input

TEST_F(TextLayoutTest, LongWordsAreSplitWithoutLosingText)
{
  // One block holds at most 65535 characters, and a longer word is continued in further blocks.
  // After 65534 characters there is room for half of a surrogate pair, so the first block ends one
  // character early.
  struct TCase
  {
    String Text;
    int32_t FirstLength;
  };
  const String smile = L"\U0001F600";
  const TCase cases[] = {
      {String(65535, L'x'), 65535},
      {String(65536, L'x'), 65535},
      {String(70000, L'x'), 65535},
      {String(65534, L'x') + smile + L"y", 65534}, // the pair stays whole
  };
  for (const TCase& c : cases)
  {
    FLayout->SetText(c.Text, TVYRTextFormatSettings::Default());
    EXPECT_EQ(c.Text, FLayout->ToString());
    TVYRTextLayoutBlock* first = FLayout->Blocks()->Items(0);
    // A word cut into pieces can arrive as a span, whose first child is then the piece to check.
    if (first->ClassType() == TVYRTextLayoutBlockSpan::StaticClass())
      first = static_cast<TVYRTextLayoutBlockSpan*>(first)->Children(0);
    EXPECT_EQ(c.FirstLength, first->TextLength()) << c.Text.size();
    Layout(c.Text, TRect(0, 0, 100, 100), tloWordWrap | tloEndEllipsis);
    // The pieces are still one word: word wrap must not break between them, though the bounds have
    // room for more rows.
    EXPECT_EQ(1, FLayout->GetRowCount());
  }
  // Linked and e-mail-like words of that length are checked without ending the process.
  const String word = String(70000, L'a');
  FLayout->SetText(word + L"@example.com " + word + L"@", WithDetection(true, true, true));
  EXPECT_EQ(word + L"@example.com " + word + L"@", FLayout->ToString());
  FLayout->SetText(L"www." + word + L".com", TVYRTextFormatSettings::Default());
  EXPECT_EQ(L"www." + word + L".com", FLayout->ToString());
  // The length does not stop detection: the address still starts with a link block.
  ASSERT_EQ(TVYRTextLayoutBlockHyperlink::StaticClass(), FLayout->Blocks()->Items(0)->ClassType());
}

TEST(TextLayoutBlock, MeasuresSaturateAt65535)
{
  TFreeGuard<TVYRTextLayoutBlockText> text(New<TVYRTextLayoutBlockText>());
  TFreeGuard<TVYRTextLayoutBlockSpace> space(New<TVYRTextLayoutBlockSpace>());
  // Values outside the range stop at its ends. Cut down to 16 bits, 70000 would become 70000 -
  // 65536 = 4464, and a very wide block would seem to fit.
  const int32_t values[][2] = {{70000, 65535}, {65535, 65535}, {-5, 0}, {12, 12}};
  for (const auto& v : values)
  {
    text->SetWidth(v[0]);
    text->SetHeight(v[0]);
    space->SetWidth(v[0]);
    space->SetHeight(v[0]);
    EXPECT_EQ(v[1], text->Width());
    EXPECT_EQ(v[1], text->Height());
    EXPECT_EQ(v[1], space->Width());
    EXPECT_EQ(v[1], space->Height());
  }
}

TEST_F(TextLayoutTest, BrokenMarkupNeverRaises)
{
  const wchar_t* texts[] = {L"[", L"]", L"[/]", L"[=]", L"[url=", L"[url=x", L"[size=]x", L"[size=-5]x",
      L"[size=1e308]x", L"[size=0]x[/size]", L"[color=zzz]x", L"[backcolor=]x", L"[/b][/url][/size][/color]x",
      L"[[b]]", L"\\", L"\\n\\", L"[b]\n[/b]x", L"\r", L"[url=a][url=b]x[/url]", L"\u05D0\n\u05D1 ["};
  // The bounds of 30 x 30 hold three characters across and one whole row, so wrapping, cutting and
  // dropping can all come into play. What the texts turn into is left open; the test asks that
  // nothing is raised.
  for (const wchar_t* text : texts)
  {
    FLayout->SetText(text, WithDetection(true, true, true));
    FLayout->SetBounds(TRect(0, 0, 30, 30));
    FLayout->SetOptions(tloWordWrap | tloEndEllipsis | tloWholeRowsOnly);
    EXPECT_NO_THROW(FLayout->Calculate(FRender)) << U8(text);
    EXPECT_NO_THROW(FLayout->ToString()) << U8(text);
  }
}

// -- the canvas render

TEST(TextLayoutCanvasRender, MeasuresTextOnADeviceContext)
{
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  font->SetHeight(-13);
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(200, 50));
  TFreeGuard<TVYRTextLayout> layout(New<TVYRTextLayout>(font.Get()));
  layout->SetText(L"Hello world", TVYRTextFormatSettings::Default());
  layout->SetBounds(TRect(0, 0, 200, 50));
  layout->Calculate(dib->Canvas());
  ASSERT_EQ(1, layout->GetRowCount());
  auto hello = static_cast<TVYRTextLayoutBlockText*>(layout->Rows()->Items(0)->Items(0));
  // The canvas's own measurement is the reference, since pixel sizes depend on the system's fonts.
  // This needs the canvas to measure with the layout's font at this point.
  TSize extent = dib->Canvas()->TextExtent(L"Hello");
  EXPECT_EQ(extent.cx, hello->Width());
  EXPECT_EQ(extent.cy, hello->Height());
  int32_t sum = 0;
  for (int32_t i = 0; i < hello->CharacterWidthCount(); ++i)
    sum += hello->CharacterWidths()[i];
  // The character widths must add up to the block's width, because text is shortened by them.
  EXPECT_EQ(hello->Width(), sum);
  TSize size = layout->MeasureSize();
  EXPECT_GT(size.cx, extent.cx);
  EXPECT_GE(size.cy, extent.cy);

  TFreeGuard<TVYRTextLayoutCanvasRender> render(TVYRTextLayoutCanvasRender::Create(DefaultTextLayoutCanvasRender, dib->Canvas()));
  render->SetFont(font.Get());
  TFreeGuard<TVYRTextViewInfo> info(New<TVYRTextViewInfo>(L"Hello"));
  EXPECT_EQ(extent, info->Measure(render.Get()));
  // One pixel less than the full width forces at least one of the five characters out.
  render->Shrink(info.Get(), extent.cx - 1);
  EXPECT_LT(info->VisibleLength(), 5);
  EXPECT_LE(info->Width(), extent.cx - 1);
}

TEST(TextLayoutCanvasRender, FillFollowsTheBrush)
{
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(100, 30));
  TFreeGuard<TVYRTextLayoutCanvasRender> render(New<TVYRTextLayoutCanvasRender>(dib->Canvas()));
  TFreeGuard<TFont> font(New<TFont>());
  font->SetName(L"Tahoma");
  font->SetHeight(-13);
  // The font has to be set before the metrics are read, since they describe that font.
  render->SetFont(font.Get());

  int32_t baseline = 0, lineHeight = 0, spaceWidth = 0;
  render->GetMetrics(baseline, lineHeight, spaceWidth);
  EXPECT_GT(baseline, 0);
  EXPECT_GE(lineHeight, baseline);
  EXPECT_GT(spaceWidth, 0);
  TRect clip;
  ASSERT_TRUE(render->GetClipBox(clip));
  EXPECT_EQ(TRect(0, 0, 100, 30), clip);

  render->SetFill(clRed);
  render->FillBackground(TRect(0, 0, 10, 10));
  EXPECT_EQ(255, dib->GetPixel(5, 5).R);
  EXPECT_EQ(0, dib->GetPixel(5, 5).G);
  // No fill: nothing is painted, also behind text.
  render->SetFill(clNone);
  render->FillBackground(TRect(20, 0, 30, 10));
  // A default pixel is what the new bitmap holds where nothing has been painted.
  EXPECT_EQ(TVYRPixel32(), dib->GetPixel(25, 5));
  render->SetFill(clDefault);
  // The default colour counts as no fill too, so the brush must not stay red or solid.
  EXPECT_EQ(bsClear, dib->Canvas()->Brush()->Style());

  // A solid fill paints the cells of the characters drawn.
  render->SetFill(clBlue);
  TFreeGuard<TVYRTextViewInfo> info(New<TVYRTextViewInfo>(L"ii"));
  TSize size = info->Measure(render.Get());
  render->DrawText(info.Get(), 40, 5);
  // The lowest pixel line of the cell lies below the letters, which have no descenders, so blue
  // here comes from the fill and not from a glyph.
  EXPECT_EQ(255, dib->GetPixel(40, 5 + size.cy - 1).B);
  // Just past the right edge of the text the bitmap must be untouched: the fill covers the
  // character cells and no more.
  EXPECT_EQ(TVYRPixel32(), dib->GetPixel(40 + size.cx + 1, 5));
}
