/*
 * Checks the clamp, byte-swap, 64-bit packing, multiply-divide and pointer-exchange helpers at
 * inputs where a plausible rewrite would go wrong: inverted bounds, NaN, sign bits, halves, zero
 * divisors and overflow. The tests share no state, and each calls its helpers directly.
 */
#include "TestUtils.h"
#include "VYR.Math.h"

#include <cmath>

TEST(Math, ClampOrderDecidesInvertedBounds)
{
  EXPECT_EQ(3, MinMax(5, 0, 3));
  EXPECT_EQ(0, MinMax(-1, 0, 3));
  EXPECT_EQ(2, MinMax(2, 0, 3));
  // With bounds (3, 0) the one applied last wins: raising 1 to 3 and then capping at 0 gives 0,
  // while capping to 0 and then raising gives 3.
  EXPECT_EQ(0, MinMax(1, 3, 0));
  EXPECT_EQ(3, MaxMin(1, 3, 0));
  EXPECT_EQ(3, MaxMin(5, 0, 3));
  EXPECT_EQ(0, MaxMin(-1, 0, 3));
  EXPECT_EQ(int64_t(1) << 40, MinMax(int64_t(1) << 50, int64_t(0), int64_t(1) << 40));
  EXPECT_EQ(-1.5, MaxMin(-7.0, -1.5, 2.0));
  EXPECT_EQ(2.0f, MinMax(9.0f, 0.0f, 2.0f));
}

TEST(Math, ClampWithNaN)
{
  // MinMax takes the lower bound for NaN, MaxMin the upper one.
  EXPECT_EQ(1.0, MinMax(static_cast<double>(NAN), 1.0, 4.0));
  EXPECT_EQ(4.0, MaxMin(static_cast<double>(NAN), 1.0, 4.0));
  EXPECT_EQ(1.0f, MinMax(NAN, 1.0f, 4.0f));
  EXPECT_EQ(4.0f, MaxMin(NAN, 1.0f, 4.0f));
}

TEST(Math, ByteOrderSwaps)
{
  uint8_t b32[4] = {0x11, 0x22, 0x33, 0x44};
  int32_t v32;
  std::memcpy(&v32, b32, 4);
  v32 = Swap32(v32);
  std::memcpy(b32, &v32, 4);
  EXPECT_EQ(0x44, b32[0]);
  EXPECT_EQ(0x33, b32[1]);
  EXPECT_EQ(0x22, b32[2]);
  EXPECT_EQ(0x11, b32[3]);

  uint8_t b16[2] = {0x12, 0x34};
  uint16_t v16;
  std::memcpy(&v16, b16, 2);
  v16 = Swap16(v16);
  std::memcpy(b16, &v16, 2);
  EXPECT_EQ(0x34, b16[0]);
  EXPECT_EQ(0x12, b16[1]);

  EXPECT_EQ(int64_t(0x0807060504030201), Swap64(int64_t(0x0102030405060708)));
  // The input is negative, so a swap built on signed shifts would smear the sign bit over the
  // upper bytes.
  EXPECT_EQ(int64_t(0x00000000000000FF), Swap64(int64_t(0xFF00000000000000)));
}

TEST(Math, SixtyFourBitHalves)
{
  // The low half comes first and must be widened without its sign, or the result would be -1.
  EXPECT_EQ(4294967295LL, MakeInt64(-1, 0));
  EXPECT_EQ(0u, HiInteger(MakeInt64(-1, 0)));
  EXPECT_EQ(4294967295u, LoInteger(MakeInt64(-1, 0)));
  EXPECT_EQ(-1LL, MakeInt64(-1, -1));
  for (uint64_t x : {0x0ULL, 0x123456789ABCDEF0ULL, 0xFFFFFFFF00000001ULL, 0x80000000FFFFFFFFULL})
    EXPECT_EQ(x, static_cast<uint64_t>(MakeInt64(LoInteger(x), HiInteger(x))));
}

TEST(Math, MulDivRounding)
{
  // The system's MulDiv: halves away from zero, -1 on failure.
  struct
  {
    // 5*144/96 is 7.5 and gives 8. 0x40000000*4/2 is 2^31, one past the largest int32_t, so it
    // fails with -1.
    int32_t A, B, C, Expected;
  } cases[] = {{1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 144, 96, 8}, {100, 96, 144, 67},
      {7, 0, 5, 0}, {5, 3, 0, -1}, {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 2, -1}, {10, -3, 4, -8}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, MulDiv(c.A, c.B, c.C)) << c.A << "*" << c.B << "/" << c.C;

  EXPECT_EQ(33, MulDiv64(100, 1, 3));
  // Unlike MulDiv, a zero divisor gives 0 here.
  EXPECT_EQ(0, MulDiv64(100, 5, 0));
  EXPECT_EQ(2, MulDiv64(5, 1, 2));  // 2.5, halves to even
  EXPECT_EQ(4, MulDiv64(7, 1, 2));  // 3.5
  EXPECT_EQ(-2, MulDiv64(-5, 1, 2));
  EXPECT_EQ(int64_t(6000000000), MulDiv64(int64_t(4000000000), 3, 2));
}

TEST(Math, ExchangePtr)
{
  int a = 1, b = 2;
  int *pa = &a, *pb = &b;
  TVYRMath::ExchangePtr(pa, pb);
  EXPECT_EQ(&b, pa);
  EXPECT_EQ(&a, pb);
}
