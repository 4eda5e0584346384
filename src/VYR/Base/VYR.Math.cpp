/*
 * Scales 64-bit integers by a ratio in double precision, exact to about 53 bits.
 */
#include "VYR.Math.h"

#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRMath, TObject)

int64_t MulDiv64(int64_t A, int64_t B, int64_t C)
{
  if (C == 0)
    return 0;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(A) * (static_cast<double>(B) / static_cast<double>(C))));
}
