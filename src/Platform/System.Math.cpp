/*
 * Compares floating-point numbers within a tolerance, rounds to powers of ten and draws
 * pseudo-random numbers. The drawing functions share one atomic seed, and each draw advances it by
 * one step.
 */
#include "System.Math.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
template <class T>
bool SameValueOf(T A, T B, T AEpsilon, T AResolution)
{
  // For 1000.0 and a close double the tolerance is 1000 * 1e-12 = 1e-9; near zero the floor of
  // 1e-12 applies.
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

double RoundTo(double AValue, int32_t ADigit)
{
  if (ADigit == 0 || !std::isfinite(AValue))
    return std::nearbyint(AValue);
  // Scaled by a power of ten held exactly (up to 10^22), so 10^-2 is never 0.01000...0002.
  const double factor = std::pow(10.0, std::abs(ADigit));
  // RoundTo(1250, 2) computes 12.5, which goes to the even 12 and gives 1200.
  return ADigit < 0 ? std::nearbyint(AValue * factor) / factor : std::nearbyint(AValue / factor) * factor;
}

namespace
{
// Constant-initialised, so the sequence needs no start-up.
std::atomic<uint32_t> RandSeed{0};

uint32_t NextRandSeed()
{
  // A failed exchange reloads seed, so the next value is recomputed and no two threads take the
  // same step.
  uint32_t seed = RandSeed.load(std::memory_order_relaxed);
  uint32_t next;
  do
    next = seed * 134775813u + 1u;
  while (!RandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return next;
}
} // namespace

int32_t Random(int32_t ARange)
{
  if (ARange <= 0)
    return 0;
  // Scales by the high half of the product: 0x80000000 with range 10 gives 5.
  return static_cast<int32_t>((static_cast<uint64_t>(NextRandSeed()) * static_cast<uint32_t>(ARange)) >> 32);
}

double Random()
{
  return static_cast<double>(NextRandSeed()) / 4294967296.0;
}

void Randomize()
{
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  RandSeed.store(static_cast<uint32_t>(counter.QuadPart), std::memory_order_relaxed);
}
