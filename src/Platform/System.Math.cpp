#include "System.Math.h"

#include <algorithm>
#include <cmath>

namespace
{
template <class T>
bool SameValueOf(T A, T B, T AEpsilon, T AResolution)
{
  if (AEpsilon == 0)
    AEpsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * AResolution, AResolution);
  return A > B ? A - B <= AEpsilon : B - A <= AEpsilon;
}
} // namespace

bool SameValue(float A, float B, float AEpsilon)
{
  return SameValueOf<float>(A, B, AEpsilon, SingleResolution);
}

bool SameValue(double A, double B, double AEpsilon)
{
  return SameValueOf<double>(A, B, AEpsilon, DoubleResolution);
}
