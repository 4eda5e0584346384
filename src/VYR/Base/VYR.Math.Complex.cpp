/*
 * Runs an in-place radix-2 FFT over a buffer that each transform object owns, with bit-reversal
 * and twiddle tables shared across the process. AfterConstruction calls Initialize, which checks
 * the size, allocates the buffer and fetches the tables, building missing ones. Transform then
 * reorders the samples and combines them pass by pass. Transform objects keep unowned pointers
 * into the shared tables, so the tables may be freed only once no transform will run again.
 */
#include "VYR.Math.Complex.h"
#include "System.Math.h"
#include "System.SysUtils.h"

#include <cmath>
#include <numbers>

VYR_IMPLEMENT_CLASS(TFastFourierTransformHelper, TObject)
VYR_IMPLEMENT_CLASS(TFastFourierTransform, TObject)

TFFTTablesMap TFastFourierTransformHelper::FBitReversalTables = {};
TFFTTablesMap TFastFourierTransformHelper::FForwardTables = {};
TFFTTablesMap TFastFourierTransformHelper::FInverseTables = {};

float TComplex::Module() const
{
  // Squaring in double keeps large components finite: (3e30, 4e30) gives 5e30, though 9e30 squared
  // would overflow a float.
  double r = Real, i = Imaginary;
  return static_cast<float>(std::sqrt(r * r + i * i));
}

bool operator==(const TComplex& A, const TComplex& B)
{
  return SameValue(A.Real, B.Real) && SameValue(A.Imaginary, B.Imaginary);
}

PComplexArray AllocArray(int32_t ACount)
{
  if (ACount <= 0)
    return nullptr;
  return static_cast<PComplexArray>(AllocMem(static_cast<size_t>(ACount) * sizeof(TComplex)));
}

// ---------------------------------------------------------------------------------------------
// Shared tables

