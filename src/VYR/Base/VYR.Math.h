// Clamping, byte-order swaps, 64-bit halves and multiply-divide.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"

// Clamps with the upper bound applied last: when AMinValue > AMaxValue the result is
// AMaxValue. A NaN value counts as below every bound (comparisons with NaN are false).
inline int32_t MinMax(int32_t AValue, int32_t AMinValue, int32_t AMaxValue)
{
  int32_t r = AValue > AMinValue ? AValue : AMinValue;
  return r < AMaxValue ? r : AMaxValue;
}
inline int64_t MinMax(int64_t AValue, int64_t AMinValue, int64_t AMaxValue)
{
  int64_t r = AValue > AMinValue ? AValue : AMinValue;
  return r < AMaxValue ? r : AMaxValue;
}
inline float MinMax(float AValue, float AMinValue, float AMaxValue)
{
  float r = AValue > AMinValue ? AValue : AMinValue;
  return r < AMaxValue ? r : AMaxValue;
}
inline double MinMax(double AValue, double AMinValue, double AMaxValue)
{
  double r = AValue > AMinValue ? AValue : AMinValue;
  return r < AMaxValue ? r : AMaxValue;
}

// Clamps with the lower bound applied last: when AMinValue > AMaxValue the result is
// AMinValue. A NaN value gives AMaxValue before the lower bound is applied.
inline int32_t MaxMin(int32_t AValue, int32_t AMinValue, int32_t AMaxValue)
{
  int32_t r = AValue < AMaxValue ? AValue : AMaxValue;
  return r > AMinValue ? r : AMinValue;
}
inline int64_t MaxMin(int64_t AValue, int64_t AMinValue, int64_t AMaxValue)
{
  int64_t r = AValue < AMaxValue ? AValue : AMaxValue;
  return r > AMinValue ? r : AMinValue;
}
inline float MaxMin(float AValue, float AMinValue, float AMaxValue)
{
  float r = AValue < AMaxValue ? AValue : AMaxValue;
  return r > AMinValue ? r : AMinValue;
}
inline double MaxMin(double AValue, double AMinValue, double AMaxValue)
{
  double r = AValue < AMaxValue ? AValue : AMaxValue;
  return r > AMinValue ? r : AMinValue;
}

// Byte-order reversal, for the big-endian fields of file formats.
inline uint16_t Swap16(uint16_t AValue)
{
  return __builtin_bswap16(AValue);
}
inline int32_t Swap32(int32_t AValue)
{
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(AValue)));
}
inline int64_t Swap64(int64_t AValue)
{
  return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(AValue)));
}

inline uint32_t HiInteger(uint64_t AValue)
{
  return static_cast<uint32_t>(AValue >> 32);
}
inline uint32_t LoInteger(uint64_t AValue)
{
  return static_cast<uint32_t>(AValue);
}
// AHi in the upper half; the 32 bits of ALo unchanged (not sign-extended) in the lower half.
inline int64_t MakeInt64(int32_t ALo, int32_t AHi)
{
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(AHi)) << 32) | static_cast<uint32_t>(ALo));
}

// MulDiv(Number, Numerator, Denominator) is the system's own (kernel32, declared by windows.h):
// 64-bit intermediate product, halves rounded away from zero, -1 for a zero denominator or an
// overflow. The library calls it directly.

// A * (B / C) in double precision, rounded to nearest with halves to even; 0 when C is 0.
VYR_API int64_t MulDiv64(int64_t A, int64_t B, int64_t C);

class VYR_API TVYRMath : public TObject
{
  VYR_CLASS(TVYRMath, TObject)
public:
  template <class T>
  static void ExchangePtr(T*& A, T*& B)
  {
    T* t = A;
    A = B;
    B = t;
  }
};
