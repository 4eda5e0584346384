// Small numeric routines used on hot paths (pixel loops, layout), and the replaceable memory
// move.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"
#include <cmath>

// The shape of a memory move: source, destination, byte count.
using TVYRMoveMethod = void (*)(const void* ASource, void* ADest, NativeInt ACount);

// The move used by the library's bulk copies; starts as the platform's Move, callers may
// install a faster one.
extern VYR_API TVYRMoveMethod FastMove;

inline int32_t FastAbs(int32_t AValue)
{
  // Negated through unsigned arithmetic, so the most negative value stays itself.
  return AValue < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(AValue)) : AValue;
}

inline float FastAbs(float AValue)
{
  return AValue < 0 ? -AValue : AValue;
}

inline int32_t FastSign(float AValue)
{
  return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

// Rounds toward zero: the value rounded to nearest (halves to even), then stepped back by one
// when that went past the value.
inline int32_t FastTrunc(double AValue)
{
  int32_t r = static_cast<int32_t>(std::nearbyint(AValue));
  if (r < 0 && AValue > r)
    ++r;
  else if (r > 0 && AValue < r)
    --r;
  return r;
}

inline int32_t FastTrunc(float AValue)
{
  return FastTrunc(static_cast<double>(AValue));
}

VYR_API void FastZeroMem(void* P, uint32_t ASize);
