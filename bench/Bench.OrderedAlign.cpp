// Alignment of children: the ordered alignment of the control bases (by side, AlignOrder, then
// position) against the class library's own alignment, over 500 windowless top-aligned children
// of a parent without window, aligned 200 times each.
#include "BenchCommon.h"
#include "VYR.UI.Controls.Base.h"

namespace
{
constexpr int32_t Children = 500, Rounds = 200;

// The class library's alignment, reached from outside.
class TPlainParent : public TCustomControl
{
  VYR_CLASS(TPlainParent, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  void AlignNow()
  {
    TRect r = GetClientRect();
    AlignControls(nullptr, r);
  }
};
VYR_IMPLEMENT_CLASS(TPlainParent, TCustomControl)

template <class P>
P* MakeParent()
{
  P* parent = New<P>(static_cast<TComponent*>(nullptr));
  parent->SetBounds(0, 0, 400, 30000);
  for (int32_t i = 0; i < Children; ++i)
  {
    auto* child = New<TVYRGraphicControl>(parent);
    // Created bottom to top, so the alignment has to reorder them.
    child->SetBounds(0, (Children - i) * 20, 50, 10 + i % 7);
    child->SetAlign(alTop);
    child->SetParent(parent);
  }
  return parent;
}
} // namespace

BENCH(OrderedAlign)
{
  TVYRCustomControl* ordered = MakeParent<TVYRCustomControl>();
  TPlainParent* plain = MakeParent<TPlainParent>();
  double lib = TimeMs([&] {
    for (int32_t i = 0; i < Rounds; ++i)
    {
      TRect r = ordered->GetClientRect();
      TVYROrderedAlign::Apply(ordered, r);
    }
  });
  double ref = TimeMs([&] {
    for (int32_t i = 0; i < Rounds; ++i)
      plain->AlignNow();
  });
  Report("TVYROrderedAlign.Apply (500 top-aligned) / class library's alignment", lib, ref);
  ordered->Free();
  plain->Free();
}
