/*
 * Checks the pooled string builder first, then the free functions for comparing, searching,
 * changing, splitting, replacing and converting text. A builder comes from Get or New, is filled
 * by chained calls, and ends in Release, which may keep it for reuse, or in Free, which destroys
 * it. The pool outlives a single test, so the builder tests run in a fixture that empties it
 * before and after. The other tests are mostly tables of inputs and exact results. DefaultCodePage
 * is process-wide too, and the test that changes it puts it back.
 */
#include "TestUtils.h"
#include "Vcl.Graphics.h"
#include "VYR.Utils.Strings.Fonts.h"
#include "VYR.Utils.Strings.h"

#include <thread>

// ---------------------------------------------------------------------------------------------
// String builder

namespace
{
// Tells the test when it is destroyed.
class TProbeBuilder : public TVYRStringBuilder
{
  VYR_CLASS(TProbeBuilder, TVYRStringBuilder)
public:
  TProbeBuilder(int32_t ACapacity, bool* ADestroyed) : TVYRStringBuilder(ACapacity), FDestroyed(ADestroyed) {}
  ~TProbeBuilder() override { *FDestroyed = true; }

private:
  // Belongs to the test and must outlive the builder, pooled or not, since the destructor writes
  // through it. Tests therefore free their probes or drain the pool while the flag is still in
  // scope.
  bool* FDestroyed;
};

// Leaves the pool empty.
void DrainPool()
{
  // Four is the most the pool keeps, so four Gets leave it empty whatever it held; missing ones
  // are made new. Free destroys them, where Release would put them back.
  TVYRStringBuilder* taken[4];
  for (auto& b : taken)
    b = TVYRStringBuilder::Get(0);
  for (auto* b : taken)
    b->Free();
}

class TBuilderTest : public testing::Test
{
protected:
  void SetUp() override { DrainPool(); }
  void TearDown() override { DrainPool(); }
};
} // namespace
VYR_IMPLEMENT_CLASS(TProbeBuilder, TVYRStringBuilder)

TEST_F(TBuilderTest, CapacityGrowsByHalfOrToTwiceTheNeed)
{
  TVYRStringBuilder* b = New<TVYRStringBuilder>(0);
  EXPECT_EQ(0, b->Capacity());
  // Capacity grows by half, or to twice the need when half is too little: 0 gives 2 for the first
  // unit, then 3, 4, 6 and 9 (2+1, 3+1, 4+2, 6+3) as units 3, 4, 5 and 7 arrive.
  std::vector<int32_t> seen;
  for (int i = 0; i < 7; ++i)
  {
    b->Append(L'x');
    if (seen.empty() || seen.back() != b->Capacity())
      seen.push_back(b->Capacity());
  }
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 6, 9}), seen);
  // A big append jumps to twice the need.
  b->Append(String(40, L'y'));
  // The need is 7 + 40 = 47; half more than 9 is 13, too little, so the capacity becomes 94.
  EXPECT_EQ(2 * 47, b->Capacity());
  EXPECT_EQ(47, b->DataLength());
  b->Free();
}

TEST_F(TBuilderTest, PoolReusesTheLastReleasedBuilder)
{
  bool destroyed = false;
  TVYRStringBuilder* b = New<TProbeBuilder>(100, &destroyed);
  b->Append(L"some text");
  b->Release();
  EXPECT_FALSE(destroyed);
  // Get hands back the released object itself, emptied and cut from capacity 100 to the 16 asked
  // for.
  TVYRStringBuilder* again = TVYRStringBuilder::Get(16);
  EXPECT_EQ(b, again);
  EXPECT_EQ(0, again->DataLength());
  EXPECT_EQ(16, again->Capacity());
  EXPECT_EQ(L"", again->ToString());
  // A larger request than before resizes it too.
  again->Release();
  EXPECT_EQ(b, TVYRStringBuilder::Get(500));
  EXPECT_EQ(500, b->Capacity());
  b->Free();
  EXPECT_TRUE(destroyed);
}

TEST_F(TBuilderTest, PoolKeepsTheFourNewest)
{
  bool destroyed[5] = {};
  TVYRStringBuilder* b[5];
  for (int i = 0; i < 5; ++i)
    b[i] = New<TProbeBuilder>(8, &destroyed[i]);
  // Releasing b[0] to b[4] in order makes b[0] the oldest, and the fifth release pushes it out.
  for (auto* x : b)
    x->Release();
  EXPECT_TRUE(destroyed[0]);
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(destroyed[i]) << i;
  // Newest first.
  for (int i = 4; i >= 1; --i)
    EXPECT_EQ(b[i], TVYRStringBuilder::Get(8)) << i;
  // The pool is empty now, so this one is new. It is compared with the four live builders and not
  // with b[0], whose freed memory it may well occupy.
  TVYRStringBuilder* fresh = TVYRStringBuilder::Get(8);
  for (int i = 1; i < 5; ++i)
    EXPECT_NE(b[i], fresh);
  fresh->Free();
  for (int i = 1; i < 5; ++i)
    b[i]->Free();
}

