/*
 * Checks pixel blending, the blur filter and the masked surface by comparing whole pixels with
 * worked values or with a second, simpler computation. Small surfaces are filled with flat greys
 * or repeatable noise, changed in place, then compared as text or as copied pixel vectors. The
 * blending tests share a global threading threshold, which a scope object changes and puts back,
 * so expected pixels can come from a run in one chunk. Blur results are held against a direct
 * kernel sum, and mask results against flat pixel indexes. Helper structs own the library objects
 * and free them when a test leaves its scope.
 */
#include "TestUtils.h"
#include "VYR.Graphics.Ex.h"

#include <climits>
#include <exception>
#include <thread>

namespace
{
// The value is stored as given, so with a partial alpha the caller passes an already premultiplied
// one: Grey(100, 128) stands for a colour of about 199 at half coverage.
TVYRPixel32 Grey(uint8_t AValue, uint8_t AAlpha = 255)
{
  return TVYRPixel32::Create(AAlpha, AValue, AValue, AValue);
}

// Turns a pixel into text so that a failed comparison prints its four channels. The longest
// result, with 255 in each channel, has 19 characters and fits the buffer.
std::string Text(const TVYRPixel32& P)
{
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "A%d R%d G%d B%d", P.A, P.R, P.G, P.B);
  return buffer;
}

// A surface freed on leave.
struct TDib
{
  // Owned by the struct and freed in its destructor. Copying is deleted because two owners would
  // free the same surface twice.
  TVYRDib* D;
  TDib(int32_t AWidth, int32_t AHeight) : D(New<TVYRDib>(AWidth, AHeight)) {}
  ~TDib() { D->Free(); }
  TDib(const TDib&) = delete;
  TVYRDib* operator->() const { return D; }
  TVYRPixel32& operator[](int32_t AIndex) const { return D->Colors()[AIndex]; }
  void Fill(const TVYRPixel32& APixel) const
  {
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = APixel;
  }
  // Returns a copy, so a snapshot taken before an operation keeps the old pixels while the surface
  // is changed in place.
  std::vector<TVYRPixel32> Pixels() const { return std::vector<TVYRPixel32>(D->Colors(), D->Colors() + D->ColorCount()); }
};

// Premultiplied pixels of every alpha from a fixed seed: opaque, transparent and partly covered.
void FillNoise(const TDib& ADib, uint32_t ASeed)
{
  for (int32_t i = 0; i < ADib->ColorCount(); ++i)
  {
    // Unsigned arithmetic wraps, so the sequence depends on the seed alone. Two surfaces of one
    // size filled from one seed are identical, and the comparisons below rely on that.
    ASeed = ASeed * 1664525u + 1013904223u;
    // Makes a pixel opaque when the top byte divides by four, otherwise takes the alpha from the
    // next byte down.
    uint8_t alpha = (ASeed >> 24) % 4 == 0 ? 255 : uint8_t(ASeed >> 16);
    TVYRPixel32 p = TVYRPixel32::Create(alpha, uint8_t(ASeed >> 8), uint8_t(ASeed >> 3), uint8_t(ASeed));
    // The random channels can exceed the random alpha, which no premultiplied pixel may do, so
    // they are scaled by it before being stored.
    TVYRColors::Premultiply(p);
    ADib[i] = p;
  }
}

// Sets the threading threshold for the scope.
struct TThresholdScope
{
  // The member initializer runs before the constructor body, so this holds the value from before
  // the change. Scopes can nest as long as they end in reverse order.
  int32_t Saved = BlendFunctionsThreadingThreshold;
  explicit TThresholdScope(int32_t AValue) { BlendFunctionsThreadingThreshold = AValue; }
  ~TThresholdScope() { BlendFunctionsThreadingThreshold = Saved; }
};

// Gives the number of chunks expected of a blend that reaches the threshold, never less than one.
int32_t Processors()
{
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<int32_t>(int32_t(info.dwNumberOfProcessors), 1);
}

