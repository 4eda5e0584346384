/*
 * Checks small number and memory helpers at their edges: the lowest integer, NaN, halves of both
 * signs, a partial clear and an overlapping move. The last test also swaps the routine behind the
 * FastMove variable and must put the saved one back, because later callers go through the same
 * variable.
 */
#include "TestUtils.h"
#include "VYR.FastCode.h"

#include <climits>
#include <cmath>

TEST(FastCode, AbsAndSign)
{
  EXPECT_EQ(5, FastAbs(-5));
  EXPECT_EQ(5, FastAbs(5));
  EXPECT_EQ(INT_MIN, FastAbs(INT_MIN)); // has no positive counterpart
  EXPECT_EQ(2.5f, FastAbs(-2.5f));
  EXPECT_EQ(-1, FastSign(-0.001f));
  EXPECT_EQ(1, FastSign(3.0f));
  EXPECT_EQ(0, FastSign(0.0f));
  EXPECT_EQ(0, FastSign(NAN));
}

TEST(FastCode, TruncRoundsTowardZero)
{
  struct
  {
    double Value;
    int32_t Expected;
  } cases[] = {{-2.5, -2}, {2.7, 2}, {2.5, 2}, {3.5, 3}, {-2.7, -2}, {-3.5, -3}, {0.5, 0}, {-0.5, 0},
      {-0.9999, 0}, {7.0, 7}, {-7.0, -7}, {2147483647.0, 2147483647}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.Expected, FastTrunc(c.Value)) << c.Value;
    // The float pass leaves out 2147483647.0: a float has 24 significant bits, so it would round
    // to 2147483648, which no int32_t holds.
    if (std::fabs(c.Value) < 1e6)
    {
      EXPECT_EQ(c.Expected, FastTrunc(static_cast<float>(c.Value))) << c.Value;
    }
  }
}

TEST(FastCode, ZeroMemAndReplaceableMove)
{
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  FastZeroMem(buf + 2, 4);
  const uint8_t expected[8] = {1, 2, 0, 0, 0, 0, 7, 8};
  EXPECT_EQ(0, std::memcmp(buf, expected, 8));
  FastZeroMem(nullptr, 0);

  // Overlapping move, then a replacement that callers see through the variable.
  uint8_t m[6] = {1, 2, 3, 4, 5, 6};
  FastMove(m, m + 1, 4);
  const uint8_t moved[6] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(0, std::memcmp(m, moved, 6));

  // Static, so the lambda below can count without capturing anything.
  static int calls;
  calls = 0;
  TVYRMoveMethod saved = FastMove;
  FastMove = [](const void* s, void* d, NativeInt n) {
    ++calls;
    Move(s, d, n);
  };
  FastMove(buf, m, 2);
  FastMove = saved;
  EXPECT_EQ(1, calls);
  EXPECT_EQ(1, m[0]);
  EXPECT_EQ(2, m[1]);
}
