// Single-precision complex numbers and a radix-2 fast Fourier transform whose bit-reversal and
// twiddle tables are shared by every transform of the process.
#pragma once
#include "Layer.Base.Core.h"

#include "System.h"

using TComplexArgument = float;

// Every component of an operation is computed in double precision and stored as a float.
struct VYR_API TComplex
{
  float Real;
  float Imaginary;

  // The magnitude.
  float Module() const;
  void Scale(float AFactor)
  {
    Real = static_cast<float>(static_cast<double>(Real) * AFactor);
    Imaginary = static_cast<float>(static_cast<double>(Imaginary) * AFactor);
  }
};
static_assert(sizeof(TComplex) == 8, "TComplex is two packed floats");

using PComplex = TComplex*;
// A run of up to 268,435,455 complex numbers, indexed through its first element.
constexpr int32_t MaxComplexArrayLength = 268435455;
using TComplexArray = TComplex[MaxComplexArrayLength];
using PComplexArray = TComplex*;

inline TComplex operator+(const TComplex& A, const TComplex& B)
{
  return {static_cast<float>(static_cast<double>(A.Real) + B.Real),
      static_cast<float>(static_cast<double>(A.Imaginary) + B.Imaginary)};
}
inline TComplex operator-(const TComplex& A, const TComplex& B)
{
  return {static_cast<float>(static_cast<double>(A.Real) - B.Real),
      static_cast<float>(static_cast<double>(A.Imaginary) - B.Imaginary)};
}
inline TComplex operator*(const TComplex& A, const TComplex& B)
{
  double ar = A.Real, ai = A.Imaginary, br = B.Real, bi = B.Imaginary;
  return {static_cast<float>(ar * br - ai * bi), static_cast<float>(ar * bi + ai * br)};
}
inline TComplex operator*(const TComplex& A, float B)
{
  return {static_cast<float>(static_cast<double>(A.Real) * B), static_cast<float>(static_cast<double>(A.Imaginary) * B)};
}
// Component-wise SameValue with the default single-precision tolerance.
VYR_API bool operator==(const TComplex& A, const TComplex& B);
inline bool operator!=(const TComplex& A, const TComplex& B)
{
  return !(A == B);
}

// A zero-filled block of ACount elements (nil for 0 or less); the caller frees it with FreeMem.
VYR_API PComplexArray AllocArray(int32_t ACount);

// ---------------------------------------------------------------------------------------------
// Fast Fourier transform

enum TFFTSize : uint8_t { fs4, fs8, fs16, fs32, fs64, fs128, fs256, fs512, fs1024, fs2048, fs4096, fs8192, fs16384 };

inline constexpr int32_t FFTSizePowerOfTwo[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
inline constexpr int32_t FFTSizeToInteger[] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// Tables indexed by the exponent (bit reversal) or by the level (twiddles), 0 to 15.
using TFFTTablesMap = void* [16];
using PFFTTablesMap = TFFTTablesMap*;

// The process-wide tables, made on first use for each exponent and freed when the module shuts
// down. A twiddle table of level L has 2^L entries, the turns of the butterflies of span
// 2^(L+1): (cos kθ, ±sin kθ) with θ = π / 2^L, + forward and - inverse.
class VYR_API TFastFourierTransformHelper : public TObject
{
  VYR_CLASS(TFastFourierTransformHelper, TObject)
public:
  // The bit-reversal table of 2^APowerOfTwo entries.
  static int32_t* BitReversalTable(int32_t APowerOfTwo);
  // The twiddle tables of one direction, with the levels APowerOfTwo and below present.
  static PFFTTablesMap Tables(int32_t APowerOfTwo, bool AInverse);
  // Frees every table; only while no transform is in use.
  static void FreeTables();

private:
  static TFFTTablesMap FBitReversalTables;
  static TFFTTablesMap FForwardTables;
  static TFFTTablesMap FInverseTables;
};

// An in-place radix-2 transform of the first 2^PowerOfTwo elements of its buffer. Forward:
// X[k] = Σ x[n]·e^(+2πi·nk/N); inverse: (1/N)·Σ X[k]·e^(-2πi·nk/N).
class VYR_API TFastFourierTransform : public TObject
{
  VYR_CLASS(TFastFourierTransform, TObject)
public:
  // Sized by Initialize, which runs once the object is constructed (so a descendant's override
  // is the one called).
  explicit TFastFourierTransform(TFFTSize ASize);
  ~TFastFourierTransform() override;
  void AfterConstruction() override;

  // Allocates a zero-filled buffer of ABufferLength elements for transforms of 2^APowerOfTwo.
  virtual void Initialize(int32_t APowerOfTwo, int32_t ABufferLength);

  PComplexArray Buffer() const { return FBuffer; }
  void Transform(bool AInverse);
  // Zeroes the whole buffer.
  void Flush();

private:
  PComplexArray FBuffer = nullptr;
  int32_t FBufferLength = 0;
  int32_t FSize = 0;
  int32_t FPowerOfTwo = 0;
  int32_t* FBitReversal = nullptr;
  PFFTTablesMap FForwardTables = nullptr;
  PFFTTablesMap FInverseTables = nullptr;
  TFFTSize FInitialSize;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_Math_Complex_Finalization();