// The result of blending the foreground noise into the background noise on the calling thread.
std::vector<TVYRPixel32> SingleThreadedBlend(TVYRBlendMode AMode, int32_t AWidth, int32_t AHeight, uint8_t AAlpha)
{
  // Callers that compare with this result must fill their own surfaces from the same seeds, 7 for
  // the background and 11 for the foreground.
  TDib back(AWidth, AHeight), fore(AWidth, AHeight);
  FillNoise(back, 7);
  FillNoise(fore, 11);
  // No pixel count used here comes near INT_MAX, so the blend stays in one chunk. The old
  // threshold returns when the function ends.
  TThresholdScope single(INT_MAX);
  BlendFunctions[AMode](back.D, fore.D, AAlpha);
  return back.Pixels();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Blend modes

TEST(BlendModes, OpaqueSourceOnOpaqueTargetFollowsTheModesFormula)
{
  struct TCase
  {
    TVYRBlendMode Mode;
    uint8_t Source, Target, Expected;
  };
  // The products fit a division by 256 rather than 255: overlay of 200 on 127 is 2 x 200 x 127 =
  // 50800, which gives 198, where 255 would give 199. Results past either end are clamped, as 200
  // + 100 becomes 255 and 100 - 200 becomes 0. Subtract and divide take the target as the left
  // operand, and a zero divisor gives 255 here.
  const TCase cases[] = {
      {bmMultiply, 200, 100, 78},
      {bmScreen, 200, 100, 222},
      {bmOverlay, 200, 100, 156},
      {bmOverlay, 200, 200, 232},
      {bmOverlay, 200, 127, 198}, // below 128: the multiply branch
      {bmOverlay, 200, 128, 201}, // from 128: the screen branch
      {bmAddition, 200, 100, 255},
      {bmSubstract, 200, 100, 0},
      {bmSubstract, 100, 200, 100},
      {bmDifference, 100, 200, 100},
      {bmDivide, 0, 255, 255},
      {bmDivide, 255, 255, 255},
      {bmDivide, 127, 100, 200},
      {bmLighten, 200, 100, 200},
      {bmDarken, 200, 100, 100},
  };
  for (const TCase& c : cases)
  {
    TDib back(1, 1), fore(1, 1);
    back[0] = Grey(c.Target);
    fore[0] = Grey(c.Source);
    // Both pixels are opaque and the constant alpha is 255, so the formula's value reaches the
    // target without any mixing.
    BlendFunctions[c.Mode](back.D, fore.D, 255);
    EXPECT_EQ(Text(Grey(c.Expected)), Text(back[0])) << "mode " << int(c.Mode) << ", " << int(c.Source) << " on " << int(c.Target);
  }
}

TEST(BlendModes, ChannelsBlendApart)
{
  TDib back(1, 1), fore(1, 1);
  // Each channel has a different pair: red |0 - 255| = 255, green |255 - 0| = 255, blue |100 -
  // 200| = 100. Channels read in the wrong order would change the result.
  back[0] = TVYRPixel32::Create(255, 0, 255, 100);
  fore[0] = TVYRPixel32::Create(255, 255, 0, 200);
  BlendFunctions[bmDifference](back.D, fore.D, 255);
  EXPECT_EQ(Text(TVYRPixel32::Create(255, 255, 255, 100)), Text(back[0]));
}

TEST(BlendModes, PartialCoverageAndConstantAlpha)
{
  struct TCase
  {
    const char* Name;
    TVYRPixel32 Source, Target;
    uint8_t Alpha;
    TVYRPixel32 Expected;
  };
  // Where the target is empty there is nothing to multiply with, so the source arrives as it is.
  // For the constant alpha the product is 78, and 78 x 128/255 + 100 x 127/255 is about 89.
  const TCase cases[] = {
      // 39 x 128/255 + 200 x 127/255: the source shows through where the target is thin.
      {"half-covered target", Grey(200), Grey(50, 128), 255, Grey(120)},
      {"transparent target", Grey(200), TVYRPixel32(), 255, Grey(200)},
      // Unpremultiplied to 199, multiplied to 77, premultiplied to 39, then blended over.
      {"half-covered source", Grey(100, 128), Grey(100), 255, Grey(89)},
      {"constant alpha", Grey(200), Grey(100), 128, Grey(89)},
  };
  for (const TCase& c : cases)
  {
    TDib back(1, 1), fore(1, 1);
    back[0] = c.Target;
    fore[0] = c.Source;
    BlendFunctions[bmMultiply](back.D, fore.D, c.Alpha);
    EXPECT_EQ(Text(c.Expected), Text(back[0])) << c.Name;
  }
}

TEST(BlendModes, GrayscaleTurnsTheTargetGreyByTheSourcesCoverage)
{
  TDib back(3, 1), fore(3, 1);
  const TVYRPixel32 red = TVYRPixel32::Create(255, 255, 0, 0);
  back.Fill(red);
  // The source is black, yet the result is the target's own grey: only the source's alpha matters.
  // Full red becomes 76, about three tenths of 255. The empty pixel in the middle shows that each
  // pixel is decided by its own coverage.
  fore[0] = Grey(0, 255);
  fore[1] = TVYRPixel32();
  fore[2] = Grey(0, 255);
  BlendFunctions[bmGrayscale](back.D, fore.D, 255);
  EXPECT_EQ(Text(Grey(76)), Text(back[0]));
  EXPECT_EQ(Text(red), Text(back[1]));
  EXPECT_EQ(Text(Grey(76)), Text(back[2]));

  // Half the opacity goes half the way.
  back.Fill(red);
  // Red ends at 255 x 127/255 + 76 x 128/255 = 165, and the other channels at 76 x 128/255 = 38.
  BlendFunctions[bmGrayscale](back.D, fore.D, 128);
  EXPECT_EQ(Text(TVYRPixel32::Create(255, 165, 38, 38)), Text(back[0]));
}

TEST(BlendModes, TransparentSourcePixelLeavesTheTargetInEveryMode)
{
  // An opaque, a half-covered and an empty target, the second with channels no greater than its
  // alpha.
  const TVYRPixel32 targets[] = {TVYRPixel32::Create(255, 10, 120, 250), TVYRPixel32::Create(128, 100, 60, 5), TVYRPixel32()};
  // Walks the modes by number, so a mode placed between these two enumerators is covered without a
  // change here, provided the function table has an entry for it.
  for (int32_t mode = bmNormal; mode <= bmGrayscale; ++mode)
  {
    TDib back(3, 1), fore(3, 1);
    for (int32_t i = 0; i < 3; ++i)
      back[i] = targets[i];
    fore.Fill(TVYRPixel32());
    BlendFunctions[mode](back.D, fore.D, 255);
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(Text(targets[i]), Text(back[i])) << "mode " << mode << ", pixel " << i;
  }
}

TEST(BlendModes, DrawBlendWithAModeBlendsIntoTheCanvasAtThePoint)
{
  TDib target(8, 6), layer(3, 2);
  target.Fill(Grey(100));
  layer.Fill(Grey(200));
  layer.D->DrawBlend(target->Canvas(), TPoint(4, 3), bmMultiply);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
    {
      // The 3 x 2 layer placed at (4, 3) covers columns 4 to 6 and rows 3 and 4. Inside it 200
      // multiplied with 100 gives 78, as in the formula table.
      bool inside = x >= 4 && x < 7 && y >= 3 && y < 5;
      EXPECT_EQ(Text(Grey(inside ? 78 : 100)), Text(target->GetPixel(x, y))) << x << "," << y;
    }

  // The normal mode is the system's alpha blend.
  target.Fill(Grey(100));
  layer.Fill(Grey(200));
  layer.D->DrawBlend(target->Canvas(), TPoint(0, 0), bmNormal, 255);
  EXPECT_EQ(Text(Grey(200)), Text(target->GetPixel(1, 1)));
  EXPECT_EQ(Text(Grey(100)), Text(target->GetPixel(3, 0)));
}

// ---------------------------------------------------------------------------------------------
// Blend running

TEST(BlendRunning, DifferentSizesRaiseAndChangeNothing)
{
  // One extra row is enough to be refused; the widths agree.
  TDib back(100, 100), fore(100, 101);
  back.Fill(Grey(100));
  fore.Fill(Grey(200));
  for (TVYRBlendMode mode : {bmMultiply, bmGrayscale})
  {
    ExpectRaises<EInvalidOperation>([&] { BlendFunctions[mode](back.D, fore.D, 255); }, L"Cannot blend DIBs with different sizes");
    // The first and last pixels keep 100. A blend that had begun before the size check would have
    // left 78 or another value at the front.
    EXPECT_EQ(Text(Grey(100)), Text(back[0]));
    EXPECT_EQ(Text(Grey(100)), Text(back[100 * 100 - 1]));
  }
}

TEST(BlendRunning, LargeSurfacesRunInChunksWithTheSamePixels)
{
  struct TCase
  {
    int32_t Width, Height, Threshold, Chunks;
  };
  // 799 x 800 is 639200 pixels and stays below the threshold, while 800 x 800 equals it and is
  // already split. 37 x 29 is 1073 pixels, which four chunks would share as 268 each with one left
  // over. On a machine with one processor the counts are all 1.
  const TCase cases[] = {
      {799, 800, 640000, 1},
      {800, 800, 640000, Processors()},
      // An uneven count: the last chunk also takes the remainder.
      {37, 29, 1000, Processors()},
  };
  for (const TCase& c : cases)
    for (TVYRBlendMode mode : {bmOverlay, bmDivide, bmGrayscale})
    {
      std::vector<TVYRPixel32> expected = SingleThreadedBlend(mode, c.Width, c.Height, 200);
      TThresholdScope threshold(c.Threshold);
      TDib back(c.Width, c.Height), fore(c.Width, c.Height);
      FillNoise(back, 7);
      FillNoise(fore, 11);
      BlendFunctions[mode](back.D, fore.D, 200);
      // The count describes the latest blend, so it is read before another one runs; the reference
      // blend above had set it to 1.
      EXPECT_EQ(c.Chunks, TVYRSoftwareImplBlendMode::LastChunkCount()) << c.Width << "x" << c.Height;
      EXPECT_TRUE(expected == back.Pixels()) << c.Width << "x" << c.Height << ", mode " << int(mode);
    }
}

TEST(BlendRunning, BlendsFromTwoThreadsAtOnceBothComeOutRight)
{
  // Two different modes, so that a mode or surface taken from the other thread's blend would show
  // in the pixels.
  const TVYRBlendMode modes[2] = {bmScreen, bmDarken};
  std::vector<TVYRPixel32> expected[2];
  // The expected pixels are made before the threads start because the helper changes the global
  // threshold, which a running blend could otherwise see.
  for (int32_t i = 0; i < 2; ++i)
    expected[i] = SingleThreadedBlend(modes[i], 800, 800, 255);
  std::vector<TVYRPixel32> results[2];
  std::exception_ptr errors[2];
  auto run = [&](int32_t AIndex) {
    // An exception that left a thread's function would end the whole process, so it is kept and
    // checked after the join. Each thread writes only its own slot of the two arrays.
    try
    {
      TDib back(800, 800), fore(800, 800);
      FillNoise(back, 7);
      FillNoise(fore, 11);
      for (int32_t round = 0; round < 5; ++round)
      {
        // The blend overwrites its background, so each round starts from fresh noise; the
        // foreground is only read and is filled once.
        FillNoise(back, 7);
        BlendFunctions[modes[AIndex]](back.D, fore.D, 255);
      }
      results[AIndex] = back.Pixels();
    }
    catch (...)
    {
      errors[AIndex] = std::current_exception();
    }
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int32_t i = 0; i < 2; ++i)
  {
    EXPECT_FALSE(errors[i]);
    EXPECT_TRUE(expected[i] == results[i]) << "thread " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Blur

namespace
{
// The blur kernel summed directly: weights r + 1 - |offset|, the end pixels repeated, each pass
// divided by (r + 1)^2.
std::vector<TVYRPixel32> NaiveBlur(std::vector<TVYRPixel32> APixels, int32_t AWidth, int32_t AHeight, int32_t ARadius)
{
  // The weights add up to this divisor, so a flat area keeps its value: for radius 1 they are 1 +
  // 2 + 1 = 4, for radius 2 they are 1 + 2 + 3 + 2 + 1 = 9.
  const int32_t divisor = (ARadius + 1) * (ARadius + 1);
  auto pass = [&](bool AHorizontal) {
    // A pass writes to a separate buffer, since neighbours still to be summed must have their
    // values from before the pass.
    std::vector<TVYRPixel32> out(APixels.size());
    for (int32_t y = 0; y < AHeight; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
      {
        int32_t sum[4] = {};
        for (int32_t o = -ARadius; o <= ARadius; ++o)
        {
          int32_t nx = AHorizontal ? std::clamp(x + o, 0, AWidth - 1) : x;
          int32_t ny = AHorizontal ? y : std::clamp(y + o, 0, AHeight - 1);
          const TVYRPixel32& p = APixels[ny * AWidth + nx];
          int32_t w = ARadius + 1 - std::abs(o);
          sum[0] += p.B * w;
          sum[1] += p.G * w;
          sum[2] += p.R * w;
          sum[3] += p.A * w;
        }
        TVYRPixel32& q = out[y * AWidth + x];
        // The division drops the fraction in each pass. Rounding once at the end would give other
        // pixels, and the comparison with the filter is exact.
        q.B = uint8_t(sum[0] / divisor);
        q.G = uint8_t(sum[1] / divisor);
        q.R = uint8_t(sum[2] / divisor);
        q.A = uint8_t(sum[3] / divisor);
      }
    APixels = out;
  };
  pass(true);
  pass(false);
  return APixels;
}

// A blur filter freed on leave.
struct TFilter
{
  TVYRBlurFilter* F = New<TVYRBlurFilter>();
  ~TFilter() { F->Free(); }
  TVYRBlurFilter* operator->() const { return F; }
};
} // namespace

TEST(BlurFilter, RadiusOneOverASinglePixelSpreadsItOnAllFourChannels)
{
  TDib row(5, 1);
  row[2] = Grey(255);
  TFilter filter;
  filter->SetRadius(1);
  filter->Apply(row.D);
  // 255 x 1/4 is 63 and 255 x 2/4 is 127 after truncation. The vertical pass repeats the only row
  // for all its weights and so changes nothing.
  const uint8_t expected[] = {0, 63, 127, 63, 0};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(Text(Grey(expected[i], expected[i])), Text(row[i])) << i;
}

TEST(BlurFilter, GivesTheKernelsPixelsAtEveryRadius)
{
  // 32 is wider than the surface: the end pixels stand in for everything beyond.
  for (int32_t radius : {1, 14, 32})
  {
    TDib dib(23, 17);
    FillNoise(dib, 3);
    // Computed before Apply, which replaces the noise in the surface.
    std::vector<TVYRPixel32> expected = NaiveBlur(dib.Pixels(), 23, 17, radius);
    TFilter filter;
    filter->SetRadius(radius);
    filter->Apply(dib.D);
    EXPECT_TRUE(expected == dib.Pixels()) << "radius " << radius;
  }
}

TEST(BlurFilter, RadiusIsClampedAndZeroChangesNothing)
{
  TFilter filter;
  // A new filter has radius 20. Values outside 0 to 32 are moved to the nearer end, and the core
  // is built for the clamped value, not for the one asked.
  EXPECT_EQ(20, filter->Radius());
  EXPECT_EQ(20, filter->Core()->GetRadius());
  filter->SetRadius(40);
  EXPECT_EQ(32, filter->Radius());
  EXPECT_EQ(32, filter->Core()->GetRadius());
  filter->SetRadius(-5);
  EXPECT_EQ(0, filter->Radius());
  TDib dib(9, 7);
  FillNoise(dib, 5);
  std::vector<TVYRPixel32> before = dib.Pixels();
  filter->Apply(dib.D);
  filter->Apply(dib->Colors(), 9, 7);
  EXPECT_TRUE(before == dib.Pixels());
}

TEST(BlurFilter, FiltersOfOneRadiusShareACoreThatTheCacheKeepsForEightRadii)
{
  // Every filter starts at radius 20, which may ask the cache for a core: all are made first.
  TFilter a, b, walker, again, late;
  EXPECT_EQ(a->Core(), b->Core());

  // Radii no other test asks for, so each one is added to the cache.
  walker->SetRadius(3);
  // Holding a reference keeps this core alive after the cache drops it, so its address cannot be
  // reused and the later inequality really means a different core.
  TComPtr<IVYRBlurFilterCore> three = walker->Core();
  for (int32_t radius = 4; radius <= 10; ++radius)
    walker->SetRadius(radius);
  // This lookup does not renew the place of radius 3: with 3 to 10 in the cache, adding 11 still
  // drops it.
  again->SetRadius(3);
  EXPECT_EQ(three.Get(), again->Core()) << "3 is among the eight radii added last";

  walker->SetRadius(11); // the ninth: 3 leaves the cache
  late->SetRadius(3);
  EXPECT_NE(three.Get(), late->Core());
  EXPECT_EQ(3, late->Core()->GetRadius());
}

// ---------------------------------------------------------------------------------------------
// TVYRDibEx

namespace
{
// A masked surface freed on leave; FrameIndex stands for the skin frame the mask came from.
class TTestDibEx : public TVYRDibEx
{
public:
  using TVYRDibEx::TVYRDibEx;
  // Sets the protected field directly, so a test can have a known frame without loading a skin.
  void SetFrameIndex(int32_t AIndex) { FFrameIndex = AIndex; }
};

struct TDibEx
{
  TTestDibEx* D = New<TTestDibEx>();
  ~TDibEx() { D->Free(); }
  TTestDibEx* operator->() const { return D; }
  void Fill(const TVYRPixel32& APixel) const
  {
    for (int32_t i = 0; i < D->ColorCount(); ++i)
      D->Colors()[i] = APixel;
  }
};
} // namespace

TEST(DibEx, CheckNeedRefreshResizesOnceAndClearsOnlyWhenAsked)
{
  TDibEx dib;
  EXPECT_TRUE(dib->NeedRefresh());
  EXPECT_TRUE(dib->CheckNeedRefresh(TRect(0, 0, 4, 3)));
  EXPECT_EQ(4, dib->Width());
  EXPECT_EQ(3, dib->Height());
  dib.Fill(Grey(90));
  dib->SetNeedRefresh(false);
  // Only the size is compared: this rectangle lies elsewhere but is also 4 x 3, so the last pixel,
  // index 11, keeps its grey.
  EXPECT_FALSE(dib->CheckNeedRefresh(TRect(10, 10, 14, 13)));
  EXPECT_EQ(Text(Grey(90)), Text(dib->Colors()[11]));

  dib->SetNeedRefresh(true);
  EXPECT_TRUE(dib->CheckNeedRefresh(TRect(0, 0, 4, 3)));
  EXPECT_EQ(Text(TVYRPixel32()), Text(dib->Colors()[11]));

  dib->SetNeedRefresh(false);
  // A new size counts as a request in itself: the call returns true and the flag is set again,
  // although it had just been cleared.
  EXPECT_TRUE(dib->CheckNeedRefresh(TRect(0, 0, 5, 3)));
  EXPECT_TRUE(dib->NeedRefresh());
}

TEST(DibEx, LoadMaskKeepsTheLongestOpaqueRunOfAtLeastAThird)
{
  struct TCase
  {
    const char* Name;
    uint8_t Alphas[9];
    int32_t Start, Finish;
  };
  // Start is the index before the first opaque pixel and Finish the last opaque one, so pixels 1
  // to 3 give 0 and 3, and a run from pixel 0 starts at -1. When no run is recorded both are 0.
  // Pixels are counted flat, so a run may cross from one row to the next.
  const TCase cases[] = {
      {"a third", {0, 255, 255, 255, 0, 0, 0, 0, 0}, 0, 3},
      {"shorter than a third", {0, 255, 255, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"from the first pixel", {255, 255, 255, 255, 10, 0, 0, 0, 0}, -1, 3},
      {"the later, longer run", {255, 255, 255, 0, 255, 255, 255, 255, 0}, 3, 7},
      {"reaching the last pixel", {0, 0, 0, 0, 0, 0, 255, 255, 255}, 0, 0},
  };
  for (const TCase& c : cases)
  {
    TDibEx dib;
    dib->CheckNeedRefresh(TRect(0, 0, 3, 3));
    for (int32_t i = 0; i < 9; ++i)
      dib->Colors()[i] = Grey(0, c.Alphas[i]);
    dib->LoadMask();
    EXPECT_EQ(c.Start, dib->OpaqueRunStart()) << c.Name;
    EXPECT_EQ(c.Finish, dib->OpaqueRunFinish()) << c.Name;
    ASSERT_EQ(9, dib->MaskCapacity());
    EXPECT_EQ(0, memcmp(c.Alphas, dib->Mask(), 9)) << c.Name;
  }
}

TEST(DibEx, StaticApplyMaskScalesAllFourBytes)
{
  // With mask 128 the alpha 200 becomes 100 and the channels 10, 100 and 150 become 5, 50 and 75.
  // Scaling alpha with the colour keeps the pixel premultiplied.
  const uint8_t mask[] = {0, 255, 128, 128};
  TVYRPixel32 pixels[] = {Grey(200), TVYRPixel32::Create(200, 10, 100, 150), TVYRPixel32::Create(200, 10, 100, 150), Grey(255)};
  TVYRDibEx::ApplyMask(mask, pixels, 4);
  EXPECT_EQ(Text(TVYRPixel32()), Text(pixels[0]));
  EXPECT_EQ(Text(TVYRPixel32::Create(200, 10, 100, 150)), Text(pixels[1]));
  EXPECT_EQ(Text(TVYRPixel32::Create(100, 5, 50, 75)), Text(pixels[2]));
  EXPECT_EQ(Text(Grey(128, 128)), Text(pixels[3]));
}

TEST(DibEx, ApplyMaskWithARectCoversTheFlatIndexesBetweenItsCorners)
{
  TDibEx dib;
  dib->CheckNeedRefresh(TRect(0, 0, 4, 4));
  // The mask is taken from the surface's current alpha, so it must be loaded before the fill below
  // makes the pixels opaque.
  dib->LoadMask(); // all transparent
  dib.Fill(Grey(255));
  TRect rect(1, 1, 3, 3);
  dib->ApplyMask(&rect);
  // The corners (1, 1) and (3, 3) become 1 x 4 + 1 = 5 and 3 x 4 + 3 = 15, the end excluded.
  // Pixels left and right of the rectangle between those indexes, such as 8, are masked too.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(Text(i >= 5 && i < 15 ? TVYRPixel32() : Grey(255)), Text(dib->Colors()[i])) << i;

  // The opaque run keeps its pixels; the rest follows the mask.
  for (int32_t i = 0; i < 16; ++i)
    dib->Colors()[i] = Grey(0, i >= 2 && i < 10 ? 255 : 128);
  dib->LoadMask();
  EXPECT_EQ(1, dib->OpaqueRunStart());
  EXPECT_EQ(9, dib->OpaqueRunFinish());
  dib.Fill(Grey(200));
  dib->ApplyMask();
  // Outside the run the mask is 128, so 200 x 128/255 gives 100 with alpha 128.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(Text(i >= 2 && i < 10 ? Grey(200) : Grey(100, 128)), Text(dib->Colors()[i])) << i;
}

TEST(DibEx, AChangeOfSizeForgetsTheFrameAndTheSmallerMaskStaysInItsBounds)
{
  TDibEx dib;
  dib->CheckNeedRefresh(TRect(0, 0, 4, 4));
  dib->LoadMask(); // 16 transparent pixels
  dib->SetFrameIndex(2);
  dib->SetNeedRefresh(false);

  EXPECT_TRUE(dib->CheckNeedRefresh(TRect(0, 0, 8, 8)));
  EXPECT_EQ(-1, dib->FrameIndex());
  // The mask is not resized with the surface: it still has 16 entries for 64 pixels, and applying
  // it must stop there.
  EXPECT_EQ(16, dib->MaskCapacity());
  dib.Fill(Grey(255));
  dib->ApplyMask();
  for (int32_t i = 0; i < 64; ++i)
    EXPECT_EQ(Text(i < 16 ? TVYRPixel32() : Grey(255)), Text(dib->Colors()[i])) << i;
  TRect whole(0, 0, 8, 8);
  // The flat end of this rectangle would be 8 x 8 + 8 = 72, past both the mask and the surface, so
  // the range has to be cut.
  dib->ApplyMask(&whole);
  EXPECT_EQ(Text(Grey(255)), Text(dib->Colors()[63]));

  // Loading again at the new size makes a mask for every pixel.
  dib->LoadMask();
  EXPECT_EQ(64, dib->MaskCapacity());
}