TEST_F(TBuilderTest, LargeBuildersAreNotPooled)
{
  struct
  {
    int32_t Capacity;
    // Expected state right after Release: a capacity of 1048576 units or more is destroyed,
    // 1048575 still goes to the pool.
    bool Freed;
  } cases[] = {{2000000, true}, {1048576, true}, {1048575, false}};
  for (const auto& c : cases)
  {
    bool destroyed = false;
    TVYRStringBuilder* b = New<TProbeBuilder>(c.Capacity, &destroyed);
    b->Release();
    EXPECT_EQ(c.Freed, destroyed) << c.Capacity;
    // Frees the one that was pooled while its flag, a local of this round, still exists.
    DrainPool();
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(TBuilderTest, PoolIsSafeAcrossThreads)
{
  // Each thread fills its builder with its own mark; a builder handed to two threads at once
  // would show the other's marks.
  std::atomic<int> failures{0};
  // Eight threads compete for at most four pooled builders, so reuse, creation and destruction on
  // overflow can all occur at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      const Char mark = static_cast<Char>(L'A' + t);
      for (int i = 0; i < 2000; ++i)
      {
        TVYRStringBuilder* b = TVYRStringBuilder::Get(8);
        for (int k = 0; k < 20; ++k)
          b->Append(mark);
        if (b->ToString() != String(20, mark))
          ++failures;
        b->Release();
      }
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(0, failures.load());
}

TEST_F(TBuilderTest, AppendOverloads)
{
  TVYRStringBuilder* b = TVYRStringBuilder::Get(4);
  b->Append(L"ab")->Append(String(L"cd"))->Append(L'e')->Append('\xE9')->Append(L"xyz", 2);
  EXPECT_EQ(L"abcde\x00E9xy", b->ToString());
  b->SetDataLength(0);
  // The casts pick the overload by width, and the values here sit at the limits of their types.
  // int8_t must come out as a number, -128, and not as a character.
  b->Append(int8_t(-128))->Append(L' ')->Append(uint8_t(255))->Append(L' ')->Append(int16_t(-32768));
  b->Append(L' ')->Append(uint16_t(65535))->Append(L' ')->Append(INT32_MIN)->Append(L' ')->Append(4294967295u);
  b->Append(L' ')->Append(INT64_MIN)->Append(L' ')->Append(UINT64_MAX)->Append(L' ')->Append(0);
  EXPECT_EQ(L"-128 255 -32768 65535 -2147483648 4294967295 -9223372036854775808 18446744073709551615 0", b->ToString());
  b->SetDataLength(0);
  b->Append(true)->Append(L',')->Append(false)->Append(L',')->Append(static_cast<TObject*>(nullptr));
  TObject* o = New<TObject>();
  b->Append(o);
  o->Free();
  EXPECT_EQ(L"True,False,TObject", b->ToString());
  b->SetDataLength(0);
  const String dec(1, FormatSettings.DecimalSeparator);
  // A single is written as the double of its value is.
  b->Append(2.5)->Append(L' ')->Append(0.1f)->Append(L' ')->Append(16777216.0f)->Append(L' ')->AppendCurrency(12345);
  // AppendCurrency takes ten-thousandths: 12345 is 1.2345, -50000 is -5 and -1 is -0.0001.
  // Trailing zeros are not written.
  b->Append(L' ')->AppendCurrency(-50000)->Append(L' ')->AppendCurrency(-1);
  EXPECT_EQ(L"2" + dec + L"5 0" + dec + L"100000001490116 16777216 1" + dec + L"2345 -5 -0" + dec + L"0001", b->ToString());
  b->SetDataLength(0);
  b->AppendFormat(L"%d-%s", {7, L"x"})->AppendLine(L"a")->AppendLine();
  EXPECT_EQ(L"7-xa\r\n\r\n", b->ToString());
  b->Release();
}

TEST_F(TBuilderTest, AppendRanges)
{
  TVYRStringBuilder* b = TVYRStringBuilder::Get(0);
  const String s = L"abcdef";
  // A count of -1 means up to the end. Starting at the length, 6, is allowed as long as the count
  // is 0.
  b->Append(s, 2, -1)->Append(L'|')->Append(s, 0, 2)->Append(L'|')->Append(s, 6, 0);
  EXPECT_EQ(L"cdef|ab|", b->ToString());
  // 5 + 2 passes the length of 6. The message names the start index, and the text built so far
  // stays as it was.
  ExpectRaises<ERangeError>([&] { b->Append(s, 5, 2); }, L"List index out of bounds (5)");
  ExpectRaises<ERangeError>([&] { b->Append(s, -1, 2); }, L"List index out of bounds (-1)");
  EXPECT_EQ(L"cdef|ab|", b->ToString());

  b->SetDataLength(0);
  const std::vector<Char> units = {L'u', L'v', L'w', L'x'};
  b->Append(units, 1, 2)->Append(units, 0, 0)->Append(units, 3, 1);
  EXPECT_EQ(L"vwx", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Append(units, 3, 2); }, L"List index out of bounds (3)");
  ExpectRaises<ERangeError>([&] { b->Append(units, -2, 1); }, L"List index out of bounds (-2)");
  // 1 + 0x7FFFFFFF does not fit 32 bits; the range check must refuse it and not be misled by a sum
  // that wraps to a negative value.
  ExpectRaises<ERangeError>([&] { b->Append(units, 1, 0x7FFFFFFF); }, L"List index out of bounds (1)");
  EXPECT_EQ(L"vwx", b->ToString());

  // 8-bit arrays go through the default code page.
  b->SetDataLength(0);
  const int32_t saved = DefaultCodePage;
  DefaultCodePage = 1252;
  const std::string bytes = "a\x80\xE9z";
  b->Append(std::span<const AnsiChar>(bytes), 1, 2);
  DefaultCodePage = 65001;
  const std::string utf8 = "\xC3\xA9!";
  // The new code page applies from this call on: as UTF-8, the three bytes C3 A9 21 give two
  // units, so the count in bytes is not the growth in units.
  b->Append(std::span<const AnsiChar>(utf8), 0, 3);
  DefaultCodePage = saved;
  EXPECT_EQ(L"\x20AC\x00E9\x00E9!", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Append(std::span<const AnsiChar>(bytes), 2, 3); }, L"List index out of bounds (2)");
  // A code page the system does not know raises its error rather than dropping the text.
  DefaultCodePage = 12345;
  EXPECT_THROW(b->Append(std::span<const AnsiChar>(bytes), 0, 2), EOSError);
  DefaultCodePage = saved;
  EXPECT_EQ(L"\x20AC\x00E9\x00E9!", b->ToString());
  // A needed size past the 32-bit range arrives negative and is refused before anything is written.
  ExpectRaises<ERangeError>([&] { b->GrowCapacity(-6); }, L"List capacity out of bounds (-6)");
  EXPECT_EQ(L"\x20AC\x00E9\x00E9!", b->ToString());
  b->Release();
}

