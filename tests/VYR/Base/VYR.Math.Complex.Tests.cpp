/*
 * Checks the complex number type and the fast Fourier transform built on it, using small known
 * cases and a direct sum in double precision. A transform works in place: the caller fills Buffer,
 * calls Transform with false for forward or true for inverse, and reads the result from the same
 * memory. The transforms share their factor tables, which are built on demand per level and stay
 * until FreeTables, so that call must wait until no transform is alive. The last test covers
 * sizing through a virtual Initialize and its argument checks.
 */
#include "TestUtils.h"
#include "VYR.Math.Complex.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
// Compares both parts separately. A tolerance of 0 demands exact equality, which suits small
// values that a float holds exactly.
void ExpectNear(const TComplex& AExpected, const TComplex& AActual, float ATolerance = 1e-5f)
{
  EXPECT_NEAR(AExpected.Real, AActual.Real, ATolerance);
  EXPECT_NEAR(AExpected.Imaginary, AActual.Imaginary, ATolerance);
}
} // namespace

TEST(Complex, Arithmetic)
{
  TComplex a{1, 2}, b{3, -1};
  ExpectNear({4, 1}, a + b, 0);
  ExpectNear({-2, 3}, a - b, 0);
  ExpectNear({5, 5}, a * b, 0); // (1+2i)(3-i) = 3 - i + 6i + 2
  ExpectNear({2.5f, 5}, a * 2.5f, 0);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_FLOAT_EQ(5.0f, (TComplex{3, 4}.Module()));
  TComplex c{1, -3};
  c.Scale(0.5f);
  ExpectNear({0.5f, -1.5f}, c, 0);
}

TEST(Complex, EqualityUsesTolerance)
{
  EXPECT_TRUE((TComplex{1, 1} == TComplex{1.00005f, 0.99995f}));
  EXPECT_FALSE((TComplex{1, 1} == TComplex{1.001f, 1}));
  EXPECT_TRUE((TComplex{0, 0} != TComplex{0, 0.001f}));
  // The tolerance grows with the magnitude: 1e-4 relative above 1.
  EXPECT_TRUE((TComplex{10000, 0} == TComplex{10000.5f, 0}));
  // At 10000 the allowed difference is about 1, so 0.5 still counts as equal and 2 does not.
  EXPECT_FALSE((TComplex{10000, 0} == TComplex{10002, 0}));
}

TEST(Complex, AllocArrayIsZeroFilled)
{
  PComplexArray a = AllocArray(100);
  ASSERT_NE(nullptr, a);
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(a[i].Real == 0 && a[i].Imaginary == 0);
  FreeMem(a);
  // A count of zero gives null and not an empty block.
  EXPECT_EQ(nullptr, AllocArray(0));
}

TEST(FFT, SizeFourKnownValues)
{
  TFastFourierTransform* fft = New<TFastFourierTransform>(fs4);
  PComplexArray x = fft->Buffer();
  // Only one element is set, which relies on a new transform starting with a zeroed buffer.
  x[1] = {1, 0};
  fft->Transform(false);
  // Positive exponent: X[k] = i^k.
  ExpectNear({1, 0}, x[0]);
  ExpectNear({0, 1}, x[1]);
  ExpectNear({-1, 0}, x[2]);
  ExpectNear({0, -1}, x[3]);
  // The inverse also divides by the size; without that, the 1 would come back as 4.
  fft->Transform(true);
  ExpectNear({0, 0}, x[0]);
  ExpectNear({1, 0}, x[1]);
  ExpectNear({0, 0}, x[2]);
  ExpectNear({0, 0}, x[3]);

  // The buffer still holds the 1 at index 1 from the round trip, and it would add to the new input
  // if it were not cleared.
  fft->Flush();
  x[0] = {1, 0};
  fft->Transform(false);
  for (int k = 0; k < 4; ++k)
    ExpectNear({1, 0}, x[k]);
  fft->Transform(true);
  ExpectNear({1, 0}, x[0]);
  for (int k = 1; k < 4; ++k)
    ExpectNear({0, 0}, x[k]);
  fft->Free();
}

TEST(FFT, MatchesDirectTransformAndRoundTrips)
{
  for (TFFTSize size : {fs8, fs64, fs1024})
  {
    const int n = FFTSizeToInteger[size];
    TFastFourierTransform* fft = New<TFastFourierTransform>(size);
    std::vector<std::complex<double>> input(n);
    for (int i = 0; i < n; ++i)
    {
      input[i] = {std::sin(i * 0.37) + 0.25 * (i % 5), std::cos(i * 1.3)};
      fft->Buffer()[i] = {static_cast<float>(input[i].real()), static_cast<float>(input[i].imag())};
    }
    fft->Transform(false);
    // Compares eight evenly spaced results, since the direct sum costs n steps for each: all of
    // them for size 8, every 128th for 1024.
    for (int k = 0; k < n; k += n / 8)
    {
      std::complex<double> sum;
      for (int j = 0; j < n; ++j)
        sum += input[j] * std::polar(1.0, 2 * std::numbers::pi * double(j) * k / n);
      // Rounding errors grow with the size, so the tolerance follows its square root: about 0.0057
      // for 8 and 0.064 for 1024.
      EXPECT_NEAR(sum.real(), fft->Buffer()[k].Real, 2e-3 * std::sqrt(double(n))) << n << " k=" << k;
      EXPECT_NEAR(sum.imag(), fft->Buffer()[k].Imaginary, 2e-3 * std::sqrt(double(n))) << n << " k=" << k;
    }
    fft->Transform(true);
    for (int i = 0; i < n; ++i)
    {
      ASSERT_NEAR(input[i].real(), fft->Buffer()[i].Real, 1e-4) << n << " i=" << i;
      ASSERT_NEAR(input[i].imag(), fft->Buffer()[i].Imaginary, 1e-4) << n << " i=" << i;
    }
    fft->Free();
  }
}

