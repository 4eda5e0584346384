/*
 * Times the library's blend modes and its blur against plain loops meant to give identical pixels,
 * so the peers also check the library's results. MakeLayers fills both layers from a fixed seed,
 * and ModeRows pairs each blend mode with its own instance of ArithmeticBlend. Blending and
 * blurring overwrite their input, so each timed run first puts the original pixels back.
 * BlendFunctionsThreadingThreshold is a global that decides between one thread and several, and
 * its saved value has to be restored. A differing pixel is only printed as a mismatch; the run
 * goes on.
 */
#include "BenchCommon.h"
#include "VYR.Graphics.Ex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int32_t Width = 1920, Height = 1080, Count = Width * Height;

using TPixels = std::vector<TVYRPixel32>;

// One xorshift step, which stores the new state in the caller's seed. The seed must not be 0,
// since 0 stays 0.
uint32_t Next(uint32_t& ASeed)
{
  ASeed ^= ASeed << 13;
  ASeed ^= ASeed >> 17;
  ASeed ^= ASeed << 5;
  return ASeed;
}

// A premultiplied foreground whose alpha runs over 0..255 and an opaque background.
void MakeLayers(TVYRDib* AForeground, TVYRDib* ABackground)
{
  uint32_t seed = 2463534242u;
  for (int32_t i = 0; i < Count; ++i)
  {
    uint32_t v = Next(seed);
    // The first argument is the alpha: 7 more per pixel plus a random 0 to 15, wrapped to a byte,
    // so pixel 40 gets 24 to 39 (280 to 295 less 256).
    TVYRPixel32 p = TVYRPixel32::Create(uint8_t(i * 7 + (v >> 28)), uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16));
    TVYRColors::Premultiply(p);
    AForeground->Colors()[i] = p;
    uint32_t w = Next(seed);
    ABackground->Colors()[i] = TVYRPixel32::Create(255, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16));
  }
}

// ---------------------------------------------------------------------------------------------
// The peer of the blends: the same per-pixel steps in plain arithmetic.

// The system's MulDiv for non-negative values: rounded, halves up.
inline int32_t MulDivRound(int32_t A, int32_t B, int32_t C)
{
  // Adding C to the doubled product rounds the quotient: 100 * 200 / 255 is worked out as 40,255 /
  // 510 = 78. C must be above 0, and 2 * A * B has to fit in 32 bits.
  return (2 * A * B + C) / (2 * C);
}

inline int32_t Mul255(int32_t A, int32_t B)
{
  return MulDivRound(A, B, 255);
}

template <TVYRBlendMode M>
inline int32_t Formula(int32_t s, int32_t t)
{
  int32_t v;
  // The shifts divide by 256, not 255, so multiplying white by white gives 254. The last branch
  // takes any mode not named above it, so a new mode without a branch would act as darken.
  if constexpr (M == bmMultiply)
    v = (s * t) >> 8;
  else if constexpr (M == bmScreen)
    v = 255 - (((255 - s) * (255 - t)) >> 8);
  else if constexpr (M == bmOverlay)
    v = t >= 128 ? 255 - (((255 - s) * (255 - t) * 2) >> 8) : (s * 2 * t) >> 8;
  else if constexpr (M == bmAddition)
    v = s + t;
  else if constexpr (M == bmSubstract)
    v = t - s;
  else if constexpr (M == bmDifference)
    v = std::abs(s - t);
  else if constexpr (M == bmDivide)
    v = MulDivRound(256, t, s + 1);
  else if constexpr (M == bmLighten)
    v = std::max(s, t);
  else
    v = std::min(s, t);
  // Only addition, substract and divide can leave 0 to 255. Divide uses s + 1 to avoid a zero
  // divisor: with t = 100, s = 127 gives 200, while s = 0 gives 25,600 and is cut to 255.
  return std::clamp(v, 0, 255);
}

// Source over target at a constant alpha, sums kept in one byte as the library keeps them.
inline void BlendOver(TVYRPixel32& T, const TVYRPixel32& S, int32_t AAlpha)
{
  if (AAlpha == 255 && S.A == 255)
  {
    T = S;
    return;
  }
  // The share of the target that stays: S.A 128 at AAlpha 200 covers 100, so k is 155. S is
  // premultiplied already, so its colours are scaled by AAlpha alone.
  const int32_t k = 255 - Mul255(S.A, AAlpha);
  T.B = uint8_t(Mul255(T.B, k) + Mul255(S.B, AAlpha));
  T.G = uint8_t(Mul255(T.G, k) + Mul255(S.G, AAlpha));
  T.R = uint8_t(Mul255(T.R, k) + Mul255(S.R, AAlpha));
  T.A = uint8_t(Mul255(T.A, k) + Mul255(S.A, AAlpha));
}