TEST_F(TBuilderTest, InsertAndLengths)
{
  TVYRStringBuilder* b = New<TVYRStringBuilder>(3);
  b->Append(L"abc");
  EXPECT_EQ(3, b->Capacity());
  b->Insert(0, L"-");
  EXPECT_EQ(L"-abc", b->ToString());
  EXPECT_GE(b->Capacity(), 4);
  // An index equal to the length appends. The text goes from -abc to -abc!, then to -aXYbc!, and
  // the empty insert changes nothing.
  b->Insert(4, L"!")->Insert(2, L"XY")->Insert(1, L"");
  EXPECT_EQ(L"-aXYbc!", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Insert(-1, L"x"); }, L"Parameter Index cannot be a negative value");
  // The length is 7, so 7 would still be valid and 8 is the first index refused; negative ones
  // have their own message.
  ExpectRaises<ERangeError>([&] { b->Insert(8, L"x"); }, L"List index out of bounds (8)");

  // Units exposed again keep their contents; units never written are zero.
  b->SetDataLength(2);
  b->SetDataLength(7);
  EXPECT_EQ(L"-aXYbc!", b->ToString());
  b->SetDataLength(30);
  EXPECT_EQ(Char(0), b->ToString()[29]);
  ExpectRaises<ERangeError>([&] { b->SetDataLength(-1); }, L"Parameter Value cannot be a negative value");
  // The capacity may not fall below the 30 units in use; the text has to be shortened first, as is
  // done below.
  ExpectRaises<ERangeError>([&] { b->SetCapacity(29); }, L"List capacity out of bounds (29)");
  EXPECT_EQ(30, b->DataLength());
  b->SetDataLength(1);
  b->SetCapacity(1);
  EXPECT_EQ(L"-", b->ToString());
  b->Free();

  ExpectRaises<ERangeError>([] { New<TVYRStringBuilder>(-1); }, L"List capacity out of bounds (-1)");
  ExpectRaises<ERangeError>([] { TVYRStringBuilder::Get(-5); }, L"List capacity out of bounds (-5)");
}

TEST_F(TBuilderTest, ToStringRangesAndTrimming)
{
  TVYRStringBuilder* b = TVYRStringBuilder::Get(0);
  EXPECT_EQ(L"", b->ToString(0, 0));
  // Here the message names the last index asked for, start + count - 1, unlike Append, which names
  // the start: 6 and 3 below report 8.
  ExpectRaises<ERangeError>([&] { b->ToString(0, 1); }, L"List index out of bounds (0)");
  b->Append(L"  a b \r\n");
  EXPECT_EQ(L"a b", b->ToTrimmedString());
  EXPECT_EQ(L"a b", b->ToString(2, 3));
  ExpectRaises<ERangeError>([&] { b->ToString(0, -1); }, L"Parameter ACount cannot be a negative value");
  ExpectRaises<ERangeError>([&] { b->ToString(8, 1); }, L"List index out of bounds (8)");
  ExpectRaises<ERangeError>([&] { b->ToString(6, 3); }, L"List index out of bounds (8)");
  b->SetDataLength(0);
  b->Append(L" \t\0 ", 4);
  EXPECT_EQ(L"", b->ToTrimmedString());
  b->Release();
}

// ---------------------------------------------------------------------------------------------
// Comparison

TEST(StringCompare, LocaleComparisonAndSameText)
{
  EXPECT_EQ(0, vyCompareStrings(L"abc", L"ABC", true));
  EXPECT_NE(0, vyCompareStrings(L"abc", L"ABC", false));
  EXPECT_EQ(-1, vyCompareStrings(L"apple", L"banana", false));
  EXPECT_EQ(1, vyCompareStrings(L"banana", L"apple", true));
  EXPECT_EQ(0, vyCompareStrings(L"", L"", false));
  EXPECT_EQ(0, vyCompareStrings(L"abcdef", L"ABCxyz", 3, 3, true));

  EXPECT_TRUE(vySameText(L"Hello", L"hELLO"));
  EXPECT_TRUE(vySameText(L"", L""));
  EXPECT_FALSE(vySameText(L"Hello", L"Hell"));
  EXPECT_TRUE(vySameText(L"\x00C9t\x00E9", L"\x00E9T\x00C9"));
  // The soft hyphen is ignorable for the locale comparison, but the lengths differ.
  EXPECT_FALSE(vySameText(L"a\x00AD" L"b", L"ab"));

  EXPECT_TRUE(vySameTextEx(L"Two", {L"one", L"TWO"}));
  EXPECT_FALSE(vySameTextEx(L"Two", {L"one", L"three"}));
  const std::vector<String> none;
  EXPECT_FALSE(vySameTextEx(L"x", none));
}

TEST(StringCompare, BeginsAndEndsWith)
{
  // An empty part both begins and ends every text, even an empty one. A part longer than the text
  // cannot match, and must not be compared past the text's end.
  struct
  {
    const wchar_t* Text;
    const wchar_t* Part;
    bool IgnoreCase, Begins, Ends;
  } cases[] = {
      {L"Hello World", L"hello", true, true, false},
      {L"Hello World", L"hello", false, false, false},
      {L"Hello World", L"WORLD", true, false, true},
      {L"Hello World", L"World", false, false, true},
      {L"Hi", L"Hi there", true, false, false},
      {L"Hi", L"", false, true, true},
      {L"", L"", true, true, true},
      {L"", L"a", true, false, false},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Begins, vyBeginsWith(c.Text, c.Part, c.IgnoreCase)) << U8(c.Text) << " / " << U8(c.Part);
    EXPECT_EQ(c.Ends, vyEndsWith(c.Text, c.Part, c.IgnoreCase)) << U8(c.Text) << " / " << U8(c.Part);
  }
}

