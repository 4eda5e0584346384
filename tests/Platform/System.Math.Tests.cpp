/*
 * Checks the platform's tolerant float comparison, raw memory helpers, random numbers and decimal
 * rounding, mostly through tables of inputs and expected answers. The tests share no state, so
 * each one can run alone.
 */
#include "TestUtils.h"
#include "System.Math.h"

#include <cmath>

TEST(PlatformMath, SameValueDefaultTolerance)
{
  // The tolerance grows with magnitude: 0.09 apart passes at 1000, while 0.2 fails. Near zero a
  // fixed 0.0001 still applies. NAN equals nothing, not even itself.
  struct
  {
    float A, B;
    bool Same;
  } cases[] = {{1, 1.00009f, true}, {1, 1.0002f, false}, {0, 0.0001f, true}, {0, 0.00011f, false},
      {1000, 1000.09f, true}, {1000, 1000.2f, false}, {-5, -5.0004f, true}, {NAN, NAN, false}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Same, SameValue(c.A, c.B)) << c.A << " " << c.B;
    EXPECT_EQ(c.Same, SameValue(c.B, c.A)) << c.B << " " << c.A;
  }
  EXPECT_TRUE(SameValue(1.0f, 1.5f, 0.5f));
  EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
  EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-10));
}

TEST(PlatformMemory, BlocksAndMove)
{
  EXPECT_EQ(nullptr, GetMem(0));
  auto* z = static_cast<uint8_t*>(AllocMem(32));
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(0, z[i]);
  void* p = z;
  ReallocMem(p, 4096);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, static_cast<uint8_t*>(p)[31]); // kept across the move
  // Resizing to 0 releases the block and nulls the pointer, so no FreeMem follows.
  ReallocMem(p, 0);
  EXPECT_EQ(nullptr, p);
  FreeMem(nullptr);

  char s[] = "abcdef";
  // Source and target overlap. A plain front-to-back byte copy would reread the changed s[2] and
  // give "ababaf".
  Move(s, s + 2, 3);
  EXPECT_STREQ("ababcf", s);
  Move(s, s + 1, 0);
  EXPECT_STREQ("ababcf", s);
}

TEST(PlatformRandom, StaysInRangeAndSpreads)
{
  Randomize();
  int counts[10] = {};
  for (int i = 0; i < 10000; ++i)
  {
    int32_t r = Random(10);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
    ++counts[r];
    double f = Random();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
  for (int c : counts)
    EXPECT_GT(c, 800); // about 1000 each
  EXPECT_EQ(0, Random(0));
  EXPECT_EQ(0, Random(-5));
}

TEST(PlatformMath, RoundToPowersOfTen)
{
  // A positive digit rounds left of the decimal point: 1250 at digit 2 is 12.5 hundreds, which
  // goes to the even 12 and gives 1200.
  struct
  {
    double Value;
    int32_t Digit;
    double Expected;
  } cases[] = {
      {1.5, -2, 1.5}, {1.2345, -2, 1.23}, {1.2367, -2, 1.24}, {-1.2367, -2, -1.24}, {1.0 / 3, -8, 0.33333333},
      // Half-way values go to the even neighbour (0.125 and 0.375 are exact in binary).
      {0.125, -2, 0.12}, {0.375, -2, 0.38}, {2.5, 0, 2}, {3.5, 0, 4}, {-2.5, 0, -2},
      {1234.5678, 2, 1200}, {1250, 2, 1200}, {1350, 2, 1400}, {-1350, 2, -1400}, {2147483647, -8, 2147483647},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(c.Expected, RoundTo(c.Value, c.Digit)) << c.Value << " " << c.Digit;
  EXPECT_TRUE(std::isnan(RoundTo(NAN, -2)));
  EXPECT_TRUE(std::isinf(RoundTo(INFINITY, 3)));
}