template <TVYRBlendMode M>
void ArithmeticBlend(TVYRPixel32* ATarget, const TVYRPixel32* ASource, int32_t ACount, int32_t AAlpha)
{
  for (int32_t i = 0; i < ACount; ++i)
  {
    TVYRPixel32 s = ASource[i];
    TVYRPixel32& t = ATarget[i];
    const int32_t sa = s.A;
    // Nothing to blend, and the division by sa below needs it above 0.
    if (sa == 0)
      continue;
    if constexpr (M == bmGrayscale)
    {
      TVYRPixel32 g = t;
      // The weights add up to 255, so white stays white. The grey comes from the target itself;
      // the source pixel only lends its alpha to the strength.
      g.B = g.G = g.R = uint8_t(Mul255(t.R, 76) + Mul255(t.G, 150) + Mul255(t.B, 29));
      BlendOver(t, g, Mul255(AAlpha, sa));
    }
    else
    {
      int32_t c[3] = {s.B, s.G, s.R};
      const int32_t d[3] = {t.B, t.G, t.R};
      const int32_t ta = t.A;
      for (int32_t j = 0; j < 3; ++j)
      {
        // Back to straight colour for the formula: 64 at alpha 128 becomes 128. It is
        // premultiplied again before BlendOver.
        if (sa != 255)
          c[j] = MulDivRound(c[j], 255, sa);
        // On a translucent target the formula counts only in the share ta, and the plain source
        // colour fills the rest; at ta 0 the source colour passes unchanged.
        if (ta == 255)
          c[j] = Formula<M>(c[j], d[j]);
        else if (ta != 0)
          c[j] = uint8_t(Mul255(Formula<M>(c[j], d[j]), ta) + Mul255(c[j], 255 - ta));
        if (sa != 255)
          c[j] = Mul255(c[j], sa);
      }
      s.B = uint8_t(c[0]);
      s.G = uint8_t(c[1]);
      s.R = uint8_t(c[2]);
      BlendOver(t, s, AAlpha);
    }
  }
}

using TArithmeticBlend = void (*)(TVYRPixel32*, const TVYRPixel32*, int32_t, int32_t);

struct TModeRow
{
  TVYRBlendMode Mode;
  const char* Name;
  TArithmeticBlend Peer;
};

const TModeRow ModeRows[] = {
    {bmMultiply, "multiply", &ArithmeticBlend<bmMultiply>},
    {bmScreen, "screen", &ArithmeticBlend<bmScreen>},
    {bmOverlay, "overlay", &ArithmeticBlend<bmOverlay>},
    {bmAddition, "addition", &ArithmeticBlend<bmAddition>},
    {bmSubstract, "substract", &ArithmeticBlend<bmSubstract>},
    {bmDifference, "difference", &ArithmeticBlend<bmDifference>},
    {bmDivide, "divide", &ArithmeticBlend<bmDivide>},
    {bmLighten, "lighten", &ArithmeticBlend<bmLighten>},
    {bmDarken, "darken", &ArithmeticBlend<bmDarken>},
    {bmGrayscale, "grayscale", &ArithmeticBlend<bmGrayscale>},
};

// Puts the background back before each run, so every run blends the same pixels.
void Restore(TVYRDib* ABackground, const TPixels& APixels)
{
  std::copy(APixels.begin(), APixels.end(), ABackground->Colors());
}

int32_t ProcessorCount()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return int32_t(info.dwNumberOfProcessors);
}

// ---------------------------------------------------------------------------------------------
// The peer of the blur: the kernel summed tap by tap.

void NaiveBlur(TVYRPixel32* APixels, int32_t AWidth, int32_t AHeight, int32_t ARadius)
{
  // The weights rise to ARadius + 1 and fall again, and their sum is the square of that peak: 1 +
  // 2 + 3 + 2 + 1 = 9 for radius 2.
  const int32_t divisor = (ARadius + 1) * (ARadius + 1);
  // Each pass reads neighbours of the pixel it writes, so it needs a target apart from its source.
  TPixels work(size_t(AWidth) * AHeight);
  auto pass = [&](const TVYRPixel32* ASource, TVYRPixel32* ATarget, bool AHorizontal) {
    for (int32_t y = 0; y < AHeight; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
      {
        int32_t b = 0, g = 0, r = 0, a = 0;
        for (int32_t o = -ARadius; o <= ARadius; ++o)
        {
          // Beyond an edge the edge pixel is repeated, so the weights still add up to divisor
          // there.
          const TVYRPixel32& p = AHorizontal ? ASource[size_t(y) * AWidth + std::clamp(x + o, 0, AWidth - 1)]
                                             : ASource[size_t(std::clamp(y + o, 0, AHeight - 1)) * AWidth + x];
          const int32_t w = ARadius + 1 - std::abs(o);
          b += p.B * w;
          g += p.G * w;
          r += p.R * w;
          a += p.A * w;
        }
        TVYRPixel32& q = ATarget[size_t(y) * AWidth + x];
        q.B = uint8_t(b / divisor);
        q.G = uint8_t(g / divisor);
        q.R = uint8_t(r / divisor);
        q.A = uint8_t(a / divisor);
      }
  };
  pass(APixels, work.data(), true);
  pass(work.data(), APixels, false);
}
} // namespace

