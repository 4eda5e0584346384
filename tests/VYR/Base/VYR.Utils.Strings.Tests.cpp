#include "TestUtils.h"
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
  bool* FDestroyed;
};

// Leaves the pool empty.
void DrainPool()
{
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
  for (auto* x : b)
    x->Release();
  EXPECT_TRUE(destroyed[0]);
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(destroyed[i]) << i;
  // Newest first.
  for (int i = 4; i >= 1; --i)
    EXPECT_EQ(b[i], TVYRStringBuilder::Get(8)) << i;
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
    bool Freed;
  } cases[] = {{2000000, true}, {1048576, true}, {1048575, false}};
  for (const auto& c : cases)
  {
    bool destroyed = false;
    TVYRStringBuilder* b = New<TProbeBuilder>(c.Capacity, &destroyed);
    b->Release();
    EXPECT_EQ(c.Freed, destroyed) << c.Capacity;
    DrainPool();
    EXPECT_TRUE(destroyed);
  }
}

TEST_F(TBuilderTest, PoolIsSafeAcrossThreads)
{
  // Each thread fills its builder with its own mark; a builder handed to two threads at once
  // would show the other's marks.
  std::atomic<int> failures{0};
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
  b->Append(2.5)->Append(L' ')->Append(0.1f)->Append(L' ')->AppendCurrency(12345);
  b->Append(L' ')->AppendCurrency(-50000)->Append(L' ')->AppendCurrency(-1);
  EXPECT_EQ(L"2" + dec + L"5 0" + dec + L"1 1" + dec + L"2345 -5 -0" + dec + L"0001", b->ToString());
  b->SetDataLength(0);
  b->AppendFormat(L"%d-%s", {7, L"x"})->AppendLine(L"a")->AppendLine();
  EXPECT_EQ(L"7-xa\r\n\r\n", b->ToString());
  b->Release();
}

TEST_F(TBuilderTest, AppendRanges)
{
  TVYRStringBuilder* b = TVYRStringBuilder::Get(0);
  const String s = L"abcdef";
  b->Append(s, 2, -1)->Append(L'|')->Append(s, 0, 2)->Append(L'|')->Append(s, 6, 0);
  EXPECT_EQ(L"cdef|ab|", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Append(s, 5, 2); }, L"List index out of bounds (5)");
  ExpectRaises<ERangeError>([&] { b->Append(s, -1, 2); }, L"List index out of bounds (-1)");
  EXPECT_EQ(L"cdef|ab|", b->ToString());

  b->SetDataLength(0);
  const std::vector<Char> units = {L'u', L'v', L'w', L'x'};
  b->Append(units, 1, 2)->Append(units, 0, 0)->Append(units, 3, 1);
  EXPECT_EQ(L"vwx", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Append(units, 3, 2); }, L"List index out of bounds (3)");
  ExpectRaises<ERangeError>([&] { b->Append(units, -2, 1); }, L"List index out of bounds (-2)");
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
  b->Append(std::span<const AnsiChar>(utf8), 0, 3);
  DefaultCodePage = saved;
  EXPECT_EQ(L"\x20AC\x00E9\x00E9!", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Append(std::span<const AnsiChar>(bytes), 2, 3); }, L"List index out of bounds (2)");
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
  b->Insert(4, L"!")->Insert(2, L"XY")->Insert(1, L"");
  EXPECT_EQ(L"-aXYbc!", b->ToString());
  ExpectRaises<ERangeError>([&] { b->Insert(-1, L"x"); }, L"Parameter Index cannot be a negative value");
  ExpectRaises<ERangeError>([&] { b->Insert(8, L"x"); }, L"List index out of bounds (8)");

  // Units exposed again keep their contents; units never written are zero.
  b->SetDataLength(2);
  b->SetDataLength(7);
  EXPECT_EQ(L"-aXYbc!", b->ToString());
  b->SetDataLength(30);
  EXPECT_EQ(Char(0), b->ToString()[29]);
  ExpectRaises<ERangeError>([&] { b->SetDataLength(-1); }, L"Parameter Value cannot be a negative value");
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
