// Rescaling a form: a styled form (TVYRForm) with 300 styled controls against a class-library
// form with the same layout of plain controls, each taken from 96 to 144 and back to 96 DPI,
// one run each (the first rescale of a form is the one a user waits for).
#include "BenchCommon.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.Labels.h"
#include "VYR.UI.Forms.h"
#include "Vcl.StdCtrls.h"

namespace
{
constexpr int32_t Controls = 300;

// Labels and buttons alternating in a grid of ten columns.
template <class TFormClass, class TLabelClass, class TButtonClass>
TFormClass* MakeForm()
{
  auto* form = New<TFormClass>(nullptr, 0);
  form->SetCurrentPPI(96);
  form->SetPixelsPerInch(96);
  form->SetBounds(0, 0, 1100, 700);
  for (int32_t i = 0; i < Controls; ++i)
  {
    TControl* c = i % 2 ? static_cast<TControl*>(New<TButtonClass>(form)) : static_cast<TControl*>(New<TLabelClass>(form));
    c->SetBounds(8 + (i % 10) * 108, 8 + (i / 10) * 22, 100, 20);
    c->SetCaption(L"Control " + std::to_wstring(i));
    c->SetParent(form);
  }
  form->Handle();
  return form;
}

template <class F>
double Rescale(F* AForm)
{
  return TimeMs(
      [&] {
        AForm->ScaleForPPI(144);
        AForm->ScaleForPPI(96);
      },
      1);
}
} // namespace

BENCH(FormScaling)
{
  auto* styled = MakeForm<TVYRForm, TVYRLabel, TVYRButton>();
  auto* plain = MakeForm<TForm, TLabel, TButton>();
  const double lib = Rescale(styled);
  const double ref = Rescale(plain);
  Report("TVYRForm.ScaleForPPI 96-144-96 (300) / TForm", lib, ref);
  styled->Free();
  plain->Free();
}