BENCH(BlendModesAgainstArithmetic)
{
  TVYRDib* fore = New<TVYRDib>(Width, Height);
  TVYRDib* back = New<TVYRDib>(Width, Height);
  MakeLayers(fore, back);
  const TPixels original(back->Colors(), back->Colors() + Count);
  TPixels peerPixels = original;
  const int32_t saved = BlendFunctionsThreadingThreshold;
  std::printf("  (1920 x 1080, %d processors; library single-threaded against the arithmetic loop)\n", ProcessorCount());
  for (const TModeRow& row : ModeRows)
  {
    // No pixel count exceeds this, which keeps the library on one thread for the comparison with
    // the loop.
    BlendFunctionsThreadingThreshold = INT_MAX;
    double lib = TimeMs([&] {
      Restore(back, original);
      BlendFunctions[row.Mode](back, fore, 200);
    });
    double peer = TimeMs([&] {
      std::copy(original.begin(), original.end(), peerPixels.begin());
      row.Peer(peerPixels.data(), fore->Colors(), Count, 200);
    });
    // Compared now, since the threaded runs below write into back again.
    bool same = std::equal(peerPixels.begin(), peerPixels.end(), back->Colors());
    std::string name = std::string("blend ") + row.Name + " (tables vs arithmetic)";
    Report(name.c_str(), lib, peer);
    if (!same)
      std::printf("  (mismatch: %s gives other pixels than the arithmetic loop)\n", row.Name);
    BlendFunctionsThreadingThreshold = saved;
    double threaded = TimeMs([&] {
      Restore(back, original);
      BlendFunctions[row.Mode](back, fore, 200);
    });
    bool sameThreaded = std::equal(peerPixels.begin(), peerPixels.end(), back->Colors());
    name = std::string("  ") + row.Name + " threaded vs single-threaded";
    Report(name.c_str(), threaded, lib);
    std::printf("  speed-up %.2f on %d processors, %d chunks%s\n", lib / threaded, ProcessorCount(),
        TVYRSoftwareImplBlendMode::LastChunkCount(), sameThreaded ? "" : " (mismatch)");
  }
  BlendFunctionsThreadingThreshold = saved;
  back->Free();
  fore->Free();
}

BENCH(BlurAgainstNaiveKernel)
{
  TVYRDib* fore = New<TVYRDib>(Width, Height);
  TVYRDib* back = New<TVYRDib>(Width, Height);
  MakeLayers(fore, back);
  back->Free();
  const TPixels original(fore->Colors(), fore->Colors() + Count);
  TPixels peerPixels = original;
  TVYRBlurFilter* filter = New<TVYRBlurFilter>();
  filter->SetRadius(20);
  double lib = TimeMs([&] {
    Restore(fore, original);
    filter->Apply(fore);
  });
  double peer = TimeMs(
      [&] {
        std::copy(original.begin(), original.end(), peerPixels.begin());
        NaiveBlur(peerPixels.data(), Width, Height, 20);
      },
      1);
  Report("blur radius 20 (stack blur vs naive kernel)", lib, peer);
  // Has to come before the other radii, whose runs overwrite fore.
  if (!std::equal(peerPixels.begin(), peerPixels.end(), fore->Colors()))
    std::printf("  (mismatch: the stack blur gives other pixels than the naive kernel)\n");

  // A stack blur's work per pixel hardly depends on the radius; timing 2 against 32 shows how far
  // that holds.
  filter->SetRadius(2);
  double small = TimeMs([&] {
    Restore(fore, original);
    filter->Apply(fore);
  });
  filter->SetRadius(32);
  double large = TimeMs([&] {
    Restore(fore, original);
    filter->Apply(fore);
  });
  Report("blur radius 32 vs radius 2", large, small);
  filter->Free();
  fore->Free();
}