TEST(StringCompare, NaturalOrder)
{
  // Digit runs compare by value and the text between them by locale: file2 comes before file10,
  // and x007 equals x7. The last row has 17-digit numbers beyond 2^53, which a double could not
  // tell apart.
  struct
  {
    const wchar_t* A;
    const wchar_t* B;
    bool IgnoreCase;
    int32_t Expected;
  } cases[] = {
      {L"file2", L"file10", true, -1},
      {L"file10", L"file9", true, 1},
      {L"x007", L"x7", true, 0},
      {L"abc", L"abcd", true, -1},
      {L"abcd", L"abc", true, 1},
      {L"", L"", true, 0},
      {L"", L"a", true, -1},
      {L"a", L"", true, 1},
      {L"ABC2", L"abc2", true, 0},
      {L"a2b10", L"a2b9", false, 1},
      {L"a10b1", L"a10b1", false, 0},
      {L"track 1 - intro", L"track 01 - intro", true, 0},
      {L"-5", L"-10", true, -1}, // the minus is text
      {L"\xFF11\xFF10", L"\xFF19", true, 1}, // full-width 10 after 9
      {L"v\xFF12", L"v10", true, -1},
      {L"12345678901234567", L"12345678901234568", true, -1},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Expected, vyLogicalCompare(c.A, c.B, c.IgnoreCase)) << U8(c.A) << " / " << U8(c.B);
    // Swapping the arguments must flip the sign, or a sort using this comparison could not give a
    // consistent order.
    EXPECT_EQ(-c.Expected, vyLogicalCompare(c.B, c.A, c.IgnoreCase)) << U8(c.B) << " / " << U8(c.A);
  }
  // A digit against a letter: the locale comparison of those two characters decides.
  EXPECT_EQ(vyCompareStrings(L"a", L"1", true), vyLogicalCompare(L"a", L"1", true));
  EXPECT_EQ(vyCompareStrings(L"b", L"7", false), vyLogicalCompare(L"b5", L"77", false));
  // Case matters for text runs only without the flag.
  EXPECT_EQ(vyCompareStrings(L"abc", L"ABC", false), vyLogicalCompare(L"abc1", L"ABC1", false));
  EXPECT_NE(0, vyLogicalCompare(L"abc1", L"ABC1", false));
  // Buffer form with lengths shorter than the texts.
  EXPECT_EQ(0, vyLogicalCompare(L"file2xx", L"file02yy", 5, 6, false));

  // Sorting a list by it.
  std::vector<String> names = {L"file10", L"File2", L"file1", L"file9", L"file010a", L"file"};
  // No two of these names compare as equal, so it does not matter that std::sort is not stable.
  // file010a follows file10 because 010 equals 10 and the a is extra text.
  std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return vyLogicalCompare(a, b, true) < 0; });
  EXPECT_EQ((std::vector<String>{L"file", L"file1", L"File2", L"file9", L"file10", L"file010a"}), names);
}

// ---------------------------------------------------------------------------------------------
// Search

