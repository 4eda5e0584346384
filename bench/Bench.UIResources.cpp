// Style resources: the value of a colour linked two levels deep (resolved once, then answered
// from its cache) against a virtual getter of a plain field, 10^7 calls each.
#include "BenchCommon.h"
#include "VYR.UI.Resources.h"

namespace
{
constexpr int32_t Calls = 10000000;

// The peer: what painting code would do without resources, a virtual getter called as one
// (not inlined into the loop, as it would not be from another module).
class TPlainColor
{
public:
  virtual ~TPlainColor() = default;
  __attribute__((noinline)) virtual TAlphaColor GetValue() { return FValue; }
  TAlphaColor FValue = 0xFF102030;
};

// Keeps the compiler from dropping the calls.
volatile TAlphaColor Sink;
} // namespace

BENCH(ResourceColorValue)
{
  TVYRResourceCollection* collection = New<TVYRResourceCollection>(nullptr);
  collection->Items()->Add<TVYRResourceColor>(L"Bench.Colors.Base")->SetValue(0xFF102030);
  collection->Items()->AddRemap(L"Bench.Colors.Middle", L"Bench.Colors.Base", TVYRResourceColor::StaticClass());
  auto* color = static_cast<TVYRResourceColor*>(
      collection->Items()->AddRemap(L"Bench.Colors.Top", L"Bench.Colors.Middle", TVYRResourceColor::StaticClass()));
  TPlainColor* plain = new TPlainColor();
  TPlainColor* volatile peer = plain;
  TVYRResourceColor* volatile linked = color;
  double lib = TimeMs([&] {
    TAlphaColor sum = 0;
    for (int32_t i = 0; i < Calls; ++i)
      sum += linked->GetValue();
    Sink = sum;
  });
  double ref = TimeMs([&] {
    TAlphaColor sum = 0;
    for (int32_t i = 0; i < Calls; ++i)
      sum += peer->GetValue();
    Sink = sum;
  });
  Report("TVYRResourceColor.GetValue (linked 2 deep) / virtual field getter", lib, ref);
  delete plain;
  collection->Free();
}