namespace
{
// A table is made once; when two threads race for the same slot, the loser frees its copy.
void* Publish(void*& ASlot, void* ATable)
{
  void* expected = nullptr;
  if (__atomic_compare_exchange_n(&ASlot, &expected, ATable, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return ATable;
  // The failed exchange has stored the winner's table in expected, so both threads end up with the
  // same pointer.
  FreeMem(ATable);
  return expected;
}

void* MakeBitReversalTable(int32_t APowerOfTwo)
{
  const int32_t n = 1 << APowerOfTwo;
  auto* table = static_cast<int32_t*>(AllocMem(sizeof(int32_t) * n));
  int32_t j = 0;
  // Adds 1 to j from its top bit downwards, carrying to the right; for n = 8 the entries are 0, 4,
  // 2, 6, 1, 5, 3. The last index is its own reversal, so Transform never looks it up.
  for (int32_t i = 0; i < n - 1; ++i)
  {
    table[i] = j;
    int32_t m = n / 2;
    while (m > 0 && m <= j)
    {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  return table;
}

void* MakeTwiddleTable(int32_t ALevel, bool AInverse)
{
  const int32_t n = 1 << ALevel;
  auto* table = static_cast<TComplex*>(GetMem(sizeof(TComplex) * n));
  const double theta = std::numbers::pi / n;
  const double stepRe = std::cos(theta);
  const double stepIm = AInverse ? -std::sin(theta) : std::sin(theta);
  double re = 1, im = 0;
  // Each entry is the previous one rotated by theta, kept in double so that rounding to float does
  // not accumulate. Level 1 forward gives about (1, 0) and (0, 1).
  for (int32_t k = 0; k < n; ++k)
  {
    table[k] = {static_cast<float>(re), static_cast<float>(im)};
    double nr = re * stepRe - im * stepIm;
    im = re * stepIm + im * stepRe;
    re = nr;
  }
  return table;
}

void FreeMap(TFFTTablesMap& AMap)
{
  for (void*& slot : AMap)
    FreeMem(__atomic_exchange_n(&slot, nullptr, __ATOMIC_ACQ_REL));
}
} // namespace

int32_t* TFastFourierTransformHelper::BitReversalTable(int32_t APowerOfTwo)
{
  void*& slot = FBitReversalTables[APowerOfTwo];
  void* table = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (!table)
    table = Publish(slot, MakeBitReversalTable(APowerOfTwo));
  return static_cast<int32_t*>(table);
}

PFFTTablesMap TFastFourierTransformHelper::Tables(int32_t APowerOfTwo, bool AInverse)
{
  TFFTTablesMap& map = AInverse ? FInverseTables : FForwardTables;
  for (int32_t level = APowerOfTwo; level >= 0; --level)
  {
    if (__atomic_load_n(&map[level], __ATOMIC_ACQUIRE))
      break;
    Publish(map[level], MakeTwiddleTable(level, AInverse));
  }
  return &map;
}

void TFastFourierTransformHelper::FreeTables()
{
  FreeMap(FBitReversalTables);
  FreeMap(FForwardTables);
  FreeMap(FInverseTables);
}

// ---------------------------------------------------------------------------------------------
// TFastFourierTransform

TFastFourierTransform::TFastFourierTransform(TFFTSize ASize) : FInitialSize(ASize)
{
}

TFastFourierTransform::~TFastFourierTransform()
{
  // Only the buffer is owned; the tables belong to the helper.
  FreeMem(FBuffer);
}

void TFastFourierTransform::AfterConstruction()
{
  inherited::AfterConstruction();
  Initialize(FFTSizePowerOfTwo[FInitialSize], FFTSizeToInteger[FInitialSize]);
}

void TFastFourierTransform::Initialize(int32_t APowerOfTwo, int32_t ABufferLength)
{
  if (APowerOfTwo > 15)
    throw Exception(L"Buffer length too long");
  // The transform works on the first 2^APowerOfTwo elements, so the buffer must hold them.
  if (APowerOfTwo < 0 || ABufferLength < (1 << APowerOfTwo))
    throw EArgumentOutOfRangeException(L"Argument out of range");
  // Allocated before the old buffer is freed, so an exception here leaves the object as it was.
  // Pointers obtained earlier from Buffer() become invalid afterwards.
  PComplexArray buffer = AllocArray(ABufferLength);
  FreeMem(FBuffer);
  FBuffer = buffer;
  FBufferLength = ABufferLength;
  FPowerOfTwo = APowerOfTwo;
  FSize = 1 << APowerOfTwo;
  FBitReversal = TFastFourierTransformHelper::BitReversalTable(APowerOfTwo);
  FForwardTables = TFastFourierTransformHelper::Tables(APowerOfTwo, false);
  FInverseTables = TFastFourierTransformHelper::Tables(APowerOfTwo, true);
}

void TFastFourierTransform::Transform(bool AInverse)
{
  TComplex* x = FBuffer;
  const int32_t n = FSize;
  for (int32_t i = 0; i < n - 1; ++i)
  {
    int32_t j = FBitReversal[i];
    // Swaps each pair once; without the test the second visit would undo the first.
    if (i < j)
      std::swap(x[i], x[j]);
  }
  TFFTTablesMap& tables = *(AInverse ? FInverseTables : FForwardTables);
  // Pass s merges blocks of half elements into blocks of span: for n = 8 the spans are 2, 4 and 8.
  for (int32_t s = 0; s < FPowerOfTwo; ++s)
  {
    const int32_t half = 1 << s;
    const int32_t span = half * 2;
    const TComplex* w = static_cast<const TComplex*>(tables[s]);
    for (int32_t k = 0; k < half; ++k)
    {
      const TComplex wk = w[k];
      for (int32_t b = k; b < n; b += span)
      {
        TComplex t = x[b + half] * wk;
        // The lower half is written first because it still needs the old x[b].
        x[b + half] = x[b] - t;
        x[b] = x[b] + t;
      }
    }
  }
  if (AInverse)
  {
    const float scale = static_cast<float>(1.0 / n);
    for (int32_t i = 0; i < n; ++i)
      x[i].Scale(scale);
  }
}

void TFastFourierTransform::Flush()
{
  // Clears FBufferLength elements, including those beyond the transform size.
  if (FBuffer)
    std::memset(FBuffer, 0, sizeof(TComplex) * FBufferLength);
}

void VYR_Math_Complex_Finalization()
{
  TFastFourierTransformHelper::FreeTables();
}