TEST(StringSearch, Positions)
{
  // Positions are 1-based, and 0 means not found.
  EXPECT_EQ(3, vyPos(L'c', String(L"abcabc")));
  EXPECT_EQ(0, vyPos(L'z', String(L"abc")));
  EXPECT_EQ(2, vyPos('b', AnsiString("abc")));
  EXPECT_EQ(0, vyPos('b', AnsiString()));

  struct
  {
    const wchar_t* Sub;
    const wchar_t* Text;
    bool IgnoreCase;
    // Offset is 1-based and is the lowest position at which a match may start: bc in abcabc from 3
    // is found at 5, from 6 no longer. Offset 0 or one past the end gives 0, as does an empty
    // substring.
    int32_t Offset, Expected;
  } cases[] = {
      {L"bc", L"abcabc", false, 1, 2},
      {L"bc", L"abcabc", false, 3, 5},
      {L"bc", L"abcabc", false, 6, 0},
      {L"BC", L"abcabc", false, 1, 0},
      {L"BC", L"abcabc", true, 1, 2},
      {L"\x00C9T\x00C9", L"l'\x00E9t\x00E9", true, 1, 3},
      {L"", L"abc", false, 1, 0},
      {L"a", L"", false, 1, 0},
      {L"a", L"abc", false, 0, 0},
      {L"c", L"abc", false, 3, 3},
      {L"c", L"abc", false, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, vyPos(c.Sub, c.Text, c.IgnoreCase, c.Offset)) << U8(c.Sub) << " in " << U8(c.Text);

  EXPECT_TRUE(vyContains(L'b', String(L"abc")));
  EXPECT_FALSE(vyContains('x', AnsiString("abc")));
  EXPECT_TRUE(vyContains(L"LO W", L"hello world", true));
  EXPECT_FALSE(vyContains(L"LO W", L"hello world", false));
  EXPECT_TRUE(vyContains(L"mp3", {L"flac", L"mp3"}));
  EXPECT_FALSE(vyContains(L"MP3", {L"flac", L"mp3"}));
}

TEST(StringSearch, WholeWords)
{
  // A letter next to an occurrence disqualifies it; the edge of the text, punctuation, '_' and '-'
  // bound a word. The search goes on after a rejected occurrence: in concat cat the one at 4 is
  // passed over for 8.
  struct
  {
    const wchar_t* Text;
    int32_t Expected;
  } cases[] = {
      {L"a cat.", 3}, {L"(cat)", 2}, {L"concat", 0}, {L"cats", 0}, {L"cat", 1},
      {L"cats and a cat here", 12}, {L"concat cat", 8}, {L"cat_dog", 1}, {L"\x00AB" L"cat\x00BB", 2},
      {L"\x201C" L"cat\x201D", 2}, {L"bobcat's", 0}, {L"the-cat", 5}, {L"tomcat", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, vyPos(L"cat", c.Text, false, true, 1)) << U8(c.Text);
  EXPECT_EQ(3, vyPos(L"CAT", L"a Cat!", true, true, 1));
  EXPECT_EQ(0, vyPos(L"CAT", L"a Cat!", false, true, 1));
  EXPECT_EQ(7, vyPos(L"cat", L"a cat cat", false, true, 4));
  // Without whole words, the plain search.
  EXPECT_EQ(4, vyPos(L"cat", L"concat", false, false, 1));
  // An occurrence next to NUL or a tab is bounded too.
  EXPECT_EQ(2, vyPos(L"cat", String(L"\0cat\t", 5), false, true, 1));
}

TEST(StringSearch, Memory)
{
  const uint8_t data[] = {'x', 'a', 'b', 'c', 0, 'a', 'b', 'c', 'a', 0, 'b', 0};
  NativeInt pos = -1;
  // Offsets in memory are 0-based, unlike those of vyPos, and zero bytes are plain data: the
  // buffer is searched up to its size, not to the first NUL.
  EXPECT_TRUE(vyFindStringInMemoryA("abc", data, sizeof(data), 0, pos));
  EXPECT_EQ(1, pos);
  EXPECT_TRUE(vyFindStringInMemoryA("abc", data, sizeof(data), 2, pos));
  EXPECT_EQ(5, pos);
  EXPECT_FALSE(vyFindStringInMemoryA("abc", data, sizeof(data), 6, pos));
  EXPECT_FALSE(vyFindStringInMemoryA("", data, sizeof(data), 0, pos));
  EXPECT_FALSE(vyFindStringInMemoryA("abc", data, 3, 0, pos)); // runs past the size
  EXPECT_FALSE(vyFindStringInMemoryA("abc", data, sizeof(data), -1, pos));
  EXPECT_FALSE(vyFindStringInMemoryA("abc", nullptr, 10, 0, pos));
  // UTF-16 'ab' is the bytes 61 00 62 00: found at an odd offset.
  EXPECT_TRUE(vyFindStringInMemoryW(L"ab", data, sizeof(data), 0, pos));
  EXPECT_EQ(8, pos);
  EXPECT_FALSE(vyFindStringInMemoryW(L"", data, sizeof(data), 0, pos));
}

TEST(StringSearch, BuffersScanAndLength)
{
  const Char text[] = L"hello";
  EXPECT_EQ(text + 2, vyStrScan(text, L'l'));
  // The terminator counts as part of the text, so searching for NUL gives the address of the end,
  // not null.
  EXPECT_EQ(text + 5, vyStrScan(text, L'\0'));
  EXPECT_EQ(nullptr, vyStrScan(text, L'z'));
  EXPECT_EQ(nullptr, vyStrScan(static_cast<const Char*>(nullptr), L'a'));
  EXPECT_EQ(text + 4, vyStrScan(text, 5, L'o'));
  EXPECT_EQ(nullptr, vyStrScan(text, 4, L'o'));
  EXPECT_EQ(nullptr, vyStrScan(text, 0, L'h'));
  const AnsiChar atext[] = "hey";
  EXPECT_EQ(atext + 1, vyStrScan(atext, 'e'));
  EXPECT_EQ(atext + 3, vyStrScan(atext, '\0'));
  EXPECT_EQ(nullptr, vyStrScan(atext, 2, 'y'));
  EXPECT_EQ(atext + 2, vyStrScan(atext, 3, 'y'));

  EXPECT_EQ(5, vyStrLen(text, 100));
  EXPECT_EQ(3, vyStrLen(text, 3));
  EXPECT_EQ(0, vyStrLen(static_cast<const Char*>(nullptr), 3));
  EXPECT_EQ(3, vyStrLen(atext, 10));
  EXPECT_EQ(2, vyStrLen(atext, 2));

  EXPECT_EQ(5, vyCharCount(String(L"hello")));
  // The second text is a set of characters, not a substring: two l and one o make 3.
  EXPECT_EQ(3, vyCharCount(L"hello", L"lo"));
  EXPECT_EQ(1, vyCharCount(text, 3, L"lo"));
  EXPECT_EQ(0, vyCharCount(L"hello", L""));
}

// ---------------------------------------------------------------------------------------------
// Case, trimming and copying

TEST(StringCase, Mapping)
{
  EXPECT_EQ(L"HELLO \x00C9T\x00C9 \x0416", vyUpperCase(String(L"hello \x00E9t\x00E9 \x0436")));
  EXPECT_EQ(L"hello \x00E9t\x00E9", vyLowerCase(String(L"HeLLo \x00C9T\x00C9")));
  EXPECT_EQ(L'\x00C9', vyUpperCase(L'\x00E9'));
  EXPECT_EQ(L'q', vyLowerCase(L'Q'));
  EXPECT_EQ('A', vyUpperCase('a'));
  EXPECT_EQ('z', vyLowerCase('Z'));
  EXPECT_EQ('5', vyUpperCase('5'));

  struct
  {
    const wchar_t* Text;
    // Whether the rest of a word keeps its case; the first letter is raised either way: hELLO
    // gives HELLO with it and Hello without.
    bool Keep;
    const wchar_t* Expected;
  } words[] = {
      {L"rock'n roll", false, L"Rock'n Roll"},
      {L"a-b", false, L"A-B"},
      {L"hELLO wORLD", false, L"Hello World"},
      {L"hELLO wORLD", true, L"HELLO WORLD"},
      {L"mcDONALD (live)", true, L"McDONALD (Live)"},
      {L"  two  spaces", false, L"  Two  Spaces"},
      {L"\x00E9t\x00E9/\x00E9T\x00C9", false, L"\x00C9t\x00E9/\x00C9t\x00E9"},
      {L"", false, L""},
  };
  // An apostrophe does not start a new word, so rock'n gives Rock'n, while a space, '-', '/' and
  // '(' do.
  for (const auto& c : words)
    EXPECT_EQ(c.Expected, vyAllWordsWithCaptialLetter(c.Text, c.Keep)) << U8(c.Text);

  EXPECT_EQ(L"Hello world", vyFirstWordWithCaptialLetter(L"hELLO WORLD"));
  EXPECT_EQ(L"12 - Abc", vyFirstWordWithCaptialLetter(L"12 - ABC"));
  EXPECT_EQ(L"...", vyFirstWordWithCaptialLetter(L"..."));
}

TEST(StringCopy, TrimAndBuffers)
{
  EXPECT_EQ(L"a b", vyTrim(String(L"\t\r\n a b \0", 9)));
  EXPECT_EQ(L"", vyTrim(String(L" \t\r\n\0", 5)));
  EXPECT_EQ(L"x", vyTrim(L"x"));
  // A named text is trimmed into a copy and kept; a temporary is trimmed in place.
  const String kept(L"  a b\t");
  EXPECT_EQ(L"a b", vyTrim(kept));
  EXPECT_EQ(L"  a b\t", kept);
  for (const String& text : {String(L"a b"), String(L"   "), String(L""), String(L" a"), String(L"a ")})
    EXPECT_EQ(vyTrim(text), vyTrim(String(text))) << text;

  // The sixth unit lies outside the count of 5 and must stay '#'. A shorter text is filled up with
  // zeros: ab gives ab and three NULs.
  Char buf[6];
  std::wmemset(buf, L'#', 6);
  vyStrLCopy(buf, L"ab", 5);
  EXPECT_EQ(0, std::wmemcmp(buf, L"ab\0\0\0#", 6));
  vyStrLCopy(buf, L"abcdefgh", 5);
  EXPECT_EQ(0, std::wmemcmp(buf, L"abcde#", 6)); // no terminator when the text fills it
  AnsiChar abuf[4] = {'#', '#', '#', '#'};
  vyStrLCopy(abuf, "xyz", 3);
  EXPECT_EQ(0, std::memcmp(abuf, "xyz#", 4));

  int32_t length = -1;
  // The caller owns the result and returns it with FreeMem. The length leaves out the terminator,
  // and an empty text still gives a block that holds one.
  Char* p = vyAllocStr(L"heap", length);
  EXPECT_EQ(4, length);
  EXPECT_STREQ(L"heap", p);
  FreeMem(p);
  p = vyAllocStr(L"");
  EXPECT_EQ(L'\0', p[0]);
  FreeMem(p);

  const Char* t = L"abcdef";
  EXPECT_EQ(L"abc", vyMakeString(t, 3));
  // A negative count, like an end pointer before the start, counts as nothing and gives an empty
  // text.
  EXPECT_EQ(L"", vyMakeString(t, -2));
  EXPECT_EQ(L"cd", vyMakeString(t + 2, t + 4));
  EXPECT_EQ(L"", vyMakeString(t + 4, t + 2));
  const AnsiChar* at = "abcdef";
  EXPECT_EQ("ab", vyMakeString(at, 2));
  EXPECT_EQ("ef", vyMakeString(at + 4, at + 6));
  EXPECT_EQ(2, vyStringLength(t + 2, t + 4));
  EXPECT_EQ(0, vyStringLength(t + 4, t + 2));
  EXPECT_EQ(3, vyStringLength(at, at + 3));

  EXPECT_EQ(L"ababab", vyDupeString(L"ab", 3));
  EXPECT_EQ(L"", vyDupeString(L"ab", 0));
  EXPECT_EQ(L"", vyDupeString(L"ab", -3));
  EXPECT_EQ(L"", vyDupeString(L"", 5));
  // 1000 x 3000000 is 3 * 10^9 units, beyond a signed 32-bit length, so it is refused.
  ExpectRaises<EOutOfMemory>([] { vyDupeString(String(1000, L'x'), 3000000); }, L"Out of memory");

  EXPECT_EQ(L"a", IfThenW(true, L"a", L"b"));
  EXPECT_EQ(L"b", IfThenW(false, L"a", L"b"));
  // Without a condition the first text is taken unless it is empty.
  EXPECT_EQ(L"b", IfThenW(String(), L"b"));
  EXPECT_EQ(L"a", IfThenW(L"a", L"b"));
  EXPECT_EQ("b", IfThenW(AnsiString(), AnsiString("b")));
}

// ---------------------------------------------------------------------------------------------
// Splitting

namespace
{
// Collects the segments and checks the receiver's contract on the way: AContinue arrives true at
// each call, and the returned count equals the number of calls.
std::vector<String> Segments(const String& AText, const String& ADelimiters, int32_t AStopAfter = -1, int32_t* ACount = nullptr)
{
  std::vector<String> r;
  int32_t n = vyExplodeString(AText, ADelimiters, [&](const Char* AFirst, const Char* ALast, bool& AContinue) {
    EXPECT_TRUE(AContinue);
    r.emplace_back(AFirst, ALast);
    // The default of -1 never equals a size, so the split runs to the end. A stop still counts the
    // current segment: stopping after 2 of a;b;c;d returns 2.
    if (static_cast<int32_t>(r.size()) == AStopAfter)
      AContinue = false;
  });
  EXPECT_EQ(static_cast<int32_t>(r.size()), n);
  if (ACount)
    *ACount = n;
  return r;
}
} // namespace

TEST(StringSplit, Receiver)
{
  using V = std::vector<String>;
  EXPECT_EQ(V{}, Segments(L"", L";"));
  // A delimiter separates two segments even at the end of the text, where it adds an empty last
  // one; the empty text above gives none at all.
  EXPECT_EQ((V{L"a", L"b", L""}), Segments(L"a;b;", L";"));
  EXPECT_EQ((V{L"a", L"", L"b"}), Segments(L"a,,b", L","));
  EXPECT_EQ((V{L"a", L""}), Segments(L"a,", L","));
  EXPECT_EQ((V{L"", L"a"}), Segments(L",a", L","));
  EXPECT_EQ((V{L"a", L"b", L"c"}), Segments(L"a,b;c", L";,"));
  EXPECT_EQ((V{L"abc"}), Segments(L"abc", L";"));
  EXPECT_EQ((V{L"abc"}), Segments(L"abc", L""));
  EXPECT_EQ((V{L"a", L"b"}), Segments(L"a;b;c;d", L";", 2));

  std::vector<AnsiString> ansi;
  int32_t n = vyExplodeString(AnsiString("x|y||"), AnsiString("|"), [&](const AnsiChar* AFirst, const AnsiChar* ALast, bool&) {
    ansi.emplace_back(AFirst, ALast);
  });
  EXPECT_EQ(4, n);
  EXPECT_EQ((std::vector<AnsiString>{"x", "y", "", ""}), ansi);
  // Buffer form: only the given length counts.
  int32_t count = vyExplodeString(L"a b c d", 3, L" ", [](const Char*, const Char*, bool&) {});
  EXPECT_EQ(2, count);
}

TEST(StringSplit, ArrayAndIntegers)
{
  std::vector<String> parts = {L"old"};
  EXPECT_EQ(3, vyExplodeString(L"a,b;c", L",;", parts));
  EXPECT_EQ((std::vector<String>{L"a", L"b", L"c"}), parts);
  // The return value and the array differ here: 0 segments, yet the array holds one empty text. A
  // caller must not take the size of the array for the count.
  EXPECT_EQ(0, vyExplodeString(L"", L",", parts));
  EXPECT_EQ((std::vector<String>{L""}), parts);

  int32_t values[4] = {9, 9, 9, 9};
  // A segment that does not read as a number stores 0 and still counts, so a 0 can also mean
  // unreadable text.
  EXPECT_EQ(3, vyExplodeStringAsIntegerArray(L"1,-2,x", L',', values, 4));
  EXPECT_EQ(1, values[0]);
  EXPECT_EQ(-2, values[1]);
  EXPECT_EQ(0, values[2]);
  EXPECT_EQ(9, values[3]); // no segment: kept
  EXPECT_EQ(2, vyExplodeStringAsIntegerArray(L"5,6,7", L',', values, 2));
  EXPECT_EQ(5, values[0]);
  EXPECT_EQ(6, values[1]);
  EXPECT_EQ(0, vyExplodeStringAsIntegerArray(L"5", L',', nullptr, 2));
  EXPECT_EQ(0, vyExplodeStringAsIntegerArray(L"5", L',', values, 0));
}

// ---------------------------------------------------------------------------------------------
// Replacing

TEST(StringReplace, Patterns)
{
  // Matches are taken from the left without overlap, so aaa with aa gives ba. The scan goes on
  // behind the inserted text; otherwise x to yx would find its own x again without end. An empty
  // pattern changes nothing.
  struct
  {
    const wchar_t* Text;
    const wchar_t* Old;
    const wchar_t* New;
    bool IgnoreCase, WholeWords;
    const wchar_t* Expected;
  } cases[] = {
      {L"aaa", L"a", L"b", false, false, L"bbb"},
      {L"abc", L"", L"x", false, false, L"abc"},
      {L"ABC", L"b", L"x", true, false, L"AxC"},
      {L"ABC", L"b", L"x", false, false, L"ABC"},
      {L"aaaa", L"aa", L"b", false, false, L"bb"},
      {L"aaa", L"aa", L"b", false, false, L"ba"},
      {L"abab", L"ab", L"", false, false, L"",},
      {L"x", L"x", L"yx", false, false, L"yx"},
      {L"cat concat cats cat", L"cat", L"dog", false, true, L"dog concat cats dog"},
      {L"Cat CAT cat", L"cat", L"dog", true, true, L"dog dog dog"},
      {L"\x00C9T\x00C9 \x00E9t\x00E9", L"\x00E9t\x00E9", L"x", true, false, L"x x"},
      {L"", L"a", L"b", false, false, L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, vyStringReplace(c.Text, c.Old, c.New, c.IgnoreCase, c.WholeWords)) << U8(c.Text);
}

TEST(StringReplace, CharactersAndLineBreaks)
{
  EXPECT_EQ(L"bnn", vyRemoveChar(L"banana", L'a'));
  EXPECT_EQ(L"xyz", vyRemoveChar(L"xyz", L'a'));
  EXPECT_EQ(L"b-n-n-", vyReplaceChar(L"banana", L'a', L'-'));
  EXPECT_EQ(L"banana", vyReplaceChar(L"banana", L'a', L'a'));
  EXPECT_EQ(L"a_b_c_d", vyReplaceChars(L"a/b\\c:d", L"/\\:", L'_'));

  // Each character here gives exactly one: U+00C6 becomes A, not AE, and U+0401 becomes the
  // Cyrillic U+0415. The last five, such as U+00D1 and U+00DF, stay as they are.
  EXPECT_EQ(L"AEIOUaeiouAaEeIiOoUuczrc\x0415\x0435 \x00C7\x00D1\x00D8\x00DD\x00DF",
      vyRemoveDiacritic(L"\x00C0\x00C8\x00CC\x00D2\x00D9\x00E0\x00E8\x00EC\x00F2\x00F9\x00C6\x00E6\x00CB\x00EB\x00CF"
                        L"\x00EF\x00D6\x00F6\x00DC\x00FC\x010D\x017E\x0159" L"c\x0401\x0451 \x00C7\x00D1\x00D8\x00DD\x00DF"));

  // One code point outside the 16-bit range, stored as two units; the pair gives a single '?', and
  // a NUL replacement removes it.
  const String emoji = L"a\xD83D\xDE00" L"b";
  EXPECT_EQ(L"a?b", vyRemoveSurrogates(emoji, L'?'));
  EXPECT_EQ(L"ab", vyRemoveSurrogates(emoji, L'\0'));
  EXPECT_EQ(L"a\xD83D" L"b\xDE00", vyRemoveSurrogates(L"a\xD83D" L"b\xDE00", L'?')); // unpaired stay
  EXPECT_EQ(L"plain \x00E9", vyRemoveSurrogates(L"plain \x00E9", L'?'));

  // CR LF is one break, but LF CR is two, so an empty line is left between d and e.
  EXPECT_EQ(L"a|b|c|d||e", vyReplaceLineBreaks(L"a\r\nb\rc\nd\n\re", L"|"));
  EXPECT_EQ(L"a\r\nb\r\nc", vyReplaceLineBreaks(L"a\rb\nc", L"\r\n"));
  EXPECT_EQ(L"abc", vyRemoveLineBreaks(L"a\r\nb\nc"));
  // Each kind of break becomes a backslash and an n. Decoding writes CR LF for all of them, so a
  // lone LF does not survive the round trip.
  EXPECT_EQ(L"one\\ntwo\\nthree", vyEncodeLineBreaks(L"one\r\ntwo\nthree"));
  EXPECT_EQ(L"one\r\ntwo\r\n", vyDecodeLineBreaks(L"one\\ntwo\\n"));
  EXPECT_EQ(L"a\\b", vyDecodeLineBreaks(L"a\\b"));
}

// ---------------------------------------------------------------------------------------------
// Numbers and text forms

TEST(StringNumbers, Parsing)
{
  // The whole text has to be digits after an optional minus; a blank, a plus or a trailing letter
  // refuses it. Full-width digits are read too.
  struct
  {
    String Text;
    bool Ok;
    int64_t Value;
  } cases[] = {
      {L"123", true, 123},
      {L"-0", true, 0},
      {L"-45", true, -45},
      {L"\xFF11\xFF12", true, 12},
      {L"-", false, 0},
      {L"", false, 0},
      {L" 1", false, 0},
      {L"+1", false, 0},
      {L"1a", false, 0},
      {L"9223372036854775807", true, INT64_MAX},
      {L"9223372036854775808", true, INT64_MIN}, // wraps
  };
  for (const auto& c : cases)
  {
    int64_t v = 77;
    EXPECT_EQ(c.Ok, vyTryPCharToInt(c.Text.data(), static_cast<int32_t>(c.Text.size()), v)) << U8(c.Text);
    if (c.Ok)
    {
      EXPECT_EQ(c.Value, v) << U8(c.Text);
    }
    EXPECT_EQ(c.Ok ? c.Value : -1, vyPCharToIntDef(c.Text.data(), static_cast<int32_t>(c.Text.size()), -1));
  }
  EXPECT_TRUE(vyIsDigit(L'7'));
  EXPECT_TRUE(vyIsDigit(L'\xFF19'));
  EXPECT_FALSE(vyIsDigit(L'\x0663')); // Arabic-Indic digits are not digits here
  EXPECT_EQ(42, StrToIntDef(AnsiString("42"), -1));
  EXPECT_EQ(-1, StrToIntDef(AnsiString("4x"), -1));
}

TEST(StringNumbers, Formatting)
{
  EXPECT_EQ(L"+0.00", vyFormatFloat(L"0.00", 0.0, true));
  EXPECT_EQ(L"-1.50", vyFormatFloat(L"0.00", -1.5, true));
  EXPECT_EQ(L"+2.25", vyFormatFloat(L"0.00", 2.25, true));
  EXPECT_EQ(L"1234.5", vyFormatFloat(L"0.0", 1234.5));
  EXPECT_EQ(L"07", vyFormatTrackNo(7));
  EXPECT_EQ(L"00", vyFormatTrackNo(0));
  EXPECT_EQ(L"10", vyFormatTrackNo(10));
  EXPECT_EQ(L"-3", vyFormatTrackNo(-3));

  EXPECT_EQ(L"3,-4", vyPointToString(TPoint(3, -4)));
  EXPECT_EQ(L"640,480", vySizeToString(TSize(640, 480)));
  EXPECT_EQ(L"1,2,3,4", vyRectToString(TRect(1, 2, 3, 4)));
  EXPECT_EQ(TPoint(3, -4), vyStringToPoint(L"3,-4"));
  // Missing or unreadable parts become 0 and surplus ones are ignored, so a partial text still
  // gives a value.
  EXPECT_EQ(TPoint(5, 0), vyStringToPoint(L"5"));
  EXPECT_EQ(TSize(0, 7), vyStringToSize(L"x,7"));
  EXPECT_EQ(TRect(1, 2, 0, 0), vyStringToRect(L"1,2"));
  EXPECT_EQ(TRect(-1, 2, 30, 40), vyStringToRect(L"-1,2,30,40,50"));
  EXPECT_EQ(TRect(), vyStringToRect(L""));
}

TEST(StringNumbers, Fonts)
{
  for (int32_t bits = 0; bits < 16; ++bits)
    EXPECT_EQ(bits, vyFontStyleDecode(vyFontStyleEncode(bits)));
  EXPECT_EQ(1, vyFontStyleDecode(TFontStyles{fsItalic}));
  EXPECT_EQ(2, vyFontStyleDecode(TFontStyles{fsBold}));
  // The bits are 1 italic, 2 bold, 4 underline and 8 strike-out, so 10 is 2 + 8.
  EXPECT_EQ((TFontStyles{fsBold, fsStrikeOut}), vyFontStyleEncode(10));

  EXPECT_EQ(L"Tahoma,-16777208,-11,3", vyFontToString(L"Tahoma", -16777208, -11, TFontStyles{fsBold, fsItalic}));
  // Filled beforehand to show that fields missing from the text are cleared, not left at their old
  // contents; a fifth field is dropped.
  std::array<String, 4> data = {L"x", L"x", L"x", L"x"};
  vyStringToFontData(L"Tahoma,255,-11,3,extra", data);
  EXPECT_EQ((std::array<String, 4>{L"Tahoma", L"255", L"-11", L"3"}), data);
  vyStringToFontData(L"Segoe UI,0", data);
  EXPECT_EQ((std::array<String, 4>{L"Segoe UI", L"0", L"", L""}), data);
  vyStringToFontData(L"", data);
  EXPECT_EQ((std::array<String, 4>{L"", L"", L"", L""}), data);

  // A font object: its text form and back; numbers that do not read become 0.
  TFreeGuard<TFont> font(New<TFont>());
  vyStringToFont(L"Liberation Sans,255,-16,6", font.Get());
  EXPECT_EQ(L"Liberation Sans", font->Name());
  EXPECT_EQ(clRed, font->Color());
  EXPECT_EQ(-16, font->Height());
  EXPECT_EQ((TFontStyles{fsBold, fsUnderline}), font->Style());
  EXPECT_EQ(L"Liberation Sans,255,-16,6", vyFontToString(font.Get()));
  vyStringToFont(L"Tahoma,x,-11", font.Get());
  // The unreadable colour and the missing style replace the earlier red and bold underline by 0.
  EXPECT_EQ(L"Tahoma,0,-11,0", vyFontToString(font.Get()));
}