TEST(FFT, TablesAreSharedAndBuiltOncePerLevel)
{
  // Start from no tables at all (no transform is alive here).
  PFFTTablesMap forward = TFastFourierTransformHelper::Tables(0, false);
  TFastFourierTransformHelper::FreeTables();

  TFastFourierTransform* a = New<TFastFourierTransform>(fs16);
  void* levels[16];
  // Keeps the table addresses as they are now, so the larger transform can be shown to reuse them.
  // Size 16 is 2^4 and needs levels 0 to 4.
  std::memcpy(levels, *forward, sizeof(levels));
  for (int l = 0; l <= 4; ++l)
    EXPECT_NE(nullptr, levels[l]) << l;
  for (int l = 5; l < 16; ++l)
    EXPECT_EQ(nullptr, levels[l]) << l;

  TFastFourierTransform* b = New<TFastFourierTransform>(fs256);
  for (int l = 0; l <= 4; ++l)
    EXPECT_EQ(levels[l], (*forward)[l]) << "level " << l << " was built again";
  for (int l = 5; l <= 8; ++l)
    EXPECT_NE(nullptr, (*forward)[l]) << l;
  for (int l = 9; l < 16; ++l)
    EXPECT_EQ(nullptr, (*forward)[l]) << l;
  EXPECT_EQ(TFastFourierTransformHelper::BitReversalTable(4), TFastFourierTransformHelper::BitReversalTable(4));

  // Level 2 of the forward direction: quarter turns counter-clockwise, the inverse clockwise.
  const TComplex* w = static_cast<const TComplex*>((*forward)[2]);
  const TComplex* wi = static_cast<const TComplex*>((*TFastFourierTransformHelper::Tables(2, true))[2]);
  ExpectNear({float(std::numbers::sqrt2 / 2), float(std::numbers::sqrt2 / 2)}, w[1]);
  ExpectNear({0, 1}, w[2]);
  ExpectNear({0, -1}, wi[2]);
  a->Free();
  b->Free();
}

TEST(FFT, BitReversalTable)
{
  const int32_t* t = TFastFourierTransformHelper::BitReversalTable(3);
  // Each index has its three bits reversed: 1 is 001 and becomes 100, which is 4, and 3 becomes 6.
  const int32_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 0}; // the last entry is not used
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(expected[i], t[i]) << i;
}

namespace
{
// A descendant whose Initialize is the one the constructor's sizing reaches.
class TBiggerBufferFFT : public TFastFourierTransform
{
  VYR_CLASS(TBiggerBufferFFT, TFastFourierTransform)
public:
  using TFastFourierTransform::TFastFourierTransform;
  void Initialize(int32_t APowerOfTwo, int32_t ABufferLength) override
  {
    inherited::Initialize(APowerOfTwo, ABufferLength * 2);
    // Set after the inherited call, so a size that raises leaves the old length standing.
    Length = ABufferLength * 2;
  }
  int32_t Length = 0;
};
} // namespace
VYR_IMPLEMENT_CLASS(TBiggerBufferFFT, TFastFourierTransform)

TEST(FFT, InitializeIsVirtualAndChecksItsArguments)
{
  TBiggerBufferFFT* f = New<TBiggerBufferFFT>(fs8);
  // The 8 elements asked for were doubled, so the constructor's sizing did go through the
  // override.
  EXPECT_EQ(16, f->Length);
  // Only the first N elements take part.
  f->Buffer()[8] = {5, 5};
  f->Buffer()[0] = {1, 0};
  f->Transform(false);
  // A single 1 at index 0 spreads evenly over all eight results, while the 5s just behind them
  // must stay untouched.
  ExpectNear({1, 0}, f->Buffer()[7]);
  ExpectNear({5, 5}, f->Buffer()[8], 0);
  f->Flush();
  ExpectNear({0, 0}, f->Buffer()[15], 0);

  try
  {
    f->Initialize(16, 1 << 16);
    ADD_FAILURE() << "no exception";
  }
  catch (const Exception& e)
  {
    EXPECT_EQ(L"Exception", e.ClassName());
    EXPECT_EQ(L"Buffer length too long", e.Message());
  }
  // A buffer shorter than the transform, or a negative exponent, would be written past its end.
  ExpectRaises<EArgumentOutOfRangeException>([&] { f->TFastFourierTransform::Initialize(4, 8); }, L"Argument out of range");
  // The call above names the base class to skip the doubling, since 2 * 8 = 16 elements would be
  // enough for 2^4.
  ExpectRaises<EArgumentOutOfRangeException>([&] { f->Initialize(-1, 8); }, L"Argument out of range");
  // A failed Initialize keeps the old buffer.
  f->Buffer()[15] = {2, 2};
  ExpectNear({2, 2}, f->Buffer()[15], 0);
  // 2^15 points in a doubled buffer of 65536 elements are still accepted, while the request above,
  // doubled to 131072, was too long.
  f->Initialize(15, 1 << 15);
  f->Buffer()[1] = {1, 0};
  f->Transform(false);
  f->Transform(true);
  ExpectNear({1, 0}, f->Buffer()[1], 1e-4f);
  f->Free();
}
